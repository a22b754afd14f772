#pragma once
// The routes of the host server as a whole: its information, the API root
// and versions, its operations, clusters, the health of all controllers,
// server reports and their download, network addresses and the settings
// the web client reads at start.

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "libsysbase/Json.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/framework/PluginRoutes.h"
#include "libwebplugins/kit/ArchiveRun.h"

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

    // The API versions the server speaks.
    static void getVersions(json::Array& versions);
    // The server JSON of a server known only by its id: self type "SYSTEM"
    // when system is set, else "SYSTEMDETAIL".
    static void formDummyServerJson(json::Object& out, std::string serverId, bool system);
    // The cluster identifier without its 0xFF bytes, two hex digits a byte.
    static std::string clusterIdText(const unsigned char* id);
    // The cluster's kind from a controller information record.
    static std::string topologyText(const unsigned char* info);

    // Adds the server's own logs and the command libraries' debug files to
    // the run's archive, in its backup folder; each member's name is added
    // to members once.
    void backupCurrentLogs(downloads::ArchiveRun& packing, std::vector<std::string>& members);
    // Writes the report as a file of the report folder and offers it for
    // download; size is the file's length and run its offer's run token.
    // False (size 0) when it was not written.
    bool writeServerDiag(const json::Object& report, const std::string& name, unsigned int& size, std::string& run);

private:
    // The log and dump reports of one controller (its path without the
    // prefix), each report file taken from its offer into the run's
    // archive (under packingLock: controllers are collected side by side)
    // and its name added to files.
    void collectControllerReports(const std::string& controllerPath, const std::string& serverId, bool tty, bool event,
                                  bool dequeue, bool pl, downloads::ArchiveRun& packing, std::mutex& packingLock,
                                  std::vector<std::string>& files);
    // A corpus route's index and the files it lists, added to the run's
    // archive and their names to files.
    void collectCorpus(const std::string& path, const char* tree, const std::string& serverId,
                       downloads::ArchiveRun& packing, std::vector<std::string>& files);
    // The archive of those of files that have a report file's suffix,
    // offered under name (run its offer's run token); false when it could
    // not be written.
    bool writeArchive(downloads::ArchiveRun& packing, const std::vector<std::string>& files, const std::string& name,
                      long long& size, std::string& run);
    // The refusal written into response, status its HTTP status.
    Status refuseDownload(json::Object& response, Status status) const;
    // The server health route's "state" for the server, "UNKNOWN" when it
    // does not answer 200.
    std::string healthState(const std::string& serverId, const char* logText) const;
    Status describeCluster(const RestParams& params, json::Object& response, const char* listLog,
                           const char* infoLog);
};

class ServerPluginProxy : public PluginProxy<ServerPlugin> {
public:
    explicit ServerPluginProxy(const launcher::PluginManager* manager);
};

}  // namespace plugins
