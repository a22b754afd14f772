// The server's own writes through lighttpd, with the simulator holding back
// the events that follow them: after a write answers, the very next read
// of the element and of its list shows the change, in both generations,
// and a refused write leaves both as they were. No case waits for an
// event; each asks once.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../common/JsonPath.h"
#include "libsysbase/Json.h"
#include "libsysbase/System.h"

using namespace jsonpath;

namespace {

// An older controller (model 0) and a Gen8 one (model 1), each with a
// group whose drives have room left behind its one virtual drive.
const char* const TOPOLOGY = R"({"clock": "manual", "controllers": [
  {"kind": "QX", "product": "SIM RAID 16i", "serial": "OWN0", "sasAddress": "0x50000000000e0d00",
   "pci": {"bus": 3, "device": 0, "function": 0}, "energyPack": {"type": "battery"},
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
  {"kind": "GEN8", "product": "SIM-GEN8 Own", "serial": "SIMOWN1", "sasAddress": "0x5000000000000e91", "gen8MaxLds": 64,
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

bool has(const std::vector<std::string>& names, const std::string& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

// What each generation's writes are sent as: the controller, how its drives
// are created in a free space and deleted, and the failure lines that have
// the controller refuse a write (its opcode's status).
struct Generation {
    const char* name;
    std::string controller;
    std::string createPath;
    std::string (*creation)(const std::string& space, const std::string& name);
    const char* failPropertyWrite;
    const char* failDeletion;
    // The deletion of a drive: method, path before and after its target id, body.
    const char* removeMethod;
    std::string removeBefore, removeAfter;
    const char* removeBody;
    const char* readPolicy;  // a read policy the drive does not have yet
    // A new group of one free drive (`drive`, the drive's URI) holding one virtual drive named `name`.
    std::string groupPath;
    std::string (*groupCreation)(const std::string& drive, const std::string& name);
    std::string freeDrive;  // its path under the controller
};

// The older creation names a free space in its second parameter.
std::string olderCreation(const std::string& space, const std::string& name)
{
    return R"({"parameters": [{"freeSpace": ""}, {"freeSpace": ")" + space + R"(", "virtualDrives": [{"name": ")" +
           name + R"(", "size": {"storage": {"value": 100, "unit": "MB"}}}]}]})";
}
std::string gen8Creation(const std::string& space, const std::string& name)
{
    return R"({"parameters": [{"uponFreeSpace": ")" + space + R"(", "virtualDrives": [{"name": ")" + name +
           R"(", "size": {"storage": {"value": 100, "unit": "MiB"}}}]}]})";
}

std::string olderGroupCreation(const std::string& drive, const std::string& name)
{
    return R"({"parameters": [{"newDrivedriveGroup": {"raidLevel": "0", "physicalDevices": [")" + drive +
           R"("], "spanDrives": [{}], "diskCachePolicy": "DISABLED"}, "newVirtualDrives": [{"name": ")" + name +
           R"(", "size": {"storage": {"value": 100, "unit": "MB"}}, "stripeSize": {"value": 64, "unit": "KB"},
           "setting": {"readPolicy": "READ-AHEAD", "writePolicy": "FORCED-WRITE-BACK", "ioCachePolicy": "DIRECT-IO",
           "accessPolicy": "READ-WRITE"}, "initialization": "NONE"}], "newSpares": []}]})";
}
std::string gen8GroupCreation(const std::string& drive, const std::string& name)
{
    return R"({"parameters": [{"driveGroup": {"raidLevel": "0", "physicalDevices": [")" + drive +
           R"("], "spanDrives": [1]}, "virtualDrives": [{"name": ")" + name +
           R"(", "size": {"storage": {"value": 100, "unit": "MiB"}}}]}]})";
}

const Generation OLDER_WRITES{"older", OLDER, "/1.0/controller/gen7/0/virtualdrives", olderCreation,
                              "fail * 0 0x03040000 status=12 count=1", "fail * 0 0x03090000 status=12 count=1",
                              "DELETE", "/1.0/controller/gen7/0/logicaldrive/", "", "", "READ-AHEAD",
                              OLDER + "/drivegroups", olderGroupCreation, "/physicaldevices/12"};
