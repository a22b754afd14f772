// A write runs only as its descriptor says, through lighttpd on the default
// topology, the simulator's model read after every request: an older
// group's MIGRATION takes a list of the group's drives, each once, within
// the bounds its descriptor gives the level, which keep to the drive
// counts the configuration service lists for it; a group's HIDE runs where it
// is offered; the host's system drive is deleted, initialised or erased
// only with the confirmation its descriptor asks, hidden or offline too,
// on either generation, and a route that asks none (the legacy DELETE,
// the configuration's clearing, CLEAR and PURGE) keeps it; a Gen8 host
// drive whose system test fails is unconfigured only with the
// confirmation; a Gen8 mirror
// offers no EXPANSION its request cannot run, and the request takes only
// the action the descriptor lists; a Gen8 EXPANSION grows only a drive
// alone in its array, by one kind of growth at a time; no growth makes an
// array wider than the controller's limits let one be.

#include "Accounts.h"
#include "Answers.h"
#include "Operations.h"
#include "Rig.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

typedef nlohmann::json Json;

// gen7/0: drive group 2 is the mirror of drives 20 and 21 (virtual drive
// 3), free hard disks 13, 23 and 33 may join it; group 1 is the RAID 10 of
// spans [14, 15] and [16, 17] (virtual drive 2); group 4 is the RAID 0 of
// drive 28 (virtual drive 5); group 5 is the SSD cache (virtual drive 6);
// virtual drive 0 ("system", drives 8 to 11) holds the host's system.
const std::string OLDER = "/1.0/servers/0/controllers/gen7/0";
// gen8/1: virtual drive 2 is the mirror of drives 13 and 14; the suite's
// topology adds free hard disks 22 to 24 of their kind (a Gen8 drive's id
// is its place in the controller's list, so they follow drive 21).
const std::string GEN8 = "/1.0/servers/0/controllers/gen8/1";
const std::size_t GEN8_1_PLACE = 6;
const std::size_t OLDER_PLACE = 0;
const int FREE_DISK = 22;

class DescriptorWrites : public e2e::OlderDriveOperationTest<DescriptorWrites> {
public:
    static constexpr const char* NAME = "descriptorwrites";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        Json topology = Json::parse(e2e::readFile(ZALTRA_SOURCE_DIR "/ctlsim/topology.json"));
        for (int id = 22; id <= 24; ++id)
            topology["controllers"][GEN8_1_PLACE]["drives"].push_back(
                {{"deviceId", id}, {"media", "HDD"}, {"interface", "SAS"}, {"blocks", 3907029168ull},
                 {"serial", "SIMG82PD" + std::to_string(id)}, {"state", "unconfigured"}});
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
    static std::string migration(const char* level, const std::vector<int>& ids)
    {
        std::string list;
        for (int id : ids) list += (list.empty() ? "\"" : ", \"") + drive(id) + "\"";
        return std::string(R"({"action": "START", "parameters": {"raidLevel": ")") + level +
               R"(", "physicalDevices": [)" + list + "]}}";
    }
    // gen7/0's virtual drive of the target id in the model, null when it
    // has none.
    static Json virtualDrive(int target)
    {
        const Json controllers = model();
        for (const Json& v : controllers[0]["virtualDrives"])
            if (v["targetId"] == target) return v;
        return Json();
    }
    static std::string gen8Drive(int id) { return rig->uriPrefix() + GEN8 + "/physicalDevices/" + std::to_string(id); }
};

