#pragma once
// The process-wide queue through which published events reach the web
// clients and the monitor. Events are queued only while at least one client
// is registered with the event handler (EventHandlerPlugin's registry).
//
// Lock order: the queue's mutex before the registry's mutex, both before the
// session manager's.

#include <atomic>
#include <deque>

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
};

}  // namespace plugins
