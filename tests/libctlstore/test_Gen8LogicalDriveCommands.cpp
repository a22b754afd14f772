// The Gen8 logical-drive commands over the simulated Gen8 library: the
// operations named by reference as the controller carries them out, the
// information with its growing lists, properties through their events,
// deletion, bad ids, every slot's failed-command record, and the cache
// agreeing with the controller after a run of operations and their events.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "Gen8Rig.h"
#include "Gen8SlotCheck.h"
#include "libctlstore/Records.h"

namespace {

using namespace gen8rig;
using namespace gen8check;
using namespace records;
namespace op = opcodes::gen8;

// Each call fetches the model again and returns a copy of one entry, so a test sees the
// controller's state at that moment, never the cache's. The persistent id is used directly as the
// index into the array.
nlohmann::json ld(uint16_t pid) { return simrig::modelController(5)["virtualDrives"][pid]; }
// The reference comes from the model, not from a slot under test, so a wrong answer from the cache
// cannot lead a command to the wrong drive.
uint32_t referenceOf(uint16_t pid) { return ld(pid)["reference"].get<uint32_t>(); }

// Uses the simulator's model as the yardstick: progress, properties and a drive's state are
// changed, and the cached reads must come to equal what the model holds. Since events arrive in
// their own time, the comparisons poll through eventually() instead of checking once.
TEST(Gen8LogicalDriveCommands, AfterOperationsAndTheirEventsTheCacheAgreesWithTheController)
{
    listenForEvents();
    resetCache();
    // The progress entry exists and holds the running check before the ticks.
    _COMMAND_HELPER_8_PARAMETERS block = named(0);
    ASSERT_EQ(t().getGen8LogicalDriveProgress(&block), 0);
    block = params(FIRST);
    // The drive is named by its reference argument here, so the block carries only the controller;
    // the progress reads around it name the drive through named(0) instead.
    ASSERT_EQ(t().startGen8LogicalDriveConsistencyCheck(&block, referenceOf(0)), 0);
    // The count shows that the new check was found, and the dirty flag, looked at after the read,
    // that no event has marked the entry stale since. Either alone would let the test go on too
    // early.
    ASSERT_TRUE(simrig::eventually([] {
        _COMMAND_HELPER_8_PARAMETERS read = named(0);
        return t().getGen8LogicalDriveProgress(&read) == 0 && get(read.results[0], vx8_array_header::count) == 1 &&
               dirtyOf(FIRST, op::GET_LD_PROGRESS, 0) == 0;
    }));
    // The ticks' progress events write the progress into the cache: no read goes to the library.
    // The start's own event may still be on its way (the read above can find the new check
    // before it lands); it marks the entry stale, so it must have landed before the count.
    ASSERT_EQ(simrig::control("settle"), "ok");
    // If the start's event did mark the entry stale, this read fetches it again. Without it the
    // first read after the ticks would go to the library and spoil the count of zero below.
    ASSERT_TRUE(simrig::eventually([] {
        _COMMAND_HELPER_8_PARAMETERS read = named(0);
        return t().getGen8LogicalDriveProgress(&read) == 0 && dirtyOf(FIRST, op::GET_LD_PROGRESS, 0) == 0;
    }));
    // Cleared only after the last read that may need the library, so that the count below covers
    // just the ticks and the reads that follow them.
    simrig::clearTrace();
    simrig::control("tick 3");
    // Progress must have left zero; otherwise an entry that no event ever touched could equal the
    // model and the comparison below would prove nothing.
    ASSERT_GT(ld(0)["operations"]["cc"]["progress"].get<unsigned>(), 0u);
    // Compared with the model's progress of the moment: a wall clock that
    // an earlier test of the same process left running moves it on.
    EXPECT_TRUE(simrig::eventually([] {
        _COMMAND_HELPER_8_PARAMETERS read = named(0);
        return t().getGen8LogicalDriveProgress(&read) == 0 &&
               get(read.results[0], vx8_ld_progress::progress) ==
                   ld(0)["operations"]["cc"]["progress"].get<unsigned>();
    }));
    // Counts every poll above as well: a single one that went to the library would make this fail,
    // even if the progress it brought was right.
    EXPECT_EQ(sendsOf(op::GET_LD_PROGRESS), 0);

    // Properties and a drive's state, changed by commands, read back through the cache.
    block = named(1);
    ASSERT_EQ(t().getGen8LogicalDriveProperties(&block), 0);
    unsigned char properties[40] = {};
    // Copied into the test's own buffer because the next named(1) overwrites the block, and so
    // that the change is made to the copy and not to the memory the read handed out.
    std::memcpy(properties, block.results[0], sizeof properties);
    // The model lists the properties from byte 8 of this record on, so byte 12 here is its element
    // 12 - 8 = 4, within the 32 bytes compared below.
    properties[12] = 0x33;
    block = named(1);
    block.results[0] = properties;
    ASSERT_EQ(t().setGen8LogicalDriveProperties(&block), 0);
    block = params(FIRST);
    const uint32_t driveRef = simrig::modelController(5)["drives"][5]["reference"].get<uint32_t>();
    ASSERT_EQ(t().setGen8PhysicalDiskState(&block, driveRef, 4, 0, 0, 0), 0);
    // Taken once, after both commands have succeeded: the target stays fixed while the polling
    // waits for the cache to catch up with it.
    const auto state = simrig::modelController(5);
    // Both reads must agree in the same poll. The properties are compared from byte 8 for 32
    // bytes, which ends exactly at the 40 bytes written above; the drive's reference is checked
    // along with its state, so another drive's record cannot pass.
    EXPECT_TRUE(simrig::eventually([&state] {
        _COMMAND_HELPER_8_PARAMETERS props = named(1), info = named(5);
        return t().getGen8LogicalDriveProperties(&props) == 0 && t().getGen8PhysicalDriveInfo(&info) == 0 &&
               std::memcmp(static_cast<unsigned char*>(props.results[0]) + 8,
                           state["virtualDrives"][1]["properties"].get<std::vector<uint8_t>>().data(), 32) == 0 &&
               get(info.results[2], qx8_pd_dynamic_info::reference) == state["drives"][5]["reference"] &&
               get(info.results[2], qx8_pd_dynamic_info::state) == qx8_pd_dynamic_info::STATE_JBOD;
    }));
}

// Runs one list of operations against logical drive 1 and checks each status, and where there is
// something to see, the model too. The refused steps expect 0x0C when the drive's state forbids
// the operation and 0x03 when what they name is not there.
TEST(Gen8LogicalDriveCommands, OperationsRunAsTheControllerAllowsThem)
{
    resetCache();
    // The sizes follow the entry counts set below: members is an 8-byte header and one 4-byte
    // entry, pinned the header and two. Being static, they start as zeros and keep what one step
    // wrote for the next.
    static unsigned char erase[24], expansion[16], members[8 + 4], pinned[8 + 8];
    // Puts off the slot call until the step runs and gives it a fresh block, so no result pointer
    // of an earlier step is passed on as input. The function and id are captured by value because
    // the returned closure outlives this call.
    auto call = [](std::function<int(_COMMAND_HELPER_8_PARAMETERS&)> f, uint16_t pid = 1) {
        return [f, pid] {
            _COMMAND_HELPER_8_PARAMETERS block = named(pid);
            return f(block);
        };
    };
    // These return a check, not an answer: the model is asked when the step runs, not while the
    // table is being built, when no operation has started yet.
    auto running = [](const char* op) { return [op] { return ld(1)["operations"].contains(op); }; };
    auto stopped = [](const char* op) { return [op] { return !ld(1)["operations"].contains(op); }; };
    auto ref = [] { return referenceOf(1); };
    // The order matters, as steps build on the state left by those before. The delete is refused
    // only because the initialisation is running, and the later suspend only because that one has
    // been stopped; a step added between them can change what its neighbours expect.
    const Step steps[] = {
        {"initialise", call([&](auto& b) { return t().startGen8LogicalDriveInit(&b, ref(), 1); }), 0, running("init")},
        {"delete while busy", call([&](auto& b) { return t().deleteGen8LogicalDrive(&b, ref(), 0); }), 0x0C, nullptr},
        {"suspend", call([&](auto& b) { return t().suspendGen8LogicalDriveOperations(&b, ref(), 1); }), 0,
         [] { return ld(1)["operations"]["init"]["paused"] == true; }},
        {"resume", call([&](auto& b) { return t().resumeGen8LogicalDriveOperations(&b, ref(), 1); }), 0, nullptr},
        {"stop initialising", call([&](auto& b) { return t().stopGen8LogicalDriveInit(&b, ref()); }), 0,
         stopped("init")},
        {"stop a background initialisation that is not running",
         call([&](auto& b) { return t().stopGen8LogicalDriveBGInit(&b, ref()); }), 0x0C, nullptr},
        {"suspend with nothing running",
         call([&](auto& b) { return t().suspendGen8LogicalDriveOperations(&b, ref(), 1); }), 0x0C, nullptr},
        {"check", call([&](auto& b) { return t().startGen8LogicalDriveConsistencyCheck(&b, ref()); }), 0,
         running("cc")},
        {"stop checking", call([&](auto& b) { return t().stopGen8LogicalDriveConsistencyCheck(&b, ref()); }), 0,
         stopped("cc")},
        {"erase", call([&](auto& b) {
             // The erase request carries the drive's reference inside the buffer, at byte 8,
             // instead of as an argument, so results[0] is input here.
             put(erase, u32(8, "ref"), ref());
             b.results[0] = erase;
             return t().startGen8LogicalDriveErase(&b);
         }),
         0, running("erase")},
        {"stop erasing", call([&](auto& b) { return t().stopGen8LogicalDriveErase(&b, ref()); }), 0, stopped("erase")},
        {"expand", call([&](auto& b) {
             put(expansion, u32(8, "ref"), ref());
             expansion[12] = 1;
             put(members, vx8_array_header::count, 1);
             // Drive 5 is unconfigured: it may join the drive group.
             put(members + vx8_array_header::SIZE, qx8_pd_ref::deviceId, 5);
             // Two inputs go in: the request in results[0] and the drives to add in results[1].
             // The count of 1 matches the single entry that members has room for.
             b.results[0] = expansion;
             b.results[1] = members;
             return t().startGen8LogicalDriveOCE(&b);
         }),
         0, running("recon")},
        {"locate", call([](auto& b) { return t().startGen8LogicalDriveLocate(&b, 0); }), 0,
         [] { return ld(1)["locate"] == true; }},
        {"stop locating", call([](auto& b) { return t().stopGen8LogicalDriveLocate(&b); }), 0,
         [] { return ld(1)["locate"] == false; }},
        {"locate one that is not there", call([](auto& b) { return t().startGen8LogicalDriveLocate(&b, 0); }, 40), 0x03,
         nullptr},
        // Its drives hold no key: what its allowed operations refuse, the firmware does too.
        {"secure a drive of drives that hold no key", call([&](auto& b) { return t().secureGen8LogicalDrive(&b, ref(), 0); }),
         0x0C, [] { return ld(1)["secured"] == false; }},
        {"discard pinned cache", call([&](auto& b) {
             // Two entries of 4 bytes start at bytes 8 and 12, filling the 16-byte buffer; a
             // larger count would claim entries beyond its end.
             put(pinned, vx8_array_header::countCopy, 2);
             put(pinned, vx8_array_header::count, 2);
             // Each entry names a logical drive by its target id.
             put(pinned, u32(8, "first"), 0);
             put(pinned, u32(12, "second"), 1);
             b.results[0] = pinned;
             return t().discardGen8PinnedCache(&b);
         }),
         0, nullptr},
        {"discard for a logical drive that is not there", call([&](auto& b) {
             // Only the second entry changes. The counts of 2 and the first entry, target 0, are
             // those left in the static buffer by the step before, so the two steps must stay in
             // this order.
             put(pinned, u32(12, "second"), 40);
             b.results[0] = pinned;
             return t().discardGen8PinnedCache(&b);
         }),
         0x03, nullptr},
        {"a stale reference", call([&](auto& b) { return t().startGen8LogicalDriveConsistencyCheck(&b, 0x70001); }),
         0x03, nullptr},
    };
    runSteps(steps);
}

TEST(Gen8LogicalDriveCommands, ADeletedLogicalDriveLeavesTheListAndNamesNothing)
{
    resetCache();
    _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
    // Read before the drive is deleted, so that the same value can be used afterwards to show that
    // it no longer names anything.
    const uint32_t gone = referenceOf(1);
    ASSERT_EQ(t().deleteGen8LogicalDrive(&block, gone, 0), 0);
    block = params(FIRST);
    ASSERT_EQ(t().getGen8LogicalDriveList(&block, 64, 0), 0);
    uint32_t ids[64], count = 0;
    // The ids are copied out before the list is freed below. The array has room for the 64 entries
    // the list was asked for.
    t().getPersistentIdsList(block.results[0], ids, &count);
    EXPECT_EQ(count, 1u);
    t().freeGen8HelperMem(block.results[0]);
    block = named(1);
    // Goes past the cache, so the refusal is the controller's own answer and not a matter of what
    // the cache still holds.
    block.bypassCache = 1;
    EXPECT_EQ(t().getGen8LogicalDriveInfo(&block), 0x03);
    EXPECT_EQ(block.results[0], nullptr);
    block = params(FIRST);
    EXPECT_EQ(t().deleteGen8LogicalDrive(&block, gone, 0), 0x03);
}

// Shows when the information read needs a second command: once is enough while its lists fit, and
// a longer list is asked for again with more room, both through the cache and past it. The
// neighbouring reads and the refusal of calls without input follow.
TEST(Gen8LogicalDriveCommands, TheInformationListsAreReadAgainAtTheirNeeds)
{
    resetCache();
    _COMMAND_HELPER_8_PARAMETERS block = named(0);
    ASSERT_EQ(t().getGen8LogicalDriveInfo(&block), 0);
    for (int i = 0; i < 6; ++i) EXPECT_NE(block.results[i], nullptr) << i;
    EXPECT_EQ(get(block.results[0], qx8_ld_info::reference), referenceOf(0));
    EXPECT_EQ(get(block.results[4], vx8_array_header::count), 4u);  // its four drives
    EXPECT_EQ(sendsOf(op::GET_LD_INFO), 1);

    // 130 spans of 8 bytes need 1048 bytes, more than the first 1024.
    ASSERT_EQ(simrig::control(std::string("gen8 ") + FIRST_AT + " list 0x03020000 130"), "ok");
    for (uint8_t bypass : {0, 1}) {
        SCOPED_TRACE(int(bypass));
        // Each pass expects two sends of its own, so it has to start with an empty cache and a
        // fresh count; otherwise the first pass's answer or sends would show up in the second.
        resetCache();
        block = named(0);
        block.bypassCache = bypass;
        ASSERT_EQ(t().getGen8LogicalDriveInfo(&block), 0);
        EXPECT_EQ(sendsOf(op::GET_LD_INFO), 2);
        // The full count shows that the caller gets the answer of the second, larger read and not
        // the first, cut-off one.
        EXPECT_EQ(get(block.results[3], vx8_array_header::count), 130u);
        // Only the read past the cache hands its six results over to be freed; those of the cached
        // read are left alone.
        if (bypass) t().freeHelperAllocatedMemory(&block, 6);
    }
    for (auto slot : {t().getGen8LogicalDriveOceInfo, t().getGen8LogicalDriveAllowedOps,
                      t().getGen8LogicalDriveEraseInfo, t().getGen8LogicalDriveProgressArray}) {
        block = named(0);
        EXPECT_EQ(slot(&block), 0);
        EXPECT_NE(block.results[0], nullptr);
    }
    block = named(40);
    EXPECT_EQ(t().getGen8LogicalDriveAllowedOps(&block), 0x03);
    // Nothing is put into results, so each of the three commands that need input is refused with
    // the layer's own status and the same block can serve them all.
    block = named(0);
    EXPECT_EQ(t().setGen8LogicalDriveProperties(&block), LAYER_MISSING_ARGUMENT);
    EXPECT_EQ(t().startGen8LogicalDriveOCE(&block), LAYER_MISSING_ARGUMENT);
    EXPECT_EQ(t().discardGen8PinnedCache(&block), LAYER_MISSING_ARGUMENT);
}

// Makes each slot from 86 to 109 fail with 0x202 and compares the record it leaves. Each case
// gives the slot, its opcode, the call and the expected status, then the values expected in the
// record; an empty list stands for a command with none to check.
TEST(Gen8LogicalDriveCommands, AFailedCommandLeavesItsRecord)
{
    // Here members has room for two entries and pinned for three, matching the counts of 2 and 3
    // set in their cases. The other contents can stay zero, as the commands are made to fail
    // anyway.
    static unsigned char properties[40], expansion[16], members[8 + 8], erase[24], pinned[8 + 12];
    // The three helpers fit slots of different signatures to the one call shape the cases take:
    // op1 adds a reference, op2 a reference and a byte of 1, and read passes the block alone, also
    // for the stop of a locate.
    auto op1 = [](int (*slot)(_COMMAND_HELPER_8_PARAMETERS*, uint32_t)) {
        return [slot](_COMMAND_HELPER_8_PARAMETERS& b) { return slot(&b, 0x10000); };
    };
    auto op2 = [](int (*slot)(_COMMAND_HELPER_8_PARAMETERS*, uint32_t, uint8_t)) {
        return [slot](_COMMAND_HELPER_8_PARAMETERS& b) { return slot(&b, 0x10000, 1); };
    };
    auto read = [](int (*slot)(_COMMAND_HELPER_8_PARAMETERS*)) {
        return [slot](_COMMAND_HELPER_8_PARAMETERS& b) { return slot(&b); };
    };
    const std::vector<FailureCase> cases = {
        {"86", "0x00010000", [](auto& b) { return t().getGen8LogicalDriveList(&b, 64, 0); }, 0x202, {{2, 8}}},
        {"87",
         "0x03020000",
         read(t().getGen8LogicalDriveInfo),
         0x202,
         {{2, 0}, {3, 0}, {4, 0}, {5, 127}, {6, 85}, {7, 20}}},
        {"88", "0x03030000", read(t().getGen8LogicalDriveProperties), 0x202, {{2, 0}, {3, 0}, {4, 0}}},
        {"89",
         "0x03040000",
         [](auto& b) {
             // The buffer must be given even though its contents do not matter: without it the
             // slot answers LAYER_MISSING_ARGUMENT, not the 0x202 expected here.
             b.results[0] = properties;
             return t().setGen8LogicalDriveProperties(&b);
         },
         0x202,
         {{2, 0}}},
        {"90", "0x03080100", read(t().getGen8LogicalDriveProgress), 0x202, {{2, 10}}},
        {"91", "0x03080200", read(t().getGen8LogicalDriveProgressArray), 0x202, {{2, 42}}},
        {"92",
         "0x03070100",
         [](auto& b) {
             expansion[12] = 1;
             put(members, vx8_array_header::count, 2);
             b.results[0] = expansion;
             b.results[1] = members;
             return t().startGen8LogicalDriveOCE(&b);
         },
         0x202,
         {{2, 0}, {3, 0}}},
        {"93", "0x03070200", read(t().getGen8LogicalDriveOceInfo), 0x202, {{2, 0}, {3, 42}}},
        {"94", "0x030B0100", read(t().getGen8LogicalDriveAllowedOps), 0x202, {{2, 0}}},
        {"95", "0x03090000", op2(t().deleteGen8LogicalDrive), 0x202, {}},
        {"96", "0x030A0100", [](auto& b) { return t().startGen8LogicalDriveLocate(&b, 0); }, 0x202, {}},
        {"97", "0x030A0200", read(t().stopGen8LogicalDriveLocate), 0x202, {}},
        {"98", "0x03050100", op1(t().startGen8LogicalDriveConsistencyCheck), 0x202, {}},
        {"99", "0x03050200", op1(t().stopGen8LogicalDriveConsistencyCheck), 0x202, {}},
        {"100", "0x03060100", op2(t().startGen8LogicalDriveInit), 0x202, {}},
        {"101", "0x03060200", op1(t().stopGen8LogicalDriveInit), 0x202, {}},
        {"102", "0x03050300", op1(t().stopGen8LogicalDriveBGInit), 0x202, {}},
        {"103", "0x03100100", read(t().getGen8LogicalDriveEraseInfo), 0x202, {{2, 5}}},
        {"104",
         "0x03100200",
         [](auto& b) {
             b.results[0] = erase;
             return t().startGen8LogicalDriveErase(&b);
         },
         0x202,
         {{2, 0}}},
        {"105", "0x03100300", op1(t().stopGen8LogicalDriveErase), 0x202, {}},
        {"106", "0x030C0000", op2(t().secureGen8LogicalDrive), 0x202, {}},
        {"107",
         "0x030D0000",
         [](auto& b) {
             put(pinned, vx8_array_header::countCopy, 3);
             b.results[0] = pinned;
             return t().discardGen8PinnedCache(&b);
         },
         0x202,
         {{2, 1}}},
        {"108", "0x030F0100", op2(t().suspendGen8LogicalDriveOperations), 0x202, {}},
        {"109", "0x030F0200", op2(t().resumeGen8LogicalDriveOperations), 0x202, {}},
    };
    expectFailures(cases);
}

}  // namespace
