/*
 * Checks how RaidUtility turns a raw controller configuration into one array's totals, its list of
 * free holes and the sizes reported as JSON. buildConfig produces the byte buffer from array and
 * logical drive specifications, RaidUtility builds either a legacy or an extended array record
 * from it, and the helpers here read that record through the layout that fits it. Table-driven
 * cases cover the arithmetic; the bad-input tests then overwrite counts and sizes in a valid
 * buffer to see that reading stays within it. The storage tests replace the drive query with a
 * fake that records its arguments in globals, which therefore need resetting between tests.
 */
#include "libctlstore/CommandHelper.h"
#include "libwebplugins/storage/RaidUtility.h"

#include "ConfigRecordBuilder.h"
#include "libsysbase/Json.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using plugins::RaidUtility;
using namespace testing_records;

namespace {

// A free range in blocks, counted on a single drive of the array and not over all its drives.
// Comparison and printing exist so that gtest can compare whole lists and show them on failure.
struct Hole {
    std::uint64_t start;
    std::uint64_t size;
    bool operator==(const Hole& o) const { return start == o.start && size == o.size; }
};

std::ostream& operator<<(std::ostream& out, const Hole& h) { return out << "{" << h.start << ", " << h.size << "}"; }

// Returns the bytes of whichever record the utility holds and sets the layout that belongs to
// them. The two kinds place their fields differently, so bytes and layout have to be used
// together. Without any record the result is nullptr and the legacy layout is set.
const unsigned char* recordOf(RaidUtility& util, const records::ArrayInfoLayout*& layout)
{
    if (util.getExistingArrayInfoExt() != nullptr) {
        layout = &records::ARRAY_INFO_EXT_LAYOUT;
        return util.getExistingArrayInfoExt()->bytes;
    }
    layout = &records::ARRAY_INFO_LAYOUT;
    return util.getExistingArrayInfo() ? util.getExistingArrayInfo()->bytes : nullptr;
}

// Collects the holes in the order of their ids. The start is read from the record itself and the
// size comes from getFreeHoleSize, so both views of a hole are checked against each other.
std::vector<Hole> holesOf(RaidUtility& util)
{
    const records::ArrayInfoLayout* L = nullptr;
    const unsigned char* info = recordOf(util, L);
    std::vector<Hole> holes;
    std::vector<int> ids;
    util.getDriveGroupFreeSpaceId(ids);
    for (int id : ids) {
        const auto i = static_cast<std::uint32_t>(id);
        holes.push_back({records::get(info, L->holes.at(i, records::vx_array_info::hole::startBlock)),
                         util.getFreeHoleSize(static_cast<unsigned short>(id))});
    }
    return holes;
}

// Reads one number from the current record; the pointer to member picks the same field in either
// layout. A record must exist, since its bytes are read without a null check.
std::uint64_t fieldOf(RaidUtility& util, records::Field records::ArrayInfoLayout::*field)
{
    const records::ArrayInfoLayout* L = nullptr;
    const unsigned char* info = recordOf(util, L);
    return records::get(info, L->*field);
}

constexpr std::uint16_t REF = 1;
// Four drives of 1000000 blocks each, the first with device id 20. Its total is therefore 4000000
// blocks, as the cases below expect.
const ArraySpec FOUR_DRIVES{REF, 1000000, 4, 20};

// One configuration and what must come out of it. In a logical drive the numbers are target id,
// RAID level, stripe code and drive count, followed by its spans as start, length and array
// reference.
struct HoleCase {
    const char* name;
    bool extended;
    std::vector<ArraySpec> arrays;
    std::vector<LdSpec> lds;
    unsigned int sectorSize;
    // Total and used are summed over the drives: a span of 500000 blocks on four drives uses
    // 2000000.
    std::uint64_t total;
    std::uint64_t used;
    // Unlike the two sums above, holes are measured per drive, so one array-wide hole is 1000000
    // long and not 4000000.
    std::vector<Hole> holes;
    // Size of the free tail behind the last logical drive, or 0 when there is none.
    std::uint64_t lastHole;
};

class RaidUtilityHoles : public ::testing::TestWithParam<HoleCase> {};

TEST_P(RaidUtilityHoles, BuildsTotalsAndFreeHolesOfTheArray)
{
    const HoleCase& c = GetParam();
    std::vector<unsigned char> config = buildConfig(c.extended, c.arrays, c.lds);
    RaidUtility util(REF, reinterpret_cast<_QX_CONFIG_DATA*>(config.data()), c.sectorSize, 0);

    // Exactly one of the two record kinds may exist, and it has to follow the kind of
    // configuration that was passed in.
    ASSERT_EQ(c.extended, util.getExistingArrayInfoExt() != nullptr);
    ASSERT_EQ(!c.extended, util.getExistingArrayInfo() != nullptr);
    EXPECT_EQ(c.total, fieldOf(util, &records::ArrayInfoLayout::total));
    EXPECT_EQ(c.used, fieldOf(util, &records::ArrayInfoLayout::used));
    EXPECT_EQ(c.holes, holesOf(util));
    EXPECT_EQ(c.lastHole, util.getDriveGroupLastHoleBlock());
}

// Stripe code 7 means 128 blocks, so a gap of 200000 becomes 1562 * 128 = 199936. With 4096-byte
// sectors the unit is 16 blocks, and 200000 already fits. The tail is not rounded: 600000 is no
// multiple of 128 and stays. Gaps need at least 2048 blocks, but a tail of 10 still counts. Where
// a logical drive claims eight drives, 8 * 500000 reaches the total of 4000000, so no hole is
// reported although half of each drive looks free.
const std::vector<HoleCase> HOLE_CASES = {
    {"OneDriveAtTheStartLeavesTheTail",
     false,
     {FOUR_DRIVES},
     {{0, 5, 7, 4, {{0, 500000, REF}}}},
     512,
     4000000,
     2000000,
     {{500000, 500000}},
     500000},
    {"GapRoundedDownToTheStripe",
     false,
     {FOUR_DRIVES},
     {{0, 5, 7, 4, {{0, 100000, REF}}}, {1, 5, 7, 4, {{300000, 100000, REF}}}},
     512,
     4000000,
     800000,
     {{100000, 199936}, {400000, 600000}},
     600000},
    {"LargeSectorsRoundToAnEighthOfTheStripe",
     false,
     {FOUR_DRIVES},
     {{0, 5, 7, 4, {{0, 100000, REF}}}, {1, 5, 7, 4, {{300000, 100000, REF}}}},
     4096,
     4000000,
     800000,
     {{100000, 200000}, {400000, 600000}},
     600000},
    {"ExtendedArrayRecordsGiveTheSameHoles",
     true,
     {FOUR_DRIVES},
     {{0, 5, 7, 4, {{0, 100000, REF}}}, {1, 5, 7, 4, {{300000, 100000, REF}}}},
     512,
     4000000,
     800000,
     {{100000, 199936}, {400000, 600000}},
     600000},
    {"GapBelowTheMinimumIsNoHoleButASmallTailIs",
     false,
     {FOUR_DRIVES},
     {{0, 0, 0, 4, {{0, 100000, REF}}}, {1, 0, 0, 4, {{102000, 897990, REF}}}},
     512,
     4000000,
     3991960,
     {{999990, 10}},
     10},
    {"GapOfExactlyTheMinimumIsAHole",
     false,
     {FOUR_DRIVES},
     {{0, 0, 0, 4, {{0, 100000, REF}}}, {1, 0, 0, 4, {{102048, 897952, REF}}}},
     512,
     4000000,
     3991808,
     {{100000, 2048}},
     0},
    {"GapOneBlockBelowTheMinimumIsNoHole",
     false,
     {FOUR_DRIVES},
     {{0, 0, 0, 4, {{0, 100000, REF}}}, {1, 0, 0, 4, {{102047, 897953, REF}}}},
     512,
     4000000,
     3991812,
     {},
     0},
    {"LogicalDrivesListedOutOfOrderAreSortedByStart",
     false,
     {FOUR_DRIVES},
     {{1, 5, 0, 4, {{600000, 100000, REF}}}, {0, 5, 0, 4, {{0, 100000, REF}}}},
     512,
     4000000,
     800000,
     {{100000, 500000}, {700000, 300000}},
     300000},
    {"ArrayUsedUpHasNoHoles",
     false,
     {FOUR_DRIVES},
     {{0, 5, 0, 4, {{0, 500000, REF}}}, {1, 5, 0, 4, {{500000, 500000, REF}}}},
     512,
     4000000,
     4000000,
     {},
     0},
    {"UsedReachingTheTotalStopsBeforeAnyHole",
     false,
     {FOUR_DRIVES},
     {{0, 0, 0, 8, {{0, 500000, REF}}}},
     512,
     4000000,
     4000000,
     {},
     0},
    {"NoLogicalDriveLeavesOneHoleOverTheWholeArray",
     false,
     {FOUR_DRIVES},
     {},
     512,
     4000000,
     0,
     {{0, 1000000}},
     1000000},
    {"SpansOnOtherArraysDoNotCount",
     false,
     {{2, 500000, 2, 40}, FOUR_DRIVES, {3, 800000, 3, 50}},
     {{0, 1, 0, 2, {{0, 500000, 2}}},
      {1, 50, 0, 3, {{0, 400000, 3}, {200000, 100000, REF}}},
      {2, 0, 0, 3, {{400000, 400000, 3}}}},
     512,
     4000000,
     300000,
     {{0, 200000}, {300000, 700000}},
     700000},
};

// The case name becomes part of the test name, where gtest allows only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, RaidUtilityHoles, ::testing::ValuesIn(HOLE_CASES),
                         [](const ::testing::TestParamInfo<HoleCase>& info) { return std::string(info.param.name); });

