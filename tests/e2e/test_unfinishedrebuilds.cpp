// A member whose rebuild did not finish holds only part of its array's
// data and is not handed back online, through lighttpd on the default
// topology (its clock held): on gen7/0 and gen8/0, a rebuild stopped by the
// drive's OFFLINE, by REBUILD STOP or by pulling the drive and putting it
// back leaves the drive offline, its ONLINE refused by name with nothing
// sent and the model unchanged, its virtual drives degraded, and its
// REBUILD START offered and run to the end. A Gen8 member that failed goes
// back online only with the force its descriptor names.

#include "Accounts.h"
#include "Answers.h"
#include "Operations.h"
#include "Rig.h"
#include "WriteRouteRows.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

typedef nlohmann::json Json;

// gen8/0: array 0 of drives 0 to 3 under virtual drives 0 and 1 (RAID 5);
// its spare 4, a solid-state drive, stands in for none of them.
const std::string GEN8 = "/1.0/servers/0/controllers/gen8/0/physicalDevices/";
const int GEN8_MODEL = 5;
const char* const ONLINE = R"({"action": "START", "parameters": {"state": "ONLINE"}})";
const char* const FORCED_ONLINE = R"({"action": "START", "parameters": {"state": "ONLINE", "isForceRequired": true}})";

class UnfinishedRebuilds : public e2e::OlderDriveOperationTest<UnfinishedRebuilds> {
public:
    static constexpr const char* NAME = "unfinishedrebuilds";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        options.env["ZALTRA_SIM_TOPOLOGY"] = e2e::shippedTopologyOnAManualClock(folder);
        options.env["ZALTRA_SIM_TRACE"] = folder + "/trace.txt";
    }

protected:
    void TearDown() override
    {
        OlderDriveOperationTest::TearDown();
        if (rig == nullptr) return;
        sim("event " + std::to_string(GEN8_MODEL) + " 14");
        sim("settle");
    }

    static Json jsonGet(const std::string& path)
    {
        const e2e::Response r = get(path);
        EXPECT_EQ(r.status, 200) << path << " " << r.body;
        const Json body = Json::parse(r.body, nullptr, false);
        return body.is_object() && body.contains("value") ? body["value"] : Json::object();
    }
    // A descriptor once it offers `state` the way `offered` says, or the
    // last one read.
    static Json awaitOffer(const std::string& path, const char* state, bool offered)
    {
        Json value;
        e2e::eventually([&] {
            value = jsonGet(path);
            const Json states = value.value("/parameters/allowedState"_json_pointer, Json::array());
            return (std::find(states.begin(), states.end(), state) != states.end()) == offered;
        });
        return value;
    }
    static Json modelDrive(int place, int id)
    {
        const Json controllers = model();
        for (const Json& d : controllers[place]["drives"])
            if (d["deviceId"] == id) return d;
        return Json();
    }
    static int vdState(int place, int target)
    {
        const Json controllers = model();
        for (const Json& v : controllers[place]["virtualDrives"])
            if (v["targetId"] == target) return v["state"].get<int>();
        return -1;
    }
    static void expectVdStates(int place, const std::vector<int>& targets, int state)
    {
        for (int target : targets) EXPECT_EQ(vdState(place, target), state) << "virtual drive " << target;
    }
    // The POST refused with 400 and the code, its description holding
    // `text`: nothing sent, the model as it was.
    static void expectRefused(const std::string& path, const std::string& body, long long code, const std::string& text)
    {
        const Json before = model();
        ASSERT_EQ(sim("trace clear"), "ok");
        const e2e::Response r = post(path, body);
        EXPECT_EQ(r.status, 400) << path << " " << body << " " << r.body;
        EXPECT_EQ(e2e::firstCode(r), code) << r.body;
        EXPECT_NE(e2e::firstDescription(r).find(text), std::string::npos) << r.body;
        for (const std::string& line : e2e::writesIn(e2e::readFile(*folder + "/trace.txt")))
            ADD_FAILURE() << path << " " << body << " sent: " << line;
        ASSERT_EQ(sim("settle"), "ok");
        for (const std::string& at : changedSince(before)) ADD_FAILURE() << path << " " << body << " changed: " << at;
    }
    static void posted(const std::string& path, const std::string& body)
    {
        const e2e::Response r = post(path, body);
        ASSERT_EQ(r.status, 200) << path << " " << body << " " << r.body;
        ASSERT_EQ(sim("settle"), "ok");
    }
};

std::string unfinished(int drive)
{
    return "Physical drive " + std::to_string(drive) + " holds only part of its array's data: its rebuild did not finish";
}

}  // namespace

