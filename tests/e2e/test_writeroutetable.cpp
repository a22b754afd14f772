// The kit's table of write routes, walked end to end on the default
// topology (its clock held) through lighttpd: every route the table says
// lets a drive take data is asked to put data on a drive readied for
// removal, one a running operation writes, a locked one and one that holds
// a foreign configuration, and refuses each by the drive rule, naming the
// drive and why, with the simulator's model of that controller unchanged;
// a route that picks its drives itself leaves the unfit one out. Every
// route of a drive's operations that the table says changes the drive is
// asked to change one a running operation writes, and refuses it by the
// same rule. A route the table names as taking data, or as changing a
// drive, with no probe here fails the walks.

#include "Accounts.h"
#include "Answers.h"
#include "Operations.h"
#include "Rig.h"
#include "WriteRouteRows.h"

#include <cctype>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "libwebplugins/kit/WriteRoutes.h"

namespace {

using nlohmann::json;
using plugins::writeroutes::Elements;
using plugins::writeroutes::Takes;
using plugins::writeroutes::WRITE_ROUTES;
using plugins::writeroutes::WriteRoute;
using e2e::serves;
using e2e::verbOf;

const std::string S = "/1.0/servers/0/controllers/";

// What a change at a place of the simulator's model is: the kind of
// element the place belongs to, and for a drive whether its data was
// overwritten (an erase, a clear or a sanitize runs or was asked, its
// namespaces are reformatted, its security reverted: `now` is the value
// the place holds after the write).
struct Change {
    Elements kind;
    bool data;
};
Change changeAt(const std::string& at, const json& now)
{
    std::vector<std::string> parts;
    std::string part;
    for (char c : at.substr(0, at.find(' ')) + "/") {
        if (c != '/') part += c;
        else if (!part.empty()) parts.push_back(part), part.clear();
    }
    const auto segment = [&](std::size_t i) { return i < parts.size() ? parts[i] : std::string(); };
    const std::string key = segment(1), field = segment(3);
    if (key == "drives") {
        const std::string op = field == "operations" ? segment(4) : std::string();
        const bool data = field == "eraseRequest" || field == "reprovisions" || field == "reconfiguration" ||
                          op == "clear" || op == "erase" || op == "sanitize" ||
                          (field == "security" && now == "capable");
        return {Elements::PHYSICAL_DRIVE, data};
    }
    if (key == "gen8" && segment(2) == "functions") return {Elements::FUNCTION, false};
    if (key == "arrays") return {Elements::DRIVE_GROUP, false};
    if (key == "virtualDrives") return {Elements::VIRTUAL_DRIVE, false};
    if (key == "spares") return {Elements::SPARE, false};
    if (key == "enclosures") return {Elements::ENCLOSURE, false};
    if (key == "foreignConfigurations") return {Elements::FOREIGN_CONFIGURATION, false};
    if (key == "energyPack" || key == "energyPackState") return {Elements::ENERGY_PACK, false};
    return {Elements::CONTROLLER, false};
}

// Whether a route's row claims a change. A drive that takes data changes
// with it, and so do the members and spares of what a route removes; a
// drive's data is claimed only by a route that overwrites drives.
bool claims(const WriteRoute& row, const Change& change)
{
    using plugins::writeroutes::has;
    const Elements all = row.removes | row.overwrites | row.changes;
    if (change.kind == Elements::PHYSICAL_DRIVE) {
        if (change.data) return has(row.overwrites, Elements::PHYSICAL_DRIVE | Elements::HOST_DRIVE);
        return has(all, Elements::PHYSICAL_DRIVE | Elements::HOST_DRIVE) || row.takes != Takes::NOTHING ||
               has(row.removes, Elements::DRIVE_GROUP | Elements::SPARE);
    }
    if (change.kind == Elements::SPARE) return has(all, Elements::SPARE) || has(row.takes, Takes::SPARE);
    if (change.kind == Elements::FOREIGN_CONFIGURATION)
        return has(all, Elements::FOREIGN_CONFIGURATION) || has(row.takes, Takes::IMPORT);
    return has(all, change.kind);
}

// The row of a request by its verb and path.
const WriteRoute* rowOf(const std::string& method, const std::string& path)
{
    for (const WriteRoute& row : WRITE_ROUTES)
        if (row.verb == verbOf(method) && serves(row.path, path)) return &row;
    return nullptr;
}

// Every place of the model that a write changed and its row does not
// claim fails the test.
void expectClaimed(const std::string& method, const std::string& path, const json& before, const json& after)
{
    const WriteRoute* row = rowOf(method, path);
    ASSERT_NE(row, nullptr) << method << " " << path << " stands in no row";
    for (const std::string& at : e2e::differences(before, after, 1000)) {
        const json::json_pointer place(at.substr(0, at.find(' ')));
        const json now = after.contains(place) ? after[place] : json();
        EXPECT_TRUE(claims(*row, changeAt(at, now)))
            << method << " " << path << " changed " << at << ", which its row " << row->path << " does not claim";
    }
}

// What keeps a probe's drive from taking data, made by the walk that
// names it.
enum class Unfit { READIED, BUSY, LOCKED, FOREIGN };

// One step of a probe's preparation: a request that must answer 200, a
// line to the simulator, or a wait until a read's answer holds a value at
// a JSON pointer.
struct Step {
    enum Kind { SEND, SIM, AWAIT } kind;
    std::string method, path, body;
    json expected = nullptr;
};
Step send(const std::string& method, const std::string& path, const std::string& body)
{
    return {Step::SEND, method, path, body};
}
Step simLine(const std::string& line) { return {Step::SIM, "", line, ""}; }
Step await(const std::string& path, const std::string& pointer, const json& value)
{
    return {Step::AWAIT, "GET", path, pointer, value};
}

// A request that would put data on `drive` of the controller at `model`
// in the simulator's dump, once the preparation has made the route's
// place and the walk has made the drive unfit.
struct Probe {
    const char* name;
    int model;
    int drive;
    std::vector<Step> prepare;
    std::string method, path, body;
    // For a route that picks the drives itself, one it takes: it answers
    // 200 having taken that one, and leaves the unfit one as it was.
    int takenBeside = -1;
    // How the drive is made unfit where the walk's own way does not reach
    // it (a member is readied only as its records read).
    std::map<Unfit, std::vector<Step>> madeBy = {};
    // Where the descriptor at the request's path offers the drive while it
    // fits: a flag, false once it does not, or a list of drives, without
    // it then.
    std::string offeredAt = "";
};

class WriteRouteTable : public e2e::LoggedInTest<WriteRouteTable> {
public:
    static constexpr const char* NAME = "writeroutetable";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        json topology = json::parse(e2e::readFile(ZALTRA_SOURCE_DIR "/ctlsim/topology.json"));
        topology["clock"] = "manual";
        e2e::writeFile(folder + "/topology.json", topology.dump());
        options.env["ZALTRA_SIM_TOPOLOGY"] = folder + "/topology.json";
    }

protected:
    static e2e::Response call(const std::string& method, const std::string& path, const std::string& body = "")
    {
        return rig->request(method, rig->uriPrefix() + path, body, {*admin, "Content-Type: application/json"});
    }
    static std::string drive(const char* controller, int id)
    {
        return rig->uriPrefix() + S + controller + "/physicalDevices/" + std::to_string(id);
    }

