#pragma once
// The decoders' in-process reads of drives, JBOD drives and enclosures:
// a GET on the server's own routes under the monitor's session, without
// the URI prefix. Kept in one place so that the plugin kit's in-process
// helpers can take its place.

#include <string>

#include "libsysbase/Json.h"

namespace eventwatch {

// The answer's status (0 when the request could not be made) and body.
int internalGet(const std::string& path, json::Object& body);

// A server id as the decoders put it into such a path.
std::string lowerCased(std::string text);

}  // namespace eventwatch
