// The parts of the server JSON that need no running server: the
// placeholder of a server known only by its id, the cluster identifier and
// the cluster's kind.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeCommand.h"
#include "libctlstore/CommandHelper.h"
#include "libctlstore/Records.h"
#include "libsysbase/Json.h"
#include "libsysbase/Preferences.h"
#include "libwebplugins/framework/PluginManager.h"
#include "libwebplugins/storage/ServerHost.h"
#include "libwebplugins/storage/ServerPlugin.h"
#include "libwebplugins/storage/VersionsPlugin.h"

namespace {

using plugins::ServerPlugin;

std::string text(const json::Object& o, const char* name)
{
    return static_cast<const json::String&>(o[name]).Value();
}

TEST(ServerPlaceholder, IsBuiltFromTheLowerCasedIdOverWhatTheObjectHeld)
{
    const std::string prefix = launcher::Preferences::get_instance()->get_uri_prefix();
    json::Object out;
    out["status"] = json::String("old");
    json::Object& oldValue = out["value"];
    oldValue["self"] = json::String("old");
    out["kept"] = true;
    ServerPlugin::formDummyServerJson(out, "0A:1B:2C", false);

    std::vector<std::string> top;
    for (const json::Object::Member& m : static_cast<const json::Object&>(out)) top.push_back(m.name);
    EXPECT_EQ(top, (std::vector<std::string>{"status", "value", "kept"}));
    const json::Object& value = out["value"];
    const json::Object& self = value["self"];
    EXPECT_EQ(text(self, "uri"), prefix + "/1.0/servers/0a:1b:2c");
    EXPECT_EQ(text(self, "type"), "SYSTEMDETAIL");
    const json::Object& properties = value["properties"];
    EXPECT_EQ(text(properties, "displayId"), "0a:1b:2c");
    EXPECT_FALSE(static_cast<const json::Boolean&>(properties["isPivot"]).Value());
    const json::Array& agents = properties["agents"];
    const json::Object& agent = agents[0];
    EXPECT_EQ(static_cast<const json::Number&>(agent["id"]).Value(), 31);
    EXPECT_EQ(text(agent, "name"), "Zaltra Server");
    const json::Object& uris = value["uris"];
    EXPECT_EQ(text(uris, "systemdetail"), prefix + "/1.0/serverdetail/0a:1b:2c");
    EXPECT_EQ(text(uris, "login"), prefix + "/1.0/servers/0a:1b:2c/login");
    EXPECT_EQ(text(uris, "users"), prefix + "/1.0/servers/0a:1b:2c/users");

    // The discovery registry's form: always "SYSTEM", without "isPivot".
    json::Object discovered;
    plugins::serverhost::writePlaceholder(discovered, "AB", "SYSTEM", false);
    const json::Object& found = discovered["value"];
    EXPECT_EQ(text(static_cast<const json::Object&>(found["self"]), "type"), "SYSTEM");
    const json::Object& foundProperties = found["properties"];
    EXPECT_EQ(foundProperties.Find("isPivot"), foundProperties.End());
    ServerPlugin::formDummyServerJson(discovered, "AB", true);
    EXPECT_EQ(text(static_cast<const json::Object&>(static_cast<const json::Object&>(discovered["value"])["self"]),
                   "type"),
              "SYSTEM");
}

TEST(ClusterDescription, IdentifierLeavesOutFfBytesAndKindFollowsTheTwoFlags)
{
    unsigned char id[16] = {0x0A, 0xFF, 0xB3};
    EXPECT_EQ(ServerPlugin::clusterIdText(id), "0ab3" + std::string(26, '0'));

    namespace ci = records::qx_ctrl_info;
    const struct {
        unsigned char status;
        unsigned char status1;
        const char* kind;
    } cases[] = {{0x00, 0x06, "HA"}, {0x80, 0x02, "SSHA"}, {0x80, 0x06, ""}, {0x80, 0x00, ""}, {0x7F, 0x02, "HA"}};
    for (const auto& c : cases) {
        std::vector<unsigned char> info(ci::SIZE, 0);
        info[ci::clusterStatus.offset] = c.status;
        info[ci::clusterStatus1.offset] = c.status1;
        EXPECT_EQ(ServerPlugin::topologyText(info.data()), c.kind) << int(c.status) << "/" << int(c.status1);
    }
}

TEST(ServerRoutes, AnEmptyServerIdIsRefusedBeforeAnythingIsRead)
{
    FakeCommand command(http::RestApi::GET, "/1.0/servers/");
    ServerPlugin server(&command, nullptr);
    plugins::VersionsPlugin versions(&command, nullptr);
    const plugins::RestParams empty = {{"{server_id}", ""}, {"{cluster_id}", "1"}};
    typedef ServerPlugin::Status (ServerPlugin::*Handler)(const plugins::RestParams&, const json::Object&,
                                                          json::Object&);
    const struct {
        const char* route;
        Handler handler;
        long long code;
    } cases[] = {
        {"server", &ServerPlugin::getServerInformation, 5002},
        {"server detail", &ServerPlugin::getServerDetailedInformation, 5002},
        {"operations", &ServerPlugin::getOperations, 5002},
        {"clusters", &ServerPlugin::getClusters, 5002},
        {"cluster", &ServerPlugin::getClusterInformation, 5002},
        {"health", &ServerPlugin::getSystemControllersHealth, 69633},
        {"client settings", &ServerPlugin::getClientConfiguration, 69633},
    };
    for (const auto& c : cases) {
        json::Object response;
        EXPECT_EQ((server.*c.handler)(empty, json::Object(), response), 400) << c.route;
        const json::Array& status = response["status"];
        ASSERT_EQ(status.Size(), 1u) << c.route;
        EXPECT_EQ(static_cast<const json::Number&>(static_cast<const json::Object&>(status[0])["code"]).Value(),
                  c.code)
            << c.route;
        EXPECT_EQ(response.Find("value"), response.End()) << c.route;
    }
    json::Object listed;
    EXPECT_EQ(versions.getVersionsInformation(empty, json::Object(), listed), 400);
    EXPECT_EQ(listed.Find("values"), listed.End());
}

const int GEN8_LIST_FAILURE = 0x10000010;
const int OLDER_LIST_FAILURE = 0x8D;  // the command layer's text for it reads as product code 1

int g_olderListResult = 0;

int listNoOlderControllers(std::uint16_t*, std::uint8_t* count, const char*, const char*)
{
    *count = 0;
    return g_olderListResult;
}

int failGen8List(void*, std::uint16_t*, std::uint8_t*) { return GEN8_LIST_FAILURE; }

int listNoGen8Controllers(void*, std::uint16_t*, std::uint8_t* count)
{
    *count = 0;
    return 0;
}

const char* gen8Text(int) { return "Error"; }

// The host's health over the binder tests' stand-in of the command layer,
// its two list slots the test's own; the tables are put back after each.
class ServerHealth : public ::testing::Test {
protected:
    void SetUp() override
    {
        void* library = dlopen(ZALTRA_BINARY_DIR "/tests/fakes/libfake_ctlstore_entry_points.so", RTLD_NOW);
        ASSERT_NE(library, nullptr) << dlerror();
        auto olderTable = reinterpret_cast<_COMMAND_HELPER_INFO* (*)()>(dlsym(library, "getHelperInstance"));
        auto newerTable = reinterpret_cast<_COMMAND_HELPER_INFO_8* (*)()>(dlsym(library, "getHelperInstance8"));
        ASSERT_TRUE(olderTable != nullptr && newerTable != nullptr);
        m_older = olderTable();
        m_newer = newerTable();
        m_olderBefore = *m_older;
        m_newerBefore = *m_newer;
        m_older->getControllersList = &listNoOlderControllers;
        m_newer->getGen8ControllersList = &listNoGen8Controllers;
        m_newer->getGen8ErrorDesc = &gen8Text;
        g_olderListResult = 0;
        launcher::PluginManager::get_instance()->addLibPtrToList(100, library);
    }
    void TearDown() override
    {
        if (m_older != nullptr) *m_older = m_olderBefore;
        if (m_newer != nullptr) *m_newer = m_newerBefore;
    }
    static ServerPlugin::Status health(json::Object& response)
    {
        FakeCommand command(http::RestApi::GET, "/1.0/servers/0/health");
        ServerPlugin server(&command, nullptr);
        return server.getSystemControllersHealth({{"{server_id}", "0"}}, json::Object(), response);
    }
    static double firstCode(const json::Object& response)
    {
        const json::Array& entries = response["status"];
        return static_cast<const json::Number&>(static_cast<const json::Object&>(entries[0])["code"]).Value();
    }