    // The model as the topology has it, and the command layer told so.
    static void startOver()
    {
        ASSERT_EQ(sim("reset"), "ok");
        for (const char* event : {"event 0 308", "event 5 14", "event 6 14"}) sim(event);
        ASSERT_EQ(sim("settle"), "ok");
        for (const char* c : {"gen7/0", "gen8/0", "gen8/1"})
            ASSERT_EQ(call("POST", S + c + "/operations/refresh", "{}").status, 200) << c;
    }

    static void run(const Step& step, long answered = 200)
    {
        if (step.kind == Step::SIM) {
            ASSERT_EQ(sim(step.path).rfind("ok", 0), 0u) << step.path;
            ASSERT_EQ(sim("settle"), "ok");
            return;
        }
        if (step.kind == Step::AWAIT) {
            std::string last;
            const bool seen = e2e::eventually([&] {
                last = call("GET", step.path).body;
                const json answer = json::parse(last, nullptr, false);
                const json::json_pointer at(step.body);
                return !answer.is_discarded() && answer.contains(at) && answer[at] == step.expected;
            });
            ASSERT_TRUE(seen) << step.path << " never showed " << step.expected << " at " << step.body << ": "
                              << last.substr(0, 400);
            return;
        }
        const json before = model();
        const e2e::Response r = call(step.method, step.path, step.body);
        ASSERT_EQ(r.status, answered) << step.method << " " << step.path << " " << step.body << ": " << r.body;
        ASSERT_EQ(sim("settle"), "ok");
        expectClaimed(step.method, step.path, before, model());
    }

    // The controller a place in the dump stands for, below /controllers/.
    static std::string controllerAt(int model) { return model == 0 ? "gen7/0" : model == 5 ? "gen8/0" : "gen8/1"; }

    // The steps that make the probe's drive unfit the walk's way. An older
    // drive is made busy, locked or foreign as its records read; a Gen8
    // drive is made busy by a clear that runs on the held clock.
    static std::vector<Step> made(Unfit kind, const Probe& p)
    {
        const auto own = p.madeBy.find(kind);
        if (own != p.madeBy.end()) return own->second;
        const std::string drive = S + controllerAt(p.model) + "/physicalDevices/" + std::to_string(p.drive);
        const std::string patch = "patch " + std::to_string(p.model) + " pd " + std::to_string(p.drive) + " ";
        const bool older = p.model == 0;
        const Step told = simLine(older ? "event 0 308" : "event " + std::to_string(p.model) + " 14");
        switch (kind) {
        case Unfit::READIED:
            return {send("POST", drive + "/operations/REMOVAL", R"({"action": "PREPARE"})")};
        case Unfit::BUSY:
            if (older) return {simLine(patch + "_QX_PD_INFO progInfo.active=4"), told};
            return {send("POST", drive + "/operations/CLEAR", R"({"action": "START"})")};
        case Unfit::LOCKED:
            return {simLine(patch + (older ? "_QX_PD_INFO security.locked=1" : "QX8_PD_AU_INFO_ARRAY locked=1")), told};
        case Unfit::FOREIGN:
            return {simLine(patch + (older ? "_QX_PD_INFO foreign=1" : "QX8_PD_DYNAMIC_INFO foreign=1")), told};
        }
        return {};
    }

    static std::string reason(Unfit kind)
    {
        switch (kind) {
        case Unfit::READIED: return "it is readied for removal";
        case Unfit::BUSY: return "a running operation writes it";
        case Unfit::LOCKED: return "it is locked";
        case Unfit::FOREIGN: return "it holds a foreign configuration, which only its import or its clear changes";
        }
        return "";
    }

    // `named`: a refusal of a foreign drive names it; else it may be the
    // refusal of what its descriptor does not offer.
    static void probe(const Probe& p, Unfit kind, bool named = true)
    {
        SCOPED_TRACE(p.name);
        startOver();
        std::vector<Step> steps = p.prepare;
        for (const Step& step : made(kind, p)) steps.push_back(step);
        for (const Step& step : steps) {
            run(step);
            if (::testing::Test::HasFatalFailure()) return;
        }
        if (!p.offeredAt.empty()) {
            const e2e::Response got = call("GET", p.path);
            const json answer = json::parse(got.body, nullptr, false);
            const json::json_pointer at(p.offeredAt);
            ASSERT_TRUE(!answer.is_discarded() && answer.contains(at)) << got.body.substr(0, 400);
            const json& offer = answer[at];
            if (offer.is_boolean()) EXPECT_EQ(offer, false) << "offered at " << p.offeredAt;
            for (const json& uri : offer.is_array() ? offer : json::array())
                EXPECT_NE(uri, drive(controllerAt(p.model).c_str(), p.drive)) << "offered at " << p.offeredAt;
        }
        const json whole = model(), before = whole[p.model];
        const e2e::Response r = call(p.method, p.path, p.body);
        if (p.takenBeside >= 0) {
            EXPECT_EQ(r.status, 200) << r.body;
            EXPECT_EQ(sim("settle"), "ok");
            const json all = model(), after = all[p.model];
            expectClaimed(p.method, p.path, whole, all);
            const auto driveIn = [](const json& c, int id) {
                for (const json& d : c["drives"])
                    if (d["deviceId"] == id) return d;
                return json();
            };
            EXPECT_EQ(driveIn(after, p.drive), driveIn(before, p.drive));
            EXPECT_NE(driveIn(after, p.takenBeside)["state"], driveIn(before, p.takenBeside)["state"]);
            return;
        }
        const std::string drive = "Physical drive " + std::to_string(p.drive) + " ";
        if (kind == Unfit::FOREIGN) {
            // Such a drive is changed only by its import or its clear: a
            // route may refuse it as it refuses any action its state
            // does not let run, saying why.
            EXPECT_GE(r.status, 400) << r.body;
            if (named) {
                EXPECT_NE(r.body.find(drive), std::string::npos) << r.body;
                EXPECT_NE(r.body.find(reason(kind).substr(3)), std::string::npos) << r.body;
            }
        } else {
            EXPECT_EQ(r.status, 400) << r.body;
            EXPECT_EQ(e2e::firstCode(r), 69633) << r.body;
            EXPECT_NE(e2e::firstDescription(r).find(drive + "cannot take data: " + reason(kind)), std::string::npos)
                << r.body;
        }
        for (const std::string& at : changedIn(p.model, before)) ADD_FAILURE() << "changed: " << at;
    }

