/*
 * Tests a thread wrapper and a job pool from the outside, through counters, exceptions and elapsed
 * time. The thread tests start small functions that report through globals or through pointers
 * they were given, then join before reading the results. The pool tests hand over heap-allocated
 * jobs that record their progress in a shared tally, whose gate can hold them inside execute()
 * until a test opens it. Several results are plain variables, so the join, or the wait for the
 * pending count to reach zero, has to come before they are read.
 */
#include "libsysbase/Thread.h"
#include "libsysbase/ThreadPool.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include <boost/thread/exceptions.hpp>
#include <gtest/gtest.h>

#include "tests/common/Eventually.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

using testsupport::eventually;

std::atomic<int> g_plainRuns{0};
void plainFunction() { ++g_plainRuns; }

void oneArgFunction(void* arg) { *static_cast<int*>(arg) = 42; }

void twoArgFunction(void* first, void* second) { *static_cast<int*>(second) = *static_cast<int*>(first) + 1; }

TEST(Thread, EachConstructorRunsItsFunctionWithItsArguments)
{
    // The counter belongs to the whole process and other tests run plainFunction too, so the test
    // compares with the value found here, not with zero.
    const int runsBefore = g_plainRuns;
    utils::Thread plain("plain", &plainFunction);
    int single = 0;
    utils::Thread one("one", &oneArgFunction, &single);
    int in = 7, out = 0;
    // The function reads 7 through its first pointer and stores 7 + 1 = 8 through the second;
    // swapped arguments would leave out at 0.
    utils::Thread two("two", &twoArgFunction, &in, &out);
    plain.join();
    one.join();
    two.join();
    EXPECT_EQ(g_plainRuns, runsBefore + 1);
    EXPECT_EQ(single, 42);
    EXPECT_EQ(out, 8);
}

TEST(Thread, ActiveCountRisesAtConstructionAndFallsOnlyAtJoin)
{
    // The count spans the process, so it is measured against this starting value.
    const int before = utils::Thread::get_active_thread_count();
    {
        utils::Thread t("counted", &plainFunction);
        EXPECT_EQ(utils::Thread::get_active_thread_count(), before + 1);
        t.join();
        EXPECT_EQ(utils::Thread::get_active_thread_count(), before);
        t.join();  // nothing left to wait for
        EXPECT_EQ(utils::Thread::get_active_thread_count(), before);
    }
    {
        // Leaves scope without a join. The count then stays one higher for the rest of the
        // process, so a test that expects an absolute count would depend on the order of the
        // tests.
        utils::Thread neverJoined("detached", &plainFunction);
    }
    EXPECT_EQ(utils::Thread::get_active_thread_count(), before + 1);
}

// Set by the test only after the thread object is constructed; the new thread may already be
// running by then and spins until the pointer is there.
std::atomic<utils::Thread*> g_self{nullptr};
std::atomic<int> g_selfJoinCode{0};
std::string g_selfJoinText;

void joinItself()
{
    while (g_self == nullptr) std::this_thread::yield();
    try {
        g_self.load()->join();
    } catch (const boost::thread_resource_error& e) {
        // The text is a plain string, written on the new thread and read by the test after its own
        // join, which orders the two accesses.
        g_selfJoinText = e.what();
        g_selfJoinCode = e.code().value();
    }
}

TEST(Thread, JoiningItselfThrowsInsteadOfDeadlocking)
{
    utils::Thread t("self", &joinItself);
    // Must come before the join below: until the pointer is published the thread keeps yielding,
    // and the join would wait for it without end.
    g_self = &t;
    t.join();
    // The code starts at 0, so a self-join that returned without throwing would show up here as
    // well.
    EXPECT_EQ(g_selfJoinCode, EDEADLK);
    EXPECT_NE(g_selfJoinText.find("boost thread: trying joining itself"), std::string::npos) << g_selfJoinText;
}

TEST(Thread, SleepOfZeroOrLessReturnsAtOnce)
{
    for (int seconds : {0, -5}) {
        const auto start = Clock::now();
        utils::Thread::sleep(seconds);
        // The bound tells an immediate return from a sleep that took -5 as 5 seconds or as a huge
        // unsigned number.
        EXPECT_LT(Clock::now() - start, 50ms) << seconds;
    }
}

std::atomic<int> g_signals{0};
void countSignal(int) { ++g_signals; }

