// The older controller's background-task operations through lighttpd on
// the simulated QX controller: the consistency-check and patrol-read
// descriptors, their schedules written into the controller's records (in
// the extended and in the basic layout) and read back by the simulator,
// patrol read started, paused, resumed and stopped, and the refusals that
// leave the controller's schedule as it was. The server runs in a zone
// with daylight saving, so that schedule times are seen to count local
// wall-clock seconds.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "libsysbase/Json.h"

namespace {

using e2e::eventually;

using e2e::firstCode;
using e2e::flags;
using e2e::texts;

// These paths lack the server's URI prefix. get and post put rig->uriPrefix() in front of what
// they are given, so a test passes these constants bare but has to add the prefix itself when it
// compares a "uri" member of an answer.
const std::string CONTROLLER = "/1.0/servers/0/controllers/gen7/0";
// Built from CONTROLLER during static initialization, which follows the order of definition within
// a source file; placed above CONTROLLER, it would read a string not yet constructed.
const std::string CC = CONTROLLER + "/operations/CONSISTENCY-CHECK";
const std::string PR = CONTROLLER + "/operations/PATROL-READ";

std::string text(const json::Object& o, const char* name)
{
    auto found = o.Find(name);
    return found != o.End() && found->element.type() == json::Type::String
               ? static_cast<const json::String&>(found->element).Value()
               : std::string("<none>");
}

// Turns a whole object into text, so that a record can be kept from before a request and compared
// in one step afterwards. Each member takes part, including those a test does not name.
std::string written(const json::Object& o)
{
    std::ostringstream out;
    json::Writer::Write(o, out);
    return out.str();
}

// Local wall-clock seconds from 2000-01-01 00:00:00 to the given wall-clock
// time, whatever the zone's offset on either day.
long wallSecondsSince2000(int year, int month, int day, int hour, int minute, int second)
{
    // Zeroing the structure leaves the daylight-saving flag and the derived fields at 0; only the
    // calendar fields set below carry a meaning.
    struct tm when = {};
    // struct tm counts years from 1900 and months from 0, so 2024-03-05 is stored as year 124 and
    // month 2.
    when.tm_year = year - 1900;
    when.tm_mon = month - 1;
    when.tm_mday = day;
    when.tm_hour = hour;
    when.tm_min = minute;
    when.tm_sec = second;
    struct tm y2k = {};
    y2k.tm_year = 100;
    // Days of the month count from 1, so the zeroed field has to be set. Left at 0, the base would
    // be the last day of 1999 and each result would be 86400 too large.
    y2k.tm_mday = 1;
    // timegm reads both times as UTC, so no summer-time shift enters the difference; mktime in the
    // zone set by prepare would lose an hour for a summer date. 2024-03-05 10:00:00 is 8830 days
    // and 36000 seconds after the base, that is 762948000.
    return long(timegm(&when) - timegm(&y2k));
}

// The tests drive the server over HTTP through get, post and value, and look behind it with model,
// which asks the simulator directly. A test thus checks a write in the simulated controller and
// not only in the server's own answer. SetUp and TearDown bracket each test with patches of the
// simulated records; what a test changes by a request, such as a schedule, it has to put back
// itself.
class ControllerOperations : public e2e::LoggedInTest<ControllerOperations> {
public:
    static constexpr const char* NAME = "controlleroperations";
    // Central European time, with its summer time, without the zone files.
    static void prepare(e2e::RigOptions& options, const std::string&)
    {
        // In this notation the sign is reversed: -1 puts standard time one hour ahead of UTC.
        // Summer time runs from the last Sunday of March to the last Sunday of October, so the
        // March 5 and June 1 dates used below fall on different offsets.
        options.env["TZ"] = "CET-1CEST,M3.5.0,M10.5.0/3";
    }

protected:
    void SetUp() override
    {
        // Two virtual drives on which the firmware allows a check and
        // nothing else.
        ASSERT_EQ(sim("patch 0 ld 0 _QX_LD_INFO allowedOps0=4"), "ok");
        // Both patched drives are in checkable(), which is the list TearDown clears; a patch on a
        // drive outside that list would stay in place after the test.
        ASSERT_EQ(sim("patch 0 ld 1 _QX_LD_INFO allowedOps0=4"), "ok");
        refreshCache();
    }
    // The drives the firmware lets a check run on: the redundant ones whose
    // redundancy is whole.
    static std::vector<int> checkable() { return {0, 1, 2, 3, 4, 8}; }
    // Undoes in order: first a patrol read still under way, then the patches, then the copies the
    // server made of the patched records. Refreshing before the patches are cleared would only
    // make the server read the patched values again.
    void TearDown() override
    {
        // googletest runs TearDown also after a fatal failure in SetUp, and the requests below
        // dereference rig.
        if (rig == nullptr) return;
        // Asks the simulator for the state, not the server, so a cached answer cannot hide a
        // patrol read. A paused one ("suspended") is stopped as well, since only "stopped" is left
        // alone.
        if (text(model()["patrolRead"], "state") != "stopped") post(PR, R"({"action": "STOP"})");
        for (int id : checkable()) sim("patch 0 ld " + std::to_string(id) + " clear");
        sim("patch 0 ctrl clear");
        refreshCache();
        // The refresh route is called besides the events, so the next test's first read goes to
        // the controller with the patches gone.
        post(CONTROLLER + "/operations/refresh", "");
    }

    // The command layer keeps the records it read; the controller's
    // events have it read them again.
    static void refreshCache()
    {
        // A patch changes what the simulator holds, not what the server has already read, so a
        // test that patches a record calls this or the refresh route before it looks at the
        // server. The replies are not checked here; a record that was not read again shows up as
        // an old value in the expectation that follows.
        sim("event 0 37");
        sim("event 0 308");
        sim("settle");
    }

