// An operation of an element that the controller does not have, asked for
// by an id of the right form on either generation: its POST answers what
// the element's own GET answers (that generation's not-found answer for
// the kind), and its descriptor never a server failure; no write is sent
// to the controller for an element it does not have.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libsysbase/Json.h"

namespace {

using e2e::firstCode;

const std::string G7 = "/1.0/servers/0/controllers/gen7/0";
const std::string G8 = "/1.0/servers/0/controllers/gen8/0";

class MissingElementOperations : public e2e::LoggedInTest<MissingElementOperations> {
public:
    static constexpr const char* NAME = "missingelementoperations";
    static void prepare(e2e::RigOptions&, const std::string&) {}

protected:
    static e2e::Response call(const std::string& method, const std::string& path, const std::string& body = "")
    {
        return rig->request(method, rig->uriPrefix() + path, body, {*admin, "Content-Type: application/json"});
    }
    // A body naming an action the operation takes, so that what answers it
    // is the element, not a body refused first.
    static std::string bodyFor(const std::string& operation)
    {
        const std::map<std::string, const char*> actions = {
            {"REMOVAL", "PREPARE"},
            {"SPARE", "CREATE"},
            {"SECURITY", "ENABLE"},
            {"MARK-MISSING", "SET"},
            {"REPLACE-MISSING", "SET"},
            {"REPORT", "DOWNLOAD"},
            {"TIDEWELL", "ASSIGN"},
            {"HIDE", "ENABLE"},
            {"UNMAP", "ENABLE"},
            {"WRITESAME-UNMAP", "ENABLE"},
            {"UNMAP-WRITESAME-UNMAP", "ENABLE"},
        };
        const auto found = actions.find(operation);
        return std::string(R"({"action": ")") + (found != actions.end() ? found->second : "START") +
               R"(", "parameters": {}})";
    }
};

TEST_F(MissingElementOperations, AnOperationOfAMissingElementAnswersAsTheElementDoes)
{
    // Ids no element of the default topology has, each within its kind's
    // width, and each element's operations with its id in the path. Each
    // answers the code of the element's GET, with its HTTP status, except
    // where that GET answers 200 (a virtual drive): an operation answers
    // 404 there, as nothing was done.
    const long GETS = 0;
    const struct {
        std::string element;
        long status;
        std::vector<const char*> operations;
    } rows[] = {
        {G7 + "/physicalDevices/999", GETS,
         {"REBUILD", "COPYBACK", "STATE-CHANGE", "CLEAR", "LOCATE", "REMOVAL", "SPARE", "ERASE", "SECURITY",
          "INITIALIZATION", "MARK-MISSING", "REPLACE-MISSING", "REPORT", "SANITIZE"}},
        {G7 + "/virtualdrives/77", 404,
         {"DELETE", "LOCATE", "CONSISTENCY-CHECK", "INITIALIZATION", "BACKGROUND-CONSISTENCY-CHECK", "ERASE",
          "EXPANSION", "TIDEWELL", "HIDE", "REPORT", "UNMAP"}},
        {G7 + "/enclosures/77", GETS, {"REPORT"}},
        {G8 + "/physicalDevices/999", GETS,
         {"REBUILD", "COPYBACK", "STATE-CHANGE", "CLEAR", "LOCATE", "REMOVAL", "SPARE", "ERASE", "SECURITY",
          "INITIALIZATION", "MARK-MISSING", "REPLACE-MISSING", "REPORT", "REPROVISION", "SANITIZE",
          "REPROVISION-BY-PSID", "NVME-RECONFIGURE"}},
        {G8 + "/physicalDevices/99", GETS, {"REBUILD", "SPARE"}},
        {"/1.0/servers/0/controllers/gen8/1/virtualdrives/77", 404,
         {"DELETE", "LOCATE", "CONSISTENCY-CHECK", "INITIALIZATION", "BACKGROUND-CONSISTENCY-CHECK", "ERASE",
          "REPORT", "EXPANSION", "UNMAP", "WRITESAME-UNMAP", "UNMAP-WRITESAME-UNMAP"}},
        {G8 + "/enclosures/77", GETS, {"REPORT"}},
    };
    // The operation lists of those drives, and of drive groups, are no
    // server failure either. (A Gen8 logical drive's list is empty where
    // the controller does not list it: a foreign drive's link leads there.)
    for (const std::string& element : {G7 + "/physicalDevices/999", G7 + "/virtualdrives/77", G7 + "/drivegroups/77",
                                       G8 + "/physicalDevices/999", G8 + "/drivegroups/77"}) {
        const e2e::Response list = call("GET", element + "/operations");
        EXPECT_TRUE(list.status == 400 || list.status == 404) << element << " " << list.status << " " << list.body;
        EXPECT_NE(0, firstCode(list)) << element << " " << list.body;
    }
    for (const auto& row : rows) {
        const e2e::Response element = call("GET", row.element);
        const long long code = firstCode(element);
        const long status = row.status == GETS ? element.status : row.status;
        SCOPED_TRACE(row.element + " answers " + std::to_string(element.status) + " " + std::to_string(code));
        EXPECT_NE(500, element.status) << element.body;
        EXPECT_NE(0, code) << element.body;
        for (const char* operation : row.operations) {
            const std::string path = row.element + "/operations/" + operation;
            const e2e::Response posted = call("POST", path, bodyFor(operation));
            EXPECT_EQ(status, posted.status) << path << " " << posted.body;
            EXPECT_EQ(code, firstCode(posted)) << path << " " << posted.body;
            // Its descriptor is no server failure either.
            const e2e::Response described = call("GET", path);
            EXPECT_NE(500, described.status) << path << " " << described.body;
        }
    }
}

