#pragma once
// Runs every job at once on a detached thread of its own. There is no
// queue and no bound: a job that blocks delays no other job.

namespace utils {

class Mutex;

class ThreadPoolJob {
public:
    virtual ~ThreadPoolJob() {}
    virtual void execute() = 0;
};

class ThreadPool;

// Handed to a job's thread, which deletes it first thing.
struct ThreadObj {
    ThreadPool* pool;
    ThreadPoolJob* job;
};

class ThreadPool {
public:
    // The count is accepted for the interface only; it limits nothing.
    explicit ThreadPool(int threadCount);
    // Waits until every accepted job has finished and been deleted.
    virtual ~ThreadPool();

    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Takes ownership of the job once the thread has started; when no
    // thread can be started the exception reaches the caller, who keeps
    // the job. A null job is ignored.
    void addJob(ThreadPoolJob* job);

    unsigned int getPendingJobCount();
    unsigned int getRunningJobCount();

private:
    static void detatchedThreadRoutine(void* threadObj);
    void jobFinished();

    unsigned int m_pending;
    int m_running;
    Mutex* m_mutex;
};

}  // namespace utils
