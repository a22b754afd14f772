// The operations of one older-generation virtual drive through lighttpd,
// on the default simulated controllers: the descriptors and their list,
// the background operations running on the simulator's ticker, deletion
// of an operating-system drive only when confirmed, locate, hide, UNMAP,
// the SSD cache's membership, expansion and the drive's report.

#include "Accounts.h"
#include "Answers.h"
#include "ReportFolder.h"
#include "Rig.h"

#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../common/JsonPath.h"
#include "libsysbase/Json.h"

using namespace jsonpath;

namespace {

// Routes in these tests are written without the rig's URI prefix, which call() puts in front. A
// URI expected inside an answer therefore has to add rig->uriPrefix() itself.
const std::string CONTROLLER = "/1.0/servers/0/controllers/gen7/0";

// Takes a numeric target id and does not check it: ops(3) ends in "/virtualdrives/3/operations".
// Paths with a malformed id such as "x" are written out by hand in the cases that need them.
std::string ops(int target) { return CONTROLLER + "/virtualdrives/" + std::to_string(target) + "/operations"; }
std::string op(int target, const std::string& name) { return ops(target) + "/" + name; }

// The tests look at a drive from two sides: get() and allowed() show what the service answers,
// simDrive() what the simulator holds. The service may show a change later than the simulator
// makes it, so a descriptor read after a change goes through await(), while a simulator read does
// not wait.
class VirtualDriveOperations : public e2e::LoggedInTest<VirtualDriveOperations> {
public:
    static constexpr const char* NAME = "virtualdriveoperations";
    static void prepare(e2e::RigOptions&, const std::string&) {}

protected:
    // A session is a whole header line, sent beside the content type. Null stands for the
    // administrator, which is looked up when the call is made; pass viewer for the read-only
    // session.
    static e2e::Response call(const std::string& method, const std::string& path, const std::string& body = "",
                              const std::string* session = nullptr)
    {
        return rig->request(method, rig->uriPrefix() + path, body,
                            {session == nullptr ? *admin : *session, "Content-Type: application/json"});
    }
    // Drops the HTTP status and parses whatever body came, an error's included. A test that cares
    // about the status uses call() with expectAnswer() instead.
    static json::Object get(const std::string& path, const std::string* session = nullptr)
    {
        return e2e::bodyOf(call("GET", path, "", session));
    }
    static e2e::Response post(const std::string& path, const std::string& body, const std::string* session = nullptr)
    {
        return call("POST", path, body, session);
    }
    // The allowed actions and the state of a descriptor: "1,0,0,0 ONGOING".
    static std::string allowed(const json::Object& answer)
    {
        std::string out;
        // The casts are unchecked, so the answer must be a descriptor whose isAllowed is an array
        // of booleans. The flags keep the order of the answer: [true, false] with the state NONE
        // becomes "1,0 NONE".
        const json::Array& flags = static_cast<const json::Array&>(at(answer, "value.properties.isAllowed"));
        for (const json::UnknownElement& f : flags)
            out += std::string(out.empty() ? "" : ",") + (static_cast<const json::Boolean&>(f).Value() ? "1" : "0");
        return out + " " + str(answer, "value.properties.state");
    }
    // Waits, with a generous bound, until the descriptor shows what holds.
    static json::Object await(const std::string& path, const std::function<bool(const json::Object&)>& holds)
    {
        // A steady clock keeps the bound right when the system time is changed. The bound is
        // checked between reads, so a slow last read can go past it.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The first read comes before any sleep, so a descriptor that already holds costs no
        // delay.
        json::Object answer = get(path);
        while (!holds(answer) && std::chrono::steady_clock::now() < until) {
            usleep(50 * 1000);
            answer = get(path);
        }
        // Running out of time is not reported here: the last answer is returned as it is. Each
        // caller has to compare the result again, which also puts the actual flags and state into
        // the failure message.
        return answer;
    }
    static json::Object awaitAllowed(const std::string& path, const std::string& expected)
    {
        // Compares flags and state as one text, so the wait ends only when both fit. A state that
        // comes and goes between two polls is missed.
        return await(path, [&](const json::Object& a) { return allowed(a) == expected; });
    }
    // The simulated controller 0's virtual drive of the target id.
    static json::Object simDrive(int target)
    {
        // Asks the simulator for a fresh dump on each call, so the result is a snapshot: read it
        // again after a change.
        json::Object dump;
        json::Reader::Read(dump, sim("dump"));
        // The number comes out of the JSON as a double, hence the cast before the comparison. The
        // drive is returned by value and so outlives the local dump.
        for (const json::UnknownElement& v : static_cast<const json::Array&>(at(dump, "controllers.0.virtualDrives")))
            if (int(num(static_cast<const json::Object&>(v), "targetId")) == target) return v;
        // An empty object means that the controller has no such drive; the deletion tests check
        // for it with Size() == 0.
        return json::Object();
    }
    // Checks the HTTP status and the code of the first status entry, which vary independently: a
    // success can be 200 with code 0 or with code 120.
    static void expectAnswer(const e2e::Response& r, int status, double code)
    {
        EXPECT_EQ(r.status, status) << r.body;
        const json::Object body = e2e::bodyOf(r);
        // Guards the read of the first entry below. A fatal failure leaves only this helper, and
        // the calling test goes on.
        ASSERT_TRUE(body.Has("status") && size(body, "status") >= 1) << r.body;
        EXPECT_EQ(num(body, "status.0.code"), code) << r.body;
    }
};

double percentage(const json::Object& answer)
{
    const json::Object& properties = object(answer, "value.properties");
    // An answer without progress gives -1, so a wait for "percentage > 0" goes on both while
    // nothing is reported and while the progress is still 0.
    if (!properties.Has("progress")) return -1;
    return num(properties, "progress.percentage.value");
}

TEST_F(VirtualDriveOperations, TheListHoldsEachDescriptorAsItsOwnRouteAnswersIt)
{
    const json::Object list = get(ops(3));
    EXPECT_EQ(num(list, "status.0.code"), 0);
    const std::vector<std::string> order = {"DELETE",         "ERASE",    "LOCATE",    "CONSISTENCY-CHECK",
                                            "INITIALIZATION", "BACKGROUND-CONSISTENCY-CHECK",
                                            "TIDEWELL",       "EXPANSION", "MODIFY",    "HIDE",
                                            "UNMAP"};
    // Fatal, because the loop below indexes the answer by the expected order.
    ASSERT_EQ(size(list, "values"), order.size());
    EXPECT_EQ(num(list, "count"), double(order.size()));
    for (std::size_t i = 0; i < order.size(); ++i) {
        // This local hides jsonpath's at() inside the loop, so members are read there with str()
        // and object() only.
        const std::string at = "values." + std::to_string(i);
        EXPECT_EQ(str(list, at + ".properties.type"), order[i]);
        EXPECT_EQ(str(list, at + ".self.uri"), rig->uriPrefix() + op(3, order[i]));
        EXPECT_EQ(str(list, at + ".upon.uri"), rig->uriPrefix() + CONTROLLER + "/virtualdrives/3");
        // The list was read once before the loop and each descriptor is read now, so the texts
        // agree only while drive 3 is idle.
        EXPECT_EQ(compact(object(list, at)), compact(object(get(op(3, order[i])), "value"))) << order[i];
    }
    // A read-only session is offered nothing that changes the drive, its
    // MODIFY switch (the drive's PUT) included; the report is any session's.
    for (const std::string& name : order) {
        const json::Object seen = get(op(3, name), viewer);
        // Searches the whole "flags state" text for a 1, which works because the state names
        // contain no digit.
        EXPECT_EQ(allowed(seen).find('1'), std::string::npos) << name << " " << allowed(seen);
    }
    // REPORT has a route of its own but is not among the listed operations, so it is asked for
    // separately.
    EXPECT_EQ(allowed(get(op(3, "REPORT"), viewer)), "1 NONE");
    // The software RAID offers the shorter list.
    const json::Object software = get("/1.0/servers/0/controllers/gen7/1/virtualdrives/0/operations");
    std::vector<std::string> types;
    for (std::size_t i = 0; i < size(software, "values"); ++i)
        types.push_back(str(software, "values." + std::to_string(i) + ".properties.type"));
    // The parentheses around the expected vector are needed: without them the preprocessor would
    // split the macro's arguments at the commas in the braces.
    EXPECT_EQ(types, (std::vector<std::string>{"DELETE", "LOCATE", "CONSISTENCY-CHECK", "INITIALIZATION",
                                               "BACKGROUND-CONSISTENCY-CHECK", "MODIFY"}));
    // An enhanced drive's operations are its physical drive's: the target
    // behind it answers its descriptors as its GET does.
    expectAnswer(call("GET", ops(7)), 400, 69634);
    expectAnswer(call("GET", op(7, "INITIALIZATION")), 400, 69634);
    // Asks with "virtualDrives" in the other spelling, which has to reach the same refusal as the
    // lower-case route.
    expectAnswer(call("GET", "/1.0/servers/0/controllers/gen7/0/virtualDrives/7/operations/ERASE"), 400, 69634);
    const json::Object enhanced = get(CONTROLLER + "/physicalDevices/30/operations/ERASE");
    EXPECT_EQ(str(enhanced, "value.upon.type"), "PHYSICAL-DEVICE");
    EXPECT_EQ(str(enhanced, "value.upon.uri"), rig->uriPrefix() + CONTROLLER + "/physicalDevices/30");
}

TEST_F(VirtualDriveOperations, BadIdsAndBodiesAreRefusedAndSendNothing)
{
    struct Case {
        std::string method, path, body;
        int status;
        double code;
    };
    // The code depends on the route as well as on the mistake: the id 256 answers 69633 under
    // LOCATE but 5002 under BACKGROUND-CONSISTENCY-CHECK. Some values sit just past an edge: 256
    // follows the foreign drive's 255, and 301 seconds follows the 300 that LOCATE's descriptor
    // gives as its maximum.
    const Case cases[] = {
        {"GET", CONTROLLER + "/virtualdrives/x/operations/DELETE", "", 404, 69633},
        {"GET", CONTROLLER + "/virtualdrives/256/operations/LOCATE", "", 404, 69633},
        {"GET", "/1.0/servers/0/controllers/gen7/12a/virtualdrives/3/operations/BACKGROUND-CONSISTENCY-CHECK", "",
         404, 5002},
        {"GET", CONTROLLER + "/virtualdrives/256/operations/BACKGROUND-CONSISTENCY-CHECK", "", 404, 5002},
        {"GET", "/1.0/servers/0/controllers/gen7/1x/virtualdrives/3/operations/UNMAP", "", 400, 69637},
        {"POST", op(3, "CONSISTENCY-CHECK"), R"({"action": "start"})", 400, 69633},
        {"POST", op(3, "INITIALIZATION"), R"({"action": "SLOW"})", 400, 69633},
        {"POST", op(3, "INITIALIZATION"), R"({})", 400, 69633},
        // Offered false, and refused as every other generation's is.
        {"POST", op(3, "BACKGROUND-CONSISTENCY-CHECK"), R"({"action": "START"})", 400, 69637},
        // The erase takes the kinds its descriptor offers, in their case.
        {"POST", op(3, "ERASE"), R"({"action": "START", "parameters": {"eraseType": "simple"}})", 400, 69633},
        {"POST", op(3, "ERASE"), R"({"action": "START", "parameters": {"eraseType": "SECURE"}})", 400, 69633},
        {"POST", op(3, "ERASE"), R"({"action": "START", "parameters": {"eraseType": 2}})", 400, 69633},
        {"POST", op(3, "ERASE"), R"({"action": "START"})", 400, 69633},
        {"POST", op(3, "LOCATE"), R"({"action": "START", "parameters": {"locateTimeInSec": 301}})", 400, 5002},
        {"POST", op(3, "LOCATE"), R"({"action": "START", "parameters": {"locateTimeInSec": -1}})", 400, 5002},
        {"POST", op(3, "LOCATE"), R"({"action": "BLINK"})", 400, 69633},
        {"POST", op(3, "HIDE"), R"({"action": "enable"})", 400, 69633},
        {"POST", op(3, "TIDEWELL"), R"({"action": "assign"})", 400, 69633},
        {"POST", op(3, "TIDEWELL"), R"({})", 400, 69633},
        {"POST", op(3, "DELETE"), R"({"action": "start"})", 400, 69633},
        {"POST", op(3, "EXPANSION"), R"({"action": "START"})", 400, 5002},
        {"POST", op(3, "EXPANSION"), R"({"action": "GROW", "parameters": {}})", 400, 69633},
        {"POST", op(3, "EXPANSION"),
         R"({"action": "START", "parameters": {"newSize": {"storage": {"value": 5, "unit": "PARSEC"}}}})", 400, 69637},
        {"POST", op(3, "EXPANSION"),
         R"({"action": "START", "parameters": {"newSize": {"storage": {"512blocks": 0}}}})", 400, 69637},
        {"POST", op(3, "UNMAP"), R"({"action": "enable"})", 400, 69633},
    };
    // One snapshot serves all the refusals that follow. The comparison after them shows that none
    // changed the model, though it does not tell which request did if it fails.
    const nlohmann::json before = model();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + " " + c.path + " " + c.body);
        expectAnswer(call(c.method, c.path, c.body), c.status, c.code);
    }
    // Sent again to look at the text of the refusal, which has to name the parameter at fault.
    const e2e::Response secure = post(op(3, "ERASE"), R"({"action": "START", "parameters": {"eraseType": "SECURE"}})");
    EXPECT_NE(secure.body.find("parameters.eraseType"), std::string::npos) << secure.body;
    // Bodies the handlers read strictly are refused without an entry of theirs.
    for (const char* body : {R"({})", R"({"action": 1})"}) {
        EXPECT_EQ(post(op(3, "CONSISTENCY-CHECK"), body).status, 400) << body;
        EXPECT_EQ(post(op(3, "HIDE"), body).status, 400) << body;
    }
    EXPECT_EQ(post(op(3, "LOCATE"), R"({"action": "START", "parameters": 5})").status, 400);
    EXPECT_EQ(changedSince(before), std::vector<std::string>{});
    // A read-only session changes nothing.
    for (const char* name : {"DELETE", "CONSISTENCY-CHECK", "UNMAP", "TIDEWELL"})
        EXPECT_EQ(post(op(3, name), R"({"action": "START"})", viewer).status, 403) << name;
    // A drive the controller does not list is not found.
    expectAnswer(call("GET", op(42, "DELETE")), 404, 69634);
}

