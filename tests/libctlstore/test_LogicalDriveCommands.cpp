// The logical-drive slots of the older table against the simulated
// controllers: what each sends, its injected failure coming back as its
// status, reads answered from the cache until the event of a change marks
// them stale, and the cache agreeing with the model afterwards.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "SimRig.h"
#include "libctlstore/DriveAccess.h"
#include "libctlstore/Records.h"

namespace {

using namespace simrig;
using namespace records;

class LogicalDriveCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        table = freshTable();
        ASSERT_NE(table, nullptr);
    }

    uint16_t sequenceOf(uint8_t targetId, uint32_t controller = QX)
    {
        _QX_LD_INFO info{};
        EXPECT_EQ(table->getLogicalDriveInfo(controller, targetId, &info, LOCAL, SESSION), 0);
        return uint16_t(get(info.bytes, qx_ld_info::sequenceNumber));
    }
    uint8_t progressActive(uint8_t targetId)
    {
        _QX_LD_PROGRESS progress{};
        EXPECT_EQ(table->getLogicalDriveProgress(QX, targetId, &progress, LOCAL, SESSION), 0);
        return uint8_t(get(progress.bytes, qx_ld_progress::active));
    }

    _COMMAND_HELPER_INFO* table = nullptr;
};

// One slot call, the command it must send (an opcode, or a library command
// "T/C") and so the failure to inject for it.
struct Case {
    const char* slot;
    std::string command;
    std::function<int(_COMMAND_HELPER_INFO*, uint16_t seq0, uint16_t seq1)> call;
};

std::string needle(const std::string& command)
{
    return command.find('/') != std::string::npos ? " " + command + " " : "opcode=" + command;
}

const char* const LD_REF_0 = "\x00\x00\x01\x00";

