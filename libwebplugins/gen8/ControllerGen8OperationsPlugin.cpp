// The Gen8 controller operations plugin: its route table and the handlers
// of a physical function's properties, device map and reporting order, and
// of the controller's auto-assign policy.
//
// A function's properties are changed by reading the record, changing a
// copy and sending the copy back; two such writes on one function are
// serialised, and the read goes past the cache, so that a write never
// sends back a record older than the one the controller holds.

#include "libwebplugins/gen8/ControllerGen8OperationsPlugin.h"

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
#include "libwebplugins/Answers.h"
#include "libwebplugins/ElementUri.h"
#include "libwebplugins/InProcess.h"
#include "libwebplugins/OperationDescriptor.h"
#include "libwebplugins/RecordJson.h"
#include "libwebplugins/RecordLock.h"
#include "libwebplugins/ReportDownloads.h"
#include "libwebplugins/ServerIds.h"
#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/gen8/ControllerGen8RaidPlugin.h"
#include "libwebplugins/gen8/ErrorHandler.h"
#include "libwebplugins/gen8/PersistentIds.h"

namespace plugins {

namespace {

typedef http::HTTPCommand::HTTPStatus_ Status;
namespace fi = records::qx8_ctrl_func_info;
namespace fp = records::qx8_ctrl_func_properties;
namespace ah = records::vx8_array_header;
namespace JC = constants::JsonConstants;

using namespace routes;
const Route<ControllerGen8OperationsPlugin> OPERATIONS_GEN8_ROUTES[] = {
    {GET, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/operations/FACTORY-REPURPOSE", SESSION,
     PLUGIN_HANDLER(ControllerGen8OperationsPlugin, getgen8ControllerFactoryRepurpose)},
    {POST, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/operations/FACTORY-REPURPOSE", SESSION,
     PLUGIN_HANDLER(ControllerGen8OperationsPlugin, postgen8ControllerFactoryRepurpose)},
    {GET,
     "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/physicalfunctions/{physicalfunctions_id}/operations/"
     "MODIFY",
     SESSION, PLUGIN_HANDLER(ControllerGen8OperationsPlugin, getGen8ControllerFunctionProperties)},
    {PUT, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/physicalfunctions/{physicalfunctions_id}", SESSION,
     PLUGIN_HANDLER(ControllerGen8OperationsPlugin, setGen8ControllerFunctionProperties)},
    {GET,
     "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/physicalfunctions/{physicalfunctions_id}/operations/"
     "DEVICE-MAP",
     SESSION, PLUGIN_HANDLER(ControllerGen8OperationsPlugin, getGen8ControllerFunctionDeviceMap)},
    {POST,
     "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/physicalfunctions/{physicalfunctions_id}/operations/"
     "DEVICE-MAP",
     SESSION, PLUGIN_HANDLER(ControllerGen8OperationsPlugin, postGen8ControllerFunctionDeviceMap)},
    {GET, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/operations/FUNCTION-PROFILE", SESSION,
     PLUGIN_HANDLER(ControllerGen8OperationsPlugin, getGen8ControllerFunctionProfile)},
    {POST, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/operations/FUNCTION-PROFILE", SESSION,
     PLUGIN_HANDLER(ControllerGen8OperationsPlugin, postGen8ControllerFunctionProfile)},
    {GET,
     "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/physicalfunctions/{physicalfunctions_id}/operations/"
     "REPORT",
     SESSION, PLUGIN_HANDLER(ControllerGen8OperationsPlugin, getGen8ControllerPhysicalFunctionReport)},
    {POST,
     "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/physicalfunctions/{physicalfunctions_id}/operations/"
     "REPORT",
     SESSION | ANY_LEVEL, PLUGIN_HANDLER(ControllerGen8OperationsPlugin, downloadGen8ControllerPhysicalFunctionReport)},
    {GET, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/operations/AUTO-ASSIGN", SESSION,
     PLUGIN_HANDLER(ControllerGen8OperationsPlugin, getGen8AutoAssignProperties)},
    {POST, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/operations/AUTO-ASSIGN", SESSION,
     PLUGIN_HANDLER(ControllerGen8OperationsPlugin, postGen8AutoAssignProperties)},
    {GET,
     "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/physicalfunctions/{physicalfunctions_id}/operations/"
     "REPORTING-ORDER",
     SESSION, PLUGIN_HANDLER(ControllerGen8OperationsPlugin, getGen8PhysFuncReportingOrderProperties)},
    {GET, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/operations/DFC-POWER-CONTROL", SESSION,
     PLUGIN_HANDLER(ControllerGen8OperationsPlugin, getGen8DfcDevPowerControl)},
    {POST, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/operations/DFC-POWER-CONTROL", SESSION,
     PLUGIN_HANDLER(ControllerGen8OperationsPlugin, postGen8DfcDevPowerControl)},
    {GET, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/operations/DFC-POWER-CONTROL/info", SESSION,
     PLUGIN_HANDLER(ControllerGen8OperationsPlugin, getGen8DfcDevPowerInfo)},
};

// The property, map and reporting-order slots read the function number
// as one byte: a wider number would name another function.
const unsigned FUNCTION_NUMBER_BITS = 8;
// A map write indexes its elements with one byte.
const std::size_t MOST_MAPPED_DEVICES = 255;
const std::uint8_t ALL_DRIVES = 16, ALL_LOGICAL_DRIVES = 64;
const std::uint8_t LD_EXPOSED_TO_HOST = 66, LD_FUNCTION_EXPOSED_TO_HOST = 70;
const std::uint8_t PD_EXPOSED_TO_HOST = 18, PD_FUNCTION_EXPOSED_TO_HOST = 31;
const std::uint8_t ASSIGN = 0, REMOVE = 1;
const std::uint16_t NO_FIRST_DEVICE = fp::NO_FIRST_DEVICE;
const char* const PHYSICAL_FUNCTION = "Physical Function";

void setFunctionNumber(_COMMAND_HELPER_8_PARAMETERS& block, std::uint32_t number)
{
    std::memcpy(block.inputs, &number, sizeof number);
}

// The controller, then the path's function number.
bool openFunction(gen8::ControllerAccess8& access, std::uint32_t& function,
                  Status badId = http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND)
{
    return access.open("{physicalfunctions_id}", FUNCTION_NUMBER_BITS, function, badId);
}

// The element's own URI: the request URI lower-cased, cut at the operation.
std::string uponUri(const std::string& requestUri, const char* operationTail)
{
    std::string lower = requestUri;
    utils::StringHelper::to_lower(lower);
    return lower.substr(0, lower.find(operationTail));
}

std::string controllerBase(const gen8::ControllerAccess8& access)
{
    return uris::prefix() + access.controllerPath();
}

// The ids the bitmap of a list slot sets, ascending.
std::vector<std::uint32_t> idsOf(_COMMAND_HELPER_INFO_8& table, void* bitmap)
{
    return gen8::persistentIds(table, bitmap);
}

// The ids of a query list (drives or logical drives), empty when it fails.
std::vector<std::uint32_t> listed(gen8::ControllerAccess8& access, bool drives, std::uint8_t queryType,
                                  std::uint32_t qualifier, int* status = nullptr)
{
    _COMMAND_HELPER_INFO_8& table = access.table();
    _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
    block.results[0] = nullptr;
    const int result = drives ? table.getGen8PhysicalDrivesList(&block, queryType, qualifier)
                              : table.getGen8LogicalDriveList(&block, queryType, qualifier);
    if (status != nullptr) *status = result;
    void* bitmap = block.results[0];
    block.results[0] = nullptr;
    std::vector<std::uint32_t> ids;
    if (result == 0) ids = idsOf(table, bitmap);
    if (bitmap != nullptr) table.freeGen8HelperMem(bitmap);
    return ids;
}


// A body member that must be a number that is a whole value in [0, most].
bool wholeNumber(const json::UnknownElement& element, double most, std::uint32_t& value)
{
    if (!element.is<json::Number>()) return false;
    const double number = static_cast<const json::Number&>(element).Value();
    if (!(number >= 0) || number > most || std::floor(number) != number) return false;
    value = static_cast<std::uint32_t>(number);
    return true;
}

// Whether the body's "reportingOrder" "firstDevicePersistentId", when it
// is a number other than none, names a virtual drive or drive the function
// exposes to its host. Other values are left to the write's own checks.
bool firstDeviceExposed(gen8::ControllerAccess8& access, const json::Object& request, std::uint32_t function)
{
    auto order = request.Find("reportingOrder");
    if (order == request.End() || !order->element.is<json::Object>()) return true;
    const json::Object& members = order->element;
    auto first = members.Find("firstDevicePersistentId");
    std::uint32_t value = 0;
    if (first == members.End() || !wholeNumber(first->element, NO_FIRST_DEVICE, value) || value == NO_FIRST_DEVICE)
        return true;
    for (bool drives : {false, true}) {
        const std::vector<std::uint32_t> exposed =
            listed(access, drives, drives ? PD_FUNCTION_EXPOSED_TO_HOST : LD_FUNCTION_EXPOSED_TO_HOST, function);
        if (std::find(exposed.begin(), exposed.end(), value) != exposed.end()) return true;
    }
    return false;
}

struct FunctionRecords {
    bool found = false;
    std::uint32_t reference = 0;
};

// The function's records through slot 165; both results are freed here.
FunctionRecords findFunction(_COMMAND_HELPER_INFO_8& table, _COMMAND_HELPER_8_PARAMETERS& block, std::uint32_t function,
                             int* status = nullptr)
{
    FunctionRecords out;
    setFunctionNumber(block, function & 0xFFFF);
    block.results[0] = block.results[1] = nullptr;
    const int result = table.getGen8ControllerFunctionsInfo(&block);
    if (status != nullptr) *status = result;
    void* info = block.results[0];
    void* second = block.results[1];
    block.results[0] = block.results[1] = nullptr;
    if (result == 0 && info != nullptr && second != nullptr && static_cast<const unsigned char*>(second)[8] != 0 &&
        records::get(info, fi::functionId) == function) {
        out.found = true;
        out.reference = std::uint32_t(records::get(info, records::u32(8, "functionReference")));
    }
    if (info != nullptr) table.freeGen8HelperMem(info);
    if (second != nullptr) table.freeGen8HelperMem(second);
    return out;
}

// The device numbers of a function's map: the assigned ones of that
// function (result 0) and the free ones (result 1).
void mapDevices(const void* assigned, const void* free, std::uint32_t function, std::vector<std::uint16_t>& mine,
                std::vector<std::uint16_t>& unassigned)
{
    auto walk = [](const void* list, auto visit) {
        if (list == nullptr) return;
        const std::uint32_t count = records::get(list, ah::countCopy);
        const std::uint32_t size = records::get(list, ah::elementSize);
        for (std::uint32_t i = 0; i < count && size != 0; ++i)
            visit(static_cast<const unsigned char*>(list) + ah::SIZE + size * i, size);
    };
    walk(assigned, [&](const unsigned char* e, std::uint32_t size) {
        if (size >= 10 && e[0] == (function & 0xFF) && (e[4] & 1) != 0)
            mine.push_back(std::uint16_t(records::get(e, records::u16(8, "device"))));
    });
    walk(free, [&](const unsigned char* e, std::uint32_t size) {
        if (size >= 2) unassigned.push_back(std::uint16_t(records::get(e, records::u16(0, "device"))));
    });
}

// The descriptors of operations that have no state.
void withoutState(json::Object& value)
{
    json::Object& properties = value["properties"];
    auto state = properties.Find("state");
    if (state != properties.End()) properties.Erase(state);
}

// One {code, description} entry of an answer's status list.
json::Object statusEntry(long long code, const std::string& text)
{
    json::Object entry;
    entry["code"] = code;
    entry["description"] = text;
    return entry;
}

// The allowed list of an operation that offers no choice.
json::Object noChoice()
{
    json::Object none;
    none["mode"] = "NONE";
    return none;
}

json::Array uriList(const std::string& base, const char* collection, const std::vector<std::uint16_t>& ids)
{
    json::Array list;
    for (std::uint16_t id : ids) list.Insert(json::String(base + "/" + collection + "/" + std::to_string(id)));
    return list;
}

}  // namespace

ControllerGen8OperationsPlugin::ControllerGen8OperationsPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy)
    : BasePlugin(command, proxy)
{
}

