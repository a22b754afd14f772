// The state and maintenance operations of a Gen8 physical drive through
// lighttpd, on the default simulated topology: rebuild and clear run on the
// simulator's clock with their progress, pause and resume, and end; state
// changes, locate and removal change the model and show in the drive's
// own answer; every refusal leaves the drive as it was and sends nothing.

#include "Accounts.h"
#include "Answers.h"
#include "Operations.h"
#include "Rig.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "libsysbase/Json.h"

namespace {

// The first Gen8 controller (model index 5): drives 0 to 3 form its one
// array, drive 4 is a global spare, drive 5 is unconfigured.
const char* const SIM_CONTROLLER = "5";
// The ids are texts because they are pasted into paths and simulator commands; the checks on the
// model use the numbers 0 and 5 for the same two drives. Drive 5 and controller 5 share the digit
// by coincidence.
const char* const MEMBER = "0";
const char* const FREE = "5";

using e2e::firstStatus;
using e2e::listText;
using e2e::memberNames;
using e2e::textOf;
using e2e::toText;

// The tests look at each operation from two sides: the descriptor the server answers, and the
// drive as the simulator's dump holds it. An action counts as done, or a refusal as harmless, when
// the model agrees.
class Gen8DriveMaintenance : public e2e::DriveOperationTest<Gen8DriveMaintenance> {
public:
    static constexpr const char* NAME = "gen8drivemaintenance";
    // The URL numbers the Gen8 controllers by themselves, so the controller is 0 here and 5 in the
    // model. The path ends in a slash, as drive ids are appended directly, and it lacks the
    // prefix.
    static constexpr const char* DRIVES = "/1.0/servers/0/controllers/gen8/0/physicalDevices/";
    // Has to stay equal to SIM_CONTROLLER: that one names the controller in commands, this one
    // indexes the topology and the dump.
    static constexpr int DUMP_INDEX = 5;
    static constexpr bool PERCENTAGE_ALWAYS_SHOWN = true;
    // The free drive 5 a hard disk like array 0's, so that it may serve
    // the array, receive a member's copy and take a missing member's
    // place; the spare, drive 4, a solid-state drive, takes no failed
    // member's place.
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        // The default topology is read, changed at one member and written to the test's own
        // folder, so the source file stays as it is. The index 5 into "drives" is a position in
        // the list and relies on drive 5 standing there.
        nlohmann::json topology = nlohmann::json::parse(e2e::readFile(ZALTRA_SOURCE_DIR "/ctlsim/topology.json"));
        topology["controllers"][DUMP_INDEX]["drives"][5]["media"] = "HDD";
        e2e::writeFile(folder + "/topology.json", topology.dump());
        options.env["ZALTRA_SIM_TOPOLOGY"] = folder + "/topology.json";
    }

protected:
    void TearDown() override
    {
        // GoogleTest runs TearDown() even after a fatal failure in SetUp(), so the rig may not
        // exist.
        if (rig == nullptr) return;
        // The model starts over and the command layer reads it all again.
        sim("clear");
        sim("reset");
        // The event has to come after the reset. Sent before it, it would have the command layer
        // read the changed model once more.
        sim(std::string("event ") + SIM_CONTROLLER + " 14");
        sim("settle");
    }

    // A change of the drive the server is told of by the controller's event.
    static void driveControl(const char* drive, const std::string& action)
    {
        // Returns when the model has changed, which may be before the server knows of it. Tests
        // therefore follow it with awaitDescriptor() rather than a single read.
        ASSERT_EQ(sim(std::string("pd ") + SIM_CONTROLLER + " " + drive + " " + action), "ok");
    }
    // Reads the simulator's model, not the server's answer; shownState() gives the latter.
    static std::string simState(int drive) { return simDrive(drive)["state"].get<std::string>(); }
    // The operations as JSON text: "{}" means that none runs on the drive, which is how the tests
    // prove that a refused request started nothing.
    static std::string operations(int drive) { return simDrive(drive)["operations"].dump(); }
    // The state the drive's own answer shows.
    static std::string shownState(const char* drive)
    {
        const e2e::Response r = get(std::string(DRIVES) + drive);
        const json::Object body = e2e::bodyOf(r);
        auto value = body.Find("value");
        if (value == body.End()) return "<none>";
        return textOf(static_cast<const json::Object&>(value->element)["properties"], "state");
    }
    // The simulated controller's spares: "device:global" or "device:0,1".
    static std::string simSpares();
    static bool suspendedFlag(const json::Object& v)
    {
        // Compares the member's JSON text, so it is the boolean true that counts and not the text
        // "true", which would come with its quotation marks.
        const json::Object& p = v["properties"];
        return toText(p["isSuspended"]) == "true";
    }
};

