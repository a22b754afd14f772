// The patrol-read and consistency-check schedule slots of the older table
// against the simulated controllers: what each sends, its injected failure
// coming back as its status, which reads the cache answers and which it
// shares, and a patrol read that runs tick by tick to its end.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "SimRig.h"
#include "libctlstore/Records.h"

namespace {

using namespace simrig;
using namespace records;

// Calls the patrol-read and consistency-check slots of a command table and compares the statuses,
// the records and the trace of sent commands with the simulated controllers' model. SetUp gives
// each test a new table; a typical step then clears the trace, calls a slot and counts the
// matching commands. Reads may be answered from the cache, and a change reaches the cache through
// a controller event. Tests therefore poll with eventually after a write or an operation. Cases
// that start, suspend, resume and stop depend on the order in which they are listed.
class PatrolReadCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        table = freshTable();
        ASSERT_NE(table, nullptr);
    }

    // Reads through the slot, so the answer may come from the cache and lag behind the controller
    // until an event marks it stale; callers that wait for a change poll this. The tests below
    // expect 0 when stopped, 2 when running and 3 when suspended.
    unsigned patrolReadState()
    {
        unsigned char status[qx_pr_status::SIZE] = {};
        EXPECT_EQ(table->getPatrolReadStatus(QX, status, LOCAL, SESSION), 0);
        return unsigned(get(status, qx_pr_status::state));
    }

    _COMMAND_HELPER_INFO* table = nullptr;
};

struct Case {
    const char* slot;
    // Used both to arm the failure and, after "opcode=", to search the trace, so it must be
    // spelled as the trace prints it: 0x and eight lower-case digits.
    std::string opcode;
    // Takes the table as an argument, so the rows need to capture nothing but the records they
    // write.
    std::function<int(_COMMAND_HELPER_INFO*)> call;
    bool cached;  // a second successful call is answered by the cache
};

// Common target of the reads whose content is not checked. It must hold the longest record read
// into it; the longest properties record in these tests is 208 bytes.
unsigned char gOut[256];

