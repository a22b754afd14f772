// Background-task commands of the older libraries: patrol read (its
// properties, its status, starting, stopping, suspending and resuming it)
// and the consistency-check schedule with its status. A properties record
// is read and written in its basic or its extended layout; the model keeps
// one schedule behind both.

#include <algorithm>
#include <cstring>

#include "ctlsim/Builders.h"
#include "ctlsim/Changes.h"
#include "ctlsim/Patches.h"
#include "ctlsim/Registry.h"
#include "ctlsim/Simulator.h"
#include "libctlstore/Records.h"

namespace ctlsim {
namespace qx {

using namespace records;
using namespace opcodes;

namespace {

// Where a schedule's fields lie in one layout of its properties record.
struct ScheduleLayout {
    // Serves three ways: the length of a record that is built, the least length a written one may
    // have, and, for a basic layout, the length at which a read stops getting the extended record.
    std::uint32_t size;
    Field mode, maxConcurrency, includeSsd, excludedCount;
    Table excludedIds;  // count 0: excluded drives are a bitmap at `excludedMap`
    Field excludedMap, nextStart, interval;
    // Inclusive: a written mode equal to it is accepted, one above it is refused.
    std::uint8_t highestMode;
    const char* record;  // the name tests patch it under
};

// Marks a field that a layout lacks. It has offset 0, so using it without asking hasField first
// would touch the first byte of the record.
constexpr Field NONE = u8(0, "none");
// An enabled consistency-check schedule keeps in its mode byte how many
// logical drives are checked at once.
constexpr std::uint8_t CC_HIGHEST_MODE = 255;
// The zero count is what makes buildSchedule and readSchedule turn to the bitmap instead of an id
// table.
constexpr Table NO_TABLE{0, 0, 0};

// The highest mode, 2, is the one startPatrolReadCommand refuses as disabled, so a write can turn
// patrol reads off.
constexpr ScheduleLayout PR_BASIC{qx_pr_props::SIZE,
                                  qx_pr_props::mode,
                                  qx_pr_props::maxConcurrency,
                                  qx_pr_props::includeSsd,
                                  qx_pr_props::excludedCount,
                                  qx_pr_props::excluded,
                                  NONE,
                                  qx_pr_props::nextStart,
                                  qx_pr_props::interval,
                                  2,
                                  record_name::PR_PROPS};
constexpr ScheduleLayout PR_EXTENDED{qx_pr_props_ext::SIZE,           qx_pr_props_ext::mode,
                                     qx_pr_props_ext::maxConcurrency, qx_pr_props_ext::includeSsd,
                                     qx_pr_props_ext::excludedCount,  NO_TABLE,
                                     qx_pr_props_ext::excludedMap,    qx_pr_props_ext::nextStart,
                                     qx_pr_props_ext::interval,       2,
                                     record_name::PR_PROPS_EXT};
// Neither consistency-check layout has an includeSsd field, so a write through them leaves that
// member of the schedule as it was.
constexpr ScheduleLayout CC_BASIC{qx_cc_schedule::SIZE,
                                  qx_cc_schedule::mode,
                                  qx_cc_schedule::maxConcurrency,
                                  NONE,
                                  qx_cc_schedule::excludedCount,
                                  qx_cc_schedule::excluded,
                                  NONE,
                                  qx_cc_schedule::nextStart,
                                  qx_cc_schedule::interval,
                                  CC_HIGHEST_MODE,
                                  record_name::CC_SCHEDULE};
constexpr ScheduleLayout CC_EXTENDED{qx_cc_schedule_ext::SIZE,           qx_cc_schedule_ext::mode,
                                     qx_cc_schedule_ext::maxConcurrency, NONE,
                                     qx_cc_schedule_ext::excludedCount,  NO_TABLE,
                                     qx_cc_schedule_ext::excludedMap,    qx_cc_schedule_ext::nextStart,
                                     qx_cc_schedule_ext::interval,       CC_HIGHEST_MODE,
                                     record_name::CC_SCHEDULE_EXT};

bool hasField(const Field& f) { return f.name != NONE.name; }

// Lays a schedule out as a record. The buffer starts zeroed, so bytes that no field covers and
// unused id slots read as 0 unless a patch changes them.
Bytes buildSchedule(const Controller& c, const TaskSchedule& t, const ScheduleLayout& l)
{
    Bytes r(l.size, 0);
    put(r.data(), l.mode, t.mode);
    put(r.data(), l.maxConcurrency, t.maxConcurrency);
    if (hasField(l.includeSsd)) put(r.data(), l.includeSsd, t.includeSsd ? 1 : 0);
    put(r.data(), l.excludedCount, t.excluded.size());
    for (std::size_t i = 0; i < t.excluded.size(); ++i) {
        // A table takes the ids in list order, one entry each. The bitmap has one bit per target
        // id: id 10 sets bit 2 of the map's byte 1 (10 / 8 and 10 % 8).
        if (l.excludedIds.count != 0)
            put(r.data(), u16(l.excludedIds.entry(std::uint32_t(i)), "id"), t.excluded[i]);
        else
            r[l.excludedMap.offset + t.excluded[i] / 8] |= std::uint8_t(1u << (t.excluded[i] % 8));
    }
    put(r.data(), l.nextStart, t.nextStart);
    put(r.data(), l.interval, t.interval);
    // Comes last, so that the field writes above can't overwrite what a patch has set.
    applyPatches(r.data(), r.size(), c.patches, l.record);
    return r;
}

// A schedule written in layout `l`; refuses a mode the task has not, more
// excluded drives than the record holds, or a logical drive the controller
// does not have.
std::uint32_t readSchedule(const Controller& c, const Request& r, const ScheduleLayout& l, TaskSchedule& t)
{
    // A longer buffer is accepted; only the fields of the layout are read from it.
    if (r.data == nullptr || r.length < l.size) return sim_status::INVALID_PARAMETER;
    const unsigned char* d = r.data;
    // Works on a copy, so a refusal at any later check leaves the caller's schedule untouched.
    // Starting from the old values also keeps what this layout can't express.
    TaskSchedule read = t;
    read.mode = std::uint8_t(get(d, l.mode));
    if (read.mode > l.highestMode) return sim_status::INVALID_PARAMETER;
    read.maxConcurrency = std::uint8_t(get(d, l.maxConcurrency));
    if (hasField(l.includeSsd)) read.includeSsd = get(d, l.includeSsd) != 0;
    // The written list replaces the old exclusions and is not merged with them.
    read.excluded.clear();
    const std::size_t count = get(d, l.excludedCount);
    if (l.excludedIds.count != 0) {
        // Checked before the loop, which would otherwise read past the end of the table on a large
        // count.
        if (count > l.excludedIds.count) return sim_status::INVALID_PARAMETER;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint64_t id = get(d, u16(l.excludedIds.entry(std::uint32_t(i)), "id"));
            // Entries are read as 16 bits but a target id has 8. Without this check the cast below
            // would turn 0x0105 into drive 5.
            if (id > 0xFF) return sim_status::INVALID_PARAMETER;
            read.excluded.push_back(std::uint8_t(id));
        }
    } else {
        // Walks all 256 possible ids, 32 bytes of map, so the list comes out in ascending order.
        for (unsigned id = 0; id < 256; ++id)
            if (d[l.excludedMap.offset + id / 8] & (1u << (id % 8))) read.excluded.push_back(std::uint8_t(id));
        // The count field must agree with the map: a count of 3 with only bits 1 and 9 set is
        // refused.
        if (read.excluded.size() != count) return sim_status::INVALID_PARAMETER;
    }
    for (std::uint8_t id : read.excluded)
        if (std::none_of(c.virtualDrives.begin(), c.virtualDrives.end(),
                         [&](const VirtualDrive& v) { return v.targetId == id; }))
            return sim_status::INVALID_PARAMETER;
    read.nextStart = std::uint32_t(get(d, l.nextStart));
    read.interval = std::uint32_t(get(d, l.interval));
    // The only write to the caller's schedule, made once every check has passed.
    t = read;
    return 0;
}

// Reads ask for the layout by length; writes name the extended one in
// mailbox byte 0.
const ScheduleLayout& readLayout(const Request& r, const ScheduleLayout& basic, const ScheduleLayout& extended)
{
    // A length of at least the basic size gets the basic record, and anything shorter, zero
    // included, gets the extended one. This can only tell them apart while the extended record is
    // the shorter of the two.
    return r.length < basic.size ? extended : basic;
}
const ScheduleLayout& writeLayout(const Request& r, const ScheduleLayout& basic, const ScheduleLayout& extended)
{
    // Any value other than 1 means the basic layout. The length plays no part in the choice;
    // readSchedule checks it afterwards against the layout chosen here.
    return r.mailbox[0] == 1 ? extended : basic;
}

std::uint32_t patrolReadProperties(const Request& r, Bytes& record)
{
    record = buildSchedule(*r.controller, r.controller->patrolRead.schedule, readLayout(r, PR_BASIC, PR_EXTENDED));
    return 0;
}

std::uint32_t setPatrolReadProperties(Simulator& s, Request& r)
{
    Controller& c = *r.controller;
    // Updates the controller's schedule in place. On a refusal nothing has changed and no event is
    // raised; an accepted write raises one even if the values are the same.
    const std::uint32_t status = readSchedule(c, r, writeLayout(r, PR_BASIC, PR_EXTENDED), c.patrolRead.schedule);
    if (status != 0) return status;
    ctrlEvent(s, c, event_code::PATROL_READ_PROPS_CHANGED, "Patrol read properties changed");
    return 0;
}

namespace pr_state {
// Not the codes of the consistency-check status, where paused is 1 and not 3.
constexpr std::uint8_t NOT_RUNNING = 0, ONGOING = 2, PAUSED = 3;
}

std::uint32_t patrolReadStatus(const Request& r, Bytes& record)
{
    const PatrolRead& p = r.controller->patrolRead;
    record.assign(qx_pr_status::SIZE, 0);
    // Running is tested first, so a suspended flag counts only while a patrol read runs.
    put(record.data(), qx_pr_status::state,
        !p.running    ? pr_state::NOT_RUNNING
        : p.suspended ? pr_state::PAUSED
                      : pr_state::ONGOING);
    return 0;
}

constexpr std::uint8_t PR_DISABLED = 2;

std::uint32_t startPatrolReadCommand(Simulator& s, Request& r)
{
    Controller& c = *r.controller;
    // Tested before the mode: a patrol read still running after its schedule was set to disabled
    // answers that it is running.
    if (c.patrolRead.running) return sim_status::OPERATION_RUNNING;
    if (c.patrolRead.schedule.mode == PR_DISABLED) return sim_status::PATROL_READ_DISABLED;
    startPatrolRead(s, c);
    return 0;
}

std::uint32_t stopPatrolReadCommand(Simulator& s, Request& r)
{
    Controller& c = *r.controller;
    // Suspending leaves the running flag set, so a suspended patrol read can be stopped without
    // being resumed first.
    if (!c.patrolRead.running) return sim_status::DEVICE_STATE;
    endPatrolRead(s, c, true);
    return 0;
}

// Mailbox byte 0: 0 suspends, 1 resumes.
std::uint32_t suspendResumePatrolRead(Simulator& s, Request& r)
{
    Controller& c = *r.controller;
    const bool suspending = r.mailbox[0] == 0;
    if (r.mailbox[0] > 1) return sim_status::INVALID_PARAMETER;
    // Repeating a request is refused too: suspending what is already suspended changes nothing and
    // raises no event.
    if (!c.patrolRead.running || c.patrolRead.suspended == suspending) return sim_status::DEVICE_STATE;
    c.patrolRead.suspended = suspending;
    // The flag on the controller is what patrolReadStatus reports, while each drive's patrol
    // operation has a pause flag of its own. Both change here so that they agree; drives without a
    // patrol operation are passed over.
    for (Drive& d : c.drives) {
        auto it = d.operations.find(PdOp::Patrol);
        if (it != d.operations.end()) it->second.paused = suspending;
    }
    if (suspending)
        ctrlEvent(s, c, event_code::PATROL_READ_SUSPENDED, "Patrol read suspended");
    else
        ctrlEvent(s, c, event_code::PATROL_READ_RESUMED, "Patrol read resumed");
    return 0;
}

std::uint32_t ccScheduleProperties(const Request& r, Bytes& record)
{
    record = buildSchedule(*r.controller, r.controller->ccSchedule, readLayout(r, CC_BASIC, CC_EXTENDED));
    return 0;
}

std::uint32_t setCcScheduleProperties(Simulator& s, Request& r)
{
    Controller& c = *r.controller;
    const std::uint32_t status = readSchedule(c, r, writeLayout(r, CC_BASIC, CC_EXTENDED), c.ccSchedule);
    if (status != 0) return status;
    ctrlEvent(s, c, event_code::CC_SCHEDULE_CHANGED, "Consistency check schedule changed");
    return 0;
}

// The consistency checks of the controller's logical drives, taken together.
std::uint32_t ccScheduleStatus(const Request& r, Bytes& record)
{
    constexpr std::uint8_t NOT_RUNNING = 0, PAUSED = 1, ONGOING = 2;
    std::uint8_t state = NOT_RUNNING;
    // Only checks count. A background initialisation, which the check's pause command can also act
    // on, does not show here.
    for (const VirtualDrive& v : r.controller->virtualDrives) {
        auto it = v.operations.find(LdOp::CC);
        if (it == v.operations.end()) continue;
        // One check under way outweighs any number of paused ones, which relies on PAUSED being
        // less than ONGOING. Drives that are paused, running and paused give 1, then 2, then
        // max(2, 1) = 2.
        state = it->second.paused ? std::max(state, PAUSED) : ONGOING;
    }
    record.assign(qx_cc_status::SIZE, 0);
    put(record.data(), qx_cc_status::state, state);
    return 0;
}

}  // namespace

const std::vector<CommandRow>& patrolReadCommands()
{
    // Built on the first call and never deleted, so the rows stay valid even for code that runs
    // while static objects are being destroyed at exit.
    static const std::vector<CommandRow>& rows = *new std::vector<CommandRow>{
        read(GET_PATROL_READ_STATUS, patrolReadStatus).as(lib::CTRL_PATROL_READ_STATUS).sized(16),
        read(GET_PATROL_READ_PROPS, patrolReadProperties).as(lib::CTRL_PATROL_READ_PROPS).sized(208, 120),
        writeData(SET_PATROL_READ_PROPS, setPatrolReadProperties),
        write(START_PATROL_READ, startPatrolReadCommand),
        write(STOP_PATROL_READ, stopPatrolReadCommand),
        write(SUSPEND_RESUME_PATROL_READ, suspendResumePatrolRead),
        read(GET_CC_SCHEDULE_STATUS, ccScheduleStatus).sized(16),
        read(GET_CC_SCHEDULE_PROPS, ccScheduleProperties).sized(168, 120),
        writeData(SET_CC_SCHEDULE_PROPS, setCcScheduleProperties),
    };
    return rows;
}

}  // namespace qx
}  // namespace ctlsim
