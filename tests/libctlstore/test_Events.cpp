// Controller events from the simulated libraries: the cache is updated
// under the repository lock, then every registered older client receives
// the event's record, with the lock released.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "SimRig.h"
#include "libctlstore/Opcodes.h"
#include "libctlstore/Records.h"

namespace {

using namespace simrig;
using namespace records;

struct Seen {
    uint32_t controllerIndex;
    uint32_t code;
    int refresh;
    std::string server;
    int sizeSeenInCallback;  // what the cache held for drive 8 when the client ran
    bool lockFree;           // another thread could take the repository lock meanwhile
    int slotStatus;          // a slot called from the callback
};

std::mutex gSeenGuard;
std::vector<Seen> gSeen;
std::atomic<int> gSecondClientCalls{0};
bool gCallSlot = false;

int recordingClient(_VX_EVENT_DETAIL_T* event, const char* server, int refresh, unsigned char)
{
    const unsigned char* record = reinterpret_cast<const unsigned char*>(event);
    Seen seen{};
    seen.controllerIndex = static_cast<uint32_t>(get(record, vx_event_detail::controllerId));
    seen.code = static_cast<uint32_t>(get(record + vx_event_detail::DETAIL_OFFSET, qx_evt_detail::code));
    seen.refresh = refresh;
    seen.server = server ? server : "";
    uint8_t mailbox[12] = {8};
    seen.sizeSeenInCallback = getTovrinRepoInfo()->getDataSizeFromCache(QX, opcodes::GET_PD_INFO, mailbox, 0, "");
    auto other = std::async(std::launch::async, [] {
        if (acquireRepoLock() != 0) return false;
        releaseRepoLock();
        return true;
    });
    seen.lockFree = other.wait_for(std::chrono::seconds(2)) == std::future_status::ready && other.get();
    if (gCallSlot) {
        unsigned char info[qx_ctrl_info::SIZE];
        _COMMAND_HELPER_INFO* table = getCommandHelperInstance();
        seen.slotStatus = table->getControllerInfo(seen.controllerIndex, reinterpret_cast<_QX_CTRL_INFO*>(info),
                                                   server, "");
        unsigned char frequent[qx_evt_detail::SIZE] = {};
        std::memcpy(frequent, record + vx_event_detail::DETAIL_OFFSET, sizeof frequent);
        table->updateFrequentUsedData(seen.controllerIndex, reinterpret_cast<_QX_EVT_DETAIL*>(frequent), server, "");
    }
    std::lock_guard<std::mutex> guard(gSeenGuard);
    gSeen.push_back(seen);
    return 0;
}

int secondClient(_VX_EVENT_DETAIL_T*, const char*, int, unsigned char)
{
    ++gSecondClientCalls;
    return 0;
}

class Events : public ::testing::Test {
protected:
    void SetUp() override
    {
        table = freshTable();
        ASSERT_NE(table, nullptr);
        std::lock_guard<std::mutex> guard(gSeenGuard);
        gSeen.clear();
        gSecondClientCalls = 0;
        gCallSlot = false;
    }
    void TearDown() override
    {
        if (table != nullptr) table->setRepositoryCacheMode(0);
    }

    size_t seenCount()
    {
        std::lock_guard<std::mutex> guard(gSeenGuard);
        return gSeen.size();
    }
    Seen last()
    {
        std::lock_guard<std::mutex> guard(gSeenGuard);
        return gSeen.back();
    }
    void raise(const std::string& line, size_t expected)
    {
        ASSERT_EQ(control(line).rfind("ok", 0), 0u) << line;
        ASSERT_TRUE(eventually([&] { return seenCount() >= expected; })) << line;
    }

    _COMMAND_HELPER_INFO* table = nullptr;
};

TEST_F(Events, ClientsGetTheRecordAfterTheCacheUpdateAndOutsideTheLock)
{
    unsigned char drive[qx_pd_info::SIZE];
    ASSERT_EQ(readDcmd(QX, opcodes::GET_PD_INFO, 8, drive, sizeof drive), 0);
    ASSERT_EQ(table->registerEvtCallback(recordingClient, LOCAL), 0);
    raise("event 0 114 id=8 word=0x18 new=0x11", 1);
    const Seen seen = last();
    EXPECT_EQ(seen.code, 114u);
    EXPECT_EQ(seen.controllerIndex, QX);
    EXPECT_EQ(seen.refresh, 1);
    EXPECT_EQ(seen.sizeSeenInCallback, 255) << "the drive's record was already marked";
    EXPECT_TRUE(seen.lockFree);
}

TEST_F(Events, TheClientsCopyCarriesTheControllerIndexAndTheRefreshFlag)
{
    ASSERT_EQ(table->registerEvtCallback(recordingClient, LOCAL), 0);
    struct Case {
        const char* line;
        uint32_t index;
        uint32_t code;
        int refresh;
    };
    const Case cases[] = {{"event 2 112 id=3", IT, 112, 0},
                          {"event 4 91 id=3", IR2, 91, 1},
                          {"event 1 114 id=3 word=1", SWR, 114, 1},
                          {"event 0 37", QX, 37, 0},
                          {"event 3 579 id=3", IR3, 579, 1}};
    size_t expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        raise(c.line, ++expected);
        const Seen seen = last();
        EXPECT_EQ(seen.controllerIndex, c.index);
        EXPECT_EQ(seen.code, c.code);
        EXPECT_EQ(seen.refresh, c.refresh);
        EXPECT_FALSE(seen.server.empty());
    }
}

