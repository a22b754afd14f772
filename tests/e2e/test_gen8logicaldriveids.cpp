// A Gen8 logical drive has one id, its target id, through deletions,
// creations and an import: on gen8/1 of the default simulated host, a
// deletion of a drive that is not the newest and two creations leave
// drives whose places in the controller's list differ from their target
// ids, and every route, write and event link must still name the drive the
// user named. Each write is checked against the simulator's dump: the
// drive named changed as asked, the other did not. The older generation's
// gen7/0 is walked the same way. Beside the walks: a spanned drive lists
// every span's drives, the older import gives its drive a real id, a
// foreign element's links reach it and not the native element of its
// number, a drive made under a reused id reads as new, and a locked
// foreign drive holds an import back.

#include "Accounts.h"
#include "Answers.h"
#include "EventClients.h"
#include "Operations.h"
#include "Rig.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

// Model indexes of gen8/1 and gen7/0 in the default topology.
const char* const GEN8_MODEL = "6";
const char* const GEN7_MODEL = "0";
const std::string C1 = "/1.0/servers/0/controllers/gen8/1";
const std::string G7 = "/1.0/servers/0/controllers/gen7/0";

typedef nlohmann::ordered_json Json;

const char* const DELETE_BODY = R"({"action": "START", "parameters": {"isDestructive": true, "purgeCache": false}})";

class Gen8LogicalDriveIds : public e2e::LoggedInTest<Gen8LogicalDriveIds> {
public:
    static constexpr const char* NAME = "gen8ldids";
    static void prepare(e2e::RigOptions&, const std::string&) {}

protected:
    void TearDown() override
    {
        if (rig == nullptr) return;
        // A fresh model, which the command layer reads again.
        sim("clear");
        sim("reset");
        for (const char* model : {"5", GEN8_MODEL}) sim(std::string("event ") + model + " 14");
        sim("event " + std::string(GEN7_MODEL) + " 308");
        sim("settle");
    }

    static e2e::Response call(const std::string& method, const std::string& path, const std::string& body = "")
    {
        return rig->request(method, rig->uriPrefix() + path, body, {*admin});
    }
    static Json json(const e2e::Response& r)
    {
        const Json parsed = Json::parse(r.body, nullptr, false);
        return parsed.is_discarded() ? Json() : parsed;
    }
    static Json get(const std::string& path)
    {
        const e2e::Response r = call("GET", path);
        EXPECT_EQ(r.status, 200) << path << " " << r.body;
        return json(r);
    }
    static std::string uri(const std::string& controller, const std::string& below)
    {
        return rig->uriPrefix() + controller + below;
    }

    // The model's logical drives of a controller, as the simulator dumps them.
    static Json modelDrives(const char* model)
    {
        return Json::parse(sim("dump"))["controllers"][std::stoi(model)]["virtualDrives"];
    }
    // The dumped drive of a name; null when there is none.
    static Json named(const Json& drives, const std::string& name)
    {
        for (const Json& v : drives)
            if (v["name"] == name) return v;
        return Json();
    }
    static Json named(const char* model, const std::string& name) { return named(modelDrives(model), name); }
    // The one id of the model's drive of a name; -1 when there is none.
    static int targetOf(const char* model, const std::string& name)
    {
        const Json v = named(model, name);
        return v.is_null() ? -1 : v["targetId"].get<int>();
    }

    // The configuration's own name for each listed drive, by target id:
    // what the controller's configuration says, not what the list answers.
    static std::vector<int> modelTargets(const char* model)
    {
        std::vector<int> out;
        for (const Json& v : modelDrives(model))
            if (!v["hidden"].get<bool>()) out.push_back(v["targetId"].get<int>());
        std::sort(out.begin(), out.end());
        return out;
    }

    static std::string mirrorOf(const std::string& name, int a, int b, int gigabytes, const char* level = "1")
    {
        return R"({"parameters": [{"driveGroup": {"raidLevel": ")" + std::string(level) + R"(", "physicalDevices": [")" +
               uri(C1, "/physicalDevices/" + std::to_string(a)) + R"(", ")" +
               uri(C1, "/physicalDevices/" + std::to_string(b)) +
               R"("], "spanDrives": [2]}, "virtualDrives": [{"name": ")" + name +
               R"(", "size": {"storage": {"value": )" + std::to_string(gigabytes) + R"(, "unit": "GB"}}}]}]})";
    }

    // The walk that parts a drive's place from its target id: drive 2
    // deleted, then a RAID 1 "alpha" of drives 13 and 14 and "bravo" of 5
    // and 21 (RAID 1, or the level given).
    static void walk(const char* bravoLevel = "1")
    {
        ASSERT_EQ(call("POST", C1 + "/virtualdrives/2/operations/DELETE", DELETE_BODY).status, 200);
        ASSERT_EQ(call("POST", C1 + "/virtualdrives", mirrorOf("alpha", 13, 14, 10)).status, 201);
        ASSERT_EQ(call("POST", C1 + "/virtualdrives", mirrorOf("bravo", 5, 21, 20, bravoLevel)).status, 201);
        ASSERT_GE(targetOf(GEN8_MODEL, "alpha"), 0);
        ASSERT_GE(targetOf(GEN8_MODEL, "bravo"), 0);
    }

    // The drives of a dumped drive's arrays, in their order.
    static Json arrayDrives(const Json& v)
    {
        Json out = Json::array();
        const Json model = Json::parse(sim("dump"))["controllers"][std::stoi(GEN8_MODEL)];
        for (const Json& ref : v["arrays"])
            for (const Json& a : model["arrays"])
                if (a["ref"] == ref)
                    for (const Json& d : a["drives"]) out.push_back(d);
        return out;
    }
    // A dumped drive without how far its running operations got, which
    // the simulator's clock moves on its own: what a write may change.
    // The bytes of a dumped drive's written properties record.
    static std::string propertiesText(const Json& v)
    {
        const std::vector<std::uint8_t> bytes = v["properties"];
        return std::string(bytes.begin(), bytes.end());
    }

    static std::string drivePath(const std::string& controller, int target)
    {
        return controller + "/virtualdrives/" + std::to_string(target);
    }
    // The drive group that holds a drive, as the drive's own answer links it.
    static std::string groupOf(const std::string& controller, int target)
    {
        const Json drive = get(drivePath(controller, target));
        const Json& links = drive["value"]["uris"];
        const std::string link = links.contains("driveGroup") ? links["driveGroup"].get<std::string>() : "";
        // The older generation writes the segment as its route names it ("driveGroups").
        std::string lower = link;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        const std::size_t at = lower.find("/drivegroups/");
        return at == std::string::npos ? "" : controller + link.substr(at);
    }

    // The affected elements of the events the client is given, up to the
    // first poll that carries one `wanted` takes, as one text.
    static std::string linksOfEvents(e2e::EventClient& client,
                                     const std::function<bool(const json::Object&, const std::string&)>& wanted)
    {
        std::string links;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (links.empty() && std::chrono::steady_clock::now() < until)
            for (const json::Object& e : e2e::pollEvents(*rig, client)) {
                const json::Object& p = static_cast<const json::Object&>(e["properties"]);
                if (!p.Has("message") || !p.Has("affectedElements")) continue;
                if (!wanted(e, static_cast<const json::String&>(p["message"]).Value())) continue;
                json::Object affected;
                affected["affectedElements"] = p["affectedElements"];
                json::Writer::Append(affected, links);
            }
        return links;
    }
};

