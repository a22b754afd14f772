// A plugin library for the end-to-end tests, loaded by the plugin manager
// from the test home's plugin folder like any other. Its routes echo their
// path parameters, count the writes that reached a handler, and hand out
// sessions of a chosen access level, publish events in-process, count
// the event clients and hand a server's boot events on as a login through
// an indirect agent does; a second plugin offers one of the
// first plugin's routes again, which the manager must refuse.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <map>
#include <memory>
#include <string>

#include "libfcgicmd/RestApi.h"
#include "libfcgicmd/SessionCookie.h"
#include "libsysbase/Json.h"
#include "libsysbase/Logger.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/framework/BasePluginProxy.h"
#include "libwebplugins/framework/PluginRegistration.h"
#include "libwebplugins/framework/PluginRoutes.h"
#include "libwebplugins/core/EventHandlerPlugin.h"
#include "libwebplugins/framework/SessionManager.h"
#include "libwebplugins/gen8/ControllerAccess8.h"

namespace plugins {

namespace {

typedef http::HTTPCommand::HTTPStatus_ Status;

std::atomic<int>& slowRunning()
{
    static std::atomic<int> running{0};
    return running;
}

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
    using BasePlugin::BasePlugin;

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

    // Takes as long as the body's "ms" (at most 60 s), so that requests and
    // scheduled jobs can be in flight when the server is told to stop;
    // getSlow counts them. It runs this library's code every millisecond,
    // as a job that works does, so code unloaded under it shows at once.
    Status putSlow(const RestParams& params, const json::Object& request, json::Object& response)
    {
        const json::Number& ms = request["ms"];
        const int wait = std::min(60000, std::max(0, static_cast<int>(ms.Value())));
        ++slowRunning();
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait);
        while (std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        --slowRunning();
        response["slept"] = param(params, "{item_id}");
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    }

    // An answer of {kb} kilobytes of filler (at most 64 MB), told in the
    // log once it is built, just before it goes out.
    Status getFiller(const RestParams& params, const json::Object&, json::Object& response)
    {
        const long kb = std::min(65536L, std::max(0L, std::atol(param(params, "{kb}").c_str())));
        response["filler"] = std::string(static_cast<std::size_t>(kb) * 1024, 'x');
        utils::formatted_log_t(INFO, "e2e: a filler of %1% KB is answered") % kb;
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    }

    Status getSlow(const RestParams&, const json::Object&, json::Object& response)
    {
        response["running"] = slowRunning().load();
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    }

    // What a login through an indirect agent does once the agent's server
    // is loaded: posts {"systemId"} in-process to the boot-event hand-off.
    // Answers the hand-off's status and body.
    Status postIndirectAgentBootEvents(const RestParams&, const json::Object& request, json::Object& response)
    {
        const http::RestApi route(http::RestApi::POST, "/1.0/handleIndirectAgentBootEvents", false);
        return static_cast<Status>(executePlugin(&route, request, response));
    }

    // Publishes the body's "event" in-process, as the server's producers do,
    // "count" times (at most 5000); each copy's properties carry its
    // "index". Answers the event route's status of the last publication.
    Status putEvents(const RestParams&, const json::Object& request, json::Object& response)
    {
        const http::RestApi route(http::RestApi::PUT, "/1.0/event_", true);
        auto counted = request.Find("count");
        const int count =
            counted == request.End() || !counted->element.is<json::Number>()
                ? 1
                : std::min(5000, std::max(0, static_cast<int>(static_cast<const json::Number&>(counted->element))));
        int last = 200;
        for (int i = 0; i < count; ++i) {
            json::Object body = request;
            auto event = body.Find("event");
            if (event != body.End() && event->element.is<json::Object>()) {
                json::Object& properties = static_cast<json::Object&>(event->element)["properties"];
                properties["index"] = i;
            }
            json::Object scratch;
            last = executePlugin(&route, body, scratch);
        }
        response["published"] = count;
        return static_cast<Status>(last);
    }

    Status getEventClients(const RestParams&, const json::Object&, json::Object& response)
    {
        response["clients"] = EventHandlerPlugin::getClientCount();
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    }

