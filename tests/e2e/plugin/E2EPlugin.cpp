// A plugin library for the end-to-end tests, loaded by the plugin manager
// from the test home's plugin folder like any other. Its routes echo their
// path parameters, count the writes that reached a handler, and hand out
// sessions of a chosen access level; a second plugin offers one of the
// first plugin's routes again, which the manager must refuse.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <map>

#include "libfcgicmd/RestApi.h"
#include "libfcgicmd/SessionCookie.h"
#include "libsysbase/Json.h"
#include "libwebplugins/BasePlugin.h"
#include "libwebplugins/BasePluginProxy.h"
#include "libwebplugins/PluginRegistration.h"
#include "libwebplugins/SessionManager.h"

namespace plugins {

namespace {

typedef http::HTTPCommand::HTTPStatus_ Status;

std::atomic<int>& writes()
{
    static std::atomic<int> count{0};
    return count;
}

std::string param(const RestParams& params, const char* name)
{
    auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
}

}  // namespace

class E2EPlugin : public BasePlugin {
public:
    E2EPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy) : BasePlugin(command, proxy)
    {
        addPluginApi(0, bind(this, &E2EPlugin::getPing));
        addPluginApi(1, bind(this, &E2EPlugin::getItem));
        addPluginApi(2, bind(this, &E2EPlugin::postItem));
        addPluginApi(3, bind(this, &E2EPlugin::getItem));
        addPluginApi(4, bind(this, &E2EPlugin::getWrites));
        addPluginApi(5, bind(this, &E2EPlugin::postSession));
        addPluginApi(6, bind(this, &E2EPlugin::putSlow));
    }

    Status getPing(const RestParams&, const json::Object&, json::Object& response)
    {
        response["pong"] = true;
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    }

    Status getItem(const RestParams& params, const json::Object&, json::Object& response)
    {
        response["server"] = param(params, "{server_id}");
        response["item"] = param(params, "{item_id}");
        response["part"] = param(params, "{part_id}");
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    }

    Status postItem(const RestParams& params, const json::Object&, json::Object& response)
    {
        ++writes();
        response["written"] = param(params, "{item_id}");
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    }

    Status getWrites(const RestParams&, const json::Object&, json::Object& response)
    {
        response["writes"] = writes().load();
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    }

    // Takes as long as the body's "ms" (at most 5 s), so that requests can
    // be in flight when the server is told to stop.
    Status putSlow(const RestParams& params, const json::Object& request, json::Object& response)
    {
        const json::Number& ms = request["ms"];
        const int wait = std::min(5000, std::max(0, static_cast<int>(ms.Value())));
        std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        response["slept"] = param(params, "{item_id}");
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    }

    // Stands in for a login: a session of the asked level for server "0".
    Status postSession(const RestParams&, const json::Object& request, json::Object& response)
    {
        const json::Number& level = request["accessLevel"];
        std::string authType = "HOST";
        const std::string id = launcher::SessionManager::get_instance()->createExternalSession(
            "e2e", "e2e", static_cast<utils::System::AccessLevel_>(static_cast<int>(level.Value())),
            authType, "0");
        m_Command->addResponseCookie(http::SessionCookie::create(http::SessionID(id), "/"));
        response["session"] = id;
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    }
};

class E2EPluginProxy : public BasePluginProxy {
public:
    explicit E2EPluginProxy(const launcher::PluginManager* manager) : BasePluginProxy(manager)
    {
        addRestApi(http::RestApi(http::RestApi::GET, "/1.0/e2e/ping", false));
        addRestApi(http::RestApi(http::RestApi::GET,
                                 "/1.0/e2e/servers/{server_id}/items/{item_id}/parts/{part_id}", false));
        addRestApi(http::RestApi(http::RestApi::POST, "/1.0/e2e/servers/{server_id}/items/{item_id}", true));
        addRestApi(http::RestApi(http::RestApi::GET, "/1.0/e2e/servers/{server_id}/items/{item_id}", true));
        addRestApi(http::RestApi(http::RestApi::GET, "/1.0/e2e/writes", false));
        addRestApi(http::RestApi(http::RestApi::POST, "/1.0/e2e/session", false));
        addRestApi(http::RestApi(http::RestApi::PUT, "/1.0/e2e/slow/{item_id}", false));
    }
    BasePlugin* create(http::HTTPCommand* command) const override { return new E2EPlugin(command, this); }
    std::string getPluginName() const override { return "E2EPlugin"; }
};

// Offers a route that E2EPlugin already serves.
class E2EDuplicatePlugin : public BasePlugin {
public:
    E2EDuplicatePlugin(http::HTTPCommand* command, const BasePluginProxy* proxy)
        : BasePlugin(command, proxy)
    {
        addPluginApi(0, bind(this, &E2EDuplicatePlugin::getPing));
    }
    Status getPing(const RestParams&, const json::Object&, json::Object& response)
    {
        response["duplicate"] = true;
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    }
};

class E2EDuplicatePluginProxy : public BasePluginProxy {
public:
    explicit E2EDuplicatePluginProxy(const launcher::PluginManager* manager) : BasePluginProxy(manager)
    {
        addRestApi(http::RestApi(http::RestApi::GET, "/1.0/e2e/ping", false));
    }
    BasePlugin* create(http::HTTPCommand* command) const override
    {
        return new E2EDuplicatePlugin(command, this);
    }
    std::string getPluginName() const override { return "E2EDuplicate"; }
};

static PluginRegistration<E2EPluginProxy> registration;
static PluginRegistration<E2EDuplicatePluginProxy> duplicateRegistration;

}  // namespace plugins

extern "C" unsigned int getID() { return 950; }

extern "C" std::map<http::RestApi, plugins::BasePluginProxy*> getRegisteredRestApis()
{
    return *plugins::BasePlugin::getRegisteredRestApis();
}
