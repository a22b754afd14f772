// The Gen8 controller commands over the simulated Gen8 library: the
// compatibility check and its memo, the cached information reads and
// their re-reads, properties and personality written and read back
// through the controller's events, suspend and resume, the component
// images, the controller functions, and every slot's failed-command
// record.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "Gen8Rig.h"
#include "Gen8SlotCheck.h"
#include "libctlstore/Records.h"
#include "tests/common/FirmwareImages.h"

namespace {

using namespace gen8rig;
using namespace gen8check;
using namespace records;
namespace op = opcodes::gen8;

uint16_t countOf(const void* list) { return uint16_t(get(list, vx8_array_header::count)); }
uint16_t componentsOf(const void* list)
{
    uint16_t n;
    std::memcpy(&n, static_cast<const unsigned char*>(list) + 142, 2);
    return n;
}

TEST(Gen8ControllerCommands, CompatibilityIsCheckedOnceAndRemembered)
{
    resetCache();
    uint8_t queryList = 7, error = 7, warning = 7;
    EXPECT_EQ(t().isFwCompatibleWithApps(FIRST, &queryList, &error, &warning, simrig::LOCAL, simrig::SESSION), 0);
    // Query lists are answered, and no feature of the controller (which has
    // logical drives) is incompatible or served in part.
    EXPECT_EQ(queryList, 1);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(warning, 0);
    EXPECT_EQ(sendsOf(op::GET_QUERY_LIST), 3);
    queryList = error = warning = 7;
    EXPECT_EQ(t().isFwCompatibleWithApps(FIRST, &queryList, &error, &warning, simrig::LOCAL, simrig::SESSION), 0);
    EXPECT_EQ(sendsOf(op::GET_QUERY_LIST), 3);
    EXPECT_EQ(queryList, 1);
    EXPECT_EQ(error, 0);

    // A failed query list answers nothing the first time and 0, 0, 0 from then on.
    simrig::failNext("0x00010000", INJECTED, 6);
    queryList = error = warning = 7;
    EXPECT_EQ(t().isFwCompatibleWithApps(SECOND, &queryList, &error, &warning, simrig::LOCAL, simrig::SESSION), 0);
    EXPECT_EQ(queryList, 7);
    EXPECT_EQ(t().isFwCompatibleWithApps(SECOND, &queryList, &error, &warning, simrig::LOCAL, simrig::SESSION), 0);
    EXPECT_EQ(queryList, 0);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(warning, 0);
    EXPECT_EQ(t().isFwCompatibleWithApps(70, &queryList, &error, &warning, simrig::LOCAL, simrig::SESSION),
              LAYER_BAD_CONTROLLER);
}

struct CachedCase {
    const char* slot;
    uint32_t opcode;
    int (*call)(_COMMAND_HELPER_8_PARAMETERS*);
    unsigned results;
};

TEST(Gen8ControllerCommands, InformationReadsAreServedWarmFromTheCacheAndBypassAlwaysSends)
{
    const CachedCase cases[] = {
        {"4", op::GET_CTRL_INFO, t().getGen8ControllerInfo, 8},
        {"5", op::GET_PHY_INFO, t().getGen8PhyInfo, 1},
        {"6", op::GET_LANES_INFO, t().getGen8LanesInfo, 1},
        {"128", op::GET_CTRL_PERSONALITY_INFO, t().getGen8ControllerPersonalityInfo, 1},
        {"174", op::GET_HOST_INFO, t().getGen8HostInfo, 2},
        {"176", op::GET_CTRL_SID_OWNERSHIP_INFO, t().getCtrlSIDOwnershipInfo, 4},
    };
    for (const CachedCase& c : cases) {
        SCOPED_TRACE(c.slot);
        resetCache();
        for (int round = 0; round < 3; ++round) {
            _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
            ASSERT_EQ(c.call(&block), 0);
            for (unsigned i = 0; i < c.results; ++i) EXPECT_NE(block.results[i], nullptr) << i;
            EXPECT_EQ(block.results[c.results], nullptr);
        }
        const int warm = sendsOf(c.opcode);
        EXPECT_LE(warm, 2);
        _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
        ASSERT_EQ(c.call(&block), 0);
        EXPECT_EQ(sendsOf(c.opcode), warm);
        // Bypassing: the library's buffers, the caller's to free.
        block.bypassCache = 1;
        ASSERT_EQ(c.call(&block), 0);
        EXPECT_GT(sendsOf(c.opcode), warm);
        if (c.opcode != op::GET_CTRL_INFO) t().freeHelperAllocatedMemory(&block, c.results);
    }
}

TEST(Gen8ControllerCommands, AListThatOutgrowsItsBufferIsReadAgainAtItsNeed)
{
    // 200 phys of 16 bytes need 3208 bytes, more than the first 2048.
    table();
    ASSERT_EQ(simrig::control(std::string("gen8 ") + FIRST_AT + " list 0x08010000 200"), "ok");
    for (uint8_t bypass : {0, 1}) {
        SCOPED_TRACE(int(bypass));
        resetCache();
        _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
        block.bypassCache = bypass;
        ASSERT_EQ(t().getGen8PhyInfo(&block), 0);
        EXPECT_EQ(sendsOf(op::GET_PHY_INFO), 2);
        ASSERT_NE(block.results[0], nullptr);
        EXPECT_EQ(countOf(block.results[0]), 200);
        EXPECT_EQ(get(static_cast<unsigned char*>(block.results[0]) + 8 + 16 * 7, u8(0, "phy")), 7u);
        if (bypass) t().freeGen8HelperMem(block.results[0]);
    }
    // The credential buffers of SID ownership report 300 bytes: both are
    // read again, also over an entry cached before at the first length
    // (the first read marks it clean; the re-read must still go out).
    _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
    ASSERT_EQ(t().getCtrlSIDOwnershipInfo(&block), 0);
    ASSERT_EQ(simrig::control(std::string("gen8 ") + FIRST_AT + " list 0x01300100 300"), "ok");
    resetCache();
    block = params(FIRST);
    ASSERT_EQ(t().getCtrlSIDOwnershipInfo(&block), 0);
    EXPECT_EQ(sendsOf(op::GET_CTRL_SID_OWNERSHIP_INFO), 2);
    EXPECT_EQ(get(block.results[3], vx8_array_header::recordSize), 300u);
}

TEST(Gen8ControllerCommands, AListStillPastItsBufferAfterTheReadAgainIsAFailedRead)
{
    // Every answer counts one phy more than its buffer holds: each read
    // again at the need the last one claimed is answered the same way, as
    // many times as a list that changes under its reads is read again, and
    // the list is not handed out. Elements half as long are handed out as
    // they came, for the plugins' list view to refuse.
    table();
    for (uint8_t bypass : {0, 1}) {
        SCOPED_TRACE(int(bypass));
        resetCache();
        ASSERT_EQ(simrig::control(std::string("overclaim vorlex8 ") + FIRST_AT + " 0x08010000"), "ok");
        _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
        block.bypassCache = bypass;
        EXPECT_EQ(t().getGen8PhyInfo(&block), LAYER_NO_MEMORY);
        EXPECT_EQ(sendsOf(op::GET_PHY_INFO), 1 + ctlstore::LIST_READS);
        EXPECT_EQ(block.results[0], nullptr);
        ASSERT_EQ(simrig::control("clear"), "ok");

        resetCache();
        block = params(FIRST);
        block.bypassCache = bypass;
        ASSERT_EQ(t().getGen8PhyInfo(&block), 0);
        ASSERT_NE(block.results[0], nullptr);
        const uint32_t stride = uint32_t(get(block.results[0], vx8_array_header::elementSize));
        if (bypass) t().freeGen8HelperMem(block.results[0]);
        resetCache();
        ASSERT_EQ(simrig::control(std::string("overclaim vorlex8 ") + FIRST_AT + " 0x08010000 short"), "ok");
        block = params(FIRST);
        block.bypassCache = bypass;
        ASSERT_EQ(t().getGen8PhyInfo(&block), 0);
        ASSERT_NE(block.results[0], nullptr);
        EXPECT_EQ(get(block.results[0], vx8_array_header::elementSize), stride / 2);
        EXPECT_EQ(gen8List(block.results[0], stride).size(), 0u);
        if (bypass) t().freeGen8HelperMem(block.results[0]);
        ASSERT_EQ(simrig::control("clear"), "ok");
    }
    resetCache();
}

// The write itself leaves the cached properties stale: the next read,
// before the controller's event, is the written record.
TEST(Gen8ControllerCommands, PropertiesWrittenAreReadBackBeforeTheControllersEvent)
{
    listenForEvents();
    resetCache();
    ASSERT_EQ(simrig::control("events hold writes"), "ok");
    _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
    ASSERT_EQ(t().getGen8ControllerProp(&block), 0);
    unsigned char properties[152] = {};
    std::memcpy(properties, block.results[0], sizeof properties);
    properties[20] = 0x5A;
    block = params(FIRST);
    block.results[0] = properties;
    ASSERT_EQ(t().setGen8ControllerProp(&block), 0);
    // The reference went in at byte 8 and the header is regular.
    EXPECT_EQ(get(properties, u32(8, "ref")), 0x1000u);
    EXPECT_EQ(get(properties, vx8_array_header::recordSize), 152u);
    EXPECT_EQ(dirtyOf(FIRST, op::GET_CTRL_PROPS, 0), 1);
    block = params(FIRST);
    ASSERT_EQ(t().getGen8ControllerProp(&block), 0);
    EXPECT_EQ(static_cast<unsigned char*>(block.results[0])[20], 0x5A);

    // Factory defaults clear it again.
    block = params(FIRST);
    ASSERT_EQ(t().setGen8FactoryDefaults(&block), 0);
    EXPECT_EQ(dirtyOf(FIRST, op::GET_CTRL_PROPS, 0), 1);
    block = params(FIRST);
    ASSERT_EQ(t().getGen8ControllerProp(&block), 0);
    EXPECT_EQ(static_cast<unsigned char*>(block.results[0])[20], 0);
    ASSERT_EQ(simrig::control("events release"), "ok");
    ASSERT_EQ(simrig::control("settle"), "ok");
}

TEST(Gen8ControllerCommands, APersonalitySetWaitsAndAnUnknownOneIsRefused)
{
    listenForEvents();
    resetCache();
    // The list is cached, and clean, before the change.
    ASSERT_TRUE(simrig::eventually([] {
        _COMMAND_HELPER_8_PARAMETERS read = params(FIRST);
        return t().getGen8ControllerPersonalityInfo(&read) == 0 &&
               dirtyOf(FIRST, op::GET_CTRL_PERSONALITY_INFO, 0) == 0;
    }));
    _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
    ASSERT_EQ(t().setGen8ControllerPersonalityInfo(&block, 0, 0), 0);
    // The controller's event for the change has landed and marked the list.
    ASSERT_EQ(simrig::control("settle"), "ok");
    EXPECT_EQ(dirtyOf(FIRST, op::GET_CTRL_PERSONALITY_INFO, 0), 1);
    block = params(FIRST);
    ASSERT_EQ(t().getGen8ControllerPersonalityInfo(&block), 0);
    const unsigned char* list = static_cast<unsigned char*>(block.results[0]);
    EXPECT_EQ(countOf(list), 3);
    // The second (code 0) waits; the first stays in force until the controller starts again.
    EXPECT_EQ(get(list + 8 + 48, qx8_personality_entry::requested), 1u);
    EXPECT_EQ(get(list + 8 + 48, qx8_personality_entry::id), 0u);
    EXPECT_EQ(get(list + 8, qx8_personality_entry::current), 1u);
    block = params(FIRST);
    EXPECT_EQ(t().setGen8ControllerPersonalityInfo(&block, 9, 0), 0x03);
}

TEST(Gen8ControllerCommands, SuspendPausesEveryRunningOperationAndResumeLetsThemRun)
{
    resetCache();
    _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
    ASSERT_EQ(t().startGen8LogicalDriveConsistencyCheck(&block, 0x10000), 0);
    block = params(FIRST);
    ASSERT_EQ(t().suspendGen8ControllerOperations(&block, 1), 0);
    simrig::control("tick 2");
    EXPECT_EQ(simrig::modelController(5)["virtualDrives"][0]["operations"]["cc"]["progress"], 0);
    block = params(FIRST);
    ASSERT_EQ(t().resumeGen8ControllerOperations(&block, 1), 0);
    simrig::control("tick 2");
    EXPECT_GT(simrig::modelController(5)["virtualDrives"][0]["operations"]["cc"]["progress"], 0);
}

TEST(Gen8ControllerCommands, ImagesDownloadedWaitForActivationAndTheirListsAreReadInFull)
{
    resetCache();
    // A download answers the image's reply flags; the activation sends no image.
    const std::string image = testimages::gen8Image({{"APP", "08.04.00.00", {8, 4, 0, 0, 1, 0}, "d", "t"}},
                                                    {0x01 | 0x02, 0x01 | 0x06});
    _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
    ASSERT_EQ(t().downloadGen8ComponentImages(&block, image.data(), std::uint32_t(image.size()), 1, 0), 0);
    unsigned char activation[8];
    std::memcpy(activation, &block.results[0], 8);
    EXPECT_EQ(activation[0], 0x03);
    block = params(FIRST);
    ASSERT_EQ(t().getGen8ControllerActivationStatus(&block), 0);
    ASSERT_NE(block.results[0], nullptr);
    EXPECT_EQ(static_cast<unsigned char*>(block.results[0])[2], 1);  // one pending
    t().freeGen8HelperMem(block.results[0]);
    block = params(FIRST);
    ASSERT_EQ(t().downloadGen8ComponentImages(&block, nullptr, 0, 2, 0), 0);
    std::memcpy(activation, &block.results[0], 8);
    EXPECT_EQ(activation[0], 0x07);
    EXPECT_EQ(activation[2], 0);
    // Nothing is left to activate.
    block = params(FIRST);
    EXPECT_NE(t().downloadGen8ComponentImages(&block, nullptr, 0, 3, 0), 0);
    // An image that is not one the controller takes.
    block = params(FIRST);
    EXPECT_NE(t().downloadGen8ComponentImages(&block, image.data(), 100, 1, 0), 0);
    // The library's own codes come back whole, as its callers tell them apart.
    ASSERT_EQ(simrig::control(std::string("fail vorlex8 ") + FIRST_AT + " 1/0 status=0x10000028"), "ok");
    block = params(FIRST);
    EXPECT_EQ(t().downloadGen8ComponentImages(&block, image.data(), std::uint32_t(image.size()), 1, 0), 0x10000028);

    // The downloads' events have landed: nothing marks the lists read below
    // while the test counts their reads.
    ASSERT_EQ(simrig::control("settle"), "ok");
    // 4 components need 1140 bytes, more than the first 1024: read again.
    ASSERT_EQ(simrig::control(std::string("gen8 ") + FIRST_AT + " list 0x109 4"), "ok");
    block = params(FIRST);
    ASSERT_EQ(t().getGen8ComponentVersionInfo(&block), 0);
    EXPECT_EQ(commandsOf(0x109, FIRST), 2);
    EXPECT_EQ(componentsOf(block.results[0]), 4);
    block = params(FIRST);
    ASSERT_EQ(t().getGen8ComponentVersionInfo(&block), 0);
    EXPECT_EQ(commandsOf(0x109, FIRST), 2);

    // Image details: a first read to learn the counts, a second into buffers of their size.
    simrig::clearTrace();
    block = params(FIRST);
    ASSERT_EQ(t().getGen8ImageComponentDetails(&block, image.data(), std::uint32_t(image.size())), 0);
    EXPECT_EQ(commandsOf(0x10B, FIRST), 2);
    EXPECT_EQ(countOf(block.results[0]), 1);
    EXPECT_EQ(componentsOf(block.results[1]), 0);  // a package of no entries
    t().freeHelperAllocatedMemory(&block, 2);

    block = params(FIRST);
    ASSERT_EQ(t().getPCIInformation(&block), 0);
    EXPECT_EQ(get(block.results[0], vx8_pci_info::busWord), 7u);
    t().freeGen8HelperMem(block.results[0]);
}

TEST(Gen8ControllerCommands, ControllerFunctionsAreReadIntoBuffersOfTheCallerAndPropertiesKept)
{
    // The second controller has no multifunction support: its function
    // lists are empty and a written property record is kept as it came.
    resetCache();
    _COMMAND_HELPER_8_PARAMETERS block = params(SECOND);
    ASSERT_EQ(t().getGen8ControllerFunctionsInfoAll(&block), 0);
    EXPECT_EQ(countOf(block.results[0]), 1);
    t().freeHelperAllocatedMemory(&block, 2);
    block = params(SECOND);
    ASSERT_EQ(t().getGen8ControllerFunctionsInfo(&block), 0);
    t().freeHelperAllocatedMemory(&block, 2);
    for (auto call : {t().getGen8ControllerFunctionPdAUMap, t().getGen8ControllerFunctionLdMap,
                      t().getGen8ControllerFunctionProfile}) {
        block = params(SECOND);
        ASSERT_EQ(call(&block), 0);
        EXPECT_EQ(countOf(block.results[0]), 0);
        t().freeHelperAllocatedMemory(&block, 2);
    }

    unsigned char property[56] = {};
    property[8] = 0x42;
    block = params(SECOND);
    block.inputs[0] = 3;
    block.results[0] = property;
    ASSERT_EQ(t().setGen8ControllerFunctionProperty(&block), 0);
    block = params(SECOND);
    block.inputs[0] = 3;
    block.bypassCache = 1;
    ASSERT_EQ(t().getGen8ControllerFunctionProperty(&block), 0);
    EXPECT_EQ(static_cast<unsigned char*>(block.results[2])[8], 0x42);
    t().freeHelperAllocatedMemory(&block, 3);

    // A map of no elements goes without data; one that claims more than it holds is refused.
    unsigned char map[8 + 16 * 2] = {};
    put(map, vx8_array_header::kind, vx8_array_header::ARRAY);
    block = params(SECOND);
    block.results[0] = map;
    EXPECT_EQ(t().setGen8ControllerFunctionPdAUMap(&block), 0);
    put(map, vx8_array_header::count, 2);
    put(map, vx8_array_header::elementSize, 16);
    block = params(SECOND);
    block.results[0] = map;
    EXPECT_EQ(t().setGen8ControllerFunctionPdAUMap(&block), 0);
    put(map, vx8_array_header::countCopy, 2);
    block = params(SECOND);
    block.results[0] = map;
    EXPECT_EQ(t().setGen8ControllerFunctionLdMap(&block), 0);
    EXPECT_EQ(get(map, vx8_array_header::elementSize), 4u);
}

TEST(Gen8ControllerCommands, BadInputGivesAStatusAndNoResults)
{
    resetCache();
    EXPECT_EQ(t().getGen8ControllerInfo(nullptr), LAYER_MISSING_ARGUMENT);
    _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
    EXPECT_EQ(t().setGen8ControllerProp(&block), LAYER_MISSING_ARGUMENT);
    EXPECT_EQ(t().setGen8ControllerFunctionPdAUMap(&block), LAYER_MISSING_ARGUMENT);
    EXPECT_EQ(t().downloadGen8ComponentImages(&block, nullptr, 0, 1, 0), LAYER_MISSING_ARGUMENT);
    EXPECT_EQ(t().downloadGen8ComponentImages(&block, nullptr, 16, 2, 0), LAYER_MISSING_ARGUMENT);
    // A controller the library does not list.
    block = params(9);
    EXPECT_EQ(t().getGen8ControllerInfo(&block), LAYER_BAD_CONTROLLER);
    EXPECT_EQ(block.results[0], nullptr);
    block = params(9);
    EXPECT_NE(t().suspendGen8ControllerOperations(&block, 1), 0);
    block = params(9);
    EXPECT_NE(t().getPCIInformation(&block), 0);
    EXPECT_EQ(block.results[0], nullptr);
}

TEST(Gen8ControllerCommands, AFailedCommandLeavesItsRecord)
{
    static unsigned char properties[152], property[56], image[32];
    static unsigned char map[8 + 32], ldMap[8 + 12];
    auto withBuffer = [](void* buffer, int (*slot)(_COMMAND_HELPER_8_PARAMETERS*)) {
        return [buffer, slot](_COMMAND_HELPER_8_PARAMETERS& b) {
            b.results[0] = buffer;
            return slot(&b);
        };
    };
    put(map, vx8_array_header::count, 2);
    put(map, vx8_array_header::elementSize, 16);
    put(ldMap, vx8_array_header::countCopy, 3);
    const std::vector<FailureCase> cases = {
        {"4",
         "0x01010000",
         [](auto& b) { return t().getGen8ControllerInfo(&b); },
         0x202,
         {{2, 336}, {3, 216}, {4, 10}, {5, 48}, {6, 336}, {7, 216}, {8, 56}, {9, 56}}},
        {"5", "0x08010000", [](auto& b) { return t().getGen8PhyInfo(&b); }, 0x202, {{1, UNTOUCHED_WORD}}},
        {"6", "0x09010000", [](auto& b) { return t().getGen8LanesInfo(&b); }, 0x202, {}},
        {"7", "0x01020100", [](auto& b) { return t().getGen8ControllerProp(&b); }, 0x202, {{2, 152}, {5, 152}}},
        {"8", "0x01020200", withBuffer(properties, t().setGen8ControllerProp), 0x202, {{2, 0}}},
        {"9", "0x01030100", [](auto& b) { return t().suspendGen8ControllerOperations(&b, 1); }, 0x202, {}},
        {"10", "0x01030200", [](auto& b) { return t().resumeGen8ControllerOperations(&b, 1); }, 0x202, {}},
        {"31", "0x01050000", [](auto& b) { return t().setGen8FactoryDefaults(&b); }, NO_RECORD, {}},
        {"128", "0x010A0100", [](auto& b) { return t().getGen8ControllerPersonalityInfo(&b); }, 0x202, {{2, 2}}},
        {"129", "0x010A0200", [](auto& b) { return t().setGen8ControllerPersonalityInfo(&b, 1, 0); }, 0x202, {}},
        {"130",
         "1/0",
         [](auto& b) { return t().downloadGen8ComponentImages(&b, image, sizeof image, 0, 0); },
         0x100,
         {{0, 16}},
         false},
        {"131", "1/0", [](auto& b) { return t().getGen8ControllerActivationStatus(&b); }, 0x100, {{0, 16}}, false},
        {"132",
         "1/9",
         [](auto& b) { return t().getGen8ComponentVersionInfo(&b); },
         0x109,
         {{0, 1024}, {1, 72}, {2, 20}},
         false},
        {"133",
         "1/11",
         [](auto& b) { return t().getGen8ImageComponentDetails(&b, image, sizeof image); },
         0x10B,
         {{0, sizeof image}, {1, 256}},
         false},
        {"157", "1/2", [](auto& b) { return t().getPCIInformation(&b); }, NO_RECORD, {}},
        {"164",
         "0x06010000",
         [](auto& b) { return t().getGen8ControllerFunctionsInfoAll(&b); },
         0x202,
         {{2, 1024}, {3, 1024}}},
        {"165",
         "0x06010100",
         [](auto& b) { return t().getGen8ControllerFunctionsInfo(&b); },
         0x202,
         {{2, 96}, {3, 96}}},
        {"166",
         "0x06020100",
         [](auto& b) { return t().getGen8ControllerFunctionProperty(&b); },
         0x202,
         {{2, 0}, {3, 0}, {4, 0}}},
        {"167", "0x06020200", withBuffer(property, t().setGen8ControllerFunctionProperty), 0x202, {{2, 0}}},
        {"168",
         "0x06030100",
         [](auto& b) { return t().getGen8ControllerFunctionPdAUMap(&b); },
         0x202,
         {{2, 512}, {3, 512}}},
        {"169", "0x06030200", withBuffer(map, t().setGen8ControllerFunctionPdAUMap), 0x202, {{2, 2}}},
        {"170",
         "0x06030300",
         [](auto& b) { return t().getGen8ControllerFunctionLdMap(&b); },
         0x202,
         {{2, 512}, {3, 512}}},
        {"171", "0x06030400", withBuffer(ldMap, t().setGen8ControllerFunctionLdMap), 0x202, {{2, 1}}},
        {"172", "0x06040100", [](auto& b) { return t().getGen8ControllerFunctionProfile(&b); }, 0x202, {{2, 512}}},
        {"173", "0x06040200", [](auto& b) { return t().setGen8ControllerFunctionProfile(&b); }, 0x202, {}},
        {"174", "0x010D0100", [](auto& b) { return t().getGen8HostInfo(&b); }, 0x202, {{2, 56}, {3, 12}}},
        {"176",
         "0x01300100",
         [](auto& b) { return t().getCtrlSIDOwnershipInfo(&b); },
         0x202,
         {{2, 16}, {3, 16}, {4, 128}, {5, 128}}},
        {"177", "0x01300200", [](auto& b) { return t().setCtrlSIDOwnership(&b); }, 0x202, {}},
        {"178", "0x01050100", [](auto& b) { return t().setGen8ControllerFactoryRepurpose(&b); }, NO_RECORD, {}},
    };
    expectFailures(cases);
    // A command that needs the controller reference fails with it, before sending its own.
    resetCache();
    simrig::failNext("0x01010000", INJECTED, 5);
    _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
    EXPECT_EQ(t().setCtrlSIDOwnership(&block), int(INJECTED));
    EXPECT_EQ(sendsOf(op::SET_CTRL_SID_OWNERSHIP), 0);
}

}  // namespace
