// Lanes: each source's work in its order, a held source's work holding up
// only its own lane and no hand-off, a settle that waits for every lane but
// one waiting on its source, a cap past which work is dropped as one gap
// with one mend, work a lane hands itself run in place, and a stop that
// waits for what the lanes hold within its deadline.

#include "libsysbase/Lanes.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/common/Eventually.h"

using namespace std::chrono_literals;

namespace {

// A gate work waits at until the test opens it.
class Gate {
public:
    void pass()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_waiting;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
        --m_waiting;
    }
    void open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    bool waitForOne(std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, limit, [this] { return m_waiting > 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
    int m_waiting = 0;
};

// What the work of each source did, in the order it did it.
struct Record {
    std::mutex mutex;
    std::vector<std::string> done;
    void note(const std::string& what)
    {
        std::lock_guard<std::mutex> lock(mutex);
        done.push_back(what);
    }
    std::vector<std::string> of(const std::string& source)
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> mine;
        for (const std::string& d : done)
            if (d.rfind(source, 0) == 0) mine.push_back(d);
        return mine;
    }
};

using testsupport::eventually;

// A held source: hand-offs to it, and to the other source, return at once;
// the other source's work runs all along; the held source's work runs in
// its order once it goes on.
TEST(Lanes, AHeldSourcesWorkHoldsUpOnlyItsOwnLaneAndNoHandOff)
{
    utils::Lanes lanes;
    Record record;
    Gate gate;
    ASSERT_TRUE(lanes.hand("held", [&] {
        gate.pass();
        record.note("held0");
    }));
    ASSERT_TRUE(gate.waitForOne(10s));
    for (int i = 1; i <= 5; ++i) {
        const auto asked = std::chrono::steady_clock::now();
        ASSERT_TRUE(lanes.hand("held", [&record, i] { record.note("held" + std::to_string(i)); }));
        ASSERT_TRUE(lanes.hand("other", [&record, i] { record.note("other" + std::to_string(i)); }));
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s) << "a hand-off waited for its work";
    }
    ASSERT_TRUE(eventually([&] { return record.of("other").size() == 5; })) << "the other source waited";
    EXPECT_TRUE(record.of("held").empty());
    EXPECT_EQ(lanes.pending(), 6u);

    gate.open();
    ASSERT_TRUE(eventually([&] { return lanes.pending() == 0; }));
    EXPECT_EQ(record.of("held"), (std::vector<std::string>{"held0", "held1", "held2", "held3", "held4", "held5"}));
    EXPECT_EQ(record.of("other"), (std::vector<std::string>{"other1", "other2", "other3", "other4", "other5"}));
}

// Settle waits for what the lanes hold, but for a lane whose work waits on
// its source: that lane is waited for again once its work no longer does.
TEST(Lanes, SettleWaitsForEveryLaneButOneWaitingOnItsSource)
{
    utils::Lanes lanes;
    Record record;
    Gate slow, waiting, after;
    ASSERT_TRUE(lanes.hand("slow", [&] {
        slow.pass();
        record.note("slow0");
    }));
    ASSERT_TRUE(lanes.hand("waiting", [&] {
        utils::Lanes::waitingOnSource(true);
        waiting.pass();
        utils::Lanes::waitingOnSource(false);
        after.pass();
        record.note("waiting0");
    }));
    ASSERT_TRUE(lanes.hand("waiting", [&] { record.note("waiting1"); }));
    ASSERT_TRUE(slow.waitForOne(10s));
    ASSERT_TRUE(waiting.waitForOne(10s));
    EXPECT_FALSE(lanes.settle(std::chrono::steady_clock::now() + 200ms)) << "settled while work ran";

    std::atomic<bool> settled{false};
    std::thread settle([&] { settled = lanes.settle(std::chrono::steady_clock::now() + 10s); });
    slow.open();
    settle.join();
    EXPECT_TRUE(settled.load());
    EXPECT_EQ(record.of("slow"), std::vector<std::string>{"slow0"});
    EXPECT_TRUE(record.of("waiting").empty());

    // Once its work no longer waits on its source, the lane is waited for.
    waiting.open();
    ASSERT_TRUE(after.waitForOne(10s));
    EXPECT_FALSE(lanes.settle(std::chrono::steady_clock::now() + 200ms));
    after.open();
    EXPECT_TRUE(lanes.settle(std::chrono::steady_clock::now() + 10s));
    EXPECT_EQ(record.of("waiting"), (std::vector<std::string>{"waiting0", "waiting1"}));
    EXPECT_EQ(lanes.pending(), 0u);
    // Outside a lane's work the note changes nothing.
    utils::Lanes::waitingOnSource(true);
    EXPECT_TRUE(lanes.settle(std::chrono::steady_clock::now()));
}

