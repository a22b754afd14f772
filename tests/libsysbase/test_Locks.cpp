/*
 * Checks scoped locks on a mutex and on a shared mutex, and a condition waited on through such a
 * lock. The second argument of a lock's constructor chooses between trying once (true) and
 * blocking (false). Whether a mutex is free is asked from another thread, because the thread that
 * holds it may lock it again and would learn nothing by trying. Where a test needs a mutex taken
 * elsewhere, Holder keeps it on a thread of its own. Waits that expect a notification loop on a
 * flag guarded by the mutex, so a spurious wake-up only leads to another wait.
 */
#include "libsysbase/Locks.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "libsysbase/AppException.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs fn on another thread and returns its result, so a test can ask
// "could someone else take this mutex right now?".
template <typename F>
bool fromOtherThread(F fn)
{
    // A plain bool is enough: the join orders the other thread's write before the read below.
    bool result = false;
    std::thread t([&] { result = fn(); });
    t.join();
    return result;
}

bool otherThreadCanLock(utils::Mutex& m)
{
    // The temporary lock lasts until the end of the expression, so a mutex it did get is free
    // again before the answer comes back.
    return fromOtherThread([&] { return utils::Lock(&m, true).is_locked(); });
}

// Holds a mutex on a thread of its own until told to let go.
class Holder {
public:
    // Returns only once the mutex is held, so a try that follows is sure to find it taken. The
    // caller must not hold the mutex itself, or the constructor would wait for ever.
    explicit Holder(utils::Mutex& m)
        : m_thread([this, &m] {
              utils::Lock lock(&m, false);
              m_held = true;
              while (!m_release) std::this_thread::yield();
          })
    {
        while (!m_held) std::this_thread::yield();
    }
    ~Holder()
    {
        // Must come before the join, as the thread leaves its loop, and so frees the mutex, only
        // on this flag.
        m_release = true;
        m_thread.join();
    }

private:
    std::atomic<bool> m_held{false};
    std::atomic<bool> m_release{false};
    // Declared last so that both flags are initialised before the thread that uses them starts.
    std::thread m_thread;
};

TEST(Lock, BlockingLockHoldsTheMutexUntilDestroyed)
{
    utils::Mutex m;
    {
        utils::Lock lock(&m, false);
        EXPECT_TRUE(lock.is_locked());
        ASSERT_NE(lock.getLock(), nullptr);
        EXPECT_TRUE(lock.getLock()->owns_lock());
        EXPECT_FALSE(otherThreadCanLock(m));
    }
    EXPECT_TRUE(otherThreadCanLock(m));
}

TEST(Lock, SameThreadMayLockTwiceAndTheMutexIsFreeOnlyAfterBoth)
{
    utils::Mutex m;
    // Held through a pointer so that the test can choose when to release it, after the two inner
    // locks are gone.
    auto outer = std::make_unique<utils::Lock>(&m, false);
    {
        utils::Lock inner(&m, false);
        utils::Lock innerTry(&m, true);
        EXPECT_TRUE(inner.is_locked());
        EXPECT_TRUE(innerTry.is_locked());
    }
    EXPECT_FALSE(otherThreadCanLock(m));
    outer.reset();
    EXPECT_TRUE(otherThreadCanLock(m));
}

TEST(Lock, TryLockOnAMutexHeldElsewhereHoldsNothingAndReleasesNothing)
{
    utils::Mutex m;
    // Declared after the mutex and so destroyed before it: the holding thread has ended by the
    // time the mutex goes.
    Holder holder(m);
    {
        utils::Lock attempt(&m, true);
        EXPECT_FALSE(attempt.is_locked());
    }
    // The failed attempt's destructor must not have freed the holder's mutex.
    utils::Lock again(&m, true);
    EXPECT_FALSE(again.is_locked());
}

TEST(Lock, NullMutexGivesALockThatHoldsNothing)
{
    for (bool tryOnly : {false, true}) {
        utils::Lock lock(nullptr, tryOnly);
        EXPECT_FALSE(lock.is_locked());
        EXPECT_EQ(lock.getLock(), nullptr);
    }
}

