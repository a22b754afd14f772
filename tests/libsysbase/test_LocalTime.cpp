// The kept-offset local-time conversions must say exactly what the C
// library says, second by second across summer-time changes, in zones with
// odd offsets, with TZ set, changed and unset, and where the library's own
// answer cannot be reproduced by arithmetic (leap-second zones).

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "libsysbase/Conversion.h"
#include "libsysbase/DateTime.h"
#include "libsysbase/LocalTime.h"

#include "TimeZone.h"

namespace {

namespace lt = utils::localtime;

// Puts every field of a broken-down time, the offset and zone name included, into one text, so
// that a single comparison covers them all and a failed one prints both sides in full.
std::string fieldsText(const struct tm& t)
{
    char text[160];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d wday %d yday %d dst %d off %ld %s",
                  t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec, t.tm_wday, t.tm_yday,
                  t.tm_isdst, t.tm_gmtoff, t.tm_zone != nullptr ? t.tm_zone : "(none)");
    return text;
}

// The library's own answer, which the tests take as the right one. A time it refuses gives the
// same "(fails)" as keptLocal does, so refusing the same time counts as agreement.
std::string libraryLocal(time_t when)
{
    struct tm t = {};
    if (localtime_r(&when, &t) == nullptr) return "(fails)";
    return fieldsText(t);
}

std::string keptLocal(time_t when)
{
    struct tm t = {};
    if (!lt::toLocal(when, t)) return "(fails)";
    return fieldsText(t);
}

// What the controller-clock conversion did before offsets were kept.
std::string libraryDstAdjusted(time_t when)
{
    struct tm t = {};
    if (localtime_r(&when, &t) == nullptr) return "(fails)";
    if (t.tm_isdst > 0) {
        // Read as standard time, the same clock fields give a later moment, and the distance
        // between the two is the summer-time shift. Taking it off once more moves the clock back:
        // 12:00 UTC on 2026-07-01 is 14:00 in Berlin, which as standard time is 13:00 UTC, so
        // moved is 11:00 UTC and shows 13:00. The shift comes from mktime and is not assumed to be
        // 3600, as Lord Howe Island moves by half an hour.
        struct tm standard = t;
        standard.tm_isdst = 0;
        const time_t moved = 2 * when - mktime(&standard);
        if (localtime_r(&moved, &t) == nullptr) return "(fails)";
    }
    return fieldsText(t);
}

std::string keptDstAdjusted(time_t when)
{
    struct tm t = {};
    if (!lt::dstAdjusted(when, t)) return "(fails)";
    return fieldsText(t);
}

// The moment of local midnight on 1 January 2000: tm_year counts from 1900, and the month left at
// zero is January.
time_t libraryY2k()
{
    struct tm y2k = {};
    y2k.tm_year = 100;
    y2k.tm_mday = 1;
    // A negative value leaves it to mktime to find out whether summer time is in force on that
    // day.
    y2k.tm_isdst = -1;
    return mktime(&y2k);
}

// Seconds to look at in every zone: each side of the 2026 and 2000
// summer-time changes of Europe, North America and Australia, odd points
// inside hours, the ends of the kept range and beyond it.
std::vector<time_t> interestingTimes()
{
    const time_t changes[] = {
        1774746000,  // 2026-03-29 01:00 UTC, Europe into summer time
        1792890000,  // 2026-10-25 01:00 UTC, Europe out of it
        1772953200,  // 2026-03-08 07:00 UTC, New York into summer time
        1793512800,  // 2026-11-01 06:00 UTC, New York out of it
        1775318400,  // 2026-04-04 15:00 UTC, Lord Howe Island's half hour
        954032400,   // 2000-03-26 01:00 UTC
        972781200,   // 2000-10-29 01:00 UTC
    };
    std::vector<time_t> times;
    for (time_t change : changes) {
        for (time_t d = -3; d <= 3; ++d) times.push_back(change + d);
        // A step of 599 seconds is one short of ten minutes, so the points differ in their seconds
        // as well as their minutes.
        for (time_t d = -7200; d <= 7200; d += 599) times.push_back(change + d);
        times.push_back(change - 1800);
        times.push_back(change + 1800);
    }
    // Several of these are neighbours, such as 946684799 and 946684800 or 253402300799 and
    // 253402300800, so that both sides of a boundary are looked at. The negative ones lie before
    // 1970.
    const time_t others[] = {0,          -1,          946684800,    946684799,    951782400, 1767225599,
                             1767225600, 1798761599,  4102444800,   -2208988800,  -2208902401, -2208902400,
                             -3000000000, 253402300799, 253402214399, 253402300800, 1000000000000};
    for (time_t t : others) times.push_back(t);
    return times;
}

// Rule strings, names from the zone database, one with a leading colon, and a name that does not
// exist. In a rule string the sign is turned round: EST5 is five hours behind UTC, CET-1 one hour
// ahead.
const char* const ZONES[] = {
    "UTC0",
    "EST5",
    "CET-1CEST,M3.5.0,M10.5.0/3",
    "EST5EDT,M3.2.0,M11.1.0",
    "Europe/Berlin",
    ":Europe/London",
    "America/New_York",
    "America/St_Johns",
    "Australia/Lord_Howe",
    "Asia/Kolkata",
    "Pacific/Chatham",
    "Africa/Casablanca",
    "right/UTC",
    "right/Europe/Berlin",
    "",
    "No/Such_Zone",
};

