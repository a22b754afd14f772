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

// Scopes of drained work on this thread, and whether its outermost
// OutsideWait is counted among the drained waits.
thread_local int tDrainedDepth = 0;
thread_local bool tDrainedWait = false;
std::atomic<int> gDrainedUnits{0};
std::atomic<int> gDrainedChanges{0};
std::atomic<int> gDrainedThreads{0};
std::atomic<int> gDrainedWaiting{0};
std::atomic<unsigned long long> gDrainedWaitsEnded{0};

}  // namespace

namespace utils {

OutsideWait::OutsideWait()
{
    if (tDepth++ != 0) return;
    if (tDrainedDepth > 0) {
        tDrainedWait = true;
        gDrainedWaiting.fetch_add(1);
    }
    if (const Step lend = gLend.load(std::memory_order_acquire)) lend();
}

OutsideWait::~OutsideWait()
{
    if (--tDepth != 0) return;
    if (tDrainedWait) {
        tDrainedWait = false;
        gDrainedWaitsEnded.fetch_add(1);
        gDrainedWaiting.fetch_sub(1);
    }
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

DrainedWork::DrainedWork(Kind kind) : m_kind(kind)
{
    if (m_kind != SHARE) gDrainedUnits.fetch_add(1);
    if (m_kind == CHANGE) gDrainedChanges.fetch_add(1);
    if (tDrainedDepth++ == 0) gDrainedThreads.fetch_add(1);
}

DrainedWork::~DrainedWork()
{
    if (--tDrainedDepth == 0) gDrainedThreads.fetch_sub(1);
    if (m_kind == CHANGE) gDrainedChanges.fetch_sub(1);
    if (m_kind != SHARE) gDrainedUnits.fetch_sub(1);
}

bool DrainedWork::here() { return tDrainedDepth > 0; }

DrainedWork::Count DrainedWork::now()
{
    Count count;
    count.waitsEnded = gDrainedWaitsEnded.load();
    count.waiting = gDrainedWaiting.load();
    count.threads = gDrainedThreads.load();
    count.changes = gDrainedChanges.load();
    count.units = gDrainedUnits.load();
    return count;
}

bool DrainedWork::onlyWaiting(const Count& before, const Count& after, unsigned outstanding)
{
    const auto waits = [outstanding](const Count& c) {
        return c.units >= 0 && unsigned(c.units) >= outstanding && c.threads > 0 && c.waiting >= c.threads;
    };
    return outstanding != 0 && waits(before) && waits(after) && before.waitsEnded == after.waitsEnded;
}

}  // namespace utils
