// The Gen8 physical-drive commands over the simulated Gen8 library: the
// drive operations named by reference as the controller carries them
// out (state, rebuild with progress, clear, erase, copyback, removal,
// security), stale references, the drive reads and lists with their
// re-reads, the SCSI pages, the operating-system probe, every slot's
// failed-command record, and the records a drive-list read holds while
// events refresh them.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "Gen8Rig.h"
#include "Gen8SlotCheck.h"
#include "libctlstore/Records.h"

namespace {

// A drive whose state refuses the command: the command does not apply to
// the drive (its extended status says the drive's state).
constexpr int PD_WRONG_STATE = 0x0B;

using namespace gen8rig;
using namespace gen8check;
using namespace records;
namespace op = opcodes::gen8;

// The answer is the simulator's own model, asked for afresh at each call, so the checks compare a
// command's effect with the simulated controller and not with what the command layer has cached.
// The persistent id doubles as the index into the model's drive array.
nlohmann::json drive(uint16_t pid) { return simrig::modelController(5)["drives"][pid]; }
// A reference changes when its drive's state does, so it is looked up right before each use. A
// value kept across a state change is good only for showing that the controller refuses it.
uint32_t referenceOf(uint16_t pid) { return drive(pid)["reference"].get<uint32_t>(); }

// Follows drive 2, an array member, through one life cycle: offline, rebuild, pause, resume, stop.
// The steps depend on each other, as a rebuild is accepted only with the reference the drive
// received when it went offline. The last check leaves the model and looks at the command layer's
// own answer, which catches up only through events; hence the listener is started first.
TEST(Gen8PhysicalDriveCommands, ADriveTakenOfflineIsRebuiltWithProgressAndAStaleReferenceIsRefused)
{
    listenForEvents();
    resetCache();
    // Taken before the state change on purpose: the same number succeeds in the next command and
    // is refused with 0x03 in the one after it.
    const uint32_t before = referenceOf(2);
    _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
    ASSERT_EQ(t().setGen8PhysicalDiskState(&block, before, 2, 7, 1, 0), 0);
    EXPECT_EQ(drive(2)["state"], "offline");
    // The state change gave the drive a new sequence number: the old reference names nothing.
    block = params(FIRST);
    EXPECT_EQ(t().startGen8PhysicalDiskRebuildOperation(&block, before), 0x03);
    block = params(FIRST);
    ASSERT_EQ(t().startGen8PhysicalDiskRebuildOperation(&block, referenceOf(2)), 0);
    EXPECT_EQ(drive(2)["state"], "rebuild");
    // Lets simulated time pass so that the rebuild has moved on. The expected progress is then
    // taken from the model instead of being written here as a number, so the check does not depend
    // on how fast the simulator rebuilds.
    simrig::control("tick 3");
    block = named(2);
    // A read that bypasses the cache hands its list to the caller, which is why this one ends with
    // freeGen8HelperMem while the cached reads in these tests do not.
    block.bypassCache = 1;
    ASSERT_EQ(t().getGen8PhysicalDiskProgress(&block), 0);
    const unsigned char* list = static_cast<unsigned char*>(block.results[0]);
    ASSERT_EQ(get(list, vx8_array_header::count), 1u);
    // The list's elements begin after an 8-byte header, so list + 8 is the first element, and the
    // count of 1 checked above makes it the only one.
    EXPECT_EQ(get(list + 8, qx8_pd_au_progress::progress), drive(2)["operations"]["rebuild"]["progress"].get<unsigned>());
    EXPECT_EQ(get(list + 8, qx8_pd_au_progress::persistentId), 2u);
    EXPECT_EQ(get(list + 8, qx8_pd_au_progress::operation), 1u) << "a rebuild";
    t().freeGen8HelperMem(block.results[0]);

    block = params(FIRST);
    ASSERT_EQ(t().suspendGen8PhysicalDriveOperation(&block, referenceOf(2), 1), 0);
    EXPECT_EQ(drive(2)["operations"]["rebuild"]["paused"], true);
    block = params(FIRST);
    ASSERT_EQ(t().resumeGen8PhysicalDriveOperation(&block, referenceOf(2), 1), 0);
    block = params(FIRST);
    ASSERT_EQ(t().stopGen8PhysicalDiskRebuildOperation(&block, referenceOf(2)), 0);
    // Stopping a rebuild does not bring the member back online: it returns to the offline state it
    // had before the rebuild began.
    EXPECT_EQ(drive(2)["state"], "offline");
    // The drive's information follows its events.
    ASSERT_TRUE(simrig::eventually([] {
        // Each attempt builds a new block and leaves the cache in use, so the condition turns true
        // only when the cached answer itself has been refreshed. Events arrive on their own time,
        // which is why this polls instead of checking once.
        _COMMAND_HELPER_8_PARAMETERS info = named(2);
        constexpr std::uint16_t OFFLINE_UNIT = 7;
        return t().getGen8PhysicalDriveLunsInfo(&info) == 0 && info.results[1] != nullptr &&
               get(at(info.results[1], qx8_pd_au_info::FIRST), qx8_pd_au_info::entry::state) == OFFLINE_UNIT;
    }));
}

// One drive, number 5, is led through the whole table, so the order of the steps is part of the
// test. "clear again" is refused only because the step before it started a clear, and the copyback
// needs the drive to be unconfigured again by then. A step added or moved must leave the drive in
// the state its successors expect.
TEST(Gen8PhysicalDriveCommands, OperationsOnAnUnconfiguredDriveChangeItAsTheControllerAllows)
{
    resetCache();
    static unsigned char erase[24], psid[512];
    // The steps call this inside their own bodies, so the reference is read when the step runs and
    // not when the table is built. A value fixed in the table would go stale at the first state
    // change.
    auto ref = [](uint16_t pid) { return referenceOf(pid); };
    // Turns a slot call into a step without arguments and gives it a new block, so no result
    // pointer carries over from the step before. The pid goes into the block and matters to
    // commands that take no reference, such as locate, where 40 names a drive that is not there.
    // Where a reference is passed, the reference picks the drive: the array-member step names 5 in
    // the block but is refused on account of drive 0.
    auto call = [](std::function<int(_COMMAND_HELPER_8_PARAMETERS&)> f, uint16_t pid = 5) {
        return [f, pid] {
            _COMMAND_HELPER_8_PARAMETERS block = named(pid);
            return f(block);
        };
    };
    // These two return a check that asks the model after the step has run. The parameter op hides
    // the opcode namespace alias of the same name inside them.
    auto running = [](const char* op) { return [op] { return drive(5)["operations"].contains(op); }; };
    auto stopped = [](const char* op) { return [op] { return !drive(5)["operations"].contains(op); }; };
    // Each entry holds a label, the call, the status it must return and a check of the model,
    // which is null where the status alone is the evidence. A refused command can carry a check
    // too: the second clear must leave the first one running.
    const Step steps[] = {
        {"clear", call([&](auto& b) { return t().startGen8PhysicalDiskClearOperation(&b, ref(5)); }), 0,
         running("clear")},
        {"clear again", call([&](auto& b) { return t().startGen8PhysicalDiskClearOperation(&b, ref(5)); }),
         PD_WRONG_STATE, running("clear")},
        {"stop clear", call([&](auto& b) { return t().stopGen8PhysicalDiskClearOperation(&b, ref(5)); }), 0,
         stopped("clear")},
        {"erase", call([&](auto& b) {
             // Erase takes no reference argument. It finds its drive in the caller's record, at
             // byte 8, and that record goes in through results[0], so the results array serves for
             // input as well as output.
             put(erase, u32(8, "ref"), ref(5));
             b.results[0] = erase;
             return t().startGen8PhysicalDiskErase(&b);
         }),
         0, running("erase")},
        {"stop erase", call([&](auto& b) { return t().stopGen8PhysicalDiskErase(&b, ref(5)); }), 0, stopped("erase")},
        {"locate", call([](auto& b) { return t().startGen8PhysicalDiskLocateOperation(&b, 30, 5); }), 0,
         [] { return drive(5)["locate"] == true; }},
        {"stop locate", call([](auto& b) { return t().stopGen8PhysicalDiskLocateOperation(&b, 5); }), 0,
         [] { return drive(5)["locate"] == false; }},
        {"locate a drive that is not there",
         call([](auto& b) { return t().startGen8PhysicalDiskLocateOperation(&b, 30, 0); }, 40), 0x03, nullptr},
        {"prepare removal", call([&](auto& b) { return t().prepareGen8PhysicalDiskRemoval(&b, ref(5)); }), 0, nullptr},
        {"prepare removal again", call([&](auto& b) { return t().prepareGen8PhysicalDiskRemoval(&b, ref(5)); }),
         PD_WRONG_STATE, nullptr},
        {"undo removal", call([&](auto& b) { return t().undoPrepareGen8PhysicalDiskRemoval(&b, ref(5)); }), 0, nullptr},
        {"removal of an array member", call([&](auto& b) { return t().prepareGen8PhysicalDiskRemoval(&b, ref(0)); }),
         PD_WRONG_STATE, nullptr},
        {"secure unconfigured", call([&](auto& b) { return t().secureGen8UnconfiguredDisk(&b, ref(5)); }), 0, nullptr},
        // Drive 5 is a self-encrypting drive: unconfigured, it is secured by its JBOD reference too.
        {"secure by JBOD reference", call([&](auto& b) { return t().secureGen8JbodDisk(&b, ref(5)); }), 0,
         [] { return drive(5)["security"] == "enabled"; }},
        {"secure a drive without self-encryption", call([&](auto& b) { return t().secureGen8JbodDisk(&b, ref(4)); }, 4),
         PD_WRONG_STATE, nullptr},
        {"NVMe reconfigure of a SAS drive", call([&](auto& b) {
             // An 8-byte header and room for one 24-byte entry, with the entry count set to 1. The
             // list is therefore present and not empty, and the refusal expected here is about the
             // drive.
             static unsigned char list[8 + 24];
             put(list, vx8_array_header::countCopy, 1);
             b.results[0] = list;
             return t().startGen8NVMeReconfigure(&b, ref(5));
         }),
         PD_WRONG_STATE, nullptr},
        {"recovery", call([&](auto& b) { return t().startGen8PhysicalDiskRecovery(&b, ref(5)); }), 0, nullptr},
        {"stop recovery", call([&](auto& b) { return t().stopGen8PhysicalDiskRecovery(&b, ref(5)); }), 0, nullptr},
        {"reprovision with a PSID that is not the drive's", call([&](auto& b) {
             // The PSID record travels in results[1]. With a last argument of 1 the command layer
             // insists on it, as the later step without the record shows by getting
             // LAYER_MISSING_ARGUMENT. The failure table below passes 0 and no record, and there
             // the command does reach the controller.
             b.results[1] = psid;
             return t().startGen8PhysicalDiskReprovision(&b, ref(5), 1);
         }),
         0x03, nullptr},
        {"reprovision with PSID", call([&](auto& b) {
             // The record carries an explicit length, 14 for this label, and the text is copied
             // without a terminating null. The length must therefore be kept in step with the
             // label.
             const std::string label = "PSIDSIMG81PD05";
             put(psid, qx8_psid_key::length, label.size());
             std::memcpy(psid + qx8_psid_key::text.offset, label.data(), label.size());
             b.results[1] = psid;
             return t().startGen8PhysicalDiskReprovision(&b, ref(5), 1);
         }),
         0, [] { return drive(5)["security"] == "capable" && drive(5)["reprovisions"] == 1; }},
        {"reprovision without its PSID record",
         call([&](auto& b) { return t().startGen8PhysicalDiskReprovision(&b, ref(5), 1); }), LAYER_MISSING_ARGUMENT,
         nullptr},
        {"locked recovery", call([&](auto& b) { return t().startGen8LockedPhysicalDiskRecovery(&b, ref(5)); }), 0,
         nullptr},
        {"mark an online member missing", call([&](auto& b) { return t().markGen8PhysicalDiskMissing(&b, ref(1)); }),
         PD_WRONG_STATE, nullptr},
        {"copyback onto it",
         call([&](auto& b) { return t().startGen8PhysicalDiskCopyBackOperation(&b, ref(0), ref(5)); }), 0,
         [] { return drive(5)["state"] == "copyback"; }},
        {"stop copyback", call([&](auto& b) { return t().stopGen8PhysicalDiskCopyBackOperation(&b, ref(5)); }), 0,
         [] { return drive(5)["state"] == "unconfigured"; }},
        {"make it JBOD", call([&](auto& b) { return t().setGen8PhysicalDiskState(&b, ref(5), 4, 0, 0, 0); }), 0,
         [] { return drive(5)["state"] == "jbod"; }},
        {"secure as JBOD now", call([&](auto& b) { return t().secureGen8JbodDisk(&b, ref(5)); }), 0, nullptr},
        // Refused as a command the drive's state does not allow.
        {"online from JBOD", call([&](auto& b) { return t().setGen8PhysicalDiskState(&b, ref(5), 2, 9, 0, 0); }), 0x0B,
         nullptr},
    };
    runSteps(steps);
}

// The persistent ids a query list names, through the drive list's slot or
// the logical-drive list's.
std::vector<uint32_t> queried(bool logical, uint8_t type, uint32_t qualifier, uint32_t controller = FIRST)
{
    // Both slots answer with a bitmap, which getPersistentIdsList expands into numbers. A missing
    // list leaves count at 0 and gives an empty vector, so callers see "nothing matches" and "no
    // list" alike.
    _COMMAND_HELPER_8_PARAMETERS block = params(controller);
    const int status = logical ? t().getGen8LogicalDriveList(&block, type, qualifier)
                               : t().getGen8PhysicalDrivesList(&block, type, qualifier);
    // An EXPECT and not an ASSERT, because GoogleTest's fatal assertions can be used only in
    // functions returning void. After a failed read the function still goes on and returns what it
    // has.
    EXPECT_EQ(status, 0);
    // The expansion is given no capacity, so the array must have room for every id the bitmap can
    // name; the simulated controllers' small drive counts fit well within 64.
    uint32_t ids[64], count = 0;
    if (block.results[0] != nullptr) t().getPersistentIdsList(block.results[0], ids, &count);
    t().freeGen8HelperMem(block.results[0]);
    return std::vector<uint32_t>(ids, ids + count);
}

// Works in two halves. The loop checks the answers and, in passing, fills the cache with every
// list it asks for; the second half relies on that to show when a cached list is kept and when it
// is read again.
TEST(Gen8PhysicalDriveCommands, QueryListsAnswerTheTypesThePluginsAsk)
{
    resetCache();
    // Drives 0-3 hold array 0 (logical drives 0 and 1), 4 is a global spare, 5 is free.
    struct Case {
        const char* what;
        bool logical;
        uint8_t type;
        uint32_t qualifier;
        std::vector<uint32_t> ids;
    };
    // The qualifier's meaning depends on the type. For type 17 it selects a drive state, so 3
    // finds spare 4 and 6 finds nothing yet. For type 128 it is a drive's id, and the ids that
    // come back are arrays: asking about drive 4 answers {0}, meaning array 0 and not drive 0.
    const Case cases[] = {
        {"every drive", false, 16, 0, {0, 1, 2, 3, 4, 5}},
        {"spares", false, 17, 3, {4}},
        {"unusable drives", false, 17, 6, {}},
        {"drives exposed to the host", false, 18, 0, {}},
        {"drives exposed by a controller function", false, 31, 1, {}},
        {"drives that may replace a missing member", false, 22, 0, {5}},
        {"spun-up drives", false, 27, 0, {0, 1, 2, 3, 4, 5}},
        {"spun-down drives", false, 27, 1, {}},
        {"arrays the spare protects", false, 128, 4, {0}},
        {"every logical drive", true, 64, 0, {0, 1}},
        {"logical drives exposed to the host", true, 66, 0, {0, 1}},
        {"logical drives exposed by a controller function", true, 70, 1, {0, 1}},
        {"logical drives holding pinned cache", true, 67, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(queried(c.logical, c.type, c.qualifier), c.ids);
    }
    // A drive the controller cannot use any more is listed as such once the
    // controller reports the change; until then the lists read earlier are
    // answered again without a round trip.
    ASSERT_EQ(simrig::control(std::string("pd ") + FIRST_AT + " 5 state=0x01 silent"), "ok");
    // Cleared after the silent state change, so the zero expected below counts only the two
    // queries that follow. Both were asked in the loop above and must come from the cache,
    // although drive 5 has already changed underneath.
    simrig::clearTrace();
    EXPECT_EQ(queried(false, 17, 6), std::vector<uint32_t>{});
    EXPECT_EQ(queried(false, 22, 0), std::vector<uint32_t>{5});
    EXPECT_EQ(sendsOf(op::GET_QUERY_LIST), 0);
    // The event is built by hand and given to the repository directly, so the moment of the
    // refresh is exact and nothing has to be waited for. It names drive 5 and carries code 340,
    // the one the lifetime test at the end also raises for drive state changes.
    EventBatch stateChange({{340, 18, persistentIdArgument(5)}});
    // The update runs with the repository lock held, and the lock is released before the lists are
    // queried again.
    acquireRepoLock();
    updateGen8Repository(FIRST, 1, 0, stateChange.params);
    releaseRepoLock();
    // Drive 5 moves from one list to the other: it appears among the unusable drives and is gone
    // from the possible replacements. One event must thus invalidate both cached lists, not just
    // the one for the new state.
    EXPECT_EQ(queried(false, 17, 6), std::vector<uint32_t>{5});
    EXPECT_EQ(queried(false, 22, 0), std::vector<uint32_t>{});
    EXPECT_GT(sendsOf(op::GET_QUERY_LIST), 0);
}

// The second controller's global spare 4 is a solid-state drive beside
// arrays of hard disks only (0, 1 and 3 are redundant, 2 a stripe), which
// the controller keeps apart: it takes no member's place, so it protects none.
TEST(Gen8PhysicalDriveCommands, ASpareIsListedAsProtectingOnlyArraysItMayRebuild)
{
    resetCache();
    // The same question put to the first controller answers {0}, so an empty list here is a
    // decision about this spare and not a query type that goes unanswered.
    EXPECT_EQ(queried(false, 128, 4, SECOND), std::vector<uint32_t>{});
}

TEST(Gen8PhysicalDriveCommands, DriveReadsAnswerWithTheirRecordsAndLists)
{
    resetCache();
    _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
    ASSERT_EQ(t().getGen8PhysicalDrivesList(&block, 16, 0), 0);
    uint32_t ids[64], count = 0;
    t().getPersistentIdsList(block.results[0], ids, &count);
    EXPECT_EQ(count, 6u);
    t().freeGen8HelperMem(block.results[0]);

    block = named(3);
    ASSERT_EQ(t().getGen8PhysicalDriveInfo(&block), 0);
    for (int i = 0; i < 7; ++i) EXPECT_NE(block.results[i], nullptr) << i;
    EXPECT_EQ(get(block.results[2], qx8_pd_dynamic_info::reference), referenceOf(3));
    block = named(3);
    // The option narrows the read. The result slots keep their positions, so the paths stay in
    // results[4] and the records not asked for are null instead of the rest moving up.
    block.option = 1;  // the paths only
    ASSERT_EQ(t().getGen8PhysicalDriveInfo(&block), 0);
    EXPECT_EQ(block.results[0], nullptr);
    EXPECT_NE(block.results[4], nullptr);

    block = named(3);
    ASSERT_EQ(t().getGen8PhysicalDriveLunsInfo(&block), 0);
    ASSERT_NE(block.results[2], nullptr);
    EXPECT_EQ(get(block.results[2], vx8_array_header::count), 3u);
    EXPECT_EQ(get(static_cast<unsigned char*>(block.results[2]) + 12, u32(0, "lun")), 0x200u);
    EXPECT_NE(block.results[7], nullptr);

    // Two slots with nearly the same name deliver differently. This one fills a buffer the caller
    // supplies in results[0]; getGen8PhysicalDiskAllowedOps, called next, puts its own record
    // there. Free drive 5 may be cleared, while drive 0, a member of an array, may not.
    unsigned char allowed[24] = {};
    block = named(5);
    block.results[0] = allowed;
    ASSERT_EQ(t().getGen8PhysicalDriveAllowedOps(&block), 0);
    EXPECT_EQ(get(allowed, qx8_pd_allowed_ops::startClear), 1u);  // may be cleared
    block = named(0);
    ASSERT_EQ(t().getGen8PhysicalDiskAllowedOps(&block), 0);
    EXPECT_EQ(get(block.results[0], qx8_pd_allowed_ops::startClear), 0u);
    block = params(FIRST);
    ASSERT_EQ(t().getGen8PhysicalDiskAllowedOpsArray(&block), 0);
    EXPECT_EQ(get(block.results[0], vx8_array_header::count), 6u);
    for (auto slot : {t().getGen8PhysicalDiskProgressArray, t().getGen8PhysicalDiskEraseInfo}) {
        block = named(1);
        EXPECT_EQ(slot(&block), 0);
        EXPECT_NE(block.results[0], nullptr);
    }
    block = named(1);
    ASSERT_EQ(t().getGen8NVMeReconfigureInfo(&block, 1), 0);
    EXPECT_NE(block.results[3], nullptr);
    block = named(1);
    ASSERT_EQ(t().getGen8PhysicalDiskLockKeyKeyID(&block), 0);
    t().freeHelperAllocatedMemory(&block, 2);

    // Power state of drives 4 and 5: the reply names the drives changed.
    unsigned char drives[8] = {}, changed[8] = {};
    // The bitmap's bits start at byte 4. There 0x30 sets bits 4 and 5, which are drives 4 and 5,
    // and a validBits of 6 covers drives 0 to 5.
    put(drives, qx8_bitmap::validBits, 6);
    drives[4] = 0x30;
    block = params(FIRST);
    block.results[0] = drives;
    block.results[1] = changed;
    ASSERT_EQ(t().setGen8DrivesPowerState(&block, 2), 0);
    EXPECT_EQ(changed[4], 0x30);
    // The new block has neither bitmap, so the command layer turns the call down itself with its
    // own status.
    block = params(FIRST);
    EXPECT_EQ(t().setGen8DrivesPowerState(&block, 2), LAYER_MISSING_ARGUMENT);
}

TEST(Gen8PhysicalDriveCommands, AProgressListThatOutgrowsItsBufferIsReadAgain)
{
    table();
    // 22 elements of 48 bytes need 1064 bytes, more than the first 1024.
    ASSERT_EQ(simrig::control(std::string("gen8 ") + FIRST_AT + " list 0x02060100 22"), "ok");
    // The cached and the direct read each have to cope with the short buffer, so both are tried
    // from an empty cache. Two sends per pass is the expected cost: one that finds the list too
    // long and one with enough room.
    for (uint8_t bypass : {0, 1}) {
        SCOPED_TRACE(int(bypass));
        resetCache();
        _COMMAND_HELPER_8_PARAMETERS block = named(1);
        block.bypassCache = bypass;
        ASSERT_EQ(t().getGen8PhysicalDiskProgress(&block), 0);
        EXPECT_EQ(sendsOf(op::GET_PD_PROGRESS), 2);
        EXPECT_EQ(get(block.results[0], vx8_array_header::count), 22u);
        // Only the direct read's list belongs to the caller. The other one stays with the cache,
        // and freeing it here would leave the cache pointing at released memory.
        if (bypass) t().freeGen8HelperMem(block.results[0]);
    }
}

TEST(Gen8PhysicalDriveCommands, ScsiPagesNameTheDrivesSerialAndTheOsProbeRefusesWhatItCannotRead)
{
    resetCache();
    _COMMAND_HELPER_8_PARAMETERS block = named(0);
    // This slot returns a yes or no, not a status: 1 is support. Zero is therefore ambiguous, and
    // drive 40, which does not exist, gets the same 0 below as an unsupported page does.
    EXPECT_EQ(t().isDrivePageSupported(&block, 0x80), 1);
    EXPECT_EQ(t().isDrivePageSupported(&block, 0x81), 0);
    unsigned char serial[64] = {};
    ASSERT_EQ(t().getGen8PDSerialNumber(&block, serial), 0);
    // The reply has the standard SCSI layout for this page: the page code in byte 1, the length in
    // byte 3 and the serial number from byte 4, with no terminator to rely on.
    EXPECT_EQ(serial[1], 0x80);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(serial) + 4, serial[3]), "SIMG81PD00");
    block = named(40);
    EXPECT_EQ(t().isDrivePageSupported(&block, 0x80), 0);
    // A fill pattern makes a write visible. When the read fails, the first byte must still be
    // 0x11, so a caller's buffer is not overwritten by a refused command.
    std::memset(serial, 0x11, sizeof serial);
    EXPECT_EQ(t().getGen8PDSerialNumber(&block, serial), 0x03);
    EXPECT_EQ(serial[0], 0x11);