// One thread goes through all the zones in turn, so an offset kept from the zone before and
// wrongly used again would show as a difference here.
TEST(LocalTime, SaysWhatTheLibrarySaysInEveryZone)
{
    testing_zone::TimeZone zone;
    const std::vector<time_t> times = interestingTimes();
    for (const char* name : ZONES) {
        zone.use(name);
        EXPECT_EQ(lt::y2kLocal(), libraryY2k()) << name;
        // Twice over, so that the second round is answered from what the
        // first one kept.
        for (int round = 0; round < 2; ++round) {
            for (time_t t : times) {
                ASSERT_EQ(keptLocal(t), libraryLocal(t)) << name << " at " << t;
                ASSERT_EQ(keptDstAdjusted(t), libraryDstAdjusted(t)) << name << " at " << t;
            }
        }
    }
}

TEST(LocalTime, EverySecondAroundASummerTimeChange)
{
    testing_zone::TimeZone zone;
    for (const char* name : {"Europe/Berlin", "Australia/Lord_Howe", "America/New_York"}) {
        zone.use(name);
        for (time_t change : {time_t(1774746000), time_t(1792890000), time_t(1775318400), time_t(1772953200)}) {
            // With 4000 seconds on each side, an hour skipped or repeated at the change is crossed
            // from end to end. Each zone is also taken across the changes of the others.
            for (time_t t = change - 4000; t <= change + 4000; ++t) {
                ASSERT_EQ(keptLocal(t), libraryLocal(t)) << name << " at " << t;
                ASSERT_EQ(keptDstAdjusted(t), libraryDstAdjusted(t)) << name << " at " << t;
            }
        }
    }
}

TEST(LocalTime, FollowsTzWhenItChangesWithoutTzset)
{
    testing_zone::TimeZone zone("UTC0");
    const time_t summer = 1782907200;  // 2026-07-01 12:00 UTC
    EXPECT_EQ(keptLocal(summer).substr(0, 19), "2026-07-01 12:00:00");
    // No tzset follows, on purpose: the kept conversion has to notice the new value by itself. The
    // expected texts are written out, because localtime_r need not look at TZ again without a
    // tzset.
    setenv("TZ", "Europe/Berlin", 1);
    EXPECT_EQ(keptLocal(summer).substr(0, 19), "2026-07-01 14:00:00");
    // Berlin is one hour ahead of UTC in January, so its midnight comes 3600 seconds before the
    // one in UTC.
    EXPECT_EQ(lt::y2kLocal(), 946684800 - 3600);
    unsetenv("TZ");
    // Here the library is asked too, and localtime_r is only sure to follow the unset TZ after
    // this call.
    tzset();
    EXPECT_EQ(keptLocal(summer), libraryLocal(summer));
    EXPECT_EQ(lt::y2kLocal(), libraryY2k());
}

TEST(LocalTime, ThreadsKeepTheirOwnOffsetsAndAgree)
{
    testing_zone::TimeZone zone("America/New_York");
    const std::vector<time_t> times = interestingTimes();
    std::vector<std::string> expected;
    // Worked out before the threads start, which then only read it. TZ is not changed while they
    // run.
    for (time_t t : times) expected.push_back(libraryLocal(t) + "|" + libraryDstAdjusted(t));
    std::vector<int> wrong(4, 0);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&, i] {
            for (int round = 0; round < 20; ++round) {
                for (std::size_t k = 0; k < times.size(); ++k) {
                    // Each thread counts into its own element of a vector that is not resized, so
                    // no lock is needed; the counts are checked after the joins.
                    if (keptLocal(times[k]) + "|" + keptDstAdjusted(times[k]) != expected[k]) ++wrong[i];
                }
            }
        });
    }
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(wrong[i], 0) << "thread " << i;
}

TEST(LocalTime, ControllerClockTextsMatchTheLibrary)
{
    testing_zone::TimeZone zone;
    for (const char* name : {"UTC0", "Europe/Berlin", "America/St_Johns"}) {
        zone.use(name);
        const time_t y2k = libraryY2k();
        // The seconds count from local midnight on 1 January 2000. 7776000 is 90 days and leads to
        // 31 March 2000, when Berlin is already on summer time: the plain conversion says 01:00,
        // the adjusted one 00:00.
        for (long seconds : {0L, 7776000L, 836179200L, 838771200L, 859500000L}) {
            struct tm expected = {};
            const time_t when = y2k + seconds;
            localtime_r(&when, &expected);
            const std::string library = libraryDstAdjusted(when);
            ASSERT_NE(utils::Conversion::rtcToTimePtr(seconds), nullptr);
            EXPECT_EQ(fieldsText(*utils::Conversion::rtcToTimePtr(seconds)), library) << name << " " << seconds;
        }
        auto libraryText = [](time_t at) {
            struct tm local = {};
            localtime_r(&at, &local);
            char text[80];
            strftime(text, sizeof text, "%Y-%m-%dT%T", &local);
            return std::string(text);
        };
        const time_t before = time(nullptr);
        const std::string kept = utils::DateTime::getCurrentDateTime();
        const time_t after = time(nullptr);
        bool seen = false;
        // The clock may tick between the calls, so the text may match any second from before to
        // after, both included.
        for (time_t at = before; at <= after; ++at) seen = seen || kept == libraryText(at);
        EXPECT_TRUE(seen) << name << " " << kept;
    }
}

}  // namespace
