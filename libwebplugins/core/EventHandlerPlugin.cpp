// The event hub's routes. Publication, client registration and the first
// poll address are in-process routes; the long poll is the route web
// clients and the monitor follow from one answer's "Location" to the next.
//
// A long poll holds the event queue's mutex from its start to its answer
// except while it waits on one of the queue's conditions, so answers are
// built one at a time and see a queue that does not change under them. A
// poll answers at once when newer events are queued, else waits for a
// publication; either way it lets a burst settle (no newer event for
// "event_grouping_time_gap" seconds) so that one answer carries the burst.
// A stream that never settles is answered once its oldest undelivered event
// has waited the gap and a second more, a burst once half the queue's
// threshold waits beyond the poll's mark (the publication that gets there
// ends the pause), and a poll whose time in hand runs out answers what is
// queued beyond its mark: no answer is empty while newer events wait.
//
// Poll addresses name the newest event the client has received. An answer
// without events names the mark the client polled with, so the next poll
// never asks again for what was delivered; a mark beyond the newest event
// ever made counts as that newest event, so no later event is skipped.
//
// Every wait loops on what it waits for (a newer event, the end of the
// pause, a shutdown), so a spurious wake-up only waits again; the shutdown
// flags are set and announced under the queue's mutex, so a poll that comes
// to its wait after a shutdown sees the flag and does not wait at all.

#include "libwebplugins/core/EventHandlerPlugin.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "libfcgicmd/SessionCookie.h"
#include "libjsonkeys/JsonConstants.h"
#include "libsysbase/CacheHelper.h"
#include "libsysbase/Lanes.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/StopBound.h"
#include "libsysbase/StringHelper.h"
#include "libsysbase/System.h"
#include "libwebplugins/core/AlertLocalization.h"
#include "libwebplugins/core/EventQ.h"
#include "libwebplugins/core/TovrinEvent.h"
#include "libwebplugins/framework/AnswerSlots.h"
#include "libwebplugins/framework/BackgroundJobs.h"
#include "libwebplugins/framework/PluginManager.h"
#include "libwebplugins/framework/PluginRegistration.h"
#include "libwebplugins/framework/SessionManager.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/ServerIds.h"

namespace plugins {

namespace JC = constants::JsonConstants;

typedef EventHandlerPlugin::Status Status;

std::atomic<bool> EventHandlerPlugin::monitorPolls{false};
std::atomic<bool> EventHandlerPlugin::bDraining{false};
std::atomic<bool> EventHandlerPlugin::bShutdownInitiated{false};
bool EventHandlerPlugin::bGroupEvtInitiated = false;

namespace {

using namespace routes;

const Route<EventHandlerPlugin> EVENT_HANDLER_ROUTES[] = {
    {GET, "/1.0/servers/{server_id}/eventMonitoring/{event_id}", SESSION, PLUGIN_HANDLER(EventHandlerPlugin, getEvent)},
    {GET, "/1.0/nextEventSubscriptionUri_", NO_SESSION | IN_PROCESS,
     PLUGIN_HANDLER(EventHandlerPlugin, getNextEventSubscriptionUri)},
    {PUT, "/1.0/event_", SESSION | IN_PROCESS | ANY_LEVEL, PLUGIN_HANDLER(EventHandlerPlugin, addEventInQ)},
    {GET, "/1.0/controller/gen7/{controller_id}/eventhistory", SESSION,
     PLUGIN_HANDLER(EventHandlerPlugin, getEventHistory)},
    {POST, "/1.0/user_", SESSION | IN_PROCESS | ANY_LEVEL, PLUGIN_HANDLER(EventHandlerPlugin, addUser)},
    {DELETE, "/1.0/user_", SESSION | IN_PROCESS | ANY_LEVEL, PLUGIN_HANDLER(EventHandlerPlugin, deleteUser)},
};

const char* const POLL_PATTERN = EVENT_HANDLER_ROUTES[0].path;
const char* const LOCALE = "en-US";
const unsigned int REPOSITORY_LIBRARY_ID = 100;
// How long a stop of the plugins alone (not of the web server, which
// bounds the whole stop) waits for the monitor to take the queued events.
const int DRAIN_SECONDS = 10;

const int GROUP_EVENT_TYPE = 20001;
const int GROUP_EVENT_CONTROLLER = 255;
const int LAST_CONTROLLER_EVENT_TYPE = 20000;
const int GROUPING_START_TYPE = 20012;
const int GROUPING_END_TYPE = 20013;
// Job and helper events, the only ones flagged while a grouping runs.
const int FIRST_HELPER_TYPE = 20010;
const int LAST_HELPER_TYPE = 20014;

// Event types whose answers always flag "isUseForUpdate".
struct TypeRange {
    int first;
    int last;
};
const TypeRange UPDATE_TYPES[] = {
    {46, 46},   {48, 49},   {51, 51},     {53, 53},     {56, 56},     {58, 59},     {61, 62},
    {66, 68},   {70, 72},   {74, 75},     {78, 80},     {82, 83},     {85, 86},     {98, 102},
    {104, 107}, {219, 219}, {264, 264},   {276, 278},   {280, 282},   {293, 295},   {407, 421},
    {423, 426}, {428, 430}, {435, 437},   {439, 439},   {445, 445},   {451, 452},   {518, 519},
    {546, 546}, {552, 553}, {8248, 8249}, {8738, 8738}, {8790, 8798}, {8822, 8822}, {20010, 20011},
};

bool isUpdateType(int type)
{
    return std::any_of(std::begin(UPDATE_TYPES), std::end(UPDATE_TYPES),
                       [type](const TypeRange& r) { return type >= r.first && type <= r.last; });
}

Status status(int code) { return static_cast<Status>(code); }

bool isBypass()
{
    const launcher::Preferences* preferences = launcher::Preferences::get_instance();
    return preferences->getInstallationType() == 1 && preferences->get_bypass_authentication();
}

// Every occurrence of the placeholder; a value that holds the placeholder
// itself is not searched again.
void fillPlaceholder(std::string& text, const std::string& placeholder, const std::string& value)
{
    for (std::size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.size())) {
        text.replace(at, placeholder.size(), value);
    }
}

std::string pollUri(unsigned long mark, const std::string& serverId)
{
    std::string uri = launcher::Preferences::get_instance()->get_uri_prefix() + POLL_PATTERN;
    fillPlaceholder(uri, "{event_id}", std::to_string(mark));
    fillPlaceholder(uri, "{server_id}", serverId);
    return uri;
}

// The poll's event id: blanks, an optional "+" and the decimal digits up to
// the first other character, as the unsigned 64-bit number the "Location"
// of an answer writes. An id without digits, a negative one and one beyond
// 64 bits count as 0, as a text that is no number does. A mark beyond the
// newest event made so far counts as that event, so no later one is lost.
unsigned long pollMark(const std::string& text)
{
    std::size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    if (at < text.size() && text[at] == '+') ++at;
    std::uint64_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        const unsigned int digit = static_cast<unsigned int>(text[at] - '0');
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return 0;
        value = value * 10 + digit;
    }
    return std::min<std::uint64_t>(value, TovrinEvent::getLastEventSequenceNumber());
}

