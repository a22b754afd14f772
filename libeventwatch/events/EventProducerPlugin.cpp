// The event producer: registration with the command layer, the callbacks
// of both generations, burst grouping with its helper events, the boot
// replay at start, the marker files at shutdown, and the clock and Gen8
// discovery threads.

#include "libeventwatch/events/EventProducerPlugin.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "libctlstore/Records.h"
#include "libeventwatch/AlertSpecification.h"
#include "libeventwatch/MonitorGen8JsonEvent.h"
#include "libeventwatch/MonitorJsonEvent.h"
#include "libeventwatch/events/BootEventReplay.h"
#include "libeventwatch/events/EventHistory.h"
#include "libeventwatch/events/EventsFile.h"
#include "libeventwatch/events/Gen8EventAreas.h"
#include "libsysbase/AtomicFile.h"
#include "libsysbase/CacheHelper.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/Lanes.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/StopBound.h"
#include "libsysbase/StringHelper.h"
#include "libsysbase/System.h"
#include "libwebplugins/core/EventHandlerPlugin.h"
#include "libwebplugins/framework/PluginManager.h"
#include "libwebplugins/framework/PluginRegistration.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/ControllerAccess.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/ServerIds.h"

namespace plugins {

namespace members = answerMembers;

namespace {

const unsigned int COMMAND_LAYER_ID = 100;
const int PRODUCER_PLUGIN_ID = 4;
const std::uint32_t HELPER_GROUPING_START = 20012, HELPER_GROUPING_END = 20013, HELPER_LIST_CHANGED = 20014;
const std::uint32_t REFRESH_WHOLE_GEN8_NODE[] = {8248, 8249};
const std::uint32_t GROUPED_CODES[] = {91, 112, 114, 247, 248};
const std::uint32_t STATE_CHANGE_CODE = 114;
// Copies of the Gen8 event block's buffers, each walked within its own end.
const std::size_t GEN8_COPY_SIZES[4] = {3080, 131076, 65540, 65540};
const std::size_t GEN8_FIRST_ENTRY = 8;
const int CLOCK_TOLERANCE_SECONDS = 90;
// How long a stop of the producer alone waits for the Gen8 library's
// deliveries; a stop of the server waits within its own bound.
constexpr std::chrono::seconds GEN8_DELIVERY_WAIT{5};

// Everything the producer's threads share with its callbacks.
struct ProducerState {
    // Held only for a moment: a step of the start-up may wait on controllers
    // (a Gen8 renewal, for its wait at most), which the stop must not wait
    // for; the boot replays run on the controllers' lanes. What
    // the start-up registers or starts, it records under it, or lets go
    // again once the stop has closed it.
    std::mutex registration;
    bool closed = false;
    std::condition_variable rest;

    // The boot replay of each older controller listed at the start, by its
    // server key and id. It is the first work on the controller's lane: a
    // live event of it that comes before the replay was handed there runs
    // the replay in place first. A replay the stop cut short leaves the
    // controller's live events to the next start, which replays them.
    enum class Replay { PENDING, DONE, CUT };
    std::mutex replayMutex;
    std::map<std::pair<std::string, std::uint32_t>, Replay> olderReplays;

    std::mutex threadsMutex;
    std::condition_variable threadsWake;
    bool terminateThreads = false;
    utils::stopbound::BoundedThread timeSync;
    utils::stopbound::BoundedThread discovery;

    std::mutex grouping;
    std::condition_variable groupingPause;
    unsigned groupedCount = 0;
    unsigned groupedStateChanges = 0;
    std::map<std::string, std::chrono::steady_clock::time_point> lastGrouped;
    // Each controller's burst has an end detector of its own, by the
    // burst's key: it watches that controller's events alone, reads it
    // whole again once they stop and then tells the burst's end, so that a
    // controller held in that read (or slow) holds up no other
    // controller's end, its re-read or its refreshes. A detector stays
    // stored once its burst ended (its thread joined once it has ended),
    // until that controller's next burst replaces it or the stop.
    struct Detector {
        std::unique_ptr<utils::stopbound::BoundedThread> thread;
        std::shared_ptr<std::atomic<bool>> ended;
        bool watching = true;  // it has not yet seen its burst end
    };
    std::map<std::string, Detector> detectors;
    // Detectors replaced, which may still read their controllers again:
    // joined once they have ended, never waited for on a lane (the
    // controller they read may be held, and is not the lane's), and at the
    // stop within its bound.
    std::vector<Detector> retired;

    // Threads whose first pass is still under way; start-up is over when
    // none is.
    std::mutex firstPassMutex;
    std::condition_variable firstPassesDone;
    int firstPassesPending = 0;

    // What each older controller's boot replay published, and what of its
    // window it could not: a live event it published was replayed already.
    bootreplay::Replayed replayed;

    // The last event each older controller's lane ran, replayed or live,
    // by its server key and id: a gap the lane drops begins after it.
    std::mutex ranMutex;
    std::map<std::pair<std::string, std::uint32_t>, std::uint32_t> lastRan;
    void noteRan(const std::string& serverId, std::uint32_t controllerId, std::uint32_t sequence)
    {
        std::lock_guard<std::mutex> lock(ranMutex);
        lastRan[std::make_pair(serverKey(serverId), controllerId)] = sequence;
    }
    // The first number of a gap that ends at `last`: -1 where nothing of
    // the controller ran before it, or what ran lies at or past the gap's
    // end (its numbers began again).
    long long gapFirst(const std::string& serverId, std::uint32_t controllerId, std::uint32_t last)
    {
        std::lock_guard<std::mutex> lock(ranMutex);
        const auto found = lastRan.find(std::make_pair(serverKey(serverId), controllerId));
        return found == lastRan.end() || found->second >= last ? -1 : (long long)found->second + 1;
    }

