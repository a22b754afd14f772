// The server plugin's routes: this host's server JSON and its variants,
// the placeholder of another server, the API root and versions, the
// operations list, clusters, the health of every controller, the host's
// addresses, the web client's settings and the report download. The
// server report's handlers are in ServerReport.cpp.

#include "libwebplugins/storage/ServerPlugin.h"

#include <chrono>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <vector>

#include "libctlstore/CommandHelper.h"
#include "libctlstore/Records.h"
#include "libsysbase/CacheHelper.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/System.h"
#include "libwebplugins/gen8/ErrorHandler.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/ControllerRequest.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/ReportDownloads.h"
#include "libwebplugins/storage/ServerHost.h"

namespace plugins {

using namespace plugins::routes;

namespace {

typedef ServerPlugin::Status Status;

// The text in braces is also the name the handlers pass to pathParameter, so a placeholder has to
// be renamed in both places. ServerPluginProxy hands this table to the routing, and a handler
// without a row here is not reachable by address.
const Route<ServerPlugin> SERVER_ROUTES[] = {
    {GET, "/1.0/servers/{server_id}", SESSION, PLUGIN_HANDLER(ServerPlugin, getServerInformation)},
    {GET, "/1.0/serverdetail/{server_id}", SESSION, PLUGIN_HANDLER(ServerPlugin, getServerDetailedInformation)},
    {GET, "/1.0/servers/{server_id}/operations", SESSION, PLUGIN_HANDLER(ServerPlugin, getOperations)},
    {GET, "/1.0/", NO_SESSION, PLUGIN_HANDLER(ServerPlugin, getRootApiInfo)},
    {GET, "/1.0/servers/{server_id}/clusters", SESSION, PLUGIN_HANDLER(ServerPlugin, getClusters)},
    {GET, "/1.0/servers/{server_id}/clusters/{cluster_id}", SESSION,
     PLUGIN_HANDLER(ServerPlugin, getClusterInformation)},
    {GET, "/1.0/orvane/storage/qx/api/", NO_SESSION, PLUGIN_HANDLER(ServerPlugin, getApiVersions)},
    {GET, "/1.0/systems_/{server_id}", NO_SESSION, PLUGIN_HANDLER(ServerPlugin, getNICsInformation)},
    {GET, "/1.0/thisserver", NO_SESSION, PLUGIN_HANDLER(ServerPlugin, getThisServerInfo)},
    {GET, "/1.0/servers/{server_id}/operations/REPORT", SESSION, PLUGIN_HANDLER(ServerPlugin, getServerReportInfo)},
    {POST, "/1.0/servers/{server_id}/operations/REPORT", SESSION | ANY_LEVEL,
     PLUGIN_HANDLER(ServerPlugin, postServerReport), "DOWNLOAD"},
    {GET, "/1.0/servers/{server_id}/health", SESSION, PLUGIN_HANDLER(ServerPlugin, getSystemControllersHealth)},
    {GET, "/1.0/servers/{server_id}/download/{download_id}", SESSION, PLUGIN_HANDLER(ServerPlugin, download)},
    {GET, "/1.0/servers/{server_id}/clientconfig", NO_SESSION, PLUGIN_HANDLER(ServerPlugin, getClientConfiguration)},
};

const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
// This sizes the id arrays that the list calls fill. The loops over them stop at it as well as at
// the returned count, because that count is a byte and could say up to 255.
const int MAX_CONTROLLERS = 64;
// Buffers for the kind text are one byte longer than this and zeroed, which leaves room for the
// terminator.
const std::size_t KIND_TEXT_BYTES = 5;
const char* const QX_KIND = "QX";
const std::uint64_t SHARED_STORAGE_CLUSTER = 1;
// A newer controller whose adapter is in this state is reported healthy
// to its health route.
const std::uint8_t ADAPTER_STATE_READY = 3;
// As many controllers' health read at once as the controller list reads.
const unsigned HEALTH_TASKS = 8;

// The command layer as the handlers of this plugin bind it.
struct CommandLayer {
    // The four pointers are borrowed; nothing here frees them. Either table can be null although
    // the layer is bound, so a handler that calls a table checks that table as well.
    void* library = nullptr;
    utils::CacheHelper* binder = nullptr;
    _COMMAND_HELPER_INFO* older = nullptr;
    _COMMAND_HELPER_INFO_8* newer = nullptr;