// Makes 40 gaps and a tail, more than the table can hold. Hole i starts at i * 5096 and is 4096
// long, so the last one kept is number 31 at 157976.
TEST(RaidUtility, HoleTableHoldsAtMost32Holes)
{
    std::vector<LdSpec> lds;
    // 40 logical drives of 1000 blocks with gaps of 4096 between them.
    for (std::uint8_t i = 0; i < 40; ++i) lds.push_back({i, 0, 0, 1, {{4096 + i * 5096ULL, 1000, REF}}});
    std::vector<unsigned char> config = buildConfig(false, {{REF, 1000000, 1, 0}}, lds);
    RaidUtility util(REF, reinterpret_cast<_QX_CONFIG_DATA*>(config.data()), 512, 0);

    const std::vector<Hole> holes = holesOf(util);
    ASSERT_EQ(32u, holes.size());
    EXPECT_EQ((Hole{0, 4096}), holes.front());
    EXPECT_EQ((Hole{31 * 5096ULL, 4096}), holes.back());
    EXPECT_EQ(0u, util.getDriveGroupLastHoleBlock()) << "no room left for the tail";
    // The first id past the table gives 0 and is not used to read behind it.
    EXPECT_EQ(0u, util.getFreeHoleSize(32));
}

// 300 logical drives of 100 blocks lie back to back. All of them count as used, 30000 blocks, but
// 256 are recorded. The hole search thus believes the used space ends at 256 * 100 = 25600 and
// reports the remaining 74400.
TEST(RaidUtility, MoreThan256LogicalDrivesAllCountAsUsed)
{
    std::vector<LdSpec> lds;
    for (unsigned int i = 0; i < 300; ++i)
        lds.push_back({static_cast<std::uint8_t>(i), 0, 0, 1, {{i * 100ULL, 100, REF}}});
    std::vector<unsigned char> config = buildConfig(false, {{REF, 100000, 1, 0}}, lds);
    RaidUtility util(REF, reinterpret_cast<_QX_CONFIG_DATA*>(config.data()), 512, 0);

    EXPECT_EQ(30000u, fieldOf(util, &records::ArrayInfoLayout::used));
    EXPECT_EQ(256u, fieldOf(util, &records::ArrayInfoLayout::ldCount));
    EXPECT_EQ((std::vector<Hole>{{25600, 74400}}), holesOf(util)) << "the walk sees only the recorded logical drives";
}

