// The queue an alert action's mails wait in: deliveries run in order on the
// queue's own thread, a posting never waits for one under way, a full queue
// gives up its oldest waiting delivery, a failing delivery does not end the
// queue, and a stop sends what waits until its time is up, then drops the
// rest.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "libeventwatch/alerts/DeliveryQueue.h"

namespace {

using plugins::DeliveryQueue;

// A delivery that waits until the test lets it go.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false, entered = false;
    void pass()
    {
        std::unique_lock<std::mutex> lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [this] { return open; });
    }
    void waitEntered()
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(10), [this] { return entered; });
    }
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
};

TEST(DeliveryQueue, DeliveriesRunInOrderAndAFullQueueDropsItsOldestWaitingOne)
{
    Gate gate;
    std::mutex mutex;
    std::vector<int> ran;
    std::atomic<int> done{0};
    {
        DeliveryQueue queue("email", 3);
        queue.post([&] { gate.pass(); });
        gate.waitEntered();
        // Posted while the first one blocks: none of these waits.
        const auto before = std::chrono::steady_clock::now();
        for (int i = 1; i <= 5; ++i)
            queue.post([&, i] {
                std::lock_guard<std::mutex> lock(mutex);
                ran.push_back(i);
                ++done;
            });
        queue.post([] { throw std::runtime_error("the server went away"); });
        queue.post([&] {
            std::lock_guard<std::mutex> lock(mutex);
            ran.push_back(7);
            ++done;
        });
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
        EXPECT_EQ(4u, queue.dropped());
        gate.release();
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (done < 2 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ((std::vector<int>{5, 7}), ran);
}

TEST(DeliveryQueue, AStopWaitsForTheDeliveryUnderWayAndDropsTheWaitingOnes)
{
    Gate gate;
    std::atomic<bool> later{false};
    DeliveryQueue queue("email", 8);
    queue.post([&] { gate.pass(); });
    gate.waitEntered();
    queue.post([&] { later = true; });
    // Let go once the stop has dropped what waits, so that the stop finds
    // the first delivery under way however late this thread runs.
    std::thread releaser([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (queue.dropped() == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        gate.release();
    });
    queue.stop();
    releaser.join();
    EXPECT_FALSE(later);
    EXPECT_EQ(1u, queue.dropped());
    queue.post([&] { later = true; });
    EXPECT_FALSE(later);
}

// Mails queued at the stop go out while its time lasts; those still
// waiting when it is up are dropped.
TEST(DeliveryQueue, AStopWithTimeLeftSendsWhatWaitsAndDropsOnlyWhatIsLeftThen)
{
    Gate gate;
    std::vector<int> ran;
    std::mutex ranLock;
    DeliveryQueue queue("email", 8);
    queue.post([&] { gate.pass(); });
    gate.waitEntered();
    for (int i = 0; i < 3; ++i)
        queue.post([&, i] {
            std::lock_guard<std::mutex> hold(ranLock);
            ran.push_back(i);
        });
    gate.release();
    queue.stop(std::chrono::steady_clock::now() + std::chrono::seconds(20));
    EXPECT_EQ((std::vector<int>{0, 1, 2}), ran);
    EXPECT_EQ(0u, queue.dropped());

    Gate held;
    DeliveryQueue slow("email", 8);
    slow.post([&] { held.pass(); });
    held.waitEntered();
    std::atomic<bool> later{false};
    slow.post([&] { later = true; });
    // The delivery under way ends only once the stop's time is up and it
    // has dropped what waits: however late this thread runs, the stop
    // finds its delivery still under way at its deadline.
    std::thread releaser([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (slow.dropped() == 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        held.release();
    });
    slow.stop(std::chrono::steady_clock::now() + std::chrono::milliseconds(100));
    releaser.join();
    EXPECT_FALSE(later);
    EXPECT_EQ(1u, slow.dropped());
}

}  // namespace
