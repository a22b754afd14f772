// The event consumer: subscription under the monitor's session, the poll
// loop, the history step of older-generation events with the markers that
// follow it, and the alert actions with the e-mail text's details.

#include "libeventwatch/events/EventConsumerPlugin.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <cstdint>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "libctlstore/CommandHelper.h"
#include "libctlstore/Records.h"
#include "libeventwatch/AlertSpecification.h"
#include "libeventwatch/alerts/AlertLogger.h"
#include "libeventwatch/alerts/DeliveryQueue.h"
#include "libeventwatch/alerts/SeverityNames.h"
#include "libeventwatch/events/BootEventReplay.h"
#include "libeventwatch/events/EventHistory.h"
#include "libeventwatch/events/EventsFile.h"
#include "libjsonkeys/JsonConstants.h"
#include "libwebplugins/core/EventHandlerPlugin.h"
#include "libwebplugins/core/EventQ.h"
#include "libwebplugins/core/TovrinEvent.h"
#include "libsysbase/AtomicFile.h"
#include "libsysbase/CacheHelper.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/Lanes.h"
#include "libsysbase/NumberRuns.h"
#include "libsysbase/Logger.h"
#include "libsysbase/OutsideWait.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/StopBound.h"
#include "libsysbase/StringHelper.h"
#include "libsysbase/System.h"
#include "libwebplugins/framework/PluginManager.h"
#include "libwebplugins/framework/PluginRegistration.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/ServerIds.h"

