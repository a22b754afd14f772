// What a Gen8 host function's map holds is that host's, through lighttpd.
// On the first Gen8 controller (function 0 the supervisor, function 1 a
// host function that starts with virtual drive 0) the suite's topology
// adds a free hard disk, 6, and a host drive, 7, beside the free
// solid-state drive 5, which carries the host's boot label, and leaves the
// boot array virtual drive 0 alone. A drive a function maps takes no data: no creation,
// spare or execute-once takes it, the configuration service lists it in
// no class and the drive reads as exposed to the host; nothing erases it,
// and a reprovision of it asks the confirmation a system drive asks. A drive or virtual
// drive one function maps is given to no other until a REMOVE through it
// frees the device, a REMOVE takes only what the function maps, and a host
// drive keeps its state while a function exposes it. Every refusal names
// the device and the function, leaves the simulator's model as it was and
// sends nothing that writes.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"
#include "WriteRouteRows.h"
#include "libctlstore/Opcodes.h"

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "SimModel.h"

namespace {

using nlohmann::json;

const std::size_t PLACE = 5;  // gen8/0 in the simulator's model
const std::string GEN8 = "/1.0/servers/0/controllers/gen8/0";
const int FREE_SSD = 5, FREE_DISK = 6, HOST_DRIVE = 7;

class Gen8FunctionMaps : public e2e::LoggedInTest<Gen8FunctionMaps> {
public:
    static constexpr const char* NAME = "gen8functionmaps";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        options.env["ZALTRA_SIM_TRACE"] = folder + "/trace";
        json topology = json::parse(e2e::readFile(ZALTRA_SOURCE_DIR "/ctlsim/topology.json"));
        json& drives = topology["controllers"][PLACE]["drives"];
        for (json& d : drives)
            if (d["deviceId"] == FREE_SSD) d["label"] = "mbr-boot";
        drives.push_back({{"deviceId", FREE_DISK}, {"enclosure", 2}, {"slot", 6}, {"media", "HDD"}, {"interface", "SAS"},
                          {"blocks", 3907029168ull}, {"serial", "SIMG81PD06"}, {"state", "unconfigured"}});
        drives.push_back({{"deviceId", HOST_DRIVE}, {"enclosure", 2}, {"slot", 7}, {"media", "HDD"}, {"interface", "SAS"},
                          {"blocks", 3907029168ull}, {"serial", "SIMG81PD07"}, {"state", "jbod"}});
        json& virtualDrives = topology["controllers"][PLACE]["virtualDrives"];
        virtualDrives.erase(virtualDrives.begin() + 1);
        e2e::writeFile(folder + "/topology.json", topology.dump());
        options.env["ZALTRA_SIM_TOPOLOGY"] = folder + "/topology.json";
    }

protected:
    void TearDown() override
    {
        if (rig == nullptr) return;
        // The model as the topology has it, and the command layer told so.
        sim("clear");
        sim("reset");
        sim("event 5 14");
        sim("settle");
        call("POST", GEN8 + "/operations/refresh", "{}");
    }