    // The command layer's registration ids, from 0 on; none is -1.
    int olderRegistration = -1;
    int gen8Registration = -1;
    utils::stopbound::BoundedThread producer;
    // The producer's step at the start of the stop, while it runs.
    int releaseStep = 0;
};

ProducerState& state()
{
    static ProducerState s;
    return s;
}

bool stopping()
{
    std::lock_guard<std::mutex> lock(state().threadsMutex);
    return state().terminateThreads;
}

// The request the long-lived producer's own requests are cloned from.
std::unique_ptr<http::HTTPCommand>& producerCommand()
{
    static std::unique_ptr<http::HTTPCommand> command;
    return command;
}

std::string localServerId()
{
    std::string id = utils::System::get_instance()->getMACAddress();
    utils::StringHelper::to_lower(id);
    return id.empty() ? std::string("0") : id;
}

json::Object gen8Event(const std::string& serverId, std::uint32_t controllerId, std::uint32_t sequence,
                       const json::Object& properties)
{
    json::Object event = bootreplay::olderEvent(serverId, controllerId, sequence, properties);
    json::Object& inner = event["event"];
    const std::string from = "/controllers/gen7/";
    for (const char* member : {"self", "uris"}) {
        json::Object& o = inner[member];
        const char* uriMember = std::string(member) == "self" ? "uri" : "controller";
        std::string uri = static_cast<json::String&>(o[uriMember]).Value();
        const std::size_t at = uri.find(from);
        if (at != std::string::npos) uri.replace(at, from.size(), "/controllers/gen8/");
        o[uriMember] = uri;
    }
    return event;
}

// The SAS address an older controller's event names, and the controller's
// kind beside it, from what the command
// layer keeps of that controller alone (its kind, its manufacturing
// defaults or information, which its own events and reads keep fresh): no
// other controller is read for it. The address is kept for the drive
// events (the grouped codes) that follow it within the grouping threshold:
// a burst of them names it a thousand times, and none of them changes it.
// Any other event reads it again, as it may be the one that changes the
// controller.
std::string burstSasAddress(const _COMMAND_HELPER_INFO& table, const std::string& serverId, std::uint32_t controllerId,
                            bool driveEvent, std::string& kind)
{
    struct Kept {
        std::string address;
        std::string kind;
        std::chrono::steady_clock::time_point last;
    };
    // Callbacks may still come while the process exits.
    static std::mutex& guard = *new std::mutex();
    static auto& kept = *new std::map<std::pair<std::string, std::uint32_t>, Kept>();
    const auto key = std::make_pair(serverKey(serverId), controllerId);
    const auto now = std::chrono::steady_clock::now();
    const auto threshold = std::chrono::seconds(
        static_cast<std::uint16_t>(launcher::Preferences::get_instance()->get_Grp_evt_threshhold()));
    {
        std::lock_guard<std::mutex> lock(guard);
        auto found = kept.find(key);
        if (driveEvent && found != kept.end() && now - found->second.last <= threshold) {
            found->second.last = now;
            kind = found->second.kind;
            return found->second.address;
        }
    }
    OlderSasRow row;
    const int status =
        readOlderSasRow(table, static_cast<std::uint16_t>(controllerId), serverId.c_str(), "unknown", row);
    const std::string address = status == 0 ? utils::Conversion::U64ToHexString(row.sasAddress) : std::string();
    kind = status == 0 ? row.kind : std::string();
    if (status != 0)
        utils::formatted_log_t(ERROR, "EvtPPl:aencallback - the SAS address of controller %1% could not be read: %2%") %
            controllerId % status;
    std::lock_guard<std::mutex> lock(guard);
    if (address.empty())
        kept.erase(key);
    else
        kept[key] = Kept{address, kind, now};
    return address;
}

// The events of both generations come on their controllers' lanes, where
// the command layer calls its clients, and each is handled there, in place,
// so that a controller held in its library, or slow, holds up its own
// events alone, which keep their order: a Gen8 batch once the library has
// refreshed what it keeps, an older event after the controller's boot
// replay, which the start hands to that lane. No library's thread waits for
// them: a caller that must know an event has reached the hub settles the
// lanes.
utils::Lanes& eventLanes() { return utils::controllerEventLanes(); }

// The lanes handle what the libraries handed them before they let go, each
// event to the hub, within the stop's bound; a lane still in a held
// controller's library then is left to the program's end, never torn down
// under it. The stop's first step waits only until the deadline
// (`endPastTheDeadline` false): requests that still build may keep the stop
// past it, and the producer's own stop comes back for what is left.
void stopEventLanes(bool endPastTheDeadline)
{
    if (utils::stopbound::begun() && !endPastTheDeadline) {
        eventLanes().stop(utils::stopbound::deadline());
        return;
    }
    utils::stopbound::joinWithinBound(
        [](const std::chrono::steady_clock::time_point* until) {
            if (until != nullptr) return eventLanes().stop(*until);
            eventLanes().stop();
            return true;
        },
        [] { return std::string("the controllers' event lanes"); });
}

// A Gen8 lane is named by the server name the library hands with the
// event, an older controller's by its id alone, as the command layer names
// them.
void handToLane(const char* generation, const std::string& laneServer, std::uint32_t controllerId,
                std::function<void()> work)
{
    const std::string lane = generation[0] == '7' ? utils::olderControllerEventLane(controllerId)
                                                  : utils::controllerEventLane(generation, laneServer, controllerId);
    if (!eventLanes().hand(lane, std::move(work)))
        utils::formatted_log_t(DEBUG, "EvtPPl:aencallback - the producer stops: the event of %1% is not handled") %
            lane;
}

// Tells registration, once, that a background thread's first pass is over
// (or that the thread ended before it).
class FirstPass {
public:
    ~FirstPass() { done(); }
    void done()
    {
        if (m_done) return;
        m_done = true;
        ProducerState& s = state();
        std::lock_guard<std::mutex> lock(s.firstPassMutex);
        --s.firstPassesPending;
        s.firstPassesDone.notify_all();
    }

private:
    bool m_done = false;
};

// Keeps a count of the callbacks under way, so that unregistration can
// wait for them before the producer goes.
struct CallbackScope {
    explicit CallbackScope(std::atomic<int>& running) : m_running(running) { ++m_running; }
    ~CallbackScope() { --m_running; }
    std::atomic<int>& m_running;
};

// No callback may still be inside the producer when it goes. A callback may
// be in a held controller's library: at the stop it is waited for only
// within the stop's bound, and past it the program ends with it there. The
// stop's first step waits only until the deadline, as for the lanes.
void waitForCallbacks(const std::atomic<int>& running, bool endPastTheDeadline)
{
    const auto ended = [&running](const std::chrono::steady_clock::time_point* until) {
        while (running.load() != 0) {
            if (until != nullptr && std::chrono::steady_clock::now() >= *until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    };
    if (utils::stopbound::begun() && !endPastTheDeadline) {
        const auto deadline = utils::stopbound::deadline();
        ended(&deadline);
        return;
    }
    utils::stopbound::joinWithinBound(ended,
                                      [&running] { return std::to_string(running.load()) + " event callback(s)"; });
}

const char* const END_DETECTOR = "the end detector of an event burst";

// The detector stored for the key goes to the retired ones; the caller
// holds the grouping lock.
void retireEndDetector(ProducerState& s, const std::string& key)
{
    const auto found = s.detectors.find(key);
    if (found == s.detectors.end()) return;
    s.retired.push_back(std::move(found->second));
    s.detectors.erase(found);
}

// Whether a detector other than the key's still watches its burst; the
// caller holds the grouping lock. The grouped counts, which every
// controller's events share, begin again only once none does.
bool anotherBurstWatched(const ProducerState& s, const std::string& key)
{
    for (const auto& d : s.detectors)
        if (d.first != key && d.second.watching) return true;
    return false;
}

// Joins the retired detectors that have ended (at once), and the threads
// of the stored ones that have (each controller keeps its stored detector,
// without a thread), or at the stop every retired one, within its bound.
void joinRetiredDetectors(bool all)
{
    ProducerState& s = state();
    std::vector<ProducerState::Detector> ended;
    {
        std::lock_guard<std::mutex> lock(s.grouping);
        for (auto& stored : s.detectors) {
            ProducerState::Detector& d = stored.second;
            if (d.watching || !d.thread || !d.ended || !d.ended->load()) continue;
            ProducerState::Detector joined;
            joined.thread = std::move(d.thread);
            ended.push_back(std::move(joined));
        }
        for (auto at = s.retired.begin(); at != s.retired.end();) {
            if (all || (at->ended && at->ended->load())) {
                ended.push_back(std::move(*at));
                at = s.retired.erase(at);
            } else {
                ++at;
            }
        }
    }
    for (ProducerState::Detector& r : ended)
        if (r.thread) r.thread->join(END_DETECTOR);
}

}  // namespace

struct EventProducerPlugin::Gen8Entry {
    std::vector<unsigned char> record;
    // A whole description and argument record, or empty where the entry's
    // does not lie whole inside its buffer.
    std::vector<unsigned char> description;
    std::vector<unsigned char> arguments;
    std::string message;
};

EventProducerPlugin* EventProducerPlugin::m_ptrThis = nullptr;
const launcher::PluginManager* EventProducerPlugin::m_pPluginManager = nullptr;
std::atomic<int> EventProducerPlugin::m_callbacksRunning{0};
std::atomic<bool> EventProducerPlugin::m_bStopProducer{false};

EventProducerPlugin::Status EventProducerPlugin::getEventProducer(const RestParams&, const json::Object&,
                                                                  json::Object& response)
{
    return answers::success(response);
}

const _COMMAND_HELPER_INFO* EventProducerPlugin::olderTable()
{
    if (m_pPluginManager == nullptr) return nullptr;
    void* layer = m_pPluginManager->getLibPtr(COMMAND_LAYER_ID);
    utils::CacheHelper* binder = utils::CacheHelper::get_instance();
    return layer == nullptr || binder == nullptr ? nullptr : binder->getCommandHelperInstance(layer);
}

const _COMMAND_HELPER_INFO_8* EventProducerPlugin::gen8Table()
{
    if (m_pPluginManager == nullptr) return nullptr;
    void* layer = m_pPluginManager->getLibPtr(COMMAND_LAYER_ID);
    utils::CacheHelper* binder = utils::CacheHelper::get_instance();
    return layer == nullptr || binder == nullptr ? nullptr : binder->getGen8CommandHelperInstance(layer);
}

std::string EventProducerPlugin::serverIdOf(const char* serverName, const char* generation)
{
    std::string id = serverName == nullptr ? std::string() : std::string(serverName);
    if (id.empty() || id == "0") {
        id = utils::System::get_instance()->getMACAddress();
        utils::formatted_log_t(PERF, "EvtPPl:strServerId in 0 length scenario %1%") % id;
        if (id.empty()) id = "0";
    }
    utils::formatted_log_t(PERF, generation[0] == '7' ? "EvtPPl:strServerId in GEN7 %1%"
                                                      : "EvtPPl:strServerId in GEN8 %1%") %
        id;
    utils::StringHelper::to_lower(id);
    return id;
}

std::string EventProducerPlugin::severitySegment(std::int8_t eventClass)
{
    return std::to_string(static_cast<std::uint64_t>(static_cast<std::int64_t>(eventClass)));
}

void EventProducerPlugin::passToEventHandler(const json::Object& event)
{
    if (m_ptrThis == nullptr) {
        utils::formatted_log_t(ERROR, "EvtPPl:PassEvtHandler - EventProducerPlugin is null, can't publish the event "
                                      "to EventHandlerPlugin");
        return;
    }
    const http::RestApi route(http::RestApi::PUT, "/1.0/event_", true);
    json::Object answer;
    if (m_ptrThis->executePlugin(&route, event, answer) != 200)
        utils::formatted_log_t(ERROR, "EvtPPl:PassEvtHandler - Publish the event to EventHandlerPlugin failure");
}

void EventProducerPlugin::generateHelperEvent(unsigned long long typeId)
{
    json::Object self;
    self["uri"] = "";
    self["type"] = "EVENT";
    json::Object p;
    p["displayId"] = std::to_string(typeId);
    p["isUseForUpdate"] = true;
    p["controllerId"] = 0;
    p["sequenceNumber"] = 255;
    p["typeId"] = static_cast<double>(typeId);
    p["type"] = "HELPER";
    p["systemId"] = "0";
    if (typeId == HELPER_GROUPING_START) p["message"] = "Event grouping start detected";
    if (typeId == HELPER_GROUPING_END) p["message"] = "Event grouping end detected";
    if (typeId == HELPER_LIST_CHANGED) p["message"] = "ControllerList updated, Client refresh required";
    p["isDuringBoot"] = false;
    p["originator"] = "APP";
    p["affectedElements"] = json::Array();
    json::Object uris;
    uris["controller"] = "";
    json::Object inner;
    inner["self"] = self;
    inner["properties"] = p;
    inner["uris"] = uris;
    json::Object event;
    event["event"] = inner;
    passToEventHandler(event);
}

namespace {

std::string burstKey(const std::string& serverId, std::uint32_t controllerId)
{
    return serverId + "_" + std::to_string(controllerId);
}

// The whole controller a burst key names is read again: a library call
// (a foreign-configuration rescan among them), so never under the
// grouping lock, which every controller's events take.
void refreshWhole(const _COMMAND_HELPER_INFO* table, const std::string& key)
{
    if (table == nullptr) return;
    const std::size_t mark = key.find('_');
    const std::string serverId = key.substr(0, mark);
    const std::uint16_t controllerId =
        static_cast<std::uint16_t>(mark == std::string::npos ? 0 : std::atoi(key.c_str() + mark + 1));
    table->updateCompleteControllerNode(controllerId, serverId.c_str(), "unknown");
}

}  // namespace

// The grouping step: the first events of a burst refresh the cache one by
// one, the event that reaches the start count refreshes the whole
// controller once and starts that controller's end detector, later ones
// refresh nothing now: the detector reads their controller whole again once
// its events stop. The refresh runs after the grouping lock is let go.
void EventProducerPlugin::groupEvent(const std::string& serverId, std::uint32_t controllerId, _QX_EVT_DETAIL* record,
                                     const _COMMAND_HELPER_INFO* table)
{
    ProducerState& s = state();
    launcher::Preferences* preferences = launcher::Preferences::get_instance();
    const std::uint32_t code = std::uint32_t(records::get(record->bytes, records::qx_evt_detail::code));
    const std::string key = burstKey(serverId, controllerId);
    bool retiredOne = false;
    bool startDetector = false;
    enum class Refresh { NONE, PART, WHOLE };
    const Refresh refresh = [&]() -> Refresh {
        std::lock_guard<std::mutex> lock(s.grouping);
        if (code == STATE_CHANGE_CODE) ++s.groupedStateChanges;
        ++s.groupedCount;
        const auto now = std::chrono::steady_clock::now();
        const long threshold = static_cast<std::uint16_t>(preferences->get_Grp_evt_threshhold());
        auto found = s.lastGrouped.find(key);
        if (found == s.lastGrouped.end()) {
            utils::formatted_log_t(DEBUG, "EvtPPl:grouping - first grouped event of %1%") % key;
            s.lastGrouped[key] = now;
            return Refresh::PART;
        }
        const long gap =
            static_cast<long>(std::chrono::duration_cast<std::chrono::seconds>(now - found->second).count());
        found->second = now;
        utils::formatted_log_t(DEBUG, "EvtPPl:grouping - gap %1% s, threshold %2% s") % gap % threshold;
        if (gap > threshold) {
            utils::formatted_log_t(DEBUG, "EvtPPl:grouping - counts %1%/%2% reset") % s.groupedCount %
                s.groupedStateChanges;
            s.groupedCount = 0;
            s.groupedStateChanges = 0;
            return Refresh::PART;
        }
        utils::formatted_log_t(DEBUG, "EvtPPl:grouping - counts %1%/%2%") % s.groupedCount % s.groupedStateChanges;
        const unsigned start = static_cast<unsigned>(preferences->get_PD_evt_cnt_start_grp());
        if (s.groupedCount < start) return Refresh::PART;
        const Refresh atCount = s.groupedCount > start ? Refresh::NONE : Refresh::WHOLE;
        // The controller's own detector still watching watches this event
        // too. It is never waited for here: it ends only once no event of
        // its controller came for the threshold, and while this callback
        // waited none would come.
        const auto own = s.detectors.find(key);
        if (own != s.detectors.end() && own->second.watching) return atCount;
        // The controller's burst begins (the counts reached the start, or
        // went past it with another controller's burst): a detector of its
        // own watches it. Its last one, finished, is replaced.
        if (own != s.detectors.end()) {
            if (!anotherBurstWatched(s, key)) {
                s.groupedCount = 0;
                s.groupedStateChanges = 0;
            }
            retireEndDetector(s, key);
            retiredOne = true;
        }
        startDetector = true;
        return atCount;
    }();
    if (refresh == Refresh::PART) table->updateFrequentUsedData(controllerId, record, serverId.c_str(), "unknown");
    if (refresh == Refresh::WHOLE) table->updateCompleteControllerNode(controllerId, serverId.c_str(), "unknown");
    if (retiredOne) generateHelperEvent(HELPER_GROUPING_END);
    if (!startDetector) return;
    // Another event of the controller (a second library's) may have stored
    // a detector meanwhile: one still watching watches this burst too and
    // is never replaced (destroying a running thread ends the process); a
    // finished one is retired and replaced.
    {
        std::lock_guard<std::mutex> lock(s.grouping);
        const auto own = s.detectors.find(key);
        if (own != s.detectors.end() && !own->second.watching) retireEndDetector(s, key);
        if (!s.detectors.count(key)) {
            ProducerState::Detector d;
            d.ended = std::make_shared<std::atomic<bool>>(false);
            // It looks itself up under this lock, once it is stored.
            d.thread.reset(new utils::stopbound::BoundedThread([ended = d.ended, key, table] {
                struct Ended {
                    std::atomic<bool>& flag;
                    ~Ended() { flag = true; }
                } told{*ended};
                detectEndOfMassEvents(key, table);
            }));
            s.detectors[key] = std::move(d);
        }
    }
    joinRetiredDetectors(false);
}

// At the stop the detectors end at once, without reading their bursts'
// controllers again: the next start reads everything afresh. One that is
// already in such a read is waited for within the stop's bound.
void EventProducerPlugin::joinEndDetector()
{
    ProducerState& s = state();
    std::vector<ProducerState::Detector> detectors;
    {
        std::lock_guard<std::mutex> lock(s.grouping);
        for (auto& d : s.detectors) detectors.push_back(std::move(d.second));
        s.detectors.clear();
        s.groupingPause.notify_all();
    }
    for (ProducerState::Detector& d : detectors)
        if (d.thread) d.thread->join(END_DETECTOR);
    joinRetiredDetectors(true);
}

void EventProducerPlugin::detectEndOfMassEvents(const std::string& key, const _COMMAND_HELPER_INFO* table)
{
    ProducerState& s = state();
    launcher::Preferences* preferences = launcher::Preferences::get_instance();
    utils::formatted_log_t(DEBUG, "EvtPPl:detectEndOfMassEvents - burst on %1%") % key;
    const long threshold = static_cast<std::uint16_t>(preferences->get_Grp_evt_threshhold());
    // Told under the grouping lock: this detector no longer watches its
    // burst (the stop may have taken it from the stored ones already).
    const auto stopWatching = [&s, &key] {
        const auto own = s.detectors.find(key);
        if (own != s.detectors.end() && own->second.thread &&
            own->second.thread->get_id() == std::this_thread::get_id())
            own->second.watching = false;
    };
    generateHelperEvent(HELPER_GROUPING_START);
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(s.grouping);
            if (s.groupingPause.wait_for(lock, std::chrono::seconds(preferences->get_Grp_evt_sleep_itr()),
                                         [] { return m_bStopProducer.load(); })) {
                utils::formatted_log_t(DEBUG, "EvtPPl:detectEndOfMassEvents - the stop ends the watch of the burst "
                                              "on %1% without reading its controller again") %
                    key;
                stopWatching();
                return;
            }
            const auto found = s.lastGrouped.find(key);
            const long gap =
                found == s.lastGrouped.end()
                    ? threshold + 1
                    : static_cast<long>(
                          std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() -
                                                                           found->second)
                              .count());
            utils::formatted_log_t(DEBUG, "EvtPPl:detectEndOfMassEvents - %1%: gap %2% s, threshold %3% s") % key %
                gap % threshold;
            if (gap <= threshold) continue;
            utils::formatted_log_t(DEBUG, "EvtPPl:detectEndOfMassEvents - burst ended on %1%") % key;
            stopWatching();
            if (!anotherBurstWatched(s, key)) {
                s.groupedCount = 0;
                s.groupedStateChanges = 0;
            }
        }
        // The controller is read whole again before its end is told: a
        // client that refreshes on the end reads what the burst left.
        refreshWhole(table, key);
        generateHelperEvent(HELPER_GROUPING_END);
        return;
    }
}