// Each slot is called twice, or three times if it is cached. The first call must return the
// injected status, the second must send the command again and succeed, and the third, for cached
// slots, must send nothing.
TEST_F(PatrolReadCommands, EverySlotSendsItsCommandAndReturnsItsInjectedFailure)
{
    // All zero, so the properties are written with mode 0, under which the start row still
    // succeeds. Mode 2 would have the start refused with 0x27, as the refusals test shows.
    unsigned char props[qx_pr_props::SIZE] = {}, propsExt[qx_pr_props_ext::SIZE] = {};
    unsigned char schedule[qx_cc_schedule::SIZE] = {}, scheduleExt[qx_cc_schedule_ext::SIZE] = {};
    // The rows run in this order on one controller: start, suspend, resume and stop each need the
    // state the row before left. False in the last column only skips the third call. It does not
    // say that the answer is never kept: the properties reads have a test of their own for that.
    const Case cases[] = {
        {"getPatrolReadStatus", "0x01070100", [](auto* t) { return t->getPatrolReadStatus(QX, gOut, LOCAL, SESSION); },
         true},
        {"getCCScheduleProperties", "0x01140200",
         [](auto* t) { return t->getCCScheduleProperties(QX, gOut, LOCAL, SESSION); }, true},
        {"getCCScheduleStatus", "0x01140100", [](auto* t) { return t->getCCScheduleStatus(QX, gOut, LOCAL, SESSION); },
         true},
        {"getPatrolReadProperties", "0x01070200",
         [](auto* t) { return t->getPatrolReadProperties(QX, gOut, LOCAL, SESSION); }, false},
        {"getPatrolReadPropertiesEXT", "0x01070200",
         [](auto* t) { return t->getPatrolReadPropertiesEXT(QX, gOut, LOCAL, SESSION); }, false},
        {"setPatrolReadProperties", "0x01070300",
         [&](auto* t) { return t->setPatrolReadProperties(QX, props, LOCAL, SESSION); }, false},
        {"setPatrolReadPropertiesEXT", "0x01070300",
         [&](auto* t) { return t->setPatrolReadPropertiesEXT(QX, propsExt, LOCAL, SESSION); }, false},
        {"startPatrolReadOperation", "0x01070400",
         [](auto* t) { return t->startPatrolReadOperation(QX, LOCAL, SESSION); }, false},
        {"suspendPatrolReadOperation", "0x01070600",
         [](auto* t) { return t->suspendPatrolReadOperation(QX, LOCAL, SESSION); }, false},
        {"resumePatrolReadOperation", "0x01070600",
         [](auto* t) { return t->resumePatrolReadOperation(QX, LOCAL, SESSION); }, false},
        {"stopPatrolReadOperation", "0x01070500",
         [](auto* t) { return t->stopPatrolReadOperation(QX, LOCAL, SESSION); }, false},
        {"setCCScheduleProperties", "0x01140300",
         [&](auto* t) { return t->setCCScheduleProperties(QX, schedule, LOCAL, SESSION); }, false},
        {"setCCSchedulePropertiesEXT", "0x01140300",
         [&](auto* t) { return t->setCCSchedulePropertiesEXT(QX, scheduleExt, LOCAL, SESSION); }, false},
    };
    for (const Case& c : cases) {
        failNext(c.opcode, 0x0C);
        // Cleared before every counted call, so that the count belongs to that call alone.
        clearTrace();
        EXPECT_EQ(c.call(table), 0x0C) << c.slot;
        // Exactly one: the slot hands the failure back without sending the command again.
        EXPECT_EQ(traced("opcode=" + c.opcode), 1) << c.slot;
        clearTrace();
        EXPECT_EQ(c.call(table), 0) << c.slot;
        EXPECT_EQ(traced("opcode=" + c.opcode), 1) << c.slot << ": a failed read leaves nothing cached";
        if (c.cached) {
            clearTrace();
            EXPECT_EQ(c.call(table), 0) << c.slot;
            EXPECT_EQ(traced("opcode=" + c.opcode), 0) << c.slot;
        }
    }
}

TEST_F(PatrolReadCommands, ExtendedFormsSayItInMailboxByteZero)
{
    // One zeroed buffer serves all four writes because it has the longest layout: the slots send
    // 208, 120, 168 and 120 bytes of it.
    unsigned char props[qx_pr_props::SIZE] = {};
    struct {
        const char* slot;
        std::function<int()> call;
        // Opcode, data length and first mailbox byte in one text, so a right opcode with the wrong
        // layout does not match. For the property writes the byte tells basic (00) from extended
        // (01); for opcode 0x01070600 it tells suspend (00) from resume (01).
        const char* expected;
    } const cases[] = {
        {"setPatrolReadProperties", [&] { return table->setPatrolReadProperties(QX, props, LOCAL, SESSION); },
         "opcode=0x01070300 len=208 mbox=00"},
        {"setPatrolReadPropertiesEXT", [&] { return table->setPatrolReadPropertiesEXT(QX, props, LOCAL, SESSION); },
         "opcode=0x01070300 len=120 mbox=01"},
        {"setCCScheduleProperties", [&] { return table->setCCScheduleProperties(QX, props, LOCAL, SESSION); },
         "opcode=0x01140300 len=168 mbox=00"},
        {"setCCSchedulePropertiesEXT", [&] { return table->setCCSchedulePropertiesEXT(QX, props, LOCAL, SESSION); },
         "opcode=0x01140300 len=120 mbox=01"},
        {"startPatrolReadOperation", [&] { return table->startPatrolReadOperation(QX, LOCAL, SESSION); },
         "opcode=0x01070400 len=0 mbox=00"},
        {"suspendPatrolReadOperation", [&] { return table->suspendPatrolReadOperation(QX, LOCAL, SESSION); },
         "opcode=0x01070600 len=0 mbox=00"},
        {"resumePatrolReadOperation", [&] { return table->resumePatrolReadOperation(QX, LOCAL, SESSION); },
         "opcode=0x01070600 len=0 mbox=01"},
    };
    // Order matters here too: suspend needs the patrol read that the start row began, and resume
    // needs it suspended.
    for (const auto& c : cases) {
        clearTrace();
        EXPECT_EQ(c.call(), 0) << c.slot;
        EXPECT_EQ(traced(c.expected), 1) << c.slot;
    }
}