const Generation GEN8_WRITES{"Gen8", GEN8, GEN8 + "/virtualdrives", gen8Creation,
                             "fail vorlex8 1 0x03040000 status=10 count=1",
                             "fail vorlex8 1 0x03090000 status=10 count=1", "POST", GEN8 + "/virtualdrives/",
                             "/operations/DELETE", R"({"action": "START", "parameters": {"purgeCache": true}})",
                             "NO-READ-AHEAD", GEN8 + "/virtualdrives", gen8GroupCreation, "/physicalDevices/4"};

// One write of a table: the element read back at once shows `member` as
// `value`, and so does its entry in `list` (when given).
struct Change {
    const char* what;
    const char* method;
    std::string path, body;
    std::string element, member, value;
    std::string list;
};

std::string memberText(const json::Object& o, const std::string& path)
{
    const json::UnknownElement& e = at(o, path);
    if (e.type() == json::Type::String) return static_cast<const json::String&>(e).Value();
    if (e.type() == json::Type::Number) return std::to_string((long long)static_cast<const json::Number&>(e).Value());
    return compact(e);
}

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

protected:
    // Each write answers 200 and its element and list entry show it at once.
    static void applies(const std::vector<Change>& changes)
    {
        for (const Change& c : changes) {
            SCOPED_TRACE(c.what);
            const e2e::Response r = call(c.method, c.path, c.body);
            ASSERT_EQ(r.status, 200) << r.body;
            const json::Object element = read(c.element);
            EXPECT_EQ(memberText(element, "value." + c.member), c.value) << compact(at(element, "value"));
            if (c.list.empty()) continue;
            const json::Object list = read(c.list);
            const std::string self = rig->uriPrefix() + c.element;
            bool found = false;
            for (std::size_t i = 0; i < size(list, "values"); ++i) {
                const std::string entry = "values." + std::to_string(i);
                if (str(list, entry + ".self.uri") != self) continue;
                found = true;
                EXPECT_EQ(memberText(list, entry + "." + c.member), c.value);
            }
            EXPECT_TRUE(found) << self;
        }
    }

    // A new group and its virtual drive are in their lists at once.
    static void createsAGroup(const Generation& g)
    {
        SCOPED_TRACE(g.name);
        const std::size_t groups = size(read(g.controller + "/drivegroups"), "values");
        const e2e::Response r =
            call("POST", g.groupPath, g.groupCreation(rig->uriPrefix() + g.controller + g.freeDrive, "grouped"));
        ASSERT_TRUE(r.status == 200 || r.status == 201) << r.body;
        EXPECT_EQ(size(read(g.controller + "/drivegroups"), "values"), groups + 1);
        EXPECT_TRUE(has(names(g.controller + "/virtualdrives"), "grouped"));
    }

    static void renames(const Generation& g)
    {
        SCOPED_TRACE(g.name);
        const std::string drive = g.controller + "/virtualdrives/1";
        const std::string list = g.controller + "/virtualdrives";
        const e2e::Response r = call("PUT", drive, std::string(R"({"name": "renamed", "setting": {"readPolicy": ")") +
                                                       g.readPolicy + "\"}}");
        ASSERT_EQ(r.status, 200) << r.body;
        const json::Object after = read(drive);
        EXPECT_EQ(str(after, "value.properties.name"), "renamed");
        EXPECT_EQ(str(after, "value.properties.setting.readPolicy"), g.readPolicy);
        EXPECT_TRUE(has(names(list), "renamed"));

        // Refused by the controller: the drive and its list stay as they were.
        ASSERT_EQ(sim(g.failPropertyWrite), "ok");
        const e2e::Response refused = call("PUT", drive, R"({"name": "refused"})");
        EXPECT_NE(refused.status, 200) << refused.body;
        EXPECT_EQ(str(read(drive), "value.properties.name"), "renamed");
        EXPECT_FALSE(has(names(list), "refused"));
    }

    static void createsTwice(const Generation& g)
    {
        SCOPED_TRACE(g.name);
        std::set<std::string> spaces, ids;
        for (const char* name : {"made-a", "made-b"}) {
            const std::string space = firstFreeSpace(g.controller);
            ASSERT_FALSE(space.empty());
            spaces.insert(freeSpaces(g.controller));
            const e2e::Response r = call("POST", g.createPath, g.creation(space, name));
            ASSERT_TRUE(r.status == 200 || r.status == 201) << name << " " << r.body;
            // The list shows it at once.
            const json::Object list = read(g.controller + "/virtualdrives");
            bool found = false;
            for (std::size_t i = 0; i < size(list, "values"); ++i)
                if (str(list, "values." + std::to_string(i) + ".properties.name") == name) {
                    found = true;
                    ids.insert(str(list, "values." + std::to_string(i) + ".self.uri"));
                }
            EXPECT_TRUE(found) << name << " " << compact(at(list, "values"));
        }
        EXPECT_EQ(ids.size(), 2u);
        spaces.insert(freeSpaces(g.controller));
        EXPECT_EQ(spaces.size(), 3u) << "each creation leaves a hole of its own";
    }

    // Deletes the drive of `target`, named `name`, the only drive of its group.
    static void deletes(const Generation& g, unsigned target, const std::string& name)
    {
        SCOPED_TRACE(g.name);
        const std::string list = g.controller + "/virtualdrives";
        ASSERT_EQ(sim(g.failDeletion), "ok");
        const std::string path = g.removeBefore + std::to_string(target) + g.removeAfter;
        EXPECT_NE(call(g.removeMethod, path, g.removeBody).status, 200);
        EXPECT_TRUE(has(names(list), name));

        const std::size_t groups = size(read(g.controller + "/drivegroups"), "values");
        const e2e::Response r = call(g.removeMethod, path, g.removeBody);
        ASSERT_EQ(r.status, 200) << r.body;
        EXPECT_FALSE(has(names(list), name));
        // It was its group's only drive: the group is gone with it.
        EXPECT_EQ(size(read(g.controller + "/drivegroups"), "values"), groups - 1);
        // The element answers that it is not found.
        const e2e::Response gone = call("GET", list + "/" + std::to_string(target));
        EXPECT_FALSE(e2e::bodyOf(gone).Has("value")) << gone.body;
        EXPECT_EQ(num(e2e::bodyOf(gone), "status.0.code"), 69634) << gone.body;
    }
};

