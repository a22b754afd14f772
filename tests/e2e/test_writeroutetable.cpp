// The kit's table of write routes, walked end to end on the default
// topology (its clock held) through lighttpd: every route the table says
// lets a drive take data is asked to put data on a drive readied for
// removal, and refuses it by the drive rule, naming the drive and why,
// with the simulator's model of that controller unchanged; a route that
// picks its drives itself leaves the readied one out. A route the table
// names as taking data with no probe here fails the walk.

#include "Accounts.h"
#include "Answers.h"
#include "Operations.h"
#include "Rig.h"

#include <cctype>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "libwebplugins/kit/WriteRoutes.h"

namespace {

using nlohmann::json;
using plugins::writeroutes::Takes;
using plugins::writeroutes::WRITE_ROUTES;
using plugins::writeroutes::WriteRoute;

const std::string S = "/1.0/servers/0/controllers/";
const char* const READIED = "it is readied for removal";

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

// A request that would put data on `drive`, readied for removal by the
// preparation, on the controller at `model` in the simulator's dump.
struct Probe {
    const char* name;
    int model;
    int drive;
    std::vector<Step> prepare;
    std::string method, path, body;
    // For a route that picks the drives itself, one it takes: it answers
    // 200 having taken that one, and leaves the readied one as it was.
    int takenBeside = -1;
};

// Whether a request's path is one the pattern serves: as many segments,
// literals equal without case, a braced segment any.
bool serves(const char* pattern, const std::string& path)
{
    const auto segments = [](const std::string& text) {
        std::vector<std::string> out;
        std::string part;
        for (char c : text + "/") {
            if (c != '/') {
                part += char(std::tolower(static_cast<unsigned char>(c)));
                continue;
            }
            if (!part.empty()) out.push_back(part);
            part.clear();
        }
        return out;
    };
    const std::vector<std::string> p = segments(pattern), r = segments(path);
    if (p.size() != r.size()) return false;
    for (std::size_t i = 0; i < p.size(); ++i)
        if (!(p[i].front() == '{' && p[i].back() == '}') && p[i] != r[i]) return false;
    return true;
}

http::RestApi::RestVerb_ verbOf(const std::string& method)
{
    return method == "POST" ? http::RestApi::POST : method == "PUT" ? http::RestApi::PUT : http::RestApi::DELETE;
}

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

    static void run(const Step& step)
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
        const e2e::Response r = call(step.method, step.path, step.body);
        ASSERT_EQ(r.status, 200) << step.method << " " << step.path << " " << step.body << ": " << r.body;
        ASSERT_EQ(sim("settle"), "ok");
    }

    static void probe(const Probe& p)
    {
        SCOPED_TRACE(p.name);
        startOver();
        for (const Step& step : p.prepare) {
            run(step);
            if (::testing::Test::HasFatalFailure()) return;
        }
        const json before = model()[p.model];
        const e2e::Response r = call(p.method, p.path, p.body);
        if (p.takenBeside >= 0) {
            EXPECT_EQ(r.status, 200) << r.body;
            const json after = model()[p.model];
            const auto driveIn = [](const json& c, int id) {
                for (const json& d : c["drives"])
                    if (d["deviceId"] == id) return d;
                return json();
            };
            EXPECT_EQ(driveIn(after, p.drive), driveIn(before, p.drive));
            EXPECT_NE(driveIn(after, p.takenBeside)["state"], driveIn(before, p.takenBeside)["state"]);
            return;
        }
        EXPECT_EQ(r.status, 400) << r.body;
        EXPECT_EQ(e2e::firstCode(r), 69633) << r.body;
        EXPECT_NE(e2e::firstDescription(r).find("Physical drive " + std::to_string(p.drive) + " cannot take data: " +
                                                READIED),
                  std::string::npos)
            << r.body;
        for (const std::string& at : changedIn(p.model, before)) ADD_FAILURE() << "changed: " << at;
    }
};

