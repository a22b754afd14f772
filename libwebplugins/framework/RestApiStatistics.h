#pragma once
// Per-route record of the registry: the proxy that serves the route, the
// facts of the route's row (in-process only, writes at every level), how
// often it was called and how long the calls took (authentication, access
// check and the plugin object's life included). Every request of a route,
// the in-process ones of a controller list included, records its call: the
// counters are atomic, so that the calls do not wait on each other.

#include <atomic>
#include <cstdint>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "libwebplugins/framework/BasePluginProxy.h"

namespace plugins {

class RestApiStatistics {
public:
    explicit RestApiStatistics(BasePluginProxy* proxy, RouteFacts facts = RouteFacts::NONE,
                               std::size_t row = static_cast<std::size_t>(-1));

    RestApiStatistics(const RestApiStatistics&) = delete;
    RestApiStatistics& operator=(const RestApiStatistics&) = delete;

    BasePluginProxy* getProxy() const { return m_Proxy; }
    bool isInProcessOnly() const { return hasFact(m_Facts, RouteFacts::IN_PROCESS); }
    bool writesAtAnyLevel() const { return hasFact(m_Facts, RouteFacts::ANY_LEVEL); }
    // A report whose writes are refused to a session without full access.
    bool takesFullAccessOnly() const { return hasFact(m_Facts, RouteFacts::FULL_ACCESS); }
    bool isKept() const { return hasFact(m_Facts, RouteFacts::KEPT); }
    // The route's position in its proxy's list.
    std::size_t getRow() const { return m_Row; }
    std::uint64_t getCallCount() const;
    boost::posix_time::time_duration getElapsedTotal() const;
    // Whole microseconds per call; 0 before the first call.
    std::uint64_t getAverageMicroseconds() const;

    void recordCall(const boost::posix_time::time_duration& elapsed);

private:
    BasePluginProxy* m_Proxy;
    RouteFacts m_Facts;
    std::size_t m_Row;
    std::atomic<std::uint64_t> m_CallCount;
    std::atomic<std::int64_t> m_ElapsedMicroseconds;
};

}  // namespace plugins
