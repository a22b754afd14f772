// The controller routes a user meets first, through lighttpd against the
// default simulated topology: the controller list, the SAS-address
// table, the front door, the QX controller's information, the operations
// list and the report download.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"

#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libsysbase/Json.h"
#include "tests/common/SimControl.h"

namespace {

class ControllerRoutes : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (e2e::nssWrapperLibrary().empty()) return;
        folder = new std::string(e2e::uniqueTempDir("zaltra-e2e-controllers"));
        e2e::RigOptions options;
        options.extraPlugins.push_back(ZALTRA_E2E_STAND_INS);
        e2e::useFixtureAccounts(options, *folder);
        options.env["ZALTRA_SIM_CONTROL"] = *folder + "/control";
        rig = new e2e::ServerRig(options);
        admin = new std::string(e2e::cookieHeader(
            rig->request("POST", rig->uriPrefix() + "/1.0/servers/0/login", e2e::loginBody("opsadmin", "Adm1n-pass"))));
    }
    static void TearDownTestSuite()
    {
        delete rig;
        rig = nullptr;
        delete admin;
        if (folder != nullptr) e2e::removeTree(*folder);
        delete folder;
        folder = nullptr;
    }
    void SetUp() override
    {
        if (rig == nullptr) GTEST_SKIP() << "libnss_wrapper.so (package libnss-wrapper) is not installed";
    }

    static e2e::Response get(const std::string& path)
    {
        return rig->request("GET", rig->uriPrefix() + path, "", {*admin});
    }
    static json::Object getJson(const std::string& path) { return e2e::bodyOf(get(path)); }
    static std::string sim(const std::string& line) { return testsupport::simControl(*folder + "/control", line); }

    static e2e::ServerRig* rig;
    static std::string* folder;
    static std::string* admin;
};
e2e::ServerRig* ControllerRoutes::rig = nullptr;
std::string* ControllerRoutes::folder = nullptr;
std::string* ControllerRoutes::admin = nullptr;

std::string text(const json::Object& o, const char* name) { return static_cast<const json::String&>(o[name]).Value(); }
double number(const json::Object& o, const char* name) { return static_cast<const json::Number&>(o[name]).Value(); }
const json::Object& member(const json::Object& o, const char* name) { return o[name]; }
const json::Array& values(const json::Object& o) { return o["values"]; }
const json::Object& at(const json::Array& a, std::size_t i) { return a[i]; }
long firstCode(const json::Object& o) { return long(number(at(o["status"], 0), "code")); }

// What identifies an element of the controller list: the stand-in's route,
// or the QX answer's self URI and sub-kind.
std::string identity(const json::Object& element)
{
    if (element.Has("route")) return text(element, "route") + "?" + text(element, "query");
    return text(member(element, "self"), "uri") + " " + text(member(element, "properties"), "subType");
}

TEST_F(ControllerRoutes, ListNamesNewerControllersFirstAndSendsEachKindToItsRoute)
{
    const std::string api = rig->uriPrefix() + "/1.0/servers/0/";
    const std::vector<std::string> expected = {
        api + "QX/controllers/gen8/0?", api + "QX/controllers/gen8/1?", api + "controllers/gen7/0 QX",
        api + "controllers/gen7/1 SWR", api + "IT/controllers/gen7/2?", api + "IT/controllers/gen7/3?",
        api + "IT/controllers/gen7/4?",
    };
    const json::Object list = getJson("/1.0/servers/0/controllers");
    std::vector<std::string> seen;
    for (std::size_t i = 0; i < values(list).Size(); ++i) seen.push_back(identity(at(values(list), i)));
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(number(list, "count"), 7);
    EXPECT_EQ(firstCode(list), 0);

    // header=1 travels to every controller; another value travels nowhere.
    const json::Object headers = getJson("/1.0/servers/0/controllers?header=1");
    EXPECT_EQ(text(at(values(headers), 0), "query"), "header=1");
    EXPECT_EQ(text(at(values(headers), 6), "query"), "header=1");
    EXPECT_EQ(text(at(values(getJson("/1.0/servers/0/controllers?header=2")), 6), "query"), "");
    // A query without "header" is the request error the list has always
    // answered for it, not a crash.
    EXPECT_EQ(get("/1.0/servers/0/controllers?other=1").status, 400);
}

