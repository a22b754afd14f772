// The operations of one older-generation physical drive. A descriptor
// reads the controller and the drive, decides from the firmware's allowed
// operations and the drive's progress what a client may do now, and shows
// the running operation's progress; a request reads the drive for its
// reference and sends the chosen command, leaving it to the controller to
// refuse what it will not do.

#include "libwebplugins/storage/DriveOperations.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "libctlstore/LayerStatus.h"
#include "libsysbase/AnswerInputs.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/CommandLists.h"
#include "libwebplugins/kit/CreationRules.h"
#include "libwebplugins/kit/DriveFit.h"
#include "libwebplugins/kit/ControllerRequest.h"
#include "libwebplugins/kit/ElementUri.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/OperationRules.h"
#include "libwebplugins/kit/RecordJson.h"
#include "libwebplugins/storage/ConfigurationServiceQX.h"
#include "libwebplugins/storage/DriveOperationsFrame.h"

namespace plugins {

using namespace driveops;


// The progress rule shared by every drive operation: the operation's word
// holds its progress in the low half and its seconds in the high half; the
// seconds are the time since the start, or with point-in-time progress the
// time the last percent took.
void writeDriveProgress(json::Object& progress, bool active, std::uint64_t word, unsigned pointInTime)
{
    // An inactive operation leaves the object untouched, so the getPD...Progress callers can pass
    // a word that at that moment counts another operation, or nothing at all.
    if (!active) return;
    // A word of 0x003C8000 splits into a value of 32768 and 60 seconds. The value is a fraction of
    // 65535, so it shows as about 50.0008 percent.
    const std::uint16_t value = std::uint16_t(word & 0xFFFF);
    const std::uint16_t seconds = std::uint16_t(word >> 16);
    const float percentage = float(value) / 65535.0f * 100.0f;
    // A progress of 0 writes nothing, not even a start time. The elapsed-time estimate below
    // divides by the percentage, so this return must stay ahead of it.
    if (!(percentage > 0.0f)) return;
    const std::time_t now = utils::AnswerInputs::now();
    float estimate = 0.0f;
    if (pointInTime != 0) {
        // Here the seconds are the cost of one percent, so the rest is a plain product. With 60
        // seconds at about 50.0008 percent, 49.9992 times 60 gives about 2999.95, which the
        // conversion below cuts to 2999 seconds.
        estimate = (100.0f - percentage) * float(seconds);
    } else {
        // Only elapsed seconds lead back to a start time, so the point-in-time branch writes none.
        // The estimate scales the time spent by the work left: 60 seconds at about 50.0008 percent
        // leave 59.998, cut to 59.
        recordjson::writeStartTime(progress, seconds, now, DRIVE_TIME);
        estimate = std::trunc(float(seconds) / percentage * (100.0f - percentage));
    }
    json::Object shown;
    shown["value"] = json::Number(percentage);
    shown["unit"] = json::String("%");
    progress["percentage"] = shown;
    // Converting a float outside the target's range is undefined in C++, hence the bounds before
    // the cast. The largest elapsed estimate, value 1 with 65535 seconds, is about 65535 times
    // 65534, or 4294770690, which still fits below 2^32. A finished operation at 100 percent gives
    // 0.
    const std::uint32_t left = estimate > 0.0f && estimate < 4294967296.0f ? std::uint32_t(estimate) : 0;
    recordjson::writeEstimatedTime(progress, left, now, DRIVE_TIME);
}


// The plugin is dereferenced here, so it must not be null. The table source starts as the command
// layer's own table, and onDrive hands it to the access object of every request it builds.
DriveOperations::DriveOperations(const BasePlugin* plugin)
    : m_plugin(*plugin), m_tableSource(&ControllerAccess::commandLayerTable)
{
}

// ---- the frame of a handler ----

DriveOperations::DriveFrame DriveOperations::DriveFrame::describe(const char* failureLog)
{
    // Starts the frame of a handler that only shows something: no full access is demanded, and no
    // record is read until a reads... call names a log text for it. The failure log may be null,
    // which makes onDrive choose its other way of answering exceptions.
    DriveFrame frame;
    frame.failureLog = failureLog;
    return frame;
}

// The frame of a handler that sends a command. It differs from describe only in the access demand,
// which onDrive checks before it opens the controller.
DriveOperations::DriveFrame DriveOperations::DriveFrame::change(const char* failureLog)
{
    DriveFrame frame = describe(failureLog);
    frame.fullAccessOnly = true;
    return frame;
}

// Each log text doubles as the switch for its read: a null text means the record is not read. The
// method changes a copy and returns it, so the calls chain on a temporary frame without altering
// the one they started from.
DriveOperations::DriveFrame DriveOperations::DriveFrame::reads(const char* controller, const char* drive) const
{
    DriveFrame frame = *this;
    frame.controllerLog = controller;
    frame.driveLog = drive;
    return frame;
}

// Passing null for the controller also clears a controller text set earlier in the chain. A
// handler that needs both records must therefore call reads with both texts.
DriveOperations::DriveFrame DriveOperations::DriveFrame::readsDrive(const char* drive) const
{
    return reads(nullptr, drive);
}

// Asks for the configuration's allowed operations. It leaves the controller and drive texts alone,
// so it can stand before or after the other reads... calls.
DriveOperations::DriveFrame DriveOperations::DriveFrame::readsConfigurationOps(const char* log) const
{
    DriveFrame frame = *this;
    frame.configurationOpsLog = log;
    return frame;
}

// The controller and drive records start zeroed. A handler whose frame does not ask for one of
// them sees zeros there, not an error, so the frame and the fields that the work uses must be kept
// in step.
DriveOperations::DriveRequest::DriveRequest(const BasePlugin& plugin, const RestParams& params, json::Object& response,
                                            ControllerAccess::TableSource source)
    : access(plugin, params, response, source), ctrl(), info()
{
}

// The common path of the handlers: check the access level, open the controller, confirm that it
// lists the drive, read the records the frame names, then run the work. The first step that fails
// writes the answer and ends the request, so the work can rely on every record its frame asked
// for.
Status DriveOperations::onDrive(const RestParams& params, json::Object& response, const DriveFrame& frame,
                                const std::function<Status(DriveRequest&)>& work) const
{
    const auto steps = [&]() -> Status {
        // The access check comes first, so a caller without full access gets the refusal of a
        // change before the controller is opened or any command is sent.
        if (frame.fullAccessOnly && !fullAccess(m_plugin)) return answers::insufficientPermission(response);
        DriveRequest r(m_plugin, params, response, m_tableSource);
        r.full = fullAccess(m_plugin);
        if (!openDrive(r.access, r.deviceId)) return r.access.refusal();
        // A drive the controller does not list answers as its GET does,
        // before anything is read or sent for it.
        if (!r.access.listsDrive(r.deviceId)) return r.access.refusal();
        int status = 0;
        // The reads run in a fixed order, configuration operations, controller, drive, and each is
        // skipped when its text is null. Where several would fail, the client gets the status of
        // the first.
        if (frame.configurationOpsLog != nullptr &&
            (status = r.access.table().getConfigurationAllowedOptions(r.access.controllerId(), r.configOps,
                                                                      r.access.server(), r.access.session())) != 0)
            return r.access.commandFailed(status, frame.configurationOpsLog);
        if (frame.controllerLog != nullptr && (status = readController(r.access, r.ctrl)) != 0)
            return r.access.commandFailed(status, frame.controllerLog);
        // The drive is read last, immediately before the work. The work takes its checks as well
        // as the reference and sequence it sends from this one record.
        if (frame.driveLog != nullptr && (status = readDrive(r.access, r.deviceId, r.info)) != 0)
            return r.access.commandFailed(status, frame.driveLog);
        return work(r);
    };
    // The whole sequence is wrapped, not just the work, so an exception thrown while opening or
    // reading is answered too. The frame's failure log selects which of the two helpers does it.
    if (frame.failureLog != nullptr) return answers::failureOnException(response, frame.failureLog, steps);
    return answers::exceptionsAnswered(response, steps);
}

// ---- progress ----

void DriveOperations::getPDRebuildProgress(json::Object& progress, const _QX_PD_PROGRESS& record, unsigned pointInTime)
{
    // The active bit and the word come from the same record, so they describe one moment. With the
    // bit clear the progress object stays as the caller passed it.
    writeDriveProgress(progress, bit(&record, prog::rebuildActive), get(&record, prog::rebuild), pointInTime);
}

void DriveOperations::getPDPatrolReadProgress(json::Object& progress, const _QX_PD_PROGRESS& record,
                                              unsigned pointInTime)
{
    writeDriveProgress(progress, bit(&record, prog::patrolActive), get(&record, prog::patrol), pointInTime);
}

void DriveOperations::getPDClearProgress(json::Object& progress, const _QX_PD_PROGRESS& record, unsigned pointInTime)
{
    // The clear word also serves erase and sanitize, so the bit passed with it is what ties the
    // count to a clear. During an erase the word moves while this method writes nothing.
    writeDriveProgress(progress, bit(&record, prog::clearActive), get(&record, prog::clear), pointInTime);
}

// Copyback, erase and sanitize have no word of their own: the firmware
// counts a copyback in the rebuild word and the other two in the clear word.
void DriveOperations::getPDCopybackProgress(json::Object& progress, const _QX_PD_PROGRESS& record,
                                            unsigned pointInTime)
{
    // The copyback's own bit decides whether the rebuild word counts for it. While a rebuild runs
    // and no copyback does, the word is in use and this still writes nothing.
    writeDriveProgress(progress, bit(&record, prog::copybackActive), get(&record, prog::rebuild), pointInTime);
}

void DriveOperations::getPDEraseProgress(json::Object& progress, const _QX_PD_PROGRESS& record, unsigned pointInTime)
{
    writeDriveProgress(progress, bit(&record, prog::eraseActive), get(&record, prog::clear), pointInTime);
}

void DriveOperations::getPDSanitizeProgress(json::Object& progress, const _QX_PD_PROGRESS& record,
                                            unsigned pointInTime)
{
    writeDriveProgress(progress, bit(&record, prog::sanitizeActive), get(&record, prog::clear), pointInTime);
}

// ---- enhanced drives ----

std::uint8_t DriveOperations::getEPDLDId(_COMMAND_HELPER_INFO& table, std::uint32_t controllerId,
                                         const std::string& serverId, const std::string& session, unsigned deviceId)
{
    // Finds the logical drive that sits on an enhanced drive by walking the controller's whole
    // configuration for the device id. Both the state change and the initialization handlers
    // depend on it to get from the drive to its target.
    utils::formatted_log_t(FUNCTION_ENTRY, "getEPDLDId");
    Configuration config(table);
    // A configuration that cannot be read gives the same answer as a drive with no logical drive.
    // Callers cannot tell the two apart and treat both as having no target.
    if (table.getConfigurationData(controllerId, config.out(), serverId.c_str(), session.c_str()) != 0)
        return NO_LOGICAL_DRIVE;
    std::uint8_t found = NO_LOGICAL_DRIVE;
    // The callback returns false to end the walk at the first match, so one target is reported
    // even if further logical drives lie on the same drive.
    eachLogicalDriveOnDrive(config.view(), deviceId, [&](std::uint8_t target) {
        found = target;
        return false;
    });
    return found;
}

// Deletes the logical drives found on this drive and returns a command status, 0 for success. The
// statuses travel as unsigned and are turned back to int by the caller before they are answered.
std::uint32_t DriveOperations::deleteEPDLD(_COMMAND_HELPER_INFO& table, std::uint32_t controllerId,
                                           const std::string& serverId, const std::string& session,
                                           unsigned deviceId)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "deleteEPDLD");
    Configuration config(table);
    const int read = table.getConfigurationData(controllerId, config.out(), serverId.c_str(), session.c_str());
    if (read != 0) return std::uint32_t(read);
    // This value stays when the walk finds nothing to delete, so an empty walk is told apart by
    // its own code and not by the status of a command.
    std::uint32_t result = NO_EPD_LOGICAL_DRIVE;
    // The walk goes on only while deletions succeed. The result is the status of the last command
    // sent: with two logical drives and a failure on the first, the second is not touched and the
    // first one's status comes back.
    eachLogicalDriveOnDrive(config.view(), deviceId, [&](std::uint8_t target) {
        const int status = table.deleteLogicalDrive(controllerId, target, 1, serverId.c_str(), session.c_str());
        result = std::uint32_t(status);
        return status == 0;
    });
    return result;
}