int EventProducerPlugin::aenCallBack(_VX_EVENT_DETAIL_T* event, const char* serverName, int refresh,
                                     unsigned char flag)
{
    // Whether an event that comes once the stop has begun is still handled
    // is the lanes' to say: they take none once they have stopped.
    CallbackScope scope(m_callbacksRunning);
    if (event == nullptr || m_ptrThis == nullptr) return 0;
    const std::string serverId = serverIdOf(serverName, "7");
    const std::uint32_t controllerId =
        std::uint32_t(records::get(event->bytes, records::vx_event_detail::controllerId));
    // The record is the library's only for the call.
    const auto copy = std::make_shared<_VX_EVENT_DETAIL_T>(*event);
    if (flag == EVENT_GAP_END)
        handToLane("7", serverKey(serverId), controllerId, [copy, serverId] { tellOlderGap(*copy, serverId); });
    else
        handToLane("7", serverKey(serverId), controllerId,
                   [copy, serverId, refresh] { handleOlderEvent(*copy, serverId, refresh); });
    return 0;
}

void EventProducerPlugin::handleOlderEvent(const _VX_EVENT_DETAIL_T& given, const std::string& serverId, int refresh)
{
    namespace vx = records::vx_event_detail;
    namespace detail = records::qx_evt_detail;
    const _COMMAND_HELPER_INFO* table = olderTable();
    if (table == nullptr || m_ptrThis == nullptr) return;
    _VX_EVENT_DETAIL_T event = given;
    try {
        const std::uint32_t controllerId = std::uint32_t(records::get(event.bytes, vx::controllerId));
        _QX_EVT_DETAIL* record = reinterpret_cast<_QX_EVT_DETAIL*>(event.bytes + vx::DETAIL_OFFSET);
        const std::uint32_t sequence = std::uint32_t(records::get(record->bytes, detail::sequenceNumber));
        if (!replayFirst(serverId, controllerId)) {
            // The marker stays before it: the next start replays it.
            utils::formatted_log_t(DEBUG, "EvtPPl:aencallback - the stop came before the boot replay's end: "
                                          "seqNumber %1% is left to the next start") %
                sequence;
            return;
        }
        state().noteRan(serverId, controllerId, sequence);
        const std::uint32_t code = std::uint32_t(records::get(record->bytes, detail::code));
        const std::int8_t eventClass = static_cast<std::int8_t>(records::get(record->bytes, detail::eventClass));
        bool grouped = false;
        for (std::uint32_t c : GROUPED_CODES) grouped = grouped || c == code;
        std::string kind;
        const std::string sas = burstSasAddress(*table, serverId, controllerId, grouped, kind);
        if (grouped) {
            groupEvent(serverId, controllerId, record, table);
        } else if (refresh != 0) {
            utils::formatted_log_t(DEBUG, "EvtPPl:aencallback - grouped event count %1%") % state().groupedCount;
            table->updateFrequentUsedData(controllerId, record, serverId.c_str(), "unknown");
        }

        json::Object answer;
        const std::string lookup =
            "/1.0/alerts/7/event/" + std::to_string(code) + "/severity/" + severitySegment(eventClass);
        if (inprocess::get(*m_ptrThis, lookup, answer) != 200) {
            utils::formatted_log_t(CRITICAL, "EvtPPl:aencallback - Exception during getting AlertConfiguration for "
                                             "event can't proceed futher %1%") %
                code;
            return;
        }
        utils::formatted_log_t(DEBUG, "EvtPPl:aencallback - EventCode: %1%; seqNumber %2%") % code % sequence;
        json::Object properties;
        properties["_generation_"] = "7";
        MonitorJsonEvent::get_instance()->getMonitorJsonEvent(event, false, properties, table, answer,
                                                              serverId.c_str(), true);
        properties["systemId"] = serverId;
        properties["sasAddress"] = sas;
        if (!kind.empty()) properties[EventHandlerPlugin::CONTROLLER_KIND] = kind;
        const json::Object published = bootreplay::olderEvent(serverId, controllerId, sequence, properties);
        if (utils::formatted_log_t::get_log_level() >= EVERYTHING) {
            std::ostringstream out;
            json::Writer::Write(published, out);
            utils::formatted_log_t(EVERYTHING, "EvtPPl:aencallback - MONITOR_EVT:%1%") % out.str();
        }
        if (state().replayed.covers(controllerId, sequence)) {
            utils::formatted_log_t(DEBUG, "EvtPPl:aencallback - seqNumber %1% was replayed at start") % sequence;
            return;
        }
        passToEventHandler(published);
    } catch (const std::exception& e) {
        utils::formatted_log_t(ERROR, "EvtPPl:aencallback - %1%") % e.what();
    }
}

