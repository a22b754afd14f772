// The hot spares, the foreign configuration and the drive-group operations
// of Gen8 controllers through lighttpd, on a topology of the suite's own:
// controller 0 holds a dedicated and a global spare, a protected group of
// self-encrypting drives and a group whose logical drive reconstructs;
// controller 1 holds a foreign configuration and a locked foreign drive,
// which hold its import back; controller 3 a foreign configuration it
// imports, controller 4 one past its limit.
// Writes act on the controller and group the path names, and refuse bad
// input and read-only users before anything is sent.

#include "Accounts.h"
#include "Answers.h"
#include "ReportFolder.h"
#include "Operations.h"
#include "Rig.h"
#include "../common/JsonPath.h"

#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "libsysbase/Json.h"

namespace {

using namespace jsonpath;

const char* const TOPOLOGY = R"({"clock": "manual", "controllers": [
  {"kind": "GEN8", "product": "SIM-GEN8 Spares", "serial": "SIMGO01", "sasAddress": "0x5000000000000c01",
   "gen8MaxLds": 16, "securityCapable": true, "pci": {"bus": 11, "device": 0, "function": 0},
   "drives": [
     {"deviceId": 0, "blocks": 2000000, "serial": "SIMGO00", "state": "online", "security": "capable"},
     {"deviceId": 1, "blocks": 2000000, "serial": "SIMGO01", "state": "online", "security": "capable"},
     {"deviceId": 2, "blocks": 2000000, "serial": "SIMGO02", "state": "online", "security": "capable"},
     {"deviceId": 3, "blocks": 2000000, "serial": "SIMGO03"},
     {"deviceId": 4, "blocks": 2000000, "serial": "SIMGO04"},
     {"deviceId": 5, "blocks": 2000000, "serial": "SIMGO05", "state": "online"},
     {"deviceId": 6, "blocks": 2000000, "serial": "SIMGO06", "state": "online"},
     {"deviceId": 7, "blocks": 2000000, "serial": "SIMGO07"},
     {"deviceId": 8, "blocks": 2000000, "serial": "SIMGO08"},
     {"deviceId": 9, "blocks": 2000000, "serial": "SIMGO09"},
     {"deviceId": 10, "blocks": 2000000, "serial": "SIMGO10"}
   ],
   "arrays": [{"ref": 0, "drives": [0, 1, 2]}, {"ref": 1, "drives": [5, 6]}],
   "virtualDrives": [
     {"targetId": 0, "raid": 5, "arrays": [0], "blocksPerDrive": 500000, "name": "protected", "piType": 1},
     {"targetId": 1, "raid": 1, "arrays": [1], "name": "growing",
      "expansion": {"adding": [7], "progress": 32768, "elapsed": 100, "pace": 1}}
   ],
   "spares": [{"deviceId": 3, "type": "dedicated", "arrays": [0]}, {"deviceId": 4, "type": "global"}]},
  {"kind": "GEN8", "product": "SIM-GEN8 Foreign", "serial": "SIMGF01", "sasAddress": "0x5000000000000c02",
   "gen8MaxLds": 16, "pci": {"bus": 12, "device": 0, "function": 0},
   "drives": [
     {"deviceId": 0, "blocks": 2000000, "serial": "SIMGF00", "state": "online"},
     {"deviceId": 1, "blocks": 2000000, "serial": "SIMGF01", "state": "online"},
     {"deviceId": 2, "blocks": 2000000, "serial": "SIMGF02"},
     {"deviceId": 3, "blocks": 2000000, "serial": "SIMGF03"},
     {"deviceId": 4, "blocks": 2000000, "serial": "SIMGF04", "foreign": true, "security": "locked", "keyId": "K4"},
     {"deviceId": 5, "blocks": 2000000, "serial": "SIMGF05"}
   ],
   "arrays": [{"ref": 0, "drives": [0, 1]}],
   "virtualDrives": [{"targetId": 0, "raid": 1, "arrays": [0], "name": "native"}],
   "foreign": [{"arrays": [{"ref": 5, "drives": [2, 3]}], "virtualDrives": [{"targetId": 5, "raid": 1, "arrays": [5]}],
                "spares": [{"deviceId": 5, "type": "dedicated", "arrays": [5]}],
                "nonImportable": [{"deviceId": 3, "reason": 6}]}]},
  {"kind": "GEN8", "product": "SIM-GEN8 Incomplete", "serial": "SIMGI01", "sasAddress": "0x5000000000000c03",
   "gen8MaxLds": 16, "pci": {"bus": 13, "device": 0, "function": 0},
   "drives": [
     {"deviceId": 0, "blocks": 2000000, "serial": "SIMGI00", "state": "online"},
     {"deviceId": 1, "blocks": 2000000, "serial": "SIMGI01"}
   ],
   "arrays": [{"ref": 0, "drives": [0]}],
   "virtualDrives": [{"targetId": 0, "raid": 0, "arrays": [0], "name": "native"}],
   "foreign": [{"arrays": [{"ref": 5, "drives": [1]}], "virtualDrives": [{"targetId": 5, "raid": 0, "arrays": [5]}],
                "incomplete": true}]},
  {"kind": "GEN8", "product": "SIM-GEN8 Adopting", "serial": "SIMGA01", "sasAddress": "0x5000000000000c04",
   "gen8MaxLds": 16, "pci": {"bus": 14, "device": 0, "function": 0},
   "drives": [
     {"deviceId": 0, "blocks": 2000000, "serial": "SIMGA00", "state": "online"},
     {"deviceId": 1, "blocks": 2000000, "serial": "SIMGA01", "state": "online"},
     {"deviceId": 2, "blocks": 2000000, "serial": "SIMGA02"},
     {"deviceId": 3, "blocks": 2000000, "serial": "SIMGA03"},
     {"deviceId": 4, "blocks": 2000000, "serial": "SIMGA04"}
   ],
   "arrays": [{"ref": 0, "drives": [0, 1]}],
   "virtualDrives": [{"targetId": 0, "raid": 1, "arrays": [0], "name": "native"}],
   "foreign": [{"arrays": [{"ref": 5, "drives": [2, 3]}], "virtualDrives": [{"targetId": 5, "raid": 1, "arrays": [5]}],
                "spares": [{"deviceId": 4, "type": "dedicated", "arrays": [5]}]}]},
  {"kind": "GEN8", "product": "SIM-GEN8 Full", "serial": "SIMGL01", "sasAddress": "0x5000000000000c05",
   "gen8MaxLds": 1, "pci": {"bus": 15, "device": 0, "function": 0},
   "drives": [
     {"deviceId": 0, "blocks": 2000000, "serial": "SIMGL00", "state": "online"},
     {"deviceId": 1, "blocks": 2000000, "serial": "SIMGL01"}
   ],
   "arrays": [{"ref": 0, "drives": [0]}],
   "virtualDrives": [{"targetId": 0, "raid": 0, "arrays": [0], "name": "native"}],
   "foreign": [{"arrays": [{"ref": 5, "drives": [1]}], "virtualDrives": [{"targetId": 5, "raid": 0, "arrays": [5]}]}]}
]})";

