// The configuration descriptor of a Gen8 drive group. A group is added
// to by the virtual-drive creation request, which names it, and cleared
// only with its controller's whole configuration: no request on this
// address runs any of it, so the descriptor offers none (the kit's rule
// of a group's configuration), and answers only for a group the
// controller holds.

#include "libwebplugins/gen8/DriveGroupOperationGen8Plugin.h"

#include <cstdint>
#include <string>

#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/gen8/DriveGroupOperationGen8Steps.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/OperationRules.h"

namespace plugins {

using gen8::ControllerAccess8;
typedef DriveGroupOperationGen8Plugin::Status Status;

namespace {

const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;

}  // namespace

Status DriveGroupOperationGen8Plugin::getDriveGroupConfigurationOperation(const RestParams& params,
                                                                          const json::Object&, json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess8 access(*this, params, response);
        std::uint32_t number = 0;
        if (!dgoperations::openGroup(access, params, number)) return access.refusal();
        const json::Object scan = arrayScan(access.controllerPath());
        if (dgoperations::groupNamed(scan, number) == nullptr) return answers::actionNotTaken(response);

        const std::string upon = dgoperations::uponUri(access.requestUri(), "CONFIGURATION");
        OperationDescriptor configuration(access.requestUri(), upon, "DRIVE-GROUP", "CONFIGURATION");
        configuration.actions = rules::groupConfiguration();
        answers::success(response);
        response["value"] = configuration.value({"type", "subType", "action", "isProgressAvailable", "isRebootRequired",
                                                 "state", "isAllowed"});
        return OK;
    });
}

}  // namespace plugins
