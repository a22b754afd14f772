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
        const std::string foreignQuery = foreignAsked(getHTTPCommand()) ? "?foreign=1" : "";
        json::Object scan;
        inprocess::get(*this, gen8::arrayScanPath(access), scan, true);
        const json::Object* group = gen8::lookUpDriveGroup(access, scan, pathParameter(params, "{drivegroup_id}"));
        if (group == nullptr) return access.refusal();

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
