#pragma once
// The registry of the plugin framework: plugin libraries by id, the route
// registry (which proxy serves which route), the dispatcher, the special
// sessions of the system's own internal requests and the gateway manager.
//
// The registry, the proxy map and the library map change only while the
// web server starts or stops, with no request in flight (and while
// libwebplugins itself loads); request threads read them without a lock.

#include <map>
#include <set>
#include <string>

#include "libfcgicmd/HTTPCommand.h"
#include "libfcgicmd/RestApi.h"
#include "libfcgicmd/RouteTable.h"
#include "libfcgicmd/SessionID.h"

namespace plugins {
class AuthenticationPluginProxy;
class BasePluginProxy;
class RestApiStatistics;
}  // namespace plugins

namespace launcher {

class GatewayManager;

class PluginManager {
public:
    typedef http::RouteTable<plugins::RestApiStatistics*> RouteRegistry;

    static PluginManager* get_instance();
    virtual ~PluginManager();

    PluginManager(const PluginManager&) = delete;
    PluginManager& operator=(const PluginManager&) = delete;

    const std::string& getVersion() const;
    const RouteRegistry& getApiList() const;

    // Loads the plugin libraries, builds the proxy map, creates the special
    // sessions and starts the proxies by ascending library id.
    void startup();
    // Shuts every proxy down once, by descending load order, then releases
    // proxies, routes and library handles.
    void shutdown();

    void loadPlugins();
    void loadPlugin(std::string& fileName, std::string& pluginPath);
    void getPluginList(std::set<std::string>& names, std::string& pluginPath);
    bool addLibPtrToList(unsigned int id, void* handle);
    void* getLibPtr(unsigned int id) const;
    GatewayManager* getGatewayManagerInstance();

    // True when the proxy now serves the route; false when refused, and the
    // caller then deletes the proxy.
    bool registerPluginProxys(const http::RestApi& route, plugins::BasePluginProxy* proxy);
    void addPluginProxys(const http::RestApi& route, plugins::BasePluginProxy* proxy);

    void createProxyMap();
    void pluginStartup();
    void pluginShutdown();
    void unloadPlugins();

    void createSpecialSession();
    void deleteSpecialSession();
    http::SessionID getSpecialSessionID() const;
    http::SessionID getSpecialSessionID2() const;
    // A new request-less command carrying the "monitor" session's cookie;
    // the caller owns it.
    http::HTTPCommand* getDummyHTTPCommand() const;
    plugins::AuthenticationPluginProxy* getAuthenticationPluginProxy() const;

    // 200 when the route's handler ran (and set the answer itself); any
    // other status is a refusal without a body.
    http::HTTPCommand::HTTPStatus_ execute(http::HTTPCommand* command) const;
    http::HTTPCommand::HTTPStatus_ authenticate(http::HTTPCommand* command) const;

    void displayPluginMatrix() const;

    const std::map<std::string, plugins::BasePluginProxy*>& getProxyMap() const { return m_ProxyMap; }

private:
    PluginManager();
    static http::SessionID& m_specialSessionID();
    static http::SessionID& m_specialSessionID2();

    std::string m_Version;
    bool m_StatisticsMode;
    GatewayManager* m_GatewayManager;
    plugins::AuthenticationPluginProxy* m_AuthenticationProxy;
    RouteRegistry m_Registry;
    std::map<std::string, plugins::BasePluginProxy*> m_ProxyMap;
    std::map<unsigned int, void*> m_Libraries;
};

}  // namespace launcher