    // The session is a pointer so that leaving it out means the full-access account. A default of
    // *admin would not do as well: admin is looked up at the call, when the login has been made.
    static e2e::Response get(const std::string& path, const std::string* session = nullptr)
    {
        return rig->request("GET", rig->uriPrefix() + path, "", {session ? *session : *admin});
    }
    static e2e::Response post(const std::string& path, const std::string& body, const std::string* session = nullptr)
    {
        return rig->request("POST", rig->uriPrefix() + path, body, {session ? *session : *admin});
    }
    static json::Object value(const std::string& path, const std::string* session = nullptr)
    {
        const json::Object answer = e2e::bodyOf(get(path, session));
        auto found = answer.Find("value");
        return found == answer.End() ? json::Object() : static_cast<const json::Object&>(found->element);
    }
    // The simulated controller 0 as the simulator keeps it.
    static json::Object model()
    {
        // The state is asked for anew on each call, so two calls in a row may differ if a request
        // came between them. A test that needs several members from the same moment keeps the
        // returned object.
        json::Object state;
        json::Reader::Read(state, sim("state"));
        const json::Array& controllers = state["controllers"];
        // Copied out on return; controllers refers into the local state.
        return controllers[0];
    }
    static double number(const json::Object& o, const char* name)
    {
        // Unlike text, this does not check the type, so the name must be that of a numeric member.
        // A double holds each 32-bit value exactly, which the comparison with 4294967295 relies
        // on.
        return static_cast<const json::Number&>(o[name]).Value();
    }
    static std::vector<double> numbers(const json::Object& o, const char* name)
    {
        std::vector<double> out;
        // The order of the array is kept, so a comparison such as {1, 2} checks the order of the
        // excluded drives as well as their ids.
        for (const json::UnknownElement& e : static_cast<const json::Array&>(o[name]))
            out.push_back(static_cast<const json::Number&>(e).Value());
        return out;
    }
    static std::string vdUri(unsigned id, const std::string& controller = CONTROLLER)
    {
        // The controller path can be replaced to name a drive of another controller or server. The
        // refusal tables use this to send a well-formed URI that does not belong to the controller
        // addressed.
        return rig->uriPrefix() + controller + "/virtualDrives/" + std::to_string(id);
    }
    // The records' layout follows the controller's extended logical-drive
    // flag: cleared, the basic records travel.
    static void useBasicRecords()
    {
        // ASSERT_EQ returns from the function it stands in, which therefore has to be void; a
        // failure ends this helper and not the test that called it. The patch stays until TearDown
        // clears the controller's patches, so a test cannot go back to the extended layout
        // halfway.
        ASSERT_EQ(sim("patch 0 ctrl _QX_CTRL_INFO supportMaxExtLDs=0"), "ok");
        refreshCache();
    }
    std::string exclusionOf(unsigned count, unsigned first = 0)
    {
        // Builds the text of a JSON array, with a comma before each entry but the first: a count
        // of 2 gives the URIs of drives 0 and 1 in brackets. A count of 256 names ids 0 to 255 and
        // so leaves out 256, which a table row of its own covers.
        std::string list;
        for (unsigned i = 0; i < count; ++i) list += (i ? ",\"" : "\"") + vdUri(first + i) + "\"";
        return "[" + list + "]";
    }
};

// Goes from most to least access: the full descriptor, the read-only view with its refused write,
// and last the same full-access caller once the firmware allows no check. The last part patches
// all the checkable drives, so the earlier expectations have to come before it.
TEST_F(ControllerOperations, ConsistencyCheckDescriptorOffersTheScheduleToFullAccessOnly)
{
    const json::Object full = value(CC);
    EXPECT_EQ(text(full["self"], "uri"), rig->uriPrefix() + CC);
    EXPECT_EQ(text(full["upon"], "uri"), rig->uriPrefix() + CONTROLLER);
    EXPECT_EQ(text(full["upon"], "type"), "CONTROLLER");
    const json::Object& properties = full["properties"];
    EXPECT_EQ(text(properties, "type"), "CONSISTENCY-CHECK");
    // The action list and the isAllowed and isRebootRequired lists run in parallel, one entry per
    // action. With SCHEDULE as the one action, each has a single entry.
    EXPECT_EQ(texts(properties["action"]), std::vector<std::string>{"SCHEDULE"});
    EXPECT_EQ(text(properties, "state"), "NOT-RUNNING");
    EXPECT_EQ(flags(properties, "isAllowed"), std::vector<bool>{true});
    EXPECT_EQ(flags(properties, "isRebootRequired"), std::vector<bool>{false});
    const json::Object& parameters = full["parameters"];
    EXPECT_EQ(texts(parameters["allowedMode"]), (std::vector<std::string>{"DISABLED", "AUTO"}));
    EXPECT_EQ(texts(parameters["allowedInterval"]),
              (std::vector<std::string>{"HOURLY", "DAILY", "WEEKLY", "MONTHLY", "CONTINUOUSLY"}));
    std::vector<std::string> checked;
    // The expected URIs are listed by ascending id, and the comparison is exact: drives 5, 6 and 7
    // appearing in the answer would fail it as much as a checkable drive missing from it.
    for (int id : checkable()) checked.push_back(vdUri(id));
    EXPECT_EQ(texts(parameters["virtualDrives"]), checked);
    EXPECT_NE(text(parameters, "currentFWDateTime").find('T'), std::string::npos);

    // The viewer gets the same route answered with status and properties, but the state is NONE
    // where full access reads NOT-RUNNING, and the parameters are left out.
    const json::Object readOnly = value(CC, viewer);
    EXPECT_EQ(text(readOnly["properties"], "state"), "NONE");
    EXPECT_EQ(flags(readOnly["properties"], "isAllowed"), std::vector<bool>{false});
    EXPECT_FALSE(readOnly.Has("parameters"));
    const e2e::Response write = post(CC, R"({"action": "SCHEDULE", "parameters": {"mode": "AUTO"}})", viewer);
    EXPECT_EQ(write.status, 403);
    // The server refuses a read-only write before any handler runs.
    EXPECT_EQ(firstCode(e2e::bodyOf(write)), 5059);

    // Without a virtual drive the firmware lets it check, nothing is offered.
    for (int id : checkable()) ASSERT_EQ(sim("patch 0 ld " + std::to_string(id) + " _QX_LD_INFO allowedOps0=0"), "ok");
    refreshCache();
    // The events reach the server's copy after some delay, so the change is polled for. Once the
    // flag has turned, the reads after it need no waiting of their own.
    ASSERT_TRUE(eventually([] { return flags(value(CC)["properties"], "isAllowed") == std::vector<bool>{false}; }));
    EXPECT_FALSE(value(CC).Has("parameters"));
    const e2e::Response refused = post(CC, R"({"action": "SCHEDULE", "parameters": {"mode": "AUTO"}})");
    // The status tells two refusals with the same code apart: 422 when the controller offers no
    // check at all, 400 when the offer stands and a parameter is wrong.
    EXPECT_EQ(refused.status, 422);
    EXPECT_EQ(firstCode(e2e::bodyOf(refused)), 5002);
}

TEST_F(ControllerOperations, ConsistencyCheckScheduleReachesEitherRecordAndReadsBack)
{
    // The extended layout has to come first. useBasicRecords patches the controller and nothing in
    // the loop takes that back, so in the other order both passes would write basic records.
    for (bool basic : {false, true}) {
        if (basic) useBasicRecords();
        // "auto" is accepted in lower case, as "disabled" is further down. Interval words are not:
        // "hourly" is among the refused bodies of the next test. The concurrency of 4 is needed to
        // turn the check on, as both passes start with it off or not yet set by this test.
        const std::string body = R"({"action": "SCHEDULE", "parameters": {"mode": "auto", "maxConcurrency": 4,
            "interval": "HOURLY", "startTime": "2024-03-05T10:00:00", "excludeVirtualDrives": [")" +
                                 vdUri(1) + "\", \"" + vdUri(2) + "\"]}}";
        const e2e::Response answer = post(CC, body);
        ASSERT_EQ(answer.status, 200) << answer.body;
        EXPECT_EQ(firstCode(e2e::bodyOf(answer)), 0);
        const json::Object schedule = model()["ccSchedule"];
        // An enabled schedule keeps its concurrency in the mode byte and the
        // controller's limit as the concurrency.
        EXPECT_EQ(number(schedule, "mode"), 4) << basic;
        // The request asked for 4, so a 16 here shows that the number was moved to the mode and
        // not stored twice.
        EXPECT_EQ(number(schedule, "maxConcurrency"), 16) << basic;
        EXPECT_EQ(number(schedule, "interval"), 3600) << basic;
        EXPECT_EQ(numbers(schedule, "excluded"), (std::vector<double>{1, 2})) << basic;
        // The date lies in winter time. Converted through UTC, it would be 3600 seconds less than
        // the wall-clock count of 762948000.
        EXPECT_EQ(number(schedule, "nextStart"), wallSecondsSince2000(2024, 3, 5, 10, 0, 0)) << basic;
        // Read back through the server, the concurrency is again the controller's 16 and not the 4
        // that was sent.
        EXPECT_EQ(number(value(CC)["parameters"], "maxConcurrency"), 16) << basic;

        // Summer time: still the wall clock, with or without a final "Z".
        ASSERT_EQ(post(CC, R"({"action": "SCHEDULE", "parameters": {"mode": "CONCURRENT", "interval": "CONTINUOUSLY",
                       "startTime": "2030-06-01T02:00:00Z"}})")
                      .status,
                  200);
        // Were the "Z" read as UTC, 02:00 would be 04:00 on a summer day in this zone and the
        // count 7200 higher. The request names no concurrency and is still accepted, because the
        // check is already on from the request before.
        EXPECT_EQ(number(model()["ccSchedule"], "nextStart"), wallSecondsSince2000(2030, 6, 1, 2, 0, 0)) << basic;
        // CONTINUOUSLY has no length in seconds; it is stored as the largest 32-bit value, 2^32 -
        // 1.
        EXPECT_EQ(number(model()["ccSchedule"], "interval"), 4294967295.0) << basic;

        // DISABLED turns it off and looks at nothing else.
        ASSERT_EQ(post(CC, R"({"action": "SCHEDULE", "parameters": {"mode": "disabled", "interval": "nope"}})").status,
                  200);
        // "nope" would be refused with another mode. Here the request succeeds, the mode becomes
        // 0, and the excluded drives stay those of the first request, since neither request after
        // it named the list.
        EXPECT_EQ(number(model()["ccSchedule"], "mode"), 0) << basic;
        EXPECT_EQ(numbers(model()["ccSchedule"], "excluded"), (std::vector<double>{1, 2})) << basic;
    }
}

// Sends one bad body after another to both schedule routes and compares the records once at the
// end with the text kept at the start. The order matters: the snapshots follow the request that
// turns the check on, and the switch to the basic layout comes after the general table.
TEST_F(ControllerOperations, RefusedSchedulesLeaveTheControllersRecordsAsTheyWere)
{
    // An enabled check, so that each row is refused for what it holds and
    // not because a check that is off is not turned on without a concurrency.
    ASSERT_EQ(post(CC, R"({"action": "SCHEDULE", "parameters": {"mode": "AUTO", "maxConcurrency": 2}})").status, 200);
    // Taken from the simulator after the enabling request, so the kept text is that of a running
    // schedule, with mode 2 from its concurrency of 2.
    const std::string ccBefore = written(model()["ccSchedule"]);
    const std::string prBefore = written(model()["patrolRead"]);
    // The spacing of this text is relied on below, where the expected code is chosen by searching
    // for exactly "action": "SCHEDULE" in the body. Written without the blank after the colon, the
    // rows would be taken for bodies without an action.
    const auto schedule = [](const std::string& parameters) {
        return R"({"action": "SCHEDULE", "parameters": )" + parameters + "}";
    };
    // path points to CC or PR, so one table serves both routes. The rows mix missing members,
    // words of another member (an interval as the mode), numbers out of range and drives that are
    // not virtual drives of this controller.
    const struct {
        const std::string* path;
        std::string body;
    } refusals[] = {
        {&CC, R"({"parameters": {"mode": "AUTO"}})"},
        {&CC, R"({"action": "schedule", "parameters": {"mode": "AUTO"}})"},
        {&CC, schedule(R"({"interval": "HOURLY"})")},
        {&CC, schedule(R"({"mode": "HOURLY"})")},
        {&CC, schedule(R"({"mode": "CONTINUOUSLY"})")},
        {&CC, schedule(R"({"mode": "MANUAL", "maxConcurrency": 0})")},
        {&CC, schedule(R"({"mode": "AUTO", "maxConcurrency": 300})")},
        {&CC, schedule(R"({"mode": "AUTO", "maxConcurrency": -1})")},
        {&CC, schedule(R"({"mode": "MANUAL", "interval": "hourly"})")},
        {&CC, schedule(R"({"mode": "MANUAL", "interval": "AUTO"})")},
        {&CC, schedule(R"({"mode": "MANUAL", "excludeVirtualDrives": [")" + vdUri(1, "/1.0/servers/0/controllers/gen7/3") +
                       "\"]}")},
        {&CC, schedule(R"({"mode": "MANUAL", "excludeVirtualDrives": [")" + vdUri(256) + "\"]}")},
        {&CC, schedule(R"({"mode": "MANUAL", "excludeVirtualDrives": [")" + rig->uriPrefix() + CONTROLLER +
                       "/physicalDevices/8\"]}")},
        {&CC, schedule(R"({"mode": "MANUAL", "excludeVirtualDrives": [3]})")},
        {&CC, schedule(R"({"mode": "MANUAL", "excludeVirtualDrives": )" + exclusionOf(256) + "}")},
        {&PR, R"({"action": "start"})"},
        {&PR, R"({"action": "SCHEDULE ", "parameters": {"mode": "AUTO"}})"},
        {&PR, schedule(R"({"maxConcurrency": 2})")},
        {&PR, schedule(R"({"mode": "CONTINUOUSLY"})")},
        {&PR, schedule(R"({"mode": "DAILY"})")},
        {&PR, schedule(R"({"mode": "AUTO", "maxConcurrency": 0})")},
        {&PR, schedule(R"({"mode": "AUTO", "maxConcurrency": 300})")},
        {&PR, schedule(R"({"mode": "AUTO", "interval": "daily"})")},
        {&PR, schedule(R"({"mode": "AUTO", "interval": "MANUAL"})")},
        {&PR, schedule(R"({"mode": "AUTO", "excludeVirtualDrives": [")" + vdUri(1, "/1.0/servers/1/controllers/gen7/0") +
                       "\"]}")},
        {&PR, schedule(R"({"mode": "AUTO", "excludeVirtualDrives": )" + exclusionOf(256) + "}")},
    };
    // Each row is sent even when an earlier one fails, and the path and body in the message tell
    // which row it was.
    for (const auto& r : refusals) {
        const e2e::Response answer = post(*r.path, r.body);
        EXPECT_EQ(answer.status, 400) << *r.path << " " << r.body;
        // A body without one of its actions, or a schedule without its
        // mode, is told so, the member named; any other refusal is 5002.
        const bool named = r.body.find(R"("action": "SCHEDULE")") != std::string::npos &&
                           r.body.find(R"("mode")") != std::string::npos;
        // A worked pair: the row with only "interval" has the action but no "mode" and expects
        // 69633; "HOURLY" as the mode has both and expects 5002. The row with "SCHEDULE " and its
        // trailing blank also counts as having no action, because the closing quote is part of the
        // text searched for.
        const long long code = named ? 5002 : 69633;
        EXPECT_EQ(firstCode(e2e::bodyOf(answer)), code) << *r.path << " " << r.body;
    }
    // The basic records hold 74 and 96 excluded drives.
    useBasicRecords();
    // Each list is one entry longer than its record holds: 74 + 1 and 96 + 1. The same counts are
    // below the 256 entries refused in the table, so the limit met here is that of the basic
    // layout.
    for (const auto& r : {std::make_pair(&CC, exclusionOf(75)), std::make_pair(&PR, exclusionOf(97))}) {
        const e2e::Response answer =
            post(*r.first, schedule(R"({"mode": "MANUAL", "excludeVirtualDrives": )" + r.second + "}"));
        EXPECT_EQ(answer.status, 400) << *r.first;
        EXPECT_EQ(firstCode(e2e::bodyOf(answer)), 5002) << *r.first;
    }
    // The kept text was taken in the extended layout and is compared after the switch to the basic
    // one; it still has to match, as the simulator reports a schedule in the same form for both.
    EXPECT_EQ(written(model()["ccSchedule"]), ccBefore);
    EXPECT_EQ(written(model()["patrolRead"]), prBefore);
    // TearDown stops a patrol read and clears patches but does not touch the consistency-check
    // schedule. Left on, it would change what the following tests start from.
    post(CC, R"({"action": "SCHEDULE", "parameters": {"mode": "DISABLED"}})");
}

