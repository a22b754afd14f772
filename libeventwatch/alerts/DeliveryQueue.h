#pragma once
// The deliveries of one alert action, run one after another on a thread of
// their own, so that a slow mail server never holds the event consumer (and
// with it the history and the other actions). The queue is bounded: when it
// is full the oldest waiting delivery gives way to the new one, and says so.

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
    // The delivery under way finishes; the waiting ones are dropped.
    void stop();
    std::size_t dropped() const;

private:
    void run();

    const std::string m_name;
    const std::size_t m_capacity;
    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_waiting;
    std::size_t m_dropped = 0;
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace plugins