ControllerGen8OperationsPluginProxy::ControllerGen8OperationsPluginProxy(const launcher::PluginManager* manager)
    : PluginProxy(manager, OPERATIONS_GEN8_ROUTES)
{
}

bool ControllerGen8OperationsPlugin::isValidPhysicalFunction(std::uint32_t controllerId, std::uint16_t function,
                                                             const char* serverId, const char* sessionId) const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "isValidPhysicalFunction");
    void* library = commandLayerLibrary(*this);
    utils::CacheHelper* binder = utils::CacheHelper::get_instance();
    _COMMAND_HELPER_INFO_8* table =
        library == nullptr || binder == nullptr ? nullptr : binder->getGen8CommandHelperInstance(library);
    if (table == nullptr) return false;
    _COMMAND_HELPER_8_PARAMETERS block;
    gen8::fillBlock(block, controllerId, serverId, sessionId);
    utils::formatted_log_t(DEBUG, "CtrlGen8Pl::isValidPhysicalFunction:: phyciaclFunction:%1%") % function;
    return findFunction(*table, block, function).found;
}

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

// ------------------------------------------------------------ function profile

namespace {

namespace pr = records::qx8_function_profile;

bool profilesManaged(const void* staticInfo)
{
    return staticInfo != nullptr &&
           records::get(staticInfo, records::qx8_ctrl_static_info::supportFunctionProfile) != 0;
}

using namespace recordjson;
const Member PROFILE_FLAGS[] = {{"isSelectable", pr::isSelectable, flag},
                                {"isSelectableWithForce", pr::isSelectableWithForce, flag},
                                {"isCurrent", pr::isCurrent, flag},
                                {"isRequested", pr::isRequested, flag},
                                {"dmhi", pr::dmhi, number},
                                {"isDefault", pr::isDefault, flag}};
const Member GROUP_MEMBERS[] = {{"minCtrlFuncs", pr::group::minCtrlFuncs, number},
                                {"maxCtrlFuncs", pr::group::maxCtrlFuncs, number},
                                {"queues", pr::group::queues, number},
                                {"vector", pr::group::vector, number},
                                {"startCtrlFuncId", pr::group::startCtrlFuncId, number}};

// The profile list of slot 172, freed on every path.
class ProfileList {
public:
    ProfileList(_COMMAND_HELPER_INFO_8& table, _COMMAND_HELPER_8_PARAMETERS& block) : m_table(table)
    {
        block.results[0] = nullptr;
        m_status = table.getGen8ControllerFunctionProfile(&block);
        m_list = block.results[0];
        block.results[0] = nullptr;
    }
    ~ProfileList()
    {
        if (m_list != nullptr) m_table.freeGen8HelperMem(m_list);
    }
    int status() const { return m_status; }
    std::vector<const unsigned char*> entries() const
    {
        std::vector<const unsigned char*> out;
        if (m_status != 0 || m_list == nullptr) return out;
        const std::uint32_t count = records::get(m_list, ah::count);
        const std::uint32_t size = records::get(m_list, ah::elementSize);
        for (std::uint32_t i = 0; i < count && size >= pr::SIZE; ++i)
            out.push_back(static_cast<const unsigned char*>(m_list) + ah::SIZE + size * i);
        return out;
    }

private:
    _COMMAND_HELPER_INFO_8& m_table;
    void* m_list = nullptr;
    int m_status = 0;
};

}  // namespace

static std::string getControllerFunctionType(std::uint8_t code)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getControllerFunctionType");
    switch (code) {
    case 0:
        return "NONE";
    case 1:
        return "MPI";
    case 2:
        return "NVMe";
    default:
        return "";
    }
}