TEST_F(VirtualDriveOperations, AConsistencyCheckRunsPausesResumesAndStops)
{
    const std::string check = op(3, "CONSISTENCY-CHECK");
    // The firmware lets drive 3 start and stop a check (and be deleted).
    ASSERT_EQ(sim("patch 0 ld 3 _QX_LD_INFO allowedOps0=45"), "ok");
    // The event makes the patched drive information show in the service's answers. rfind() with
    // position 0 matches only at the start, so a reply that goes on after "ok" is accepted.
    ASSERT_EQ(sim("event 0 308").rfind("ok", 0), 0u);
    // The flags stand for START, STOP, PAUSE and RESUME in that order, as the steps below show:
    // running gives 0,1,1,0 and paused gives 0,1,0,1.
    EXPECT_EQ(allowed(awaitAllowed(check, "1,0,0,0 NOT-RUNNING")), "1,0,0,0 NOT-RUNNING");
    // RAID 0 has nothing to check.
    EXPECT_EQ(allowed(get(op(5, "CONSISTENCY-CHECK"))), "0,0,0,0 NOT-RUNNING");
    ASSERT_EQ(post(check, R"({"action": "START"})").status, 200);
    // The second START is refused for the drive's state, so the running check has to be visible
    // before it is sent.
    ASSERT_EQ(allowed(awaitAllowed(check, "0,1,1,0 ONGOING")), "0,1,1,0 ONGOING");
    expectAnswer(post(check, R"({"action": "START"})"), 500, 69636);
    // A refused START changes nothing, so the same request can be repeated to read its
    // description.
    EXPECT_EQ(str(e2e::bodyOf(post(check, R"({"action": "START"})")), "status.0.description"),
              "Current state of the target element does not support the operation. Element Details : "
              "logicalDrive\\Operation : cc");
    // A few ticks move the check forward without finishing it; the 500 ticks at the end of this
    // test let one run out.
    ASSERT_EQ(sim("tick 3"), "ok");
    const json::Object moving = await(check, [](const json::Object& a) { return percentage(a) > 0; });
    EXPECT_GT(percentage(moving), 0);
    EXPECT_TRUE(object(moving, "value.properties.progress").Has("estimatedTimeLeft"));

    ASSERT_EQ(post(check, R"({"action": "PAUSE"})").status, 200);
    EXPECT_EQ(allowed(awaitAllowed(check, "0,1,0,1 PAUSED")), "0,1,0,1 PAUSED");
    expectAnswer(post(check, R"({"action": "PAUSE"})"), 500, 69636);
    ASSERT_EQ(post(check, R"({"action": "RESUME"})").status, 200);
    EXPECT_EQ(allowed(awaitAllowed(check, "0,1,1,0 ONGOING")), "0,1,1,0 ONGOING");
    ASSERT_EQ(post(check, R"({"action": "STOP"})").status, 200);
    EXPECT_EQ(allowed(awaitAllowed(check, "1,0,0,0 NOT-RUNNING")), "1,0,0,0 NOT-RUNNING");
    expectAnswer(post(check, R"({"action": "STOP"})"), 500, 69636);

    // A background initialisation the firmware runs is stopped or paused
    // as a check is; the software RAID does not pause it.
    const std::string background = op(4, "BACKGROUND-CONSISTENCY-CHECK");
    EXPECT_EQ(allowed(get(background)), "0,0,0,0 NOT-RUNNING");
    ASSERT_EQ(sim("patch 0 ld 4 _QX_LD_INFO progInfo.active=2"), "ok");
    ASSERT_EQ(sim("event 0 308").rfind("ok", 0), 0u);
    // The last two flags stand the other way round from the check's: ongoing reads 0,1,0,1 here
    // and 0,1,1,0 there. Do not carry expected texts over from one descriptor to the other.
    EXPECT_EQ(allowed(awaitAllowed(background, "0,1,0,1 ONGOING")), "0,1,0,1 ONGOING");
    // Clears the active bits in the same patch that sets the paused ones, so that the drive does
    // not report both at once.
    ASSERT_EQ(sim("patch 0 ld 4 _QX_LD_INFO progInfo.active=0 progInfo.paused=2"), "ok");
    ASSERT_EQ(sim("event 0 308").rfind("ok", 0), 0u);
    EXPECT_EQ(allowed(awaitAllowed(background, "0,1,1,0 PAUSED")), "0,1,1,0 PAUSED");
    ASSERT_EQ(sim("patch 0 ld 4 clear"), "ok");
    ASSERT_EQ(sim("patch 1 ld 0 _QX_LD_INFO allowedOps0=45"), "ok");
    ASSERT_EQ(sim("event 1 308").rfind("ok", 0), 0u);
    const std::string softwareCheck = "/1.0/servers/0/controllers/gen7/1/virtualdrives/0/operations/CONSISTENCY-CHECK";
    ASSERT_EQ(allowed(awaitAllowed(softwareCheck, "1,0,0,0 NOT-RUNNING")), "1,0,0,0 NOT-RUNNING");
    ASSERT_EQ(post(softwareCheck, R"({"action": "START"})").status, 200);
    // Waits for the state alone and compares the flags afterwards, so a wrong set of flags fails
    // at once and not after the full wait. The third flag is 0 where drive 3 shows 1, as PAUSE is
    // not offered here.
    EXPECT_EQ(allowed(await(softwareCheck, [](const json::Object& a) { return allowed(a).find("ONGOING") != std::string::npos; })),
              "0,1,0,0 ONGOING");
    ASSERT_EQ(post(softwareCheck, R"({"action": "STOP"})").status, 200);

    // One left to run ends on its own.
    ASSERT_EQ(post(check, R"({"action": "START"})").status, 200);
    // The check must be seen running before the ticks. Otherwise the NOT-RUNNING awaited below
    // could be an answer from before the start, and the test would pass without a check having
    // run.
    ASSERT_EQ(allowed(awaitAllowed(check, "0,1,1,0 ONGOING")), "0,1,1,0 ONGOING");
    ASSERT_EQ(sim("tick 500"), "ok");
    EXPECT_EQ(allowed(awaitAllowed(check, "1,0,0,0 NOT-RUNNING")), "1,0,0,0 NOT-RUNNING");
}

