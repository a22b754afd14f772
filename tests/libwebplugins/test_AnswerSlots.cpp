#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "libsysbase/OutsideWait.h"
#include "libwebplugins/framework/AnswerSlots.h"

namespace {

using launcher::AnswerSlots;
using namespace std::chrono_literals;

// Waits (bounded) until the slots have this many waiting.
bool waitForWaiting(const AnswerSlots& slots, unsigned int count)
{
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (slots.waiting() != count && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    return slots.waiting() == count;
}

TEST(AnswerSlots, RequestsBeyondTheBoundWaitAndAreServedInTheOrderTheyCame)
{
    AnswerSlots slots(2);
    std::vector<int> order;
    std::mutex guard;
    std::atomic<unsigned int> most{0};
    std::vector<std::thread> waiting;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> holding;
    std::thread blocker([&] {
        AnswerSlots::Held held(slots);
        holding.set_value();
        released.wait();
    });
    holding.get_future().wait();
    {
        AnswerSlots::Held mine(slots);
        EXPECT_EQ(2u, slots.inUse());
        for (int i = 0; i < 4; ++i) {
            waiting.emplace_back([&, i] {
                AnswerSlots::Held held(slots);
                std::lock_guard<std::mutex> hold(guard);
                order.push_back(i);
                unsigned int now = slots.inUse();
                if (now > most) most = now;
            });
            EXPECT_TRUE(waitForWaiting(slots, static_cast<unsigned int>(i + 1)));
        }
        std::lock_guard<std::mutex> hold(guard);
        EXPECT_TRUE(order.empty());
    }
    // The blocker keeps its slot, so the waiters pass through the one slot
    // freed, one at a time: the order they note is the order let in.
    for (std::thread& t : waiting) t.join();
    release.set_value();
    blocker.join();
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), order);
    EXPECT_LE(most.load(), 2u);
    EXPECT_EQ(0u, slots.inUse());
    EXPECT_EQ(0u, slots.waiting());
}

// Many requests taking and giving back slots at once: every one gets
// through (a slot handed over and lost would leave its waiter there for
// good), never more than the bound hold one, and all are back at the end.
TEST(AnswerSlots, ManyRequestsAtOncePassThroughTheBoundWithoutLosingASlot)
{
    AnswerSlots slots(3);
    std::atomic<unsigned int> inside{0};
    std::atomic<unsigned int> most{0};
    std::atomic<unsigned int> served{0};
    std::vector<std::future<void>> requests;
    for (int t = 0; t < 32; ++t)
        requests.push_back(std::async(std::launch::async, [&] {
            for (int i = 0; i < 200; ++i) {
                AnswerSlots::Held held(slots);
                const unsigned int now = ++inside;
                unsigned int seen = most;
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                if (i % 16 == 0) std::this_thread::yield();
                --inside;
                ++served;
            }
        }));
    for (std::future<void>& request : requests) ASSERT_EQ(std::future_status::ready, request.wait_for(60s));
    EXPECT_EQ(32u * 200u, served.load());
    EXPECT_LE(most.load(), 3u);
    EXPECT_EQ(0u, slots.inUse());
    EXPECT_EQ(0u, slots.waiting());
}

// What a handler runs on its own thread runs inside its slot, and a
// request that goes to wait lets the next one in, giving its slot back
// once only.
TEST(AnswerSlots, AThreadHoldsOneSlotAtMostAndAWaitGivesItUpForGood)
{
    AnswerSlots slots(1);
    std::future<void> run = std::async(std::launch::async, [&] {
        AnswerSlots::Held outer(slots);
        {
            AnswerSlots::Held inner(slots);
            EXPECT_EQ(1u, slots.inUse());
        }
        EXPECT_EQ(1u, slots.inUse());
        std::thread next([&] { AnswerSlots::Held held(slots); });
        ASSERT_TRUE(waitForWaiting(slots, 1));
        AnswerSlots::giveUpForWait();
        next.join();
        AnswerSlots::giveUpForWait();
    });
    ASSERT_EQ(std::future_status::ready, run.wait_for(30s));
    run.get();
    EXPECT_EQ(0u, slots.inUse());
    AnswerSlots::giveUpForWait();
    EXPECT_GE(AnswerSlots::defaultCount(), 4u);
}

}  // namespace

namespace {

// A request that comes while another waits: it takes a slot, and holds it
// until it is let go.
class LaterRequest {
public:
    explicit LaterRequest(AnswerSlots& slots)
        : m_thread([this, &slots] {
              AnswerSlots::Held held(slots);
              m_holds.set_value();
              m_goes.wait();
          })
    {
    }
    bool holdsWithin(std::chrono::seconds limit) { return m_holding.wait_for(limit) == std::future_status::ready; }
    void leave()
    {
        m_letGo.set_value();
        m_thread.join();
    }

private:
    std::promise<void> m_holds;
    std::future<void> m_holding = m_holds.get_future();
    std::promise<void> m_letGo;
    std::shared_future<void> m_goes = m_letGo.get_future().share();
    std::thread m_thread;
};

// A request that waits for its controller lends its slot for the wait: a
// request that came later builds its answer meanwhile, and the waiting one
// takes a slot again, in line, before it goes on; a wait nested in a wait
// lends nothing more.
TEST(AnswerSlots, ARequestWaitingOutsideItsOwnWorkLendsItsSlotAndTakesOneBack)
{
    AnswerSlots slots(1);
    std::promise<void> waiting, answered;
    std::thread waiter([&] {
        AnswerSlots::Held held(slots);
        {
            const utils::OutsideWait outer;
            {
                const utils::OutsideWait inner;
                waiting.set_value();
                answered.get_future().wait();
            }
        }
        // Back in a slot, which the later request had to give up first.
        EXPECT_EQ(1u, slots.inUse());
    });
    waiting.get_future().wait();
    LaterRequest later(slots);
    EXPECT_TRUE(later.holdsWithin(20s)) << "the slot was not lent";
    answered.set_value();
    EXPECT_TRUE(waitForWaiting(slots, 1));
    later.leave();
    waiter.join();
    EXPECT_EQ(0u, slots.inUse());
    EXPECT_EQ(0u, slots.waiting());
}

}  // namespace

