// Every verb of a virtual drive finds the drive as its GET does, on both
// generations and on the legacy routes: the target behind gen7/0's exposed
// drive 30, an id the controller does not list and the foreign drive's
// number without "?foreign=1" are answered as their GET answers them, and
// the simulator's model is left as it was. A request refused for the
// drive's state answers that state's refusal, and a foreign drive's reads
// keep to the foreign configuration.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using e2e::firstCode;
typedef nlohmann::ordered_json Json;

const std::string G7 = "/1.0/servers/0/controllers/gen7/0";
const std::string G8 = "/1.0/servers/0/controllers/gen8/1";

class VirtualDriveLookups : public e2e::LoggedInTest<VirtualDriveLookups> {
public:
    static constexpr const char* NAME = "virtualdrivelookups";
    static void prepare(e2e::RigOptions&, const std::string&) {}

protected:
    static e2e::Response call(const std::string& method, const std::string& path, const std::string& body = "")
    {
        return rig->request(method, rig->uriPrefix() + path, body, {*admin, "Content-Type: application/json"});
    }
    // The model's virtual drive of the target id on the simulated
    // controller; null when it has none.
    static nlohmann::json drive(unsigned controller, int target)
    {
        const nlohmann::json held = model();
        for (const nlohmann::json& v : held[controller]["virtualDrives"])
            if (v["targetId"] == target) return v;
        return nlohmann::json();
    }
};

// Target 7 stands behind drive 30, which the host sees as itself: its GET
// answers 400 {69634}, and so does every other verb and list below it, old
// routes and new;
// nothing of target 7 changes and nothing starts on it.
TEST_F(VirtualDriveLookups, TheTargetBehindAnExposedDriveAnswersEveryVerbAsItsGet)
{
    const Json before = drive(0, 7);
    ASSERT_FALSE(before.is_null());
    const e2e::Response got = call("GET", G7 + "/virtualdrives/7");
    ASSERT_EQ(got.status, 400) << got.body;
    ASSERT_EQ(firstCode(got), 69634) << got.body;
    const struct {
        const char* method;
        std::string path;
        const char* body;
    } verbs[] = {
        {"PUT", G7 + "/virtualdrives/7", R"({"name": "x"})"},
        {"GET", G7 + "/virtualdrives/7/physicalDevices", ""},
        {"GET", G7 + "/virtualdrives/7/virtualDrives", ""},
        {"GET", G7 + "/virtualdrives/7/operations/DELETE", ""},
        {"GET", G7 + "/virtualdrives/7/operations/INITIALIZATION", ""},
        {"POST", G7 + "/virtualdrives/7/operations/INITIALIZATION", R"({"action": "FAST"})"},
        {"POST", G7 + "/virtualdrives/7/operations/CONSISTENCY-CHECK", R"({"action": "START"})"},
        {"POST", G7 + "/virtualdrives/7/operations/DELETE", R"({"action": "START"})"},
        {"POST", "/1.0/controller/gen7/0/logicaldrive/7", R"({"name": "x", "writePolicy": "1"})"},
        {"DELETE", "/1.0/controller/gen7/0/logicaldrive/7", ""},
    };
    for (const auto& v : verbs) {
        const e2e::Response r = call(v.method, v.path, v.body);
        EXPECT_EQ(r.status, got.status) << v.method << " " << v.path << " " << r.body;
        EXPECT_EQ(firstCode(r), 69634) << v.method << " " << v.path << " " << r.body;
    }
    EXPECT_EQ(drive(0, 7).dump(), before.dump());
}

// An id the controller does not list, and the foreign drive's 255 asked
// without "?foreign=1", are not found by any verb; a write of one sends
// nothing, on either generation.
TEST_F(VirtualDriveLookups, AnIdTheControllerDoesNotListIsNotFoundByAnyVerb)
{
    const nlohmann::json before = model();
    for (const std::string& path : {G7 + "/virtualdrives/40", G7 + "/virtualdrives/255",
                                    G7 + "/virtualdrives/255?foreign=0", G8 + "/virtualdrives/40"}) {
        const e2e::Response got = call("GET", path);
        EXPECT_EQ(firstCode(got), 69634) << path << " " << got.body;
        EXPECT_EQ(got.body.find("\"properties\""), std::string::npos) << path << " " << got.body;
        const e2e::Response put = call("PUT", path, R"({"name": "x"})");
        EXPECT_EQ(put.status, 404) << path << " " << put.body;
        EXPECT_EQ(firstCode(put), 69634) << path << " " << put.body;
    }
    EXPECT_EQ(changedSince(before), std::vector<std::string>{});
}

