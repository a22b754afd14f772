#include "libsysbase/StopBound.h"

#include <algorithm>
#include <atomic>

namespace utils {
namespace stopbound {

namespace {

// 0 until the stop begins.
std::atomic<std::chrono::steady_clock::rep> gDeadline{0};
std::atomic<End> gEnd{nullptr};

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

void endWithControllersWaiting(const std::string& what)
{
    if (const End end = gEnd.load(std::memory_order_acquire)) end(what);
}

}  // namespace stopbound
}  // namespace utils