// ---- REBUILD ----

namespace {

// A rebuild's drive is an offline or failed member, never online: its own
// record tells every fact of the rule that a rebuild asks.
drivefit::Verdict rebuildFit(std::uint16_t deviceId, const _QX_PD_INFO& info)
{
    // The facts are built from the drive's record alone, with no controller access passed in, and
    // the device id is set on them separately. The descriptor and the request both judge through
    // here, so they agree on which drives may start a rebuild.
    drivefit::Drive member = drivefit::olderDrive(info, true);
    member.deviceId = deviceId;
    return drivefit::judgeRebuild(member);
}

// Gathers the facts for the shared rebuild rule. The start needs both the firmware's bit and a
// fitting drive, while stop, suspend and resume go by the firmware's bits. The GET shows the
// actions this returns and the POST tests against them, so a change here alters both.
rules::Actions rebuildRule(const _QX_CTRL_INFO& ctrl, const _QX_PD_INFO& info, const drivefit::Verdict& fit)
{
    const unsigned char* allowed = allowedOpsOf(info);
    rules::RebuildFacts facts;
    facts.mayStart = bit(allowed, ops::startRebuild) && fit.fits();
    facts.mayStop = bit(allowed, ops::stopRebuild);
    facts.maySuspend = bit(allowed, ops::suspendRebuild);
    facts.mayResume = bit(allowed, ops::resumeRebuild);
    facts.running = bit(embeddedProgress(info), prog::rebuildActive);
    facts.controllerSuspends = bit(&ctrl, qx_ctrl_info::supportSuspendResumeBGops);
    return rules::olderRebuild(facts);
}

// A clear starts on no drive a running operation writes (`idle`, by the
// drive rule's facts).
rules::Actions clearRule(const _QX_PD_INFO& info, bool idle)
{
    // The running state is the drive record's own clearing bit. A start needs three things
    // together: the firmware allows it, the drive holds no foreign configuration, and nothing else
    // is writing it. Leaving out the idle fact would offer a clear on a drive in use.
    return rules::olderClear(bit(&info, pd::progressClearing),
                             bit(allowedOpsOf(info), ops::pdClear) && !holdsForeign(info) && idle);
}

}  // namespace

// Shows the rebuild's actions, its state and, while it is ongoing, its progress. The state is
// derived mostly from which actions the firmware allows at the moment, not from a state field.
Status DriveOperations::getPhysicalDiskRebuildOperation(const RestParams& params, const json::Object&,
                                                        json::Object& response)
{
    const DriveFrame frame = DriveFrame::describe("PDiskPl:getPDRebuildOper")
                                 .reads("PDiskPl:getPDRebuildOper:getCtrlInfo:nRetValue:  %1% ",
                                        "PDiskPl:getPDRebuildOper:getPDInfo:nRetValue:  %1% ");
    return onDrive(params, response, frame, [&](DriveRequest& r) -> Status {
        const unsigned char* allowed = allowedOpsOf(r.info);
        const bool mayStop = bit(allowed, ops::stopRebuild);
        const bool running = bit(embeddedProgress(r.info), prog::rebuildActive);
        OperationDescriptor rebuild = descriptorFor(r.access, r.deviceId, "REBUILD");
        rebuild.actions = rebuildRule(r.ctrl, r.info, rebuildFit(r.deviceId, r.info));
        // A session without full access still sees the same list of actions, each marked as not
        // allowed. Filtering here keeps rebuildRule free of the session, since the POST has its
        // access checked by its frame.
        for (OperationAction& a : rebuild.actions) a.allowed = a.allowed && r.full;
        bool readsProgress = false;
        // The order of the cases matters. Stop with suspend means running; the drive's own running
        // bit decides for controllers that cannot suspend; stop with resume means paused. For
        // example stop 1, suspend 0, resume 1 with suspend supported passes the first two tests
        // and gives PAUSED.
        if (mayStop && bit(allowed, ops::suspendRebuild)) {
            rebuild.state = "ONGOING";
            readsProgress = true;
        } else if (running && !bit(&r.ctrl, qx_ctrl_info::supportSuspendResumeBGops)) {
            rebuild.state = "ONGOING";
            readsProgress = true;
        } else if (mayStop && bit(allowed, ops::resumeRebuild)) {
            rebuild.state = "PAUSED";
        } else {
            rebuild.state = "NOT-RUNNING";
        }
        rebuild.progressAvailable = readsProgress;
        json::Object value =
            rebuild.value({"type", "subType", "action", "state", "isProgressAvailable", "isAllowed", "isRebootRequired"});
        // The progress record costs another command, so it is read only for a state that shows it.
        // A failure of that read fails the whole descriptor instead of showing a rebuild without
        // its progress.
        if (readsProgress) {
            _QX_PD_PROGRESS record;
            int status = readProgress(r.access, r.deviceId, record);
            if (status != 0)
                return r.access.commandFailed(status, "PDiskPl:getPDRebuildOper:getPDProgress:nRetValue:  %1% ");
            json::Object progress;
            getPDRebuildProgress(progress, record, unsigned(get(&r.ctrl, qx_ctrl_info::progressTimeFromElapsed)));
            value["properties"]["progress"] = progress;
        }
        return answerDescriptor(response, value);
    });
}

