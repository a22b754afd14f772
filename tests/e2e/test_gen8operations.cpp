// A Gen8 controller's diagnostic and background-task operations through
// lighttpd, on the default simulated topology (Gen8 controllers 0 and 1
// are the model's controllers 5 and 6): the cache refresh and the
// one-action descriptors, the configuration clear through the
// configuration route, and the routes registered ahead of their work.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../common/JsonPath.h"
#include "libsysbase/Json.h"

using namespace jsonpath;

namespace {

const std::string P = "/1.0/servers/0/controllers/gen8/";
const std::string BASE = P + "0";
const char* const FIRST = "5";
const char* const SECOND = "6";

int firstCode(const json::Object& body) { return body.Has("status") ? int(num(body, "status.0.code")) : -1; }

std::vector<std::string> texts(const json::Object& body, const std::string& path)
{
    std::vector<std::string> out;
    for (const json::UnknownElement& e : static_cast<const json::Array&>(at(body, path)))
        out.push_back(e.type() == json::Type::String ? static_cast<const json::String&>(e).Value() : "<not a text>");
    return out;
}
std::vector<bool> flags(const json::Object& body, const std::string& path)
{
    std::vector<bool> out;
    for (const json::UnknownElement& e : static_cast<const json::Array&>(at(body, path)))
        out.push_back(e.type() == json::Type::Boolean && static_cast<const json::Boolean&>(e).Value());
    return out;
}
std::vector<std::string> names(const json::Object& body, const std::string& path)
{
    std::vector<std::string> out;
    for (const json::Object::Member& m : static_cast<const json::Object&>(at(body, path))) out.push_back(m.name);
    return out;
}

class Gen8Operations : public e2e::LoggedInTest<Gen8Operations> {
public:
    static constexpr const char* NAME = "gen8operations";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        options.env["ZALTRA_SIM_TRACE"] = folder + "/trace.txt";
    }

protected:
    void TearDown() override
    {
        if (rig == nullptr) return;
        sim("clear");
    }

    static e2e::Response call(const std::string& method, const std::string& path, const std::string& body = "",
                              const std::string* session = nullptr)
    {
        const std::string sent = method == "GET" || !body.empty() ? body : "{}";
        return rig->request(method, rig->uriPrefix() + path, sent,
                            {session ? *session : *admin, "Content-Type: application/json"});
    }
    static std::size_t traced(const std::string& what)
    {
        std::ifstream in(*folder + "/trace.txt");
        std::size_t n = 0;
        for (std::string line; std::getline(in, line);) n += line.find(what) != std::string::npos;
        return n;
    }
    // The simulated controller's configuration, as the dump shows it.
    static std::string configuration(const char* index)
    {
        json::Object dump;
        json::Reader::Read(dump, sim("dump"));
        const json::Object& controller = at(dump, std::string("controllers.") + index);
        return std::to_string(size(controller, "arrays")) + " arrays, " +
               std::to_string(size(controller, "virtualDrives")) + " virtual drives";
    }
};

TEST_F(Gen8Operations, TheRefreshMakesTheNextReadGoToTheController)
{
    // The descriptor looks no controller up.
    e2e::Response r = call("GET", P + "999/operations/refresh");
    ASSERT_EQ(r.status, 200) << r.body;
    json::Object body = e2e::bodyOf(r);
    EXPECT_EQ(str(body, "value.self.uri"), rig->uriPrefix() + P + "999/operations/refresh");
    EXPECT_EQ(str(body, "value.self.type"), "OPERATION");
    EXPECT_EQ(str(body, "value.upon.uri"), rig->uriPrefix() + P + "999");
    EXPECT_EQ(str(body, "value.upon.type"), "CONTROLLER");
    EXPECT_EQ(names(body, "value.properties"), (std::vector<std::string>{"type", "subType", "action", "isAllowed",
                                                                          "isRebootRequired", "isProgressAvailable",
                                                                          "state"}));
    EXPECT_EQ(str(body, "value.properties.type"), "REFRESH");
    EXPECT_EQ(texts(body, "value.properties.action"), (std::vector<std::string>{"REFRESH"}));
    EXPECT_EQ(flags(body, "value.properties.isAllowed"), (std::vector<bool>{true}));
    EXPECT_EQ(flags(body, "value.properties.isRebootRequired"), (std::vector<bool>{false}));
    EXPECT_EQ(str(body, "value.properties.state"), "NONE");

    const struct {
        const std::string* session;
        std::string path;
        int status, code;
    } refused[] = {
        {viewer, BASE + "/operations/refresh", 403, -1},
        {admin, P + "abc/operations/refresh", 400, 69633},
        {admin, P + "4294967296/operations/refresh", 400, 69633},
        {admin, P + "999/operations/refresh", 500, 69647},
    };
    for (const auto& c : refused) {
        r = call("POST", c.path, "", c.session);
        EXPECT_EQ(r.status, c.status) << c.path << " " << r.body;
        EXPECT_EQ(firstCode(e2e::bodyOf(r)), c.code) << c.path;
    }

    // A read the cache answers, until it does; then the refresh sends the
    // next one to the controller.
    const std::string read = BASE + "/operations/FACTORY-REPURPOSE";
    const std::string sent = "ctrl=0 opcode=0x1010000 ";
    std::size_t before = traced(sent);
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(call("GET", read).status, 200);
        const std::size_t now = traced(sent);
        if (now == before) break;
        before = now;
    }
    r = call("POST", BASE + "/operations/refresh");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(firstCode(e2e::bodyOf(r)), 0);
    EXPECT_FALSE(e2e::bodyOf(r).Has("value"));
    ASSERT_EQ(call("GET", read).status, 200);
    EXPECT_GT(traced(sent), before);
}