// A lane holds at most its cap, the work it runs among it: past it the work
// is dropped, the drops make one gap, and the mend of the gap's newest drop
// runs once, after what the lane held when the gap began; the lane then
// takes work again, and a later run of drops is a gap of its own. Other
// lanes take their work all along.
TEST(Lanes, PastItsCapALaneDropsWorkAsOneGapMendedOnceAfterWhatItHeld)
{
    utils::Lanes lanes(3);
    EXPECT_EQ(lanes.cap(), 3u);
    Record record;
    Gate gate;
    using Handed = utils::Lanes::Handed;
    const auto mend = [&record](const std::string& name) { return [&record, name] { record.note(name); }; };
    ASSERT_EQ(lanes.handOff("a",
                            [&] {
                                gate.pass();
                                record.note("a0");
                            }),
              Handed::TAKEN);
    ASSERT_TRUE(gate.waitForOne(10s));
    ASSERT_EQ(lanes.handOff("a", [&] { record.note("a1"); }), Handed::TAKEN);
    ASSERT_EQ(lanes.handOff("a", [&] { record.note("a2"); }), Handed::TAKEN);
    for (int i = 3; i < 10; ++i)
        EXPECT_EQ(lanes.handOff(
                      "a", [&record, i] { record.note("a" + std::to_string(i)); }, mend("a-mend" + std::to_string(i))),
                  Handed::DROPPED);
    EXPECT_FALSE(lanes.hand("a", [&] { record.note("a-plain"); }));
    EXPECT_EQ(lanes.pending(), 3u);
    EXPECT_EQ(lanes.gaps(), 1u);
    ASSERT_EQ(lanes.handOff("b", [&] { record.note("b0"); }), Handed::TAKEN);
    ASSERT_TRUE(eventually([&] { return record.of("b").size() == 1; }));

    gate.open();
    ASSERT_TRUE(lanes.settle(std::chrono::steady_clock::now() + 10s));
    EXPECT_EQ(record.of("a"), (std::vector<std::string>{"a0", "a1", "a2", "a-mend9"}));
    EXPECT_EQ(lanes.gaps(), 1u);
    EXPECT_EQ(lanes.dropped(), 8u);

    ASSERT_EQ(lanes.handOff("a", [&] { record.note("a10"); }), Handed::TAKEN);
    ASSERT_TRUE(lanes.settle(std::chrono::steady_clock::now() + 10s));
    EXPECT_EQ(record.of("a").back(), "a10");

    // A gap while the lane runs the last piece it holds follows that piece;
    // one without a mend is only logged.
    utils::Lanes single(1);
    Gate one;
    ASSERT_TRUE(single.hand("c", [&] {
        one.pass();
        record.note("c0");
    }));
    ASSERT_TRUE(one.waitForOne(10s));
    EXPECT_EQ(single.handOff("c", [&] { record.note("c1"); }), Handed::DROPPED);
    EXPECT_EQ(single.handOff(
                  "c", [&] { record.note("c2"); }, mend("c-mend")),
              Handed::DROPPED);
    one.open();
    ASSERT_TRUE(single.settle(std::chrono::steady_clock::now() + 10s));
    EXPECT_EQ(record.of("c"), (std::vector<std::string>{"c0", "c-mend"}));
    EXPECT_EQ(single.gaps(), 1u);
    EXPECT_EQ(single.pending(), 0u);
}

