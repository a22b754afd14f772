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
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libsysbase/Json.h"

namespace {

const std::string CONTROLLER = "/1.0/servers/0/controllers/gen7/0";
const std::string CC = CONTROLLER + "/operations/CONSISTENCY-CHECK";
const std::string PR = CONTROLLER + "/operations/PATROL-READ";

std::string text(const json::Object& o, const char* name)
{
    auto found = o.Find(name);
    return found != o.End() && found->element.type() == json::Type::String
               ? static_cast<const json::String&>(found->element).Value()
               : std::string("<none>");
}

long long firstCode(const json::Object& o)
{
    auto status = o.Find("status");
    if (status == o.End() || status->element.type() != json::Type::Array) return -1;
    const json::Array& list = status->element;
    if (list.Size() == 0) return -1;
    const json::Object& first = list[0];
    return static_cast<long long>(static_cast<const json::Number&>(first["code"]).Value());
}

std::vector<bool> flags(const json::Object& properties, const char* name)
{
    std::vector<bool> out;
    for (const json::UnknownElement& e : static_cast<const json::Array&>(properties[name]))
        out.push_back(static_cast<const json::Boolean&>(e).Value());
    return out;
}

std::vector<std::string> texts(const json::Array& list)
{
    std::vector<std::string> out;
    for (const json::UnknownElement& e : list) out.push_back(static_cast<const json::String&>(e).Value());
    return out;
}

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
    struct tm when = {};
    when.tm_year = year - 1900;
    when.tm_mon = month - 1;
    when.tm_mday = day;
    when.tm_hour = hour;
    when.tm_min = minute;
    when.tm_sec = second;
    struct tm y2k = {};
    y2k.tm_year = 100;
    y2k.tm_mday = 1;
    return long(timegm(&when) - timegm(&y2k));
}

class ControllerOperations : public e2e::LoggedInTest<ControllerOperations> {
public:
    static constexpr const char* NAME = "controlleroperations";
    // Central European time, with its summer time, without the zone files.
    static void prepare(e2e::RigOptions& options, const std::string&)
    {
        options.env["TZ"] = "CET-1CEST,M3.5.0,M10.5.0/3";
    }

protected:
    void SetUp() override
    {
        // Two virtual drives on which the firmware allows a check.
        ASSERT_EQ(sim("patch 0 ld 0 _QX_LD_INFO allowedOps0=4"), "ok");
        ASSERT_EQ(sim("patch 0 ld 1 _QX_LD_INFO allowedOps0=4"), "ok");
        refreshCache();
    }
    void TearDown() override
    {
        if (rig == nullptr) return;
        if (text(model()["patrolRead"], "state") != "stopped") post(PR, R"({"action": "STOP"})");
        sim("patch 0 ld 0 clear");
        sim("patch 0 ld 1 clear");
        sim("patch 0 ctrl clear");
        refreshCache();
    }

    // The command layer keeps the records it read; the controller's
    // events have it read them again.
    static void refreshCache()
    {
        sim("event 0 37");
        sim("event 0 308");
    }
    static bool eventually(const std::function<bool()>& holds)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < until) {
            if (holds()) return true;
            usleep(50 * 1000);
        }
        return false;
    }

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
        json::Object state;
        json::Reader::Read(state, sim("state"));
        const json::Array& controllers = state["controllers"];
        return controllers[0];
    }
    static double number(const json::Object& o, const char* name)
    {
        return static_cast<const json::Number&>(o[name]).Value();
    }
    static std::vector<double> numbers(const json::Object& o, const char* name)
    {
        std::vector<double> out;
        for (const json::UnknownElement& e : static_cast<const json::Array&>(o[name]))
            out.push_back(static_cast<const json::Number&>(e).Value());
        return out;
    }
    static std::string vdUri(unsigned id, const std::string& controller = CONTROLLER)
    {
        return rig->uriPrefix() + controller + "/virtualDrives/" + std::to_string(id);
    }
    // The records' layout follows the controller's extended logical-drive
    // flag: cleared, the basic records travel.
    static void useBasicRecords()
    {
        ASSERT_EQ(sim("patch 0 ctrl _QX_CTRL_INFO supportMaxExtLDs=0"), "ok");
        refreshCache();
    }
    std::string exclusionOf(unsigned count, unsigned first = 0)
    {
        std::string list;
        for (unsigned i = 0; i < count; ++i) list += (i ? ",\"" : "\"") + vdUri(first + i) + "\"";
        return "[" + list + "]";
    }
};