// Waits on the condition, with the lock, until `ready` holds or the
// deadline has passed; true when ready.
template <class Ready>
bool waitUntil(utils::Condition& condition, utils::Lock& lock, std::chrono::steady_clock::time_point deadline,
               Ready ready)
{
    while (!ready()) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return false;
        // A waiting poll must not keep other requests from being answered.
        launcher::AnswerSlots::giveUpForWait();
        condition.timed_wait_for(&lock, std::chrono::ceil<std::chrono::microseconds>(left));
    }
    return true;
}

std::string param(const RestParams& params, const char* name)
{
    auto found = params.find(name);
    return found == params.end() ? std::string() : found->second;
}

json::Object& propertiesOf(json::Object& entry)
{
    json::Object& event = entry[JC::TOVRIN_EVENT];
    return event[JC::PROPERTIES];
}

json::Object& propertiesOf(json::UnknownElement& entry) { return propertiesOf(static_cast<json::Object&>(entry)); }

void removeMember(json::Object& object, const char* name)
{
    auto found = object.Find(name);
    if (found != object.End()) object.Erase(found);
}

// The burst, type and grouping rules of an answer's update flags. `lost`:
// the session lost events no answer will carry, and is to read what it
// shows again, as after a burst.
void applyBurstRule(json::Array& entries, int& count, const std::string& serverId, bool lost)
{
    const unsigned int burst = launcher::Preferences::get_instance()->get_max_events_client_handle();
    bool grouped = lost;
    if (count >= static_cast<int>(burst)) {
        bool lastDuringBoot = false;
        for (auto& entry : entries) {
            json::Object& properties = propertiesOf(entry);
            properties[JC::CLIENT_PROCESS_REQ] = false;
            lastDuringBoot = answerMembers::flag(properties, {JC::IS_DURING_BOOT});
        }
        grouped = grouped || !lastDuringBoot;
    }
    if (!grouped) return;
    json::Object group;
    EventHandlerPlugin::getGroupEvent(GROUP_EVENT_TYPE, GROUP_EVENT_CONTROLLER, json::Array(), group, serverId);
    entries.Insert(group);
    ++count;
}

void applyTypeRule(json::Array& entries)
{
    for (auto& entry : entries) {
        json::Object& properties = propertiesOf(entry);
        const int type = static_cast<int>(answerMembers::number(properties, {JC::TYPE_ID}));
        if (type == GROUPING_START_TYPE) EventHandlerPlugin::bGroupEvtInitiated = true;
        if (type == GROUPING_END_TYPE) EventHandlerPlugin::bGroupEvtInitiated = false;
        if (type == GROUPING_START_TYPE || type == GROUPING_END_TYPE || isUpdateType(type))
            properties[JC::CLIENT_PROCESS_REQ] = true;
    }
}

void applyGroupingRule(json::Array& entries)
{
    if (!EventHandlerPlugin::bGroupEvtInitiated) return;
    for (auto& entry : entries) {
        json::Object& properties = propertiesOf(entry);
        const int type = static_cast<int>(answerMembers::number(properties, {JC::TYPE_ID}));
        properties[JC::CLIENT_PROCESS_REQ] = type >= FIRST_HELPER_TYPE && type <= LAST_HELPER_TYPE;
    }
}

// Whether an answer that carries events up to `newest` still has to take
// the command layer's breathing time for the controller: once one poll has
// taken it after that event, the other polls answering the same events
// would only send the same reads again, one after another on the command
// layer's lock, while the burst waits.
bool breathDue(const std::string& serverId, int controllerId, std::uint64_t newest)
{
    static std::mutex* guard = new std::mutex();
    static auto* taken = new std::map<std::pair<std::string, int>, std::uint64_t>();
    std::lock_guard<std::mutex> lock(*guard);
    std::uint64_t& last = (*taken)[std::make_pair(plugins::serverKey(serverId), controllerId)];
    if (newest <= last) return false;
    last = newest;
    return true;
}

// The command layer's breathing time for a controller whose events an
// answer carries goes on a thread of its own, one at a time for each
// controller: the answer never waits for the controller's reads, so a slow
// or hung controller holds up no poll, not even one that carries its own
// events. Asked again while the controller's runs, it runs once more after
// it (the reads then see every event the answers carried). Not a
// utils::Lanes: where no thread can start, a lane runs its work on the
// caller's thread, and a poll may ask with the event queue's lock held.
class BreathingTime {
public:
    static BreathingTime& instance()
    {
        static BreathingTime* lanes = new BreathingTime();
        return *lanes;
    }

    void ask(const std::string& serverId, int controllerId, std::function<void()> step)
    {
        // One lane per controller of this host, whichever of its names
        // the poll used.
        const Key key(plugins::serverKey(serverId), controllerId);
        {
            std::lock_guard<std::mutex> guard(m_lock);
            Lane& lane = m_lanes[key];
            lane.step = std::move(step);
            if (lane.running) {
                lane.again = true;
                return;
            }
            lane.running = true;
        }
        launcher::BackgroundJobs::get_instance().started();
        try {
            std::thread([this, key] { run(key); }).detach();
        } catch (const std::exception&) {
            launcher::BackgroundJobs::get_instance().finished();
            std::lock_guard<std::mutex> guard(m_lock);
            m_lanes[key].running = false;
            utils::formatted_log_t(ERROR, "EventHandlerPl:breathing time of controller %1% could not start") %
                controllerId;
        }
    }

private:
    typedef std::pair<std::string, int> Key;
    struct Lane {
        bool running = false;
        bool again = false;
        std::function<void()> step;
    };

