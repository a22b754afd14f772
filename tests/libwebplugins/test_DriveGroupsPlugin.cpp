// What a new drive group's records are made of: the array references and
// target ids left free by the present configuration, the blocks each
// member drive gives a virtual drive, and the device id a drive URI names.

#include "libwebplugins/storage/DriveGroupsPlugin.h"

#include <gtest/gtest.h>
#include "libsysbase/Preferences.h"

#include "ConfigRecordBuilder.h"

namespace {

using plugins::DriveGroupsPlugin;
using testing_records::buildConfig;

TEST(DriveGroupsPlugin, FreeIdsSkipWhatTheConfigurationUsesAndReferencesBeyondTheTable)
{
    for (bool extended : {false, true}) {
        // Reference 300 takes no place of 0 to 255 from another array.
        const std::vector<unsigned char> config =
            buildConfig(extended, {{0, 100, 2, 8}, {1, 100, 2, 10}, {3, 100, 2, 12}, {300, 100, 2, 14}},
                        {{0, 1, 7, 2, {{0, 10, 0}}}, {1, 1, 7, 2, {{10, 10, 1}}}});
        const std::vector<unsigned> arrays = DriveGroupsPlugin::freeIds(config.data(), config.size(), false);
        ASSERT_EQ(arrays.size(), 253u) << extended;
        EXPECT_EQ(std::vector<unsigned>(arrays.begin(), arrays.begin() + 3), (std::vector<unsigned>{2, 4, 5}));
        EXPECT_EQ(arrays.back(), 255u);
        const std::vector<unsigned> targets = DriveGroupsPlugin::freeIds(config.data(), config.size(), true);
        ASSERT_EQ(targets.size(), 254u);
        EXPECT_EQ(targets.front(), 2u);
    }
    // A record cut short holds no more than it has room for.
    std::vector<unsigned char> config = buildConfig(false, {{0, 100, 2, 8}, {1, 100, 2, 10}}, {});
    EXPECT_EQ(DriveGroupsPlugin::freeIds(config.data(), 40, false).size(), 256u);
}

TEST(DriveGroupsPlugin, OnlyADriveOfThisControllerIsAMember)
{
    const std::string c0 = launcher::Preferences::get_instance()->get_uri_prefix() + "/1.0/servers/0/controllers/gen7/";
    std::uint16_t id = 0;
    EXPECT_TRUE(DriveGroupsPlugin::deviceIdOfUri(c0 + "0/physicaldevices/7", "0", 0, id));
    EXPECT_EQ(id, 7);
    const std::string bad[] = {
        c0 + "1/physicalDevices/7",  // another controller's drive
        launcher::Preferences::get_instance()->get_uri_prefix() + "/1.0/servers/5/controllers/gen7/0/physicalDevices/7",
        c0 + "0/virtualdrives/7",  // another kind of element
        c0 + "0/physicalDevices/65536",
        c0 + "0/physicalDevices/-1",
        c0 + "0/physicalDevices/7a",
        "/x/7",
        "7",
        "",
    };
    for (const std::string& uri : bad) {
        id = 99;
        EXPECT_FALSE(DriveGroupsPlugin::deviceIdOfUri(uri, "0", 0, id)) << uri;
        EXPECT_EQ(id, 99) << uri;
    }
}

}  // namespace