// Runs each bad start time against both routes, with a mode that is fine by itself, and checks at
// the end that neither record took anything from the requests.
TEST_F(ControllerOperations, AStartTimeThatIsNoDateIsRefusedWithTheInvalidParameterAnswer)
{
    // An enabled check, so that only the start time can be what is refused.
    ASSERT_EQ(post(CC, R"({"action": "SCHEDULE", "parameters": {"mode": "AUTO", "maxConcurrency": 2}})").status, 200);
    const std::string ccBefore = written(model()["ccSchedule"]);
    const std::string prBefore = written(model()["patrolRead"]);
    // The entries are pieces of JSON with their own quotes, so that 5 and null can be sent
    // unquoted as values of another type. Counted from 2000, 1999-12-31T23:59:59 would be -1, and
    // 2136-02-08T00:00:00 would be 4295030400, above the 4294967295 that 32 bits hold.
    for (const char* start : {"\"2026-13-45T99:00:00\"", "\"2026-02-30T10:00:00\"", "\"abc\"", "\"\"",
                              "\"2026-01-01\"", "5", "null",
                              // Outside the record's 32 bits of seconds from 2000.
                              "\"1999-12-31T23:59:59\"", "\"2136-02-08T00:00:00\"", "\"2200-01-01T00:00:00Z\""}) {
        // The quotes around the start time come from the table entry and not from here; adding
        // them would turn 5 and null into strings.
        const std::string body =
            std::string(R"({"action": "SCHEDULE", "parameters": {"mode": "AUTO", "startTime": )") + start + "}}";
        for (const std::string* path : {&CC, &PR}) {
            const e2e::Response answer = post(*path, body);
            EXPECT_EQ(answer.status, 400) << *path << " " << start;
            EXPECT_EQ(firstCode(e2e::bodyOf(answer)), 5002) << *path << " " << start << ": " << answer.body;
        }
    }
    EXPECT_EQ(written(model()["ccSchedule"]), ccBefore);
    EXPECT_EQ(written(model()["patrolRead"]), prBefore);
    post(CC, R"({"action": "SCHEDULE", "parameters": {"mode": "DISABLED"}})");
}

