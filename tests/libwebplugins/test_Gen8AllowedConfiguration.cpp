// What a Gen8 controller's configuration service offers after its drive
// classes: NVMe groups by tag, the settings objects, which level may go on
// which group with which settings, the groups of equally sized drives and
// the sizes of the virtual drives each can hold.

#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../common/JsonPath.h"
#include "libctlstore/Records.h"
#include "libsysbase/Json.h"
#include "libwebplugins/gen8/ControllerGen8RaidPlugin.h"
#include "libwebplugins/kit/AnswerMembers.h"

namespace {

using jsonpath::compact;
using plugins::ControllerGen8RaidPlugin;
namespace si = records::qx8_ctrl_static_info;

// The cast is unchecked, so a caller may name only a member that is known to hold a number. The
// same holds for text below with strings.
double number(const json::Object& o, const char* name) { return static_cast<const json::Number&>(o[name]).Value(); }
std::string text(const json::Object& o, const char* name) { return static_cast<const json::String&>(o[name]).Value(); }
const json::Object& objectAt(const json::Array& a, std::size_t i) { return a[i]; }

// Tests fill this by position, so the order of the fields is part of every initializer: {1000, "",
// "", "SAS", true} is a secured SAS drive of 1000 blocks without tags. A new field belongs at the
// end, or the existing braces change meaning.
struct Drive {
    double blocks;
    std::string tag = "", tag2 = "";
    const char* interfaceType = "NVMe";
    bool secured = false;
    // False leaves the size object out of the JSON altogether, which is a different input from a
    // drive whose size is present and 0.
    bool sized = true;
};

// State, usability, foreignness and media are fixed to values that make the drive eligible, so in
// these tests only the interface type, the tags, the size and the security decide what becomes of
// it.
json::Object driveObject(const Drive& d)
{
    json::Object drive, p, type, size, coerced, security;
    p["state"] = std::string("UNCONFIGURED-GOOD");
    p["isUsable"] = json::Boolean(true);
    p["isForeign"] = json::Boolean(false);
    type["interface"] = std::string(d.interfaceType);
    type["media"] = std::string("SSD");
    // One flag sets both the capability here and isEnabled below, so a secured drive is always
    // capable and enabled at once; this helper can't make a drive that is capable but not enabled.
    type["isSecurityCapable"] = json::Boolean(d.secured);
    p["type"] = type;
    security["isEnabled"] = json::Boolean(d.secured);
    p["security"] = security;
    coerced["512blocks"] = json::Number(d.blocks);
    size["coerced"] = coerced;
    if (d.sized) p["size"] = size;
    p["groupTag"] = d.tag;
    // The second tag is written only when there is one, and isMultiGroup is derived from the same
    // test, so the flag and the member can't contradict each other.
    if (!d.tag2.empty()) p["groupTag2"] = d.tag2;
    p["isMultiGroup"] = json::Boolean(!d.tag2.empty());
    drive["properties"] = p;
    return drive;
}

// Builds an entry in the shape the stage expects of a finished drive class. Neither the name nor
// the id is checked against the drives, which lets a test pair any name with any set of drives,
// even an empty one.
json::Object group(double id, const std::string& name, const std::vector<Drive>& drives)
{
    json::Object g;
    g["groupId"] = json::Number(id);
    g["groupName"] = name;
    json::Array members;
    for (const Drive& d : drives) members.Insert(driveObject(d));
    g["physicalDevices"] = members;
    return g;
}

// The key is the controller's raidId and not the level's own number: {2, "1"} stands for RAID 1
// and {3, "5"} for RAID 5. The map hands the levels over in ascending raidId, and the expected
// order of entries in the tests follows that.
json::Array levelEntries(const std::map<std::uint8_t, std::string>& levels)
{
    json::Array a;
    for (const auto& l : levels) {
        json::Object e;
        e["raidId"] = json::Number(l.first);
        e["raidLevel"] = l.second;
        a.Insert(e);
    }
    return a;
}

// One run of the stage over these drive-class groups and this listing.
struct Stage {
    // Zeroed records mean that every capability bit starts off; a test switches on just what it is
    // about.
    unsigned char staticInfo[si::SIZE] = {};
    unsigned char properties[records::qx8_ctrl_properties::SIZE] = {};
    json::Object listing;
    // The least number of drives by raidId: one for RAID 0, two for RAID 1 (id 2), three for RAID
    // 5 (id 3). The keys have to match those of raidLevels, since a level without a count here
    // gets no size table.
    std::map<std::uint8_t, std::uint8_t> minimum = {{0, 1}, {2, 2}, {3, 3}};
    json::Array raidLevels = levelEntries({{0, "0"}, {2, "1"}, {3, "5"}});
    std::uint16_t arrays = 0, lds = 0;
    bool fde = false;

