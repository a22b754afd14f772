#pragma once
// The dashboard summary of the host in one call: the host's operating
// system and links, and a compact entry for every controller, sorted by
// its health into critical, need-attention and optimal.

#include <cstdint>
#include <string>

#include "libctlstore/CommandHelper.h"
#include "libsysbase/Json.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/framework/PluginRoutes.h"

namespace plugins {

class ServerSummaryPlugin : public BasePlugin {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;

    ServerSummaryPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy);
    ~ServerSummaryPlugin() override;

    Status getServerSummary(const RestParams& params, const json::Object& request, json::Object& response);

    // The section builders: each writes into out, and leaves it as it was
    // when its source does not answer.
    // "osName" and "uri"."self" of the server's own JSON.
    void getServerInformation(json::Object& out, const std::string& serverId) const;
    // "controllers": the controller list's "values".
    void getControllersInformation(json::Object& out, const std::string& serverId) const;
    // "alarm": the older controller's alarm.
    void getAlarmInformation(json::Object& out, std::uint32_t controllerId, const std::string& serverId) const;
    // "alertConfiguration": the alert test's descriptor.
    void getAlertInformation(json::Object& out, const std::string& serverId) const;
    // "driveGroupCount" (one group per first-span array of the logical
    // drives) and "uri", from the older controller's configuration.
    void getDriveGroupInformation(json::Object& out, _COMMAND_HELPER_INFO& table, std::uint32_t controllerId,
                                  const std::string& serverId, const std::string& session) const;
};

class ServerSummaryPluginProxy : public PluginProxy<ServerSummaryPlugin> {
public:
    explicit ServerSummaryPluginProxy(const launcher::PluginManager* manager);
};

}  // namespace plugins
