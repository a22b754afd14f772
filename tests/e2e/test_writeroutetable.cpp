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
#include "UploadedImages.h"
#include "WriteRouteRows.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../common/FirmwareImages.h"
#include "libwebplugins/kit/WriteRoutes.h"

namespace {

using nlohmann::json;
using plugins::writeroutes::Elements;
using plugins::writeroutes::Takes;
using plugins::writeroutes::WRITE_ROUTES;
using plugins::writeroutes::WriteRoute;
using e2e::serves;
using e2e::verbName;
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
    // A drive's mark that it holds a foreign configuration is that
    // configuration's.
    if (key == "drives" && field == "foreign") return {Elements::FOREIGN_CONFIGURATION, false};
    if (key == "drives") {
        const std::string op = field == "operations" ? segment(4) : std::string();
        const bool data = field == "eraseRequest" || field == "reprovisions" || field == "reconfiguration" ||
                          op == "clear" || op == "erase" || op == "sanitize" ||
                          (field == "security" && now == "capable");
        return {Elements::PHYSICAL_DRIVE, data};
    }
    if (key == "gen8" && segment(2) == "functions") return {Elements::FUNCTION, false};
    if (key == "gen8" && (segment(2) == "linkSpeedSet" || segment(2) == "laneSpeedSet")) return {Elements::PORT, false};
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

// The row of a request by its verb and path (its query aside).
const WriteRoute* rowOf(const std::string& method, const std::string& path)
{
    for (const WriteRoute& row : WRITE_ROUTES)
        if (row.verb == verbOf(method) && serves(row.path, path.substr(0, path.find('?')))) return &row;
    return nullptr;
}

// The places at which two models of the simulator differ that the row
// does not claim: the judgement of every write the walks send.
std::vector<std::string> unclaimed(const WriteRoute& row, const json& before, const json& after)
{
    std::vector<std::string> out;
    for (const std::string& at : e2e::differences(before, after, 1000)) {
        const json::json_pointer place(at.substr(0, at.find(' ')));
        const json now = after.contains(place) ? after[place] : json();
        if (!claims(row, changeAt(at, now))) out.push_back(at);
    }
    return out;
}

// Every place of the model that a write changed and its row does not
// claim fails the test.
void expectClaimed(const std::string& method, const std::string& path, const json& before, const json& after)
{
    const WriteRoute* row = rowOf(method, path);
    ASSERT_NE(row, nullptr) << method << " " << path << " stands in no row";
    for (const std::string& at : unclaimed(*row, before, after))
        ADD_FAILURE() << method << " " << path << " changed " << at << ", which its row " << row->path
                      << " does not claim";
}

// What keeps a probe's drive from taking data, made by the walk that
// names it.
enum class Unfit { READIED, BUSY, LOCKED, FOREIGN };

// One step of a probe's preparation: a request that must answer 200, a
// line to the simulator, a wait until a read's answer holds a value at a
// JSON pointer, or an uploaded file laid in the server's upload folder as
// its upload stores it (its id in `path`, its bytes in `body`).
struct Step {
    enum Kind { SEND, SIM, AWAIT, PLACE } kind;
    std::string method, path, body;
    json expected = nullptr;
    std::string contentType = "application/json";
};
Step send(const std::string& method, const std::string& path, const std::string& body)
{
    return {Step::SEND, method, path, body};
}
Step simLine(const std::string& line) { return {Step::SIM, "", line, ""}; }
Step placed(const std::string& id, const std::string& bytes) { return {Step::PLACE, "", id, bytes}; }
// A multipart form's request, its parts separated by the boundary "----b".
Step sendForm(const std::string& path, const std::string& form)
{
    return {Step::SEND, "POST", path, form, nullptr, "multipart/form-data; boundary=----b"};
}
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

// One write of the check: what its preparation makes (each step a write
// judged as well, or a line to the simulator), the write and the status it
// answers, and the session it is sent from: the full-access one, one made
// for it (the end of a session) or none (a login).
struct ClaimedWrite {
    enum Session { ADMIN, OWN, NONE };
    std::vector<Step> prepare;
    Step write;
    long answered = 200;
    Session session = ADMIN;
};
// Writes that share one start over, in order.
using WriteGroup = std::vector<ClaimedWrite>;

class WriteRouteTable : public e2e::LoggedInTest<WriteRouteTable> {
public:
    static constexpr const char* NAME = "writeroutetable";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        json topology = json::parse(e2e::readFile(ZALTRA_SOURCE_DIR "/ctlsim/topology.json"));
        topology["clock"] = "manual";
        // gen7/0's member 24 and its free drive 33 encrypt themselves, and
        // the virtual drives of group 3 carry protection information.
        for (json& d : topology["controllers"][0]["drives"])
            if (d["deviceId"] == 24 || d["deviceId"] == 33) d["security"] = "capable";
        for (json& v : topology["controllers"][0]["virtualDrives"])
            if (v["targetId"] == 4 || v["targetId"] == 8) v["piType"] = 1;
        // gen7/1 holds pinned cache.
        topology["controllers"][1]["pinnedCache"] = true;
        // gen8/1 has phys and lanes of its own, and its group 2's drives
        // encrypt themselves.
        for (json& d : topology["controllers"][6]["drives"])
            if (d["deviceId"] == 15 || d["deviceId"] == 16) d["security"] = "capable";
        topology["controllers"][6]["phys"] = 8;
        topology["controllers"][6]["lanes"] = 8;
        e2e::writeFile(folder + "/topology.json", topology.dump());
        options.env["ZALTRA_SIM_TOPOLOGY"] = folder + "/topology.json";
    }

protected:
    static e2e::Response call(const std::string& method, const std::string& path, const std::string& body = "",
                              const std::string& contentType = "application/json")
    {
        return rig->request(method, rig->uriPrefix() + path, body, {*admin, "Content-Type: " + contentType});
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
        if (step.kind == Step::PLACE) {
            e2e::placeUpload(rig->home(), step.path, step.body);
            return;
        }
        const json before = model();
        const e2e::Response r = call(step.method, step.path, step.body, step.contentType);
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

    // The claims check: each group of writes on the model made anew, each
    // write's settled change judged by its row.
    static void sendClaimed(const std::vector<WriteGroup>& groups);
    // Moves the held clock on until no operation of the model runs.
    static void settleRunning();
    static std::string element(const std::string& controller, const char* kind, int id);
    // A copyback's body to the drive.
    static std::string copyTo(const std::string& controller, int id);
    static std::vector<WriteGroup> serverWrites();
    static std::vector<WriteGroup> olderControllerWrites();
    static std::vector<WriteGroup> olderElementWrites();
    static std::vector<WriteGroup> gen8ControllerWrites();
    static std::vector<WriteGroup> gen8ElementWrites();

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
// the route's whole pattern, so that a route added later is asked or named
// on its own; the routes that take data are asked by the walks of
// takingProbes() instead.
struct Exempt {
    Unfit kind;
    std::vector<const char*> patterns;
    const char* reason;
};
#define EX_G7 "/1.0/servers/{server_id}/controllers/gen7/{controller_id}"
#define EX_G8 "/1.0/servers/{server_id}/controllers/gen8/{controller_id}"
#define EX_PD "/physicalDevices/{physical_device_id}/operations"
#define EX_VD "/virtualdrives/{virtualdrive_id}/operations"
#define EX_RECOVER "/enclosures/{enclosure_id}/slots/{slot_id}/operations/RECOVER"
// Of both generations: their drives' operation, or their slots' recovery.
#define EX_BOTH(below) EX_G7 below, EX_G8 below
#define EX_LIGHTS EX_BOTH(EX_PD "/LOCATE"), EX_BOTH(EX_VD "/LOCATE")
#define EX_GROUP_SECURITY EX_G7 "/drivegroups/{drivegroup_id}/operations/SECURITY"
#define EX_TRANSPORT EX_G7 "/drivegroups/{drivegroup_id}/operations/TRANSPORT-READY"
#define EX_POWER EX_G8 "/operations/POWER-STATE"
const char* const LIGHT = "its light shows where the drive is and changes nothing the drive holds";
const char* const SLOT_RECOVERY =
    "a slot's recovery is offered only for a slot whose device its firmware reports failed, which lists no drive "
    "of the controller's to be unfit; where it is not offered the descriptor walk asks it";
const char* const INITIALISATION =
    "a drive's initialisation is offered only for an older drive exposed as its own virtual drive (a Gen8 drive "
    "offers none, and its POST sends nothing), which no drive of these walks is; the descriptor walk asks it "
    "where it is not offered";
const char* const NO_OLDER_SANITIZE = "gen7/0 sanitizes no drive: its controller offers no sanitize";
// The rule keeps a drive readied for removal from data it would take; an
// erase, a clear or a sanitize overwrites what it holds and leaves it
// readied (a reformat and both reverts refuse it).
const char* const OVERWRITES_READIED =
    "the rule keeps a readied drive from data it would take: an overwrite of its own takes none, and it stays "
    "readied for removal";
const Exempt UNFIT_DRIVE_TAKES[] = {
    {Unfit::READIED, {EX_G7 EX_PD "/SANITIZE"}, NO_OLDER_SANITIZE},
    {Unfit::READIED, {EX_BOTH(EX_PD "/ERASE"), EX_BOTH(EX_PD "/CLEAR"), EX_G8 EX_PD "/SANITIZE"}, OVERWRITES_READIED},
    {Unfit::FOREIGN, {EX_G7 EX_PD "/SANITIZE"}, NO_OLDER_SANITIZE},
    {Unfit::BUSY, {EX_LIGHTS}, LIGHT},
    {Unfit::BUSY, {EX_BOTH(EX_PD "/INITIALIZATION")}, INITIALISATION},
    {Unfit::BUSY, {EX_BOTH(EX_RECOVER)}, SLOT_RECOVERY},
    {Unfit::BUSY, {EX_POWER}, "it spins up only drives the power saving spun down, which no running operation writes"},
    {Unfit::READIED, {EX_LIGHTS}, LIGHT},
    {Unfit::READIED, {EX_BOTH(EX_RECOVER)}, SLOT_RECOVERY},
    {Unfit::READIED, {EX_POWER}, "spinning a drive up puts no data on it"},
    {Unfit::READIED,
     {EX_BOTH(EX_PD "/STATE-CHANGE")},
     "a state that puts data on the drive is asked by the taking walk; the others (bad, offline, unconfigured) "
     "take a drive readied for removal as they take any"},
    {Unfit::READIED, {EX_BOTH(EX_PD "/MARK-MISSING")}, "a drive readied for removal is marked missing as it is pulled"},
    {Unfit::READIED, {EX_BOTH(EX_PD "/REMOVAL")}, "its undo is the way a readied drive comes back"},
    {Unfit::READIED, {EX_BOTH(EX_PD "/SECURITY")}, "securing a drive's data changes no data and exposes nothing"},
    {Unfit::READIED, {EX_GROUP_SECURITY}, "securing a group's members changes no data on them and exposes none"},
    {Unfit::READIED, {EX_TRANSPORT}, "a group is readied as a whole; its members readied alone stay so"},
    {Unfit::READIED, {EX_BOTH(EX_PD "/INITIALIZATION")}, INITIALISATION},
    {Unfit::LOCKED, {EX_LIGHTS}, LIGHT},
    {Unfit::LOCKED, {EX_BOTH(EX_RECOVER)}, SLOT_RECOVERY},
    {Unfit::LOCKED, {EX_POWER}, "spinning a drive up reads none of its data"},
    {Unfit::LOCKED,
     {EX_BOTH(EX_PD "/STATE-CHANGE")},
     "a state that puts data on the drive is asked by the taking walk"},
    {Unfit::LOCKED, {EX_BOTH(EX_PD "/MARK-MISSING")}, "marking a member missing reads none of its data"},
    {Unfit::LOCKED, {EX_BOTH(EX_PD "/REMOVAL")}, "readying a drive for removal reads none of its data"},
    {Unfit::LOCKED, {EX_BOTH(EX_PD "/SECURITY")}, "the key of a locked drive is the drive's security's own business"},
    {Unfit::LOCKED, {EX_GROUP_SECURITY}, "a locked member is secured already: securing its group leaves its key alone"},
    {Unfit::LOCKED, {EX_TRANSPORT}, "readying a group for transport reads none of its members' data"},
    {Unfit::LOCKED, {EX_BOTH(EX_PD "/ERASE")}, "an erase is what makes a locked drive usable again, its data gone"},
    {Unfit::LOCKED, {EX_BOTH(EX_PD "/CLEAR")}, "a clear overwrites the locked data it cannot read"},
    {Unfit::LOCKED,
     {EX_BOTH(EX_PD "/SANITIZE")},
     "a sanitize is what makes a locked drive usable again, its data gone"},
    {Unfit::LOCKED, {EX_G8 EX_PD "/REPROVISION"}, "the revert of a secured drive is what frees a locked one"},
    {Unfit::LOCKED,
     {EX_G8 EX_PD "/REPROVISION-BY-PSID"},
     "the revert by the drive's printed PSID frees a drive whose key is lost"},
    {Unfit::LOCKED, {EX_BOTH(EX_PD "/INITIALIZATION")}, INITIALISATION},
    {Unfit::FOREIGN, {EX_LIGHTS}, LIGHT},
    {Unfit::FOREIGN, {EX_BOTH(EX_RECOVER)}, SLOT_RECOVERY},
    {Unfit::FOREIGN, {EX_POWER}, "spinning a drive up changes no configuration"},
    {Unfit::FOREIGN,
     {EX_BOTH(EX_PD "/MARK-MISSING")},
     "a drive that holds a foreign configuration is a member of none of the controller's arrays"},
    {Unfit::FOREIGN,
     {EX_BOTH(EX_PD "/REMOVAL")},
     "a foreign drive may be readied: pulling it changes no configuration of the controller's"},
    {Unfit::FOREIGN, {EX_BOTH(EX_PD "/SECURITY")}, "securing a drive changes none of the configuration it holds"},
    {Unfit::FOREIGN,
     {EX_GROUP_SECURITY, EX_TRANSPORT},
     "a drive that holds a foreign configuration is a member of none of the controller's groups"},
    {Unfit::FOREIGN, {EX_BOTH(EX_PD "/INITIALIZATION")}, INITIALISATION},
};
#undef EX_G7
#undef EX_G8
#undef EX_PD
#undef EX_VD
#undef EX_RECOVER
#undef EX_BOTH
#undef EX_LIGHTS
#undef EX_GROUP_SECURITY
#undef EX_TRANSPORT
#undef EX_POWER

const char* exemption(Unfit kind, const WriteRoute& row)
{
    for (const Exempt& e : UNFIT_DRIVE_TAKES)
        for (const char* pattern : e.patterns)
            if (e.kind == kind && std::strcmp(row.path, pattern) == 0) return e.reason;
    return nullptr;
}

// Every exemption names a route of the table that changes a drive, once for
// its walk: a pattern mistyped or a route gone is no exemption at all.
TEST(WriteRouteWalks, EveryExemptionNamesOneRouteThatChangesADrive)
{
    const std::vector<const WriteRoute*> rows = driveRows();
    for (const Exempt& e : UNFIT_DRIVE_TAKES)
        for (const char* pattern : e.patterns) {
            std::size_t named = 0, same = 0;
            for (const WriteRoute* row : rows) named += std::strcmp(row->path, pattern) == 0;
            for (const Exempt& other : UNFIT_DRIVE_TAKES)
                for (const char* again : other.patterns)
                    same += other.kind == e.kind && std::strcmp(again, pattern) == 0;
            EXPECT_EQ(named, 1u) << pattern << " is no route that changes a drive";
            EXPECT_EQ(same, 1u) << pattern << " is exempted twice from one walk";
        }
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
    // gen7/0's group 0 while its member 9 is rebuilt, on a controller that
    // secures drives.
    std::vector<BusyProbe> rebuilt = {
        {"its group's transport readiness", 0, 9, S + "gen7/0/drivegroups/0/operations/TRANSPORT-READY",
         R"({"action": "SET", "parameters": {"dedicatedHotSpareTransportMode": "NONE"}})"},
        {"its group's security", 0, 9, S + "gen7/0/drivegroups/0/operations/SECURITY", R"({"action": "ENABLE"})"},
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
    walk(rebuilt,
         {simLine("patch 0 ctrl _QX_CTRL_INFO supportSecurity=1"), simLine("patch 0 ld 0 _QX_LD_INFO allowedOps0=64"),
          send("POST", G7 + "9/operations/STATE-CHANGE", R"({"action": "START", "parameters": {"state": "OFFLINE"}})"),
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

// The claims check. Every row of the table has its write here, sent once on
// the default topology, or the reason it cannot be sent; writes that do
// not interact share one start over. The model is compared once the
// write's own work is over: its events have landed and, where it left an
// operation running (a copy, an erase, a rebuild, a check), the held clock
// has moved on until that operation ended, so that what changes after the
// 200 (a copyback's array taking its new member) is judged too. Every
// place of the model it changed must be of a kind its row claims; its
// preparations are judged the same way.

// The writes of the claims check, by area. Their elements are those of the
// default topology: gen7/0's free drives 13, 19 and 23, its groups 0 to 2
// and their virtual drives; gen8/0's free drive 5 and virtual drive 0, which
// host function 1 maps; gen8/1's free drives 5 and 21, its mirror 2 and its
// NVMe and secured drives 6 and 10.
const char* const DESTRUCTIVE = R"({"action": "START", "parameters": {"isDestructive": true, "purgeCache": false}})";
const char* const START = R"({"action": "START"})";
const char* const DOWNLOAD = R"({"action": "DOWNLOAD"})";

std::string WriteRouteTable::element(const std::string& controller, const char* kind, int id)
{
    return rig->uriPrefix() + S + controller + "/" + kind + "/" + std::to_string(id);
}

std::string WriteRouteTable::copyTo(const std::string& controller, int id)
{
    return R"({"action": "START", "parameters": {"element": {"uri": ")" + element(controller, "physicalDevices", id) +
           R"("}}})";
}

std::vector<WriteGroup> WriteRouteTable::serverWrites()
{
    const std::string SERVER = "/1.0/servers/0";
    const std::string level =
        json::parse(call("GET", "/loglevel").body, nullptr, false).value("loglevel", json(0)).dump();
    const std::string read = R"({"uri": ")" + rig->uriPrefix() + S + R"(gen7/0/physicalDevices/13", "verb": "GET")";
    const std::string form =
        "------b\r\nContent-Disposition: form-data; name=\"file.name\"\r\n\r\nfw.rom\r\n------b\r\n"
        "Content-Disposition: form-data; name=\"file.path\"\r\n\r\n" +
        e2e::uploadPath(rig->home(), "0000000003") + "\r\n------b--\r\n";
    const std::string upload =
        "------b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"fw.rom\"\r\n"
        "Content-Type: application/octet-stream\r\n\r\nimage\r\n------b--\r\n";
    return {
        {
            {{}, send("POST", SERVER + "/login", e2e::loginBody("opsadmin", "Adm1n-pass")), 200, ClaimedWrite::NONE},
            {{}, send("DELETE", SERVER + "/login", ""), 200, ClaimedWrite::OWN},
            {{},
             send("POST", SERVER + "/batch",
                  R"({"requests": [)" + read + R"(, "header": {"contentType": "application/json"}}]})")},
            {{}, send("POST", SERVER + "/schedule", R"({"requests": [)" + read + "}]}"), 201},
            {{}, send("POST", "/loglevel", R"({"loglevel": )" + level + "}")},
            {{}, send("POST", "/forcecache", "{}")},
            {{}, send("POST", "/controller/0/selectivecache", "{}")},
            {{}, send("DELETE", SERVER + "/controller/gen7/0/arrayhelper", "")},
            // No peer discovery is bound to this server.
            {{}, send("POST", SERVER + "/operations/discovery", "{}"), 404},
            {{},
             send("PUT", SERVER + "/alertConfiguration",
                  R"({"global": [{"severity": "CRITICAL", "actions": ["systemlog"]}]})")},
            // No mail server listens: the answer names the mail that failed.
            {{},
             send(
                 "POST", SERVER + "/alertConfiguration/operations/test",
                 R"({"subType": "NONE", "action": "EMAIL", "parameters": {"actions": [{"name": "email", "type": "EMAIL", "isActive": true, "useLegacy": true, "useSSL": false, "sender": "zaltra@example.test", "host": "127.0.0.1", "protocol": "SMTP", "port": 9, "to": ["ops@example.test"], "authentication": {"type": "NONE"}}]}})")},
        },
        {
            {{}, send("POST", SERVER + "/operations/REPORT", DOWNLOAD)},
            {{}, send("POST", SERVER + "/server/operations/REPORT", DOWNLOAD)},
        },
        {
            {{}, sendForm(SERVER + "/operations/upload-file", upload)},
            {{placed("0000000003", "image")}, sendForm("/1.0/controllers/gen7/firmwares", form)},
        },
    };
}

std::vector<WriteGroup> WriteRouteTable::olderControllerWrites()
{
    const std::string G7 = S + "gen7/0", G71 = S + "gen7/1";
    const std::string refresh = G7 + "/operations/refresh";
    const std::string certificate = "-----BEGIN CERTIFICATE-----\nU2ltdWxhdGVk\n-----END CERTIFICATE-----\n";
    const std::string SLOT = G7 + "/slotgroups/1/slots/2/operations/";
    testimages::Component app, package;
    app.name = "APP";
    app.version = "52.10.0-0010";
    package.name = "PACKAGE";
    package.version = "51.30.0-0001";
    const std::string qxImage = testimages::componentChain({app, package});
    std::string irImage(128, '\0');
    irImage[0] = 0x42;
    irImage[3] = char(0xEB);
    irImage.replace(16, 4, "CBB ");
    const auto flash = [](const char* id) { return R"({"parameters": {"id": ")" + std::string(id) + R"("}})"; };
    return {
        {
            {{}, send("PUT", G7, R"({"operationRate": {"rebuildPercentage": 61}})")},
            {{},
             send("POST", G7 + "/operations/PERSONALITY", R"({"action": "CHANGE", "parameters": {"mode": "JBOD"}})")},
            {{}, send("POST", G7 + "/operations/PROFILE", R"({"action": "CHANGE", "parameters": {"id": 2}})")},
            {{}, send("POST", G7 + "/operations/PATROL-READ", START)},
            {{},
             send(
                 "POST", G7 + "/operations/CONSISTENCY-CHECK",
                 R"({"action": "SCHEDULE", "parameters": {"mode": "AUTO", "maxConcurrency": 2, "interval": "DAILY"}})")},
            {{}, send("POST", G7 + "/operations/TIDEWELL", R"({"action": "ASSIGN", "virtualDrives": []})")},
            {{},
             send("POST", G7 + "/operations/DFC-POWER-CONTROL",
                  R"({"action": "POWER-OFF", "enclosureId": 252, "slotIndex": 3})")},
            {{}, send("POST", refresh, "{}")},
            {{}, send("POST", G7 + "/alarm/operations/STATE-CHANGE", R"({"action": "SILENCE"})")},
            {{},
             send("POST", G7 + "/phys/0/operations/LINK-SPEED",
                  R"({"action": "SET", "parameters": {"maxLinkSpeed": "6.0Gb"}})")},
            {{},
             send("POST", G7 + "/lanes/0/operations/LANE-SPEED",
                  R"({"action": "SET", "parameters": {"maxLaneSpeed": "8GT"}})")},
            {{}, send("POST", G7 + "/health", R"({"type": "CONTROLLER", "details": true, "uri": "u"})")},
            {{},
             send("POST", SLOT + "MANAGE",
                  R"({"action": "EXPORT-CSR", "parameters": {"subject": "C=US,CN=slot-two"}})")},
            {{},
             sendForm(SLOT + "IMPORT",
                      "------b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"slot.pem\"\r\n"
                      "Content-Type: application/octet-stream\r\n\r\n" +
                          certificate + "\r\n------b--\r\n")},
            {{}, send("POST", SLOT + "IMPORT-CERT", R"({"action": "IMPORT", "parameters": {"Issealed": false}})")},
            {{}, send("DELETE", G7 + "/ttylog", "")},
            {{}, send("DELETE", G7 + "/eventhistory", "")},
            {{}, send("POST", G7 + "/operations/REPORT", DOWNLOAD)},
            {{}, send("POST", G7 + "/snapdump/operations/REPORT", R"({"action": "CREATE"})")},
            {{}, send("POST", G7 + "/ttylog/operations/REPORT", DOWNLOAD)},
            {{}, send("POST", G7 + "/dequeuelog/operations/REPORT", DOWNLOAD)},
            {{}, send("POST", G7 + "/pllog/operations/REPORT", DOWNLOAD)},
            {{}, send("POST", G7 + "/event/operations/REPORT", DOWNLOAD)},
            {{}, send("POST", G7 + "/energypack/operations/REPORT", DOWNLOAD)},
            {{}, send("POST", G7 + "/enclosures/252/operations/REPORT", DOWNLOAD)},
        },
        {{{}, send("POST", G7 + "/energypack/Operations", START)}},
        {{{}, send("POST", G7 + "/energypack/operations/LEARN", START)}},
        // gen7/1 holds no system drive, and pinned cache.
        {{{}, send("POST", G71 + "/operations/CONFIGURATION", R"({"action": "CLEAR"})")}},
        {{{}, send("DELETE", G71 + "/configuration", "")}},
        {{{}, send("POST", G71 + "/operations/PINNED-CACHE", R"({"action": "DISCARD"})")}},
        // A controller of several behaviour modes takes another.
        {{{simLine("patch 0 ctrl _QX_AUTO_CFG_PARAMETER supportMultiBehaviorMode=1 supportedModeMap=0x65"),
           send("POST", refresh, "{}")},
          send("POST", G7 + "/operations/BEHAVIOR",
               R"({"action": "CHANGE", "parameters": {"mode": "JBOD", "parameters": {"enableMultipath": true}}})")}},
        {{{simLine("patch 0 ctrl _QX_CTRL_INFO supportFactoryRepurpose=1"), send("POST", refresh, "{}")},
          send("POST", G7 + "/operations/FACTORY-REPURPOSE", R"({"action": "CHANGE"})")}},
        {{{simLine("patch 0 ctrl _QX_CTRL_INFO supportSecurity=1"), send("POST", refresh, "{}")},
          send(
              "POST", G7 + "/operations/SECURITY",
              R"({"action": "ENABLE", "parameters": {"mode": "LKM", "securityKey": "Zq7-Secret-Key-42", "securityKeyId": "ID-NEW", "passPhrase": "Pass-Phrase-9"}})")}},
        {
            {{placed("0000000011", qxImage)}, send("POST", G7 + "/operations/fw-flash", flash("0000000011"))},
            {{placed("0000000012", qxImage)},
             send("POST", "/1.0/servers/0/qx/controllers/gen7/0/operations/fw-flash", flash("0000000012"))},
            {{placed("0000000013", irImage)},
             send("POST", "/1.0/servers/0/ir3/controllers/gen7/3/operations/fw-flash",
                  R"({"parameters": {"id": "0000000013", "imageType": 0}})")},
        },
        // The NVMe device that failed to start in slot 10 of enclosure 253.
        {{{}, send("POST", G7 + "/enclosures/253/slots/10/operations/RECOVER", START)}},
        {{{}, send("POST", G7 + "/foreignconfiguration", R"({"action": "IMPORT"})")}},
        {{{}, send("DELETE", G7 + "/foreignconfiguration", "")}},
    };
}

std::vector<WriteGroup> WriteRouteTable::olderElementWrites()
{
    const std::string G7 = S + "gen7/0", PD = G7 + "/physicalDevices/", VD = G7 + "/virtualdrives/";
    const auto drive = [](int id) { return element("gen7/0", "physicalDevices", id); };
    const Step offline9 =
        send("POST", PD + "9/operations/STATE-CHANGE", R"({"action": "START", "parameters": {"state": "OFFLINE"}})");
    const std::string erase = R"({"action": "START", "parameters": {"eraseType": "SIMPLE", "isDestructive": true}})";
    const json spaces = json::parse(call("GET", G7 + "/drivegroups/3/freespaces").body, nullptr, false);
    const std::string freeSpace = spaces.value("/values/0/self/uri"_json_pointer, std::string());
    return {
        // Drives.
        {
            {{},
             send("POST", PD + "13/operations/SPARE",
                  R"({"action": "CREATE", "parameters": {"spareType": "GLOBAL-HOT-SPARE"}})")},
            {{},
             send("POST", PD + "19/operations/STATE-CHANGE",
                  R"({"action": "START", "parameters": {"state": "JBOD"}})")},
            {{}, send("POST", PD + "23/operations/REMOVAL", R"({"action": "PREPARE"})")},
            {{},
             send("POST", PD + "22/operations/LOCATE",
                  R"({"action": "START", "parameters": {"locateTimeInSec": 60}})")},
            {{}, send("POST", PD + "22/operations/REPORT", DOWNLOAD)},
        },
        // The copy ends after the 200: its target takes the source's place in
        // the array.
        {{{}, send("POST", PD + "8/operations/COPYBACK", copyTo("gen7/0", 13))}},
        {{{offline9, await(PD + "9/operations/REBUILD", "/value/properties/isAllowed/0", true)},
          send("POST", PD + "9/operations/REBUILD", START)}},
        {{{offline9, await(PD + "9/operations/MARK-MISSING", "/value/properties/isAllowed/0", true)},
          send("POST", PD + "9/operations/MARK-MISSING", R"({"action": "SET"})")}},
        // A member of group 3 set failed beside its dedicated spare 22: the
        // spare takes its row, rebuilt into the group.
        {{{},
          send("POST", PD + "20/operations/STATE-CHANGE",
               R"({"action": "START", "parameters": {"state": "FAILED"}})")}},
        {{{offline9, await(PD + "9/operations/MARK-MISSING", "/value/properties/isAllowed/0", true),
           send("POST", PD + "9/operations/MARK-MISSING", R"({"action": "SET"})"),
           await(PD + "13/operations/REPLACE-MISSING", "/value/properties/isAllowed/0", true)},
          send("POST", PD + "13/operations/REPLACE-MISSING",
               R"({"action": "SET", "parameters": {"element": {"uri": ")" + rig->uriPrefix() + G7 +
                   R"(/drivegroups/0"}, "physicalDevicePositions": 1}})")}},
        // Drive 33 encrypts itself: secured once it is a JBOD.
        {{{simLine("patch 0 ctrl _QX_CTRL_INFO supportSecurity=1"),
           send("POST", PD + "33/operations/STATE-CHANGE", R"({"action": "START", "parameters": {"state": "JBOD"}})")},
          send("POST", PD + "33/operations/SECURITY", R"({"action": "ENABLE"})")}},
        {{{},
          send("POST", PD + "13/operations/CLEAR", R"({"action": "START", "parameters": {"isDestructive": true}})")}},
        {{{}, send("POST", PD + "23/operations/ERASE", erase)}},
        // A controller that sanitizes, and a drive that takes an overwrite.
        {{{simLine("patch 0 ctrl _QX_CTRL_INFO pdOperations.supportSanitizeExt=1"),
           simLine("patch 0 pd 19 _QX_PD_INFO properties.sanitizeType=3"), simLine("event 0 308")},
          send(
              "POST", PD + "19/operations/SANITIZE",
              R"({"action": "START", "parameters": {"sanitizeType": "OVERWRITE", "AUSE": false, "overWriteCount": 3, "invert": true}})")}},
        {{{}, send("POST", PD + "30/operations/INITIALIZATION", START)}},
        {{{}, send("PUT", "/1.0/controller/gen7/0/physicaldevice/13", R"({"hotSpare": true})")}},
        // Drive groups.
        {{{},
          send(
              "POST", G7 + "/drivegroups",
              R"({"parameters": [{"newDrivedriveGroup": {"raidLevel": "0", "physicalDevices": [")" + drive(13) +
                  R"("], "spanDrives": [{}]}, "newVirtualDrives": [{"name": "claimed", "size": {"storage": {"value": 10, "unit": "GB"}}}], "newSpares": []}]})")}},
        {{{},
          send("POST", G7 + "/drivegroups/2/operations/MIGRATION",
               R"({"action": "START", "parameters": {"raidLevel": "5", "physicalDevices": [")" + drive(20) + R"(", ")" +
                   drive(21) + R"(", ")" + drive(23) + R"("]}})")}},
        {{{}, send("POST", G7 + "/drivegroups/3/operations/PROTECTION", R"({"action": "DISABLE"})")}},
        // Group 3's member 24 encrypts itself: securing the group secures it.
        {{{simLine("patch 0 ctrl _QX_CTRL_INFO supportSecurity=1"), simLine("patch 0 ld 4 _QX_LD_INFO allowedOps0=64"),
           simLine("event 0 308")},
          send("POST", G7 + "/drivegroups/3/operations/SECURITY", R"({"action": "ENABLE"})")}},
        {
            {{},
             send("POST", G7 + "/drivegroups/2/operations/TRANSPORT-READY",
                  R"({"action": "SET", "parameters": {"dedicatedHotSpareTransportMode": "NONE"}})")},
            {{}, send("POST", G7 + "/drivegroups/1/operations/HIDE", R"({"action": "ENABLE"})")},
            {{}, send("POST", G7 + "/drivegroups/0/operations/REPORT", DOWNLOAD)},
        },
        // Virtual drives.
        {{{},
          send(
              "POST", G7 + "/virtualdrives",
              R"({"parameters": [{"driveGroup": {"raidLevel": "0", "physicalDevices": [")" + drive(13) +
                  R"("], "spanDrives": [1]}, "virtualDrives": [{"name": "claimed", "size": {"storage": {"value": 10, "unit": "GB"}}}]}]})"),
          201}},
        {
            {{}, send("PUT", VD + "1", R"({"name": "renamed"})")},
            {{}, send("POST", VD + "1/operations/LOCATE", START)},
            {{}, send("POST", VD + "3/operations/TIDEWELL", R"({"action": "ASSIGN"})")},
            {{}, send("POST", VD + "3/operations/HIDE", R"({"action": "ENABLE"})")},
            {{}, send("POST", VD + "1/operations/UNMAP", R"({"action": "ENABLE"})")},
            {{}, send("POST", VD + "1/operations/REPORT", DOWNLOAD)},
            {{}, send("POST", "/1.0/qx/controller/gen7/0/cacheableLogicalDrives", R"({"ldList": [0, 3]})")},
            {{},
             send("POST", "/1.0/controller/gen7/0/logicaldrive/3",
                  R"({"name": "renamed", "writePolicy": "WRITE-THRU"})")},
        },
        // The last virtual drive of group 2, which dedicated spare 22 serves.
        {{{}, send("POST", VD + "3/operations/DELETE", DESTRUCTIVE)}},
        {{{}, send("DELETE", "/1.0/controller/gen7/0/logicaldrive/3", "")}},
        {{{},
          send("POST", VD + "1/operations/ERASE",
               R"({"action": "START", "parameters": {"eraseType": "SIMPLE", "isDestructive": true}})")}},
        {{{},
          send("POST", VD + "4/operations/INITIALIZATION",
               R"({"action": "FAST", "parameters": {"isDestructive": true}})")}},
        {{{},
          send("POST", VD + "3/operations/EXPANSION",
               R"({"action": "START", "parameters": {"newSize": {"storage": {"512blocks": 976761152}}}})")}},
        {{{}, send("POST", VD + "0/operations/CONSISTENCY-CHECK", START)}},
        // The background initialisation the firmware started on its own,
        // paused so that it outlasts the clock's moves before the write.
        {{{simLine("ld 0 1 start=bgi"), simLine("event 0 308"),
           send("POST", VD + "1/operations/BACKGROUND-CONSISTENCY-CHECK", R"({"action": "PAUSE"})")},
          send("POST", VD + "1/operations/BACKGROUND-CONSISTENCY-CHECK", R"({"action": "STOP"})")}},
        // The legacy routes.
        {{{},
          send(
              "POST", "/1.0/controller/gen7/0/virtualdrives",
              R"({"parameters": [{"freeSpace": ")" + freeSpace +
                  R"(", "virtualDrives": [{"name": "claimed", "size": {"storage": {"value": 10, "unit": "MB"}}}]}]})")}},
        {{{}, send("PUT", "/1.0/controller/gen7/0/firmware/10000000001", "{}"), 501}},
    };
}

