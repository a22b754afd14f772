// Hiding a drive group's virtual drives from the host and showing them
// again: the descriptor says whether any of the group's logical drives may
// be hidden or unhidden now, and the request runs only where it does; it
// changes the first of those drives that is not yet in the wanted state,
// one per request.

#include "libctlstore/CommandHelper.h"
#include "libctlstore/Records.h"
#include "libsysbase/Logger.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/ControllerAccess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/OperationRules.h"
#include "libwebplugins/storage/DriveGroupOperationPlugin.h"

namespace plugins {

namespace {

typedef DriveGroupOperationPlugin::Status Status;
using records::get;
namespace ldi = records::qx_ld_info;

const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
const Status NOT_FOUND = http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND;
const Status SERVER_ERROR = http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;
const unsigned ACCESS_HIDDEN = 15;

// The controller's information and whether it hides virtual drives at all;
// a controller that does not is refused as a route it does not serve.
bool hidesVirtualDrives(ControllerAccess& access, const char* log, Status& refusal)
{
    _QX_CTRL_INFO ctrl = {};
    const int status = access.table().getControllerInfo(access.controllerId(), &ctrl, access.server(), access.session());
    if (status != 0) {
        refusal = access.commandFailed(status, log);
        return false;
    }
    if (get(&ctrl, records::qx_ctrl_info::supportHideVD) == 0) {
        refusal = answers::invalidUriParameter(access.response());
        return false;
    }
    return true;
}

// The first of the group's virtual drives each action would change: one
// the firmware lets change that way and that is not yet as asked. What the
// descriptor offers and what the request runs are the actions that change
// a drive.
struct GroupHiding {
    int toHide = -1;
    int toShow = -1;
    rules::Actions actions() const { return rules::virtualDriveHide(toHide >= 0, toShow >= 0); }
};

bool readHiding(ControllerAccess& access, const json::UnknownElement& group, const char* log, GroupHiding& h,
                Status& refusal)
{
    for (const json::UnknownElement& logical : answerMembers::array(group, {"logicalDriveInfo"})) {
        std::uint64_t target = 0;
        if (!answerMembers::wholeNumber(logical, {"targetId"}, 255, target)) continue;
        utils::formatted_log_t(DEBUG, "DGOperPl:DGHideOper:LD DeviceId:%1%") % target;
        _QX_LD_INFO ld = {};
        const int status = access.table().getLogicalDriveInfo(access.controllerId(), std::uint8_t(target), &ld,
                                                              access.server(), access.session());
        if (status != 0) {
            refusal = access.commandFailed(status, log);
            return false;
        }
        const bool hidden = get(&ld, records::qx_ld_config::accessPolicy) == ACCESS_HIDDEN;
        if (get(&ld, ldi::mayHide) != 0 && !hidden && h.toHide < 0) h.toHide = int(target);
        if (get(&ld, ldi::mayUnhide) != 0 && hidden && h.toShow < 0) h.toShow = int(target);
    }
    return true;
}

}  // namespace

Status DriveGroupOperationPlugin::getDriveGroupHideOperation(const RestParams& params, const json::Object& request,
                                                             json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess access(*this, params, response);
        if (!access.openServer()) return access.refusal();
        if (!access.readControllerId())
            return access.controllerMissing() ? access.refusal() : answers::invalidId(response, NOT_FOUND);
        Status refusal = OK;
        if (!hidesVirtualDrives(access, "DGOperPl:getDGHideOper:getCtrlInfo:nRetValue:  %1% ", refusal)) return refusal;
        std::string kind;
        if (access.controllerKind(kind) && kind != "QX") {
            answers::resourceReservation(response);
            return SERVER_ERROR;
        }
        std::uint32_t groupId = 0;
        const bool named = readGroupId(params, groupId);
        json::Object ownScan;
        const json::Object& scan = arrayScan(access, ownScan);
        utils::formatted_log_t(DEBUG, "DGOperPl:getDGHideOper:jsonArray.Size():%1%") %
            answerMembers::array(scan, {"driveGroup"}).Size();
        const json::UnknownElement* group = named ? groupNamed(scan, groupId) : nullptr;
        if (group == nullptr) return notAllowed(response);

        GroupHiding h;
        if (!readHiding(access, *group, "DGOperPl:getDGHideOper:getLDInfo:nRetValue:  %1% ", h, refusal))
            return refusal;
        const bool full = fullAccess(*this);
        OperationDescriptor d(access.requestUri(), uponOf(access.requestUri(), "HIDE"), "DRIVE-GROUP", "HIDE");
        d.actions = h.actions();
        for (OperationAction& a : d.actions) a.allowed = a.allowed && full;
        answers::success(response);
        response["value"] = d.value();
        return OK;
    });
}

Status DriveGroupOperationPlugin::postDriveGroupHideOperation(const RestParams& params, const json::Object& request,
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
        // ENABLE or DISABLE, the actions the route takes.
        const std::string action = static_cast<const json::String&>(request["action"]).Value();
        if (!hidesVirtualDrives(access, "DGOperPl:postDGHideOper:getCtrlInfo:nRetValue:%1% ", refusal)) return refusal;
        json::Object ownScan;
        const json::Object& scan = arrayScan(access, ownScan);
        const json::UnknownElement* group = named ? groupNamed(scan, groupId) : nullptr;
        if (group == nullptr) return notAllowed(response);
        const bool hide = action == "ENABLE";

        // Refused as the descriptor offers it false: no virtual drive of
        // the group would change (every drive already shown for a DISABLE,
        // hidden for an ENABLE, or none the firmware lets change). Else the
        // first one that would.
        GroupHiding h;
        if (!readHiding(access, *group, "DGOperPl:postDGHideOper:getLDInfo:nRetValue:%1% ", h, refusal)) return refusal;
        if (!rules::allows(h.actions(), action)) return notAllowed(response);
        const int chosen = hide ? h.toHide : h.toShow;
        if (hide) {
            const int status = access.table().setVirtualDriveHidden(access.controllerId(), std::uint16_t(chosen), 1,
                                                                    access.server(), access.session());
            if (status != 0 && status != ldi::HIDDEN_NOT_ALL_OF_GROUP)
                return access.commandFailed(status, "DGOperPl:postDGHideOper:setVDHidden:nRetValue:%1% ");
        } else {
            const int status = access.table().clearVirtualDriveHidden(access.controllerId(), std::uint16_t(chosen), 1,
                                                                      access.server(), access.session());
            if (status != 0)
                return access.commandFailed(status, "DGOperPl:postDGHideOper:clearVDHidden:nRetValue:  %1% ");
        }
        return answers::success(response);
    });
}

}  // namespace plugins
