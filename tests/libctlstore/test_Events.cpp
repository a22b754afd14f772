// Controller events from the simulated libraries: the cache is updated
// under the repository lock, then every registered older client receives
// the event's record, with the lock released, on the controller's lane,
// which holds a bounded number of them while the controller is held.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include "SimRig.h"
#include "libctlstore/Opcodes.h"
#include "libctlstore/Records.h"
#include "libsysbase/Lanes.h"

namespace {

using namespace simrig;
using namespace records;

// What one call of recordingClient observed. It is filled on the thread that runs the client and
// copied into gSeen last, so the test thread checks a finished record.
struct Seen {
    uint32_t controllerIndex;
    uint32_t code;
    int refresh;
    std::string server;
    int sizeSeenInCallback;  // what the cache held for drive 8 when the client ran
    bool lockFree;           // another thread could take the repository lock meanwhile
    // Stays 0 from the value-initialisation while gCallSlot is off, so a 0 says something about
    // the slot only in a test that turned the switch on.
    int slotStatus;          // a slot called from the callback
};

// recordingClient appends on the lane's thread while the test thread counts and copies; push_back
// may move the elements, so both sides take this guard.
std::mutex gSeenGuard;
std::vector<Seen> gSeen;
std::atomic<int> gSecondClientCalls{0};
// Not atomic: the test that turns it on does so before it registers recordingClient, which is its
// reader.
bool gCallSlot = false;

// Gathers facts on the event thread and leaves the comparing to the test. A null server becomes
// empty text, since a std::string must not be built from a null pointer.
int recordingClient(_VX_EVENT_DETAIL_T* event, const char* server, int refresh, unsigned char)
{
    const unsigned char* record = reinterpret_cast<const unsigned char*>(event);
    Seen seen{};
    seen.controllerIndex = static_cast<uint32_t>(get(record, vx_event_detail::controllerId));
    // The detail is a record within the record: its fields count from DETAIL_OFFSET, while
    // controllerId counts from the start.
    seen.code = static_cast<uint32_t>(get(record + vx_event_detail::DETAIL_OFFSET, qx_evt_detail::code));
    seen.refresh = refresh;
    seen.server = server ? server : "";
    // Drive 8 in the first byte and zeros after it, the same question as readDcmd(QX, GET_PD_INFO,
    // 8, ...), so the lookup meets the entry such a read left.
    uint8_t mailbox[12] = {8};
    seen.sizeSeenInCallback = getTovrinRepoInfo()->getDataSizeFromCache(QX, opcodes::GET_PD_INFO, mailbox, 0, "");
    // The attempt needs a thread of its own: asked from here, the answer would depend on what this
    // thread already holds instead of on whether others can get in.
    auto other = std::async(std::launch::async, [] {
        if (acquireRepoLock() != 0) return false;
        releaseRepoLock();
        return true;
    });
    // A lock not had within two seconds counts as not free; get() is asked only of a ready future,
    // so it does not wait here.
    seen.lockFree = other.wait_for(std::chrono::seconds(2)) == std::future_status::ready && other.get();
    if (gCallSlot) {
        unsigned char info[qx_ctrl_info::SIZE];
        _COMMAND_HELPER_INFO* table = getCommandHelperInstance();
        seen.slotStatus =
            table->getControllerInfo(seen.controllerIndex, reinterpret_cast<_QX_CTRL_INFO*>(info), server, "");
        unsigned char frequent[qx_evt_detail::SIZE] = {};
        // The slot takes a writable detail, so it gets a copy and the delivered record stays as it
        // came.
        std::memcpy(frequent, record + vx_event_detail::DETAIL_OFFSET, sizeof frequent);
        table->updateFrequentUsedData(seen.controllerIndex, reinterpret_cast<_QX_EVT_DETAIL*>(frequent), server, "");
    }
    // The push comes after the slot calls: raise() waits for the size of gSeen to grow, so a
    // record that is visible there is complete, slotStatus included. The guard is not held during
    // those calls either.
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
        // These globals outlive the fixture object, so they are reset here; the tests compare
        // totals that start from zero.
        gSeen.clear();
        gSecondClientCalls = 0;
        gCallSlot = false;
    }
    void TearDown() override
    {
        // TearDown also runs after a fatal failure in SetUp, when the table may be null. Mode 0 is
        // put back because some tests leave the lazy mode 1 on.
        if (table != nullptr) table->setRepositoryCacheMode(0);
    }

