// The QX controller plugin: its route table, the controller information
// answer (identity, SAS address, host information, health, and the short
// "header" and "volatile" variants), the classification of a controller
// from its information record, and the vital-product-data parser.

#include "libwebplugins/storage/ControllerPluginQX.h"

#include <cstdio>
#include <cstring>

#include "libctlstore/Records.h"
#include "libctlstore/SoftwareRaidProducts.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libwebplugins/Answers.h"
#include "libwebplugins/ControllerAccess.h"
#include "libwebplugins/InProcess.h"
#include "libwebplugins/OperationDescriptor.h"
#include "libwebplugins/RecordJson.h"

namespace plugins {

using namespace plugins::routes;
namespace ci = records::qx_ctrl_info;

namespace {

typedef ControllerPluginQX::Status Status;

// The route table. Rows of further QX controller routes are appended here.
const Route<ControllerPluginQX> QX_CONTROLLER_ROUTES[] = {
    {GET, "/1.0/servers/{server_id}/qx/controllers/gen7/{controller_id}", SESSION,
     PLUGIN_HANDLER(ControllerPluginQX, getControllerInfo)},
    {GET, "/1.0/servers/{server_id}/qx/controller/gen7/{controller_id}/configurationservice", SESSION,
     PLUGIN_HANDLER(ControllerPluginQX, getConfigurationService)},
    {GET, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/getTime", SESSION,
     PLUGIN_HANDLER(ControllerPluginQX, getControllerTime)},
    {POST, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/setTime", SESSION,
     PLUGIN_HANDLER(ControllerPluginQX, setControllerTime)},
    {GET, "/1.0/servers/{server_id}/qx/controller/gen7/{controller_id}/diag", SESSION,
     PLUGIN_HANDLER(ControllerPluginQX, getControllerDiagInfo)},
    {GET, "/1.0/qx/controller/gen7/{controller_id}/cacheableLogicalDrives", SESSION,
     PLUGIN_HANDLER(ControllerPluginQX, getManageCacheInfo)},
    {POST, "/1.0/qx/controller/gen7/{controller_id}/cacheableLogicalDrives", SESSION,
     PLUGIN_HANDLER(ControllerPluginQX, enableCaching)},
    {POST, "/1.0/servers/{server_id}/qx/controllers/gen7/{controller_id}/operations/fw-flash", SESSION,
     PLUGIN_HANDLER(ControllerPluginQX, postFirmwareFlash)},
    {PUT, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}", SESSION,
     PLUGIN_HANDLER(ControllerPluginQX, updateControllerProp)},
    // The energy pack (EnergyPack.h); the report is one of the routes
    // every access level may run.
    {GET, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/energypack", SESSION,
     PLUGIN_HANDLER(ControllerPluginQX, getEnergyPackInfo)},
    {GET, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/energypack/Operations", SESSION,
     PLUGIN_HANDLER(ControllerPluginQX, getEnergyPackOperations)},
    {POST, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/energypack/Operations", SESSION,
     PLUGIN_HANDLER(ControllerPluginQX, setEnergyPackOperations)},
    {GET, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/energypack/operations/LEARN", SESSION,
     PLUGIN_HANDLER(ControllerPluginQX, getEnergyPackOperationLearn)},
    {POST, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/energypack/operations/LEARN", SESSION,
     PLUGIN_HANDLER(ControllerPluginQX, setEnergyPackOperationLearn)},
    {GET, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/energypack/operations/REPORT", SESSION,
     PLUGIN_HANDLER(ControllerPluginQX, getEnergyPackReport)},
    {POST, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/energypack/operations/REPORT",
     SESSION | ANY_LEVEL, PLUGIN_HANDLER(ControllerPluginQX, downloadEnergyPackReport)},
};

const unsigned char OEM_WITH_HOST_INFORMATION = 3;
const unsigned char NO_TEMPERATURE_READING = 255;

json::Object temperatureOf(const _QX_CTRL_INFO& info, const records::Field& present, const records::Field& reading)
{
    const std::uint64_t value = records::get(&info, reading);
    json::Object temperature;
    temperature["value"] =
        (records::get(&info, present) != 0 && value != NO_TEMPERATURE_READING) ? static_cast<double>(value) : 0.0;
    temperature["unit"] = "C";
    return temperature;
}

}  // namespace

