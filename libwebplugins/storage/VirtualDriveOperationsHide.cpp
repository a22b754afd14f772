// HIDE and UNMAP of an older virtual drive: two settings of the drive that
// the firmware lets change one way at a time, as the drive's allowed
// operations say; a request the descriptor does not offer is refused
// before it is sent. HIDE is served only by
// controllers that can hide drives; UNMAP changes take effect after a
// reboot, which the controller may say with its status.

#include "libsysbase/Conversion.h"
#include "libsysbase/Logger.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/OperationRules.h"
#include "libwebplugins/storage/VirtualDriveFacts.h"
#include "libwebplugins/storage/VirtualDriveOperationsPlugin.h"
#include "libwebplugins/storage/VirtualDriveOperationsSteps.h"

namespace plugins {

using namespace vdops;
// Serves the descriptor and the request of two drive settings, each as a GET and POST pair whose
// work runs in a lambda inside the virtual-drive frame. A GET turns the controller's and the
// drive's records into the actions allowed now. The matching POST reads both records again and
// tests the action against them before it sends, so it does not rely on a descriptor fetched
// earlier. Each pair shares its helpers, which keeps offer and check in step. The records have to
// be read before fields or allowed operations are taken from them, the controller's first.
typedef VirtualDriveOperationsPlugin Plugin;

namespace {

namespace ci = records::qx_ctrl_info;
namespace ldc = records::qx_ld_config;

// The firmware took the change; it applies at the next reboot.
const int REBOOT_REQUIRED = 116;

// On false, answer holds what the handler must return: the failed read's own answer, or an invalid
// parameter when the controller cannot hide drives. On true, answer is left as the caller set it
// and the controller's record stays readable through op.
bool hidingSupported(DriveOperation& op, const char* logText, Status& answer)
{
    if (!op.readController(logText)) {
        answer = op.answer();
        return false;
    }
    if (op.controllerField(ci::supportHideVD) != 0) return true;
    answer = answers::invalidUriParameter(op.response());
    return false;
}

// Whether the drive's UNMAP setting may change now.
bool unmapChangeable(DriveOperation& op)
{
    // The controller's bit is set while UNMAP is switched off there.
    return op.controllerField(ci::supportScsiUnmap) != 0 && op.controllerField(ci::enableScsiUnmap) == 0 &&
           (op.active() & running::RECON) == 0 && op.mayDo(records::qx_ld_info::scsiUnmapSupported);
}

// The GET passes false and the POST true. Only the GET replaces the answer for a refused
// controller, with an invalid id; the POST keeps the frame's default for that case.
VirtualDriveFrameSteps unmapSteps(bool own)
{
    VirtualDriveFrameSteps steps;
    steps.exceptions = VirtualDriveFrameSteps::INPUT_ONLY;
    steps.ownAccessCheck = own;
    // The lambda captures nothing and works on the response handed to it, so it stays valid after
    // this function has returned.
    if (!own)
        steps.controllerRefusal = [](json::Object& r) { return answers::invalidId(r); };
    return steps;
}

}  // namespace

// ---- hide ----

Status Plugin::getVDHideOperation(const RestParams& params, const json::Object&, json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getVDHideOperation");
    return inVirtualDriveFrame(*this, params, response, VirtualDriveFrameSteps(), [&](VirtualDriveFrame& frame) {
        DriveOperation op(frame);
        Status answer = OK;
        // Asked before the drive's record is read, so a controller without the feature is answered
        // without a query for the drive.
        if (!hidingSupported(op, "VDOpsPl:getVDHideOper:getCtrlInfo:nRetValue:%1% ", answer)) return answer;
        utils::formatted_log_t(DEBUG, "VDOpsPl:getVDHideOper:nLdId:%1%") % unsigned(op.target());
        if (!op.readInfo("VDOpsPl:getVDHideOper:getLDInfo:nRetValue:%1% ")) return op.answer();
        const bool hide = op.mayDo(records::qx_ld_info::mayHide), unhide = op.mayDo(records::qx_ld_info::mayUnhide);
        utils::formatted_log_t(DEBUG, "VDOpsPl:getVDHideOper:qxLdInfo.allowedOpsExt.hideLD:%1%") % hide;
        utils::formatted_log_t(DEBUG, "VDOpsPl:getVDHideOper:qxLdInfo.allowedOpsExt.unhideLD:%1%") % unhide;
        OperationDescriptor d = descriptorOf(op, "HIDE");
        // The POST builds its rule with the same function from the same two bits, so a change to
        // the rule reaches both the offer and the check.
        d.actions = rules::virtualDriveHide(hide, unhide);
        return answerDescriptor(response, d.value({"type", "subType", "action", "isAllowed", "isRebootRequired",
                                                   "state", "isProgressAvailable"}));
    });
}

Status Plugin::postVDHideOperation(const RestParams& params, const json::Object& request, json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "postVDHideOperation");
    return inVirtualDriveFrame(*this, params, response, VirtualDriveFrameSteps(), [&](VirtualDriveFrame& frame) {
        DriveOperation op(frame);
        Status answer = OK;
        if (!hidingSupported(op, "VDOpsPl:postVDHideOper:getCtrlInfo:nRetVal:%1% ", answer)) return answer;
        if (!op.readInfo("VDOpsPl:postVDHideOper:getLDInfo:nRetVal:%1% ")) return op.answer();
        const std::string action = actionOf(request);
        const rules::Actions rule =
            rules::virtualDriveHide(op.mayDo(records::qx_ld_info::mayHide), op.mayDo(records::qx_ld_info::mayUnhide));
        // Comes before the branches below, so an action the rule does not allow gets the answer
        // about the drive's state and no command goes out.
        if (!rules::allows(rule, action)) return answers::stateDoesNotSupport(response, STATE_OF, "hide");
        ControllerAccess& a = op.access();
        if (action == "ENABLE") {
            // The status is kept here instead of going straight into op.sent, because one special
            // value has to be picked out first; op.sent returning false would end the handler with
            // op.answer().
            const int status = a.table().setVirtualDriveHidden(a.controllerId(), op.target(), 0, a.server(), a.session());
            utils::formatted_log_t(DEBUG, "VDOpsPl:postVDHideOper:setVDHidden:nRetVal:%1% ") % status;
            if (status == records::qx_ld_info::HIDDEN_NOT_ALL_OF_GROUP) {
                // Taken, with the firmware's word that the group is not
                // all hidden yet in place of the success entry.
                const long product = utils::Conversion::hexStringto_int(vdfacts::errorText(a, status).c_str());
                // The Status returned by commandFailure is not used: the response carries the
                // firmware's entry while the request itself ends with OK. Returning here also
                // keeps answers::success from being added to it.
                answers::commandFailure(response, static_cast<unsigned>(product), status, a.requestUri());
                return OK;
            }
            if (!op.sent(status, "VDOpsPl:postVDHideOper:setVDHidden:nRetVal:%1% ")) return op.answer();
        } else if (action == "DISABLE") {
            // Clearing has no special status of its own, so the result goes directly through
            // op.sent.
            if (!op.sent(a.table().clearVirtualDriveHidden(a.controllerId(), op.target(), 0, a.server(), a.session()),
                         "VDOpsPl:postVDHideOper:clearVDHidden:nRetVal:%1% "))
                return op.answer();
        } else {
            // Reached only if the rule allows a name that neither branch handles; nothing has been
            // sent by then.
            return answers::invalidUriParameter(response);
        }
        return answers::success(response);
    });
}

