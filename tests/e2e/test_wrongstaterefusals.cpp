// Commands the controller refuses because of the state its element is in,
// through lighttpd on the default topology: the answer
// says what is wrong with the state, never that an element which exists
// was not found.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"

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
    const std::string offline = R"({"action": "START", "parameters": {"state": "OFFLINE"}})";
    struct Case {
        std::string name;
        std::string before;  // a command that brings the state about, or none
        std::string path, body;
        std::vector<std::string> named;  // one of these words is in the answer
        std::string after;               // the state undone
    };
    // Drive 8 is a member, 13 a free drive. (The Gen8 controllers' routes
    // refuse these from the allowed operations the controller reports,
    // before anything is sent.)
    const std::string c = "gen7/0", pr = c + "/operations/PATROL-READ";
    const std::vector<Case> cases = {
        {"a second patrol read", pr, pr, start, {"progress"}, pr},
        {"a member made a spare", "", c + "/physicalDevices/8/operations/SPARE", globalSpare + "CREATE\"}",
         {"state"}, ""},
        {"an initialisation stopped that does not run", "", c + "/virtualDrives/0/operations/INITIALIZATION",
         R"({"action": "STOP"})", {"state"}, ""},
        {"a free drive's spare removed", "", c + "/physicalDevices/13/operations/SPARE", globalSpare + "REMOVE\"}",
         {"state"}, ""},
        {"a free drive taken offline", "", c + "/physicalDevices/13/operations/STATE-CHANGE", offline, {"state"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.before.empty()) ASSERT_EQ(200, post(c.before, start).status);
        const e2e::Response r = post(c.path, c.body);
        if (!c.after.empty()) EXPECT_EQ(200, post(c.after, R"({"action": "STOP"})").status);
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
