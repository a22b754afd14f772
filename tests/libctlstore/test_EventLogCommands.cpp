// The event-log, controller-log and snapshot-dump slots of the older table
// against the simulated controllers: events read by range (and held to the
// count the caller's list has room for), the library's event commands for
// controllers without DCMD frames, the TTY, PL and dequeue logs, and the
// snapshot dumps with their cached properties.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "SimRig.h"
#include "libctlstore/LayerStatus.h"
#include "libctlstore/Records.h"

namespace {

using namespace simrig;
using namespace records;

// Calls the table's slots against the controllers QX and IT and checks the status, the bytes
// handed back and the commands that show up in the trace. clearTrace() starts a count and traced()
// reads it, so a test that counts commands clears the trace just before the calls it counts.
// Faults are armed through failNext() or control() before the call they should hit. The fixture's
// helpers wrap the reads that several tests repeat and return plain numbers or text, while
// commandCases() feeds the failure sweep with one row per slot. Lists and dequeue logs handed out
// by a slot belong to the caller and go back through the matching free slot.
constexpr int INVALID = 0x03;

class EventLogCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Fetched anew for each test; the fatal assertion below keeps a test body from running
        // with a null table.
        table = freshTable();
        ASSERT_NE(table, nullptr);
    }

    // Makes the simulated controller log an event and returns the sequence number from its answer:
    // in "ok 17" the digits start at offset 3, giving 17.
    uint32_t raise(unsigned code)
    {
        const std::string answer = control("event 0 " + std::to_string(code));
        EXPECT_EQ(answer.rfind("ok ", 0), 0u) << answer;
        return uint32_t(std::strtoul(answer.c_str() + 3, nullptr, 10));
    }
    uint32_t sequenceInfo(Field field, uint32_t controller = QX)
    {
        // Zeroed first, so a call that writes nothing yields 0 instead of stack contents.
        unsigned char info[qx_evt_seq_info::SIZE] = {};
        EXPECT_EQ(table->getEventInfo(controller, info, LOCAL, SESSION), 0);
        return uint32_t(get(info, field));
    }
    // The sequence numbers of the events listed from `start`, at most `count`.
    std::vector<uint32_t> listed(uint32_t start, uint32_t count, int* status = nullptr)
    {
        void* list = nullptr;
        const int result = table->getEventList(QX, start, 0xFF00FFFF, count, &list, LOCAL, SESSION);
        // The status is passed out rather than checked here, so a test can look at a refused
        // range; without the pointer it goes unchecked.
        if (status != nullptr) *status = result;
        EXPECT_NE(list, nullptr) << "the list is the caller's whatever the status";
        std::vector<uint32_t> sequences;
        // The count comes from the list's own header, so the result shows what the library left
        // there, not what was asked for.
        const uint32_t n = list ? uint32_t(get(list, qx_evt_list::count)) : 0;
        for (uint32_t i = 0; i < n; ++i)
            sequences.push_back(
                uint32_t(get(static_cast<unsigned char*>(list) + qx_evt_list::HEADER_SIZE + qx_evt_detail::SIZE * i,
                             qx_evt_detail::sequenceNumber)));
        // The numbers are copied out by now, so no caller has to free anything. A null list fails
        // here as well, because freeing null returns LAYER_NULL_FREE.
        EXPECT_EQ(table->freeEventListMem(list), 0);
        return sequences;
    }
    std::string ttyText(bool pl = false)
    {
        // Filled with 0xEE so that the check for a closing zero byte passes only if the call wrote
        // that byte itself.
        std::vector<unsigned char> buffer(4096, 0xEE);
        const auto read = pl ? table->readPLLogInfo : table->readTTYLogInfo;
        EXPECT_EQ(read(QX, uint16_t(buffer.size()), 0, buffer.data(), LOCAL, SESSION), 0);
        const uint32_t count = uint32_t(get(buffer.data(), qx_tty_log::count));
        // Strictly less, because the closing zero at HEADER_SIZE + count needs a byte of its own
        // in the buffer.
        EXPECT_LT(count, buffer.size() - qx_tty_log::HEADER_SIZE);
        EXPECT_EQ(buffer[qx_tty_log::HEADER_SIZE + count], 0) << "the text ends inside the buffer";
        return std::string(reinterpret_cast<char*>(buffer.data()) + qx_tty_log::HEADER_SIZE, count);
    }

    _COMMAND_HELPER_INFO* table = nullptr;
};

