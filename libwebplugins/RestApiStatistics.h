#pragma once
// Per-route statistics: the proxy that serves the route, how often it was
// called and how long the calls took (authentication, access check and the
// plugin object's life included).

#include <cstdint>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "libsysbase/Locks.h"

namespace plugins {

class BasePluginProxy;

class RestApiStatistics {
public:
    explicit RestApiStatistics(BasePluginProxy* proxy);

    RestApiStatistics(const RestApiStatistics&) = delete;
    RestApiStatistics& operator=(const RestApiStatistics&) = delete;

    BasePluginProxy* getProxy() const { return m_Proxy; }
    std::uint64_t getCallCount() const;
    boost::posix_time::time_duration getElapsedTotal() const;
    // Whole microseconds per call; 0 before the first call.
    std::uint64_t getAverageMicroseconds() const;

    void recordCall(const boost::posix_time::time_duration& elapsed);

private:
    mutable utils::Mutex m_Mutex;
    BasePluginProxy* m_Proxy;
    std::uint64_t m_CallCount;
    boost::posix_time::time_duration m_ElapsedTotal;
};

}  // namespace plugins
