// What refreshes what in the caches of both generations: for each write
// slot and each event the simulated controllers raise, the cached entries it
// must leave stale. An older case warms its entries, then spoils the cached
// copy of each (one byte changed in the cache itself, so that an entry the
// change leaves as it was is seen as well), makes the change, and reads
// again: the answer must be that of a fresh read from the controller. An
// entry that the change does not mark keeps its spoiled byte and fails its
// case. A Gen8 case changes the model unannounced first, so that its entries
// answer the old record until the event arrives.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Gen8Rig.h"
#include "SimRig.h"
#include "libctlstore/Opcodes.h"
#include "libctlstore/Records.h"

namespace {

using namespace simrig;
using namespace records;
namespace op = opcodes;

using Bytes = std::vector<unsigned char>;

// One cached entry: where the cache keeps it, how a slot reads it through
// the cache, and how the controller answers the same read afresh.
struct Entry {
    const char* name;
    uint32_t controller;
    uint32_t cacheOpcode;
    uint16_t key;
    std::function<int(Bytes&)> cached;
    std::function<int(Bytes&)> fresh;
};

// A DCMD read of `length` bytes under the frame's mailbox word as the key;
// length 0: a two-step list, whose whole size is the u32 at its start.
Entry dcmd(const char* name, uint32_t controller, uint32_t opcode, uint16_t mailboxWord, uint32_t length = 0)
{
    auto sized = [=](auto read) {
        return [=](Bytes& out) {
            uint32_t whole = length;
            if (whole == 0) {
                unsigned char header[8] = {};
                const int status = read(header, uint32_t(sizeof header));
                if (status != 0) return status;
                whole = uint32_t(get(header, u32(0, "size")));
                if (whole < sizeof header || whole > (1u << 20)) return -1;
            }
            out.assign(whole, 0);
            return read(out.data(), whole);
        };
    };
    return {name,
            controller,
            opcode,
            mailboxWord,
            sized([=](void* b, uint32_t n) { return readDcmd(controller, opcode, mailboxWord, b, n); }),
            sized([=](void* b, uint32_t n) { return readDcmdFresh(controller, opcode, mailboxWord, b, n); })};
}

// A library command read straight from the library (the controllers that
// take no DCMD frames answer their records this way).
int libraryRead(uint32_t controller, opcodes::LibraryCommand command, void* out, uint32_t length)
{
    unsigned char packet[vx_packet::SIZE] = {};
    put(packet, vx_packet::type, command.type);
    put(packet, vx_packet::command, command.command);
    put(packet, vx_packet::controllerId, controller);
    put(packet, vx_packet::dataLength, length);
    put(packet, vx_packet::dataPointer, reinterpret_cast<uintptr_t>(out));
    return getTovrinRepoInfo()->getVXCmd(packet, getServerId(LOCAL), SESSION);
}

_COMMAND_HELPER_INFO* gTable = nullptr;

Entry patrolReadProperties(uint32_t controller, bool extended)
{
    const uint32_t size = extended ? qx_pr_props_ext::SIZE : qx_pr_props::SIZE;
    return {extended ? "extended patrol-read properties" : "patrol-read properties",
            controller,
            extended ? op::PR_PROPS_EXT_KEY : op::GET_PATROL_READ_PROPS,
            0,
            [=](Bytes& out) {
                out.assign(size, 0);
                return extended ? gTable->getPatrolReadPropertiesEXT(controller, out.data(), LOCAL, SESSION)
                                : gTable->getPatrolReadProperties(controller, out.data(), LOCAL, SESSION);
            },
            [=](Bytes& out) {
                out.assign(size, 0);
                return libraryRead(controller, op::lib::CTRL_PATROL_READ_PROPS, out.data(), size);
            }};
}

Entry scheduleExtended()
{
    return {"extended consistency-check schedule", QX, op::CC_SCHEDULE_EXT_KEY, 0,
            [](Bytes& out) {
                out.assign(qx_cc_schedule_ext::SIZE, 0);
                return gTable->getCCSchedulePropertiesEXT(QX, out.data(), LOCAL, SESSION);
            },
            [](Bytes& out) {
                out.assign(qx_cc_schedule_ext::SIZE, 0);
                return readDcmdFresh(QX, op::GET_CC_SCHEDULE_PROPS, 0, out.data(), qx_cc_schedule_ext::SIZE);
            }};
}

const Entry CC_SCHEDULE = dcmd("consistency-check schedule", QX, op::GET_CC_SCHEDULE_PROPS, 0, qx_cc_schedule::SIZE);
const Entry CC_STATUS = dcmd("consistency-check status", QX, op::GET_CC_SCHEDULE_STATUS, 0, qx_cc_status::SIZE);
const Entry PR_STATUS = dcmd("patrol-read status", QX, op::GET_PATROL_READ_STATUS, 0, qx_pr_status::SIZE);
const Entry BBU_STATUS = dcmd("energy-pack status", QX, op::GET_BBU_STATUS, 0, 64);
const Entry BBU_CAPACITY = dcmd("energy-pack capacity", QX, op::GET_BBU_CAPACITY, 0, qx_bbu_capacity::SIZE);
const Entry BBU_PROPS = dcmd("energy-pack properties", QX, op::GET_BBU_PROPS, 0, 32);
const Entry PD_LIST = dcmd("drive list", QX, op::GET_PD_LIST, 0);
const Entry CONFIG = dcmd("configuration", QX, op::GET_CONFIG_DATA, 0);
const Entry LD_LIST = dcmd("logical-drive list", QX, op::GET_LD_LIST, 0, 4104);
const Entry ENCL_LIST = dcmd("enclosure list", QX, op::GET_ENCL_LIST, 0, qx_encl_list::SIZE);
const Entry ENCL_LIST_EXT = dcmd("extended enclosure list", QX, op::GET_ENCL_LIST, 1);
const Entry SLOT_POWER = dcmd("slot power list", QX, op::GET_ENCL_LIST, 2, 8 + 24 * 16);
const Entry PENDING_IMAGES = dcmd("image components waiting for a reset", QX, op::GET_IMAGE_COMPONENTS, 2);
const Entry RUNNING_IMAGES = dcmd("running image components", QX, op::GET_IMAGE_COMPONENTS, 1);
const Entry ALLOWED_OPS = dcmd("allowed configuration operations", QX, op::GET_CONFIG_ALLOWED_OPTIONS, 0, 4);
const Entry SAS_PHYS = dcmd("SAS phy list", QX, op::GET_SAS_PHY_LIST, 0, 392);
const Entry SAS_CONNECTORS = dcmd("SAS connectors", QX, op::GET_SAS_CONNECTORS, 0, 168);
const Entry SNAPDUMP_PROPS = dcmd("snapdump properties", QX, op::GET_SNAPDUMP_PROPS, 0, 16);
Entry driveInfo(uint16_t id) { return dcmd("drive information", QX, op::GET_PD_INFO, id, qx_pd_info::SIZE); }

const Entry CTRL_PROPS = dcmd("controller properties", QX, op::GET_CTRL_PROPS, 0, qx_ctrl_prop::SIZE);
Entry ldInfo(uint16_t target) { return dcmd("logical-drive information", QX, op::GET_LD_INFO, target, qx_ld_info::SIZE); }

// One change: what it does, and the entries it must leave stale. With
// `atOnce` the entries are stale when the slot returns, before any event:
// the simulator holds its events back until they have been read.
struct Change {
    const char* what;
    std::function<int()> make;
    std::vector<Entry> stale;
    bool atOnce = false;
    std::function<void()> before;  // sets the case up, whatever earlier cases left
};

// A control line that must be taken.
int controlled(const std::string& line) { return control(line).rfind("ok", 0) == 0 ? 0 : -1; }

// Changes one byte of a cached node, under the repository lock; false when
// the entry is not cached.
bool spoil(const Entry& e)
{
    if (acquireRepoLock() != 0) return false;
    bool done = false;
    Hashmap** controllers = getServerControllerArray(getServerId(LOCAL));
    if (controllers != nullptr && controllers[e.controller] != nullptr) {
        char name[12];
        formatCacheKey(e.cacheOpcode, name);
        CacheNode* node = getNode(static_cast<CacheNode*>(getHashmap(controllers[e.controller], name)), &e.key);
        if (node != nullptr && node->dirty == 0 && node->data != nullptr && node->dataLength > 0) {
            static_cast<unsigned char*>(node->data)[node->dataLength - 1] ^= 0x5A;
            done = true;
        }
    }
    releaseRepoLock();
    return done;
}

std::vector<unsigned char> image(uint32_t size)
{
    std::vector<unsigned char> bytes(size);
    for (uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(i * 7 + 3);
    return bytes;
}

class RefreshTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        gTable = freshTable();
        ASSERT_NE(gTable, nullptr);
    }