TEST_F(ControllerOperations, ConsistencyCheckDescriptorOffersTheScheduleToFullAccessOnly)
{
    const json::Object full = value(CC);
    EXPECT_EQ(text(full["self"], "uri"), rig->uriPrefix() + CC);
    EXPECT_EQ(text(full["upon"], "uri"), rig->uriPrefix() + CONTROLLER);
    EXPECT_EQ(text(full["upon"], "type"), "CONTROLLER");
    const json::Object& properties = full["properties"];
    EXPECT_EQ(text(properties, "type"), "CONSISTENCY-CHECK");
    EXPECT_EQ(texts(properties["action"]), std::vector<std::string>{"SCHEDULE"});
    EXPECT_EQ(text(properties, "state"), "NOT-RUNNING");
    EXPECT_EQ(flags(properties, "isAllowed"), std::vector<bool>{true});
    EXPECT_EQ(flags(properties, "isRebootRequired"), std::vector<bool>{false});
    const json::Object& parameters = full["parameters"];
    EXPECT_EQ(texts(parameters["allowedMode"]), (std::vector<std::string>{"DISABLED", "AUTO"}));
    EXPECT_EQ(texts(parameters["allowedInterval"]),
              (std::vector<std::string>{"HOURLY", "DAILY", "WEEKLY", "MONTHLY", "CONTINUOUSLY"}));
    EXPECT_EQ(texts(parameters["virtualDrives"]), (std::vector<std::string>{vdUri(0), vdUri(1)}));
    EXPECT_NE(text(parameters, "currentFWDateTime").find('T'), std::string::npos);

    const json::Object readOnly = value(CC, viewer);
    EXPECT_EQ(text(readOnly["properties"], "state"), "NONE");
    EXPECT_EQ(flags(readOnly["properties"], "isAllowed"), std::vector<bool>{false});
    EXPECT_FALSE(readOnly.Has("parameters"));
    const e2e::Response write = post(CC, R"({"action": "SCHEDULE", "parameters": {"mode": "AUTO"}})", viewer);
    EXPECT_EQ(write.status, 403);
    EXPECT_EQ(firstCode(e2e::bodyOf(write)), 5059);

    // Without a virtual drive the firmware lets it check, nothing is offered.
    ASSERT_EQ(sim("patch 0 ld 0 clear"), "ok");
    ASSERT_EQ(sim("patch 0 ld 1 clear"), "ok");
    refreshCache();
    ASSERT_TRUE(eventually([] { return flags(value(CC)["properties"], "isAllowed") == std::vector<bool>{false}; }));
    EXPECT_FALSE(value(CC).Has("parameters"));
    const e2e::Response refused = post(CC, R"({"action": "SCHEDULE", "parameters": {"mode": "AUTO"}})");
    EXPECT_EQ(refused.status, 422);
    EXPECT_EQ(firstCode(e2e::bodyOf(refused)), 5002);
}

