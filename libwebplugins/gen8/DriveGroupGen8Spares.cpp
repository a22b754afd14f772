// The dedicated spares of one Gen8 drive group: the spans of the group as
// the array scan lists them name the spares that serve each, and the spare
// route describes each of them. No controller command is sent here.

#include "libwebplugins/gen8/DriveGroupGen8Plugin.h"

#include <cstdint>
#include <map>
#include <string>

#include "libsysbase/Conversion.h"
#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/ControllerRequest.h"
#include "libwebplugins/kit/InProcess.h"

namespace plugins {

DriveGroupGen8Plugin::Status DriveGroupGen8Plugin::getDrivesGroupsSparePdList(const RestParams& params,
                                                                              const json::Object&,
                                                                              json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        gen8::ControllerAccess8 access(*this, params, response);
        if (!access.open()) return access.refusal();
        const std::string groupText = pathParameter(params, "{drivegroup_id}");
        std::uint32_t groupNumber = 0;
        if (!parseElementId(groupText, idwidth::GEN8_DRIVE_GROUP, groupNumber))
            return answers::schemaValidation(response, http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND);
        const std::string foreignQuery = foreignAsked(getHTTPCommand()) ? "?foreign=1" : "";

        json::Object scan;
        inprocess::get(*this, access.controllerPath() + "/arrayhelper" + foreignQuery, scan, true);
        const json::Object* group = nullptr;
        // The exact text names the group: "03" is not group 3.
        for (const json::UnknownElement& entry : answerMembers::array(scan, {"driveGroup"}))
            if (answerMembers::text(entry, {"displayValue"}) == groupText) {
                group = &answerMembers::object(entry, {});
                break;
            }
        if (group == nullptr)
            return answers::notFound(response, access.requestUri(), http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST);

        // A spare that serves several spans of the group is listed once,
        // by the link its first span gives.
        std::map<std::uint16_t, std::string> links;
        for (const json::UnknownElement& span : answerMembers::array(*group, {"span"}))
            for (const json::UnknownElement& spare : answerMembers::array(span, {"spares"}))
                links.insert(std::make_pair(std::uint16_t(answerMembers::number(spare, {"deviceId"})),
                                            answerMembers::text(spare, {"uri"}) + foreignQuery));
        json::Array values;
        for (const auto& link : links) {
            json::Object answer;
            inprocess::get(*this, utils::Conversion::trimPrefixURI(link.second), answer);
            auto value = answer.Find("value");
            values.Insert(value != answer.End() ? value->element : json::UnknownElement(json::Null()));
        }
        answers::success(response);
        response["count"] = double(values.Size());
        response["values"] = values;
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    });
}

}  // namespace plugins
