// A Gen8 controller's diagnostic and background-task operations through
// lighttpd, on the default simulated topology (Gen8 controllers 0 and 1
// are the model's controllers 5 and 6): the cache refresh and the
// one-action descriptors, the configuration clear through the
// configuration route, the patrol read and the consistency-check
// schedule as the model holds them.

#include "Accounts.h"
#include "Answers.h"
#include "ReportFolder.h"
#include "Rig.h"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../common/JsonPath.h"
#include "libsysbase/Json.h"

using namespace jsonpath;

namespace {

using e2e::firstCode;
using e2e::flags;
using e2e::names;
using e2e::texts;

// The slash at the end lets a test append a controller number or a malformed one, such as "abc" or
// "7a", and build the rest of the route after it. BASE is the same address with the first
// controller already chosen.
const std::string P = "/1.0/servers/0/controllers/gen8/";
const std::string BASE = P + "0";
// These are the model's own numbers, used in sim commands and in paths into the dump, while the
// routes take 0 and 1. Mixing the two would touch or inspect another controller than the one the
// request went to. They are strings because they are spliced into such paths, as in
// "controllers.5".
const char* const FIRST = "5";
const char* const SECOND = "6";

// The tests send requests with call() and then look behind the answer in two ways: traced() counts
// commands in the simulator's trace, and configuration() or a dump shows the model's state. The
// helpers are static and use the rig, sessions and folder directly, so these belong to the class
// and not to one test. What one test changes in the simulator can therefore reach the next, which
// is why tests that patch or clear a controller put it back.
class Gen8Operations : public e2e::LoggedInTest<Gen8Operations> {
public:
    static constexpr const char* NAME = "gen8operations";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        // The path must stay the same as the one traced() opens, or every count would be 0 and the
        // checks that a refused request sends no command would pass without proving anything.
        options.env["ZALTRA_SIM_TRACE"] = folder + "/trace.txt";
    }

protected:
    // GoogleTest runs this after a test body even when an ASSERT has cut it short, so the sim
    // command goes out whichever way the test ended. Without a rig there is nothing to send it to.
    void TearDown() override
    {
        if (rig == nullptr) return;
        sim("clear");
    }

    // The session is a pointer so that a table row can hold viewer or admin directly; null stands
    // for the admin. The path is given without the URI prefix, which is added here, so an address
    // taken from an answer must lose its prefix before it is passed in.
    static e2e::Response call(const std::string& method, const std::string& path, const std::string& body = "",
                              const std::string* session = nullptr)
    {
        // The condition groups as (GET or a non-empty body) ? body : "{}". A GET keeps its body as
        // given, normally empty, while a POST or DELETE without one sends an empty JSON object.
        const std::string sent = method == "GET" || !body.empty() ? body : "{}";
        return rig->request(method, rig->uriPrefix() + path, sent,
                            {session ? *session : *admin, "Content-Type: application/json"});
    }
    // Counts the lines that contain the text, not the occurrences, and reads the trace from its
    // start each time. A single count therefore includes the commands of earlier tests, and
    // callers compare a count from before a request with one from after it. A trace that cannot be
    // opened counts as 0.
    static std::size_t traced(const std::string& what)
    {
        std::ifstream in(*folder + "/trace.txt");
        std::size_t n = 0;
        for (std::string line; std::getline(in, line);) n += line.find(what) != std::string::npos;
        return n;
    }
    // The simulated controller's configuration, as the dump shows it.
    static std::string configuration(const char* index)
    {
        // Asks the simulator itself rather than a route, so neither the command layer's cache nor
        // the server's answer can hide what happened to the model. The wording is fixed, so a
        // single array reads "1 arrays", and the expected strings have to follow that.
        json::Object dump;
        json::Reader::Read(dump, sim("dump"));
        const json::Object& controller = at(dump, std::string("controllers.") + index);
        return std::to_string(size(controller, "arrays")) + " arrays, " +
               std::to_string(size(controller, "virtualDrives")) + " virtual drives";
    }
};

TEST_F(Gen8Operations, TheRefreshMakesTheNextReadGoToTheController)
{
    // A controller the server does not have has no refresh to describe.
    e2e::Response r = call("GET", P + "999/operations/refresh");
    EXPECT_EQ(r.status, 404) << r.body;
    EXPECT_EQ(firstCode(e2e::bodyOf(r)), 69634);
    r = call("GET", BASE + "/operations/refresh");
    ASSERT_EQ(r.status, 200) << r.body;
    json::Object body = e2e::bodyOf(r);
    EXPECT_EQ(str(body, "value.self.uri"), rig->uriPrefix() + BASE + "/operations/refresh");
    EXPECT_EQ(str(body, "value.self.type"), "OPERATION");
    EXPECT_EQ(str(body, "value.upon.uri"), rig->uriPrefix() + BASE);
    EXPECT_EQ(str(body, "value.upon.type"), "CONTROLLER");
    // The comparison is on whole vectors, so an added, a missing or a reordered member fails it,
    // not just a wrong name.
    EXPECT_EQ(names(body, "value.properties"), (std::vector<std::string>{"type", "subType", "action", "isAllowed",
                                                                          "isRebootRequired", "isProgressAvailable",
                                                                          "state"}));
    EXPECT_EQ(str(body, "value.properties.type"), "REFRESH");
    EXPECT_EQ(texts(body, "value.properties.action"), (std::vector<std::string>{"REFRESH"}));
    EXPECT_EQ(flags(body, "value.properties.isAllowed"), (std::vector<bool>{true}));
    EXPECT_EQ(flags(body, "value.properties.isRebootRequired"), (std::vector<bool>{false}));
    EXPECT_EQ(str(body, "value.properties.state"), "NONE");

    // Two codes are told apart here: 69633 for a number that cannot be read as a controller id,
    // 69634 for a well-formed one that no controller has. 4294967296 is 2 to the power of 32, one
    // more than 32 bits can hold, and is refused like "abc" instead of wrapping round to
    // controller 0.
    const struct {
        const std::string* session;
        std::string path;
        int status, code;
    } refused[] = {
        {viewer, BASE + "/operations/refresh", 403, 5059},
        {admin, P + "abc/operations/refresh", 400, 69633},
        {admin, P + "4294967296/operations/refresh", 400, 69633},
        {admin, P + "999/operations/refresh", 404, 69634},
    };
    for (const auto& c : refused) {
        r = call("POST", c.path, "", c.session);
        EXPECT_EQ(r.status, c.status) << c.path << " " << r.body;
        EXPECT_EQ(firstCode(e2e::bodyOf(r)), c.code) << c.path;
    }

    // A read the cache answers, until it does; then the refresh sends the
    // next one to the controller.
    const std::string read = BASE + "/operations/FACTORY-REPURPOSE";
    // The space at the end closes the opcode, so a longer number that merely begins with the same
    // digits is not counted. The ctrl=0 part keeps commands to the other controller out.
    const std::string sent = "ctrl=0 opcode=0x1010000 ";
    // Each round reads once and counts again until a read adds no command. If the count were 3 at
    // first and the first read made it 4, that round would store 4, and a second read that leaves
    // it at 4 would end the loop. What matters afterwards is that before holds the latest count,
    // so that a later rise can be put down to the refresh.
    std::size_t before = traced(sent);
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(call("GET", read).status, 200);
        const std::size_t now = traced(sent);
        if (now == before) break;
        before = now;
    }
    r = call("POST", BASE + "/operations/refresh");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(firstCode(e2e::bodyOf(r)), 0);
    EXPECT_FALSE(e2e::bodyOf(r).Has("value"));
    ASSERT_EQ(call("GET", read).status, 200);
    // Only a rise is required, not exactly one more command, so the check does not depend on how
    // many times the descriptor asks the controller.
    EXPECT_GT(traced(sent), before);
}

