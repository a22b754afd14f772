// What the operation descriptors of both generations offer a read-only
// session on the default topology through lighttpd, against what their
// POSTs then do for it: every action offered is run, not refused 403;
// every action the administrator is offered and the session is not is
// refused it; a VIEW, which the descriptor's own answer serves, stays
// offered where the element allows it.

#include "Accounts.h"
#include "Rig.h"

#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

const std::string CONTROLLERS = "/1.0/servers/0/controllers/";

// The descriptors no operation list holds, below each controller of a
// generation: each answers at its own address.
const char* const OLDER_DESCRIPTORS[] = {
    "operations/CONFIGURATION",        "operations/LANE-SPEED",
    "snapdump/operations/REPORT",      "dequeuelog/operations/REPORT",
    "pllog/operations/REPORT",         "operations/fw-flash",
    "alarm/operations/STATE-CHANGE",   "energypack/operations/LEARN",
    "energypack/operations/REPORT",    "drivegroups/0/operations/CONFIGURATION",
    "drivegroups/0/operations/SECURITY", "drivegroups/0/operations/REPORT",
    "phys/0/operations/LINK-SPEED",    "enclosures/252/operations/REPORT",
    "physicalDevices/13/operations/REPORT", "virtualdrives/0/operations/REPORT",
};
const char* const GEN8_DESCRIPTORS[] = {
    "operations/CONSISTENCY-CHECK",    "operations/PATROL-READ",
    "operations/SECURITY",             "operations/REPORT",
    "operations/PERSONALITY",          "operations/PINNED-CACHE",
    "operations/foreignop",            "operations/LINK-SPEED",
    "operations/LANE-SPEED",           "operations/FACTORY-DEFAULTS",
    "operations/ACTIVATION-STATUS",    "operations/POWER-STATE",
    "operations/REPORTING-ORDER",      "ttylog/operations/REPORT",
    "operations/FACTORY-REPURPOSE",    "operations/FUNCTION-PROFILE",
    "operations/DFC-POWER-CONTROL",    "operations/fw-flash",
    "physicalfunctions/1/operations/MODIFY", "physicalfunctions/1/operations/DEVICE-MAP",
    "physicalfunctions/1/operations/REPORT", "physicalfunctions/1/operations/REPORTING-ORDER",
    "drivegroups/0/operations/MIGRATION", "drivegroups/0/operations/PROTECTION",
    "drivegroups/0/operations/CONFIGURATION", "drivegroups/0/operations/SECURITY",
    "drivegroups/0/operations/REPORT", "energypack/operations/REPORT",
    "enclosures/0/operations/REPORT",  "event/operations/REPORT",
    "physicalDevices/0/operations/REPORT", "virtualdrives/0/operations/REPORT",
};

class OfferedActions : public e2e::LoggedInTest<OfferedActions> {
public:
    static constexpr const char* NAME = "offeredactions";
    static void prepare(e2e::RigOptions&, const std::string&) {}

protected:
    static e2e::Response call(const std::string& method, const std::string& path, const std::string& session,
                              const std::string& body = "")
    {
        return rig->request(method, rig->uriPrefix() + path, body, {session, "Content-Type: application/json"},
                            120000);
    }
    static json read(const std::string& path, const std::string& session)
    {
        const e2e::Response r = call("GET", path, session);
        const json answer = r.status == 200 ? json::parse(r.body, nullptr, false) : json::object();
        return answer.is_object() ? answer : json::object();
    }
    // Every descriptor the session is handed, by its "self": the
    // controllers' operation lists, an element's list of each kind and the
    // descriptors no list holds.
    static std::map<std::string, json> descriptors(const std::string& session)
    {
        std::map<std::string, json> found;
        const auto take = [&](const json& d) {
            if (d.is_object() && d.contains("self") && d.value("properties", json::object()).contains("isAllowed"))
                found[d["self"].value("uri", "")] = d;
        };
        for (const char* c : {"gen7/0", "gen7/1", "gen7/2", "gen7/3", "gen7/4", "gen8/0", "gen8/1"})
            for (const char* list : {"/operations", "/physicalDevices/0/operations", "/physicalDevices/13/operations",
                                     "/virtualdrives/0/operations", "/drivegroups/0/operations"})
                for (const json& d : read(CONTROLLERS + c + list, session).value("values", json::array())) take(d);
        for (const char* tail : OLDER_DESCRIPTORS) take(read(CONTROLLERS + "gen7/0/" + tail, session).value("value", json()));
        for (const char* tail : GEN8_DESCRIPTORS) take(read(CONTROLLERS + "gen8/0/" + tail, session).value("value", json()));
        for (const char* server : {"/1.0/servers/0/operations/REPORT", "/1.0/servers/0/server/operations/REPORT"})
            take(read(server, session).value("value", json()));
        return found;
    }
    static std::vector<std::pair<std::string, bool>> actionsOf(const json& d)
    {
        std::vector<std::pair<std::string, bool>> out;
        const json& p = d["properties"];
        for (std::size_t i = 0; i < p["action"].size() && i < p["isAllowed"].size(); ++i)
            out.emplace_back(p["action"][i].get<std::string>(), p["isAllowed"][i] == true);
        return out;
    }
    static json allowedOf(const std::string& path, const std::string& session)
    {
        return read(CONTROLLERS + path, session)["value"]["properties"]["isAllowed"];
    }
};

