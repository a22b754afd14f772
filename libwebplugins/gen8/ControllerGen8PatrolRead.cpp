// A Gen8 controller's patrol read: its descriptor (state, the actions the
// caller may run now, the virtual drives it may cover and the schedule)
// and its control (start, stop, pause, resume) and schedule change.
//
// The helpers that look at the drives run on the request's own parameter
// block, so that a helper's failed command is the one the request reports.

#include <algorithm>
#include <cstring>
#include <vector>

#include "libctlstore/Records.h"
#include "libsysbase/Logger.h"
#include "libsysbase/StringHelper.h"
#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/gen8/ControllerGen8OperationsKit.h"
#include "libwebplugins/gen8/ControllerGen8OperationsPlugin.h"
#include "libwebplugins/gen8/Gen8Schedules.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/OperationRules.h"

namespace plugins {

using namespace gen8ops;

namespace {

namespace si = records::qx8_ctrl_static_info;
namespace sc = records::qx8_schedule;
namespace bs = records::qx8_background_status;
// The handler definitions below put their return type before the class qualifier, where the
// class's own Status is not visible, so the name is needed at this scope too.
typedef http::HTTPCommand::HTTPStatus_ Status;
const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
// The background operation that suspend and resume name.
const std::uint8_t PATROL_READ_OPERATION = 1;
// Compared with the operation field of a drive's progress entry. It is a different numbering from
// the constant above, which goes to the suspend and resume commands, so the two cannot stand in
// for each other.
const std::uint8_t PD_OPERATION_PATROL_READ = 2;
const std::uint8_t SOLID_STATE = 2;

// What both handlers need from the controller's static information, held by value. The record it
// comes from sits in the first result slot, which later commands on the same parameter block use
// for their own records.
struct PatrolFacts {
    bool supported = false, pauseResume = false, ssd = false, enhanced = false;
    // A double because it goes into the JSON answer as a number; the write handler converts it
    // back to 32 bits when it works out the limit.
    double maxConcurrency = 0;
};

// Expects the static information record, so it has to be called right after readControllerInfo has
// succeeded and before another command runs on the block.
PatrolFacts patrolFacts(const void* staticInfo)
{
    PatrolFacts f;
    f.supported = records::get(staticInfo, si::supportPatrolRead) != 0;
    f.pauseResume = records::get(staticInfo, si::supportSuspendResumeBGops) != 0;
    f.ssd = records::get(staticInfo, si::supportSsdPatrolRead) != 0;
    f.enhanced = records::get(staticInfo, si::supportEnhancedScheduling) != 0;
    // The limit the controller reports for patrol read is the field of the
    // drive limit.
    f.maxConcurrency = double(records::get(staticInfo, si::maxPhysicalDevices));
    return f;
}

// The patrol-read state byte; the status read's failure is the request's.
int patrolState(gen8::ControllerAccess8& access, std::uint8_t& state)
{
    // A reference, not a copy: the command's outcome stays in the request's own block, where the
    // caller's commandFailed can report it.
    _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
    const int status = access.table().getGen8PatrolReadStatus(&block);
    if (status != 0) {
        utils::formatted_log_t(ERROR, "CtrlG8Ops::getGen8PRState::getGen8PRStatus failed:nCtrlId:%1%, nRetValue:%2%") %
            access.controllerId() % status;
        return status;
    }
    // Without a result record the state keeps the value the caller put in, and the call still
    // counts as a success. Both callers start with ABORTED for that reason.
    if (block.results[0] != nullptr) state = std::uint8_t(records::get(block.results[0], bs::state));
    return 0;
}

// Whether some drive allows patrol read: 0 with allowed set, else the
// drive list's failure or the last drive's allowed-operations answer.
int patrolAllowed(gen8::ControllerAccess8& access, bool& allowed)
{
    int status = 0;
    // An empty list without an error skips the loop, so the function returns 0 and leaves allowed
    // as the caller set it.
    const std::vector<std::uint32_t> drives = listed(access, true, ALL_DRIVES, 0, &status);
    if (status != 0) {
        utils::formatted_log_t(ERROR, "CtrlG8Ops::isPRAllowed: getGen8PDsList:nCtrlId:%1%, nRetValue:%2%") %
            access.controllerId() % status;
        return status;
    }
    _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
    for (std::uint32_t id : drives) {
        // The command takes its drive from secondId. The last id tried stays there after the
        // return, so later code must set the field again before a command that depends on it.
        block.secondId = id;
        status = access.table().getGen8PhysicalDiskAllowedOps(&block);
        // One permitting drive is enough and ends the search. With drives 4, 5 and 6 where only 5
        // permits, drive 6 is never asked and the result is 0 with allowed true.
        if (status == 0 && block.results[0] != nullptr &&
            records::get(block.results[0], records::qx8_pd_allowed_ops::patrolRead) != 0) {
            allowed = true;
            return 0;
        }
    }
    return status;
}

// Whether some drive is patrol-reading now; a failed read says no.
bool patrolRunning(gen8::ControllerAccess8& access)
{
    int status = 0;
    // The ids listed here are the filter for the progress entries below: an entry counts only if
    // its drive is in this list.
    const std::vector<std::uint32_t> drives = listed(access, true, ALL_DRIVES, 0, &status);
    if (status != 0) return false;
    _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
    // patrolAllowed may have left a drive id here; the progress array is read with 0 instead.
    block.secondId = 0;
    if (access.table().getGen8PhysicalDiskProgressArray(&block) != 0 || block.results[0] == nullptr) return false;
    namespace pp = records::qx8_pd_au_progress;
    // The end of the operation field serves as the size of one entry, so the step from entry to
    // entry depends on that field being the last one in the record's description.
    const records::ListView entries = records::gen8List(block.results[0], pp::operation.end());
    for (std::uint32_t i = 0; i < entries.size(); ++i) {
        // Both conditions must hold. With drives 8 and 9 listed, an entry for drive 9 with
        // operation 2 gives true, while one for drive 12 with operation 2, or for drive 9 with
        // another operation, is passed over.
        const std::uint32_t id = std::uint32_t(records::get(entries[i], pp::persistentId));
        if (std::find(drives.begin(), drives.end(), id) != drives.end() &&
            records::get(entries[i], pp::operation) == PD_OPERATION_PATROL_READ)
            return true;
    }
    return false;
}

// Whether patrol read may cover the virtual drive: nothing runs on it, and
// none of its drives is a solid-state one while the controller leaves
// those out. A failed read says no.
bool patrolCovers(gen8::ControllerAccess8& access, std::uint16_t target)
{
    _COMMAND_HELPER_INFO_8& table = access.table();
    _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
    if (table.getGen8ControllerProp(&block) != 0 || block.results[0] == nullptr) return false;
    // Kept in a local because the progress command below puts another record into the same result
    // slot.
    const bool ssdIncluded = records::get(block.results[0], records::qx8_ctrl_properties::ssdPatrolRead) != 0;
    block.secondId = target;
    if (table.getGen8LogicalDriveProgress(&block) != 0 || block.results[0] == nullptr) return false;
    if (records::get(block.results[0], records::vx8_ld_progress::operation) != 0) return false;
    if (table.getGen8ConfigurationData(&block) != 0) {
        utils::formatted_log_t(ERROR, "CtrlG8Ops::isPRAllowedOnVD::Read config data failed...");
        return false;
    }
    namespace cfg = records::qx8_config;
    // The configuration read delivers several lists at once: the spans are in slot 5 and the
    // array-to-drive map is in slot 1.
    const records::ListView spans = records::gen8List(block.results[5], cfg::span_element::SIZE);
    const records::ListView map = records::gen8List(block.results[1], cfg::drive_map_element::memberState.end());
    std::vector<std::uint16_t> drives;
    // Goes from virtual drive to spans, from each span to its array, and from the array to its
    // drives. If target 3 has spans on arrays 0 and 1, and the map pairs array 0 with drives 8 and
    // 9 and array 1 with drive 10, the result is 8, 9, 10. Two spans on one array add its drives
    // twice, which only repeats the check below.
    for (std::uint32_t s = 0; s < spans.size(); ++s) {
        if (records::get(spans[s], cfg::span_element::targetId) != target) continue;
        const std::uint64_t array = records::get(spans[s], cfg::span_element::arrayId);
        for (std::uint32_t m = 0; m < map.size(); ++m)
            if (records::get(map[m], cfg::drive_map_element::arrayId) == array)
                drives.push_back(std::uint16_t(records::get(map[m], cfg::drive_map_element::driveId)));
    }
    // Comes before the solid-state test, so a virtual drive for which no drive was found is left
    // out even when solid-state drives are included.
    if (drives.empty()) return false;
    if (ssdIncluded) return true;
    for (std::uint16_t d : drives) {
        block.secondId = d;
        const int status = table.getGen8PhysicalDriveInfo(&block);
        if (status > 1 || block.results[0] == nullptr || block.results[5] == nullptr) continue;
        namespace ps = records::qx8_pd_static_info;
        // The media type from slot 0 counts only when the same field in the slot 5 record is
        // nonzero. One solid-state drive is enough to exclude the whole virtual drive.
        if (records::get(block.results[5], ps::mediaType) != 0 &&
            records::get(block.results[0], ps::mediaType) == SOLID_STATE)
            return false;
    }
    return true;
}

// A failed list is logged and gives an empty array rather than an error, so the descriptor is
// still answered, just without its virtualDrives entry.
json::Array coveredVirtualDrives(gen8::ControllerAccess8& access, const std::string& controllerUri)
{
    json::Array uris;
    int status = 0;
    const std::vector<std::uint32_t> targets = listed(access, false, ALL_LOGICAL_DRIVES, 0, &status);
    if (status != 0) {
        utils::formatted_log_t(ERROR, "CtrlG8Ops::getAllowedVdsList::getGen8LDsList failed:nCtrlId:%1%, nRetValue:%2%") %
            access.controllerId() % status;
        return uris;
    }
    for (std::uint32_t t : targets) {
        // Set anew on each pass because patrolCovers puts the ids of physical drives into the same
        // field.
        access.parameters().secondId = t;
        if (access.table().getGen8LogicalDriveInfo(&access.parameters()) == 0 && patrolCovers(access, std::uint16_t(t)))
            uris.Insert(json::String(uris::virtualDriveBelow(controllerUri, t)));
    }
    return uris;
}

}  // namespace

// Gathers the facts first, then the state, then the parameters, all on one parameter block. A
// failed command up to the state ends the request with an error, whereas failures in patrolRunning
// and coveredVirtualDrives only make the answer poorer.
Status ControllerGen8OperationsPlugin::getGen8ControllerPatrolReadOperations(const RestParams& params,
                                                                            const json::Object&,
                                                                            json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        const bool full = fullAccess(*this);
        gen8::ControllerAccess8 access(*this, params, response);
        // The access must be open before the information is read, and the short-circuit keeps that
        // order. One refusal serves for whichever of the two failed.
        if (!access.open() || !access.readControllerInfo("CtrlG8Ops::getGen8PROPs::getGen8CtrlInfo failed:nRetValue:%1%"))
            return access.refusal();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        // Has to precede the properties command, which reuses the block that holds the static
        // information.
        const PatrolFacts facts = patrolFacts(block.results[0]);
        const int read = access.table().getGen8PatrolReadProperties(&block);
        if (read != 0) return access.commandFailed(read, "CtrlG8Ops::getGen8PROPs::getGen8PRProperties failed:nRetValue:%1%");
        const gen8::ScheduleRead kept = gen8::scheduleRead(block);
        const unsigned char* current = kept.current;

        rules::Gen8PatrolReadFacts rule;
        rule.supported = facts.supported;
        rule.pauseResume = facts.pauseResume;
        // NONE remains when patrol read is unsupported, when the caller lacks full access, or when
        // patrol read is idle and no drive allows it.
        std::string state = "NONE";
        if (facts.supported) {
            std::uint8_t prState = bs::ABORTED;
            int status = patrolState(access, prState);
            if (status != 0) return access.commandFailed(status, "CtrlG8Ops::getGen8PROPs::getGen8PRState failed:nRetValue:%1%");
            bool some = false;
            status = patrolAllowed(access, some);
            if (status != 0) return access.commandFailed(status, "CtrlG8Ops::getGen8PROPs::isPRAllowed failed:nRetValue:%1%");
            utils::formatted_log_t(DEBUG, "CtrlG8Ops::getGen8PROPs::nRetValue:%1%, accessLevel:%2%, nPROpMode:%3%, nPRState:%4%") %
                0 % (full ? 2 : 1) % unsigned(records::get(current, sc::mode)) % unsigned(prState);
            rule.state = prState;
            rule.someDrive = some;
            if (full) {
                // The idle states. They are named only if some drive allows patrol read: ABORTED
                // is kept apart, the others become NOT-RUNNING.
                if (prState == bs::STOPPED || prState == 1 || prState == bs::ABORTED) {
                    if (some) state = prState == bs::ABORTED ? "ABORTED" : "NOT-RUNNING";
                } else if (prState == bs::RUNNING) {
                    state = "ONGOING";
                } else if (prState == bs::PAUSED) {
                    // On a controller that cannot suspend and resume, a paused state is shown as
                    // ONGOING.
                    state = facts.pauseResume ? "PAUSED" : "ONGOING";
                }
            }
        }
        const std::string controllerUri = controllerBase(access);
        OperationDescriptor patrol(access.requestUri(), controllerUri, "CONTROLLER", "PATROL-READ");
        patrol.actions = rules::gen8PatrolRead(rule);
        patrol.state = state;
        // Taken from the drives' own progress entries and not from the state byte, so it can be
        // false while the state reads ONGOING.
        patrol.progressAvailable = patrolRunning(access);
        if (facts.supported && full) {
            json::Object& p = patrol.parameters;
            p["maxConcurrency"] = facts.maxConcurrency;
            p["allowedMode"] = gen8::allowedModes();
            p["allowedInterval"] = gen8::allowedIntervals(current);
            // Left out while the mode is 0, so a client must not expect the entry to be present.
            if (records::get(current, sc::mode) != 0) p["intervalFrequency"] = double(records::get(current, sc::interval));
            const json::Array drives = coveredVirtualDrives(access, controllerUri);
            if (!drives.Empty()) p["virtualDrives"] = drives;
            p["supportSSDPatrolRead"] = facts.ssd;
            if (facts.enhanced) {
                p["current"] = gen8::currentSchedule(current);
                p["factoryDefaults"] = gen8::factorySchedule(kept.defaults, kept.mask);
            }
            patrol.parametersAt = OperationDescriptor::ParametersAt::AFTER_PROPERTIES;
        }
        answers::success(response);
        response["value"] =
            patrol.value({"type", "subType", "action", "state", "isProgressAvailable", "isAllowed", "isRebootRequired"});
        return OK;
    });
}

