#include "libsysbase/ThreadPool.h"

#include <exception>
#include <string>

#include "libsysbase/Locks.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Thread.h"

namespace utils {

ThreadPool::ThreadPool(int threadCount) : m_pending(0), m_running(0), m_mutex(new Mutex) {}

ThreadPool::~ThreadPool()
{
    try {
        formatted_log_t(DEBUG, "ThreadP:Destruct - terminating thread pool...");
        while (getPendingJobCount() != 0) Thread::sleep(1);
        formatted_log_t(DEBUG, "ThreadP:Destruct - thread pool join complete for all threads");
        delete m_mutex;
        m_mutex = nullptr;
        formatted_log_t(DEBUG, "ThreadP:Destruct - thread pool no longer present");
    } catch (...) {
    }
}

void ThreadPool::addJob(ThreadPoolJob* job)
{
    if (job == nullptr) return;
    Lock lock(m_mutex, false);
    ++m_pending;
    const std::string name = std::to_string(m_running) + " of ThreadPool";
    ThreadObj* obj = new ThreadObj{this, job};
    try {
        Thread thread(name, &ThreadPool::detatchedThreadRoutine, obj);
    } catch (...) {
        delete obj;
        --m_pending;
        throw;
    }
    formatted_log_t(DEBUG, "ThreadP:addJob - creating detatched thread %1%.") % name;
}

unsigned int ThreadPool::getPendingJobCount()
{
    Lock lock(m_mutex, false);
    return m_pending;
}

unsigned int ThreadPool::getRunningJobCount()
{
    Lock lock(m_mutex, false);
    return static_cast<unsigned int>(m_running);
}

void ThreadPool::jobFinished()
{
    unsigned int pending;
    {
        Lock lock(m_mutex, false);
        --m_running;
        pending = --m_pending;
    }
    // From here on the pool may already be gone: touch nothing of it.
    formatted_log_t(DEBUG, "ThreadP:detatch - job done by detatched thread %1%. [pending count=%2%]")
        % Thread::get_id() % pending;
}

void ThreadPool::detatchedThreadRoutine(void* threadObj)
{
    ThreadObj* obj = static_cast<ThreadObj*>(threadObj);
    ThreadPool* pool = obj->pool;
    ThreadPoolJob* job = obj->job;
    delete obj;
    formatted_log_t(DEBUG, "ThreadP:detatch - now detatched thread %1% is active.") % Thread::get_id();

    {
        Lock lock(pool->m_mutex, false);
        ++pool->m_running;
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
    pool->jobFinished();
    if (failed) formatted_log_t(ERROR, "ThreadP:detatch - job ended by an exception: %1%") % reason;
    formatted_log_t(DEBUG, "ThreadP:detatch - end of detatchedThreadRoutine for thread %1%")
        % Thread::get_id();
}

}  // namespace utils