    static std::vector<Probe> takingProbes();

    // Every row that takes data has a probe here, but the routes `exempt`
    // names with its reason, and every probe stands in such a row; each is
    // asked with its drive made unfit the walk's way.
    static void walkTakes(Unfit kind, const std::map<std::string, std::string>& exempt)
    {
        const std::vector<Probe> probes = takingProbes();
        for (const WriteRoute& row : WRITE_ROUTES) {
            if (row.takes == Takes::NOTHING || exempt.count(row.path) != 0) continue;
            bool probed = false;
            for (const Probe& p : probes) probed = probed || (verbOf(p.method) == row.verb && serves(row.path, p.path));
            EXPECT_TRUE(probed) << row.path << " lets a drive take data, and no probe here asks it to";
        }
        for (const Probe& p : probes) {
            const WriteRoute* row = nullptr;
            for (const WriteRoute& r : WRITE_ROUTES)
                if (r.verb == verbOf(p.method) && serves(r.path, p.path)) row = &r;
            ASSERT_NE(row, nullptr) << p.name << ": " << p.path << " stands in no row";
            EXPECT_NE(row->takes, Takes::NOTHING) << p.name << ": the table says " << row->path << " takes no drive";
            if (exempt.count(row->path) == 0) probe(p, kind);
        }
        startOver();
    }

    static std::vector<Probe> driveProbes();

    // Every route that changes, overwrites or removes a drive is asked here
    // of a drive made unfit the walk's way, or by the taking walk, or is
    // named with its reason (UNFIT_DRIVE_TAKES); each probe here is asked.
    static void walkDriveRows(Unfit kind);
};

