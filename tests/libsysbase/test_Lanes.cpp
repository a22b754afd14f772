// Lanes: each source's work in its order, a held source's work holding up
// only its own lane, hand-offs that wait while their lane keeps up, work a
// lane hands itself run in place, and a stop that waits for what the lanes
// hold within its deadline.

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

bool eventually(const std::function<bool()>& test)
{
    for (const auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;) {
        if (test()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return test();
}

TEST(Lanes, WorkThatRunsAtOnceIsDoneWhenItsHandOffReturnsInItsOrder)
{
    utils::Lanes lanes(2s);
    Record record;
    for (int i = 0; i < 50; ++i) {
        const std::string source = i % 2 == 0 ? "a" : "b";
        ASSERT_TRUE(lanes.hand(source, [&record, source, i] { record.note(source + std::to_string(i)); }));
        // Done before the hand-off returned.
        EXPECT_EQ(record.of(source).back(), source + std::to_string(i));
    }
    EXPECT_EQ(record.of("a").size(), 25u);
    EXPECT_EQ(lanes.pending(), 0u);
}

// A held source: its first hand-off waits the keep-up time, the next return
// at once; the other source's work is done at each hand-off all along; the
// held source's work runs in its order once it goes on.
TEST(Lanes, AHeldSourcesWorkHoldsUpOnlyItsOwnLane)
{
    utils::Lanes lanes(1s);
    Record record;
    Gate gate;
    auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(lanes.hand("held", [&] {
        gate.pass();
        record.note("held0");
    }));
    EXPECT_GE(std::chrono::steady_clock::now() - asked, 1s);
    ASSERT_TRUE(gate.waitForOne(10s));
    for (int i = 1; i <= 5; ++i) {
        asked = std::chrono::steady_clock::now();
        ASSERT_TRUE(lanes.hand("held", [&record, i] { record.note("held" + std::to_string(i)); }));
        EXPECT_LT(std::chrono::steady_clock::now() - asked, 150ms) << "a hand-off waited for a lane that is behind";
        ASSERT_TRUE(lanes.hand("other", [&record, i] { record.note("other" + std::to_string(i)); }));
        EXPECT_EQ(record.of("other").size(), std::size_t(i)) << "the other source waited for the held one";
    }
    EXPECT_TRUE(record.of("held").empty());
    EXPECT_EQ(lanes.pending(), 6u);

    gate.open();
    ASSERT_TRUE(eventually([&] { return lanes.pending() == 0; }));
    EXPECT_EQ(record.of("held"), (std::vector<std::string>{"held0", "held1", "held2", "held3", "held4", "held5"}));
    // Caught up: hand-offs wait for their work again.
    ASSERT_TRUE(lanes.hand("held", [&] { record.note("held6"); }));
    EXPECT_EQ(record.of("held").back(), "held6");
}

TEST(Lanes, WorkThatThrowsLeavesItsLaneGoingOn)
{
    utils::Lanes lanes(2s);
    Record record;
    ASSERT_TRUE(lanes.hand("a", [] { throw std::runtime_error("broken"); }));
    ASSERT_TRUE(lanes.hand("a", [&] { record.note("a1"); }));
    EXPECT_EQ(record.of("a"), std::vector<std::string>{"a1"});
}

// The stop takes no more work and waits for what the lanes hold: up to its
// deadline while a lane is held, and to the end once it goes on.
TEST(Lanes, TheStopWaitsForWhatTheLanesHoldWithinItsDeadline)
{
    utils::Lanes lanes(0ms);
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

// Work that a lane's own work hands to that lane is part of it: it runs in
// place, where queued it would wait for the work that waits for it, and so
// also while the lanes stop. Handed to another lane, it runs there.
TEST(Lanes, WorkHandedFromItsOwnLaneRunsInPlace)
{
    utils::Lanes lanes(2s);
    Record record;
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(lanes.hand("a", [&] {
        EXPECT_TRUE(lanes.hand("a", [&] { record.note("a-inner"); }));
        record.note("a-outer");
        EXPECT_TRUE(lanes.hand("b", [&] { record.note("b0"); }));
        EXPECT_EQ(record.of("b").size(), 1u);
    }));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s) << "the inner hand-off waited for its own lane";
    EXPECT_EQ(record.of("a"), (std::vector<std::string>{"a-inner", "a-outer"}));

    utils::Lanes stopping(0ms);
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
    utils::Lanes lanes(0ms);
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