Status ControllerGen8OperationsPlugin::getGen8ControllerFunctionProfile(const RestParams& params, const json::Object&,
                                                                        json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        gen8::ControllerAccess8 access(*this, params, response);
        if (!access.open() ||
            !access.readControllerInfo("CtrlG8Ops::getCtrlFuncProfile::getGen8CtrlInfo:failed:nRetValue:%1%"))
            return access.refusal();
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        const bool managed = profilesManaged(block.results[0]);
        const ProfileList profiles(table, block);
        if (profiles.status() != 0)
            return access.commandFailed(profiles.status(),
                                        "CtrlG8Ops::getCtrlFuncProfile::getGen8CtrlFuncProfile:failed:nRetValue:%1%");
        json::Object parameters;
        json::Array allowed;
        for (const unsigned char* e : profiles.entries()) {
            if (records::get(e, pr::isCurrent) != 0) parameters["id"] = records::get(e, pr::id);
            json::Object profile;
            profile["id"] = records::get(e, pr::id);
            writeMembers(profile, e, pr::SIZE, PROFILE_FLAGS);
            json::Array groups;
            for (std::uint32_t g = 0; g < pr::groups.count; ++g) {
                const unsigned char* group = e + pr::groups.entry(g);
                const std::uint8_t type = std::uint8_t(records::get(group, pr::group::functionType));
                if (g != 0 && type == 0) continue;
                json::Object params;
                params["funcType"] = getControllerFunctionType(type);
                writeMembers(params, group, pr::groups.stride, GROUP_MEMBERS);
                groups.Insert(params);
            }
            profile["params"] = groups;
            allowed.Insert(profile);
        }
        const bool any = !allowed.Empty();
        if (!any) allowed.Insert(noChoice());
        parameters["allowed"] = allowed;
        OperationDescriptor change(access.requestUri(), controllerBase(access), "CONTROLLER", "PROFILE");
        change.actions = {{"CHANGE", managed && fullAccess(*this), any}};
        json::Object value = change.value(
            {"type", "subType", "state", "action", "isAllowed", "isProgressAvailable", "isRebootRequired"});
        value["parameters"] = parameters;
        answers::success(response);
        response["value"] = value;
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    });
}

Status ControllerGen8OperationsPlugin::postGen8ControllerFunctionProfile(const RestParams& params,
                                                                         const json::Object& request,
                                                                         json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        gen8::ControllerAccess8 access(*this, params, response);
        if (!access.open()) return access.refusal();
        const Status refused = http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        if (!access.readControllerInfo("CtrlG8Ops::postCtrlFuncProfile::getGen8CtrlInfo:failed:nRetValue:%1%"))
            return access.refusal();
        if (!profilesManaged(block.results[0]) || !fullAccess(*this))
            return answers::invalidId(response, refused, JC::INVALID_ACTION);
        const std::uint32_t reference =
            std::uint32_t(records::get(block.results[0], records::qx8_ctrl_static_info::reference));
        const std::string& action = static_cast<const json::String&>(request["action"]).Value();
        const json::Object& parameters = request["parameters"];
        if (action != JC::ACTION_CHANGE) return answers::invalidId(response, refused, JC::INVALID_ACTION);
        // Only a profile the controller offers is asked for.
        auto id = parameters.Find("id");
        std::uint32_t profile = 0;
        if (id == parameters.End() || !wholeNumber(id->element, 255, profile))
            return answers::schemaValidation(response);
        bool offered = false;
        {
            const ProfileList profiles(table, block);
            if (profiles.status() != 0)
                return access.commandFailed(
                    profiles.status(), "CtrlG8Ops::postCtrlFuncProfile::getGen8CtrlFuncProfile:failed:nRetValue:%1%");
            for (const unsigned char* e : profiles.entries()) offered = offered || records::get(e, pr::id) == profile;
        }
        if (!offered) return answers::schemaValidation(response);
        std::memset(block.results, 0, sizeof block.results);
        setFunctionNumber(block, reference);
        block.inputs[4] = std::uint8_t(profile);
        block.inputs[5] = 1;
        int status = table.setGen8ControllerFunctionProfile(&block);
        if (status != 0)
            return access.commandFailed(status,
                                        "CtrlG8Ops::postCtrlFuncProfile::setGen8CtrlFuncProfile:failed:nRetValue:%1%");
        return answers::success(response);
    });
}

// ------------------------------------------------------------ properties

Status ControllerGen8OperationsPlugin::getGen8ControllerFunctionProperties(const RestParams& params,
                                                                           const json::Object&, json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        gen8::ControllerAccess8 access(*this, params, response);
        std::uint32_t function = 0;
        if (!openFunction(access, function)) return access.refusal();
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        if (!access.readControllerInfo("CtrlG8Ops:getGen8CtrlPFProp::getGen8CtrlInfo: failed:nRetValue:%1%"))
            return access.refusal();
        const bool supported = gen8::multifunction(block.results[0]);
        setFunctionNumber(block, function);
        int status = table.getGen8ControllerFunctionProperty(&block);
        if (status != 0)
            return access.commandFailed(status,
                                        "CtrlG8Ops:getGen8CtrlPFProp::getGen8CtrlFuncProp: failed:nRetValue:%1%");
        bool enable = false, disable = false;
        if (supported && fullAccess(*this) && block.results[0] != nullptr && block.results[1] != nullptr &&
            block.results[2] != nullptr) {
            const std::uint32_t populated = records::get(block.results[1], fp::isEnabled);
            const std::uint32_t changeable = records::get(block.results[2], fp::isEnabled);
            utils::formatted_log_t(DEBUG,
                                   "CtrlG8Ops:getGen8CtrlPFProp::FunctionId=%1%  isEnabled[FW Populated]=%2% "
                                   "isEnabled[modifiable]=%3%") %
                function % populated % changeable;
            if (populated != 0 && changeable != 0) {
                const bool enabled = records::get(block.results[0], fp::isEnabled) != 0;
                enable = !enabled;
                disable = enabled;
            }
        }
        OperationDescriptor modify(access.requestUri(), uponUri(access.requestUri(), "/operations/modify"),
                                   "PHYSICAL-FUNCTION", "MODIFY");
        modify.actions = {{"ENABLE", enable}, {"DISABLE", disable}};
        answers::success(response);
        response["value"] = modify.value();
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    });
}

Status ControllerGen8OperationsPlugin::setGen8ControllerFunctionProperties(const RestParams& params,
                                                                           const json::Object& request,
                                                                           json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        gen8::ControllerAccess8 access(*this, params, response);
        std::uint32_t function = 0;
        if (!openFunction(access, function)) return access.refusal();
        // Nothing is written for a caller who may not change the function.
        if (!fullAccess(*this))
            return answers::invalidId(response, http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST, JC::INVALID_ACTION);
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        if (!access.readControllerInfo("CtrlG8Ops:setCtrlFuncProp::getGen8CtrlInfo: failed:nRetValue:%1%"))
            return access.refusal();
        if (!gen8::multifunction(block.results[0]))
            return answers::invalidId(response, http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST, JC::INVALID_ACTION);

        // The record is read afresh and sent back whole: a second write in
        // between would be lost.
        std::lock_guard<std::mutex> serialised(recordLock(Generation::GEN8, access.serverId(), access.controllerId(),
                                                          opcodes::gen8::GET_CTRL_FUNCTION_PROPS, function));
        // A first device the function does not expose would have it report
        // a device its host cannot see: only the exposed ones (and none)
        // are sent, as the reporting-order descriptor offers them.
        if (!firstDeviceExposed(access, request, function)) return answers::invalidUriParameter(response);
        setFunctionNumber(block, function);
        const gen8::FreshRead fresh(table, block, [&] { return table.getGen8ControllerFunctionProperty(&block); });
        int status = fresh.status();
        if (status != 0)
            return access.commandFailed(status, "CtrlG8Ops:setCtrlFuncProp::getGen8CtrlFuncProp: failed:nRetValue:%1%");
        if (block.results[0] == nullptr || block.results[1] == nullptr || block.results[2] == nullptr)
            return answers::failure(response);
        unsigned char copy[fp::SIZE];
        std::memcpy(copy, block.results[0], sizeof copy);
        unsigned char changeable[fp::SIZE];
        std::memcpy(changeable, block.results[2], sizeof changeable);
        utils::formatted_log_t(DEBUG, "CtrlG8Ops:setCtrlFuncProp:pQx8CtrlFuncProp->status.isEnabled:%1% ") %
            records::get(copy, fp::isEnabled);

        auto name = request.Find("name");
        if (name != request.End() && changeable[fp::name.offset] != 0) {
            const std::string& text = static_cast<const json::String&>(name->element).Value();
            const std::size_t length = strnlen(text.c_str(), text.size());
            if (length >= fp::name.width) return answers::missingParameters(response);
            std::memcpy(copy + fp::name.offset, text.c_str(), length + 1);
        }
        auto state = request.Find("status");
        if (state != request.End() && records::get(changeable, fp::isEnabled) != 0) {
            const json::Object& members = state->element;
            auto enabled = members.Find("isEnabled");
            if (enabled == members.End())
                return answers::invalidId(response, http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST,
                                          JC::INVALID_ACTION);
            std::uint32_t value = 0;
            if (!wholeNumber(enabled->element, 1, value)) return answers::schemaValidation(response);
            records::put(copy, fp::isEnabled, value);
        }
        auto order = request.Find("reportingOrder");
        if (order != request.End() && records::get(changeable, fp::firstDevicePersistentId) != 0) {
            const json::Object& members = order->element;
            auto first = members.Find("firstDevicePersistentId");
            const std::uint32_t current = records::get(copy, fp::firstDevicePersistentId);
            if (first != members.End() && current != 0) {
                std::uint32_t value = 0;
                if (!wholeNumber(first->element, NO_FIRST_DEVICE, value)) return answers::schemaValidation(response);
                records::put(copy, fp::firstDevicePersistentId, value);
                utils::formatted_log_t(DEBUG,
                                       "ControllerGen8OperationsPlugin::setGen8ControllerFunctionProperties: "
                                       "firstDevicePersistentId=%1% \n") %
                    value;
            } else if (current == 0) {
                utils::formatted_log_t(DEBUG,
                                       "ControllerGen8OperationsPlugin::setGen8ControllerFunctionProperties: "
                                       "firstDevicePersistentId = %1%  !! Not Modifiable \n") %
                    0;
                if (first == members.End())
                    return answers::invalidId(response, http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST,
                                              JC::INVALID_ACTION);
            }
        }

        block.results[0] = copy;
        setFunctionNumber(block, std::uint32_t(records::get(copy, fp::selector)));
        status = table.setGen8ControllerFunctionProperty(&block);
        if (status > 2) return access.commandFailed(status, "CtrlG8Ops:setCtrlFuncProp:nRetValue:%1%");
        answers::success(response);
        if (status != 0) {
            const ErrorHandler::Report notice = ErrorHandler::failureReport(&block, status);
            json::Array& entries = response["status"];
            entries.Insert(statusEntry(notice.code, notice.text));
            if (!isThisHostId(access.serverId())) entries.Insert(statusEntry(status, JC::LOGOUT_REQUIRED));
        }
        // The cached record follows the write, so that the next read shows it.
        std::memset(block.results, 0, sizeof block.results);
        setFunctionNumber(block, function);
        const gen8::FreshRead refreshed(table, block, [&] { return table.getGen8ControllerFunctionProperty(&block); });
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    });
}