TEST(Thread, SleepInterruptedByASignalSleepsTheRestOfTheTime)
{
    g_signals = 0;
    struct sigaction action = {};
    struct sigaction previous = {};
    action.sa_handler = &countSignal;  // no SA_RESTART: the sleep sees EINTR
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

    std::atomic<bool> started{false};
    Clock::duration slept{};
    std::thread sleeper([&] {
        started = true;
        // Taken on the sleeping thread, so the time needed to start that thread is not counted as
        // sleep.
        const auto start = Clock::now();
        utils::Thread::sleep(1);
        slept = Clock::now() - start;
    });
    while (!started) std::this_thread::yield();
    // Gives the sleeper time to get into its sleep, so the signal arrives with about 0.7 of the
    // second left. A sleep ended by the signal would measure roughly 300 ms and fail the lower
    // bound.
    std::this_thread::sleep_for(300ms);
    pthread_kill(sleeper.native_handle(), SIGUSR1);
    sleeper.join();
    // Restored only after the sleeper has been joined: the default action of SIGUSR1 ends the
    // process, so the counting handler has to stay until the signal has been delivered.
    sigaction(SIGUSR1, &previous, nullptr);

    // The signal does not end the sleep early. How late the sleeper wakes
    // after its second is the machine's: a busy one wakes it seconds late,
    // so no upper bound is asked.
    EXPECT_EQ(g_signals, 1);
    EXPECT_GE(slept, 990ms);
}

TEST(Thread, IdIsTheThreadHandleInLowerCaseHexadecimal)
{
    char expected[32];
    // The format adds neither a 0x prefix nor leading zeros, so the id must have neither.
    std::snprintf(expected, sizeof expected, "%lx", static_cast<unsigned long>(pthread_self()));
    EXPECT_EQ(utils::Thread::get_id(), expected);

    std::string other;
    // The join finishes before the next statement, so other is complete when read. The main thread
    // is still alive, so its handle cannot have been reused for the second thread.
    std::thread([&] { other = utils::Thread::get_id(); }).join();
    EXPECT_NE(other, utils::Thread::get_id());
    EXPECT_EQ(other.find_first_not_of("0123456789abcdef"), std::string::npos) << other;
}

// A job that counts its runs and deletions and, when given a gate, waits
// at it until the test opens it.
struct Tally {
    std::atomic<int> runs{0};
    std::atomic<int> deleted{0};
    std::atomic<int> running{0};
    std::atomic<int> peak{0};
    // Open by default, so a job passes straight through unless the test closes the gate before
    // adding it.
    std::atomic<bool> open{true};
};

class CountingJob : public utils::ThreadPoolJob {
public:
    // The tally and the slot are not owned and must outlive the job, whose destructor still writes
    // to the tally. The tests wait for the jobs to be gone before the tally leaves scope.
    CountingJob(Tally& tally, std::atomic<int>* slot = nullptr, bool fail = false)
        : m_tally(tally), m_slot(slot), m_fail(fail)
    {
    }
    ~CountingJob() override { ++m_tally.deleted; }
    void execute() override
    {
        const int now = ++m_tally.running;
        int peak = m_tally.peak;
        // Raises the peak without losing a higher value from another job. A failed exchange
        // reloads peak: with now = 5 and a stored 3, another thread may store 6 first; the
        // exchange fails, peak becomes 6 and the loop ends.
        while (now > peak && !m_tally.peak.compare_exchange_weak(peak, now)) {
        }
        while (!m_tally.open) std::this_thread::sleep_for(1ms);
        ++m_tally.runs;
        if (m_slot != nullptr) ++*m_slot;
        --m_tally.running;
        // Thrown after the counters are settled, so a failing job still counts as run and no
        // longer as running.
        if (m_fail) throw std::runtime_error("job failed");
    }

private:
    Tally& m_tally;
    std::atomic<int>* m_slot;
    bool m_fail;
};

