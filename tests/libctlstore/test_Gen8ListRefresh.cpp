// The Gen8 controller-list refresh: a controller the Gen8 library stops or
// starts listing (the simulator's "gen8 <controller> remove|insert") is
// read through slot 162, taken in by slot 163, registered for events again
// and its cache marked for re-reading.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "Gen8Rig.h"
#include "libctlstore/Records.h"

namespace {

using namespace gen8rig;
using namespace records;
namespace op = opcodes::gen8;

const std::vector<uint32_t> CTRL_PROPS = {152, 152, 152, 152};

uint16_t countOf(const unsigned char* list) { return uint16_t(get(list, vx8_ctrl_list::count)); }

// The local server by its name, as the callers of the refresh name it.
std::string localName()
{
    char name[128] = {};
    getServerNameFromRepository(localServer(), name);
    return name;
}

uint8_t keptCount()
{
    uint16_t ids[64] = {};
    uint8_t count = 0;
    table()->getGen8ControllersList(nullptr, ids, &count);
    return count;
}

TEST(Gen8ListRefresh, TheLibrarysListIsReadAtFullLength)
{
    ASSERT_NE(table(), nullptr);
    simrig::clearTrace();
    unsigned char list[vx8_ctrl_list::MAX_COPY];
    std::memset(list, 0xEE, sizeof list);
    EXPECT_EQ(table()->getUpdatedControllerListFromVX8(list), 0);
    EXPECT_EQ(countOf(list), 2);
    EXPECT_EQ(get(list + vx8_ctrl_list::lengthFor(1), vx8_ctrl_list::entry::controllerId), 1u);
    EXPECT_EQ(list[vx8_ctrl_list::lengthFor(2)], 0xEE);          // nothing past the list
    EXPECT_EQ(commandsOf(opcodes::gen8::lib::CTRL_LIST, 0), 2);  // a short read, then the whole list
    EXPECT_EQ(table()->getUpdatedControllerListFromVX8(nullptr), LAYER_MISSING_ARGUMENT);
}

TEST(Gen8ListRefresh, ARemovedAndReturnedControllerIsTakenIn)
{
    ASSERT_NE(table(), nullptr);
    resetCache();
    unsigned char list[vx8_ctrl_list::MAX_COPY] = {};
    ASSERT_EQ(simrig::control(std::string("gen8 ") + SECOND_AT + " remove"), "ok");
    ASSERT_EQ(table()->getUpdatedControllerListFromVX8(list), 0);
    ASSERT_EQ(countOf(list), 1);
    EXPECT_EQ(table()->reInitializeRepositoryForUpdatedControllerList(list, localName().c_str(), simrig::SESSION), 0);
    EXPECT_EQ(keptCount(), 1);
    EXPECT_EQ(readCached(SECOND, op::GET_CTRL_PROPS, 0, CTRL_PROPS).status, LAYER_BAD_CONTROLLER);

    // Back again: listed, registered for events and read afresh.
    ASSERT_EQ(readCached(FIRST, op::GET_CTRL_PROPS, 0, CTRL_PROPS).status, 0);
    ASSERT_EQ(simrig::control(std::string("gen8 ") + SECOND_AT + " insert"), "ok");
    ASSERT_EQ(table()->getUpdatedControllerListFromVX8(list), 0);
    ASSERT_EQ(countOf(list), 2);
    simrig::clearTrace();
    EXPECT_EQ(table()->reInitializeRepositoryForUpdatedControllerList(list, localName().c_str(), simrig::SESSION), 0);
    EXPECT_EQ(keptCount(), 2);
    EXPECT_EQ(commandsOf(opcodes::gen8::lib::AEN_REGISTER, SECOND), 1);
    EXPECT_EQ(gen8RegistrationCount(), 2);
    EXPECT_EQ(dirtyOf(FIRST, op::GET_CTRL_PROPS, 0), 1);
    EXPECT_EQ(readCached(SECOND, op::GET_CTRL_PROPS, 0, CTRL_PROPS).status, 0);
    EXPECT_EQ(sendsOf(op::GET_CTRL_PROPS), 1);
}

TEST(Gen8ListRefresh, MarkingAnswersForUnknownServersAndControllers)
{
    ASSERT_NE(table(), nullptr);
    EXPECT_EQ(table()->updateCompleteControllerNode8(FIRST, "no-such-server", simrig::SESSION), 1);
    EXPECT_EQ(table()->updateCompleteControllerNode8(9, localName().c_str(), simrig::SESSION), 1);
    // "0" is this host, as every other command reads it.
    ASSERT_EQ(readCached(FIRST, op::GET_CTRL_PROPS, 0, CTRL_PROPS).status, 0);
    EXPECT_EQ(table()->updateCompleteControllerNode8(FIRST, "0", simrig::SESSION), 0);
    EXPECT_EQ(dirtyOf(FIRST, op::GET_CTRL_PROPS, 0), 1);
    EXPECT_EQ(table()->updateCompleteControllerNode8(9, "0", simrig::SESSION), 1);
    // A null list changes nothing and still answers 0.
    EXPECT_EQ(table()->reInitializeRepositoryForUpdatedControllerList(nullptr, simrig::LOCAL, simrig::SESSION), 0);
    EXPECT_EQ(keptCount(), 2);
    // A list too long to be a controller list is refused.
    unsigned char huge[vx8_ctrl_list::HEADER_SIZE] = {};
    put(huge, vx8_ctrl_list::count, 0xFFFF);
    EXPECT_EQ(updateCtrlListInRepo(huge), LAYER_NO_MEMORY);
    EXPECT_EQ(keptCount(), 2);
}

// A controller list naming `count` controllers, ids 0 up.
std::vector<unsigned char> listOf(uint16_t count)
{
    std::vector<unsigned char> list(vx8_ctrl_list::lengthFor(count), 0);
    put(list.data(), vx8_ctrl_list::count, count);
    put(list.data(), vx8_ctrl_list::countCovered, count);
    put(list.data(), vx8_ctrl_list::entrySize, vx8_ctrl_list::ENTRY_SIZE);
    for (uint16_t i = 0; i < count; ++i)
        put(list.data() + vx8_ctrl_list::lengthFor(i), vx8_ctrl_list::entry::controllerId, i);
    return list;
}

// The library's own list, kept again.
void keepTheLibrarysList()
{
    unsigned char list[vx8_ctrl_list::MAX_COPY] = {};
    ASSERT_EQ(table()->getUpdatedControllerListFromVX8(list), 0);
    ASSERT_EQ(updateCtrlListInRepo(list), 0);
    ASSERT_EQ(keptCount(), 2);
}

TEST(Gen8ListRefresh, TheIdListHoldsAtMostTheSixtyFourControllersALibraryLists)
{
    ASSERT_NE(table(), nullptr);
    std::vector<unsigned char> list = listOf(100);
    ASSERT_EQ(updateCtrlListInRepo(list.data()), 0);
    constexpr uint16_t UNTOUCHED = 0xBEEF;
    uint16_t ids[80];
    for (uint16_t& id : ids) id = UNTOUCHED;
    uint8_t count = 0;
    EXPECT_EQ(table()->getGen8ControllersList(nullptr, ids, &count), 0);
    EXPECT_EQ(count, 64);
    EXPECT_EQ(ids[63], 63);
    for (int i = 64; i < 80; ++i) EXPECT_EQ(ids[i], UNTOUCHED) << i;
    keepTheLibrarysList();
}

TEST(Gen8ListRefresh, Slot163RefusesACopyWhoseHeaderCountsMoreControllersThanItHolds)
{
    ASSERT_NE(table(), nullptr);
    // Slot 162's copy holds 64 controllers at most; a header that counts
    // more is not read past the copy's end (the address sanitizer sees it).
    std::vector<unsigned char> whole = listOf(100);
    std::vector<unsigned char> copy(whole.begin(), whole.begin() + vx8_ctrl_list::MAX_COPY);
    EXPECT_EQ(updateControllerList(copy.data(), localName().c_str()), LAYER_NO_MEMORY);
    EXPECT_EQ(table()->reInitializeRepositoryForUpdatedControllerList(copy.data(), localName().c_str(),
                                                                      simrig::SESSION),
              0);
    EXPECT_EQ(keptCount(), 2);
    // Sixty-four fill it exactly and are taken.
    std::vector<unsigned char> full = listOf(64);
    ASSERT_EQ(full.size(), vx8_ctrl_list::MAX_COPY);
    EXPECT_EQ(updateControllerList(full.data(), localName().c_str()), 0);
    EXPECT_EQ(keptCount(), 64);
    keepTheLibrarysList();
}

// A list whose entry size steps past its own length holds fewer ids than its
// count: it is refused, and the ids and count handed out stay those of the
// list kept before, never more ids than were written.
TEST(Gen8ListRefresh, TheCountIsThatOfTheIdsWritten)
{
    ASSERT_NE(table(), nullptr);
    std::vector<unsigned char> good = listOf(2);
    ASSERT_EQ(updateCtrlListInRepo(good.data()), 0);
    std::vector<unsigned char> list = listOf(3);
    put(list.data(), vx8_ctrl_list::entrySize, 2 * vx8_ctrl_list::ENTRY_SIZE);
    put(list.data() + vx8_ctrl_list::HEADER_SIZE + 2 * vx8_ctrl_list::ENTRY_SIZE, vx8_ctrl_list::entry::controllerId,
        7u);
    EXPECT_EQ(updateCtrlListInRepo(list.data()), LAYER_NO_MEMORY);
    constexpr uint16_t UNTOUCHED = 0xBEEF;
    uint16_t ids[8];
    for (uint16_t& id : ids) id = UNTOUCHED;
    uint8_t count = 0;
    EXPECT_EQ(table()->getGen8ControllersList(nullptr, ids, &count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(ids[0], uint16_t(get(good.data() + vx8_ctrl_list::HEADER_SIZE, vx8_ctrl_list::entry::controllerId)));
    EXPECT_EQ(ids[1], uint16_t(get(good.data() + vx8_ctrl_list::HEADER_SIZE + vx8_ctrl_list::ENTRY_SIZE,
                                   vx8_ctrl_list::entry::controllerId)));
    EXPECT_EQ(ids[2], UNTOUCHED);
    keepTheLibrarysList();
}

TEST(Gen8ListRefresh, ReadsGoOnWhileSlot163GrowsTheKeptList)
{
    ASSERT_NE(table(), nullptr);
    resetCache();
    std::atomic<bool> stop{false};
    std::atomic<int> refused{0};
    std::vector<std::thread> readers;
    // Cached reads check their controller against the kept list; an id it
    // does not name is looked for through the whole list.
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&, t] {
            while (!stop) {
                if (t % 2 == 0 && readCached(FIRST, op::GET_CTRL_PROPS, 0, CTRL_PROPS).status != 0) ++refused;
                if (t % 2 == 1 && checkForValidCtrlId(0xFFFF, localServer(), simrig::SESSION, GEN8_BROKER_TYPE) != 0)
                    ++refused;
            }
        });
    // Each list is longer than the last: the kept one moves every time (a
    // read of the list without the lock then reads freed memory, which the
    // address sanitizer reports).
    for (uint16_t count = 66; count < 66 + 64 * 120; count += 64) {
        std::vector<unsigned char> list = listOf(count);
        ASSERT_EQ(updateCtrlListInRepo(list.data()), 0);
    }
    stop = true;
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(refused.load(), 0);
    keepTheLibrarysList();
}

}  // namespace