// ------------------------------------------------------------ device map

Status ControllerGen8OperationsPlugin::getGen8ControllerFunctionDeviceMap(const RestParams& params, const json::Object&,
                                                                          json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        gen8::ControllerAccess8 access(*this, params, response);
        std::uint32_t function = 0;
        if (!openFunction(access, function, http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST)) return access.refusal();
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        if (!access.readControllerInfo("CtrlG8Ops:getGen8CtrlPFMap::getGen8CtrlInfo: failed:nRetValue:%1%"))
            return access.refusal();
        const bool supported = gen8::multifunction(block.results[0]);
        const std::string base = controllerBase(access);
        OperationDescriptor map(access.requestUri(),
                                base + "/physicalFunctions/" + pathParameter(params, "{physicalfunctions_id}"),
                                "PHYSICAL-FUNCTION", "DEVICE-MAP");
        std::vector<std::uint16_t> drives, freeDrives, virtualDrives, freeVirtualDrives;
        if (supported && fullAccess(*this)) {
            if (!isValidPhysicalFunction(access.controllerId(), std::uint16_t(function), access.server(),
                                         access.session()))
                return answers::elementNotFound(response, PHYSICAL_FUNCTION);
            for (bool logical : {false, true}) {
                setFunctionNumber(block, function);
                block.results[0] = block.results[1] = nullptr;
                const int status = logical ? table.getGen8ControllerFunctionLdMap(&block)
                                           : table.getGen8ControllerFunctionPdAUMap(&block);
                void* assigned = block.results[0];
                void* free = block.results[1];
                block.results[0] = block.results[1] = nullptr;
                if (status == 0)
                    mapDevices(assigned, free, function, logical ? virtualDrives : drives,
                               logical ? freeVirtualDrives : freeDrives);
                if (assigned != nullptr) table.freeGen8HelperMem(assigned);
                if (free != nullptr) table.freeGen8HelperMem(free);
                if (status != 0)
                    return access.commandFailed(status,
                                                logical
                                                    ? "CtrlG8Ops:getGen8CtrlPFMap::getGen8CtrlPfLDMap: nRetValue:%1%"
                                                    : "CtrlG8Ops:getGen8CtrlPFMap::getGen8CtrlPfAuMap: nRetValue:%1%");
            }
        }
        map.actions = {{"ASSIGN", !freeDrives.empty() || !freeVirtualDrives.empty()},
                       {"REMOVE", !drives.empty() || !virtualDrives.empty()}};
        json::Object value =
            map.value({"type", "subType", "action", "isProgressAvailable", "isAllowed", "isRebootRequired"});
        json::Object parameters;
        if (supported) {
            json::Object& unassigned = parameters["unAssignedDevices"];
            unassigned["physicalDevices"] = uriList(base, "physicalDevices", freeDrives);
            unassigned["virtualDrives"] = uriList(base, "virtualDrives", freeVirtualDrives);
            json::Object& assigned = parameters["assignedDevices"];
            assigned["physicalDevices"] = uriList(base, "physicalDevices", drives);
            assigned["virtualDrives"] = uriList(base, "virtualDrives", virtualDrives);
        }
        withoutState(value);
        value["parameters"] = parameters;
        response["value"] = value;
        return answers::success(response);
    });
}

