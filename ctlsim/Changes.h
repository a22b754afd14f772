#pragma once
// Changes to the model that raise the events a controller raises: drive and
// logical-drive state changes, background operations and the clock. The
// command families, the control socket and the ticker all change the model
// through these, with the simulator's lock held; the events are delivered
// later, on the simulator's own thread.

#include <cstdint>
#include <string>

#include "ctlsim/Model.h"
#include "ctlsim/Registry.h"

namespace ctlsim {

// Event codes of a background operation: start, progress, pause, resume,
// completion and stop.
struct OpEvents {
    const char* name;
    std::uint32_t start, progress, pause, resume, done, stopped;
};
const OpEvents& events(PdOp op);
const OpEvents& events(LdOp op);

namespace event_locale {
constexpr std::uint16_t LD = 1, PD = 2, CONTROLLER = 32;
}
// Argument types of the event records the simulator raises.
namespace event_args {
constexpr std::uint8_t NONE = 0, CDB_SENSE = 1, LD = 2, LD_PROGRESS = 7, LD_STATE = 8, PD = 10, PD_PROGRESS = 14,
                       PD_STATE = 15, TEXT = 18;
}

// Event codes the changes raise.
namespace event_code {
constexpr std::uint32_t CONFIG_CLEARED = 4, ALARM_DISABLED = 7, ALARM_ENABLED = 8, LD_STATE = 81, PD_INSERTED = 91,
                        PD_REMOVED = 112, PD_SENSE = 113, PD_STATE = 114, LD_CREATED = 138, LD_DELETED = 139,
                        FOREIGN_IMPORTED = 219, FOREIGN_CLEARED = 220, CONTROLLER_RESET = 452;
constexpr std::uint32_t SPARE_CREATED = 135, SPARE_REMOVED = 136;
// The recovery of an NVMe device that failed to start.
constexpr std::uint32_t NVME_RECOVERY_STARTED = 584, NVME_RECOVERY_STOPPED = 585, NVME_RECOVERY_DONE = 586;
// Patrol read as a whole (its drives raise their own) and the schedules.
constexpr std::uint32_t PATROL_READ_STOPPED = 35, PATROL_READ_COMPLETE = 36, PATROL_READ_SUSPENDED = 38,
                        PATROL_READ_STARTED = 39, PATROL_READ_RESUMED = 419, PATROL_READ_PROPS_CHANGED = 304,
                        CC_SCHEDULE_CHANGED = 305;
}

std::string pdName(const Drive& d);
std::string vdName(const VirtualDrive& v);
std::uint32_t progressWord(const Progress& p);
// What an event text says of a running operation: its percentage, the time
// it has run and the time left at its pace so far.
std::string progressText(const Progress& p);
// The states as event texts name them.
std::string driveStateText(std::uint16_t state);
std::string ldStateText(std::uint8_t state);

void pdEvent(Simulator& s, Controller& c, const Drive& d, std::uint32_t code, std::uint8_t argType, std::uint32_t a,
             std::uint32_t b, std::int8_t eventClass, const std::string& text);
void ldEvent(Simulator& s, Controller& c, const VirtualDrive& v, std::uint32_t code, std::uint8_t argType,
             std::uint32_t a, std::uint32_t b, std::int8_t eventClass, const std::string& text);
void ctrlEvent(Simulator& s, Controller& c, std::uint32_t code, const std::string& text);
// A medium error the drive reported: the sense data of an unrecovered read.
void mediumErrorEvent(Simulator& s, Controller& c, const Drive& d);

void setDriveState(Simulator& s, Controller& c, Drive& d, std::uint16_t state, bool silent);
void refreshLdStates(Simulator& s, Controller& c, bool silent);
void setLdState(Simulator& s, Controller& c, VirtualDrive& v, std::uint8_t state, bool silent);
bool isArrayMember(const Controller& c, std::uint16_t deviceId, std::uint16_t* ref = nullptr);
// What a controller does on its own once a member of a redundant array
// failed or went: a fitting hot spare (a dedicated spare of that array
// first, else a global one) takes the member's place and rebuilds it, and
// the member leaves the array.
void takeOverLostMembers(Simulator& s, Controller& c);
// Whether a hot spare may take a lost member's place in the array: standing
// by (a patrol read of it gives way) and not readied for removal, as large
// as the array's members and of a kind the controller lets share a drive
// group with the members left. The takeover and the arrays a spare is
// listed as protecting decide by it.
bool standsInFor(const Controller& c, const Drive& spare, const Array& a);
// The state changes a controller allows a drive by request.
bool allowedStateChange(std::uint16_t from, std::uint16_t to, bool inArray);
// Whether a running operation writes the drive: one of its own but a
// patrol read (a rebuild, a clear, a copy onto it, an erase, a sanitize),
// or the reconstruction of an array it belongs to.
bool writtenByOperation(const Controller& c, const Drive& d);
// Whether a request may move the drive to the state: a change its state
// allows, of a drive that holds no foreign configuration and that no
// running operation writes; a drive readied for removal is exposed to the
// host (JBOD) or returned to its array (ONLINE) by none. The OFFLINE that
// stops the drive's own rebuild, or the copy from it, is taken.
bool mayChangeState(const Controller& c, const Drive& d, std::uint16_t to);
// Whether the drive's own rebuild runs, or a copy from it.
bool offlineStopsOwnOperation(const Controller& c, const Drive& d);
// Stops them, as the drive goes offline: the copy's target is free again.
void stopOwnOperation(Simulator& s, Controller& c, Drive& d);
// Stops the copy from the drive, if one runs, as its source fails, leaves
// its online state or its slot: the target goes back to a free drive, and
// a spare that takes the source's row rebuilds it instead.
void stopCopyFrom(Simulator& s, Controller& c, const Drive& source, bool silent);

// Background operations on a drive or a logical drive.
void startOperation(Simulator& s, Controller& c, Drive& d, PdOp op);
void startOperation(Simulator& s, Controller& c, VirtualDrive& v, LdOp op);
bool stopOperation(Simulator& s, Controller& c, Drive& d, PdOp op);  // false: was not running
bool stopOperation(Simulator& s, Controller& c, VirtualDrive& v, LdOp op);
// Mailbox byte 4: 0 pauses, 1 resumes.
std::uint32_t pauseOperation(Simulator& s, Request& r, Drive& d, PdOp op);
std::uint32_t pauseOperation(Simulator& s, Request& r, VirtualDrive& v, LdOp op);

// Patrol read on the drives it scans, and its end once none is left.
void startPatrolRead(Simulator& s, Controller& c);
void endPatrolRead(Simulator& s, Controller& c, bool stopped);

// One tick of the clock: operations progress, and finish.
// Removes the controller's virtual drive at index, with its event; arrays
// no drive uses any more give their drives back.
void deleteVirtualDrive(Simulator& s, Controller& c, std::size_t index);
// Arrays no logical drive uses any more go, as do the dedicated spares
// left guarding none; their drives return to the pool (unconfigured good).
void releaseUnusedArrays(Simulator& s, Controller& c);

void tickModel(Simulator& s, Model& m);
// The running learn cycle of the controller's energy pack, one tick on.
void tickEnergyPack(Simulator& s, Model& m, Controller& c);
// Running recoveries of failed NVMe devices, one tick on: a device whose
// recovery has run leaves the failed list and comes up as a free drive.
void tickNvmeRecoveries(Simulator& s, Controller& c);

// The drive of the request's controller, when present.
Drive* presentDrive(Request& r, std::uint16_t deviceId);
// A drive reference in mailbox words 0 and 1 (device id, sequence): the
// drive, or null with the status that refuses it.
Drive* referencedDrive(Request& r, std::uint32_t& status);
// A logical-drive reference: target id in mailbox byte 0, sequence in word 1.
VirtualDrive* referencedLd(Request& r, std::uint32_t& status);

// Runs `act` on the referenced drive or logical drive; answers the status
// that refuses the reference, or act's.
template <class Act>
std::uint32_t onReferencedDrive(Request& r, Act act)
{
    std::uint32_t status = 0;
    Drive* d = referencedDrive(r, status);
    return d == nullptr ? status : act(*d);
}
template <class Act>
std::uint32_t onReferencedLd(Request& r, Act act)
{
    std::uint32_t status = 0;
    VirtualDrive* v = referencedLd(r, status);
    return v == nullptr ? status : act(*v);
}

}  // namespace ctlsim
