// The background operations of an older virtual drive: consistency check,
// foreground and background initialisation, and erase. Each descriptor
// shows whether its operation runs or is paused, with the progress the
// firmware reports; each request checks the drive's state before it sends
// its command. An initialisation or an erase of a drive that may hold the
// host's operating system needs the request's consent.

#include <array>

#include "libsysbase/AppException.h"
#include "libsysbase/Logger.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/OperationRules.h"
#include "libwebplugins/storage/VirtualDriveOperationsPlugin.h"
#include "libwebplugins/storage/VirtualDriveOperationsSteps.h"

namespace plugins {

using namespace vdops;
typedef VirtualDriveOperationsPlugin Plugin;

namespace {

const char* const NOT_RUNNING = "NOT-RUNNING";
const char* const ONGOING = "ONGOING";
const char* const PAUSED = "PAUSED";

// Erase types by the code the start command carries.
const std::array<const char*, 4> ERASE_TYPES = {"SIMPLE", "NORMAL", "THOROUGH", "SECURE"};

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
        bool start = false, stop = false, pause = false, resume = false;
        std::string kind;
        if ((op.active() & running::ERASE) != 0 || op.field(records::qx_ld_config::primaryRaidLevel) == 0 ||
            !fullAccess(*this)) {
        } else if (runs || paused) {
            if (op.kind(kind)) {
                stop = true;
                if (kind == "QX" && paused)
                    resume = true;
                else if (kind == "QX")
                    pause = !op.softwareRaid();
            }
        } else if ((op.active() & running::FGI) == 0) {
            start = op.mayDo(records::qx_ld_info::mayStartCc);
        }
        check.actions = {{"START", start}, {"STOP", stop}, {"PAUSE", pause}, {"RESUME", resume}};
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
        if (action == "START") {
            if (runs) return answers::stateDoesNotSupport(response, STATE_OF, "cc");
            if (!op.mayDo(records::qx_ld_info::mayStartCc)) return answers::invalidUriParameter(response, UNPROCESSABLE);
            sent = sendCheckCommand(op, t.startLogicalDriveConsistencyCheck,
                                    "VDOpsPl:setCosistencyCheckOp:startLDConsistencyCheck:nRetValue:%1% ");
        } else if (action == "STOP") {
            if (!runs && !paused) return answers::stateDoesNotSupport(response, STATE_OF, "cc");
            if (!op.mayDo(records::qx_ld_info::mayStopCc)) return answers::invalidUriParameter(response, UNPROCESSABLE);
            sent = sendCheckCommand(op, t.stopLogicalDriveConsistencyCheck,
                                    "VDOpsPl:setCosistencyCheckOp:stopLDConsistencyCheck:nRetVal:%1% ");
        } else if (action == "PAUSE") {
            if (paused) return answers::stateDoesNotSupport(response, STATE_OF, "cc");
            sent = sendCheckCommand(op, t.pauseLogicalDriveConsistencyCheck,
                                    "VDOpsPl:setCosistencyCheckOp:pauseLDConsistencyCheck:nRetVal:%1% ");
        } else if (action == "RESUME") {
            if (!paused) return answers::stateDoesNotSupport(response, STATE_OF, "cc");
            sent = sendCheckCommand(op, t.resumeLogicalDriveConsistencyCheck,
                                    "VDOpsPl:setCosistencyCheckOp:resumeLDConsistencyCheck:nRetVal:%1% ");
        } else {
            return answers::invalidUriParameter(response);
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
        const bool system = op.holdsSystem();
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
        if (!rules::allows(initialisationRule(op), action))
            return answers::stateDoesNotSupport(response, STATE_OF, "init");
        ControllerAccess& a = op.access();
        _COMMAND_HELPER_INFO& t = a.table();
        bool sent = true;
        if (action == "START" || action == "FAST") {
            const bool confirmed = flagOf(parametersOf(request), "isDestructive");
            const bool system = op.mayHoldSystem() && op.holdsSystem();
            if (system && !confirmed) return answers::osDriveNotInitialised(response);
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
        } else if (action == "RESUME") {
            sent = sendCheckCommand(op, t.resumeLogicalDriveConsistencyCheck,
                                    "VDOpsPl:setVDInitOp:resumeLDInit:nRetVal:%1% ");
        } else {
            return answers::invalidUriParameter(response);
        }
        return sent ? answers::success(response) : op.answer();
    });
}

