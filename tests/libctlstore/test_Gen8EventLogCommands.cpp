// The Gen8 event-log slots against the simulated library: the sequence
// information, counting and reading a range of the held events, the print
// strings, clearing the log; ranges outside what the controller holds,
// failures and their record, and the buffers the log read hands out.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Gen8Rig.h"
#include "libctlstore/Records.h"

namespace {

using namespace gen8rig;
using namespace records;

constexpr int SIM_INVALID = 0x03;
constexpr unsigned LIBRARY_FAILURE = 0x10000005;

class Gen8EventLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(table(), nullptr);
        for (const char* text : {"first", "second", "third"})
            newest = uint32_t(std::stoul(simrig::control(std::string("event 5 463 text=") + text).substr(3)));
    }
    uint32_t newest = 0;
};

// A range request of `count` events from `first`; the bytes the command
// must leave alone are set.
struct Range {
    unsigned char bytes[16] = {};
    Range(uint32_t first, uint32_t count)
    {
        bytes[0] = 0xA8;
        bytes[1] = 0x5C;
        put(bytes, qx8_event_range::first, first);
        put(bytes, qx8_event_range::count, count);
    }
};

TEST_F(Gen8EventLog, SequenceInformationFillsTheCallersBuffer)
{
    unsigned char info[32] = {};
    _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
    block.results[0] = info;
    ASSERT_EQ(table()->getGen8EventSeqNumber(&block), 0);
    EXPECT_EQ(get(info, vx8_event_seq::newest), newest);
    simrig::failNext("3/0", LIBRARY_FAILURE, 5);
    EXPECT_EQ(table()->getGen8EventSeqNumber(&block), int(LIBRARY_FAILURE));
    EXPECT_EQ(block.failedCommand, 0x300);
    EXPECT_EQ(block.requestWords[0], 32u);
    block.results[0] = nullptr;
    EXPECT_EQ(table()->getGen8EventSeqNumber(&block), 1047);
}