Status ControllerGen8OperationsPlugin::postGen8ControllerFunctionDeviceMap(const RestParams& params,
                                                                           const json::Object& request,
                                                                           json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        gen8::ControllerAccess8 access(*this, params, response);
        std::uint32_t function = 0;
        if (!openFunction(access, function, http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST)) return access.refusal();
        const Status refused = http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
        if (!fullAccess(*this)) return answers::invalidId(response, refused, JC::INVALID_ACTION);
        // The body is read whole, and every device checked, before anything is sent.
        const std::string& actionText = static_cast<const json::String&>(request["action"]).Value();
        const json::Object& lists = request["parameters"];
        std::uint8_t action;
        if (actionText == "ASSIGN")
            action = ASSIGN;
        else if (actionText == "REMOVE")
            action = REMOVE;
        else
            return answers::invalidId(response, refused, JC::INVALID_ACTION);
        for (const char* member : {"virtualDrives", "physicalDevices"}) {
            auto found = lists.Find(member);
            if (found != lists.End() && static_cast<const json::Array&>(found->element).Size() > MOST_MAPPED_DEVICES)
                return answers::schemaValidation(response);
        }
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        if (!access.readControllerInfo("CtrlG8Ops:getGen8CtrlPFDevMapOps::getGen8CtrlInfo: failed:nRetValue:%1%"))
            return access.refusal();
        int status = 0;
        if (!gen8::multifunction(block.results[0])) return answers::invalidId(response, refused, JC::INVALID_ACTION);
        std::vector<std::uint16_t> ids[2];  // logical drives, then drives
        const struct {
            const char* member;
            ElementKind kind;
            bool drives;
            std::uint8_t query;
        } KINDS[] = {{"virtualDrives", ELEMENT_VIRTUAL_DRIVE, false, ALL_LOGICAL_DRIVES},
                     {"physicalDevices", ELEMENT_DRIVE, true, ALL_DRIVES}};
        for (int k = 0; k < 2; ++k) {
            auto member = lists.Find(KINDS[k].member);
            if (member == lists.End()) continue;
            const json::Array& uris = member->element;
            if (uris.Empty()) continue;
            const std::vector<std::uint32_t> offered = listed(access, KINDS[k].drives, KINDS[k].query, 0);
            const std::set<std::uint32_t> known(offered.begin(), offered.end());
            for (const json::UnknownElement& uri : uris) {
                ElementRef ref;
                if (!uri.is<json::String>() ||
                    !parseGen8ElementUri(static_cast<const json::String&>(uri).Value(), access.serverId(),
                                         access.controllerId(), KINDS[k].kind, ref) ||
                    known.count(ref.id) == 0)
                    return answers::invalidUriParameter(response);
                ids[k].push_back(std::uint16_t(ref.id));
            }
        }
        if (ids[0].empty() && ids[1].empty()) return answers::invalidId(response, refused, JC::INVALID_ACTION);

        utils::formatted_log_t(DEBUG, "CtrlG8Ops:getGen8CtrlPFDevMapOps:: phyciaclFunction:%1%") % function;
        const FunctionRecords found = findFunction(table, block, function);
        if (!found.found) return answers::elementNotFound(response, PHYSICAL_FUNCTION);

        std::vector<json::Object> warnings;
        for (int k = 0; k < 2; ++k) {
            if (ids[k].empty()) continue;
            const bool drives = KINDS[k].drives;
            const std::uint32_t size = drives ? 16 : 4;
            std::vector<unsigned char> map(ah::SIZE + size * ids[k].size(), 0);
            records::put(map.data(), ah::kind, ah::ARRAY);
            records::put(map.data(), ah::count, ids[k].size());
            records::put(map.data(), ah::countCopy, ids[k].size());
            records::put(map.data(), ah::elementSize, size);
            for (std::size_t i = 0; i < ids[k].size(); ++i) {
                unsigned char* entry = map.data() + ah::SIZE + size * i;
                std::memset(block.results, 0, sizeof block.results);
                block.secondId = ids[k][i];
                if (!drives) {
                    if (table.getGen8LogicalDriveInfo(&block) != 0 || block.results[0] == nullptr) {
                        utils::formatted_log_t(ERROR,
                                               "CtrlG8Ops:getGen8CtrlPFDevMapOps::getGen8LogicalDriveInfo: failed");
                        return answers::invalidUriParameter(response);
                    }
                    const std::uint32_t reference = records::get(block.results[0], records::qx8_ld_info::mapReference);
                    std::memcpy(entry, &reference, 4);
                    continue;
                }
                status = table.getGen8PhysicalDriveLunsInfo(&block);
                if (status > 2)
                    return access.commandFailed(status, "CtrlG8Ops:getGen8CtrlPFDevMapOps:getLuns:nRetValue:%1%");
                if (status != 0) {
                    utils::formatted_log_t(
                        ERROR, "CtrlG8Ops:getGen8CtrlPFDevMapOps:getLuns:warning:device:%1%, nRetValue:%2%") %
                        ids[k][i] % status;
                    const ErrorHandler::Report warning = ErrorHandler::failureReport(&block, status);
                    warnings.push_back(statusEntry(warning.code, warning.text));
                }
                // A drive whose reading left no list, or an empty one, has
                // no reference to map: reference 0 would map another device.
                if (block.results[0] == nullptr || records::get(block.results[0], ah::count) == 0) {
                    utils::formatted_log_t(ERROR, "CtrlG8Ops:getGen8CtrlPFDevMapOps:getLuns:no list:device:%1%") %
                        ids[k][i];
                    return answers::invalidUriParameter(response);
                }
                const std::uint32_t reference =
                    records::get(block.results[0], records::qx8_pd_lun_list::firstReference);
                std::memcpy(entry, &reference, 4);
            }
            std::memset(block.results, 0, sizeof block.results);
            setFunctionNumber(block, found.reference);
            block.inputs[4] = action;
            block.results[0] = map.data();
            status =
                drives ? table.setGen8ControllerFunctionPdAUMap(&block) : table.setGen8ControllerFunctionLdMap(&block);
            block.results[0] = nullptr;
            if (status != 0)
                return access.commandFailed(status,
                                            drives ? "CtrlG8Ops:getGen8CtrlPFMap::getGen8CtrlPfAuMap: nRetValue:%1%"
                                                   : "CtrlG8Ops:getGen8CtrlPFMap::getGen8CtrlPfLDMap: nRetValue:%1%");
        }
        answers::success(response);
        json::Array& entries = response["status"];
        for (const json::Object& w : warnings) entries.Insert(w);
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    });
}

// ------------------------------------------------------------ reporting order

Status ControllerGen8OperationsPlugin::getGen8PhysFuncReportingOrderProperties(const RestParams& params,
                                                                               const json::Object&,
                                                                               json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        gen8::ControllerAccess8 access(*this, params, response);
        std::uint32_t function = 0;
        if (!openFunction(access, function, http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST)) return access.refusal();
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        int status = table.getGen8ControllerProp(&block);
        if (status != 0)
            return access.commandFailed(status,
                                        "CtrlG8Ops::getGen8ReportingOrder::getGen8CtrlProp failed:nRetValue:%1%");
        const void* mask = block.results[2];
        const std::uint32_t firstChangeable =
            mask == nullptr ? 0 : records::get(mask, records::u16(128, "firstDevicePersistentId"));
        const std::uint32_t orderChangeable =
            mask == nullptr ? 0
                            : records::get(mask, records::bits(records::u8(16, "flags"), 0, 1, "deviceReportingOrder"));
        if (!access.readControllerInfo("CtrlG8Ops::getGen8ReportingOrder::getGen8CtrlInfo failed:nRetValue:%1%"))
            return access.refusal();
        const bool supported = gen8::multifunction(block.results[0]);
        setFunctionNumber(block, function);
        status = table.getGen8ControllerFunctionProperty(&block);
        if (status != 0)
            return access.commandFailed(status, "CtrlG8Ops:setCtrlFuncProp::getGen8CtrlFuncProp: failed:nRetValue:%1%");
        const std::uint32_t firstDevice =
            block.results[0] == nullptr ? NO_FIRST_DEVICE : records::get(block.results[0], fp::firstDevicePersistentId);
        utils::formatted_log_t(DEBUG, "CtrlG8Ops::getGen8ReportingOrder::mbitmap::firstDevicePersistentId:%1% ") %
            firstChangeable;
        utils::formatted_log_t(DEBUG, "CtrlG8Ops::getGen8ReportingOrder::mbitmap::firstDevicePersistentId:%1% ") %
            firstDevice;
        utils::formatted_log_t(DEBUG, "CtrlG8Ops::getGen8ReportingOrder::mbitmap::deviceReportingOrder:%1% ") %
            orderChangeable;

        OperationDescriptor order(access.requestUri(), uponUri(access.requestUri(), "/operations/reporting-order"),
                                  "PHYSICAL-FUNCTION", "REPORTING-ORDER");
        order.actions = {{"SET-FIRST-DEVICE-REPORTING-ORDER", fullAccess(*this) && firstChangeable != 0}};
        json::Object parameters;
        if (supported)
            parameters["firstDevicePersistentId"] =
                firstDevice == NO_FIRST_DEVICE ? std::string("NONE") : std::to_string(firstDevice);
        int listStatus = 0;
        const std::string base = controllerBase(access);
        std::vector<std::uint32_t> lds =
            listed(access, false, supported ? LD_FUNCTION_EXPOSED_TO_HOST : LD_EXPOSED_TO_HOST,
                   supported ? function : 0, &listStatus);
        utils::formatted_log_t(DEBUG, supported ? "CtrlG8Ops::getGen8ReportingOrder::getGen8LogicalDriveList - "
                                                  "QX8_QUERY_TYPE_LD_CTRL_FUNC_EXPOSED_TO_HOST:%1%"
                                                : "CtrlG8Ops::getGen8ReportingOrder::getGen8LogicalDriveList - "
                                                  "QX8_QUERY_TYPE_LD_EXPOSED_TO_HOST:%1%") %
            listStatus;
        std::vector<std::uint32_t> jbods =
            listed(access, true, supported ? PD_FUNCTION_EXPOSED_TO_HOST : PD_EXPOSED_TO_HOST, supported ? function : 0,
                   &listStatus);
        utils::formatted_log_t(DEBUG, supported ? "CtrlG8Ops::getGen8ReportingOrder::getGen8PhysicalDrivesList - "
                                                  "QX8_QUERY_TYPE_PD_CTRL_FUNC_EXPOSED_TO_HOST:%1%"
                                                : "CtrlG8Ops::getGen8ReportingOrder::getGen8PhysicalDrivesList - "
                                                  "QX8_QUERY_TYPE_PD_EXPOSED_TO_HOST:%1%") %
            listStatus;
        json::Array eligible, drives;
        for (std::uint32_t id : lds) eligible.Insert(json::String(base + "/virtualDrives/" + std::to_string(id)));
        for (std::uint32_t id : jbods) drives.Insert(json::String(base + "/physicalDevices/" + std::to_string(id)));
        parameters["eligibleVDs"] = eligible;
        parameters["jbods"] = drives;
        parameters["ClearFirstDevicePersistentId"] = NO_FIRST_DEVICE;
        json::Object value =
            order.value({"type", "subType", "action", "isAllowed", "isProgressAvailable", "isRebootRequired"});
        withoutState(value);
        value["parameters"] = parameters;
        answers::success(response);
        response["value"] = value;
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    });
}