    // Warms and spoils each entry, makes the change, and waits for every
    // entry to answer what the controller answers.
    void check(const Change& change)
    {
        if (change.before) change.before();
        // No event of an earlier change is still on its way to mark an entry.
        ASSERT_EQ(control("settle"), "ok");
        gTable = freshTable();
        ASSERT_NE(gTable, nullptr);
        for (const Entry& e : change.stale) {
            Bytes first, again;
            ASSERT_EQ(e.cached(first), 0) << change.what << ": " << e.name;
            ASSERT_EQ(e.cached(again), 0) << change.what << ": " << e.name;
            ASSERT_TRUE(spoil(e)) << change.what << ": " << e.name << " is not cached";
            Bytes spoiled;
            ASSERT_EQ(e.cached(spoiled), 0);
            ASSERT_NE(spoiled, first) << change.what << ": " << e.name << " is read from the cache";
        }
        if (change.atOnce) {
            ASSERT_EQ(control("events hold"), "ok");
        }
        const int made = change.make();
        if (change.atOnce && made != 0) control("events release");
        ASSERT_EQ(made, 0) << change.what;
        for (const Entry& e : change.stale) {
            auto agrees = [&] {
                Bytes cached, fresh;
                return e.cached(cached) == 0 && e.fresh(fresh) == 0 && cached == fresh;
            };
            if (change.atOnce)
                EXPECT_TRUE(agrees()) << change.what << " leaves " << e.name << " stale at once";
            else
                EXPECT_TRUE(eventually(agrees)) << change.what << " leaves " << e.name << " stale";
        }
        if (change.atOnce) {
            ASSERT_EQ(control("events release"), "ok");
        }
    }
};