    static e2e::Response call(const std::string& method, const std::string& path, const std::string& body = "")
    {
        return rig->request(method, rig->uriPrefix() + path, body, {*admin, "Content-Type: application/json"});
    }
    static json answer(const std::string& path)
    {
        const e2e::Response r = call("GET", path);
        EXPECT_EQ(r.status, 200) << path << " " << r.body;
        return json::parse(r.body, nullptr, false);
    }
    static std::string uri(const char* collection, int id)
    {
        return rig->uriPrefix() + GEN8 + "/" + collection + "/" + std::to_string(id);
    }
    static std::string deviceMap(int function) { return GEN8 + "/physicalfunctions/" + std::to_string(function) + "/operations/DEVICE-MAP"; }
    static std::string mapBody(const char* action, const char* collection, int id)
    {
        return std::string(R"({"action": ")") + action + R"(", "parameters": {")" + collection + R"(": [")" +
               uri(collection, id) + R"("]}})";
    }
    // The devices of a kind each function of the model maps: {function: ids}.
    static std::vector<std::vector<int>> mapped(const char* kind)
    {
        std::vector<std::vector<int>> out;
        const json now = model();
        for (const json& f : now[PLACE]["gen8"]["functions"]) out.push_back(f[kind].get<std::vector<int>>());
        return out;
    }
    static void clearTrace() { ASSERT_EQ(sim("trace clear"), "ok"); }
    static std::string drivePath(int drive, const char* operation)
    {
        return GEN8 + "/physicalDevices/" + std::to_string(drive) + "/operations/" + operation;
    }
    static json descriptor(int drive, const char* operation) { return answer(drivePath(drive, operation))["value"]; }
    static std::vector<std::string> writes() { return e2e::writesIn(e2e::readFile(*folder + "/trace")); }

    // A request refused with 400 {69633} naming what `text` says, the model
    // unchanged and nothing sent that writes.
    static void expectRefused(const std::string& method, const std::string& path, const std::string& body,
                              const std::string& text)
    {
        SCOPED_TRACE(method + " " + path + " " + body);
        const json before = model();
        clearTrace();
        const e2e::Response r = call(method, path, body);
        EXPECT_EQ(r.status, 400) << r.body;
        EXPECT_EQ(e2e::firstCode(r), 69633) << r.body;
        EXPECT_NE(e2e::firstDescription(r).find(text), std::string::npos) << r.body;
        ASSERT_EQ(sim("settle"), "ok");
        EXPECT_EQ(changedSince(before), std::vector<std::string>{});
        EXPECT_EQ(writes(), std::vector<std::string>{});
    }
    // The drives of the configuration service's classes, by their ids.
    static std::vector<int> serviceDrives()
    {
        std::vector<int> ids;
        const json service = answer("/1.0/servers/0/qx/controller/gen8/0/configurationservice");
        for (const json& group : service["value"]["properties"]["diskGroups"])
            for (const json& d : group["physicalDevices"]) ids.push_back(d["properties"]["deviceId"].get<int>());
        return ids;
    }
};

