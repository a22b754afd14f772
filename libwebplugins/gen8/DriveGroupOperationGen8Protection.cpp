// The protection and security operations of a Gen8 drive group. Both act
// through the group's first virtual drive, as the group's virtual-drive
// list names it; a list that fails or is empty names none, and then
// nothing is read of or sent to any logical drive. The controller has no
// command that changes a group's protection, so disabling it is an action
// the operation does not take; securing sends the controller's secure
// command for that virtual drive where the rule the descriptor offers it
// by allows it: the controller secures drives and the drive's allowed
// operations let it be secured.

#include "libwebplugins/gen8/DriveGroupOperationGen8Plugin.h"

#include <string>

#include "libctlstore/Records.h"
#include "libsysbase/Logger.h"
#include "libwebplugins/gen8/AnswerReads.h"
#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/gen8/DriveGroupOperationGen8Steps.h"
#include "libwebplugins/gen8/SlotCall.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/ControllerRequest.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/OperationRules.h"

namespace plugins {

using namespace records;
using gen8::ControllerAccess8;
using gen8::SlotCall;
typedef DriveGroupOperationGen8Plugin::Status Status;

namespace {

const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;

// A write's preamble: full access first, then the controller and the
// group. The body's "action" is the one word its route takes.
bool openWrite(const BasePlugin& plugin, ControllerAccess8& access, const RestParams& params, std::uint32_t& number,
               Status& refusal)
{
    json::Object& response = access.response();
    if (!fullAccess(plugin)) {
        refusal = answers::insufficientPermission(response);
        return false;
    }
    if (!dgoperations::openGroup(access, params, number)) {
        refusal = access.refusal();
        return false;
    }
    return true;
}

// Whether the controller secures drives, from its information as the
// access last read it.
bool controllerSecures(ControllerAccess8& access)
{
    const void* info = access.parameters().results[0];
    return info != nullptr && get(info, qx8_ctrl_static_info::supportGuardane) != 0;
}

std::string groupPath(const ControllerAccess8& access, const RestParams& params)
{
    return uris::driveGroupBelow(access.controllerPath(), pathParameter(params, "{drivegroup_id}"));
}

}  // namespace

Status DriveGroupOperationGen8Plugin::getDriveGroupProtectionOperation(const RestParams& params, const json::Object&,
                                                                       json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess8 access(*this, params, response);
        std::uint32_t number = 0;
        if (!dgoperations::openGroup(access, params, number)) return access.refusal();
        const json::Object scan = arrayScan(access.controllerPath());
        const json::Object* group = dgoperations::groupNamed(scan, number);
        if (group == nullptr) return answers::actionNotTaken(response);
        const double protection = answerMembers::number(*group, {"dataProtection"});
        utils::formatted_log_t(DEBUG, "nIsPIEnableDG:%1%") % protection;
        OperationDescriptor disable(access.requestUri(), dgoperations::uponUri(access.requestUri(), "PROTECTION"),
                                    "DRIVE-GROUP", "PROTECTION");
        disable.actions = {{"DISABLE", fullAccess(*this) && protection != 0}};
        answers::success(response);
        response["value"] = disable.value({"type", "subType", "action", "isProgressAvailable", "isAllowed",
                                           "isRebootRequired", "state"});
        return OK;
    });
}

Status DriveGroupOperationGen8Plugin::postDriveGroupProtectionOperation(const RestParams& params,
                                                                        const json::Object& request,
                                                                        json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess8 access(*this, params, response);
        std::uint32_t number = 0;
        Status refusal = OK;
        if (!openWrite(*this, access, params, number, refusal)) return refusal;
        const json::Object scan = arrayScan(access.controllerPath());
        if (dgoperations::groupNamed(scan, number) == nullptr) return answers::actionNotTaken(response);
        std::uint16_t target = 0;
        if (!dgoperations::firstVirtualDrive(*this, groupPath(access, params), target, false))
            return answers::notFound(response, access.requestUri(), http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST);
        utils::formatted_log_t(DEBUG, "nDriveGroupId:%1% targetId:%2%") % number % target;
        SlotCall allowed(access, target);
        const int status = access.table().getGen8LogicalDriveAllowedOps(allowed.block());
        if (status != 0)
            return allowed.failed(status, "DGOpGen8Pl::postDGProtectionOp:getGen8LDAllowedOps:nRetValue:%1%");
        // No command changes the protection: disabling it is not taken.
        return answers::actionNotTaken(response);
    });
}