std::vector<WriteGroup> WriteRouteTable::gen8ControllerWrites()
{
    const std::string G80 = S + "gen8/0", G81 = S + "gen8/1";
    const Step speeds = simLine("patch 6 ctrl QX8_CTRL_STATIC_INFO adapterOperations131=9");
    const Step told = simLine("event 6 14");
    const std::string image =
        testimages::gen8Image({{"APP", "9.1.0.0-00007", {9, 1, 0, 0, 7, 0}, "2026/11/02", "12:00:00"}},
                              testimages::Gen8Replies{1, 1});
    return {
        {
            {{}, send("PUT", G81, R"({"operationRate": {"rebuildPercentage": 45}})")},
            {{},
             send("POST", G81 + "/operations/PERSONALITY", R"({"action": "CHANGE", "parameters": {"mode": "eHBA"}})")},
            {{},
             send("POST", G80 + "/operations/FUNCTION-PROFILE", R"({"action": "CHANGE", "parameters": {"id": 2}})")},
            {{}, send("POST", G80 + "/operations/FACTORY-REPURPOSE", R"({"action": "CHANGE"})")},
            {{}, send("POST", G80 + "/operations/PATROL-READ", START)},
            {{},
             send("POST", G81 + "/operations/CONSISTENCY-CHECK",
                  R"({"action": "SCHEDULE", "parameters": {"mode": "DISABLED"}})")},

            {{simLine("pd 5 4 power=1")},
             send("POST", G80 + "/operations/POWER-STATE",
                  R"({"action": "SPIN-UP", "parameters": {"physicalDevices": [")" +
                      element("gen8/0", "physicalDevices", 4) + R"("]}})")},
            {{},
             send("POST", G80 + "/operations/DFC-POWER-CONTROL",
                  R"({"action": "POWER-OFF", "enclosureId": 0, "slotIndex": 1})")},
            {{}, send("POST", G81 + "/operations/refresh", "{}")},
            {{simLine("gen8 6 pinned 1")}, send("POST", G81 + "/operations/PINNED-CACHE", R"({"action": "DISCARD"})")},

            {{}, send("POST", G81 + "/operations/REPORT", DOWNLOAD)},
            {{}, send("POST", G81 + "/snapdump/operations/REPORT", R"({"action": "CREATE"})")},
            {{}, send("POST", G81 + "/rttdump/operations/REPORT", DOWNLOAD)},
            {{}, send("POST", G81 + "/ttylog/operations/REPORT", DOWNLOAD)},
            {{}, send("POST", G81 + "/event/operations/REPORT", DOWNLOAD)},
            {{}, send("POST", G81 + "/energypack/operations/REPORT", DOWNLOAD)},
            {{}, send("POST", G81 + "/enclosures/0/operations/REPORT", DOWNLOAD)},
            {{}, send("DELETE", G81 + "/eventhistory", "")},
            {{}, send("POST", G81 + "/health", R"({"type": "CONTROLLER", "details": true, "uri": "u"})")},
            {{}, send("PUT", G80 + "/physicalfunctions/1", R"({"name": "Renamed"})")},
            {{}, send("POST", G80 + "/physicalfunctions/1/operations/REPORT", DOWNLOAD)},
        },
        // A controller that sets the speeds of its phys and lanes.
        {{{simLine("patch 6 ctrl QX8_CTRL_STATIC_INFO supportSASConfig=1"), told},
          send("POST", G81 + "/operations/LINK-SPEED",
               R"({"action": "SET", "parameters": {"maxLinkSpeed": "6.0Gb"}})")}},
        {{{speeds, told},
          send("POST", G81 + "/phys/3/operations/LINK-SPEED",
               R"({"action": "SET", "parameters": {"maxLinkSpeed": "6.0Gb"}})")}},
        {{{speeds, told},
          send("POST", G81 + "/lanes/2/operations/LANE-SPEED",
               R"({"action": "SET", "parameters": {"maxLinkSpeed": "5GT"}})")}},
        // A controller that takes drive security.
        {{{simLine("patch 5 ctrl QX8_CTRL_STATIC_INFO supportGuardane=1 supportEscrowKeyClear=1"),
           simLine("event 5 14")},
          send(
              "POST", G80 + "/operations/SECURITY",
              R"({"action": "ENABLE", "parameters": {"mode": "LKM", "securityKeyId": "e2e-key-id", "securityKey": "E2e#Secret-Key1", "passPhrase": "E2e#Pass-Phrase3"}})")}},
        {{{simLine("patch 5 ctrl QX8_CTRL_STATIC_INFO supportFactoryDefaultsSet=1"), simLine("event 5 14")},
          send("POST", G80 + "/operations/FACTORY-DEFAULTS", R"({"action": "SET"})")}},
        {{{},
          send(
              "POST", G81 + "/operations/BEHAVIOR",
              R"({"action": "CHANGE", "subType": {"EXECUTEONCE": {"parameters": {"mode": "Single Drive RAID 0"}}}})")}},
        {{{},
          send(
              "POST", G80 + "/operations/AUTO-ASSIGN",
              R"({"action": "CHANGE", "subType": {"EXECUTEONCE": {"parameters": {"policy": "Weighted Round Robin"}}}})")}},
        {{{},
          send("POST", G80 + "/physicalfunctions/1/operations/DEVICE-MAP",
               R"({"action": "ASSIGN", "parameters": {"virtualDrives": [")" + element("gen8/0", "virtualDrives", 1) +
                   R"("], "physicalDevices": [")" + element("gen8/0", "physicalDevices", 5) + R"("]}})")}},
        // gen8/0's virtual drive 0 stands in host function 1's map.
        {{{}, send("POST", G80 + "/operations/CONFIGURATION", R"({"action": "CLEAR"})")}},
        {{{}, send("DELETE", G80 + "/configuration", "")}},
        {{{placed("0000000021", image)},
          send("POST", G80 + "/operations/fw-flash",
               R"({"action": "START", "parameters": {"id": "0000000021", "onlineactivation": true}})")}},
        // NVMe drive 6 failed in slot 6, and its controller recovers such a device.
        {{{simLine("pd 6 6 fail"), simLine("patch 6 ctrl QX8_CTRL_STATIC_INFO supportNVMeRecover=1"),
           simLine("event 6 14")},
          send("POST", G81 + "/enclosures/0/slots/6/operations/RECOVER", START)}},
        {{{}, send("POST", G81 + "/foreignconfiguration", R"({"action": "IMPORT"})")}},
        {{{}, send("DELETE", G81 + "/foreignconfiguration", "")}},
    };
}