TEST_F(DescriptorWrites, AnOlderMigrationTakesTheGroupsDrivesEachOnceWithinTheLevelsBounds)
{
    const std::string path = OLDER + "/drivegroups/2/operations/MIGRATION";
    const Json offered = read(path);
    ASSERT_EQ(offered["properties"]["isAllowed"], Json::array({true})) << offered.dump();

    const std::string list = "Schema validation error Additional Info: The member \"parameters.physicalDevices\" "
                             "holds a value the route does not take";
    const struct {
        const char* what;
        std::string path;
        std::string body;
        long long code;
        std::string description;  // the start of it
    } refused[] = {
        {"a drive named twice", path, migration("5", {20, 21, 21}), 69633,
         list + ": Physical drive 21 cannot take data: the request names it more than once."},
        {"a drive added twice", path, migration("5", {20, 21, 23, 23}), 69633,
         list + ": Physical drive 23 cannot take data: the request names it more than once."},
        {"no drive at all", path, migration("5", {}), 69633, list},
        {"a mirror that keeps its level without a drive", path, migration("1", {20}), 69633, list},
        {"another group's drives removed", OLDER + "/drivegroups/4/operations/MIGRATION", migration("0", {}), 69633,
         list},
    };
    const Json before = model();
    for (const auto& c : refused) {
        const e2e::Response r = post(c.path, c.body);
        EXPECT_EQ(r.status, 400) << c.what << " " << r.body;
        EXPECT_EQ(e2e::firstCode(r), c.code) << c.what;
        EXPECT_EQ(e2e::firstDescription(r).substr(0, c.description.size()), c.description) << c.what << " " << r.body;
        EXPECT_EQ(changedSince(before), std::vector<std::string>{}) << c.what;
    }
    EXPECT_EQ(virtualDrive(3)["raid"], 1);
    EXPECT_EQ(virtualDrive(3)["operations"], Json::object());
}