Status DriveGroupOperationGen8Plugin::getDriveGroupSecurityOperation(const RestParams& params, const json::Object&,
                                                                     json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess8 access(*this, params, response);
        std::uint32_t number = 0;
        if (!dgoperations::openGroup(access, params, number)) return access.refusal();
        if (!access.readControllerInfo("DGOpGen8Pl::getDGSecurityOp:getGen8CtrlInfo:nRetValue:%1%"))
            return access.refusal();
        const bool capable = controllerSecures(access);
        bool securable = false;
        std::uint16_t target = 0;
        if (dgoperations::firstVirtualDrive(*this, groupPath(access, params), target, true)) {
            {
                // Only a check that the virtual drive can be read.
                gen8::DeviceRead info(access.table(), access.parameters(), gen8::AnswerReads::LOGICAL_DRIVE_INFO, target);
                if (info.status() != 0)
                    return access.commandFailed(info.status(), "DGOpGen8Pl::getDGSecurityOp:getGen8LDInfo:nRetValue:%1%",
                                                info.block());
            }
            SlotCall ops(access, target);
            const int status = access.table().getGen8LogicalDriveAllowedOps(ops.block());
            if (status != 0)
                return ops.failed(status, "DGOpGen8Pl::getDGSecurityOp:getGen8LDAllowedOps:nRetValue:%1%");
            securable = ops.result(0) != nullptr && get(ops.result(0), qx8_ld_allowed_ops::secure) != 0;
        }
        // The group as its own route names it, whatever case the request used.
        const std::string controller = uris::gen8Controller(access.serverId(), access.controllerText());
        OperationDescriptor secure(access.requestUri(),
                                   uris::driveGroupBelow(controller, pathParameter(params, "{drivegroup_id}")),
                                   "DRIVE-GROUP", "SECURITY");
        secure.actions = rules::gen8GroupSecurity(capable, securable);
        answers::success(response);
        response["value"] = secure.value();
        return OK;
    });
}

Status DriveGroupOperationGen8Plugin::postDriveGroupSecurityOperation(const RestParams& params,
                                                                      const json::Object& request,
                                                                      json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess8 access(*this, params, response);
        std::uint32_t number = 0;
        Status refusal = OK;
        if (!openWrite(*this, access, params, number, refusal)) return refusal;
        if (!access.readControllerInfo("DGOpGen8Pl::postDGSecurityOp:getGen8CtrlInfo:nRetValue:%1%"))
            return access.refusal();
        const bool capable = controllerSecures(access);
        std::uint16_t target = 0;
        if (!dgoperations::firstVirtualDrive(*this, groupPath(access, params), target, true))
            return answers::notFound(response, access.requestUri(), http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST);
        SlotCall ops(access, target);
        int status = access.table().getGen8LogicalDriveAllowedOps(ops.block());
        if (status != 0)
            return ops.failed(status, "DGOpGen8Pl::postDGSecurityOp:getGen8LDAllowedOps:nRetValue:%1%");
        if (ops.result(0) == nullptr) return answers::failure(response);
        const std::uint32_t reference = std::uint32_t(get(ops.result(0), qx8_ld_allowed_ops::ldRef));
        if (!gen8::referenceNames(reference, target))
            return ops.failed(1, "DGOpGen8Pl::postDGSecurityOp:getGen8LDAllowedOps of another drive:%1%");
        // What the descriptor's rule does not allow is not sent.
        const bool securable = get(ops.result(0), qx8_ld_allowed_ops::secure) != 0;
        if (!rules::allows(rules::gen8GroupSecurity(capable, securable), "ENABLE"))
            return answers::actionNotTaken(response);
        SlotCall secure(access, target);
        status = access.table().secureGen8LogicalDrive(secure.block(), reference, 1);
        if (status != 0) return secure.failed(status, "DGOpGen8Pl::postDGSecurityOp:secureGen8LD:nRetValue:%1%");
        return answers::success(response);
    });
}

}  // namespace plugins
