// The host's system drive and the growth of a shared array, through
// lighttpd, the simulator's model read after every request: hidden or
// offline, the system drive is kept by every route that removes it without
// a confirmation (the legacy DELETE, the configuration's clearing, PURGE),
// and a Gen8 system drive's descriptors ask the confirmation whatever its
// state, their requests refused without it; a Gen8 EXPANSION grows only a
// drive alone in its array, and takes one kind of growth at a time.

#include "Accounts.h"
#include "Answers.h"
#include "Operations.h"
#include "Rig.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

typedef nlohmann::json Json;

// gen7/0: virtual drive 0 ("system", drives 8 to 11) holds the host's
// system; virtual drive 5 is under the SSD cache (virtual drive 6), so the
// configuration is purged, never cleared.
const std::string OLDER = "/1.0/servers/0/controllers/gen7/0";
const std::size_t OLDER_PLACE = 0;
// gen8/1: group 0 (drives 0 to 3) holds virtual drives 0 ("boot", the
// host's system) and 1 ("data"); virtual drive 4 is alone in its array of
// drives 17 to 20. The suite's topology adds the free hard disk 22, of
// their kind.
const std::string GEN8 = "/1.0/servers/0/controllers/gen8/1";
const std::size_t GEN8_PLACE = 6;
const int FREE_DISK = 22;

class SystemDrive : public e2e::OlderDriveOperationTest<SystemDrive> {
public:
    static constexpr const char* NAME = "systemdrive";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        Json topology = Json::parse(e2e::readFile(ZALTRA_SOURCE_DIR "/ctlsim/topology.json"));
        topology["controllers"][GEN8_PLACE]["drives"].push_back(
            {{"deviceId", FREE_DISK}, {"media", "HDD"}, {"interface", "SAS"}, {"blocks", 3907029168ull},
             {"serial", "SIMG82PD22"}, {"state", "unconfigured"}});
        e2e::writeFile(folder + "/topology.json", topology.dump());
        options.env["ZALTRA_SIM_TOPOLOGY"] = folder + "/topology.json";
    }

protected:
    void TearDown() override
    {
        if (rig != nullptr) startOver();
    }
    static void startOver()
    {
        sim("reset");
        sim("event 0 308");
        sim("event 6 14");
        sim("settle");
    }
    static Json read(const std::string& path)
    {
        const e2e::Response r = get(path);
        EXPECT_EQ(r.status, 200) << path << " " << r.body;
        const Json answer = Json::parse(r.body, nullptr, false);
        return answer.is_object() ? answer["value"] : Json();
    }
    static e2e::Response remove(const std::string& path)
    {
        return rig->request("DELETE", rig->uriPrefix() + path, "", {*admin});
    }
    // One controller of the model as a write may change it: without the
    // events and sequence numbers that the simulator's clock raises.
    static Json controllerAt(std::size_t place)
    {
        Json c = model()[place];
        c.erase("events");
        c.erase("newestSequence");
        return c;
    }
    static Json virtualDrive(std::size_t place, int target)
    {
        const Json controller = controllerAt(place);
        for (const Json& v : controller["virtualDrives"])
            if (v["targetId"] == target) return v;
        return Json();
    }
    static std::string drive(int id) { return rig->uriPrefix() + GEN8 + "/physicalDevices/" + std::to_string(id); }
};

