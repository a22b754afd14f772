// The maintenance and security operations of a Gen8 physical drive through
// lighttpd, on the default simulated topology: erase and sanitize with the
// drive's own methods, started with what the client asked and followed to
// their end; security, reprovision and reprovision by PSID (which never
// reaches a log line); the drive's logical units and namespaces; the drive
// report; the initialization refusal; and the answers to bodies, ids and
// failed commands.

#include "Accounts.h"
#include "Answers.h"
#include "ReportFolder.h"
#include "Operations.h"
#include "Rig.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "libsysbase/Json.h"

namespace {

// The first Gen8 controller (model index 5). Drive 5 is an unconfigured
// self-encrypting SSD; drive 0 belongs to the drive group.
const char* const SIM_CONTROLLER = "5";
// Kept as text because it goes straight into URIs and sim commands; the simDrive calls take the
// same drive as the number 5. That it equals SIM_CONTROLLER is chance: one names a drive, the
// other a controller, so they are not interchangeable.
const char* const FREE = "5";
// Has to equal the PSID the simulator gives drive 5, because the reprovision succeeds only on a
// match. One refused body in ThePsidReachesOnlyTheDrive spells the same value out, so change both
// together.
const char* const PSID = "PSIDSIMG81PD05";

using e2e::firstStatus;
using e2e::listText;
using e2e::memberNames;
using e2e::textOf;
using e2e::toText;

// Passes itself to the base template, which supplies the rig, the two sessions and helpers such as
// descriptor, post and expectAnswer. The constants are public and static so that they belong to
// the class and need no test object.
class Gen8DriveOperations : public e2e::DriveOperationTest<Gen8DriveOperations> {
public:
    static constexpr const char* NAME = "gen8driveoperations";
    static constexpr const char* DRIVES = "/1.0/servers/0/controllers/gen8/0/physicalDevices/";
    static constexpr int DUMP_INDEX = 5;
    static constexpr bool PERCENTAGE_ALWAYS_SHOWN = true;

protected:
    // Injected failures live in the simulator and not in the test object, so they are cleared
    // here, even after a test that stopped early at an ASSERT.
    void TearDown() override
    {
        // GoogleTest runs TearDown even when SetUp failed fatally, so the rig may not exist yet.
        if (rig == nullptr) return;
        sim("clear");
    }

    // Every command of the opcode fails as the firmware's invalid id 11,
    // and the command layer is told to read the controller afresh.
    static void failFromNowOn(const char* opcode, const char* failure = "status=7 detail=0b00")
    {
        // The detail 0b00 carries the id: 0x0b is 11, which comes back in the text "The id 11 is
        // not valid", while status 7 becomes the answer's code. An ASSERT in this helper leaves
        // only the helper, so the calling test goes on after a failure here.
        ASSERT_EQ(sim(std::string("fail vorlex8 ") + SIM_CONTROLLER + " " + opcode + " " + failure), "ok");
        // rfind with position 0 tests for a prefix: the answer to an event only has to begin with
        // "ok", unlike the one to fail, which is compared whole. The event follows the injection
        // so that the fresh reading already meets the failure.
        ASSERT_EQ(sim(std::string("event ") + SIM_CONTROLLER + " 14").rfind("ok", 0), 0u);
    }
};

// Walks one erase through its whole life: offered, started, seen progressing, refused a second
// time, stopped. The steps build on each other, as the progress and the refusal can only be seen
// while the erase is running.
TEST_F(Gen8DriveOperations, EraseOffersTheDrivesMethodsAndRunsUntilStopped)
{
    const json::Object offered = descriptor(FREE, "ERASE");
    EXPECT_EQ(memberNames(offered), (std::vector<std::string>{"self", "upon", "parameters", "properties"}));
    // A reference into offered, not a copy, so offered has to stay alive as long as parameters is
    // used.
    const json::Object& parameters = offered["parameters"];
    // The list holds the sanitize methods too; only the erase methods are offered.
    EXPECT_EQ(listText(parameters, "eraseType"), "SIMPLE,NORMAL,THOROUGH,SECURE");
    EXPECT_EQ(listText(parameters, "isUnInterrupted"), "1");
    EXPECT_EQ(memberNames(parameters), (std::vector<std::string>{"eraseType", "isUnInterrupted", "isDestructive"}));
    EXPECT_EQ(allowed(offered), "1,0 <none>");
    EXPECT_EQ(textOf(offered["upon"], "uri"), rig->uriPrefix() + DRIVES + FREE);
    // A read-only session is offered nothing and may not post; a drive of
    // the drive group may not be erased.
    EXPECT_EQ(allowed(descriptor(FREE, "ERASE", viewer)), "0,0 NOT-RUNNING");
    // The body has no parameters and would earn an administrator a 400, so the 403 also shows that
    // the session's rights are judged before the body.
    EXPECT_EQ(post(operation(FREE, "ERASE"), R"({"action": "START"})", viewer).status, 403);
    EXPECT_EQ(allowed(descriptor("0", "ERASE")), "0,0 NOT-RUNNING");

    const e2e::Response started = post(operation(FREE, "ERASE"),
                                       R"({"action": "START", "parameters": {"eraseType": "NORMAL",
                                           "deleteAfterErase": true, "isDestructive": true}})");
    ASSERT_EQ(started.status, 200) << started.body;
    EXPECT_EQ(memberNames(e2e::bodyOf(started)), (std::vector<std::string>{"status"}));
    // Reads back what reached the simulated drive, which shows how the names were translated and
    // not merely that the request was accepted.
    const nlohmann::json asked = simDrive(5)["eraseRequest"];
    // NORMAL is sent as method 1. The other tests pin SECURE to 32, OVERWRITE to 33 and
    // BLOCK-ERASE to 34.
    EXPECT_EQ(asked["method"], 1);
    EXPECT_EQ(asked["flag13"], 1) << "a method flag passes as 0 or 1";
    EXPECT_EQ(asked["deleteAfterErase"], 1);
    EXPECT_EQ(asked["uninterrupted"], 0) << "not asked for";

    // The descriptor may trail the drive, so the state is polled for. The text is then asserted
    // once more, because the percentages below mean something only for a running erase.
    const json::Object running =
        awaitDescriptor(FREE, "ERASE", [](const json::Object& v) { return allowed(v) == "0,1 ONGOING"; });
    ASSERT_EQ(allowed(running), "0,1 ONGOING");
    EXPECT_EQ(allowed(descriptor(FREE, "ERASE", viewer)), "0,0 ONGOING");
    const double before = percentage(running);
    // A negative percentage would make the later "greater than before" check pass on any real
    // reading, so it is ruled out first.
    ASSERT_GE(before, 0);
    // The simulated time is moved on by hand, and the wait that follows looks for a percentage
    // strictly above the one noted before.
    ASSERT_EQ(sim("tick 10"), "ok");
    const json::Object later = awaitDescriptor(FREE, "ERASE", [&](const json::Object& v) { return percentage(v) > before; });
    EXPECT_GT(percentage(later), before);
    // A second start while it runs is refused.
    expectAnswer(operation(FREE, "ERASE"), R"({"action": "START", "parameters": {"eraseType": "SIMPLE"}})", 400, 69637);

    // STOP needs no parameters, unlike START, which is refused without them.
    ASSERT_EQ(post(operation(FREE, "ERASE"), R"({"action": "STOP"})").status, 200);
    EXPECT_EQ(allowed(awaitDescriptor(FREE, "ERASE", [](const json::Object& v) { return allowed(v) == "1,0 <none>"; })),
              "1,0 <none>");
    // The descriptor could be right while the drive still works, so the drive's own list of
    // operations has to be empty as well.
    EXPECT_TRUE(simDrive(5)["operations"].empty());
}