    explicit CommandLayer(const BasePlugin& plugin)
        : library(commandLayerLibrary(plugin)), binder(utils::CacheHelper::get_instance())
    {
        if (library == nullptr || binder == nullptr) return;
        older = binder->getCommandHelperInstance(library);
        newer = binder->getGen8CommandHelperInstance(library);
    }
    // This answers for the library and the binder only, which is enough for handlers that reach
    // the controllers through other routes and call no table themselves.
    bool bound() const { return library != nullptr && binder != nullptr; }
};

std::string uriPrefix() { return launcher::Preferences::get_instance()->get_uri_prefix(); }

// A failed slot of the older table, reported as the status-code layer
// words it.
Status olderCommandFailed(json::Object& response, const _COMMAND_HELPER_INFO& table, int status,
                          const std::string& requestUri, const char* logText)
{
    utils::formatted_log_t(ERROR, logText) % status;
    // Both the slot and the text it returns may be null. The product code is then 0 and the answer
    // still carries the status.
    const char* text = table.getErrorDesc != nullptr ? table.getErrorDesc(status) : nullptr;
    const long product = text == nullptr ? 0 : utils::Conversion::hexStringto_int(text);
    return answers::commandFailure(response, static_cast<unsigned int>(product), status, requestUri);
}

// The node count of the first clustered QX controller, with its record;
// 0 when none is clustered, -1 with the answer written when a read failed.
int firstClusteredController(const _COMMAND_HELPER_INFO& table, const std::string& serverId,
                             const std::string& session, const std::string& requestUri, json::Object& response,
                             unsigned char* info, const char* listLog, const char* infoLog)
{
    std::uint16_t ids[MAX_CONTROLLERS] = {};
    std::uint8_t count = 0;
    const int listed = table.getControllersList(ids, &count, serverId.c_str(), session.c_str());
    if (listed != 0) {
        olderCommandFailed(response, table, listed, requestUri, listLog);
        return -1;
    }
    for (int i = 0; i < count && i < MAX_CONTROLLERS; ++i) {
        // The buffer is zeroed for each controller, so the previous one's kind cannot be taken for
        // this one's, and a call that writes nothing compares unequal to QX_KIND.
        char kind[KIND_TEXT_BYTES + 1] = {};
        table.getControllerGenName(ids[i], kind, serverId.c_str(), session.c_str());
        // The compared length is longer than "QX", so the terminator takes part and the match is
        // exact: a kind of "QX8" is passed over.
        if (std::strncmp(kind, QX_KIND, KIND_TEXT_BYTES) != 0) continue;
        // Each read starts from a cleared record. When the function returns a node count, the
        // buffer holds the record of the controller that gave it, and describeCluster takes the
        // cluster id and the topology from there.
        std::memset(info, 0, records::qx_ctrl_info::SIZE);
        const int read = table.getControllerInfo(ids[i], reinterpret_cast<_QX_CTRL_INFO*>(info), serverId.c_str(),
                                                 session.c_str());
        // One controller that cannot be read ends the search, even if a later one is clustered;
        // the answer is already written when -1 goes back.
        if (read != 0) {
            olderCommandFailed(response, table, read, requestUri, infoLog);
            return -1;
        }
        const int nodes = static_cast<int>(records::get(info, records::qx_ctrl_info::clusterNodes));
        // A single node is not a cluster, so the search goes on past a count of 1. The function
        // therefore returns -1, 0 or a number from 2 up.
        if (nodes > 1) return nodes;
    }
    // The buffer may still hold the record of the last controller read, which is not clustered;
    // callers use it only for a count above 1.
    return 0;
}

}  // namespace

ServerPlugin::ServerPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy) : BasePlugin(command, proxy)
{
    utils::formatted_log_t(EVERYTHING, "ServerPlugin");
}

ServerPlugin::~ServerPlugin() { utils::formatted_log_t(FUNCTION_ENTRY, "~ServerPlugin"); }

ServerPluginProxy::ServerPluginProxy(const launcher::PluginManager* manager) : PluginProxy(manager, SERVER_ROUTES) {}

void ServerPlugin::getVersions(json::Array& versions) { versions.Insert(json::String("1.0")); }

