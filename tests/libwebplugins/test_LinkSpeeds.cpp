// The older generation's phy and lane speed tables: what a code reads as
// and which texts a controller or a lane offers.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libwebplugins/storage/LinkSpeeds.h"

using namespace plugins::gen7speed;

namespace {

std::string joined(const std::vector<const char*>& texts)
{
    std::string out;
    for (const char* t : texts) out += (out.empty() ? "" : ",") + std::string(t);
    return out;
}

TEST(LinkSpeeds, RateCodesReadAsTheirTexts)
{
    const struct {
        unsigned code;
        bool current;
        const char* text;
    } cases[] = {{1, false, "1.5Gb"}, {2, false, "3.0Gb"}, {4, true, "6.0Gb"},  {8, false, "12.0Gb"},
                 {16, true, "22.5Gb"}, {0, true, "MAX"},   {3, false, "MAX"},   {255, true, "UNKNOWN"},
                 {255, false, "MAX"}};
    for (const auto& c : cases) EXPECT_EQ(c.text, linkRateText(c.code, c.current)) << c.code;
}

TEST(LinkSpeeds, TheInterfaceFlagsDecideTheOfferedRates)
{
    const struct {
        unsigned flags;
        const char* offered;
    } cases[] = {{0x84, "3.0Gb,6.0Gb,12.0Gb,22.5Gb,MAX"}, {0x76, "3.0Gb,6.0Gb,12.0Gb,MAX"},
                 {0x40, "1.5Gb,3.0Gb,6.0Gb,MAX"},         {0x08, "1.5Gb,3.0Gb,MAX"},
                 {0x04, "1.5Gb,MAX"},                     {0x01, "MAX"},
                 {0x00, "MAX"}};
    for (const auto& c : cases) EXPECT_EQ(c.offered, joined(offeredLinkSpeeds(c.flags))) << c.flags;
}

TEST(LinkSpeeds, TextsMatchExactly)
{
    std::uint8_t code = 99;
    EXPECT_TRUE(linkSpeedCode("MAX", code));
    EXPECT_EQ(0, code);
    EXPECT_TRUE(linkSpeedCode("22.5Gb", code));
    EXPECT_EQ(16, code);
    EXPECT_TRUE(laneSpeedCode("16GT", code));
    EXPECT_EQ(8, code);
    for (const char* refused : {"max", "6.0gb", "", "6Gb"}) EXPECT_FALSE(linkSpeedCode(refused, code)) << refused;
    for (const char* refused : {"MAX", "8gt", "", "2.5Gb"}) EXPECT_FALSE(laneSpeedCode(refused, code)) << refused;
}

TEST(LinkSpeeds, LaneCodesAndMaps)
{
    std::string text;
    EXPECT_TRUE(laneSpeedText(0, text));
    EXPECT_EQ("UNKNOWN", text);
    EXPECT_TRUE(laneSpeedText(4, text));
    EXPECT_EQ("8GT", text);
    EXPECT_FALSE(laneSpeedText(3, text));
    EXPECT_FALSE(laneSpeedText(16, text));
    EXPECT_EQ("2.5GT,8GT", joined(offeredLaneSpeeds(0x05)));
    EXPECT_EQ("2.5GT,5GT,8GT,16GT", joined(offeredLaneSpeeds(0x0F)));
    EXPECT_EQ("", joined(offeredLaneSpeeds(0x10)));
}

}  // namespace
