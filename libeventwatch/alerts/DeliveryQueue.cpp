#include "libeventwatch/alerts/DeliveryQueue.h"

#include <exception>
#include <utility>

#include "libsysbase/Logger.h"
#include "libsysbase/StopBound.h"

namespace plugins {

DeliveryQueue::DeliveryQueue(std::string name, std::size_t capacity)
    : m_name(std::move(name)), m_capacity(capacity == 0 ? 1 : capacity), m_thread([this] { run(); })
{
}

DeliveryQueue::~DeliveryQueue() { stop(); }

void DeliveryQueue::post(std::function<void()> delivery)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_closed) return;
        if (m_waiting.size() >= m_capacity) {
            m_waiting.pop_front();
            ++m_dropped;
            utils::formatted_log_t(CRITICAL, "DeliveryQueue - the deliveries of %1% fall behind: the oldest waiting "
                                             "one is dropped") %
                m_name;
        }
        m_waiting.push_back(std::move(delivery));
    }
    m_wake.notify_one();
}

void DeliveryQueue::stop() { stop(std::chrono::steady_clock::now()); }

void DeliveryQueue::stop(std::chrono::steady_clock::time_point until)
{
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_closed = true;
        m_idle.wait_until(lock, until, [this] { return m_waiting.empty() && !m_busy; });
        if (!m_waiting.empty())
            utils::formatted_log_t(ERROR, "DeliveryQueue - %1% deliveries of %2% dropped at the stop: they were not "
                                          "sent within its bound") %
                m_waiting.size() % m_name;
        m_dropped += m_waiting.size();
        m_waiting.clear();
        m_stop = true;
    }
    m_wake.notify_one();
    if (!m_thread.joinable() || m_thread.get_id() == std::this_thread::get_id()) return;
    if (utils::stopbound::begun()) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_idle.wait_until(lock, utils::stopbound::joinLimit(), [this] { return !m_busy; })) {
            lock.unlock();
            utils::stopbound::endWithWorkLeft("a delivery of " + m_name +
                                              " still waiting for its server at shutdown; it ends with the program");
        }
    }
    m_thread.join();
}

std::size_t DeliveryQueue::dropped() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_dropped;
}

void DeliveryQueue::run()
{
    for (;;) {
        std::function<void()> delivery;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_busy = false;
            m_idle.notify_all();
            m_wake.wait(lock, [this] { return m_stop || !m_waiting.empty(); });
            if (m_stop) return;
            delivery = std::move(m_waiting.front());
            m_waiting.pop_front();
            m_busy = true;
        }
        try {
            delivery();
        } catch (const std::exception& e) {
            utils::formatted_log_t(CRITICAL, "DeliveryQueue - a delivery of %1% failed: %2%") % m_name % e.what();
        } catch (...) {
            utils::formatted_log_t(CRITICAL, "DeliveryQueue - a delivery of %1% failed") % m_name;
        }
    }
}

}  // namespace plugins
