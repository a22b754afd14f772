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
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libwebplugins/Answers.h"
#include "libwebplugins/CommandLists.h"
#include "libwebplugins/ControllerRequest.h"
#include "libwebplugins/ElementUri.h"
#include "libwebplugins/InProcess.h"
#include "libwebplugins/OperationDescriptor.h"
#include "libwebplugins/RecordJson.h"

namespace plugins {

namespace {

using namespace records;
typedef DriveOperations::Status Status;
namespace pd = qx_pd_info;
namespace ops = qx_pd_allowed_ops;
namespace prog = qx_pd_progress;

const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
const Status BAD_REQUEST = http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;

const char* const INVALID_ACTION = "Operation is either not allowed or not supported";
const char* const PHYSICAL_DEVICE = "PHYSICAL-DEVICE";
const std::uint8_t NO_LOGICAL_DRIVE = 255;
const std::uint16_t DIRECT_ATTACHED = 0xFFFF;
const std::uint32_t NO_EPD_LOGICAL_DRIVE = 0xFFFFFFFFu;

// Drive states as the firmware numbers them.
const unsigned UNCONFIGURED_GOOD = 0, UNCONFIGURED_BAD = 1, OFFLINE = 16, FAILED = 17, REBUILD = 20, ONLINE = 24,
               SYSTEM = 64;
const unsigned TAPE_DEVICE = 1;
// The controller's behaviour mode in which unconfigured drives become
// enhanced drives.
const unsigned EPD_BEHAVIOUR_MODE = 5;

// Older drives show whole hours, no days, and one second more than the
// firmware's count, on durations and on clock texts alike.
const recordjson::TimeArithmetic DRIVE_TIME = {true, 1, false};

// A logical drive whose firmware allows its deletion.
constexpr Field LD_DELETE_ALLOWED = bits(qx_ld_info::allowedOps0, 5, 1, "deleteLd");

// A configuration record of slot 165, given back with slot 166 on every path.
class Configuration {
public:
    explicit Configuration(_COMMAND_HELPER_INFO& table) : m_table(table) {}
    ~Configuration()
    {
        if (m_data != nullptr) m_table.freeConfigurationDataMem(m_data);
    }
    Configuration(const Configuration&) = delete;
    Configuration& operator=(const Configuration&) = delete;

    _QX_CONFIG_DATA** out() { return &m_data; }
    ConfigDataView view() const
    {
        return ConfigDataView(m_data, m_data == nullptr ? 0 : get(m_data, qx_config_data::totalSize));
    }

private:
    _COMMAND_HELPER_INFO& m_table;
    _QX_CONFIG_DATA* m_data = nullptr;
};

// Calls each logical drive of the configuration whose first span lies on
// an array that holds the drive, in the order of the arrays, until the
// call answers false.
template <typename Visit>
void eachLogicalDriveOnDrive(const ConfigDataView& view, unsigned deviceId, Visit visit)
{
    const ArrayLayout& layout = view.arrayLayout();
    for (std::size_t a = 0; a < view.arrayCount(); ++a) {
        const unsigned char* array = view.array(a);
        const std::uint64_t ref = get(array, layout.arrayRef);
        std::uint64_t drives = get(array, layout.driveCount);
        if (drives > layout.drives.count) drives = layout.drives.count;
        for (std::size_t l = 0; l < view.ldCount(); ++l) {
            const unsigned char* ld = view.ld(l);
            if (get(ld, qx_ld_config::spans.at(0, qx_ld_config::span::arrayRef)) != ref) continue;
            for (std::uint32_t d = 0; d < drives; ++d) {
                if (get(array, layout.drives.at(d, layout.driveDeviceId)) != deviceId) continue;
                if (!visit(std::uint8_t(get(ld, qx_ld_config::targetId)))) return;
            }
        }
    }
}

}  // namespace

// The progress rule shared by every drive operation: the operation's word
// holds its progress in the low half and its seconds in the high half; the
// seconds are the time since the start, or with point-in-time progress the
// time the last percent took.
void writeDriveProgress(json::Object& progress, bool active, std::uint64_t word, unsigned pointInTime)
{
    if (!active) return;
    const std::uint16_t value = std::uint16_t(word & 0xFFFF);
    const std::uint16_t seconds = std::uint16_t(word >> 16);
    const float percentage = float(value) / 65535.0f * 100.0f;
    if (!(percentage > 0.0f)) return;
    const std::time_t now = std::time(nullptr);
    float estimate = 0.0f;
    if (pointInTime != 0) {
        estimate = (100.0f - percentage) * float(seconds);
    } else {
        recordjson::writeStartTime(progress, seconds, now, DRIVE_TIME);
        estimate = std::trunc(float(seconds) / percentage * (100.0f - percentage));
    }
    json::Object shown;
    shown["value"] = json::Number(percentage);
    shown["unit"] = json::String("%");
    progress["percentage"] = shown;
    const std::uint32_t left = estimate > 0.0f && estimate < 4294967296.0f ? std::uint32_t(estimate) : 0;
    recordjson::writeEstimatedTime(progress, left, now, DRIVE_TIME);
}

namespace {

bool bit(const void* record, const Field& field) { return get(record, field) != 0; }

// The "action" of a request body. A body without one, or with one of
// another type, throws, and the handler answers it as a failure.
std::string actionOf(const json::Object& request)
{
    const json::String& action = request["action"];
    return action.Value();
}

// The descriptors' preamble: the path, the server, the command layer, then
// the controller and drive ids, each strictly at its width. A controller or
// drive id that is no number is answered with badId.
bool openDrive(ControllerAccess& access, std::uint16_t& deviceId,
               Status badId = http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND)
{
    OpenSteps steps;
    steps.tableBeforeId = true;
    steps.listed = false;
    steps.badController = badId;
    std::uint32_t id = 0;
    if (!access.open("{physical_device_id}", idwidth::DEVICE, id, steps, badId)) return false;
    deviceId = std::uint16_t(id);
    return true;
}

OperationDescriptor descriptorFor(ControllerAccess& access, std::uint16_t deviceId, const char* type)
{
    return OperationDescriptor(access.requestUri(), uris::drive(access.serverId(), access.controllerText(), deviceId),
                               PHYSICAL_DEVICE, type);
}

// "value" with "parameters" between "upon" and "properties", where some
// descriptors have always shown it.
json::Object parametersFirst(const json::Object& value, const json::Object& parameters)
{
    json::Object out;
    for (const json::Object::Member& member : value) {
        if (member.name == "properties") out["parameters"] = parameters;
        out[member.name] = member.element;
    }
    return out;
}

Status answerDescriptor(json::Object& response, const json::Object& value)
{
    answers::success(response);
    response["value"] = value;
    return OK;
}

Status invalidAction(json::Object& response) { return answers::invalidId(response, BAD_REQUEST, INVALID_ACTION); }

int readDrive(ControllerAccess& access, std::uint16_t deviceId, _QX_PD_INFO& info)
{
    std::memset(&info, 0, sizeof info);
    return access.table().getPhysicalDeviceInfo(access.controllerId(), deviceId, &info, access.server(),
                                                access.session());
}

int readController(ControllerAccess& access, _QX_CTRL_INFO& info)
{
    std::memset(&info, 0, sizeof info);
    return access.table().getControllerInfo(access.controllerId(), &info, access.server(), access.session());
}

int readProgress(ControllerAccess& access, std::uint16_t deviceId, _QX_PD_PROGRESS& progress)
{
    std::memset(&progress, 0, sizeof progress);
    return access.table().getPhysicalDeviceProgress(access.controllerId(), deviceId, &progress, access.server(),
                                                    access.session());
}

// The drive record's allowed operations, as the fields of their own record read them.
const unsigned char* allowedOpsOf(const _QX_PD_INFO& info)
{
    return reinterpret_cast<const unsigned char*>(&info) + pd::allowedOps.offset;
}

// Whether an operating-system test found a system. A drive without a disk
// label holds none; a test that could not be made at all cannot clear the
// drive, so it counts as holding one.
bool osFound(int status, bool flag)
{
    if (status == 0) return flag;
    return status != LAYER_NO_DISK_LABEL;
}

// The drive's progress record as the drive record embeds it.
const unsigned char* embeddedProgress(const _QX_PD_INFO& info)
{
    return reinterpret_cast<const unsigned char*>(&info) + pd::PROGRESS_OFFSET;
}

std::uint16_t sequenceOf(const _QX_PD_INFO& info) { return std::uint16_t(get(&info, pd::sequenceNumber)); }

// A drive command that carries the drive's sequence number; as a row, with
// the action word that sends it and the log text of its failure.
typedef int (*SequencedSlot)(uint32_t, uint16_t, uint16_t, const char*, const char*);
struct DriveAction {
    const char* action;
    SequencedSlot _COMMAND_HELPER_INFO::*slot;
    const char* log;
};

Status sendToDrive(ControllerAccess& access, std::uint16_t deviceId, const _QX_PD_INFO& info,
                   SequencedSlot _COMMAND_HELPER_INFO::*slot, const char* log, json::Object& response)
{
    const int status =
        (access.table().*slot)(access.controllerId(), deviceId, sequenceOf(info), access.server(), access.session());
    if (status != 0) return access.commandFailed(status, log);
    return answers::success(response);
}

// The command of the action named; an action the rows do not hold is
// refused and nothing is sent.
template <std::size_t N>
Status sendNamedAction(ControllerAccess& access, std::uint16_t deviceId, const _QX_PD_INFO& info,
                       const DriveAction (&rows)[N], const std::string& action, json::Object& response)
{
    for (const DriveAction& row : rows)
        if (action == row.action) return sendToDrive(access, deviceId, info, row.slot, row.log, response);
    return invalidAction(response);
}

const json::Object& parametersOf(const json::Object& request)
{
    const json::Object& parameters = request["parameters"];
    return parameters;
}

// "isDestructive": true confirms that an operating system may be lost; a
// missing member or one of another type does not.
bool confirmedDestructive(const json::Object& parameters)
{
    auto found = parameters.Find("isDestructive");
    if (found == parameters.End() || found->element.type() != json::Type::Boolean) return false;
    return static_cast<const json::Boolean&>(found->element).Value();
}

}  // namespace

DriveOperations::DriveOperations(const BasePlugin* plugin)
    : m_plugin(*plugin), m_tableSource(&ControllerAccess::commandLayerTable)
{
}

// ---- the frame of a handler ----

DriveOperations::DriveFrame DriveOperations::DriveFrame::describe(const char* failureLog)
{
    DriveFrame frame;
    frame.failureLog = failureLog;
    return frame;
}

DriveOperations::DriveFrame DriveOperations::DriveFrame::change(const char* failureLog)
{
    DriveFrame frame = describe(failureLog);
    frame.fullAccessOnly = true;
    return frame;
}

DriveOperations::DriveFrame DriveOperations::DriveFrame::reads(const char* controller, const char* drive) const
{
    DriveFrame frame = *this;
    frame.controllerLog = controller;
    frame.driveLog = drive;
    return frame;
}

DriveOperations::DriveFrame DriveOperations::DriveFrame::readsDrive(const char* drive) const
{
    return reads(nullptr, drive);
}

DriveOperations::DriveFrame DriveOperations::DriveFrame::readsConfigurationOps(const char* log) const
{
    DriveFrame frame = *this;
    frame.configurationOpsLog = log;
    return frame;
}

DriveOperations::DriveFrame DriveOperations::DriveFrame::badIdAnswers(Status status) const
{
    DriveFrame frame = *this;
    frame.badId = status;
    return frame;
}

DriveOperations::DriveFrame DriveOperations::DriveFrame::badIdAsInvalid() const
{
    DriveFrame frame = *this;
    frame.badIdInvalid = true;
    return frame;
}

DriveOperations::DriveRequest::DriveRequest(const BasePlugin& plugin, const RestParams& params, json::Object& response,
                                            ControllerAccess::TableSource source)
    : access(plugin, params, response, source), ctrl(), info()
{
}

Status DriveOperations::onDrive(const RestParams& params, json::Object& response, const DriveFrame& frame,
                                const std::function<Status(DriveRequest&)>& work) const
{
    const auto steps = [&]() -> Status {
        if (frame.fullAccessOnly && !fullAccess(m_plugin)) return answers::insufficientPermission(response);
        DriveRequest r(m_plugin, params, response, m_tableSource);
        r.full = fullAccess(m_plugin);
        if (!openDrive(r.access, r.deviceId, frame.badId)) {
            if (frame.badIdInvalid && r.access.refusal() == http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND)
                return answers::invalidId(response, http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL);
            return r.access.refusal();
        }
        int status = 0;
        if (frame.configurationOpsLog != nullptr &&
            (status = r.access.table().getConfigurationAllowedOptions(r.access.controllerId(), r.configOps,
                                                                      r.access.server(), r.access.session())) != 0)
            return r.access.commandFailed(status, frame.configurationOpsLog);
        if (frame.controllerLog != nullptr && (status = readController(r.access, r.ctrl)) != 0)
            return r.access.commandFailed(status, frame.controllerLog);
        if (frame.driveLog != nullptr && (status = readDrive(r.access, r.deviceId, r.info)) != 0)
            return r.access.commandFailed(status, frame.driveLog);
        return work(r);
    };
    if (frame.failureLog != nullptr) return answers::failureOnException(response, frame.failureLog, steps);
    return answers::exceptionsAnswered(response, steps);
}

// ---- progress ----

void DriveOperations::getPDRebuildProgress(json::Object& progress, const _QX_PD_PROGRESS& record, unsigned pointInTime)
{
    writeDriveProgress(progress, bit(&record, prog::rebuildActive), get(&record, prog::rebuild), pointInTime);
}

void DriveOperations::getPDPatrolReadProgress(json::Object& progress, const _QX_PD_PROGRESS& record,
                                              unsigned pointInTime)
{
    writeDriveProgress(progress, bit(&record, prog::patrolActive), get(&record, prog::patrol), pointInTime);
}

void DriveOperations::getPDClearProgress(json::Object& progress, const _QX_PD_PROGRESS& record, unsigned pointInTime)
{
    writeDriveProgress(progress, bit(&record, prog::clearActive), get(&record, prog::clear), pointInTime);
}

// Copyback, erase and sanitize have no word of their own: the firmware
// counts a copyback in the rebuild word and the other two in the clear word.
void DriveOperations::getPDCopybackProgress(json::Object& progress, const _QX_PD_PROGRESS& record,
                                            unsigned pointInTime)
{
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
    utils::formatted_log_t(FUNCTION_ENTRY, "getEPDLDId");
    Configuration config(table);
    if (table.getConfigurationData(controllerId, config.out(), serverId.c_str(), session.c_str()) != 0)
        return NO_LOGICAL_DRIVE;
    std::uint8_t found = NO_LOGICAL_DRIVE;
    eachLogicalDriveOnDrive(config.view(), deviceId, [&](std::uint8_t target) {
        found = target;
        return false;
    });
    return found;
}

std::uint32_t DriveOperations::deleteEPDLD(_COMMAND_HELPER_INFO& table, std::uint32_t controllerId,
                                           const std::string& serverId, const std::string& session,
                                           unsigned deviceId)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "deleteEPDLD");
    Configuration config(table);
    const int read = table.getConfigurationData(controllerId, config.out(), serverId.c_str(), session.c_str());
    if (read != 0) return std::uint32_t(read);
    std::uint32_t result = NO_EPD_LOGICAL_DRIVE;
    eachLogicalDriveOnDrive(config.view(), deviceId, [&](std::uint8_t target) {
        const int status = table.deleteLogicalDrive(controllerId, target, 1, serverId.c_str(), session.c_str());
        result = std::uint32_t(status);
        return status == 0;
    });
    return result;
}

