/*
 * Holds one instant in m_time and turns it, or the host's clock, into texts, broken-down times and
 * file images. An instant comes from the system clock, from a text or from a stored image, and
 * printing goes back to its UTC fields. The local-time helpers bypass m_time: they take seconds
 * from AnswerInputs::now() or from the caller, pass them through localAt, mktime or Conversion to
 * a struct tm, and format that.
 */
#include "libsysbase/DateTime.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>

#include <boost/date_time/gregorian/gregorian.hpp>
#include <boost/date_time/local_time/local_time_io.hpp>

#include "libsysbase/AnswerInputs.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/LocalTime.h"
#include "libsysbase/StringHelper.h"

namespace utils {

namespace {

namespace lt = boost::local_time;
namespace pt = boost::posix_time;

const pt::ptime UNIX_EPOCH(boost::gregorian::date(1970, 1, 1));

// The date library's clock breaks the time down with gmtime_r, under the C
// library's time-zone lock; sessions stamp their last access twice a
// request, so the microseconds are added to the epoch here instead.
lt::local_date_time utcNow()
{
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    // Nanoseconds are cut, not rounded, to microseconds: a tv_nsec of 123456789 adds 123456.
    const pt::ptime at = UNIX_EPOCH + pt::seconds(static_cast<long>(now.tv_sec)) +
                         pt::microseconds(static_cast<long>(now.tv_nsec / 1000));
    return lt::local_date_time(at, lt::time_zone_ptr());
}

constexpr std::size_t IMAGE_SIZE = 24;

// Pads but never shortens: 7 gives "07" and 123 gives "123".
std::string twoDigits(long value)
{
    char text[24];
    std::snprintf(text, sizeof text, "%02ld", value);
    return text;
}

std::string controllerTimeText(const struct tm* t)
{
    // Both controller clocks hand their conversion's pointer straight in, so a null one ends here
    // as an empty text.
    if (t == nullptr) return "";
    char text[96];
    std::snprintf(text, sizeof text, "%d-%d-%dT%d:%d:%d", t->tm_year + 1900, t->tm_mon + 1, t->tm_mday, t->tm_hour,
                  t->tm_min, t->tm_sec);
    return text;
}

// mktime reads the fields as local time; tm_year counts from 1900 and tm_mon from 0, so 100 and
// the zeroed month mean January 2000. isdst picks whether that midnight is read as standard (0) or
// summer time (1).
time_t y2kLocal(int isdst)
{
    struct tm y2k = {};
    y2k.tm_year = 100;
    y2k.tm_mday = 1;
    y2k.tm_isdst = isdst;
    return mktime(&y2k);
}

struct tm localAt(time_t when)
{
    struct tm out = {};
    localtime::toLocal(when, out);
    return out;
}

}  // namespace

DateTime::DateTime() : m_time(utcNow()) {}

DateTime::DateTime(const std::string& text) : m_time(utcNow())
{
    std::istringstream in(text);
    // Starts as a special value, so a read that stores nothing is told apart from a real time
    // below.
    lt::local_date_time read(pt::not_a_date_time);
    try {
        in >> read;
    } catch (...) {
        // m_time already holds the current time, so leaving here is enough; the caller gets no
        // sign that the text was refused.
        return;
    }
    if (!in.fail() && !read.is_special()) m_time = read;
}

DateTime::DateTime(const lt::local_date_time& value) : m_time(value) {}

void DateTime::get_current_time(DateTime& out) { out.m_time = utcNow(); }

pt::time_duration DateTime::get_diff(const DateTime& other) const { return other.m_time - m_time; }

bool DateTime::operator>(const DateTime& other) const { return m_time > other.m_time; }

DateTime DateTime::operator+(unsigned seconds) const
{
    return DateTime(m_time + pt::seconds(static_cast<long>(seconds)));
}

DateTime& DateTime::operator+=(unsigned seconds)
{
    m_time += pt::seconds(static_cast<long>(seconds));
    return *this;
}

lt::local_date_time DateTime::get_local_date_time() const { return m_time; }

struct tm DateTime::to_tm(DateTime& value) { return lt::to_tm(value.m_time); }

std::string DateTime::to_string() const
{
    const pt::ptime utc = m_time.utc_time();
    const pt::time_duration day = utc.time_of_day();
    return boost::gregorian::to_simple_string(utc.date()) + " " + twoDigits(day.hours()) + ":" +
           twoDigits(day.minutes()) + ":" + twoDigits(day.seconds()) + " " + m_time.zone_abbrev();
}

DateTime::operator std::string() const { return to_string(); }

std::string DateTime::to_string_fractional_seconds() const
{
    const pt::ptime utc = m_time.utc_time();
    const pt::time_duration day = utc.time_of_day();
    char micro[8];
    // The remainder drops the whole seconds whatever the library's tick size: 15:04:05.000123 is
    // 54245000123 microseconds, which leaves 123 and prints as "000123".
    std::snprintf(micro, sizeof micro, "%06lld", static_cast<long long>(day.total_microseconds() % 1000000));
    return boost::gregorian::to_simple_string(utc.date()) + " " + twoDigits(day.hours()) + ":" +
           twoDigits(day.minutes()) + ":" + twoDigits(day.seconds()) + "." + micro + " " + m_time.zone_abbrev();
}

long DateTime::getCurrentTimeInSec() { return static_cast<long>(AnswerInputs::now()); }

std::string DateTime::getCurrentDateTime()
{
    const struct tm now = localAt(AnswerInputs::now());
    char text[80];
    // strftime answers 0 when the text does not fit, and the buffer's content is then unspecified.
    if (strftime(text, sizeof text, "%Y-%m-%dT%T", &now) == 0) return "";
    return text;
}

void DateTime::getY2kTime(long* out)
{
    if (out != nullptr) *out = static_cast<long>(y2kLocal(0));
}

long DateTime::getdstInSec()
{
    const long standard = static_cast<long>(y2kLocal(0));
    const long summer = static_cast<long>(y2kLocal(1));
    // The same midnight read both ways differs by the summer-time shift: 946684800 and 946681200
    // give 3600. The order of the subtraction keeps the result from being negative.
    return standard > summer ? standard - summer : summer - standard;
}

struct tm DateTime::getDstAdjustedLocalTime(long* when)
{
    // A null pointer gives an all-zero struct, whose tm_year of 0 reads as 1900.
    if (when == nullptr) return {};
    const time_t at = static_cast<time_t>(*when);
    struct tm out = localAt(at);
    if (out.tm_isdst > 0) {
        struct tm back = out;
        const time_t again = mktime(&back);
        out = localAt(2 * at - again);
    }
    return out;
}

std::string DateTime::getRFC3339Time(long seconds) { return controllerTimeText(Conversion::rtcToTimePtr(seconds)); }

std::string DateTime::getGen8RFC3339Time(long seconds)
{
    // Must come before the cast, which would turn -1 into a huge unsigned count.
    if (seconds < 0) return "";
    return controllerTimeText(Conversion::rtcToTimePtr1970(static_cast<unsigned long long>(seconds)));
}

namespace {

// "YYYY-MM-DD" of a day the date library knows, as the library would
// write it; false for every other text, which the library then reads.
// Controller answers reformat their image dates on every request, and
// the library's reader builds a tokenizer and a locale-aware stream each
// time.
bool plainIsoDate(const std::string& date, std::string& out)
{
    static const char* const MONTHS[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The length is tested first, so every index used below is inside the text.
    if (date.size() != 10 || date[4] != '-' || date[7] != '-') return false;
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (date[i] < '0' || date[i] > '9') return false;
    const int year = (date[0] - '0') * 1000 + (date[1] - '0') * 100 + (date[2] - '0') * 10 + (date[3] - '0');
    const int month = (date[5] - '0') * 10 + (date[6] - '0');
    const int day = (date[8] - '0') * 10 + (date[9] - '0');
    // 1400 is the first year the date library accepts; four digits bound the year from above.
    if (year < 1400 || month < 1 || month > 12 || day < 1) return false;
    // Knows leap years: 2024-02-29 passes, 2023-02-29 does not.
    if (day > boost::gregorian::gregorian_calendar::end_of_month_day(static_cast<unsigned short>(year),
                                                                      static_cast<unsigned short>(month)))
        return false;
    // Keeps "2023-" and "-05" from the input and puts the month's name between them.
    out.assign(date, 0, 5);
    out += MONTHS[month - 1];
    out.append(date, 7, 3);
    return true;
}

}  // namespace

std::string DateTime::formatDate(std::string& date)
{
    std::string plain;
    // An impossible day such as "2023-02-30" is refused here too, so that the library throws its
    // own exception for it.
    if (plainIsoDate(date, plain)) return plain;
    return boost::gregorian::to_simple_string(boost::gregorian::from_simple_string(date));
}

void DateTime::fromIsoString(std::string text, struct tm& out)
{
    // Upper case comes first, so that a small "z" or "t" is found by the searches for 'Z' and 'T'
    // below.
    StringHelper::to_upper(text);
    const std::size_t zulu = text.rfind('Z');
    // Cuts from the last Z to the end. No zone shift follows: out gets the fields as written.
    if (zulu != std::string::npos) text.erase(zulu);
    out = pt::to_tm(boost::date_time::parse_delimited_time<pt::ptime>(text, 'T'));
}

struct tm DateTime::getLocalSystemTime() { return localAt(AnswerInputs::now()); }

// The seconds are added before the conversion to local time, so they are elapsed time: 3600 added
// just before the clock jumps forward an hour moves the wall clock by two.
struct tm DateTime::addLocalSystemTime(int seconds) { return localAt(AnswerInputs::now() + seconds); }

struct tm DateTime::reduceLocalSystemTime(int seconds) { return localAt(AnswerInputs::now() - seconds); }

std::string DateTime::get_utc_offset_string()
{
    const long offset = localAt(AnswerInputs::now()).tm_gmtoff;
    // The sign is taken off before dividing, so hours and minutes both stay positive: -12600
    // seconds become 210 minutes and print as "-03:30".
    const long minutes = (offset < 0 ? -offset : offset) / 60;
    char text[48];
    std::snprintf(text, sizeof text, "%c%02ld:%02ld", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return text;
}

std::fstream& operator<<(std::fstream& out, const DateTime& value)
{
    char image[IMAGE_SIZE] = {};
    const std::int64_t count = (value.m_time.utc_time() - UNIX_EPOCH).total_microseconds();
    // The count is stored in the host's own byte order, so an image reads back correctly only on a
    // machine with the same order.
    std::memcpy(image, &count, sizeof count);
    out.write(image, sizeof image);
    return out;
}

std::fstream& operator>>(std::fstream& in, DateTime& value)
{
    char image[IMAGE_SIZE];
    // A short read returns before value is touched; the failed stream is what tells the caller.
    if (!in.read(image, sizeof image)) return in;
    std::int64_t count;
    std::memcpy(&count, image, sizeof count);
    value.m_time = lt::local_date_time(UNIX_EPOCH + pt::microseconds(count), lt::time_zone_ptr());
    return in;
}

}  // namespace utils