// A RAID level with its drive count, and the usable size expected for a hole of 1000 blocks per
// drive.
struct RaidSizeCase {
    std::uint8_t level;
    std::uint16_t drives;
    std::uint64_t expected;
};

class RaidUtilityRaidSize : public ::testing::TestWithParam<RaidSizeCase> {};

// The level is taken from the logical drive already on the array. That drive fills 999000 of
// 1000000 blocks, which leaves hole 0 with 1000.
TEST_P(RaidUtilityRaidSize, AdjustsAHoleOf1000BlocksForTheLevel)
{
    const RaidSizeCase& c = GetParam();
    std::vector<unsigned char> config =
        buildConfig(false, {{REF, 1000000, c.drives, 0}},
                    {{0, c.level, 0, static_cast<std::uint8_t>(c.drives), {{0, 999000, REF}}}});
    RaidUtility util(REF, reinterpret_cast<_QX_CONFIG_DATA*>(config.data()), 512, 0);
    // Fixes the input of the calculation first, so a wrong hole is not mistaken for a wrong level
    // formula.
    ASSERT_EQ(1000u, util.getFreeHoleSize(0));
    EXPECT_EQ(c.expected, util.getRaidSpecificSize(0));
}

// Levels 5 and 50 lose one drive: 3 drives give 2 * 1000. Levels 6 and 60 lose two: 4 drives give
// 2000. Levels 1 and 17 keep half. One drive at level 6 has nothing left after parity and must
// give 0, not a huge number from an unsigned subtraction.
INSTANTIATE_TEST_SUITE_P(Levels, RaidUtilityRaidSize,
                         ::testing::Values(RaidSizeCase{5, 3, 2000}, RaidSizeCase{50, 3, 2000},
                                           RaidSizeCase{1, 2, 1000}, RaidSizeCase{17, 4, 2000},
                                           RaidSizeCase{6, 4, 2000}, RaidSizeCase{60, 4, 2000},
                                           RaidSizeCase{0, 4, 4000}, RaidSizeCase{10, 4, 4000}, RaidSizeCase{6, 1, 0}));

