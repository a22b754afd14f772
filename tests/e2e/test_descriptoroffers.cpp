// What an operation's descriptor does not offer never reaches the firmware,
// through lighttpd on the default topology (its clock held): a POST asking
// an action the descriptor offers false, or a state it does not list, is
// refused without a firmware status, writes no Error line, sends nothing
// that writes (the simulator's trace) and leaves the controller as it was.
// The walk reads the operation rows of the kit's table of write routes, so
// that a row added later is walked too.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"
#include "WriteRouteRows.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "libwebplugins/kit/WriteRoutes.h"

namespace {

using nlohmann::json;
using plugins::writeroutes::WRITE_ROUTES;
using plugins::writeroutes::WriteRoute;

const std::string S = "/1.0/servers/0/controllers/";

// The place of each controller in the simulator's dump.
const std::map<std::string, int> PLACE = {{"gen7/0", 0}, {"gen7/2", 2}, {"gen8/0", 5}, {"gen8/1", 6}};

class DescriptorOffers : public e2e::LoggedInTest<DescriptorOffers> {
public:
    static constexpr const char* NAME = "descriptoroffers";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        json topology = json::parse(e2e::readFile(ZALTRA_SOURCE_DIR "/ctlsim/topology.json"));
        topology["clock"] = "manual";
        e2e::writeFile(folder + "/topology.json", topology.dump());
        options.env["ZALTRA_SIM_TOPOLOGY"] = folder + "/topology.json";
        options.env["ZALTRA_SIM_TRACE"] = folder + "/trace.txt";
    }

protected:
    static e2e::Response call(const std::string& method, const std::string& path, const std::string& body = "")
    {
        return rig->request(method, rig->uriPrefix() + path, body, {*admin, "Content-Type: application/json"});
    }

    // The lines of the trace that sent something that may write.
    static std::vector<std::string> writesSent() { return e2e::writesIn(e2e::readFile(*folder + "/trace.txt")); }

    // The Error and Critical lines from line `from` of the log on.
    static std::vector<std::string> errorLinesFrom(std::size_t from)
    {
        std::vector<std::string> found;
        const std::vector<std::string> lines = rig->log().lines();
        for (std::size_t i = from; i < lines.size(); ++i)
            if (lines[i].find(" | Error: ") != std::string::npos || lines[i].find(" | Critical: ") != std::string::npos)
                found.push_back(lines[i]);
        return found;
    }

    // The codes of an answer's "status", in order.
    static std::vector<long long> codesOf(const e2e::Response& r)
    {
        std::vector<long long> codes;
        const json body = json::parse(r.body, nullptr, false);
        if (body.is_discarded() || !body.contains("status") || !body["status"].is_array()) return codes;
        for (const json& entry : body["status"])
            if (entry.contains("code") && entry["code"].is_number()) codes.push_back(entry["code"].get<long long>());
        return codes;
    }

    // Whether an answer refuses as a route refuses what it does not offer,
    // with codes of the server's own: a firmware's or a library's status
    // (a small number, first in a command's failure) is no refusal's.
    static bool refusedUnsent(const e2e::Response& r)
    {
        const std::vector<long long> codes = codesOf(r);
        if (r.status < 400 || codes.empty()) return false;
        for (long long code : codes)
            if (code < 1000) return false;
        return true;
    }

    // Asks `body` of the POST at `path`, on the controller at `place` in
    // the dump, and checks that nothing was sent and nothing changed; and,
    // where `quiet`, that no Error line was written.
    static e2e::Response postUnsent(int place, const std::string& path, const std::string& body, bool quiet)
    {
        const json before = model()[place];
        EXPECT_EQ(sim("trace clear"), "ok");
        const std::size_t logged = rig->log().lines().size();
        const e2e::Response r = call("POST", path, body);
        EXPECT_TRUE(refusedUnsent(r)) << path << " " << body << ": " << r.status << " " << r.body;
        for (const std::string& line : writesSent()) ADD_FAILURE() << path << " " << body << " sent: " << line;
        EXPECT_EQ(sim("settle"), "ok");
        for (const std::string& at : changedIn(place, before))
            ADD_FAILURE() << path << " " << body << " changed: " << at;
        if (quiet)
            for (const std::string& line : errorLinesFrom(logged))
                ADD_FAILURE() << path << " " << body << " logged: " << line;
        return r;
    }

