// What both generations' stop waits share: each controller asked for the
// newest event its library has logged, one apart from another, and the
// text that names what a controller had not delivered by the bound.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace eventsrouted {

// Asks each controller's newest logged event by `newestOf` (0 where it
// answered), each ask handed to `hand`, which runs it apart (a thread, a
// lane) so that a controller held in its library holds up no other; waits
// for the answers until `until` and gives those that came.
std::map<uint32_t, uint32_t> askNewest(const std::vector<uint32_t>& controllers,
                                       const std::function<int(uint32_t, uint32_t*)>& newestOf,
                                       const std::function<void(uint32_t, std::function<void()>)>& hand,
                                       std::chrono::steady_clock::time_point until);

// "controller 2: events 41 to 70, controller 5: its newest event unknown":
// for each controller in `shortOf` the events after the newest it
// delivered up to the newest it logged, then those that never told their
// newest; `unknown` is set where one did not.
std::string leftText(const std::map<uint32_t, long long>& shortOf, const std::map<uint32_t, uint32_t>& logged,
                     const std::vector<uint32_t>& controllers, bool& unknown);

}  // namespace eventsrouted