TEST_F(Gen8Operations, TheOneActionDescriptorsNameTheirElement)
{
    // The member upon is what the expected address has after the controller's own. It is empty for
    // the TTY log too: that descriptor points at the controller's address and differs only in its
    // type. In the lower-case row the tail is not cut, so the whole request path comes back as the
    // address.
    const struct {
        std::string tail;
        const char* upon;
        const char* uponType;
    } cases[] = {
        {"/operations/REPORT", "", "CONTROLLER"},
        {"/ttylog/operations/REPORT", "", "TTYLOG"},
        // The route is found in any case, the tail is cut only as written.
        {"/operations/report", "/operations/report", "CONTROLLER"},
    };
    for (const auto& c : cases) {
        const e2e::Response r = call("GET", BASE + c.tail);
        ASSERT_EQ(r.status, 200) << c.tail << " " << r.body;
        const json::Object body = e2e::bodyOf(r);
        EXPECT_EQ(str(body, "value.upon.uri"), rig->uriPrefix() + BASE + c.upon) << c.tail;
        EXPECT_EQ(str(body, "value.upon.type"), c.uponType) << c.tail;
        EXPECT_EQ(str(body, "value.properties.type"), "REPORT") << c.tail;
        EXPECT_EQ(texts(body, "value.properties.action"), (std::vector<std::string>{"DOWNLOAD"})) << c.tail;
        EXPECT_EQ(flags(body, "value.properties.isAllowed"), (std::vector<bool>{true})) << c.tail;
    }
    // Here a malformed controller id gives 404 with 69633, while the refresh route gives 400 with
    // the same code. The status belongs to the route, so the two expectations cannot be merged.
    // "7a" begins with a digit, which shows that a valid start is not enough.
    for (const std::string& bad : {P + "7a/operations/REPORT", P + "x/ttylog/operations/REPORT"}) {
        const e2e::Response r = call("GET", bad);
        EXPECT_EQ(r.status, 404) << bad;
        EXPECT_EQ(firstCode(e2e::bodyOf(r)), 69633) << bad;
    }
    // A verb the table does not list for a path.
    EXPECT_EQ(call("DELETE", BASE + "/operations/refresh").status, 405);
}

TEST_F(Gen8Operations, ClearGoesThroughTheConfigurationRouteAndItsRefusals)
{
    const std::string clear = R"({"action": "CLEAR"})";
    // The counts are a precondition for what follows: an unchanged configuration after a refusal
    // proves something only if there was something to clear.
    ASSERT_EQ(configuration(SECOND), "4 arrays, 5 virtual drives");
    // The second controller's operating-system drive holds the clear.
    e2e::Response r = call("POST", P + "1/operations/CONFIGURATION", clear);
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(firstCode(e2e::bodyOf(r)), 69637);
    EXPECT_EQ(configuration(SECOND), "4 arrays, 5 virtual drives");

    // The codes separate an action that is not recognised from one that is known but not
    // available: lower-case "clear" gives 69633 and "PURGE" gives 69637. The first row has a valid
    // body, so the viewer's session alone decides it.
    const struct {
        const std::string* session;
        std::string path, body;
        int status, code;
    } refused[] = {
        {viewer, BASE + "/operations/CONFIGURATION", clear, 403, 5059},
        {admin, P + "0x/operations/CONFIGURATION", clear, 404, 69633},
        {admin, BASE + "/operations/CONFIGURATION", R"({"action": "clear"})", 400, 69633},
        // The descriptor never offers a purge, and no command purges.
        {admin, BASE + "/operations/CONFIGURATION", R"({"action": "PURGE"})", 400, 69637},
    };
    for (const auto& c : refused) {
        r = call("POST", c.path, c.body, c.session);
        EXPECT_EQ(r.status, c.status) << c.body << " " << r.body;
        EXPECT_EQ(firstCode(e2e::bodyOf(r)), c.code) << c.body;
        // Checked after every row, not once at the end, so that a refusal that still cleared the
        // controller is reported with the body that caused it.
        EXPECT_EQ(configuration(FIRST), "1 arrays, 2 virtual drives") << c.body;
    }

    r = call("POST", BASE + "/operations/CONFIGURATION", clear);
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(firstCode(e2e::bodyOf(r)), 0);
    EXPECT_EQ(configuration(FIRST), "0 arrays, 0 virtual drives");
    // The clear has emptied the first controller, and later tests expect virtual drives 0 and 1 on
    // it. The checks between the clear and this line are EXPECTs, which do not leave the test, so
    // the reset runs even when one of them fails.
    ASSERT_EQ(sim("reset"), "ok");
}

