#pragma once
// The event consumer: the monitor's own client of the event hub. It
// long-polls the hub on a thread of its own and handles each controller's
// events on a lane of that controller's. It keeps the history file of each
// older controller whose history is not kept by the controller itself, and
// runs every alert action an event names (system log, e-mail with the
// controller's driver and firmware details).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <memory>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "libeventwatch/alerts/DeliveryQueue.h"
#include "libfcgicmd/HTTPCommand.h"
#include "libsysbase/Json.h"
#include "libsysbase/NumberRuns.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/framework/PluginRoutes.h"

namespace plugins {

class EventConsumerPlugin : public BasePlugin {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;
    using BasePlugin::BasePlugin;
    // Ends the thread that writes the markers due.
    ~EventConsumerPlugin() override;

    Status dummyApiCall(const RestParams& params, const json::Object& request, json::Object& response);

    void startPopEvents(const std::string& sessionId);
    void stopPopEvents();
    // Where the history takes an event: none (it holds it already), after
    // what it holds, or at its number's place among it (a live event that
    // came after later ones the start's replay read back).
    enum class HistoryPlace { NONE, AFTER, IN_PLACE };
    // Into the history file of the controller of that SAS address.
    void logToStandaredLogFile(const json::Object& event, const std::string& sas,
                               HistoryPlace where = HistoryPlace::AFTER);
    // One event as the poll delivered it: its history and its actions.
    void handleEvent(json::Object event);
    // Hands the event to its controller's lane, where it is handled after
    // that controller's earlier events.
    void handToLane(const json::Object& event);

    // Waits until every event handed to the lanes so far is handled, at
    // most until the deadline (null: without a bound); true when all are.
    // Once the poll has taken every event up to N and this returns true,
    // every event up to N is handled.
    static bool waitForHandling(const std::chrono::steady_clock::time_point* deadline);
    // Events handed to the lanes and not yet handled.
    static unsigned unhandled();
    // Whether the monitor has written what it holds, waiting until the
    // deadline: its polls have taken every event the hub holds, its lanes
    // have run them and the mends of their gaps (but for work that waits on
    // a controller held or slow on its own, as the simulated libraries'
    // settle leaves it), and the histories' memory is in their files. Set
    // as the monitor's settle while the consumer runs.
    static bool settled(std::chrono::steady_clock::time_point deadline);

    // The severity code of a severity name in a generation, -1 for none.
    static int severityCode(const std::string& generation, const std::string& severity);

    static std::atomic<bool> m_bStopPopEvents;

private:
    // The history step, and the alert actions when withActions.
    // The controller's kind, when the event names it, spares the history
    // step the read of its controller.
    void handleProperties(json::Object& event, bool withActions, const std::string& kind,
                          HistoryPlace where = HistoryPlace::AFTER);
    // Advances the marker of the older controller of that SAS address to
    // this event, unless the history holds a newer one; `givenBack`: the
    // event was read back from the controller's log.
    void markHandled(const std::string& sas, long long sequence, bool givenBack);
    // `newest`: the newest event of a gap its lane (the monitor's or the
    // controller's own) dropped. An older controller's history gets the
    // gap's events back from its own log, those after the newest it holds.
    // `dropped`: the runs of numbers the monitor's own lanes dropped in the
    // gap, where they are known.
    void mendHistoryGap(const json::Object& newest, const utils::NumberRuns& dropped = {});
    // Where the marker of that SAS address no longer names what it is to
    // name, its write is due: once its controller's handling has paused
    // (MARKER_QUIET), or MARKER_PACE after the first event it does not yet
    // name, whichever comes first, and never within MARKER_PACE of its last
    // write; the markers' thread writes it, so that no lane waits for the
    // file. With m_markers held.
    void markerDue(const std::string& sasAddress);
    // Writes that marker where it no longer names what it is to name; with
    // `durable`, forced to disk before it takes the old one's place. With
    // m_markers held, by `unlockedDuringWrite` where given, which is let go
    // while the file is written.
    void writeMarker(const std::string& sasAddress, bool durable,
                     std::unique_lock<std::mutex>* unlockedDuringWrite = nullptr);
    // The markers' thread: each marker whose write is due, once its time
    // has come; and its end, after which no marker is written but by the
    // stop's.
    void writeDueMarkers();
    void stopMarkersThread();

public:
    // At the stop, after the last event: the history's memory written out,
    // then every marker at its last event handled.
    void writeFinalMarkers();
    // The mails queued go out until `until`; what is left then is dropped.
    void stopDeliveries(std::chrono::steady_clock::time_point until);

private:
    void historyStep(const json::Object& event, const std::string& kind, HistoryPlace where);
    void runActions(const json::Object& event);
    // The e-mail text's detail lines; false when they cannot be composed.
    bool composeMail(const json::Object& event, std::string& text);

    // What the monitor knows of an older controller's event numbers: the
    // newest its history holds (handled, or given back by a gap's mend),
    // which the marker names and which only moves forward, and the last
    // event that came as it was raised (-1: none yet); and the runs of
    // numbers (first, last) the gaps' mends gave back, the latest few.
    // What a Warning named as lost the replay and the mends note in one
    // record (bootreplay::nameLost).
    struct Numbers {
        long long history = -1;
        long long live = -1;
        std::vector<std::pair<long long, long long>> mended;
    };
    // What a marker names, when it was last written, and whether that
    // write was forced to disk.
    struct Marker {
        long long processed = -1;
        long long handled = -1;
        std::chrono::steady_clock::time_point written;
        bool durable = false;
    };
    // A marker's write that waits: when the first and the latest event it
    // does not yet name were handled.
    struct MarkerPending {
        std::chrono::steady_clock::time_point since;
        std::chrono::steady_clock::time_point latest;
    };
    // By SAS address, with the marker last written and each marker's write
    // that waits; the controllers' lanes share them.
    std::mutex m_markers;
    std::map<std::string, Numbers> m_numbers;
    std::map<std::string, Marker> m_markersWritten;
    std::map<std::string, MarkerPending> m_markersDue;
    std::condition_variable m_markersWake;
    bool m_markersEnd = false;
    std::thread m_markersThread;
    std::mutex m_queuesLock;
    std::map<std::string, std::unique_ptr<DeliveryQueue>> m_mailQueues;
    std::string m_sessionId;
};

class EventConsumerPluginProxy : public PluginProxy<EventConsumerPlugin> {
public:
    explicit EventConsumerPluginProxy(const launcher::PluginManager* manager);
    int getPluginID() const override;
    PluginLoadOrder_ getPluginLoadOrder() const override;
    void startup(launcher::Preferences* preferences, const launcher::PluginManager* manager) override;
    void shutdown() override;
};

}  // namespace plugins
