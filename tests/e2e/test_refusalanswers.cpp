// What a refused request answers, over the default simulated topology: a
// write of a read-only session is refused with the permission entry on
// every route of both generations, a body that lacks what the route needs
// is refused with an entry that names it, and a client's malformed body is
// no failure of the server's log.

#include "Accounts.h"
#include "Answers.h"
#include "ReportFolder.h"
#include "Rig.h"

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libsysbase/Json.h"

namespace {

using e2e::firstCode;

class RefusalAnswers : public e2e::LoggedInTest<RefusalAnswers> {
public:
    static constexpr const char* NAME = "refusalanswers";
    static void prepare(e2e::RigOptions&, const std::string&) {}

protected:
    static e2e::Response send(const std::string& session, const std::string& verb, const std::string& path,
                              const std::string& body)
    {
        return rig->request(verb, rig->uriPrefix() + path, body, {session});
    }
    // The first status entry's description; empty where there is none.
    static std::string firstDescription(const e2e::Response& r)
    {
        const json::Object body = e2e::bodyOf(r);
        auto status = body.Find("status");
        if (status == body.End() || status->element.type() != json::Type::Array) return "";
        const json::Array& entries = status->element;
        if (entries.Size() == 0 || entries[0].type() != json::Type::Object) return "";
        const json::Object& first = entries[0];
        auto description = first.Find("description");
        if (description == first.End() || description->element.type() != json::Type::String) return "";
        return static_cast<const json::String&>(description->element).Value();
    }
};

const std::string S = "/1.0/servers/0/controllers/";

TEST_F(RefusalAnswers, EveryWriteOfAReadOnlySessionIsRefusedWithThePermissionEntry)
{
    const struct {
        const char* verb;
        std::string path;
        const char* body;
    } cases[] = {
        // The older generation.
        {"POST", S + "gen7/0/virtualdrives", R"({"virtualDrives": []})"},
        {"POST", S + "gen7/0/drivegroups", R"({"driveGroups": []})"},
        {"POST", S + "gen7/0/virtualdrives/0/operations/DELETE", R"({"action": "START"})"},
        {"POST", S + "gen7/0/physicalDevices/13/operations/SPARE", R"({"action": "CREATE"})"},
        {"POST", S + "gen7/0/physicalDevices/13/operations/LOCATE", R"({"action": "START"})"},
        {"POST", S + "gen7/0/operations/PATROL-READ", R"({"action": "START"})"},
        {"DELETE", S + "gen7/0/foreignconfiguration", "{}"},
        {"PUT", S + "gen7/0/virtualdrives/0", R"({"name": "renamed"})"},
        {"PUT", S + "gen7/0", "{}"},
        {"DELETE", S + "gen7/0/configuration", "{}"},
        {"PUT", "/1.0/servers/0/alertConfiguration", "{}"},
        {"DELETE", S + "gen7/0/eventhistory", "{}"},
        {"POST", S + "gen7/0/operations/REPORT", e2e::REPORT_BODY},
        // The Gen8 generation.
        {"POST", S + "gen8/0/virtualdrives", R"({"virtualDrives": []})"},
        {"POST", S + "gen8/0/virtualdrives/0/operations/DELETE", R"({"action": "START"})"},
        {"POST", S + "gen8/0/physicalDevices/5/operations/SPARE", R"({"action": "CREATE"})"},
        {"POST", S + "gen8/0/physicalDevices/5/operations/LOCATE", R"({"action": "START"})"},
        {"POST", S + "gen8/0/operations/PATROL-READ", R"({"action": "START"})"},
        {"DELETE", S + "gen8/0/foreignconfiguration", "{}"},
        {"PUT", S + "gen8/0/virtualdrives/0", R"({"name": "renamed"})"},
        {"DELETE", S + "gen8/0/configuration", "{}"},
        {"DELETE", S + "gen8/0/eventhistory", "{}"},
        {"POST", S + "gen8/0/ttylog/operations/REPORT", e2e::REPORT_BODY},
        // Outside the controllers.
        {"POST", "/loglevel", R"({"loglevel": 16})"},
    };
    for (const auto& c : cases) {
        const e2e::Response r = send(*viewer, c.verb, c.path, c.body);
        EXPECT_EQ(r.status, 403) << c.verb << " " << c.path << ": " << r.body;
        EXPECT_EQ(firstCode(r), 5059) << c.verb << " " << c.path << ": " << r.body;
    }
    // Nothing of it was done.
    const json::Object drive = e2e::bodyOf(send(*admin, "GET", S + "gen8/0/virtualdrives/0", ""));
    EXPECT_EQ(json::Writer::ToString(drive).find("renamed"), std::string::npos);
}

TEST_F(RefusalAnswers, ABodyWithoutWhatTheRouteNeedsIsRefusedNamingIt)
{
    const struct {
        const char* verb;
        std::string path;
        const char* body;
        long long code;
        const char* named;  // a text the first entry's description holds
    } cases[] = {
        {"POST", S + "gen7/0/virtualdrives/0/operations/DELETE", "{}", 69633, "\"action\""},
        {"POST", S + "gen7/0/virtualdrives/0/operations/DELETE", R"({"action": 7})", 69633,
         "of the type the route takes"},
        {"POST", S + "gen7/0/virtualdrives/0/operations/LOCATE", "{}", 69633, "\"action\""},
        {"POST", S + "gen7/0/operations/CONFIGURATION", "{}", 69633, "\"action\""},
        {"PUT", "/1.0/controller/gen7/0/physicaldevice/13", "{}", 69633, "\"hotSpare\""},
        {"POST", "/1.0/servers/0/batch", R"({"request": []})", 69633, "\"requests\""},
        {"POST", S + "gen8/0/virtualdrives/0/operations/DELETE", "{}", 69633, "\"action\""},
        {"POST", S + "gen8/0/virtualdrives/0/operations/DELETE", R"({"action": "START"})", 69633, "purgeCache"},
        {"POST", S + "gen8/0/virtualdrives/0/operations/LOCATE", "{}", 69633, "\"action\""},
        {"POST", S + "gen8/0/operations/CONFIGURATION", "{}", 69633, "\"action\""},
        // A route of the server's own requests is none of a client's.
        {"PUT", "/1.0/event_", "{}", 5002, "own requests"},
        // A refusal its handler answers with its status alone.
        {"POST", "/loglevel", "{}", 2, "Invalid Input"},
    };
    for (const auto& c : cases) {
        const e2e::Response r = send(*admin, c.verb, c.path, c.body);
        EXPECT_EQ(r.status, 400) << c.verb << " " << c.path << " " << c.body << ": " << r.body;
        EXPECT_EQ(firstCode(r), c.code) << c.verb << " " << c.path << " " << c.body << ": " << r.body;
        EXPECT_NE(firstDescription(r).find(c.named), std::string::npos)
            << c.verb << " " << c.path << " " << c.body << ": " << r.body;
    }
    // The drives the refused deletes name are still there.
    EXPECT_EQ(send(*admin, "GET", S + "gen7/0/virtualdrives/0", "").status, 200);
    EXPECT_EQ(send(*admin, "GET", S + "gen8/0/virtualdrives/0", "").status, 200);
}

// A malformed body is the client's mistake: it is refused, and the line the
// server writes for it is no Error or Critical line, which only a failure of
// the server or a controller earns.
TEST_F(RefusalAnswers, AMalformedBodyIsRefusedWithoutAnErrorOrCriticalLine)
{
    const std::string A = "/1.0/servers/0/alertConfiguration";
    const struct {
        const char* verb;
        std::string path;
        const char* body;
        int status;
        const char* line;  // a text of the line written for the refusal
    } cases[] = {
        // Creations of a body of the wrong shape.
        {"POST", S + "gen7/0/virtualdrives", R"({"type": 5})", 408, "Error:  type"},
        {"POST", S + "gen8/0/virtualdrives", R"({"parameters": {}})", 408, "Error:  no parameters in the request"},
        {"POST", S + "gen7/0/drivegroups", R"({"parameters": {}})", 400, "DGsPl:createDG:refused:"},
        // A body without a member its route reads.
        {"POST", S + "gen7/0/virtualdrives/0/operations/DELETE", "{}", 400,
         "RouteActions:taken - the body's action is none of: START"},
        // Alert updates and a test mail lacking a member, or holding one of
        // another type.
        {"PUT", A, R"({"actions": [{"name": "email", "isActive": true, "type": "EMAIL"}]})", 400,
         "AlertCfgPl:updateActions - !useLegacy"},
        {"PUT", A, R"({"global": []})", 400, "AlertCfgPl:UpdateGlobal - jsonGlobalArray Empty"},
        {"PUT", A, R"({"global": [5]})", 400, "AlertCfgPl:UpdateGlobal - Invalid alertConfig received from client"},
        {"POST", A + "/operations/test", R"({"subType": "NONE", "action": "EMAIL"})", 400,
         "AlertCfgPl:allowedOps - !params"},
    };
    const std::size_t before = rig->log().lines().size();
    for (const auto& c : cases) {
        const std::size_t written = rig->log().count({c.line});
        const e2e::Response r = send(*admin, c.verb, c.path, c.body);
        EXPECT_EQ(r.status, c.status) << c.verb << " " << c.path << " " << c.body << ": " << r.body;
        EXPECT_TRUE(rig->log().waitForMore({c.line}, written, std::chrono::seconds(10), [] { return true; })) << c.line;
    }
    // A controller that refuses a command did fail it (the host-bus
    // adapters keep no clock): those lines are none of the bodies'.
    const std::regex refused("rval=[1-9][0-9]*|getCurrentCtrlTime:nRetValue: *[1-9][0-9]*");
    const std::vector<std::string> lines = rig->log().lines();
    for (std::size_t i = before; i < lines.size(); ++i) {
        if (std::regex_search(lines[i], refused)) continue;
        EXPECT_EQ(std::string::npos, lines[i].find(" | Error: ")) << lines[i];
        EXPECT_EQ(std::string::npos, lines[i].find(" | Critical: ")) << lines[i];
    }
}

}  // namespace
