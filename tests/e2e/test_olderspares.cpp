// An older drive's SPARE offers what its request takes, through lighttpd
// on the default topology, the simulator's model read after every
// request: the RAID controller gen7/0 dedicates spares, so a free drive is
// offered the dedicated kind with the drive groups it may serve and is
// made one for them; a dedicated creation naming a group the drive cannot
// serve is refused naming that group; and a removal removes only the kind
// it names.

#include "Accounts.h"
#include "Answers.h"
#include "Operations.h"
#include "Rig.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "libsysbase/Json.h"

namespace {

using e2e::listText;
typedef nlohmann::json Json;

// Drive 23 is a free SAS hard disk as large as the members of drive groups
// 0 to 3 (RAID 5, 10, 1 and 6 of such disks); groups 4 and 5 are RAID 0
// drives, which no spare serves. Drive 12 is a global spare, drive 22 the
// dedicated spare of array 3 (drive group 2); drive 18 a free solid-state
// drive, of no group's kind.
class OlderSpares : public e2e::OlderDriveOperationTest<OlderSpares> {
public:
    static constexpr const char* NAME = "olderspares";

protected:
    static Json spareOf(int deviceId)
    {
        const Json controller = model()[0];
        for (const Json& s : controller["spares"])
            if (s["deviceId"] == deviceId) return s;
        return Json();
    }
    // The drive groups a drive's SPARE offers for a dedicated spare.
    static std::vector<std::string> offeredGroups(const json::Object& spare)
    {
        const json::Object& parameters = spare["parameters"];
        auto groups = parameters.Find("driveGroups");
        return groups == parameters.End() ? std::vector<std::string>() : e2e::texts(groups->element);
    }
    static std::string dedicated(const std::vector<std::string>& groups)
    {
        std::string listed;
        for (const std::string& g : groups) listed += (listed.empty() ? "\"" : ", \"") + g + "\"";
        return R"({"action": "CREATE", "parameters": {"spareType": "DEDICATED-HOT-SPARE", "driveGroups": [)" + listed +
               "]}}";
    }
    static std::string removal(const char* type)
    {
        return std::string(R"({"action": "REMOVE", "parameters": {"spareType": ")") + type + "\"}}";
    }
};

TEST_F(OlderSpares, AFreeDriveIsOfferedTheDedicatedKindWhereTheControllerDedicatesAndIsMadeOne)
{
    const json::Object offered = descriptor("23", "SPARE");
    EXPECT_EQ(allowed(offered), "1,0 NONE");
    EXPECT_EQ(listText(offered["parameters"], "allowedSpareType"), "GLOBAL-HOT-SPARE,DEDICATED-HOT-SPARE");
    const std::vector<std::string> groups = offeredGroups(offered);
    std::vector<std::string> numbers;
    for (const std::string& g : groups) numbers.push_back(g.substr(g.rfind('/') + 1));
    ASSERT_EQ(numbers, (std::vector<std::string>{"0", "1", "2", "3"}));
    // A drive of no group's kind is offered the global kind alone.
    EXPECT_EQ(listText(descriptor("18", "SPARE")["parameters"], "allowedSpareType"), "GLOBAL-HOT-SPARE");

    // Dedicated to drive group 2: the spare serves its array, and no other.
    expectAnswer(operation("23", "SPARE"), dedicated({groups[2]}), 200, 0);
    EXPECT_EQ(spareOf(23), Json::parse(R"({"arrays": [3], "dedicated": true, "deviceId": 23})"));
    EXPECT_EQ(simDrive(23)["state"], "hotspare");
    const json::Object spare =
        awaitDescriptor("23", "SPARE", [](const json::Object& v) { return allowed(v) == "0,1 NONE"; });
    EXPECT_EQ(allowed(spare), "0,1 NONE");
    EXPECT_EQ(listText(spare["parameters"], "allowedSpareType"), "DEDICATED-HOT-SPARE");
    expectAnswer(operation("23", "SPARE"), removal("DEDICATED-HOT-SPARE"), 200, 0);
    EXPECT_TRUE(spareOf(23).is_null());
    EXPECT_EQ(simDrive(23)["state"], "unconfigured");
}

TEST_F(OlderSpares, ADedicatedSpareNamingAGroupTheDriveCannotServeIsRefusedNamingTheGroup)
{
    const std::vector<std::string> groups = offeredGroups(descriptor("23", "SPARE"));
    ASSERT_FALSE(groups.empty());
    const std::string base = groups[0].substr(0, groups[0].rfind('/') + 1);
    const Json before = model();
    const struct {
        const char* name;
        const char* drive;
        std::vector<std::string> groups;
        const char* named;
    } cases[] = {
        {"a RAID 0 group beside one it serves", "23", {groups[0], base + "5"}, "5"},
        {"a group the controller does not have", "23", {base + "9"}, "9"},
        {"a group of another kind of drive", "18", {base + "0"}, "0"},
    };
    for (const auto& c : cases) {
        const e2e::Response r = post(operation(c.drive, "SPARE"), dedicated(c.groups));
        EXPECT_EQ(r.status, 400) << c.name << " " << r.body;
        EXPECT_EQ(e2e::firstDescription(r), std::string("Schema validation error Additional Info: Physical drive ") +
                                                c.drive + " cannot take data: it cannot serve drive group " + c.named +
                                                " as a dedicated spare.")
            << c.name;
        EXPECT_EQ(changedSince(before), std::vector<std::string>{}) << c.name;
    }
}

TEST_F(OlderSpares, ASpareIsRemovedOnlyAsTheKindItIs)
{
    EXPECT_EQ(listText(descriptor("22", "SPARE")["parameters"], "allowedSpareType"), "DEDICATED-HOT-SPARE");
    EXPECT_EQ(listText(descriptor("12", "SPARE")["parameters"], "allowedSpareType"), "GLOBAL-HOT-SPARE");
    const Json before = model();
    expectAnswer(operation("22", "SPARE"), removal("GLOBAL-HOT-SPARE"), 400, 69637);
    expectAnswer(operation("12", "SPARE"), removal("DEDICATED-HOT-SPARE"), 400, 69637);
    // The boolean route removes a global spare alone.
    const e2e::Response boolean = put("/1.0/controller/gen7/0/physicaldevice/22", R"({"hotSpare": false})");
    EXPECT_EQ(boolean.status, 400) << boolean.body;
    EXPECT_EQ(changedSince(before), std::vector<std::string>{});

    expectAnswer(operation("22", "SPARE"), removal("DEDICATED-HOT-SPARE"), 200, 0);
    EXPECT_TRUE(spareOf(22).is_null());
    EXPECT_EQ(spareOf(12)["dedicated"], false);
}

}  // namespace