// A start is judged first by the drive rule, whose refusal gives the reason, and then every action
// goes through the same rule the descriptor shows. Only after both is a command sent.
Status DriveOperations::setPhysicalDiskRebuildOperation(const RestParams& params, const json::Object& request,
                                                        json::Object& response)
{
    const DriveFrame frame = DriveFrame::change("PDiskPl:setPDRebuildOper")
                                 .reads("PDiskPl:setPDRebuildOper:getCtrlInfo:nRetValue:  %1% ",
                                        "PDiskPl:setPDRebuildOper:getPDInfo:nRetValue:  %1% ");
    return onDrive(params, response, frame, [&](DriveRequest& r) -> Status {
        const std::string action = actionOf(request);
        const drivefit::Verdict fit = rebuildFit(r.deviceId, r.info);
        // Without this test an unfit drive would still be refused by the rule below, because its
        // verdict is part of mayStart, but with the general answer that the state does not support
        // a rebuild. Stop, pause and resume do not ask for a fit.
        if (action == "START" && !fit.fits()) return drivefit::refuse(response, r.deviceId, fit, drivefit::Place());
        if (!rules::allows(rebuildRule(r.ctrl, r.info, fit), action))
            return answers::stateDoesNotSupport(response, "physicalDevice", "rebuild");
        // Each row ties an action's name to the command and to the log text used if that command
        // fails. An action added to the rule needs a row here as well to be sent.
        const DriveAction ACTIONS[] = {
            {"START", &_COMMAND_HELPER_INFO::startRebuild, "PDiskPl:setPDRebuildOper:startRebuild:nRetValue:  %1% "},
            {"STOP", &_COMMAND_HELPER_INFO::stopRebuild, "PDiskPl:setPDRebuildOper:stopRebuild:nRetValue:  %1% "},
            {"PAUSE", &_COMMAND_HELPER_INFO::pauseRebuild, "PDiskPl:setPDRebuildOper:pauseRebuild:nRetValue:  %1% "},
            {"RESUME", &_COMMAND_HELPER_INFO::resumeRebuild, "PDiskPl:setPDRebuildOper:resumeRebuild:nRetValue:  %1% "},
        };
        return sendNamedAction(r.access, r.deviceId, r.info, ACTIONS, action, response);
    });
}

// ---- STATE-CHANGE ----

namespace {

// Whether the state puts data on the drive: exposes it to the host or
// returns it to its array.
bool statePutsData(const std::string& state) { return state == "JBOD" || state == "EPD" || state == "ONLINE"; }

// Whether the state is reached, where the controller makes enhanced
// drives, by converting the drive to one.
bool convertsToEnhanced(const std::string& state) { return state == "EPD" || state == "JBOD"; }

// Whether OFFLINE is offered as what stops a running rebuild or copy of
// the drive, whatever else its state offers.
bool offlineStopsOperation(const _QX_PD_INFO& info)
{
    // Active and paused bits are joined before the test, so a paused operation counts like a
    // running one: active 0 and paused 1 still give a non-zero result. An enhanced drive never
    // qualifies, and neither does a drive in any state but rebuild or online.
    const unsigned state = unsigned(get(&info, pd::fwState));
    const unsigned busy = unsigned((get(&info, pd::progressActive) | get(&info, pd::progressPaused)) & 0x1F);
    return busy != 0 && !bit(&info, pd::isEPD) && (state == REBUILD || state == ONLINE);
}

}  // namespace