// The texts compared with allowed() give one digit for each action and then the state. For a
// rebuild the digits stand for START, STOP, PAUSE and RESUME: "1,0,0,0" offers the start alone,
// "0,1,1,0" a running rebuild that can be stopped or paused, and "0,1,0,1" a paused one that can
// be stopped or resumed.
TEST_F(Gen8DriveMaintenance, RebuildRunsPausesResumesAndEnds)
{
    driveControl(MEMBER, "fail");
    // The drive's failure reaches the server by an event, so the descriptor is awaited. The
    // assertion after it repeats the condition, so a wait that ended without it fails there.
    const json::Object offered =
        awaitDescriptor(MEMBER, "REBUILD", [](const json::Object& v) { return allowed(v) == "1,0,0,0 NOT-RUNNING"; });
    ASSERT_EQ(allowed(offered), "1,0,0,0 NOT-RUNNING");
    EXPECT_EQ(memberNames(offered), (std::vector<std::string>{"self", "upon", "properties"}));
    EXPECT_EQ(memberNames(offered["properties"]),
              (std::vector<std::string>{"type", "subType", "action", "state", "isProgressAvailable", "isAllowed",
                                        "isRebootRequired", "isSuspended"}));
    EXPECT_EQ(textOf(offered["upon"], "uri"), rig->uriPrefix() + DRIVES + MEMBER);
    // The read-only user gets the same descriptor and state with no action allowed, and a POST
    // made all the same is refused with 403.
    EXPECT_EQ(allowed(descriptor(MEMBER, "REBUILD", viewer)), "0,0,0,0 NOT-RUNNING");
    EXPECT_EQ(post(operation(MEMBER, "REBUILD"), R"({"action": "START"})", viewer).status, 403);
    EXPECT_EQ(operations(0), "{}") << "a refused start sends nothing";

    const e2e::Response started = post(operation(MEMBER, "REBUILD"), R"({"action": "START"})");
    ASSERT_EQ(started.status, 200) << started.body;
    EXPECT_EQ(memberNames(e2e::bodyOf(started)), (std::vector<std::string>{"status"}));
    // The start is confirmed in the model, because the answer holds nothing but a status.
    EXPECT_TRUE(simDrive(0)["operations"].contains("rebuild")) << operations(0);
    // The write's next read is fresh: no event is waited for.
    const json::Object running = descriptor(MEMBER, "REBUILD");
    EXPECT_EQ(allowed(running), "0,1,1,0 ONGOING");
    EXPECT_EQ(allowed(descriptor(MEMBER, "REBUILD", viewer)), "0,0,0,0 ONGOING");
    const double before = percentage(running);
    ASSERT_GE(before, 0);
    // Progress moves with the simulated clock, so it has to be ticked on. The test asks for more
    // than before and not for a certain percentage, which leaves the speed of the rebuild open.
    ASSERT_EQ(sim("tick 5"), "ok");
    EXPECT_GT(percentage(awaitDescriptor(MEMBER, "REBUILD", [&](const json::Object& v) { return percentage(v) > before; })),
              before);

    ASSERT_EQ(post(operation(MEMBER, "REBUILD"), R"({"action": "PAUSE"})").status, 200);
    const json::Object paused = descriptor(MEMBER, "REBUILD");
    // A paused rebuild stays ONGOING and shows the pause in isSuspended. A copyback differs: its
    // state turns to PAUSED.
    EXPECT_EQ(allowed(paused), "0,1,0,1 ONGOING");
    EXPECT_TRUE(suspendedFlag(paused));
    EXPECT_EQ(simDrive(0)["operations"]["rebuild"]["paused"], true);
    // The third digit is 0 by now, so a second PAUSE is an action not allowed in this state and
    // gets 69637.
    expectAnswer(operation(MEMBER, "REBUILD"), R"({"action": "PAUSE"})", 400, 69637);
    ASSERT_EQ(post(operation(MEMBER, "REBUILD"), R"({"action": "RESUME"})").status, 200);
    EXPECT_FALSE(suspendedFlag(descriptor(MEMBER, "REBUILD")));

    // Enough ticks to finish the rebuild. The drive is then online, so not even the start is
    // offered any more.
    ASSERT_EQ(sim("tick 500"), "ok");
    const json::Object done =
        awaitDescriptor(MEMBER, "REBUILD", [](const json::Object& v) { return allowed(v) == "0,0,0,0 NOT-RUNNING"; });
    EXPECT_EQ(allowed(done), "0,0,0,0 NOT-RUNNING");
    EXPECT_EQ(simState(0), "online");
}

TEST_F(Gen8DriveMaintenance, ARebuildStoppedLeavesTheDriveOffline)
{
    driveControl(MEMBER, "fail");
    awaitDescriptor(MEMBER, "REBUILD", [](const json::Object& v) { return allowed(v) == "1,0,0,0 NOT-RUNNING"; });
    ASSERT_EQ(post(operation(MEMBER, "REBUILD"), R"({"action": "START"})").status, 200);
    // No tick is sent between start and stop, so the rebuild is still running when the stop
    // arrives.
    ASSERT_EQ(post(operation(MEMBER, "REBUILD"), R"({"action": "STOP"})").status, 200);
    EXPECT_EQ(operations(0), "{}");
    // Stopping does not bring the member back: it has only part of its data, stays offline, and
    // the rebuild is offered from the start again.
    EXPECT_EQ(simState(0), "offline");
    EXPECT_EQ(allowed(descriptor(MEMBER, "REBUILD")), "1,0,0,0 NOT-RUNNING");
}

// A clear has two actions, so allowed() gives two digits, START and STOP. The free drive goes from
// "1,0" to "0,1" and back, while a member of an array stays at "0,0" because clearing it would
// destroy data in use.
TEST_F(Gen8DriveMaintenance, ClearRunsUntilStoppedAndRefusesWithCode)
{
    const json::Object offered = descriptor(FREE, "CLEAR");
    EXPECT_EQ(allowed(offered), "1,0 NOT-RUNNING");
    EXPECT_EQ(memberNames(offered), (std::vector<std::string>{"self", "upon", "parameters", "properties"}));
    // The parameters do not depend on who asks; the difference for the read-only user lies in the
    // digits checked next.
    EXPECT_EQ(toText(offered["parameters"]), toText(descriptor(FREE, "CLEAR", viewer)["parameters"]));
    EXPECT_EQ(allowed(descriptor(FREE, "CLEAR", viewer)), "0,0 NOT-RUNNING");
    EXPECT_EQ(allowed(descriptor(MEMBER, "CLEAR")), "0,0 NOT-RUNNING");
    // A refusal keeps 200 and says why; nothing is sent.
    expectAnswer(operation(MEMBER, "CLEAR"), R"({"action": "START"})", 400, 69637);
    // Two kinds of refusal, both with status 400. A known action that the drive's state does not
    // allow, such as STOP with no clear running, gets 69637. A request that is malformed, by a
    // lower-case action or by parameters that are no object, gets 69633.
    expectAnswer(operation(FREE, "CLEAR"), R"({"action": "STOP"})", 400, 69637);
    expectAnswer(operation(FREE, "CLEAR"), R"({"action": "start"})", 400, 69633);
    expectAnswer(operation(FREE, "CLEAR"), R"({"action": "START", "parameters": "yes"})", 400, 69633);
    EXPECT_EQ(operations(5), "{}");

    ASSERT_EQ(post(operation(FREE, "CLEAR"), R"({"action": "START", "parameters": {"isDestructive": true}})").status,
              200);
    EXPECT_TRUE(simDrive(5)["operations"].contains("clear")) << operations(5);
    const json::Object running = descriptor(FREE, "CLEAR");
    EXPECT_EQ(allowed(running), "0,1 ONGOING");
    EXPECT_GE(percentage(running), 0);
    EXPECT_EQ(allowed(descriptor(FREE, "CLEAR", viewer)), "0,0 ONGOING");
    ASSERT_EQ(post(operation(FREE, "CLEAR"), R"({"action": "STOP"})").status, 200);
    // A stopped clear leaves nothing behind, and the drive can be cleared again at once.
    EXPECT_EQ(operations(5), "{}");
    EXPECT_EQ(allowed(descriptor(FREE, "CLEAR")), "1,0 NOT-RUNNING");
}