TEST_F(ControllerRoutes, SasAddressTableNamesEveryOlderController)
{
    const json::Object table = getJson("/1.0/servers/0/sasAddresses");
    const struct {
        double id;
        const char* kind;
        const char* sasAddress;
    } expected[] = {{0, "QX", "0x500605b000000a01"},
                    {1, "QX", "0x5000000000000002"},
                    {2, "IT", "0x500605b000000b01"},
                    {3, "IR3", "0x500605b000000c01"},
                    {4, "IR2", "0x500605b000000d01"}};
    const json::Array& controllers = table["controllers"];
    ASSERT_EQ(controllers.Size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        const json::Object& c = at(controllers, i);
        EXPECT_EQ(number(c, "ctrlId"), expected[i].id);
        EXPECT_EQ(text(c, "ctrlType"), expected[i].kind);
        EXPECT_EQ(text(c, "sasAddress"), expected[i].sasAddress);
        EXPECT_EQ(text(c, "uri"), rig->uriPrefix() + "/controller/" + std::to_string(i));
    }
    EXPECT_EQ(text(member(table, "uri"), "self"), rig->uriPrefix() + "/1.0/servers/0/sasAddresses");
    EXPECT_EQ(text(member(table, "uri"), "root"), rig->uriPrefix() + "/");
    EXPECT_EQ(firstCode(table), 0);
}

