#include "libwebplugins/core/EventQ.h"

#include <algorithm>
#include <vector>

#include "libjsonkeys/JsonConstants.h"
#include "libsysbase/Logger.h"
#include "libsysbase/NumberRuns.h"
#include "libsysbase/Preferences.h"
#include "libwebplugins/core/EventHandlerPlugin.h"
#include "libwebplugins/core/TovrinEvent.h"
#include "libwebplugins/framework/PluginManager.h"
#include "libwebplugins/framework/SessionManager.h"
#include "libwebplugins/kit/AnswerMembers.h"

namespace plugins {

namespace JC = constants::JsonConstants;

// Request and session clean-up threads may still publish, poll or
// unregister while the process exits, so the queue is never destroyed.
EventQ* EventQ::get_instance()
{
    static EventQ* instance = new EventQ();
    return instance;
}

EventQ::EventQ() : m_Terminate(false) { utils::formatted_log_t(EVERYTHING, "EventQ"); }

EventQ::~EventQ()
{
    utils::Lock lock(&m_Mutex, false);
    for (TovrinEvent* event : m_Events) delete event;
    m_Events.clear();
}

void EventQ::addEvent(const json::Object& event)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "addEvent");
    if (EventHandlerPlugin::getClientCount() == 0) return;

    utils::Lock lock(&m_Mutex, false);
    const unsigned int threshold = launcher::Preferences::get_instance()->get_event_queue_size_threshold();
    makeRoom(threshold);
    TovrinEvent* queued = new TovrinEvent(event);
    utils::formatted_log_t(DEBUG, "EventQ:addEvent:adding event %1% to event-queue...") %
        queued->getEventSequenceNumber();
    m_Events.push_back(queued);
    m_NewEventCondition.notifyAll();
    // The poll that waits behind the most events tells whether one's pause
    // ends; each woken poll looks at its own.
    if (!m_PausedMarks.empty() && queuedAfter(*m_PausedMarks.begin()) >= fillingMark()) m_PauseCondition.notifyAll();
}

namespace {

// The monitor's mark and the newest event it has received, while it is a
// client; false otherwise. `polls` tells whether it has polled yet: the
// queue holds its untaken events past the threshold only then, but what
// it drops of them before the monitor's first poll is noted as the
// monitor's all the same, so that the histories get those back too.
// Called with the queue's mutex held.
bool monitorMark(unsigned long& mark, unsigned long& received, bool& polls)
{
    const launcher::PluginManager* manager = launcher::PluginManager::get_instance();
    if (manager == nullptr) return false;
    const http::SessionID monitor = manager->getSpecialSessionID();
    utils::Lock registryLock(&EventHandlerPlugin::m_ClientProcessedEventsMutex(), false);
    const auto found = EventHandlerPlugin::m_ClientProcessedEvents().find(monitor);
    if (found == EventHandlerPlugin::m_ClientProcessedEvents().end()) return false;
    mark = found->second;
    received = EventHandlerPlugin::receivedBy(monitor, mark);
    polls = EventHandlerPlugin::monitorPolls;
    return true;
}

}  // namespace

void EventQ::makeRoom(std::size_t threshold)
{
    if (m_Events.empty() || m_Events.size() < threshold) return;
    unsigned long taken = 0, received = 0;
    bool polls = false;
    const bool monitorClient = monitorMark(taken, received, polls);
    const bool monitorTakes = monitorClient && polls;
    const std::size_t hold = std::max<std::size_t>(threshold, 1) * MONITOR_HOLD_FACTOR;
    while (!m_Events.empty() && m_Events.size() >= threshold) {
        TovrinEvent* oldest = m_Events.front();
        if (monitorTakes && oldest->getEventSequenceNumber() > taken && m_Events.size() < hold) return;
        if (monitorClient && oldest->getEventSequenceNumber() > received) noteMonitorDrop(*oldest);
        noteDrop(oldest->getEventSequenceNumber(), m_Events.size());
        m_Events.pop_front();
        delete oldest;
    }
}