// Two PUTs of one record at once, each changing another member: each sends
// the whole record back, and both changes must stay. Every library call
// takes a while, so that the second reads the record while the first is
// still writing it; a write just before leaves the cached record stale, so
// that both reads are the controller's. The second may name the host by
// another of its names: it is the same record.
struct TwoWrites {
    const char* what;
    std::string path, before;
    std::string firstBody, firstMember, firstValue;
    std::string secondBody, secondMember, secondValue;
    std::string secondPath = std::string();  // path's when empty
};

class OwnWritesAtOnce : public OwnWrites {
protected:
    void TearDown() override
    {
        sim("latency 0");
        OwnWrites::TearDown();
    }
    static void bothStay(const TwoWrites& w)
    {
        SCOPED_TRACE(w.what);
        const e2e::Response primed = call("PUT", w.path, w.before);
        ASSERT_EQ(primed.status, 200) << primed.body;
        ASSERT_EQ(sim("latency 100000"), "ok");
        e2e::Response first, second;
        std::thread a([&] { first = call("PUT", w.path, w.firstBody); });
        std::thread b([&] { second = call("PUT", w.secondPath.empty() ? w.path : w.secondPath, w.secondBody); });
        a.join();
        b.join();
        ASSERT_EQ(sim("latency 0"), "ok");
        EXPECT_EQ(first.status, 200) << first.body;
        EXPECT_EQ(second.status, 200) << second.body;
        const json::Object after = read(w.path);
        EXPECT_EQ(memberText(after, "value." + w.firstMember), w.firstValue) << compact(at(after, "value"));
        EXPECT_EQ(memberText(after, "value." + w.secondMember), w.secondValue) << compact(at(after, "value"));
    }
    // A read policy other than the drive's own.
    static std::string otherReadPolicy(const std::string& drive)
    {
        return str(read(drive), "value.properties.setting.readPolicy") == "READ-AHEAD" ? "NO-READ-AHEAD"
                                                                                      : "READ-AHEAD";
    }
};