// 300 drives do not fit into eight bits. Cut to a byte the count would be 44 and the result 44000
// instead of 300000.
TEST(RaidUtility, ExtendedArrayReadsA16BitDriveCount)
{
    std::vector<unsigned char> config = buildConfig(true, {{REF, 1000000, 300, 0}}, {{0, 0, 0, 1, {{0, 999000, REF}}}});
    RaidUtility util(REF, reinterpret_cast<_QX_CONFIG_DATA*>(config.data()), 512, 0);
    EXPECT_EQ(300000u, util.getRaidSpecificSize(0));
}

// A missing configuration is reported by the return value 1 and leaves no record. Every query must
// then give an empty or zero result, and getStorageInfo must not add anything to the object, even
// with a null command table.
TEST(RaidUtility, WithoutAConfigurationThereIsNoRecord)
{
    RaidUtility empty;
    EXPECT_EQ(1, empty.setExistingArrayInfo(REF, nullptr, 512, 0));
    EXPECT_EQ(nullptr, empty.getExistingArrayInfo());
    EXPECT_EQ(nullptr, empty.getExistingArrayInfoExt());
    std::vector<int> ids;
    empty.getDriveGroupFreeSpaceId(ids);
    EXPECT_TRUE(ids.empty());
    EXPECT_EQ(0u, empty.getFreeHoleSize(0));
    EXPECT_EQ(0u, empty.getRaidSpecificSize(0));
    json::Object out;
    empty.getStorageInfo(out, nullptr, 0, "srv", "sess");
    EXPECT_TRUE(out.Empty());
}

// Differs from having no configuration: a record is built, but with a total of 0. The logical
// drive does refer to array 9, so its blocks must not create holes in an array that does not
// exist.
TEST(RaidUtility, AnArrayReferenceThatMatchesNoArrayGivesAZeroArray)
{
    std::vector<unsigned char> config = buildConfig(false, {FOUR_DRIVES}, {{0, 0, 0, 4, {{0, 1000, 9}}}});
    RaidUtility util(9, reinterpret_cast<_QX_CONFIG_DATA*>(config.data()), 512, 0);
    EXPECT_EQ(0u, fieldOf(util, &records::ArrayInfoLayout::total));
    EXPECT_TRUE(holesOf(util).empty());
}

// Goes from a legacy to an extended configuration on one object. The old record has to disappear,
// because the two getters are how callers tell which kind is present.
TEST(RaidUtility, RebuildingReplacesTheRecord)
{
    std::vector<unsigned char> legacy = buildConfig(false, {FOUR_DRIVES}, {});
    std::vector<unsigned char> extended = buildConfig(true, {FOUR_DRIVES}, {});
    RaidUtility util(REF, reinterpret_cast<_QX_CONFIG_DATA*>(legacy.data()), 512, 0);
    EXPECT_EQ(0, util.setExistingArrayInfo(REF, reinterpret_cast<_QX_CONFIG_DATA*>(extended.data()), 512, 0));
    EXPECT_EQ(nullptr, util.getExistingArrayInfo());
    EXPECT_NE(nullptr, util.getExistingArrayInfoExt());
}

