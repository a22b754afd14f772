#pragma once
// Waiting on the event a test means rather than for a set time: the
// condition is asked again until it holds or a bound passes that no loaded
// machine reaches. What is asked through the server asks more seldom.

#include <chrono>
#include <thread>

namespace testsupport {

// Whether `holds()` comes true within `bound`, asked every `step`; it is
// asked once more when the bound has passed.
template <typename Holds>
bool eventually(Holds holds, std::chrono::milliseconds bound = std::chrono::seconds(30),
                std::chrono::milliseconds step = std::chrono::milliseconds(5))
{
    const auto until = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < until) {
        if (holds()) return true;
        std::this_thread::sleep_for(step);
    }
    return holds();
}

// The step of a condition that sends a request to the server.
constexpr std::chrono::milliseconds REQUEST_STEP{50};

}  // namespace testsupport
