// The error text table: see ErrorSpecification.h. The reader never
// throws for a missing file (it warns and stays empty, and that empty
// table is kept); only a reader that throws leaves the table unloaded, so
// that the next look-up tries again.

#include "libwebplugins/kit/ErrorSpecification.h"

#include <cctype>
#include <exception>
#include <vector>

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

std::string ErrorSpecification::fill(const json::Array& arguments, std::string text)
{
    std::vector<std::string> names;
    for (std::size_t open = text.find('{'); open != std::string::npos; open = text.find('{', open + 1)) {
        const std::size_t close = text.find('}', open + 1);
        names.push_back(close == std::string::npos ? text.substr(open + 1) : text.substr(open + 1, close - open - 1));
    }
    if (arguments.Size() < names.size())
        utils::formatted_log_t(WARNING,
                               "FWResHandler:Generic - param count not matching nFileParamCount %1% and nParamCount %2%") %
            names.size() % arguments.Size();
    for (const std::string& name : names) {
        // The argument number is the name's leading digits; a number too
        // long for any argument list names no argument.
        std::size_t k = 0;
        for (std::size_t i = 0; i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])); ++i) {
            k = k * 10 + std::size_t(name[i] - '0');
            if (k > arguments.Size()) break;
        }
        std::string value;
        if (k < arguments.Size() && arguments[k].is<json::String>())
            value = static_cast<const json::String&>(arguments[k]).Value();
        const std::string placeholder = "{" + name + "}";
        const std::size_t at = text.find(placeholder);
        if (at != std::string::npos) text.replace(at, placeholder.size(), value);
    }
    return text;
}

}  // namespace plugins