struct Case {
    const char* slot;
    // Kept as text because the same string arms the failure and is searched for in the trace.
    std::string opcode;
    std::function<int(_COMMAND_HELPER_INFO*)> call;
    bool noData;  // sent with data length 0 and direction 0
};

std::vector<Case> commandCases()
{
    // Static because the lambdas use it after this function has returned. All rows share it and
    // nothing clears it in between, so no row may count on its contents.
    static unsigned char out[1024];
    return {
        {"getEventInfo", "0x01040100", [](auto* t) { return t->getEventInfo(QX, out, LOCAL, SESSION); }, false},
        {"getEventList", "0x01040300",
         [](auto* t) {
             // A list is handed out even when the command fails, so the row frees it before it
             // returns the status.
             void* list = nullptr;
             const int status = t->getEventList(QX, 1, 0, 2, &list, LOCAL, SESSION);
             EXPECT_NE(list, nullptr) << "the list is the caller's also after a failure";
             EXPECT_EQ(t->freeEventListMem(list), 0);
             return status;
         },
         false},
        {"readTTYLogInfo", "0x01090200", [](auto* t) { return t->readTTYLogInfo(QX, 256, 0, out, LOCAL, SESSION); },
         false},
        {"readPLLogInfo", "0x01090200", [](auto* t) { return t->readPLLogInfo(QX, 256, 0, out, LOCAL, SESSION); },
         false},
        {"readDEQUEUELogInfo", "0x01090200",
         [](auto* t) {
             // Starts at a known address instead of null, so the check can tell an untouched
             // pointer from one the call has set.
             void* log = out;
             uint32_t size = 0;
             const int status = t->readDEQUEUELogInfo(QX, &log, &size, LOCAL, SESSION);
             EXPECT_EQ(log, out) << "nothing handed out after a failed header";
             // It started at 0, so this value shows that the size is written even though the
             // header read failed.
             EXPECT_EQ(size, qx_dequeue_header::SIZE);
             return status;
         },
         false},
        {"clearTTYLogInfo", "0x01090100", [](auto* t) { return t->clearTTYLogInfo(QX, LOCAL, SESSION); }, true},
        {"ctrlEventClear", "0x01040200", [](auto* t) { return t->ctrlEventClear(QX, LOCAL, SESSION); }, true},
        {"getSnapDumpProperties", "0x01200100",
         [](auto* t) { return t->getSnapDumpProperties(QX, out, LOCAL, SESSION); }, false},
        {"setSnapDumpProperties", "0x01200200",
         [](auto* t) { return t->setSnapDumpProperties(QX, out, LOCAL, SESSION); }, false},
        {"readSnapDumpInfo", "0x01200300",
         [](auto* t) { return t->readSnapDumpInfo(QX, out, sizeof out, LOCAL, SESSION); }, false},
        {"readSnapDumpData", "0x01200300",
         [](auto* t) { return t->readSnapDumpData(QX, out, 1, 0, sizeof out, LOCAL, SESSION); }, false},
        {"clearSnapDumpData", "0x01200400", [](auto* t) { return t->clearSnapDumpData(QX, LOCAL, SESSION); }, true},
        {"generateOnDemandSnapDumpData", "0x01200600",
         [](auto* t) { return t->generateOnDemandSnapDumpData(QX, LOCAL, SESSION); }, true},
    };
}

TEST_F(EventLogCommands, EverySlotSendsItsCommandAndReturnsItsInjectedFailure)
{
    for (const Case& c : commandCases()) {
        // Several rows share an opcode, such as the three log reads on 0x01090200; that works
        // because each row arms its own failure and clears the trace.
        failNext(c.opcode, 0x0C);
        clearTrace();
        EXPECT_EQ(c.call(table), 0x0C) << c.slot;
        // Exactly one: a failed command is not sent again, and a slot that reads in parts stops at
        // the first failure.
        EXPECT_EQ(traced("opcode=" + c.opcode), 1) << c.slot;
        if (c.noData) {
            EXPECT_EQ(traced("opcode=" + c.opcode + " len=0 "), 1) << c.slot;
        }
    }
    // The buffer is null here too, yet the answer names the controller, so the controller is
    // checked before the buffer.
    EXPECT_EQ(table->getEventInfo(9, nullptr, LOCAL, SESSION), LAYER_NOT_IN_LIST);
    EXPECT_EQ(table->getEventInfo(QX, nullptr, LOCAL, SESSION), LAYER_NULL_ARGUMENT);
    EXPECT_EQ(table->freeEventListMem(nullptr), LAYER_NULL_FREE);
    EXPECT_EQ(table->freeDEQUEUELogMem(nullptr), LAYER_NULL_FREE);
}