TEST_F(Gen8EventLog, CountsTheHeldEventsOfARangeAndRefusesOneOutsideThem)
{
    const struct {
        const char* name;
        uint32_t first, count;
        int status;
        uint32_t counted;
    } cases[] = {
        {"the last three", newest - 2, 10, 0, 3},
        {"one of them", newest - 1, 1, 0, 1},
        {"past the newest", newest + 5, 1, SIM_INVALID, 0},
        {"below the oldest held", 0, 4, SIM_INVALID, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Range range(c.first, c.count);
        unsigned char answer[16] = {};
        _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
        block.results[0] = range.bytes;
        block.results[1] = answer;
        EXPECT_EQ(table()->getGen8EventCount(&block), c.status);
        // Only the header kind bits and the size of the caller's request change.
        EXPECT_EQ(range.bytes[0], 0xA9);
        EXPECT_EQ(range.bytes[1], 0x5C);
        EXPECT_EQ(get(range.bytes, vx8_array_header::recordSize), 16u);
        if (c.status == 0) {
            EXPECT_EQ(get(answer, qx8_event_count::count), c.counted);
        } else {
            EXPECT_EQ(block.failedCommand, 0x301);
            EXPECT_EQ(block.requestWords[0], 16u);
            EXPECT_EQ(block.requestWords[1], 16u);
        }
    }
    _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
    EXPECT_EQ(table()->getGen8EventCount(&block), 1025);  // no request
}

TEST_F(Gen8EventLog, ReadsARangeIntoFourBuffersTheCallerFrees)
{
    Range range(newest - 2, 3);
    _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
    block.results[0] = range.bytes;
    ASSERT_EQ(table()->getGen8EventLog(&block, 3), 0);
    const unsigned char* events = static_cast<unsigned char*>(block.results[1]);
    ASSERT_EQ(get(events, vx8_array_header::count), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        const unsigned char* record = events + vx8_event_record::FIRST + vx8_event_record::SIZE * i;
        EXPECT_EQ(get(record, vx8_event_record::sequence), newest - 2 + i);
        // In the numbering the layer's clients see live events in.
        EXPECT_EQ(get(record, vx8_event_record::code), 0x2000u + 463);
    }
    // The descriptions area: from byte 8, a 16-bit length, two bytes and
    // the text, per event; the print strings each hold their own size (in
    // byte 0) and the text from byte 4; the argument records theirs at 4.
    const unsigned char* descriptions = static_cast<const unsigned char*>(block.results[2]);
    const unsigned char* prints = static_cast<const unsigned char*>(block.results[4]);
    const unsigned char* arguments = static_cast<const unsigned char*>(block.results[3]);
    std::size_t at = 8, printAt = 8, argumentAt = 8;
    std::string third, thirdPrint;
    for (int i = 0; i < 3; ++i) {
        const std::size_t length = descriptions[at] | descriptions[at + 1] << 8;
        third.assign(reinterpret_cast<const char*>(descriptions + at + 4), length);
        at += 4 + length;
        thirdPrint = reinterpret_cast<const char*>(prints + printAt + 4);
        printAt += prints[printAt];
        const std::uint32_t argumentLength = vx8_argument_record::DATA + qx_evt_detail::ARGS_SIZE;
        EXPECT_EQ(get(arguments + argumentAt, vx8_argument_record::length), argumentLength);
        argumentAt += argumentLength;
    }
    EXPECT_EQ("third", third);
    EXPECT_EQ("third", thirdPrint);
    for (int i = 1; i <= 4; ++i) table()->freeGen8HelperMem(block.results[i]);

    // A range of none still sends, with the smallest buffers.
    block = params(FIRST);
    block.results[0] = range.bytes;
    simrig::clearTrace();
    ASSERT_EQ(table()->getGen8EventLog(&block, 0), 0);
    EXPECT_EQ(commandsOf(0x302, FIRST), 1);
    EXPECT_EQ(get(block.results[1], vx8_array_header::count), 0u);
    for (int i = 1; i <= 4; ++i) table()->freeGen8HelperMem(block.results[i]);
}

TEST_F(Gen8EventLog, AFailedReadHandsOutNothingAndRecordsItsBufferSizes)
{
    Range beyond(newest + 1, 255);
    _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
    block.results[0] = beyond.bytes;
    for (int i = 1; i <= 4; ++i) block.results[i] = &block;
    EXPECT_EQ(table()->getGen8EventLog(&block, 255), SIM_INVALID);
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(block.results[i], &block);
    EXPECT_EQ(block.failedCommand, 0x302);
    // 6128, 130564, 261124 and 130564 bytes asked for.
    EXPECT_EQ(block.requestWords[1], 255u);
    EXPECT_EQ(block.requestWords[2], 21760u);
    EXPECT_EQ(block.requestWords[3], 21760u);
    EXPECT_EQ(block.requestWords[4], 26112u);
    block.results[0] = nullptr;
    simrig::clearTrace();
    EXPECT_EQ(table()->getGen8EventLog(&block, 1), 1025);
    EXPECT_EQ(commandsOf(0x302, FIRST), 0);
}

TEST_F(Gen8EventLog, PrintStringsOfAHeldEvent)
{
    char description[4096] = {}, details[4096] = {};
    _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
    block.results[0] = description;
    block.results[1] = details;
    ASSERT_EQ(table()->getGen8EventPrintStrings(&block, newest - 1), 0);
    EXPECT_STREQ(description, "second");
    EXPECT_STREQ(details, "code=8655 locale=0");
    EXPECT_EQ(table()->getGen8EventPrintStrings(&block, newest + 1), SIM_INVALID);
    EXPECT_EQ(block.failedCommand, 0x303);
    EXPECT_EQ(block.requestWords[0], uintptr_t(description));
    block.results[1] = nullptr;
    EXPECT_EQ(table()->getGen8EventPrintStrings(&block, newest), 1047);
}

TEST_F(Gen8EventLog, ClearingEmptiesTheLogWithAPacketOfNoDescriptors)
{
    _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
    simrig::clearTrace();
    ASSERT_EQ(table()->clearGen8Event(&block), 0);
    EXPECT_EQ(simrig::traced("vorlex8 0x304 ctrl=0 buffers=0 status=0x0"), 1);
    Range range(newest - 2, 3);
    unsigned char answer[16] = {};
    block.results[0] = range.bytes;
    block.results[1] = answer;
    EXPECT_EQ(table()->getGen8EventCount(&block), SIM_INVALID);
    unsigned char info[32] = {};
    block.results[0] = info;
    ASSERT_EQ(table()->getGen8EventSeqNumber(&block), 0);
    EXPECT_EQ(get(info, vx8_event_seq::lowestHeld), newest + 1);
    simrig::failNext("3/4", LIBRARY_FAILURE, 5);
    block.failedCommand = 0;
    EXPECT_EQ(table()->clearGen8Event(&block), int(LIBRARY_FAILURE));
    EXPECT_EQ(block.failedCommand, 0);
}

}  // namespace
