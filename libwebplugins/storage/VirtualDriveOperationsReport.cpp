// REPORT of an older virtual drive: the drive's JSON written to a file of
// the report folder and offered through the download route. Any session
// may ask for one. The file is named from the controller's SAS address
// (its "0x" and hexadecimal digits alone) and the drive's number, so that no text
// of the client's becomes part of a path.

#include <cctype>

#include "libsysbase/Logger.h"
#include "libsysbase/StringHelper.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/ReportDownloads.h"
#include "libwebplugins/storage/VirtualDriveOperationsPlugin.h"
#include "libwebplugins/storage/VirtualDriveOperationsSteps.h"

namespace plugins {

using namespace vdops;
typedef VirtualDriveOperationsPlugin Plugin;

namespace {

// The address as the other reports name it ("0x" and its digits), with
// nothing else of the text kept.
std::string addressOf(const std::string& text)
{
    std::string kept;
    for (char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c)) || c == 'x' || c == 'X') kept += c;
    return kept;
}

}  // namespace

Status Plugin::getVirtualDiskReport(const RestParams& params, const json::Object&, json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getVirtualDiskReport");
    return inVirtualDriveFrame(*this, params, response, VirtualDriveFrameSteps(), [&](VirtualDriveFrame& frame) {
        DriveOperation op(frame);
        if (!op.readInfo("VDOpsPl:getVDReport:getLDInfo:nRetVal:%1% ")) return op.answer();
        OperationDescriptor report = descriptorOf(op, "REPORT");
        report.actions = {{"DOWNLOAD", true}};
        return answerDescriptor(response, report.value({"type", "subType", "action", "isAllowed", "isRebootRequired",
                                                        "isProgressAvailable", "state"}));
    });
}

Status Plugin::downloadVirtualDiskReport(const RestParams& params, const json::Object&, json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "downloadVirtualDiskReport");
    VirtualDriveFrameSteps steps;
    steps.tableFirst = true;
    return inVirtualDriveFrame(*this, params, response, steps, [&](VirtualDriveFrame& frame) {
        DriveOperation op(frame);
        ControllerAccess& a = op.access();
        if (!op.readInfo("VDOpsPl:downloadVDReport:getLDInfo:nRetVal:%1% ")) return op.answer();
        std::string format;
        getHTTPCommand()->getQueryValue("format", format);
        const std::string sas = addressOf(inprocess::sasAddressOf(*this, a.serverId(), a.controllerId()));
        if (sas.empty()) return answers::failure(response);
        json::Object drive;
        const std::string path = uris::virtualDriveBelow(uris::controllerPath(a.serverId(), a.controllerText()),
                                                         op.target(), uris::Casing::LOWER);
        const Status fetched = inprocess::get(*this, path, drive, true);
        utils::formatted_log_t(DEBUG, "VDOpsPl:downloadVDReport:getLDInfo status:%1%") % int(fetched);
        if (fetched != OK) return answers::failure(response);
        std::string name = "json_" + sas + "_vd_" + std::to_string(op.target()) + (format == "txt" ? ".txt" : ".log");
        utils::StringHelper::to_lower(name);
        const downloads::ReportAnswer offered(a.serverId(), name, a.requestUri(),
                                              uris::controller(a.serverId(), a.controllerText()));
        if (!downloads::offerReport(*getHTTPCommand(), offered, json::Writer::ToString(drive), response)) {
            utils::formatted_log_t(ERROR, "VDOpsPl:downloadVDReport:report not written:%1%") % name;
            return answers::failure(response);
        }
        return OK;
    });
}

}  // namespace plugins
