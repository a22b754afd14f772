// The operations of an older controller's drive groups through lighttpd:
// the list of a group's operations, protection, security, hide and
// transport-ready, on a topology of their own. Group 0 is a RAID 5 with
// protection information and two spares dedicated to it (one to it alone,
// one to it and group 1); group 1 carries two virtual drives; group 2 has
// no spare; drives 18 and 19 are free to join a group.

#include "Accounts.h"
#include "Answers.h"
#include "ReportFolder.h"
#include "Rig.h"

#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libsysbase/Json.h"
#include "tests/common/SimControl.h"

namespace {

using e2e::firstCode;
using e2e::flags;
using e2e::texts;

// Target ids do not follow group numbers: virtual drive 0 lies on group 0, 1 and 2 on group 1, and
// 3 on group 2, so a test on group 2 asks the model for drive 3. The arrays and spares name drives
// by deviceId, not by slot: group 2 is devices 13 and 14 in slots 5 and 6. The manual clock leaves
// time to the tests, which move it with the simulator's tick command. Changing a drive, a spare or
// a level here changes the expected lists in several tests.
const char* const OPERATIONS_TOPOLOGY = R"({"clock": "manual", "controllers": [
  {"kind": "QX", "product": "SIM RAID 8i", "serial": "OP0", "sasAddress": "0x50000000000d0c00",
   "pci": {"bus": 3, "device": 0, "function": 0},
   "enclosures": [{"id": 252, "slots": 16}],
   "drives": [
     {"deviceId": 8, "enclosure": 252, "slot": 0, "blocks": 1000000, "state": "online"},
     {"deviceId": 9, "enclosure": 252, "slot": 1, "blocks": 1000000, "state": "online"},
     {"deviceId": 10, "enclosure": 252, "slot": 2, "blocks": 1000000, "state": "online"},
     {"deviceId": 11, "enclosure": 252, "slot": 3, "blocks": 1000000, "state": "online"},
     {"deviceId": 12, "enclosure": 252, "slot": 4, "blocks": 1000000, "state": "online"},
     {"deviceId": 13, "enclosure": 252, "slot": 5, "blocks": 1000000, "state": "online"},
     {"deviceId": 14, "enclosure": 252, "slot": 6, "blocks": 1000000, "state": "online"},
     {"deviceId": 15, "enclosure": 252, "slot": 7, "blocks": 1000000},
     {"deviceId": 16, "enclosure": 252, "slot": 8, "blocks": 1000000},
     {"deviceId": 17, "enclosure": 252, "slot": 9, "blocks": 1000000},
     {"deviceId": 18, "enclosure": 252, "slot": 10, "blocks": 1000000},
     {"deviceId": 19, "enclosure": 252, "slot": 11, "blocks": 1000000}
   ],
   "arrays": [{"ref": 0, "drives": [8, 9, 10]}, {"ref": 1, "drives": [11, 12]}, {"ref": 2, "drives": [13, 14]}],
   "virtualDrives": [
     {"targetId": 0, "raid": 5, "arrays": [0], "blocksPerDrive": 400000, "name": "guarded", "piType": 1},
     {"targetId": 1, "raid": 1, "arrays": [1], "blocksPerDrive": 300000, "name": "first"},
     {"targetId": 2, "raid": 1, "arrays": [1], "blocksPerDrive": 300000, "name": "second"},
     {"targetId": 3, "raid": 1, "arrays": [2], "blocksPerDrive": 300000, "name": "plain"}
   ],
   "spares": [{"deviceId": 15, "type": "dedicated", "arrays": [0]},
              {"deviceId": 16, "type": "dedicated", "arrays": [0, 1]},
              {"deviceId": 17, "type": "global"}]}
]})";

// Holds no URI prefix, because the prefix comes from the running rig. Requests and the links
// expected in answers are both built as rig->uriPrefix() + CONTROLLER + path.
const std::string CONTROLLER = "/1.0/servers/0/controllers/gen7/0";

std::string text(const json::Object& o, const char* name) { return static_cast<const json::String&>(o[name]).Value(); }
double number(const json::Object& o, const char* name) { return static_cast<const json::Number&>(o[name]).Value(); }
// This helper, list, at and properties return references into the document they are given, so that
// document has to outlive the result. Passing getJson(...) straight in works only inside one full
// expression; a test that keeps a reference first keeps the answer in a local variable.
const json::Object& member(const json::Object& o, const char* name) { return o[name]; }
const json::Array& list(const json::Object& o, const char* name) { return o[name]; }
const json::Object& at(const json::Array& a, std::size_t i) { return a[i]; }
const json::Object& properties(const json::Object& answer) { return member(member(answer, "value"), "properties"); }

