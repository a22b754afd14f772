// The server report: one JSON file of every controller's lists and the
// alert configuration, or one zip archive of the controllers' logs and
// dumps, both schema corpora and the server's own logs; and its
// descriptor.
//
// The report folder is shared with the controller report routes, the
// corpus routes and the downloads, so a report never empties it: the
// archive's pieces lie in its run's own packing folder (the controllers'
// reports taken from their offers, the copies of the server's logs, the
// corpus trees as they were), and every other file stays as the other
// routes left it (offered for download, or a corpus tree a later client
// reads through its index).

#include "libwebplugins/storage/ServerPlugin.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "libsysbase/Conversion.h"
#include "libsysbase/Logger.h"
#include "libsysbase/OutsideWait.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/StringHelper.h"
#include "libsysbase/System.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/ArchiveRun.h"
#include "libwebplugins/kit/ControllerRequest.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/ReportDownloads.h"
#include "libwebplugins/storage/ReportEntries.h"

namespace plugins {

namespace {

typedef ServerPlugin::Status Status;

const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
const char* const REPORT_OPERATION = "/operations/REPORT";
const char* const JSON_REPORT_NAME = "json_serverreport.log";
const char* const ARCHIVE_NAME = "server_reports";
const char* const OEM_ARCHIVE_NAME = "support_logs";
const int OEM_INSTALLATION = 3;
// The first line by which a file of the log folder is one of the server's
// own logs.
const char* const LOG_MARKER = "VizIVA Logging Start: ";
const char* const DEBUG_FILES[] = {"vorlexdebug.txt", "vorlex8debug.txt", "vorlexdebugit.txt", "vorlexdebugir-3.txt"};
const char* const ARCHIVED_SUFFIXES[] = {".zip", ".log", ".txt", ".rtt", ".json"};
const reportentries::LogLines REPORT_LOGS = {"ServerPl", CRITICAL, true};
// The most controllers whose reports are collected at once.
const std::size_t REPORTING_THREADS = 8;

// Reports run one at a time: each walks every controller and both
// corpora, work that a second client's report at once would only double.
std::mutex& reportRuns()
{
    static std::mutex runs;
    return runs;
}

std::string homePath()
{
    std::string home;
    utils::System::get_instance()->getZaltraHomePath(home);
    return home.empty() ? std::string("..") : home;
}

// Where the server's logs lie in the archive.
const char* const BACKUP_FOLDER = "logs/zaltra/";

bool isRegularFile(const std::string& path)
{
    struct stat status;
    return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

long long fileSize(const std::string& path)
{
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) ? static_cast<long long>(status.st_size) : 0;
}

// The plain files of a folder, sorted; none when it cannot be read.
std::vector<std::string> plainFiles(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* listing = ::opendir(folder.c_str());
    if (listing == nullptr) {
        utils::formatted_log_t(WARNING, "ServerPl:backupCurrentLogs:folder not read:%1%") % folder;
        return names;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const std::string name = entry->d_name;
        if (downloads::isPlainName(name) && isRegularFile(folder + name)) names.push_back(name);
    }
    ::closedir(listing);
    std::sort(names.begin(), names.end());
    return names;
}

// Whether the file's first line is the server log's marker, in any case.
// Only as much is read as the marker and its line end take: a file of
// another program may be large and hold no line end at all.
bool isServerLog(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::size_t marker = std::strlen(LOG_MARKER);
    std::string first(marker + 2, '\0');
    in.read(&first[0], static_cast<std::streamsize>(first.size()));
    first.resize(static_cast<std::size_t>(in.gcount()));
    const std::size_t end = first.find('\n');
    if (end != std::string::npos) first.resize(end);
    if (!first.empty() && first.back() == '\r') first.pop_back();
    return utils::StringHelper::compare_ignore_case(first, LOG_MARKER);
}

// A path of the report's tree that names no folder above it.
bool staysInside(const std::string& relative)
{
    return relative.find("/../") == std::string::npos && relative.find('\0') == std::string::npos &&
           !utils::StringHelper::ends_with(relative, "/..");
}

// The report items the query asks for, in the report's order.
struct Items {
    bool tty = false, event = false, dequeue = false, zaltra = false, pl = false;
    bool any() const { return tty || event || dequeue || zaltra || pl; }
};

// The report file a controller report route announced: the name after
// its download address, and the run its address names; false when the
// location is not one of this server's download addresses.
bool reportFileOf(const std::string& location, const std::string& serverId, std::string& name, std::string& run)
{
    return downloads::fromAddress(location, uris::download(serverId, ""), name, run);
}

}  // namespace

Status ServerPlugin::getServerReportInfo(const RestParams&, const json::Object&, json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        const std::string requestUri = getHTTPCommand()->getRequestURI();
        OperationDescriptor report(requestUri, requestUri.substr(0, requestUri.find(REPORT_OPERATION)), "SYSTEM",
                                   "REPORT");
        // Only a session of full access may write the report.
        report.actions = {{"DOWNLOAD", fullAccess(*this)}};
        answers::success(response);
        response["value"] = report.value();
        return OK;
    });
}

