// The Gen8 configuration slots against the simulated library: the
// configuration read (with its re-read of outgrown lists), configuration
// added and cleared, spares made and removed, foreign configurations, the
// property reads and writes, the query lists and the span list; failures
// of the firmware and of the library with the failed-command record; and
// cached answers that agree with the simulator after the changes' events.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "Gen8Rig.h"
#include "libctlstore/Records.h"

namespace {

using namespace gen8rig;
using namespace records;
namespace op = opcodes::gen8;
namespace cfg = qx8_config;

// Firmware statuses come back from a slot as its plain int result, so the tests compare against
// these values directly.
constexpr unsigned FW_FAILURE = 0x2D;
constexpr unsigned FW_INVALID = 0x03;
constexpr unsigned FW_WRONG_STATE = 0x0C;
constexpr unsigned FW_PD_UNSUPPORTED = 0x0B;  // a drive the command cannot take
// Stands for a failure below the firmware; a slot that meets it hands this value back unchanged.
constexpr unsigned LIBRARY_FAILURE = 0x10000005;

// The list must start with an array header, since the count is read from there and narrowed to 16
// bits.
uint16_t countOf(const void* list) { return uint16_t(get(list, vx8_array_header::count)); }

// A list of `count` zeroed elements of `size` bytes behind an array header.
struct List {
    // Eight header bytes followed by the elements: List(32, 5) takes 8 + 32 x 5 = 168 bytes.
    std::vector<unsigned char> bytes;
    // An empty list still has its eight header bytes, so a slot can be handed a list with count 0
    // instead of a null pointer. The header's countCopy stays zero here.
    List(uint16_t size, uint16_t count) : bytes(8 + size * count, 0)
    {
        put(bytes.data(), vx8_array_header::kind, vx8_array_header::ARRAY);
        put(bytes.data(), vx8_array_header::count, count);
        put(bytes.data(), vx8_array_header::elementSize, size);
    }
    // The step comes from the header rather than from a stored member: with 16-byte elements,
    // at(2) is byte 8 + 32 = 40. The index must be below the count the list was built with.
    unsigned char* at(size_t i) { return bytes.data() + 8 + get(bytes.data(), vx8_array_header::elementSize) * i; }
};

// The six lists of a configuration to add: arrays {persistent id, drive
// persistent ids} and logical drives {target id, RAID level, array}.
struct NewConfiguration {
    // The position in this array is also the position in the block's results, and the first number
    // of each pair is that list's element size. A configuration with no logical drives keeps lists
    // 2 to 5 present but empty.
    List lists[6] = {{32, 0}, {16, 0}, {24, 0}, {40, 0}, {72, 0}, {8, 0}};
    // Nothing is validated here, so a test can describe a configuration the firmware must refuse,
    // such as an unknown drive or a span on an array that is not listed.
    NewConfiguration(const std::vector<std::pair<uint16_t, std::vector<uint16_t>>>& arrays,
                     const std::vector<std::array<uint16_t, 3>>& lds)
    {
        // The drive map is one flat list over the arrays, so its length is the sum of their
        // drives: arrays of 1 and 2 drives need 3 entries.
        size_t members = 0;
        for (const auto& a : arrays) members += a.second.size();
        lists[0] = List(32, uint16_t(arrays.size()));
        lists[1] = List(16, uint16_t(members));
        lists[2] = List(24, uint16_t(lds.size()));
        lists[3] = List(40, uint16_t(lds.size()));
        lists[4] = List(72, uint16_t(lds.size()));
        lists[5] = List(8, uint16_t(lds.size()));
        // Runs on across the arrays and is not reset between them. {1, {4, 5}} fills two entries,
        // (array 1, drive 4) and (array 1, drive 5).
        size_t m = 0;
        for (size_t i = 0; i < arrays.size(); ++i) {
            put(lists[0].at(i), cfg::array_element::persistentId, arrays[i].first);
            for (uint16_t drive : arrays[i].second) {
                put(lists[1].at(m), cfg::drive_map_element::arrayId, arrays[i].first);
                put(lists[1].at(m++), cfg::drive_map_element::driveId, drive);
            }
        }
        // Logical drive i takes entry i of lists 2 and 5, one span per drive. {7, 0, 1} means
        // target id 7, RAID level 0, on array 1. Lists 3 and 4 get an element for it as well, but
        // it stays zeroed.
        for (size_t i = 0; i < lds.size(); ++i) {
            put(lists[2].at(i), cfg::ld_element::targetId, lds[i][0]);
            put(lists[2].at(i), cfg::ld_element::raidLevel, lds[i][1]);
            // The target id is repeated because the span entry names its logical drive by it. With
            // 0xFF, where the firmware picks the id, both entries carry 0xFF.
            put(lists[5].at(i), cfg::span_element::targetId, lds[i][0]);
            put(lists[5].at(i), cfg::span_element::arrayId, lds[i][2]);
        }
    }
    // The block borrows pointers into this object, so the object has to outlive the call and any
    // later use of block.results.
    int add(_COMMAND_HELPER_8_PARAMETERS& block)
    {
        for (int i = 0; i < 6; ++i) block.results[i] = lists[i].bytes.data();
        return table()->addGen8ConfigurationData(&block);
    }
};

// The simulator's control socket opens with the library, which the table loads.
class Gen8Configuration : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so the tests may call through table()
    // without checking it again.
    void SetUp() override { ASSERT_NE(table(), nullptr); }
};

