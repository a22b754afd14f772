// The Gen8 broker, table and cache over the simulated Gen8 library: the
// start-up, the controller list, reads served from the cache (counted in
// the library's trace), failures and the failed-command record, the free
// slots on cached buffers, and malformed requests.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "Gen8Rig.h"
#include "libctlstore/Records.h"
#include "libsysbase/FreshReads.h"
#include "libsysbase/RequestReads.h"
#include "libsysbase/RequestScratch.h"

namespace {

using namespace gen8rig;
using namespace records;
namespace op = opcodes::gen8;

TEST(Gen8Broker, StartUpListsBothControllersAndReadsTheirPciInformation)
{
    ASSERT_NE(table(), nullptr);
    uint16_t ids[64] = {};
    uint8_t count = 0;
    unsigned char list[vx8_ctrl_list::MAX_COPY] = {};
    EXPECT_EQ(table()->getGen8ControllersList(list, ids, &count), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(ids[0], 0);
    EXPECT_EQ(ids[1], 1);
    EXPECT_EQ(get(list, vx8_ctrl_list::entrySize), 32u);
    ASSERT_NE(gen8PciInformation(1), nullptr);
    EXPECT_EQ(get(gen8PciInformation(1), vx8_pci_info::busWord), 8u);
    EXPECT_EQ(gen8PciInformation(7), nullptr);

    // Only listed controllers pass the broker's check.
    const uint32_t server = localServer();
    EXPECT_EQ(checkForValidCtrlId(1, server, simrig::SESSION, GEN8_BROKER_TYPE), 1);
    EXPECT_EQ(checkForValidCtrlId(5, server, simrig::SESSION, GEN8_BROKER_TYPE), 0);
    // A second request returns the same table without starting anything.
    simrig::clearTrace();
    EXPECT_EQ(getGen8CommandHelperInstance(), table());
    EXPECT_EQ(simrig::traced("vorlex8"), 0);
}

TEST(Gen8Broker, ControllerModeOfAListedControllerOnly)
{
    uint32_t mode = 77;
    EXPECT_EQ(table()->getGen8ControllerMode(FIRST, &mode), 0);
    EXPECT_EQ(mode, 0u);
    mode = 77;
    EXPECT_EQ(table()->getGen8ControllerMode(9, &mode), 0);
    EXPECT_EQ(mode, 77u);
}

TEST(Gen8Cache, APlaceholderIsFetchedOnceThenServedFromTheCache)
{
    resetCache();
    const std::vector<uint32_t> lengths = {336, 216, 256, 48, 336, 216, 56, 56};
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Read read = readCached(SECOND, op::GET_CTRL_INFO, 0, lengths);
        ASSERT_EQ(read.status, 0);
        EXPECT_EQ(get(read.answers[0].data(), qx8_ctrl_static_info::reference), 0x1001u);
        EXPECT_EQ(get(read.answers[0].data(), qx8_ctrl_static_info::sasAddress), 0x5000000000000f01u);
    }
    EXPECT_EQ(sendsOf(op::GET_CTRL_INFO), 1);
}

// A warm read passes beside another reader of the repository; a read that
// goes to the library (here one that bypasses the cache) waits until no
// reader holds the lock.
TEST(Gen8Cache, WarmReadsPassBesideAReaderAndFillsWaitForIt)
{
    resetCache();
    const std::vector<uint32_t> lengths = {336, 216, 256, 48, 336, 216, 56, 56};
    ASSERT_EQ(readCached(SECOND, op::GET_CTRL_INFO, 0, lengths).status, 0);
    std::atomic<bool> holding{false}, done{false};
    std::thread reader([&] {
        ASSERT_EQ(acquireRepoReadLock(), 0);
        holding = true;
        while (!done) std::this_thread::yield();
        EXPECT_EQ(releaseRepoReadLock(), 0);
    });
    ASSERT_TRUE(simrig::eventually([&] { return holding.load(); }));
    std::atomic<bool> warm{false}, filled{false};
    std::thread warmRead([&] {
        EXPECT_EQ(readCached(SECOND, op::GET_CTRL_INFO, 0, lengths).status, 0);
        warm = true;
    });
    const bool besideTheReader = simrig::eventually([&] { return warm.load(); });
    // The refresh of a cached entry reads the library into buffers of its
    // own, beside the readers.
    std::atomic<bool> refreshed{false};
    std::thread refresh([&] {
        EXPECT_EQ(readCached(SECOND, op::GET_CTRL_INFO, 0, lengths, true).status, 0);
        refreshed = true;
    });
    const bool refreshedBeside = simrig::eventually([&] { return refreshed.load(); });
    // Only now: a writer waiting for the lock holds new readers back. The
    // first controller's entry is dirty: its read fills the cache.
    std::thread fill([&] {
        EXPECT_EQ(readCached(FIRST, op::GET_CTRL_INFO, 0, lengths).status, 0);
        filled = true;
    });
    simrig::usleepMs(50);
    const bool filledBeside = filled.load();
    done = true;
    reader.join();
    warmRead.join();
    refresh.join();
    fill.join();
    EXPECT_TRUE(besideTheReader) << "the warm read waited for the other reader";
    EXPECT_TRUE(refreshedBeside) << "the refresh of a cached entry waited for the other reader";
    EXPECT_FALSE(filledBeside) << "a fill of the cache went in beside a reader";
    EXPECT_EQ(sendsOf(op::GET_CTRL_INFO), 3)
        << "the first read, the bypass and the fill reach the library, the warm one not";
}

TEST(Gen8Cache, RefreshesBesideReadersNeverHandOutAHalfWrittenEntry)
{
    resetCache();
    const std::vector<uint32_t> lengths = {336, 216, 256, 48, 336, 216, 56, 56};
    ASSERT_EQ(readCached(SECOND, op::GET_CTRL_INFO, 0, lengths).status, 0);
    const Field serial = qx8_ctrl_static_info::serialNumber;
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0}, torn{0};
    const auto mixed = [&](const std::vector<unsigned char>& info) {
        if (info.size() < serial.end()) return false;
        const auto first = info.begin() + serial.offset, last = info.begin() + serial.end();
        return std::count(first, last, 'A') != 0 && std::count(first, last, 'B') != 0;
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            while (!stop) {
                const Read r = readCached(SECOND, op::GET_CTRL_INFO, 0, lengths, t % 3 == 0);
                if (r.status != 0 || r.answers.empty()) continue;
                ++reads;
                if (mixed(r.answers[0])) ++torn;
            }
        });
    const std::string control = std::string("patch ") + SECOND_AT + " ctrl QX8_CTRL_STATIC_INFO serialNumber=";
    for (int i = 0; i < 60; ++i) {
        simrig::control(control + std::string(serial.width, i % 2 ? 'A' : 'B'));
        simrig::usleepMs(1);
    }
    stop = true;
    for (std::thread& t : threads) t.join();
    simrig::control(std::string("patch ") + SECOND_AT + " ctrl clear");
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(torn.load(), 0);
}