std::vector<WriteGroup> WriteRouteTable::gen8ElementWrites()
{
    const std::string G80 = S + "gen8/0", G81 = S + "gen8/1", PD = G81 + "/physicalDevices/",
                      VD = G81 + "/virtualdrives/";
    const Step freeMirror = send("POST", VD + "2/operations/DELETE", DESTRUCTIVE);
    const Step overwritable = simLine("patch 6 pd 5 QX8_PD_ALLOWED_OPS startSecureErase=1 startClear=1");
    const Step told = simLine("event 6 14");
    return {
        // Drives.
        {
            {{},
             send("POST", PD + "5/operations/SPARE",
                  R"({"action": "CREATE", "parameters": {"spareType": "GLOBAL-HOT-SPARE"}})")},
            {{}, send("POST", PD + "21/operations/REMOVAL", R"({"action": "PREPARE"})")},
            {{},
             send("POST", PD + "21/operations/LOCATE",
                  R"({"action": "START", "parameters": {"locateTimeInSec": 60}})")},
            {{}, send("POST", PD + "21/operations/REPORT", DOWNLOAD)},
            {{}, send("POST", G80 + "/physicalDevices/5/operations/SECURITY", R"({"action": "ENABLE"})")},
            // A Gen8 drive offers no initialisation of its own: refused.
            {{}, send("POST", PD + "9/operations/INITIALIZATION", START), 400},
        },
        {{{freeMirror}, send("POST", PD + "17/operations/COPYBACK", copyTo("gen8/1", 13))}},
        {{{simLine("pd 6 17 fail"), await(PD + "17/operations/REBUILD", "/value/properties/isAllowed/0", true)},
          send("POST", PD + "17/operations/REBUILD", START)}},
        {{{simLine("pd 6 17 fail")}, send("POST", PD + "17/operations/MARK-MISSING", R"({"action": "SET"})")}},
        {{{freeMirror, simLine("pd 6 17 fail"),
           send("POST", PD + "17/operations/MARK-MISSING", R"({"action": "SET"})")},
          send("POST", PD + "13/operations/REPLACE-MISSING",
               R"({"action": "SET", "parameters": {"element": {"uri": ")" + rig->uriPrefix() + G81 +
                   R"(/driveGroups/2"}, "physicalDevicePositions": 0}})")}},
        // A member taken offline degrades its virtual drive.
        {{{},
          send("POST", PD + "17/operations/STATE-CHANGE",
               R"({"action": "START", "parameters": {"state": "OFFLINE"}})")}},
        // A member set failed beside a waiting spare that fits its group
        // (drive 13 of the freed mirror, a hard disk as the members are;
        // spare 4 is a solid-state drive): the spare takes its row, rebuilt
        // into group 0.
        {{{freeMirror,
           send("POST", PD + "13/operations/SPARE",
                R"({"action": "CREATE", "parameters": {"spareType": "GLOBAL-HOT-SPARE"}})")},
          send("POST", PD + "0/operations/STATE-CHANGE",
               R"({"action": "START", "parameters": {"state": "FAILED"}})")}},
        {{{overwritable, told},
          send("POST", PD + "5/operations/CLEAR", R"({"action": "START", "parameters": {"isDestructive": true}})")}},
        {{{overwritable, told},
          send("POST", PD + "5/operations/ERASE",
               R"({"action": "START", "parameters": {"eraseType": "SIMPLE", "isDestructive": true}})")}},
        {{{overwritable, told},
          send(
              "POST", PD + "5/operations/SANITIZE",
              R"({"action": "START", "parameters": {"sanitizeType": "OVERWRITE", "overWriteCount": 3, "invert": true, "isDestructive": true}})")}},
        {{{},
          send("POST", PD + "10/operations/REPROVISION",
               R"({"action": "START", "parameters": {"isDestructive": true}})")}},
        {{{simLine("patch 6 pd 10 QX8_PD_ALLOWED_OPS reprovisionByPsid=1"), told},
          send("POST", PD + "10/operations/REPROVISION-BY-PSID",
               R"({"action": "START", "parameters": {"isDestructive": true, "verification": "PSIDSIMG82SE10"}})")}},
        {{{},
          send(
              "POST", PD + "6/operations/NVME-RECONFIGURE",
              R"({"action": "START", "parameters": {"isDestructive": true, "reconfigOptions": [{"ns": 1, "configuration": "NVME_4K_NO_PI"}]}})")}},
        // Drive groups. No command migrates a Gen8 group or switches its
        // protection off: both are refused whole.
        {
            {{},
             send("POST", G81 + "/drivegroups/0/operations/MIGRATION",
                  R"({"action": "START", "parameters": {"raidLevel": "6"}})"),
             400},
            {{}, send("POST", G81 + "/drivegroups/0/operations/PROTECTION", R"({"action": "DISABLE"})"), 400},

            {{}, send("POST", G81 + "/drivegroups/0/operations/REPORT", DOWNLOAD)},
        },
        // Virtual drives. Drive 10 is locked: a creation with a
        // cryptographic erase takes it.
        {{{},
          send(
              "POST", G81 + "/virtualdrives",
              R"({"parameters": [{"driveGroup": {"raidLevel": "0", "CryptographicErase": "ENABLED", "physicalDevices": [")" +
                  element("gen8/1", "physicalDevices", 10) +
                  R"("], "spanDrives": [1]}, "virtualDrives": [{"name": "erased", "size": {"storage": {"value": 10, "unit": "GB"}}}]}]})"),
          201}},
        {
            {{}, send("PUT", VD + "1", R"({"name": "renamed"})")},
            {{}, send("POST", VD + "1/operations/LOCATE", START)},
            {{}, send("POST", VD + "1/operations/REPORT", DOWNLOAD)},
        },
        // The background initialisation the firmware started on its own,
        // paused so that it outlasts the clock's moves before the write.
        {{{simLine("ld 6 1 start=bgi"), told,
           send("POST", VD + "1/operations/BACKGROUND-CONSISTENCY-CHECK", R"({"action": "PAUSE"})")},
          send("POST", VD + "1/operations/BACKGROUND-CONSISTENCY-CHECK", R"({"action": "STOP"})")}},
        // Group 2's drives encrypt themselves, and their controller secures drives.
        {{{simLine("patch 6 ctrl QX8_CTRL_STATIC_INFO supportGuardane=1"), told},
          send("POST", G81 + "/drivegroups/2/operations/SECURITY", R"({"action": "ENABLE"})")}},
        // A controller that unmaps, whose firmware lets one kind alone be
        // switched on while it holds the other back: the SCSI unmap, then
        // the write-same one beside it, then both off together.
        {
            {{simLine("patch 6 ctrl QX8_CTRL_STATIC_INFO supportScsiUnmap=1 supportScsiWsUnmap=1"),
              simLine("patch 6 ld 1 QX8_LD_ALLOWED_OPS enableWsUnmap=0"), told},
             send("POST", VD + "1/operations/UNMAP", R"({"action": "ENABLE"})")},
            {{simLine("patch 6 ld 1 QX8_LD_ALLOWED_OPS enableWsUnmap=1"), told},
             send("POST", VD + "1/operations/WRITESAME-UNMAP", R"({"action": "ENABLE"})")},
            {{}, send("POST", VD + "1/operations/UNMAP-WRITESAME-UNMAP", R"({"action": "DISABLE"})")},
        },
        // Host function 1 maps gen8/0's virtual drive 0.
        {{{}, send("POST", G80 + "/virtualdrives/0/operations/DELETE", DESTRUCTIVE)}},
        {{{},
          send("POST", VD + "1/operations/ERASE",
               R"({"action": "START", "parameters": {"eraseType": "SIMPLE", "isDestructive": true}})")}},
        {{{},
          send("POST", VD + "1/operations/INITIALIZATION",
               R"({"action": "START", "parameters": {"isDestructive": true}})")}},
        {{{freeMirror},
          send("POST", VD + "4/operations/EXPANSION",
               R"({"action": "START", "parameters": {"addPhysicalDevices": {"physicalDevices": [")" +
                   element("gen8/1", "physicalDevices", 13) + R"("]}}})")}},
        {{{}, send("POST", VD + "1/operations/CONSISTENCY-CHECK", START)}},
    };
}