    Stage()
    {
        // The limits must be above the counts in use, which start at 0. With no room left for
        // another virtual drive the simple configurations would come out with empty options, and
        // the size tests would have nothing to compare.
        records::put(staticInfo, si::maxArrays, 128);
        records::put(staticInfo, si::maxLds, 64);
        records::put(staticInfo, si::maxPdsPerArray, 32);
    }
    // Assigns the whole values member, so a second call replaces the earlier listing instead of
    // adding to it.
    void list(const std::vector<Drive>& drives)
    {
        json::Array values;
        for (const Drive& d : drives) values.Insert(driveObject(d));
        listing["values"] = values;
    }
    // The classes go in as the disk groups already formed, and the stage adds its own results to
    // the same lists object. Without an argument only the NVMe groups from the listing can appear
    // among the disk groups.
    ControllerGen8RaidPlugin::ConfigurationLists run(json::Array classes = json::Array())
    {
        ControllerGen8RaidPlugin::ConfigurationLists lists;
        lists.diskGroups = classes;
        // Filled by position, so the order has to follow the declaration of ConfigurationInputs.
        // It holds pointers to this Stage's members, which live longer than the call; the result
        // is returned by value and may outlive the Stage.
        const ControllerGen8RaidPlugin::ConfigurationInputs in = {&listing, staticInfo, properties, &raidLevels,
                                                                  &minimum, arrays,     lds,        fde};
        ControllerGen8RaidPlugin::offerAllowedConfigurations(in, lists);
        return lists;
    }
};

std::vector<double> settingIds(const json::Array& settings)
{
    std::vector<double> ids;
    for (const json::UnknownElement& e : settings) ids.push_back(number(e, "settingId"));
    return ids;
}

TEST(Gen8AllowedConfiguration, GroupNamesPickTheirSettings)
{
    // The names overlap on purpose. WSUNMAP contains the text UNMAP, yet the first case has to
    // give 800 and not the 700 of UNMAP-FDE; FDE gives 504 on an SSD name but 104 on an HDD one;
    // and ENTERPRISE counts as secured without the word FDE.
    const std::map<std::string, unsigned> cases = {
        {"SSD-WSUNMAP-FDE-512B", 800},
        {"SSD-UNMAP-FDE-4KiB", 700},
        {"SSD-FDE-4KiB", 504},
        {"HDD-FDE-4KiB", 104},
        {"SSD-WSUNMAP-4KiB", 105},
        {"HDD-UNMAP-4KiB", 103},
        {"SSD-4KiB", 600},
        {"HDD-SAS-4KiB", 1},
        {"NVMe-4KiB-OPAL-PRP", 504},
        {"NVMe-4KiB-NonSecure-PRP", 500},
        {"HDD-PI-512B", 101},
        {"SAS-512B-ENTERPRISE", 104},
    };
    for (const auto& c : cases) EXPECT_EQ(ControllerGen8RaidPlugin::settingIdForGroup(c.first), c.second) << c.first;
}

TEST(Gen8AllowedConfiguration, NvmeDrivesGroupByTagNumberedInTheOrderTagsAreMet)
{
    Stage stage;
    // The first drive opens B, the second opens A and C, the third joins B. The fourth carries the
    // known tag A but is a SAS drive, so it must not raise A's drive count.
    stage.list({{1000, "B"}, {1000, "A", "C"}, {1000, "B"}, {1000, "A", "", "SAS"}});
    const auto lists = stage.run();
    // Listed by tag, numbered by first sight: B 50, A 51, C 52.
    ASSERT_EQ(lists.diskGroups.Size(), 3u);
    const std::vector<std::pair<std::string, double>> expected = {{"A", 51}, {"B", 50}, {"C", 52}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const json::Object& g = objectAt(lists.diskGroups, i);
        EXPECT_EQ(text(g, "groupName"), expected[i].first);
        EXPECT_EQ(number(g, "groupId"), expected[i].second);
        // The position of the member inside the object is checked too: a group has to start with
        // its name, not merely contain it.
        EXPECT_EQ(g.begin()->name, "groupName");
    }
    EXPECT_EQ(static_cast<const json::Array&>(objectAt(lists.diskGroups, 1)["physicalDevices"]).Size(), 2u);
    // The multi-group drive is in A and in C.
    EXPECT_EQ(static_cast<const json::Array&>(objectAt(lists.diskGroups, 0)["physicalDevices"]).Size(), 1u);
    EXPECT_EQ(static_cast<const json::Array&>(objectAt(lists.diskGroups, 2)["physicalDevices"]).Size(), 1u);

    // A tag alone opens no group: with no NVMe drive in the listing the list stays empty, even
    // though the SAS drive is tagged.
    Stage none;
    none.list({{1000, "A", "", "SAS"}});
    EXPECT_EQ(none.run().diskGroups.Size(), 0u);
}

TEST(Gen8AllowedConfiguration, SettingsFollowUnmapSupportAndDriveSecurity)
{
    // These five settings come with every capability off. The comparison covers their order as
    // well, so a setting moved within the list fails the test.
    Stage plain;
    EXPECT_EQ(settingIds(plain.run().settings), (std::vector<double>{1, 106, 500, 600, 504}));

    // With unmap, write-same unmap and drive security all on, five more settings follow the fixed
    // ones. By the name table above they are 103 for unmap, 105 for write-same unmap, 104 for FDE,
    // and 700 and 800 for the two combined with FDE.
    Stage all;
    records::put(all.staticInfo, si::supportScsiUnmap, 1);
    records::put(all.staticInfo, si::supportScsiWsUnmap, 1);
    all.fde = true;
    EXPECT_EQ(settingIds(all.run().settings), (std::vector<double>{1, 106, 500, 600, 504, 103, 105, 104, 700, 800}));
}

TEST(Gen8AllowedConfiguration, LevelsGoOnGroupsWithDrivesEnoughAndPointToSettingsTheAnswerHolds)
{
    Stage stage;
    json::Array classes;
    // Group 1 has two drives, enough for RAID 0 and RAID 1 but not for RAID 5. Group 101 has one,
    // enough for RAID 0 only, and group 103 has none, so no level goes on it.
    classes.Insert(group(1, "HDD-SAS-512B", {{1000, "", "", "SAS"}, {1000, "", "", "SAS"}}));
    classes.Insert(group(101, "HDD-SAS-PI-512B", {{1000, "", "", "SAS"}}));
    classes.Insert(group(103, "HDD-SAS-UNMAP-512B", {}));
    // Unmap on the drive for R0 only.
    json::Object unmapGroup = group(105, "HDD-SAS-UNMAP-4KiB", {{1000, "", "", "SAS"}, {1000, "", "", "SAS"}});
    for (json::UnknownElement& d : static_cast<json::Array&>(unmapGroup["physicalDevices"])) {
        json::Object& p = static_cast<json::Object&>(d)["properties"];
        p["supportScsiUnmap"] = json::Boolean(true);
        p["unmapCapableFor_R0"] = json::Boolean(true);
    }
    classes.Insert(unmapGroup);
    const auto lists = stage.run(classes);
    std::vector<std::string> entries;
    for (const json::UnknownElement& e : lists.allowedConfiguration)
        entries.push_back(std::to_string(int(number(e, "raidId"))) + "/" + std::to_string(int(number(e, "groupId"))) +
                          "/" + std::to_string(int(number(e, "settingId"))));
    // Each text is raidId/groupId/settingId, ordered by level and then by group. Group 105 has two
    // drives like group 1 but appears only under RAID 0, because its drives don't claim unmap for
    // RAID 1; the drive count is not the only condition.
    EXPECT_EQ(entries, (std::vector<std::string>{"0/1/1", "0/101/101", "0/105/103", "2/1/1"}));
    // The protected and the unmap settings come along, once each.
    const std::vector<double> ids = settingIds(lists.settings);
    // The unmap capability of the controller is off in this Stage, so 103 is not among the
    // settings offered at first. It and 101 are appended because entries refer to them; otherwise
    // those settingIds would lead nowhere. That puts 101 at index 5, which the next check reads.
    EXPECT_EQ(ids, (std::vector<double>{1, 106, 500, 600, 504, 101, 103}));
    EXPECT_EQ(text(objectAt(lists.settings, 5)["protection"], "default"), "PROPRIETARY");
}

TEST(Gen8AllowedConfiguration, SubGroupsSplitBySizeSkipHeldIdsAndLeaveSecuredDrivesOut)
{
    Stage stage;
    stage.fde = true;
    json::Array classes;
    // Ids 10 and 11 are held, and 266 holds 10 in its low 8 bits.
    classes.Insert(group(10, "SSD-4KiB", {{1000, "", "", "SAS"}, {900, "", "", "SAS"}, {960, "", "", "SAS"}}));
    // The only drive here is secured, so the class yields no sub group, but its id 11 still counts
    // as held.
    classes.Insert(group(11, "HDD-4KiB", {{500, "", "", "SAS", true}}));
    classes.Insert(group(266, "SSD-512B", {{700, "", "", "SAS"}, {700, "", "", "SAS", true}}));
    const auto lists = stage.run(classes);
    std::vector<std::string> sub;
    std::set<double> ids;
    for (const json::UnknownElement& e : lists.subDiskGroups) {
        std::string line = std::to_string(int(number(e, "groupId"))) + ":";
        for (const json::UnknownElement& d : plugins::answerMembers::array(e, {"physicalDevices"}))
            line += " " +
                    std::to_string(int(plugins::answerMembers::number(static_cast<const json::Object&>(d),
                                                                      {"properties", "size", "coerced", "512blocks"})));
        sub.push_back(line);
        EXPECT_EQ(text(e, "groupName"), "UNKNOWN");
    }
    // Numbering starts at 10 and passes over the held 10 and 11. In the first class 960 is close
    // enough to 1000 to share group 12 although 900 is listed between them, and 900 gets 13. The
    // secured 700 drive is left out, so 14 has one drive.
    EXPECT_EQ(sub, (std::vector<std::string>{"12: 1000 960", "13: 900", "14: 700"}));
}

TEST(Gen8AllowedConfiguration, SimpleConfigurationsOfferSizesPerLevelAndGroup)
{
    Stage stage;
    json::Array classes;
    // 2147483648 blocks of 512 bytes are 2^31 * 2^9 = 2^40 bytes, exactly 1 TiB, which keeps the
    // expected sizes whole numbers.
    classes.Insert(group(1, "SSD-4KiB", {{2147483648.0, "", "", "SAS"}, {2147483648.0, "", "", "SAS"}}));
    const auto lists = stage.run(classes);
    // Two drives: R0 and R1; R5 wants three.
    ASSERT_EQ(lists.allowedSimpleConfiguration.Size(), 2u);
    // The three arrays in an option run in parallel: index 1 of the first option reads 2 TiB over
    // two drives with no spare. Two virtual drives leave one drive each, hence a single 1 TiB
    // choice. The groupId is that of the sub group, 10, not of the drive class, 1.
    EXPECT_EQ(
        compact(lists.allowedSimpleConfiguration[0]),
        R"({"options" : [{"virtualDriveCount" : 1,"possibleSize" : [{"value" : 1,"unit" : "TiB"},)"
        R"({"value" : 2,"unit" : "TiB"}],"isSpareAllowed" : [false,false],"physicalDevicePerDriveGroup" : [1,2]},)"
        R"({"virtualDriveCount" : 2,"possibleSize" : [{"value" : 1,"unit" : "TiB"}],"isSpareAllowed" : [false],)"
        R"("physicalDevicePerDriveGroup" : [1]}],"raidId" : 0,"groupId" : 10})");
    // The mirror takes both drives and holds the data of one, so the size is 1 TiB and nothing is
    // left for a spare.
    EXPECT_EQ(compact(lists.allowedSimpleConfiguration[1]),
              R"({"options" : [{"virtualDriveCount" : 1,"possibleSize" : [{"value" : 1,"unit" : "TiB"}],)"
              R"("isSpareAllowed" : [false],"physicalDevicePerDriveGroup" : [2]}],"raidId" : 2,"groupId" : 10})");

    // Decimal units; no room for another virtual drive leaves the options
    // empty; a level without a least drive count has no table.
    Stage full;
    records::put(full.staticInfo, si::sizesInBase10, 1);
    // In 16 unsigned bits 64 - 70 would wrap to 65530 and offer plenty of virtual drives.
    full.lds = 70;  // beyond the maximum: no room, not a wrapped count
    // Level 0 has a count of 0 and level 3 is missing from the map; neither gets an entry. Level 2
    // keeps its entry, so an empty options list and a missing entry remain distinct answers.
    full.minimum = {{0, 0}, {2, 2}};
    const auto none = full.run(classes);
    ASSERT_EQ(none.allowedSimpleConfiguration.Size(), 1u);
    EXPECT_EQ(compact(none.allowedSimpleConfiguration[0]), R"({"options" : [],"raidId" : 2,"groupId" : 10})");

    // A group whose smallest drive has a size of 0 gets no entry; a drive
    // the listing gives no size is one of them, apart from the sized ones.
    Stage empty;
    json::Array zero;
    zero.Insert(group(1, "SSD-4KiB", {{0, "", "", "SAS"}, {0, "", "", "SAS"}}));
    EXPECT_EQ(empty.run(zero).allowedSimpleConfiguration.Size(), 0u);
    Drive sizeless{0, "", "", "SAS"};
    sizeless.sized = false;
    json::Array mixed;
    mixed.Insert(group(1, "SSD-4KiB", {{1000, "", "", "SAS"}, sizeless, {1000, "", "", "SAS"}}));
    const auto apart = Stage().run(mixed);
    // The two drives of 1000 blocks form group 10 and the one without a size forms group 11,
    // although it stands between them in the class.
    ASSERT_EQ(apart.subDiskGroups.Size(), 2u);
    EXPECT_EQ(static_cast<const json::Array&>(objectAt(apart.subDiskGroups, 1)["physicalDevices"]).Size(), 1u);
    // Needed for the loop that follows, which would pass without checking anything if the list
    // were empty.
    EXPECT_FALSE(apart.allowedSimpleConfiguration.Empty());
    for (const json::UnknownElement& e : apart.allowedSimpleConfiguration) EXPECT_EQ(number(e, "groupId"), 10);
}

TEST(Gen8AllowedConfiguration, SizeTablesOfTheParityLevelsAndTheMirrors)
{
    // Seven drives of 1 TiB each in RAID 5.
    json::Array raid5;
    ControllerGen8RaidPlugin::populateAllowedVdPdSizePerSubDiskGroup(2, 7, 2147483648.0, raid5, 3, 1, 64);
    // Seven drives give at most two RAID 5 groups of the least width, three. With one group the
    // widths run from 3 to 7, and a spare is possible up to 6, where a drive is still left over.
    // At width 7 one drive's worth goes to parity, leaving 6 TiB.
    ASSERT_EQ(raid5.Size(), 2u);
    EXPECT_EQ(compact(objectAt(raid5, 0)["isSpareAllowed"]), "[true,true,true,true,false]");
    EXPECT_EQ(compact(objectAt(raid5, 0)["physicalDevicePerDriveGroup"]), "[3,4,5,6,7]");
    EXPECT_EQ(compact(static_cast<const json::Array&>(objectAt(raid5, 0)["possibleSize"])[4]),
              R"({"value" : 6,"unit" : "TiB"})");
    // Two groups of three use six drives; two of four would need eight. So there is one choice,
    // and with parity it holds 2 TiB.
    EXPECT_EQ(compact(objectAt(raid5, 1)["possibleSize"]), R"([{"value" : 2,"unit" : "TiB"}])");
    json::Array decimal;
    ControllerGen8RaidPlugin::populateAllowedVdPdSizePerSubDiskGroup(10, 7, 2147483648.0, decimal, 3, 1, 64);
    EXPECT_EQ(text(objectAt(objectAt(decimal, 0)["possibleSize"], 0), "unit"), "TB");
    // The narrowest group has two drives' worth of data: 2 * 1.0995 TB = 2.199 TB, where the
    // binary table would say 2 TiB.
    EXPECT_NEAR(number(objectAt(objectAt(decimal, 0)["possibleSize"], 0), "value"), 2.199, 0.001);

    // Five drives in mirrors: two pairs; a spare is left beside the first
    // only.
    json::Array raid1;
    ControllerGen8RaidPlugin::populateAllowedVdPdSizePerSubDiskGroupRaid1X(2, 5, 2147483648.0, raid1, 2, 1, true, 64);
    ASSERT_EQ(raid1.Size(), 2u);
    // One element, so only the pair is offered as a width; the mirrors don't list wider groups as
    // the RAID 5 table does.
    EXPECT_EQ(compact(objectAt(raid1, 0)["isSpareAllowed"]), "[true]");
    EXPECT_EQ(compact(objectAt(raid1, 1)["isSpareAllowed"]), "[false]");
    EXPECT_EQ(compact(objectAt(raid1, 1)["physicalDevicePerDriveGroup"]), "[2]");
    // An odd mirror under the even-only rule keeps only its count.
    json::Array odd;
    ControllerGen8RaidPlugin::populateAllowedVdPdSizePerSubDiskGroupRaid1X(2, 3, 1000, odd, 3, 1, true, 64);
    ASSERT_EQ(odd.Size(), 1u);
    EXPECT_EQ(compact(odd[0]), R"({"virtualDriveCount" : 1})");
}

}  // namespace
