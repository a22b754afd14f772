// The server plugin's route table and its report download.

#include "libwebplugins/storage/ServerPlugin.h"

#include <sstream>

#include "libsysbase/Logger.h"
#include "libwebplugins/Answers.h"
#include "libwebplugins/ControllerRequest.h"
#include "libwebplugins/ReportDownloads.h"

namespace plugins {

using namespace plugins::routes;

namespace {

typedef ServerPlugin::Status Status;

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
     PLUGIN_HANDLER(ServerPlugin, postServerReport)},
    {GET, "/1.0/servers/{server_id}/health", SESSION, PLUGIN_HANDLER(ServerPlugin, getSystemControllersHealth)},
    {GET, "/1.0/servers/{server_id}/download/{download_id}", SESSION, PLUGIN_HANDLER(ServerPlugin, download)},
    {GET, "/1.0/servers/{server_id}/clientconfig", NO_SESSION, PLUGIN_HANDLER(ServerPlugin, getClientConfiguration)},
};

}  // namespace

ServerPlugin::ServerPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy) : BasePlugin(command, proxy)
{
    utils::formatted_log_t(EVERYTHING, "ServerPlugin");
}

ServerPlugin::~ServerPlugin() { utils::formatted_log_t(FUNCTION_ENTRY, "~ServerPlugin"); }

ServerPluginProxy::ServerPluginProxy(const launcher::PluginManager* manager) : PluginProxy(manager, SERVER_ROUTES) {}

PENDING_ROUTE_HANDLER(ServerPlugin, getServerInformation)
PENDING_ROUTE_HANDLER(ServerPlugin, getServerDetailedInformation)
PENDING_ROUTE_HANDLER(ServerPlugin, getOperations)
PENDING_ROUTE_HANDLER(ServerPlugin, getRootApiInfo)
PENDING_ROUTE_HANDLER(ServerPlugin, getClusters)
PENDING_ROUTE_HANDLER(ServerPlugin, getClusterInformation)
PENDING_ROUTE_HANDLER(ServerPlugin, getApiVersions)
PENDING_ROUTE_HANDLER(ServerPlugin, getNICsInformation)
PENDING_ROUTE_HANDLER(ServerPlugin, getThisServerInfo)
PENDING_ROUTE_HANDLER(ServerPlugin, getServerReportInfo)
PENDING_ROUTE_HANDLER(ServerPlugin, postServerReport)
PENDING_ROUTE_HANDLER(ServerPlugin, getSystemControllersHealth)
PENDING_ROUTE_HANDLER(ServerPlugin, getClientConfiguration)

Status ServerPlugin::refuseDownload(json::Object& response) const
{
    const Status status = answers::schemaValidation(response);
    // A download answer without a file carries its text body, not the JSON
    // one; the refusal's status goes there so that the client sees it.
    std::ostringstream text;
    json::Writer::Write(response, text);
    getHTTPCommand()->setResponseBody(text.str());
    return status;
}

Status ServerPlugin::download(const RestParams& params, const json::Object&, json::Object& response)
{
    const std::string id = pathParameter(params, "{download_id}");
    if (id.empty()) return refuseDownload(response);
    std::string path;
    if (!downloads::take(id, path)) {
        utils::formatted_log_t(ERROR, "ServerPl:File not found:%1% ") %
            (downloads::isPlainName(id) ? downloads::reportFolder() + id : id);
        return refuseDownload(response);
    }
    utils::formatted_log_t(DEBUG, "ServerPl:File found:%1% ") % path;
    getHTTPCommand()->setResponseHeader("Location", path);
    return http::HTTPCommand::HTTP_SUCCESS_OK;
}

}  // namespace plugins