    void run(const Key& key)
    {
        const launcher::BackgroundJobs::FinishedOnReturn finished(utils::DrainedWork::READ);
        for (;;) {
            std::function<void()> step;
            {
                std::lock_guard<std::mutex> guard(m_lock);
                Lane& lane = m_lanes[key];
                step = lane.step;
                lane.again = false;
            }
            try {
                if (step) step();
            } catch (...) {
            }
            std::lock_guard<std::mutex> guard(m_lock);
            Lane& lane = m_lanes[key];
            if (!lane.again) {
                lane.running = false;
                return;
            }
        }
    }

    std::mutex m_lock;
    std::map<Key, Lane> m_lanes;
};

// The first queued event after the mark; null when none is queued.
TovrinEvent* firstAfter(const std::deque<TovrinEvent*>& events, unsigned long mark)
{
    const auto found = std::upper_bound(events.begin(), events.end(), mark,
                                        [](unsigned long number, const TovrinEvent* event) {
                                            return number < event->getEventSequenceNumber();
                                        });
    return found == events.end() ? nullptr : *found;
}

// What the polls of each registered session show of the programs behind
// it; under the registry's mutex, and gone with the session's registration.
struct Pollers {
    int running = 0;
    bool several = false;
    // The end of the latest answer built for the session.
    unsigned long answered = 0;
    // The marks of its polls under way.
    std::multiset<unsigned long> marks;
};

std::map<http::SessionID, Pollers>& pollersBySession()
{
    static auto* pollers = new std::map<http::SessionID, Pollers>();
    return *pollers;
}

// The events the controllers' lanes had dropped past their cap when each
// registered session was last answered (or registered); under the
// registry's mutex, and gone with the session's registration.
std::map<http::SessionID, unsigned long long>& laneDropsTold()
{
    static auto* told = new std::map<http::SessionID, unsigned long long>();
    return *told;
}

// Whether a controller's lane dropped events past its cap since the
// registered session was last told: those never reach the queue, so no
// poll of the session carries them.
bool lostToTheLanes(const http::SessionID& session)
{
    const unsigned long long drops = utils::controllerEventLanes().dropped();
    utils::Lock lock(&EventHandlerPlugin::m_ClientProcessedEventsMutex(), false);
    const auto told = laneDropsTold().find(session);
    if (told == laneDropsTold().end() || EventHandlerPlugin::m_ClientProcessedEvents().count(session) == 0 ||
        drops <= told->second)
        return false;
    told->second = drops;
    return true;
}

// Counts one poll of a registered session while it runs.
class RunningPoll {
public:
    RunningPoll(const http::SessionID& session, unsigned long mark) : m_Session(session), m_Mark(mark)
    {
        utils::Lock lock(&EventHandlerPlugin::m_ClientProcessedEventsMutex(), false);
        const auto& clients = EventHandlerPlugin::m_ClientProcessedEvents();
        const auto found = clients.find(session);
        if (found == clients.end()) return;
        Pollers& pollers = pollersBySession()[session];
        if (pollers.running > 0 || mark < found->second) pollers.several = true;
        ++pollers.running;
        pollers.marks.insert(mark);
        m_Counted = true;
    }
    // Whether the session was a registered client as the poll began.
    bool counted() const { return m_Counted; }
    ~RunningPoll()
    {
        if (!m_Counted) return;
        utils::Lock lock(&EventHandlerPlugin::m_ClientProcessedEventsMutex(), false);
        const auto found = pollersBySession().find(m_Session);
        if (found == pollersBySession().end()) return;
        if (found->second.running > 0) --found->second.running;
        const auto mark = found->second.marks.find(m_Mark);
        if (mark != found->second.marks.end()) found->second.marks.erase(mark);
    }
    RunningPoll(const RunningPoll&) = delete;
    RunningPoll& operator=(const RunningPoll&) = delete;

private:
    http::SessionID m_Session;
    unsigned long m_Mark;
    bool m_Counted = false;
};

// Whether the session is a registered client; the poll of one that has
// ended (logged out or expired) answers so, whatever it waited for. Called
// with the queue's mutex held or not: the registry's comes after it.
bool registeredClient(const http::SessionID& session)
{
    utils::Lock lock(&EventHandlerPlugin::m_ClientProcessedEventsMutex(), false);
    return EventHandlerPlugin::m_ClientProcessedEvents().count(session) == 1;
}

// True at most once a second, for the one poll that checks the clients'
// sessions then.
bool idleCheckDue()
{
    static std::atomic<long long> next{0};
    const long long now =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    long long due = next.load();
    return now >= due && next.compare_exchange_strong(due, now + 1000);
}

// The newest event queued when the stop began: the last one the monitor
// has to take before the plugins stop.
std::atomic<unsigned long> gStopNewest{0};

// Whether the monitor has taken every event up to gStopNewest (its mark,
// which names the last event it handled, in `mark`); true when it is no
// client or does not poll.
bool monitorHasTaken(unsigned long& mark)
{
    const launcher::PluginManager* manager = launcher::PluginManager::get_instance();
    const http::SessionID monitor = manager == nullptr ? http::SessionID() : manager->getSpecialSessionID();
    utils::Lock registryLock(&EventHandlerPlugin::m_ClientProcessedEventsMutex(), false);
    const auto found = EventHandlerPlugin::m_ClientProcessedEvents().find(monitor);
    if (found == EventHandlerPlugin::m_ClientProcessedEvents().end() || !EventHandlerPlugin::monitorPolls) return true;
    mark = found->second;
    return mark >= gStopNewest.load();
}

}  // namespace

EventHandlerPlugin::EventHandlerPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy)
    : BasePlugin(command, proxy)
{
    utils::formatted_log_t(EVERYTHING, "EventHandlerPlugin");
}

EventHandlerPlugin::~EventHandlerPlugin() { utils::formatted_log_t(FUNCTION_ENTRY, "~EventHandlerPlugin"); }

// Like the queue, the registry outlives the threads that may use it while
// the process exits.
std::map<http::SessionID, unsigned long>& EventHandlerPlugin::m_ClientProcessedEvents()
{
    static auto* clients = new std::map<http::SessionID, unsigned long>();
    return *clients;
}

utils::Mutex& EventHandlerPlugin::m_ClientProcessedEventsMutex()
{
    static auto* mutex = new utils::Mutex();
    return *mutex;
}