ControllerPluginQX::ControllerPluginQX(http::HTTPCommand* command, const BasePluginProxy* proxy)
    : BasePlugin(command, proxy), EnergyPack(this)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "ControllerPluginQX");
}

ControllerPluginQX::~ControllerPluginQX() { utils::formatted_log_t(FUNCTION_ENTRY, "~ControllerPluginQX"); }

ControllerPluginQXProxy::ControllerPluginQXProxy(const launcher::PluginManager* manager)
    : PluginProxy(manager, QX_CONTROLLER_ROUTES)
{
}

PENDING_ROUTE_HANDLER(ControllerPluginQX, getConfigurationService)
PENDING_ROUTE_HANDLER(ControllerPluginQX, getControllerTime)
PENDING_ROUTE_HANDLER(ControllerPluginQX, setControllerTime)
PENDING_ROUTE_HANDLER(ControllerPluginQX, getControllerDiagInfo)
PENDING_ROUTE_HANDLER(ControllerPluginQX, getManageCacheInfo)
PENDING_ROUTE_HANDLER(ControllerPluginQX, enableCaching)
PENDING_ROUTE_HANDLER(ControllerPluginQX, postFirmwareFlash)
PENDING_ROUTE_HANDLER(ControllerPluginQX, updateControllerProp)

// ------------------------------------------------------------ information

Status ControllerPluginQX::getControllerInfo(const RestParams& params, const json::Object&, json::Object& response)
{
    answers::success(response);
    ControllerAccess access(*this, params, response);
    if (!access.readServerId()) return access.refusal();
    const std::string& controllerText = access.controllerText();
    const std::string selfUri = uris::controller(access.serverId(), controllerText);
    if (!access.readControllerId()) return access.refusal();

    json::Object& value = response["value"];
    json::Object& self = value["self"];
    self["uri"] = selfUri;
    self["type"] = "CONTROLLER";
    json::Object& properties = value["properties"];
    properties["displayId"] = controllerText;
    properties["controllerId"] = static_cast<double>(access.controllerId());

    if (!access.openServer()) return access.refusal();
    _COMMAND_HELPER_INFO& table = access.table();
    const std::uint32_t id = access.controllerId();

    _QX_CTRL_INFO info = {};
    int status = table.getControllerInfo(id, &info, access.server(), access.session());
    if (status != 0) return access.commandFailed(status, "CtrlPlQX:getCtrlInfo:getCtrlInfo:nRetValue:  %1% ");

    unsigned char oem[records::qx_pci_oem_info::SIZE] = {};
    const bool oemRead = table.getControllerPCIOEMInfo(id, oem, access.server(), access.session()) == 0;

    const int header = queryNumber(getHTTPCommand(), "header");
    const int volatileOnly = queryNumber(getHTTPCommand(), "volatile");
    if ((volatileOnly & 0xFF) == 1)
        return answerTimeAndTemperature(info, table, id, access.serverId(), access.session(), response);

    setCtrlType(info);
    properties["productName"] = recordjson::rawText(&info, ci::productName);
    properties["type"] = "QX";
    properties["subType"] = m_ctrlType;
    properties["_generation_"] = "7";

    _QX_MFC_DEFAULTS defaults = {};
    const bool defaultsRead = table.getMfcDefaults(id, &defaults, access.server(), access.session()) == 0;
    if (!defaultsRead) std::memset(&defaults, 0, sizeof defaults);

    if (!isSWRController(info)) {
        std::string sasAddress;
        if (defaultsRead)
            sasAddress =
                utils::Conversion::U64ToHexString(records::get(&defaults, records::qx_mfc_defaults::sasAddress));
        else if (records::get(&info, ci::hostPortCount) != 0)
            sasAddress = utils::Conversion::U64ToHexString(records::get(&info, ci::sasAddress));
        properties["sasAddress"] = sasAddress;
    }

    if (oemRead && records::get(oem, records::qx_pci_oem_info::oemType) == OEM_WITH_HOST_INFORMATION) {
        unsigned char host[records::qx_host_info::SIZE] = {};
        status = table.getHostInformation(id, host, access.server(), access.session());
        utils::formatted_log_t(DEBUG, "CtrlPlQX:getCtrlInfo::getHostInformation nRetValue%1%") % status;
        if (status != 0) std::memset(host, 0, sizeof host);
        properties["pci"]["slot"] = static_cast<double>(records::get(host, records::qx_host_info::slot));
        properties["hostSerialNumber"] = recordjson::rawText(host, records::qx_host_info::serialNumber);
    }

    properties["health"] = inprocess::controllerHealth(*this, access.serverId(), controllerText, selfUri, "CONTROLLER");

    // "header=1" ends the answer here; so does every request for now, as
    // the sections that follow the header are not built yet.
    if ((header & 0xFF) == 1) return http::HTTPCommand::HTTP_SUCCESS_OK;
    return http::HTTPCommand::HTTP_SUCCESS_OK;
}

