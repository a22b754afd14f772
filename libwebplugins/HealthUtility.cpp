/*
 * Loads the health specification and turns one of its error entries into a finished entry of a
 * health answer. getHealthSpecbyLocale parses the file named by Preferences into a JSON object,
 * and formJsonForErrorInfo looks an error id up in that object, so the file has to be read first.
 * The caller carries the specification from one call to the other; the methods keep none of it.
 */
#include "libwebplugins/HealthUtility.h"

#include "libjsonkeys/JsonConstants.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"

#include <fstream>

namespace plugins {

namespace keys = constants::JsonConstants;

HealthUtility::HealthUtility() = default;

HealthUtility::~HealthUtility() = default;

int HealthUtility::getHealthSpecbyLocale(std::string, json::Object& spec)
{
    const std::string path = launcher::Preferences::get_instance()->getHealthSpecFile();
    utils::formatted_log_t(DEBUG, "HealthUtility:getHealthSpecbyLocale:strHealthSpecFile:%1%") % path;
    // A file that does not open is not tested for here: the failed stream goes to the reader,
    // which raises the error.
    std::ifstream in(path);
    json::Reader::Read(spec, in);
    return 1;
}

void HealthUtility::formJsonForErrorInfo(const json::Object& spec, json::Object& entry, std::string errorId,
                                         json::Array& params, std::string uri, std::string type, json::Object operation)
{
    // Everything is read from the health specification before anything is
    // written, so a faulty entry changes neither the answer nor params.
    const json::Object& error = spec[errorId];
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
    // The single element goes out inside an array, and so does the single operation below.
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