// Collects the states a client may ask for and a parallel list of allowed flags. The facts come
// from four places: the configuration's allowed operations, the controller, the drive with its
// progress, and the controller's behaviour mode. The states are then chosen by what the drive is
// now.
Status DriveOperations::getPhysicalDiskStateChangeOperation(const RestParams& params, const json::Object&,
                                                            json::Object& response)
{
    const DriveFrame frame =
        DriveFrame::describe("PDiskPl:getPDStateChangeOper")
            .readsConfigurationOps("PDiskPl:getPDStateChangeOper:getConfigAllowedOps:nRetValue:  %1% ")
            .readsDrive("PDiskPl:getPDStateChangeOper:getPDinfo:nRetValue:  %1% ");
    return onDrive(params, response, frame, [&](DriveRequest& r) -> Status {
        _COMMAND_HELPER_INFO& table = r.access.table();
        // This frame does not ask for the controller record, so r.ctrl stays zeroed here. The
        // local record read next is the one to use in this handler.
        _QX_CTRL_INFO ctrl;
        int status = readController(r.access, ctrl);
        if (status != 0)
            return r.access.commandFailed(status, "PDiskPl:getPDStateChangeOper:getCtrlInfo:nRetValue:  %1% ");
        _QX_PD_PROGRESS progress;
        status = readProgress(r.access, r.deviceId, progress);
        if (status != 0)
            return r.access.commandFailed(status, "PDiskPl:getPDStateChangeOper:getPDProgress:nRetValue:  %1% ");
        // Mode 0 stands for every controller that does not support a change of personality. None
        // of the offers below that ask for the enhanced drive mode is made for those unless 0 is
        // that mode.
        unsigned behaviourMode = 0;
        if (get(&ctrl, qx_ctrl_info::supportPersonalityChange) != 0) {
            unsigned char personality[24] = {};
            status = table.getControllerPersonalityInfo(r.access.controllerId(), personality, r.access.server(),
                                                        r.access.session());
            if (status != 0)
                return r.access.commandFailed(status,
                                              "PDiskPl:getPDStateChangeOper:getCtrlPersonalityInfo:nRetValue:  %1% ");
            // The buffer starts zeroed because a failure of the next call is logged and not
            // answered. The option is taken from the buffer either way, so the descriptor still
            // appears, with mode 0 if the call wrote nothing.
            unsigned char autoConfig[qx_auto_cfg::SIZE] = {};
            const int autoStatus =
                table.getControllerAutoConfig(r.access.controllerId(), autoConfig, r.access.server(),
                                              r.access.session(), 0, 0,
                                              std::uint32_t(get(&ctrl, qx_ctrl_info::supportNoneModeParams)), 0);
            utils::formatted_log_t(autoStatus == 0 ? DEBUG : ERROR, "PDiskPl:getPDStateChangeOper:getCtrlAutoConfig:nRetVal:%1%") % autoStatus;
            behaviourMode = unsigned(get(autoConfig, qx_auto_cfg::option));
        }

        const unsigned char* allowed = allowedOpsOf(r.info);
        const bool makeEPD = bit(r.configOps, qx_config_allowed_ops::makeEPD);
        const unsigned state = unsigned(get(&r.info, pd::fwState));
        const bool foreign = bit(&r.info, pd::ddfForeign);
        const bool isEPD = bit(&r.info, pd::isEPD);
        const bool clearingOrErasing = bit(&progress, prog::clearActive) || bit(&progress, prog::eraseActive);
        // These facts serve every offer below: add judges each state against them, and their idle
        // flag closes the list for a drive that an operation is writing.
        const drivefit::Drive facts = drivefit::olderDrive(r.access, r.deviceId, r.info);
        // A conversion to an enhanced drive builds an array and a logical
        // drive: it is offered only while the controller's limits take them.
        creationrules::LimitPassed pastLimit;
        // The room check is made only where a conversion could be offered at all. In the other
        // cases pastLimit keeps its initial value and no extra status can fail the descriptor.
        if (makeEPD && state == UNCONFIGURED_GOOD && !foreign && facts.idle) {
            std::string kind;
            r.access.controllerKind(kind);
            status = olderservice::enhancedDriveRoom(r.access, kind, ctrl, pastLimit);
            if (status != 0)
                return r.access.commandFailed(status, "PDiskPl:getPDStateChangeOper:getConfigData:nRetValue:  %1% ");
        }
        std::vector<std::string> allowedStates;
        std::vector<bool> isAllowed;
        // This one flag decides whether the offered states count as allowed. Most branches raise
        // it when a state is added; for an enhanced drive it comes from its logical drive instead.
        bool fill = false;
        bool destructive = false;
        // A state the drive rule refuses is not offered: true when added.
        auto add = [&](const char* text) {
            // Two filters stand before every state that passes through add: the drive rule, which
            // is told whether the state puts data on the drive, and the controller's limits, which
            // matter only for states reached by conversion. Returning false lets the caller leave
            // its flag as it was.
            if (!drivefit::judgeStateChange(facts, statePutsData(text)).fits()) return false;
            if (makeEPD && convertsToEnhanced(text) && pastLimit.passed()) return false;
            allowedStates.push_back(text);
            return true;
        };
        auto holds = [&](const char* text) {
            return std::find(allowedStates.begin(), allowedStates.end(), text) != allowedStates.end();
        };

        // This entry bypasses add, since the drive rule would hold a busy drive in its state, and
        // carries its own flag. For a drive being rebuilt and not idle, a full session ends with
        // the state OFFLINE and the flags true and false, the false being the closing entry for
        // the empty rest.
        if (offlineStopsOperation(r.info)) {
            allowedStates.push_back("OFFLINE");
            isAllowed.push_back(r.full);
        }
        if (foreign || !facts.idle) {
            // A drive that holds a foreign configuration keeps its state
            // until the configuration is imported or cleared, and one a
            // running operation writes until the operation ends.
        } else if (state == UNCONFIGURED_GOOD && get(&r.info, pd::deviceType) != TAPE_DEVICE) {
            // In this form add stands on the left of the "or" so that it runs each time. Written
            // the other way round, the first state added would short-circuit the rest and they
            // would be missing from the list.
            if (makeEPD && behaviourMode == EPD_BEHAVIOUR_MODE && !clearingOrErasing) fill = add("EPD") || fill;
            if (bit(allowed, ops::makeBad)) fill = add("UNCONFIGURED-BAD") || fill;
            // JBOD can be reached in two ways, by the firmware's own system state or by conversion
            // to an enhanced drive, and is listed once whichever applies. With makeBad and
            // makeSystem set and the mode not the enhanced one, the list is UNCONFIGURED-BAD and
            // JBOD with two true flags.
            if (bit(allowed, ops::makeSystem)) {
                fill = add("JBOD") || fill;
            } else if (makeEPD && get(&r.info, pd::disabledForRemoval) == 0 && !clearingOrErasing &&
                       get(&r.info, pd::notSupported) == 0) {
                fill = add("JBOD") || fill;
            }
        } else if (isEPD) {
            // The target is looked up once and used twice, to see whether a system lies on the
            // drive and to ask whether its logical drive may be deleted.
            const std::uint8_t target =
                getEPDLDId(table, r.access.controllerId(), r.access.serverId(), r.access.session(), r.deviceId);
            if (makeEPD && state == UNCONFIGURED_GOOD) add(behaviourMode == EPD_BEHAVIOUR_MODE ? "EPD" : "JBOD");
            const bool configured = state == OFFLINE || state == FAILED || state == ONLINE;
            if (behaviourMode == EPD_BEHAVIOUR_MODE && configured) {
                add("UNCONFIGURED-GOOD");
            } else if (makeEPD && configured) {
                add("UNCONFIGURED-GOOD");
            }
            // The search for a system is made only when the state that deletes the logical drive
            // is really on offer. It feeds isDestructive, which tells the client that the request
            // needs a confirmation.
            if (holds("UNCONFIGURED-GOOD"))
                destructive = systemdrive::driveHoldsSystem(r.access, r.deviceId, r.info, target);
            if (state == FAILED) {
                if (bit(allowed, ops::makeOnline)) add("ONLINE");
                if (bit(allowed, ops::makeOffline)) add("OFFLINE");
            } else if (state == OFFLINE) {
                if (bit(allowed, ops::makeOnline)) add("ONLINE");
            } else if (state == ONLINE) {
                if (bit(allowed, ops::makeOffline)) add("OFFLINE");
            }
            // The results of add are not used for an enhanced drive. The flag is true only if its
            // logical drive can be read and reports that deletion is allowed, and it then covers
            // all the states listed. With no logical drive it stays false and a single false is
            // shown.
            if (target != NO_LOGICAL_DRIVE) {
                unsigned char ld[qx_ld_info::SIZE] = {};
                fill = table.getLogicalDriveInfo(r.access.controllerId(), target, reinterpret_cast<_QX_LD_INFO*>(ld),
                                                 r.access.server(), r.access.session()) == 0 &&
                       bit(ld, LD_DELETE_ALLOWED);
            }
        } else if (state == UNCONFIGURED_BAD) {
            if (bit(allowed, ops::makeUnconfigured)) fill = add("UNCONFIGURED-GOOD") || fill;
        } else if (state == OFFLINE || state == FAILED) {
            if (bit(allowed, ops::makeOnline)) fill = add("ONLINE") || fill;
            // The two states lead to each other: an offline drive may be marked failed and a
            // failed one set offline, each by its own firmware bit. Neither is offered the state
            // it is already in.
            if (state == OFFLINE && bit(allowed, ops::makeFailed)) fill = add("FAILED") || fill;
            if (state == FAILED && bit(allowed, ops::makeOffline)) fill = add("OFFLINE") || fill;
        } else if (state == ONLINE) {
            if (bit(allowed, ops::makeFailed)) fill = add("FAILED") || fill;
            // OFFLINE may already be in the list as the way to stop an operation. The test keeps
            // it from being listed a second time.
            if (bit(allowed, ops::makeOffline) && !holds("OFFLINE")) fill = add("OFFLINE") || fill;
        } else if (state == SYSTEM) {
            if (bit(allowed, ops::makeUnconfigured)) fill = add("UNCONFIGURED-GOOD") || fill;
            destructive = systemdrive::driveHoldsSystem(r.access, r.deviceId, r.info);
        }
        // The states are allowed together, one entry for each state held
        // (behind the busy drive's own entry); one false stands for them
        // otherwise.
        if (r.full && fill)
            isAllowed.insert(isAllowed.end(), allowedStates.size(), true);
        else
            isAllowed.push_back(false);
        json::Array states, allowedFlags;
        for (const std::string& text : allowedStates) states.Insert(json::String(text));
        // The flags alone decide whether parameters are shown. One true entry is enough, so the
        // OFFLINE of a busy drive is presented even though the closing flag behind it is false.
        bool anyAllowed = false;
        for (bool flag : isAllowed) {
            allowedFlags.Insert(json::Boolean(flag));
            anyAllowed = anyAllowed || flag;
        }

        OperationDescriptor change = descriptorFor(r.access, r.deviceId, "STATE-CHANGE");
        // The single false here only gives the descriptor an action to print. Its isAllowed is
        // replaced below by the array built above, so that assignment has to come after value().
        change.actions = {{"START", false}};
        json::Object value =
            change.value({"type", "subType", "action", "isAllowed", "state", "isProgressAvailable", "isRebootRequired"});
        value["properties"]["isAllowed"] = allowedFlags;
        // This runs after the flags are in place, so it works on the final isAllowed and not on
        // the placeholder.
        limitToSession(value);
        // A client that may change nothing gets no parameters at all, and so no list of states
        // that it could not ask for.
        if (!allowedStates.empty() && anyAllowed) {
            json::Object parameters;
            parameters["allowedState"] = states;
            parameters["isDestructive"] = json::Boolean(destructive);
            value["parameters"] = parameters;
        }
        return answerDescriptor(response, value);
    });
}