TEST_F(VirtualDriveOperations, InitialisationsAndErasesRunUntilStopped)
{
    const std::string init = op(4, "INITIALIZATION");
    // Of the five flags the second belongs to STOP: it is the only 1 while the initialisation
    // runs, and the first and third return once it is stopped.
    EXPECT_EQ(allowed(get(init)), "1,0,1,0,0 NOT-RUNNING");
    // Drive 4 needs no confirmation, so the FAST below goes through without isDestructive. The
    // same body sent to drive 0, which carries a boot record, is refused with 5051.
    EXPECT_FALSE(static_cast<const json::Boolean&>(at(get(init), "value.parameters.isDestructive")).Value());
    ASSERT_EQ(post(init, R"({"action": "FAST"})").status, 200);
    EXPECT_EQ(allowed(awaitAllowed(init, "0,1,0,0,0 ONGOING")), "0,1,0,0,0 ONGOING");
    // While it runs, no check starts.
    EXPECT_EQ(allowed(get(op(4, "CONSISTENCY-CHECK"))), "0,0,0,0 NOT-RUNNING");
    ASSERT_EQ(sim("tick 2"), "ok");
    EXPECT_GT(percentage(await(init, [](const json::Object& a) { return percentage(a) > 0; })), 0);
    ASSERT_EQ(post(init, R"({"action": "STOP"})").status, 200);
    // The wait also prepares the erase: its descriptor is read next without waiting, and has to
    // show an idle drive already.
    EXPECT_EQ(allowed(awaitAllowed(init, "1,0,1,0,0 NOT-RUNNING")), "1,0,1,0,0 NOT-RUNNING");

    const std::string erase = op(4, "ERASE");
    const json::Object idle = get(erase);
    EXPECT_EQ(allowed(idle), "1,0 NOT-RUNNING");
    EXPECT_EQ(compact(at(idle, "value.parameters.eraseType")), R"(["SIMPLE","NORMAL","THOROUGH"])");
    ASSERT_EQ(post(erase, R"({"action": "START", "parameters": {"eraseType": "NORMAL"}})").status, 200);
    EXPECT_EQ(allowed(awaitAllowed(erase, "0,1 ONGOING")), "0,1 ONGOING");
    // An erase that runs holds the deletion back.
    EXPECT_EQ(allowed(get(op(4, "DELETE"))), "0 NONE");
    ASSERT_EQ(post(erase, R"({"action": "STOP"})").status, 200);
    EXPECT_EQ(allowed(awaitAllowed(erase, "1,0 NOT-RUNNING")), "1,0 NOT-RUNNING");
    // Asked to, the controller deletes the drive once it is erased.
    ASSERT_EQ(post(erase, R"({"action": "START", "parameters": {"eraseType": "THOROUGH", "deleteAfterErase": true}})")
                  .status,
              200);
    // Enough ticks to finish the erase. The result is read from the simulator, so no wait for the
    // service is needed.
    ASSERT_EQ(sim("tick 500"), "ok");
    EXPECT_EQ(simDrive(4).Size(), 0u);
}

