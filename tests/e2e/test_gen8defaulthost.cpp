// The two Gen8 controllers of the default simulated host through lighttpd,
// where what one answer says must agree with the others: the spare list
// beside a foreign drive, a dedicated spare's links to the drive-group
// list, a tape in the drive list and the configuration service, the
// service's counts, a rebuild's pause and resume in a RAID 6 group that
// the controller cannot pause drive by drive, the groups' extents, native
// and foreign, the element a failure names, and a refresh that the next
// descriptor shows.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

// Model indexes of the two Gen8 controllers: gen8/0 with one RAID 5 array
// of drives 0 to 3, global spare 4 and free drive 5; gen8/1 with arrays
// 0, 1 and 2 (virtual drives 0 and 1, 2, 3), global spare 4, a tape
// (drive 7) and a foreign drive (11).
const char* const FIRST = "5";
const char* const SECOND = "6";
const std::string C0 = "/1.0/servers/0/controllers/gen8/0";
const std::string C1 = "/1.0/servers/0/controllers/gen8/1";

typedef nlohmann::ordered_json Json;

class Gen8DefaultHost : public e2e::LoggedInTest<Gen8DefaultHost> {
public:
    static constexpr const char* NAME = "gen8defaulthost";
    static void prepare(e2e::RigOptions&, const std::string&) {}

protected:
    void TearDown() override
    {
        if (rig == nullptr) return;
        // A fresh model, which the command layer reads again for both
        // controllers.
        sim("clear");
        sim("reset");
        for (const char* model : {FIRST, SECOND}) sim(std::string("event ") + model + " 14");
        sim("settle");
    }

    static e2e::Response call(const std::string& method, const std::string& path, const std::string& body = "")
    {
        return rig->request(method, rig->uriPrefix() + path, body, {*admin});
    }
    // The answer's JSON, members in their order; null when it is none.
    static Json json(const e2e::Response& r)
    {
        return Json::parse(r.body, nullptr, false).is_discarded() ? Json() : Json::parse(r.body);
    }
    static Json get(const std::string& path)
    {
        const e2e::Response r = call("GET", path);
        EXPECT_EQ(r.status, 200) << path << " " << r.body;
        return json(r);
    }
    static std::vector<std::string> keys(const Json& object)
    {
        std::vector<std::string> out;
        for (auto it = object.begin(); it != object.end(); ++it) out.push_back(it.key());
        return out;
    }
    // The display ids of a list answer's values, in order.
    static std::vector<std::string> displayIds(const Json& list)
    {
        std::vector<std::string> out;
        for (const Json& v : list["values"]) out.push_back(v["properties"]["displayId"].get<std::string>());
        return out;
    }
    static void events(const char* model)
    {
        ASSERT_EQ(sim(std::string("event ") + model + " 14").rfind("ok", 0), 0u);
        ASSERT_EQ(sim("settle").rfind("ok", 0), 0u);
    }
};

TEST_F(Gen8DefaultHost, AForeignDriveLeavesTheControllersOwnSparesListed)
{
    const Json drives = get(C1 + "/physicalDevices");
    bool foreign = false;
    for (const Json& d : drives["values"])
        foreign = foreign || d["properties"].value("isForeign", false);
    ASSERT_TRUE(foreign) << "drive 11 is foreign";

    const Json spares = get(C1 + "/spares");
    EXPECT_EQ(spares["status"][0]["code"], 0);
    EXPECT_EQ(displayIds(spares), (std::vector<std::string>{"4"})) << spares.dump();
    EXPECT_EQ(spares["count"], 1);
    ASSERT_EQ(spares["values"].size(), 1u);
    const Json& spare = spares["values"][0]["properties"];
    EXPECT_EQ(spare["spareType"], "GLOBAL-HOT-SPARE");
    EXPECT_EQ(spare["locality"], "NATIVE");
    // The entry is the spare's own answer.
    EXPECT_EQ(spares["values"][0], get(C1 + "/spares/4")["value"]);
}