// The list names each configured drive once, by the target id the
// configuration gives it, and each drive reads its own records.
TEST_F(Gen8LogicalDriveIds, TheListAndEachDriveNameTheDriveByItsTargetIdAfterADeletionAndTwoCreations)
{
    walk();
    const int alpha = targetOf(GEN8_MODEL, "alpha"), bravo = targetOf(GEN8_MODEL, "bravo");
    const Json list = get(C1 + "/virtualdrives");
    std::vector<int> listed;
    for (const Json& v : list["values"]) {
        listed.push_back(std::stoi(v["properties"]["displayId"].get<std::string>()));
        EXPECT_FALSE(v["properties"]["name"].get<std::string>().empty()) << v.dump();
    }
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, modelTargets(GEN8_MODEL)) << list.dump().substr(0, 800);

    struct Expected {
        int target;
        const char* name;
        double gigabytes;
    };
    for (const Expected& e : {Expected{alpha, "alpha", 10}, Expected{bravo, "bravo", 20}}) {
        SCOPED_TRACE(e.name);
        const Json drive = get(drivePath(C1, e.target));
        const Json& p = drive["value"]["properties"];
        EXPECT_EQ(p["name"], e.name);
        EXPECT_EQ(p["targetId"], e.target);
        EXPECT_EQ(p["raidLevel"], "1");
        ASSERT_TRUE(p["size"]["storage"].is_object()) << drive.dump().substr(0, 800);
        EXPECT_NEAR(p["size"]["storage"]["value"].get<double>(), e.gigabytes, e.gigabytes * 0.05) << p["size"].dump();
    }

    // The controller's check and patrol-read lists name drives by their
    // target ids: both new drives, and none the configuration lacks.
    const std::vector<int> configured = modelTargets(GEN8_MODEL);
    for (const char* operation : {"CONSISTENCY-CHECK", "PATROL-READ"}) {
        SCOPED_TRACE(operation);
        const std::string body = call("GET", C1 + "/operations/" + operation).body;
        std::set<int> named;
        const std::string marker = "/controllers/gen8/1/virtualDrives/";
        for (std::size_t at = body.find(marker); at != std::string::npos; at = body.find(marker, at + 1)) {
            const std::size_t digits = at + marker.size();
            if (digits < body.size() && std::isdigit(static_cast<unsigned char>(body[digits])))
                named.insert(std::stoi(body.substr(digits)));
        }
        EXPECT_TRUE(named.count(alpha) && named.count(bravo)) << body.substr(0, 1500);
        for (int id : named)
            EXPECT_TRUE(std::find(configured.begin(), configured.end(), id) != configured.end()) << id;
    }
}