long long EventProducerPlugin::olderEventsFrom(const std::string& serverId, std::uint32_t controllerId)
{
    void* layer = m_pPluginManager == nullptr ? nullptr : m_pPluginManager->getLibPtr(COMMAND_LAYER_ID);
    typedef int (*From)(void*, const char*, std::uint32_t, long long*);
    const auto from = layer == nullptr ? nullptr
                                       : reinterpret_cast<From>(utils::System::get_instance()->getLibraryProcessAddress(
                                             layer, "zaltra_older_events_from"));
    long long first = -1;
    if (from == nullptr ||
        from(reinterpret_cast<void*>(&EventProducerPlugin::aenCallBack), serverId.c_str(), controllerId, &first) != 1)
        return -1;
    return first;
}

long long EventProducerPlugin::olderEventsRegistered(const std::string& serverId, std::uint32_t controllerId)
{
    void* layer = m_pPluginManager == nullptr ? nullptr : m_pPluginManager->getLibPtr(COMMAND_LAYER_ID);
    typedef int (*From)(const char*, std::uint32_t, long long*);
    const auto from = layer == nullptr ? nullptr
                                       : reinterpret_cast<From>(utils::System::get_instance()->getLibraryProcessAddress(
                                             layer, "zaltra_older_events_registered"));
    long long first = -1;
    if (from == nullptr || from(serverId.c_str(), controllerId, &first) != 1) return -1;
    return first;
}