TEST_F(Gen8DriveMaintenance, ActionsRefuseBadIdsAndBodiesBeforeSendingAnything)
{
    // An id that names no drive is a 404, whatever the body says; a wrong body for a good drive is
    // a 400. The valid START on the member is refused with 69637 because the drive is online and
    // needs no rebuild.
    const struct {
        std::string path;
        std::string body;
        long status;
        long long code;
    } cases[] = {
        {operation("abc", "REBUILD"), R"({"action": "START"})", 404, 69633},
        {operation("99999999999", "REBUILD"), R"({"action": "START"})", 404, 69633},
        {operation("-1", "CLEAR"), R"({"action": "START"})", 404, 69633},
        {operation(MEMBER, "REBUILD"), R"({"action": "START"})", 400, 69637},
        // The body's schema is checked before the handler runs.
        {operation(MEMBER, "REBUILD"), R"({})", 400, 69633},
        {operation(MEMBER, "REBUILD"), R"({"action": 1})", 400, 69633},
        {operation(FREE, "CLEAR"), R"({})", 400, 69633},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " " + c.body);
        expectAnswer(c.path, c.body, c.status, c.code);
    }
    // Checked after all the cases, so one request that slipped through would show here even if its
    // answer looked right.
    EXPECT_EQ(operations(0), "{}");
    EXPECT_EQ(operations(5), "{}");
    EXPECT_EQ(simState(0), "online");
}

TEST_F(Gen8DriveMaintenance, FailedCommandsAnswerTheFirmwaresError)
{
    // Each case pairs a command to be failed with the request that sends it: two descriptors read
    // by GET, and the start of a clear by POST.
    const struct {
        const char* opcode;
        const char* method;
        std::string path;
        const char* body;
    } cases[] = {
        {"0x020A0100", "GET", operation(FREE, "CLEAR"), ""},
        {"0x02060200", "GET", operation(MEMBER, "REBUILD"), ""},
        {"0x02050100", "POST", operation(FREE, "CLEAR"), R"({"action": "START"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The rule is set without a count and is removed by the clear at the end of each round, so
        // it can still be in force when the request has to be repeated.
        ASSERT_EQ(sim(std::string("fail vorlex8 ") + SIM_CONTROLLER + " " + c.opcode + " status=7 detail=0b00"), "ok");
        // The event has the data read again. An answer served from an earlier read would never
        // send the failing command.
        ASSERT_EQ(sim(std::string("event ") + SIM_CONTROLLER + " 14").rfind("ok", 0), 0u);
        e2e::Response r;
        // Repeats the request until the failure shows. The lambda writes to the outer r, so the
        // checks below see the last answer even if the wait gave up.
        e2e::eventually([&] {
            r = rig->request(c.method, rig->uriPrefix() + c.path, c.body, {*admin});
            return r.status == 500;
        });
        EXPECT_EQ(r.status, 500) << r.body;
        const e2e::StatusEntry s = firstStatus(e2e::bodyOf(r));
        EXPECT_EQ(s.code, 7) << r.body;
        // The number in the text comes from the detail bytes given with the failure: 0b is 11 in
        // decimal.
        EXPECT_EQ(s.description, "The id 11 is not valid") << r.body;
        sim("clear");
    }
    // The failed POST may have been sent more than once, and still no clear runs on the drive.
    EXPECT_EQ(operations(5), "{}");
}

// The descriptor answers in parallel lists joined by position: allowedState names the targets, and
// isAllowed and isForceRequired have an entry for each. For the online member "OFFLINE,FAILED"
// with "1,1" and "0,0" means that both moves are open and neither needs force.
TEST_F(Gen8DriveMaintenance, StateChangeOffersTheFirmwaresMovesAndMakesThem)
{
    const json::Object offered = descriptor(MEMBER, "STATE-CHANGE");
    EXPECT_EQ(memberNames(offered), (std::vector<std::string>{"self", "upon", "properties", "parameters"}));
    EXPECT_EQ(listText(offered["parameters"], "allowedState"), "OFFLINE,FAILED");
    EXPECT_EQ(listText(offered["properties"], "isAllowed"), "1,1");
    EXPECT_EQ(listText(offered["properties"], "isForceRequired"), "0,0");
    // The health recommendations never offer a failed drive.
    const e2e::Response health = get(operation(MEMBER, "STATE-CHANGE") + "?health=1");
    EXPECT_EQ(listText(e2e::bodyOf(health)["value"]["parameters"], "allowedState"), "OFFLINE");
    const json::Object viewed = descriptor(MEMBER, "STATE-CHANGE", viewer);
    // For the read-only user isAllowed shrinks to a single 0 while isForceRequired keeps its two
    // entries, and the parameters with the state names are left out. The lists can therefore be
    // matched by position only in an administrator's answer.
    EXPECT_EQ(listText(viewed["properties"], "isAllowed"), "0");
    EXPECT_EQ(listText(viewed["properties"], "isForceRequired"), "0,0");
    EXPECT_FALSE(viewed.Find("parameters") != viewed.End());
    EXPECT_EQ(post(operation(MEMBER, "STATE-CHANGE"), R"({"action": "START", "parameters": {"state": "OFFLINE"}})",
                   viewer)
                  .status,
              403);

    ASSERT_EQ(post(operation(MEMBER, "STATE-CHANGE"), R"({"action": "START", "parameters": {"state": "OFFLINE"}})")
                  .status,
              200);
    // The model and the server's own answer are both checked, the second to show that the change
    // is visible right after the POST.
    EXPECT_EQ(simState(0), "offline");
    EXPECT_EQ(shownState(MEMBER), "OFFLINE");
    // Offline, the member missed what its array wrote since: it goes back
    // online by force alone.
    const json::Object offline = descriptor(MEMBER, "STATE-CHANGE");
    // Read by position: ONLINE needs force, FAILED does not. The request without force is refused
    // and the drive stays offline; the same request with isForceRequired succeeds.
    EXPECT_EQ(listText(offline["parameters"], "allowedState"), "ONLINE,FAILED");
    EXPECT_EQ(listText(offline["properties"], "isForceRequired"), "1,0");
    expectAnswer(operation(MEMBER, "STATE-CHANGE"), R"({"action": "START", "parameters": {"state": "ONLINE"}})", 400,
                 69637);
    EXPECT_EQ(simState(0), "offline");
    ASSERT_EQ(post(operation(MEMBER, "STATE-CHANGE"),
                   R"({"action": "START", "parameters": {"state": "ONLINE", "isForceRequired": true}})")
                  .status,
              200);
    EXPECT_EQ(simState(0), "online");
    // The model keeps a note that the change was forced, which shows that the flag reached the
    // controller and was not just checked by the server.
    EXPECT_EQ(simDrive(0)["forcedState"], true);

    // An unconfigured drive becomes a host drive and comes back.
    EXPECT_EQ(listText(descriptor(FREE, "STATE-CHANGE")["parameters"], "allowedState"), "UNCONFIGURED-BAD,JBOD");
    ASSERT_EQ(post(operation(FREE, "STATE-CHANGE"), R"({"action": "START", "parameters": {"state": "JBOD"}})").status,
              200);
    EXPECT_EQ(simState(5), "jbod");
    EXPECT_EQ(simDrive(5)["ignoredAssignPolicy"], true);
    // From JBOD the one move offered is the way back. The name to use is UNCONFIGURED; the
    // refusals in the next test include UNCONFIGURED-GOOD, though for the other drive.
    EXPECT_EQ(listText(descriptor(FREE, "STATE-CHANGE")["parameters"], "allowedState"), "UNCONFIGURED");
    ASSERT_EQ(post(operation(FREE, "STATE-CHANGE"), R"({"action": "START", "parameters": {"state": "UNCONFIGURED"}})")
                  .status,
              200);
    EXPECT_EQ(simState(5), "unconfigured");
}

TEST_F(Gen8DriveMaintenance, RefusedStateChangesLeaveTheDriveAsItWas)
{
    // STOP is no action of this operation and gets 69633 as a bad request. The others are well
    // formed and get 69637, because the state is spelled in another case, is unknown, or is not
    // among the moves offered: ONLINE, for one, is where the member already is.
    const struct {
        const char* drive;
        const char* body;
        long status;
        long long code;
    } cases[] = {
        {MEMBER, R"({"action": "STOP", "parameters": {"state": "OFFLINE"}})", 400, 69633},
        {MEMBER, R"({"action": "START", "parameters": {"state": "offline"}})", 400, 69637},
        {MEMBER, R"({"action": "START", "parameters": {"state": "UNCONFIGURED-GOOD"}})", 400, 69637},
        {MEMBER, R"({"action": "START", "parameters": {"state": "GOOD"}})", 400, 69637},
        {MEMBER, R"({"action": "START", "parameters": {"state": "ONLINE"}})", 400, 69637},
        {MEMBER, R"({"action": "START", "parameters": {"state": "HOST-GOOD"}})", 400, 69637},
        // No advanced host move is allowed: the drive is not secured first.
        {FREE, R"({"action": "START", "parameters": {"state": "ADV-HOST-GOOD", "isCryptoSecure": true,
                   "isCryptoErase": true}})", 400, 69637},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.drive) + " " + c.body);
        expectAnswer(operation(c.drive, "STATE-CHANGE"), c.body, c.status, c.code);
    }
    EXPECT_EQ(simState(0), "online");
    EXPECT_EQ(simState(5), "unconfigured");
    // The last case asks to secure the drive as part of the move. The refusal has to come before
    // that step, so the drive's security must still read as it did.
    EXPECT_EQ(simDrive(5)["security"], "capable");
}