// ---- UNMAP ----

Status Plugin::getUNMAPSupport(const RestParams& params, const json::Object&, json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getUNMAPSupport");
    return inVirtualDriveFrame(*this, params, response, unmapSteps(false), [&](VirtualDriveFrame& frame) {
        DriveOperation op(frame);
        // Both records are needed, since unmapChangeable combines controller fields with the
        // drive's running and allowed operations. If the first read fails, the second is skipped
        // and op.answer() tells of the first.
        if (!op.readController("VDOpsPl:getUNMAPSupport:getCtrlInfo:nRetValue:%1% ") ||
            !op.readInfo("VDOpsPl:getUNMAPSupport:getLDInfo:nRetValue:%1% "))
            return op.answer();
        // Missing full access does not refuse the GET; the descriptor is still answered, with both
        // actions not allowed.
        const bool may = fullAccess(*this) && unmapChangeable(op);
        // With may and on both true, ENABLE becomes false, false and DISABLE true, true. With may
        // false, all four flags are false, so the reboot flag is set only beside an action that is
        // allowed.
        const bool on = op.field(ldc::scsiUnmapEnabled) != 0;
        OperationDescriptor d = descriptorOf(op, "UNMAP");
        // The one change allowed is the one away from the current setting,
        // and it takes effect after a reboot.
        d.actions = {{"ENABLE", may && !on, may && !on}, {"DISABLE", may && on, may && on}};
        return answerDescriptor(response, d.value({"type", "state", "subType", "action", "isAllowed",
                                                   "isProgressAvailable", "isRebootRequired"}));
    });
}

Status Plugin::postUNMAPSupport(const RestParams& params, const json::Object& request, json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "postUNMAPSupport");
    return inVirtualDriveFrame(*this, params, response, unmapSteps(true), [&](VirtualDriveFrame& frame) {
        DriveOperation op(frame);
        if (!op.readController("VDOpsPl:postUNMAPSupport:getCtrlInfo:nRetValue:%1% ") ||
            !op.readInfo("VDOpsPl:postUNMAPSupport:getLDInfo:nRetValue:%1% "))
            return op.answer();
        if (!unmapChangeable(op)) return answers::actionNotTaken(response);
        const std::string action = actionOf(request);
        const bool on = op.field(ldc::scsiUnmapEnabled) != 0;
        // Refuses a request for the setting the drive already has as well as any other text. With
        // on true, "ENABLE" fails both brackets and is refused, while "DISABLE" passes the second.
        if (!(action == "ENABLE" && !on) && !(action == "DISABLE" && on)) return answers::actionNotTaken(response);
        // A copy of the record just read, because the call below is handed a whole record: the
        // other settings go back as they were read, and op's own record stays unchanged.
        _QX_LD_INFO record = op.info();
        records::put(&record, ldc::targetId, op.target());
        // Flipping the current value is the requested change, since the test above let only that
        // one through: on false with "ENABLE" writes 1.
        records::put(&record, ldc::scsiUnmapEnabled, on ? 0 : 1);
        ControllerAccess& a = op.access();
        const int status = a.table().modifyLogicalDriveSettings(a.controllerId(), op.target(), op.sequence(), &record,
                                                                a.server(), a.session());
        utils::formatted_log_t(DEBUG, "VDOpsPl:postUNMAPSupport:modifyLDSettings:nRetVal%1%") % status;
        // The order matters: status 116 makes the first operand false, so op.sent is not asked and
        // the request ends in the same success answer as an immediate change.
        if (status != REBOOT_REQUIRED && !op.sent(status, "VDOpsPl:postUNMAPSupport:modifyLDSettings:nRetVal:%1% "))
            return op.answer();
        return answers::success(response);
    });
}

}  // namespace plugins
