// The controller list and the SAS-address table, and the route table of
// the server-wide controller routes.

#include "libwebplugins/storage/ControllersPlugin.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "libctlstore/Records.h"
#include "libfcgicmd/SessionCookie.h"
#include "libsysbase/CacheHelper.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/ControllerAccess.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/ReportDownloads.h"
#include "libwebplugins/kit/SchemaCorpus.h"
#include "libwebplugins/storage/ReportEntries.h"

namespace plugins {

using namespace plugins::routes;

namespace {

typedef ControllersPlugin::Status Status;

const Route<ControllersPlugin> CONTROLLERS_ROUTES[] = {
    {GET, "/1.0/servers/{server_id}/controllers", SESSION | KEPT, PLUGIN_HANDLER(ControllersPlugin, getControllerList)},
    {GET, "/1.0/servers/{server_id}/sasAddresses", SESSION,
     PLUGIN_HANDLER(ControllersPlugin, getControllerListSasAddress)},
    {GET, "/1.0/diagnostic/server", SESSION, PLUGIN_HANDLER(ControllersPlugin, getServerDiagReport)},
    {GET, "/1.0/servers/{server_id}/server/operations/REPORT", SESSION,
     PLUGIN_HANDLER(ControllersPlugin, getServerReportInfo)},
    {POST, "/1.0/servers/{server_id}/server/operations/REPORT", SESSION | ANY_LEVEL,
     PLUGIN_HANDLER(ControllersPlugin, postServerReport), "DOWNLOAD"},
    {GET, "/1.0/servers/{server_id}/gen7/corpus7", SESSION, PLUGIN_HANDLER(ControllersPlugin, getServerCorpus)},
};

// Each generation's id list has this many places.
const int MAX_CONTROLLERS = 64;
const int OLDER_ONLY = 7;
const int NEWER_ONLY = 8;
// Any other setting names both generations, but only this one lists them.
const int BOTH = 255;
const std::size_t GEN8_LIST_COPY_SIZE = 2056;
// How many controllers of one list answer at the same time, on as many
// threads: enough for the host's controllers to wait on their libraries
// together, few enough that a burst of lists does not multiply threads.
const unsigned LIST_TASKS = 8;
// The session text of the SAS-address table's command calls.
const char* const NO_SESSION_TEXT = "unknown";

Status emptyList(json::Object& response)
{
    answers::success(response);
    response["values"] = json::Array();
    response["count"] = 0;
    return http::HTTPCommand::HTTP_SUCCESS_OK;
}

}  // namespace

ControllersPlugin::ControllersPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy)
    : BasePlugin(command, proxy)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "ControllersPlugin");
}

ControllersPlugin::~ControllersPlugin() { utils::formatted_log_t(FUNCTION_ENTRY, "~ControllersPlugin"); }

ControllersPluginProxy::ControllersPluginProxy(const launcher::PluginManager* manager)
    : PluginProxy(manager, CONTROLLERS_ROUTES)
{
}

// ------------------------------------------------------------ server report

namespace {

// The same file as the server operation's JSON report, in lower case as
// every download: two open offers of it are counted, never refused.
const char* const SERVER_REPORT_NAME = "json_serverreport.log";
const char* const REPORT_OPERATION = "/server/operations/REPORT";

const reportentries::LogLines REPORT_LOGS = {"CtrlsPl", INFO, false};

}  // namespace

Status ControllersPlugin::getServerDiagReport(const RestParams&, const json::Object&, json::Object& response)
{
    // The route's path names no server, and the report is of one server:
    // the missing id is refused as an empty one is.
    return answers::schemaValidation(response);
}

Status ControllersPlugin::getServerReportInfo(const RestParams&, const json::Object&, json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        const std::string requestUri = getHTTPCommand()->getRequestURI();
        OperationDescriptor report(requestUri, requestUri.substr(0, requestUri.find(REPORT_OPERATION)), "SYSTEM",
                                   "REPORT");
        // Writing the report changes nothing, so every caller may.
        report.actions = {{"DOWNLOAD", true}};
        answers::success(response);
        response["value"] = report.value();
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    });
}