const uint16_t SPARE_DRIVE = 19;  // QX's drive outside every array
const std::string SPARE = std::to_string(SPARE_DRIVE);

TEST_F(RefreshTable, ScheduleAndPatrolReadChanges)
{
    const Change changes[] = {
        {"the schedule write (event 305)",
         [] {
             unsigned char schedule[qx_cc_schedule::SIZE] = {};
             if (gTable->getCCScheduleProperties(QX, schedule, LOCAL, SESSION) != 0) return -1;
             put(schedule, qx_cc_schedule::interval, 3600);
             return gTable->setCCScheduleProperties(QX, schedule, LOCAL, SESSION);
         },
         {CC_SCHEDULE, scheduleExtended(), CC_STATUS}, false, {}},
        {"the patrol-read properties write (event 304)",
         [] {
             unsigned char props[qx_pr_props::SIZE] = {};
             if (gTable->getPatrolReadProperties(QX, props, LOCAL, SESSION) != 0) return -1;
             put(props, qx_pr_props::interval, 7200);
             return gTable->setPatrolReadProperties(QX, props, LOCAL, SESSION);
         },
         {PR_STATUS}, false, {}},
        // The IT library takes no DCMD write of the properties: its controller's event stands for it.
        {"changed patrol-read properties on the IT controller (event 304)", [] { return controlled("event 2 304"); },
         {patrolReadProperties(IT, false), patrolReadProperties(IT, true)}, false, {}},
        {"a consistency check's start (slot 125, event 66)",
         [] {
             unsigned char info[384] = {};
             if (readDcmdFresh(QX, op::GET_LD_INFO, 2, info, sizeof info) != 0) return -1;
             return gTable->startLogicalDriveConsistencyCheck(QX, 2, uint16_t(get(info, qx_ld_info::sequenceNumber)), LOCAL,
                                                             SESSION);
         },
         {CC_STATUS},
         false,
         [] {
             unsigned char info[384] = {};
             readDcmdFresh(QX, op::GET_LD_INFO, 2, info, sizeof info);
             freshTable()->stopLogicalDriveConsistencyCheck(QX, 2, uint16_t(get(info, qx_ld_info::sequenceNumber)), LOCAL, SESSION);
         }},
        {"a patrol-read start (event 39)", [] { return gTable->startPatrolReadOperation(QX, LOCAL, SESSION); },
         {PR_STATUS},
         false,
         [] {
             // Stopped and enabled, whatever earlier cases left.
             _COMMAND_HELPER_INFO* table = freshTable();
             table->stopPatrolReadOperation(QX, LOCAL, SESSION);
             unsigned char props[qx_pr_props::SIZE] = {};
             if (table->getPatrolReadProperties(QX, props, LOCAL, SESSION) == 0 &&
                 get(props, qx_pr_props::mode) == 2) {
                 put(props, qx_pr_props::mode, 0);
                 table->setPatrolReadProperties(QX, props, LOCAL, SESSION);
             }
         }},
        {"a configuration clear (event 4)", [] { return controlled("event 0 4"); },
         {CC_SCHEDULE, scheduleExtended(), CC_STATUS, PR_STATUS}, false, {}},
        {"a configuration clear on the IT controller (event 4)", [] { return controlled("event 2 4"); },
         {patrolReadProperties(IT, false), patrolReadProperties(IT, true)}, false, {}},
        {"new controller properties (event 44)", [] { return controlled("event 0 44"); },
         {CC_SCHEDULE, scheduleExtended(), BBU_PROPS}, false, {}},
        {"new controller properties on the IT controller (event 44)",
         [] { return controlled("event 2 44"); },
         {patrolReadProperties(IT, false), patrolReadProperties(IT, true)}, false, {}},
    };
    for (const Change& c : changes) check(c);
}

