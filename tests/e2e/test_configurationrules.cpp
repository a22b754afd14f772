// What the second Gen8 controller and the older controller of the default
// simulated host offer for a new drive group agrees with what they accept,
// through lighttpd: for each
// set of free drives, a RAID level the configuration service offers for a
// group holding them all is created, one it does not offer is refused, and
// a refusal names its reason (the drives a mix parts, a locked drive).

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"

#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

typedef nlohmann::ordered_json Json;

const std::string SECOND = "/1.0/servers/0/controllers/gen8/1";
const std::string OLDER = "/1.0/servers/0/controllers/gen7/0";

class ConfigurationRules : public e2e::LoggedInTest<ConfigurationRules> {
public:
    static constexpr const char* NAME = "configrules";
    static void prepare(e2e::RigOptions&, const std::string&) {}

protected:
    void TearDown() override
    {
        if (rig != nullptr) fresh();
    }
    static void fresh()
    {
        // The model as the topology has it, and the command layer told so.
        sim("reset");
        sim("event 0 308");
        sim("event 6 14");
        sim("settle");
    }
    static e2e::Response call(const std::string& method, const std::string& path, const std::string& body = "")
    {
        return rig->request(method, rig->uriPrefix() + path, body, {*admin});
    }
    static Json json(const e2e::Response& r) { return Json::parse(r.body, nullptr, false); }

    // The RAID levels the service offers for a group that holds every one
    // of the drives.
    static std::set<std::string> offeredFor(const std::string& controller, const std::vector<int>& drives)
    {
        const e2e::Response r = call("GET", controller + "/configurationservice");
        EXPECT_EQ(r.status, 200) << r.body;
        const Json body = json(r);
        const Json& p = body["value"]["properties"];
        std::map<int, std::string> levels;
        for (const Json& l : p["raidLevels"]) levels[l["raidId"].get<int>()] = l["raidLevel"].get<std::string>();
        std::set<int> holding;
        for (const Json& g : p["diskGroups"]) {
            std::set<std::string> ids;
            for (const Json& d : g["physicalDevices"]) ids.insert(d["properties"]["displayId"].get<std::string>());
            bool all = true;
            for (int d : drives) all = all && ids.count(std::to_string(d)) != 0;
            if (all) holding.insert(g["groupId"].get<int>());
        }
        std::set<std::string> offered;
        for (const Json& e : p.value("allowedConfiguration", Json::array()))
            if (holding.count(e["groupId"].get<int>()) != 0) offered.insert(levels[e["raidId"].get<int>()]);
        return offered;
    }
    static e2e::Response create(const std::string& level, const std::vector<int>& drives,
                                const std::string& controller = SECOND)
    {
        std::string uris;
        for (int d : drives)
            uris += (uris.empty() ? "\"" : ", \"") + rig->uriPrefix() + controller + "/physicalDevices/" +
                    std::to_string(d) + "\"";
        return call("POST", controller + "/virtualdrives",
                    R"({"parameters": [{"driveGroup": {"raidLevel": ")" + level + R"(", "physicalDevices": [)" + uris +
                        R"(], "spanDrives": [)" + std::to_string(drives.size()) +
                        R"(]}, "virtualDrives": [{"name": "rule", "size": {"storage": {"value": 10, "unit": "GB"}}}]}]})");
    }
    // The service offers RAID 0 and 1 for the drives as `offered` says,
    // and a creation of the level is accepted exactly when it is offered.
    static void expectAcceptedExactlyWhenOffered(const std::string& controller, const std::vector<int>& drives,
                                                 const std::string& level, const std::set<std::string>& offered)
    {
        std::set<std::string> plain;
        for (const std::string& l : offeredFor(controller, drives))
            if (l == "0" || l == "1") plain.insert(l);
        EXPECT_EQ(plain, offered);
        const e2e::Response r = create(level, drives, controller);
        if (offered.count(level) != 0)
            EXPECT_EQ(r.status, 201) << r.body;
        else
            EXPECT_NE(r.status, 201) << r.body;
        fresh();
    }
    static void removeSpare4()
    {
        const e2e::Response r = call("POST", SECOND + "/physicalDevices/4/operations/SPARE",
                                     R"({"action": "REMOVE", "parameters": {"spareType": "GLOBAL-HOT-SPARE"}})");
        ASSERT_EQ(r.status, 200) << r.body;
    }
};