void EventQ::noteMonitorDrop(const TovrinEvent& event)
{
    if (m_MonitorDropped == 0) m_MonitorFirstDropped = event.getEventSequenceNumber();
    ++m_MonitorDropped;
    m_MonitorLastDropped = event.getEventSequenceNumber();
    // Only an older controller's history is kept here, and can be made up
    // for from its log; the producer names such an event's controller by
    // its SAS address and kind.
    const std::shared_ptr<const json::Object> shared = event.sharedJsonEvent();
    const json::Object& p = answerMembers::object(*shared, {JC::TOVRIN_EVENT, JC::PROPERTIES});
    if (answerMembers::text(p, {"_generation_"}) != "7" || answerMembers::text(p, {"sasAddress"}).empty() ||
        !p.Has(EventHandlerPlugin::CONTROLLER_KIND))
        return;
    const std::string controller = answerMembers::text(p, {"systemId"}) + "/" +
                                   std::to_string(answerMembers::integer(p, {"controllerId"}, -1));
    const long long number = answerMembers::integer(p, {"sequenceNumber"}, -1);
    const bool gapEnd = p.Has(EventHandlerPlugin::GAP_END);
    const bool readBack = answerMembers::flag(p, {JC::IS_DURING_BOOT});
    // The first number the drop stands for: a gap end's first, where it
    // names one.
    const long long first = gapEnd ? answerMembers::integer(p, {EventHandlerPlugin::GAP_FIRST}, -1) : number;
    auto known = m_MonitorGaps.find(controller);
    if (number < 0) {
        if (known != m_MonitorGaps.end()) known->second.first = -1;
        return;
    }
    if (known != m_MonitorGaps.end()) {
        const MonitorGap& gap = known->second;
        const bool covered = std::any_of(gap.covered.begin(), gap.covered.end(), [number](const auto& run) {
            return number >= run.first && number <= run.second;
        });
        if (!readBack && number < gap.liveReach && !covered) {
            // The controller's log holds other events at those numbers now:
            // what the gap dropped of the old ones cannot be given back.
            const std::string sas = answerMembers::text(p, {"sasAddress"});
            if (gap.first >= 0)
                utils::formatted_log_t(WARNING, "EventQ: the events %1% to %2% of %3% that the full event queue "
                                                "dropped from the monitor are not given back: the controller's "
                                                "numbers began again at %4%") %
                    gap.first % gap.reach % sas % number;
            else
                utils::formatted_log_t(WARNING, "EventQ: the events up to %1% of %2% that the full event queue "
                                                "dropped from the monitor are not given back: the controller's "
                                                "numbers began again at %3%") %
                    gap.reach % sas % number;
            m_MonitorGaps.erase(known);
            known = m_MonitorGaps.end();
        }
    }
    if (known == m_MonitorGaps.end()) {
        MonitorGap& gap = m_MonitorGaps[controller];
        gap.first = first;
        gap.reach = number;
        gap.newest = shared;
        if (!readBack) gap.liveReach = number;
        if (gapEnd) gap.covered.emplace_back(std::max(0LL, first), number);
        utils::addNumberRun(gap.dropped, first >= 0 ? first : number, number);
        return;
    }
    MonitorGap& gap = known->second;
    gap.first = gap.first < 0 || first < 0 ? -1 : std::min(gap.first, first);
    if (!readBack) gap.liveReach = std::max(gap.liveReach, number);
    if (gapEnd) gap.covered.emplace_back(std::max(0LL, first), number);
    utils::addNumberRun(gap.dropped, first >= 0 ? first : number, number);
    if (number < gap.reach) return;
    gap.reach = number;
    gap.newest = shared;
}

