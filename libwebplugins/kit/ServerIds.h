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

// The one key of the host a server id names, for whatever is kept or
// locked per server (record locks, kept answers, report entries, event
// lanes): "0" for every name of this host that isThisHostId accepts, so
// that two requests naming it differently share their locks and what
// they keep; any other id as it is.
std::string serverKey(const std::string& serverId);

// A path of the API (with or without the URI prefix, a query or not) in
// the form its route is matched by, lowercased up to the query, with its
// server segment, the one after ".../servers/", as serverKey gives it: one
// key for a route however the request spells it.
std::string serverKeyedPath(const std::string& path);

// Whether the server id carries the reserved domain marker
// (AuthenticationPlugin::RESERVED_DOMAIN_MARKER): a server of another
// domain, reached through this one.
bool isMarkedRemoteId(const std::string& serverId);

}  // namespace plugins