// The patrol read's descriptor after the controller's records changed:
// the command layer's cache follows once the refresh went through.
TEST_F(Gen8Operations, PatrolReadDescribesTheModelAndItsActionsMoveIt)
{
    const std::string PR = BASE + "/operations/PATROL-READ";
    // The status is checked with EXPECT because a fatal ASSERT returns without a value and does
    // not compile in a lambda that returns one.
    auto descriptor = [&](const std::string* session = nullptr) {
        const e2e::Response r = call("GET", PR, "", session);
        EXPECT_EQ(r.status, 200) << r.body;
        return e2e::bodyOf(r);
    };
    // This lambda returns nothing, so ASSERT is allowed, but a failure leaves only the lambda and
    // the test body goes on.
    auto refresh = [&] { ASSERT_EQ(call("POST", BASE + "/operations/refresh").status, 200); };
    // Each round refreshes first, since a cached descriptor would keep showing the old state. With
    // 300 rounds and 100 milliseconds between them it waits at least 30 seconds before giving up.
    // It does not fail by itself then but returns the last descriptor, so callers that need the
    // state have to check what they get back.
    auto until = [&](const std::string& state) {
        json::Object body;
        for (int i = 0; i < 300; ++i) {
            refresh();
            body = descriptor();
            if (str(body, "value.properties.state") == state) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return body;
    };

    json::Object body = descriptor();
    EXPECT_EQ(names(body, "value"), (std::vector<std::string>{"self", "upon", "properties", "parameters"}));
    EXPECT_EQ(names(body, "value.properties"),
              (std::vector<std::string>{"type", "subType", "action", "state", "isProgressAvailable", "isAllowed",
                                        "isRebootRequired"}));
    EXPECT_EQ(str(body, "value.upon.uri"), rig->uriPrefix() + BASE);
    EXPECT_EQ(texts(body, "value.properties.action"),
              (std::vector<std::string>{"START", "STOP", "PAUSE", "RESUME", "SCHEDULE"}));
    EXPECT_EQ(str(body, "value.properties.state"), "NOT-RUNNING");
    // The flags run parallel to the actions above: at rest START and SCHEDULE are allowed, while
    // STOP, PAUSE and RESUME have nothing to act on.
    EXPECT_EQ(flags(body, "value.properties.isAllowed"), (std::vector<bool>{true, false, false, false, true}));
    EXPECT_EQ(names(body, "value.parameters"),
              (std::vector<std::string>{"maxConcurrency", "allowedMode", "allowedInterval", "intervalFrequency",
                                        "virtualDrives", "supportSSDPatrolRead"}))
        << json::Writer::ToString(body);
    EXPECT_EQ(texts(body, "value.parameters.allowedInterval"), (std::vector<std::string>{"WEEKLY"}));
    EXPECT_EQ(num(body, "value.parameters.intervalFrequency"), 1);
    EXPECT_EQ(texts(body, "value.parameters.virtualDrives"),
              (std::vector<std::string>{rig->uriPrefix() + BASE + "/virtualDrives/0",
                                        rig->uriPrefix() + BASE + "/virtualDrives/1"}));

    // Read-only: nothing offered, nothing of the schedule.
    const json::Object seen = descriptor(viewer);
    EXPECT_EQ(str(seen, "value.properties.state"), "NONE");
    // The parentheses matter: vector<bool>(5, false) is five false flags, one for each action,
    // whereas braces would build a list of the two values.
    EXPECT_EQ(flags(seen, "value.properties.isAllowed"), (std::vector<bool>(5, false)));
    EXPECT_EQ(flags(seen, "value.properties.isRebootRequired"), (std::vector<bool>(5, false)));
    EXPECT_FALSE(static_cast<const json::Object&>(at(seen, "value")).Has("parameters"));

    // The schedule in detail, where the controller keeps one.
    ASSERT_EQ(sim("patch 5 ctrl QX8_CTRL_STATIC_INFO supportEnhancedScheduling=1 supportSuspendResumeBGops=1"), "ok");
    refresh();
    body = descriptor();
    EXPECT_EQ(num(body, "value.parameters.current.execFrequency.value"), 1);
    EXPECT_EQ(str(body, "value.parameters.current.execFrequency.unit"), "WEEK");
    EXPECT_FALSE(str(body, "value.parameters.current.startTime").empty());
    EXPECT_EQ(num(body, "value.parameters.factoryDefaults.maxConcurrency"), 4);
    EXPECT_EQ(str(body, "value.parameters.factoryDefaults.maxFrequency.unit"), "WEEK");
    EXPECT_EQ(num(body, "value.parameters.factoryDefaults.maxFrequency.value"), 2);

    // Refused actions send nothing and answer so.
    const std::string writes = "opcode=0x1040";
    const std::size_t before = traced(writes + "300 ") + traced(writes + "400 ") + traced(writes + "500 ");
    // A missing or wrongly spelled action, or a schedule without its parameters or mode, gives
    // 69633. An action the present state does not allow and a parameter with an unacceptable value
    // give 5002. For maxConcurrency the rows hold 0, 241 and 65536, the last being one more than
    // 16 bits can hold. The excluded drives are one of another controller and number 64 of this
    // one.
    const struct {
        const char* body;
        int status, code;
    } refused[] = {
        {R"({"action": "STOP"})", 400, 5002},
        {R"({"action": "PAUSE"})", 400, 5002},
        {R"({"action": "RESUME"})", 400, 5002},
        {R"({"action": "start"})", 400, 69633},
        {R"({})", 400, 69633},
        // A schedule without its parameters or its mode names the member.
        {R"({"action": "SCHEDULE"})", 400, 69633},
        {R"({"action": "SCHEDULE", "parameters": {}})", 400, 69633},
        {R"({"action": "SCHEDULE", "parameters": {"mode": "ON"}})", 400, 5002},
        {R"({"action": "SCHEDULE", "parameters": {"mode": "ENABLED", "interval": "daily"}})", 400, 5002},
        {R"({"action": "SCHEDULE", "parameters": {"mode": "ENABLED", "interval": "CONTINUOUSLY"}})", 400, 5002},
        {R"({"action": "SCHEDULE", "parameters": {"mode": "ENABLED", "maxConcurrency": 0}})", 400, 5002},
        {R"({"action": "SCHEDULE", "parameters": {"mode": "ENABLED", "maxConcurrency": 65536}})", 400, 5002},
        {R"({"action": "SCHEDULE", "parameters": {"mode": "ENABLED", "maxConcurrency": 241}})", 400, 5002},
        {R"({"action": "SCHEDULE", "parameters": {"mode": "ENABLED", "startTime": "soon"}})", 400, 5002},
        {R"({"action": "SCHEDULE", "parameters": {"mode": "ENABLED", "excludeVirtualDrives":
            ["/orvane/storage/qx/api/1.0/servers/0/controllers/gen8/1/virtualDrives/0"]}})", 400, 5002},
        {R"({"action": "SCHEDULE", "parameters": {"mode": "ENABLED", "excludeVirtualDrives":
            ["/orvane/storage/qx/api/1.0/servers/0/controllers/gen8/0/virtualDrives/64"]}})", 400, 5002},
    };
    for (const auto& c : refused) {
        const e2e::Response r = call("POST", PR, c.body);
        EXPECT_EQ(r.status, c.status) << c.body << " " << r.body;
        EXPECT_EQ(firstCode(e2e::bodyOf(r)), c.code) << c.body;
    }
    EXPECT_EQ(call("POST", PR, R"({"action": "START"})", viewer).status, 403);
    // Taken after the viewer's START as well, so the count also proves that a request refused for
    // its session sent none of these commands.
    EXPECT_EQ(traced(writes + "300 ") + traced(writes + "400 ") + traced(writes + "500 "), before);

    // A schedule write shows in the next read.
    e2e::Response r = call("POST", PR, R"({"action": "SCHEDULE", "parameters": {"mode": "enabled",
        "intervalFrequency": 3, "maxConcurrency": 2, "startTime": "2030-01-02T03:04:05Z",
        "excludeVirtualDrives": ["/orvane/storage/qx/api/1.0/servers/0/controllers/gen8/0/virtualDrives/1"]}})");
    ASSERT_EQ(r.status, 200) << r.body;
    // There is no refresh before this read on purpose: the write itself has to make the next
    // descriptor current.
    body = descriptor();
    EXPECT_EQ(num(body, "value.parameters.intervalFrequency"), 3) << json::Writer::ToString(body);
    // The time comes back without leading zeros and without the Z, so 2030-01-02T03:04:05Z reads
    // 2030-1-2T3:4:5. A comparison with the text that was sent would fail.
    EXPECT_EQ(str(body, "value.parameters.current.startTime"), "2030-1-2T3:4:5");

    // START, PAUSE, RESUME and STOP move the simulated patrol read.
    r = call("POST", PR, R"({"action": "START"})");
    ASSERT_EQ(r.status, 200) << r.body;
    body = until("ONGOING");
    // While it runs, STOP, PAUSE and SCHEDULE are allowed. Once it is paused, RESUME takes the
    // place of PAUSE and the other flags stay as they are.
    EXPECT_EQ(flags(body, "value.properties.isAllowed"), (std::vector<bool>{false, true, true, false, true}));
    EXPECT_EQ(call("POST", PR, R"({"action": "START"})").status, 400);
    ASSERT_EQ(call("POST", PR, R"({"action": "PAUSE"})").status, 200);
    body = until("PAUSED");
    EXPECT_EQ(flags(body, "value.properties.isAllowed"), (std::vector<bool>{false, true, false, true, true}));
    ASSERT_EQ(call("POST", PR, R"({"action": "RESUME"})").status, 200);
    // Waits for the resumed state to show before STOP is sent, so that the stop meets a running
    // patrol read and not one still reported as paused.
    until("ONGOING");
    ASSERT_EQ(call("POST", PR, R"({"action": "STOP"})").status, 200);
    body = until("NOT-RUNNING");
    EXPECT_EQ(str(body, "value.properties.state"), "NOT-RUNNING");
    json::Object dump;
    json::Reader::Read(dump, sim("dump"));
    // Pausing and resuming do not count as new cycles: the whole run from START to STOP is one.
    // The dump uses the model's number, 5, for the controller the routes call 0.
    EXPECT_EQ(num(dump, "controllers.5.gen8.patrolRead.cycles"), 1);
    // Takes the patched capabilities back, and the refresh after it keeps the next test from
    // reading a descriptor built on the patched record.
    sim("patch 5 ctrl clear");
    refresh();
}