TEST(Gen8Cache, AnOpcodeReadOnDemandIsCleanAfterItsSecondRead)
{
    resetCache();
    const std::vector<uint32_t> lengths = {128};
    for (int round = 0; round < 4; ++round) ASSERT_EQ(readCached(FIRST, op::GET_PD_ERASE_INFO, 2, lengths).status, 0);
    EXPECT_EQ(sendsOf(op::GET_PD_ERASE_INFO), 2);
}

TEST(Gen8Cache, ABypassReadAlwaysSends)
{
    resetCache();
    const std::vector<uint32_t> lengths = {152, 152, 152, 152};
    for (int round = 0; round < 3; ++round)
        ASSERT_EQ(readCached(FIRST, op::GET_CTRL_PROPS, 0, lengths, true).status, 0);
    EXPECT_EQ(sendsOf(op::GET_CTRL_PROPS), 3);
    // The bypass leaves the entry clean: a normal read is answered from the cache.
    ASSERT_EQ(readCached(FIRST, op::GET_CTRL_PROPS, 0, lengths).status, 0);
    EXPECT_EQ(sendsOf(op::GET_CTRL_PROPS), 3);
}

// A bypass read that brings back what the entry holds writes nothing; one
// that brings a change writes it, and the warm reads after it answer it.
TEST(Gen8Cache, ABypassReadKeepsWhatChangedForTheWarmReads)
{
    resetCache();
    const std::vector<uint32_t> lengths = {336, 216, 256, 48, 336, 216, 56, 56};
    const Field serial = qx8_ctrl_static_info::serialNumber;
    const auto serialRead = [&](bool bypass) {
        const Read r = readCached(SECOND, op::GET_CTRL_INFO, 0, lengths, bypass);
        EXPECT_EQ(r.status, 0);
        if (r.answers.empty() || r.answers[0].size() < serial.end()) return std::string();
        return std::string(r.answers[0].begin() + serial.offset, r.answers[0].begin() + serial.end());
    };
    const std::string before = serialRead(false);
    EXPECT_EQ(serialRead(true), before);
    EXPECT_EQ(serialRead(false), before);

    const std::string changed(serial.width, 'C');
    ASSERT_EQ(simrig::control(std::string("patch ") + SECOND_AT + " ctrl QX8_CTRL_STATIC_INFO serialNumber=" + changed),
              "ok");
    EXPECT_EQ(serialRead(false), before) << "a silent change stays hidden from the warm read";
    const int sends = sendsOf(op::GET_CTRL_INFO);
    EXPECT_EQ(serialRead(true), changed);
    EXPECT_EQ(serialRead(false), changed);
    EXPECT_EQ(sendsOf(op::GET_CTRL_INFO), sends + 1) << "the warm read after the bypass is the cache's";
    simrig::control(std::string("patch ") + SECOND_AT + " ctrl clear");
}