// The Gen8 DCMD that imports the foreign configurations.
const char* const IMPORT_FOREIGN = "0x4090300";
const std::string C0 = "/1.0/servers/0/controllers/gen8/0";
const std::string C1 = "/1.0/servers/0/controllers/gen8/1";
const std::string C3 = "/1.0/servers/0/controllers/gen8/3";

class Gen8GroupOperations : public e2e::LoggedInTest<Gen8GroupOperations> {
public:
    static constexpr const char* NAME = "gen8groupops";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        e2e::writeFile(folder + "/topology.json", TOPOLOGY);
        options.env["ZALTRA_SIM_TOPOLOGY"] = folder + "/topology.json";
        options.env["ZALTRA_SIM_TRACE"] = folder + "/trace.txt";
        options.leaveOut.push_back("libprewarm.so");
    }

protected:
    static e2e::Response call(const std::string& verb, const std::string& path, const std::string& body = "",
                              const std::string* session = nullptr)
    {
        return rig->request(verb, rig->uriPrefix() + path, body, {session ? *session : *admin});
    }
    static json::Object get(const std::string& path, const std::string* session = nullptr)
    {
        const e2e::Response r = call("GET", path, "", session);
        EXPECT_EQ(r.status, 200) << path << " " << r.body;
        return e2e::bodyOf(r);
    }
    static long long codeOf(const e2e::Response& r) { return e2e::firstStatus(e2e::bodyOf(r)).code; }
    static nlohmann::json model(int controller)
    {
        return nlohmann::json::parse(sim("dump"))["controllers"][controller];
    }
    static std::string prefix() { return rig->uriPrefix(); }
    // How many Gen8 DCMDs of the opcode the trace holds.
    static std::size_t sent(const std::string& opcode)
    {
        std::size_t n = 0;
        std::istringstream trace(e2e::readFile(*folder + "/trace.txt"));
        for (std::string line; std::getline(trace, line);)
            if (line.find(" opcode=" + opcode + " ") != std::string::npos) ++n;
        return n;
    }
    // The model back as the topology has it, and the command layer told so.
    void TearDown() override
    {
        if (rig == nullptr) return;
        ASSERT_EQ(sim("reset"), "ok");
        for (const char* event : {"event 0 14", "event 1 14", "event 3 14", "event 4 14", "event 0 353", "event 1 353"})
            sim(event);
        sim("settle");
    }
};