// START and STOP are both allowed at any time, "1,1", and the state stays NONE: the descriptor
// does not tell whether the light is on, so the test asks the model.
TEST_F(Gen8DriveMaintenance, LocateLightsTheDrivesSlotForTheTimeAsked)
{
    const json::Object offered = descriptor(FREE, "LOCATE");
    EXPECT_EQ(allowed(offered), "1,1 NONE");
    EXPECT_EQ(toText(offered["parameters"]), toText(descriptor(FREE, "LOCATE", viewer)["parameters"]));
    EXPECT_EQ(toText(static_cast<const json::Object&>(offered["parameters"])["maxLocateTimeInSec"]), "300");
    EXPECT_EQ(allowed(descriptor(FREE, "LOCATE", viewer)), "0,0 NONE");

    // The fraction is cut off and not rounded: 12.9 seconds are sent as 12.
    ASSERT_EQ(post(operation(FREE, "LOCATE"), R"({"action": "START", "parameters": {"locateTimeInSec": 12.9}})").status,
              200);
    EXPECT_EQ(simDrive(5)["locate"], true);
    EXPECT_EQ(simDrive(5)["locateSeconds"], 12);
    // The neighbouring drive must stay dark, which shows that the command addressed this slot and
    // no other.
    EXPECT_EQ(simDrive(4)["locate"], false);
    ASSERT_EQ(post(operation(FREE, "LOCATE"), R"({"action": "STOP"})").status, 200);
    EXPECT_EQ(simDrive(5)["locate"], false);

    // A time its 16 bits cannot hold is refused, never wrapped.
    for (const char* time : {"-1", "65536", "1e12"}) {
        SCOPED_TRACE(time);
        expectAnswer(operation(FREE, "LOCATE"),
                     std::string(R"({"action": "START", "parameters": {"locateTimeInSec": )") + time + "}}", 400, 69637);
    }
    expectAnswer(operation(FREE, "LOCATE"), R"({"action": "start"})", 400, 69633);
    EXPECT_EQ(simDrive(5)["locate"], false);
    EXPECT_EQ(post(operation(FREE, "LOCATE"), R"({"action": "STOP"})", viewer).status, 403);
}