// An element of a controller the server does not have: its operations
// answer that the controller is not found, as the controller's own
// operation routes do, not the failure of the element's list.
TEST_F(MissingElementOperations, AnOperationBelowAMissingControllerAnswersNotFound)
{
    const char* const paths[] = {
        "/1.0/servers/0/controllers/gen7/77/physicalDevices/13/operations/SPARE",
        "/1.0/servers/0/controllers/gen7/77/physicalDevices/13/operations/REPORT",
        "/1.0/servers/0/controllers/gen7/77/virtualdrives/0/operations/DELETE",
        "/1.0/servers/0/controllers/gen8/77/physicalDevices/0/operations/SPARE",
        "/1.0/servers/0/controllers/gen8/77/physicalDevices/0/operations/REBUILD",
        "/1.0/servers/0/controllers/gen8/77/virtualdrives/0/operations/DELETE",
    };
    for (const char* path : paths)
        for (const char* method : {"GET", "POST"}) {
            const bool post = std::string(method) == "POST";
            const std::string operation = std::string(path).substr(std::string(path).rfind('/') + 1);
            const e2e::Response r = call(method, path, post ? bodyFor(operation) : "");
            EXPECT_EQ(404, r.status) << method << " " << path << " " << r.body;
            EXPECT_EQ(69634, firstCode(r)) << method << " " << path << " " << r.body;
        }
}