bool EventProducerPlugin::replayFirst(const std::string& serverId, std::uint32_t controllerId)
{
    ProducerState& s = state();
    const auto key = std::make_pair(serverKey(serverId), controllerId);
    {
        std::lock_guard<std::mutex> lock(s.replayMutex);
        const auto found = s.olderReplays.find(key);
        if (found == s.olderReplays.end() || found->second == ProducerState::Replay::DONE) return true;
        if (found->second == ProducerState::Replay::CUT) return false;
    }
    // Only this controller's lane runs its replay, so no other can be under
    // way meanwhile.
    const _COMMAND_HELPER_INFO* table = olderTable();
    bool complete = true;
    if (table != nullptr && m_ptrThis != nullptr && !m_bStopProducer) {
        // The SAS row from what the command layer keeps of this controller.
        OlderSasRow row;
        const char* failure = nullptr;
        const int status = readOlderSasRow(*table, static_cast<std::uint16_t>(controllerId), serverId.c_str(),
                                           "unknown", row, &failure);
        if (status == 0) {
            inprocess::SasEntry entry;
            entry.controllerId = controllerId;
            entry.kind = row.kind;
            entry.sasAddress = utils::Conversion::U64ToHexString(row.sasAddress);
            const auto publishReplayed = [&s, &serverId, controllerId](const json::Object& event) {
                const json::Object& p = static_cast<const json::Object&>(event["event"])["properties"];
                const long long sequence = members::integer(p, {"sequenceNumber"}, -1);
                s.replayed.note(members::integer(p, {"controllerId"}, -1), sequence);
                if (sequence >= 0 && sequence <= 0xFFFFFFFFLL)
                    s.noteRan(serverId, controllerId, std::uint32_t(sequence));
                passToEventHandler(event);
            };
            const std::string sas = entry.sasAddress;
            bootreplay::Settings settings{serverId, true, "EvtPPl:handleBootEvt", publishReplayed,
                                          [] { return m_bStopProducer.load(); },
                                          [&s, controllerId, sas](std::uint32_t first, std::uint32_t last) {
                                              s.replayed.skipped(controllerId, sas, first, last);
                                          }};
            // The registration is made before the replay runs: what the
            // controller raised since the server's start runs its actions,
            // and what comes as raised is left to come.
            settings.raisedFrom = olderEventsRegistered(serverId, controllerId);
            settings.comesFrom = olderEventsFrom(serverId, controllerId);
            complete = bootreplay::replayController(*m_ptrThis, table, settings, entry);
            // Its registration is done: of what the replay could not read,
            // the events below the number they come from as raised never
            // come, and are named now; the others come on this lane, after
            // the replay, or in a gap its mend reads for.
            if (complete) s.replayed.startEnds(controllerId, olderEventsFrom(serverId, controllerId));
        } else {
            if (failure != nullptr) utils::formatted_log_t(ERROR, failure) % status;
            utils::formatted_log_t(ERROR, "EvtPPl:handleBootEvt - the boot time events of controller %1% are not "
                                          "handled") %
                controllerId;
        }
    } else {
        complete = !m_bStopProducer;
    }
    std::lock_guard<std::mutex> lock(s.replayMutex);
    s.olderReplays[key] = complete ? ProducerState::Replay::DONE : ProducerState::Replay::CUT;
    return complete;
}

// The events a held controller's lane dropped reach no client and run no
// action (they are late, and the controller has been read whole for them);
// an older controller whose history this server keeps gets them back from
// its own log, which the monitor does, as it keeps the history and its
// marker: the gap's end goes to the monitor alone, in its place among the
// controller's events, naming the controller and the gap's newest event.
void EventProducerPlugin::tellOlderGap(const _VX_EVENT_DETAIL_T& newest, const std::string& serverId)
{
    namespace vx = records::vx_event_detail;
    const _COMMAND_HELPER_INFO* table = olderTable();
    if (table == nullptr || m_ptrThis == nullptr) return;
    const std::uint32_t controllerId = std::uint32_t(records::get(newest.bytes, vx::controllerId));
    const std::uint32_t last = std::uint32_t(
        records::get(newest.bytes + vx::DETAIL_OFFSET, records::qx_evt_detail::sequenceNumber));
    if (!replayFirst(serverId, controllerId)) return;
    // What its lane ran last came before the gap: the gap begins after it.
    const long long first = state().gapFirst(serverId, controllerId, last);
    try {
        OlderSasRow row;
        const char* failure = nullptr;
        const int status = readOlderSasRow(*table, static_cast<std::uint16_t>(controllerId), serverId.c_str(),
                                           "unknown", row, &failure);
        if (status != 0) {
            if (failure != nullptr) utils::formatted_log_t(ERROR, failure) % status;
            utils::formatted_log_t(ERROR, "EvtPPl:aencallback - the dropped events of controller %1% up to seqNumber "
                                          "%2% do not reach its history") %
                controllerId % last;
            state().replayed.gapEnds(controllerId, -1, last);
            return;
        }
        if (!eventhistory::historyFileKept(row.kind)) {
            state().replayed.gapEnds(controllerId, -1, last);
            return;
        }
        state().replayed.gapEnds(controllerId, first, last);
        json::Object properties;
        properties["_generation_"] = "7";
        properties["controllerId"] = controllerId;
        properties["sequenceNumber"] = last;
        properties["systemId"] = serverId;
        properties["sasAddress"] = utils::Conversion::U64ToHexString(row.sasAddress);
        properties[EventHandlerPlugin::CONTROLLER_KIND] = row.kind;
        properties[EventHandlerPlugin::GAP_END] = true;
        if (first >= 0) properties[EventHandlerPlugin::GAP_FIRST] = static_cast<double>(first);
        utils::formatted_log_t(INFO,
                               "EvtPPl:aencallback - the events of controller %1% from seqNumber %2% up to %3% that "
                               "its lane dropped go to the monitor") %
            controllerId % first % last;
        passToEventHandler(bootreplay::olderEvent(serverId, controllerId, last, properties));
    } catch (const std::exception& e) {
        utils::formatted_log_t(ERROR, "EvtPPl:aencallback - %1%") % e.what();
    }
}

std::vector<std::uint32_t> EventProducerPlugin::listForReplay(const std::string& serverId)
{
    std::vector<std::uint32_t> ids;
    const _COMMAND_HELPER_INFO* table = olderTable();
    if (table == nullptr || table->getControllersList == nullptr) return ids;
    const ListedControllers listed = readOlderControllers(*table, serverId.c_str(), "unknown");
    if (listed.status != 0) {
        utils::formatted_log_t(CRITICAL,
                               "EvtPPl:handleBootEvt - Not able to get the controllerList. Boot time events are not "
                               "handled");
        return ids;
    }
    ProducerState& s = state();
    std::lock_guard<std::mutex> lock(s.replayMutex);
    for (int i = 0; i < listed.count && i < ListedControllers::CAPACITY; ++i) {
        ids.push_back(listed.ids[i]);
        s.olderReplays.emplace(std::make_pair(serverKey(serverId), std::uint32_t(listed.ids[i])),
                               ProducerState::Replay::PENDING);
    }
    return ids;
}

void EventProducerPlugin::handReplays(const std::string& serverId, const std::vector<std::uint32_t>& controllers)
{
    for (const std::uint32_t id : controllers) {
        if (m_bStopProducer) return;
        handToLane("7", serverKey(serverId), id, [serverId, id] { replayFirst(serverId, id); });
    }
}

