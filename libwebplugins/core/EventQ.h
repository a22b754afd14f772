#pragma once
// The process-wide queue through which published events reach the web
// clients and the monitor. Events are queued only while at least one client
// is registered with the event handler (EventHandlerPlugin's registry).
//
// Lock order: the queue's mutex before the registry's mutex, both before the
// session manager's.

#include <atomic>
#include <deque>
#include <map>
#include <string>

#include "libfcgicmd/SessionID.h"

#include "libsysbase/Json.h"
#include "libsysbase/Locks.h"

namespace plugins {

class TovrinEvent;

class EventQ {
public:
    static EventQ* get_instance();

    virtual ~EventQ();

    EventQ(const EventQ&) = delete;
    EventQ& operator=(const EventQ&) = delete;

    void addEvent(const json::Object& event);
    // Drops the events that every registered client has received; all of
    // them when no client is left.
    void cleanup();
    // Sets the terminate flag and wakes every waiter of both conditions.
    void shutdown();
    // The session polls again, or has ended (why says which): what the
    // full queue dropped before it received it is written in one line.
    // The first takes the queue's mutex, the second is called with it held.
    void endOverflow(const http::SessionID& session, const char* why);
    void endOverflowLocked(const http::SessionID& session, const char* why);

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
    // The dropped event was not yet received by these sessions. Called
    // with m_Mutex held.
    void noteDrop(unsigned long sequence, std::size_t size);
};

}  // namespace plugins