// Follows the check through its two states. Off, a request has to bring a concurrency to turn it
// on; on, the concurrency may be left out and the stored one stays. Each half compares the whole
// record, so a member changed by the way would be seen.
TEST_F(ControllerOperations, AConsistencyCheckWithoutAConcurrencyKeepsItsModeAndTakesTheOtherMembers)
{
    const auto schedule = [](const std::string& parameters) {
        return post(CC, R"({"action": "SCHEDULE", "parameters": )" + parameters + "}");
    };
    // Off, a schedule is not turned on without the concurrency to run
    // with: the request is refused, not answered as done.
    ASSERT_EQ(schedule(R"({"mode": "DISABLED"})").status, 200);
    const std::string off = written(model()["ccSchedule"]);
    // An explicit concurrency of 0 counts as none given, and neither an interval nor another mode
    // word such as MANUAL or CONCURRENT makes up for it.
    for (const char* parameters :
         {R"({"mode": "AUTO"})", R"({"mode": "AUTO", "maxConcurrency": 0})", R"({"mode": "auto", "interval": "DAILY"})",
          R"({"mode": "MANUAL", "interval": "DAILY"})", R"({"mode": "CONCURRENT"})"}) {
        const e2e::Response answer = schedule(parameters);
        EXPECT_EQ(answer.status, 400) << parameters;
        EXPECT_EQ(firstCode(e2e::bodyOf(answer)), 5002) << parameters;
    }
    EXPECT_EQ(written(model()["ccSchedule"]), off);

    // On, "AUTO" alone (or with a concurrency of 0) keeps the schedule as it
    // is, and the members it names are stored.
    ASSERT_EQ(schedule(R"({"mode": "AUTO", "maxConcurrency": 3, "interval": "HOURLY"})").status, 200);
    // Kept with the mode at 3, which is the concurrency asked for. The next two requests name
    // nothing that could change it, so they have to leave this very text.
    const std::string on = written(model()["ccSchedule"]);
    EXPECT_EQ(number(model()["ccSchedule"], "mode"), 3);
    for (const char* parameters : {R"({"mode": "AUTO"})", R"({"mode": "AUTO", "maxConcurrency": 0})"}) {
        ASSERT_EQ(schedule(parameters).status, 200) << parameters;
        EXPECT_EQ(written(model()["ccSchedule"]), on) << parameters;
    }
    // Names an interval, a start and an excluded drive but no concurrency. All three are stored
    // while the mode stays at 3.
    const e2e::Response changed = schedule(R"({"mode": "AUTO", "interval": "WEEKLY", "startTime": "2024-03-05T10:00:00",
        "excludeVirtualDrives": [")" + vdUri(1) + "\"]}");
    ASSERT_EQ(changed.status, 200) << changed.body;
    const json::Object after = model()["ccSchedule"];
    EXPECT_EQ(number(after, "mode"), 3);
    // WEEKLY is 7 * 86400 seconds. The record held 3600 from HOURLY, so the value shows that this
    // request was stored.
    EXPECT_EQ(number(after, "interval"), 604800);
    EXPECT_EQ(number(after, "nextStart"), wallSecondsSince2000(2024, 3, 5, 10, 0, 0));
    EXPECT_EQ(numbers(after, "excluded"), std::vector<double>{1});
    schedule(R"({"mode": "DISABLED"})");
}

// Writes a full schedule, then one with the mode alone, then one with an empty list, in each
// record layout. The three differ in what they leave out, which shows a missing member apart from
// an empty one.
TEST_F(ControllerOperations, PatrolReadScheduleReachesEitherRecordAndReadsBack)
{
    for (bool basic : {false, true}) {
        if (basic) useBasicRecords();
        // The values are chosen by the request and not by the controller's limit: unlike the
        // consistency check, the patrol read stores the concurrency of 3 as it is and keeps the
        // mode as a code of its own.
        const std::string body = R"({"action": "SCHEDULE", "parameters": {"mode": "manual", "maxConcurrency": 3,
            "isIncludeSSD": true, "interval": "DAILY", "startTime": "2000-01-01T00:00:10Z",
            "excludeVirtualDrives": [")" + vdUri(3) + "\"]}}";
        const e2e::Response answer = post(PR, body);
        ASSERT_EQ(answer.status, 200) << answer.body;
        const json::Object pr = model()["patrolRead"];
        // MANUAL is stored as 1 and AUTO, further down, as 0. The second pass starts from the 0
        // the first one left, so a 1 here was written in this pass.
        EXPECT_EQ(number(pr, "mode"), 1) << basic;
        EXPECT_EQ(number(pr, "maxConcurrency"), 3) << basic;
        EXPECT_TRUE(static_cast<const json::Boolean&>(pr["includeSsd"]).Value()) << basic;
        EXPECT_EQ(number(pr, "interval"), 86400) << basic;
        // Ten seconds after midnight on the first day. Taken as UTC, the "Z" time would be
        // 01:00:10 on the zone's clock and the count 3610.
        EXPECT_EQ(number(pr, "nextStart"), 10) << basic;
        EXPECT_EQ(numbers(pr, "excluded"), std::vector<double>{3}) << basic;

        // Members left out keep what the controller holds.
        ASSERT_EQ(post(PR, R"({"action": "SCHEDULE", "parameters": {"mode": "AUTO"}})").status, 200);
        const json::Object after = model()["patrolRead"];
        // The mode went from 1 to 0, so the request did reach the record; the members below are
        // unchanged because they were not named.
        EXPECT_EQ(number(after, "mode"), 0) << basic;
        EXPECT_EQ(number(after, "maxConcurrency"), 3) << basic;
        EXPECT_EQ(numbers(after, "excluded"), std::vector<double>{3}) << basic;

        ASSERT_EQ(post(PR, R"({"action": "SCHEDULE", "parameters": {"mode": "AUTO", "excludeVirtualDrives": []}})")
                      .status,
                  200);
        // An empty list clears the exclusions, where a missing one kept drive 3.
        EXPECT_EQ(numbers(model()["patrolRead"], "excluded"), std::vector<double>{}) << basic;
    }
}

// A drive that fails while a patrol read runs is taken over by the global
// hot spare 12 at once: the spare's patrol read gives way to its rebuild.
TEST_F(ControllerOperations, AHotSpareTakesOverAFailedDriveWhileAPatrolReadRuns)
{
    ASSERT_EQ(post(PR, R"({"action": "START"})").status, 200);
    // An ASSERT, because failing the drive proves nothing about patrol read unless one is running
    // at that moment.
    ASSERT_EQ(text(model()["patrolRead"], "state"), "running");
    ASSERT_EQ(sim("pd 0 8 fail"), "ok");
    nlohmann::json spare;
    const nlohmann::json dumped = nlohmann::json::parse(sim("dump"));
    // The spare is looked up by its device id, as its place in the list is not given. Were there
    // no drive 12, spare would stay null and the first expectation would fail and print that.
    for (const nlohmann::json& d : dumped["controllers"][0]["drives"])
        if (d["deviceId"] == 12) spare = d;
    EXPECT_EQ(spare["state"], "rebuild") << spare.dump();
    // The operations are looked up by name: the rebuild has to be there and the patrol read gone,
    // so the two do not run side by side on the spare.
    EXPECT_EQ(spare["operations"].count("rebuild"), 1u) << spare.dump();
    EXPECT_EQ(spare["operations"].count("patrol"), 0u) << spare.dump();
    // A failed drive and a rebuild under way are not patches, so the clears in TearDown would
    // leave them for the next test.
    sim("reset");
    refreshCache();
}

// Walks the patrol read once through its states with one table row per action, then lets a second
// one run out by itself, and ends with a refused start. The rows cannot be reordered, since each
// action is allowed only in the state the previous one left.
TEST_F(ControllerOperations, PatrolReadFollowsStartPauseResumeAndStop)
{
    // Reads the descriptor at each call, so eventually sees a new answer every time it asks.
    const auto state = []() { return text(value(PR)["properties"], "state"); };
    const json::Object idle = value(PR);
    const json::Object& properties = idle["properties"];
    EXPECT_EQ(texts(properties["action"]), (std::vector<std::string>{"START", "STOP", "PAUSE", "RESUME", "SCHEDULE"}));
    EXPECT_EQ(text(properties, "state"), "NOT-RUNNING");
    // The flags stand in the order of the actions above: only START and SCHEDULE are allowed while
    // nothing runs. SCHEDULE stays allowed in all the states below.
    EXPECT_EQ(flags(properties, "isAllowed"), (std::vector<bool>{true, false, false, false, true}));
    EXPECT_EQ(flags(properties, "isRebootRequired"), std::vector<bool>(5, false));
    EXPECT_TRUE(idle["parameters"].is<json::Object>());
    EXPECT_EQ(texts(idle["parameters"]["allowedMode"]), (std::vector<std::string>{"DISABLED", "AUTO", "MANUAL"}));

    // simState is the simulator's word and state the server's word for the same moment, such as
    // "suspended" and "PAUSED". allowed is in the order START, STOP, PAUSE, RESUME, SCHEDULE.
    const struct {
        const char* action;
        const char* simState;
        const char* state;
        std::vector<bool> allowed;
    } steps[] = {
        {"START", "running", "ONGOING", {false, true, true, false, true}},
        {"PAUSE", "suspended", "PAUSED", {false, true, false, true, true}},
        {"RESUME", "running", "ONGOING", {false, true, true, false, true}},
        {"STOP", "stopped", "NOT-RUNNING", {true, false, false, false, true}},
    };
    for (const auto& s : steps) {
        const e2e::Response answer = post(PR, std::string(R"({"action": ")") + s.action + "\"}");
        // Ends the test on a refused action, because the remaining rows would then start from the
        // wrong state.
        ASSERT_EQ(answer.status, 200) << s.action << " " << answer.body;
        EXPECT_EQ(text(model()["patrolRead"], "state"), s.simState) << s.action;
        // The simulator has changed by the time the answer comes and is read once; the server's
        // descriptor may lag and is polled.
        EXPECT_TRUE(eventually([&] { return state() == s.state; })) << s.action << ": " << state();
        EXPECT_EQ(flags(value(PR)["properties"], "isAllowed"), s.allowed) << s.action;
        // A read-only caller sees no state and may do nothing but look.
        EXPECT_EQ(text(value(PR, viewer)["properties"], "state"), "NONE") << s.action;
    }
    // A running patrol read ends by itself on the simulator's clock.
    ASSERT_EQ(post(PR, R"({"action": "START"})").status, 200);
    ASSERT_TRUE(eventually([&] { return state() == "ONGOING"; }));
    EXPECT_TRUE(value(PR)["properties"]["isProgressAvailable"].is<json::Boolean>());
    // Each round of the poll moves the simulated clock on, so the waiting itself brings the patrol
    // read to its end. Both sides have to agree in the same round: the simulator stopped and the
    // server reporting it.
    EXPECT_TRUE(eventually([&] {
        sim("tick 50");
        return text(model()["patrolRead"], "state") == "stopped" && state() == "NOT-RUNNING";
    }));

    // Sent while the patrol read is stopped and START is allowed to full access, so the refusal is
    // due to the session alone. Had the command got through, the last line would read "running".
    const e2e::Response readOnly = post(PR, R"({"action": "START"})", viewer);
    EXPECT_EQ(readOnly.status, 403);
    EXPECT_EQ(firstCode(e2e::bodyOf(readOnly)), 5059);
    EXPECT_EQ(text(model()["patrolRead"], "state"), "stopped");
}

// Reads both descriptors twice, before and after one patch that turns the two support bits the
// other way round, and checks that each answer follows its own bit.
TEST_F(ControllerOperations, LinkAndLaneSpeedFollowTheirSupportBits)
{
    const std::string link = CONTROLLER + "/operations/LINK-SPEED";
    const std::string lane = CONTROLLER + "/operations/LANE-SPEED";
    const json::Object linkValue = value(link);
    EXPECT_EQ(text(linkValue["upon"], "type"), "PHY");
    EXPECT_EQ(texts(linkValue["properties"]["action"]), std::vector<std::string>{"SET"});
    EXPECT_EQ(flags(linkValue["properties"], "isAllowed"), std::vector<bool>{true});
    EXPECT_EQ(flags(value(link, viewer)["properties"], "isAllowed"), std::vector<bool>{false});
    const json::Object laneValue = value(lane);
    EXPECT_EQ(text(laneValue["upon"], "type"), "CONTROLLER");
    EXPECT_EQ(flags(laneValue["properties"], "isAllowed"), std::vector<bool>{false});
    // The lane descriptor has no such member, whereas the other operations give a list. The cast
    // is there to call Has, which belongs to the object type and not to the general element.
    EXPECT_FALSE(static_cast<const json::Object&>(laneValue["properties"]).Has("isRebootRequired"));

    // A single patch takes the link support away and gives the lane support, so a descriptor that
    // looked at the other one's bit would fail in one of the two readings.
    ASSERT_EQ(sim("patch 0 ctrl _QX_CTRL_INFO supportSetLinkSpeed=0 supportPCIe=1"), "ok");
    refreshCache();
    EXPECT_TRUE(eventually([&] { return flags(value(link)["properties"], "isAllowed") == std::vector<bool>{false}; }));
    EXPECT_EQ(flags(value(lane)["properties"], "isAllowed"), std::vector<bool>{true});
    // A lane's speed is set by its own POST, for full access only.
    EXPECT_EQ(flags(value(lane, viewer)["properties"], "isAllowed"), std::vector<bool>{false});

    // The same malformed id "12a" is answered in two ways: the lane route calls it an invalid
    // parameter, 400 with 69637, while the link route finds no such resource, 404 with 69633.
    const e2e::Response badLane = get("/1.0/servers/0/controllers/gen7/12a/operations/LANE-SPEED");
    EXPECT_EQ(badLane.status, 400);
    EXPECT_EQ(firstCode(e2e::bodyOf(badLane)), 69637);
    const e2e::Response badLink = get("/1.0/servers/0/controllers/gen7/12a/operations/LINK-SPEED");
    EXPECT_EQ(badLink.status, 404);
    EXPECT_EQ(firstCode(e2e::bodyOf(badLink)), 69633);
}

// Takes the controller to a pending change and back. The refused requests are sent while HBA is
// pending, so the value 2 afterwards shows that a refusal neither replaces nor cancels it. The
// support bit is patched away last, when nothing is pending any more.
TEST_F(ControllerOperations, PersonalityChangeWaitsForTheRestartAndAsksForANewLogin)
{
    const std::string personality = CONTROLLER + "/operations/PERSONALITY";
    const std::string refresh = CONTROLLER + "/operations/refresh";
    const json::Object before = value(personality);
    EXPECT_EQ(texts(before["parameters"]["allowedMode"]), (std::vector<std::string>{"HBA", "JBOD", "RAID"}));
    EXPECT_EQ(text(before["parameters"], "mode"), "RAID");
    EXPECT_EQ(flags(before["properties"], "isAllowed"), std::vector<bool>{true});
    EXPECT_EQ(flags(before["properties"], "isRebootRequired"), std::vector<bool>{true});
    EXPECT_EQ(text(before["properties"], "state"), "NONE");
    EXPECT_FALSE(static_cast<const json::Object&>(before["parameters"]).Has("pendingRequest"));

    const e2e::Response changed = post(personality, R"({"action": "CHANGE", "parameters": {"mode": "HBA"}})");
    ASSERT_EQ(changed.status, 200) << changed.body;
    const json::Object answer = e2e::bodyOf(changed);
    // A reference into answer, which is why the parsed body is kept in a named object and not used
    // as a temporary.
    const json::Array& status = answer["status"];
    // Server "0" is this host: no new login after the restart.
    ASSERT_EQ(status.Size(), 2u) << changed.body;
    EXPECT_EQ(static_cast<const json::Number&>(static_cast<const json::Object&>(status[1])["code"]).Value(), 69642);
    EXPECT_TRUE(static_cast<const json::Boolean&>(answer["value"]["isRebootRequired"]).Value());
    // HBA is held as 2 and the running RAID as 1: the change is noted for the restart while the
    // controller goes on as it is.
    EXPECT_EQ(number(model(), "pendingPersonality"), 2);
    EXPECT_EQ(number(model(), "personality"), 1);

    // The write's answer came: the next read shows it.
    const json::Object pending = value(personality);
    EXPECT_EQ(text(pending["properties"], "state"), "PENDING");
    EXPECT_EQ(text(pending["parameters"], "pendingRequest"), "HBA");

    // A wrong word gets a different code by where it stands: "change" as the action is 69633,
    // "hba" as the mode is 69637. So action and mode both have to be written in capitals.
    const struct {
        std::string body;
        const std::string* session;
        long status;
        long long code;  // -1: no status, as the server refuses a read-only write
    } refused[] = {
        {R"({"action": "CHANGE", "parameters": {"mode": "HBA"}})", viewer, 403, 5059},
        {R"({"action": "change", "parameters": {"mode": "HBA"}})", admin, 400, 69633},
        {R"({"parameters": {"mode": "HBA"}})", admin, 400, 69633},
        {R"({"action": "CHANGE", "parameters": {"mode": "hba"}})", admin, 400, 69637},
        {R"({"action": "CHANGE", "parameters": {"mode": "EPD"}})", admin, 400, 69637},
    };
    for (const auto& r : refused) {
        const e2e::Response answer = post(personality, r.body, r.session);
        EXPECT_EQ(answer.status, r.status) << r.body;
        EXPECT_EQ(firstCode(e2e::bodyOf(answer)), r.code) << r.body;
    }
    // A personality the controller cannot change to is its own refusal.
    const e2e::Response notTarget = post(personality, R"({"action": "CHANGE", "parameters": {"mode": "SDS"}})");
    EXPECT_EQ(notTarget.status, 500);
    EXPECT_EQ(number(model(), "pendingPersonality"), 2);

    // Back to the running one: done at once, nothing to restart for.
    const e2e::Response back = post(personality, R"({"action": "CHANGE", "parameters": {"mode": "RAID"}})");
    ASSERT_EQ(back.status, 200);
    // One status and no value: the answer has neither the restart notice nor the isRebootRequired
    // member that the change to HBA brought.
    EXPECT_EQ(static_cast<const json::Array&>(e2e::bodyOf(back)["status"]).Size(), 1u);
    EXPECT_FALSE(e2e::bodyOf(back).Has("value"));
    // 0 means that no change is pending; asking for the running personality takes the earlier
    // request back.
    EXPECT_EQ(number(model(), "pendingPersonality"), 0);
    ASSERT_EQ(post(refresh, "").status, 200);
    EXPECT_EQ(text(value(personality)["properties"], "state"), "NONE");

    // Without support nothing is offered and a change is refused.
    ASSERT_EQ(sim("patch 0 ctrl _QX_CTRL_INFO supportPersonalityChange=0"), "ok");
    ASSERT_EQ(post(refresh, "").status, 200);
    const json::Object unsupported = value(personality);
    EXPECT_EQ(texts(unsupported["parameters"]["allowedMode"]), std::vector<std::string>{"NONE"});
    EXPECT_EQ(text(unsupported["parameters"], "mode"), "NONE");
    EXPECT_EQ(flags(unsupported["properties"], "isAllowed"), std::vector<bool>{false});
    // The same body that was accepted at the start of the test; only the support bit differs now.
    const e2e::Response refusedChange = post(personality, R"({"action": "CHANGE", "parameters": {"mode": "HBA"}})");
    EXPECT_EQ(refusedChange.status, 400);
    EXPECT_EQ(firstCode(e2e::bodyOf(refusedChange)), 69637);
}

// Reads the offered profiles, sends ids that are not among them, then selects profile 2 and takes
// that back by selecting the running profile 1. The pending value in the simulator is checked
// after each stage.
TEST_F(ControllerOperations, ProfileListsTheControllersProfilesAndSelectsOneForTheRestart)
{
    const std::string profile = CONTROLLER + "/operations/PROFILE";
    const std::string refresh = CONTROLLER + "/operations/refresh";
    const json::Object before = value(profile, admin);
    EXPECT_EQ(flags(value(profile, viewer)["properties"], "isAllowed"), std::vector<bool>{false});
    EXPECT_EQ(flags(before["properties"], "isAllowed"), std::vector<bool>{true});
    EXPECT_EQ(flags(before["properties"], "isRebootRequired"), std::vector<bool>{true});
    EXPECT_EQ(number(before["parameters"], "id"), 1);
    EXPECT_FALSE(static_cast<const json::Object&>(before["parameters"]).Has("pendingRequest"));
    std::vector<double> ids;
    // The ids are gathered in the order of the answer and compared first, so the entry at index 1
    // taken below is known to be profile 2.
    for (const json::UnknownElement& e : static_cast<const json::Array&>(before["parameters"]["allowed"]))
        ids.push_back(number(e, "id"));
    EXPECT_EQ(ids, (std::vector<double>{1, 2}));
    const json::Object& second = static_cast<const json::Array&>(before["parameters"]["allowed"])[1];
    EXPECT_EQ(number(second["maxLimit"], "virtualDrive"), 32);
    EXPECT_EQ(number(second["maxLimit"], "PCIeDevice"), 32);

    // Several ids would turn into a valid one if they were cut down instead of checked: 65538 is
    // 65536 + 2 and -65535 is 1 in 16 bits, and 2.5 rounds down to 2. 0 and 3 are the whole
    // numbers next to the valid 1 and 2.
    const struct {
        std::string body;
        const std::string* session;
        long status;
        long long code;  // -1: no status, as the server refuses a read-only write
    } refused[] = {
        {R"({"action": "CHANGE", "parameters": {"id": 2}})", viewer, 403, 5059},
        {R"({"action": "change", "parameters": {"id": 2}})", admin, 400, 69633},
        {R"({"action": "CHANGE", "parameters": {"id": 0}})", admin, 400, 69637},
        {R"({"action": "CHANGE", "parameters": {"id": 3}})", admin, 400, 69637},
        {R"({"action": "CHANGE", "parameters": {"id": -65535}})", admin, 400, 69637},
        {R"({"action": "CHANGE", "parameters": {"id": 65538}})", admin, 400, 69637},
        {R"({"action": "CHANGE", "parameters": {"id": 2.5}})", admin, 400, 69637},
    };
    for (const auto& r : refused) {
        const e2e::Response answer = post(profile, r.body, r.session);
        EXPECT_EQ(answer.status, r.status) << r.body;
        EXPECT_EQ(firstCode(e2e::bodyOf(answer)), r.code) << r.body;
    }
    // 65535 stands for no pending profile, as the last line of the test shows again after the
    // change is taken back. The refused rows have left nothing behind.
    EXPECT_EQ(number(model(), "pendingProfile"), 65535);

    const e2e::Response chosen = post(profile, R"({"action": "CHANGE", "parameters": {"id": 2}})");
    ASSERT_EQ(chosen.status, 200) << chosen.body;
    EXPECT_EQ(static_cast<const json::Array&>(e2e::bodyOf(chosen)["status"]).Size(), 2u);
    EXPECT_EQ(number(model(), "pendingProfile"), 2);
    ASSERT_EQ(post(refresh, "").status, 200);
    EXPECT_EQ(number(value(profile)["parameters"], "pendingRequest"), 2);

    ASSERT_EQ(post(profile, R"({"action": "CHANGE", "parameters": {"id": 1}})").status, 200);
    // Choosing the profile in force is no change, so the pending 2 gives way to the value for
    // none.
    EXPECT_EQ(number(model(), "pendingProfile"), 65535);
}

// The behaviour descriptor's mode entries by mode, and an entry's
// parameter defaults by key (booleans as "true"/"false").
std::map<std::string, std::map<std::string, std::string>> behaviorModes(const json::Object& descriptor)
{
    std::map<std::string, std::map<std::string, std::string>> modes;
    for (const json::UnknownElement& e : static_cast<const json::Array&>(descriptor["parameters"]["allowed"])) {
        const json::Object& entry = e;
        // The lookup creates the mode's entry before the parameters are checked, so a mode without
        // any still appears, with an empty map. RAID-0 and NONE are expected in that form.
        auto& defaults = modes[text(entry, "mode")];
        if (!entry.Has("parameters")) continue;
        const json::Object& parameters = entry["parameters"];
        for (auto p = parameters.Begin(); p != parameters.End(); ++p) {
            const json::UnknownElement& d = static_cast<const json::Object&>(p->element)["default"];
            // A default is taken to be a string or a boolean. "smartMode" is of the first kind,
            // and the enable switches become "true" or "false", so that one map type can hold
            // both.
            defaults[p->name] = d.type() == json::Type::String
                                    ? static_cast<const json::String&>(d).Value()
                                    : static_cast<const json::Boolean&>(d).Value() ? "true" : "false";
        }
    }
    return modes;
}

// Goes through four setups in turn: a personality change pending, a single-mode controller, the
// same controller patched to offer its write, and a multi-mode one. Each is made by patches and
// cleared or added to before the next, so a step moved elsewhere would meet another controller.
// The mode change itself is not a patch and is undone by a request at the end.
TEST_F(ControllerOperations, BehaviorChangeKeepsEachModesParametersAndWaitsForTheRestartOfAModeChange)
{
    const std::string behavior = CONTROLLER + "/operations/BEHAVIOR";
    const std::string refresh = CONTROLLER + "/operations/refresh";
    // Combines the refresh with the read, because the patches go to the simulator and the server
    // would still answer from its copy. It uses EXPECT, as ASSERT cannot be used in a lambda that
    // returns a value.
    auto reread = [&] {
        EXPECT_EQ(post(refresh, "").status, 200);
        return value(behavior);
    };
    // A personality change on its way holds every behaviour change back.
    ASSERT_EQ(sim("patch 0 ctrl _QX_CTRL_PERSONALITY pendingMode=2"), "ok");
    EXPECT_EQ(text(reread()["properties"], "state"), "PENDING");
    const e2e::Response whilePending = post(behavior, R"({"action": "CHANGE", "parameters": {"mode": "EPD"}})");
    EXPECT_EQ(whilePending.status, 400);
    EXPECT_EQ(firstCode(e2e::bodyOf(whilePending)), 69637);
    ASSERT_EQ(sim("patch 0 ctrl clear"), "ok");

    // A single-mode controller offers its parameters only as SDS in EPD.
    const json::Object raid = reread();
    EXPECT_EQ(text(raid["properties"], "state"), "NONE");
    EXPECT_EQ(flags(raid["properties"], "isAllowed"), std::vector<bool>{false});
    EXPECT_EQ(flags(raid["properties"], "isRebootRequired"), std::vector<bool>{true});
    // One mode, and nothing to set in it: the map holds RAID-0 with no parameters. decltype names
    // the map type without writing it out again.
    EXPECT_EQ(behaviorModes(raid), (decltype(behaviorModes(raid)){{"RAID-0", {}}}));
    // What it does not offer it does not send; in EPD it offers its write,
    // which names no mode and carries no multipath.
    const char* const singleBody = R"({"action": "CHANGE", "parameters": {"mode": "EPD",
        "parameters": {"enableAutoSecure": true, "enableMultipath": true, "enableErrorRecovery": "yes"}}})";
    // Read just before the refused write, so the comparison does not depend on which mode the
    // controller had been left in.
    const double modeBefore = number(model(), "behaviorMode");
    const e2e::Response unoffered = post(behavior, singleBody);
    EXPECT_EQ(unoffered.status, 400) << unoffered.body;
    EXPECT_EQ(firstCode(e2e::bodyOf(unoffered)), 69637);
    EXPECT_EQ(number(model(), "behaviorMode"), modeBefore);
    ASSERT_EQ(sim("patch 0 ctrl _QX_CTRL_PERSONALITY currentMode=4"), "ok");
    ASSERT_EQ(sim("patch 0 ctrl _QX_AUTO_CFG_PARAMETER autoConfigOption=5"), "ok");
    EXPECT_EQ(flags(reread()["properties"], "isAllowed"), std::vector<bool>{true});
    const e2e::Response single = post(behavior, singleBody);
    ASSERT_EQ(single.status, 200) << single.body;
    EXPECT_EQ(static_cast<const json::Array&>(e2e::bodyOf(single)["status"]).Size(), 1u);
    // The body says EPD, yet the mode in the simulator is 2, the same value the return to RAID-0
    // leaves at the end of the test. One status also means that no restart is asked for.
    EXPECT_EQ(number(model(), "behaviorMode"), 2);
    const json::Object epd = reread();
    EXPECT_EQ(flags(epd["properties"], "isAllowed"), std::vector<bool>{true});
    // Of the three parameters sent, only enableAutoSecure is taken. enableErrorRecovery stays
    // false because "yes" is no boolean, and enableMultipath does not appear among the parameters
    // of this mode.
    EXPECT_EQ(behaviorModes(epd)["EPD"],
              (std::map<std::string, std::string>{{"enableSESManagement", "true"},
                                                  {"enableAutoSecure", "true"},
                                                  {"enableLowLatencyWithDRAM", "false"},
                                                  {"enableErrorRecovery", "false"},
                                                  {"enableFailOnError", "true"},
                                                  {"enablePinnedCache", "true"}}));

    // A multi-mode controller lists each mode it may take with what its
    // mask allows; "NONE" shows none without the extended parameters.
    ASSERT_EQ(sim("patch 0 ctrl clear"), "ok");
    // The mask 0x65 is 0110 0101 in binary, with four bits set, and four modes are expected in the
    // list.
    ASSERT_EQ(sim("patch 0 ctrl _QX_AUTO_CFG_PARAMETER supportMultiBehaviorMode=1 supportedModeMap=0x65"), "ok");
    const json::Object multi = reread();
    EXPECT_EQ(flags(multi["properties"], "isAllowed"), std::vector<bool>{true});
    auto modes = behaviorModes(multi);
    // Has to come before the lookups, since operator[] adds an entry for a mode that is not there
    // and would change the size. On a failure the whole descriptor is printed.
    ASSERT_EQ(modes.size(), 4u) << written(multi);
    EXPECT_TRUE(modes["NONE"].empty());
    EXPECT_EQ(modes["EPD"].size(), 6u);
    EXPECT_EQ(modes["JBOD"].size(), 11u);
    EXPECT_EQ(modes["JBOD"]["smartMode"], "DEFAULT");

    // Another mode: its own stored parameters with the body's on top, in
    // force after the restart.
    const e2e::Response toJbod = post(behavior, R"({"action": "CHANGE", "parameters": {"mode": "JBOD",
        "parameters": {"enableMultipath": true, "smartMode": "RECOVERED-ERROR"}}})");
    ASSERT_EQ(toJbod.status, 200) << toJbod.body;
    const json::Object toJbodAnswer = e2e::bodyOf(toJbod);
    const json::Array& restart = toJbodAnswer["status"];
    ASSERT_EQ(restart.Size(), 2u) << toJbod.body;
    // The restart notice has another form here: code 116 with the text "0x1100A". That is 69642 in
    // decimal, the number the personality change gives as the code itself.
    EXPECT_EQ(static_cast<const json::Number&>(static_cast<const json::Object&>(restart[1])["code"]).Value(), 116);
    EXPECT_EQ(text(restart[1], "description"), "0x1100A");
    EXPECT_EQ(number(model(), "behaviorMode"), 6);
    // The mode in force again: done at once, the earlier change kept.
    ASSERT_EQ(post(refresh, "").status, 200);
    const e2e::Response again = post(behavior, R"({"action": "CHANGE", "parameters": {"mode": "JBOD",
        "parameters": {"enableXCopy": true, "smartMode": "unit-attention"}}})");
    // The body mixes a good and a bad value: enableXCopy is stored, while "unit-attention" in
    // lower case is passed over and the request still succeeds.
    ASSERT_EQ(again.status, 200) << again.body;
    EXPECT_EQ(static_cast<const json::Array&>(e2e::bodyOf(again)["status"]).Size(), 1u);
    modes = behaviorModes(reread());
    // enableMultipath came with the first change and was not named in the second, so it shows that
    // a change is laid over the stored parameters and does not replace them.
    EXPECT_EQ(modes["JBOD"]["enableMultipath"], "true");
    EXPECT_EQ(modes["JBOD"]["enableXCopy"], "true");
    EXPECT_EQ(modes["JBOD"]["smartMode"], "RECOVERED-ERROR");
    // The parameters are kept per mode: two writes to JBOD have left those of EPD alone.
    EXPECT_EQ(modes["EPD"]["enableSESManagement"], "true");

    // The path is part of each row because the last one tests the controller id and not the body:
    // "1a" is refused although the action is a valid word.
    const struct {
        std::string path;
        std::string body;
        const std::string* session;
        long status;
        long long code;  // -1: no status, as the server refuses a read-only write
    } refused[] = {
        {behavior, R"({"action": "CHANGE", "parameters": {"mode": "EPD"}})", viewer, 403, 5059},
        {behavior, R"({"action": "change", "parameters": {"mode": "EPD"}})", admin, 400, 69633},
        {behavior, R"({"parameters": {"mode": "EPD"}})", admin, 400, 69633},
        {behavior, R"({"action": "CHANGE", "parameters": {"mode": "raid-0"}})", admin, 400, 69637},
        {behavior, R"({"action": "CHANGE", "parameters": {"mode": "SSC and non-SSC R0"}})", admin, 400, 69637},
        // A mode the controller does not offer is its own refusal.
        {behavior, R"({"action": "CHANGE", "parameters": {"mode": "Single SSC R0"}})", admin, 400, 3},
        {"/1.0/servers/0/controllers/gen7/1a/operations/BEHAVIOR", R"({"action": "CHANGE"})", admin, 400, 69637},
    };
    for (const auto& r : refused) {
        const e2e::Response answer = post(r.path, r.body, r.session);
        EXPECT_EQ(answer.status, r.status) << r.body;
        EXPECT_EQ(firstCode(e2e::bodyOf(answer)), r.code) << r.body;
    }
    const e2e::Response badId = get("/1.0/servers/0/controllers/gen7/1a/operations/BEHAVIOR");
    EXPECT_EQ(badId.status, 400);
    EXPECT_EQ(firstCode(e2e::bodyOf(badId)), 69637);
    // Neither the refused rows nor the read with a bad id moved the controller from JBOD, which it
    // holds as 6.
    EXPECT_EQ(number(model(), "behaviorMode"), 6);

    // Back to the mode the other tests know.
    ASSERT_EQ(post(behavior, R"({"action": "CHANGE", "parameters": {"mode": "RAID-0"}})").status, 200);
    EXPECT_EQ(number(model(), "behaviorMode"), 2);
}