// A drive's patrol-read descriptor follows the controller's patrol read
// while the drive takes part in it; the drive offers none of its actions,
// which run at the controller's address alone.
TEST_F(Gen8Operations, ADrivesPatrolReadFollowsTheControllersWhileTheDriveIsScanned)
{
    // Actions are posted to PR, the controller's address, and their effect is read at MEMBER, the
    // drive's. Keeping the two apart is the point of the test.
    const std::string PR = BASE + "/operations/PATROL-READ";
    const std::string MEMBER = BASE + "/physicalDevices/0/operations/PATROL-READ";
    auto read = [&](const std::string& path) {
        const e2e::Response r = call("GET", path);
        EXPECT_EQ(r.status, 200) << path << " " << r.body;
        return e2e::bodyOf(r);
    };
    // Polls the drive's descriptor, with a refresh in each round so that the cache cannot hold the
    // old state. When the state does not come it returns the last descriptor, and the state check
    // after each call reports that.
    auto until = [&](const std::string& state) {
        json::Object body;
        for (int i = 0; i < 300; ++i) {
            EXPECT_EQ(call("POST", BASE + "/operations/refresh").status, 200);
            body = read(MEMBER);
            if (str(body, "value.properties.state") == state) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return body;
    };

    json::Object body = read(MEMBER);
    EXPECT_EQ(names(body, "value"), (std::vector<std::string>{"self", "upon", "properties"}));
    EXPECT_EQ(names(body, "value.properties"),
              (std::vector<std::string>{"type", "subType", "action", "state", "isProgressAvailable", "isAllowed",
                                        "isRebootRequired", "isSuspended"}));
    EXPECT_EQ(str(body, "value.properties.state"), "NOT-RUNNING");
    // SCHEDULE is absent, unlike in the controller's list, so the flag vectors here have four
    // entries and not five.
    EXPECT_EQ(texts(body, "value.properties.action"), (std::vector<std::string>{"START", "STOP", "PAUSE", "RESUME"}));
    EXPECT_EQ(flags(body, "value.properties.isAllowed"), (std::vector<bool>{false, false, false, false}));
    EXPECT_EQ(flags(body, "value.properties.isRebootRequired"), (std::vector<bool>{false, false, false, false}));

    ASSERT_EQ(call("POST", PR, R"({"action": "START"})").status, 200);
    body = until("ONGOING");
    {
        // Adds the whole descriptor to the message of a check that fails inside these braces, and
        // is dropped when the block ends.
        SCOPED_TRACE(json::Writer::ToString(body));
        EXPECT_EQ(str(body, "value.properties.state"), "ONGOING");
        // The controller's own descriptor stops and pauses it: no route at
        // the drive's address does, so the drive offers nothing.
        EXPECT_EQ(flags(body, "value.properties.isAllowed"), std::vector<bool>(4, false));
        EXPECT_EQ(call("POST", MEMBER, R"({"action": "PAUSE"})").status, 405);
        EXPECT_TRUE(flags(body, "value.properties.isRebootRequired") == std::vector<bool>(4, false));
        const json::UnknownElement& available = at(body, "value.properties.isProgressAvailable");
        // Has to be fatal and come before the cast below: static_cast does not check the type, and
        // reading another JSON type as a Boolean would be undefined behaviour.
        ASSERT_EQ(available.type(), json::Type::Boolean);
        // Ties the two members together without fixing either one: progress is present exactly
        // when isProgressAvailable is true. The test thus does not depend on whether this drive
        // has progress to report at the moment of the read.
        EXPECT_EQ(object(body, "value.properties").Has("progress"),
                  static_cast<const json::Boolean&>(available).Value());
    }

    ASSERT_EQ(call("POST", PR, R"({"action": "PAUSE"})").status, 200);
    body = until("PAUSED");
    EXPECT_EQ(str(body, "value.properties.state"), "PAUSED");
    EXPECT_EQ(flags(body, "value.properties.isAllowed"), std::vector<bool>(4, false));

    ASSERT_EQ(call("POST", PR, R"({"action": "STOP"})").status, 200);
    body = until("NOT-RUNNING");
    EXPECT_EQ(str(body, "value.properties.state"), "NOT-RUNNING");
    EXPECT_FALSE(object(body, "value.properties").Has("progress"));

    // The drive's path is checked before any command; a failed status read
    // is the controller's failure.
    EXPECT_EQ(call("GET", BASE + "/physicalDevices/x/operations/PATROL-READ").status, 404);
    // Makes one command fail in the model, which goes by number 5 here. The refresh after it is
    // needed so that the descriptor asks the controller again and meets the failure instead of
    // being answered from the cache.
    ASSERT_EQ(sim(std::string("fail vorlex8 ") + FIRST + " 0x01040100 status=12"), "ok");
    ASSERT_EQ(call("POST", BASE + "/operations/refresh").status, 200);
    const e2e::Response failed = call("GET", MEMBER);
    EXPECT_EQ(failed.status, 500) << failed.body;
}

TEST_F(Gen8Operations, TheConsistencyCheckScheduleIsShownAndWrittenAsTheNextReadShowsIt)
{
    const std::string CC = BASE + "/operations/CONSISTENCY-CHECK";
    auto descriptor = [&](const std::string* session = nullptr) {
        const e2e::Response r = call("GET", CC, "", session);
        EXPECT_EQ(r.status, 200) << r.body;
        return e2e::bodyOf(r);
    };
    json::Object body = descriptor();
    EXPECT_EQ(names(body, "value.properties"),
              (std::vector<std::string>{"type", "subType", "action", "state", "isProgressAvailable", "isAllowed",
                                        "isRebootRequired"}));
    EXPECT_EQ(str(body, "value.properties.type"), "CONSISTENCY-CHECK");
    EXPECT_EQ(str(body, "value.properties.state"), "NOT-RUNNING");
    EXPECT_EQ(flags(body, "value.properties.isAllowed"), (std::vector<bool>{true}));
    EXPECT_EQ(names(body, "value.parameters"),
              (std::vector<std::string>{"allowedMode", "maxConcurrency", "allowedInterval", "virtualDrives"}))
        << json::Writer::ToString(body);
    // The offered maximum and the refusals belong together: 16 is shown here, and 17 is turned
    // down below as the first value beyond it.
    EXPECT_EQ(num(body, "value.parameters.maxConcurrency"), 16);
    EXPECT_EQ(texts(body, "value.parameters.allowedInterval"), (std::vector<std::string>{"DAILY"}));
    const json::Object seen = descriptor(viewer);
    EXPECT_EQ(str(seen, "value.properties.state"), "NONE");
    EXPECT_EQ(flags(seen, "value.properties.isAllowed"), (std::vector<bool>{false}));
    EXPECT_FALSE(static_cast<const json::Object&>(at(seen, "value")).Has("parameters"));

    const std::string write = "ctrl=0 opcode=0x1080300 ";
    const std::size_t before = traced(write);
    // As with the patrol read, 69633 stands for a missing or misspelled action or a missing mode,
    // and 5002 for a value that is not acceptable. The concurrency rows cover 256, one more than a
    // byte can hold, 17, just over the offered maximum, and a fraction. The last row names a drive
    // without the full address that the accepted write uses.
    const struct {
        const char* body;
        int status, code;
    } refused[] = {
        {R"({"action": "schedule", "parameters": {"mode": "ENABLED"}})", 400, 69633},
        {R"({"parameters": {"mode": "ENABLED"}})", 400, 69633},
        {R"({"action": "SCHEDULE", "parameters": {"interval": "DAILY"}})", 400, 69633},
        {R"({"action": "SCHEDULE", "parameters": {"mode": "ENABLED", "interval": "daily"}})", 400, 5002},
        {R"({"action": "SCHEDULE", "parameters": {"mode": "ENABLED", "maxConcurrency": 256}})", 400, 5002},
        {R"({"action": "SCHEDULE", "parameters": {"mode": "ENABLED", "maxConcurrency": 17}})", 400, 5002},
        {R"({"action": "SCHEDULE", "parameters": {"mode": "ENABLED", "maxConcurrency": 1.5}})", 400, 5002},
        {R"({"action": "SCHEDULE", "parameters": {"mode": "ENABLED", "startTime": "2030-13-45T99:00:00"}})", 400,
         5002},
        {R"({"action": "SCHEDULE", "parameters": {"mode": "ENABLED", "excludeVirtualDrives": ["virtualDrives/1"]}})",
         400, 5002},
    };
    for (const auto& c : refused) {
        const e2e::Response r = call("POST", CC, c.body);
        EXPECT_EQ(r.status, c.status) << c.body << " " << r.body;
        EXPECT_EQ(firstCode(e2e::bodyOf(r)), c.code) << c.body;
    }
    EXPECT_EQ(call("POST", CC, R"({"action": "SCHEDULE", "parameters": {"mode": "ENABLED"}})", viewer).status, 403);
    EXPECT_EQ(traced(write), before);

    // ENABLED without a concurrency enables; the exclusion is this
    // controller's drive 1.
    const std::string drive1 = rig->uriPrefix() + BASE + "/virtualDrives/1";
    // The JSON is joined from two raw strings around drive1, and the quotation marks about the
    // address are inside the raw strings. The address takes its prefix from the rig, in the form
    // the descriptors use.
    e2e::Response r = call("POST", CC, R"({"action": "SCHEDULE", "parameters": {"mode": "ENABLED",
        "intervalFrequency": 6, "interval": "DAILY", "excludeVirtualDrives": [")" + drive1 + R"("]}})");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(firstCode(e2e::bodyOf(r)), 0);
    // Exactly one more: the request reached the controller, and as a single write.
    EXPECT_EQ(traced(write), before + 1);
    body = descriptor();
    EXPECT_EQ(num(body, "value.parameters.intervalFrequency"), 6) << json::Writer::ToString(body);

    // DISABLED switches it off: no interval is shown any more.
    r = call("POST", CC, R"({"action": "SCHEDULE", "parameters": {"mode": "DISABLED"}})");
    ASSERT_EQ(r.status, 200) << r.body;
    body = descriptor();
    EXPECT_FALSE(static_cast<const json::Object&>(at(body, "value.parameters")).Has("intervalFrequency"));
}