TEST(Gen8Cache, ASilentChangeStaysHiddenUntilItsEvent)
{
    resetCache();
    // All buffers of the record: the verified one decides whether the answer was complete.
    const std::vector<uint32_t> lengths = {56, 16, 64, 16, 1024, 56, 64};
    auto state = [&] {
        Read read = readCached(FIRST, op::GET_PD_INFO, 1, lengths);
        EXPECT_EQ(read.status, 0);
        return read.answers[2].empty() ? -1 : int(get(read.answers[2].data(), qx8_pd_dynamic_info::state));
    };
    const int before = state();
    state();  // a drive's entry is made dirty by its first read and cleaned by the second
    // Online to unconfigured: the state word goes from configured (2) to unconfigured (1).
    ASSERT_EQ(simrig::control(std::string("pd ") + FIRST_AT + " 1 state=0x00 silent"), "ok");
    EXPECT_EQ(state(), before);
    EXPECT_EQ(sendsOf(op::GET_PD_INFO), 2);

    // Registering a client registers the controllers for events.
    ASSERT_EQ(table()->registerGen8EvtCallback([](_VX8_AEN_CALLBACK_DETAIL, _VX8_CB_PARAMS, const char*,
                                                  unsigned char) { return 0; },
                                               simrig::LOCAL),
              0);
    ASSERT_EQ(simrig::control(std::string("event ") + FIRST_AT + " 638 argtype=18 id=1").rfind("ok", 0), 0u);
    EXPECT_TRUE(simrig::eventually([&] { return state() == 1; }));
}

TEST(Gen8Cache, AControllerOutsideTheListIsRefused)
{
    resetCache();
    EXPECT_EQ(readCached(7, op::GET_CTRL_INFO, 0, {336}).status, LAYER_BAD_CONTROLLER);
    EXPECT_EQ(readCached(64, op::GET_CTRL_INFO, 0, {336}).status, LAYER_BAD_CONTROLLER);
    // Cut to 16 bits these would name the listed controllers 0 and 1.
    EXPECT_EQ(readCached(0x10000, op::GET_CTRL_INFO, 0, {336}).status, LAYER_BAD_CONTROLLER);
    EXPECT_EQ(readCached(0x10001, op::GET_CTRL_INFO, 0, {336}).status, LAYER_BAD_CONTROLLER);
    EXPECT_EQ(simrig::traced("vorlex8"), 0);
}

