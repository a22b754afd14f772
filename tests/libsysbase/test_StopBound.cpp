// How a stop ends, decided in one place from what it cut: only reads cut
// end as a success; a write or a scheduled job among it, one still under
// way, or serving that had failed before, end as a failure, and the reason
// says which. The steps the stop's parts register run in their order and
// no more once taken back. Past the deadline a thread that is just ending
// is joined as usual; one that is not ends the program, after the stop's
// last writes.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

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
        if (c.writeUnderWay) EXPECT_NE(std::string::npos, outcome.reason.find("a write")) << outcome.reason;
    }
}

// Once serving has failed, every end of the stop is a failure that names
// it, even one that cut nothing. Declared after the table: the failure
// stays for the life of the process.
TEST(StopBound, AFailedServeMakesEveryStopAFailure)
{
    stopbound::failing("the FCGI accept loop failed");
    for (const std::string what : {std::string(), std::string("2 background read(s) still running")}) {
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

}  // namespace