TEST_F(Gen8Operations, TheForeignDescriptorCountsTheSimulatedForeignAndLockedDrives)
{
    // The second controller holds a locked drive (10) and a foreign one (11).
    e2e::Response r = call("GET", P + "1/operations/foreignop");
    ASSERT_EQ(r.status, 200) << r.body;
    json::Object body = e2e::bodyOf(r);
    // The request asks for foreignop, but the descriptor names itself foreignconfiguration, and
    // its type for the controller is in lower case, unlike the other descriptors. Both are
    // compared as they stand.
    EXPECT_EQ(str(body, "value.self.uri"), rig->uriPrefix() + P + "1/operations/foreignconfiguration");
    EXPECT_EQ(str(body, "value.upon.type"), "controller");
    EXPECT_EQ(names(body, "value.properties"),
              (std::vector<std::string>{"type", "subType", "action", "isProgressAvailable", "isAllowed",
                                        "isRebootRequired"}));
    EXPECT_EQ(texts(body, "value.properties.action"), (std::vector<std::string>{"IMPORT", "CLEAR", "UNLOCK"}));
    EXPECT_EQ(names(body, "value.parameters"),
              (std::vector<std::string>{"lockedPhysicalDeviceCount", "lockedForeignPhysicalDeviceCount",
                                        "foreignPDCount", "unlockedForeignPhysicalDeviceCount"}));
    // Puts the four counts into one vector in the order of the members checked above: locked,
    // locked and foreign, foreign, unlocked and foreign. The order must stay, since the expected
    // vectors rely on position alone.
    const auto counts = [](const json::Object& b) {
        return std::vector<double>{num(b, "value.parameters.lockedPhysicalDeviceCount"),
                                   num(b, "value.parameters.lockedForeignPhysicalDeviceCount"),
                                   num(b, "value.parameters.foreignPDCount"),
                                   num(b, "value.parameters.unlockedForeignPhysicalDeviceCount")};
    };
    // Drive 10 is locked but not foreign, so it adds only to the first count. Drive 11 is foreign
    // and not locked, so it adds to the third and the fourth. No drive is both, which leaves the
    // second at 0.
    EXPECT_EQ(counts(body), (std::vector<double>{1, 0, 1, 1})) << json::Writer::ToString(body);
    // IMPORT and CLEAR are allowed with one foreign drive present. UNLOCK is not, although a drive
    // is locked: that drive is not a foreign one.
    EXPECT_EQ(flags(body, "value.properties.isAllowed"), (std::vector<bool>{true, true, false}));

    // A read-only caller sees the same counts and may run nothing.
    r = call("GET", P + "1/operations/foreignop", "", viewer);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(counts(e2e::bodyOf(r)), counts(body));
    EXPECT_EQ(flags(e2e::bodyOf(r), "value.properties.isAllowed"), (std::vector<bool>{false, false, false}));

    // The first controller has neither.
    r = call("GET", BASE + "/operations/foreignop");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(counts(e2e::bodyOf(r)), (std::vector<double>{0, 0, 0, 0}));
    EXPECT_EQ(flags(e2e::bodyOf(r), "value.properties.isAllowed"), (std::vector<bool>{false, false, false}));

    for (const std::string& bad : {P + "x1/operations/foreignop", P + "4294967296/operations/foreignop"}) {
        r = call("GET", bad);
        EXPECT_EQ(r.status, 400) << bad;
        EXPECT_EQ(firstCode(e2e::bodyOf(r)), 69633) << bad;
    }
}