TEST_F(Gen8GroupOperations, SparesListShowsEachSpareWithItsKindDriveAndGroups)
{
    const json::Object list = get(C0 + "/spares");
    ASSERT_EQ(num(list, "count"), 2) << compact(list);
    const json::Object& dedicated = object(list, "values.0");
    EXPECT_EQ(str(dedicated, "self.uri"), prefix() + C0 + "/spares/3");
    EXPECT_EQ(str(dedicated, "self.type"), "SPARE");
    EXPECT_EQ(str(dedicated, "properties.displayId"), "3");
    EXPECT_EQ(str(dedicated, "properties.spareType"), "DEDICATED-HOT-SPARE");
    EXPECT_EQ(str(dedicated, "properties.locality"), "NATIVE");
    EXPECT_EQ(compact(at(dedicated, "properties.driveGroups")),
              "[\"" + prefix() + C0 + "/driveGroups/0\"]");
    EXPECT_EQ(num(dedicated, "properties.physicalDevice.properties.deviceId"), 3);
    EXPECT_EQ(str(dedicated, "uris.virtualDrives"), prefix() + C0 + "/virtualDrives");
    const json::Object& global = object(list, "values.1");
    EXPECT_EQ(str(global, "properties.spareType"), "GLOBAL-HOT-SPARE");
    EXPECT_FALSE(object(global, "properties").Has("driveGroups"));

    // A group lists the dedicated spares that serve it, and only those.
    const json::Object group0 = get(C0 + "/drivegroups/0/spares");
    ASSERT_EQ(num(group0, "count"), 1);
    EXPECT_EQ(str(group0, "values.0.self.uri"), prefix() + C0 + "/spares/3");
    EXPECT_EQ(num(get(C0 + "/drivegroups/1/spares"), "count"), 0);
}

// Ids that name nothing are refused as the other routes refuse them,
// never answered 200; a spare id that is no number names no spare.
TEST_F(Gen8GroupOperations, SpareIdsThatNameNothingAreRefused)
{
    const struct {
        std::string path;
        long status;
        long long code;
    } cases[] = {
        {C0 + "/spares/abc", 404, 69633},
        {C0 + "/spares/65536", 404, 69633},
        {C0 + "/spares/-1", 404, 69633},
        {C0 + "/spares/9", 400, 69634},
        // "?foreign=1" reads the foreign configuration, which holds no spare
        // here; "?foreign=0" (or a value that is no number) the native one.
        {C0 + "/spares/3?foreign=1", 400, 69634},
        {C0 + "/spares/3?foreign=0", 200, 0},
        {"/1.0/servers/0/controllers/gen8/x/spares", 404, 69633},
        {"/1.0/servers/0/controllers/gen8/7/spares", 404, 69634},
        {"/1.0/servers/0/controllers/gen8/7/spares/3", 404, 69634},
        // A group the group's GET does not find, as it answers.
        {C0 + "/drivegroups/01/spares", 400, 5060},
        {C0 + "/drivegroups/x/spares", 404, 69633},
        {C0 + "/drivegroups/5/spares", 400, 5060},
    };
    for (const auto& c : cases) {
        const e2e::Response r = call("GET", c.path);
        EXPECT_EQ(r.status, c.status) << c.path << " " << r.body;
        EXPECT_EQ(codeOf(r), c.code) << c.path;
    }
}

// A spare the server assigns shows on the next read of both lists.
TEST_F(Gen8GroupOperations, ANewDedicatedSpareShowsOnTheNextRead)
{
    const auto uri = [](int id) { return "\"" + prefix() + C0 + "/physicalDevices/" + std::to_string(id) + "\""; };
    const std::string body =
        R"({"parameters": [{"driveGroup": {"raidLevel": "1", "physicalDevices": [)" + uri(8) + ", " + uri(9) +
        R"(], "spanDrives": [2]}, "virtualDrives": [{"name": "fresh", "size": {"storage": {"value": 100, "unit": "MiB"}}}],)"
        R"( "spares": [{"physicalDevice": )" + uri(10) + R"(, "spareType": "DEDICATED-HOT-SPARE"}]}]})";
    const e2e::Response created = call("POST", C0 + "/virtualdrives", body);
    ASSERT_EQ(created.status, 201) << created.body;
    const json::Object list = get(C0 + "/spares");
    ASSERT_EQ(num(list, "count"), 3) << compact(list);
    std::set<std::string> ids;
    for (int i = 0; i < 3; ++i) ids.insert(str(list, "values." + std::to_string(i) + ".properties.displayId"));
    EXPECT_EQ(ids, (std::set<std::string>{"3", "4", "10"}));
}