// The batch is copied out of the event block here; everything that reads a
// library is done on the controller's lane (where the command layer calls
// in from already).
int EventProducerPlugin::aenGen8CallBack(_VX8_AEN_CALLBACK_DETAIL detail, _VX8_CB_PARAMS params,
                                         const char* serverName, unsigned char)
{
    namespace block = records::vx8_event_block;
    namespace rec = records::vx8_event_record;
    namespace arg = records::vx8_argument_record;
    CallbackScope scope(m_callbacksRunning);
    if (m_ptrThis == nullptr) return 0;
    const std::string serverId = serverIdOf(serverName, "8");
    if (gen8Table() == nullptr) {
        utils::formatted_log_t(ERROR, "ptrCmdHelperGen8 object is NULL cannot proceed with event processing");
        return 0;
    }
    const std::uint32_t controllerId = detail.controllerId;

    // The library's buffers are copied whole (as far as they reach) into
    // zeroed buffers of fixed size; every walk below stays inside its copy.
    std::vector<unsigned char> copies[4];
    for (std::size_t i = 0; i < 4; ++i) {
        copies[i].assign(GEN8_COPY_SIZES[i], 0);
        const unsigned char* from = reinterpret_cast<const unsigned char*>(
            static_cast<std::uintptr_t>(records::get(params.bytes, block::buffers.at(std::uint32_t(i), block::pointer))));
        const std::size_t size = std::size_t(records::get(params.bytes, block::buffers.at(std::uint32_t(i), block::size)));
        if (from != nullptr) std::memcpy(copies[i].data(), from, std::min(size, GEN8_COPY_SIZES[i]));
    }
    const std::size_t recordSize = std::size_t(records::get(copies[0].data(), records::vx8_array_header::elementSize));
    std::size_t at[4] = {GEN8_FIRST_ENTRY, GEN8_FIRST_ENTRY, GEN8_FIRST_ENTRY, GEN8_FIRST_ENTRY};
    const std::uint32_t count = static_cast<std::uint32_t>(detail.countWord & 0xFFFF);
    // Only the entries go to the lane: a controller held in its library
    // keeps its batches there, and the block's copies are mostly empty.
    auto entries = std::make_shared<std::vector<Gen8Entry>>();
    for (std::uint32_t n = 0; n < count; ++n) {
        // An entry that would reach past its copy ends the batch.
        if (recordSize < rec::SIZE || at[0] + recordSize > copies[0].size() || at[1] + arg::DATA > copies[1].size() ||
            at[2] + 4 > copies[2].size() || at[3] + 4 > copies[3].size())
            break;
        Gen8Entry entry;
        entry.record.assign(copies[0].begin() + at[0], copies[0].begin() + at[0] + recordSize);
        // Each text is copied by its own entry's length and ends there; one
        // that does not lie whole inside its copy is left empty, and so are
        // those after it in that copy.
        std::size_t printStep = 0;
        gen8areas::printString(copies[3].data(), copies[3].size(), at[3], entry.message, printStep);
        unsigned char description[records::qx8_evt_description::SIZE];
        std::size_t descriptionStep = 0;
        if (gen8areas::descriptionEntry(copies[2].data(), copies[2].size(), at[2], description, descriptionStep))
            entry.description.assign(description, description + sizeof description);
        // The argument entry goes to the builder only when a whole one lies
        // inside its copy.
        if (const unsigned char* whole = gen8areas::wholeArgumentRecord(copies[1].data(), copies[1].size(), at[1])) {
            const std::size_t length = std::size_t(records::get(whole, arg::length));
            entry.arguments.assign(whole, whole + std::max<std::size_t>(arg::DATA, length));
        }
        entries->push_back(std::move(entry));

        at[0] += recordSize;
        const std::size_t argumentStep =
            block::entryLength(block::ARGUMENT_BUFFER, copies[1].data(), copies[1].size(), at[1]);
        if (argumentStep < arg::DATA) break;
        at[1] += argumentStep;
        at[2] += descriptionStep;
        at[3] += printStep;
    }
    handToLane("8", serverName == nullptr ? std::string() : std::string(serverName), controllerId,
               [serverId, controllerId, entries] { handleGen8Batch(serverId, controllerId, *entries); });
    return 0;
}

void EventProducerPlugin::handleGen8Batch(const std::string& serverId, std::uint32_t controllerId,
                                          const std::vector<Gen8Entry>& entries)
{
    namespace rec = records::vx8_event_record;
    const _COMMAND_HELPER_INFO_8* table = gen8Table();
    if (table == nullptr || m_ptrThis == nullptr) return;
    std::string sas;
    {
        std::unique_ptr<_COMMAND_HELPER_8_PARAMETERS> info(new _COMMAND_HELPER_8_PARAMETERS());
        info->controllerId = controllerId;
        std::strncpy(info->serverId, serverId.c_str(), sizeof info->serverId - 1);
        std::strncpy(info->session, "unknown", sizeof info->session - 1);
        if (table->getGen8ControllerInfo(info.get()) == 0 && info->results[0] != nullptr)
            sas = utils::Conversion::U64ToHexString(
                records::get(static_cast<const unsigned char*>(info->results[0]), records::qx8_ctrl_static_info::sasAddress));
        table->freeHelperAllocatedMemory(info.get(), 16);
    }
    static const unsigned char EMPTY[records::qx8_evt_description::SIZE > 1024 ? records::qx8_evt_description::SIZE
                                                                                : 1024] = {};
    for (const Gen8Entry& entry : entries) {
        const unsigned char* record = entry.record.data();
        const std::uint32_t sequence = std::uint32_t(records::get(record, rec::sequence));
        const std::uint32_t code = std::uint32_t(records::get(record, rec::code));
        const std::int8_t severity = static_cast<std::int8_t>(records::get(record, rec::severity));

        for (std::uint32_t c : REFRESH_WHOLE_GEN8_NODE)
            if (c == code) table->updateCompleteControllerNode8(controllerId, serverId.c_str(), "unknown");

        json::Object answer;
        const std::string lookup =
            "/1.0/alerts/8/event/" + std::to_string(code) + "/severity/" + severitySegment(severity);
        if (inprocess::get(*m_ptrThis, lookup, answer) != 200) {
            utils::formatted_log_t(CRITICAL, "EvtPPl:aencallback - Exception during getting AlertConfiguration for "
                                             "event can't proceed futher %1%") %
                code;
            break;
        }
        utils::formatted_log_t(DEBUG, "EvtPPl:aencallback - EventCode: %1%; seqNumber %2%") % code % sequence;
        const unsigned char* description = entry.description.empty() ? EMPTY : entry.description.data();
        const unsigned char* arguments = entry.arguments.empty() ? EMPTY : entry.arguments.data();
        try {
            json::Object properties;
            properties["_generation_"] = "8";
            const _ZALTRA_GEN8_EVENT view{record, description, arguments};
            MonitorGen8JsonEvent::get_instance()->getMonitorGen8JsonEvent(controllerId, view, false, properties, table,
                                                                          answer, serverId.c_str(), true);
            properties["systemId"] = serverId;
            properties["sasAddress"] = sas;
            json::Object published = gen8Event(serverId, controllerId, sequence, properties);
            json::Object& p = static_cast<json::Object&>(published["event"])["properties"];
            // The print string is the finished message, which the hub then
            // passes on as it is; a library that leaves the print strings
            // empty keeps the description's template, from which the hub
            // builds the message.
            if (!entry.message.empty()) {
                p["messageFormat"] = entry.message;
                p["EPD"] = 1;
            }
            passToEventHandler(published);
        } catch (const std::exception& e) {
            utils::formatted_log_t(ERROR, "EvtPPl:aencallback - %1%") % e.what();
        }
    }
}

bool EventProducerPlugin::clockNeedsSetting(const json::Object& c, const std::tm& host)
{
    const bool dateDiffers = members::integer(c, {"year"}, -1) != host.tm_year + 1900 ||
                             members::integer(c, {"month"}, -1) != host.tm_mon + 1 ||
                             members::integer(c, {"day"}, -1) != host.tm_mday ||
                             members::integer(c, {"hour"}, -1) != host.tm_hour;
    const long long controllerSeconds = members::integer(c, {"min"}, 0) * 60 + members::integer(c, {"second"}, 0);
    const long long hostSeconds = host.tm_min * 60LL + host.tm_sec;
    const long long difference = hostSeconds - controllerSeconds;
    utils::formatted_log_t(DEBUG, "EvtPPl:TimeSync - Controller's Time: %1%, System time: %2%, Difference: %3%") %
        controllerSeconds % hostSeconds % difference;
    return dateDiffers || difference < -CLOCK_TOLERANCE_SECONDS || difference > CLOCK_TOLERANCE_SECONDS;
}