TEST_F(Gen8Operations, TheTtyLogDownloadHoldsTheControllersConsoleTextOnce)
{
    std::string expected;
    // The size is tested before a line is added, so the text ends with a whole line and may pass
    // 6000 bytes. Lines take 25, 26 or 27 bytes depending on the digits of their number, which
    // gives 227 lines and 6021 bytes.
    for (int line = 1; expected.size() < 6000; ++line)
        expected += "SIM TTY SIMG80001 line " + std::to_string(line) + "\n";

    EXPECT_EQ(call("POST", BASE + "/ttylog/operations/REPORT", e2e::REPORT_BODY, viewer).status, 403);
    EXPECT_EQ(call("POST", P + "x/ttylog/operations/REPORT", e2e::REPORT_BODY).status, 400);
    const e2e::Response r = call("POST", BASE + "/ttylog/operations/REPORT", e2e::REPORT_BODY);
    ASSERT_EQ(r.status, 200) << r.body;
    const json::Object body = e2e::bodyOf(r);
    EXPECT_EQ(firstCode(body), 0);
    // The location is compared with the plain address only after withoutRun. The next check
    // compares it unaltered, so the header and the body have to agree to the letter.
    EXPECT_EQ(e2e::withoutRun(r.headers.at("location")), rig->uriPrefix() + "/1.0/servers/0/download/json_tty.log");
    EXPECT_EQ(str(body, "value.properties.location"), r.headers.at("location"));
    EXPECT_EQ(str(body, "value.uris.controller"), rig->uriPrefix() + BASE);
    EXPECT_EQ(str(body, "ttylog.self.type"), "TTYLOG");

    const e2e::Response file = call("GET", "/1.0/servers/0/download/json_tty.log");
    EXPECT_EQ(file.status, 200);
    EXPECT_EQ(file.body, expected);
    // The first successful read uses the file up, so the same address does not answer 200 again. A
    // second download has to start with another POST, as the end of the test does.
    EXPECT_NE(call("GET", "/1.0/servers/0/download/json_tty.log").status, 200);
    // The buffer runs on: a second download reads it again.
    EXPECT_EQ(call("POST", BASE + "/ttylog/operations/REPORT", e2e::REPORT_BODY).status, 200);
    EXPECT_EQ(call("GET", "/1.0/servers/0/download/json_tty.log").body, expected);
}