TEST(Condition, TimedWaitBelowOneSecondReturnsFalseAtOnceKeepingTheMutex)
{
    utils::Mutex m;
    utils::Condition c;
    utils::Lock lock(&m, false);
    for (int seconds : {0, -1, -30}) {
        const auto start = Clock::now();
        EXPECT_FALSE(c.timed_wait(&lock, seconds)) << seconds;
        EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(100)) << seconds;
        // The lock object is asked first, then the mutex itself from another thread, since the two
        // could disagree if the wait had let go of the mutex.
        EXPECT_TRUE(lock.getLock()->owns_lock()) << seconds;
        EXPECT_FALSE(otherThreadCanLock(m)) << seconds;
    }
}

TEST(Condition, TimedWaitNotifiedBeforeTheDeadlineReturnsTrueWithTheMutexHeld)
{
    utils::Mutex m;
    utils::Condition c;
    bool signalled = false;
    utils::Lock lock(&m, false);
    // The notifier can take the mutex only once the waiter has released it
    // inside the wait, so the notification cannot be lost.
    std::thread notifier([&] {
        utils::Lock l(&m, false);
        signalled = true;
        c.notifyOne();
    });
    const auto start = Clock::now();
    bool woken = false;
    while (!signalled) woken = c.timed_wait(&lock, 5);
    EXPECT_TRUE(woken);
    // The bound lies below the 5 seconds of a single wait, so a wait that ran to its deadline
    // would not pass.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(4));
    EXPECT_TRUE(lock.getLock()->owns_lock());
    // Joining with the mutex held does not hang: the flag could be seen set only after the
    // notifier had released the mutex.
    notifier.join();
}

TEST(Condition, TimedWaitWithoutNotificationReturnsFalseAfterTheGivenSeconds)
{
    utils::Mutex m;
    utils::Condition c;
    utils::Lock lock(&m, false);
    const auto start = Clock::now();
    bool woken = true;
    // A spurious wake-up returns true early; wait again for what is left.
    while (woken && Clock::now() - start < std::chrono::milliseconds(900)) woken = c.timed_wait(&lock, 1);
    const auto elapsed = Clock::now() - start;
    EXPECT_FALSE(woken);
    EXPECT_GE(elapsed, std::chrono::milliseconds(900));
    // Leaves room for a second wait: a spurious wake-up after 0.8 seconds starts another full
    // second, 1.8 in all.
    EXPECT_LT(elapsed, std::chrono::seconds(3));
    EXPECT_TRUE(lock.getLock()->owns_lock());
}

// The wait of any length: none at all for a wait that is not positive, a
// fraction of a second waited out, and a notification that ends it.
TEST(Condition, TimedWaitForWaitsBelowASecondAndIsEndedByANotification)
{
    utils::Mutex m;
    utils::Condition c;
    utils::Lock lock(&m, false);
    for (long long wait : {0LL, -5LL}) EXPECT_FALSE(c.timed_wait_for(&lock, std::chrono::microseconds(wait))) << wait;

    // A spurious wake-up returns true early; wait again for what is left.
    const auto start = Clock::now();
    // The end is fixed once and each turn waits only for what remains: woken at 60 ms, it waits
    // another 90. Once nothing remains, the wait returns false and the loop ends.
    const auto end = start + std::chrono::milliseconds(150);
    while (c.timed_wait_for(&lock, std::chrono::duration_cast<std::chrono::microseconds>(end - Clock::now()))) {
    }
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(150));
    EXPECT_TRUE(lock.getLock()->owns_lock());

    bool signalled = false;
    std::thread notifier([&] {
        utils::Lock l(&m, false);
        signalled = true;
        c.notifyOne();
    });
    bool woken = false;
    while (!signalled) woken = c.timed_wait_for(&lock, std::chrono::seconds(60));
    EXPECT_TRUE(woken);
    notifier.join();
    EXPECT_THROW(c.timed_wait_for(nullptr, std::chrono::milliseconds(1)), utils::AppException);
}

