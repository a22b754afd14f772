#pragma once
// The event producer: one long-lived plugin object that registers with the
// command layer for the controller events of both generations, asks the
// alert configuration for each event's severity and actions, has the event
// JSON built and publishes it to the event hub in-process. At start it
// replays what the older controllers logged since the markers the monitor
// left (each controller's live events wait for its own replay), and names
// what their logs no longer held once each controller's start is over. Bursts of
// older-generation events are bracketed by helper events with one full
// refresh; two threads keep the older controllers' clocks in step and
// watch the Gen8 controller list.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "libctlstore/CommandHelper.h"
#include "libfcgicmd/HTTPCommand.h"
#include "libsysbase/Json.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/framework/PluginRoutes.h"

namespace plugins {

class EventProducerPlugin : public BasePlugin {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;
    using BasePlugin::BasePlugin;

    Status getEventProducer(const RestParams& params, const json::Object& request, json::Object& response);

    void registerForEvents();
    void unregisterForEvents();
    // The stop's first step (see utils::stopbound::Step::RELEASE_EVENTS).
    void releaseEventSources();
    // Waits, within the stop's bound, until the Gen8 library has delivered
    // the events its registrations logged; an Error line names what the
    // bound cut.
    void awaitGen8Deliveries();
    // The same for the events the older library logged.
    void awaitOlderDeliveries();

    static int aenCallBack(_VX_EVENT_DETAIL_T* event, const char* serverName, int refresh, unsigned char flag);
    static int aenGen8CallBack(_VX8_AEN_CALLBACK_DETAIL detail, _VX8_CB_PARAMS params, const char* serverName,
                               unsigned char flag);
    static void passToEventHandler(const json::Object& event);
    static void generateHelperEvent(unsigned long long typeId);

    // The server id an event is published under: the name the command layer
    // gave, the host's MAC address for the local server, lower-cased.
    static std::string serverIdOf(const char* serverName, const char* generation);
    // The severity segment of the alert lookup: the class sign-extended to
    // 64 bits, printed unsigned.
    static std::string severitySegment(std::int8_t eventClass);
    // Whether a controller clock (year, month, day, hour, minute, second)
    // is far enough from the host's local time to be set.
    static bool clockNeedsSetting(const json::Object& controllerTime, const std::tm& host);

    // The grouping of a burst-prone older event, which also refreshes the
    // command layer's cache for it: one event at a time, or the whole
    // controller once when a burst starts. Each controller's events call it
    // on that controller's lane.
    static void groupEvent(const std::string& serverId, std::uint32_t controllerId, _QX_EVT_DETAIL* record,
                           const _COMMAND_HELPER_INFO* table);
    // Waits for the stored end detectors, each once its burst ended; at the
    // stop they end at once, within the stop's bound.
    static void joinEndDetector();

    static EventProducerPlugin* m_ptrThis;
    static const launcher::PluginManager* m_pPluginManager;

private:
    // One entry of a Gen8 event batch, copied out of the event block, which
    // the library fills again for its next batch.
    struct Gen8Entry;
    // What the callbacks hand to their controllers' lanes.
    static void handleOlderEvent(const _VX_EVENT_DETAIL_T& event, const std::string& serverId, int refresh);
    // `newest`: the newest event of a gap the controller's lane dropped,
    // which the monitor gives back to the controller's history.
    static void tellOlderGap(const _VX_EVENT_DETAIL_T& newest, const std::string& serverId);
    static void handleGen8Batch(const std::string& serverId, std::uint32_t controllerId,
                                const std::vector<Gen8Entry>& entries);
    // Runs the boot replay of an older controller listed at the start unless
    // it ran; called on that controller's lane. False when the stop cut the
    // replay short: the controller's live events are then the next start's.
    static bool replayFirst(const std::string& serverId, std::uint32_t controllerId);
    // The number of an older controller's events from which on they reach
    // the producer as raised, none below it, as the command layer tells it;
    // -1 where it does not know.
    static long long olderEventsFrom(const std::string& serverId, std::uint32_t controllerId);
    // The number an older controller's registration at the server's start
    // asked its events from; -1 where it is not known.
    static long long olderEventsRegistered(const std::string& serverId, std::uint32_t controllerId);
    // The older controllers listed now are to be replayed, each as the first
    // work on its lane; their ids.
    static std::vector<std::uint32_t> listForReplay(const std::string& serverId);
    static void handReplays(const std::string& serverId, const std::vector<std::uint32_t>& controllers);
    static void startTimeSync();
    static void startDiscoverGen8Ctrl();
    // The end detector of one controller's burst, by its key; it reads the
    // controller again through the table its events were grouped with,
    // which the command layer keeps until the producer's stop has joined it.
    static void detectEndOfMassEvents(const std::string& key, const _COMMAND_HELPER_INFO* table);
    static const _COMMAND_HELPER_INFO* olderTable();
    static const _COMMAND_HELPER_INFO_8* gen8Table();

    static std::atomic<int> m_callbacksRunning;
    static std::atomic<bool> m_bStopProducer;
};

class EventProducerPluginProxy : public PluginProxy<EventProducerPlugin> {
public:
    explicit EventProducerPluginProxy(const launcher::PluginManager* manager);
    int getPluginID() const override;
    PluginLoadOrder_ getPluginLoadOrder() const override;
    void startup(launcher::Preferences* preferences, const launcher::PluginManager* manager) override;
    void shutdown() override;
};

}  // namespace plugins