TEST(RaidUtility, CompareSBlkOrdersEntriesByStartBlock)
{
    unsigned char a[24] = {}, b[24] = {};
    records::put(a, records::vx_array_info::ld::startBlock, 5);
    // Lies beyond 32 bits on purpose. A comparison that narrowed the difference to an int would
    // see 5 and order the two entries the wrong way round.
    records::put(b, records::vx_array_info::ld::startBlock, 1ULL << 40);
    EXPECT_EQ(-1, RaidUtility::compareSBlk(a, b));
    EXPECT_EQ(1, RaidUtility::compareSBlk(b, a));
    EXPECT_EQ(0, RaidUtility::compareSBlk(a, a));
}

// ----------------------------------------------------------------- bad input

TEST(RaidUtilityBadInput, ArrayCountBeyondTheBufferReadsOnlyWholeRecords)
{
    // The wanted array comes second, so the search must pass over array 7 and still find it among
    // the whole records.
    std::vector<unsigned char> config =
        buildConfig(false, {{7, 1000, 1, 0}, FOUR_DRIVES}, {{0, 0, 0, 4, {{0, 1000, REF}}}});
    // Logical drives are located behind the claimed number of arrays, so a count of 500 moves them
    // out of the buffer as well. This is why the used size drops to 0 while the total stays right.
    records::put(config.data(), records::qx_config_data::arrayCount, 500);
    RaidUtility util(REF, reinterpret_cast<_QX_CONFIG_DATA*>(config.data()), 512, 0);
    EXPECT_EQ(4000000u, fieldOf(util, &records::ArrayInfoLayout::total));
    EXPECT_EQ(0u, fieldOf(util, &records::ArrayInfoLayout::used))
        << "logical drives behind the claimed arrays lie past the buffer";
}

TEST(RaidUtilityBadInput, LogicalDriveCountBeyondTheBufferIsCut)
{
    std::vector<unsigned char> config = buildConfig(false, {FOUR_DRIVES}, {{0, 0, 0, 4, {{0, 1000, REF}}}});
    // One logical drive is really present. It is still counted, 1000 blocks on 4 drives, and
    // reading stops where no further whole record fits.
    records::put(config.data(), records::qx_config_data::ldCount, 60000);
    RaidUtility util(REF, reinterpret_cast<_QX_CONFIG_DATA*>(config.data()), 512, 0);
    EXPECT_EQ(4000u, fieldOf(util, &records::ArrayInfoLayout::used));
}

TEST(RaidUtilityBadInput, TotalSizeBeyondTheKnownBufferIsNotBelieved)
{
    std::vector<unsigned char> config = buildConfig(false, {FOUR_DRIVES}, {{0, 0, 0, 4, {{0, 1000, REF}}}});
    records::put(config.data(), records::qx_config_data::totalSize, 1u << 30);
    RaidUtility util;
    // This entry takes the real length as an argument, and that length limits reading even though
    // the configuration claims a gigabyte.
    EXPECT_EQ(0, util.setExistingArrayInfoFromBuffer(REF, config.data(), config.size(), 512));
    EXPECT_EQ(4000u, fieldOf(util, &records::ArrayInfoLayout::used));
}

TEST(RaidUtilityBadInput, TotalSizeSmallerThanTheCountsHidesWhatLiesBehindIt)
{
    std::vector<unsigned char> config = buildConfig(false, {FOUR_DRIVES}, {{0, 0, 0, 4, {{0, 1000, REF}}}});
    // The claimed size now ends behind the array record. The array is read, but the logical drive
    // after it is ignored although its bytes are in the buffer.
    records::put(config.data(), records::qx_config_data::totalSize, 32 + 288);
    RaidUtility util(REF, reinterpret_cast<_QX_CONFIG_DATA*>(config.data()), 512, 0);
    EXPECT_EQ(4000000u, fieldOf(util, &records::ArrayInfoLayout::total));
    EXPECT_EQ(0u, fieldOf(util, &records::ArrayInfoLayout::used));
}

TEST(RaidUtilityBadInput, BufferShorterThanTheHeaderGivesAnEmptyArray)
{
    std::vector<unsigned char> config = buildConfig(false, {FOUR_DRIVES}, {});
    RaidUtility util;
    // Ten bytes do not hold a header. The call still succeeds with 0 and builds a record, whose
    // total is 0.
    EXPECT_EQ(0, util.setExistingArrayInfoFromBuffer(REF, config.data(), 10, 512));
    EXPECT_EQ(0u, fieldOf(util, &records::ArrayInfoLayout::total));
    EXPECT_TRUE(holesOf(util).empty());
}