// The older system drive, hidden and then offline: the routes that ask no
// confirmation refuse it, the configuration's descriptor offers neither
// CLEAR nor PURGE, and the drive is kept. Once it is gone, PURGE is
// offered and runs.
TEST_F(SystemDrive, HiddenOrOfflineTheOlderSystemDriveIsKeptByEveryRouteThatAsksNoConfirmation)
{
    const std::string configuration = OLDER + "/operations/CONFIGURATION";
    const struct {
        const char* state;
        std::vector<std::pair<std::string, std::string>> writes;
    } states[] = {
        {"hidden", {{OLDER + "/virtualdrives/0/operations/HIDE", R"({"action": "ENABLE"})"}}},
        {"offline",
         {{std::string(DRIVES) + "9/operations/STATE-CHANGE", R"({"action": "START", "parameters": {"state": "OFFLINE"}})"},
          {std::string(DRIVES) + "10/operations/STATE-CHANGE",
           R"({"action": "START", "parameters": {"state": "OFFLINE"}})"}}},
    };
    const struct {
        const char* route;
        const char* method;
        std::string path;
        const char* body;
    } removals[] = {
        {"the legacy DELETE", "DELETE", "/1.0/controller/gen7/0/logicaldrive/0", ""},
        {"the configuration's clearing", "DELETE", OLDER + "/configuration", ""},
        {"CLEAR", "POST", configuration, R"({"action": "CLEAR"})"},
        {"PURGE", "POST", configuration, R"({"action": "PURGE"})"},
    };
    for (const auto& s : states) {
        SCOPED_TRACE(s.state);
        for (const auto& w : s.writes) ASSERT_EQ(post(w.first, w.second).status, 200) << w.first;
        const Json system = virtualDrive(OLDER_PLACE, 0);
        ASSERT_EQ(system[std::string(s.state) == "hidden" ? "hidden" : "state"],
                  std::string(s.state) == "hidden" ? Json(true) : Json(0));
        const Json offer = read(configuration)["properties"];
        EXPECT_EQ(offer["action"], Json::array({"CLEAR", "PURGE"})) << offer.dump();
        EXPECT_EQ(offer["isAllowed"], Json::array({false, false})) << offer.dump();
        const Json before = controllerAt(OLDER_PLACE);
        for (const auto& r : removals) {
            const e2e::Response answer = rig->request(r.method, rig->uriPrefix() + r.path, r.body, {*admin});
            EXPECT_EQ(answer.status, 400) << r.route << " " << answer.body;
            EXPECT_EQ(e2e::differences(before, controllerAt(OLDER_PLACE)), std::vector<std::string>{}) << r.route;
        }
        startOver();
    }

    // Without the system drive, what holds the configuration together is
    // purged: PURGE is offered, and its request runs.
    ASSERT_EQ(post(OLDER + "/virtualdrives/0/operations/DELETE",
                   R"({"action": "START", "parameters": {"purgeCache": false, "isDestructive": true}})")
                  .status,
              200);
    const Json offer = read(configuration)["properties"];
    EXPECT_EQ(offer["isAllowed"], Json::array({false, true})) << offer.dump();
    const e2e::Response purged = post(configuration, R"({"action": "PURGE"})");
    EXPECT_EQ(purged.status, 200) << purged.body;
    EXPECT_EQ(controllerAt(OLDER_PLACE)["virtualDrives"], Json::array());
}

// gen8/1's system drive offline: each descriptor that removes or writes
// over it still asks the confirmation, and each request without it is
// refused as the system drive's, the drive kept; with it, a start the
// drive's state does not allow is refused for that state, never as a
// server fault.
TEST_F(SystemDrive, EveryDescriptorOfAnOfflineGen8SystemDriveAsksItsConfirmation)
{
    const std::string vd = GEN8 + "/virtualdrives/0/operations/";
    ASSERT_EQ(sim("ld 6 0 state=offline").rfind("ok", 0), 0u);
    ASSERT_TRUE(e2e::eventually([&] { return read(vd + "INITIALIZATION")["properties"]["isAllowed"][0] == false; }));
    const struct {
        const char* operation;
        const char* body;
        long status;
        long long code;
    } requests[] = {
        {"DELETE", R"({"action": "START", "parameters": {"purgeCache": false}})", 400, 5051},
        {"INITIALIZATION", R"({"action": "START"})", 400, 5051},
        {"INITIALIZATION", R"({"action": "FAST", "parameters": {"isDestructive": false}})", 400, 5051},
        {"ERASE", R"({"action": "START", "parameters": {"eraseType": "SIMPLE"}})", 400, 5051},
        {"INITIALIZATION", R"({"action": "START", "parameters": {"isDestructive": true}})", 400, 69637},
        {"ERASE", R"({"action": "START", "parameters": {"eraseType": "SIMPLE", "isDestructive": true}})", 400,
         69637},
    };
    const Json before = controllerAt(GEN8_PLACE);
    for (const auto& q : requests) {
        SCOPED_TRACE(std::string(q.operation) + " " + q.body);
        const Json d = read(vd + q.operation);
        EXPECT_EQ(d["parameters"]["isDestructive"], true) << d.dump();
        const e2e::Response r = post(vd + q.operation, q.body);
        EXPECT_EQ(r.status, q.status) << r.body;
        EXPECT_EQ(e2e::firstCode(r), q.code) << r.body;
        EXPECT_EQ(e2e::differences(before, controllerAt(GEN8_PLACE)), std::vector<std::string>{});
    }
}

