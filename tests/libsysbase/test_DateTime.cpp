/*
 * Checks how DateTime reads, prints, compares, shifts and stores instants, and how its static
 * helpers turn second counts and texts into local dates. The plain tests build values from text or
 * the clock and leave TZ alone; those on the DateTimeInZone fixture choose a zone with useZone
 * before calling the helpers that depend on it. Fixed inputs are held against literal results,
 * while checks against the running clock allow a small tolerance. Date reformatting is also
 * compared with Boost's own parser over a wide grid of inputs.
 */
#include "libsysbase/DateTime.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <fstream>
#include <regex>
#include <string>

#include <boost/date_time/gregorian/gregorian.hpp>

#include <gtest/gtest.h>

#include "TimeZone.h"

namespace {

using utils::DateTime;

// Sets TZ for one test and puts the previous value back afterwards.
class DateTimeInZone : public ::testing::Test {
protected:
    void useZone(const char* zone) { m_zone.use(zone); }

private:
    // GoogleTest builds a new fixture for each test, so each one starts from UTC0 whatever zone
    // the previous test chose.
    testing_zone::TimeZone m_zone{"UTC0"};
};

// A POSIX TZ rule, where the sign counts westward: CET-1 is one hour ahead of UTC. Summer time
// runs from the last Sunday of March to the last Sunday of October, ending at 03:00. The zone
// texts given to the DateTime constructor use the opposite sign, so EST-05EDT there is five hours
// behind UTC.
const char* const CET = "CET-1CEST,M3.5.0,M10.5.0/3";

std::string fields(const struct tm& t)
{
    char text[64];
    // struct tm counts years from 1900 and months from 0, so 126 and 11 print as 2026-12.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

// get_diff yields its argument minus the object, so a value in the past gives a positive count.
// Callers take the absolute value.
long long microsecondsFromNow(const DateTime& value) { return value.get_diff(DateTime()).total_microseconds(); }

TEST(DateTime, TextFormsShowTheUtcFieldsAndTheZoneAbbreviation)
{
    const struct {
        const char* text;
        const char* plain;
        const char* fractional;
    } cases[] = {
        {"2026-Dec-16 05:04:03.000007", "2026-Dec-16 05:04:03 UTC", "2026-Dec-16 05:04:03.000007 UTC"},
        {"2026-Dec-16 15:04:05", "2026-Dec-16 15:04:05 UTC", "2026-Dec-16 15:04:05.000000 UTC"},
        // The expired session cookie.
        {"1969-Dec-31 23:59:59.20", "1969-Dec-31 23:59:59 UTC", "1969-Dec-31 23:59:59.200000 UTC"},
        {"2000-Feb-29 00:00:00.999999", "2000-Feb-29 00:00:00 UTC", "2000-Feb-29 00:00:00.999999 UTC"},
        // A zone read from the text names itself, while the fields stay UTC.
        {"2026-Dec-16 05:04:03 EST-05EDT,M3.2.0,M11.1.0", "2026-Dec-16 10:04:03 EST",
         "2026-Dec-16 10:04:03.000000 EST"},
    };
    for (const auto& c : cases) {
        const DateTime value(c.text);
        // The plain form cuts the fraction instead of rounding it: 00:00:00.999999 stays at
        // 00:00:00. The fractional form pads to six digits, so .20 prints as .200000.
        EXPECT_EQ(value.to_string(), c.plain) << c.text;
        EXPECT_EQ(static_cast<std::string>(value), c.plain) << c.text;
        EXPECT_EQ(value.to_string_fractional_seconds(), c.fractional) << c.text;
    }
}

TEST(DateTime, UnreadableTextKeepsTheCurrentTime)
{
    for (const char* text : {"", "garbage", "2026-Foo-16 05:04:03", "Expires"}) {
        const DateTime value{std::string(text)};
        // The fallback reads the clock slightly before the comparison does, hence a window of five
        // seconds instead of equality.
        EXPECT_LT(std::llabs(microsecondsFromNow(value)), 5000000LL) << text;
        EXPECT_EQ(value.to_string().substr(value.to_string().size() - 4), " UTC") << text;
    }
}

TEST(DateTime, NowIsUtcWithMicroseconds)
{
    const DateTime now;
    // Subtracting 1970-01-01 turns the UTC time into Unix seconds. One second of slack covers a
    // tick between the two clock reads.
    const long long difference =
        (now.get_local_date_time().utc_time() - boost::posix_time::ptime(boost::gregorian::date(1970, 1, 1)))
            .total_seconds() -
        static_cast<long long>(time(nullptr));
    EXPECT_LE(std::llabs(difference), 1);
    // In Boost a null zone pointer on a local date-time stands for UTC.
    EXPECT_TRUE(now.get_local_date_time().zone() == nullptr);

    DateTime stale("2001-Jan-01 00:00:00");
    // Starting from a 2001 value proves that the call overwrites its argument.
    DateTime::get_current_time(stale);
    EXPECT_LT(std::llabs(microsecondsFromNow(stale)), 5000000LL);
    EXPECT_EQ(stale.get_local_date_time().zone(), nullptr);
}

TEST(DateTime, DifferencesComparisonsAndAddition)
{
    const DateTime start("2026-Dec-16 05:04:03.000007");
    EXPECT_EQ(start.get_diff(start).total_microseconds(), 0);

    const DateTime earlier("2026-Dec-16 05:04:01.500007");
    // Argument minus object: 01.500007 less 03.000007 is -1.5 seconds. Swapping the two flips the
    // sign.
    EXPECT_EQ(start.get_diff(earlier).total_microseconds(), -1500000);
    EXPECT_EQ(earlier.get_diff(start).total_microseconds(), 1500000);
    EXPECT_TRUE(start > earlier);
    EXPECT_FALSE(earlier > start);
    EXPECT_FALSE(start > start);

    const DateTime later = start + 180;
    EXPECT_EQ(later.to_string_fractional_seconds(), "2026-Dec-16 05:07:03.000007 UTC");
    EXPECT_EQ(start.to_string(), "2026-Dec-16 05:04:03 UTC");  // unchanged

    DateTime moved = start;
    moved += 86400;
    EXPECT_EQ(moved.to_string(), "2026-Dec-17 05:04:03 UTC");
    moved += 4000000000U;  // more than an int holds
    EXPECT_EQ(start.get_diff(moved).total_seconds(), 86400LL + 4000000000LL);

    // Zone-carrying values compare by their UTC instants.
    const DateTime zoned("2026-Dec-16 00:04:03 EST-05EDT,M3.2.0,M11.1.0");
    // 00:04:03 EST is 05:04:03 UTC, which is start without its seven microseconds.
    EXPECT_EQ(start.get_diff(zoned).total_microseconds(), -7);
    EXPECT_EQ((zoned + 60).to_string(), "2026-Dec-16 05:05:03 EST");
}

TEST(DateTime, BrokenDownTimeUsesTheValuesOwnZone)
{
    DateTime utc("2026-Jul-01 12:00:00");
    const struct tm plain = DateTime::to_tm(utc);
    EXPECT_EQ(fields(plain), "2026-07-01 12:00:00");
    EXPECT_EQ(plain.tm_isdst, 0);

    DateTime summer("2026-Jul-01 12:00:00 EST-05EDT,M3.2.0,M11.1.0");
    const struct tm local = DateTime::to_tm(summer);
    // The text gives wall time in its zone, so noon is held as 16:00 UTC and must come back as
    // noon with the summer flag set.
    EXPECT_EQ(fields(local), "2026-07-01 12:00:00");
    EXPECT_GT(local.tm_isdst, 0);
}

TEST(DateTime, BinaryImageIs24BytesLedByTheMicrosecondCount)
{
    // mkstemp writes the final name over the X characters, so this has to be a writable array.
    char pattern[] = "/tmp/zaltra-datetime-XXXXXX";
    const int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    close(fd);

    const DateTime written("2026-Dec-16 05:04:03.000007");
    {
        // The inner scope closes the stream, which flushes the bytes before the file is opened
        // again for reading.
        std::fstream out(pattern, std::ios::out | std::ios::binary | std::ios::trunc);
        out << written;
    }
    std::ifstream raw(pattern, std::ios::binary);
    const std::string image((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
    ASSERT_EQ(image.size(), 24u);
    std::int64_t count;
    std::memcpy(&count, image.data(), sizeof count);
    // 20803 days of 86400 seconds plus 18243 seconds for 05:04:03 make 1797397443 seconds; the
    // last digits are the 7 microseconds.
    EXPECT_EQ(count, 1797397443000007LL);

    DateTime read;
    {
        std::fstream in(pattern, std::ios::in | std::ios::binary);
        in >> read;
        EXPECT_TRUE(in.good());
    }
    EXPECT_EQ(read.to_string_fractional_seconds(), written.to_string_fractional_seconds());

    // A short image changes nothing.
    {
        std::fstream out(pattern, std::ios::out | std::ios::binary | std::ios::trunc);
        // Eight bytes would fill the leading count but not the 24-byte image, so the read has to
        // fail and leave the target as it was.
        out.write("12345678", 8);
    }
    DateTime untouched("2001-Jan-01 00:00:00");
    {
        std::fstream in(pattern, std::ios::in | std::ios::binary);
        in >> untouched;
        EXPECT_TRUE(in.fail());
    }
    EXPECT_EQ(untouched.to_string(), "2001-Jan-01 00:00:00 UTC");
    unlink(pattern);
}

TEST_F(DateTimeInZone, ControllerTimesAreUnpaddedIsoTexts)
{
    const long day = 86400;
    // This counter starts at 2000-01-01: four full days lead to the 5th, and fields carry no
    // leading zeros.
    EXPECT_EQ(DateTime::getRFC3339Time(4 * day + 7 * 3600 + 3 * 60 + 9), "2000-1-5T7:3:9");
    EXPECT_EQ(DateTime::getRFC3339Time(0), "2000-1-1T0:0:0");
    // 2000 is a leap year, so 366 days reach the first day of 2001.
    EXPECT_EQ(DateTime::getRFC3339Time(366 * day + 23 * 3600 + 59 * 60 + 59), "2001-1-1T23:59:59");
    useZone(CET);
    // The older counter knows no summer time: the face value is kept.
    EXPECT_EQ(DateTime::getRFC3339Time(182 * day + 12 * 3600), "2000-7-1T12:0:0");

    useZone("UTC0");
    // This variant counts from 1970 and converts to the current zone, so the same number reads
    // 2:3:9 under EST5 below.
    EXPECT_EQ(DateTime::getGen8RFC3339Time(1672902189), "2023-1-5T7:3:9");
    EXPECT_EQ(DateTime::getGen8RFC3339Time(0), "1970-1-1T0:0:0");
    useZone("EST5");
    EXPECT_EQ(DateTime::getGen8RFC3339Time(1672902189), "2023-1-5T2:3:9");
    EXPECT_EQ(DateTime::getGen8RFC3339Time(-1), "");
    // The year would not fit the int in struct tm; such a count gives an empty text, as does a
    // negative one.
    EXPECT_EQ(DateTime::getGen8RFC3339Time(1L << 62), "");
}

TEST_F(DateTimeInZone, Y2kEpochAndDaylightSavingOffset)
{
    long y2k = 0;
    DateTime::getY2kTime(&y2k);
    EXPECT_EQ(y2k, 946684800L);
    useZone("EST5EDT,M4.1.0,M10.5.0");
    DateTime::getY2kTime(&y2k);
    // Local midnight on 2000-01-01 comes five hours after UTC midnight in this zone.
    EXPECT_EQ(y2k, 946684800L + 5 * 3600);
    EXPECT_EQ(DateTime::getdstInSec(), 3600);
    useZone(CET);
    EXPECT_EQ(DateTime::getdstInSec(), 3600);
    useZone("LHI-10:30LHDT-11,M10.1.0,M4.1.0");  // a half-hour step
    // Summer time is 11:00 ahead of UTC and standard time 10:30, a difference of 1800 seconds.
    EXPECT_EQ(DateTime::getdstInSec(), 1800);

    // Outside the old controllers' arithmetic the adjusted time is the
    // plain local time.
    useZone(CET);
    long summerNoon = 962445600;  // 2000-07-01 10:00:00 UTC
    EXPECT_EQ(fields(DateTime::getDstAdjustedLocalTime(&summerNoon)), "2000-07-01 12:00:00");
    // 11:00 UTC on 13 January, noon at CET's winter offset of one hour.
    long winterNoon = 947761200;
    EXPECT_EQ(fields(DateTime::getDstAdjustedLocalTime(&winterNoon)), "2000-01-13 12:00:00");
}

TEST_F(DateTimeInZone, DatesAreReformattedWithMonthAbbreviations)
{
    const struct {
        std::string in;
        const char* out;
    } cases[] = {
        {"2023-01-05", "2023-Jan-05"},       {"2023-1-5", "2023-Jan-05"},   {"2023-Jan-05", "2023-Jan-05"},
        {"2023-december-31", "2023-Dec-31"}, {"2024/02/29", "2024-Feb-29"},
    };
    for (auto c : cases) EXPECT_EQ(DateTime::formatDate(c.in), c.out) << c.in;

    // 1399 lies just below 1400, the first year Boost's calendar accepts.
    for (std::string bad : {"2023-13-05", "2023-02-30", "2023-Foo-05", "", "1399-01-01"}) {
        EXPECT_THROW(DateTime::formatDate(bad), std::exception) << bad;
    }

    // Every day of some years and the edges around them read as the date
    // library reads them, its failures included.
    const auto library = [](const std::string& text) {
        try {
            return boost::gregorian::to_simple_string(boost::gregorian::from_simple_string(text));
        } catch (const std::exception&) {
            return std::string("(throws)");
        }
    };
    // Both lambdas turn an exception into the same marker, so a text that one side rejects must be
    // rejected by the other too.
    const auto ours = [](std::string text) {
        try {
            return DateTime::formatDate(text);
        } catch (const std::exception&) {
            return std::string("(throws)");
        }
    };
    // 1900 and 2100 are century years without a leap day, while 2000 has one. Months 0 and 13 and
    // days 0 and 32 step just outside the valid ranges.
    for (int year : {1399, 1400, 1900, 2000, 2023, 2024, 2100, 9999}) {
        for (int month = 0; month <= 13; ++month) {
            for (int day = 0; day <= 32; ++day) {
                char text[16];
                std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
                ASSERT_EQ(ours(text), library(text)) << text;
            }
        }
    }
    for (std::string odd : {"2023-01-5 ", "2023-01-0a", "20230105", "2023-01-05T", " 2023-01-05", "0000-00-00"})
        EXPECT_EQ(ours(odd), library(odd)) << odd;
}

TEST_F(DateTimeInZone, IsoTextsReadInEitherCaseWithoutTheirZulu)
{
    const struct {
        const char* text;
        const char* expected;
    } cases[] = {
        {"2023-01-05t07:03:09z", "2023-01-05 07:03:09"},     {"2023-01-05T07:03:09Z", "2023-01-05 07:03:09"},
        {"2023-01-05T07:03:09", "2023-01-05 07:03:09"},      {"2023-01-05T07:03:09.750Z", "2023-01-05 07:03:09"},
        {"2023-01-05T23:59:59Zjunk", "2023-01-05 23:59:59"},
    };
    for (const auto& c : cases) {
        struct tm out = {};
        // Fractions are dropped, so 09.750 gives second 9, and text after the Z is ignored.
        DateTime::fromIsoString(c.text, out);
        EXPECT_EQ(fields(out), c.expected) << c.text;
    }

    for (const char* bad : {"2023-13-05T07:03:09Z", "not a date", ""}) {
        struct tm out = {};
        EXPECT_THROW(DateTime::fromIsoString(bad, out), std::exception) << bad;
    }
}

TEST_F(DateTimeInZone, CurrentLocalTimeForms)
{
    const std::regex iso("\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}");
    useZone("EST5");
    const time_t before = time(nullptr);
    const std::string text = DateTime::getCurrentDateTime();
    EXPECT_TRUE(std::regex_match(text, iso)) << text;
    struct tm expected;
    localtime_r(&before, &expected);
    char prefix[32];
    strftime(prefix, sizeof prefix, "%Y-%m-%dT%H:%M", &expected);
    // Fourteen characters reach through the hour and its colon, so a minute change between the two
    // clock reads does no harm.
    EXPECT_EQ(text.substr(0, 14), std::string(prefix).substr(0, 14)) << text;
    EXPECT_LE(std::labs(DateTime::getCurrentTimeInSec() - static_cast<long>(before)), 1);

    useZone("UTC0");
    struct tm now = DateTime::getLocalSystemTime();
    struct tm ahead = DateTime::addLocalSystemTime(3600);
    struct tm behind = DateTime::reduceLocalSystemTime(90);
    // timegm reads the fields as UTC, which is right here because the zone was just set to UTC0.
    const long long nowSec = timegm(&now);
    EXPECT_LE(std::llabs(nowSec - static_cast<long long>(time(nullptr))), 1);
    EXPECT_NEAR(static_cast<double>(timegm(&ahead) - nowSec), 3600, 1);
    EXPECT_NEAR(static_cast<double>(nowSec - timegm(&behind)), 90, 1);
}

TEST_F(DateTimeInZone, UtcOffsetAlwaysShowsItsSign)
{
    const struct {
        const char* zone;
        const char* offset;
    } cases[] = {
        {"UTC0", "+00:00"},    {"EST5", "-05:00"},     {"IST-5:30", "+05:30"},
        {"NST3:30", "-03:30"}, {"NPT-5:45", "+05:45"}, {"LINT-14", "+14:00"},
    };
    for (const auto& c : cases) {
        useZone(c.zone);
        // The sign is the reverse of the TZ text: NST3:30 lies west and gives -03:30, and zero
        // shows as +00:00.
        EXPECT_EQ(DateTime::get_utc_offset_string(), c.offset) << c.zone;
    }
}

}  // namespace