TEST(RaidUtilityBadInput, SpanDepthAboveEightReadsOnlyTheEightSpanSlots)
{
    // The matching span would sit in slot 8, which is the next record.
    std::vector<unsigned char> config =
        buildConfig(false, {FOUR_DRIVES}, {{0, 0, 0, 4, {{0, 1000, 9}}}, {1, 0, 0, 4, {{5000, 1000, 9}}}});
    unsigned char* first = ldConfigAt(config, false, 1, 0);
    // Claims 255 spans where the record has room for eight. The real spans point to array 9, so
    // nothing in the valid slots matches REF.
    records::put(first, records::qx_ld_config::spanDepth, 255);
    // Make the bytes just past the first record look like a matching span.
    unsigned char* second = ldConfigAt(config, false, 1, 1);
    records::put(second, records::qx_ld_config::targetId, 0);
    // These two offsets are where a ninth span would have its length and array reference. If it
    // were read, 777 blocks on 4 drives would appear as 3108 used.
    records::put(second, records::Field{8, 8, 0, 0, "asNumBlocks"}, 777);
    records::put(second, records::Field{16, 2, 0, 0, "asArrayRef"}, REF);
    RaidUtility util(REF, reinterpret_cast<_QX_CONFIG_DATA*>(config.data()), 512, 0);
    EXPECT_EQ(0u, fieldOf(util, &records::ArrayInfoLayout::used));
}

// The second logical drive lies inside the first. The search must remember the furthest end seen,
// 600000; going by the last drive alone it would report free space from 11000 on.
TEST(RaidUtilityBadInput, NestedLogicalDrivesDoNotReopenUsedSpace)
{
    std::vector<unsigned char> config =
        buildConfig(false, {FOUR_DRIVES}, {{0, 0, 0, 1, {{0, 600000, REF}}}, {1, 0, 0, 1, {{10000, 1000, REF}}}});
    RaidUtility util(REF, reinterpret_cast<_QX_CONFIG_DATA*>(config.data()), 512, 0);
    EXPECT_EQ((std::vector<Hole>{{600000, 400000}}), holesOf(util));
}

// A code of 200 is far too large for a shift. The gap of 9000 blocks must come out unrounded, and
// the tail must follow as usual.
TEST(RaidUtilityBadInput, HugeStripeCodeDoesNotBreakTheWalk)
{
    std::vector<unsigned char> config =
        buildConfig(false, {FOUR_DRIVES}, {{0, 0, 200, 1, {{0, 1000, REF}}}, {1, 0, 200, 1, {{10000, 1000, REF}}}});
    RaidUtility util(REF, reinterpret_cast<_QX_CONFIG_DATA*>(config.data()), 512, 0);
    EXPECT_EQ((std::vector<Hole>{{1000, 9000}, {11000, 989000}}), holesOf(util));
}

// ------------------------------------------------------------- storage info

struct SlotCall {
    // What the fake drive query was last asked, and how often it was called.
    int calls = 0;
    unsigned short controllerId = 0;
    unsigned short deviceId = 0;
    std::string serverId;
    std::string sessionId;
};
SlotCall g_slotCall;
// Return value of the fake query; 0 is success and any other value a failure.
int g_slotResult = 0;
std::uint16_t g_blockSize = 512;

// Stands in for the controller's drive query. It writes just the block size, and only on success,
// so after a failure the caller's structure is left as it was. The function has to be a plain one
// to fit the table's pointer, which is why its state is global.
int fakeGetPhysicalDeviceInfo(std::uint32_t controllerId, std::uint16_t deviceId, _QX_PD_INFO* info,
                              const char* serverId, const char* sessionId)
{
    ++g_slotCall.calls;
    g_slotCall.controllerId = controllerId;
    g_slotCall.deviceId = deviceId;
    g_slotCall.serverId = serverId;
    g_slotCall.sessionId = sessionId;
    if (g_slotResult == 0) records::put(info->bytes, records::qx_pd_info::userDataBlockSize, g_blockSize);
    return g_slotResult;
}