std::vector<Case> commandCases()
{
    static unsigned char props[32] = {};
    static unsigned char out[16384];
    return {
        {"getPinnedCacheList", "0x030d0000",
         [](auto* t, auto, auto) { return t->getPinnedCacheList(QX, out, LOCAL, SESSION); }},
        {"discardPinnedCache", "0x030d0100",
         [](auto* t, auto, auto) { return t->discardPinnedCache(QX, 0, LOCAL, SESSION); }},
        {"getLDDistribution", "1/12",
         [](auto* t, auto, auto) { return t->getLDDistribution(QX, out, LOCAL, SESSION); }},
        {"getLDDistributionForLD", "1/12",
         [](auto* t, auto, auto) { return t->getLDDistributionForLD(QX, 0, out, LOCAL, SESSION); }},
        {"getPartitionInfo", "0/8",
         [](auto* t, auto, auto) { return t->getPartitionInfo(QX, 0, 1, out, LOCAL, SESSION); }},
        {"getLDsofPD", "2/16",
         [](auto* t, auto, auto) {
             return t->getLDsofPD(reinterpret_cast<_VX_LD_OF_PD_T*>(out), QX, 8, LOCAL, SESSION);
         }},
        {"getLdAllVfMap", "0x03150200",
         [](auto* t, auto, auto) { return t->getLdAllVfMap(QX, out, 0, LOCAL, SESSION); }},
        {"startLogicalDriveLocate", "0x030a0100",
         [](auto* t, auto, auto) { return t->startLogicalDriveLocate(QX, 0, 10, LOCAL, SESSION); }},
        {"stopLogicalDriveLocate", "0x030a0200",
         [](auto* t, auto, auto) { return t->stopLogicalDriveLocate(QX, 0, LOCAL, SESSION); }},
        {"startLogicalDriveConsistencyCheck", "0x03050100",
         [](auto* t, auto s0, auto) { return t->startLogicalDriveConsistencyCheck(QX, 0, s0, LOCAL, SESSION); }},
        {"pauseLogicalDriveConsistencyCheck", "0x03120200",
         [](auto* t, auto s0, auto) { return t->pauseLogicalDriveConsistencyCheck(QX, 0, s0, LOCAL, SESSION); }},
        {"resumeLogicalDriveConsistencyCheck", "0x03120200",
         [](auto* t, auto s0, auto) { return t->resumeLogicalDriveConsistencyCheck(QX, 0, s0, LOCAL, SESSION); }},
        {"stopLogicalDriveConsistencyCheck", "0x03050200",
         [](auto* t, auto s0, auto) { return t->stopLogicalDriveConsistencyCheck(QX, 0, s0, LOCAL, SESSION); }},
        {"startLogicalDriveInitialization", "0x03060100",
         [](auto* t, auto, auto s1) { return t->startLogicalDriveInitialization(QX, 1, s1, 1, LOCAL, SESSION); }},
        {"stopLogicalDriveInitialization", "0x03060200",
         [](auto* t, auto, auto s1) { return t->stopLogicalDriveInitialization(QX, 1, s1, LOCAL, SESSION); }},
        {"modifyLogicalDriveSettings", "0x03040000",
         [](auto* t, auto s0, auto) { return t->modifyLogicalDriveSettings(QX, 0, s0, props, LOCAL, SESSION); }},
        {"setLogicalDriveProperties", "3/2",
         [](auto* t, auto s0, auto) {
             props[0] = 0;
             props[2] = uint8_t(s0);
             props[3] = uint8_t(s0 >> 8);
             return t->setLogicalDriveProperties(QX, props, LOCAL, SESSION);
         }},
        {"setVirtualDriveHidden", "0x03040020",
         [](auto* t, auto, auto) { return t->setVirtualDriveHidden(QX, 1, 1, LOCAL, SESSION); }},
        {"clearVirtualDriveHidden", "0x03040030",
         [](auto* t, auto, auto) { return t->clearVirtualDriveHidden(QX, 1, 0, LOCAL, SESSION); }},
        {"setTransportReady", "0x03040070",
         [](auto* t, auto, auto) { return t->setTransportReady(QX, LD_REF_0, 1, LOCAL, SESSION); }},
        {"clearTransportReady", "0x03040080",
         [](auto* t, auto, auto) { return t->clearTransportReady(QX, LD_REF_0, LOCAL, SESSION); }},
        {"removeBlockedAccess", "0x03040010",
         [](auto* t, auto, auto) { return t->removeBlockedAccess(QX, 0, LD_REF_0, LOCAL, SESSION); }},
        {"disableProtection", "0x03140100",
         [](auto* t, auto, auto) { return t->disableProtection(QX, LD_REF_0, LOCAL, SESSION); }},
        {"secureJBODDriveGroup", "0x030c0000",
         [](auto* t, auto, auto) { return t->secureJBODDriveGroup(QX, LD_REF_0, LOCAL, SESSION); }},
        {"startLogicalDeviceErase", "0x03130100",
         [](auto* t, auto, auto) { return t->startLogicalDeviceErase(QX, 1, 0x80, 0, LOCAL, SESSION); }},
        {"stopLogicalDeviceErase", "0x03130200",
         [](auto* t, auto, auto s1) { return t->stopLogicalDeviceErase(QX, 1, s1, LOCAL, SESSION); }},
        {"formatLD", "10/1", [](auto* t, auto, auto) { return t->formatLD(QX, LOCAL, SESSION); }},
        {"deleteLogicalDrive", "0x03090000",
         [](auto* t, auto, auto) { return t->deleteLogicalDrive(QX, 2, 0, LOCAL, SESSION); }},
    };
}

TEST_F(LogicalDriveCommands, EverySlotSendsItsCommandAndReturnsItsInjectedFailure)
{
    for (const Case& c : commandCases()) {
        const uint16_t seq0 = sequenceOf(0), seq1 = sequenceOf(1);
        failNext(c.command, 0x0C);
        clearTrace();
        EXPECT_EQ(c.call(table, seq0, seq1), 0x0C) << c.slot;
        EXPECT_EQ(traced(needle(c.command)), 1) << c.slot;
        clearTrace();
        EXPECT_EQ(c.call(table, seq0, seq1), 0) << c.slot;
        EXPECT_EQ(traced(needle(c.command)), 1) << c.slot;
    }
}

TEST_F(LogicalDriveCommands, ReadsComeFromTheCacheUntilTheEventOfAChange)
{
    _QX_LD_LIST list{};
    _QX_LD_INFO info{};
    clearTrace();
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(table->getLogicalDriveList(QX, &list, LOCAL, SESSION), 0);
        ASSERT_EQ(table->getLogicalDriveInfo(QX, 1, &info, LOCAL, SESSION), 0);
    }
    EXPECT_EQ(traced("opcode=0x03010000"), 1);
    EXPECT_EQ(traced("opcode=0x03020000"), 1);
    EXPECT_EQ(get(list.bytes, qx_ld_list::count), 9u);
    EXPECT_EQ(get(info.bytes, qx_ld_info::targetId), 1u);

    EXPECT_EQ(progressActive(0), 0);
    const uint16_t seq = uint16_t(get(info.bytes, qx_ld_info::sequenceNumber));
    ASSERT_EQ(table->startLogicalDriveConsistencyCheck(QX, 0, sequenceOf(0), LOCAL, SESSION), 0);
    EXPECT_TRUE(eventually([&] { return progressActive(0) == 0x01; })) << "the start event marks the progress stale";
    ASSERT_EQ(table->stopLogicalDriveConsistencyCheck(QX, 0, sequenceOf(0), LOCAL, SESSION), 0);
    EXPECT_TRUE(eventually([&] { return progressActive(0) == 0; }));
    EXPECT_EQ(sequenceOf(1), seq);
}

