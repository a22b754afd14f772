// What the operation descriptors of both generations offer a read-only
// session on the default topology through lighttpd: every action they
// allow it is one its POST then takes (no 403 after a promise); and the
// links the spares and reports of both generations hand out answer their
// routes.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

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
};

TEST_F(DescriptorAccess, AReadOnlySessionIsOfferedOnlyWhatItMayRun)
{
    const std::string g7 = "/1.0/servers/0/controllers/gen7/0";
    const std::string g8 = "/1.0/servers/0/controllers/gen8/0";
    const char* const lists[] = {
        "/operations",
        "/physicalDevices/13/operations",
        "/virtualdrives/0/operations",
        "/drivegroups/0/operations",
    };
    std::size_t offeredToAdmin = 0;
    for (const std::string& controller : {g7, g8})
        for (const char* list : lists) {
            const std::string path = controller + list;
            SCOPED_TRACE(path);
            for (const json& d : answer(path, *admin).value("values", json::array()))
                for (const json& allowed : d["properties"]["isAllowed"]) offeredToAdmin += allowed == true;
            for (const json& d : answer(path, *viewer).value("values", json::array())) {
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
        {"POST", "/1.0/servers/0/server/operations/REPORT", "{}"},
        {"GET", g7 + "/spares", ""},
        {"GET", g8 + "/spares", ""},
        {"GET", "/1.0/servers/0/controllers/gen8/1/spares", ""},
        {"POST", g7 + "/operations/REPORT", "{}"},
        {"POST", g7 + "/ttylog/operations/REPORT", R"({"action": "DOWNLOAD"})"},
        {"GET", g7 + "/diagnostic", ""},
        {"POST", g7 + "/energypack/operations/REPORT", "{}"},
        {"POST", g8 + "/operations/REPORT", "{}"},
        {"POST", g8 + "/operations/REPORT?zipFiles=1", "{}"},
        {"POST", g8 + "/ttylog/operations/REPORT", "{}"},
        {"POST", g8 + "/drivegroups/0/operations/REPORT", "{}"},
        {"POST", g8 + "/physicalfunctions/1/operations/REPORT", "{}"},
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

}  // namespace
