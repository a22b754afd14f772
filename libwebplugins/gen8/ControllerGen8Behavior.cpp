// A Gen8 controller's automatic-configuration behaviour: the modes its
// primary and secondary settings may take for drives that belong to no
// configuration, and those it can apply once, at once.

#include <string>

#include "libctlstore/Records.h"
#include "libctlstore/records/Gen8AutoConfig.h"
#include "libsysbase/Logger.h"
#include "libwebplugins/Answers.h"
#include "libwebplugins/OperationDescriptor.h"
#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/gen8/ControllerGen8OperationsKit.h"
#include "libwebplugins/gen8/ControllerGen8OperationsPlugin.h"
#include "libwebplugins/gen8/ControllerGen8RaidPlugin.h"

namespace plugins {

using namespace gen8ops;

namespace {

namespace ac = records::qx8_auto_config;
namespace su = records::qx8_autocfg_support;
typedef http::HTTPCommand::HTTPStatus_ Status;

// The modes a support list offers, split by the setting they are for.
void offeredModes(const void* list, json::Array& primary, json::Array& secondary)
{
    const records::ListView entries = records::gen8List(list, su::option.end());
    for (std::uint32_t i = 0; i < entries.size(); ++i) {
        const std::uint32_t option = std::uint32_t(records::get(entries[i], su::option));
        json::Object mode;
        mode["mode"] = ControllerGen8RaidPlugin::getBehaviorConfigOption(option & ~su::SECURE, (option & su::SECURE) != 0);
        (records::get(entries[i], su::secondary) != 0 ? secondary : primary).Insert(mode);
    }
}

json::Object named(const char* name, const json::Array& modes)
{
    json::Object entry;
    entry[name] = modes;
    return entry;
}

}  // namespace

Status ControllerGen8OperationsPlugin::getGen8AutoConfigProperties(const RestParams& params, const json::Object&,
                                                                  json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        gen8::ControllerAccess8 access(*this, params, response);
        if (!access.readServerId()) return access.refusal();
        if (!fullAccess(*this)) return answers::insufficientPermission(response);
        if (!access.open() || !access.readControllerInfo("CtrlG8Ops::getGen8AutoCfgProps::getGen8CtrlInfo failed:nRetValue:%1%"))
            return access.refusal();
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        const bool supported =
            records::get(block.results[0], records::qx8_ctrl_static_info::supportPersonalityFull) != 0;

        json::Object value;
        json::Array actions, allowed, isAllowed, primary, secondary, oncePrimary, onceSecondary;
        bool secondaryChangeable = false;
        if (supported) {
            int status = table.getGen8ControllerPersonalityInfo(&block);
            if (status != 0)
                return access.commandFailed(status, "CtrlG8Ops:getGen8AutoCfgProps: getGen8CtrlPersonalityInfo failed:nRetValue:%1%");
            namespace pe = records::qx8_personality_entry;
            bool pending = false;
            const records::ListView personalities = records::gen8List(block.results[0], pe::requested.end());
            for (std::uint32_t i = 0; i < personalities.size(); ++i)
                if (records::get(personalities[i], pe::requested) != 0) pending = true;
            utils::formatted_log_t(DEBUG, "CtrlG8Ops::getGen8AutoCfgProps::isRequestedPersonalityFound:%1%") % pending;
            status = table.getGen8AutoConfigProperties(&block);
            if (status != 0)
                return access.commandFailed(status, "CtrlG8Ops::getGen8AutoCfgProps::getGen8AutoConfigProperties failed:nRetValue:%1%");
            const void* present = block.results[1];
            const void* changeable = block.results[2];
            value["self"] = elementLink(access.requestUri(), "OPERATION");
            value["upon"] = elementLink(controllerBase(access), "CONTROLLER");
            json::Object& properties = value["properties"];
            properties["state"] = pending ? "PENDING" : "NONE";
            properties["type"] = "BEHAVIOR";
            actions.Insert(json::String("CHANGE"));
            if (present == nullptr || records::get(present, ac::primaryMode) == 0) {
                isAllowed.Insert(json::Boolean(false));
            } else {
                isAllowed.Insert(json::Boolean(changeable != nullptr && records::get(changeable, ac::primaryMode) != 0));
                offeredModes(block.results[3], primary, secondary);
            }
            offeredModes(block.results[4], oncePrimary, onceSecondary);
            secondaryChangeable = changeable != nullptr && records::get(changeable, ac::secondaryMode) != 0;
        }
        if (!primary.Empty()) allowed.Insert(named("PRIMARY", primary));
        if (!secondary.Empty()) {
            actions.Insert(json::String("CHANGESECONDARY"));
            allowed.Insert(named("SECONDARY", secondary));
            isAllowed.Insert(json::Boolean(secondaryChangeable));
        }
        if (!oncePrimary.Empty()) {
            actions.Insert(json::String("CHANGEIMMEDIATEPRIMARY"));
            allowed.Insert(named("EXECUTEONCEPRIMARY", oncePrimary));
            isAllowed.Insert(json::Boolean(true));
        }
        if (!onceSecondary.Empty()) {
            actions.Insert(json::String("CHANGEIMMEDIATESECONDARY"));
            allowed.Insert(named("EXECUTEONCESECONDARY", onceSecondary));
            isAllowed.Insert(json::Boolean(true));
        }
        if (allowed.Empty()) {
            json::Object none;
            none["mode"] = "NONE";
            allowed.Insert(none);
        }
        json::Object& properties = value["properties"];
        properties["isAllowed"] = isAllowed;
        properties["isProgressAvailable"] = false;
        properties["action"] = actions;
        properties["subType"] = "NONE";
        json::Array reboot;
        for (std::size_t i = 0; i < actions.Size(); ++i) reboot.Insert(json::Boolean(false));
        properties["isRebootRequired"] = reboot;
        value["parameters"]["allowed"] = allowed;
        answers::success(response);
        response["value"] = value;
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    });
}

}  // namespace plugins
