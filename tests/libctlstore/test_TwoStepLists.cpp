// Lists read in two steps (the header's size, then the whole list) when the
// list changes between the steps or its header claims too much: the list is
// read again at its new size, a claim past the bound grows no buffer, and a
// walk over the list never passes what was read. The Gen8 lists likewise.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Gen8Rig.h"
#include "SimRig.h"
#include "libctlstore/Opcodes.h"
#include "libctlstore/Records.h"
#include "libctlstore/SlotRows.h"

namespace {

using namespace simrig;
using namespace records;

// A list whose successive whole reads claim the sizes given, one per read.
TEST(TwoStepLists, TheWholeReadIsMadeAgainWhileTheListGrowsUnderIt)
{
    const struct {
        const char* what;
        uint32_t firstClaim;
        std::vector<uint32_t> claims;  // the size word each whole read finds
        int status;
        std::vector<uint32_t> lengths;  // the lengths read
    } cases[] = {
        {"unchanged", 40, {40}, 0, {40}},
        {"grown once between the steps", 40, {64}, 0, {40, 64}},
        {"shrunk: the longer read holds it", 64, {40}, 0, {64}},
        {"still growing after every read", 40, {64, 88, 112, 136}, LAYER_NO_GROW, {40, 64, 88, 112}},
        {"a corrupt first claim", 0xFFFFFFF0u, {}, LAYER_NO_GROW, {}},
        {"a corrupt claim on the whole read", 40, {0x80000000u}, LAYER_NO_GROW, {40}},
        {"a claim under the first read", 4, {4}, 0, {8}},
    };
    for (const auto& c : cases) {
        void* list = std::calloc(1, 8);
        put(list, u32(0, "size"), c.firstClaim);
        std::vector<uint32_t> lengths;
        uint32_t length = 0;
        const int status = ctlstore::readWholeList(
            &list, 8, 8, &length,
            [&](void* buffer, uint32_t size) {
                lengths.push_back(size);
                std::memset(buffer, 0xAB, size);  // every byte the library may write
                const size_t n = lengths.size() - 1;
                put(buffer, u32(0, "size"), n < c.claims.size() ? c.claims[n] : c.claims.back());
                return 0;
            },
            [](const void* held) { return uint32_t(get(held, u32(0, "size"))); });
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(lengths, c.lengths) << c.what;
        EXPECT_EQ(length, c.lengths.empty() ? 8u : c.lengths.back()) << c.what;
        ASSERT_NE(list, nullptr) << c.what;
        EXPECT_GE(getPtrDataSize(list), length) << c.what;
        std::free(list);
    }
}

class TwoStepDriveList : public ::testing::Test {
protected:
    void SetUp() override
    {
        table = freshTable();
        ASSERT_NE(table, nullptr);
    }
    _COMMAND_HELPER_INFO* table = nullptr;
};

// The drive list's first step answered by the cache, its second by the
// controller after a drive arrived unannounced: what an event arriving
// between the two steps leaves behind.
TEST_F(TwoStepDriveList, ADriveListThatGrewBetweenItsStepsIsReadAgainWhole)
{
    constexpr uint16_t ARRIVING = 19;
    control("pd 0 19 insert silent");  // whatever an earlier test left
    ASSERT_EQ(control("pd 0 19 remove silent"), "ok");
    unsigned char header[4] = {};
    ASSERT_EQ(readDcmd(QX, opcodes::GET_PD_LIST, 0, header, sizeof header), 0);
    const uint32_t before = uint32_t(get(header, qx_pd_list::totalSize));
    ASSERT_EQ(control("pd 0 19 insert silent"), "ok");

    void* list = nullptr;
    ASSERT_EQ(table->getPhysicalDevicesList(QX, &list, LOCAL, SESSION), 0);
    const uint32_t size = uint32_t(get(list, qx_pd_list::totalSize));
    EXPECT_EQ(size, before + qx_pd_list::ENTRY_SIZE);
    ASSERT_GE(getPtrDataSize(list), size) << "the size word names only bytes that were read";
    bool listed = false;
    for (uint32_t i = 0; i < get(list, qx_pd_list::count); ++i)
        listed = listed || get(at(list, qx_pd_list::entryOffset(i)), qx_pd_list::entry::deviceId) == ARRIVING;
    EXPECT_TRUE(listed);
    table->freePhysicalDevicesListMem(list);
}

TEST_F(TwoStepDriveList, TheDriveCheckWalksOnlyTheEntriesRead)
{
    control("pd 0 19 insert silent");
    control("pd 0 19 state=unconfigured silent");
    ASSERT_EQ(control("pd 0 19 remove silent"), "ok");
    unsigned char header[4] = {};
    ASSERT_EQ(readDcmd(QX, opcodes::GET_PD_LIST, 0, header, sizeof header), 0);
    ASSERT_EQ(control("pd 0 19 insert silent"), "ok");
    EXPECT_EQ(table->startPhysicalDeviceLocate(QX, 19, 0, LOCAL, SESSION), 0)
        << "the arrived drive is found in the list read again";
}

}  // namespace

