// Missing drives of a Gen8 controller: the MARK-MISSING operation, which
// tells the controller that a member of a drive group is to be treated as
// gone, so that another drive may later take its place.

#include <string>

#include "libctlstore/Records.h"
#include "libwebplugins/Answers.h"
#include "libwebplugins/OperationDescriptor.h"
#include "libwebplugins/gen8/DriveOperation8.h"
#include "libwebplugins/gen8/PhysicalDiskGen8Plugin.h"

namespace plugins {

using namespace records;
using namespace gen8;
namespace ao = qx8_pd_allowed_ops;
namespace dy = qx8_pd_dynamic_info;

Status PhysicalDiskGen8Plugin::getPhysicalDiskMarkMissingOperation(const RestParams& params, const json::Object&,
                                                                   json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        DriveOperation op(*this, params, response, "getPDMarkMissingOp");
        // Ids that are not numbers answer 500 here, as this route always has.
        if (!op.open(DriveOperation::TABLE_FIRST, http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL)) return op.refusal();
        if (!op.readAllowed()) return op.failure();
        op.debug("pQx8PdAllowedOps->markMissing", op.allows(ao::markMissing));
        OperationDescriptor d = driveDescriptor(op, "MARK-MISSING", {"SET"});
        d.state = "NONE";
        d.suspended.reset();
        d.parametersAt = OperationDescriptor::ParametersAt::NOWHERE;
        allow(d, {fullAccess(*this) && op.allows(ao::markMissing)});
        return describe(op, d, {"type", "subType", "action", "isAllowed", "isRebootRequired", "isProgressAvailable",
                                "state"});
    });
}

Status PhysicalDiskGen8Plugin::postPhysicalDiskMarkMissingOperation(const RestParams& params,
                                                                    const json::Object& request,
                                                                    json::Object& response)
{
    if (!fullAccess(*this)) return answers::insufficientPermission(response);
    return answers::failureOnException(response, "PDGen8Pl::postPDMarkMissingOp", [&]() -> Status {
        DriveOperation op(*this, params, response, "postPDMarkMissingOp");
        if (!op.open(DriveOperation::TABLE_FIRST)) return op.refusal();
        if (!op.readDrive() || !op.readAllowed()) return op.failure();
        if (strictText(request, "action") != "SET" || !op.allows(ao::markMissing)) return operationNotAllowed(response);
        if (get(op.dynamicValid.data(), dy::jbodReference) == 0) return operationNotAllowed(response);
        const auto reference = std::uint32_t(get(op.dynamic.data(), dy::jbodReference));
        // The reference must name the drive of the path.
        if ((reference & 0xFFFF) != (op.driveId() & 0xFFFF)) return operationNotAllowed(response);
        return op.sent(op.table().markGen8PhysicalDiskMissing(&op.block(), reference), "markGen8PDMissing");
    });
}

}  // namespace plugins
