// The SSD cache of the simulated QX controller through lighttpd: the
// virtual drives it may cache, and the list of those it is to cache reaching
// the controller; bad ids and lists are refused and send nothing; the
// controller's event of a change names the drive it changed for.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../common/JsonPath.h"
#include "libsysbase/Json.h"

using namespace jsonpath;

namespace {

const std::string CACHEABLE = "/1.0/qx/controller/gen7/0/cacheableLogicalDrives";

class SsdCaching : public e2e::LoggedInTest<SsdCaching> {
public:
    static constexpr const char* NAME = "qxssdcaching";
    static void prepare(e2e::RigOptions&, const std::string&) {}

protected:
    static e2e::Response call(const std::string& method, const std::string& path, const std::string& body,
                              const std::string& cookie)
    {
        return rig->request(method, rig->uriPrefix() + path, body, {cookie, "Content-Type: application/json"});
    }
    // The target ids of the simulated controller's cached virtual drives.
    static std::vector<int> cached()
    {
        json::Object dump;
        json::Reader::Read(dump, sim("dump"));
        std::vector<int> ids;
        for (const json::UnknownElement& v : static_cast<const json::Array&>(at(dump, "controllers.0.virtualDrives")))
            if (static_cast<const json::Boolean&>(static_cast<const json::Object&>(v)["ssdCached"]).Value())
                ids.push_back(int(num(v, "targetId")));
        return ids;
    }
};

TEST_F(SsdCaching, ListsTheDrivesTheCacheMayServeAndSendsTheChosenOnes)
{
    // The drive routes show a read-only user no allowed operations, so the
    // list is a full-access user's.
    const e2e::Response readOnly = call("GET", CACHEABLE, "", *viewer);
    ASSERT_EQ(readOnly.status, 200) << readOnly.body;
    EXPECT_EQ(size(e2e::bodyOf(readOnly), "cachableLogicalDrives"), 0u);
    const e2e::Response r = call("GET", CACHEABLE, "", *admin);
    ASSERT_EQ(r.status, 200) << r.body;
    const json::Object body = e2e::bodyOf(r);
    EXPECT_EQ(str(body, "uri.self"), rig->uriPrefix() + CACHEABLE);
    EXPECT_EQ(str(body, "uri.root"), rig->uriPrefix() + "/");
    EXPECT_EQ(num(body, "status.0.code"), 0);
    // Every virtual drive but the cache itself (6) and the enhanced drive (7).
    std::vector<std::string> uris;
    for (const json::UnknownElement& e : static_cast<const json::Array&>(at(body, "cachableLogicalDrives")))
        uris.push_back(str(e, "uri"));
    std::vector<std::string> expected;
    for (int t : {0, 1, 2, 3, 4, 5, 8})
        expected.push_back(rig->uriPrefix() + "/1.0/controller/gen7/0/logicaldrive/" + std::to_string(t));
    EXPECT_EQ(uris, expected);

    EXPECT_EQ(cached(), (std::vector<int>{5}));
    const e2e::Response set = call("POST", CACHEABLE, R"({"ldList": [0, 3]})", *admin);
    ASSERT_EQ(set.status, 200) << set.body;
    EXPECT_EQ(str(e2e::bodyOf(set), "uri.root"), rig->uriPrefix() + "/");
    EXPECT_EQ(cached(), (std::vector<int>{0, 3}));
    ASSERT_EQ(call("POST", CACHEABLE, R"({"ldList": [5]})", *admin).status, 200);
    EXPECT_EQ(cached(), (std::vector<int>{5}));
}

TEST_F(SsdCaching, BadIdsAndListsAreRefusedAndSendNothing)
{
    std::string tooMany = "[";
    for (int i = 0; i < 262; ++i) tooMany += (i ? ",1" : "1");
    tooMany += "]";
    const struct {
        const char* path;
        std::string body;
        int http;
        int code;
    } cases[] = {
        {"/1.0/qx/controller/gen7/0x/cacheableLogicalDrives", R"({"ldList": [0]})", 404, 69633},
        {"/1.0/qx/controller/gen7/4294967296/cacheableLogicalDrives", R"({"ldList": [0]})", 404, 69633},
        {CACHEABLE.c_str(), R"({})", 400, 69633},
        {CACHEABLE.c_str(), R"({"ldList": "0"})", 400, 69633},
        {CACHEABLE.c_str(), R"({"ldList": [0, 300]})", 400, 69633},
        {CACHEABLE.c_str(), R"({"ldList": [-1]})", 400, 69633},
        {CACHEABLE.c_str(), R"({"ldList": [1.5]})", 400, 69633},
        {CACHEABLE.c_str(), R"({"ldList": ["3"]})", 400, 69633},
        {CACHEABLE.c_str(), R"({"ldList": )" + tooMany + "}", 400, 69633},
    };
    for (const auto& c : cases) {
        const e2e::Response r = call("POST", c.path, c.body, *admin);
        EXPECT_EQ(r.status, c.http) << c.path << " " << c.body << " " << r.body;
        EXPECT_EQ(num(e2e::bodyOf(r), "status.0.code"), c.code) << c.body;
    }
    EXPECT_EQ(cached(), (std::vector<int>{5}));
    EXPECT_EQ(call("POST", CACHEABLE, R"({"ldList": [0]})", *viewer).status, 403);
    EXPECT_EQ(cached(), (std::vector<int>{5}));

    for (const char* bad : {"/1.0/qx/controller/gen7/1a/cacheableLogicalDrives",
                            "/1.0/qx/controller/gen7/99999999999/cacheableLogicalDrives"}) {
        const e2e::Response r = call("GET", bad, "", *admin);
        EXPECT_EQ(r.status, 404) << bad;
        EXPECT_EQ(num(e2e::bodyOf(r), "status.0.code"), 1) << bad;
    }
}

// An SSD cache of solid-state drives 18 and 19 put before virtual drive 3
// by its TIDEWELL ASSIGN: the controller's event names that drive, and
// showing it warns of no missing parameter.
TEST_F(SsdCaching, TheCachesEventNamesTheVirtualDriveItNowServes)
{
    const std::string C = "/1.0/servers/0/controllers/gen7/0";
    const std::string drive = rig->uriPrefix() + C + "/physicalDevices/";
    const std::string cache = R"({"parameters": [{"driveGroup": {"raidLevel": "1", "physicalDevices": [")" + drive +
                              R"(18", ")" + drive +
                              R"(19"], "spanDrives": [2]}, "virtualDrives": [{"name": "flash", )"
                              R"("type": "TIDEWELL2", "setting": {"writePolicy": "WRITE-BACK"}}]}]})";
    const e2e::Response made = call("POST", C + "/virtualdrives", cache, *admin);
    ASSERT_EQ(made.status, 201) << made.body;
    // The texts of the SSD-cache events the controller raised after the
    // event `after`, and the newest event's number.
    const auto cacheTexts = [&](double after, double& newest) {
        const e2e::Response history = call("GET", C + "/eventhistory", "", *admin);
        EXPECT_EQ(history.status, 200) << history.body;
        std::vector<std::string> texts;
        const nlohmann::json page = nlohmann::json::parse(history.body, nullptr, false);
        for (const nlohmann::json& v : page.value("values", nlohmann::json::array())) {
            const double number = v.value("/properties/sequenceNumber"_json_pointer, 0.0);
            newest = std::max(newest, number);
            if (number > after && v.value("/properties/typeId"_json_pointer, 0) == 443)
                texts.push_back(v.value("/properties/message"_json_pointer, std::string()));
        }
        return texts;
    };
    double before = 0, newest = 0;
    cacheTexts(0, before);
    const e2e::Response assigned =
        call("POST", C + "/virtualdrives/3/operations/TIDEWELL", R"({"action": "ASSIGN"})", *admin);
    ASSERT_EQ(assigned.status, 200) << assigned.body;
    ASSERT_EQ(sim("settle"), "ok");
    EXPECT_EQ(cacheTexts(before, newest), std::vector<std::string>{"Controller 0: SSD cache of VD 3 changed"});
    for (const std::string& line : rig->log().lines())
        EXPECT_EQ(std::string::npos, line.find("param count not matching for event 443")) << line;
    ASSERT_EQ(sim("reset"), "ok");
    ASSERT_EQ(sim("settle"), "ok");
}

}  // namespace
