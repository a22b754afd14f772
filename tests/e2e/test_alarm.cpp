// The controller alarm through lighttpd against the simulated controller:
// present, enabled or disabled as the model says, and ENABLE, DISABLE,
// SILENCE and TEST reach the simulator, the next read showing the change.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"

#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libsysbase/Json.h"

namespace {

using e2e::firstCode;

const std::string ALARM = "/1.0/servers/0/controllers/gen7/0/alarm";
const std::string STATE_CHANGE = ALARM + "/operations/STATE-CHANGE";

std::string text(const json::Object& o, const char* name)
{
    auto found = o.Find(name);
    return found != o.End() && found->element.type() == json::Type::String
               ? static_cast<const json::String&>(found->element).Value()
               : std::string("<none>");
}

std::vector<bool> allowed(const json::Object& descriptor)
{
    std::vector<bool> out;
    const json::Object& properties = descriptor["properties"];
    for (const json::UnknownElement& e : static_cast<const json::Array&>(properties["isAllowed"]))
        out.push_back(static_cast<const json::Boolean&>(e).Value());
    return out;
}

class Alarm : public e2e::LoggedInTest<Alarm> {
public:
    static constexpr const char* NAME = "alarm";
    static void prepare(e2e::RigOptions&, const std::string&) {}

protected:
    void SetUp() override
    {
        // The model's controller has no alarm hardware unless told so.
        ASSERT_EQ(sim("patch 0 ctrl _QX_CTRL_INFO alarmPresent=1"), "ok");
        ASSERT_TRUE(stateBecomes("ENABLED"));
    }
    void TearDown() override
    {
        if (rig == nullptr) return;
        if (text(property(), "state") == "DISABLED") act("ENABLE");
        sim("patch 0 ctrl clear");
        sim("event 0 37");
    }

    // The command layer keeps the controller information it read; the
    // controller's events (an alarm change raises one, a patch is followed
    // by one here) have it read the record again, on a thread of its own.
    static bool stateBecomes(const std::string& state)
    {
        sim("event 0 37");
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            if (text(property(), "state") == state) return true;
            usleep(50 * 1000);
        }
        return false;
    }
    static bool statusBecomes(int status)
    {
        sim("event 0 37");
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            if (get(ALARM).status == status) return true;
            usleep(50 * 1000);
        }
        return false;
    }

    static e2e::Response get(const std::string& path, const std::string* session = nullptr)
    {
        return rig->request("GET", rig->uriPrefix() + path, "", {session ? *session : *admin});
    }
    static e2e::Response act(const std::string& action, const std::string* session = nullptr)
    {
        return rig->request("POST", rig->uriPrefix() + STATE_CHANGE, R"({"action": ")" + action + R"("})",
                            {session ? *session : *admin});
    }
    static json::Object property()
    {
        const json::Object answer = e2e::bodyOf(get(ALARM));
        auto value = answer.Find("value");
        if (value == answer.End()) return json::Object();
        return static_cast<const json::Object&>(value->element)["properties"];
    }
    // A counter of the simulated controller 0.
    static double counter(const char* name)
    {
        json::Object state;
        json::Reader::Read(state, sim("state"));
        const json::Array& controllers = state["controllers"];
        const json::Object& first = controllers[0];
        return static_cast<const json::Number&>(first[name]).Value();
    }
};

TEST_F(Alarm, StateAndOperationFollowTheModel)
{
    const json::Object answer = e2e::bodyOf(get(ALARM));
    EXPECT_EQ(firstCode(answer), 0);
    const json::Object& value = answer["value"];
    EXPECT_EQ(text(value["self"], "type"), "ALARM");
    EXPECT_TRUE(static_cast<const json::Boolean&>(value["properties"]["isAvailable"]).Value());
    EXPECT_EQ(text(value["properties"], "state"), "ENABLED");
    EXPECT_EQ(text(value["uris"], "operations"), rig->uriPrefix() + ALARM + "/operations");

    const json::Object operation = e2e::bodyOf(get(STATE_CHANGE));
    EXPECT_EQ(allowed(operation["value"]), (std::vector<bool>{false, true, true, true}));

    // The route without a server is the local server's, without "status".
    const json::Object local = e2e::bodyOf(get("/1.0/controller/gen7/0/alarm"));
    EXPECT_FALSE(local.Has("status"));
    EXPECT_EQ(text(local["alarm"], "state"), "ENABLED");
    EXPECT_EQ(text(local["uri"], "controller"), rig->uriPrefix() + "/1.0/servers/0/controllers/gen7/0");

    const json::Object collection = e2e::bodyOf(get(ALARM + "/operations"));
    EXPECT_EQ(static_cast<const json::Number&>(collection["count"]).Value(), 1);
    const json::Object& listed = static_cast<const json::Array&>(collection["values"])[0];
    EXPECT_EQ(text(listed["self"], "uri"), rig->uriPrefix() + STATE_CHANGE);

    // Read-only users may read, never change.
    EXPECT_EQ(get(ALARM, Alarm::viewer).status, 200);
    EXPECT_EQ(act("DISABLE", Alarm::viewer).status, 403);
    EXPECT_EQ(text(property(), "state"), "ENABLED");
}

