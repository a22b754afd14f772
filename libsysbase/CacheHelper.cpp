#include "libsysbase/CacheHelper.h"

#include "libsysbase/Logger.h"
#include "libsysbase/System.h"

namespace utils {

namespace {

// The entry points take no arguments and return the table, so one walk
// serves both generations.
template <typename Table>
Table* bindTable(void* library, const char* entryName, const char* foundPattern, const char* failureText)
{
    try {
        void* entry = System::get_instance()->getLibraryProcessAddress(library, entryName);
        formatted_log_t(DEBUG, foundPattern) % (entry != nullptr ? 1 : 0);
        if (entry == nullptr) return nullptr;
        auto getTable = reinterpret_cast<Table* (*)()>(entry);
        return getTable();
    } catch (...) {
        try {
            formatted_log_t(ERROR, failureText);
        } catch (...) {
            // The caller is promised null, not an exception, whatever the log does.
        }
        return nullptr;
    }
}

}  // namespace

CacheHelper::CacheHelper() = default;

CacheHelper::~CacheHelper() = default;

CacheHelper* CacheHelper::get_instance()
{
    formatted_log_t(EVERYTHING, "get_instance");
    static CacheHelper instance;
    return &instance;
}

_COMMAND_HELPER_INFO* CacheHelper::getCommandHelperInstance(void* library) const
{
    return bindTable<_COMMAND_HELPER_INFO>(library, "getHelperInstance",
                                           "CacheHelper - getHelperInstance object :'%1%'",
                                           "CacheHelper - Library failed to get the getHelperInstance");
}

_COMMAND_HELPER_INFO_8* CacheHelper::getGen8CommandHelperInstance(void* library) const
{
    return bindTable<_COMMAND_HELPER_INFO_8>(library, "getHelperInstance8",
                                             "CacheHelper - getHelperInstance8 object :'%1%'",
                                             "CacheHelper - Library failed to get the getHelperInstance8");
}

}  // namespace utils