TEST_F(ControllerOperations, ConsistencyCheckScheduleReachesEitherRecordAndReadsBack)
{
    for (bool basic : {false, true}) {
        if (basic) useBasicRecords();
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
        EXPECT_EQ(number(schedule, "maxConcurrency"), 16) << basic;
        EXPECT_EQ(number(schedule, "interval"), 3600) << basic;
        EXPECT_EQ(numbers(schedule, "excluded"), (std::vector<double>{1, 2})) << basic;
        EXPECT_EQ(number(schedule, "nextStart"), wallSecondsSince2000(2024, 3, 5, 10, 0, 0)) << basic;
        EXPECT_EQ(number(value(CC)["parameters"], "maxConcurrency"), 16) << basic;

        // Summer time: still the wall clock, with or without a final "Z".
        ASSERT_EQ(post(CC, R"({"action": "SCHEDULE", "parameters": {"mode": "CONCURRENT", "interval": "CONTINUOUSLY",
                       "startTime": "2030-06-01T02:00:00Z"}})")
                      .status,
                  200);
        EXPECT_EQ(number(model()["ccSchedule"], "nextStart"), wallSecondsSince2000(2030, 6, 1, 2, 0, 0)) << basic;
        EXPECT_EQ(number(model()["ccSchedule"], "interval"), 4294967295.0) << basic;

        // DISABLED turns it off and looks at nothing else.
        ASSERT_EQ(post(CC, R"({"action": "SCHEDULE", "parameters": {"mode": "disabled", "interval": "nope"}})").status,
                  200);
        EXPECT_EQ(number(model()["ccSchedule"], "mode"), 0) << basic;
        EXPECT_EQ(numbers(model()["ccSchedule"], "excluded"), (std::vector<double>{1, 2})) << basic;
    }
}

TEST_F(ControllerOperations, RefusedSchedulesLeaveTheControllersRecordsAsTheyWere)
{
    const std::string ccBefore = written(model()["ccSchedule"]);
    const std::string prBefore = written(model()["patrolRead"]);
    const auto schedule = [](const std::string& parameters) {
        return R"({"action": "SCHEDULE", "parameters": )" + parameters + "}";
    };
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
    for (const auto& r : refusals) {
        const e2e::Response answer = post(*r.path, r.body);
        EXPECT_EQ(answer.status, 400) << *r.path << " " << r.body;
        EXPECT_EQ(firstCode(e2e::bodyOf(answer)), 5002) << *r.path << " " << r.body;
    }
    // The basic records hold 74 and 96 excluded drives.
    useBasicRecords();
    for (const auto& r : {std::make_pair(&CC, exclusionOf(75)), std::make_pair(&PR, exclusionOf(97))}) {
        const e2e::Response answer =
            post(*r.first, schedule(R"({"mode": "MANUAL", "excludeVirtualDrives": )" + r.second + "}"));
        EXPECT_EQ(answer.status, 400) << *r.first;
        EXPECT_EQ(firstCode(e2e::bodyOf(answer)), 5002) << *r.first;
    }
    EXPECT_EQ(written(model()["ccSchedule"]), ccBefore);
    EXPECT_EQ(written(model()["patrolRead"]), prBefore);
}