class DriveGroupOperations : public e2e::LoggedInTest<DriveGroupOperations> {
public:
    static constexpr const char* NAME = "drivegroupoperations";
    // The path written to and the path put in the environment have to stay the same, as the
    // variable is what leads the simulator to this topology.
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        e2e::writeFile(folder + "/topology.json", OPERATIONS_TOPOLOGY);
        options.env["ZALTRA_SIM_TOPOLOGY"] = folder + "/topology.json";
        options.leaveOut.push_back("libprewarm.so");
    }

protected:
    // The base class runs first because it provides the rig that the sim command works on. When it
    // leaves none, there is nothing to patch and the method ends quietly.
    void SetUp() override
    {
        e2e::LoggedInTest<DriveGroupOperations>::SetUp();
        if (rig == nullptr || patched) return;
        // Before the command layer has read the controller: the controller
        // hides virtual drives, moves up to two, reconstructs drive groups
        // and takes up to 32 drives in an array.
        ASSERT_EQ(sim("patch 0 ctrl _QX_CTRL_INFO supportHideVD=1 maxTransportableVDs=2 ldOperations0=38 "
                      "maxPdsPerArray=32"),
                  "ok");
        // Set only once the simulator has answered ok: a failed ASSERT_EQ returns from SetUp
        // before this line, so the next test tries the patch again.
        patched = true;
    }
    // Runs after each test, also after one that stopped at a failed ASSERT, so that a fault armed
    // with the fail command does not wait for the next test. SetUp does not send the patch again
    // afterwards; later tests count on the effect of the first one.
    void TearDown() override
    {
        if (rig != nullptr) {
            EXPECT_EQ(sim("clear"), "ok");
        }
    }
    // An empty session stands for the administrator, so tests name a session only to act as the
    // viewer. The path is taken below CONTROLLER; a request to another controller has to go
    // through rig->request itself, as the spare test does for controller x.
    static e2e::Response call(const char* method, const std::string& path, const std::string& body = "",
                              const std::string& session = "")
    {
        return rig->request(method, rig->uriPrefix() + CONTROLLER + path, body, {session.empty() ? *admin : session});
    }
    // The HTTP status is dropped here. Tests that care about success check firstCode of the body
    // before reading members, and tests of refusals use call to see both.
    static json::Object getJson(const std::string& path, const std::string& session = "")
    {
        return e2e::bodyOf(call("GET", path, "", session));
    }
    // The model's virtual drive, as the simulator dumps it.
    static json::Object modelDrive(unsigned targetId)
    {
        // Reads the state from the simulator and not from the service, so a test can tell whether
        // a command reached the controller or was refused before it, whatever the service's cache
        // holds.
        json::Object state;
        json::Reader::Read(state, sim("dump"));
        // The array is a reference into the local state, which ends with this method. The found
        // drive is therefore returned by value.
        const json::Array& drives = list(at(list(state, "controllers"), 0), "virtualDrives");
        for (std::size_t i = 0; i < drives.Size(); ++i)
            if (number(at(drives, i), "targetId") == targetId) return at(drives, i);
        // An unknown target gives an empty object, not a failure, so a caller has to ask for a
        // target the topology holds.
        return json::Object();
    }
    // The descriptor once it satisfies done, or as it is after ten seconds:
    // events reach the cache on their own thread.
    template <typename Done>
    static json::Object awaitDescriptor(const std::string& path, Done done)
    {
        // A steady clock keeps the limit right when the system time is changed during the wait.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The first read comes before any pause, so a descriptor that is already right costs one
        // request. After that there is one read every 50 ms, at most about 200 in the ten seconds.
        // A timeout is not reported: the last answer comes back as it is, and the caller has to
        // check the state again.
        json::Object answer = getJson(path);
        while (!done(answer) && std::chrono::steady_clock::now() < until) {
            usleep(50 * 1000);
            answer = getJson(path);
        }
        return answer;
    }
    // Static because each test gets a fixture object of its own, while the patch is meant to be
    // sent once for all of them.
    static bool patched;
};
bool DriveGroupOperations::patched = false;