// The two digits are PREPARE and UNDO, and one of them at most is 1: "1,0" before, "0,1" once
// prepared, "1,0" after the undo. A member of an array offers neither.
TEST_F(Gen8DriveMaintenance, RemovalIsPreparedAndUndone)
{
    EXPECT_EQ(allowed(descriptor(FREE, "REMOVAL")), "1,0 NONE");
    EXPECT_EQ(allowed(descriptor(FREE, "REMOVAL", viewer)), "0,0 NONE");
    EXPECT_EQ(allowed(descriptor(MEMBER, "REMOVAL")), "0,0 NONE");
    expectAnswer(operation(MEMBER, "REMOVAL"), R"({"action": "PREPARE"})", 400, 69637);
    // An undo needs a preparation before it; on an untouched drive it is refused like any action
    // that is not allowed.
    expectAnswer(operation(FREE, "REMOVAL"), R"({"action": "UNDO"})", 400, 69637);
    EXPECT_EQ(simDrive(0)["removalPrepared"], false);

    ASSERT_EQ(post(operation(FREE, "REMOVAL"), R"({"action": "PREPARE"})").status, 200);
    EXPECT_EQ(simDrive(5)["removalPrepared"], true);
    EXPECT_EQ(allowed(descriptor(FREE, "REMOVAL")), "0,1 NONE");
    ASSERT_EQ(post(operation(FREE, "REMOVAL"), R"({"action": "UNDO"})").status, 200);
    EXPECT_EQ(simDrive(5)["removalPrepared"], false);
    EXPECT_EQ(allowed(descriptor(FREE, "REMOVAL")), "1,0 NONE");
}

std::string Gen8DriveMaintenance::simSpares()
{
    // Reads the whole model afresh on each call, so a result reflects the spares at that moment.
    const nlohmann::json state = nlohmann::json::parse(sim("dump"));
    std::string out;
    for (const nlohmann::json& s : state["controllers"][DUMP_INDEX]["spares"]) {
        if (!out.empty()) out += " ";
        out += std::to_string(s["deviceId"].get<int>()) + ":";
        // A global spare is written by its kind. A dedicated one lists its array references
        // instead, so "4:global 5:0" is drive 4 for the whole controller and drive 5 for array 0.
        if (!s["dedicated"].get<bool>()) {
            out += "global";
            continue;
        }
        std::string arrays;
        for (const nlohmann::json& a : s["arrays"]) arrays += (arrays.empty() ? "" : ",") + std::to_string(a.get<int>());
        out += arrays;
    }
    return out;
}

TEST_F(Gen8DriveMaintenance, SparesAreMadeGlobalOrDedicatedToProtectableGroupsAndRemoved)
{
    // The group's link, prefix included, is both what the descriptor is expected to offer and what
    // the dedicated request sends back.
    const std::string group = rig->uriPrefix() + "/1.0/servers/0/controllers/gen8/0/driveGroups/0";
    const json::Object offered = descriptor(FREE, "SPARE");
    EXPECT_EQ(memberNames(offered), (std::vector<std::string>{"self", "upon", "parameters", "properties"}));
    EXPECT_EQ(allowed(offered), "1,0 NONE");
    EXPECT_EQ(listText(offered["parameters"], "driveGroups"), group);
    EXPECT_EQ(listText(offered["parameters"], "allowedSpareType"), "GLOBAL-HOT-SPARE,DEDICATED-HOT-SPARE");
    const json::Object viewed = descriptor(FREE, "SPARE", viewer);
    EXPECT_EQ(allowed(viewed), "0,0 NONE");
    EXPECT_FALSE(viewed.Find("parameters") != viewed.End());
    // Drive 4 is a spare already, so it can be removed but not created. The array member below can
    // be neither.
    EXPECT_EQ(allowed(descriptor("4", "SPARE")), "0,1 NONE");
    EXPECT_EQ(allowed(descriptor(MEMBER, "SPARE")), "0,0 NONE");
    EXPECT_EQ(post(operation(FREE, "SPARE"), R"({"action": "CREATE", "parameters": {"spareType": "GLOBAL-HOT-SPARE"}})",
                   viewer)
                  .status,
              403);

    ASSERT_EQ(post(operation(FREE, "SPARE"), R"({"action": "CREATE", "parameters": {"spareType": "GLOBAL-HOT-SPARE"}})")
                  .status,
              200);
    EXPECT_EQ(simSpares(), "4:global 5:global");
    const json::Object global = descriptor(FREE, "SPARE");
    EXPECT_EQ(allowed(global), "0,1 NONE");
    // Once the drive is a spare, the list of types narrows from both to the one it has, which is
    // the type a REMOVE names.
    EXPECT_EQ(listText(global["parameters"], "allowedSpareType"), "GLOBAL-HOT-SPARE");
    ASSERT_EQ(post(operation(FREE, "SPARE"), R"({"action": "REMOVE", "parameters": {"spareType": "GLOBAL-HOT-SPARE"}})")
                  .status,
              200);
    EXPECT_EQ(simSpares(), "4:global");

    // The body is put together around the link: the first raw string ends with an opening
    // quotation mark and the last begins with the closing one. An edit has to keep both.
    const e2e::Response dedicated =
        post(operation(FREE, "SPARE"),
             R"({"action": "CREATE", "parameters": {"spareType": "DEDICATED-HOT-SPARE", "driveGroups": [")" + group +
                 R"("]}})");
    ASSERT_EQ(dedicated.status, 200) << dedicated.body;
    EXPECT_EQ(simSpares(), "4:global 5:0");
    EXPECT_EQ(listText(descriptor(FREE, "SPARE")["parameters"], "allowedSpareType"), "DEDICATED-HOT-SPARE");
    // The spare protects the group whole; viewing is every caller's.
    const json::Object protecting = descriptor(FREE, "SPARE-PROTECTED", viewer);
    // SPARE-PROTECTED has a single action and thus one digit. It is 1 for the read-only user as
    // well, unlike the digits of the operations that change the drive.
    EXPECT_EQ(allowed(protecting), "1 NONE");
    EXPECT_EQ(listText(protecting["parameters"], "driveGroups"), group);
    ASSERT_EQ(post(operation(FREE, "SPARE"),
                   R"({"action": "REMOVE", "parameters": {"spareType": "DEDICATED-HOT-SPARE"}})")
                  .status,
              200);
    EXPECT_EQ(simSpares(), "4:global");
    // With the spare gone there is nothing to view, and the digit falls back to 0.
    EXPECT_EQ(allowed(descriptor(FREE, "SPARE-PROTECTED")), "0 NONE");
    // The global spare 4 is a solid-state drive, which this controller
    // keeps out of the group of hard disks: it would rebuild no member of
    // it, so it protects nothing.
    EXPECT_EQ(listText(descriptor("4", "SPARE-PROTECTED")["parameters"], "driveGroups"), "<none>");
}

