// A drive group's report: its JSON answer saved in the report folder and
// offered for download. The file is named by the controller's SAS address
// text ("0x" and its digits) and the group's number, both read by this
// server, so no text of the client's reaches the name.

#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/StringHelper.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/ControllerAccess.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/ReportDownloads.h"
#include "libwebplugins/storage/DriveGroupOperationPlugin.h"

namespace plugins {

namespace {

typedef DriveGroupOperationPlugin::Status Status;

const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
const Status BAD_REQUEST = http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
const int DEVICE_NOT_FOUND = 12;

// The opening both report routes share: server, command table, controller
// id, and the group by its text in the scan (the command layer's text for
// a missing device, 400).
bool openReport(const DriveGroupOperationPlugin& plugin, ControllerAccess& access, const RestParams& params,
                Status& refusal)
{
    if (!access.readServerId() || !access.openServer() || !access.readControllerId()) {
        refusal = access.refusal();
        return false;
    }
    json::Object scan = plugin.arrayScan(access);
    if (!DriveGroupOperationPlugin::groupListed(scan, pathParameter(params, "{drivegroup_id}"))) {
        access.commandFailed(DEVICE_NOT_FOUND, "DGOperPl:DGReport:drive group not found:%1% ", DEBUG);
        refusal = BAD_REQUEST;
        return false;
    }
    return true;
}

}  // namespace

Status DriveGroupOperationPlugin::getDriveGroupReport(const RestParams& params, const json::Object&,
                                                      json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess access(*this, params, response);
        Status refusal = OK;
        if (!openReport(*this, access, params, refusal)) return refusal;
        OperationDescriptor d(access.requestUri(), uponOf(access.requestUri(), "REPORT"), "DRIVE-GROUP", "REPORT");
        d.actions = {{"DOWNLOAD", true}};
        answers::success(response);
        response["value"] = d.value();
        return OK;
    });
}

Status DriveGroupOperationPlugin::downloadDriveGroupReport(const RestParams& params, const json::Object&,
                                                           json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess access(*this, params, response);
        Status refusal = OK;
        if (!openReport(*this, access, params, refusal)) return refusal;
        std::uint32_t groupId = 0;
        // The scan named it by its text; only a number names the file.
        if (!readGroupId(params, groupId)) return answers::failure(response);
        const std::string extension = queryText(getHTTPCommand(), "format") == "txt" ? ".txt" : ".log";
        const std::string sas = inprocess::sasAddressOf(*this, access.serverId(), access.controllerId());
        if (sas.empty()) return answers::failure(response);
        json::Object group;
        const std::string upon = uponOf(access.requestUri(), "REPORT");
        const std::string prefix = uris::prefix();
        const Status read = inprocess::get(
            *this, upon.compare(0, prefix.size(), prefix) == 0 ? upon.substr(prefix.size()) : upon, group, true);
        utils::formatted_log_t(DEBUG, "DGOperPl:downloadDGReport:pd report httpStatus:%1%") % read;
        if (read != OK) return answers::failure(response);

        std::string name = "json_" + sas + "_dg_" + std::to_string(groupId) + extension;
        utils::StringHelper::to_lower(name);
        downloads::ReportAnswer report(access.serverId(), name, access.requestUri(),
                                       uris::controller(access.serverId(), access.controllerText()));
        report.member = "value";
        json::Object answered;
        if (!downloads::offerReport(*getHTTPCommand(), report, json::Writer::ToString(group), answered))
            return answers::failure(response);
        response = answered;
        return OK;
    });
}

}  // namespace plugins
