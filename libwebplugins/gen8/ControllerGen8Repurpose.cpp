// The Gen8 controller's factory repurpose: offered, and asked for.

#include "libwebplugins/gen8/ControllerGen8OperationsPlugin.h"
#include "libwebplugins/gen8/ControllerGen8OperationsKit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "libctlstore/Opcodes.h"
#include "libctlstore/Records.h"
#include "libjsonkeys/JsonConstants.h"
#include "libsysbase/CacheHelper.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/StringHelper.h"
#include "libsysbase/System.h"
#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/gen8/ControllerGen8RaidPlugin.h"
#include "libwebplugins/gen8/ErrorHandler.h"
#include "libwebplugins/gen8/PersistentIds.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/ElementUri.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/RecordJson.h"
#include "libwebplugins/kit/RecordLock.h"
#include "libwebplugins/kit/ReportDownloads.h"
#include "libwebplugins/kit/ServerIds.h"

namespace plugins {

using namespace gen8ops;

namespace {
namespace JC = constants::JsonConstants;
}  // namespace

// ------------------------------------------------------------ factory repurpose

namespace {

// The failures of the repurpose command after which the controller has
// taken it and waits for a reboot.
bool rebootPending(long long code) { return code == 2 || code == 3 || code == 34; }

bool repurposable(const void* staticInfo)
{
    return staticInfo != nullptr &&
           records::get(staticInfo, records::qx8_ctrl_static_info::supportFactoryRepurpose) != 0;
}

}  // namespace

Status ControllerGen8OperationsPlugin::getgen8ControllerFactoryRepurpose(const RestParams& params, const json::Object&,
                                                                         json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        gen8::ControllerAccess8 access(*this, params, response);
        if (!access.open() ||
            !access.readControllerInfo("CtrlG8Ops::getCtrlFactoryRepurpose::getGen8CtrlInfo:failed:nRetValue:%1%"))
            return access.refusal();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        OperationDescriptor repurpose(access.requestUri(), controllerBase(access), "CONTROLLER", "FACTORY-REPURPOSE");
        repurpose.actions = {{"CHANGE", repurposable(block.results[0]) && fullAccess(*this)}};
        answers::success(response);
        response["value"] = repurpose.value(
            {"type", "subType", "state", "action", "isAllowed", "isProgressAvailable", "isRebootRequired"});
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    });
}

Status ControllerGen8OperationsPlugin::postgen8ControllerFactoryRepurpose(const RestParams& params,
                                                                          const json::Object& request,
                                                                          json::Object& response)
{
    if (!fullAccess(*this)) return answers::insufficientPermission(response);
    return answers::exceptionsAnswered(response, [&]() -> Status {
        gen8::ControllerAccess8 access(*this, params, response);
        if (!access.open() ||
            !access.readControllerInfo("CtrlG8Ops::postCtrlFactoryRepurpose::getGen8CtrlInfo:failed:nRetValue:%1%"))
            return access.refusal();
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        const bool supported = repurposable(block.results[0]);
        utils::formatted_log_t(DEBUG,
                               "CtrlG8Ops::postCtrlFactoryRepurpose::pQxCtrlStaticInfo->adapterOperations."
                               "postCtrlFactoryRepurpose:%1%") %
            (supported ? 1 : 0);
        if (!supported) return answers::invalidUriParameter(response);
        if (static_cast<const json::String&>(request["action"]).Value() != JC::ACTION_CHANGE)
            return answers::invalidUriParameter(response);
        int status = table.setGen8ControllerFactoryRepurpose(&block);
        if (status == 0) return answers::success(response);
        utils::formatted_log_t(ERROR, "CtrlG8Ops::postCtrlFactoryRepurpose:failed:nRetValue:%1%") % status;
        const ErrorHandler::Report report = ErrorHandler::failureReport(&block, status);
        if (!rebootPending(report.code)) {
            answers::setStatus(response, report.code, report.text);
            return http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;
        }
        answers::success(response);
        static_cast<json::Array&>(response["status"]).Insert(statusEntry(report.code, report.text));
        response["value"]["isRebootRequired"] = true;
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    });
}

}  // namespace plugins