Status ControllerPluginQX::answerTimeAndTemperature(const _QX_CTRL_INFO& info, _COMMAND_HELPER_INFO& table,
                                                    std::uint32_t controllerId, const std::string& serverId,
                                                    const std::string& session, json::Object& response)
{
    answers::success(response);
    json::Object& properties = response["value"]["properties"];
    unsigned char clock[records::qx_time_stamp::SIZE] = {};
    std::string now;
    if (table.getCurrentControllerTime(controllerId, clock, serverId.c_str(), session.c_str()) == 0) {
        namespace ts = records::qx_time_stamp;
        char text[48];
        std::snprintf(text, sizeof text, "%4d-%02d-%02dT%02d:%02d:%02dZ",
                      static_cast<int>(records::get(clock, ts::year)), static_cast<int>(records::get(clock, ts::month)),
                      static_cast<int>(records::get(clock, ts::day)), static_cast<int>(records::get(clock, ts::hour)),
                      static_cast<int>(records::get(clock, ts::minute)),
                      static_cast<int>(records::get(clock, ts::second)));
        now = text;
    }
    properties["currentFWDateTime"] = now;
    properties["temperature"] = temperatureOf(info, ci::tempSensorPresent, ci::temperature);
    properties["temperatureROC"] = temperatureOf(info, ci::rocTempSensorPresent, ci::rocTemperature);
    return http::HTTPCommand::HTTP_SUCCESS_OK;
}

// ------------------------------------------------------------ classification

bool ControllerPluginQX::isSWRController(const _QX_CTRL_INFO& info)
{
    return records::isSoftwareRaidProduct(recordjson::rawText(&info, ci::productName).c_str());
}

std::string ControllerPluginQX::controllerSubKind(const _QX_CTRL_INFO& info)
{
    if (records::get(&info, ci::ssmPresent) != 0) return "NQX";
    if (records::get(&info, ci::supportSwiftlaneWB) != 0) return "RPT";
    if (records::get(&info, ci::memoryPresent) != 0) return "QX";
    if (isSWRController(info)) return "SWR";
    return "iQX";
}

// ------------------------------------------------------------ vital product data