// The first Gen8 controller is entry 5 of the simulator's model. Each call returns a fresh
// snapshot by value, so a copy taken before a change does not follow it.
nlohmann::json dumped() { return simrig::modelController(5); }

// Turns a drive's persistent id into the reference that commands such as removeSpareDrive take.
// The two are different numbers, and the reference is looked up at the time of the call.
uint32_t driveReference(uint16_t persistentId)
{
    // Held in a named variable because the loop runs over a part of it; a temporary would be
    // destroyed before the first iteration.
    const nlohmann::json model = dumped();
    for (const auto& d : model["drives"])
        if (d["persistentId"].get<unsigned>() == persistentId) return d["reference"].get<uint32_t>();
    // An id that no drive has gives 0 rather than a test failure.
    return 0;
}

// The failed-command record keeps the address of the request frame as an integer in its first
// word. This may be called only after a failure that left a record, as the word is turned back
// into a pointer and read.
uint32_t frameOpcode(const _COMMAND_HELPER_8_PARAMETERS& block)
{
    return uint32_t(get(reinterpret_cast<const void*>(uintptr_t(block.requestWords[0])), vx8_request_frame::opcode));
}

// The twelve configuration lists, read through the slot.
struct ConfigurationRead {
    // To be checked before count() or element() is used: after a failed read there are no lists to
    // index.
    int status;
    // Copies, so they stay readable after the slot's own buffers have been given back.
    std::vector<std::vector<unsigned char>> lists;
    // With bypass set the read goes to the controller even when the cache could answer it.
    explicit ConfigurationRead(bool bypass = false)
    {
        _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
        block.bypassCache = bypass;
        status = table()->getGen8ConfigurationData(&block);
        for (int i = 0; status == 0 && i < 12; ++i) {
            const auto* l = static_cast<const unsigned char*>(block.results[i]);
            // The length to copy comes from the list's own header, 8 + count x element size,
            // because the lists differ in both numbers.
            lists.emplace_back(l, l + 8 + countOf(l) * get(l, vx8_array_header::elementSize));
        }
        // Runs after the copies are made, and also when the read failed.
        table()->freeHelperAllocatedMemory(&block, 12);
    }
    uint16_t count(int list) const { return countOf(lists[list].data()); }
    // Uses the element size the controller's list reported, not one assumed by the test.
    const unsigned char* element(int list, size_t i) const
    {
        return lists[list].data() + 8 + get(lists[list].data(), vx8_array_header::elementSize) * i;
    }
};

TEST_F(Gen8Configuration, ReadListsTheArraysDrivesLogicalDrivesAndSparesFromTheCache)
{
    resetCache();
    // The first two rounds each reach the controller and the third is answered from the cache,
    // which gives the total of two sends checked after the loop. The contents must be the same
    // either way.
    for (int round = 0; round < 3; ++round) {
        ConfigurationRead read;
        ASSERT_EQ(read.status, 0);
        EXPECT_EQ(read.count(0), 1);  // one array
        EXPECT_EQ(read.count(1), 4);  // of four drives
        EXPECT_EQ(read.count(2), 2);  // two logical drives
        EXPECT_EQ(read.count(5), 2);  // one span each
        EXPECT_EQ(read.count(6), 1);  // one spare
        EXPECT_EQ(get(read.element(6, 0), cfg::spare_element::driveId), 4u);
    }
    // Lists that fit their first buffers cost no second command; the entry is clean after its second read.
    EXPECT_EQ(sendsOf(op::GET_CONFIG_DATA), 2);
}

TEST_F(Gen8Configuration, AListThatOutgrowsItsFirstBufferIsReadAgainAtItsNeed)
{
    // Drives 0 to 3 start in array 0 and drive 4 as a spare, so the old configuration has to go
    // before five new arrays can take drives 0 to 4.
    _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
    ASSERT_EQ(table()->clearGen8Configuration(&block, 0), 0);
    // Five arrays need 5 x 32 + 8 = 168 bytes.
    NewConfiguration five({{0, {0}}, {1, {1}}, {2, {2}}, {3, {3}}, {4, {4}}}, {});
    ASSERT_EQ(five.add(block), 0);
    // The second command must come with and without the cache, so both paths are run against the
    // same five arrays.
    for (bool bypass : {false, true}) {
        SCOPED_TRACE(bypass);
        // Without a reset the second pass would start from what the first one cached and sent.
        resetCache();
        ConfigurationRead read(bypass);
        ASSERT_EQ(read.status, 0);
        ASSERT_EQ(read.count(0), 5);
        // The last element is checked because it lies in the part that a buffer too small for five
        // arrays would cut off.
        EXPECT_EQ(get(read.element(0, 4), cfg::array_element::persistentId), 4u);
        EXPECT_EQ(read.count(1), 5);
        // One command finds out the size needed and one reads at that size, in either mode.
        EXPECT_EQ(sendsOf(op::GET_CONFIG_DATA), 2);
    }
}