// The counterpart of the stopped erase: no STOP is sent, and only the passing of simulated time
// brings the descriptor back to startable.
TEST_F(Gen8DriveOperations, AnEraseLeftToRunEndsOnItsOwn)
{
    ASSERT_EQ(post(operation(FREE, "ERASE"), R"({"action": "START", "parameters": {"eraseType": "SECURE",
                                                 "isUnInterrupted": true, "deleteAfterErase": true}})")
                  .status,
              200);
    const nlohmann::json asked = simDrive(5)["eraseRequest"];
    EXPECT_EQ(asked["method"], 32);
    EXPECT_EQ(asked["uninterrupted"], 1);
    // The client did ask for deletion, yet the request still succeeds: for SECURE the wish is
    // dropped and not refused.
    EXPECT_EQ(asked["deleteAfterErase"], 0) << "only the simple, normal and thorough methods delete";
    // Far enough ahead for the erase to finish, where the 10 ticks of the test before only moved
    // its percentage.
    ASSERT_EQ(sim("tick 200"), "ok");
    EXPECT_EQ(allowed(awaitDescriptor(FREE, "ERASE", [](const json::Object& v) { return allowed(v) == "1,0 <none>"; })),
              "1,0 <none>");
}

TEST_F(Gen8DriveOperations, EraseBodiesItCannotServeSendNothing)
{
    const std::string erase = operation(FREE, "ERASE");
    // The codes fall into three groups: 69637 where the method or action is not on offer now, 5002
    // where an option does not fit the chosen method, and 69633 where the body itself is
    // malformed. Method names are matched by case, so "secure" is refused although SECURE is
    // offered, and STOP is refused because nothing is running.
    const struct {
        std::string body;
        long status;
        long long code;
    } cases[] = {
        {R"({"action": "START", "parameters": {"eraseType": "secure"}})", 400, 69637},
        {R"({"action": "START", "parameters": {"eraseType": "OVERWRITE"}})", 400, 69637},
        {R"({"action": "START", "parameters": {"eraseType": "SIMPLE", "isUnInterrupted": true}})", 400, 5002},
        {R"({"action": "START", "parameters": {"eraseType": "SECURE", "isUnInterrupted": false}})", 400, 5002},
        {R"({"action": "STOP"})", 400, 69637},
        {R"({"action": "PAUSE"})", 400, 69633},
        {R"({"parameters": {"eraseType": "SIMPLE"}})", 400, 69633},
        {R"({"action": "START"})", 400, 69633},
        {R"({"action": "START", "parameters": "SIMPLE"})", 400, 69633},
        {R"({"action": "START", "parameters": {"eraseType": 1}})", 400, 69633},
        {R"({"action": "START", "parameters": {"eraseType": "SIMPLE", "deleteAfterErase": "yes"}})", 400, 69633},
    };
    for (const auto& c : cases) expectAnswer(erase, c.body, c.status, c.code);
    const e2e::Response uninterrupted =
        post(erase, R"({"action": "START", "parameters": {"eraseType": "SIMPLE", "isUnInterrupted": true}})");
    // Code 5002 covers several mismatched options, so the description is checked too: it is what
    // tells the client which option was wrong.
    EXPECT_EQ(firstStatus(e2e::bodyOf(uninterrupted)).description,
              "Uninterrupted erase is not supported for the requested erase type.");
    const std::string start = R"({"action": "START", "parameters": {"eraseType": "SIMPLE"}})";
    // Each id would reach a real drive under careless parsing: "5a" if reading stopped at the
    // letter, and 65541 if it were cut to 16 bits, since 65541 - 65536 = 5. The empty id leaves a
    // hole in the path. GET and POST have to refuse them alike.
    for (const char* id : {"5a", "65541", "-5", ""}) {
        SCOPED_TRACE(id);
        expectAnswer(operation(id, "ERASE"), start, 404, 69633);
        EXPECT_EQ(get(operation(id, "ERASE")).status, 404);
    }
    // The same strictness applies to the controller's part of the path: 0x is not read as 0,
    // although the drive and the body are good.
    expectAnswer("/1.0/servers/0/controllers/gen8/0x/physicalDevices/5/operations/ERASE", start, 404, 69633);
    // Proves that no refused body got as far as the drive. This holds only if the drive has no
    // erase recorded when the test begins.
    EXPECT_FALSE(simDrive(5).contains("eraseRequest"));
    EXPECT_TRUE(simDrive(5)["operations"].empty());
}

