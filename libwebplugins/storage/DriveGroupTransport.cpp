// Making a drive group transport-ready and taking that back. The
// descriptor takes what is allowed from the array scan, on a controller
// that moves virtual drives at all, and the request refuses what it does
// not allow; the descriptor also works out which
// ways of taking the group's dedicated hot spares along the client may
// choose: a spare counts for the group when it is dedicated to every
// array of it, and it is shared when it is dedicated to further arrays.

#include <algorithm>

#include "libctlstore/CommandHelper.h"
#include "libctlstore/Records.h"
#include "libsysbase/Logger.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/CommandLists.h"
#include "libwebplugins/kit/ControllerAccess.h"
#include "libwebplugins/kit/DriveFit.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/OperationRules.h"
#include "libwebplugins/storage/DriveGroupOperationPlugin.h"
#include "libwebplugins/storage/DriveGroupTransport.h"
#include "libwebplugins/storage/SparesPlugin.h"

namespace plugins {

namespace {

typedef DriveGroupOperationPlugin::Status Status;
using records::get;
namespace sp = records::qx_spare;

const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
const Status NOT_FOUND = http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND;
const Status BAD_REQUEST = http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
const Status SERVER_ERROR = http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;

// What the controller is told to do with the dedicated spares, by name.
struct SpareMode {
    const char* name;
    std::uint8_t code;
};
const SpareMode SPARE_MODES[] = {{"ALL", 0}, {"NONE", 1}, {"EXCLUSIVE-ONLY", 2}};

// What the descriptor offers and the request may ask for: the controller
// moves virtual drives, and the array scan allows the change on the group.
// A group under reconstruction is not readied (its arrays are restriped,
// the drive a migration adds among them), nor one whose member a running
// operation writes (a rebuild, a copyback); taking readiness back only
// returns its drives to the host, which stays offered.
rules::Actions transportRule(const _QX_CTRL_INFO& ctrl, const json::UnknownElement& group, bool reconstructs)
{
    return rules::transportReady(get(&ctrl, records::qx_ctrl_info::transportReady) != 0,
                                 answerMembers::flag(group, {"allowedSetTransportReady"}) && !reconstructs,
                                 answerMembers::flag(group, {"allowedClearTransportReady"}));
}

// The arrays of the configuration's group of this number; none for a
// number past its groups.
std::vector<std::uint16_t> arraysOf(const SparesPlugin::ReferenceTable& groups, std::uint32_t groupId)
{
    if (groupId >= groups.size()) return std::vector<std::uint16_t>();
    return std::next(groups.begin(), groupId)->second;
}

}  // namespace

bool drivegroup::memberBusy(ControllerAccess& access, std::uint32_t groupId, bool& busy, std::uint16_t& deviceId,
                            Status& failed)
{
    busy = false;
    ConfigurationBuffer config(access.table());
    const int status = config.readCurrent(access.controllerId(), access.server(), access.session());
    if (status != 0) {
        failed = access.commandFailed(status, "DGOperPl:memberBusy:getConfigData:nRetValue:%1% ");
        return false;
    }
    const records::ConfigDataView view = config.view();
    busy =
        drivefit::olderArraysMemberBusy(access, view, arraysOf(SparesPlugin::driveGroupsOf(view), groupId), deviceId);
    return true;
}

// Whether the spare is dedicated to every array of the group; shared
// tells whether it is dedicated to further arrays as well. The spare's
// count is bounded by the entries its record holds.
bool isSubset(const unsigned char* spare, const std::vector<std::uint16_t>& group, std::uint8_t& shared)
{
    shared = 0;
    const std::uint32_t valid = std::min<std::uint32_t>(std::uint32_t(get(spare, sp::arrayCount)), sp::arrayRefs.count);
    for (std::uint16_t ref : group) {
        bool found = false;
        for (std::uint32_t k = 0; k < valid && !found; ++k)
            found = get(spare, sp::arrayRefs.at(k, sp::arrayRef)) == ref;
        if (!found) return false;
    }
    if (valid > group.size()) shared = 1;
    return true;
}

Status DriveGroupOperationPlugin::getTransportRedyOperation(const RestParams& params, const json::Object& request,
                                                            json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess access(*this, params, response);
        if (!access.openServer()) return access.refusal();
        if (!access.readControllerId())
            return access.controllerMissing() ? access.refusal() : answers::invalidId(response, NOT_FOUND);
        _QX_CTRL_INFO ctrl = {};
        int status = access.table().getControllerInfo(access.controllerId(), &ctrl, access.server(), access.session());
        if (status != 0)
            return access.commandFailed(status, "DGOperPl:getTransportRedyOper:getCtrlInfo:nRetValue:  %1% ");
        std::string kind;
        if (access.controllerKind(kind) && kind != "QX") {
            answers::resourceReservation(response);
            return SERVER_ERROR;
        }
        std::uint32_t groupId = 0;
        const bool named = readGroupId(params, groupId);
        const json::Object scan = arrayScan(access);
        const json::UnknownElement* group = named ? groupNamed(scan, groupId) : nullptr;
        if (group == nullptr) return notAllowed(response);
        OperationDescriptor d(access.requestUri(), uponOf(access.requestUri(), "TRANSPORT-READY"), "DRIVE-GROUP",
                              "TRANSPORT-READY");

        ConfigurationBuffer config(access.table());
        status = config.readCurrent(access.controllerId(), access.server(), access.session());
        if (status != 0) {
            utils::formatted_log_t(ERROR, "DGOperPl:getTransportRedyOper:getConfigData:nRetValue:%1% ") % status;
            return access.commandFailed(status, "DGOperPl:getTransportRedyOper:getConfigData:nRetValue:%1% ");
        }
        const records::ConfigDataView view = config.view();
        // A number past the groups the configuration holds names none of
        // them: no spare is counted rather than another group's.
        const std::vector<std::uint16_t> arrays = arraysOf(SparesPlugin::driveGroupsOf(view), groupId);
        std::uint16_t busyMember = 0;
        d.actions = transportRule(ctrl, *group,
                                  drivefit::olderArraysReconstruct(access, view, arrays) ||
                                      drivefit::olderArraysMemberBusy(access, view, arrays, busyMember));
        unsigned dedicated = 0;
        unsigned shared = 0;
        for (std::size_t i = 0; i < view.spareCount() && !arrays.empty(); ++i) {
            std::uint8_t further = 0;
            if (!isSubset(view.spare(i), arrays, further)) continue;
            ++dedicated;
            shared += further;
        }
        json::Array modes;
        modes.Insert(json::String("NONE"));
        if (dedicated == 1) {
            modes.Insert(json::String(shared != 0 ? "ALL" : "EXCLUSIVE-ONLY"));
        } else if (dedicated > 1) {
            if (shared != 0) modes.Insert(json::String("ALL"));
            modes.Insert(json::String("EXCLUSIVE-ONLY"));
        }
        d.parametersAt = OperationDescriptor::ParametersAt::AFTER_PROPERTIES;
        d.parameters["allowedDedicatedHotSpareTransportModes"] = modes;
        answers::success(response);
        response["value"] = d.value();
        return OK;
    });
}

