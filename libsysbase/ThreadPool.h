#pragma once
// Runs every job at once on a thread of its own. There is no queue and no
// bound: a job that blocks delays no other job. A thread whose job is done
// waits a while for the next job before it ends, so that a busy server
// does not pay for a new thread on every request; a job is handed only to
// a thread that is waiting, otherwise a new one is started.

#include <chrono>
#include <memory>

namespace utils {

class ThreadPoolJob {
public:
    virtual ~ThreadPoolJob() {}
    virtual void execute() = 0;
};

class ThreadPool {
public:
    // How long a finished thread, one of the pool's own number, waits for
    // another job before it ends; the lists' side workers end as they do.
    static constexpr std::chrono::seconds IDLE_LINGER{10};

    // At most this many finished threads wait for further jobs; it never
    // limits how many jobs run at once.
    explicit ThreadPool(int threadCount);
    // Waits until every accepted job has finished and been deleted, then
    // lets the waiting threads end.
    virtual ~ThreadPool();

    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Takes ownership of the job once a thread has it; when no thread can
    // be started the exception reaches the caller, who keeps the job. A
    // null job is ignored.
    void addJob(ThreadPoolJob* job);
    unsigned int getPendingJobCount();
    unsigned int getRunningJobCount();

    // State shared with the threads, which may outlive the pool object.
    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;
};

}  // namespace utils
