#pragma once
// The system's time value: a UTC point in time with microsecond resolution
// and an optional time zone (only values read from text carry one), plus
// the helpers that turn controller clocks and the host's local time into
// texts. Values the system makes itself have no time zone, which the date
// library treats as UTC.

#include <ctime>
#include <fstream>
#include <string>

#include <boost/date_time/local_time/local_time.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

namespace utils {

class DateTime {
public:
    // Now, UTC.
    DateTime();
    // Reads "2026-Dec-16 15:04:05[.fraction][ POSIX-zone]"; a text that
    // cannot be read leaves the current time.
    explicit DateTime(const std::string& text);

    static void get_current_time(DateTime& out);

    // other minus this.
    boost::posix_time::time_duration get_diff(const DateTime& other) const;
    bool operator>(const DateTime& other) const;
    DateTime operator+(unsigned seconds) const;
    DateTime& operator+=(unsigned seconds);

    boost::local_time::local_date_time get_local_date_time() const;
    // Broken-down time in the value's own zone; tm_isdst 0 without one.
    static struct tm to_tm(DateTime& value);

    // "2026-Dec-16 15:04:05 UTC": the UTC fields and the zone's abbreviation.
    std::string to_string() const;
    operator std::string() const;
    // "2026-Dec-16 15:04:05.000123 UTC".
    std::string to_string_fractional_seconds() const;

    // The helpers below use the host's time zone as the C library sees it;
    // each caller gets a broken-down time of its own.
    static long getCurrentTimeInSec();
    // Local time as "2026-12-16T15:04:05".
    static std::string getCurrentDateTime();
    // 2000-01-01 00:00:00 local standard time: the epoch of older controllers.
    static void getY2kTime(long* out);
    static long getdstInSec();
    static struct tm getDstAdjustedLocalTime(long* when);
    // Older controller clock (seconds from local 2000-01-01) as
    // "2023-1-5T7:3:9": no padding, no zone.
    static std::string getRFC3339Time(long seconds);
    // The same for newer controllers (seconds since 1970); empty when the
    // value cannot be converted.
    static std::string getGen8RFC3339Time(long seconds);
    // "2023-01-05" -> "2023-Jan-05". The date library's exceptions pass.
    static std::string formatDate(std::string& date);
    // "2023-01-05T07:03:09[.f][Z]" in either letter case. The date
    // library's exceptions pass.
    static void fromIsoString(std::string text, struct tm& out);
    static struct tm getLocalSystemTime();
    static struct tm addLocalSystemTime(int seconds);
    static struct tm reduceLocalSystemTime(int seconds);
    // "+HH:MM" or "-HH:MM", local time minus UTC now.
    static std::string get_utc_offset_string();

    // A 24-byte image whose first 8 bytes are the microseconds since
    // 1970-01-01 UTC; the rest is zero. A value read back has no zone.
    friend std::fstream& operator<<(std::fstream& out, const DateTime& value);
    friend std::fstream& operator>>(std::fstream& in, DateTime& value);

private:
    explicit DateTime(const boost::local_time::local_date_time& value);

    boost::local_time::local_date_time m_time;
};

}  // namespace utils