TEST_F(Gen8Operations, TheRttDumpHoldsTheHeaderAndTheTraceAndTracingGoesOnAfter)
{
    const std::string RTT = BASE + "/rttdump/operations/REPORT";
    e2e::Response r = call("GET", RTT);
    ASSERT_EQ(r.status, 200) << r.body;
    json::Object body = e2e::bodyOf(r);
    EXPECT_EQ(names(body, "value"), (std::vector<std::string>{"self", "upon", "properties", "parameters"}));
    EXPECT_EQ(str(body, "value.upon.type"), "RTT-DUMP");
    EXPECT_EQ(str(body, "value.upon.uri"), rig->uriPrefix() + BASE);
    // The download the POST runs is offered.
    EXPECT_EQ(flags(body, "value.properties.isAllowed"), (std::vector<bool>{true}));
    // The viewer may not even read this descriptor, whereas the patrol read and consistency-check
    // routes answer the same session with 200 and nothing allowed.
    EXPECT_EQ(call("GET", RTT, "", viewer).status, 403);
    EXPECT_EQ(call("POST", RTT, R"({"action": "DOWNLOAD"})", viewer).status, 403);
    r = call("POST", RTT, R"({"action": "download"})");
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(firstCode(e2e::bodyOf(r)), 69633);

    r = call("POST", RTT, R"({"action": "DOWNLOAD"})");
    ASSERT_EQ(r.status, 200) << r.body;
    body = e2e::bodyOf(r);
    // Collects the top-level members in their order. Here status comes before value; the report's
    // answer has them the other way round, so the two lists are not interchangeable.
    std::vector<std::string> members;
    for (const json::Object::Member& m : body) members.push_back(m.name);
    EXPECT_EQ(members, (std::vector<std::string>{"status", "value"}));
    EXPECT_EQ(firstCode(body), 0);
    // The file is 128 bytes of header and 70000 of trace, 70128 in all. Divided by 1024 that is
    // about 68.5, and the answer shows the whole number 68.
    EXPECT_EQ(num(body, "value.properties.size.value"), 68);
    EXPECT_EQ(str(body, "value.properties.size.unit"), "KB");
    const std::string location = str(body, "value.properties.location");
    EXPECT_EQ(r.headers.at("location"), location);
    const std::string head = rig->uriPrefix() + "/1.0/servers/0/download/simg80001_trace_";
    // rfind with position 0 can only match at the very start, so this tests that the location
    // begins with head; what follows "trace_" is left open. It is fatal because the code below
    // cuts the prefix off the location, and substr throws when the text is shorter than that.
    ASSERT_EQ(location.rfind(head, 0), 0u) << location << " " << r.body;
    const e2e::Response file = call("GET", location.substr(rig->uriPrefix().size()));
    ASSERT_EQ(file.status, 200);
    ASSERT_EQ(file.body.size(), 128u + 70000u);
    // The header's texts begin at fixed offsets, 0, 32 and 64, and the trace itself starts at 128,
    // straight after the header.
    EXPECT_EQ(file.body.substr(0, 9), "SIMG80001");
    EXPECT_EQ(file.body.substr(32, 5), "trace");
    EXPECT_EQ(file.body.substr(64, 3), "2.2");
    EXPECT_EQ(file.body.substr(128, 20), "RTT trace RTT trace ");
    EXPECT_NE(call("GET", location.substr(rig->uriPrefix().size())).status, 200);
    json::Object dump;
    json::Reader::Read(dump, sim("dump"));
    EXPECT_EQ(num(dump, "controllers.5.gen8.rttTraceEnabled"), 1);
}