TEST_F(EventLogCommands, EventsAreReadByRangeAndTheLogClears)
{
    const uint32_t first = raise(268);
    raise(269);
    const uint32_t last = raise(270);
    EXPECT_EQ(sequenceInfo(qx_evt_seq_info::newest), last);
    // Numbers are handed out without gaps: if first is 10, the three events are 10, 11 and 12, and
    // a start of 11 gives 11 and 12.
    EXPECT_EQ(listed(first, 10), (std::vector<uint32_t>{first, first + 1, last}));
    EXPECT_EQ(listed(first + 1, 10), (std::vector<uint32_t>{first + 1, last}));
    EXPECT_EQ(listed(last + 1, 10), std::vector<uint32_t>{}) << "nothing newer yet";
    int status = 0;
    // With last at 12, a start of 13 gives an empty list, while 62 is refused with a status of its
    // own.
    EXPECT_EQ(listed(last + 50, 10, &status), std::vector<uint32_t>{});
    EXPECT_EQ(status, INVALID) << "a sequence number the controller has not issued";

    // Events raised by the controller's own operations land in the log.
    ASSERT_EQ(table->disableAlarm(QX, LOCAL, SESSION), 0);
    ASSERT_EQ(table->enableAlarm(QX, LOCAL, SESSION), 0);
    // One event for each alarm call, so 13 and 14 when last is 12.
    EXPECT_EQ(listed(last + 1, 10), (std::vector<uint32_t>{last + 1, last + 2}));

    ASSERT_EQ(table->ctrlEventClear(QX, LOCAL, SESSION), 0);
    // The clear remembers the newest number at that moment, 14 in the same example, and the next
    // event becomes 15.
    EXPECT_EQ(sequenceInfo(qx_evt_seq_info::lastClear), last + 2);
    EXPECT_EQ(listed(first, 10), std::vector<uint32_t>{}) << "a start older than the log begins at its oldest";
    EXPECT_EQ(raise(271), last + 3) << "numbering goes on after a clear";
    EXPECT_EQ(listed(first, 10), (std::vector<uint32_t>{last + 3}));
}

TEST_F(EventLogCommands, AListHoldsNoMoreEventsThanTheCallerMadeRoomFor)
{
    const uint32_t first = raise(300);
    for (int i = 0; i < 5; ++i) raise(301);
    clearTrace();
    EXPECT_EQ(listed(first, 2), (std::vector<uint32_t>{first, first + 1}));
    // The length sent grows by 256 bytes for each event asked for.
    EXPECT_EQ(traced("len=776"), 1) << "2 x 256 + 264 bytes";
    clearTrace();
    EXPECT_EQ(listed(first, 0), std::vector<uint32_t>{});
    // A count of 0 still sends a command, with the smallest length.
    EXPECT_EQ(traced("len=264"), 1);
    // A controller that claims far more than it sent is held to the count asked.
    control("overclaim * 0 0x01040300 count=1");
    // Six events were raised, so only two exist from first + 4 on. The claimed count is cut to the
    // 3 asked for, not to the 2 that arrived, and the unfilled third entry reads as 0.
    EXPECT_EQ(listed(first + 4, 3), (std::vector<uint32_t>{first + 4, first + 5, 0}));
    void* list = nullptr;
    // 0x01000000 events of 256 bytes make 2^32 bytes, one more than 32 bits can hold; a wrapped
    // product would be 0 and leave a length of just 264.
    EXPECT_EQ(table->getEventList(QX, first, 0, 0x01000000, &list, LOCAL, SESSION), LAYER_NO_MEMORY)
        << "a count whose list the frame cannot describe";
    // Unlike after a failed command, no list is handed out, so there is nothing to free.
    EXPECT_EQ(list, nullptr);
}

TEST_F(EventLogCommands, ControllersWithoutDcmdFramesGetTheLibraryEventCommands)
{
    clearTrace();
    // Two calls must give two commands, so this answer is not served from a cache. The values
    // agree because nothing is raised between them.
    EXPECT_EQ(sequenceInfo(qx_evt_seq_info::newest, IT), sequenceInfo(qx_evt_seq_info::newest, IT));
    EXPECT_EQ(traced(" 7/0 "), 2);
    EXPECT_EQ(traced("len=20 "), 2);
    void* list = nullptr;
    EXPECT_EQ(table->getEventList(IT, 1, 0, 4, &list, LOCAL, SESSION), 0);
    EXPECT_EQ(table->freeEventListMem(list), 0);
    EXPECT_EQ(table->ctrlEventClear(IT, LOCAL, SESSION), 0);
    EXPECT_EQ(traced(" 7/1 "), 1);
    EXPECT_EQ(traced(" 7/2 "), 1);
    // Covers every call since the trace was cleared at the top: none of them may fall back to an
    // opcode.
    EXPECT_EQ(traced("opcode="), 0);
}

