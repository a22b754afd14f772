// The rules of the operations whose descriptor and request are two
// handlers.

#include "libwebplugins/kit/OperationRules.h"

#include "libctlstore/Records.h"
#include "libwebplugins/kit/RouteActions.h"

namespace plugins {
namespace rules {

namespace {

namespace bs = records::qx8_background_status;

// The older patrol-read status record's state byte: 0 or 1 stopped, 2
// running, 3 or 4 paused, 255 aborted.
bool olderStopped(std::uint8_t s) { return s == 0 || s == 1 || s == 255; }
bool olderRunning(std::uint8_t s) { return s == 2; }
bool olderPaused(std::uint8_t s) { return s == 3 || s == 4; }

}  // namespace

// An action the rule doesn't list is refused, so leaving an entry out and listing it as false come
// to the same answer here. The match is exact and case-sensitive, and if a name stood twice the
// first entry would decide.
bool allows(const Actions& rule, const std::string& action)
{
    for (const OperationAction& a : rule)
        if (action == a.name) return a.allowed;
    return false;
}

// Narrows the caller's rule in place: busy can take a permission away but never grants one, and a
// rule without the named action stays as it was.
void keepBusyDrive(Actions& rule, const char* action, bool busy)
{
    // The std::string makes this a comparison of characters; two const char* compared directly
    // would compare addresses.
    for (OperationAction& a : rule)
        if (std::string(action) == a.name) a.allowed = a.allowed && !busy;
}

Actions pinnedCache(bool pinned) { return {{"DISCARD", pinned}}; }

// The third value is the entry's reboot mark, which other rules leave at its default of false. It
// is carried even while START is not allowed.
Actions gen8FirmwareFlash(bool cachePreserved, bool rebootRequired)
{
    return {{"START", !cachePreserved, rebootRequired}};
}

Actions gen8Configuration(bool systemFree) { return {{"CLEAR", systemFree}, {"PURGE", false}}; }

// With softwareRaid the PURGE entry is absent, not false, so a list built from this rule has one
// entry instead of two.
Actions olderConfiguration(bool clear, bool purge, bool softwareRaid)
{
    Actions rule = {{"CLEAR", clear}};
    if (!softwareRaid) rule.push_back({"PURGE", purge});
    return rule;
}

Actions groupConfiguration() { return {{"CLEAR", false}, {"PURGE", false}}; }

Actions gen8GroupSecurity(bool controllerSecures, bool driveSecurable)
{
    return {{"ENABLE", controllerSecures && driveSecurable}};
}

Actions transportReady(bool controllerMoves, bool set, bool clear)
{
    return {{"SET", controllerMoves && set}, {"CLEAR", controllerMoves && clear}};
}

// DOWNLOAD asks only whether something is kept: with enabled false and anyKept true it stays
// allowed, while CLEAR and CREATE are both refused.
Actions olderSnapDumps(bool enabled, bool clears, bool makesOnDemand, bool anyKept)
{
    return {{"DOWNLOAD", anyKept}, {"CLEAR", enabled && clears && anyKept}, {"CREATE", enabled && makesOnDemand}};
}

Actions gen8SnapDumps(bool clearOffered, bool makesOnDemand, bool anyKept)
{
    return {{"DOWNLOAD", anyKept}, {"CLEAR", clearOffered && anyKept}, {"CREATE", makesOnDemand}};
}

std::string snapDumpRuleOf(const std::string& action) { return routeactions::listedAs(SNAPDUMP_ACTIONS, action); }

Actions rttDump() { return {{"DOWNLOAD", true}}; }

Actions olderLog(bool kept) { return {{"DOWNLOAD", kept}}; }

Actions virtualDriveHide(bool mayHide, bool mayUnhide) { return {{"ENABLE", mayHide}, {"DISABLE", mayUnhide}}; }

Actions olderInitialisation(const InitialisationFacts& f)
{
    bool start = false, stop = false, fast = false;
    // This empty branch leaves all three flags false, and it has to come first: an erase hides
    // even the STOP of an initialisation that is reported as running.
    if (!f.raidController || f.erasing) {
    } else if (f.initialising) {
        stop = true;
    } else if (!f.checking && f.mayStart) {
        // fullRefused takes away START alone; FAST remains. With mayStart and fullRefused both
        // true and nothing in progress, the result is START false, FAST true.
        start = !f.fullRefused;
        fast = true;
    }
    return {{"START", start}, {"STOP", stop}, {"FAST", fast}, {"RESUME", false}, {"PAUSE", false}};
}

Actions slotPowerControl(bool supported)
{
    return {{"POWER-ON", supported}, {"POWER-OFF", supported}, {"POWER-CYCLE", supported}};
}

Actions olderSanitize(bool controllerSanitizes, bool mayStart)
{
    return {{"START", controllerSanitizes && mayStart}, {"STOP", false}};
}

// The cases are tried in order and the first match returns, so moving one changes the answer for
// facts that fit several.
Actions olderRebuild(const RebuildFacts& f)
{
    if (f.mayStop && f.maySuspend) return {{"START", false}, {"STOP", true}, {"PAUSE", true}, {"RESUME", false}};
    // Tested before the resume case, so on a controller that can't suspend, a running rebuild gets
    // no RESUME even if mayResume is set.
    if (f.running && !f.controllerSuspends)
        return {{"START", false}, {"STOP", f.mayStop}, {"PAUSE", false}, {"RESUME", false}};
    if (f.mayStop && f.mayResume) return {{"START", false}, {"STOP", true}, {"PAUSE", false}, {"RESUME", true}};
    return {{"START", f.mayStart}, {"STOP", false}, {"PAUSE", false}, {"RESUME", false}};
}

Actions olderClear(bool running, bool mayStart) { return {{"START", !running && mayStart}, {"STOP", running}}; }

// kindOffered limits START only; a running erase can be stopped whatever its value.
Actions olderDriveErase(bool running, bool mayStop, bool kindOffered)
{
    return {{"START", !running && kindOffered}, {"STOP", running && mayStop}};
}

Actions olderCopyback(const CopybackFacts& f)
{
    if (f.mayStop && f.maySuspend) return {{"START", false}, {"STOP", true}, {"PAUSE", true}, {"RESUME", false}};
    if (f.mayStop && f.mayResume) return {{"START", false}, {"STOP", true}, {"PAUSE", false}, {"RESUME", true}};
    return {{"START", f.mayStart && f.target && f.spanFree}, {"STOP", false}, {"PAUSE", false}, {"RESUME", false}};
}

Actions olderDriveSecurity(bool securable) { return {{"ENABLE", securable}}; }

// keyAssigned splits the first three actions: ENABLE without a key, DISABLE and CHANGE with one.
// UNLOCK stands apart and follows anyLocked even where supported is false.
Actions olderControllerSecurity(const ControllerSecurityFacts& f)
{
    return {{"ENABLE", f.supported && !f.keyAssigned},
            {"DISABLE", f.supported && f.keyAssigned},
            {"CHANGE", f.supported && f.keyAssigned},
            {"UNLOCK", f.anyLocked}};
}

Actions gen8ControllerSecurity(const Gen8ControllerSecurityFacts& f)
{
    return {{"ENABLE", f.enable},           {"DISABLE", f.disableOrChange},  {"CHANGE", f.disableOrChange},
            {"UNLOCK", f.unlock},           {"CLEAR-ESCROW", f.clearEscrow}, {"SIDOwnership", f.sidOwnership}};
}

Actions olderDeletion(bool mayDelete, bool erasing) { return {{"START", mayDelete && !erasing}}; }

Actions olderDriveCheck(const DriveCheckFacts& f)
{
    bool start = false, stop = false, pause = false, resume = false;
    if (f.erasing || f.raid0) {
    } else if (f.running || f.paused) {
        // While a check is running or paused and its kind is not known, nothing is offered, START
        // included.
        if (f.kindKnown) {
            stop = f.mayStop;
            // paused is asked before PAUSE is considered, so if running and paused are both set
            // the check is offered RESUME and not PAUSE.
            if (f.raidController && f.paused)
                resume = true;
            else if (f.raidController)
                pause = !f.softwareRaid;
        }
    } else if (!f.initialising) {
        start = f.mayStart;
    }
    return {{"START", start}, {"STOP", stop}, {"PAUSE", pause}, {"RESUME", resume}};
}

// Here running outranks paused: with both set, STOP and PAUSE can be allowed but RESUME is not,
// the reverse of olderDriveCheck.
Actions olderBackgroundInit(const BackgroundInitFacts& f)
{
    const bool may = f.raidController && !f.erasing;
    return {{"START", false},
            {"STOP", may && (f.running || f.paused)},
            {"RESUME", may && !f.running && f.paused},
            {"PAUSE", may && f.running && !f.softwareRaid}};
}

// Both permissions are read straight from the raw record, so ldInfo must point to a qx_ld_info
// record that reaches at least as far as these two fields.
Actions olderErase(const unsigned char* ldInfo)
{
    return {{"START", records::get(ldInfo, records::qx_ld_info::mayStartErase) != 0},
            {"STOP", records::get(ldInfo, records::qx_ld_info::mayStopErase) != 0}};
}

const std::vector<std::string>& olderEraseTypes()
{
    // Built once, on the first call, and kept until the program ends, so callers may hold on to
    // the returned reference.
    static const std::vector<std::string> types = {"SIMPLE", "NORMAL", "THOROUGH"};
    return types;
}

Actions olderExpansion(const ExpansionFacts& f)
{
    return {{"START", f.alone && f.singleSpan && f.roomToGrow && !f.busy && f.mayReconstruct}};
}

Actions olderMigration(const MigrationFacts& f)
{
    return {{"START", f.controllerReconstructs && f.oneVirtualDrive && f.singleSpan && f.mayStart &&
                          !f.reconstructing && f.targetOffered}};
}

Actions gen8Expansion(const Gen8ExpansionFacts& f)
{
    // addsDrives picks which pair of facts counts, and the other pair is ignored. With addsDrives
    // and roomForDrives true but driveMayJoin false, start is false even if intoFreeSpace and
    // roomToGrow are both true.
    const bool start = f.addsDrives ? f.roomForDrives && f.driveMayJoin : f.intoFreeSpace && f.roomToGrow;
    return {{"START", f.alone && !f.growing && start}};
}

Actions gen8Erase(bool kindOffered, bool mayStart, bool mayStop)
{
    return {{"START", kindOffered && mayStart}, {"STOP", mayStop}};
}

Actions olderSpare(const SpareFacts& facts)
{
    // Room for either kind is enough: globalFull true with dedicates true and dedicatedFull false
    // still gives room.
    const bool room = !facts.globalFull || (facts.dedicates && !facts.dedicatedFull);
    const bool create = facts.mayMake && !facts.readiedForRemoval && facts.takesData && room;
    // REMOVE is offered only when CREATE is not, so the two are never allowed together.
    return {{"CREATE", create}, {"REMOVE", !create && facts.mayRemove}};
}

std::vector<std::string> olderSpareTypes(const SpareFacts& facts, const std::string& action)
{
    static const char* const GLOBAL = "GLOBAL-HOT-SPARE";
    static const char* const DEDICATED = "DEDICATED-HOT-SPARE";
    // Asking the rule itself keeps the types in step with the descriptor: a refused or unknown
    // action gets an empty list.
    if (!allows(olderSpare(facts), action)) return {};
    if (action == "REMOVE") return {facts.dedicated ? DEDICATED : GLOBAL};
    std::vector<std::string> types;
    if (!facts.globalFull) types.push_back(GLOBAL);
    // servesGroup is asked here but not in olderSpare, so an allowed CREATE can come with an empty
    // list, for example when globalFull is true and servesGroup false.
    if (facts.dedicates && facts.servesGroup && !facts.dedicatedFull) types.push_back(DEDICATED);
    return types;
}

Actions ssdCaching(bool association, bool cacheDrive, bool cacheable, bool served)
{
    const bool may = association && !cacheDrive && cacheable;
    return {{"ASSIGN", may && !served}, {"UNASSIGN", may && served}};
}

// readied chooses between the two actions. prepareAllowed matters to PREPARE only, so a drive
// already readied can be undone without it.
Actions olderRemoval(bool raidController, bool inEnclosure, bool readied, bool prepareAllowed)
{
    const bool removable = raidController && inEnclosure;
    return {{"PREPARE", removable && !readied && prepareAllowed}, {"UNDO", removable && readied}};
}

Actions olderPatrolRead(const PatrolReadFacts& f)
{
    const bool online = f.raidController && f.onlineDrives;
    const bool usable = online && !f.disabled;
    // Only with coverable set do disabled and the state byte bear on START; otherwise online alone
    // makes it a candidate. State 255 counts as stopped, so an aborted run can be started again.
    const bool candidate = f.coverable ? usable && olderStopped(f.state) : online;
    return {{"START", candidate && !f.startBlocked},
            {"STOP", usable && (olderRunning(f.state) || olderPaused(f.state))},
            {"PAUSE", usable && olderRunning(f.state) && !f.softwareRaid},
            {"RESUME", usable && olderPaused(f.state)},
            {"SCHEDULE", online && f.coverable}};
}

const char* olderPatrolReadState(const PatrolReadFacts& f)
{
    if (!f.onlineDrives || f.disabled) return "NONE";
    // Must precede the olderStopped test, which also accepts 255 and would report an aborted run
    // as NOT-RUNNING.
    if (f.state == 255) return "ABORTED";
    if (olderStopped(f.state)) return "NOT-RUNNING";
    if (olderRunning(f.state)) return "ONGOING";
    if (olderPaused(f.state)) return "PAUSED";
    // Reached by state bytes none of the helpers know, such as 5; olderPatrolRead likewise offers
    // no STOP, PAUSE or RESUME for them.
    return "NONE";
}

Actions olderConsistencyCheck(bool onlineDrives, bool checkableDrive, bool softwareRaid)
{
    return {{"SCHEDULE", onlineDrives && checkableDrive && !softwareRaid}};
}

Actions gen8PatrolRead(const Gen8PatrolReadFacts& f)
{
    bool start = false, stop = false, pause = false, resume = false;
    if (f.supported) {
        if (f.state == bs::STOPPED || f.state == 1 || f.state == bs::ABORTED) {
            start = f.someDrive;
        } else if (f.state == bs::RUNNING) {
            stop = true;
            // pauseResume governs PAUSE and RESUME only; STOP is offered for a running or paused
            // read without it. A state outside these branches leaves just SCHEDULE.
            pause = f.pauseResume;
        } else if (f.state == bs::PAUSED) {
            stop = true;
            resume = f.pauseResume;
        }
    }
    return {{"START", start}, {"STOP", stop}, {"PAUSE", pause}, {"RESUME", resume}, {"SCHEDULE", f.supported}};
}

Actions gen8PowerState(bool manualPowerState) { return {{"SPIN-UP", manualPowerState}, {"SPIN-DOWN", false}}; }

Actions gen8BackgroundCheck(bool suspendSupported, bool stop, bool suspend, bool resume)
{
    const bool offered = suspendSupported && stop;
    const bool pausing = offered && suspend;
    // Suspend wins when both facts are set. STOP follows from these two, so stop true with neither
    // suspend nor resume gives a rule with every action refused.
    const bool resuming = offered && !pausing && resume;
    return {{"START", false}, {"STOP", pausing || resuming}, {"PAUSE", pausing}, {"RESUME", resuming}};
}

Actions gen8Rebuild(const RebuildFacts& f)
{
    const bool suspends = f.controllerSuspends;
    // Unlike olderRebuild, PAUSE here also needs controllerSuspends; STOP is offered either way.
    if (f.mayStop && f.maySuspend) return {{"START", false}, {"STOP", true}, {"PAUSE", suspends}, {"RESUME", false}};
    // Takes a running rebuild lacking mayStop or maySuspend. With mayStop false and maySuspend and
    // controllerSuspends true, it gives STOP false and PAUSE true.
    if (f.running)
        return {{"START", false},
                {"STOP", f.mayStop},
                {"PAUSE", f.maySuspend && suspends},
                {"RESUME", f.mayResume && suspends}};
    if (f.mayStop && f.mayResume) return {{"START", false}, {"STOP", true}, {"PAUSE", false}, {"RESUME", suspends}};
    return {{"START", f.mayStart}, {"STOP", false}, {"PAUSE", false}, {"RESUME", false}};
}

Actions gen8Clear(bool mayStart, bool mayStop)
{
    // mayStart has precedence: with both facts true only START is offered.
    if (mayStart) return {{"START", true}, {"STOP", false}};
    return {{"START", false}, {"STOP", mayStop}};
}

Actions gen8Sanitize(bool mayStart, bool running) { return {{"START", mayStart && !running}, {"STOP", false}}; }

}  // namespace rules
}  // namespace plugins
