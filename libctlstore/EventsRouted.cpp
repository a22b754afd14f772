// The asking and the naming that both generations' stop waits share.
#include "libctlstore/EventsRouted.h"

#include <condition_variable>
#include <memory>
#include <mutex>

namespace eventsrouted {

// Fans one question out to the controllers, gathers the answers under a shared lock until a
// deadline, then turns the gaps into text. The map askNewest returns is what leftText takes as
// `logged`: a controller that failed or was late is simply absent from it, and that absence is
// what leftText reports as unknown.
std::map<uint32_t, uint32_t> askNewest(const std::vector<uint32_t>& controllers,
                                       const std::function<int(uint32_t, uint32_t*)>& newestOf,
                                       const std::function<void(uint32_t, std::function<void()>)>& hand,
                                       std::chrono::steady_clock::time_point until)
{
    // Shared with the asks, which may answer after this has given up.
    struct Asked {
        std::mutex lock;
        std::condition_variable answered;
        std::map<uint32_t, uint32_t> newest;
        size_t pending = 0;
    };
    const auto asked = std::make_shared<Asked>();
    // Set before the first hand-off, since an ask may finish, and count down, before the loop
    // ends.
    asked->pending = controllers.size();
    for (uint32_t controller : controllers)
        hand(controller, [asked, newestOf, controller] {
            uint32_t newest = 0;
            // Asked before the lock is taken, so a slow library call blocks neither the other
            // answers nor the waiter's timeout.
            const bool known = newestOf(controller, &newest) == 0;
            std::lock_guard<std::mutex> guard(asked->lock);
            if (known) asked->newest[controller] = newest;
            // Counts down on failure too, so a refused ask doesn't hold the wait to its deadline.
            --asked->pending;
            asked->answered.notify_all();
        });
    std::unique_lock<std::mutex> guard(asked->lock);
    asked->answered.wait_until(guard, until, [&] { return asked->pending == 0; });
    // Copied while the lock is held, because late asks may still write to the map.
    return asked->newest;
}

std::string leftText(const std::map<uint32_t, long long>& shortOf, const std::map<uint32_t, uint32_t>& logged,
                     const std::vector<uint32_t>& controllers, bool& unknown)
{
    std::string text;
    const auto add = [&](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
    for (const auto& entry : shortOf) {
        const auto newest = logged.find(entry.first);
        if (newest == logged.end()) continue;
        // Delivered up to 40 and logged up to 70 gives "events 41 to 70".
        add("controller " + std::to_string(entry.first) + ": events " + std::to_string(entry.second + 1) + " to " +
            std::to_string(newest->second));
    }
    unknown = false;
    for (uint32_t controller : controllers)
        if (logged.count(controller) == 0) {
            add("controller " + std::to_string(controller) + ": its newest event unknown");
            unknown = true;
        }
    return text;
}

}  // namespace eventsrouted