// Each write on bravo's address changes bravo as it asked and leaves alpha
// as it was, the simulator's dump read after each.
TEST_F(Gen8LogicalDriveIds, AWriteOnADrivesAddressActsOnThatDriveAlone)
{
    struct Row {
        const char* what;
        // The writes, on bravo's target id and its group's path, each
        // answering `status`.
        std::function<void(int bravo, const std::string& group)> write;
        // What the write left of bravo in the dump (null: bravo is gone).
        std::function<void(const Json& bravo)> check;
        // Bravo's RAID level: a mirror of two drives takes no drive more.
        const char* level = "1";
        // What runs on both drives before the write, each on its own address.
        std::function<void(int drive)> before = nullptr;
    };
    const auto post = [](const std::string& path, const std::string& body, int status) {
        const e2e::Response r = call("POST", path, body);
        EXPECT_EQ(r.status, status) << path << " " << body << " " << r.body;
    };
    const auto operation = [](int bravo, const char* kind) {
        return drivePath(C1, bravo) + "/operations/" + kind;
    };
    const auto running = [](const Json& v) {
        std::vector<std::string> out;
        for (auto it = v["operations"].begin(); it != v["operations"].end(); ++it) out.push_back(it.key());
        return out;
    };
    Json bravoBefore;  // bravo as the dump shows it before each row's write
    const std::vector<Row> rows = {
        {"DELETE", [&](int b, const std::string&) { post(operation(b, "DELETE"), DELETE_BODY, 200); },
         [](const Json& v) { EXPECT_TRUE(v.is_null()) << v.dump(); }},
        {"INITIALIZATION FAST",
         [&](int b, const std::string&) {
             post(operation(b, "INITIALIZATION"), R"({"action": "FAST", "parameters": {"isDestructive": true}})", 200);
         },
         [&](const Json& v) { EXPECT_EQ(running(v), std::vector<std::string>{"init"}) << v.dump(); }},
        {"INITIALIZATION STOP",
         [&](int b, const std::string&) { post(operation(b, "INITIALIZATION"), R"({"action": "STOP"})", 200); },
         [&](const Json& v) { EXPECT_TRUE(running(v).empty()) << v.dump(); }, "1",
         [&](int d) {
             post(operation(d, "INITIALIZATION"), R"({"action": "START", "parameters": {"isDestructive": true}})", 200);
         }},
        {"ERASE START",
         [&](int b, const std::string&) {
             post(operation(b, "ERASE"), R"({"action": "START", "parameters": {"eraseType": "simple"}})", 200);
         },
         [&](const Json& v) { EXPECT_EQ(running(v), std::vector<std::string>{"erase"}) << v.dump(); }},
        {"ERASE STOP", [&](int b, const std::string&) { post(operation(b, "ERASE"), R"({"action": "STOP"})", 200); },
         [&](const Json& v) { EXPECT_TRUE(running(v).empty()) << v.dump(); }, "1",
         [&](int d) { post(operation(d, "ERASE"), R"({"action": "START", "parameters": {"eraseType": "simple"}})", 200); }},
        {"CONSISTENCY-CHECK START",
         [&](int b, const std::string&) { post(operation(b, "CONSISTENCY-CHECK"), R"({"action": "START"})", 200); },
         [&](const Json& v) { EXPECT_EQ(running(v), std::vector<std::string>{"cc"}) << v.dump(); }},
        {"CONSISTENCY-CHECK STOP",
         [&](int b, const std::string&) { post(operation(b, "CONSISTENCY-CHECK"), R"({"action": "STOP"})", 200); },
         [&](const Json& v) { EXPECT_TRUE(running(v).empty()) << v.dump(); }, "1",
         [&](int d) { post(operation(d, "CONSISTENCY-CHECK"), R"({"action": "START"})", 200); }},
        {"LOCATE START",
         [&](int b, const std::string&) {
             post(operation(b, "LOCATE"), R"({"action": "START", "parameters": {"locateTimeInSec": 300}})", 200);
         },
         [](const Json& v) { EXPECT_TRUE(v["locate"].get<bool>()) << v.dump(); }},
        {"PUT name",
         [&](int b, const std::string&) {
             const e2e::Response r = call("PUT", drivePath(C1, b), R"({"name": "bravo2"})");
             EXPECT_EQ(r.status, 200) << r.body;
             EXPECT_EQ(get(drivePath(C1, b))["value"]["properties"]["name"], "bravo2");
         },
         [](const Json& v) { EXPECT_NE(propertiesText(v).find("bravo2"), std::string::npos) << v.dump(); }},
        {"PUT cache policy",
         [&](int b, const std::string&) {
             // A new drive reads no read-ahead.
             const e2e::Response r = call("PUT", drivePath(C1, b), R"({"setting": {"readPolicy": "READ-AHEAD"}})");
             EXPECT_EQ(r.status, 200) << r.body;
             EXPECT_EQ(get(drivePath(C1, b))["value"]["properties"]["setting"]["readPolicy"], "READ-AHEAD");
         },
         [&](const Json& v) {
             // Its properties written, its name kept.
             EXPECT_NE(v["properties"], bravoBefore["properties"]) << v.dump();
             EXPECT_NE(propertiesText(v).find("bravo"), std::string::npos) << v.dump();
         }},
        {"EXPANSION",
         [&](int b, const std::string&) {
             // Drive 4, a solid-state SAS drive as bravo's, is a global
             // spare: once it is none, it is the one drive bravo may take.
             post(C1 + "/physicalDevices/4/operations/SPARE",
                  R"({"action": "REMOVE", "parameters": {"spareType": "GLOBAL-HOT-SPARE"}})", 200);
             sim("settle");
             const Json descriptor = get(operation(b, "EXPANSION"));
             const Json& offered = descriptor["value"]["parameters"]["addPhysicalDevices"]["physicalDevices"];
             ASSERT_TRUE(offered.is_array() && !offered.empty()) << descriptor.dump().substr(0, 800);
             post(operation(b, "EXPANSION"),
                  R"({"action": "START", "parameters": {"physicalDevices": [")" + offered[0].get<std::string>() + R"("]}})",
                  200);
         },
         [&](const Json& v) {
             EXPECT_EQ(running(v), std::vector<std::string>{"recon"}) << v.dump();
             EXPECT_EQ(v["arraysDrives"], Json::array({5, 21, 4})) << v.dump();
         },
         "0"},
        {"group SECURITY ENABLE",
         [&](int, const std::string& group) {
             ASSERT_FALSE(group.empty());
             const Json descriptor = get(group + "/operations/SECURITY");
             const bool allowed = descriptor["value"]["properties"]["isAllowed"][0].get<bool>();
             // The drives of bravo hold no key: the descriptor says no, and so does the write.
             EXPECT_FALSE(allowed) << descriptor.dump();
             const e2e::Response r = call("POST", group + "/operations/SECURITY", R"({"action": "ENABLE"})");
             EXPECT_EQ(r.status, allowed ? 200 : 400) << r.body;
         },
         [](const Json& v) { EXPECT_FALSE(v["secured"].get<bool>()) << v.dump(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        walk(row.level);
        if (HasFatalFailure()) return;
        const int bravo = targetOf(GEN8_MODEL, "bravo");
        if (row.before)
            for (const char* name : {"alpha", "bravo"}) {
                row.before(targetOf(GEN8_MODEL, name));
                EXPECT_FALSE(named(GEN8_MODEL, name)["operations"].empty()) << name << " runs nothing to stop";
            }
        const Json alphaBefore = e2e::withoutProgress(named(GEN8_MODEL, "alpha"));
        bravoBefore = named(GEN8_MODEL, "bravo");
        const std::string group = groupOf(C1, bravo);
        row.write(bravo, group);
        const Json drives = modelDrives(GEN8_MODEL);
        Json bravoAfter = named(drives, "bravo");
        if (!bravoAfter.is_null()) bravoAfter["arraysDrives"] = arrayDrives(bravoAfter);
        row.check(bravoAfter);
        EXPECT_EQ(e2e::withoutProgress(named(drives, "alpha")), alphaBefore) << "alpha changed";
        TearDown();
    }
}

// The README's walk: a drive beside the mirror, a new mirror, the first
// deleted, the foreign configuration imported, then "trap" in the
// mirror's free space. The imported drive is one of the controller's own
// under its new target id: listed, readable, its operations answering,
// its group listed and read with its migration; a check on it shows on
// its group; and deleting trap leaves it.
TEST_F(Gen8LogicalDriveIds, TheImportedDriveIsReadAndWrittenByItsTargetIdAfterTheReadmesWalk)
{
    const std::string beside = R"({"parameters": [{"uponFreeSpace": ")" + uri(C1, "/drivegroups/1/freespaces/1024") +
                               R"(", "virtualDrives": [{"name": "beside", "size": {"storage": {"value": 10, "unit": "GB"}}}]}]})";
    ASSERT_EQ(call("POST", C1 + "/virtualdrives", beside).status, 201);
    ASSERT_EQ(call("POST", C1 + "/virtualdrives", mirrorOf("pair", 5, 21, 100)).status, 201);
    ASSERT_EQ(call("POST", C1 + "/virtualdrives/5/operations/DELETE", DELETE_BODY).status, 200);
    ASSERT_EQ(call("POST", C1 + "/foreignConfiguration", R"({"action": "IMPORT"})").status, 200);
    const int visitor = targetOf(GEN8_MODEL, "visitor");
    ASSERT_GE(visitor, 0);

    // Listed once under its target id, with its own records.
    std::vector<int> listed;
    const Json list = get(C1 + "/virtualdrives");
    for (const Json& v : list["values"])
        listed.push_back(std::stoi(v["properties"]["displayId"].get<std::string>()));
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, modelTargets(GEN8_MODEL));
    const Json drive = get(drivePath(C1, visitor));
    EXPECT_EQ(drive["value"]["properties"]["name"], "visitor");
    const e2e::Response operations = call("GET", drivePath(C1, visitor) + "/operations");
    EXPECT_EQ(operations.status, 200) << operations.body;

    // Every group of the configuration listed, and each read with its migration.
    const Json groups = get(C1 + "/drivegroups");
    const Json scan = get(C1 + "/arrayhelper");
    EXPECT_EQ(groups["values"].size(), scan["driveGroup"].size()) << groups.dump().substr(0, 600);
    std::set<std::string> arrays;
    const Json model = Json::parse(sim("dump"))["controllers"][std::stoi(GEN8_MODEL)];
    for (const Json& a : model["arrays"]) arrays.insert(a["ref"].dump());
    std::size_t spans = 0;
    for (const Json& g : scan["driveGroup"]) spans += g["span"].size();
    EXPECT_EQ(spans, arrays.size()) << "every array of the configuration is some group's span";
    for (const Json& g : groups["values"]) {
        const std::string id = g["properties"]["displayId"].get<std::string>();
        SCOPED_TRACE("group " + id);
        get(C1 + "/drivegroups/" + id);
        get(C1 + "/drivegroups/" + id + "/operations/MIGRATION");
    }

    // The imported drive is a RAID 0, which no check reads: its group
    // shows the progress of its expansion by a drive instead, the one
    // operation whose progress a group reports. The drive it takes is a
    // hard disk as its own: one of array 0's, freed with virtual drives 0
    // and 1.
    for (int target : {1, 0}) {
        ASSERT_EQ(call("POST", drivePath(C1, target) + "/operations/DELETE", DELETE_BODY).status, 200) << target;
    }
    sim("settle");
    const std::string group = groupOf(C1, visitor);
    ASSERT_FALSE(group.empty()) << drive.dump().substr(0, 600);
    const Json expansion = get(drivePath(C1, visitor) + "/operations/EXPANSION");
    const Json& offered = expansion["value"]["parameters"]["addPhysicalDevices"]["physicalDevices"];
    ASSERT_TRUE(offered.is_array() && !offered.empty()) << expansion.dump().substr(0, 800);
    const e2e::Response started =
        call("POST", drivePath(C1, visitor) + "/operations/EXPANSION",
             R"({"action": "START", "parameters": {"physicalDevices": [")" + offered[0].get<std::string>() + R"("]}})");
    EXPECT_EQ(started.status, 200) << started.body;
    EXPECT_TRUE(named(GEN8_MODEL, "visitor")["operations"].contains("recon"));
    const Json migration = get(group + "/operations/MIGRATION");
    EXPECT_EQ(migration["value"]["properties"]["state"], "ONGOING") << migration.dump().substr(0, 1200);
    EXPECT_EQ(migration["value"]["properties"]["isProgressAvailable"], true) << migration.dump().substr(0, 1200);
    get(group);

    // "trap" in the mirror's free space, then deleted by its own address.
    // The mirror's free space as its group lists it (a free space's id
    // follows its group's number).
    const Json spaces = get(groupOf(C1, 2) + "/freespaces");
    ASSERT_EQ(spaces["count"], 1) << spaces.dump().substr(0, 800);
    const std::string trap = R"({"parameters": [{"uponFreeSpace": ")" +
                             spaces["values"][0]["self"]["uri"].get<std::string>() +
                             R"(", "virtualDrives": [{"name": "trap", "size": {"storage": {"value": 5, "unit": "GB"}}}]}]})";
    const e2e::Response trapped = call("POST", C1 + "/virtualdrives", trap);
    ASSERT_EQ(trapped.status, 201) << trapped.body;
    const int trapId = targetOf(GEN8_MODEL, "trap");
    ASSERT_GE(trapId, 0);
    ASSERT_EQ(call("POST", drivePath(C1, trapId) + "/operations/DELETE", DELETE_BODY).status, 200);
    EXPECT_TRUE(named(GEN8_MODEL, "trap").is_null());
    EXPECT_EQ(targetOf(GEN8_MODEL, "visitor"), visitor);
    EXPECT_EQ(get(drivePath(C1, visitor))["value"]["properties"]["name"], "visitor");
}