void EventQ::takeMonitorGaps(std::vector<std::shared_ptr<const json::Object>>& ends)
{
    if (m_MonitorDropped == 0) return;
    utils::formatted_log_t(WARNING,
                           "EventQ: the full event queue dropped %1% events the monitor had not received (events "
                           "%2% to %3%); the older controllers' histories get theirs back from the controllers' "
                           "logs") %
        m_MonitorDropped % m_MonitorFirstDropped % m_MonitorLastDropped;
    for (const auto& gap : m_MonitorGaps) {
        auto end = std::make_shared<json::Object>(*gap.second.newest);
        json::Object& event = (*end)[JC::TOVRIN_EVENT];
        json::Object& properties = event[JC::PROPERTIES];
        properties[EventHandlerPlugin::GAP_END] = true;
        if (gap.second.first >= 0)
            properties[EventHandlerPlugin::GAP_FIRST] = static_cast<double>(gap.second.first);
        else if (properties.Has(EventHandlerPlugin::GAP_FIRST))
            properties.Erase(properties.Find(EventHandlerPlugin::GAP_FIRST));
        json::Array runs;
        for (const auto& run : gap.second.dropped) {
            json::Array pair;
            pair.Insert(json::Number(static_cast<double>(run.first)));
            pair.Insert(json::Number(static_cast<double>(run.second)));
            runs.Insert(pair);
        }
        properties[EventHandlerPlugin::GAP_RUNS] = runs;
        ends.push_back(std::move(end));
    }
    m_MonitorGaps.clear();
    m_MonitorDropped = 0;
}

void EventQ::pauseBegins(unsigned long mark) { m_PausedMarks.insert(mark); }

void EventQ::pauseEnds(unsigned long mark)
{
    const auto found = m_PausedMarks.find(mark);
    if (found != m_PausedMarks.end()) m_PausedMarks.erase(found);
}

std::size_t EventQ::queuedAfter(unsigned long mark) const
{
    const auto first =
        std::upper_bound(m_Events.begin(), m_Events.end(), mark, [](unsigned long number, const TovrinEvent* event) {
            return number < event->getEventSequenceNumber();
        });
    return static_cast<std::size_t>(m_Events.end() - first);
}

std::size_t EventQ::fillingMark()
{
    return std::max<std::size_t>(1, launcher::Preferences::get_instance()->get_event_queue_size_threshold() / 2);
}

void EventQ::noteDrop(unsigned long sequence, std::size_t size)
{
    // The sessions that have not received the dropped event never get it;
    // one that has it in an answer it has not yet followed lost nothing.
    std::vector<http::SessionID> behind;
    {
        utils::Lock registryLock(&EventHandlerPlugin::m_ClientProcessedEventsMutex(), false);
        for (const auto& client : EventHandlerPlugin::m_ClientProcessedEvents())
            if (EventHandlerPlugin::receivedBy(client.first, client.second) < sequence)
                behind.push_back(client.first);
    }
    const launcher::PluginManager* manager = launcher::PluginManager::get_instance();
    for (const http::SessionID& session : behind) {
        Overflow& overflow = m_Overflows[session];
        if (overflow.dropped == 0) {
            overflow.user = launcher::SessionManager::get_instance()->getUserName(session);
            if (overflow.user.empty()) overflow.user = "(the server's own)";
            overflow.first = sequence;
            // A client that does not poll is no failure of the server; the
            // monitor that does not is one (its histories and actions lose
            // what it misses). Session ids are credentials: the line names
            // the user alone.
            const bool monitor =
                EventHandlerPlugin::monitorPolls && manager != nullptr && session == manager->getSpecialSessionID();
            utils::formatted_log_t(monitor ? ERROR : WARNING,
                                   "EventQ: the event queue (%1% events) is full and a session of user '%2%' "
                                   "has not polled for them: its oldest events are dropped from event %3% "
                                   "until it polls again") %
                size % overflow.user % sequence;
        }
        ++overflow.dropped;
        overflow.last = sequence;
    }
}

void EventQ::endOverflow(const http::SessionID& session, const char* why)
{
    utils::Lock lock(&m_Mutex, false);
    endOverflowLocked(session, why);
}