namespace {

// A thread that holds a lock others wait for (a controller's gate) when its
// wait ends does not wait in line for the slot another request took over:
// it goes on without one, and takes one in line only once it lets the lock
// go.
TEST(AnswerSlots, AThreadHoldingALockOthersWaitForNeverWaitsInLineForItsSlot)
{
    AnswerSlots slots(1);
    std::promise<void> waiting, answered, pastTheWait, lockGoes;
    std::thread holder([&] {
        AnswerSlots::Held held(slots);
        {
            const utils::OutsideWait wait;
            waiting.set_value();
            answered.get_future().wait();
            utils::OutsideWait::lockTaken();
        }
        pastTheWait.set_value();
        lockGoes.get_future().wait();
        utils::OutsideWait::lockGiven();
        EXPECT_EQ(1u, slots.inUse());
    });
    waiting.get_future().wait();
    LaterRequest later(slots);
    ASSERT_TRUE(later.holdsWithin(20s)) << "the slot was not lent";
    answered.set_value();
    EXPECT_EQ(std::future_status::ready, pastTheWait.get_future().wait_for(20s))
        << "the lock's holder waited in line for a slot";
    EXPECT_EQ(0u, slots.waiting());
    lockGoes.set_value();
    EXPECT_TRUE(waitForWaiting(slots, 1));
    later.leave();
    holder.join();
    EXPECT_EQ(0u, slots.inUse());
    EXPECT_EQ(0u, slots.waiting());
}

}  // namespace

namespace {

// Answers sent outside their slots hold at most the bound between them: one
// that would pass it is sent inside its slot, the first such one since an
// answer last fitted is told, and bytes given back make room again.
TEST(AnswerSlots, AnswersSentOutsideTheirSlotsHoldNoMoreThanTheBound)
{
    AnswerSlots slots(2, 100);
    {
        const AnswerSlots::Unsent first(slots, 40);
        std::optional<AnswerSlots::Unsent> second(std::in_place, slots, 60);
        EXPECT_TRUE(first.outside());
        EXPECT_TRUE(second->outside());
        EXPECT_EQ(100u, slots.unsentBytes());
        const AnswerSlots::Unsent past(slots, 1);
        const AnswerSlots::Unsent pastAgain(slots, 1);
        EXPECT_FALSE(past.outside());
        EXPECT_TRUE(past.firstPastTheBound());
        EXPECT_FALSE(pastAgain.outside());
        EXPECT_FALSE(pastAgain.firstPastTheBound());
        second.reset();
        const AnswerSlots::Unsent fits(slots, 60);
        EXPECT_TRUE(fits.outside());
        const AnswerSlots::Unsent pastOnceMore(slots, 1);
        EXPECT_TRUE(pastOnceMore.firstPastTheBound()) << "a fitting answer between did not end the spell";
    }
    EXPECT_EQ(0u, slots.unsentBytes());
    const struct {
        std::size_t bound, bytes;
    } inside[] = {{100, 101}, {0, 1}};
    for (const auto& c : inside) {
        AnswerSlots bounded(1, c.bound);
        const AnswerSlots::Unsent unsent(bounded, c.bytes);
        EXPECT_FALSE(unsent.outside()) << c.bytes << " bytes within " << c.bound;
        // With a bound of 0 every answer goes inside its slot, as asked:
        // that is told of none of them.
        EXPECT_EQ(c.bound > 0, unsent.firstPastTheBound()) << c.bytes << " bytes within " << c.bound;
        EXPECT_EQ(0u, bounded.unsentBytes());
    }
}

// Answers counted and given back at once on many threads never pass the
// bound together, and leave nothing counted.
TEST(AnswerSlots, AnswersCountedOnManyThreadsAtOnceStayWithinTheBound)
{
    AnswerSlots slots(4, 1000);
    std::atomic<std::size_t> most{0};
    std::vector<std::future<void>> senders;
    for (int t = 0; t < 16; ++t)
        senders.push_back(std::async(std::launch::async, [&, t] {
            for (int i = 0; i < 2000; ++i) {
                const AnswerSlots::Unsent unsent(slots, 100 + 37 * ((t + i) % 7));
                const std::size_t now = slots.unsentBytes();
                std::size_t seen = most;
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
            }
        }));
    for (std::future<void>& sender : senders) ASSERT_EQ(std::future_status::ready, sender.wait_for(60s));
    EXPECT_LE(most.load(), 1000u);
    EXPECT_EQ(0u, slots.unsentBytes());
}

}  // namespace