TEST_F(Gen8GroupOperations, ForeignConfigurationShowsWhatCanBeImportedAndWhatIsLocked)
{
    const json::Object body = get(C1 + "/foreignconfiguration");
    EXPECT_EQ(e2e::firstStatus(body).code, 0) << compact(body);
    EXPECT_EQ(str(body, "value.self.type"), "FOREIGN-CONFIGURATION");
    EXPECT_EQ(str(body, "value.uris.controller"), prefix() + C1);
    const json::Object& p = object(body, "value.properties");
    std::set<double> foreign;
    for (const json::UnknownElement& d : static_cast<const json::Array&>(at(p, "totalForeignPhysicalDevice")))
        foreign.insert(num(d, "properties.deviceId"));
    EXPECT_EQ(foreign, (std::set<double>{2, 3, 4, 5})) << compact(p);
    EXPECT_EQ(size(p, "driveGroups"), 1u) << compact(p);
    ASSERT_EQ(size(p, "virtualDrives"), 1u);
    EXPECT_EQ(num(p, "virtualDrives.0.0.properties.targetId"), 5) << compact(at(p, "virtualDrives"));
    EXPECT_GE(num(p, "lockedPhysicalDeviceCount"), 1);
    // The drive the controller will not import, with its reason.
    ASSERT_EQ(size(p, "nonImportable.nonLocked"), 1u) << compact(at(p, "nonImportable"));
    EXPECT_EQ(str(p, "nonImportable.nonLocked.0.uri"), prefix() + C1 + "/physicalDevices/3");
    EXPECT_EQ(str(p, "nonImportable.nonLocked.0.reason"), "Configuration is incomplete");
    EXPECT_EQ(compact(at(p, "nonImportable.locked")), "[{\"uri\" : \"" + prefix() + C1 + "/physicalDevices/4\"}]");
    // The foreign dedicated spare, described from the foreign configuration.
    ASSERT_EQ(size(p, "spares"), 1u) << compact(p);
    EXPECT_EQ(str(p, "spares.0.properties.spareType"), "DEDICATED-HOT-SPARE");
    EXPECT_EQ(str(p, "spares.0.properties.locality"), "FOREIGN");
    EXPECT_EQ(compact(at(p, "spares.0.properties.driveGroups")),
              "[\"" + prefix() + C1 + "/driveGroups/0?foreign=1\"]");

    const json::Object scan = get(C1 + "/arrayhelper?foreign=1");
    // The unlocked foreign drives but the refused one.
    EXPECT_EQ(compact(at(scan, "ImportablePDIDs")), "[2,5]");
    EXPECT_EQ(size(scan, "driveGroup"), 1u);
}

// A foreign configuration the controller reads only in part: the scan
// answers success with the reason beside it, and the native groups.
TEST_F(Gen8GroupOperations, AnIncompleteForeignConfigurationFallsBackToTheNativeOne)
{
    const json::Object scan = get("/1.0/servers/0/controllers/gen8/2/arrayhelper?foreign=1");
    ASSERT_EQ(size(scan, "status"), 2u) << compact(scan);
    EXPECT_EQ(num(scan, "status.0.code"), 0);
    EXPECT_NE(num(scan, "status.1.code"), 0);
    EXPECT_EQ(size(scan, "driveGroup"), 1u);
    EXPECT_EQ(e2e::firstStatus(get("/1.0/servers/0/controllers/gen8/2/foreignconfiguration")).code, 0);
}

// The import's descriptor also offers a clear and an unlock: a POST whose
// body names either is refused, naming the DELETE that clears, and imports
// nothing.
TEST_F(Gen8GroupOperations, APostNamingAnotherActionThanImportImportsNothing)
{
    for (const char* body : {R"({"action": "CLEAR"})", R"({"action": "UNLOCK"})", R"({"action": 1})"}) {
        const e2e::Response refused = call("POST", C1 + "/foreignconfiguration", body);
        EXPECT_EQ(refused.status, 400) << body << " " << refused.body;
        EXPECT_EQ(e2e::firstStatus(e2e::bodyOf(refused)).code, 5002) << body;
        EXPECT_NE(e2e::firstStatus(e2e::bodyOf(refused)).description.find("DELETE"), std::string::npos) << body;
    }
    EXPECT_EQ(model(1)["foreignConfigurations"], 1);
    EXPECT_EQ(size(get(C1 + "/arrayhelper"), "driveGroup"), 1u);
}