// The kinds of element a row may claim that the simulator's model does not
// hold, each with why: a write claiming them is still sent and judged by
// what the model does show.
const struct {
    Elements kind;
    const char* why;
} UNSEEN_KINDS[] = {
    {Elements::SERVER, "the server's settings, caches, jobs and files are the server's own, not a controller's"},
    {Elements::SESSION, "a login session or an event client lives in the server"},
    {Elements::LOGS, "a controller's dumps and logs are read out as files, not kept in its model"},
    {Elements::EVENT_HISTORY, "the events the server keeps are its own history files"},
    {Elements::ALERT_CONFIGURATION, "the alert configuration is the server's file"},
    {Elements::REQUESTS, "the requests a batch or schedule carries are judged by their own rows"},
};

// Whether a running operation of the model, its own or one a write started,
// is still under way: the held clock moves it on.
bool anythingRuns(const json& controllers)
{
    const auto running = [](const json& element) {
        if (element.contains("reconfiguration")) return true;
        for (const json& op : element.value("operations", json::object()))
            if (!op.value("paused", false)) return true;
        return false;
    };
    for (const json& c : controllers) {
        for (const char* kind : {"drives", "virtualDrives"})
            for (const json& element : c.value(kind, json::array()))
                if (running(element)) return true;
        if (c.value("/patrolRead/state"_json_pointer, std::string()) == "running") return true;
        if (c.value("/energyPackState/learning"_json_pointer, false)) return true;
        if (c.value("/gen8/patrolRead/running"_json_pointer, false) ||
            c.value("/gen8/consistencyCheckSchedule/running"_json_pointer, false))
            return true;
    }
    return false;
}

