// A client's mistake is answered as the client's, over the default
// simulated topology: an id of the path that is no number in range is not
// found on every route that names an element (its operation descriptors
// and the older routes included), never a failure of the server, and a
// refused body or query names what was wrong with it.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libsysbase/Json.h"

namespace {

using e2e::firstCode;
using e2e::firstDescription;

class ClientMistakes : public e2e::LoggedInTest<ClientMistakes> {
public:
    static constexpr const char* NAME = "clientmistakes";
    static void prepare(e2e::RigOptions&, const std::string&) {}

protected:
    // Sends as the admin, so a refusal in these tests comes from the request and not from missing
    // rights. The prefix is added here, and the paths in the tables leave it out.
    static e2e::Response send(const std::string& verb, const std::string& path, const std::string& body = "")
    {
        return rig->request(verb, rig->uriPrefix() + path, body, {*admin});
    }
};

// The generation and the controller's number follow, as in "gen7/0/".
const std::string S = "/1.0/servers/0/controllers/";

TEST_F(ClientMistakes, AnIdThatIsNoNumberInRangeIsNotFoundOnEveryRouteThatNamesTheElement)
{
    // Each id trips a different kind of lax parsing: a sign, an exponent, a hex prefix, a value
    // past 64 bits (10^20, where 2^64 is about 1.8 * 10^19), an encoded slash that could change
    // the path, and a long run of letters.
    const std::vector<std::string> ids = {"-1", "1e3", "0x10", "100000000000000000000", "..%2F",
                                          std::string(300, 'a')};
    // "@" stands for the id.
    const struct {
        const char* verb;
        std::string path;
    } routes[] = {
        {"GET", S + "gen7/0/physicalDevices/@"},
        {"GET", S + "gen7/0/physicalDevices/@/operations/MARK-MISSING"},
        {"GET", S + "gen7/0/physicalDevices/@/operations/REPLACE-MISSING"},
        {"GET", S + "gen7/0/physicalDevices/@/operations/INITIALIZATION"},
        {"GET", S + "gen7/0/physicalDevices/@/operations/SANITIZE"},
        {"POST", S + "gen7/0/physicalDevices/@/operations/INITIALIZATION"},
        {"POST", S + "gen7/0/physicalDevices/@/operations/SANITIZE"},
        {"GET", S + "gen8/1/physicalDevices/@"},
        {"GET", S + "gen8/1/physicalDevices/@/operations/MARK-MISSING"},
        {"GET", S + "gen8/1/physicalDevices/@/operations/REPLACE-MISSING"},
        {"GET", S + "gen8/0/physicalDevices/@/operations/MARK-MISSING"},
        {"GET", "/1.0/controller/gen7/0/logicaldrive/@"},
        {"DELETE", "/1.0/controller/gen7/0/logicaldrive/@"},
    };
    // Tries the 13 routes with each of the 6 ids, 78 requests in all. The checks are EXPECTs, so
    // one bad pair does not hide the others.
    for (const auto& route : routes)
        for (const std::string& id : ids) {
            // Works on a copy, as the route's own path is the pattern for the next id. A path in
            // the table must contain "@": without it, replace would throw.
            std::string path = route.path;
            path.replace(path.find('@'), 1, id);
            // The verb is a plain C string, so one side is made a std::string to compare the text
            // and not the pointers.
            const e2e::Response r = send(route.verb, path, route.verb == std::string("GET") ? "" : R"({"action": "START"})");
            // Shows the pattern and at most 12 characters of the id, which keeps the 300 letters
            // out of the message.
            const std::string shown = std::string(route.verb) + " " + route.path + " with " + id.substr(0, 12);
            EXPECT_EQ(r.status, 404) << shown << ": " << r.body;
            EXPECT_EQ(firstCode(r), 69633) << shown << ": " << r.body;
        }
}

TEST_F(ClientMistakes, AVirtualDriveTheControllerDoesNotListIsNotFoundOnTheOlderRoutes)
{
    // gen7/0 lists target 5 and no target 200; gen7/1 lists none.
    ASSERT_EQ(send("GET", "/1.0/controller/gen7/0/logicaldrive/5").status, 200);
    // The verbs that read, change and delete a drive must agree. An id that reads well but names
    // no drive gives 69634, where one that cannot be read gives 69633.
    for (const char* verb : {"GET", "POST", "DELETE"})
        for (const char* path : {"/1.0/controller/gen7/0/logicaldrive/200", "/1.0/controller/gen7/1/logicaldrive/1"}) {
            const e2e::Response r = send(verb, path, std::string(verb) == "GET" ? "" : R"({"name": "x", "writePolicy": "1"})");
            EXPECT_EQ(r.status, 404) << verb << " " << path << ": " << r.body;
            EXPECT_EQ(firstCode(r), 69634) << verb << " " << path << ": " << r.body;
        }
}

TEST_F(ClientMistakes, ARefusalNamesWhatWasWrong)
{
    // Drives inside a body are named by their full URI, prefix included, because send() adds the
    // prefix to the path alone.
    const std::string c7 = rig->uriPrefix() + S + "gen7/0/physicalDevices/";
    const std::string c8 = rig->uriPrefix() + S + "gen8/0/physicalDevices/";
    // Builds the request for a RAID 1 drive group with one virtual drive. The spans text goes
    // straight behind the closing bracket of the drive list, so it is either empty, which leaves
    // spanDrives out, or starts with its own comma, as in ", \"spanDrives\": [1]".
    const auto mirror = [](const std::string& drives, const std::string& spans) {
        return R"({"parameters": [{"driveGroup": {"raidLevel": "1", "physicalDevices": [)" + drives + "]" + spans +
               R"(}, "virtualDrives": [{"name": "added", "size": {"storage": {"value": 10, "unit": "MiB"}}}]}]})";
    };
    // The code depends on the route as well as on the mistake: a missing member is 69633 when
    // creating a virtual drive, 1 at the login and 69637 on a drive group's operation. The name in
    // the two length cases has 16 characters, one more than the limit of 15.
    const struct {
        const char* verb;
        std::string path;
        std::string body;
        long status;
        long long code;
        // Compared in full, so a change to the server's wording, even in its punctuation, has to
        // be made here too.
        const char* said;  // the first entry's description, whole
    } cases[] = {
        // A member that is not there is said to be missing, on both generations.
        {"POST", S + "gen7/0/virtualdrives", mirror("\"" + c7 + "13\", \"" + c7 + "23\"", ""), 400, 69633,
         "Schema validation error Additional Info: The request has no member \"driveGroup.spanDrives\"."},
        {"POST", S + "gen8/0/virtualdrives", mirror("\"" + c8 + "5\", \"" + c8 + "21\"", ""), 400, 69633,
         "Schema validation error Additional Info: The request has no member \"driveGroup.spanDrives\"."},
        // Too few drives for the level: the fixed text, then the member.
        {"POST", S + "gen7/0/virtualdrives", mirror("\"" + c7 + "13\"", R"(, "spanDrives": [1])"), 400, 5002,
         "Error. Insufficient drives for the Raid Level Additional Info: The member "
         "\"driveGroup.physicalDevices\" lists too few drives for the level."},
        // A login names the member it lacks, not the type it was given.
        {"POST", "/1.0/servers/0/login", R"({"authentication": {"type": "HOST"}, "username": "opsadmin"})", 400, 1,
         "Malformed json - authentication type not specified Additional Info: The request has no member "
         "\"password\"."},
        {"POST", "/1.0/servers/0/login", R"({"authentication": {"type": "HOST"}, "username": 7, "password": "x"})",
         400, 1,
         "Malformed json - authentication type not specified Additional Info: The request has no member "
         "\"username\" of the type the route takes."},
        // No internal function's name in an answer.
        {"PUT", S + "gen7/0/virtualdrives/5", R"({"name": "sixteen-chars-xy"})", 400, 2,
         "Character length exceeds allowed limit of 15"},
        {"POST", "/1.0/controller/gen7/0/logicaldrive/5", R"({"name": "sixteen-chars-xy", "writePolicy": "1"})", 400,
         2, "Character length exceeds allowed limit of 15"},
        // A PUT's value the route does not take names its member.
        {"PUT", S + "gen7/0/virtualdrives/5", R"({"setting": {"readPolicy": "SOMETIMES"}})", 400, 69633,
         "Schema validation error Additional Info: The member \"setting.readPolicy\" holds a value the route does "
         "not take."},
        {"PUT", S + "gen8/0/virtualdrives/0", R"({"setting": {"readPolicy": "SOMETIMES"}})", 400, 69633,
         "Schema validation error Additional Info: The member \"setting.readPolicy\" holds a value the route does "
         "not take."},
        {"PUT", S + "gen7/0/virtualdrives/5", R"({"name": 42})", 400, 69633,
         "Schema validation error Additional Info: The request has no member \"name\" of the type the route takes."},
        {"PUT", S + "gen8/0/virtualdrives/0", R"({"name": 42})", 400, 69633,
         "Schema validation error Additional Info: The request has no member \"name\" of the type the route takes."},
        // A missing parameter of an operation is named behind its refusal.
        {"POST", S + "gen7/0/driveGroups/2/operations/MIGRATION", R"({"action": "START"})", 400, 69637,
         "Operation is either not allowed or not supported Additional Info: The request has no member "
         "\"parameters\"."},
        {"POST", S + "gen7/0/driveGroups/0/operations/TRANSPORT-READY", R"({"action": "SET", "parameters": {}})",
         400, 69637,
         "Operation is either not allowed or not supported Additional Info: The request has no member "
         "\"parameters.dedicatedHotSpareTransportMode\"."},
    };
    // The rows are all expected to be refused, so none should change the drives the later rows
    // name.
    for (const auto& c : cases) {
        const e2e::Response r = send(c.verb, c.path, c.body);
        EXPECT_EQ(r.status, c.status) << c.verb << " " << c.path << " " << c.body << ": " << r.body;
        EXPECT_EQ(firstCode(r), c.code) << c.verb << " " << c.path << " " << c.body;
        EXPECT_EQ(firstDescription(r), c.said) << c.verb << " " << c.path << " " << c.body;
    }
}

TEST_F(ClientMistakes, AReportFetchedAlreadyIsAnsweredAsAFileNeverMade)
{
    const e2e::Response offered = send("POST", S + "gen7/0/operations/REPORT", R"({"action": "DOWNLOAD"})");
    ASSERT_EQ(offered.status, 200) << offered.body;
    const std::string location = jsonpath::str(e2e::bodyOf(offered), "value.properties.location");
    // Asks whether the location starts with the prefix, and stops the test if not: the next line
    // cuts that many characters off, and send() puts the prefix back.
    ASSERT_EQ(location.rfind(rig->uriPrefix(), 0), 0u) << location;
    const std::string path = location.substr(rig->uriPrefix().size());
    // This fetch uses the report up. It has to succeed, or the second one would say nothing about
    // a file already served.
    ASSERT_EQ(send("GET", path).status, 200);
    const e2e::Response again = send("GET", path);
    // A name under the same download route for which no report was made, to compare with the used
    // one.
    const e2e::Response never = send("GET", "/1.0/servers/0/download/never-made.log");
    for (const e2e::Response* r : {&again, &never}) {
        EXPECT_EQ(r->status, 400) << r->body;
        EXPECT_EQ(firstCode(*r), 69633) << r->body;
    }
    // The whole bodies must match, so the answer cannot repeat the file's name or tell a client
    // whether the file once existed.
    EXPECT_EQ(again.body, never.body);
    // As both bodies are equal, the hint that a file is served once also reaches the client that
    // asked for a name never made.
    EXPECT_NE(firstDescription(again).find("served once"), std::string::npos) << again.body;
}

}  // namespace
