// The server's own writes through lighttpd, with the simulator holding back
// the events that follow them: after a write answers, the very next read
// of the element and of its list shows the change, in both generations,
// and a refused write leaves both as they were. No case waits for an
// event; each asks once.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../common/JsonPath.h"
#include "libsysbase/Json.h"

using namespace jsonpath;

namespace {

// An older controller (model 0) and a Gen8 one (model 1), each with a
// group whose drives have room left behind its one virtual drive.
const char* const TOPOLOGY = R"({"clock": "manual", "controllers": [
  {"kind": "QX", "product": "SIM RAID 16i", "serial": "OWN0", "sasAddress": "0x500605b0000e0d00",
   "pci": {"bus": 3, "device": 0, "function": 0},
   "enclosures": [{"id": 252, "slots": 24}],
   "drives": [
     {"deviceId": 8, "enclosure": 252, "slot": 0, "blocks": 2000000, "state": "online"},
     {"deviceId": 9, "enclosure": 252, "slot": 1, "blocks": 2000000, "state": "online"},
     {"deviceId": 10, "enclosure": 252, "slot": 2, "blocks": 2000000, "state": "online"},
     {"deviceId": 11, "enclosure": 252, "slot": 3, "blocks": 2000000, "state": "online"},
     {"deviceId": 12, "enclosure": 252, "slot": 4, "blocks": 2000000}],
   "arrays": [{"ref": 0, "drives": [8, 9]}, {"ref": 1, "drives": [10, 11]}],
   "virtualDrives": [
     {"targetId": 0, "raid": 1, "arrays": [0], "blocksPerDrive": 200000, "name": "first"},
     {"targetId": 1, "raid": 1, "arrays": [1], "blocksPerDrive": 200000, "name": "second"}]},
  {"kind": "GEN8", "product": "SIM-GEN8 Own", "serial": "SIMOWN1", "sasAddress": "0x500605b000000e91", "gen8MaxLds": 64,
   "pci": {"bus": 9, "device": 0, "function": 0},
   "enclosures": [{"id": 2, "slots": 16, "position": 1}],
   "drives": [
     {"deviceId": 0, "enclosure": 2, "slot": 0, "blocks": 2000000, "state": "online"},
     {"deviceId": 1, "enclosure": 2, "slot": 1, "blocks": 2000000, "state": "online"},
     {"deviceId": 2, "enclosure": 2, "slot": 2, "blocks": 2000000, "state": "online"},
     {"deviceId": 3, "enclosure": 2, "slot": 3, "blocks": 2000000, "state": "online"},
     {"deviceId": 4, "enclosure": 2, "slot": 4, "blocks": 2000000}],
   "arrays": [{"ref": 0, "drives": [0, 1]}, {"ref": 1, "drives": [2, 3]}],
   "virtualDrives": [
     {"targetId": 0, "raid": 1, "arrays": [0], "blocksPerDrive": 200000, "name": "first"},
     {"targetId": 1, "raid": 1, "arrays": [1], "blocksPerDrive": 200000, "name": "second"}]}
]})";

const std::string OLDER = "/1.0/servers/0/controllers/gen7/0";
const std::string GEN8 = "/1.0/servers/0/controllers/gen8/0";

class OwnWrites : public e2e::LoggedInTest<OwnWrites> {
public:
    static constexpr const char* NAME = "ownwrites";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        e2e::writeFile(folder + "/topology.json", TOPOLOGY);
        options.env["ZALTRA_SIM_TOPOLOGY"] = folder + "/topology.json";
        options.extraPlugins.push_back(ZALTRA_E2E_STAND_INS);
    }

protected:
    void SetUp() override
    {
        e2e::LoggedInTest<OwnWrites>::SetUp();
        // What earlier tests left has reached the cache; from here on the
        // events of the writes wait.
        ASSERT_EQ(sim("settle"), "ok");
        ASSERT_EQ(sim("events hold writes"), "ok");
    }
    void TearDown() override
    {
        if (rig == nullptr) return;
        sim("clear");
        sim("events release");
        sim("settle");
    }

    static e2e::Response call(const std::string& method, const std::string& path, const std::string& body = "")
    {
        const std::string sent = method == "GET" || !body.empty() ? body : "{}";
        return rig->request(method, rig->uriPrefix() + path, sent, {*admin, "Content-Type: application/json"});
    }
    static json::Object read(const std::string& path) { return e2e::bodyOf(call("GET", path)); }
    // The names of a list's elements, by the path of the name in each.
    static std::vector<std::string> names(const std::string& list, const std::string& name = "properties.name")
    {
        const json::Object body = read(list);
        std::vector<std::string> out;
        for (std::size_t i = 0; i < size(body, "values"); ++i)
            out.push_back(str(body, "values." + std::to_string(i) + "." + name));
        return out;
    }
    static std::string firstFreeSpace(const std::string& controller)
    {
        const json::Object spaces = read(controller + "/drivegroups/0/freespaces");
        return size(spaces, "values") == 0 ? std::string() : str(spaces, "values.0.self.uri");
    }
    // The free spaces of group 0, as compact text.
    static std::string freeSpaces(const std::string& controller)
    {
        return compact(at(read(controller + "/drivegroups/0/freespaces"), "values"));
    }
};

