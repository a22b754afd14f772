// A drive group's protection and security: whether its data protection
// may be switched off and switching it off, and whether its logical drive
// may be secured and securing it (which secures its member drives, so not
// while a running operation writes one). Both act on the group's first virtual
// drive as the group's virtual-drive route lists it; a group that route
// lists none of is acted on never, so a missing target id cannot turn into
// another group's target 0.

#include "libctlstore/CommandHelper.h"
#include "libctlstore/Records.h"
#include "libsysbase/Logger.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/ControllerAccess.h"
#include "libwebplugins/kit/DriveFit.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/storage/DriveGroupFrame.h"
#include "libwebplugins/storage/DriveGroupOperationPlugin.h"
#include "libwebplugins/storage/DriveGroupTransport.h"

namespace plugins {

namespace {

typedef DriveGroupOperationPlugin::Status Status;
using records::get;
namespace ldi = records::qx_ld_info;

const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
const Status NOT_FOUND = http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND;
const Status BAD_REQUEST = http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;

}  // namespace

Status DriveGroupOperationPlugin::getDriveGroupProtectionOperation(const RestParams& params,
                                                                   const json::Object& request,
                                                                   json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess access(*this, params, response);
        std::uint32_t groupId = 0;
        bool named = false;
        Status refusal = OK;
        if (!readPathIds(access, params, groupId, named, refusal)) return refusal;
        json::Object ownScan;
        const json::Object& scan = arrayScan(access, ownScan);
        const json::UnknownElement* group = named ? groupNamed(scan, groupId) : nullptr;
        if (group == nullptr) return notAllowed(response);
        if (!access.openServer()) return access.refusal();

        _QX_CTRL_INFO ctrl = {};
        int status = access.table().getControllerInfo(access.controllerId(), &ctrl, access.server(), access.session());
        if (status != 0)
            return access.commandFailed(status, "DGOperPl:getDGProtectionOper:getCtrlInfo:nRetValue:  %1% ");
        const double protection = answerMembers::number(*group, {"dataProtection"});
        utils::formatted_log_t(DEBUG, "DGOperPl:getDGProtectionOper:nIsPIEnableDG:%1%") % protection;

        bool allowed = false;
        std::uint8_t target = 0;
        if (firstVirtualDrive(access, groupId, target)) {
            utils::formatted_log_t(DEBUG, "DGOperPl:getDGProtectionOper:nDeviceId:%1%") % unsigned(target);
            _QX_LD_INFO ld = {};
            status = access.table().getLogicalDriveInfo(access.controllerId(), target, &ld, access.server(),
                                                        access.session());
            if (status != 0)
                return access.commandFailed(status, "DGOperPl:getDGProtectionOper:getLDInfo:nRetVal:%1% ");
            const bool mayDisable = get(&ld, ldi::mayDisableProtection) != 0;
            utils::formatted_log_t(DEBUG, "DGOperPl:getDGProtectionOper:qxLdInfo.allowedOps.disablePI:%1%") %
                mayDisable;
            std::string kind;
            allowed = fullAccess(*this) && protection != 0 && mayDisable && access.controllerKind(kind) &&
                      kind == "QX";
        }
        OperationDescriptor d(access.requestUri(), uponOf(access.requestUri(), "PROTECTION"), "DRIVE-GROUP",
                              "PROTECTION");
        d.actions = {{"DISABLE", allowed}};
        answers::success(response);
        response["value"] =
            d.value({"type", "subType", "action", "isProgressAvailable", "isAllowed", "isRebootRequired", "state"});
        return OK;
    });
}

Status DriveGroupOperationPlugin::postDriveGroupProtectionOperation(const RestParams& params,
                                                                    const json::Object&,
                                                                    json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        if (!fullAccess(*this)) return answers::insufficientPermission(response);
        ControllerAccess access(*this, params, response);
        std::uint32_t groupId = 0;
        bool named = false;
        Status refusal = OK;
        if (!readPathIds(access, params, groupId, named, refusal)) return refusal;
        utils::formatted_log_t(DEBUG, "DGOperPl:postDGProtectionOper:nDriveGroupId:%1%") % groupId;
        // Always a scan of its own: a client's body never names the groups.
        if (!named || groupNamed(arrayScan(access), groupId) == nullptr) return notAllowed(response);
        if (!access.openServer()) return access.refusal();

        // A group without a virtual drive has nothing to disable.
        std::uint8_t target = 0;
        if (!firstVirtualDrive(access, groupId, target)) return answers::notFound(response, access.requestUri(), BAD_REQUEST);
        utils::formatted_log_t(DEBUG, "DGOperPl:postDGProtectionOper:nDeviceId:%1%") % unsigned(target);
        _QX_LD_INFO ld = {};
        int status =
            access.table().getLogicalDriveInfo(access.controllerId(), target, &ld, access.server(), access.session());
        if (status != 0) return access.commandFailed(status, "DGOperPl:postDGProtectionOper:getLDInfo:nRetValue:  %1% ");
        const bool mayDisable = get(&ld, ldi::mayDisableProtection) != 0;
        utils::formatted_log_t(DEBUG, "DGOperPl:postDGProtectionOper:qxLdInfo.allowedOps.disablePI:%1%") % mayDisable;
        if (!mayDisable) return notAllowed(response);
        status = access.table().disableProtection(access.controllerId(), &ld, access.server(), access.session());
        if (status != 0) return access.commandFailed(status, "DGOperPl:postDGProtectionOper:disableProtection:nRetVal:%1%");
        return answers::success(response);
    });
}

