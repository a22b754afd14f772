// The state of a Gen8 physical drive and the operations that act on the
// drive at once: a state change (online, offline, failed, unconfigured,
// bad, host), the locate indicator, and the preparation for removal. Each
// action checks everything it needs before its one writing command, so a
// refused request leaves the drive as it was.

#include <cmath>
#include <string>
#include <vector>

#include "libctlstore/Records.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libwebplugins/gen8/DriveFit8.h"
#include "libwebplugins/gen8/DriveOperation8.h"
#include "libwebplugins/gen8/PhysicalDiskGen8Plugin.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/ControllerRequest.h"
#include "libwebplugins/kit/DriveFit.h"
#include "libwebplugins/kit/HostMoves.h"
#include "libwebplugins/kit/OperationDescriptor.h"

namespace plugins {

using namespace records;
using namespace gen8;
namespace ao = qx8_pd_allowed_ops;
namespace si = qx8_ctrl_static_info;
namespace dy = qx8_pd_dynamic_info;

namespace {

// The firmware's drive states and allocation-unit states.
const std::uint16_t NO_STATE = 0, UNCONFIGURED = 1, CONFIGURED = 2, HOST = 4, ADVANCED_HOST = 5;
// A state change sends one drive state with one unit state. Most changes name a real unit state
// only when the drive is already in the drive state asked for, and send UNIT_NONE otherwise:
// OFFLINE on a drive in state 2 goes out as 2 and 7, on any other drive as 2 and 0.
const std::uint16_t UNIT_NONE = 0, UNIT_GOOD = 3, UNIT_BAD = 4, UNIT_OFFLINE = 7, UNIT_FAILED = 8, UNIT_ONLINE = 9;

// Reads the state without its validity copy, so it is only meaningful after readDrive; the POST
// checks dynamicValid itself before relying on it.
std::uint16_t driveState(const DriveOperation& op) { return std::uint16_t(get(op.dynamic.data(), dy::state)); }

// Whether the controller's auto-assign policy is to be ignored by a host
// move: where it reports the policy and lets it be changed, its current
// value; false (and the failure written) when it cannot be read.
bool autoAssignPolicy(DriveOperation& op, bool& ignore)
{
    // The reading goes through the operation's shared block, so results 0 to 2 have to be
    // evaluated before another command uses that block.
    const int status = op.table().getGen8AutoAssignProperties(&op.block());
    // The failure is recorded in op, which is why a caller that gets false answers with
    // op.failure().
    if (status != 0) {
        op.failed(status, "getGen8AutoConfigProperties");
        return false;
    }
    namespace aa = qx8_auto_assign;
    const _COMMAND_HELPER_8_PARAMETERS& b = op.block();
    // A result that is absent counts as 0, so a policy without its records is treated as one not
    // reported.
    const auto policy = [&](int i) { return b.results[i] != nullptr ? get(b.results[i], aa::option) : 0; };
    // ignore is written only when results 1 and 2 are both non-zero. Otherwise the function still
    // returns true and the caller's value stands, so callers must initialise it.
    if (policy(1) != 0 && policy(2) != 0) ignore = policy(0) != 0;
    return true;
}

// Whether the state puts data on the drive: hands it to the host or
// returns it to its array.
bool statePutsData(const std::string& state)
{
    // GOOD, OFFLINE, FAILED and the two unconfigured texts give false, as does an unknown text;
    // the POST turns an unknown text away later, when no row matches it.
    return hostmoves::moveOf(state) != hostmoves::Move::NONE || state == "ONLINE";
}

// The drive rule for a change to the state: a drive a host function's map
// holds stays the host's, so it takes only a move to the host; a REMOVE
// through that function frees it for any other.
drivefit::Verdict stateVerdict(const drivefit::Drive& facts, const std::string& state, bool stopsOwn)
{
    // stopsOwn counts for OFFLINE alone, so a caller may pass the same value for every state it
    // tries. The last argument tells the rule whether the target is a host move, the one kind of
    // change a drive held by a host function's map may take.
    return drivefit::judgeStateChange(facts, statePutsData(state), stopsOwn && state == "OFFLINE",
                                      hostmoves::moveOf(state) != hostmoves::Move::NONE);
}

// Whether an OFFLINE would stop the drive's own rebuild or the copy from
// it: the firmware lets the drive go offline and stops that operation so.
bool stopsOwnOperation(DriveOperation& op)
{
    // Without makeOffline the stop permissions count for nothing, because going offline is what
    // would stop the operation.
    return op.allows(ao::makeOffline) && (op.allows(ao::stopRebuild) || op.allows(ao::stopCopyBack));
}

// The state-change request as the firmware takes it.
struct StateRequest {
    // The first two members are what the short initialisers in the POST set; such an assignment
    // puts the others back to these defaults. ignorePolicy starts true, so a change that is no
    // host move is sent with 1.
    std::uint16_t state = NO_STATE, unit = UNIT_NONE;
    bool force = false, ignorePolicy = true;
    // Set only for a move to the advanced host state, and carried out as a separate command before
    // the state change.
    bool secure = false;
};

}  // namespace

// ---- state change ----

Status PhysicalDiskGen8Plugin::getPhysicalDiskStateChangeOperation(const RestParams& params, const json::Object&,
                                                                   json::Object& response)
{
    return answers::failureOnException(response, "PDGen8Pl::getPDStateChangeOp", [&]() -> Status {
        DriveOperation op(*this, params, response, "getPDStateChangeOp");
        if (!op.open()) return op.refusal();
        // A non-zero "health" in the query only drops FAILED from the offered states; the POST
        // does not look at it.
        const bool health = queryNumber(getHTTPCommand(), "health") != 0;
        // The chain stops at the first reading that fails, and op.failure() then answers for that
        // one.
        if (!op.readController() ||
            !op.readUnits("PDGen8Pl::getStateChange:nRetValue = QX8_INFO_RC_SCSI_CMD_FAILED_RETRY : %1% ") ||
            !op.readAllowed() || !op.readDrive())
            return op.failure();
        op.debug("pQxPdDynamic->pdState", driveState(op));
        // A controller without this flag is never asked for its policy, and ignoreAutoAssignPolicy
        // then stays false in the answer.
        const bool autoAssign = op.controllerFlag(si::supportAutoAssign);

        // The two lists run in parallel: force[i] belongs to states[i]. Only the offer lambda
        // appends to them, always to both, so their lengths cannot drift apart.
        std::vector<std::string> states;
        std::vector<bool> force;
        bool ignorePolicy = false, destructive = false;
        // A drive that holds a foreign configuration is offered no state:
        // only its import or its clear changes it. Nor is one a running
        // operation writes, a drive readied for removal goes neither to
        // the host nor back into its array, and one a host function
        // exposes only to the host: the drive rule decides.
        gen8::DriveFit fit(op.access(), op.controller.data());
        // DriveFit keeps its own failure, so a failed reading here is answered from fit and not
        // from op.
        drivefit::Drive facts;
        if (!fit.read(std::uint16_t(op.driveId()), facts)) return fit.failure();
        const bool changeable = !op.foreign();
        const bool stopsOwn = stopsOwnOperation(op);
        // Every state passes through this gate after its firmware permission, so a state is listed
        // only where the firmware and the drive rule both agree. The order of the calls below is
        // the order of allowedState in the answer.
        const auto offer = [&](const char* state, bool forced) {
            if (!changeable || !stateVerdict(facts, state, stopsOwn).fits()) return;
            states.push_back(state);
            force.push_back(forced);
        };
        if (op.allows(ao::makeOffline)) offer("OFFLINE", false);
        if (op.allows(ao::makeBad)) offer("UNCONFIGURED-BAD", false);
        // The policy is read whenever the firmware permits the host move, even if the drive rule
        // then keeps that state off the list; a failed policy reading fails the whole request.
        if (op.allows(ao::makeHost)) {
            offer(hostmoves::LISTED, false);
            if (autoAssign && !autoAssignPolicy(op, ignorePolicy)) return op.failure();
        }
        if (op.allows(ao::makeAdvHost)) {
            offer(hostmoves::LISTED, false);
            // A separate variable keeps the value found by the makeHost branch; the two are joined
            // with "or", so either one can set the flag.
            bool advanced = false;
            if (autoAssign && !autoAssignPolicy(op, advanced)) return op.failure();
            ignorePolicy = ignorePolicy || advanced;
        }
        if (op.allows(ao::makeUnconfigured)) offer("UNCONFIGURED", false);
        if (op.allows(ao::makeGood)) offer("GOOD", false);
        // Force is marked as required only where the forced form is the sole one permitted:
        // makeOnline 0 and makeForceOnline 1 give true, both at 1 give false.
        if (op.allows(ao::makeOnline) || op.allows(ao::makeForceOnline)) offer("ONLINE", !op.allows(ao::makeOnline));
        if (op.allows(ao::makeFailed) && !health) offer("FAILED", false);
        // Tells the client that the POST will want isDestructive set for this drive, whichever
        // state it asks for.
        destructive = op.holdsSystem();

        OperationDescriptor d = driveDescriptor(op, "STATE-CHANGE", {"START"});
        d.state = "NONE";
        d.suspended.reset();
        // A caller without full access gets the same readings but no action; the parameters are
        // still filled in below, and parametersAt decides whether they are placed.
        const bool offered = fullAccess(*this) && !states.empty();
        allow(d, {offered});
        d.parametersAt = offered ? OperationDescriptor::ParametersAt::AFTER_PROPERTIES
                                 : OperationDescriptor::ParametersAt::NOWHERE;
        json::Array allowedState;
        for (const std::string& s : states) allowedState.Insert(s);
        d.parameters["allowedState"] = allowedState;
        d.parameters["isDestructive"] = destructive;
        d.parameters["ignoreAutoAssignPolicy"] = ignorePolicy;
        json::Object& response0 = op.response();
        answers::success(response0);
        // The value is assembled here instead of through describe(), because isAllowed and
        // isForceRequired have to become lists with one entry per state.
        json::Object value = d.value({"type", "subType", "action", "isAllowed", "state", "isProgressAvailable",
                                      "isRebootRequired"});
        // One entry per offered state; the actions stay one.
        if (offered) {
            // Three offered states turn isAllowed into three true entries, while "action" still
            // holds the single START. Without an offer the descriptor's own isAllowed stays.
            json::Array allowedActions;
            for (std::size_t i = 0; i < states.size(); ++i) allowedActions.Insert(true);
            static_cast<json::Object&>(value["properties"])["isAllowed"] = allowedActions;
        }
        static_cast<json::Object&>(value["properties"])["isForceRequired"] = booleans(force);
        // Has to run on the finished value, before that value is put into the answer.
        limitToSession(value);
        response0["value"] = value;
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    });
}

// Repeats the judgement of the GET on fresh readings, since the drive may have changed since then.
// It then picks one pair of drive and unit state from the target text, settles every refusal, and
// only after that writes.
Status PhysicalDiskGen8Plugin::postPhysicalDiskStateChangeOperation(const RestParams& params,
                                                                    const json::Object& request,
                                                                    json::Object& response)
{
    if (!fullAccess(*this)) return answers::insufficientPermission(response);
    return answers::failureOnException(response, "PDGen8Pl::postPDStateChangeOp", [&]() -> Status {
        DriveOperation op(*this, params, response, "postPDStateChangeOp");
        if (!op.open()) return op.refusal();
        if (!op.readController() ||
            !op.readUnits("PDGen8Pl::postStateChange:nRetValue = QX8_INFO_RC_SCSI_CMD_FAILED_RETRY : %1% ") ||
            !op.readAllowed() || !op.readDrive())
            return op.failure();
        // A state whose validity copy is 0 becomes NO_STATE. No comparison with the current state
        // then holds, so OFFLINE, for example, sends CONFIGURED with UNIT_NONE.
        const std::uint16_t current = get(op.dynamicValid.data(), dy::state) != 0 ? driveState(op) : NO_STATE;
        op.debug("pQxPdDynamic->pdState", current);
        if (strictText(request, "action") != "START") return operationNotAllowed(response);
        // A foreign drive gets a refusal of its own, ahead of the general one, so the client
        // learns why no state is accepted.
        if (op.foreign()) return op.foreignRefusal();
        const json::Object& parameters = request["parameters"];
        const std::string target = strictText(parameters, "state");
        // NONE for a text that is no host move. EITHER matches both host rows below, and the HOST
        // row is tried first.
        const hostmoves::Move move = hostmoves::moveOf(target);
        // The drive rule before anything is sent, as the descriptor offers.
        gen8::DriveFit fit(op.access(), op.controller.data());
        drivefit::Drive facts;
        if (!fit.read(std::uint16_t(op.driveId()), facts)) return fit.failure();
        // A verdict that does not fit is answered with the drive's number and the reason. The
        // place is an empty one because a state change names no array to judge against.
        const drivefit::Verdict verdict = stateVerdict(facts, target, target == "OFFLINE" && stopsOwnOperation(op));
        if (!verdict.fits())
            return drivefit::refuse(response, std::uint16_t(op.driveId()), verdict, drivefit::Place());
        op.debug("pQx8PdAllowedOps->makeOnline", op.allows(ao::makeOnline));
        op.debug("pQx8PdAllowedOps->makeForceOnline", op.allows(ao::makeForceOnline));

        // The two limits serve as yes or no here: 0 means the controller takes no drive of that
        // kind.
        const std::uint16_t maxHost = std::uint16_t(get(op.controller.data(), si::maxHostDrives));
        const std::uint16_t maxAdvHost = std::uint16_t(get(op.controller.data(), si::maxAdvHostDrives));
        const bool autoAssign = op.controllerFlag(si::supportAutoAssign);
        // The request's flag counts only where the controller supports the policy and the flag was
        // sent. With support and a false flag the command gets 0; without support it gets 1
        // whatever the request says.
        const bool hostPolicy = autoAssign && given(parameters, "ignoreAutoAssignPolicy")
                                    ? answerMembers::flag(parameters, {"ignoreAutoAssignPolicy"})
                                    : true;

        // The first row whose text matches and whose condition holds; a
        // row whose follow-up test fails refuses the request.
        StateRequest asked;
        // A matched row ends the search even if its test fails: with EITHER, makeHost permitted
        // and a host limit of 0, the request is refused and the advanced row is not tried.
        bool chosen = false, refused = false;
        if (target == "UNCONFIGURED" && op.allows(ao::makeUnconfigured)) {
            asked.state = UNCONFIGURED;
            // A drive that is already unconfigured is sent the unit state it has now, unlike GOOD
            // below, which asks for UNIT_GOOD whatever the current state.
            asked.unit = current == UNCONFIGURED ? op.firstUnitState : UNIT_NONE;
            chosen = true;
        } else if (target == "GOOD" && op.allows(ao::makeGood)) {
            asked.state = UNCONFIGURED;
            asked.unit = UNIT_GOOD;
            chosen = true;
        } else if (target == "UNCONFIGURED-BAD" && op.allows(ao::makeBad)) {
            // A host drive marked bad stays a host drive: state 4 goes out with unit state 4, and
            // an advanced one as 5 with 4. Only a drive in neither host state is sent as
            // UNCONFIGURED.
            if (current == HOST)
                asked = maxHost != 0 ? StateRequest{HOST, UNIT_BAD} : StateRequest{NO_STATE, UNIT_NONE};
            else if (current == ADVANCED_HOST)
                asked = maxAdvHost != 0 ? StateRequest{ADVANCED_HOST, UNIT_BAD} : StateRequest{NO_STATE, UNIT_NONE};
            else
                asked = StateRequest{UNCONFIGURED, current == UNCONFIGURED ? UNIT_BAD : UNIT_NONE};
            chosen = true;
        } else if (target == "OFFLINE" && op.allows(ao::makeOffline)) {
            asked = StateRequest{CONFIGURED, current == CONFIGURED ? UNIT_OFFLINE : UNIT_NONE};
            chosen = true;
        } else if (target == "FAILED" && op.allows(ao::makeFailed)) {
            asked = StateRequest{CONFIGURED, current == CONFIGURED ? UNIT_FAILED : UNIT_NONE};
            chosen = true;
        } else if (target == "ONLINE" && (op.allows(ao::makeOnline) || op.allows(ao::makeForceOnline))) {
            // Where only the forced form is permitted, the request must say isForceRequired
            // itself, so nobody forces a drive online unknowingly.
            refused = !(answerMembers::flag(parameters, {"isForceRequired"}) || op.allows(ao::makeOnline));
            asked = StateRequest{CONFIGURED, current == CONFIGURED ? UNIT_ONLINE : UNIT_NONE};
            // Must follow the assignment above, which resets force to false. The value comes from
            // the firmware's permission, not from the request.
            asked.force = op.allows(ao::makeForceOnline);
            chosen = true;
        } else if ((move == hostmoves::Move::HOST || move == hostmoves::Move::EITHER) && op.allows(ao::makeHost)) {
            refused = maxHost == 0;
            // For a drive that is already a host drive this asks for a good unit, 4 with 3, the
            // counterpart of marking it bad.
            asked = StateRequest{HOST, current == HOST ? UNIT_GOOD : UNIT_NONE};
            asked.ignorePolicy = hostPolicy;
            chosen = true;
        } else if ((move == hostmoves::Move::ADVANCED || move == hostmoves::Move::EITHER) &&
                   op.allows(ao::makeAdvHost)) {
            refused = maxAdvHost == 0;
            asked = StateRequest{ADVANCED_HOST, current == ADVANCED_HOST ? UNIT_GOOD : UNIT_NONE};
            asked.ignorePolicy = hostPolicy;
            // Only noted here; the securing command waits until the reference and the system-drive
            // check below have passed.
            asked.secure = answerMembers::flag(parameters, {"isCryptoSecure"});
            chosen = true;
        }
        if (!chosen || refused) return operationNotAllowed(response);

        std::uint32_t reference = 0;
        // The commands address the drive by this reference, so without one nothing can be sent.
        if (!op.dynamicReference(reference)) return operationNotAllowed(response);
        // Applies to every target state, not just the destructive-sounding ones: a drive that
        // holds the system changes only when the request carries isDestructive.
        if (op.holdsSystem() && !answerMembers::flag(parameters, {"isDestructive"}))
            return answers::osDriveNotUnconfigured(response);
        // Securing is a write of its own: it comes only once every refusal
        // has been ruled out, so a refused request leaves the drive unsecured.
        if (asked.secure) {
            // Input 4 carries the erase choice to the securing command. The state command uses the
            // same block, so the input goes back to 0 right after the call, before the status is
            // looked at and thus on failure too.
            op.block().inputs[4] = answerMembers::flag(parameters, {"isCryptoErase"}) ? 1 : 0;
            const int status = op.table().secureGen8UnconfiguredDisk(&op.block(), reference);
            op.block().inputs[4] = 0;
            // A securing that fails ends the request, so the drive is not handed to the host
            // unsecured.
            if (status != 0) {
                op.failed(status, "setGen8PDState");
                return op.failure();
            }
        }
        return op.sent(op.table().setGen8PhysicalDiskState(&op.block(), reference, asked.state, asked.unit,
                                                           asked.force ? 1 : 0, asked.ignorePolicy ? 1 : 0),
                       "setGen8PDState");
    });
}

// ---- locate ----

Status PhysicalDiskGen8Plugin::getPhysicalDiskLocateOperation(const RestParams& params, const json::Object&,
                                                              json::Object& response)
{
    return answers::failureOnException(response, "PDGen8Pl::getPDLocateOp", [&]() -> Status {
        DriveOperation op(*this, params, response, "getPDLocateOp");
        if (!op.open()) return op.refusal();
        // The offer rests on one permission flag, so neither the controller nor the drive is read.
        if (!op.readAllowed()) return op.failure();
        op.debug("getGen8PDAllowpedOps::pQx8PdAllowedOps->locate", op.allows(ao::locate));
        OperationDescriptor d = driveDescriptor(op, "LOCATE", {"START", "STOP"});
        d.state = "NONE";
        d.suspended.reset();
        // One firmware permission covers both actions. Whether the indicator is running is not
        // consulted, so START and STOP are offered or withheld together.
        const bool allowed = fullAccess(*this) && op.allows(ao::locate);
        allow(d, {allowed, allowed});
        d.parameters["maxLocateTimeInSec"] = double(launcher::Preferences::get_instance()->getDriveLocateTimeInterval());
        return describe(op, d, {"type", "subType", "action", "isRebootRequired", "isProgressAvailable", "state",
                                "isAllowed"});
    });
}

// Works on the drive's slot instead of its reference, which is why the drive is read here although
// the GET does without it.
Status PhysicalDiskGen8Plugin::postPhysicalDiskLocateOperation(const RestParams& params, const json::Object& request,
                                                               json::Object& response)
{
    if (!fullAccess(*this)) return answers::insufficientPermission(response);
    return answers::failureOnException(response, "PDGen8Pl::postPDLocateOp", [&]() -> Status {
        DriveOperation op(*this, params, response, "postPDLocateOp");
        if (!op.open(DriveOperation::TABLE_FIRST)) return op.refusal();
        if (!op.readAllowed() || !op.readDrive()) return op.failure();
        // The slot's validity copy is checked first; an unreported slot would otherwise be used as
        // a number and could light the indicator of another drive.
        if (get(op.staticValid.data(), qx8_pd_static_info::slot) == 0) return operationNotAllowed(response);
        const auto slot = std::uint16_t(get(op.staticInfo.data(), qx8_pd_static_info::slot));
        const std::string action = strictText(request, "action");
        if (action == "START" && op.allows(ao::locate)) {
            // A START without parameters is sent with 0 seconds.
            double seconds = 0;
            if (given(request, "parameters"))
                seconds = answerMembers::number(request["parameters"], {"locateTimeInSec"});
            // A time the indicator's 16 bits cannot hold is refused, never wrapped.
            seconds = std::trunc(seconds);
            // Written as a negated range so that a NaN, which fails both comparisons, is refused
            // too. After truncation 65535.9 passes as 65535 and 65536 is refused.
            if (!(seconds >= 0 && seconds <= 0xFFFF)) return operationNotAllowed(response);
            return op.sent(op.table().startGen8PhysicalDiskLocateOperation(&op.block(), std::uint16_t(seconds), slot),
                           "startGen8PDLocateOp");
        }
        if (action == "STOP" && op.allows(ao::locate))
            return op.sent(op.table().stopGen8PhysicalDiskLocateOperation(&op.block(), slot), "stopGen8PDLocateOp");
        return operationNotAllowed(response);
    });
}

// ---- removal ----

Status PhysicalDiskGen8Plugin::getPhysicalDiskRemovalOperation(const RestParams& params, const json::Object&,
                                                               json::Object& response)
{
    return answers::failureOnException(response, "PDGen8Pl::getPDRemovalOp", [&]() -> Status {
        DriveOperation op(*this, params, response, "getPDRemovalOp");
        if (!op.open()) return op.refusal();
        if (!op.readController() || !op.readDrive() || !op.readAllowed()) return op.failure();
        gen8::DriveFit fit(op.access(), op.controller.data());
        drivefit::Drive facts;
        if (!fit.read(std::uint16_t(op.driveId()), facts)) return fit.failure();
        // The firmware's permission alone is not enough: a drive that a running operation keeps
        // busy is not offered PREPARE.
        const bool prepare = op.allows(ao::prepareForRemoval) && drivefit::judgeBusy(facts).fits();
        // The flag counts only when its validity copy is set as well; the POST tests it the same
        // way.
        const bool ready = get(op.dynamic.data(), dy::transportReady) != 0 &&
                           get(op.dynamicValid.data(), dy::transportReady) != 0;
        op.debug(":pQx8PdAllowedOps->prepareForRemoval", prepare);
        op.debug(":pQxPdDynamic->status.isReadyForRemoval", get(op.dynamic.data(), dy::transportReady));
        OperationDescriptor d = driveDescriptor(op, "REMOVAL", {"PREPARE", "UNDO"});
        d.state = "NONE";
        d.suspended.reset();
        d.parametersAt = OperationDescriptor::ParametersAt::NOWHERE;
        // UNDO is offered only where PREPARE is not, so the two are never allowed at once, even
        // for a drive that reports both.
        if (fullAccess(*this)) allow(d, {prepare, !prepare && ready});
        return describe(op, d, {"type", "subType", "action", "isRebootRequired", "isProgressAvailable", "state",
                                "isAllowed"});
    });
}

// The controller's record is not read on this path, so op.controller must not be used here without
// adding readController.
Status PhysicalDiskGen8Plugin::postPhysicalDiskRemovalOperation(const RestParams& params, const json::Object& request,
                                                                json::Object& response)
{
    if (!fullAccess(*this)) return answers::insufficientPermission(response);
    return answers::failureOnException(response, "PDGen8Pl::postPDRemovalOp", [&]() -> Status {
        DriveOperation op(*this, params, response, "postPDRemovalOp");
        if (!op.open(DriveOperation::TABLE_FIRST)) return op.refusal();
        if (!op.readDrive() || !op.readAllowed()) return op.failure();
        // The low 16 bits hold the drive's id and are compared below; the command gets the whole
        // value, so 0x00030012 matches drive 0x12 and is sent unchanged.
        const auto reference = std::uint32_t(get(op.allowedOps.data(), ao::reference));
        const bool ready = get(op.dynamic.data(), dy::transportReady) != 0 &&
                           get(op.dynamicValid.data(), dy::transportReady) != 0;
        const std::string action = strictText(request, "action");
        // The reference of the record must be the drive's own: a record of
        // another drive is never acted on.
        if ((reference & 0xFFFF) != (op.driveId() & 0xFFFF)) return operationNotAllowed(response);
        gen8::DriveFit fit(op.access());
        // Receives the status to return when refusesBusy says yes; the initial value is never
        // returned.
        Status busy = http::HTTPCommand::HTTP_SUCCESS_OK;
        // Comes before the permission test, so that a busy drive is refused with its reason even
        // when the firmware has also withdrawn the permission. UNDO skips this check.
        if (action == "PREPARE" && fit.refusesBusy(std::uint16_t(op.driveId()), response, busy)) return busy;
        if (action == "PREPARE" && op.allows(ao::prepareForRemoval))
            return op.sent(op.table().prepareGen8PhysicalDiskRemoval(&op.block(), reference), "prepareGen8PDRemoval");
        // UNDO depends on the drive's reported readiness, not on a permission flag; a drive that
        // was never prepared falls through to the refusal.
        if (action == "UNDO" && ready)
            return op.sent(op.table().undoPrepareGen8PhysicalDiskRemoval(&op.block(), reference),
                           "undiPrepareGen8PDRemoval");
        return operationNotAllowed(response);
    });
}

}  // namespace plugins