TEST_F(EventLogCommands, TheTtyLogShowsEventsUntilClearedAndThePlLogTheLinks)
{
    raise(268);
    const std::string before = ttyText();
    EXPECT_EQ(before.rfind("sim firmware", 0), 0u);
    // 268 in hexadecimal is 0x10c, the form in which the log prints the code.
    EXPECT_NE(before.find("code 0x10c"), std::string::npos) << before;
    ASSERT_EQ(table->clearTTYLogInfo(QX, LOCAL, SESSION), 0);
    EXPECT_EQ(ttyText().find("code 0x10c"), std::string::npos);
    EXPECT_NE(ttyText(true).find("phy 0: device 8"), std::string::npos);

    // A read from an offset: the offset comes back, and past the end nothing.
    unsigned char part[64] = {};
    ASSERT_EQ(table->readTTYLogInfo(QX, sizeof part, 4, part, LOCAL, SESSION), 0);
    EXPECT_EQ(get(part, qx_tty_log::offset), 4u);
    // Characters 4 to 11 of the whole text. It is read again here because the log was cleared
    // after the first copy was taken.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(part) + qx_tty_log::HEADER_SIZE, 8), ttyText().substr(4, 8));
    // An offset past the end is a success with count 0, not an error.
    ASSERT_EQ(table->readTTYLogInfo(QX, sizeof part, 100000, part, LOCAL, SESSION), 0);
    EXPECT_EQ(get(part, qx_tty_log::count), 0u);
    EXPECT_EQ(table->readTTYLogInfo(QX, 64, 0, nullptr, LOCAL, SESSION), LAYER_NULL_ARGUMENT);
}

TEST_F(EventLogCommands, TheDequeueLogIsReadInPartsAndHandedBackWhole)
{
    struct Read {
        bool events;
        // The number of commands expected: an empty log takes one read fewer than a log with
        // events.
        int reads;
    };
    for (const Read& r : {Read{true, 3}, Read{false, 2}}) {
        // The order of the rows matters: the first round adds an event, the second empties the log
        // that the first one used.
        if (r.events)
            raise(268);
        else
            ASSERT_EQ(table->ctrlEventClear(QX, LOCAL, SESSION), 0);
        void* log = nullptr;
        uint32_t size = 0;
        clearTrace();
        ASSERT_EQ(table->readDEQUEUELogInfo(QX, &log, &size, LOCAL, SESSION), 0);
        EXPECT_EQ(traced("opcode=0x01090200"), r.reads);
        ASSERT_NE(log, nullptr);
        const auto* bytes = static_cast<const unsigned char*>(log);
        const uint32_t entrySize = uint32_t(get(bytes, qx_dequeue_header::entrySize));
        const uint32_t slots = uint32_t(get(bytes, qx_dequeue_header::entrySlots));
        const uint32_t tail = uint32_t(get(bytes, qx_dequeue_header::tailLength));
        // The size counts all slots, not just the entries present, so the tail keeps its place
        // behind the last slot even when the log is empty.
        EXPECT_EQ(size, qx_dequeue_header::SIZE + slots * entrySize + tail);
        // Built without a length, so the tail must end in a zero byte inside the block.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes) + qx_dequeue_header::SIZE + slots * entrySize),
                  "sim dequeue tail");
        if (r.events) {
            // The newest event sits at index entriesPresent - 1, which exists only in the round
            // with events.
            EXPECT_EQ(get(bytes + qx_dequeue_header::SIZE +
                              entrySize * (get(bytes, qx_dequeue_header::entriesPresent) - 1),
                          u32(4, "code")),
                      268u);
        }
        EXPECT_EQ(table->freeDEQUEUELogMem(log), 0);
    }
    // A header with more entries present than it has slots would have the
    // entries read past the body: refused, nothing handed out.
    control("overclaim * 0 0x01090200 count=1");
    void* log = nullptr;
    uint32_t size = 0;
    clearTrace();
    EXPECT_EQ(table->readDEQUEUELogInfo(QX, &log, &size, LOCAL, SESSION), LAYER_NO_OWN_LIBRARY);
    EXPECT_EQ(log, nullptr);
    EXPECT_EQ(size, qx_dequeue_header::SIZE);
    // Only the header was read, so the refusal comes before any read of the body.
    EXPECT_EQ(traced("opcode=0x01090200"), 1);
}

