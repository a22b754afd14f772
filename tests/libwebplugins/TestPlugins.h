#pragma once
// Plugins of the tests' own, registered with the process's plugin manager:
// a plugin whose handlers count their calls, and an authentication proxy
// (plugin type 1) that runs the real request check.

#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "libfcgicmd/RestApi.h"
#include "libwebplugins/AuthenticationPlugin.h"
#include "libwebplugins/BasePlugin.h"
#include "libwebplugins/BasePluginProxy.h"
#include "libwebplugins/PluginManager.h"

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

// A plugin of N routes whose handler i answers 200 with {"handler": names[i]}.
// Subclasses give the routes and names.
class CountingPlugin : public plugins::BasePlugin {
public:
    CountingPlugin(http::HTTPCommand* command, const plugins::BasePluginProxy* proxy,
                   const std::vector<std::string>& names)
        : plugins::BasePlugin(command, proxy)
    {
        for (unsigned int i = 0; i < names.size(); ++i) {
            const std::string name = names[i];
            if (name.empty()) continue;  // left unbound on purpose
            addPluginApi(i, [name](const plugins::RestParams& params, const json::Object&,
                                   json::Object& response) -> Status {
                Calls::record(name);
                if (name == "throws") throw std::runtime_error("handler failed");
                response["handler"] = name;
                for (const auto& param : params) response[param.first] = param.second;
                return http::HTTPCommand::HTTP_SUCCESS_OK;
            });
        }
    }
};

struct Route {
    http::RestApi::RestVerb_ verb;
    const char* path;
    bool authenticated;
    const char* handler;  // "" leaves the route without a handler
};

template <typename Derived>
class CountingProxy : public plugins::BasePluginProxy {
public:
    explicit CountingProxy(const launcher::PluginManager* manager)
        : plugins::BasePluginProxy(manager)
    {
        for (const Route& route : Derived::routes())
            addRestApi(http::RestApi(route.verb, route.path, route.authenticated));
    }
    plugins::BasePlugin* create(http::HTTPCommand* command) const override
    {
        std::vector<std::string> names;
        for (const Route& route : Derived::routes()) names.push_back(route.handler);
        return new CountingPlugin(command, this, names);
    }
};

// The request check of the system, behind a proxy with one route of its own.
class CheckAuthenticationProxy : public plugins::AuthenticationPluginProxy {
public:
    explicit CheckAuthenticationProxy(const launcher::PluginManager* manager)
        : plugins::AuthenticationPluginProxy(manager)
    {
        addRestApi(http::RestApi(http::RestApi::GET, "/1.0/test-authentication-probe", false));
    }
};

}  // namespace testplugins