// ---- REBUILD ----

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
        bool readsProgress = false;
        if (mayStop && bit(allowed, ops::suspendRebuild)) {
            rebuild.actions = {{"START", false}, {"STOP", r.full}, {"PAUSE", r.full}, {"RESUME", false}};
            rebuild.state = "ONGOING";
            readsProgress = true;
        } else if (running && !bit(&r.ctrl, qx_ctrl_info::supportSuspendResumeBGops)) {
            rebuild.actions = {{"START", false}, {"STOP", mayStop && r.full}, {"PAUSE", false}, {"RESUME", false}};
            rebuild.state = "ONGOING";
            readsProgress = true;
        } else if (mayStop && bit(allowed, ops::resumeRebuild)) {
            rebuild.actions = {{"START", false}, {"STOP", r.full}, {"PAUSE", false}, {"RESUME", r.full}};
            rebuild.state = "PAUSED";
        } else {
            rebuild.actions = {{"START", bit(allowed, ops::startRebuild) && r.full},
                               {"STOP", false},
                               {"PAUSE", false},
                               {"RESUME", false}};
            rebuild.state = "NOT-RUNNING";
        }
        rebuild.progressAvailable = readsProgress;
        json::Object value =
            rebuild.value({"type", "subType", "action", "state", "isProgressAvailable", "isAllowed", "isRebootRequired"});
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

Status DriveOperations::setPhysicalDiskRebuildOperation(const RestParams& params, const json::Object& request,
                                                        json::Object& response)
{
    const DriveFrame frame = DriveFrame::change("PDiskPl:setPDRebuildOper")
                                 .readsDrive("PDiskPl:setPDRebuildOper:getPDInfo:nRetValue:  %1% ");
    return onDrive(params, response, frame, [&](DriveRequest& r) -> Status {
        const DriveAction ACTIONS[] = {
            {"START", &_COMMAND_HELPER_INFO::startRebuild, "PDiskPl:setPDRebuildOper:startRebuild:nRetValue:  %1% "},
            {"STOP", &_COMMAND_HELPER_INFO::stopRebuild, "PDiskPl:setPDRebuildOper:stopRebuild:nRetValue:  %1% "},
            {"PAUSE", &_COMMAND_HELPER_INFO::pauseRebuild, "PDiskPl:setPDRebuildOper:pauseRebuild:nRetValue:  %1% "},
            {"RESUME", &_COMMAND_HELPER_INFO::resumeRebuild, "PDiskPl:setPDRebuildOper:resumeRebuild:nRetValue:  %1% "},
        };
        return sendNamedAction(r.access, r.deviceId, r.info, ACTIONS, actionOf(request), response);
    });
}

// ---- STATE-CHANGE ----