TEST_F(DriveGroupOperations, TheListHoldsEachDescriptorThatAnswersInItsOrder)
{
    const json::Object answer = getJson("/drivegroups/0/operations");
    ASSERT_EQ(firstCode(answer), 0);
    std::vector<std::string> types;
    for (const json::UnknownElement& value : list(answer, "values"))
        types.push_back(text(member(static_cast<const json::Object&>(value), "properties"), "type"));
    // The report is never listed.
    EXPECT_EQ(types, (std::vector<std::string>{"SECURITY", "MIGRATION", "PROTECTION", "CONFIGURATION",
                                               "TRANSPORT-READY", "HIDE"}));
    EXPECT_EQ(number(answer, "count"), 6);
    // Index 2 relies on the order checked above, where PROTECTION is the third type. A new
    // operation listed before it moves this index as well as the count.
    const json::Object& protection = at(list(answer, "values"), 2);
    EXPECT_EQ(text(member(protection, "self"), "uri"),
              rig->uriPrefix() + CONTROLLER + "/drivegroups/0/operations/PROTECTION");
    EXPECT_EQ(text(member(protection, "upon"), "uri"), rig->uriPrefix() + CONTROLLER + "/drivegroups/0");

    // A read-only session sees the same descriptors with nothing allowed.
    const json::Object viewed = getJson("/drivegroups/0/operations", *viewer);
    // The size is asserted first because the loop below would pass without checking anything on an
    // empty list.
    ASSERT_EQ(list(viewed, "values").Size(), 6u);
    for (const json::UnknownElement& value : list(viewed, "values"))
        for (bool allowed : flags(list(member(static_cast<const json::Object&>(value), "properties"), "isAllowed")))
            EXPECT_FALSE(allowed);

    // Named by its text, strictly.
    for (const char* id : {"02", "9", "256", "x"}) {
        // Each id fails in its own way: 02 would be the existing group 2 if leading zeros were
        // accepted, 9 is a number with no group, 256 would be group 0 in 8 bits, and x is no
        // number. Only the lack of success is checked here; the two checks after the loop tell an
        // absent group (400) from a malformed id (404).
        const e2e::Response missing = call("GET", std::string("/drivegroups/") + id + "/operations");
        EXPECT_NE(missing.status, 200) << id;
    }
    EXPECT_EQ(call("GET", "/drivegroups/9/operations").status, 400);
    EXPECT_EQ(call("GET", "/drivegroups/x/operations").status, 404);
}

// A group is added to by the creation request, and its configuration has
// no request of its own: the descriptor offers nothing, to any session.
TEST_F(DriveGroupOperations, ConfigurationOffersNothingItsOwnAddressCannotRun)
{
    // Both sessions are tried because false flags for the viewer alone would only show missing
    // rights. The same answer for the administrator shows that the operation itself is not on
    // offer.
    for (const std::string* session : {admin, viewer}) {
        const json::Object answer = getJson("/drivegroups/0/operations/CONFIGURATION", *session);
        ASSERT_EQ(firstCode(answer), 0);
        EXPECT_EQ(texts(list(properties(answer), "action")), (std::vector<std::string>{"CLEAR", "PURGE"}));
        EXPECT_EQ(flags(list(properties(answer), "isAllowed")), (std::vector<bool>{false, false}));
    }
    // A group the group's GET does not find, as it answers.
    const struct {
        const char* id;
        long status;
        long long code;
    } missing[] = {{"9", 400, 12}, {"256", 400, 12}, {"x", 404, 69633}};
    // The number 256 has to be answered like the absent group 9, with 400 and code 12, while x
    // gets 404 and 69633. An id cut to 8 bits would turn 256 into group 0 and answer 200.
    for (const auto& m : missing) {
        const e2e::Response refused = call("GET", std::string("/drivegroups/") + m.id + "/operations/CONFIGURATION");
        EXPECT_EQ(refused.status, m.status) << m.id;
        EXPECT_EQ(firstCode(e2e::bodyOf(refused)), m.code) << m.id;
    }
}

// The refusals come first, while protection is still on, so that the model can show that none of
// them changed it. The one accepted request follows. The test does not turn protection on again,
// so a later test on the same rig should not count on finding it on group 0.
TEST_F(DriveGroupOperations, ProtectionIsDisabledOnTheGroupsFirstVirtualDriveOnly)
{
    const json::Object before = getJson("/drivegroups/0/operations/PROTECTION");
    ASSERT_EQ(firstCode(before), 0);
    EXPECT_EQ(flags(list(properties(before), "isAllowed")), std::vector<bool>{true});
    EXPECT_EQ(text(properties(before), "state"), "NONE");
    // A group without protection information offers nothing.
    EXPECT_EQ(flags(list(properties(getJson("/drivegroups/1/operations/PROTECTION")), "isAllowed")),
              std::vector<bool>{false});
    EXPECT_EQ(flags(list(properties(getJson("/drivegroups/0/operations/PROTECTION", *viewer)), "isAllowed")),
              std::vector<bool>{false});

    EXPECT_EQ(call("POST", "/drivegroups/0/operations/PROTECTION", R"({"action": "DISABLE"})", *viewer).status, 403);
    // The action is matched exactly: the wrong case, a missing member and a number in place of a
    // string all get the same status and code.
    for (const char* body : {R"({"action": "disable"})", R"({})", R"({"action": 3})"}) {
        const e2e::Response refused = call("POST", "/drivegroups/0/operations/PROTECTION", body);
        EXPECT_EQ(refused.status, 400) << body;
        EXPECT_EQ(firstCode(e2e::bodyOf(refused)), 69633) << body;
    }
    // A group past 255 is not group 0 cut to 8 bits.
    EXPECT_EQ(call("POST", "/drivegroups/256/operations/PROTECTION", R"({"action": "DISABLE"})").status, 400);
    EXPECT_TRUE(static_cast<const json::Boolean&>(modelDrive(0)["protection"]).Value());

    const e2e::Response done = call("POST", "/drivegroups/0/operations/PROTECTION", R"({"action": "DISABLE"})");
    ASSERT_EQ(done.status, 200) << done.body;
    EXPECT_FALSE(static_cast<const json::Boolean&>(modelDrive(0)["protection"]).Value());
    // Virtual drive 1 has no piType in the topology, yet its flag in the model reads true. This
    // line only shows that the command for group 0 left the other group alone; the flag does not
    // tell whether group 1 offers DISABLE, which it does not.
    EXPECT_TRUE(static_cast<const json::Boolean&>(modelDrive(1)["protection"]).Value());
    EXPECT_EQ(flags(list(properties(getJson("/drivegroups/0/operations/PROTECTION")), "isAllowed")),
              std::vector<bool>{false});
    // Nothing left to disable on group 1: refused, nothing sent.
    EXPECT_EQ(call("POST", "/drivegroups/1/operations/PROTECTION", R"({"action": "DISABLE"})").status, 400);
}