TEST_F(VirtualDriveOperations, LocateHideUnmapAndTheSsdCacheChangeWhatTheNextReadShows)
{
    const json::Object locate = get(op(3, "LOCATE"));
    // Both flags stay 1 and the state stays NONE, so the descriptor does not tell whether the
    // drive is being located; only the simulator's flag shows it.
    EXPECT_EQ(allowed(locate), "1,1 NONE");
    EXPECT_EQ(num(locate, "value.parameters.maxLocateTimeInSec"), 300);
    // Exactly the offered maximum of 300 seconds is accepted; 301 is among the refused bodies
    // above.
    ASSERT_EQ(post(op(3, "LOCATE"), R"({"action": "START", "parameters": {"locateTimeInSec": 300}})").status, 200);
    EXPECT_TRUE(static_cast<const json::Boolean&>(at(simDrive(3), "locate")).Value());
    ASSERT_EQ(post(op(3, "LOCATE"), R"({"action": "STOP"})").status, 200);
    EXPECT_FALSE(static_cast<const json::Boolean&>(at(simDrive(3), "locate")).Value());

    // Drive 3 is alone in its group; drive 1 shares its group with drive 0.
    const std::string hide = op(3, "HIDE");
    EXPECT_EQ(allowed(get(hide)), "1,0 NONE");
    expectAnswer(post(hide, R"({"action": "ENABLE"})"), 200, 0);
    EXPECT_TRUE(static_cast<const json::Boolean&>(at(simDrive(3), "hidden")).Value());
    EXPECT_EQ(allowed(awaitAllowed(hide, "0,1 NONE")), "0,1 NONE");
    expectAnswer(post(hide, R"({"action": "DISABLE"})"), 200, 0);
    EXPECT_FALSE(static_cast<const json::Boolean&>(at(simDrive(3), "hidden")).Value());
    // Hiding drive 1 succeeds, but with code 120 instead of 0, because drive 0 shares its group.
    // Showing it again answers a plain 0.
    const e2e::Response partly = post(op(1, "HIDE"), R"({"action": "ENABLE"})");
    expectAnswer(partly, 200, 120);
    EXPECT_TRUE(static_cast<const json::Boolean&>(at(simDrive(1), "hidden")).Value());
    expectAnswer(post(op(1, "HIDE"), R"({"action": "DISABLE"})"), 200, 0);
    // The software RAID hides nothing.
    expectAnswer(call("GET", "/1.0/servers/0/controllers/gen7/1/virtualdrives/0/operations/HIDE"), 400, 5002);

    const std::string unmap = op(3, "UNMAP");
    const json::Object off = get(unmap);
    EXPECT_EQ(allowed(off), "1,0 NONE");
    // One entry for each action, in the order of isAllowed: ENABLE needs a reboot and DISABLE does
    // not.
    EXPECT_EQ(compact(at(off, "value.properties.isRebootRequired")), "[true,false]");
    // UNMAP is still off, so DISABLE is not on offer. This refusal is 400 with 69637, whereas a
    // repeated ASSIGN of the cache further down answers 500 with 69636.
    expectAnswer(post(unmap, R"({"action": "DISABLE"})"), 400, 69637);
    // The controller takes the change for the next reboot.
    expectAnswer(post(unmap, R"({"action": "ENABLE"})"), 200, 0);
    EXPECT_EQ(allowed(awaitAllowed(unmap, "0,1 NONE")), "0,1 NONE");
    expectAnswer(post(unmap, R"({"action": "DISABLE"})"), 200, 0);
    EXPECT_EQ(allowed(awaitAllowed(unmap, "1,0 NONE")), "1,0 NONE");

    // Drive 5 is cached already; the cache drive itself caches nothing.
    EXPECT_EQ(allowed(get(op(5, "TIDEWELL"))), "0,1 NONE");
    EXPECT_EQ(allowed(get(op(6, "TIDEWELL"))), "0,0 NONE");
    // The flags are ASSIGN and UNASSIGN: a cached drive shows 0,1, one that can be cached 1,0, and
    // the cache drive 0,0.
    EXPECT_EQ(allowed(get(op(3, "TIDEWELL"))), "1,0 NONE");
    expectAnswer(post(op(3, "TIDEWELL"), R"({"action": "ASSIGN"})"), 200, 0);
    EXPECT_TRUE(static_cast<const json::Boolean&>(at(simDrive(3), "ssdCached")).Value());
    // Drive 5 is checked after the assignment and again after the removal: changing drive 3's
    // membership must leave the other cached drive in place.
    EXPECT_TRUE(static_cast<const json::Boolean&>(at(simDrive(5), "ssdCached")).Value());
    EXPECT_EQ(allowed(awaitAllowed(op(3, "TIDEWELL"), "0,1 NONE")), "0,1 NONE");
    // Served already: a second assignment is not offered, and refused.
    expectAnswer(post(op(3, "TIDEWELL"), R"({"action": "ASSIGN"})"), 500, 69636);
    expectAnswer(post(op(3, "TIDEWELL"), R"({"action": "UNASSIGN"})"), 200, 0);
    EXPECT_FALSE(static_cast<const json::Boolean&>(at(simDrive(3), "ssdCached")).Value());
    EXPECT_TRUE(static_cast<const json::Boolean&>(at(simDrive(5), "ssdCached")).Value());
}

