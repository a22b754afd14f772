// The operations of one Gen8 physical drive in one answer: each
// operation's own descriptor, in the order clients have always read them;
// an operation whose descriptor is refused is left out.

#include <ctime>
#include <string>
#include <vector>

#include "libsysbase/Logger.h"
#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/gen8/PhysicalDiskGen8Plugin.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/ControllerRequest.h"
#include "libwebplugins/kit/OperationDescriptor.h"

namespace plugins {

// Answers one request with the descriptors of the drive's operations gathered into a single array.
// Control first settles that the path names a server, a controller and a drive the controller
// lists; a miss there ends the request with the refusal the access object holds. After that, a
// fixed table of seventeen names and member functions is handed to listedDescriptors, which works
// through the plugin's own GET handlers, so a rule changed in one of those handlers changes this
// list too. The handler itself reads no drive record and decides no action.
typedef PhysicalDiskGen8Plugin::Status Status;

Status PhysicalDiskGen8Plugin::getPhysicalDiskOperations(const RestParams& params, const json::Object& request,
                                                         json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getPhysicalDiskOperations");
    return answers::exceptionsAnswered(response, [&]() -> Status {
        // The ids are checked before the command table is looked for.
        gen8::ControllerAccess8 access(*this, params, response);
        std::uint32_t driveId = 0;
        // The conditions run left to right and stop at the first that is false. The order matters:
        // listsDrive needs both the opened server and the driveId that readElementId filled in.
        if (!access.readServerId() || !access.readControllerId() ||
            !access.readElementId("{physical_device_id}", idwidth::GEN8_DEVICE, driveId) || !access.openServer() ||
            !access.listsDrive(std::uint16_t(driveId)))
            return access.refusal();

        // The row order is the order of the answer, so a new operation belongs where clients can
        // bear it.
        static const ListedOperation<PhysicalDiskGen8Plugin> LISTED[] = {
            {"REBUILD", &PhysicalDiskGen8Plugin::getPhysicalDiskRebuildOperation},
            {"COPYBACK", &PhysicalDiskGen8Plugin::getPhysicalDiskCopyBackOperation},
            {"STATE-CHANGE", &PhysicalDiskGen8Plugin::getPhysicalDiskStateChangeOperation},
            {"CLEAR", &PhysicalDiskGen8Plugin::getPhysicalDiskClearOperation},
            {"REMOVAL", &PhysicalDiskGen8Plugin::getPhysicalDiskRemovalOperation},
            {"ERASE", &PhysicalDiskGen8Plugin::getPhysicalDiskEraseOperation},
            {"SECURITY", &PhysicalDiskGen8Plugin::getPhysicalDiskSecurityOperation},
            {"INITIALIZATION", &PhysicalDiskGen8Plugin::getPhysicalDiskInitOp},
            {"MARK-MISSING", &PhysicalDiskGen8Plugin::getPhysicalDiskMarkMissingOperation},
            {"REPLACE-MISSING", &PhysicalDiskGen8Plugin::getPhysicalDiskReplaceMissingOperation},
            {"PATROL-READ", &PhysicalDiskGen8Plugin::getPhysicalDiskPatrolReadOperation},
            {"SPARE", &PhysicalDiskGen8Plugin::getPhysicalDiskSpareOperation},
            {"LOCATE", &PhysicalDiskGen8Plugin::getPhysicalDiskLocateOperation},
            {"REPROVISION", &PhysicalDiskGen8Plugin::getPhysicalDiskReprovisionOperation},
            {"REPROVISION-BY-PSID", &PhysicalDiskGen8Plugin::getPhysicalDiskReprovisionWithPSIDOperation},
            {"NVME-RECONFIGURE", &PhysicalDiskGen8Plugin::getPhysicalDiskNVMeReconfigOperation},
            {"SPARE-PROTECTED", &PhysicalDiskGen8Plugin::getPhysicalDiskProtectedArrays},
        };
        const json::Array values = listedDescriptors(*this, params, request, LISTED);
        answers::success(response);
        // The count is taken from the finished array, not from the table: if two of the seventeen
        // are refused, it says 15.
        response["count"] = double(values.Size());
        response["values"] = values;
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    });
}

}  // namespace plugins