TEST(ThreadPool, FiftyJobsRunAtOnceEachExactlyOnceAndAreDeleted)
{
    utils::ThreadPool pool(15);
    Tally tally;
    // Closed before the first job is added; otherwise early jobs could finish before the last ones
    // start and the fifty would not overlap.
    tally.open = false;
    std::vector<std::atomic<int>> slots(50);
    for (auto& slot : slots) pool.addJob(new CountingJob(tally, &slot));
    EXPECT_EQ(pool.getPendingJobCount(), 50u);

    // The count argument bounds nothing: all fifty are in execute() together.
    EXPECT_TRUE(eventually([&] { return pool.getRunningJobCount() == 50; })) << pool.getRunningJobCount();
    EXPECT_EQ(tally.peak, 50);
    EXPECT_EQ(pool.getPendingJobCount(), 50u);

    tally.open = true;
    EXPECT_TRUE(eventually([&] { return pool.getPendingJobCount() == 0; }));
    // Read without a further wait: the pool must have deleted each job and lowered its running
    // count by the time the pending count reaches zero.
    EXPECT_EQ(pool.getRunningJobCount(), 0u);
    EXPECT_EQ(tally.runs, 50);
    EXPECT_EQ(tally.deleted, 50);
    for (size_t i = 0; i < slots.size(); ++i) EXPECT_EQ(slots[i], 1) << "job " << i;
}

// Jobs added from several threads while the pool's threads finish and wait
// for more: each is handed to one thread and runs once (a hand-over that
// was lost would leave its job pending), and the pool then ends with its
// threads still waiting.
TEST(ThreadPool, JobsHandedToWaitingThreadsFromSeveralThreadsRunEachOnce)
{
    auto pool = std::make_unique<utils::ThreadPool>(4);
    Tally tally;
    std::vector<std::atomic<int>> slots(8 * 300);
    std::vector<std::thread> adders;
    for (int a = 0; a < 8; ++a)
        adders.emplace_back([&, a] {
            for (int i = 0; i < 300; ++i) {
                // Each job has a slot of its own: adder 0 uses 0 to 299, and adder 7 ends at 7 *
                // 300 + 299 = 2399, the last of the 2400.
                pool->addJob(new CountingJob(tally, &slots[a * 300 + i]));
                // Thirty short pauses per adder let the pool's threads run out of work and wait,
                // so hand-overs to waiting threads happen as well as additions to a busy pool.
                if (i % 10 == 0) std::this_thread::sleep_for(1ms);
            }
        });
    for (std::thread& adder : adders) adder.join();
    ASSERT_TRUE(eventually([&] { return pool->getPendingJobCount() == 0; })) << pool->getPendingJobCount();
    EXPECT_EQ(tally.runs, 8 * 300);
    EXPECT_EQ(tally.deleted, 8 * 300);
    for (size_t i = 0; i < slots.size(); ++i) EXPECT_EQ(slots[i], 1) << "job " << i;
    pool.reset();
}

TEST(ThreadPool, NullJobIsIgnored)
{
    utils::ThreadPool pool(1);
    pool.addJob(nullptr);
    EXPECT_EQ(pool.getPendingJobCount(), 0u);
    EXPECT_EQ(pool.getRunningJobCount(), 0u);
}

TEST(ThreadPool, DeletingThePoolWaitsForEveryRunningJob)
{
    auto pool = std::make_unique<utils::ThreadPool>(3);
    Tally tally;
    tally.open = false;
    for (int i = 0; i < 3; ++i) pool->addJob(new CountingJob(tally));
    ASSERT_TRUE(eventually([&] { return pool->getRunningJobCount() == 3; }));

    std::thread opener([&] {
        std::this_thread::sleep_for(200ms);
        tally.open = true;
    });
    // Blocks until the jobs are done. The gate is opened by another thread because this one is
    // inside the pool's destructor. The tally is checked right afterwards, so a destructor that
    // returned early would show fewer than three runs.
    pool.reset();
    EXPECT_EQ(tally.runs, 3);
    EXPECT_EQ(tally.deleted, 3);
    opener.join();
}

TEST(ThreadPool, AJobThatThrowsIsDeletedAndCountedOutAndThePoolGoesOn)
{
    utils::ThreadPool pool(2);
    Tally tally;
    pool.addJob(new CountingJob(tally, nullptr, true));
    ASSERT_TRUE(eventually([&] { return pool.getPendingJobCount() == 0; }));
    EXPECT_EQ(pool.getRunningJobCount(), 0u);
    EXPECT_EQ(tally.deleted, 1);

    pool.addJob(new CountingJob(tally));
    ASSERT_TRUE(eventually([&] { return pool.getPendingJobCount() == 0; }));
    // The job that threw counts too, since it raises runs before throwing: one failed and one
    // normal run make 2.
    EXPECT_EQ(tally.runs, 2);
    EXPECT_EQ(tally.deleted, 2);
}

}  // namespace