    size_t seenCount()
    {
        std::lock_guard<std::mutex> guard(gSeenGuard);
        return gSeen.size();
    }
    // Returns a copy, since a reference would be used after the guard is gone. At least one record
    // must have been seen, as back() of an empty vector is undefined.
    Seen last()
    {
        std::lock_guard<std::mutex> guard(gSeenGuard);
        return gSeen.back();
    }
    // `expected` is the total since SetUp, not an increment: a test's second event passes 2. With
    // 0 the wait ends at once, for a test that expects no record.
    void raise(const std::string& line, size_t expected)
    {
        // rfind with position 0 tests for a prefix, because the reply to an event carries its
        // number after the word, as in "ok 101".
        ASSERT_EQ(control(line).rfind("ok", 0), 0u) << line;
        ASSERT_TRUE(eventually([&] { return seenCount() >= expected; })) << line;
    }

    _COMMAND_HELPER_INFO* table = nullptr;
};

TEST_F(Events, ClientsGetTheRecordAfterTheCacheUpdateAndOutsideTheLock)
{
    unsigned char drive[qx_pd_info::SIZE];
    // Puts drive 8 into the cache first; without an entry there, the size seen in the callback
    // would say nothing about the event having marked it.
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
    // The first number in the line picks the simulated controller, and the client must see the
    // layer's index for it: 2 becomes IT, 4 becomes IR2. The refresh flag follows the code: 0 for
    // 112 and 37, 1 for 91, 114 and 579.
    const Case cases[] = {{"event 2 112 id=3", IT, 112, 0},
                          {"event 4 91 id=3", IR2, 91, 1},
                          {"event 1 114 id=3 word=1", SWR, 114, 1},
                          {"event 0 37", QX, 37, 0},
                          {"event 3 579 id=3", IR3, 579, 1}};
    // gSeen is not cleared between the cases, so the wanted total grows by one each time and
    // last() belongs to the current line.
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

// The number from which an older client gets a controller's events as
// raised: before one reached it, the one after the newest the layer took
// in; once one did, that one, whatever came after; for a callback that is
// not registered, none.
TEST_F(Events, AClientIsToldFromWhichNumberAControllersEventsReachIt)
{
    // The number counts only when the call returns 1; otherwise the result is -1, which stands for
    // a client without a starting number.
    const auto from = [](EventCallback_fn client) {
        long long n = -1;
        return zaltra_older_events_from(reinterpret_cast<void*>(client), LOCAL, QX, &n) == 1 ? n : -1;
    };
    // Returns the event's number, cut from a reply such as "ok 101". The settle comes first, so
    // that a following from() is asked after the layer took the event in.
    const auto raised = [](const std::string& line) {
        const std::string reply = control(line);
        EXPECT_EQ(reply.rfind("ok ", 0), 0u) << reply;
        EXPECT_EQ(control("settle"), "ok");
        return std::stoll(reply.substr(3));
    };
    const long long before = raised("event 0 37");
    EXPECT_EQ(from(recordingClient), -1) << "not registered";
    ASSERT_EQ(table->registerEvtCallback(recordingClient, LOCAL), 0);
    // If `before` is 100, this client starts at 101. The next two events are 101 and 102, so
    // secondClient, registered after them, starts at 103, which is first + 2, while this client
    // keeps 101.
    EXPECT_EQ(from(recordingClient), before + 1);
    const long long first = raised("event 0 37");
    raised("event 0 37");
    EXPECT_EQ(from(recordingClient), first);
    ASSERT_EQ(table->registerEvtCallback(secondClient, LOCAL), 1);
    EXPECT_EQ(from(secondClient), first + 2);
    EXPECT_EQ(from(recordingClient), first);
}

TEST_F(Events, AClientMayCallSlotsFromTheEventThread)
{
    gCallSlot = true;
    ASSERT_EQ(table->registerEvtCallback(recordingClient, LOCAL), 0);
    // Were a slot to wait for something the event thread holds, the client would not get as far as
    // its push and raise() would see no record.
    raise("event 0 91 id=8", 1);
    EXPECT_EQ(last().slotStatus, 0);
    raise("event 0 112 id=8", 2);
    EXPECT_EQ(last().slotStatus, 0);
}

TEST_F(Events, RegistrationIdsIncreaseAndAClientLeavingRemovesOnlyItself)
{
    EXPECT_EQ(table->registerEvtCallback(recordingClient, LOCAL), 0);
    EXPECT_EQ(table->registerEvtCallback(secondClient, LOCAL), 1);
    // A refused null client uses up no id: after 0 and 1, the next accepted registration gets 2.
    EXPECT_EQ(table->registerEvtCallback(nullptr, LOCAL), LAYER_NULL_ARGUMENT);
    EXPECT_EQ(table->unRegisterEventCallBack(0), 0);
    EXPECT_EQ(table->registerEvtCallback(recordingClient, LOCAL), 2) << "an id is not given twice";
    EXPECT_EQ(table->unRegisterEventCallBack(2), 0) << "the newest client leaves";
    EXPECT_EQ(table->unRegisterEventCallBack(2), LAYER_UNKNOWN_REGISTRATION);
    EXPECT_EQ(table->unRegisterEventCallBack(7), LAYER_UNKNOWN_REGISTRATION);
    EXPECT_EQ(getEventClientCount(), 1);

    // recordingClient is expected to stay silent, so raise() is told to wait for nothing and the
    // call of secondClient serves as the sign that the event was delivered.
    raise("event 0 37", 0);
    ASSERT_TRUE(eventually([] { return gSecondClientCalls.load() == 1; })) << "the client with id 1 stays";
    EXPECT_EQ(seenCount(), 0u) << "the removed clients are not called";
}

// A client that comes or goes changes nothing the cache holds: a read sent
// to its controller meanwhile still keeps its answer, so that the next read
// is not sent again (the monitor registers while the start-up reads run).
TEST_F(Events, AReadSentWhileAClientComesAndGoesKeepsItsAnswer)
{
    const uint8_t mailbox[12] = {8};
    const auto driveKept = [&] {
        return getTovrinRepoInfo()->getDataSizeFromCache(QX, opcodes::GET_PD_INFO, mailbox, 0, "") ==
               int(qx_pd_info::SIZE);
    };
    // The drive must be absent at the start, or the final check would pass on an entry older than
    // the read under test.
    ASSERT_FALSE(driveKept());
    // Declared before the hold's guard, so that a failed assertion lets the
    // controller go before it waits for the read.
    std::future<int> read;
    ASSERT_EQ(control("hold 0"), "ok");
    struct Release {
        // Runs on the normal path too, after the test's own release, so the controller is then
        // told twice.
        ~Release() { control("release 0"); }
    } release;
    read = std::async(std::launch::async, [] {
        unsigned char drive[qx_pd_info::SIZE];
        return readDcmd(QX, opcodes::GET_PD_INFO, 8, drive, sizeof drive);
    });
    // One command is now waiting at the controller, so the registration and its removal fall
    // between the sending of the read and its answer.
    ASSERT_TRUE(eventually([] { return control("held 0") == "1"; }));
    const int id = table->registerEvtCallback(recordingClient, LOCAL);
    EXPECT_GE(id, 0);
    EXPECT_EQ(table->unRegisterEventCallBack(id), 0);
    ASSERT_EQ(control("release 0"), "ok");
    ASSERT_EQ(read.get(), 0);
    EXPECT_TRUE(driveKept()) << "the answer sent while the client came and went was not kept";
}

TEST_F(Events, TheRefreshSlotOnlyRescansAndLazyIdleTimeSendsNothing)
{
    unsigned char drive[qx_pd_info::SIZE];
    uint8_t mailbox[12] = {8};
    struct Case {
        uint32_t code;
        uint8_t mode;
    };
    // Code 114 for drive 8 marks the cached record when it arrives as a controller event, as the
    // first test shows; handed to the slot, the same code must leave it alone, in either mode.
    const Case cases[] = {{112, 0}, {112, 1}, {247, 0}, {248, 0}, {91, 0}, {91, 1}, {114, 0}, {114, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " mode " + std::to_string(c.mode));
        ASSERT_EQ(readDcmd(QX, opcodes::GET_PD_INFO, 8, drive, sizeof drive), 0);
        table->setRepositoryCacheMode(c.mode);
        unsigned char event[qx_evt_detail::SIZE] = {};
        put(event, qx_evt_detail::code, c.code);
        put(event, qx_evt_detail::firstId, 8);
        put(event, qx_evt_detail::newState, 0x18);
        EXPECT_EQ(table->updateFrequentUsedData(QX, reinterpret_cast<_QX_EVT_DETAIL*>(event), LOCAL, SESSION), 0);
        EXPECT_EQ(getTovrinRepoInfo()->getDataSizeFromCache(QX, opcodes::GET_PD_INFO, mailbox, 0, SESSION),
                  static_cast<int>(qx_pd_info::SIZE))
            << "the slot leaves the cache to the event callback";
    }
    table->setRepositoryCacheMode(1);
    // Cleared after the mode change, so that whatever is traced comes from the idle-time call
    // alone.
    clearTrace();
    EXPECT_EQ(table->updateCachedDataInBreathingTime(QX, LOCAL, SESSION), 0);
    EXPECT_EQ(traced(), 0) << "lazy mode sends nothing in idle time";
}

}  // namespace