Status DriveOperations::getPhysicalDiskStateChangeOperation(const RestParams& params, const json::Object&,
                                                            json::Object& response)
{
    const DriveFrame frame =
        DriveFrame::describe("PDiskPl:getPDStateChangeOper")
            .readsConfigurationOps("PDiskPl:getPDStateChangeOper:getConfigAllowedOps:nRetValue:  %1% ")
            .readsDrive("PDiskPl:getPDStateChangeOper:getPDinfo:nRetValue:  %1% ");
    return onDrive(params, response, frame, [&](DriveRequest& r) -> Status {
        _COMMAND_HELPER_INFO& table = r.access.table();
        _QX_CTRL_INFO ctrl;
        int status = readController(r.access, ctrl);
        if (status != 0)
            return r.access.commandFailed(status, "PDiskPl:getPDStateChangeOper:getCtrlInfo:nRetValue:  %1% ");
        _QX_PD_PROGRESS progress;
        status = readProgress(r.access, r.deviceId, progress);
        if (status != 0)
            return r.access.commandFailed(status, "PDiskPl:getPDStateChangeOper:getPDProgress:nRetValue:  %1% ");
        unsigned behaviourMode = 0;
        if (get(&ctrl, qx_ctrl_info::supportPersonalityChange) != 0) {
            unsigned char personality[24] = {};
            status = table.getControllerPersonalityInfo(r.access.controllerId(), personality, r.access.server(),
                                                        r.access.session());
            if (status != 0)
                return r.access.commandFailed(status,
                                              "PDiskPl:getPDStateChangeOper:getCtrlPersonalityInfo:nRetValue:  %1% ");
            unsigned char autoConfig[qx_auto_cfg::SIZE] = {};
            const int autoStatus =
                table.getControllerAutoConfig(r.access.controllerId(), autoConfig, r.access.server(),
                                              r.access.session(), 0, 0,
                                              std::uint32_t(get(&ctrl, qx_ctrl_info::supportNoneModeParams)), 0);
            utils::formatted_log_t(ERROR, "PDiskPl:getPDStateChangeOper:getCtrlAutoConfig:nRetVal:%1%") % autoStatus;
            behaviourMode = unsigned(get(autoConfig, qx_auto_cfg::option));
        }

        const unsigned char* allowed = allowedOpsOf(r.info);
        const bool makeEPD = bit(r.configOps, qx_config_allowed_ops::makeEPD);
        const unsigned state = unsigned(get(&r.info, pd::fwState));
        const bool foreign = bit(&r.info, pd::ddfForeign);
        const bool isEPD = bit(&r.info, pd::isEPD);
        const bool clearingOrErasing = bit(&progress, prog::clearActive) || bit(&progress, prog::eraseActive);
        std::vector<std::string> allowedStates;
        std::vector<bool> isAllowed;
        bool fill = false;
        bool destructive = false;
        auto add = [&](const char* text) { allowedStates.push_back(text); };
        auto holds = [&](const char* text) {
            return std::find(allowedStates.begin(), allowedStates.end(), text) != allowedStates.end();
        };

        const unsigned busy = unsigned((get(&r.info, pd::progressActive) | get(&r.info, pd::progressPaused)) & 0x1F);
        if (busy != 0 && !isEPD && (state == REBUILD || state == ONLINE)) {
            add("OFFLINE");
            isAllowed.push_back(r.full);
        }
        if (state == UNCONFIGURED_GOOD && get(&r.info, pd::deviceType) != TAPE_DEVICE) {
            if (makeEPD && behaviourMode == EPD_BEHAVIOUR_MODE && !foreign && !clearingOrErasing) {
                add("EPD");
                fill = true;
            }
            if (bit(allowed, ops::makeBad)) {
                add("UNCONFIGURED-BAD");
                fill = true;
            }
            if (bit(allowed, ops::makeSystem)) {
                add("JBOD");
                fill = true;
            } else if (makeEPD && get(&r.info, pd::disabledForRemoval) == 0 && !foreign && !clearingOrErasing &&
                       get(&r.info, pd::notSupported) == 0) {
                add("JBOD");
                fill = true;
            }
        } else if (isEPD && !foreign) {
            const std::uint8_t target =
                getEPDLDId(table, r.access.controllerId(), r.access.serverId(), r.access.session(), r.deviceId);
            if (makeEPD && state == UNCONFIGURED_GOOD) add(behaviourMode == EPD_BEHAVIOUR_MODE ? "EPD" : "JBOD");
            const bool configured = state == OFFLINE || state == FAILED || state == ONLINE;
            if (behaviourMode == EPD_BEHAVIOUR_MODE && configured) {
                add("UNCONFIGURED-GOOD");
            } else if (makeEPD && configured) {
                bool os = false;
                const int osStatus = table.isOSDrive(r.access.controllerId(), target, nullptr, &os, r.access.server(),
                                                     r.access.session());
                destructive = osFound(osStatus, os);
                add("UNCONFIGURED-GOOD");
            }
            if (state == FAILED) {
                if (bit(allowed, ops::makeOnline)) add("ONLINE");
                if (bit(allowed, ops::makeOffline)) add("OFFLINE");
            } else if (state == OFFLINE) {
                if (bit(allowed, ops::makeOnline)) add("ONLINE");
            } else if (state == ONLINE) {
                if (bit(allowed, ops::makeOffline)) add("OFFLINE");
            }
            if (target != NO_LOGICAL_DRIVE) {
                unsigned char ld[qx_ld_info::SIZE] = {};
                fill = table.getLogicalDriveInfo(r.access.controllerId(), target, reinterpret_cast<_QX_LD_INFO*>(ld),
                                                 r.access.server(), r.access.session()) == 0 &&
                       bit(ld, LD_DELETE_ALLOWED);
            }
        } else if (state == UNCONFIGURED_BAD) {
            if (bit(allowed, ops::makeUnconfigured)) {
                add("UNCONFIGURED-GOOD");
                fill = true;
            }
        } else if (state == OFFLINE || state == FAILED) {
            if (bit(allowed, ops::makeOnline)) {
                add("ONLINE");
                fill = true;
            }
            if (state == OFFLINE && bit(allowed, ops::makeFailed)) {
                add("FAILED");
                fill = true;
            }
            if (state == FAILED && bit(allowed, ops::makeOffline)) {
                add("OFFLINE");
                fill = true;
            }
        } else if (state == ONLINE) {
            if (bit(allowed, ops::makeFailed)) {
                add("FAILED");
                fill = true;
            }
            if (bit(allowed, ops::makeOffline) && !holds("OFFLINE")) {
                add("OFFLINE");
                fill = true;
            }
        } else if (state == SYSTEM) {
            if (bit(allowed, ops::makeUnconfigured)) {
                add("UNCONFIGURED-GOOD");
                fill = true;
            }
            bool os = false;
            const int osStatus =
                table.isPDHasOS(r.access.controllerId(), r.deviceId, &os, r.access.server(), r.access.session());
            destructive = osFound(osStatus, os);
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
        bool anyAllowed = false;
        for (bool flag : isAllowed) {
            allowedFlags.Insert(json::Boolean(flag));
            anyAllowed = anyAllowed || flag;
        }

        OperationDescriptor change = descriptorFor(r.access, r.deviceId, "STATE-CHANGE");
        change.actions = {{"START", false}};
        json::Object value =
            change.value({"type", "subType", "action", "isAllowed", "state", "isProgressAvailable", "isRebootRequired"});
        value["properties"]["isAllowed"] = allowedFlags;
        if (!allowedStates.empty() && anyAllowed) {
            json::Object parameters;
            parameters["allowedState"] = states;
            parameters["isDestructive"] = json::Boolean(destructive);
            value["parameters"] = parameters;
        }
        return answerDescriptor(response, value);
    });
}

Status DriveOperations::setPhysicalDiskStateChangeOperation(const RestParams& params, const json::Object& request,
                                                            json::Object& response)
{
    const DriveFrame frame =
        DriveFrame::change("PDiskPl:setPDStateChangeOper")
            .readsConfigurationOps("PDiskPl:setPDStateChangeOper:getConfigAllowedOps:nRetValue:  %1% ")
            .readsDrive("PDiskPl:setPDStateChangeOper:getPDInfo:nRetValue:  %1% ");
    return onDrive(params, response, frame, [&](DriveRequest& r) -> Status {
        _COMMAND_HELPER_INFO& table = r.access.table();
        // The descriptor offers "START" alone: anything else sends nothing.
        if (actionOf(request) != "START") return invalidAction(response);
        const json::Object& parameters = parametersOf(request);
        const json::String& stateText = parameters["state"];
        const std::string target = stateText.Value();
        const bool confirmed = confirmedDestructive(parameters);
        const bool makeEPD = bit(r.configOps, qx_config_allowed_ops::makeEPD);
        const unsigned state = unsigned(get(&r.info, pd::fwState));
        const bool isEPD = bit(&r.info, pd::isEPD);

        // An enhanced drive goes back to unconfigured good by losing its
        // logical drive, unless that holds a system nobody agreed to lose.
        auto releaseEPD = [&](bool& refused) -> std::uint32_t {
            const std::uint8_t ld =
                getEPDLDId(table, r.access.controllerId(), r.access.serverId(), r.access.session(), r.deviceId);
            bool os = false;
            const int osStatus =
                table.isOSDrive(r.access.controllerId(), ld, nullptr, &os, r.access.server(), r.access.session());
            if (osFound(osStatus, os) && !confirmed) {
                refused = true;
                return 0;
            }
            return deleteEPDLD(table, r.access.controllerId(), r.access.serverId(), r.access.session(), r.deviceId);
        };

        std::uint32_t result = 0;
        bool refused = false;
        if (makeEPD && (target == "EPD" || target == "JBOD")) {
            result = std::uint32_t(table.convertPDToEPD(r.access.controllerId(),
                                                        reinterpret_cast<const _QX_PD_REF*>(&r.info), r.access.server(),
                                                        r.access.session()));
        } else if (makeEPD && target == "UNCONFIGURED-GOOD" && state == ONLINE) {
            if (!isEPD) return invalidAction(response);
            result = releaseEPD(refused);
        } else {
            const struct {
                const char* text;
                std::uint16_t state;
            } STATES[] = {{"UNCONFIGURED-GOOD", UNCONFIGURED_GOOD},
                          {"UNCONFIGURED-BAD", UNCONFIGURED_BAD},
                          {"OFFLINE", OFFLINE},
                          {"FAILED", FAILED},
                          {"ONLINE", ONLINE},
                          {"JBOD", SYSTEM}};
            const std::uint16_t* newState = nullptr;
            for (const auto& row : STATES)
                if (target == row.text) newState = &row.state;
            if (newState == nullptr) return invalidAction(response);
            if (isEPD && *newState == UNCONFIGURED_GOOD) {
                result = releaseEPD(refused);
            } else {
                if (*newState == UNCONFIGURED_GOOD && state == SYSTEM) {
                    bool os = false;
                    const int osStatus = table.isPDHasOS(r.access.controllerId(), r.deviceId, &os, r.access.server(),
                                                         r.access.session());
                    refused = osFound(osStatus, os) && !confirmed;
                }
                if (!refused)
                    result = std::uint32_t(table.setPDState(r.access.controllerId(), r.deviceId, sequenceOf(r.info),
                                                            *newState, r.access.server(), r.access.session()));
            }
        }
        if (refused) return answers::osDriveNotUnconfigured(response);
        if (result != 0)
            return r.access.commandFailed(int(result), "PDiskPl:setPDStateChangeOper:setPDState:nRetValue:  %1% ");
        return answers::success(response);
    });
}

// ---- CLEAR ----

Status DriveOperations::getPhysicalDiskClearOperation(const RestParams& params, const json::Object&,
                                                      json::Object& response)
{
    const DriveFrame frame = DriveFrame::describe("PDiskPl:getPDClearOper")
                                 .reads("PDiskPl:getPDClearOper:getCtrlInfo:nRetValue:  %1% ",
                                        "PDiskPl:getPDClearOper:getPDInfo:nRetValue:  %1% ");
    return onDrive(params, response, frame, [&](DriveRequest& r) -> Status {
        const unsigned char* allowed = allowedOpsOf(r.info);
        OperationDescriptor clear = descriptorFor(r.access, r.deviceId, "CLEAR");
        const bool running = bit(&r.info, pd::progressClearing);
        json::Object progress;
        if (running) {
            clear.actions = {{"START", false}, {"STOP", r.full}};
            clear.state = "ONGOING";
            _QX_PD_PROGRESS record;
            int status = readProgress(r.access, r.deviceId, record);
            if (status != 0)
                return r.access.commandFailed(status, "PDiskPl:getPDClearOper:getPDProgress:nRetValue:  %1% ");
            getPDClearProgress(progress, record, unsigned(get(&r.ctrl, qx_ctrl_info::progressTimeFromElapsed)));
        } else {
            clear.actions = {{"START", r.full && bit(allowed, ops::pdClear)}, {"STOP", false}};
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
        return sendNamedAction(r.access, r.deviceId, r.info, ACTIONS, actionOf(request), response);
    });
}

// ---- LOCATE ----

Status DriveOperations::getPhysicalDiskLocateOperation(const RestParams& params, const json::Object&,
                                                       json::Object& response)
{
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
        const bool may = r.full && bit(allowed, ops::locate);
        OperationDescriptor locate = descriptorFor(r.access, r.deviceId, "LOCATE");
        locate.actions = {{"START", may}, {"STOP", may}};
        json::Object value =
            locate.value({"type", "subType", "action", "isRebootRequired", "isProgressAvailable", "state", "isAllowed"});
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

Status DriveOperations::getPhysicalDiskRemovalOperation(const RestParams& params, const json::Object&,
                                                        json::Object& response)
{
    const DriveFrame frame = DriveFrame::describe("PDiskPl:getPDRemovalOper")
                                 .reads("PDiskPl:getPDRemovalOper:getCtrlInfo:nRetValue:  %1% ",
                                        "PDiskPl:getPDRemovalOper:getPDInfo:nRetValue:  %1% ");
    return onDrive(params, response, frame, [&](DriveRequest& r) -> Status {
        const unsigned char* allowed = allowedOpsOf(r.info);
        char kind[5] = {};
        const bool kindKnown = r.access.table().getControllerGenName(r.access.controllerId(), kind, r.access.server(),
                                                                     r.access.session()) == 0 &&
                               kind[0] != '\0';
        bool prepare = false, undo = false;
        // Only a RAID controller's drive in an enclosure can be readied for
        // removal; one already readied can only be brought back.
        if (kindKnown && r.full && std::string(kind) == "QX" && get(&r.info, pd::enclDeviceId) != DIRECT_ATTACHED) {
            if (get(&r.info, pd::disabledForRemoval) != 0)
                undo = true;
            else
                prepare = bit(allowed, ops::prepareForRemoval);
        }
        OperationDescriptor removal = descriptorFor(r.access, r.deviceId, "REMOVAL");
        removal.actions = {{"PREPARE", prepare}, {"UNDO", undo}};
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
        return sendNamedAction(r.access, r.deviceId, r.info, ACTIONS, actionOf(request), response);
    });
}

// ---- ERASE ----

namespace {

struct EraseType {
    const char* name;
    std::uint8_t code;
};
const EraseType PLAIN_ERASE_TYPES[] = {{"SIMPLE", 0}, {"NORMAL", 1}, {"THOROUGH", 2}};
const std::uint8_t SECURE_ERASE = 3, SOLID_STATE_SECURE_ERASE = 130;

// The secure erase of a drive that is not exposed: the firmware's own
// erase of a drive that takes it, else reprovisioning a self-encrypting
// drive, else recovering a locked one secured elsewhere.
enum class SecurePath { None, Erase, Reprovision, Recovery };

SecurePath securePathOf(const _QX_CTRL_INFO& ctrl, const _QX_PD_INFO& info)
{
    const unsigned char* allowed = allowedOpsOf(info);
    if (bit(allowed, ops::startSecureEraseNonSED))
        return bit(&info, pd::cryptoEraseCapable) && bit(&ctrl, qx_ctrl_info::supportCryptoErase) ? SecurePath::Erase
                                                                                                  : SecurePath::None;
    if (bit(allowed, ops::reprovision)) return SecurePath::Reprovision;
    if (bit(&ctrl, qx_ctrl_info::supportSecurity) && bit(&info, pd::locked) && bit(&info, pd::securityForeign))
        return SecurePath::Recovery;
    return SecurePath::None;
}

}  // namespace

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
            const std::uint8_t target =
                getEPDLDId(table, r.access.controllerId(), r.access.serverId(), r.access.session(), r.deviceId);
            if (target == NO_LOGICAL_DRIVE) return invalidAction(response);
            const Status answered =
                inprocess::get(m_plugin,
                               uris::controllerPath(r.access.serverId(), r.access.controllerText()) +
                                   "/virtualDrives/" + std::to_string(target) + "/operations/ERASE",
                               response);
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
        if (bit(embeddedProgress(r.info), prog::eraseActive)) {
            if (bit(allowed, ops::stopSecureEraseNonSED)) {
                _QX_PD_PROGRESS record;
                int status = readProgress(r.access, r.deviceId, record);
                if (status != 0)
                    return r.access.commandFailed(status, "PDiskPl:getPDEraseOper:getPDProgress:nRetValue:  %1% ");
                getPDEraseProgress(progress, record, unsigned(get(&r.ctrl, qx_ctrl_info::progressTimeFromElapsed)));
                erase.actions = {{"START", false}, {"STOP", r.full}};
                erase.state = "ONGOING";
                erase.progressAvailable = true;
            } else {
                erase.actions = {{"START", false}, {"STOP", false}};
                erase.state = "NOT-RUNNING";
            }
        } else {
            json::Array offered;
            const bool plainErase = bit(allowed, ops::startSecureEraseNonSED);
            const SecurePath secure = securePathOf(r.ctrl, r.info);
            // A drive without the firmware's own erase is offered the secure
            // erase only when it encrypts itself.
            if (secure != SecurePath::None && (plainErase || bit(&r.info, pd::fdeCapable))) {
                offered.Insert(json::String("SECURE"));
            } else if (plainErase && !bit(&r.info, pd::useSSEraseType)) {
                for (const EraseType& t : PLAIN_ERASE_TYPES) offered.Insert(json::String(t.name));
            }
            if (offered.Size() != 0) {
                parameters["eraseType"] = offered;
                erase.actions = {{"START", r.full}, {"STOP", false}};
                if (r.full && get(&r.info, pd::fwState) != UNCONFIGURED_GOOD) {
                    bool os = false;
                    const int osStatus = table.isPDHasOS(r.access.controllerId(), r.deviceId, &os, r.access.server(),
                                                         r.access.session());
                    destructive = osFound(osStatus, os);
                }
            } else {
                erase.actions = {{"START", false}, {"STOP", false}};
            }
            erase.state = "NOT-RUNNING";
        }
        json::Object value =
            erase.value({"type", "subType", "action", "state", "isAllowed", "isRebootRequired", "isProgressAvailable"});
        if (erase.progressAvailable) value["properties"]["progress"] = progress;
        parameters["isDestructive"] = json::Boolean(destructive);
        return answerDescriptor(response, parametersFirst(value, parameters));
    });
}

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
        bool confirmed = false, deleteAfter = false;
        auto given = request.Find("parameters");
        if (given != request.End()) {
            const json::Object& parameters = given->element;
            confirmed = confirmedDestructive(parameters);
            auto flag = parameters.Find("deleteAfterErase");
            deleteAfter = flag != parameters.End() && flag->element.type() == json::Type::Boolean &&
                          static_cast<const json::Boolean&>(flag->element).Value();
        }
        const bool exposed = bit(&r.info, pd::isEPD);
        auto exposedTarget = [&]() {
            return getEPDLDId(table, r.access.controllerId(), r.access.serverId(), r.access.session(), r.deviceId);
        };

        if (action == "START") {
            const json::Object& parameters = parametersOf(request);
            const json::String& typeText = parameters["eraseType"];
            const std::string type = typeText.Value();
            const EraseType* plain = nullptr;
            for (const EraseType& t : PLAIN_ERASE_TYPES)
                if (type == t.name) plain = &t;
            if (plain == nullptr && type != "SECURE") return invalidAction(response);
            if (get(&r.info, pd::fwState) == SYSTEM || exposed) {
                bool os = false;
                const int osStatus =
                    table.isPDHasOS(r.access.controllerId(), r.deviceId, &os, r.access.server(), r.access.session());
                if (osFound(osStatus, os) && !confirmed) return answers::osDriveNotErased(response);
            }
            if (exposed) {
                const std::uint8_t target = exposedTarget();
                if (target == NO_LOGICAL_DRIVE) return invalidAction(response);
                status = table.startLogicalDeviceErase(r.access.controllerId(), target,
                                                       plain != nullptr ? plain->code : SECURE_ERASE,
                                                       deleteAfter ? 1 : 0, r.access.server(), r.access.session());
                if (status != 0)
                    return r.access.commandFailed(status, "PDiskPl:setPDEraseOper:startLDErase:nRetValue:  %1% ");
                return answers::success(response);
            }
            if (plain != nullptr) {
                status = table.startPhysicalDeviceErase(r.access.controllerId(), r.deviceId, plain->code,
                                                        r.access.server(), r.access.session());
                if (status != 0)
                    return r.access.commandFailed(status, "PDiskPl:setPDEraseOper:startPDErase:nRetValue:  %1% ");
                return answers::success(response);
            }
            switch (securePathOf(r.ctrl, r.info)) {
            case SecurePath::Erase:
                status = table.startPhysicalDeviceErase(r.access.controllerId(), r.deviceId,
                                                        bit(&r.info, pd::useSSEraseType) ? SOLID_STATE_SECURE_ERASE
                                                                                         : SECURE_ERASE,
                                                        r.access.server(), r.access.session());
                if (status != 0)
                    return r.access.commandFailed(status,
                                                  "PDiskPl:setPDEraseOper:startPDEraseRecovery:nRetValue:  %1% ");
                break;
            case SecurePath::Reprovision:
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
            if (exposed) {
                const std::uint8_t target = exposedTarget();
                if (target == NO_LOGICAL_DRIVE) return invalidAction(response);
                unsigned char ld[qx_ld_info::SIZE] = {};
                status = table.getLogicalDriveInfo(r.access.controllerId(), target, reinterpret_cast<_QX_LD_INFO*>(ld),
                                                   r.access.server(), r.access.session());
                if (status == 0) {
                    status = table.stopLogicalDeviceErase(r.access.controllerId(), target,
                                                          std::uint16_t(get(ld, qx_ld_config::sequenceNumber)),
                                                          r.access.server(), r.access.session());
                    utils::formatted_log_t(ERROR, "PDiskPl:setPDEraseOper:stopLDErase:nRetVal:%1%") % status;
                }
            } else {
                status = table.stopPhysicalDeviceErase(r.access.controllerId(), r.deviceId, sequenceOf(r.info),
                                                       r.access.server(), r.access.session());
            }
            if (status != 0)
                return r.access.commandFailed(status, "PDiskPl:setPDEraseOper:stopPDErase:nRetValue:  %1% ");
            return answers::success(response);
        }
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
    bool exposed = false;
};

