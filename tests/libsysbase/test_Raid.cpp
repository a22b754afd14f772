/*
 * Checks how RAID level texts and firmware codes become level numbers and display texts, and how a
 * span keeps its array references. Levels are set either from a text at construction or later from
 * a firmware level with a qualifier, and are read back as a number or text. The span tests add
 * references and read them back through its list, count and drive group.
 */
#include "libsysbase/Raid.h"
#include "libsysbase/SpanHolder.h"

#include "libsysbase/AppException.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A text that is not matched exactly gives 0, the same number as the real level 0, so the two
// cannot be told apart afterwards. Case, a trailing blank or a RAID prefix is enough to miss.
TEST(Raid, TextsGiveLevelsByExactMatch)
{
    struct Case {
        std::string text;
        unsigned int level;
    };
    const std::vector<Case> cases = {
        {"0", 0},   {"1E", 17}, {"1-EC", 23}, {"1E_RLQ)", 18}, {"1", 1},  {"5", 5},  {"6", 6}, {"00", 0},
        {"10", 10}, {"50", 50}, {"60", 60},   {"RAID5", 0},    {"5 ", 0}, {"1e", 0}, {"", 0},  {"1E_RLQ", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.level, utils::Raid(c.text).getRaidLevel()) << c.text;
}

// The two displays differ for 1E and 1E_RLQ), shown as 1 in one and 10 in the other.
TEST(Raid, LevelTextsForBothGenerations)
{
    struct Case {
        std::string text;
        const char* shown;
        const char* gen8;
    };
    const std::vector<Case> cases = {
        {"0", "0", "0"}, {"1", "1", "1"},    {"1E", "1", "10"},        {"1E_RLQ)", "1", "10"}, {"5", "5", "5"},
        {"6", "6", "6"}, {"10", "10", "10"}, {"1-EC", "1-EC", "1-EC"}, {"50", "50", "50"},     {"60", "60", "60"},
    };
    for (const Case& c : cases) {
        utils::Raid raid(c.text);
        EXPECT_EQ(c.shown, raid.getRaidLevelStr()) << c.text;
        EXPECT_EQ(c.gen8, raid.getGen8VdDisplayRaidLevelStr()) << c.text;
        EXPECT_FALSE(raid.isSpan());
    }
}

// The qualifier matters only for level 17 here: 0 gives 18 and 1 gives 17.
TEST(Raid, FirmwareLevelAndQualifier)
{
    struct Case {
        unsigned char level;
        unsigned char qualifier;
        unsigned int expected;
    };
    const std::vector<Case> cases = {
        {0, 9, 0}, {1, 9, 1}, {5, 3, 5}, {6, 3, 6}, {17, 0, 18}, {17, 1, 17}, {23, 4, 23},
    };
    for (const Case& c : cases) {
        // Starts at 60, which no case expects, so a call that changed nothing would be noticed.
        utils::Raid raid("60");
        raid.setRaidLevel(c.level, c.qualifier);
        EXPECT_EQ(c.expected, raid.getRaidLevel()) << int(c.level) << "/" << int(c.qualifier);
    }
    utils::Raid raid("50");
    raid.setRaidLevel(17, 3);
    EXPECT_EQ(50, raid.getRaidLevel()) << "qualifier 2 or more keeps the level";
}

TEST(Raid, UnsupportedFirmwareLevelThrowsAndKeepsTheLevel)
{
    // 10 and 50 are valid as texts but are refused as firmware levels.
    for (unsigned char level : {10, 2, 50, 255}) {
        utils::Raid raid("5");
        try {
            raid.setRaidLevel(level, 0);
            ADD_FAILURE() << "no exception for " << int(level);
        } catch (const utils::PluginException& e) {
            EXPECT_EQ(1u, e.getErrorStatusCode());
            const std::string expected = "Raid:setRaidL - Unsupported or invalid Raidlevel = " + std::to_string(level);
            const std::string what = e.what();
            // Compares only the end of the message, since what() may put other text before it.
            EXPECT_EQ(expected, what.substr(what.size() - expected.size())) << what;
        }
        EXPECT_EQ(5, raid.getRaidLevel());
    }
}

TEST(SpanHolder, KeepsReferencesNewestFirst)
{
    utils::SpanHolder span;
    EXPECT_EQ(0u, span.getArrayCount());
    span.addArrayRef(5);
    span.addArrayRef(3);
    span.addArrayRef(7);
    span.addArrayRef(3);
    // Added as 5, 3, 7, 3: the order is reversed and the repeated 3 is kept twice.
    EXPECT_EQ((std::vector<unsigned short>{3, 7, 3, 5}), span.getArrayRefs());
    EXPECT_EQ(4u, span.getArrayCount());
    // The drive group is the newest reference, the first in the list.
    EXPECT_EQ(3, span.getDriveGroupId());
    EXPECT_EQ("1", span.getRaidLevel());
}

TEST(SpanHolder, CopiesTheListOut)
{
    utils::SpanHolder span;
    span.addArrayRef(9);
    std::vector<unsigned short> refs = span.getArrayRefs();
    // Changes the caller's copy; the span must still count one reference.
    refs.push_back(1);
    EXPECT_EQ(1u, span.getArrayCount());
    EXPECT_EQ(9, span.getDriveGroupId());
}

}  // namespace