TEST_F(Gen8DefaultHost, ADedicatedSpareLinksTheGroupByItsNumberInTheDriveGroupList)
{
    // Without virtual drives 0 and 1 array 0 is gone: the groups of arrays
    // 1, 2 and 3 are numbered 0, 1 and 2.
    for (const char* target : {"1", "0"}) {
        const e2e::Response deleted =
            call("POST", C1 + "/virtualDrives/" + target + "/operations/DELETE",
                 R"({"action": "START", "parameters": {"purgeCache": true, "isDestructive": true}})");
        ASSERT_EQ(deleted.status, 200) << target << " " << deleted.body;
    }
    const Json groups = get(C1 + "/drivegroups");
    ASSERT_EQ(groups["count"], 3) << groups.dump();

    // Drive 0, a hard disk freed with array 0, may serve the hard disks of
    // array 1.
    const std::string group = rig->uriPrefix() + C1 + "/driveGroups/0";
    const e2e::Response made = call("POST", C1 + "/physicalDevices/0/operations/SPARE",
                                    R"({"action": "CREATE", "parameters": {"spareType": "DEDICATED-HOT-SPARE", )"
                                    R"("driveGroups": [")" + group + R"("]}})");
    ASSERT_EQ(made.status, 200) << made.body;

    const Json spare = get(C1 + "/spares/0");
    ASSERT_EQ(spare["value"]["properties"]["spareType"], "DEDICATED-HOT-SPARE") << spare.dump();
    const Json& links = spare["value"]["properties"]["driveGroups"];
    ASSERT_EQ(links.size(), 1u) << spare.dump();
    const std::string link = links[0].get<std::string>();
    EXPECT_EQ(link.substr(link.rfind('/') + 1), "0") << link;
    // The group of that number has the spare, the other one none.
    EXPECT_EQ(displayIds(get(C1 + "/drivegroups/0/spares")), (std::vector<std::string>{"0"}));
    EXPECT_EQ(displayIds(get(C1 + "/drivegroups/1/spares")), std::vector<std::string>{});
    // The list shows the spare as its own route does.
    const Json spares = get(C1 + "/spares");
    EXPECT_EQ(displayIds(spares), (std::vector<std::string>{"4", "0"}));
    if (spares["values"].size() == 2) {
        EXPECT_EQ(spares["values"][1], spare["value"]);
    }
}

TEST_F(Gen8DefaultHost, ATapeIsListedAsTheTapeItIsAndNeverOfferedForAConfiguration)
{
    const Json one = get(C1 + "/physicalDevices/7");
    ASSERT_EQ(one["value"]["self"]["type"], "TAPE") << one.dump();
    const Json drives = get(C1 + "/physicalDevices");
    std::string listed = "<not listed>";
    for (const Json& d : drives["values"])
        if (d["properties"]["displayId"] == "7") listed = d["self"]["type"].get<std::string>();
    EXPECT_EQ(listed, "TAPE");

    // The free disks are drives 5, 6, 9, 10 and 21 (10 locked by its
    // security, so in no group); no group offers the tape.
    const Json service = get("/1.0/servers/0/qx/controller/gen8/1/configurationservice");
    const Json& p = service["value"]["properties"];
    EXPECT_EQ(p["configurable"]["physicalDevices"], 5) << p["configurable"].dump();
    std::set<std::string> offered;
    for (const Json& g : p["diskGroups"])
        for (const Json& d : g["physicalDevices"]) offered.insert(d["properties"]["displayId"].get<std::string>());
    EXPECT_EQ(offered, (std::set<std::string>{"5", "6", "9", "21"}));
}

