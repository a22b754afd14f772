#pragma once
// The per-plugin proxy: lists the plugin's routes (route i is served by
// handler i), makes one plugin object per request and takes part in
// start-up and shutdown. The plugin manager owns every registered proxy;
// one proxy object is shared by all requests of its route, so create() must
// be callable from any number of threads and a proxy keeps no per-request
// state.

#include <string>
#include <vector>

#include "libfcgicmd/RestApi.h"

namespace http {
class HTTPCommand;
}
namespace launcher {
class PluginManager;
class Preferences;
}

namespace plugins {

class BasePlugin;

// A proxy's load order is the id of the library it belongs to: proxies are
// started in ascending and shut down in descending order.
enum PluginLoadOrder_ : int {
    REPOSITORY_LOAD_ORDER = 100,
    CACHE_INIT_LOAD_ORDER = 200,
    DISCOVERY_LOAD_ORDER = 300,
    MONITOR_LOAD_ORDER = 400,
    GATEWAY_LOAD_ORDER = 500,
    WEB_PLUGINS_LOAD_ORDER = 600
};

class BasePluginProxy {
public:
    explicit BasePluginProxy(const launcher::PluginManager* manager);

    virtual BasePlugin* create(http::HTTPCommand* command) const = 0;
    // The proxy's class name without its namespace and without "Proxy".
    virtual std::string getPluginName() const;
    virtual int getPluginType() const;
    virtual std::string getPluginVersion() const;
    virtual std::string getRequiredPluginManagerVersion() const;
    virtual int getPluginID() const;
    virtual PluginLoadOrder_ getPluginLoadOrder() const;
    virtual void startup(launcher::Preferences* preferences,
                         const launcher::PluginManager* manager);
    virtual void shutdown();
    virtual ~BasePluginProxy();

    BasePluginProxy(const BasePluginProxy&) = delete;
    BasePluginProxy& operator=(const BasePluginProxy&) = delete;

    const std::vector<http::RestApi>& getRestApis() const { return m_RestApis; }
    const launcher::PluginManager* getPluginManager() const { return m_PluginManager; }
    void setPluginManager(const launcher::PluginManager* manager) { m_PluginManager = manager; }

protected:
    void addRestApi(const http::RestApi& route) { m_RestApis.push_back(route); }

    const launcher::PluginManager* m_PluginManager;
    std::vector<http::RestApi> m_RestApis;
};

}  // namespace plugins