TEST(Gen8Cache, DescriptorsOfAnyLengthStayInsideTheirBuffers)
{
    resetCache();
    // Shorter than the record: the library writes what fits.
    Read shortRead = readCached(FIRST, op::GET_CTRL_INFO, 0, {12, 8});
    ASSERT_EQ(shortRead.status, 0);
    EXPECT_EQ(get(shortRead.answers[0].data(), qx8_ctrl_static_info::reference), 0x1000u);
    // Longer than the cached buffer: the buffer grows before the library writes.
    Read longRead = readCached(FIRST, op::GET_CTRL_PROPS, 0, {4096, 152}, true);
    ASSERT_EQ(longRead.status, 0);
    EXPECT_EQ(longRead.answers[0].size(), 4096u);
    // More descriptors than the record has buffers.
    EXPECT_EQ(readCached(FIRST, op::GET_CTRL_INFO, 0, std::vector<uint32_t>(40, 8)).status, LAYER_NO_MEMORY);
}

TEST(Gen8Slots, AFailedReadLeavesTheFailedCommandRecord)
{
    resetCache();
    ASSERT_EQ(simrig::control("fail vorlex8 5 0x01020100 status=0x3"), "ok");
    _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
    EXPECT_EQ(table()->getGen8ControllerProp(&block), 3);
    EXPECT_EQ(block.failedCommand, 0x0202);
    const auto* frame = reinterpret_cast<const unsigned char*>(uintptr_t(block.requestWords[0]));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(get(frame, vx8_request_frame::opcode), op::GET_CTRL_PROPS);
    for (int word = 2; word <= 5; ++word) EXPECT_EQ(block.requestWords[word], 152u);
    for (void* result : block.results) EXPECT_EQ(result, nullptr);
    EXPECT_EQ(get(block.statusCopy, u16(32, "fwStatus")), 3u);

    // The failure is not cached: once it is gone the read succeeds.
    simrig::control("clear");
    block = params(FIRST);
    EXPECT_EQ(table()->getGen8ControllerProp(&block), 0);
    EXPECT_NE(block.results[0], nullptr);
}

TEST(Gen8Slots, AnInjectedFailureFillsTheWholeStatusBlock)
{
    namespace sb = vx8_status_block;
    resetCache();
    // A DCMD refused as an invalid parameter, with the I/O controller's words.
    ASSERT_EQ(simrig::control("fail vorlex8 5 0x01020100 status=10 param=102/1/0x43 ioc=0x8022 loginfo=0x30010403 "
                              "errno=7 return=0x40000001 count=1"),
              "ok");
    _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
    EXPECT_EQ(table()->getGen8ControllerProp(&block), 0x40000001);
    EXPECT_EQ(get(block.statusCopy, sb::returnCode), 0x40000001u);
    EXPECT_EQ(get(block.statusCopy, sb::osError), 7u);
    EXPECT_EQ(get(block.statusCopy, sb::kind), sb::KIND_DCMD);
    EXPECT_EQ(get(block.statusCopy, sb::fwStatus), 10u);
    EXPECT_EQ(get(block.statusCopy, sb::invalid_parameter::offset), 102u);
    EXPECT_EQ(get(block.statusCopy, sb::invalid_parameter::length), 1u);
    EXPECT_EQ(get(block.statusCopy, sb::invalid_parameter::location), 0x43u);
    EXPECT_EQ(get(block.statusCopy, sb::iocStatus), 0x8022u);
    EXPECT_EQ(get(block.statusCopy, sb::iocLogInfo), 0x30010403u);
    EXPECT_EQ(block.failedCommand, 0x0202);
    const auto* frame = reinterpret_cast<const unsigned char*>(uintptr_t(block.requestWords[0]));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(get(frame, vx8_request_frame::opcode), op::GET_CTRL_PROPS);

    // Another kind named over the DCMD kind, its detail bytes as given.
    ASSERT_EQ(simrig::control("fail vorlex8 5 0x01020100 status=3 kind=4 scsi=2/3 sense=70000500000000000000000024 "
                              "nvme=6/2 detail=0a0b0c0d count=1"),
              "ok");
    block = params(FIRST);
    EXPECT_EQ(table()->getGen8ControllerProp(&block), 3);
    EXPECT_EQ(get(block.statusCopy, sb::kind), sb::KIND_SCSI);
    EXPECT_EQ(get(block.statusCopy, sb::scsiStatus), 2u);
    EXPECT_EQ(get(block.statusCopy, sb::scsiState), 3u);
    EXPECT_EQ(get(block.statusCopy, sb::senseLength), 13u);
    EXPECT_EQ(block.statusCopy[sb::senseData.offset], 0x70);
    EXPECT_EQ(block.statusCopy[sb::senseData.offset + 12], 0x24);
    EXPECT_EQ(get(block.statusCopy, sb::nvmeErrorCount), 2u);
    EXPECT_EQ(get(block.statusCopy, sb::dcmd::word24), 0x0d0c0b0au);

    // A library failure of a command: the operating system's error number beside it.
    ASSERT_EQ(simrig::control("fail vorlex8 5 2/2 status=0x1041 errno=16 count=1"), "ok");
    block = params(FIRST);
    EXPECT_EQ(table()->getGen8ControllerProp(&block), 0x1041);
    EXPECT_EQ(get(block.statusCopy, sb::returnCode), 0x1041u);
    EXPECT_EQ(get(block.statusCopy, sb::osError), 16u);
    simrig::control("clear");
}

