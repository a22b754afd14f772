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
// program's exit status reports, and `what` is the reason, a sentence (as
// decide() gives them). It does not return.
using End = void (*)(const std::string& what, bool failed);
void setEnd(End end);

// The one decision of how a stop ends, from what it cut (`what`, empty when
// it cut nothing): a failure when a write or a job that changes something
// is among it (`changed`, or such work still under way now), or when
// serving had failed before the stop; otherwise, with only reads cut, a
// success. `reason` says what was cut, and why that fails.
struct Outcome {
    bool failed = false;
    std::string reason;
};
Outcome decide(const std::string& what, bool changed = false);

// Ends the program through the end set, for `what` still waiting past the
// deadline (`changed` when a write or a scheduled job is among it), after
// the stop's last writes (Step::LAST_WRITES) have run; returns only when no
// end was set.
void endWithControllersWaiting(const std::string& what, bool changed = false);
// The same for work left at the deadline that waits for something else (a
// mail server): `what` is the whole sentence that the log and the reason
// show.
void endWithWorkLeft(const std::string& what, bool changed = false);

// The stop ends in a failure whatever it then cuts: serving had failed
// (`why`), and an end through the end set says so.
void failing(const std::string& why);

// The steps of the stop that belong to parts the stop's own code may not
// link: each registers its step while it runs and takes it back when it
// goes. The stop runs them in this order, first to last, all against the
// one deadline:
enum class Step {
    // Let go of the libraries' event callbacks and run what the
    // controllers' lanes hold, so that every event raised before the stop
    // reaches the hub before its newest event is noted.
    RELEASE_EVENTS,
    // Write what must not be lost with the process (the histories kept in
    // memory and the markers that name the last event handled), also when
    // the program ends past the deadline without the plugins' own stop. A
    // part's work may run twice (its own stop writes too), and must not
    // wait for a controller.
    LAST_WRITES,
};
int addStep(Step step, std::function<void()> work);
void removeStep(int id);
// Runs the step's work of every part registered for it, in the order they
// registered.
void runSteps(Step step);

// Every wait of the stop for work of the server's own (a thread, the
// lanes' work, callbacks in a library, library calls) joins it within the
// stop's bound: work that a controller keeps in a library past the deadline
// ends with the program instead. A join gives the work JOIN_GRACE past the
// deadline, and one that starts once the deadline has passed JOIN_GRACE
// from then, so that work just ending (told to stop at the deadline, or
// drained past it) is joined as usual and the normal shutdown, its last
// writes included, runs. Before the stop has begun, a join waits as long as
// the work runs.
constexpr std::chrono::milliseconds JOIN_GRACE(500);
// Until when a join that starts now waits; meaningful only once begun.
std::chrono::steady_clock::time_point joinLimit();
// Joins work by `endsBy`, which waits for it to end until the time given,
// or without bound for none, and tells whether it ended. Past the join's
// limit the program ends without it, as endWithControllersWaiting does for
// `what()` (read then, so that it tells what is left); where no end is set,
// the join then waits without bound. False when the work did not end
// within the limit.
using EndsBy = std::function<bool(const std::chrono::steady_clock::time_point* until)>;
bool joinWithinBound(const EndsBy& endsBy, const std::function<std::string()>& what);

// A thread of the server's own that the stop joins within its bound.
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