TEST_F(DriveGroupOperations, SecurityDescribesOnlyAGroupThatExists)
{
    const json::Object answer = getJson("/drivegroups/2/operations/SECURITY");
    ASSERT_EQ(firstCode(answer), 0);
    EXPECT_EQ(texts(list(properties(answer), "action")), std::vector<std::string>{"ENABLE"});
    // This link spells driveGroups with a capital G, while the requests and the upon link of
    // PROTECTION use drivegroups. The comparison is case sensitive, so the two spellings cannot be
    // swapped.
    EXPECT_EQ(text(member(member(answer, "value"), "upon"), "uri"), rig->uriPrefix() + CONTROLLER + "/driveGroups/2");
    // No group 7, nor group 263 = 7 + 256: never another group's logical
    // drive, and answered as the group's GET answers them.
    for (const char* id : {"7", "263"}) {
        const e2e::Response missing = call("GET", std::string("/drivegroups/") + id + "/operations/SECURITY");
        EXPECT_EQ(missing.status, 400) << id;
        EXPECT_EQ(firstCode(e2e::bodyOf(missing)), 12) << id;
    }
    EXPECT_EQ(call("GET", "/drivegroups/x/operations/SECURITY").status, 404);
}

// Group 1 holds virtual drives 1 and 2, and each accepted request changes one of them. The flags
// for ENABLE and DISABLE therefore go from true, false through true, true to false, true and back
// again. The steps build on each other, which is why the accepted requests are asserted. Both
// drives are shown again at the end.
TEST_F(DriveGroupOperations, HidingTakesOneVirtualDriveAtATime)
{
    const json::Object before = getJson("/drivegroups/1/operations/HIDE");
    ASSERT_EQ(firstCode(before), 0);
    EXPECT_EQ(texts(list(properties(before), "action")), (std::vector<std::string>{"ENABLE", "DISABLE"}));
    EXPECT_EQ(flags(list(properties(before), "isAllowed")), (std::vector<bool>{true, false}));
    EXPECT_EQ(flags(list(properties(getJson("/drivegroups/1/operations/HIDE", *viewer)), "isAllowed")),
              (std::vector<bool>{false, false}));

    // A command the controller fails answers its status, translated.
    ASSERT_EQ(sim("fail * 0 0x03040020 status=0x03 count=1"), "ok");
    // The status 0x03 armed above comes back as code 3 in a 500 answer. With count=1 this request
    // uses up the fault, so the same ENABLE can succeed further down.
    const e2e::Response failed = call("POST", "/drivegroups/1/operations/HIDE", R"({"action": "ENABLE"})");
    EXPECT_EQ(failed.status, 500);
    EXPECT_EQ(firstCode(e2e::bodyOf(failed)), 3) << failed.body;
    EXPECT_EQ(list(e2e::bodyOf(failed), "status").Size(), 2u);
    EXPECT_FALSE(static_cast<const json::Boolean&>(modelDrive(1)["hidden"]).Value());

    // HIDE is the name of the operation in the address, not one of its actions, so it is refused
    // just like a body without an action.
    for (const char* body : {R"({"action": "HIDE"})", R"({})"}) {
        const e2e::Response refused = call("POST", "/drivegroups/1/operations/HIDE", body);
        EXPECT_EQ(refused.status, 400) << body;
        EXPECT_EQ(firstCode(e2e::bodyOf(refused)), 69633) << body;
    }
    ASSERT_EQ(call("POST", "/drivegroups/1/operations/HIDE", R"({"action": "ENABLE"})").status, 200);
    EXPECT_TRUE(static_cast<const json::Boolean&>(modelDrive(1)["hidden"]).Value());
    EXPECT_FALSE(static_cast<const json::Boolean&>(modelDrive(2)["hidden"]).Value());
    EXPECT_EQ(flags(list(properties(getJson("/drivegroups/1/operations/HIDE")), "isAllowed")),
              (std::vector<bool>{true, true}));
    ASSERT_EQ(call("POST", "/drivegroups/1/operations/HIDE", R"({"action": "ENABLE"})").status, 200);
    EXPECT_TRUE(static_cast<const json::Boolean&>(modelDrive(2)["hidden"]).Value());
    // Every drive hidden: ENABLE would change none, so the descriptor
    // offers it false and the request is refused as not allowed.
    EXPECT_EQ(flags(list(properties(getJson("/drivegroups/1/operations/HIDE")), "isAllowed")),
              (std::vector<bool>{false, true}));
    // The answer is 69637 here and not 69633 as for the unknown word above: ENABLE is a valid
    // action that the present state does not allow.
    const e2e::Response none = call("POST", "/drivegroups/1/operations/HIDE", R"({"action": "ENABLE"})");
    EXPECT_EQ(none.status, 400);
    EXPECT_EQ(firstCode(e2e::bodyOf(none)), 69637);

    // Two requests are needed because each one shows a single drive again. One alone would leave a
    // drive hidden and DISABLE still on offer.
    ASSERT_EQ(call("POST", "/drivegroups/1/operations/HIDE", R"({"action": "DISABLE"})").status, 200);
    ASSERT_EQ(call("POST", "/drivegroups/1/operations/HIDE", R"({"action": "DISABLE"})").status, 200);
    EXPECT_FALSE(static_cast<const json::Boolean&>(modelDrive(1)["hidden"]).Value());
    EXPECT_FALSE(static_cast<const json::Boolean&>(modelDrive(2)["hidden"]).Value());
    EXPECT_FALSE(static_cast<const json::Boolean&>(modelDrive(0)["hidden"]).Value());
    // Nothing hidden: the same for DISABLE.
    EXPECT_EQ(flags(list(properties(getJson("/drivegroups/1/operations/HIDE")), "isAllowed")),
              (std::vector<bool>{true, false}));
    const e2e::Response shown = call("POST", "/drivegroups/1/operations/HIDE", R"({"action": "DISABLE"})");
    EXPECT_EQ(shown.status, 400);
    EXPECT_EQ(firstCode(e2e::bodyOf(shown)), 69637);
}