// Takes one of three ways to the requested state: conversion to an enhanced drive, deletion of the
// enhanced drive's logical drive, or a plain state command. The refusals for foreign
// configurations, running operations and limits come before any command that changes something.
Status DriveOperations::setPhysicalDiskStateChangeOperation(const RestParams& params, const json::Object& request,
                                                            json::Object& response)
{
    const DriveFrame frame =
        DriveFrame::change("PDiskPl:setPDStateChangeOper")
            .readsConfigurationOps("PDiskPl:setPDStateChangeOper:getConfigAllowedOps:nRetValue:  %1% ")
            .readsDrive("PDiskPl:setPDStateChangeOper:getPDInfo:nRetValue:  %1% ");
    return onDrive(params, response, frame, [&](DriveRequest& r) -> Status {
        _COMMAND_HELPER_INFO& table = r.access.table();
        const json::Object& parameters = parametersOf(request);
        const json::String& stateText = parameters["state"];
        const std::string target = stateText.Value();
        // The client's agreement to lose a system is read once here and applied wherever a drive
        // is about to become unconfigured good.
        const bool confirmed = confirmedDestructive(parameters);
        const bool makeEPD = bit(r.configOps, qx_config_allowed_ops::makeEPD);
        const unsigned state = unsigned(get(&r.info, pd::fwState));
        const bool isEPD = bit(&r.info, pd::isEPD);
        // Foreign drives are turned away before the drive rule, matching the descriptor, which
        // offers them no change of state.
        if (holdsForeign(r.info)) return stateRefusal(response, r.deviceId, r.info, "state change");
        // The drive rule before anything is sent: a drive a running
        // operation writes keeps its state (but the offline that stops its
        // rebuild or copy), and a state that puts data on it takes no drive
        // readied for removal.
        const drivefit::Verdict verdict =
            drivefit::judgeStateChange(drivefit::olderDrive(r.access, r.deviceId, r.info), statePutsData(target),
                                       target == "OFFLINE" && offlineStopsOperation(r.info));
        if (!verdict.fits()) return drivefit::refuse(response, r.deviceId, verdict, drivefit::Place());

        // An enhanced drive goes back to unconfigured good by losing its
        // logical drive, unless that holds a system nobody agreed to lose.
        auto releaseEPD = [&](bool& refused) -> std::uint32_t {
            // The target is looked up again at the time of the request and not taken from what an
            // earlier GET showed, because the configuration may have changed in between.
            const std::uint8_t ld =
                getEPDLDId(table, r.access.controllerId(), r.access.serverId(), r.access.session(), r.deviceId);
            if (systemdrive::driveHoldsSystem(r.access, r.deviceId, r.info, ld) && !confirmed) {
                // The refusal returns 0, which by itself would read as success. The caller must
                // therefore look at the refused flag before it looks at the result.
                refused = true;
                return 0;
            }
            return deleteEPDLD(table, r.access.controllerId(), r.access.serverId(), r.access.session(), r.deviceId);
        };

        std::uint32_t result = 0;
        bool refused = false;
        // With enhanced drives available, JBOD means a conversion and does not reach the state
        // table below. Without them, JBOD is sent as the system state, and EPD matches no row and
        // is an invalid action.
        if (makeEPD && convertsToEnhanced(target)) {
            std::string kind;
            r.access.controllerKind(kind);
            _QX_CTRL_INFO ctrl;
            int status = readController(r.access, ctrl);
            creationrules::LimitPassed passed;
            // The limits are checked again here, as a GET is no promise and another request may
            // have used the last room. The call is skipped if the controller could not be read,
            // and both failures share the answer below.
            if (status == 0) status = olderservice::enhancedDriveRoom(r.access, kind, ctrl, passed);
            if (status != 0)
                return r.access.commandFailed(status, "PDiskPl:setPDStateChangeOper:getConfigData:nRetValue:  %1% ");
            if (passed.passed()) return answers::limitPassed(response, passed.limit, passed.why);
            // The drive record itself is handed over as the drive's reference. This relies on the
            // record beginning with that reference, so the cast must be looked at again if the
            // record's layout changes.
            result = std::uint32_t(table.convertPDToEPD(r.access.controllerId(),
                                                        reinterpret_cast<const _QX_PD_REF*>(&r.info), r.access.server(),
                                                        r.access.session()));
        } else if (makeEPD && target == "UNCONFIGURED-GOOD" && state == ONLINE) {
            // On such a controller an online drive that is not enhanced belongs to an array, or at
            // least has no logical drive of its own to give up, so there is no path from it
            // straight to unconfigured good.
            if (!isEPD) return invalidAction(response);
            result = releaseEPD(refused);
        } else {
            // The names a client may send and the firmware states they stand for. EPD is left out
            // on purpose of the lookup: it has no state value here and is reached by conversion
            // alone.
            const struct {
                const char* text;
                std::uint16_t state;
            } STATES[] = {{"UNCONFIGURED-GOOD", UNCONFIGURED_GOOD},
                          {"UNCONFIGURED-BAD", UNCONFIGURED_BAD},
                          {"OFFLINE", OFFLINE},
                          {"FAILED", FAILED},
                          {"ONLINE", ONLINE},
                          {"JBOD", SYSTEM}};
            // The pointer refers into the table above, which lives in the same block. It stays
            // null for a name with no row, and that is what tells an unknown state from a known
            // one.
            const std::uint16_t* newState = nullptr;
            for (const auto& row : STATES)
                if (target == row.text) newState = &row.state;
            if (newState == nullptr) return invalidAction(response);
            // This covers enhanced drives that the branch above did not take, such as an offline
            // or failed one. They too lose their logical drive instead of getting a state command.
            if (isEPD && *newState == UNCONFIGURED_GOOD) {
                result = releaseEPD(refused);
            } else {
                // Only the step to unconfigured good gives up what is on the drive, so only it
                // asks about a system. An unconfirmed request sets the flag, and the command below
                // is then not sent.
                if (*newState == UNCONFIGURED_GOOD)
                    refused = systemdrive::driveHoldsSystem(r.access, r.deviceId, r.info) && !confirmed;
                if (!refused)
                    result = std::uint32_t(table.setPDState(r.access.controllerId(), r.deviceId, sequenceOf(r.info),
                                                            *newState, r.access.server(), r.access.session()));
            }
        }
        // Tested before the result, because a refused request leaves the result at 0 and would
        // otherwise be answered as a success.
        if (refused) return answers::osDriveNotUnconfigured(response);
        // The status may come from the conversion, the deletion or the state command. All three
        // are logged with this one text, which matters when a log is read back.
        if (result != 0)
            return r.access.commandFailed(int(result), "PDiskPl:setPDStateChangeOper:setPDState:nRetValue:  %1% ");
        return answers::success(response);
    });
}

// ---- CLEAR ----

Status DriveOperations::getPhysicalDiskClearOperation(const RestParams& params, const json::Object&,
                                                      json::Object& response)
{
    // The controller record is asked for here because it says how the progress word's seconds are
    // to be read. The request handler shows no progress and so does without it.
    const DriveFrame frame = DriveFrame::describe("PDiskPl:getPDClearOper")
                                 .reads("PDiskPl:getPDClearOper:getCtrlInfo:nRetValue:  %1% ",
                                        "PDiskPl:getPDClearOper:getPDInfo:nRetValue:  %1% ");
    return onDrive(params, response, frame, [&](DriveRequest& r) -> Status {
        OperationDescriptor clear = descriptorFor(r.access, r.deviceId, "CLEAR");
        const bool running = bit(&r.info, pd::progressClearing);
        json::Object progress;
        // The idle fact takes the overload with controller access, while the running state comes
        // from the record. Both go into the same rule the request uses, and the session's access
        // level is applied to the result afterwards.
        clear.actions = clearRule(r.info, drivefit::olderDrive(r.access, r.deviceId, r.info).idle);
        for (OperationAction& a : clear.actions) a.allowed = a.allowed && r.full;
        if (running) {
            clear.state = "ONGOING";
            // Progress is fetched only for a running clear, and a failure there is answered in
            // place of the descriptor. An idle drive costs no extra command.
            _QX_PD_PROGRESS record;
            int status = readProgress(r.access, r.deviceId, record);
            if (status != 0)
                return r.access.commandFailed(status, "PDiskPl:getPDClearOper:getPDProgress:nRetValue:  %1% ");
            getPDClearProgress(progress, record, unsigned(get(&r.ctrl, qx_ctrl_info::progressTimeFromElapsed)));
        } else {
            clear.state = "NOT-RUNNING";
        }
        clear.progressAvailable = running;
        json::Object value =
            clear.value({"type", "subType", "action", "state", "isProgressAvailable", "isAllowed", "isRebootRequired"});
        if (running) value["properties"]["progress"] = progress;
        json::Object parameters;
        parameters["isDestructive"] = json::Boolean(false);
        return answerDescriptor(response, parametersFirst(value, parameters));
    });
}

