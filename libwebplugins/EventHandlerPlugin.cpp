#include "libwebplugins/EventHandlerPlugin.h"

#include "libsysbase/Logger.h"
#include "libwebplugins/EventQ.h"
#include "libwebplugins/TovrinEvent.h"

namespace plugins {

std::map<http::SessionID, unsigned long>& EventHandlerPlugin::m_ClientProcessedEvents()
{
    static std::map<http::SessionID, unsigned long> clients;
    return clients;
}

utils::Mutex& EventHandlerPlugin::m_ClientProcessedEventsMutex()
{
    static utils::Mutex mutex;
    return mutex;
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
    EventQ* queue = EventQ::get_instance();
    utils::Lock queueLock(&queue->m_Mutex, false);
    utils::Lock registryLock(&m_ClientProcessedEventsMutex(), false);
    const unsigned long mark =
        queue->m_Events.empty() ? 0 : queue->m_Events.back()->getEventSequenceNumber();
    m_ClientProcessedEvents().insert(std::make_pair(session, mark));
    return true;
}

}  // namespace plugins
