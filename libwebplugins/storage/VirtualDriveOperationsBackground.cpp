// The background operations of an older virtual drive: consistency check,
// foreground and background initialisation, and erase. Each descriptor
// shows whether its operation runs or is paused, with the progress the
// firmware reports; each request checks the drive's state before it sends
// its command. An initialisation or an erase of a drive that may hold the
// host's operating system needs the request's consent.

#include <string>

#include "libsysbase/AppException.h"
#include "libsysbase/Logger.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/OperationRules.h"
#include "libwebplugins/kit/RouteActions.h"
#include "libwebplugins/kit/SystemDrive.h"
#include "libwebplugins/storage/VirtualDriveOperationsPlugin.h"
#include "libwebplugins/storage/VirtualDriveOperationsSteps.h"

namespace plugins {

using namespace vdops;
typedef VirtualDriveOperationsPlugin Plugin;

namespace {

const char* const NOT_RUNNING = "NOT-RUNNING";
const char* const ONGOING = "ONGOING";
const char* const PAUSED = "PAUSED";

typedef int (*CheckCommand)(std::uint32_t, std::uint8_t, std::uint16_t, const char*, const char*);

// One of the four check commands, which the initialisations borrow too.
bool sendCheckCommand(DriveOperation& op, CheckCommand command, const char* logText)
{
    ControllerAccess& a = op.access();
    return op.sent(command(a.controllerId(), op.target(), op.sequence(), a.server(), a.session()), logText);
}

// The frame of the background-initialisation routes answers a bad id of
// the path with 5002.
VirtualDriveFrameSteps backgroundSteps()
{
    VirtualDriveFrameSteps steps;
    steps.invalidUriParameter = true;
    return steps;
}

}  // namespace

// ---- consistency check ----

namespace {

// The check the drive allows now, from its records as read. The kind of
// controller is asked only while a check runs or pauses, the software-RAID
// test only of a RAID controller's running check.
rules::Actions checkRule(DriveOperation& op)
{
    rules::DriveCheckFacts facts;
    facts.erasing = (op.active() & running::ERASE) != 0;
    facts.raid0 = op.field(records::qx_ld_config::primaryRaidLevel) == 0;
    facts.running = (op.active() & running::CC) != 0;
    facts.paused = (op.paused() & running::CC) != 0;
    facts.initialising = (op.active() & running::FGI) != 0;
    facts.mayStart = op.mayDo(records::qx_ld_info::mayStartCc);
    facts.mayStop = op.mayDo(records::qx_ld_info::mayStopCc);
    if (!facts.erasing && !facts.raid0 && (facts.running || facts.paused)) {
        std::string kind;
        facts.kindKnown = op.kind(kind);
        facts.raidController = facts.kindKnown && kind == "QX";
        if (facts.raidController && facts.running && !facts.paused) facts.softwareRaid = op.softwareRaid();
    }
    return rules::olderDriveCheck(facts);
}

}  // namespace

Status Plugin::getCosistencyCheckOp(const RestParams& params, const json::Object&, json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getCosistencyCheckOp");
    return inVirtualDriveFrame(*this, params, response, VirtualDriveFrameSteps(), [&](VirtualDriveFrame& frame) {
        DriveOperation op(frame);
        if (!op.readController("VDOpsPl:getCosistencyCheckOp:getCtrlInfo:nRetValue:%1% ") ||
            !op.readInfo("VDOpsPl:getCosistencyCheckOp:getLDInfo:nRetValue:%1% "))
            return op.answer();
        OperationDescriptor check = descriptorOf(op, "CONSISTENCY-CHECK");
        const bool runs = (op.active() & running::CC) != 0;
        const bool paused = (op.paused() & running::CC) != 0;
        check.actions = checkRule(op);
        if (!fullAccess(*this))
            for (OperationAction& a : check.actions) a.allowed = false;
        utils::formatted_log_t(DEBUG, "VDOpsPl:getCosistencyCheckOp:progInfo.pause.cc:%1%") % paused;
        check.state = NOT_RUNNING;
        if (runs || (paused && op.mayDo(records::qx_ld_info::ccPauseShown))) {
            check.state = runs ? ONGOING : PAUSED;
            check.progress = checkProgress(op.info(), op.pointInTime());
            check.progressAvailable = runs || !check.progress.Empty();
        }
        return answerDescriptor(response, check.value({"type", "subType", "action", "isAllowed", "isProgressAvailable",
                                                       "state", "progress", "isRebootRequired"}));
    });
}

Status Plugin::setCosistencyCheckOp(const RestParams& params, const json::Object& request, json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "setCosistencyCheckOp");
    return inVirtualDriveFrame(*this, params, response, VirtualDriveFrameSteps(), [&](VirtualDriveFrame& frame) {
        DriveOperation op(frame);
        if (!op.readInfo("VDOpsPl:setCosistencyCheckOp:getLDInfo:nRetVal:%1% ")) return op.answer();
        const std::string action = actionOf(request);
        const bool runs = (op.active() & running::CC) != 0;
        const bool paused = (op.paused() & running::CC) != 0;
        _COMMAND_HELPER_INFO& t = op.access().table();
        bool sent = true;
        // Each action is refused as its descriptor says, for the drive's
        // state (which the firmware's allowed operations are part of).
        if (action == "START") {
            if (runs) return answers::stateDoesNotSupport(response, STATE_OF, "cc");
            if (!rules::allows(checkRule(op), action)) return answers::stateDoesNotSupport(response, STATE_OF, "cc");
            sent = sendCheckCommand(op, t.startLogicalDriveConsistencyCheck,
                                    "VDOpsPl:setCosistencyCheckOp:startLDConsistencyCheck:nRetValue:%1% ");
        } else if (action == "STOP") {
            if (!runs && !paused) return answers::stateDoesNotSupport(response, STATE_OF, "cc");
            if (!rules::allows(checkRule(op), action)) return answers::stateDoesNotSupport(response, STATE_OF, "cc");
            sent = sendCheckCommand(op, t.stopLogicalDriveConsistencyCheck,
                                    "VDOpsPl:setCosistencyCheckOp:stopLDConsistencyCheck:nRetVal:%1% ");
        } else if (action == "PAUSE") {
            if (paused || !rules::allows(checkRule(op), action))
                return answers::stateDoesNotSupport(response, STATE_OF, "cc");
            sent = sendCheckCommand(op, t.pauseLogicalDriveConsistencyCheck,
                                    "VDOpsPl:setCosistencyCheckOp:pauseLDConsistencyCheck:nRetVal:%1% ");
        } else {
            // RESUME: the route takes no other word.
            if (!paused || !rules::allows(checkRule(op), action))
                return answers::stateDoesNotSupport(response, STATE_OF, "cc");
            sent = sendCheckCommand(op, t.resumeLogicalDriveConsistencyCheck,
                                    "VDOpsPl:setCosistencyCheckOp:resumeLDConsistencyCheck:nRetVal:%1% ");
        }
        return sent ? answers::success(response) : op.answer();
    });
}

