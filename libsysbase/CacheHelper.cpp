#include "libsysbase/CacheHelper.h"

#include <atomic>

#include "libsysbase/Logger.h"
#include "libsysbase/System.h"

namespace utils {

namespace {

// Where one entry point was found, per library. Looking a symbol up takes
// the dynamic loader's lock, and every request asks for the tables, an
// in-process one as well: twice per controller of a list. The libraries
// stay loaded for the life of the process, so an entry point once found is
// kept. A slot is claimed once and never given back; with every slot taken
// (more libraries than any process loads) the look-up is made each time.
class EntryPoints {
public:
    void* find(void* library, const char* name)
    {
        for (Slot& slot : m_slots) {
            const void* owner = slot.library.load(std::memory_order_acquire);
            if (owner == nullptr) break;
            if (owner == library) {
                if (void* entry = slot.entry.load(std::memory_order_acquire)) return entry;
                break;
            }
        }
        void* entry = System::get_instance()->getLibraryProcessAddress(library, name);
        if (entry != nullptr) keep(library, entry);
        return entry;
    }

private:
    struct Slot {
        std::atomic<void*> library{nullptr};
        std::atomic<void*> entry{nullptr};
    };

    void keep(void* library, void* entry)
    {
        for (Slot& slot : m_slots) {
            void* owner = nullptr;
            if (slot.library.compare_exchange_strong(owner, library, std::memory_order_acq_rel) || owner == library) {
                slot.entry.store(entry, std::memory_order_release);
                return;
            }
        }
    }

    Slot m_slots[4];
};

// The entry points take no arguments and return the table, so one walk
// serves both generations.
template <typename Table>
Table* bindTable(EntryPoints& entries, void* library, const char* entryName, const char* foundPattern,
                 const char* failureText)
{
    try {
        void* entry = entries.find(library, entryName);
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
    static EntryPoints entries;
    return bindTable<_COMMAND_HELPER_INFO>(entries, library, "getHelperInstance",
                                           "CacheHelper - getHelperInstance object :'%1%'",
                                           "CacheHelper - Library failed to get the getHelperInstance");
}

_COMMAND_HELPER_INFO_8* CacheHelper::getGen8CommandHelperInstance(void* library) const
{
    static EntryPoints entries;
    return bindTable<_COMMAND_HELPER_INFO_8>(entries, library, "getHelperInstance8",
                                             "CacheHelper - getHelperInstance8 object :'%1%'",
                                             "CacheHelper - Library failed to get the getHelperInstance8");
}

}  // namespace utils