// First the offer, then the refusals, and the accepted start last: a running sanitize cannot be
// stopped here, so started any earlier it would change the answers to the refused bodies.
TEST_F(Gen8DriveOperations, SanitizeOffersItsMethodsWithTheirOptionsAndStartsAsAsked)
{
    const json::Object offered = descriptor(FREE, "SANITIZE");
    const json::Object& parameters = offered["parameters"];
    EXPECT_EQ(memberNames(parameters), (std::vector<std::string>{"sanitizeType", "isUnInterrupted", "overWriteCount",
                                                                 "invert", "isDestructive"}));
    // This list and the one of the erase do not overlap, although both come from the same drive:
    // each operation shows only its own family of methods.
    EXPECT_EQ(listText(parameters, "sanitizeType"), "OVERWRITE,BLOCK-ERASE,FREEZE-LOCK,ANTIFREEZE-LOCK");
    // The offered 3 is not the upper limit; the start below succeeds with 31.
    EXPECT_EQ(listText(parameters, "overWriteCount"), "3");
    EXPECT_EQ(listText(parameters, "invert"), "1");
    EXPECT_EQ(allowed(offered), "1,0 NOT-RUNNING");
    EXPECT_EQ(allowed(descriptor(FREE, "SANITIZE", viewer)), "0,0 NOT-RUNNING");

    const std::string sanitize = operation(FREE, "SANITIZE");
    // Only the parameters vary; the loop wraps each in a START. Code 5002 marks an option that is
    // missing, out of range or not taken by the method, 69637 a method name that is not offered,
    // and 69633 parameters without a method. Even "invert": false is refused for BLOCK-ERASE: it
    // is the presence of the option that counts, not its value.
    const struct {
        std::string parameters;
        long status;
        long long code;
    } cases[] = {
        {R"({"sanitizeType": "BLOCK-ERASE", "overWriteCount": 2})", 400, 5002},
        {R"({"sanitizeType": "BLOCK-ERASE", "invert": false})", 400, 5002},
        // A pass count is a whole number from 1 to 31.
        {R"({"sanitizeType": "OVERWRITE", "overWriteCount": 32, "invert": true})", 400, 5002},
        {R"({"sanitizeType": "OVERWRITE", "overWriteCount": -1, "invert": true})", 400, 5002},
        {R"({"sanitizeType": "OVERWRITE", "overWriteCount": 0, "invert": true})", 400, 5002},
        {R"({"sanitizeType": "OVERWRITE", "overWriteCount": 2.5, "invert": true})", 400, 5002},
        {R"({"sanitizeType": "OVERWRITE", "overWriteCount": "3", "invert": true})", 400, 5002},
        // The drive's overwrite takes a count and the invert choice: both must come.
        {R"({"sanitizeType": "OVERWRITE", "invert": true})", 400, 5002},
        {R"({"sanitizeType": "OVERWRITE", "overWriteCount": 3})", 400, 5002},
        {R"({"sanitizeType": "BLOCK-ERASE", "AUSE": true})", 400, 5002},
        {R"({"sanitizeType": "block-erase"})", 400, 69637},
        {R"({"sanitizeType": "SECURE"})", 400, 69637},
        {R"({})", 400, 69633},
    };
    for (const auto& c : cases)
        expectAnswer(sanitize, R"({"action": "START", "parameters": )" + c.parameters + "}", c.status, c.code);
    // The descriptor lists a STOP it never offers: refused as not offered.
    expectAnswer(sanitize, R"({"action": "STOP", "parameters": {"sanitizeType": "OVERWRITE"}})", 400, 69637);
    // Refused with the same code when no method is named, so the refusal does not depend on the
    // parameters.
    expectAnswer(sanitize, R"({"action": "STOP"})", 400, 69637);
    EXPECT_FALSE(simDrive(5).contains("eraseRequest"));

    const e2e::Response started =
        post(sanitize, R"({"action": "START", "parameters": {"sanitizeType": "OVERWRITE", "overWriteCount": 31,
                                                              "invert": true}})");
    ASSERT_EQ(started.status, 200) << started.body;
    const nlohmann::json asked = simDrive(5)["eraseRequest"];
    EXPECT_EQ(asked["method"], 33);
    // Count and invert choice share one byte: 31 is 0x1F, and invert adds 0x20, giving 0x3F. This
    // is why 31 is the largest count: 32 is 0x20 and would be taken for the invert bit.
    EXPECT_EQ(asked["overwrite"], 0x3F);
    EXPECT_EQ(asked["flag13"], 1);
    // The operation is recorded under its own key, so the drive knows it as a sanitize although
    // the request is stored as eraseRequest.
    EXPECT_EQ(simDrive(5)["operations"].count("sanitize"), 1u);
    // A running sanitize is not stopped through this route; it runs to its end.
    const json::Object running =
        awaitDescriptor(FREE, "SANITIZE", [](const json::Object& v) { return allowed(v) == "0,0 ONGOING"; });
    EXPECT_EQ(allowed(running), "0,0 ONGOING");
    EXPECT_GE(percentage(running), 0);
    EXPECT_EQ(allowed(descriptor(FREE, "SANITIZE", viewer)), "0,0 ONGOING");
    // Time is the only way to end the sanitize, so it is moved on until the descriptor offers
    // START again.
    ASSERT_EQ(sim("tick 200"), "ok");
    EXPECT_EQ(allowed(awaitDescriptor(FREE, "SANITIZE",
                                      [](const json::Object& v) { return allowed(v) == "1,0 NOT-RUNNING"; })),
              "1,0 NOT-RUNNING");
}

