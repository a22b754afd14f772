#pragma once
// The one test of whether a server id names this host by the reserved
// domain marker, shared by the authentication check, the storage plugins
// and the event watchers.

#include <string>

namespace plugins {

// True when the server id carries the reserved domain marker
// (AuthenticationPlugin::RESERVED_DOMAIN_MARKER).
bool isLocalServerId(const std::string& serverId);

}  // namespace plugins
