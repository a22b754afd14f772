// The member table of a creation entry walks the whole entry: a member it
// does not list at its place, at any depth, or lists for the other form
// of entry only, is refused by its name in the request; a member of the
// other form that holds nothing is let be; a route of fewer members
// refuses what it does not take, lists and objects by what lies below.

#include <string>

#include <gtest/gtest.h>

#include "libsysbase/Json.h"
#include "libwebplugins/kit/CreationMembers.h"

namespace {

namespace cm = plugins::creationmembers;

json::Object entryOf(const std::string& text)
{
    json::Object entry;
    json::Reader::Read(entry, text);
    return entry;
}

const std::string GROUP = R"("driveGroup": {"raidLevel": "1", "physicalDevices": ["a", "b"], "spanDrives": [2]})";
const std::string DRIVE = R"({"name": "v", "size": {"storage": {"value": 10, "unit": "GB"}}})";

TEST(CreationMembers, AMemberTheTableDoesNotListAnywhereInTheEntryIsRefusedByItsName)
{
    const struct {
        const char* name;
        std::string entry;
        std::string refused;  // "" where the entry is taken
    } cases[] = {
        {"a plain new group", "{" + GROUP + R"(, "virtualDrives": [)" + DRIVE + "]}", ""},
        {"a setting beside the group", "{" + GROUP + R"(, "setting": {"writePolicy": "WRITE-BACK"}, "virtualDrives": [)" +
                                           DRIVE + "]}",
         "setting"},
        {"a stripe beside the group", "{" + GROUP + R"(, "stripeSize": {"value": 64, "unit": "KB"})" + "}", "stripeSize"},
        {"a level beside the group", "{" + GROUP + R"(, "raidLevel": "5"})", "raidLevel"},
        {"a member inside the size", "{" + GROUP + R"(, "virtualDrives": [{"size": {"storage": {"value": 1, "blocks": 9}}}]})",
         "virtualDrives[0].size.storage.blocks"},
        {"a member of the second drive", "{" + GROUP + R"(, "virtualDrives": [)" + DRIVE + R"(, {"cache": "x"}]})",
         "virtualDrives[1].cache"},
        {"a spare's own member", "{" + GROUP + R"(, "spares": [{"physicalDevice": "c", "arrays": []}]})",
         "spares[0].arrays"},
        {"a member of another case", R"({"driveGroup": {"RaidLevel": "1"}})", "driveGroup.RaidLevel"},
        {"a member of another type", R"({"driveGroup": {"raidLevel": 1}})", "driveGroup.raidLevel"},
        {"a background initialization that is no flag", "{" + GROUP + R"(, "virtualDrives": [{"enableBGI": "no"}]})",
         "virtualDrives[0].enableBGI"},
        {"a new group's spares on a free space", R"({"uponFreeSpace": "f", "spares": [{"physicalDevice": "c"}]})",
         "spares"},
        {"a group beside a free space", R"({"uponFreeSpace": "f", )" + GROUP + "}", "driveGroup"},
        {"an empty group beside a free space", R"({"uponFreeSpace": "f", "driveGroup": {}, "spares": []})", ""},
        {"a free space's exemption on a new group", "{" + GROUP + R"(, "ignoreAutoAssignPolicy": true})",
         "ignoreAutoAssignPolicy"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cm::refused(entryOf(c.entry), cm::older()), c.refused) << c.name;
        EXPECT_EQ(cm::refused(entryOf(c.entry), cm::gen8()), c.refused) << c.name;
    }
    // An emulation both read (their services list the one they build);
    // what one generation reads alone.
    const json::Object emulation = entryOf("{" + GROUP + R"(, "virtualDrives": [{"setting": {"emulation": "DEFAULT"}}]})");
    EXPECT_EQ(cm::refused(emulation, cm::gen8()), "");
    EXPECT_EQ(cm::refused(emulation, cm::older()), "");
    const json::Object offered = entryOf("{" + GROUP + R"(, "virtualDrives": [{"setting": {"readPolicy": {"default": "NO-READ-AHEAD"}}}]})");
    EXPECT_EQ(cm::refused(offered, cm::gen8()), "");
    EXPECT_EQ(cm::refused(offered, cm::older()), "virtualDrives[0].setting.readPolicy");
}

TEST(CreationMembers, ARouteOfFewerMembersRefusesWhatItDoesNotTake)
{
    const std::vector<std::string> takes = {"driveGroup.raidLevel", "driveGroup.physicalDevices", "driveGroup.spanDrives",
                                            "virtualDrives[].name", "spares[].physicalDevice"};
    EXPECT_EQ(cm::notTaken(entryOf("{" + GROUP + R"(, "virtualDrives": [{"name": "v"}], "spares": []})"), cm::older(), takes),
              "");
    EXPECT_EQ(cm::notTaken(entryOf("{" + GROUP + R"(, "virtualDrives": [)" + DRIVE + "]}"), cm::older(), takes),
              "virtualDrives[0].size");
    EXPECT_EQ(cm::notTaken(entryOf(R"({"driveGroup": {"encryption": "FDE"}})"), cm::older(), takes), "driveGroup.encryption");
    EXPECT_EQ(cm::notTaken(entryOf(R"({"uponFreeSpace": "", "driveGroup": {"raidLevel": "1"}})"), cm::older(), takes), "");
}

}  // namespace