    // The body a client builds from an operation's descriptor for one of
    // its actions: what the action needs to run (by the operation's type),
    // the confirmation where the descriptor asks it, and a choice of each
    // list the descriptor offers ("allowedState" for "state": the first).
    static json bodyFor(const std::string& path, const json& value, const std::string& action)
    {
        const std::string type = path.substr(path.rfind('/') + 1);
        const auto own = NEEDS.find({type, action});
        std::string needed = own != NEEDS.end() ? own->second : "{}";
        // "{free}" stands for a free drive of the controller, of the kind
        // of the walk's drive 13.
        const bool gen8 = path.find("/gen8/") != std::string::npos;
        const std::size_t controller = path.find('/', path.find('/', path.find("/controllers/") + 13) + 1);
        for (std::size_t at; (at = needed.find("{free}")) != std::string::npos;)
            needed.replace(at, 6, rig->uriPrefix() + path.substr(0, controller) + (gen8 ? "/physicalDevices/16" : "/physicalDevices/23"));
        json parameters = json::parse(needed);
        const json offered = value.value("parameters", json::object());
        for (auto it = offered.begin(); offered.is_object() && it != offered.end(); ++it) {
            const std::string& key = it.key();
            const json& choices = it.value();
            if (key == "isDestructive") {
                parameters.emplace(key, true);
                continue;
            }
            const std::string prefix = "allowed";
            if (key.size() <= prefix.size() || key.compare(0, prefix.size(), prefix) != 0 || !choices.is_array() ||
                choices.empty() || !choices[0].is_string())
                continue;
            std::string member = key.substr(prefix.size());
            member[0] = char(std::tolower(static_cast<unsigned char>(member[0])));
            parameters.emplace(member, choices[0]);
        }
        json body = {{"action", action}};
        if (!parameters.empty()) body["parameters"] = parameters;
        return body;
    }
    // What an action needs beside its descriptor's choices, by the
    // operation's type and the action.
    static const std::map<std::pair<std::string, std::string>, std::string> NEEDS;

    static json descriptorOf(const std::string& path)
    {
        const e2e::Response r = call("GET", path);
        const json body = json::parse(r.body, nullptr, false);
        if (r.status != 200 || body.is_discarded() || !body.contains("value") || !body["value"].is_object())
            return json();
        return body["value"];
    }
};

const std::map<std::pair<std::string, std::string>, std::string> DescriptorOffers::NEEDS = {
    {{"ERASE", "START"}, R"({"eraseType": "SIMPLE"})"},
    {{"SANITIZE", "START"}, R"({"sanitizeType": "OVERWRITE"})"},
    {{"PATROL-READ", "SCHEDULE"}, R"({"mode": "AUTO"})"},
    {{"DELETE", "START"}, R"({"purgeCache": false})"},
    {{"EXPANSION", "START"}, R"({"newSize": {"storage": {"value": 1, "unit": "GiB"}}})"},
    {{"SPARE", "CREATE"}, R"({"spareType": "GLOBAL-HOT-SPARE"})"},
    {{"STATE-CHANGE", "START"}, R"({"state": "UNCONFIGURED-BAD"})"},
    {{"NVME-RECONFIGURE", "START"}, R"({"reconfigOptions": [{"ns": 1, "configuration": "NVME_4K_NO_PI"}]})"},
    {{"REPROVISION-BY-PSID", "START"}, R"({"verification": "PSIDSIMG82FR13"})"},
    {{"SANITIZE", "STOP"}, R"({"sanitizeType": "OVERWRITE"})"},
    {{"COPYBACK", "START"}, R"({"element": {"uri": "{free}", "type": "PHYSICAL-DEVICE"}})"},
    {{"DEVICE-MAP", "ASSIGN"}, R"({"physicalDevices": ["{free}"]})"},
    {{"DEVICE-MAP", "REMOVE"}, R"({"physicalDevices": ["{free}"]})"},
    {{"SPARE", "REMOVE"}, R"({"spareType": "GLOBAL-HOT-SPARE"})"},
    {{"BEHAVIOR", "CHANGE"}, R"({"mode": "EPD"})"},
    {{"LEARN", "SCHEDULE"}, R"({"mode": "DISABLED"})"},
};