// Checks how the routes treat a controller id that does not fit, before any operation is looked
// at. The bodies of the POST rows hold a valid action, so the id is the only thing left to refuse.
TEST_F(ControllerOperations, FrameRefusesIdsAndProgressAnswersStatusAlone)
{
    const e2e::Response progress = get(CONTROLLER + "/operations/PROGRESS");
    EXPECT_EQ(progress.status, 200);
    EXPECT_EQ(firstCode(e2e::bodyOf(progress)), 0);
    EXPECT_FALSE(e2e::bodyOf(progress).Has("value"));
    // The id 4294967296 is 2^32: cut to 32 bits it would be 0 and reach a real controller. "-1",
    // "0x1" and "12a" are likewise forms that a lenient number reader would accept in whole or in
    // part.
    const struct {
        const char* method;
        std::string path;
        const char* body;  // an action the route takes, for a POST
        long status;
        long long code;  // -1: no status, as the server refuses a read-only write
    } cases[] = {
        {"GET", "/1.0/servers/0/controllers/gen7/12a/operations/PROGRESS", "", 404, 69633},
        {"GET", "/1.0/servers/0/controllers/gen7/4294967296/operations/CONSISTENCY-CHECK", "", 404, 69633},
        {"GET", "/1.0/servers/0/controllers/gen7/-1/operations/PATROL-READ", "", 404, 69633},
        {"POST", "/1.0/servers/0/controllers/gen7/1a/operations/PATROL-READ", R"({"action": "START"})", 404, 69633},
        {"POST", "/1.0/servers/0/controllers/gen7/0x1/operations/CONSISTENCY-CHECK", R"({"action": "SCHEDULE"})", 404,
         69633},
        // The profile routes, as those of the lane speed and the factory
        // repurpose, refuse an id that is no number as an invalid one.
        {"GET", "/1.0/servers/0/controllers/gen7/0x1/operations/PROFILE", "", 400, 69637},
        {"POST", "/1.0/servers/0/controllers/gen7/1a/operations/PROFILE", R"({"action": "CHANGE"})", 400, 69637},
    };
    for (const auto& c : cases) {
        // Goes to the rig directly, as the method is taken from the table; get and post each fix
        // theirs.
        const e2e::Response r = rig->request(c.method, rig->uriPrefix() + c.path, c.body, {*admin});
        EXPECT_EQ(r.status, c.status) << c.method << " " << c.path;
        EXPECT_EQ(firstCode(e2e::bodyOf(r)), c.code) << c.method << " " << c.path;
    }
}