namespace {

std::atomic<int> gApplied{0};
// Clients run after the cache update, so a higher count tells the test thread that an event's
// effect is already in the cache.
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
// The order matters: Case::refetched is matched to these entries by position. The longest length,
// 2488, is also the size of the buffer they are read into.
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
    // For example, code 114 with id=8 makes drive 8 stale and leaves drive 9, the controller
    // information and the configuration cached; 96 and 309 touch none of the four, 81 and 4 all of
    // them.
    const Case cases[] = {
        {"event 0 37", {true, false, false, false}},   {"event 0 114 id=8 word=2 new=3", {false, true, false, false}},
        {"event 0 81 id=0", {true, true, true, true}}, {"event 0 96 id=8", {false, false, false, false}},
        {"event 0 309", {false, false, false, false}}, {"event 0 4", {true, true, true, true}},
    };
    gApplied = 0;
    ASSERT_EQ(table->registerEvtCallback(appliedClient, LOCAL), 0);
    unsigned char buffer[2488];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Fills the cache with the four records before the event, so that a command traced
        // afterwards can be put down to the event.
        for (const Read& read : READS) ASSERT_EQ(readDcmd(QX, read.opcode, read.key, buffer, read.length), 0);
        const int before = gApplied.load();
        ASSERT_EQ(control(c.line).rfind("ok", 0), 0u);
        ASSERT_TRUE(eventually([&] { return gApplied.load() > before; }));
        for (size_t i = 0; i < sizeof READS / sizeof READS[0]; ++i) {
            // Cleared per record, so the count is that of the one read that follows: 1 if it went
            // to the library, 0 if the cache answered.
            clearTrace();
            ASSERT_EQ(readDcmd(QX, READS[i].opcode, READS[i].key, buffer, READS[i].length), 0);
            EXPECT_EQ(traced(), c.refetched[i] ? 1 : 0) << READS[i].name;
        }
    }
}