TEST_F(ConfigurationRules, ALevelIsAcceptedForADriveSetExactlyWhenItIsOffered)
{
    // The free drives: 5 and 21 (SAS solid-state drives), 6 (an NVMe one),
    // 9 (a SATA one) and 10 (a locked self-encrypting hard disk); spare 4,
    // a SAS solid-state drive, is freed for the first row.
    const struct {
        const char* name;
        std::vector<int> drives;
        bool freeSpare4;
        std::set<std::string> offered;  // of RAID 0 and 1
    } cases[] = {
        {"two SAS solid-state drives", {4, 5}, true, {"0", "1"}},
        {"the two free SAS solid-state drives", {5, 21}, false, {"0", "1"}},
        {"one drive alone of its kind", {9}, false, {"0"}},
        {"SAS and SATA solid-state drives", {5, 9}, false, {}},
        {"NVMe and SAS drives", {5, 6}, false, {}},
        {"a locked drive", {5, 10}, false, {}},
    };
    for (const auto& c : cases) {
        for (const std::string level : {"0", "1"}) {
            SCOPED_TRACE(std::string(c.name) + ", RAID " + level);
            if (c.freeSpare4) removeSpare4();
            expectAcceptedExactlyWhenOffered(SECOND, c.drives, level, c.offered);
        }
    }
}

TEST_F(ConfigurationRules, TheOlderControllerAcceptsALevelForADriveSetExactlyWhenItIsOffered)
{
    // Free drives of gen7/0: 13 and 23 (SAS hard disks), 18 and 19 (SATA
    // solid-state drives).
    const struct {
        const char* name;
        std::vector<int> drives;
        std::set<std::string> offered;
    } cases[] = {
        {"two SAS hard disks", {13, 23}, {"0", "1"}},
        {"two SATA solid-state drives", {18, 19}, {"0", "1"}},
        {"a hard disk and a solid-state drive", {13, 18}, {}},
    };
    for (const auto& c : cases)
        for (const std::string level : {"0", "1"}) {
            SCOPED_TRACE(std::string(c.name) + ", RAID " + level);
            expectAcceptedExactlyWhenOffered(OLDER, c.drives, level, c.offered);
        }
}

// While the command layer refreshes after a change's event, its list may
// still name a virtual drive the change deleted: the firmware no longer
// knows the target, and the service answers without it rather than fail.
TEST_F(ConfigurationRules, TheOlderServiceAnswersWhileItsListStillNamesADeletedDrive)
{
    ASSERT_EQ(sim("fail * 0 0x03020000 status=3"), "ok");
    sim("event 0 308");
    sim("settle");
    const e2e::Response r = call("GET", OLDER + "/configurationservice");
    sim("clear");
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_TRUE(json(r)["value"]["properties"].contains("raidLevels")) << r.body;
}

TEST_F(ConfigurationRules, ARefusedConfigurationNamesItsReason)
{
    const struct {
        std::string controller;
        int place;  // in the topology
        std::size_t virtualDrives;
        std::vector<int> drives;
        int code;
        const char* reason;
        int status = 500;
    } cases[] = {
        // Drives of another kind than the first are judged before anything
        // is sent, on both generations.
        {SECOND, 6, 5, {5, 9}, 69633,
         "Schema validation error Additional Info: Physical drive 9 cannot take data: it is not of the array's "
         "kind, mixing SAS and SATA solid-state drives is not allowed.", 400},
        {SECOND, 6, 5, {5, 6}, 69633,
         "Schema validation error Additional Info: Physical drive 6 cannot take data: it is not of the array's "
         "kind, mixing NVMe and other drives is not allowed.", 400},
        // A locked drive the request does not have erased takes no data.
        {SECOND, 6, 5, {5, 10}, 69633,
         "Schema validation error Additional Info: Physical drive 10 cannot take data: it is locked.", 400},
        {OLDER, 0, 9, {13, 18}, 69633,
         "Schema validation error Additional Info: Physical drive 18 cannot take data: it is not of the array's "
         "kind, mixing hard disks and solid-state drives is not allowed.", 400},
    };
    for (const auto& c : cases) {
        const e2e::Response r = create("1", c.drives, c.controller);
        EXPECT_EQ(r.status, c.status) << r.body;
        const Json status = json(r)["status"][0];
        EXPECT_EQ(status["code"], c.code) << r.body;
        EXPECT_EQ(status.value("description", ""), c.reason) << r.body;
        // Nothing was added.
        EXPECT_EQ(Json::parse(sim("dump"))["controllers"][c.place]["virtualDrives"].size(), c.virtualDrives);
    }
}