TEST_F(Events, AClientMayCallSlotsFromTheEventThread)
{
    gCallSlot = true;
    ASSERT_EQ(table->registerEvtCallback(recordingClient, LOCAL), 0);
    raise("event 0 91 id=8", 1);
    EXPECT_EQ(last().slotStatus, 0);
    raise("event 0 112 id=8", 2);
    EXPECT_EQ(last().slotStatus, 0);
}

TEST_F(Events, RegistrationIdsFollowTheClientCount)
{
    EXPECT_EQ(table->registerEvtCallback(recordingClient, LOCAL), 0);
    EXPECT_EQ(table->registerEvtCallback(secondClient, LOCAL), 1);
    EXPECT_EQ(table->registerEvtCallback(nullptr, LOCAL), LAYER_NULL_ARGUMENT);
    EXPECT_EQ(table->unRegisterEventCallBack(0), 0);
    EXPECT_EQ(table->registerEvtCallback(secondClient, LOCAL), 1) << "the count gives the id again";
    EXPECT_EQ(table->unRegisterEventCallBack(1), 0) << "removes the older of the two";
    EXPECT_EQ(table->unRegisterEventCallBack(7), LAYER_UNKNOWN_REGISTRATION);
    EXPECT_EQ(getEventClientCount(), 1);

    raise("event 0 37", 0);
    ASSERT_TRUE(eventually([] { return gSecondClientCalls.load() == 1; }));
    EXPECT_EQ(seenCount(), 0u) << "the removed client is not called";
}

TEST_F(Events, QuickModeRefreshesAfterEventsAndLazyModeWaitsForTheRead)
{
    unsigned char drive[qx_pd_info::SIZE];
    unsigned char event[qx_evt_detail::SIZE] = {};
    put(event, qx_evt_detail::code, 112);
    put(event, qx_evt_detail::firstId, 8);
    uint8_t mailbox[12] = {8};
    struct Case {
        uint8_t mode;
        int size;  // drive 8's record after slot 197
    };
    const Case cases[] = {{1, static_cast<int>(qx_pd_info::SIZE)}, {0, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        ASSERT_EQ(readDcmd(QX, opcodes::GET_PD_INFO, 8, drive, sizeof drive), 0);
        table->setRepositoryCacheMode(c.mode);
        EXPECT_EQ(table->updateFrequentUsedData(QX, reinterpret_cast<_QX_EVT_DETAIL*>(event), LOCAL, SESSION), 0);
        EXPECT_EQ(getTovrinRepoInfo()->getDataSizeFromCache(QX, opcodes::GET_PD_INFO, mailbox, 0, SESSION), c.size);
    }
    table->setRepositoryCacheMode(1);
    clearTrace();
    EXPECT_EQ(table->updateCachedDataInBreathingTime(QX, LOCAL, SESSION), 0);
    EXPECT_EQ(traced(), 0) << "lazy mode sends nothing in idle time";
}

}  // namespace

namespace {

std::atomic<int> gApplied{0};
int appliedClient(_VX_EVENT_DETAIL_T*, const char*, int, unsigned char)
{
    ++gApplied;
    return 0;
}

struct Read {
    const char* name;
    uint32_t opcode;
    uint16_t key;
    uint32_t length;
};
const Read READS[] = {{"controller information", opcodes::GET_CTRL_INFO, 0, 2488},
                      {"drive 8", opcodes::GET_PD_INFO, 8, 512},
                      {"drive 9", opcodes::GET_PD_INFO, 9, 512},
                      {"configuration", opcodes::GET_CONFIG_DATA, 0, 872}};

TEST_F(Events, AnEventSendsExactlyItsStaleRecordsBackToTheLibrary)
{
    struct Case {
        const char* line;
        bool refetched[4];  // per entry of READS
    };
    const Case cases[] = {
        {"event 0 37", {true, false, false, false}},
        {"event 0 114 id=8 word=2 new=3", {false, true, false, false}},
        {"event 0 81 id=0", {true, true, true, true}},
        {"event 0 96 id=8", {false, false, false, false}},
        {"event 0 309", {false, false, false, false}},
        {"event 0 4", {true, true, true, true}},
    };
    gApplied = 0;
    ASSERT_EQ(table->registerEvtCallback(appliedClient, LOCAL), 0);
    unsigned char buffer[2488];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        for (const Read& read : READS) ASSERT_EQ(readDcmd(QX, read.opcode, read.key, buffer, read.length), 0);
        const int before = gApplied.load();
        ASSERT_EQ(control(c.line).rfind("ok", 0), 0u);
        ASSERT_TRUE(eventually([&] { return gApplied.load() > before; }));
        for (size_t i = 0; i < sizeof READS / sizeof READS[0]; ++i) {
            clearTrace();
            ASSERT_EQ(readDcmd(QX, READS[i].opcode, READS[i].key, buffer, READS[i].length), 0);
            EXPECT_EQ(traced(), c.refetched[i] ? 1 : 0) << READS[i].name;
        }
    }
}

}  // namespace
