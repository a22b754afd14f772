// Requests a new user writes against the shipped topology whose bodies the
// server cannot follow as written: a creation of a RAID level the
// controller does not offer, an update that names nothing its route
// changes, an operation without its action. Each is refused with the
// member named, and the simulator's model shows that nothing changed.

#include "Accounts.h"
#include "Answers.h"
#include "Operations.h"
#include "Rig.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "libsysbase/Json.h"

namespace {

const std::string S = "/1.0/servers/0/controllers/";

class NamedMembers : public e2e::LoggedInTest<NamedMembers> {
public:
    static constexpr const char* NAME = "namedmembers";
    static void prepare(e2e::RigOptions&, const std::string&) {}

protected:
    static e2e::Response call(const std::string& verb, const std::string& path, const std::string& body)
    {
        return rig->request(verb, rig->uriPrefix() + path, body, {*admin});
    }
    // What a refused write must leave as it was: the controller's drives,
    // arrays and virtual drives in the simulator's model.
    static std::string configurationOf(unsigned controller)
    {
        const nlohmann::json c = nlohmann::json::parse(sim("dump"))["controllers"][controller];
        return e2e::withoutProgress(c["drives"]).dump() + c["arrays"].dump() +
               e2e::withoutProgress(c["virtualDrives"]).dump();
    }
    static std::string nameOf(const std::string& path)
    {
        const e2e::Response r = call("GET", path, "");
        const nlohmann::json body = nlohmann::json::parse(r.body, nullptr, false);
        const nlohmann::json* name = nullptr;
        if (body.is_object() && body.contains("value") && body["value"].contains("properties"))
            name = &body["value"]["properties"]["name"];
        if (name == nullptr || !name->is_string()) {
            ADD_FAILURE() << path << " shows no name: " << r.status << " " << r.body.substr(0, 2000);
            return std::string();
        }
        return name->get<std::string>();
    }
};

TEST_F(NamedMembers, ACreationOfALevelTheControllerDoesNotOfferIsRefusedNamingTheLevel)
{
    const std::string prefix = rig->uriPrefix() + S;
    // The README's mirrors of free drives, on both generations.
    const struct {
        const char* controller;
        unsigned place;  // in the topology
        int first, second;
    } controllers[] = {{"gen8/1", 6, 5, 21}, {"gen7/0", 0, 13, 23}};
    for (const auto& c : controllers) {
        const std::string before = configurationOf(c.place);
        for (const char* level : {"RAID1", "one", "", "2", "7"}) {
            const std::string drives = "\"" + prefix + c.controller + "/physicalDevices/" + std::to_string(c.first) +
                                       "\", \"" + prefix + c.controller + "/physicalDevices/" + std::to_string(c.second) +
                                       "\"";
            const std::string body = R"({"parameters": [{"driveGroup": {"raidLevel": ")" + std::string(level) +
                                     R"(", "physicalDevices": [)" + drives +
                                     R"(], "spanDrives": [2]}, "virtualDrives": [{"name": "pair", "size": {"storage": {"value": 100, "unit": "GB"}}}]}]})";
            const e2e::Response r = call("POST", S + c.controller + "/virtualdrives", body);
            EXPECT_EQ(r.status, 400) << c.controller << " \"" << level << "\": " << r.body;
            EXPECT_EQ(e2e::firstCode(r), 69633) << c.controller << " \"" << level << "\": " << r.body;
            EXPECT_EQ(e2e::firstDescription(r), e2e::valueNotTaken("driveGroup.raidLevel")) << c.controller << " " << level;
        }
        ASSERT_EQ(sim("settle"), "ok");
        EXPECT_EQ(configurationOf(c.place), before) << c.controller;
    }
}

TEST_F(NamedMembers, AnUpdateThatNamesNothingItsRouteChangesIsRefusedAndARenameStillRenames)
{
    const struct {
        const char* drive;
        unsigned place;
        const char* changes;  // what the refusal lists
    } drives[] = {{"gen8/1/virtualdrives/4", 6, R"("name", "setting")"},
                  {"gen7/0/virtualdrives/3", 0, R"("name", "enableBGI", "setting", "clusterAccess")"}};
    const struct {
        const char* body;
        const char* holds;
    } bodies[] = {{"{}", "no member"},
                  {R"({"nmae": "typo"})", R"("nmae")"},
                  {R"({"properties": {"name": "x"}})", R"("properties")"},
                  {R"({"parameters": {"name": "x"}})", R"("parameters")"},
                  {R"({"setting": {"name": "x"}})", R"("setting")"}};
    for (const auto& d : drives) {
        const std::string path = S + d.drive;
        const std::string name = nameOf(path);
        const std::string before = configurationOf(d.place);
        for (const auto& b : bodies) {
            const e2e::Response r = call("PUT", path, b.body);
            EXPECT_EQ(r.status, 400) << d.drive << " " << b.body << ": " << r.body;
            EXPECT_EQ(e2e::firstCode(r), 69633) << d.drive << " " << b.body;
            EXPECT_EQ(e2e::firstDescription(r),
                      std::string("Schema validation error Additional Info: The request holds none of the members the "
                                  "route changes (") +
                          d.changes + "); it holds " + b.holds + ".")
                << d.drive << " " << b.body;
        }
        ASSERT_EQ(sim("settle"), "ok");
        EXPECT_EQ(configurationOf(d.place), before) << d.drive;
        EXPECT_EQ(nameOf(path), name) << d.drive;

        const e2e::Response renamed = call("PUT", path, R"({"name": "x"})");
        EXPECT_EQ(renamed.status, 200) << d.drive << ": " << renamed.body;
        EXPECT_EQ(nameOf(path), "x") << d.drive;
    }
}

TEST_F(NamedMembers, AnOperationWithoutItsActionIsRefusedNamingTheAction)
{
    const char* const routes[] = {
        "gen7/0/operations/PATROL-READ",
        "gen7/0/operations/CONSISTENCY-CHECK",
        "gen8/0/operations/PATROL-READ",
        "gen8/0/operations/CONSISTENCY-CHECK",
        "gen7/0/drivegroups/1/operations/HIDE",
        "gen7/0/drivegroups/1/operations/TRANSPORT-READY",
        "gen8/0/enclosures/0/slots/0/operations/RECOVER",
        "gen7/0/enclosures/253/slots/10/operations/RECOVER",
    };
    const struct {
        const char* body;
        const char* description;
    } bodies[] = {
        {"{}", "Schema validation error Additional Info: The request has no member \"action\"."},
        {R"({"parameters": {}})", "Schema validation error Additional Info: The request has no member \"action\"."},
        {R"({"action": 5})",
         "Schema validation error Additional Info: The request has no member \"action\" of the type the route takes."},
    };
    const std::string gen7 = configurationOf(0), gen8 = configurationOf(5) + configurationOf(6);
    for (const char* route : routes)
        for (const auto& b : bodies) {
            const e2e::Response r = call("POST", S + route, b.body);
            EXPECT_EQ(r.status, 400) << route << " " << b.body << ": " << r.body;
            EXPECT_EQ(e2e::firstCode(r), 69633) << route << " " << b.body << ": " << r.body;
            EXPECT_EQ(e2e::firstDescription(r), b.description) << route << " " << b.body;
        }
    ASSERT_EQ(sim("settle"), "ok");
    EXPECT_EQ(configurationOf(0), gen7);
    EXPECT_EQ(configurationOf(5) + configurationOf(6), gen8);
}

}  // namespace
