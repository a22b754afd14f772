// How a stop ends, decided in one place from what it cut: only reads cut
// end as a success; a write or a scheduled job among it, one still under
// way, or serving that had failed before, end as a failure, and the reason
// says which. The steps the stop's parts register run in their order and
// no more once taken back. Past the deadline a thread that is just ending
// is joined as usual; one that is not ends the program, after the stop's
// last writes. Every other kind of work the stop joins has the same grace,
// also when its join starts after a drain that ran past the deadline.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "libsysbase/Lanes.h"
#include "libsysbase/OutsideWait.h"
#include "libsysbase/StopBound.h"

namespace {

namespace stopbound = utils::stopbound;

struct CutCase {
    const char* name;
    std::string what;    // what the stop cut, "" for nothing
    bool changed;        // a write or a scheduled job is among it, as counted
    bool writeUnderWay;  // a write still runs when the stop decides
    bool failed;
};

TEST(StopBound, TheStopsOutcomeFollowsWhatItCut)
{
    const std::vector<CutCase> cases = {
        {"nothing cut", "", false, false, false},
        {"reads cut", "2 background read(s) still running", false, false, false},
        {"a write cut", "1 request(s) and job(s), 1 of them a write or a scheduled job,", true, false, true},
        {"a scheduled job cut", "1 scheduled job(s) still running", true, false, true},
        {"a write still under way", "the controllers' event lanes", false, true, true},
    };
    for (const CutCase& c : cases) {
        SCOPED_TRACE(c.name);
        stopbound::Outcome outcome;
        if (c.writeUnderWay) {
            const utils::DrainedWork write(utils::DrainedWork::CHANGE);
            outcome = stopbound::decide(c.what, c.changed);
        } else {
            outcome = stopbound::decide(c.what, c.changed);
        }
        EXPECT_EQ(c.failed, outcome.failed);
        EXPECT_EQ(0u, outcome.reason.find(c.what)) << outcome.reason;
        if (c.writeUnderWay) {
            EXPECT_NE(std::string::npos, outcome.reason.find("a write")) << outcome.reason;
        }
    }
}

// Once serving has failed, every end of the stop is a failure that names
// it, even one that cut nothing. Declared after the table: the failure
// stays for the life of the process.
TEST(StopBound, AFailedServeMakesEveryStopAFailure)
{
    stopbound::failing("the FCGI accept loop failed");
    for (const std::string& what : {std::string(), std::string("2 background read(s) still running")}) {
        const stopbound::Outcome outcome = stopbound::decide(what);
        EXPECT_TRUE(outcome.failed) << what;
        EXPECT_NE(std::string::npos, outcome.reason.find("the FCGI accept loop failed")) << outcome.reason;
    }
}

TEST(StopBound, StepsRunInTheirOrderUntilTakenBack)
{
    std::vector<int> ran;
    const int first = stopbound::addStep(stopbound::Step::LAST_WRITES, [&] { ran.push_back(1); });
    const int other = stopbound::addStep(stopbound::Step::RELEASE_EVENTS, [&] { ran.push_back(9); });
    const int second = stopbound::addStep(stopbound::Step::LAST_WRITES, [&] { ran.push_back(2); });
    stopbound::runSteps(stopbound::Step::LAST_WRITES);
    EXPECT_EQ((std::vector<int>{1, 2}), ran);
    stopbound::removeStep(first);
    stopbound::runSteps(stopbound::Step::LAST_WRITES);
    EXPECT_EQ((std::vector<int>{1, 2, 2}), ran);
    stopbound::removeStep(second);
    stopbound::removeStep(other);
    stopbound::runSteps(stopbound::Step::LAST_WRITES);
    stopbound::runSteps(stopbound::Step::RELEASE_EVENTS);
    EXPECT_EQ((std::vector<int>{1, 2, 2}), ran);
}

std::atomic<int> gEnds{0};
std::atomic<int> gLastWritesAtEnd{-1};
std::atomic<int> gLastWrites{0};
void recordEnd(const std::string&, bool)
{
    gLastWritesAtEnd = gLastWrites.load();
    ++gEnds;
}

// Begins the stop for the rest of the process: declared last.
TEST(StopBound, PastTheDeadlineAThreadJustEndingIsJoinedAndAStuckOneEndsTheProgramAfterTheLastWrites)
{
    stopbound::setEnd(&recordEnd);
    const int step = stopbound::addStep(stopbound::Step::LAST_WRITES, [] { ++gLastWrites; });
    stopbound::begin(std::chrono::seconds(0));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));

    stopbound::BoundedThread ending([] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); });
    ending.join("a thread just ending");
    EXPECT_EQ(0, gEnds.load());
    EXPECT_EQ(0, gLastWrites.load());

    std::atomic<bool> letGo{false};
    stopbound::BoundedThread stuck([&letGo] {
        while (!letGo) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    });
    std::thread releaser([&letGo] {
        std::this_thread::sleep_for(stopbound::JOIN_GRACE * 3);
        letGo = true;
    });
    // The end set here returns, so the join goes on once the thread ends.
    stuck.join("a thread in a held library");
    releaser.join();
    EXPECT_EQ(1, gEnds.load());
    EXPECT_EQ(1, gLastWritesAtEnd.load());
    stopbound::removeStep(step);
}

// The kinds of work the stop joins, each started to end at a given time
// and joined by the stop's one rule: a thread of the server's own, the
// controllers' event lanes, callbacks in a library (a count that nothing
// signals), and library calls or events handled (a count under a lock).
struct Work {
    virtual ~Work() = default;
    // True when the join saw the work end within its limit.
    virtual bool join() = 0;
};
using Clock = std::chrono::steady_clock;

