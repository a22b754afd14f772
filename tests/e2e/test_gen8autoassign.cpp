// A Gen8 controller's auto-assign policy through lighttpd: the first
// simulated Gen8 controller reports its standing policy ("UnAssigned" at
// start), takes any of the three and runs "Supervisor" or "Weighted Round
// Robin" once on the devices that wait for a function; the second has no
// auto-assign. Refused requests leave no auto-assign write in the trace.
// Of the drives the first controller's firmware lists as waiting, 0 to 3
// are members of its boot array and 4 its global spare: only drive 5,
// free, is a host's to take.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"
#include "WriteRouteRows.h"

#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "libsysbase/Json.h"

namespace {

using e2e::flags;
using e2e::texts;

const char* const SIM_CONTROLLER = "5";
const std::string PREFIX = "/orvane/storage/qx/api";
const std::string BASE = "/1.0/servers/0/controllers/gen8/0";
const std::string PLAIN = "/1.0/servers/0/controllers/gen8/1";
const std::string AUTO_ASSIGN = BASE + "/operations/AUTO-ASSIGN";

std::string text(const json::UnknownElement& e)
{
    return e.type() == json::Type::String ? static_cast<const json::String&>(e).Value() : "<not a text>";
}
long long code(const json::Object& answer)
{
    const json::Array& status = answer["status"];
    if (status.Empty()) return -1;
    const json::Object& entry = status[0];
    return static_cast<long long>(static_cast<const json::Number&>(entry["code"]).Value());
}
// The policy names of one "allowed" entry.
std::vector<std::string> policies(const json::Object& entry, const char* kind)
{
    std::vector<std::string> out;
    for (const json::UnknownElement& e : static_cast<const json::Array&>(entry[kind]))
        out.push_back(text(static_cast<const json::Object&>(e)["policy"]));
    return out;
}
std::string once(const std::string& policy)
{
    return R"({"action": "CHANGE", "subType": {"EXECUTEONCE": {"parameters": {"policy": ")" + policy + R"("}}}})";
}
std::string standing(const std::string& policy)
{
    return R"({"action": "CHANGE", "subType": {"SETPOLICY": {"parameters": {"policy": ")" + policy + R"("}}}})";
}

class Gen8AutoAssign : public e2e::LoggedInTest<Gen8AutoAssign> {
public:
    static constexpr const char* NAME = "gen8autoassign";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        options.env["ZALTRA_SIM_TRACE"] = folder + "/trace";
    }

protected:
    static e2e::Response call(const std::string& method, const std::string& path, const std::string& body = "",
                              const std::string* session = nullptr)
    {
        return rig->request(method, PREFIX + path, body, {session ? *session : *admin});
    }
    static json::Object get(const std::string& path)
    {
        const e2e::Response r = call("GET", path);
        EXPECT_EQ(r.status, 200) << path << " " << r.body;
        return e2e::bodyOf(r);
    }
    // How many commands that may write the trace holds.
    static int writesInTrace() { return int(e2e::writesIn(e2e::readFile(*folder + "/trace")).size()); }
    static void clearTrace() { EXPECT_EQ(sim("trace clear"), "ok"); }
    // The standing policy as the controller resource shows it, once it is
    // the one wanted (the controller's notice refreshes the cached record).
    static std::string policyBecomes(const std::string& wanted)
    {
        std::string now;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (now != wanted && std::chrono::steady_clock::now() < until) {
            const json::Object resource = get("/1.0/servers/0/qx/controllers/gen8/0");
            now = text(resource["value"]["properties"]["autoAssignPolicy"]["current"]);
            if (now != wanted) usleep(50 * 1000);
        }
        return now;
    }
    // The drives the simulated controller's functions expose, by id.
    static std::vector<int> mappedDrives()
    {
        std::vector<int> ids;
        const nlohmann::json now = model();
        for (const nlohmann::json& f : now[std::stoi(SIM_CONTROLLER)]["gen8"]["functions"])
            for (int id : f["drives"]) ids.push_back(id);
        return ids;
    }
    static std::vector<std::string> deviceMap(const char* which, const char* kind, const char* function = "1")
    {
        const json::Object map = get(BASE + "/physicalfunctions/" + function + "/operations/DEVICE-MAP");
        return texts(map["value"]["parameters"][which][kind]);
    }
};