void ServerPlugin::formDummyServerJson(json::Object& out, std::string serverId, bool system)
{
    // The flag picks the type in the self link, "SYSTEM" for the server information and
    // "SYSTEMDETAIL" for the detail. Both forms carry "isPivot" false.
    serverhost::writePlaceholder(out, serverId, system ? "SYSTEM" : "SYSTEMDETAIL", true);
}

std::string ServerPlugin::healthState(const std::string& serverId, const char* logText) const
{
    json::Object answer;
    // The state comes from the plugin's own health route, asked in process, so the server JSON
    // agrees with what a client gets from that route. An answer other than 200 becomes "UNKNOWN"
    // and does not fail the caller.
    const Status status = inprocess::get(*this, "/1.0/servers/" + serverId + "/health", answer);
    utils::formatted_log_t(DEBUG, logText) % status;
    return status == OK ? answerMembers::text(answer, {"state"}) : std::string("UNKNOWN");
}

Status ServerPlugin::getServerInformation(const RestParams& params, const json::Object&, json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        const std::string requestUri = getHTTPCommand()->getRequestURI();
        const std::string serverId = pathParameter(params, "{server_id}");
        const std::string reported = serverhost::reportedNic(getHTTPCommand());
        utils::formatted_log_t(DEBUG, "ServerPl:getOpers:request URI is:%1%") % requestUri;
        utils::formatted_log_t(DEBUG, "ServerPl:getOpers:strQueryValue is:%1%") % reported;
        if (serverId.empty()) return answers::invalidUriParameter(response);

        answers::success(response);
        json::Object& value = response["value"];
        json::Object& self = value["self"];
        self["uri"] = requestUri;
        self["type"] = "SYSTEM";

        if (serverhost::namesThisHost(serverId)) {
            json::Object& properties = value["properties"];
            // The id is shown as the client wrote it: a request for server "0" gets "0" back, not
            // the MAC address.
            properties["displayId"] = serverId;
            properties["isPivot"] = true;
            serverhost::writeHostDescription(properties);
            serverhost::noteLastCommunicatedNic(reported, properties);
            json::Object& health = properties["health"];
            health["state"] = healthState(serverId, "ServerPl:getServerInfo:health:httpStatus:%1% ");
            json::Array agents;
            agents.Insert(serverhost::agentRecord(serverhost::agentId(), "Zaltra server"));
            properties["agents"] = agents;
            serverhost::writeServerUris(value["uris"], serverId);
            return OK;
        }

        json::Object placeholder;
        formDummyServerJson(placeholder, serverId, true);
        // The placeholder replaces the whole value, so the self link set above gives way to the
        // placeholder's, which is built from the lower-cased id and not from the request URI.
        response["value"] = placeholder["value"];
        const CommandLayer layer(*this);
        if (!layer.bound() || layer.older == nullptr) return answers::repositoryNotInitialized(response);
        unsigned char info[records::qx_ctrl_info::SIZE] = {};
        // The record buffer is needed for the call, but only the node count is used here: it
        // decides whether the link to the clusters route is offered.
        const int nodes = firstClusteredController(
            *layer.older, serverId, sessionText(getHTTPCommand()), requestUri, response, info,
            "ServerPl:getOpers:getCtrlsList:nRetValue:%1% ", "ServerPl:getOpers:getCtrlInfo:nRetValue:%1% ");
        if (nodes < 0) return http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;
        // The links are looked up from the response again because assigning the placeholder
        // replaced the object that value referred to.
        json::Object& uris = static_cast<json::Object&>(response["value"])["uris"];
        if (nodes > 1) uris["clusters"] = requestUri + "/clusters";
        // This overwrites the placeholder's links, made from the lower-cased id, with links for
        // the id as given. It sets single members, so "clusters" stays.
        serverhost::writeServerUris(uris, serverId);
        return OK;
    });
}