// The legacy DELETE keeps the rule of the drive's DELETE descriptor: while
// virtual drive 5 is erased it is refused for the drive's state and the
// drive stays.
TEST_F(VirtualDriveLookups, TheLegacyDeleteOfADriveBeingErasedIsRefusedAndTheDriveStays)
{
    const e2e::Response erased = call("POST", G7 + "/virtualdrives/5/operations/ERASE",
                                      R"({"action": "START", "parameters": {"eraseType": "SIMPLE"}})");
    ASSERT_EQ(erased.status, 200) << erased.body;
    const Json descriptor = Json::parse(call("GET", G7 + "/virtualdrives/5/operations/DELETE").body);
    ASSERT_EQ(descriptor["value"]["properties"]["isAllowed"], Json::array({false})) << descriptor.dump();
    const e2e::Response r = call("DELETE", "/1.0/controller/gen7/0/logicaldrive/5");
    EXPECT_EQ(r.status, 500) << r.body;
    EXPECT_EQ(firstCode(r), 69636) << r.body;
    EXPECT_FALSE(drive(0, 5).is_null());
}

// The legacy POST changes a drive as its PUT does, by the same policy
// texts and name length: a refused one changes nothing.
TEST_F(VirtualDriveLookups, TheLegacyPostChangesADriveByThePutsRules)
{
    const nlohmann::json before = model()[0];
    for (const char* body : {R"({"name": "x", "writePolicy": "SOMETIMES"})",
                             R"({"name": "twenty-characters-xx", "writePolicy": "WRITE-THRU"})"}) {
        const e2e::Response r = call("POST", "/1.0/controller/gen7/0/logicaldrive/3", body);
        EXPECT_EQ(r.status, 400) << body << " " << r.body;
        EXPECT_EQ(model()[0], before) << body;
    }
    const e2e::Response r = call("POST", "/1.0/controller/gen7/0/logicaldrive/3", R"({"name": "renamed", "writePolicy": "WRITE-THRU"})");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(drive(0, 3)["name"], "renamed");
    nlohmann::json others = model()[0]["virtualDrives"], was = before["virtualDrives"];
    for (nlohmann::json* list : {&others, &was})
        for (nlohmann::json& v : *list)
            if (v["targetId"] == 3) v = nlohmann::json();
    EXPECT_EQ(others, was);
}

// A DELETE or a consistency check refused while a drive initialises
// answers the state's refusal its descriptor stands for, on both
// generations, never "Invalid URI Parameter"; the drive stays.
TEST_F(VirtualDriveLookups, ARequestRefusedForTheDrivesStateAnswersTheStatesRefusal)
{
    const struct {
        std::string base;
        unsigned model;
    } drives[] = {{G7 + "/virtualdrives/1", 0}, {G8 + "/virtualdrives/1", 6}};
    for (const auto& d : drives) {
        SCOPED_TRACE(d.base);
        const e2e::Response started = call("POST", d.base + "/operations/INITIALIZATION",
                                           R"({"action": "START", "parameters": {"isDestructive": true}})");
        ASSERT_EQ(started.status, 200) << started.body;
        for (const char* operation : {"DELETE", "CONSISTENCY-CHECK"}) {
            const Json descriptor = Json::parse(call("GET", d.base + "/operations/" + operation).body);
            const Json allowed = descriptor["value"]["properties"]["isAllowed"];
            ASSERT_TRUE(allowed.is_array()) << descriptor.dump();
            EXPECT_EQ(allowed[0], false) << operation << " " << descriptor.dump();
            const e2e::Response r = call("POST", d.base + "/operations/" + operation,
                                         R"({"action": "START", "parameters": {"isDestructive": true}})");
            const long long code = firstCode(r);
            EXPECT_TRUE((r.status == 400 && code == 69637) || (r.status == 500 && code == 69636))
                << operation << " " << r.status << " " << r.body;
        }
        EXPECT_FALSE(drive(d.model, 1).is_null());
    }
}

