// A Gen8 controller's automatic-configuration behaviour: the modes its
// primary and secondary settings may take for drives that belong to no
// configuration, and those it can apply once, at once.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "libctlstore/Records.h"
#include "libsysbase/Logger.h"
#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/gen8/ControllerGen8OperationsKit.h"
#include "libwebplugins/gen8/ControllerGen8OperationsPlugin.h"
#include "libwebplugins/gen8/ControllerGen8RaidPlugin.h"
#include "libwebplugins/gen8/DriveFit8.h"
#include "libwebplugins/gen8/PersistentIds.h"
#include "libwebplugins/gen8/SlotCall.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/CreationRules.h"
#include "libwebplugins/kit/OperationDescriptor.h"

namespace plugins {

using namespace gen8ops;

namespace {

namespace ac = records::qx8_auto_config;
namespace su = records::qx8_autocfg_support;
typedef http::HTTPCommand::HTTPStatus_ Status;
const Status OK_STATUS = http::HTTPCommand::HTTP_SUCCESS_OK;

// The modes that build a single-drive RAID 0 of each drive.
const std::uint16_t SINGLE_DRIVE_RAID0_MODE = 4, SINGLE_DRIVE_RAID0_WB_MODE = 5;

bool buildsArrays(std::uint32_t option)
{
    const std::uint32_t mode = option & ~su::SECURE;
    return mode == SINGLE_DRIVE_RAID0_MODE || mode == SINGLE_DRIVE_RAID0_WB_MODE;
}

// How many of `wanted` single-drive RAID 0s the controller's limits take
// on top of what its configuration holds, and the limit the next one
// passes: what the execute-once builds and what its descriptor offers.
// False with the failed read answered.
bool singleDriveRoom(gen8::ControllerAccess8& access, const json::Object& maxLimit, unsigned wanted,
                     creationrules::Room& room, Status& failed)
{
    gen8::SlotCall configuration(access);
    const int status = access.table().getGen8ConfigurationData(configuration.block());
    if (status != 0) {
        failed = configuration.failed(status, "CtrlG8Ops::AutoCfgProps::getGen8ConfigData failed:nRetValue:%1%");
        return false;
    }
    room = creationrules::roomFor(maxLimit,
                                  ControllerGen8RaidPlugin::configurationHeld(
                                      configuration.result(0), configuration.result(2), configuration.result(6)),
                                  creationrules::singleDriveArray(), wanted);
    return true;
}

// The modes a support list offers, split by the setting they are for;
// those that build arrays only where `arraysTaken`.
void offeredModes(const void* list, json::Array& primary, json::Array& secondary, bool arraysTaken = true)
{
    const records::ListView entries = records::gen8List(list, su::option.end());
    for (std::uint32_t i = 0; i < entries.size(); ++i) {
        const std::uint32_t option = std::uint32_t(records::get(entries[i], su::option));
        if (!arraysTaken && buildsArrays(option)) continue;
        json::Object mode;
        mode["mode"] = ControllerGen8RaidPlugin::getBehaviorConfigOption(option & ~su::SECURE, (option & su::SECURE) != 0);
        (records::get(entries[i], su::secondary) != 0 ? secondary : primary).Insert(mode);
    }
}

const std::uint16_t NOT_A_MODE = 0xFFFF;
// The mode that leaves drives unconfigured, the one that puts no data on them.
const std::uint16_t UNCONFIGURED_GOOD_MODE = 1;
// The eligible drives an execute-once change may act on.
const std::uint8_t EXECUTE_ONCE_DRIVES = 25;

// The option code of a mode text on this controller (secure set for a
// secure form); NOT_A_MODE for a text that names none of its modes.
std::uint16_t modeCode(const std::string& text, bool& secure, bool host, bool advanced)
{
    utils::formatted_log_t(DEBUG, "CtrlG8Ops:getSupportedBehaviorModeValue: strBehaviorMode=%1%\n") % text;
    const std::uint16_t jbod = host ? 2 : advanced ? 3 : NOT_A_MODE;
    const struct {
        const char* text;
        std::uint16_t code;
        bool secure;
    } MODES[] = {{"Unconfigured Good", UNCONFIGURED_GOOD_MODE, false},
                 {"JBOD", jbod, false},
                 {"Secure JBOD", jbod, true},
                 {"Single Drive RAID 0", SINGLE_DRIVE_RAID0_MODE, false},
                 {"Secure Single Drive RAID 0", SINGLE_DRIVE_RAID0_MODE, true},
                 {"Single Drive RAID 0 WB", SINGLE_DRIVE_RAID0_WB_MODE, false},
                 {"Secure Single Drive RAID 0 WB", SINGLE_DRIVE_RAID0_WB_MODE, true}};
    for (const auto& m : MODES)
        if (text == m.text) {
            if (m.secure) secure = true;
            return m.code;
        }
    return NOT_A_MODE;
}

std::string modeText(std::uint32_t option)
{
    return ControllerGen8RaidPlugin::getBehaviorConfigOption(option & ~su::SECURE, (option & su::SECURE) != 0);
}

// The mode a member of "subType" asks for: empty when the member is
// absent; false when it is there without a text "mode" in its "parameters".
bool requestedMode(const json::Object& subType, const char* name, std::string& mode, const json::Object** parameters)
{
    mode.clear();
    auto member = subType.Find(name);
    if (member == subType.End()) return true;
    if (member->element.type() != json::Type::Object) return false;
    const json::Object& m = static_cast<const json::Object&>(member->element);
    auto p = m.Find("parameters");
    if (p == m.End() || p->element.type() != json::Type::Object) return false;
    const json::Object& given = static_cast<const json::Object&>(p->element);
    auto text = given.Find("mode");
    if (text == given.End() || text->element.type() != json::Type::String) return false;
    mode = static_cast<const json::String&>(text->element).Value();
    if (parameters != nullptr) *parameters = &given;
    return true;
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
        // A mode that builds arrays is offered once only while the limits
        // take one more; read before the records below, which the next
        // read of the command layer gives back.
        creationrules::Room room;
        if (supported) {
            const json::Object maxLimit = ControllerGen8RaidPlugin::maxLimit(block.results[0]);
            Status failed = OK_STATUS;
            if (!singleDriveRoom(access, maxLimit, 1, room, failed)) return failed;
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
            offeredModes(block.results[4], oncePrimary, onceSecondary, room.taken != 0);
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
        limitToSession(value);
        answers::success(response);
        response["value"] = value;
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    });
}

Status ControllerGen8OperationsPlugin::postGen8AutoConfigProperties(const RestParams& params, const json::Object& request,
                                                                   json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        if (!fullAccess(*this)) return answers::insufficientPermission(response);
        gen8::ControllerAccess8 access(*this, params, response);
        if (!access.open() || !access.readControllerInfo("CtrlG8Ops::postGen8AutoCfgProps::getGen8CtrlInfo failed:nRetValue:%1%"))
            return access.refusal();
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        namespace si = records::qx8_ctrl_static_info;
        const void* info = block.results[0];
        const bool supported = records::get(info, si::supportPersonalityFull) != 0;
        const std::uint32_t bits = std::min<std::uint32_t>(std::uint32_t(records::get(info, si::maxPersistentId)), 0xFFFF);
        const bool advanced = records::get(info, si::maxAdvHostDrives) != 0;
        const bool host = !advanced && records::get(info, si::maxHostDrives) != 0;
        const bool ignoreAccepted = records::get(info, si::supportAutoAssign) != 0;
        if (!supported) return answers::invalidAction(response);
        // The limits its configuration service lists, read before the
        // controller's information gives way to the next read.
        const json::Object maxLimit = ControllerGen8RaidPlugin::maxLimit(info);

        int status = table.getGen8ControllerPersonalityInfo(&block);
        if (status != 0)
            return access.commandFailed(status, "CtrlG8Ops:postGen8AutoCfgProps: getGen8CtrlPersonalityInfo failed:nRetValue:%1%");
        namespace pe = records::qx8_personality_entry;
        const records::ListView personalities = records::gen8List(block.results[0], pe::requested.end());
        for (std::uint32_t i = 0; i < personalities.size(); ++i)
            if (records::get(personalities[i], pe::requested) != 0) return answers::invalidAction(response);
        status = table.getGen8AutoConfigProperties(&block);
        if (status != 0)
            return access.commandFailed(status, "CtrlG8Ops::postGen8AutoCfgProps::getGen8AutoConfigProperties failed:nRetValue:%1%");
        if (block.results[0] == nullptr || block.results[1] == nullptr || block.results[2] == nullptr) {
            utils::formatted_log_t(ERROR, "CtrlG8Ops::postGen8AutoCfgProps::getGen8AutoConfigProperties ptrActualAutoCfg is NULL");
            return answers::operationFailed(response);
        }
        // The cached records go with the next read: what is needed is copied now.
        unsigned char record[ac::SIZE];
        std::memcpy(record, block.results[0], sizeof record);
        const std::uint32_t currentPrimary = std::uint32_t(records::get(record, ac::primaryMode));
        const std::uint32_t currentSecondary = std::uint32_t(records::get(record, ac::secondaryMode));
        const bool primaryPresent = records::get(block.results[1], ac::primaryMode) != 0;
        const bool secondaryPresent = records::get(block.results[1], ac::secondaryMode) != 0;
        const bool primaryChangeable = records::get(block.results[2], ac::primaryMode) != 0;
        const bool secondaryChangeable = records::get(block.results[2], ac::secondaryMode) != 0;
        const bool onceOffered = records::gen8List(block.results[4], su::option.end()).size() != 0;
        const std::string primaryNow = primaryPresent ? modeText(currentPrimary) : std::string();
        const std::string secondaryNow =
            secondaryPresent ? modeText(currentPrimary & su::SECURE ? currentSecondary | su::SECURE : currentSecondary)
                             : std::string();

        // CHANGE, the one action the route takes: the modes are in "subType".
        auto subTypeMember = request.Find("subType");
        if (subTypeMember == request.End() || subTypeMember->element.type() != json::Type::Object)
            return answers::invalidAction(response);
        const json::Object& subType = static_cast<const json::Object&>(subTypeMember->element);
        std::string primary, secondary, once;
        const json::Object* onceParameters = nullptr;
        if (!requestedMode(subType, "PRIMARY", primary, nullptr) || !requestedMode(subType, "SECONDARY", secondary, nullptr) ||
            !requestedMode(subType, "EXECUTEONCE", once, &onceParameters))
            return answers::invalidAction(response);
        bool ignorePolicy = false;
        if (ignoreAccepted && onceParameters != nullptr) {
            auto ignore = onceParameters->Find("ignoreAutoAssignPolicy");
            if (ignore != onceParameters->End()) {
                if (ignore->element.type() != json::Type::Boolean) return answers::invalidAction(response);
                ignorePolicy = static_cast<const json::Boolean&>(ignore->element).Value();
            }
        }

        bool changePrimary = false, changeSecondary = false;
        if (primaryChangeable && !primary.empty()) {
            if (secondaryChangeable && !secondary.empty()) {
                if (secondary == secondaryNow) return answers::invalidAction(response);
                changePrimary = changeSecondary = true;
            } else {
                if (primary == primaryNow) return answers::invalidAction(response);
                changePrimary = true;
            }
        }
        const bool executeOnce = onceOffered && !once.empty();
        utils::formatted_log_t(DEBUG, "CtrlG8Ops::postGen8AutoCfgProps::isPrimary:%1%, isSecondary:%2%, isExecuteOnce:%3%") %
            changePrimary % changeSecondary % executeOnce;
        if ((changePrimary && executeOnce) || (!changePrimary && !executeOnce)) return answers::invalidAction(response);

        const auto option = [&](const std::string& text, std::uint32_t& word) {
            bool secure = false;
            const std::uint16_t code = modeCode(text, secure, host, advanced);
            if (code == NOT_A_MODE) return false;
            word = code | (secure ? su::SECURE : 0);
            return true;
        };
        std::uint32_t word = 0;
        if (changePrimary) {
            if (!option(primary, word)) return answers::invalidAction(response);
            records::put(record, ac::primaryMode, word);
            if (changeSecondary) {
                if (!option(secondary, word)) return answers::invalidAction(response);
                records::put(record, ac::secondaryMode, word);
            }
        }
        ExecuteOnceBuffers buffers;
        if (executeOnce) {
            if (!option(once, word)) return answers::invalidAction(response);
            status = table.getGen8AutoConfigDriveList(&block, EXECUTE_ONCE_DRIVES, word);
            void* list = block.results[0];
            block.results[0] = nullptr;
            if (status != 0) {
                if (list != nullptr) table.freeGen8HelperMem(list);
                return access.commandFailed(status, "CtrlG8Ops::postGen8AutoCfgProps::getGen8AutoConfigDriveList failed:nRetValue:%1%");
            }
            int expanded = 0;
            const std::vector<std::uint32_t> ids = gen8::persistentIds(table, list, gen8::HANDED_OUT, &expanded);
            if (list != nullptr) table.freeGen8HelperMem(list);
            if (expanded != 0)
                return access.commandFailed(expanded, "CtrlG8Ops::postGen8AutoCfgProps::getPersistentIdsList::failed:nRetValue:%1%");
            utils::formatted_log_t(DEBUG, "CtrlG8Ops::postGen8AutoCfgProps::nArrPdsId.size():%1%") % ids.size();
            // A mode that exposes the drives or builds arrays of them puts
            // data on them: only those the drive rule lets take data are
            // sent, whatever the controller's list holds.
            std::vector<std::uint32_t> taking = ids;
            if ((word & ~su::SECURE) != UNCONFIGURED_GOOD_MODE) {
                gen8::DriveFit fit(access);
                if (!fit.fitting(ids, drivefit::Place(), taking)) return fit.failure();
            }
            if (taking.empty()) return answers::noEligibleDrives(response);
            // A mode that builds an array and a virtual drive of each drive
            // builds them only while the limits take them: the drives past
            // them are passed over, and with none left it is refused.
            if (buildsArrays(word)) {
                creationrules::Room room;
                Status failed = OK_STATUS;
                if (!singleDriveRoom(access, maxLimit, unsigned(taking.size()), room, failed)) return failed;
                if (room.taken == 0) return answers::limitPassed(response, room.next.limit, room.next.why);
                taking.resize(room.taken);
            }
            // An id the request bitmap cannot hold is refused, not dropped.
            for (std::uint32_t id : taking)
                if (id >= bits) return answers::invalidAction(response);
            buffers = executeOnceBuffers(bits, taking);
            records::put(record, ac::primaryMode, word);
        }
        records::put(record, records::vx8_array_header::kind, records::vx8_array_header::REGULAR);
        records::put(record, records::vx8_array_header::recordSize, ac::SIZE);
        block.inputs[0] = executeOnce && ignorePolicy ? 1 : 0;
        void* answer = executeOnce ? buffers.done.data() : nullptr;
        std::memset(block.results, 0, sizeof block.results);
        status = table.setGen8AutoConfigProperties(&block, executeOnce ? 1 : 0, record,
                                                   executeOnce ? buffers.wanted.data() : nullptr, &answer,
                                                   executeOnce ? std::uint32_t(buffers.wanted.size()) : 8);
        utils::formatted_log_t(DEBUG, "CtrlG8Ops::postGen8AutoCfgProps::setGen8AutoConfigProperties:nCtrlId:%1%, nRetValue:%2%") %
            access.controllerId() % status;
        if (status != 0)
            return access.commandFailed(status, "CtrlG8Ops::postGen8AutoCfgProps::setGen8AutoConfigProperties failed:nRetValue:%1%");
        if (executeOnce && buffers.doneCount() == 0) return answers::invalidAction(response);
        return answers::success(response);
    });
}

}  // namespace plugins
