// Creations at the controller's limits, through lighttpd: the configuration
// service counts what the controller holds as its firmware does (an
// enhanced drive's array and virtual drive too) and what it still takes,
// never below nothing; every creation route, of either generation, refuses
// a request that would pass a limit the service lists, naming the limit,
// with nothing sent and nothing built; and the simulated firmware, asked
// past its own maximum, refuses by its own word too.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"
#include "WriteRouteRows.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;

const std::string S = "/1.0/servers/0/controllers/";
const unsigned OLDER = 0, GEN8 = unsigned(e2e::FIRST_GEN8_PLACE) + 1;
// gen8/1 is shipped with five virtual drives; here its firmware holds no more.
const double GEN8_LIMIT = 5;

std::string limitPassed(const std::string& limit, const std::string& why)
{
    return "Schema validation error Additional Info: The request would pass the controller's limit \"" + limit +
           "\": " + why + ".";
}

class CreationLimits : public e2e::LoggedInTest<CreationLimits> {
public:
    static constexpr const char* NAME = "creationlimits";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        options.env["ZALTRA_SIM_TOPOLOGY"] = e2e::shippedTopologyWith(folder, GEN8, "gen8MaxLds", GEN8_LIMIT);
        options.env["ZALTRA_SIM_TRACE"] = folder + "/trace.txt";
    }

protected:
    static e2e::Response call(const std::string& verb, const std::string& path, const std::string& body)
    {
        return rig->request(verb, rig->uriPrefix() + path, body, {*admin});
    }
    static void refresh()
    {
        for (const char* c : {"gen7/0", "gen8/1"})
            ASSERT_EQ(call("POST", S + c + "/operations/refresh", "{}").status, 200) << c;
    }
    static void startOver()
    {
        ASSERT_EQ(sim("reset"), "ok");
        ASSERT_EQ(sim("settle"), "ok");
        refresh();
    }
    static std::string drive(const std::string& controller, unsigned id)
    {
        return "\"" + rig->uriPrefix() + S + controller + "/physicalDevices/" + std::to_string(id) + "\"";
    }
    // A list of n small virtual drives.
    static std::string drives(unsigned n)
    {
        std::string list;
        for (unsigned i = 0; i < n; ++i)
            list += std::string(i ? ", " : "") + R"({"name": "fill)" + std::to_string(i) +
                    R"(", "size": {"storage": {"value": 10, "unit": "MB"}}})";
        return "[" + list + "]";
    }
    static std::string newGroup(const std::string& controller, const char* level, const std::vector<unsigned>& ids,
                                const std::string& virtualDrives)
    {
        std::string named;
        for (unsigned id : ids) named += std::string(named.empty() ? "" : ", ") + drive(controller, id);
        return R"({"parameters": [{"driveGroup": {"raidLevel": ")" + std::string(level) + R"(", "physicalDevices": [)" +
               named + R"(], "spanDrives": [)" + std::to_string(ids.size()) + R"(]}, "virtualDrives": )" +
               virtualDrives + "}]}";
    }
    static std::string inSpace(const char* member, const std::string& uri, unsigned n = 1)
    {
        return R"({"parameters": [{")" + std::string(member) + R"(": ")" + uri + R"(", "virtualDrives": )" + drives(n) +
               "}]}";
    }
    // A request refused naming the limit, with nothing sent and nothing
    // changed; `why` the start of what the refusal says of it.
    static void expectRefusedByLimit(const char* name, const std::string& path, const std::string& body,
                                     const std::string& limit, const std::string& why)
    {
        const Json before = model();
        ASSERT_EQ(sim("trace clear"), "ok");
        const e2e::Response r = call("POST", path, body);
        EXPECT_EQ(r.status, 400) << name << ": " << r.body;
        EXPECT_EQ(e2e::firstCode(r), 69633) << name << ": " << r.body;
        const std::string said = limitPassed(limit, why);
        EXPECT_EQ(e2e::firstDescription(r).substr(0, said.size() - 1), said.substr(0, said.size() - 1)) << name;
        ASSERT_EQ(sim("settle"), "ok");
        EXPECT_EQ(changedSince(before), std::vector<std::string>{}) << name;
        for (const std::string& line : e2e::writesIn(e2e::readFile(*folder + "/trace.txt")))
            ADD_FAILURE() << name << " sent: " << line;
    }
    static std::string firstFreeSpace(const std::string& group)
    {
        const e2e::Response r = call("GET", S + group + "/freespaces", "");
        const Json spaces = Json::parse(r.body)["values"];
        return spaces.empty() ? std::string() : spaces[0]["self"]["uri"].get<std::string>();
    }
    static Json properties(const std::string& controller)
    {
        const e2e::Response r = call("GET", S + controller + "/configurationService", "");
        EXPECT_EQ(r.status, 200) << controller << ": " << r.body.substr(0, 600);
        return Json::parse(r.body)["value"]["properties"];
    }
    // The service's counts against the controller the simulator holds: what
    // is held as the dump shows it, and held and left together its limit.
    static void expectCountsAgreeWithTheModel(const std::string& controller, unsigned place)
    {
        const Json p = properties(controller);
        const Json c = model()[place];
        unsigned global = 0, dedicated = 0;
        for (const Json& spare : c["spares"]) ++(spare["dedicated"].get<bool>() ? dedicated : global);
        const struct {
            const char* member;
            std::size_t held;
        } counts[] = {{"virtualDrive", c["virtualDrives"].size()},
                      {"array", c["arrays"].size()},
                      {"globalHotSpare", global},
                      {"dedicatedHotSpare", dedicated}};
        for (const auto& n : counts) {
            EXPECT_EQ(p["configured"][n.member], n.held) << controller << " " << n.member;
            EXPECT_EQ(p["configured"][n.member].get<double>() + p["configurable"][n.member].get<double>(),
                      p["maxLimit"][n.member].get<double>())
                << controller << " " << n.member;
        }
    }
};