int EventHandlerPlugin::getClientCount()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getClientCount");
    utils::Lock lock(&m_ClientProcessedEventsMutex(), false);
    return static_cast<int>(m_ClientProcessedEvents().size());
}

unsigned long EventHandlerPlugin::getMaxProcessedEventId()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getMaxProcessedEventId");
    utils::Lock lock(&m_ClientProcessedEventsMutex(), false);
    const auto& clients = m_ClientProcessedEvents();
    if (clients.empty()) return 0;
    unsigned long lowest = clients.begin()->second;
    for (const auto& entry : clients)
        if (entry.second < lowest) lowest = entry.second;
    return lowest;
}

bool EventHandlerPlugin::addUserToClientMap(const http::SessionID& session)
{
    utils::formatted_log_t(PERF, "addUserToClientMap");
    const unsigned long long drops = utils::controllerEventLanes().dropped();
    EventQ* queue = EventQ::get_instance();
    utils::Lock queueLock(&queue->m_Mutex, false);
    utils::Lock registryLock(&m_ClientProcessedEventsMutex(), false);
    const unsigned long mark = queue->m_Events.empty() ? 0 : queue->m_Events.back()->getEventSequenceNumber();
    if (m_ClientProcessedEvents().insert(std::make_pair(session, mark)).second) laneDropsTold()[session] = drops;
    return true;
}

unsigned long EventHandlerPlugin::receivedBy(const http::SessionID& session, unsigned long mark)
{
    const auto found = pollersBySession().find(session);
    if (found == pollersBySession().end() || found->second.several) return mark;
    return std::max(mark, found->second.answered);
}

bool EventHandlerPlugin::lowestPollUnderWay(unsigned long& mark)
{
    utils::Lock lock(&m_ClientProcessedEventsMutex(), false);
    bool found = false;
    for (const auto& entry : pollersBySession()) {
        if (entry.second.marks.empty() || m_ClientProcessedEvents().count(entry.first) == 0) continue;
        const unsigned long lowest = *entry.second.marks.begin();
        if (!found || lowest < mark) mark = lowest;
        found = true;
    }
    return found;
}

bool EventHandlerPlugin::aSessionHasSeveralPollers()
{
    utils::Lock lock(&m_ClientProcessedEventsMutex(), false);
    for (const auto& entry : pollersBySession())
        if (entry.second.several && m_ClientProcessedEvents().count(entry.first) == 1) return true;
    return false;
}

Status EventHandlerPlugin::addEventInQ(const RestParams&, const json::Object& request, json::Object&)
{
    if (!m_Command->isCloned()) return status(400);
    json::Object event;
    if (body::read(request, JC::TOVRIN_EVENT, event) != body::READ) return status(400);
    EventQ::get_instance()->addEvent(event);
    return status(200);
}

Status EventHandlerPlugin::addUser(const RestParams&, const json::Object& request, json::Object&)
{
    if (!m_Command->isCloned()) return status(400);
    std::string id;
    if (body::read(request, JC::AUTHENTICATION_SESSION_ID, id) != body::READ) return status(400);
    addUserToClientMap(http::SessionID(id));
    return status(200);
}

Status EventHandlerPlugin::deleteUser(const RestParams&, const json::Object&, json::Object&)
{
    if (!m_Command->isCloned()) return status(400);
    const http::SessionCookie* cookie = m_Command->getSessionCookie();
    if (cookie == nullptr) return status(400);
    EventQ::get_instance()->cleanup();
    bool registered = false;
    {
        utils::Lock lock(&m_ClientProcessedEventsMutex(), false);
        pollersBySession().erase(cookie->getSessionId());
        laneDropsTold().erase(cookie->getSessionId());
        registered = m_ClientProcessedEvents().erase(cookie->getSessionId()) == 1;
    }
    EventQ::get_instance()->endOverflow(cookie->getSessionId(), "has ended");
    // The session's polls that wait answer at once that it has ended.
    if (registered) EventQ::get_instance()->wakeWaiters();
    return status(registered ? 200 : 404);
}

Status EventHandlerPlugin::getNextEventSubscriptionUri(const RestParams&, const json::Object& request,
                                                       json::Object& response)
{
    if (!m_Command->isCloned()) return status(400);
    std::string session;
    std::string serverId;
    if (body::read(request, JC::AUTHENTICATION_SESSION_ID, session) != body::READ ||
        body::read(request, JC::SERVER_ID, serverId) != body::READ)
        return status(400);
    utils::formatted_log_t(DEBUG,
                           "EventHandlerPl:getNextEventSubscriptionUri:received subscription "
                           "request with strServerID = %1%") %
        serverId;
    unsigned long mark = 0;
    {
        utils::Lock lock(&m_ClientProcessedEventsMutex(), false);
        auto found = m_ClientProcessedEvents().find(http::SessionID(session));
        if (found == m_ClientProcessedEvents().end()) return status(404);
        mark = found->second;
        // The address of a session that polls already goes to a program
        // that joins it: from here on the queue keeps what the joining
        // program may still lack, not only from its first poll.
        auto polled = pollersBySession().find(found->first);
        if (polled != pollersBySession().end()) polled->second.several = true;
    }
    answers::success(response);
    response[JC::LAST_PROCESSED_EVENT] = pollUri(mark, serverId);
    return status(200);
}

Status EventHandlerPlugin::getEventHistory(const RestParams&, const json::Object&, json::Object&)
{
    return status(404);
}

int EventHandlerPlugin::deleteIdleUser()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "deleteIdleUser");
    std::vector<http::SessionID> removed;
    launcher::SessionManager* sessions = launcher::SessionManager::get_instance();
    {
        utils::Lock lock(&m_ClientProcessedEventsMutex(), false);
        auto& clients = m_ClientProcessedEvents();
        // Session ids are credentials: the log lines leave them out.
        for (auto it = clients.begin(); it != clients.end();) {
            if (sessions->verifySession(it->first, std::string()) == 200) {
                utils::formatted_log_t(DEBUG, "EventHandlerPl:deleteIdleUser no need to delete, active");
                ++it;
            } else {
                utils::formatted_log_t(DEBUG, "EventHandlerPl:deleteIdleUser session is expired :delete");
                pollersBySession().erase(it->first);
                laneDropsTold().erase(it->first);
                removed.push_back(it->first);
                it = clients.erase(it);
            }
        }
    }
    // The queue's mutex comes before the registry's.
    for (const http::SessionID& session : removed) EventQ::get_instance()->endOverflow(session, "has ended");
    if (!removed.empty()) EventQ::get_instance()->wakeWaiters();
    return static_cast<int>(removed.size());
}