TEST_F(Gen8Configuration, AddedConfigurationMustNameFreeDrivesAndArrays)
{
    // The status is what the slot must return; 0 marks the one request that is accepted.
    struct Case {
        const char* name;
        std::vector<std::pair<uint16_t, std::vector<uint16_t>>> arrays;
        std::vector<std::array<uint16_t, 3>> lds;
        int status;
    };
    const Case cases[] = {
        {"a drive that does not exist", {{1, {99}}}, {}, FW_INVALID},
        {"a drive already in an array", {{1, {0}}}, {}, FW_PD_UNSUPPORTED},
        {"an array id in use", {{0, {5}}}, {}, FW_WRONG_STATE},
        {"a logical drive on an unknown array", {{1, {5}}}, {{{7, 0, 9}}}, FW_INVALID},
        {"a target id in use", {{1, {5}}}, {{{0, 0, 1}}}, FW_INVALID},
        // The second drive leaves its target id to the firmware (0xFF).
        {"a free drive", {{1, {5}}}, {{{7, 0, 1}}, {{0xFF, 0, 1}}}, 0},
    };
    // The order matters: the accepted case comes last, since it uses up drive 5 and array id 1,
    // which the refused cases before it rely on being free.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
        NewConfiguration configuration(c.arrays, c.lds);
        EXPECT_EQ(configuration.add(block), c.status);
        // The checks below read the failed-command record, which the accepted request is not
        // expected to fill.
        if (c.status == 0) continue;
        EXPECT_EQ(block.failedCommand, 0x0202);
        EXPECT_EQ(frameOpcode(block), op::ADD_CONFIG_DATA);
        EXPECT_EQ(block.requestWords[2], c.arrays.size());  // array elements
        EXPECT_EQ(block.requestWords[4], c.lds.size());     // logical-drive elements
    }
    // Two logical drives from the start plus the two of the accepted request; a refused case that
    // had left something behind would raise the number.
    nlohmann::json vds = dumped()["virtualDrives"];
    ASSERT_EQ(vds.size(), 4u);
    EXPECT_EQ(vds[2]["targetId"], 7);
    // The lowest target id neither the controller nor the request holds.
    std::vector<unsigned> taken;
    // The first three entries are the two original drives and target 7, everything that was taken
    // when the firmware chose an id for the fourth.
    for (std::size_t i = 0; i < 3; ++i) taken.push_back(vds[i]["targetId"].get<unsigned>());
    // Worked out from the model instead of written down: with 0, 1 and 7 taken, the loop stops at
    // 2.
    unsigned lowest = 0;
    while (std::find(taken.begin(), taken.end(), lowest) != taken.end()) ++lowest;
    EXPECT_EQ(vds[3]["targetId"], lowest);
    // A list the caller did not hand in is refused before anything is sent.
    _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
    // The cases above have sent this opcode several times, so the trace is emptied before
    // expecting none.
    simrig::clearTrace();
    EXPECT_EQ(table()->addGen8ConfigurationData(&block), 1047);
    EXPECT_EQ(sendsOf(op::ADD_CONFIG_DATA), 0);
}

// While virtual drive 1 grows its array (array 0, drives 0 to 3) by the
// free drive 5, the firmware places no new logical drive on the array.
TEST_F(Gen8Configuration, AnArrayAnExpansionGrowsTakesNoNewLogicalDrive)
{
    // The expansion is described in two parts: this record names the logical drive and says how
    // many drives are added, and the list after it names them. The number 1 here has to match the
    // one element there.
    unsigned char expansion[qx8_ld_oce_params::SIZE] = {};
    put(expansion, qx8_ld_oce_params::ldRef, dumped()["virtualDrives"][1]["reference"].get<uint32_t>());
    put(expansion, qx8_ld_oce_params::addDrives, 1);
    List added(qx8_pd_ref::ENTRY_SIZE, 1);
    put(added.at(0), qx8_pd_ref::deviceId, 5);
    _COMMAND_HELPER_8_PARAMETERS start = params(FIRST);
    start.results[0] = expansion;
    start.results[1] = added.bytes.data();
    // The expansion has to be under way, not finished, when the new logical drive is asked for
    // below.
    ASSERT_EQ(table()->startGen8LogicalDriveOCE(&start), 0);
    // The model counts drive 5 as a member from the start of the expansion, so the request below
    // has to name five drives to describe the array as it now is.
    ASSERT_EQ(dumped()["arrays"][0]["drives"], nlohmann::json::array({0, 1, 2, 3, 5}));

    _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
    // An existing array is named with its current members, and a RAID 5 logical drive with the
    // unused target id 7 is asked for on it, which leaves the running expansion as the reason for
    // the refusal.
    NewConfiguration configuration({{0, {0, 1, 2, 3, 5}}}, {{{7, 5, 0}}});
    EXPECT_EQ(configuration.add(block), int(FW_WRONG_STATE));
    EXPECT_EQ(dumped()["virtualDrives"].size(), 2u);
}

// Commands that change the configuration, each with what it needs.
struct WriteCase {
    const char* name;
    uint32_t opcode;
    // True for commands that first read the controller's reference to put into their request. If
    // that read fails, the command itself is not sent and no record is left.
    bool carriesReference;
    // Takes the block by reference so that a case can also fill in the buffers its slot needs.
    std::function<int(_COMMAND_HELPER_8_PARAMETERS&)> call;
};

std::vector<WriteCase> writeCases()
{
    // Static because the block still points at it after the lambda has returned, and the lambdas
    // capture nothing.
    static unsigned char spare[16];
    return {
        {"clear", op::CLEAR_CONFIG, true, [](auto& b) { return table()->clearGen8Configuration(&b, 1); }},
        {"import", op::IMPORT_FOREIGN_CONFIG, true, [](auto& b) { return table()->importGen8ForeignConfigration(&b); }},
        {"clear foreign", op::CLEAR_FOREIGN_CONFIG, true,
         [](auto& b) { return table()->clearGen8ForeignConfigration(&b); }},
        {"remove spare", op::REMOVE_SPARE_DRIVE, false,
         [](auto& b) { return table()->removeSpareDrive(&b, driveReference(4)); }},
        {"assign spare", op::ASSIGN_SPARE_DRIVE, false,
         [](auto& b) {
             // Cleared for every call, since the slot writes into the caller's record, for one its
             // size.
             std::memset(spare, 0, sizeof spare);
             put(spare, qx8_spare_record::driveId, 5);
             b.results[0] = spare;
             return table()->assignSpareDrive(&b, 0);
         }},
    };
}