TEST_F(Gen8Operations, TheOneActionDescriptorsNameTheirElement)
{
    const struct {
        std::string tail;
        const char* upon;
        const char* uponType;
    } cases[] = {
        {"/operations/REPORT", "", "CONTROLLER"},
        {"/ttylog/operations/REPORT", "", "TTYLOG"},
        // The route is found in any case, the tail is cut only as written.
        {"/operations/report", "/operations/report", "CONTROLLER"},
    };
    for (const auto& c : cases) {
        const e2e::Response r = call("GET", BASE + c.tail);
        ASSERT_EQ(r.status, 200) << c.tail << " " << r.body;
        const json::Object body = e2e::bodyOf(r);
        EXPECT_EQ(str(body, "value.upon.uri"), rig->uriPrefix() + BASE + c.upon) << c.tail;
        EXPECT_EQ(str(body, "value.upon.type"), c.uponType) << c.tail;
        EXPECT_EQ(str(body, "value.properties.type"), "REPORT") << c.tail;
        EXPECT_EQ(texts(body, "value.properties.action"), (std::vector<std::string>{"DOWNLOAD"})) << c.tail;
        EXPECT_EQ(flags(body, "value.properties.isAllowed"), (std::vector<bool>{true})) << c.tail;
    }
    for (const std::string& bad : {P + "7a/operations/REPORT", P + "x/ttylog/operations/REPORT"}) {
        const e2e::Response r = call("GET", bad);
        EXPECT_EQ(r.status, 404) << bad;
        EXPECT_EQ(firstCode(e2e::bodyOf(r)), 69633) << bad;
    }
    // A verb the table does not list for a path.
    EXPECT_EQ(call("DELETE", BASE + "/operations/refresh").status, 405);
}

TEST_F(Gen8Operations, ClearGoesThroughTheConfigurationRouteAndItsRefusals)
{
    const std::string clear = R"({"action": "CLEAR"})";
    ASSERT_EQ(configuration(SECOND), "3 arrays, 4 virtual drives");
    // The second controller's operating-system drive holds the clear.
    e2e::Response r = call("POST", P + "1/operations/CONFIGURATION", clear);
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(firstCode(e2e::bodyOf(r)), 69637);
    EXPECT_EQ(configuration(SECOND), "3 arrays, 4 virtual drives");

    const struct {
        const std::string* session;
        std::string path, body;
        int status, code;
    } refused[] = {
        {viewer, BASE + "/operations/CONFIGURATION", clear, 403, -1},
        {admin, P + "0x/operations/CONFIGURATION", clear, 404, 69633},
        {admin, BASE + "/operations/CONFIGURATION", R"({"action": "clear"})", 200, 69639},
        {admin, BASE + "/operations/CONFIGURATION", R"({"action": "PURGE"})", 200, -1},
    };
    for (const auto& c : refused) {
        r = call("POST", c.path, c.body, c.session);
        EXPECT_EQ(r.status, c.status) << c.body << " " << r.body;
        EXPECT_EQ(firstCode(e2e::bodyOf(r)), c.code) << c.body;
        EXPECT_EQ(configuration(FIRST), "1 arrays, 2 virtual drives") << c.body;
    }

    r = call("POST", BASE + "/operations/CONFIGURATION", clear);
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(firstCode(e2e::bodyOf(r)), 0);
    EXPECT_EQ(configuration(FIRST), "0 arrays, 0 virtual drives");
    ASSERT_EQ(sim("reset"), "ok");
}

}  // namespace