// Covers both ways a read is sent: on the QX controller as an opcode, on the IT controller as a
// library command written type/command. In each pair of reads only the first may reach the
// controller.
TEST_F(PatrolReadCommands, PropertiesReadsAreKeptByDcmdAndCachedByLibraryCommand)
{
    unsigned char props[qx_pr_props::SIZE];
    clearTrace();
    ASSERT_EQ(table->getPatrolReadProperties(QX, props, LOCAL, SESSION), 0);
    ASSERT_EQ(table->getPatrolReadProperties(QX, props, LOCAL, SESSION), 0);
    EXPECT_EQ(traced("opcode=0x01070200"), 1) << "the DCMD's answer is kept";

    clearTrace();
    ASSERT_EQ(table->getPatrolReadProperties(IT, props, LOCAL, SESSION), 0);
    ASSERT_EQ(table->getPatrolReadProperties(IT, props, LOCAL, SESSION), 0);
    // The spaces belong to the searched text: without them "1/15" would also be found inside
    // "11/15" or "1/150".
    EXPECT_EQ(traced(" 1/15 "), 1) << "the library form is cached";

    unsigned char status[qx_pr_status::SIZE];
    clearTrace();
    ASSERT_EQ(table->getPatrolReadStatus(QX, status, LOCAL, SESSION), 0);
    // A different slot from the one before, yet answered by what that one stored, so the two
    // together send a single command.
    ASSERT_EQ(table->getControllerPatrolReadStatusInfo(QX, status, LOCAL, SESSION), 0);
    EXPECT_EQ(traced("opcode=0x01070100"), 1) << "both status reads share one entry";
    clearTrace();
    ASSERT_EQ(table->getControllerPatrolReadStatusInfo(IT, status, LOCAL, SESSION), 0);
    EXPECT_EQ(traced(" 1/14 "), 1);
}

// The schedule fields of a properties record in one of its two layouts.
struct ScheduleFields {
    // The four members have one type, so a swapped initialiser below would still compile and
    // compare the wrong values; keep the order mode, count, start, interval.
    Field mode, excludedCount, nextStart, interval;
};
// The same four values lie at different places in each layout. Reading them through these
// descriptions lets one comparison serve patrol read and consistency check, basic and extended.
constexpr ScheduleFields PR_BASIC{qx_pr_props::mode, qx_pr_props::excludedCount, qx_pr_props::nextStart,
                                  qx_pr_props::interval};
constexpr ScheduleFields PR_EXT{qx_pr_props_ext::mode, qx_pr_props_ext::excludedCount, qx_pr_props_ext::nextStart,
                                qx_pr_props_ext::interval};
constexpr ScheduleFields CC_BASIC{qx_cc_schedule::mode, qx_cc_schedule::excludedCount, qx_cc_schedule::nextStart,
                                  qx_cc_schedule::interval};
constexpr ScheduleFields CC_EXT{qx_cc_schedule_ext::mode, qx_cc_schedule_ext::excludedCount,
                                qx_cc_schedule_ext::nextStart, qx_cc_schedule_ext::interval};

