#pragma once
// Sets TZ for a test and puts back what it was, or its absence, when the
// object goes.

#include <cstdlib>
#include <ctime>
#include <string>

namespace testing_zone {

class TimeZone {
public:
    TimeZone()
    {
        const char* previous = std::getenv("TZ");
        m_hadPrevious = previous != nullptr;
        if (m_hadPrevious) m_previous = previous;
    }

    explicit TimeZone(const char* zone) : TimeZone() { use(zone); }

    ~TimeZone()
    {
        if (m_hadPrevious)
            setenv("TZ", m_previous.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    TimeZone(const TimeZone&) = delete;
    TimeZone& operator=(const TimeZone&) = delete;

    void use(const char* zone)
    {
        setenv("TZ", zone, 1);
        tzset();
    }

private:
    bool m_hadPrevious = false;
    std::string m_previous;
};

}  // namespace testing_zone