TEST_F(Gen8DefaultHost, TheConfigurationServiceCountsTheConfiguredDrivesAndAnswersStatusFirst)
{
    const struct {
        std::string controller;
        int configured;  // the online members and the global spare
    } cases[] = {{"0", 5}, {"1", 13}};
    for (const auto& c : cases) {
        const e2e::Response r = call("GET", "/1.0/servers/0/qx/controller/gen8/" + c.controller + "/configurationservice");
        ASSERT_EQ(r.status, 200) << r.body;
        const Json service = json(r);
        EXPECT_EQ(keys(service), (std::vector<std::string>{"status", "value"})) << c.controller;
        EXPECT_EQ(service["value"]["properties"]["configured"]["physicalDevices"], c.configured) << c.controller;
        // As many as the drive list shows online or as spares.
        const Json drives = get("/1.0/servers/0/controllers/gen8/" + c.controller + "/physicalDevices");
        int shown = 0;
        for (const Json& d : drives["values"]) {
            const std::string state = d["properties"].value("state", "");
            shown += state == "ONLINE" || state == "GLOBAL-HOT-SPARE" || state == "DEDICATED-HOT-SPARE";
        }
        EXPECT_EQ(shown, c.configured) << c.controller;
    }
}

TEST_F(Gen8DefaultHost, ARebuildPauseTheControllerCannotMakeInARaid6GroupIsRefusedWithItsReason)
{
    // The group of drives 0 to 3 at RAID 6, on a controller that pauses
    // and resumes no single drive of such a group.
    for (const char* target : {"0", "1"})
        ASSERT_EQ(sim(std::string("patch ") + FIRST + " ld " + target + " QX8_LD_PARAMETERS primaryRaidLevel=6"), "ok");
    events(FIRST);
    ASSERT_EQ(get(C0 + "/arrayhelper")["driveGroup"][0]["raidLevel"], "6");
    ASSERT_EQ(sim(std::string("pd ") + FIRST + " 0 fail"), "ok");
    events(FIRST);
    const std::string rebuild = C0 + "/physicalDevices/0/operations/REBUILD";
    const auto rebuildOf = [&]() {
        const Json dump = Json::parse(sim("dump"));
        for (const Json& d : dump["controllers"][5]["drives"])
            if (d["deviceId"] == 0) return d["operations"].value("rebuild", Json::object());
        return Json::object();
    };
    const auto expectRefused = [&](const char* action) {
        const e2e::Response r = call("POST", rebuild, std::string(R"({"action": ")") + action + "\"}");
        EXPECT_EQ(r.status, 400) << action << " " << r.body;
        const Json answer = json(r);
        EXPECT_EQ(answer["status"][0]["code"], 69637) << r.body;
        const std::string text = answer["status"][0].value("description", "");
        EXPECT_NE(text.find("single drive of a RAID 6 or RAID 60 drive group"), std::string::npos) << text;
    };

    // No rebuild to pause: refused, and nothing is sent.
    expectRefused("PAUSE");
    EXPECT_EQ(rebuildOf(), Json::object());
    ASSERT_EQ(call("POST", rebuild, R"({"action": "START"})").status, 200);
    ASSERT_FALSE(rebuildOf().empty());
    // A running rebuild has nothing to resume.
    expectRefused("RESUME");
    // The firmware refuses the pause it was sent.
    ASSERT_EQ(sim(std::string("fail vorlex8 ") + FIRST + " 0x020C0100 status=9"), "ok");
    expectRefused("PAUSE");
    EXPECT_EQ(rebuildOf().value("paused", false), false) << rebuildOf().dump();
}