TEST_F(CreationLimits, TheServiceCountsWhatTheControllerHoldsAsItsFirmwareDoes)
{
    startOver();
    // gen7/0 holds nine virtual drives and eight arrays, the enhanced
    // drive 7's own among them, which its firmware counts against its 16
    // and 64; gen8/1 five of its five.
    expectCountsAgreeWithTheModel("gen7/0", OLDER);
    expectCountsAgreeWithTheModel("gen8/1", GEN8);
    const Json p = properties("gen8/1");
    EXPECT_EQ(p["configurable"]["virtualDrive"], 0) << p["configurable"].dump();

    // A controller that says it holds more than it may has nothing left,
    // never less than nothing.
    ASSERT_EQ(sim("patch 0 ctrl _QX_CTRL_INFO maxLdsPerArray=4"), "ok");
    refresh();
    const Json over = properties("gen7/0");
    EXPECT_EQ(over["configured"]["virtualDrive"], 9) << over["configured"].dump();
    EXPECT_EQ(over["configurable"]["virtualDrive"], 0) << over["configurable"].dump();
    ASSERT_EQ(sim("patch 0 ctrl clear"), "ok");
    startOver();
}

TEST_F(CreationLimits, NoCreationRoutePassesTheLimitsAndTheFirmwareRefusesPastItsOwn)
{
    startOver();
    const std::string space = firstFreeSpace("gen7/0/drivegroups/3");
    ASSERT_FALSE(space.empty());
    // Seven drives in group 3's free space bring gen7/0 to the 16 its
    // service lists.
    const e2e::Response filled =
        call("POST", S + "gen7/0/virtualdrives",
             R"({"parameters": [{"uponFreeSpace": ")" + space + R"(", "virtualDrives": )" + drives(7) + "}]}");
    ASSERT_EQ(filled.status, 201) << filled.body;
    ASSERT_EQ(sim("settle"), "ok");
    ASSERT_EQ(model()[OLDER]["virtualDrives"].size(), 16u);
    expectCountsAgreeWithTheModel("gen7/0", OLDER);
    EXPECT_EQ(properties("gen7/0")["configurable"]["virtualDrive"], 0);

    const std::string gen8Space = firstFreeSpace("gen8/1/drivegroups/1");
    ASSERT_FALSE(gen8Space.empty());
    // Each creation route, with a body that would build one drive more.
    // A controller that makes enhanced drives builds an array and a
    // virtual drive of a drive it converts.
    ASSERT_EQ(sim("patch 0 ctrl _QX_CONFIG_ALLOWED_OPS makeEPD=1"), "ok");
    refresh();
    const std::string enhance = S + "gen7/0/physicalDevices/19/operations/STATE-CHANGE";
    const struct {
        const char* name;
        std::string path, body;
        unsigned place;
        std::string firmwareSays;  // where the firmware words it otherwise than for a creation
    } cases[] = {
        {"a new group", S + "gen7/0/virtualdrives", newGroup("gen7/0", "0", {13}, drives(1)), OLDER, ""},
        {"a free space", S + "gen7/0/virtualdrives", inSpace("uponFreeSpace", space), OLDER, ""},
        {"the older API's free space", "/1.0/controller/gen7/0/virtualdrives", inSpace("freeSpace", space), OLDER,
         ""},
        {"an SSD cache", S + "gen7/0/virtualdrives",
         newGroup("gen7/0", "1", {18, 19}, R"([{"name": "flash", "type": "TIDEWELL2"}])"), OLDER, ""},
        {"drive 31's foreign configuration", S + "gen7/0/foreignConfiguration", R"({"action": "IMPORT"})", OLDER,
         "Maximum limit is reached, cannot perform the requested operation Element Details : foreign"},
        {"an enhanced drive", enhance, R"({"action": "START", "parameters": {"state": "JBOD"}})", OLDER, ""},
        {"a Gen8 new group", S + "gen8/1/virtualdrives", newGroup("gen8/1", "0", {5}, drives(1)), GEN8, ""},
        {"a Gen8 free space", S + "gen8/1/virtualdrives", inSpace("uponFreeSpace", gen8Space), GEN8, ""},
    };
    // The conversion is offered only while the limits take it.
    const auto offersConversion = [&] {
        const Json offered = Json::parse(call("GET", enhance, "").body)["value"];
        const Json states = offered["parameters"].value("allowedState", Json::array());
        return std::find(states.begin(), states.end(), Json("JBOD")) != states.end();
    };
    EXPECT_FALSE(offersConversion());
    for (const auto& k : cases)
        expectRefusedByLimit(k.name, k.path, k.body, "maxLimit.virtualDrive",
                             k.place == OLDER ? "the controller holds 16 virtual drives of 16 and the request adds 1"
                                              : "the controller holds 5 virtual drives of 5 and the request adds 1");
    EXPECT_EQ(properties("gen7/0")["configurable"]["virtualDrive"], 0);

    // With the records made to say there is room, each reaches the
    // firmware, which holds to its own maximum and names it.
    ASSERT_EQ(sim("patch 0 ctrl _QX_CTRL_INFO maxLdsPerArray=32"), "ok");
    ASSERT_EQ(sim("patch 6 ctrl QX8_CTRL_STATIC_INFO maxLDs=64"), "ok");
    refresh();
    EXPECT_TRUE(offersConversion());
    for (const auto& k : cases) {
        const Json before = model();
        const e2e::Response r = call("POST", k.path, k.body);
        EXPECT_EQ(r.status, 500) << k.name << ": " << r.body;
        EXPECT_EQ(
            e2e::firstDescription(r),
            !k.firmwareSays.empty() ? k.firmwareSays
            : k.place == OLDER
                ? "Requested command cannot be completed as maximum supported virtual disks are already configured."
                : "The request exceeds a limit of the controller (requested 6, maximum 5, limit: virtual drives)")
            << k.name << ": " << r.body;
        ASSERT_EQ(sim("settle"), "ok");
        EXPECT_EQ(changedSince(before), std::vector<std::string>{}) << k.name;
    }
    ASSERT_EQ(sim("patch 0 ctrl clear"), "ok");
    ASSERT_EQ(sim("patch 6 ctrl clear"), "ok");
    startOver();
}