TEST_F(ControllerRoutes, FrontDoorForwardsByKindAndRefusesIdsItCannotServe)
{
    const std::string api = rig->uriPrefix() + "/1.0/servers/0/";
    const struct {
        const char* path;
        long status;
        std::string answer;  // the stand-in's route and query, or the first status code
    } cases[] = {
        {"/controllers/gen7/2", 200, api + "IT/controllers/gen7/2?"},
        {"/controllers/gen7/003", 200, api + "IT/controllers/gen7/003?"},
        {"/controllers/gen7/4?header=1&volatile=1", 200, api + "IT/controllers/gen7/4?header=1"},
        {"/controllers/gen7/4?volatile=1", 200, api + "IT/controllers/gen7/4?volatile=1"},
        {"/controllers/gen7/4?header=2", 200, api + "IT/controllers/gen7/4?"},
        {"/controllers/gen7/2/configurationservice?header=1", 202, api + "IT/controller/gen7/2/configurationService?"},
        {"/controllers/gen8/1?volatile=1", 200, api + "QX/controllers/gen8/1?volatile=1"},
        {"/controllers/gen8/0/configurationservice", 202, api + "QX/controller/gen8/0/configurationService?"},
        {"/controllers/gen7/7a", 404, "69633"},
        {"/controllers/gen7/-1", 404, "69633"},
        {"/controllers/gen7/4294967296", 404, "69633"},
        {"/controllers/gen8/1x", 404, "69633"},
        // Unknown ids, among them one whose low 16 bits name controller 0:
        // the command layer's "not among the server's controllers" (12).
        {"/controllers/gen7/9", 400, "12"},
        {"/controllers/gen7/65536", 400, "12"},
        {"/controllers/gen7/9/configurationservice", 400, "12"},
    };
    for (const auto& c : cases) {
        const e2e::Response r = get(std::string("/1.0/servers/0") + c.path);
        EXPECT_EQ(r.status, c.status) << c.path << "\n" << r.body;
        const json::Object body = e2e::bodyOf(r);
        std::string answer;
        if (body.Has("value"))
            answer = identity(member(body, "value"));
        else if (body.Has("route"))
            answer = text(body, "route") + "?" + text(body, "query");
        else if (body.Has("status"))
            answer = std::to_string(firstCode(body));
        EXPECT_EQ(answer, c.answer) << c.path;
    }
}
TEST_F(ControllerRoutes, QxInformationAnswersTheHeaderAndTheShortVariants)
{
    const json::Object header = getJson("/1.0/servers/0/controllers/gen7/0?header=1");
    EXPECT_EQ(firstCode(header), 0);
    const json::Object& value = header["value"];
    EXPECT_EQ(text(member(value, "self"), "uri"), rig->uriPrefix() + "/1.0/servers/0/controllers/gen7/0");
    EXPECT_EQ(text(member(value, "self"), "type"), "CONTROLLER");
    const json::Object& p = value["properties"];
    std::vector<std::string> keys;
    for (auto it = p.Begin(); it != p.End(); ++it) keys.push_back(it->name);
    EXPECT_EQ(keys, (std::vector<std::string>{"displayId", "controllerId", "productName", "type", "subType",
                                              "_generation_", "sasAddress", "health"}));
    EXPECT_EQ(text(p, "productName"), "SIM-QX 9460-16i");
    EXPECT_EQ(text(p, "subType"), "QX");
    EXPECT_EQ(text(p, "sasAddress"), "0x500605b000000a01");
    const json::Object& asked = member(member(p, "health"), "asked");
    EXPECT_EQ(text(asked, "uri"), text(member(value, "self"), "uri"));
    EXPECT_EQ(text(asked, "type"), "CONTROLLER");

    // A software-RAID controller has no SAS address.
    const json::Object swr = member(getJson("/1.0/servers/0/controllers/gen7/1"), "value")["properties"];
    EXPECT_EQ(text(swr, "subType"), "SWR");
    EXPECT_FALSE(swr.Has("sasAddress"));

    // In the QX route volatile wins over header, and only its low byte
    // counts (the front door forwards header first).
    for (const char* query : {"?volatile=1&header=1", "?volatile=257"}) {
        const json::Object t =
            member(getJson(std::string("/1.0/servers/0/qx/controllers/gen7/0") + query), "value")["properties"];
        EXPECT_FALSE(t.Has("productName")) << query;
        EXPECT_EQ(text(t, "currentFWDateTime").size(), std::string("2024-05-01T22:30:00Z").size()) << query;
        EXPECT_EQ(number(member(t, "temperature"), "value"), 47) << query;
        EXPECT_EQ(text(member(t, "temperature"), "unit"), "C") << query;
        EXPECT_EQ(number(member(t, "temperatureROC"), "value"), 0) << query;
    }
}

TEST_F(ControllerRoutes, QxInformationFollowsTheControllerOnceItsEventArrives)
{
    const std::string path = "/1.0/servers/0/qx/controllers/gen7/0";
    const auto properties = [&] { return json::Object(member(getJson(path), "value")["properties"]); };
    ASSERT_EQ(sim("patch 0 ctrl _QX_CTRL_INFO productName=SIM-QX_renamed temperature=255"), "ok");
    // Changed silently: the cached record still answers.
    EXPECT_EQ(text(properties(), "productName"), "SIM-QX 9460-16i");
    ASSERT_EQ(sim("event 0 37").rfind("ok", 0), 0u);
    bool changed = false;
    for (int i = 0; i < 100 && !changed; ++i) {
        changed = text(properties(), "productName") == "SIM-QX renamed";
        if (!changed) usleep(20 * 1000);
    }
    EXPECT_TRUE(changed);
    const json::Object t = member(getJson(path + "?volatile=1"), "value")["properties"];
    EXPECT_EQ(number(member(t, "temperature"), "value"), 0);
    ASSERT_EQ(sim("patch 0 ctrl clear"), "ok");
    ASSERT_EQ(sim("event 0 37").rfind("ok", 0), 0u);
}

}  // namespace