// gen7/0's global spare 12 rebuilds failed member 10 of array 0 (virtual
// drives 0 and 1, RAID 5) or member 24 of array 4 (4 and 8, RAID 6), and
// its rebuild is stopped at 2 %.
TEST_F(UnfinishedRebuilds, AnOlderSpareWhoseRebuildWasStoppedIsNotHandedBackOnline)
{
    const struct {
        const char* how;
        const char* failed;
        std::vector<int> vds;
        int degraded;  // the virtual drives' state meanwhile
        std::string stopPath, stopBody;  // a request; a simulator line where the body is empty
    } cases[] = {
        {"its OFFLINE", "pd 0 10 fail", {0, 1}, 2, operation("12", "STATE-CHANGE"),
         R"({"action": "START", "parameters": {"state": "OFFLINE"}})"},
        {"REBUILD STOP", "pd 0 24 fail", {4, 8}, 1, operation("12", "REBUILD"), R"({"action": "STOP"})"},
        {"a pull and re-insert", "pd 0 10 fail", {0, 1}, 2, "pd 0 12 remove", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        TearDown();
        ASSERT_EQ(sim(c.failed).rfind("ok", 0), 0u);
        ASSERT_EQ(sim("tick 2"), "ok");
        ASSERT_EQ(sim("settle"), "ok");
        ASSERT_EQ(modelDrive(0, 12)["state"], "rebuild");
        if (c.stopBody.empty()) {
            ASSERT_EQ(sim(c.stopPath), "ok");
            ASSERT_EQ(sim("pd 0 12 insert"), "ok");
            ASSERT_EQ(sim("settle"), "ok");
        } else {
            ASSERT_NO_FATAL_FAILURE(posted(c.stopPath, c.stopBody));
        }
        const Json spare = modelDrive(0, 12);
        EXPECT_EQ(spare["state"], "offline") << spare.dump();
        EXPECT_EQ(spare["rebuildUnfinished"], true) << spare.dump();
        EXPECT_EQ(spare["operations"], Json::object()) << spare.dump();

        const Json offered = awaitOffer(operation("12", "STATE-CHANGE"), "FAILED", true);
        EXPECT_EQ(offered["parameters"]["allowedState"], Json::array({"FAILED"})) << offered.dump();
        expectRefused(operation("12", "STATE-CHANGE"), ONLINE, 69633, unfinished(12));
        expectVdStates(0, c.vds, c.degraded);

        EXPECT_EQ(jsonGet(operation("12", "REBUILD"))["properties"]["isAllowed"], Json::array({true, false, false, false}));
        ASSERT_NO_FATAL_FAILURE(posted(operation("12", "REBUILD"), R"({"action": "START"})"));
        ASSERT_EQ(sim("tick 110"), "ok");
        ASSERT_EQ(sim("settle"), "ok");
        const Json rebuilt = modelDrive(0, 12);
        EXPECT_EQ(rebuilt["state"], "online") << rebuilt.dump();
        EXPECT_EQ(rebuilt["rebuildUnfinished"], false) << rebuilt.dump();
        expectVdStates(0, c.vds, 3);
    }
}

// gen8/0's member 1 failed, rebuilt in its place and the rebuild stopped.
TEST_F(UnfinishedRebuilds, AGen8MemberWhoseRebuildWasStoppedIsNotHandedBackOnline)
{
    ASSERT_EQ(sim("pd 5 1 fail").rfind("ok", 0), 0u);
    ASSERT_EQ(sim("settle"), "ok");
    awaitOffer(GEN8 + "1/operations/STATE-CHANGE", "ONLINE", true);
    ASSERT_NO_FATAL_FAILURE(posted(GEN8 + "1/operations/REBUILD", R"({"action": "START"})"));
    ASSERT_EQ(sim("tick 2"), "ok");
    ASSERT_NO_FATAL_FAILURE(posted(GEN8 + "1/operations/REBUILD", R"({"action": "STOP"})"));
    const Json member = modelDrive(GEN8_MODEL, 1);
    EXPECT_EQ(member["state"], "offline") << member.dump();
    EXPECT_EQ(member["rebuildUnfinished"], true) << member.dump();

    const Json offered = awaitOffer(GEN8 + "1/operations/STATE-CHANGE", "ONLINE", false);
    EXPECT_EQ(offered["parameters"]["allowedState"], Json::array({"FAILED"})) << offered.dump();
    for (const char* body : {ONLINE, FORCED_ONLINE}) {
        SCOPED_TRACE(body);
        expectRefused(GEN8 + "1/operations/STATE-CHANGE", body, 69633, unfinished(1));
    }
    expectVdStates(GEN8_MODEL, {0, 1}, 2);
    EXPECT_EQ(jsonGet(GEN8 + "1/operations/REBUILD")["properties"]["isAllowed"][0], true);
    ASSERT_NO_FATAL_FAILURE(posted(GEN8 + "1/operations/REBUILD", R"({"action": "START"})"));
    EXPECT_EQ(modelDrive(GEN8_MODEL, 1)["state"], "rebuild");
}

// gen8/0's member 1 failed, no spare standing in: its firmware takes it
// back online by force alone, as its descriptor says.
TEST_F(UnfinishedRebuilds, AFailedGen8MemberGoesBackOnlineOnlyWithTheForceItsDescriptorNames)
{
    ASSERT_EQ(sim("pd 5 1 fail").rfind("ok", 0), 0u);
    ASSERT_EQ(sim("settle"), "ok");
    const Json offered = awaitOffer(GEN8 + "1/operations/STATE-CHANGE", "ONLINE", true);
    const Json states = offered["parameters"]["allowedState"];
    const Json force = offered["properties"]["isForceRequired"];
    ASSERT_EQ(states.size(), force.size()) << offered.dump();
    for (std::size_t i = 0; i < states.size(); ++i)
        EXPECT_EQ(force[i], states[i] == "ONLINE") << states[i];

    expectRefused(GEN8 + "1/operations/STATE-CHANGE", ONLINE, 69637, "Operation is either not allowed or not supported");
    expectVdStates(GEN8_MODEL, {0, 1}, 2);
    ASSERT_NO_FATAL_FAILURE(posted(GEN8 + "1/operations/STATE-CHANGE", FORCED_ONLINE));
    const Json member = modelDrive(GEN8_MODEL, 1);
    EXPECT_EQ(member["state"], "online") << member.dump();
    EXPECT_EQ(member["forcedState"], true) << member.dump();
    expectVdStates(GEN8_MODEL, {0, 1}, 3);
}