namespace {

const unsigned char TAG_IDENTIFIER = 0x82;
const unsigned char TAG_READ_ONLY = 0x90;
const unsigned char TAG_END_WITH_LENGTH = 0x79;
const unsigned char TAG_END = 0x78;
const unsigned char TAG_LARGE_LIMIT = 0x80;
// Keywords "V0" to "V7" follow the read-only tag in the fixed layout; the
// values of "V2" and "V3" are the serial texts.
const int FIXED_KEYWORDS = 8;

bool sameLetter(unsigned char c, char upper) { return c == upper || c == upper - 'A' + 'a'; }

std::uint16_t littleEndian16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// Mode 0: answers true on the first field that is not where the layout
// puts it, or that reaches past the area.
bool parseFixedLayout(const unsigned char* area, json::Array& serials)
{
    const std::size_t size = ControllerPluginQX::VPD_AREA_SIZE;
    std::size_t position = 0;
    if (position + 3 > size || area[position] != TAG_IDENTIFIER) return true;
    position += 3 + littleEndian16(area + position + 1);
    if (position + 3 > size || area[position] != TAG_READ_ONLY) return true;
    position += 3;
    for (int keyword = 0; keyword < FIXED_KEYWORDS; ++keyword) {
        if (position + 3 > size) return true;
        if (!sameLetter(area[position], 'V') || area[position + 1] != '0' + keyword) return true;
        const std::size_t length = area[position + 2];
        if (position + 3 + length > size) return true;
        if (keyword == 2 || keyword == 3) {
            const char* value = reinterpret_cast<const char*>(area + position + 3);
            serials.Insert(json::String(std::string(value, strnlen(value, length))));
        }
        position += 3 + length;
    }
    if (position + 4 > size || !sameLetter(area[position], 'R') || !sameLetter(area[position + 1], 'V')) return true;
    position += 4;
    if (position >= size || area[position] != TAG_END_WITH_LENGTH) return true;
    return false;
}

// Modes 1 and 2: the identifier, then large resources up to the end tag.
bool walkResources(const unsigned char* area, json::Array& serials)
{
    const std::size_t size = ControllerPluginQX::VPD_AREA_SIZE;
    if (area[0] != TAG_IDENTIFIER) {
        utils::formatted_log_t(ERROR, "VPD information is not programmed on this controller");
        return true;
    }
    std::size_t identifier = littleEndian16(area + 1);
    if (identifier > 255) identifier = 255;
    std::size_t position = 3 + identifier;
    while (position < size) {
        const unsigned char tag = area[position];
        if (tag <= TAG_LARGE_LIMIT) return tag != TAG_END;
        if (position + 3 > size) break;
        const std::size_t length = littleEndian16(area + position + 1);
        const std::size_t data = position + 3;
        const std::size_t inside = data + length > size ? size - data : length;
        ControllerPluginQX::VpdParseResTag(static_cast<std::uint16_t>(inside), area + data, serials);
        position = data + length;
    }
    return false;
}

}  // namespace

bool ControllerPluginQX::getFormattedData(const unsigned char* area, int mode, bool*, json::Array& serials)
{
    if (area == nullptr) return true;
    if (mode == 0) return parseFixedLayout(area, serials);
    if (mode == 1 || mode == 2) return walkResources(area, serials);
    return false;
}

void ControllerPluginQX::VpdParseResTag(std::uint16_t length, const unsigned char* data, json::Array& serials)
{
    std::size_t offset = 0;
    while (offset + 3 <= length) {
        const unsigned char first = data[offset];
        const unsigned char second = data[offset + 1];
        const std::uint16_t count = data[offset + 2];
        unsigned char value[VPD_VALUE_ROOM] = {};
        const bool inside = offset + 3 + count <= length;
        if (inside) VpdParseStrCpy(value, data + offset + 3, count);
        offset += 3 + count;
        if (first == 'R' && second == 'V') continue;
        if (first == 'S' && (second == '1' || second == '2'))
            serials.Insert(json::String(utils::Conversion::U8ArrayToString(value, inside ? count : 0)));
    }
}

void ControllerPluginQX::VpdParseStrCpy(unsigned char* destination, const unsigned char* source, std::uint16_t count)
{
    std::memcpy(destination, source, count);
    destination[count] = 0;
}

}  // namespace plugins