// A check on bravo, whose place in the controller's list is not its target
// id, raises events that link bravo's own address.
TEST_F(Gen8LogicalDriveIds, ADrivesEventLinksTheDrivesOwnAddress)
{
    walk();
    const int bravo = targetOf(GEN8_MODEL, "bravo");
    e2e::EventClient client = e2e::eventLogin(*rig, "viewer", "V1ew-pass");
    ASSERT_EQ(call("POST", drivePath(C1, bravo) + "/operations/CONSISTENCY-CHECK", R"({"action": "START"})").status, 200);
    char label[8];
    std::snprintf(label, sizeof label, "VD %02d", bravo);
    const std::string own = "/controllers/gen8/1/virtualDrives/" + std::to_string(bravo);
    const std::string links = linksOfEvents(client, [&](const json::Object&, const std::string& message) {
        return message.find("Consistency check") != std::string::npos && message.find(label) != std::string::npos;
    });
    ASSERT_FALSE(links.empty()) << "no event of bravo's check came";
    // The drive itself, or its check's operation below it.
    EXPECT_TRUE(links.find(own + "\"") != std::string::npos || links.find(own + "/operations/") != std::string::npos)
        << links;
}

// A drive imported under the target id of one that went with the whole
// configuration reads its own records, none that were written to the
// drive that held the id before.
TEST_F(Gen8LogicalDriveIds, AnImportedDriveReadsNothingOfTheDriveThatHeldItsTargetIdBefore)
{
    // gen8/0 (model 5): its drive 0 renamed, the whole configuration
    // cleared, then a foreign drive on its free drive 5 imported.
    const std::string C0 = "/1.0/servers/0/controllers/gen8/0";
    const e2e::Response renamed = call("PUT", drivePath(C0, 0), R"({"name": "earlier"})");
    ASSERT_EQ(renamed.status, 200) << renamed.body;
    const e2e::Response cleared = call("DELETE", C0 + "/configuration?force=0");
    ASSERT_EQ(cleared.status, 200) << cleared.body;
    ASSERT_EQ(sim("pd 5 5 foreign"), "ok");
    sim("settle");
    const e2e::Response imported = call("POST", C0 + "/foreignConfiguration", R"({"action": "IMPORT"})");
    ASSERT_EQ(imported.status, 200) << imported.body;
    ASSERT_EQ(targetOf("5", "foreign"), 0);
    EXPECT_EQ(propertiesText(named("5", "foreign")).find("earlier"), std::string::npos);
    EXPECT_EQ(get(drivePath(C0, 0))["value"]["properties"]["name"], "foreign");
}