// ------------------------------------------------------------ function report

Status ControllerGen8OperationsPlugin::getGen8ControllerPhysicalFunctionReport(const RestParams& params,
                                                                               const json::Object&,
                                                                               json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getGen8ControllerPhysicalFunctionReport");
    return answers::exceptionsAnswered(response, [&]() -> Status {
        gen8::ControllerAccess8 access(*this, params, response);
        std::uint32_t function = 0;
        // The descriptor is the same for every function: no command is sent.
        if (!access.readServerId() || !access.readControllerId() ||
            !access.readElementId("{physicalfunctions_id}", FUNCTION_NUMBER_BITS, function))
            return access.refusal();
        OperationDescriptor report(access.requestUri(), uponUri(access.requestUri(), "/operations/report"),
                                   "PHYSICAL-FUNCTION", "REPORT");
        // Writing a report changes nothing on the controller, so every caller may.
        report.actions = {{"DOWNLOAD", true}};
        answers::success(response);
        response["value"] = report.value(
            {"type", "subType", "action", "isAllowed", "isRebootRequired", "isProgressAvailable", "state"});
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    });
}

Status ControllerGen8OperationsPlugin::downloadGen8ControllerPhysicalFunctionReport(const RestParams& params,
                                                                                    const json::Object&,
                                                                                    json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "downloadGen8ControllerPhysicalFunctionReport");
    return answers::exceptionsAnswered(response, [&]() -> Status {
        gen8::ControllerAccess8 access(*this, params, response);
        std::uint32_t function = 0;
        if (!openFunction(access, function)) return access.refusal();
        const std::string controllerPath = access.controllerPath();

        bool listed = false;
        json::UnknownElement functions = inprocess::valuesOf(*this, controllerPath + "/physicalfunctions", true);
        if (functions.is<json::Array>()) {
            const json::Array& list = functions;
            for (json::Array::const_iterator it = list.Begin(); it != list.End() && !listed; ++it) {
                if (!it->is<json::Object>()) continue;
                const json::Object& element = *it;
                auto properties = element.Find("properties");
                if (properties == element.End() || !properties->element.is<json::Object>()) continue;
                const json::Object& props = properties->element;
                auto id = props.Find("physicalFunctionId");
                std::uint32_t number = 0;
                listed = id != props.End() && wholeNumber(id->element, 0xFFFF, number) && number == function;
            }
        }
        if (!listed) return answers::schemaValidation(response);

        http::HTTPCommand* command = getHTTPCommand();
        const std::string extension = queryText(command, "format") == "txt" ? ".txt" : ".log";

        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        if (!access.readControllerInfo("CtrlG8Ops::downloadPhysFuncReport::getGen8CtrlInfo:%1%"))
            return access.refusal();
        if (block.results[0] == nullptr) return answers::failure(response);
        const std::string sasAddress = utils::Conversion::U64ToHexString(
            records::get(block.results[0], records::qx8_ctrl_static_info::sasAddress));

        // The function is read by its number, not by the request's text,
        // so the report is always of the function the list holds.
        json::Object information;
        const Status infoStatus = inprocess::get(
            *this, controllerPath + "/physicalfunctions/" + std::to_string(function), information, true);
        utils::formatted_log_t(DEBUG, "Test physical functions report httpStatus:%1%") % infoStatus;
        if (infoStatus != http::HTTPCommand::HTTP_SUCCESS_OK) return answers::failure(response);

        std::string fileName = "json_" + sasAddress + "_pf_" + std::to_string(function) + extension;
        utils::StringHelper::to_lower(fileName);
        std::ostringstream text;
        json::Writer::Write(information, text);
        const std::string content = text.str();
        const downloads::ReportAnswer offered(access.serverId(), fileName, access.requestUri(),
                                              downloads::gen8ReportControllersUri(access.serverId(),
                                                                                  access.controllerText()));
        // A report that is empty or could not be written (no report folder,
        // a full disk) is a failure, not a location that leads nowhere.
        if (content.empty() || !downloads::offerReport(*command, offered, content, response)) {
            utils::formatted_log_t(ERROR, "CtrlG8Ops::downloadPhysFuncReport:report not written:%1%") % fileName;
            return answers::failure(response);
        }
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    });
}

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
        power.actions = {{"DFC-POWER-CONTROL", supported}};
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
        if (!dfcSupported(block.results[0])) {
            answers::setStatus(response, 5001, DFC_NOT_SUPPORTED);
            return http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
        }
        auto action = request.Find("action");
        const std::string actionText = action != request.End() && action->element.is<json::String>()
                                           ? static_cast<const json::String&>(action->element).Value()
                                           : std::string();
        static const char* const ACTIONS[] = {"POWER-ON", "POWER-OFF", "POWER-CYCLE"};
        int operation = -1;
        for (int i = 0; i < 3; ++i)
            if (actionText == ACTIONS[i]) operation = i;
        if (operation < 0) return answers::invalidPowerAction(response);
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

        utils::formatted_log_t(ERROR,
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
        utils::formatted_log_t(ERROR,
                               "CtrlG8Ops::postGen8DfcDevPowerControl::NEW API SUCCESS - nCtrlId:%1%, nEnclId:%2%, "
                               "nSlotIndex:%3%, nPowerOp:%4%") %
            access.controllerId() % enclosure % slot % operation;
        return answers::success(response);
    });
}

// ------------------------------------------------------------ auto-assign

namespace {

namespace aa = records::qx8_auto_assign;
namespace eo = records::qx8_execute_once;

// The query lists of the devices that wait for a function.
const std::uint8_t WAITING_DRIVES = 30, WAITING_LOGICAL_DRIVES = 69;
const std::uint16_t NOT_A_POLICY = 0xFFFF;
const long long NO_ELIGIBLE_DRIVES = 5068;
const char* const NO_ELIGIBLE_DRIVES_TEXT = "No eligible drives are detected to perform this operation.";

bool autoAssignable(const void* staticInfo)
{
    return staticInfo != nullptr && records::get(staticInfo, records::qx8_ctrl_static_info::supportAutoAssign) != 0;
}

std::uint32_t policyOf(const void* record) { return std::uint32_t(records::get(record, aa::option)); }

// The policy codes of an option list, in its order; none when it is absent.
std::vector<std::uint32_t> optionCodes(const void* list)
{
    std::vector<std::uint32_t> codes;
    if (list == nullptr) return codes;
    const std::uint32_t count = records::get(list, ah::count);
    const std::uint32_t size = records::get(list, ah::elementSize);
    if (size < aa::SIZE) return codes;
    for (std::uint32_t i = 0; i < count; ++i)
        codes.push_back(policyOf(static_cast<const unsigned char*>(list) + ah::SIZE + size * i));
    return codes;
}

// {"policy": name} for each code, each logged.
json::Array policyNames(const std::vector<std::uint32_t>& codes, const char* logText)
{
    json::Array names;
    for (std::uint32_t code : codes) {
        const std::string name = ControllerGen8OperationsPlugin::getAutoAssignOption(code);
        utils::formatted_log_t(DEBUG, logText) % name;
        json::Object entry;
        entry["policy"] = name;
        names.Insert(entry);
    }
    return names;
}

std::string withController(const char* head, std::uint32_t controllerId)
{
    return std::string(head) + "nCtrlId:" + std::to_string(controllerId) + ", nRetValue:%1%";
}

// The ids waiting for a function, from one of the two list slots; the
// list's bitmap is released on every path.
int waitingIds(gen8::ControllerAccess8& access, bool drives, std::vector<std::uint32_t>& ids)
{
    _COMMAND_HELPER_INFO_8& table = access.table();
    _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
    block.results[0] = nullptr;
    int status = drives ? table.getGen8AutoAssignDriveList(&block, WAITING_DRIVES)
                        : table.getGen8AutoAssignLogicalDriveList(&block, WAITING_LOGICAL_DRIVES);
    void* bitmap = block.results[0];
    block.results[0] = nullptr;
    if (status != 0) {
        utils::formatted_log_t(ERROR, drives ? "CtrlG8Ops::postGen8AutoAssignProperties::getGen8AutoAssignDriveList "
                                               "failed:nCtrlId:%1%, nRetValue:%2%"
                                             : "CtrlG8Ops::postGen8AutoAssignProperties::"
                                               "getGen8AutoAssignLogicalDriveList failed:nCtrlId:%1%, nRetValue:%2%") %
            access.controllerId() % status;
    } else if (bitmap != nullptr) {
        const std::vector<std::uint32_t> found = gen8::persistentIds(table, bitmap, gen8::HANDED_OUT, &status);
        if (status != 0)
            utils::formatted_log_t(ERROR, "CtrlG8Ops::postGen8AutoAssignProperties::getPersistentIdsList::"
                                          "failed:nCtrlId:%1%, nRetValue:%2%") %
                access.controllerId() % status;
        else
            ids.insert(ids.end(), found.begin(), found.end());
    }
    if (bitmap != nullptr) table.freeGen8HelperMem(bitmap);
    return status;
}

}  // namespace