TEST_F(EventLogCommands, SnapdumpsAreTakenReadAndClearedAndTheirPropertiesCached)
{
    unsigned char props[qx_snapdump_props::SIZE] = {};
    clearTrace();
    ASSERT_EQ(table->getSnapDumpProperties(QX, props, LOCAL, SESSION), 0);
    ASSERT_EQ(table->getSnapDumpProperties(QX, props, LOCAL, SESSION), 0);
    EXPECT_EQ(traced("opcode=0x01200100"), 1) << "the second read comes from the cache";
    put(props, qx_snapdump_props::count, 3);
    ASSERT_EQ(table->setSnapDumpProperties(QX, props, LOCAL, SESSION), 0);
    EXPECT_EQ(traced("opcode=0x01200100"), 1) << "the write itself refreshes nothing";
    // The change arrives through an event, so the cache may serve the old count for a while and
    // the test has to poll.
    EXPECT_TRUE(eventually([&] {
        // Zeroed in each poll, so a 3 can only come from the call just made.
        unsigned char now[qx_snapdump_props::SIZE] = {};
        table->getSnapDumpProperties(QX, now, LOCAL, SESSION);
        return get(now, qx_snapdump_props::count) == 3;
    })) << "the controller's event marks the properties stale";

    ASSERT_EQ(table->generateOnDemandSnapDumpData(QX, LOCAL, SESSION), 0);
    // Room for a single entry, which is why the count is asserted to be 1 before the entry is
    // read.
    unsigned char info[qx_snapdump_info::HEADER_SIZE + qx_snapdump_info::entry::SIZE] = {};
    ASSERT_EQ(table->readSnapDumpInfo(QX, info, sizeof info, LOCAL, SESSION), 0);
    ASSERT_EQ(get(info, qx_snapdump_info::dumpCount), 1u);
    const auto* entry = info + qx_snapdump_info::HEADER_SIZE;
    const uint8_t id = uint8_t(get(entry, qx_snapdump_info::entry::id));
    const uint32_t dumpSize = uint32_t(get(entry, qx_snapdump_info::entry::size));
    // More than one chunk holds: 1001 bytes would take a read of 700 and one of 301, so offsets
    // other than 0 are used too.
    ASSERT_GT(dumpSize, 1000u);

    // Read in chunks of the caller's room until the dump is whole.
    std::string dump;
    unsigned char chunk[qx_snapdump_data::HEADER_SIZE + 700];
    for (uint32_t offset = 0; offset < dumpSize;) {
        std::memset(chunk, 0, sizeof chunk);
        // This field works both ways: it goes in as the room for data, 700 bytes, and comes back
        // as the bytes delivered, so it is set again for each read.
        put(chunk, qx_snapdump_data::length, sizeof chunk - qx_snapdump_data::HEADER_SIZE);
        ASSERT_EQ(table->readSnapDumpData(QX, chunk, id, offset, sizeof chunk, LOCAL, SESSION), 0);
        const uint32_t n = uint32_t(get(chunk, qx_snapdump_data::length));
        ASSERT_EQ(get(chunk, qx_snapdump_data::offset), offset);
        // Fatal, because a length of 0 would leave the offset where it is and the loop would not
        // end.
        ASSERT_GT(n, 0u);
        dump.append(reinterpret_cast<char*>(chunk) + qx_snapdump_data::HEADER_SIZE, n);
        offset += n;
    }
    EXPECT_EQ(dump.size(), dumpSize);
    EXPECT_EQ(dump.rfind("snapdump " + std::to_string(id), 0), 0u);
    EXPECT_EQ(table->readSnapDumpData(QX, chunk, uint8_t(id + 1), 0, sizeof chunk, LOCAL, SESSION), 149)
        << "no such dump";

    ASSERT_EQ(table->clearSnapDumpData(QX, LOCAL, SESSION), 0);
    ASSERT_EQ(table->readSnapDumpInfo(QX, info, sizeof info, LOCAL, SESSION), 0);
    // The buffer still held a count of 1 from the earlier read, so the 0 was written by this call.
    EXPECT_EQ(get(info, qx_snapdump_info::dumpCount), 0u);
    // After the clear, the old id gets the same status as an id that did not exist.
    EXPECT_EQ(table->readSnapDumpData(QX, chunk, id, 0, sizeof chunk, LOCAL, SESSION), 149);
}

}  // namespace
