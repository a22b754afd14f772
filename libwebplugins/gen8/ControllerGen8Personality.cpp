// A Gen8 controller's personality: the modes its firmware offers (for
// each whether force is needed), the one in force and one requested, and
// the request of a change. A requested change waits in the firmware's
// list until the controller starts again; it is not requested twice.

#include <cstring>
#include <string>

#include "libctlstore/Records.h"
#include "libsysbase/Logger.h"
#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/gen8/ControllerGen8OperationsKit.h"
#include "libwebplugins/gen8/ControllerGen8OperationsPlugin.h"
#include "libwebplugins/gen8/ControllerGen8RaidPlugin.h"
#include "libwebplugins/gen8/ErrorHandler.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/OperationDescriptor.h"

namespace plugins {

using namespace gen8ops;

namespace {

namespace pe = records::qx8_personality_entry;
typedef http::HTTPCommand::HTTPStatus_ Status;
const unsigned NO_PERSONALITY = 255;
const std::size_t NAME_KEPT = 31;

// The name of an entry as the handlers show and compare it: its first 31
// characters, up to its end.
std::string personalityName(const unsigned char* entry)
{
    char name[NAME_KEPT + 1] = {};
    std::memcpy(name, entry + pe::name.offset, NAME_KEPT);
    return name;
}

// The entries of the personality list that its buffer holds whole.
records::ListView personalityEntries(const void* list) { return records::gen8List(list, pe::name.end()); }

void personalityFacts(const _COMMAND_HELPER_8_PARAMETERS& block, bool& supported, bool& preserved)
{
    supported = block.results[0] != nullptr &&
                records::get(block.results[0], records::qx8_ctrl_static_info::supportPersonalityFull) != 0;
    preserved = block.results[1] != nullptr &&
                records::get(block.results[1], records::qx8_ctrl_dynamic_info::cachePinned) != 0;
}

}  // namespace

Status ControllerGen8OperationsPlugin::getGen8controllerPersonalityInfo(const RestParams& params, const json::Object&,
                                                                       json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        gen8::ControllerAccess8 access(*this, params, response);
        if (!access.readControllerId(http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST) || !access.open() ||
            !access.readControllerInfo("CtrlG8Ops:getGen8ctrlPersonalityInfo: getGen8CtrlInfo failed nRetValue:%1%"))
            return access.refusal();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        bool supported = false, preserved = false;
        personalityFacts(block, supported, preserved);
        utils::formatted_log_t(DEBUG, "CtrlG8Ops:getGen8ctrlPersonalityInfo: supportPersonality=%1%  isCachePreserved=%2%") %
            supported % preserved;

        unsigned current = NO_PERSONALITY, pending = NO_PERSONALITY;
        bool pendingFound = false;
        json::Array modes, allowed, reboot, force;
        if (supported) {
            const int status = access.table().getGen8ControllerPersonalityInfo(&block);
            if (status != 0)
                return access.commandFailed(status, "CtrlG8Ops:getGen8ctrlPersonalityInfo: getGen8CtrlPersonalityInfo "
                                                    "failed:nRetValue:%1%");
            if (!preserved) {
                const records::ListView entries = personalityEntries(block.results[0]);
                utils::formatted_log_t(DEBUG, "CtrlG8Ops:getGen8ctrlPersonalityInfo: nPersonalityCount=%1% ") %
                    entries.size();
                for (std::uint32_t i = 0; i < entries.size(); ++i) {
                    const unsigned char* e = entries[i];
                    const unsigned id = unsigned(records::get(e, pe::id));
                    if (records::get(e, pe::current) != 0) current = id;
                    if (records::get(e, pe::requested) != 0) {
                        pending = id;
                        pendingFound = true;
                    }
                    const bool plain = records::get(e, pe::nonForced) != 0, forced = records::get(e, pe::forced) != 0;
                    if (!plain && !forced) continue;
                    modes.Insert(json::String(personalityName(e)));
                    reboot.Insert(json::Boolean(true));
                    if (plain) allowed.Insert(json::Boolean(true));
                    force.Insert(json::Boolean(forced));
                }
            }
        }
        std::string state = pendingFound ? "PENDING" : "NONE";
        if (modes.Empty()) {
            state = "NONE";
            allowed.Insert(json::Boolean(false));
            modes.Insert(json::String("NONE"));
            reboot.Insert(json::Boolean(false));
        }
        json::Object value;
        value["self"] = elementLink(access.requestUri(), "OPERATION");
        value["upon"] = elementLink(controllerBase(access), "CONTROLLER");
        json::Object& properties = value["properties"];
        properties["type"] = "PERSONALITY";
        properties["subType"] = "NONE";
        properties["state"] = state;
        json::Array actions;
        actions.Insert(json::String("CHANGE"));
        properties["action"] = actions;
        properties["isAllowed"] = allowed;
        properties["isProgressAvailable"] = false;
        properties["isRebootRequired"] = reboot;
        json::Object& parameters = value["parameters"];
        if (pendingFound) parameters["pendingRequest"] = ControllerGen8RaidPlugin::getPersonalityMode(std::uint16_t(pending));
        parameters["allowedMode"] = modes;
        parameters["isForceRequired"] = force;
        parameters["mode"] = supported ? ControllerGen8RaidPlugin::getPersonalityMode(std::uint16_t(current)) : "NONE";
        limitToSession(value);
        answers::success(response);
        response["value"] = value;
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    });
}

