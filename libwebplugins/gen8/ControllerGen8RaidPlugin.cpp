// The Gen8 RAID controller plugin: its route table and proxy, the frame of
// the controller information answer (ids, the status-hint, feature-error
// and volatile forms, the compatibility check and the one controller read
// that serves every section), the controller's sub-type, the store of
// controller answers, the shared limits and the value names of the
// controller's firmware codes. The sections of the answer are in
// ControllerGen8RaidSections.cpp.

#include "libwebplugins/gen8/ControllerGen8RaidPlugin.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include "libsysbase/Conversion.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/StringHelper.h"
#include "libwebplugins/gen8/AnswerReads.h"
#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/gen8/ControllerGen8RaidSections.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/ControllerRequest.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/RecordJson.h"

namespace plugins {

using namespace plugins::routes;
namespace si = records::qx8_ctrl_static_info;
namespace di = records::qx8_ctrl_dynamic_info;

namespace {

typedef ControllerGen8RaidPlugin::Status Status;

const Route<ControllerGen8RaidPlugin> GEN8_RAID_ROUTES[] = {
    {GET, "/1.0/servers/{server_id}/qx/controllers/gen8/{controller_id}", SESSION,
     PLUGIN_HANDLER(ControllerGen8RaidPlugin, getGen8ControllerInfo)},
    {GET, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/configuration", SESSION,
     PLUGIN_HANDLER(ControllerGen8RaidPlugin, getGen8Configuration)},
    {DELETE, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/configuration", SESSION,
     PLUGIN_HANDLER(ControllerGen8RaidPlugin, clearGen8Configuration)},
    {GET, "/1.0/servers/{server_id}/qx/controller/gen8/{controller_id}/configurationservice", SESSION,
     PLUGIN_HANDLER(ControllerGen8RaidPlugin, getGen8ConfigurationService)},
    {PUT, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}", SESSION,
     PLUGIN_HANDLER(ControllerGen8RaidPlugin, updateGen8ControllerProp)},
    {GET, "/1.0/servers/{server_id}/qx/controllers/gen8/{controller_id}/diag", SESSION,
     PLUGIN_HANDLER(ControllerGen8RaidPlugin, getGen8ControllerDiagInfo)},
};

const unsigned int PRODUCT_NOT_SUPPORTED = 0x12010;
const int NOT_A_LOWER_CODE = 0x11000;
const std::uint8_t NOT_OPTIMAL_UNLESS[] = {3, 255};

std::mutex& storedAnswersLock()
{
    static std::mutex lock;
    return lock;
}
std::map<std::string, json::Object>& storedAnswers()
{
    static std::map<std::string, json::Object> answers;
    return answers;
}
std::string storedAnswerKey(const std::string& name, std::uint8_t controllerId)
{
    std::string key = name;
    utils::StringHelper::to_lower(key);
    return key + "_ctrl_" + std::to_string(unsigned(controllerId));
}

// The status an in-process caller put in the response it handed over.
std::string statusHint(const json::Object& response)
{
    auto found = response.Find("status");
    if (found == response.End() || found->element.type() != json::Type::String) return std::string();
    return static_cast<const json::String&>(found->element).Value();
}

}  // namespace

ControllerGen8RaidPlugin::ControllerGen8RaidPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy)
    : BasePlugin(command, proxy), m_isQxCtrl(false), m_isIQxCtrl(false)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "ControllerGen8RaidPlugin");
}

ControllerGen8RaidPlugin::~ControllerGen8RaidPlugin()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "~ControllerGen8RaidPlugin");
    m_driveGroupsByTag.clear();
    m_ctrlType.clear();
}

ControllerGen8RaidPluginProxy::ControllerGen8RaidPluginProxy(const launcher::PluginManager* manager)
    : PluginProxy(manager, GEN8_RAID_ROUTES)
{
}

void ControllerGen8RaidPlugin::setCtrlType(const void* staticInfo)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "setCtrlType");
    m_isQxCtrl = false;
    m_isIQxCtrl = false;
    if (records::get(staticInfo, si::memoryPresent) != 0) {
        m_isQxCtrl = true;
        m_ctrlType = "QX";
    } else {
        m_isIQxCtrl = true;
        m_ctrlType = "iQX";
    }
}