// A row whose write the check does not send, by its whole pattern.
struct Unsent {
    http::RestApi::RestVerb_ verb;
    const char* path;
    const char* reason;
};
const char* const IN_PROCESS_ONLY = "it serves the server's own in-process requests only: a client's is refused";
const Unsent UNSENT_WRITES[] = {
    {http::RestApi::POST, "/1.0/servers/{server_id}/operations/discovery",
     "no peer discovery is bound to this server: its POST answers 404, whatever it asks"},
    {http::RestApi::PUT, "/1.0/controller/gen7/{controller_id}/firmware/{file_id}",
     "it flashes nothing, the fw-flash routes flash: it answers 501, whatever it asks"},
    {http::RestApi::POST,
     "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/physicalDevices/{physical_device_id}/operations/"
     "INITIALIZATION",
     "a Gen8 drive offers no initialisation of its own: the POST is refused for every drive"},
    {http::RestApi::POST,
     "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/drivegroups/{drivegroup_id}/operations/MIGRATION",
     "no Gen8 command migrates a group: the POST is refused whole"},
    {http::RestApi::POST,
     "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/drivegroups/{drivegroup_id}/operations/PROTECTION",
     "no Gen8 command changes a group's protection: the POST is refused whole"},
    {http::RestApi::PUT, "/1.0/event_", IN_PROCESS_ONLY},
    {http::RestApi::POST, "/1.0/user_", IN_PROCESS_ONLY},
    {http::RestApi::DELETE, "/1.0/user_", IN_PROCESS_ONLY},
    {http::RestApi::POST, "/1.0/handleIndirectAgentBootEvents", IN_PROCESS_ONLY},
    {http::RestApi::POST, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/setTime", IN_PROCESS_ONLY},
};

void WriteRouteTable::settleRunning()
{
    // Ten ticks at least: what the model shows no progress of (a slot's
    // recovery) ends within them.
    for (int round = 0; round == 0 || (round < 40 && anythingRuns(model())); ++round) {
        ASSERT_EQ(sim("tick 10"), "ok");
        ASSERT_EQ(sim("settle"), "ok");
    }
    EXPECT_FALSE(anythingRuns(model())) << "an operation still runs after 400 ticks";
}

void WriteRouteTable::sendClaimed(const std::vector<WriteGroup>& groups)
{
    for (const WriteGroup& group : groups) {
        startOver();
        // The topology's own running operations end first.
        settleRunning();
        for (const ClaimedWrite& w : group) {
            SCOPED_TRACE(w.write.method + " " + w.write.path + " " + w.write.body.substr(0, 300));
            for (const Step& step : w.prepare) {
                run(step);
                if (::testing::Test::HasFatalFailure()) return;
            }
            settleRunning();
            const WriteRoute* row = rowOf(w.write.method, w.write.path);
            ASSERT_NE(row, nullptr) << "stands in no row";
            std::vector<std::string> headers = {"Content-Type: " + w.write.contentType};
            if (w.session != ClaimedWrite::NONE)
                headers.push_back(w.session == ClaimedWrite::OWN ? login("opsadmin", "Adm1n-pass") : *admin);
            const json before = model();
            const e2e::Response r =
                rig->request(w.write.method, rig->uriPrefix() + w.write.path, w.write.body, headers);
            EXPECT_EQ(r.status, w.answered) << r.body.substr(0, 600);
            ASSERT_EQ(sim("settle"), "ok");
            settleRunning();
            for (const std::string& at : unclaimed(*row, before, model()))
                ADD_FAILURE() << "changed " << at << ", which its row " << verbName(row->verb) << " " << row->path
                              << " does not claim";
        }
    }
    startOver();
}

TEST(WriteRouteClaims, EveryKindARowClaimsIsOneTheModelShowsOrIsNamedWithWhyNot)
{
    const Elements SHOWN[] = {Elements::CONTROLLER,    Elements::PHYSICAL_DRIVE, Elements::DRIVE_GROUP,
                              Elements::VIRTUAL_DRIVE, Elements::SPARE,          Elements::FOREIGN_CONFIGURATION,
                              Elements::ENCLOSURE,     Elements::PORT,           Elements::ENERGY_PACK,
                              Elements::FUNCTION,      Elements::HOST_DRIVE};
    for (const WriteRoute& row : WRITE_ROUTES)
        for (unsigned bit = 1; bit != 0; bit <<= 1) {
            const Elements kind = Elements(bit);
            if (!plugins::writeroutes::has(row.removes | row.overwrites | row.changes, kind)) continue;
            const bool shown = std::find(std::begin(SHOWN), std::end(SHOWN), kind) != std::end(SHOWN);
            const bool named = std::any_of(std::begin(UNSEEN_KINDS), std::end(UNSEEN_KINDS),
                                           [&](const auto& unseen) { return unseen.kind == kind && unseen.why[0]; });
            EXPECT_TRUE(shown || named) << row.path << " claims kind " << bit << ", which the model does not show";
        }
}

// A row that claims less than its write changes fails the check: the rows
// as they stood before they claimed what these writes change, each with
// the change seen, and the row as the table has it now, which claims it.
TEST(WriteRouteClaims, ARowThatDoesNotClaimAKindItsWriteChangesFailsTheCheck)
{
    namespace r = plugins::writeroutes::rows;
    using plugins::writeroutes::find;
#define PD8 "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/physicalDevices/{physical_device_id}/operations"
#define VD8 "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/virtualdrives/{virtualdrive_id}/operations"
#define C8 "/1.0/servers/{server_id}/controllers/gen8/{controller_id}"
#define C7 "/1.0/servers/{server_id}/controllers/gen7/{controller_id}"
    const WriteRoute OLD_ROWS[] = {
        {r::POST, PD8 "/STATE-CHANGE", r::JBOD, r::HOST_DRIVE, r::NONE, r::PD},
        {r::POST, VD8 "/DELETE", r::NO_DRIVE, r::VD | r::DG | r::SPARE, r::NONE, r::NONE},
        {r::POST, C8 "/operations/CONFIGURATION", r::NO_DRIVE, r::CONFIGURATION, r::NONE, r::NONE},
        {r::POST, C7 "/physicalDevices/{physical_device_id}/operations/COPYBACK", r::COPY, r::NONE, r::NONE, r::PD},
        {r::POST, C7 "/drivegroups/{drivegroup_id}/operations/SECURITY", r::NO_DRIVE, r::NONE, r::NONE, r::DG | r::VD},
    };
#undef PD8
#undef VD8
#undef C8
#undef C7
    // One controller of the model: a drive, an array, a virtual drive and a
    // host function's map.
    const json before = json::parse(R"([{"drives": [{"deviceId": 8, "state": "online", "security": "none"},
                                                   {"deviceId": 13, "state": "unconfigured", "security": "none"}],
                                        "arrays": [{"ref": 0, "drives": [8]}],
                                        "virtualDrives": [{"targetId": 0, "state": 3}],
                                        "gen8": {"functions": [{"id": 1, "drives": [], "virtualDrives": [0]}]}}])");
    const auto changed = [&](const char* pointer, const json& value) {
        json after = before;
        after[json::json_pointer(pointer)] = value;
        return after;
    };
    const struct {
        const char* what;
        json after;
        const char* place;
    } SEEN[] = {
        {"a member taken offline degrades its virtual drive", changed("/0/virtualDrives/0/state", 2),
         "/0/virtualDrives/0/state"},
        {"a deleted virtual drive leaves its function's map",
         changed("/0/gen8/functions/0/virtualDrives", json::array()), "/0/gen8/functions/0/virtualDrives (length)"},
        {"a cleared configuration leaves no function's map holding its drives",
         changed("/0/gen8/functions/0/virtualDrives", json::array()), "/0/gen8/functions/0/virtualDrives (length)"},
        {"a finished copy makes its target the array's member", changed("/0/arrays/0/drives/0", 13),
         "/0/arrays/0/drives/0"},
        {"a secured group secures its member drives", changed("/0/drives/0/security", "enabled"),
         "/0/drives/0/security"},
    };
    for (std::size_t i = 0; i < std::size(OLD_ROWS); ++i) {
        SCOPED_TRACE(SEEN[i].what);
        EXPECT_EQ(unclaimed(OLD_ROWS[i], before, SEEN[i].after), std::vector<std::string>{SEEN[i].place});
        const WriteRoute* now = find(OLD_ROWS[i].verb, OLD_ROWS[i].path);
        ASSERT_NE(now, nullptr);
        EXPECT_EQ(unclaimed(*now, before, SEEN[i].after), std::vector<std::string>{});
    }
}

