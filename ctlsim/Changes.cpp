// Model changes with their events, shared by the command families, the
// control socket and the clock.

#include "ctlsim/Changes.h"

#include <algorithm>
#include <cstdio>

#include "ctlsim/Simulator.h"
#include "ctlsim/gen8/Gen8Families.h"
#include "libctlstore/Records.h"

namespace ctlsim {

using namespace records;

const OpEvents& events(PdOp op)
{
    static const OpEvents table[] = {
        {"Rebuild", 105, 103, 412, 103, 98, 99}, {"Patrol read", 94, 94, 0, 0, 445, 445},
        {"Clear", 85, 84, 0, 0, 82, 83},         {"Copyback", 276, 279, 413, 279, 277, 278},
        {"Erase", 423, 422, 0, 0, 420, 421},     {"Sanitize", 596, 595, 0, 0, 594, 597},
    };
    return table[static_cast<int>(op)];
}

const OpEvents& events(LdOp op)
{
    static const OpEvents table[] = {
        {"Consistency check", 66, 65, 407, 408, 56, 58},
        {"Background initialization", 53, 52, 409, 410, 46, 47},
        {"Initialization", 71, 69, 0, 0, 67, 68},
        {"Reconstruction", 80, 77, 0, 0, 78, 79},
        {"Erase", 428, 427, 0, 0, 425, 426},
    };
    return table[static_cast<int>(op)];
}

// A drive is named by its device id in decimal, the id its element's URI
// carries, as a virtual drive is by its target id.
std::string pdName(const Drive& d)
{
    char text[32];
    std::snprintf(text, sizeof text, "PD %02u", unsigned(d.deviceId));
    return text;
}

std::string vdName(const VirtualDrive& v)
{
    char text[32];
    std::snprintf(text, sizeof text, "VD %02u", v.targetId);
    return text;
}

std::uint32_t progressWord(const Progress& p) { return (p.elapsed << 16) | p.progress; }

namespace {
std::string clockText(std::uint32_t seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}
}  // namespace

std::string progressText(const Progress& p)
{
    char percent[16];
    std::snprintf(percent, sizeof percent, "%.2f%%", p.progress * 100.0 / 65535);
    // What is left, at the pace so far.
    const std::uint64_t left =
        p.progress == 0 ? 0 : std::uint64_t(p.elapsed) * (65535 - p.progress) / p.progress;
    return std::string(percent) + " (elapsed " + clockText(p.elapsed) + ", " +
           (p.progress == 0 ? std::string("time left unknown") : clockText(std::uint32_t(left)) + " left") + ")";
}

std::string driveStateText(std::uint16_t state)
{
    static const struct {
        std::uint16_t state;
        const char* text;
    } names[] = {{pd_state::UNCONFIGURED_GOOD, "Unconfigured Good"},
                 {pd_state::UNCONFIGURED_BAD, "Unconfigured Bad"},
                 {pd_state::HOT_SPARE, "Hot Spare"},
                 {pd_state::OFFLINE, "Offline"},
                 {pd_state::FAILED, "Failed"},
                 {pd_state::REBUILD, "Rebuild"},
                 {pd_state::ONLINE, "Online"},
                 {pd_state::COPYBACK, "Copyback"},
                 {pd_state::JBOD, "JBOD"}};
    for (const auto& n : names)
        if (n.state == state) return n.text;
    char text[24];
    std::snprintf(text, sizeof text, "state 0x%02x", state);
    return text;
}

std::string ldStateText(std::uint8_t state)
{
    static const char* const names[] = {"Offline", "Partially Degraded", "Degraded", "Optimal"};
    if (state < sizeof names / sizeof *names) return names[state];
    char text[24];
    std::snprintf(text, sizeof text, "state 0x%02x", state);
    return text;
}

void pdEvent(Simulator& s, Controller& c, const Drive& d, std::uint32_t code, std::uint8_t argType, std::uint32_t a,
             std::uint32_t b, std::int8_t eventClass, const std::string& text)
{
    unsigned char args[qx_evt_detail::ARGS_SIZE] = {};
    putDriveReference(args, c, d);
    put(args, qx_evt_args::secondWord, a);
    put(args, qx_evt_args::newState, b);
    s.raise(c, code, event_locale::PD, eventClass, argType, args, sizeof args, text);
}

void ldEvent(Simulator& s, Controller& c, const VirtualDrive& v, std::uint32_t code, std::uint8_t argType,
             std::uint32_t a, std::uint32_t b, std::int8_t eventClass, const std::string& text)
{
    unsigned char args[qx_evt_detail::ARGS_SIZE] = {};
    put(args, qx_evt_args::firstId, v.targetId);
    put(args, qx_evt_args::secondWord, a);
    put(args, qx_evt_args::newState, b);
    s.raise(c, code, event_locale::LD, eventClass, argType, args, sizeof args, text);
}

void ctrlEvent(Simulator& s, Controller& c, std::uint32_t code, const std::string& text)
{
    s.raise(c, code, event_locale::CONTROLLER, 0, event_args::NONE, nullptr, 0, text);
}

void mediumErrorEvent(Simulator& s, Controller& c, const Drive& d)
{
    using namespace qx_evt_args_cdb_sense;
    unsigned char args[qx_evt_detail::ARGS_SIZE] = {};
    putDriveReference(args, c, d);
    // READ(10) answered MEDIUM ERROR (sense key 3) / unrecovered read error
    // (0x11): what the command layer counts as a media error.
    constexpr std::uint8_t READ_10 = 0x28, MEDIUM_ERROR = 0x03, UNRECOVERED_READ_ERROR = 0x11;
    put(args, cdbLength, 10);
    args[cdb.offset] = READ_10;
    put(args, senseLength, 18);
    put(args, senseResponseCode, 0x70);
    put(args, senseKey, MEDIUM_ERROR);
    put(args, senseAdditionalLength, 10);
    put(args, senseAsc, UNRECOVERED_READ_ERROR);
    s.raise(c, event_code::PD_SENSE, event_locale::PD, 1, ARG_TYPE, args, sizeof args,
            "Unrecovered read error on " + pdName(d));
}

namespace {
void endOperationsOfState(Simulator& s, Controller& c, Drive& d, std::uint16_t state, bool silent);
}  // namespace

void setDriveState(Simulator& s, Controller& c, Drive& d, std::uint16_t state, bool silent)
{
    if (d.state == state) return;
    endOperationsOfState(s, c, d, state, silent);
    const std::uint16_t previous = d.state;
    d.state = state;
    // A member marked missing that comes back online, or starts its
    // rebuild, takes its row back: no drive serves data from a row that
    // reads missing.
    if (state == pd_state::ONLINE || state == pd_state::REBUILD) d.missing = false;
    // A rebuild ends by completing, online; a member that leaves it for
    // another state of its array holds only part of the array's data. A
    // drive that leaves its array holds none of it.
    const bool configured = state == pd_state::OFFLINE || state == pd_state::FAILED || state == pd_state::REBUILD;
    if (!configured) d.rebuildUnfinished = false;
    else if (previous == pd_state::REBUILD) d.rebuildUnfinished = true;
    ++d.sequence;
    if (!silent)
        pdEvent(s, c, d, event_code::PD_STATE, event_args::PD_STATE, previous, state, state == pd_state::FAILED ? 2 : 0,
                "State change on " + pdName(d) + " from " + driveStateText(previous) + " to " + driveStateText(state));
    refreshLdStates(s, c, silent);
    if (state == pd_state::FAILED && !silent) takeOverLostMembers(s, c);
}

void setLdState(Simulator& s, Controller& c, VirtualDrive& v, std::uint8_t state, bool silent)
{
    if (state == v.state) return;
    const std::uint8_t previous = v.state;
    v.state = state;
    if (!silent)
        ldEvent(s, c, v, event_code::LD_STATE, event_args::LD_STATE, previous, state,
                state == ld_state::OPTIMAL ? 0 : 1,
                "State change on " + vdName(v) + " from " + ldStateText(previous) + " to " + ldStateText(state));
}

void refreshLdStates(Simulator& s, Controller& c, bool silent)
{
    for (VirtualDrive& v : c.virtualDrives) setLdState(s, c, v, computeLdState(c, v), silent);
}

bool isArrayMember(const Controller& c, std::uint16_t deviceId, std::uint16_t* ref)
{
    for (const Array& a : c.arrays)
        if (std::find(a.drives.begin(), a.drives.end(), deviceId) != a.drives.end()) {
            if (ref) *ref = a.ref;
            return true;
        }
    // A drive a running expansion adds belongs to the array it joins.
    for (const VirtualDrive& v : c.virtualDrives)
        if (!v.arrays.empty() && std::find(v.adding.begin(), v.adding.end(), deviceId) != v.adding.end()) {
            if (ref) *ref = v.arrays[0];
            return true;
        }
    return false;
}

namespace {

bool lostMember(const Drive* d) { return d == nullptr || !d->present || d->state == pd_state::FAILED; }

// Whether a logical drive on the array still reads its data with one of
// the array's members missing.
bool servesDegraded(const Controller& c, std::uint16_t ref)
{
    return std::any_of(c.virtualDrives.begin(), c.virtualDrives.end(), [&](const VirtualDrive& v) {
        const std::uint8_t state = computeLdState(c, v);
        return std::find(v.arrays.begin(), v.arrays.end(), ref) != v.arrays.end() &&
               (state == ld_state::DEGRADED || state == ld_state::PARTIALLY_DEGRADED);
    });
}

// Whether a drive runs nothing but its part of a patrol read, which gives
// way to a rebuild as the firmware's does.
bool onlyPatrolling(const Drive& d)
{
    return std::all_of(d.operations.begin(), d.operations.end(),
                       [](const std::pair<const PdOp, Progress>& op) { return op.first == PdOp::Patrol; });
}

// The hot spare of the array that stands in for a lost member: a
// dedicated spare of the array before a global one. Its device id, or
// NO_SPARE.
constexpr std::uint32_t NO_SPARE = 0x10000;
std::uint32_t fittingSpare(Controller& c, const Array& a)
{
    for (const bool dedicated : {true, false})
        for (const Spare& sp : c.spares) {
            if (sp.dedicated != dedicated ||
                (dedicated && std::find(sp.arrays.begin(), sp.arrays.end(), a.ref) == sp.arrays.end()))
                continue;
            const Drive* d = c.drive(sp.deviceId);
            if (d != nullptr && standsInFor(c, *d, a)) return sp.deviceId;
        }
    return NO_SPARE;
}

}  // namespace

bool standsInFor(const Controller& c, const Drive& spare, const Array& a)
{
    if (!spare.present || spare.foreign || spare.removalPrepared || spare.state != pd_state::HOT_SPARE ||
        !onlyPatrolling(spare) || c.arrayBlocks(spare) < c.perDriveBlocks(a))
        return false;
    const Drive* member = nullptr;
    for (std::uint16_t id : a.drives)
        for (const Drive& d : c.drives)
            if (d.deviceId == id && !lostMember(&d)) member = &d;
    return member == nullptr || driveMix(c, *member, spare) == DriveMix::NONE;
}

void takeOverLostMembers(Simulator& s, Controller& c)
{
    for (Array& a : c.arrays) {
        if (!servesDegraded(c, a.ref)) continue;
        for (std::uint16_t& id : a.drives) {
            Drive* lost = c.drive(id);
            if (!lostMember(lost)) continue;
            const std::uint32_t spareId = fittingSpare(c, a);
            if (spareId == NO_SPARE) break;
            Drive& spare = *c.drive(std::uint16_t(spareId));
            c.spares.erase(std::remove_if(c.spares.begin(), c.spares.end(),
                                          [&](const Spare& sp) { return sp.deviceId == spare.deviceId; }),
                           c.spares.end());
            id = spare.deviceId;
            // A member marked missing leaves its mark with its row.
            if (lost != nullptr) lost->missing = false;
            stopOperation(s, c, spare, PdOp::Patrol);
            startOperation(s, c, spare, PdOp::Rebuild);
            setDriveState(s, c, spare, pd_state::REBUILD, false);
            // The member is out of the array: a failed one stays in its slot
            // as a bad drive, a pulled one comes back as a free one.
            if (lost != nullptr && lost->present) {
                lost->operations.clear();
                setDriveState(s, c, *lost, pd_state::UNCONFIGURED_BAD, false);
            } else if (lost != nullptr) {
                lost->state = pd_state::UNCONFIGURED_GOOD;
                lost->rebuildUnfinished = false;
                ++lost->sequence;
            }
        }
    }
}

namespace {

// The event of a background operation: "what" is followed by the target's
// name and what the event tells of the operation's progress ("after"), and
// a progress word changes the argument type.
void opEvent(Simulator& s, Controller& c, const Drive& d, std::uint32_t code, bool withProgress, std::uint32_t a,
             std::int8_t eventClass, const std::string& what, const std::string& after = std::string())
{
    pdEvent(s, c, d, code, withProgress ? event_args::PD_PROGRESS : event_args::PD, a, 0, eventClass,
            what + pdName(d) + after);
}
void opEvent(Simulator& s, Controller& c, const VirtualDrive& v, std::uint32_t code, bool withProgress, std::uint32_t a,
             std::int8_t eventClass, const std::string& what, const std::string& after = std::string())
{
    ldEvent(s, c, v, code, withProgress ? event_args::LD_PROGRESS : event_args::LD, a, 0, eventClass,
            what + vdName(v) + after);
}

template <class Target, class Op>
void start(Simulator& s, Controller& c, Target& t, Op op)
{
    t.operations[op] = Progress{};
    // An operation whose start shares its code with its progress (a patrol
    // read's drive) starts with the progress arguments that code's text
    // takes, at 0 %.
    const OpEvents& e = events(op);
    opEvent(s, c, t, e.start, e.start == e.progress, 0, 0, std::string(e.name) + " started on ");
}

template <class Target, class Op>
bool stop(Simulator& s, Controller& c, Target& t, Op op)
{
    if (!t.operations.erase(op)) return false;
    opEvent(s, c, t, events(op).stopped, false, 0, 1, std::string(events(op).name) + " stopped on ");
    return true;
}

template <class Target, class Op>
std::uint32_t pause(Simulator& s, Request& r, Target& t, Op op)
{
    auto it = t.operations.find(op);
    const bool pausing = r.mailbox[4] == 0;
    if (r.mailbox[4] > 1) return sim_status::INVALID_PARAMETER;
    if (it == t.operations.end() || it->second.paused == pausing) return sim_status::DEVICE_STATE;
    it->second.paused = pausing;
    const OpEvents& e = events(op);
    opEvent(s, *r.controller, t, pausing ? e.pause : e.resume, true, progressWord(it->second), 0,
            std::string(e.name) + (pausing ? " paused on " : " resumed on "), " at " + progressText(it->second));
    return 0;
}

// Moves the target's running operations one tick on; "finished" is called
// for each one that completes, after it has been removed.
template <class Target, class Finished>
void advance(Simulator& s, const Model& m, Controller& c, Target& t, Finished finished)
{
    for (auto it = t.operations.begin(); it != t.operations.end();) {
        Progress& p = it->second;
        if (p.paused) {
            ++it;
            continue;
        }
        const std::uint32_t before = p.progress;
        p.elapsed += m.secondsPerTick;
        p.progress = std::min<std::uint32_t>(65535, p.progress + (p.pace != 0 ? p.pace : m.progressPerTick));
        const auto op = it->first;
        const OpEvents& e = events(op);
        if (p.progress < 65535) {
            if (p.pace == 0 || before * 100 / 65535 != p.progress * 100 / 65535)
                opEvent(s, c, t, e.progress, true, progressWord(p), 0, std::string(e.name) + " progress on ",
                        " is " + progressText(p));
            ++it;
            continue;
        }
        it = t.operations.erase(it);
        opEvent(s, c, t, e.done, false, 0, 0, std::string(e.name) + " complete on ");
        finished(op);
    }
}

}  // namespace

void startOperation(Simulator& s, Controller& c, Drive& d, PdOp op) { start(s, c, d, op); }
void startOperation(Simulator& s, Controller& c, VirtualDrive& v, LdOp op) { start(s, c, v, op); }
bool stopOperation(Simulator& s, Controller& c, Drive& d, PdOp op) { return stop(s, c, d, op); }
bool stopOperation(Simulator& s, Controller& c, VirtualDrive& v, LdOp op) { return stop(s, c, v, op); }
std::uint32_t pauseOperation(Simulator& s, Request& r, Drive& d, PdOp op) { return pause(s, r, d, op); }
std::uint32_t pauseOperation(Simulator& s, Request& r, VirtualDrive& v, LdOp op) { return pause(s, r, v, op); }

void releaseUnusedArrays(Simulator& s, Controller& c)
{
    for (auto it = c.arrays.begin(); it != c.arrays.end();) {
        const std::uint16_t ref = it->ref;
        const bool used = std::any_of(c.virtualDrives.begin(), c.virtualDrives.end(), [&](const VirtualDrive& v) {
            return std::find(v.arrays.begin(), v.arrays.end(), ref) != v.arrays.end();
        });
        if (used) {
            ++it;
            continue;
        }
        std::vector<std::uint16_t> drives = it->drives;
        it = c.arrays.erase(it);
        for (Spare& sp : c.spares)
            sp.arrays.erase(std::remove(sp.arrays.begin(), sp.arrays.end(), ref), sp.arrays.end());
        // A dedicated spare left guarding no array is free again.
        for (auto sp = c.spares.begin(); sp != c.spares.end();)
            if (sp->dedicated && sp->arrays.empty()) {
                drives.push_back(sp->deviceId);
                sp = c.spares.erase(sp);
            } else {
                ++sp;
            }
        for (std::uint16_t id : drives)
            if (Drive* d = c.drive(id)) {
                d->operations.clear();
                setDriveState(s, c, *d, pd_state::UNCONFIGURED_GOOD, false);
            }
    }
}

void deleteVirtualDrive(Simulator& s, Controller& c, std::size_t index)
{
    const VirtualDrive gone = c.virtualDrives[index];
    c.virtualDrives.erase(c.virtualDrives.begin() + std::ptrdiff_t(index));
    ldEvent(s, c, gone, event_code::LD_DELETED, event_args::LD, 0, 0, 0, "Deleted " + vdName(gone));
    // Without an SSD cache left, no drive is cached any more.
    if (gone.ssdCache && std::none_of(c.virtualDrives.begin(), c.virtualDrives.end(),
                                      [](const VirtualDrive& v) { return v.ssdCache; }))
        for (VirtualDrive& v : c.virtualDrives) v.ssdCached = false;
    releaseUnusedArrays(s, c);
}

// The copy is complete: the destination takes the source's place.
static void finishCopyback(Simulator& s, Controller& c, Drive& destination)
{
    for (Array& a : c.arrays)
        for (std::uint16_t& id : a.drives)
            if (id == destination.copybackSource) id = destination.deviceId;
    Drive* source = c.drive(destination.copybackSource);
    destination.copybackSource = 0xFFFF;
    setDriveState(s, c, destination, pd_state::ONLINE, false);
    if (source != nullptr) setDriveState(s, c, *source, pd_state::UNCONFIGURED_GOOD, false);
}

// Patrol read scans the drives that hold data or stand by for it.
void startPatrolRead(Simulator& s, Controller& c)
{
    c.patrolRead.running = true;
    c.patrolRead.suspended = false;
    ctrlEvent(s, c, event_code::PATROL_READ_STARTED, "Patrol read started");
    for (Drive& d : c.drives)
        if (d.present && (d.state == pd_state::ONLINE || d.state == pd_state::HOT_SPARE))
            startOperation(s, c, d, PdOp::Patrol);
}

void endPatrolRead(Simulator& s, Controller& c, bool stopped)
{
    for (Drive& d : c.drives) stopOperation(s, c, d, PdOp::Patrol);
    c.patrolRead.running = false;
    c.patrolRead.suspended = false;
    if (stopped)
        ctrlEvent(s, c, event_code::PATROL_READ_STOPPED, "Patrol read stopped");
    else
        ctrlEvent(s, c, event_code::PATROL_READ_COMPLETE, "Patrol read complete");
}

static bool scanning(const Controller& c)
{
    return std::any_of(c.drives.begin(), c.drives.end(),
                       [](const Drive& d) { return d.operations.count(PdOp::Patrol) != 0; });
}

void tickModel(Simulator& s, Model& m)
{
    m.clock += m.secondsPerTick;
    for (Controller& c : m.controllers) {
        for (Drive& d : c.drives)
            advance(s, m, c, d, [&](PdOp op) {
                if (op == PdOp::Rebuild) setDriveState(s, c, d, pd_state::ONLINE, false);
                if (op == PdOp::Copyback) finishCopyback(s, c, d);
            });
        for (VirtualDrive& v : c.virtualDrives)
            advance(s, m, c, v, [&](LdOp op) {
                // A finished initialisation is recorded with the drive's
                // parameters, which a Gen8 controller announces; a full one,
                // like a finished check, leaves the redundancy consistent,
                // and a fast one, which writes the drive's start only, not.
                if (op == LdOp::Init) {
                    v.lastInit = v.runningInit;
                    v.consistent = v.runningInit == init_kind::FULL;
                    if (c.kind == Kind::GEN8) gen8::ldParametersChanged(s, c, v);
                }
                if (op == LdOp::CC) v.consistent = true;
                if (op != LdOp::Recon || v.arrays.empty()) return;
                // The reconstruction is complete: added drives are the
                // array's own, removed ones are free, the level is the new one.
                const std::uint8_t during = v.state;
                for (Array& a : c.arrays) {
                    if (a.ref != v.arrays[0]) continue;
                    a.drives.insert(a.drives.end(), v.adding.begin(), v.adding.end());
                    for (std::uint16_t id : v.removing) {
                        a.drives.erase(std::remove(a.drives.begin(), a.drives.end(), id), a.drives.end());
                        if (Drive* d = c.drive(id)) setDriveState(s, c, *d, pd_state::UNCONFIGURED_GOOD, false);
                    }
                }
                for (std::uint16_t id : v.adding)
                    if (Drive* d = c.drive(id)) setDriveState(s, c, *d, pd_state::ONLINE, false);
                if (v.growPercent != 0)
                    if (const Array* a = c.array(v.arrays[0])) {
                        const std::uint64_t end = v.gapBefore + v.blocksPerDrive;
                        const std::uint64_t room = c.perDriveBlocks(*a) > end ? c.perDriveBlocks(*a) - end : 0;
                        v.blocksPerDrive += std::min<std::uint64_t>(room, room * v.growPercent / 100);
                    }
                const bool changed = !v.adding.empty() || !v.removing.empty() || v.reconstructionLevel >= 0 ||
                                     v.growPercent != 0;
                v.growPercent = 0;
                if (v.reconstructionLevel >= 0) v.raid = unsigned(v.reconstructionLevel);
                v.adding.clear();
                v.removing.clear();
                v.reconstructionLevel = -1;
                // The drive's layout changed, as a state change tells it,
                // from the state it had while it was reconstructed to the
                // one its members give it now.
                if (changed)
                    ldEvent(s, c, v, event_code::LD_STATE, event_args::LD_STATE, during, v.state,
                            v.state == ld_state::OPTIMAL ? 0 : 1,
                            "State change on " + vdName(v) + " from " + ldStateText(during) + " to " +
                                ldStateText(v.state));
            });
        // Drives erased with the request to delete them go once erased.
        for (std::size_t i = c.virtualDrives.size(); i-- > 0;)
            if (c.virtualDrives[i].deleteWhenErased && c.virtualDrives[i].operations.count(LdOp::Erase) == 0)
                deleteVirtualDrive(s, c, i);
        if (c.patrolRead.running && !c.patrolRead.suspended && !scanning(c)) endPatrolRead(s, c, false);
        tickNvmeRecoveries(s, c);
        tickEnergyPack(s, m, c);
    }
    gen8::tickBackgroundTasks(s, m);
    gen8::tickReconfigurations(s, m);
}

Drive* presentDrive(Request& r, std::uint16_t deviceId)
{
    Drive* d = r.controller->drive(deviceId);
    return d != nullptr && d->present ? d : nullptr;
}

Drive* referencedDrive(Request& r, std::uint32_t& status)
{
    Drive* d = presentDrive(r, r.word(0));
    status = d == nullptr ? sim_status::INVALID_PARAMETER : d->sequence != r.word(1) ? sim_status::NO_SUCH_DEVICE : 0;
    return status ? nullptr : d;
}

VirtualDrive* referencedLd(Request& r, std::uint32_t& status)
{
    VirtualDrive* v = r.controller->virtualDrive(r.mailbox[0]);
    status = v == nullptr ? sim_status::INVALID_PARAMETER : v->sequence != r.word(1) ? sim_status::NO_SUCH_DEVICE : 0;
    return status ? nullptr : v;
}

// The state changes a controller allows by request.
bool allowedStateChange(std::uint16_t from, std::uint16_t to, bool inArray)
{
    using namespace pd_state;
    return (to == ONLINE && inArray && (from == OFFLINE || from == FAILED)) || (to == OFFLINE && from == ONLINE) ||
           (to == FAILED && (from == ONLINE || from == OFFLINE)) ||
           (to == UNCONFIGURED_GOOD && !inArray && (from == UNCONFIGURED_BAD || from == JBOD)) ||
           (to == UNCONFIGURED_BAD && from == UNCONFIGURED_GOOD) || (to == JBOD && from == UNCONFIGURED_GOOD);
}

bool writtenByOperation(const Controller& c, const Drive& d)
{
    const bool ownWrite = std::any_of(d.operations.begin(), d.operations.end(),
                                      [](const std::pair<const PdOp, Progress>& op) { return op.first != PdOp::Patrol; });
    if (ownWrite) return true;
    std::uint16_t ref = 0;
    if (!isArrayMember(c, d.deviceId, &ref)) return false;
    return std::any_of(c.virtualDrives.begin(), c.virtualDrives.end(), [&](const VirtualDrive& v) {
        return v.operations.count(LdOp::Recon) != 0 && std::find(v.arrays.begin(), v.arrays.end(), ref) != v.arrays.end();
    });
}

namespace {

// The drive a running copy from `source` writes, if one does.
const Drive* copyFrom(const Controller& c, const Drive& source)
{
    for (const Drive& other : c.drives)
        if (&other != &source && other.operations.count(PdOp::Copyback) != 0 && other.copybackSource == source.deviceId)
            return &other;
    return nullptr;
}

// The drive's operation ends before its end: with its event, unless the
// change is a silent one.
void endOperation(Simulator& s, Controller& c, Drive& d, PdOp op, bool silent)
{
    if (silent)
        d.operations.erase(op);
    else
        stopOperation(s, c, d, op);
}

// A rebuild writes only a drive being rebuilt, and a copy only a drive in
// copyback from a member online, as firmware has it: a drive that fails or
// is set to another state ends its own rebuild (which did not finish) or
// the copy onto it, and a copy from a member that leaves its online state
// stops.
void endOperationsOfState(Simulator& s, Controller& c, Drive& d, std::uint16_t state, bool silent)
{
    if (state != pd_state::REBUILD && d.operations.count(PdOp::Rebuild) != 0)
        endOperation(s, c, d, PdOp::Rebuild, silent);
    if (state != pd_state::COPYBACK && d.operations.count(PdOp::Copyback) != 0) {
        endOperation(s, c, d, PdOp::Copyback, silent);
        d.copybackSource = 0xFFFF;
    }
    if (state != pd_state::ONLINE) stopCopyFrom(s, c, d, silent);
}

}  // namespace

void stopCopyFrom(Simulator& s, Controller& c, const Drive& source, bool silent)
{
    const Drive* copying = copyFrom(c, source);
    if (copying == nullptr) return;
    Drive& target = *c.drive(copying->deviceId);
    endOperation(s, c, target, PdOp::Copyback, silent);
    target.copybackSource = 0xFFFF;
    setDriveState(s, c, target, pd_state::UNCONFIGURED_GOOD, silent);
}

bool offlineStopsOwnOperation(const Controller& c, const Drive& d)
{
    if (d.operations.count(PdOp::Rebuild) != 0 && d.state == pd_state::REBUILD) return true;
    return d.state == pd_state::ONLINE && copyFrom(c, d) != nullptr;
}

void stopOwnOperation(Simulator& s, Controller& c, Drive& d)
{
    stopOperation(s, c, d, PdOp::Rebuild);
    stopCopyFrom(s, c, d, false);
}

bool mayChangeState(const Controller& c, const Drive& d, std::uint16_t to)
{
    using namespace pd_state;
    if (to == OFFLINE && !d.foreign && offlineStopsOwnOperation(c, d)) return true;
    if (d.foreign || writtenByOperation(c, d)) return false;
    if (d.removalPrepared && (to == JBOD || to == ONLINE)) return false;
    // Online, a member whose rebuild did not finish would hand its array
    // stripes it never wrote.
    if (to == ONLINE && d.rebuildUnfinished) return false;
    return allowedStateChange(d.state, to, isArrayMember(c, d.deviceId));
}

}  // namespace ctlsim