// Two QX controllers: the first's logical drive 0 holds an operating
// system, the second's hold nothing; each has a drive left unconfigured.
const char* const CONFIGURATION_TOPOLOGY = R"({"clock": "manual", "controllers": [
  {"kind": "QX", "product": "SIM RAID 8i", "serial": "CO0", "sasAddress": "0x50000000000e0c00",
   "pci": {"bus": 3, "device": 0, "function": 0},
   "enclosures": [{"id": 252, "slots": 8}],
   "drives": [
     {"deviceId": 8, "enclosure": 252, "slot": 0, "blocks": 1953525168, "state": "online"},
     {"deviceId": 9, "enclosure": 252, "slot": 1, "blocks": 1953525168, "state": "online"},
     {"deviceId": 10, "enclosure": 252, "slot": 2, "blocks": 1953525168, "state": "online"},
     {"deviceId": 11, "enclosure": 252, "slot": 3, "blocks": 1953525168}],
   "arrays": [{"ref": 0, "drives": [8, 9]}, {"ref": 1, "drives": [10]}],
   "virtualDrives": [
     {"targetId": 0, "raid": 1, "arrays": [0], "name": "system", "label": "mbr-boot"},
     {"targetId": 1, "raid": 0, "arrays": [1], "name": "data"},
     {"targetId": 2, "raid": 0, "arrays": [1], "name": "more"}]},
  {"kind": "QX", "product": "SIM RAID 8i", "serial": "CO1", "sasAddress": "0x50000000000e0c01",
   "pci": {"bus": 4, "device": 0, "function": 0},
   "enclosures": [{"id": 252, "slots": 8}],
   "drives": [
     {"deviceId": 8, "enclosure": 252, "slot": 0, "blocks": 1953525168, "state": "online"},
     {"deviceId": 9, "enclosure": 252, "slot": 1, "blocks": 1953525168}],
   "arrays": [{"ref": 0, "drives": [8]}],
   "virtualDrives": [{"targetId": 0, "raid": 0, "arrays": [0], "name": "data"}]}
]})";

// A second fixture, since these tests need two controllers with different contents and remove
// configurations on the way. It has no SetUp or TearDown of its own, so a test that patches a
// controller clears the patch and refreshes by itself.
class ConfigurationOperations : public e2e::LoggedInTest<ConfigurationOperations> {
public:
    static constexpr const char* NAME = "configurationoperations";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        // Writes the topology to the test's folder and passes its path in the environment. The
        // trace path set here is the file that traced reads, so the two names have to stay the
        // same.
        e2e::writeFile(folder + "/topology.json", CONFIGURATION_TOPOLOGY);
        options.env["ZALTRA_SIM_TOPOLOGY"] = folder + "/topology.json";
        options.env["ZALTRA_SIM_TRACE"] = folder + "/trace.txt";
    }

