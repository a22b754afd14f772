#pragma once
// Empties the process-wide state of the event hub between tests: the
// queued events, the registered clients, whether the monitor polls and
// the grouping state.

#include "libsysbase/Locks.h"
#include "libwebplugins/core/EventHandlerPlugin.h"
#include "libwebplugins/core/EventQ.h"
#include "libwebplugins/core/TovrinEvent.h"

inline void clearEventHub()
{
    plugins::EventQ* queue = plugins::EventQ::get_instance();
    utils::Lock queueLock(&queue->m_Mutex, false);
    for (plugins::TovrinEvent* event : queue->m_Events) delete event;
    queue->m_Events.clear();
    utils::Lock registryLock(&plugins::EventHandlerPlugin::m_ClientProcessedEventsMutex(), false);
    plugins::EventHandlerPlugin::m_ClientProcessedEvents().clear();
    plugins::EventHandlerPlugin::bGroupEvtInitiated = false;
    plugins::EventHandlerPlugin::monitorPolls = false;
}