// Each layout answers with the model's schedule, in whichever order the two
// are read and whichever is cached first, and again after the schedule
// changed: the extended record is never the first bytes of the basic one.
TEST_F(PatrolReadCommands, BasicAndExtendedPropertiesEachAnswerTheModelsSchedule)
{
    using Read = int (*)(_COMMAND_HELPER_INFO*, uint32_t, void*);
    using Write = int (*)(_COMMAND_HELPER_INFO*, uint32_t, const void*);
    // The calls are plain function pointers, so the lambdas capture nothing and are handed the
    // table, which is replaced while the cases run.
    const struct {
        const char* what;
        uint32_t controller;
        // Position of the controller in the model, which is not the id the slots take: IT goes
        // with 2 and QX with 0.
        unsigned model;
        const char* schedule;  // the model's member
        Read basic, extended;
        ScheduleFields basicFields, extFields;
        // Null where the controller takes no such write; that case ends after the first
        // comparison.
        Write setBasic, setExtended;
    } cases[] = {
        {"patrol read on the IT controller (slot 36 through the cache)", IT, 2, "patrolRead",
         [](auto* t, uint32_t c, void* o) { return t->getPatrolReadProperties(c, o, LOCAL, SESSION); },
         [](auto* t, uint32_t c, void* o) { return t->getPatrolReadPropertiesEXT(c, o, LOCAL, SESSION); }, PR_BASIC,
         PR_EXT, nullptr, nullptr},  // the IT library takes no DCMD write of the properties
        {"consistency-check schedule on the QX controller (slot 44)", QX, 0, "ccSchedule",
         [](auto* t, uint32_t c, void* o) { return t->getCCScheduleProperties(c, o, LOCAL, SESSION); },
         [](auto* t, uint32_t c, void* o) { return t->getCCSchedulePropertiesEXT(c, o, LOCAL, SESSION); }, CC_BASIC,
         CC_EXT, [](auto* t, uint32_t c, const void* p) { return t->setCCScheduleProperties(c, p, LOCAL, SESSION); },
         [](auto* t, uint32_t c, const void* p) { return t->setCCSchedulePropertiesEXT(c, p, LOCAL, SESSION); }},
    };
    for (const auto& c : cases) {
        for (bool basicFirst : {true, false}) {
            // A new table for each order, so that neither layout is already cached when the first
            // read of this round is made.
            table = freshTable();
            ASSERT_NE(table, nullptr);
            // Reads both layouts and compares them with the model. It records a test failure
            // itself at the first mismatch, so it must not be polled with eventually: an early try
            // that came too soon would already fail the test.
            auto agrees = [&](const std::string& when) {
                const nlohmann::json model = modelController(c.model)[c.schedule];
                // Sized for patrol read but used for consistency check as well, whose basic record
                // is the shorter one (168 bytes against 208).
                unsigned char basic[qx_pr_props::SIZE] = {}, ext[qx_pr_props_ext::SIZE] = {};
                bool read = true;
                for (int i = 0; i < 2; ++i) {
                    // Picks the layout for this step. With basicFirst false, step 0 compares true
                    // with false and reads the extended record, and step 1 compares false with
                    // false and reads the basic one.
                    const bool basicNow = (i == 0) == basicFirst;
                    // After a failed first read the second is not made, and the buffers then count
                    // as not agreeing.
                    read = read && (basicNow ? c.basic(table, c.controller, basic) : c.extended(table, c.controller, ext)) == 0;
                }
                bool same = read;
                // The arrays decay to pointers inside the pairs, so the loop looks at the buffers
                // just filled and not at copies.
                for (auto [record, fields] : {std::pair{basic, c.basicFields}, std::pair{ext, c.extFields}}) {
                    // Of the excluded drives only their number is compared, not which ones they
                    // are.
                    same = same && get(record, fields.interval) == model["interval"].get<uint64_t>() &&
                           get(record, fields.nextStart) == model["nextStart"].get<uint64_t>() &&
                           get(record, fields.mode) == model["mode"].get<uint64_t>() &&
                           get(record, fields.excludedCount) == model["excluded"].size();
                }
                if (!same) ADD_FAILURE() << c.what << (basicFirst ? ", basic read first, " : ", extended read first, ")
                                         << when << ": model " << model.dump() << " basic interval "
                                         << get(basic, c.basicFields.interval) << " extended interval "
                                         << get(ext, c.extFields.interval);
                return same;
            };
            if (c.setExtended != nullptr) {
                // A schedule of the case's own, whatever earlier cases left.
                unsigned char basic[qx_pr_props::SIZE] = {};
                put(basic, c.basicFields.mode, 1);
                // 604800, unlike both the 3600 and the 7200 written later, so the later change
                // cannot be mistaken for this starting value.
                put(basic, c.basicFields.interval, 7 * 24 * 3600);
                put(basic, c.basicFields.nextStart, 1000);
                ASSERT_EQ(c.setBasic(table, c.controller, basic), 0) << c.what;
                // Waits for the model to show the write before the table is replaced, so that the
                // first comparison starts from a settled schedule.
                ASSERT_TRUE(eventually([&] {
                    return modelController(c.model)[c.schedule]["interval"] == 7 * 24 * 3600;
                }));
                // Another new table, so that the order of the reads in agrees decides which record
                // is cached first, whatever the write above brought in.
                table = freshTable();
                ASSERT_NE(table, nullptr);
            }
            ASSERT_TRUE(agrees("before any change")) << c.what;
            // Without this, zeroed buffers would agree with a model whose schedule is empty, and
            // the comparison would prove nothing.
            ASSERT_GT(modelController(c.model)[c.schedule]["interval"].get<uint64_t>(), 0u);
            if (c.setExtended == nullptr) continue;
            // Both records are cached now; the change is told by the controller's event.
            unsigned char ext[qx_pr_props_ext::SIZE] = {};
            // Starts from the record as it stands, so the write changes the interval and the next
            // start and hands the other fields back as they were.
            ASSERT_EQ(c.extended(table, c.controller, ext), 0);
            put(ext, c.extFields.interval, basicFirst ? 3600 : 7200);
            put(ext, c.extFields.nextStart, 86400);
            ASSERT_EQ(c.setExtended(table, c.controller, ext), 0) << c.what;
            // The model is awaited first and the cached read second, which tells a write that
            // never arrived from a cache that was not marked.
            EXPECT_TRUE(eventually([&] {
                return modelController(c.model)[c.schedule]["interval"] == (basicFirst ? 3600 : 7200);
            }));
            EXPECT_TRUE(eventually([&] {
                unsigned char now[qx_pr_props_ext::SIZE] = {};
                return c.extended(table, c.controller, now) == 0 &&
                       get(now, c.extFields.interval) == (basicFirst ? 3600u : 7200u);
            })) << c.what << ": the change event marks the extended record";
            // Reads the basic layout again as well: it was cached before the change and must now
            // show the values written in the extended layout.
            EXPECT_TRUE(agrees("after the change")) << c.what;
        }
    }
}

