// The configuration descriptor of an older drive group. A group is added
// to by the virtual-drive creation request, which names it, and cleared
// or purged only with its controller's whole configuration: no request on
// this address runs any of it, so the descriptor offers none (the kit's
// rule of a group's configuration), and answers only for a group the
// controller holds.

#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/ControllerAccess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/OperationRules.h"
#include "libwebplugins/storage/DriveGroupOperationPlugin.h"

namespace plugins {

namespace {

typedef DriveGroupOperationPlugin::Status Status;
const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
const Status SERVER_ERROR = http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;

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
        std::uint32_t groupId = 0;
        const bool named = readGroupId(params, groupId);
        json::Object ownScan;
        const json::Object& scan = arrayScan(access, ownScan);
        if (!named || groupNamed(scan, groupId) == nullptr) return notAllowed(response);

        OperationDescriptor d(access.requestUri(), uponOf(access.requestUri(), "CONFIGURATION"), "DRIVE-GROUP",
                              "CONFIGURATION");
        d.actions = rules::groupConfiguration();
        answers::success(response);
        response["value"] =
            d.value({"type", "subType", "action", "isProgressAvailable", "isRebootRequired", "state", "isAllowed"});
        return OK;
    });
}

}  // namespace plugins
