// The reads of the bounded gatherings still running, each by its key and
// generation.

#include "libwebplugins/kit/ReadsInFlight.h"

#include <algorithm>

namespace plugins {
namespace inprocess {

ReadsInFlight& ReadsInFlight::instance()
{
    // Allocated once and never deleted, so a read that ends while the process exits still finds a
    // live mutex and map.
    static ReadsInFlight* const reads = new ReadsInFlight;
    return *reads;
}

ReadsInFlight::Found ReadsInFlight::startOrJoin(const std::string& key, const Waiter& waiter,
                                                std::uint64_t& generation)
{
    std::lock_guard<std::mutex> guard(m_lock);
    const auto found = m_reads.find(key);
    if (found == m_reads.end()) {
        Read& read = m_reads[key];
        // Incremented before use: the first read gets 1, and the default 0 names no started read.
        // The starter is not added to the waiters, and `generation` is written on this path alone.
        read.generation = ++m_started;
        generation = read.generation;
        return START;
    }
    if (found->second.late) return LATE;
    std::vector<Waiter>& waiters = found->second.waiters;
    // Waiters whose gathering is gone are dropped before each join, so the list doesn't grow with
    // dead entries while one read hangs.
    waiters.erase(std::remove_if(waiters.begin(), waiters.end(),
                                 [](const Waiter& other) { return other.first.expired(); }),
                  waiters.end());
    waiters.push_back(waiter);
    return JOINED;
}

void ReadsInFlight::outlived(const std::string& key, std::uint64_t generation)
{
    std::lock_guard<std::mutex> guard(m_lock);
    const auto found = m_reads.find(key);
    if (found != m_reads.end() && found->second.generation == generation) found->second.late = true;
}

std::vector<ReadsInFlight::Waiter> ReadsInFlight::finish(const std::string& key)
{
    std::lock_guard<std::mutex> guard(m_lock);
    const auto found = m_reads.find(key);
    if (found == m_reads.end()) return {};
    // Moved out before the erase, which destroys the entry. After it, the next startOrJoin of the
    // key returns START.
    std::vector<Waiter> waiters = std::move(found->second.waiters);
    m_reads.erase(found);
    return waiters;
}

}  // namespace inprocess
}  // namespace plugins
