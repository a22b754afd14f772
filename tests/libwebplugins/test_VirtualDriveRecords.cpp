// The drive-count, share and minimum-size rules of older virtual-drive
// creation, against the controller limits and layouts they are made for.

#include <gtest/gtest.h>

#include "libctlstore/Records.h"
#include "libwebplugins/storage/VirtualDriveRecords.h"

namespace {

using namespace plugins::vdcreate;
using records::put;
using records::u16;
namespace ci = records::qx_ctrl_info;

// Fewest in bits 0-3, most in 4-15, per level word.
_QX_CTRL_INFO limits()
{
    _QX_CTRL_INFO info = {};
    const unsigned words[10] = {1 | 32 << 4, 2 | 2 << 4,  3 | 32 << 4, 3 | 32 << 4, 4 | 32 << 4,
                                4 | 0 << 4,  6 | 32 << 4, 8 | 32 << 4, 0,           4 | 16 << 4};
    for (unsigned i = 0; i < 10; ++i) put(&info, ci::raidLevelDrives.at(i, u16(0, "drives")), words[i]);
    return info;
}

TEST(VirtualDriveRecords, DriveCountsFollowTheControllersWordForEachLevel)
{
    const _QX_CTRL_INFO info = limits();
    const struct {
        unsigned level, drives, spans;
        const char* kind;
        bool allowed;
    } cases[] = {
        {0, 0, 1, "QX", false},  // no drives, whatever the minimum
        {0, 64, 2, "QX", true},  // RAID 0 scales with its spans
        {0, 65, 2, "QX", false},
        // More than two mirrored drives: the 1E minimum of 3 and the 1E0 most
        // of 16 (an odd count is refused before these rules).
        {1, 2, 1, "QX", true},
        {1, 3, 1, "QX", true},
        {1, 17, 1, "QX", false},
        {17, 2, 1, "QX", false},
        {5, 2, 1, "QX", false},
        {5, 3, 1, "QX", true},
        {10, 4, 2, "QX", true},    // the RAID 10 minimum of 4 ...
        {10, 3, 2, "IR3", true},   // ... or the 1E minimum of 3 on an IR3
        {10, 17, 2, "QX", false},  // the 1E0 most
        {18, 4, 1, "QX", false},   // a level the rules do not know
    };
    for (const auto& c : cases)
        EXPECT_EQ(driveCountAllowed(c.level, info, c.drives, c.kind, c.spans), c.allowed)
            << c.level << " " << c.drives << " " << c.kind;
}

// A level whose word takes no drive is one the controller lacks, which a
// creation names as such rather than as too few drives.
TEST(VirtualDriveRecords, ALevelWhoseWordTakesNoDriveIsNotOffered)
{
    _QX_CTRL_INFO info = limits();
    put(&info, ci::raidLevelDrives.at(7, u16(0, "drives")), 0);  // no RAID 60
    const struct {
        unsigned level, drives, spans;
        bool offered;
    } cases[] = {
        {0, 1, 1, true},   {5, 2, 1, true},   {5, 40, 1, true},  // too many drives, yet offered
        {60, 6, 2, false}, {18, 4, 1, false},                     // no drives; a level the rules do not know
    };
    for (const auto& c : cases)
        EXPECT_EQ(levelOffered(c.level, info, c.drives, "QX", c.spans), c.offered) << c.level << " " << c.drives;
}

TEST(VirtualDriveRecords, ASizeIsSharedAmongTheDataDrivesOfASpan)
{
    const struct {
        unsigned level, drives;
        std::uint64_t share;
    } cases[] = {
        {0, 4, 250}, {1, 2, 1000}, {1, 4, 500}, {5, 3, 500}, {6, 4, 500}, {17, 4, 500}, {5, 1, 0}, {6, 2, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(perDriveShare(1000, c.level, c.drives, "QX"), c.share) << c.level;
    // A stripe row of 1 MB over the two data drives of a RAID 5 of three.
    EXPECT_TRUE(holdsStripeRow(2048, 3, 5, 1024));
    EXPECT_FALSE(holdsStripeRow(2047, 3, 5, 1024));
}

}  // namespace

// A level's text says whether it is built of spans; each span of a spanned
// level holds one group of its base level, as the controller's words give
// it (RAID 0 1 to 32, RAID 5 3 to 32, RAID 6 4 to 32 here).
TEST(VirtualDriveRecords, EachSpanOfASpannedLevelHoldsWhatItsBaseLevelTakes)
{
    const _QX_CTRL_INFO info = limits();
    const struct {
        const char* text;
        unsigned drivesPerSpan;
        bool spanned, fits;
    } cases[] = {
        {"0", 3, false, true},  {"00", 1, true, true},  {"00", 33, true, false}, {"1", 2, false, true},
        {"10", 2, true, true},  {"10", 4, true, true},  {"10", 1, true, false},  {"10", 3, true, false},
        {"50", 3, true, true},  {"50", 2, true, false}, {"60", 4, true, true},   {"60", 3, true, false},
        {"1E", 3, false, true},
    };
    for (const auto& c : cases) {
        unsigned level = 99;
        bool spanned = !c.spanned;
        ASSERT_TRUE(raidLevelOf(c.text, level, spanned)) << c.text;
        EXPECT_EQ(spanned, c.spanned) << c.text;
        EXPECT_EQ(spansHoldBaseLevel(level, spanned, c.drivesPerSpan, info), c.fits)
            << c.text << " " << c.drivesPerSpan;
    }
}