void EventHandlerPlugin::updateClientProcessedEvents(const http::SessionID& session, unsigned long mark)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "updateClientProcessedEvents");
    utils::Lock lock(&m_ClientProcessedEventsMutex(), false);
    auto found = m_ClientProcessedEvents().find(session);
    if (found == m_ClientProcessedEvents().end()) {
        // Once the hub has shut down for the stop, the monitor leaves it
        // while its poll loop may still be starting one last poll.
        const bool stopping = EventQ::get_instance()->m_Terminate.load() || bShutdownInitiated.load();
        utils::formatted_log_t(stopping ? DEBUG : CRITICAL,
                               "EventHandlerPl:updateClientProcessedEvents:internal error while "
                               "updating client processed event to '%1%'") %
            mark;
        return;
    }
    if (found->second == mark) return;
    found->second = mark;
    utils::formatted_log_t(DEBUG,
                           "EventHandlerPl:updateClientProcessedEvents:last successfully processed "
                           "event for client '%1%") %
        mark;
}

bool EventHandlerPlugin::pollingSession(http::SessionID& session) const
{
    const http::SessionCookie* cookie = m_Command->getSessionCookie();
    if (cookie == nullptr) return false;
    session = cookie->getSessionId();
    return true;
}

bool EventHandlerPlugin::maySee(const std::string& systemId) const
{
    if (systemId == "0") return true;
    http::SessionID session;
    if (!pollingSession(session)) return false;
    // The server's own sessions (the monitor, the bypass session) see every
    // server; a client sees the servers its session is logged in to.
    const launcher::PluginManager* manager = launcher::PluginManager::get_instance();
    if (session == manager->getSpecialSessionID() || session == manager->getSpecialSessionID2()) return true;
    std::string localHost;
    utils::System::get_instance()->getHostName(localHost);
    // The monitor publishes the local server's controller events under the
    // host's MAC address text.
    std::string mac = utils::System::get_instance()->getMACAddress();
    utils::StringHelper::to_lower(mac);
    std::string id = systemId;
    utils::StringHelper::to_lower(id);
    if (!mac.empty() && id == mac) return launcher::SessionManager::get_instance()->seesServer(session, "0", localHost);
    return launcher::SessionManager::get_instance()->seesServer(session, systemId, localHost);
}

Status EventHandlerPlugin::notAlive(json::Object& response)
{
    utils::formatted_log_t(DEBUG,
                           "EventHandlerPl:getEvent:Event Subcription is not alive hence "
                           "returning back with an error");
    return answers::failure(response, status(410));
}

Status EventHandlerPlugin::answerWithoutEvents(const unsigned long& mark, const json::Object& request,
                                               json::Object& response, const std::string& serverId)
{
    const utils::DateTime now;
    return sendEvents(now, mark + 1, mark, request, response, serverId);
}

Status EventHandlerPlugin::getEvent(const RestParams& params, const json::Object& request, json::Object& response)
{
    http::SessionID session;
    if (!pollingSession(session)) return status(400);
    const std::string serverId = param(params, "{server_id}");
    if (serverId.empty()) return answers::schemaValidation(response);
    const unsigned long mark = pollMark(param(params, "{event_id}"));
    utils::formatted_log_t(DEBUG, "EventHandlerPl:getEvent:eventindex:'%1%'") % mark;
    const RunningPoll running(session, mark);
    updateClientProcessedEvents(session, mark);
    const launcher::PluginManager* manager = launcher::PluginManager::get_instance();
    const bool monitor = manager != nullptr && session == manager->getSpecialSessionID();
    if (monitor) monitorPolls = true;

    // The clients whose session no longer verifies go before the queue's
    // lock is taken, so that publishers do not wait on the session checks;
    // once a second is enough, as the session manager's own clean-up also
    // removes the clients of the sessions it ends.
    if (isBypass()) {
        utils::formatted_log_t(DEBUG, "EventHandlerPl: do nothing for bypass auth");
    } else if (idleCheckDue()) {
        const int removed = deleteIdleUser();
        utils::formatted_log_t(DEBUG, "EventHandlerPl:getEvent:number of invalid sessions removed: %1%") % removed;
    }
    // The server's own monitor leaves the hub only as it stops, and then
    // still takes what is queued.
    const bool watched = running.counted() && !monitor;
    const auto ended = [&]() { return watched && !registeredClient(session); };
    EventQ* queue = EventQ::get_instance();
    utils::Lock lock(&queue->m_Mutex, false);
    queue->endOverflowLocked(session, "polls again");
    queue->cleanup();
    if (ended()) return notAlive(response);

    const unsigned int waitSeconds = launcher::Preferences::get_instance()->get_event_max_response_time();
    if (!queue->m_Events.empty()) {
        TovrinEvent* newest = queue->m_Events.back();
        utils::formatted_log_t(DEBUG,
                               "EventHandlerPl:getEvent:event-queue latest event sequence number "
                               "'%1%' with timestamp '%2%'") %
            newest->getEventSequenceNumber() % newest->getEventTimeStamp().to_string();
        if (mark < newest->getEventSequenceNumber())
            return getEventsFromQ(lock, newest, mark, static_cast<int>(waitSeconds), request, response, serverId);
    } else {
        utils::formatted_log_t(DEBUG, "EventHandlerPl:getEvent:there is no event in event-queue");
    }

    if (bShutdownInitiated) return notAlive(response);

    utils::formatted_log_t(DEBUG, "start of event-subscription wait with timeout %1% sec on %2%") % waitSeconds %
        static_cast<const void*>(&queue->m_NewEventCondition);
    utils::DateTime start;
    utils::DateTime::get_current_time(start);
    const auto newer = [&]() {
        return !queue->m_Events.empty() && queue->m_Events.back()->getEventSequenceNumber() > mark;
    };
    // The monitor's poll outlasts the queue's end: the stop lets it take
    // what is still published until the hub itself shuts down.
    const auto waitEnds = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
    const bool notified = waitUntil(queue->m_NewEventCondition, lock, waitEnds, [&]() {
        return newer() || (queue->m_Terminate && !monitor) || bShutdownInitiated || ended();
    });
    if (ended()) return notAlive(response);
    const bool terminate = queue->m_Terminate;
    utils::formatted_log_t(DEBUG,
                           "EventHandlerPl:getEvent:end of event-subscription wait with return value "
                           "%1%. terminate=%2%") %
        notified % terminate;

    if (!notified || (terminate && !newer())) {
        bool registered = false;
        if (isBypass()) {
            utils::Lock registryLock(&m_ClientProcessedEventsMutex(), false);
            registered = m_ClientProcessedEvents().count(session) == 1;
        }
        if (!isBypass() || registered) return answerWithoutEvents(mark, request, response, serverId);
    }
    // Woken by the hub's shutdown with nothing new to answer.
    if (notified && !newer()) return notAlive(response);

    if (queue->m_Events.empty()) {
        utils::formatted_log_t(CRITICAL, "EventHandlerPl:getEvent:internal error (1) - lost event from event-queue");
        answerWithoutEvents(mark, request, response, serverId);
        return status(404);
    }
    TovrinEvent* newest = queue->m_Events.back();
    utils::DateTime now;
    utils::DateTime::get_current_time(now);
    const long passed = static_cast<long>(start.get_diff(now).total_seconds());
    const int inHand =
        passed >= static_cast<long>(waitSeconds) ? 0 : static_cast<int>(static_cast<long>(waitSeconds) - passed);
    utils::formatted_log_t(DEBUG,
                           "EventHandlerPl:getEvent:event-queue latest event sequence number '%1%' "
                           "with timestamp '%2%'. time pased %3% sec, time in hand %4% sec") %
        newest->getEventSequenceNumber() % newest->getEventTimeStamp().to_string() % passed % inHand;
    return getEventsFromQ(lock, newest, mark, inHand, request, response, serverId);
}