Status ServerPlugin::getServerDetailedInformation(const RestParams& params, const json::Object&,
                                                  json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        const std::string requestUri = getHTTPCommand()->getRequestURI();
        const std::string serverId = pathParameter(params, "{server_id}");
        if (serverId.empty()) return answers::invalidUriParameter(response);
        // A temporary is enough, since this handler calls neither table itself: it only makes sure
        // that the command layer is there.
        if (!CommandLayer(*this).bound()) return answers::repositoryNotInitialized(response);

        answers::success(response);
        json::Object& value = response["value"];
        json::Object& self = value["self"];
        self["uri"] = requestUri;
        self["type"] = "SYSTEMDETAIL";
        const std::string base = uris::server(serverId);

        // For another server the detail stops at the placeholder and three links. Unlike the
        // server information, it does not look for a cluster, so no controller is read on this
        // path.
        if (!serverhost::namesThisHost(serverId)) {
            json::Object placeholder;
            formDummyServerJson(placeholder, serverId, false);
            response["value"] = placeholder["value"];
            // As the placeholder has just replaced the value, its links are reached through the
            // response and not through the earlier reference.
            json::Object& uris = static_cast<json::Object&>(response["value"])["uris"];
            uris["controllers"] = uris::controllers(serverId);
            uris["alertConfiguration"] = base + "/alertConfiguration";
            uris["batch"] = base + "/batch";
            return OK;
        }

        json::Object& properties = value["properties"];
        std::string display;
        // When the NAT setting begins with something that is no address, "displayId" is left out
        // instead of being written empty.
        if (serverhost::displayAddress(display)) properties["displayId"] = display;
        properties["isPivot"] = true;
        const utils::System* system = utils::System::get_instance();
        json::Object& hardware = properties["hardware"];
        hardware["cpuCores"] = static_cast<double>(system->getCpuCoresCount());
        json::Object& memory = hardware["hostMemory"];
        // The getter already answers whole gibibytes, whatever its name says.
        memory["value"] = static_cast<double>(system->getTotalPhysicalMemoryInMB());
        memory["unit"] = "GB";
        serverhost::writeHostDescription(properties);
        json::Object& health = properties["health"];
        health["state"] = healthState(serverId, "ServerPl:getServerDetailedInfo:health:httpStatus:%1% ");
        json::Array agents;
        // The detail writes the agent id 0 whatever the installation type, while the server
        // information and the this-server route use agentId().
        agents.Insert(serverhost::agentRecord(0, "Zaltra Server"));
        properties["agents"] = agents;
        json::Object& uris = value["uris"];
        uris["controllers"] = uris::controllers(serverId);
        uris["alertConfiguration"] = base + "/alertConfiguration";
        uris["batch"] = base + "/batch";
        // Only this host's own detail offers the refresh link; the branch for another server
        // returns before it.
        uris["refresh"] = base + "/gen8/refresh";
        return OK;
    });
}

Status ServerPlugin::getThisServerInfo(const RestParams&, const json::Object&, json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        const std::string requestUri = getHTTPCommand()->getRequestURI();
        const std::string mac = serverhost::localServerId();
        const std::string reported = serverhost::reportedNic(getHTTPCommand());
        utils::formatted_log_t(DEBUG, "ServerPl:getThisServerInfo:request URI:%1%") % requestUri;
        utils::formatted_log_t(DEBUG, "ServerPl:getThisServerInfo:strQueryValue:%1%") % reported;
        // The MAC address is the only identity this route has, because its address names no
        // server. Without one neither the self link nor the health request could be built.
        if (mac.empty()) return answers::invalidUriParameter(response);

        answers::success(response);
        json::Object& value = response["value"];
        json::Object& self = value["self"];
        self["uri"] = uris::server(mac);
        self["type"] = "SYSTEM";
        json::Object& properties = value["properties"];
        properties["displayId"] = mac;
        // The same host is "isPivot" true in the server information and the detail; on this route
        // it is false.
        properties["isPivot"] = false;
        serverhost::writeHostDescription(properties);
        serverhost::noteLastCommunicatedNic(reported, properties);

        // Asked as the server itself: the caller may have no session.
        json::Object answer;
        const int status = inprocess::getUnprompted("/1.0/servers/" + mac + "/health", answer);
        utils::formatted_log_t(DEBUG, "ServerPl:getThisServerInfo:health:httpStatus:%1%") % status;
        json::Object& health = properties["health"];
        // The answer must both succeed and contain "state"; a 200 without that member also gives
        // "UNKNOWN".
        health["state"] = status == OK && answer.Find("state") != answer.End() ? answerMembers::text(answer, {"state"})
                                                                               : std::string("UNKNOWN");
        json::Array agents;
        agents.Insert(serverhost::agentRecord(serverhost::agentId(), "Zaltra server"));
        properties["agents"] = agents;
        // The host's facts stay behind the login on every path, the missing
        // command layer's answer included.
        const bool seesHost = serverhost::callerSeesHost(getHTTPCommand());
        if (!CommandLayer(*this).bound()) {
            // The cut comes before the failure answer is written, and it works on value alone, so
            // the status members beside it are not touched.
            if (!seesHost) serverhost::keepOnlyLoginFacts(value);
            return answers::repositoryNotInitialized(response);
        }
        serverhost::writeServerUris(value["uris"], mac);
        // The order matters: the links are written first because the cut copies "login" out of
        // them, and a cut made earlier would leave the later links in the answer.
        if (!seesHost) serverhost::keepOnlyLoginFacts(value);
        return OK;
    });
}