bool holds(const std::vector<int>& ids, int id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

TEST_F(Gen8FunctionMaps, ADriveAFunctionExposesTakesNoDataAndReadsAsExposed)
{
    ASSERT_TRUE(holds(serviceDrives(), FREE_SSD));
    EXPECT_EQ(answer(GEN8 + "/physicalDevices/5")["value"]["properties"]["hostExposure"]["isExposed"], false);
    const e2e::Response assigned = call("POST", deviceMap(1), mapBody("ASSIGN", "physicalDevices", FREE_SSD));
    ASSERT_EQ(assigned.status, 200) << assigned.body;
    ASSERT_EQ(mapped("drives"), (std::vector<std::vector<int>>{{}, {FREE_SSD}}));

    EXPECT_EQ(answer(GEN8 + "/physicalDevices/5")["value"]["properties"]["hostExposure"]["isExposed"], true);
    EXPECT_FALSE(holds(serviceDrives(), FREE_SSD));
    EXPECT_TRUE(holds(serviceDrives(), FREE_DISK));
    const json spare = answer(GEN8 + "/physicalDevices/5/operations/SPARE");
    EXPECT_EQ(spare["value"]["properties"]["isAllowed"][0], false) << spare.dump();

    const std::string TAKEN = "Physical drive 5 cannot take data: host function 1 exposes it.";
    expectRefused("POST", GEN8 + "/virtualdrives",
                  R"({"parameters": [{"driveGroup": {"raidLevel": "0", "physicalDevices": [")" +
                      uri("physicalDevices", FREE_SSD) +
                      R"("], "spanDrives": [1]}, "virtualDrives": [{"name": "taken", "size": {"storage": {"value": 10, "unit": "GB"}}}]}]})",
                  TAKEN);
    expectRefused("POST", GEN8 + "/physicalDevices/5/operations/SPARE",
                  R"({"action": "CREATE", "parameters": {"spareType": "GLOBAL-HOT-SPARE"}})", TAKEN);

    // The runs over every eligible or waiting drive leave it where it is:
    // the single-drive RAID 0 is built of the free disk alone, and the
    // auto-assign gives the function what waits, not the drive it has.
    const json before = model();
    const e2e::Response raid0 =
        call("POST", GEN8 + "/operations/BEHAVIOR",
             R"({"action": "CHANGE", "subType": {"EXECUTEONCE": {"parameters": {"mode": "Single Drive RAID 0"}}}})");
    ASSERT_EQ(raid0.status, 200) << raid0.body;
    ASSERT_EQ(sim("settle"), "ok");
    const json after = model();
    const auto state = [&](const json& m, int id) {
        for (const json& d : m[PLACE]["drives"])
            if (d["deviceId"] == id) return d["state"].get<std::string>();
        return std::string();
    };
    EXPECT_EQ(state(after, FREE_SSD), state(before, FREE_SSD));
    EXPECT_EQ(state(after, FREE_DISK), "online");
    EXPECT_EQ(after[PLACE]["arrays"].size(), before[PLACE]["arrays"].size() + 1);
    const e2e::Response assignOnce = call(
        "POST", GEN8 + "/operations/AUTO-ASSIGN",
        R"({"action": "CHANGE", "subType": {"EXECUTEONCE": {"parameters": {"policy": "Weighted Round Robin"}}}})");
    EXPECT_EQ(assignOnce.status, 200) << assignOnce.body;
    const std::vector<std::vector<int>> drives = mapped("drives");
    EXPECT_FALSE(holds(drives[0], FREE_SSD));
    EXPECT_TRUE(holds(drives[1], FREE_SSD));
}

// The same of the free hard disk, of the boot array's kind: it is no
// copy's target, no drive an expansion adds and no dedicated spare.
TEST_F(Gen8FunctionMaps, ADriveAFunctionExposesJoinsNoArrayNorServesOne)
{
    const e2e::Response assigned = call("POST", deviceMap(1), mapBody("ASSIGN", "physicalDevices", FREE_DISK));
    ASSERT_EQ(assigned.status, 200) << assigned.body;
    const std::string disk = uri("physicalDevices", FREE_DISK);
    const struct {
        const char* name;
        std::string path, body;
    } cases[] = {
        {"a copyback from member 0", GEN8 + "/physicalDevices/0/operations/COPYBACK",
         R"({"action": "START", "parameters": {"element": {"uri": ")" + disk + R"("}}})"},
        {"an expansion of virtual drive 0", GEN8 + "/virtualdrives/0/operations/EXPANSION",
         R"({"action": "START", "parameters": {"addPhysicalDevices": {"physicalDevices": [")" + disk + R"("]}}})"},
        {"a dedicated spare of group 0", GEN8 + "/physicalDevices/6/operations/SPARE",
         R"({"action": "CREATE", "parameters": {"spareType": "DEDICATED-HOT-SPARE", "driveGroups": [")" +
             uri("driveGroups", 0) + R"("]}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectRefused("POST", c.path, c.body, "Physical drive 6 cannot take data: host function 1 exposes it.");
    }
}