// Readied for removal: gen7/0's free hard disk 13 (or its foreign drive
// 31, as its records read), gen8/1's free solid-state drive 21 beside the
// free 5, and gen8/1's hard disk 13 once virtual drive 2 is deleted and its
// mirror's drives are free; as their records read, the members a rebuild
// would take (gen7/0's 9, gen8/1's 17) and gen8/0's drive 2, which waits
// for a host function.
TEST_F(WriteRouteTable, EveryRouteThatLetsADriveTakeDataRefusesOneReadiedForRemoval)
{
    const std::string G7 = S + "gen7/0", G80 = S + "gen8/0", G81 = S + "gen8/1";
    const std::string ready7 = G7 + "/physicalDevices/13/operations/REMOVAL";
    const std::string ready8 = G81 + "/physicalDevices/13/operations/REMOVAL";
    const char* const PREPARE = R"({"action": "PREPARE"})";
    const Step freeMirror = send("POST", G81 + "/virtualdrives/2/operations/DELETE",
                                 R"({"action": "START", "parameters": {"isDestructive": true, "purgeCache": false}})");
    const auto uris = [&](const char* controller, std::vector<int> ids) {
        std::string out;
        for (int id : ids) out += (out.empty() ? "\"" : ", \"") + drive(controller, id) + "\"";
        return out;
    };
    const auto newGroup = [&](const char* controller, int id) {
        return R"({"parameters": [{"driveGroup": {"raidLevel": "0", "physicalDevices": [)" + uris(controller, {id}) +
               R"(], "spanDrives": [1]}, "virtualDrives": [{"name": "readied", "size": {"storage": {"value": 10, "unit": "GB"}}}]}]})";
    };
    const std::string copyTo13 = R"({"action": "START", "parameters": {"element": {"uri": ")" + drive("gen7/0", 13) + R"("}}})";
    const std::string globalSpare = R"({"action": "CREATE", "parameters": {"spareType": "GLOBAL-HOT-SPARE"}})";

    const std::vector<Probe> probes = {
        {"an older creation", 0, 13, {send("POST", ready7, PREPARE)}, "POST", G7 + "/virtualdrives", newGroup("gen7/0", 13)},
        {"an older drive group", 0, 13, {send("POST", ready7, PREPARE)}, "POST", G7 + "/drivegroups",
         R"({"parameters": [{"newDrivedriveGroup": {"raidLevel": "0", "physicalDevices": [)" + uris("gen7/0", {13}) +
             R"(], "spanDrives": [{}]}, "newVirtualDrives": [{"name": "readied", "size": {"storage": {"value": 10, "unit": "GB"}}}], "newSpares": []}]})"},
        {"an older spare", 0, 13, {send("POST", ready7, PREPARE)}, "POST", G7 + "/physicalDevices/13/operations/SPARE",
         globalSpare},
        {"the legacy spare", 0, 13, {send("POST", ready7, PREPARE)}, "PUT", "/1.0/controller/gen7/0/physicaldevice/13",
         R"({"hotSpare": true})"},
        {"an older copyback", 0, 13, {send("POST", ready7, PREPARE)}, "POST", G7 + "/physicalDevices/8/operations/COPYBACK",
         copyTo13},
        {"an older migration", 0, 13, {send("POST", ready7, PREPARE)}, "POST", G7 + "/drivegroups/2/operations/MIGRATION",
         R"({"action": "START", "parameters": {"raidLevel": "5", "physicalDevices": [)" + uris("gen7/0", {20, 21, 13}) + "]}}"},
        {"an older missing member's place", 0, 13,
         {send("POST", G7 + "/physicalDevices/9/operations/STATE-CHANGE",
               R"({"action": "START", "parameters": {"state": "OFFLINE"}})"),
          await(G7 + "/physicalDevices/9/operations/MARK-MISSING", "/value/properties/isAllowed/0", true),
          send("POST", G7 + "/physicalDevices/9/operations/MARK-MISSING", R"({"action": "SET"})"),
          await(G7 + "/physicalDevices/23/operations/REPLACE-MISSING", "/value/properties/isAllowed/0", true),
          send("POST", ready7, PREPARE)},
         "POST", G7 + "/physicalDevices/13/operations/REPLACE-MISSING",
         R"({"action": "SET", "parameters": {"element": {"uri": ")" + rig->uriPrefix() + G7 +
             R"(/drivegroups/0"}, "physicalDevicePositions": 1}})"},
        {"an older import", 0, 31,
         {simLine("patch 0 pd 31 _QX_PD_INFO disabledForRemoval=1"), simLine("event 0 308")}, "POST",
         G7 + "/foreignconfiguration", R"({"action": "IMPORT"})"},

        {"a Gen8 execute-once behaviour", 6, 21, {send("POST", G81 + "/physicalDevices/21/operations/REMOVAL", PREPARE)},
         "POST", G81 + "/operations/BEHAVIOR",
         R"({"action": "CHANGE", "subType": {"EXECUTEONCE": {"parameters": {"mode": "JBOD"}}}})", 5},
        {"a Gen8 creation", 6, 13, {freeMirror, send("POST", ready8, PREPARE)}, "POST", G81 + "/virtualdrives",
         newGroup("gen8/1", 13)},
        {"a Gen8 spare", 6, 13, {freeMirror, send("POST", ready8, PREPARE)}, "POST",
         G81 + "/physicalDevices/13/operations/SPARE", globalSpare},
        {"a Gen8 copyback", 6, 13, {freeMirror, send("POST", ready8, PREPARE)}, "POST",
         G81 + "/physicalDevices/17/operations/COPYBACK",
         R"({"action": "START", "parameters": {"element": {"uri": ")" + drive("gen8/1", 13) + R"("}}})"},
        {"a Gen8 expansion", 6, 13, {freeMirror, send("POST", ready8, PREPARE)}, "POST",
         G81 + "/virtualdrives/4/operations/EXPANSION",
         R"({"action": "START", "parameters": {"addPhysicalDevices": {"physicalDevices": [)" + uris("gen8/1", {13}) + "]}}}"},
        {"a Gen8 missing member's place", 6, 13,
         {freeMirror, simLine("pd 6 17 fail"),
          send("POST", G81 + "/physicalDevices/17/operations/MARK-MISSING", R"({"action": "SET"})"),
          send("POST", ready8, PREPARE)},
         "POST", G81 + "/physicalDevices/13/operations/REPLACE-MISSING",
         R"({"action": "SET", "parameters": {"element": {"uri": ")" + rig->uriPrefix() + G81 +
             R"(/driveGroups/2"}, "physicalDevicePositions": 0}})"},
        {"an older JBOD state", 0, 13, {send("POST", ready7, PREPARE)}, "POST",
         G7 + "/physicalDevices/13/operations/STATE-CHANGE", R"({"action": "START", "parameters": {"state": "JBOD"}})"},
        {"a Gen8 JBOD state", 6, 9, {send("POST", G81 + "/physicalDevices/9/operations/REMOVAL", PREPARE)}, "POST",
         G81 + "/physicalDevices/9/operations/STATE-CHANGE", R"({"action": "START", "parameters": {"state": "JBOD"}})"},
        {"a Gen8 import", 6, 11, {send("POST", G81 + "/physicalDevices/11/operations/REMOVAL", PREPARE)}, "POST",
         G81 + "/foreignconfiguration", R"({"action": "IMPORT"})"},

        // A member rebuilt in its own place, readied as its records read.
        {"an older rebuild", 0, 9,
         {send("POST", G7 + "/physicalDevices/9/operations/STATE-CHANGE",
               R"({"action": "START", "parameters": {"state": "OFFLINE"}})"),
          await(G7 + "/physicalDevices/9/operations/REBUILD", "/value/properties/isAllowed/0", true),
          simLine("patch 0 pd 9 _QX_PD_INFO disabledForRemoval=1"), simLine("event 0 308")},
         "POST", G7 + "/physicalDevices/9/operations/REBUILD", R"({"action": "START"})"},
        {"a Gen8 rebuild", 6, 17,
         {simLine("pd 6 17 fail"),
          await(G81 + "/physicalDevices/17/operations/REBUILD", "/value/properties/isAllowed/0", true),
          simLine("patch 6 pd 17 QX8_PD_DYNAMIC_INFO transportReady=1"), simLine("event 6 14")},
         "POST", G81 + "/physicalDevices/17/operations/REBUILD", R"({"action": "START"})"},
        // gen8/0's drive 2 waits for a host function, readied as its records read.
        {"a Gen8 host function's map", 5, 2, {simLine("patch 5 pd 2 QX8_PD_DYNAMIC_INFO transportReady=1"), simLine("event 5 14")},
         "POST", G80 + "/physicalfunctions/1/operations/DEVICE-MAP",
         R"({"action": "ASSIGN", "parameters": {"physicalDevices": [)" + uris("gen8/0", {2}) + "]}}"},
        {"a Gen8 execute-once assignment", 5, 2,
         {simLine("patch 5 pd 2 QX8_PD_DYNAMIC_INFO transportReady=1"), simLine("event 5 14")}, "POST",
         G80 + "/operations/AUTO-ASSIGN",
         R"({"action": "CHANGE", "subType": {"EXECUTEONCE": {"parameters": {"policy": "Weighted Round Robin"}}}})"},
    };

    for (const WriteRoute& row : WRITE_ROUTES) {
        if (row.takes == Takes::NOTHING) continue;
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
        probe(p);
    }
    startOver();
}

// Every route the table says lets a drive take data, removes an element
// (a session's own end aside) or overwrites one, asked by a read-only
// session: each is refused with the permission entry, and no controller
// changed. Its path names drive 13, group 0 and virtual drive 1 of gen7/0
// or gen8/1.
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