bool readForSecurity(ControllerAccess& access, std::uint16_t deviceId, SecurityReads& reads, const char* side,
                     Status& failed)
{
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
    reads.exposed = bit(configOps, qx_config_allowed_ops::makeEPD) && bit(&reads.info, pd::isEPD) &&
                    get(&reads.info, pd::fwState) == ONLINE;
    return true;
}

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
            allowed = target != NO_LOGICAL_DRIVE &&
                      r.access.table().getLogicalDriveInfo(r.access.controllerId(), target,
                                                           reinterpret_cast<_QX_LD_INFO*>(ld), r.access.server(),
                                                           r.access.session()) == 0 &&
                      logicalDriveSecurable(reads.ctrl, ld) && r.full;
        } else {
            allowed = r.full && bit(allowedOpsOf(reads.info), ops::secureAllowed);
        }
        OperationDescriptor security = descriptorFor(r.access, r.deviceId, "SECURITY");
        security.actions = {{"ENABLE", allowed}};
        return answerDescriptor(response, security.value({"type", "subType", "action", "isAllowed",
                                                          "isRebootRequired", "isProgressAvailable", "state"}));
    });
}

Status DriveOperations::setPhysicalDiskSecurityOperation(const RestParams& params, const json::Object& request,
                                                         json::Object& response)
{
    const DriveFrame frame = DriveFrame::change("PDiskPl:setPDSecurityOper");
    return onDrive(params, response, frame, [&](DriveRequest& r) -> Status {
        SecurityReads reads;
        Status failed = OK;
        if (!readForSecurity(r.access, r.deviceId, reads, "set", failed)) return failed;
        if (actionOf(request) != "ENABLE") return invalidAction(response);
        _COMMAND_HELPER_INFO& table = r.access.table();
        int status = 0;
        if (reads.exposed) {
            const std::uint8_t target =
                getEPDLDId(table, r.access.controllerId(), r.access.serverId(), r.access.session(), r.deviceId);
            if (target == NO_LOGICAL_DRIVE) return invalidAction(response);
            unsigned char ld[qx_ld_info::SIZE] = {};
            status = table.getLogicalDriveInfo(r.access.controllerId(), target, reinterpret_cast<_QX_LD_INFO*>(ld),
                                               r.access.server(), r.access.session());
            if (status != 0)
                return r.access.commandFailed(status, "PDiskPl:setPDSecurityOper:getLDInfo:nRetValue:  %1% ");
            if (!logicalDriveSecurable(reads.ctrl, ld)) return invalidAction(response);
            status = table.secureJBODDriveGroup(r.access.controllerId(), ld, r.access.server(), r.access.session());
            if (status != 0)
                return r.access.commandFailed(status, "PDiskPl:setPDSecurityOper:secureJBODDG:nRetValue:  %1% ");
        } else {
            status = table.secureJBOD(r.access.controllerId(), r.deviceId, sequenceOf(reads.info), r.access.server(),
                                      r.access.session());
            if (status != 0)
                return r.access.commandFailed(status, "PDiskPl:setPDSecurityOper:secureJBOD:nRetValue:  %1% ");
        }
        return answers::success(response);
    });
}

// ---- MARK-MISSING ----