TEST_F(Gen8FunctionMaps, ADeviceOneFunctionMapsGoesToNoOtherAndARemoveTakesOnlyWhatTheFunctionMaps)
{
    const e2e::Response assigned = call("POST", deviceMap(1), mapBody("ASSIGN", "physicalDevices", HOST_DRIVE));
    ASSERT_EQ(assigned.status, 200) << assigned.body;
    ASSERT_EQ(mapped("drives"), (std::vector<std::vector<int>>{{}, {HOST_DRIVE}}));
    ASSERT_EQ(mapped("virtualDrives"), (std::vector<std::vector<int>>{{}, {0}}));

    // The supervisor's descriptor offers neither.
    const json offered = answer(deviceMap(0))["value"]["parameters"]["unAssignedDevices"];
    for (const json& u : offered["physicalDevices"]) EXPECT_NE(u, uri("physicalDevices", HOST_DRIVE));
    for (const json& u : offered["virtualDrives"]) EXPECT_NE(u, uri("virtualDrives", 0));

    expectRefused("POST", deviceMap(0), mapBody("ASSIGN", "physicalDevices", HOST_DRIVE),
                  "Physical drive 7 cannot take data: host function 1 exposes it.");
    expectRefused("POST", deviceMap(0), mapBody("ASSIGN", "virtualDrives", 0),
                  "Virtual drive 0 cannot be mapped: host function 1 exposes it.");
    // Given again to its own function it is no unassigned device either.
    expectRefused("POST", deviceMap(1), mapBody("ASSIGN", "physicalDevices", HOST_DRIVE),
                  "Physical drive 7 cannot take data: host function 1 exposes it.");
    expectRefused("POST", deviceMap(1), mapBody("REMOVE", "physicalDevices", FREE_DISK),
                  "Physical drive 6 is not exposed by host function 1.");
    expectRefused("POST", deviceMap(0), mapBody("REMOVE", "virtualDrives", 0),
                  "Virtual drive 0 is not exposed by host function 0.");

    // The host drive stays the host's while the function exposes it: it is
    // made no free drive, and a REMOVE through the function frees it.
    const std::string stateChange = GEN8 + "/physicalDevices/7/operations/STATE-CHANGE";
    const auto offersUnconfigured = [&] {
        const json states = answer(stateChange)["value"]["parameters"]["allowedState"];
        return std::find(states.begin(), states.end(), json("UNCONFIGURED")) != states.end();
    };
    EXPECT_FALSE(offersUnconfigured());
    expectRefused("POST", stateChange, R"({"action": "START", "parameters": {"state": "UNCONFIGURED"}})",
                  "Physical drive 7 cannot take data: host function 1 exposes it.");

    const e2e::Response removed = call("POST", deviceMap(1), mapBody("REMOVE", "physicalDevices", HOST_DRIVE));
    ASSERT_EQ(removed.status, 200) << removed.body;
    EXPECT_TRUE(offersUnconfigured());
    const e2e::Response moved = call("POST", deviceMap(0), mapBody("ASSIGN", "physicalDevices", HOST_DRIVE));
    EXPECT_EQ(moved.status, 200) << moved.body;
    EXPECT_EQ(mapped("drives"), (std::vector<std::vector<int>>{{HOST_DRIVE}, {}}));
}

// Every function's assignments come with any one function's maps: the
// DEVICE-MAP descriptor of function 1, read after an event, sends each of
// the two map reads once, for its lists and its drive rule alike.
TEST_F(Gen8FunctionMaps, AFunctionsDescriptorReadsEachMapOnce)
{
    ASSERT_EQ(sim("event 5 14").rfind("ok", 0), 0u);
    ASSERT_EQ(sim("settle"), "ok");
    clearTrace();
    const e2e::Response r = call("GET", deviceMap(1));
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string trace = e2e::readFile(*folder + "/trace");
    for (const opcodes::Opcode map :
         {opcodes::gen8::GET_CTRL_FUNCTION_PD_AU_MAP, opcodes::gen8::GET_CTRL_FUNCTION_LD_MAP}) {
        char asked[32];
        std::snprintf(asked, sizeof asked, "opcode=0x%x ", unsigned(map));
        std::size_t sent = 0;
        for (std::size_t at = trace.find(asked); at != std::string::npos; at = trace.find(asked, at + 1)) ++sent;
        EXPECT_EQ(sent, 1u) << asked << "\n" << trace;
    }
}