TEST_F(Gen8Configuration, AFirmwareFailureLeavesTheRecordWithTheRequestFrame)
{
    for (const WriteCase& c : writeCases()) {
        SCOPED_TRACE(c.name);
        simrig::failNext(c.opcode == op::CLEAR_CONFIG            ? "0x04030000"
                         : c.opcode == op::IMPORT_FOREIGN_CONFIG ? "0x04090300"
                         : c.opcode == op::CLEAR_FOREIGN_CONFIG  ? "0x04090400"
                         : c.opcode == op::REMOVE_SPARE_DRIVE    ? "0x04050000"
                                                                 : "0x04040000",
                         FW_FAILURE, 5);
        _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
        // The slot returns the firmware's status itself, and the same status is found again in the
        // record's copy below.
        EXPECT_EQ(c.call(block), int(FW_FAILURE));
        EXPECT_EQ(block.failedCommand, 0x0202);
        EXPECT_EQ(frameOpcode(block), c.opcode);
        EXPECT_EQ(get(block.statusCopy, u16(32, "fwStatus")), FW_FAILURE);
    }
    // Nothing changed.
    EXPECT_EQ(dumped()["virtualDrives"].size(), 2u);
    // Of the five commands, clear would have emptied this list, remove would have taken its entry
    // away and assign would have added one.
    EXPECT_EQ(dumped()["spares"].size(), 1u);
}

TEST_F(Gen8Configuration, ALibraryFailureOfTheReferenceReadSendsNothing)
{
    for (const WriteCase& c : writeCases()) {
        SCOPED_TRACE(c.name);
        simrig::clearTrace();
        // The failure is met by the first library command of the slot: the reference read where
        // there is one, otherwise the configuration command itself. That is why the two groups
        // below differ.
        simrig::failNext("2/2", LIBRARY_FAILURE, 5);
        _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
        EXPECT_EQ(c.call(block), int(LIBRARY_FAILURE));
        if (c.carriesReference) {
            EXPECT_EQ(block.failedCommand, 0);  // no record for a reference that could not be read
            EXPECT_EQ(sendsOf(c.opcode), 0);
        } else {
            // The spare commands have no read in front, so it is their own command that failed and
            // it leaves the usual record.
            EXPECT_EQ(block.failedCommand, 0x0202);
        }
        simrig::control("clear");
    }
}

TEST_F(Gen8Configuration, SparesAreRemovedAndAssignedByReferenceAndPersistentId)
{
    // The three refused removals come first, while drive 4 is still a spare, so the accepted one
    // afterwards also shows that they left it in place.
    _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
    EXPECT_EQ(table()->removeSpareDrive(&block, driveReference(5)), int(FW_PD_UNSUPPORTED));     // not a spare
    // The low half, 0x63, is 99, an id that no drive has.
    EXPECT_EQ(table()->removeSpareDrive(&block, 0x00FF0063), int(FW_INVALID));                   // no such drive
    // Adding 0x10000 changes the upper half alone, so the reference still points to drive 4 but no
    // longer matches it exactly.
    EXPECT_EQ(table()->removeSpareDrive(&block, driveReference(4) + 0x10000), int(FW_INVALID));  // stale sequence
    ASSERT_EQ(table()->removeSpareDrive(&block, driveReference(4)), 0);
    EXPECT_TRUE(dumped()["spares"].empty());

    // A dedicated spare of array 0; with an empty array list the command carries three descriptors.
    unsigned char spare[16] = {};
    // Assigning names the drive by its persistent id, while removing it above took the reference.
    put(spare, qx8_spare_record::driveId, 4);
    List arrays(8, 1);
    put(arrays.at(0), cfg::spare_array_element::arrayId, 0);
    block.results[0] = spare;
    block.results[1] = arrays.bytes.data();
    simrig::clearTrace();
    ASSERT_EQ(table()->assignSpareDrive(&block, 1), 0);
    // The array list travels as a buffer of its own, which makes four; the empty list further down
    // is left out and makes three.
    EXPECT_EQ(simrig::traced("opcode=0x4040000 buffers=4"), 1);
    // The caller leaves the record's size at zero and the slot fills it in, in the caller's own
    // buffer.
    EXPECT_EQ(get(spare, vx8_array_header::recordSize), 16u);
    ASSERT_EQ(dumped()["spares"].size(), 1u);
    EXPECT_EQ(dumped()["spares"][0]["dedicated"], true);
    EXPECT_EQ(dumped()["spares"][0]["arrays"], nlohmann::json::array({0}));

    List none(8, 0);
    block.results[1] = none.bytes.data();
    // A marker value: if the slot recorded a count for the empty list, it would overwrite the 77.
    block.requestWords[3] = 77;
    simrig::clearTrace();
    EXPECT_EQ(table()->assignSpareDrive(&block, 0), int(FW_PD_UNSUPPORTED));  // already a spare
    EXPECT_EQ(simrig::traced("opcode=0x4040000 buffers=3"), 1);
    EXPECT_EQ(block.requestWords[2], 0u);   // (16 - 8) / 16
    EXPECT_EQ(block.requestWords[3], 77u);  // no list was sent
    // A missing spare record is refused by the slot with 1047, the same status as a missing list
    // of a new configuration.
    block.results[0] = nullptr;
    EXPECT_EQ(table()->assignSpareDrive(&block, 0), 1047);
}