Status ControllersPlugin::postServerReport(const RestParams& params, const json::Object&, json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess access(*this, params, response);
        if (!access.openServer()) return access.refusal();
        const std::string base = "/1.0/servers/" + access.serverId();

        json::Object system;
        inprocess::get(*this, base, system, true);
        json::Object list;
        const inprocess::LateWatch watch;
        Status status = inprocess::get(*this, base + "/controllers", list);
        // A part that fails ends the report with that part's status and
        // nothing of its own answered.
        if (status != http::HTTPCommand::HTTP_SUCCESS_OK) return status;

        json::Array controllers;
        for (const json::UnknownElement& controller : answerMembers::array(list, {"values"})) {
            json::Object entry;
            status = reportentries::controllerEntry(*this, controller, REPORT_LOGS, watch, entry);
            if (status != http::HTTPCommand::HTTP_SUCCESS_OK) return status;
            if (entry.Size() != 0) controllers.Insert(std::move(entry));
        }

        json::Object alerts;
        status = inprocess::get(*this, base + "/alertConfiguration", alerts);
        if (status != http::HTTPCommand::HTTP_SUCCESS_OK) {
            utils::formatted_log_t(INFO, "CtrlsPl:postServerReport:Error Processing URI %1%") %
                ("/servers/" + access.serverId() + "/alertConfiguration");
            return status;
        }
        reportentries::withoutMailActions(alerts);

        json::Object report;
        report["system"] = std::move(system);
        report["controllers"] = std::move(controllers);
        report["alerts"] = std::move(alerts);
        std::string content;
        json::Writer::Append(report, content);
        downloads::ReportAnswer offered(access.serverId(), SERVER_REPORT_NAME, access.requestUri(), std::string());
        offered.member = "serverReport";
        offered.selfType = "SERVER-REPORT";
        // A report that is not there to fetch is a failure, not a location.
        if (content.empty() || !downloads::offerReport(*getHTTPCommand(), offered, content, response)) {
            utils::formatted_log_t(ERROR, "CtrlsPl:postServerReport:report not written:%1%") % SERVER_REPORT_NAME;
            return answers::failure(response);
        }
        // The report links the server's details, whatever server it is of.
        json::Object links;
        links["systemdetail"] = uris::server("0");
        static_cast<json::Object&>(response["serverReport"])["uris"] = links;
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    });
}

// ------------------------------------------------------------ schema corpus

Status ControllersPlugin::getServerCorpus(const RestParams& params, const json::Object&, json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess access(*this, params, response);
        if (!access.openServer()) return access.refusal();
        return corpus::write(*this, corpus::OLDER, access.serverId(), access.requestUri(), response);
    });
}