// Each group's extents on gen8/1, native and foreign: only the mirror
// (array 1) leaves room after its one drive. A foreign logical drive is
// none of the controller's own, so nothing reads it as one: no read of
// the groups writes a failed logical-drive read.
TEST_F(Gen8DefaultHost, TheGroupsExtentsAreReadWithoutAFailedLogicalDriveRead)
{
    const char* const failed = "LD info failed";
    const std::size_t before = rig->log().count({failed});
    EXPECT_EQ(get(C1)["value"]["self"]["type"], "CONTROLLER");

    const struct {
        std::string query;
        std::vector<std::string> levels;
        std::vector<std::string> freeSpaces;  // a group's as "startBlock+blocks", ";" between them
    } cases[] = {
        {"", {"5", "1", "0", "6"}, {"", "1953514584+1953514584", "", ""}},
        {"?foreign=1", {"0"}, {""}},
    };
    for (const auto& c : cases) {
        const Json scan = get(C1 + "/arrayhelper" + c.query);
        std::vector<std::string> levels, freeSpaces;
        for (const Json& group : scan["driveGroup"]) {
            levels.push_back(group["raidLevel"].get<std::string>());
            std::string spaces;
            for (const Json& f : group["freeSpaces"])
                spaces += (spaces.empty() ? "" : ";") + f["startBlock"].dump() + "+" +
                          f["size"]["free"]["512blocks"].dump();
            freeSpaces.push_back(spaces);
        }
        EXPECT_EQ(levels, c.levels) << c.query;
        EXPECT_EQ(freeSpaces, c.freeSpaces) << c.query << " " << scan.dump();

        const Json groups = get(C1 + "/drivegroups" + c.query);
        EXPECT_EQ(groups["count"], c.levels.size()) << c.query;
        EXPECT_EQ(get(C1 + "/drivegroups/0" + c.query)["value"]["properties"]["raidLevel"], c.levels[0]) << c.query;
    }
    EXPECT_EQ(get(C1 + "/drivegroups/1/freespaces")["values"].size(), 1u);
    EXPECT_EQ(rig->log().count({failed}), before);
}

// A drive in the mirror's free space and a new mirror, the first deleted,
// then the foreign configuration imported: the imported drive takes the
// lowest free target id, its place in the controller's list another, and
// the scan of the groups reads each drive by its target id.
TEST_F(Gen8DefaultHost, TheGroupsScanReadsADriveWhoseTargetIdIsNotItsPlaceInTheList)
{
    const std::string R = rig->uriPrefix() + "/1.0/servers/0/controllers/gen8/1";
    const std::string beside = R"({"parameters": [{"uponFreeSpace": ")" + R +
                               R"(/drivegroups/1/freespaces/1024", "virtualDrives": [{"name": "beside", "size": )"
                               R"({"storage": {"value": 10, "unit": "GB"}}}]}]})";
    const std::string pair = R"({"parameters": [{"driveGroup": {"raidLevel": "1", "physicalDevices": [")" + R +
                             R"(/physicalDevices/5", ")" + R +
                             R"(/physicalDevices/21"], "spanDrives": [2]}, "virtualDrives": [{"name": "pair", )"
                             R"("size": {"storage": {"value": 100, "unit": "GB"}}}]}]})";
    ASSERT_EQ(call("POST", C1 + "/virtualdrives", beside).status, 201);
    ASSERT_EQ(call("POST", C1 + "/virtualdrives", pair).status, 201);
    ASSERT_EQ(call("POST", C1 + "/virtualdrives/5/operations/DELETE",
                   R"({"action": "START", "parameters": {"isDestructive": true, "purgeCache": false}})")
                  .status,
              200);
    ASSERT_EQ(call("POST", C1 + "/foreignConfiguration", R"({"action": "IMPORT"})").status, 200);

    const Json drives = Json::parse(sim("dump"))["controllers"][std::stoi(SECOND)]["virtualDrives"];
    const auto visitor = std::find_if(drives.begin(), drives.end(), [](const Json& v) { return v["name"] == "visitor"; });
    ASSERT_NE(visitor, drives.end()) << drives.dump();
    EXPECT_EQ((*visitor)["targetId"], 5);
    EXPECT_NE(visitor - drives.begin(), 5) << "the place the walk was meant to set apart";

    const std::size_t before = rig->log().count({"LD info failed"});
    std::vector<std::string> levels;
    const Json scan = get(C1 + "/arrayhelper");
    std::vector<std::string> spaces;
    for (const Json& group : scan["driveGroup"]) {
        levels.push_back(group["raidLevel"]);
        std::string extents;
        for (const Json& f : group["freeSpaces"]) extents += (extents.empty() ? "" : ";") + f["startBlock"].dump();
        spaces.push_back(extents);
    }
    ASSERT_EQ(levels, (std::vector<std::string>{"5", "1", "0", "6", "1", "0"})) << scan.dump().substr(0, 600);
    // The imported RAID 0 fills its drive: no free space is offered there.
    EXPECT_EQ(spaces.back(), "") << scan.dump().substr(0, 600);
    EXPECT_EQ(rig->log().count({"LD info failed"}), before);
}