// An allowed-operations record that names another drive's reference (a
// controller answering for the wrong drive) is not sent on: the write is
// refused and neither drive changes.
TEST_F(Gen8LogicalDriveIds, AWriteIsRefusedWhenTheDrivesRecordNamesAnotherDrive)
{
    const Json before = modelDrives(GEN8_MODEL);
    const std::string other = std::to_string(before[0]["reference"].get<unsigned>());
    ASSERT_EQ(sim("patch " + std::string(GEN8_MODEL) + " ld 1 QX8_LD_ALLOWED_OPS ldRef=" + other), "ok");
    sim("event " + std::string(GEN8_MODEL) + " 14");
    sim("settle");
    for (const char* kind : {"DELETE", "CONSISTENCY-CHECK"}) {
        SCOPED_TRACE(kind);
        const e2e::Response r = call("POST", drivePath(C1, 1) + "/operations/" + kind,
                                     std::string(kind) == "DELETE" ? DELETE_BODY : R"({"action": "START"})");
        EXPECT_NE(r.status, 200) << r.body;
        const Json after = modelDrives(GEN8_MODEL);
        ASSERT_EQ(after.size(), before.size());
        EXPECT_EQ(e2e::withoutProgress(after[0])["operations"], e2e::withoutProgress(before[0])["operations"]);
        EXPECT_EQ(e2e::withoutProgress(after[1])["operations"], e2e::withoutProgress(before[1])["operations"]);
    }
    sim("patch " + std::string(GEN8_MODEL) + " ld 1 clear");
}

// A drive's own event (securing it) links the drive, not a virtual drive
// of the same number.
TEST_F(Gen8LogicalDriveIds, AnEventOfADriveLinksTheDrive)
{
    e2e::EventClient client = e2e::eventLogin(*rig, "viewer", "V1ew-pass");
    const std::string drive = "/1.0/servers/0/controllers/gen8/0/physicalDevices/5";
    const e2e::Response secured = call("POST", drive + "/operations/SECURITY", R"({"action": "ENABLE"})");
    ASSERT_EQ(secured.status, 200) << secured.body;
    const std::string links = linksOfEvents(client, [](const json::Object& e, const std::string& message) {
        return e2e::controllerOf(e) == "gen8/0" && message.find(" secured") != std::string::npos;
    });
    ASSERT_FALSE(links.empty()) << "no event of the drive's securing came";
    EXPECT_NE(links.find("/controllers/gen8/0/physicalDevices/5\""), std::string::npos) << links;
    EXPECT_EQ(links.find("/virtualDrives/"), std::string::npos) << links;
}

// gen7/0: the same walk, a rename and a deletion act on the drive named.
TEST_F(Gen8LogicalDriveIds, TheOlderGenerationsWalkActsOnTheDriveNamed)
{
    ASSERT_EQ(call("POST", G7 + "/virtualdrives/2/operations/DELETE", DELETE_BODY).status, 200);
    const std::string alpha = R"({"parameters": [{"driveGroup": {"raidLevel": "1", "physicalDevices": [")" +
                              uri(G7, "/physicalDevices/13") + R"(", ")" + uri(G7, "/physicalDevices/23") +
                              R"("], "spanDrives": [2]}, "virtualDrives": [{"name": "alpha", "size": )"
                              R"({"storage": {"value": 10, "unit": "GB"}}}]}]})";
    const e2e::Response a = call("POST", G7 + "/virtualdrives", alpha);
    ASSERT_EQ(a.status, 201) << a.body;
    const std::string bravoBody = R"({"parameters": [{"uponFreeSpace": ")" + uri(G7, "/freespaces/3072") +
                                  R"(", "virtualDrives": [{"name": "bravo", "size": {"storage": {"value": 10, "unit": "GB"}}}]}]})";
    const e2e::Response b = call("POST", G7 + "/virtualdrives", bravoBody);
    ASSERT_EQ(b.status, 201) << b.body;
    const int bravo = targetOf(GEN7_MODEL, "bravo");
    ASSERT_GE(bravo, 0);
    ASSERT_GE(targetOf(GEN7_MODEL, "alpha"), 0);

    const Json alphaBefore = e2e::withoutProgress(named(GEN7_MODEL, "alpha"));
    const e2e::Response renamed = call("PUT", drivePath(G7, bravo), R"({"name": "bravo2"})");
    EXPECT_EQ(renamed.status, 200) << renamed.body;
    EXPECT_EQ(named(GEN7_MODEL, "bravo2")["targetId"], bravo);
    EXPECT_EQ(e2e::withoutProgress(named(GEN7_MODEL, "alpha")), alphaBefore);
    EXPECT_EQ(get(drivePath(G7, bravo))["value"]["properties"]["name"], "bravo2");

    ASSERT_EQ(call("POST", drivePath(G7, bravo) + "/operations/DELETE", DELETE_BODY).status, 200);
    EXPECT_TRUE(named(GEN7_MODEL, "bravo2").is_null());
    EXPECT_EQ(e2e::withoutProgress(named(GEN7_MODEL, "alpha")), alphaBefore);
}

