#include "libsysbase/StopBound.h"

#include <atomic>

namespace utils {
namespace stopbound {

namespace {

std::atomic<bool> gBegun{false};
std::atomic<std::chrono::steady_clock::rep> gDeadline{0};
std::atomic<End> gEnd{nullptr};

}  // namespace

void begin(std::chrono::seconds limit)
{
    const auto at = std::chrono::steady_clock::now() + limit;
    gDeadline.store(at.time_since_epoch().count(), std::memory_order_release);
    gBegun.store(true, std::memory_order_release);
}

bool begun() { return gBegun.load(std::memory_order_acquire); }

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