bool has(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

TEST_F(OwnWrites, OlderPropertyChangesShowInTheDriveAndItsListAtOnce)
{
    const std::string drive = OLDER + "/virtualdrives/1";
    const e2e::Response r = call("PUT", drive, R"({"name": "renamed", "setting": {"readPolicy": "READ-AHEAD"}})");
    ASSERT_EQ(r.status, 200) << r.body;
    const json::Object after = read(drive);
    EXPECT_EQ(str(after, "value.properties.name"), "renamed");
    EXPECT_EQ(str(after, "value.properties.setting.readPolicy"), "READ-AHEAD");
    EXPECT_TRUE(has(names(OLDER + "/virtualdrives"), "renamed"));

    // Refused by the controller: the drive and its list stay as they were.
    ASSERT_EQ(sim("fail * 0 0x03040000 status=12 count=1"), "ok");
    const e2e::Response refused = call("PUT", drive, R"({"name": "refused"})");
    EXPECT_NE(refused.status, 200) << refused.body;
    EXPECT_EQ(str(read(drive), "value.properties.name"), "renamed");
    EXPECT_FALSE(has(names(OLDER + "/virtualdrives"), "refused"));
}

TEST_F(OwnWrites, OlderCreationsOneAfterTheOtherGetTheirOwnIdsAndHoles)
{
    std::set<std::string> spaces;
    std::set<std::string> ids;
    for (const char* name : {"made-a", "made-b"}) {
        const std::string space = firstFreeSpace(OLDER);
        ASSERT_FALSE(space.empty());
        spaces.insert(freeSpaces(OLDER));
        const std::string body = R"({"parameters": [{"freeSpace": ""}, {"freeSpace": ")" + space +
                                 R"(", "virtualDrives": [{"name": ")" + name +
                                 R"(", "size": {"storage": {"value": 100, "unit": "MB"}}}]}]})";
        const e2e::Response r = call("POST", "/1.0/controller/gen7/0/virtualdrives", body);
        ASSERT_TRUE(r.status == 200 || r.status == 201) << name << " " << r.body;
        // The list shows it at once.
        const json::Object list = read(OLDER + "/virtualdrives");
        bool found = false;
        for (std::size_t i = 0; i < size(list, "values"); ++i)
            if (str(list, "values." + std::to_string(i) + ".properties.name") == name) {
                found = true;
                ids.insert(str(list, "values." + std::to_string(i) + ".self.uri"));
            }
        EXPECT_TRUE(found) << name << " " << compact(at(list, "values"));
    }
    EXPECT_EQ(ids.size(), 2u);
    spaces.insert(freeSpaces(OLDER));
    EXPECT_EQ(spaces.size(), 3u) << "each creation leaves a hole of its own";
}

TEST_F(OwnWrites, OlderDeletionLeavesTheListAtOnce)
{
    ASSERT_EQ(sim("events release"), "ok");
    ASSERT_EQ(sim("ld 0 0 state=offline"), "ok");
    ASSERT_EQ(sim("settle"), "ok");
    ASSERT_EQ(sim("events hold writes"), "ok");
    // Refused by the controller, the drive stays.
    ASSERT_EQ(sim("fail * 0 0x03090000 status=12 count=1"), "ok");
    EXPECT_NE(call("DELETE", "/1.0/controller/gen7/0/logicaldrive/0").status, 200);
    EXPECT_TRUE(has(names(OLDER + "/virtualdrives"), "first"));
    EXPECT_EQ(read(OLDER + "/virtualdrives/0").Has("value"), true);

    const e2e::Response r = call("DELETE", "/1.0/controller/gen7/0/logicaldrive/0");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_FALSE(has(names(OLDER + "/virtualdrives"), "first"));
    // The element answers that it is not found.
    const e2e::Response gone = call("GET", OLDER + "/virtualdrives/0");
    EXPECT_FALSE(e2e::bodyOf(gone).Has("value")) << gone.body;
    EXPECT_EQ(num(e2e::bodyOf(gone), "status.0.code"), 69634) << gone.body;
}