Status DriveOperations::getPhysicalDiskMarkMissingOperation(const RestParams& params, const json::Object&,
                                                            json::Object& response)
{
    const DriveFrame frame = DriveFrame::describe()
                                 .badIdAnswers(http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL)
                                 .reads("PDiskPl:getPDMarkMissingOper:getCtrlInfo:nRetValue:%1% ",
                                        "PDiskPl:getPDMarkMissingOper:getPDInfo:nRetValue:%1% ");
    return onDrive(params, response, frame, [&](DriveRequest& r) -> Status {
        OperationDescriptor mark = descriptorFor(r.access, r.deviceId, "MARK-MISSING");
        mark.actions = {{"SET", r.full && bit(allowedOpsOf(r.info), ops::markMissing)}};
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
        if (actionOf(request) != "SET" || !bit(allowedOpsOf(r.info), ops::markMissing)) return invalidAction(response);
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
        const unsigned state = unsigned(get(patrol, qx_pr_status::state));
        const unsigned PATROL_RUNNING = 2, PATROL_PAUSED = 4;
        OperationDescriptor read = descriptorFor(r.access, r.deviceId, "PATROL-READ");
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

// ---- SPARE ----

namespace {

const char* const GLOBAL_SPARE = "GLOBAL-HOT-SPARE";
const char* const DEDICATED_SPARE = "DEDICATED-HOT-SPARE";
const unsigned ROTATIONAL = 0, SOLID_STATE = 1, SSM_FLASH = 2;
const double MISSING_DRIVE = 65535;

double numberOf(const json::Object& o, const char* name)
{
    auto found = o.Find(name);
    return found != o.End() && found->element.type() == json::Type::Number
               ? static_cast<const json::Number&>(found->element).Value()
               : 0;
}

std::string textOf(const json::Object& o, const char* name)
{
    auto found = o.Find(name);
    return found != o.End() && found->element.type() == json::Type::String
               ? static_cast<const json::String&>(found->element).Value()
               : std::string();
}

const json::Array& arrayOf(const json::Object& o, const char* name)
{
    static const json::Array NONE;
    auto found = o.Find(name);
    return found != o.End() && found->element.type() == json::Type::Array
               ? static_cast<const json::Array&>(found->element)
               : NONE;
}

// The array scan's drive groups; false when the scan did not answer.
bool scanDriveGroups(const BasePlugin& plugin, ControllerAccess& access, json::Object& scan, Status& status)
{
    status = inprocess::get(plugin,
                            "/1.0/servers/" + access.serverId() + "/controller/gen7/" + access.controllerText() +
                                "/arrayhelper",
                            scan, true);
    return status == OK;
}

// The same for a descriptor or request that cannot go on without it: a
// scan that did not answer leaves an empty answer and its own status.
bool scanDriveGroupsOrAnswer(const BasePlugin& plugin, ControllerAccess& access, json::Object& scan,
                             json::Object& response, Status& failed)
{
    if (scanDriveGroups(plugin, access, scan, failed)) return true;
    response = json::Object();
    return false;
}

// Whether two drives may share a logical drive by their media and
// interfaces, as the controller allows mixing them.
bool mediaMayMix(const _QX_CTRL_INFO& ctrl, const _QX_PD_INFO& member, const _QX_PD_INFO& candidate)
{
    const unsigned m = unsigned(get(&member, pd::mediaType));
    const unsigned c = unsigned(get(&candidate, pd::mediaType));
    const bool sameInterface = get(&member, pd::ddfInterface) == get(&candidate, pd::ddfInterface);
    if (m == SSM_FLASH || c == SSM_FLASH) return m == c;
    if (m == ROTATIONAL && c == ROTATIONAL) return sameInterface || bit(&ctrl, qx_ctrl_info::groupIgnoresInterface);
    if (m == SOLID_STATE && c == SOLID_STATE) return sameInterface || bit(&ctrl, qx_ctrl_info::allowSSDMixInLD);
    if ((m == ROTATIONAL && c == SOLID_STATE) || (m == SOLID_STATE && c == ROTATIONAL))
        return bit(&ctrl, qx_ctrl_info::groupIgnoresMedia);
    return true;
}

}  // namespace

bool DriveOperations::isPDEligibleforDHSP(ControllerAccess& access, const json::Object& group,
                                          const _QX_CTRL_INFO& ctrl, const _QX_PD_INFO& candidate) const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "isPDEligibleforDHSP");
    _COMMAND_HELPER_INFO& table = access.table();
    std::vector<std::uint8_t> targets;
    for (const json::UnknownElement& ld : arrayOf(group, "logicalDriveInfo"))
        if (ld.type() == json::Type::Object)
            targets.push_back(std::uint8_t(numberOf(static_cast<const json::Object&>(ld), "targetId")));
    // A group that shows no logical drive is not one a spare can serve;
    // no other logical drive is read in its place.
    if (targets.empty()) return false;
    std::vector<std::vector<unsigned char>> lds;
    for (std::uint8_t target : targets) {
        std::vector<unsigned char> ld(qx_ld_info::SIZE, 0);
        if (table.getLogicalDriveInfo(access.controllerId(), target, reinterpret_cast<_QX_LD_INFO*>(ld.data()),
                                      access.server(), access.session()) != 0)
            return false;
        lds.push_back(ld);
    }
    const unsigned char* first = lds.front().data();
    // The SSD cache is no place for a spare, and a cache group takes only
    // solid-state drives the firmware allows there.
    for (const auto& ld : lds)
        if (bit(&ctrl, qx_ctrl_info::ssmPresent) && get(ld.data(), qx_ld_config::ssdCacheType) != 0) return false;
    if (get(first, qx_ld_config::ssdCacheType) != 0 &&
        (get(&candidate, pd::mediaType) != SOLID_STATE || bit(&candidate, pd::ineligibleForSSCD)))
        return false;
    for (const auto& ld : lds)
        if (get(ld.data(), qx_ld_config::primaryRaidLevel) == 0) return false;
    if ((get(first, qx_ld_info::progressActive) & 0x08) != 0) return false;

    Configuration config(table);
    if (table.getConfigurationData(access.controllerId(), config.out(), access.server(), access.session()) != 0)
        return false;
    const ConfigDataView view = config.view();
    for (std::size_t l = 0; l < view.ldCount(); ++l) {
        const unsigned char* ld = view.ld(l);
        if (get(ld, qx_ld_config::targetId) != targets.front()) continue;
        const unsigned char* array =
            view.arrayWithRef(get(ld, qx_ld_config::spans.at(0, qx_ld_config::span::arrayRef)));
        if (array != nullptr && get(&candidate, pd::coercedBlocks) < get(array, view.arrayLayout().perDriveSize))
            return false;
    }

    std::vector<std::uint16_t> members;
    for (const json::UnknownElement& span : arrayOf(group, "span")) {
        if (span.type() != json::Type::Object) continue;
        for (const json::UnknownElement& drive : arrayOf(static_cast<const json::Object&>(span), "participatingDrives"))
            if (drive.type() == json::Type::Object) {
                const double id = numberOf(static_cast<const json::Object&>(drive), "deviceId");
                if (id != MISSING_DRIVE) members.push_back(std::uint16_t(id));
            }
    }
    if (!bit(&candidate, pd::fdeCapable)) {
        const unsigned encryption = unsigned(get(first, qx_ld_config::encryptionType));
        if (encryption == 1) return false;
        bool fdeOnly = true;
        for (std::uint16_t id : members) {
            _QX_PD_INFO member;
            if (readDrive(access, id, member) != 0) break;
            if (!bit(&member, pd::fdeCapable) || !bit(&member, pd::fdeEnabled)) {
                fdeOnly = false;
                break;
            }
        }
        if (encryption == 0 && fdeOnly) return false;
    }
    if (get(first, qx_ld_config::piType) != 0 && !bit(&candidate, pd::piEligible)) return false;
    for (std::uint16_t id : members) {
        _QX_PD_INFO member;
        if (readDrive(access, id, member) != 0) return true;
        if (!mediaMayMix(ctrl, member, candidate)) return false;
        if (get(&member, pd::userDataBlockSize) != get(&candidate, pd::userDataBlockSize)) return false;
    }
    return true;
}

Status DriveOperations::getPhysicalDiskSpareOperation(const RestParams& params, const json::Object&,
                                                      json::Object& response)
{
    const DriveFrame frame = DriveFrame::describe("PDiskPl:getPDSpareOper")
                                 .reads("PDiskPl:getPDSpareOper:getCtrlInfo:nRetValue:  %1% ",
                                        "PDiskPl:getPDSpareOper:getPDInfo:nRetValue:  %1% ");
    return onDrive(params, response, frame, [&](DriveRequest& r) -> Status {
        const unsigned char* allowed = allowedOpsOf(r.info);
        OperationDescriptor spare = descriptorFor(r.access, r.deviceId, "SPARE");
        json::Object parameters;
        json::Array types;
        if (bit(allowed, ops::makeSpare) && get(&r.info, pd::disabledForRemoval) == 0) {
            spare.actions = {{"CREATE", r.full}, {"REMOVE", false}};
            types.Insert(json::String(GLOBAL_SPARE));
            json::Object scan;
            Status scanned = OK;
            if (!scanDriveGroupsOrAnswer(m_plugin, r.access, scan, response, scanned)) return scanned;
            json::Array groups;
            const json::Array& found = arrayOf(scan, "driveGroup");
            for (std::size_t n = 0; n < found.Size(); ++n) {
                if (found[n].type() != json::Type::Object) continue;
                const json::Object& group = found[n];
                if (textOf(group, "locality") == "FOREIGN") continue;
                if (isPDEligibleforDHSP(r.access, group, r.ctrl, r.info))
                    groups.Insert(
                        json::String(uris::driveGroup(r.access.serverId(), r.access.controllerText(), unsigned(n))));
            }
            if (groups.Size() != 0) parameters["driveGroups"] = groups;
            char kind[5] = {};
            const bool raidController =
                r.access.table().getControllerGenName(r.access.controllerId(), kind, r.access.server(),
                                                      r.access.session()) == 0 &&
                std::string(kind) == "QX" &&
                !isSoftwareRaidController(m_plugin, r.access.controllerId(), r.access.serverId(), r.access.session());
            if (raidController && bit(&r.ctrl, qx_ctrl_info::dedicatedHotSpares) && groups.Size() != 0)
                types.Insert(json::String(DEDICATED_SPARE));
        } else if (bit(allowed, ops::removeSpare)) {
            spare.actions = {{"CREATE", false}, {"REMOVE", r.full}};
            if (bit(&r.info, pd::ddfSpare))
                types.Insert(json::String(DEDICATED_SPARE));
            else if (bit(&r.info, pd::ddfGlobalSpare))
                types.Insert(json::String(GLOBAL_SPARE));
        } else {
            spare.actions = {{"CREATE", false}, {"REMOVE", false}};
        }
        json::Object value = spare.value({"type", "subType", "action", "isAllowed", "isRebootRequired",
                                          "isProgressAvailable", "state"});
        if (types.Size() != 0) {
            parameters["allowedSpareType"] = types;
            value = parametersFirst(value, parameters);
        }
        return answerDescriptor(response, value);
    });
}

Status DriveOperations::setPhysicalDiskSpareOperation(const RestParams& params, const json::Object& request,
                                                      json::Object& response)
{
    const DriveFrame frame =
        DriveFrame::change("PDiskPl:setPDSpareOper").readsDrive("PDiskPl:setPDSpareOper:getPDInfo:nRetValue:  %1% ");
    return onDrive(params, response, frame, [&](DriveRequest& r) -> Status {
        _COMMAND_HELPER_INFO& table = r.access.table();
        int status = 0;
        const std::string action = actionOf(request);
        const json::Object& parameters = parametersOf(request);
        const json::String& typeText = parameters["spareType"];
        const std::string type = typeText.Value();
        if (action == "CREATE" && type == GLOBAL_SPARE)
            return sendToDrive(r.access, r.deviceId, r.info, &_COMMAND_HELPER_INFO::makeGlobalHotSpare,
                               "PDiskPl:setPDSpareOper:makeGHS:nRetValue:  %1% ", response);
        if (action == "CREATE" && type == DEDICATED_SPARE) {
            status = readController(r.access, r.ctrl);
            if (status != 0)
                return r.access.commandFailed(status, "PDiskPl:setPDSpareOper:getCtrlInfo:nRetValue:  %1% ");
            const json::Array& named = parameters["driveGroups"];
            if (named.Size() == 0)
                return answers::invalidId(response, BAD_REQUEST, "The Drive Group list is empty.");
            // Each entry must be this controller's drive-group URI; anything
            // else would send the spare to some other group.
            std::vector<std::uint32_t> ids;
            for (const json::UnknownElement& entry : named) {
                ElementRef ref;
                if (entry.type() != json::Type::String ||
                    !parseElementUri(static_cast<const json::String&>(entry).Value(), r.access.serverId(),
                                     r.access.controllerId(), ELEMENT_DRIVE_GROUP, ref))
                    return invalidAction(response);
                ids.push_back(ref.id);
            }
            json::Object scan;
            Status scanned = OK;
            std::vector<std::uint16_t> arrayRefs;
            if (scanDriveGroups(m_plugin, r.access, scan, scanned)) {
                const json::Array& groups = arrayOf(scan, "driveGroup");
                for (std::uint32_t id : ids)
                    for (const json::UnknownElement& g : groups) {
                        if (g.type() != json::Type::Object) continue;
                        const json::Object& group = g;
                        if (numberOf(group, "name") != double(id) || textOf(group, "locality") == "FOREIGN" ||
                            !isPDEligibleforDHSP(r.access, group, r.ctrl, r.info))
                            continue;
                        for (const json::UnknownElement& span : arrayOf(group, "span"))
                            if (span.type() == json::Type::Object)
                                arrayRefs.push_back(
                                    std::uint16_t(numberOf(static_cast<const json::Object&>(span), "arrayRef")));
                    }
            }
            if (arrayRefs.empty() || arrayRefs.size() > qx_spare::arrayRefs.count) return answers::failure(response);
            status = table.makeDedicatedHotSpare(r.access.controllerId(), r.deviceId, sequenceOf(r.info),
                                                 std::uint8_t(arrayRefs.size()), arrayRefs.data(), r.access.server(),
                                                 r.access.session());
            if (status != 0) return r.access.commandFailed(status, "PDiskPl:setPDSpareOper:makeDHS:nRetValue:  %1% ");
            return answers::success(response);
        }
        if (action == "REMOVE" && (type == GLOBAL_SPARE || type == DEDICATED_SPARE))
            return sendToDrive(r.access, r.deviceId, r.info, &_COMMAND_HELPER_INFO::removeHotSpare,
                               "PDiskPl:setPDSpareOper:removeHotSpare:nRetValue:  %1% ", response);
        return invalidAction(response);
    });
}

Status DriveOperations::setGlobalSpare(const RestParams& params, const json::Object& request, json::Object& response)
{
    // The route names no server: the local one serves it.
    const DriveFrame frame = DriveFrame::change().readsDrive("PDiskPl:setGlobalSpare:getPDInfo:nRetValue:  %1% ");
    return onDrive(params, response, frame, [&](DriveRequest& r) -> Status {
        const json::Boolean& hotSpare = request["hotSpare"];
        if (hotSpare.Value())
            return sendToDrive(r.access, r.deviceId, r.info, &_COMMAND_HELPER_INFO::makeGlobalHotSpare,
                               "PDiskPl:setGlobalSpare:makeGHS:nRetValue:  %1% ", response);
        return sendToDrive(r.access, r.deviceId, r.info, &_COMMAND_HELPER_INFO::removeHotSpare,
                           "PDiskPl:setGlobalSpare:removeHotSpare:nRetValue:  %1% ", response);
    });
}

// ---- REPLACE-MISSING ----

namespace {

const unsigned TRANSPORT_READY = 14;
const std::uint64_t NO_ARRAY = 255;
// Drives of the two self-encryption kinds may share a logical drive.
constexpr Field FDE_TYPE_MIX = bits(qx_ctrl_info::adapterOperations5b, 1, 1, "supportFDETypeMix");

// The rows of a scanned drive group, across its spans in order; a missing
// drive's row reads 65535.
std::vector<double> rowsOf(const json::Object& group)
{
    std::vector<double> rows;
    for (const json::UnknownElement& span : arrayOf(group, "span"))
        if (span.type() == json::Type::Object)
            for (const json::UnknownElement& drive :
                 arrayOf(static_cast<const json::Object&>(span), "participatingDrives"))
                rows.push_back(drive.type() == json::Type::Object
                                   ? numberOf(static_cast<const json::Object&>(drive), "deviceId")
                                   : 0);
    return rows;
}

std::uint8_t firstTargetOf(const json::Object& group)
{
    const json::Array& lds = arrayOf(group, "logicalDriveInfo");
    if (lds.Size() == 0 || lds[0].type() != json::Type::Object) return NO_LOGICAL_DRIVE;
    return std::uint8_t(numberOf(static_cast<const json::Object&>(lds[0]), "targetId"));
}

}  // namespace

bool DriveOperations::getEligibleDGForReplace(ControllerAccess& access, std::uint8_t targetId,
                                              const ConfigDataView& config, const _QX_CTRL_INFO& ctrl,
                                              const _QX_PD_INFO& candidate) const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getEligibleDGForReplace");
    const unsigned char* ldConfig = nullptr;
    for (std::size_t l = 0; l < config.ldCount() && ldConfig == nullptr; ++l)
        if (get(config.ld(l), qx_ld_config::targetId) == targetId) ldConfig = config.ld(l);
    if (ldConfig == nullptr) return false;
    const std::uint64_t ref = get(ldConfig, qx_ld_config::spans.at(0, qx_ld_config::span::arrayRef));
    const unsigned char* array = ref == NO_ARRAY ? nullptr : config.arrayWithRef(ref);
    if (array == nullptr) return false;
    unsigned char ld[qx_ld_info::SIZE] = {};
    if (access.table().getLogicalDriveInfo(access.controllerId(), targetId, reinterpret_cast<_QX_LD_INFO*>(ld),
                                           access.server(), access.session()) != 0)
        return false;
    if ((get(ld, qx_ld_info::progressActive) & 0x08) != 0 || get(ld, qx_ld_config::accessPolicy) == TRANSPORT_READY)
        return false;
    const ArrayLayout& layout = config.arrayLayout();
    if (get(&candidate, pd::coercedBlocks) < get(array, layout.perDriveSize)) return false;
    const bool encrypted = get(ld, qx_ld_config::encryptionType) == 1;
    if (encrypted && !bit(&candidate, pd::fdeCapable)) return false;
    if (get(ld, qx_ld_config::piType) != 0 && !bit(&candidate, pd::piEligible)) return false;
    std::uint64_t rows = get(array, layout.driveCount);
    if (rows > layout.drives.count) rows = layout.drives.count;
    for (std::uint32_t row = 0; row < rows; ++row) {
        const std::uint64_t id = get(array, layout.drives.at(row, layout.driveDeviceId));
        if (id == 0xFFFF) continue;
        _QX_PD_INFO member;
        if (readDrive(access, std::uint16_t(id), member) != 0) return false;
        if (!mediaMayMix(ctrl, member, candidate)) return false;
        if (encrypted && !bit(&ctrl, FDE_TYPE_MIX) &&
            get(&member, pd::securityType) != get(&candidate, pd::securityType))
            return false;
        if (get(&member, pd::userDataBlockSize) != get(&candidate, pd::userDataBlockSize)) return false;
    }
    return true;
}

