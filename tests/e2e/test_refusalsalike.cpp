// A refusal names what was wrong, on both controller generations alike,
// through lighttpd on the shipped topology: a drive asked for through an
// enclosure none of its paths runs through is a drive the GET does not
// find, for its writes too; an action its descriptor offers false is
// refused as not allowed before the body is read; a member the action
// needs and the body lacks is named; every list below a drive group
// answers a group the GET refuses as the GET does, and so does every
// operation of a group, its descriptor and its write. Nothing changes on
// the controller named for any of them. A foreign group's free space links
// itself with "?foreign=1", and that link reaches it.

#include "Accounts.h"
#include "Answers.h"
#include "Operations.h"
#include "Rig.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../common/JsonPath.h"

namespace {

using Json = nlohmann::json;

const std::string G7 = "/1.0/servers/0/controllers/gen7/0";
const std::string G8 = "/1.0/servers/0/controllers/gen8/1";
// Their places in the simulator's dump.
const int G7_AT = 0;
const int G8_AT = 6;

const char* const NOT_ALLOWED = "Operation is either not allowed or not supported";
const char* const NOT_FOUND = "Requested element not found in the stack.";
const char* const MALFORMED_ID = "Schema validation error";
const char* const NO_SUCH_GEN8_GROUP = "Invalid Drive Group Id";

std::string absent(const std::string& member)
{
    return "Schema validation error Additional Info: The request has no member \"" + member + "\".";
}

// The text with every `from` in it written as `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

class RefusalsAlike : public e2e::LoggedInTest<RefusalsAlike> {
public:
    static constexpr const char* NAME = "refusalsalike";
    static void prepare(e2e::RigOptions&, const std::string&) {}

protected:
    static e2e::Response call(const std::string& verb, const std::string& path, const std::string& body = "")
    {
        return rig->request(verb, rig->uriPrefix() + path, body, {*admin});
    }
};

TEST_F(RefusalsAlike, EachRefusalNamesWhatWasWrongAndChangesNothingOnItsController)
{
    // gen8/1's drive 5 sits in enclosure 0 alone; its device 12 is an
    // enclosure's own device, no drive in any context. gen7/0 offers none
    // of its key actions and no background initialisation start; its
    // group 0 hides nothing. gen8/1 has no group 12.
    const struct {
        const char* name;
        std::string verb, path, body;
        int at;
        long status;
        long long code;
        std::string description;
        bool whole;  // else the description begins with it
    } cases[] = {
        // Each answered 500 {1 "failure"}, and the write ran.
        {"a drive through another enclosure", "GET", G8 + "/physicalDevices/5?enclid=2", "", G8_AT, 400, 69634,
         NOT_FOUND, false},
        {"an enclosure's device through an enclosure", "GET", G8 + "/physicalDevices/12?enclid=0", "", G8_AT, 400,
         69634, NOT_FOUND, false},
        {"a drive's descriptor through another enclosure", "GET",
         G8 + "/physicalDevices/5/operations/LOCATE?enclid=1", "", G8_AT, 400, 69634, NOT_FOUND, false},
        {"a drive's write through another enclosure", "POST", G8 + "/physicalDevices/5/operations/LOCATE?enclid=2",
         R"({"action": "START"})", G8_AT, 400, 69634, NOT_FOUND, false},
        // Each answered 400 {5002 "Invalid URI Parameter"}.
        {"an older key ENABLE offered false", "POST", G7 + "/operations/SECURITY", R"({"action": "ENABLE"})", G7_AT,
         400, 69637, NOT_ALLOWED, true},
        {"an older key CHANGE offered false", "POST", G7 + "/operations/SECURITY",
         R"({"action": "CHANGE", "parameters": {"mode": "LKM"}})", G7_AT, 400, 69637, NOT_ALLOWED, true},
        {"an older UNLOCK offered false, without its key", "POST", G7 + "/operations/SECURITY",
         R"({"action": "UNLOCK", "parameters": {}})", G7_AT, 400, 69637, NOT_ALLOWED, true},
        {"an older background check START offered false", "POST",
         G7 + "/virtualdrives/0/operations/BACKGROUND-CONSISTENCY-CHECK", R"({"action": "START"})", G7_AT, 400, 69637,
         std::string(NOT_ALLOWED) + ". Operation Details :  BACKGROUND-CONSISTENCY-CHECK", true},
        {"an older erase without its kind", "POST", G7 + "/virtualdrives/0/operations/ERASE",
         R"({"action": "START", "parameters": {"isDestructive": true}})", G7_AT, 400, 69633,
         absent("parameters.eraseType"), true},
        // gen8/1's virtual drive 0 holds the host's system: the write
        // over it is confirmed, so that its kind is what it lacks.
        {"a Gen8 erase without its kind", "POST", G8 + "/virtualdrives/0/operations/ERASE",
         R"({"action": "START", "parameters": {"isDestructive": true}})", G8_AT, 400, 69633,
         absent("parameters.eraseType"), true},
        {"an older check schedule without its mode", "POST", G7 + "/operations/CONSISTENCY-CHECK",
         R"({"action": "SCHEDULE", "parameters": {"maxConcurrency": 2}})", G7_AT, 400, 69633,
         absent("parameters.mode"), true},
        {"a Gen8 check schedule without its mode", "POST", G8 + "/operations/CONSISTENCY-CHECK",
         R"({"action": "SCHEDULE", "parameters": {"maxConcurrency": 2}})", G8_AT, 400, 69633,
         absent("parameters.mode"), true},
        {"a Gen8 check schedule without its parameters", "POST", G8 + "/operations/CONSISTENCY-CHECK",
         R"({"action": "SCHEDULE"})", G8_AT, 400, 69633, absent("parameters"), true},
        // Answered "element not found".
        {"an older group's HIDE DISABLE with nothing hidden", "POST", G7 + "/drivegroups/0/operations/HIDE",
         R"({"action": "DISABLE"})", G7_AT, 400, 69637, NOT_ALLOWED, true},
        // The group's GET answers a text that is no group number 404
        // {69633}, and gen8/1's missing group 400 {5060}; its lists
        // answered 400 [12, 69634], 400 {2 "invalid Array id "} or 400
        // {69634}.
        {"an older group's virtual drives, no group number", "GET", G7 + "/drivegroups/abc/virtualdrives", "", G7_AT,
         404, 69633, MALFORMED_ID, true},
        {"an older group's spares, no group number", "GET", G7 + "/drivegroups/abc/spares", "", G7_AT, 404, 69633,
         MALFORMED_ID, true},
        {"a Gen8 group's virtual drives, no group number", "GET", G8 + "/drivegroups/abc/virtualdrives", "", G8_AT,
         404, 69633, MALFORMED_ID, true},
        {"a missing Gen8 group's virtual drives", "GET", G8 + "/drivegroups/12/virtualdrives", "", G8_AT, 400, 5060,
         NO_SUCH_GEN8_GROUP, true},
        {"a missing Gen8 group's drives", "GET", G8 + "/drivegroups/12/physicaldevices", "", G8_AT, 400, 5060,
         NO_SUCH_GEN8_GROUP, true},
        {"a missing Gen8 group's spares", "GET", G8 + "/drivegroups/12/spares", "", G8_AT, 400, 5060,
         NO_SUCH_GEN8_GROUP, true},
        {"a missing Gen8 group's free space", "GET", G8 + "/drivegroups/12/freespaces/0", "", G8_AT, 400, 5060,
         NO_SUCH_GEN8_GROUP, true},
        {"a missing Gen8 group's configuration service", "GET", G8 + "/drivegroups/12/configurationservice", "",
         G8_AT, 400, 5060, NO_SUCH_GEN8_GROUP, true},
        {"a missing Gen8 group's operations", "GET", G8 + "/drivegroups/12/operations", "", G8_AT, 400, 5060,
         NO_SUCH_GEN8_GROUP, true},
        {"a native Gen8 group's operations asked as foreign", "GET", G8 + "/drivegroups/1/operations?foreign=1", "",
         G8_AT, 400, 5060, NO_SUCH_GEN8_GROUP, true},
    };
    for (const auto& k : cases) {
        const Json before = model()[k.at];
        const e2e::Response r = call(k.verb, k.path, k.body);
        EXPECT_EQ(r.status, k.status) << k.name << ": " << r.body;
        EXPECT_EQ(e2e::firstCode(r), k.code) << k.name << ": " << r.body;
        const std::string description = e2e::firstDescription(r);
        if (k.whole)
            EXPECT_EQ(description, k.description) << k.name;
        else
            EXPECT_EQ(description.rfind(k.description, 0), 0u) << k.name << ": " << description;
        ASSERT_EQ(sim("settle"), "ok");
        EXPECT_EQ(changedIn(k.at, before), std::vector<std::string>{}) << k.name;
    }
}

// Every operation below a drive group, its descriptor and its write
// alike, finds its group as the group's GET does, with the same query, and
// answers a group the GET does not find as the GET answers it, whatever
// its body: a text that is no group number, a number no group has, and a
// native group asked for as foreign. Nothing further is read or sent, so
// the controller named is left as it was. (A write through "?foreign=1"
// is refused before any route, as every write is.)
TEST_F(RefusalsAlike, EveryGroupOperationAnswersAGroupItsGetDoesNotFindAsTheGet)
{
    struct Group {
        std::string id, query;
        long status;
        long long code;  // the GET's first
    };
    const struct {
        std::string controller;
        int at;
        std::vector<Group> groups;
        std::vector<std::pair<std::string, std::string>> operations;  // name, its POST's body ("" none)
    } generations[] = {
        // gen7/0's group 0 is native; it has no group 12.
        {G7,
         G7_AT,
         {{"abc", "", 404, 69633},
          {"12", "", 400, 12},
          {"abc", "?foreign=1", 404, 69633},
          {"12", "?foreign=1", 400, 12},
          {"0", "?foreign=1", 400, 12}},
         {{"MIGRATION", R"({"action": "START", "parameters": {"raidLevel": "RAID5", "physicalDevices": []}})"},
          {"PROTECTION", R"({"action": "DISABLE"})"},
          {"CONFIGURATION", ""},
          {"TRANSPORT-READY", R"({"action": "SET"})"},
          {"HIDE", R"({"action": "ENABLE"})"},
          {"SECURITY", R"({"action": "ENABLE"})"},
          {"REPORT", R"({"action": "DOWNLOAD"})"}}},
        // gen8/1's group 1 is native; it has no group 12.
        {G8,
         G8_AT,
         {{"abc", "", 404, 69633},
          {"12", "", 400, 5060},
          {"abc", "?foreign=1", 404, 69633},
          {"12", "?foreign=1", 400, 5060},
          {"1", "?foreign=1", 400, 5060}},
         {{"MIGRATION", R"({"action": "START"})"},
          {"PROTECTION", R"({"action": "DISABLE"})"},
          {"CONFIGURATION", ""},
          {"SECURITY", R"({"action": "ENABLE"})"},
          {"REPORT", R"({"action": "DOWNLOAD"})"}}},
    };
    for (const auto& g : generations) {
        for (const Group& group : g.groups) {
            const std::string upon = g.controller + "/drivegroups/" + group.id;
            const e2e::Response own = call("GET", upon + group.query);
            ASSERT_EQ(own.status, group.status) << upon << group.query << ": " << own.body;
            ASSERT_EQ(e2e::firstCode(own), group.code) << upon << group.query << ": " << own.body;
            for (const auto& op : g.operations) {
                const std::string path = upon + "/operations/" + op.first;
                std::vector<std::pair<std::string, std::string>> asked = {{"GET", ""}};  // verb, body
                if (!op.second.empty() && group.query.empty()) {
                    asked.push_back({"POST", op.second});
                    // A body the write refuses on its own is not read first.
                    asked.push_back({"POST", "{}"});
                }
                for (const auto& a : asked) {
                    const std::string name = a.first + " " + path + group.query + " " + a.second;
                    const Json before = model()[g.at];
                    const e2e::Response r = call(a.first, path + group.query, a.second);
                    EXPECT_EQ(r.status, own.status) << name << ": " << r.body;
                    // The texts name the request made and the group it is upon.
                    Json status = Json::parse(r.body)["status"];
                    for (Json& entry : status)
                        entry["description"] = replaced(entry.value("description", ""), rig->uriPrefix() + path,
                                                        rig->uriPrefix() + upon);
                    EXPECT_EQ(status, Json::parse(own.body)["status"]) << name << ": " << r.body;
                    ASSERT_EQ(sim("settle"), "ok");
                    EXPECT_EQ(changedIn(g.at, before), std::vector<std::string>{}) << name;
                }
            }
        }
    }
}

// The same drive and enclosure each refusal above names, asked for as
// they are: the refusals are the enclosure's, not the drive's.
TEST_F(RefusalsAlike, ADriveThroughItsOwnEnclosureIsTheDriveWithoutOne)
{
    const json::Object plain = e2e::bodyOf(call("GET", G8 + "/physicalDevices/5"));
    const e2e::Response through = call("GET", G8 + "/physicalDevices/5?enclid=0");
    ASSERT_EQ(through.status, 200) << through.body;
    EXPECT_EQ(jsonpath::str(e2e::bodyOf(through), "value.properties.serialNumber"),
              jsonpath::str(plain, "value.properties.serialNumber"));
    EXPECT_EQ(call("GET", G8 + "/physicalDevices/5/operations/LOCATE?enclid=0").status, 200);
    const e2e::Response unnamed = call("GET", G8 + "/physicalDevices/5?enclid=x");
    EXPECT_EQ(unnamed.status, 404) << unnamed.body;
    EXPECT_EQ(e2e::firstCode(unnamed), 5003);
}

// gen7/0's foreign group 6 holds one free space: its entry in the group's
// list and its own answer name it by the same link, which reaches it.
TEST_F(RefusalsAlike, AForeignFreeSpaceLinksItselfWithForeign)
{
    const e2e::Response list = call("GET", G7 + "/driveGroups/6/freeSpaces?foreign=1");
    ASSERT_EQ(list.status, 200) << list.body;
    const std::string listed = jsonpath::str(e2e::bodyOf(list), "values.0.self.uri");
    ASSERT_NE(listed.find("?foreign=1"), std::string::npos) << listed;

    const e2e::Response own = rig->request("GET", listed, "", {*admin});
    ASSERT_EQ(own.status, 200) << listed << " " << own.body;
    EXPECT_EQ(jsonpath::str(e2e::bodyOf(own), "value.self.uri"), listed);
}

}  // namespace