Status EventHandlerPlugin::getEventsFromQ(utils::Lock& lock, TovrinEvent* newest, const unsigned long& mark,
                                          int timeInHand, const json::Object& request, json::Object& response,
                                          std::string serverId)
{
    const launcher::PluginManager* manager = m_Proxy != nullptr && m_Proxy->getPluginManager() != nullptr
                                                 ? m_Proxy->getPluginManager()
                                                 : launcher::PluginManager::get_instance();
    void* library = manager->getLibPtr(REPOSITORY_LIBRARY_ID);
    utils::CacheHelper* helper = utils::CacheHelper::get_instance();
    if (library == nullptr || helper == nullptr) return answers::repositoryNotInitialized(response);
    _COMMAND_HELPER_INFO* commands = helper->getCommandHelperInstance(library);
    if (commands == nullptr && helper->getGen8CommandHelperInstance(library) == nullptr)
        utils::formatted_log_t(DEBUG,
                               "EventHandlerPl:getEventsFromQ:Commented! since No Controller present, "
                               "do not want to break the eventMonitor thread");

    const std::shared_ptr<const json::Object> newestJson = newest->sharedJsonEvent();
    const int controllerId =
        static_cast<int>(answerMembers::number(*newestJson, {JC::TOVRIN_EVENT, JC::PROPERTIES, JC::CONTROLLER_ID}));
    const std::uint64_t breathingFor = newest->getEventSequenceNumber();
    // The breathing time is the older command layer's: a Gen8 controller's
    // number names another controller there, which has had no event.
    const bool gen8Event =
        answerMembers::text(*newestJson, {JC::TOVRIN_EVENT, JC::PROPERTIES, "_generation_"}) == "8";
    const auto breathe = [&]() {
        if (gen8Event || commands == nullptr || commands->updateCachedDataInBreathingTime == nullptr) return;
        const auto update = commands->updateCachedDataInBreathingTime;
        BreathingTime::instance().ask(serverId, controllerId, [update, controllerId, serverId]() {
            update(static_cast<uint32_t>(controllerId), serverId.c_str(), "unknown");
        });
    };

    EventQ* queue = EventQ::get_instance();
    const unsigned long gap = launcher::Preferences::get_instance()->get_event_grouping_time_gap();
    utils::DateTime now;
    utils::DateTime::get_current_time(now);
    utils::formatted_log_t(DEBUG,
                           "EventHandlerPl:getEventsFromQ:current time in %1% is %2%. time in hand "
                           "for response %3% sec.") %
        "getEventsFromQ" % now.to_string() % timeInHand;
    // A burst that settles is one answer; a stream that never settles is
    // answered once its oldest event this poll has not yet received has
    // waited the gap and one second more, so that a background operation
    // reporting every second does not hold the events back for the whole
    // time in hand. A burst faster than that fills the queue: once half its
    // threshold waits beyond the mark, the poll answers at once (a
    // publication that gets there ends its pause), so that a client that
    // polls on gets every event before the threshold drops any.
    const long long settled = static_cast<long long>(gap) * 1000000;
    const long long longest = settled + 1000000;
    const std::size_t filling = EventQ::fillingMark();
    const auto inHandEnds = std::chrono::steady_clock::now() + std::chrono::seconds(std::max(0, timeInHand));
    const auto full = [&]() { return queue->queuedAfter(mark) >= filling; };
    // A session that ends while its poll waits for the burst to settle has
    // nothing more to receive: the queue may already have let go of what
    // it was waiting to answer.
    http::SessionID session;
    const bool watched = pollingSession(session) && session != manager->getSpecialSessionID() &&
                         registeredClient(session);
    const auto ended = [&]() { return watched && !registeredClient(session); };
    for (;;) {
        const long long micro = newest->getEventTimeStamp().get_diff(now).total_microseconds();
        TovrinEvent* oldest = firstAfter(queue->m_Events, mark);
        const long long waited =
            oldest == nullptr ? 0 : oldest->getEventTimeStamp().get_diff(now).total_microseconds();
        // A stopping hub answers with what it holds: the monitor handles it
        // before the stop ends, and no client's events are held back.
        if (gap == 0 || micro >= settled || waited >= longest || full() || bDraining || queue->m_Terminate) {
            const unsigned long end = std::max<unsigned long>(newest->getEventSequenceNumber(), mark);
            utils::formatted_log_t(DEBUG,
                                   "EventHandlerPl:getEventsFromQ:found event grouping time - sending "
                                   "event from %1% to %2%") %
                (mark + 1) % end;
            // What the answer sends is taken with the lock the decision was
            // made under, so that nothing the queue drops or cleans up
            // meanwhile goes missing from it. Publishers wait on the
            // queue's lock: the answer is built without it, and the command
            // layer's breathing time runs beside it.
            std::vector<std::shared_ptr<const json::Object>> taken;
            takeQueued(mark + 1, end, taken);
            lock.getLock()->unlock();
            if (breathDue(serverId, controllerId, breathingFor)) breathe();
            return answerTaken(taken, mark + 1, end, response, serverId);
        }
        const long long left = std::min(settled - micro, oldest == nullptr ? settled - micro : longest - waited);
        const auto pauseEnds = std::chrono::steady_clock::now() + std::chrono::microseconds(left);
        utils::formatted_log_t(DEBUG, "EventHandlerPl:getEventsFromQ:trying to have some sleep for %1% ms on %2%") %
            ((left + 999) / 1000) % static_cast<const void*>(&queue->m_PauseCondition);
        if (pauseEnds >= inHandEnds) {
            // The time in hand is up: what is queued beyond the mark is
            // answered, never an empty answer while it waits.
            const unsigned long end = newest->getEventSequenceNumber();
            std::vector<std::shared_ptr<const json::Object>> taken;
            if (end > mark) takeQueued(mark + 1, end, taken);
            lock.getLock()->unlock();
            breathe();
            if (end > mark) return answerTaken(taken, mark + 1, end, response, serverId);
            return answerWithoutEvents(mark, request, response, serverId);
        }
        // The pause ends at its time, at the queue's shutdown or the stop's
        // drain, or once the queue fills.
        queue->pauseBegins(mark);
        waitUntil(queue->m_PauseCondition, lock, pauseEnds,
                  [&]() { return queue->m_Terminate.load() || bDraining.load() || full() || ended(); });
        queue->pauseEnds(mark);
        if (ended()) return notAlive(response);
        const bool stopping = queue->m_Terminate.load() || bDraining.load();
        if (stopping && !queue->m_Events.empty()) {
            utils::formatted_log_t(DEBUG,
                                   "EventHandlerPl:getEventsFromQ:event-queue is stopping...answering what it "
                                   "holds");
            newest = queue->m_Events.back();
            utils::DateTime::get_current_time(now);
            continue;
        }
        if (stopping) {
            utils::formatted_log_t(DEBUG,
                                   "EventHandlerPl:getEventsFromQ:event-queue is terminating...just "
                                   "return");
            breathe();
            return answerWithoutEvents(mark, request, response, serverId);
        }
        utils::formatted_log_t(DEBUG, "EventHandlerPl:getEventsFromQ:end of a sound sleep");
        if (queue->m_Events.empty()) {
            utils::formatted_log_t(CRITICAL,
                                   "EventHandlerPl:getEventsFromQ:internal error (2) - lost event from "
                                   "event-queue");
            breathe();
            answerWithoutEvents(mark, request, response, serverId);
            return status(404);
        }
        newest = queue->m_Events.back();
        utils::formatted_log_t(DEBUG,
                               "EventHandlerPl:getEventsFromQ:event-queue latest event sequence "
                               "number '%1%' with timestamp '%2%'") %
            newest->getEventSequenceNumber() % newest->getEventTimeStamp().to_string();
        utils::DateTime::get_current_time(now);
        utils::formatted_log_t(DEBUG, "EventHandlerPl:getEventsFromQ:current time in %1% is %2%") % "getEventsFromQ" %
            now.to_string();
    }
}