void ServerPlugin::backupCurrentLogs(downloads::ArchiveRun& packing, std::vector<std::string>& members)
{
    const std::string home = homePath();
    const std::string source = home + "/logs/";
    const auto copy = [&](const std::string& from, const std::string& name) {
        const std::string member = BACKUP_FOLDER + name;
        if (!packing.add(from, member)) {
            utils::formatted_log_t(ERROR, "ServerPl:backupCurrentLogs:not copied:%1%") % from;
            return;
        }
        if (std::find(members.begin(), members.end(), member) == members.end()) members.push_back(member);
    };
    for (const std::string& name : plainFiles(source))
        if (isServerLog(source + name)) copy(source + name, name);
    for (const char* name : DEBUG_FILES) {
        const std::string from = home + "/bin/" + name;
        if (fileSize(from) > 0) copy(from, name);
    }
}

bool ServerPlugin::writeServerDiag(const json::Object& report, const std::string& name, unsigned int& size,
                                   std::string& run)
{
    std::string content;
    json::Writer::Append(report, content);
    size = 0;
    if (!downloads::writeOffered(name, content, &run)) {
        utils::formatted_log_t(ERROR, "ServerPl:writeServerDiag:Standared log file may not generated.");
        return false;
    }
    size = static_cast<unsigned int>(content.size());
    return true;
}

