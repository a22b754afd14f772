// DELETE of an older virtual drive. A drive that may hold the host's
// operating system is deleted only when the request confirms it, as its
// descriptor asks, whatever its state or access policy; a test that cannot
// rule a system out counts as finding one.

#include "libsysbase/Logger.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/OperationRules.h"
#include "libwebplugins/kit/SystemDrive.h"
#include "libwebplugins/storage/VirtualDriveOperationsPlugin.h"
#include "libwebplugins/storage/VirtualDriveOperationsSteps.h"

namespace plugins {

using namespace vdops;
typedef VirtualDriveOperationsPlugin Plugin;

Status Plugin::getVirtualDriveDeleteOp(const RestParams& params, const json::Object&, json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getVirtualDriveDeleteOp");
    return inVirtualDriveFrame(*this, params, response, VirtualDriveFrameSteps(), [&](VirtualDriveFrame& frame) {
        DriveOperation op(frame);
        if (!op.readInfo("VDOpsPl:getVDDeleteOp:getLDInfo:nRetValue:%1% ")) return op.answer();
        const bool allowed = fullAccess(*this) && rules::allows(deletionRule(op.info()), "START");
        OperationDescriptor deletion = descriptorOf(op, "DELETE");
        deletion.actions = {{"START", allowed}};
        const bool system = systemdrive::holdsSystem(op.access(), op.target());
        if (allowed) {
            deletion.parametersAt = OperationDescriptor::ParametersAt::AFTER_PROPERTIES;
            deletion.parameters["isDestructive"] = system;
            // A RAID controller's deletion must say whether the drive's
            // cached data goes too (its POST below).
            std::string kind;
            if (op.kind(kind) && kind == "QX") deletion.parameters["purgeCache"] = false;
        }
        return answerDescriptor(response, deletion.value());
    });
}

Status Plugin::deleteVirtualDriveOp(const RestParams& params, const json::Object& request, json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "deleteVirtualDriveOp");
    VirtualDriveFrameSteps steps;
    steps.ownAccessCheck = true;
    return inVirtualDriveFrame(*this, params, response, steps, [&](VirtualDriveFrame& frame) {
        DriveOperation op(frame);
        if (!op.readInfo("VDOpsPl:deleteVDOp:getLDInfo:nRetVal:%1% ")) return op.answer();
        // The system drive's confirmation first, whatever the drive's
        // state; then the rule of its descriptor, for that state.
        const json::Object parameters = parametersOf(request);
        const bool confirmed = flagOf(parameters, "isDestructive");
        const bool system = systemdrive::holdsSystem(op.access(), op.target());
        if (system && !confirmed) return answers::osDriveDeletionUnconfirmed(response);
        if (!rules::allows(deletionRule(op.info()), "START"))
            return answers::stateDoesNotSupport(response, STATE_OF, "delete");
        // A RAID controller's cached data of the drive may go with it; the
        // request must say which.
        bool purge = false;
        std::string kind;
        if (op.kind(kind) && kind == "QX") {
            const json::Boolean& given = parameters["purgeCache"];
            purge = given.Value();
        }
        const int status = op.access().table().deleteLogicalDrive(op.access().controllerId(), op.target(),
                                                                  purge ? 1 : 0, op.access().server(),
                                                                  op.access().session());
        if (!op.sent(status, system ? "VDOpsPl:deleteVDOp:deleteLD-OSDrive:nRetValue:%1% "
                                    : "VDOpsPl:deleteVDOp:deleteLD-!OSDrive:nRetValue:%1% "))
            return op.answer();
        return answers::success(response);
    });
}

}  // namespace plugins