// The erase family wipes what the host behind a function's map keeps on
// the drive: a drive a function maps is offered no erase, sanitize or
// clear, and each is refused naming the function, nothing sent, until a
// REMOVE through it frees the drive.
TEST_F(Gen8FunctionMaps, NothingErasesADriveAFunctionExposesUntilItsRemove)
{
    const struct {
        const char* operation;
        std::string body;
    } erasures[] = {
        {"ERASE", R"({"action": "START", "parameters": {"eraseType": "SIMPLE"}})"},
        {"SANITIZE", R"({"action": "START", "parameters": {"sanitizeType": "BLOCK-ERASE"}})"},
        {"CLEAR", R"({"action": "START", "parameters": {"isDestructive": true}})"},
    };
    for (const auto& e : erasures) {
        SCOPED_TRACE(e.operation);
        const json free = descriptor(FREE_SSD, e.operation);
        ASSERT_EQ(free["properties"]["isAllowed"][0], true) << free.dump();
        EXPECT_EQ(free["parameters"]["isDestructive"], false) << free.dump();
    }
    const e2e::Response assigned = call("POST", deviceMap(1), mapBody("ASSIGN", "physicalDevices", FREE_SSD));
    ASSERT_EQ(assigned.status, 200) << assigned.body;
    for (const auto& e : erasures) {
        SCOPED_TRACE(e.operation);
        const json held = descriptor(FREE_SSD, e.operation);
        EXPECT_EQ(held["properties"]["isAllowed"][0], false) << held.dump();
        expectRefused("POST", drivePath(FREE_SSD, e.operation), e.body,
                      "Physical drive 5 cannot take data: host function 1 exposes it.");
    }
    const e2e::Response removed = call("POST", deviceMap(1), mapBody("REMOVE", "physicalDevices", FREE_SSD));
    ASSERT_EQ(removed.status, 200) << removed.body;
    for (const auto& e : erasures) {
        SCOPED_TRACE(e.operation);
        EXPECT_EQ(descriptor(FREE_SSD, e.operation)["properties"]["isAllowed"][0], true);
    }
    const e2e::Response erased = call("POST", drivePath(FREE_SSD, "CLEAR"), erasures[2].body);
    EXPECT_EQ(erased.status, 200) << erased.body;
}

// A drive a function maps is one the host sees: where it carries the
// host's boot label, both reprovisions are offered as destructive and are
// refused without the confirmation (5051), nothing sent; confirmed, the
// revert runs.
TEST_F(Gen8FunctionMaps, AReprovisionOfAMappedBootDriveAsksTheConfirmation)
{
    const e2e::Response assigned = call("POST", deviceMap(1), mapBody("ASSIGN", "physicalDevices", FREE_SSD));
    ASSERT_EQ(assigned.status, 200) << assigned.body;
    // Firmware that reverts a drive whose security is not enabled yet.
    ASSERT_EQ(sim("patch " + std::to_string(PLACE) + " pd 5 QX8_PD_ALLOWED_OPS reprovision=1"), "ok");
    ASSERT_EQ(sim("event " + std::to_string(PLACE) + " 14").rfind("ok", 0), 0u);
    ASSERT_EQ(sim("settle"), "ok");
    const struct {
        const char* operation;
        std::string body;
    } reverts[] = {
        {"REPROVISION", R"({"action": "START"})"},
        {"REPROVISION-BY-PSID", R"({"action": "START", "parameters": {"verification": "PSIDSIMG81PD05"}})"},
    };
    for (const auto& r : reverts) {
        SCOPED_TRACE(r.operation);
        const json offered = descriptor(FREE_SSD, r.operation);
        EXPECT_EQ(offered["properties"]["isAllowed"][0], true) << offered.dump();
        EXPECT_EQ(offered["parameters"]["isDestructive"], true) << offered.dump();
        const json before = model();
        clearTrace();
        const e2e::Response refused = call("POST", drivePath(FREE_SSD, r.operation), r.body);
        EXPECT_EQ(refused.status, 400) << refused.body;
        EXPECT_EQ(e2e::firstCode(refused), 5051) << refused.body;
        ASSERT_EQ(sim("settle"), "ok");
        EXPECT_EQ(changedSince(before), std::vector<std::string>{});
        EXPECT_EQ(writes(), std::vector<std::string>{});
    }
    json confirmed = json::parse(reverts[1].body);
    confirmed["parameters"]["isDestructive"] = true;
    const e2e::Response done = call("POST", drivePath(FREE_SSD, reverts[1].operation), confirmed.dump());
    EXPECT_EQ(done.status, 200) << done.body;
}

