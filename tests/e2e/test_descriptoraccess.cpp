// What the operation descriptors of both generations offer a read-only
// session on the default topology through lighttpd: every action they
// allow it is one its POST then takes (no 403 after a promise), every one
// the administrator is offered and it is not is refused it, and a VIEW,
// which the descriptor's own answer serves, stays offered; and the
// links the spares and reports of both generations hand out answer their
// routes, and so does every link the answers of a drive, a group, an
// enclosure, a controller, the server and a foreign configuration hold.

#include "Accounts.h"
#include "Answers.h"
#include "ReportFolder.h"
#include "Rig.h"

#include <functional>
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

class DescriptorAccess : public e2e::LoggedInTest<DescriptorAccess> {
public:
    static constexpr const char* NAME = "descriptoraccess";
    static void prepare(e2e::RigOptions&, const std::string&) {}

protected:
    static e2e::Response call(const std::string& method, const std::string& path, const std::string& session,
                              const std::string& body = "")
    {
        return rig->request(method, rig->uriPrefix() + path, body, {session, "Content-Type: application/json"},
                            120000);
    }
    static json answer(const std::string& path, const std::string& session)
    {
        const e2e::Response r = call("GET", path, session);
        EXPECT_EQ(200, r.status) << path << " " << r.body;
        return json::parse(r.body, nullptr, false);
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

TEST_F(DescriptorAccess, AReadOnlySessionIsOfferedOnlyWhatItMayRun)
{
    // A drive that exists on each controller (gen8/0 has drives 0 to 5).
    const struct {
        std::string controller;
        std::string drive;
    } controllers[] = {{"/1.0/servers/0/controllers/gen7/0", "13"}, {"/1.0/servers/0/controllers/gen8/0", "5"}};
    std::size_t offeredToAdmin = 0;
    for (const auto& c : controllers)
        for (const std::string& list :
             {std::string("/operations"), "/physicalDevices/" + c.drive + "/operations",
              std::string("/virtualdrives/0/operations"), std::string("/drivegroups/0/operations")}) {
            const std::string path = c.controller + list;
            SCOPED_TRACE(path);
            const json offered = answer(path, *admin).value("values", json::array());
            // An empty list would check nothing.
            EXPECT_FALSE(offered.empty());
            for (const json& d : offered)
                for (const json& allowed : d["properties"]["isAllowed"]) offeredToAdmin += allowed == true;
            const json viewed = answer(path, *viewer).value("values", json::array());
            EXPECT_FALSE(viewed.empty());
            for (const json& d : viewed) {
                const json& p = d["properties"];
                const std::string self = d["self"]["uri"];
                for (std::size_t i = 0; i < p["action"].size() && i < p["isAllowed"].size(); ++i) {
                    if (p["isAllowed"][i] != true) continue;
                    const std::string action = p["action"][i];
                    const e2e::Response r = call("POST", self.substr(rig->uriPrefix().size()), *viewer,
                                                 R"({"action": ")" + action + "\"}");
                    EXPECT_NE(403, r.status) << self << " " << action << " is offered to a read-only session";
                }
            }
        }
    // The lists do offer the full-access session its actions.
    EXPECT_GT(offeredToAdmin, 0u);
}

// Every link the spares and the reports of both generations hand out
// answers its route: each element's "self", the groups a spare protects,
// the "uris", and a report's "location". A report's "self" is the
// operation the client posted, whose descriptor a GET answers.
TEST_F(DescriptorAccess, TheLinksOfSparesAndReportsAnswerTheirRoutes)
{
    const std::string g7 = "/1.0/servers/0/controllers/gen7/0";
    const std::string g8 = "/1.0/servers/0/controllers/gen8/0";
    const struct {
        const char* method;
        std::string path;
        const char* body;
    } sources[] = {
        {"POST", "/1.0/servers/0/server/operations/REPORT", e2e::REPORT_BODY},
        {"GET", g7 + "/spares", ""},
        {"GET", g8 + "/spares", ""},
        {"GET", "/1.0/servers/0/controllers/gen8/1/spares", ""},
        {"POST", g7 + "/operations/REPORT", R"({"action": "DOWNLOAD"})"},
        {"POST", g7 + "/ttylog/operations/REPORT", R"({"action": "DOWNLOAD"})"},
        {"GET", g7 + "/diagnostic", ""},
        {"POST", g7 + "/energypack/operations/REPORT", R"({"action": "DOWNLOAD"})"},
        {"POST", g8 + "/operations/REPORT", R"({"action": "DOWNLOAD"})"},
        {"POST", g8 + "/operations/REPORT?zipFiles=1", R"({"action": "DOWNLOAD"})"},
        {"POST", g8 + "/ttylog/operations/REPORT", R"({"action": "DOWNLOAD"})"},
        {"POST", g8 + "/drivegroups/0/operations/REPORT", R"({"action": "DOWNLOAD"})"},
        {"POST", g8 + "/physicalfunctions/1/operations/REPORT", R"({"action": "DOWNLOAD"})"},
    };
    // The links of one element of an answer: what its "self" names, the
    // groups it protects, its "uris" and the file it offers.
    std::vector<std::string> singles;  // spares, each also read on its own
    const auto linksOf = [](const json& element, std::vector<std::string>& links) {
        if (!element.is_object()) return;
        if (element.contains("self") && element["self"].contains("uri")) links.push_back(element["self"]["uri"]);
        const json properties = element.value("properties", json::object());
        for (const json& g : properties.value("driveGroups", json::array()))
            if (g.is_string()) links.push_back(g);
        if (properties.contains("location")) links.push_back(properties["location"]);
        const json uris = element.value("uris", json::object());
        for (const auto& link : uris.items())
            if (link.value().is_string()) links.push_back(link.value());
    };
    const auto follow = [&](const std::string& source, const json& answer, bool collectSingles) {
        SCOPED_TRACE(source);
        std::vector<std::string> links;
        for (const auto& member : answer.items()) {
            if (member.key() == "values") {
                ASSERT_FALSE(member.value().empty()) << answer.dump();
                for (const json& v : member.value()) {
                    linksOf(v, links);
                    if (collectSingles) singles.push_back(v["self"]["uri"]);
                }
            } else {
                linksOf(member.value(), links);
            }
        }
        ASSERT_FALSE(links.empty()) << answer.dump();
        for (const std::string& link : links) {
            ASSERT_EQ(0u, link.find(rig->uriPrefix() + "/1.0/servers/0")) << link;
            const e2e::Response r = call("GET", link.substr(rig->uriPrefix().size()), *admin);
            EXPECT_EQ(200, r.status) << link << " " << r.body.substr(0, 200);
            // A posted report's own link answers its descriptor.
            if (link == rig->uriPrefix() + source.substr(0, source.find('?')) &&
                source.find("/operations/") != std::string::npos) {
                const json descriptor = json::parse(r.body, nullptr, false);
                EXPECT_EQ(link, descriptor["value"]["self"].value("uri", "")) << r.body.substr(0, 300);
                EXPECT_EQ("REPORT", descriptor["value"]["properties"].value("type", "")) << r.body.substr(0, 300);
            }
        }
    };
    for (const auto& s : sources) {
        const e2e::Response r = call(s.method, s.path, *admin, s.body);
        ASSERT_EQ(200, r.status) << s.path << " " << r.body.substr(0, 300);
        follow(s.path, json::parse(r.body, nullptr, false), std::string(s.method) == "GET");
    }
    // Each spare as its own route answers it.
    ASSERT_GE(singles.size(), 2u);
    for (const std::string& single : singles) follow(single, answer(single.substr(rig->uriPrefix().size()), *admin), false);
}

// Every link a drive, a group, an enclosure, a controller, the server and
// the foreign configuration of both generations hand out answers 200 when
// followed. The few links no route serves are named with what they answer
// and why they stay, so the table follows the server.
TEST_F(DescriptorAccess, EveryLinkTheElementAnswersHoldAnswersItsRoute)
{
    const std::string g7 = "/1.0/servers/0/controllers/gen7/0";
    const std::string g8 = "/1.0/servers/0/controllers/gen8/0";
    const std::string sources[] = {
        "/1.0/servers/0",
        g7,
        g7 + "/physicalDevices/13",
        g7 + "/physicalDevices",
        g7 + "/driveGroups/0",
        g7 + "/driveGroups",
        g7 + "/driveGroups/0/physicalDevices",
        g7 + "/enclosures",
        g7 + "/virtualDrives",
        g7 + "/foreignconfiguration",
        g8,
        g8 + "/physicalDevices/0",
        g8 + "/physicalDevices",
        g8 + "/driveGroups/0",
        g8 + "/driveGroups",
        g8 + "/enclosures",
        g8 + "/virtualDrives",
        "/1.0/servers/0/controllers/gen8/1/foreignconfiguration",
    };
    // Links no route serves that stay as they are, each with the status it
    // answers (a link is named by the end of its path). Each is a member
    // clients read to learn what the element offers.
    const std::map<std::string, int> left = {
        // The enclosures' operations: only each operation (REPORT) has a
        // route, not their list.
        {"/enclosures/252/operations", 405},
        {"/enclosures/253/operations", 405},
        {"/enclosures/250/operations", 405},
        {"/enclosures/251/operations", 405},
        {"/enclosures/248/operations", 405},
        {"/enclosures/249/operations", 405},
        {"/gen8/0/enclosures/0/operations", 405},
        // A Gen8 controller's free spaces are read per drive group; the
        // controller's link says only that it has them.
        {"/gen8/0/freeSpaces", 405},
        // The server's users have no route; the server report reads the
        // link to learn whether to list them.
        {"/1.0/servers/0/users", 405},
    };
    const std::string prefix = rig->uriPrefix();
    std::set<std::string> seen;
    std::vector<std::string> failing;
    const std::function<void(const json&, std::vector<std::string>&)> linksOf = [&](const json& j,
                                                                                     std::vector<std::string>& out) {
        if (j.is_string()) {
            const std::string s = j;
            if (s.rfind(prefix + "/", 0) == 0) out.push_back(s);
        } else if (j.is_structured()) {
            for (const json& v : j) linksOf(v, out);
        }
    };
    for (const std::string& source : sources) {
        SCOPED_TRACE(source);
        const json a = answer(source, *admin);
        std::vector<std::string> links;
        linksOf(a, links);
        EXPECT_FALSE(links.empty()) << a.dump().substr(0, 300);
        for (const std::string& link : links) {
            const std::string path = link.substr(prefix.size(), link.find('?') == std::string::npos ? std::string::npos : link.find('?') - prefix.size());
            if (!seen.insert(link).second) continue;
            const e2e::Response r = call("GET", link.substr(prefix.size()), *admin);
            int expected = 200;
            for (const auto& l : left)
                if (path.size() >= l.first.size() && path.compare(path.size() - l.first.size(), l.first.size(), l.first) == 0)
                    expected = l.second;
            if (r.status != expected)
                failing.push_back(std::to_string(r.status) + " " + link + " (from " + source + ")");
        }
    }
    std::string all;
    for (const std::string& f : failing) all += f + "\n";
    EXPECT_TRUE(failing.empty()) << all;
    // The hot spares among the drives still link their spares.
    for (const std::string& controller : {g7, g8}) {
        std::size_t spares = 0;
        for (const std::string& link : seen) spares += link.find(controller + "/spares/") != std::string::npos;
        EXPECT_GT(spares, 0u) << controller;
    }
    // A drive attached directly has no enclosure to link.
    const json direct = answer(g7 + "/physicalDevices/32", *admin)["value"];
    const json links = direct.contains("uris") ? direct["uris"] : direct["links"];
    ASSERT_TRUE(links.contains("enclosure")) << direct.dump().substr(0, 300);
    EXPECT_TRUE(links["enclosure"].is_null()) << links.dump();
}

TEST_F(DescriptorAccess, AReadOnlySessionIsOfferedExactlyWhatItsPostsRun)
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
                if (action.second) {
                    EXPECT_TRUE(entry.second.contains("parameters")) << entry.second.dump();
                }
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
TEST_F(DescriptorAccess, AViewStaysAndAWriteElsewhereGoes)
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
