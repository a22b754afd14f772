#include "libwebplugins/framework/RestApiStatistics.h"

namespace plugins {

RestApiStatistics::RestApiStatistics(BasePluginProxy* proxy, RouteFacts facts, std::size_t row)
    : m_Proxy(proxy), m_Facts(facts), m_Row(row), m_CallCount(0), m_ElapsedMicroseconds(0)
{
}

std::uint64_t RestApiStatistics::getCallCount() const { return m_CallCount.load(std::memory_order_relaxed); }

boost::posix_time::time_duration RestApiStatistics::getElapsedTotal() const
{
    return boost::posix_time::microseconds(m_ElapsedMicroseconds.load(std::memory_order_relaxed));
}

// Count and total are read one after the other: a call recorded in between
// shifts the average by that one call at most.
std::uint64_t RestApiStatistics::getAverageMicroseconds() const
{
    const std::uint64_t count = m_CallCount.load(std::memory_order_relaxed);
    if (count == 0) return 0;
    const std::int64_t total = m_ElapsedMicroseconds.load(std::memory_order_relaxed);
    return total <= 0 ? 0 : static_cast<std::uint64_t>(total) / count;
}

void RestApiStatistics::recordCall(const boost::posix_time::time_duration& elapsed)
{
    m_CallCount.fetch_add(1, std::memory_order_relaxed);
    m_ElapsedMicroseconds.fetch_add(elapsed.total_microseconds(), std::memory_order_relaxed);
}

}  // namespace plugins