// One device's map change sent to the first controller, whose functions
// are referenced by their numbers: action 0 assigns, 1 removes.
int mapChange(bool logical, uint32_t reference, uint32_t function, uint8_t action)
{
    // A header and a single element, whose size depends on the kind of device: 12 bytes for a
    // logical drive, 24 for a physical one.
    std::vector<unsigned char> map(8 + (logical ? 4 : 16), 0);
    put(map.data(), vx8_array_header::kind, vx8_array_header::ARRAY);
    put(map.data(), vx8_array_header::count, 1);
    put(map.data(), vx8_array_header::countCopy, 1);
    put(map.data(), vx8_array_header::elementSize, logical ? 4 : 16);
    // The reference fills the first four bytes of the element; for a drive the other twelve stay
    // zero.
    std::memcpy(map.data() + 8, &reference, 4);
    _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
    // The function number takes input bytes 0 to 3 and the action byte 4.
    std::memcpy(block.inputs, &function, 4);
    block.inputs[4] = action;
    block.results[0] = map.data();
    return logical ? table()->setGen8ControllerFunctionLdMap(&block)
                   : table()->setGen8ControllerFunctionPdAUMap(&block);
}

// A device belongs to one function's map: the firmware gives none that
// another function has and removes none the function does not have, and a
// drive a function has joins no array and becomes no spare until the
// function's REMOVE frees it, nor is it cleared or erased meanwhile.
// Function 1 starts with logical drive 0.
TEST_F(Gen8Configuration, AFunctionsDeviceGoesToNoOtherFunctionArrayOrSpare)
{
    constexpr uint8_t ASSIGN = 0, REMOVE = 1;
    // The same number as FW_WRONG_STATE, named apart because here it answers for a logical drive
    // the command cannot take.
    constexpr int FW_LD_UNSUPPORTED = 0x0C;
    const auto functions = [] { return dumped()["gen8"]["functions"]; };
    // The whole function list is kept, so the comparison after the refused changes would show a
    // change to any function, not just to the one addressed.
    const nlohmann::json start = functions();
    const uint32_t first = dumped()["virtualDrives"][0]["reference"],
                   second = dumped()["virtualDrives"][1]["reference"];
    // Logical drive 0 is in function 1's map, so function 0 cannot have it.
    EXPECT_EQ(mapChange(true, first, 0, ASSIGN), FW_LD_UNSUPPORTED);
    EXPECT_EQ(mapChange(true, second, 1, REMOVE), FW_LD_UNSUPPORTED);
    EXPECT_EQ(mapChange(false, driveReference(5), 1, REMOVE), int(FW_PD_UNSUPPORTED));
    EXPECT_EQ(functions(), start);

    ASSERT_EQ(mapChange(false, driveReference(5), 1, ASSIGN), 0);
    // A second baseline, now with drive 5 in function 1's map; the refusals that follow must leave
    // it as it is.
    const nlohmann::json mapped = functions();
    EXPECT_EQ(mapChange(false, driveReference(5), 0, ASSIGN), int(FW_PD_UNSUPPORTED));
    _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
    unsigned char spare[16] = {};
    put(spare, qx8_spare_record::driveId, 5);
    block.results[0] = spare;
    EXPECT_EQ(table()->assignSpareDrive(&block, 0), int(FW_PD_UNSUPPORTED));
    // A fresh block drops the spare record and the failure left by the call before, so neither
    // leaks into the next request.
    block = params(FIRST);
    NewConfiguration single({{1, {5}}}, {{{7, 0, 1}}});
    EXPECT_EQ(single.add(block), int(FW_PD_UNSUPPORTED));
    // Nor is it cleared or erased: that would wipe what the function's host keeps on it.
    block = params(FIRST);
    // These two operations are given the drive twice, by persistent id here and by reference in
    // the argument or the record.
    block.secondId = 5;
    EXPECT_EQ(table()->startGen8PhysicalDiskClearOperation(&block, driveReference(5)), int(FW_PD_UNSUPPORTED));
    unsigned char erase[24] = {};
    put(erase, u32(8, "ref"), driveReference(5));
    block = params(FIRST);
    block.secondId = 5;
    block.results[0] = erase;
    EXPECT_EQ(table()->startGen8PhysicalDiskErase(&block), int(FW_PD_UNSUPPORTED));
    // An empty object means that neither the clear nor the erase was started on the drive.
    EXPECT_EQ(dumped()["drives"][5]["operations"], nlohmann::json::object());
    EXPECT_EQ(functions(), mapped);
    EXPECT_EQ(dumped()["virtualDrives"].size(), 2u);

    // Once the drive is freed, the spare record that was refused above is accepted unchanged, so
    // the function's map was the reason for the refusal.
    ASSERT_EQ(mapChange(false, driveReference(5), 1, REMOVE), 0);
    block = params(FIRST);
    block.results[0] = spare;
    EXPECT_EQ(table()->assignSpareDrive(&block, 0), 0);
}