// The drives: gen7/0's free hard disk 13 (or its foreign drive 31),
// gen8/1's free solid-state drive 21 beside the free 5, gen8/1's hard disk
// 13 once virtual drive 2 is deleted and its mirror's drives are free, the
// members a rebuild would take (gen7/0's 9, gen8/1's 17) and gen8/0's
// free drive 5, which waits for a host function. What no request readies
// (a foreign drive, a member) is readied as its records read.
std::vector<Probe> WriteRouteTable::takingProbes()
{
    const std::string G7 = S + "gen7/0", G80 = S + "gen8/0", G81 = S + "gen8/1";
    const Step freeMirror = send("POST", G81 + "/virtualdrives/2/operations/DELETE",
                                 R"({"action": "START", "parameters": {"isDestructive": true, "purgeCache": false}})");
    const auto uris = [&](const char* controller, std::vector<int> ids) {
        std::string out;
        for (int id : ids) out += (out.empty() ? "\"" : ", \"") + drive(controller, id) + "\"";
        return out;
    };
    const auto newGroup = [&](const char* controller, int id) {
        return R"({"parameters": [{"driveGroup": {"raidLevel": "0", "physicalDevices": [)" + uris(controller, {id}) +
               R"(], "spanDrives": [1]}, "virtualDrives": [{"name": "unfit", "size": {"storage": {"value": 10, "unit": "GB"}}}]}]})";
    };
    const auto readied = [](int model, int id, const char* record) {
        const std::string place = std::to_string(model);
        return std::map<Unfit, std::vector<Step>>{
            {Unfit::READIED,
             {simLine("patch " + place + " pd " + std::to_string(id) + " " + record),
              simLine(model == 0 ? "event 0 308" : "event " + place + " 14")}}};
    };
    const std::string copyTo13 = R"({"action": "START", "parameters": {"element": {"uri": ")" + drive("gen7/0", 13) + R"("}}})";
    const std::string globalSpare = R"({"action": "CREATE", "parameters": {"spareType": "GLOBAL-HOT-SPARE"}})";
    const std::string start = R"({"action": "START"})";
    const char* const FIRST_ACTION = "/value/properties/isAllowed/0";

    std::map<Unfit, std::vector<Step>> rebuilding8 = readied(6, 17, "QX8_PD_DYNAMIC_INFO transportReady=1");
    // A failed member is cleared by no request: its own rebuild writes it.
    rebuilding8[Unfit::BUSY] = {send("POST", G81 + "/physicalDevices/17/operations/REBUILD", start)};

    return {
        {"an older creation", 0, 13, {}, "POST", G7 + "/virtualdrives", newGroup("gen7/0", 13)},
        {"an older drive group", 0, 13, {}, "POST", G7 + "/drivegroups",
         R"({"parameters": [{"newDrivedriveGroup": {"raidLevel": "0", "physicalDevices": [)" + uris("gen7/0", {13}) +
             R"(], "spanDrives": [{}]}, "newVirtualDrives": [{"name": "unfit", "size": {"storage": {"value": 10, "unit": "GB"}}}], "newSpares": []}]})"},
        {"an older spare", 0, 13, {}, "POST", G7 + "/physicalDevices/13/operations/SPARE", globalSpare},
        {"the legacy spare", 0, 13, {}, "PUT", "/1.0/controller/gen7/0/physicaldevice/13", R"({"hotSpare": true})"},
        {"an older copyback", 0, 13, {}, "POST", G7 + "/physicalDevices/8/operations/COPYBACK", copyTo13},
        {"an older migration", 0, 13, {}, "POST", G7 + "/drivegroups/2/operations/MIGRATION",
         R"({"action": "START", "parameters": {"raidLevel": "5", "physicalDevices": [)" + uris("gen7/0", {20, 21, 13}) + "]}}"},
        {"an older missing member's place", 0, 13,
         {send("POST", G7 + "/physicalDevices/9/operations/STATE-CHANGE",
               R"({"action": "START", "parameters": {"state": "OFFLINE"}})"),
          await(G7 + "/physicalDevices/9/operations/MARK-MISSING", "/value/properties/isAllowed/0", true),
          send("POST", G7 + "/physicalDevices/9/operations/MARK-MISSING", R"({"action": "SET"})"),
          await(G7 + "/physicalDevices/23/operations/REPLACE-MISSING", "/value/properties/isAllowed/0", true)},
         "POST", G7 + "/physicalDevices/13/operations/REPLACE-MISSING",
         R"({"action": "SET", "parameters": {"element": {"uri": ")" + rig->uriPrefix() + G7 +
             R"(/drivegroups/0"}, "physicalDevicePositions": 1}})"},
        {"an older import", 0, 31, {}, "POST", G7 + "/foreignconfiguration", R"({"action": "IMPORT"})", -1,
         readied(0, 31, "_QX_PD_INFO disabledForRemoval=1")},
        {"an older JBOD state", 0, 13, {}, "POST", G7 + "/physicalDevices/13/operations/STATE-CHANGE",
         R"({"action": "START", "parameters": {"state": "JBOD"}})"},
        {"an older rebuild", 0, 9,
         {send("POST", G7 + "/physicalDevices/9/operations/STATE-CHANGE",
               R"({"action": "START", "parameters": {"state": "OFFLINE"}})"),
          await(G7 + "/physicalDevices/9/operations/REBUILD", "/value/properties/isAllowed/0", true)},
         "POST", G7 + "/physicalDevices/9/operations/REBUILD", start, -1, readied(0, 9, "_QX_PD_INFO disabledForRemoval=1"),
         FIRST_ACTION},

        {"a Gen8 execute-once behaviour", 6, 21, {}, "POST", G81 + "/operations/BEHAVIOR",
         R"({"action": "CHANGE", "subType": {"EXECUTEONCE": {"parameters": {"mode": "JBOD"}}}})", 5},
        {"a Gen8 creation", 6, 13, {freeMirror}, "POST", G81 + "/virtualdrives", newGroup("gen8/1", 13)},
        {"a Gen8 spare", 6, 13, {freeMirror}, "POST", G81 + "/physicalDevices/13/operations/SPARE", globalSpare},
        {"a Gen8 copyback", 6, 13, {freeMirror}, "POST", G81 + "/physicalDevices/17/operations/COPYBACK",
         R"({"action": "START", "parameters": {"element": {"uri": ")" + drive("gen8/1", 13) + R"("}}})"},
        {"a Gen8 expansion", 6, 13, {freeMirror}, "POST", G81 + "/virtualdrives/4/operations/EXPANSION",
         R"({"action": "START", "parameters": {"addPhysicalDevices": {"physicalDevices": [)" + uris("gen8/1", {13}) + "]}}}"},
        {"a Gen8 missing member's place", 6, 13,
         {freeMirror, simLine("pd 6 17 fail"),
          send("POST", G81 + "/physicalDevices/17/operations/MARK-MISSING", R"({"action": "SET"})")},
         "POST", G81 + "/physicalDevices/13/operations/REPLACE-MISSING",
         R"({"action": "SET", "parameters": {"element": {"uri": ")" + rig->uriPrefix() + G81 +
             R"(/driveGroups/2"}, "physicalDevicePositions": 0}})"},
        {"a Gen8 JBOD state", 6, 9, {}, "POST", G81 + "/physicalDevices/9/operations/STATE-CHANGE",
         R"({"action": "START", "parameters": {"state": "JBOD"}})"},
        {"a Gen8 import", 6, 11, {}, "POST", G81 + "/foreignconfiguration", R"({"action": "IMPORT"})"},
        {"a Gen8 rebuild", 6, 17,
         {simLine("pd 6 17 fail"),
          await(G81 + "/physicalDevices/17/operations/REBUILD", "/value/properties/isAllowed/0", true)},
         "POST", G81 + "/physicalDevices/17/operations/REBUILD", start, -1, rebuilding8, FIRST_ACTION},
        {"a Gen8 host function's map", 5, 5, {}, "POST", G80 + "/physicalfunctions/1/operations/DEVICE-MAP",
         R"({"action": "ASSIGN", "parameters": {"physicalDevices": [)" + uris("gen8/0", {5}) + "]}}", -1, {},
         "/value/parameters/unAssignedDevices/physicalDevices"},
        {"a Gen8 execute-once assignment", 5, 5, {}, "POST", G80 + "/operations/AUTO-ASSIGN",
         R"({"action": "CHANGE", "subType": {"EXECUTEONCE": {"parameters": {"policy": "Weighted Round Robin"}}}})"},
    };
}

TEST_F(WriteRouteTable, EveryRouteThatLetsADriveTakeDataRefusesOneReadiedForRemoval)
{
    walkTakes(Unfit::READIED, {});
}

const char* const OLDER_IMPORT = "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/foreignconfiguration";
const char* const GEN8_IMPORT = "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/foreignconfiguration";

TEST_F(WriteRouteTable, EveryRouteThatLetsADriveTakeDataRefusesOneARunningOperationWrites)
{
    const char* const WHY = "no operation starts on a drive that holds a foreign configuration, the only drive it takes";
    walkTakes(Unfit::BUSY, {{OLDER_IMPORT, WHY}, {GEN8_IMPORT, WHY}});
}

TEST_F(WriteRouteTable, EveryRouteThatLetsADriveTakeDataRefusesALockedOne)
{
    walkTakes(Unfit::LOCKED, {});
}

TEST_F(WriteRouteTable, EveryRouteThatLetsADriveTakeDataRefusesOneThatHoldsAForeignConfiguration)
{
    const char* const WHY = "a drive that holds a foreign configuration is the one it takes";
    walkTakes(Unfit::FOREIGN, {{OLDER_IMPORT, WHY}, {GEN8_IMPORT, WHY}});
}