Status DriveOperations::setPhysicalDiskClearOperation(const RestParams& params, const json::Object& request,
                                                      json::Object& response)
{
    const DriveFrame frame = DriveFrame::change("PDiskPl:setPDiskClearOper")
                                 .readsDrive("PDiskPl:setPDiskClearOper:getPDInfo:nRetValue:  %1% ");
    return onDrive(params, response, frame, [&](DriveRequest& r) -> Status {
        const DriveAction ACTIONS[] = {
            {"START", &_COMMAND_HELPER_INFO::startPDClear, "PDiskPl:setPDiskClearOper:startPDClear:nRetValue:  %1% "},
            {"STOP", &_COMMAND_HELPER_INFO::stopPDClear, "PDiskPl:setPDiskClearOper:stopPDClear:nRetValue:  %1% "},
        };
        const std::string action = actionOf(request);
        // The idle fact is worked out once and used for both tests below, so the two refusals
        // cannot disagree about whether the drive is busy.
        const bool idle = drivefit::olderDrive(r.access, r.deviceId, r.info).idle;
        // A start on a busy drive gets the answer that names the reason. A stop passes, since the
        // drive is busy precisely because of what it stops. A foreign drive is left to the next
        // test, whose refusal describes the drive's state.
        if (action == "START" && !idle && !holdsForeign(r.info)) return drivefit::refuseBusy(response, r.deviceId);
        if (!rules::allows(clearRule(r.info, idle), action)) return stateRefusal(response, r.deviceId, r.info, "clear");
        return sendNamedAction(r.access, r.deviceId, r.info, ACTIONS, action, response);
    });
}

// ---- LOCATE ----

Status DriveOperations::getPhysicalDiskLocateOperation(const RestParams& params, const json::Object&,
                                                       json::Object& response)
{
    // No reads are named in this frame, because the controller's kind is asked for ahead of the
    // drive. Both reads are made in the work with their own log texts.
    const DriveFrame frame = DriveFrame::describe("PDiskPl:getPDLocateOper");
    return onDrive(params, response, frame, [&](DriveRequest& r) -> Status {
        char kind[5] = {};
        int status =
            r.access.table().getControllerGenName(r.access.controllerId(), kind, r.access.server(), r.access.session());
        if (status != 0)
            return r.access.commandFailed(status, "PDiskPl:getPDLocateOper:getCtrlGenName:nRetValue:  %1% ");
        _QX_PD_INFO info;
        status = readDrive(r.access, r.deviceId, info);
        if (status != 0) return r.access.commandFailed(status, "PDiskPl:getPDLocateOper:getPDInfo:nRetValue:  %1% ");
        const unsigned char* allowed = allowedOpsOf(info);
        // One firmware bit covers both directions, so START and STOP are always shown with the
        // same permission, whether or not the drive is being located now.
        const bool may = r.full && bit(allowed, ops::locate);
        OperationDescriptor locate = descriptorFor(r.access, r.deviceId, "LOCATE");
        locate.actions = {{"START", may}, {"STOP", may}};
        json::Object value =
            locate.value({"type", "subType", "action", "isRebootRequired", "isProgressAvailable", "state", "isAllowed"});
        // The longest duration comes from the preferences and is shown only for this kind of
        // controller. For other kinds the descriptor carries no parameters.
        if (std::string(kind) == "QX") {
            json::Object parameters;
            parameters["maxLocateTimeInSec"] =
                json::Number(double(launcher::Preferences::get_instance()->getDriveLocateTimeInterval()));
            value = parametersFirst(value, parameters);
        }
        return answerDescriptor(response, value);
    });
}

Status DriveOperations::setPhysicalDiskLocateOperation(const RestParams& params, const json::Object& request,
                                                       json::Object& response)
{
    const DriveFrame frame =
        DriveFrame::change("PDiskPl:setPDLocateOper").readsDrive("PDiskPl:setPDLocateOper:getPDInfo:nRetValue:  %1% ");
    return onDrive(params, response, frame, [&](DriveRequest& r) -> Status {
        int status = 0;
        const std::string action = actionOf(request);
        if (action == "START") {
            // A missing duration, or one that is not a number, is sent as 0. Fractions are cut
            // first, so 90.7 becomes 90 and 65535.9 still passes as 65535, while 65536 is refused.
            // The negated form of the range test also refuses a value that is not a number.
            double seconds = 0;
            auto parameters = request.Find("parameters");
            if (parameters != request.End()) {
                const json::Object& given = parameters->element;
                auto duration = given.Find("locateTimeInSec");
                if (duration != given.End() && duration->element.type() == json::Type::Number)
                    seconds = std::trunc(static_cast<const json::Number&>(duration->element).Value());
            }
            // A duration the command cannot carry is refused, not cut to
            // its low bits.
            if (!(seconds >= 0 && seconds <= 65535)) return invalidAction(response);
            status =
                r.access.table().startPhysicalDeviceLocate(r.access.controllerId(), r.deviceId, std::uint16_t(seconds),
                                                           r.access.server(), r.access.session());
            if (status != 0)
                return r.access.commandFailed(status, "PDiskPl:setPDLocateOper:startPDLocate:nRetValue:  %1% ");
        } else if (action == "STOP") {
            status = r.access.table().stopPhysicalDeviceLocate(r.access.controllerId(), r.deviceId, r.access.server(),
                                                               r.access.session());
            if (status != 0)
                return r.access.commandFailed(status, "PDiskPl:setPDLocateOper:stopPDLocate:nRetValue:  %1% ");
        } else {
            return invalidAction(response);
        }
        return answers::success(response);
    });
}

// ---- REMOVAL ----

namespace {

// Only a RAID controller's drive in an enclosure can be readied for
// removal, and none a running operation writes (`busy`, the drive rule's
// verdict); one already readied can only be brought back.
rules::Actions removalRule(ControllerAccess& access, const _QX_PD_INFO& info, const drivefit::Verdict& busy)
{
    // If the controller's kind cannot be read, the drive counts as not belonging to a RAID
    // controller, so removal is withheld and no error is answered. The bounded length keeps the
    // comparison inside the buffer even if all five bytes are filled.
    char kind[5] = {};
    const bool raid =
        access.table().getControllerGenName(access.controllerId(), kind, access.server(), access.session()) == 0 &&
        std::string(kind, strnlen(kind, sizeof kind)) == "QX";
    // The facts are passed by position: RAID controller, drive in an enclosure, already readied,
    // may be readied. The last needs both an idle drive and the firmware's bit, so either one
    // alone withholds it.
    return rules::olderRemoval(raid, get(&info, pd::enclDeviceId) != DIRECT_ATTACHED,
                               get(&info, pd::disabledForRemoval) != 0,
                               busy.fits() && bit(allowedOpsOf(info), ops::prepareForRemoval));
}

}  // namespace

Status DriveOperations::getPhysicalDiskRemovalOperation(const RestParams& params, const json::Object&,
                                                        json::Object& response)
{
    const DriveFrame frame = DriveFrame::describe("PDiskPl:getPDRemovalOper")
                                 .reads("PDiskPl:getPDRemovalOper:getCtrlInfo:nRetValue:  %1% ",
                                        "PDiskPl:getPDRemovalOper:getPDInfo:nRetValue:  %1% ");
    return onDrive(params, response, frame, [&](DriveRequest& r) -> Status {
        OperationDescriptor removal = descriptorFor(r.access, r.deviceId, "REMOVAL");
        // The busy verdict is worked out outside the rule and passed in, which lets the request
        // handler use the same verdict for its own, more telling refusal.
        removal.actions =
            removalRule(r.access, r.info, drivefit::judgeBusy(drivefit::olderDrive(r.access, r.deviceId, r.info)));
        return answerDescriptor(response, removal.value({"type", "subType", "action", "isRebootRequired",
                                                         "isProgressAvailable", "state", "isAllowed"}));
    });
}