TEST_F(OfferedActions, AReadOnlySessionIsOfferedExactlyWhatItsPostsRun)
{
    const std::map<std::string, json> asViewer = descriptors(*viewer);
    const std::map<std::string, json> asAdmin = descriptors(*admin);
    ASSERT_GT(asViewer.size(), 300u);
    const std::string prefix = rig->uriPrefix();
    std::size_t run = 0, refused = 0;
    for (const auto& entry : asViewer) {
        const std::string& self = entry.first;
        SCOPED_TRACE(self);
        ASSERT_EQ(0u, self.find(prefix)) << self;
        const std::string path = self.substr(prefix.size());
        std::set<std::string> offeredToAdmin;
        auto admins = asAdmin.find(self);
        if (admins != asAdmin.end())
            for (const auto& a : actionsOf(admins->second))
                if (a.second) offeredToAdmin.insert(a.first);
        for (const auto& action : actionsOf(entry.second)) {
            // A view is the descriptor's own answer: what it offers is there.
            if (action.first == "VIEW") {
                if (action.second) EXPECT_TRUE(entry.second.contains("parameters")) << entry.second.dump();
                continue;
            }
            if (!action.second && offeredToAdmin.count(action.first) == 0) continue;
            const e2e::Response r = call("POST", path, *viewer, R"({"action": ")" + action.first + "\"}");
            // An address no POST serves (405) runs its actions through
            // another write, such as the element's PUT: such a session
            // is offered none of them.
            if (action.second) {
                ++run;
                EXPECT_TRUE(r.status != 403 && r.status != 405)
                    << action.first << " is offered to a read-only session: " << r.status << " " << r.body;
            } else {
                ++refused;
                EXPECT_TRUE(r.status == 403 || r.status == 405)
                    << action.first << " is not offered but runs: " << r.status << " " << r.body.substr(0, 300);
            }
        }
    }
    // The reports are offered and run; the administrator's actions are refused.
    EXPECT_GT(run, 10u);
    EXPECT_GT(refused, 100u);
}

// The descriptors that took too much or offered too much: each as the
// read-only session and the administrator are offered it.
TEST_F(OfferedActions, AViewStaysAndAWriteElsewhereGoes)
{
    const struct {
        const char* path;
        json viewer;
        json admin;
    } cases[] = {
        // SET needs a controller that supports it, VIEW only the settings.
        {"gen8/0/operations/FACTORY-DEFAULTS", {false, true}, {false, true}},
        {"gen8/0/operations/ACTIVATION-STATUS", {true}, {true}},
        // The console is for full access.
        {"gen8/0/ttylog/operations/REPORT", {false}, {true}},
        {"gen7/0/ttylog/operations/REPORT", {false}, {true}},
        // ENABLE and DISABLE are the drive's PUT.
        {"gen7/0/virtualdrives/0/operations/MODIFY", {false, false}, {true, false}},
        // Reports of the drive and the events run at every level.
        {"gen7/0/virtualdrives/0/operations/REPORT", {true}, {true}},
        {"gen7/0/event/operations/REPORT", {true}, {true}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.viewer, allowedOf(c.path, *viewer)) << c.path;
        EXPECT_EQ(c.admin, allowedOf(c.path, *admin)) << c.path;
    }
    // The console's POST refuses the read-only session as its descriptor says.
    const e2e::Response tty = call("POST", CONTROLLERS + "gen8/0/ttylog/operations/REPORT", *viewer,
                                   R"({"action": "DOWNLOAD"})");
    EXPECT_EQ(403, tty.status) << tty.body;
    EXPECT_EQ(5059, json::parse(tty.body, nullptr, false)["status"][0].value("code", 0)) << tty.body;
}

}  // namespace