// A request that would change, overwrite or remove a drive a running
// operation writes: gen7/0's drive 13 while a copyback from drive 8 writes
// it, gen7/0's group 0 while its member 9 is rebuilt, gen8/1's free drive 5
// while it is erased, its NVMe drive 6 and its secured drive 10 while they
// are erased. Its descriptor
// offers the action false, and the request is refused naming the drive.
struct BusyProbe {
    const char* name;
    int model;
    int drive;
    std::string path, body;
    // Why the route offers the action to no such drive, idle or not: it is
    // refused as what its descriptor does not offer, nothing sent.
    const char* unoffered = nullptr;
};

// The routes that change, overwrite or remove a drive (one the host sees
// among them) by the table, wherever their path stands.
std::vector<const WriteRoute*> driveRows()
{
    using plugins::writeroutes::has;
    std::vector<const WriteRoute*> rows;
    for (const WriteRoute& row : WRITE_ROUTES)
        if (has(row.removes | row.overwrites | row.changes, Elements::PHYSICAL_DRIVE | Elements::HOST_DRIVE))
            rows.push_back(&row);
    return rows;
}

bool endsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Why a walk of a drive made unfit does not ask a route of driveRows(), by
// the end of the route's path; the routes that take data are asked by the
// walks of takingProbes() instead.
struct Exempt {
    Unfit kind;
    const char* suffix;
    const char* reason;
};
const char* const LIGHT = "its light shows where the drive is and changes nothing the drive holds";
const char* const SLOT_RECOVERY =
    "a slot's recovery is offered only for a slot whose device its firmware reports failed, which lists no drive "
    "of the controller's to be unfit; where it is not offered the descriptor walk asks it";
const char* const INITIALISATION =
    "a drive's initialisation is offered only for an older drive exposed as its own virtual drive (a Gen8 drive "
    "offers none, and its POST sends nothing), which no drive of these walks is; the descriptor walk asks it "
    "where it is not offered";
const char* const NO_OLDER_SANITIZE = "gen7/0 sanitizes no drive: its controller offers no sanitize";
const char* const OLDER_SANITIZE = "gen7/{controller_id}/physicalDevices/{physical_device_id}/operations/SANITIZE";
// The rule keeps a drive readied for removal from data it would take; an
// erase, a clear or a sanitize overwrites what it holds and leaves it
// readied (a reformat and both reverts refuse it).
const char* const OVERWRITES_READIED =
    "the rule keeps a readied drive from data it would take: an overwrite of its own takes none, and it stays "
    "readied for removal";
const Exempt UNFIT_DRIVE_TAKES[] = {
    {Unfit::READIED, OLDER_SANITIZE, NO_OLDER_SANITIZE},
    {Unfit::READIED, "/physicalDevices/{physical_device_id}/operations/ERASE", OVERWRITES_READIED},
    {Unfit::READIED, "/physicalDevices/{physical_device_id}/operations/CLEAR", OVERWRITES_READIED},
    {Unfit::READIED, "/physicalDevices/{physical_device_id}/operations/SANITIZE", OVERWRITES_READIED},
    {Unfit::FOREIGN, OLDER_SANITIZE, NO_OLDER_SANITIZE},
    {Unfit::BUSY, "/LOCATE", LIGHT},
    {Unfit::BUSY, "/physicalDevices/{physical_device_id}/operations/INITIALIZATION", INITIALISATION},
    {Unfit::BUSY, "/slots/{slot_id}/operations/RECOVER", SLOT_RECOVERY},
    {Unfit::BUSY, "/operations/POWER-STATE",
     "it spins up only drives the power saving spun down, which no running operation writes"},
    {Unfit::READIED, "/LOCATE", LIGHT},
    {Unfit::READIED, "/slots/{slot_id}/operations/RECOVER", SLOT_RECOVERY},
    {Unfit::READIED, "/operations/POWER-STATE", "spinning a drive up puts no data on it"},
    {Unfit::READIED, "/STATE-CHANGE",
     "a state that puts data on the drive is asked by the taking walk; the others (bad, offline, unconfigured) "
     "take a drive readied for removal as they take any"},
    {Unfit::READIED, "/MARK-MISSING", "a drive readied for removal is marked missing as it is pulled"},
    {Unfit::READIED, "/REMOVAL", "its undo is the way a readied drive comes back"},
    {Unfit::READIED, "/SECURITY", "securing a drive's data changes no data and exposes nothing"},
    {Unfit::READIED, "/TRANSPORT-READY", "a group is readied as a whole; its members readied alone stay so"},
    {Unfit::READIED, "/physicalDevices/{physical_device_id}/operations/INITIALIZATION", INITIALISATION},
    {Unfit::LOCKED, "/LOCATE", LIGHT},
    {Unfit::LOCKED, "/slots/{slot_id}/operations/RECOVER", SLOT_RECOVERY},
    {Unfit::LOCKED, "/operations/POWER-STATE", "spinning a drive up reads none of its data"},
    {Unfit::LOCKED, "/STATE-CHANGE", "a state that puts data on the drive is asked by the taking walk"},
    {Unfit::LOCKED, "/MARK-MISSING", "marking a member missing reads none of its data"},
    {Unfit::LOCKED, "/REMOVAL", "readying a drive for removal reads none of its data"},
    {Unfit::LOCKED, "/SECURITY", "the key of a locked drive is the drive's security's own business"},
    {Unfit::LOCKED, "/TRANSPORT-READY", "readying a group for transport reads none of its members' data"},
    {Unfit::LOCKED, "/ERASE", "an erase is what makes a locked drive usable again, its data gone"},
    {Unfit::LOCKED, "/CLEAR", "a clear overwrites the locked data it cannot read"},
    {Unfit::LOCKED, "/SANITIZE", "a sanitize is what makes a locked drive usable again, its data gone"},
    {Unfit::LOCKED, "/REPROVISION", "the revert of a secured drive is what frees a locked one"},
    {Unfit::LOCKED, "/REPROVISION-BY-PSID", "the revert by the drive's printed PSID frees a drive whose key is lost"},
    {Unfit::LOCKED, "/physicalDevices/{physical_device_id}/operations/INITIALIZATION", INITIALISATION},
    {Unfit::FOREIGN, "/LOCATE", LIGHT},
    {Unfit::FOREIGN, "/slots/{slot_id}/operations/RECOVER", SLOT_RECOVERY},
    {Unfit::FOREIGN, "/operations/POWER-STATE", "spinning a drive up changes no configuration"},
    {Unfit::FOREIGN, "/MARK-MISSING", "a drive that holds a foreign configuration is a member of none of the controller's arrays"},
    {Unfit::FOREIGN, "/REMOVAL", "a foreign drive may be readied: pulling it changes no configuration of the controller's"},
    {Unfit::FOREIGN, "/SECURITY", "securing a drive changes none of the configuration it holds"},
    {Unfit::FOREIGN, "/TRANSPORT-READY", "a foreign drive is a member of none of the controller's groups"},
    {Unfit::FOREIGN, "/physicalDevices/{physical_device_id}/operations/INITIALIZATION", INITIALISATION},
};