TEST_F(ConfigurationRules, ARefusedCreationErasesNoLockedDrive)
{
    // Drive 10, locked, beside drive 9, a solid-state drive it may not be
    // grouped with: the erase the request asks for would be in vain.
    const std::string uris = "\"" + rig->uriPrefix() + SECOND + "/physicalDevices/10\", \"" + rig->uriPrefix() + SECOND +
                             "/physicalDevices/9\"";
    const e2e::Response r =
        call("POST", SECOND + "/virtualdrives",
             R"({"parameters": [{"driveGroup": {"raidLevel": "1", "physicalDevices": [)" + uris +
                 R"(], "spanDrives": [2], "CryptographicErase": "ENABLED"}, "virtualDrives": [{"name": "ce", "size": )"
                 R"({"storage": {"value": 10, "unit": "GB"}}}]}]})");
    EXPECT_EQ(r.status, 400) << r.body;
    const Json status = json(r)["status"][0];
    EXPECT_EQ(status["code"], 69633) << r.body;
    EXPECT_EQ(status.value("description", ""),
              "Schema validation error Additional Info: Physical drive 9 cannot take data: it is not of the array's "
              "kind, mixing hard disks and solid-state drives is not allowed.")
        << r.body;
    const Json c = Json::parse(sim("dump"))["controllers"][6];
    EXPECT_EQ(c["virtualDrives"].size(), 5u);
    for (const Json& d : c["drives"])
        if (d["deviceId"] == 10) {
            EXPECT_EQ(d["security"], "locked") << d.dump();
        }
}

TEST_F(ConfigurationRules, AnOlderDriveThatCarriesAForeignConfigurationJoinsNoNewGroup)
{
    // Drive 31 of gen7/0 carries the shipped foreign configuration; drive 13
    // is given one. A new group on either would make it a member of two
    // arrays once the foreign one is imported.
    const nlohmann::json before = model();
    const e2e::Response r = create("1", {31, 33}, OLDER);
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(json(r)["status"][0]["code"], 69633) << r.body;
    EXPECT_NE(json(r)["status"][0].value("description", "").find("Physical drive 31 "), std::string::npos) << r.body;
    EXPECT_EQ(changedSince(before), std::vector<std::string>{});

    ASSERT_EQ(sim("pd 0 13 foreign"), "ok");
    sim("settle");
    const e2e::Response second = create("1", {13, 23}, OLDER);
    EXPECT_EQ(second.status, 400) << second.body;
    EXPECT_NE(json(second)["status"][0].value("description", "").find("Physical drive 13 "), std::string::npos)
        << second.body;
    const e2e::Response imported = call("POST", OLDER + "/foreignConfiguration", R"({"action": "IMPORT"})");
    EXPECT_EQ(imported.status, 200) << imported.body;
    // Every drive is a member of one array at most.
    std::map<int, int> arraysOf;
    const Json after = Json::parse(sim("dump"))["controllers"][0];
    for (const Json& a : after["arrays"])
        for (const Json& d : a["drives"]) ++arraysOf[d.get<int>()];
    for (const auto& drive : arraysOf) EXPECT_EQ(drive.second, 1) << "drive " << drive.first;
    EXPECT_EQ(arraysOf.count(13), 1u);
    EXPECT_EQ(arraysOf.count(31), 1u);
}

}  // namespace