// ---- initialisation ----

namespace {

// The initialisation the drive allows now, from its records as read.
rules::Actions initialisationRule(DriveOperation& op)
{
    rules::InitialisationFacts facts;
    std::string kind;
    facts.raidController = op.kind(kind) && kind == "QX";
    facts.erasing = (op.active() & running::ERASE) != 0;
    facts.initialising = (op.active() & running::FGI) != 0;
    facts.checking = (op.active() & running::CC) != 0;
    facts.mayStart = op.mayDo(records::qx_ld_info::mayStartFgi);
    facts.fullRefused = op.mayDo(records::qx_ld_info::fullFgiDisallowed);
    return rules::olderInitialisation(facts);
}

}  // namespace

Status Plugin::getVirtualDriveInitOp(const RestParams& params, const json::Object&, json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getVirtualDriveInitOp");
    return inVirtualDriveFrame(*this, params, response, VirtualDriveFrameSteps(), [&](VirtualDriveFrame& frame) {
        DriveOperation op(frame);
        if (!op.readController("VDOpsPl:getVDInitOp:getCtrlInfo:nRetValue:%1% ") ||
            !op.readInfo("VDOpsPl:getVDInitOp:getLDInfo:nRetValue:%1% "))
            return op.answer();
        OperationDescriptor init = enhancedDescriptorOf(op, "INITIALIZATION");
        const bool system = systemdrive::holdsSystem(op.access(), op.target());
        utils::formatted_log_t(DEBUG, "VDOpsPl:getVDInitOp:ldInfo.allowedOps.startFGI:%1%") %
            op.mayDo(records::qx_ld_info::mayStartFgi);
        utils::formatted_log_t(DEBUG, "VDOpsPl:getVDInitOp:ldInfo.allowedOps.fullFGDisallow:%1%") %
            op.mayDo(records::qx_ld_info::fullFgiDisallowed);
        init.actions = initialisationRule(op);
        init.state = NOT_RUNNING;
        if (((op.active() | op.paused()) & running::FGI) != 0) {
            init.progressAvailable = true;
            init.state = (op.active() & running::FGI) != 0 ? ONGOING : PAUSED;
            init.progress = initialisationProgress(op.info(), op.pointInTime(), false);
        }
        init.parametersAt = OperationDescriptor::ParametersAt::AFTER_PROPERTIES;
        init.parameters["isDestructive"] = system;
        return answerDescriptor(response, init.value());
    });
}