Status DriveOperations::getPhysicalDiskReplaceMissingOperation(const RestParams& params, const json::Object&,
                                                               json::Object& response)
{
    const DriveFrame frame = DriveFrame::describe()
                                 .badIdAnswers(http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL)
                                 .reads("PDiskPl:getPDReplaceMissingOper:getCtrlInfo:nRetValue:  %1% ",
                                        "PDiskPl:getPDReplaceMissingOper:getPDInfo:nRetValue:  %1% ");
    return onDrive(params, response, frame, [&](DriveRequest& r) -> Status {
        json::Array eligible;
        if (bit(allowedOpsOf(r.info), ops::replaceMissing)) {
            Configuration config(r.access.table());
            int status = r.access.table().getConfigurationData(r.access.controllerId(), config.out(), r.access.server(),
                                                               r.access.session());
            if (status != 0)
                return r.access.commandFailed(status, "PDiskPl:getPDReplaceMissingOper:getConfigData:nRetValue:%1% ");
            json::Object scan;
            Status scanned = OK;
            if (!scanDriveGroupsOrAnswer(m_plugin, r.access, scan, response, scanned)) return scanned;
            const json::Array& groups = arrayOf(scan, "driveGroup");
            for (std::size_t i = 0; i < groups.Size(); ++i) {
                if (groups[i].type() != json::Type::Object) continue;
                const json::Object& group = groups[i];
                if (textOf(group, "locality") == "FOREIGN") continue;
                unsigned missing = 0, fits = 0;
                for (double row : rowsOf(group))
                    if (row == MISSING_DRIVE) {
                        ++missing;
                        if (getEligibleDGForReplace(r.access, firstTargetOf(group), config.view(), r.ctrl, r.info))
                            ++fits;
                    }
                if (missing != 0 && fits == missing) {
                    json::Object element;
                    element["element"] =
                        elementLink(uris::driveGroup(r.access.serverId(), r.access.controllerText(), unsigned(i)),
                                    "DRIVE-GROUP");
                    eligible.Insert(element);
                }
            }
        }
        OperationDescriptor replace = descriptorFor(r.access, r.deviceId, "REPLACE-MISSING");
        const bool offered = r.full && eligible.Size() != 0;
        replace.actions = {{"SET", offered}};
        json::Object value = replace.value({"type", "subType", "action", "isRebootRequired", "isProgressAvailable",
                                            "state", "isAllowed"});
        if (offered) {
            json::Object parameters;
            parameters["allowedElement"] = eligible;
            value = parametersFirst(value, parameters);
        }
        return answerDescriptor(response, value);
    });
}

Status DriveOperations::setPhysicalDiskReplaceMissingOperation(const RestParams& params, const json::Object& request,
                                                               json::Object& response)
{
    const DriveFrame frame = DriveFrame::change("PDiskPl:setPDReplaceMissingOper");
    return onDrive(params, response, frame, [&](DriveRequest& r) -> Status {
        _COMMAND_HELPER_INFO& table = r.access.table();
        Configuration config(table);
        int status =
            table.getConfigurationData(r.access.controllerId(), config.out(), r.access.server(), r.access.session());
        if (status != 0)
            return r.access.commandFailed(status, "PDiskPl:setPDReplaceMissingOper:getConfigData:nRetValue:%1% ");
        _QX_CTRL_INFO ctrl;
        status = readController(r.access, ctrl);
        if (status != 0)
            return r.access.commandFailed(status, "PDiskPl:setPDReplaceMissingOper:getCtrlInfo:nRetValue:%1% ");
        _QX_PD_INFO info;
        status = readDrive(r.access, r.deviceId, info);
        if (status != 0)
            return r.access.commandFailed(status, "PDiskPl:setPDReplaceMissingOper:getPDInfo:nRetValue:%1% ");
        if (actionOf(request) != "SET" || !bit(allowedOpsOf(info), ops::replaceMissing)) return invalidAction(response);
        const json::Object& parameters = parametersOf(request);
        const json::Object& element = parameters["element"];
        const json::String& uri = element["uri"];
        const json::Number& position = parameters["physicalDevicePositions"];
        // Only this controller's drive-group URI names the group; anything
        // else would fill a row of some other group.
        ElementRef group;
        if (!parseElementUri(uri.Value(), r.access.serverId(), r.access.controllerId(), ELEMENT_DRIVE_GROUP, group))
            return invalidAction(response);
        const double wanted = std::trunc(position.Value());
        json::Object scan;
        Status scanned = OK;
        if (!scanDriveGroupsOrAnswer(m_plugin, r.access, scan, response, scanned)) return scanned;
        const json::Array& groups = arrayOf(scan, "driveGroup");
        if (group.id >= groups.Size() || groups[group.id].type() != json::Type::Object) return invalidAction(response);
        const json::Object& named = groups[group.id];
        std::vector<std::uint64_t> spanRefs;
        for (const json::UnknownElement& span : arrayOf(named, "span"))
            if (span.type() == json::Type::Object)
                spanRefs.push_back(std::uint64_t(numberOf(static_cast<const json::Object&>(span), "arrayRef")));

        // The row: counted across the group's spans, every row whether its
        // drive is there or not; it must be one whose drive is missing.
        const ConfigDataView view = config.view();
        const ArrayLayout& layout = view.arrayLayout();
        bool found = false;
        std::uint8_t target = 0;
        std::uint16_t arrayRef = 0;
        std::uint8_t row = 0;
        for (std::size_t l = 0; l < view.ldCount() && !found; ++l) {
            const unsigned char* ld = view.ld(l);
            double counted = 0;
            const std::uint64_t spans = get(ld, qx_ld_config::spanDepth);
            for (std::uint32_t sp = 0; sp < spans && sp < qx_ld_config::spans.count && !found; ++sp) {
                const std::uint64_t ref = get(ld, qx_ld_config::spans.at(sp, qx_ld_config::span::arrayRef)) & 0xFFFF;
                if (sp >= spanRefs.size() || spanRefs[sp] != ref) continue;
                const unsigned char* array = view.arrayWithRef(ref);
                if (array == nullptr) continue;
                std::uint64_t drives = get(array, layout.driveCount);
                if (drives > layout.drives.count) drives = layout.drives.count;
                for (std::uint32_t j = 0; j < drives && !found; ++j)
                    if (get(array, layout.drives.at(j, layout.driveDeviceId)) == 0xFFFF && counted + j == wanted) {
                        found = true;
                        target = std::uint8_t(get(ld, qx_ld_config::targetId));
                        arrayRef = std::uint16_t(ref);
                        row = std::uint8_t(j);
                    }
                counted += double(drives);
            }
        }
        if (!found || !getEligibleDGForReplace(r.access, target, view, ctrl, info)) return invalidAction(response);
        status = table.replaceMissingPhysicalDevice(r.access.controllerId(), reinterpret_cast<const _QX_PD_REF*>(&info),
                                                    r.deviceId, arrayRef, row, r.access.server(), r.access.session());
        if (status != 0) return r.access.commandFailed(status, "PDiskPl:setPDReplaceMissingOper:nRetValue:  %1% ");
        return answers::success(response);
    });
}

// ---- COPYBACK ----