// The drive list as the cache answers it: whether it lists the drive.
bool listsDrive(uint16_t deviceId)
{
    unsigned char list[qx_pd_list::HEADER_SIZE + 64 * qx_pd_list::ENTRY_SIZE] = {};
    // EXPECT and not ASSERT, which returns without a value and so does not compile in a function
    // that returns bool.
    EXPECT_EQ(readDcmd(QX, opcodes::GET_PD_LIST, 0, list, sizeof list), 0);
    const uint32_t count = static_cast<uint32_t>(get(list, qx_pd_list::count));
    // Entry i is looked at only if the next entry's offset still lies within the buffer, so a
    // count above the 64 entries there is room for does not lead past its end.
    for (uint32_t i = 0; i < count && qx_pd_list::entryOffset(i + 1) <= sizeof list; ++i)
        if (get(list + qx_pd_list::entryOffset(i), qx_pd_list::entry::deviceId) == deviceId) return true;
    return false;
}

void controlAndWait(const std::string& line)
{
    // Taken before the line is sent; taken after it, the count could already include the event and
    // the wait would miss it. appliedClient must be registered, or the count does not move.
    const int before = gApplied.load();
    ASSERT_EQ(control(line).rfind("ok", 0), 0u) << line;
    ASSERT_TRUE(eventually([&] { return gApplied.load() > before; })) << line;
}