// The mend that reaches furthest makes up for the gap, whichever drop
// came last: a gap's end (120) dropped before a lower piece (111) is not
// given back only up to 111.
TEST(Lanes, AGapIsMendedByTheDropThatReachesFurthest)
{
    utils::Lanes lanes(1);
    Record record;
    Gate gate;
    using Handed = utils::Lanes::Handed;
    const auto note = [&record](const std::string& name) { return [&record, name] { record.note(name); }; };
    ASSERT_TRUE(lanes.hand("a", [&] {
        gate.pass();
        record.note("a0");
    }));
    ASSERT_TRUE(gate.waitForOne(10s));
    EXPECT_EQ(lanes.handOff("a", note("a119"), note("a-mend119"), 119), Handed::DROPPED);
    EXPECT_EQ(lanes.handOff("a", note("a120"), note("a-mend120"), 120), Handed::DROPPED);
    EXPECT_EQ(lanes.handOff("a", note("a111"), note("a-mend111"), 111), Handed::DROPPED);
    EXPECT_EQ(lanes.handOff("a", note("a-plain")), Handed::DROPPED);
    gate.open();
    ASSERT_TRUE(lanes.settle(std::chrono::steady_clock::now() + 10s));
    EXPECT_EQ(record.of("a"), (std::vector<std::string>{"a0", "a-mend120"}));
}

TEST(Lanes, WorkThatThrowsLeavesItsLaneGoingOn)
{
    utils::Lanes lanes;
    Record record;
    ASSERT_TRUE(lanes.hand("a", [] { throw std::runtime_error("broken"); }));
    ASSERT_TRUE(lanes.hand("a", [&] { record.note("a1"); }));
    ASSERT_TRUE(lanes.settle(std::chrono::steady_clock::now() + 10s));
    EXPECT_EQ(record.of("a"), std::vector<std::string>{"a1"});
}

// The stop takes no more work and waits for what the lanes hold: up to its
// deadline while a lane is held, and to the end once it goes on.
TEST(Lanes, TheStopWaitsForWhatTheLanesHoldWithinItsDeadline)
{
    utils::Lanes lanes;
    Record record;
    Gate gate;
    ASSERT_TRUE(lanes.hand("held", [&] {
        gate.pass();
        record.note("held0");
    }));
    ASSERT_TRUE(lanes.hand("held", [&] { record.note("held1"); }));
    ASSERT_TRUE(gate.waitForOne(10s));

    const auto asked = std::chrono::steady_clock::now();
    EXPECT_FALSE(lanes.stop(asked + 300ms));
    EXPECT_GE(std::chrono::steady_clock::now() - asked, 300ms);
    EXPECT_FALSE(lanes.hand("other", [&] { record.note("other0"); }));
    EXPECT_EQ(lanes.pending(), 2u);

    gate.open();
    EXPECT_TRUE(lanes.stop(std::chrono::steady_clock::now() + 10s));
    EXPECT_EQ(record.of("held"), (std::vector<std::string>{"held0", "held1"}));
    EXPECT_TRUE(record.of("other").empty());

    // Open again, the lanes take work as before.
    lanes.open();
    ASSERT_TRUE(lanes.hand("other", [&] { record.note("other1"); }));
    EXPECT_TRUE(eventually([&] { return record.of("other").size() == 1; }));
    EXPECT_TRUE(lanes.stop(std::chrono::steady_clock::now() + 10s));
}

// While a gap is open, work the lane takes again (it ran some) runs after
// the gap's mend, and later drops join that gap: one gap, one mend, the
// newest drop's.
TEST(Lanes, WorkTakenWhileAGapIsOpenRunsAfterItsMend)
{
    utils::Lanes lanes(2);
    Record record;
    Gate first, second;
    using Handed = utils::Lanes::Handed;
    const auto note = [&record](const std::string& name) { return [&record, name] { record.note(name); }; };
    ASSERT_EQ(lanes.handOff("a",
                            [&] {
                                first.pass();
                                record.note("a0");
                            }),
              Handed::TAKEN);
    ASSERT_TRUE(first.waitForOne(10s));
    ASSERT_EQ(lanes.handOff("a",
                            [&] {
                                second.pass();
                                record.note("a1");
                            }),
              Handed::TAKEN);
    EXPECT_EQ(lanes.handOff("a", note("a2"), note("a-mend2")), Handed::DROPPED);
    // a0 ends: the lane has room for one more, then drops again.
    first.open();
    ASSERT_TRUE(second.waitForOne(10s));
    ASSERT_EQ(lanes.handOff("a", note("a3")), Handed::TAKEN);
    EXPECT_EQ(lanes.handOff("a", note("a4"), note("a-mend4")), Handed::DROPPED);
    EXPECT_EQ(lanes.gaps(), 1u);
    second.open();
    ASSERT_TRUE(lanes.settle(std::chrono::steady_clock::now() + 10s));
    EXPECT_EQ(record.of("a"), (std::vector<std::string>{"a0", "a1", "a-mend4", "a3"}));
    EXPECT_EQ(lanes.dropped(), 2u);
}