// The configuration service lists RAID 0 of 1 to 32 drives, RAID 1 of two,
// RAID 5 of 3 to 32 and RAID 6 of 4 to 32: a migration offers and takes
// only a group of those counts, that changes something, of a group of one
// span (the firmware reconstructs no spanned drive), to a level named by
// its number.
TEST_F(DescriptorWrites, AnOlderMigrationKeepsToTheDriveCountsTheServiceListsForItsLevel)
{
    std::map<std::string, std::pair<int, int>> counts;
    const Json service = read(OLDER + "/configurationservice");
    for (const Json& l : service["properties"]["raidLevels"])
        if (l["type"] == "NORMAL")
            counts[l["raidLevel"].get<std::string>()] = {l["minDisks"].get<int>(), l["maxDisks"].get<int>()};
    ASSERT_EQ(counts["1"], std::make_pair(2, 2));
    // Each target reaches only counts the service lists for its level: the
    // mirror of two drives is offered no RAID 1 (it has the only count),
    // RAID 5 at least one drive more; drive 28's RAID 0 becomes a mirror by
    // one drive.
    const struct {
        const char* group;
        int drives;
        std::vector<std::string> levels;
    } offers[] = {{"2", 2, {"0", "5", "6"}}, {"4", 1, {"0", "1", "5", "6"}}};
    for (const auto& o : offers) {
        const Json offered = read(OLDER + "/drivegroups/" + o.group + "/operations/MIGRATION");
        EXPECT_EQ(offered["properties"]["isAllowed"], Json::array({true})) << o.group;
        std::vector<std::string> levels;
        for (const Json& t : offered["parameters"]["migrations"]) {
            const std::string level = t["raidLevel"];
            levels.push_back(level);
            const int removed = t["removePhysicalDevices"]["max"];
            const int fewest = removed > 0 ? o.drives - removed : o.drives + t["addPhysicalDevices"]["min"].get<int>();
            const int most = o.drives + t["addPhysicalDevices"]["max"].get<int>();
            EXPECT_GE(fewest, counts[level].first) << o.group << " " << t.dump();
            EXPECT_LE(most, counts[level].second) << o.group << " " << t.dump();
        }
        EXPECT_EQ(levels, o.levels) << o.group << " " << offered.dump();
    }
    // The RAID 10 is offered no START and no target.
    const Json spanned = read(OLDER + "/drivegroups/1/operations/MIGRATION");
    EXPECT_EQ(spanned["properties"]["isAllowed"], Json::array({false})) << spanned.dump();
    EXPECT_FALSE(spanned["parameters"].contains("migrations")) << spanned.dump();

    const std::string list =
        "Schema validation error Additional Info: The member \"parameters.physicalDevices\" "
        "holds a value the route does not take: ";
    const std::string level =
        "Schema validation error Additional Info: The member \"parameters.raidLevel\" "
        "holds a value the route does not take.";
    const struct {
        const char* what;
        const char* group;
        std::string body;
        long long code;
        std::string description;  // the start of it
    } refused[] = {
        {"a mirror of three drives", "2", migration("1", {20, 21, 13}), 69633,
         list + "it adds 1 and removes 0 drives, outside what RAID 1 takes of this group."},
        {"the mirror unchanged", "2", migration("1", {20, 21}), 69633,
         list + "it changes neither the level nor the drives."},
        {"the mirror unchanged in another order", "2", migration("1", {21, 20}), 69633,
         list + "it changes neither the level nor the drives."},
        {"a RAID 5 of two drives", "2", migration("5", {20, 21}), 69633,
         list + "it adds 0 and removes 0 drives, outside what RAID 5 takes of this group."},
        {"a single drive's mirror of three", "4", migration("1", {28, 13, 23}), 69633,
         list + "it adds 2 and removes 0 drives, outside what RAID 1 takes of this group."},
        {"a level of letters", "2", migration("5x", {20, 21, 13}), 69633, level},
        {"a level the service names but no number", "2", migration("1E", {20, 21, 13}), 69633, level},
        {"the RAID 10 grown", "1", migration("1", {14, 15, 16, 17, 23}), 69637,
         "Operation is either not allowed or not supported"},
        {"the RAID 10 to RAID 5", "1", migration("5", {14, 15, 16, 17}), 69637,
         "Operation is either not allowed or not supported"},
        {"the RAID 10 as its last span", "1", migration("0", {16, 17}), 69637,
         "Operation is either not allowed or not supported"},
    };
    const Json before = model()[OLDER_PLACE];
    for (const auto& c : refused) {
        const e2e::Response r = post(OLDER + "/drivegroups/" + c.group + "/operations/MIGRATION", c.body);
        EXPECT_EQ(r.status, 400) << c.what << " " << r.body;
        EXPECT_EQ(e2e::firstCode(r), c.code) << c.what << " " << r.body;
        EXPECT_EQ(e2e::firstDescription(r).substr(0, c.description.size()), c.description) << c.what << " " << r.body;
        EXPECT_EQ(changedIn(OLDER_PLACE, before), std::vector<std::string>{}) << c.what;
    }
    EXPECT_EQ(before["arrays"], model()[OLDER_PLACE]["arrays"]);
    for (int target : {2, 3, 5}) EXPECT_EQ(virtualDrive(target)["operations"], Json::object()) << target;

    // The one count the service lists for a mirror is taken.
    const e2e::Response mirrored = post(OLDER + "/drivegroups/4/operations/MIGRATION", migration("1", {28, 23}));
    EXPECT_EQ(mirrored.status, 200) << mirrored.body;
    EXPECT_TRUE(virtualDrive(5)["operations"].contains("recon")) << virtualDrive(5).dump();
}

TEST_F(DescriptorWrites, AGroupsHideRunsWhereItsDescriptorOffersIt)
{
    // The SSD cache's group offers no ENABLE, and its request hides nothing.
    const std::string cache = OLDER + "/drivegroups/5/operations/HIDE";
    ASSERT_EQ(read(cache)["properties"]["isAllowed"][0], false);
    const Json before = model();
    const e2e::Response refused = post(cache, R"({"action": "ENABLE"})");
    EXPECT_EQ(refused.status, 400) << refused.body;
    EXPECT_EQ(changedSince(before), std::vector<std::string>{});

    // The mirror's group offers it, and its request hides the drive.
    const std::string mirror = OLDER + "/drivegroups/2/operations/HIDE";
    ASSERT_EQ(read(mirror)["properties"]["isAllowed"][0], true);
    const e2e::Response hidden = post(mirror, R"({"action": "ENABLE"})");
    ASSERT_EQ(hidden.status, 200) << hidden.body;
    EXPECT_EQ(virtualDrive(3)["hidden"], true);
    EXPECT_EQ(changedSince(before), std::vector<std::string>{"/0/virtualDrives/3/hidden"});
}