TEST_F(Events, APulledDriveLeavesTheNextDriveListInBothCacheModes)
{
    gApplied = 0;
    ASSERT_EQ(table->registerEvtCallback(appliedClient, LOCAL), 0);
    for (uint8_t mode : {0, 1}) {
        // The cast makes the mode print as a number; a uint8_t would be streamed as a character.
        SCOPED_TRACE(static_cast<int>(mode));
        table->setRepositoryCacheMode(mode);
        ASSERT_TRUE(listsDrive(12));
        clearTrace();
        ASSERT_TRUE(listsDrive(12));
        EXPECT_EQ(traced(), 0) << "the list is cached";

        controlAndWait("pd 0 12 remove");
        clearTrace();
        EXPECT_FALSE(listsDrive(12));
        EXPECT_GT(traced(), 0) << "the pull made the list stale";

        // Puts the drive back, which also gives the second mode the listed drive it starts from.
        controlAndWait("pd 0 12 insert");
        clearTrace();
        EXPECT_TRUE(listsDrive(12));
        EXPECT_GT(traced(), 0) << "so did the insertion";
    }
}

TEST_F(Events, AStateChangeFollowedByAProgressEventGivesTheFreshState)
{
    gApplied = 0;
    ASSERT_EQ(table->registerEvtCallback(appliedClient, LOCAL), 0);
    unsigned char info[qx_pd_info::SIZE] = {};
    ASSERT_EQ(readDcmd(QX, opcodes::GET_PD_INFO, 12, info, sizeof info), 0);
    const uint64_t before = get(info, qx_pd_info::fwState);
    // Picks a state that differs from the present one: 0x10 becomes 0x11, and another value, such
    // as 0x18, becomes 0x10.
    const uint64_t changed = before == 0x10 ? 0x11 : 0x10;

    controlAndWait("pd 0 12 state=" + std::to_string(changed));
    // A progress event for the same drive, right after the state change and before a read. If its
    // edit made the old record count as fresh, the read below would return the old state.
    controlAndWait("event 0 84 id=12 word=0x00058000");
    clearTrace();
    ASSERT_EQ(readDcmd(QX, opcodes::GET_PD_INFO, 12, info, sizeof info), 0);
    EXPECT_EQ(get(info, qx_pd_info::fwState), changed);
    EXPECT_GT(traced(), 0) << "the progress edit kept the stale record dirty";
}

}  // namespace