Status ControllerGen8OperationsPlugin::postGen8controllerPersonalityInfo(const RestParams& params,
                                                                        const json::Object& request,
                                                                        json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        if (!fullAccess(*this)) return answers::insufficientPermission(response);
        gen8::ControllerAccess8 access(*this, params, response);
        if (!access.readControllerId(http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST) || !access.open() ||
            !access.readControllerInfo("CtrlG8Ops::postGen8CtrlPersonalityInfo::getGen8CtrlInfo failed:nRetValue:%1%"))
            return access.refusal();
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        bool supported = false, preserved = false;
        personalityFacts(block, supported, preserved);
        if (!supported) return answers::invalidAction(response);
        int status = table.getGen8ControllerPersonalityInfo(&block);
        if (status != 0)
            return access.commandFailed(status, "CtrlG8Ops:postGen8CtrlPersonalityInfo: getGen8CtrlPersonalityInfo "
                                                "failed:nRetValue:%1%");
        if (preserved) return answers::invalidAction(response);
        const std::string name = static_cast<const json::String&>(request["action"]).Value();
        utils::formatted_log_t(DEBUG, "CtrlG8Ops::postGen8CtrlPersonalityInfo:strAction:%1%") % name;
        // The mode and the force flag must be of their types: a request
        // that names no mode asks for no change.
        auto parameters = request.Find("parameters");
        if (parameters == request.End() || parameters->element.type() != json::Type::Object)
            return answers::invalidAction(response);
        const json::Object& p = static_cast<const json::Object&>(parameters->element);
        auto mode = p.Find("mode");
        if (mode == p.End() || mode->element.type() != json::Type::String) return answers::invalidAction(response);
        const std::string wanted = static_cast<const json::String&>(mode->element).Value();
        bool force = false;
        auto forced = p.Find("isForceRequired");
        if (forced != p.End()) {
            if (forced->element.type() != json::Type::Boolean) return answers::invalidAction(response);
            force = static_cast<const json::Boolean&>(forced->element).Value();
        }
        utils::formatted_log_t(DEBUG, "CtrlG8Ops::postGen8CtrlPersonalityInfo:strRequestedMode:%1%") % wanted;
        utils::formatted_log_t(DEBUG, "CtrlG8Ops::postGen8CtrlPersonalityInfo:isForceRequsted:%1%") % force;

        const records::ListView entries = personalityEntries(block.results[0]);
        unsigned chosen = NO_PERSONALITY;
        bool found = false;
        for (std::uint32_t i = 0; i < entries.size() && !found; ++i) {
            const unsigned char* e = entries[i];
            const std::string entryName = personalityName(e);
            if (records::get(e, pe::requested) != 0 && entryName == wanted) return answers::invalidAction(response);
            if (entryName != wanted) continue;
            chosen = unsigned(records::get(e, pe::id));
            found = force ? records::get(e, pe::forced) != 0 : records::get(e, pe::nonForced) != 0;
        }
        utils::formatted_log_t(DEBUG, "CtrlG8Ops:postGen8CtrlPersonalityInfo: isRequestedPersonalityFound=%1% ") % found;
        if (!found || chosen == NO_PERSONALITY) return answers::invalidAction(response);
        utils::formatted_log_t(DEBUG, "CtrlG8Ops::postGen8CtrlPersonalityInfo:nPersonalityID:%1%") % chosen;
        status = table.setGen8ControllerPersonalityInfo(&block, std::uint16_t(chosen), force ? 1 : 0);
        if (status == 0) return answers::success(response);
        utils::formatted_log_t(ERROR, "CtrlG8Ops::postGen8CtrlPersonalityInfo::setGen8CtrlPersonalityInfo failed:nCtrlId:%1%, "
                                      "nRetValue:%2%") %
            access.controllerId() % status;
        return doneWithNotice(response, ErrorHandler::failureReport(&block, status), false);
    });
}

}  // namespace plugins