TEST(Gen8Slots, AnInjectedLibraryFailureNeverReadsAsSuccess)
{
    resetCache();
    ASSERT_EQ(simrig::control("fail vorlex8 * 0x00010000 status=0x32"), "ok");
    _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
    EXPECT_EQ(table()->getGen8ListQuery(&block), 0x32);
    EXPECT_EQ(block.results[0], nullptr);
    EXPECT_EQ(block.requestWords[2], 1024u);
    simrig::control("clear");

    // Without the failure: the drive bitmap of the controller.
    block = params(FIRST);
    EXPECT_EQ(table()->getGen8ListQuery(&block), 0);
    ASSERT_NE(block.results[0], nullptr);
    uint32_t ids[64] = {};
    uint32_t count = 0;
    EXPECT_EQ(table()->getPersistentIdsList(block.results[0], ids, &count), 0);
    EXPECT_EQ(count, 6u);
    table()->freeGen8HelperMem(block.results[0]);
}

TEST(Gen8Slots, FreeingACachedBufferLeavesTheCacheIntact)
{
    resetCache();
    _COMMAND_HELPER_8_PARAMETERS block = params(SECOND);
    ASSERT_EQ(table()->getGen8ControllerProp(&block), 0);
    std::vector<unsigned char> first(static_cast<unsigned char*>(block.results[0]),
                                     static_cast<unsigned char*>(block.results[0]) + 152);
    // A caller that frees what belongs to the cache, once per slot and twice over.
    EXPECT_EQ(table()->freeHelperAllocatedMemory(&block, 4), 0);
    EXPECT_EQ(table()->freeGen8HelperMem(block.results[1]), 0);
    EXPECT_EQ(table()->freeHelperAllocatedMemory(&block, 4), 0);

    _COMMAND_HELPER_8_PARAMETERS again = params(SECOND);
    ASSERT_EQ(table()->getGen8ControllerProp(&again), 0);
    EXPECT_EQ(std::memcmp(again.results[0], first.data(), first.size()), 0);
}

// What the free slots leave alone is what the cache owns now: a reader's
// copies while its thread lives, never a buffer of the caller's, which is
// freed once however often it is named (the sanitizer build sees a leak or
// a second free).
TEST(Gen8Slots, TheFreeSlotsTellTheCachesBuffersFromTheCallersOwn)
{
    resetCache();
    void* ended = nullptr;
    std::thread reader([&ended] {
        _COMMAND_HELPER_8_PARAMETERS block = params(SECOND);
        ASSERT_EQ(table()->getGen8ControllerProp(&block), 0);
        ended = block.results[0];
        EXPECT_TRUE(isGen8CacheOwnedBuffer(ended));
    });
    reader.join();
    ASSERT_NE(ended, nullptr);
    EXPECT_FALSE(isGen8CacheOwnedBuffer(ended)) << "released with its reader";

    _COMMAND_HELPER_8_PARAMETERS block = params(SECOND);
    ASSERT_EQ(table()->getGen8ControllerProp(&block), 0);
    void* copy = block.results[0];
    void* own = std::malloc(152);
    ASSERT_NE(own, nullptr);
    EXPECT_TRUE(isGen8CacheOwnedBuffer(copy));
    EXPECT_FALSE(isGen8CacheOwnedBuffer(own));
    block.results[1] = own;
    block.results[2] = own;
    block.results[3] = copy;
    EXPECT_EQ(table()->freeHelperAllocatedMemory(&block, 4), 0);
    EXPECT_TRUE(isGen8CacheOwnedBuffer(copy));
    void* alone = std::malloc(16);
    ASSERT_NE(alone, nullptr);
    EXPECT_EQ(table()->freeGen8HelperMem(alone), 0);
}