const char* exemption(Unfit kind, const WriteRoute& row)
{
    for (const Exempt& e : UNFIT_DRIVE_TAKES)
        if (e.kind == kind && endsWith(row.path, e.suffix)) return e.reason;
    return nullptr;
}

// The requests that would overwrite or change a drive, other than by
// putting data on it: gen7/0's free drive 13, gen8/1's free drive 5, its
// NVMe drive 6 and its secured drive 10. A drive readied for removal or
// one that holds a foreign configuration is overwritten by none; a locked
// one is reformatted by none; a foreign one takes no state.
std::vector<Probe> WriteRouteTable::driveProbes()
{
    const std::string G7 = S + "gen7/0/physicalDevices/", G81 = S + "gen8/1/physicalDevices/";
    const std::string erase = R"({"action": "START", "parameters": {"eraseType": "SIMPLE", "isDestructive": true}})";
    const std::string clear = R"({"action": "START", "parameters": {"isDestructive": true}})";
    const std::string bad = R"({"action": "START", "parameters": {"state": "UNCONFIGURED-BAD"}})";
    return {
        {"an older erase", 0, 13, {}, "POST", G7 + "13/operations/ERASE", erase},
        {"an older clear", 0, 13, {}, "POST", G7 + "13/operations/CLEAR", clear},
        {"an older state", 0, 13, {}, "POST", G7 + "13/operations/STATE-CHANGE", bad},
        {"a Gen8 erase", 6, 5, {}, "POST", G81 + "5/operations/ERASE", erase},
        {"a Gen8 clear", 6, 5, {}, "POST", G81 + "5/operations/CLEAR", clear},
        {"a Gen8 sanitize", 6, 5, {}, "POST", G81 + "5/operations/SANITIZE",
         R"({"action": "START", "parameters": {"sanitizeType": "OVERWRITE", "isDestructive": true}})"},
        {"a Gen8 state", 6, 5, {}, "POST", G81 + "5/operations/STATE-CHANGE", bad},
        {"a Gen8 NVMe reconfigure", 6, 6, {}, "POST", G81 + "6/operations/NVME-RECONFIGURE",
         R"({"action": "START", "parameters": {"isDestructive": true, "reconfigOptions": [{"ns": 1, "configuration": "NVME_4K_NO_PI"}]}})"},
        {"a Gen8 reprovision", 6, 10, {}, "POST", G81 + "10/operations/REPROVISION", clear},
        {"a Gen8 reprovision by its PSID", 6, 10, {}, "POST", G81 + "10/operations/REPROVISION-BY-PSID",
         R"({"action": "START", "parameters": {"isDestructive": true, "verification": "PSIDSIMG82FR10"}})"},
    };
}

void WriteRouteTable::walkDriveRows(Unfit kind)
{
    const std::vector<Probe> probes = driveProbes();
    for (const WriteRoute* row : driveRows()) {
        if (row->takes != Takes::NOTHING || exemption(kind, *row) != nullptr) continue;
        bool probed = false;
        for (const Probe& p : probes) probed = probed || (verbOf(p.method) == row->verb && serves(row->path, p.path));
        EXPECT_TRUE(probed) << row->path << " changes a drive, and no probe here asks it of one that " << reason(kind);
    }
    for (const Probe& p : probes) {
        const WriteRoute* row = rowOf(p.method, p.path);
        ASSERT_NE(row, nullptr) << p.name << ": " << p.path << " stands in no row";
        // A foreign drive's firmware offers it no overwrite: the refusal
        // may be that of the offer.
        if (exemption(kind, *row) == nullptr && (row->takes == Takes::NOTHING || kind == Unfit::FOREIGN))
            probe(p, kind, kind != Unfit::FOREIGN);
    }
    startOver();
}

TEST_F(WriteRouteTable, EveryRouteThatChangesOrOverwritesADriveRefusesOneReadiedForRemoval)
{
    walkDriveRows(Unfit::READIED);
}

TEST_F(WriteRouteTable, EveryRouteThatChangesOrOverwritesADriveRefusesALockedOne)
{
    walkDriveRows(Unfit::LOCKED);
}

TEST_F(WriteRouteTable, EveryRouteThatChangesOrOverwritesADriveRefusesOneThatHoldsAForeignConfiguration)
{
    walkDriveRows(Unfit::FOREIGN);
}