Status EventHandlerPlugin::sendEvents(const utils::DateTime&, const unsigned long& start, const unsigned long& end,
                                      const json::Object&, json::Object& response, std::string serverId)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "sendEvents");
    std::vector<std::shared_ptr<const json::Object>> taken;
    {
        utils::Lock lock(&EventQ::get_instance()->m_Mutex, false);
        takeQueued(start, end, taken);
    }
    return answerTaken(taken, start, end, response, serverId);
}

void EventHandlerPlugin::takeQueued(unsigned long start, unsigned long end,
                                    std::vector<std::shared_ptr<const json::Object>>& taken) const
{
    // Under the queue's lock the range is only looked up (numbers ascend
    // from front to back) and its events taken shared; they are copied
    // after it, so that publishers and the other polls do not wait on this
    // answer. The ends of the gaps the full queue dropped from the
    // monitor's events come first: they are older than what it still holds.
    if (end < start) return;
    EventQ* queue = EventQ::get_instance();
    http::SessionID session;
    const bool polled = pollingSession(session);
    const launcher::PluginManager* manager = launcher::PluginManager::get_instance();
    if (polled && manager != nullptr && session == manager->getSpecialSessionID()) queue->takeMonitorGaps(taken);
    const auto first = std::lower_bound(queue->m_Events.begin(), queue->m_Events.end(), start,
                                        [](const TovrinEvent* event, unsigned long number) {
                                            return event->getEventSequenceNumber() < number;
                                        });
    for (auto at = first; at != queue->m_Events.end() && (*at)->getEventSequenceNumber() <= end; ++at)
        taken.push_back((*at)->sharedJsonEvent());
    if (!polled) return;
    // From here on what the queue drops up to the end is no loss to the
    // session: the answer has it.
    utils::Lock registryLock(&m_ClientProcessedEventsMutex(), false);
    const auto pollers = pollersBySession().find(session);
    if (pollers != pollersBySession().end() && m_ClientProcessedEvents().count(session) == 1)
        pollers->second.answered = std::max(pollers->second.answered, end);
}