TEST_F(Gen8AutoAssign, TheDescriptorOffersThePoliciesTheControllerReports)
{
    const json::Object answer = get(AUTO_ASSIGN);
    EXPECT_EQ(code(answer), 0);
    const json::Object& value = answer["value"];
    EXPECT_EQ(text(value["self"]["uri"]), PREFIX + AUTO_ASSIGN);
    EXPECT_EQ(text(value["self"]["type"]), "OPERATION");
    EXPECT_EQ(text(value["upon"]["uri"]), PREFIX + BASE);
    EXPECT_EQ(text(value["upon"]["type"]), "CONTROLLER");
    const json::Object& properties = value["properties"];
    std::vector<std::string> order;
    for (const json::Object::Member& m : properties) order.push_back(m.name);
    EXPECT_EQ(order, (std::vector<std::string>{"type", "isAllowed", "isProgressAvailable", "action", "subType", "state",
                                               "isRebootRequired"}));
    EXPECT_EQ(text(properties["type"]), "AUTO-ASSIGN");
    EXPECT_EQ(texts(properties["action"]), (std::vector<std::string>{"CHANGE", "CHANGEIMMEDIATE"}));
    EXPECT_EQ(flags(properties["isAllowed"]), (std::vector<bool>{true, true}));
    EXPECT_EQ(flags(properties["isRebootRequired"]), (std::vector<bool>{false, false}));
    const json::Array& allowed = value["parameters"]["allowed"];
    ASSERT_EQ(allowed.Size(), 2u) << json::Writer::ToString(answer);
    EXPECT_EQ(policies(allowed[0], "SETPOLICY"),
              (std::vector<std::string>{"UnAssigned", "Supervisor", "Weighted Round Robin"}));
    EXPECT_EQ(policies(allowed[1], "EXECUTEONCE"), (std::vector<std::string>{"Supervisor", "Weighted Round Robin"}));

    // Without auto-assign: nothing to change, and no link.
    const json::Object plain = get(PLAIN + "/operations/AUTO-ASSIGN");
    const json::Object& none = plain["value"];
    EXPECT_FALSE(none.Has("self"));
    EXPECT_FALSE(none.Has("upon"));
    EXPECT_FALSE(static_cast<const json::Object&>(none["properties"]).Has("type"));
    EXPECT_EQ(flags(none["properties"]["isAllowed"]), (std::vector<bool>{false, false}));
    EXPECT_TRUE(texts(none["properties"]["action"]).empty());
    EXPECT_TRUE(flags(none["properties"]["isRebootRequired"]).empty());
    const json::Object& mode = static_cast<const json::Array&>(none["parameters"]["allowed"])[0];
    EXPECT_EQ(text(mode["mode"]), "NONE");

    // A read-only caller is refused the descriptor, so its operation list
    // offers no auto-assign; a caller with full access finds it there.
    const e2e::Response refused = call("GET", AUTO_ASSIGN, "", viewer);
    EXPECT_EQ(refused.status, 403) << refused.body;
    EXPECT_EQ(code(e2e::bodyOf(refused)), 5059);
    auto listed = [&](const std::string* session) {
        const e2e::Response r = call("GET", BASE + "/operations?queryparam=5", "", session);
        EXPECT_EQ(r.status, 200) << r.body;
        int n = 0;
        const json::Object list = e2e::bodyOf(r);
        for (const json::UnknownElement& e : static_cast<const json::Array&>(list["values"]))
            n += text(static_cast<const json::Object&>(e)["properties"]["type"]) == "AUTO-ASSIGN";
        return n;
    };
    EXPECT_EQ(listed(admin), 1);
    EXPECT_EQ(listed(viewer), 0);
}

TEST_F(Gen8AutoAssign, AStandingPolicyIsSetOnceAndThenInForce)
{
    ASSERT_EQ(policyBecomes("UnAssigned"), "UnAssigned");
    clearTrace();
    const e2e::Response set = call("POST", AUTO_ASSIGN, standing("Supervisor"));
    ASSERT_EQ(set.status, 200) << set.body;
    EXPECT_EQ(code(e2e::bodyOf(set)), 0);
    EXPECT_EQ(writesInTrace(), 1);
    EXPECT_EQ(policyBecomes("Supervisor"), "Supervisor");
    // The policy in force is not sent again.
    clearTrace();
    const e2e::Response again = call("POST", AUTO_ASSIGN, standing("Supervisor"));
    EXPECT_EQ(again.status, 400) << again.body;
    EXPECT_EQ(code(e2e::bodyOf(again)), 69637);
    EXPECT_EQ(writesInTrace(), 0);
    // Setting a policy assigns nothing by itself.
    EXPECT_EQ(deviceMap("unAssignedDevices", "physicalDevices").size(), 1u);
    ASSERT_EQ(call("POST", AUTO_ASSIGN, standing("UnAssigned")).status, 200);
    EXPECT_EQ(policyBecomes("UnAssigned"), "UnAssigned");
}