// A drive group holds no more virtual drives than the service lists for
// one group, a creation of either generation and either kind (a new group,
// a free space); the Gen8 execute-once that builds a single-drive RAID 0 of
// each drive builds no more of them than the limits take, and refuses
// naming the limit where they take none; the older API's creation on a
// controller at its limits names the limit as every other route does.
TEST_F(CreationLimits, GroupsAndTheExecuteOnceKeepToTheLimits)
{
    startOver();
    // Room for the virtual drives themselves, so that the group's own
    // limit (16 on both) is the one a creation of 17 passes.
    ASSERT_EQ(sim("patch 0 ctrl _QX_CTRL_INFO maxLdsPerArray=64"), "ok");
    ASSERT_EQ(sim("patch 6 ctrl QX8_CTRL_STATIC_INFO maxLDs=64"), "ok");
    refresh();
    const std::string perGroup = "maxLimit.virtualDrivePerDriveGroup";
    const std::string seventeen = "the request asks 17 virtual drives in one drive group of 16 at most";
    expectRefusedByLimit("a Gen8 new group of 17", S + "gen8/1/virtualdrives", newGroup("gen8/1", "0", {5}, drives(17)),
                         perGroup, seventeen);
    expectRefusedByLimit("a new group of 17", S + "gen7/0/virtualdrives", newGroup("gen7/0", "0", {13}, drives(17)),
                         perGroup, seventeen);
    // A free space adds to what its group holds already.
    expectRefusedByLimit("a Gen8 free space", S + "gen8/1/virtualdrives",
                         inSpace("uponFreeSpace", firstFreeSpace("gen8/1/drivegroups/1"), 16), perGroup,
                         "the request asks 1");
    expectRefusedByLimit("a free space", S + "gen7/0/virtualdrives",
                         inSpace("uponFreeSpace", firstFreeSpace("gen7/0/drivegroups/3"), 16), perGroup,
                         "the request asks 1");
    ASSERT_EQ(sim("patch 0 ctrl clear"), "ok");
    ASSERT_EQ(sim("patch 6 ctrl clear"), "ok");
    refresh();

    // gen8/1 holds its five virtual drives of five: a single-drive RAID 0
    // of each eligible drive builds none.
    const std::string behavior = S + "gen8/1/operations/BEHAVIOR";
    const std::string once = R"({"action": "CHANGE", "subType": {"EXECUTEONCE": {"parameters": {"mode": "Single Drive RAID 0"}}}})";
    // Its descriptor offers such a mode only while the limits take one.
    const auto onceModes = [&] {
        std::vector<std::string> modes;
        const Json answer = Json::parse(call("GET", behavior, "").body);
        for (const Json& entry : answer["value"]["parameters"]["allowed"])
            if (entry.contains("EXECUTEONCEPRIMARY"))
                for (const Json& m : entry["EXECUTEONCEPRIMARY"]) modes.push_back(m["mode"].get<std::string>());
        return modes;
    };
    EXPECT_EQ(onceModes(), std::vector<std::string>{"JBOD"});
    expectRefusedByLimit("the execute-once", behavior, once, "maxLimit.virtualDrive",
                         "the controller holds 5 virtual drives of 5 and the request adds 1");
    // With room for two, two of the eligible drives are built and the
    // others passed over, unconfigured as they were.
    const auto unconfigured = [](const Json& controller) {
        std::vector<int> ids;
        for (const Json& d : controller["drives"])
            if (d["state"] == "unconfigured" && !d.value("foreign", false)) ids.push_back(d["deviceId"].get<int>());
        return ids;
    };
    const Json before = model()[GEN8];
    ASSERT_GT(unconfigured(before).size(), 2u) << before["drives"].dump();
    ASSERT_EQ(sim("patch 6 ctrl QX8_CTRL_STATIC_INFO maxLDs=7"), "ok");
    refresh();
    EXPECT_EQ(onceModes(), (std::vector<std::string>{"JBOD", "Single Drive RAID 0"}));
    const e2e::Response built = call("POST", behavior, once);
    EXPECT_EQ(built.status, 200) << built.body;
    ASSERT_EQ(sim("settle"), "ok");
    const Json after = model()[GEN8];
    EXPECT_EQ(after["virtualDrives"].size(), before["virtualDrives"].size() + 2);
    EXPECT_EQ(after["arrays"].size(), before["arrays"].size() + 2);
    EXPECT_EQ(unconfigured(after).size(), unconfigured(before).size() - 2) << after["drives"].dump();
    EXPECT_EQ(properties("gen8/1")["configurable"]["virtualDrive"], 0);
    ASSERT_EQ(sim("patch 6 ctrl clear"), "ok");

    // gen7/3 holds two virtual drives of two once a RAID 0 of drive 4 is
    // built beside its mirror: the older API's creation in the new group's
    // free space names the limit, and writes no Critical line.
    const e2e::Response group = call("POST", S + "gen7/3/virtualdrives", newGroup("gen7/3", "0", {4}, drives(1)));
    ASSERT_EQ(group.status, 201) << group.body;
    ASSERT_EQ(sim("settle"), "ok");
    const std::string space = firstFreeSpace("gen7/3/drivegroups/1");
    ASSERT_FALSE(space.empty());
    const std::size_t logged = rig->log().lines().size();
    expectRefusedByLimit("the older API's creation on gen7/3", "/1.0/controller/gen7/3/virtualdrives",
                         inSpace("freeSpace", space), "maxLimit.virtualDrive",
                         "the controller holds 2 virtual drives of 2 and the request adds 1");
    const std::vector<std::string> lines = rig->log().lines();
    for (std::size_t i = logged; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].find(" | Critical: "), std::string::npos) << lines[i];
    startOver();
}

}  // namespace