    // The simulated logical drives carry no partition table.
    uint8_t present = 7;
    block = named(0);
    EXPECT_EQ(t().isOSDrivePresent(&block, 512, 1u << 20, &present), LAYER_NO_OWN_LIBRARY);
    EXPECT_EQ(present, 0);
    // The probe's refusals are distinct: 0 and 8192 as the second argument get different statuses
    // from the command layer, and logical drive 9, which does not exist, gets the controller's
    // 0x03.
    EXPECT_EQ(t().isOSDrivePresent(&block, 0, 1u << 20, &present), LAYER_NOT_FOUND);
    EXPECT_EQ(t().isOSDrivePresent(&block, 8192, 1u << 20, &present), LAYER_MISSING_ARGUMENT);
    block = named(9);
    EXPECT_EQ(t().isOSDrivePresent(&block, 512, 1u << 20, &present), 0x03);
    uint8_t isOs = 5;
    block = named(0);
    // The call succeeds without writing its output, so the 5 set beforehand survives. A caller has
    // to initialise the variable, since a status of 0 does not mean that an answer was stored.
    EXPECT_EQ(t().isOSDevice(&block, &isOs), 0);
    EXPECT_EQ(isOs, 5);
}

// Walks the slots labelled 45 to 82, giving for each the opcode whose failure is recorded, a call
// that sends it, the expected status and the expected buffer entries. Some slots share an opcode:
// 49 and 52 both send 0x020A0100 but expect different buffer entries, so the label and the opcode
// are both needed to tell the cases apart.
TEST(Gen8PhysicalDriveCommands, AFailedCommandLeavesItsRecord)
{
    static unsigned char buffer[2][1040], reply[24], drives[8], changed[8], list[8 + 24], refs[8 + 4];
    // For the slots that take just a reference. The value need not belong to a real drive: these
    // cases expect 0x202, not the 0x03 that a stale reference gets elsewhere in these tests.
    auto op1 = [](int (*slot)(_COMMAND_HELPER_8_PARAMETERS*, uint32_t)) {
        return [slot](_COMMAND_HELPER_8_PARAMETERS& b) { return slot(&b, 0x10005); };
    };
    auto read = [](int (*slot)(_COMMAND_HELPER_8_PARAMETERS*)) {
        return [slot](_COMMAND_HELPER_8_PARAMETERS& b) {
            b.secondId = 1;
            return slot(&b);
        };
    };
    const std::vector<FailureCase> cases = {
        {"45",
         "0x02130000",
         [](auto& b) {
             b.results[0] = drives;
             b.results[1] = changed;
             return t().setGen8DrivesPowerState(&b, 1);
         },
         0x202,
         {{2, 8}, {3, 8}}},
        {"46", "0x00010000", [](auto& b) { return t().getGen8PhysicalDrivesList(&b, 16, 0); }, 0x202, {{2, 8}}},
        {"47",
         "0x02010000",
         read(t().getGen8PhysicalDriveInfo),
         0x202,
         {{2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 63}, {7, 0}, {8, 0}}},
        {"48",
         "0x02020000",
         read(t().getGen8PhysicalDriveLunsInfo),
         0x202,
         {{2, 63}, {3, 11}, {4, 1}, {5, 84}, {8, 25}}},
        {"49",
         "0x020A0100",
         [](auto& b) {
             b.results[0] = reply;
             return t().getGen8PhysicalDriveAllowedOps(&b);
         },
         0x202,
         {{2, 0}}},
        {"50", "0x020C0100", [](auto& b) { return t().suspendGen8PhysicalDriveOperation(&b, 0x10005, 1); }, 0x202, {}},
        {"51", "0x020C0200", [](auto& b) { return t().resumeGen8PhysicalDriveOperation(&b, 0x10005, 1); }, 0x202, {}},
        {"52", "0x020A0100", read(t().getGen8PhysicalDiskAllowedOps), 0x202, {{2, 24}}},
        {"53", "0x020A0200", read(t().getGen8PhysicalDiskAllowedOpsArray), 0x202, {{2, 85}}},
        {"54", "0x02060100", read(t().getGen8PhysicalDiskProgress), 0x202, {{2, 21}}},
        {"55", "0x02060200", read(t().getGen8PhysicalDiskProgressArray), 0x202, {{2, 21}}},
        {"56", "0x02040100", op1(t().startGen8PhysicalDiskRebuildOperation), 0x202, {}},
        {"57", "0x02040200", op1(t().stopGen8PhysicalDiskRebuildOperation), 0x202, {}},
        {"58", "0x020B0100", [](auto& b) { return t().startGen8PhysicalDiskCopyBackOperation(&b, 1, 2); }, 0x202, {}},
        {"59", "0x020B0200", op1(t().stopGen8PhysicalDiskCopyBackOperation), 0x202, {}},
        {"60", "0x02030100", [](auto& b) { return t().setGen8PhysicalDiskState(&b, 1, 0, 0, 0, 0); }, 0x202, {}},
        {"61", "0x02050100", op1(t().startGen8PhysicalDiskClearOperation), 0x202, {}},
        {"62", "0x02050200", op1(t().stopGen8PhysicalDiskClearOperation), 0x202, {}},
        {"63", "0x02070100", [](auto& b) { return t().startGen8PhysicalDiskLocateOperation(&b, 1, 0); }, 0x202, {}},
        {"64", "0x02070200", [](auto& b) { return t().stopGen8PhysicalDiskLocateOperation(&b, 0); }, 0x202, {}},
        {"65", "0x02090100", op1(t().prepareGen8PhysicalDiskRemoval), 0x202, {}},
        {"66", "0x02090200", op1(t().undoPrepareGen8PhysicalDiskRemoval), 0x202, {}},
        {"67", "0x020E0100", read(t().getGen8PhysicalDiskEraseInfo), 0x202, {{2, 5}}},
        {"68",
         "0x020E0200",
         [](auto& b) {
             b.results[0] = reply;
             return t().startGen8PhysicalDiskErase(&b);
         },
         0x202,
         {{2, 0}}},
        {"69", "0x020E0300", op1(t().stopGen8PhysicalDiskErase), 0x202, {}},
        {"70", "0x020D0100", read(t().getGen8PhysicalDiskLockKeyKeyID), 0x202, {{2, 0}, {3, 42}}},
        {"71", "0x020D0300", [](auto& b) { return t().startGen8PhysicalDiskReprovision(&b, 1, 0); }, 0x202, {}},
        {"72", "0x020D0300", op1(t().startGen8LockedPhysicalDiskRecovery), 0x202, {}},
        {"73", "0x020D0500", op1(t().secureGen8JbodDisk), 0x202, {}},
        {"74", "0x020D0600", op1(t().secureGen8UnconfiguredDisk), 0x202, {}},
        {"75", "0x02080100", op1(t().markGen8PhysicalDiskMissing), 0x202, {}},
        {"76", "0x02080200", [](auto& b) { return t().replaceGen8missingPhysicalDisk(&b, 1, 2, 0); }, 0x202, {}},
        {"77", "0x02110100", op1(t().startGen8PhysicalDiskRecovery), 0x202, {}},
        {"78", "0x02110200", op1(t().stopGen8PhysicalDiskRecovery), 0x202, {}},
        {"79",
         "0x02120100",
         [](auto& b) { return t().getGen8NVMeReconfigureInfo(&b, 0); },
         0x202,
         {{2, 0}, {3, 127}, {4, 42}, {5, 0}}},
        {"80",
         "0x02120200",
         [](auto& b) {
             put(list, vx8_array_header::countCopy, 1);
             b.results[0] = list;
             return t().startGen8NVMeReconfigure(&b, 1);
         },
         0x202,
         {{2, 6}}},
        {"81", "0x02120300", op1(t().stopGen8NVMeReconfigure), 0x202, {}},
        {"82",
         "0x020D0400",
         [](auto& b) {
             // A list of one reference: an 8-byte header, then 4 bytes for the entry. The key
             // record goes in through results[0], whereas this list is passed as an argument of
             // its own.
             put(refs, vx8_array_header::count, 1);
             b.results[0] = buffer[0];
             return t().applyGen8PhysicalDiskLockKey(&b, refs);
         },
         0x202,
         {{2, 0}, {3, 0}, {4, 0}, {5, 132}}},
    };
    expectFailures(cases);
}

}  // namespace