// Writes the schedule first in the basic and then in the extended layout, and reads it back in the
// basic layout both times. The loops repeat the read because the old record may still be cached
// until the change event lands.
TEST_F(PatrolReadCommands, ScheduleWritesReachTheNextCachedRead)
{
    unsigned char schedule[qx_cc_schedule::SIZE] = {};
    ASSERT_EQ(table->getCCScheduleProperties(QX, schedule, LOCAL, SESSION), 0);
    put(schedule, qx_cc_schedule::mode, 2);
    put(schedule, qx_cc_schedule::excludedCount, 1);
    // Entry 0 of the excluded list; the count of 1 set just before makes it valid. The model then
    // shows the list as [1].
    put(schedule, qx_cc_schedule::excluded.at(0, u16(0, "id")), 1);
    put(schedule, qx_cc_schedule::interval, 3600);
    ASSERT_EQ(table->setCCScheduleProperties(QX, schedule, LOCAL, SESSION), 0);
    EXPECT_TRUE(eventually([&] {
        unsigned char read[qx_cc_schedule::SIZE] = {};
        return table->getCCScheduleProperties(QX, read, LOCAL, SESSION) == 0 &&
               get(read, qx_cc_schedule::interval) == 3600 && get(read, qx_cc_schedule::mode) == 2;
    }));
    const nlohmann::json model = modelController(0)["ccSchedule"];
    EXPECT_EQ(model["excluded"], nlohmann::json::array({1}));

    unsigned char ext[qx_cc_schedule_ext::SIZE] = {};
    put(ext, qx_cc_schedule_ext::mode, 1);
    put(ext, qx_cc_schedule_ext::excludedCount, 2);
    // The extended layout has a bit map where the basic one has a list: 0x05 is binary 101, so
    // bits 0 and 2 are set, matching the count of 2. In the basic layout the second entry must
    // then read 2. That entry is the one checked, since the first would be 0 even if left
    // unfilled.
    ext[qx_cc_schedule_ext::excludedMap.offset] = 0x05;  // target ids 0 and 2
    put(ext, qx_cc_schedule_ext::interval, 7200);
    ASSERT_EQ(table->setCCSchedulePropertiesEXT(QX, ext, LOCAL, SESSION), 0);
    EXPECT_TRUE(eventually([&] {
        unsigned char read[qx_cc_schedule::SIZE] = {};
        return table->getCCScheduleProperties(QX, read, LOCAL, SESSION) == 0 &&
               get(read, qx_cc_schedule::interval) == 7200 && get(read, qx_cc_schedule::excludedCount) == 2 &&
               get(read, qx_cc_schedule::excluded.at(1, u16(0, "id"))) == 2;
    })) << "the extended write shows in the basic layout";
}