TEST_F(Alarm, EveryActionReachesTheControllerAndTheNextReadShowsIt)
{
    const double silences = counter("alarmSilences");
    const double tests = counter("alarmTests");
    EXPECT_EQ(act("ENABLE").status, 400);  // enabled already
    EXPECT_EQ(firstCode(e2e::bodyOf(act("ENABLE"))), 69636);

    ASSERT_EQ(act("DISABLE").status, 200);
    ASSERT_TRUE(stateBecomes("DISABLED"));
    EXPECT_EQ(allowed(e2e::bodyOf(get(STATE_CHANGE))["value"]), (std::vector<bool>{true, false, true, true}));
    EXPECT_EQ(firstCode(e2e::bodyOf(act("DISABLE"))), 69636);

    EXPECT_EQ(act("SILENCE").status, 200);
    EXPECT_EQ(act("TEST").status, 200);
    EXPECT_EQ(counter("alarmSilences"), silences + 1);
    EXPECT_EQ(counter("alarmTests"), tests + 1);

    ASSERT_EQ(act("ENABLE").status, 200);
    EXPECT_TRUE(stateBecomes("ENABLED"));

    // An action the operation does not take is refused naming it, and sends nothing.
    for (const char* action : {"enable", "SOUND"}) {
        const e2e::Response r = act(action);
        EXPECT_EQ(r.status, 400) << action;
        EXPECT_EQ(e2e::firstDescription(r), e2e::valueNotTaken("action")) << action;
    }
    EXPECT_EQ(counter("alarmSilences"), silences + 1);
}

TEST_F(Alarm, ACommandTheControllerRefusesIsAnsweredWithItsStatus)
{
    const double silences = counter("alarmSilences");
    ASSERT_EQ(sim("fail * 0 0x01030400 status=0x0C count=1"), "ok");
    const e2e::Response refused = act("SILENCE");
    sim("clear");
    EXPECT_EQ(refused.status, 500) << refused.body;
    EXPECT_EQ(firstCode(e2e::bodyOf(refused)), 12);
    EXPECT_EQ(counter("alarmSilences"), silences);
    // The failure was the command's own: the next one goes through.
    EXPECT_EQ(act("SILENCE").status, 200);
    EXPECT_EQ(counter("alarmSilences"), silences + 1);
}

TEST_F(Alarm, AControllerWithoutAlarmHardwareHasNoAlarmToChange)
{
    ASSERT_EQ(sim("patch 0 ctrl _QX_CTRL_INFO alarmPresent=0"), "ok");
    ASSERT_TRUE(statusBecomes(404));
    const e2e::Response missing = get(ALARM);
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(firstCode(e2e::bodyOf(missing)), 69634);
    EXPECT_EQ(get("/1.0/controller/gen7/0/alarm").status, 404);
    EXPECT_EQ(allowed(e2e::bodyOf(get(STATE_CHANGE))["value"]), (std::vector<bool>{false, false, false, false}));
    // A word the operation does not take is refused first.
    for (const char* action : {"SILENCE", "SOUND"}) {
        const e2e::Response r = act(action);
        EXPECT_EQ(r.status, 400) << action;
        EXPECT_EQ(firstCode(e2e::bodyOf(r)), std::string(action) == "SOUND" ? 69633 : 69634) << action;
    }
    // Ids with letters are refused before the controller is read.
    EXPECT_EQ(get("/1.0/servers/0/controllers/gen7/1a/alarm").status, 404);
}

}  // namespace