// Work that a lane's work hands to another lane while the lanes stop is
// part of what the stop waits for: it runs, where dropped it would be lost
// between the two lanes.
TEST(Lanes, WorkHandedOnFromALaneWhileTheLanesStopRuns)
{
    utils::Lanes lanes;
    Record record;
    Gate gate;
    ASSERT_TRUE(lanes.hand("first", [&] { gate.pass(); }));
    ASSERT_TRUE(gate.waitForOne(10s));
    // Queued behind the held piece when the stop comes.
    ASSERT_TRUE(lanes.hand("first", [&] {
        EXPECT_TRUE(lanes.hand("second", [&] { record.note("second0"); }));
        record.note("first1");
    }));
    std::atomic<bool> stopped{false};
    std::thread stop([&] { stopped = lanes.stop(std::chrono::steady_clock::now() + 10s); });
    ASSERT_TRUE(eventually([&] { return !lanes.hand("probe", [] {}); })) << "the stop did not begin";
    gate.open();
    stop.join();
    EXPECT_TRUE(stopped.load());
    EXPECT_EQ(record.of("first"), std::vector<std::string>{"first1"});
    EXPECT_EQ(record.of("second"), std::vector<std::string>{"second0"});
    EXPECT_EQ(lanes.pending(), 0u);
}

// Work that a lane's own work hands to that lane is part of it: it runs in
// place, where queued it would wait for the work that waits for it, and so
// also while the lanes stop. Handed to another lane, it runs there.
TEST(Lanes, WorkHandedFromItsOwnLaneRunsInPlace)
{
    utils::Lanes lanes(1);
    Record record;
    ASSERT_TRUE(lanes.hand("a", [&] {
        // In place, past the cap too: the lane holds only the outer piece.
        EXPECT_TRUE(lanes.hand("a", [&] { record.note("a-inner"); }));
        record.note("a-outer");
        EXPECT_TRUE(lanes.hand("b", [&] { record.note("b0"); }));
    }));
    ASSERT_TRUE(lanes.settle(std::chrono::steady_clock::now() + 10s));
    EXPECT_EQ(record.of("a"), (std::vector<std::string>{"a-inner", "a-outer"}));
    EXPECT_EQ(record.of("b").size(), 1u);
    EXPECT_EQ(lanes.gaps(), 0u);

    utils::Lanes stopping;
    Gate gate;
    ASSERT_TRUE(stopping.hand("a", [&] {
        gate.pass();
        EXPECT_TRUE(stopping.hand("a", [&] { record.note("a-while-stopping"); }));
    }));
    ASSERT_TRUE(gate.waitForOne(10s));
    std::thread stop([&] { EXPECT_TRUE(stopping.stop(std::chrono::steady_clock::now() + 10s)); });
    ASSERT_TRUE(eventually([&] { return !stopping.hand("probe", [] {}); }));
    gate.open();
    stop.join();
    EXPECT_EQ(record.of("a-while"), std::vector<std::string>{"a-while-stopping"});
}

// Many sources handing in at once from several threads: every piece runs
// once, each source's in its order.
TEST(Lanes, ManySourcesFromSeveralThreadsRunEachPieceOnceInItsOrder)
{
    utils::Lanes lanes;
    Record record;
    std::vector<std::thread> handing;
    for (int t = 0; t < 8; ++t)
        handing.emplace_back([&, t] {
            const std::string source = "s" + std::to_string(t) + ":";
            for (int i = 0; i < 200; ++i)
                lanes.hand(source, [&record, source, i] { record.note(source + std::to_string(i)); });
        });
    for (std::thread& t : handing) t.join();
    lanes.stop();
    for (int t = 0; t < 8; ++t) {
        const std::string source = "s" + std::to_string(t) + ":";
        const std::vector<std::string> done = record.of(source);
        ASSERT_EQ(done.size(), 200u) << source;
        for (int i = 0; i < 200; ++i) EXPECT_EQ(done[i], source + std::to_string(i));
    }
}

}  // namespace