protected:
    // The session has no default here, so each call shows which account it uses. It is
    // dereferenced and must not be null.
    static e2e::Response call(const std::string& method, const std::string& path, const std::string& body,
                              const std::string* session)
    {
        return rig->request(method, rig->uriPrefix() + path, body, {*session});
    }
    // How many commands of the opcode the library received since the trace
    // was last cleared.
    static std::size_t traced(const std::string& opcode)
    {
        // The file is read again at each call, so the count includes the commands logged up to
        // then.
        std::istringstream in(e2e::readFile(*folder + "/trace.txt"));
        std::size_t n = 0;
        // A line counts once if it contains the opcode as text, so the number has to be written as
        // the trace writes it: "0x04070000" matches, a shorter form of the same value would not.
        // The comparison yields 0 or 1 and is added directly.
        for (std::string line; std::getline(in, line);) n += line.find("opcode=" + opcode) != std::string::npos;
        return n;
    }
    // Puts both counts in one string, so that a single expectation covers them and a failure reads
    // as "2 arrays, 3 virtual drives". The numbers come from the simulator and not through the
    // server.
    static std::string configurationOf(int controller)
    {
        json::Object state;
        json::Reader::Read(state, sim("state"));
        const json::Array& controllers = state["controllers"];
        const json::Object& c = controllers[controller];
        return std::to_string(static_cast<const json::Array&>(c["arrays"]).Size()) + " arrays, " +
               std::to_string(static_cast<const json::Array&>(c["virtualDrives"]).Size()) + " virtual drives";
    }
};

const std::string CONFIGURATION0 = "/1.0/servers/0/controllers/gen7/0/operations/CONFIGURATION";
const std::string CONFIGURATION1 = "/1.0/servers/0/controllers/gen7/1/operations/CONFIGURATION";
const std::string REFRESH0 = "/1.0/servers/0/controllers/gen7/0/operations/refresh";
const std::string REFRESH1 = "/1.0/servers/0/controllers/gen7/1/operations/refresh";

// Compares controller 0, whose system drive blocks both actions, with controller 1, where the
// offer depends on the firmware's answer. It needs the topology as it was loaded, with its arrays
// and logical drives still there.
TEST_F(ConfigurationOperations, DescriptorOffersClearAndPurgeWithTheElementsToBuildOn)
{
    const json::Object answer = e2e::bodyOf(call("GET", CONFIGURATION0, "", admin));
    EXPECT_EQ(firstCode(answer), 0);
    // This and properties refer into answer, which therefore has to stay a named object for the
    // whole test.
    const json::Object& value = answer["value"];
    const json::Object& properties = value["properties"];
    EXPECT_EQ(text(properties, "type"), "CONFIGURATION");
    EXPECT_EQ(text(properties, "subType"), "NONE");
    // A configuration is added to by the creation routes, not by this
    // operation's POST, so ADD is not offered.
    EXPECT_EQ(texts(properties["action"]), (std::vector<std::string>{"CLEAR", "PURGE"}));
    // Its logical drive 0 holds the host's system, which neither CLEAR nor
    // PURGE asks to confirm: neither is offered.
    EXPECT_EQ(flags(properties, "isAllowed"), (std::vector<bool>{false, false}));
    EXPECT_EQ(flags(properties, "isRebootRequired"), std::vector<bool>(2, false));
    EXPECT_EQ(text(properties, "state"), "NONE");
    // Where a creation may build: the controller, then one group per
    // first array of a logical drive.
    std::vector<std::string> elements;
    for (const json::UnknownElement& e : static_cast<const json::Array&>(value["parameters"]["allowedElement"]))
        elements.push_back(text(static_cast<const json::Object&>(e)["element"], "type") + " " +
                           text(static_cast<const json::Object&>(e)["element"], "uri"));
    const std::string controller = rig->uriPrefix() + "/1.0/servers/0/controllers/gen7/0";
    // Drives 1 and 2 both lie on array 1, so the three logical drives give two groups, each listed
    // once and after the controller.
    EXPECT_EQ(elements, (std::vector<std::string>{"CONTROLLER " + controller,
                                                  "DRIVE-GROUP " + controller + "/driveGroups/0",
                                                  "DRIVE-GROUP " + controller + "/driveGroups/1"}));

    // A read-only caller sees the same offer, none of it allowed.
    const json::Object readOnly = e2e::bodyOf(call("GET", CONFIGURATION0, "", viewer))["value"];
    EXPECT_EQ(flags(readOnly["properties"], "isAllowed"), (std::vector<bool>{false, false}));
    // Unlike the consistency check, this descriptor keeps its parameters for a read-only caller;
    // only the flags say what is not allowed, and here they are false for both callers.
    EXPECT_TRUE(readOnly.Has("parameters"));

    // The SSD-cache variant names itself and offers no elements.
    const json::Object tidewell = e2e::bodyOf(call("GET", CONFIGURATION0 + "?subtype=TIDEWELL", "", admin))["value"];
    // The query was sent as "subtype" and comes back as "subType", so the key is accepted in lower
    // case while the answer uses its own spelling.
    EXPECT_EQ(text(tidewell["self"], "uri"), rig->uriPrefix() + CONFIGURATION0 + "?subType=TIDEWELL");
    EXPECT_EQ(text(tidewell["properties"], "subType"), "TIDEWELL");
    EXPECT_FALSE(tidewell.Has("parameters"));

    // The second controller holds no system: the simulated controller
    // allows clearing, not purging; the purge bit of the allowed
    // operations is read anew once the command layer's cache of the
    // controller is refreshed.
    const auto offered = [] {
        return flags(e2e::bodyOf(call("GET", CONFIGURATION1, "", admin))["value"]["properties"], "isAllowed");
    };
    EXPECT_EQ(offered(), (std::vector<bool>{true, false}));
    // Setting this bit to 1 is what makes PURGE allowed, though its name reads the other way; the
    // expectation after the refresh turns from false to true.
    ASSERT_EQ(sim("patch 1 ctrl _QX_CONFIG_ALLOWED_OPS disallowForceClearConfig=1"), "ok");
    ASSERT_EQ(call("POST", REFRESH1, "", admin).status, 200);
    EXPECT_EQ(offered(), (std::vector<bool>{true, true}));
    // Nothing clears patches between the tests of this fixture, so the bit is taken back here and
    // the server made to read it again.
    ASSERT_EQ(sim("patch 1 ctrl clear"), "ok");
    ASSERT_EQ(call("POST", REFRESH1, "", admin).status, 200);
}

// Proves the effect of a refresh by counting commands: the simulator's trace shows whether a read
// reached the controller or was answered from the cache.
TEST_F(ConfigurationOperations, RefreshSendsTheNextReadsToTheController)
{
    // The unknown query parameter is there to show that the route still matches with one.
    const json::Object descriptor = e2e::bodyOf(call("GET", REFRESH0 + "?x=1", "", admin))["value"];
    EXPECT_EQ(text(descriptor["upon"], "uri"), rig->uriPrefix() + "/1.0/servers/0/controllers/gen7/0");
    EXPECT_EQ(text(descriptor["properties"], "type"), "REFRESH");
    EXPECT_EQ(flags(descriptor["properties"], "isAllowed"), std::vector<bool>{true});

    // Read twice, the allowed operations come from the cache; after a
    // refresh, from the controller again.
    const auto reads = [] {
        sim("trace clear");
        call("GET", CONFIGURATION0, "", admin);
        call("GET", CONFIGURATION0, "", admin);
        return traced("0x04070000");
    };
    // Fills the cache first, so that the 0 expected next does not depend on what an earlier test
    // read.
    call("GET", CONFIGURATION0, "", admin);
    EXPECT_EQ(reads(), 0u);
    ASSERT_EQ(call("POST", REFRESH0, "", admin).status, 200);
    EXPECT_EQ(reads(), 1u);

    // Both are 404, told apart by the code: 9 is a number with no controller behind it, 69634,
    // while "9a" is no id at all, 69633.
    const struct {
        std::string path;
        long status;
        long long code;  // -1: no status, as the server refuses a read-only write
    } refused[] = {
        {"/1.0/servers/0/controllers/gen7/9/operations/refresh", 404, 69634},
        {"/1.0/servers/0/controllers/gen7/9a/operations/refresh", 404, 69633},
    };
    for (const auto& r : refused) {
        const e2e::Response answer = call("POST", r.path, "", admin);
        EXPECT_EQ(answer.status, r.status) << r.path;
        EXPECT_EQ(firstCode(e2e::bodyOf(answer)), r.code) << r.path;
        EXPECT_FALSE(e2e::bodyOf(answer).Has("value")) << r.path;
    }
}