// Takes the drive once round: capable, secured by ENABLE, and back to capable by REPROVISION.
// SECURITY and REPROVISION are offered in turn, each only while the other is not, and the test
// ends with the drive as it began.
TEST_F(Gen8DriveOperations, SecurityAndBothReprovisionsFollowTheDrive)
{
    const json::Object security = descriptor(FREE, "SECURITY");
    EXPECT_EQ(memberNames(security), (std::vector<std::string>{"self", "upon", "properties"}));
    EXPECT_EQ(memberNames(security["properties"]),
              (std::vector<std::string>{"type", "subType", "action", "isAllowed", "isRebootRequired",
                                        "isProgressAvailable", "state"}));
    // SECURITY has a single action, so there is one flag where the erase has two, followed by the
    // state.
    EXPECT_EQ(allowed(security), "1 NONE");
    EXPECT_EQ(allowed(descriptor(FREE, "SECURITY", viewer)), "0 NONE");
    // Not secured yet: nothing to reprovision by key, but the PSID resets any
    // self-encrypting drive.
    EXPECT_EQ(allowed(descriptor(FREE, "REPROVISION")), "0 NOT-RUNNING");
    EXPECT_EQ(allowed(descriptor(FREE, "REPROVISION-BY-PSID")), "1 NOT-RUNNING");

    // The action is matched by case and has to be a string. Both refusals come before the real
    // ENABLE, while the drive could still be secured, so it is the body that is at fault and not
    // the drive's state.
    expectAnswer(operation(FREE, "SECURITY"), R"({"action": "enable"})", 400, 69633);
    expectAnswer(operation(FREE, "SECURITY"), R"({"action": 1})", 400, 69633);
    // A member the operation does not use, here key, does not make the body invalid.
    ASSERT_EQ(post(operation(FREE, "SECURITY"), R"({"action": "ENABLE", "key": "ignored"})").status, 200);
    EXPECT_EQ(simDrive(5)["security"], "enabled");
    // Waiting for REPROVISION to be offered also makes sure that the new security state has
    // reached the descriptors before SECURITY and the unit are read below.
    const json::Object reprovision = awaitDescriptor(
        FREE, "REPROVISION", [](const json::Object& v) { return allowed(v) == "1 NOT-RUNNING"; });
    EXPECT_EQ(allowed(reprovision), "1 NOT-RUNNING");
    EXPECT_EQ(toText(static_cast<const json::Object&>(reprovision["parameters"])["isDestructive"]), "true");
    EXPECT_EQ(allowed(descriptor(FREE, "SECURITY")), "0 NONE");
    EXPECT_EQ(allowed(descriptor(FREE, "REPROVISION", viewer)), "0 NOT-RUNNING");
    // The unit of the secured drive says so.
    const json::Object lun = e2e::bodyOf(get(DRIVES + std::string(FREE) + "/luns/0"));
    EXPECT_EQ(toText(static_cast<const json::Object&>(lun["value"]["properties"])["fdeEnabled"]), "true");

    expectAnswer(operation(FREE, "REPROVISION"), R"({"action": "start"})", 400, 69633);
    ASSERT_EQ(post(operation(FREE, "REPROVISION"), R"({"action": "START"})").status, 200);
    EXPECT_EQ(simDrive(5)["security"], "capable");
    // Counts the resets the drive carried out, so the refused "start" just before has not
    // triggered one.
    EXPECT_EQ(simDrive(5)["reprovisions"], 1);
    // Securing is offered again once the reset has come through, which closes the circle.
    EXPECT_EQ(allowed(awaitDescriptor(FREE, "SECURITY", [](const json::Object& v) { return allowed(v) == "1 NONE"; })),
              "1 NONE");
}

// Sends one wrong and one right PSID, then bodies that must not reach the drive, and searches for
// both PSIDs afterwards. The reprovision counter is compared with its value at the start, so the
// test does not depend on earlier resets.
TEST_F(Gen8DriveOperations, ThePsidReachesOnlyTheDrive)
{
    const std::string path = operation(FREE, "REPROVISION-BY-PSID");
    const std::string wrong = "WRONGPSID0451";
    const int before = simDrive(5)["reprovisions"];
    const e2e::Response refused =
        post(path, R"({"action": "START", "parameters": {"verification": ")" + wrong + R"("}})");
    // A wrong PSID is well formed, so it is the drive that refuses it: this gives a 500 with the
    // firmware's status, where the faulty bodies below give a 400.
    EXPECT_EQ(refused.status, 500) << refused.body;
    const e2e::StatusEntry failure = firstStatus(e2e::bodyOf(refused));
    EXPECT_EQ(failure.code, 3);
    // The firmware's invalid-parameter status without details, in the failure report's words.
    EXPECT_EQ(failure.description, "Ignore extented status");
    EXPECT_EQ(simDrive(5)["reprovisions"], before);

    const e2e::Response done = post(path, R"({"action": "START", "parameters": {"verification": ")" +
                                              std::string(PSID) + R"("}})");
    ASSERT_EQ(done.status, 200) << done.body;
    EXPECT_EQ(simDrive(5)["reprovisions"], before + 1);

    // The first two cases show the order of the checks: with empty parameters START gives 5002 for
    // the missing PSID, but STOP gives 69633, so the action is judged first. An empty or numeric
    // PSID is refused with 69637. The STOP that carries the right PSID matters most, as it would
    // reset the drive if the action were overlooked.
    const struct {
        std::string body;
        long status;
        long long code;
    } cases[] = {
        {R"({"action": "START", "parameters": {}})", 400, 5002},
        {R"({"action": "STOP", "parameters": {}})", 400, 69633},
        {R"({"action": "START", "parameters": {"verification": ""}})", 400, 69637},
        {R"({"action": "START", "parameters": {"verification": 12}})", 400, 69637},
        {R"({"action": "STOP", "parameters": {"verification": "PSIDSIMG81PD05"}})", 400, 69633},
        {R"({"action": "START"})", 400, 69633},
    };
    for (const auto& c : cases) expectAnswer(path, c.body, c.status, c.code);
    // Still one more than at the start: none of the refused bodies caused a reset.
    EXPECT_EQ(simDrive(5)["reprovisions"], before + 1);

    // The requests were logged, the PSIDs never.
    ASSERT_TRUE(rig->log().waitFor("postPhysicalDiskReprovisionWIthPSIDOperation", std::chrono::seconds(10)));
    // The wait above has to come first: before the request is logged, a search for the PSIDs would
    // find nothing and prove nothing. The wrong PSID is looked for as well, since a mistyped one
    // may be nearly the real one.
    for (const std::string& secret : {std::string(PSID), wrong}) {
        EXPECT_FALSE(rig->log().contains(secret)) << secret;
        EXPECT_EQ(rig->serverOutput().find(secret), std::string::npos) << secret;
        EXPECT_EQ(refused.body.find(secret), std::string::npos);
        EXPECT_EQ(done.body.find(secret), std::string::npos);
    }
}