Status ServerPlugin::postServerReport(const RestParams& params, const json::Object&, json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        // The route is open to every level for the framework; the report
        // is for full access only.
        if (!fullAccess(*this)) return answers::insufficientPermission(response);
        const std::string requestUri = getHTTPCommand()->getRequestURI();
        const std::string serverId = pathParameter(params, "{server_id}");
        if (serverId.empty()) return answers::schemaValidation(response);

        Items items;
        const http::HTTPCommand* command = getHTTPCommand();
        items.tty = queryNumber(command, "includetty") == 1;
        items.event = queryNumber(command, "includeevents") == 1;
        items.dequeue = queryNumber(command, "includedequeue") == 1;
        items.zaltra = queryNumber(command, "includezaltralog") == 1;
        items.pl = queryNumber(command, "includepllog") == 1;
        const bool archive = items.any() || queryNumber(command, "zipFiles") != 0;

        const utils::WaitingLock<std::mutex> run(reportRuns());
        downloads::ArchiveRun packing;
        // The server's logs as they were when the report began.
        std::vector<std::string> backups;
        if (items.zaltra) backupCurrentLogs(packing, backups);
        const std::string base = "/1.0/servers/" + serverId;

        json::Object system;
        if (!archive) inprocess::get(*this, base, system, true);
        json::Object list;
        const inprocess::LateWatch watch;
        if (inprocess::get(*this, base + "/controllers", list) != OK) {
            utils::formatted_log_t(ERROR, "ServerPl:postServerReport:controller list not read");
            return answers::notFound(response, requestUri, http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL);
        }

        json::Array controllers;
        // The archive's members in its order.
        std::vector<std::string> files;
        std::vector<std::string> reported;
        for (const json::UnknownElement& controller : answerMembers::array(list, {"values"})) {
            const std::string controllerPath =
                utils::Conversion::trimPrefixURI(answerMembers::text(controller, {"self", "uri"}));
            if (!archive) {
                json::Object entry;
                if (reportentries::controllerEntry(*this, controller, REPORT_LOGS, watch, entry) != OK)
                    return answers::notFound(response, requestUri, http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL);
                if (entry.Size() != 0) controllers.Insert(std::move(entry));
            } else if (items.any() && !watch.late(controllerPath)) {
                reported.push_back(controllerPath);
            }
        }
        // Each controller's dump routes pause after a dump as the
        // controller needs: the controllers are asked side by side, so the
        // archive waits for the slowest of them instead of their sum. They
        // are asked on the side workers, as every in-process request a
        // handler spreads, so that the stop sees a report held by a
        // controller as the wait for a controller it is. The members keep
        // the order of the controller list.
        std::vector<std::vector<std::string>> reports(reported.size());
        std::mutex packingLock;
        inprocess::sideBySide(reported.size(), REPORTING_THREADS, [&](std::size_t i) {
            try {
                collectControllerReports(reported[i], serverId, items.tty, items.event, items.dequeue, items.pl,
                                         packing, packingLock, reports[i]);
            } catch (const std::exception& e) {
                utils::formatted_log_t(ERROR, "ServerPl:postServerReport:reports of %1% not collected:%2%") %
                    reported[i] % e.what();
            }
        });
        for (const std::vector<std::string>& report : reports) files.insert(files.end(), report.begin(), report.end());
        files.insert(files.end(), backups.begin(), backups.end());

        if (!archive) {
            // The alert configuration as its route answers it: every action,
            // the e-mail one without its password, which the route never
            // answers.
            json::Object alerts;
            if (inprocess::get(*this, base + "/alertConfiguration", alerts) != OK)
                utils::formatted_log_t(ERROR, "ServerPl:postServerReport:Error Processing URI %1%") %
                    ("/servers/" + serverId + "/alertConfiguration");
            json::Object report;
            report["system"] = std::move(system);
            report["controllers"] = std::move(controllers);
            report["alerts"] = std::move(alerts);
            unsigned int size = 0;
            std::string offered;
            // A report that is not there to fetch is a failure, not a location.
            if (!writeServerDiag(report, JSON_REPORT_NAME, size, offered)) return answers::failure(response);
            getHTTPCommand()->setResponseHeader(
                "Location", downloads::forRun(uris::download(serverId, JSON_REPORT_NAME), offered));
            return OK;
        }

        collectCorpus(base + "/gen8/corpus8", "GEN8", serverId, packing, files);
        collectCorpus(base + "/gen7/corpus7", "GEN7", serverId, packing, files);

        const std::string name =
            std::string(launcher::Preferences::get_instance()->get_installation_oem_type() == OEM_INSTALLATION
                            ? OEM_ARCHIVE_NAME
                            : ARCHIVE_NAME) +
            ".zip";
        long long archived = 0;
        std::string offered;
        if (!writeArchive(packing, files, name, archived, offered)) {
            utils::formatted_log_t(ERROR, "ServerPl:postServerReport:archive not written:%1%") % name;
            return answers::failure(response);
        }
        const std::string location = downloads::forRun(uris::download(serverId, name), offered);
        response["value"]["properties"]["location"] = location;
        answers::success(response);
        // Taken after the status: a member added to an object moves the
        // others.
        json::Object& value = response["value"];
        value["self"] = elementLink(requestUri, "SERVER-REPORT");
        unsigned short shown = 0;
        std::string unit;
        utils::Conversion::convertSizeFromBytes(static_cast<unsigned long long>(archived), shown, unit);
        json::Object sizeShown;
        sizeShown["value"] = json::Number(shown);
        sizeShown["unit"] = unit;
        value["properties"]["size"] = sizeShown;
        value["uris"]["systemdetail"] = uris::server("0");
        getHTTPCommand()->setResponseHeader("Location", location);
        return OK;
    });
}