TEST_F(OwnWrites, Gen8PropertyChangesShowInTheDriveAndItsListAtOnce)
{
    const std::string drive = GEN8 + "/virtualdrives/1";
    const e2e::Response r = call("PUT", drive, R"({"name": "renamed", "setting": {"readPolicy": "NO-READ-AHEAD"}})");
    ASSERT_EQ(r.status, 200) << r.body;
    const json::Object after = read(drive);
    EXPECT_EQ(str(after, "value.properties.name"), "renamed");
    EXPECT_EQ(str(after, "value.properties.setting.readPolicy"), "NO-READ-AHEAD");
    EXPECT_TRUE(has(names(GEN8 + "/virtualdrives"), "renamed"));

    ASSERT_EQ(sim("fail vorlex8 1 0x03040000 status=10 count=1"), "ok");
    const e2e::Response refused = call("PUT", drive, R"({"name": "refused"})");
    EXPECT_NE(refused.status, 200) << refused.body;
    EXPECT_EQ(str(read(drive), "value.properties.name"), "renamed");
    EXPECT_FALSE(has(names(GEN8 + "/virtualdrives"), "refused"));
}

// The state and the allowed actions come from two cached records: both
// must follow the START, whatever the progress events that come meanwhile.
TEST_F(OwnWrites, Gen8AStartedConsistencyCheckIsOngoingAtOnceAndStaysSo)
{
    const std::string descriptor = GEN8 + "/virtualdrives/0/operations/CONSISTENCY-CHECK";
    const std::string before = compact(at(read(descriptor), "value.properties"));
    ASSERT_EQ(sim("fail vorlex8 1 0x03050100 status=10 count=1"), "ok");
    EXPECT_NE(call("POST", descriptor, R"({"action": "START"})").status, 200);
    EXPECT_EQ(compact(at(read(descriptor), "value.properties")), before);

    ASSERT_EQ(call("POST", descriptor, R"({"action": "START"})").status, 200);
    json::Object p = read(descriptor);
    EXPECT_EQ(str(p, "value.properties.state"), "ONGOING") << compact(at(p, "value"));
    EXPECT_EQ(compact(at(p, "value.properties.isAllowed")), "[false,true,true,false]");
    // Progress reports (the ticker's, not held) land on the fresh records.
    sim("tick 2");
    sim("settle");
    p = read(descriptor);
    EXPECT_EQ(str(p, "value.properties.state"), "ONGOING") << compact(at(p, "value"));
    EXPECT_EQ(call("POST", descriptor, R"({"action": "START"})").status, 422);
    ASSERT_EQ(call("POST", descriptor, R"({"action": "STOP"})").status, 200);
    p = read(descriptor);
    EXPECT_EQ(str(p, "value.properties.state"), "NOT-RUNNING") << compact(at(p, "value"));
}

TEST_F(OwnWrites, Gen8CreationsOneAfterTheOtherGetTheirOwnIdsAndHoles)
{
    std::set<std::string> spaces;
    std::set<std::string> ids;
    for (const char* name : {"made-a", "made-b"}) {
        const std::string space = firstFreeSpace(GEN8);
        ASSERT_FALSE(space.empty());
        spaces.insert(freeSpaces(GEN8));
        const std::string body = R"({"parameters": [{"uponFreeSpace": ")" + space +
                                 R"(", "virtualDrives": [{"name": ")" + name +
                                 R"(", "size": {"storage": {"value": 100, "unit": "MiB"}}}]}]})";
        const e2e::Response r = call("POST", GEN8 + "/virtualdrives", body);
        ASSERT_EQ(r.status, 201) << name << " " << space << " " << freeSpaces(GEN8) << r.body;
        const json::Object list = read(GEN8 + "/virtualdrives");
        bool found = false;
        for (std::size_t i = 0; i < size(list, "values"); ++i)
            if (str(list, "values." + std::to_string(i) + ".properties.name") == name) {
                found = true;
                ids.insert(str(list, "values." + std::to_string(i) + ".self.uri"));
            }
        EXPECT_TRUE(found) << name << " " << compact(at(list, "values"));
    }
    EXPECT_EQ(ids.size(), 2u);
    spaces.insert(freeSpaces(GEN8));
    EXPECT_EQ(spaces.size(), 3u) << "each creation leaves a hole of its own";
}

TEST_F(OwnWrites, Gen8DeletionLeavesTheListAtOnce)
{
    const std::string operation = GEN8 + "/virtualdrives/1/operations/DELETE";
    ASSERT_EQ(sim("fail vorlex8 1 0x03090000 status=10 count=1"), "ok");
    EXPECT_NE(call("POST", operation, R"({"action": "START", "parameters": {"purgeCache": true}})").status, 200);
    EXPECT_TRUE(has(names(GEN8 + "/virtualdrives"), "second"));

    const e2e::Response r = call("POST", operation, R"({"action": "START", "parameters": {"purgeCache": true}})");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_FALSE(has(names(GEN8 + "/virtualdrives"), "second"));
    // The element answers that it is not found.
    const e2e::Response gone = call("GET", GEN8 + "/virtualdrives/1");
    EXPECT_FALSE(e2e::bodyOf(gone).Has("value")) << gone.body;
    EXPECT_EQ(num(e2e::bodyOf(gone), "status.0.code"), 69634) << gone.body;
}

}  // namespace