namespace {

// The second controller's logical drives carry a GPT with an EFI system
// partition (0) and an MBR with one data partition (1).
TEST(Gen8PhysicalDriveCommands, TheOsProbeFindsABootPartitionOrOneBelowTheLimit)
{
    struct Case {
        uint16_t ld;
        uint64_t limit;
        uint8_t present;
    };
    const Case cases[] = {
        {0, 1u << 20, 1},
        {0, 1, 1},  // an EFI system partition counts wherever it starts
        {1, uint64_t(1) << 40, 1},
        {1, 1, 0},  // the partition starts above the limit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ld);
        SCOPED_TRACE(c.limit);
        _COMMAND_HELPER_8_PARAMETERS block = params(SECOND);
        block.secondId = c.ld;
        // Starts at neither 0 nor 1, so a probe that returned success without writing its answer
        // would fail the comparison.
        uint8_t present = 7;
        // The status is 0 even when no partition qualifies. A drive whose partition table was read
        // and one without a table are thus told apart by status, as the first controller's drives
        // give LAYER_NO_OWN_LIBRARY.
        EXPECT_EQ(t().isOSDrivePresent(&block, 512, c.limit, &present), 0);
        EXPECT_EQ(present, c.present);
    }
}

// A drive list is read as the drive answers read it: each drive's records
// one read after another on one block, the first records looked at again
// after the later reads. Events refresh those drives' entries meanwhile;
// what a reader holds stays its own (run under AddressSanitizer, a
// record freed under a reader is caught).
TEST(Gen8DriveLifetime, ADriveListReadKeepsItsRecordsWhileEventsRefreshThem)
{
    listenForEvents();
    resetCache();
    std::atomic<bool> stop{false};
    std::atomic<int> changed{0}, drives{0};
    std::vector<std::thread> readers;
    // Four readers, two on each controller, so that readers compete with one another for the same
    // entries as well as with the events.
    for (int n = 0; n < 4; ++n)
        readers.emplace_back([&, n] {
            for (int round = 0; round < 40 && !stop; ++round) {
                _COMMAND_HELPER_8_PARAMETERS block = params(n % 2);
                // A read that fails while events are coming in is skipped, not reported. The
                // checks after the threads have ended make sure that not everything was skipped.
                if (t().getGen8PhysicalDrivesList(&block, 16, 0) != 0 || block.results[0] == nullptr) continue;
                const uint16_t bits = uint16_t(get(block.results[0], qx8_bitmap::validBits));
                std::vector<uint32_t> ids(32 * qx8_bitmap::words(bits));
                uint32_t found = 0;
                // An empty bitmap counts as a failed expansion, because ids would then have no
                // elements to write into. The bitmap is freed right after this on either outcome,
                // before the loop can be left early; the ids are already copied out.
                const int expanded = bits == 0 ? 1 : t().getPersistentIdsList(block.results[0], ids.data(), &found);
                t().freeGen8HelperMem(block.results[0]);
                if (expanded != 0) continue;
                for (uint32_t i = 0; i < found && i < bits; ++i) {
                    block.secondId = ids[i];
                    if (t().getGen8PhysicalDriveInfo(&block) > 1 || block.results[0] == nullptr ||
                        block.results[2] == nullptr)
                        continue;
                    // The later reads reuse this block and may replace its result pointers, so the
                    // two records' addresses are kept apart from it.
                    const unsigned char* info = static_cast<unsigned char*>(block.results[0]);
                    const unsigned char* dynamic = static_cast<unsigned char*>(block.results[2]);
                    // Copies of the contents as first read. Comparing them later with the same
                    // addresses shows whether a refresh rewrote a record in place while the reader
                    // still held it.
                    const std::vector<unsigned char> before(dynamic, dynamic + qx8_pd_dynamic_info::SIZE);
                    const std::vector<unsigned char> staticBefore(info, info + qx8_pd_static_info::SIZE);
                    t().getGen8PhysicalDiskAllowedOps(&block);
                    block.secondId = ids[i];
                    t().getGen8PhysicalDriveLunsInfo(&block);
                    t().getGen8PhysicalDiskProgressArray(&block);
                    std::this_thread::yield();
                    if (std::memcmp(before.data(), dynamic, before.size()) != 0 ||
                        std::memcmp(staticBefore.data(), info, staticBefore.size()) != 0)
                        ++changed;
                    ++drives;
                }
            }
        });
    // Drive state changes on both controllers refresh the drives' entries.
    for (int i = 0; i < 60; ++i) {
        // Both remainders come from i, so even rounds reach the first controller with drives 0, 2
        // and 4, and odd rounds the second with 1, 3 and 5. For example, i = 7 raises the event
        // for drive 1 on the second controller.
        simrig::control(std::string("event ") + (i % 2 ? SECOND_AT : FIRST_AT) + " 340 id=" + std::to_string(i % 6));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The readers use this function's locals by reference, so all of them must be joined before it
    // returns. The flag merely shortens the wait, as each reader also ends after 40 rounds.
    stop = true;
    for (std::thread& reader : readers) reader.join();
    // Without this, a run in which every read was skipped would pass, since no record could then
    // have been seen to change.
    EXPECT_GT(drives.load(), 0);
    EXPECT_EQ(changed.load(), 0);
    EXPECT_GT(sendsOf(op::GET_PD_INFO), 1) << "the events had the drives read again";
}

}  // namespace
