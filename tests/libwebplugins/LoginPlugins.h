#pragma once
// Plugins that the login, batch and schedule tests register in their child
// process: a widget plugin with a read and a write route, and a stand-in
// for the event handler's in-process routes that answers as the event
// handler does and keeps every published event.

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TestPlugins.h"
#include "libfcgicmd/SessionCookie.h"
#include "libsysbase/Locks.h"
#include "libsysbase/Preferences.h"
#include "libwebplugins/BasePlugin.h"
#include "libwebplugins/BasePluginProxy.h"
#include "libwebplugins/EventHandlerPlugin.h"
#include "libwebplugins/EventQ.h"
#include "libwebplugins/TovrinEvent.h"
#include "libwebplugins/PluginRegistration.h"
#include "libwebplugins/PluginRoutes.h"

namespace plugins {

typedef http::HTTPCommand::HTTPStatus_ Status;

inline json::Array successStatus(int code = 0, const std::string& text = "success")
{
    json::Object entry;
    entry["code"] = code;
    entry["description"] = text;
    json::Array status;
    status.Insert(entry);
    return status;
}

// GET answers {"status", "widget", "seen"}: "slow" takes 1.5 s, "bad"
// fails with a status of its own; POST answers {"status", "written"}.
class WidgetPlugin : public BasePlugin {
public:
    using BasePlugin::BasePlugin;
    Status getWidget(const RestParams& params, const json::Object& request, json::Object& response)
    {
        const std::string id = params.at("{widget_id}");
        testplugins::Calls::record("getWidget");
        if (id == "slow") std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        if (id == "bad") {
            response["status"] = successStatus(69633, "Schema validation error");
            return http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
        }
        response["status"] = successStatus();
        response["widget"] = id;
        response["seen"] = request;
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    }
    Status postWidget(const RestParams& params, const json::Object& request, json::Object& response)
    {
        testplugins::Calls::record("postWidget");
        if (params.at("{widget_id}") == "slow")
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        response["status"] = successStatus();
        response["written"] = request;
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    }
};

inline const Route<WidgetPlugin> (&widgetRoutes())[2]
{
    using namespace routes;
    static const Route<WidgetPlugin> rows[] = {
        {GET, "/1.0/servers/{server_id}/widgets/{widget_id}", SESSION,
         PLUGIN_HANDLER(WidgetPlugin, getWidget)},
        {POST, "/1.0/servers/{server_id}/widgets/{widget_id}", SESSION,
         PLUGIN_HANDLER(WidgetPlugin, postWidget)},
    };
    return rows;
}

class WidgetPluginProxy : public PluginProxy<WidgetPlugin> {
public:
    explicit WidgetPluginProxy(const launcher::PluginManager* manager)
        : PluginProxy(manager, widgetRoutes())
    {
    }
};

// What the event handler's in-process routes answer, on its registry.
class EventStandInPlugin : public BasePlugin {
public:
    using BasePlugin::BasePlugin;

    // Runs of the client-registry handlers. The session manager's clean-up
    // reaches them while the process exits, so the count is never destroyed.
    static std::atomic<int>& clientRouteRuns()
    {
        static auto* runs = new std::atomic<int>(0);
        return *runs;
    }

    static std::vector<json::Object>& events()
    {
        static std::vector<json::Object> published;
        return published;
    }
    static std::mutex& eventsMutex()
    {
        static std::mutex mutex;
        return mutex;
    }
    static std::vector<json::Object> publishedEvents()
    {
        std::lock_guard<std::mutex> lock(eventsMutex());
        return events();
    }

    Status addUser(const RestParams&, const json::Object& request, json::Object&)
    {
        ++clientRouteRuns();
        if (!m_Command->isCloned()) return http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
        const std::string id = static_cast<const json::String&>(request["sessionid"]).Value();
        EventHandlerPlugin::addUserToClientMap(http::SessionID(id));
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    }
    Status deleteUser(const RestParams&, const json::Object&, json::Object&)
    {
        ++clientRouteRuns();
        const http::SessionCookie* cookie = m_Command->getSessionCookie();
        if (!m_Command->isCloned() || cookie == nullptr)
            return http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
        utils::Lock lock(&EventHandlerPlugin::m_ClientProcessedEventsMutex(), false);
        return EventHandlerPlugin::m_ClientProcessedEvents().erase(cookie->getSessionId()) == 1
                   ? http::HTTPCommand::HTTP_SUCCESS_OK
                   : http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND;
    }
    Status nextUri(const RestParams&, const json::Object& request, json::Object& response)
    {
        ++clientRouteRuns();
        if (!m_Command->isCloned()) return http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
        const std::string id = static_cast<const json::String&>(request["sessionid"]).Value();
        const std::string server = static_cast<const json::String&>(request["systemId"]).Value();
        utils::Lock lock(&EventHandlerPlugin::m_ClientProcessedEventsMutex(), false);
        auto& clients = EventHandlerPlugin::m_ClientProcessedEvents();
        auto found = clients.find(http::SessionID(id));
        if (found == clients.end()) return http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND;
        response["status"] = successStatus();
        response["lastProcessedEvent"] = launcher::Preferences::get_instance()->get_uri_prefix() +
                                         "/1.0/servers/" + server + "/eventMonitoring/" +
                                         std::to_string(found->second);
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    }
    Status addEvent(const RestParams&, const json::Object& request, json::Object&)
    {
        if (!m_Command->isCloned()) return http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
        const json::Object& event = static_cast<const json::Object&>(request["event"]);
        {
            std::lock_guard<std::mutex> lock(eventsMutex());
            events().push_back(event);
        }
        EventQ::get_instance()->addEvent(event);
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    }
};

// The rows of the event handler's in-process routes.
inline const Route<EventStandInPlugin> (&eventStandInRoutes())[4]
{
    using namespace routes;
    static const Route<EventStandInPlugin> rows[] = {
        {POST, "/1.0/user_", SESSION | IN_PROCESS | ANY_LEVEL,
         PLUGIN_HANDLER(EventStandInPlugin, addUser)},
        {DELETE, "/1.0/user_", SESSION | IN_PROCESS | ANY_LEVEL,
         PLUGIN_HANDLER(EventStandInPlugin, deleteUser)},
        {GET, "/1.0/nextEventSubscriptionUri_", NO_SESSION | IN_PROCESS,
         PLUGIN_HANDLER(EventStandInPlugin, nextUri)},
        {PUT, "/1.0/event_", SESSION | IN_PROCESS | ANY_LEVEL,
         PLUGIN_HANDLER(EventStandInPlugin, addEvent)},
    };
    return rows;
}

class EventStandInPluginProxy : public PluginProxy<EventStandInPlugin> {
public:
    explicit EventStandInPluginProxy(const launcher::PluginManager* manager)
        : PluginProxy(manager, eventStandInRoutes())
    {
    }
};

inline void registerWidgets()
{
    static PluginRegistration<WidgetPluginProxy> widgets;
}

inline void registerEventStandIn()
{
    static PluginRegistration<EventStandInPluginProxy> events;
}

}  // namespace plugins
