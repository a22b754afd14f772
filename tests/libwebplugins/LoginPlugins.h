#pragma once
// What the login, batch and schedule tests use in their child process: a
// widget plugin with a read and a write route, and a look at the events
// that the event handler queued.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TestPlugins.h"
#include "libfcgicmd/SessionCookie.h"
#include "libsysbase/Locks.h"
#include "libsysbase/Preferences.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/framework/BasePluginProxy.h"
#include "libwebplugins/core/EventHandlerPlugin.h"
#include "libwebplugins/core/EventQ.h"
#include "libwebplugins/core/TovrinEvent.h"
#include "libwebplugins/framework/PluginRegistration.h"
#include "libwebplugins/framework/PluginRoutes.h"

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

// What a write of widget "held" waits for: the test lets it go. Never
// destroyed, as a job's thread may still wait while the process exits.
class HeldWidgets {
public:
    // The next writes wait again.
    static void hold()
    {
        std::lock_guard<std::mutex> guard(state().lock);
        state().released = false;
    }
    static void release()
    {
        std::lock_guard<std::mutex> guard(state().lock);
        state().released = true;
        state().told.notify_all();
    }
    static void waitForRelease()
    {
        std::unique_lock<std::mutex> guard(state().lock);
        state().told.wait(guard, [] { return state().released; });
    }

private:
    struct State {
        std::mutex lock;
        std::condition_variable told;
        bool released = false;
    };
    static State& state()
    {
        static auto* held = new State();
        return *held;
    }
};

// GET answers {"status", "widget", "seen"}: "slow" takes 1.5 s, "bad"
// fails with a status of its own; POST answers {"status", "written"},
// "held" once HeldWidgets lets it go.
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
        if (params.at("{widget_id}") == "slow") std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        if (params.at("{widget_id}") == "held") HeldWidgets::waitForRelease();
        response["status"] = successStatus();
        response["written"] = request;
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    }
};

inline const Route<WidgetPlugin> (&widgetRoutes())[2]
{
    using namespace routes;
    static const Route<WidgetPlugin> rows[] = {
        {GET, "/1.0/servers/{server_id}/widgets/{widget_id}", SESSION, PLUGIN_HANDLER(WidgetPlugin, getWidget)},
        {POST, "/1.0/servers/{server_id}/widgets/{widget_id}", SESSION, PLUGIN_HANDLER(WidgetPlugin, postWidget)},
    };
    return rows;
}

class WidgetPluginProxy : public PluginProxy<WidgetPlugin> {
public:
    explicit WidgetPluginProxy(const launcher::PluginManager* manager) : PluginProxy(manager, widgetRoutes()) {}
};

// The published events the queue holds, oldest first. The queue keeps
// them only while an event client is registered.
inline std::vector<json::Object> queuedEvents()
{
    EventQ* queue = EventQ::get_instance();
    utils::Lock lock(&queue->m_Mutex, false);
    std::vector<json::Object> events;
    for (TovrinEvent* queued : queue->m_Events) {
        const json::Object wrapped = queued->getJsonEvent();
        events.push_back(static_cast<const json::Object&>(wrapped["event"]));
    }
    return events;
}

inline void registerWidgets() { static PluginRegistration<WidgetPluginProxy> widgets; }

}  // namespace plugins
