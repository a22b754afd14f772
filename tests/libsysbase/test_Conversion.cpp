/*
 * Checks the conversion helpers against tables of inputs and expected results, from number texts
 * and Base64 to controller clocks, capacities and URI prefixes. Cases that hang on the configured
 * capacity base run in a child process: the parent writes a temporary home, starts this same
 * program once per base and judges it by its exit status and printed pass count. In the child a
 * static initialiser enters that home before main, and the home cases are registered after it. The
 * clock cases share a fixture that sets the time zone.
 */
#include "libsysbase/Conversion.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../common/SelfProcess.h"
#include "TimeZone.h"
#include "libsysbase/Preferences.h"

namespace {

using utils::Conversion;

// The capacity base and the URI prefix come from the configuration file,
// which a process reads once. Cases that depend on them run in a child
// process of this same test program, started inside a home of its own;
// these variables tell the child where it is and which base it was given.
const char* const HOME_ENV = "ZALTRA_TEST_CONVERSION_HOME";
// Carries the base as text, so that the child can pick the column of its tables and check that the
// configuration gave the same value.
const char* const BASE_ENV = "ZALTRA_TEST_CONVERSION_BASE";
const char* const CHILD_PREFIX = "/Zaltra/Test/API";

// The home path is the parent of the working directory; the child must be
// in place before anything reads the configuration.
const bool g_inConfiguredHome = [] {
    // Runs during static initialisation, before main, and ahead of the HOME_CASE registrations
    // further down, which read the result. It is false in an ordinary run, and also if the
    // directory cannot be entered.
    const char* home = std::getenv(HOME_ENV);
    return home != nullptr && chdir((std::string(home) + "/bin").c_str()) == 0;
}();

// Put into an output text before a call. Where a table expects it back, the function has to leave
// that output alone.
const char* const KEEP = "(untouched)";

// ---------------------------------------------------------------------------
// Numbers, text and byte arrays

TEST(Conversion, HexStringReadsLikeStrtolWithBaseZero)
{
    // The prefix picks the base: 0x means hexadecimal and a leading 0 octal, so 017 is 8 + 7 = 15.
    // Reading stops at the first character that does not fit, so 12ab gives 12. Text without a
    // number, and null, give 0.
    const struct {
        const char* text;
        long expected;
    } cases[] = {
        {"0x1F", 31}, {"0X1f", 31},   {"017", 15}, {"12ab", 12}, {"", 0},
        {"  42", 42}, {"-0x10", -16}, {"+7", 7},   {"zz", 0},    {"0", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(Conversion::hexStringto_int(c.text), c.expected) << c.text;
    EXPECT_EQ(Conversion::hexStringto_int(nullptr), 0);
}

TEST(Conversion, NumericMeansNonEmptyAndDecimalDigitsOnly)
{
    // Signs, blanks, points and prefixes all make a text non-numeric, even where a number parser
    // would take it. Empty text and null are false too.
    const struct {
        const char* text;
        bool expected;
    } cases[] = {
        {"", false},          {"007", true},  {"-1", false}, {"1 ", false},  {" 1", false},
        {"1234567890", true}, {"0x1", false}, {"+1", false}, {"1.5", false},
    };
    for (const auto& c : cases) EXPECT_EQ(Conversion::is_numeric(c.text), c.expected) << c.text;
    EXPECT_FALSE(Conversion::is_numeric(nullptr));
}

TEST(Conversion, BoolIsTrueForANonZeroLeadingNumber)
{
    // The word true has no leading number and therefore counts as false, while -3 and 2abc count
    // as true.
    const struct {
        const char* text;
        bool expected;
    } cases[] = {{"1", true},  {"0", false},   {"", false},  {"true", false},
                 {"-3", true}, {"2abc", true}, {" 5", true}, {"00", false}};
    for (const auto& c : cases) EXPECT_EQ(Conversion::to_bool(c.text), c.expected) << c.text;
}

TEST(Conversion, NumberTexts)
{
    EXPECT_EQ(Conversion::to_string(0), "0");
    // The largest 64-bit value shows that the number is not passed through a signed type, which
    // would print -1.
    EXPECT_EQ(Conversion::to_string(18446744073709551615ULL), "18446744073709551615");

    EXPECT_EQ(Conversion::U64ToHexString(0), "0x0");
    EXPECT_EQ(Conversion::U64ToHexString(255), "0xff");
    EXPECT_EQ(Conversion::U64ToHexString(0x50000000ABCDEF01ULL), "0x50000000abcdef01");

    // The 16-bit form is padded to four digits, so 31 gives 0x001f, while the 64-bit form above
    // has no padding.
    EXPECT_EQ(Conversion::U16ToHexString(0), "0x0000");
    EXPECT_EQ(Conversion::U16ToHexString(31), "0x001f");
    EXPECT_EQ(Conversion::U16ToHexString(0xABCD), "0xabcd");

    const unsigned char bytes[] = {0x0a, 0xff, 0x00};
    // The count is in bytes, two digits each, and this form uses upper-case letters. A count of
    // zero or less, or a null array, gives 0x0 and not a bare prefix.
    EXPECT_EQ(Conversion::U8ArrayToHexString(bytes, 2), "0x0AFF");
    EXPECT_EQ(Conversion::U8ArrayToHexString(bytes, 3), "0x0AFF00");
    EXPECT_EQ(Conversion::U8ArrayToHexString(bytes, 0), "0x0");
    EXPECT_EQ(Conversion::U8ArrayToHexString(bytes, -4), "0x0");
    EXPECT_EQ(Conversion::U8ArrayToHexString(nullptr, 2), "0x0");
}

TEST(Conversion, SasAddressIsSixteenLowerCaseDigitsWithoutPrefix)
{
    // Eight bytes make sixteen digits, so small values are filled up with zeros on the left.
    EXPECT_EQ(Conversion::toStringSasAddress(1), "0000000000000001");
    EXPECT_EQ(Conversion::toStringSasAddress(255), "00000000000000ff");
    EXPECT_EQ(Conversion::toStringSasAddress(0x50000000ABCDEF01ULL), "50000000abcdef01");
}

TEST(Conversion, ByteArraysEndAtNulOrCountAndAreTrimmed)
{
    // The NUL at index 8 ends the text, so the x behind it must not appear. Blanks go from both
    // ends, but the one inside SN 1 stays.
    char padded[] = {' ', ' ', 'S', 'N', ' ', '1', ' ', '\t', '\0', 'x'};
    EXPECT_EQ(Conversion::S8ArrayToString(padded, sizeof padded), "SN 1");
    EXPECT_EQ(Conversion::S8ArrayToString(padded, 4), "SN");
    EXPECT_EQ(Conversion::S8ArrayToString(padded, 0), "");

    // Controller fields are fixed-size and need not end in a NUL.
    char full[] = {'A', 'B', 'C', 'D'};
    // There is no NUL here, so the count alone has to stop the reading.
    EXPECT_EQ(Conversion::S8ArrayToString(full, 4), "ABCD");
    EXPECT_EQ(Conversion::S8ArrayToString(nullptr, 4), "");

    // The unsigned variant also drops white space inside the text, unlike the signed one: AB C
    // becomes ABC. The bytes behind the NUL are ignored.
    unsigned char junk[] = {'A', 'B', ' ', 'C', '\0', 'j', 'u', 'n', 'k'};
    EXPECT_EQ(Conversion::U8ArrayToString(junk, sizeof junk), "ABC");
    unsigned char spaced[] = {'A', 'B', ' ', '1', '2', ' '};
    EXPECT_EQ(Conversion::U8ArrayToString(spaced, sizeof spaced), "AB12");
    unsigned char inner[] = {' ', 'x', '\t', 'y', '\n', 'z'};
    EXPECT_EQ(Conversion::U8ArrayToString(inner, sizeof inner), "xyz");
}

TEST(Conversion, ReplaceStringReplacesOnlyTheFirstOccurrenceInPlace)
{
    // The argument is changed as well as returned. A second placeholder of the same name would
    // take a second call.
    std::string text = "a {0} b {0}";
    EXPECT_EQ(Conversion::replaceString(text, "{0}", "X"), "a X b {0}");
    EXPECT_EQ(text, "a X b {0}");

    std::string absent = "abc";
    EXPECT_EQ(Conversion::replaceString(absent, "z", "y"), "abc");
    EXPECT_EQ(absent, "abc");
}

TEST(Conversion, EncryptAndDecryptCopyUnchanged)
{
    // Filled beforehand, to show that the output is replaced and not appended to.
    std::string out = "old";
    Conversion::encrypt("secret", out);
    EXPECT_EQ(out, "secret");
    Conversion::decrypt("plain", out);
    EXPECT_EQ(out, "plain");
}

// ---------------------------------------------------------------------------
// Base64

TEST(Conversion, Base64EncodesEveryByteWithPadding)
{
    const struct {
        // A std::string and not a C string, because one row has a NUL in the middle and needs its
        // length given. The row of bytes above 0x7f would come out wrong if a signed char were
        // widened with its sign.
        std::string bytes;
        const char* text;
    } cases[] = {
        {"", ""},
        {"a", "YQ=="},
        {"ab", "YWI="},
        {"abc", "YWJj"},
        {std::string("a\0b", 3), "YQBi"},
        {"admin:secret", "YWUkaM59x0YpbvG0"},
        {"\xff\xfe\xfd", "//79"},
    };
    for (const auto& c : cases) EXPECT_EQ(Conversion::encodeStringtoBase64(c.bytes), c.text) << c.text;
}

TEST(Conversion, Base64DecodingStopsAtPaddingEndOrForeignCharacter)
{
    // Text that cannot be decoded raises no error: the result is simply what came before it. In
    // the last row the very first character is foreign, so nothing comes back.
    const struct {
        const char* text;
        std::string bytes;
    } cases[] = {
        {"YWJj", "abc"},
        {"YWI=", "ab"},
        {"YQ==", "a"},
        {"YQBi", std::string("a\0b", 3)},
        {"YW Jj", "a"},  // the blank ends it after a group of two
        {"YWJj\nYWJj", "abc"},
        {"YWJjZA", "abcd"},  // missing padding: a final group of i gives i - 1 bytes
        {"Y", ""},
        {"", ""},
        {"!YWJj", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Conversion::decodeStringtoBase64(c.text), c.bytes) << c.text;
}

TEST(Conversion, Base64RoundTripsAllByteValues)
{
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    // Divided by three, these lengths leave 1, 0 and 2 bytes over, so each form of padding is
    // used.
    for (size_t length : {size_t(256), size_t(255), size_t(254)}) {
        const std::string bytes = all.substr(0, length);
        EXPECT_EQ(Conversion::decodeStringtoBase64(Conversion::encodeStringtoBase64(bytes)), bytes) << length;
    }
}

// ---------------------------------------------------------------------------
// Controller clocks and dates

// Sets TZ for one test and puts the previous value back afterwards.
class ConversionInZone : public ::testing::Test {
protected:
    void useZone(const char* zone) { m_zone.use(zone); }

private:
    testing_zone::TimeZone m_zone;
};

// Central Europe, with the summer-time rules of 2000.
const char* const CET = "CET-1CEST,M3.5.0,M10.5.0/3";

std::string brokenDown(const struct tm* t)
{
    // Lets a failed conversion show up as a mismatch in the comparison instead of a read through
    // null.
    if (t == nullptr) return "(null)";
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t->tm_year + 1900, t->tm_mon + 1, t->tm_mday,
                  t->tm_hour, t->tm_min, t->tm_sec);
    return text;
}

TEST_F(ConversionInZone, OlderControllerClockCountsFromLocalY2kIgnoringSummerTime)
{
    // Counter value 0 has to show local midnight of 1 January 2000 in every zone. The leap year
    // 2000 gives 31 + 29 + 31 + 30 + 31 + 30 = 182 days before 1 July, and 366 before the next New
    // Year.
    const long day = 86400;
    const struct {
        const char* zone;
        long seconds;
        const char* expected;
    } cases[] = {
        {"UTC0", 0, "2000-01-01 00:00:00"},
        {"EST5", 0, "2000-01-01 00:00:00"},
        {CET, 0, "2000-01-01 00:00:00"},
        {"UTC0", 4 * day + 7 * 3600 + 3 * 60 + 9, "2000-01-05 07:03:09"},
        // 1 July 2000 is day 182; the counter knows no summer time, so the
        // value shows the controller's own face value, not an hour later.
        {CET, 182 * day + 12 * 3600, "2000-07-01 12:00:00"},
        {CET, 182 * day, "2000-07-01 00:00:00"},
        {"UTC0", 366 * day, "2001-01-01 00:00:00"},
    };
    for (const auto& c : cases) {
        // Set anew for each row, because the zone belongs to the whole process and the rows differ
        // in it.
        useZone(c.zone);
        EXPECT_EQ(brokenDown(Conversion::rtcToTimePtr(c.seconds)), c.expected) << c.zone << " " << c.seconds;
    }
}

TEST_F(ConversionInZone, NewerControllerClockIsSecondsSince1970WithoutCorrection)
{
    useZone("UTC0");
    EXPECT_EQ(brokenDown(Conversion::rtcToTimePtr1970(0)), "1970-01-01 00:00:00");
    EXPECT_EQ(brokenDown(Conversion::rtcToTimePtr1970(1672902189)), "2023-01-05 07:03:09");
    useZone("EST5");
    // Second 0 is midnight UTC, and EST5 lies five hours behind, so the local date is still in
    // 1969.
    EXPECT_EQ(brokenDown(Conversion::rtcToTimePtr1970(0)), "1969-12-31 19:00:00");
    useZone(CET);
    // 962445600 is 10:00 UTC on 1 July 2000. Summer time adds two hours there, and this clock
    // keeps both.
    EXPECT_EQ(brokenDown(Conversion::rtcToTimePtr1970(962445600)), "2000-07-01 12:00:00");

    // Turned into a signed time this would be -1, a valid second in 1969, so it has to be refused.
    // The next value does fit a 64-bit time, but its year does not fit the int in struct tm.
    EXPECT_EQ(Conversion::rtcToTimePtr1970(ULLONG_MAX), nullptr);
    EXPECT_EQ(Conversion::rtcToTimePtr1970(1ULL << 62), nullptr);
}

TEST_F(ConversionInZone, Y2kTimeAndDstAdjustedLocalTime)
{
    useZone("UTC0");
    long y2k = 0;
    utils::getY2kTime(&y2k);
    // Midnight of 1 January 2000 in UTC. Where local time runs five hours behind, the same local
    // midnight comes 5 * 3600 seconds later.
    EXPECT_EQ(y2k, 946684800L);
    useZone("EST5");
    utils::getY2kTime(&y2k);
    EXPECT_EQ(y2k, 946684800L + 5 * 3600);

    useZone(CET);
    // The summer hour is taken off again, so noon reads 11:00, while the winter value stays as it
    // is. Null in gives null out.
    long summerNoon = 962445600;  // 2000-07-01 12:00:00 CEST
    EXPECT_EQ(brokenDown(utils::getDstAdjustedLocalTime(&summerNoon)), "2000-07-01 11:00:00");
    long winterNoon = 947761200;  // 2000-01-13 12:00:00 CET
    EXPECT_EQ(brokenDown(utils::getDstAdjustedLocalTime(&winterNoon)), "2000-01-13 12:00:00");
    EXPECT_EQ(utils::getDstAdjustedLocalTime(nullptr), nullptr);
}

TEST_F(ConversionInZone, EachThreadKeepsItsOwnBrokenDownTime)
{
    useZone("UTC0");
    // The pointer leads to storage that belongs to the calling thread, so a caller must not free
    // it.
    struct tm* mine = Conversion::rtcToTimePtr(0);
    struct tm* theirs = nullptr;
    std::string theirText;
    std::thread([&] {
        theirs = Conversion::rtcToTimePtr1970(0);
        // The text is made inside the thread, because its storage need not outlive it. After the
        // join the pointer is compared only as an address.
        theirText = brokenDown(theirs);
    }).join();
    EXPECT_NE(mine, theirs);
    EXPECT_EQ(brokenDown(mine), "2000-01-01 00:00:00");
    EXPECT_EQ(theirText, "1970-01-01 00:00:00");
}

TEST(Conversion, BuildDateBecomesAnIsoText)
{
    const struct {
        // Plain std::string members, since the call takes the quotes out of its arguments in
        // place. For the same reason the loop below copies each row.
        std::string date, time, month;
        const char* expected;
    } cases[] = {
        {"Dec  6 2026", "10:20:30", "12", "2026-12-06T10:20:30"},
        {"Jan 16 2025", "01:02:03", "01", "2025-01-16T01:02:03"},
        {"\"Dec  6 2026\"", "\"10:20:30\"", "12", "2026-12-06T10:20:30"},
        {"Dec", "10:20:30", "12", "-12-T10:20:30"},
    };
    for (auto c : cases) {
        // The day is padded with a zero where the compiler's date has a blank, so Dec  6 gives 06.
        // The month comes from the third argument, and parts missing from a short date are left
        // empty.
        EXPECT_EQ(Conversion::convertANSIDateToZaltraDate(c.date, c.time, c.month), c.expected) << c.expected;
        EXPECT_EQ(c.date.find('"'), std::string::npos);
        EXPECT_EQ(c.time.find('"'), std::string::npos);
    }
}

// ---------------------------------------------------------------------------
// Sizes that do not depend on the configured base

TEST(Conversion, ByteCountsAndStripeSizesStepBy1024)
{
    // Report files past 4 GiB keep their size: none of it is cut to 32 bits.
    const struct {
        // The count is divided by 1024 until it is below that, and fractions are dropped: 1536
        // bytes give 1 KB and 4294967295 bytes give 3 GB. The largest count ends at 15 EB.
        unsigned long long bytes;
        unsigned short value;
        const char* unit;
    } bytes[] = {{0, 0, "B"},
                 {1023, 1023, "B"},
                 {1024, 1, "KB"},
                 {1536, 1, "KB"},
                 {1048576, 1, "MB"},
                 {4294967295ULL, 3, "GB"},
                 {4294967296ULL, 4, "GB"},
                 {(5ULL << 30) + 4096, 5, "GB"},
                 {1ULL << 40, 1, "TB"},
                 {18446744073709551615ULL, 15, "EB"}};
    for (const auto& c : bytes) {
        // Preset to a value that no row expects, so a call that wrote nothing would be noticed,
        // also in the row for zero.
        unsigned short value = 9;
        std::string unit;
        Conversion::convertSizeFromBytes(c.bytes, value, unit);
        EXPECT_EQ(value, c.value) << c.bytes;
        EXPECT_EQ(unit, c.unit) << c.bytes;
    }

    // The switch changes only the unit names, not the arithmetic: 1024 is 1 MB or 1 MiB. The
    // fraction is lost here too, so 65535 KB gives 63 MB.
    const struct {
        unsigned short kb;
        bool binaryNames;
        unsigned short value;
        const char* unit;
    } stripes[] = {{64, false, 64, "KB"},  {1024, false, 1, "MB"},   {1023, true, 1023, "KiB"},
                   {1024, true, 1, "MiB"}, {65535, false, 63, "MB"}, {0, false, 0, "KB"}};
    for (const auto& c : stripes) {
        unsigned short value = 9;
        std::string unit;
        Conversion::convertStripeSize(c.kb, value, unit, c.binaryNames, 77);
        EXPECT_EQ(value, c.value) << c.kb;
        EXPECT_EQ(unit, c.unit) << c.kb;
    }
}

TEST(Conversion, MegabytesGoToTheLargestUnitBelow1024)
{
    // Fractions are kept here, so 1536 MB is 1.5 GB. ZB, five steps above MB, is the last unit,
    // and a value too large for it stays there above 1024.
    const struct {
        double mb;
        double value;
        const char* unit;
    } cases[] = {{0, 0, "MB"},      {1023.5, 1023.5, "MB"},   {1024, 1, "GB"},
                 {1536, 1.5, "GB"}, {3 * 1048576.0, 3, "TB"}, {1e300, 1e300 / std::pow(1024.0, 5), "ZB"}};
    for (const auto& c : cases) {
        double value = -1;
        std::string unit;
        Conversion::convertSizeFromMB(c.mb, value, unit);
        EXPECT_DOUBLE_EQ(value, c.value) << c.mb;
        EXPECT_EQ(unit, c.unit) << c.mb;
    }
}

TEST(Conversion, SizeToKilobytesStepsToKbOrBelowAndTrimsTheUnit)
{
    // The number is in the unit handed back, which need not be KB. 2 GB comes down to 2097152 KB,
    // 0.5 MB goes on down to 524288 B, and 5000000 B goes up to 5 MB with steps of 1000. What
    // starts in KB stays there, so 0.25 KB is cut to 0.
    const struct {
        double size;
        const char* unitIn;
        bool flag;
        unsigned short type;
        unsigned long long kb;
        const char* unitOut;
    } cases[] = {
        {2, "GB", false, 0, 2097152, "KB"}, {2, " GiB ", false, 0, 2097152, "KB"},
        {2, "GB", true, 10, 2000000, "KB"}, {2, "GB", true, 2, 2097152, "KiB"},
        {0.5, "MB", false, 0, 524288, "B"}, {0, "GB", true, 10, 0, "B"},
        {7, "KB", false, 0, 7, "KB"},       {0.25, "KB", false, 0, 0, "KB"},
        {5000, "B", true, 10, 5, "KB"},     {5000000, "B", true, 10, 5, "MB"},
        {100, "B", false, 0, 100, "B"},     {1.5, "TB", false, 0, 1610612736, "KB"},
    };
    for (const auto& c : cases) {
        unsigned long long kb = 99;
        // The unit is both input and output, so each row works on a fresh copy.
        std::string unit = c.unitIn;
        Conversion::convertSizeToKB(c.size, kb, unit, c.flag, c.type);
        EXPECT_EQ(kb, c.kb) << c.size << " " << c.unitIn;
        EXPECT_EQ(unit, c.unitOut) << c.size << " " << c.unitIn;
    }
}

TEST(Conversion, SizeToKilobytesLeavesBothOutputsForAnUnknownUnit)
{
    // Preset, to show that an unknown unit leaves the number alone. A caller that passes in an
    // uninitialised value would get it back unchanged.
    unsigned long long kb = 99;
    std::string unit = " XB ";
    Conversion::convertSizeToKB(3, kb, unit, false, 0);
    EXPECT_EQ(kb, 99u);
    EXPECT_EQ(unit, "XB");  // trimmed all the same
    // Which a caller may ask first, with no line logged.
    EXPECT_FALSE(Conversion::takesSizeUnit(" XB "));
    // Only surrounding blanks are forgiven. The comparison keeps to case, so kb is refused while
    // KB is taken.
    EXPECT_FALSE(Conversion::takesSizeUnit(""));
    EXPECT_FALSE(Conversion::takesSizeUnit("kb"));
    for (const char* taken : {"B", " KB ", "MiB", "EB", "ZiB"}) EXPECT_TRUE(Conversion::takesSizeUnit(taken)) << taken;
}

TEST(Conversion, UsableArraySizeByRaidLevel)
{
    // For 1000 blocks a drive, level 5 on four drives gives 3 * 1000 and level 6 on five gives 3 *
    // 1000. Level 10 uses pairs, so a fifth drive adds nothing. For level 1 on four drives the two
    // functions differ: one drive's blocks, but twice one drive's size. Levels 23, 18 and 3 give
    // ULLONG_MAX as blocks, which a caller must not take for a size.
    const struct {
        unsigned char level;
        unsigned short drives;
        unsigned long long blocks;
        double size;
    } cases[] = {
        {0, 4, 4000, 400},       {1, 2, 1000, 100},  {1, 4, 1000, 200},        {5, 4, 3000, 300},
        {6, 5, 3000, 300},       {10, 4, 2000, 200}, {10, 5, 2000, 200},       {17, 3, 1000, 100},
        {50, 6, 5000, 500},      {60, 6, 4000, 400}, {23, 3, ULLONG_MAX, 300}, {18, 4, ULLONG_MAX, 200},
        {3, 4, ULLONG_MAX, 100},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Conversion::calculateArraySizeInBlocks(1000, c.drives, c.level), c.blocks)
            << int(c.level) << " x" << c.drives;
        EXPECT_DOUBLE_EQ(Conversion::processSizeForRaidLevel(100, c.level, c.drives), c.size)
            << int(c.level) << " x" << c.drives;
    }
}

TEST(Conversion, RoundingIsHalfAwayFromZeroAndNeverNegative)
{
    // Halves go up, so 2.5 gives 3, and anything below zero becomes 0.
    const struct {
        double in;
        double out;
    } cases[] = {{2.5, 3}, {2.4999, 2}, {-2.5, 0}, {-0.4, 0}, {0, 0}, {0.5, 1}, {1e15 + 0.5, 1e15 + 1}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(Conversion::round(c.in), c.out) << c.in;

    // The second argument is the number of decimals kept: 68.3659 with two is 6836.59 before
    // rounding, then 6837, then 68.37. Negative input gives 0 here as well.
    EXPECT_DOUBLE_EQ(Conversion::my_round(1.23456, 2), 1.23);
    EXPECT_DOUBLE_EQ(Conversion::my_round(1.235, 1), 1.2);
    EXPECT_DOUBLE_EQ(Conversion::my_round(68.3659, 2), 68.37);
    EXPECT_DOUBLE_EQ(Conversion::my_round(1234.5, 0), 1235);
    EXPECT_DOUBLE_EQ(Conversion::my_round(-1.5, 2), 0);
}

// ---------------------------------------------------------------------------
// Sizes under a configured capacity base (run in a configured home)

self_process::Outcome runInHome(const std::string& configuration, const std::string& base)
{
    // mkdtemp writes the chosen name over the X characters, so the pattern has to be a writable
    // array and not a literal.
    char pattern[] = "/tmp/zaltra-conversion-XXXXXX";
    const std::string home = mkdtemp(pattern);
    // The child enters bin, because the home is taken as the parent of the working directory. The
    // configuration lies beside it under data/conf.
    mkdir((home + "/bin").c_str(), 0700);
    mkdir((home + "/data").c_str(), 0700);
    mkdir((home + "/data/conf").c_str(), 0700);
    // The unnamed stream is destroyed at the end of this statement, so the file is complete before
    // the child is started.
    std::ofstream(home + "/data/conf/Zaltra.conf") << configuration;

    self_process::Launch launch;
    // Limits the child to the home cases, so that it does not run the rest of this program a
    // second time.
    launch.arguments = {"--gtest_filter=ConversionInConfiguredHome.*"};
    launch.environment = {std::string(HOME_ENV) + "=" + home, std::string(BASE_ENV) + "=" + base};
    // The caller searches the text for the summary and prints it on failure, so both streams are
    // gathered in one.
    launch.mergeOutput = true;
    const self_process::Outcome run = self_process::run(launch);
    // Comes after the run, since the child reads its configuration from this directory.
    std::system(("rm -rf '" + home + "'").c_str());
    return run;
}

TEST(Conversion, SizesFollowTheConfiguredCapacityBase)
{
    // Without this, a child started without the filter would go on to start children of its own.
    if (g_inConfiguredHome) GTEST_SKIP() << "already inside a configured home";
    // 1024 and 1000 have unit names of their own. 1023 and 0 stand for other values: one can still
    // divide, the other cannot.
    for (const char* base : {"1024", "1000", "1023", "0"}) {
        const self_process::Outcome run =
            runInHome(std::string("# capacity tests\nbase_for_drive_capacity_calculation = ") + base +
                          "\nuri_prefix = " + CHILD_PREFIX + "\n",
                      base);
        EXPECT_EQ(run.exitStatus, 0) << "base " << base << ":\n" << run.out;
        // gtest also exits with 0 when the filter matches nothing, which is what happens if the
        // home was not entered. The count rules that out, and it has to be raised whenever a
        // HOME_CASE is added.
        EXPECT_NE(run.out.find("[  PASSED  ] 7 tests."), std::string::npos) << run.out;
    }
}

class ConversionInConfiguredHome : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_base = std::getenv(BASE_ENV);
        // The configuration is read once per process. If something had read it before the
        // directory was changed, the base would be another one, and every table below would be
        // judged by the wrong column.
        ASSERT_EQ(std::to_string(launcher::Preferences::get_instance()->getBaseForDriveCapacityCalculation()), m_base)
            << "the configuration was read before the home was entered";
    }
    // The expectation for this run's base, from a row of four columns.
    const char* forBase(const char* at1024, const char* at1000, const char* at1023, const char* at0) const
    {
        // The columns stand in the order 1024, 1000, 1023, 0, and the last one also serves as the
        // fallback.
        if (m_base == "1024") return at1024;
        if (m_base == "1000") return at1000;
        if (m_base == "1023") return at1023;
        return at0;
    }
    // The overload for numbers. Tables of whole numbers can use it as long as their values fit a
    // double exactly.
    double forBase(double at1024, double at1000, double at1023, double at0) const
    {
        if (m_base == "1024") return at1024;
        if (m_base == "1000") return at1000;
        if (m_base == "1023") return at1023;
        return at0;
    }

    std::string m_base;
};

// A case of the configured home: it exists only in the child process, so
// the ordinary run neither lists nor skips it.
#define HOME_CASE(name)                                                                                    \
    class name : public ConversionInConfiguredHome {                                                       \
    public:                                                                                                \
        void TestBody() override;                                                                          \
    };                                                                                                     \
    const bool name##Registered =                                                                          \
        g_inConfiguredHome &&                                                                              \
        ::testing::RegisterTest("ConversionInConfiguredHome", #name, nullptr, nullptr, __FILE__, __LINE__, \
                                []() -> ConversionInConfiguredHome* { return new name; }) != nullptr;      \
    void name::TestBody()

// 2,097,152 blocks of 512 bytes are exactly 1 GiB.
const unsigned long long ONE_GIB_IN_BLOCKS = 2097152;
// 2^30 bytes divided by 10^9.
const double GIB_IN_DECIMAL_GB = 1.073741824;
// The same 2^30 bytes taken through three steps of 1023, about 1.0029.
const double GIB_BY_1023_CUBED = 1073741824.0 / 1023 / 1023 / 1023;

// The macro makes a class whose TestBody is the block below, and a bool whose initialiser
// registers it. In an ordinary run the && stops at g_inConfiguredHome, and RegisterTest is not
// called.
HOME_CASE(BlocksToSuitableUnitsFollowTheBaseRule)
{
    const struct {
        bool flag;
        unsigned short type;
        // One column per base, in the order forBase takes them. Without the flag the value is
        // worked out in steps of 1024 whatever the base, which then decides only the unit name;
        // for 1023 and 0 the name is not written at all.
        double value[4];
        const char* unit[4];
    } cases[] = {
        {false, 0, {1, 1, 1, 1}, {"GB", "GiB", KEEP, KEEP}},
        {true, 2, {1, 1, 1, 1}, {"GiB", "GiB", "GiB", "GiB"}},
        {true,
         10,
         {GIB_IN_DECIMAL_GB, GIB_IN_DECIMAL_GB, GIB_IN_DECIMAL_GB, GIB_IN_DECIMAL_GB},
         {"GB", "GB", "GB", "GB"}},
        // Type 0 with the flag divides by the configured base itself; a base
        // that cannot divide leaves the bytes as they are.
        {true, 0, {1, GIB_IN_DECIMAL_GB, GIB_BY_1023_CUBED, 1073741824.0}, {"GiB", "GB", KEEP, KEEP}},
    };
    for (const auto& c : cases) {
        double value = -1;
        std::string unit = KEEP;
        Conversion::convertSizeInBlocksToSuitableUnits(c.flag, c.type, ONE_GIB_IN_BLOCKS, value, unit);
        const double expected = forBase(c.value[0], c.value[1], c.value[2], c.value[3]);
        // A relative tolerance, because repeated division may leave a rounding error in the last
        // digits.
        EXPECT_NEAR(value, expected, expected * 1e-12) << c.flag << " " << c.type;
        EXPECT_EQ(unit, forBase(c.unit[0], c.unit[1], c.unit[2], c.unit[3])) << c.flag << " " << c.type;
    }
}

HOME_CASE(BlocksToDisplayUnitsDropTheFraction)
{
    // 3,000,000 blocks: 1.43 GiB, 1.536 GB.
    const struct {
        bool flag;
        unsigned short type;
        // 3,000,000 * 512 is 1,536,000,000 bytes, which drops to 1 with either kind of step. With
        // the flag, type 0 and base 0, nothing is divided and the full byte count comes back.
        unsigned long long value[4];
        const char* unit[4];
    } cases[] = {
        {false, 0, {1, 1, 1, 1}, {"GB", "GiB", KEEP, KEEP}},
        {true, 10, {1, 1, 1, 1}, {"GB", "GB", "GB", "GB"}},
        {true, 0, {1, 1, 1, 1536000000}, {"GiB", "GB", KEEP, KEEP}},
    };
    for (const auto& c : cases) {
        unsigned long long value = 7;
        std::string unit = KEEP;
        Conversion::convertSizeInBlocksToDisplayUnits(c.flag, c.type, 3000000, value, unit);
        // Picks the column by index, so that these integers are compared as they are and not by
        // way of a double.
        const int column = m_base == "1024" ? 0 : m_base == "1000" ? 1 : m_base == "1023" ? 2 : 3;
        EXPECT_EQ(value, c.value[column]) << c.flag << " " << c.type;
        EXPECT_EQ(unit, c.unit[column]) << c.flag << " " << c.type;
    }
}

HOME_CASE(DriveCapacityWithTheDecimalSwitch)
{
    // About 68.37, the drive's size in steps of 1024. With the decimal switch and base 1000 the
    // same drive reads 72; under the other bases the switch changes nothing.
    const double GB_68 = 143374738.0 * 512 / 1073741824.0;
    const struct {
        unsigned long long blocks;
        // Without the flag a block size of 0 counts as 512, as the second row shows: its expected
        // figures multiply by 512.
        unsigned int blockSize;
        bool decimalSwitch;
        double value[4];
        const char* unit[4];
    } cases[] = {
        // Pinned makers' figures.
        {143374738, 512, true, {GB_68, 72, GB_68, GB_68}, {"GB", "GB", KEEP, KEEP}},
        {71132960,
         0,
         true,
         {71132960.0 * 512 / 1073741824, 36, 71132960.0 * 512 / 1073741824, 71132960.0 * 512 / 1073741824},
         {"GB", "GB", KEEP, KEEP}},
        {143374738, 512, false, {GB_68, GB_68, GB_68, GB_68}, {"GB", "GiB", KEEP, KEEP}},
        {0, 512, true, {0, 0, 0, 0}, {"B", "B", KEEP, KEEP}},
        // The makers' formula: a 1 TB drive of 512-byte blocks, and of
        // 4096-byte blocks.
        {1953525168,
         512,
         true,
         {1953525168.0 * 512 / 1073741824, 1, 1953525168.0 * 512 / 1073741824, 1953525168.0 * 512 / 1073741824},
         {"GB", "TB", KEEP, KEEP}},
        {244188000,
         4096,
         true,
         {244188000.0 * 4096 / 1073741824, 999, 244188000.0 * 4096 / 1073741824, 244188000.0 * 4096 / 1073741824},
         {"GB", "GB", KEEP, KEEP}},
        // Above the formula's range: plain decimal steps.
        {2197265625,
         4096,
         true,
         {9e12 / 1099511627776, 9, 9e12 / 1099511627776, 9e12 / 1099511627776},
         {"TB", "TB", KEEP, KEEP}},
        // Below it (under 50 GB): plain decimal steps too.
        {1000000,
         512,
         true,
         {512000000.0 / 1048576, 512, 512000000.0 / 1048576, 512000000.0 / 1048576},
         {"MB", "MB", KEEP, KEEP}},
    };
    for (const auto& c : cases) {
        double value = -1;
        std::string unit = KEEP;
        Conversion::convertSizeInBlocksToSuitableUnitsUsingBlocks(false, 0, c.blocks, value, unit, c.blockSize,
                                                                  c.decimalSwitch);
        const double expected = forBase(c.value[0], c.value[1], c.value[2], c.value[3]);
        // The absolute part is needed for the row of zero blocks, where a relative tolerance alone
        // would be zero.
        EXPECT_NEAR(value, expected, 1e-9 + expected * 1e-12) << c.blocks << " x " << c.blockSize;
        EXPECT_EQ(unit, forBase(c.unit[0], c.unit[1], c.unit[2], c.unit[3])) << c.blocks << " x " << c.blockSize;
    }
}

HOME_CASE(DriveCapacityWithTheFlagUsesTheBlockSizeAsGiven)
{
    double value = -1;
    std::string unit = KEEP;
    // 1000 blocks of 4096 bytes are 4,096,000 bytes, so 4.096 MB in steps of 1000. With the flag
    // set, the decimal switch does not round it to a whole number.
    Conversion::convertSizeInBlocksToSuitableUnitsUsingBlocks(true, 10, 1000, value, unit, 4096, true);
    EXPECT_DOUBLE_EQ(value, 4.096);
    EXPECT_EQ(unit, "MB");

    // Here a block size of 0 is not replaced by 512, so the product is zero. The outputs still
    // hold the earlier result, which shows that both are written again.
    Conversion::convertSizeInBlocksToSuitableUnitsUsingBlocks(true, 10, 1000, value, unit, 0, true);
    EXPECT_DOUBLE_EQ(value, 0);
    EXPECT_EQ(unit, "B");
}

HOME_CASE(SixteenBitBytesFollowTheBaseRule)
{
    const struct {
        bool flag;
        unsigned short type;
        // The input has 16 bits, so it cannot exceed 65535. 5000 bytes give 4 by 1024 or 1023,
        // since 4.88 loses its fraction, and 5 by 1000; base 0 leaves 5000.
        unsigned short bytes;
        double value[4];
        const char* unit[4];
    } cases[] = {
        {false, 0, 2048, {2, 2, 2, 2}, {"KB", "KiB", KEEP, KEEP}},
        {false, 0, 512, {512, 512, 512, 512}, {"B", "B", KEEP, KEEP}},
        {true, 10, 5000, {5, 5, 5, 5}, {"KB", "KB", "KB", "KB"}},
        {true, 0, 5000, {4, 5, 4, 5000}, {"KiB", "KB", KEEP, KEEP}},
    };
    for (const auto& c : cases) {
        unsigned short value = 7;
        std::string unit = KEEP;
        Conversion::convertSizeFromBytes(c.flag, c.type, c.bytes, value, unit);
        EXPECT_EQ(value, forBase(c.value[0], c.value[1], c.value[2], c.value[3])) << c.bytes;
        EXPECT_EQ(unit, forBase(c.unit[0], c.unit[1], c.unit[2], c.unit[3])) << c.bytes;
    }
}

HOME_CASE(SizesToBlocksAndMegabytesReadUnitsOfTheChosenTable)
{
    // Marks a column where the call must write nothing. No real size is negative, so it cannot be
    // mistaken for a result.
    const double UNTOUCHED = -1;
    const struct {
        bool flag;
        unsigned short type;
        double size;
        const char* unit;
        unsigned short blockSize;
        // Without the flag the base decides which unit names are known: GB under 1024, GiB under
        // 1000, neither under the other two. An unknown unit leaves the output as it was. For
        // example, 1 GB by type 10 is 10^9 / 512 = 1953125 blocks, and 1.5 KiB with block size 0
        // is 1536 / 512 = 3.
        double blocks[4];
    } toBlocks[] = {
        {false, 0, 1, "GB", 512, {2097152, UNTOUCHED, UNTOUCHED, UNTOUCHED}},
        {false, 0, 1, "GiB", 0, {UNTOUCHED, 2097152, UNTOUCHED, UNTOUCHED}},
        {true, 10, 1, "GB", 512, {1953125, 1953125, 1953125, 1953125}},
        {true, 10, 2, "TB", 4096, {488281250, 488281250, 488281250, 488281250}},
        {true, 2, 1, "TiB", 4096, {268435456, 268435456, 268435456, 268435456}},
        {true, 2, 1.5, "KiB", 0, {3, 3, 3, 3}},
        {false, 0, 1, "B", 512, {UNTOUCHED, UNTOUCHED, UNTOUCHED, UNTOUCHED}},
        {true, 10, 1, "EB", 512, {UNTOUCHED, UNTOUCHED, UNTOUCHED, UNTOUCHED}},
    };
    for (const auto& c : toBlocks) {
        unsigned long long blocks = 12345;
        Conversion::convertSizeToBlocks(c.flag, c.type, blocks, c.size, c.unit, c.blockSize);
        const double expected = forBase(c.blocks[0], c.blocks[1], c.blocks[2], c.blocks[3]);
        // The marker is translated before any cast, because turning a negative double into an
        // unsigned type is undefined.
        EXPECT_EQ(blocks, expected == UNTOUCHED ? 12345ULL : static_cast<unsigned long long>(expected))
            << c.size << " " << c.unit;
    }

    const struct {
        bool flag;
        unsigned short type;
        double size;
        const char* unit;
        // The first row shows that the size loses its fraction before it is multiplied: 2.7 GB
        // becomes 2 * 1024 = 2048 MB.
        double mb[4];
    } toMB[] = {
        {false, 0, 2.7, "GB", {2048, UNTOUCHED, UNTOUCHED, UNTOUCHED}},
        {false, 0, 3, "TiB", {UNTOUCHED, 3145728, UNTOUCHED, UNTOUCHED}},
        {true, 10, 4096, "KB", {4, 4, 4, 4}},
        {true, 2, 3, "MiB", {3, 3, 3, 3}},
        {true, 2, 2, "PiB", {2147483648.0, 2147483648.0, 2147483648.0, 2147483648.0}},
        {true, 2, 1, "XB", {UNTOUCHED, UNTOUCHED, UNTOUCHED, UNTOUCHED}},
    };
    for (const auto& c : toMB) {
        double mb = UNTOUCHED;
        Conversion::convertSizeInMB(c.flag, c.type, c.size, c.unit, mb);
        EXPECT_DOUBLE_EQ(mb, forBase(c.mb[0], c.mb[1], c.mb[2], c.mb[3])) << c.size << " " << c.unit;
    }
}

HOME_CASE(UriPrefixIsCutOnlyWhereTheUriBeginsWithIt)
{
    // The configured prefix is read lower-cased and compared without case;
    // a text of its length but other letters, or one it only begins, is
    // below no prefix of this server.
    const struct {
        // A match counts only if the text ends after the prefix or goes on with a slash or a
        // question mark, as the first four rows do. With apix the prefix matches letter by letter
        // but the name goes on, so it is refused.
        const char* uri;
        bool below;
        const char* path;
    } cases[] = {
        {"/zaltra/test/api/1.0/servers/1", true, "/1.0/servers/1"},
        {"/ZALTRA/TEST/API/1.0/login", true, "/1.0/login"},
        {"/zaltra/test/api?x=1", true, "?x=1"},
        {"/zaltra/test/api", true, ""},
        {"/zbltra/test/api/1.0/servers/1", false, ""},
        {"/zaltra/test/apix/1.0/servers/1", false, ""},
        {"/1.0/servers/0/controllers/gen7/0", false, ""},
        {"/short", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        // Preset to show that a refused URI leaves the output alone.
        std::string path = "untouched";
        EXPECT_EQ(Conversion::pathBelowPrefix(c.uri, path), c.below) << c.uri;
        EXPECT_EQ(path, c.below ? c.path : "untouched") << c.uri;
        // This form returns an empty text both for a URI that is exactly the prefix and for one
        // outside it. Only the bool of pathBelowPrefix tells the two apart.
        EXPECT_EQ(Conversion::trimPrefixURI(c.uri), c.path) << c.uri;
    }
}

}  // namespace
