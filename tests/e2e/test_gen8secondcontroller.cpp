// The virtual drives of the second of two Gen8 controllers through
// lighttpd. Both controllers hold drives of the same target ids, named
// apart, and only the second holds a third: every read, change and
// operation on a drive of controller 1 must reach controller 1's drive
// and leave controller 0's drive of the same target id as it was.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"

#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

// Two simulated controllers with overlapping target ids stand behind one server, so a route that
// lost the controller index would still answer 200 and only a name or the model would show it. The
// fixture writes the topology and names it to the simulator through the rig's options. Requests go
// out through call(), and the outcome is read back either over HTTP, as names, or from the
// simulator's dump, as modelDrive() does. A change made through the server needs refresh() before
// it is read over HTTP. The read test expects the original names and stands before the tests that
// rename and delete.
const char* const TOPOLOGY = R"({"clock": "manual", "controllers": [
  {"kind": "GEN8", "product": "SIM-GEN8 FIRST", "serial": "SIMG8TWO0", "sasAddress": "0x5000000000000f10",
   "pci": {"bus": 8, "device": 0, "function": 0}, "package": "8.4.0.0-0001",
   "enclosures": [{"id": 2, "slots": 8, "position": 1}],
   "drives": [
     {"deviceId": 0, "enclosure": 2, "slot": 0, "blocks": 3907029168, "state": "online"},
     {"deviceId": 1, "enclosure": 2, "slot": 1, "blocks": 3907029168, "state": "online"},
     {"deviceId": 2, "enclosure": 2, "slot": 2, "blocks": 3907029168, "state": "online"},
     {"deviceId": 3, "enclosure": 2, "slot": 3, "blocks": 3907029168, "state": "online"}],
   "arrays": [{"ref": 0, "drives": [0, 1]}, {"ref": 1, "drives": [2, 3]}],
   "virtualDrives": [
     {"targetId": 0, "raid": 1, "arrays": [0], "name": "zero-a"},
     {"targetId": 1, "raid": 1, "arrays": [1], "name": "zero-b"}]},
  {"kind": "GEN8", "product": "SIM-GEN8 SECOND", "serial": "SIMG8TWO1", "sasAddress": "0x5000000000000f20",
   "pci": {"bus": 9, "device": 0, "function": 0}, "package": "8.4.0.0-0001",
   "enclosures": [{"id": 2, "slots": 8, "position": 1}],
   "drives": [
     {"deviceId": 0, "enclosure": 2, "slot": 0, "blocks": 3907029168, "state": "online"},
     {"deviceId": 1, "enclosure": 2, "slot": 1, "blocks": 3907029168, "state": "online"},
     {"deviceId": 2, "enclosure": 2, "slot": 2, "blocks": 3907029168, "state": "online"},
     {"deviceId": 3, "enclosure": 2, "slot": 3, "blocks": 3907029168, "state": "online"},
     {"deviceId": 4, "enclosure": 2, "slot": 4, "blocks": 3907029168, "state": "online"},
     {"deviceId": 5, "enclosure": 2, "slot": 5, "blocks": 3907029168, "state": "online"}],
   "arrays": [{"ref": 0, "drives": [0, 1]}, {"ref": 1, "drives": [2, 3]}, {"ref": 2, "drives": [4, 5]}],
   "virtualDrives": [
     {"targetId": 0, "raid": 1, "arrays": [0], "name": "one-a"},
     {"targetId": 1, "raid": 1, "arrays": [1], "name": "one-b"},
     {"targetId": 2, "raid": 1, "arrays": [2], "name": "one-c"}]}
]})";

// The two prefixes differ in the controller index alone, so one target id appended to each names
// two different drives: "/1" is zero-b under FIRST and one-b under SECOND.
const std::string FIRST = "/1.0/servers/0/controllers/gen8/0/virtualdrives";
const std::string SECOND = "/1.0/servers/0/controllers/gen8/1/virtualdrives";

class Gen8SecondController : public e2e::LoggedInTest<Gen8SecondController> {
public:
    static constexpr const char* NAME = "gen8secondcontroller";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        e2e::writeFile(folder + "/topology.json", TOPOLOGY);
        // The path set here must be the file written above, as the simulator takes its controllers
        // from it; their order there gives the indices 0 and 1 in the routes and in the dump.
        options.env["ZALTRA_SIM_TOPOLOGY"] = folder + "/topology.json";
        // The array scan the drive-group routes read.
        options.extraPlugins.push_back(ZALTRA_E2E_STAND_INS);
    }