Status ServerPlugin::getOperations(const RestParams& params, const json::Object&, json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        const std::string requestUri = getHTTPCommand()->getRequestURI();
        const std::string serverId = pathParameter(params, "{server_id}");
        if (serverId.empty()) return answers::invalidUriParameter(response);
        // The request URI carries the configured prefix, while in-process requests name a route
        // without it. Hence the trimmed path, to which the two operation names are added.
        const std::string path = utils::Conversion::trimPrefixURI(requestUri);
        json::Array list;
        // The firmware upload's descriptor, then the server report's own.
        for (const std::string& operation : {path + "/uploadFile", path + "/REPORT"}) {
            json::Object answer;
            const Status status = inprocess::get(*this, operation, answer);
            // One descriptor that fails ends the handler with that descriptor's status; no list
            // with only the other one is sent.
            if (status != OK) return status;
            list.Insert(answer);
        }
        answers::success(response);
        response["count"] = static_cast<double>(list.Size());
        response["values"] = list;
        return OK;
    });
}

Status ServerPlugin::getRootApiInfo(const RestParams&, const json::Object&, json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        const std::string requestUri = getHTTPCommand()->getRequestURI();
        utils::formatted_log_t(DEBUG, "ServerPl:getClusters:getRootApiInfo:strIP :  %1% ") %
            getHTTPCommand()->getRemoteadress();
        utils::formatted_log_t(DEBUG, "ServerPl:getClusters:getRootApiInfo:strUriSelf:  %1% ") % requestUri;
        answers::success(response);
        // The value is put together in a local object and assigned once at the end, so no
        // reference into the response is held while it is built.
        json::Object value;
        json::Object& self = value["self"];
        self["type"] = "API-ROOT";
        self["uri"] = requestUri;
        json::Object& properties = value["properties"];
        properties["description"] = "root api";
        properties["revision"] = 1;
        json::Array logins;
        logins.Insert(json::String("PROPRIETARY-TYPE0"));
        properties["loginTypes"] = logins;
        properties["releaseDate"] = "Jul 14 2026";
        json::Object& uris = value["uris"];
        // The route pattern ends in a slash, so the name is added without one: a request for
        // "/1.0/" gives "/1.0/servers".
        uris["systems"] = requestUri + "servers";
        response["value"] = value;
        return OK;
    });
}

Status ServerPlugin::getApiVersions(const RestParams&, const json::Object&, json::Object& response)
{
    json::Array versions;
    getVersions(versions);
    // This answer is the bare list under "value", with no status block beside it, unlike the
    // answers of the other routes.
    response["value"] = versions;
    return OK;
}

Status ServerPlugin::getNICsInformation(const RestParams&, const json::Object&, json::Object& response)
{
    answers::success(response);
    json::Object& value = response["value"];
    json::Object& properties = value["properties"];
    // The operating system's pairs are listed here even when a NAT setting exists, which nicList
    // would prefer. The server id in the address is not read, so the result is the same for each
    // id.
    properties["nics"] = serverhost::addressPairs();
    return OK;
}