// Hidden from the host, or offline, the system drive still holds the
// host's system: its descriptors still ask the confirmation, and their
// requests are refused without it; the routes that ask none (the legacy
// DELETE, the configuration's clearing, CLEAR and PURGE) refuse it, and
// the configuration's descriptor offers neither CLEAR nor PURGE. Once it
// is deleted with the confirmation, PURGE (the SSD cache's configuration
// is purged, never cleared) is offered and runs.
TEST_F(DescriptorWrites, TheSystemDriveIsChangedOnlyWithTheConfirmationItsDescriptorAsksWhateverItsState)
{
    const std::string vd = OLDER + "/virtualdrives/0/operations/";
    const std::string configuration = OLDER + "/operations/CONFIGURATION";
    const struct {
        const char* state;
        std::vector<std::pair<std::string, std::string>> writes;
    } states[] = {
        {"hidden", {{vd + "HIDE", R"({"action": "ENABLE"})"}}},
        {"offline",
         {{std::string(DRIVES) + "9/operations/STATE-CHANGE", R"({"action": "START", "parameters": {"state": "OFFLINE"}})"},
          {std::string(DRIVES) + "10/operations/STATE-CHANGE",
           R"({"action": "START", "parameters": {"state": "OFFLINE"}})"}}},
    };
    const struct {
        const char* operation;
        std::string unconfirmed;
        std::string confirmed;
    } requests[] = {
        {"INITIALIZATION", R"({"action": "START"})", R"({"action": "START", "parameters": {"isDestructive": true}})"},
        {"ERASE", R"({"action": "START", "parameters": {"eraseType": "SIMPLE"}})",
         R"({"action": "START", "parameters": {"eraseType": "SIMPLE", "isDestructive": true}})"},
        {"DELETE", R"({"action": "START", "parameters": {"purgeCache": false}})",
         R"({"action": "START", "parameters": {"purgeCache": false, "isDestructive": true}})"},
    };
    const struct {
        const char* route;
        const char* method;
        std::string path;
        const char* body;
    } unasked[] = {
        {"the legacy DELETE", "DELETE", "/1.0/controller/gen7/0/logicaldrive/0", ""},
        {"the configuration's clearing", "DELETE", OLDER + "/configuration", ""},
        {"CLEAR", "POST", configuration, R"({"action": "CLEAR"})"},
        {"PURGE", "POST", configuration, R"({"action": "PURGE"})"},
    };
    for (const auto& s : states) {
        SCOPED_TRACE(s.state);
        for (const auto& w : s.writes) {
            const e2e::Response r = post(w.first, w.second);
            ASSERT_EQ(r.status, 200) << w.first << " " << r.body;
        }
        const Json system = virtualDrive(0);
        ASSERT_FALSE(system.is_null());
        // The model's state 0 is offline.
        EXPECT_EQ(system[std::string(s.state) == "hidden" ? "hidden" : "state"],
                  std::string(s.state) == "hidden" ? Json(true) : Json(0));
        const Json before = model();
        std::size_t asked = 0;
        for (const auto& q : requests) {
            const Json d = read(vd + q.operation);
            if (d["properties"]["isAllowed"][0] != true) continue;
            ++asked;
            EXPECT_EQ(d["parameters"]["isDestructive"], true) << q.operation << " " << d.dump();
            const e2e::Response r = post(vd + q.operation, q.unconfirmed);
            EXPECT_EQ(r.status, 400) << q.operation << " " << r.body;
            EXPECT_EQ(e2e::firstCode(r), 5051) << q.operation << " " << r.body;
            EXPECT_EQ(changedSince(before), std::vector<std::string>{}) << q.operation;
        }
        // Hidden, all three are offered; offline, the deletion and one more.
        EXPECT_GE(asked, 2u);
        const Json offer = read(configuration)["properties"];
        EXPECT_EQ(offer["action"], Json::array({"CLEAR", "PURGE"})) << offer.dump();
        EXPECT_EQ(offer["isAllowed"], Json::array({false, false})) << offer.dump();
        const Json controller = model()[OLDER_PLACE];
        for (const auto& r : unasked) {
            const e2e::Response answer = rig->request(r.method, rig->uriPrefix() + r.path, r.body, {*admin});
            EXPECT_EQ(answer.status, 400) << r.route << " " << answer.body;
            EXPECT_EQ(changedIn(OLDER_PLACE, controller), std::vector<std::string>{}) << r.route;
        }
        const e2e::Response deleted = post(vd + "DELETE", requests[2].confirmed);
        EXPECT_EQ(deleted.status, 200) << deleted.body;
        EXPECT_TRUE(virtualDrive(0).is_null());
        EXPECT_EQ(read(configuration)["properties"]["isAllowed"], Json::array({false, true}));
        const e2e::Response purged = post(configuration, R"({"action": "PURGE"})");
        EXPECT_EQ(purged.status, 200) << purged.body;
        EXPECT_EQ(model()[OLDER_PLACE]["virtualDrives"], Json::array());
        startOver();
    }
}