protected:
    // Sends the request with the admin session's cookie and hands back the answer unchecked; the
    // status is for the caller to assert.
    static e2e::Response call(const char* method, const std::string& path, const std::string& body = "")
    {
        return rig->request(method, rig->uriPrefix() + path, body, {*admin});
    }
    // Parses with exceptions off, so a body that is no JSON gives a discarded value here instead
    // of a parse exception.
    static nlohmann::json answer(const e2e::Response& r) { return nlohmann::json::parse(r.body, nullptr, false); }
    // The model's drive of the target id on the controller at position
    // `controller`, null when it has none.
    static nlohmann::json modelDrive(int controller, unsigned target)
    {
        // The dump comes from the simulator and not through the server's routes, so records the
        // command layer keeps cannot hide or delay a change in it.
        const nlohmann::json dump = nlohmann::json::parse(sim("dump"));
        for (const nlohmann::json& d : dump["controllers"][controller]["virtualDrives"])
            if (d["targetId"] == target) return d;
        // The null pointer becomes a JSON null, which the deletion check recognises with
        // is_null().
        return nullptr;
    }
    // Gives the names in the order the route lists them, so comparing the vectors checks count and
    // order too. A wrong status is recorded without stopping, and an answer without "values"
    // counts as an empty list.
    static std::vector<std::string> listedNames(const std::string& list)
    {
        const e2e::Response r = call("GET", list);
        EXPECT_EQ(r.status, 200) << list << " " << r.body;
        std::vector<std::string> names;
        for (const nlohmann::json& v : answer(r).value("values", nlohmann::json::array()))
            names.push_back(v["properties"].value("name", "<none>"));
        return names;
    }
    // The command layer keeps the records it read: the controller's
    // re-initialisation has it read them again.
    static void refresh()
    {
        // Both controllers get the event, because a test reads drives of both after a change and a
        // stale record of controller 0 would hide a rename that went astray.
        sim("event 0 14");
        sim("event 1 14");
    }
};

TEST_F(Gen8SecondController, ReadsNameTheSecondControllersDrives)
{
    EXPECT_EQ(listedNames(SECOND), (std::vector<std::string>{"one-a", "one-b", "one-c"}));
    EXPECT_EQ(listedNames(FIRST), (std::vector<std::string>{"zero-a", "zero-b"}));

    // Target id 2 exists on controller 1 only, so a route that went to controller 0 would find
    // nothing; id 1 below exists on both, and there the name decides.
    e2e::Response r = call("GET", SECOND + "/2");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(answer(r)["value"]["properties"]["name"], "one-c");
    r = call("GET", SECOND + "/1");
    EXPECT_EQ(answer(r)["value"]["properties"]["name"], "one-b") << r.body;

    // Controller 1's drive 2 is made of its devices 4 and 5.
    r = call("GET", SECOND + "/2/physicalDevices");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(answer(r)["values"].size(), 2u) << r.body;
    // Array 2 is likewise found on controller 1 alone; controller 0 has arrays 0 and 1.
    EXPECT_EQ(call("GET", "/1.0/servers/0/controllers/gen8/1/drivegroups/2/virtualdrives").status, 200);
}

TEST_F(Gen8SecondController, AChangeReachesTheSecondControllersDriveOnly)
{
    // Target 1 is taken because both controllers have it: the drive of the same id on controller 0
    // must still read zero-b afterwards.
    const e2e::Response r = call("PUT", SECOND + "/1", R"({"name": "renamed"})");
    ASSERT_EQ(r.status, 200) << r.body;
    refresh();
    EXPECT_EQ(answer(call("GET", SECOND + "/1"))["value"]["properties"]["name"], "renamed");
    EXPECT_EQ(answer(call("GET", FIRST + "/1"))["value"]["properties"]["name"], "zero-b");
}

TEST_F(Gen8SecondController, OperationsActOnTheSecondControllersDriveOnly)
{
    EXPECT_EQ(call("GET", SECOND + "/2/operations").status, 200);
    EXPECT_EQ(call("GET", SECOND + "/2/operations/LOCATE").status, 200);

    // From here each operation takes a target id that both controllers hold and looks at both
    // drives in the model, as a 200 alone would not tell which of them was reached.
    e2e::Response r = call("POST", SECOND + "/0/operations/LOCATE", R"({"action": "START"})");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_TRUE(modelDrive(1, 0)["locate"].get<bool>());
    EXPECT_FALSE(modelDrive(0, 0)["locate"].get<bool>());
    ASSERT_EQ(call("POST", SECOND + "/0/operations/LOCATE", R"({"action": "STOP"})").status, 200);

    r = call("POST", SECOND + "/1/operations/ERASE",
             R"({"action": "START", "parameters": {"eraseType": "secure", "isUnInterrupted": true}})");
    ASSERT_EQ(r.status, 200) << r.body;
    // The topology's clock is manual and nothing here advances it, so the erase is still listed as
    // running when the dump is taken.
    EXPECT_TRUE(modelDrive(1, 1)["operations"].contains("erase"));
    EXPECT_FALSE(modelDrive(0, 1)["operations"].contains("erase"));
    ASSERT_EQ(call("POST", SECOND + "/1/operations/ERASE", R"({"action": "STOP"})").status, 200);
    EXPECT_FALSE(modelDrive(1, 1)["operations"].contains("erase"));

    // The deletion comes last, since the locate check above needs the same drive. A JSON null for
    // controller 1 and an unchanged name for controller 0 together show which drive went.
    r = call("POST", SECOND + "/0/operations/DELETE", R"({"action": "START", "parameters": {"purgeCache": true}})");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_TRUE(modelDrive(1, 0).is_null()) << "deleted";
    EXPECT_EQ(modelDrive(0, 0)["name"], "zero-a") << "the other controller's drive stays";
}

}  // namespace