Status ServerPlugin::getClientConfiguration(const RestParams& params, const json::Object&, json::Object& response)
{
    const std::string requestUri = getHTTPCommand()->getRequestURI();
    // The id only has to be present. The settings come from this process's preferences and do not
    // depend on which server is named.
    if (pathParameter(params, "{server_id}").empty()) return answers::schemaValidation(response);
    const launcher::Preferences* preferences = launcher::Preferences::get_instance();
    json::Object settings;
    settings["clt_max_element_select_cnt"] = static_cast<double>(preferences->get_CLT_max_element_select_count());
    settings["clt_server_mode"] = static_cast<double>(preferences->get_CLT_server_mode());
    settings["clt_schedule_mode"] = static_cast<double>(preferences->get_CLT_schedule_mode());
    settings["clt_max_resp_time_vd"] = static_cast<double>(preferences->get_CLT_max_resp_time_vd());
    settings["clt_max_resp_time_pd"] = static_cast<double>(preferences->get_CLT_max_resp_time_pd());
    answers::success(response);
    json::Object& value = response["value"];
    json::Object& self = value["self"];
    self["uri"] = requestUri;
    self["type"] = "CLIENTCONFIG";
    value["properties"] = settings;
    // An empty object is written so that a client finds "uris" here as in the other server
    // answers.
    value["uris"] = json::Object();
    return OK;
}

Status ServerPlugin::getClusters(const RestParams& params, const json::Object&, json::Object& response)
{
    // This route and the one for a single cluster share describeCluster and differ only in their
    // log texts.
    return describeCluster(params, response, "ServerPl:getClusters:getCtrlsList:nRetValue:%1% ",
                           "ServerPl:getClusters:getCtrlInfo:nRetValue:%1% ");
}

Status ServerPlugin::getClusterInformation(const RestParams& params, const json::Object&, json::Object& response)
{
    // The cluster id in the address is not compared with anything: the answer describes the first
    // clustered controller found, as the clusters list does.
    return describeCluster(params, response, "ServerPl:getClusterInfo:getCtrlsList:nRetValue:%1% ",
                           "ServerPl:getClusterInfo:getCtrlInfo:nRetValue:%1% ");
}

Status ServerPlugin::describeCluster(const RestParams& params, json::Object& response, const char* listLog,
                                     const char* infoLog)
{
    const std::string requestUri = getHTTPCommand()->getRequestURI();
    answers::success(response);
    const std::string serverId = pathParameter(params, "{server_id}");
    if (serverId.empty()) return answers::invalidUriParameter(response);
    const CommandLayer layer(*this);
    if (!layer.bound() || layer.older == nullptr) return answers::repositoryNotInitialized(response);

    unsigned char info[records::qx_ctrl_info::SIZE] = {};
    const int nodes = firstClusteredController(*layer.older, serverId, sessionText(getHTTPCommand()), requestUri,
                                               response, info, listLog, infoLog);
    // firstClusteredController has already written the failure into the response, so only the HTTP
    // status is added.
    if (nodes < 0) return http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;
    json::Object& value = response["value"];
    // Without a cluster the answer is still a 200, with the link to the servers and no
    // "properties".
    if (nodes > 1) {
        json::Object& properties = value["properties"];
        // The id is read from the same buffer that the search filled, which is valid here because
        // the count is above 1.
        properties["id"] = clusterIdText(info + records::qx_ctrl_info::clusterId.offset);
        json::Object cluster;
        cluster["cluster"] = true;
        json::Object answer;
        const Status status = inprocess::askHealth(*this, uris::controllerPath(serverId, "0"), requestUri, "SYSTEM",
                                                   false, answer, cluster);
        json::Object& health = properties["health"];
        // A health request that fails leaves the state "UNKNOWN"; the id, the topology and the
        // node count are still reported.
        health["state"] = status == OK ? answerMembers::text(answer, {"state"}) : std::string("UNKNOWN");
        properties["topology"] = topologyText(info);
        properties["clusterNodes"] = nodes;
        // The member is written as an empty list, so a client finds an array there and not a
        // missing member.
        properties["controllers"] = json::Array();
    }
    json::Object& uris = value["uris"];
    uris["systems"] = uriPrefix() + "/1.0/servers";
    return OK;
}

// The caller must pass a pointer to at least clusterId.width readable bytes; no terminator is
// looked for.
std::string ServerPlugin::clusterIdText(const unsigned char* id)
{
    static const char DIGITS[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < records::qx_ctrl_info::clusterId.width; ++i) {
        // Bytes of 0xFF are left out wherever they stand, and the others give two digits each,
        // high half first. The bytes 4A FF 07 become "4a07", so the text can be shorter than twice
        // the width.
        if (id[i] == 0xFF) continue;
        text += DIGITS[id[i] >> 4];
        text += DIGITS[id[i] & 0x0F];
    }
    return text;
}