TEST_F(OwnWritesAtOnce, TwoPropertyWritesOfOneRecordBothStay)
{
    // Drives that no other case deletes.
    const std::string olderDrive = OLDER + "/virtualdrives/1", gen8Drive = GEN8 + "/virtualdrives/0";
    const std::string olderPolicy = otherReadPolicy(olderDrive), gen8Policy = otherReadPolicy(gen8Drive);
    const std::vector<TwoWrites> writes = {
        {"older controller", OLDER, R"({"operationRate": {"bgiPercentage": 22, "ccPercentage": 36}})",
         R"({"operationRate": {"bgiPercentage": 23}})",
         "properties.operationRate.bgiPercentage", "23", R"({"operationRate": {"ccPercentage": 37}})",
         "properties.operationRate.ccPercentage", "37"},
        {"older virtual drive", olderDrive, R"({"name": "before"})", R"({"name": "at-once"})", "properties.name", "at-once",
         R"({"setting": {"readPolicy": ")" + olderPolicy + "\"}}", "properties.setting.readPolicy", olderPolicy},
        {"Gen8 virtual drive", gen8Drive, R"({"name": "before"})", R"({"name": "at-once"})", "properties.name", "at-once",
         R"({"setting": {"readPolicy": ")" + gen8Policy + "\"}}", "properties.setting.readPolicy", gen8Policy},
    };
    for (const TwoWrites& w : writes) bothStay(w);
    // Server "0" and the host's hardware address name one host.
    const std::string address = utils::System::get_instance()->getMACAddress();
    if (address == "0") return;  // a host without an address has no second name
    bothStay({"older controller through two names of the host", OLDER,
              R"({"operationRate": {"bgiPercentage": 24, "ccPercentage": 38}})",
              R"({"operationRate": {"bgiPercentage": 25}})", "properties.operationRate.bgiPercentage", "25",
              R"({"operationRate": {"ccPercentage": 39}})", "properties.operationRate.ccPercentage", "39",
              "/1.0/servers/" + address + "/controllers/gen7/0"});
}

TEST_F(OwnWrites, OlderPropertyChangesShowInTheDriveAndItsListAtOnce) { renames(OLDER_WRITES); }
TEST_F(OwnWrites, Gen8PropertyChangesShowInTheDriveAndItsListAtOnce) { renames(GEN8_WRITES); }
TEST_F(OwnWrites, OlderCreationsOneAfterTheOtherGetTheirOwnIdsAndHoles) { createsTwice(OLDER_WRITES); }
TEST_F(OwnWrites, OlderGroupCreationShowsAtOnce) { createsAGroup(OLDER_WRITES); }
TEST_F(OwnWrites, Gen8GroupCreationShowsAtOnce) { createsAGroup(GEN8_WRITES); }
TEST_F(OwnWrites, Gen8CreationsOneAfterTheOtherGetTheirOwnIdsAndHoles) { createsTwice(GEN8_WRITES); }

TEST_F(OwnWrites, OlderDeletionLeavesTheListAtOnce)
{
    // The older generation deletes an offline drive only.
    ASSERT_EQ(sim("events release"), "ok");
    ASSERT_EQ(sim("ld 0 0 state=offline"), "ok");
    ASSERT_EQ(sim("settle"), "ok");
    ASSERT_EQ(sim("events hold writes"), "ok");
    deletes(OLDER_WRITES, 0, "first");
}
TEST_F(OwnWrites, Gen8DeletionLeavesTheListAtOnce) { deletes(GEN8_WRITES, 1, "second"); }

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
    EXPECT_EQ(call("POST", descriptor, R"({"action": "START"})").status, 400);
    ASSERT_EQ(call("POST", descriptor, R"({"action": "STOP"})").status, 200);
    p = read(descriptor);
    EXPECT_EQ(str(p, "value.properties.state"), "NOT-RUNNING") << compact(at(p, "value"));
}

