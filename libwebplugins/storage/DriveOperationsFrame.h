#pragma once
// What the handler groups of an older drive's operations share, whichever
// file holds them: the drive states, the configuration record, the
// descriptors' preamble and answers, the reads of the drive, its
// controller and its progress, and the commands sent with the drive's
// sequence number.

#include <cstdint>
#include <cstring>
#include <string>

#include "libctlstore/LayerStatus.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/CommandLists.h"
#include "libwebplugins/kit/ControllerRequest.h"
#include "libwebplugins/kit/DriveFit.h"
#include "libwebplugins/kit/ElementUri.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/RecordJson.h"
#include "libwebplugins/kit/RouteActions.h"
#include "libwebplugins/kit/SystemDrive.h"
#include "libwebplugins/storage/DriveOperations.h"

namespace plugins {
namespace driveops {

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
               COPYBACK = 32, SYSTEM = 64;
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

inline bool bit(const void* record, const Field& field) { return get(record, field) != 0; }

using routeactions::actionOf;

// The descriptors' preamble: the path, the server, the command layer, then
// the controller and drive ids, each strictly at its width. A controller or
// drive id that is no number is answered with badId.
inline bool openDrive(ControllerAccess& access, std::uint16_t& deviceId,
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

inline OperationDescriptor descriptorFor(ControllerAccess& access, std::uint16_t deviceId, const char* type)
{
    return OperationDescriptor(access.requestUri(), uris::drive(access.serverId(), access.controllerText(), deviceId),
                               PHYSICAL_DEVICE, type);
}

// "value" with "parameters" between "upon" and "properties", where some
// descriptors have always shown it.
inline json::Object parametersFirst(const json::Object& value, const json::Object& parameters)
{
    json::Object out;
    for (const json::Object::Member& member : value) {
        if (member.name == "properties") out["parameters"] = parameters;
        out[member.name] = member.element;
    }
    return out;
}

inline Status answerDescriptor(json::Object& response, const json::Object& value)
{
    answers::success(response);
    response["value"] = value;
    return OK;
}

inline Status invalidAction(json::Object& response) { return answers::invalidId(response, BAD_REQUEST, INVALID_ACTION); }

inline int readDrive(ControllerAccess& access, std::uint16_t deviceId, _QX_PD_INFO& info)
{
    std::memset(&info, 0, sizeof info);
    return access.table().getPhysicalDeviceInfo(access.controllerId(), deviceId, &info, access.server(),
                                                access.session());
}

inline int readController(ControllerAccess& access, _QX_CTRL_INFO& info)
{
    std::memset(&info, 0, sizeof info);
    return access.table().getControllerInfo(access.controllerId(), &info, access.server(), access.session());
}

inline int readProgress(ControllerAccess& access, std::uint16_t deviceId, _QX_PD_PROGRESS& progress)
{
    std::memset(&progress, 0, sizeof progress);
    return access.table().getPhysicalDeviceProgress(access.controllerId(), deviceId, &progress, access.server(),
                                                    access.session());
}

// The drive record's allowed operations, as the fields of their own record read them.
inline const unsigned char* allowedOpsOf(const _QX_PD_INFO& info)
{
    return reinterpret_cast<const unsigned char*>(&info) + pd::allowedOps.offset;
}

// The drive's progress record as the drive record embeds it.
inline const unsigned char* embeddedProgress(const _QX_PD_INFO& info)
{
    return reinterpret_cast<const unsigned char*>(&info) + pd::PROGRESS_OFFSET;
}

inline std::uint16_t sequenceOf(const _QX_PD_INFO& info) { return std::uint16_t(get(&info, pd::sequenceNumber)); }

// A drive that holds a foreign configuration is changed only by its import
// or its clear: no erase, clear, sanitize or state change starts on it.
inline bool holdsForeign(const _QX_PD_INFO& info) { return get(&info, pd::ddfForeign) != 0; }

// The state refusal of an operation the drive's state does not let run,
// saying why where the drive holds a foreign configuration.
inline Status stateRefusal(json::Object& response, std::uint16_t deviceId, const _QX_PD_INFO& info,
                           const char* operation)
{
    const Status http = answers::stateDoesNotSupport(response, "physicalDevice", operation);
    if (holdsForeign(info)) drivefit::explainForeign(response, deviceId);
    return http;
}

// A drive command that carries the drive's sequence number; as a row, with
// the action word that sends it and the log text of its failure.
typedef int (*SequencedSlot)(uint32_t, uint16_t, uint16_t, const char*, const char*);
struct DriveAction {
    const char* action;
    SequencedSlot _COMMAND_HELPER_INFO::*slot;
    const char* log;
};

inline Status sendToDrive(ControllerAccess& access, std::uint16_t deviceId, const _QX_PD_INFO& info,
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
inline Status sendNamedAction(ControllerAccess& access, std::uint16_t deviceId, const _QX_PD_INFO& info,
                       const DriveAction (&rows)[N], const std::string& action, json::Object& response)
{
    for (const DriveAction& row : rows)
        if (action == row.action) return sendToDrive(access, deviceId, info, row.slot, row.log, response);
    return invalidAction(response);
}

inline const json::Object& parametersOf(const json::Object& request)
{
    const json::Object& parameters = request["parameters"];
    return parameters;
}

// "isDestructive": true confirms that an operating system may be lost; a
// missing member or one of another type does not.
inline bool confirmedDestructive(const json::Object& parameters)
{
    auto found = parameters.Find("isDestructive");
    if (found == parameters.End() || found->element.type() != json::Type::Boolean) return false;
    return static_cast<const json::Boolean&>(found->element).Value();
}

}  // namespace driveops
}  // namespace plugins