void EventQ::endOverflowLocked(const http::SessionID& session, const char* why)
{
    auto found = m_Overflows.find(session);
    if (found == m_Overflows.end()) return;
    const Overflow& overflow = found->second;
    utils::formatted_log_t(WARNING,
                           "EventQ: a session of user '%1%' %2%: the full event queue dropped %3% events it had "
                           "not received (events %4% to %5%)") %
        overflow.user % why % overflow.dropped % overflow.first % overflow.last;
    m_Overflows.erase(found);
}

void EventQ::cleanup()
{
    utils::Lock lock(&m_Mutex, false);
    utils::formatted_log_t(DEBUG, "EventQ:cleanup:event-queue size...%1%") % m_Events.size();
    // What the queue held past the threshold for the monitor goes once the
    // monitor has taken it.
    makeRoom(std::size_t(launcher::Preferences::get_instance()->get_event_queue_size_threshold()) + 1);
    if (m_Events.empty()) return;

    const int clients = EventHandlerPlugin::getClientCount();
    unsigned long mark = EventHandlerPlugin::getMaxProcessedEventId();
    // A slower program's poll that still waits under a session whose mark
    // a faster program's later poll moved on has not received what lies
    // beyond its own mark: that stays until the poll has answered it.
    unsigned long underWay = 0;
    if (EventHandlerPlugin::lowestPollUnderWay(underWay)) mark = std::min(mark, underWay);
    if (clients > 0) {
        utils::formatted_log_t(DEBUG,
                               "EventQ:cleanup:trying to clean-up event-queue from sequence %1% "
                               "to %2%") %
            m_Events.front()->getEventSequenceNumber() % mark;
        if (mark < m_Events.front()->getEventSequenceNumber()) return;
    } else {
        utils::formatted_log_t(DEBUG,
                               "EventQ:cleanup:trying to clean-up the entire event-queue of size "
                               "%1%") %
            m_Events.size();
    }
    // Without logins every program polls under the one bypass session, and
    // several programs may share one logged-in session: such a session's
    // mark is that of its latest poll, however far a slower program has
    // come. There an event also stays for a poll's longest wait after it
    // was queued, so that the slower program's next poll still finds it,
    // as long as the queue has room below its threshold (beyond it what
    // every client has received goes as before, so that the threshold does
    // not drop events nobody has received yet).
    const bool shared =
        clients > 0 && (launcher::SessionManager::isBypassMode() || EventHandlerPlugin::aSessionHasSeveralPollers());
    const long keep = static_cast<long>(launcher::Preferences::get_instance()->get_event_max_response_time());
    const std::size_t room = launcher::Preferences::get_instance()->get_event_queue_size_threshold();
    utils::DateTime now;
    utils::DateTime::get_current_time(now);
    while (!m_Events.empty() && (clients == 0 || m_Events.front()->getEventSequenceNumber() <= mark)) {
        TovrinEvent* front = m_Events.front();
        if (shared && m_Events.size() < room &&
            static_cast<long>(front->getEventTimeStamp().get_diff(now).total_seconds()) < keep)
            break;
        utils::formatted_log_t(DEBUG, "EventQ:cleanup:deleting event %1% from event-queue...") %
            front->getEventSequenceNumber();
        m_Events.pop_front();
        delete front;
    }
}

void EventQ::wakeWaiters()
{
    utils::Lock lock(&m_Mutex, false);
    m_NewEventCondition.notifyAll();
    m_PauseCondition.notifyAll();
}

void EventQ::shutdown()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "shutdown");
    utils::Lock lock(&m_Mutex, false);
    m_Terminate = true;
    utils::formatted_log_t(DEBUG, "EventQ:shutdownissuing notify all in event-queue wait %1%") %
        static_cast<const void*>(&m_NewEventCondition);
    m_NewEventCondition.notifyAll();
    m_PauseCondition.notifyAll();
}

}  // namespace plugins