// Every kind of route below a controller the server does not have, on
// either generation, answers that the controller is not found, whatever
// the route would refuse for a controller it has (a body it does not take,
// an action it does not run now; an operation's body names one of the
// actions it takes, which is checked first); so does the operation list of a Gen8
// virtual drive the controller does not have, as its operations do. The
// controller list itself, which names no controller, still answers.
TEST_F(MissingElementOperations, EveryKindOfRouteBelowAMissingControllerIsNotFound)
{
    const std::string g7 = "/1.0/servers/0/controllers/gen7/9";
    const std::string g8 = "/1.0/servers/0/controllers/gen8/9";
    const std::string start = R"({"action": "START", "parameters": {}})";
    const struct {
        const char* kind;
        std::string method, path, body;
    } rows[] = {
        {"the controller", "GET", g7, ""},
        {"the controller", "GET", g8, ""},
        {"a list", "GET", g7 + "/virtualdrives", ""},
        {"a list", "GET", g7 + "/enclosures", ""},
        {"a list", "GET", g7 + "/spares", ""},
        {"a list", "GET", g8 + "/virtualdrives", ""},
        {"a list", "GET", g8 + "/drivegroups/0/physicaldevices", ""},
        {"an element", "GET", g7 + "/drivegroups/0", ""},
        {"an element", "GET", g7 + "/phys/0", ""},
        {"an element", "GET", g8 + "/virtualdrives/0", ""},
        {"an element", "GET", g8 + "/physicalDevices/0", ""},
        {"an element's write", "PUT", g7 + "/virtualdrives/0", R"({"name": "x"})"},
        {"an element's write", "PUT", g8 + "/virtualdrives/0", R"({"name": "x"})"},
        {"an element's removal", "DELETE", g7 + "/foreignconfiguration", ""},
        {"an element's removal", "DELETE", g8 + "/eventhistory", ""},
        {"an operations list", "GET", g7 + "/operations", ""},
        {"an operations list", "GET", g8 + "/virtualdrives/0/operations", ""},
        {"a descriptor", "GET", g7 + "/operations/PATROL-READ", ""},
        {"a descriptor", "GET", g7 + "/event/operations/REPORT", ""},
        {"a descriptor", "GET", g8 + "/operations/REPORT", ""},
        {"a descriptor", "GET", g8 + "/virtualdrives/0/operations/REPORT", ""},
        {"an operation", "POST", g7 + "/operations/PATROL-READ", start},
        {"an operation", "POST", g7 + "/drivegroups", start},
        {"an operation", "POST", g7 + "/foreignconfiguration", "{}"},
        {"an operation", "POST", g8 + "/event/operations/REPORT", R"({"action": "DOWNLOAD"})"},
        {"an operation", "POST", g8 + "/drivegroups/0/operations/MIGRATION", start},
        {"an operation", "POST", g8 + "/operations/fw-flash", "{}"},
        {"a missing drive's operations list", "GET", G8 + "/virtualdrives/99/operations", ""},
    };
    for (const auto& row : rows) {
        const e2e::Response r = call(row.method, row.path, row.body);
        EXPECT_EQ(404, r.status) << row.kind << ": " << row.method << " " << row.path << " " << r.body;
        EXPECT_EQ(69634, firstCode(r)) << row.kind << ": " << row.method << " " << row.path << " " << r.body;
    }
    const e2e::Response list = call("GET", "/1.0/servers/0/controllers");
    EXPECT_EQ(200, list.status) << list.body;
    EXPECT_EQ(0, firstCode(list)) << list.body;
}

// A physical function the multi-function controller does not list: its
// descriptors and its properties' write answer that the element is not
// found, as a Gen8 drive it does not list does; a function it lists
// answers them as before.
TEST_F(MissingElementOperations, AFunctionTheControllerDoesNotListIsNotFound)
{
    const std::string functions = "/1.0/servers/0/controllers/gen8/0/physicalfunctions/";
    const struct {
        const char* method;
        const char* tail;
        const char* body;
    } calls[] = {
        {"GET", "/operations/MODIFY", ""},
        {"GET", "/operations/REPORTING-ORDER", ""},
        {"PUT", "", R"({"isEnabled": 1})"},
    };
    for (const auto& c : calls) {
        const e2e::Response missing = call(c.method, functions + "77" + c.tail, c.body);
        EXPECT_EQ(400, missing.status) << c.method << " " << c.tail << " " << missing.body;
        EXPECT_EQ(69634, firstCode(missing)) << c.method << " " << c.tail << " " << missing.body;
        if (std::string(c.method) == "GET") {
            const e2e::Response listed = call(c.method, functions + "1" + c.tail);
            EXPECT_EQ(200, listed.status) << c.tail << " " << listed.body;
        }
    }
}

}  // namespace
