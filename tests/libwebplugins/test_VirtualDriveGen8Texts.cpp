// The texts of a Gen8 logical drive's codes and the progress of its running
// operations, by table: RAID levels on one span and spanned, the cache
// policies through both steps, and the progress arithmetic clients read
// (single-precision percentage, whole hours, the estimate's extra second,
// the background initialisation's 16-bit elapsed time).

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "libctlstore/Records.h"
#include "libsysbase/AppException.h"
#include "libsysbase/Json.h"

#include "libwebplugins/gen8/VirtualDriveGen8Plugin.h"
#include "libwebplugins/gen8/VirtualDriveOperationsGen8Plugin.h"

namespace {

using namespace plugins::gen8;
using namespace records;

// Each table row fills a zeroed raw record or passes a bare code, calls the plugin's function on
// it and compares the text that comes back. The progress tests build a one-entry list in memory,
// let writeLdProgress fill a JSON object, and compare what is left once the clock-dependent
// members are out. This helper drops blanks, newlines and tabs, so the writer's layout does not
// matter. It drops them inside strings too, so an expected text must hold none.
std::string text(const json::Object& o)
{
    std::string t;
    json::Writer::Append(o, t);
    std::string compact;
    for (char ch : t)
        if (ch != ' ' && ch != '\n' && ch != '\t') compact += ch;
    return compact;
}

TEST(VirtualDriveGen8Texts, RaidLevelsOnOneSpanAndSpanned)
{
    struct Case {
        unsigned primary, qualifier, spans;
        const char* level;
        const char* display;
    };
    // Level 17 with qualifier 0 is the row where the two functions part: on one span the level
    // reads "1" and the display "10", while on two spans both read "10". A span depth of 0 counts
    // as a single span, so level 5 stays "5" and does not become "50".
    const Case cases[] = {
        {0, 0, 1, "0", "0"},       {1, 0, 1, "1", "1"},       {5, 0, 0, "5", "5"},  {17, 0, 1, "1", "10"},
        {17, 1, 1, "1-EC", "1-EC"}, {17, 2, 1, "UNKNOWN", "UNKNOWN"}, {23, 0, 1, "1-EC", "1-EC"},
        {1, 0, 2, "10", "10"},     {5, 0, 2, "50", "50"},     {6, 0, 3, "60", "60"}, {0, 0, 2, "00", "00"},
        {17, 0, 2, "10", "10"},    {3, 0, 2, "", ""},
    };
    for (const Case& c : cases) {
        unsigned char p[qx8_ld_parameters::SIZE] = {};
        put(p, qx8_ld_parameters::primaryRaidLevel, c.primary);
        put(p, qx8_ld_parameters::raidLevelQualifier, c.qualifier);
        put(p, qx8_ld_parameters::spanDepth, c.spans);
        EXPECT_EQ(getLDRaidLevel(p), c.level) << c.primary << "/" << c.qualifier << "/" << c.spans;
        EXPECT_EQ(getLdDisplayRaidLevel(p), c.display) << c.primary << "/" << c.qualifier << "/" << c.spans;
    }
    // Level 3 has no text in either form, but the outcome depends on the spans: two spans give an
    // empty string in the table above, one span throws.
    unsigned char unknown[qx8_ld_parameters::SIZE] = {};
    put(unknown, qx8_ld_parameters::primaryRaidLevel, 3);
    put(unknown, qx8_ld_parameters::spanDepth, 1);
    EXPECT_THROW(getLDRaidLevel(unknown), utils::PluginException);
}

TEST(VirtualDriveGen8Texts, PoliciesAndStates)
{
    struct Case {
        unsigned cachePolicy;
        const char* read;
        const char* write;
    };
    // In these rows bit 2 goes with read-ahead and bit 0 with write-back. Bit 1 makes the
    // write-back a forced one, but counts for nothing without bit 0: 0x07 is forced, 0x06 is
    // write-through. The higher bits set in 0x65 and 0x11 do not change either text.
    const Case cases[] = {{0x06, "READ-AHEAD", "WRITE-THRU"},
                          {0x07, "READ-AHEAD", "FORCED-WRITE-BACK"},
                          {0x65, "READ-AHEAD", "WRITE-BACK"},
                          {0x11, "NO-READ-AHEAD", "WRITE-BACK"},
                          {0x02, "NO-READ-AHEAD", "WRITE-THRU"}};
    for (const Case& c : cases) {
        EXPECT_EQ(getReadPolicyStr(getReadPolicy(std::uint8_t(c.cachePolicy))), c.read) << c.cachePolicy;
        EXPECT_EQ(getWritePolicyStr(getWritePolicy(std::uint8_t(c.cachePolicy))), c.write) << c.cachePolicy;
    }
    // A code without a text gives an empty string here, not an exception as an unknown RAID level
    // on one span does.
    EXPECT_EQ(getLDState(4), "");
    EXPECT_EQ(getLDState(1), "PARTIALLY-DEGRADED");
    EXPECT_EQ(getAccessPolicyStr(3), "");
    EXPECT_EQ(getAccessPolicyStr(2), "BLOCKED");
    EXPECT_EQ(getDiskCachePolicyStr(7), "UNCHANGED");
    EXPECT_EQ(getPowerSavingPolicy(4), "T10");
}

TEST(VirtualDriveGen8Texts, ProgressAsClientsReadIt)
{
    struct Case {
        unsigned operation, wanted, progress, elapsed;
        double percent;        // 0: none shown
        const char* expected;  // with the clock texts and the percentage left out
    };
    // Progress runs from 0 to 65535. In the first row 32768 is 50.00076 percent after 100 s, so
    // 99.997 s are left; cut to 99 and with the extra second added, that is 1 min 40 s. Hours are
    // a total, not what remains after the days: 90000 s show as day 1 and hour 25. In the 16-bit
    // row 70000 - 65536 leaves 4464 s, or 1 h 14 min 24 s.
    const Case cases[] = {
        {1, 1, 32768, 100, 50.00076,
         "{\"elapsedTime\":{\"year\":0,\"month\":0,\"day\":0,\"hour\":0,\"minute\":1,\"second\":40},"
         "\"estimatedTimeLeft\":{\"year\":0,\"month\":0,\"day\":0,\"hour\":0,\"minute\":1,\"second\":40}}"},
        // Whole hours; nothing left to estimate at the end.
        {3, 3, 65535, 90000, 100,
         "{\"elapsedTime\":{\"year\":0,\"month\":0,\"day\":1,\"hour\":25,\"minute\":0,\"second\":0}}"},
        // No time yet: the percentage alone.
        {5, 5, 6553, 0, 9.99924, "{}"},
        // The background initialisation counts 16 bits of seconds.
        {2, 2, 65535, 70000, 100,
         "{\"elapsedTime\":{\"year\":0,\"month\":0,\"day\":0,\"hour\":1,\"minute\":14,\"second\":24}}"},
        {1, 1, 0, 100, 0, "{}"},      // no progress: nothing
        {1, 3, 32768, 100, 0, "{}"},  // another operation's entry
    };
    for (const Case& c : cases) {
        // Room for an 8-byte header and one 24-byte entry. The entry's fields are put from the
        // start of the list, as the header's are, and not from byte 8.
        unsigned char list[8 + 24] = {};
        put(list, vx8_array_header::count, 1);
        put(list, vx8_array_header::countCopy, 1);
        put(list, vx8_array_header::elementSize, 24);
        put(list, vx8_ld_progress::operation, c.operation);
        put(list, vx8_ld_progress::progress, c.progress);
        put(list, vx8_ld_progress::elapsed, c.elapsed);
        json::Object progress;
        plugins::VirtualDriveOperationsGen8Plugin::writeLdProgress(
            progress, records::ListView(list, sizeof list, records::lists::GEN8_ARRAY, 24), std::uint8_t(c.wanted),
            std::time(nullptr));
        // The two date texts depend on the current time and cannot stand in a fixed expectation.
        // Each must come and go together with its duration, and is then erased before the
        // comparison.
        const bool started = progress.Find("startDateTime") != progress.End();
        const bool estimated = progress.Find("estimatedEndDateTime") != progress.End();
        EXPECT_EQ(started, progress.Find("elapsedTime") != progress.End()) << c.expected;
        EXPECT_EQ(estimated, progress.Find("estimatedTimeLeft") != progress.End()) << c.expected;
        if (started) progress.Erase(progress.Find("startDateTime"));
        if (estimated) progress.Erase(progress.Find("estimatedEndDateTime"));
        auto percentage = progress.Find("percentage");
        // This has to stop the test, since the iterator is dereferenced below whenever the row
        // expects a percentage.
        ASSERT_EQ(percentage != progress.End(), c.percent != 0) << c.expected;
        if (c.percent != 0) {
            const json::Object& shown = percentage->element;
            // Single precision, as the firmware's tools compute it.
            EXPECT_NEAR(static_cast<const json::Number&>(shown["value"]).Value(), c.percent, 1e-4) << c.expected;
            progress.Erase(percentage);
        }
        EXPECT_EQ(text(progress), c.expected) << c.operation << "/" << c.progress;
    }
}

TEST(VirtualDriveGen8Texts, ProgressOfAnEntryShorterThanItsRecordIsNotShown)
{
    // The values are those of the 50 percent row above and the buffer holds all 24 bytes, but the
    // header gives entries of 12 bytes while the view is asked for 24. The entry must be passed
    // over without an exception, leaving the object empty.
    unsigned char list[8 + 24] = {};
    put(list, vx8_array_header::count, 1);
    put(list, vx8_array_header::elementSize, 12);
    put(list, vx8_ld_progress::operation, 1);
    put(list, vx8_ld_progress::progress, 32768);
    put(list, vx8_ld_progress::elapsed, 100);
    json::Object progress;
    plugins::VirtualDriveOperationsGen8Plugin::writeLdProgress(
        progress, records::ListView(list, sizeof list, records::lists::GEN8_ARRAY, 24), 1, std::time(nullptr));
    EXPECT_TRUE(progress.Empty());
}

}  // namespace