TEST_F(Gen8Configuration, CachedAnswersAgreeWithTheControllerAfterTheChangesEvents)
{
    // Controllers deliver their events once a client has registered.
    ASSERT_GE(table()->registerGen8EvtCallback([](_VX8_AEN_CALLBACK_DETAIL, _VX8_CB_PARAMS, const char*,
                                                  unsigned char) { return 0; },
                                               simrig::LOCAL),
              0);
    // Starts from an unread cache, so the two reads that follow are the ones that bring the entry
    // to its clean state.
    resetCache();
    ConfigurationRead before;
    ASSERT_EQ(before.status, 0);
    // Needed although its result is not used: an entry is clean only after its second read, and
    // the dirty mark awaited below must come from the events, not from the first read.
    ConfigurationRead warm;  // clean now
    _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
    // Drive 4 has to stop being a spare before the mirror can take it.
    ASSERT_EQ(table()->removeSpareDrive(&block, driveReference(4)), 0);
    NewConfiguration mirror({{1, {4, 5}}}, {{{2, 1, 1}}});
    ASSERT_EQ(mirror.add(block), 0);
    // The events (spare removed, drive states, logical drive created) mark the cached configuration dirty.
    ASSERT_TRUE(simrig::eventually([] { return dirtyOf(FIRST, op::GET_CONFIG_DATA, 0) == 1; }));
    ConfigurationRead after;
    ASSERT_EQ(after.status, 0);
    const nlohmann::json model = dumped();
    // Fatal on a mismatch, since the loops below index the lists by the model's sizes.
    ASSERT_EQ(after.count(0), model["arrays"].size());
    ASSERT_EQ(after.count(2), model["virtualDrives"].size());
    EXPECT_EQ(after.count(6), model["spares"].size());
    for (size_t i = 0; i < model["virtualDrives"].size(); ++i) {
        const auto& v = model["virtualDrives"][i];
        EXPECT_EQ(get(after.element(2, i), cfg::ld_element::targetId), v["targetId"].get<unsigned>());
        EXPECT_EQ(get(after.element(2, i), cfg::ld_element::reference), v["reference"].get<unsigned>());
    }
    // Counts through the flat drive map across the arrays: with arrays of 4 and 2 drives, entries
    // 0 to 3 must name the first array and 4 and 5 the second.
    size_t member = 0;
    for (const auto& a : model["arrays"])
        for (size_t k = 0; k < a["drives"].size(); ++k, ++member)
            EXPECT_EQ(get(after.element(1, member), cfg::drive_map_element::arrayId), a["reference"].get<unsigned>());
    // Holds only if the map has no entries beyond the drives of the model's arrays.
    EXPECT_EQ(member, after.count(1));
}

TEST_F(Gen8Configuration, ForeignScanHandsOutBothListsAndItsRecordEvenOnSuccess)
{
    _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
    ASSERT_EQ(table()->scanGen8ForeignConfigration(&block), 0);
    ASSERT_NE(block.results[0], nullptr);
    ASSERT_NE(block.results[1], nullptr);
    // This controller has no foreign drives, yet the list is still handed out, with count 0.
    EXPECT_EQ(countOf(block.results[0]), 0);
    // The record is filled although the scan succeeded, so failedCommand alone does not tell a
    // caller that a scan failed.
    EXPECT_EQ(block.failedCommand, 0x0202);
    EXPECT_EQ(block.requestWords[2], 254u);  // (1024 - 8) / 4
    table()->freeHelperAllocatedMemory(&block, 2);

    simrig::failNext("0x04090100", FW_FAILURE, 5);
    ASSERT_EQ(table()->scanGen8ForeignConfigration(&block), int(FW_FAILURE));
    EXPECT_NE(block.results[0], nullptr);  // handed out whatever the outcome
    // The lists belong to the caller after a failure too, and have to be given back in the same
    // way.
    table()->freeHelperAllocatedMemory(&block, 2);

    block = params(FIRST);
    ASSERT_EQ(table()->readGen8ForeignConfigrationData(&block), 0);
    for (int i = 0; i < 13; ++i) EXPECT_NE(block.results[i], nullptr) << i;
    EXPECT_EQ(get(block.results[10], vx8_array_header::recordSize), 8u);
    EXPECT_EQ(table()->importGen8ForeignConfigration(&block), int(FW_WRONG_STATE));  // nothing foreign
}