namespace {

const std::uint16_t NO_PARTNER = 0xFFFF;
// The logical drives on one drive, as slot 120 lists them.
constexpr Field LDS_ON_DRIVE_COUNT = u32(0, "count");
const std::uint32_t LDS_ON_DRIVE_TARGETS = 4;

// The scan's drive group whose spans hold the array: an array reference is
// no drive-group number.
const json::Object* groupHoldingArray(const json::Object& scan, std::uint64_t arrayRef)
{
    for (const json::UnknownElement& g : arrayOf(scan, "driveGroup")) {
        if (g.type() != json::Type::Object) continue;
        const json::Object& group = g;
        for (const json::UnknownElement& span : arrayOf(group, "span"))
            if (span.type() == json::Type::Object &&
                numberOf(static_cast<const json::Object&>(span), "arrayRef") == double(arrayRef))
                return &group;
    }
    return nullptr;
}

// The device ids of the drives of the group's span that holds the drive;
// empty when none does.
std::vector<std::uint16_t> spanHolding(const json::Object& group, std::uint16_t deviceId)
{
    for (const json::UnknownElement& span : arrayOf(group, "span")) {
        if (span.type() != json::Type::Object) continue;
        std::vector<std::uint16_t> ids;
        bool holds = false;
        for (const json::UnknownElement& drive : arrayOf(static_cast<const json::Object&>(span), "participatingDrives"))
            if (drive.type() == json::Type::Object) {
                const double id = numberOf(static_cast<const json::Object&>(drive), "deviceId");
                if (id == MISSING_DRIVE) continue;
                ids.push_back(std::uint16_t(id));
                holds = holds || id == deviceId;
            }
        if (holds) return ids;
    }
    return std::vector<std::uint16_t>();
}

}  // namespace

std::vector<std::uint16_t> DriveOperations::getEligibleCopyBackDrives(ControllerAccess& access,
                                                                      const _QX_CTRL_INFO& ctrl,
                                                                      const _QX_PD_INFO& source,
                                                                      std::uint64_t& arrayRef) const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getEligibleCopyBackDrives");
    std::vector<std::uint16_t> eligible;
    _COMMAND_HELPER_INFO& table = access.table();
    const std::uint16_t sourceId = std::uint16_t(get(&source, pd::deviceId));
    if (get(&source, pd::fwState) != ONLINE) return eligible;
    Configuration config(table);
    if (table.getConfigurationData(access.controllerId(), config.out(), access.server(), access.session()) != 0)
        return eligible;
    const ConfigDataView view = config.view();
    const ArrayLayout& layout = view.arrayLayout();
    const unsigned char* array = nullptr;
    for (std::size_t a = 0; a < view.arrayCount() && array == nullptr; ++a) {
        std::uint64_t rows = get(view.array(a), layout.driveCount);
        if (rows > layout.drives.count) rows = layout.drives.count;
        for (std::uint32_t j = 0; j < rows; ++j)
            if (get(view.array(a), layout.drives.at(j, layout.driveDeviceId)) == sourceId) array = view.array(a);
    }
    if (array == nullptr) return eligible;
    arrayRef = get(array, layout.arrayRef);

    // The source must carry logical drives; the first one decides the
    // cache and unmap questions.
    std::vector<unsigned char> lds(records::pass_through_sizes::LD_OF_PD, 0);
    if (table.getLDsofPD(reinterpret_cast<_VX_LD_OF_PD_T*>(lds.data()), access.controllerId(), sourceId,
                         access.server(), access.session()) != 0 ||
        get(lds.data(), LDS_ON_DRIVE_COUNT) == 0)
        return eligible;
    const std::uint8_t firstTarget = lds[LDS_ON_DRIVE_TARGETS];
    unsigned char ld[qx_ld_info::SIZE] = {};
    const bool ldRead = table.getLogicalDriveInfo(access.controllerId(), firstTarget,
                                                  reinterpret_cast<_QX_LD_INFO*>(ld), access.server(),
                                                  access.session()) == 0;
    const bool cacheGroup = ldRead && get(ld, qx_ld_config::ssdCacheType) != 0;
    // The controller's flag at this place reads set when unmap is switched off.
    const bool unmapCapable = ldRead && bit(&ctrl, qx_ctrl_info::supportScsiUnmap) &&
                              !bit(&ctrl, qx_ctrl_info::enableScsiUnmap) && bit(ld, qx_ld_config::scsiUnmapEnabled);

    // Every drive of the source's drive group must be online.
    json::Object scan;
    Status scanned = OK;
    if (!scanDriveGroups(m_plugin, access, scan, scanned)) return eligible;
    const json::Object* group = groupHoldingArray(scan, arrayRef);
    if (group == nullptr) return eligible;
    for (double id : rowsOf(*group)) {
        if (id == MISSING_DRIVE) continue;
        _QX_PD_INFO member;
        if (readDrive(access, std::uint16_t(id), member) != 0 || get(&member, pd::fwState) != ONLINE) return eligible;
    }

    std::vector<_QX_PD_INFO> members;
    std::uint64_t rows = get(array, layout.driveCount);
    if (rows > layout.drives.count) rows = layout.drives.count;
    for (std::uint32_t j = 0; j < rows; ++j) {
        const std::uint64_t id = get(array, layout.drives.at(j, layout.driveDeviceId));
        if (id == 0xFFFF) continue;
        _QX_PD_INFO member;
        if (readDrive(access, std::uint16_t(id), member) != 0) return eligible;
        members.push_back(member);
    }
    const auto unmapBits = [](const _QX_PD_INFO& d) {
        return std::make_pair(bit(&d, pd::scsiUnmapSupported), bit(&d, pd::unmapCapableForLDs));
    };
    const auto fdeTypesAgree = [&](const _QX_PD_INFO& candidate) {
        return get(&source, pd::securityType) == get(&candidate, pd::securityType) || bit(&ctrl, FDE_TYPE_MIX);
    };

    DriveList drives(table);
    if (drives.read(access.controllerId(), access.server(), access.session()) != 0) return eligible;
    std::vector<std::uint16_t> accepted;
    bool failed = false;
    drives.forEachDisk([&](std::uint16_t id) {
        if (failed) return;
        _QX_PD_INFO candidate;
        if (readDrive(access, id, candidate) != 0) {
            failed = true;
            return;
        }
        if (get(&candidate, pd::fwState) != UNCONFIGURED_GOOD || get(&candidate, pd::disabledForRemoval) != 0 ||
            bit(&candidate, pd::ddfForeign) || get(&candidate, pd::notSupported) == 1)
            return;
        if (get(&candidate, pd::coercedBlocks) < get(array, layout.perDriveSize)) return;
        if (cacheGroup) {
            const bool ssd = get(&candidate, pd::mediaType) == SOLID_STATE && !bit(&candidate, pd::ineligibleForSSCD) &&
                             (get(&source, pd::ddfInterface) == get(&candidate, pd::ddfInterface) ||
                              bit(&ctrl, qx_ctrl_info::allowSSDMixInLD));
            const bool alike = unmapCapable ? unmapBits(source) == unmapBits(candidate) : fdeTypesAgree(candidate);
            if (ssd && alike) accepted.push_back(id);
            return;
        }
        for (const _QX_PD_INFO& member : members) {
            if (get(&member, pd::userDataBlockSize) != get(&candidate, pd::userDataBlockSize)) return;
            if (!mediaMayMix(ctrl, member, candidate)) return;
            const bool memberEncrypts = bit(&member, pd::fdeCapable) && bit(&member, pd::fdeEnabled);
            if (memberEncrypts && !bit(&candidate, pd::fdeCapable)) return;
            if (unmapCapable && unmapBits(member) != unmapBits(candidate)) return;
            if (memberEncrypts && !fdeTypesAgree(candidate)) return;
        }
        accepted.push_back(id);
    });
    if (failed) return eligible;
    // Drives busy clearing or erasing, or kept out of logical drives, go.
    for (std::uint16_t id : accepted) {
        _QX_PD_INFO candidate;
        if (readDrive(access, id, candidate) != 0) return eligible;
        const unsigned char* progress = embeddedProgress(candidate);
        if (bit(progress, prog::clearActive) || bit(progress, prog::eraseActive) ||
            bit(&candidate, pd::ineligibleForLd))
            continue;
        eligible.push_back(id);
    }
    return eligible;
}

Status DriveOperations::getPhysicalDiskCopyBackOperation(const RestParams& params, const json::Object&,
                                                         json::Object& response)
{
    const DriveFrame frame = DriveFrame::describe("PDiskPl:getPDCopyBackOper")
                                 .reads("PDiskPl:getPDCopyBackOper:getCtrlInfo:nRetValue:  %1% ",
                                        "PDiskPl:getPDCopyBackOper:getPDInfo:nRetValue:  %1% ");
    return onDrive(params, response, frame, [&](DriveRequest& r) -> Status {
        const unsigned char* allowed = allowedOpsOf(r.info);
        const std::uint16_t partner = std::uint16_t(get(&r.info, pd::copybackPartnerDeviceId));
        OperationDescriptor copyback = descriptorFor(r.access, r.deviceId, "COPYBACK");
        json::Object parameters;
        bool withParameters = false;
        json::Object progress;
        auto partnerForm = [&]() {
            if (partner == NO_PARTNER) return;
            parameters["allowedElement"] = json::Array();
            parameters["copybackPartner"] =
                json::String(uris::drive(r.access.serverId(), r.access.controllerText(), partner));
            withParameters = true;
        };
        if (bit(allowed, ops::stopCopyBack) && bit(allowed, ops::suspendCopyback)) {
            _QX_PD_PROGRESS record;
            int status = readProgress(r.access, r.deviceId, record);
            if (status != 0)
                return r.access.commandFailed(status, "PDiskPl:getPDCopyBackOper:getPDProgress:nRetValue:  %1% ");
            getPDCopybackProgress(progress, record, unsigned(get(&r.ctrl, qx_ctrl_info::progressTimeFromElapsed)));
            copyback.actions = {{"START", false}, {"STOP", r.full}, {"PAUSE", r.full}, {"RESUME", false}};
            copyback.state = "ONGOING";
            copyback.progressAvailable = true;
            partnerForm();
        } else if (bit(allowed, ops::stopCopyBack) && bit(allowed, ops::resumeCopyback)) {
            copyback.actions = {{"START", false}, {"STOP", r.full}, {"PAUSE", false}, {"RESUME", r.full}};
            copyback.state = "PAUSED";
            partnerForm();
        } else if (bit(allowed, ops::startCopyBack)) {
            std::uint64_t arrayRef = NO_ARRAY;
            const std::vector<std::uint16_t> targets = getEligibleCopyBackDrives(r.access, r.ctrl, r.info, arrayRef);
            json::Array listed;
            for (std::uint16_t id : targets) {
                json::Object target;
                target["element"] =
                    elementLink(uris::drive(r.access.serverId(), r.access.controllerText(), id), PHYSICAL_DEVICE);
                target["isDestructive"] = json::Boolean(true);
                listed.Insert(target);
            }
            if (!targets.empty()) {
                parameters["allowedElement"] = listed;
                withParameters = true;
            }
            // No start while another drive of the source's span is paired
            // in a copyback.
            bool start = r.full && !targets.empty() && arrayRef != NO_ARRAY;
            if (start) {
                json::Object scan;
                Status scanned = OK;
                scanDriveGroups(m_plugin, r.access, scan, scanned);
                const json::Object* group = groupHoldingArray(scan, arrayRef);
                if (group != nullptr)
                    for (std::uint16_t id : spanHolding(*group, r.deviceId)) {
                        _QX_PD_INFO member;
                        if (readDrive(r.access, id, member) != 0) continue;
                        if (get(&member, pd::copybackPartnerDeviceId) != NO_PARTNER) {
                            start = false;
                            break;
                        }
                    }
            }
            copyback.actions = {{"START", start}, {"STOP", false}, {"PAUSE", false}, {"RESUME", false}};
            copyback.state = "NOT-RUNNING";
        } else {
            copyback.actions = {{"START", false}, {"STOP", false}, {"PAUSE", false}, {"RESUME", false}};
            copyback.state = "NOT-RUNNING";
        }
        json::Object value = copyback.value(
            {"type", "subType", "action", "state", "isProgressAvailable", "isAllowed", "isRebootRequired"});
        if (copyback.progressAvailable) value["properties"]["progress"] = progress;
        if (withParameters) value = parametersFirst(value, parameters);
        return answerDescriptor(response, value);
    });
}