TEST_F(Gen8DriveMaintenance, SpareRequestsNamingNoGroupOfThisControllerSendNothing)
{
    const std::string prefix = rig->uriPrefix() + "/1.0/servers/0/controllers/gen8/";
    // Takes the JSON text of the whole list, brackets included, so that a case can send an empty
    // list or an element that is no text.
    const auto dedicated = [](const std::string& groups) {
        return R"({"action": "CREATE", "parameters": {"spareType": "DEDICATED-HOT-SPARE", "driveGroups": )" + groups +
               "}}";
    };
    // An empty list is a request that names no group and gets 69637. A list with an entry that
    // leads to no group of this controller gets 5002: a number that does not exist, the other
    // controller, trailing text, a path without the prefix, a virtual drive, or a bare number. The
    // last three cases fail on the type or on the drive and not on a group.
    const struct {
        const char* drive;
        std::string body;
        long status;
        long long code;
    } cases[] = {
        {FREE, dedicated("[]"), 400, 69637},
        {FREE, dedicated(R"([")" + prefix + R"(0/driveGroups/7"])"), 400, 5002},
        {FREE, dedicated(R"([")" + prefix + R"(1/driveGroups/0"])"), 400, 5002},
        {FREE, dedicated(R"([")" + prefix + R"(0/driveGroups/0x"])"), 400, 5002},
        {FREE, dedicated(R"(["/driveGroups/0"])"), 400, 5002},
        {FREE, dedicated(R"([")" + prefix + R"(0/virtualDrives/0"])"), 400, 5002},
        {FREE, dedicated("[0]"), 400, 5002},
        {FREE, R"({"action": "CREATE", "parameters": {"spareType": "global-hot-spare"}})", 400, 69637},
        {FREE, R"({"action": "REMOVE", "parameters": {"spareType": "GLOBAL-HOT-SPARE"}})", 400, 69637},
        {MEMBER, R"({"action": "CREATE", "parameters": {"spareType": "GLOBAL-HOT-SPARE"}})", 400, 69637},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.drive) + " " + c.body);
        expectAnswer(operation(c.drive, "SPARE"), c.body, c.status, c.code);
    }
    // The spare from the topology is still the only one, so no refused request was carried out
    // halfway.
    EXPECT_EQ(simSpares(), "4:global");
}

TEST_F(Gen8DriveMaintenance, TheCollectionHoldsEachServedDescriptorAsItsOwnRouteAnswersIt)
{
    // Both a free drive and an array member are walked through, and both must give the same list
    // of types. An operation the drive does not allow is thus still listed, with its digits at 0.
    for (const char* drive : {FREE, MEMBER}) {
        SCOPED_TRACE(drive);
        const e2e::Response r = get(std::string(DRIVES) + drive + "/operations");
        ASSERT_EQ(r.status, 200) << r.body;
        const json::Object body = e2e::bodyOf(r);
        EXPECT_EQ(memberNames(body), (std::vector<std::string>{"status", "count", "values"}));
        const json::Array& values = body["values"];
        EXPECT_EQ(toText(body["count"]), std::to_string(values.Size()));
        std::string types;
        for (const json::Object& v : values) {
            const std::string type = textOf(v["properties"], "type");
            types += (types.empty() ? "" : ",") + type;
            EXPECT_EQ(textOf(v["self"], "uri"), rig->uriPrefix() + DRIVES + drive + "/operations/" + type);
            // Compares the element with a second, separate request for the same operation, so the
            // drive must not change between the two. The type taken from the element doubles as
            // the last part of the route.
            EXPECT_EQ(toText(v), toText(descriptor(drive, type.c_str()))) << type;
        }
        // In the order clients read them.
        EXPECT_EQ(types,
                  "REBUILD,COPYBACK,STATE-CHANGE,CLEAR,REMOVAL,ERASE,SECURITY,INITIALIZATION,MARK-MISSING,"
                  "REPLACE-MISSING,PATROL-READ,SPARE,LOCATE,REPROVISION,REPROVISION-BY-PSID,NVME-RECONFIGURE,"
                  "SPARE-PROTECTED");
    }
    const e2e::Response bad = get(std::string(DRIVES) + "x/operations");
    EXPECT_EQ(bad.status, 404);
    EXPECT_EQ(firstStatus(e2e::bodyOf(bad)).code, 69633);
}

