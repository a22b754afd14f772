// A refusal names what was wrong, on the shipped topology through
// lighttpd: a creation naming a drive of another controller names the
// member and says so; a member of a request (a group's layout, a
// schedule's concurrency, an alert configuration's rule or action) names
// itself; an action its descriptor offers false answers the descriptor's
// state refusal, 400, as every other such action does. Nothing changes for
// any of them: the simulator's model and the alert configuration read the
// same after.

#include "Accounts.h"
#include "Answers.h"
#include "Operations.h"
#include "Rig.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;

// Starts below the rig's URI prefix, which call() and drive() put in front, and ends in a slash,
// so a case appends a controller such as "gen7/0" directly.
const std::string S = "/1.0/servers/0/controllers/";
// Compared as the whole description, not as its beginning. The background check case expects more
// text after it and so wraps it in a std::string first, since a plain pointer and a literal cannot
// be joined with +.
const char* const NOT_ALLOWED = "Operation is either not allowed or not supported";

// The helpers return JSON as text rather than as objects, so a case can hold a value of the wrong
// type or a member in the wrong place exactly as it is sent. Whether a piece brings its own quotes
// differs from helper to helper and matters when they are combined.
class RefusalNames : public e2e::LoggedInTest<RefusalNames> {
public:
    static constexpr const char* NAME = "refusalnames";
    // Leaves the options as they come, so these cases run on the rig's defaults.
    static void prepare(e2e::RigOptions&, const std::string&) {}

protected:
    // Takes a path that begins at "/1.0", without the rig's prefix. Each request carries the admin
    // session, so a refusal expected here is about the request's content and not about the
    // permission of the session.
    static e2e::Response call(const std::string& verb, const std::string& path, const std::string& body)
    {
        return rig->request(verb, rig->uriPrefix() + path, body, {*admin});
    }
    // The quotes are part of the result, so it can be placed in a JSON array or after a member's
    // colon as it is: drive("gen7/0", 13) gives the quoted URI ending in
    // "gen7/0/physicalDevices/13". It reads the prefix from the rig, which must therefore be set
    // up before the call.
    static std::string drive(const std::string& controller, int id)
    {
        return "\"" + rig->uriPrefix() + S + controller + "/physicalDevices/" + std::to_string(id) + "\"";
    }
    // One entry for a creation's "parameters" array, with a two-drive group and one 10 GB virtual
    // drive. The spans are raw JSON: the default "[2]" is one span of both drives, "[1, 1]" two
    // spans of one drive each. The level is free text too; the two-span case passes "00".
    static std::string mirror(const std::string& level, const std::string& first, const std::string& second,
                              const std::string& spans = "[2]")
    {
        // The first literal ends with the quote that opens the level's value and the next one
        // begins with the quote that closes it, so the level is passed bare. The two drives are
        // inserted without added quotes because drive() has already quoted them.
        return R"({"driveGroup": {"raidLevel": ")" + level + R"(", "physicalDevices": [)" + first + ", " + second +
               R"(], "spanDrives": )" + spans +
               R"(}, "virtualDrives": [{"name": "refused", "size": {"storage": {"value": 10, "unit": "GB"}}}]})";
    }
};

// The full text, final period included, because the test compares descriptions for equality. The
// member is given as its path inside the entry, "driveGroup.physicalDevices", with no
// "parameters[0]" before it; the case whose second entry is at fault expects the index,
// "parameters[1].driveGroup.spanDrives".
std::string namedOther(const std::string& member)
{
    return "Schema validation error Additional Info: The member \"" + member +
           "\" names a drive of another controller.";
}

// Used for members that stand at the top of the body beside "parameters", such as "spares"; the
// request is then to be refused as a whole, even though its entries are there.
std::string notTaken(const std::string& member)
{
    return "Schema validation error Additional Info: The request has no member \"" + member +
           "\" of the type the route takes.";
}