// gen7/0's drive 19 brings a foreign drive, and a native drive made on
// drive 13 takes the next target id: "?foreign=1" reads of that id answer
// the foreign drive or not found, never the native one. The foreign drive
// of the shipped topology lists its own drive, and its group links its
// free spaces and spares as foreign.
TEST_F(VirtualDriveLookups, AForeignReadNeverAnswersANativeElement)
{
    const Json self = Json::parse(call("GET", G7 + "/virtualdrives/255?foreign=1").body)["value"];
    ASSERT_EQ(self["properties"]["name"], "visitor") << self.dump();
    EXPECT_FALSE(self["uris"].contains("operations")) << self.dump();
    const Json drives = Json::parse(call("GET", G7 + "/virtualdrives/255/physicalDevices?foreign=1").body);
    ASSERT_EQ(drives["count"], 1) << drives.dump().substr(0, 400);
    EXPECT_EQ(drives["values"][0]["properties"]["deviceId"], 31);
    const std::string group = self["uris"]["driveGroup"].get<std::string>().substr(rig->uriPrefix().size());
    const Json groupAnswer = Json::parse(call("GET", group).body)["value"];
    for (const char* link : {"freeSpaces", "spares", "physicalDevices", "virtualDrives"})
        EXPECT_NE(groupAnswer["uris"][link].get<std::string>().find("?foreign=1"), std::string::npos)
            << link << " " << groupAnswer["uris"].dump();
    // Its free spaces are those it reads, in the foreign configuration.
    const Json spaces = Json::parse(
        call("GET", groupAnswer["uris"]["freeSpaces"].get<std::string>().substr(rig->uriPrefix().size())).body);
    EXPECT_EQ(spaces.value("count", -1), groupAnswer["properties"].value("freeSpaceCount", -2)) << spaces.dump().substr(0, 400);

    ASSERT_EQ(sim("pd 0 19 foreign"), "ok");
    sim("event 0 308");
    sim("settle");
    const e2e::Response made = call(
        "POST", G7 + "/virtualdrives",
        R"({"parameters": [{"driveGroup": {"raidLevel": "0", "physicalDevices": [")" + rig->uriPrefix() + G7 +
            R"(/physicalDevices/13"], "spanDrives": [1]}, "virtualDrives": [{"name": "native", )"
            R"("size": {"storage": {"value": 10, "unit": "GB"}}}]}]})");
    ASSERT_EQ(made.status, 201) << made.body;
    sim("settle");
    int target = -1;
    const nlohmann::json held = model();
    for (const nlohmann::json& v : held[0]["virtualDrives"])
        if (v["name"] == "native") target = v["targetId"].get<int>();
    ASSERT_GE(target, 0);
    const std::string path = G7 + "/virtualdrives/" + std::to_string(target);
    ASSERT_EQ(Json::parse(call("GET", path).body)["value"]["properties"]["name"], "native");
    const Json foreign = Json::parse(call("GET", path + "?foreign=1").body);
    if (foreign.contains("value"))
        EXPECT_EQ(foreign["value"]["properties"]["locality"], "FOREIGN") << foreign.dump().substr(0, 400);
    else
        EXPECT_EQ(firstCode(call("GET", path + "?foreign=1")), 69634) << foreign.dump();
    const Json listed = Json::parse(call("GET", path + "/physicalDevices?foreign=1").body);
    for (const Json& d : listed.value("values", Json::array()))
        EXPECT_NE(d["properties"]["deviceId"], 13) << listed.dump().substr(0, 400);
}

// Clearing a foreign configuration where there is none is not found, and
// nothing changes.
TEST_F(VirtualDriveLookups, ClearingAnAbsentForeignConfigurationIsNotFound)
{
    const nlohmann::json before = model();
    for (const char* controller : {"gen7/3", "gen8/0"}) {
        const e2e::Response r = call("DELETE", std::string("/1.0/servers/0/controllers/") + controller +
                                                   "/foreignConfiguration");
        EXPECT_EQ(r.status, 404) << controller << " " << r.body;
        EXPECT_EQ(firstCode(r), 69634) << controller << " " << r.body;
    }
    EXPECT_EQ(changedSince(before), std::vector<std::string>{});
}

}  // namespace
