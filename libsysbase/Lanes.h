#pragma once
// Work from many sources, each source's on a lane of its own: one source's
// work runs in the order it was handed in, and work that waits (a
// controller held in its library) holds up no other source's.
//
// Whoever hands work in waits for it while its lane keeps up, for at most
// the lanes' keep-up time: work that runs at once is done when the hand-off
// returns, as if it had run on the caller's thread, and what the caller
// does next sees it done. Once a piece of work has kept a hand-off waiting
// that long, its lane is behind: hand-offs to it return at once, the work
// queued behind the late piece, until the lane has run all it holds.
//
// Work handed to a lane from that lane's own work runs at once, in place:
// it is part of the work that hands it, which, queued behind, it would
// wait for. So it runs while the lanes are stopped too.
//
// A lane's thread starts with its first work and ends once no work has
// come for LINGER: there are never more threads than sources with work,
// and a source that goes (a controller taken out) leaves nothing behind
// once its lane has run what it held. The threads share what they run with
// the lanes' object, which may go before them.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace utils {

class Lanes {
public:
    // How long a lane's thread waits for more work before it ends.
    static constexpr std::chrono::seconds LINGER{10};

    explicit Lanes(std::chrono::milliseconds keepUp);
    // Takes no more work; what the lanes hold still runs.
    ~Lanes();

    Lanes(const Lanes&) = delete;
    Lanes& operator=(const Lanes&) = delete;

    // Runs `work` on the lane of `source`, after everything handed to that
    // lane before. Returns once the work has run, or once the keep-up time
    // has passed without it, or at once when the lane is behind; the work
    // then runs later, in its order. False, with the work dropped, while
    // the lanes are stopped. Where no thread can be started for a lane, the
    // work runs on the caller's thread.
    bool hand(const std::string& source, std::function<void()> work);

    // Takes no more work, and waits until every lane has run what it held,
    // at most until `deadline`; true when they all have. A lane still at
    // work then goes on with what it holds.
    bool stop(std::chrono::steady_clock::time_point deadline);
    // The same without a bound.
    void stop();
    // Takes work again after a stop.
    void open();

    // Work handed in and not yet run to its end.
    unsigned pending() const;

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
};

// The lanes of the controllers' events, one lane for each controller, of
// both generations: the command layer hands each Gen8 batch to its
// controller's lane, where the library refreshes what it keeps before the
// layer marks its cache and calls its clients; the monitor's producer
// hands every event there (from there, for a Gen8 batch, in place), where
// it reads whatever the event asks of that controller. Its keep-up time is
// a quarter second. Never destroyed: a library's thread may still hand an
// event in while the process exits.
Lanes& controllerEventLanes();

// The lane of a controller's events, by its generation ("7", "8"), the
// server name its library hands with its events, and its id.
std::string controllerEventLane(const char* generation, const std::string& server, std::uint32_t controllerId);

}  // namespace utils
