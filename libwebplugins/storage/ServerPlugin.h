#pragma once
// The routes of the host server as a whole: its information, the API root
// and versions, its operations, clusters, the health of all controllers,
// server reports and their download, network addresses and the settings
// the web client reads at start. Of their handlers only the report
// download is built; the others answer 404 until their work is done.

#include <string>

#include "libsysbase/Json.h"
#include "libwebplugins/BasePlugin.h"
#include "libwebplugins/PluginRoutes.h"

namespace plugins {

class ServerPlugin : public BasePlugin {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;

    ServerPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy);
    ~ServerPlugin() override;

    Status getServerInformation(const RestParams& params, const json::Object& request, json::Object& response);
    Status getServerDetailedInformation(const RestParams& params, const json::Object& request, json::Object& response);
    Status getOperations(const RestParams& params, const json::Object& request, json::Object& response);
    Status getRootApiInfo(const RestParams& params, const json::Object& request, json::Object& response);
    Status getClusters(const RestParams& params, const json::Object& request, json::Object& response);
    Status getClusterInformation(const RestParams& params, const json::Object& request, json::Object& response);
    Status getApiVersions(const RestParams& params, const json::Object& request, json::Object& response);
    Status getNICsInformation(const RestParams& params, const json::Object& request, json::Object& response);
    Status getThisServerInfo(const RestParams& params, const json::Object& request, json::Object& response);
    Status getServerReportInfo(const RestParams& params, const json::Object& request, json::Object& response);
    Status postServerReport(const RestParams& params, const json::Object& request, json::Object& response);
    Status getSystemControllersHealth(const RestParams& params, const json::Object& request, json::Object& response);
    // Hands a report file to the client: only a file the server offered
    // (see ReportDownloads.h), once.
    Status download(const RestParams& params, const json::Object& request, json::Object& response);
    Status getClientConfiguration(const RestParams& params, const json::Object& request, json::Object& response);

private:
    Status refuseDownload(json::Object& response) const;
};

class ServerPluginProxy : public PluginProxy<ServerPlugin> {
public:
    explicit ServerPluginProxy(const launcher::PluginManager* manager);
};

}  // namespace plugins
