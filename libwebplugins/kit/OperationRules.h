#pragma once
// The rules by which an operation allows its actions now, each written
// once and called by both of the operation's handlers: the descriptor (a
// GET) offers what its rule allows, and the action's request (a POST)
// refuses what the same rule does not allow, before anything is sent, so
// that a descriptor and the request that follows it agree.
//
//   const rules::Actions rule = rules::pinnedCache(pinned);
//   descriptor.actions = rule;                                   // the GET
//   if (!rules::allows(rule, action)) return answers::actionNotTaken(response);   // the POST
//
// A rule is the operation's actions in the descriptor's order, each
// allowed or not by facts the handlers read of the element and its
// controller. The session is no fact of a rule: a descriptor offers a
// session only what it may run (OperationDescriptor::value), and a route
// refuses a session its access level does not let write.

#include <cstdint>
#include <string>
#include <vector>

#include "libwebplugins/kit/OperationDescriptor.h"

namespace plugins {
namespace rules {

typedef std::vector<OperationAction> Actions;

// Whether the rule names the action and allows it now.
bool allows(const Actions& rule, const std::string& action);
// A drive a running operation writes is offered no action that changes
// it: the rule's `action` offered false while `busy` (drivefit::judgeBusy).
void keepBusyDrive(Actions& rule, const char* action, bool busy);

// Either generation's pinned cache: DISCARD while the controller holds
// some.
Actions pinnedCache(bool pinned);

// A Gen8 controller's firmware flash: START unless the controller
// preserves cache for missing or offline virtual drives (where the facts
// could not be read, it counts as preserving some); its reboot as the
// controller's properties say.
Actions gen8FirmwareFlash(bool cachePreserved, bool rebootRequired);

// A configuration's own POST clears or purges it; a configuration is
// added to by the creation routes, so no descriptor of it offers ADD.
//
// A Gen8 controller's configuration: CLEAR where no virtual drive holds
// the host's system or cannot be read to show it holds none (the clear
// asks no confirmation, and refuses such a drive), PURGE never: no
// command purges a Gen8 configuration.
Actions gen8Configuration(bool systemFree);
// An older controller's configuration: CLEAR and, but on a software-RAID
// controller, PURGE, each as worked out from the controller's allowed
// operations and its SSD cache.
Actions olderConfiguration(bool clear, bool purge, bool softwareRaid);

// A drive group's configuration, on either generation: a group is added
// to by the creation routes (which name it) and cleared or purged only
// with its controller's configuration, and no POST of its own runs any of
// them, so no descriptor of it offers ADD; CLEAR and PURGE stand listed,
// never allowed.
Actions groupConfiguration();

// A Gen8 drive group's SECURITY: ENABLE where the controller secures
// drives and the group's first virtual drive's allowed operations let it
// be secured.
Actions gen8GroupSecurity(bool controllerSecures, bool driveSecurable);

// An older drive group's TRANSPORT-READY: SET and CLEAR as the array scan
// allows them, on a controller that moves virtual drives at all.
Actions transportReady(bool controllerMoves, bool set, bool clear);

// An older controller's snapshot dumps: DOWNLOAD while it keeps some,
// CLEAR while it keeps some and clears them, CREATE where it makes them
// on demand (DOWNLOAD-ALL makes one first, so CREATE's rule is its own).
Actions olderSnapDumps(bool enabled, bool clears, bool makesOnDemand, bool anyKept);
// The same of a Gen8 controller, from its snapshot-dump properties.
Actions gen8SnapDumps(bool clearOffered, bool makesOnDemand, bool anyKept);
// The actions a snapshot-dump request takes (both generations' rows,
// RouteActions.h): DOWNLOAD-ALL makes a dump as CREATE does, so its
// descriptor offers it by CREATE.
inline constexpr const char SNAPDUMP_ACTIONS[] = "CREATE DOWNLOAD DOWNLOAD-ALL=CREATE CLEAR";
// The action a snapshot-dump request is allowed by, as its row says.
std::string snapDumpRuleOf(const std::string& action);

// A Gen8 controller's RTT trace: DOWNLOAD always; a controller that keeps
// no trace answers its read's failure.
Actions rttDump();

// An older controller's TTY, PL and dequeue logs: DOWNLOAD where the
// controller keeps the log (the TTY log on a RAID controller).
Actions olderLog(bool kept);

// An older virtual drive's HIDE: ENABLE and DISABLE as the drive's
// allowed operations say. A drive group's HIDE is the same over its
// virtual drives: ENABLE where one of them may be hidden, DISABLE where one
// may be shown.
Actions virtualDriveHide(bool mayHide, bool mayUnhide);

// An older virtual drive's INITIALIZATION, on a RAID controller: STOP while
// a foreground initialisation runs; START (unless the firmware refuses a
// full one) and FAST where the drive may start one and neither an erase
// nor a check runs; RESUME and PAUSE never.
struct InitialisationFacts {
    bool raidController = false;
    bool erasing = false;
    bool initialising = false;
    bool checking = false;
    bool mayStart = false;
    bool fullRefused = false;
};
Actions olderInitialisation(const InitialisationFacts& facts);

// Either generation's DFC-POWER-CONTROL: POWER-ON, POWER-OFF and
// POWER-CYCLE of a slot where the controller switches its slots' power.
Actions slotPowerControl(bool supported);

// An older drive's SANITIZE: START where the controller sanitizes and
// the drive's allowed operations let it; STOP never: a running sanitize
// cannot be stopped.
Actions olderSanitize(bool controllerSanitizes, bool mayStart);

// An older drive's REBUILD, from its allowed operations: while it may
// stop, PAUSE where it may suspend, else RESUME where it may resume (with
// STOP either way); a rebuild that runs on a controller that suspends no
// background operation STOP as the drive may stop; otherwise START as the
// drive may start one.
struct RebuildFacts {
    bool mayStart = false;
    bool mayStop = false;
    bool maySuspend = false;
    bool mayResume = false;
    bool running = false;
    bool controllerSuspends = false;
};
Actions olderRebuild(const RebuildFacts& facts);

// An older drive's CLEAR: STOP while a clear runs, START otherwise as the
// drive's allowed operations say.
Actions olderClear(bool running, bool mayStart);

// An older drive's ERASE: STOP while an erase runs and the drive may stop
// it, START while none runs and the drive is offered an erase kind.
Actions olderDriveErase(bool running, bool mayStop, bool kindOffered);

// An older drive's COPYBACK, from its allowed operations: while it runs
// (it may stop and suspend) STOP and PAUSE, while it pauses (it may stop
// and resume) STOP and RESUME; otherwise START where the drive may start
// one, has a target to copy to and no other drive of its span is paired
// in one.
struct CopybackFacts {
    bool mayStart = false;
    bool mayStop = false;
    bool maySuspend = false;
    bool mayResume = false;
    bool target = false;
    bool spanFree = false;
};
Actions olderCopyback(const CopybackFacts& facts);

// An older drive's SECURITY: ENABLE where the drive (an exposed one by
// its logical drive) may be secured.
Actions olderDriveSecurity(bool securable);

// An older controller's SECURITY: ENABLE where it secures drives and
// holds no lock key, DISABLE and CHANGE where it holds one, UNLOCK while a
// drive is locked. A drive is secured as JBOD by its own SECURITY, so the
// controller's offers no SECURE-JBOD.
struct ControllerSecurityFacts {
    bool supported = false;
    bool keyAssigned = false;
    bool anyLocked = false;
};
Actions olderControllerSecurity(const ControllerSecurityFacts& facts);

// A Gen8 controller's SECURITY, as its descriptor works out each action
// from the controller's security properties and its drives; as on the
// older generation, SECURE-JBOD is a drive's own.
struct Gen8ControllerSecurityFacts {
    bool enable = false;
    bool disableOrChange = false;
    bool unlock = false;
    bool clearEscrow = false;
    bool sidOwnership = false;
};
Actions gen8ControllerSecurity(const Gen8ControllerSecurityFacts& facts);

// An older virtual drive's DELETE: START where the drive's allowed
// operations let it be deleted and no erase runs on it.
Actions olderDeletion(bool mayDelete, bool erasing);

// An older virtual drive's CONSISTENCY-CHECK: nothing while an erase runs
// or on a RAID-0 drive; while a check runs or pauses, STOP where the
// firmware lets it stop and the controller's kind is known, and on a RAID
// controller RESUME while it pauses, PAUSE while it runs (but on software
// RAID); otherwise START where the drive may start one and no foreground
// initialisation runs.
struct DriveCheckFacts {
    bool erasing = false;
    bool raid0 = false;
    bool running = false;
    bool paused = false;
    bool kindKnown = false;
    bool raidController = false;
    bool softwareRaid = false;
    bool initialising = false;
    bool mayStart = false;
    bool mayStop = false;
};
Actions olderDriveCheck(const DriveCheckFacts& facts);

// An older virtual drive's BACKGROUND-CONSISTENCY-CHECK, on a RAID
// controller and while no erase runs: STOP while a background
// initialisation runs or pauses, PAUSE while it runs (but on software
// RAID), RESUME while it pauses; START never: the firmware starts it.
struct BackgroundInitFacts {
    bool raidController = false;
    bool erasing = false;
    bool running = false;
    bool paused = false;
    bool softwareRaid = false;
};
Actions olderBackgroundInit(const BackgroundInitFacts& facts);

// An older virtual drive's ERASE, and so an exposed drive's (which is
// erased as its logical drive): START and STOP as the allowed operations
// of the logical drive's record (slot 112) say.
Actions olderErase(const unsigned char* ldInfo);
// The erase kinds that ERASE offers, in the descriptor's order; a kind's
// place is the code its start command carries. The POST takes these and
// no other (routeactions::offeredKind): the firmware's secure kind of a
// logical drive is offered nowhere, so it is not started either.
const std::vector<std::string>& olderEraseTypes();

// An older virtual drive's EXPANSION: START for a drive alone in its
// array, on one span, with at least the smallest growth free beside it,
// while no check, initialisation or reconstruction runs or pauses and the
// firmware allows a reconstruction.
struct ExpansionFacts {
    bool alone = false;
    bool singleSpan = false;
    bool roomToGrow = false;
    bool busy = false;
    bool mayReconstruct = false;
};
Actions olderExpansion(const ExpansionFacts& facts);

// An older drive group's MIGRATION: START where the controller
// reconstructs, the group holds one virtual drive on one span (the
// firmware reconstructs no spanned drive), that drive may start a
// reconstruction and none runs, and some target level is offered.
struct MigrationFacts {
    bool controllerReconstructs = false;
    bool oneVirtualDrive = false;
    bool singleSpan = false;
    bool mayStart = false;
    bool reconstructing = false;
    bool targetOffered = false;
};
Actions olderMigration(const MigrationFacts& facts);

// A Gen8 virtual drive's EXPANSION, for a drive alone in its array (a
// growth of a shared array would change its other drives too, as the
// older EXPANSION holds) while no expansion grows that array: onto added
// drives where the firmware lets the drive grow so, the group may hold
// more drives at its level and some drive may join it; into the free
// space where the firmware lets it, on one span, with more than 255
// blocks free.
struct Gen8ExpansionFacts {
    bool alone = false;          // no other virtual drive has a span on its array
    bool growing = false;
    bool addsDrives = false;     // the firmware grows the drive by added drives
    bool roomForDrives = false;  // the group holds fewer than its level's limit
    bool driveMayJoin = false;
    bool intoFreeSpace = false;  // the firmware grows the drive into free space
    bool roomToGrow = false;     // on one span, more than 255 blocks free
};
Actions gen8Expansion(const Gen8ExpansionFacts& facts);

// A Gen8 virtual drive's ERASE: START where the drive offers an erase
// kind and its allowed operations let one start, STOP as they allow.
Actions gen8Erase(bool kindOffered, bool mayStart, bool mayStop);

// An older drive's SPARE: CREATE where the drive's allowed operations let
// it become a spare, it is not readied for removal, it may take data
// (drivefit) and the controller's limits leave room for a spare of some
// kind it makes (creationrules::spareRoom); otherwise REMOVE as they allow.
// Each action takes the spare types olderSpareTypes gives: CREATE a
// GLOBAL-HOT-SPARE, and a DEDICATED-HOT-SPARE on a controller that
// dedicates spares where some drive group may take the drive as one, each
// where its kind's limit leaves room; REMOVE the kind the drive is, and no
// other.
struct SpareFacts {
    bool mayMake = false;
    bool readiedForRemoval = false;
    bool mayRemove = false;
    bool takesData = false;    // the kit's rule lets the drive take data
    bool dedicates = false;    // a RAID controller that dedicates spares
    bool servesGroup = false;  // a drive group may take the drive as its dedicated spare
    bool dedicated = false;    // the drive is a dedicated spare, not a global one
    bool globalFull = false;     // the controller holds as many global spares as its limit
    bool dedicatedFull = false;  // ... dedicated ones
};
Actions olderSpare(const SpareFacts& facts);
// The types the action takes now, in the descriptor's order; none for an
// action the rule does not allow.
std::vector<std::string> olderSpareTypes(const SpareFacts& facts, const std::string& action);

// An older virtual drive's TIDEWELL: where the controller associates
// drives with its SSD cache and the drive may be cached (it is no cache
// drive itself), ASSIGN while the cache does not serve it, UNASSIGN while
// it does.
Actions ssdCaching(bool association, bool cacheDrive, bool cacheable, bool served);

// An older drive's REMOVAL: only a RAID controller's drive in an
// enclosure; UNDO once it was readied, PREPARE while the firmware allows it.
Actions olderRemoval(bool raidController, bool inEnclosure, bool readied, bool prepareAllowed);

// An older controller's PATROL-READ, from the state byte of its status
// record, on a RAID controller (the IT and IR libraries have no patrol
// read to run): with online drives and patrol read not disabled, START
// while it does not run, STOP while it runs or pauses, PAUSE while it runs
// (but on a software-RAID controller), RESUME while it pauses; SCHEDULE
// with online drives and a virtual drive to cover. Without a virtual drive
// to cover, START goes by the online drives alone. START is never allowed
// while a drive reconstructs, every virtual drive is offline or the cache
// is pinned.
struct PatrolReadFacts {
    bool raidController = false;
    bool onlineDrives = false;
    bool disabled = false;
    std::uint8_t state = 0;
    bool softwareRaid = false;
    bool coverable = false;
    bool startBlocked = false;
};
Actions olderPatrolRead(const PatrolReadFacts& facts);
// The state word the descriptor shows for the same facts.
const char* olderPatrolReadState(const PatrolReadFacts& facts);

// An older controller's CONSISTENCY-CHECK: SCHEDULE on a RAID controller
// (no software RAID) with online drives and a virtual drive a check may
// run on.
Actions olderConsistencyCheck(bool onlineDrives, bool checkableDrive, bool softwareRaid);

// A Gen8 controller's PATROL-READ: SCHEDULE where the controller patrols;
// START while it does not run and a drive allows it; STOP while it runs
// or pauses; PAUSE and RESUME where the controller suspends background
// operations.
struct Gen8PatrolReadFacts {
    bool supported = false;
    bool pauseResume = false;
    std::uint8_t state = 0;  // the status record's state byte
    bool someDrive = false;  // a drive allows patrol read
};
Actions gen8PatrolRead(const Gen8PatrolReadFacts& facts);

// A Gen8 controller's POWER-STATE: SPIN-UP where the controller sets its
// drives' power state by hand; SPIN-DOWN never: no request spins a drive
// down.
Actions gen8PowerState(bool manualPowerState);

// A Gen8 virtual drive's BACKGROUND-CONSISTENCY-CHECK, which the firmware
// starts itself: where the controller suspends background operations and
// the drive's allowed operations let it stop, PAUSE as they allow, else
// RESUME as they allow, and STOP with either; START never.
Actions gen8BackgroundCheck(bool suspendSupported, bool stop, bool suspend, bool resume);

// A Gen8 drive's REBUILD, from its allowed operations and its progress:
// while it may stop and suspend, STOP, and PAUSE where the controller
// suspends background operations; while a rebuild runs, STOP as the drive
// may stop, PAUSE and RESUME as it may and the controller suspends; while
// it may stop and resume, STOP, and RESUME where the controller suspends;
// otherwise START as the drive may start one.
Actions gen8Rebuild(const RebuildFacts& facts);

// A Gen8 drive's CLEAR: START where the drive may start one (a drive that
// holds a foreign configuration is changed only by its import or its
// clear, and so may not), otherwise STOP as it may stop one.
Actions gen8Clear(bool mayStart, bool mayStop);

// A Gen8 drive's SANITIZE: START while none runs where the drive may start
// one of a kind it offers (never one that holds a foreign configuration);
// STOP never: a running sanitize cannot be stopped.
Actions gen8Sanitize(bool mayStart, bool running);

}  // namespace rules
}  // namespace plugins
