// The drive commands of the simulated Gen8 library: operations named by a
// drive's reference (rebuild, copyback, clear, erase, state, removal,
// missing drives, security, recovery, NVMe reconfiguration, suspend and
// resume), locate by persistent id, the power state of a set of drives,
// the allowed operations, the progress of the running operations, the
// lock-key ids, and the SCSI pass-through (VPD pages of drives, READ(10)
// of logical drives). Operations run on the model's ticker, which raises
// their Gen8 events.

#include <algorithm>
#include <cstring>

#include "ctlsim/Changes.h"
#include "ctlsim/DiskLabels.h"
#include "ctlsim/Patches.h"
#include "ctlsim/Simulator.h"
#include "ctlsim/gen8/Gen8.h"
#include "ctlsim/gen8/Gen8Families.h"
#include "ctlsim/gen8/Objects.h"
#include "libctlstore/Records.h"

namespace ctlsim {
namespace gen8 {

using namespace records;
namespace op = opcodes::gen8;
namespace lib = opcodes::gen8::lib;

namespace {

constexpr std::uint32_t FIRST_REPLY = 2;
constexpr std::uint16_t ALLOWED_SIZE = 24;
constexpr std::uint16_t PROGRESS_SIZE = 48;
constexpr std::uint32_t EVT_PD_SUSPENDED = 519, EVT_PD_RESUMED = 520, EVT_PD_MARKED_MISSING = 416,
                        EVT_PD_REPLACED = 417, EVT_PD_SECURED = 476, EVT_PD_POWER = 590, EVT_PD_REMOVE_PREP = 651,
                        EVT_PD_REMOVE_UNDO = 652, EVT_PD_RECOVERY_START = 584, EVT_PD_RECOVERY_STOP = 585,
                        EVT_PD_STATE_CHANGE = 340, EVT_PD_REPROVISIONED = 478,
                        EVT_PD_RECONFIGURE_STARTED = 690,
                        EVT_PD_RECONFIGURE_PROGRESS = 691, EVT_PD_RECONFIGURE_DONE = 692,
                        EVT_PD_RECONFIGURE_STOPPED = 693;
// The code the progress list gives a running NVMe reconfiguration.
constexpr unsigned RECONFIGURE_OPERATION = 7;

// The drive a write names by the reference at `at`; refused when unknown.
template <class Act>
std::uint32_t onDrive(Gen8Request& r, std::uint32_t at, Act act)
{
    Drive* d = driveByReference(*r.controller, frameLong(r, at));
    if (d == nullptr) return refuse(r, fw::INVALID_PARAMETER);
    const std::uint16_t status = act(*d);
    // A drive whose state refuses the command is named with that state.
    if (status == fw::WRONG_STATE) return refuseDrive(r, *d, fw::EXT_PD_WRONG_STATE);
    return status == 0 ? 0 : refuse(r, status);
}

bool member(const Controller& c, const Drive& d) { return isArrayMember(c, d.deviceId); }

// The drive a copyback from `source` runs on, if one does.
const Drive* copybackTarget(const Controller& c, const Drive& source)
{
    for (const Drive& d : c.drives)
        if (d.operations.count(PdOp::Copyback) && d.copybackSource == source.deviceId && &d != &source) return &d;
    return nullptr;
}
Drive* copybackTarget(Controller& c, const Drive& source)
{
    return const_cast<Drive*>(copybackTarget(static_cast<const Controller&>(c), source));
}

bool isSpare(const Controller& c, const Drive& d)
{
    return std::any_of(c.spares.begin(), c.spares.end(), [&](const Spare& s) { return s.deviceId == d.deviceId; });
}

// A member that failed or went offline missed what its array wrote since:
// the firmware takes it back online only by force.
bool onlineTakesForce(const Controller& c, const Drive& d)
{
    return member(c, d) && (d.state == pd_state::OFFLINE || d.state == pd_state::FAILED);
}

bool anyMissing(const Controller& c)
{
    return std::any_of(c.drives.begin(), c.drives.end(), [](const Drive& d) { return d.missing; });
}

// The state and maintenance bits of a drive's allowed operations, which
// follow its state: what the drive's commands below accept.
void putStateOperations(unsigned char* record, const Controller& c, const Drive& d)
{
    using namespace pd_state;
    namespace ao = qx8_pd_allowed_ops;
    const bool inArray = member(c, d), spare = isSpare(c, d);
    // A copyback shows on its source as on the drive it copies to.
    const Drive* target = copybackTarget(c, d);
    const Drive& carrier = target != nullptr ? *target : d;
    const auto running = [&](PdOp op) {
        return d.operations.count(op) != 0 || (op == PdOp::Copyback && target != nullptr);
    };
    const auto paused = [&](PdOp op) {
        return running(op) && (op == PdOp::Copyback ? carrier : d).operations.at(op).paused;
    };
    const bool idle = d.operations.empty();
    put(record, ao::reference, gen8Reference(d));
    put(record, ao::startRebuild, inArray && (d.state == OFFLINE || d.state == FAILED) && idle ? 1 : 0);
    put(record, ao::stopRebuild, running(PdOp::Rebuild) ? 1 : 0);
    put(record, ao::suspendRebuild, running(PdOp::Rebuild) && !paused(PdOp::Rebuild) ? 1 : 0);
    put(record, ao::resumeRebuild, paused(PdOp::Rebuild) ? 1 : 0);
    const bool free = d.state == UNCONFIGURED_GOOD && !inArray && !spare;
    put(record, ao::startClear, free && idle ? 1 : 0);
    put(record, ao::stopClear, running(PdOp::Clear) ? 1 : 0);
    put(record, ao::startCopyBack, inArray && d.state == ONLINE && target == nullptr ? 1 : 0);
    put(record, ao::stopCopyBack, running(PdOp::Copyback) ? 1 : 0);
    put(record, ao::suspendCopyback, running(PdOp::Copyback) && !paused(PdOp::Copyback) ? 1 : 0);
    put(record, ao::resumeCopyback, paused(PdOp::Copyback) ? 1 : 0);
    put(record, ao::locate, 1);
    put(record, ao::prepareForRemoval, !inArray && !d.removalPrepared ? 1 : 0);
    put(record, ao::undoPrepareForRemoval, d.removalPrepared ? 1 : 0);
    put(record, ao::makeSpare, free && idle && !d.foreign ? 1 : 0);
    put(record, ao::removeSpare, spare ? 1 : 0);
    put(record, ao::replaceMissing, free && idle && anyMissing(c) ? 1 : 0);
    put(record, ao::markMissing, inArray && d.state != ONLINE && !d.missing ? 1 : 0);
    // A drive that holds a foreign configuration changes by its import or
    // its clear alone, in no state of its own; one a running operation
    // writes keeps its state, and one readied for removal goes neither to
    // the host nor back into its array (mayChangeState).
    const auto changes = [&](std::uint16_t to) { return mayChangeState(c, d, to); };
    put(record, ao::makeOnline, changes(ONLINE) && !onlineTakesForce(c, d) ? 1 : 0);
    put(record, ao::makeForceOnline, changes(ONLINE) && onlineTakesForce(c, d) ? 1 : 0);
    put(record, ao::makeOffline, changes(OFFLINE) ? 1 : 0);
    put(record, ao::makeFailed, changes(FAILED) ? 1 : 0);
    put(record, ao::makeBad, changes(UNCONFIGURED_BAD) && !spare ? 1 : 0);
    put(record, ao::makeGood, !inArray && d.state == UNCONFIGURED_BAD && changes(UNCONFIGURED_GOOD) ? 1 : 0);
    put(record, ao::makeHost, changes(JBOD) && !spare ? 1 : 0);
    put(record, ao::makeUnconfigured, !inArray && d.state == JBOD && changes(UNCONFIGURED_GOOD) ? 1 : 0);
}

std::uint16_t startOp(Simulator& s, Controller& c, Drive& d, PdOp op)
{
    using namespace pd_state;
    if (d.operations.count(op)) return fw::WRONG_STATE;
    if (op == PdOp::Rebuild) {
        if (!member(c, d) || (d.state != OFFLINE && d.state != FAILED)) return fw::WRONG_STATE;
    } else if (d.state != UNCONFIGURED_GOOD) {
        return fw::WRONG_STATE;
    } else if (heldByFunction(c, false, d.persistentId)) {
        // A clear would wipe what the host behind the function's map keeps
        // on the drive (an erase or a sanitize is refused so before it).
        return fw::WRONG_STATE;
    }
    startOperation(s, c, d, op);
    if (op == PdOp::Rebuild) setDriveState(s, c, d, REBUILD, false);
    return 0;
}

std::uint16_t stopOp(Simulator& s, Controller& c, Drive& d, PdOp op)
{
    if (!stopOperation(s, c, d, op)) return fw::WRONG_STATE;
    if (op == PdOp::Rebuild) setDriveState(s, c, d, pd_state::OFFLINE, false);
    if (op == PdOp::Copyback) setDriveState(s, c, d, pd_state::UNCONFIGURED_GOOD, false);
    return 0;
}

template <PdOp Op>
std::uint32_t start(Simulator& s, Gen8Request& r)
{
    return onDrive(r, 16, [&](Drive& d) { return startOp(s, *r.controller, d, Op); });
}
template <PdOp Op>
std::uint32_t stop(Simulator& s, Gen8Request& r)
{
    return onDrive(r, 16, [&](Drive& d) { return stopOp(s, *r.controller, d, Op); });
}

std::uint32_t suspendResume(Simulator& s, Gen8Request& r, bool suspend)
{
    return onDrive(r, 16, [&](Drive& named) -> std::uint16_t {
        Drive* target = named.operations.empty() ? copybackTarget(*r.controller, named) : nullptr;
        Drive& d = target != nullptr ? *target : named;
        if (d.operations.empty()) return fw::WRONG_STATE;
        for (auto& running : d.operations) running.second.paused = suspend;
        driveEvent(s, *r.controller, suspend ? EVT_PD_SUSPENDED : EVT_PD_RESUMED, d,
                    pdName(d) + (suspend ? " operations suspended" : " operations resumed"));
        return 0;
    });
}
std::uint32_t suspend(Simulator& s, Gen8Request& r) { return suspendResume(s, r, true); }
std::uint32_t resume(Simulator& s, Gen8Request& r) { return suspendResume(s, r, false); }

// The firmware's pair of a drive state (1 unconfigured, 2 configured, 4
// host, 5 advanced host, 0 none) and an allocation-unit state (3 good, 4
// bad, 7 offline, 8 failed, 9 online, 0 none) as the model's state; what
// a pair without a unit state means depends on where the drive is.
std::uint16_t modelState(std::uint16_t driveState, std::uint16_t unitState, std::uint16_t current)
{
    using namespace pd_state;
    switch (driveState) {
    case 0:
        return UNCONFIGURED_BAD;
    case 1:
        if (unitState == 3) return UNCONFIGURED_GOOD;
        if (unitState == 4) return UNCONFIGURED_BAD;
        return current == JBOD ? UNCONFIGURED_GOOD : UNCONFIGURED_BAD;
    case 2:
        if (unitState == 7) return OFFLINE;
        if (unitState == 8) return FAILED;
        if (unitState == 9) return ONLINE;
        return current;
    case 4:
    case 5:
        return JBOD;
    default:
        return current;
    }
}

std::uint32_t setState(Simulator& s, Gen8Request& r)
{
    const std::uint16_t driveState = frameWord(r, 20), unitState = frameWord(r, 22);
    return onDrive(r, 16, [&](Drive& d) -> std::uint16_t {
        const std::uint16_t to = modelState(driveState, unitState, d.state);
        if (to == d.state || !mayChangeState(*r.controller, d, to)) return wrongDriveState(r, d);
        if (to == pd_state::ONLINE && onlineTakesForce(*r.controller, d) && frameByte(r, 24) == 0)
            return wrongDriveState(r, d);
        d.forcedState = frameByte(r, 24) != 0;
        d.ignoredAssignPolicy = frameByte(r, 25) != 0;
        // The two host moves give the same host drive; which one made it
        // stays for the dump.
        d.advancedHost = to == pd_state::JBOD && driveState == 5;
        if (to == pd_state::OFFLINE) stopOwnOperation(s, *r.controller, d);
        setDriveState(s, *r.controller, d, to, false);
        return 0;
    });
}

std::uint32_t startCopyback(Simulator& s, Gen8Request& r)
{
    Controller& c = *r.controller;
    Drive* destination = driveByReference(c, frameLong(r, 20));
    return onDrive(r, 16, [&](Drive& source) -> std::uint16_t {
        if (destination == nullptr) return fw::INVALID_PARAMETER;
        std::uint16_t ref = 0;
        if (!isArrayMember(c, source.deviceId, &ref) || source.state != pd_state::ONLINE) return fw::WRONG_STATE;
        // The copy goes only to a drive that may take the array's data.
        const Array* array = c.array(ref);
        if (array == nullptr) return fw::WRONG_STATE;
        const Fit fit = fitBeside(c, *destination, array);
        if (fit.why != Unfit::NONE) return refuseUnfit(r, *destination, fit);
        destination->copybackSource = source.deviceId;
        startOperation(s, c, *destination, PdOp::Copyback);
        setDriveState(s, c, *destination, pd_state::COPYBACK, false);
        return 0;
    });
}

// Locate names the drive by persistent id and its slot, which must agree.
// A copyback stops by the reference of either drive it pairs.
std::uint32_t stopCopyback(Simulator& s, Gen8Request& r)
{
    return onDrive(r, 16, [&](Drive& d) -> std::uint16_t {
        Drive* target = d.operations.count(PdOp::Copyback) ? &d : copybackTarget(*r.controller, d);
        return target == nullptr ? fw::WRONG_STATE : stopOp(s, *r.controller, *target, PdOp::Copyback);
    });
}

std::uint32_t locate(Gen8Request& r, bool on)
{
    Drive* d = driveById(*r.controller, frameWord(r, 16));
    if (d == nullptr || d->slot != frameWord(r, 18)) return refuse(r, fw::INVALID_PARAMETER);
    d->locate = on;
    if (on) d->locateSeconds = frameWord(r, 20);
    return 0;
}
std::uint32_t startLocate(Simulator&, Gen8Request& r) { return locate(r, true); }
std::uint32_t stopLocate(Simulator&, Gen8Request& r) { return locate(r, false); }

std::uint32_t removal(Simulator& s, Gen8Request& r, bool prepared)
{
    return onDrive(r, 16, [&](Drive& d) -> std::uint16_t {
        if (d.removalPrepared == prepared || member(*r.controller, d)) return fw::WRONG_STATE;
        d.removalPrepared = prepared;
        driveEvent(s, *r.controller, prepared ? EVT_PD_REMOVE_PREP : EVT_PD_REMOVE_UNDO, d,
                    pdName(d) + (prepared ? " prepared for removal" : " removal undone"));
        return 0;
    });
}
std::uint32_t prepareRemoval(Simulator& s, Gen8Request& r) { return removal(s, r, true); }
std::uint32_t undoRemoval(Simulator& s, Gen8Request& r) { return removal(s, r, false); }

const EraseMethod* offered(const Drive& d, std::uint8_t method)
{
    for (const EraseMethod& m : d.eraseMethods)
        if (m.method == method) return &m;
    return nullptr;
}
constexpr std::uint8_t FIRST_SANITIZE_METHOD = 33;

// The erase record names the drive by reference at byte 8 and asks for
// one of the methods the drive offers; a sanitize method runs as a
// sanitize. What was asked is kept for the state dump.
std::uint32_t startErase(Simulator& s, Gen8Request& r)
{
    namespace es = qx8_pd_erase_start;
    std::uint32_t length = 0;
    const unsigned char* record = bufferOf(r, FIRST_REPLY, &length);
    if (record == nullptr || length < es::SIZE) return refuse(r, fw::INVALID_PARAMETER);
    Drive* d = driveByReference(*r.controller, std::uint32_t(get(record, es::driveReference)));
    if (d == nullptr) return refuse(r, fw::INVALID_PARAMETER);
    const std::uint8_t method = std::uint8_t(get(record, es::method));
    if (offered(*d, method) == nullptr) return refuse(r, fw::INVALID_PARAMETER);
    if (d->operations.count(PdOp::Erase) || d->operations.count(PdOp::Sanitize) ||
        heldByFunction(*r.controller, false, d->persistentId))
        return refuseDrive(r, *d, fw::EXT_PD_WRONG_STATE);
    const PdOp op = method >= FIRST_SANITIZE_METHOD ? PdOp::Sanitize : PdOp::Erase;
    const std::uint16_t status = startOp(s, *r.controller, *d, op);
    if (status != 0) return refuse(r, status);
    d->hasEraseRequest = true;
    d->eraseRequest = {method,
                       std::uint8_t(get(record, es::flag13)),
                       std::uint8_t(get(record, es::flag14)),
                       std::uint8_t(get(record, es::uninterrupted)),
                       std::uint8_t(get(record, es::deleteAfterErase)),
                       std::uint8_t(get(record, es::overwrite))};
    return 0;
}

std::uint32_t stopErase(Simulator& s, Gen8Request& r)
{
    return onDrive(r, 16, [&](Drive& d) -> std::uint16_t {
        return stopOperation(s, *r.controller, d, PdOp::Erase) || stopOperation(s, *r.controller, d, PdOp::Sanitize)
                   ? 0
                   : fw::WRONG_STATE;
    });
}

std::string psidOf(const Drive& d) { return d.psid.empty() ? "PSID" + d.serial : d.psid; }

// Recovery of a locked drive, or its reprovisioning, with a PSID record or
// without: a self-encrypting drive returns to its unsecured state. A PSID
// record must carry the drive's own PSID.
std::uint32_t lockedRecovery(Simulator& s, Gen8Request& r)
{
    namespace key = qx8_psid_key;
    std::uint32_t length = 0;
    const unsigned char* psid = r.buffers > FIRST_REPLY ? bufferOf(r, FIRST_REPLY, &length) : nullptr;
    if (r.buffers > FIRST_REPLY && (psid == nullptr || length < key::SIZE)) return refuse(r, fw::INVALID_PARAMETER);
    return onDrive(r, 16, [&](Drive& d) -> std::uint16_t {
        if (d.foreign) return fw::WRONG_STATE;
        if (psid != nullptr) {
            const std::uint16_t n = std::uint16_t(get(psid, key::length));
            if (n > key::LONGEST || std::string(reinterpret_cast<const char*>(psid) + key::text.offset, n) != psidOf(d))
                return fw::INVALID_PARAMETER;
        }
        ++d.reprovisions;
        if (d.security == Drive::Security::Enabled || d.security == Drive::Security::Locked) {
            d.security = Drive::Security::Capable;
            d.keyId.clear();
        }
        driveEvent(s, *r.controller, EVT_PD_REPROVISIONED, d, pdName(d) + " reprovisioned");
        return 0;
    });
}

std::uint32_t secure(Simulator& s, Gen8Request& r, std::uint16_t needed)
{
    return onDrive(r, 16, [&](Drive& d) -> std::uint16_t {
        if (d.state != needed) return fw::WRONG_STATE;
        driveEvent(s, *r.controller, EVT_PD_SECURED, d, pdName(d) + " secured");
        return 0;
    });
}
// A JBOD drive, or an unconfigured self-encrypting one that is not
// secured yet, is secured by its JBOD reference.
std::uint32_t secureJbod(Simulator& s, Gen8Request& r)
{
    Drive* d = driveByReference(*r.controller, frameLong(r, 16));
    if (d != nullptr && d->state == pd_state::UNCONFIGURED_GOOD && d->security == Drive::Security::Capable) {
        d->security = Drive::Security::Enabled;
        driveEvent(s, *r.controller, EVT_PD_SECURED, *d, pdName(*d) + " secured");
        return 0;
    }
    return secure(s, r, pd_state::JBOD);
}
// With the erase byte set, an unconfigured self-encrypting drive discards
// its key: a locked one is readable again, and no longer secured.
std::uint32_t secureUnconfigured(Simulator& s, Gen8Request& r)
{
    // A drive that holds a foreign configuration is neither secured nor erased.
    const Drive* named = driveByReference(*r.controller, frameLong(r, 16));
    if (named != nullptr && named->foreign) return refuseDrive(r, *named, fw::EXT_PD_WRONG_STATE);
    if (frameByte(r, 20) != 1) return secure(s, r, pd_state::UNCONFIGURED_GOOD);
    return onDrive(r, 16, [&](Drive& d) -> std::uint16_t {
        if (d.state != pd_state::UNCONFIGURED_GOOD || d.security == Drive::Security::None) return fw::WRONG_STATE;
        d.security = Drive::Security::Capable;
        d.keyId.clear();
        driveEvent(s, *r.controller, EVT_PD_SECURED, d, pdName(d) + " erased cryptographically");
        return 0;
    });
}

std::uint32_t markMissing(Simulator& s, Gen8Request& r)
{
    return onDrive(r, 16, [&](Drive& d) -> std::uint16_t {
        if (!member(*r.controller, d) || d.state == pd_state::ONLINE || d.missing) return fw::WRONG_STATE;
        d.missing = true;
        driveEvent(s, *r.controller, EVT_PD_MARKED_MISSING, d, pdName(d) + " marked missing");
        return 0;
    });
}

// The drive named at 16 takes the place of the missing member at the row
// (byte 24) of the array the composite reference at 20 names (its id in
// the low half, its sequence number in the high half).
std::uint32_t replaceMissing(Simulator& s, Gen8Request& r)
{
    Controller& c = *r.controller;
    const std::uint32_t arrayRef = frameLong(r, 20);
    const std::uint8_t row = frameByte(r, 24);
    auto array = std::find_if(c.arrays.begin(), c.arrays.end(),
                              [&](const Array& a) { return a.persistentId == (arrayRef & 0xFFFF); });
    return onDrive(r, 16, [&](Drive& replacing) -> std::uint16_t {
        if (array == c.arrays.end() || row >= array->drives.size()) return fw::INVALID_PARAMETER;
        Drive* gone = driveById(c, array->drives[row]);
        if (gone != nullptr && !gone->missing) return fw::WRONG_STATE;
        // The replacement takes the array's data as a member would: a drive
        // that holds a foreign configuration, or is locked, small or of
        // another kind, takes no missing member's place.
        const Fit fit = fitBeside(c, replacing, &*array);
        if (fit.why != Unfit::NONE) return refuseUnfit(r, replacing, fit);
        array->drives[row] = replacing.deviceId;
        if (gone != nullptr) {
            gone->missing = false;
            setDriveState(s, c, *gone, pd_state::UNCONFIGURED_BAD, false);
        }
        // It holds none of the array's data until its rebuild completes.
        replacing.rebuildUnfinished = true;
        setDriveState(s, c, replacing, pd_state::OFFLINE, false);
        driveEvent(s, c, EVT_PD_REPLACED, replacing, pdName(replacing) + " replaced a missing drive");
        return 0;
    });
}

std::uint32_t recovery(Simulator& s, Gen8Request& r, bool starting)
{
    return onDrive(r, 16, [&](Drive& d) -> std::uint16_t {
        if (failedNvme(*r.controller, d)) {
            d.recovering = starting;
            ++d.sequence;
        }
        driveEvent(s, *r.controller, starting ? EVT_PD_RECOVERY_START : EVT_PD_RECOVERY_STOP, d,
                    pdName(d) + (starting ? " recovery started" : " recovery stopped"));
        return 0;
    });
}
std::uint32_t startRecovery(Simulator& s, Gen8Request& r) { return recovery(s, r, true); }
std::uint32_t stopRecovery(Simulator& s, Gen8Request& r) { return recovery(s, r, false); }

// NVMe reconfiguration of a namespace (named by its whole 32-bit id) to
// one format: the format changes at once, the reconfiguration runs on
// the ticker until it is done or stopped, and its events tell the command
// layer to read the drive again.
std::uint32_t startNVMeReconfigure(Simulator& s, Gen8Request& r)
{
    namespace start = qx8_nvme_reconfigure::start;
    std::uint32_t length = 0;
    const unsigned char* list = bufferOf(r, FIRST_REPLY, &length);
    if (list == nullptr || length < start::SIZE) return refuse(r, fw::INVALID_PARAMETER);
    const std::uint32_t ns = std::uint32_t(get(list, start::ns));
    const std::uint8_t format = std::uint8_t(get(list, start::format));
    return onDrive(r, 16, [&](Drive& d) -> std::uint16_t {
        if (d.interface != "NVMe" || d.reconfiguring) return fw::WRONG_STATE;
        if (format != 1 && format != 2 && format != 4 && format != 8) return fw::INVALID_PARAMETER;
        for (Namespace& n : d.namespaces)
            if (n.id == ns) {
                n.format = format;
                d.reconfiguring = true;
                d.reconfiguration = Progress();
                driveEvent(s, *r.controller, EVT_PD_RECONFIGURE_STARTED, d, pdName(d) + " reconfiguring");
                return 0;
            }
        return fw::INVALID_PARAMETER;
    });
}

std::uint32_t stopNVMeReconfigure(Simulator& s, Gen8Request& r)
{
    return onDrive(r, 16, [&](Drive& d) -> std::uint16_t {
        if (d.interface != "NVMe" || !d.reconfiguring) return fw::WRONG_STATE;
        d.reconfiguring = false;
        driveEvent(s, *r.controller, EVT_PD_RECONFIGURE_STOPPED, d,
                    pdName(d) + " reconfiguration stopped");
        return 0;
    });
}

// What the drive may be given: every namespace any of the four formats
// but its own; the current format of each; and the summary. A drive
// without namespaces answers empty lists.
std::uint32_t nvmeReconfigureInfo(Simulator&, Gen8Request& r)
{
    namespace nv = qx8_nvme_reconfigure;
    Drive* d = driveById(*r.controller, frameWord(r, 16));
    if (d == nullptr) return refuse(r, fw::INVALID_PARAMETER);
    constexpr std::uint8_t ALL_FORMATS = 0x0F, NO_PROTECTION = 1;
    const std::uint16_t count = std::uint16_t(d->namespaces.size());
    Bytes summary(nv::SUMMARY_SIZE, 0);
    std::uint64_t used = 0;
    for (const Namespace& n : d->namespaces) used += n.blocks;
    put(summary.data(), nv::totalSize, d->blocks);
    put(summary.data(), nv::remainingSize, d->blocks > used ? d->blocks - used : 0);
    put(summary.data(), nv::supportManagement, 1);
    put(summary.data(), nv::maxCount, 4);
    Bytes options = arrayList(*r.controller, op::GET_NVME_RECONFIGURE_INFO, count, nv::option::SIZE);
    Bytes current = arrayList(*r.controller, op::GET_NVME_RECONFIGURE_INFO, count, nv::current::SIZE);
    for (std::uint16_t i = 0; i < count; ++i) {
        const Namespace& n = d->namespaces[i];
        unsigned char* o = element(options, nv::option::SIZE, i);
        put(o, nv::option::ns, n.id);
        put(o, nv::option::formats, ALL_FORMATS & ~n.format);
        put(o, nv::option::metadata, NO_PROTECTION);
        unsigned char* c = element(current, nv::current::SIZE, i);
        put(c, nv::current::ns, n.id);
        put(c, nv::current::blocks, n.blocks);
        put(c, nv::current::formats, n.format);
        put(c, nv::current::metadata, NO_PROTECTION);
    }
    reply(r, FIRST_REPLY, summary);
    reply(r, FIRST_REPLY + 1, options);
    reply(r, FIRST_REPLY + 2, current);
    reply(r, FIRST_REPLY + 3, Bytes(nv::SUMMARY_SIZE, 0xFF));
    return 0;
}

// The listed locked drives open when the key is the controller's own:
// they stay secured, and the answer's bitmap names them.
std::uint32_t applyLockKey(Simulator&, Gen8Request& r)
{
    std::uint32_t listLength = 0, keyLength = 0;
    const unsigned char* list = bufferOf(r, FIRST_REPLY, &listLength);
    const unsigned char* unlock = bufferOf(r, FIRST_REPLY + 1, &keyLength);
    if (list == nullptr || unlock == nullptr || keyLength < qx8_unlock_key::SIZE || listLength < vx8_array_header::SIZE)
        return refuse(r, fw::INVALID_PARAMETER);
    const std::uint16_t count = std::uint16_t(get(list, vx8_array_header::count));
    if (vx8_array_header::SIZE + 4u * count > listLength) return refuse(r, fw::INVALID_PARAMETER);
    namespace uk = qx8_unlock_key;
    const std::size_t length = std::min<std::size_t>(std::size_t(get(unlock, uk::length)), uk::key.width);
    const std::string key(reinterpret_cast<const char*>(unlock + uk::key.offset), length);
    if (!isCurrentKey(*r.controller, key)) return refuse(r, fw::INVALID_PARAMETER);
    Bytes answer(qx8_unlocked_drives::SIZE, 0);
    const std::uint32_t room = (qx8_unlocked_drives::SIZE - qx8_bitmap::WORDS) * 8;
    std::uint32_t validBits = 0;
    for (std::uint16_t i = 0; i < count; ++i) {
        Drive* d = driveById(*r.controller, std::uint16_t(get(list + vx8_array_header::SIZE + 4u * i, u16(0, "deviceId"))));
        if (d == nullptr || d->security != Drive::Security::Locked || d->persistentId >= room) continue;
        d->security = Drive::Security::Enabled;
        answer[qx8_bitmap::WORDS + d->persistentId / 8] |= std::uint8_t(1u << (d->persistentId % 8));
        validBits = std::max<std::uint32_t>(validBits, d->persistentId + 1u);
    }
    put(answer.data(), qx8_bitmap::validBits, validBits);
    reply(r, FIRST_REPLY + 3, answer);
    return 0;
}

std::uint32_t powerState(Simulator& s, Gen8Request& r)
{
    std::uint32_t length = 0;
    const unsigned char* drives = bufferOf(r, FIRST_REPLY, &length);
    if (drives == nullptr || length < 8) return refuse(r, fw::INVALID_PARAMETER);
    const std::uint16_t bits = std::uint16_t(get(drives, qx8_bitmap::validBits));
    Bytes changed(length, 0);
    put(changed.data(), qx8_bitmap::validBits, bits);
    for (std::uint32_t b = 0; b < bits && qx8_bitmap::WORDS + b / 8 < length; ++b) {
        if (!(drives[qx8_bitmap::WORDS + b / 8] & (1u << (b % 8)))) continue;
        Drive* d = driveById(*r.controller, std::uint16_t(b));
        if (d == nullptr) continue;
        d->powerState = frameByte(r, 16);
        changed[qx8_bitmap::WORDS + b / 8] |= std::uint8_t(1u << (b % 8));
        driveEvent(s, *r.controller, EVT_PD_POWER, *d, pdName(*d) + " power state changed");
    }
    reply(r, FIRST_REPLY + 1, changed);
    return 0;
}

std::uint32_t allowedOne(Simulator&, Gen8Request& r)
{
    Drive* d = driveById(*r.controller, frameWord(r, 16));
    if (d == nullptr) return refuse(r, fw::INVALID_PARAMETER);
    Bytes record = regularRecord(ALLOWED_SIZE);
    putStateOperations(record.data(), *r.controller, *d);
    namespace ao = qx8_pd_allowed_ops;
    const bool nvme = d->interface == "NVMe" && !d->namespaces.empty();
    put(record.data(), ao::nvmeReconfigureStart, nvme && !d->reconfiguring ? 1 : 0);
    put(record.data(), ao::nvmeReconfigureStop, nvme && d->reconfiguring ? 1 : 0);
    put(record.data(), ao::powerSave, d->powerState == 0 && !member(*r.controller, *d) ? 1 : 0);
    put(record.data(), ao::powerOn, d->powerState == 1 ? 1 : 0);
    put(record.data(), ao::startRecovery, failedNvme(*r.controller, *d) && !d->recovering ? 1 : 0);
    put(record.data(), ao::stopRecovery, failedNvme(*r.controller, *d) && d->recovering ? 1 : 0);
    const bool erasing = d->operations.count(PdOp::Erase) || d->operations.count(PdOp::Sanitize);
    const bool free = d->state == pd_state::UNCONFIGURED_GOOD && !member(*r.controller, *d);
    const bool secured = d->security == Drive::Security::Enabled || d->security == Drive::Security::Locked;
    put(record.data(), ao::startSecureErase, free && d->operations.empty() ? 1 : 0);
    put(record.data(), ao::stopSecureErase, erasing ? 1 : 0);
    put(record.data(), ao::enableSecurity, free && d->security == Drive::Security::Capable ? 1 : 0);
    put(record.data(), ao::reprovision, free && secured && !d->foreign ? 1 : 0);
    put(record.data(), ao::reprovisionByPsid, free && d->security != Drive::Security::None && !d->foreign ? 1 : 0);
    put(record.data(), ao::importForeign, d->foreign ? 1 : 0);
    put(record.data(), ao::patrolRead, d->state == pd_state::ONLINE || d->state == pd_state::HOT_SPARE ? 1 : 0);
    put(record.data(), ao::joinConfiguration,
        d->state == pd_state::UNCONFIGURED_GOOD && !d->foreign && !d->removalPrepared ? 1 : 0);
    applyPatches(record.data(), record.size(), d->patches, record_name::GEN8_PD_ALLOWED_OPS);
    reply(r, FIRST_REPLY, record);
    return 0;
}

std::uint32_t allowedAll(Simulator&, Gen8Request& r)
{
    const Controller& c = *r.controller;
    std::uint16_t n = 0;
    for (const Drive& d : c.drives) n += d.present;
    Bytes list = arrayList(c, op::GET_PD_ALLOWED_OPS_ARRAY, n, ALLOWED_SIZE);
    std::uint16_t i = 0;
    for (const Drive& d : c.drives) {
        if (!d.present) continue;
        unsigned char* e = element(list, ALLOWED_SIZE, i++);
        put(e, u16(0, "pid"), d.persistentId);
        putStateOperations(e, c, d);
        put(e, u16(0, "pid"), d.persistentId);
    }
    reply(r, FIRST_REPLY, list);
    return 0;
}

Bytes progressList(const Controller& c, std::uint32_t opcode, const Drive* only)
{
    // A running copyback is listed for its source as well.
    const auto source = [&](const Drive& d) -> const Drive* {
        if (!d.operations.count(PdOp::Copyback)) return nullptr;
        for (const Drive& s : c.drives)
            if (s.deviceId == d.copybackSource && &s != &d) return &s;
        return nullptr;
    };
    std::uint16_t n = 0;
    for (const Drive& d : c.drives) {
        if (only == nullptr || &d == only) n += std::uint16_t(d.operations.size() + (d.reconfiguring ? 1 : 0));
        const Drive* from = source(d);
        if (from != nullptr && (only == nullptr || from == only)) ++n;
    }
    Bytes list = arrayList(c, opcode, n, PROGRESS_SIZE);
    std::uint16_t i = 0;
    namespace pr = qx8_pd_au_progress;
    const auto entry = [&](const Drive& d, unsigned operation, const Progress& p) {
        unsigned char* e = element(list, PROGRESS_SIZE, i++);
        put(e, pr::persistentId, d.persistentId);
        put(e, pr::operation, operation);
        put(e, pr::status, 3);  // progress and elapsed time valid
        put(e, pr::suspended, p.paused ? 1 : 0);
        put(e, pr::progress, p.progress);
        put(e, pr::elapsedSeconds, p.elapsed);
    };
    for (const Drive& d : c.drives) {
        const Drive* from = source(d);
        if (from != nullptr && (only == nullptr || from == only))
            entry(*from, static_cast<unsigned>(PdOp::Copyback) + 1, d.operations.at(PdOp::Copyback));
        if (only != nullptr && &d != only) continue;
        // The firmware numbers the operations from 1 in the order of PdOp;
        // the progress and the elapsed time are always valid.
        for (const auto& running : d.operations) entry(d, static_cast<unsigned>(running.first) + 1, running.second);
        if (d.reconfiguring) {
            Progress p = d.reconfiguration;
            p.paused = false;
            entry(d, RECONFIGURE_OPERATION, p);
        }
    }
    return list;
}

std::uint32_t progressOne(Simulator&, Gen8Request& r)
{
    const Drive* d = driveById(*r.controller, frameWord(r, 16));
    if (d == nullptr) return refuse(r, fw::INVALID_PARAMETER);
    reply(r, FIRST_REPLY, progressList(*r.controller, op::GET_PD_PROGRESS, d));
    return 0;
}

std::uint32_t progressAll(Simulator&, Gen8Request& r)
{
    reply(r, FIRST_REPLY, progressList(*r.controller, op::GET_PD_PROGRESS_ARRAY, nullptr));
    return 0;
}

// A locked drive names the key it was secured with.
std::uint32_t lockKeyIds(Simulator&, Gen8Request& r)
{
    namespace key = qx8_lock_key_id;
    const Drive* d = driveById(*r.controller, frameWord(r, 16));
    if (d == nullptr) return refuse(r, fw::INVALID_PARAMETER);
    // The record has no header: its first word is the key id's length.
    Bytes record(key::SIZE, 0);
    if (d->security == Drive::Security::Locked && !d->keyId.empty()) {
        const std::size_t length = std::min<std::size_t>(d->keyId.size(), key::keyId.width - 1);
        put(record.data(), key::length, length);
        std::memcpy(record.data() + key::keyId.offset, d->keyId.data(), length);
    }
    reply(r, FIRST_REPLY, record);
    reply(r, FIRST_REPLY + 1, arrayList(*r.controller, op::GET_PD_LOCK_KEY_KEY_ID, 0, 12));
    return 0;
}

// SCSI pass-through: INQUIRY VPD pages of a drive, named by persistent id,
// and READ(10) of a logical drive, named by target id.
std::uint32_t scsi(Simulator& s, Gen8Request& r)
{
    std::uint32_t requestLength = 0, length = 0;
    const unsigned char* request = bufferOf(r, 0, &requestLength);
    if (request == nullptr || requestLength < 56 || r.buffers < 2) return sim_status::INVALID_PARAMETER;
    const std::uint16_t target = std::uint16_t(get(request, u16(20, "target")));
    const unsigned char* cdb = request + 24;
    Controller& c = *r.controller;
    if (cdb[0] == 0x28) {
        VirtualDrive* v = ldById(c, target);
        if (v == nullptr) return sim_status::INVALID_PARAMETER;
        const std::uint64_t size = get(buildLdInfo(c, *v).data(), qx_ld_info::blocks);
        const std::uint32_t first =
            std::uint32_t(cdb[2]) << 24 | std::uint32_t(cdb[3]) << 16 | std::uint32_t(cdb[4]) << 8 | cdb[5];
        const std::uint32_t count = std::uint32_t(cdb[7]) << 8 | cdb[8];
        if (first + std::uint64_t(count) > size) return sim_status::INVALID_PARAMETER;
        bufferOf(r, 1, &length);
        const std::uint32_t blockSize = count == 0 ? 512 : std::max<std::uint32_t>(length / count, 1);
        reply(r, 1, diskBlocks(v->label, size, blockSize, first, count));
        return 0;
    }
    // An SES device's id names its enclosure; an enclosure's device id
    // does so only where no drive has that persistent id.
    const bool sesTarget = std::any_of(c.enclosures.begin(), c.enclosures.end(),
                                       [&](const Enclosure& e) { return sesDevice(e) == target; });
    const Drive* d = driveById(c, target);
    if (sesTarget || (d == nullptr && isEnclosureTarget(c, target))) return enclosureScsi(s, r);
    if (d == nullptr) return sim_status::INVALID_PARAMETER;
    if (cdb[0] != 0x12 || !(cdb[1] & 1)) return sim_status::INVALID_PARAMETER;
    // Never destroyed, as every table a command reads: a caller's thread
    // may still send while the process exits.
    static const std::string& PAGES = *new std::string{'\x00', '\x80', '\x83'};
    static const std::string& WITHOUT_SERIAL = *new std::string{'\x00', '\x83'};
    const std::string* body = cdb[2] == 0x00 ? (d->serialPage ? &PAGES : &WITHOUT_SERIAL)
                              : cdb[2] == 0x80 && d->serialPage ? &d->serial
                                                                : nullptr;
    if (body == nullptr) return sim_status::INVALID_PARAMETER;
    Bytes page(4 + body->size(), 0);
    page[1] = cdb[2];
    std::memcpy(page.data() + 4, body->data(), body->size());
    page[3] = std::uint8_t(page.size() - 4);
    page[2] = std::uint8_t((page.size() - 4) >> 8);
    reply(r, 1, page);
    return 0;
}

}  // namespace

void tickReconfigurations(Simulator& s, Model& m)
{
    for (Controller& c : m.controllers) {
        if (c.kind != Kind::GEN8) continue;
        for (Drive& d : c.drives) {
            if (!d.reconfiguring) continue;
            Progress& p = d.reconfiguration;
            p.elapsed += m.secondsPerTick;
            p.progress = std::min<std::uint32_t>(65535, p.progress + m.progressPerTick);
            if (p.progress < 65535) {
                driveEvent(s, c, EVT_PD_RECONFIGURE_PROGRESS, d, pdName(d) + " reconfiguration progress is " + progressText(p));
                continue;
            }
            d.reconfiguring = false;
            driveEvent(s, c, EVT_PD_RECONFIGURE_DONE, d, pdName(d) + " reconfiguration complete");
        }
    }
}

const std::vector<Gen8Row>& driveCommands()
{
    constexpr std::uint16_t DCMD = lib::DCMD;
    static const std::vector<Gen8Row>& rows = *new std::vector<Gen8Row>{
        {DCMD, op::SUSPEND_PD_OPS, false, suspend},
        {DCMD, op::RESUME_PD_OPS, false, resume},
        {DCMD, op::START_PD_REBUILD, false, start<PdOp::Rebuild>},
        {DCMD, op::STOP_PD_REBUILD, false, stop<PdOp::Rebuild>},
        {DCMD, op::START_PD_COPYBACK, false, startCopyback},
        {DCMD, op::STOP_PD_COPYBACK, false, stopCopyback},
        {DCMD, op::SET_PD_STATE, false, setState},
        {DCMD, op::START_PD_CLEAR, false, start<PdOp::Clear>},
        {DCMD, op::STOP_PD_CLEAR, false, stop<PdOp::Clear>},
        {DCMD, op::START_PD_LOCATE, false, startLocate},
        {DCMD, op::STOP_PD_LOCATE, false, stopLocate},
        {DCMD, op::PREPARE_PD_REMOVAL, false, prepareRemoval},
        {DCMD, op::UNDO_PREPARE_PD_REMOVAL, false, undoRemoval},
        {DCMD, op::START_PD_ERASE, false, startErase},
        {DCMD, op::STOP_PD_ERASE, false, stopErase},
        {DCMD, op::START_LOCKED_PD_RECOVERY, false, lockedRecovery},
        {DCMD, op::SECURE_JBOD_DISK, false, secureJbod},
        {DCMD, op::SECURE_UNCONFIGURED_DISK, false, secureUnconfigured},
        {DCMD, op::MARK_PD_MISSING, false, markMissing},
        {DCMD, op::REPLACE_MISSING_PD, false, replaceMissing},
        {DCMD, op::START_PD_RECOVERY, false, startRecovery},
        {DCMD, op::STOP_PD_RECOVERY, false, stopRecovery},
        {DCMD, op::START_NVME_RECONFIGURE, false, startNVMeReconfigure},
        {DCMD, op::STOP_NVME_RECONFIGURE, false, stopNVMeReconfigure},
        {DCMD, op::GET_NVME_RECONFIGURE_INFO, false, nvmeReconfigureInfo},
        {DCMD, op::APPLY_PD_LOCK_KEY, false, applyLockKey},
        {DCMD, op::SET_DRIVES_POWER_STATE, false, powerState},
        {DCMD, op::GET_PD_ALLOWED_OPS, false, allowedOne},
        {DCMD, op::GET_PD_ALLOWED_OPS_ARRAY, false, allowedAll},
        {DCMD, op::GET_PD_PROGRESS, false, progressOne},
        {DCMD, op::GET_PD_PROGRESS_ARRAY, false, progressAll},
        {DCMD, op::GET_PD_LOCK_KEY_KEY_ID, false, lockKeyIds},
        {lib::SCSI, NO_OPCODE, false, scsi},
    };
    return rows;
}

}  // namespace gen8
}  // namespace ctlsim