// A link an answer gave, as the path a request takes: without the prefix.
std::string pathOf(const Json& link)
{
    const std::string text = link.is_string() ? link.get<std::string>() : std::string();
    const std::string prefix = "/orvane/storage/qx/api";
    return text.rfind(prefix, 0) == 0 ? text.substr(prefix.size()) : text;
}
// The last segments of the "self" links of a list's values: the ids they name.
std::vector<std::string> idsOf(const Json& list)
{
    std::vector<std::string> ids;
    for (const Json& v : list["values"]) {
        const std::string self = pathOf(v["self"]["uri"]);
        ids.push_back(self.substr(self.rfind('/') + 1));
    }
    return ids;
}

// gen7/0's drive 2 "fast" is a RAID 10 of two spans, arrays 1 (drives 14
// and 15) and 2 (16 and 17): its drive list names all four, span by span,
// as its group does; a JBOD query names the first.
TEST_F(Gen8LogicalDriveIds, ASpannedDriveListsTheDrivesOfEverySpan)
{
    const Json drives = get(G7 + "/virtualdrives/2/physicalDevices");
    EXPECT_EQ(drives["count"], 4) << drives.dump().substr(0, 400);
    EXPECT_EQ(idsOf(drives), (std::vector<std::string>{"14", "15", "16", "17"}));
    const std::string group = groupOf(G7, 2);
    ASSERT_FALSE(group.empty());
    std::vector<std::string> grouped = idsOf(get(group + "/physicalDevices"));
    std::sort(grouped.begin(), grouped.end());
    EXPECT_EQ(grouped, idsOf(drives));
    EXPECT_EQ(get(G7 + "/virtualdrives/2/physicalDevices?jbodid=1")["value"]["displayId"], "14");
}

// The README's older import: gen7/0's foreign "visitor" comes without a
// target id (255) and takes the lowest free one, 9; its group counts it,
// lists it and hides it.
TEST_F(Gen8LogicalDriveIds, TheOlderImportGivesTheImportedDriveAFreeIdThatItsGroupListsAndHides)
{
    const e2e::Response imported = call("POST", G7 + "/foreignConfiguration", R"({"action": "IMPORT"})");
    ASSERT_EQ(imported.status, 200) << imported.body;
    const int visitor = targetOf(GEN7_MODEL, "visitor");
    EXPECT_EQ(visitor, 9);
    std::vector<std::string> listed = idsOf(get(G7 + "/virtualdrives"));
    EXPECT_EQ(std::count(listed.begin(), listed.end(), "255"), 0) << listed.size();
    EXPECT_EQ(std::count(listed.begin(), listed.end(), std::to_string(visitor)), 1);

    const std::string group = groupOf(G7, visitor);
    ASSERT_FALSE(group.empty());
    EXPECT_EQ(get(group)["value"]["properties"]["virtualDriveCount"], 1);
    const Json drives = get(group + "/virtualdrives");
    ASSERT_EQ(drives["values"].size(), 1u) << drives.dump().substr(0, 400);
    EXPECT_EQ(drives["values"][0]["properties"]["name"], "visitor");
    const e2e::Response hidden = call("POST", group + "/operations/HIDE", R"({"action": "ENABLE"})");
    EXPECT_EQ(hidden.status, 200) << hidden.body;
    EXPECT_TRUE(named(GEN7_MODEL, "visitor")["hidden"].get<bool>());
}

// gen8/1's foreign "visitor", a RAID 0 of its one drive 11, reads its own
// size and drive count, before and after native drives come and go around
// its number, as it reads once imported.
TEST_F(Gen8LogicalDriveIds, AGen8ForeignDriveReadsItsOwnSizeAndDriveCount)
{
    const auto foreignFigures = [&] {
        const Json p = get(C1 + "/virtualdrives/5?foreign=1")["value"]["properties"];
        EXPECT_EQ(p["name"], "visitor");
        return std::make_pair(p["size"], p["physicalDeviceCount"]);
    };
    const auto first = foreignFigures();
    EXPECT_EQ(first.second, 1);
    EXPECT_EQ(first.first["storage"].value("512blocks", 0.0), 3907029168.0) << first.first.dump();
    walk();
    EXPECT_EQ(foreignFigures(), first);
    const e2e::Response imported = call("POST", C1 + "/foreignconfiguration", R"({"action": "IMPORT"})");
    ASSERT_EQ(imported.status, 200) << imported.body;
    sim("settle");
    const int visitor = targetOf(GEN8_MODEL, "visitor");
    ASSERT_GE(visitor, 0);
    const Json p = get(C1 + "/virtualdrives/" + std::to_string(visitor))["value"]["properties"];
    EXPECT_EQ(p["size"], first.first);
    EXPECT_EQ(p["physicalDeviceCount"], 1);
}