    // One Gen8 command of the family named in the path, sent past the
    // cache; a failure is reported as every Gen8 handler reports it.
    Status getGen8Command(const RestParams& params, const json::Object&, json::Object& response)
    {
        gen8::ControllerAccess8 access(*this, params, response);
        if (!access.open()) return access.refusal();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        _COMMAND_HELPER_INFO_8& table = access.table();
        block.bypassCache = 1;
        const std::string family = param(params, "{family}");
        int status = 0;
        if (family == "controller") {
            status = table.getGen8ControllerInfo(&block);
        } else if (family == "drivestate") {
            status = table.setGen8PhysicalDiskState(&block, 0x10000, 0x2000, 0, 0, 0);
        } else if (family == "virtualdrives") {
            status = table.getGen8LogicalDriveList(&block, 0, 0);
        } else if (family == "enclosures") {
            block.secondId = 0xFFFF;
            status = table.genGen8EnclosureList(&block);
        } else if (family == "configuration") {
            status = table.getGen8ConfigurationData(&block);
        } else if (family == "energypack") {
            status = table.getGen8EnergyPackStatus(&block);
        } else if (family == "patrolread") {
            status = table.getGen8PatrolReadStatus(&block);
        } else if (family == "versions") {
            status = table.getGen8ComponentVersionInfo(&block);
        } else {
            response["unknown"] = family;
            return http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
        }
        if (status != 0) return access.commandFailed(status, "E2EPlugin:getGen8Command:nRetValue:%1%");
        response["family"] = family;
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    }

    // Stands in for a login: a session of the asked level for server "0".
    Status postSession(const RestParams&, const json::Object& request, json::Object& response)
    {
        const json::Number& level = request["accessLevel"];
        std::string authType = "HOST";
        const std::string id = launcher::SessionManager::get_instance()->createExternalSession(
            "e2e", "e2e", static_cast<utils::System::AccessLevel_>(static_cast<int>(level.Value())), authType, "0");
        m_Command->addResponseCookie(http::SessionCookie::create(http::SessionID(id), "/"));
        response["session"] = id;
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    }
};

namespace {

using namespace routes;

const Route<E2EPlugin> E2E_ROUTES[] = {
    {GET, "/1.0/e2e/ping", NO_SESSION, PLUGIN_HANDLER(E2EPlugin, getPing)},
    {GET, "/1.0/e2e/servers/{server_id}/items/{item_id}/parts/{part_id}", NO_SESSION,
     PLUGIN_HANDLER(E2EPlugin, getItem)},
    {POST, "/1.0/e2e/servers/{server_id}/items/{item_id}", SESSION, PLUGIN_HANDLER(E2EPlugin, postItem)},
    {GET, "/1.0/e2e/servers/{server_id}/items/{item_id}", SESSION, PLUGIN_HANDLER(E2EPlugin, getItem)},
    {GET, "/1.0/e2e/writes", NO_SESSION, PLUGIN_HANDLER(E2EPlugin, getWrites)},
    {POST, "/1.0/e2e/session", NO_SESSION, PLUGIN_HANDLER(E2EPlugin, postSession)},
    {GET, "/1.0/e2e/servers/{server_id}/gen8/{controller_id}/{family}", SESSION,
     PLUGIN_HANDLER(E2EPlugin, getGen8Command)},
    {PUT, "/1.0/e2e/slow/{item_id}", NO_SESSION, PLUGIN_HANDLER(E2EPlugin, putSlow)},
    {GET, "/1.0/e2e/slow", NO_SESSION, PLUGIN_HANDLER(E2EPlugin, getSlow)},
    {GET, "/1.0/e2e/filler/{kb}", NO_SESSION, PLUGIN_HANDLER(E2EPlugin, getFiller)},
    {PUT, "/1.0/e2e/events", NO_SESSION, PLUGIN_HANDLER(E2EPlugin, putEvents)},
    {GET, "/1.0/e2e/eventclients", NO_SESSION, PLUGIN_HANDLER(E2EPlugin, getEventClients)},
    {POST, "/1.0/e2e/indirectagentbootevents", NO_SESSION, PLUGIN_HANDLER(E2EPlugin, postIndirectAgentBootEvents)},
};

}  // namespace

class E2EPluginProxy : public PluginProxy<E2EPlugin> {
public:
    explicit E2EPluginProxy(const launcher::PluginManager* manager) : PluginProxy(manager, E2E_ROUTES) {}
    std::string getPluginName() const override { return "E2EPlugin"; }
};

// Offers a route that E2EPlugin already serves.
class E2EDuplicatePlugin : public BasePlugin {
public:
    using BasePlugin::BasePlugin;
    Status getPing(const RestParams&, const json::Object&, json::Object& response)
    {
        response["duplicate"] = true;
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    }
};

const Route<E2EDuplicatePlugin> DUPLICATE_ROUTES[] = {
    {routes::GET, "/1.0/e2e/ping", routes::NO_SESSION, PLUGIN_HANDLER(E2EDuplicatePlugin, getPing)},
};

class E2EDuplicatePluginProxy : public PluginProxy<E2EDuplicatePlugin> {
public:
    explicit E2EDuplicatePluginProxy(const launcher::PluginManager* manager) : PluginProxy(manager, DUPLICATE_ROUTES) {}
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
