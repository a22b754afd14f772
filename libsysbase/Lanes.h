#pragma once
// Work from many sources, each source's on a lane of its own: one source's
// work runs in the order it was handed in, and work that waits (a
// controller held in its library) holds up no other source's.
//
// A hand-off queues its work and returns at once: whoever hands work in
// never waits for it. A caller that must know what it handed in has run
// asks `settle` (which is what the simulated libraries' `settle` does).
//
// A lane holds at most its cap of work: past it, work is dropped, one gap
// is logged however much is dropped, and the gap's mend (given with the
// hand-off of the drop that reaches furthest) runs on the lane once the
// work it held before has run, so the source is taken in whole again once
// it goes on.
// Work taken while the gap is open (the lane ran some) runs after the mend.
//
// Work handed to a lane from that lane's own work runs at once, in place:
// it is part of the work that hands it. So it runs while the lanes are
// stopped too, and is never dropped past the cap. Work a lane's work hands
// to another lane is taken while the lanes stop too: the stop waits for it.
//
// A lane's thread starts with its first work and ends once no work has
// come for LINGER: there are never more threads than sources with work,
// and a source that goes (a controller taken out) leaves nothing behind
// once its lane has run what it held. The threads share what they run with
// the lanes' object, which may go before them.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace utils {

class Lanes {
public:
    // How long a lane's thread waits for more work before it ends.
    static constexpr std::chrono::seconds LINGER{10};
    // A cap of none: a lane holds whatever is handed to it.
    static constexpr std::size_t NO_CAP = 0;

    // `cap`: the most pieces of work a lane holds, the one it runs among them;
    // `name`: what the lanes' log lines begin with.
    explicit Lanes(std::size_t cap = NO_CAP, std::string name = "Lanes");
    // Takes no more work; what the lanes hold still runs.
    ~Lanes();

    Lanes(const Lanes&) = delete;
    Lanes& operator=(const Lanes&) = delete;

    enum class Handed {
        TAKEN,    // queued, or run in place
        STOPPED,  // the lanes are stopped: the work is dropped
        DROPPED,  // the lane holds its cap: the work is dropped, the gap noted
    };

    // Queues `work` on the lane of `source`, after everything handed to that
    // lane before, and returns. Where the lane holds its cap, the work is
    // dropped, and the drops until the lane has run what it held then make
    // one gap: of the `mend`s given with them, the one of the furthest
    // `reach` (where several reach as far, the last of those) runs on the
    // lane once, after that work, in place of all the gap dropped. Where no
    // thread can be started for a lane, the work runs on the caller's
    // thread.
    Handed handOff(const std::string& source, std::function<void()> work, std::function<void()> mend = nullptr,
                   std::uint64_t reach = 0);
    // The same without a mend; true when the work was taken.
    bool hand(const std::string& source, std::function<void()> work);

    // Takes no more work, and waits until every lane has run what it held,
    // at most until `deadline`; true when they all have. A lane still at
    // work then goes on with what it holds.
    bool stop(std::chrono::steady_clock::time_point deadline);
    // The same without a bound.
    void stop();
    // Takes work again after a stop.
    void open();

    // Work handed in and not yet run to its end (with its gap's mend).
    unsigned pending() const;
    std::size_t cap() const;
    // The gaps opened so far, each logged once however much it dropped.
    unsigned gaps() const;
    // The pieces of work dropped so far, in every gap.
    unsigned long long dropped() const;

    // Waits until every lane has run what it holds, but for a lane whose
    // work waits on its source (see `waitingOnSource`), at most until
    // `deadline`; true when they have.
    bool settle(std::chrono::steady_clock::time_point deadline) const;
    // Told by a thread that waits on its source (a controller held, or slow
    // on its own) and when it no longer does: where the thread runs a
    // lane's work, `settle` does not wait for that lane meanwhile.
    static void waitingOnSource(bool waiting);

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
};

// The lanes of the controllers' events, one lane for each controller, of
// both generations: the command layer hands each event to its controller's
// lane (an older event once it has marked its cache), where the library
// refreshes what it keeps for a Gen8 batch before the layer marks its cache
// and calls its clients; the monitor's producer handles its part of every
// event in place, on that lane, where an older controller's boot replay
// runs first, and reads whatever the event asks of that controller. Each
// lane holds at most CONTROLLER_EVENT_CAP events or batches. Never destroyed: a library's thread may still hand an
// event in while the process exits.
constexpr std::size_t CONTROLLER_EVENT_CAP = 1000;
Lanes& controllerEventLanes();

// The lane of a controller's events, by its generation ("7", "8"), the
// server name its library hands with its events, and its id.
std::string controllerEventLane(const char* generation, const std::string& server, std::uint32_t controllerId);
// The lane of an older controller's events. Its library serves this host
// alone, which the command layer names by its hardware address and the
// monitor by its key ("0"): both name the lane by the host's key, so that
// the monitor's part of an event runs in place on the lane the command
// layer called it on, with the controller's boot replay before it.
std::string olderControllerEventLane(std::uint32_t controllerId);

// The monitor's own settle, which the monitor sets while it runs (null
// when none does): waits, at most until the deadline, until the monitor
// has taken every event the hub holds, handled each (its history step,
// its actions, the mends of its gaps) and written its histories' memory
// to their files; true when it has.
using MonitorSettle = bool (*)(std::chrono::steady_clock::time_point deadline);
void setMonitorSettle(MonitorSettle settle);

}  // namespace utils

// For a simulated command library, which looks them up by name (a host's
// library never calls them): the first waits until the controllers' event
// lanes have run what they hold, as `Lanes::settle`, for at most
// `timeoutMs` (1 when they have); the second is `Lanes::waitingOnSource`
// for the calling thread; the third is the monitor's settle, for at most
// `timeoutMs` (1 when the monitor has written what it holds, or none runs).
extern "C" {
int zaltra_event_lanes_settle(int timeoutMs);
void zaltra_event_lane_waits(int waiting);
int zaltra_monitor_settle(int timeoutMs);
}
