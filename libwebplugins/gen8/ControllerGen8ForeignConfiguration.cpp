// A Gen8 controller's foreign-configuration descriptor: which of import,
// clear and unlock the caller may run now, from four counts of the
// controller's drives (foreign, locked, locked foreign, unlocked foreign).

#include <memory>
#include <vector>

#include "libctlstore/Records.h"
#include "libsysbase/Logger.h"
#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/gen8/ControllerGen8OperationsKit.h"
#include "libwebplugins/gen8/ControllerGen8OperationsPlugin.h"
#include "libwebplugins/gen8/ErrorHandler.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/OperationDescriptor.h"

namespace plugins {

using namespace gen8ops;

namespace {

namespace dy = records::qx8_pd_dynamic_info;
typedef http::HTTPCommand::HTTPStatus_ Status;

// Counts over all drives of one request. They are doubles because they go straight into the answer
// as JSON numbers, and whole counts of this size compare exactly. foreignTransportReady,
// lockedForeign and unlockedForeign never exceed foreign.
struct ForeignCounts {
    double foreign = 0, foreignTransportReady = 0, locked = 0, lockedForeign = 0, unlockedForeign = 0;
};

// A missing record reads as "not set", so a drive without one of its records is simply not counted
// for that property instead of failing the request.
bool set(const void* record, const records::Field& f) { return record != nullptr && records::get(record, f) != 0; }


}  // namespace

// Gathers the counts in one pass over the drives and derives the allowed actions from them.
// Nothing on the controller is changed, and lacking full access turns all three actions off
// without hiding the counts.
Status ControllerGen8OperationsPlugin::getGen8ForeignConfigurationOperations(const RestParams& params,
                                                                            const json::Object&,
                                                                            json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        const bool full = fullAccess(*this);
        gen8::ControllerAccess8 access(*this, params, response);
        if (!access.readServerId() || !access.readControllerId(http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST) ||
            !access.open() ||
            !access.readControllerInfo("CtrlG8Ops:getGen8ForeignConfigOps::getGen8CtrlInfo: failed:nRetValue:%1%"))
            return access.refusal();
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        // Must be read before the drive loop: the drive call reuses the block, and results[1] then
        // holds a drive's capabilities.
        const bool controllerBlocked = set(block.results[1], records::qx8_ctrl_dynamic_info::lockKeyFailed);
        int status = 0;
        const std::vector<std::uint32_t> drives = listed(access, true, ALL_DRIVES, 0, &status);
        if (status != 0) return access.commandFailed(status, "CtrlG8Ops:getGen8ForeignConfigOps: PD list failed:%1%");

        // A second block keeps the LUN call from replacing the drive records in the first one,
        // which are still read after it.
        std::unique_ptr<_COMMAND_HELPER_8_PARAMETERS> lun = gen8::blockLike(block);
        ForeignCounts n;
        for (std::uint32_t d : drives) {
            block.secondId = d;
            status = table.getGen8PhysicalDriveInfo(&block);
            // Statuses 0 and 1 both go on to the counting. Anything higher ends the whole request,
            // so partial counts are never reported.
            if (status > 1)
                return access.commandFailed(status, "CtrlG8Ops:getGen8ForeignConfigOps:getGen8PDInfo:nRetValue: %1% ");
            lun->secondId = d;
            const int lunStatus = table.getGen8PhysicalDriveLunsInfo(lun.get());
            // This call has a different limit from the one above: status 2 is still accepted here.
            if (lunStatus > 2) {
                utils::formatted_log_t(ERROR, "CtrlG8Ops:getGen8ForeignConfigOps:getGen8PDLunInfo:nCtrlId:%1%, nRetValue: %2% ") %
                    access.controllerId() % lunStatus;
                // The report is built from the second block, the one the failed call was given.
                const ErrorHandler::Report report = ErrorHandler::failureReport(lun.get(), lunStatus);
                answers::setStatus(response, report.code, report.text);
                return http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;
            }
            const void* dynamic = block.results[2];
            const void* valid = block.results[6];
            const bool securityForeign = set(dynamic, dy::foreign);
            // Either record can make a drive foreign. One marked only in the capabilities raises
            // the foreign count but neither the locked nor the unlocked foreign count, so those
            // two need not add up to it.
            const bool foreign = set(block.results[1], records::qx8_pd_capabilities::foreign) || securityForeign;
            const bool locked = lockedDrive(*lun);
            if (foreign) {
                ++n.foreign;
                if (set(dynamic, dy::transportReady)) ++n.foreignTransportReady;
            }
            if (locked) ++n.locked;
            // Counts drives that an unlock can work on now. The valid record must mark both
            // fields, the drive must be foreign in its dynamic record and locked, and neither the
            // drive nor the controller may be blocked. A locked foreign drive whose unlock is
            // blocked raises `locked` but not this count.
            if (set(valid, dy::foreign) && set(valid, dy::foreignUnlockBlocked) && securityForeign && locked &&
                !set(dynamic, dy::foreignUnlockBlocked) && !controllerBlocked)
                ++n.lockedForeign;
            if (set(valid, dy::foreign) && securityForeign && !locked) ++n.unlockedForeign;
        }
        utils::formatted_log_t(DEBUG, "CtrlG8Ops:getGen8ForeignConfigOps::ForeignPDCount :  %1% LockedPDCount: %2% "
                                      "LockedForeignPDCount: %3%") %
            n.foreign % n.locked % n.lockedForeign;

        const std::string controllerUri = controllerBase(access);
        OperationDescriptor foreign(controllerUri + "/operations/foreignconfiguration", controllerUri, "controller",
                                    "FOREIGN-CONFIGURATION");
        // With 3 foreign drives of which 3 are transport ready, IMPORT is allowed and CLEAR is
        // not; with 2 of 3 ready both are allowed. UNLOCK looks only at the lockedForeign count.
        foreign.actions = {{"IMPORT", full && n.foreign > 0},
                           {"CLEAR", full && n.foreign > 0 && n.foreign != n.foreignTransportReady},
                           {"UNLOCK", full && n.lockedForeign > 0}};
        foreign.state.clear();
        // A reference into the descriptor, so the counts must be written before value() is called
        // below.
        json::Object& p = foreign.parameters;
        p["lockedPhysicalDeviceCount"] = n.locked;
        p["lockedForeignPhysicalDeviceCount"] = n.lockedForeign;
        p["foreignPDCount"] = n.foreign;
        p["unlockedForeignPhysicalDeviceCount"] = n.unlockedForeign;
        foreign.parametersAt = OperationDescriptor::ParametersAt::AFTER_PROPERTIES;
        answers::success(response);
        response["value"] =
            foreign.value({"type", "subType", "action", "isProgressAvailable", "isAllowed", "isRebootRequired"});
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    });
}

}  // namespace plugins