Status EventHandlerPlugin::answerTaken(const std::vector<std::shared_ptr<const json::Object>>& taken,
                                       unsigned long start, unsigned long end, json::Object& response,
                                       const std::string& serverId)
{
    answers::success(response);
    utils::formatted_log_t(DEBUG, "EventHandlerPl:sendEvents:%1% queued events from %2% to %3%") % taken.size() %
        start % end;

    // Whether the session sees a server is asked once per server id of
    // the answer, not once per event.
    std::map<std::string, bool> seen;
    http::SessionID session;
    const bool monitor = pollingSession(session) && launcher::PluginManager::get_instance() != nullptr &&
                         session == launcher::PluginManager::get_instance()->getSpecialSessionID();
    json::Array entries;
    for (const auto& shared : taken) {
        const json::Object& entry = *shared;
        const auto event = entry.Find(JC::TOVRIN_EVENT);
        if (event == entry.End() || !event->element.is<json::Object>()) continue;
        const json::Object& wrapped = event->element;
        const auto members = wrapped.Find(JC::PROPERTIES);
        if (members == wrapped.End() || !members->element.is<json::Object>()) continue;
        const json::Object& properties = members->element;
        auto found = properties.Find(JC::SERVER_ID);
        if (found == properties.End() || !found->element.is<json::String>()) continue;
        const std::string& systemId = static_cast<const json::String&>(found->element).Value();
        if (!monitor && (properties.Has(HISTORY_ONLY) || properties.Has(GAP_END))) continue;
        const bool polled =
            serverId == "0" || systemId == "0" || utils::StringHelper::compare_ignore_case(systemId, serverId);
        if (!polled) continue;
        auto known = seen.find(systemId);
        if (known == seen.end()) known = seen.emplace(systemId, maySee(systemId)).first;
        if (known->second) entries.Insert(entry);
    }
    int count = static_cast<int>(entries.Size());

    if (!entries.Empty()) {
        AlertLocalization localization;
        localization.convertLocalizedEventArray(LOCALE, entries);
    }
    applyBurstRule(entries, count, serverId, !monitor && lostToTheLanes(session));
    applyTypeRule(entries);
    for (auto& entry : entries) {
        try {
            json::Object& properties = propertiesOf(entry);
            if (!monitor) removeMember(properties, CONTROLLER_KIND);
            if (static_cast<int>(answerMembers::number(properties, {JC::TYPE_ID})) > LAST_CONTROLLER_EVENT_TYPE)
                continue;
            for (const char* name : {JC::ARG_TYPE, JC::SLOT_NUMBER, JC::EPD}) removeMember(properties, name);
        } catch (const std::exception&) {
        }
    }
    applyGroupingRule(entries);

    response[JC::EVENT_COUNT] = count;
    // The entries are this answer's own copies: their parts move into it.
    json::Array values;
    for (auto& entry : entries) {
        try {
            json::Object& event = static_cast<json::Object&>(static_cast<json::Object&>(entry)[JC::TOVRIN_EVENT]);
            if (!event.Has(JC::SELF) || !event.Has(JC::PROPERTIES) || !event.Has(JC::URIS)) continue;
            json::Object value;
            value[JC::SELF] = std::move(event[JC::SELF]);
            value[JC::PROPERTIES] = std::move(event[JC::PROPERTIES]);
            value[JC::URIS] = std::move(event[JC::URIS]);
            values.Insert(std::move(value));
        } catch (const std::exception&) {
        }
    }
    response[JC::VALUE_S] = std::move(values);
    m_Command->setResponseHeader("Location", pollUri(end, serverId));
    return status(200);
}

void EventHandlerPlugin::getGroupEvent(int eventType, int controllerId, json::Array affectedElements,
                                       json::Object& event, std::string serverId)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getGroupEvent");
    const std::string controller = launcher::Preferences::get_instance()->get_uri_prefix() + "/" + JC::API_VERSION_1 +
                                   "/" + JC::SERVERS + "/" + serverId + "/" + JC::CONTROLLERS + "/" +
                                   JC::CONTROLLER_GEN8 + "/" + std::to_string(controllerId);
    json::Object self;
    self[JC::URI] = controller + "/" + JC::EVENTS + "/" + std::to_string(eventType);
    self[JC::TYPE] = "EVENT";
    json::Object properties;
    properties[JC::CLIENT_PROCESS_REQ] = true;
    properties[JC::CONTROLLER_ID] = controllerId;
    properties[JC::TYPE_ID] = eventType;
    properties[JC::TYPE] = "HELPER";
    properties[JC::DATE_TIME] = utils::DateTime::getCurrentDateTime();
    properties[JC::ORIGINATOR] = "APP";
    properties[JC::AFFECTED_ELEMENTS] = affectedElements;
    json::Object uris;
    uris[JC::CONTROLLER] = controller;
    json::Object body;
    body[JC::SELF] = self;
    body[JC::PROPERTIES] = properties;
    body[JC::URIS] = uris;
    event[JC::TOVRIN_EVENT] = body;
}

EventHandlerPluginProxy::EventHandlerPluginProxy(const launcher::PluginManager* manager)
    : PluginProxy(manager, EVENT_HANDLER_ROUTES)
{
}

// The monitor's consumer first takes what the queue held when the stop
// began (its mark reaches the newest of those events), so that no event
// published before the stop goes unhandled; a consumer that does not get
// there within the stop's bound is not waited for. Then, under the queue's
// mutex, so that a poll between its look at the flag and its wait cannot
// miss the wake-up.
void EventHandlerPluginProxy::shutdown()
{
    EventQ* queue = EventQ::get_instance();
    // A stop through the web server began the drain, and waited for the
    // monitor, before the plugins stopped.
    if (!EventHandlerPlugin::bDraining) EventHandlerPlugin::beginStopDrain();
    const auto deadline = utils::stopbound::begun()
                              ? utils::stopbound::deadline()
                              : std::chrono::steady_clock::now() + std::chrono::seconds(DRAIN_SECONDS);
    for (unsigned long mark = 0; !monitorHasTaken(mark);) {
        if (std::chrono::steady_clock::now() >= deadline) {
            utils::formatted_log_t(CRITICAL, "EventHandlerPl:shutdown:the monitor has not taken events %1% to %2%") %
                (mark + 1) % gStopNewest.load();
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    utils::Lock lock(&queue->m_Mutex, false);
    EventHandlerPlugin::bShutdownInitiated = true;
    queue->m_NewEventCondition.notifyAll();
}

void EventHandlerPlugin::beginStopDrain()
{
    EventQ* queue = EventQ::get_instance();
    utils::Lock lock(&queue->m_Mutex, false);
    gStopNewest = queue->m_Events.empty() ? 0 : queue->m_Events.back()->getEventSequenceNumber();
    bDraining = true;
    queue->m_PauseCondition.notifyAll();
}

bool EventHandlerPlugin::monitorHasTakenTheQueue()
{
    unsigned long mark = 0;
    return monitorHasTaken(mark);
}

static PluginRegistration<EventHandlerPluginProxy> registration;

}  // namespace plugins