TEST_F(WriteRouteTable, EveryRouteThatChangesADriveRefusesOneARunningOperationWrites)
{
    const std::string G7 = S + "gen7/0/physicalDevices/", G81 = S + "gen8/1/physicalDevices/";
    const auto copyTo = [&](const char* controller, int id) {
        return R"({"action": "START", "parameters": {"element": {"uri": ")" + drive(controller, id) +
               R"(", "type": "PHYSICAL-DEVICE"}}})";
    };
    const std::string destructive = R"({"action": "START", "parameters": {"isDestructive": true}})";
    const auto probesOn = [&](const std::string& drives, int model, int id, const char* controller, int other) {
        const std::string at = drives + std::to_string(id) + "/operations/";
        return std::vector<BusyProbe>{
            {"a copyback from it", model, id, at + "COPYBACK", copyTo(controller, other)},
            {"a rebuild", model, id, at + "REBUILD", R"({"action": "START"})"},
            {"a state", model, id, at + "STATE-CHANGE", R"({"action": "START", "parameters": {"state": "UNCONFIGURED-BAD"}})"},
            {"a mark as missing", model, id, at + "MARK-MISSING", R"({"action": "SET"})"},
            {"a removal", model, id, at + "REMOVAL", R"({"action": "PREPARE"})"},
            {"its security", model, id, at + "SECURITY", R"({"action": "ENABLE"})"},
            {"a clear", model, id, at + "CLEAR", destructive},
            {"an erase", model, id, at + "ERASE",
             R"({"action": "START", "parameters": {"eraseType": "SIMPLE", "isDestructive": true}})"},
            {"a sanitize", model, id, at + "SANITIZE",
             R"({"action": "START", "parameters": {"sanitizeType": "OVERWRITE", "isDestructive": true}})"},
        };
    };
    std::vector<BusyProbe> older = probesOn(G7, 0, 13, "gen7/0", 23);
    for (BusyProbe& p : older)
        if (endsWith(p.path, "/SANITIZE")) p.unoffered = "gen7/0 sanitizes no drive: its controller offers no sanitize";
    std::vector<BusyProbe> gen8 = probesOn(G81, 6, 5, "gen8/1", 21);
    // gen7/0's group 0 while its member 9 is rebuilt.
    std::vector<BusyProbe> rebuilt = {
        {"its group's transport readiness", 0, 9, S + "gen7/0/drivegroups/0/operations/TRANSPORT-READY",
         R"({"action": "SET", "parameters": {"dedicatedHotSpareTransportMode": "NONE"}})"},
    };
    // gen8/1's NVMe drive 6 and its secured drive 10, both erased.
    std::vector<BusyProbe> nvme = {
        {"an NVMe reconfigure", 6, 6, G81 + "6/operations/NVME-RECONFIGURE",
         R"({"action": "START", "parameters": {"isDestructive": true, "reconfigOptions": [{"ns": 1, "configuration": "NVME_4K_NO_PI"}]}})"},
        {"a reprovision", 6, 10, G81 + "10/operations/REPROVISION", destructive},
        {"a reprovision by its PSID", 6, 10, G81 + "10/operations/REPROVISION-BY-PSID",
         R"({"action": "START", "parameters": {"isDestructive": true, "verification": "PSIDSIMG82FR10"}})"},
    };

    for (const WriteRoute* row : driveRows()) {
        if (exemption(Unfit::BUSY, *row) != nullptr) continue;
        bool probed = row->takes != Takes::NOTHING;
        for (const std::vector<BusyProbe>* probes : {&older, &gen8, &nvme, &rebuilt})
            for (const BusyProbe& p : *probes) probed = probed || (row->verb == http::RestApi::POST && serves(row->path, p.path));
        EXPECT_TRUE(probed) << row->path << " changes a drive, and no probe here asks it to change a busy one";
    }

    const auto walk = [&](const std::vector<BusyProbe>& probes, const std::vector<Step>& busy) {
        startOver();
        for (const Step& step : busy) {
            run(step);
            if (::testing::Test::HasFatalFailure()) return;
        }
        for (const BusyProbe& p : probes) {
            SCOPED_TRACE(p.name + (" " + p.path));
            // The descriptor offers the action false.
            const json offered = json::parse(call("GET", p.path).body, nullptr, false);
            const std::string action = json::parse(p.body)["action"];
            const json actions = offered.is_discarded() ? json() : offered["value"]["properties"]["action"];
            const json allowed = offered.is_discarded() ? json() : offered["value"]["properties"]["isAllowed"];
            bool listed = false;
            for (std::size_t i = 0; actions.is_array() && i < actions.size(); ++i)
                if (actions[i] == action) {
                    listed = true;
                    EXPECT_EQ(allowed.is_array() && i < allowed.size() ? allowed[i] : json(), false)
                        << offered.dump().substr(0, 600);
                }
            EXPECT_TRUE(listed) << action << " is not among the actions offered: " << offered.dump().substr(0, 600);
            const json before = model()[p.model];
            const e2e::Response r = call("POST", p.path, p.body);
            EXPECT_EQ(r.status, 400) << r.body;
            if (p.unoffered != nullptr) {
                EXPECT_EQ(e2e::firstCode(r), 69637) << p.unoffered << ": " << r.body;
            } else {
                EXPECT_EQ(e2e::firstCode(r), 69633) << r.body;
                EXPECT_NE(e2e::firstDescription(r).find("Physical drive " + std::to_string(p.drive) +
                                                        " cannot take data: a running operation writes it."),
                          std::string::npos)
                    << r.body;
            }
            for (const std::string& at : changedIn(p.model, before)) ADD_FAILURE() << "changed: " << at;
        }
    };
    walk(older, {send("POST", G7 + "8/operations/COPYBACK", copyTo("gen7/0", 13))});
    walk(rebuilt, {send("POST", G7 + "9/operations/STATE-CHANGE", R"({"action": "START", "parameters": {"state": "OFFLINE"}})"),
                   await(G7 + "9/operations/REBUILD", "/value/properties/isAllowed/0", true),
                   send("POST", G7 + "9/operations/REBUILD", R"({"action": "START"})")});
    // The erase the firmware started reaches the server by its event.
    // Firmware that would start the erase family, the reprovisions and the
    // reformat on a busy drive leaves the rule to refuse them.
    const Step overwritable = simLine("patch 6 pd 5 QX8_PD_ALLOWED_OPS startSecureErase=1 startClear=1");
    walk(gen8, {simLine("pd 6 5 start=erase"), overwritable, simLine("event 6 14"),
                await(G81 + "5/operations/REMOVAL", "/value/properties/isAllowed/0", false)});
    walk(nvme, {simLine("pd 6 6 start=erase"), simLine("pd 6 10 start=erase"),
                simLine("patch 6 pd 6 QX8_PD_ALLOWED_OPS startNVMeReconfigure=1"),
                simLine("patch 6 pd 10 QX8_PD_ALLOWED_OPS reprovision=1 reprovisionByPsid=1"), simLine("event 6 14"),
                await(G81 + "6/operations/REMOVAL", "/value/properties/isAllowed/0", false),
                await(G81 + "10/operations/REMOVAL", "/value/properties/isAllowed/0", false)});
    startOver();
}

