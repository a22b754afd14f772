// The report of an older controller: one JSON document of the answers the
// other routes give of it (its diagnostics, drives, virtual drives, drive
// groups, enclosures and energy pack, as far as the controller has them),
// downloaded alone or packed with the logs the client asks for into one
// archive. The logs come from their own report routes; whatever was
// written only to be packed goes once the archive is made, or when making
// it fails.

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "libctlstore/CommandHelper.h"
#include "libctlstore/Records.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/FileHelper.h"
#include "libsysbase/Logger.h"
#include "libsysbase/StringHelper.h"
#include "libsysbase/System.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/ArchiveRun.h"
#include "libwebplugins/kit/ControllerAccess.h"
#include "libwebplugins/kit/DiagnosticFileWriters.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/ReportDownloads.h"
#include "libwebplugins/storage/ControllerOperationsFrame.h"
#include "libwebplugins/storage/ControllerOperationsPlugin.h"

namespace plugins {

namespace {

using namespace records;
using namespace operations;
typedef ControllerOperationsPlugin::Status Status;

const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
const Status BAD_REQUEST = http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
const char* const TAIL = "/operations/REPORT";

// The parts a report may pack beside its document, in the order they are
// packed whatever the order of the query.
struct Part {
    const char* flag;
    const char* path;  // the part's report route, or null for the system's log files
    const char* tag;
};
const Part PARTS[] = {
    {"includeTTY", "/ttylog/operations/REPORT", "TTYLOG REPORT"},
    {"includeEVENTS", "/event/operations/REPORT", "EVENT REPORT"},
    {"includeDEQUEUE", "/dequeuelog/operations/REPORT", "DQ REPORT"},
    {"includeZALTRALOG", nullptr, "ZALTRA LOG"},
    {"includePLLOG", "/pllog/operations/REPORT", "PL REPORT"},
};

// A query flag: absent, "0" or "1"; anything else is refused.
bool queryFlag(const http::HTTPCommand* command, const char* name, bool& on)
{
    const std::string text = queryText(command, name);
    on = text == "1";
    return text.empty() || text == "0" || on;
}

// The system's own log files, added to the run's archive beside the
// report files.
void addSystemLogs(downloads::ArchiveRun& packing)
{
    std::string home;
    utils::System::get_instance()->getZaltraHomePath(home);
    std::string logs = (home.empty() ? std::string("..") : home) + "/logs/";
    std::set<std::string> names;
    utils::FileSearch().getFileNames(logs, names);
    for (const std::string& name : names) {
        if (!downloads::isPlainName(name) || name[0] == '.') continue;
        if (!packing.add(logs + name, name))
            utils::formatted_log_t(ERROR, "CtrlOpersPl:::postCtrlReport:log file not copied: %1%") % (logs + name);
    }
}

}  // namespace

Status ControllerOperationsPlugin::getControllerReportInfo(const RestParams& params, const json::Object&,
                                                           json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getControllerReportInfo");
    ControllerAccess access(*this, params, response);
    Status refusal;
    if (!openForDescriptor(access, refusal)) return refusal;
    return answers::exceptionsAnswered(response, [&]() -> Status {
        _QX_CTRL_INFO info;
        if (!readControllerInfo(access, info, "CtrlOperPl:getCtrlReportInfo:getCtrlInfo:nRetValue:  %1% ", refusal))
            return refusal;
        OperationDescriptor report{access.requestUri(), withoutTail(access.requestUri(), TAIL), CONTROLLER, "REPORT"};
        // The route takes every level, its handler full access only.
        report.actions = {{"DOWNLOAD", fullAccess(*this)}};
        answers::success(response);
        response["value"] = report.value();
        return OK;
    });
}

Status ControllerOperationsPlugin::postControllerReport(const RestParams& params, const json::Object&,
                                                        json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "postControllerReport");
    ControllerAccess access(*this, params, response);
    Status refusal;
    if (!openForWrite(access, refusal)) return refusal;
    return answers::exceptionsAnswered(response, [&]() -> Status {
        const http::HTTPCommand* command = getHTTPCommand();
        std::vector<const Part*> included;
        for (const Part& part : PARTS) {
            bool on = false;
            if (!queryFlag(command, part.flag, on)) return answers::invalidQueryParameter(response, BAD_REQUEST);
            if (on) included.push_back(&part);
        }
        std::uint32_t zipFiles = 0;
        const std::string zipText = queryText(command, "zipFiles");
        if (!zipText.empty() && !parseElementId(zipText, 8, zipFiles))
            return answers::invalidQueryParameter(response, BAD_REQUEST);
        const bool archive = !included.empty() || zipFiles != 0;
        const char* extension = queryText(command, "format") == "txt" ? ".txt" : ".log";

        _QX_CTRL_INFO info;
        if (!readControllerInfo(access, info, "CtrlOpersPl:::postCtrlReport:getCtrlInfo:nRetValue:  %1% ", refusal))
            return refusal;
        const bool volumes = get(&info, qx_ctrl_info::maxLdsPerArray) != 0;
        const bool pack = get(&info, qx_ctrl_info::energyPackPresent) != 0;
        const std::string base = utils::Conversion::trimPrefixURI(withoutTail(access.requestUri(), TAIL));

        // The other routes' answers, as they came, in the document's order.
        const struct {
            const char* path;
            const char* member;
            bool wanted;
            bool listed;
            bool authenticated;
            const char* tag;
        } reads[] = {
            {"/diag", "controller", true, false, true, "Test Diag"},
            {"/physicalDevices", "physicalDisks", true, true, false, "Test PHYSICAL_DEVICES"},
            {"/virtualDrives", "logicalDrives", volumes, true, false, "Test VIRTUAL_DRIVES"},
            {"/driveGroups", "driveGroups", volumes, true, false, "Test DRIVE_GROUPS"},
            {"/enclosures", "enclosures", true, true, false, "Test ENCLOSURES"},
            {"/energypack", "energypack", pack, false, false, "Test ENERGYPACK"},
        };
        json::Object taken[6];
        for (std::size_t i = 0; i < 6; ++i) {
            if (!reads[i].wanted) continue;
            const Status answered = inprocess::get(*this, base + reads[i].path, taken[i], reads[i].authenticated);
            utils::formatted_log_t(DEBUG, "CtrlOpersPl:::postCtrlReport:%1%: httpStatus:%2%") % reads[i].tag % answered;
            if (answered != OK) return answers::failure(response);
        }
        json::Object document;
        if (pack) document["energypack"] = taken[5];
        for (std::size_t i = 0; i < 5; ++i) {
            if (!reads[i].wanted) continue;
            if (reads[i].listed) {
                json::Array one;
                one.Insert(taken[i]);
                document[reads[i].member] = one;
            } else {
                document[reads[i].member] = taken[i];
            }
        }
        std::string sas;
        if (taken[0].Has("sasAddress") && taken[0]["sasAddress"].type() == json::Type::String)
            sas = static_cast<const json::String&>(taken[0]["sasAddress"]).Value();

        std::string name = "json_" + sas + "_diagnostic" + extension;
        utils::StringHelper::to_lower(name);
        unsigned int size = 0;
        std::string run;
        if (!DiagnosticFileWriter::older().writeServerDiag(document, name, size, &run))
            return answers::operationFailed(response);
        std::string offered = name;
        if (archive) {
            // Taken into the run first, so that its offer goes however the
            // run ends; packed last, whatever the query's order.
            downloads::ArchiveRun packing;
            if (!packing.takeOffer(name, run)) return answers::operationFailed(response);
            for (const Part* part : included) {
                if (part->path == nullptr) {
                    addSystemLogs(packing);
                    continue;
                }
                json::Object body;
                body["action"] = "DOWNLOAD";
                std::string location;
                const Status answered = inprocess::postForLocation(*this, base + part->path, body, location);
                utils::formatted_log_t(DEBUG, "CtrlOpersPl:::postCtrlReport:%1%:httpStatus:%2%") % part->tag % answered;
                std::string file, fileRun;
                if (!downloads::fromAddress(location, uris::download(access.serverId(), ""), file, fileRun)) continue;
                packing.takeOffer(file, fileRun);
            }
            packing.putLast(name);
            const std::string archiveName = sas + "_reports.zip";
            if (!packing.pack(packing.members(), archiveName, downloads::ArchiveRun::UNREAD_LEFT_OUT, &run))
                return answers::operationFailed(response);
            offered = archiveName;
        }
        announceDownload(access, offered, run);
        answers::success(response);
        json::Object& value = response["value"];
        value["self"] = elementLink(access.requestUri(), CONTROLLER);
        value["properties"]["size"] = sizeMember(size);
        value["uris"]["controllers"] = uris::controller(access.serverId(), access.controllerText());
        return OK;
    });
}

}  // namespace plugins
