/*
 * Hands free heap memory back to the system once requests have stopped for a whole quiet spell:
 * noteRequest() counts, and a watcher thread compares counts under one mutex.
 */
#include "libwebplugins/IdleHeapTrim.h"

#include <malloc.h>

namespace launcher {

// The thread starts during construction, so the members watch() uses must be declared ahead of
// m_watcher.
IdleHeapTrim::IdleHeapTrim(std::chrono::milliseconds quiet) : m_quiet(quiet), m_watcher([this] { watch(); }) {}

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
    std::uint64_t trimmedAt = m_requests;
    while (!m_stopping) {
        const std::uint64_t seen = m_requests;
        if (m_wake.wait_for(hold, m_quiet, [this] { return m_stopping; })) break;
        // Requests came during the spell, or none since the last trim:
        // nothing to do yet.
        if (m_requests != seen || m_requests == trimmedAt) continue;
        // Taken before unlocking, so a request that arrives during the trim still earns a later
        // one.
        trimmedAt = m_requests;
        hold.unlock();
        malloc_trim(0);
        hold.lock();
        ++m_trims;
    }
}

}  // namespace launcher
