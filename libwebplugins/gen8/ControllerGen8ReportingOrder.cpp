// A Gen8 controller's device reporting order: whether logical drives or
// JBOD drives reach the host first, the device reported first, and the
// host-visible virtual drives and JBOD drives that may be chosen for it.

#include <string>
#include <vector>

#include "libctlstore/Records.h"
#include "libsysbase/Logger.h"
#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/gen8/ControllerGen8OperationsKit.h"
#include "libwebplugins/gen8/ControllerGen8OperationsPlugin.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/OperationDescriptor.h"

namespace plugins {

using namespace gen8ops;

namespace {

namespace cp = records::qx8_ctrl_properties;
namespace si = records::qx8_ctrl_static_info;
typedef http::HTTPCommand::HTTPStatus_ Status;

const char* orderText(bool ldFirst, const void* staticInfo)
{
    if (records::get(staticInfo, si::maxLds) == 0) return "JBOD_FIRST";
    if (records::get(staticInfo, si::maxHostDrives) + records::get(staticInfo, si::maxAdvHostDrives) == 0)
        return "LD_FIRST";
    return ldFirst ? "LD_THEN_JBOD" : "JBOD_THEN_LD";
}

json::Array exposed(gen8::ControllerAccess8& access, bool drives, bool functions, const std::string& base)
{
    const std::uint8_t query = drives ? (functions ? PD_FUNCTION_EXPOSED_TO_HOST : PD_EXPOSED_TO_HOST)
                                      : (functions ? LD_FUNCTION_EXPOSED_TO_HOST : LD_EXPOSED_TO_HOST);
    int status = 0;
    const std::vector<std::uint32_t> ids = listed(access, drives, query, 0, &status);
    utils::formatted_log_t(DEBUG, drives ? "CtrlG8Ops::getGen8ReportingOrder::getGen8PhysicalDrivesList:%1%"
                                         : "CtrlG8Ops::getGen8ReportingOrder::getGen8LogicalDriveList:%1%") %
        status;
    // A list that cannot be read offers nothing; the rest still answers.
    json::Array uris;
    for (std::uint32_t id : ids)
        uris.Insert(json::String(drives ? uris::driveBelow(base, id) : uris::virtualDriveBelow(base, id)));
    return uris;
}

}  // namespace

Status ControllerGen8OperationsPlugin::getGen8ReportingOrderProperties(const RestParams& params, const json::Object&,
                                                                      json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        const bool full = fullAccess(*this);
        gen8::ControllerAccess8 access(*this, params, response);
        if (!access.open()) return access.refusal();
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        int status = table.getGen8ControllerProp(&block);
        if (status != 0)
            return access.commandFailed(status, "CtrlG8Ops::getGen8ReportingOrder::getGen8CtrlProp failed:nRetValue:%1%");
        if (block.results[0] == nullptr || block.results[1] == nullptr || block.results[2] == nullptr)
            return answers::operationFailed(response);
        // The cached records go with the next read: what is needed is taken now.
        const bool ldFirst = records::get(block.results[0], cp::deviceReportingOrder) != 0;
        const std::uint64_t firstDevice = records::get(block.results[0], cp::firstDevicePersistentId);
        const bool shown = records::get(block.results[1], cp::deviceReportingOrder) != 0;
        const bool orderChangeable = records::get(block.results[2], cp::deviceReportingOrder) != 0;
        const bool firstChangeable = records::get(block.results[2], cp::firstDevicePersistentId) != 0;
        if (!access.readControllerInfo("CtrlG8Ops::getGen8ReportingOrder::getGen8CtrlInfo failed:nRetValue:%1%"))
            return access.refusal();
        const bool functions = gen8::multifunction(block.results[0]);
        const std::string display = orderText(ldFirst, block.results[0]);
        utils::formatted_log_t(DEBUG, "CtrlG8Ops::getGen8ReportingOrder::mbitmap::deviceReportingOrder:%1% ") %
            orderChangeable;
        utils::formatted_log_t(DEBUG, "CtrlG8Ops::getGen8ReportingOrder::mbitmap::firstDevicePersistentId:%1% ") %
            firstChangeable;

        const std::string controllerUri = controllerBase(access);
        OperationDescriptor order(access.requestUri(), controllerUri, "CONTROLLER", "REPORTING-ORDER");
        order.actions = {{"SET-DEVICE-REPORTING-ORDER", full && orderChangeable},
                         {"SET-FIRST-DEVICE-REPORTING-ORDER", full && firstChangeable},
                         {"CLEAR", full && firstChangeable}};
        order.state.clear();
        json::Object& p = order.parameters;
        if (shown) {
            p["deviceReportingOrder"] = ldFirst ? 1.0 : 0.0;
            p["deviceReportingOrderDisplay"] = display;
            p["firstDevicePersistentId"] = firstDevice == records::qx8_ctrl_func_properties::NO_FIRST_DEVICE
                                               ? std::string("NONE")
                                               : std::to_string(firstDevice);
        }
        p["eligibleVDs"] = exposed(access, false, functions, controllerUri);
        p["jbods"] = exposed(access, true, functions, controllerUri);
        p["ClearFirstDevicePersistentId"] = double(records::qx8_ctrl_func_properties::NO_FIRST_DEVICE);
        order.parametersAt = OperationDescriptor::ParametersAt::AFTER_PROPERTIES;
        answers::success(response);
        response["value"] = order.value({"type", "subType", "action", "isAllowed", "isProgressAvailable", "isRebootRequired"});
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    });
}

}  // namespace plugins