// The older command table with only the drive query filled in.
struct FakeCommandTable {
    // The braces zero the table before the constructor fills in the one entry that getStorageInfo
    // needs here.
    _COMMAND_HELPER_INFO slots{};
    FakeCommandTable() { slots.getPhysicalDeviceInfo = &fakeGetPhysicalDeviceInfo; }
    const _COMMAND_HELPER_INFO* table() const { return &slots; }
};

// The sizes appear twice: as block counts, and as the scaled value with its unit that is meant for
// display.
struct StorageCase {
    const char* name;
    ArraySpec array;
    std::vector<LdSpec> lds;
    std::uint64_t total, configured, free;
    double totalValue;
    const char* totalUnit;
    double freeValue;
    const char* freeUnit;
};

class RaidUtilityStorage : public ::testing::TestWithParam<StorageCase> {
protected:
    // Other tests change the global fake state, so each case starts with a successful query,
    // 512-byte blocks and a cleared call record.
    void SetUp() override
    {
        g_slotCall = SlotCall();
        g_slotResult = 0;
        g_blockSize = 512;
    }
};

// Follows three keys into the result, such as storage, free, value. The type is not checked, so
// the entry has to be a number. Block counts of this size are exact in a double and can be
// compared with integers.
double number(const json::Object& o, const char* a, const char* b, const char* c)
{
    return static_cast<const json::Number&>(o[a][b][c]).Value();
}
std::string text(const json::Object& o, const char* a, const char* b, const char* c)
{
    return static_cast<const json::String&>(o[a][b][c]).Value();
}

// The array reference comes from the case, and the query succeeds with 512-byte blocks, so what
// differs between the cases is level, drive count and size.
TEST_P(RaidUtilityStorage, WritesTotalConfiguredAndFreeForTheLevel)
{
    const StorageCase& c = GetParam();
    std::vector<unsigned char> config = buildConfig(false, {c.array}, c.lds);
    RaidUtility util(c.array.ref, reinterpret_cast<_QX_CONFIG_DATA*>(config.data()), 512, 0);
    FakeCommandTable table;
    json::Object out;
    util.getStorageInfo(out, table.table(), 3, "server-a", "session-b");

    EXPECT_EQ(c.total, number(out, "storage", "storage", "512blocks"));
    EXPECT_EQ(c.configured, number(out, "storage", "configured", "512blocks"));
    EXPECT_EQ(c.free, number(out, "storage", "free", "512blocks"));
    EXPECT_DOUBLE_EQ(c.totalValue, number(out, "storage", "storage", "value"));
    EXPECT_EQ(c.totalUnit, text(out, "storage", "storage", "unit"));
    EXPECT_DOUBLE_EQ(c.freeValue, number(out, "storage", "free", "value"));
    EXPECT_EQ(c.freeUnit, text(out, "storage", "free", "unit"));
}

// A power of two, so the gigabyte values below are exact; 2097152 * 512 bytes is 1024 * 1024 *
// 1024.
constexpr std::uint64_t GIB = 2097152;  // 512-byte blocks

// At level 5, three drives of 1 GB count as two. The level 1 case shows single precision:
// 123456789 lies where floats are 8 apart and becomes 123456792, and free is that less the 1000
// configured. In the small case 1000 blocks are 500 KB, while the free 100 blocks, 50 KB, are
// shown as 0. Level 50 is not in the table of levels and gives zeros throughout.
const std::vector<StorageCase> STORAGE_CASES = {
    {"Raid5CountsOneDriveLessForParity",
     {REF, GIB, 3, 8},
     {{0, 5, 0, 3, {{0, GIB / 2, REF}}}},
     2 * GIB,
     GIB,
     GIB,
     2,
     "GB",
     1,
     "GB"},
    {"Raid6CountsTwoDrivesLess",
     {REF, GIB, 4, 8},
     {{0, 6, 0, 4, {{0, GIB / 2, REF}}}},
     2 * GIB,
     GIB,
     GIB,
     2,
     "GB",
     1,
     "GB"},
    {"Raid0CountsEveryBlock",
     {REF, GIB, 2, 8},
     {{0, 0, 0, 2, {{0, GIB / 2, REF}}}},
     2 * GIB,
     GIB,
     GIB,
     2,
     "GB",
     1,
     "GB"},
    {"Raid1GoesThroughSinglePrecision",
     {REF, 123456789, 2, 8},
     {{0, 1, 0, 2, {{0, 1000, REF}}}},
     123456792,
     1000,
     123455792,
     123456792.0 * 512 / (1024.0 * 1024 * 1024),
     "GB",
     123455792.0 * 512 / (1024.0 * 1024 * 1024),
     "GB"},
    {"FreeSpaceBelowAMegabyteShowsAsNone",
     {REF, 1000, 1, 8},
     {{0, 0, 0, 1, {{0, 900, REF}}}},
     1000,
     900,
     100,
     500,
     "KB",
     0,
     "KB"},
    {"LevelOutsideTheTableWritesZeros",
     {REF, GIB, 3, 8},
     {{0, 50, 0, 3, {{0, GIB / 2, REF}}}},
     0,
     0,
     0,
     0,
     "B",
     0,
     "B"},
};