// Starts with requests that must change nothing, then clears controller 1, then brings controller
// 0 to the point where a purge is allowed and runs. Both end without arrays or logical drives, so
// a test that needs the topology's configuration cannot follow this one on the same simulator.
TEST_F(ConfigurationOperations, ClearAndPurgeRemoveTheConfigurationUnlessADriveHoldsAnOperatingSystem)
{
    const struct {
        const std::string* path;
        const char* body;
        const std::string* session;
        long status;
        long long code;  // -1: no status, as the server refuses a read-only write
    } refused[] = {
        {&CONFIGURATION0, R"({"action": "PURGE"})", viewer, 403, 5059},
        {&CONFIGURATION0, R"({"action": "CLEAR"})", viewer, 403, 5059},
        // A word the route does not take, ADD (a creation's) among them.
        {&CONFIGURATION0, R"({"action": "purge"})", admin, 400, 69633},
        {&CONFIGURATION0, R"({"action": "ADD"})", admin, 400, 69633},
        // The controller allows no purge; drive 0 holds an operating system,
        // so the clearing refuses as the configuration route's own guard.
        {&CONFIGURATION0, R"({"action": "PURGE"})", admin, 400, 69637},
        {&CONFIGURATION0, R"({"action": "CLEAR"})", admin, 400, 69637},
    };
    for (const auto& r : refused) {
        const e2e::Response answer = call("POST", *r.path, r.body, r.session);
        EXPECT_EQ(answer.status, r.status) << r.body << " " << answer.body;
        EXPECT_EQ(firstCode(e2e::bodyOf(answer)), r.code) << r.body;
    }
    // The counts are those of the topology, which shows that no refused request removed a part
    // before it stopped.
    EXPECT_EQ(configurationOf(0), "2 arrays, 3 virtual drives");

    // Cleared through the configuration route where nothing holds a system.
    const e2e::Response cleared = call("POST", CONFIGURATION1, R"({"action": "CLEAR"})", admin);
    EXPECT_EQ(cleared.status, 200) << cleared.body;
    EXPECT_EQ(firstCode(e2e::bodyOf(cleared)), 0);
    EXPECT_EQ(configurationOf(1), "0 arrays, 0 virtual drives");

    // The controller allows the purge: the system drive, offline too,
    // still keeps it from running; once that drive is deleted, it runs.
    ASSERT_EQ(sim("patch 0 ctrl _QX_CONFIG_ALLOWED_OPS disallowForceClearConfig=1"), "ok");
    ASSERT_EQ(call("POST", REFRESH0, "", admin).status, 200);
    // Only the start of the reply is compared, as this command may answer with more text after
    // "ok"; rfind with position 0 matches at the beginning or not at all.
    ASSERT_EQ(sim("ld 0 0 state=offline").rfind("ok", 0), 0u);
    const e2e::Response kept = call("POST", CONFIGURATION0, R"({"action": "PURGE"})", admin);
    // The same request was refused in the table because the firmware did not allow a purge. The
    // firmware allows it now, so this refusal comes from the drive that holds the system, even
    // while it is offline.
    EXPECT_EQ(kept.status, 400) << kept.body;
    EXPECT_EQ(firstCode(e2e::bodyOf(kept)), 69637);
    EXPECT_EQ(configurationOf(0), "2 arrays, 3 virtual drives");
    const e2e::Response deleted =
        call("POST", "/1.0/servers/0/controllers/gen7/0/virtualdrives/0/operations/DELETE",
             R"({"action": "START", "parameters": {"purgeCache": false, "isDestructive": true}})", admin);
    ASSERT_EQ(deleted.status, 200) << deleted.body;
    e2e::Response purged;
    // The server may still count the deleted drive for a moment and answer 400, so the purge is
    // sent again until the answer is another one. purged is declared outside to keep that last
    // answer, whose status is then checked on its own.
    EXPECT_TRUE(eventually([&] {
        purged = call("POST", CONFIGURATION0, R"({"action": "PURGE"})", admin);
        return purged.status != 400;
    }));
    EXPECT_EQ(purged.status, 200) << purged.body;
    EXPECT_EQ(configurationOf(0), "0 arrays, 0 virtual drives");
    ASSERT_EQ(sim("patch 0 ctrl clear"), "ok");
}

// Only controller 0 is given the support bit, so controller 1 serves as the counterpart
// throughout: its flag is false, its request is refused and it ends with nothing pending.
TEST_F(ConfigurationOperations, FactoryRepurposeReachesTheControllerOnlyWhereItIsSupported)
{
    const std::string repurpose0 = "/1.0/servers/0/controllers/gen7/0/operations/FACTORY-REPURPOSE";
    const std::string repurpose1 = "/1.0/servers/0/controllers/gen7/1/operations/FACTORY-REPURPOSE";
    ASSERT_EQ(sim("patch 0 ctrl _QX_CTRL_INFO supportFactoryRepurpose=1"), "ok");
    ASSERT_EQ(call("POST", REFRESH0, "", admin).status, 200);
    const json::Object supported = e2e::bodyOf(call("GET", repurpose0, "", admin))["value"];
    EXPECT_EQ(texts(supported["properties"]["action"]), std::vector<std::string>{"CHANGE"});
    EXPECT_EQ(flags(supported["properties"], "isAllowed"), std::vector<bool>{true});
    EXPECT_EQ(flags(e2e::bodyOf(call("GET", repurpose1, "", admin))["value"]["properties"], "isAllowed"),
              std::vector<bool>{false});

    // Emptied just before the refused requests, so that the counts below belong to this test's own
    // POSTs.
    sim("trace clear");
    const struct {
        const std::string* path;
        const char* body;
        const std::string* session;
        long status;
        long long code;  // -1: no status, as the server refuses a read-only write
    } refused[] = {
        {&repurpose0, R"({"action": "CHANGE"})", viewer, 403, 5059},
        {&repurpose0, R"({"action": "change"})", admin, 400, 69633},
        {&repurpose1, R"({"action": "CHANGE"})", admin, 400, 69637},
    };
    for (const auto& r : refused) {
        const e2e::Response answer = call("POST", *r.path, r.body, r.session);
        EXPECT_EQ(answer.status, r.status) << *r.path << " " << r.body;
        EXPECT_EQ(firstCode(e2e::bodyOf(answer)), r.code) << *r.path << " " << r.body;
    }
    // A refusal in the answer is not enough here; the command must not have been sent to either
    // controller. The accepted request later raises the count to exactly 1.
    EXPECT_EQ(traced("0x01190700"), 0u);

    const e2e::Response done = call("POST", repurpose0, R"({"action": "CHANGE"})", admin);
    ASSERT_EQ(done.status, 200) << done.body;
    // Server "0" is this host: no new login after the restart.
    EXPECT_EQ(static_cast<const json::Array&>(e2e::bodyOf(done)["status"]).Size(), 2u) << done.body;
    EXPECT_TRUE(static_cast<const json::Boolean&>(e2e::bodyOf(done)["value"]["isRebootRequired"]).Value());
    EXPECT_EQ(traced("0x01190700"), 1u);
    // Read here instead of through a helper, because both controllers are compared from one and
    // the same state.
    json::Object state;
    json::Reader::Read(state, sim("state"));
    const json::Array& controllers = state["controllers"];
    EXPECT_TRUE(static_cast<const json::Boolean&>(static_cast<const json::Object&>(controllers[0])["factoryRepurposePending"]).Value());
    EXPECT_FALSE(static_cast<const json::Boolean&>(static_cast<const json::Object&>(controllers[1])["factoryRepurposePending"]).Value());

    const e2e::Response badId = call("GET", "/1.0/servers/0/controllers/gen7/x/operations/FACTORY-REPURPOSE", "", admin);
    EXPECT_EQ(badId.status, 400);
    EXPECT_EQ(firstCode(e2e::bodyOf(badId)), 69637);
    ASSERT_EQ(sim("patch 0 ctrl clear"), "ok");
    call("POST", REFRESH0, "", admin);
}

// Checks slot power in three steps: what the descriptor and the slot list say, the requests that
// must not reach the controller, and the three actions on slot 3. The slot starts and ends
// switched on.
TEST_F(ConfigurationOperations, SlotPowerFollowsOnOffAndCycleOnListedSlotsOnly)
{
    const std::string power = "/1.0/servers/0/controllers/gen7/0/operations/DFC-POWER-CONTROL";
    const json::Object descriptor = e2e::bodyOf(call("GET", power, "", admin))["value"];
    // The actions are the words the POST takes.
    EXPECT_EQ(e2e::texts(descriptor["properties"], "action"),
              (std::vector<std::string>{"POWER-ON", "POWER-OFF", "POWER-CYCLE"}));
    EXPECT_EQ(flags(descriptor["properties"], "isAllowed"), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(text(descriptor["parameters"], "infoUri").substr(0, 1), "/");

    auto slot3 = [&]() -> json::Object {
        const json::Object list = e2e::bodyOf(call("GET", power + "/info", "", viewer));
        const json::Array& values = list["values"];
        for (const json::UnknownElement& e : values) {
            const json::Object& slot = e;
            if (static_cast<const json::Number&>(slot["slotIndex"]).Value() == 3) return slot;
        }
        return json::Object();
    };
    const json::Object before = e2e::bodyOf(call("GET", power + "/info", "", viewer));
    EXPECT_EQ(static_cast<const json::Number&>(before["count"]).Value(), 8);
    json::Object slot = slot3();
    EXPECT_EQ(text(slot, "currentState"), "ON");
    // The enclosure's eight slots, not the slot's own number.
    EXPECT_EQ(static_cast<const json::Number&>(slot["box"]["slotCount"]).Value(), 8);

    sim("trace clear");
    // Some numbers would hit the real slot if they were cut to 16 bits: 65539 is 65536 + 3 and
    // 65788 is 65536 + 252. 3.5 would round down to 3, "252" is a string, and 8 is the first index
    // after the eight slots 0 to 7.
    const struct {
        const char* body;
        const std::string* session;
        long status;
        long long code;  // -1: no status, as the server refuses a read-only write
    } refused[] = {
        {R"({"action": "POWER-OFF", "enclosureId": 252, "slotIndex": 3})", viewer, 403, 5059},
        {R"({"action": "power-off", "enclosureId": 252, "slotIndex": 3})", admin, 400, 69633},
        {R"({"action": "POWER-OFF", "enclosureId": "252", "slotIndex": 3})", admin, 400, 69633},
        {R"({"action": "POWER-OFF", "enclosureId": 252, "slotIndex": 65539})", admin, 400, 69633},
        {R"({"action": "POWER-OFF", "enclosureId": 252, "slotIndex": 3.5})", admin, 400, 69633},
        {R"({"action": "POWER-OFF", "enclosureId": 252, "slotIndex": 8})", admin, 400, 69633},
        {R"({"action": "POWER-OFF", "enclosureId": 65788, "slotIndex": 3})", admin, 400, 69633},
        {R"({"action": "POWER-OFF", "slotIndex": 3})", admin, 400, 69633},
    };
    for (const auto& r : refused) {
        const e2e::Response answer = call("POST", power, r.body, r.session);
        EXPECT_EQ(answer.status, r.status) << r.body;
        EXPECT_EQ(firstCode(e2e::bodyOf(answer)), r.code) << r.body;
    }
    EXPECT_EQ(traced("0x09050000"), 0u);
    // The slot still has power, which together with the count of 0 shows that none of the refused
    // requests took effect.
    EXPECT_EQ(text(slot3(), "currentState"), "ON");

    // The slot is on to begin with, so POWER-OFF comes first and each action meets a state it can
    // change.
    const struct {
        const char* action;
        const char* state;
    } steps[] = {{"POWER-OFF", "OFF"}, {"POWER-ON", "ON"}, {"POWER-CYCLE", "ON"}};
    for (const auto& step : steps) {
        const std::string body =
            std::string(R"({"action": ")") + step.action + R"(", "enclosureId": 252, "slotIndex": 3})";
        const e2e::Response done = call("POST", power, body, admin);
        EXPECT_EQ(done.status, 200) << step.action << " " << done.body;
        // The state is polled, as the list may show it later than the answer. For POWER-CYCLE the
        // state is ON before and after, so this line alone does not show that anything was done.
        EXPECT_TRUE(eventually([&]() { return text(slot3(), "currentState") == step.state; })) << step.action;
    }
    // One command for each of the three actions, which is also the evidence that the power cycle
    // was sent.
    EXPECT_EQ(traced("0x09050000"), 3u);
    // The firmware refuses to power on a slot that is on.
    EXPECT_EQ(call("POST", power, R"({"action": "POWER-ON", "enclosureId": 252, "slotIndex": 3})", admin).status,
              500);
}

}  // namespace