namespace plugins {

namespace members = answerMembers;
namespace JC = constants::JsonConstants;

namespace {

const unsigned int COMMAND_LAYER_ID = 100;
const int CONSUMER_PLUGIN_ID = 4;
const int GEN8_CODE_BASE = 0x2000;
const int FIRST_HELPER_CODE = 20001, LAST_HELPER_CODE = 20010;
const int HISTORY_FOR_NON_RAID = 1, HISTORY_ALWAYS = 255;
const mode_t MARKER_MODE = 0640;
// A marker is written at most once in this time as its controller's
// events are handled: after a crash only the actions of the events handled
// within it run again.
constexpr std::chrono::seconds MARKER_PACE{1};
// A marker waits for its controller's handling to pause this long, so that
// a burst is named whole at its end rather than by its first events (and
// its end a pace later).
constexpr std::chrono::milliseconds MARKER_QUIET{200};
// Mails of one action waiting for their server; beyond it the oldest goes.
const std::size_t MAIL_QUEUE_CAPACITY = 256;

struct ConsumerState {
    std::unique_ptr<http::HTTPCommand> command;
    std::unique_ptr<EventConsumerPlugin> consumer;
    utils::stopbound::BoundedThread thread;
    // The consumer's last writes at the stop, while it runs; the lock keeps
    // the consumer while they are written.
    int lastWritesStep = 0;
    std::mutex lastWritesLock;
};
ConsumerState& state()
{
    static ConsumerState s;
    return s;
}

std::string T(const TextTable& table, const std::string& key) { return tableText(table, key); }

std::string recordText(const unsigned char* at, std::size_t width)
{
    std::string t(reinterpret_cast<const char*>(at), strnlen(reinterpret_cast<const char*>(at), width));
    std::string kept;
    for (char c : t)
        if (!std::isspace(static_cast<unsigned char>(c))) kept += c;
    return kept;
}

std::string pathOfPoll(const std::string& uri) { return utils::Conversion::trimPrefixURI(uri); }

// The monitor handles each controller's events on a lane of that
// controller's, in the order the poll delivered them: a controller held in
// its library (an e-mail's details, its SAS row) holds up its own events'
// histories and actions alone. The poll hands an answer's events there and
// polls on at once. A lane holds at most as many events as a controller's
// event lane: past it (a controller held in a mail's details while its
// events go on) they are dropped as one gap, logged and counted, the
// controller's later events are handled as they come, and an older
// controller's history gets the gap's events back from the controller's
// own log (their actions are not run: they are late). Never destroyed: a
// lane's work may still run while the process exits.
utils::Lanes& handlingLanes()
{
    static utils::Lanes& lanes = *new utils::Lanes(utils::CONTROLLER_EVENT_CAP, "The monitor's lanes");
    return lanes;
}

// The lane of an event: its generation, its server's key and its
// controller.
std::string handlingLane(const json::Object& event)
{
    auto found = event.Find("properties");
    if (found == event.End() || !found->element.is<json::Object>()) return "-";
    const json::Object& p = found->element;
    return utils::controllerEventLane(members::text(p, {"_generation_"}).c_str(),
                                      serverKey(members::text(p, {"systemId"})),
                                      static_cast<std::uint32_t>(members::integer(p, {"controllerId"}, 0)));
}

// The events handed to the lanes and not yet handled, so that the stop can
// wait until every event the monitor took is handled.
struct Handling {
    std::mutex lock;
    std::condition_variable done;
    unsigned unhandled = 0;
};
Handling& handling()
{
    static Handling& h = *new Handling();
    return h;
}

// A gap's mend the lanes keep is handling the stop waits for too: it
// counts as unhandled until the lanes have run it or let it go (a mend
// that reaches further took its place, or the lane took the work).
struct PendingMend {
    PendingMend()
    {
        std::lock_guard<std::mutex> lock(handling().lock);
        ++handling().unhandled;
    }
    ~PendingMend()
    {
        std::lock_guard<std::mutex> lock(handling().lock);
        --handling().unhandled;
        handling().done.notify_all();
    }
    PendingMend(const PendingMend&) = delete;
    PendingMend& operator=(const PendingMend&) = delete;
};

// What the history still holds in memory goes to its files, and the
// markers then name the last event handled: at the consumer's own stop, or
// when the program ends past the stop's deadline without it.
void lastWrites()
{
    ConsumerState& s = state();
    std::lock_guard<std::mutex> hold(s.lastWritesLock);
    if (s.consumer) s.consumer->writeFinalMarkers();
}

// The consumer's stop, told to a poller that waits for it.
std::mutex& stopMutex()
{
    static std::mutex lock;
    return lock;
}
// Never destroyed: a poller may still wait on it while the process exits.
std::condition_variable& stopped()
{
    static auto& changed = *new std::condition_variable;
    return changed;
}

typedef utils::NumberRuns Runs;

// How many runs of numbers given back a controller keeps: a gap's events
// are told by its lane and by the monitor, close together, and a start's
// replay gives back runs between what the full queue dropped of it; the
// late live events a replay passed over come with the queue's drops
// between them, a run each.
const std::size_t MENDED_KEPT = 4096;

// Notes the run first..last among those given back; past `kept` runs the
// lowest go first.
void noteMended(Runs& mended, long long first, long long last, std::size_t kept = MENDED_KEPT)
{
    utils::addNumberRun(mended, first, last, kept);
}

// The runs of from..to that no run given back covers, in their order.
Runs notGivenBack(long long from, long long to, const Runs& mended) { return utils::numbersNotIn(from, to, mended); }

// The runs of numbers a gap end from the queue names as dropped (none for
// another gap end).
Runs queuedRuns(const json::Object& properties)
{
    Runs runs;
    const auto queued = properties.Find(EventHandlerPlugin::GAP_RUNS);
    if (queued == properties.End() || !queued->element.is<json::Array>()) return runs;
    for (const auto& run : static_cast<const json::Array&>(queued->element)) {
        if (!run.is<json::Array>()) continue;
        const json::Array& ends = run;
        if (ends.Size() != 2 || !ends[0].is<json::Number>() || !ends[1].is<json::Number>()) continue;
        const long long a = static_cast<long long>(static_cast<const json::Number&>(ends[0]).Value());
        const long long b = static_cast<long long>(static_cast<const json::Number&>(ends[1]).Value());
        if (a >= 0 && b >= a) noteMended(runs, a, b, SIZE_MAX);
    }
    return runs;
}

// The numbers the monitor's own lanes dropped of each older controller
// (by its SAS address) since its gap's mend last ran: the mend names those
// of them it cannot give back, which lie below the history's newest (live
// events the start's replay passed over, which came after later numbers).
struct LaneDrops {
    std::mutex lock;
    std::map<std::string, Runs> dropped;
};
LaneDrops& laneDrops()
{
    static auto* drops = new LaneDrops;
    return *drops;
}

}  // namespace

std::atomic<bool> EventConsumerPlugin::m_bStopPopEvents{false};

EventConsumerPlugin::Status EventConsumerPlugin::dummyApiCall(const RestParams&, const json::Object&,
                                                              json::Object& response)
{
    return answers::success(response);
}

int EventConsumerPlugin::severityCode(const std::string& generation, const std::string& severity)
{
    namespace sv = severities;
    const char* const* names = generation == "7" ? sv::OLDER : generation == "8" ? sv::NEWER : nullptr;
    if (names == nullptr) return -1;
    for (int i = 0; i < int(std::size(sv::OLDER)); ++i)
        if (severity == names[i]) return generation == "7" ? i : i + sv::NEWER_FIRST_CODE;
    return -1;
}

void EventConsumerPlugin::startPopEvents(const std::string& sessionId)
{
    m_sessionId = sessionId;
    json::Object body;
    body["sessionid"] = sessionId;
    json::Object answer;
    const http::RestApi addUser(http::RestApi::POST, "/1.0/user_", true);
    if (executePlugin(&addUser, body, answer) != 200) {
        utils::formatted_log_t(CRITICAL, "EventCPl:PopEvts - internal error while notifying add user to eventhandler "
                                         "- event notification might not work properly");
        return;
    }
    body["systemId"] = "0";
    const http::RestApi next(http::RestApi::GET, "/1.0/nextEventSubscriptionUri_", true);
    answer = json::Object();
    if (executePlugin(&next, body, answer) != 200) {
        utils::formatted_log_t(CRITICAL, "EventCPl:PopEvts - internal error getNextEventSubscriptionUri call fail - "
                                         "event notification might not work properly");
        return;
    }
    std::string poll = pathOfPoll(members::text(answer, {"lastProcessedEvent"}));
    while (!m_bStopPopEvents) {
        // At the stop the monitor's polls go on until it has taken what was
        // queued (they still wait for new events meanwhile); once the hub
        // itself has shut down they answer at once, and polling on would
        // keep a core busy and the log full while the stop waits for the
        // rest.
        const http::RestApi route(http::RestApi::GET, poll, true);
        json::Object events;
        http::HTTPCommand* clone = nullptr;
        const int status = executePlugin(&route, events, clone);
        std::unique_ptr<http::HTTPCommand> owned(clone);
        if (m_bStopPopEvents) return;
        if (status == 410 && EventQ::get_instance()->m_Terminate.load()) {
            utils::formatted_log_t(DEBUG, "EventCPl:PopEvts - the event hub has shut down for the stop");
            std::unique_lock<std::mutex> lock(stopMutex());
            stopped().wait(lock, [] { return m_bStopPopEvents.load(); });
            return;
        }
        if (status == 410) {
            utils::formatted_log_t(CRITICAL, "EventCPl:PopEvts - Event subscription resource no longer available");
            return;
        }
        if (status != 200) {
            utils::formatted_log_t(DEBUG, "EventCPl:PopEvts - Error in Pop the events from eventQ");
            // A hub that cannot answer now is asked again after a pause, not
            // in a tight loop.
            std::this_thread::sleep_for(std::chrono::seconds(1));
            continue;
        }
        if (owned) {
            const std::string location = owned->getResponseHeader("Location");
            if (!location.empty()) poll = pathOfPoll(location);
        }
        utils::formatted_log_t(DEBUG, "EventCPl:PopEvts - Next event subscription %1%") % poll;
        utils::formatted_log_t(INFO, "EventCPl:PopEvts - event count %1%") % members::integer(events, {"count"}, 0);
        auto values = events.Find("values");
        if (values == events.End() || !values->element.is<json::Array>()) continue;
        for (const auto& value : static_cast<const json::Array&>(values->element))
            if (value.is<json::Object>()) handToLane(value);
    }
}

void EventConsumerPlugin::handToLane(const json::Object& event)
{
    {
        std::lock_guard<std::mutex> lock(handling().lock);
        ++handling().unhandled;
    }
    const auto handled = [] {
        std::lock_guard<std::mutex> lock(handling().lock);
        --handling().unhandled;
        handling().done.notify_all();
    };
    // Only an older controller's history can be made up for; any other
    // gap is only logged and counted. The end of a gap the controller's own
    // event lane dropped is made up for in its place on the lane.
    const auto properties = event.Find("properties");
    const bool older = properties != event.End() && properties->element.is<json::Object>() &&
                       members::text(properties->element, {"_generation_"}) == "7";
    const bool mended = older && eventhistory::historyFileKept(
                                     members::text(properties->element, {EventHandlerPlugin::CONTROLLER_KIND}));
    const bool gapEnd = older && static_cast<const json::Object&>(properties->element).Has(EventHandlerPlugin::GAP_END);
    // A gap's mend gives back up to the highest number any of its drops
    // carried: a gap's end may be dropped before a lower live event.
    const long long number = mended ? members::integer(properties->element, {"sequenceNumber"}, 0) : 0;
    const utils::Lanes::Handed handed = handlingLanes().handOff(
        handlingLane(event),
        [this, event, handled, gapEnd] {
            struct Handled {
                const decltype(handled)& tell;
                ~Handled() { tell(); }
            } told{handled};
            // Work the stop drains.
            const utils::DrainedWork work(utils::DrainedWork::READ);
            if (gapEnd)
                mendHistoryGap(event);
            else
                handleEvent(event);
        },
        mended ? std::function<void()>([this, event, pending = std::make_shared<PendingMend>()] {
            const utils::DrainedWork work(utils::DrainedWork::READ);
            Runs dropped;
            {
                const std::string sas = members::text(event["properties"], {"sasAddress"});
                std::lock_guard<std::mutex> lock(laneDrops().lock);
                const auto found = laneDrops().dropped.find(sas);
                if (found != laneDrops().dropped.end()) {
                    dropped = std::move(found->second);
                    laneDrops().dropped.erase(found);
                }
            }
            mendHistoryGap(event, dropped);
        })
               : nullptr,
        static_cast<std::uint64_t>(std::max(0LL, number)));
    if (handed == utils::Lanes::Handed::TAKEN) return;
    if (handed == utils::Lanes::Handed::DROPPED) {
        // Counted and logged by the lanes: the event is not handled. What it
        // stands for (a gap end from its first) waits for the gap's mend.
        if (mended) {
            const json::Object& p = properties->element;
            const long long first = gapEnd ? members::integer(p, {EventHandlerPlugin::GAP_FIRST}, -1) : number;
            // A gap end from the queue stands for the very runs the queue
            // dropped, not for every number from its first: those between
            // are live events still to come, which the history keeps.
            const Runs queued = gapEnd ? queuedRuns(p) : Runs();
            std::lock_guard<std::mutex> lock(laneDrops().lock);
            Runs& dropped = laneDrops().dropped[members::text(p, {"sasAddress"})];
            if (!queued.empty())
                for (const auto& run : queued) noteMended(dropped, run.first, run.second, SIZE_MAX);
            else
                noteMended(dropped, first >= 0 ? first : number, number, SIZE_MAX);
        }
        handled();
        return;
    }
    // The lanes take no work: the event is handled here, late rather than
    // never.
    handled();
    const utils::DrainedWork work(utils::DrainedWork::READ);
    if (gapEnd)
        mendHistoryGap(event);
    else
        handleEvent(event);
}

bool EventConsumerPlugin::waitForHandling(const std::chrono::steady_clock::time_point* deadline)
{
    Handling& h = handling();
    std::unique_lock<std::mutex> lock(h.lock);
    const auto all = [&h] { return h.unhandled == 0; };
    if (deadline == nullptr) {
        h.done.wait(lock, all);
        return true;
    }
    return h.done.wait_until(lock, *deadline, all);
}

unsigned EventConsumerPlugin::unhandled()
{
    std::lock_guard<std::mutex> lock(handling().lock);
    return handling().unhandled;
}

namespace {

// Whether the monitor's polls have taken every event the hub holds: the
// mark its latest poll named, after it had handed the answer before to its
// lanes, has reached the newest queued. True when it is no polling client.
bool monitorTookAll()
{
    const launcher::PluginManager* manager = launcher::PluginManager::get_instance();
    if (manager == nullptr) return true;
    const http::SessionID monitor = manager->getSpecialSessionID();
    EventQ* queue = EventQ::get_instance();
    // The queue's mutex comes before the registry's.
    utils::Lock queueLock(&queue->m_Mutex, false);
    const std::uint64_t newest = queue->m_Events.empty() ? 0 : queue->m_Events.back()->getEventSequenceNumber();
    utils::Lock registryLock(&EventHandlerPlugin::m_ClientProcessedEventsMutex(), false);
    const auto found = EventHandlerPlugin::m_ClientProcessedEvents().find(monitor);
    return found == EventHandlerPlugin::m_ClientProcessedEvents().end() || !EventHandlerPlugin::monitorPolls ||
           found->second >= newest;
}

}  // namespace

bool EventConsumerPlugin::settled(std::chrono::steady_clock::time_point deadline)
{
    for (;;) {
        // What the lanes run may publish more (a gap's mend), which the
        // polls then take in turn.
        if (monitorTookAll() && handlingLanes().settle(deadline) && monitorTookAll()) {
            EventsFile::get_instance()->flushEventCache();
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void EventConsumerPlugin::handleEvent(json::Object event)
{
    auto found = event.Find("properties");
    if (found == event.End() || !found->element.is<json::Object>()) return;
    // A replayed event beyond what clients get goes only to the history.
    json::Object& properties = found->element;
    const bool historyOnly = properties.Has(EventHandlerPlugin::HISTORY_ONLY);
    if (historyOnly) properties.Erase(properties.Find(EventHandlerPlugin::HISTORY_ONLY));
    const std::string kind = members::text(properties, {EventHandlerPlugin::CONTROLLER_KIND});
    if (properties.Has(EventHandlerPlugin::CONTROLLER_KIND))
        properties.Erase(properties.Find(EventHandlerPlugin::CONTROLLER_KIND));
    const std::string sas = members::text(properties, {"sasAddress"});
    const long long sequence = members::integer(properties, {"sequenceNumber"}, -1);
    const bool numbered =
        members::text(properties, {"_generation_"}) == "7" && !sas.empty() && sequence >= 0 && sequence <= 0xFFFFFFFFLL;
    // What the start's replay read back from the log came as logged, not
    // as raised, and stands in the history as a mend's events do: no later
    // gap names it as lacking.
    const bool readBack = numbered && members::flag(properties, {JC::IS_DURING_BOOT});
    bool inHistory = false, belowNewest = false;
    if (numbered) {
        std::lock_guard<std::mutex> lock(m_markers);
        Numbers& numbers = m_numbers[sas];
        // A controller's events come in their order: one below the last
        // that came as it was raised means that the controller's numbers
        // began again, and what was kept of the old ones no longer holds.
        if (!historyOnly && !readBack) {
            if (numbers.live >= 0 && sequence < numbers.live) {
                utils::formatted_log_t(INFO,
                                       "EventCPl:PopEvts - the event numbers of %1% began again at %2% (after "
                                       "%3%)") %
                    sas % sequence % numbers.live;
                numbers.history = sequence - 1;
                numbers.mended.clear();
                bootreplay::forgetNamed(sas);
            }
            numbers.live = sequence;
        }
        // An event a gap's mend or the replay gave back is in the history
        // already: one its lane took while the gap was open runs its
        // actions alone. One below the history's newest that neither gave
        // back (the replay's log had turned over past it) is kept still.
        inHistory = sequence <= numbers.history && notGivenBack(sequence, sequence, numbers.mended).empty();
        belowNewest = sequence <= numbers.history;
    }
    // A live event below the history's newest that it lacks (one the
    // replay's window passed over, which its lane held behind the replay)
    // goes to its place among the history's events, and is noted as given
    // back too: a later gap's mend that reaches down to it finds it held,
    // and does not name it.
    const bool late = belowNewest && !readBack && !inHistory;
    handleProperties(event, !historyOnly, kind,
                     inHistory ? HistoryPlace::NONE : late ? HistoryPlace::IN_PLACE : HistoryPlace::AFTER);
    if (numbered) markHandled(sas, sequence, (readBack || late) && !inHistory);
}

void EventConsumerPlugin::markHandled(const std::string& sas, long long sequence, bool givenBack)
{
    // An older controller's marker names the newest of its events the
    // history holds, written as it advances: a start, after a stop or a
    // crash, replays from the one after it, so nothing is handled twice or
    // never. It moves only forward (but where the numbers began again).
    // Events of other servers carry no SAS address and have no marker here.
    std::lock_guard<std::mutex> lock(m_markers);
    Numbers& numbers = m_numbers[sas];
    numbers.history = std::max(numbers.history, sequence);
    if (givenBack) noteMended(numbers.mended, sequence, sequence);
    markerDue(sas);
}

void EventConsumerPlugin::mendHistoryGap(const json::Object& newest, const Runs& dropped)
{
    auto found = newest.Find("properties");
    if (found == newest.End() || !found->element.is<json::Object>()) return;
    const json::Object& p = found->element;
    // Only an older controller of this server keeps its history here, named
    // by the producer with its SAS address and kind.
    const std::string sas = members::text(p, {"sasAddress"});
    const std::string kind = members::text(p, {EventHandlerPlugin::CONTROLLER_KIND});
    const std::string server = members::text(p, {"systemId"});
    const long long controllerId = members::integer(p, {"controllerId"}, -1);
    const long long last = members::integer(p, {"sequenceNumber"}, -1);
    if (members::text(p, {"_generation_"}) != "7" || sas.empty() || !eventhistory::historyFileKept(kind) ||
        controllerId < 0 || controllerId > 0xFFFFFFFFLL || last < 0 || last > 0xFFFFFFFFLL)
        return;
    const launcher::PluginManager* manager = launcher::PluginManager::get_instance();
    void* layer = manager == nullptr ? nullptr : manager->getLibPtr(COMMAND_LAYER_ID);
    utils::CacheHelper* binder = utils::CacheHelper::get_instance();
    const _COMMAND_HELPER_INFO* older =
        layer == nullptr || binder == nullptr ? nullptr : binder->getCommandHelperInstance(layer);
    if (older == nullptr) return;
    // The gap follows the newest event the history holds: a second gap
    // over the same events (the controller's lane and the monitor's) finds
    // them there and gives back nothing twice.
    long long after = -1;
    bool began = false;
    Runs mended;
    {
        std::lock_guard<std::mutex> lock(m_markers);
        const auto known = m_numbers.find(sas);
        if (known != m_numbers.end()) {
            Numbers& numbers = known->second;
            // A gap ends after the events that came before it: one that ends
            // below them means that the controller's numbers began again,
            // as a live event below them does.
            if (numbers.live >= 0 && last < numbers.live) {
                utils::formatted_log_t(INFO,
                                       "EventCPl:PopEvts - the event numbers of %1% began again at %2% (after "
                                       "%3%)") %
                    sas % last % numbers.live;
                // The events after the gap are the new numbers' first
                // that come as raised, and may lie below its end.
                numbers.history = -1;
                numbers.live = -1;
                numbers.mended.clear();
                bootreplay::forgetNamed(sas);
                began = true;
            }
            after = numbers.history;
            mended = numbers.mended;
        }
    }
    if (after < 0 && !began) after = EventsFile::get_instance()->newestSequence(sas);
    // No more than the history holds.
    const long long most = std::max<long long>(1, launcher::Preferences::get_instance()->get_max_events_downloadable());
    // A gap that names its first event may reach below the newest the
    // history holds (which came after the gap in another way): the history
    // takes a controller's events in their order, so those the mend does
    // not give back are said, however far past the gap that newest lies;
    // those an earlier mend gave back (the lane's, of the same events) are
    // in the history.
    // The same holds for what the monitor's own lanes dropped below that
    // newest.
    // A gap from the queue names the very numbers it dropped: only those
    // are said, not every number from its first on, some of which may be
    // late live events that are still to come.
    const long long named = members::integer(p, {EventHandlerPlugin::GAP_FIRST}, -1);
    const long long from = std::max(named, last - most + 1), below = std::min(after, last);
    Runs told = dropped;
    const auto queued = p.Find(EventHandlerPlugin::GAP_RUNS);
    const bool exact = queued != p.End() && queued->element.is<json::Array>();
    if (exact)
        for (const auto& run : queuedRuns(p)) noteMended(told, run.first, run.second, SIZE_MAX);
    else if (named >= 0 && from <= below)
        noteMended(told, from, below, SIZE_MAX);
    Runs unsaid;
    for (const auto& run : told)
        if (std::max(run.first, last - most + 1) <= std::min(run.second, below))
            noteMended(unsaid, std::max(run.first, last - most + 1), std::min(run.second, below), SIZE_MAX);
    // What a Warning named is noted: a later gap over the same numbers (the
    // queue's and a lane's, or a live event's and its read-back copy's),
    // and the start's replay, name none of them again.
    for (const auto& span : unsaid)
        for (const auto& given : notGivenBack(span.first, span.second, mended))
            bootreplay::nameLost(sas, given.first, given.second, [&](long long from, long long to) {
                utils::formatted_log_t(WARNING, "EventCPl:PopEvts - the events %1% to %2% of %3% that a gap "
                                                "dropped are not given back: its history holds events up to %4% "
                                                "already, and lacks those of them it did not take before") %
                    from % to % sas % after;
            });
    const long long first = std::max(after + 1, last - most + 1);
    if (first < 0 || first > last) return;
    // An earlier mend read the log for those it gave back: what of them the
    // log no longer held is named already, and is not read again.
    const Runs runs = notGivenBack(first, last, mended);
    inprocess::SasEntry entry;
    entry.controllerId = static_cast<std::uint32_t>(controllerId);
    entry.kind = kind;
    entry.sasAddress = sas;
    // Handled here, in place, after the events before the gap and in the
    // log's order, each to the history alone; the events the lane took while
    // the gap was open come after, and skip the history, which has them
    // then.
    const bootreplay::Settings settings{server, true, "EventCPl:gap",
                                        [this](const json::Object& event) {
                                            handleEvent(static_cast<const json::Object&>(event["event"]));
                                        },
                                        // Not cut at the stop: the lanes
                                        // run on, and the marker follows
                                        // each event the history takes.
                                        nullptr};
    // From the first number the gap names on, every number was an event
    // of the controller: what of them its log no longer holds is said even
    // where the history holds none of its events yet. Each run is given
    // back in two parts, split at that number.
    // What lies before the first number the log gives, where no event was
    // held before, was neither given back nor named: it is not noted as
    // given back, so that such an event that comes later (a live one the
    // controller's lane held) is kept.
    Runs passedOver;
    const auto giveBack = [&](long long low, long long high, bool heldBefore) {
        if (low > high) return;
        utils::formatted_log_t(INFO, "EventCPl:PopEvts - the events %1% to %2% of %3% go back to its history") %
            low % high % sas;
        long long given = -1;
        bootreplay::replayToHistory(*this, older, settings, entry, static_cast<std::uint32_t>(low),
                                    static_cast<std::uint32_t>(high), heldBefore, &given);
        if (!heldBefore && given != low) noteMended(passedOver, low, given < 0 ? high : given - 1, SIZE_MAX);
    };
    for (const auto& run : runs) {
        const long long split =
            std::clamp<long long>(named < 0 ? run.second + 1 : named, run.first, run.second + 1);
        giveBack(run.first, split - 1, after >= 0 || run.first > first);
        giveBack(split, run.second, true);
    }
    std::lock_guard<std::mutex> lock(m_markers);
    for (const auto& part : notGivenBack(first, last, passedOver))
        noteMended(m_numbers[sas].mended, part.first, part.second);
}

namespace {

// The number a marker of that SAS address is to name as processed, with
// `handled` the newest event handled; -1 where it names nothing yet.
long long markerValue(const std::string& sas, long long handled)
{
    // Events still waiting in the history's memory are lost with the
    // process (a late one that waits to go to its place among them): the
    // marker stays before the lowest of them until its batch is in the
    // file (the marker's own write puts it there), so that a start after a
    // crash replays them to the history. It names the newest handled
    // beside: those up to it ran their actions, and the replay gives them
    // to the history alone. Written as handling moves, but at most once in
    // its pace: a crash may make the actions of the events handled since
    // run again, never lose an event.
    const long long cached = EventsFile::get_instance()->firstCachedSequence(sas);
    return cached >= 0 && cached <= handled ? cached - 1 : handled;
}

}  // namespace

void EventConsumerPlugin::markerDue(const std::string& sas)
{
    const long long handled = m_numbers[sas].history;
    const long long value = markerValue(sas, handled);
    if (value < 0 || m_markersEnd) return;
    const auto written = m_markersWritten.find(sas);
    if (written != m_markersWritten.end() && written->second.processed == value && written->second.handled == handled)
        return;
    const auto now = std::chrono::steady_clock::now();
    const auto pending = m_markersDue.emplace(sas, MarkerPending{now, now});
    // A later event only puts the write off, up to its bound: the thread
    // finds that out once the earlier time has come.
    if (!pending.second) {
        pending.first->second.latest = now;
        return;
    }
    if (!m_markersThread.joinable()) m_markersThread = std::thread([this] { writeDueMarkers(); });
    m_markersWake.notify_all();
}

void EventConsumerPlugin::writeMarker(const std::string& sas, bool durable,
                                      std::unique_lock<std::mutex>* unlockedDuringWrite)
{
    const long long handled = m_numbers[sas].history;
    const long long value = markerValue(sas, handled);
    if (value < 0) return;
    const auto written = m_markersWritten.find(sas);
    if (written != m_markersWritten.end() && written->second.processed == value && written->second.handled == handled &&
        (written->second.durable || !durable))
        return;
    m_markersDue.erase(sas);
    const std::string path = bootreplay::markerPath(sas);
    json::Object marker;
    marker["lastProcessedEvent"] = static_cast<double>(value);
    if (handled != value) marker[bootreplay::LAST_HANDLED] = static_cast<double>(handled);
    std::ostringstream out;
    json::Writer::Write(marker, out);
    // Noted before the write, which the pace counts from; the note before
    // comes back where the write fails.
    const bool wasWritten = written != m_markersWritten.end();
    const Marker before = wasWritten ? written->second : Marker{};
    m_markersWritten[sas] = Marker{value, handled, std::chrono::steady_clock::now(), durable};
    if (unlockedDuringWrite != nullptr) unlockedDuringWrite->unlock();
    // Written whole in place of the old one either way; only the stop's is
    // forced to disk first, which on a busy disk may take longer than the
    // pace.
    const mode_t mode = utils::currentMode(path, MARKER_MODE);
    const bool done = durable ? utils::writeFileAtomically(path, out.str(), mode) : utils::replaceFile(path, out.str(), mode);
    if (unlockedDuringWrite != nullptr) unlockedDuringWrite->lock();
    if (done) return;
    utils::formatted_log_t(CRITICAL, "EventCPl:PopEvts - the marker %1% could not be written") % path;
    if (wasWritten)
        m_markersWritten[sas] = before;
    else
        m_markersWritten.erase(sas);
}

void EventConsumerPlugin::writeDueMarkers()
{
    std::unique_lock<std::mutex> lock(m_markers);
    while (!m_markersEnd) {
        if (m_markersDue.empty()) {
            m_markersWake.wait(lock);
            continue;
        }
        const auto dueOf = [this](const std::pair<const std::string, MarkerPending>& pending) {
            const auto due = std::min(pending.second.since + MARKER_PACE, pending.second.latest + MARKER_QUIET);
            const auto written = m_markersWritten.find(pending.first);
            return written == m_markersWritten.end() ? due : std::max(due, written->second.written + MARKER_PACE);
        };
        auto first = m_markersDue.begin();
        auto firstDue = dueOf(*first);
        for (auto pending = m_markersDue.begin(); pending != m_markersDue.end(); ++pending)
            if (dueOf(*pending) < firstDue) {
                first = pending;
                firstDue = dueOf(*pending);
            }
        if (std::chrono::steady_clock::now() < firstDue) {
            m_markersWake.wait_until(lock, firstDue);
            continue;
        }
        const std::string sas = first->first;
        m_markersDue.erase(first);
        // What the history holds in memory for the controller goes to its
        // file first, so that the marker names the history's place there at
        // the last event handled too, not only what a start runs again.
        lock.unlock();
        EventsFile::get_instance()->flushEvents(sas);
        lock.lock();
        if (m_markersEnd) break;
        writeMarker(sas, false, &lock);
    }
}

void EventConsumerPlugin::stopMarkersThread()
{
    {
        std::lock_guard<std::mutex> lock(m_markers);
        m_markersEnd = true;
        m_markersWake.notify_all();
    }
    // No lane starts it once its end is set.
    if (m_markersThread.joinable()) m_markersThread.join();
}

EventConsumerPlugin::~EventConsumerPlugin() { stopMarkersThread(); }

void EventConsumerPlugin::stopDeliveries(std::chrono::steady_clock::time_point until)
{
    std::map<std::string, std::unique_ptr<DeliveryQueue>> queues;
    {
        std::lock_guard<std::mutex> lock(m_queuesLock);
        queues.swap(m_mailQueues);
    }
    for (auto& entry : queues) entry.second->stop(until);
}

void EventConsumerPlugin::writeFinalMarkers()
{
    EventsFile::get_instance()->flushEventCache();
    // Its write of a marker is over, and none of it lands after these.
    stopMarkersThread();
    std::lock_guard<std::mutex> lock(m_markers);
    for (const auto& entry : m_numbers) writeMarker(entry.first, true);
}

void EventConsumerPlugin::handleProperties(json::Object& event, bool withActions, const std::string& kind,
                                           HistoryPlace where)
{
    json::Object& p = event["properties"];
    const std::string generation = members::text(p, {"_generation_"});
    const int code = severityCode(generation, members::text(p, {"severity"}));
    long long typeId = members::integer(p, {"typeId"}, 0);
    if (generation == "8") {
        typeId -= GEN8_CODE_BASE;
        p["typeId"] = static_cast<double>(typeId);
    }
    std::string message = members::text(p, {"message"});
    if (generation == "8")
        message = "Controller ID:" + std::to_string(members::integer(p, {"controllerId"}, 0)) + " " + message;
    p["message"] = "SAS_ADDR: " + members::text(p, {"sasAddress"}) + " " + message;
    if (generation == "8" && (code < 2 || code > 6)) {
        utils::formatted_log_t(CRITICAL, "EventCPl:PopEvts - Severity not matching with VX8 locale %1%; skip event "
                                         "logging") %
            code;
        return;
    }
    if (generation == "7" && ((typeId >= FIRST_HELPER_CODE && typeId <= LAST_HELPER_CODE) || code < 0 || code > 4)) {
        utils::formatted_log_t(CRITICAL, "EventCPl:PopEvts - Severity not matching with VX7 locale %1%; skip event "
                                         "logging") %
            code;
        return;
    }
    if (generation == "7" && where != HistoryPlace::NONE) {
        try {
            historyStep(event, kind, where);
        } catch (const std::exception&) {
            utils::formatted_log_t(CRITICAL, "EventCPl:PopEvts - Exception during write an event to standared log file");
        }
    }
    if (!withActions) return;
    try {
        runActions(event);
    } catch (const std::exception&) {
        utils::formatted_log_t(CRITICAL, "EventCPl:PopEvts - Exception during handle an event: %1%") % typeId;
    }
}

void EventConsumerPlugin::historyStep(const json::Object& event, const std::string& kind, HistoryPlace where)
{
    const json::Object& p = event["properties"];
    const std::string server = static_cast<const json::String&>(p["systemId"]).Value();
    const long long controllerId = static_cast<long long>(static_cast<const json::Number&>(p["controllerId"]).Value());
    // The producer names the controller's kind and SAS address, which it
    // read of that controller; an event without them (another server's)
    // has its controller read, that one alone, on its lane.
    inprocess::SasEntry found;
    const std::string named = members::text(p, {"sasAddress"});
    inprocess::SasLookup lookup = inprocess::SasLookup::FOUND;
    if (!kind.empty() && !named.empty()) {
        found.kind = kind;
        found.sasAddress = named;
    } else {
        lookup = controllerId < 0 || controllerId > 0xFFFFFFFFLL
                     ? inprocess::SasLookup::NOT_LISTED
                     : inprocess::lookUpSasEntry(*this, server, static_cast<std::uint32_t>(controllerId), found);
    }
    const bool answered = lookup != inprocess::SasLookup::UNREAD;
    const int level = launcher::Preferences::get_instance()->get_monitorlog_level();
    const inprocess::SasEntry* entry = lookup == inprocess::SasLookup::FOUND ? &found : nullptr;
    if (level == HISTORY_FOR_NON_RAID) {
        if (!answered) {
            utils::formatted_log_t(CRITICAL, "EventCPl:PopEvts - Exception during getting ctrl type write an event to "
                                             "standared log file");
            return;
        }
        if (entry != nullptr && entry->kind != "QX") logToStandaredLogFile(event, entry->sasAddress, where);
    } else if (level == HISTORY_ALWAYS) {
        if (entry != nullptr) logToStandaredLogFile(event, entry->sasAddress, where);
    }
}

// The address comes from the controller's row the history step has just
// read: a burst of events is not made to read it twice for each.
void EventConsumerPlugin::logToStandaredLogFile(const json::Object& event, const std::string& sas,
                                                HistoryPlace where)
{
    const json::Object& p = event["properties"];
    utils::formatted_log_t(DEBUG, "EventCPl:logtoFile - the standared log file name = %1%") %
        (sas.empty() ? std::string() : EventsFile::fileName(sas));
    if (sas.empty()) {
        utils::formatted_log_t(CRITICAL, "EventCPl:logtoFile - Problem in write alert string in standared log file - "
                                         "invalid SASAddress: %1%") %
            "";
        return;
    }
    // A start after a crash may replay events whose batch reached the file
    // after its marker was last written, and a late event that had waited
    // in memory among later ones the file holds: such an event goes to its
    // number's place, where the history keeps one of each number.
    auto boot = p.Find("isDuringBoot");
    const bool duringBoot = boot != p.End() && boot->element.is<json::Boolean>() &&
                            static_cast<const json::Boolean&>(boot->element).Value();
    const bool held =
        duringBoot && members::integer(p, {"sequenceNumber"}, -1) <= EventsFile::get_instance()->newestSequence(sas);
    if (held) utils::formatted_log_t(INFO, "EventCPl:logtoFile - the history may hold this event already");
    EventsFile::get_instance()->writeEvent(event, sas, held || where == HistoryPlace::IN_PLACE);
    utils::formatted_log_t(INFO, "EventCPl:logtoFile - Event writted in standared log file ");
}

void EventConsumerPlugin::runActions(const json::Object& event)
{
    const json::Object& p = event["properties"];
    auto actions = p.Find("actions");
    if (actions == p.End() || !actions->element.is<json::Array>()) return;
    for (const auto& element : static_cast<const json::Array&>(actions->element)) {
        const json::Object& action = element;
        const std::string name = static_cast<const json::String&>(action["name"]).Value();
        std::string alertText = members::text(p, {"message"});
        json::Object body;
        body["sessionid"] = m_sessionId;
        json::Object answer;
        const http::RestApi route(http::RestApi::GET, "/1.0/servers/0/alerts/actionConfig/" + name, true);
        if (executePlugin(&route, body, answer) != 200) {
            utils::formatted_log_t(CRITICAL, "EventCPl:PopEvts - internal error while getting alert configuration");
            continue;
        }
        json::Object configuration = answer["configuration"];
        if (members::text(configuration, {"type"}) == "EMAIL") {
            bool composed = false;
            try {
                composed = composeMail(event, alertText);
            } catch (const std::exception&) {
                composed = false;
            }
            if (!composed) continue;
            // Mail goes out from the action's own queue: a slow server
            // holds neither the history nor the next events.
            std::lock_guard<std::mutex> lock(m_queuesLock);
            std::unique_ptr<DeliveryQueue>& queue = m_mailQueues[name];
            if (!queue) queue.reset(new DeliveryQueue(name, MAIL_QUEUE_CAPACITY));
            queue->post([name, alertText, copy = event, configuration]() mutable {
                std::unique_ptr<AlertLogger> logger(AlertLogger::create(name));
                if (logger) logger->EventLog(alertText, copy, configuration);
            });
            continue;
        }
        std::unique_ptr<AlertLogger> logger(AlertLogger::create(name));
        if (logger) logger->EventLog(alertText, event, configuration);
    }
}

bool EventConsumerPlugin::composeMail(const json::Object& event, std::string& alertText)
{
    const json::Object& p = event["properties"];
    const TextTable table = AlertSpecification::get_instance()->getAlertParamsLocaData();
    const std::string generation = members::text(p, {"_generation_"});
    const std::string server = members::text(p, {"systemId"});
    const long long controllerId = members::integer(p, {"controllerId"}, 0);
    std::string lines;
    const auto line = [&lines](const std::string& l) { lines += l + "\n"; };
    line(T(table, "EVENT_CODE") + ": " + std::to_string(members::integer(p, {"typeId"}, 0)));
    line(T(table, "SEVERITY") + ": " + members::text(p, {"severity"}));
    line("");
    const bool local = isThisHostId(server);
    if (local) {
        std::string address, os;
        utils::System::get_instance()->getServerIp(address);
        utils::System::get_instance()->getOsFullName(os);
        line(T(table, "SYSTEM_DETAILS") + "---");
        line(T(table, "SERVER_IP") + ": " + address);
        line(T(table, "OS_NAME") + ": " + os);
    }
    const launcher::PluginManager* manager = launcher::PluginManager::get_instance();
    void* layer = manager == nullptr ? nullptr : manager->getLibPtr(COMMAND_LAYER_ID);
    utils::CacheHelper* binder = utils::CacheHelper::get_instance();
    if (layer == nullptr || binder == nullptr) return false;
    if (generation == "8") {
        if (binder->getGen8CommandHelperInstance(layer) == nullptr) return false;
        json::Object answer;
        if (inprocess::get(*this, "/1.0/servers/" + server + "/controllers/gen8/" + std::to_string(controllerId),
                           answer) != 200) {
            utils::formatted_log_t(CRITICAL, "EventCPl:PopEvts - internal error while getting controller info");
            return false;
        }
        const json::Object& properties = static_cast<const json::Object&>(answer["value"])["properties"];
        line(T(table, "DRIVER_NAME") + ": " + members::text(properties, {"driverName"}));
        line(T(table, "DRIVER_VERSION") + ": " + members::text(properties, {"driverVersion"}));
        line("");
        line(T(table, "IMAGE_DETAILS") + "---");
        auto images = properties.Find("imageComponents");
        if (images != properties.End() && images->element.is<json::Array>())
            for (const auto& image : static_cast<const json::Array&>(images->element)) {
                if (!image.is<json::Object>()) continue;
                const json::Object& i = image;
                line(T(table, "ID") + ": " + members::text(i, {"id"}));
                line(T(table, "BUILD") + ": " + members::text(i, {"build"}));
                line("");
            }
    } else if (generation == "7") {
        const _COMMAND_HELPER_INFO* older = binder->getCommandHelperInstance(layer);
        if (older == nullptr) return false;
        const std::uint32_t id = static_cast<std::uint32_t>(controllerId);
        const std::string session = m_sessionId;
        if (local) {
            unsigned char driver[records::qx_driver_version::SIZE] = {};
            std::string name, version;
            if (older->getDriverVersion(id, driver, server.c_str(), session.c_str()) == 0) {
                namespace dv = records::qx_driver_version;
                name = recordText(driver + dv::name.offset, dv::name.width);
                version = recordText(driver + dv::version.offset, dv::version.width);
            }
            line(T(table, "DRIVER_NAME") + ": " + name);
            line(T(table, "DRIVER_VERSION") + ": " + version);
        }
        line("");
        line(T(table, "IMAGE_DETAILS") + "---");
        std::unique_ptr<_QX_CTRL_INFO> info(new _QX_CTRL_INFO());
        if (older->getControllerInfo(id, info.get(), server.c_str(), session.c_str()) == 0) {
            namespace ci = records::qx_ctrl_info;
            namespace fc = records::qx_flash_component;
            const unsigned char* bytes = reinterpret_cast<const unsigned char*>(info.get());
            const std::uint32_t count = std::min<std::uint32_t>(
                std::uint32_t(records::get(bytes, ci::activeComponentCount)), ci::COMPONENT_ENTRIES);
            std::string firmware, bios;
            for (std::uint32_t i = 0; i < count; ++i) {
                const unsigned char* component = bytes + ci::activeComponents.at(i, fc::name).offset;
                std::string componentName(reinterpret_cast<const char*>(component),
                                          strnlen(reinterpret_cast<const char*>(component), fc::name.width));
                utils::StringHelper::trim(componentName);
                utils::formatted_log_t(EVERYTHING, "EventCPl:PopEvts - strImageName:%1%") % componentName;
                const unsigned char* v = component + fc::version.offset;
                const std::string componentVersion(reinterpret_cast<const char*>(v),
                                                   strnlen(reinterpret_cast<const char*>(v), fc::version.width));
                if (componentName == "APP") firmware = componentVersion;
                if (componentName == "BIOS") bios = componentVersion;
            }
            const unsigned char* package = bytes + ci::packageVersion.offset;
            line(T(table, "FW_VERSION") + ": " + firmware);
            line(T(table, "BIOS_VERSION") + ": " + bios);
            line(T(table, "PACKAGE_VERSION") + ": " +
                 std::string(reinterpret_cast<const char*>(package),
                             strnlen(reinterpret_cast<const char*>(package), ci::packageVersion.width)));
        }
    }
    alertText += "\n" + lines;
    return true;
}

// The poll loop is told first, so that it starts no poll once the monitor
// has left the hub.
void EventConsumerPlugin::stopPopEvents()
{
    {
        std::lock_guard<std::mutex> lock(stopMutex());
        m_bStopPopEvents = true;
        stopped().notify_all();
    }
    const http::RestApi route(http::RestApi::DELETE, "/1.0/user_", true);
    json::Object answer;
    if (executePlugin(&route, answer) != 200)
        utils::formatted_log_t(CRITICAL, "EventCPl:logtoFile - internal error while notifying delete user to "
                                         "eventhandler - event mechanism might not work properly");
}

namespace {
using namespace routes;
const Route<EventConsumerPlugin> CONSUMER_ROUTES[] = {
    {GET, "/1.0/eventconsumer", SESSION, PLUGIN_HANDLER(EventConsumerPlugin, dummyApiCall)},
};
}  // namespace

EventConsumerPluginProxy::EventConsumerPluginProxy(const launcher::PluginManager* manager)
    : PluginProxy(manager, CONSUMER_ROUTES)
{
}

int EventConsumerPluginProxy::getPluginID() const { return CONSUMER_PLUGIN_ID; }

PluginLoadOrder_ EventConsumerPluginProxy::getPluginLoadOrder() const { return MONITOR_LOAD_ORDER; }

void EventConsumerPluginProxy::startup(launcher::Preferences*, const launcher::PluginManager* manager)
{
    ConsumerState& s = state();
    if (s.consumer) return;
    s.command.reset(manager->getDummyHTTPCommand());
    s.consumer.reset(new EventConsumerPlugin(s.command.get(), this));
    const std::string session = manager->getSpecialSessionID();
    try {
        EventConsumerPlugin* consumer = s.consumer.get();
        s.thread = utils::stopbound::BoundedThread([consumer, session] { consumer->startPopEvents(session); });
        s.lastWritesStep = utils::stopbound::addStep(utils::stopbound::Step::LAST_WRITES, &lastWrites);
        utils::setMonitorSettle(&EventConsumerPlugin::settled);
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
    }
}

void EventConsumerPluginProxy::shutdown()
{
    ConsumerState& s = state();
    utils::setMonitorSettle(nullptr);
    if (s.consumer) s.consumer->stopPopEvents();
    // The consumer may be in a held controller's library (an e-mail's
    // details): its events that were not handled are replayed at the
    // next start.
    s.thread.join("the event consumer");
    // The events the poll took are handled on their controllers' lanes
    // first; one held in its library is replayed at the next start.
    utils::stopbound::joinWithinBound(&EventConsumerPlugin::waitForHandling, [] {
        return "the monitor's handling of " + std::to_string(EventConsumerPlugin::unhandled()) + " event(s)";
    });
    lastWrites();
    utils::stopbound::removeStep(s.lastWritesStep);
    // The mails of the events handled go out while the stop's bound lasts.
    if (s.consumer)
        s.consumer->stopDeliveries(utils::stopbound::begun() ? utils::stopbound::deadline()
                                                             : std::chrono::steady_clock::now());
    {
        std::lock_guard<std::mutex> hold(s.lastWritesLock);
        s.consumer.reset();
    }
    s.command.reset();
}

static PluginRegistration<EventConsumerPluginProxy> consumerRegistration;

}  // namespace plugins