// gen7/0's global spare 12 is offered no state at all; its free drives 13
// and 19 and gen8/1's free drive 9 are offered states, but not the one
// asked.
TEST_F(DescriptorOffers, AStateChangeTheDescriptorDoesNotOfferIsRefusedAndNothingIsSent)
{
    const struct {
        const char* controller;
        int drive;
        const char* state;
    } CASES[] = {
        {"gen7/0", 12, "JBOD"},   {"gen7/0", 13, "OFFLINE"}, {"gen7/0", 19, "FAILED"},
        {"gen7/0", 19, "ONLINE"}, {"gen8/1", 9, "ONLINE"},   {"gen8/1", 9, "FAILED"},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(std::string(c.controller) + " drive " + std::to_string(c.drive) + " " + c.state);
        const std::string path =
            S + c.controller + "/physicalDevices/" + std::to_string(c.drive) + "/operations/STATE-CHANGE";
        const json value = descriptorOf(path);
        ASSERT_TRUE(value.is_object()) << path;
        const json offered = value.value("/parameters/allowedState"_json_pointer, json::array());
        for (const json& state : offered) ASSERT_NE(state, c.state) << "the premise: the state is not offered";
        const e2e::Response r =
            postUnsent(PLACE.at(c.controller), path,
                       R"({"action": "START", "parameters": {"state": ")" + std::string(c.state) + R"("}})", true);
        EXPECT_EQ(r.status, 400) << r.body;
        EXPECT_EQ(codesOf(r), std::vector<long long>{69637}) << r.body;
    }
    // An offered state is still done.
    const std::string free19 = S + "gen7/0/physicalDevices/19/operations/STATE-CHANGE";
    const e2e::Response jbod = call("POST", free19, R"({"action": "START", "parameters": {"state": "JBOD"}})");
    EXPECT_EQ(jbod.status, 200) << jbod.body;
    EXPECT_EQ(call("POST", free19, R"({"action": "START", "parameters": {"state": "UNCONFIGURED-GOOD"}})").status, 200);
    EXPECT_EQ(sim("settle"), "ok");
}

// Every operation row of the table, on one element of its kind: each
// action its descriptor offers false, asked with the body a client builds
// from that descriptor, is refused, and nothing is sent.
TEST_F(DescriptorOffers, EveryActionAnOperationDescriptorOffersFalseIsRefusedBeforeTheFirmware)
{
    ASSERT_EQ(sim("reset"), "ok");
    ASSERT_EQ(sim("settle"), "ok");
    std::size_t walked = 0, refusals = 0;
    std::vector<std::string> unread;
    for (const WriteRoute& row : WRITE_ROUTES) {
        const std::string pattern = row.path;
        const std::size_t at = pattern.rfind("/operations/");
        if (row.verb != http::RestApi::POST || at == std::string::npos ||
            pattern.find('/', at + std::string("/operations/").size()) != std::string::npos)
            continue;
        const bool gen8 = pattern.find("/gen8/") != std::string::npos;
        const std::string controller = gen8 ? "gen8/1" : "gen7/0";
        // One element of each kind that the topology holds on that controller.
        const std::map<std::string, std::string> SAMPLE = {
            {"{server_id}", "0"},
            {"{controller_id}", gen8 ? "1" : "0"},
            {"{physical_device_id}", "13"},
            {"{drivegroup_id}", "0"},
            {"{virtualdrive_id}", "1"},
            {"{enclosure_id}", gen8 ? "0" : "252"},
            {"{slot_id}", "0"},
            {"{phy_id}", "0"},
            {"{lane_id}", "0"},
            {"{physicalfunctions_id}", "0"},
            {"{group_id}", "0"},
        };
        std::string path;
        for (std::size_t i = 0; i < pattern.size();) {
            if (pattern[i] != '{') {
                path += pattern[i++];
                continue;
            }
            const std::size_t end = pattern.find('}', i);
            const auto sample = SAMPLE.find(pattern.substr(i, end + 1 - i));
            ASSERT_NE(sample, SAMPLE.end()) << pattern << ": a segment this walk has no element for";
            path += sample->second;
            i = end + 1;
        }
        const json value = descriptorOf(path);
        if (!value.is_object()) {
            unread.push_back(path);
            continue;
        }
        ++walked;
        const json actions = value.value("/properties/action"_json_pointer, json::array());
        const json allowed = value.value("/properties/isAllowed"_json_pointer, json::array());
        for (std::size_t i = 0; i < actions.size() && i < allowed.size(); ++i) {
            if (!actions[i].is_string() || allowed[i] != false) continue;
            ++refusals;
            SCOPED_TRACE(path + " " + actions[i].get<std::string>());
            const std::string body = bodyFor(path, value, actions[i]).dump();
            const e2e::Response r = postUnsent(PLACE.at(controller), path, body, false);
            // The body is one a client sends: its handler, where it refuses,
            // refuses what the controller holds, never a member it lacks.
            EXPECT_EQ(e2e::firstDescription(r).find("has no member"), std::string::npos) << body << " " << r.body;
        }
    }
    // The sample reaches most rows; those it does not are named here.
    EXPECT_GT(walked, 60u);
    EXPECT_GT(refusals, 30u);
    for (const std::string& path : unread) std::cout << "no descriptor read at " << path << "\n";
    ASSERT_EQ(sim("settle"), "ok");
}