TEST_F(LogicalDriveCommands, ControllersWithoutDcmdFramesGetTheLibraryForm)
{
    _QX_LD_INFO info{};
    _QX_LD_PROGRESS progress{};
    clearTrace();
    EXPECT_EQ(table->getLogicalDriveInfo(IT, 0, &info, LOCAL, SESSION), 3) << "the IT controller has none";
    EXPECT_EQ(table->getLogicalDriveProgress(IT, 0, &progress, LOCAL, SESSION), 3);
    EXPECT_EQ(traced(" 3/0 "), 1);
    EXPECT_EQ(traced(" 3/8 "), 1);

    _QX_LD_TARGETID_LIST* list = reinterpret_cast<_QX_LD_TARGETID_LIST*>(&info);
    EXPECT_EQ(table->getLDQueryList(IT, 0, 0, &list, LOCAL, SESSION), LAYER_NEEDS_DCMD);
    EXPECT_EQ(table->getSSCDLDs(IT, &list, LOCAL, SESSION), LAYER_NEEDS_DCMD);
    EXPECT_EQ(list, reinterpret_cast<_QX_LD_TARGETID_LIST*>(&info)) << "the caller's pointer is left alone";
}

TEST_F(LogicalDriveCommands, TargetIdListsAreReadAtTheSizeTheyReport)
{
    _QX_LD_TARGETID_LIST* list = nullptr;
    clearTrace();
    ASSERT_EQ(table->getLDQueryList(QX, 0, 0, &list, LOCAL, SESSION), 0);
    ASSERT_NE(list, nullptr);
    const uint32_t size = uint32_t(get(list, qx_ld_targetid_list::totalSize));
    EXPECT_GE(size, 4u);
    EXPECT_EQ(table->freeLDQueryListMem(list), 0);

    list = nullptr;
    ASSERT_EQ(table->getSSCDLDs(QX, &list, LOCAL, SESSION), 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(table->setSSCDLDs(QX, &list, LOCAL, SESSION), 0);
    EXPECT_EQ(traced("opcode=0x03100100"), 1);
    EXPECT_EQ(table->freeSSCDLDsMem(list), 0);
}

TEST_F(LogicalDriveCommands, UnknownIdsAndMissingArgumentsGetTheirCodesAndSendNothingFurther)
{
    _QX_LD_INFO info{};
    unsigned char out[64] = {};
    clearTrace();
    EXPECT_EQ(table->getLogicalDriveInfo(QX, 77, &info, LOCAL, SESSION), 3) << "the firmware's answer";
    EXPECT_EQ(table->deleteLogicalDrive(QX, 77, 0, LOCAL, SESSION), 3);
    EXPECT_EQ(traced("opcode=0x03090000"), 0) << "no delete after a failed information read";
    EXPECT_EQ(table->setVirtualDriveHidden(QX, 77, 1, LOCAL, SESSION), LAYER_NOT_IN_LIST);
    EXPECT_EQ(table->secureJBODDriveGroup(QX, "\x4d\x00\x01\x00", LOCAL, SESSION), LAYER_NOT_IN_LIST);
    EXPECT_EQ(traced("opcode=0x03040020") + traced("opcode=0x030c0000"), 0);
    EXPECT_EQ(table->getLogicalDriveList(9, reinterpret_cast<_QX_LD_LIST*>(&info), LOCAL, SESSION), LAYER_NOT_IN_LIST);
    EXPECT_EQ(table->getLDsofPD(reinterpret_cast<_VX_LD_OF_PD_T*>(out), QX, 0x77, LOCAL, SESSION), LAYER_NOT_IN_LIST);
    EXPECT_EQ(table->getLogicalDriveInfo(QX, 0, nullptr, LOCAL, SESSION), LAYER_NULL_ARGUMENT);
    EXPECT_EQ(table->disableProtection(QX, nullptr, LOCAL, SESSION), LAYER_NULL_ARGUMENT);
    EXPECT_EQ(table->setSSCDLDs(QX, nullptr, LOCAL, SESSION), LAYER_NULL_ARGUMENT);
}

TEST_F(LogicalDriveCommands, BlockReadReturnsTheBlocksOfTheLogicalDrive)
{
    unsigned char block[512];
    std::memset(block, 0xEE, sizeof block);
    clearTrace();
    ASSERT_EQ(getLdLBAData(QX, 0, block, 0, 1, sizeof block, LOCAL, SESSION), 0);
    EXPECT_EQ(traced(" 6/0 "), 1);
    failNext("6/0", 0x0C);
    EXPECT_EQ(getLdLBAData(QX, 0, block, 0, 1, sizeof block, LOCAL, SESSION), 0x0C);
}

TEST_F(LogicalDriveCommands, CachedListAgreesWithTheModelAfterChanges)
{
    ASSERT_EQ(table->deleteLogicalDrive(QX, 2, 0, LOCAL, SESSION), 0);
    ASSERT_EQ(table->startLogicalDriveInitialization(QX, 1, sequenceOf(1), 0, LOCAL, SESSION), 0);
    auto agrees = [&] {
        _QX_LD_LIST list{};
        if (table->getLogicalDriveList(QX, &list, LOCAL, SESSION) != 0) return false;
        const nlohmann::json vds = modelController(0)["virtualDrives"];
        if (get(list.bytes, qx_ld_list::count) != vds.size()) return false;
        for (size_t i = 0; i < vds.size(); ++i)
            if (get(list.bytes, qx_ld_list::entries.at(uint32_t(i), qx_ld_list::entry::targetId)) !=
                vds[i]["targetId"].get<unsigned>())
                return false;
        return progressActive(1) == 0x04;
    };
    EXPECT_TRUE(eventually(agrees));
}

}  // namespace