TEST_F(DriveGroupOperations, TransportReadyOffersTheSpareModesTheGroupsSparesAllow)
{
    // Reads the parameters beside the properties of the descriptor's value, since the modes on
    // offer are no part of the properties.
    const auto modes = [&](const char* group) {
        return texts(list(member(member(getJson(std::string("/drivegroups/") + group + "/operations/TRANSPORT-READY"),
                                        "value"),
                                 "parameters"),
                          "allowedDedicatedHotSpareTransportModes"));
    };
    // Group 0 has spare 15 to itself and shares 16, so EXCLUSIVE-ONLY has a drive to apply to.
    // Group 1 has only the shared 16 and loses that mode. Group 2 has no dedicated spare and keeps
    // NONE alone; the global spare 17 adds no mode to it.
    EXPECT_EQ(modes("0"), (std::vector<std::string>{"NONE", "ALL", "EXCLUSIVE-ONLY"}));
    EXPECT_EQ(modes("1"), (std::vector<std::string>{"NONE", "ALL"}));
    EXPECT_EQ(modes("2"), (std::vector<std::string>{"NONE"}));
    const json::Object before = getJson("/drivegroups/2/operations/TRANSPORT-READY");
    EXPECT_EQ(flags(list(properties(before), "isAllowed")), (std::vector<bool>{true, false}));

    // A SET without a mode is refused and not given a default, and a mode outside the offered
    // words is refused too. MOVE fails earlier, on the action itself, so its expected code can
    // differ from that of the two SET bodies.
    for (const char* body : {R"({"action": "SET"})", R"({"action": "SET", "parameters": {"dedicatedHotSpareTransportMode": "SOME"}})",
                             R"({"action": "MOVE"})"}) {
        const e2e::Response refused = call("POST", "/drivegroups/2/operations/TRANSPORT-READY", body);
        EXPECT_EQ(refused.status, 400) << body;
        // A word the route does not take is refused naming the action.
        EXPECT_EQ(firstCode(e2e::bodyOf(refused)), e2e::refusalOf(body, "SET CLEAR", 69637)) << body;
    }
    // Read before the accepted SET, this shows that the three refused bodies left the group's
    // virtual drive unmarked.
    EXPECT_FALSE(static_cast<const json::Boolean&>(modelDrive(3)["transportReady"]).Value());
    const e2e::Response set = call("POST", "/drivegroups/2/operations/TRANSPORT-READY",
                                   R"({"action": "SET", "parameters": {"dedicatedHotSpareTransportMode": "NONE"}})");
    ASSERT_EQ(set.status, 200) << set.body;
    EXPECT_TRUE(static_cast<const json::Boolean&>(modelDrive(3)["transportReady"]).Value());
    EXPECT_EQ(number(modelDrive(3), "transportSpareMode"), 1);  // none of the spares go along
    EXPECT_EQ(flags(list(properties(getJson("/drivegroups/2/operations/TRANSPORT-READY")), "isAllowed")),
              (std::vector<bool>{false, true}));
    ASSERT_EQ(call("POST", "/drivegroups/2/operations/TRANSPORT-READY", R"({"action": "CLEAR"})").status, 200);
    EXPECT_FALSE(static_cast<const json::Boolean&>(modelDrive(3)["transportReady"]).Value());
    // Group 2 is no longer marked at this point, yet the viewer gets 403 for the session and not
    // the 400 of an action that the state does not allow.
    EXPECT_EQ(call("POST", "/drivegroups/2/operations/TRANSPORT-READY", R"({"action": "CLEAR"})", *viewer).status,
              403);
}