std::string ControllerGen8OperationsPlugin::getAutoAssignOption(unsigned int code)
{
    return ControllerGen8RaidPlugin::getAutoAssignOption(code);
}

std::uint16_t ControllerGen8OperationsPlugin::getSupportedAutoAssignValue(const std::string& name)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getSupportedAutoAssignValue");
    utils::formatted_log_t(DEBUG, "CtrlG8Ops:getSupportedAutoAssignValue: strPolicy=%1%\n") % name;
    for (std::uint16_t code = 0; code <= 2; ++code)
        if (name == getAutoAssignOption(code)) return code;
    return NOT_A_POLICY;
}

Status ControllerGen8OperationsPlugin::getGen8AutoAssignProperties(const RestParams& params, const json::Object&,
                                                                   json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getGen8AutoAssignProperties");
    return answers::exceptionsAnswered(response, [&]() -> Status {
        gen8::ControllerAccess8 access(*this, params, response);
        if (!access.readServerId()) return access.refusal();
        // Only a caller who may change the policy is told of it, so that a
        // read-only caller's operation list offers no auto-assign.
        if (!fullAccess(*this)) return answers::insufficientPermission(response);
        if (!access.open() ||
            !access.readControllerInfo(
                withController("CtrlG8Ops::getGen8AutoAssignProperties::getGen8CtrlInfo failed:", access.controllerId())
                    .c_str()))
            return access.refusal();
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        const bool supported = autoAssignable(block.results[0]);
        utils::formatted_log_t(DEBUG,
                               "CtrlG8Ops::getGen8AutoAssignProperties:::supportFunctionAutoAssignPolicy:%1%") %
            (supported ? 1 : 0);

        json::Object value, properties;
        json::Array isAllowed, action, setPolicies, executeOnce;
        if (supported) {
            const int status = table.getGen8AutoAssignProperties(&block);
            if (status != 0)
                return access.commandFailed(
                    status, withController("CtrlG8Ops::getGen8AutoAssignProperties::getGen8AutoAssignProperties "
                                           "failed:",
                                           access.controllerId())
                                .c_str());
            // The three records are read in place in the command layer's cache.
            const void* current = block.results[aa::read::CURRENT];
            const void* populated = block.results[aa::read::POPULATED];
            const void* modifiable = block.results[aa::read::MODIFIABLE];
            if (current == nullptr || populated == nullptr || modifiable == nullptr) return answers::failure(response);
            value["self"] = elementLink(access.requestUri(), "OPERATION");
            value["upon"] = elementLink(controllerBase(access), "CONTROLLER");
            properties["type"] = "AUTO-ASSIGN";
            action.Insert(json::String(JC::ACTION_CHANGE));
            utils::formatted_log_t(DEBUG, "CtrlG8Ops::getGen8AutoAssignProperties:::current autoAssign->policy:%1%") %
                policyOf(current);
            utils::formatted_log_t(DEBUG,
                                   "CtrlG8Ops::getGen8AutoAssignProperties:::populated autoAssignPop->policy:%1%") %
                policyOf(populated);
            utils::formatted_log_t(DEBUG,
                                   "CtrlG8Ops::getGen8AutoAssignProperties::modifiable autoAssignMod->policy:%1%") %
                policyOf(modifiable);
            if (policyOf(populated) == 0) {
                isAllowed.Insert(json::Boolean(false));
            } else {
                isAllowed.Insert(json::Boolean(policyOf(modifiable) != 0));
                setPolicies = policyNames(optionCodes(block.results[aa::read::SET_OPTIONS]),
                                          "CtrlG8Ops::getGen8AutoAssignProperties:::strAssignPolicy:%1%");
            }
            executeOnce = policyNames(optionCodes(block.results[aa::read::EXECUTE_ONCE_OPTIONS]),
                                      "CtrlG8Ops::getGen8AutoAssignProperties:::ExecuteOnce strAssignPolicy:%1%");
        } else {
            isAllowed.Insert(json::Boolean(false));
            isAllowed.Insert(json::Boolean(false));
        }
        utils::formatted_log_t(DEBUG, "CtrlG8Ops::getGen8AutoAssignProperties::setPolicies size:%1%") %
            setPolicies.Size();
        json::Array allowed;
        if (!setPolicies.Empty()) {
            json::Object entry;
            entry["SETPOLICY"] = setPolicies;
            allowed.Insert(entry);
        }
        if (!executeOnce.Empty()) {
            action.Insert(json::String(JC::ACTION_CHANGE_IMMEDIATE));
            json::Object entry;
            entry["EXECUTEONCE"] = executeOnce;
            allowed.Insert(entry);
            isAllowed.Insert(json::Boolean(true));
        }
        if (allowed.Empty()) allowed.Insert(noChoice());
        json::Array rebootRequired;
        for (std::size_t i = 0; i < action.Size(); ++i) rebootRequired.Insert(json::Boolean(false));
        properties["isAllowed"] = isAllowed;
        properties["isProgressAvailable"] = json::Boolean(false);
        properties["action"] = action;
        properties["subType"] = "NONE";
        properties["state"] = "NONE";
        properties["isRebootRequired"] = rebootRequired;
        value["properties"] = properties;
        value["parameters"]["allowed"] = allowed;
        answers::success(response);
        response["value"] = value;
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    });
}

