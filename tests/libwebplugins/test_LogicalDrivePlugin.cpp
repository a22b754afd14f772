// The virtual drives' firmware codes as texts, the RAID level of a span
// layout, a drive's capacity from its spans, and a hole's usable space.

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "libctlstore/Records.h"
#include "libsysbase/AppException.h"
#include "libwebplugins/storage/LogicalDrivePlugin.h"
#include "libwebplugins/storage/LogicalDrivesPlugin.h"

namespace {

using plugins::LogicalDrivePlugin;
using plugins::LogicalDrivesPlugin;
namespace ldc = records::qx_ld_config;

TEST(LogicalDriveCodes, CachePolicyBitsCountOnlyTogether)
{
    const struct {
        std::uint16_t byte;
        const char* read;
        const char* write;
        const char* io;
    } cases[] = {
        {0x00, "NO-READ-AHEAD", "WRITE-THRU", "DIRECT-IO"},
        {0x08, "NO-READ-AHEAD", "WRITE-THRU", "DIRECT-IO"},  // bit 3 needs bit 2
        {0x0C, "READ-AHEAD", "WRITE-THRU", "DIRECT-IO"},
        {0x10, "NO-READ-AHEAD", "WRITE-THRU", "DIRECT-IO"},  // forced needs write back
        {0x11, "NO-READ-AHEAD", "FORCED-WRITE-BACK", "DIRECT-IO"},
        {0x21, "NO-READ-AHEAD", "WRITE-BACK", "DIRECT-IO"},  // cached I/O needs both bits
        {0x75, "READ-AHEAD", "FORCED-WRITE-BACK", "CACHED-IO"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LogicalDrivePlugin::getReadPolicyStr(LogicalDrivePlugin::getReadPolicy(c.byte)), c.read) << c.byte;
        EXPECT_EQ(LogicalDrivePlugin::getWritePolicyStr(LogicalDrivePlugin::getWritePolicy(c.byte)), c.write) << c.byte;
        EXPECT_EQ(LogicalDrivePlugin::getIOPolicyStr(LogicalDrivePlugin::getIOPolicy(c.byte)), c.io) << c.byte;
    }
    EXPECT_EQ(LogicalDrivePlugin::getReadPolicy(0x0C), 12);
    EXPECT_EQ(LogicalDrivePlugin::getLDState(4), "");
    EXPECT_EQ(LogicalDrivePlugin::getAccessPolicyStr(14), "TRANSPORT-READY");
    EXPECT_EQ(LogicalDrivePlugin::getAccessPolicyStr(1), "READ-WRITE");
    EXPECT_EQ(LogicalDrivePlugin::getPIType(8), "TYPE2");
    EXPECT_EQ(LogicalDrivePlugin::getEmulationStr(2), "");
}

TEST(LogicalDriveCodes, RaidLevelFollowsLevelQualifierAndSpans)
{
    const struct {
        std::uint8_t primary, qualifier, spans, cacheType;
        const char* text;
    } cases[] = {
        {5, 3, 1, 0, "5"},   {6, 3, 1, 0, "6"},       {0, 0, 0, 0, "0"},  {17, 0, 1, 0, "1"},
        {17, 1, 1, 0, "1"},  {17, 2, 1, 0, "UNKNOWN"}, {17, 1, 1, 2, "1-EC"},
        {5, 3, 2, 0, "50"},  {6, 3, 3, 0, "60"},      {1, 0, 2, 0, "10"}, {17, 0, 2, 0, "10"},
        {0, 0, 2, 0, "00"},  {23, 0, 2, 0, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LogicalDrivePlugin::raidLevelText(c.primary, c.qualifier, c.spans, c.cacheType), c.text)
            << int(c.primary) << "/" << int(c.qualifier) << "/" << int(c.spans);
    EXPECT_THROW(LogicalDrivePlugin::raidLevelText(9, 0, 1, 0), utils::PluginException);
}

TEST(LogicalDriveCodes, CapacityCountsTheDataDrivesOfEverySpan)
{
    const struct {
        std::uint8_t level, drives, spans;
        std::uint64_t blocksPerSpan, capacity;
    } cases[] = {
        {5, 3, 1, 1000000, 2000000}, {6, 4, 2, 1000, 4000}, {1, 2, 1, 1000, 1000},
        {17, 3, 1, 1001, 1501},      {0, 4, 1, 10, 40},     {5, 0, 1, 1000, 0},  // no drives: nothing, not a wrap
        // RAID 10 keeps half of every span's drives, however wide the spans.
        {1, 2, 2, 1000, 2000},       {1, 4, 2, 1000, 4000}, {1, 4, 3, 1000, 6000}, {1, 6, 2, 1000, 6000},
        {5, 4, 2, 1000, 6000},       {6, 6, 2, 1000, 8000},
    };
    for (const auto& c : cases) {
        unsigned char ld[ldc::SIZE] = {};
        records::put(ld, ldc::primaryRaidLevel, c.level);
        records::put(ld, ldc::numDrives, c.drives);
        records::put(ld, ldc::spanDepth, c.spans);
        for (std::uint32_t s = 0; s < c.spans; ++s)
            records::put(ld, ldc::spans.at(s, ldc::span::numBlocks), c.blocksPerSpan);
        EXPECT_EQ(LogicalDrivePlugin::capacityBlocks(ld), c.capacity) << int(c.level) << " on " << int(c.drives);
    }
}

TEST(LogicalDriveCodes, AHolesUsableSpaceKeepsTheDataDrives)
{
    EXPECT_EQ(LogicalDrivesPlugin::usableBlocks(4000, 5, 4), 3000u);
    EXPECT_EQ(LogicalDrivesPlugin::usableBlocks(2000, 1, 2), 1000u);
    EXPECT_EQ(LogicalDrivesPlugin::usableBlocks(4000, 6, 4), 2000u);
    EXPECT_EQ(LogicalDrivesPlugin::usableBlocks(4000, 0, 4), 4000u);
    EXPECT_EQ(LogicalDrivesPlugin::usableBlocks(4000, 6, 2), 0u);
}

}  // namespace
