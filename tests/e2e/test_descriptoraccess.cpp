// What the operation descriptors of both generations offer a read-only
// session on the default topology through lighttpd: every action they
// allow it is one its POST then takes (no 403 after a promise); and the
// links the older spare list hands out answer their routes.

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

TEST_F(DescriptorAccess, TheSpareListsLinksAnswerTheirRoutes)
{
    const json spares = answer("/1.0/servers/0/controllers/gen7/0/spares", *viewer);
    ASSERT_FALSE(spares.value("values", json::array()).empty()) << spares.dump();
    std::vector<std::string> links;
    for (const json& s : spares["values"]) {
        links.push_back(s["self"]["uri"]);
        for (const json& g : s["properties"].value("driveGroups", json::array())) links.push_back(g);
        for (const auto& link : s["uris"].items()) links.push_back(link.value());
    }
    for (const std::string& link : links) {
        ASSERT_EQ(0u, link.find(rig->uriPrefix() + "/1.0/servers/0/")) << link;
        const e2e::Response r = call("GET", link.substr(rig->uriPrefix().size()), *viewer);
        EXPECT_EQ(200, r.status) << link << " " << r.body.substr(0, 200);
    }
}

}  // namespace