// A battery: the pack whose capacity the controller reports.
const char* const BATTERY = "pack 0 type=5 subtype=1";

TEST_F(RefreshTable, EnergyPackChanges)
{
    const Change changes[] = {
        {"a learn cycle's start (event 153)", [] { return gTable->startBBULearn(QX, LOCAL, SESSION); },
         {BBU_STATUS, BBU_CAPACITY},
         false,
         [] { control(BATTERY); }},
        {"a learn cycle run to its end (event 154)",
         [] {
             if (gTable->startBBULearn(QX, LOCAL, SESSION) != 0) return -1;
             return controlled("tick 3");
         },
         {BBU_STATUS, BBU_CAPACITY, BBU_PROPS},
         false,
         [] { control(BATTERY); }},
        {"the pack put to sleep (slot 160, event 152)", [] { return gTable->setBBUSleep(QX, LOCAL, SESSION); },
         {BBU_STATUS, BBU_CAPACITY},
         false,
         [] { control(BATTERY); }},
        {"the energy-pack properties write (event 306)",
         [] {
             unsigned char props[32] = {};
             if (gTable->getBBUProperties(QX, props, LOCAL, SESSION) != 0) return -1;
             put(props, qx_bbu_properties::learnDelay, 9);
             return gTable->setBBUProperties(QX, props, LOCAL, SESSION);
         },
         {BBU_PROPS},
         false,
         [] { control(BATTERY); }},
    };
    for (const Change& c : changes) check(c);
}

