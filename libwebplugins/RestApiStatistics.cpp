/*
 * Keeps one route's call count and total time under a mutex, so that request threads can record
 * while others read totals and averages.
 */
#include "libwebplugins/RestApiStatistics.h"

namespace plugins {

RestApiStatistics::RestApiStatistics(BasePluginProxy* proxy, RouteFacts facts)
    : m_Proxy(proxy), m_Facts(facts), m_CallCount(0), m_ElapsedTotal(0, 0, 0, 0)
{
}

std::uint64_t RestApiStatistics::getCallCount() const
{
    utils::Lock lock(&m_Mutex, false);
    return m_CallCount;
}

boost::posix_time::time_duration RestApiStatistics::getElapsedTotal() const
{
    utils::Lock lock(&m_Mutex, false);
    return m_ElapsedTotal;
}

std::uint64_t RestApiStatistics::getAverageMicroseconds() const
{
    utils::Lock lock(&m_Mutex, false);
    if (m_CallCount == 0) return 0;
    const std::int64_t total = m_ElapsedTotal.total_microseconds();
    // Division drops the fraction: 10 microseconds over 4 calls give 2. A negative total would
    // turn huge in the unsigned cast, hence the test.
    return total <= 0 ? 0 : static_cast<std::uint64_t>(total) / m_CallCount;
}

void RestApiStatistics::recordCall(const boost::posix_time::time_duration& elapsed)
{
    {
        utils::Lock lock(&m_Mutex, false);
        ++m_CallCount;
    }
    utils::Lock lock(&m_Mutex, false);
    m_ElapsedTotal += elapsed;
}

}  // namespace plugins