TEST_F(DriveGroupOperations, TheSpareListShowsEachSpareWithTheGroupsItCoversWhole)
{
    const json::Object answer = getJson("/spares");
    ASSERT_EQ(firstCode(answer), 0);
    // Asserted because the loop below indexes three entries without looking at the size again.
    ASSERT_EQ(number(answer, "count"), 3);
    const json::Array& values = list(answer, "values");
    const std::string groups = rig->uriPrefix() + CONTROLLER + "/driveGroups/";
    // The rows stand in the order the service lists the spares, by rising device id, and are
    // compared by position. A spare added to the topology needs its row at the right place and a
    // higher count.
    const struct {
        const char* displayId;
        const char* spareType;
        std::vector<std::string> driveGroups;
    } expected[] = {
        {"15", "DEDICATED-HOT-SPARE", {groups + "0"}},
        {"16", "DEDICATED-HOT-SPARE", {groups + "0", groups + "1"}},
        {"17", "GLOBAL-HOT-SPARE", {}},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        const json::Object& p = member(at(values, i), "properties");
        EXPECT_EQ(text(p, "displayId"), expected[i].displayId);
        EXPECT_EQ(text(p, "spareType"), expected[i].spareType);
        EXPECT_EQ(text(p, "locality"), "NATIVE");
        // The global spare may leave the member out, so a missing list and an empty one are both
        // taken as covering no particular group.
        EXPECT_EQ(p.Has("driveGroups") ? texts(list(p, "driveGroups")) : std::vector<std::string>{},
                  expected[i].driveGroups)
            << expected[i].displayId;
        // One spare reads as its entry of the list.
        EXPECT_EQ(json::Writer::ToString(at(values, i)),
                  json::Writer::ToString(member(getJson(std::string("/spares/") + expected[i].displayId), "value")));
    }
    // 65551 is 65536 + 15: cut to 16 bits it would name spare 15, which exists. It has to be
    // answered like x, which is no number.
    for (const char* id : {"x", "65551"}) {
        const e2e::Response refused = call("GET", std::string("/spares/") + id);
        EXPECT_EQ(refused.status, 404) << id;
        EXPECT_EQ(firstCode(e2e::bodyOf(refused)), 69633) << id;
    }
    // Drive 8 exists but is a member of group 0 and no spare, so the answer is 400 and not the 404
    // of an id that cannot be read.
    EXPECT_EQ(call("GET", "/spares/8").status, 400);
    const e2e::Response badController =
        rig->request("GET", rig->uriPrefix() + "/1.0/servers/0/controllers/gen7/x/spares", "", {*admin});
    EXPECT_EQ(badController.status, 404);
}

std::vector<std::string> levels(const json::Object& answer)
{
    std::vector<std::string> out;
    const json::Object& parameters = member(member(answer, "value"), "parameters");
    // A descriptor may carry no migrations member at all, which counts as no level on offer.
    // Otherwise the levels keep the order in which the service lists them.
    if (!parameters.Has("migrations")) return out;
    for (const json::UnknownElement& m : list(parameters, "migrations"))
        out.push_back(text(static_cast<const json::Object&>(m), "raidLevel"));
    return out;
}