namespace {

// A controller whose configuration uses the extended array layout: drive 14
// sits in the second array, whose place differs between the layouts.
const char* const EXTENDED_TOPOLOGY = R"({"clock": "manual", "controllers": [
 {"kind": "QX", "libId": "0x00000000", "product": "SIM-QX EXT", "serial": "SIMQXEXT1", "extendedConfig": true,
  "sasAddress": "0x5000000000000b01", "pci": {"bus": 5, "device": 0, "function": 0},
  "enclosures": [{"id": 252, "slots": 8, "position": 1}],
  "drives": [{"deviceId": 8, "enclosure": 252, "slot": 0, "state": "online"},
             {"deviceId": 9, "enclosure": 252, "slot": 1, "state": "online"},
             {"deviceId": 14, "enclosure": 252, "slot": 2, "state": "online"},
             {"deviceId": 15, "enclosure": 252, "slot": 3, "state": "online"}],
  "arrays": [{"ref": 0, "drives": [8, 9]}, {"ref": 1, "drives": [14, 15]}],
  "virtualDrives": [{"targetId": 0, "raid": 1, "arrays": [0]}, {"targetId": 1, "raid": 1, "arrays": [1]}],
  "events": {"seqBase": 100}}]})";

TEST(ExtendedConfiguration, ADriveEventMarksTheLogicalDriveOnItsArray)
{
    // The topology is read when the simulated libraries are first loaded,
    // which happens once per process.
    if (repoMutexExists() || ::testing::UnitTest::GetInstance()->test_to_run_count() != 1)
        GTEST_SKIP() << "runs alone in its process, as ctest runs it";
    const std::string path = "/tmp/zaltra-extended-topology-" + std::to_string(getpid()) + ".json";
    // The temporary stream is destroyed at the end of this statement, which writes out and closes
    // the file before the libraries are loaded.
    std::ofstream(path) << EXTENDED_TOPOLOGY;
    setenv("ZALTRA_SIM_TOPOLOGY", path.c_str(), 1);
    _COMMAND_HELPER_INFO* table = freshTable();
    // Removed before the assertion, so that a failed start leaves no file behind; the topology has
    // been read by then.
    std::remove(path.c_str());
    ASSERT_NE(table, nullptr);

    unsigned char info[qx_ctrl_info::SIZE] = {};
    ASSERT_EQ(readDcmd(QX, opcodes::GET_CTRL_INFO, 0, info, sizeof info), 0);
    ASSERT_EQ(get(info, qx_ctrl_info::qxConfigExt2Supported), 1u);
    std::vector<unsigned char> config(4096);
    ASSERT_EQ(readDcmd(QX, opcodes::GET_CONFIG_DATA, 0, config.data(), static_cast<uint32_t>(config.size())), 0);
    ASSERT_EQ(get(config.data(), qx_config_data::arraySize), qx_array_ext::SIZE);
    unsigned char ld[qx_ld_info::SIZE];
    for (uint16_t target : {0, 1}) ASSERT_EQ(readDcmd(QX, opcodes::GET_LD_INFO, target, ld, sizeof ld), 0);

    gApplied = 0;
    ASSERT_EQ(table->registerEvtCallback(appliedClient, LOCAL), 0);
    // Drive 14 is in array 1, which logical drive 1 uses. Finding that takes stepping over array 0
    // with the extended entry size checked above.
    controlAndWait("event 0 105 id=14");
    clearTrace();
    ASSERT_EQ(readDcmd(QX, opcodes::GET_LD_INFO, 1, ld, sizeof ld), 0);
    EXPECT_EQ(traced(), 1) << "the logical drive on drive 14's array is read again";
    ASSERT_EQ(readDcmd(QX, opcodes::GET_LD_INFO, 0, ld, sizeof ld), 0);
    // The trace was not cleared in between, so a total still at 1 means that the read of target 0
    // sent nothing.
    EXPECT_EQ(traced(), 1) << "the other one stays cached";
    table->cleanUp(LOCAL);
}