TEST_F(Gen8DriveOperations, UnitsAndNamespacesEachHaveTheirOwnUri)
{
    // DRIVES and FREE are both plain character pointers, which cannot be added, so one of them is
    // turned into a string first.
    const e2e::Response listed = get(DRIVES + std::string(FREE) + "/luns");
    ASSERT_EQ(listed.status, 200) << listed.body;
    const json::Object list = e2e::bodyOf(listed);
    EXPECT_EQ(memberNames(list), (std::vector<std::string>{"values", "count", "status"}));
    const json::Array& units = list["values"];
    ASSERT_EQ(units.Size(), 1u);
    const json::Object& unit = units[0];
    EXPECT_EQ(memberNames(unit), (std::vector<std::string>{"properties", "self", "uris"}));
    EXPECT_EQ(textOf(unit["self"], "uri"), rig->uriPrefix() + DRIVES + FREE + "/luns/0");
    EXPECT_EQ(textOf(unit["uris"], "physicalDevice"), rig->uriPrefix() + DRIVES + FREE);
    const json::Object one = e2e::bodyOf(get(DRIVES + std::string(FREE) + "/luns/0"));
    // The unit read on its own has to match its entry in the list, compared as text so that a
    // difference in any property shows.
    EXPECT_EQ(toText(static_cast<const json::Object&>(one["value"])["properties"]), toText(unit["properties"]));

    // The NVMe drive of the second controller: its namespaces 1 and 2.
    const std::string nvme = "/1.0/servers/0/controllers/gen8/1/physicalDevices/6";
    const json::Object namespaces = e2e::bodyOf(get(nvme + "/luns"));
    const json::Array& values = namespaces["values"];
    ASSERT_EQ(values.Size(), 2u) << toText(namespaces);
    // The list is indexed from 0 but namespaces are numbered from 1: entry 0 has the id "1" and
    // entry 1 the id "2".
    for (unsigned i = 0; i < 2; ++i) {
        const std::string id = std::to_string(i + 1);
        const json::Object& ns = values[i];
        EXPECT_EQ(textOf(ns["self"], "uri"), rig->uriPrefix() + nvme + "/luns/" + id);
        EXPECT_EQ(textOf(ns["properties"], "displayId"), id);
        const json::Object single = e2e::bodyOf(get(nvme + "/luns/" + id));
        EXPECT_EQ(toText(static_cast<const json::Object&>(single["value"])["properties"]), toText(ns["properties"]));
    }

    // 7 is a valid number with no unit behind it, which is not an error: the answer is 200 with a
    // status and no value. The ids below are not valid numbers and give 404. 4294967296 is 2^32,
    // which would wrap to 0 in 32 bits and answer with the existing unit 0.
    const e2e::Response none = get(DRIVES + std::string(FREE) + "/luns/7");
    EXPECT_EQ(none.status, 200);
    EXPECT_EQ(memberNames(e2e::bodyOf(none)), (std::vector<std::string>{"status"}));
    for (const char* bad : {"/luns/0x1", "/luns/-1", "/luns/4294967296"}) {
        const e2e::Response r = get(DRIVES + std::string(FREE) + bad);
        EXPECT_EQ(r.status, 404) << bad;
        EXPECT_EQ(firstStatus(e2e::bodyOf(r)).code, 69633) << bad;
    }
}

TEST_F(Gen8DriveOperations, AUnitIsNamedByItsLogicalUnitNumberAsScsiAddressesIt)
{
    // Three units, the others peripheral 00 01 and 00 02, the first with
    // the flat address 41 05 (unit 261); or addressed as peripheral bus 1
    // (01 01), whose unit byte is that of the second unit, or by the
    // logical-unit form (80 02): neither is a number of the single-level
    // forms, so it answers by 65536 plus its position.
    const struct {
        // The value is stored low byte first, so 0x0541 is the bytes 41 05. The top two bits of 41
        // mark the flat form and the other six are the high part of the number: 1 * 256 + 5 = 261.
        // In the other two cases the unit is at position 0, hence 65536 + 0.
        const char* lun;
        const char* first;
    } cases[] = {{"0x0541", "261"}, {"0x0101", "65536"}, {"0x0280", "65536"}};
    const std::string drive = std::string("pd ") + FREE;
    const std::string luns = DRIVES + std::string(FREE) + "/luns";
    const std::string base = rig->uriPrefix() + luns + "/";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lun);
        // The count gives the drive three units, the next patch changes the address of the first,
        // and the event makes the command layer read both. Sent earlier, the event could let the
        // old units be read.
        ASSERT_EQ(sim(std::string("patch ") + SIM_CONTROLLER + " " + drive + " QX8_PD_AU_INFO_ARRAY count=3"), "ok");
        ASSERT_EQ(sim(std::string("patch ") + SIM_CONTROLLER + " " + drive + " QX8_PD_AU_INFO lun=" + c.lun), "ok");
        ASSERT_EQ(sim(std::string("event ") + SIM_CONTROLLER + " 14").rfind("ok", 0), 0u);
        const std::vector<std::string> expected{base + c.first, base + "1", base + "2"};
        // Declared outside the polling so that the last reading is still there for the comparison
        // afterwards, which then shows what was answered if the wait ran out.
        std::vector<std::string> selves;
        e2e::eventually([&] {
            // Each try starts from nothing; otherwise the URIs of an earlier reading would stay in
            // front and the comparison could not succeed.
            selves.clear();
            // The list needs a name: the loop below walks an array inside it, which would be gone
            // if the answer were a temporary.
            const json::Object list = e2e::bodyOf(get(luns));
            for (const json::UnknownElement& unit : static_cast<const json::Array&>(list["values"]))
                selves.push_back(textOf(static_cast<const json::Object&>(unit)["self"], "uri"));
            return selves == expected;
        });
        EXPECT_EQ(selves, expected);
        // The number has to work in both directions: the URI built from it must lead back to the
        // same unit.
        const json::Object one = e2e::bodyOf(get(luns + "/" + c.first));
        EXPECT_EQ(textOf(static_cast<const json::Object&>(one["value"])["properties"], "displayId"), c.first);
        // Removes the patches of this case so that the next one starts from the drive's own units.
        sim(std::string("patch ") + SIM_CONTROLLER + " " + drive + " clear");
    }
}