// Everything that must be refused is sent while group 2 is still a RAID 1 of drives 13 and 14;
// then the one accepted request turns it into a RAID 5 with drive 18. The test does not undo this,
// so drive 18 is no longer free afterwards.
TEST_F(DriveGroupOperations, MigrationOffersTargetsAndDrivesAndReconstructsTheGroup)
{
    const std::string path = "/drivegroups/2/operations/MIGRATION";
    const json::Object before = getJson(path);
    ASSERT_EQ(firstCode(before), 0);
    EXPECT_EQ(flags(list(properties(before), "isAllowed")), std::vector<bool>{true});
    EXPECT_EQ(text(properties(before), "state"), "NOT-RUNNING");
    // The mirror of two drives keeps no RAID 1 of another count: the
    // controller's service lists RAID 1 of two drives only.
    EXPECT_EQ(levels(before), (std::vector<std::string>{"0", "5", "6"}));
    const std::string drives = rig->uriPrefix() + CONTROLLER + "/physicaldevices/";
    // Only 18 and 19 are offered: 8 to 14 belong to groups and 15 to 17 are spares.
    EXPECT_EQ(texts(list(member(member(before, "value"), "parameters"), "physicalDevices")),
              (std::vector<std::string>{drives + "18", drives + "19"}));
    EXPECT_EQ(flags(list(properties(getJson(path, *viewer)), "isAllowed")), std::vector<bool>{false});
    // Group 1 carries two virtual drives: nothing may be started on it.
    EXPECT_EQ(flags(list(properties(getJson("/drivegroups/1/operations/MIGRATION")), "isAllowed")),
              std::vector<bool>{false});

    // Writes the request as text without escaping, so it suits plain words and URIs only. A null
    // level leaves raidLevel out. For START, 5 and two drives a and b it gives {"action": "START",
    // "parameters": {"raidLevel": "5", "physicalDevices": ["a", "b"]}}.
    const auto body = [](const char* action, const char* level, const std::vector<std::string>& uris) {
        std::string listed;
        for (const std::string& uri : uris) listed += (listed.empty() ? "\"" : ", \"") + uri + "\"";
        std::string parameters = "\"physicalDevices\": [" + listed + "]";
        if (level != nullptr) parameters = "\"raidLevel\": \"" + std::string(level) + "\", " + parameters;
        return "{\"action\": \"" + std::string(action) + "\", \"parameters\": {" + parameters + "}}";
    };
    // Ends in 18 like a drive that is on offer, but under controller 1. A check of the last part
    // of the URI alone would accept it.
    const std::string other = rig->uriPrefix() + "/1.0/servers/0/controllers/gen7/1/physicaldevices/18";
    // The drive list names all members the group shall have afterwards, not just the new ones. The
    // row with 13 and 18 would thus drop 14 and add 18 in one step, which is refused.
    const struct {
        const char* what;
        std::string body;
    } refused[] = {
        {"stop", body("STOP", "5", {drives + "13", drives + "14"})},
        {"no level", body("START", nullptr, {drives + "13", drives + "14"})},
        {"level no number", body("START", "five", {drives + "13", drives + "14"})},
        {"another controller's drive", body("START", "5", {drives + "13", drives + "14", other})},
        {"adds and removes", body("START", "1", {drives + "13", drives + "18"})},
        // A level is one of the texts the offer lists, not a number read
        // from the text: none of these is "0" or "5".
        {"level 00", body("START", "00", {drives + "13", drives + "14", drives + "18"})},
        {"level 05", body("START", "05", {drives + "13", drives + "14", drives + "18"})},
        {"level 000", body("START", "000", {drives + "13", drives + "14", drives + "18"})},
    };
    for (const auto& c : refused) {
        const e2e::Response r = call("POST", path, c.body);
        EXPECT_EQ(r.status, 400) << c.what << " " << r.body;
        // STOP is no word of a migration: refused naming the action; a
        // level that is no number names the level; a list the group cannot
        // become is refused naming the list.
        const bool level = std::string(c.what).rfind("level", 0) == 0;
        // The row names decide the expected code, so renaming a row can change what is checked.
        // Only "no level" ends up with 69637: it does not begin with "level", unlike "level no
        // number" and the rows with extra zeros.
        const bool named = std::string(c.what) == "stop" || std::string(c.what) == "another controller's drive" ||
                           std::string(c.what) == "adds and removes" || level;
        EXPECT_EQ(firstCode(e2e::bodyOf(r)), named ? 69633 : 69637) << c.what;
        if (level)
            EXPECT_NE(e2e::firstDescription(r).find("\"parameters.raidLevel\""), std::string::npos) << r.body;
        if (std::string(c.what) == "another controller's drive") {
            EXPECT_EQ(e2e::firstDescription(r), "Schema validation error Additional Info: The member "
                                                "\"parameters.physicalDevices\" names a drive of another controller.");
        }
    }
    const std::string grow = body("START", "5", {drives + "13", drives + "14", drives + "18"});
    EXPECT_EQ(call("POST", path, grow, *viewer).status, 403);
    // Group 258 is not group 2 cut to 8 bits: no group, as the group's GET answers it.
    EXPECT_EQ(call("POST", "/drivegroups/258/operations/MIGRATION", grow).status, 400);
    // Still RAID 1 in the model after every refusal, including the request to group 258, which
    // would have reached this group if its number were cut to 8 bits.
    EXPECT_EQ(number(modelDrive(3), "raid"), 1);

    const e2e::Response started = call("POST", path, grow);
    ASSERT_EQ(started.status, 200) << started.body;
    // The accepted request alone does not make the descriptor show the new state at once. The
    // assertion after the wait is needed because a timeout also returns an answer.
    const json::Object running =
        awaitDescriptor(path, [](const json::Object& a) { return text(properties(a), "state") == "ONGOING"; });
    ASSERT_EQ(text(properties(running), "state"), "ONGOING");
    EXPECT_EQ(flags(list(properties(running), "isAllowed")), std::vector<bool>{false});
    EXPECT_TRUE(properties(running).Has("progress"));
    // The topology's clock is manual, so the reconstruction waits for this tick. That leaves the
    // test time to see ONGOING before the end, with no race against a real clock.
    ASSERT_EQ(sim("tick 500"), "ok");
    const json::Object done =
        awaitDescriptor(path, [](const json::Object& a) { return text(properties(a), "state") == "NOT-RUNNING"; });
    EXPECT_EQ(text(properties(done), "state"), "NOT-RUNNING");
    EXPECT_EQ(number(modelDrive(3), "raid"), 5);
    // The group is read from the configuration the completion's event
    // refreshes, which may land after the descriptor has seen the end.
    const json::Object group = awaitDescriptor("/drivegroups/2", [](const json::Object& a) {
        return text(member(member(a, "value"), "properties"), "raidLevel") == "5";
    });
    EXPECT_EQ(text(member(member(group, "value"), "properties"), "raidLevel"), "5");
    // Drives 13, 14 and the added 18. The level and the count together show that the group was
    // read after the refresh.
    EXPECT_EQ(list(member(member(group, "value"), "properties"), "physicalDevices").Size(), 3u);
}