// An SSD cache of gen7/0's solid-state drives 18 and 19.
std::string cache(const std::string& level, const std::string& spans)
{
    // Opens a quote that it does not close: each use adds the drive number and the closing quote,
    // giving one JSON string per drive. The path is written out here while drive() asks the rig
    // for it, so both must agree for the body to name the controller's drives.
    const std::string prefix = "\"/orvane/storage/qx/api" + S + "gen7/0/physicalDevices/";
    return R"({"driveGroup": {"raidLevel": ")" + level + R"(", "physicalDevices": [)" + prefix + "18\", " + prefix +
           R"(19"], "spanDrives": )" + spans +
           R"(}, "virtualDrives": [{"type": "TIDEWELL2", "name": "cache", "setting": {"writePolicy": "WRITE-THRU"}}]})";
}

// The URI must come already quoted, as drive() returns it.
std::string spare(const std::string& uri) { return R"({"physicalDevice": )" + uri + R"(, "spareType": "GLOBAL-HOT-SPARE"})"; }

// Unlike the two schema texts above, the member stands without quotes and without a final period.
// The cases pair this text with code 5002 and the schema texts with 69633.
std::string uriParameterNamed(const std::string& member) { return "Invalid URI Parameter Additional Info: " + member; }

TEST_F(RefusalNames, EachRefusalNamesItsMemberOrDriveAndChangesNothing)
{
    // gen7/0's free drives 13 and 23, gen8/1's 5 and 21. Each answered a
    // bare 400 {5002} or {2}, or a 500 for a client's request.
    const std::string email =
        R"({"name": "email", "isActive": true, "type": "EMAIL", "useLegacy": true, "useSSL": false, "sender": "zaltra@example.test", "host": "127.0.0.1", "protocol": "SMTP", "port": PORT, "to": ["ops@example.test"], "authentication": {"type": "NONE"}})";
    // Works on a copy, so the template keeps its placeholder for the next call. The search is
    // case-sensitive and passes over the member name "port" to the four letters of its value. The
    // port is inserted as raw JSON: "\"25\"" becomes a text, while "99999" stays a number, above
    // the 65535 that 16 bits can hold.
    const auto withPort = [&](const std::string& port) {
        std::string action = email;
        return action.replace(action.find("PORT"), 4, port);
    };
    const struct {
        const char* name;
        std::string verb, path, body;
        // The HTTP status and the code are checked apart because they need not both signal a
        // refusal: the import of nothing answers 200 and still carries an entry with code 69634.
        int status;
        long long code;
        std::string description;
    } cases[] = {
        {"a Gen8 creation naming a drive of another Gen8 controller", "POST", S + "gen8/1/virtualdrives",
         "{\"parameters\": [" + mirror("1", drive("gen8/1", 5), drive("gen8/0", 5)) + "]}", 400, 69633,
         namedOther("driveGroup.physicalDevices")},
        {"a Gen8 creation naming an older controller's drive", "POST", S + "gen8/1/virtualdrives",
         "{\"parameters\": [" + mirror("1", drive("gen7/0", 13), drive("gen8/1", 21)) + "]}", 400, 69633,
         namedOther("driveGroup.physicalDevices")},
        {"an older creation naming a Gen8 drive", "POST", S + "gen7/0/virtualdrives",
         "{\"parameters\": [" + mirror("1", drive("gen7/0", 13), drive("gen8/1", 21)) + "]}", 400, 69633,
         namedOther("driveGroup.physicalDevices")},
        {"an older creation naming another older controller's drive", "POST", S + "gen7/0/virtualdrives",
         "{\"parameters\": [" + mirror("1", drive("gen7/1", 13), drive("gen7/0", 23)) + "]}", 400, 69633,
         namedOther("driveGroup.physicalDevices")},
        {"the older drive-group route naming another older controller's drive", "POST", S + "gen7/0/drivegroups",
         R"({"parameters": [{"newDrivedriveGroup": {"raidLevel": "1", "physicalDevices": [)" + drive("gen7/0", 13) +
             ", " + drive("gen7/1", 23) +
             R"(], "spanDrives": [{}], "diskCachePolicy": "DISABLED"}, "newVirtualDrives": [{"name": "refused", "size": {"storage": {"value": 10, "unit": "GB"}}}], "newSpares": []}]})",
         400, 69633, namedOther("newDrivedriveGroup.physicalDevices")},
        {"a second Gen8 group of two spans", "POST", S + "gen8/1/virtualdrives",
         "{\"parameters\": [" + mirror("1", drive("gen8/1", 5), drive("gen8/1", 21)) + ", " +
             mirror("00", drive("gen8/1", 27), drive("gen8/1", 28), "[1, 1]") + "]}",
         400, 69633, e2e::valueNotTaken("parameters[1].driveGroup.spanDrives")},
        {"a consistency-check schedule past its concurrency", "POST", S + "gen8/1/operations/CONSISTENCY-CHECK",
         R"({"action": "SCHEDULE", "parameters": {"mode": "ENABLED", "maxConcurrency": 17}})", 400, 5002,
         uriParameterNamed("parameters.maxConcurrency")},
        {"an alert action missing its members", "PUT", "/1.0/servers/0/alertConfiguration",
         R"({"actions": [{"name": "email", "type": "EMAIL", "to": ["nobody"]}]})", 400, 5002,
         uriParameterNamed("actions[0].isActive")},
        {"an alert rule of an unknown severity", "PUT", "/1.0/servers/0/alertConfiguration",
         R"({"global": [{"severity": "SEVERE", "actions": ["systemlog"]}]})", 400, 5002,
         uriParameterNamed("global[0].severity")},
        {"an alert rule naming an unknown action", "PUT", "/1.0/servers/0/alertConfiguration",
         R"({"global": [{"severity": "CRITICAL", "actions": ["systemlog", "pager"]}]})", 400, 5002,
         uriParameterNamed("global[0].actions[1]")},
        {"a mail port as text", "PUT", "/1.0/servers/0/alertConfiguration",
         "{\"actions\": [" + withPort("\"25\"") + "]}", 400, 5002, uriParameterNamed("actions[0].port")},
        {"a mail port past 16 bits", "PUT", "/1.0/servers/0/alertConfiguration",
         "{\"actions\": [" + withPort("99999") + "]}", 400, 5002, uriParameterNamed("actions[0].port")},
        // An SSD cache in a layout its service lists no cache level for: the
        // layout's member, where a 404 {2} named nothing.
        {"an SSD cache mirrored over two spans of one drive", "POST", S + "gen7/0/virtualdrives",
         "{\"parameters\": [" + cache("1", "[1, 1]") + "]}", 400, 69633, e2e::valueNotTaken("driveGroup.spanDrives")},
        {"an SSD cache of RAID 6 over two drives", "POST", S + "gen7/0/virtualdrives",
         "{\"parameters\": [" + cache("6", "[2]") + "]}", 400, 69633, e2e::valueNotTaken("driveGroup.spanDrives")},
        // A member beside the entries, which was dropped and the rest built.
        {"an older creation with spares beside its entries", "POST", S + "gen7/0/virtualdrives",
         "{\"parameters\": [" + mirror("1", drive("gen7/0", 13), drive("gen7/0", 23)) + "], \"spares\": [" +
             spare(drive("gen7/0", 33)) + "]}",
         400, 69633, notTaken("spares")},
        {"a Gen8 creation with spares beside its entries", "POST", S + "gen8/1/virtualdrives",
         "{\"parameters\": [" + mirror("1", drive("gen8/1", 5), drive("gen8/1", 21)) + "], \"spares\": [" +
             spare(drive("gen8/1", 27)) + "]}",
         400, 69633, notTaken("spares")},
        {"the older drive-group route with a member beside its entries", "POST", S + "gen7/0/drivegroups",
         R"({"parameters": [{"newDrivedriveGroup": {"raidLevel": "1", "physicalDevices": [)" + drive("gen7/0", 13) +
             ", " + drive("gen7/0", 23) +
             R"(], "spanDrives": [{}], "diskCachePolicy": "DISABLED"}, "newVirtualDrives": [{"name": "refused", "size": {"storage": {"value": 10, "unit": "GB"}}}], "newSpares": []}], "newSpares": []})",
         400, 69633, notTaken("newSpares")},
        // An older expansion names the member it lacks, where a bare {5002} answered.
        {"an older expansion without parameters", "POST", S + "gen7/0/virtualdrives/3/operations/EXPANSION",
         R"({"action": "START"})", 400, 5002, uriParameterNamed("parameters")},
        {"an older expansion without a size", "POST", S + "gen7/0/virtualdrives/3/operations/EXPANSION",
         R"({"action": "START", "parameters": {}})", 400, 5002, uriParameterNamed("parameters.newSize")},
        {"an older expansion whose size has no storage", "POST", S + "gen7/0/virtualdrives/3/operations/EXPANSION",
         R"({"action": "START", "parameters": {"newSize": {}}})", 400, 5002,
         uriParameterNamed("parameters.newSize.storage")},
        {"an older expansion whose storage has no value", "POST", S + "gen7/0/virtualdrives/3/operations/EXPANSION",
         R"({"action": "START", "parameters": {"newSize": {"storage": {"unit": "GB"}}}})", 400, 5002,
         uriParameterNamed("parameters.newSize.storage.value")},
        // Offered false: the state refusal of every other action offered
        // false, where a 500 or a bare {5002} answered.
        {"a Gen8 background check offered false", "POST",
         S + "gen8/1/virtualdrives/0/operations/BACKGROUND-CONSISTENCY-CHECK", R"({"action": "START"})", 400, 69637,
         std::string(NOT_ALLOWED) + ". Operation Details :  BACKGROUND-CONSISTENCY-CHECK"},
        {"a Gen8 controller's security ENABLE offered false", "POST", S + "gen8/1/operations/SECURITY",
         R"({"action": "ENABLE", "parameters": {"mode": "LKM", "securityKey": "Key-0001!"}})", 400, 69637, NOT_ALLOWED},
        {"a Gen8 controller's security CHANGE offered false", "POST", S + "gen8/1/operations/SECURITY",
         R"({"action": "CHANGE"})", 400, 69637, NOT_ALLOWED},
        {"a Gen8 controller's security UNLOCK offered false", "POST", S + "gen8/1/operations/SECURITY",
         R"({"action": "UNLOCK"})", 400, 69637, NOT_ALLOWED},
        {"an older sanitize offered false", "POST", S + "gen7/0/physicalDevices/13/operations/SANITIZE",
         R"({"action": "START", "parameters": {"sanitizeType": "CRYPTO-ERASE"}})", 400, 69637, NOT_ALLOWED},
        // As the older import of nothing answers.
        {"a Gen8 import of nothing", "POST", S + "gen8/0/foreignConfiguration", R"({"action": "IMPORT"})", 200, 69634,
         "Requested element not found in the stack. Element Details : Foreign"},
    };
    for (const auto& k : cases) {
        // Both states are read anew for each case, so a case that does change something fails
        // under its own name and does not make the later ones fail as well.
        const Json before = model();
        const e2e::Response alertsBefore = call("GET", "/1.0/servers/0/alertConfiguration", "");
        const e2e::Response r = call(k.verb, k.path, k.body);
        EXPECT_EQ(r.status, k.status) << k.name << ": " << r.body;
        EXPECT_EQ(e2e::firstCode(r), k.code) << k.name << ": " << r.body;
        EXPECT_EQ(e2e::firstDescription(r), k.description) << k.name;
        // The simulator must answer this before its model is compared. The assertion ends the
        // whole test when it does not, while the expectations around it let the remaining cases
        // run.
        ASSERT_EQ(sim("settle"), "ok");
        // Comparing with an empty list, rather than testing for emptiness, makes a failure print
        // what changed.
        EXPECT_EQ(changedSince(before), std::vector<std::string>{}) << k.name;
        // The answers are compared as raw text, so a difference in member order or formatting
        // would count as a change too.
        EXPECT_EQ(call("GET", "/1.0/servers/0/alertConfiguration", "").body, alertsBefore.body) << k.name;
    }
}

}  // namespace