TEST_F(Gen8DriveOperations, AnInformationalUnitReadingIsAWarningBehindTheSuccess)
{
    // The firmware's status 2 on the units' reading: the list is answered,
    // and the status tells of the reading as its second entry.
    failFromNowOn("0x02020000", "status=2 detail=0b00");
    // Kept outside the polling for the checks below. Until the new reading arrives the status has
    // a single entry, so the wait is for the second.
    json::Object list;
    e2e::eventually([&] {
        list = e2e::bodyOf(get(DRIVES + std::string(FREE) + "/luns"));
        return static_cast<const json::Array&>(list["status"]).Size() == 2;
    });
    const json::Array& status = list["status"];
    ASSERT_EQ(status.Size(), 2u) << toText(list);
    EXPECT_EQ(toText(static_cast<const json::Object&>(status[0])["code"]), "0");
    const json::Object& warning = status[1];
    const std::string code = toText(warning["code"]);
    // The warning needs a code of its own: 0 is the success in front of it, and 1 is the general
    // failure, as a report that cannot be written gives.
    EXPECT_TRUE(code != "0" && code != "1") << code;
    EXPECT_NE(textOf(warning, "description"), "<none>");
    EXPECT_TRUE(list.Has("values"));
    EXPECT_EQ(memberNames(list), (std::vector<std::string>{"values", "count", "status"}));
}

// Uses the read-only session throughout: writing and downloading a report needs no right to change
// the drive.
TEST_F(Gen8DriveOperations, ReportIsWrittenForAnySessionAndDownloadsOnce)
{
    const json::Object described = descriptor(FREE, "REPORT", viewer);
    EXPECT_EQ(allowed(described), "1 NONE");
    EXPECT_EQ(textOf(described["upon"], "uri"), rig->uriPrefix() + DRIVES + FREE);

    // Without a format the report's name ends in .log, and with format=txt in .txt; the content is
    // checked in the same way for both.
    for (const char* format : {"", "?format=txt"}) {
        SCOPED_TRACE(format);
        const e2e::Response r = post(operation(FREE, "REPORT") + format, e2e::REPORT_BODY, viewer);
        ASSERT_EQ(r.status, 200) << r.body;
        const json::Object answer = e2e::bodyOf(r);
        EXPECT_EQ(memberNames(answer), (std::vector<std::string>{"value", "status", "controller"}));
        const std::string location = textOf(answer["value"]["properties"], "location");
        // The address is given twice, in the body and in the header, and the two must agree. The
        // header is looked up by its lower-case name, and at() throws if it is missing.
        EXPECT_EQ(r.headers.at("location"), location);
        const std::string address = e2e::withoutRun(location);
        const std::string name = address.substr(address.rfind('/') + 1);
        EXPECT_EQ(name.rfind("json_0x", 0), 0u) << name;
        // "_pd_5" has five characters and either ending four, hence the last 9. A drive id of two
        // digits would need 10.
        EXPECT_EQ(name.substr(name.size() - 9), std::string("_pd_5") + (*format != '\0' ? ".txt" : ".log"));
        EXPECT_EQ(textOf(answer["controller"]["uris"], "controllers"),
                  rig->uriPrefix() + "/1.0/servers/0/controllers/gen8/0");

        // The location is a full address, while get takes a path like those built from DRIVES, so
        // everything before /1.0/ is cut off.
        const std::string download = location.substr(location.find("/1.0/"));
        const e2e::Response file = get(download, viewer);
        ASSERT_EQ(file.status, 200);
        json::Object content;
        json::Reader::Read(content, file.body);
        const json::Object& properties = content["value"]["properties"];
        EXPECT_EQ(textOf(properties, "displayId"), FREE);
        EXPECT_EQ(static_cast<const json::Array&>(properties["lunInfo"]).Size(), 1u);
        // The report agrees with the SECURITY descriptor, which offers ENABLE for this drive while
        // it is not secured.
        EXPECT_EQ(toText(static_cast<const json::Object&>(properties["allowedOps"])["enableSecurity"]), "1");
        EXPECT_TRUE(properties.Has("paths"));
        EXPECT_EQ(get(download, viewer).status, 400) << "a report downloads once";
    }
    for (const char* bad : {"5x", "-5", "65541"}) {
        const e2e::Response r = post(operation(bad, "REPORT"), e2e::REPORT_BODY, viewer);
        EXPECT_EQ(r.status, 404) << bad;
        EXPECT_EQ(firstStatus(e2e::bodyOf(r)).code, 69633) << bad;
    }
}