INSTANTIATE_TEST_SUITE_P(Cases, RaidUtilityStorage, ::testing::ValuesIn(STORAGE_CASES),
                         [](const ::testing::TestParamInfo<StorageCase>& info) {
                             return std::string(info.param.name);
                         });

// The array's first device id is 42, and a single query for that drive is enough to learn the
// block size. Controller, server and session are passed through unchanged.
TEST(RaidUtilityStorageQuery, AsksForTheFirstDriveOfTheArray)
{
    g_slotCall = SlotCall();
    g_slotResult = 0;
    std::vector<unsigned char> config = buildConfig(false, {{REF, GIB, 3, 42}}, {});
    RaidUtility util(REF, reinterpret_cast<_QX_CONFIG_DATA*>(config.data()), 512, 0);
    FakeCommandTable table;
    json::Object out;
    util.getStorageInfo(out, table.table(), 3, "server-a", "session-b");
    EXPECT_EQ(1, g_slotCall.calls);
    EXPECT_EQ(3, g_slotCall.controllerId);
    EXPECT_EQ(42, g_slotCall.deviceId);
    EXPECT_EQ("server-a", g_slotCall.serverId);
    EXPECT_EQ("session-b", g_slotCall.sessionId);
}

// The drive query only refines the result. With a failing query, and then with no command table at
// all, the sizes must still be written and come out as for 512-byte blocks.
TEST(RaidUtilityStorageQuery, FailedOrMissingDriveQueryStillWritesTheSizes)
{
    std::vector<unsigned char> config = buildConfig(false, {{REF, GIB, 2, 8}}, {{0, 0, 0, 2, {{0, GIB / 2, REF}}}});
    RaidUtility util(REF, reinterpret_cast<_QX_CONFIG_DATA*>(config.data()), 512, 0);
    FakeCommandTable table;
    for (const _COMMAND_HELPER_INFO* commandTable :
         {table.table(), static_cast<const _COMMAND_HELPER_INFO*>(nullptr)}) {
        g_slotResult = 12;
        json::Object out;
        util.getStorageInfo(out, commandTable, 0, "s", "t");
        EXPECT_EQ(2.0 * GIB, number(out, "storage", "storage", "512blocks"));
        EXPECT_EQ("GB", text(out, "storage", "storage", "unit"));
    }
    // Restores success for the tests that follow, as the variable is shared.
    g_slotResult = 0;
}

// Each drive has an eighth of the usual number of blocks, but each block is eight times as large.
// That is again 1 GB per drive and 2 GB for the level 0 array; counted as 512-byte blocks it would
// be a quarter of a gigabyte.
TEST(RaidUtilityStorageQuery, LargeSectorDrivesAreSizedInTheirOwnBlocks)
{
    g_slotResult = 0;
    g_blockSize = 4096;
    std::vector<unsigned char> config =
        buildConfig(false, {{REF, GIB / 8, 2, 8}}, {{0, 0, 0, 2, {{0, GIB / 16, REF}}}});
    RaidUtility util(REF, reinterpret_cast<_QX_CONFIG_DATA*>(config.data()), 4096, 0);
    FakeCommandTable table;
    json::Object out;
    util.getStorageInfo(out, table.table(), 0, "s", "t");
    EXPECT_DOUBLE_EQ(2, number(out, "storage", "storage", "value"));
    EXPECT_EQ("GB", text(out, "storage", "storage", "unit"));
    // Puts the shared block size back, so that a later test without the fixture's SetUp does not
    // inherit 4096.
    g_blockSize = 512;
}

}  // namespace