// Writes that do more than the element their path names, each done: every
// place of the model it changed is claimed by its row (the walks above
// check the same of every write their preparations make). gen7/0's
// virtual drive 3 is the last of group 2, which dedicated spare 22
// serves, deleted by its route and by the legacy one; gen8/1's mirror 2 is the last of its group; gen8/1's drive 10 is
// locked, and a creation with a cryptographic erase takes it, as its
// reprovision reverts it; its free NVMe drive 6 is reformatted.
TEST_F(WriteRouteTable, EveryWriteChangesOnlyWhatItsRowClaims)
{
    const std::string G7 = S + "gen7/0", G81 = S + "gen8/1";
    const std::string destructive = R"({"action": "START", "parameters": {"isDestructive": true, "purgeCache": false}})";
    const struct {
        const char* name;
        std::vector<Step> prepare;
        Step write;
        long answered;
    } WRITES[] = {
        {"an older virtual drive's deletion", {}, send("POST", G7 + "/virtualdrives/3/operations/DELETE", destructive), 200},
        {"the legacy deletion of an older virtual drive", {}, send("DELETE", "/1.0/controller/gen7/0/logicaldrive/3", ""),
         200},
        {"a Gen8 virtual drive's deletion", {}, send("POST", G81 + "/virtualdrives/2/operations/DELETE", destructive), 200},
        {"a Gen8 creation with a cryptographic erase", {},
         send("POST", G81 + "/virtualdrives",
              R"({"parameters": [{"driveGroup": {"raidLevel": "0", "CryptographicErase": "ENABLED", "physicalDevices": [")" +
                  drive("gen8/1", 10) +
                  R"("], "spanDrives": [1]}, "virtualDrives": [{"name": "erased", "size": {"storage": {"value": 10, "unit": "GB"}}}]}]})"),
         201},
        {"a Gen8 execute-once behaviour", {},
         send("POST", G81 + "/operations/BEHAVIOR",
              R"({"action": "CHANGE", "subType": {"EXECUTEONCE": {"parameters": {"mode": "Single Drive RAID 0"}}}})"),
         200},
        {"an older group readied for transport", {},
         send("POST", G7 + "/drivegroups/2/operations/TRANSPORT-READY",
              R"({"action": "SET", "parameters": {"dedicatedHotSpareTransportMode": "NONE"}})"),
         200},
        {"a Gen8 NVMe reconfigure", {},
         send("POST", G81 + "/physicalDevices/6/operations/NVME-RECONFIGURE",
              R"({"action": "START", "parameters": {"isDestructive": true, "reconfigOptions": [{"ns": 1, "configuration": "NVME_4K_NO_PI"}]}})"),
         200},
        {"a Gen8 host function's map", {},
         send("POST", S + "gen8/0/physicalfunctions/1/operations/DEVICE-MAP",
              R"({"action": "ASSIGN", "parameters": {"virtualDrives": [")" + rig->uriPrefix() + S +
                  R"(gen8/0/virtualDrives/1"], "physicalDevices": [")" + drive("gen8/0", 5) + R"("]}})"),
         200},
        {"an older migration", {},
         send("POST", G7 + "/drivegroups/2/operations/MIGRATION",
              R"({"action": "START", "parameters": {"raidLevel": "5", "physicalDevices": [")" + drive("gen7/0", 20) +
                  R"(", ")" + drive("gen7/0", 21) + R"(", ")" + drive("gen7/0", 23) + R"("]}})"),
         200},
        {"an older dedicated spare", {},
         send("POST", G7 + "/physicalDevices/23/operations/SPARE",
              R"({"action": "CREATE", "parameters": {"spareType": "DEDICATED-HOT-SPARE", "driveGroups": [")" +
                  rig->uriPrefix() + G7 + R"(/drivegroups/2"]}})"),
         200},
        {"a Gen8 reprovision", {},
         send("POST", G81 + "/physicalDevices/10/operations/REPROVISION",
              R"({"action": "START", "parameters": {"isDestructive": true}})"),
         200},
    };
    for (const auto& w : WRITES) {
        SCOPED_TRACE(w.name);
        startOver();
        for (const Step& step : w.prepare) {
            run(step);
            if (::testing::Test::HasFatalFailure()) return;
        }
        const json before = model();
        run(w.write, w.answered);
        if (::testing::Test::HasFatalFailure()) return;
        EXPECT_FALSE(changedSince(before).empty()) << "the write changed nothing";
    }
    startOver();
}

// Every route the table says lets a drive take data, removes an element
// (a session's own end aside) or overwrites one, asked by a read-only
// session: each is refused with the permission entry, and no controller
// changed. Its path names drive 13, group 0, virtual drive 1 and host
// function 1 of gen7/0 or gen8/1.
TEST_F(WriteRouteTable, EveryRouteThatTakesRemovesOrOverwritesRefusesAReadOnlySession)
{
    using plugins::writeroutes::Elements;
    startOver();
    const json before = model();
    std::size_t asked = 0;
    for (const WriteRoute& row : WRITE_ROUTES) {
        const bool destroys = (unsigned(row.removes) & ~unsigned(Elements::SESSION)) != 0 ||
                              row.overwrites != Elements::NONE || row.takes != Takes::NOTHING;
        if (!destroys) continue;
        const std::string pattern = row.path;
        const bool gen8 = pattern.find("/gen8/") != std::string::npos;
        std::string path;
        bool named = true;
        for (std::size_t at = 0; at < pattern.size();) {
            if (pattern[at] != '{') {
                path += pattern[at++];
                continue;
            }
            const std::size_t end = pattern.find('}', at);
            const std::string name = pattern.substr(at, end + 1 - at);
            at = end + 1;
            if (name == "{server_id}") path += "0";
            else if (name == "{controller_id}") path += gen8 ? "1" : "0";
            else if (name == "{physical_device_id}") path += "13";
            else if (name == "{drivegroup_id}") path += "0";
            else if (name == "{virtualdrive_id}" || name == "{logicaldrive_id}") path += "1";
            else if (name == "{physicalfunctions_id}") path += "1";
            else named = false;
        }
        EXPECT_TRUE(named) << pattern << ": a segment this walk has no element for";
        if (!named) continue;
        // The one route among them open at every level that names an
        // action in its body (the snapdumps') reads it before its own
        // access check: its clear is asked.
        const char* method = row.verb == http::RestApi::POST ? "POST" : row.verb == http::RestApi::PUT ? "PUT" : "DELETE";
        const e2e::Response r = rig->request(method, rig->uriPrefix() + path, R"({"action": "CLEAR"})",
                                             {*viewer, "Content-Type: application/json"});
        EXPECT_EQ(r.status, 403) << method << " " << path << ": " << r.body;
        EXPECT_EQ(e2e::firstCode(r), 5059) << method << " " << path << ": " << r.body;
        ++asked;
    }
    EXPECT_GT(asked, 40u);
    ASSERT_EQ(sim("settle"), "ok");
    for (const std::string& at : changedSince(before)) ADD_FAILURE() << "changed: " << at;
}

}  // namespace