    _COMMAND_HELPER_INFO* m_older = nullptr;
    _COMMAND_HELPER_INFO_8* m_newer = nullptr;
    _COMMAND_HELPER_INFO m_olderBefore;
    _COMMAND_HELPER_INFO_8 m_newerBefore;
};

// The Gen8 error text holds no product code: the list's failure must not
// reach the client as code 0, success's own.
TEST_F(ServerHealth, AGen8ListThatCannotBeReadIsAFailureWithTheSlotsCode)
{
    m_newer->getGen8ControllersList = &failGen8List;
    json::Object response;
    EXPECT_EQ(health(response), 500);
    const json::Array& entries = response["status"];
    ASSERT_EQ(entries.Size(), 1u);
    EXPECT_EQ(firstCode(response), GEN8_LIST_FAILURE);
    EXPECT_NE(text(static_cast<const json::Object&>(entries[0]), "description"), "");
    EXPECT_EQ(response.Find("state"), response.End());
}

TEST_F(ServerHealth, AnOlderListThatCannotBeReadIsAFailureBeforeTheNewerIsAsked)
{
    g_olderListResult = OLDER_LIST_FAILURE;
    m_newer->getGen8ControllersList = &failGen8List;
    json::Object response;
    EXPECT_EQ(health(response), 500);
    EXPECT_NE(firstCode(response), 0);
    EXPECT_NE(firstCode(response), GEN8_LIST_FAILURE);
    EXPECT_EQ(response.Find("state"), response.End());
}

// No controller that answered a known state is not the caller's fault.
TEST_F(ServerHealth, WithoutControllersTheStateIsNotKnownAndTheAnswerASuccess)
{
    json::Object response;
    EXPECT_EQ(health(response), 200);
    EXPECT_EQ(firstCode(response), 0);
    EXPECT_EQ(text(response, "state"), "UNKNOWN");
}

}  // namespace