TEST_F(DescriptorWrites, AGen8MirrorOffersNoExpansionItsRequestCannotRunAndTakesOnlyStart)
{
    const std::string path = GEN8 + "/virtualdrives/2/operations/EXPANSION";
    const Json d = read(path);
    EXPECT_EQ(d["properties"]["action"], Json::array({"START"}));
    EXPECT_EQ(d["properties"]["isAllowed"], Json::array({false})) << d.dump();
    const Json before = model();
    const std::string added = gen8Drive(22);
    const struct {
        const char* what;
        std::string body;
    } refused[] = {
        {"the drive a mirror cannot take",
         R"({"action": "START", "parameters": {"addPhysicalDevices": {"physicalDevices": [")" + added + R"("]}}})"},
        {"an action the descriptor does not list", R"({"action": "STOP"})"},
        {"another", R"({"action": "RESUME"})"},
    };
    for (const auto& c : refused) {
        const e2e::Response r = post(path, c.body);
        EXPECT_EQ(r.status, 400) << c.what << " " << r.body;
        EXPECT_EQ(changedSince(before), std::vector<std::string>{}) << c.what;
    }
    EXPECT_NE(e2e::firstDescription(post(path, R"({"action": "PAUSE"})")).find("\"action\""), std::string::npos);
}

// gen8/1's system drive offline: each descriptor that removes or writes
// over it still asks the confirmation, and each request without it is
// refused as the system drive's, the drive kept; with it, a start the
// drive's state does not allow is refused for that state, never as a
// server fault.
TEST_F(DescriptorWrites, EveryDescriptorOfAnOfflineGen8SystemDriveAsksItsConfirmation)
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
    const Json before = model()[GEN8_1_PLACE];
    for (const auto& q : requests) {
        SCOPED_TRACE(std::string(q.operation) + " " + q.body);
        const Json d = read(vd + q.operation);
        EXPECT_EQ(d["parameters"]["isDestructive"], true) << d.dump();
        const e2e::Response r = post(vd + q.operation, q.body);
        EXPECT_EQ(r.status, q.status) << r.body;
        EXPECT_EQ(e2e::firstCode(r), q.code) << r.body;
        EXPECT_EQ(changedIn(GEN8_1_PLACE, before), std::vector<std::string>{});
    }
}

