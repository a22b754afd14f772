// Commands the controller refuses because of the state its element is in,
// through lighttpd on the default topology: the answer
// says what is wrong with the state, never that an element which exists
// was not found.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libsysbase/Json.h"

namespace {

class WrongStateRefusals : public e2e::LoggedInTest<WrongStateRefusals> {
public:
    static constexpr const char* NAME = "wrongstaterefusals";
    static void prepare(e2e::RigOptions&, const std::string&) {}

protected:
    static e2e::Response post(const std::string& path, const std::string& body)
    {
        return rig->request("POST", rig->uriPrefix() + "/1.0/servers/0/controllers/" + path, body,
                            {*admin, "Content-Type: application/json"});
    }
};

TEST_F(WrongStateRefusals, ACommandInTheWrongStateIsAnsweredWithThatState)
{
    const std::string start = R"({"action": "START"})";
    const std::string globalSpare = R"({"parameters": {"spareType": "GLOBAL-HOT-SPARE"}, "action": ")";
    struct Case {
        std::string name;
        std::string before;  // a command that brings the state about, or none
        std::string path, body;
        std::vector<std::string> named;  // one of these words is in the answer
        std::string after;               // the state undone
    };
    // Drive 8 is an online member, 13 a free drive; nothing runs. A stop of
    // an operation that does not run is the firmware's "state" refusal: it
    // has no word of its own for it. (The Gen8 controllers' routes
    // refuse these from the allowed operations the controller reports,
    // before anything is sent.)
    const std::string c = "gen7/0", pr = c + "/operations/PATROL-READ";
    const std::string stop = R"({"action": "STOP"})";
    const std::string pd = c + "/physicalDevices/", vd = c + "/virtualDrives/";
    const std::vector<Case> cases = {
        {"a second patrol read", pr, pr, start, {"progress", "state"}, pr},
        {"a patrol read stopped that does not run", "", pr, stop, {"state"}, ""},
        {"a rebuild started on an online member", "", pd + "8/operations/REBUILD", start, {"state"}, ""},
        {"a rebuild stopped on an online member", "", pd + "8/operations/REBUILD", stop, {"state"}, ""},
        {"a drive's erase stopped that does not run", "", pd + "13/operations/ERASE", stop, {"state"}, ""},
        {"a drive's clear stopped that does not run", "", pd + "13/operations/CLEAR", stop, {"state"}, ""},
        {"a virtual drive's erase stopped that does not run", "", vd + "3/operations/ERASE", stop, {"state"}, ""},
        {"a consistency check stopped that does not run", "", vd + "0/operations/CONSISTENCY-CHECK", stop,
         {"state"}, ""},
        {"a drive's copyback stopped that does not run", "", pd + "13/operations/COPYBACK", stop, {"state"}, ""},
        {"a second learn cycle", c + "/energypack/operations/LEARN", c + "/energypack/operations/LEARN", start,
         {"progress"}, ""},
        {"a second consistency check", vd + "0/operations/CONSISTENCY-CHECK", vd + "0/operations/CONSISTENCY-CHECK",
         start, {"state", "progress"}, vd + "0/operations/CONSISTENCY-CHECK"},
        {"an initialisation stopped that does not run", "", c + "/virtualDrives/0/operations/INITIALIZATION",
         R"({"action": "STOP"})", {"state"}, ""},
        {"a free drive's spare removed", "", c + "/physicalDevices/13/operations/SPARE", globalSpare + "REMOVE\"}",
         {"state"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.before.empty()) {
            ASSERT_EQ(200, post(c.before, start).status);
        }
        const e2e::Response r = post(c.path, c.body);
        if (!c.after.empty()) {
            EXPECT_EQ(200, post(c.after, R"({"action": "STOP"})").status);
        }
        EXPECT_EQ(500, r.status) << r.body;
        const json::Object body = e2e::bodyOf(r);
        ASSERT_TRUE(body.Has("status")) << r.body;
        bool named = false;
        for (const json::Object& entry : static_cast<const json::Array&>(body["status"])) {
            const std::string text = static_cast<const json::String&>(entry["description"]).Value();
            const double code = static_cast<const json::Number&>(entry["code"]).Value();
            EXPECT_NE(69634, code) << r.body;
            EXPECT_EQ(std::string::npos, text.find("not exist")) << r.body;
            EXPECT_EQ(std::string::npos, text.find("not found")) << r.body;
            for (const std::string& word : c.named) named = named || text.find(word) != std::string::npos;
        }
        EXPECT_TRUE(named) << r.body;
    }
    // A member made a spare is refused by the rule for drives that take
    // data, which names the drive and its state.
    const e2e::Response member = post(c + "/physicalDevices/8/operations/SPARE", globalSpare + "CREATE\"}");
    EXPECT_EQ(400, member.status) << member.body;
    EXPECT_NE(std::string::npos, member.body.find("Physical drive 8 cannot take data: it is not unconfigured and good"))
        << member.body;
}

// A patrol read's drives report their progress from the start: every
// text of the controller's progress event has its drive, its percentage
// and its seconds left.
TEST_F(WrongStateRefusals, APatrolReadsProgressTextsHaveNoEmptyFields)
{
    const std::string pr = "gen7/0/operations/PATROL-READ";
    ASSERT_EQ(200, post(pr, R"({"action": "START"})").status);
    ASSERT_EQ("ok", sim("settle"));
    const e2e::Response history =
        rig->request("GET", rig->uriPrefix() + "/1.0/servers/0/controllers/gen7/0/eventhistory", "", {*admin});
    EXPECT_EQ(200, post(pr, R"({"action": "STOP"})").status);
    ASSERT_EQ(200, history.status) << history.body;
    const std::regex whole("Controller 0: Patrol Read progress on PD .*[^ ] +is [0-9]+%, [0-9]+ seconds left");
    std::size_t texts = 0;
    const json::Object page = e2e::bodyOf(history);
    for (const auto& v : static_cast<const json::Array&>(page["values"])) {
        const json::Object& p = static_cast<const json::Object&>(static_cast<const json::Object&>(v)["properties"]);
        if (static_cast<const json::Number&>(p["typeId"]).Value() != 94) continue;
        ++texts;
        const std::string message = static_cast<const json::String&>(p["message"]).Value();
        EXPECT_TRUE(std::regex_match(message, whole)) << message;
        const json::Array& parameters = p["parameters"];
        EXPECT_EQ(4u, parameters.Size()) << message;
        for (const auto& parameter : parameters)
            EXPECT_FALSE(static_cast<const json::String&>(parameter).Value().empty()) << message;
    }
    EXPECT_GT(texts, 0u) << history.body;
    for (const std::string& line : rig->log().lines())
        EXPECT_EQ(std::string::npos, line.find("param count not matching for event 94")) << line;
}

// Where a Gen8 route lets the command through, the controller names the
// state too: a stop of an initialisation that does not run, offered by
// the logical drive's allowed operations.
TEST_F(WrongStateRefusals, AGen8StopOfAnOperationThatDoesNotRunIsAnsweredWithThatState)
{
    ASSERT_EQ("ok", sim("patch 5 ld 0 QX8_LD_ALLOWED_OPS stopInit=1"));
    const e2e::Response r = post("gen8/0/virtualDrives/0/operations/INITIALIZATION", R"({"action": "STOP"})");
    ASSERT_EQ("ok", sim("patch 5 ld 0 clear"));
    EXPECT_EQ(500, r.status) << r.body;
    const json::Object body = e2e::bodyOf(r);
    ASSERT_TRUE(body.Has("status")) << r.body;
    const json::Object& entry = static_cast<const json::Array&>(body["status"])[0];
    const std::string text = static_cast<const json::String&>(entry["description"]).Value();
    EXPECT_NE(std::string::npos, text.find("virtual drive 0")) << r.body;
    EXPECT_NE(std::string::npos, text.find("not in progress")) << r.body;
}

}  // namespace