// The simulator's reset puts the model back without an event: the
// controller's refresh is what tells the server, and it drops the maps
// the server kept, so that the drive the reset freed takes a spare.
TEST_F(Gen8FunctionMaps, ARefreshAfterTheSimulatorsResetDropsTheFunctionsOldMaps)
{
    const e2e::Response assigned = call("POST", deviceMap(1), mapBody("ASSIGN", "physicalDevices", FREE_SSD));
    ASSERT_EQ(assigned.status, 200) << assigned.body;
    // Read once mapped, so that the server keeps the map that holds it.
    EXPECT_EQ(descriptor(FREE_SSD, "SPARE")["properties"]["isAllowed"][0], false);
    ASSERT_EQ(sim("reset"), "ok");
    ASSERT_EQ(sim("settle"), "ok");
    ASSERT_EQ(mapped("drives"), (std::vector<std::vector<int>>{{}, {}}));
    const e2e::Response refreshed = call("POST", GEN8 + "/operations/refresh", "{}");
    ASSERT_EQ(refreshed.status, 200) << refreshed.body;
    const e2e::Response spare = call("POST", drivePath(FREE_SSD, "SPARE"),
                                     R"({"action": "CREATE", "parameters": {"spareType": "GLOBAL-HOT-SPARE"}})");
    EXPECT_EQ(spare.status, 200) << spare.body;
    const json spares = model()[PLACE]["spares"];
    EXPECT_TRUE(std::any_of(spares.begin(), spares.end(), [](const json& s) { return s["deviceId"] == FREE_SSD; }))
        << spares.dump();
}

// A SPARE CREATE reads what its judgement read once: counted with the
// events held, on a warm server, its commands to the library are the
// drive's and the maps' reads, the configuration's one read for the spare
// limit, and the write, none of them sent twice.
TEST_F(Gen8FunctionMaps, ASpareCreateSendsEachReadOnce)
{
    ASSERT_EQ(descriptor(FREE_SSD, "SPARE")["properties"]["isAllowed"][0], true);
    ASSERT_EQ(sim("events hold"), "ok");
    clearTrace();
    const e2e::Response r = call("POST", drivePath(FREE_SSD, "SPARE"),
                                 R"({"action": "CREATE", "parameters": {"spareType": "GLOBAL-HOT-SPARE"}})");
    const std::string trace = e2e::readFile(*folder + "/trace");
    ASSERT_EQ(sim("events release"), "ok");
    ASSERT_EQ(sim("settle"), "ok");
    ASSERT_EQ(r.status, 200) << r.body;
    std::vector<std::string> sent;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find(" opcode=");
        if (line.rfind("vorlex8 ", 0) == 0 && at != std::string::npos)
            sent.push_back(line.substr(at + 1, line.find(' ', at + 1) - at - 1));
    }
    char configuration[32];
    std::snprintf(configuration, sizeof configuration, "opcode=0x%x", unsigned(opcodes::gen8::GET_CONFIG_DATA));
    EXPECT_EQ(std::count(sent.begin(), sent.end(), configuration), 1) << trace;
    std::vector<std::string> once = sent;
    std::sort(once.begin(), once.end());
    EXPECT_EQ(std::adjacent_find(once.begin(), once.end()), once.end()) << trace;
    EXPECT_LE(sent.size(), 9u) << trace;
}

}  // namespace