// gen7/0's drive 19 brings a foreign drive numbered 5 once the native
// drive 5 is gone, and a new native drive takes 5 again: the foreign
// configuration still lists the foreign drive and its group, its own link
// reads it (not "native5"), and "native5" stays as it is after the import.
TEST_F(Gen8LogicalDriveIds, AnOlderForeignDriveWhoseNumberANativeDriveHoldsIsReadThroughItsOwnLink)
{
    ASSERT_EQ(call("POST", G7 + "/virtualdrives/5/operations/DELETE", DELETE_BODY).status, 200);
    ASSERT_EQ(sim("pd 0 19 foreign"), "ok");
    sim("event 0 308");
    sim("settle");
    const e2e::Response created = call(
        "POST", G7 + "/virtualdrives",
        R"({"parameters": [{"driveGroup": {"raidLevel": "0", "physicalDevices": [")" + uri(G7, "/physicalDevices/13") +
            R"("], "spanDrives": [1]}, "virtualDrives": [{"name": "native5", "size": {"storage": {"value": 10, "unit": "GB"}}}]}]})");
    ASSERT_EQ(created.status, 201) << created.body;
    ASSERT_EQ(targetOf(GEN7_MODEL, "native5"), 5);
    sim("settle");
    const Json answer = get(G7 + "/foreignConfiguration");
    std::vector<std::string> names;
    for (const Json& v : answer["value"]["properties"]["virtualDrives"]) {
        names.push_back(v["properties"].value("name", ""));
        const std::string self = pathOf(v["self"]["uri"]);
        EXPECT_NE(self.find("?foreign=1"), std::string::npos) << self;
        EXPECT_EQ(get(self)["value"]["properties"]["name"], v["properties"]["name"]) << self;
        EXPECT_EQ(get(pathOf(v["uris"]["driveGroup"]))["value"]["properties"]["locality"], "FOREIGN");
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"foreign", "visitor"})) << answer.dump().substr(0, 600);
    EXPECT_EQ(get(G7 + "/virtualDrives/5")["value"]["properties"]["name"], "native5");
    const e2e::Response imported = call("POST", G7 + "/foreignConfiguration", R"({"action": "IMPORT"})");
    EXPECT_EQ(imported.status, 200) << imported.body;
    EXPECT_EQ(targetOf(GEN7_MODEL, "native5"), 5);
    EXPECT_GE(targetOf(GEN7_MODEL, "foreign"), 0);
}

// gen7/0's foreign "visitor" (no target id yet, 255) is listed and linked
// as the foreign configuration's own: its links carry the query and name
// its own foreign group.
TEST_F(Gen8LogicalDriveIds, TheOlderForeignDrivesLinksNameItsOwnForeignGroup)
{
    const Json answer = get(G7 + "/foreignConfiguration");
    const Json& listed = answer["value"]["properties"]["virtualDrives"];
    ASSERT_EQ(listed.size(), 1u) << answer.dump().substr(0, 600);
    const Json& v = listed[0];
    const std::string self = pathOf(v["self"]["uri"]);
    EXPECT_EQ(self, G7 + "/virtualDrives/255?foreign=1");
    EXPECT_EQ(v["properties"]["name"], "visitor");
    const std::string group = pathOf(v["uris"]["driveGroup"]);
    EXPECT_NE(group.find("?foreign=1"), std::string::npos) << group;
    EXPECT_EQ(get(group)["value"]["properties"]["locality"], "FOREIGN") << group;
    EXPECT_EQ(get(self)["value"]["properties"]["name"], "visitor");
}

// gen8/1's foreign "visitor" is numbered 5 by its configuration, and so is
// a new native drive by the controller's: the foreign drive's and group's
// links read the foreign element, never the native one of its number.
TEST_F(Gen8LogicalDriveIds, AForeignElementsLinksReadItNotTheNativeElementOfItsNumber)
{
    ASSERT_EQ(call("POST", C1 + "/virtualdrives", mirrorOf("pair", 5, 21, 10)).status, 201);
    ASSERT_EQ(targetOf(GEN8_MODEL, "pair"), 5);
    const Json answer = get(C1 + "/foreignconfiguration");
    const Json& foreign = answer["value"]["properties"];
    std::size_t drives = 0;
    for (const Json& list : foreign["virtualDrives"])
        for (const Json& v : list) {
            ++drives;
            SCOPED_TRACE(v["self"].dump());
            EXPECT_EQ(get(pathOf(v["self"]["uri"]))["value"]["properties"]["name"], "visitor");
            const Json operations = get(pathOf(v["uris"]["operations"]));
            EXPECT_EQ(operations["count"], 0) << operations.dump().substr(0, 400);
            EXPECT_EQ(idsOf(get(pathOf(v["uris"]["physicalDevices"]))), (std::vector<std::string>{"11"}));
            EXPECT_EQ(get(pathOf(v["uris"]["driveGroup"]))["value"]["properties"]["locality"], "FOREIGN");
        }
    EXPECT_EQ(drives, 1u) << foreign.dump().substr(0, 600);
    const Json groups = get(C1 + "/drivegroups?foreign=1");
    ASSERT_EQ(groups["values"].size(), 1u) << groups.dump().substr(0, 600);
    for (const Json& g : groups["values"]) {
        SCOPED_TRACE(g["self"].dump());
        EXPECT_EQ(get(pathOf(g["self"]["uri"]))["value"]["properties"]["locality"], "FOREIGN");
        EXPECT_EQ(get(pathOf(g["uris"]["operations"]))["count"], 0);
        EXPECT_EQ(idsOf(get(pathOf(g["uris"]["physicalDevices"]))), (std::vector<std::string>{"11"}));
        const Json grouped = get(pathOf(g["uris"]["virtualDrives"]));
        ASSERT_EQ(grouped["values"].size(), 1u);
        EXPECT_EQ(grouped["values"][0]["properties"]["name"], "visitor");
    }
    // None of the native drive's operations is the foreign drive's.
    const e2e::Response refused = call("POST", C1 + "/virtualdrives/5/operations/DELETE?foreign=1", DELETE_BODY);
    EXPECT_EQ(refused.status, 404) << refused.body;
    EXPECT_EQ(targetOf(GEN8_MODEL, "pair"), 5);
}

