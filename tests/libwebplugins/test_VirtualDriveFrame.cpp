// The frame of the older virtual-drive handlers: its refusals come in
// their order before a handler's own steps run, and each exception form
// answers as its handlers need.

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include "FakeCommand.h"
#include "libctlstore/Records.h"
#include "libsysbase/AppException.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/storage/VirtualDriveFrame.h"

namespace {

using plugins::VirtualDriveFrame;
using plugins::VirtualDriveFrameSteps;
typedef http::HTTPCommand::HTTPStatus_ Status;

int virtualDrives(uint32_t, _QX_LD_LIST* list, const char*, const char*)
{
    namespace ld = records::qx_ld_list;
    records::put(list, ld::count, 2);
    records::put(list, ld::entries.at(0, ld::entry::targetId), 4);
    records::put(list, ld::entries.at(1, ld::entry::targetId), 6);
    return 0;
}
// Target 6 stands behind an enhanced physical drive.
int driveInfo(uint32_t, uint8_t targetId, _QX_LD_INFO* out, const char*, const char*)
{
    std::memset(out, 0, sizeof *out);
    records::put(out, records::qx_ld_config::isEPD, targetId == 6 ? 1 : 0);
    return 0;
}
const char* errorText(int) { return "Error"; }

_COMMAND_HELPER_INFO* table(const plugins::ControllerRequest&)
{
    static _COMMAND_HELPER_INFO t;
    std::memset(&t, 0, sizeof t);
    t.getLogicalDriveList = &virtualDrives;
    t.getLogicalDriveInfo = &driveInfo;
    t.getErrorDesc = &errorText;
    return &t;
}
_COMMAND_HELPER_INFO* noTable(const plugins::ControllerRequest&) { return nullptr; }

struct Handler : plugins::BasePlugin {
    using plugins::BasePlugin::BasePlugin;
};

long long firstCode(const json::Object& response)
{
    auto status = response.Find("status");
    if (status == response.End()) return -1;
    const json::Array& entries = status->element;
    return static_cast<long long>(
        static_cast<const json::Number&>(static_cast<const json::Object&>(entries[0])["code"]).Value());
}

class VirtualDriveFrameTest : public ::testing::Test {
protected:
    FakeCommand command{http::RestApi::POST, "/1.0/servers/0/controllers/gen7/3/virtualdrives/4/operations/DELETE",
                        "3f1c2a9e-0000-4000-8000-000000000001"};
    Handler plugin{&command, nullptr};
};

TEST_F(VirtualDriveFrameTest, RefusalsComeInTheirOrderBeforeTheHandlersSteps)
{
    const struct {
        const char* name;
        bool ownAccessCheck;
        bool uriParameterCode;
        const char* server;
        const char* controller;
        const char* virtualDrive;
        bool layer;
        int status;
        long long code;
    } cases[] = {
        // No full-access session: 403 before anything else is looked at.
        {"access first", true, false, "", "x", "x", false, 403, 5059},
        {"empty server id", false, false, "", "x", "4", true, 400, 69633},
        {"controller id not a number", false, false, "0", "3a", "4", true, 404, 69633},
        {"no command layer", false, false, "0", "3", "4", false, 500, 5054},
        // A target id the slots could not hold is not another drive's.
        {"target id above 255", false, false, "0", "3", "260", true, 404, 69633},
        {"target id not a number", false, false, "0", "3", "-1", true, 404, 69633},
        {"target id not listed", false, false, "0", "3", "5", true, 404, 69634},
        // The target behind an enhanced drive answers as its GET does.
        {"target behind an enhanced drive", false, false, "0", "3", "6", true, 400, 69634},
        {"opens", false, false, "0", "3", "4", true, 200, 0},
        // The routes that name a bad id by the other code.
        {"empty server id, other code", false, true, "", "3", "4", true, 400, 5002},
        {"controller id, other code", false, true, "0", "x", "4", true, 404, 5002},
        {"target id, other code", false, true, "0", "3", "256", true, 404, 5002},
        {"opens, other code", false, true, "0", "3", "4", true, 200, 0},
    };
    for (const auto& c : cases) {
        json::Object response;
        VirtualDriveFrameSteps steps;
        steps.ownAccessCheck = c.ownAccessCheck;
        steps.invalidUriParameter = c.uriParameterCode;
        bool ran = false;
        const Status status = plugins::inVirtualDriveFrame(
            plugin,
            {{"{server_id}", c.server}, {"{controller_id}", c.controller}, {"{virtualdrive_id}", c.virtualDrive}},
            response, steps,
            [&](VirtualDriveFrame& frame) {
                ran = true;
                EXPECT_EQ(frame.targetId(), 4);
                return plugins::answers::success(response);
            },
            c.layer ? &table : &noTable);
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_EQ(firstCode(response), c.code) << c.name;
        EXPECT_EQ(ran, c.status == 200) << c.name;
    }
}

TEST_F(VirtualDriveFrameTest, EachExceptionFormAnswersAsItsHandlersNeed)
{
    const struct {
        const char* name;
        VirtualDriveFrameSteps::Exceptions form;
        int thrown;  // 0 plugin, 1 input, 2 other
        int status;
        long long code;
        const char* description;
    } cases[] = {
        {"plugin, frame form", VirtualDriveFrameSteps::PLUGIN_AND_INPUT, 0, 500, 1, "no room"},
        {"input, frame form", VirtualDriveFrameSteps::PLUGIN_AND_INPUT, 1, 400, 2, "bad member"},
        {"input only", VirtualDriveFrameSteps::INPUT_ONLY, 1, 400, 2, "bad member"},
        // The creation form: the message without where it was raised, and
        // an earlier success taken back.
        {"plugin, creation", VirtualDriveFrameSteps::CREATION, 0, 408, 1, "no room"},
        {"input, creation", VirtualDriveFrameSteps::CREATION, 1, 408, -1, nullptr},
        {"other, creation", VirtualDriveFrameSteps::CREATION, 2, 408, -1, nullptr},
    };
    for (const auto& c : cases) {
        json::Object response;
        VirtualDriveFrameSteps steps;
        steps.virtualDrive = false;
        steps.exceptions = c.form;
        const Status status = plugins::inVirtualDriveFrame(
            plugin, {{"{server_id}", "0"}, {"{controller_id}", "3"}}, response, steps,
            [&](VirtualDriveFrame&) -> Status {
                plugins::answers::success(response);
                if (c.thrown == 0) throw utils::PluginException(ZSRC, __LINE__, "no room", 1);
                if (c.thrown == 1) throw utils::InputException(ZSRC, __LINE__, "bad member");
                throw std::runtime_error("other");
            },
            &table);
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_EQ(firstCode(response), c.code) << c.name;
        if (c.description != nullptr) {
            json::Object expected;
            expected["code"] = static_cast<double>(c.code);
            expected["description"] = std::string(c.description);
            EXPECT_EQ(json::Writer::ToString(static_cast<const json::Array&>(response["status"])[0]),
                      json::Writer::ToString(expected))
                << c.name;
        }
    }
}

}  // namespace
