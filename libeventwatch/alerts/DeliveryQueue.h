#pragma once
// The deliveries of one alert action, run one after another on a thread of
// their own, so that a slow mail server never holds the event consumer (and
// with it the history and the other actions). The queue is bounded: when it
// is full the oldest waiting delivery gives way to the new one, and says so.
// At the stop what it holds still goes out, until the stop's deadline.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace plugins {

class DeliveryQueue {
public:
    DeliveryQueue(std::string name, std::size_t capacity);
    // Stops as stop() does.
    ~DeliveryQueue();
    DeliveryQueue(const DeliveryQueue&) = delete;
    DeliveryQueue& operator=(const DeliveryQueue&) = delete;

    // Never waits for a delivery.
    void post(std::function<void()> delivery);
    // Takes no more deliveries, runs those waiting until `until`, and drops
    // what is left then, saying how many. A delivery still under way at the
    // stop's deadline (a mail server that does not answer) ends with the
    // program, as the stop's end past its deadline does.
    void stop(std::chrono::steady_clock::time_point until);
    // The same with nothing more sent: the delivery under way finishes.
    void stop();
    std::size_t dropped() const;

private:
    void run();

    const std::string m_name;
    const std::size_t m_capacity;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;  // told when a delivery ends
    std::deque<std::function<void()>> m_waiting;
    std::size_t m_dropped = 0;
    bool m_closed = false;  // takes no more deliveries
    bool m_stop = false;    // runs no more deliveries
    bool m_busy = false;    // a delivery is under way
    std::thread m_thread;
};

}  // namespace plugins