TEST_F(OwnWrites, OlderControllerDriveAndPatrolReadChangesShowAtOnce)
{
    const std::string drive = OLDER + "/physicalDevices/12";
    applies({
        {"a controller property", "PUT", OLDER, R"({"operationRate": {"rebuildPercentage": 61}})", OLDER,
         "properties.operationRate.rebuildPercentage", "61", ""},
        {"a global spare", "POST", drive + "/operations/SPARE",
         R"({"action": "CREATE", "parameters": {"spareType": "GLOBAL-HOT-SPARE"}})", drive, "properties.state",
         "GLOBAL-HOT-SPARE", OLDER + "/physicalDevices"},
        {"the spare removed", "POST", drive + "/operations/SPARE",
         R"({"action": "REMOVE", "parameters": {"spareType": "GLOBAL-HOT-SPARE"}})", drive, "properties.state",
         "UNCONFIGURED-GOOD", OLDER + "/physicalDevices"},
    });
    const std::string patrol = OLDER + "/operations/PATROL-READ";
    std::vector<Change> steps;
    for (const auto& step : {std::make_pair("START", "ONGOING"), std::make_pair("PAUSE", "PAUSED"),
                             std::make_pair("RESUME", "ONGOING"), std::make_pair("STOP", "NOT-RUNNING")})
        steps.push_back({step.first, "POST", patrol, std::string(R"({"action": ")") + step.first + "\"}", patrol,
                         "properties.state", step.second, ""});
    applies(steps);
}

// The older drive's name and write policy have a route of their own.
TEST_F(OwnWrites, OlderDrivePropertiesByTheirOwnRouteShowAtOnce)
{
    const std::string drive = OLDER + "/virtualdrives/1";
    applies({
        {"name and write policy", "POST", "/1.0/controller/gen7/0/logicaldrive/1",
         R"({"name": "posted", "writePolicy": "17"})", drive, "properties.name", "posted", OLDER + "/virtualdrives"},
    });
    EXPECT_EQ(str(read(drive), "value.properties.setting.writePolicy"), "FORCED-WRITE-BACK");
}

TEST_F(OwnWrites, OlderEnergyPackScheduleShowsAtOnce)
{
    const std::string pack = OLDER + "/energypack", learn = pack + "/operations/LEARN";
    applies({
        {"learning disabled", "POST", learn, R"({"action": "SCHEDULE", "parameters": {"mode": "DISABLED"}})", pack,
         "properties.learnInfo.mode", "DISABLED", ""},
        {"learning every two weeks", "POST", learn,
         R"({"action": "SCHEDULE", "parameters": {"mode": "AUTO", "interval": {"value": 2, "unit": "WEEK"}}})", pack,
         "properties.learnInfo.interval.day", "14", ""},
    });
}

// A member of a group taken offline and rebuilt, and a free drive cleared:
// the drive, its list entry and the operation's descriptor follow each step.
TEST_F(OwnWrites, OlderDriveStatesAndOperationsShowAtOnce)
{
    const std::string member = OLDER + "/physicalDevices/9", free = OLDER + "/physicalDevices/12";
    const std::string list = OLDER + "/physicalDevices";
    applies({
        {"a member offline", "POST", member + "/operations/STATE-CHANGE",
         R"({"action": "START", "parameters": {"state": "OFFLINE"}})", member, "properties.state", "OFFLINE", list},
        {"its rebuild started", "POST", member + "/operations/REBUILD", R"({"action": "START"})",
         member + "/operations/REBUILD", "properties.state", "ONGOING", ""},
        {"its rebuild stopped", "POST", member + "/operations/REBUILD", R"({"action": "STOP"})",
         member + "/operations/REBUILD", "properties.state", "NOT-RUNNING", ""},
        {"a clear started", "POST", free + "/operations/CLEAR", R"({"action": "START"})", free + "/operations/CLEAR",
         "properties.state", "ONGOING", ""},
        {"the clear stopped", "POST", free + "/operations/CLEAR", R"({"action": "STOP"})",
         free + "/operations/CLEAR", "properties.state", "NOT-RUNNING", ""},
    });
}

TEST_F(OwnWrites, Gen8ControllerChangesShowAtOnce)
{
    applies({
        {"a controller property", "PUT", GEN8, R"({"operationRate": {"rebuildPercentage": 61}})", GEN8,
         "properties.operationRate.rebuildPercentage", "61", ""},
    });
}

}  // namespace