// A pooled thread gives its reader's copies back when its request ends,
// and reads again as before.
TEST(Gen8Slots, AReadersCopiesGoWhenItsRequestEnds)
{
    resetCache();
    _COMMAND_HELPER_8_PARAMETERS first = params(SECOND);
    ASSERT_EQ(table()->getGen8ControllerProp(&first), 0);
    void* copy = first.results[0];
    std::vector<unsigned char> before(static_cast<const unsigned char*>(copy),
                                      static_cast<const unsigned char*>(copy) + 152);
    ASSERT_TRUE(isGen8CacheOwnedBuffer(copy));
    utils::dropRequestScratch();
    EXPECT_FALSE(isGen8CacheOwnedBuffer(copy));

    _COMMAND_HELPER_8_PARAMETERS again = params(SECOND);
    ASSERT_EQ(table()->getGen8ControllerProp(&again), 0);
    ASSERT_TRUE(isGen8CacheOwnedBuffer(again.results[0]));
    EXPECT_EQ(0, std::memcmp(before.data(), again.results[0], before.size()));
}

TEST(Gen8Slots, BitmapsListAndSetPersistentIds)
{
    unsigned char bitmap[12] = {};
    put(bitmap, qx8_bitmap::validBits, 40);
    const uint16_t set[] = {0, 33, 64};  // 64 lies beyond the bitmap's words
    EXPECT_EQ(table()->populateQx8BitMap(bitmap, set, 3), 0);
    uint32_t ids[8] = {};
    uint32_t count = 0;
    EXPECT_EQ(table()->getPersistentIdsList(bitmap, ids, &count), 0);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(ids[0], 0u);
    EXPECT_EQ(ids[1], 33u);
    EXPECT_EQ(table()->populateQx8BitMap(bitmap, set, 0), 0);
    EXPECT_EQ(table()->getPersistentIdsList(bitmap, ids, &count), 0);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(table()->getPersistentIdsList(nullptr, ids, &count), LAYER_EMPTY_LIST);
    EXPECT_EQ(table()->populateQx8BitMap(nullptr, set, 1), LAYER_MISSING_ARGUMENT);
}

TEST(Gen8Slots, StatusCheckClearsOnlyBuffersWithoutData)
{
    struct Case {
        uint8_t bufferStatus;
        bool cleared;
    };
    ASSERT_NE(table(), nullptr);
    const Case cases[] = {{0, true}, {2, true}, {3, false}, {7, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.bufferStatus));
        std::vector<unsigned char> packet(vx8_packet::HEADER_SIZE + 24, 0);
        unsigned char data[16];
        std::memset(data, 0xAB, sizeof data);
        put(packet.data(), vx8_packet::descriptorCount, 1);
        put(packet.data(), vx8_packet::command, 0x0100);
        put(packet.data(), vx8_packet::descriptors.at(0, vx8_packet::descriptor::pointer), uintptr_t(data));
        put(packet.data(), vx8_packet::descriptors.at(0, vx8_packet::descriptor::length), 16);
        put(packet.data(), vx8_packet::entryCount, 5);  // more entries than descriptors
        put(packet.data(), vx8_packet::statusEntries.at(0, vx8_packet::status_entry::lengthReturned), 64);
        put(packet.data(), vx8_packet::statusEntries.at(0, vx8_packet::status_entry::bufferStatus), c.bufferStatus);
        _COMMAND_HELPER_8_PARAMETERS block{};
        EXPECT_EQ(getFwStatusCode(&block, packet.data()), 0);
        EXPECT_EQ(data[15], c.cleared ? 0 : 0xAB);
    }
}

}  // namespace