Status ControllersPlugin::getControllerList(const RestParams& params, const json::Object&, json::Object& response)
{
    const auto started = std::chrono::steady_clock::now();
    const std::string serverId = pathParameter(params, "{server_id}");
    const std::string session = sessionText(getHTTPCommand());
    const int generation = launcher::Preferences::get_instance()->getCtrlGenApiVersion();
    if (serverId.empty()) return answers::schemaValidation(response);

    void* library = commandLayerLibrary(*this);
    utils::CacheHelper* binder = utils::CacheHelper::get_instance();
    if (library == nullptr || binder == nullptr) return answers::repositoryNotInitialized(response);
    _COMMAND_HELPER_INFO* older = binder->getCommandHelperInstance(library);
    _COMMAND_HELPER_INFO_8* newer = binder->getGen8CommandHelperInstance(library);
    const bool both = generation != OLDER_ONLY && generation != NEWER_ONLY;
    if ((generation == OLDER_ONLY && older == nullptr) || (generation == NEWER_ONLY && newer == nullptr) ||
        (both && older == nullptr && newer == nullptr))
        return emptyList(response);

    std::uint16_t newerIds[MAX_CONTROLLERS] = {};
    std::uint8_t newerCount = 0;
    unsigned char listCopy[GEN8_LIST_COPY_SIZE] = {};
    if (newer != nullptr && (generation == NEWER_ONLY || generation == BOTH)) {
        newer->getGen8ControllersList(listCopy, newerIds, &newerCount);
        utils::formatted_log_t(DEBUG, "CtrlsPl:getControllerList:getGen8ControllersList:nTarkonCtrlCount: %1%") %
            static_cast<int>(newerCount);
    }
    std::uint16_t olderIds[MAX_CONTROLLERS] = {};
    std::uint8_t olderCount = 0;
    if (older != nullptr && (generation == OLDER_ONLY || generation == BOTH)) {
        older->getControllersList(olderIds, &olderCount, serverId.c_str(), session.c_str());
        utils::formatted_log_t(DEBUG, "CtrlsPl:getControllerList:getControllersList:nCtrlCount: %1%") %
            static_cast<int>(olderCount);
    }

    // A query member the list does not read, such as a browser's
    // cache-buster, is not looked at.
    const std::string query = queryNumber(getHTTPCommand(), "header") == 1 ? "?header=1" : "";

    // The controllers answer side by side: each one's answer waits on its
    // own library commands, and the list waits about as long as its slowest
    // controller rather than for all of them in a row, but never past the
    // bound: a controller that has not answered by then is listed as it
    // last was, or left out as one whose read failed.
    std::vector<std::string> paths;
    const auto collect = [&](const char* generationSegment, const std::uint16_t* ids, int count) {
        for (int i = 0; i < count && i < MAX_CONTROLLERS; ++i)
            paths.push_back("/1.0/servers/" + serverId + "/controllers/" + generationSegment + "/" +
                            std::to_string(ids[i]) + query);
    };
    collect("gen8", newerIds, newerCount);
    collect("gen7", olderIds, olderCount);
    const std::chrono::seconds bound(launcher::Preferences::get_instance()->get_controller_answer_wait());
    std::vector<inprocess::Taken> answers =
        inprocess::getValuesWithin(*this, paths, LIST_TASKS, started + bound, "CtrlsPl:getControllerList", true);

    json::Array values;
    for (inprocess::Taken& answer : answers)
        if (answer.status == http::HTTPCommand::HTTP_SUCCESS_OK)
            *values.Insert(json::UnknownElement()) = std::move(answer.value);

    answers::success(response);
    const std::size_t count = values.Size();
    // Moved, not copied: the controllers' answers are most of the list.
    static_cast<json::Array&>(response["values"]) = std::move(values);
    response["count"] = static_cast<double>(count);
    return http::HTTPCommand::HTTP_SUCCESS_OK;
}

Status ControllersPlugin::getControllerListSasAddress(const RestParams& params, const json::Object&,
                                                      json::Object& response)
{
    const std::string requestUri = getHTTPCommand()->getRequestURI();
    ControllerAccess access(*this, params, response);
    if (!access.openServer()) return access.refusal();
    _COMMAND_HELPER_INFO& table = access.table();
    const char* server = access.server();

    std::uint16_t ids[MAX_CONTROLLERS] = {};
    std::uint8_t count = 0;
    int status = table.getControllersList(ids, &count, server, NO_SESSION_TEXT);
    if (status != 0) return access.commandFailed(status, "CtrlsPl:getCtrlListSasAddress:getCtrlsList:nRetValue:  %1% ");

    const std::string prefix = launcher::Preferences::get_instance()->get_uri_prefix();
    json::Array controllers;
    for (int i = 0; i < count && i < MAX_CONTROLLERS; ++i) {
        OlderSasRow row;
        const char* failure = nullptr;
        status = readOlderSasRow(table, ids[i], server, NO_SESSION_TEXT, row, &failure);
        if (status != 0) return access.commandFailed(status, failure);
        json::Object element;
        element["sasAddress"] = utils::Conversion::U64ToHexString(row.sasAddress);
        element["ctrlId"] = static_cast<double>(ids[i]);
        element["ctrlType"] = row.kind;
        element["uri"] = prefix + "/controller/" + std::to_string(ids[i]);
        controllers.Insert(element);
    }

    response["controllers"] = controllers;
    json::Object uri;
    uri["self"] = requestUri;
    uri["root"] = prefix + "/";
    response["uri"] = uri;
    return answers::success(response);
}

}  // namespace plugins