TEST_F(Gen8Configuration, PropertyWritesAreKeptAndTheExtendedFormCarriesDataBothWays)
{
    struct Case {
        const char* name;
        // The size is what the slot must write into the header of the caller's record; the two
        // opcodes tell the plain form from the extended one in the trace.
        uint32_t size, setOpcode, extendedOpcode;
        // The second argument selects the form: 0 sends the properties alone, 1 also sends the
        // data and takes an answer of the given length through the reply pointer.
        int (*set)(_COMMAND_HELPER_8_PARAMETERS*, uint8_t, const void*, void*, void**, uint32_t);
        int (*read)(_COMMAND_HELPER_8_PARAMETERS*);
        uint32_t controller;
    };
    // The controller with functions runs the auto-assign's extended form
    // as an execute-once; the other one keeps and echoes what it is sent.
    // The auto-configuration's extended form runs its mode once on the
    // drives its bitmap names, here none, and answers the bitmap.
    const Case cases[] = {
        {"auto-configuration", 24, op::SET_AUTO_CONFIG_PROPS, op::SET_AUTO_CONFIG_PROPS_DEFAULT,
         table()->setGen8AutoConfigProperties, table()->getGen8AutoConfigProperties, FIRST},
        {"auto-assign", 16, op::SET_AUTO_ASSIGN_PROPS, op::SET_AUTO_ASSIGN_PROPS_DEFAULT,
         table()->setGen8AutoAssignProperties, table()->getGen8AutoAssignProperties, SECOND},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Large enough for the bigger of the two records, 24 bytes; the auto-assign slot uses the
        // first 16.
        unsigned char properties[24] = {};
        // An arbitrary marker that the read further down must bring back, which shows that the
        // write was kept.
        properties[9] = 0x5A;
        properties[12] = 2;  // the auto-configuration's JBOD mode
        _COMMAND_HELPER_8_PARAMETERS block = params(c.controller);
        // The trace is emptied once per case. The two forms have different opcodes, so each can be
        // expected exactly once without emptying it again.
        simrig::clearTrace();
        ASSERT_EQ(c.set(&block, 0, properties, nullptr, nullptr, 0), 0);
        char line[64];
        std::snprintf(line, sizeof line, "opcode=0x%x buffers=3", c.setOpcode);
        EXPECT_EQ(simrig::traced(line), 1);
        EXPECT_EQ(get(properties, vx8_array_header::recordSize), c.size);

        unsigned char data[12] = {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0};
        unsigned char answer[12] = {};
        // The slot takes the address of a pointer to the answer buffer, so a separate variable is
        // needed; the buffer itself is the caller's.
        void* reply = answer;
        ASSERT_EQ(c.set(&block, 1, properties, data, &reply, sizeof data), 0);
        // Two buffers more than the plain form, for the data going out and the answer coming back.
        std::snprintf(line, sizeof line, "opcode=0x%x buffers=5", c.extendedOpcode);
        EXPECT_EQ(simrig::traced(line), 1);
        EXPECT_EQ(std::memcmp(answer, data, sizeof data), 0);

        ASSERT_EQ(c.read(&block), 0);
        EXPECT_EQ(static_cast<unsigned char*>(block.results[0])[9], 0x5A);
        EXPECT_EQ(c.set(&block, 0, nullptr, nullptr, nullptr, 0), 1047);

        // The failure is keyed by the opcode with eight hex digits, leading zero included, while
        // the trace lines above print it without padding.
        simrig::failNext(
            "0x" +
                [&] {
                    char hex[16];
                    std::snprintf(hex, sizeof hex, "%08x", c.setOpcode);
                    return std::string(hex);
                }(),
            FW_FAILURE, 5 + int(c.controller));  // the Gen8 controllers are model entries 5 and 6
        // Reset so that the zero expected after the failure cannot be confused with, or spoiled
        // by, a value from an earlier call.
        block.failedCommand = 0;
        EXPECT_EQ(c.set(&block, 0, properties, nullptr, nullptr, 0), int(FW_FAILURE));
        EXPECT_EQ(block.failedCommand, 0);  // property writes leave no record
    }
}

TEST_F(Gen8Configuration, PropertyReadsFailWithTheirRecord)
{
    simrig::failNext("0x04080100", FW_FAILURE, 5);
    _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
    // Makes sure a command is sent and meets the armed failure, instead of an answer from the
    // cache.
    block.bypassCache = 1;
    EXPECT_EQ(table()->getGen8AutoConfigProperties(&block), int(FW_FAILURE));
    EXPECT_EQ(block.requestWords[2], 24u);
    EXPECT_EQ(block.requestWords[5], 15u);  // (128 - 8) / 8, from the second list
    EXPECT_EQ(block.requestWords[6], 15u);
    EXPECT_EQ(block.results[0], nullptr);
    // The same block is used again, so this read bypasses the cache too.
    simrig::failNext("0x04070000", FW_FAILURE, 5);
    EXPECT_EQ(table()->getGen8ConfigAllowedOps(&block), int(FW_FAILURE));
    EXPECT_EQ(block.requestWords[2], 0u);  // (16 - 8) / 16
}