// A run once exposes every waiting drive it gives a function to that
// function's host: it takes only those that hold no one else's data. An
// array's member or a spare stays waiting, never sent, and once nothing
// else waits the run is neither offered nor sent.
TEST_F(Gen8AutoAssign, RunningAPolicyOnceGivesTheWaitingDrivesAFunction)
{
    const std::string drive5 = PREFIX + BASE + "/physicalDevices/5";
    ASSERT_EQ(deviceMap("unAssignedDevices", "physicalDevices"), std::vector<std::string>{drive5});
    ASSERT_TRUE(deviceMap("assignedDevices", "physicalDevices").empty());
    EXPECT_EQ(flags(get(AUTO_ASSIGN)["value"]["properties"]["isAllowed"]), (std::vector<bool>{true, true}));
    // "UnAssigned" run once is taken by the controller but gives no drive a function.
    clearTrace();
    const e2e::Response nothing = call("POST", AUTO_ASSIGN, once("UnAssigned"));
    EXPECT_EQ(nothing.status, 400) << nothing.body;
    EXPECT_EQ(code(e2e::bodyOf(nothing)), 69637);
    EXPECT_EQ(writesInTrace(), 1);
    EXPECT_EQ(deviceMap("unAssignedDevices", "physicalDevices"), std::vector<std::string>{drive5});

    const e2e::Response ran = call("POST", AUTO_ASSIGN, once("Weighted Round Robin"));
    ASSERT_EQ(ran.status, 200) << ran.body;
    // The host function takes the free drive; the supervisor none, and
    // the boot array's members and spare no function.
    EXPECT_EQ(deviceMap("assignedDevices", "physicalDevices"), std::vector<std::string>{drive5});
    EXPECT_EQ(mappedDrives(), std::vector<int>{5});
    EXPECT_TRUE(deviceMap("unAssignedDevices", "physicalDevices").empty());
    // The controller offers logical drives: the waiting virtual drive is
    // the host function's too.
    EXPECT_TRUE(deviceMap("unAssignedDevices", "virtualDrives").empty());
    // The standing policy is left as it was.
    EXPECT_EQ(code(e2e::bodyOf(call("POST", AUTO_ASSIGN, standing("UnAssigned")))), 69637);

    // Only the members and the spare wait now: the run is not offered,
    // and refused with nothing sent.
    EXPECT_EQ(flags(get(AUTO_ASSIGN)["value"]["properties"]["isAllowed"]), (std::vector<bool>{true, false}));
    const nlohmann::json before = model();
    clearTrace();
    const e2e::Response none = call("POST", AUTO_ASSIGN, once("Supervisor"));
    EXPECT_EQ(none.status, 400) << none.body;
    EXPECT_EQ(code(e2e::bodyOf(none)), 5068);
    EXPECT_EQ(writesInTrace(), 0);
    EXPECT_EQ(changedSince(before), std::vector<std::string>{});

    // What the run mapped goes back to waiting, for the tests that follow.
    const e2e::Response restored =
        call("POST", BASE + "/physicalfunctions/1/operations/DEVICE-MAP",
             R"({"action": "REMOVE", "parameters": {"physicalDevices": [")" + drive5 + R"("], "virtualDrives": [")" +
                 PREFIX + BASE + R"(/virtualDrives/1"]}})");
    EXPECT_EQ(restored.status, 200) << restored.body;
}