TEST_F(Gen8GroupOperations, ImportTurnsTheForeignGroupsNativeAndOnlyForFullAccess)
{
    for (const char* verb : {"POST", "DELETE"}) {
        const e2e::Response refused = call(verb, C3 + "/foreignconfiguration", "{}", viewer);
        EXPECT_EQ(refused.status, 403) << verb << " " << refused.body;
    }
    EXPECT_EQ(model(3)["foreignConfigurations"], 1);
    // A controller the library does not list is refused before anything is sent.
    EXPECT_EQ(call("POST", "/1.0/servers/0/controllers/gen8/7/foreignconfiguration", "{}").status, 404);
    EXPECT_EQ(call("POST", "/1.0/servers/0/controllers/gen8/x/foreignconfiguration", "{}").status, 404);
    EXPECT_EQ(model(3)["foreignConfigurations"], 1);

    const e2e::Response imported = call("POST", C3 + "/foreignconfiguration", "{}");
    ASSERT_EQ(imported.status, 200) << imported.body;
    const json::Object answer = e2e::bodyOf(imported);
    EXPECT_EQ(num(answer, "imported"), 1);
    EXPECT_EQ(e2e::firstStatus(answer).code, 0);
    const nlohmann::json c3 = model(3);
    EXPECT_TRUE(c3["foreignConfigurations"] == 0);
    EXPECT_EQ(c3["virtualDrives"].size(), 2u);
    // The other controllers are untouched.
    EXPECT_EQ(model(0)["virtualDrives"].size(), 2u);
    EXPECT_EQ(model(1)["foreignConfigurations"], 1);
    // The next read shows the imported group among the native ones.
    EXPECT_EQ(size(get(C3 + "/arrayhelper"), "driveGroup"), 2u);
    // The import renumbers consistently: the group takes the next array
    // reference, its logical drive the lowest free target id (its one id),
    // the spare follows its group; the members are online, the spare
    // stands by.
    const nlohmann::json& adopted = c3["virtualDrives"][1];
    EXPECT_FALSE(adopted.contains("persistentId"));
    EXPECT_EQ(adopted["targetId"], 1);
    EXPECT_EQ(adopted["arrays"], nlohmann::json::array({1}));
    for (int id : {2, 3}) EXPECT_EQ(c3["drives"][id]["state"], "online") << id;
    EXPECT_EQ(c3["drives"][4]["state"], "hotspare");
    EXPECT_EQ(call("GET", C3 + "/drivegroups/1").status, 200);
    const e2e::Response imported1 = call("GET", C3 + "/virtualdrives/1");
    EXPECT_EQ(imported1.status, 200) << imported1.body;
    EXPECT_EQ(codeOf(imported1), 0);
    const json::Object members = get(C3 + "/drivegroups/1/physicaldevices");
    EXPECT_EQ(num(members, "count"), 2) << compact(members);
}

// Controller 4 holds the one logical drive it may hold: its import would
// pass the limit and is refused, naming it.
TEST_F(Gen8GroupOperations, AnImportPastTheControllersLimitIsRefusedNamingIt)
{
    const e2e::Response full = call("POST", "/1.0/servers/0/controllers/gen8/4/foreignconfiguration", "{}");
    EXPECT_EQ(full.status, 500) << full.body;
    EXPECT_NE(full.body.find("(requested 2, maximum 1, limit: virtual drives)"), std::string::npos) << full.body;
    EXPECT_EQ(model(4)["foreignConfigurations"], 1);
    EXPECT_EQ(model(4)["virtualDrives"].size(), 1u);
}

// Controller 1's foreign drives hold a locked one, whose configuration
// the foreign read cannot give, and one the controller will not import:
// the locked one is judged by the drive rule all the same, and the import
// is refused naming it before anything is sent.
TEST_F(Gen8GroupOperations, AnImportHeldBackByADriveItCannotImportIsRefusedNamingIt)
{
    const std::size_t imports = sent(IMPORT_FOREIGN);
    const e2e::Response held = call("POST", C1 + "/foreignconfiguration", "{}");
    EXPECT_EQ(held.status, 400) << held.body;
    const json::Object answer = e2e::bodyOf(held);
    EXPECT_EQ(answer.Find("imported"), answer.End());
    EXPECT_EQ(e2e::firstStatus(answer).description,
              "Schema validation error Additional Info: Physical drive 4 cannot take data: it is locked.");
    EXPECT_EQ(sent(IMPORT_FOREIGN), imports);
    const nlohmann::json c1 = model(1);
    EXPECT_EQ(c1["foreignConfigurations"], 1);
    EXPECT_EQ(c1["virtualDrives"].size(), 1u);
    EXPECT_TRUE(c1["drives"][4]["foreign"].get<bool>());
}

// Controller 3's import, which goes ahead otherwise, with its foreign
// configuration unreadable: refused with that read's failure, and nothing
// is imported.
TEST_F(Gen8GroupOperations, AnImportWhoseForeignConfigurationCannotBeReadIsRefusedWithThatFailure)
{
    ASSERT_EQ(sim("fail vorlex8 3 0x04090200 status=12"), "ok");
    const std::size_t imports = sent(IMPORT_FOREIGN);
    const e2e::Response refused = call("POST", C3 + "/foreignconfiguration", R"({"action": "IMPORT"})");
    EXPECT_EQ(refused.status, 500) << refused.body;
    const json::Object answer = e2e::bodyOf(refused);
    EXPECT_EQ(answer.Find("imported"), answer.End());
    EXPECT_EQ(sent(IMPORT_FOREIGN), imports);
    EXPECT_EQ(model(3)["foreignConfigurations"], 1);
    EXPECT_EQ(model(3)["virtualDrives"].size(), 1u);
    ASSERT_EQ(sim("clear"), "ok");
    // Readable again, the same import is sent and done.
    EXPECT_EQ(call("POST", C3 + "/foreignconfiguration", R"({"action": "IMPORT"})").status, 200);
    EXPECT_EQ(sent(IMPORT_FOREIGN), imports + 1);
}