void EventProducerPlugin::startTimeSync()
{
    utils::formatted_log_t(PERF, "This is a %1% thread") % "startTimeSync";
    FirstPass firstPass;
    if (m_ptrThis == nullptr) return;
    ProducerState& s = state();
    const std::string serverId = localServerId();
    // Only the older controllers have a clock the server sets. Their list
    // is the SAS-address table, which reads nothing of the Gen8
    // controllers (the full controller list would read every Gen8
    // controller's resource at each start, only to find it has no clock).
    std::vector<inprocess::SasEntry> rows;
    if (!inprocess::sasAddressTable(*m_ptrThis, serverId, rows)) {
        utils::formatted_log_t(WARNING, "EvtPPl:TimeSync - Get ControllerList request fails. Exit TimeSync Thread");
        return;
    }
    if (rows.empty()) {
        utils::formatted_log_t(WARNING, "EvtPPl:TimeSync - No Controller found. Exit TimeSync Thread");
        return;
    }
    int wait = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(s.threadsMutex);
            if (s.terminateThreads) return;
            utils::formatted_log_t(INFO, "EvtPPl:TimeSync - Wait Time = %1%") % wait;
            // Woken by the stop: no last pass, which a held controller
            // would keep the stop waiting for.
            if (s.threadsWake.wait_for(lock, std::chrono::minutes(wait), [&s] { return s.terminateThreads; })) return;
        }
        for (const inprocess::SasEntry& row : rows) {
            if (stopping()) return;
            try {
                const std::string id = std::to_string(row.controllerId);
                utils::formatted_log_t(DEBUG, "EvtPPl:TimeSync - Controller URI in TimeSync Thread %1%") %
                    uris::controller(serverId, id);
                const std::string uri = uris::controllerPath(serverId, id);
                json::Object clock;
                if (inprocess::get(*m_ptrThis, uri + "/getTime", clock) != 200) {
                    utils::formatted_log_t(WARNING, "EvtPPl:TimeSync - Get Controller Time call failed. Time sync "
                                                    "thread can't work properly for controller %1%.") %
                        uri;
                    continue;
                }
                const std::time_t now = std::time(nullptr);
                std::tm host{};
                localtime_r(&now, &host);
                utils::formatted_log_t(DEBUG,
                                       "EvtPPl:TimeSync - Controller's Time: Year %1% Month %2% Date %3% Hour "
                                       "%4% Min %5% Sec %6% ") %
                    members::integer(clock, {"year"}, 0) % members::integer(clock, {"month"}, 0) %
                    members::integer(clock, {"day"}, 0) % members::integer(clock, {"hour"}, 0) %
                    members::integer(clock, {"min"}, 0) % members::integer(clock, {"second"}, 0);
                if (!clockNeedsSetting(clock, host)) continue;
                const http::RestApi route(http::RestApi::POST, uri + "/setTime", true);
                json::Object answer;
                if (m_ptrThis->executePlugin(&route, json::Object(), answer) != 200)
                    utils::formatted_log_t(WARNING, "EvtPPl:TimeSync - Set Controller Time call failed. Time sync "
                                                    "thread can't work properly for controller %1%.") %
                        uri;
            } catch (const std::exception& e) {
                std::cerr << e.what() << std::endl;
                break;
            }
        }
        firstPass.done();
        wait = launcher::Preferences::get_instance()->get_time_sync_interval();
    }
}

void EventProducerPlugin::startDiscoverGen8Ctrl()
{
    utils::formatted_log_t(PERF, "This is a %1% thread") % "startDiscoverGen8Ctrl";
    FirstPass firstPass;
    const int interval = launcher::Preferences::get_instance()->get_ctrl_discover_interval();
    if (interval < 1) {
        utils::formatted_log_t(DEBUG, "startDiscoverGen8Ctrl:Not requested for Controller Gen8 discovery. exiting "
                                      "startDiscoverGen8Ctrl thread");
        return;
    }
    if (m_ptrThis == nullptr) {
        utils::formatted_log_t(ERROR, "startDiscoverGen8Ctrl:m_ptrThis object is NULL cannot proceed with "
                                      "startDiscoverGen8Ctrl thread");
        return;
    }
    ProducerState& s = state();
    const std::string serverId = localServerId();
    int wait = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(s.threadsMutex);
            if (s.terminateThreads) return;
            utils::formatted_log_t(INFO, "EvtPPl:startDiscoverGen8Ctrl - Wait Time = %1%") % wait;
            if (s.threadsWake.wait_for(lock, std::chrono::minutes(wait), [&s] { return s.terminateThreads; })) return;
        }
        json::Object answer;
        inprocess::get(*m_ptrThis, "/1.0/servers/" + serverId + "/gen8/refresh", answer);
        bool changed = false;
        try {
            auto value = answer.Find("value");
            if (value != answer.End() && value->element.is<json::Object>()) {
                const json::Object& v = value->element;
                auto properties = v.Find("properties");
                if (properties != v.End() && properties->element.is<json::Object>()) {
                    const json::Object& p = properties->element;
                    auto flag = p.Find("isRefreshRequired");
                    changed = flag != p.End() && flag->element.is<json::Boolean>() &&
                              static_cast<const json::Boolean&>(flag->element).Value();
                }
            }
        } catch (const std::exception&) {
        }
        if (changed) generateHelperEvent(HELPER_LIST_CHANGED);
        firstPass.done();
        wait = interval;
    }
}

void EventProducerPlugin::registerForEvents()
{
    ProducerState& s = state();
    {
        // A process that ended between writing a temporary and renaming it
        // left the temporary beside the history, marker and alert files.
        const launcher::Preferences* files = launcher::Preferences::get_instance();
        utils::removeTemporaryLeftovers(files->get_monitorlog_filepath(), true);
        utils::removeTemporaryLeftovers(files->get_alert_config_file());
        utils::removeTemporaryLeftovers(files->get_smtp_server_loc());
    }
    const int version = launcher::Preferences::get_instance()->getCtrlGenApiVersion();
    AlertSpecification* tables = AlertSpecification::get_instance();
    tables->loadAlertParamLoc();
    tables->loadEventSpecification();
    tables->loadEventCode();
    AlertGen8Specification* tables8 = AlertGen8Specification::get_instance();
    tables8->loadAlertGen8ParamLoc();
    tables8->loadEventGen8Specification();
    tables8->loadEventGen8Code();

    {
        std::lock_guard<std::mutex> lock(s.registration);
        if (!s.closed) eventLanes().open();
    }
    // Runs a step of the start-up unless the stop has closed it; the step
    // runs under the registration lock, and so must not wait on a library.
    const auto unlessClosed = [&s](const std::function<void()>& step) {
        std::lock_guard<std::mutex> lock(s.registration);
        if (s.closed) return false;
        step();
        return true;
    };
    const _COMMAND_HELPER_INFO* older = olderTable();
    const _COMMAND_HELPER_INFO_8* newer = gen8Table();
    const std::string serverId = localServerId();
    const bool proceed = (version == 7 && older != nullptr) || (version == 8 && newer != nullptr) ||
                         (version == 255 && (older != nullptr || newer != nullptr)) ||
                         (version != 7 && version != 8 && version != 255);
    if (m_pPluginManager != nullptr && m_pPluginManager->getLibPtr(COMMAND_LAYER_ID) != nullptr && proceed) {
        // Listed before the registration, so that a controller's live
        // event, from the first, finds its replay to run first.
        const std::vector<std::uint32_t> replayed =
            version == 7 || (version != 8 && older != nullptr) ? listForReplay(serverId) : std::vector<std::uint32_t>();
        const auto replay = [&] { handReplays(serverId, replayed); };
        const auto counted = [&s] {
            std::lock_guard<std::mutex> pending(s.firstPassMutex);
            ++s.firstPassesPending;
        };
        const auto startTime = [&] {
            unlessClosed([&] {
                counted();
                s.timeSync = utils::stopbound::BoundedThread(&EventProducerPlugin::startTimeSync);
            });
        };
        const auto registerOlder = [&] {
            const int id = older->registerEvtCallback(&EventProducerPlugin::aenCallBack, serverId.c_str());
            if (!unlessClosed([&] { s.olderRegistration = id; }) && id >= 0)
                older->unRegisterEventCallBack(static_cast<std::uint16_t>(id));
        };
        const auto registerNewer = [&] {
            // A renewal of the Gen8 registrations: each controller registers
            // on a lane of its own, and the renewal waits for them at most
            // the broker's renewal wait.
            const int id = newer->registerGen8EvtCallback(&EventProducerPlugin::aenGen8CallBack, serverId.c_str());
            const bool kept = unlessClosed([&] {
                s.gen8Registration = id;
                counted();
                s.discovery = utils::stopbound::BoundedThread(&EventProducerPlugin::startDiscoverGen8Ctrl);
            });
            if (!kept && id >= 0 && older != nullptr) older->unRegisterEventCallBack(static_cast<std::uint16_t>(id));
        };
        if (version == 7) {
            registerOlder();
            replay();
            startTime();
        } else if (version == 8) {
            registerNewer();
        } else {
            // No controller's replay holds up the other generation's
            // registration: both register first, and each replay runs on
            // its own controller's lane.
            if (older != nullptr) registerOlder();
            if (newer != nullptr && !m_bStopProducer) registerNewer();
            if (older != nullptr) {
                startTime();
                replay();
            }
        }
    }
    {
        // The clocks' and the Gen8 list's first passes end the start-up.
        std::unique_lock<std::mutex> pending(s.firstPassMutex);
        s.firstPassesDone.wait_for(pending, std::chrono::minutes(1),
                                   [&s] { return s.firstPassesPending <= 0 || m_bStopProducer.load(); });
    }
    utils::formatted_log_t(INFO, "EvtPPl:registerForEvents - start-up done");
    std::unique_lock<std::mutex> lock(s.registration);
    s.rest.wait(lock, [] { return m_bStopProducer.load(); });
}