std::string ServerPlugin::topologyText(const unsigned char* info)
{
    // The kind field counts only when the record says that it was given. Without it the topology
    // is "HA"; with it the shared-storage kind is "SSHA" and another kind gives an empty text.
    if (records::get(info, records::qx_ctrl_info::clusterKindGiven) == 0) return "HA";
    return records::get(info, records::qx_ctrl_info::clusterKind) == SHARED_STORAGE_CLUSTER ? "SSHA" : "";
}

Status ServerPlugin::getSystemControllersHealth(const RestParams& params, const json::Object&, json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        const std::string requestUri = getHTTPCommand()->getRequestURI();
        const std::string serverId = pathParameter(params, "{server_id}");
        const std::string session = sessionText(getHTTPCommand());
        if (serverId.empty()) return answers::schemaValidation(response);
        const CommandLayer layer(*this);
        // One of the two tables is enough: a host may have controllers of one generation only, and
        // the missing table's part is skipped below.
        if (!layer.bound() || (layer.older == nullptr && layer.newer == nullptr))
            return answers::repositoryNotInitialized(response);

        bool critical = false, attention = false, optimal = false;
        // Each answer can only raise a flag, so the order in which the controllers answer does not
        // change the result. One "CRITICAL" among several "OPTIMAL" gives "CRITICAL", and a state
        // not named here raises nothing.
        const auto mark = [&](const json::Object& answer) {
            const std::string state = answerMembers::text(answer, {"state"});
            critical = critical || state == "CRITICAL";
            attention = attention || state == "NEED-ATTENTION";
            optimal = optimal || state == "OPTIMAL";
        };
        // The clock starts before the lists are read, so their time counts against the bound too:
        // with a wait of 10 seconds, lists that take 3 leave 7 for the health answers.
        const auto started = std::chrono::steady_clock::now();
        std::vector<inprocess::HealthAsk> asks;
        // This only queues a request. Nothing is sent until both lists have been read, so a list
        // that fails ends the handler before any controller is asked.
        const auto ask = [&](bool gen8, std::uint16_t id, const json::Object* adapterStatus) {
            inprocess::HealthAsk health;
            // Older controllers pass null and send no status along. For a newer one the element is
            // copied into the request, so the caller's object may go out of scope right after the
            // call.
            if (adapterStatus != nullptr) health.more["status"] = (*adapterStatus)["status"];
            // The two generations have separate controller paths, and the same number may occur in
            // both lists. The flag keeps the request on the path of the list that the id came
            // from.
            health.controllerPath = gen8 ? uris::gen8ControllerPath(serverId, std::to_string(id))
                                         : uris::controllerPath(serverId, std::to_string(id));
            asks.push_back(std::move(health));
        };

        // A list that cannot be read is the server's failure, not a gone
        // session: 500 with the command layer's report.
        if (layer.older != nullptr) {
            std::uint16_t ids[MAX_CONTROLLERS] = {};
            std::uint8_t count = 0;
            const int listed = layer.older->getControllersList(ids, &count, serverId.c_str(), session.c_str());
            if (listed != 0)
                return olderCommandFailed(response, *layer.older, listed, requestUri,
                                          "ServerPl:getSystemHealth:getCtrlsList:nRetValue:%1% ");
            for (int i = 0; i < count && i < MAX_CONTROLLERS; ++i) ask(false, ids[i], nullptr);
        }
        if (layer.newer != nullptr) {
            // The newer list call fills two buffers: the raw list record, from which the adapter
            // states are read, and the plain array of ids.
            unsigned char list[records::vx8_ctrl_list::MAX_COPY] = {};
            std::uint16_t ids[MAX_CONTROLLERS] = {};
            std::uint8_t count = 0;
            const int listed = layer.newer->getGen8ControllersList(list, ids, &count);
            if (listed != 0) {
                utils::formatted_log_t(ERROR,
                                       "ServerPl:getSystemControllersHealth:getGen8ControllersList:nRetValue:%1% ") %
                    listed;
                // The Gen8 error text holds no product code (it reads as 0,
                // which is success's): the failure report carries the slot's.
                _COMMAND_HELPER_8_PARAMETERS block;
                // The list call has no parameter block of its own while the failure report takes
                // one. It is zeroed so that no indeterminate bytes are read and the returned
                // status describes the failure.
                std::memset(&block, 0, sizeof block);
                const ErrorHandler::Report report = ErrorHandler::failureReport(&block, listed);
                answers::setStatus(response, report.code, report.text);
                return http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;
            }
            for (int i = 0; i < count && i < MAX_CONTROLLERS; ++i) {
                // The entries follow the header at a fixed size, so entry 2 begins two entry sizes
                // after it. The state found there is sent with ids[i], which relies on both
                // buffers listing the controllers in the same order.
                const unsigned char* entry =
                    list + records::vx8_ctrl_list::HEADER_SIZE + records::vx8_ctrl_list::ENTRY_SIZE * i;
                const std::uint8_t state =
                    static_cast<std::uint8_t>(records::get(entry, records::vx8_ctrl_list::entry::state));
                json::Object adapter;
                // The ready state 3 is sent as 0, and another state keeps its number: 5 stays 5.
                adapter["status"] = state == ADAPTER_STATE_READY ? 0 : static_cast<int>(state);
                ask(true, ids[i], &adapter);
            }
        }

        // The controllers answer side by side, and a slow one is taken as
        // it last answered once the bound has passed.
        const std::chrono::seconds bound(launcher::Preferences::get_instance()->get_controller_answer_wait());
        // A controller whose answer is not a 200 with an object is passed over. It neither fails
        // the route nor lowers the state, which then rests on the controllers that did answer.
        for (const inprocess::Taken& health :
             inprocess::askHealthWithin(*this, asks, requestUri, "CONTROLLER", true, HEALTH_TASKS, started + bound,
                                        "ServerPl:getSystemControllersHealth"))
            if (health.status == OK && health.value.type() == json::Type::Object)
                mark(static_cast<const json::Object&>(health.value));

        answers::success(response);
        // No controller with a known state is not the caller's fault: the
        // answer says the state is not known.
        response["state"] = critical ? "CRITICAL" : attention ? "NEED-ATTENTION" : optimal ? "OPTIMAL" : "UNKNOWN";
        return OK;
    });
}