TEST(Condition, NotifyAllWakesEveryWaiter)
{
    utils::Mutex m;
    utils::Condition c;
    bool go = false;
    int waiting = 0;
    std::atomic<int> done{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.emplace_back([&] {
            utils::Lock l(&m, false);
            // Counted under the mutex, which the waiter gives up only inside the wait. When the
            // main thread holds the mutex and reads 3, all three are therefore waiting and the
            // notification reaches each of them.
            ++waiting;
            while (!go) c.wait(&l);
            ++done;
        });
    }
    for (;;) {
        // Taken anew on each turn and released at its end, so that waiters not yet counted can get
        // in.
        utils::Lock l(&m, false);
        if (waiting == 3) {
            go = true;
            c.notifyAll();
            break;
        }
    }
    for (auto& t : waiters) t.join();
    EXPECT_EQ(done, 3);
}

TEST(Condition, WaitingWithALockThatHoldsNothingIsRefused)
{
    utils::Condition c;
    utils::Lock empty(nullptr, false);
    EXPECT_THROW(c.wait(&empty), utils::AppException);
    EXPECT_THROW(c.timed_wait(&empty, 1), utils::AppException);
    EXPECT_THROW(c.wait(nullptr), utils::AppException);

    utils::Mutex m;
    Holder holder(m);
    // Here there is a mutex, but the try failed. Such a lock is refused like one without a mutex,
    // as a wait has to release a mutex its caller holds.
    utils::Lock failed(&m, true);
    ASSERT_FALSE(failed.is_locked());
    EXPECT_THROW(c.timed_wait(&failed, 1), utils::AppException);
}

TEST(SharedMutex, TwoReadersHoldAtOnceAndAWriterWaitsForBoth)
{
    utils::SharedMutex sm;
    auto first = std::make_unique<utils::SharedLock_SMutex>(&sm, false);
    bool secondHeld = fromOtherThread([&] { return utils::SharedLock_SMutex(&sm, true).is_locked(); });
    EXPECT_TRUE(first->is_locked());
    EXPECT_TRUE(secondHeld);

    auto second = std::make_unique<utils::SharedLock_SMutex>(&sm, false);
    EXPECT_TRUE(second->is_locked());
    // Both shared locks belong to the test's thread, so the try is made from another one.
    EXPECT_FALSE(fromOtherThread([&] { return utils::UniqueLock_SMutex(&sm, true).is_locked(); }));

    std::atomic<bool> writerHeld{false};
    std::thread writer([&] {
        utils::UniqueLock_SMutex w(&sm, false);
        writerHeld = w.is_locked();
    });
    first.reset();
    // One reader is left, and that is enough to keep a writer out; the blocked writer cannot have
    // got in either.
    EXPECT_FALSE(fromOtherThread([&] { return utils::UniqueLock_SMutex(&sm, true).is_locked(); }));
    EXPECT_FALSE(writerHeld);
    // The last reader must go before the join, or the writer would never get the mutex and its
    // thread never end.
    second.reset();
    writer.join();
    EXPECT_TRUE(writerHeld);
}

TEST(SharedMutex, AWriterExcludesReadersAndOtherWritersUntilReleased)
{
    utils::SharedMutex sm;
    {
        utils::UniqueLock_SMutex w(&sm, false);
        ASSERT_TRUE(w.is_locked());
        ASSERT_NE(w.getLock(), nullptr);
        // Tries, so that a refusal comes back as false where a blocking lock would hang the test.
        EXPECT_FALSE(fromOtherThread([&] { return utils::SharedLock_SMutex(&sm, true).is_locked(); }));
        EXPECT_FALSE(fromOtherThread([&] { return utils::UniqueLock_SMutex(&sm, true).is_locked(); }));
    }
    EXPECT_TRUE(fromOtherThread([&] { return utils::UniqueLock_SMutex(&sm, true).is_locked(); }));
}

TEST(SharedMutex, NullMutexGivesLocksThatHoldNothing)
{
    for (bool tryOnly : {false, true}) {
        utils::SharedLock_SMutex r(nullptr, tryOnly);
        utils::UniqueLock_SMutex w(nullptr, tryOnly);
        EXPECT_FALSE(r.is_locked());
        EXPECT_FALSE(w.is_locked());
        EXPECT_EQ(r.getLock(), nullptr);
        EXPECT_EQ(w.getLock(), nullptr);
    }
}

}  // namespace
