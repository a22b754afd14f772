// A Gen8 controller's cache refresh, and the descriptors of its one-action
// downloads (the controller report and the TTY log). The descriptors read
// nothing of the controller: they answer for any numeric controller id.

#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/gen8/ControllerGen8OperationsKit.h"
#include "libwebplugins/gen8/ControllerGen8OperationsPlugin.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/DescriptorOffer.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/RouteActions.h"

namespace plugins {

using namespace gen8ops;

namespace {

const char* const REFRESH_TAIL = "/operations/refresh";
const char* const REPORT_TAIL = "/operations/REPORT";
const char* const TTYLOG_TAIL = "/ttylog/operations/REPORT";

struct SingleAction {
    const char* tail;
    const char* uponType;
    const char* type;
    const char* action;
};
const SingleAction REFRESH = {REFRESH_TAIL, "CONTROLLER", "REFRESH", "REFRESH"};
const SingleAction REPORT = {REPORT_TAIL, "CONTROLLER", "REPORT", "DOWNLOAD"};
const SingleAction TTYLOG = {TTYLOG_TAIL, "TTYLOG", "REPORT", "DOWNLOAD"};

Status singleAction(json::Object& response, const std::string& requestUri, const SingleAction& kind)
{
    OperationDescriptor descriptor(requestUri, uriCutAt(requestUri, kind.tail), kind.uponType, kind.type);
    descriptor.actions = {{kind.action, true}};
    answers::success(response);
    response["value"] = descriptor.value();
    return http::HTTPCommand::HTTP_SUCCESS_OK;
}

}  // namespace

Status ControllerGen8OperationsPlugin::getgen8ControllerRefresh(const RestParams& params, const json::Object&,
                                                                json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        gen8::ControllerAccess8 access(*this, params, response);
        if (!access.readServerId() || !access.readControllerId()) return access.refusal();
        return singleAction(response, access.requestUri(), REFRESH);
    });
}

Status ControllerGen8OperationsPlugin::getGen8ControllerReportInfo(const RestParams& params, const json::Object&,
                                                                   json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        gen8::ControllerAccess8 access(*this, params, response);
        if (!access.readServerId() || !access.readControllerId()) return access.refusal();
        return singleAction(response, access.requestUri(), REPORT);
    });
}

Status ControllerGen8OperationsPlugin::getTTYLOGReportInfo(const RestParams& params, const json::Object&,
                                                           json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        gen8::ControllerAccess8 access(*this, params, response);
        if (!access.readServerId() || !access.readControllerId() || !access.openServer()) return access.refusal();
        return singleAction(response, access.requestUri(), TTYLOG);
    });
}

Status ControllerGen8OperationsPlugin::postgen8ControllerRefresh(const RestParams& params, const json::Object&,
                                                                 json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        if (!fullAccess(*this)) return answers::insufficientPermission(response);
        gen8::ControllerAccess8 access(*this, params, response);
        if (!access.readServerId() || !access.readControllerId(http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST) ||
            !access.openServer())
            return access.refusal();
        _COMMAND_HELPER_INFO_8& table = access.table();
        if (table.updateCompleteControllerNode8 == nullptr) return answers::repositoryNotInitialized(response);
        if (table.updateCompleteControllerNode8(access.controllerId(), access.server(), access.session()) != 0)
            return answers::operationFailed(response);
        return answers::success(response);
    });
}

// CLEAR is the configuration route's DELETE, whose refusals (a boot
// partition on a logical drive) and answer are passed on as they are;
// PURGE, which the configuration's descriptor never offers, is refused as
// it says. The operation's descriptor is the configuration's GET, not a
// route of this path: the POST is judged by it here as the step judges
// the others, so that where it offers CLEAR false, or cannot be read,
// nothing of the clear is sent.
Status ControllerGen8OperationsPlugin::postGen8ControllerConfigurationOperations(const RestParams& params,
                                                                                 const json::Object& request,
                                                                                 json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        gen8::ControllerAccess8 access(*this, params, response);
        if (!access.readServerId()) return access.refusal();
        if (!fullAccess(*this)) return answers::insufficientPermission(response);
        if (!access.readControllerId() || !access.openServer()) return access.refusal();
        const std::string action = routeactions::actionOf(request);
        const std::string configuration = access.controllerPath() + "/configuration";
        return offers::judgedBy(*this, configuration, action, request, response, [&]() -> Status {
            if (action != "CLEAR") return answers::actionNotTaken(response);
            const http::RestApi route(http::RestApi::DELETE, configuration, false);
            return executePlugin(&route, request, response);
        });
    });
}

}  // namespace plugins