// Takes one patrol read through start, suspend, resume and end. Each step waits for the state to
// show in the slot's answer before the next is sent, because the firmware refuses an operation
// that does not fit the present state.
TEST_F(PatrolReadCommands, PatrolReadRunsTickByTickToItsEnd)
{
    // Looks at one bit of the active mask, so other operations on the drive do not disturb the
    // answer. It reads through the slot and may lag until an event, hence the polling.
    auto drive8Scanning = [&] {
        _QX_PD_PROGRESS progress{};
        EXPECT_EQ(table->getPhysicalDeviceProgress(QX, 8, &progress, LOCAL, SESSION), 0);
        return (get(progress.bytes, qx_pd_progress::active) & 0x02) != 0;
    };
    EXPECT_EQ(patrolReadState(), 0u);
    ASSERT_EQ(table->startPatrolReadOperation(QX, LOCAL, SESSION), 0);
    EXPECT_TRUE(eventually([&] { return patrolReadState() == 2; }));
    EXPECT_TRUE(eventually(drive8Scanning));
    ASSERT_EQ(table->suspendPatrolReadOperation(QX, LOCAL, SESSION), 0);
    EXPECT_TRUE(eventually([&] { return patrolReadState() == 3; }));
    const unsigned perTick = modelState()["progressPerTick"].get<unsigned>();
    // Rounded up, so that this many ticks cover the whole range from 0 to 65535. With 1000 per
    // tick it gives 66534 / 1000 = 66; 65 ticks would end at 65000.
    const unsigned ticksToEnd = (65535 + perTick - 1) / perTick;
    // Finds the drive by its place, the first in the model's list, and reads the model directly,
    // so no cached answer can hide movement.
    auto drive8Progress = [] { return modelController(0)["drives"][0]["operations"]["patrol"]["progress"]; };
    const nlohmann::json suspendedAt = drive8Progress();
    // Enough ticks to finish a running patrol read from the start, so unchanged progress can only
    // come from the suspension.
    control("tick " + std::to_string(ticksToEnd));
    EXPECT_EQ(modelController(0)["patrolRead"]["state"], "suspended");
    EXPECT_EQ(drive8Progress(), suspendedAt) << "a suspended patrol read stands still";
    ASSERT_EQ(table->resumePatrolReadOperation(QX, LOCAL, SESSION), 0);
    EXPECT_TRUE(eventually([&] { return patrolReadState() == 2; }));
    // The topology's clock may tick on its own as well: progress only grows.
    const unsigned resumedAt = drive8Progress().get<unsigned>();
    control("tick 1");
    // Progress stops at 65535, so the expected value is capped: from 65000 with 1000 per tick, the
    // least allowed is 65535 and not 66000.
    EXPECT_GE(drive8Progress().get<unsigned>(), std::min(resumedAt + perTick, 65535u));
    // A full run's worth of ticks again, which reaches the end from wherever the patrol read now
    // stands.
    control("tick " + std::to_string(ticksToEnd));
    EXPECT_TRUE(eventually([&] { return patrolReadState() == 0 && !drive8Scanning(); }))
        << "the end events mark the status and the progress stale";
}