void ServerPlugin::collectControllerReports(const std::string& controllerPath, const std::string& serverId, bool tty,
                                            bool event, bool dequeue, bool pl, downloads::ArchiveRun& packing,
                                            std::mutex& packingLock, std::vector<std::string>& files)
{
    json::Object body;
    // One report request; true when it gave back a file.
    const auto ask = [&](const char* tail, const char* action, const char* statusLine, const char* failedLine) {
        body["action"] = action;
        std::string location;
        const Status status = inprocess::postForLocation(*this, controllerPath + tail, body, location);
        utils::formatted_log_t(DEBUG, statusLine) % status;
        // A controller without such a log has no route for it (405): the
        // report asks every controller alike, and that is no failure.
        if (status == http::HTTPCommand::HTTP_CLIENT_ERROR_METHOD_NOT_ALLOWED)
            utils::formatted_log_t(DEBUG, failedLine) % status;
        else if (status != OK)
            utils::formatted_log_t(ERROR, failedLine) % status;
        std::string name, run;
        if (!reportFileOf(location, serverId, name, run)) return false;
        {
            const std::lock_guard<std::mutex> hold(packingLock);
            if (!packing.takeOffer(name, run)) return false;
        }
        files.push_back(name);
        return true;
    };
    if (ask("/rttdump/operations/REPORT", "DOWNLOAD", "ServerPl:postServerReport:rttdump REPORT  httpStatus:%1%",
            "ServerPl:postServerReport:API call failed for rttdump log report: %1%"))
        utils::formatted_log_t(DEBUG, "ServerPl:postServerReport:isRTTDumpAvailable = true");
    const bool snapdump =
        ask("/snapDump/operations/REPORT", "CREATE", "ServerPl:postServerReport:snapdump REPORT  httpStatus:%1%",
            "ServerPl:postServerReport:API call failed for snapdump log report: %1%");
    if (snapdump) utils::formatted_log_t(DEBUG, "ServerPl:postServerReport:isSnapDumpAvailable = true");
    // A snapdump holds what the TTY, debug-queue and PL logs would.
    if (tty && !snapdump)
        ask("/ttylog/operations/REPORT", "DOWNLOAD", "ServerPl:postServerReport:TTYLOG REPORT  httpStatus:%1%",
            "ServerPl:postServerReport:API call failed for tty log report: %1%");
    if (event)
        ask("/event/operations/REPORT", "DOWNLOAD", "ServerPl:postServerReport:EVENT REPORT  httpStatus:%1%",
            "ServerPl:postServerReport:API call failed for event report: %1%");
    // The debug-queue and PL logs are downloads of what the controller
    // keeps: their routes take no other action.
    if (dequeue && !snapdump)
        ask("/dequeuelog/operations/REPORT", "DOWNLOAD", "ServerPl:postServerReport:DQ REPORT  httpStatus:%1%",
            "ServerPl:postServerReport:API call failed for DQ log report: %1%");
    if (pl && !snapdump)
        ask("/pllog/operations/REPORT", "DOWNLOAD", "ServerPl:postServerReport:PL REPORT  httpStatus:%1%",
            "ServerPl:postServerReport:API call failed for PL log report: %1%");
}

void ServerPlugin::collectCorpus(const std::string& path, const char* tree, const std::string& serverId,
                                 downloads::ArchiveRun& packing, std::vector<std::string>& files)
{
    std::string location;
    if (inprocess::getForLocation(*this, path, location) != OK)
        utils::formatted_log_t(ERROR, "ServerPl:postServerReport:Error Processing URI %1%") %
            ("/servers/" + serverId + "/corpus");
    // The index lies in the report folder, named by the corpus route.
    if (location.compare(0, 8, "/report/") != 0 || !staysInside(location)) return;
    const std::string index = homePath() + location;
    std::ifstream in(index, std::ios::binary);
    if (!in) return;
    json::Object read;
    try {
        json::Reader::Read(read, in);
    } catch (const std::exception& e) {
        utils::formatted_log_t(ERROR, "ServerPl:postServerReport:corpus index not read:%1%") % e.what();
        return;
    }
    // Each file under the name it has below the report folder.
    const auto add = [&](const std::string& from, const std::string& member) {
        if (packing.add(from, member)) files.push_back(member);
    };
    add(index, location.substr(8));
    const std::string tail = tree + uris::prefix();
    const std::string root = downloads::reportFolder() + tail;
    for (const json::UnknownElement& api : answerMembers::array(read, {"apis"})) {
        const std::string uri = answerMembers::text(api, {"uri"});
        if (!uri.empty() && uri[0] == '/' && staysInside(uri)) add(root + uri, tail + uri);
    }
}

bool ServerPlugin::writeArchive(downloads::ArchiveRun& packing, const std::vector<std::string>& files,
                                const std::string& name, long long& size, std::string& run)
{
    std::vector<std::string> kept;
    for (const std::string& member : files)
        for (const char* suffix : ARCHIVED_SUFFIXES)
            if (utils::StringHelper::ends_with(member, suffix)) {
                kept.push_back(member);
                break;
            }
    return packing.pack(kept, name, downloads::ArchiveRun::UNREAD_LEFT_OUT, &run, &size);
}

}  // namespace plugins