TEST_F(Gen8DriveOperations, AReportThatCannotBeWrittenFails)
{
    // A file where the report folder should be: nothing can be written there.
    const std::string folder = rig->home() + "/report";
    // The folder is moved aside and not deleted, so that its content survives the test.
    ASSERT_EQ(std::rename(folder.c_str(), (folder + ".away").c_str()), 0);
    e2e::writeFile(folder, "");
    const e2e::Response r = post(operation(FREE, "REPORT"), e2e::REPORT_BODY);
    // The folder is put back before the answer is checked, so a failed check cannot leave it
    // missing. The placeholder has to go first, because a directory cannot be renamed onto a file.
    std::remove(folder.c_str());
    ASSERT_EQ(std::rename((folder + ".away").c_str(), folder.c_str()), 0);
    EXPECT_EQ(r.status, 500) << r.body;
    EXPECT_EQ(firstStatus(e2e::bodyOf(r)).code, 1);
    // A failed report must not send the client to an address where there is nothing to download.
    EXPECT_EQ(r.headers.count("location"), 0u);
}

TEST_F(Gen8DriveOperations, InitializationIsDescribedAndRefused)
{
    const json::Object value = descriptor(FREE, "INITIALIZATION");
    EXPECT_EQ(memberNames(value), (std::vector<std::string>{"self", "upon", "properties"}));
    const json::Object& properties = value["properties"];
    EXPECT_EQ(listText(properties, "action"), "START,STOP,FAST,RESUME,PAUSE");
    // The three lists are parallel: each position belongs to the action at the same place, so they
    // need five entries each.
    EXPECT_EQ(listText(properties, "isAllowed"), "0,0,0,0,0");
    EXPECT_EQ(listText(properties, "isRebootRequired"), "0,0,0,0,0");
    EXPECT_EQ(memberNames(properties).back(), "state");
    EXPECT_EQ(textOf(properties, "state"), "NOT-RUNNING");

    // An empty body is reported as malformed, with 69633, before the refusal of the operation
    // itself, which has 69637.
    expectAnswer(operation(FREE, "INITIALIZATION"), "", 400, 69633);
    const e2e::Response refused = post(operation(FREE, "INITIALIZATION"), R"({"action": "START"})");
    EXPECT_EQ(refused.status, 400);
    const e2e::StatusEntry s = firstStatus(e2e::bodyOf(refused));
    EXPECT_EQ(s.code, 69637);
    EXPECT_EQ(s.description, "Operation is either not allowed or not supported");
    expectAnswer(operation("x", "INITIALIZATION"), R"({"action": "START"})", 404, 69633);
    EXPECT_EQ(get(operation("x", "INITIALIZATION")).status, 404);
    // "{}" is no valid request either, but the read-only session gets 403 and not 400: rights are
    // checked before the body.
    EXPECT_EQ(post(operation(FREE, "INITIALIZATION"), "{}", viewer).status, 403);
}

TEST_F(Gen8DriveOperations, AFailedCommandAnswersItsOwnCodeAndText)
{
    // The drive's allowed operations, its erase methods, its units and the
    // secure command fail as the firmware's invalid id.
    const struct {
        // Each opcode belongs to a reading or command that its request depends on. The
        // INITIALIZATION case shows that the drive is asked first: the failure answers with 500,
        // where the operation otherwise gives its fixed 400. SANITIZE fails on the method list,
        // which is read before anything is started.
        const char* opcode;
        const char* method;
        std::string path;
        const char* body;
    } cases[] = {
        {"0x020A0100", "GET", operation(FREE, "ERASE"), ""},
        {"0x020A0100", "GET", operation(FREE, "REPROVISION-BY-PSID"), ""},
        {"0x02010000", "POST", operation(FREE, "INITIALIZATION"), R"({"action": "START"})"},
        {"0x020E0100", "POST", operation(FREE, "SANITIZE"), R"({"action": "START", "parameters": {"sanitizeType":
                                                                "BLOCK-ERASE"}})"},
        {"0x020D0500", "POST", operation(FREE, "SECURITY"), R"({"action": "ENABLE"})"},
        {"0x02020000", "GET", DRIVES + std::string(FREE) + "/luns", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        failFromNowOn(c.opcode);
        // The command layer may answer from what it read before until the
        // controller's re-initialisation reaches it.
        e2e::Response r;
        // The whole request is repeated until the failure shows, and r keeps the last answer for
        // the checks below.
        e2e::eventually([&] {
            // Goes to the rig directly because the method varies from case to case, so the session
            // has to be passed here as well.
            r = rig->request(c.method, rig->uriPrefix() + c.path, c.body, {*admin});
            return r.status == 500;
        });
        EXPECT_EQ(r.status, 500) << r.body;
        const e2e::StatusEntry s = firstStatus(e2e::bodyOf(r));
        // Status and detail of the injected failure come back unchanged: status=7 is the code, and
        // 0b in the detail is the 11 in the text.
        EXPECT_EQ(s.code, 7) << r.body;
        EXPECT_EQ(s.description, "The id 11 is not valid") << r.body;
        // Cleared within the loop so that only the opcode of the current case fails; a leftover
        // one could answer in its place.
        sim("clear");
    }
    // A failed method list only shows the erase as not startable.
    failFromNowOn("0x020E0100");
    // The same opcode that made the SANITIZE request fail with 500 does not fail this descriptor:
    // without a method list it shows no methods to choose from and allows neither action.
    const json::Object value = awaitDescriptor(FREE, "ERASE", [](const json::Object& v) {
        return allowed(v) == "0,0 NOT-RUNNING";
    });
    EXPECT_EQ(allowed(value), "0,0 NOT-RUNNING");
    EXPECT_EQ(memberNames(value["parameters"]), (std::vector<std::string>{"isDestructive"}));
    // The ENABLE of the table may have been sent several times, and none of them may have secured
    // the drive.
    EXPECT_EQ(simDrive(5)["security"], "capable");
}

}  // namespace