TEST_F(Gen8AutoAssign, RequestsThatNameNoApplicablePolicySendNothing)
{
    const std::string both =
        R"({"action": "CHANGE", "subType": {"SETPOLICY": {"parameters": {"policy": "Supervisor"}},)"
        R"( "EXECUTEONCE": {"parameters": {"policy": "Supervisor"}}}})";
    const struct {
        std::string path;
        std::string body;
        long status;
        long long code;
    } cases[] = {
        {AUTO_ASSIGN, R"({"action": "change", "subType": {"SETPOLICY": {"parameters": {"policy": "Supervisor"}}}})",
         400, 69633},
        {AUTO_ASSIGN, R"({"subType": {"SETPOLICY": {"parameters": {"policy": "Supervisor"}}}})", 400, 69633},
        {AUTO_ASSIGN, R"({"action": 1, "subType": {}})", 400, 69633},
        {AUTO_ASSIGN, R"({"action": "CHANGE", "subType": {}})", 400, 69637},
        {AUTO_ASSIGN, both, 400, 69637},
        // A body of another shape.
        {AUTO_ASSIGN, R"({"action": "CHANGE"})", 400, 69633},
        {AUTO_ASSIGN, R"({"action": "CHANGE", "subType": "SETPOLICY"})", 400, 69633},
        {AUTO_ASSIGN, R"({"action": "CHANGE", "subType": {"SETPOLICY": {"policy": "Supervisor"}}})", 400, 69633},
        {AUTO_ASSIGN, R"({"action": "CHANGE", "subType": {"EXECUTEONCE": {"parameters": {"policy": 1}}}})", 400,
         69633},
        // Names are compared whole and in their case; "NONE" is no policy.
        {AUTO_ASSIGN, standing("supervisor"), 400, 69637},
        {AUTO_ASSIGN, standing("Supervisor "), 400, 69637},
        {AUTO_ASSIGN, standing("NONE"), 400, 69637},
        {AUTO_ASSIGN, once("weighted round robin"), 400, 69637},
        {PLAIN + "/operations/AUTO-ASSIGN", standing("Supervisor"), 400, 69637},
        {"/1.0/servers/0/controllers/gen8/1a/operations/AUTO-ASSIGN", standing("Supervisor"), 404, 69633},
        {"/1.0/servers/0/controllers/gen8/4294967296/operations/AUTO-ASSIGN", standing("Supervisor"), 404, 69633},
    };
    for (const auto& c : cases) {
        clearTrace();
        const e2e::Response r = call("POST", c.path, c.body);
        EXPECT_EQ(r.status, c.status) << c.body << " " << r.body;
        EXPECT_EQ(code(e2e::bodyOf(r)), c.code) << c.body;
        EXPECT_EQ(writesInTrace(), 0) << c.body;
    }
    clearTrace();
    const e2e::Response readOnly = call("POST", AUTO_ASSIGN, standing("Supervisor"), viewer);
    EXPECT_EQ(readOnly.status, 403) << readOnly.body;
    EXPECT_EQ(writesInTrace(), 0);
    EXPECT_EQ(call("GET", "/1.0/servers/0/controllers/gen8/x/operations/AUTO-ASSIGN").status, 404);
}

TEST_F(Gen8AutoAssign, AControllerWithLogicalDrivesGivesTheWaitingVirtualDriveAFunctionToo)
{
    ASSERT_EQ(sim(std::string("patch ") + SIM_CONTROLLER + " ctrl QX8_CTRL_STATIC_INFO maxLDs=64"), "ok");
    // The controller resource reads the controller afresh into the cache.
    double limit = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (limit != 64 && std::chrono::steady_clock::now() < until) {
        const json::Object resource = get("/1.0/servers/0/qx/controllers/gen8/0");
        const json::UnknownElement& value = resource["value"]["properties"]["maxLimit"]["virtualDrive"];
        limit = value.type() == json::Type::Number ? static_cast<const json::Number&>(value).Value() : 0;
        if (limit != 64) usleep(50 * 1000);
    }
    ASSERT_EQ(limit, 64);
    ASSERT_EQ(deviceMap("unAssignedDevices", "virtualDrives"), (std::vector<std::string>{PREFIX + BASE + "/virtualDrives/1"}));
    const e2e::Response ran = call("POST", AUTO_ASSIGN, once("Supervisor"));
    EXPECT_EQ(ran.status, 200) << ran.body;
    EXPECT_TRUE(deviceMap("unAssignedDevices", "virtualDrives").empty());
    EXPECT_EQ(deviceMap("assignedDevices", "virtualDrives", "0"),
              (std::vector<std::string>{PREFIX + BASE + "/virtualDrives/1"}));
    // The host function keeps the virtual drive it had.
    EXPECT_EQ(deviceMap("assignedDevices", "virtualDrives"), (std::vector<std::string>{PREFIX + BASE + "/virtualDrives/0"}));
    EXPECT_EQ(sim(std::string("patch ") + SIM_CONTROLLER + " ctrl clear"), "ok");
}

}  // namespace