struct ThreadWork : Work {
    explicit ThreadWork(Clock::time_point endsAt) : thread([endsAt] { std::this_thread::sleep_until(endsAt); }) {}
    bool join() override
    {
        const int before = gEnds.load();
        thread.join("a thread of the server's own");
        return gEnds.load() == before;
    }
    stopbound::BoundedThread thread;
};

struct LaneWork : Work {
    explicit LaneWork(Clock::time_point endsAt)
    {
        EXPECT_TRUE(lanes.hand("controller", [endsAt] { std::this_thread::sleep_until(endsAt); }));
    }
    bool join() override
    {
        return stopbound::joinWithinBound(
            [this](const Clock::time_point* until) {
                if (until != nullptr) return lanes.stop(*until);
                lanes.stop();
                return true;
            },
            [] { return std::string("the controllers' event lanes"); });
    }
    utils::Lanes lanes;
};

struct PolledWork : Work {
    explicit PolledWork(Clock::time_point endsAt) : ender([this, endsAt] {
        std::this_thread::sleep_until(endsAt);
        --running;
    })
    {
    }
    ~PolledWork() override { ender.join(); }
    bool join() override
    {
        return stopbound::joinWithinBound(
            [this](const Clock::time_point* until) {
                while (running.load() != 0) {
                    if (until != nullptr && Clock::now() >= *until) return false;
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
                return true;
            },
            [this] { return std::to_string(running.load()) + " event callback(s)"; });
    }
    std::atomic<int> running{1};
    std::thread ender;
};

struct CountedWork : Work {
    explicit CountedWork(Clock::time_point endsAt) : ender([this, endsAt] {
        std::this_thread::sleep_until(endsAt);
        std::lock_guard<std::mutex> hold(lock);
        inFlight = 0;
        none.notify_all();
    })
    {
    }
    ~CountedWork() override { ender.join(); }
    bool join() override
    {
        return stopbound::joinWithinBound(
            [this](const Clock::time_point* until) {
                std::unique_lock<std::mutex> hold(lock);
                const auto ended = [this] { return inFlight == 0; };
                if (until == nullptr) {
                    none.wait(hold, ended);
                    return true;
                }
                return none.wait_until(hold, *until, ended);
            },
            [] { return std::string("1 library call(s)"); });
    }
    std::mutex lock;
    std::condition_variable none;
    unsigned inFlight = 1;
    std::thread ender;
};

struct GraceCase {
    const char* name;
    // The deadline from the stop's beginning, and how long after it the
    // join starts (past the grace: a drain ran past the deadline).
    std::chrono::seconds limit;
    std::chrono::milliseconds joinAfterDeadline;
    // When the work ends, after the deadline or after the join's start.
    std::chrono::milliseconds endsAfter;
    bool fromTheJoin;
    bool joined;
};

// Begins the stop anew for each case: declared after the test above.
TEST(StopBound, EveryJoinOfTheStopGivesWorkEndingPastTheDeadlineTheGraceAndEndsTheProgramWithWorkThatDoesNotEnd)
{
    stopbound::setEnd(&recordEnd);
    using ms = std::chrono::milliseconds;
    const std::vector<GraceCase> cases = {
        {"the join starts before the deadline; the work ends 100 ms after it", std::chrono::seconds(1), ms(-1000),
         ms(100), false, true},
        {"the join starts at the deadline; the work ends 100 ms after it", std::chrono::seconds(0), ms(0), ms(100),
         false, true},
        {"the join starts after a drain past the deadline; the work ends 100 ms later",
         std::chrono::seconds(0), stopbound::JOIN_GRACE + ms(200), ms(100), true, true},
        {"the work ends well past the grace", std::chrono::seconds(0), ms(0), stopbound::JOIN_GRACE * 3, false,
         false},
    };
    const std::vector<std::pair<const char*, std::function<std::unique_ptr<Work>(Clock::time_point)>>> kinds = {
        {"a thread", [](Clock::time_point at) { return std::unique_ptr<Work>(new ThreadWork(at)); }},
        {"the event lanes", [](Clock::time_point at) { return std::unique_ptr<Work>(new LaneWork(at)); }},
        {"callbacks in a library (a count polled)",
         [](Clock::time_point at) { return std::unique_ptr<Work>(new PolledWork(at)); }},
        {"library calls or the monitor's events (a count under a lock)",
         [](Clock::time_point at) { return std::unique_ptr<Work>(new CountedWork(at)); }},
    };
    for (const auto& kind : kinds)
        for (const GraceCase& c : cases) {
            SCOPED_TRACE(std::string(kind.first) + ": " + c.name);
            stopbound::begin(c.limit);
            const Clock::time_point deadline = stopbound::deadline();
            const Clock::time_point joinAt = deadline + c.joinAfterDeadline;
            const Clock::time_point endsAt = (c.fromTheJoin ? joinAt : deadline) + c.endsAfter;
            const std::unique_ptr<Work> work = kind.second(endsAt);
            std::this_thread::sleep_until(joinAt);
            const int before = gEnds.load();
            const bool joined = work->join();
            EXPECT_EQ(c.joined, joined);
            // The end set here returns: the join then waits for the work.
            EXPECT_EQ(c.joined ? before : before + 1, gEnds.load());
            EXPECT_GE(Clock::now(), endsAt);
        }
}

}  // namespace
