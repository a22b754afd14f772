#pragma once
// The server's log level, read and set at run time by a logged-in client.

#include "libsysbase/Json.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/framework/PluginRoutes.h"

namespace plugins {

class ServerInternalPlugin : public BasePlugin {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;

    ServerInternalPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy);
    ~ServerInternalPlugin() override;

    Status getLogLevel(const RestParams& params, const json::Object& request, json::Object& response);
    // A level the logging takes (any integer up to 126, or 255) becomes
    // both the reported level and the filter of the lines the log gets.
    Status setLogLevel(const RestParams& params, const json::Object& request, json::Object& response);
};

class ServerInternalPluginProxy : public PluginProxy<ServerInternalPlugin> {
public:
    explicit ServerInternalPluginProxy(const launcher::PluginManager* manager);
};

}  // namespace plugins