bool DriveGroupOperationPlugin::maySecure(const _QX_CTRL_INFO& ctrl, const _QX_LD_INFO& ld)
{
    return get(&ctrl, records::qx_ctrl_info::supportSecurity) != 0 && get(&ld, ldi::maySecure) != 0 &&
           get(&ld, records::qx_ld_config::encryptionType) == 0;
}

// A group the virtual-drive route lists no drive of is described as not
// securable rather than by another group's logical drive.
Status DriveGroupOperationPlugin::getDriveGroupSecurityOperation(const RestParams& params, const json::Object&,
                                                                 json::Object& response)
{
    try {
        ControllerAccess access(*this, params, response);
        if (!access.readServerId()) return answers::invalidUriParameter(response);
        if (!access.openServer()) return access.refusal();
        std::uint32_t groupId = 0;
        if (!access.readControllerId())
            return access.controllerMissing() ? access.refusal() : answers::invalidId(response, NOT_FOUND);
        if (!groupIdIsNumber(params)) return answers::invalidId(response, NOT_FOUND);
        const bool named = readGroupId(params, groupId);
        _QX_CTRL_INFO ctrl = {};
        int status = access.table().getControllerInfo(access.controllerId(), &ctrl, access.server(), access.session());
        if (status != 0) return access.commandFailed(status, "DGOperPl:getDGSecurityOper:getCtrlInfo:nRetValue:  %1% ");

        std::uint8_t target = 0;
        // A group the controller does not have is the client's mistake, as its GET answers.
        if (!named || groupNamed(arrayScan(access), groupId) == nullptr || !firstVirtualDrive(access, groupId, target))
            return answers::notFound(response, access.requestUri(), http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST);
        _QX_LD_INFO ld = {};
        status =
            access.table().getLogicalDriveInfo(access.controllerId(), target, &ld, access.server(), access.session());
        if (status != 0) return access.commandFailed(status, "DGOperPl:getDGSecurityOper:getLDInfo:nRetValue:  %1% ");
        bool allowed = fullAccess(*this) && maySecure(ctrl, ld);
        // Securing a group changes its members: not while an operation writes one.
        bool busy = false;
        std::uint16_t member = 0;
        Status failed = OK;
        if (allowed && !drivegroup::memberBusy(access, groupId, busy, member, failed)) return failed;
        allowed = allowed && !busy;
        OperationDescriptor d(access.requestUri(),
                              uris::driveGroupBelow(uris::controller(access.serverId(), access.controllerText()),
                                                    std::uint32_t(groupId)),
                              "DRIVE-GROUP", "SECURITY");
        d.actions = {{"ENABLE", allowed}};
        answers::success(response);
        response["value"] = d.value();
        return OK;
    } catch (const std::exception& e) {
        utils::formatted_log_t(ERROR, "DGOperPl:getDGSecurityOper:Error:  %1% ") % e.what();
        response = json::Object();
        return answers::failure(response);
    }
}

// The controller secures a drive group through the first logical drive
// its virtual-drive list names; a native group that list names none of
// (or names without a target id a logical drive can have) is not found,
// and nothing is secured.
Status DriveGroupOperationPlugin::postDriveGroupSecurityOperation(const RestParams& params, const json::Object&,
                                                                  json::Object& response)
{
    try {
        if (!fullAccess(*this)) return answers::insufficientPermission(response);
        ControllerAccess access(*this, params, response);
        std::uint32_t groupNumber = 0;
        if (!drivegroup::openDriveGroup(access, groupNumber)) return access.refusal();
        // A group an import would bring is not the controller's to secure.
        if (groupNamed(arrayScan(access), groupNumber) == nullptr) return drivegroup::groupNotFound(access);
        std::uint8_t targetId = 0;
        if (!firstVirtualDrive(access, groupNumber, targetId)) return drivegroup::groupNotFound(access);

        _QX_LD_INFO ld = {};
        int status =
            access.table().getLogicalDriveInfo(access.controllerId(), targetId, &ld, access.server(), access.session());
        if (status != 0) return access.commandFailed(status, "DGOperPl:postDGSecurityOper:getLDInfo:nRetValue:  %1% ");
        // The descriptor's rule: what it does not offer is refused, not sent.
        _QX_CTRL_INFO ctrl = {};
        status = access.table().getControllerInfo(access.controllerId(), &ctrl, access.server(), access.session());
        if (status != 0) return access.commandFailed(status, "DGOperPl:postDGSecurityOper:getCtrlInfo:nRetValue:  %1% ");
        if (!maySecure(ctrl, ld)) return notAllowed(response);
        bool busy = false;
        std::uint16_t member = 0;
        Status failed = OK;
        if (!drivegroup::memberBusy(access, groupNumber, busy, member, failed)) return failed;
        if (busy) return drivefit::refuseBusy(response, member);
        status = access.table().secureJBODDriveGroup(access.controllerId(), &ld, access.server(), access.session());
        if (status != 0)
            return access.commandFailed(status, "DGOperPl:postDGSecurityOper:secureJBODDriveGroup:nRetValue:  %1% ");
        return answers::success(response);
    } catch (const std::exception& e) {
        utils::formatted_log_t(ERROR, "DGOperPl:postDGSecurityOper:Error:  %1% ") % e.what();
        response = json::Object();
        return answers::failure(response);
    }
}

}  // namespace plugins
