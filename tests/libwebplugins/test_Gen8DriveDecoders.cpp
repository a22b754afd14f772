// The texts of the Gen8 drive codes and the estimate of an SSD's remaining
// life, by table: listed codes, the defaults of unlisted ones, and the
// state bits the shown state ignores or refuses.

#include <gtest/gtest.h>

#include <string>

#include "libwebplugins/gen8/PhysicalDiskGen8Plugin.h"

namespace {

using namespace plugins::gen8;

TEST(Gen8DriveDecoders, CodesGiveTheirTextsAndUnlistedOnesTheDefault)
{
    EXPECT_EQ(getDeviceType(20), "DISK");
    EXPECT_EQ(getDeviceType(13), "ENCLOSURE");
    EXPECT_EQ(getDeviceType(7), "");
    EXPECT_EQ(getLinkSpeed(4), "12.0Gb");
    EXPECT_EQ(getLinkSpeed(131), "16GT");
    EXPECT_EQ(getLinkSpeed(6), "");
    EXPECT_EQ(getLinkSpeed(133), "");
    EXPECT_EQ(getPDPowerState(255), "TRANSITIONING");
    EXPECT_EQ(getPDPowerState(2), "");
    EXPECT_EQ(getMediaType(3), "");
    for (unsigned char code : {0, 4}) {
        unsigned char record[56] = {};
        record[24] = code;
        EXPECT_EQ(getInterfaceType(record), "UNKNOWN") << int(code);
    }
    std::string mode;
    for (unsigned char code : {0, 3}) {
        getNVMEDataTransferMode(mode, code);
        EXPECT_EQ(mode, "NONE");
    }
    getNVMEDataTransferMode(mode, 4);
    EXPECT_EQ(mode, "SGL");
}

TEST(Gen8DriveDecoders, ExposedBehaviourAndShownStateReadTheStateWord)
{
    EXPECT_EQ(getPDExposedBehavior(0x2001), "PHYSICAL-DEVICE");
    EXPECT_EQ(getPDExposedBehavior(0x2005), "JBOD");
    EXPECT_EQ(getPDExposedBehavior(0x0101), "");
    EXPECT_EQ(getPDExposedBehavior(0x2006), "");
    const struct {
        std::uint16_t word;
        std::uint16_t unit;
        bool global, dedicated;
        const char* text;
    } cases[] = {
        {0x1101, 3, false, false, "UNCONFIGURED-GOOD"},  // bits 8 and 12 lie outside the mask
        {0x0201, 3, false, false, ""},                   // bit 9 refuses decoding
        {2, 3, false, false, ""},
        {2, 4, false, false, ""},
        {2, 6, false, false, "REPLACE"},
        {3, 3, false, false, ""},
        {3, 4, true, true, "GLOBAL-HOT-SPARE-BAD"},
        {3, 3, false, true, "DEDICATED-HOT-SPARE"},
        {5, 1, false, false, "JBOD-UNUSABLE"},
        {6, 3, false, false, "UNUSABLE-GOOD"},
        {7, 3, false, false, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(getUpliftedPDStateText(c.word, c.unit, c.global, c.dedicated), c.text) << c.word << "/" << c.unit;
}

TEST(Gen8DriveDecoders, RemainingDaysAssumeWearProportionalToPowerOnTime)
{
    const struct {
        std::uint32_t hours;
        std::uint8_t left;
        std::uint32_t days;
    } cases[] = {
        {0, 50, 7300}, {1000, 100, 7300}, {1000, 50, 41}, {8760, 80, 1460}, {100, 99, 412},
        {24, 0, 0},    {100000, 99, 7300}, {1000, 150, 7300},
    };
    for (const auto& c : cases) EXPECT_EQ(calculateRemainingDays(c.hours, c.left), c.days) << c.hours << "/" << int(c.left);
}

}  // namespace