TEST_F(Gen8Configuration, QueryListsHandOutTheBitmapAtItsSize)
{
    // Gives the five slots one shape, although the auto-configuration one takes an extra argument,
    // which is fixed at 0.
    struct Case {
        const char* name;
        std::function<int(_COMMAND_HELPER_8_PARAMETERS*, uint8_t)> call;
    };
    const Case cases[] = {
        {"auto-configuration drives", [](auto* b, uint8_t t) { return table()->getGen8AutoConfigDriveList(b, t, 0); }},
        {"auto-assign drives", [](auto* b, uint8_t t) { return table()->getGen8AutoAssignDriveList(b, t); }},
        {"auto-assign logical drives",
         [](auto* b, uint8_t t) { return table()->getGen8AutoAssignLogicalDriveList(b, t); }},
        {"protected arrays", [](auto* b, uint8_t t) { return table()->getGen8PhysicalDiskProtectedArrays(b, t); }},
        {"protected list", [](auto* b, uint8_t t) { return table()->getGen8PhysicalDiskProtectedList(b, t); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
        ASSERT_EQ(c.call(&block, 0), 0);  // the drives: six, bits 0-5
        ASSERT_NE(block.results[0], nullptr);
        // Six valid bits, for drives 0 to 5, are all set in the first bitmap byte: 0x3F is binary
        // 00111111.
        EXPECT_EQ(get(block.results[0], qx8_bitmap::validBits), 6u);
        EXPECT_EQ(static_cast<unsigned char*>(block.results[0])[4], 0x3F);
        table()->freeGen8HelperMem(block.results[0]);
        // Cleared so that the null expected after the failing call shows that nothing was handed
        // out, and not a pointer already freed.
        block.results[0] = nullptr;
        // 99 is a list type the firmware does not know.
        EXPECT_EQ(c.call(&block, 99), int(FW_INVALID));
        EXPECT_EQ(block.results[0], nullptr);
        EXPECT_EQ(block.requestWords[2], 8u);
    }
}

TEST_F(Gen8Configuration, SpanListFillsTheCallersBuffer)
{
    // Room for the eight-byte header and one eight-byte span. The slot writes into this buffer, so
    // there is nothing to free afterwards.
    unsigned char spans[16] = {};
    _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
    block.results[0] = spans;
    uint16_t target = 1;
    // The target id is a 16-bit value in input bytes 2 and 3, copied in because the inputs are
    // plain bytes.
    std::memcpy(block.inputs + 2, &target, 2);
    ASSERT_EQ(table()->getConfigSpanList(&block), 0);
    EXPECT_EQ(countOf(spans), 1);
    EXPECT_EQ(get(spans + 8, cfg::span_element::targetId), 1u);
    // No logical drive has target id 7 here, and the refusal comes from the firmware; the null
    // buffer further down is refused by the slot itself with 1047.
    target = 7;
    std::memcpy(block.inputs + 2, &target, 2);
    EXPECT_EQ(table()->getConfigSpanList(&block), int(FW_INVALID));
    EXPECT_EQ(block.requestWords[2], 0u);
    block.results[0] = nullptr;
    EXPECT_EQ(table()->getConfigSpanList(&block), 1047);
}

}  // namespace

namespace {

// A Gen8 controller whose drives 2 and 3 carry a foreign mirror.
const char* const FOREIGN_TOPOLOGY = R"({"clock": "manual", "controllers": [
  {"kind": "GEN8", "serial": "SIMG8F", "enclosures": [{"id": 2, "slots": 8}],
   "drives": [{"deviceId": 0, "enclosure": 2, "slot": 0, "blocks": 1000000, "state": "online"},
              {"deviceId": 1, "enclosure": 2, "slot": 1, "blocks": 1000000, "state": "online"},
              {"deviceId": 2, "enclosure": 2, "slot": 2, "blocks": 1000000, "state": "online"},
              {"deviceId": 3, "enclosure": 2, "slot": 3, "blocks": 1000000, "state": "online"}],
   "arrays": [{"ref": 0, "drives": [0, 1]}],
   "virtualDrives": [{"targetId": 0, "raid": 1, "arrays": [0]}],
   "foreign": [{"arrays": [{"ref": 1, "drives": [2, 3]}],
                "virtualDrives": [{"targetId": 1, "raid": 1, "arrays": [1]}]}]}]})";

TEST(Gen8ForeignConfiguration, IsScannedReadAndImported)
{
    // The topology is read when the simulated libraries are first loaded, once per process.
    if (repoMutexExists() || ::testing::UnitTest::GetInstance()->test_to_run_count() != 1)
        GTEST_SKIP() << "runs alone in its process, as ctest runs it";
    // The process id keeps test processes that run at the same time from sharing a file.
    const std::string path = "/tmp/zaltra-gen8-foreign-" + std::to_string(getpid()) + ".json";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the library reads it.
    std::ofstream(path) << FOREIGN_TOPOLOGY;
    // Has to come before the first table() call in the process, because that call loads the
    // libraries and with them the topology.
    setenv("ZALTRA_SIM_TOPOLOGY", path.c_str(), 1);
    ASSERT_NE(table(), nullptr);
    // The topology has been read by now, so the file is no longer needed.
    std::remove(path.c_str());

    // The topology has a single controller, so it is number 0 both for the slots and in the
    // simulator's model, unlike the fixture's entry 5.
    _COMMAND_HELPER_8_PARAMETERS block = params(0);
    ASSERT_EQ(table()->scanGen8ForeignConfigration(&block), 0);
    EXPECT_EQ(countOf(block.results[0]), 2);  // the two foreign drives, neither locked
    EXPECT_EQ(countOf(block.results[1]), 0);
    table()->freeHelperAllocatedMemory(&block, 2);

    // A fresh block, because the read hands out thirteen lists where the scan gave two.
    block = params(0);
    ASSERT_EQ(table()->readGen8ForeignConfigrationData(&block), 0);
    EXPECT_EQ(countOf(block.results[0]), 1);  // the foreign array
    EXPECT_EQ(countOf(block.results[1]), 2);  // of two drives
    EXPECT_EQ(countOf(block.results[2]), 1);  // one logical drive

    // The import takes the foreign configuration from the drives themselves; the lists just read
    // are not its input.
    ASSERT_EQ(table()->importGen8ForeignConfigration(&block), 0);
    const nlohmann::json model = simrig::modelController(0);
    EXPECT_EQ(model["foreignConfigurations"], 0);
    // The controller's own mirror and the imported one, which keeps its target id 1 because that
    // id was free here.
    EXPECT_EQ(model["arrays"].size(), 2u);
    ASSERT_EQ(model["virtualDrives"].size(), 2u);
    EXPECT_EQ(model["virtualDrives"][1]["targetId"], 1);
    // The import clears the mark on the drives as well, so they no longer count as foreign.
    for (const auto& d : model["drives"]) EXPECT_EQ(d["foreign"], false);
    EXPECT_EQ(table()->importGen8ForeignConfigration(&block), int(FW_WRONG_STATE));
    // With nothing foreign left, clearing still succeeds, whereas importing is refused.
    EXPECT_EQ(table()->clearGen8ForeignConfigration(&block), 0);
}

}  // namespace
