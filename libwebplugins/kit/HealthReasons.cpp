// The reason objects of the health answers: affected elements, the
// description from the health texts file, and a recommendation whose
// operation descriptors are asked of this server's own routes in process
// (those the element serves; the others are left out).

#include "libwebplugins/kit/HealthUtility.h"

#include <utility>

#include "libjsonkeys/JsonConstants.h"
#include "libsysbase/Logger.h"
#include "libwebplugins/kit/InProcess.h"

namespace plugins {

namespace keys = constants::JsonConstants;

void HealthUtility::formHealthJsonObject(const json::Object& texts, json::Array& reasons, const std::string& code,
                                         const AffectedElement& affected, const json::Array& values,
                                         const std::string& operationsPath, const KnownDescriptor& known) const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "formHealthJsonObject");
    formVDHealthJsonObject(texts, reasons, code, {affected}, values, operationsPath, known);
}

void HealthUtility::formVDHealthJsonObject(const json::Object& texts, json::Array& reasons, const std::string& code,
                                           const std::vector<AffectedElement>& affected, const json::Array& values,
                                           const std::string& operationsPath, const KnownDescriptor& known) const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "formVDHealthJsonObject");
    json::Object reason;
    json::Array elements;
    for (const AffectedElement& element : affected) {
        json::Object link;
        link[keys::URI] = json::String(element.uri);
        link[keys::TYPE] = json::String(element.type);
        elements.Insert(link);
    }
    reason[keys::AFFECTED_ELEMENTS] = std::move(elements);
    reason[keys::DESC] = json::String(describeReason(texts, code, values));
    json::Object recommendation;
    getHealthSpecRecommendation(texts, recommendation, operationsPath, code, known);
    reason[keys::RECOMMENDATION] = std::move(recommendation);
    reasons.Insert(std::move(reason));
}

void HealthUtility::getHealthSpecRecommendation(const json::Object& texts, json::Object& recommendation,
                                                const std::string& operationsPath, const std::string& code,
                                                const KnownDescriptor& known) const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getHealthSpecRecommendation");
    const json::Object& entry = texts[code];
    recommendation[keys::MESSAGE] = json::String(static_cast<const json::String&>(entry[keys::RECOMMENDATION]).Value());
    json::Array operations;
    const json::Array& actions = entry[keys::ACTIONS];
    for (const json::UnknownElement& action : actions) {
        const std::string& name = static_cast<const json::String&>(action).Value();
        json::UnknownElement value;
        if (known && known(name, value)) {
            operations.Insert(std::move(value));
            continue;
        }
        const std::string uri = operationsPath + "/operations/" + name + "?health=1";
        utils::formatted_log_t(DEBUG, " Operations URI:  %1%") % uri;
        if (m_plugin != nullptr) {
            json::Object answer;
            inprocess::get(*m_plugin, uri, answer);
            auto found = answer.Find("value");
            if (found != answer.End()) value = std::move(found->element);
        }
        // An operation the element does not serve (no descriptor in the
        // answer) is no operation to recommend: the list names only those
        // a client can open.
        if (value.type() == json::Type::Null) continue;
        operations.Insert(std::move(value));
    }
    recommendation[keys::OPERATIONS] = std::move(operations);
}

}  // namespace plugins
