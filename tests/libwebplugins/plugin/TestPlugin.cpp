// A plugin library as the plugin manager finds it in the plugin folder:
// the two exports, one proxy of the cache warm-up's load order with one
// route, registered by a static registration object while the library
// loads. Its start-up and shutdown write log lines that the tests look for.

#include <map>

#include "libfcgicmd/RestApi.h"
#include "libsysbase/Logger.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/framework/BasePluginProxy.h"
#include "libwebplugins/framework/PluginRegistration.h"
#include "libwebplugins/framework/PluginRoutes.h"

namespace plugins {

class PingPlugin : public BasePlugin {
public:
    using BasePlugin::BasePlugin;

    http::HTTPCommand::HTTPStatus_ getPing(const RestParams&, const json::Object&, json::Object& response)
    {
        response["pong"] = true;
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    }
};

const Route<PingPlugin> PING_ROUTES[] = {
    {routes::GET, "/1.0/testplugin/ping", routes::NO_SESSION, PLUGIN_HANDLER(PingPlugin, getPing)},
};

class PingPluginProxy : public PluginProxy<PingPlugin> {
public:
    explicit PingPluginProxy(const launcher::PluginManager* manager) : PluginProxy(manager, PING_ROUTES) {}
    PluginLoadOrder_ getPluginLoadOrder() const override { return CACHE_INIT_LOAD_ORDER; }
    void startup(launcher::Preferences* preferences, const launcher::PluginManager* manager) override
    {
        BasePluginProxy::startup(preferences, manager);
        utils::formatted_log_t(INFO, "PingPlugin:startup - started");
    }
    void shutdown() override { utils::formatted_log_t(INFO, "PingPlugin:shutdown - stopped"); }
};

static PluginRegistration<PingPluginProxy> registration;

}  // namespace plugins

extern "C" unsigned int getID() { return plugins::CACHE_INIT_LOAD_ORDER; }

extern "C" std::map<http::RestApi, plugins::BasePluginProxy*> getRegisteredRestApis()
{
    return *plugins::BasePlugin::getRegisteredRestApis();
}