// The stop waits for no step of the start-up: it closes it, so that the
// start-up registers and starts nothing more (and lets go what it gets
// meanwhile), and lets go what it registered; the lanes then run what the
// libraries handed them, each event to the hub, which is still open. Run
// first of all at the stop, and again by the producer's own stop, which
// finds nothing left to do.
void EventProducerPlugin::releaseEventSources()
{
    ProducerState& s = state();
    int olderRegistration = -1, gen8Registration = -1;
    {
        std::lock_guard<std::mutex> lock(s.registration);
        m_bStopProducer = true;
        s.closed = true;
        s.rest.notify_all();
        olderRegistration = s.olderRegistration;
        gen8Registration = s.gen8Registration;
        s.olderRegistration = s.gen8Registration = -1;
    }
    // What the libraries logged before the stop is delivered first, within
    // the stop's bound, so that it reaches the lanes and runs its actions: a
    // Gen8 controller's events have no replay at the next start, and an
    // older one's replay hands only its newest to the actions.
    if (gen8Registration >= 0) awaitGen8Deliveries();
    if (olderRegistration >= 0) awaitOlderDeliveries();
    {
        std::lock_guard<std::mutex> lock(s.firstPassMutex);
        s.firstPassesDone.notify_all();
    }
    const _COMMAND_HELPER_INFO* older = olderTable();
    if (older != nullptr) {
        // The first client's id is 0, the producer's older registration.
        if (olderRegistration >= 0) older->unRegisterEventCallBack(static_cast<std::uint16_t>(olderRegistration));
        if (gen8Registration >= 0) older->unRegisterEventCallBack(static_cast<std::uint16_t>(gen8Registration));
    }
    waitForCallbacks(m_callbacksRunning, false);
    stopEventLanes(false);
}

namespace {

// Waits, within the stop's bound, for the command layer's wait named
// `symbol` (answer wait, time left, what was left, its room); the Error
// line names what the bound cut.
void awaitDeliveries(const launcher::PluginManager* manager, const char* symbol, const char* cutLine)
{
    void* layer = manager == nullptr ? nullptr : manager->getLibPtr(COMMAND_LAYER_ID);
    typedef int (*Routed)(int, int, char*, int);
    const auto routed = layer == nullptr ? nullptr
                                         : reinterpret_cast<Routed>(
                                               utils::System::get_instance()->getLibraryProcessAddress(layer, symbol));
    if (routed == nullptr) return;
    const auto deadline = utils::stopbound::begun() ? utils::stopbound::deadline()
                                                    : std::chrono::steady_clock::now() + GEN8_DELIVERY_WAIT;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // A controller held in its library delivers nothing either: it is
    // given the time any read of a controller is, not the stop's bound.
    const int answer = 1000 * static_cast<int>(launcher::Preferences::get_instance()->get_controller_answer_wait());
    char cut[1024] = {};
    if (routed(answer, static_cast<int>(std::max<long long>(0, left.count())), cut, sizeof cut) == 1) return;
    utils::formatted_log_t(ERROR, cutLine) % cut;
}

}  // namespace

void EventProducerPlugin::awaitGen8Deliveries()
{
    awaitDeliveries(m_pPluginManager, "zaltra_gen8_events_routed",
                    "EvtPPl:releaseEventSources - the stop's bound cut the Gen8 events the library had logged and "
                    "not yet delivered (%1%): they run no action");
}

void EventProducerPlugin::awaitOlderDeliveries()
{
    awaitDeliveries(m_pPluginManager, "zaltra_older_events_routed",
                    "EvtPPl:releaseEventSources - the stop's bound cut the older events the library had logged and "
                    "not yet delivered (%1%): the next start gives them to the history, and only the newest it "
                    "replays to the actions");
}

// A start-up still with a controller is joined within the stop's bound
// with the producer's thread.
void EventProducerPlugin::unregisterForEvents()
{
    ProducerState& s = state();
    releaseEventSources();
    waitForCallbacks(m_callbacksRunning, true);
    stopEventLanes(true);
    {
        std::lock_guard<std::mutex> lock(s.threadsMutex);
        s.terminateThreads = true;
        s.threadsWake.notify_all();
    }
    s.timeSync.join("the controllers' clock setting");
    s.discovery.join("the Gen8 controller discovery");
    // The markers need no writing here: the consumer advances each as it
    // handles that controller's events.
    joinEndDetector();
    // The tables go once the start-up, which reads them, has ended.
    s.producer.join("the event producer's start");
    AlertSpecification::get_instance()->unloadAlertSpecification();
    AlertGen8Specification::get_instance()->unloadAlertGen8Specification();
}

namespace {
using namespace routes;
const Route<EventProducerPlugin> PRODUCER_ROUTES[] = {
    {GET, "/1.0/eventproducer", SESSION, PLUGIN_HANDLER(EventProducerPlugin, getEventProducer)},
};
}  // namespace

EventProducerPluginProxy::EventProducerPluginProxy(const launcher::PluginManager* manager)
    : PluginProxy(manager, PRODUCER_ROUTES)
{
}

int EventProducerPluginProxy::getPluginID() const { return PRODUCER_PLUGIN_ID; }

PluginLoadOrder_ EventProducerPluginProxy::getPluginLoadOrder() const { return MONITOR_LOAD_ORDER; }

void EventProducerPluginProxy::startup(launcher::Preferences*, const launcher::PluginManager* manager)
{
    if (EventProducerPlugin::m_ptrThis != nullptr) return;
    EventProducerPlugin::m_pPluginManager = manager;
    producerCommand().reset(manager->getDummyHTTPCommand());
    EventProducerPlugin::m_ptrThis = new EventProducerPlugin(producerCommand().get(), this);
    state().producer = utils::stopbound::BoundedThread([] { EventProducerPlugin::m_ptrThis->registerForEvents(); });
    state().releaseStep = utils::stopbound::addStep(utils::stopbound::Step::RELEASE_EVENTS, [] {
        if (EventProducerPlugin::m_ptrThis != nullptr) EventProducerPlugin::m_ptrThis->releaseEventSources();
    });
}

void EventProducerPluginProxy::shutdown()
{
    EventProducerPlugin* producer = EventProducerPlugin::m_ptrThis;
    if (producer == nullptr) return;
    utils::stopbound::removeStep(state().releaseStep);
    producer->unregisterForEvents();
    EventsFile::get_instance()->flushEventCache();
    EventProducerPlugin::m_ptrThis = nullptr;
    delete producer;
    producerCommand().reset();
}

static PluginRegistration<EventProducerPluginProxy> producerRegistration;

}  // namespace plugins
