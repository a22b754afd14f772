// The SSD cache of the simulated QX controller through lighttpd: the
// virtual drives it may cache, and the list of those it is to cache reaching
// the controller; bad ids and lists are refused and send nothing.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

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

}  // namespace
