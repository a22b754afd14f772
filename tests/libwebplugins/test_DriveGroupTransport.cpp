// The answer of the transport-ready change: only a status of 0 from the
// command table is success. The older command table hands on each status
// the libraries define whole (they all fit in 16 bits), so the check reads
// every bit of what it is given: a status whose low half is 0 is a failure
// too.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "FakeCommand.h"
#include "libctlstore/CommandHelper.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/kit/ControllerAccess.h"
#include "libwebplugins/storage/DriveGroupTransport.h"

namespace {

using plugins::ControllerAccess;

// What the fake slots answer, and what they were asked.
struct Slots {
    static int status;
    static int sets, clears;
    static unsigned mode;
};
int Slots::status = 0;
int Slots::sets = 0;
int Slots::clears = 0;
unsigned Slots::mode = 0;

int listControllers(uint16_t* ids, uint8_t* count, const char*, const char*)
{
    ids[0] = 3;
    *count = 1;
    return 0;
}
int setReady(uint32_t, const void*, uint8_t flag, const char*, const char*)
{
    ++Slots::sets;
    Slots::mode = flag;
    return Slots::status;
}
int clearReady(uint32_t, const void*, const char*, const char*)
{
    ++Slots::clears;
    return Slots::status;
}
const char* errorText(int) { return "0x1100F"; }

_COMMAND_HELPER_INFO* table(const plugins::ControllerRequest&)
{
    static _COMMAND_HELPER_INFO t = [] {
        _COMMAND_HELPER_INFO made;
        std::memset(&made, 0, sizeof made);
        made.getControllersList = &listControllers;
        made.setTransportReady = &setReady;
        made.clearTransportReady = &clearReady;
        made.getErrorDesc = &errorText;
        return made;
    }();
    return &t;
}

struct Handler : plugins::BasePlugin {
    using plugins::BasePlugin::BasePlugin;
};

TEST(TransportReadyChange, OnlyStatusZeroIsSuccessWhateverBitsAFailureHas)
{
    FakeCommand command{http::RestApi::POST,
                        "/1.0/servers/0/controllers/gen7/3/drivegroups/0/operations/TRANSPORT-READY",
                        "3f1c2a9e-0000-4000-8000-000000000001"};
    Handler plugin{&command, nullptr};
    const struct {
        int status;
        int http;
        int code;
    } cases[] = {
        {0, 200, 0},
        {0x0C, 500, 0x0C},
        {0x8232, 500, 0x8232},
        {0x10000, 500, 0x10000},
        // A negative status is answered with the product code alone.
        {static_cast<int>(0xFFFF0000u), 500, 0x1100F},
    };
    for (const auto& c : cases) {
        for (const char* action : {"SET", "CLEAR"}) {
            SCOPED_TRACE(std::to_string(c.status) + " " + action);
            Slots::status = c.status;
            Slots::sets = Slots::clears = 0;
            json::Object response;
            ControllerAccess access(plugin, {{"{server_id}", "0"}, {"{controller_id}", "3"}}, response, &table);
            ASSERT_TRUE(access.open());
            _QX_LD_INFO ld = {};
            EXPECT_EQ(c.http, plugins::transport::sendChange(access, action, ld, 2));
            const bool set = std::string(action) == "SET";
            EXPECT_EQ(set ? 1 : 0, Slots::sets);
            EXPECT_EQ(set ? 0 : 1, Slots::clears);
            if (set) {
                EXPECT_EQ(2u, Slots::mode);
            }
            json::Array& status = response["status"];
            EXPECT_EQ(c.code, static_cast<json::Number&>(static_cast<json::Object&>(status[0])["code"]).Value());
        }
    }
}

}  // namespace