// A write through a foreign link ("?foreign=1") changes nothing, neither
// the foreign drive (written only once imported) nor the native drive 5
// that shares its number; "?foreign=0" is the native element.
TEST_F(Gen8LogicalDriveIds, AWriteThroughAForeignLinkChangesNoElement)
{
    ASSERT_EQ(call("POST", C1 + "/virtualdrives", mirrorOf("pair", 5, 21, 10)).status, 201);
    ASSERT_EQ(targetOf(GEN8_MODEL, "pair"), 5);
    const nlohmann::json before = model();
    const struct {
        const char* method;
        std::string path;
        const char* body;
    } writes[] = {
        {"PUT", C1 + "/virtualdrives/5?foreign=1", R"({"name": "renamedF"})"},
        {"POST", C1 + "/virtualdrives/5/operations/LOCATE?foreign=1", R"({"action": "START"})"},
        {"POST", C1 + "/virtualdrives/5/operations/DELETE?foreign=1", DELETE_BODY},
        {"POST", C1 + "/physicalDevices/11/operations/LOCATE?foreign=1", R"({"action": "START"})"},
    };
    for (const auto& w : writes) {
        const e2e::Response r = call(w.method, w.path, w.body);
        EXPECT_EQ(r.status, 404) << w.method << " " << w.path << ": " << r.body;
    }
    EXPECT_EQ(changedSince(before), std::vector<std::string>{});
    EXPECT_EQ(get(C1 + "/virtualdrives/5?foreign=1")["value"]["properties"]["name"], "visitor");
    EXPECT_EQ(get(C1 + "/virtualdrives/5?foreign=0")["value"]["properties"]["name"], "pair");
    // The native group's spares, not the foreign group's of its number.
    EXPECT_EQ(get(C1 + "/drivegroups/0/spares?foreign=0"), get(C1 + "/drivegroups/0/spares"));
}

// gen8/0's drive 0, exposed on host function 1 and given properties of its
// own, is deleted, and the drive made in its free space takes its target
// id: the new drive reads as a new drive does (one made beside it under an
// id never used), in its answer, its UNMAP and ERASE descriptors and its
// host functions, where none exposes it.
TEST_F(Gen8LogicalDriveIds, ADriveCreatedUnderAReusedIdReadsAsNew)
{
    const std::string C0 = "/1.0/servers/0/controllers/gen8/0";
    const std::string deviceMap = C0 + "/physicalfunctions/1/operations/DEVICE-MAP";
    const auto exposed = [&]() {
        return get(deviceMap)["value"]["parameters"]["assignedDevices"]["virtualDrives"].dump();
    };
    const auto create = [&](const std::string& name) {
        const Json spaces = get(C0 + "/drivegroups/0/freespaces");
        ASSERT_FALSE(spaces["values"].empty()) << spaces.dump().substr(0, 400);
        const std::string body = R"({"parameters": [{"uponFreeSpace": ")" +
                                 spaces["values"][0]["self"]["uri"].get<std::string>() +
                                 R"(", "virtualDrives": [{"name": ")" + name +
                                 R"(", "size": {"storage": {"value": 10, "unit": "GiB"}}}]}]})";
        const e2e::Response created = call("POST", C0 + "/virtualdrives", body);
        ASSERT_EQ(created.status, 201) << created.body;
    };
    ASSERT_NE(exposed().find("/virtualDrives/0\""), std::string::npos) << exposed();
    const std::string drive = drivePath(C0, 0);
    const e2e::Response kept =
        call("PUT", drive, R"({"name": "kept", "setting": {"readPolicy": "NO-READ-AHEAD", "writePolicy": "WRITE-THRU"}})");
    ASSERT_EQ(kept.status, 200) << kept.body;
    ASSERT_EQ(get(drive)["value"]["properties"]["name"], "kept");
    ASSERT_EQ(call("POST", drive + "/operations/DELETE", DELETE_BODY).status, 200);
    create("fresh");
    ASSERT_EQ(targetOf("5", "fresh"), 0);
    create("other");
    const int other = targetOf("5", "other");
    ASSERT_EQ(other, 2);

    const Json fresh = get(drive)["value"], beside = get(drivePath(C0, other))["value"];
    EXPECT_EQ(fresh["properties"]["name"], "fresh");
    EXPECT_EQ(fresh["properties"]["setting"], beside["properties"]["setting"]);
    EXPECT_EQ(fresh["modifiableProperties"], beside["modifiableProperties"]);
    for (const char* operation : {"UNMAP", "ERASE"}) {
        SCOPED_TRACE(operation);
        const Json a = get(drive + "/operations/" + operation)["value"];
        const Json b = get(drivePath(C0, other) + "/operations/" + operation)["value"];
        EXPECT_EQ(a["properties"], b["properties"]);
        EXPECT_EQ(a.value("parameters", Json()), b.value("parameters", Json()));
    }
    EXPECT_EQ(exposed().find("/virtualDrives/0\""), std::string::npos) << exposed();
}

// A drive of gen8/1 locked by a key the controller lacks arrives with a
// foreign configuration: the foreign list calls it locked, and the import
// takes nothing and says which drive holds it back, before anything is
// sent.
TEST_F(Gen8LogicalDriveIds, ALockedForeignDriveIsNotImportedAndTheImportSaysWhy)
{
    ASSERT_EQ(sim(std::string("pd ") + GEN8_MODEL + " 10 foreign"), "ok");
    sim("settle");
    const Json foreign = get(C1 + "/foreignconfiguration");
    EXPECT_NE(foreign["value"]["properties"]["nonImportable"]["locked"].dump().find("/physicalDevices/10\""),
              std::string::npos)
        << foreign.dump().substr(0, 800);
    const std::size_t before = modelDrives(GEN8_MODEL).size();
    const e2e::Response refused = call("POST", C1 + "/foreignConfiguration", R"({"action": "IMPORT"})");
    EXPECT_EQ(refused.status, 400) << refused.body;
    EXPECT_EQ(e2e::firstStatus(e2e::bodyOf(refused)).description,
              "Schema validation error Additional Info: Physical drive 10 cannot take data: it is locked.");
    EXPECT_EQ(modelDrives(GEN8_MODEL).size(), before);
    const Json model = Json::parse(sim("dump"))["controllers"][std::stoi(GEN8_MODEL)];
    EXPECT_EQ(model["foreignConfigurations"], 2);
}

}  // namespace
