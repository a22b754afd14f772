#include "libwebplugins/framework/BackgroundJobs.h"

#include <algorithm>

#include "libsysbase/Logger.h"

namespace launcher {

BackgroundJobs& BackgroundJobs::get_instance()
{
    // Never destroyed: a job's thread may still finish while the process
    // tears its statics down.
    static auto* jobs = new BackgroundJobs();
    return *jobs;
}

void BackgroundJobs::started()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    ++m_Running;
}

void BackgroundJobs::finished()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (m_Running > 0) --m_Running;
    if (m_Running == 0) m_Done.notify_all();
}

unsigned int BackgroundJobs::running() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Running;
}

bool BackgroundJobs::waitForAll(std::chrono::seconds limit)
{
    return waitForAll(std::chrono::steady_clock::now() + limit);
}

bool BackgroundJobs::waitForAll(std::chrono::steady_clock::time_point until)
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    while (m_Running > 0) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) return false;
        utils::formatted_log_t(DEBUG, "waiting for scheduled job to finish. running job count %1%") % m_Running;
        m_Done.wait_until(lock, std::min(until, now + std::chrono::seconds(1)));
    }
    return true;
}

}  // namespace launcher
