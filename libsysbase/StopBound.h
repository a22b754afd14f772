#pragma once
// The one bound of the server's stop. Once the stop has begun, whatever it
// waits for (requests in flight, background jobs, the command layer's
// library calls, the monitor's threads) it waits for only until this
// deadline: a controller that never answers must not keep the process
// alive. Past it, with only waits for controllers left, the program ends at
// once (the end the program sets): the threads stuck in a library end with
// it, and no code they run is torn down under them.
//
// It lives here, below the web server, the command layer and the monitor,
// which all wait at the stop and may not depend on each other.

#include <chrono>
#include <string>

namespace utils {
namespace stopbound {

// The stop has begun, and ends its waits at now + limit.
void begin(std::chrono::seconds limit);
bool begun();
// The deadline; meaningful only once begun.
std::chrono::steady_clock::time_point deadline();

// How the program ends when what is left waits for controllers; set once
// by the program. It does not return.
using End = void (*)(const std::string& what);
void setEnd(End end);

// Ends the program through the end set, for `what` still waiting for a
// controller past the deadline; returns only when no end was set.
void endWithControllersWaiting(const std::string& what);

}  // namespace stopbound
}  // namespace utils
