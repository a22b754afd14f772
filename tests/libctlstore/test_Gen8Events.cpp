// Gen8 events: what each kind of event refreshes in the Gen8 cache, the
// codes the clients see, the registrations the broker keeps, cached
// answers that stay unchanged for their readers while events refresh them,
// and a batch delivered while the process exits.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include "Gen8Rig.h"
#include "Gen8SlotCheck.h"
#include "libctlstore/Records.h"
#include "libsysbase/Lanes.h"

namespace {

using namespace gen8rig;
using gen8check::listenForEvents;
using namespace records;
namespace op = opcodes::gen8;

const std::vector<uint32_t> CTRL_INFO = {336, 216, 256, 48, 336, 216, 56, 56};
const std::vector<uint32_t> CTRL_PROPS = {152, 152, 152, 152};
const std::vector<uint32_t> LD_INFO = {24, 40, 72, 1024, 2048, 256};

int applyBatch(uint32_t controller, const EventBatch& batch, uint16_t count)
{
    acquireRepoLock();
    const int result = updateGen8Repository(controller, count, 0, batch.params);
    releaseRepoLock();
    return result;
}

// Reads the three placeholders until they are clean.
void cleanPlaceholders(uint32_t controller)
{
    resetCache();
    ASSERT_EQ(readCached(controller, op::GET_CTRL_INFO, 0, CTRL_INFO).status, 0);
    ASSERT_EQ(readCached(controller, op::GET_CTRL_PROPS, 0, CTRL_PROPS).status, 0);
    ASSERT_EQ(readCached(controller, op::GET_LD_INFO, 0, LD_INFO).status, 0);
    ASSERT_EQ(dirtyOf(controller, op::GET_CTRL_INFO, 0), 0);
    ASSERT_EQ(dirtyOf(controller, op::GET_LD_INFO, 0), 0);
}

TEST(Gen8EventUpdate, EachEventKindMarksWhatItsRowLists)
{
    ASSERT_NE(table(), nullptr);
    struct Case {
        uint16_t code;
        int ctrlInfo, ctrlProps, ldInfo;  // dirty afterwards
    };
    const Case cases[] = {
        {463, 1, 1, 0},  // controller properties changed: controller info and properties
        {305, 1, 0, 1},  // logical-drive properties changed: node 0 of the drive (id 0 here)
        {31, 0, 0, 0},   // only logged
        {410, 0, 0, 0},  // a named line, no marks
        {256, 1, 1, 1},  // controller initialised: the controller-wide set
        {900, 0, 0, 0},  // beyond the table
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        cleanPlaceholders(FIRST);
        EventBatch batch({{c.code, 18, persistentIdArgument(0)}});
        applyBatch(FIRST, batch, 1);
        EXPECT_EQ(dirtyOf(FIRST, op::GET_CTRL_INFO, 0), c.ctrlInfo);
        EXPECT_EQ(dirtyOf(FIRST, op::GET_CTRL_PROPS, 0), c.ctrlProps);
        EXPECT_EQ(dirtyOf(FIRST, op::GET_LD_INFO, 0), c.ldInfo);
        EXPECT_EQ(batch.codeAt(0), uint16_t(c.code + 0x2000));
        // The other controller is untouched.
        EXPECT_NE(dirtyOf(SECOND, op::GET_CTRL_INFO, 0), 0);
    }
}

TEST(Gen8EventUpdate, ControllerInitialisationRefreshesTheLibraryAndTheCompatibilityMemo)
{
    cleanPlaceholders(SECOND);
    for (int t = 0; t < 4; ++t) gRepoGen8FwCompList[64 * t + SECOND] = 1;
    const uint32_t counter = counterOf(SECOND, op::CACHE_KEY_COMPONENT_VERSIONS, 0);
    EventBatch batch({{256, 0, {}}});
    EXPECT_EQ(applyBatch(SECOND, batch, 1), 0);
    EXPECT_EQ(counterOf(SECOND, op::CACHE_KEY_COMPONENT_VERSIONS, 0), counter + 1);
    EXPECT_EQ(commandsOf(opcodes::gen8::lib::LIBRARY_CACHE_REFRESH, SECOND), 1);
    for (int t = 0; t < 4; ++t) EXPECT_EQ(gRepoGen8FwCompList[64 * t + SECOND], 0);
    EXPECT_EQ(dirtyOf(SECOND, op::GET_CTRL_INFO, 0), 1);
}

// The slot that fills the compatibility memo and the event that clears it
// take the repository lock alike, so neither sees the memo half-way: run
// together, as the event thread and a request do, every check answers what
// the controller says. Without the slot's lock an event lands between the
// slot filling the memo and reading it back, and the slot answers a memo
// just cleared.
TEST(Gen8EventUpdate, TheCompatibilityMemoIsFilledAndClearedUnderOneLock)
{
    resetCache();
    struct Memo {
        uint8_t queryList = 0xEE, error = 0xEE, warning = 0xEE;
        bool operator==(const Memo& o) const
        {
            return queryList == o.queryList && error == o.error && warning == o.warning;
        }
    };
    auto check = [](Memo& m) {
        return table()->isFwCompatibleWithApps(FIRST, &m.queryList, &m.error, &m.warning, simrig::LOCAL,
                                               simrig::SESSION);
    };
    Memo expected;
    ASSERT_EQ(check(expected), 0);
    // Each library call takes a while, so that events land while a check is under way.
    ASSERT_EQ(simrig::control("latency 200"), "ok");
    std::atomic<bool> stop{false};
    std::atomic<int> failed{0};
    std::thread requests([&] {
        while (!stop) {
            Memo m;
            if (check(m) != 0 || !(m == expected)) ++failed;
        }
    });
    for (int i = 0; i < 300; ++i) {
        EventBatch batch({{256, 0, {}}});
        applyBatch(FIRST, batch, 1);
    }
    stop = true;
    requests.join();
    simrig::control("latency 0");
    EXPECT_EQ(failed.load(), 0);
    Memo last;
    EXPECT_EQ(check(last), 0);
    EXPECT_TRUE(last == expected);
}

// A batch is marked on its controller's lane once the library has
// refreshed what it keeps for it: settle waits for the marks of the last
// event raised, however long the refreshes before them take.
TEST(Gen8EventUpdate, SettleWaitsForTheMarksOfEventsWhoseRefreshesTakeLong)
{
    listenForEvents();
    ASSERT_EQ(simrig::control("settle"), "ok");
    cleanPlaceholders(FIRST);
    const uint32_t counter = counterOf(FIRST, op::CACHE_KEY_COMPONENT_VERSIONS, 0);
    ASSERT_EQ(simrig::control("latency 300000"), "ok");
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(simrig::control(std::string("event ") + FIRST_AT + " 256").rfind("ok", 0), 0u);
    const std::string settled = simrig::control("settle");
    const uint32_t marked = counterOf(FIRST, op::CACHE_KEY_COMPONENT_VERSIONS, 0);
    simrig::control("latency 0");
    ASSERT_EQ(settled, "ok");
    EXPECT_EQ(marked, counter + 2) << "the second event's mark had not landed";
}

TEST(Gen8EventUpdate, MarksOnDataNotCachedYetCreateDirtyEntries)
{
    resetCache();
    forgetEntry(FIRST, op::GET_AUTO_CONFIG_PROPS, 0);
    forgetEntry(FIRST, op::GET_LD_INFO, 3);
    forgetEntry(FIRST, op::GET_LD_PROPS, 3);
    ASSERT_EQ(dirtyOf(FIRST, op::GET_AUTO_CONFIG_PROPS, 0), -1);
    ASSERT_EQ(dirtyOf(FIRST, op::GET_LD_INFO, 3), -1);
    EventBatch batch({{348, 18, persistentIdArgument(3)}, {287, 18, persistentIdArgument(3)}});
    applyBatch(FIRST, batch, 2);
    EXPECT_EQ(dirtyOf(FIRST, op::GET_AUTO_CONFIG_PROPS, 0), 1);  // Z+ of the creation
    // P+ on a cached opcode only marks an existing node; 0x03020000 has its placeholder.
    EXPECT_EQ(dirtyOf(FIRST, op::GET_LD_INFO, 3), -1);
    EXPECT_EQ(dirtyOf(FIRST, op::GET_LD_PROPS, 3), -1);
}

// A drive deleted and another created under its target id: every record
// the cache keeps under that id is read again, none answered from the
// drive that held it before.
TEST(Gen8EventUpdate, ADeletionAndACreationOfOneIdMarkEveryRecordKeptUnderIt)
{
    resetCache();
    typedef int (*Slot)(_COMMAND_HELPER_8_PARAMETERS*);
    struct Kept {
        uint32_t opcode;
        Slot read;
    };
    const Kept kept[] = {
        {op::GET_LD_INFO, table()->getGen8LogicalDriveInfo},
        {op::GET_LD_PROPS, table()->getGen8LogicalDriveProperties},
        {op::GET_LD_OCE_INFO, table()->getGen8LogicalDriveOceInfo},
        {op::GET_LD_PROGRESS, table()->getGen8LogicalDriveProgress},
        {op::GET_LD_ALLOWED_OPS, table()->getGen8LogicalDriveAllowedOps},
        {op::GET_LD_ERASE_INFO, table()->getGen8LogicalDriveEraseInfo},
    };
    // Drive 2 of the second controller, each record read until it is clean.
    for (const Kept& k : kept) {
        SCOPED_TRACE(k.opcode);
        for (int i = 0; i < 2; ++i) {
            _COMMAND_HELPER_8_PARAMETERS block = params(SECOND);
            block.secondId = 2;
            ASSERT_EQ(k.read(&block), 0);
        }
        ASSERT_EQ(dirtyOf(SECOND, k.opcode, 2), 0);
    }
    EventBatch batch({{349, 18, persistentIdArgument(2)}, {348, 18, persistentIdArgument(2)}});
    applyBatch(SECOND, batch, 2);
    for (const Kept& k : kept) EXPECT_EQ(dirtyOf(SECOND, k.opcode, 2), 1) << std::hex << k.opcode;
}

TEST(Gen8EventUpdate, ProgressIsWrittenIntoTheCachedRecord)
{
    resetCache();
    const std::vector<uint32_t> progress = {256};
    for (int i = 0; i < 2; ++i) ASSERT_EQ(readCached(FIRST, op::GET_LD_PROGRESS, 1, progress).status, 0);
    ASSERT_EQ(dirtyOf(FIRST, op::GET_LD_PROGRESS, 1), 0);
    std::vector<unsigned char> argument = persistentIdArgument(1);
    put(argument.data(), vx8_argument_record::progressFlags, 0xFD);
    put(argument.data(), vx8_argument_record::progressWord, 0x1234);
    put(argument.data(), vx8_argument_record::elapsed, 0xABCDEF);
    // The second event carries an argument type without an id: it keeps the first's.
    EventBatch batch({{285, 18, argument}, {297, 40, argument}});
    simrig::clearTrace();
    applyBatch(FIRST, batch, 2);
    Read read = readCached(FIRST, op::GET_LD_PROGRESS, 1, progress);
    ASSERT_EQ(read.status, 0);
    EXPECT_EQ(sendsOf(op::GET_LD_PROGRESS), 0);
    const unsigned char* record = read.answers[0].data();
    EXPECT_EQ(get(record, vx8_ld_progress::operation), 1u);  // consistency check, the last event
    EXPECT_EQ(get(record, vx8_ld_progress::progress), 0x1234u);
    EXPECT_EQ(get(record, vx8_ld_progress::elapsed), 0xABCDEFu);
    EXPECT_EQ(get(record, vx8_ld_progress::lowFlags), 5u);
    // Progress of a drive whose progress is not cached changes nothing.
    EventBatch other({{285, 18, persistentIdArgument(9)}});
    applyBatch(FIRST, other, 1);
    EXPECT_EQ(dirtyOf(FIRST, op::GET_LD_PROGRESS, 9), -1);
}

// A START marks the drive's progress stale; the first progress event must not
// write into that stale record and call it clean, or reads keep showing the
// state from before the START.
TEST(Gen8EventUpdate, ProgressLeavesAStaleRecordStaleForItsNextRead)
{
    resetCache();
    const std::vector<uint32_t> progress = {256};
    for (int i = 0; i < 2; ++i) ASSERT_EQ(readCached(FIRST, op::GET_LD_PROGRESS, 1, progress).status, 0);
    resetCache();
    ASSERT_EQ(dirtyOf(FIRST, op::GET_LD_PROGRESS, 1), 1);
    std::vector<unsigned char> argument = persistentIdArgument(1);
    put(argument.data(), vx8_argument_record::progressWord, 0x1234);
    EventBatch batch({{297, 18, argument}});
    applyBatch(FIRST, batch, 1);
    EXPECT_EQ(dirtyOf(FIRST, op::GET_LD_PROGRESS, 1), 1);
    simrig::clearTrace();
    ASSERT_EQ(readCached(FIRST, op::GET_LD_PROGRESS, 1, progress).status, 0);
    EXPECT_EQ(sendsOf(op::GET_LD_PROGRESS), 1);
}

TEST(Gen8EventUpdate, CodesAreRaisedForTheClientsWithSixteenBitWrap)
{
    EventBatch batch({{0xF000, 0, {}}, {14, 0, {}}, {0, 0, {}}});
    getEventCode(batch.params);
    EXPECT_EQ(batch.codeAt(0), 0x1000);
    EXPECT_EQ(batch.codeAt(1), 14 + 0x2000);
    EXPECT_EQ(batch.codeAt(2), 0x2000);
}

TEST(Gen8EventUpdate, MalformedBatchesAreReadOnlyInsideTheirBuffers)
{
    ASSERT_NE(table(), nullptr);
    struct Case {
        const char* what;
        uint16_t count;
        uint32_t room;
    };
    // Counts beyond the buffers, and a buffer of a single event.
    const Case cases[] = {{"count beyond the buffer", 1000, 2}, {"one event's room", 40000, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EventBatch batch({{463, 18, persistentIdArgument(0)}}, c.room);
        EXPECT_EQ(applyBatch(FIRST, batch, c.count) == LAYER_NO_MEMORY, false);
    }
    EventBatch batch({{463, 18, {}}});
    EXPECT_EQ(applyBatch(64, batch, 1), LAYER_NULL_ARGUMENT);
    EXPECT_EQ(batch.codeAt(0), 463);        // not visited
    EXPECT_EQ(applyBatch(9, batch, 1), 0);  // a place without a cache
}

// Never destroyed: the simulator's event thread may still deliver while
// the test process exits.
std::mutex& gSeenGuard = *new std::mutex;
std::vector<uint16_t>& gSeenCodes = *new std::vector<uint16_t>;
int recordClient(_VX8_AEN_CALLBACK_DETAIL detail, _VX8_CB_PARAMS params, const char*, unsigned char)
{
    const auto* events = reinterpret_cast<const unsigned char*>(
        uintptr_t(get(params.bytes, vx8_event_block::buffers.at(0, vx8_event_block::pointer))));
    std::lock_guard<std::mutex> guard(gSeenGuard);
    for (uint32_t i = 0; i < uint16_t(detail.countWord); ++i)
        gSeenCodes.push_back(
            uint16_t(get(events + vx8_event_record::FIRST + vx8_event_record::SIZE * i, vx8_event_record::code)));
    return 0;
}

size_t seen()
{
    std::lock_guard<std::mutex> guard(gSeenGuard);
    return gSeenCodes.size();
}

TEST(Gen8EventClients, ClientsSeeEventCodesRaisedBy0x2000)
{
    ASSERT_NE(table(), nullptr);
    const int id = table()->registerGen8EvtCallback(&recordClient, simrig::LOCAL);
    EXPECT_GE(id, 0);
    EXPECT_EQ(gen8RegistrationCount(), 2);
    // Events the tests before raised reach the client first: the
    // registrations they came on stay.
    ASSERT_EQ(simrig::control("settle"), "ok");
    {
        std::lock_guard<std::mutex> guard(gSeenGuard);
        gSeenCodes.clear();
    }
    ASSERT_EQ(simrig::control(std::string("event ") + SECOND_AT + " 463").rfind("ok", 0), 0u);
    ASSERT_TRUE(simrig::eventually([] { return seen() == 1; }));
    std::lock_guard<std::mutex> guard(gSeenGuard);
    EXPECT_EQ(gSeenCodes[0], 463 + 0x2000);
}

TEST(Gen8EventClients, ModelChangesArriveAsGen8Events)
{
    ASSERT_NE(table(), nullptr);
    table()->registerGen8EvtCallback(&recordClient, simrig::LOCAL);
    gSeenCodes.clear();
    ASSERT_EQ(simrig::control(std::string("pd ") + FIRST_AT + " 5 state=0x11"), "ok");
    ASSERT_TRUE(simrig::eventually([] { return seen() == 1; }));
    std::lock_guard<std::mutex> guard(gSeenGuard);
    EXPECT_EQ(gSeenCodes[0], 638 + 0x2000);
}

TEST(Gen8EventClients, RegistrationsAreRenewedAndUnmatchedEventsReachNobody)
{
    ASSERT_NE(table(), nullptr);
    EXPECT_EQ(registerGen8Callback(nullptr, 0), LAYER_NO_CALLBACK);  // still registers the controllers
    EXPECT_EQ(gen8RegistrationCount(), 2);
    EXPECT_EQ(table()->registerGen8EvtCallback(nullptr, simrig::LOCAL), LAYER_NULL_ARGUMENT);
    table()->registerGen8EvtCallback(&recordClient, simrig::LOCAL);
    EXPECT_EQ(gen8RegistrationCount(), 2);
    gSeenCodes.clear();
    const uint32_t unknown[][2] = {{250, 0}, {1, 99}, {0xFFFFFFFF, 1}};
    for (const auto& ids : unknown) {
        _VX8_AEN_CALLBACK_DETAIL detail{};
        detail.registrationId = ids[0];
        detail.controllerId = ids[1];
        detail.countWord = 1;
        EXPECT_EQ(vx8AENCallback(detail), 0);
    }
    EXPECT_EQ(seen(), 0u);
}

// Whether the library's last call is `command` to `controller` (the
// packet the simulator last took up).
bool lastCallIs(uint32_t controller, uint16_t command)
{
    const std::string line = simrig::control("frame");
    const size_t data = line.find(" data=");
    if (line.rfind("packet=", 0) != 0 || data == std::string::npos) return false;
    std::vector<unsigned char> packet;
    for (size_t i = 7; i + 1 < data; i += 2) packet.push_back(uint8_t(std::stoul(line.substr(i, 2), nullptr, 16)));
    return packet.size() >= vx8_packet::command.end() && get(packet.data(), vx8_packet::controllerId) == controller &&
           get(packet.data(), vx8_packet::command) == command;
}

// What a client was last handed of a batch: each buffer's size, and the
// codes of the records the count covers.
struct HandedBatch {
    uint32_t sizes[4] = {};
    std::vector<uint16_t> codes;
};
HandedBatch& gHanded = *new HandedBatch;
int batchClient(_VX8_AEN_CALLBACK_DETAIL detail, _VX8_CB_PARAMS params, const char*, unsigned char)
{
    std::lock_guard<std::mutex> guard(gSeenGuard);
    gHanded = HandedBatch();
    for (uint32_t b = 0; b < 4; ++b)
        gHanded.sizes[b] = uint32_t(get(params.bytes, vx8_event_block::buffers.at(b, vx8_event_block::size)));
    const auto* events = reinterpret_cast<const unsigned char*>(
        uintptr_t(get(params.bytes, vx8_event_block::buffers.at(0, vx8_event_block::pointer))));
    for (uint32_t i = 0; i < uint16_t(detail.countWord); ++i) {
        const size_t at = vx8_event_record::FIRST + vx8_event_record::SIZE * i;
        if (at + vx8_event_record::SIZE > gHanded.sizes[0]) break;
        gHanded.codes.push_back(uint16_t(get(events + at, vx8_event_record::code)));
    }
    return 0;
}

// A batch waits on its controller's lane as a copy of the entries its
// count covers: of each buffer its header and those entries, never what a
// larger batch before left behind them. An entry that does not lie whole
// in its buffer (a length of none, or past the buffer) ends the walk with
// the room one entry may take; a count past the buffers keeps at most them.
TEST(Gen8EventClients, AQueuedBatchKeepsOnlyTheEntriesItsCountCovers)
{
    ASSERT_NE(table(), nullptr);
    table()->registerGen8EvtCallback(&batchClient, simrig::LOCAL);
    const uint32_t ARGUMENT = vx8_argument_record::DATA + 32;  // each entry's argument record
    struct Case {
        const char* what;
        uint16_t count;
        uint32_t room;          // the buffers' room, in events
        int brokenArgument;     // the entry whose argument length is broken, or -1
        uint32_t brokenLength;  // its length
        uint32_t sizes[4];
        size_t codes;
    };
    const Case cases[] = {
        {"two of five", 2, 128, -1, 0, {8 + 2 * 24, 8 + 2 * ARGUMENT, 8 + 2 * 7, 8 + 2 * 9}, 2},
        {"an argument length of none", 3, 128, 1, 0, {8 + 3 * 24, 8 + ARGUMENT + 1024, 8 + 3 * 7, 8 + 3 * 9}, 3},
        {"an argument past its buffer",
         2,
         128,
         1,
         0xFFFFFF00,
         {8 + 2 * 24, 8 + ARGUMENT + 1024, 8 + 2 * 7, 8 + 2 * 9},
         2},
        // Past the two entries the zeros are records of no length, but for
        // the descriptions', which take four bytes each to the buffer's end.
        {"a count past the buffers",
         1000,
         2,
         -1,
         0,
         {vx8_event_block::bufferSize(0, 2), 8 + 2 * ARGUMENT + 1024, vx8_event_block::bufferSize(2, 2),
          8 + 2 * 9 + 512},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EventBatch batch({{463, 18, persistentIdArgument(0)},
                          {463, 18, persistentIdArgument(0)},
                          {463, 18, persistentIdArgument(0)},
                          {463, 18, persistentIdArgument(0)},
                          {463, 18, persistentIdArgument(0)}},
                         c.room);
        // Each entry's description ("abc") and print string ("abcd", its
        // NUL, counted with its four bytes), as far as the room goes.
        for (uint32_t i = 0; i < 5 && i < c.room; ++i) {
            unsigned char* description = batch.buffers[2] + 8 + 7 * i;
            description[0] = 3;
            std::memcpy(description + 4, "abc", 3);
            unsigned char* print = batch.buffers[3] + 8 + 9 * i;
            print[0] = 9;
            std::memcpy(print + 4, "abcd", 4);
        }
        if (c.brokenArgument >= 0)
            put(batch.buffers[1] + 8 + ARGUMENT * uint32_t(c.brokenArgument), vx8_argument_record::length,
                c.brokenLength);
        _VX8_AEN_CALLBACK_DETAIL detail{};
        detail.controllerId = FIRST;
        detail.countWord = c.count;
        ASSERT_EQ(AENGen8callBack(simrig::LOCAL, detail, batch.params), 0);
        ASSERT_TRUE(utils::controllerEventLanes().settle(std::chrono::steady_clock::now() + std::chrono::seconds(10)));
        std::lock_guard<std::mutex> guard(gSeenGuard);
        for (uint32_t b = 0; b < 4; ++b) EXPECT_EQ(gHanded.sizes[b], c.sizes[b]) << "buffer " << b;
        EXPECT_EQ(gHanded.codes, std::vector<uint16_t>(c.codes, uint16_t(463 + 0x2000)));
    }
}

// The kept controller list as the library lists the controllers now.
void keepLibrarysList()
{
    unsigned char list[vx8_ctrl_list::MAX_COPY] = {};
    ASSERT_EQ(table()->getUpdatedControllerListFromVX8(list), 0);
    char name[128] = {};
    getServerNameFromRepository(localServer(), name);
    ASSERT_EQ(updateControllerList(list, name), 0);
}

TEST(Gen8EventClients, AnEventBeforeTheRegistrationIsStoredIsKept)
{
    ASSERT_NE(table(), nullptr);
    table()->registerGen8EvtCallback(&recordClient, simrig::LOCAL);
    // The first controller leaves the list, and its registration with it;
    // back in the list, it is registered anew at the next renewal.
    ASSERT_EQ(simrig::control(std::string("gen8 ") + FIRST_AT + " remove"), "ok");
    keepLibrarysList();
    reRegisterGen8CtrlList(localServer());
    ASSERT_EQ(gen8RegistrationCount(), 1);
    ASSERT_EQ(simrig::control(std::string("gen8 ") + FIRST_AT + " insert"), "ok");
    keepLibrarysList();
    resetCache();
    const std::vector<uint32_t> lengths = {152, 152, 152, 152};
    for (int i = 0; i < 2; ++i) ASSERT_EQ(readCached(FIRST, op::GET_CTRL_PROPS, 0, lengths).status, 0);
    ASSERT_EQ(dirtyOf(FIRST, op::GET_CTRL_PROPS, 0), 0);
    // The library keeps the first controller's new registration while the
    // layer waits for its answer: its last call before (the newest
    // sequence number) waits out a time of its own, the controller is held
    // meanwhile, and once that time is cut short the registration is made
    // and held. The event is raised in that window, and the hold ends once
    // its delivery has reached the layer.
    ASSERT_EQ(simrig::control("settle"), "ok");
    ASSERT_EQ(simrig::control(std::string("latency 10000000 ") + FIRST_AT), "ok");
    struct Release {
        ~Release()
        {
            simrig::control(std::string("release ") + FIRST_AT);
            simrig::control(std::string("latency 0 ") + FIRST_AT);
        }
    } release;
    std::thread renewal([] { reRegisterGen8CtrlList(localServer()); });
    const bool sequenceRead =
        simrig::eventually([] { return lastCallIs(FIRST, opcodes::gen8::lib::EVENT_SEQ_NUMBER); });
    EXPECT_EQ(simrig::control(std::string("hold ") + FIRST_AT), "ok");
    EXPECT_EQ(simrig::control(std::string("latency 0 ") + FIRST_AT), "ok");
    const bool inTheWindow = sequenceRead && simrig::eventually([] {
                                 return simrig::control(std::string("held ") + FIRST_AT) == "1" &&
                                        int(simrig::modelState()["gen8Registrations"]) == 2;
                             });
    const bool raised = inTheWindow && gen8RegistrationCount() == 1 &&
                        simrig::control(std::string("event ") + FIRST_AT + " 463").rfind("ok", 0) == 0;
    const bool delivering = raised && simrig::eventually([] { return bool(simrig::modelState()["delivering"]); });
    EXPECT_EQ(simrig::control(std::string("release ") + FIRST_AT), "ok");
    renewal.join();
    ASSERT_TRUE(raised) << "the window between the library's registration and its answer was not seen";
    EXPECT_TRUE(delivering);
    EXPECT_EQ(gen8RegistrationCount(), 2);
    ASSERT_EQ(simrig::control("settle"), "ok");
    EXPECT_EQ(dirtyOf(FIRST, op::GET_CTRL_PROPS, 0), 1);
}

// A renewal leaves the registration of a controller whose entry is as it
// was, and registers one whose entry changed anew before it lets the old
// registration go: the library holds at least one registration of each
// controller throughout.
TEST(Gen8EventClients, ARenewalReplacesOnlyAChangedControllersRegistrationAndOnlyOnceTheNextIsMade)
{
    ASSERT_NE(table(), nullptr);
    table()->registerGen8EvtCallback(&recordClient, simrig::LOCAL);
    ASSERT_EQ(gen8RegistrationCount(), 2);
    ASSERT_EQ(int(simrig::modelState()["gen8Registrations"]), 2);
    // The first controller's entry as the layer keeps it changes state.
    unsigned char list[vx8_ctrl_list::MAX_COPY] = {};
    ASSERT_EQ(table()->getUpdatedControllerListFromVX8(list), 0);
    unsigned char* first = list + vx8_ctrl_list::lengthFor(0);
    ASSERT_EQ(get(first, vx8_ctrl_list::entry::controllerId), FIRST);
    put(first, vx8_ctrl_list::entry::state, get(first, vx8_ctrl_list::entry::state) ^ 1);
    char name[128] = {};
    getServerNameFromRepository(localServer(), name);
    ASSERT_EQ(updateControllerList(list, name), 0);

    // The renewal makes its calls one after another, so the trace gives
    // their order: the new registration is made before the old one goes.
    simrig::clearTrace();
    reRegisterGen8CtrlList(localServer());
    const std::string made = callLine(opcodes::gen8::lib::AEN_REGISTER, FIRST);
    const std::string removed = callLine(opcodes::gen8::lib::AEN_REMOVE);
    int library = 2, fewest = 2, most = 2;
    for (const std::string& line : simrig::traceLines()) {
        if (line.find(" status=0x0") == std::string::npos) continue;
        if (line.rfind(made, 0) == 0) ++library;
        if (line.rfind(removed, 0) == 0) --library;
        fewest = std::min(fewest, library);
        most = std::max(most, library);
    }
    EXPECT_EQ(fewest, 2) << "a controller was left without a registration";
    EXPECT_EQ(most, 3) << "the changed controller's registration went before its next was made";
    EXPECT_EQ(simrig::traced(removed), 1);
    EXPECT_EQ(int(simrig::modelState()["gen8Registrations"]), 2);
    EXPECT_EQ(gen8RegistrationCount(), 2);
    EXPECT_EQ(commandsOf(opcodes::gen8::lib::AEN_REGISTER, FIRST), 1);
    EXPECT_EQ(commandsOf(opcodes::gen8::lib::AEN_REGISTER, SECOND), 0);
    // Its events reach the clients through the new registration.
    gSeenCodes.clear();
    ASSERT_EQ(simrig::control(std::string("event ") + FIRST_AT + " 463").rfind("ok", 0), 0u);
    EXPECT_TRUE(simrig::eventually([] { return seen() == 1; }));

    // The list as the library has it, and its registrations, for the tests after.
    keepLibrarysList();
    reRegisterGen8CtrlList(localServer());
    EXPECT_EQ(gen8RegistrationCount(), 2);
}

// The kept list with the entries of the controllers at those places
// changed, as a refresh takes it in.
void keepListWithChangedEntries(std::initializer_list<uint32_t> places)
{
    unsigned char list[vx8_ctrl_list::MAX_COPY] = {};
    ASSERT_EQ(table()->getUpdatedControllerListFromVX8(list), 0);
    for (uint32_t place : places) {
        unsigned char* entry = list + vx8_ctrl_list::lengthFor(place);
        put(entry, vx8_ctrl_list::entry::state, get(entry, vx8_ctrl_list::entry::state) ^ 1);
    }
    char name[128] = {};
    getServerNameFromRepository(localServer(), name);
    ASSERT_EQ(updateControllerList(list, name), 0);
}

size_t seenOf(uint16_t code)
{
    std::lock_guard<std::mutex> guard(gSeenGuard);
    return size_t(std::count(gSeenCodes.begin(), gSeenCodes.end(), uint16_t(code + 0x2000)));
}

// While a changed controller's old and new registrations both live, the
// library calls with each event once for each: the clients see it once.
// A later event, raised once the renewal is over, comes after anything
// the renewal let through.
TEST(Gen8EventClients, AnEventRaisedWhileBothRegistrationsOfARenewalLiveReachesTheClientsOnce)
{
    ASSERT_NE(table(), nullptr);
    table()->registerGen8EvtCallback(&recordClient, simrig::LOCAL);
    ASSERT_EQ(gen8RegistrationCount(), 2);
    keepListWithChangedEntries({0});
    {
        std::lock_guard<std::mutex> guard(gSeenGuard);
        gSeenCodes.clear();
    }
    // The library keeps the new registration a while before it answers.
    ASSERT_EQ(simrig::control(std::string("latency 500000 ") + FIRST_AT), "ok");
    std::thread renewal([] { reRegisterGen8CtrlList(localServer()); });
    bool overlapped = false;
    for (int i = 0; i < 2000 && !overlapped; ++i) {
        if (int(simrig::modelState()["gen8Registrations"]) == 3) {
            ASSERT_EQ(simrig::control(std::string("event ") + FIRST_AT + " 463").rfind("ok", 0), 0u);
            overlapped = int(simrig::modelState()["gen8Registrations"]) == 3;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    renewal.join();
    simrig::control(std::string("latency 0 ") + FIRST_AT);
    ASSERT_TRUE(overlapped) << "the event was not raised while both registrations lived";
    EXPECT_EQ(gen8RegistrationCount(), 2);
    ASSERT_EQ(simrig::control(std::string("event ") + FIRST_AT + " 31").rfind("ok", 0), 0u);
    ASSERT_TRUE(simrig::eventually([] { return seenOf(31) == 1; }));
    EXPECT_EQ(seenOf(463), 1u);

    keepLibrarysList();
    reRegisterGen8CtrlList(localServer());
    EXPECT_EQ(gen8RegistrationCount(), 2);
}

// A renewal's successor is made from the controller's newest event less
// one, and the library may catch it up in one batch that holds events its
// predecessor passed on and events that are new: the old registration's
// [n] and the successor's [n, n + 1] reach the clients as n once and n + 1
// once.
TEST(Gen8EventClients, ASuccessorsCatchUpBatchPassesOnOnlyWhatItsPredecessorDidNot)
{
    ASSERT_NE(table(), nullptr);
    table()->registerGen8EvtCallback(&recordClient, simrig::LOCAL);
    ASSERT_EQ(gen8RegistrationCount(), 2);
    // The registrations stay from test to test: an earlier test's renewal
    // may have left a successor that has passed on nothing yet. One event
    // lets it pass on before the counting begins.
    ASSERT_EQ(simrig::control(std::string("event ") + FIRST_AT + " 31").rfind("ok ", 0), 0u);
    ASSERT_EQ(simrig::control("settle"), "ok");
    {
        std::lock_guard<std::mutex> guard(gSeenGuard);
        gSeenCodes.clear();
    }
    const std::string raised = simrig::control(std::string("event ") + FIRST_AT + " 31");
    ASSERT_EQ(raised.rfind("ok ", 0), 0u) << raised;
    ASSERT_TRUE(simrig::eventually([] { return seenOf(31) == 1; }));

    keepListWithChangedEntries({0});
    simrig::clearTrace();
    reRegisterGen8CtrlList(localServer());
    ASSERT_EQ(commandsOf(opcodes::gen8::lib::AEN_REGISTER, FIRST), 1) << "no successor was made";
    ASSERT_EQ(gen8RegistrationCount(), 2);
    ASSERT_EQ(simrig::control(std::string("gen8 ") + FIRST_AT + " catchup " + raised.substr(3)), "ok");
    ASSERT_EQ(simrig::control(std::string("event ") + FIRST_AT + " 463").rfind("ok ", 0), 0u);
    ASSERT_TRUE(simrig::eventually([] { return seenOf(463) == 1; }));
    ASSERT_EQ(simrig::control("settle"), "ok");
    EXPECT_EQ(seenOf(31), 1u);
    EXPECT_EQ(seenOf(463), 1u);

    keepLibrarysList();
    reRegisterGen8CtrlList(localServer());
    EXPECT_EQ(gen8RegistrationCount(), 2);
}

// The sequence numbers of the entries the clients were handed, each as
// often as it came.
std::map<uint32_t, int>& gSeenNumbers = *new std::map<uint32_t, int>;
int numberClient(_VX8_AEN_CALLBACK_DETAIL detail, _VX8_CB_PARAMS params, const char*, unsigned char)
{
    const auto* events = reinterpret_cast<const unsigned char*>(
        uintptr_t(get(params.bytes, vx8_event_block::buffers.at(0, vx8_event_block::pointer))));
    std::lock_guard<std::mutex> guard(gSeenGuard);
    for (uint32_t i = 0; i < uint16_t(detail.countWord); ++i)
        ++gSeenNumbers[uint32_t(
            get(events + vx8_event_record::FIRST + vx8_event_record::SIZE * i, vx8_event_record::sequence))];
    return 0;
}

// A number far past what the controller at `at` has given so far, once
// what it raised has landed; 0 when it raises no event.
uint32_t numberFarPast(const std::string& at)
{
    EXPECT_EQ(simrig::control("settle"), "ok");
    const std::string before = simrig::control("event " + at + " 31");
    EXPECT_EQ(before.rfind("ok ", 0), 0u) << before;
    return before.rfind("ok ", 0) == 0 ? uint32_t(std::stoul(before.substr(3))) + 1000 : 0;
}

// The broker knows what it passed on by the numbers themselves: under one
// registration, a controller whose numbers begin again and a batch that
// comes after a later one are handed on, each entry once. The numbers lie
// far past what the controller gave before; it goes on past them after.
TEST(Gen8EventClients, EntriesBelowTheNewestPassedOnReachTheClientsOnce)
{
    ASSERT_NE(table(), nullptr);
    table()->registerGen8EvtCallback(&numberClient, simrig::LOCAL);
    ASSERT_EQ(gen8RegistrationCount(), 2);
    const std::string at = FIRST_AT;
    const uint32_t base = numberFarPast(at);
    ASSERT_NE(base, 0u);
    struct Run {
        uint32_t first, count;
    };
    struct Case {
        const char* what;
        std::vector<Run> runs;  // renumbered to each run's first, then its events raised
        bool heldTogether;      // delivered only once all are raised
    };
    const Case cases[] = {
        {"the numbers begin again", {{base, 6}, {1, 3}}, false},
        {"a late batch", {{base + 10, 3}, {base + 6, 4}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(simrig::control("settle"), "ok");
        {
            std::lock_guard<std::mutex> guard(gSeenGuard);
            gSeenNumbers.clear();
        }
        if (c.heldTogether) ASSERT_EQ(simrig::control("events hold"), "ok");
        std::map<uint32_t, int> expected;
        for (const Run& run : c.runs) {
            ASSERT_EQ(simrig::control("gen8 " + at + " renumber " + std::to_string(run.first)), "ok");
            for (uint32_t n = run.first; n < run.first + run.count; ++n) {
                ASSERT_EQ(simrig::control("event " + at + " 31"), "ok " + std::to_string(n));
                expected[n] = 1;
            }
        }
        if (c.heldTogether) ASSERT_EQ(simrig::control("events release"), "ok");
        ASSERT_TRUE(simrig::eventually([&] {
            std::lock_guard<std::mutex> guard(gSeenGuard);
            return gSeenNumbers.size() >= expected.size();
        }));
        ASSERT_EQ(simrig::control("settle"), "ok");
        std::lock_guard<std::mutex> guard(gSeenGuard);
        EXPECT_EQ(gSeenNumbers, expected);
    }
    ASSERT_EQ(simrig::control("gen8 " + at + " renumber " + std::to_string(base + 100)), "ok");
}

// The entries the clients were handed, as number and code, in their order.
std::vector<std::pair<uint32_t, uint16_t>>& gSeenEntries = *new std::vector<std::pair<uint32_t, uint16_t>>;
int entryClient(_VX8_AEN_CALLBACK_DETAIL detail, _VX8_CB_PARAMS params, const char*, unsigned char)
{
    const auto* events = reinterpret_cast<const unsigned char*>(
        uintptr_t(get(params.bytes, vx8_event_block::buffers.at(0, vx8_event_block::pointer))));
    std::lock_guard<std::mutex> guard(gSeenGuard);
    for (uint32_t i = 0; i < uint16_t(detail.countWord); ++i) {
        const unsigned char* record = events + vx8_event_record::FIRST + vx8_event_record::SIZE * i;
        gSeenEntries.emplace_back(uint32_t(get(record, vx8_event_record::sequence)),
                                  uint16_t(get(record, vx8_event_record::code) - 0x2000));
    }
    return 0;
}

// A controller that numbers again inside the numbers it passed on: the
// broker knows the entries it passed on, not their numbers alone, so the
// new entries at those numbers reach the clients, each once; the same
// entries handed again (a catch-up) are dropped, and what follows them
// goes on.
TEST(Gen8EventClients, EntriesNumberedAgainInsideWhatWasPassedOnReachTheClientsOnce)
{
    ASSERT_NE(table(), nullptr);
    table()->registerGen8EvtCallback(&entryClient, simrig::LOCAL);
    ASSERT_EQ(gen8RegistrationCount(), 2);
    const std::string at = FIRST_AT;
    const uint32_t base = numberFarPast(at);
    ASSERT_NE(base, 0u);
    const auto raise = [&](uint32_t first, uint32_t count, const char* code) {
        for (uint32_t n = first; n < first + count; ++n)
            ASSERT_EQ(simrig::control("event " + at + " " + code), "ok " + std::to_string(n));
    };
    const auto seen = [] {
        std::lock_guard<std::mutex> guard(gSeenGuard);
        return gSeenEntries;
    };
    const auto awaitSeen = [&](size_t count) {
        EXPECT_TRUE(simrig::eventually([&] { return seen().size() >= count; }));
        EXPECT_EQ(simrig::control("settle"), "ok");
    };
    const auto expected = [](uint32_t first, uint32_t count, uint16_t code) {
        std::vector<std::pair<uint32_t, uint16_t>> entries;
        for (uint32_t n = first; n < first + count; ++n) entries.emplace_back(n, code);
        return entries;
    };
    ASSERT_EQ(simrig::control("settle"), "ok");
    {
        std::lock_guard<std::mutex> guard(gSeenGuard);
        gSeenEntries.clear();
    }
    ASSERT_EQ(simrig::control("gen8 " + at + " renumber " + std::to_string(base)), "ok");
    raise(base, 10, "31");
    awaitSeen(10);
    ASSERT_EQ(seen(), expected(base, 10, 31));

    ASSERT_EQ(simrig::control("gen8 " + at + " renumber " + std::to_string(base + 3)), "ok");
    raise(base + 3, 5, "463");
    awaitSeen(15);
    auto wanted = expected(base, 10, 31);
    for (const auto& entry : expected(base + 3, 5, 463)) wanted.push_back(entry);
    EXPECT_EQ(seen(), wanted);

    // The five again, in the batch of the next event.
    std::string again;
    for (uint32_t n = base + 3; n < base + 8; ++n) again += (again.empty() ? "" : ",") + std::to_string(n);
    ASSERT_EQ(simrig::control("gen8 " + at + " catchup " + again), "ok");
    raise(base + 8, 1, "463");
    awaitSeen(16);
    wanted.emplace_back(base + 8, 463);
    EXPECT_EQ(seen(), wanted);
    ASSERT_EQ(simrig::control("gen8 " + at + " renumber " + std::to_string(base + 100)), "ok");
}

// A renewal registers each controller on its own lane: while one
// controller is held in its library, the other's new registration is made
// and its events reach the clients.
TEST(Gen8EventClients, ARenewalRegistersTheOtherControllersWhileOneIsHeld)
{
    ASSERT_NE(table(), nullptr);
    table()->registerGen8EvtCallback(&recordClient, simrig::LOCAL);
    ASSERT_EQ(gen8RegistrationCount(), 2);
    keepListWithChangedEntries({0, 1});
    simrig::clearTrace();
    ASSERT_EQ(simrig::control(std::string("hold ") + FIRST_AT), "ok");
    std::thread renewal([] { reRegisterGen8CtrlList(localServer()); });
    struct Join {
        std::thread& thread;
        ~Join()
        {
            simrig::control(std::string("release ") + FIRST_AT);
            thread.join();
        }
    } join{renewal};
    EXPECT_TRUE(simrig::eventually([] {
        return commandsOf(opcodes::gen8::lib::AEN_REGISTER, SECOND) == 1 &&
               int(simrig::modelState()["gen8Registrations"]) == 2;
    })) << "the other controller was not registered while one was held";
    {
        std::lock_guard<std::mutex> guard(gSeenGuard);
        gSeenCodes.clear();
    }
    ASSERT_EQ(simrig::control(std::string("event ") + SECOND_AT + " 31").rfind("ok", 0), 0u);
    EXPECT_TRUE(simrig::eventually([] { return seenOf(31) == 1; }));
    EXPECT_NE(simrig::control(std::string("held ") + FIRST_AT), "0");
    EXPECT_EQ(commandsOf(opcodes::gen8::lib::AEN_REGISTER, FIRST), 0);

    EXPECT_EQ(simrig::control(std::string("release ") + FIRST_AT), "ok");
    EXPECT_TRUE(simrig::eventually([] {
        return commandsOf(opcodes::gen8::lib::AEN_REGISTER, FIRST) == 1 && gen8RegistrationCount() == 2 &&
               int(simrig::modelState()["gen8Registrations"]) == 2;
    }));
    keepLibrarysList();
    reRegisterGen8CtrlList(localServer());
    EXPECT_EQ(gen8RegistrationCount(), 2);
}

TEST(Gen8Lifetime, ReadersKeepTheirAnswersWhileEventsRefreshTheCache)
{
    ASSERT_NE(table(), nullptr);
    resetCache();
    table()->registerGen8EvtCallback(&recordClient, simrig::LOCAL);
    std::atomic<bool> stop{false};
    std::atomic<int> changed{0}, reads{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 6; ++t)
        readers.emplace_back([&, t] {
            for (int i = 0; i < 300 && !stop; ++i) {
                _COMMAND_HELPER_8_PARAMETERS block = params(t % 2);
                if (table()->getGen8ControllerProp(&block) != 0) continue;
                ++reads;
                std::vector<unsigned char> copy(static_cast<unsigned char*>(block.results[0]),
                                                static_cast<unsigned char*>(block.results[0]) + 152);
                std::this_thread::yield();
                if (std::memcmp(copy.data(), block.results[0], copy.size()) != 0) ++changed;
                if (i % 7 == 0) table()->freeHelperAllocatedMemory(&block, 4);  // a careless caller
            }
        });
    // Property-change events refresh both controllers' entries meanwhile.
    for (int i = 0; i < 40; ++i) {
        simrig::control(std::string("event ") + (i % 2 ? SECOND_AT : FIRST_AT) + " 463");
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    stop = true;
    for (std::thread& reader : readers) reader.join();
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(changed.load(), 0);
    EXPECT_GT(sendsOf(op::GET_CTRL_PROPS), 1);
}

}  // namespace

namespace {

// A batch the simulator delivers while the process's exit handlers run,
// after the destructors of everything the test built: it goes the whole
// way (the library's thread, the broker, the controller's lane, the
// library's refresh, the marks) and reads nothing destroyed. The child
// ends with 0 once its marks have landed; a read of freed memory ends it
// otherwise (at once under the address sanitizer).
void deliverWhileExiting()
{
    if (simrig::control(std::string("event ") + FIRST_AT + " 348").rfind("ok", 0) != 0) _exit(2);
    if (simrig::control("settle") != "ok") _exit(3);
    // The creation's Z+ mark makes a dirty entry of data not cached.
    if (dirtyOf(FIRST, op::GET_AUTO_CONFIG_PROPS, 0) != 1) _exit(4);
}

void useTheEventPathThenExit()
{
    // Registered before the libraries are loaded and the event path's
    // tables built: it runs after their destructors.
    std::atexit(deliverWhileExiting);
    if (table() == nullptr) _exit(5);
    listenForEvents();
    resetCache();
    if (readCached(FIRST, op::GET_CTRL_INFO, 0, CTRL_INFO).status != 0) _exit(6);
    if (simrig::control(std::string("event ") + FIRST_AT + " 348").rfind("ok", 0) != 0) _exit(7);
    if (simrig::control("settle") != "ok") _exit(8);
    forgetEntry(FIRST, op::GET_AUTO_CONFIG_PROPS, 0);
    std::exit(0);
}

TEST(Gen8EventsAtTheEndDeathTest, ABatchDeliveredWhileTheProcessExitsReadsNothingDestroyed)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(useTheEventPathThenExit(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