TEST_F(Gen8GroupOperations, ClearRemovesTheForeignGroups)
{
    const e2e::Response cleared = call("DELETE", C1 + "/foreignconfiguration");
    ASSERT_EQ(cleared.status, 200) << cleared.body;
    EXPECT_EQ(codeOf(cleared), 0);
    const nlohmann::json c1 = model(1);
    EXPECT_TRUE(c1["foreignConfigurations"] == 0);
    EXPECT_EQ(c1["virtualDrives"].size(), 1u);
    EXPECT_EQ(size(get(C1 + "/arrayhelper"), "driveGroup"), 1u);
    // The locked foreign drive holds no configuration: the foreign view is empty.
    EXPECT_EQ(size(get(C1 + "/arrayhelper?foreign=1"), "driveGroup"), 0u);
    // Every cleared drive is free and no longer foreign; the locked one
    // stays foreign until it is unlocked.
    for (int id : {2, 3, 5}) {
        EXPECT_FALSE(c1["drives"][id]["foreign"].get<bool>()) << id;
        EXPECT_EQ(c1["drives"][id]["state"], "unconfigured") << id;
    }
    EXPECT_TRUE(c1["drives"][4]["foreign"].get<bool>());
}

TEST_F(Gen8GroupOperations, OperationsListHoldsTheFourDescriptorsAsDirectReadsGiveThem)
{
    const json::Object list = get(C0 + "/drivegroups/0/operations");
    ASSERT_EQ(num(list, "count"), 4) << compact(list);
    const char* const types[] = {"MIGRATION", "PROTECTION", "CONFIGURATION", "SECURITY"};
    for (int i = 0; i < 4; ++i) {
        const json::Object& listed = object(list, "values." + std::to_string(i));
        EXPECT_EQ(str(listed, "properties.type"), types[i]);
        EXPECT_EQ(str(listed, "upon.type"), "DRIVE-GROUP");
        const json::Object direct = get(C0 + "/drivegroups/0/operations/" + types[i]);
        EXPECT_EQ(compact(listed), compact(object(direct, "value"))) << types[i];
    }
    EXPECT_EQ(str(list, "values.0.self.uri"), prefix() + C0 + "/drivegroups/0/operations/MIGRATION");

    const struct {
        std::string path;
        long status;
        long long code;
    } refusals[] = {
        {C0 + "/drivegroups/01/operations", 400, 5060},
        {C0 + "/drivegroups/7/operations", 400, 5060},
        {C0 + "/drivegroups/x/operations", 404, 69633},
        {C0 + "/drivegroups/256/operations/PROTECTION", 404, 69633},
        // A descriptor of a group the group's GET does not find, as it answers.
        {C0 + "/drivegroups/7/operations/CONFIGURATION", 400, 5060},
        {"/1.0/servers/0/controllers/gen8/7/drivegroups/0/operations/MIGRATION", 404, 69634},
    };
    for (const auto& c : refusals) {
        const e2e::Response r = call("GET", c.path);
        EXPECT_EQ(r.status, c.status) << c.path << " " << r.body;
        EXPECT_EQ(codeOf(r), c.code) << c.path;
    }
}

TEST_F(Gen8GroupOperations, MigrationShowsARunningReconstructionAndItsProgressMoving)
{
    const json::Object idle = get(C0 + "/drivegroups/0/operations/MIGRATION");
    EXPECT_EQ(str(idle, "value.properties.state"), "NOT-RUNNING");
    EXPECT_EQ(compact(at(idle, "value.properties.isAllowed")), "[false]");
    EXPECT_EQ(size(idle, "value.parameters.physicalDevices"), 0u);

    const std::string path = C0 + "/drivegroups/1/operations/MIGRATION";
    const json::Object running = get(path);
    const json::Object& p = object(running, "value.properties");
    EXPECT_EQ(str(p, "state"), "ONGOING");
    EXPECT_EQ(compact(at(p, "isProgressAvailable")), "true");
    EXPECT_EQ(compact(at(p, "isAllowed")), "[false]");
    const double first = num(p, "progress.percentage.value");
    EXPECT_NEAR(first, 50.0008, 0.001);
    EXPECT_EQ(num(p, "progress.elapsedTime.minute"), 1);

    ASSERT_EQ(sim("tick 600"), "ok");
    sim("settle");
    EXPECT_TRUE(e2e::eventually([&] {
        const json::Object later = e2e::bodyOf(call("GET", path));
        return later.Has("value") && object(later, "value.properties").Has("progress") &&
               num(later, "value.properties.progress.percentage.value") > first;
    }));

    // Nothing starts a migration.
    const e2e::Response post = call("POST", path, R"({"action": "START"})");
    EXPECT_EQ(post.status, 400) << post.body;
    EXPECT_EQ(codeOf(post), 69637);
}

