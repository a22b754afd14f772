#pragma once
// The event handler's registry of event clients: one entry per session that
// receives events, with its mark, the sequence number of the newest event
// the client has received.
//
// Lock order: EventQ's mutex before m_ClientProcessedEventsMutex().

#include <map>

#include "libfcgicmd/SessionID.h"
#include "libsysbase/Locks.h"

namespace plugins {

class EventHandlerPlugin {
public:
    static int getClientCount();
    // The smallest mark of all clients: the newest event every client has
    // received. 0 without clients.
    static unsigned long getMaxProcessedEventId();
    // A new client starts after the newest queued event; a registered one
    // keeps its mark.
    static bool addUserToClientMap(const http::SessionID& session);

    // Function-local statics: plugin libraries may touch the registry while
    // they load.
    static std::map<http::SessionID, unsigned long>& m_ClientProcessedEvents();
    static utils::Mutex& m_ClientProcessedEventsMutex();
};

}  // namespace plugins