// Checks permission, then the action against the present state, and only then sends something that
// changes the controller. The four control actions return from their own branches; whatever passes
// the check and is none of them continues as a schedule change, which reads the record, edits it
// in memory and writes it back once.
Status ControllerGen8OperationsPlugin::postGen8ControllerPatrolReadOperations(const RestParams& params,
                                                                             const json::Object& request,
                                                                             json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        if (!fullAccess(*this)) return answers::insufficientPermission(response);
        gen8::ControllerAccess8 access(*this, params, response);
        if (!access.open() || !access.readControllerInfo("CtrlG8Ops::postGen8PROPs::getGen8CtrlInfo failed:nRetValue:%1%"))
            return access.refusal();
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        const PatrolFacts facts = patrolFacts(block.results[0]);
        const std::string name = static_cast<const json::String&>(request["action"]).Value();
        // These defaults go into the rule unchanged when patrol read is unsupported, since no
        // drive or state is read then.
        bool some = false;
        std::uint8_t state = bs::ABORTED;
        if (facts.supported) {
            int status = patrolAllowed(access, some);
            if (status != 0)
                return access.commandFailed(status, "CtrlG8Ops::getGen8PROPs::isPRAllowed failed:nRetValue:%1%");
            status = patrolState(access, state);
            if (status != 0)
                return access.commandFailed(status, "CtrlG8Ops::getGen8PROPs::getGen8PRState failed:nRetValue:%1%");
        }
        // An action the descriptor does not offer now is refused, not answered as done.
        rules::Gen8PatrolReadFacts rule;
        rule.supported = facts.supported;
        rule.pauseResume = facts.pauseResume;
        rule.state = state;
        rule.someDrive = some;
        // The same rule function that fills the descriptor decides here, so what is offered and
        // what is accepted cannot drift apart. It must stay ahead of the branches below, which do
        // not check the state themselves.
        if (!rules::allows(rules::gen8PatrolRead(rule), name)) return answers::invalidUriParameter(response);
        int status = 0;
        if (name == "START") {
            status = table.startGen8PatrolReadOperation(&block);
            if (status != 0) return access.commandFailed(status, "CtrlG8Ops::postGen8PROPs::startGen8PROP: failed:nRetValue:%1%");
            return answers::success(response);
        }
        if (name == "STOP") {
            status = table.stopGen8PatrolReadOperation(&block);
            if (status != 0) return access.commandFailed(status, "CtrlG8Ops::postGen8PROPs::stopGen8PROP: failed:nRetValue:%1%");
            return answers::success(response);
        }
        if (name == "PAUSE" || name == "RESUME") {
            const bool pause = name == "PAUSE";
            // Suspend and resume are general background commands, so the operation number has to
            // tell them that patrol read is meant; start and stop need no such argument.
            status = pause ? table.suspendGen8ControllerOperations(&block, PATROL_READ_OPERATION)
                           : table.resumeGen8ControllerOperations(&block, PATROL_READ_OPERATION);
            if (status != 0)
                return access.commandFailed(status, pause ? "CtrlG8Ops::postGen8PROPs::suspendGen8PROP: failed:nRetValue:%1%"
                                                          : "CtrlG8Ops::postGen8PROPs::resumeGen8PROP: failed:nRetValue:%1%");
            return answers::success(response);
        }
        // The change starts from the controller's current record, so a field the request does not
        // mention goes back with the value it had.
        status = table.getGen8PatrolReadProperties(&block);
        if (status != 0) return access.commandFailed(status, "CtrlG8Ops::postGen8PROPs::getGen8PRProps: failed:nRetValue:%1%");
        gen8::ScheduleRead read = gen8::scheduleRead(block);
        // Nothing below may touch the record, the mask or the bit count unless the read was whole.
        if (!read.whole) return answers::operationFailed(response);
        unsigned char* record = read.current;
        const unsigned char* mask = read.mask;
        const std::uint32_t bitCount = read.bitCount;

        Status refusal = OK;
        const json::Object* parameters = gen8::scheduleParameters(request, response, refusal);
        // A null result means the response already holds the refusal; only its status is left to
        // return.
        if (parameters == nullptr) return refusal;
        gen8::ScheduleChange change;
        // The whole request is parsed before the record is edited. The server and controller ids
        // and the bit count are passed along for checking the values.
        if (!gen8::readScheduleChange(*parameters, access.serverId(), access.controllerId(), bitCount, change))
            return answers::invalidUriParameter(response);
        const bool enhanced = facts.enhanced;
        // A nonzero mask field means that the controller lets the same field of the record change.
        // A requested change to the mode or start time that the mask does not allow is left out
        // without an error.
        const auto may = [&](const records::Field& f) { return records::get(mask, f) != 0; };
        // ENABLED enables where the controller lets the mode change, with or
        // without a concurrency.
        if (change.mode == 1 && may(sc::mode)) {
            records::put(record, sc::mode, 1);
        } else if (change.mode == 0 && may(sc::mode)) {
            records::put(record, sc::mode, 0);
            // Without enhanced scheduling, disabling also clears the five timing fields; with it,
            // they keep their values and only the mode changes.
            if (!enhanced)
                for (const records::Field& f : {sc::startTime, sc::frequencyKind, sc::interval, sc::intervalKind, sc::intervalCount})
                    records::put(record, f, 0);
        }
        if (change.concurrency) {
            // The smaller of the two limits applies: a mask value of 200 with a controller limit
            // of 64 gives 64. A refusal here still leaves the controller untouched, because only
            // the copy in memory has been edited so far.
            const std::uint32_t limit =
                std::min(std::uint32_t(records::get(mask, sc::maxConcurrency)), std::uint32_t(facts.maxConcurrency));
            if (!gen8::concurrencyWithin(*change.concurrency, limit))
                return answers::invalidUriParameterOf(response, "parameters.maxConcurrency");
            records::put(record, sc::maxConcurrency, std::uint64_t(*change.concurrency));
        }
        // Two tests in one: whether the request named the setting at all, and then its value.
        // Unlike the fields tested through may, this one needs a mask value of exactly 1.
        if (change.includeSsd && records::get(mask, sc::includeSsd) == 1)
            records::put(record, sc::includeSsd, *change.includeSsd ? 1 : 0);
        // Runs after the mode change, so that intervals from the request are not wiped by the
        // clearing above.
        gen8::applyIntervals(change, mask, enhanced, record);
        if (change.startMs && may(sc::startTime)) records::put(record, sc::startTime, *change.startMs);

        // The single write of the schedule. Every edit to the record has to be made before it, and
        // the excluded drives travel with it.
        status = gen8::writeSchedule(table.setGen8PatrolReadProperties, block, record, bitCount, change.excluded);
        if (status != 0) return access.commandFailed(status, "CtrlG8Ops::postGen8PROPs::setGen8PRProps: failed:nRetValue:%1%");
        // Starts only after the schedule has been written. If the start fails, the request is
        // answered as failed although the new schedule is already in place.
        if (change.startImmediately) {
            status = table.startGen8PatrolReadOperation(&block);
            if (status != 0) return access.commandFailed(status, "CtrlG8Ops::postGen8PROPs::startGen8PROPs: failed:nRetValue:%1%");
        }
        return answers::success(response);
    });
}

}  // namespace plugins