TEST_F(Gen8GroupOperations, ProtectionFollowsTheGroupsProtectionAndIsNeverDisabled)
{
    const std::string path0 = C0 + "/drivegroups/0/operations/PROTECTION";
    EXPECT_EQ(compact(at(get(path0), "value.properties.isAllowed")), "[true]");
    // A body a client sends along (here inside a batch, as lighttpd takes
    // no GET body) is never taken for the controller's array scan.
    const std::string claimed = "{\"uri\": \"" + prefix() + path0 +
                                "\", \"verb\": \"GET\", \"header\": {\"contentType\": \"application/json\"}, "
                                "\"body\": {\"driveGroup\": [{\"name\": 0, \"dataProtection\": 0}]}}";
    const e2e::Response batch = call("POST", "/1.0/servers/0/batch", "{\"requests\": [" + claimed + "]}");
    ASSERT_EQ(batch.status, 200) << batch.body;
    EXPECT_EQ(compact(at(e2e::bodyOf(batch), "responses.0.response.body.value.properties.isAllowed")), "[true]")
        << batch.body;
    EXPECT_EQ(compact(at(get(path0, viewer), "value.properties.isAllowed")), "[false]");
    EXPECT_EQ(compact(at(get(C0 + "/drivegroups/1/operations/PROTECTION"), "value.properties.isAllowed")), "[false]");

    const struct {
        std::string body;
        const std::string* session;
        long status;
        long long code;
    } posts[] = {
        {"{\"action\": \"DISABLE\"}", admin, 400, 69637},
        {"{\"action\": \"ENABLE\"}", admin, 400, 69633},
        {"{}", admin, 400, 69633},
        {"{\"action\": 5}", admin, 400, 69633},
        {"{\"action\": \"DISABLE\"}", viewer, 403, 5059},
    };
    for (const auto& c : posts) {
        const e2e::Response r = call("POST", path0, c.body, c.session);
        EXPECT_EQ(r.status, c.status) << c.body << " " << r.body;
        EXPECT_EQ(codeOf(r), c.code) << c.body;
    }
    EXPECT_EQ(model(0)["virtualDrives"][0]["protection"], true);
}

TEST_F(Gen8GroupOperations, SecuringActsOnTheGroupsFirstVirtualDriveOnly)
{
    const std::string path = C0 + "/drivegroups/0/operations/SECURITY";
    const json::Object descriptor = get(path);
    EXPECT_EQ(compact(at(descriptor, "value.properties.isAllowed")), "[true]");
    EXPECT_EQ(str(descriptor, "value.upon.uri"), prefix() + C0 + "/driveGroups/0");
    EXPECT_EQ(compact(at(get(path, viewer), "value.properties.isAllowed")), "[false]");
    // The other group's drives hold no key.
    EXPECT_EQ(compact(at(get(C0 + "/drivegroups/1/operations/SECURITY"), "value.properties.isAllowed")), "[false]");

    const struct {
        std::string path;
        std::string body;
        const std::string* session;
        long status;
        long long code;
    } refusals[] = {
        {path, "{\"action\": \"ENABLE\"}", viewer, 403, 5059},
        {path, "{\"action\": \"DISABLE\"}", admin, 400, 69633},
        {path, "{\"action\": true}", admin, 400, 69633},
        {path, "[]", admin, 400, 69633},
        {C0 + "/drivegroups/x/operations/SECURITY", "{\"action\": \"ENABLE\"}", admin, 404, 69633},
        // No group 9: as the group's GET answers it.
        {C0 + "/drivegroups/9/operations/SECURITY", "{\"action\": \"ENABLE\"}", admin, 400, 5060},
    };
    for (const auto& c : refusals) {
        const e2e::Response r = call("POST", c.path, c.body, c.session);
        EXPECT_EQ(r.status, c.status) << c.path << " " << c.body << " " << r.body;
        EXPECT_EQ(codeOf(r), c.code) << c.body;
    }
    const nlohmann::json unsecured = model(0);
    ASSERT_FALSE(unsecured["virtualDrives"].empty());
    for (const nlohmann::json& v : unsecured["virtualDrives"]) EXPECT_EQ(v["secured"], false) << v.dump();

    // A refused secure command answers with that command's own failure.
    ASSERT_EQ(sim("fail vorlex8 0 0x030C0000 status=12 count=1"), "ok");
    const e2e::Response refused = call("POST", path, "{\"action\": \"ENABLE\"}");
    sim("clear");
    EXPECT_EQ(refused.status, 500) << refused.body;
    EXPECT_EQ(codeOf(refused), 12) << refused.body;
    EXPECT_EQ(model(0)["virtualDrives"][0]["secured"], false);

    const e2e::Response secured = call("POST", path, "{\"action\": \"ENABLE\"}");
    ASSERT_EQ(secured.status, 200) << secured.body;
    EXPECT_EQ(codeOf(secured), 0);
    const nlohmann::json c0 = model(0);
    EXPECT_EQ(c0["virtualDrives"][0]["secured"], true);
    EXPECT_EQ(c0["virtualDrives"][1]["secured"], false);
    EXPECT_EQ(model(1)["virtualDrives"][0]["secured"], false);
    // The next reads show it: nothing more to secure, and the group is encrypted.
    EXPECT_EQ(compact(at(get(path), "value.properties.isAllowed")), "[false]");
    EXPECT_EQ(str(get(C0 + "/drivegroups/0"), "value.properties.encryption"), "FDE");
}