// A write that replaces a cached record: the record is read back new as soon
// as the write returns, though the controller's event (if it raises one)
// has not arrived; a handler that reads, changes and writes back a record
// would otherwise build its second write on the record before the first.
TEST_F(RefreshTable, WritesThatReplaceACachedRecord)
{
    const Change changes[] = {
        {"the energy-pack properties write",
         [] {
             unsigned char props[32] = {};
             if (gTable->getBBUProperties(QX, props, LOCAL, SESSION) != 0) return -1;
             put(props, qx_bbu_properties::learnDelay, 11);
             return gTable->setBBUProperties(QX, props, LOCAL, SESSION);
         },
         {BBU_PROPS},
         true,
         [] { control(BATTERY); }},
        {"the schedule write",
         [] {
             unsigned char schedule[qx_cc_schedule::SIZE] = {};
             if (gTable->getCCScheduleProperties(QX, schedule, LOCAL, SESSION) != 0) return -1;
             put(schedule, qx_cc_schedule::interval, 7200);
             return gTable->setCCScheduleProperties(QX, schedule, LOCAL, SESSION);
         },
         {CC_SCHEDULE, scheduleExtended()},
         true, {}},
        {"the extended schedule write",
         [] {
             unsigned char schedule[qx_cc_schedule_ext::SIZE] = {};
             if (gTable->getCCSchedulePropertiesEXT(QX, schedule, LOCAL, SESSION) != 0) return -1;
             return gTable->setCCSchedulePropertiesEXT(QX, schedule, LOCAL, SESSION);
         },
         {CC_SCHEDULE, scheduleExtended()},
         true, {}},
        // The controller raises no event for new controller properties.
        {"the controller properties write",
         [] {
             unsigned char props[qx_ctrl_prop::SIZE] = {};
             if (gTable->getControllerProp(QX, reinterpret_cast<_QX_CTRL_PROP*>(props), LOCAL, SESSION) != 0)
                 return -1;
             put(props, qx_ctrl_prop::rebuildRate, 41);
             return gTable->modifyControllerProp(QX, reinterpret_cast<_QX_CTRL_PROP*>(props), 0, LOCAL, SESSION);
         },
         {CTRL_PROPS},
         true, {}},
        {"the snapdump properties write",
         [] {
             unsigned char props[qx_snapdump_props::SIZE] = {};
             if (gTable->getSnapDumpProperties(QX, props, LOCAL, SESSION) != 0) return -1;
             put(props, qx_snapdump_props::count, 3);
             return gTable->setSnapDumpProperties(QX, props, LOCAL, SESSION);
         },
         {SNAPDUMP_PROPS},
         true, {}},
        {"a logical drive's new settings",
         [] {
             unsigned char info[qx_ld_info::SIZE] = {};
             if (readDcmdFresh(QX, op::GET_LD_INFO, 2, info, sizeof info) != 0) return -1;
             unsigned char props[ld_properties::SIZE] = {};
             std::memcpy(props, info, sizeof props);
             props[ld_properties::name.offset] = 'N';
             return gTable->modifyLogicalDriveSettings(QX, 2, uint16_t(get(props, ld_properties::sequenceNumber)),
                                                       props, LOCAL, SESSION);
         },
         {ldInfo(2)},
         true, {}},
    };
    for (const Change& c : changes) check(c);
}

// The sequence number a drive's reference carries now.
uint16_t sequenceOf(uint16_t deviceId)
{
    unsigned char info[qx_pd_info::SIZE] = {};
    readDcmdFresh(QX, op::GET_PD_INFO, deviceId, info, sizeof info);
    return uint16_t(get(info, qx_pd_info::sequenceNumber));
}

TEST_F(RefreshTable, DriveChanges)
{
    const Change changes[] = {
        {"a drive's removal (event 112)",
         [] { return controlled("pd 0 " + SPARE + " remove"); },
         {PD_LIST, CONFIG, ENCL_LIST, ENCL_LIST_EXT, SLOT_POWER},
         false,
         [] { control("pd 0 " + SPARE + " insert silent"); }},
        {"a drive's insertion (event 91)",
         [] { return controlled("pd 0 " + SPARE + " insert"); },
         {PD_LIST, ENCL_LIST, ENCL_LIST_EXT, SLOT_POWER},
         false,
         [] { control("pd 0 " + SPARE + " remove silent"); }},
        {"a global spare made (slot 78, event 135)",
         [] { return gTable->makeGlobalHotSpare(QX, SPARE_DRIVE, sequenceOf(SPARE_DRIVE), LOCAL, SESSION); },
         {driveInfo(SPARE_DRIVE), CONFIG},
         false,
         [] {
             control("pd 0 " + SPARE + " insert silent");
             freshTable()->removeHotSpare(QX, SPARE_DRIVE, sequenceOf(SPARE_DRIVE), LOCAL, SESSION);
         }},
        {"a spare removed (slot 80, event 136)",
         [] { return gTable->removeHotSpare(QX, SPARE_DRIVE, sequenceOf(SPARE_DRIVE), LOCAL, SESSION); },
         {driveInfo(SPARE_DRIVE), CONFIG},
         false,
         [] {
             control("pd 0 " + SPARE + " insert silent");
             freshTable()->makeGlobalHotSpare(QX, SPARE_DRIVE, sequenceOf(SPARE_DRIVE), LOCAL, SESSION);
         }},
        {"a drive's failure (event 114)",
         [] { return controlled("pd 0 " + SPARE + " fail"); },
         {driveInfo(SPARE_DRIVE)},
         false,
         [] {
             control("pd 0 " + SPARE + " insert silent");
             control("pd 0 " + SPARE + " state=unconfigured silent");
         }},
    };
    for (const Change& c : changes) check(c);
}

