// Whether virtual drives may be added to a drive group now: the
// controller allows adding configuration, the group has free capacity and
// room for another virtual drive, and nothing on it forbids a change (a
// rebuild on a drive of its first span, transport-ready, an offline
// virtual drive, an SSD-cache group). Clearing and purging are never
// offered here; adding is done by the virtual-drive creation request.

#include <cmath>
#include <set>

#include "libctlstore/CommandHelper.h"
#include "libctlstore/Records.h"
#include "libsysbase/Logger.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/ControllerAccess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/storage/DriveGroupOperationPlugin.h"

namespace plugins {

namespace {

typedef DriveGroupOperationPlugin::Status Status;
using records::get;

const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
const Status SERVER_ERROR = http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;
const std::uint64_t NO_DRIVE = 0xFFFF;

}  // namespace

Status DriveGroupOperationPlugin::getDriveGroupConfigurationOperation(const RestParams& params,
                                                                      const json::Object& request,
                                                                      json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess access(*this, params, response);
        if (!access.openServer() || !access.readControllerId()) return access.refusal();
        std::string kind;
        if (access.controllerKind(kind) && kind != "QX") {
            answers::resourceReservation(response);
            return SERVER_ERROR;
        }
        unsigned char allowedOps[records::qx_config_allowed_ops::SIZE] = {};
        access.table().getConfigurationAllowedOptions(access.controllerId(), allowedOps, access.server(),
                                                      access.session());
        std::uint32_t groupId = 0;
        const bool named = readGroupId(params, groupId);
        const json::Object scan = arrayScan(access);
        const json::UnknownElement* group = named ? groupNamed(scan, groupId) : nullptr;
        if (group == nullptr) return notAllowed(response);

        const std::size_t logicalDrives = answerMembers::array(*group, {"logicalDriveInfo"}).Size();
        const bool ssdCache = answerMembers::text(*group, {"type"}) == "TIDEWELL";
        const double free = answerMembers::number(*group, {"storage", "free", "value"});
        const bool transportReady = answerMembers::flag(*group, {"isTransportReady"});
        std::set<std::uint16_t> drives;
        const json::Array& spans = answerMembers::array(*group, {"span"});
        if (!spans.Empty())
            for (const json::UnknownElement& drive : answerMembers::array(spans[0], {"participatingDrives"})) {
                std::uint64_t id = 0;
                if (answerMembers::wholeNumber(drive, {"deviceId"}, NO_DRIVE - 1, id)) drives.insert(std::uint16_t(id));
            }
        // A rebuild on a drive of the first span ends the walk.
        bool rebuilding = false;
        _QX_PD_INFO info = {};
        for (std::uint16_t id : drives) {
            const int status =
                access.table().getPhysicalDeviceInfo(access.controllerId(), id, &info, access.server(), access.session());
            if (status != 0) {
                utils::formatted_log_t(DEBUG, "DGOperPl:getDGConfigOper:getPDInfo failed for PD-Id = %1%,nRetValue:%2%") %
                    id % status;
                return answers::physicalDevicesFailed(response);
            }
            if (get(&info, records::qx_pd_info::progressRebuilding) != 0) {
                rebuilding = true;
                break;
            }
        }
        bool add = !ssdCache && get(allowedOps, records::qx_config_allowed_ops::addConfig) != 0 && free >= 1 &&
                   !rebuilding;
        _QX_CTRL_INFO ctrl = {};
        access.table().getControllerInfo(access.controllerId(), &ctrl, access.server(), access.session());
        if (add) add = logicalDrives < get(&ctrl, records::qx_ctrl_info::maxLdsPerArray) && !transportReady;
        for (const json::UnknownElement& drive : virtualDrivesOf(access, groupId)) {
            const json::Array& state = answerMembers::array(drive, {"properties", "state"});
            if (!state.Empty() && state[0].type() == json::Type::String &&
                static_cast<const json::String&>(state[0]).Value() == "OFFLINE") {
                add = false;
                break;
            }
        }
        OperationDescriptor d(access.requestUri(), uponOf(access.requestUri(), "CONFIGURATION"), "DRIVE-GROUP",
                              "CONFIGURATION");
        d.actions = {{"ADD", fullAccess(*this) && add}, {"CLEAR", false}, {"PURGE", false}};
        answers::success(response);
        response["value"] =
            d.value({"type", "subType", "action", "isProgressAvailable", "isRebootRequired", "state", "isAllowed"});
        return OK;
    });
}

}  // namespace plugins