TEST_F(Gen8DriveMaintenance, CopybackOntoAnEligibleDriveRunsPausesAndStops)
{
    const std::string target = rig->uriPrefix() + DRIVES + FREE;
    const json::Object offered = descriptor(MEMBER, "COPYBACK");
    EXPECT_EQ(allowed(offered), "1,0,0,0 NOT-RUNNING");
    EXPECT_EQ(memberNames(offered), (std::vector<std::string>{"self", "upon", "parameters", "properties"}));
    const json::Array& elements = offered["parameters"]["allowedElement"];
    // One target is left over: drives 1 to 3 belong to the array as the source does, and drive 4
    // is the solid-state spare. Drive 5 qualifies because prepare() made it a hard disk.
    ASSERT_EQ(elements.Size(), 1u);
    EXPECT_EQ(textOf(static_cast<const json::Object&>(elements[0])["element"], "uri"), target);
    // Copying onto the drive overwrites what it holds, and the descriptor says so for each target.
    EXPECT_EQ(toText(static_cast<const json::Object&>(elements[0])["isDestructive"]), "true");
    EXPECT_EQ(allowed(descriptor(MEMBER, "COPYBACK", viewer)), "0,0,0,0 NOT-RUNNING");

    // Targets that are not this controller's eligible drives are refused:
    // a drive of its own that may not take the data (the spare, the member
    // itself) by the data rule, any other address as not allowed.
    const struct {
        std::string uri;
        int code;
    } refusedTargets[] = {{rig->uriPrefix() + DRIVES + "4", 69633},
                          {rig->uriPrefix() + DRIVES + "5x", 69637},
                          {std::string(DRIVES) + FREE, 69637},
                          {rig->uriPrefix() + DRIVES + MEMBER, 69633},
                          {rig->uriPrefix() + "/1.0/servers/0/controllers/gen8/1/physicalDevices/5", 69637}};
    for (const auto& c : refusedTargets) {
        SCOPED_TRACE(c.uri);
        expectAnswer(operation(MEMBER, "COPYBACK"),
                     R"({"action": "START", "parameters": {"element": {"uri": ")" + c.uri + R"("}}})", 400, c.code);
    }
    // The free drive holds no data of an array, so it cannot be the source of a copy, even though
    // the link names a drive that may receive one.
    expectAnswer(operation(FREE, "COPYBACK"),
                 R"({"action": "START", "parameters": {"element": {"uri": ")" + target + R"("}}})", 400, 69637);
    EXPECT_EQ(operations(5), "{}");

    const e2e::Response started = post(operation(MEMBER, "COPYBACK"),
                                       R"({"action": "START", "parameters": {"element": {"uri": ")" + target + R"("}}})");
    ASSERT_EQ(started.status, 200) << started.body;
    // The operation is started on the member, but it is the receiving drive whose state changes.
    // The member's descriptor reports the progress and names the other drive as copybackPartner.
    EXPECT_EQ(simState(5), "copyback");
    const json::Object running = descriptor(MEMBER, "COPYBACK");
    EXPECT_EQ(allowed(running), "0,1,1,0 ONGOING");
    EXPECT_EQ(textOf(running["parameters"], "copybackPartner"), target);
    EXPECT_GE(percentage(running), 0);

    ASSERT_EQ(post(operation(MEMBER, "COPYBACK"), R"({"action": "PAUSE"})").status, 200);
    const json::Object paused = descriptor(MEMBER, "COPYBACK");
    // The state itself turns to PAUSED here, and isSuspended is set beside it; a paused rebuild
    // keeps the state ONGOING.
    EXPECT_EQ(allowed(paused), "0,1,0,1 PAUSED");
    EXPECT_TRUE(suspendedFlag(paused));
    ASSERT_EQ(post(operation(MEMBER, "COPYBACK"), R"({"action": "RESUME"})").status, 200);
    EXPECT_EQ(allowed(descriptor(MEMBER, "COPYBACK")), "0,1,1,0 ONGOING");
    ASSERT_EQ(post(operation(MEMBER, "COPYBACK"), R"({"action": "STOP"})").status, 200);
    EXPECT_EQ(operations(5), "{}");
    // A stopped copy releases the target, which goes back to being unconfigured and can be offered
    // again.
    EXPECT_EQ(simState(5), "unconfigured");
    EXPECT_EQ(allowed(descriptor(MEMBER, "COPYBACK")), "1,0,0,0 NOT-RUNNING");
}

TEST_F(Gen8DriveMaintenance, AFailedMemberIsMarkedMissing)
{
    // The operation has one action, SET, and so one digit. It is 0 for an online member, becomes 1
    // when the member has failed, and returns to 0 once it is marked.
    EXPECT_EQ(allowed(descriptor(MEMBER, "MARK-MISSING")), "0 NONE") << "an online member is not marked";
    expectAnswer(operation(MEMBER, "MARK-MISSING"), R"({"action": "SET"})", 400, 69637);
    driveControl(MEMBER, "fail");
    const json::Object offered =
        awaitDescriptor(MEMBER, "MARK-MISSING", [](const json::Object& v) { return allowed(v) == "1 NONE"; });
    EXPECT_EQ(allowed(offered), "1 NONE");
    EXPECT_FALSE(offered.Find("parameters") != offered.End());
    EXPECT_EQ(allowed(descriptor(MEMBER, "MARK-MISSING", viewer)), "0 NONE");
    EXPECT_EQ(post(operation(MEMBER, "MARK-MISSING"), R"({"action": "SET"})", viewer).status, 403);
    // The action is compared by its exact spelling. The lower-case form is a bad request, and the
    // check after it shows that the drive was not marked by it.
    expectAnswer(operation(MEMBER, "MARK-MISSING"), R"({"action": "set"})", 400, 69633);
    EXPECT_EQ(simDrive(0)["missing"], false);

    ASSERT_EQ(post(operation(MEMBER, "MARK-MISSING"), R"({"action": "SET"})").status, 200);
    EXPECT_EQ(simDrive(0)["missing"], true);
    EXPECT_EQ(allowed(descriptor(MEMBER, "MARK-MISSING")), "0 NONE");
    // An id that is no number names no drive.
    const e2e::Response bad = get(operation("x", "MARK-MISSING"));
    EXPECT_EQ(bad.status, 404);
    EXPECT_EQ(firstStatus(e2e::bodyOf(bad)).code, 69633);
}

