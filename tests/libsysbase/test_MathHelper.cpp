/*
 * Checks two ways of packing a pair of small numbers into one integer: a drive group above a
 * ten-bit index, and the product 2^a * 3^b. Both are checked against worked values and by
 * unpacking again, the second also where the product exceeds what a double holds exactly.
 */
#include "libsysbase/MathHelper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using utils::MathHelper;

namespace {

TEST(MathHelper, FreeSpaceIdsPackDriveGroupAndIndex)
{
    struct Case {
        unsigned short group;
        unsigned short index;
        std::int64_t id;
    };
    // The id is group * 1024 + index, so 3 and 2 give 3074, and the largest pair fills 26 bits.
    for (const Case& c : std::vector<Case>{{3, 2, 3074}, {0, 0, 0}, {65535, 1023, 67108863}, {1, 0, 1024}}) {
        EXPECT_EQ(c.id, MathHelper::pairedFreeSpaceId(c.group, c.index));
        unsigned short group = 0;
        EXPECT_EQ(c.index, MathHelper::unpairedFreeSpaceId(static_cast<std::uint64_t>(c.id), group));
        EXPECT_EQ(c.group, group);
    }
}

TEST(MathHelper, UnpairingKeepsSixteenBitsOfTheDriveGroup)
{
    unsigned short group = 0;
    EXPECT_EQ(5, MathHelper::unpairedFreeSpaceId((std::uint64_t(0x12345) << 10) | 5, group));
    EXPECT_EQ(0x2345, group);
}

TEST(MathHelper, PowerPairing)
{
    EXPECT_EQ(18u, MathHelper::pairNumber(1, 2));
    EXPECT_EQ(2, MathHelper::unpairNumber(18, 1));
    EXPECT_EQ(1u, MathHelper::pairNumber(0, 0));
    EXPECT_EQ(0, MathHelper::unpairNumber(1, 0));
}

TEST(MathHelper, EveryPairThatFits64BitsUnpairsExactly)
{
    for (unsigned short a = 0; a <= 63; ++a) {
        for (unsigned short b = 0; b <= 40; ++b) {
            // The sum is the base-2 logarithm of the product. For a = 0, b = 40 it is about 63.4
            // and fits; a = 1 passes 64.
            if (a + b * std::log2(3.0) >= 64) continue;
            ASSERT_EQ(b, MathHelper::unpairNumber(MathHelper::pairNumber(a, b), a)) << a << " " << b;
        }
    }
}

TEST(MathHelper, LargePowersOfThreeGoThroughDoublePrecision)
{
    const std::uint64_t exact = 16677181699666569ULL;  // 3^34, odd
    const std::uint64_t p34 = MathHelper::pairNumber(0, 34);
    // Doubles between 2^53 and 2^54 are two apart, so the odd exact power cannot be represented.
    EXPECT_EQ(0u, p34 % 2);
    EXPECT_LE(p34 > exact ? p34 - exact : exact - p34, 1u) << "one double step around the power";
    EXPECT_EQ(34, MathHelper::unpairNumber(p34, 0));
}

TEST(MathHelper, ArgumentsOutsideTheDefinedRangeGiveZero)
{
    EXPECT_EQ(0u, MathHelper::pairNumber(64, 0));
    EXPECT_EQ(0u, MathHelper::pairNumber(0, 41));
    EXPECT_EQ(0, MathHelper::unpairNumber(0, 0));
    EXPECT_EQ(0, MathHelper::unpairNumber(1000, 64));
    EXPECT_EQ(0, MathHelper::unpairNumber(3, 5)) << "n below 2^a";
}

}  // namespace