Status Plugin::setVirtualDriveInitOp(const RestParams& params, const json::Object& request, json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "setVirtualDriveInitOp");
    return inVirtualDriveFrame(*this, params, response, VirtualDriveFrameSteps(), [&](VirtualDriveFrame& frame) {
        DriveOperation op(frame);
        if (!op.readController("VDOpsPl:setVDInitOp:getCtrlInfo:nRetVal:%1% ") ||
            !op.readInfo("VDOpsPl:setVDInitOp:getLDInfo:nRetVal:%1% "))
            return op.answer();
        const std::string action = actionOf(request);
        // A start writes over the drive: the system drive's confirmation
        // first, whatever the drive's state.
        const bool starts = action == "START" || action == "FAST";
        const bool system = starts && systemdrive::holdsSystem(op.access(), op.target());
        if (system && !flagOf(parametersOf(request), "isDestructive")) return answers::osDriveNotInitialised(response);
        if (!rules::allows(initialisationRule(op), action))
            return answers::stateDoesNotSupport(response, STATE_OF, "init");
        ControllerAccess& a = op.access();
        _COMMAND_HELPER_INFO& t = a.table();
        bool sent = true;
        if (starts) {
            const bool full = action == "START";
            sent = op.sent(t.startLogicalDriveInitialization(a.controllerId(), op.target(), op.sequence(), full ? 1 : 0,
                                                             a.server(), a.session()),
                           !full    ? "VDOpsPl:setVDInitOp:startLDInit:nRetVal:%1% "
                           : system ? "VDOpsPl:setVDInitOp:startLDInit-OsDrive:nRetVal:%1% "
                                    : "VDOpsPl:setVDInitOp:startLDInit-!OsDrive:nRetVal:%1% ");
        } else if (action == "STOP") {
            // A background initialisation is stopped as a check is.
            const bool background = ((op.active() | op.paused()) & running::BGI) != 0;
            sent = sendCheckCommand(op,
                                    background ? t.stopLogicalDriveConsistencyCheck
                                               : CheckCommand(t.stopLogicalDriveInitialization),
                                    "VDOpsPl:setVDInitOp:stopLDInit:nRetVal:%1% ");
        } else if (action == "PAUSE") {
            sent = sendCheckCommand(op, t.pauseLogicalDriveConsistencyCheck, "VDOpsPl:setVDInitOp:pauseLDInit:nRetVal:%1% ");
        } else {
            // RESUME: the route takes no other word.
            sent = sendCheckCommand(op, t.resumeLogicalDriveConsistencyCheck,
                                    "VDOpsPl:setVDInitOp:resumeLDInit:nRetVal:%1% ");
        }
        return sent ? answers::success(response) : op.answer();
    });
}

// ---- background initialisation ----