TEST_F(Gen8DriveMaintenance, AnUnconfiguredDriveTakesTheMissingMembersPlace)
{
    // Three steps have to come in this order: the member fails, it is marked missing, and then
    // another drive can take its place. Each is awaited or confirmed before the next, as each is
    // refused without the one before.
    EXPECT_EQ(allowed(descriptor(FREE, "REPLACE-MISSING")), "0 NONE") << "no member is missing";
    driveControl(MEMBER, "fail");
    awaitDescriptor(MEMBER, "MARK-MISSING", [](const json::Object& v) { return allowed(v) == "1 NONE"; });
    ASSERT_EQ(post(operation(MEMBER, "MARK-MISSING"), R"({"action": "SET"})").status, 200);

    const std::string group = rig->uriPrefix() + "/1.0/servers/0/controllers/gen8/0/driveGroups/0";
    const json::Object offered =
        awaitDescriptor(FREE, "REPLACE-MISSING", [](const json::Object& v) { return allowed(v) == "1 NONE"; });
    ASSERT_EQ(allowed(offered), "1 NONE");
    const json::Array& elements = offered["parameters"]["allowedElement"];
    ASSERT_EQ(elements.Size(), 1u);
    EXPECT_EQ(textOf(static_cast<const json::Object&>(elements[0])["element"], "uri"), group);
    EXPECT_EQ(textOf(static_cast<const json::Object&>(elements[0])["element"], "type"), "DRIVE-GROUP");
    // The row it may fill, as its POST counts it: the missing member's.
    const json::Object& target = elements[0];
    // Asserted before the member is read, so that a descriptor without a row fails with a message
    // of its own.
    ASSERT_TRUE(target.Find("physicalDevicePositions") != target.End()) << "the descriptor names no row";
    const json::Array& positions = target["physicalDevicePositions"];
    ASSERT_EQ(positions.Size(), 1u);
    // The row is taken from the descriptor and used for the POST at the end, which shows that what
    // is offered is also accepted.
    const std::string row = std::to_string(int(static_cast<const json::Number&>(positions[0]).Value()));
    EXPECT_EQ(row, "0");
    EXPECT_EQ(allowed(descriptor(FREE, "REPLACE-MISSING", viewer)), "0 NONE");

    // The position is pasted in as JSON text without quotation marks, which lets the cases send -1
    // and 256 as numbers.
    const auto body = [](const std::string& uri, const char* position) {
        return R"({"action": "SET", "parameters": {"element": {"uri": ")" + uri +
               R"("}, "physicalDevicePositions": )" + position + "}}";
    };
    const std::string other = rig->uriPrefix() + "/1.0/servers/0/controllers/gen8/1/driveGroups/0";
    // The array has four members, rows 0 to 3, of which row 0 is missing. Row 256 matters most:
    // cut to eight bits it would be 0, the very row that is free, so it has to be refused before
    // it is cut.
    const struct {
        std::string body;
        long status;
        long long code;
    } refused[] = {
        {body(group, "1"), 400, 69637},     // a member that is there
        {body(group, "4"), 400, 69637},     // past the group's members
        {body(group, "256"), 400, 69637},   // a row the firmware's 8 bits cannot hold
        {body(group, "-1"), 400, 69637},
        {body(other, "0"), 400, 69637},     // another controller's group
        {body(group + "x", "0"), 400, 69637},
        {body("/driveGroups/0", "0"), 400, 69637},
        {R"({"action": "set", "parameters": {}})", 400, 69633},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.body);
        expectAnswer(operation(FREE, "REPLACE-MISSING"), c.body, c.status, c.code);
    }
    EXPECT_EQ(post(operation(FREE, "REPLACE-MISSING"), body(group, "0"), viewer).status, 403);
    EXPECT_EQ(simState(5), "unconfigured");

    const e2e::Response replaced = post(operation(FREE, "REPLACE-MISSING"), body(group, row.c_str()));
    ASSERT_EQ(replaced.status, 200) << replaced.body;
    // The new member arrives offline because it holds none of the array's data yet. The model no
    // longer counts drive 0 as missing, no further place is offered, and the rebuild is offered
    // for the drive that moved in.
    EXPECT_EQ(simState(5), "offline");
    EXPECT_EQ(simDrive(0)["missing"], false);
    EXPECT_EQ(allowed(descriptor(FREE, "REPLACE-MISSING")), "0 NONE");
    EXPECT_EQ(allowed(descriptor(FREE, "REBUILD")), "1,0,0,0 NOT-RUNNING") << "the new member is rebuilt";
}

// A drive without the reference the missing-drive commands name it by is
// offered neither MARK-MISSING nor a group to replace into, and its
// requests change nothing.
TEST_F(Gen8DriveMaintenance, ADriveTheMissingDriveCommandsCannotNameIsOfferedNeither)
{
    // The patch has to be in place before the event that has it read, and the command layer is
    // given time to settle before the caller goes on. A failed ASSERT leaves this lambda and not
    // the test.
    const auto patched = [&](const char* drive, const std::string& patch) {
        ASSERT_EQ(sim(std::string("patch ") + SIM_CONTROLLER + " pd " + drive + " " + patch), "ok");
        sim(std::string("event ") + SIM_CONTROLLER + " 14");
        ASSERT_EQ(sim("settle"), "ok");
    };
    // First waits until the operation is no longer offered, then takes a copy of the model, sends
    // the request and compares. The copy is taken after the wait, so that the difference covers
    // the request alone.
    const auto refusedUnchanged = [&](const char* drive, const char* name, const std::string& body) {
        EXPECT_EQ(allowed(awaitDescriptor(drive, name, [](const json::Object& v) { return allowed(v) == "0 NONE"; })),
                  "0 NONE");
        const nlohmann::json before = model();
        expectAnswer(operation(drive, name), body, 400, 69637);
        EXPECT_EQ(changedSince(before), std::vector<std::string>());
    };
    // No valid reference, and the reference of another drive.
    const char* const patches[] = {"QX8_PD_DYNAMIC_INFO_VALID jbodRef=0", "QX8_PD_DYNAMIC_INFO jbodRef=3"};

    driveControl(MEMBER, "fail");
    awaitDescriptor(MEMBER, "MARK-MISSING", [](const json::Object& v) { return allowed(v) == "1 NONE"; });
    for (const char* patch : patches) {
        SCOPED_TRACE(patch);
        patched(MEMBER, patch);
        refusedUnchanged(MEMBER, "MARK-MISSING", R"({"action": "SET"})");
        // Each patch is removed before the next is set, so the two reasons for refusal are tested
        // one at a time.
        patched(MEMBER, "clear");
    }
    // With the patches gone the same drive is offered the operation again, which shows that they
    // were the cause. The member then really has to be marked, since the second half needs a
    // missing one.
    awaitDescriptor(MEMBER, "MARK-MISSING", [](const json::Object& v) { return allowed(v) == "1 NONE"; });
    ASSERT_EQ(post(operation(MEMBER, "MARK-MISSING"), R"({"action": "SET"})").status, 200);

    // Without a patch the free drive is offered the place. The refusals in the loop below can
    // therefore be put down to the patched reference.
    ASSERT_EQ(allowed(awaitDescriptor(FREE, "REPLACE-MISSING",
                                      [](const json::Object& v) { return allowed(v) == "1 NONE"; })),
              "1 NONE");
    // Group and row are those of the missing member, so the request would be accepted if the drive
    // could be named.
    const std::string body = R"({"action": "SET", "parameters": {"element": {"uri": ")" + rig->uriPrefix() +
                             R"(/1.0/servers/0/controllers/gen8/0/driveGroups/0"}, "physicalDevicePositions": 0}})";
    for (const char* patch : patches) {
        SCOPED_TRACE(patch);
        patched(FREE, patch);
        refusedUnchanged(FREE, "REPLACE-MISSING", body);
        patched(FREE, "clear");
    }
}

}  // namespace
