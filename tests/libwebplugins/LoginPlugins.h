#pragma once
// Plugins that the login, batch and schedule tests register in their child
// process: a widget plugin with a read and a write route, and a stand-in
// for the event handler's in-process routes that answers as the event
// handler does and keeps every published event.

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
    WidgetPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy) : BasePlugin(command, proxy)
    {
        addPluginApi(0, bind(this, &WidgetPlugin::getWidget));
        addPluginApi(1, bind(this, &WidgetPlugin::postWidget));
    }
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

class WidgetPluginProxy : public BasePluginProxy {
public:
    explicit WidgetPluginProxy(const launcher::PluginManager* manager) : BasePluginProxy(manager)
    {
        addRestApi(http::RestApi(http::RestApi::GET, "/1.0/servers/{server_id}/widgets/{widget_id}", true));
        addRestApi(http::RestApi(http::RestApi::POST, "/1.0/servers/{server_id}/widgets/{widget_id}", true));
    }
    BasePlugin* create(http::HTTPCommand* command) const override { return new WidgetPlugin(command, this); }
};

// What the event handler's in-process routes answer, on its registry.
class EventStandInPlugin : public BasePlugin {
public:
    EventStandInPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy)
        : BasePlugin(command, proxy)
    {
        addPluginApi(0, bind(this, &EventStandInPlugin::addUser));
        addPluginApi(1, bind(this, &EventStandInPlugin::deleteUser));
        addPluginApi(2, bind(this, &EventStandInPlugin::nextUri));
        addPluginApi(3, bind(this, &EventStandInPlugin::addEvent));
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
        if (!m_Command->isCloned()) return http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
        const std::string id = static_cast<const json::String&>(request["sessionid"]).Value();
        EventHandlerPlugin::addUserToClientMap(http::SessionID(id));
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    }
    Status deleteUser(const RestParams&, const json::Object&, json::Object&)
    {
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

class EventStandInPluginProxy : public BasePluginProxy {
public:
    explicit EventStandInPluginProxy(const launcher::PluginManager* manager) : BasePluginProxy(manager)
    {
        addRestApi(http::RestApi(http::RestApi::POST, "/1.0/user_", true));
        addRestApi(http::RestApi(http::RestApi::DELETE, "/1.0/user_", true));
        addRestApi(http::RestApi(http::RestApi::GET, "/1.0/nextEventSubscriptionUri_", false));
        addRestApi(http::RestApi(http::RestApi::PUT, "/1.0/event_", true));
    }
    BasePlugin* create(http::HTTPCommand* command) const override
    {
        return new EventStandInPlugin(command, this);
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