// The rows whose claims the writes leave unchecked, each with why: a row
// sent by no write that succeeds (a refusal changes nothing, so its claims
// would be judged against no change at all) and not named with its reason,
// a row named that a write sends all the same, a row named twice, and a
// write or a name that stands in no row.
std::vector<std::string> uncheckedRows(const std::vector<ClaimedWrite>& all)
{
    std::vector<std::string> out;
    for (const WriteRoute& row : WRITE_ROUTES) {
        std::size_t succeeded = 0, named = 0;
        for (const ClaimedWrite& w : all)
            if (rowOf(w.write.method, w.write.path) == &row && w.answered >= 200 && w.answered < 300) ++succeeded;
        for (const Unsent& u : UNSENT_WRITES)
            if (u.verb == row.verb && std::strcmp(u.path, row.path) == 0) ++named;
        if ((succeeded != 0) == (named != 0) || named > 1)
            out.push_back(std::string(verbName(row.verb)) + " " + row.path + ": succeeds " + std::to_string(succeeded) +
                          " times, named " + std::to_string(named));
    }
    for (const ClaimedWrite& w : all)
        if (rowOf(w.write.method, w.write.path) == nullptr) out.push_back(w.write.method + " " + w.write.path + ": no row");
    for (const Unsent& u : UNSENT_WRITES)
        if (plugins::writeroutes::find(u.verb, u.path) == nullptr) out.push_back(std::string(u.path) + ": no row");
    return out;
}

