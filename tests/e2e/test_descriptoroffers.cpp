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
const std::map<std::string, int> PLACE = {{"gen7/0", 0}, {"gen8/0", 5}, {"gen8/1", 6}};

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

    static json descriptorOf(const std::string& path)
    {
        const e2e::Response r = call("GET", path);
        const json body = json::parse(r.body, nullptr, false);
        if (r.status != 200 || body.is_discarded() || !body.contains("value") || !body["value"].is_object())
            return json();
        return body["value"];
    }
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
// action its descriptor offers false is refused, and nothing is sent.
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
            postUnsent(PLACE.at(controller), path, json{{"action", actions[i]}, {"parameters", json::object()}}.dump(),
                       false);
        }
    }
    // The sample reaches most rows; those it does not are named here.
    EXPECT_GT(walked, 60u);
    EXPECT_GT(refusals, 30u);
    for (const std::string& path : unread) std::cout << "no descriptor read at " << path << "\n";
    ASSERT_EQ(sim("settle"), "ok");
}

}  // namespace