TEST_F(VirtualDriveOperations, AnExpansionGrowsTheDriveIntoItsGroupsFreeSpace)
{
    // Drive 8 shares its group with drive 4 and cannot grow.
    const json::Object shared = get(op(8, "EXPANSION"));
    EXPECT_EQ(allowed(shared), "0 NOT-RUNNING");
    // An expansion that is not allowed offers no size at all, so the parameters must be absent and
    // not merely zero.
    EXPECT_FALSE(object(shared, "value").Has("parameters"));
    expectAnswer(post(op(8, "EXPANSION"), R"({"action": "START", "parameters": {"newSize": {"storage": {"512blocks": 4096}}}})"),
                 400, 69637);
    const json::Object offered = get(op(3, "EXPANSION"));
    ASSERT_EQ(allowed(offered), "1 NOT-RUNNING") << compact(offered);
    const double free = num(offered, "value.parameters.newSize.storage.512blocks");
    // More than 2047 blocks of 512 bytes is at least 1 MiB. Fatal, because the sizes requested
    // below are worked out from this number.
    ASSERT_GT(free, 2047);
    EXPECT_EQ(allowed(get(op(3, "EXPANSION"), viewer)), "0 NOT-RUNNING");
    // More than there is room for is refused.
    const std::string tooMuch = R"({"action": "START", "parameters": {"newSize": {"storage": {"512blocks": )" +
                                std::to_string(static_cast<unsigned long long>(free) + 1) + "}}}}";
    expectAnswer(post(op(3, "EXPANSION"), tooMuch), 400, 69637);
    const double before = num(simDrive(3), "blocksPerDrive");
    // The cast makes a whole number of the double: 4097 / 2 = 2048.5 is sent as 2048, where
    // std::to_string of a double would add decimals. Taking only half leaves room, so that the
    // expansion is offered again at the end.
    const std::string half = R"({"action": "START", "parameters": {"newSize": {"storage": {"512blocks": )" +
                             std::to_string(static_cast<unsigned long long>(free / 2)) + "}}}}";
    expectAnswer(post(op(3, "EXPANSION"), half), 200, 0);
    // The descriptor has a single flag, so a running expansion offers nothing, not even a stop.
    // Seeing ONGOING before the ticks proves that it started.
    EXPECT_EQ(allowed(awaitAllowed(op(3, "EXPANSION"), "0 ONGOING")), "0 ONGOING");
    // A reconstruction holds the drive's settings back.
    EXPECT_EQ(allowed(get(op(3, "MODIFY"))), "0,1 NONE");
    ASSERT_EQ(sim("tick 500"), "ok");
    EXPECT_EQ(allowed(awaitAllowed(op(3, "EXPANSION"), "1 NOT-RUNNING")), "1 NOT-RUNNING");
    // Read from the simulator and compared only as larger than before, so the test does not depend
    // on how the requested size is rounded or spread over the drives.
    EXPECT_GT(num(simDrive(3), "blocksPerDrive"), before);
}

