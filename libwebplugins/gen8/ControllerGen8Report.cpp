// A Gen8 controller's report for download: the answers of the routes that
// describe the controller, its drives, virtual drives, drive groups,
// enclosures and energy pack, in one JSON document; on request with the
// controller's log reports and the server's own logs, in one archive.
//
// Only the download route hands any file out: the log reports the other
// routes wrote are found by the download address they announce and taken
// from their offers into the run's own packing folder, with the server's
// logs beside them, so that the archive is the one thing left to fetch.

#include <set>
#include <string>
#include <utility>
#include <vector>

#include <cstdio>

#include "libctlstore/Records.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/FileHelper.h"
#include "libsysbase/Logger.h"
#include "libsysbase/StringHelper.h"
#include "libsysbase/System.h"
#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/gen8/ControllerGen8OperationsKit.h"
#include "libwebplugins/gen8/ControllerGen8OperationsPlugin.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/ArchiveRun.h"
#include "libwebplugins/kit/DiagnosticFileWriters.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/ReportDownloads.h"

namespace plugins {

using namespace gen8ops;

namespace {

namespace si = records::qx8_ctrl_static_info;
typedef http::HTTPCommand::HTTPStatus_ Status;
const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;

struct LogReport {
    const char* query;
    const char* tail;  // empty: the server's own logs
};
const LogReport LOG_REPORTS[] = {
    {"includeTTY", "/ttylog/operations/REPORT"},     {"includeEVENTS", "/event/operations/REPORT"},
    {"includeDEQUEUE", "/dequeuelog/operations/REPORT"}, {"includeZALTRALOG", ""},
    {"includePLLOG", "/pllog/operations/REPORT"},
};

// Adds the server's log files to the run's archive, in folder.
void addServerLogs(downloads::ArchiveRun& packing, const std::string& folder)
{
    std::string home;
    utils::System::get_instance()->getZaltraHomePath(home);
    std::string source = home + "/logs/";
    std::set<std::string> names;
    utils::FileSearch().getFileNames(source, names);
    for (const std::string& name : names)
        if (!packing.add(source + name, folder + "/" + name))
            utils::formatted_log_t(ERROR, "CtrlG8Ops::postGen8CtrlReport::log file not copied: %1%") % (source + name);
}

}  // namespace

Status ControllerGen8OperationsPlugin::postGen8ControllerReport(const RestParams& params, const json::Object&,
                                                                json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        gen8::ControllerAccess8 access(*this, params, response);
        if (!access.open() || !access.readControllerInfo("CtrlG8Ops::postGen8CtrlReport::getGen8CtrlInfo failed:nRetValue:%1%"))
            return access.refusal();
        const http::HTTPCommand* command = getHTTPCommand();
        std::vector<const LogReport*> items;
        for (const LogReport& r : LOG_REPORTS)
            if (queryNumber(command, r.query) == 1) items.push_back(&r);
        // The server's own logs are for callers with full access only.
        for (const LogReport* r : items)
            if (r->tail[0] == '\0' && !fullAccess(*this)) return answers::insufficientPermission(response);
        const bool archive = !items.empty() || (queryNumber(command, "zipFiles") & 0xFF) != 0;
        const std::string extension = queryText(command, "format") == "txt" ? ".txt" : ".log";

        const void* staticInfo = access.parameters().results[0];
        const std::string sas = utils::Conversion::U64ToHexString(records::get(staticInfo, si::sasAddress));
        const bool energyPack =
            records::get(staticInfo, si::energyPackPresent) != 0 && records::get(staticInfo, si::supportEnergyPack) != 0;
        const bool logicalDrives = records::get(staticInfo, si::maxLds) != 0;
        const std::string K = access.controllerPath();

        json::Object controller, drives, virtualDrives, groups, enclosures, pack;
        const std::string diag =
            "/1.0/servers/" + access.serverId() + "/QX/controllers/gen8/" + access.controllerText() + "/diag";
        const struct {
            bool wanted;
            std::string path;
            bool authenticated;
            json::Object* answer;
        } reads[] = {
            {true, diag, true, &controller},
            {true, K + "/physicalDevices", false, &drives},
            {logicalDrives, K + "/virtualDrives", false, &virtualDrives},
            {logicalDrives, K + "/driveGroups", false, &groups},
            {true, K + "/enclosures", false, &enclosures},
            {energyPack, K + "/energypack", false, &pack},
        };
        for (const auto& read : reads) {
            if (!read.wanted) continue;
            const Status status = inprocess::get(*this, read.path, *read.answer, read.authenticated);
            utils::formatted_log_t(DEBUG, "CtrlG8Ops::postGen8CtrlReport::Test %1% httpStatus:%2%") % read.path % status;
            if (status != OK) return answers::failure(response);
        }
        auto one = [](json::Object& answer) {
            json::Array list;
            list.Insert(answer);
            return list;
        };
        json::Object document;
        if (energyPack) document["energypack"] = pack;
        document["controller"] = controller;
        document["physicalDisks"] = one(drives);
        if (logicalDrives) {
            document["logicalDrives"] = one(virtualDrives);
            document["driveGroups"] = one(groups);
        }
        document["enclosures"] = one(enclosures);
        std::string name = "json_" + sas + "_diagnostic" + extension;
        utils::StringHelper::to_lower(name);
        unsigned int size = 0;
        std::string run;
        if (!DiagnosticFileWriter::gen8().writeServerDiag(document, name, size, &run))
            return answers::operationFailed(response);
        std::string location = downloads::forRun(uris::download(access.serverId(), name), run);

        if (archive) {
            // Taken into the run first, so that its offer goes however the
            // run ends; packed last.
            downloads::ArchiveRun packing;
            if (!packing.takeOffer(name, run)) return answers::operationFailed(response);
            for (const LogReport* r : items) {
                if (r->tail[0] == '\0') {
                    addServerLogs(packing, sas + "_logs");
                    continue;
                }
                const http::RestApi route(http::RestApi::POST, K + r->tail, false);
                json::Object body, answer;
                body["action"] = "DOWNLOAD";
                http::HTTPCommand* clone = nullptr;
                const Status status = executePlugin(&route, body, answer, clone);
                utils::formatted_log_t(DEBUG, "CtrlG8Ops::postGen8CtrlReport::%1% httpStatus:%2%") % r->tail % status;
                const std::string announced = clone == nullptr ? "" : clone->getResponseHeader("Location");
                delete clone;
                std::string file, fileRun;
                if (status != OK ||
                    !downloads::fromAddress(announced, uris::download(access.serverId(), ""), file, fileRun))
                    continue;
                packing.takeOffer(file, fileRun);
            }
            const std::string archiveName = sas + "_reports.zip";
            packing.putLast(name);
            if (!packing.pack(archiveName, &run))
                return answers::operationFailed(response);
            location = downloads::forRun(uris::download(access.serverId(), archiveName), run);
        }
        getHTTPCommand()->setResponseHeader("Location", location);
        unsigned short value = 0;
        std::string unit;
        utils::Conversion::convertSizeFromBytes(size, value, unit);
        json::Object& out = response["value"];
        out["properties"]["location"] = location;
        out["properties"]["size"]["value"] = double(value);
        out["properties"]["size"]["unit"] = unit;
        out["self"] = elementLink(access.requestUri(), "CONTROLLER");
        out["uris"]["controllers"] = uris::gen8Controller(access.serverId(), access.controllerText());
        answers::success(response);
        return OK;
    });
}

}  // namespace plugins