json::Object ControllerGen8RaidPlugin::getControllerGen8Json(const std::string& name, std::uint8_t controllerId)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getControllerGen8Json");
    const std::string key = storedAnswerKey(name, controllerId);
    std::lock_guard<std::mutex> held(storedAnswersLock());
    auto found = storedAnswers().find(key);
    return found == storedAnswers().end() ? json::Object() : found->second;
}

void ControllerGen8RaidPlugin::setControllerGen8Json(const std::string& name, std::uint8_t controllerId,
                                                     const json::Object& answer)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "setControllerGen8Json");
    const std::string key = storedAnswerKey(name, controllerId);
    std::lock_guard<std::mutex> held(storedAnswersLock());
    storedAnswers()[key] = answer;
}

// ------------------------------------------------------------ limits

void ControllerGen8RaidPlugin::populateMaxLimit(json::Object& target, unsigned char, const void* staticInfo)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "populateMaxLimit");
    static const recordjson::Member LIMITS[] = {
        {"virtualDrive", si::maxLds, recordjson::number},
        {"physicalDevice", si::maxPhysicalDevices, recordjson::number},
        {"array", si::maxArrays, recordjson::number},
        {"physicalDevicesPerArray", si::maxPdsPerArray, recordjson::number},
        {"spansPerVirtualDrive", si::maxSpansPerVd, recordjson::number},
        {"dedicatedHotSpare", si::maxDedicatedHotSpares, recordjson::number},
        {"globalHotSpare", si::maxGlobalHotSpares, recordjson::number},
        {"virtualDrivePerDriveGroup", si::maxVdsPerArray, recordjson::number},
        {"dedicatedHotSpareAssignment", si::maxDedicatedHotSpareAssignments, recordjson::number},
        {"HOST", si::maxHostDrives, recordjson::number},
        {"advHost", si::maxAdvHostDrives, recordjson::number},
        {"configurablePhysicalDevice", si::maxConfigurablePds, recordjson::number},
    };
    recordjson::writeMembers(target, staticInfo, si::SIZE, LIMITS);
}

json::Object ControllerGen8RaidPlugin::maxLimit(const void* staticInfo)
{
    json::Object limits;
    populateMaxLimit(limits, 255, staticInfo);
    return limits;
}

creationrules::Counts ControllerGen8RaidPlugin::configurationHeld(const void* arrays, const void* logicalDrives,
                                                                  const void* spares)
{
    namespace cfg = records::qx8_config;
    creationrules::Counts held;
    held.arrays = arrays == nullptr ? 0 : unsigned(records::get(arrays, records::vx8_array_header::count));
    held.virtualDrives = records::gen8List(logicalDrives, records::reach({cfg::ld_element::targetId})).claimed();
    const records::ListView listed = records::gen8List(spares, records::reach({cfg::spare_element::dedicated}));
    for (std::uint32_t i = 0; i < listed.size(); ++i)
        ++(records::get(listed[i], cfg::spare_element::dedicated) != 0 ? held.dedicatedSpares : held.globalSpares);
    return held;
}

// ------------------------------------------------------------ value names

std::string ControllerGen8RaidPlugin::getBehaviorConfigOption(std::uint32_t mode, bool secure)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getBehaviorConfigOption");
    switch (mode) {
    case 1: return secure ? "NONE" : "Unconfigured Good";
    case 2:
    case 3: return secure ? "Secure JBOD" : "JBOD";
    case 4: return secure ? "Secure Single Drive RAID 0" : "Single Drive RAID 0";
    case 5: return secure ? "Secure Single Drive RAID 0 WB" : "Single Drive RAID 0 WB";
    default: return "NONE";
    }
}

std::string ControllerGen8RaidPlugin::getControllerFunctionType(std::uint8_t type)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getControllerFunctionType");
    switch (type) {
    case 0: return "NONE";
    case 1: return "MPI";
    case 2: return "NVMe";
    default: return std::string();
    }
}