namespace {

// The background initialisation the drive allows now; the software-RAID
// test is made only of a running one.
rules::Actions backgroundInitRule(DriveOperation& op)
{
    rules::BackgroundInitFacts facts;
    std::string kind;
    facts.raidController = op.kind(kind) && kind == "QX";
    facts.erasing = (op.active() & running::ERASE) != 0;
    facts.running = (op.active() & running::BGI) != 0;
    facts.paused = (op.paused() & running::BGI) != 0;
    if (facts.raidController && !facts.erasing && facts.running) facts.softwareRaid = op.softwareRaid();
    return rules::olderBackgroundInit(facts);
}

}  // namespace

Status Plugin::getVirtualDriveBGInitOp(const RestParams& params, const json::Object&, json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getVirtualDriveBGInitOp");
    return inVirtualDriveFrame(*this, params, response, backgroundSteps(), [&](VirtualDriveFrame& frame) {
        DriveOperation op(frame);
        if (!op.readController("VDOpsPl:getVDBGInitOp:getCtrlInfo:nRetValue:%1% ") ||
            !op.readInfo("VDOpsPl:getVDBGInitOp:getLDInfo:nRetValue:%1% "))
            return op.answer();
        OperationDescriptor bgi = enhancedDescriptorOf(op, "BACKGROUND-CONSISTENCY-CHECK");
        utils::formatted_log_t(DEBUG, "VDOpsPl:getVDBGInitOp:ldInfo.allowedOps.startFGI:%1%") %
            op.mayDo(records::qx_ld_info::mayStartFgi);
        utils::formatted_log_t(DEBUG, "VDOpsPl:getVDBGInitOp:ldInfo.allowedOps.fullFGDisallow:%1%") %
            op.mayDo(records::qx_ld_info::fullFgiDisallowed);
        const bool runs = (op.active() & running::BGI) != 0;
        const bool paused = (op.paused() & running::BGI) != 0;
        bgi.actions = backgroundInitRule(op);
        if (!fullAccess(*this))
            for (OperationAction& a : bgi.actions) a.allowed = false;
        bgi.state = NOT_RUNNING;
        if (runs || paused) {
            bgi.progressAvailable = true;
            bgi.state = runs ? ONGOING : PAUSED;
            bgi.progress = initialisationProgress(op.info(), op.pointInTime(), true);
        }
        return answerDescriptor(response, bgi.value());
    });
}

Status Plugin::setVirtualDriveBGInitOp(const RestParams& params, const json::Object& request, json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "setVirtualDriveBGInitOp");
    return inVirtualDriveFrame(*this, params, response, backgroundSteps(), [&](VirtualDriveFrame& frame) {
        DriveOperation op(frame);
        if (!op.readController("VDOpsPl:setVDBGInitOp:getCtrlInfo:nRetVal:%1% ") ||
            !op.readInfo("VDOpsPl:setVDBGInitOp:getLDInfo:nRetVal:%1% "))
            return op.answer();
        const std::string action = actionOf(request);
        // A background initialisation is not started from here: its
        // descriptor offers START false, and the refusal names the operation
        // as every drive's refused background check does.
        if (action == "START") return answers::notAllowedFor(response, "BACKGROUND-CONSISTENCY-CHECK");
        // Only one that runs or pauses is stopped, paused or resumed from
        // here, never a foreground initialisation or a check.
        if (!rules::allows(backgroundInitRule(op), action))
            return answers::stateDoesNotSupport(response, STATE_OF, "bgi");
        _COMMAND_HELPER_INFO& t = op.access().table();
        bool sent = true;
        if (action == "STOP") {
            sent = sendCheckCommand(op, t.stopLogicalDriveConsistencyCheck, "VDOpsPl:setVDBGInitOp:stopLDIniti:nRetVal:%1% ");
        } else if (action == "PAUSE") {
            sent = sendCheckCommand(op, t.pauseLogicalDriveConsistencyCheck,
                                    "VDOpsPl:setVDBGInitOp:pauseLDConsistency:nRetVal:%1% ");
        } else {
            // RESUME: the route takes no other word.
            sent = sendCheckCommand(op, t.resumeLogicalDriveConsistencyCheck,
                                    "VDOpsPl:setVDBGInitOp:resumeLDConsistency:nRetVal:%1% ");
        }
        return sent ? answers::success(response) : op.answer();
    });
}

// ---- erase ----