// A group is added to by the creation request, and its configuration has
// no request of its own: the descriptor offers nothing, whatever room the
// group has.
TEST_F(Gen8GroupOperations, ConfigurationOffersNothingItsOwnAddressCannotRun)
{
    for (const char* group : {"0", "1"}) {
        const std::string path = C0 + "/drivegroups/" + group + "/operations/CONFIGURATION";
        const json::Object descriptor = get(path);
        EXPECT_EQ(e2e::listText(object(descriptor, "value.properties"), "action"), "CLEAR,PURGE") << group;
        EXPECT_EQ(compact(at(descriptor, "value.properties.isAllowed")), "[false,false]") << group;
        EXPECT_EQ(compact(at(get(path, viewer), "value.properties.isAllowed")), "[false,false]") << group;
    }
}

TEST_F(Gen8GroupOperations, TheReportHoldsTheGroupAtTheLocationAnswered)
{
    const json::Object descriptor = get(C0 + "/drivegroups/0/operations/REPORT", viewer);
    EXPECT_EQ(compact(at(descriptor, "value.properties.isAllowed")), "[true]");
    EXPECT_EQ(call("GET", C0 + "/drivegroups/02/operations/REPORT").status, 400);

    for (const char* format : {"", "?format=txt"}) {
        const e2e::Response r =
            call("POST", C0 + "/drivegroups/0/operations/REPORT" + format, e2e::REPORT_BODY, viewer);
        ASSERT_EQ(r.status, 200) << r.body;
        const std::string name = std::string("json_0x5000000000000c01_dg_0") + (*format ? ".txt" : ".log");
        const json::Object answer = e2e::bodyOf(r);
        const std::string location = str(answer, "value.properties.location");
        EXPECT_EQ(e2e::withoutRun(location), prefix() + "/1.0/servers/0/download/" + name);
        EXPECT_EQ(r.headers.at("location"), location);
        EXPECT_EQ(str(answer, "controller.uris.controllers"), prefix() + C0);
        const e2e::Response file = rig->request("GET", location, "", {*viewer});
        ASSERT_EQ(file.status, 200);
        json::Object report;
        json::Reader::Read(report, file.body);
        EXPECT_EQ(str(report, "value.properties.displayId"), "0");
        EXPECT_EQ(str(report, "value.self.type"), "DRIVE-GROUP");
    }
    // A client's text never names the file.
    const e2e::Response odd =
        call("POST", C0 + "/drivegroups/0/operations/REPORT?format=..%2f..%2fx", e2e::REPORT_BODY);
    ASSERT_EQ(odd.status, 200) << odd.body;
    EXPECT_EQ(e2e::withoutRun(str(e2e::bodyOf(odd), "value.properties.location")),
              prefix() + "/1.0/servers/0/download/json_0x5000000000000c01_dg_0.log");
    for (const char* bad : {"/drivegroups/02/operations/REPORT", "/drivegroups/9/operations/REPORT"}) {
        const e2e::Response r = call("POST", C0 + bad, "{}");
        EXPECT_EQ(r.status, 400) << bad << " " << r.body;
        EXPECT_EQ(r.headers.count("location"), 0u);
    }
    EXPECT_EQ(call("POST", C0 + "/drivegroups/..%2f..%2fx/operations/REPORT", e2e::REPORT_BODY).status, 404);
}

// Two reports of one group written at once leave one whole file, which
// each of them may download.
TEST_F(Gen8GroupOperations, TwoReportsAtOnceLeaveOneCompleteFile)
{
    std::vector<e2e::Response> answers(2);
    std::vector<std::thread> senders;
    for (int i = 0; i < 2; ++i)
        senders.emplace_back(
            [&, i] { answers[i] = call("POST", C0 + "/drivegroups/1/operations/REPORT", e2e::REPORT_BODY); });
    for (std::thread& t : senders) t.join();
    for (const e2e::Response& r : answers) ASSERT_EQ(r.status, 200) << r.body;
    const std::string location = prefix() + "/1.0/servers/0/download/json_0x5000000000000c01_dg_1.log";
    for (int i = 0; i < 2; ++i) {
        const e2e::Response file = rig->request("GET", location, "", {*admin});
        ASSERT_EQ(file.status, 200) << i;
        json::Object report;
        json::Reader::Read(report, file.body);
        EXPECT_EQ(str(report, "value.properties.displayId"), "1");
    }
}

}  // namespace
