// The device power of an older controller's enclosure slots: the
// descriptor, the slots' power states and the power change of one slot.

#include "libwebplugins/storage/ControllerOperationsPlugin.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <map>
#include <mutex>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "libctlstore/CommandHelper.h"
#include "libctlstore/Opcodes.h"
#include "libctlstore/Records.h"
#include "libjsonkeys/ZaltraStatusCode.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/DateTime.h"
#include "libsysbase/Logger.h"
#include "libsysbase/StringHelper.h"
#include "libsysbase/System.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/CommandLists.h"
#include "libwebplugins/kit/ControllerAccess.h"
#include "libwebplugins/kit/ElementUri.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/OperationRules.h"
#include "libwebplugins/kit/RecordJson.h"
#include "libwebplugins/kit/RecordLock.h"
#include "libwebplugins/kit/ServerIds.h"
#include "libwebplugins/storage/ControllerOperationsFrame.h"

namespace plugins {

namespace {

using namespace records;
typedef ControllerOperationsPlugin::Status Status;

const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
const Status BAD_REQUEST = http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;

using operations::readController;

}  // namespace

namespace {

// ---------------------------------------------------------------------------
// Device power of enclosure slots.

const char* const DFC_POWER_CONTROL = "DFC-POWER-CONTROL";
const char* const POWER_NOT_SUPPORTED = "Device Power Control feature is not supported on this controller";
const unsigned int POWER_NOT_SUPPORTED_CODE = 5001;
const std::uint8_t NO_CONNECTOR = 255;

const struct {
    const char* action;
    std::uint8_t code;
} POWER_ACTIONS[] = {
    {"POWER-ON", qx_encl_slot_power::POWER_ON},
    {"POWER-OFF", qx_encl_slot_power::POWER_OFF},
    {"POWER-CYCLE", qx_encl_slot_power::POWER_CYCLE},
};

const recordjson::Member ALLOWED_POWER_OPS[] = {
    {"POWER-ON", qx_encl_slot_power::entry::allowsPowerOn, recordjson::flag},
    {"POWER-OFF", qx_encl_slot_power::entry::allowsPowerOff, recordjson::flag},
    {"POWER-CYCLE", qx_encl_slot_power::entry::allowsPowerCycle, recordjson::flag},
};

// The power list the command layer allocates with the C allocator.
struct SlotPowerList {
    void* list = nullptr;
    SlotPowerList() = default;
    ~SlotPowerList() { std::free(list); }
    SlotPowerList(const SlotPowerList&) = delete;
    SlotPowerList& operator=(const SlotPowerList&) = delete;

    int read(ControllerAccess& access)
    {
        return access.table().getEnclSlotDfcDevPowerInfoList(access.controllerId(), &list, access.server(),
                                                              access.session());
    }
    const unsigned char* bytes() const { return static_cast<const unsigned char*>(list); }
    // Never more entries than the list's size covers.
    std::uint32_t count() const
    {
        if (list == nullptr) return 0;
        const std::uint32_t room = std::uint32_t(get(bytes(), qx_encl_slot_power::totalSize)) /
                                   qx_encl_slot_power::ENTRY_SIZE;
        return std::min(std::uint32_t(get(bytes(), qx_encl_slot_power::count)), room);
    }
    const unsigned char* entry(std::uint32_t i) const
    {
        return bytes() + qx_encl_slot_power::LIST_HEADER + i * qx_encl_slot_power::ENTRY_SIZE;
    }
    bool lists(std::uint64_t enclosureId, std::uint64_t slotIndex) const
    {
        for (std::uint32_t i = 0; i < count(); ++i)
            if (get(entry(i), qx_encl_slot_power::entry::enclosureId) == enclosureId &&
                get(entry(i), qx_encl_slot_power::entry::slotIndex) == slotIndex)
                return true;
        return false;
    }
};

bool powerControlSupported(const _QX_CTRL_INFO& info) { return get(&info, qx_ctrl_info::supportDfcPowerControl) != 0; }

// The frame of the power routes: the server id, then the controller id,
// then the table; the controller information read last.
bool openPowerControl(ControllerAccess& access, _QX_CTRL_INFO& info, const char* failedText, Status& refusal)
{
    OpenSteps steps;
    steps.listed = false;
    if (!access.open(steps)) {
        refusal = access.refusal();
        return false;
    }
    const int status = readController(access, info);
    if (status != 0) {
        refusal = access.commandFailed(status, failedText);
        return false;
    }
    return true;
}

Status notSupported(json::Object& response)
{
    answers::setStatus(response, POWER_NOT_SUPPORTED_CODE, POWER_NOT_SUPPORTED);
    return BAD_REQUEST;
}

Status internalError(json::Object& response, const char* handler, const std::exception& e)
{
    utils::formatted_log_t(ERROR, "CtrlOpersPl:%1%:exception:%2%") % handler % e.what();
    answers::setStatus(response, answers::REPOSITORY_NOT_INITIALIZED_CODE, "Internal error occurred");
    return http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;
}

// What the drives tell about a slot.
struct SlotDrive {
    std::uint8_t box;
    std::uint8_t connector0;
    std::uint8_t connector1;
};

struct SlotMaps {
    std::map<std::uint16_t, std::pair<std::uint8_t, std::uint8_t>> enclosures;  // slot count, connector
    std::map<std::uint32_t, SlotDrive> slots;                                    // by enclosure << 16 | slot
    std::map<std::uint16_t, std::uint8_t> boxes;                                 // of the first drive read
    _QX_SAS_CONNECTORS connectors = {};

