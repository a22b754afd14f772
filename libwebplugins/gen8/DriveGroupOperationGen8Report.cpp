// The report of a Gen8 drive group: its descriptor, and the group's own
// answer written to the report folder under a name of the controller's
// SAS address and the group's number, offered for one download.

#include "libwebplugins/gen8/DriveGroupOperationGen8Plugin.h"

#include <sstream>
#include <string>

#include "libctlstore/Records.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/Logger.h"
#include "libsysbase/StringHelper.h"
#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/gen8/DriveGroupOperationGen8Steps.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/ControllerRequest.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/ReportDownloads.h"

namespace plugins {

using namespace records;
using gen8::ControllerAccess8;
typedef DriveGroupOperationGen8Plugin::Status Status;

namespace {

const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;

}  // namespace

// Offers the download for a group whose displayed name equals the path's text. Only the scan is
// consulted: neither the controller information nor the group's own answer is read until the
// download is asked for.
Status DriveGroupOperationGen8Plugin::getDriveGroupReport(const RestParams& params, const json::Object&,
                                                          json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess8 access(*this, params, response);
        std::uint32_t number = 0;
        if (!dgoperations::openGroup(access, params, number)) return access.refusal();
        if (!dgoperations::groupListed(arrayScan(access.controllerPath()), pathParameter(params, "{drivegroup_id}")))
            return answers::actionNotTaken(response);
        OperationDescriptor report(access.requestUri(), dgoperations::uponUri(access.requestUri(), "REPORT"),
                                   "DRIVE-GROUP", "REPORT");
        // Any session may read the report.
        report.actions = {{"DOWNLOAD", true}};
        answers::success(response);
        response["value"] = report.value();
        return OK;
    });
}

// Gathers everything before it writes: the group must be listed, the controller information gives
// the address for the file name, and the group's own GET gives the content. A failure at any of
// these steps returns before a file is offered.
Status DriveGroupOperationGen8Plugin::downloadDriveGroupReport(const RestParams& params, const json::Object&,
                                                               json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess8 access(*this, params, response);
        std::uint32_t number = 0;
        // Only a group number the path gives as digits ever names the file.
        if (!dgoperations::openGroup(access, params, number)) return access.refusal();
        const std::string groupText = pathParameter(params, "{drivegroup_id}");
        // The text is checked against the scan, while the file name below is built from the parsed
        // number. An unlisted group is answered as a schema error here, not as an action not taken
        // as in the descriptor.
        if (!dgoperations::groupListed(arrayScan(access.controllerPath()), groupText)) return answers::schemaValidation(response);
        http::HTTPCommand* command = getHTTPCommand();
        // Only the exact value "txt" changes the extension; any other value gives ".log". The
        // content is the same JSON text in both cases.
        const std::string extension = queryText(command, "format") == "txt" ? ".txt" : ".log";
        if (!access.readControllerInfo("DGOpGen8Pl::downloadDGReport:getGen8CtrlInfo:nRetValue:%1%"))
            return access.refusal();
        // The command can succeed and still leave no result, and the SAS address is read through
        // this pointer.
        if (access.parameters().results[0] == nullptr) return answers::failure(response);
        const std::string sasAddress =
            utils::Conversion::U64ToHexString(get(access.parameters().results[0], qx8_ctrl_static_info::sasAddress));

        json::Object information;
        // Cutting "/operations/REPORT" off the request's address leaves the group's own address,
        // so the report holds what a GET of the group answers.
        const Status groupStatus = inprocess::get(
            *this, utils::Conversion::trimPrefixURI(dgoperations::uponUri(access.requestUri(), "REPORT")), information,
            true);
        utils::formatted_log_t(DEBUG, "DGOpGen8Pl::downloadDGReport:drive group answered %1%") % int(groupStatus);
        // Checked before anything is written, so that an error answer is never saved as a report.
        if (groupStatus != OK) return answers::failure(response);

        std::string fileName = "json_" + sasAddress + "_dg_" + std::to_string(number) + extension;
        // Lowers the whole name, hexadecimal letters included: an address written as 500A and
        // group 3 give "json_500a_dg_3.log". The name has no time or session in it, so repeated
        // requests for one group and format use the same name.
        utils::StringHelper::to_lower(fileName);
        std::ostringstream text;
        json::Writer::Write(information, text);
        const downloads::ReportAnswer offered(access.serverId(), fileName, access.requestUri(),
                                              uris::gen8Controller(access.serverId(), access.controllerText()));
        // A report that could not be written is a failure, not a location
        // that leads nowhere.
        if (!downloads::offerReport(*command, offered, text.str(), response)) {
            utils::formatted_log_t(ERROR, "DGOpGen8Pl::downloadDGReport:report not written:%1%") % fileName;
            return answers::failure(response);
        }
        return OK;
    });
}

}  // namespace plugins
