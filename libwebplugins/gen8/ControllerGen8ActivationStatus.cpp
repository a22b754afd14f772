// A Gen8 controller's firmware activation status: whether downloaded
// component images wait for activation, online or by a complete reset,
// decoded from the controller's reply.

#include <cstring>
#include <string>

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
// The return type written before a qualified member name is looked up outside the class, so the
// definition below needs this alias at namespace level.
typedef http::HTTPCommand::HTTPStatus_ Status;
namespace as = records::qx8_activation_status;

// Maps the reply's state code to its text by position: 0 gives the text for nothing to activate, 3
// the one for a complete reset. The order of the table is therefore part of the decoding.
const char* activationText(std::uint64_t state)
{
    static const char* const TEXTS[] = {"No Component Images need activation", "Component Images require activation",
                                        "Online activation is in progress",
                                        "Complete reset is required to activate Component Images"};
    // The state is unsigned, so this one bound covers the whole table; a code of 4 or more gives
    // an empty text instead of a read past the end.
    return state < 4 ? TEXTS[state] : "";
}
}  // namespace

Status ControllerGen8OperationsPlugin::getGen8controllerActivationStatus(const RestParams& params, const json::Object&,
                                                                        json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        gen8::ControllerAccess8 access(*this, params, response);
        if (!access.open()) return access.refusal();
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        const int status = table.getGen8ControllerActivationStatus(&block);
        if (status != 0)
            return access.commandFailed(status, "CtrlG8Ops::getGen8CtrlActivationStatus::getGen8CtrlInfo:failed:nRetValue:%1%");
        // Zeroed, so a successful call that hands back no buffer is decoded as state 0, with flags
        // off and counts of 0.
        unsigned char reply[as::SIZE] = {};
        // The reply is copied out before its buffer is released, and the slot is cleared so that
        // no later user of the block finds a freed pointer. The decoding below works on the local
        // copy.
        if (block.results[0] != nullptr) {
            std::memcpy(reply, block.results[0], sizeof reply);
            table.freeGen8HelperMem(block.results[0]);
            block.results[0] = nullptr;
        }
        OperationDescriptor activation(access.requestUri(), controllerBase(access), "CONTROLLER", "ACTIVATION-STATUS");
        // Telling the status changes nothing: every session may.
        activation.actions = {{"VIEW", true}};
        json::Object& p = activation.parameters;
        // An unknown state still answers with success; its activationStatus is then empty.
        p["activationStatus"] = activationText(records::get(reply, as::state));
        p["downloadEvtLogs"] = records::get(reply, as::downloadInProgress) != 0;
        p["cacheDirtyPercentage"] = double(records::get(reply, as::cacheDirty));
        p["pendingCount"] = double(records::get(reply, as::pendingCount));
        p["keyUpdatePending"] = records::get(reply, as::keyUpdatePending) != 0
                                    ? "Yes, A Complete Reset is required to update the Public Key"
                                    : "No";
        p["offlineActivationRequired"] = records::get(reply, as::offlineRequired) != 0;
        activation.parametersAt = OperationDescriptor::ParametersAt::BEFORE_PROPERTIES;
        answers::success(response);
        response["value"] = activation.value(
            {"type", "subType", "action", "isProgressAvailable", "isAllowed", "isRebootRequired", "state"});
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    });
}

}  // namespace plugins