TEST_F(Gen8DefaultHost, AFailedCommandNamesTheElementTheRequestNamed)
{
    const struct {
        const char* opcode;
        std::string path;
        const char* body;
        const char* named;
    } cases[] = {
        {"0x02050100 status=12", C0 + "/physicalDevices/5/operations/CLEAR", R"({"action": "START"})",
         "The requested operation is not supported on physical drive 5"},
        {"0x02050100 status=11 detail=0000000009000000", C0 + "/physicalDevices/5/operations/CLEAR",
         R"({"action": "START"})", "The requested operation is not supported on physical drive 5"},
        {"0x02030100 status=3", C0 + "/physicalDevices/2/operations/STATE-CHANGE",
         R"({"action": "START", "parameters": {"state": "OFFLINE"}})",
         "The controller reported a hardware error on device 2"},
        {"0x03090000 status=11", C0 + "/virtualDrives/1/operations/DELETE",
         R"({"action": "START", "parameters": {"purgeCache": true}})",
         "The requested operation is not supported on virtual drive 1"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(sim(std::string("fail vorlex8 ") + FIRST + " " + c.opcode), "ok") << c.opcode;
        const e2e::Response r = call("POST", c.path, c.body);
        sim("clear");
        EXPECT_EQ(r.status, 500) << c.path << " " << r.body;
        const std::string text = json(r)["status"][0].value("description", "");
        EXPECT_EQ(text.rfind(c.named, 0), 0u) << c.path << ": " << text;
    }
}

// A switch the controller refuses names the virtual drive of the path too.
TEST_F(Gen8DefaultHost, AFailedUnmapSwitchNamesTheVirtualDriveTheRequestNamed)
{
    ASSERT_EQ(sim(std::string("patch ") + FIRST + " ctrl QX8_CTRL_STATIC_INFO supportScsiUnmap=1 supportScsiWsUnmap=1"),
              "ok");
    ASSERT_EQ(call("POST", C0 + "/operations/refresh", "{}").status, 200);
    ASSERT_EQ(sim(std::string("fail vorlex8 ") + FIRST + " 0x03040000 status=11 detail=0000000009000000"), "ok");
    // With both unmaps allowed, only both together are offered.
    const e2e::Response r =
        call("POST", C0 + "/virtualDrives/1/operations/UNMAP-WRITESAME-UNMAP", R"({"action": "ENABLE"})");
    sim("clear");
    EXPECT_EQ(r.status, 500) << r.body;
    const std::string text = json(r)["status"][0].value("description", "");
    EXPECT_EQ(text.rfind("The requested operation is not supported on virtual drive 1", 0), 0u) << text;
}

TEST_F(Gen8DefaultHost, ARefreshReachesTheNextConsistencyCheckDescriptor)
{
    const std::string check = C0 + "/operations/CONSISTENCY-CHECK";
    ASSERT_EQ(get(check)["value"]["properties"]["isAllowed"], Json::array({true}));
    // The controller now makes no logical drives; it raises no event.
    ASSERT_EQ(sim(std::string("patch ") + FIRST + " ctrl QX8_CTRL_STATIC_INFO maxLDs=0"), "ok");
    const e2e::Response refreshed = call("POST", C0 + "/operations/refresh", "{}");
    ASSERT_EQ(refreshed.status, 200) << refreshed.body;
    EXPECT_EQ(get(check)["value"]["properties"]["isAllowed"], Json::array({false}));
}

}  // namespace
