#include "libwebplugins/framework/IdleHeapTrim.h"

#include <malloc.h>

#include "libsysbase/RequestScratch.h"

namespace launcher {

IdleHeapTrim::IdleHeapTrim(std::chrono::milliseconds quiet, std::chrono::milliseconds late)
    : m_quiet(quiet), m_late(late), m_watcher([this] { watch(); })
{
}

IdleHeapTrim::~IdleHeapTrim()
{
    {
        std::lock_guard<std::mutex> hold(m_guard);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_watcher.join();
}

void IdleHeapTrim::noteRequest()
{
    std::lock_guard<std::mutex> hold(m_guard);
    ++m_requests;
}

std::uint64_t IdleHeapTrim::trims() const
{
    std::lock_guard<std::mutex> hold(m_guard);
    return m_trims;
}

void IdleHeapTrim::watch()
{
    std::unique_lock<std::mutex> hold(m_guard);
    // Requests noted before this thread ran count as served too.
    std::uint64_t trimmedAt = 0;
    bool lateDone = true;
    while (!m_stopping) {
        const std::uint64_t seen = m_requests;
        const bool lateDue = !lateDone && m_requests == trimmedAt;
        if (m_wake.wait_for(hold, lateDue ? m_late : m_quiet, [this] { return m_stopping; })) break;
        // Requests came during the spell: nothing to do yet.
        if (m_requests != seen) continue;
        if (m_requests == trimmedAt) {
            // None since the last trim: only the late one may be left.
            if (!lateDue) continue;
            lateDone = true;
        } else {
            trimmedAt = m_requests;
            lateDone = m_late.count() <= 0;
        }
        hold.unlock();
        utils::releaseIdleMemory();
        malloc_trim(0);
        hold.lock();
        ++m_trims;
    }
}

}  // namespace launcher