namespace {

TEST_F(LogicalDriveCommands, ActionsChangeWhatTheModelHolds)
{
    unsigned char list[16] = {};
    struct Step {
        const char* what;
        std::function<int()> call;
        std::function<bool(const nlohmann::json& vd1)> holds;
    };
    unsigned char props[32] = {1};
    const Step steps[] = {
        {"hide", [&] { return table->setVirtualDriveHidden(QX, 1, 1, LOCAL, SESSION); },
         [](const nlohmann::json& v) { return v["hidden"] == true; }},
        {"unhide", [&] { return table->clearVirtualDriveHidden(QX, 1, 0, LOCAL, SESSION); },
         [](const nlohmann::json& v) { return v["hidden"] == false; }},
        {"transport ready", [&] { return table->setTransportReady(QX, "\x01\x00\x01\x00", 1, LOCAL, SESSION); },
         [](const nlohmann::json& v) { return v["transportReady"] == true; }},
        {"locate", [&] { return table->startLogicalDriveLocate(QX, 1, 30, LOCAL, SESSION); },
         [](const nlohmann::json& v) { return v["locate"] == true; }},
        {"rename",
         [&] {
             std::memcpy(props + 4, "renamed", 8);
             return table->modifyLogicalDriveSettings(QX, 1, sequenceOf(1), props, LOCAL, SESSION);
         },
         [](const nlohmann::json& v) { return v["name"] == "renamed"; }},
        {"erase", [&] { return table->startLogicalDeviceErase(QX, 1, 1, 0, LOCAL, SESSION); },
         [](const nlohmann::json& v) { return v["operations"].contains("erase"); }},
        {"SSD cache",
         [&] {
             put(list, qx_ld_targetid_list::totalSize, 12);
             put(list, qx_ld_targetid_list::count, 1);
             list[11] = 1;
             auto* given = reinterpret_cast<_QX_LD_TARGETID_LIST*>(list);
             return table->setSSCDLDs(QX, &given, LOCAL, SESSION);
         },
         [](const nlohmann::json& v) { return v["ssdCached"] == true; }},
    };
    for (const Step& step : steps) {
        ASSERT_EQ(step.call(), 0) << step.what;
        EXPECT_TRUE(step.holds(modelController(0)["virtualDrives"][1])) << step.what;
    }
    _QX_LD_TARGETID_LIST* cached = nullptr;
    EXPECT_TRUE(eventually([&] {
        const int status = table->getSSCDLDs(QX, &cached, LOCAL, SESSION);
        const bool listed = status == 0 && get(cached, qx_ld_targetid_list::count) == 1 &&
                            reinterpret_cast<unsigned char*>(cached)[11] == 1;
        table->freeSSCDLDsMem(cached);
        return listed;
    }));
    control("tick 3");
    EXPECT_TRUE(eventually([&] { return progressActive(1) & 0x10; })) << "the erase shows in the progress";
}

}  // namespace
