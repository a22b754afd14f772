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
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace utils {
namespace stopbound {

// The stop has begun, and ends its waits at now + limit.
void begin(std::chrono::seconds limit);
bool begun();
// The deadline; meaningful only once begun.
std::chrono::steady_clock::time_point deadline();

// How the program ends when what is left waits for controllers; set once
// by the program. `failed` tells that the stop ends in a failure, which the
// program's exit status reports: a write or a scheduled job is among what
// it cuts, or serving had failed before it (`what` names which). It does
// not return.
using End = void (*)(const std::string& what, bool failed);
void setEnd(End end);

// Ends the program through the end set, for `what` still waiting for a
// controller past the deadline, `failed` when a write or a scheduled job is
// among it; returns only when no end was set.
void endWithControllersWaiting(const std::string& what, bool failed = false);

// The stop ends in a failure whatever it then cuts: serving had failed
// (`why`), and an end through the end set says so.
void failing(const std::string& why);

// A thread of the server's own that the stop joins within its bound: one
// that a controller keeps in a library past the deadline ends with the
// program instead. Before the stop has begun, a join waits as long as the
// thread runs.
class BoundedThread {
public:
    BoundedThread() = default;
    explicit BoundedThread(std::function<void()> body);
    BoundedThread(BoundedThread&&) = default;
    // Like a std::thread's: assigning over a thread that was not joined
    // ends the process.
    BoundedThread& operator=(BoundedThread&&) = default;

    bool joinable() const { return m_thread.joinable(); }
    std::thread::id get_id() const { return m_thread.get_id(); }
    // `what` names the thread when the program has to end without it.
    void join(const std::string& what);

private:
    struct Ended {
        std::mutex lock;
        std::condition_variable told;
        bool ended = false;
    };
    std::shared_ptr<Ended> m_ended;
    std::thread m_thread;
};

}  // namespace stopbound
}  // namespace utils
