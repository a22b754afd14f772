#pragma once
// The per-plugin proxy: lists the plugin's routes with their facts, serves
// a request with the handler bound to its route, makes one plugin object
// per request and takes part in start-up and shutdown. Plugins derive
// their proxy from plugins::PluginProxy (PluginRoutes.h), which fills all
// of this from the plugin's route table. The plugin manager owns every registered proxy;
// one proxy object is shared by all requests of its route, so create() must
// be callable from any number of threads and a proxy keeps no per-request
// state.

#include <memory>
#include <string>
#include <vector>

#include "libfcgicmd/HTTPCommand.h"
#include "libfcgicmd/RestApi.h"
#include "libsysbase/Json.h"

namespace http {
class HTTPCommand;
}
namespace launcher {
class PluginManager;
class Preferences;
}  // namespace launcher

namespace plugins {

class BasePlugin;
class BasePluginProxy;

// What a route's row says besides verb, path and handler.
enum class RouteFacts : unsigned {
    NONE = 0,
    SESSION = 1,       // needs a logged-in session
    IN_PROCESS = 2,    // only the server's own internal requests reach it
    ANY_LEVEL = 4,     // writes pass at every access level
    KEPT = 8,          // a GET whose good answer is kept and replayed (KeptListAnswers.h)
    FULL_ACCESS = 16,  // a report whose writes need full access, as without ANY_LEVEL
};

constexpr RouteFacts operator|(RouteFacts a, RouteFacts b)
{
    return static_cast<RouteFacts>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}

constexpr bool hasFact(RouteFacts facts, RouteFacts fact)
{
    return (static_cast<unsigned>(facts) & static_cast<unsigned>(fact)) != 0;
}

// A proxy's routes with their facts, in the order it listed them. The
// plugin manager keeps a proxy object per route, so every proxy of one
// route table shares one list instead of holding a copy of its own.
struct ProxyRoutes {
    std::vector<http::RestApi> apis;
    std::vector<RouteFacts> facts;
};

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

// The dispatcher's match for the request it is handing to a plugin on this
// thread: the plugin's proxy serves that row without matching the request
// against its own routes a second time. Each dispatch puts back what was
// there before, so an in-process request inside a handler leaves its
// caller's record as it was.
// The command is the request being served, whose session the answer is
// for (null outside a dispatch).
struct DispatchedRoute {
    const http::RestApi* request = nullptr;
    const BasePluginProxy* proxy = nullptr;
    std::size_t row = static_cast<std::size_t>(-1);
    const http::HTTPCommand* command = nullptr;
};
DispatchedRoute& dispatchedRoute();

class DispatchedRouteScope {
public:
    DispatchedRouteScope(const http::RestApi* request, const BasePluginProxy* proxy, std::size_t row,
                         const http::HTTPCommand* command = nullptr)
        : m_Previous(dispatchedRoute())
    {
        DispatchedRoute& now = dispatchedRoute();
        now.request = request;
        now.proxy = proxy;
        now.row = row;
        now.command = command;
    }
    ~DispatchedRouteScope() { dispatchedRoute() = m_Previous; }
    DispatchedRouteScope(const DispatchedRouteScope&) = delete;
    DispatchedRouteScope& operator=(const DispatchedRouteScope&) = delete;

private:
    DispatchedRoute m_Previous;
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
    virtual void startup(launcher::Preferences* preferences, const launcher::PluginManager* manager);
    virtual void shutdown();
    virtual ~BasePluginProxy();

    BasePluginProxy(const BasePluginProxy&) = delete;
    BasePluginProxy& operator=(const BasePluginProxy&) = delete;

    // Runs the handler bound to the request's route on the plugin object;
    // 404 when none is bound.
    virtual http::HTTPCommand::HTTPStatus_ serve(BasePlugin& plugin, const http::RestApi& request,
                                                 const json::Object& body, json::Object& response) const;

    const std::vector<http::RestApi>& getRestApis() const { return m_Routes->apis; }
    // The facts of one of the proxy's own patterns; none for another.
    RouteFacts getRouteFacts(const http::RestApi& pattern) const;
    // The position of the first route of the pattern's shape, as the
    // proxy listed them, or NO_ROW.
    static constexpr std::size_t NO_ROW = static_cast<std::size_t>(-1);
    std::size_t getRouteRow(const http::RestApi& pattern) const;
    const launcher::PluginManager* getPluginManager() const { return m_PluginManager; }
    void setPluginManager(const launcher::PluginManager* manager) { m_PluginManager = manager; }

protected:
    // Appends a route to this proxy's list alone: a list shared with other
    // proxies is copied first.
    void addRestApi(const http::RestApi& route, RouteFacts facts);
    // Takes a list that other proxies of the same routes share; it is not
    // changed afterwards.
    void shareRoutes(std::shared_ptr<const ProxyRoutes> routes);

    const launcher::PluginManager* m_PluginManager;

private:
    std::shared_ptr<const ProxyRoutes> m_Routes;
    std::shared_ptr<ProxyRoutes> m_OwnRoutes;  // m_Routes when the list is this proxy's own
};

}  // namespace plugins