// The routes whose only guard is the descriptor step, each asked what its
// descriptor offers false (gen7/0's global spare 12 as a JBOD drive, its
// free drive 13 as an enhanced one, a behaviour of the single-mode
// gen7/0, a slot's recovery and a certificate slot's invalidation there,
// the speeds of the IT controller gen7/2 and gen8/1's link speed, whose
// controllers cannot set them, and the unmap of gen8/1's virtual drive 1
// alone), once as it is and once with the first read
// its descriptor sends failed: refused both times, nothing sent, the model
// as it was. A certificate slot that does not exist sends nothing either.
TEST_F(DescriptorOffers, AFailedDescriptorReadHoldsTheWritesOfTheRoutesOnlyTheStepGuards)
{
    ASSERT_EQ(sim("reset"), "ok");
    ASSERT_EQ(sim("settle"), "ok");
    const std::string G7 = S + "gen7/0", G8 = S + "gen8/1";
    const struct {
        const char* controller;
        std::string path, action, body;
    } CASES[] = {
        {"gen7/0", G7 + "/physicalDevices/12/operations/STATE-CHANGE", "START",
         R"({"action": "START", "parameters": {"state": "JBOD"}})"},
        {"gen7/0", G7 + "/physicalDevices/13/operations/STATE-CHANGE", "START",
         R"({"action": "START", "parameters": {"state": "EPD"}})"},
        {"gen7/0", G7 + "/operations/BEHAVIOR", "CHANGE", ""},
        {"gen7/0", G7 + "/enclosures/252/slots/0/operations/RECOVER", "START", ""},
        {"gen7/0", G7 + "/slotgroups/0/slots/0/operations/MANAGE", "INVALIDATE", ""},
        {"gen7/2", S + "gen7/2/phys/0/operations/LINK-SPEED", "SET",
         R"({"action": "SET", "parameters": {"maxLinkSpeed": "6.0Gb"}})"},
        {"gen7/2", S + "gen7/2/lanes/0/operations/LANE-SPEED", "SET",
         R"({"action": "SET", "parameters": {"maxLaneSpeed": "8GT"}})"},
        {"gen8/1", G8 + "/operations/LINK-SPEED", "SET", ""},
        {"gen8/1", G8 + "/virtualdrives/1/operations/UNMAP", "ENABLE", ""},
    };
    // Refused, nothing sent, the controller as it was.
    const auto expectUnsent = [&](int place, const std::string& path, const std::string& body) {
        const json before = model()[place];
        EXPECT_EQ(sim("trace clear"), "ok");
        const e2e::Response r = call("POST", path, body);
        EXPECT_GE(r.status, 400) << body << " " << r.body;
        for (const std::string& line : writesSent()) ADD_FAILURE() << body << " sent: " << line;
        EXPECT_EQ(sim("settle"), "ok");
        for (const std::string& at : changedIn(place, before)) ADD_FAILURE() << body << " changed: " << at;
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.path + " " + c.action);
        const int place = PLACE.at(c.controller);
        // A lane's descriptor is the one entry of its list.
        const json read = json::parse(call("GET", c.path).body, nullptr, false);
        const json value = read.is_discarded()                              ? json()
                           : read.contains("value")                          ? read["value"]
                           : read.value("/values/0"_json_pointer, json());
        if (!value.is_object()) {
            ADD_FAILURE() << "no descriptor at " << c.path << ": " << read.dump().substr(0, 300);
            continue;
        }
        const json actions = value.value("/properties/action"_json_pointer, json::array());
        const json allowed = value.value("/properties/isAllowed"_json_pointer, json::array());
        std::size_t i = 0;
        while (i < actions.size() && actions[i] != c.action) ++i;
        if (i >= allowed.size()) {
            ADD_FAILURE() << c.action << " is not listed: " << value.dump().substr(0, 400);
            continue;
        }
        const std::string body = c.body.empty() ? bodyFor(c.path, value, c.action).dump() : c.body;
        // The premise: the action is not offered, or not the state asked.
        const json asked = json::parse(body).value("/parameters/state"_json_pointer, json());
        const json states = value.value("/parameters/allowedState"_json_pointer, json::array());
        if (allowed[i] != false && (asked.is_null() || std::find(states.begin(), states.end(), asked) != states.end())) {
            ADD_FAILURE() << "offered: " << value.dump().substr(0, 400);
            continue;
        }
        expectUnsent(place, c.path, body);
        // The first read the request sent, which the step's descriptor reads.
        std::string first;
        std::istringstream trace(e2e::readFile(*folder + "/trace.txt"));
        for (std::string line; first.empty() && std::getline(trace, line);)
            if (!e2e::sendsWrite(line)) first = line;
        if (first.empty()) {
            ADD_FAILURE() << "the request read nothing: its descriptor was not read from the controller";
            continue;
        }
        // By its opcode, or its library command where it has none.
        const std::string library = first.substr(0, first.find(' '));
        const std::size_t at = first.find(" opcode=") != std::string::npos ? first.find(" opcode=") + 8
                                                                           : first.find(' ') + 1;
        const std::string opcode = first.substr(at, first.find(' ', at) - at);
        ASSERT_EQ(sim("fail " + library + " " + std::to_string(place) + " " + opcode + " status=0x0C count=1"), "ok");
        expectUnsent(place, c.path, body);
        ASSERT_EQ(sim("clear"), "ok");
    }
    // The descriptor of a slot that does not exist cannot be read.
    expectUnsent(0, G7 + "/slotgroups/0/slots/9/operations/MANAGE", R"({"action": "INVALIDATE"})");
    ASSERT_EQ(sim("settle"), "ok");
}