    std::string connectorName(std::uint8_t index) const
    {
        const std::uint32_t count = std::min<std::uint32_t>(std::uint32_t(get(&connectors, qx_sas_connectors::count)),
                                                            qx_sas_connectors::entries.count);
        if (index == NO_CONNECTOR || index >= count) return std::string();
        const unsigned char* e = reinterpret_cast<const unsigned char*>(&connectors) +
                                 qx_sas_connectors::entries.offset + index * qx_sas_connectors::entries.stride;
        const char* text = reinterpret_cast<const char*>(e + qx_sas_connectors::entry::name.offset);
        return std::string(text, strnlen(text, qx_sas_connectors::entry::name.width));
    }
    bool valid(std::uint8_t index) const
    {
        return index != NO_CONNECTOR &&
               index < std::min<std::uint32_t>(std::uint32_t(get(&connectors, qx_sas_connectors::count)),
                                               qx_sas_connectors::entries.count);
    }
    // The first drive of the enclosure, by slot, whose first valid
    // connector has a name.
    std::string nearbyConnector(std::uint16_t enclosureId) const
    {
        for (auto it = slots.lower_bound(std::uint32_t(enclosureId) << 16);
             it != slots.end() && (it->first >> 16) == enclosureId; ++it) {
            const std::uint8_t c = valid(it->second.connector0)   ? it->second.connector0
                                   : valid(it->second.connector1) ? it->second.connector1
                                                                  : NO_CONNECTOR;
            if (c == NO_CONNECTOR) continue;
            const std::string name = connectorName(c);
            if (!name.empty()) return name;
        }
        return std::string();
    }
};

SlotMaps readSlotMaps(ControllerAccess& access)
{
    SlotMaps maps;
    _COMMAND_HELPER_INFO& table = access.table();
    if (table.getSASConnectors(access.controllerId(), &maps.connectors, access.server(), access.session()) != 0) {
        utils::formatted_log_t(DEBUG,
                               "CtrlOpersPl::getDfcDevPowerInfo::getSASConnectors failed, continuing without "
                               "connector details");
        maps.connectors = _QX_SAS_CONNECTORS{};
    }
    _QX_ENCL_LIST enclosures = {};
    if (table.getEnclosureList(access.controllerId(), &enclosures, access.server(), access.session()) != 0) {
        utils::formatted_log_t(DEBUG,
                               "CtrlOpersPl::getDfcDevPowerInfo::getEnclosureList failed, continuing without "
                               "enclosure details");
        enclosures = _QX_ENCL_LIST{};
    }
    const std::uint32_t enclosureCount =
        std::min<std::uint32_t>(std::uint32_t(get(&enclosures, qx_encl_list::count)), qx_encl_list::MAX_ENCLOSURES);
    for (std::uint32_t i = 0; i < enclosureCount; ++i) {
        const unsigned char* e = reinterpret_cast<const unsigned char*>(&enclosures) + qx_encl_list::entries.offset +
                                 i * qx_encl_list::entries.stride;
        maps.enclosures[std::uint16_t(get(e, qx_encl_list::entry::deviceId))] = {
            std::uint8_t(get(e, qx_encl_list::entry::slotCount)),
            std::uint8_t(get(e, qx_encl_list::entry::connectorIndex))};
    }
    DriveList drives(table);
    if (drives.read(access.controllerId(), access.server(), access.session()) != 0) {
        utils::formatted_log_t(DEBUG,
                               "CtrlOpersPl::getDfcDevPowerInfo::getPhysicalDevicesList failed, continuing without "
                               "PD details");
        return maps;
    }
    drives.forEach([&](std::uint16_t deviceId, unsigned) {
        _QX_PD_INFO pd = {};
        if (table.getPhysicalDeviceInfo(access.controllerId(), deviceId, &pd, access.server(), access.session()) != 0)
            return;
        const std::uint16_t enclosureId = std::uint16_t(get(&pd, qx_pd_info::enclDeviceId));
        const std::uint8_t box = std::uint8_t(get(&pd, qx_pd_info::displayId));
        maps.slots[std::uint32_t(enclosureId) << 16 | std::uint32_t(get(&pd, qx_pd_info::slotNumber))] = {
            box, std::uint8_t(get(&pd, qx_pd_info::connectorIndex0)),
            std::uint8_t(get(&pd, qx_pd_info::connectorIndex1))};
        maps.boxes.emplace(enclosureId, box);
    });
    return maps;
}

// The connectors and the box of one slot of the power list.
void describeSlot(const SlotMaps& maps, std::uint16_t enclosureId, std::uint16_t slotIndex, json::Object& slot)
{
    json::Array names;
    bool boxKnown = false;
    std::uint8_t box = 0;
    const auto drive = maps.slots.find(std::uint32_t(enclosureId) << 16 | slotIndex);
    const auto enclosure = maps.enclosures.find(enclosureId);
    if (drive != maps.slots.end()) {
        const SlotDrive& d = drive->second;
        const std::string first = maps.valid(d.connector0) ? maps.connectorName(d.connector0) : std::string();
        if (!first.empty()) names.Insert(json::String(first));
        if (maps.valid(d.connector1) && d.connector1 != d.connector0) {
            const std::string second = maps.connectorName(d.connector1);
            if (!second.empty()) names.Insert(json::String(second));
        }
        if (names.Size() == 0 && d.connector0 == NO_CONNECTOR && d.connector1 == NO_CONNECTOR &&
            enclosure != maps.enclosures.end()) {
            const std::uint8_t c = enclosure->second.second;
            const std::string name = maps.valid(c) ? maps.connectorName(c) : maps.nearbyConnector(enclosureId);
            if (!name.empty()) names.Insert(json::String(name));
        }
        boxKnown = true;
        box = d.box;
    } else {
        // No drive answers from a powered-off slot: a neighbour's
        // connector and the enclosure's box stand in.
        const std::string name = maps.nearbyConnector(enclosureId);
        if (!name.empty()) names.Insert(json::String(name));
        const auto b = maps.boxes.find(enclosureId);
        if (b != maps.boxes.end()) {
            boxKnown = true;
            box = b->second;
        }
    }
    if (boxKnown) {
        json::Object details;
        details["displayId"] = json::String(std::to_string(box));
        // The enclosure's own slot count; a drive's slot number says
        // nothing about how many slots there are.
        if (enclosure != maps.enclosures.end()) details["slotCount"] = json::Number(enclosure->second.first);
        slot["box"] = details;
    }
    slot["connectors"] = names;
}

}  // namespace

Status ControllerOperationsPlugin::getDfcDevPowerControl(const RestParams& params, const json::Object&,
                                                         json::Object& response)
{
    try {
        ControllerAccess access(*this, params, response);
        _QX_CTRL_INFO info = {};
        Status refusal = OK;
        if (!openPowerControl(access, info, "CtrlOpersPl::getDfcDevPowerControl::getCtrlInfo failed:nRetVal:%1%", refusal))
            return refusal;
        const std::string& uri = access.requestUri();
        const std::size_t at = uri.find("/operations/DFC-POWER-CONTROL");
        OperationDescriptor power(uri, at == std::string::npos ? uri : uri.substr(0, at), CONTROLLER,
                                  DFC_POWER_CONTROL);
        power.actions = rules::slotPowerControl(powerControlSupported(info));
        answers::success(response);
        response["value"] = power.value({"type", "subType", "action", "isAllowed", "isProgressAvailable", "state",
                                         "isRebootRequired"});
        if (powerControlSupported(info)) response["value"]["parameters"]["infoUri"] = json::String(uri + "/info");
        return OK;
    } catch (const std::exception& e) {
        return internalError(response, "getDfcDevPowerControl", e);
    }
}

Status ControllerOperationsPlugin::getDfcDevPowerInfo(const RestParams& params, const json::Object&,
                                                      json::Object& response)
{
    try {
        ControllerAccess access(*this, params, response);
        _QX_CTRL_INFO info = {};
        Status refusal = OK;
        if (!openPowerControl(access, info, "CtrlOpersPl::getDfcDevPowerInfo::getCtrlInfo failed:nRetVal:%1%", refusal))
            return refusal;
        if (!powerControlSupported(info)) return notSupported(response);
        const SlotMaps maps = readSlotMaps(access);
        SlotPowerList list;
        const int status = list.read(access);
        if (status != 0)
            return access.commandFailed(status, "CtrlOpersPl::getDfcDevPowerInfo::getEnclSlotDfcDevPowerInfoList "
                                                "failed:nRetVal:%1%");
        json::Array values;
        for (std::uint32_t i = 0; i < list.count(); ++i) {
            const unsigned char* e = list.entry(i);
            const std::uint16_t enclosureId = std::uint16_t(get(e, qx_encl_slot_power::entry::enclosureId));
            const std::uint16_t slotIndex = std::uint16_t(get(e, qx_encl_slot_power::entry::slotIndex));
            json::Object slot;
            slot["enclosureId"] = json::Number(enclosureId);
            slot["slotIndex"] = json::Number(slotIndex);
            slot["currentState"] =
                json::String(get(e, qx_encl_slot_power::entry::poweredOff) != 0 ? "OFF" : "ON");
            json::Object allowed;
            recordjson::writeMembers(allowed, e, qx_encl_slot_power::ENTRY_SIZE, ALLOWED_POWER_OPS);
            slot["allowedOps"] = allowed;
            describeSlot(maps, enclosureId, slotIndex, slot);
            values.Insert(slot);
        }
        answers::success(response);
        response["count"] = json::Number(values.Size());
        response["values"] = values;
        return OK;
    } catch (const std::exception& e) {
        return internalError(response, "getDfcDevPowerInfo", e);
    }
}

Status ControllerOperationsPlugin::postDfcDevPowerControl(const RestParams& params, const json::Object& request,
                                                          json::Object& response)
{
    try {
        ControllerAccess access(*this, params, response);
        _QX_CTRL_INFO info = {};
        Status refusal = OK;
        if (!openPowerControl(access, info, "CtrlOpersPl::postDfcDevPowerControl::getCtrlInfo failed:nRetVal:%1%", refusal))
            return refusal;
        // One of the three power steps the route takes.
        const std::string action = static_cast<const json::String&>(request["action"]).Value();
        if (!rules::allows(rules::slotPowerControl(powerControlSupported(info)), action)) return notSupported(response);
        // Only a slot of the power list is switched, by the very numbers
        // the caller gave: a number past 16 bits would name another slot.
        std::uint16_t enclosureId = 0, slotIndex = 0;
        const bool numbers = body::read(request, "enclosureId", enclosureId) == body::READ &&
                             body::read(request, "slotIndex", slotIndex) == body::READ;
        const auto known = std::find_if(std::begin(POWER_ACTIONS), std::end(POWER_ACTIONS),
                                        [&](const decltype(POWER_ACTIONS[0])& a) { return action == a.action; });
        if (known == std::end(POWER_ACTIONS)) {
            return answers::invalidPowerAction(response);
        }
        if (!numbers) return answers::schemaValidation(response);
        SlotPowerList list;
        int status = list.read(access);
        if (status != 0)
            return access.commandFailed(status, "CtrlOpersPl::postDfcDevPowerControl::getEnclSlotDfcDevPowerInfoList "
                                                "failed:nRetVal:%1%");
        if (!list.lists(enclosureId, slotIndex)) return answers::schemaValidation(response);
        status = access.table().setEnclSlotDfcDevPowerOp(access.controllerId(), enclosureId, slotIndex, known->code,
                                                         access.server(), access.session());
        if (status != 0) {
            utils::formatted_log_t(ERROR, "CtrlOpersPl::postDfcDevPowerControl::setEnclSlotDfcDevPowerOp failed:"
                                          "nCtrlId:%1%, nEnclId:%2%, nSlotIndex:%3%, nRetVal:%4%") %
                access.controllerId() % enclosureId % slotIndex % status;
            return access.commandFailed(status, "CtrlOpersPl::postDfcDevPowerControl::setEnclSlotDfcDevPowerOp "
                                                "failed:nRetVal:%1%");
        }
        utils::formatted_log_t(DEBUG, "CtrlOpersPl::postDfcDevPowerControl: calling updateCompleteControllerNode");
        const int refreshed =
            access.table().updateCompleteControllerNode(access.controllerId(), access.server(), access.session());
        if (refreshed != 0)
            utils::formatted_log_t(WARNING, "CtrlOpersPl::postDfcDevPowerControl::updateCompleteControllerNode "
                                            "failed:nCtrlId:%1%, nRetVal:%2%") %
                access.controllerId() % refreshed;
        return answers::success(response);
    } catch (const std::exception& e) {
        return internalError(response, "postDfcDevPowerControl", e);
    }
}

}  // namespace plugins