TEST_F(DriveGroupOperations, TheReportIsWrittenForEverySessionAndDownloadsOnce)
{
    const json::Object descriptor = getJson("/drivegroups/1/operations/REPORT", *viewer);
    ASSERT_EQ(firstCode(descriptor), 0);
    EXPECT_EQ(texts(list(properties(descriptor), "action")), std::vector<std::string>{"DOWNLOAD"});
    EXPECT_EQ(flags(list(properties(descriptor), "isAllowed")), std::vector<bool>{true});
    // Group 1 exists, but 01 is not its name: the leading zero is refused here too.
    EXPECT_EQ(call("GET", "/drivegroups/01/operations/REPORT").status, 400);

    const e2e::Response written =
        rig->request("POST", rig->uriPrefix() + CONTROLLER + "/drivegroups/1/operations/REPORT?format=txt",
                     R"({"action": "DOWNLOAD"})", {*viewer});
    ASSERT_EQ(written.status, 200) << written.body;
    const json::Object answer = e2e::bodyOf(written);
    // The same address is given in the body and in the Location header, and the two have to agree.
    // The file name is built from the controller's SAS address in the topology and the group
    // number, with the requested format as its extension.
    const std::string location = text(properties(answer), "location");
    EXPECT_EQ(written.headers.at("location"), location);
    EXPECT_EQ(e2e::withoutRun(location), rig->uriPrefix() + "/1.0/servers/0/download/json_0x50000000000d0c00_dg_1.txt");
    EXPECT_EQ(firstCode(answer), 0);
    // The viewer had the report written and the administrator fetches it, so the download is not
    // tied to the session that asked for it.
    const e2e::Response fetched = rig->request("GET", location, "", {*admin});
    ASSERT_EQ(fetched.status, 200);
    json::Object group;
    // The content is JSON even though the extension is txt, and it has the shape of a group's own
    // answer: value, properties, displayId.
    json::Reader::Read(group, fetched.body);
    EXPECT_EQ(text(member(member(group, "value"), "properties"), "displayId"), "1");
    // The first download used the file up, so the same address no longer answers 200.
    EXPECT_NE(rig->request("GET", location, "", {*admin}).status, 200);
    // Any other format is the log extension, never a name of the client's.
    const e2e::Response other =
        rig->request("POST", rig->uriPrefix() + CONTROLLER + "/drivegroups/1/operations/REPORT?format=../x",
                     R"({"action": "DOWNLOAD"})", {*admin});
    ASSERT_EQ(other.status, 200);
    EXPECT_EQ(e2e::withoutRun(text(properties(e2e::bodyOf(other)), "location")),
              rig->uriPrefix() + "/1.0/servers/0/download/json_0x50000000000d0c00_dg_1.log");
}

}  // namespace
