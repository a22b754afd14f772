// What the log says of requests that succeed, through lighttpd: an Error
// line reports a failure, so a write the controller takes for its next
// restart, a slot's power cycled on either generation, the ordinary reads
// of a foreign configuration and of what hangs below it, and a client's
// mistake answered as such write none.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

const std::string CONTROLLER = "/1.0/servers/0/controllers/gen7/0";

class ErrorLines : public e2e::LoggedInTest<ErrorLines> {
public:
    static constexpr const char* NAME = "errorlines";
    static void prepare(e2e::RigOptions&, const std::string&) {}

protected:
    static e2e::Response call(const std::string& method, const std::string& path, const std::string& body = "")
    {
        return rig->request(method, rig->uriPrefix() + path, body, {*admin, "Content-Type: application/json"});
    }
    // The Error and Critical lines written from line `from` on, once every
    // event the requests raised has landed.
    static std::vector<std::string> failureLinesSince(std::size_t from)
    {
        EXPECT_EQ("ok", sim("settle"));
        std::vector<std::string> failures;
        const std::vector<std::string> lines = rig->log().lines();
        for (std::size_t i = from; i < lines.size(); ++i)
            if (lines[i].find(" | Error: ") != std::string::npos || lines[i].find(" | Critical: ") != std::string::npos)
                failures.push_back(lines[i]);
        return failures;
    }
};

// The controller answers UNMAP ENABLE with its status for a change in
// force after the next restart, which the route answers as done.
TEST_F(ErrorLines, AnUnmapTheControllerTakesForItsNextRestartWritesNoErrorLine)
{
    const std::string unmap = CONTROLLER + "/virtualdrives/3/operations/UNMAP";
    const std::size_t before = rig->log().lines().size();
    const e2e::Response enabled = call("POST", unmap, R"({"action": "ENABLE"})");
    ASSERT_EQ(200, enabled.status) << enabled.body;
    for (const std::string& line : failureLinesSince(before)) ADD_FAILURE() << line;
    ASSERT_EQ(200, call("POST", unmap, R"({"action": "DISABLE"})").status);
}

// gen7/0's foreign group 6 and its virtual drive 255, their lists and what
// hangs below them, each read by its own link.
TEST_F(ErrorLines, ReadsOfAForeignConfigurationWriteNoErrorLine)
{
    const std::size_t before = rig->log().lines().size();
    for (const char* path : {"/foreignConfiguration", "/drivegroups?foreign=1", "/drivegroups/6?foreign=1",
                             "/virtualdrives?foreign=1", "/virtualdrives/255?foreign=1",
                             "/virtualdrives/255/physicalDevices?foreign=1"}) {
        const e2e::Response r = call("GET", CONTROLLER + path);
        EXPECT_EQ(200, r.status) << path << " " << r.body;
    }
    for (const std::string& line : failureLinesSince(before)) ADD_FAILURE() << line;
}

// A client's mistake, answered 4xx, and a hide the firmware takes with a
// word of its own (the group's other drive stays shown), answered 200, are
// no failures of the server.
TEST_F(ErrorLines, AClientsMistakeAndAHideTakenWithTheFirmwaresWordWriteNoErrorLine)
{
    const std::string name16 = R"({"name": "0123456789abcdef"})";
    const struct {
        const char* what;
        std::string verb, path, body;
        long status;
    } requests[] = {
        {"a group the controller does not have", "GET", CONTROLLER + "/drivegroups/12", "", 400},
        {"an older name past its 15 characters", "PUT", CONTROLLER + "/virtualdrives/1", name16, 400},
        {"a Gen8 name past its 15 characters", "PUT", "/1.0/servers/0/controllers/gen8/1/virtualdrives/0", name16, 400},
        {"a hide the group is not all hidden by", "POST", CONTROLLER + "/virtualdrives/1/operations/HIDE",
         R"({"action": "ENABLE"})", 200},
    };
    for (const auto& r : requests) {
        const std::size_t before = rig->log().lines().size();
        const e2e::Response answer = call(r.verb, r.path, r.body);
        EXPECT_EQ(r.status, answer.status) << r.what << ": " << answer.body;
        for (const std::string& line : failureLinesSince(before)) ADD_FAILURE() << r.what << ": " << line;
    }
    ASSERT_EQ(200, call("POST", CONTROLLER + "/virtualdrives/1/operations/HIDE", R"({"action": "DISABLE"})").status);
}

// A slot's power cycled on an older and on a Gen8 controller, each
// answered as done.
TEST_F(ErrorLines, ASlotPowerCycleThatSucceedsWritesNoErrorLine)
{
    const std::string gen8Slots = "/1.0/servers/0/controllers/gen8/0/operations/DFC-POWER-CONTROL";
    const json::Object listed = e2e::bodyOf(call("GET", gen8Slots + "/info"));
    ASSERT_TRUE(listed.Has("values")) << json::Writer::ToString(listed);
    const json::Array& slots = listed["values"];
    ASSERT_FALSE(slots.Empty());
    const json::Object& slot = slots[0];
    const std::string gen8Slot =
        std::to_string(int(static_cast<const json::Number&>(slot["enclosureId"]).Value())) +
        ", \"slotIndex\": " + std::to_string(int(static_cast<const json::Number&>(slot["slotIndex"]).Value()));
    const struct {
        const char* what;
        std::string path;
        std::string body;
    } cycles[] = {
        {"an older slot's power cycle", CONTROLLER + "/operations/DFC-POWER-CONTROL",
         R"({"action": "POWER-CYCLE", "enclosureId": 252, "slotIndex": 3})"},
        {"a Gen8 slot's power cycle", gen8Slots, R"({"action": "POWER-CYCLE", "enclosureId": )" + gen8Slot + "}"},
    };
    for (const auto& w : cycles) {
        const std::size_t before = rig->log().lines().size();
        const e2e::Response r = call("POST", w.path, w.body);
        ASSERT_EQ(200, r.status) << w.what << ": " << r.body;
        EXPECT_EQ(0, e2e::firstCode(r)) << w.what << ": " << r.body;
        for (const std::string& line : failureLinesSince(before)) ADD_FAILURE() << w.what << ": " << line;
    }
}

}  // namespace
