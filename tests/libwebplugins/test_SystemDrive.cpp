// The drive-level system test of both generations against command tables
// of the test's own: which test a drive's state asks, and that a test that
// cannot be made counts as a system.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "FakeCommand.h"
#include "libctlstore/LayerStatus.h"
#include "libctlstore/Records.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/kit/ControllerAccess.h"
#include "libwebplugins/kit/SystemDrive.h"

namespace {

using plugins::ControllerAccess;
using plugins::systemdrive::driveHoldsSystem;
using plugins::systemdrive::NO_VIRTUAL_DRIVE;

// What the fake system tests answer, and what they were asked.
struct Answers {
    int status = 0;
    bool flag = false;
    int asked = -1;  // the id the test was asked about; -1 not asked
};
Answers virtualDriveTest, ownBlocksTest, hostTest;

int listOne(uint16_t* ids, uint8_t* count, const char*, const char*)
{
    ids[0] = 3;
    *count = 1;
    return 0;
}

int isOSDrive(uint32_t, uint16_t target, void*, bool* out, const char*, const char*)
{
    virtualDriveTest.asked = target;
    *out = virtualDriveTest.flag;
    return virtualDriveTest.status;
}

int isPDHasOS(uint32_t, uint16_t deviceId, bool* out, const char*, const char*)
{
    ownBlocksTest.asked = deviceId;
    *out = ownBlocksTest.flag;
    return ownBlocksTest.status;
}

int isOSDevice(_COMMAND_HELPER_8_PARAMETERS* block, uint8_t* flag)
{
    hostTest.asked = int(block->secondId);
    *flag = hostTest.flag ? 1 : 0;
    return hostTest.status;
}

_COMMAND_HELPER_INFO* olderTable(const plugins::ControllerRequest&)
{
    static _COMMAND_HELPER_INFO table = [] {
        _COMMAND_HELPER_INFO t;
        std::memset(&t, 0, sizeof t);
        t.getControllersList = &listOne;
        t.isOSDrive = &isOSDrive;
        t.isPDHasOS = &isPDHasOS;
        return t;
    }();
    return &table;
}

struct Handler : plugins::BasePlugin {
    using plugins::BasePlugin::BasePlugin;
};

const int JBOD = 64, ONLINE = 24, UNCONFIGURED = 0;

TEST(SystemDrive, AnOlderDriveIsTestedAsTheHostSeesItAndAFailedTestCountsAsASystem)
{
    const struct Case {
        const char* what;
        bool exposed;
        int state;
        std::uint8_t carried;
        Answers virtualDrive, ownBlocks;
        bool holds;
        int askedVirtualDrive, askedOwnBlocks;
    } cases[] = {
        {"an exposed drive whose virtual drive holds one", true, ONLINE, 7, {0, true}, {}, true, 7, -1},
        {"an exposed drive whose virtual drive holds none", true, ONLINE, 7, {0, false}, {}, false, 7, -1},
        {"an exposed drive whose virtual drive has no label", true, ONLINE, 7, {LAYER_NO_DISK_LABEL, false}, {},
         false, 7, -1},
        {"an exposed drive whose virtual drive's test fails", true, ONLINE, 7, {12, false}, {}, true, 7, -1},
        {"an exposed drive whose virtual drive was not found", true, ONLINE, NO_VIRTUAL_DRIVE, {}, {}, true, -1, -1},
        {"a JBOD drive holding one", false, JBOD, NO_VIRTUAL_DRIVE, {}, {0, true}, true, -1, 5},
        {"a JBOD drive holding none", false, JBOD, NO_VIRTUAL_DRIVE, {}, {0, false}, false, -1, 5},
        {"a JBOD drive whose test fails", false, JBOD, NO_VIRTUAL_DRIVE, {}, {LAYER_NO_ENTRY, false}, true, -1, 5},
        {"a JBOD drive without a label", false, JBOD, NO_VIRTUAL_DRIVE, {}, {LAYER_NO_DISK_LABEL, false}, false, -1,
         5},
        {"an array's member", false, ONLINE, NO_VIRTUAL_DRIVE, {}, {12, false}, false, -1, -1},
        {"a free drive", false, UNCONFIGURED, NO_VIRTUAL_DRIVE, {}, {12, false}, false, -1, -1},
    };
    FakeCommand command{http::RestApi::GET, "/1.0/servers/0/controllers/gen7/3",
                        "3f1c2a9e-0000-4000-8000-000000000001"};
    Handler plugin{&command, nullptr};
    for (const Case& c : cases) {
        json::Object response;
        ControllerAccess access(plugin, {{"{server_id}", "0"}, {"{controller_id}", "3"}}, response, &olderTable);
        ASSERT_TRUE(access.open());
        virtualDriveTest = c.virtualDrive;
        ownBlocksTest = c.ownBlocks;
        _QX_PD_INFO info;
        std::memset(&info, 0, sizeof info);
        records::put(&info, records::qx_pd_info::isEPD, c.exposed ? 1 : 0);
        records::put(&info, records::qx_pd_info::fwState, std::uint64_t(c.state));
        EXPECT_EQ(driveHoldsSystem(access, 5, info, c.carried), c.holds) << c.what;
        EXPECT_EQ(virtualDriveTest.asked, c.askedVirtualDrive) << c.what;
        EXPECT_EQ(ownBlocksTest.asked, c.askedOwnBlocks) << c.what;
    }
}

TEST(SystemDrive, AGen8HostDriveIsAskedAboutByItsIdAndAFailedTestCountsAsASystem)
{
    _COMMAND_HELPER_INFO_8 table;
    std::memset(&table, 0, sizeof table);
    table.isOSDevice = &isOSDevice;
    const struct Case {
        const char* what;
        bool hosted;
        Answers answers;
        bool holds;
        int asked;
    } cases[] = {
        {"a host drive the host boots from", true, {0, true}, true, 8},
        {"a host drive it does not", true, {0, false}, false, 8},
        {"a host drive whose test fails", true, {0x10000002, false}, true, 8},
        {"a drive the host does not see", false, {0x10000002, true}, false, -1},
    };
    for (const Case& c : cases) {
        _COMMAND_HELPER_8_PARAMETERS block;
        std::memset(&block, 0, sizeof block);
        block.secondId = 99;
        hostTest = c.answers;
        EXPECT_EQ(driveHoldsSystem(table, block, 8, c.hosted), c.holds) << c.what;
        EXPECT_EQ(hostTest.asked, c.asked) << c.what;
    }
}

}  // namespace