Status DriveOperations::setPhysicalDiskRemovalOperation(const RestParams& params, const json::Object& request,
                                                        json::Object& response)
{
    const DriveFrame frame = DriveFrame::change("PDiskPl:setPDRemovalOper")
                                 .readsDrive("PDiskPl:setPDRemovalOper:getPDInfo:nRetValue:  %1% ");
    return onDrive(params, response, frame, [&](DriveRequest& r) -> Status {
        const DriveAction ACTIONS[] = {
            {"PREPARE", &_COMMAND_HELPER_INFO::preparePhysicalDeviceRemoval,
             "PDiskPl:setPDRemovalOper:preparePDRemoval:nRetValue:  %1% "},
            {"UNDO", &_COMMAND_HELPER_INFO::undoPhysicalDeviceRemoval,
             "PDiskPl:setPDRemovalOper:undoPDRemoval:nRetValue:  %1% "},
        };
        const std::string action = actionOf(request);
        const drivefit::Verdict busy = drivefit::judgeBusy(drivefit::olderDrive(r.access, r.deviceId, r.info));
        // Only PREPARE is refused for a running operation here, with the reason given. UNDO goes
        // on to the rule, where the busy verdict affects just the fact that the drive may be
        // readied.
        if (action == "PREPARE" && !busy.fits())
            return drivefit::refuse(response, r.deviceId, busy, drivefit::Place());
        if (!rules::allows(removalRule(r.access, r.info, busy), action)) return invalidAction(response);
        return sendNamedAction(r.access, r.deviceId, r.info, ACTIONS, action, response);
    });
}

// ---- MARK-MISSING ----

Status DriveOperations::getPhysicalDiskMarkMissingOperation(const RestParams& params, const json::Object&,
                                                            json::Object& response)
{
    // This frame has no failure log, so exceptions take the other path in onDrive. The texts named
    // by reads serve failed commands only.
    const DriveFrame frame = DriveFrame::describe()
                                 .reads("PDiskPl:getPDMarkMissingOper:getCtrlInfo:nRetValue:%1% ",
                                        "PDiskPl:getPDMarkMissingOper:getPDInfo:nRetValue:%1% ");
    return onDrive(params, response, frame, [&](DriveRequest& r) -> Status {
        OperationDescriptor mark = descriptorFor(r.access, r.deviceId, "MARK-MISSING");
        mark.actions = {{"SET", r.full && bit(allowedOpsOf(r.info), ops::markMissing)}};
        // The busy verdict is applied as a second step to the finished action. The argument is
        // negated: it is true when the drive does not fit because an operation is writing it.
        rules::keepBusyDrive(mark.actions, "SET",
                             !drivefit::judgeBusy(drivefit::olderDrive(r.access, r.deviceId, r.info)).fits());
        return answerDescriptor(response, mark.value({"type", "subType", "action", "isAllowed", "isRebootRequired",
                                                      "isProgressAvailable", "state"}));
    });
}

Status DriveOperations::setPhysicalDiskMarkMissingOperation(const RestParams& params, const json::Object& request,
                                                            json::Object& response)
{
    const DriveFrame frame = DriveFrame::change("PDiskPl:setPDMarkMissingOper")
                                 .readsDrive("PDiskPl:setPDMarkMissingOper:getPDInfo:nRetValue:%1% ");
    return onDrive(params, response, frame, [&](DriveRequest& r) -> Status {
        int status = 0;
        // The running operation is tested before the firmware's bit, so a busy drive is answered
        // with its reason and not with the bare invalid action that follows.
        const drivefit::Verdict busy = drivefit::judgeBusy(drivefit::olderDrive(r.access, r.deviceId, r.info));
        if (!busy.fits()) return drivefit::refuse(response, r.deviceId, busy, drivefit::Place());
        if (!bit(allowedOpsOf(r.info), ops::markMissing)) return invalidAction(response);
        // The reference, the device id and the sequence all come from the record read for this
        // request, the same one the checks above were made on.
        status = r.access.table().markPhysicalDeviceMissing(r.access.controllerId(),
                                                            reinterpret_cast<const _QX_PD_REF*>(&r.info), r.deviceId,
                                                            sequenceOf(r.info), r.access.server(), r.access.session());
        if (status != 0)
            return r.access.commandFailed(status, "PDiskPl:setPDMarkMissingOper:markPDMissing:nRetValue:  %1% ");
        return answers::success(response);
    });
}

// ---- PATROL-READ ----

Status DriveOperations::getPhysicalDiskPatrolReadOperation(const RestParams& params, const json::Object&,
                                                           json::Object& response)
{
    const DriveFrame frame = DriveFrame::describe("PDiskPl:getPDPatrolReadOper")
                                 .reads("PDiskPl:getPDPatrolReadOper:getCtrlInfo:nRetValue:  %1% ",
                                        "PDiskPl:getPDPatrolReadOper:getPDInfo:nRetValue:  %1% ");
    return onDrive(params, response, frame, [&](DriveRequest& r) -> Status {
        _COMMAND_HELPER_INFO& table = r.access.table();
        // Only a RAID controller reports a patrol read of its own.
        char kind[5] = {};
        // The zeroed status matters for controllers that are not asked: their state reads as 0,
        // which matches neither running nor paused, and the descriptor says NOT-RUNNING. The same
        // happens if the controller's kind cannot be read.
        unsigned char patrol[qx_pr_status::SIZE] = {};
        if (table.getControllerGenName(r.access.controllerId(), kind, r.access.server(), r.access.session()) == 0 &&
            std::string(kind) == "QX") {
            int status = table.getControllerPatrolReadStatusInfo(r.access.controllerId(), patrol, r.access.server(),
                                                                 r.access.session());
            if (status != 0)
                return r.access.commandFailed(status,
                                              "PDiskPl:getPDPatrolReadOper:getCtrlPRStatusInfo:nRetValue:  %1% ");
        }
        const unsigned char* progressOfDrive = embeddedProgress(r.info);
        // The controller's state says whether a patrol read is under way at all, and the drive's
        // own bit whether this drive is part of it. Both must agree: with the controller at 2 and
        // the drive's bit clear, the drive shows NOT-RUNNING.
        const unsigned state = unsigned(get(patrol, qx_pr_status::state));
        const unsigned PATROL_RUNNING = 2, PATROL_PAUSED = 4;
        OperationDescriptor read = descriptorFor(r.access, r.deviceId, "PATROL-READ");
        // All four actions are fixed as not allowed. On a drive the patrol read can be watched
        // through this descriptor, but not controlled.
        read.actions = {{"START", false}, {"STOP", false}, {"PAUSE", false}, {"RESUME", false}};
        json::Object progress;
        if (state == PATROL_RUNNING && bit(progressOfDrive, prog::patrolActive)) {
            _QX_PD_PROGRESS record;
            int status = readProgress(r.access, r.deviceId, record);
            if (status != 0)
                return r.access.commandFailed(status, "PDiskPl:getPDPatrolReadOper:getPDProgress:nRetValue:  %1% ");
            getPDPatrolReadProgress(progress, record, unsigned(get(&r.ctrl, qx_ctrl_info::progressTimeFromElapsed)));
            read.state = "ONGOING";
            read.progressAvailable = true;
        } else if (state == PATROL_PAUSED && bit(progressOfDrive, prog::patrolPaused)) {
            read.state = "PAUSED";
        } else {
            read.state = "NOT-RUNNING";
        }
        json::Object value =
            read.value({"type", "subType", "action", "state", "isProgressAvailable", "isAllowed", "isRebootRequired"});
        if (read.progressAvailable) value["properties"]["progress"] = progress;
        return answerDescriptor(response, value);
    });
}

// ---- INITIALIZATION ----

