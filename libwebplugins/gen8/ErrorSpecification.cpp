// The Gen8 error text table: see ErrorSpecification.h. The reader never
// throws for a missing file (it warns and stays empty, and that empty
// table is kept); only a reader that throws leaves the table unloaded, so
// that the next look-up tries again.

#include "libwebplugins/gen8/ErrorSpecification.h"

#include <exception>

#include "libsysbase/KeyValueParser.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"

namespace plugins {

std::atomic<utils::KeyValueParser*> ErrorSpecification::m_pErrorSpecData{nullptr};
std::mutex ErrorSpecification::m_loadLock;

ErrorSpecification::~ErrorSpecification() = default;

ErrorSpecification* ErrorSpecification::get_instance()
{
    static ErrorSpecification instance;
    if (m_pErrorSpecData.load(std::memory_order_acquire) == nullptr) instance.loadErrorSpecification();
    return &instance;
}

utils::KeyValueParser* ErrorSpecification::getErrorSpecData() const
{
    return m_pErrorSpecData.load(std::memory_order_acquire);
}

void ErrorSpecification::loadErrorSpecification()
{
    std::lock_guard<std::mutex> guard(m_loadLock);
    if (m_pErrorSpecData.load(std::memory_order_acquire) != nullptr) return;
    std::string path;
    try {
        path = launcher::Preferences::get_instance()->get_error_spec_loc("en-US");
        utils::formatted_log_t(DEBUG, "ErrorSpecPl:LoadErrorSpec - file name:  %1%") % path;
        m_pErrorSpecData.store(
            new utils::KeyValueParser(path, utils::KeyValueParser::getDefaultKeyValueSeperator()),
            std::memory_order_release);
    } catch (const std::exception&) {
        utils::formatted_log_t(CRITICAL, "ErrorSpecPl:LoadErrorSpec - Problem in loading %1%") % path;
    }
}

void ErrorSpecification::unloadErrorSpecification()
{
    std::lock_guard<std::mutex> guard(m_loadLock);
    delete m_pErrorSpecData.exchange(nullptr, std::memory_order_acq_rel);
}

std::string ErrorSpecification::text(const std::string& key)
{
    const utils::KeyValueParser* table = get_instance()->getErrorSpecData();
    return table == nullptr ? key : table->get_resource_key_value(key);
}

}  // namespace plugins