std::string ControllerGen8RaidPlugin::getAutoAssignOption(std::uint32_t option)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getAutoAssignOption");
    switch (option) {
    case 0: return "UnAssigned";
    case 1: return "Supervisor";
    case 2: return "Weighted Round Robin";
    default: return "NONE";
    }
}

std::string ControllerGen8RaidPlugin::getPersonalityMode(std::uint16_t mode)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getPersonalityMode");
    switch (mode) {
    case 0: return "eHBA";
    case 2: return "RAID";
    default: return "NONE";
    }
}

std::string ControllerGen8RaidPlugin::getOEMString(std::uint8_t code)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getOEMString");
    const unsigned FIRST = 1, LAST = 10;
    return code >= FIRST && code <= LAST ? recordjson::oemName(code) : "UNKNOWN";
}

// ------------------------------------------------------------ the information frame

Status ControllerGen8RaidPlugin::getGen8ControllerInfo(const RestParams& params, const json::Object&,
                                                       json::Object& response)
{
    const std::string hint = statusHint(response);
    answers::success(response);
    gen8::ControllerAccess8 access(*this, params, response);
    if (!access.readServerId()) return access.refusal();
    if (!access.readControllerId()) return access.refusal();
    const std::uint32_t id = access.controllerId();

    json::Object& value = response["value"];
    const std::string selfUri = launcher::Preferences::get_instance()->get_uri_prefix() + access.controllerPath();
    value["self"]["uri"] = selfUri;
    value["self"]["type"] = "CONTROLLER";
    json::Object& properties = value["properties"];
    properties["displayId"] = access.controllerText();
    properties["controllerId"] = static_cast<double>(id);

    if (!access.open()) return access.refusal();
    gen8info::Request r(*this, access, response);
    r.selfUri = selfUri;
    _COMMAND_HELPER_INFO_8& table = access.table();

    if (!hint.empty()) {
        const std::uint8_t q = static_cast<std::uint8_t>(std::atoi(hint.c_str()));
        if (q != NOT_OPTIMAL_UNLESS[0] && q != NOT_OPTIMAL_UNLESS[1]) {
            utils::formatted_log_t(
                ERROR, "CtrlGen8RaidPl::getGen8CtrlInfo::getGen8CtrlInfo:non-optimal controller :nCtrlId:%1%, nQueryValue:%2%") %
                id % unsigned(q);
            properties["productName"] = "N/A";
            properties["mfgDate"] = "N/A";
            properties["reworkDate"] = "N/A";
            json::Object adapterStatus;
            adapterStatus["status"] = static_cast<double>(q);
            json::Object health;
            inprocess::askHealth(*this, r.controllerPath, selfUri, "CONTROLLER", true, health, adapterStatus);
            properties["health"] = std::move(health);
            return http::HTTPCommand::HTTP_SUCCESS_OK;
        }
    }

    const auto header = static_cast<std::uint8_t>(queryNumber(getHTTPCommand(), "header"));
    r.volatileValue = static_cast<std::uint8_t>(queryNumber(getHTTPCommand(), "volatile", r.volatileValue));

    std::uint8_t compatible = 0, featureError = 0, featureWarning = 0;
    const int compatibility = table.isFwCompatibleWithApps == nullptr
                                  ? -1
                                  : table.isFwCompatibleWithApps(id, &compatible, &featureError, &featureWarning,
                                                                 access.server(), access.session());
    if (compatibility != 0 || compatible == 0) {
        if (compatibility == 0)
            utils::formatted_log_t(ERROR, "CtrlPlg:getControllerGen8Info: Zaltra and FW is not compatible.");
        answers::commandFailure(response, PRODUCT_NOT_SUPPORTED, NOT_A_LOWER_CODE, selfUri);
        return http::HTTPCommand::HTTP_CLIENT_ERROR_UPGRADE_REQUIRED;
    }
    json::Object& compatibilityObject = properties["fwApiCompatibility"];
    if (featureError != 0) {
        utils::formatted_log_t(ERROR, "CtrlPlg:getControllerGen8Info: Zaltra and FW is not feature compatible[ERROR].");
        compatibilityObject["isCompatible"] = false;
        compatibilityObject["fwApiCompatibilityStatus"] = "critical";
        gen8info::Page page(table);
        const bool read = r.readPage(records::qx8_config_page::TYPE_MANUFACTURING, 5, page);
        if (read && records::fits(records::qx8_mfg_page5::sasAddress, page.size())) {
            const std::string hex =
                utils::Conversion::U64ToHexString(records::get(page.data(), records::qx8_mfg_page5::sasAddress));
            properties["sasAddress"] = hex.substr(2);
        } else {
            properties["sasAddress"] = "N/A";
        }
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    }
    if (featureWarning != 0) {
        compatibilityObject["isCompatible"] = false;
        compatibilityObject["fwApiCompatibilityStatus"] = "warning";
        utils::formatted_log_t(DEBUG, "CtrlPlg:getControllerGen8Info: Zaltra and FW is not feature compatible[WARNING].");
    } else {
        compatibilityObject["isCompatible"] = true;
        compatibilityObject["fwApiCompatibilityStatus"] = "optimal";
    }

    _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
    // The whole answer reads the controller's live record once per change
    // of the controller (its event or a write); the temperatures alone are
    // asked for to be read now.
    if (r.volatileValue != 0) block.bypassCache = r.volatileValue == 1 ? 1 : GEN8_BYPASS_UNTIL_CHANGE;
    utils::formatted_log_t(DEBUG, "CtrlPlg:getControllerGen8Info: SHB1.");
    int status = table.getGen8ControllerInfo(&block);
    if (status != 0) {
        r.failed(status, "CtrlGen8RaidPl::getGen8CtrlInfo::getGen8CtrlInfo:failed:nCtrlId:%ID%, nRetValue:%1%");
        return r.ended;
    }
    {
        const gen8info::Results results(table, block);
        // Every later read of the request is served from the cache.
        block.bypassCache = 0;
        if (results[0] == nullptr) return answers::noControllerRecord(response);
        std::memcpy(r.staticInfo, results[0], si::SIZE);
        if (results[1] != nullptr) std::memcpy(r.dynamicInfo, results[1], di::SIZE);
        if (results[6] != nullptr && results[7] != nullptr) {
            std::memcpy(r.psoc, results[6], sizeof r.psoc);
            std::memcpy(r.psocMask, results[7], sizeof r.psocMask);
            r.psocRead = true;
        }
    }

    if (r.volatileValue == 1) {
        answers::success(response);
        properties["uri"] = selfUri;
        properties["temperature"] = gen8info::temperature(r, si::ctrlSensorPresent, di::ctrlTemperature);
        properties["temperatureROC"] = gen8info::temperature(r, si::rocSensorPresent, di::rocTemperature);
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    }

    {
        // The health asked below, the device counts and the properties read
        // the same records: each is read once for all of them.
        gen8::AnswerReads shared(table, block);
        bool answered = false;
        if (!gen8info::writeIdentity(r, header == 1, answered)) return r.ended;
        if (answered) return http::HTTPCommand::HTTP_SUCCESS_OK;
        bool personalityRead = false;
        if (!gen8info::writePersonality(r, personalityRead)) return r.ended;
        if (!gen8info::writeBehaviourAndInterfaces(r, personalityRead)) return r.ended;
        if (!gen8info::writeDeviceCounts(r)) return r.ended;
        if (!gen8info::writeCapabilitiesAndSecurity(r)) return r.ended;
        if (!gen8info::writeComponentVersions(r)) return r.ended;
        gen8info::writeHardwareAndStatus(r);
        if (!gen8info::writeControllerProperties(r)) return r.ended;
    }
    gen8info::writeSchedulesAndModifiable(r);
    gen8info::writeControllerFunctions(r);
    gen8info::writeLinks(r);
    return http::HTTPCommand::HTTP_SUCCESS_OK;
}

}  // namespace plugins
