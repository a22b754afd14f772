#pragma once
// Plugins of the tests' own, registered with the process's plugin manager:
// a plugin whose handler counts its calls by row, and an authentication
// proxy (plugin type 1) that runs the real request check.

#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "libfcgicmd/RestApi.h"
#include "libwebplugins/core/AuthenticationPlugin.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/framework/BasePluginProxy.h"
#include "libwebplugins/framework/PluginManager.h"
#include "libwebplugins/framework/PluginRoutes.h"

namespace testplugins {

// Which handler ran, how often; handlers write their name into the answer.
class Calls {
public:
    static void record(const std::string& name)
    {
        std::lock_guard<std::mutex> lock(mutex());
        ++counts()[name];
    }
    static int of(const std::string& name)
    {
        std::lock_guard<std::mutex> lock(mutex());
        return counts()[name];
    }
    static void clear()
    {
        std::lock_guard<std::mutex> lock(mutex());
        counts().clear();
    }

private:
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static std::map<std::string, int>& counts()
    {
        static std::map<std::string, int> c;
        return c;
    }
};

typedef http::HTTPCommand::HTTPStatus_ Status;

struct Route {
    http::RestApi::RestVerb_ verb;
    const char* path;
    plugins::RouteFacts facts;
    const char* handler;
};

// Every route of a counting plugin is served by count(), which answers 200
// with {"handler": the row's name} and the path values; the row named
// "throws" throws instead.
class CountingPlugin : public plugins::BasePlugin {
public:
    using plugins::BasePlugin::BasePlugin;

    Status count(const plugins::RestParams& params, const json::Object&, json::Object& response)
    {
        const std::string name =
            static_cast<const plugins::PluginProxy<CountingPlugin>*>(m_Proxy)->handlerName(*m_Command->getRestApi());
        Calls::record(name);
        if (name == "throws") throw std::runtime_error("handler failed");
        response["handler"] = name;
        for (const auto& param : params) response[param.first] = param.second;
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    }
};

// A proxy whose rows are Derived::routes(), each served by count().
template <typename Derived>
class CountingProxy : public plugins::PluginProxy<CountingPlugin> {
public:
    explicit CountingProxy(const launcher::PluginManager* manager)
        : plugins::PluginProxy<CountingPlugin>(manager, rows().data(), rows().size())
    {
    }

private:
    static const std::vector<plugins::Route<CountingPlugin>>& rows()
    {
        static const std::vector<plugins::Route<CountingPlugin>> table = [] {
            std::vector<plugins::Route<CountingPlugin>> built;
            for (const Route& route : Derived::routes())
                built.emplace_back(route.verb, route.path, route.facts, &CountingPlugin::count, route.handler);
            return built;
        }();
        return table;
    }
};

// The request check of the system, behind a proxy with one route of its own.
class CheckAuthenticationProxy : public plugins::AuthenticationPluginProxy {
public:
    explicit CheckAuthenticationProxy(const launcher::PluginManager* manager)
        : plugins::AuthenticationPluginProxy(manager)
    {
        addRestApi(http::RestApi(http::RestApi::GET, "/1.0/test-authentication-probe", false),
                   plugins::RouteFacts::NONE);
    }
};

}  // namespace testplugins