// ---- background initialisation ----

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
        bool stop = false, resume = false, pause = false;
        std::string kind;
        if (!op.kind(kind) || kind != "QX" || !fullAccess(*this) || (op.active() & running::ERASE) != 0) {
        } else if (runs) {
            stop = true;
            pause = !op.softwareRaid();
        } else if (paused) {
            stop = resume = true;
        }
        bgi.actions = {{"START", false}, {"STOP", stop}, {"RESUME", resume}, {"PAUSE", pause}};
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
        if (!request.Has("action")) return answers::memberAbsent(response, "action");
        const std::string action = actionOf(request);
        _COMMAND_HELPER_INFO& t = op.access().table();
        bool sent = true;
        if (action == "STOP") {
            const bool background = ((op.active() | op.paused()) & running::BGI) != 0;
            sent = sendCheckCommand(op,
                                    background ? t.stopLogicalDriveConsistencyCheck
                                               : CheckCommand(t.stopLogicalDriveInitialization),
                                    "VDOpsPl:setVDBGInitOp:stopLDIniti:nRetVal:%1% ");
        } else if (action == "PAUSE") {
            sent = sendCheckCommand(op, t.pauseLogicalDriveConsistencyCheck,
                                    "VDOpsPl:setVDBGInitOp:pauseLDConsistency:nRetVal:%1% ");
        } else if (action == "RESUME") {
            sent = sendCheckCommand(op, t.resumeLogicalDriveConsistencyCheck,
                                    "VDOpsPl:setVDBGInitOp:resumeLDConsistency:nRetVal:%1% ");
        } else {
            // "START" among them: a background initialisation is not
            // started from here.
            return answers::invalidUriParameter(response);
        }
        return sent ? answers::success(response) : op.answer();
    });
}

// ---- erase ----

Status Plugin::getVirtualDriveSecureErase(const RestParams& params, const json::Object&, json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getVirtualDriveSecureErase");
    return inVirtualDriveFrame(*this, params, response, VirtualDriveFrameSteps(), [&](VirtualDriveFrame& frame) {
        DriveOperation op(frame);
        if (!op.readInfo("VDOpsPl:getVDSecureErase:getLDInfo:nRetValue:%1% ")) return op.answer();
        OperationDescriptor erase = enhancedDescriptorOf(op, "ERASE");
        const bool full = fullAccess(*this);
        erase.actions = {{"START", full && op.mayDo(records::qx_ld_info::mayStartErase)},
                         {"STOP", full && op.mayDo(records::qx_ld_info::mayStopErase)}};
        erase.parametersAt = OperationDescriptor::ParametersAt::BEFORE_PROPERTIES;
        erase.parameters["isDestructive"] = op.holdsSystem();
        json::Array types;
        for (std::size_t i = 0; i + 1 < ERASE_TYPES.size(); ++i) types.Insert(json::String(ERASE_TYPES[i]));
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
        if (!request.Has("action")) return answers::memberAbsent(response, "action");
        const std::string action = actionOf(request);
        ControllerAccess& a = op.access();
        if (action == "STOP") {
            if (!op.sent(a.table().stopLogicalDeviceErase(a.controllerId(), op.target(), op.sequence(), a.server(),
                                                          a.session()),
                         "VDOpsPl:postVDSecureErase:stopLDErase:nRetValue:%1% "))
                return op.answer();
            return answers::success(response);
        }
        if (action != "START" || !request.Has("parameters")) return answers::invalidUriParameter(response);
        const json::Object parameters = parametersOf(request);
        if (!parameters.Has("eraseType")) return answers::invalidUriParameter(response);
        const bool deleteAfter = parameters.Has("deleteAfterErase") && flagOf(parameters, "deleteAfterErase");
        if (parameters.Has("deleteAfterErase"))
            utils::formatted_log_t(DEBUG, "VDOpsPl:postVDSecureErase:Delete after erase is %1%") % deleteAfter;
        const json::UnknownElement& given = parameters["eraseType"];
        const std::string type =
            given.type() == json::Type::String ? static_cast<const json::String&>(given).Value() : std::string();
        std::size_t code = 0;
        while (code < ERASE_TYPES.size() && type != ERASE_TYPES[code]) ++code;
        // An erase type the controller does not know sends nothing.
        if (code == ERASE_TYPES.size()) return answers::invalidUriParameter(response);
        const bool confirmed = flagOf(parameters, "isDestructive");
        if (op.mayHoldSystem() && op.holdsSystem() && !confirmed) return answers::osDriveNotErased(response);
        if (!op.sent(a.table().startLogicalDeviceErase(a.controllerId(), op.target(), std::uint8_t(code),
                                                       deleteAfter ? 1 : 0, a.server(), a.session()),
                     "VDOpsPl:postVDSecureErase:startLDErase:nRetValue:%1% "))
            return op.answer();
        return answers::success(response);
    });
}

}  // namespace plugins