TEST_F(VirtualDriveOperations, TheReportIsTheDrivesAnswerWrittenForAnySession)
{
    EXPECT_EQ(allowed(get(op(3, "REPORT"))), "1 NONE");
    const e2e::Response r = post(op(3, "REPORT") + "?format=txt", e2e::REPORT_BODY, viewer);
    ASSERT_EQ(r.status, 200) << r.body;
    const json::Object body = e2e::bodyOf(r);
    EXPECT_EQ(num(body, "status.0.code"), 0);
    const std::string location = str(body, "value.properties.location");
    EXPECT_NE(location.find("/1.0/servers/0/download/json_"), std::string::npos) << location;
    // Compares the last nine characters, the length of "_vd_3.txt": the name ends in the target id
    // and the format asked for in the query.
    EXPECT_EQ(e2e::withoutRun(location).substr(e2e::withoutRun(location).size() - 9), "_vd_3.txt");
    EXPECT_EQ(str(body, "controller.uris.controllers"), rig->uriPrefix() + CONTROLLER);
    // The location already carries the URI prefix, so it goes straight to the rig; call() would
    // add the prefix a second time.
    const e2e::Response file = rig->request("GET", location, "", {*viewer});
    ASSERT_EQ(file.status, 200) << file.body;
    // The file was written for the read-only session and is compared with the administrator's GET,
    // so both sessions must see the same drive. compact() leaves differences of layout out of the
    // comparison.
    EXPECT_EQ(compact(e2e::bodyOf(file)), compact(get(CONTROLLER + "/virtualdrives/3")));
    expectAnswer(call("POST", op(42, "REPORT"), e2e::REPORT_BODY), 404, 69634);
}