// Virtual drives 0 and 1 share group 0, so adding the free disk 22 would
// grow both: neither offers it, and the request names the other drive.
// Virtual drive 4, alone in its array, is offered the disk, and takes one
// kind of growth at a time.
TEST_F(SystemDrive, AGen8ExpansionGrowsOnlyADriveAloneInItsArray)
{
    const std::string expansion = GEN8 + "/virtualdrives/%/operations/EXPANSION";
    const auto at = [&](int target) {
        std::string path = expansion;
        path.replace(path.find('%'), 1, std::to_string(target));
        return path;
    };
    const std::string adding = R"({"action": "START", "parameters": {"addPhysicalDevices": {"physicalDevices": [")" +
                               drive(FREE_DISK) + R"("]}}})";
    const std::string bothKinds =
        R"({"action": "START", "parameters": {"addPhysicalDevices": {"physicalDevices": [")" + drive(FREE_DISK) +
        R"("]}, "newSize": {"storage": {"value": 1, "unit": "TB"}}}})";
    for (int target : {0, 1})
        EXPECT_EQ(read(at(target))["properties"]["isAllowed"], Json::array({false})) << target;
    const Json alone = read(at(4));
    EXPECT_EQ(alone["properties"]["isAllowed"], Json::array({true})) << alone.dump();
    EXPECT_EQ(alone["parameters"]["addPhysicalDevices"]["physicalDevices"], Json::array({drive(FREE_DISK)}));

    const struct {
        const char* what;
        int target;
        std::string body;
        long long code;
        std::string description;
    } refused[] = {
        {"a drive beside another", 1, adding, 69637,
         "Operation is either not allowed or not supported. Operation Details :  EXPANSION: virtual drive 0 shares "
         "its array, which the expansion would grow."},
        {"the other drive", 0, adding, 69637,
         "Operation is either not allowed or not supported. Operation Details :  EXPANSION: virtual drive 1 shares "
         "its array, which the expansion would grow."},
        {"both kinds at once", 4, bothKinds, 69633,
         "Schema validation error Additional Info: The member \"parameters.newSize\" holds a value the route does "
         "not take: an expansion adds drives or grows into the free space, not both."},
    };
    const Json before = controllerAt(GEN8_PLACE);
    for (const auto& c : refused) {
        const e2e::Response r = post(at(c.target), c.body);
        EXPECT_EQ(r.status, 400) << c.what << " " << r.body;
        EXPECT_EQ(e2e::firstCode(r), c.code) << c.what;
        EXPECT_EQ(e2e::firstDescription(r), c.description) << c.what;
        EXPECT_EQ(e2e::differences(before, controllerAt(GEN8_PLACE)), std::vector<std::string>{}) << c.what;
    }
    EXPECT_EQ(virtualDrive(GEN8_PLACE, 0), before["virtualDrives"][0]);

    const e2e::Response grown = post(at(4), adding);
    EXPECT_EQ(grown.status, 200) << grown.body;
}

}  // namespace