TEST_F(PatrolReadCommands, RefusalsAndBadInputGetTheirCodes)
{
    unsigned char props[qx_pr_props::SIZE] = {};
    unsigned char status[qx_pr_status::SIZE];
    // The bad records below are copies of this one with only the fields under test changed, so a
    // refusal can be put down to those fields.
    ASSERT_EQ(table->getPatrolReadProperties(QX, props, LOCAL, SESSION), 0);
    unsigned char unknownExcluded[qx_pr_props::SIZE];
    std::memcpy(unknownExcluded, props, sizeof props);
    put(unknownExcluded, qx_pr_props::excludedCount, 1);
    put(unknownExcluded, qx_pr_props::excluded.at(0, u16(0, "id")), 77);
    unsigned char tooMany[qx_pr_props::SIZE];
    std::memcpy(tooMany, props, sizeof props);
    // The record is 208 bytes and an id takes two, so 200 ids would need 400 bytes.
    put(tooMany, qx_pr_props::excludedCount, 200);
    unsigned char disabled[qx_pr_props::SIZE];
    std::memcpy(disabled, props, sizeof props);
    put(disabled, qx_pr_props::mode, 2);
    // Run in order. The first stop and resume need a stopped patrol read, the second start needs a
    // running one, and the last start needs the mode set by the row before it.
    const struct {
        const char* what;
        std::function<int()> call;
        int expected;
    } cases[] = {
        {"unknown controller", [&] { return table->getPatrolReadStatus(9, status, LOCAL, SESSION); },
         LAYER_NOT_IN_LIST},
        {"no buffer", [&] { return table->getCCScheduleStatus(QX, nullptr, LOCAL, SESSION); }, LAYER_NULL_ARGUMENT},
        {"no properties", [&] { return table->setPatrolReadProperties(QX, nullptr, LOCAL, SESSION); },
         LAYER_NULL_ARGUMENT},
        {"no buffer, library path", [&] { return table->getPatrolReadPropertiesEXT(IT, nullptr, LOCAL, SESSION); },
         LAYER_NULL_ARGUMENT},
        {"stop while stopped", [&] { return table->stopPatrolReadOperation(QX, LOCAL, SESSION); }, 0x32},
        {"resume while stopped", [&] { return table->resumePatrolReadOperation(QX, LOCAL, SESSION); }, 0x32},
        {"a logical drive the controller lacks",
         [&] { return table->setPatrolReadProperties(QX, unknownExcluded, LOCAL, SESSION); }, 3},
        {"more excluded than the record holds",
         [&] { return table->setPatrolReadProperties(QX, tooMany, LOCAL, SESSION); }, 3},
        {"start", [&] { return table->startPatrolReadOperation(QX, LOCAL, SESSION); }, 0},
        {"start while running", [&] { return table->startPatrolReadOperation(QX, LOCAL, SESSION); }, 0x75},
        {"stop", [&] { return table->stopPatrolReadOperation(QX, LOCAL, SESSION); }, 0},
        {"disable", [&] { return table->setPatrolReadProperties(QX, disabled, LOCAL, SESSION); }, 0},
        {"start while disabled", [&] { return table->startPatrolReadOperation(QX, LOCAL, SESSION); }, 0x27},
    };
    for (const auto& c : cases) EXPECT_EQ(c.call(), c.expected) << c.what;
    // The refused settings left the shipped exclusion of drive 4 as it was.
    EXPECT_EQ(modelController(0)["patrolRead"]["excluded"], nlohmann::json::array({4}));
}

}  // namespace
