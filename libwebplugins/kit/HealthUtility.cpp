// Health answers' entries from the health texts file, and the
// one parsed copy of it that the newer generation's health route keeps.
// The reason objects, whose recommendations ask other routes, are built in
// HealthReasons.cpp.

#include "libwebplugins/kit/HealthUtility.h"

#include "libjsonkeys/JsonConstants.h"
#include "libsysbase/AppException.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"

#include <fstream>
#include <memory>
#include <mutex>

namespace plugins {

namespace keys = constants::JsonConstants;

namespace {

const char* const SOURCE = "libwebplugins/kit/HealthUtility";
const char* const KEPT_LOCALE = "en-US";

// The kept health texts. It is replaced whole, under the lock, by an
// object parsed on its own, so no caller ever copies a half-read one.
struct KeptHealthTexts {
    std::mutex lock;
    std::shared_ptr<const json::Object> texts;
};

KeptHealthTexts& kept()
{
    static KeptHealthTexts k;
    return k;
}

std::shared_ptr<const json::Object> readHealthTexts()
{
    const std::string path = launcher::Preferences::get_instance()->getHealthSpecFile(KEPT_LOCALE);
    utils::formatted_log_t(DEBUG, "health texts file name:  %1%") % path;
    std::ifstream in(path);
    if (!in.is_open()) {
        utils::formatted_log_t(ERROR, "HealthStatusGenPl::getHealthSpecByLocale:reading failed %1%") % path;
        throw utils::PluginException(SOURCE, __LINE__, "Reading HealthSpecFile failed", 1);
    }
    auto texts = std::make_shared<json::Object>();
    json::Reader::Read(*texts, in);
    if (!texts->Has("0")) {
        utils::formatted_log_t(ERROR, "HealthStatusGenPl::getHealthSpecByLocale:no reason 0 in %1%") % path;
        throw utils::PluginException(SOURCE, __LINE__, "Reading HealthSpecFile failed", 1);
    }
    return texts;
}

const std::string& textOf(const json::UnknownElement& element)
{
    // Never destroyed, as every table a request reads: its thread may still
    // run while the process exits.
    static const std::string& EMPTY = *new std::string;
    return element.type() == json::Type::String ? static_cast<const json::String&>(element).Value() : EMPTY;
}

}  // namespace

HealthUtility::HealthUtility() : m_plugin(nullptr) {}

HealthUtility::HealthUtility(const BasePlugin& plugin) : m_plugin(&plugin) {}

HealthUtility::~HealthUtility() = default;

int HealthUtility::getHealthSpecByLocale(const std::string&, json::Object& texts)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getHealthSpecByLocale");
    texts = *keptHealthTexts();
    return 1;
}

std::shared_ptr<const json::Object> HealthUtility::keptHealthTexts()
{
    KeptHealthTexts& k = kept();
    std::lock_guard<std::mutex> guard(k.lock);
    if (!k.texts) k.texts = readHealthTexts();
    return k.texts;
}

void HealthUtility::forgetCachedHealthSpec()
{
    KeptHealthTexts& k = kept();
    std::lock_guard<std::mutex> guard(k.lock);
    k.texts.reset();
}

std::string HealthUtility::describeReason(const json::Object& texts, const std::string& code, const json::Array& values)
{
    const json::Object& entry = texts[code];
    std::string description = static_cast<const json::String&>(entry[keys::DESC]).Value();
    const json::Array& params = entry[keys::PARAMS];
    for (std::size_t i = 0; i < params.Size(); ++i) {
        const std::string value = i < values.Size() ? textOf(values[i]) : std::string();
        utils::Conversion::replaceString(description, "{" + std::to_string(i) + "}", value);
    }
    return description;
}

int HealthUtility::getHealthSpecbyLocale(std::string, json::Object& texts)
{
    const std::string path = launcher::Preferences::get_instance()->getHealthSpecFile();
    utils::formatted_log_t(DEBUG, "HealthUtility:getHealthSpecbyLocale:strHealthSpecFile:%1%") % path;
    std::ifstream in(path);
    json::Reader::Read(texts, in);
    return 1;
}

void HealthUtility::formJsonForErrorInfo(const json::Object& texts, json::Object& entry, std::string errorId,
                                         json::Array& params, std::string uri, std::string type, json::Object operation)
{
    // Everything is read from the health texts file before anything is
    // written, so a faulty entry changes neither the answer nor params.
    const json::Object& error = texts[errorId];
    std::string description = static_cast<const json::String&>(error[keys::DESC]).Value();
    const json::Array& specParams = error[keys::PARAMS];
    const std::string recommendation = static_cast<const json::String&>(error[keys::RECOMMENDATION]).Value();

    const unsigned char count = static_cast<unsigned char>(specParams.Size());
    for (unsigned int i = 0; i < count; ++i) {
        json::String& text = params[i];
        utils::Conversion::replaceString(description, "{" + std::to_string(i) + "}", text.Value());
    }

    json::Object element;
    element[keys::URI] = json::String(uri);
    element[keys::TYPE] = json::String(type);
    json::Array affected;
    affected.Insert(element);
    entry[keys::AFFECTED_ELEMENTS] = affected;

    entry[keys::DESC] = json::String(description);

    json::Array operations;
    operations.Insert(operation);
    json::Object advice;
    advice[keys::MESSAGE] = json::String(recommendation);
    advice[keys::OPERATIONS] = operations;
    entry[keys::RECOMMENDATION] = advice;
}

}  // namespace plugins