namespace {

rules::Actions eraseRule(const DriveOperation& op)
{
    return rules::olderErase(reinterpret_cast<const unsigned char*>(&op.info()));
}

}  // namespace

Status Plugin::getVirtualDriveSecureErase(const RestParams& params, const json::Object&, json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getVirtualDriveSecureErase");
    return inVirtualDriveFrame(*this, params, response, VirtualDriveFrameSteps(), [&](VirtualDriveFrame& frame) {
        DriveOperation op(frame);
        if (!op.readInfo("VDOpsPl:getVDSecureErase:getLDInfo:nRetValue:%1% ")) return op.answer();
        OperationDescriptor erase = enhancedDescriptorOf(op, "ERASE");
        const bool full = fullAccess(*this);
        erase.actions = eraseRule(op);
        for (OperationAction& a : erase.actions) a.allowed = a.allowed && full;
        erase.parametersAt = OperationDescriptor::ParametersAt::BEFORE_PROPERTIES;
        erase.parameters["isDestructive"] = systemdrive::holdsSystem(op.access(), op.target());
        json::Array types;
        for (const std::string& type : rules::olderEraseTypes()) types.Insert(json::String(type));
        erase.parameters["eraseType"] = types;
        const bool runs = (op.active() & running::ERASE) != 0;
        erase.progressAvailable = runs;
        erase.state = runs ? ONGOING : NOT_RUNNING;
        if (runs) {
            if (!op.readController("VDOpsPl:getVDSecureErase:getCtrlInfo:nRetValue:  %1% ")) return op.answer();
            erase.progress = checkProgress(op.info(), op.pointInTime());
        }
        return answerDescriptor(response, erase.value({"type", "subType", "action", "isRebootRequired",
                                                       "isProgressAvailable", "isAllowed", "state", "progress"}));
    });
}

Status Plugin::postVirtualDriveSecureErase(const RestParams& params, const json::Object& request,
                                           json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "postVirtualDriveSecureErase");
    return inVirtualDriveFrame(*this, params, response, VirtualDriveFrameSteps(), [&](VirtualDriveFrame& frame) {
        DriveOperation op(frame);
        if (!op.readInfo("VDOpsPl:postVDSecureErase:getLDInfo:nRetValue:%1% ")) return op.answer();
        const std::string action = actionOf(request);
        // A start writes over the drive: the system drive's confirmation
        // first, whatever the drive's state.
        if (action == "START" && systemdrive::holdsSystem(op.access(), op.target()) &&
            !flagOf(parametersOf(request), "isDestructive"))
            return answers::osDriveNotErased(response);
        if (!rules::allows(eraseRule(op), action)) return answers::stateDoesNotSupport(response, STATE_OF, "erase");
        ControllerAccess& a = op.access();
        if (action == "STOP") {
            if (!op.sent(a.table().stopLogicalDeviceErase(a.controllerId(), op.target(), op.sequence(), a.server(),
                                                          a.session()),
                         "VDOpsPl:postVDSecureErase:stopLDErase:nRetValue:%1% "))
                return op.answer();
            return answers::success(response);
        }
        const json::Object parameters = parametersOf(request);
        if (!parameters.Has("eraseType")) return answers::memberAbsent(response, "parameters.eraseType");
        const bool deleteAfter = parameters.Has("deleteAfterErase") && flagOf(parameters, "deleteAfterErase");
        if (parameters.Has("deleteAfterErase"))
            utils::formatted_log_t(DEBUG, "VDOpsPl:postVDSecureErase:Delete after erase is %1%") % deleteAfter;
        // Only a kind the descriptor offers is started; its place is its code.
        Status refusal = BAD_REQUEST;
        const int code = routeactions::offeredKind(parameters, "eraseType", "parameters.eraseType",
                                                   rules::olderEraseTypes(), response, refusal);
        if (code < 0) return refusal;
        if (!op.sent(a.table().startLogicalDeviceErase(a.controllerId(), op.target(), std::uint8_t(code),
                                                       deleteAfter ? 1 : 0, a.server(), a.session()),
                     "VDOpsPl:postVDSecureErase:startLDErase:nRetValue:%1% "))
            return op.answer();
        return answers::success(response);
    });
}

}  // namespace plugins