namespace {

// What a caller sends through a cached read (a direction-1 descriptor of
// its own, as slot 48 sends its LUN request) is what the library gets: the
// cache copies it into the entry's buffer, under its lock, before sending.
TEST(Gen8Cache, ARequestSentThroughTheCacheReachesTheLibrary)
{
    using namespace gen8rig;
    using namespace records;
    resetCache();
    const uint16_t drive = 2;
    unsigned char request[20];
    std::memset(request, 0x5A, sizeof request);
    DcmdPacket packet(FIRST, opcodes::gen8::GET_PD_LUNS_INFO, drive, 5);
    packet.describe(2, 16, 2, nullptr);
    packet.describe(3, 88, 2, nullptr);
    packet.describe(4, sizeof request, 1, request);
    unsigned char* p = packet.data();
    uint8_t mailbox[32] = {};
    std::memcpy(mailbox, &drive, sizeof drive);
    ASSERT_EQ(getRepoHandle()->getVX8DPassthruCmd(p, opcodes::gen8::GET_PD_LUNS_INFO, mailbox, 0,
                                                  GEN8_MODE_DCMD_SIZED, localServer(), simrig::SESSION),
              0);
    // The entry's buffer of that descriptor is the one the library was handed.
    void* buffers[GEN8_MAX_BUFFERS] = {};
    ASSERT_EQ(getGen8BuffersAddress(FIRST, opcodes::gen8::GET_PD_LUNS_INFO, mailbox, localServer(), simrig::SESSION,
                                    buffers),
              0);
    ASSERT_NE(buffers[3], nullptr);
    EXPECT_EQ(std::memcmp(buffers[3], request, sizeof request), 0);
}


// A drive's record read straight through the plain route, with the reply
// buffers left for the library to supply: the caller owns and frees them.
struct PlainRead {
    int status = -1;
    int state = -1;
    std::vector<void*> buffers;
    ~PlainRead()
    {
        for (void* p : buffers) std::free(p);
    }
};

void plainDriveRead(uint16_t drive, PlainRead& read)
{
    const std::vector<uint32_t> lengths = {56, 16, 64, 16, 1024, 56, 64};
    const uint32_t n = uint32_t(lengths.size()) + 2;
    DcmdPacket packet(FIRST, op::GET_PD_INFO, drive, n);
    for (uint32_t i = 0; i < lengths.size(); ++i) packet.describe(i + 2, lengths[i], 2, nullptr);
    unsigned char* p = packet.data();
    read.status = getRepoHandle()->getVX8Cmd(p, localServer(), simrig::SESSION);
    for (uint32_t i = 2; i < n; ++i)
        read.buffers.push_back(
            reinterpret_cast<void*>(uintptr_t(get(p, vx8_packet::descriptors.at(i, vx8_packet::descriptor::pointer)))));
    if (read.status == 0 && read.buffers[2] != nullptr)
        read.state = int(get(read.buffers[2], qx8_pd_dynamic_info::state));
}

// The controller's properties written back as they are.
int writeBackProperties()
{
    _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
    if (table()->getGen8ControllerProp(&block) != 0 || block.results[0] == nullptr) return -1;
    unsigned char properties[152] = {};
    std::memcpy(properties, block.results[0], sizeof properties);
    _COMMAND_HELPER_8_PARAMETERS set = params(FIRST);
    set.results[0] = properties;
    return table()->setGen8ControllerProp(&set);
}

// The step that judges a write reads fresh what the write's handler reads
// fresh again: within the request a repeated fresh read, on the cached
// route or the plain one, is given the first one's answer, until the
// request writes or an event marks the controller's entries. The answer is
// handed out as the route hands its own out: the cache's copies on the
// cached route, and on the plain route buffers the caller owns and frees.
TEST(Gen8Cache, ARequestsRepeatedFreshReadIsSentOnceUntilItWritesOrAnEventMarksIt)
{
    resetCache();
    const std::vector<uint32_t> lengths = {56, 16, 64, 16, 1024, 56, 64};
    const auto cachedState = [&] {
        const Read read = readCached(FIRST, op::GET_PD_INFO, 1, lengths);
        EXPECT_EQ(read.status, 0);
        EXPECT_TRUE(read.pointers[2] == nullptr || isGen8CacheOwnedBuffer(read.pointers[2])) << "the cache's copy";
        return read.answers[2].empty() ? -1 : int(get(read.answers[2].data(), qx8_pd_dynamic_info::state));
    };
    const auto plainState = [] {
        PlainRead read;
        plainDriveRead(1, read);
        EXPECT_EQ(read.status, 0);
        EXPECT_FALSE(read.buffers[2] == nullptr || isGen8CacheOwnedBuffer(read.buffers[2])) << "the caller's own";
        return read.state;
    };
    const auto readBoth = [&] { return std::make_pair(cachedState(), plainState()); };
    const int before = cachedState();
    cachedState();
    {
        const utils::FreshReads fresh;
        resetCache();
        readBoth();
        readBoth();
        EXPECT_EQ(sendsOf(op::GET_PD_INFO), 4) << "outside a request every fresh read is sent";
    }
    // Online to unconfigured, unannounced: only a read that reaches the library sees it.
    ASSERT_EQ(simrig::control(std::string("pd ") + FIRST_AT + " 1 state=0x00 silent"), "ok");
    {
        const utils::RequestReads request;
        const utils::FreshReads fresh;
        resetCache();
        EXPECT_EQ(readBoth(), std::make_pair(1, 1)) << "the first reads are fresh";
        EXPECT_EQ(readBoth(), std::make_pair(1, 1));
        EXPECT_EQ(sendsOf(op::GET_PD_INFO), 2) << "each repeat took its first read's answer";

        ASSERT_EQ(writeBackProperties(), 0);
        resetCache();
        EXPECT_EQ(readBoth(), std::make_pair(1, 1));
        EXPECT_EQ(sendsOf(op::GET_PD_INFO), 2) << "after the request's write the reads are sent again";

        ASSERT_EQ(table()->registerGen8EvtCallback([](_VX8_AEN_CALLBACK_DETAIL, _VX8_CB_PARAMS, const char*,
                                                      unsigned char) { return 0; },
                                                   simrig::LOCAL),
                  0);
        const uint64_t marks = gen8EntryMarks(FIRST);
        ASSERT_EQ(simrig::control(std::string("event ") + FIRST_AT + " 638 argtype=18 id=1").rfind("ok", 0), 0u);
        ASSERT_TRUE(simrig::eventually([&] { return gen8EntryMarks(FIRST) != marks; }));
        ASSERT_EQ(simrig::control("settle"), "ok");
        resetCache();
        readBoth();
        EXPECT_EQ(sendsOf(op::GET_PD_INFO), 2) << "the event marked what the request had read";
    }
    EXPECT_EQ(before, 2);
    simrig::control(std::string("pd ") + FIRST_AT + " 1 state=0x18 silent");
}

// A request keeps what it reads fresh, which it judges by, and nothing it
// reads plainly (a dump read piece by piece is not held to the request's
// end): a repeated plain read is sent each time, and one that follows a
// fresh read of the same command takes that answer.
TEST(Gen8Cache, ARequestKeepsItsPlainReadsOnlyWhereItReadsFresh)
{
    const auto plainState = [] {
        PlainRead read;
        plainDriveRead(1, read);
        EXPECT_EQ(read.status, 0);
        return read.state;
    };
    const utils::RequestReads request;
    resetCache();
    EXPECT_EQ(plainState(), 2);
    EXPECT_EQ(plainState(), 2);
    EXPECT_EQ(sendsOf(op::GET_PD_INFO), 2) << "a plain read is not kept";
    ASSERT_EQ(simrig::control(std::string("pd ") + FIRST_AT + " 1 state=0x00 silent"), "ok");
    {
        const utils::FreshReads fresh;
        EXPECT_EQ(plainState(), 1);
    }
    EXPECT_EQ(plainState(), 1) << "the plain read after a fresh one takes its answer";
    EXPECT_EQ(sendsOf(op::GET_PD_INFO), 3);
    simrig::control(std::string("pd ") + FIRST_AT + " 1 state=0x18 silent");
}

}  // namespace
