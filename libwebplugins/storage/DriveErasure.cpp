// The erasing operations of an older drive: the erase by the firmware's
// own patterns or the drive's secure erase, the sanitize, and the drive
// security that a secure erase builds on. A drive that may hold an
// operating system is erased only with the client's consent.

#include "libwebplugins/storage/DriveOperations.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "libctlstore/LayerStatus.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/CommandLists.h"
#include "libwebplugins/kit/ControllerRequest.h"
#include "libwebplugins/kit/DriveFit.h"
#include "libwebplugins/kit/ElementUri.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/OperationRules.h"
#include "libwebplugins/kit/RecordJson.h"
#include "libwebplugins/kit/RouteActions.h"
#include "libwebplugins/storage/DriveOperationsFrame.h"

namespace plugins {

using namespace driveops;

// ---- ERASE ----

namespace {

// One erase kind the firmware runs by itself: name is the text a client sends and the descriptor
// lists, code is the number passed to startPhysicalDeviceErase.
struct EraseType {
    const char* name;
    std::uint8_t code;
};
// These names serve three uses: the descriptor's offer, the check of the client's eraseType and
// the lookup of the code to send. NORMAL, for instance, is sent as 1. A kind added here is offered
// and accepted without further change for a drive that is not exposed.
const EraseType PLAIN_ERASE_TYPES[] = {{"SIMPLE", 0}, {"NORMAL", 1}, {"THOROUGH", 2}};
// Both codes go out through the same command as the plain kinds. They are kept out of the table
// because SECURE is a single name for the client, and the drive's useSSEraseType bit picks which
// of the two is sent.
const std::uint8_t SECURE_ERASE = 3, SOLID_STATE_SECURE_ERASE = 130;

// The secure erase of a drive that is not exposed: the firmware's own
// erase of a drive that takes it, else reprovisioning a self-encrypting
// drive, else recovering a locked one secured elsewhere.
enum class SecurePath { None, Erase, Reprovision, Recovery };

// Both the offer and the start go through this function, so a drive is never offered a secure
// erase that the start then has no command for. The order of the tests matters: the first bit
// found decides, and later paths are not tried.
SecurePath securePathOf(const _QX_CTRL_INFO& ctrl, const _QX_PD_INFO& info)
{
    const unsigned char* allowed = allowedOpsOf(info);
    // A drive that takes the firmware's erase ends here either way. If the drive or the controller
    // lacks crypto erase the answer is None, even when the reprovision bit is also set.
    if (bit(allowed, ops::startSecureEraseNonSED))
        return bit(&info, pd::cryptoEraseCapable) && bit(&ctrl, qx_ctrl_info::supportCryptoErase) ? SecurePath::Erase
                                                                                                  : SecurePath::None;
    if (bit(allowed, ops::reprovision)) return SecurePath::Reprovision;
    // Recovery needs all three facts: a controller with security support, a drive that is locked,
    // and a lock that is foreign. A drive locked but not foreign gets no secure path from here.
    if (bit(&ctrl, qx_ctrl_info::supportSecurity) && bit(&info, pd::locked) && bit(&info, pd::securityForeign))
        return SecurePath::Recovery;
    return SecurePath::None;
}

// The erase kinds a drive that is not exposed is offered: the secure
// erase where it has a path to one, else the firmware's plain kinds.
std::vector<const char*> offeredErases(const _QX_CTRL_INFO& ctrl, const _QX_PD_INFO& info)
{
    // The list holds either SECURE alone, the three plain kinds, or nothing, never a mixture. An
    // empty list also makes driveEraseRule deny the start.
    std::vector<const char*> offered;
    // Example: with this bit set and crypto erase supported on both sides, only SECURE is offered.
    // With the bit set, no crypto erase and useSSEraseType clear, SIMPLE, NORMAL and THOROUGH are
    // offered. With no crypto erase and useSSEraseType set, nothing is.
    const bool plainErase = bit(allowedOpsOf(info), ops::startSecureEraseNonSED);
    // A drive without the firmware's own erase is offered the secure
    // erase only when it encrypts itself.
    if (securePathOf(ctrl, info) != SecurePath::None && (plainErase || bit(&info, pd::fdeCapable))) {
        offered.push_back("SECURE");
    } else if (plainErase && !bit(&info, pd::useSSEraseType)) {
        for (const EraseType& t : PLAIN_ERASE_TYPES) offered.push_back(t.name);
    }
    return offered;
}

// An erase starts on no drive a running operation writes (`idle`, by the
// drive rule's facts).
rules::Actions driveEraseRule(const _QX_CTRL_INFO& ctrl, const _QX_PD_INFO& info, bool idle)
{
    // The rule gets three facts in this order: an erase is running, the drive lets it be stopped,
    // and one could start now. A start needs at least one offered kind, no foreign data on the
    // drive and no operation writing to it.
    return rules::olderDriveErase(bit(embeddedProgress(info), prog::eraseActive),
                                  bit(allowedOpsOf(info), ops::stopSecureEraseNonSED),
                                  !offeredErases(ctrl, info).empty() && !holdsForeign(info) && idle);
}

}  // namespace

// Describes the erase without starting anything. An exposed drive hands the question to its
// logical drive's ERASE route and relabels the answer; any other is described from its own record,
// with either the progress of a running erase or the kinds that could be started.
Status DriveOperations::getPhysicalDiskEraseOperation(const RestParams& params, const json::Object&,
                                                      json::Object& response)
{
    const DriveFrame frame = DriveFrame::describe("PDiskPl:getPDEraseOper")
                                 .reads("PDiskPl:getPDEraseOper:getCtrlInfo:nRetValue:  %1% ",
                                        "PDiskPl:getPDEraseOper:getPDInfo:nRetValue:  %1% ");
    return onDrive(params, response, frame, [&](DriveRequest& r) -> Status {
        _COMMAND_HELPER_INFO& table = r.access.table();
        const std::string driveUri = uris::drive(r.access.serverId(), r.access.controllerText(), r.deviceId);

        // An exposed drive is erased as its logical drive, and described so.
        if (bit(&r.info, pd::isEPD)) {
            // The exposed drive's device id is not the id its logical drive answers to, so the
            // target is looked up first. Without one there is no route to ask, and the action is
            // refused.
            const std::uint8_t target =
                getEPDLDId(table, r.access.controllerId(), r.access.serverId(), r.access.session(), r.deviceId);
            if (target == NO_LOGICAL_DRIVE) return invalidAction(response);
            // A named object, so that it lives until the in-process request below has returned and
            // is destroyed when this block is left. An unnamed temporary would be gone before the
            // request was made.
            const ThroughExposedDrive through;
            const Status answered =
                inprocess::get(m_plugin,
                               uris::virtualDriveBelow(
                                   uris::controllerPath(r.access.serverId(), r.access.controllerText()), target) +
                                   "/operations/ERASE",
                               response);
            // The inner answer names the logical drive as its own address and as the thing acted
            // upon. Both are rewritten to the drive the client asked about. A failed answer is
            // passed on as it came, with no value to rewrite.
            if (answered == OK) {
                json::Object& value = response["value"];
                value["self"]["uri"] = json::String(r.access.requestUri());
                value["upon"]["type"] = json::String(PHYSICAL_DEVICE);
                value["upon"]["uri"] = json::String(driveUri);
            }
            return answered;
        }

        const unsigned char* allowed = allowedOpsOf(r.info);
        OperationDescriptor erase = descriptorFor(r.access, r.deviceId, "ERASE");
        json::Object parameters;
        bool destructive = false;
        json::Object progress;
        // Built from the same rule the change method applies, so what is offered here and what is
        // accepted there stay in step for a drive that is not exposed.
        erase.actions = driveEraseRule(r.ctrl, r.info, drivefit::olderDrive(r.access, r.deviceId, r.info).idle);
        // This can only take an offer away: an action the rule denied stays denied whatever r.full
        // says.
        for (OperationAction& a : erase.actions) a.allowed = a.allowed && r.full;
        erase.state = "NOT-RUNNING";
        if (bit(embeddedProgress(r.info), prog::eraseActive)) {
            if (bit(allowed, ops::stopSecureEraseNonSED)) {
                // The drive's record says only that an erase is active; how far it has come takes
                // a separate command. If that command fails, the whole description fails rather
                // than being answered without progress.
                _QX_PD_PROGRESS record;
                int status = readProgress(r.access, r.deviceId, record);
                if (status != 0)
                    return r.access.commandFailed(status, "PDiskPl:getPDEraseOper:getPDProgress:nRetValue:  %1% ");
                getPDEraseProgress(progress, record, unsigned(get(&r.ctrl, qx_ctrl_info::progressTimeFromElapsed)));
                erase.state = "ONGOING";
                erase.progressAvailable = true;
            }
        } else {
            // Kinds are listed only while no erase is active. The eraseType member is left out,
            // rather than sent as an empty array, when the drive offers nothing.
            json::Array offered;
            for (const char* kind : offeredErases(r.ctrl, r.info)) offered.Insert(json::String(kind));
            if (offered.Size() != 0) {
                parameters["eraseType"] = offered;
                // Asked only when there is something to offer and r.full is set. In the other
                // cases isDestructive is answered as false without the check being made.
                if (r.full) destructive = systemdrive::driveHoldsSystem(r.access, r.deviceId, r.info);
            }
        }
        json::Object value =
            erase.value({"type", "subType", "action", "state", "isAllowed", "isRebootRequired", "isProgressAvailable"});
        // Progress is not among the members named to erase.value, so it is put into the finished
        // value's properties by hand, under the same flag that announces it.
        if (erase.progressAvailable) value["properties"]["progress"] = progress;
        parameters["isDestructive"] = json::Boolean(destructive);
        return answerDescriptor(response, parametersFirst(value, parameters));
    });
}

// Starts or stops an erase. Everything that can refuse a start comes before the first command that
// writes: busy drive, unknown kind, missing consent for a system drive, rule of the current state,
// kind not offered. Keep new checks above the start calls, since nothing here undoes an erase once
// sent.
Status DriveOperations::setPhysicalDiskEraseOperation(const RestParams& params, const json::Object& request,
                                                      json::Object& response)
{
    const DriveFrame frame = DriveFrame::change("PDiskPl:setPDEraseOper")
                                 .reads("PDiskPl:setPDEraseOper:getCtrlInfo:nRetValue:  %1% ",
                                        "PDiskPl:setPDEraseOper:getPDInfo:nRetValue:  %1% ");
    return onDrive(params, response, frame, [&](DriveRequest& r) -> Status {
        int status = 0;
        _COMMAND_HELPER_INFO& table = r.access.table();
        const std::string action = actionOf(request);
        // Both stay false when the request has no parameters, so silence counts neither as consent
        // nor as a wish to delete the logical drive afterwards.
        bool confirmed = false, deleteAfter = false;
        auto given = request.Find("parameters");
        if (given != request.End()) {
            const json::Object& parameters = given->element;
            confirmed = confirmedDestructive(parameters);
            auto flag = parameters.Find("deleteAfterErase");
            // The type is tested before the cast, because casting an element of another type to
            // Boolean would be undefined. A deleteAfterErase sent as text or a number is therefore
            // ignored, not refused.
            deleteAfter = flag != parameters.End() && flag->element.type() == json::Type::Boolean &&
                          static_cast<const json::Boolean&>(flag->element).Value();
        }
        // An exposed drive is erased as its logical drive, and takes what
        // that one's descriptor (which is the drive's) offers; any other
        // takes what its own offers.
        const bool exposed = bit(&r.info, pd::isEPD);
        // Keeps this value for a drive that is not exposed, and is handed on as such to the system
        // drive check below.
        std::uint8_t target = NO_LOGICAL_DRIVE;
        // Filled only for an exposed drive. The erase rule and the stop command's sequence number
        // are both taken from it, so it must be read before either, and must not be consulted when
        // exposed is false.
        unsigned char ld[qx_ld_info::SIZE] = {};
        if (exposed) {
            target = getEPDLDId(table, r.access.controllerId(), r.access.serverId(), r.access.session(), r.deviceId);
            if (target == NO_LOGICAL_DRIVE) return invalidAction(response);
            status = table.getLogicalDriveInfo(r.access.controllerId(), target, reinterpret_cast<_QX_LD_INFO*>(ld),
                                               r.access.server(), r.access.session());
            if (status != 0) return r.access.commandFailed(status, "PDiskPl:setPDEraseOper:getLDInfo:nRetValue:  %1% ");
        }
        const bool idle = drivefit::olderDrive(r.access, r.deviceId, r.info).idle;
        // A foreign drive is let past this test on purpose of order: the rule below rejects it,
        // and stateRefusal then answers with the drive's state instead of calling it busy. A STOP
        // is not held up here, as the running erase is what it is meant to end.
        if (action == "START" && !idle && !holdsForeign(r.info)) return drivefit::refuseBusy(response, r.deviceId);
        // Worked out once for both actions but acted on later, so that a start can first be
        // refused for a bad kind or missing consent. An exposed drive is judged by its logical
        // drive's record, any other by its own.
        const bool ruledOut =
            !rules::allows(exposed ? rules::olderErase(ld) : driveEraseRule(r.ctrl, r.info, idle), action);
        if (action == "START") {
            const json::Object& parameters = parametersOf(request);
            std::string type;
            // Set only for an exposed drive; a negative value from offeredKind means that the
            // refusal has already been prepared.
            int exposedKind = -1;
            if (exposed) {
                // An exposed drive takes the kinds its logical drive's descriptor offers.
                Status refusal = BAD_REQUEST;
                // The returned position in olderEraseTypes is also the number sent to
                // startLogicalDeviceErase: the entry at position 1 goes out as 1. Reordering that
                // list would change which erase is run.
                exposedKind = routeactions::offeredKind(parameters, "eraseType", "parameters.eraseType",
                                                        rules::olderEraseTypes(), response, refusal);
                if (exposedKind < 0) return refusal;
                type = rules::olderEraseTypes()[std::size_t(exposedKind)];
            } else {
                // A missing member and one of the wrong type are told apart in the answer; neither
                // falls back to a default kind.
                const body::Result read = body::read(parameters, "eraseType", type);
                if (read != body::READ)
                    return answers::memberNotRead(response, "parameters.eraseType", read == body::WRONG_TYPE);
            }
            // Remains null for SECURE, and further down that null is what leads a drive that is
            // not exposed to the secure paths instead of the plain command.
            const EraseType* plain = nullptr;
            for (const EraseType& t : PLAIN_ERASE_TYPES)
                if (type == t.name) plain = &t;
            if (plain == nullptr && type != "SECURE") return invalidAction(response);
            // Asked before the state rule is applied, so a client that has not confirmed learns
            // that the drive holds a system even if the erase could not start now. For an exposed
            // drive the logical drive's id is part of the question.
            if (systemdrive::driveHoldsSystem(r.access, r.deviceId, r.info, target) && !confirmed)
                return answers::osDriveNotErased(response);
            if (ruledOut) return stateRefusal(response, r.deviceId, r.info, "erase");
            if (!exposed) {
                // The rule only made sure that some kind is offered; this makes sure it is the one
                // asked for. A drive offering SECURE alone refuses SIMPLE here, although SIMPLE is
                // a known name.
                const std::vector<const char*> offered = offeredErases(r.ctrl, r.info);
                if (std::none_of(offered.begin(), offered.end(), [&](const char* k) { return type == k; }))
                    return invalidAction(response);
            }
            if (exposed) {
                // deleteAfterErase reaches the firmware only on this path. The drive commands
                // further down have no such argument, so the flag has no effect on a drive that is
                // not exposed.
                status = table.startLogicalDeviceErase(r.access.controllerId(), target,
                                                       std::uint8_t(exposedKind), deleteAfter ? 1 : 0,
                                                       r.access.server(), r.access.session());
                if (status != 0)
                    return r.access.commandFailed(status, "PDiskPl:setPDEraseOper:startLDErase:nRetValue:  %1% ");
                return answers::success(response);
            }
            if (plain != nullptr) {
                // Reached only for a kind found in the offered list, so the drive is known to take
                // plain erases and to have no secure path of its own.
                status = table.startPhysicalDeviceErase(r.access.controllerId(), r.deviceId, plain->code,
                                                        r.access.server(), r.access.session());
                if (status != 0)
                    return r.access.commandFailed(status, "PDiskPl:setPDEraseOper:startPDErase:nRetValue:  %1% ");
                return answers::success(response);
            }
            // The path is worked out again from the same records the offer was made from, so the
            // two agree within one request.
            switch (securePathOf(r.ctrl, r.info)) {
            case SecurePath::Erase:
                // One command serves plain and secure erases, and the code alone tells them apart:
                // 130 for a drive with useSSEraseType set, 3 for any other.
                status = table.startPhysicalDeviceErase(r.access.controllerId(), r.deviceId,
                                                        bit(&r.info, pd::useSSEraseType) ? SOLID_STATE_SECURE_ERASE
                                                                                         : SECURE_ERASE,
                                                        r.access.server(), r.access.session());
                if (status != 0)
                    return r.access.commandFailed(status,
                                                  "PDiskPl:setPDEraseOper:startPDEraseRecovery:nRetValue:  %1% ");
                break;
            case SecurePath::Reprovision:
                // Unlike the erase by code, reprovisioning and recovery also send the sequence
                // taken from the drive record this request read.
                status =
                    table.startPhysicalDeviceEraseReprovision(r.access.controllerId(), r.deviceId, sequenceOf(r.info),
                                                              r.access.server(), r.access.session());
                if (status != 0)
                    return r.access.commandFailed(status,
                                                  "PDiskPl:setPDEraseOper:startPDEraseReprovision:nRetValue:  %1% ");
                break;
            case SecurePath::Recovery:
                status = table.startPhysicalDeviceEraseRecovery(r.access.controllerId(), r.deviceId, sequenceOf(r.info),
                                                                r.access.server(), r.access.session());
                if (status != 0)
                    return r.access.commandFailed(status,
                                                  "PDiskPl:setPDEraseOper:startPDEraseRecovery:nRetValue:  %1% ");
                break;
            case SecurePath::None:
                // Not offered by the descriptor: nothing is sent.
                return invalidAction(response);
            }
            return answers::success(response);
        }
        if (action == "STOP") {
            // A stop is judged by the rule alone. Kind and consent play no part, since a stop
            // names no eraseType and destroys nothing further.
            if (ruledOut) return answers::stateDoesNotSupport(response, "physicalDevice", "erase");
            if (exposed) {
                // The stop carries the logical drive's sequence number from the record read above,
                // cut to the 16 bits the command takes.
                status = table.stopLogicalDeviceErase(r.access.controllerId(), target,
                                                      std::uint16_t(get(ld, qx_ld_config::sequenceNumber)),
                                                      r.access.server(), r.access.session());
                if (status != 0)
                    return r.access.commandFailed(status, "PDiskPl:setPDEraseOper:stopLDErase:nRetValue:  %1% ");
                return answers::success(response);
            }
            // Here the sequence is the drive's own, not the logical drive's; the two commands must
            // not swap them.
            status = table.stopPhysicalDeviceErase(r.access.controllerId(), r.deviceId, sequenceOf(r.info),
                                                   r.access.server(), r.access.session());
            if (status != 0)
                return r.access.commandFailed(status, "PDiskPl:setPDEraseOper:stopPDErase:nRetValue:  %1% ");
            return answers::success(response);
        }
        // Reached by an action that is neither START nor STOP, including an absent one if actionOf
        // yields another text. Nothing has been sent by then.
        return invalidAction(response);
    });
}

// ---- SECURITY ----

namespace {

// A logical drive whose firmware allows securing it.
constexpr Field LD_SECURE_ALLOWED = bits(qx_ld_info::allowedOps0, 6, 1, "secure");

// What securing a drive reads: the controller, whether it makes enhanced
// drives, and the drive. An enhanced drive that is online is secured as
// its logical drive's drive group.
struct SecurityReads {
    _QX_CTRL_INFO ctrl;
    _QX_PD_INFO info;
    // True only when the drive must be secured through its logical drive. It is set as the last
    // step of readForSecurity, so it keeps this false if any read fails.
    bool exposed = false;
};

// Reads all that a security decision needs, stopping at the first command that fails. On false the
// refusal is already written and its status is in failed, which the caller returns as it is; on
// true failed is left untouched. The side, get or set, only goes into the log texts.
bool readForSecurity(ControllerAccess& access, std::uint16_t deviceId, SecurityReads& reads, const char* side,
                     Status& failed)
{
    // With side set the texts begin PDiskPl:setPDSecurityOper:, which tells a failed read of the
    // change apart from one of the description.
    const std::string prefix = std::string("PDiskPl:") + side + "PDSecurityOper:";
    int status = readController(access, reads.ctrl);
    if (status != 0) {
        failed = access.commandFailed(status, (prefix + "getCtrlInfo:nRetVal:  %1% ").c_str());
        return false;
    }
    unsigned char configOps[qx_config_allowed_ops::SIZE] = {};
    status = access.table().getConfigurationAllowedOptions(access.controllerId(), configOps, access.server(),
                                                           access.session());
    if (status != 0) {
        failed = access.commandFailed(status, (prefix + "getConfigAllowedOps:nRetVal:  %1% ").c_str());
        return false;
    }
    status = readDrive(access, deviceId, reads.info);
    if (status != 0) {
        failed = access.commandFailed(status, (prefix + "getPDInfo:nRetVal:  %1% ").c_str());
        return false;
    }
    // All three must hold. An exposed drive that is not online, or one on a controller without
    // makeEPD, counts as not exposed here and is secured by its own device id with secureJBOD.
    reads.exposed = bit(configOps, qx_config_allowed_ops::makeEPD) && bit(&reads.info, pd::isEPD) &&
                    get(&reads.info, pd::fwState) == ONLINE;
    return true;
}

// The logical drive's own permission is not enough: the controller must support security as well,
// and the encryptionType must still be 0. The description and the change both ask this, so they
// agree on what can be secured.
bool logicalDriveSecurable(const _QX_CTRL_INFO& ctrl, const unsigned char* ld)
{
    return bit(ld, LD_SECURE_ALLOWED) && bit(&ctrl, qx_ctrl_info::supportSecurity) &&
           get(ld, qx_ld_config::encryptionType) == 0;
}

}  // namespace

Status DriveOperations::getPhysicalDiskSecurityOperation(const RestParams& params, const json::Object&,
                                                         json::Object& response)
{
    const DriveFrame frame = DriveFrame::describe("PDiskPl:getPDSecurityOper");
    return onDrive(params, response, frame, [&](DriveRequest& r) -> Status {
        SecurityReads reads;
        Status failed = OK;
        if (!readForSecurity(r.access, r.deviceId, reads, "get", failed)) return failed;
        bool allowed = false;
        if (reads.exposed) {
            const std::uint8_t target = getEPDLDId(r.access.table(), r.access.controllerId(), r.access.serverId(),
                                                   r.access.session(), r.deviceId);
            unsigned char ld[qx_ld_info::SIZE] = {};
            // The chain stops at the first false, so no record is asked for when there is no
            // logical drive, and ld is looked at only after a successful read. A failed read makes
            // the action not allowed here, while the change method answers the same failure as an
            // error.
            allowed = target != NO_LOGICAL_DRIVE &&
                      r.access.table().getLogicalDriveInfo(r.access.controllerId(), target,
                                                           reinterpret_cast<_QX_LD_INFO*>(ld), r.access.server(),
                                                           r.access.session()) == 0 &&
                      logicalDriveSecurable(reads.ctrl, ld) && r.full;
        } else {
            // A drive that is not exposed needs no logical drive: its own secureAllowed bit
            // decides.
            allowed = r.full && bit(allowedOpsOf(reads.info), ops::secureAllowed);
        }
        OperationDescriptor security = descriptorFor(r.access, r.deviceId, "SECURITY");
        security.actions = rules::olderDriveSecurity(allowed);
        // Takes the same busy verdict that makes the change method refuse, so ENABLE is described
        // with the drive's running work in mind and not by the firmware's bits alone.
        rules::keepBusyDrive(security.actions, "ENABLE",
                             !drivefit::judgeBusy(drivefit::olderDrive(r.access, r.deviceId, reads.info)).fits());
        return answerDescriptor(response, security.value({"type", "subType", "action", "isAllowed",
                                                          "isRebootRequired", "isProgressAvailable", "state"}));
    });
}

// Enables security either on the logical drive's drive group or on the single drive. Which of the
// two is settled by reads.exposed before any command is sent, and each side checks its own
// permission bit.
Status DriveOperations::setPhysicalDiskSecurityOperation(const RestParams& params, const json::Object& request,
                                                         json::Object& response)
{
    const DriveFrame frame = DriveFrame::change("PDiskPl:setPDSecurityOper");
    return onDrive(params, response, frame, [&](DriveRequest& r) -> Status {
        SecurityReads reads;
        Status failed = OK;
        if (!readForSecurity(r.access, r.deviceId, reads, "set", failed)) return failed;
        // Judged before the action is even read, so a busy drive gets the busy refusal for
        // whatever action was sent.
        const drivefit::Verdict busy = drivefit::judgeBusy(drivefit::olderDrive(r.access, r.deviceId, reads.info));
        if (!busy.fits()) return drivefit::refuse(response, r.deviceId, busy, drivefit::Place());
        const std::string action = actionOf(request);
        _COMMAND_HELPER_INFO& table = r.access.table();
        int status = 0;
        if (reads.exposed) {
            const std::uint8_t target =
                getEPDLDId(table, r.access.controllerId(), r.access.serverId(), r.access.session(), r.deviceId);
            if (target == NO_LOGICAL_DRIVE) return invalidAction(response);
            unsigned char ld[qx_ld_info::SIZE] = {};
            // A failure must end the request here. The record is not just looked at: it is itself
            // handed to secureJBODDriveGroup below, and a half-filled one would name the wrong
            // group.
            status = table.getLogicalDriveInfo(r.access.controllerId(), target, reinterpret_cast<_QX_LD_INFO*>(ld),
                                               r.access.server(), r.access.session());
            if (status != 0)
                return r.access.commandFailed(status, "PDiskPl:setPDSecurityOper:getLDInfo:nRetValue:  %1% ");
            // The rule is asked again although the description already applied it, since a client
            // may send the change without having read the description, or after the drive has
            // changed.
            if (!rules::allows(rules::olderDriveSecurity(logicalDriveSecurable(reads.ctrl, ld)), action))
                return invalidAction(response);
            status = table.secureJBODDriveGroup(r.access.controllerId(), ld, r.access.server(), r.access.session());
            if (status != 0)
                return r.access.commandFailed(status, "PDiskPl:setPDSecurityOper:secureJBODDG:nRetValue:  %1% ");
        } else {
            if (!rules::allows(rules::olderDriveSecurity(bit(allowedOpsOf(reads.info), ops::secureAllowed)), action))
                return answers::stateDoesNotSupport(response, "physicalDevice", "security");
            // The single drive is named by its device id and the sequence from reads.info, the
            // record its permission was just judged by.
            status = table.secureJBOD(r.access.controllerId(), r.deviceId, sequenceOf(reads.info), r.access.server(),
                                      r.access.session());
            if (status != 0)
                return r.access.commandFailed(status, "PDiskPl:setPDSecurityOper:secureJBOD:nRetValue:  %1% ");
        }
        return answers::success(response);
    });
}

// ---- SANITIZE ----

namespace {

// One row per sanitize kind. The name and code are used to start one; the other three members only
// fill the descriptor's lists and are not applied to a request.
struct SanitizeKind {
    const char* name;
    // One bit per kind, equal to 1 shifted by the row's position: FREEZE-LOCK is row 3 and has
    // code 8. takesKind relies on the position and the start commands on the code, so a row cannot
    // be moved without breaking their match.
    std::uint8_t code;
    bool uninterrupted;
    // Shown to the client in overWriteCount. A request's own count is checked against 1 to 255,
    // not against this.
    double overwriteCount;
    bool invert;
};
// In the order the drive's kind bits and the descriptor list them.
const SanitizeKind SANITIZE_KINDS[] = {{"CRYPTO-ERASE", 1, false, 255, false},
                                       {"OVERWRITE", 2, true, 1, true},
                                       {"BLOCK-ERASE", 4, false, 255, false},
                                       {"FREEZE-LOCK", 8, false, 255, false},
                                       {"ANTIFREEZE-LOCK", 16, false, 255, false}};
// A position in the table, not a code: the row at 1 is OVERWRITE, whose code is 2. Comparing it
// with a kind's code directly would pick the wrong kind.
const unsigned OVERWRITE_KIND = 1;

// Either support bit is enough to sanitize at all; the extended one alone decides which start
// command is used and whether pass count and inversion are offered.
bool offersSanitize(const _QX_CTRL_INFO& ctrl)
{
    return bit(&ctrl, qx_ctrl_info::supportSanitize) || bit(&ctrl, qx_ctrl_info::supportSanitizeExt);
}

// Shifts the wanted bit to the lowest place, then masks it. A sanitizeType of 5, binary 101, takes
// kinds 0 and 2, CRYPTO-ERASE and BLOCK-ERASE, and not kind 1.
bool takesKind(const _QX_PD_INFO& info, unsigned kind) { return (get(&info, pd::sanitizeType) >> kind & 1) != 0; }

// A sanitize starts on no drive a running operation writes (`idle`, by
// the drive rule's facts): the firmware's bit allows one beside a clear.
rules::Actions sanitizeRule(const _QX_CTRL_INFO& ctrl, const _QX_PD_INFO& info, bool idle)
{
    return rules::olderSanitize(offersSanitize(ctrl),
                                bit(allowedOpsOf(info), ops::sanitize) && !holdsForeign(info) && idle);
}

// The busy fact, read only where the firmware would start a sanitize: of
// an online drive it costs the reads of its logical drives.
bool idleForSanitize(ControllerAccess& access, std::uint16_t deviceId, const _QX_CTRL_INFO& ctrl,
                     const _QX_PD_INFO& info)
{
    // True here means not asked, not known to be idle. That is harmless only because sanitizeRule
    // tests the same three facts and denies the start. It also keeps a foreign drive from being
    // reported as busy.
    if (!offersSanitize(ctrl) || !bit(allowedOpsOf(info), ops::sanitize) || holdsForeign(info)) return true;
    return drivefit::olderDrive(access, deviceId, info).idle;
}

}  // namespace

// Describes the sanitize: its state and progress from the drive's record, and the kinds the drive
// takes as parallel lists.
Status DriveOperations::getPhysicalDiskSanitizeOperation(const RestParams& params, const json::Object&,
                                                         json::Object& response)
{
    const DriveFrame frame = DriveFrame::describe("PDiskPl:getPDSanitizeOper")
                                 .reads("PDiskPl:getPDSanitizeOper:getCtrlInfo:nRetValue:%1% ",
                                        "PDiskPl:getPDSanitizeOper:getPDInfo:nRetValue:%1% ");
    return onDrive(params, response, frame, [&](DriveRequest& r) -> Status {
        // This one bit settles the state, the progress flag and whether the progress command is
        // sent, so the three cannot contradict each other.
        const bool running = bit(embeddedProgress(r.info), prog::sanitizeActive);
        OperationDescriptor sanitize = descriptorFor(r.access, r.deviceId, "SANITIZE");
        sanitize.state = running ? "ONGOING" : "NOT-RUNNING";
        sanitize.progressAvailable = running;
        // A running sanitize cannot be stopped.
        sanitize.actions = sanitizeRule(r.ctrl, r.info, idleForSanitize(r.access, r.deviceId, r.ctrl, r.info));
        for (OperationAction& a : sanitize.actions) a.allowed = a.allowed && r.full;
        json::Object value =
            sanitize.value({"type", "subType", "action", "state", "isProgressAvailable", "isAllowed", "isRebootRequired"});
        if (running) {
            _QX_PD_PROGRESS record;
            int status = readProgress(r.access, r.deviceId, record);
            if (status != 0)
                return r.access.commandFailed(status, "PDiskPl:getPDSanitizeOper:getPDProgress:nRetValue:%1% ");
            json::Object progress;
            getPDSanitizeProgress(progress, record, unsigned(get(&r.ctrl, qx_ctrl_info::progressTimeFromElapsed)));
            value["properties"]["progress"] = progress;
        }
        // The parameters are left out altogether when the controller cannot sanitize or the drive
        // names no kind. They are listed even while a sanitize runs.
        if (offersSanitize(r.ctrl) && get(&r.info, pd::sanitizeType) != 0) {
            // The four arrays are read by position: entry i of each belongs to the same kind. A
            // sanitizeType of 3 gives CRYPTO-ERASE and OVERWRITE, with isUnInterrupted false and
            // true, counts 255 and 1, and invert false and true.
            json::Array names, uninterrupted, counts, inverts;
            for (unsigned k = 0; k < sizeof SANITIZE_KINDS / sizeof SANITIZE_KINDS[0]; ++k) {
                // Skips the kind in all four arrays at once, which keeps their positions matched.
                if (!takesKind(r.info, k)) continue;
                names.Insert(json::String(SANITIZE_KINDS[k].name));
                uninterrupted.Insert(json::Boolean(SANITIZE_KINDS[k].uninterrupted));
                counts.Insert(json::Number(SANITIZE_KINDS[k].overwriteCount));
                inverts.Insert(json::Boolean(SANITIZE_KINDS[k].invert));
            }
            json::Object parameters;
            parameters["sanitizeType"] = names;
            // The extra lists matter only for an overwrite sent by the extended command. Without
            // that support, or on a drive that takes no overwrite, the client sees the kind names
            // alone.
            if (bit(&r.ctrl, qx_ctrl_info::supportSanitizeExt) && takesKind(r.info, OVERWRITE_KIND)) {
                parameters["isUnInterrupted"] = uninterrupted;
                parameters["overWriteCount"] = counts;
                parameters["invert"] = inverts;
            }
            parameters["isDestructive"] = json::Boolean(false);
            value["parameters"] = parameters;
        }
        return answerDescriptor(response, value);
    });
}

// Starts a sanitize. The checks run from the lasting to the passing: can this pair sanitize at
// all, is the drive busy, does the rule allow it now, is the kind known and its count usable. Only
// then is one of the two start commands sent.
Status DriveOperations::setPhysicalDiskSanitizeOperation(const RestParams& params, const json::Object& request,
                                                         json::Object& response)
{
    const DriveFrame frame = DriveFrame::change("PDiskPl:setPDSanitizeOper")
                                 .reads("PDiskPl:setPDSanitizeOper:getCtrlInfo:nRetValue:%1% ",
                                        "PDiskPl:setPDSanitizeOper:getPDInfo:nRetValue:  %1% ");
    return onDrive(params, response, frame, [&](DriveRequest& r) -> Status {
        int status = 0;
        const std::string action = actionOf(request);
        const json::Object& parameters = parametersOf(request);
        const json::String& kindText = parameters["sanitizeType"];
        const bool extended = bit(&r.ctrl, qx_ctrl_info::supportSanitizeExt);
        // Offered false where the drive or controller cannot sanitize: the
        // client's request refused as every other action offered false is.
        if (!offersSanitize(r.ctrl) || get(&r.info, pd::sanitizeType) == 0) return invalidAction(response);
        // A sanitize cannot be stopped, and one the drive does not allow
        // now, or a kind the descriptor does not offer, is refused rather
        // than answered as done or sent as kind 0.
        const bool idle = idleForSanitize(r.access, r.deviceId, r.ctrl, r.info);
        // Split from the rule below so that the client hears of the running operation, not just
        // that the action is invalid.
        if (action == "START" && !idle) return drivefit::refuseBusy(response, r.deviceId);
        if (!rules::allows(sanitizeRule(r.ctrl, r.info, idle), action)) {
            const Status refused = invalidAction(response);
            // The refusal is written first and the foreign explanation added to the same response
            // afterwards, while the status returned is still that of the refusal.
            if (holdsForeign(r.info)) drivefit::explainForeign(response, r.deviceId);
            return refused;
        }
        // Stays null for a name not in the table, which is refused below before the code is read
        // through it.
        const SanitizeKind* kind = nullptr;
        for (const SanitizeKind& k : SANITIZE_KINDS)
            if (kindText.Value() == k.name) kind = &k;
        if (kind == nullptr) return invalidAction(response);
        const json::Boolean& ause = parameters["AUSE"];
        // The commands take the flag as a number. It goes out with both start commands and with
        // each kind, not with overwrites alone.
        const std::uint8_t auseFlag = ause.Value() ? 1 : 0;
        if (extended) {
            // For a kind other than OVERWRITE these are sent as they stand, 0 passes and no
            // inversion, and the request's count and invert members are not looked at.
            double passes = 0;
            bool invert = false;
            // Compares codes by way of the table, so OVERWRITE_KIND, a position, is turned into
            // its code 2 first.
            if (kind->code == SANITIZE_KINDS[OVERWRITE_KIND].code) {
                const json::Number& count = parameters["overWriteCount"];
                const json::Boolean& inverted = parameters["invert"];
                // The count arrives as a double. The range test comes first, so the conversion to
                // long is defined, and being written as a negation it also turns away a NaN. Then
                // 3 passes, 256 fails the range, and 1.5 fails because it becomes 1.
                passes = count.Value();
                // Passes are counted in 8 bits: a count outside them is
                // refused rather than wrapped.
                if (!(passes >= 1 && passes <= 255) || passes != double(long(passes))) return invalidAction(response);
                invert = inverted.Value();
            }
            // The narrowing of passes to 8 bits loses nothing: it is either 0 from above or a
            // whole number from 1 to 255.
            status = r.access.table().startPhysicalDeviceSanitizeExt(r.access.controllerId(), r.deviceId, kind->code,
                                                                     std::uint8_t(passes), invert ? 1 : 0, auseFlag,
                                                                     r.access.server(), r.access.session());
            if (status != 0) {
                // Logged in addition to the text given to commandFailed, because that one has room
                // for the status only and this one also tells which kind was asked for.
                utils::formatted_log_t(ERROR, "PDiskPl:setPDSanitizeOper:startPhysicalDeviceSanitizeExt:SanitizeType%1% "
                                              "startPDSanitize:nRetValue:%2% ") %
                    unsigned(kind->code) % status;
                return r.access.commandFailed(status, "PDiskPl:setPDSanitizeOper:startPDSanitizeExt:nRetValue:%1% ");
            }
        } else {
            // This command has no place for a pass count or an inversion, so on a controller
            // without the extended support an overWriteCount or invert in the request is neither
            // checked nor sent.
            status = r.access.table().startPhysicalDeviceSanitize(r.access.controllerId(), r.deviceId, kind->code,
                                                                  auseFlag, r.access.server(), r.access.session());
            if (status != 0)
                return r.access.commandFailed(status, "PDiskPl:setPDSanitizeOper:startPDSanitize:nRetValue:%1% ");
        }
        // Success means that the controller took the start command. The sanitize itself may still
        // be running, and its state is read through the description.
        return answers::success(response);
    });
}

}  // namespace plugins