// Events of the controller as a whole and of its configuration, raised as
// the controller raises them (the cached entries are spoiled, so the model
// need not change with them).
TEST_F(RefreshTable, ControllerAndConfigurationEvents)
{
    const Change changes[] = {
        {"a configuration clear (event 4)", [] { return controlled("event 0 4"); },
         {LD_LIST, CONFIG, ALLOWED_OPS}, false, {}},
        {"a logical drive's deletion (event 139)", [] { return controlled("event 0 139 id=1"); },
         {LD_LIST, CONFIG, ALLOWED_OPS}, false, {}},
        {"a logical drive's creation (event 138)", [] { return controlled("event 0 138 id=1"); },
         {LD_LIST, CONFIG, ALLOWED_OPS}, false, {}},
        {"a spare's creation (event 135)", [] { return controlled("event 0 135 id=12"); },
         {driveInfo(12), CONFIG}, false, {}},
        {"a foreign configuration's import (event 219)", [] { return controlled("event 0 219"); },
         {driveInfo(12), CONFIG, ALLOWED_OPS}, false, {}},
        {"a foreign configuration's clear (event 220)", [] { return controlled("event 0 220"); },
         {driveInfo(12), CONFIG, ALLOWED_OPS}, false, {}},
        {"a drive-security key's creation (event 308)", [] { return controlled("event 0 308"); },
         {driveInfo(12)}, false, {}},
        {"a slot's device power change (event 652)", [] { return controlled("event 0 652"); },
         {PD_LIST, driveInfo(12), ENCL_LIST, ENCL_LIST_EXT, SLOT_POWER}, false, {}},
        {"a SAS topology change (event 164)", [] { return controlled("event 0 164"); },
         {SAS_PHYS, SAS_CONNECTORS, ENCL_LIST, ENCL_LIST_EXT, SLOT_POWER}, false, {}},
        {"new snapdump properties (event 608)", [] { return controlled("event 0 608"); }, {SNAPDUMP_PROPS}, false, {}},
    };
    for (const Change& c : changes) check(c);
}

TEST_F(RefreshTable, FirmwareChanges)
{
    static const std::vector<unsigned char> bytes = image(40000);
    const Change changes[] = {
        {"the library's flash (slot 48)",
         [] { return gTable->flashFirmware(QX, bytes.data(), uint32_t(bytes.size()), 1, 0, LOCAL, SESSION); },
         {PENDING_IMAGES},
         true, {}},
        {"the flash in DCMD steps (slot 49)",
         [] {
             return gTable->flashFirmwareUsingDCMD(QX, bytes.data(), uint32_t(bytes.size()), 1, 0, LOCAL, SESSION);
         },
         {PENDING_IMAGES},
         true, {}},
        {"the controller's flash-complete event (event 23)", [] { return controlled("event 0 23"); },
         {PENDING_IMAGES}, false, {}},
        {"a controller reset (event 452)", [] { return gTable->resetController(QX, LOCAL, SESSION); },
         {RUNNING_IMAGES, PD_LIST, CONFIG}, false, {}},
    };
    for (const Change& c : changes) check(c);
}