TEST_F(ControllerOperations, PatrolReadScheduleReachesEitherRecordAndReadsBack)
{
    for (bool basic : {false, true}) {
        if (basic) useBasicRecords();
        const std::string body = R"({"action": "SCHEDULE", "parameters": {"mode": "manual", "maxConcurrency": 3,
            "isIncludeSSD": true, "interval": "DAILY", "startTime": "2000-01-01T00:00:10Z",
            "excludeVirtualDrives": [")" + vdUri(3) + "\"]}}";
        const e2e::Response answer = post(PR, body);
        ASSERT_EQ(answer.status, 200) << answer.body;
        const json::Object pr = model()["patrolRead"];
        EXPECT_EQ(number(pr, "mode"), 1) << basic;
        EXPECT_EQ(number(pr, "maxConcurrency"), 3) << basic;
        EXPECT_TRUE(static_cast<const json::Boolean&>(pr["includeSsd"]).Value()) << basic;
        EXPECT_EQ(number(pr, "interval"), 86400) << basic;
        EXPECT_EQ(number(pr, "nextStart"), 10) << basic;
        EXPECT_EQ(numbers(pr, "excluded"), std::vector<double>{3}) << basic;

        // Members left out keep what the controller holds.
        ASSERT_EQ(post(PR, R"({"action": "SCHEDULE", "parameters": {"mode": "AUTO"}})").status, 200);
        const json::Object after = model()["patrolRead"];
        EXPECT_EQ(number(after, "mode"), 0) << basic;
        EXPECT_EQ(number(after, "maxConcurrency"), 3) << basic;
        EXPECT_EQ(numbers(after, "excluded"), std::vector<double>{3}) << basic;

        ASSERT_EQ(post(PR, R"({"action": "SCHEDULE", "parameters": {"mode": "AUTO", "excludeVirtualDrives": []}})")
                      .status,
                  200);
        EXPECT_EQ(numbers(model()["patrolRead"], "excluded"), std::vector<double>{}) << basic;
    }
}

TEST_F(ControllerOperations, PatrolReadFollowsStartPauseResumeAndStop)
{
    const auto state = []() { return text(value(PR)["properties"], "state"); };
    const json::Object idle = value(PR);
    const json::Object& properties = idle["properties"];
    EXPECT_EQ(texts(properties["action"]), (std::vector<std::string>{"START", "STOP", "PAUSE", "RESUME", "SCHEDULE"}));
    EXPECT_EQ(text(properties, "state"), "NOT-RUNNING");
    EXPECT_EQ(flags(properties, "isAllowed"), (std::vector<bool>{true, false, false, false, true}));
    EXPECT_EQ(flags(properties, "isRebootRequired"), std::vector<bool>(5, false));
    EXPECT_TRUE(idle["parameters"].is<json::Object>());
    EXPECT_EQ(texts(idle["parameters"]["allowedMode"]), (std::vector<std::string>{"DISABLED", "AUTO", "MANUAL"}));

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
        ASSERT_EQ(answer.status, 200) << s.action << " " << answer.body;
        EXPECT_EQ(text(model()["patrolRead"], "state"), s.simState) << s.action;
        EXPECT_TRUE(eventually([&] { return state() == s.state; })) << s.action << ": " << state();
        EXPECT_EQ(flags(value(PR)["properties"], "isAllowed"), s.allowed) << s.action;
        // A read-only caller sees no state and may do nothing but look.
        EXPECT_EQ(text(value(PR, viewer)["properties"], "state"), "NONE") << s.action;
    }
    // A running patrol read ends by itself on the simulator's clock.
    ASSERT_EQ(post(PR, R"({"action": "START"})").status, 200);
    ASSERT_TRUE(eventually([&] { return state() == "ONGOING"; }));
    EXPECT_TRUE(value(PR)["properties"]["isProgressAvailable"].is<json::Boolean>());
    EXPECT_TRUE(eventually([&] {
        sim("tick 50");
        return text(model()["patrolRead"], "state") == "stopped" && state() == "NOT-RUNNING";
    }));

    const e2e::Response readOnly = post(PR, R"({"action": "START"})", viewer);
    EXPECT_EQ(readOnly.status, 403);
    EXPECT_EQ(firstCode(e2e::bodyOf(readOnly)), 5059);
    EXPECT_EQ(text(model()["patrolRead"], "state"), "stopped");
}

TEST_F(ControllerOperations, FrameRefusesIdsAndProgressAnswersStatusAlone)
{
    const e2e::Response progress = get(CONTROLLER + "/operations/PROGRESS");
    EXPECT_EQ(progress.status, 200);
    EXPECT_EQ(firstCode(e2e::bodyOf(progress)), 0);
    EXPECT_FALSE(e2e::bodyOf(progress).Has("value"));
    const struct {
        const char* method;
        std::string path;
        long status;
        long long code;
    } cases[] = {
        {"GET", "/1.0/servers/0/controllers/gen7/12a/operations/PROGRESS", 404, 69633},
        {"GET", "/1.0/servers/0/controllers/gen7/4294967296/operations/CONSISTENCY-CHECK", 404, 69633},
        {"GET", "/1.0/servers/0/controllers/gen7/-1/operations/PATROL-READ", 404, 69633},
        {"POST", "/1.0/servers/0/controllers/gen7/1a/operations/PATROL-READ", 404, 69633},
        {"POST", "/1.0/servers/0/controllers/gen7/0x1/operations/CONSISTENCY-CHECK", 404, 69633},
    };
    for (const auto& c : cases) {
        const e2e::Response r = rig->request(c.method, rig->uriPrefix() + c.path,
                                             std::string(c.method) == "GET" ? "" : "{}", {*admin});
        EXPECT_EQ(r.status, c.status) << c.method << " " << c.path;
        EXPECT_EQ(firstCode(e2e::bodyOf(r)), c.code) << c.method << " " << c.path;
    }
}

}  // namespace
