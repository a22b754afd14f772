#include "libsysbase/StopBound.h"

#include <algorithm>
#include <atomic>

namespace utils {
namespace stopbound {

namespace {

// 0 until the stop begins.
std::atomic<std::chrono::steady_clock::rep> gDeadline{0};
std::atomic<End> gEnd{nullptr};
std::mutex gFailureLock;
std::string gFailure;  // under gFailureLock; empty while nothing failed

}  // namespace

void begin(std::chrono::seconds limit)
{
    const auto at = std::chrono::steady_clock::now() + limit;
    gDeadline.store(std::max<std::chrono::steady_clock::rep>(at.time_since_epoch().count(), 1),
                    std::memory_order_release);
}

bool begun() { return gDeadline.load(std::memory_order_acquire) != 0; }

std::chrono::steady_clock::time_point deadline()
{
    return std::chrono::steady_clock::time_point(
        std::chrono::steady_clock::duration(gDeadline.load(std::memory_order_acquire)));
}

void setEnd(End end) { gEnd.store(end, std::memory_order_release); }

void endWithControllersWaiting(const std::string& what, bool failed)
{
    const End end = gEnd.load(std::memory_order_acquire);
    if (end == nullptr) return;
    std::string failure;
    {
        std::lock_guard<std::mutex> hold(gFailureLock);
        failure = gFailure;
    }
    if (failure.empty())
        end(what, failed);
    else
        end(what + " (after " + failure + ")", true);
}

void failing(const std::string& why)
{
    std::lock_guard<std::mutex> hold(gFailureLock);
    if (gFailure.empty()) gFailure = why.empty() ? std::string("a failure") : why;
}

BoundedThread::BoundedThread(std::function<void()> body) : m_ended(std::make_shared<Ended>())
{
    m_thread = std::thread([ended = m_ended, body = std::move(body)] {
        // Told on the way out, however the body leaves.
        struct Tell {
            Ended& ended;
            ~Tell()
            {
                std::lock_guard<std::mutex> hold(ended.lock);
                ended.ended = true;
                ended.told.notify_all();
            }
        } tell{*ended};
        body();
    });
}

void BoundedThread::join(const std::string& what)
{
    if (!m_thread.joinable()) return;
    if (begun()) {
        std::unique_lock<std::mutex> hold(m_ended->lock);
        if (!m_ended->told.wait_until(hold, deadline(), [this] { return m_ended->ended; })) {
            hold.unlock();
            endWithControllersWaiting(what);
        }
    }
    m_thread.join();
}

}  // namespace stopbound
}  // namespace utils
