#pragma once
// Work that runs on a thread of its own beyond the request that started it
// (scheduled jobs). Such a thread calls plugins and proxies through the
// dispatcher, so it is counted from before it starts until its last step,
// and the web server's shutdown waits for the count to reach zero before
// the plugin framework is taken down.

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "libsysbase/OutsideWait.h"

namespace launcher {

class BackgroundJobs {
public:
    static BackgroundJobs& get_instance();

    // Before the job's thread is created; a thread that could not be
    // created is given back with finished().
    void started();
    void finished();
    unsigned int running() const;

    // Waits until no job runs, logging the count once a second, for at
    // most the limit, or until the time. True when none runs any more.
    bool waitForAll(std::chrono::seconds limit);
    bool waitForAll(std::chrono::steady_clock::time_point until);

    // Declared first in a job's thread function, so that the job counts as
    // finished only once everything else in the function has been undone.
    // The job is work the stop drains, of the kind given: a scheduled job
    // is a change, whose cut the exit status reports; a read is not.
    class FinishedOnReturn {
    public:
        explicit FinishedOnReturn(utils::DrainedWork::Kind kind = utils::DrainedWork::READ) : m_work(kind) {}
        ~FinishedOnReturn() { BackgroundJobs::get_instance().finished(); }
        FinishedOnReturn(const FinishedOnReturn&) = delete;
        FinishedOnReturn& operator=(const FinishedOnReturn&) = delete;

    private:
        const utils::DrainedWork m_work;
    };

    BackgroundJobs() = default;
    BackgroundJobs(const BackgroundJobs&) = delete;
    BackgroundJobs& operator=(const BackgroundJobs&) = delete;

private:
    mutable std::mutex m_Mutex;
    std::condition_variable m_Done;
    unsigned int m_Running = 0;
};

}  // namespace launcher
