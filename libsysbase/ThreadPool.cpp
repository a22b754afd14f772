#include "libsysbase/ThreadPool.h"

#include <chrono>
#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "libsysbase/Logger.h"
#include "libsysbase/Thread.h"

namespace utils {

struct ThreadPool::Shared {
    // A thread waiting for a job, told on its own: with one condition for
    // all of them, handing a job on could hold the accept loop until the
    // threads woken before had run.
    struct Idle {
        std::condition_variable handed;
        ThreadPoolJob* job = nullptr;
    };

    std::mutex mutex;
    // The last to start waiting is handed the next job: under a steady
    // load the same few threads serve, and the others end when their wait
    // is over.
    std::vector<Idle*> idle;
    unsigned int pending = 0;  // accepted and not yet finished
    unsigned int running = 0;
    unsigned int maxWaiting = 0;
    unsigned int started = 0;
    bool closing = false;
};

namespace {

// How long a finished thread waits for another job: the pool's own number
// of threads for long, any beyond it for a moment. Requests come in bursts
// wider than the pool; a thread of the burst that ended at once was made
// again for the next request, and a thread costs the process far more than
// the request it serves. A waiting thread keeps what it holds (its stack,
// its cached heap blocks) until it ends, so the wait is no longer than a
// busy client's pauses: after a load the memory goes soon.
constexpr std::chrono::seconds LINGER = ThreadPool::IDLE_LINGER;
constexpr std::chrono::seconds SURPLUS_LINGER{2};

struct Start {
    std::shared_ptr<ThreadPool::Shared> shared;
    ThreadPoolJob* job;
};

void runJob(ThreadPool::Shared& shared, ThreadPoolJob* job)
{
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        ++shared.running;
    }
    // Letting an exception leave a thread's function would end the whole
    // process; the failed job's request is lost, the server goes on.
    bool failed = false;
    std::string reason;
    try {
        job->execute();
    } catch (const std::exception& e) {
        failed = true;
        reason = e.what();
    } catch (...) {
        failed = true;
        reason = "unknown";
    }
    delete job;
    unsigned int pending;
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        --shared.running;
        pending = --shared.pending;
    }
    if (failed) formatted_log_t(ERROR, "ThreadP:detatch - job ended by an exception: %1%") % reason;
    formatted_log_t(DEBUG, "ThreadP:detatch - job done by detatched thread %1%. [pending count=%2%]") %
        Thread::get_id() % pending;
}

void detatchedThreadRoutine(void* arg)
{
    Start* start = static_cast<Start*>(arg);
    std::shared_ptr<ThreadPool::Shared> shared = std::move(start->shared);
    ThreadPoolJob* job = start->job;
    delete start;
    formatted_log_t(DEBUG, "ThreadP:detatch - now detatched thread %1% is active.") % Thread::get_id();

    while (job != nullptr) {
        runJob(*shared, job);
        job = nullptr;
        std::unique_lock<std::mutex> lock(shared->mutex);
        if (shared->closing) break;
        const auto linger = shared->idle.size() < shared->maxWaiting ? LINGER : SURPLUS_LINGER;
        ThreadPool::Shared::Idle me;
        shared->idle.push_back(&me);
        me.handed.wait_for(lock, linger, [&] { return me.job != nullptr || shared->closing; });
        job = me.job;
        // A thread handed a job was taken off the list by the hand-over.
        if (job == nullptr) shared->idle.erase(std::find(shared->idle.begin(), shared->idle.end(), &me));
    }
    formatted_log_t(DEBUG, "ThreadP:detatch - end of detatchedThreadRoutine for thread %1%") % Thread::get_id();
}

}  // namespace

ThreadPool::ThreadPool(int threadCount) : m_shared(std::make_shared<Shared>())
{
    m_shared->maxWaiting = threadCount > 0 ? static_cast<unsigned int>(threadCount) : 0;
}

ThreadPool::~ThreadPool()
{
    try {
        formatted_log_t(DEBUG, "ThreadP:Destruct - terminating thread pool...");
        while (getPendingJobCount() != 0) Thread::sleep(1);
        {
            std::lock_guard<std::mutex> lock(m_shared->mutex);
            m_shared->closing = true;
            for (Shared::Idle* waiting : m_shared->idle) waiting->handed.notify_one();
        }
        formatted_log_t(DEBUG, "ThreadP:Destruct - thread pool join complete for all threads");
        formatted_log_t(DEBUG, "ThreadP:Destruct - thread pool no longer present");
    } catch (...) {
    }
}

void ThreadPool::addJob(ThreadPoolJob* job)
{
    if (job == nullptr) return;
    std::unique_lock<std::mutex> lock(m_shared->mutex);
    ++m_shared->pending;
    if (!m_shared->idle.empty()) {
        Shared::Idle* next = m_shared->idle.back();
        m_shared->idle.pop_back();
        next->job = job;
        // Told under the lock: the waiting thread, whose record this is,
        // cannot have gone before the lock is given up.
        next->handed.notify_one();
        return;
    }
    const std::string name = std::to_string(m_shared->started++) + " of ThreadPool";
    // Made outside the pool's lock: every job that starts or ends takes it.
    lock.unlock();
    Start* start = new Start{m_shared, job};
    try {
        Thread thread(name, &detatchedThreadRoutine, start);
    } catch (...) {
        delete start;
        lock.lock();
        --m_shared->pending;
        throw;
    }
    formatted_log_t(DEBUG, "ThreadP:addJob - creating detatched thread %1%.") % name;
}

unsigned int ThreadPool::getPendingJobCount()
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->pending;
}

unsigned int ThreadPool::getRunningJobCount()
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->running;
}

}  // namespace utils