Status DriveGroupOperationPlugin::postTransportRedyOperation(const RestParams& params, const json::Object& request,
                                                             json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        if (!fullAccess(*this)) return answers::insufficientPermission(response);
        ControllerAccess access(*this, params, response);
        std::uint32_t groupId = 0;
        bool named = false;
        Status refusal = OK;
        if (!readPathIds(access, params, groupId, named, refusal)) return refusal;
        if (!access.openServer()) return access.refusal();
        const std::string action = static_cast<const json::String&>(request["action"]).Value();
        _QX_CTRL_INFO ctrl = {};
        int status = access.table().getControllerInfo(access.controllerId(), &ctrl, access.server(), access.session());
        if (status != 0) return access.commandFailed(status, "DGOperPl:postTROper:getCtrlInfo:nRetValue:%1% ");
        if (!named) return notAllowed(response);
        const json::Object scan = arrayScan(access);
        const json::UnknownElement* group = groupNamed(scan, groupId);
        if (group == nullptr || !rules::allows(transportRule(ctrl, *group, false), action)) return notAllowed(response);
        if (action == "SET") {
            ConfigurationBuffer config(access.table());
            status = config.readCurrent(access.controllerId(), access.server(), access.session());
            if (status != 0) return access.commandFailed(status, "DGOperPl:postTROper:getConfigData:nRetValue:%1% ");
            const records::ConfigDataView view = config.view();
            const std::vector<std::uint16_t> arrays = arraysOf(SparesPlugin::driveGroupsOf(view), groupId);
            if (drivefit::olderArraysReconstruct(access, view, arrays))
                return drivefit::refuseGroupReconstructing(response, groupId);
            std::uint16_t busyMember = 0;
            if (drivefit::olderArraysMemberBusy(access, view, arrays, busyMember))
                return drivefit::refuseBusy(response, busyMember);
        }
        std::uint8_t mode = 0;
        if (action == "SET") {
            // A mode the controller does not know is refused, not taken as
            // "ALL", which would move spares the client did not name.
            json::Object parameters;
            std::string name;
            body::Result read = body::read(request, "parameters", parameters);
            const char* lacking = read != body::READ ? "parameters" : nullptr;
            if (lacking == nullptr && (read = body::read(parameters, "dedicatedHotSpareTransportMode", name)) != body::READ)
                lacking = "parameters.dedicatedHotSpareTransportMode";
            if (lacking != nullptr) {
                const Status refused = notAllowed(response);
                answers::nameMember(response, lacking, read == body::WRONG_TYPE);
                return refused;
            }
            const SpareMode* known = nullptr;
            for (const SpareMode& m : SPARE_MODES)
                if (name == m.name) known = &m;
            if (known == nullptr) return notAllowed(response);
            mode = known->code;
        }
        std::uint8_t target = 0;
        if (!firstVirtualDrive(access, groupId, target)) return answers::notFound(response, access.requestUri(), BAD_REQUEST);
        utils::formatted_log_t(DEBUG, "DGOperPl:postTROper:LD DeviceId:%1%") % unsigned(target);
        _QX_LD_INFO ld = {};
        status = access.table().getLogicalDriveInfo(access.controllerId(), target, &ld, access.server(), access.session());
        if (status != 0) return access.commandFailed(status, "DGOperPl:postTROper:getLDInfo:nRetVal:%1%");
        return transport::sendChange(access, action, ld, mode);
    });
}

namespace transport {

http::HTTPCommand::HTTPStatus_ sendChange(ControllerAccess& access, const std::string& action, _QX_LD_INFO& ld,
                                          std::uint8_t mode)
{
    if (action == "SET") {
        const int status =
            access.table().setTransportReady(access.controllerId(), &ld, mode, access.server(), access.session());
        if (status != 0) return access.commandFailed(status, "DGOperPl:postTROper:setTR:nRetVal:%1%");
    } else {
        const int status =
            access.table().clearTransportReady(access.controllerId(), &ld, access.server(), access.session());
        if (status != 0) return access.commandFailed(status, "DGOperPl:postTROper:clearTR:nRetVal:%1%");
    }
    return answers::success(access.response());
}

}  // namespace transport

}  // namespace plugins