Status ControllerGen8OperationsPlugin::postGen8AutoAssignProperties(const RestParams& params,
                                                                    const json::Object& request,
                                                                    json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "postGen8AutoAssignProperties");
    if (!fullAccess(*this)) return answers::insufficientPermission(response);
    return answers::exceptionsAnswered(response, [&]() -> Status {
        const Status refused = http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
        gen8::ControllerAccess8 access(*this, params, response);
        if (!access.open() || !access.readControllerInfo(
                                  withController("CtrlG8Ops::postGen8AutoAssignProperties::getGen8CtrlInfo failed:",
                                                 access.controllerId())
                                      .c_str()))
            return access.refusal();
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        const bool supported = autoAssignable(block.results[0]);
        const std::uint32_t maxLogicalDrives =
            block.results[0] == nullptr ? 0 : records::get(block.results[0], records::qx8_ctrl_static_info::maxLds);
        utils::formatted_log_t(DEBUG,
                               "CtrlG8Ops::postGen8AutoAssignProperties:::supportFunctionAutoAssignPolicy:%1%") %
            (supported ? 1 : 0);
        if (!supported) return answers::invalidId(response, refused, JC::INVALID_ACTION);

        // The record goes back whole: read afresh and held until written.
        std::lock_guard<std::mutex> held(recordLock(Generation::GEN8, access.serverId(), access.controllerId(),
                                                    opcodes::gen8::GET_AUTO_ASSIGN_PROPS));
        const gen8::FreshRead fresh(table, block, [&] { return table.getGen8AutoAssignProperties(&block); });
        int status = fresh.status();
        if (status != 0)
            return access.commandFailed(status, withController("CtrlG8Ops::postGen8AutoAssignProperties::"
                                                               "getGen8AutoAssignProperties failed:",
                                                               access.controllerId())
                                                    .c_str());
        const void* current = block.results[aa::read::CURRENT];
        const void* populated = block.results[aa::read::POPULATED];
        const void* modifiable = block.results[aa::read::MODIFIABLE];
        if (current == nullptr || populated == nullptr || modifiable == nullptr) {
            utils::formatted_log_t(ERROR, "CtrlG8Ops::postGen8AutoAssignProperties::getGen8AutoAssignProperties "
                                          "ptrActualAutoPolicy is NULL");
            return answers::failure(response);
        }
        // The write sends a record of its own.
        unsigned char record[aa::SIZE];
        std::memcpy(record, current, sizeof record);
        const bool reported = policyOf(populated) != 0;
        const bool changeable = policyOf(modifiable) != 0;
        const bool runsOnce = !optionCodes(block.results[aa::read::EXECUTE_ONCE_OPTIONS]).empty();
        std::string standing;
        if (reported) {
            standing = getAutoAssignOption(policyOf(record));
            utils::formatted_log_t(DEBUG, "CtrlG8Ops::postGen8AutoAssignProperties::strDefaultAssignPolicy:%1%") %
                standing;
        }

        auto actionMember = request.Find("action");
        if (actionMember == request.End() || !actionMember->element.is<json::String>() ||
            static_cast<const json::String&>(actionMember->element).Value() != JC::ACTION_CHANGE)
            return answers::invalidId(response, refused, JC::INVALID_ACTION);
        // A body of the wrong shape is refused before anything is sent.
        auto subTypeMember = request.Find("subType");
        if (subTypeMember == request.End() || !subTypeMember->element.is<json::Object>())
            return answers::schemaValidation(response);
        const json::Object& subType = subTypeMember->element;
        std::string setPolicy, oncePolicy;
        auto policyIn = [&](const char* member, std::string& into) {
            auto found = subType.Find(member);
            if (found == subType.End()) return true;
            if (!found->element.is<json::Object>()) return false;
            const json::Object& entry = found->element;
            auto parameters = entry.Find("parameters");
            if (parameters == entry.End() || !parameters->element.is<json::Object>()) return false;
            const json::Object& values = parameters->element;
            auto policy = values.Find("policy");
            if (policy == values.End() || !policy->element.is<json::String>()) return false;
            into = static_cast<const json::String&>(policy->element).Value();
            return true;
        };
        if (!policyIn("SETPOLICY", setPolicy) || !policyIn("EXECUTEONCE", oncePolicy))
            return answers::schemaValidation(response);
        utils::formatted_log_t(DEBUG, "CtrlG8Ops::postGen8AutoAssignProperties::strAction:%1%") % JC::ACTION_CHANGE;
        utils::formatted_log_t(DEBUG, "CtrlG8Ops::postGen8AutoAssignProperties::strReqPolicy.Size():%1%") %
            setPolicy.size();
        utils::formatted_log_t(DEBUG, "CtrlG8Ops::postGen8AutoAssignProperties::strExecuteOnceReqPolicy.Size():%1%") %
            oncePolicy.size();
        utils::formatted_log_t(DEBUG, "CtrlG8Ops::postGen8AutoAssignProperties::strReqPolicy:%1%") % setPolicy;
        utils::formatted_log_t(DEBUG, "CtrlG8Ops::postGen8AutoAssignProperties::strExecuteOnceReqPolicy:%1%") %
            oncePolicy;

        const bool isSetPolicy = changeable && !setPolicy.empty();
        if (isSetPolicy && setPolicy == standing) return answers::invalidId(response, refused, JC::INVALID_ACTION);
        const bool isExecuteOnce = runsOnce && !oncePolicy.empty();
        utils::formatted_log_t(DEBUG, "CtrlG8Ops::postGen8AutoAssignProperties::isSetPolicy:%1%, isExecuteOnce:%2%") %
            isSetPolicy % isExecuteOnce;
        if (isSetPolicy == isExecuteOnce) return answers::invalidId(response, refused, JC::INVALID_ACTION);
        const std::uint16_t code = getSupportedAutoAssignValue(isSetPolicy ? setPolicy : oncePolicy);
        utils::formatted_log_t(DEBUG, isSetPolicy ? "CtrlG8Ops::postGen8AutoAssignProperties::nAutoPolicySetOpt:%1%"
                                                  : "CtrlG8Ops::postGen8AutoAssignProperties::"
                                                    "nAutoPolicyExecuteOnceOpt:%1%") %
            code;
        if (code == NOT_A_POLICY) return answers::invalidId(response, refused, JC::INVALID_ACTION);

        // Execute once: the devices waiting now, drives and logical drives
        // in one bitmap sized by the largest id, so that no id falls
        // outside it.
        std::vector<unsigned char> wanted, assigned;
        if (isExecuteOnce) {
            std::vector<std::uint32_t> drives, logicalDrives;
            status = waitingIds(access, true, drives);
            if (status == 0 && maxLogicalDrives != 0) status = waitingIds(access, false, logicalDrives);
            if (status != 0)
                return access.commandFailed(status, "CtrlG8Ops::postGen8AutoAssignProperties::waiting "
                                                    "devices:nRetValue:%1%");
            utils::formatted_log_t(DEBUG, "CtrlG8Ops::postGen8AutoAssignProperties::nArrPdsId.size():%1%") %
                drives.size();
            if (drives.empty() && logicalDrives.empty()) {
                answers::setStatus(response, NO_ELIGIBLE_DRIVES, NO_ELIGIBLE_DRIVES_TEXT);
                return refused;
            }
            for (std::uint32_t id : logicalDrives)
                utils::formatted_log_t(DEBUG, "CtrlG8Ops::postGen8AutoAssignProperties::nArrVDsId:the LD Device ID "
                                              "for execute once:%1%") %
                    id;
            std::uint32_t bits = 0;
            for (const std::vector<std::uint32_t>* list : {&drives, &logicalDrives})
                for (std::uint32_t id : *list) bits = std::max(bits, id + 1);
            // The slots' ids are bits of a bitmap that counts them in 16 bits.
            if (bits > 0xFFFF) return answers::failure(response);
            const std::uint32_t size = eo::size(bits);
            wanted.assign(size, 0);
            assigned.assign(size, 0);
            for (std::vector<unsigned char>* buffer : {&wanted, &assigned}) {
                records::put(buffer->data(), ah::kind, ah::REGULAR);
                records::put(buffer->data(), ah::recordSize, size);
            }
            unsigned char* bitmap = wanted.data() + eo::BITMAP;
            records::put(bitmap, records::qx8_bitmap::validBits, bits);
            unsigned char* words = bitmap + records::qx8_bitmap::WORDS;
            for (const std::vector<std::uint32_t>* list : {&drives, &logicalDrives})
                for (std::uint32_t id : *list) {
                    if (id >= bits) continue;
                    std::uint32_t word = 0;
                    std::memcpy(&word, words + 4 * (id / 32), 4);
                    word |= 1u << (id % 32);
                    std::memcpy(words + 4 * (id / 32), &word, 4);
                    utils::formatted_log_t(DEBUG, "CtrlG8Ops::postGen8AutoAssignProperties::idx:%1%, "
                                                  "m_immDrivesBuff->bitmap.w[idx]:%2%") %
                        (id / 32) % word;
                }
        }

        records::put(record, aa::option, code);
        records::put(record, ah::kind, ah::REGULAR);
        records::put(record, ah::recordSize, aa::SIZE);
        void* answer = isExecuteOnce ? assigned.data() : nullptr;
        std::memset(block.results, 0, sizeof block.results);
        status = table.setGen8AutoAssignProperties(&block, isExecuteOnce ? 1 : 0, record,
                                                   isExecuteOnce ? wanted.data() : nullptr, &answer,
                                                   isExecuteOnce ? std::uint32_t(wanted.size()) : 8);
        utils::formatted_log_t(DEBUG, "CtrlG8Ops::postGen8AutoAssignProperties::setGen8AutoAssignProperties:nCtrlId:"
                                      "%1%, nRetValue:%2%") %
            access.controllerId() % status;
        if (status != 0)
            return access.commandFailed(status, withController("CtrlG8Ops::postGen8AutoAssignProperties::"
                                                               "setGen8AutoAssignProperties failed:",
                                                               access.controllerId())
                                                    .c_str());
        if (isExecuteOnce) {
            const std::uint32_t given = records::get(assigned.data() + eo::BITMAP, records::qx8_bitmap::validBits);
            utils::formatted_log_t(DEBUG, "CtrlG8Ops::postGen8AutoAssignProperties::nCtrlId:%1%, assigned:%2%") %
                access.controllerId() % given;
            if (given == 0) return answers::invalidId(response, refused, JC::INVALID_ACTION);
        }
        return answers::success(response);
    });
}

}  // namespace plugins