// Last: it deletes the system drive.
TEST_F(VirtualDriveOperations, TheSystemDriveIsInitialisedErasedOrDeletedOnlyWhenConfirmed)
{
    // Drive 0 carries a boot record.
    const json::Object described = get(op(0, "DELETE"));
    EXPECT_EQ(allowed(described), "1 NONE");
    EXPECT_TRUE(static_cast<const json::Boolean&>(at(described, "value.parameters.isDestructive")).Value());
    // It lists what its POST needs on a QX controller.
    EXPECT_FALSE(static_cast<const json::Boolean&>(at(described, "value.parameters.purgeCache")).Value());
    EXPECT_TRUE(static_cast<const json::Boolean&>(at(get(op(0, "ERASE")), "value.parameters.isDestructive")).Value());
    // This snapshot is used for both comparisons below: after the four unconfirmed requests and
    // after the confirmed one that lacks purgeCache.
    const nlohmann::json before = model();
    expectAnswer(post(op(0, "DELETE"), R"({"action": "START"})"), 400, 5051);
    expectAnswer(post(op(0, "INITIALIZATION"), R"({"action": "FAST"})"), 400, 5051);
    expectAnswer(post(op(0, "ERASE"), R"({"action": "START", "parameters": {"eraseType": "SIMPLE"}})"), 400, 5051);
    // The confirmation has to be the JSON boolean true; the text "true" counts as none.
    expectAnswer(post(op(0, "DELETE"), R"({"action": "START", "parameters": {"isDestructive": "true"}})"), 400, 5051);
    EXPECT_EQ(changedSince(before), std::vector<std::string>{});
    // A QX controller needs to be told whether the cache goes too.
    EXPECT_EQ(post(op(0, "DELETE"), R"({"action": "START", "parameters": {"isDestructive": true}})").status, 400);
    EXPECT_EQ(changedSince(before), std::vector<std::string>{});
    const e2e::Response deleted =
        post(op(0, "DELETE"), R"({"action": "START", "parameters": {"isDestructive": true, "purgeCache": false}})");
    // It is the presence of purgeCache that counts: false is accepted, while leaving it out was
    // refused above.
    expectAnswer(deleted, 200, 0);
    EXPECT_EQ(simDrive(0).Size(), 0u);
    // With the drive gone, its descriptors are answered as not found, as for a target id the
    // controller never listed.
    EXPECT_EQ(call("GET", op(0, "DELETE")).status, 404);
}

}  // namespace