namespace {

// The initialisation route of the enhanced drive's logical drive.
std::string logicalDriveInitialization(ControllerAccess& access, std::uint8_t target)
{
    // Built from the access object's server and controller, so the forwarded request stays on the
    // controller the drive was found on.
    return uris::virtualDriveBelow(uris::controllerPath(access.serverId(), access.controllerText()), target) +
           "/operations/INITIALIZATION";
}

}  // namespace

// An enhanced drive is initialised through its logical drive, so the descriptor of that logical
// drive is fetched within the process and shown as the drive's own. Any other drive, and a session
// without full access, gets a fixed descriptor with nothing allowed.
Status DriveOperations::getPhysicalDiskInitOp(const RestParams& params, const json::Object&, json::Object& response)
{
    const DriveFrame frame =
        DriveFrame::describe()
            .reads("PDiskPl:getPDInitOp:getCtrlInfo:nRetValue:%1% ", "PDiskPl:getPDInitOp:getPDInfo:nRetValue:  %1% ");
    return onDrive(params, response, frame, [&](DriveRequest& r) -> Status {
        if (bit(&r.info, pd::isEPD) && r.full) {
            const std::uint8_t target = getEPDLDId(r.access.table(), r.access.controllerId(), r.access.serverId(),
                                                   r.access.session(), r.deviceId);
            if (target != NO_LOGICAL_DRIVE) {
                // The object is not used by name, but has to live until the inner request has
                // returned. Removing it as unused, or narrowing its scope, would end what it does
                // before the call.
                const ThroughExposedDrive through;
                const Status answered =
                    inprocess::get(m_plugin, logicalDriveInitialization(r.access, target), response);
                if (answered == OK) {
                    // The answer still describes the logical drive at this point. Its own address
                    // and the element it acts upon are rewritten so that the client finds the
                    // physical drive it asked about. A failed answer is passed on as it came.
                    json::Object& value = response["value"];
                    value["self"]["uri"] = json::String(r.access.requestUri());
                    value["upon"]["type"] = json::String(PHYSICAL_DEVICE);
                    value["upon"]["uri"] =
                        json::String(uris::drive(r.access.serverId(), r.access.controllerText(), r.deviceId));
                }
                return answered;
            }
        }
        OperationDescriptor init = descriptorFor(r.access, r.deviceId, "INITIALIZATION");
        init.actions = {{"START", false}, {"STOP", false}, {"FAST", false}, {"RESUME", false}, {"PAUSE", false}};
        init.state = "NOT-RUNNING";
        return answerDescriptor(response, init.value({"type", "action", "subType", "isProgressAvailable", "state",
                                                      "isAllowed", "isRebootRequired"}));
    });
}

Status DriveOperations::setPhysicalDiskInitOp(const RestParams& params, const json::Object& request,
                                              json::Object& response)
{
    const DriveFrame frame =
        DriveFrame::change().reads("PDiskPl:setPDInitOp:getCtrlInfo:nRetValue:  %1% ",
                                                    "PDiskPl:setPDInitOp:getPDInfo:nRetValue:%1% ");
    return onDrive(params, response, frame, [&](DriveRequest& r) -> Status {
        // Only an enhanced drive with its logical drive is initialised; any
        // other is refused the same way.
        const std::uint8_t target = bit(&r.info, pd::isEPD)
                                        ? getEPDLDId(r.access.table(), r.access.controllerId(), r.access.serverId(),
                                                     r.access.session(), r.deviceId)
                                        : NO_LOGICAL_DRIVE;
        // A configuration that could not be read ends here as well, because getEPDLDId reports it
        // as no logical drive.
        if (target == NO_LOGICAL_DRIVE)
            return answers::invalidId(response, http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL, INVALID_ACTION);
        const http::RestApi route(http::RestApi::POST, logicalDriveInitialization(r.access, target), false);
        // The answer is emptied first, so what the client receives is what the logical drive's
        // route wrote. The request body is passed on unchanged, and its actions are judged by that
        // route and not here.
        response = json::Object();
        const ThroughExposedDrive through;
        return m_plugin.executePluginMoving(&route, &request, response);
    });
}

// ---- the drive's operation list ----

Status DriveOperations::getPhysicalDiskOperations(const RestParams& params, const json::Object& request,
                                                  json::Object& response)
{
    // Runs the fourteen descriptor handlers one after another and gathers their values. The
    // opening here settles once that the drive exists; each handler then opens and reads for
    // itself, so the entries are not one snapshot and may differ by what changed in between.
    return onDrive(params, response, DriveFrame::describe(), [&](DriveRequest& r) -> Status {
        typedef Status (DriveOperations::*Descriptor)(const RestParams&, const json::Object&, json::Object&);
        // In the order clients have always been given them; a software-RAID
        // controller has only the first kind.
        const struct {
            const char* type;
            Descriptor get;
            bool onSoftwareRaid;
        } LISTED[] = {
            {"REBUILD", &DriveOperations::getPhysicalDiskRebuildOperation, true},
            {"COPYBACK", &DriveOperations::getPhysicalDiskCopyBackOperation, false},
            {"STATE-CHANGE", &DriveOperations::getPhysicalDiskStateChangeOperation, true},
            {"CLEAR", &DriveOperations::getPhysicalDiskClearOperation, false},
            {"LOCATE", &DriveOperations::getPhysicalDiskLocateOperation, true},
            {"REMOVAL", &DriveOperations::getPhysicalDiskRemovalOperation, false},
            {"SPARE", &DriveOperations::getPhysicalDiskSpareOperation, true},
            {"ERASE", &DriveOperations::getPhysicalDiskEraseOperation, false},
            {"PATROL-READ", &DriveOperations::getPhysicalDiskPatrolReadOperation, true},
            {"SECURITY", &DriveOperations::getPhysicalDiskSecurityOperation, false},
            {"INITIALIZATION", &DriveOperations::getPhysicalDiskInitOp, false},
            {"SANITIZE", &DriveOperations::getPhysicalDiskSanitizeOperation, false},
            {"MARK-MISSING", &DriveOperations::getPhysicalDiskMarkMissingOperation, false},
            {"REPLACE-MISSING", &DriveOperations::getPhysicalDiskReplaceMissingOperation, false},
        };
        // The descriptors take their address from the command they all share, so it is set anew
        // before each one is called.
        http::HTTPCommand* command = m_plugin.getHTTPCommand();
        // A query on the list's address is no part of a descriptor's: the
        // descriptors' "self" is the list's path and their type.
        const std::string requested = command->getRequestURI();
        // Without a query, find returns npos and the whole address is kept.
        const std::string own = requested.substr(0, requested.find('?'));
        // The prefix is cut off by its length, without comparing the text. With a prefix of "/p",
        // the address "/p/1.0/x/operations?a=1" gives the base "/1.0/x/operations", and the first
        // descriptor gets "/1.0/x/operations/REBUILD". An address no longer than the prefix gives
        // an empty base.
        const std::string prefix = launcher::Preferences::get_instance()->get_uri_prefix();
        const std::string base = own.size() > prefix.size() ? own.substr(prefix.size()) : std::string();
        json::Array values;
        json::Object answer;
        for (const auto& op : LISTED) {
            command->setRequestURI(base + "/" + op.type);
            // The controller's type is asked only for kinds that a software-RAID controller lacks.
            // Such a controller can get at most five entries: rebuild, state change, locate, spare
            // and patrol read.
            if (!op.onSoftwareRaid &&
                isSoftwareRaidController(m_plugin, r.access.controllerId(), r.access.serverId(), r.access.session()))
                continue;
            // On POSIX systems this is processor time in millionths of a second, which the
            // division below relies on. Time spent waiting for the controller is not in it, so a
            // slow descriptor can still log a small number.
            const std::clock_t start = std::clock();
            // A descriptor that fails is left out and does not fail the list. What it wrote into
            // the shared answer is ignored, because the value is taken only after an OK.
            if ((this->*op.get)(params, request, answer) == OK) values.Insert(answer["value"]);
            utils::formatted_log_t(DEBUG, "#### PDiskPl:getPDOpers:Time taken for %1%:  = %2%") % op.type %
                (double(std::clock() - start) / 1000000.0);
        }
        answers::success(response);
        // The count is that of the values gathered, so it falls with each kind that was skipped or
        // failed and always matches the array.
        response["count"] = double(values.Size());
        response["values"] = values;
        return OK;
    });
}

}  // namespace plugins
