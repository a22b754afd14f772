// A controller's turn for the writes that take a drive or add to its
// configuration: served in the order the requests came, bounded by each
// request's deadline and by the stop's, keyed by controller as the rest of
// the server keys it, and waited for with the answer slot lent.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <unistd.h>

#include "libsysbase/StopBound.h"
#include "libwebplugins/framework/AnswerSlots.h"
#include "libwebplugins/kit/ControllerOrder.h"

namespace {

using plugins::controllerorder::keyOf;
using plugins::controllerorder::Turn;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

bool waitForWaiting(const std::string& controller, unsigned count)
{
    const auto deadline = Clock::now() + 20s;
    while (Turn::waiting(controller) != count && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
    return Turn::waiting(controller) == count;
}

// Holds a controller's turn on a thread of its own until let go.
class Holder {
public:
    explicit Holder(const std::string& controller)
        : m_thread([this, controller] {
              const Turn turn(controller, Clock::now() + 20s);
              m_holding.set_value(turn.taken());
              m_letGo.get_future().wait();
          })
    {
        m_taken = m_holding.get_future().get();
    }
    ~Holder() { letGo(); }
    void letGo()
    {
        if (!m_thread.joinable()) return;
        m_letGo.set_value();
        m_thread.join();
    }
    bool taken() const { return m_taken; }

private:
    std::promise<bool> m_holding;
    std::promise<void> m_letGo;
    bool m_taken = false;
    std::thread m_thread;
};

TEST(ControllerOrder, ControllersAreKeyedAsTheServerKeysThemWithTheHostAsZero)
{
    const char* G8 = "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/virtualdrives";
    const char* LEGACY = "/1.0/controller/gen7/{controller_id}/virtualdrives";
    char host[256] = {};
    ASSERT_EQ(0, gethostname(host, sizeof host - 1));
    const struct {
        const char* pattern;
        std::map<std::string, std::string> params;
        std::string key;
    } cases[] = {
        {G8, {{"{server_id}", "0"}, {"{controller_id}", "3"}}, "gen8/0/3"},
        {G8, {{"{server_id}", host}, {"{controller_id}", "03"}}, "gen8/0/3"},
        {G8, {{"{server_id}", "peer.example"}, {"{controller_id}", "3"}}, "gen8/peer.example/3"},
        {LEGACY, {{"{controller_id}", "3"}}, "gen7/0/3"},
        // The handler refuses an id that is none; no turn is taken for it.
        {G8, {{"{server_id}", "0"}, {"{controller_id}", "3a"}}, ""},
        {"/1.0/servers/{server_id}/batch", {{"{server_id}", "0"}}, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.key, keyOf(c.pattern, c.params)) << c.pattern;
}

TEST(ControllerOrder, WaitersTakeTheTurnInTheOrderTheyCameAndOneAtATime)
{
    const std::string controller = "gen7/0/fifo";
    Holder first(controller);
    ASSERT_TRUE(first.taken());
    std::mutex guard;
    std::vector<int> order;
    std::atomic<int> inside{0}, most{0};
    std::vector<std::thread> waiting;
    for (int i = 0; i < 4; ++i) {
        waiting.emplace_back([&, i] {
            const Turn turn(controller, Clock::now() + 20s);
            EXPECT_TRUE(turn.taken());
            const int now = ++inside;
            if (now > most) most = now;
            {
                std::lock_guard<std::mutex> hold(guard);
                order.push_back(i);
            }
            std::this_thread::sleep_for(2ms);
            --inside;
        });
        ASSERT_TRUE(waitForWaiting(controller, unsigned(i + 1)));
    }
    first.letGo();
    for (std::thread& t : waiting) t.join();
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), order);
    EXPECT_EQ(1, most.load());
    EXPECT_EQ(0u, Turn::waiting(controller));
}

TEST(ControllerOrder, AWaitPastItsDeadlineEndsWithoutTheTurnAndTheLineGoesOn)
{
    const std::string controller = "gen8/0/deadline";
    Holder first(controller);
    std::future<bool> behind;
    {
        const auto asked = Clock::now();
        const Turn late(controller, asked + 50ms);
        EXPECT_FALSE(late.taken());
        EXPECT_GE(Clock::now(), asked + 50ms);
        EXPECT_EQ(0u, Turn::waiting(controller));
        // One that came after the late one still takes the turn next.
        behind = std::async(std::launch::async, [&] { return Turn(controller, Clock::now() + 20s).taken(); });
        ASSERT_TRUE(waitForWaiting(controller, 1));
    }
    first.letGo();
    EXPECT_TRUE(behind.get());
    // Nothing is left held: the next takes it at once.
    EXPECT_TRUE(Turn(controller, Clock::now()).taken());
}

TEST(ControllerOrder, OtherControllersAndTheHolderItselfAreNotHeld)
{
    const std::string controller = "gen7/0/other";
    Holder first(controller);
    // A deadline already past: only a turn free at once is taken.
    EXPECT_TRUE(Turn("gen7/1/other", Clock::now()).taken());
    EXPECT_TRUE(Turn("gen8/0/other", Clock::now()).taken());
    EXPECT_FALSE(Turn(controller, Clock::now()).taken());

    const std::string mine = "gen8/0/nested";
    const Turn outer(mine, Clock::now());
    ASSERT_TRUE(outer.taken());
    {
        // An in-process write of the same controller inside a handler.
        const Turn inner(mine, Clock::now());
        EXPECT_TRUE(inner.taken());
    }
    // The inner turn gave back nothing: the outer one still holds it.
    auto other = std::async(std::launch::async, [&] { return Turn(mine, Clock::now() + 10ms).taken(); });
    EXPECT_FALSE(other.get());
}

TEST(ControllerOrder, AWaiterLendsItsAnswerSlot)
{
    const std::string controller = "gen7/0/slots";
    launcher::AnswerSlots slots(1);
    Holder first(controller);
    std::thread waiter([&] {
        const launcher::AnswerSlots::Held held(slots);
        const Turn turn(controller, Clock::now() + 20s);
        EXPECT_TRUE(turn.taken());
    });
    ASSERT_TRUE(waitForWaiting(controller, 1));
    {
        // The only slot is the waiter's: this takes it over while it waits.
        const launcher::AnswerSlots::Held mine(slots);
        EXPECT_EQ(1u, slots.inUse());
        EXPECT_EQ(1u, Turn::waiting(controller));
    }
    first.letGo();
    waiter.join();
    EXPECT_EQ(0u, slots.inUse());
}

// The stop begins for the rest of the process: in a child of its own.
TEST(ControllerOrderStop, AWaiterEndsAtTheStopsBoundWithoutTheTurn)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::string controller = "gen8/0/stop";
            Holder first(controller);
            auto waited = std::async(std::launch::async, [&] {
                const Turn turn(controller, Clock::now() + 60s);
                return turn.taken();
            });
            if (!waitForWaiting(controller, 1)) std::_Exit(2);
            const auto begun = Clock::now();
            utils::stopbound::begin(std::chrono::seconds(1));
            const bool taken = waited.get();
            // Within the stop's bound, not the request's own.
            const bool bounded = Clock::now() < begun + 30s;
            first.letGo();
            std::_Exit(!taken && bounded ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
