// The controller preamble of both generations against command tables of
// the test's own: strict ids, the missing command layer, an unknown
// controller and the command-failure report.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "FakeCommand.h"
#include "libwebplugins/Answers.h"
#include "libwebplugins/BasePlugin.h"
#include "libwebplugins/ControllerAccess.h"
#include "libwebplugins/gen8/ControllerAccess8.h"

namespace {

using plugins::ControllerAccess;
using plugins::RestParams;
using plugins::gen8::ControllerAccess8;

// The controllers both fake tables list, and what their slots saw.
struct FakeLayer {
    static int listStatus;
    static std::string seenServer, seenSession;
};
int FakeLayer::listStatus = 0;
std::string FakeLayer::seenServer, FakeLayer::seenSession;

int listOlder(uint16_t* ids, uint8_t* count, const char* server, const char* session)
{
    FakeLayer::seenServer = server;
    FakeLayer::seenSession = session;
    if (FakeLayer::listStatus != 0) return FakeLayer::listStatus;
    ids[0] = 0;
    ids[1] = 3;
    *count = 2;
    return 0;
}

// The command layer maps status 12 to product code 0x11004.
const char* olderErrorText(int status) { return status == 12 ? "0x11004" : "0x1100F"; }

int listGen8(void*, uint16_t* ids, uint8_t* count)
{
    if (FakeLayer::listStatus != 0) return FakeLayer::listStatus;
    ids[0] = 7;
    *count = 1;
    return 0;
}

const char* gen8ErrorText(int) { return "Error"; }

template <typename Table>
Table zeroed()
{
    Table table;
    std::memset(&table, 0, sizeof table);
    return table;
}

_COMMAND_HELPER_INFO* olderTable(const plugins::ControllerRequest&)
{
    static _COMMAND_HELPER_INFO table = zeroed<_COMMAND_HELPER_INFO>();
    table.getControllersList = &listOlder;
    table.getErrorDesc = &olderErrorText;
    return &table;
}

_COMMAND_HELPER_INFO_8* gen8Table(const plugins::ControllerRequest&)
{
    static _COMMAND_HELPER_INFO_8 table = zeroed<_COMMAND_HELPER_INFO_8>();
    table.getGen8ControllersList = &listGen8;
    table.getGen8ErrorDesc = &gen8ErrorText;
    return &table;
}

_COMMAND_HELPER_INFO* noOlderTable(const plugins::ControllerRequest&) { return nullptr; }
_COMMAND_HELPER_INFO_8* noGen8Table(const plugins::ControllerRequest&) { return nullptr; }

struct Handler : plugins::BasePlugin {
    using plugins::BasePlugin::BasePlugin;
};

int firstCode(json::Object& response)
{
    json::Array& status = response["status"];
    json::Object& entry = status[0];
    return static_cast<int>(static_cast<json::Number&>(entry["code"]).Value());
}

class ControllerAccessTest : public ::testing::Test {
protected:
    void SetUp() override { FakeLayer::listStatus = 0; }
    FakeCommand command{http::RestApi::GET, "/1.0/servers/0/controllers/gen7/3",
                        "3f1c2a9e-0000-4000-8000-000000000001"};
    Handler plugin{&command, nullptr};
};

TEST_F(ControllerAccessTest, IdsAreReadStrictlyAndTheControllerMustBeListed)
{
    struct Case {
        const char* server;
        const char* controller;
        int http;  // 200 when open() passes
        int code;  // the status entry's code otherwise
    };
    const Case older[] = {
        {"0", "3", 200, 0},
        {"", "3", 400, 69633},
        {"0", "", 404, 69633},
        {"0", "7a", 404, 69633},
        {"0", "-1", 404, 69633},
        {"0", "+3", 404, 69633},
        {"0", " 3", 404, 69633},
        {"0", "4294967296", 404, 69633},
        {"0", "4294967299", 404, 69633},
        {"0", "65539", 404, 69634},  // not cut to the 16 bits of slot 0's ids
        {"0", "1", 404, 69634},
        {"0", "003", 200, 0},
    };
    for (const Case& c : older) {
        SCOPED_TRACE(std::string(c.server) + "/" + c.controller);
        json::Object response;
        ControllerAccess access(plugin, {{"{server_id}", c.server}, {"{controller_id}", c.controller}}, response,
                                &olderTable);
        EXPECT_EQ(c.http == 200, access.open());
        if (c.http == 200) {
            EXPECT_EQ(3u, access.controllerId());
            EXPECT_FALSE(response.Has("status"));
        } else {
            EXPECT_EQ(c.http, access.refusal());
            EXPECT_EQ(c.code, firstCode(response));
        }
    }
    // The slots get the path's server and the request's session.
    EXPECT_EQ("0", FakeLayer::seenServer);
    EXPECT_EQ("3f1c2a9e-0000-4000-8000-000000000001", FakeLayer::seenSession);

    json::Object response;
    ControllerAccess8 gen8(plugin, {{"{server_id}", "0"}, {"{controller_id}", "7"}}, response, &gen8Table);
    ASSERT_TRUE(gen8.open());
    EXPECT_EQ(7u, gen8.parameters().controllerId);
    EXPECT_STREQ("0", gen8.parameters().serverId);
    EXPECT_STREQ("3f1c2a9e-0000-4000-8000-000000000001", gen8.parameters().session);
    ControllerAccess8 unknown(plugin, {{"{server_id}", "0"}, {"{controller_id}", "3"}}, response, &gen8Table);
    EXPECT_FALSE(unknown.open());
    EXPECT_EQ(404, unknown.refusal());
    EXPECT_EQ(69634, firstCode(response));
}

TEST_F(ControllerAccessTest, AMissingCommandLayerAnswers5054)
{
    const RestParams params = {{"{server_id}", "0"}, {"{controller_id}", "3"}};
    struct Case {
        const char* name;
        bool (*open)(const Handler&, const RestParams&, json::Object&);
    };
    const Case cases[] = {
        {"older, no table", [](const Handler& p, const RestParams& r,
                               json::Object& o) { return ControllerAccess(p, r, o, &noOlderTable).open(); }},
        {"older, no library loaded",
         [](const Handler& p, const RestParams& r, json::Object& o) { return ControllerAccess(p, r, o).openServer(); }},
        {"Gen8, no table", [](const Handler& p, const RestParams& r,
                              json::Object& o) { return ControllerAccess8(p, r, o, &noGen8Table).open(); }},
        {"Gen8, no library loaded", [](const Handler& p, const RestParams& r,
                                       json::Object& o) { return ControllerAccess8(p, r, o).openServer(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json::Object response;
        EXPECT_FALSE(c.open(plugin, params, response));
        EXPECT_EQ(5054, firstCode(response));
        json::Array& status = response["status"];
        json::Object& entry = status[0];
        EXPECT_EQ("Repository Not Initialized",
                  static_cast<std::string>(static_cast<json::String&>(entry["description"])));
    }
}

TEST_F(ControllerAccessTest, ACommandFailureReportsTheSlotsStatusAndItsProductCode)
{
    json::Object response;
    ControllerAccess access(plugin, {{"{server_id}", "0"}, {"{controller_id}", "3"}}, response, &olderTable);
    ASSERT_TRUE(access.open());
    EXPECT_EQ(500, access.commandFailed(12, "CtrlPlugin:getCtrlInfo:getCtrlInfo:nRetValue:  %1% "));
    json::Array& status = response["status"];
    ASSERT_EQ(2u, status.Size());
    json::Object& lower = status[0];
    json::Object& product = status[1];
    EXPECT_EQ(12, static_cast<int>(static_cast<json::Number&>(lower["code"]).Value()));
    EXPECT_EQ("The requested command cannot be completed, as the specified device does not exist.",
              static_cast<std::string>(static_cast<json::String&>(lower["description"])));
    EXPECT_EQ(0x11004, static_cast<int>(static_cast<json::Number&>(product["code"]).Value()));
    EXPECT_EQ(0u, static_cast<std::string>(static_cast<json::String&>(product["description"]))
                      .find("Current state of the target element does not support the operation."
                            "\n Operation Details : /1.0/servers/0/controllers/gen7/3"));

    // A failing controller list is reported the same way.
    FakeLayer::listStatus = 12;
    json::Object listed;
    ControllerAccess failing(plugin, {{"{server_id}", "0"}, {"{controller_id}", "3"}}, listed, &olderTable);
    EXPECT_FALSE(failing.open());
    EXPECT_EQ(500, failing.refusal());
    EXPECT_EQ(12, firstCode(listed));

    json::Object gen8Response;
    ControllerAccess8 gen8(plugin, {{"{server_id}", "0"}}, gen8Response, &gen8Table);
    ASSERT_TRUE(gen8.openServer());
    EXPECT_EQ(500, gen8.commandFailed(0x2001, "CtrlGen8Pl:getCtrlInfo:nRetValue:%1%"));
    EXPECT_EQ(0x2001, firstCode(gen8Response));

    // A Gen8 failure is reported from what its parameter block records: a
    // DCMD status without a row of its own.
    json::Object recorded;
    ControllerAccess8 failed(plugin, {{"{server_id}", "0"}}, recorded, &gen8Table);
    ASSERT_TRUE(failed.openServer());
    failed.parameters().statusCopy[8] = 3;
    failed.parameters().statusCopy[32] = 22;
    EXPECT_EQ(500, failed.commandFailed(22, "CtrlGen8Pl:getCtrlInfo:nRetValue:%1%"));
    EXPECT_EQ(22, firstCode(recorded));
    json::Array& reported = recorded["status"];
    json::Object& failure = reported[0];
    EXPECT_EQ("Failed with dcmd status: 22", static_cast<json::String&>(failure["description"]).Value());
}

TEST(Answers, EachWritesOneStatusEntryAndItsHttpStatus)
{
    namespace answers = plugins::answers;
    struct Case {
        const char* name;
        int (*answer)(json::Object&);
        int http;
        int code;
        const char* description;
    };
    const Case cases[] = {
        {"success", [](json::Object& o) -> int { return answers::success(o); }, 200, 0, "success"},
        {"failure", [](json::Object& o) -> int { return answers::failure(o); }, 500, 1, "failure"},
        {"schema validation", [](json::Object& o) -> int { return answers::schemaValidation(o); }, 400, 69633,
         "Schema validation error"},
        {"repository", [](json::Object& o) -> int { return answers::repositoryNotInitialized(o); }, 500, 5054,
         "Repository Not Initialized"},
        {"permission", [](json::Object& o) -> int { return answers::insufficientPermission(o); }, 403, 5059,
         "User does not posses sufficient permission to perform this Operation."},
        {"invalid id", [](json::Object& o) -> int { return answers::invalidId(o); }, 400, 69637, "failure"},
        {"not found", [](json::Object& o) -> int { return answers::notFound(o, "/1.0/x/operations/Y"); }, 404, 69634,
         "Requested element not found in the stack.\n Operation Details : /1.0/x/operations/Y\n "
         "Element Details : /1.0/x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json::Object response;
        response["kept"] = true;
        EXPECT_EQ(c.http, c.answer(response));
        json::Array& status = response["status"];
        ASSERT_EQ(1u, status.Size());
        EXPECT_EQ(c.code, firstCode(response));
        json::Object& entry = status[0];
        EXPECT_EQ(c.description, static_cast<std::string>(static_cast<json::String&>(entry["description"])));
        EXPECT_TRUE(response.Has("kept"));
    }
}

}  // namespace
