// The repository as a read-through cache over the simulated libraries:
// what reaches the library (counted in the simulator's trace), what is
// answered from the cache, and how failures and bad arguments come back.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "SimRig.h"
#include "libctlstore/Opcodes.h"
#include "libctlstore/Records.h"
#include "libsysbase/FreshReads.h"
#include "libsysbase/RequestReads.h"

namespace {

using namespace simrig;
using namespace records;

class RepositoryCache : public ::testing::Test {
protected:
    void SetUp() override
    {
        table = freshTable();
        ASSERT_NE(table, nullptr);
        clearTrace();
    }
    void TearDown() override { control("clear"); }

    int controllerInfo(uint32_t controller, std::vector<unsigned char>& info)
    {
        info.assign(qx_ctrl_info::SIZE, 0);
        return table->getControllerInfo(controller, reinterpret_cast<_QX_CTRL_INFO*>(info.data()), LOCAL, SESSION);
    }

    _COMMAND_HELPER_INFO* table = nullptr;
};

std::atomic<int> gEvents{0};
int countingClient(_VX_EVENT_DETAIL_T*, const char*, int, unsigned char)
{
    ++gEvents;
    return 0;
}

// The cache's keys are the opcodes in lower-case hex without leading zeros.
TEST(CacheKeys, AreTheOpcodesInPlainHex)
{
    std::vector<uint32_t> opcodes = {0, 1, 0xF, 0x10, 0xFF, 0x100, 0x1234, 0xABCDE, 0x01010000, 0x7FFFFFFF, 0xFFFFFFFF};
    for (uint32_t shift = 0; shift < 32; ++shift) opcodes.push_back(1u << shift), opcodes.push_back((1u << shift) - 1);
    for (uint32_t opcode : opcodes) {
        char key[12];
        char expected[12];
        std::memset(key, 'x', sizeof key);
        formatCacheKey(opcode, key);
        std::snprintf(expected, sizeof expected, "%x", opcode);
        EXPECT_STREQ(key, expected);
    }
}

TEST_F(RepositoryCache, ASecondReadOfTheSameRecordAddsNoLibraryCall)
{
    struct Case {
        uint32_t controller;
        const char* trace;  // what the library sees
    };
    // DCMD controllers get the frame; IT and IR controllers the library's own command.
    const Case cases[] = {
        {QX, "opcode=0x01010000"}, {SWR, "opcode=0x01010000"}, {IT, "1/0"}, {IR3, "1/0"}, {IR2, "1/0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.controller);
        clearTrace();
        std::vector<unsigned char> first, second;
        ASSERT_EQ(controllerInfo(c.controller, first), 0);
        EXPECT_EQ(traced(), 1);
        EXPECT_EQ(traced(c.trace), 1);
        ASSERT_EQ(controllerInfo(c.controller, second), 0);
        EXPECT_EQ(traced(), 1) << "answered from the cache";
        EXPECT_EQ(first, second);
        EXPECT_NE(first[qx_ctrl_info::productName.offset], 0) << "the library's record reached the caller";
    }
}

TEST_F(RepositoryCache, ASilentChangeStaysInvisibleUntilItsEventArrives)
{
    const uint16_t drive = 8;
    unsigned char before[qx_pd_info::SIZE], cached[qx_pd_info::SIZE], after[qx_pd_info::SIZE];
    ASSERT_EQ(readDcmd(QX, opcodes::GET_PD_INFO, drive, before, sizeof before), 0);
    const uint64_t online = get(before, qx_pd_info::fwState);
    ASSERT_EQ(online, 0x18u);
    ASSERT_EQ(control("pd 0 8 state=0x11 silent"), "ok");
    clearTrace();

    ASSERT_EQ(readDcmd(QX, opcodes::GET_PD_INFO, drive, cached, sizeof cached), 0);
    EXPECT_EQ(traced(), 0);
    EXPECT_EQ(get(cached, qx_pd_info::fwState), online) << "the cache does not know of the change";

    gEvents = 0;
    ASSERT_LT(table->registerEvtCallback(countingClient, LOCAL), 1024);
    ASSERT_EQ(control("event 0 114 id=8 word=0x18 new=0x11").rfind("ok", 0), 0u);
    ASSERT_TRUE(eventually([] { return gEvents.load() > 0; }));

    clearTrace();
    ASSERT_EQ(readDcmd(QX, opcodes::GET_PD_INFO, drive, after, sizeof after), 0);
    EXPECT_EQ(traced("opcode=0x02020000"), 1) << "the event made the drive's record stale";
    EXPECT_EQ(get(after, qx_pd_info::fwState), 0x11u);
    control("pd 0 8 state=0x18 silent");
}

// A write that sends back a record it read starts from the controller's,
// not from an entry whose event is still on its way.
TEST_F(RepositoryCache, AFreshReadGoesToTheLibraryAndItsAnswerTakesTheEntrysPlace)
{
    const uint16_t drive = 8;
    unsigned char warm[qx_pd_info::SIZE], fresh[qx_pd_info::SIZE], after[qx_pd_info::SIZE];
    ASSERT_EQ(readDcmd(QX, opcodes::GET_PD_INFO, drive, warm, sizeof warm), 0);
    ASSERT_EQ(get(warm, qx_pd_info::fwState), 0x18u);
    ASSERT_EQ(control("pd 0 8 state=0x11 silent"), "ok");
    clearTrace();
    {
        const utils::FreshReads scope;
        {
            const utils::FreshReads nested;
        }
        ASSERT_EQ(readDcmd(QX, opcodes::GET_PD_INFO, drive, fresh, sizeof fresh), 0);
    }
    EXPECT_EQ(traced("opcode=0x02020000"), 1) << "past the cache, even after a nested scope ended";
    EXPECT_EQ(get(fresh, qx_pd_info::fwState), 0x11u);

    clearTrace();
    ASSERT_EQ(readDcmd(QX, opcodes::GET_PD_INFO, drive, after, sizeof after), 0);
    EXPECT_EQ(traced(), 0) << "the scope is over: answered from the cache";
    EXPECT_EQ(get(after, qx_pd_info::fwState), 0x11u) << "the fresh answer was kept";
    control("pd 0 8 state=0x18 silent");
}

// A write request's handler reads fresh much of what the step that judged
// it read fresh a moment before: within the request, a repeated fresh read
// (of a cached entry, or of a kept form) or live look is the first one's
// answer, until the request writes or an event of the controller marks
// its entries.
TEST_F(RepositoryCache, ARequestsRepeatedFreshReadIsSentOnceUntilItWritesOrAnEventMarksIt)
{
    const uint16_t drive = 8;
    const char* const clockLook = "opcode=0x01080101";
    unsigned char info[qx_pd_info::SIZE], props[qx_pr_props::SIZE], clock[8];
    const auto readAll = [&] {
        ASSERT_EQ(readDcmd(QX, opcodes::GET_PD_INFO, drive, info, sizeof info), 0);
        ASSERT_EQ(table->getPatrolReadProperties(QX, props, LOCAL, SESSION), 0);
        ASSERT_EQ(table->getCurrentControllerTime(QX, clock, LOCAL, SESSION), 0);
    };
    readAll();
    {
        const utils::FreshReads fresh;
        clearTrace();
        readAll();
        readAll();
        EXPECT_EQ(traced("opcode=0x02020000"), 2) << "outside a request every fresh read is sent";
        EXPECT_EQ(traced("opcode=0x01070200"), 2);
        EXPECT_EQ(traced(clockLook), 2);
    }
    ASSERT_EQ(control("pd 0 8 state=0x11 silent"), "ok");
    {
        const utils::RequestReads request;
        const utils::FreshReads fresh;
        clearTrace();
        readAll();
        EXPECT_EQ(get(info, qx_pd_info::fwState), 0x11u) << "the first read is fresh";
        readAll();
        EXPECT_EQ(traced("opcode=0x02020000"), 1) << "the repeat took the first read's answer";
        EXPECT_EQ(traced("opcode=0x01070200"), 1);
        EXPECT_EQ(traced(clockLook), 1);
        EXPECT_EQ(get(info, qx_pd_info::fwState), 0x11u);

        ASSERT_EQ(table->startPhysicalDeviceLocate(QX, 13, 0, LOCAL, SESSION), 0);
        clearTrace();
        readAll();
        readAll();
        EXPECT_EQ(traced("opcode=0x02020000"), 1) << "after the request's write the read is sent again, once";
        EXPECT_EQ(traced("opcode=0x01070200"), 1);
        EXPECT_EQ(traced(clockLook), 1);

        gEvents = 0;
        ASSERT_LT(table->registerEvtCallback(countingClient, LOCAL), 1024);
        ASSERT_EQ(control("event 0 114 id=8 word=0x11 new=0x11").rfind("ok", 0), 0u);
        ASSERT_TRUE(eventually([] { return gEvents.load() > 0; }));
        ASSERT_EQ(control("settle"), "ok");
        clearTrace();
        readAll();
        EXPECT_EQ(traced("opcode=0x02020000"), 1) << "the event marked the entry the request had read";
        EXPECT_EQ(traced("opcode=0x01070200"), 1) << "and the controller's other answers the request kept";
        EXPECT_EQ(traced(clockLook), 1) << "and its live look";
    }
    ASSERT_EQ(table->stopPhysicalDeviceLocate(QX, 13, LOCAL, SESSION), 0);
    control("pd 0 8 state=0x18 silent");
}

// A fresh read of a drive's record finds the drive's id in the list as the
// cache holds it: the record alone is what it must read fresh.
TEST_F(RepositoryCache, AFreshDriveReadLooksItsIdUpInTheCachedList)
{
    _QX_PD_INFO info{};
    ASSERT_EQ(table->getPhysicalDeviceInfo(QX, 8, &info, LOCAL, SESSION), 0);
    const utils::FreshReads fresh;
    clearTrace();
    ASSERT_EQ(table->getPhysicalDeviceInfo(QX, 8, &info, LOCAL, SESSION), 0);
    EXPECT_EQ(traced("opcode=0x02020000"), 1) << "the record is read fresh";
    EXPECT_EQ(traced("opcode=0x02010000"), 0) << "the id is found in the cached list";
    EXPECT_NE(table->getPhysicalDeviceInfo(QX, 40, &info, LOCAL, SESSION), 0) << "an id the list lacks is refused";
    EXPECT_EQ(traced("opcode=0x02020000"), 1) << "and its record is not asked for";
}

TEST_F(RepositoryCache, AFailingLibraryCommandComesBackAsItsStatus)
{
    std::vector<unsigned char> info;
    ASSERT_EQ(control("fail * 0 0x01010000 status=0x32 count=1"), "ok");
    EXPECT_EQ(controllerInfo(QX, info), 0x32);
    EXPECT_EQ(traced("opcode=0x01010000"), 1);
    // The placeholder stayed dirty: the next read goes to the library again.
    EXPECT_EQ(controllerInfo(QX, info), 0);
    EXPECT_EQ(traced("opcode=0x01010000"), 2);

    ASSERT_EQ(control("fail * 2 1/0 status=0x0c count=1"), "ok");
    EXPECT_EQ(controllerInfo(IT, info), 0x0c);
    EXPECT_STREQ(table->getErrorDesc(0x0c), "0x11002");
}

TEST_F(RepositoryCache, ALongerRequestRefreshesTheNodeAndAShorterOneIsServedItsPrefix)
{
    unsigned char shortRead[64], longRead[qx_pd_info::SIZE], prefix[16];
    ASSERT_EQ(readDcmd(QX, opcodes::GET_PD_INFO, 9, shortRead, sizeof shortRead), 0);
    EXPECT_EQ(traced(), 1);
    ASSERT_EQ(readDcmd(QX, opcodes::GET_PD_INFO, 9, longRead, sizeof longRead), 0);
    EXPECT_EQ(traced(), 2);
    EXPECT_EQ(getTovrinRepoInfo()->getDataSizeFromCache(QX, opcodes::GET_PD_INFO,
                                                        reinterpret_cast<const uint8_t*>("\x09\0\0\0\0\0\0\0\0\0\0\0"),
                                                        0, SESSION),
              static_cast<int>(qx_pd_info::SIZE));
    ASSERT_EQ(readDcmd(QX, opcodes::GET_PD_INFO, 9, prefix, sizeof prefix), 0);
    EXPECT_EQ(traced(), 2);
    EXPECT_EQ(std::memcmp(prefix, longRead, sizeof prefix), 0);
    // Another drive is another node.
    ASSERT_EQ(readDcmd(QX, opcodes::GET_PD_INFO, 10, shortRead, sizeof shortRead), 0);
    EXPECT_EQ(traced(), 3);
}

TEST_F(RepositoryCache, BadControllersAndArgumentsGetTheLayersCodesBeforeAnySend)
{
    std::vector<unsigned char> info;
    struct Case {
        uint32_t controller;
        const char* server;
        int status;
    };
    const Case cases[] = {{5, LOCAL, LAYER_NOT_IN_LIST},
                          {63, LOCAL, LAYER_NOT_IN_LIST},
                          {64, LOCAL, LAYER_NOT_IN_LIST},
                          {0x10000, LOCAL, LAYER_NOT_IN_LIST},
                          {0xFFFFFFFF, LOCAL, LAYER_NOT_IN_LIST}};
    for (const Case& c : cases) {
        info.assign(qx_ctrl_info::SIZE, 0);
        EXPECT_EQ(table->getControllerInfo(c.controller, reinterpret_cast<_QX_CTRL_INFO*>(info.data()), c.server,
                                           SESSION),
                  c.status)
            << c.controller;
    }
    EXPECT_EQ(table->getControllerInfo(QX, nullptr, LOCAL, SESSION), LAYER_NULL_ARGUMENT);
    EXPECT_EQ(table->getControllerMFCMFG(QX, nullptr, 1, LOCAL, SESSION), LAYER_NULL_ARGUMENT);
    EXPECT_EQ(traced(), 0);

    // The internal table: a controller the broker rejects, an unknown server,
    // and a DCMD packet whose length does not fit a frame.
    unsigned char record[qx_ctrl_info::SIZE];
    EXPECT_EQ(readDcmd(9, opcodes::GET_CTRL_INFO, 0, record, sizeof record), LAYER_BAD_CONTROLLER);
    unsigned char packet[vx_packet::SIZE] = {};
    unsigned char frame[64] = {};
    put(packet, vx_packet::type, 6);
    put(packet, vx_packet::command, 3);
    put(packet, vx_packet::dataLength, 64);
    put(packet, vx_packet::dataPointer, reinterpret_cast<uintptr_t>(frame));
    const uint8_t mailbox[12] = {};
    EXPECT_EQ(getTovrinRepoInfo()->getVXDPassthruCmd(packet, opcodes::GET_CTRL_INFO, mailbox, 0, SESSION),
              LAYER_NO_MEMORY);
    EXPECT_EQ(getTovrinRepoInfo()->getVXDPassthruCmd(packet, opcodes::GET_CTRL_INFO, mailbox, 7, SESSION),
              LAYER_NO_CACHE);
    EXPECT_EQ(traced(), 0);
}

TEST_F(RepositoryCache, ACachedNodeIsNeverCopiedBeyondItsBuffer)
{
    unsigned char record[qx_ctrl_info::SIZE];
    ASSERT_EQ(readDcmd(QX, opcodes::GET_CTRL_INFO, 0, record, sizeof record), 0);
    // A node whose length claims more than its buffer holds.
    ASSERT_EQ(acquireRepoLock(), 0);
    const uint16_t zero = 0;
    CacheNode* node = getNode(static_cast<CacheNode*>(getHashmap(getServerControllerArray(0)[QX], "1010000")), &zero);
    ASSERT_NE(node, nullptr);
    std::free(node->data);
    node->data = std::malloc(8);
    releaseRepoLock();
    clearTrace();
    EXPECT_EQ(readDcmd(QX, opcodes::GET_CTRL_INFO, 0, record, sizeof record), LAYER_NO_MEMORY);
    EXPECT_EQ(traced(), 0);
}

TEST_F(RepositoryCache, PathsFollowTheSlotsForm)
{
    unsigned char pci[112], time[8];
    // PCI information is always the library's command, also for DCMD controllers.
    ASSERT_EQ(table->getPCIInfo(QX, pci, LOCAL, SESSION), 0);
    EXPECT_EQ(traced("1/11"), 1);
    EXPECT_EQ(traced("6/3"), 0);
    ASSERT_EQ(table->getPCIInfo(QX, pci, LOCAL, SESSION), 0);
    EXPECT_EQ(traced(), 1);

    // The current time always asks the controller.
    table->getCurrentControllerTime(QX, time, LOCAL, SESSION);
    table->getCurrentControllerTime(QX, time, LOCAL, SESSION);
    EXPECT_EQ(traced("opcode=0x01080101"), 2);

    // Properties and extended properties share an opcode but not a node.
    unsigned char props[64], ext[128];
    ASSERT_EQ(table->getControllerProp(QX, reinterpret_cast<_QX_CTRL_PROP*>(props), LOCAL, SESSION), 0);
    ASSERT_EQ(table->getControllerExtProp(QX, ext, LOCAL, SESSION), 0);
    EXPECT_EQ(traced("opcode=0x01020100"), 2);

    // Writes always reach the library; the records they change are read
    // again once, before the controller's event says so.
    std::vector<unsigned char> info;
    clearTrace();
    ASSERT_EQ(controllerInfo(QX, info), 0);
    ASSERT_EQ(table->modifyControllerProp(QX, reinterpret_cast<_QX_CTRL_PROP*>(props), 0, LOCAL, SESSION), 0);
    EXPECT_EQ(traced("opcode=0x01020200"), 1);
    ASSERT_EQ(controllerInfo(QX, info), 0);
    ASSERT_EQ(controllerInfo(QX, info), 0);
    EXPECT_EQ(traced("opcode=0x01010000"), 2);
}

TEST_F(RepositoryCache, MarkingAControllerDirtyRaisesConfigurationCounters)
{
    unsigned char config[872];
    ASSERT_EQ(readDcmd(QX, opcodes::GET_CONFIG_DATA, 0, config, sizeof config), 0);
    uint32_t before = 99, after = 99;
    EXPECT_EQ(table->getOpCodeUpdateCounter(QX, opcodes::GET_CONFIG_DATA, 0, &before, LOCAL, SESSION), 0);
    EXPECT_EQ(before, 0u);
    EXPECT_EQ(markCompleteControllerNodeDirty(QX, 0, SESSION), 0);
    table->getOpCodeUpdateCounter(QX, opcodes::GET_CONFIG_DATA, 0, &after, LOCAL, SESSION);
    EXPECT_EQ(after, 1u);
    clearTrace();
    ASSERT_EQ(readDcmd(QX, opcodes::GET_CONFIG_DATA, 0, config, sizeof config), 0);
    EXPECT_EQ(traced(), 1);

    uint32_t counter = 7;
    EXPECT_EQ(table->getOpCodeUpdateCounter(QX, 0x12345678, 0, &counter, LOCAL, SESSION), LAYER_EMPTY_LIST);
    EXPECT_EQ(counter, 0u);
    EXPECT_EQ(table->updateCompleteControllerNode(9, LOCAL, SESSION), 1);
}

TEST_F(RepositoryCache, CleanUpLeavesNoTableUntilItIsBuiltAgain)
{
    std::vector<unsigned char> info;
    ASSERT_EQ(controllerInfo(QX, info), 0);
    EXPECT_EQ(table->cleanUp(LOCAL), 0);
    EXPECT_EQ(readDcmd(QX, opcodes::GET_CTRL_INFO, 0, info.data(), qx_ctrl_info::SIZE), LAYER_LOCK)
        << "a read after the clean-up finds no lock, so it cannot reach a freed cache";
    EXPECT_EQ(acquireRepoLock(), LAYER_LOCK) << "the lock is gone with the repository";
    table = getCommandHelperInstance();
    ASSERT_NE(table, nullptr);
    clearTrace();
    ASSERT_EQ(controllerInfo(QX, info), 0);
    EXPECT_EQ(traced(), 1) << "the rebuilt cache starts from placeholders";
}

TEST_F(RepositoryCache, MarkingTheWholeControllerReachesEveryCachedRecordTheHostInformationIncluded)
{
    unsigned char host[64];
    std::vector<unsigned char> info;
    ASSERT_EQ(table->getHostInformation(QX, host, LOCAL, SESSION), 0);
    ASSERT_EQ(controllerInfo(QX, info), 0);
    clearTrace();
    ASSERT_EQ(table->getHostInformation(QX, host, LOCAL, SESSION), 0);
    ASSERT_EQ(traced(), 0) << "host information is cached";

    EXPECT_EQ(table->updateCompleteControllerNode(QX, LOCAL, SESSION), 0);
    clearTrace();
    ASSERT_EQ(table->getHostInformation(QX, host, LOCAL, SESSION), 0);
    EXPECT_EQ(traced(), 1) << "host information is read again";
    ASSERT_EQ(controllerInfo(QX, info), 0);
    EXPECT_EQ(traced(), 2) << "and so is everything on the controller key list";
}

TEST_F(RepositoryCache, ACleanUpDuringReadsNeverFreesTheCacheUnderAReader)
{
    // The reader keeps to the cache's own entry: the server id is known
    // beforehand, so only the cache lookup meets the clean-up.
    std::atomic<bool> cleaned{false};
    std::atomic<int> reads{0}, unexpected{0};
    std::thread reader([&] {
        unsigned char info[qx_ctrl_info::SIZE];
        unsigned char frame[dcmd_frame::SIZE] = {};
        unsigned char packet[vx_packet::SIZE] = {};
        put(frame, dcmd_frame::dataLength, sizeof info);
        put(frame, dcmd_frame::opcode, opcodes::GET_CTRL_INFO);
        put(frame, dcmd_frame::direction, 2);
        put(frame, dcmd_frame::dataPointer, reinterpret_cast<uintptr_t>(info));
        put(packet, vx_packet::type, 6);
        put(packet, vx_packet::command, 3);
        put(packet, vx_packet::dataLength, dcmd_frame::SIZE);
        put(packet, vx_packet::dataPointer, reinterpret_cast<uintptr_t>(frame));
        const uint8_t mailbox[12] = {};
        const TOVRIN_REPO_INFO* repository = getTovrinRepoInfo();
        for (int i = 0; i < 200000 && !(cleaned && i % 100 == 99); ++i) {
            put(packet, vx_packet::controllerId, QX);
            const int status = repository->getVXDPassthruCmd(packet, opcodes::GET_CTRL_INFO, mailbox, 0, SESSION);
            if (status != 0 && status != LAYER_LOCK && status != LAYER_NO_CACHE) ++unexpected;
            ++reads;
        }
    });
    ASSERT_TRUE(eventually([&] { return reads.load() > 100; }));
    EXPECT_EQ(table->cleanUp(LOCAL), 0);
    cleaned = true;
    reader.join();
    EXPECT_EQ(unexpected.load(), 0);
}

TEST_F(RepositoryCache, WarmReadsShareTheLockWhileFillsAndUpdatesHoldItAlone)
{
    unsigned char record[qx_ctrl_info::SIZE];
    ASSERT_EQ(readDcmd(QX, opcodes::GET_CTRL_INFO, 0, record, sizeof record), 0);
    clearTrace();

    // Another thread reads: a warm read and a second reader pass beside it.
    std::atomic<bool> holding{false}, done{false};
    std::thread reader([&] {
        ASSERT_EQ(acquireRepoReadLock(), 0);
        holding = true;
        while (!done) std::this_thread::yield();
        EXPECT_EQ(releaseRepoReadLock(), 0);
    });
    ASSERT_TRUE(eventually([&] { return holding.load(); }));
    EXPECT_EQ(readDcmd(QX, opcodes::GET_CTRL_INFO, 0, record, sizeof record), 0);
    EXPECT_EQ(traced(), 0) << "answered from the cache beside the other reader";
    ASSERT_EQ(acquireRepoReadLock(), 0);
    EXPECT_EQ(releaseRepoReadLock(), 0);

    // A writer waits until the reader is done.
    std::atomic<bool> written{false};
    std::thread writer([&] {
        ASSERT_EQ(acquireRepoLock(), 0);
        written = true;
        EXPECT_EQ(releaseRepoLock(), 0);
    });
    usleepMs(50);
    EXPECT_FALSE(written.load()) << "the writer went in beside a reader";
    done = true;
    reader.join();
    writer.join();
    EXPECT_TRUE(written.load());
}

// A read of what the controller holds now (the profile list, the current
// time) is sent beside warm readers, and still never beside a writer.
TEST_F(RepositoryCache, LiveReadsGoToTheLibraryBesideReadersButWaitForAWriter)
{
    std::atomic<bool> holding{false}, done{false};
    std::thread reader([&] {
        ASSERT_EQ(acquireRepoReadLock(), 0);
        holding = true;
        while (!done) std::this_thread::yield();
        EXPECT_EQ(releaseRepoReadLock(), 0);
    });
    ASSERT_TRUE(eventually([&] { return holding.load(); }));
    std::atomic<bool> listed{false};
    std::atomic<int> status{-1};
    std::thread live([&] {
        void* profiles = nullptr;
        status = table->getControllerProfileInfo(QX, &profiles, LOCAL, SESSION);
        table->freeControllerProfileInfo(profiles);
        listed = true;
    });
    const bool besideTheReader = eventually([&] { return listed.load(); });
    done = true;
    reader.join();
    live.join();
    EXPECT_TRUE(besideTheReader) << "the live read waited for the other reader";
    EXPECT_EQ(status.load(), 0);
    EXPECT_EQ(traced("opcode=0x011c0300"), 2) << "both reads of the list reach the library";

    ASSERT_EQ(acquireRepoLock(), 0);
    std::atomic<bool> read{false};
    std::thread clock([&] {
        unsigned char time[8] = {};
        EXPECT_EQ(table->getCurrentControllerTime(QX, time, LOCAL, SESSION), 0);
        read = true;
    });
    usleepMs(50);
    EXPECT_FALSE(read.load()) << "the live read went in beside the writer";
    EXPECT_EQ(releaseRepoLock(), 0);
    clock.join();
    EXPECT_TRUE(read.load());
}

// A read the cache cannot answer goes to the library beside the readers:
// one the library refuses (never kept) and the patrol-read properties
// (sent to the controller every time) come back while another thread
// reads. A good answer is kept once the lock is held alone, unless an
// event changed the cache while it was on its way.
TEST_F(RepositoryCache, MissesAreSentBesideReadersAndAnAnswerOvertakenByAnEventIsNotKept)
{
    gEvents = 0;
    ASSERT_LT(table->registerEvtCallback(countingClient, LOCAL), 1024);
    std::atomic<bool> holding{false}, done{false};
    std::thread reader([&] {
        ASSERT_EQ(acquireRepoReadLock(), 0);
        holding = true;
        while (!done) std::this_thread::yield();
        EXPECT_EQ(releaseRepoReadLock(), 0);
    });
    ASSERT_TRUE(eventually([&] { return holding.load(); }));

    std::atomic<int> refusedStatus{-1}, patrolStatus{-1};
    ASSERT_EQ(control("fail * 0 0x01010000 status=0x32 count=1"), "ok");
    std::thread beside([&] {
        std::vector<unsigned char> info;
        refusedStatus = controllerInfo(QX, info);
        unsigned char properties[qx_pr_props::SIZE] = {};
        patrolStatus = table->getPatrolReadProperties(QX, properties, LOCAL, SESSION);
    });
    const bool answeredBeside = eventually([&] { return patrolStatus.load() != -1; });
    EXPECT_TRUE(answeredBeside) << "a read that is not kept waited for the other reader";

    done = true;
    reader.join();
    beside.join();
    EXPECT_EQ(refusedStatus.load(), 0x32);
    EXPECT_EQ(patrolStatus.load(), 0);

    // The library takes its time over a drive's record, answering what the
    // drive held when it was asked; meanwhile the drive changes and its
    // event arrives, and its update waits for the lock. The answer on its
    // way is then out of date and must not be kept.
    const uint16_t drive = 8;
    unsigned char kept[qx_pd_info::SIZE] = {};
    std::atomic<int> keptStatus{-1};
    ASSERT_EQ(control("latency 300000"), "ok");
    std::thread slow([&] { keptStatus = readDcmd(QX, opcodes::GET_PD_INFO, drive, kept, sizeof kept); });
    usleepMs(50);
    ASSERT_EQ(control("pd 0 8 state=0x11 silent"), "ok");
    std::string delivered;
    std::thread event([&] { delivered = control("event 0 114 id=8 word=0x18 new=0x11"); });
    slow.join();
    event.join();
    ASSERT_EQ(control("latency 0"), "ok");
    EXPECT_EQ(delivered.rfind("ok", 0), 0u);
    EXPECT_EQ(keptStatus.load(), 0);
    ASSERT_TRUE(eventually([] { return gEvents.load() > 0; }));

    unsigned char after[qx_pd_info::SIZE] = {};
    ASSERT_EQ(readDcmd(QX, opcodes::GET_PD_INFO, drive, after, sizeof after), 0);
    EXPECT_EQ(get(after, qx_pd_info::fwState), 0x11u) << "the answer of before the event was kept past it";
    const int reads = traced("opcode=0x02020000");
    ASSERT_EQ(readDcmd(QX, opcodes::GET_PD_INFO, drive, after, sizeof after), 0);
    EXPECT_EQ(traced("opcode=0x02020000"), reads) << "the fresh answer was kept";
    control("pd 0 8 state=0x18 silent");
}

// While the library takes its time over an uncached command of one
// controller, the cache and the other controllers are answered: a warm read
// of the same controller, a miss and an uncached command of another. A
// miss of the busy controller still waits for its command, as before.
TEST_F(RepositoryCache, OtherControllersAreAnsweredWhileOneControllersCommandIsWithItsLibrary)
{
    unsigned char record[qx_ctrl_info::SIZE];
    ASSERT_EQ(readDcmd(QX, opcodes::GET_CTRL_INFO, 0, record, sizeof record), 0);
    ASSERT_EQ(control("latency 10000000 0"), "ok");
    std::atomic<bool> slowDone{false};
    std::atomic<int> slowStatus{-1};
    std::thread slow([&] {
        unsigned char info[qx_evt_seq_info::SIZE] = {};
        slowStatus = table->getEventInfo(QX, info, LOCAL, SESSION);
        slowDone = true;
    });
    usleepMs(50);

    EXPECT_EQ(readDcmd(QX, opcodes::GET_CTRL_INFO, 0, record, sizeof record), 0);
    std::vector<unsigned char> info;
    EXPECT_EQ(controllerInfo(IT, info), 0);
    unsigned char sequence[qx_evt_seq_info::SIZE] = {};
    EXPECT_EQ(table->getEventInfo(IT, sequence, LOCAL, SESSION), 0);
    EXPECT_FALSE(slowDone.load()) << "the reads waited for the other controller's command";

    std::atomic<bool> missDone{false};
    std::thread miss([&] {
        unsigned char drive[qx_pd_info::SIZE] = {};
        EXPECT_EQ(readDcmd(QX, opcodes::GET_PD_INFO, 8, drive, sizeof drive), 0);
        missDone = true;
    });
    usleepMs(50);
    EXPECT_FALSE(missDone.load()) << "a miss went to the library beside an uncached command of its controller";
    ASSERT_EQ(control("latency 0 0"), "ok");
    slow.join();
    miss.join();
    EXPECT_EQ(slowStatus.load(), 0);
    EXPECT_TRUE(missDone.load());
}

TEST_F(RepositoryCache, OneThreadNestsItsTakesOfTheLockAndNeverWaitsOnItself)
{
    // Exclusive takes nest, and a read under them counts as one more.
    ASSERT_EQ(acquireRepoLock(), 0);
    ASSERT_EQ(acquireRepoLock(), 0);
    ASSERT_EQ(acquireRepoReadLock(), 0);
    EXPECT_EQ(releaseRepoReadLock(), 0);
    EXPECT_EQ(releaseRepoLock(), 0);
    EXPECT_EQ(releaseRepoLock(), 0);
    EXPECT_EQ(releaseRepoLock(), LAYER_UNLOCK) << "released more often than taken";

    // Reads nest too; asking for the lock alone meanwhile is refused, not a
    // wait that could never end.
    ASSERT_EQ(acquireRepoReadLock(), 0);
    ASSERT_EQ(acquireRepoReadLock(), 0);
    EXPECT_EQ(acquireRepoLock(), LAYER_LOCK);
    EXPECT_EQ(releaseRepoReadLock(), 0);
    EXPECT_EQ(releaseRepoReadLock(), 0);
    EXPECT_EQ(releaseRepoReadLock(), LAYER_UNLOCK);

    // Afterwards another thread takes it alone at once.
    std::thread other([] {
        EXPECT_EQ(acquireRepoLock(), 0);
        EXPECT_EQ(releaseRepoLock(), 0);
    });
    other.join();
}

}  // namespace

namespace {

// The server-name list is renamed by the lookup itself, while the server
// list, every login check and the event threads look names up at once: a
// lookup waits for whoever holds the repository lock.
TEST_F(RepositoryCache, AServerLookupWaitsForTheRepositoryLock)
{
    ASSERT_EQ(acquireRepoLock(), 0);
    std::atomic<bool> done{false};
    std::atomic<uint32_t> found{0xFFFFFFFFu};
    std::thread lookup([&] {
        found = getServerId(LOCAL);
        done = true;
    });
    usleepMs(100);
    const bool finishedUnderTheLock = done.load();
    ASSERT_EQ(releaseRepoLock(), 0);
    lookup.join();
    EXPECT_FALSE(finishedUnderTheLock) << "the lookup walked the list while another thread held the lock";
    EXPECT_EQ(found.load(), 0u);
    char name[128] = {};
    EXPECT_EQ(getServerNameFromRepository(0, name), 0);
    EXPECT_EQ(getServerIndexByName(name), 0);
}

TEST(RepositoryLock, WritersHoldItAloneAndReadersTogetherUnderManyThreads)
{
    ASSERT_EQ(initRepoMutex(), 0);
    std::atomic<int> readers{0}, writers{0}, overlaps{0}, together{0};
    std::atomic<long> reads{0}, writes{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 12; ++t)
        threads.emplace_back([&] {
            while (!stop) {
                ASSERT_EQ(acquireRepoReadLock(), 0);
                if (++readers > 1) ++together;
                if (writers.load() != 0) ++overlaps;
                // A nested take of the same thread counts once more.
                ASSERT_EQ(acquireRepoReadLock(), 0);
                EXPECT_EQ(acquireRepoLock(), LAYER_LOCK) << "a reader never waits for itself as a writer";
                EXPECT_EQ(releaseRepoReadLock(), 0);
                --readers;
                EXPECT_EQ(releaseRepoReadLock(), 0);
                ++reads;
            }
        });
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&] {
            while (!stop) {
                ASSERT_EQ(acquireRepoLock(), 0);
                if (++writers != 1 || readers.load() != 0) ++overlaps;
                ASSERT_EQ(acquireRepoReadLock(), 0);
                EXPECT_EQ(releaseRepoReadLock(), 0);
                --writers;
                EXPECT_EQ(releaseRepoLock(), 0);
                ++writes;
                std::this_thread::yield();
            }
        });
    usleepMs(300);
    stop = true;
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_GT(reads.load(), 0);
    EXPECT_GT(writes.load(), 0);
    EXPECT_GT(together.load(), 0) << "readers shared the lock";
}

}  // namespace