// What a client builds from a descriptor is taken: gen7/0's lane 3 set to
// the first speed its LANE-SPEED offers, and, with member 9 of group 0
// marked missing, free drive 23 put into the group and the row its
// REPLACE-MISSING offers first.
TEST_F(DescriptorOffers, ABodyBuiltFromItsDescriptorIsTaken)
{
    ASSERT_EQ(sim("reset"), "ok");
    ASSERT_EQ(sim("settle"), "ok");
    const std::string G7 = S + "gen7/0";
    const std::string lane = G7 + "/lanes/3/operations/LANE-SPEED";
    const json listed = json::parse(call("GET", lane).body, nullptr, false);
    const json speed = listed.is_discarded() ? json() : listed.value("/values/0"_json_pointer, json());
    ASSERT_TRUE(speed.is_object()) << listed.dump();
    const std::string set = bodyFor(lane, speed, "SET").dump();
    const e2e::Response speedSet = call("POST", lane, set);
    EXPECT_EQ(speedSet.status, 200) << set << " " << speedSet.body;

    const std::string member = G7 + "/physicalDevices/9/operations/";
    ASSERT_EQ(
        call("POST", member + "STATE-CHANGE", R"({"action": "START", "parameters": {"state": "OFFLINE"}})").status,
        200);
    ASSERT_EQ(sim("settle"), "ok");
    ASSERT_EQ(call("POST", member + "MARK-MISSING", R"({"action": "SET"})").status, 200);
    ASSERT_EQ(sim("settle"), "ok");
    const std::string replace = G7 + "/physicalDevices/23/operations/REPLACE-MISSING";
    const json offered = descriptorOf(replace);
    const json target = offered.value("/parameters/allowedElement/0"_json_pointer, json());
    ASSERT_TRUE(target.is_object()) << offered.dump();
    // Each member the entry names, a list by its first choice.
    json parameters = json::object();
    for (auto it = target.begin(); it != target.end(); ++it)
        parameters[it.key()] = it.value().is_array() && !it.value().empty() ? it.value()[0] : it.value();
    const std::string fill = json{{"action", "SET"}, {"parameters", parameters}}.dump();
    const e2e::Response filled = call("POST", replace, fill);
    EXPECT_EQ(filled.status, 200) << fill << " " << filled.body;
    ASSERT_EQ(sim("settle"), "ok");
    EXPECT_EQ(model()[0]["arrays"][0]["drives"], json::parse("[8, 23, 10, 11]")) << fill;
    ASSERT_EQ(sim("reset"), "ok");
    ASSERT_EQ(sim("settle"), "ok");
}

}  // namespace