Status ServerPlugin::refuseDownload(json::Object& response, Status status) const
{
    // A download answer without a file carries its text body, not the JSON
    // one; the refusal's status goes there so that the client sees it.
    std::ostringstream text;
    // The callers pass the status as the result of an answers call on this same response. That
    // call has run before the function is entered, so the refusal is already in the response when
    // it is turned into text.
    json::Writer::Write(response, text);
    getHTTPCommand()->setResponseBody(text.str());
    return status;
}

Status ServerPlugin::download(const RestParams& params, const json::Object&, json::Object& response)
{
    const std::string id = pathParameter(params, "{download_id}");
    // This refusal, like the later ones, goes through refuseDownload, because a plain return would
    // send the client a body without the reason.
    if (id.empty()) return refuseDownload(response, answers::schemaValidation(response));
    // The run the address names, when it names one: that run's file or none.
    std::string run;
    getHTTPCommand()->getQueryValue(downloads::RUN_QUERY, run);
    std::string path;
    const downloads::Taken taken = downloads::fetch(id, run, path);
    // Another access level's run is not this session's to fetch, nor to
    // use up: it stays for its own.
    if (taken == downloads::Taken::NOT_ALLOWED)
        return refuseDownload(response, answers::insufficientPermission(response));
    if (taken != downloads::Taken::SERVED) {
        // Only a plain file name is logged with the report folder in front. Another id is logged
        // as it came, since joined to the folder it would suggest a path that was not looked up.
        utils::formatted_log_t(ERROR, "ServerPl:File not found:%1% ") %
            (downloads::isPlainName(id) ? downloads::reportFolder() + id : id);
        // A file served already is gone as one never made is: one answer
        // for both, which says so.
        return refuseDownload(response, answers::downloadNotOffered(response));
    }
    utils::formatted_log_t(DEBUG, "ServerPl:File found:%1% ") % path;
    // The handler does not read the file: it passes the path on in the header and leaves the
    // response object empty.
    getHTTPCommand()->setResponseHeader("Location", path);
    return http::HTTPCommand::HTTP_SUCCESS_OK;
}

}  // namespace plugins
