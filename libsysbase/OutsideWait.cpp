#include "libsysbase/OutsideWait.h"

#include <atomic>

namespace {

thread_local int tDepth = 0;
// Locks this thread holds that others wait for, and whether it still owes
// itself the place it lent out (taken back once it holds none of them).
thread_local int tLocks = 0;
thread_local bool tOwed = false;
std::atomic<utils::OutsideWait::Step> gLend{nullptr};
std::atomic<utils::OutsideWait::Step> gTakeBack{nullptr};
std::atomic<utils::OutsideWait::Reclaim> gReclaim{nullptr};
std::atomic<int> gWaiting{0};

}  // namespace

namespace utils {

OutsideWait::OutsideWait()
{
    if (tDepth++ != 0) return;
    gWaiting.fetch_add(1, std::memory_order_relaxed);
    if (const Step lend = gLend.load(std::memory_order_acquire)) lend();
}

OutsideWait::~OutsideWait()
{
    if (--tDepth != 0) return;
    gWaiting.fetch_sub(1, std::memory_order_relaxed);
    if (tLocks > 0) {
        // The place comes back only if nobody took it over: waiting in
        // line here would make those who wait for this thread's lock, and
        // lend their places for it, wait on the line as well.
        const Reclaim reclaim = gReclaim.load(std::memory_order_acquire);
        if (reclaim != nullptr && !reclaim()) tOwed = true;
        return;
    }
    tOwed = false;
    if (const Step takeBack = gTakeBack.load(std::memory_order_acquire)) takeBack();
}

void OutsideWait::setSteps(Step lend, Step takeBack, Reclaim reclaim)
{
    gReclaim.store(reclaim, std::memory_order_release);
    gTakeBack.store(takeBack, std::memory_order_release);
    gLend.store(lend, std::memory_order_release);
}

void OutsideWait::lockTaken() { ++tLocks; }

void OutsideWait::lockGiven()
{
    if (--tLocks != 0 || !tOwed || tDepth != 0) return;
    tOwed = false;
    if (const Step takeBack = gTakeBack.load(std::memory_order_acquire)) takeBack();
}

int OutsideWait::waitingNow() { return gWaiting.load(std::memory_order_relaxed); }

}  // namespace utils
