#pragma once
// What a request's server id says about the host it names, for the
// authentication check, the storage plugins and the event watchers alike:
// one answer to each question, so that no caller reads one as the other.

#include <string>

namespace plugins {

// Whether the server id names this host: "0", or this host's hardware
// address or host name written in any case. An id that carries the
// reserved domain marker never does, nor does an empty one.
bool isThisHostId(const std::string& serverId);

// Whether the server id carries the reserved domain marker
// (AuthenticationPlugin::RESERVED_DOMAIN_MARKER): a server of another
// domain, reached through this one.
bool isMarkedRemoteId(const std::string& serverId);

}  // namespace plugins