Status DriveOperations::setPhysicalDiskCopyBackOperation(const RestParams& params, const json::Object& request,
                                                         json::Object& response)
{
    const DriveFrame frame = DriveFrame::change("PDiskPl:setPDCopyBackOper")
                                 .readsDrive("PDiskPl:setPDCopyBackOper:getPDInfo:nRetValue:  %1% ");
    return onDrive(params, response, frame, [&](DriveRequest& r) -> Status {
        _COMMAND_HELPER_INFO& table = r.access.table();
        const _QX_PD_INFO& source = r.info;
        int status = 0;
        const std::string action = actionOf(request);
        if (action == "START") {
            const json::Object& parameters = parametersOf(request);
            const json::Object& element = parameters["element"];
            const json::String& uri = element["uri"];
            // Only this controller's drive route names the destination.
            ElementRef destinationRef;
            if (!parseElementUri(uri.Value(), r.access.serverId(), r.access.controllerId(), ELEMENT_DRIVE,
                                 destinationRef))
                return invalidAction(response);
            const std::uint16_t destinationId = std::uint16_t(destinationRef.id);
            _QX_PD_INFO destination;
            status = readDrive(r.access, destinationId, destination);
            if (status != 0)
                return r.access.commandFailed(status, "PDiskPl:setPDCopyBackOper:getPDInfo:nRetValue:  %1% ");
            status =
                table.startCopyback(r.access.controllerId(), r.deviceId, reinterpret_cast<const _QX_PD_REF*>(&source),
                                    destinationId, reinterpret_cast<const _QX_PD_REF*>(&destination), r.access.server(),
                                    r.access.session());
            if (status != 0)
                return r.access.commandFailed(status, "PDiskPl:setPDCopyBackOper:startCopyback:nRetValue:  %1% ");
            return answers::success(response);
        }
        const DriveAction ACTIONS[] = {
            {"STOP", &_COMMAND_HELPER_INFO::stopCopyback, "PDiskPl:setPDCopyBackOper:stopCopyback:nRetValue:  %1% "},
            {"PAUSE", &_COMMAND_HELPER_INFO::pauseCopyback, "PDiskPl:setPDCopyBackOper:pauseCopyback:nRetValue:  %1% "},
            {"RESUME", &_COMMAND_HELPER_INFO::resumeCopyback,
             "PDiskPl:setPDCopyBackOper:resumeCopyback:nRetValue:  %1% "},
        };
        return sendNamedAction(r.access, r.deviceId, source, ACTIONS, action, response);
    });
}

// ---- INITIALIZATION ----

namespace {

// The initialisation route of the enhanced drive's logical drive.
std::string logicalDriveInitialization(ControllerAccess& access, std::uint8_t target)
{
    return uris::controllerPath(access.serverId(), access.controllerText()) + "/virtualDrives/" +
           std::to_string(target) + "/operations/INITIALIZATION";
}

}  // namespace

Status DriveOperations::getPhysicalDiskInitOp(const RestParams& params, const json::Object&, json::Object& response)
{
    const DriveFrame frame =
        DriveFrame::describe()
            .badIdAnswers(http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL)
            .reads("PDiskPl:getPDInitOp:getCtrlInfo:nRetValue:%1% ", "PDiskPl:getPDInitOp:getPDInfo:nRetValue:  %1% ");
    return onDrive(params, response, frame, [&](DriveRequest& r) -> Status {
        if (bit(&r.info, pd::isEPD) && r.full) {
            const std::uint8_t target = getEPDLDId(r.access.table(), r.access.controllerId(), r.access.serverId(),
                                                   r.access.session(), r.deviceId);
            if (target != NO_LOGICAL_DRIVE) {
                const Status answered =
                    inprocess::get(m_plugin, logicalDriveInitialization(r.access, target), response);
                if (answered == OK) {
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
        DriveFrame::change().badIdAsInvalid().reads("PDiskPl:setPDInitOp:getCtrlInfo:nRetValue:  %1% ",
                                                    "PDiskPl:setPDInitOp:getPDInfo:nRetValue:%1% ");
    return onDrive(params, response, frame, [&](DriveRequest& r) -> Status {
        // Only an enhanced drive with its logical drive is initialised; any
        // other is refused the same way.
        const std::uint8_t target = bit(&r.info, pd::isEPD)
                                        ? getEPDLDId(r.access.table(), r.access.controllerId(), r.access.serverId(),
                                                     r.access.session(), r.deviceId)
                                        : NO_LOGICAL_DRIVE;
        if (target == NO_LOGICAL_DRIVE)
            return answers::invalidId(response, http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL, INVALID_ACTION);
        const http::RestApi route(http::RestApi::POST, logicalDriveInitialization(r.access, target), false);
        response = json::Object();
        return m_plugin.executePluginMoving(&route, &request, response);
    });
}

// ---- SANITIZE ----

namespace {

struct SanitizeKind {
    const char* name;
    std::uint8_t code;
    bool uninterrupted;
    double overwriteCount;
    bool invert;
};
// In the order the drive's kind bits and the descriptor list them.
const SanitizeKind SANITIZE_KINDS[] = {{"CRYPTO-ERASE", 1, false, 255, false},
                                       {"OVERWRITE", 2, true, 1, true},
                                       {"BLOCK-ERASE", 4, false, 255, false},
                                       {"FREEZE-LOCK", 8, false, 255, false},
                                       {"ANTIFREEZE-LOCK", 16, false, 255, false}};
const unsigned OVERWRITE_KIND = 1;

bool offersSanitize(const _QX_CTRL_INFO& ctrl)
{
    return bit(&ctrl, qx_ctrl_info::supportSanitize) || bit(&ctrl, qx_ctrl_info::supportSanitizeExt);
}

bool takesKind(const _QX_PD_INFO& info, unsigned kind) { return (get(&info, pd::sanitizeType) >> kind & 1) != 0; }

}  // namespace

Status DriveOperations::getPhysicalDiskSanitizeOperation(const RestParams& params, const json::Object&,
                                                         json::Object& response)
{
    const DriveFrame frame = DriveFrame::describe("PDiskPl:getPDSanitizeOper")
                                 .badIdAnswers(http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL)
                                 .reads("PDiskPl:getPDSanitizeOper:getCtrlInfo:nRetValue:%1% ",
                                        "PDiskPl:getPDSanitizeOper:getPDInfo:nRetValue:%1% ");
    return onDrive(params, response, frame, [&](DriveRequest& r) -> Status {
        const bool running = bit(embeddedProgress(r.info), prog::sanitizeActive);
        OperationDescriptor sanitize = descriptorFor(r.access, r.deviceId, "SANITIZE");
        sanitize.state = running ? "ONGOING" : "NOT-RUNNING";
        sanitize.progressAvailable = running;
        // A running sanitize cannot be stopped.
        sanitize.actions = {{"START", offersSanitize(r.ctrl) && bit(allowedOpsOf(r.info), ops::sanitize) && r.full},
                            {"STOP", false}};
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
        if (offersSanitize(r.ctrl) && get(&r.info, pd::sanitizeType) != 0) {
            json::Array names, uninterrupted, counts, inverts;
            for (unsigned k = 0; k < sizeof SANITIZE_KINDS / sizeof SANITIZE_KINDS[0]; ++k) {
                if (!takesKind(r.info, k)) continue;
                names.Insert(json::String(SANITIZE_KINDS[k].name));
                uninterrupted.Insert(json::Boolean(SANITIZE_KINDS[k].uninterrupted));
                counts.Insert(json::Number(SANITIZE_KINDS[k].overwriteCount));
                inverts.Insert(json::Boolean(SANITIZE_KINDS[k].invert));
            }
            json::Object parameters;
            parameters["sanitizeType"] = names;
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

Status DriveOperations::setPhysicalDiskSanitizeOperation(const RestParams& params, const json::Object& request,
                                                         json::Object& response)
{
    const DriveFrame frame = DriveFrame::change("PDiskPl:setPDSanitizeOper")
                                 .badIdAsInvalid()
                                 .reads("PDiskPl:setPDSanitizeOper:getCtrlInfo:nRetValue:%1% ",
                                        "PDiskPl:setPDSanitizeOper:getPDInfo:nRetValue:  %1% ");
    return onDrive(params, response, frame, [&](DriveRequest& r) -> Status {
        int status = 0;
        const std::string action = actionOf(request);
        const json::Object& parameters = parametersOf(request);
        const json::String& kindText = parameters["sanitizeType"];
        const bool extended = bit(&r.ctrl, qx_ctrl_info::supportSanitizeExt);
        if (!offersSanitize(r.ctrl) || get(&r.info, pd::sanitizeType) == 0)
            return answers::invalidId(response, http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL, INVALID_ACTION);
        // A sanitize cannot be stopped, and a word or kind the descriptor
        // does not offer is refused rather than answered as done or sent
        // as kind 0.
        if (action != "START") return invalidAction(response);
        const SanitizeKind* kind = nullptr;
        for (const SanitizeKind& k : SANITIZE_KINDS)
            if (kindText.Value() == k.name) kind = &k;
        if (kind == nullptr) return invalidAction(response);
        const json::Boolean& ause = parameters["AUSE"];
        const std::uint8_t auseFlag = ause.Value() ? 1 : 0;
        if (extended) {
            double passes = 0;
            bool invert = false;
            if (kind->code == SANITIZE_KINDS[OVERWRITE_KIND].code) {
                const json::Number& count = parameters["overWriteCount"];
                const json::Boolean& inverted = parameters["invert"];
                passes = count.Value();
                // Passes are counted in 8 bits: a count outside them is
                // refused rather than wrapped.
                if (!(passes >= 1 && passes <= 255) || passes != double(long(passes))) return invalidAction(response);
                invert = inverted.Value();
            }
            status = r.access.table().startPhysicalDeviceSanitizeExt(r.access.controllerId(), r.deviceId, kind->code,
                                                                     std::uint8_t(passes), invert ? 1 : 0, auseFlag,
                                                                     r.access.server(), r.access.session());
            if (status != 0) {
                utils::formatted_log_t(ERROR, "PDiskPl:setPDSanitizeOper:startPhysicalDeviceSanitizeExt:SanitizeType%1% "
                                              "startPDSanitize:nRetValue:%2% ") %
                    unsigned(kind->code) % status;
                return r.access.commandFailed(status, "PDiskPl:setPDSanitizeOper:startPDSanitizeExt:nRetValue:%1% ");
            }
        } else {
            status = r.access.table().startPhysicalDeviceSanitize(r.access.controllerId(), r.deviceId, kind->code,
                                                                  auseFlag, r.access.server(), r.access.session());
            if (status != 0)
                return r.access.commandFailed(status, "PDiskPl:setPDSanitizeOper:startPDSanitize:nRetValue:%1% ");
        }
        return answers::success(response);
    });
}

// ---- the drive's operation list ----

Status DriveOperations::getPhysicalDiskOperations(const RestParams& params, const json::Object& request,
                                                  json::Object& response)
{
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
        http::HTTPCommand* command = m_plugin.getHTTPCommand();
        // A query on the list's address is no part of a descriptor's: the
        // descriptors' "self" is the list's path and their type.
        const std::string requested = command->getRequestURI();
        const std::string own = requested.substr(0, requested.find('?'));
        const std::string prefix = launcher::Preferences::get_instance()->get_uri_prefix();
        const std::string base = own.size() > prefix.size() ? own.substr(prefix.size()) : std::string();
        json::Array values;
        json::Object answer;
        for (const auto& op : LISTED) {
            command->setRequestURI(base + "/" + op.type);
            if (!op.onSoftwareRaid &&
                isSoftwareRaidController(m_plugin, r.access.controllerId(), r.access.serverId(), r.access.session()))
                continue;
            const std::clock_t start = std::clock();
            if ((this->*op.get)(params, request, answer) == OK) values.Insert(answer["value"]);
            utils::formatted_log_t(DEBUG, "#### PDiskPl:getPDOpers:Time taken for %1%:  = %2%") % op.type %
                (double(std::clock() - start) / 1000000.0);
        }
        answers::success(response);
        response["count"] = double(values.Size());
        response["values"] = values;
        return OK;
    });
}

}  // namespace plugins