// A row the check sends only as a refusal is a row unchecked: every row
// answered by a write that succeeds passes, and one of them answered by a
// refusal alone fails, as does one named beside its write.
TEST(WriteRouteClaims, ARowSentOnlyAsARefusalIsARowUnchecked)
{
    std::vector<ClaimedWrite> all;
    for (const WriteRoute& row : WRITE_ROUTES) {
        if (std::any_of(std::begin(UNSENT_WRITES), std::end(UNSENT_WRITES), [&](const Unsent& u) {
                return u.verb == row.verb && std::strcmp(u.path, row.path) == 0;
            }))
            continue;
        std::string path;
        for (const char* at = row.path; *at != '\0'; ++at) {
            if (*at != '{') {
                path += *at;
                continue;
            }
            while (*at != '}') ++at;
            path += "0";
        }
        all.push_back({{}, send(verbName(row.verb), path, "{}")});
        ASSERT_EQ(rowOf(all.back().write.method, path), &row) << path;
    }
    EXPECT_EQ(uncheckedRows(all), std::vector<std::string>{});
    ClaimedWrite& refusal = all.front();
    refusal.answered = 400;
    const std::string row = refusal.write.method + " " + rowOf(refusal.write.method, refusal.write.path)->path;
    EXPECT_EQ(uncheckedRows(all), std::vector<std::string>{row + ": succeeds 0 times, named 0"});
    // The same row once more, answered: checked again.
    all.push_back({{}, send(refusal.write.method, refusal.write.path, "{}")});
    EXPECT_EQ(uncheckedRows(all), std::vector<std::string>{});
    // A write of a named row that succeeds leaves its reason a false one.
    const Unsent& named = UNSENT_WRITES[0];
    std::string path = named.path;
    path.replace(path.find("{server_id}"), std::strlen("{server_id}"), "0");
    all.push_back({{}, send(verbName(named.verb), path, "{}")});
    EXPECT_EQ(uncheckedRows(all),
              std::vector<std::string>{std::string(verbName(named.verb)) + " " + named.path + ": succeeds 1 times, named 1"});
}