namespace {

// A Gen8 controller of its own: a self-encrypting drive whose PSID fills
// the key buffer, one offering only sanitize methods (an overwrite that
// takes no options), and one offering no method at all.
const std::string LONG_PSID(509, 'K');
// Built from LONG_PSID, so it has to stay below it: within a file, such constants are initialised
// in the order of their definition. Drive 2 has an empty eraseMethods list, while drive 0 has no
// such entry at all; only the empty list states that there are no methods.
const std::string METHODS_TOPOLOGY = R"({"clock": "manual", "controllers": [
  {"kind": "GEN8", "product": "SIM-GEN8 methods", "serial": "SIMME01", "sasAddress": "0x5000000000000f02",
   "pci": {"bus": 10, "device": 0, "function": 0},
   "drives": [
     {"deviceId": 0, "media": "SSD", "blocks": 4000000, "serial": "SIMME0", "security": "capable",
      "psid": ")" + LONG_PSID + R"("},
     {"deviceId": 1, "media": "SSD", "blocks": 4000000, "serial": "SIMME1",
      "eraseMethods": [{"method": 33, "uninterrupted": 1}, {"method": 34}]},
     {"deviceId": 2, "blocks": 4000000, "serial": "SIMME2", "eraseMethods": []}
   ]}
]})";
// A second fixture because these drives need a topology of their own. It shares the base with the
// first one, and its tests name the drives 0, 1 and 2 directly.
class Gen8DriveMethods : public e2e::DriveOperationTest<Gen8DriveMethods> {
public:
    static constexpr const char* NAME = "gen8drivemethods";
    static constexpr const char* DRIVES = "/1.0/servers/0/controllers/gen8/0/physicalDevices/";
    static constexpr int DUMP_INDEX = 0;
    static constexpr bool PERCENTAGE_ALWAYS_SHOWN = true;
    // Writes the topology into the folder it is given and names the same path in the environment,
    // from which the simulator takes it; the two paths have to stay equal.
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        e2e::writeFile(folder + "/topology.json", METHODS_TOPOLOGY);
        options.env["ZALTRA_SIM_TOPOLOGY"] = folder + "/topology.json";
    }
};

TEST_F(Gen8DriveMethods, APsidLongerThanTheKeyBufferIsCutToIt)
{
    // The PSID is pasted into the JSON unescaped, so it may hold only characters that need no
    // escaping, such as the letters used here.
    const auto reprovision = [](const std::string& psid) {
        return post(operation("0", "REPROVISION-BY-PSID"),
                    R"({"action": "START", "parameters": {"verification": ")" + psid + R"("}})");
    };
    // The three lengths enclose the limit: 508 characters differ from the drive's PSID, 509 match
    // it exactly, and 509 + 91 = 600 match after the cut, because only the added X characters are
    // lost.
    EXPECT_EQ(reprovision(LONG_PSID.substr(0, 508)).status, 500) << "one byte short is another PSID";
    EXPECT_EQ(simDrive(0)["reprovisions"], 0);
    EXPECT_EQ(reprovision(LONG_PSID).status, 200);
    const e2e::Response cut = reprovision(LONG_PSID + std::string(91, 'X'));
    EXPECT_EQ(cut.status, 200) << cut.body;
    // Two resets: the exact PSID and the overlong one. The short one had not counted.
    EXPECT_EQ(simDrive(0)["reprovisions"], 2);
}

// Drive 1 has the methods 33 and 34, both of the sanitize family, and drive 2 has none, so each
// operation can be seen with an empty choice.
TEST_F(Gen8DriveMethods, EachOperationOffersOnlyTheMethodsOfItsFamily)
{
    // Only sanitize methods: nothing to erase with.
    const json::Object erase = descriptor("1", "ERASE");
    EXPECT_EQ(allowed(erase), "0,0 NOT-RUNNING");
    EXPECT_EQ(memberNames(erase["parameters"]), (std::vector<std::string>{"isDestructive"}));
    const json::Object sanitize = descriptor("1", "SANITIZE");
    EXPECT_EQ(allowed(sanitize), "1,0 NOT-RUNNING");
    const json::Object& parameters = sanitize["parameters"];
    // An overwrite that takes no pass count shows neither the count nor the invert choice.
    EXPECT_EQ(memberNames(parameters),
              (std::vector<std::string>{"sanitizeType", "isUnInterrupted", "isDestructive"}));
    EXPECT_EQ(listText(parameters, "sanitizeType"), "OVERWRITE,BLOCK-ERASE");

    // On the default drive an overwrite requires a count; this drive's entry for method 33 takes
    // no options, so the same parameter is refused. What is accepted depends on the drive's entry
    // and not on the method's name.
    const e2e::Response counted = post(operation("1", "SANITIZE"), R"({"action": "START", "parameters": {
                                                             "sanitizeType": "OVERWRITE", "overWriteCount": 2}})");
    EXPECT_EQ(counted.status, 400);
    EXPECT_EQ(firstStatus(e2e::bodyOf(counted)).code, 5002);
    // Only the matching entry's uninterrupted byte counts.
    const e2e::Response started = post(operation("1", "SANITIZE"), R"({"action": "START", "parameters": {
                                                             "sanitizeType": "BLOCK-ERASE", "AUSE": false}})");
    // The entry of method 33 has uninterrupted set and that of 34 does not. An AUSE of false fits
    // 34, so the start would fail if the flag were taken from the other entry.
    ASSERT_EQ(started.status, 200) << started.body;
    EXPECT_EQ(simDrive(1)["eraseRequest"]["method"], 34);
    // A block erase has neither count nor invert choice, so the byte that holds them for an
    // overwrite stays 0.
    EXPECT_EQ(simDrive(1)["eraseRequest"]["overwrite"], 0);

    // No method at all.
    EXPECT_EQ(allowed(descriptor("2", "ERASE")), "0,0 NOT-RUNNING");
    EXPECT_EQ(allowed(descriptor("2", "SANITIZE")), "0,0 NOT-RUNNING");
    const e2e::Response none =
        post(operation("2", "ERASE"), R"({"action": "START", "parameters": {"eraseType": "SIMPLE"}})");
    // With no methods at all even SIMPLE is not offered, which gives the same code as an unknown
    // method name, and nothing is sent to the drive.
    EXPECT_EQ(none.status, 400);
    EXPECT_EQ(firstStatus(e2e::bodyOf(none)).code, 69637);
    EXPECT_FALSE(simDrive(2).contains("eraseRequest"));
}

}  // namespace