// A client that reads its event's controller from its library, as the
// monitor does: held there, it holds that controller's lane.
std::atomic<int> gReadingClientCalls{0};
// The gap ends the client was told of, and the newest event's number then.
std::atomic<int> gGapEnds{0};
std::atomic<long long> gGapEndSequence{-1};
int readingClient(_VX_EVENT_DETAIL_T* event, const char*, int, unsigned char flag)
{
    // Gap ends are counted apart and return before the read, so gReadingClientCalls stays the
    // number of ordinary events delivered.
    if (flag == EVENT_GAP_END) {
        ++gGapEnds;
        gGapEndSequence = static_cast<long long>(
            get(event->bytes + vx_event_detail::DETAIL_OFFSET, qx_evt_detail::sequenceNumber));
        return 0;
    }
    ++gReadingClientCalls;
    unsigned char info[qx_ctrl_info::SIZE];
    // Has to go to the library: an answer from the cache would not be stopped by the hold, and the
    // lane would run on.
    readDcmdFresh(uint32_t(get(event->bytes, vx_event_detail::controllerId)), opcodes::GET_CTRL_INFO, 0, info,
                  sizeof info);
    return 0;
}

// The older clients are called on the event's controller's lane: while the
// controller is held, its lane keeps at most its cap of events, in their
// order, and drops the rest as one gap; once the controller answers, its
// lane calls the clients for what it kept, then reads the controller whole
// and tells the clients the gap's newest event, once.
TEST_F(Events, AHeldControllersEventsPastItsLanesCapAreOneGapAndItIsReadWholeOnceItAnswers)
{
    utils::Lanes& lanes = utils::controllerEventLanes();
    ASSERT_EQ(table->registerEvtCallback(readingClient, LOCAL), 0);
    ASSERT_EQ(control("settle"), "ok");
    unsigned char drive[qx_pd_info::SIZE];
    uint8_t mailbox[12] = {8};
    for (int i = 0; i < 2; ++i) ASSERT_EQ(readDcmd(QX, opcodes::GET_PD_INFO, 8, drive, sizeof drive), 0);
    const auto driveKept = [&] {
        return getTovrinRepoInfo()->getDataSizeFromCache(QX, opcodes::GET_PD_INFO, mailbox, 0, "") ==
               int(qx_pd_info::SIZE);
    };
    ASSERT_TRUE(driveKept());
    // The lanes' gap counter is compared with its value at this point, as it may not start at
    // zero.
    const unsigned gaps = lanes.gaps();
    gReadingClientCalls = 0;
    gGapEnds = 0;
    gGapEndSequence = -1;

    ASSERT_EQ(control("hold 0"), "ok");
    struct Release {
        ~Release() { control("release 0"); }
    } release;
    ASSERT_EQ(control("event 0 37").rfind("ok", 0), 0u);
    // The lane is now stuck in the first event's client, so the events that follow pile up instead
    // of being worked off.
    ASSERT_TRUE(eventually([] { return control("held 0") == "1"; }));
    std::string newest;
    // Starts at 1 because one event is already out: 1500 in total, which must be more than the cap
    // for a gap to arise.
    for (int i = 1; i < 1500; ++i) {
        newest = control("event 0 37");
        ASSERT_EQ(newest.rfind("ok ", 0), 0u);
    }
    ASSERT_EQ(control("settle"), "ok");
    // The event whose client is being held counts as pending too, which is why the clients end up
    // called exactly this number of times.
    EXPECT_EQ(lanes.pending(), utils::CONTROLLER_EVENT_CAP);
    EXPECT_EQ(lanes.gaps(), gaps + 1);
    // Code 37 makes the controller information stale but not a drive, so the drive going stale
    // after the release can be put down to the whole read.
    EXPECT_TRUE(driveKept()) << "the events marked the drive";

    ASSERT_EQ(control("release 0"), "ok");
    ASSERT_EQ(control("settle"), "ok");
    EXPECT_EQ(lanes.pending(), 0u);
    EXPECT_EQ(gReadingClientCalls.load(), int(utils::CONTROLLER_EVENT_CAP)) << "the clients of the kept events";
    EXPECT_EQ(lanes.gaps(), gaps + 1);
    EXPECT_FALSE(driveKept()) << "the controller was not read whole";
    EXPECT_EQ(gGapEnds.load(), 1);
    EXPECT_EQ(gGapEndSequence.load(), std::stoll(newest.substr(3))) << "the gap's end is its newest event";
    EXPECT_EQ(table->unRegisterEventCallBack(0), 0);
}

}  // namespace