TEST_F(Gen8Operations, SnapdumpsAreMadeDownloadedOnceAndCleared)
{
    const std::string SNAP = BASE + "/snapdump/operations/REPORT";
    auto descriptor = [&] {
        const e2e::Response r = call("GET", SNAP);
        EXPECT_EQ(r.status, 200) << r.body;
        return e2e::bodyOf(r);
    };
    // What the controller keeps goes, where it keeps any.
    if (flags(descriptor(), "value.properties.isAllowed")[1]) {
        ASSERT_EQ(call("POST", SNAP, R"({"action": "CLEAR"})").status, 200);
    }
    json::Object body = descriptor();
    EXPECT_EQ(str(body, "value.upon.type"), "SNAP-DUMP");
    EXPECT_EQ(texts(body, "value.properties.action"), (std::vector<std::string>{"DOWNLOAD", "CLEAR", "CREATE"}));
    EXPECT_EQ(flags(body, "value.properties.isAllowed"), (std::vector<bool>{false, false, true}));
    EXPECT_TRUE(static_cast<const json::Object&>(at(body, "value.parameters")).Empty());
    EXPECT_EQ(call("GET", SNAP, "", viewer).status, 403);
    EXPECT_EQ(call("POST", SNAP, R"({"action": "CLEAR"})", viewer).status, 403);
    e2e::Response r = call("POST", SNAP, R"({"action": "download"})");
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(firstCode(e2e::bodyOf(r)), 69633);
    // Nothing to download yet, nor to clear: refused as the descriptor says.
    r = call("POST", SNAP, R"({"action": "CLEAR"})");
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(firstCode(e2e::bodyOf(r)), 69637);

    // A new dump: timed from the controller's start, made on demand.
    r = call("POST", SNAP, R"({"action": "CREATE"})");
    ASSERT_EQ(r.status, 200) << r.body;
    body = e2e::bodyOf(r);
    // The time in the name is hexadecimal: 0x1f4 is 500 seconds. The descriptor shows the same
    // figure for this dump further down.
    const std::string file = "snapdump_0x5000000000000e01_id1_0x1f4secondsfromreboot.zip";
    EXPECT_EQ(e2e::withoutRun(str(body, "value.properties.location")), rig->uriPrefix() + "/1.0/servers/0/download/" + file);
    EXPECT_EQ(r.headers.at("location"), str(body, "value.properties.location"));
    e2e::Response got = call("GET", "/1.0/servers/0/download/" + file);
    ASSERT_EQ(got.status, 200);
    ASSERT_EQ(got.body.size(), 4096u);
    // The two bytes fit a pattern in which each byte is its offset plus one, cut to 8 bits: offset
    // 0 holds 1, and offset 300 holds 301 - 256 = 45. The cast to unsigned char keeps values above
    // 127 from comparing as negative where char is signed.
    EXPECT_EQ(static_cast<unsigned char>(got.body[0]), 1);
    EXPECT_EQ(static_cast<unsigned char>(got.body[300]), std::uint8_t(301));
    EXPECT_NE(call("GET", "/1.0/servers/0/download/" + file).status, 200);
    body = descriptor();
    EXPECT_EQ(flags(body, "value.properties.isAllowed"), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(str(body, "value.parameters.info.0.time"), "0x1f4 seconds from Reboot");
    EXPECT_EQ(str(body, "value.parameters.info.0.triggerType"), "onDemand");
    EXPECT_EQ(num(body, "value.parameters.info.0.size.value"), 4096);

    // All of them, after one more: one archive.
    r = call("POST", SNAP, R"({"action": "DOWNLOAD-ALL"})");
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string archive = "/1.0/servers/0/download/0x5000000000000e01_reports.zip";
    EXPECT_EQ(e2e::withoutRun(str(e2e::bodyOf(r), "value.properties.location")), rig->uriPrefix() + archive);
    got = call("GET", archive);
    ASSERT_EQ(got.status, 200);
    EXPECT_EQ(got.body.substr(0, 2), "PK");
    // One dump was made by CREATE, so a second entry shows that DOWNLOAD-ALL added one of its own
    // before it packed them. Fetching the archive removes neither from the controller.
    EXPECT_EQ(size(descriptor(), "value.parameters.info"), 2u);

    // Unlisted ids fail their read; too many are refused before any.
    r = call("POST", SNAP, R"({"action": "DOWNLOAD", "parameters": {"info": [{"id": 99}]}})");
    EXPECT_EQ(r.status, 500) << r.body;
    std::string many;
    // Builds 256 entries, one more than a byte can count, with a comma before all but the first.
    // They name id 1, which exists, so it is their number and not an unknown id that is refused,
    // and with 400 instead of the 500 of a failed read.
    for (int i = 0; i < 256; ++i) many += std::string(i ? "," : "") + "{\"id\": 1}";
    r = call("POST", SNAP, R"({"action": "DOWNLOAD", "parameters": {"info": [)" + many + "]}}");
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(firstCode(e2e::bodyOf(r)), 5002);

    ASSERT_EQ(call("POST", SNAP, R"({"action": "CLEAR"})").status, 200);
    EXPECT_TRUE(static_cast<const json::Object&>(at(descriptor(), "value.parameters")).Empty());
}

TEST_F(Gen8Operations, TheReportHoldsTheOtherRoutesAnswersAndItsArchiveTheLogs)
{
    const std::string REPORT = BASE + "/operations/REPORT";
    // A read-only caller gets the report, not the server's logs.
    e2e::Response r = call("POST", REPORT, e2e::REPORT_BODY, viewer);
    ASSERT_EQ(r.status, 200) << r.body;
    json::Object body = e2e::bodyOf(r);
    std::vector<std::string> members;
    for (const json::Object::Member& m : body) members.push_back(m.name);
    // Value comes before status in this answer, the reverse of the RTT dump's.
    EXPECT_EQ(members, (std::vector<std::string>{"value", "status"}));
    const std::string file = "/1.0/servers/0/download/json_0x5000000000000e01_diagnostic.log";
    EXPECT_EQ(e2e::withoutRun(str(body, "value.properties.location")), rig->uriPrefix() + file);
    EXPECT_EQ(r.headers.at("location"), str(body, "value.properties.location"));
    EXPECT_EQ(str(body, "value.uris.controllers"), rig->uriPrefix() + "/1.0/servers/0/controllers/gen8/0");
    e2e::Response got = call("GET", file);
    ASSERT_EQ(got.status, 200);
    json::Object document;
    json::Reader::Read(document, got.body);
    std::vector<std::string> keys;
    for (const json::Object::Member& m : document) keys.push_back(m.name);
    EXPECT_EQ(keys, (std::vector<std::string>{"energypack", "controller", "physicalDisks", "logicalDrives", "driveGroups",
                                              "enclosures"}));
    // An entry under physicalDisks is a complete route answer with its own error code, so
    // firstCode can be used on it as on a response body.
    EXPECT_EQ(firstCode(static_cast<const json::Object&>(at(document, "physicalDisks.0"))), 0);
    EXPECT_NE(call("GET", file).status, 200);
    // The same viewer and body got 200 above, so the query alone makes the difference. The refusal
    // covers the whole request, not just the logs.
    r = call("POST", REPORT + "?includeZALTRALOG=1", e2e::REPORT_BODY, viewer);
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(firstCode(e2e::bodyOf(r)), 5059);

    // With the TTY log: one archive, announced through the download route,
    // and the pieces are gone.
    r = call("POST", REPORT + "?includeTTY=1&format=txt", e2e::REPORT_BODY);
    ASSERT_EQ(r.status, 200) << r.body;
    const std::string archive = "/1.0/servers/0/download/0x5000000000000e01_reports.zip";
    EXPECT_EQ(e2e::withoutRun(str(e2e::bodyOf(r), "value.properties.location")), rig->uriPrefix() + archive);
    got = call("GET", archive);
    ASSERT_EQ(got.status, 200);
    EXPECT_EQ(got.body.substr(0, 2), "PK");
    // A ZIP archive stores the names of its entries uncompressed, so they can be searched for in
    // the raw bytes without unpacking it.
    EXPECT_NE(got.body.find("json_tty.log"), std::string::npos);
    EXPECT_NE(got.body.find("json_0x5000000000000e01_diagnostic.txt"), std::string::npos);
    EXPECT_NE(call("GET", "/1.0/servers/0/download/json_tty.log").status, 200);
    EXPECT_NE(call("GET", "/1.0/servers/0/download/json_0x5000000000000e01_diagnostic.txt").status, 200);

    // The server's logs go into the archive through a folder of the report
    // folder, which is gone once the archive holds them.
    r = call("POST", REPORT + "?includeZALTRALOG=1", e2e::REPORT_BODY);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(call("GET", archive).body.substr(0, 2), "PK");
    // This looks at the server's own disk instead of going through a route. access() with F_OK
    // gives 0 when the path exists, so a result other than 0 is what shows that the folder is
    // gone.
    EXPECT_NE(access((rig->home() + "/report/0x5000000000000e01_logs").c_str(), F_OK), 0);
}

}  // namespace
