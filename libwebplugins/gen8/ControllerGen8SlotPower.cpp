// The power of devices in the Gen8 controller's enclosure slots.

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
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/ElementUri.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/OperationRules.h"
#include "libwebplugins/kit/RecordJson.h"
#include "libwebplugins/kit/RecordLock.h"
#include "libwebplugins/kit/ReportDownloads.h"
#include "libwebplugins/kit/ServerIds.h"

namespace plugins {

using namespace gen8ops;

namespace {
namespace ah = records::vx8_array_header;
}  // namespace

// ------------------------------------------------------------ slot power

namespace {

const std::uint32_t ALL_ENCLOSURES = 0xFFFF;
const char* const DFC_NOT_SUPPORTED = "Device Power Control feature is not supported on this controller";

bool dfcSupported(const void* staticInfo)
{
    return staticInfo != nullptr && records::get(staticInfo, records::qx8_ctrl_static_info::supportDfcPowerControl) != 0;
}

// The elements of one enclosure list, each with its size; none for an
// absent list.
template <typename Visit>
void eachElement(const void* list, Visit visit)
{
    // Each visit checks the element holds what it reads.
    const records::ListView elements = records::gen8List(list, 0);
    for (std::uint32_t i = 0; i < elements.size(); ++i) visit(elements[i], elements.stride(), i);
}

// The six lists of an uncached enclosure read, freed on every path.
class EnclosureLists {
public:
    EnclosureLists(_COMMAND_HELPER_INFO_8& table, _COMMAND_HELPER_8_PARAMETERS& block) : m_table(table)
    {
        for (int i = 0; i < 6; ++i) m_lists[i] = block.results[i];
    }
    ~EnclosureLists()
    {
        for (void* list : m_lists)
            if (list != nullptr) m_table.freeGen8HelperMem(list);
    }

private:
    _COMMAND_HELPER_INFO_8& m_table;
    void* m_lists[6];
};

struct Box {
    std::uint32_t slotCount = 0;
    std::uint32_t displayNumber = 0;
    std::uint32_t boxNumber = 0;
    bool boxNumberSet = false;
};

// A whole number in [0, most] for a power request's enclosure or slot.
bool bodyNumber(const json::Object& request, const char* name, double most, std::uint32_t& value)
{
    auto member = request.Find(name);
    return member != request.End() && wholeNumber(member->element, most, value);
}

// Any other exception of the slot-power routes is the internal error, not
// the dispatcher's answer.
template <typename Steps>
Status slotPowerAnswered(json::Object& response, const char* logText, Steps steps)
{
    try {
        return answers::exceptionsAnswered(response, steps);
    } catch (const std::exception& e) {
        utils::formatted_log_t(ERROR, logText) % e.what();
        return answers::internalError(response);
    }
}

}  // namespace

Status ControllerGen8OperationsPlugin::getGen8DfcDevPowerControl(const RestParams& params, const json::Object&,
                                                                 json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getGen8DfcDevPowerControl");
    return slotPowerAnswered(response, "CtrlG8Ops:getGen8DfcDevPowerControl:exception:%1%", [&]() -> Status {
        gen8::ControllerAccess8 access(*this, params, response);
        if (!access.open() || !access.readControllerInfo(
                                  "CtrlG8Ops::getGen8DfcDevPowerControl::getGen8ControllerInfo failed:nRetValue:%1%"))
            return access.refusal();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        const bool supported = dfcSupported(block.results[0]);
        const std::string& uri = access.requestUri();
        const std::size_t cut = uri.find("/operations/DFC-POWER-CONTROL");
        OperationDescriptor power(uri, uri.substr(0, cut), "CONTROLLER", "DFC-POWER-CONTROL");
        power.actions = rules::slotPowerControl(supported);
        answers::success(response);
        json::Object value = power.value(
            {"type", "subType", "action", "isAllowed", "isProgressAvailable", "state", "isRebootRequired"});
        if (supported) value["parameters"]["infoUri"] = uri + "/info";
        response["value"] = value;
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    });
}

Status ControllerGen8OperationsPlugin::getGen8DfcDevPowerInfo(const RestParams& params, const json::Object&,
                                                              json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getGen8DfcDevPowerInfo");
    return slotPowerAnswered(response, "CtrlG8Ops:getGen8DfcDevPowerInfo:exception:%1%", [&]() -> Status {
        gen8::ControllerAccess8 access(*this, params, response);
        if (!access.open() ||
            !access.readControllerInfo("CtrlG8Ops::getGen8DfcDevPowerInfo::getGen8ControllerInfo failed:nRetValue:%1%"))
            return access.refusal();
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        if (!dfcSupported(block.results[0])) {
            answers::setStatus(response, 5001, DFC_NOT_SUPPORTED);
            return http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
        }
        // The connector names come from the information read; a failed
        // read names no connector.
        std::map<std::uint32_t, std::string> names;
        const void* connectorList = block.results[2];
        eachElement(connectorList, [&](const unsigned char* e, std::uint32_t size, std::uint32_t) {
            if (size <= records::qx8_ctrl_connector::NAME) return;
            // A name without its NUL ends with its element.
            const char* name = reinterpret_cast<const char*>(e + records::qx8_ctrl_connector::NAME);
            const std::size_t length = strnlen(name, size - records::qx8_ctrl_connector::NAME);
            if (length != 0) names[records::get(e, records::qx8_ctrl_connector::index)] = std::string(name, length);
        });

        // The power states are read past the cache: a slot switched a
        // moment ago must not show its old state.
        block.secondId = ALL_ENCLOSURES;
        block.bypassCache = 1;
        block.results[0] = block.results[1] = block.results[2] = nullptr;
        block.results[3] = block.results[4] = block.results[5] = nullptr;
        int status = table.genGen8EnclosureList(&block);
        EnclosureLists lists(table, block);
        if (status != 0)
            return access.commandFailed(status,
                                        "CtrlG8Ops::getGen8DfcDevPowerInfo::genGen8EnclosureList failed:nRetValue:%1%");
        std::map<std::uint32_t, std::vector<std::uint32_t>> links;
        eachElement(block.results[3], [&](const unsigned char* e, std::uint32_t size, std::uint32_t) {
            if (size < records::qx8_encl_connectors::SIZE) return;
            namespace ec = records::qx8_encl_connectors;
            std::uint32_t count = records::get(e, ec::count);
            // A count beyond what the element holds is cut at its end.
            if (count > size - ec::FIRST_INDEX) count = size - ec::FIRST_INDEX;
            std::vector<std::uint32_t>& indexes = links[records::get(e, ec::enclosureId)];
            indexes.clear();
            for (std::uint32_t i = 0; i < count; ++i)
                if (e[ec::FIRST_INDEX + i] != ec::NO_CONNECTOR) indexes.push_back(e[ec::FIRST_INDEX + i]);
        });
        std::map<std::uint32_t, Box> boxes;
        eachElement(block.results[0], [&](const unsigned char* e, std::uint32_t size, std::uint32_t) {
            if (size < records::qx8_encl_entry::SIZE) return;
            const std::uint32_t id = records::get(e, records::qx8_encl_entry::persistentId);
            Box box;
            box.slotCount = records::get(e, records::qx8_encl_entry::slotCount) & 0xFFFF;
            box.displayNumber = id;
            boxes[id] = box;
        });
        const void* oem = block.results[4];
        if (oem == nullptr)
            utils::formatted_log_t(DEBUG, "CtrlG8Ops::getGen8DfcDevPowerInfo: pEnclOemInfoArray is NULL");
        else
            utils::formatted_log_t(DEBUG, "CtrlG8Ops::getGen8DfcDevPowerInfo: OemInfoArray has %1% elements") %
                records::get(oem, ah::count);
        eachElement(oem, [&](const unsigned char* e, std::uint32_t size, std::uint32_t i) {
            namespace eo = records::qx8_encl_oem_info;
            if (size < eo::SIZE) return;
            const std::uint32_t id = records::get(e, eo::enclosureId);
            const std::uint32_t number = records::get(e, eo::boxNumber);
            utils::formatted_log_t(DEBUG,
                                   "CtrlG8Ops::getGen8DfcDevPowerInfo: OEM[%1%] enclId=%2% boxNumberCap=%3% "
                                   "boxNumber=%4%") %
                i % id % records::get(e, eo::boxNumberCapable) % number;
            auto box = boxes.find(id);
            if (box == boxes.end()) return;
            box->second.boxNumber = number;
            box->second.boxNumberSet = true;
            utils::formatted_log_t(DEBUG, "CtrlG8Ops::getGen8DfcDevPowerInfo: Set boxNumber=%1% for enclId=%2%") %
                number % id;
        });
        std::map<std::uint32_t, std::uint32_t> powerStates;
        if (block.results[1] == nullptr)
            utils::formatted_log_t(DEBUG, "CtrlG8Ops::getGen8DfcDevPowerInfo: pQxEnclSlotMap is NULL");
        eachElement(block.results[1], [&](const unsigned char* e, std::uint32_t size, std::uint32_t i) {
            namespace sm = records::qx8_encl_slot_map;
            if (size < sm::SIZE) return;
            const std::uint32_t id = records::get(e, sm::enclosureId), slot = records::get(e, sm::slotIndex);
            const std::uint32_t state = records::get(e, sm::dfcStatus);
            utils::formatted_log_t(DEBUG, "CtrlG8Ops::getGen8DfcDevPowerInfo: slot[%1%] enclId=%2% slot=%3% "
                                          "dfcStatus=%4%") %
                i % id % slot % state;
            powerStates[id << 16 | slot] = state;
        });

        json::Array values;
        eachElement(block.results[5], [&](const unsigned char* e, std::uint32_t size, std::uint32_t) {
            namespace sp = records::qx8_encl_slot_power;
            if (size < sp::SIZE) return;
            const std::uint32_t id = records::get(e, sp::enclosureId), slot = records::get(e, sp::slotIndex);
            const std::uint32_t key = id << 16 | slot;
            auto state = powerStates.find(key);
            if (state != powerStates.end())
                utils::formatted_log_t(DEBUG, "CtrlG8Ops::getGen8DfcDevPowerInfo: Found dfcStatus=%1% for key=%2% "
                                              "(encl=%3%, slot=%4%)") %
                    state->second % key % id % slot;
            else
                utils::formatted_log_t(DEBUG, "CtrlG8Ops::getGen8DfcDevPowerInfo: No dfcStatus found for key=%1% "
                                              "(encl=%2%, slot=%3%)") %
                    key % id % slot;
            json::Object entry;
            entry["enclosureId"] = static_cast<double>(id);
            entry["slotIndex"] = static_cast<double>(slot);
            entry["currentState"] =
                std::string(state != powerStates.end() && state->second == records::qx8_encl_slot_map::POWERED_OFF
                                ? "OFF"
                                : "ON");
            json::Object allowed;
            allowed["POWER-ON"] = records::get(e, sp::powerOn) != 0;
            allowed["POWER-OFF"] = records::get(e, sp::powerOff) != 0;
            allowed["POWER-CYCLE"] = records::get(e, sp::powerCycle) != 0;
            entry["allowedOps"] = allowed;
            auto box = boxes.find(id);
            if (box != boxes.end()) {
                json::Object shown;
                shown["displayId"] =
                    std::to_string(box->second.boxNumberSet ? box->second.boxNumber : box->second.displayNumber);
                shown["slotCount"] = static_cast<double>(box->second.slotCount);
                entry["box"] = shown;
            }
            json::Array connectors;
            auto link = links.find(id);
            if (link != links.end())
                for (std::uint32_t index : link->second) {
                    auto name = names.find(index);
                    if (name != names.end()) connectors.Insert(json::String(name->second));
                }
            entry["connectors"] = connectors;
            values.Insert(entry);
        });
        answers::success(response);
        response["count"] = static_cast<double>(values.Size());
        response["values"] = values;
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    });
}

Status ControllerGen8OperationsPlugin::postGen8DfcDevPowerControl(const RestParams& params,
                                                                  const json::Object& request,
                                                                  json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "postGen8DfcDevPowerControl");
    return slotPowerAnswered(response, "CtrlG8Ops:postGen8DfcDevPowerControl:exception:%1%", [&]() -> Status {
        gen8::ControllerAccess8 access(*this, params, response);
        if (!access.open() || !access.readControllerInfo(
                                  "CtrlG8Ops::postGen8DfcDevPowerControl::getGen8ControllerInfo failed:nRetValue:%1%"))
            return access.refusal();
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        // One of the three actions the route takes.
        const std::string actionText = static_cast<const json::String&>(request["action"]).Value();
        if (!rules::allows(rules::slotPowerControl(dfcSupported(block.results[0])), actionText)) {
            answers::setStatus(response, 5001, DFC_NOT_SUPPORTED);
            return http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
        }
        static const char* const ACTIONS[] = {"POWER-ON", "POWER-OFF", "POWER-CYCLE"};
        int operation = 0;
        for (int i = 0; i < 3; ++i)
            if (actionText == ACTIONS[i]) operation = i;
        // The enclosure and slot are whole numbers of their width, and a
        // slot the controller lists as switchable: a cut or rounded number
        // would switch a device the request did not name.
        std::uint32_t enclosure = 0, slot = 0;
        if (!bodyNumber(request, "enclosureId", 0xFFFF, enclosure) || !bodyNumber(request, "slotIndex", 0xFF, slot))
            return answers::schemaValidation(response);
        block.secondId = ALL_ENCLOSURES;
        int status = table.genGen8EnclosureList(&block);
        if (status != 0)
            return access.commandFailed(status,
                                        "CtrlG8Ops::postGen8DfcDevPowerControl::genGen8EnclosureList failed:nRetValue:%1%");
        bool switchable = false;
        eachElement(block.results[5], [&](const unsigned char* e, std::uint32_t size, std::uint32_t) {
            namespace sp = records::qx8_encl_slot_power;
            switchable = switchable || (size >= sp::SIZE && records::get(e, sp::enclosureId) == enclosure &&
                                        records::get(e, sp::slotIndex) == slot);
        });
        if (!switchable) return answers::schemaValidation(response);

        utils::formatted_log_t(DEBUG,
                               "CtrlG8Ops::postGen8DfcDevPowerControl::Using NEW API - EnclId:%1%, SlotIdx:%2%, "
                               "PowerOp:%3%") %
            enclosure % slot % operation;
        status = table.setGen8EnclSlotDfcDevPowerOpNewAPI(&block, std::uint16_t(enclosure), std::uint16_t(slot),
                                                           std::uint8_t(operation));
        if (status != 0) {
            utils::formatted_log_t(ERROR,
                                   "CtrlG8Ops::postGen8DfcDevPowerControl::NEW API FAILED:nCtrlId:%1%, nEnclId:%2%, "
                                   "nSlotIndex:%3%, nPowerOp:%4%, nRetValue:0x%5$x") %
                access.controllerId() % enclosure % slot % operation % status;
            return access.commandFailed(status, "CtrlG8Ops::postGen8DfcDevPowerControl:failed:nRetValue:%1%");
        }
        utils::formatted_log_t(DEBUG,
                               "CtrlG8Ops::postGen8DfcDevPowerControl::NEW API SUCCESS - nCtrlId:%1%, nEnclId:%2%, "
                               "nSlotIndex:%3%, nPowerOp:%4%") %
            access.controllerId() % enclosure % slot % operation;
        return answers::success(response);
    });
}

}  // namespace plugins