namespace {

// Slot 63's status and profile count (0 without a list).
std::pair<int, uint32_t> readProfiles(_COMMAND_HELPER_INFO* table)
{
    void* list = nullptr;
    const int status = table->getControllerProfileInfo(QX, &list, LOCAL, SESSION);
    const uint32_t count = list == nullptr ? 0 : uint32_t(get(list, qx_profile_list::profileCount));
    table->freeControllerProfileInfo(list);
    return {status, count};
}

void forgetKeptProfiles()
{
    ASSERT_EQ(control("event 0 652").rfind("ok", 0), 0u);
    ASSERT_EQ(control("settle"), "ok");
}

TEST(TwoStepLists, AProfileListPastItsFirstSizeOrOfShortProfilesIsRefused)
{
    _COMMAND_HELPER_INFO* table = freshTable();
    ASSERT_NE(table, nullptr);
    forgetKeptProfiles();
    const std::pair<int, uint32_t> sound = readProfiles(table);
    ASSERT_EQ(sound.first, 0);
    const std::string whole = std::to_string(qx_profile_list::entryOffset(sound.second));
    const struct {
        const char* what;
        std::string control;
    } cases[] = {
        {"the second read counts more than the first sized", "overclaim * 0 0x011C0300 length=" + whole},
        {"profiles shorter than their record", "patch 0 ctrl _QX_CTRL_PROFILE_LIST profileSize=32"},
    };
    for (const auto& c : cases) {
        forgetKeptProfiles();
        ASSERT_EQ(control(c.control), "ok") << c.what;
        EXPECT_EQ(readProfiles(table), std::make_pair(int(LAYER_NO_MEMORY), 0u)) << c.what;
        control("clear");
        control("patch 0 ctrl clear");
    }
    forgetKeptProfiles();
    EXPECT_EQ(readProfiles(table), sound);
}

}  // namespace

namespace {

namespace op = opcodes::gen8;

// A Gen8 slot's read of a list of gen8/1: its status and the count of the
// list it hands out (-1 without one).
struct Gen8ListRead {
    const char* what;
    uint32_t opcode;
    uint8_t bypass;
    // The simulator's answers of the opcode that claim more than their
    // buffers hold.
    const char* overclaimed;
    std::function<std::pair<int, int>(_COMMAND_HELPER_8_PARAMETERS&)> read;
    // Elements the list held when it was read once before (0: none), which
    // leaves the cached entry with room for more than the list holds now.
    unsigned longerBefore = 0;
};

int countAt(int status, const void* list, const Field& count)
{
    return status == 0 && list != nullptr ? int(get(list, count)) : -1;
}

std::pair<int, int> configurationRead(_COMMAND_HELPER_8_PARAMETERS& b)
{
    const int status = gen8rig::table()->getGen8ConfigurationData(&b);
    const int drives = countAt(status, b.results[1], vx8_array_header::count);
    gen8rig::table()->freeHelperAllocatedMemory(&b, 12);
    return {status, drives};
}

std::pair<int, int> phyRead(_COMMAND_HELPER_8_PARAMETERS& b)
{
    const int status = gen8rig::table()->getGen8PhyInfo(&b);
    return {status, countAt(status, b.results[0], vx8_array_header::count)};
}

// An event between the two steps of a read can change a list (an
// expansion that ends adds its drive to the configuration's drive map):
// the whole read then counts more than its buffer holds. The simulator's
// answers that claim more than their buffers hold stand in for it: on the
// whole read, or on both reads for a list that outgrows its first buffer
// only so. The list is read again at the size it claims, from the
// controller also where the cached entry has room for it from a longer list
// before.
TEST(Gen8TwoStepLists, AListThatGrewUnderItsWholeReadIsReadAgainAtItsNewSize)
{
    const Gen8ListRead cases[] = {
        {"the configuration's drive map", op::GET_CONFIG_DATA, 0, "count=1 after=1", configurationRead},
        {"the configuration past the cache", op::GET_CONFIG_DATA, 1, "count=1 after=1", configurationRead},
        {"the logical-drive bitmap, past its first buffer", op::GET_QUERY_LIST, 0, "count=2",
         [](_COMMAND_HELPER_8_PARAMETERS& b) {
             const int status = gen8rig::table()->getGen8LogicalDriveList(&b, 64, 0);
             const int bits = countAt(status, b.results[0], qx8_bitmap::validBits);
             gen8rig::table()->freeGen8HelperMem(b.results[0]);
             return std::make_pair(status, bits);
         }},
        {"the phys, past their first buffer", op::GET_PHY_INFO, 0, "count=2", phyRead},
        {"the phys, where a longer list was cached", op::GET_PHY_INFO, 0, "count=2", phyRead, 200},
    };
    gen8rig::table();
    for (const Gen8ListRead& c : cases) {
        SCOPED_TRACE(c.what);
        char opcode[16];
        std::snprintf(opcode, sizeof opcode, "0x%08X", unsigned(c.opcode));
        const std::string lists = std::string("gen8 ") + gen8rig::SECOND_AT + " list " + opcode + " ";
        _COMMAND_HELPER_8_PARAMETERS block = gen8rig::params(gen8rig::SECOND);
        if (c.longerBefore != 0) {
            ASSERT_EQ(simrig::control(lists + std::to_string(c.longerBefore)), "ok");
            gen8rig::resetCache();
            const int longer = c.read(block).second;
            ASSERT_EQ(simrig::control(lists + "0"), "ok");
            ASSERT_EQ(longer, int(c.longerBefore));
        }
        gen8rig::resetCache();
        block = gen8rig::params(gen8rig::SECOND);
        block.bypassCache = c.bypass;
        const std::pair<int, int> sound = c.read(block);
        ASSERT_EQ(sound.first, 0);
        ASSERT_GT(sound.second, 0);

        gen8rig::resetCache();
        ASSERT_EQ(simrig::control(std::string("overclaim vorlex8 ") + gen8rig::SECOND_AT + " " + opcode + " " +
                                  c.overclaimed),
                  "ok");
        block = gen8rig::params(gen8rig::SECOND);
        block.bypassCache = c.bypass;
        EXPECT_EQ(c.read(block), sound);
        // The first step, the whole read that claimed too much, and the read again.
        EXPECT_EQ(gen8rig::sendsOf(c.opcode), 3);
        simrig::control("clear");
    }
    gen8rig::resetCache();
}

}  // namespace