// The Gen8 half: the model changes without a word, so that the cached entry
// still answers the old record, then the controller's event arrives (raised
// by a change of the control socket, or sent as the controller would): the
// entry must then answer what a read past the cache answers.
namespace gen8 {

namespace op8 = opcodes::gen8;

struct Gen8Entry {
    const char* name;
    uint32_t opcode;
    uint16_t id;
    std::vector<uint32_t> lengths;
};

struct Gen8Change {
    const char* what;
    std::vector<std::string> silently;  // control lines that change the model without an event
    std::string event;                  // the control line that raises the event
    std::vector<Gen8Entry> stale;
};

// Every buffer of the drive record: the verified one decides whether the answer was complete.
Gen8Entry driveInfo(uint16_t id) { return {"drive information", op8::GET_PD_INFO, id, {56, 16, 64, 16, 1024, 56, 64}}; }
Gen8Entry ldInfo(uint16_t id) { return {"logical-drive information", op8::GET_LD_INFO, id, {24, 40, 72, 1024, 2048, 256}}; }

using Answers = std::vector<std::vector<unsigned char>>;

Answers answersOf(const Gen8Entry& e, bool fresh)
{
    const gen8rig::Read read = gen8rig::readCached(gen8rig::FIRST, e.opcode, e.id, e.lengths, fresh);
    return read.status == 0 ? read.answers : Answers{};
}

int ignoreEvent(_VX8_AEN_CALLBACK_DETAIL, _VX8_CB_PARAMS, const char*, unsigned char) { return 0; }

TEST(Gen8RefreshTable, EventsMarkWhatTheyChange)
{
    ASSERT_NE(gen8rig::table(), nullptr);
    // A registered client is what registers the controllers for events.
    ASSERT_EQ(gen8rig::table()->registerGen8EvtCallback(&ignoreEvent, LOCAL), 0);
    const std::string at = gen8rig::FIRST_AT;
    const Gen8Change changes[] = {
        {"a drive's state change (event 638)", {"pd " + at + " 5 state=0x00 silent"}, "pd " + at + " 5 state=0x10",
         {driveInfo(5)}},
        {"a configuration clear (event 257)", {"pd " + at + " 5 state=0x00 silent"}, "", {driveInfo(5)}},
        {"a controller's initialisation (event 256)", {"pd " + at + " 5 state=0x00 silent"}, "", {driveInfo(5)}},
        {"a logical drive's state change (event 313)", {}, "ld " + at + " 1 state=degraded", {ldInfo(1)}},
    };
    const char* const injected[] = {nullptr, "257", "256", nullptr};
    for (std::size_t i = 0; i < sizeof changes / sizeof changes[0]; ++i) {
        const Gen8Change& c = changes[i];
        // Whatever an earlier case left: a state the silent change then leaves behind.
        control("pd " + at + " 5 state=0x11 silent");
        control("ld " + at + " 1 state=optimal silent");
        // No event of an earlier case is still on its way to mark an entry.
        ASSERT_EQ(control("settle"), "ok");
        gen8rig::resetCache();
        for (const Gen8Entry& e : c.stale) {
            answersOf(e, false);
            answersOf(e, false);  // a drive's entry is made dirty by its first read and cleaned by the second
        }
        std::vector<Answers> before;
        for (const Gen8Entry& e : c.stale) before.push_back(answersOf(e, false));
        for (const std::string& line : c.silently) ASSERT_EQ(control(line).rfind("ok", 0), 0u) << c.what;
        // No read past the cache until the event has landed: such a read
        // leaves the cached entry stale by itself, and would hide a missing mark.
        for (std::size_t k = 0; k < c.stale.size(); ++k)
            ASSERT_EQ(answersOf(c.stale[k], false), before[k]) << c.what << ": " << c.stale[k].name << " is cached";
        const std::string event =
            injected[i] != nullptr ? "event " + at + " " + injected[i] + " argtype=18 id=5" : c.event;
        ASSERT_EQ(control(event).rfind("ok", 0), 0u) << c.what;
        ASSERT_EQ(control("settle"), "ok");
        for (std::size_t k = 0; k < c.stale.size(); ++k) {
            const Answers cached = answersOf(c.stale[k], false);
            EXPECT_TRUE(cached != before[k]) << c.what << " leaves " << c.stale[k].name << " stale";
            EXPECT_TRUE(cached == answersOf(c.stale[k], true)) << c.what << ": " << c.stale[k].name << " is not fresh";
        }
    }
}

}  // namespace gen8

}  // namespace
