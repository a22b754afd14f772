#pragma once
// The process-wide queue through which published events reach the web
// clients and the monitor. Events are queued only while at least one client
// is registered with the event handler (EventHandlerPlugin's registry).
//
// The queue keeps `event_queue_size_threshold` events for the clients: past
// it the oldest goes, which a client that stopped polling then misses. The
// monitor, which keeps the histories and runs the alert actions, misses
// none: an event it has not yet taken stays, the queue growing past the
// threshold meanwhile, up to MONITOR_HOLD_FACTOR times it (the monitor
// polls on at once, so only a monitor that no longer polls gets there).
// What goes past that the monitor's next answer names as gaps, which it
// gives back to the older controllers' histories from their logs.
//
// A session has received the events of the answers built for it, up to
// the number its next poll's address names: a drop of those is no loss of
// the session's, though its mark stays where its latest poll began.
//
// Lock order: the queue's mutex before the registry's mutex, both before the
// session manager's.

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "libfcgicmd/SessionID.h"

#include "libsysbase/Json.h"
#include "libsysbase/Locks.h"
#include "libsysbase/NumberRuns.h"

namespace plugins {

class TovrinEvent;

class EventQ {
public:
    static EventQ* get_instance();

    virtual ~EventQ();

    EventQ(const EventQ&) = delete;
    EventQ& operator=(const EventQ&) = delete;

    void addEvent(const json::Object& event);
    // Drops the events that every registered client has received and no
    // poll under way has yet to answer; all of them when no client is left.
    void cleanup();
    // Sets the terminate flag and wakes every waiter of both conditions.
    void shutdown();
    // Wakes every waiter of both conditions, so that each looks again at
    // what it waits for (a client that has left).
    void wakeWaiters();
    // The session polls again, or has ended (why says which): what the
    // full queue dropped before it received it is written in one line.
    // The first takes the queue's mutex, the second is called with it held.
    void endOverflow(const http::SessionID& session, const char* why);
    void endOverflowLocked(const http::SessionID& session, const char* why);

    // A long poll that waits for a burst to settle, from its mark on: a
    // publication that brings the events queued after the mark to
    // fillingMark() ends its pause. Under m_Mutex.
    void pauseBegins(unsigned long mark);
    void pauseEnds(unsigned long mark);
    // The events queued after the mark; under m_Mutex.
    std::size_t queuedAfter(unsigned long mark) const;
    // Half the threshold (at least one): as many events waiting for a poll
    // end its pause.
    static std::size_t fillingMark();

    static constexpr std::size_t MONITOR_HOLD_FACTOR = 4;

    // The ends of the gaps the full queue dropped from the monitor's
    // events since the last call, one for each older controller, as the
    // dropped event that reaches furthest marked as a gap's end, with the
    // lowest first number of the drops where they all tell it: the monitor
    // gives each gap back to
    // the controller's history from the controller's log, as it does a gap
    // of its lanes. Appended to `ends`; under m_Mutex.
    void takeMonitorGaps(std::vector<std::shared_ptr<const json::Object>>& ends);

    // The long poll of the event handler works on these directly, under
    // m_Mutex: it waits on the conditions and reads the events between the
    // front and the back. Sequence numbers ascend from front to back.
    std::deque<TovrinEvent*> m_Events;
    std::atomic<bool> m_Terminate;
    utils::Mutex m_Mutex;
    utils::Condition m_NewEventCondition;
    utils::Condition m_PauseCondition;

private:
    EventQ();

    // A client that does not poll is no failure of the server: its queue's
    // overflow writes one line when it starts dropping what the session
    // has not received and one when the session polls again or ends, not
    // one per event. Under m_Mutex.
    struct Overflow {
        std::string user;
        unsigned long dropped = 0;
        unsigned long first = 0;
        unsigned long last = 0;
    };
    std::map<http::SessionID, Overflow> m_Overflows;
    // What the queue dropped of each older controller's events (by its
    // server and id) before the monitor had received them, since its gaps
    // were last taken: the lowest number the drops stand for (-1 where one
    // of them does not tell it), the highest they reach and the dropped
    // event that reaches it. A dropped gap end reaches its own number and
    // stands for those from its first on; a live number below the highest
    // live one that no dropped gap end stands for means that the
    // controller's numbers began again. What a start's replay read back
    // from the log comes before the live events, which may lie below it
    // (the replay's window reached past those its controller's lane still
    // held): those mean nothing of the kind. Under m_Mutex.
    struct MonitorGap {
        std::shared_ptr<const json::Object> newest;
        long long first = -1;
        long long reach = -1;
        long long liveReach = -1;
        // The numbers the dropped gap ends stand for, first to reach.
        std::vector<std::pair<long long, long long>> covered;
        // Every number the drops stand for, as runs in their order.
        utils::NumberRuns dropped;
    };
    std::map<std::string, MonitorGap> m_MonitorGaps;
    unsigned long m_MonitorDropped = 0;
    unsigned long m_MonitorFirstDropped = 0;
    unsigned long m_MonitorLastDropped = 0;
    void noteMonitorDrop(const TovrinEvent& event);
    // The marks of the polls that pause; under m_Mutex.
    std::multiset<unsigned long> m_PausedMarks;
    // Drops the oldest events while the queue holds the threshold, but none
    // the monitor has not yet taken below the monitor's hold. Called with
    // m_Mutex held.
    void makeRoom(std::size_t threshold);
    // The dropped event was not yet received by these sessions. Called
    // with m_Mutex held.
    void noteDrop(unsigned long sequence, std::size_t size);
};

}  // namespace plugins