// gen8/1's drive 8 is a JBOD drive, none of the host's boot devices. While
// the host's boot devices cannot be listed, its test cannot clear it: its
// STATE-CHANGE asks the confirmation, and a request without it leaves the
// drive a JBOD; once they can, it is unconfigured without one.
TEST_F(DescriptorWrites, AGen8HostDriveWhoseSystemTestFailsIsUnconfiguredOnlyWithTheConfirmation)
{
    const std::string path = GEN8 + "/physicalDevices/8/operations/STATE-CHANGE";
    const std::string drive = "/drives/8/";
    ASSERT_EQ(model()[GEN8_1_PLACE]["drives"][8]["deviceId"], 8);
    ASSERT_EQ(model()[GEN8_1_PLACE]["drives"][8]["state"], "jbod");
    ASSERT_EQ(sim("fail vorlex8 " + std::to_string(GEN8_1_PLACE) + " 1/4 status=0x10000002"), "ok");
    const Json failing = read(path);
    EXPECT_EQ(failing["parameters"]["isDestructive"], true) << failing.dump();
    const Json states = failing["parameters"]["allowedState"];
    ASSERT_NE(std::find(states.begin(), states.end(), Json("UNCONFIGURED")), states.end()) << failing.dump();
    const Json before = model()[GEN8_1_PLACE];
    for (const char* body : {R"({"action": "START", "parameters": {"state": "UNCONFIGURED"}})",
                             R"({"action": "START", "parameters": {"state": "UNCONFIGURED", "isDestructive": false}})"}) {
        const e2e::Response r = post(path, body);
        EXPECT_EQ(r.status, 400) << body << " " << r.body;
        EXPECT_EQ(e2e::firstCode(r), 5051) << body << " " << r.body;
        EXPECT_EQ(changedIn(GEN8_1_PLACE, before), std::vector<std::string>{}) << body;
    }

    ASSERT_EQ(sim("clear"), "ok");
    EXPECT_EQ(read(path)["parameters"]["isDestructive"], false);
    const e2e::Response done = post(path, R"({"action": "START", "parameters": {"state": "UNCONFIGURED"}})");
    EXPECT_EQ(done.status, 200) << done.body;
    EXPECT_EQ(model()[GEN8_1_PLACE]["drives"][8]["state"], "unconfigured");
    for (const std::string& changed : changedIn(GEN8_1_PLACE, before))
        EXPECT_EQ(changed.rfind(drive, 0), 0u) << changed;
}

// gen8/1's virtual drives 0 ("boot", the host's system) and 1 ("data")
// share group 0, so adding the free disk 22 would grow both: neither
// offers it, and the request names the other drive. Virtual drive 4,
// alone in its array of drives 17 to 20, is offered the disk, and takes
// one kind of growth at a time.
TEST_F(DescriptorWrites, AGen8ExpansionGrowsOnlyADriveAloneInItsArray)
{
    const std::string expansion = GEN8 + "/virtualdrives/%/operations/EXPANSION";
    const auto at = [&](int target) {
        std::string path = expansion;
        path.replace(path.find('%'), 1, std::to_string(target));
        return path;
    };
    const std::string adding = R"({"action": "START", "parameters": {"addPhysicalDevices": {"physicalDevices": [")" +
                               gen8Drive(FREE_DISK) + R"("]}}})";
    const std::string bothKinds =
        R"({"action": "START", "parameters": {"addPhysicalDevices": {"physicalDevices": [")" + gen8Drive(FREE_DISK) +
        R"("]}, "newSize": {"storage": {"value": 1, "unit": "TB"}}}})";
    for (int target : {0, 1})
        EXPECT_EQ(read(at(target))["properties"]["isAllowed"], Json::array({false})) << target;
    const Json alone = read(at(4));
    EXPECT_EQ(alone["properties"]["isAllowed"], Json::array({true})) << alone.dump();
    const Json offered = alone["parameters"]["addPhysicalDevices"]["physicalDevices"];
    EXPECT_NE(std::find(offered.begin(), offered.end(), Json(gen8Drive(FREE_DISK))), offered.end()) << alone.dump();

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
    const Json before = model()[GEN8_1_PLACE];
    for (const auto& c : refused) {
        const e2e::Response r = post(at(c.target), c.body);
        EXPECT_EQ(r.status, 400) << c.what << " " << r.body;
        EXPECT_EQ(e2e::firstCode(r), c.code) << c.what;
        EXPECT_EQ(e2e::firstDescription(r), c.description) << c.what;
        EXPECT_EQ(changedIn(GEN8_1_PLACE, before), std::vector<std::string>{}) << c.what;
    }
    EXPECT_EQ(model()[GEN8_1_PLACE]["virtualDrives"][0], before["virtualDrives"][0]);

    const e2e::Response grown = post(at(4), adding);
    EXPECT_EQ(grown.status, 200) << grown.body;
}

