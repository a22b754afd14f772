// The arithmetic of new Gen8 virtual drives (each drive's share at each
// RAID level, the smallest size of a stripe row) and the full request a
// simple one becomes: spares the largest drives, chosen before the groups
// take theirs in the listed order.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libsysbase/AppException.h"
#include "libsysbase/Json.h"
#include "libwebplugins/gen8/VirtualDrivesCreateGen8Plugin.h"

namespace {

using plugins::VirtualDrivesCreateGen8Plugin;

TEST(VirtualDrivesCreateGen8, EachDrivesShareFollowsTheLevel)
{
    const struct {
        std::uint8_t level;
        std::uint16_t drives;
        std::uint64_t size;
        std::uint64_t share;
    } cases[] = {
        {5, 4, 629145600, 209715200},  // 300 GiB over three data drives
        {6, 5, 600, 200},
        {0, 3, 600, 200},
        {1, 2, 600, 600},   // a pair of mirrors each holds it whole
        {1, 4, 600, 300},   // four drives mirror in pairs
        {1, 3, 600, 600},   // an odd count has no pairs
        {17, 4, 600, 300},
        {23, 3, 600, 200},
        {5, 1, 600, 600},   // no drive count divides by zero
        {0, 0, 600, 600},
    };
    for (const auto& c : cases) {
        std::uint64_t size = c.size;
        VirtualDrivesCreateGen8Plugin::processSizeForRaidLevel(size, c.level, c.drives);
        EXPECT_EQ(size, c.share) << int(c.level) << " over " << c.drives;
    }
}

TEST(VirtualDrivesCreateGen8, AVirtualDriveHoldsAtLeastOneStripeRow)
{
    // RAID 5 over four drives in one span, 64 KiB stripes: three data drives.
    EXPECT_FALSE(VirtualDrivesCreateGen8Plugin::isGreaterThanMinVdSize(191, 4, 5, 64, 1));
    EXPECT_TRUE(VirtualDrivesCreateGen8Plugin::isGreaterThanMinVdSize(192, 4, 5, 64, 1));
    // RAID 60 of two spans of four: four data drives.
    EXPECT_FALSE(VirtualDrivesCreateGen8Plugin::isGreaterThanMinVdSize(255, 8, 6, 64, 2));
    EXPECT_TRUE(VirtualDrivesCreateGen8Plugin::isGreaterThanMinVdSize(256, 8, 6, 64, 2));
    // Mirrors count half their drives.
    EXPECT_TRUE(VirtualDrivesCreateGen8Plugin::isGreaterThanMinVdSize(128, 4, 1, 64, 1));
    EXPECT_FALSE(VirtualDrivesCreateGen8Plugin::isGreaterThanMinVdSize(127, 4, 1, 64, 1));
}

std::vector<json::Object> drives(const std::vector<double>& sizes)
{
    std::vector<json::Object> out;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        json::Object coerced;
        coerced["512blocks"] = sizes[i];
        json::Object size;
        size["coerced"] = coerced;
        json::Object properties;
        properties["size"] = size;
        json::Object self;
        self["uri"] = "d" + std::to_string(i);
        json::Object drive;
        drive["self"] = self;
        drive["properties"] = properties;
        out.push_back(drive);
    }
    return out;
}
std::string text(const json::UnknownElement& e) { return static_cast<const json::String&>(e).Value(); }

TEST(VirtualDrivesCreateGen8, ASimpleRequestTakesTheLargestDrivesAsSparesFirst)
{
    json::Object level;
    level["raidLevel"] = "1";
    json::Object standing;
    standing["default"] = "READ-AHEAD";
    json::Object settings;
    settings["readPolicy"] = standing;
    json::Object size;
    size["value"] = 10;
    size["unit"] = "GiB";
    const json::Object request = VirtualDrivesCreateGen8Plugin::formAdvanceVdCreateRequest(
        level, settings, drives({100, 300, 300, 200, 50, 70}), 2, 2, size, true);
    const json::Array& parameters = request["parameters"];
    ASSERT_EQ(parameters.Size(), 2u);
    const char* const spares[] = {"d1", "d2"};
    const std::vector<std::string> members[] = {{"d0", "d3"}, {"d4", "d5"}};
    for (unsigned i = 0; i < 2; ++i) {
        const json::Object& element = parameters[i];
        const json::Object& spare = static_cast<const json::Array&>(element["spares"])[0];
        EXPECT_EQ(text(spare["physicalDevice"]), spares[i]);
        const json::Object& group = element["driveGroup"];
        EXPECT_EQ(text(group["raidLevel"]), "1");
        const json::Array& uris = group["physicalDevices"];
        ASSERT_EQ(uris.Size(), 2u);
        EXPECT_EQ(text(uris[0]), members[i][0]);
        EXPECT_EQ(text(uris[1]), members[i][1]);
        const json::Object& vd = static_cast<const json::Array&>(element["virtualDrives"])[0];
        EXPECT_EQ(text(vd["name"]), "VDName_0" + std::to_string(i));
        // The service's defaults stand where the virtual drive's settings are read.
        EXPECT_EQ(text(static_cast<const json::Object&>(vd["setting"])["readPolicy"]), "READ-AHEAD");
    }
    // With only as many drives as the groups need, the spares leave too few.
    EXPECT_THROW(VirtualDrivesCreateGen8Plugin::formAdvanceVdCreateRequest(level, settings, drives({1, 2, 3, 4}), 2, 2,
                                                                           size, true),
                 utils::InputException);
}

}  // namespace