// Every row has a write in the check that succeeds, or its reason, never
// both; every write of the check stands in a row.
TEST_F(WriteRouteTable, EveryRowIsSentByTheClaimsCheckOrNamedWithWhyNot)
{
    std::vector<ClaimedWrite> all;
    using Area = std::vector<WriteGroup> (*)();
    for (Area area :
         {&serverWrites, &olderControllerWrites, &olderElementWrites, &gen8ControllerWrites, &gen8ElementWrites})
        for (const WriteGroup& group : area()) all.insert(all.end(), group.begin(), group.end());
    for (const std::string& unchecked : uncheckedRows(all)) ADD_FAILURE() << unchecked;
}

TEST_F(WriteRouteTable, EveryServerWriteChangesOnlyWhatItsRowClaims) { sendClaimed(serverWrites()); }

TEST_F(WriteRouteTable, EveryOlderControllerWriteChangesOnlyWhatItsRowClaims) { sendClaimed(olderControllerWrites()); }

TEST_F(WriteRouteTable, EveryOlderDriveGroupAndVirtualDriveWriteChangesOnlyWhatItsRowClaims)
{
    sendClaimed(olderElementWrites());
}

TEST_F(WriteRouteTable, EveryGen8ControllerWriteChangesOnlyWhatItsRowClaims) { sendClaimed(gen8ControllerWrites()); }

TEST_F(WriteRouteTable, EveryGen8DriveGroupAndVirtualDriveWriteChangesOnlyWhatItsRowClaims)
{
    sendClaimed(gen8ElementWrites());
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