// No growth makes an array wider than the controller's limits let one be
// ("physicalDevicesPerArray"): an older MIGRATION and a Gen8 EXPANSION
// that add drives offer no more than the limit leaves, and a request for
// more is refused naming the limit, before anything is sent.
TEST_F(DescriptorWrites, NoGrowthPassesTheDrivesOneArrayMayHold)
{
    ASSERT_EQ(sim("patch 0 ctrl _QX_CTRL_INFO maxPdsPerArray=3"), "ok");
    ASSERT_EQ(sim("patch 6 ctrl QX8_CTRL_STATIC_INFO maxLimits.pdsPerArray=4"), "ok");
    for (const std::string& controller : {OLDER, GEN8})
        ASSERT_EQ(post(controller + "/operations/refresh", "{}").status, 200) << controller;
    const std::string limit = "Schema validation error Additional Info: The request would pass the controller's "
                              "limit \"maxLimit.physicalDevicesPerArray\": the request asks ";

    // The mirror of drives 20 and 21 takes one drive more.
    const std::string migrate = OLDER + "/drivegroups/2/operations/MIGRATION";
    const Json offered = read(migrate);
    ASSERT_FALSE(offered["parameters"]["migrations"].empty()) << offered.dump();
    for (const Json& t : offered["parameters"]["migrations"])
        EXPECT_LE(t["addPhysicalDevices"]["max"].get<int>(), 1) << t.dump();
    // gen8/1's virtual drive 4 holds its array of four drives, all it may.
    const std::string expand = GEN8 + "/virtualdrives/4/operations/EXPANSION";
    EXPECT_EQ(read(expand)["properties"]["isAllowed"], Json::array({false})) << read(expand).dump();

    const struct {
        const char* what;
        std::string path, body;
        std::size_t place;
        std::string why;
    } refused[] = {
        {"a RAID 5 of four drives", migrate, migration("5", {20, 21, 13, 23}), OLDER_PLACE,
         "4 drives in one array of 3 at most."},
        {"a fifth drive", expand,
         R"({"action": "START", "parameters": {"addPhysicalDevices": {"physicalDevices": [")" + gen8Drive(FREE_DISK) +
             R"("]}}})",
         GEN8_1_PLACE, "5 drives in one array of 4 at most."},
    };
    for (const auto& c : refused) {
        const Json before = model()[c.place];
        const e2e::Response r = post(c.path, c.body);
        EXPECT_EQ(r.status, 400) << c.what << " " << r.body;
        EXPECT_EQ(e2e::firstCode(r), 69633) << c.what;
        EXPECT_EQ(e2e::firstDescription(r), limit + c.why) << c.what;
        EXPECT_EQ(changedIn(c.place, before), std::vector<std::string>{}) << c.what;
    }
    ASSERT_EQ(sim("patch 0 ctrl clear"), "ok");
    ASSERT_EQ(sim("patch 6 ctrl clear"), "ok");
}

}  // namespace
