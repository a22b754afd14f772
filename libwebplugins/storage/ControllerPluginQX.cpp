// The QX controller plugin: its route table, the controller information
// answer (identity, SAS address, host information, health, the short
// "header" and "volatile" variants, and the sections that follow: serial
// numbers, personality, PCI and interfaces, device counts, support flags
// and security, firmware images, hardware, settings, schedules and the
// links below the controller), the configuration summary and limits other answers
// share, the drives' capacity totals added up from the drive routes, the
// classification of a controller from its information record, and the
// vital-product-data parser.

#include "libwebplugins/storage/ControllerPluginQX.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "libctlstore/LayerStatus.h"
#include "libctlstore/Records.h"
#include "libctlstore/SoftwareRaidProducts.h"
#include "libsysbase/AnswerInputs.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/DateTime.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/StringHelper.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/CommandLists.h"
#include "libwebplugins/kit/ControllerAccess.h"
#include "libwebplugins/kit/FreeDrives.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/RecordJson.h"
#include "libwebplugins/storage/ControllerInfoQX.h"

namespace plugins {

using namespace plugins::routes;
namespace ci = records::qx_ctrl_info;

namespace qxinfo {

// Turns the parser's answer round: getFormattedData returns true on failure, this returns true on
// success. Region 0 is tried in the fixed layout first and then, if that fails, as a walk over
// tagged resources (mode 1). The array is appended to and not cleared between the two tries. For
// region 1 or 2 the number itself serves as the mode and there is no second try.
bool parseRegion(const unsigned char* area, int region, json::Array& serials)
{
    bool failed = ControllerPluginQX::getFormattedData(area, region, nullptr, serials);
    if (region == 0 && failed) failed = ControllerPluginQX::getFormattedData(area, 1, nullptr, serials);
    return !failed;
}

// Any nonzero value counts as set, so a field of several bits holding 2 reads as true just like
// one holding 1. Where one exact value matters, flagIsOne is used instead.
bool isSet(const void* record, const records::Field& field) { return records::get(record, field) != 0; }

namespace ext = records::qx_ctrl_prop::ext;
// Four single bits of one field, one for each kind of drive. A field value of 5 has bits 0 and 2
// set and gives true for the SATA hard disks and SATA solid-state drives, false for the two SAS
// kinds.
const recordjson::Member SPINDOWN_KINDS[4] = {
    {"enableSpindownSATAHDDs", records::bits(ext::spindown, 0, 1, "SATAHDDs"), recordjson::flag},
    {"enableSpindownSASHDDs", records::bits(ext::spindown, 1, 1, "SASHDDs"), recordjson::flag},
    {"enableSpindownSATASSDs", records::bits(ext::spindown, 2, 1, "SATASSDs"), recordjson::flag},
    {"enableSpindownSASSSDs", records::bits(ext::spindown, 3, 1, "SASSSDs"), recordjson::flag},
};
// Bit 4 of the same field stands in a table of its own because writeSupportAndSecurity writes it
// only for a controller that supports PCIe.
const recordjson::Member SPINDOWN_NVME[1] = {
    {"enableSpindownNVMESSDs", records::bits(ext::spindown, 4, 1, "NVMESSDs"), recordjson::flag},
};

// Nothing is converted: the unit is a label the caller supplies, so it has to match the unit in
// which the record keeps the field.
json::Object sizeWithUnit(const _QX_CTRL_INFO& info, const records::Field& field, const char* unit)
{
    json::Object size;
    size["value"] = static_cast<double>(records::get(&info, field));
    size["unit"] = unit;
    return size;
}

// Component names are compared whole with COMPONENT_NAMES, so the padding has to go first; "APP"
// with a trailing blank would match no entry and the component would drop out of the answer.
std::string componentName(const unsigned char* entry)
{
    std::string name = recordjson::rawText(entry, records::qx_flash_component::name);
    utils::StringHelper::trim(name);
    return name;
}

}  // namespace qxinfo

using namespace qxinfo;

namespace {

typedef ControllerPluginQX::Status Status;

// The route table. Rows of further QX controller routes are appended here.
const Route<ControllerPluginQX> QX_CONTROLLER_ROUTES[] = {
    {GET, "/1.0/servers/{server_id}/qx/controllers/gen7/{controller_id}", SESSION,
     PLUGIN_HANDLER(ControllerPluginQX, getControllerInfo)},
    {GET, "/1.0/servers/{server_id}/qx/controller/gen7/{controller_id}/configurationservice", SESSION,
     PLUGIN_HANDLER(ControllerPluginQX, getConfigurationService)},
    {GET, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/getTime", SESSION | IN_PROCESS,
     PLUGIN_HANDLER(ControllerPluginQX, getControllerTime)},
    {POST, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/setTime", SESSION | IN_PROCESS | ANY_LEVEL,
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
     PLUGIN_HANDLER(ControllerPluginQX, setEnergyPackOperations), "START STOP SCHEDULE"},
    {GET, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/energypack/operations/LEARN", SESSION,
     PLUGIN_HANDLER(ControllerPluginQX, getEnergyPackOperationLearn)},
    {POST, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/energypack/operations/LEARN", SESSION,
     PLUGIN_HANDLER(ControllerPluginQX, setEnergyPackOperationLearn), "START SCHEDULE"},
    {GET, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/energypack/operations/REPORT", SESSION,
     PLUGIN_HANDLER(ControllerPluginQX, getEnergyPackReport)},
    {POST, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/energypack/operations/REPORT",
     SESSION | ANY_LEVEL, PLUGIN_HANDLER(ControllerPluginQX, downloadEnergyPackReport), "DOWNLOAD"},
};

// The host information command is issued only for this OEM type; other types get neither the slot
// nor the host serial number.
const unsigned char OEM_WITH_HOST_INFORMATION = 3;
const unsigned char NO_TEMPERATURE_READING = 255;

// A reading counts only when the sensor is present and the value is not 255. A present sensor
// reading 47 gives 47, while a missing sensor, or one reading 255, gives 0. A client therefore
// cannot tell a missing reading from a real 0 by this member alone.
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


// ------------------------------------------------------------ information

Status ControllerPluginQX::getControllerInfo(const RestParams& params, const json::Object&, json::Object& response)
{
    // The answer grows in stages, and a request can end after several of them: a refused id or
    // server, a failed information record, the time and temperature variant, the header variant,
    // or a failed section. What comes before a stage must not depend on data read after it.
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

    // This record feeds nearly every section below, so a failed read ends the request here, unlike
    // the OEM and defaults reads that follow.
    _QX_CTRL_INFO info = {};
    int status = table.getControllerInfo(id, &info, access.server(), access.session());
    if (status != 0) return access.commandFailed(status, "CtrlPlQX:getCtrlInfo:getCtrlInfo:nRetValue:  %1% ");

    unsigned char oem[records::qx_pci_oem_info::SIZE] = {};
    // A failed OEM read is remembered and not reported. The host information is then skipped, and
    // writePciAndInterfaces gets a null pointer and falls back to its own default.
    const bool oemRead = table.getControllerPCIOEMInfo(id, oem, access.server(), access.session()) == 0;

    // Later tests look at the low byte only, so a number such as 257, whose low byte is 1, selects
    // the header variant as well.
    const int header = queryNumber(getHTTPCommand(), "header");
    // A "volatile" whose low byte is 255 stands for one not set.
    const int volatileOnly = queryNumber(getHTTPCommand(), "volatile", 0xFF);
    // The information record already read holds the temperatures, so this variant needs just the
    // clock in addition. It returns before the type, health and counts are worked out.
    if ((volatileOnly & 0xFF) == 1)
        return answerTimeAndTemperature(info, table, id, access.serverId(), access.session(), response);

    setCtrlType(info);
    properties["productName"] = recordjson::rawText(&info, ci::productName);
    properties["type"] = "QX";
    properties["subType"] = m_ctrlType;
    properties["_generation_"] = "7";

    _QX_MFC_DEFAULTS defaults = {};
    const bool defaultsRead = table.getMfcDefaults(id, &defaults, access.server(), access.session()) == 0;
    // Whatever a failed call may have left in the record is wiped, so the sections that take this
    // record without a status read zeros and show its flags as off.
    if (!defaultsRead) std::memset(&defaults, 0, sizeof defaults);

    // The address comes from the manufacturing defaults if those were read. Otherwise the
    // information record supplies it, but only when the controller reports at least one host port;
    // with none, the member is an empty string. A software-RAID controller gets no such member at
    // all.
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
        // A failed read is answered with slot 0 and an empty serial number; the request goes on.
        if (status != 0) std::memset(host, 0, sizeof host);
        // This creates the "pci" object early. writePciAndInterfaces later adds its members to the
        // same object, so it has to extend the object and not assign a new one.
        properties["pci"]["slot"] = static_cast<double>(records::get(host, records::qx_host_info::slot));
        properties["hostSerialNumber"] = recordjson::rawText(host, records::qx_host_info::serialNumber);
    }

    // The counts, the storage summary and the health all walk the same
    // drives: the health's in-process request borrows what this answer reads.
    DriveRecords drives(table, id, access.server(), access.session());
    {
        // The inner braces end the lending as soon as the health has been answered; the sections
        // below then use the same records directly.
        const LentDriveRecords lent(drives);
        properties["health"] =
            inprocess::controllerHealth(*this, access.serverId(), controllerText, selfUri, "CONTROLLER");
    }

    // The header variant stops here with identity, type, addresses and health, before any of the
    // costlier counts.
    if ((header & 0xFF) == 1) return http::HTTPCommand::HTTP_SUCCESS_OK;

    const bool softwareRaid = isSWRController(info);
    if (!softwareRaid) writeSerialsAndDates(access, info, properties);
    // Minus one means that no behaviour mode is known. It stays so for software RAID, whose
    // personality is not asked for, and the counts and limits below both accept it.
    int behaviorMode = -1;
    if (!softwareRaid) behaviorMode = writePersonalityAndProfile(access, info, properties);
    writePciAndInterfaces(access, info, oemRead ? oem : nullptr, properties);
    Status ended = http::HTTPCommand::HTTP_SUCCESS_OK;
    // The personality has to be written first, because the behaviour mode decides whether a drive
    // counts as "epd" or "jbod". When a writer returns false, it has put the status to return into
    // ended.
    if (!writeDeviceCounts(access, drives, info, behaviorMode, properties, ended)) return ended;
    if (!writeSupportAndSecurity(access, info, defaults, properties, ended)) return ended;
    // A request without "volatile" carries 255 here, and the full answer then leaves the
    // temperatures out. With volatile=0 they are included, and volatile=1 has already returned
    // above.
    const bool asked = (volatileOnly & 0xFF) != 0xFF;
    // Filled by writeImageComponents and read by writeBootAndSchedules, so those two calls cannot
    // change places.
    _QX_CTRL_PROP controllerProperties = {};
    if (!writeImageComponents(access, info, controllerProperties, properties, ended)) return ended;
    writeHardwareAndStatus(access, drives, info, behaviorMode, asked, properties);
    writeSettingsAndPowerSaving(info, defaults, properties);
    writeBootAndSchedules(access, info, controllerProperties, properties);
    writeLinks(access.serverId(), controllerText, softwareRaid, value["uris"]);
    utils::formatted_log_t(DEBUG, "CtrlPlQX:getControllerInfo: *** RETURNING FROM FUNCTION ***");
    return http::HTTPCommand::HTTP_SUCCESS_OK;
}

// Only the clock costs a command here, as the temperatures are taken from the record the caller
// has read. A clock that cannot be read gives an empty string and still a success. A clock at 5
// March 2024, 7:08:09 becomes "2024-03-05T07:08:09Z"; the zero padding keeps the width constant.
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

// ------------------------------------------------------------ information sections

namespace {

// The modes are single bits, and a value that is not exactly one of them, such as 3, gives "NONE"
// just like 0. The same texts serve the current and the pending mode.
const char* personalityText(std::uint64_t mode)
{
    switch (mode) {
    case 1: return "RAID";
    case 2: return "HBA";
    case 4: return "SDS";
    case 8: return "JBOD";
    default: return "NONE";
    }
}

// The position in the array is the mode's number, so entries cannot be reordered: 5 has to stay
// "EPD" and 6 "JBOD" to agree with the two behaviour constants used for the counts and limits.
const char* const BEHAVIOR_TEXTS[] = {"NONE", "Single SSC R0", "RAID-0", "SSC and non-SSC RO", "Single R0 with all PDs",
                                      "EPD",  "JBOD"};
const std::uint64_t BEHAVIOR_EPD = 5;
const std::uint64_t PERSONALITY_SDS = 4;

// Numbers past the end of the table, 7 and up, read "NONE" and are not used as an index.
// writeHardwareAndStatus relies on that text to recognise a mode without a name.
const char* behaviorText(std::uint64_t mode)
{
    return mode < sizeof BEHAVIOR_TEXTS / sizeof BEHAVIOR_TEXTS[0] ? BEHAVIOR_TEXTS[mode] : "NONE";
}

using recordjson::flagClear;
// Force low latency is the one value 1 of its two bits.
using recordjson::flagIsOne;

namespace acfg = records::qx_auto_cfg;
// The record keeps some of these settings as "disabled" bits while the answer speaks of "enable".
// Rows with flagClear turn the bit round, so a set pinnedCacheDisabled gives enablePinnedCache
// false.
const recordjson::Member BEHAVIOR_PARAMETERS[] = {
    {"enableSESManagement", acfg::sesManagementDisabled, flagClear},
    {"enableAutoSecure", acfg::autoSecure, recordjson::flag},
    {"enableLowLatencyWithDRAM", acfg::lowLatencyWithDram, recordjson::flag},
    {"enableForceLowLatency", acfg::forceLowLatency, flagIsOne},
    {"enableErrorRecovery", acfg::errorRecoveryDisabled, flagClear},
    {"enableFailOnError", acfg::failOnErrorDisabled, flagClear},
    {"enablePinnedCache", acfg::pinnedCacheDisabled, flagClear},
};

namespace profile = records::qx_profile_list::entry;
// These flags go directly into the "profile" object, and the limits of the next table into its
// "maxLimit".
const recordjson::Member PROFILE_FLAGS[] = {
    {"isDefault", profile::isDefault, recordjson::flag},
    {"isOptimized", profile::isOptimized, recordjson::flag},
    {"isWriteBackSupported", profile::isWriteBackSupported, recordjson::flag},
    {"isCompatible", profile::isCompatible, recordjson::flag},
};
const recordjson::Member PROFILE_LIMITS[] = {
    {"virtualDrive", profile::maxVirtualDrives, recordjson::number},
    {"physicalDevice", profile::maxPhysicalDevices, recordjson::number},
    {"SATADevice", profile::maxSataDevices, recordjson::number},
    {"PCIeDevice", profile::maxPcieDevices, recordjson::number},
};

// A list the command layer allocated, given back on every path.
const char* const HOST_INTERFACES[] = {"PCI-X", "PCIe", "iSCSI", "SAS-3G", "SRIOV"};

// A code beyond the table writes no member, so a client has to expect the key to be absent; it
// gets no made-up speed.
void writeLinkSpeed(json::Object& out, const char* key, std::uint64_t code)
{
    if (code < sizeof LINK_SPEEDS / sizeof LINK_SPEEDS[0]) out[key] = LINK_SPEEDS[code];
}

json::Object deviceInterface(const std::string& type, const std::string& speed)
{
    json::Object entry;
    entry["type"] = type;
    entry["maxLinkSpeed"] = speed;
    return entry;
}

// The highest supported speed of the first enabled lane; a bit above the
// known ones leaves the speed as it was.
void firstLaneSpeed(const unsigned char* lanes, std::string& speed)
{
    namespace lc = records::qx_lane_connections;
    // The record's own count is not trusted beyond the places the array has.
    const std::uint64_t count = records::get(lanes, lc::count);
    for (std::uint32_t i = 0; i < count && i < lc::entries.count; ++i) {
        // The first lane that is not disabled decides, even if it reports no speed; later lanes
        // are not compared with it. When every lane is disabled, the caller's text stays as it
        // was.
        if (records::get(lanes, lc::entries.at(i, lc::entry::disabled)) != 0) continue;
        const std::uint64_t map = records::get(lanes, lc::entries.at(i, lc::entry::speeds));
        std::uint64_t highest = 0;
        // Searching from bit 7 down finds the fastest speed first. A map of 7 (2.5, 5 and 8GT)
        // gives 4 and so "8GT". A map of 31 gives 16, which has no text, and the speed is left
        // unchanged even though slower known bits are set.
        for (int bit = 7; bit >= 0 && highest == 0; --bit)
            if (map & (1u << bit)) highest = 1u << bit;
        switch (highest) {
        case 0: speed = "UNKNOWN"; break;
        case 1: speed = "2.5GT"; break;
        case 2: speed = "5GT"; break;
        case 4: speed = "8GT"; break;
        case 8: speed = "16GT"; break;
        default: break;
        }
        return;
    }
}

}  // namespace

// The date is packed in 16 bits: day in bits 0 to 4, month in bits 5 to 8, years since 2000 in the
// upper seven. 0x3065 is year 24, month 3, day 5 and gives "2024-03-05T00:00:00Z". Nothing is
// checked for being a real date: 0 gives "2000-00-00T00:00:00Z".
std::string ControllerPluginQX::packedDate(std::uint16_t packed)
{
    // At least two digits, as "%02u" writes them (a year field reaches
    // 127), written by hand: every controller answer writes two dates.
    const auto digits = [](std::string& out, unsigned n) {
        if (n >= 100) out += char('0' + n / 100);
        out += char('0' + n / 10 % 10);
        out += char('0' + n % 10);
    };
    std::string text;
    // Enough for the longest text, the 21 characters that a three-digit year produces, so the
    // string grows in one allocation.
    text.reserve(24);
    text += "20";
    digits(text, unsigned(packed >> 9));
    text += '-';
    digits(text, unsigned((packed >> 5) & 0xF));
    text += '-';
    digits(text, unsigned(packed & 0x1F));
    text += "T00:00:00Z";
    return text;
}

// Called for hardware controllers only. Neither of its two reads can fail the answer: without
// product data there is no "customSN", and without the manufacturing page both dates are missing.
void ControllerPluginQX::writeSerialsAndDates(ControllerAccess& access, const _QX_CTRL_INFO& info,
                                              json::Object& properties)
{
    _COMMAND_HELPER_INFO& table = access.table();
    const std::uint32_t id = access.controllerId();
    properties["serialNumber"] = recordjson::rawText(&info, ci::serialNumber);
    // The revision is two raw bytes without a terminator, so the length is passed along with the
    // copy.
    unsigned char revision[2] = {info.bytes[ci::revision.offset], info.bytes[ci::revision.offset + 1]};
    properties["revision"] = utils::Conversion::U8ArrayToString(revision, 2);

    json::Array regions = readVpdRegions(access, info);
    if (regions.Size() != 0) properties["customSN"] = std::move(regions);

    unsigned char page[records::qx_ctrl_mfc_mfg::SIZE] = {};
    if (table.getControllerMFCMFG(id, page, 0, access.server(), access.session()) == 0) {
        namespace mfg = records::qx_ctrl_mfc_mfg;
        properties["mfgDate"] = packedDate(static_cast<std::uint16_t>(records::get(page, mfg::mfgDate)));
        properties["reworkDate"] = packedDate(static_cast<std::uint16_t>(records::get(page, mfg::reworkDate)));
    }
}

// Returns the behaviour mode for the counts and limits, or -1 when the personality or the
// automatic configuration could not be read. Failures do not end the answer; they show as "NONE".
// The profile part is independent of the personality part and runs even after that one failed.
int ControllerPluginQX::writePersonalityAndProfile(ControllerAccess& access, const _QX_CTRL_INFO& info,
                                                   json::Object& properties)
{
    _COMMAND_HELPER_INFO& table = access.table();
    const std::uint32_t id = access.controllerId();
    int behaviorMode = -1;

    unsigned char personality[records::qx_personality::SIZE] = {};
    // Starting from a failure value lets a controller without personality support take the same
    // branch as one whose read failed, with "NONE" in all three members.
    int status = -1;
    if (records::get(&info, ci::supportPersonalityChange) != 0)
        status = table.getControllerPersonalityInfo(id, personality, access.server(), access.session());
    utils::formatted_log_t(DEBUG, "CtrlPlQX:getCtrlInfo:getCtrlPersonalityInfo nRetVal:%1%") % status;
    json::Object& section = properties["personality"];
    if (status != 0) {
        section["mode"] = "NONE";
        section["pendingRequest"] = "NONE";
        section["behavior"]["mode"] = "NONE";
    } else {
        const std::uint64_t mode = records::get(personality, records::qx_personality::currentMode);
        section["mode"] = personalityText(mode);
        section["pendingRequest"] = personalityText(records::get(personality, records::qx_personality::pendingMode));
        unsigned char behavior[acfg::SIZE] = {};
        const std::uint32_t noneModeParams = static_cast<std::uint32_t>(records::get(&info, ci::supportNoneModeParams));
        json::Object& behaviorSection = section["behavior"];
        if (table.getControllerAutoConfig(id, behavior, access.server(), access.session(), 0, 0, noneModeParams, 0) !=
            0) {
            behaviorSection["mode"] = "NONE";
        } else {
            const std::uint64_t option = records::get(behavior, acfg::option);
            behaviorMode = static_cast<int>(option);
            behaviorSection["mode"] = behaviorText(option);
            // The detailed parameters are given for one combination alone, personality SDS (4)
            // with behaviour EPD (5). Under any other pair the "parameters" object is not created.
            if (mode == PERSONALITY_SDS && option == BEHAVIOR_EPD)
                recordjson::writeMembers(behaviorSection["parameters"], behavior, sizeof behavior,
                                         BEHAVIOR_PARAMETERS);
        }
    }

    if (records::get(&info, ci::supportProfileChange) != 0) {
        ProfileList profiles(table);
        status = profiles.read(id, access.server(), access.session());
        utils::formatted_log_t(DEBUG, "CtrlPlQX:getCtrlInfo:getCtrlProfileInfo nRetValue: %1%") % status;
        // A successful status is not enough: the list pointer may still be empty, and its header
        // is read right after this test.
        if (status == 0 && profiles.held()) {
            namespace pl = records::qx_profile_list;
            const std::uint64_t current = profiles.header(pl::currentProfileId);
            for (std::uint32_t i = 0; i < profiles.profiles().size(); ++i) {
                const unsigned char* entry = profiles.profiles()[i];
                // The list holds the available profiles, but the answer names just the current
                // one. If no entry carries its id, the "profile" member is absent.
                if (records::get(entry, profile::profileId) != current) continue;
                json::Object& chosen = properties["profile"];
                chosen["id"] = static_cast<double>(current);
                chosen["pendingRequest"] = 0.0;
                recordjson::writeMembers(chosen, entry, pl::PROFILE_SIZE, PROFILE_FLAGS);
                recordjson::writeMembers(chosen["maxLimit"], entry, pl::PROFILE_SIZE, PROFILE_LIMITS);
            }
        }
    }
    return behaviorMode;
}

// A null oem means that the OEM record could not be read. No read in here can end the answer; each
// has a fallback value.
void ControllerPluginQX::writePciAndInterfaces(ControllerAccess& access, const _QX_CTRL_INFO& info,
                                               const unsigned char* oem, json::Object& properties)
{
    _COMMAND_HELPER_INFO& table = access.table();
    const std::uint32_t id = access.controllerId();
    json::Object& pci = properties["pci"];
    unsigned char location[records::qx_pci_info::SIZE] = {};
    const int status = table.getPCIInfo(id, location, access.server(), access.session());
    if (status != 0) {
        // The function table may lack this entry, and the function may return null; both are
        // tested because the text goes into the log formatter.
        const char* text = table.getErrorDesc != nullptr ? table.getErrorDesc(status) : nullptr;
        utils::formatted_log_t(ERROR, "CtrlPlQX:getCtrlInfo:getPCIInfo:%1%") % (text != nullptr ? text : "");
    }
    namespace pi = records::qx_pci_info;
    // The marker for an unread location is used instead of 0, since 0 is a valid bus, device and
    // function number and would look like a real place.
    pci["bus"] = static_cast<double>(status == 0 ? records::get(location, pi::bus) : PCI_UNREAD);
    pci["device"] = static_cast<double>(status == 0 ? records::get(location, pi::device) : PCI_UNREAD);
    pci["function"] = static_cast<double>(status == 0 ? records::get(location, pi::function) : PCI_UNREAD);
    const auto hex16 = [&](const records::Field& f) {
        return utils::Conversion::U16ToHexString(static_cast<unsigned short>(records::get(&info, f)));
    };
    pci["vendorId"] = hex16(ci::vendorId);
    pci["deviceId"] = hex16(ci::deviceId);
    pci["subVendorId"] = hex16(ci::subVendorId);
    pci["subDeviceId"] = hex16(ci::subDeviceId);
    unsigned char revision[2] = {info.bytes[ci::revision.offset], info.bytes[ci::revision.offset + 1]};
    pci["chipRevision"] = utils::Conversion::U8ArrayToString(revision, 2);

    // A hardware controller starts with OEM type 0, which the OEM record then overwrites if it was
    // read. A software-RAID controller without that record ends up with neither member.
    if (!isSWRController(info)) {
        properties["OEM"] = recordjson::oemName(0);
        properties["subOEMId"] = 0.0;
    }
    if (oem != nullptr) {
        properties["OEM"] = recordjson::oemName(static_cast<unsigned>(records::get(oem, records::qx_pci_oem_info::oemType)));
        properties["subOEMId"] = static_cast<double>(records::get(oem, records::qx_pci_oem_info::subOemId));
    }

    json::Object& host = properties["hostInterface"];
    const std::uint64_t hostBits = records::get(&info, ci::hostInterface);
    // The lowest set bit wins: with bits 1 and 3 set the type is "PCIe" and "SAS-3G" is not
    // mentioned. Without a known bit there is no "type" member.
    for (unsigned bit = 0; bit < sizeof HOST_INTERFACES / sizeof HOST_INTERFACES[0]; ++bit)
        if (hostBits & (1u << bit)) {
            host["type"] = HOST_INTERFACES[bit];
            break;
        }
    writeLinkSpeed(host, "maxLinkSpeed", records::get(&info, ci::maxLinkSpeed));
    writeLinkSpeed(host, "negotiatedLinkSpeed", records::get(&info, ci::pciLinkSpeed));

    // The port bits in the order in which a later one overrides an earlier.
    struct PortBit {
        // A null text leaves the value found so far untouched. typeA and sasSpeed make up the
        // first interface entry, typeB and sataSpeed the second.
        unsigned bit;
        const char* sataSpeed;
        const char* sasSpeed;
        const char* typeA;
        const char* typeB;
    };
    // The rows run from slow to fast and not strictly by bit number; bit 2 stands before bit 1 so
    // that "SAS" replaces its "SATA" in typeA. With bits 3 to 6 set (0x78), the result is SAS at
    // 12.0Gb and SATA at 6.0Gb, the 3.0Gb and 6.0Gb found first being overwritten.
    static const PortBit PORT_BITS[] = {
        {2, "1.5Gb", nullptr, "SATA", nullptr}, {1, nullptr, "3.0Gb", "SAS", nullptr},
        {3, "3.0Gb", nullptr, nullptr, "SATA"}, {4, nullptr, "6.0Gb", "SAS", nullptr},
        {5, nullptr, "12.0Gb", "SAS", nullptr}, {6, "6.0Gb", nullptr, nullptr, "SATA"},
        {7, nullptr, "22.5Gb", "SAS", nullptr},
    };
    const std::uint64_t ports = records::get(&info, ci::deviceInterface);
    std::string typeA, typeB, sataSpeed, sasSpeed, laneSpeed;
    // This text reaches the answer only for a PCIe-capable controller whose lanes supply no speed
    // of their own; the other branch does not use laneSpeed.
    if (ports & 1u) laneSpeed = "SPI";
    for (const PortBit& p : PORT_BITS) {
        if (!(ports & (1u << p.bit))) continue;
        if (p.sataSpeed != nullptr) sataSpeed = p.sataSpeed;
        if (p.sasSpeed != nullptr) sasSpeed = p.sasSpeed;
        if (p.typeA != nullptr) typeA = p.typeA;
        if (p.typeB != nullptr) typeB = p.typeB;
    }
    json::Array interfaces;
    // A PCIe-capable controller shows a single "PCIe" entry. Otherwise two entries are written
    // even when a port kind was not found, and its type and speed are then empty strings.
    if (records::get(&info, ci::supportPCIe) == 0) {
        interfaces.Insert(deviceInterface(typeA, sasSpeed));
        interfaces.Insert(deviceInterface(typeB, sataSpeed));
    } else {
        unsigned char lanes[records::qx_lane_connections::SIZE] = {};
        if (table.getLaneConnections(id, lanes, access.server(), access.session()) == 0) firstLaneSpeed(lanes, laneSpeed);
        interfaces.Insert(deviceInterface("PCIe", laneSpeed));
    }
    properties["deviceInterfaces"] = std::move(interfaces);
}

namespace {

namespace pd = records::qx_pd_info;
namespace ld = records::qx_ld_config;

const std::uint16_t NO_PARTNER = 0xFFFF;
const std::uint16_t NO_DRIVE = 0xFFFF;
const std::uint16_t NO_ARRAY = 0xFF;
// The status with which a configuration read says that there is none. writeDeviceCounts takes it
// as zero drive groups and not as a failure.
const int NO_CONFIGURATION = 106;
// Device types 0 and 1 are counted as drives; larger numbers are left out of the total.
const unsigned DEVICE_TYPE_LAST_DRIVE = 1;
// Virtual-drive states. The values 1 and 2 between them count as degraded.
const std::uint64_t STATE_OFFLINE = 0, STATE_OPTIMAL = 3;

// Firmware states of drives that belong to a configuration, among them 0x18, the online state.
// writeDeviceCounts tests the unconfigured states 0, 4, 1 and 0x80 before it asks here, and 0x40
// afterwards. A state in none of these groups adds to the total alone.
bool isConfiguredState(std::uint64_t state)
{
    switch (state) {
    case 2: case 0x10: case 0x11: case 0x14: case 0x18: case 0x20: case 0x82: case 0x90: return true;
    default: return false;
    }
}

// The drive references of one array of a configuration, the legacy
// layout's empty places left out.
template <typename Visit>
void forEachArrayDrive(const records::ConfigDataView& view, const unsigned char* array, Visit visit)
{
    const records::ArrayLayout& layout = view.arrayLayout();
    const std::uint64_t drives = records::get(array, layout.driveCount);
    // The loop is bounded both by the count the array states and by the places the layout has, so
    // a wrong count cannot lead outside the record.
    for (std::uint32_t j = 0; j < drives && j < layout.drives.count; ++j) {
        const std::uint16_t id = std::uint16_t(records::get(array, layout.drives.at(j, layout.driveDeviceId)));
        // 0xFFFF marks an empty place only in the legacy layout. In the extended layout the id is
        // passed on as it stands.
        if (!view.extended() && id == NO_DRIVE) continue;
        visit(id);
    }
}

// Spans name their arrays by reference and not by position, hence the search. Null means that the
// configuration has no such array, and the caller has to test for it.
const unsigned char* arrayWithRef(const records::ConfigDataView& view, std::uint64_t ref)
{
    for (std::size_t a = 0; a < view.arrayCount(); ++a)
        if (records::get(view.array(a), view.arrayLayout().arrayRef) == ref) return view.array(a);
    return nullptr;
}

// {key, field}: a flag of the controller-information record, true when set.
struct SupportFlag {
    const char* key;
    records::Field field;
};
// Written in one loop after the snap dump part. A row added here becomes a member of "support"
// without further code, provided it is a plain flag.
const SupportFlag LATE_SUPPORT_FLAGS[] = {
    {"PSoCPartInfo", ci::supportPSoCPartInfo},
    {"supportSODPLCapture", ci::supportSODPLCapture},
    {"ctrlSupportPDPendingDefectCount", ci::supportPDPendingDefectCount},
    {"supportNvmeThermalPoll", ci::supportNvmeThermalPoll},
    {"supportDisableAutoSelectBootDrive", ci::supportDisableAutoSelectBootDrive},
    {"supportPdSpindownAtShutdown", ci::supportPdSpindownAtShutdown},
    {"supportFactoryRepurpose", ci::supportFactoryRepurpose},
};
// Indexed by the value of supportPersonalityChange, which is a small number and not just a flag. A
// value above 2 leaves the member out.
const char* const PERSONALITY_SUPPORT[] = {"NONE", "FULL", "READ-ONLY"};
const char* const KEY_BINDINGS[] = {"NONE", "FW", "USER", "tPM", "EKM"};
// Passed in the place of a device id to ask for the key of the controller and not that of a drive.
const std::uint16_t THE_CONTROLLER_ITSELF = 0xFFFF;


}  // namespace

namespace {

// The limits are split over three tables because populateMaxLimit writes members of its own
// between them.
const recordjson::Member LIMITS_FROM_PHYSICAL_DEVICE[] = {
    {"physicalDevice", ci::maxPds, recordjson::number},
};
const recordjson::Member LIMITS_FROM_DRIVES_PER_ARRAY[] = {
    {"physicalDevicesPerArray", ci::maxPdsPerArray, recordjson::number},
    {"globalHotSpare", ci::maxGlobalHotSpares, recordjson::number},
    {"dedicatedHotSpare", ci::maxDedicatedHotSpares, recordjson::number},
    {"array", ci::maxArrays, recordjson::number},
    {"virtualDrive", ci::maxLdsPerArray, recordjson::number},
    {"spansPerVirtualDrive", ci::maxSpans, recordjson::number},
};
const recordjson::Member LIMITS_FROM_DRIVE_GROUP[] = {
    {"virtualDrivePerDriveGroup", ci::maxLdsPerDriveGroup, recordjson::number},
    {"clusterNodes", ci::clusterNodes, recordjson::number},
};
// These three limits are fixed numbers and are not read from the controller.
const double DRIVES_PER_ENCLOSURE = 64;
const double ENCLOSURES = 32;
const double DEDICATED_SPARE_ASSIGNMENTS = 16;
const std::uint8_t BEHAVIOR_EPD_PASSTHROUGH = 6;

}  // namespace

// JBOD and EPD share the virtual-drive limit, and at most one of them is nonzero. With a limit of
// 240, mode 5 gives epd 240 and jbod 0, mode 6 the reverse. Any other mode, including the 255 for
// "none", gives jbod 240 if the controller supports JBOD, and otherwise both are 0.
void ControllerPluginQX::populateMaxLimit(json::Object& target, std::uint8_t behaviorMode, const _QX_CTRL_INFO& info)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "populateMaxLimit");
    recordjson::writeMembers(target, &info, sizeof info, LIMITS_FROM_PHYSICAL_DEVICE);
    target["physicalDevicesPerEnclosure"] = DRIVES_PER_ENCLOSURE;
    recordjson::writeMembers(target, &info, sizeof info, LIMITS_FROM_DRIVES_PER_ARRAY);
    target["enclosure"] = ENCLOSURES;
    // The assignment limit makes sense only with dedicated spares: it is 16 when the controller
    // allows at least one and 0 when it allows none.
    target["dedicatedHotSpareAssignment"] =
        records::get(&info, ci::maxDedicatedHotSpares) != 0 ? DEDICATED_SPARE_ASSIGNMENTS : 0.0;
    recordjson::writeMembers(target, &info, sizeof info, LIMITS_FROM_DRIVE_GROUP);
    json::Object tidewell;
    tidewell["value"] = static_cast<double>(records::get(&info, ci::maxTidewellSize));
    tidewell["unit"] = "GB";
    target["tidewellSize"] = std::move(tidewell);
    target["configurablePhysicalDevice"] = static_cast<double>(records::get(&info, ci::maxConfigurablePds));

    const double virtualDrives = static_cast<double>(records::get(&info, ci::maxLdsPerArray));
    double jbod = 0, epd = 0;
    if (behaviorMode == BEHAVIOR_EPD) {
        utils::formatted_log_t(DEBUG, "CtrlPlQX:populateMaxLimit:IN nEPDBehaviorMode == QX_CFG_EPD");
        epd = virtualDrives;
    } else if (behaviorMode == BEHAVIOR_EPD_PASSTHROUGH) {
        utils::formatted_log_t(DEBUG, "CtrlPlQX:populateMaxLimit:IN nEPDBehaviorMode == QX_CFG_EPD_PASSTHROUGH");
        jbod = virtualDrives;
    } else if (records::get(&info, ci::supportJBOD) != 0) {
        utils::formatted_log_t(DEBUG, "CtrlPlQX:populateMaxLimit:In ctrlInfo.adapterOperations2.supportJBOD");
        jbod = virtualDrives;
    } else {
        utils::formatted_log_t(DEBUG, "CtrlPlQX:populateMaxLimit:None of the behavior mode is mtching for max limit "
                                      "so adding the JBOD and EPD max limit as ZERO");
    }
    target["jbod"] = jbod;
    target["epd"] = epd;
    target["transportableVirtualDrive"] = static_cast<double>(records::get(&info, ci::transportReady));
}

// Adds to count and does not reset it, so the caller has to start from 0. On a failed list the
// count is unchanged and the status is returned.
int ControllerPluginQX::getPhysicalDeviceCountinEnclosure(DriveRecords& drives, std::uint16_t enclosure,
                                                          std::uint32_t& count)
{
    const int status = drives.readList();
    if (status != 0) return status;
    drives.list().forEachRecord([&](const unsigned char* entry) {
        namespace pl = records::qx_pd_list::entry;
        // The list also has entries that are not disks, such as the enclosure itself, so the
        // device type is tested as well as the enclosure id.
        if (records::get(entry, pl::deviceType) == DriveList::DISK_DEVICE_TYPE &&
            records::get(entry, pl::enclDeviceId) == enclosure)
            ++count;
    });
    return 0;
}

// Counts real enclosures and backplanes from whichever list the controller supports. backplanes is
// increased in place and must come in as 0, whereas enclosures is assigned at the very end. After
// an early return enclosures is therefore untouched, while backplanes may already have grown.
int ControllerPluginQX::getEnclosureAndBackplaneCount(ControllerAccess& access, DriveRecords& drives,
                                                      const _QX_CTRL_INFO& info, std::uint16_t& enclosures,
                                                      std::uint16_t& backplanes)
{
    _COMMAND_HELPER_INFO& table = access.table();
    const std::uint32_t id = access.controllerId();
    int status = 0;
    const bool showEmptyBackplanes = launcher::Preferences::get_instance()->getVirtualSGPIODisplayValue() == 1;
    const bool multipath = records::get(&info, ci::supportMultipath) != 0;
    std::uint16_t counted = 0;
    const auto backplaneCandidate = [&](std::uint16_t device) {
        // The status of the count is not needed: if the list cannot be read, disks stays 0 and the
        // device is treated like an empty backplane, which counts only when the preference asks
        // for empty ones.
        std::uint32_t disks = 0;
        getPhysicalDeviceCountinEnclosure(drives, device, disks);
        if (disks > 0 || showEmptyBackplanes) ++backplanes;
    };
    // A second path's enclosure counts once, under the partner the list has.
    const auto enclosureOnPath = [&](std::uint16_t partner, const std::vector<std::uint16_t>& listed) {
        if (partner == NO_PARTNER || !multipath) return true;
        return std::find(listed.begin(), listed.end(), partner) != listed.end();
    };

    if (records::get(&info, ci::supportExtEnclDrvCount) != 0) {
        // The destructor hands the list back to the command layer on every way out of this branch,
        // including the returns inside the loop below.
        struct ExtList {
            _COMMAND_HELPER_INFO& table;
            void* list = nullptr;
            ~ExtList() { table.freeEnclosureListExtMem(list); }
        } ext{table};
        status = table.getEnclosureListExt(id, &ext.list, access.server(), access.session());
        if (status != 0) return status;
        namespace ex = records::qx_encl_info_ext;
        const unsigned char* list = static_cast<const unsigned char*>(ext.list);
        const std::uint64_t size = records::get(list, records::qx_encl_list::extTotalSize);
        const std::uint64_t count = records::get(list, records::qx_encl_list::extCount);
        std::vector<const unsigned char*> entries;
        std::uint64_t at = ex::LIST_HEADER;
        // The entries have variable length, so each one's place follows from the length of the one
        // before. The walk stops at the stated count or when fewer than 22 bytes of the stated
        // size remain, whichever comes first.
        for (std::uint64_t i = 0; i < count && at + 22 <= size; ++i) {
            entries.push_back(list + at);
            const std::uint64_t length = records::get(list + at, ex::length);
            // A length of 0 would leave the position where it is, and the same entry would be
            // added again until the count was used up.
            if (length == 0) break;
            at += length;
        }
        // The ids are collected before anything is counted, because an enclosure's partner may
        // stand later in the list than the enclosure itself.
        std::vector<std::uint16_t> listed;
        for (const unsigned char* e : entries) listed.push_back(std::uint16_t(records::get(e, ex::deviceId)));
        for (const unsigned char* e : entries) {
            const std::uint16_t device = std::uint16_t(records::get(e, ex::deviceId));
            const _QX_PD_INFO& drive = drives.drive(device, status);
            if (status != 0) return status;
            const std::uint64_t type = records::get(e, ex::type), sub = records::get(e, ex::subType);
            const std::uint16_t partner = std::uint16_t(records::get(&drive, pd::enclPartnerDeviceId));
            // The order of these tests matters. An entry of type 2 with subtype 5 passes the
            // second test by and can still become a backplane further down, if its first connector
            // index is 0xFF. An entry that meets no test is neither an enclosure nor a backplane.
            if (type == 4) {
                ++counted;
            } else if (type == 2 && sub != 5) {
                if (enclosureOnPath(partner, listed)) ++counted;
            } else if (sub == 1 || sub == 4 || (sub >= 8 && sub <= 13)) {
                ++counted;
            } else if (type == 3 || ((sub == 5 || sub == 6) && records::get(&drive, pd::connectorIndex0) == 0xFF) ||
                       records::get(&drive, pd::connectorIndex1) == 0xFF) {
                backplaneCandidate(device);
            }
        }
    } else {
        _QX_ENCL_LIST list = {};
        status = table.getEnclosureList(id, &list, access.server(), access.session());
        if (status != 0) return status;
        namespace el = records::qx_encl_list;
        // The count from the record is capped at the places the fixed-size list has.
        const std::uint64_t count = std::min<std::uint64_t>(records::get(&list, el::count), el::MAX_ENCLOSURES);
        std::vector<std::uint16_t> listed;
        for (std::uint32_t i = 0; i < count; ++i)
            listed.push_back(std::uint16_t(records::get(&list, el::entries.at(i, el::entry::deviceId))));
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint64_t type = records::get(&list, el::entries.at(i, el::entry::type));
            // The older list has no subtypes, so the type alone decides: 2 depends on the path, 3
            // is a possible backplane, 4 counts outright. The drive record is read for type 2
            // only, as only that test needs the partner.
            if (type == 2) {
                const _QX_PD_INFO& drive = drives.drive(listed[i], status);
                if (status != 0) return status;
                if (enclosureOnPath(std::uint16_t(records::get(&drive, pd::enclPartnerDeviceId)), listed)) ++counted;
            } else if (type == 3) {
                backplaneCandidate(listed[i]);
            } else if (type == 4) {
                ++counted;
            }
        }
    }
    enclosures = counted;
    utils::formatted_log_t(DEBUG, "CtrlPlQX:getEnclBPCount:enclosures=%1% backplanes=%2%") % enclosures % backplanes;
    return 0;
}

// Adds to the four numbers, which have to come in as 0. It works in two passes: the first forms
// the groups from the logical drives and counts the total, the second gives each counted group one
// state. A failed configuration read is returned before anything is counted, including the status
// for "no configuration".
int ControllerPluginQX::getControllersDriveGroupCount(ControllerAccess& access, DriveRecords& drives, double& total,
                                                      double& optimal, double& degraded, double& offline)
{
    _COMMAND_HELPER_INFO& table = access.table();
    const std::uint32_t id = access.controllerId();
    ConfigurationBuffer config(table);
    const int status = config.readCurrent(id, access.server(), access.session());
    if (status != 0) return status;
    const records::ConfigDataView view = config.view();

    // Groups keyed by the array of their first logical drive's first span,
    // each with the arrays of that drive's spans, newest first. A group
    // whose first logical drive stands for one physical drive is no drive
    // group to the user: it is left out of the total and, so that the
    // states add up to the total, out of the state counts as well.
    std::map<std::uint64_t, std::vector<std::uint64_t>> groups;
    std::set<std::uint64_t> enhanced;
    for (std::size_t l = 0; l < view.ldCount(); ++l) {
        const unsigned char* drive = view.ld(l);
        // The depth comes from the record and is capped at the spans the layout has room for.
        const std::uint64_t depth = std::min<std::uint64_t>(records::get(drive, ld::spanDepth), ld::spans.count);
        const std::uint64_t key = records::get(drive, ld::spans.at(0, ld::span::arrayRef));
        // Further logical drives on the same first array belong to a group already formed. Two
        // virtual drives that both start on array 0 give one group and raise the total once.
        if (groups.count(key) != 0) continue;
        std::vector<std::uint64_t>& refs = groups[key];
        for (std::uint32_t sp = 0; sp < depth; ++sp) {
            const std::uint64_t ref = records::get(drive, ld::spans.at(sp, ld::span::arrayRef));
            // Inserting at the front reverses the span order: spans on arrays 0 and 1 give the
            // list 1, 0. The front element is used below, so a change to appending would change
            // which array is searched for logical drives.
            if (ref != NO_ARRAY) refs.insert(refs.begin(), ref);
        }
        if (records::get(drive, ld::isEPD) == 0)
            total += 1;
        else
            enhanced.insert(key);
    }
    for (const auto& group : groups) {
        if (enhanced.count(group.first) != 0) continue;
        bool hit = false, weak = false;
        for (const std::uint64_t ref : group.second) {
            const unsigned char* array = arrayWithRef(view, ref);
            // A reference without a matching array contributes no drives to the group's state.
            if (array == nullptr) continue;
            forEachArrayDrive(view, array, [&](std::uint16_t device) {
                int read = 0;
                const _QX_PD_INFO& drive = drives.drive(device, read);
                if (read != 0) {
                    utils::formatted_log_t(ERROR, view.extended() ? "CtrlPlQX::getCtrlsDGCount:getPDInfo:Failed for pdId=%1% "
                                                                  : "CtrlPlQX::getCtrlsDGCount:getPDInfo:Failed for pdId==%1% ") %
                        device;
                    // A drive that cannot be read is logged and skipped. It makes the group
                    // neither offline nor degraded.
                    return;
                }
                const std::uint64_t state = records::get(&drive, pd::fwState);
                // A drive in state 0x10 or 0x11 marks the group offline, one in state 1 marks it
                // degraded. Both can be found in one group; the choice at the end lets offline
                // win.
                if (state == 0x10 || state == 0x11) hit = true;
                if (state == 1) weak = true;
            });
        }
        if (!group.second.empty()) {
            // Apart from the drives, the logical drives on the group's front array are asked too.
            // One that is no EPD and whose state is below optimal (0, 1 or 2) marks the group
            // offline, whatever its physical drives say.
            const std::uint64_t newest = group.second.front();
            for (std::size_t l = 0; l < view.ldCount(); ++l) {
                const unsigned char* drive = view.ld(l);
                const std::uint64_t depth = std::min<std::uint64_t>(records::get(drive, ld::spanDepth), ld::spans.count);
                for (std::uint32_t sp = 0; sp < depth; ++sp) {
                    if (records::get(drive, ld::spans.at(sp, ld::span::arrayRef)) != newest) continue;
                    _QX_LD_INFO logical = {};
                    const std::uint8_t target = std::uint8_t(records::get(drive, ld::targetId));
                    if (drives.readVirtualDrive(target, logical) != 0) {
                        utils::formatted_log_t(ERROR, "CtrlPlQX::getCtrlsDGCount:getLDInfo:Failed for ldId==%1% ") %
                            int(target);
                        // An unreadable logical drive is passed over, so the group's state then
                        // rests on what else was found.
                        continue;
                    }
                    if (records::get(&logical, ld::isEPD) == 0 && records::get(&logical, ld::state) < STATE_OPTIMAL)
                        hit = true;
                }
            }
        }
        // Each group that is not left out gets exactly one of the three states, which keeps their
        // sum equal to the total counted in the first pass.
        if (hit)
            offline += 1;
        else if (weak)
            degraded += 1;
        else
            optimal += 1;
    }
    return 0;
}

// Counts physical drives, enclosures, virtual drives and drive groups. Failed physical reads are
// reported through commandFailed but do not stop the answer. A failed virtual-drive list or
// drive-group count does: the method then returns false with the status in ended.
bool ControllerPluginQX::writeDeviceCounts(ControllerAccess& access, DriveRecords& drives, const _QX_CTRL_INFO& info,
                                           int behaviorMode, json::Object& properties, Status& ended)
{
    _COMMAND_HELPER_INFO& table = access.table();
    const std::uint32_t id = access.controllerId();
    double total = 0, configured = 0, good = 0, bad = 0, configurable = 0, jbodFlag = 0, jbodState = 0, epd = 0,
           foreign = 0, importable = 0;
    {
        const int status = drives.readList();
        if (status != 0) access.commandFailed(status, "CtrlPlQX:getCtrlInfo:getPDsList:nRetValue:  %1% ");
        drives.list().forEachRecord([&](const unsigned char* entry) {
            namespace pl = records::qx_pd_list::entry;
            const std::uint16_t device = std::uint16_t(records::get(entry, pl::deviceId));
            // An entry whose own id equals its enclosure's id is the enclosure and no drive in it,
            // so it is skipped before its record is read.
            if (device == records::get(entry, pl::enclDeviceId)) return;
            int read = 0;
            const _QX_PD_INFO& drive = drives.drive(device, read);
            if (read != 0) {
                access.commandFailed(read, "CtrlPlQX:getCtrlInfo:getPDInfo:nRetValue:  %1% ");
                return;
            }
            const bool isForeign = records::get(&drive, pd::ddfForeign) != 0;
            if (isForeign) foreign += 1;
            const std::uint64_t type = records::get(entry, pl::deviceType);
            // The foreign count above is taken before this test; the total and the state counts
            // come after it and cover drive types 0 and 1 only.
            if (type > DEVICE_TYPE_LAST_DRIVE) return;
            const std::uint64_t state = records::get(&drive, pd::fwState);
            // A configurable drive is one a creation takes, by the kit's rule.
            if (type == DriveList::DISK_DEVICE_TYPE && freedrives::takesData(drive)) configurable += 1;
            total += 1;
            // A foreign drive in one of these unconfigured states is neither good nor bad; it
            // appears under "configured" through the sum below. Take six drives in state 0x18, two
            // good ones and two foreign ones in state 0: total 10, configured 8, good 2, foreign
            // 2.
            if (state == 0 || state == 4) {
                if (!isForeign) good += 1;
            } else if (state == 1 || state == 0x80) {
                if (!isForeign) bad += 1;
            } else if (isConfiguredState(state)) {
                // A configured drive carrying the EPD mark counts as "epd" only under behaviour
                // mode 5. Under any other mode, and when the mode is unknown (-1), it counts as
                // "jbod".
                if (records::get(&drive, pd::isEPD) == 0)
                    configured += 1;
                else if (behaviorMode == int(BEHAVIOR_EPD))
                    epd += 1;
                else
                    jbodFlag += 1;
            } else if (state == 0x40) {
                // Kept apart from jbodFlag because it comes from the firmware state and not from
                // the EPD mark; the answer adds the two.
                jbodState += 1;
            }
        });
    }
    std::uint16_t enclosures = 0, backplanes = 0;
    // The status is not looked at: after a failure the enclosure count is still the 0 set above,
    // and the rest of the answer is written.
    getEnclosureAndBackplaneCount(access, drives, info, enclosures, backplanes);
    // The preview of the configuration after an import is a command of its own, so it is asked for
    // only when there are foreign drives.
    if (foreign > 0) {
        ConfigurationBuffer imported(table);
        if (imported.readAfterImport(id, ALL_FOREIGN_CONFIGURATIONS, access.server(), access.session()) == 0) {
            const records::ConfigDataView view = imported.view();
            for (std::size_t a = 0; a < view.arrayCount(); ++a)
                forEachArrayDrive(view, view.array(a), [&](std::uint16_t device) {
                    int read = 0;
                    const _QX_PD_INFO& drive = drives.drive(device, read);
                    // The preview also contains the controller's own arrays, so only drives that
                    // are foreign now are counted. With four foreign drives of which three appear
                    // in the preview, importable is 3 and nonImportable 1.
                    if (records::get(&drive, pd::ddfForeign) != 0) importable += 1;
                });
        }
    }
    json::Object& disk = properties["physicalDevicesCount"]["disk"];
    disk["total"] = total;
    disk["configured"] = configured + foreign;
    disk["unconfigured"]["good"] = good;
    disk["unconfigured"]["bad"] = bad;
    disk["configurable"] = configurable;
    disk["jbod"] = jbodFlag + jbodState;
    disk["epd"] = epd;
    disk["foreign"] = foreign;
    disk["importable"] = importable;
    disk["nonImportable"] = foreign > 0 ? foreign - importable : 0.0;
    disk["brokenMirror"] = 0.0;
    properties["physicalDevicesCount"]["enclosure"] = static_cast<double>(enclosures);
    properties["physicalDevicesCount"]["backPlane"] = static_cast<double>(backplanes);

    // A failed list ends the answer: a cut answer with success would read
    // as a controller without virtual drives.
    _QX_LD_LIST list = {};
    int status = table.getLogicalDriveList(id, &list, access.server(), access.session());
    if (status != 0) {
        ended = access.commandFailed(status, "CtrlPlQX:getCtrlInfo:getLDList:nRetValue:  %1% ");
        return false;
    }
    double optimal = 0, degraded = 0, offline = 0;
    namespace ll = records::qx_ld_list;
    // Capped at the entries the list type has room for.
    const std::uint64_t count = std::min<std::uint64_t>(records::get(&list, ll::count), ll::MAX_LDS);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t target = std::uint8_t(records::get(&list, ll::entries.at(i, ll::entry::targetId)));
        _QX_LD_INFO logical = {};
        const int read = drives.readVirtualDrive(target, logical);
        if (read != 0) {
            utils::formatted_log_t(ERROR, "CtrlPlQX:getCtrlInfo:getLDInfo nRetValue:  %1% ") % read;
            // A virtual drive that cannot be read is missing from the total too, since the total
            // is the sum of the three state counts and not the length of the list.
            continue;
        }
        // An EPD entry stands for a single physical drive, which the disk counts above already
        // cover, so it is no virtual drive here.
        if (records::get(&logical, ld::isEPD) != 0) continue;
        const std::uint64_t state = records::get(&logical, ld::state);
        if (state == STATE_OPTIMAL)
            optimal += 1;
        else if (state == STATE_OFFLINE)
            offline += 1;
        else if (state == 1 || state == 2)
            degraded += 1;
    }
    json::Object& virtualDrives = properties["virtualDrivesCount"];
    virtualDrives["total"] = optimal + degraded + offline;
    virtualDrives["optimal"] = optimal;
    virtualDrives["degraded"] = degraded;
    virtualDrives["offline"] = offline;

    double groups = 0, groupsOptimal = 0, groupsDegraded = 0, groupsOffline = 0;
    status = getControllersDriveGroupCount(access, drives, groups, groupsOptimal, groupsDegraded, groupsOffline);
    // Having no configuration at all is normal for a new controller and leaves the four zeros in
    // place; other statuses end the answer.
    if (status != 0 && status != NO_CONFIGURATION) {
        ended = access.commandFailed(status, "CtrlPlQX:getCtrlInfo:getCtrlDGCount:nRetValue:  %1% ");
        return false;
    }
    json::Object& driveGroups = properties["driveGroupsCount"];
    driveGroups["total"] = groups;
    driveGroups["optimal"] = groupsOptimal;
    driveGroups["degraded"] = groupsDegraded;
    driveGroups["offline"] = groupsOffline;
    return true;
}

namespace {

const std::uint16_t BLOCK_4K = 4096;
// 4096 divided by 512: sizes are added up in blocks of 512 bytes, so the block count of a 4K drive
// is multiplied by this before it joins a sum.
const std::uint64_t BLOCKS_PER_4K_BLOCK = 8;

// A nonzero size takes the value and unit that the converter picks. The base matters only for a
// size of 0, where it selects the unit; with a base that is neither 1024 nor 1000 a zero size has
// no unit.
json::Object capacity(std::uint64_t blocks, unsigned base)
{
    double value = 0;
    std::string unit;
    utils::Conversion::convertSizeInBlocksToSuitableUnits(false, 0, blocks, value, unit);
    json::Object size;
    size["value"] = value > 0 ? value : 0.0;
    if (value > 0)
        size["unit"] = unit;
    else if (base == 1024)
        size["unit"] = "KB";
    else if (base == 1000)
        size["unit"] = "KiB";
    return size;
}

}  // namespace

// The first of three overloads that lead into each other: this one wraps a command table in drive
// records, the second reads the controller record, the third adds up the drives. The unnamed
// string is not used. The const_cast is needed because DriveRecords takes a table it may write to.
int ControllerPluginQX::getConfigurationInfo(json::Object& target, const _COMMAND_HELPER_INFO* table, std::string,
                                             std::uint32_t controllerId, const char* server, const char* session)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getConfigurationInfo");
    if (table == nullptr) return LAYER_NO_REPOSITORY;
    DriveRecords drives(const_cast<_COMMAND_HELPER_INFO&>(*table), controllerId, server, session);
    return getConfigurationInfo(target, drives);
}

int ControllerPluginQX::getConfigurationInfo(json::Object& target, DriveRecords& drives)
{
    _COMMAND_HELPER_INFO& commands = drives.table();
    _QX_CTRL_INFO info = {};
    // Without the record the SSD cache counts 0.
    if (commands.getControllerInfo(drives.controllerId(), &info, drives.server(), drives.session()) != 0)
        std::memset(&info, 0, sizeof info);
    return getConfigurationInfo(target, drives, info);
}

// The overload that does the work. A caller that already holds the drive and controller records,
// as writeHardwareAndStatus does, comes in here and saves reading them again. A failed list
// returns its status and leaves target untouched.
int ControllerPluginQX::getConfigurationInfo(json::Object& target, DriveRecords& drives, const _QX_CTRL_INFO& info)
{
    const unsigned base = launcher::Preferences::get_instance()->getBaseForDriveCapacityCalculation();
    const int status = drives.readList();
    if (status != 0) return status;
    std::uint64_t total = 0, used = 0;
    unsigned foreign = 0, unconfigured = 0;
    drives.list().forEachDisk([&](std::uint16_t device) {
        int read = 0;
        const _QX_PD_INFO& drive = drives.drive(device, read);
        // A drive that cannot be read is no unconfigured drive of size 0.
        if (read != 0) return;
        std::uint64_t size = records::get(&drive, pd::coercedBlocks);
        // A 4K drive of 100 blocks adds 800. Without this step its capacity would show as an
        // eighth of the true one next to drives with 512-byte blocks.
        if (records::get(&drive, pd::userDataBlockSize) == BLOCK_4K) size *= BLOCKS_PER_4K_BLOCK;
        const std::uint64_t state = records::get(&drive, pd::fwState);
        const bool isForeign = records::get(&drive, pd::ddfForeign) != 0;
        // Only online drives that are not EPD count as used, yet every readable drive adds to the
        // total. A used drive's size therefore enters both sums, so used does not exceed total and
        // the subtraction below does not go negative.
        if (state == records::qx_pd_info::STATE_ONLINE && records::get(&drive, pd::isEPD) == 0) used += size;
        total += size;
        if (isForeign) ++foreign;
        if (state == 0 && !isForeign) ++unconfigured;
    });
    json::Object storage;
    storage["total"] = capacity(total, base);
    json::Object free = capacity(total - used, base);
    // "usable" and "free" carry the same figure. It is copied here because the object is moved
    // into "free" further down, after which it may not be read any more.
    storage["usable"] = free;
    storage["used"] = capacity(used, base);
    json::Object tidewell;
    tidewell["value"] = static_cast<double>(records::get(&info, ci::currentTidewellSize));
    if (base == 1024) tidewell["unit"] = "GB";
    if (base == 1000) tidewell["unit"] = "GiB";
    storage["tidewell"] = std::move(tidewell);
    storage["free"] = std::move(free);
    target["storage"] = std::move(storage);
    target["foreignPDCount"] = static_cast<double>(foreign);
    target["unconfiguredPhysicalDiskCount"] = static_cast<double>(unconfigured);
    return 0;
}

namespace {

// Which drives a storage total adds up, and where their list is read.
struct TotalKind {
    // The name goes to the log only. The list is the last segment of the route below the
    // controller that is asked for the drives.
    const char* name;
    const char* list;
    bool onlineOnly;
};

// The two kinds read different routes whose entries have different shapes, so the list name and
// the flag belong together: driveUriOf uses the flag to choose where to look for the URI.
const TotalKind ALL_DRIVES = {"getTotalStorageInfo", "physicalDevices", false};
const TotalKind ONLINE_DRIVES = {"getConfigStorageInfo", "physicalDisks", true};

// The same state as 0x18 in the list of configured states, written in decimal because the drive
// route answers a JSON number.
const std::uint16_t ONLINE_FW_STATE = 24;

// The firmware state as the drive route answers it, cut to a whole number
// and compared in the firmware's 16 bits.
bool isOnline(double fwState)
{
    // A value of 24.9 is cut to 24 and counts as online. 65560 is also online, since its low 16
    // bits are 24.
    const double whole = std::trunc(fwState);
    // A double too large for the 64-bit integer makes the cast undefined, so it is turned away
    // first. The negated comparison also catches NaN, for which every comparison is false.
    if (!(std::fabs(whole) < 9.0e18)) return false;
    return static_cast<std::uint16_t>(static_cast<std::int64_t>(whole)) == ONLINE_FW_STATE;
}

// The drive's URI in one entry of the list: the total of every drive finds
// it in the entry's "self", the online total in the entry itself. Empty
// when the entry does not carry it.
std::string driveUriOf(const json::UnknownElement& entry, bool onlineOnly)
{
    // An entry that is not an object gives an empty URI, which the caller treats as a drive to
    // skip.
    if (!entry.is<json::Object>()) return std::string();
    const json::Object& listed = entry;
    std::string uri;
    if (onlineOnly) return body::read(listed, "uri", uri) == body::READ ? uri : std::string();
    json::Object self;
    if (body::read(listed, "self", self) != body::READ) return std::string();
    return body::read(self, "uri", uri) == body::READ ? uri : std::string();
}

// The list answers are read member by member: an answer that lacks a member
// or holds the wrong type drops that drive (or, for the list's own count
// and values, visits none) rather than ending the request with an
// exception.
int sumStorage(const BasePlugin& plugin, const TotalKind& kind, double& total, std::string& unit,
               const std::string& controllerUri)
{
    // Goes through the in-process routes instead of the command layer: one request for the list
    // and one for each drive in it. The status returned is that of the list; drives that fail are
    // left out of the sum. When the list fails, total and unit keep the caller's values.
    utils::formatted_log_t(FUNCTION_ENTRY, kind.name);
    json::Object list;
    const int status =
        inprocess::get(plugin, utils::Conversion::trimPrefixURI(controllerUri) + "/" + kind.list, list);
    if (status != http::HTTPCommand::HTTP_SUCCESS_OK) return status;

    double count = 0;
    json::Array values;
    // Also covers a member of the wrong type: the count becomes 0 and no drive is visited, which
    // ends in a successful answer of size 0.
    if (body::read(list, "count", count) != body::READ) count = 0;
    if (body::read(list, "values", values) != body::READ) values = json::Array();
    // Every index below the count, but no more entries than the list holds;
    // the counter is as wide as the list, so it cannot wrap before the count.
    const double below = std::ceil(count);
    // A count of 2.5 is rounded up and visits indexes 0, 1 and 2. A count of 10 with four entries
    // visits four. Zero, a negative number or NaN fails the first test and visits none.
    const std::size_t visited =
        !(below > 0) ? 0 : below >= double(values.Size()) ? values.Size() : static_cast<std::size_t>(below);

    std::uint64_t blocks = 0;
    for (std::size_t i = 0; i < visited; ++i) {
        const std::string driveUri = driveUriOf(values[i], kind.onlineOnly);
        if (driveUri.empty()) continue;
        json::Object drive;
        if (inprocess::get(plugin, utils::Conversion::trimPrefixURI(driveUri), drive) !=
            http::HTTPCommand::HTTP_SUCCESS_OK)
            continue;
        double fwState = 0;
        // The state is read just for the online total. There, a drive whose state is missing or
        // has the wrong type is skipped as if it were offline.
        if (kind.onlineOnly && (body::read(drive, "fwState", fwState) != body::READ || !isOnline(fwState))) continue;
        double size = 0;
        // Written as a negated comparison so that NaN is rejected along with negative sizes.
        if (body::read(drive, "sizeInBlocks", size) != body::READ || !(size >= 0)) continue;
        const double sum = std::trunc(static_cast<double>(blocks) + size);
        // The bound is 2 to the power of 64. Converting a double of that size or more to the
        // integer would be undefined, so the sum stops at the largest value. Because it runs in a
        // double, it is exact only up to 2 to the power of 53 blocks.
        blocks = sum >= 18446744073709551616.0 ? UINT64_MAX : static_cast<std::uint64_t>(sum);
    }
    utils::Conversion::convertSizeInBlocksToSuitableUnits(false, 0, blocks, total, unit);
    return http::HTTPCommand::HTTP_SUCCESS_OK;
}

}  // namespace

int ControllerPluginQX::getTotalStorageInfo(double& total, std::string& unit, std::string controllerUri) const
{
    return sumStorage(*this, ALL_DRIVES, total, unit, controllerUri);
}

int ControllerPluginQX::getConfigStorageInfo(double& total, std::string& unit, std::string controllerUri) const
{
    return sumStorage(*this, ONLINE_DRIVES, total, unit, controllerUri);
}

namespace {

// Unlike the other flag tables, this one yields a list of names: hardware that is absent is simply
// not mentioned in "hwPresent".
const SupportFlag HARDWARE_PRESENT[] = {
    {"ALARM", ci::alarmPresent},        {"ENERGYPACK", ci::energyPackPresent},
    {"EXPANDER", ci::expanderPresent},  {"FLASH", ci::flashPresent},
    {"MEMORY", ci::memoryPresent},      {"NVRAM", ci::nvramPresent},
    {"POWERMONITOR", ci::powerMonitorPresent}, {"SSM", ci::ssmPresent},
    {"TEMPSENSOR", ci::tempSensorPresent}, {"ROC-TEMPSENSOR", ci::rocTempSensorPresent},
    {"TPM", ci::tpmPresent},            {"UART", ci::uartPresent},
    {"UPGRADABLE-PSOC", ci::upgradablePsocPresent},
};
const SupportFlag ADAPTER_STATUS[] = {
    {"isLockKeyAssigned", ci::keyAssigned},
    {"isLockKeyFailed", ci::keyNotRetrieved},
    {"isBiosDetected", ci::biosNotDetected},
    {"isCacheIsPinned", ci::cacheIsPinned},
    {"isLockKeyRebootRequired", ci::lockKeyRebootRequired},
    {"isInSafeModeBoot", ci::inSafeModeBoot},
    {"isInMaintenanceMode", ci::inMaintenanceMode},
    {"isSystemShutdownRequired", ci::systemShutdownRequired},
    {"isSystemResetRequired", ci::systemResetRequired},
};
// Matches neither behaviour constant, so populateMaxLimit decides by the JBOD support flag alone.
const std::uint8_t NO_BEHAVIOR_MODE = 255;


}  // namespace

// The temperatures flag tells whether the request carried a "volatile" value. Several sizes and
// the hardware list are left out for software RAID; the memory size, limits, storage size and
// adapter status are given for both kinds.
void ControllerPluginQX::writeHardwareAndStatus(ControllerAccess& access, DriveRecords& drives,
                                                const _QX_CTRL_INFO& info, int behaviorMode, bool temperatures,
                                                json::Object& properties)
{
    // "NONE" and no mode read alike give the limits no behaviour mode.
    const bool named = behaviorMode > 0 && std::strcmp(behaviorText(std::uint64_t(behaviorMode)), "NONE") != 0;
    // Minus one and modes without a name become 255, mode 5 stays 5. The test for a positive value
    // comes first because a negative mode must not be turned into an unsigned number for the text
    // lookup.
    const std::uint8_t mode = named ? static_cast<std::uint8_t>(behaviorMode & 0xFF) : NO_BEHAVIOR_MODE;
    populateMaxLimit(properties["maxLimit"], mode, info);
    const bool softwareRaid = isSWRController(info);
    if (!softwareRaid) {
        json::Array present;
        for (const SupportFlag& f : HARDWARE_PRESENT)
            if (isSet(&info, f.field)) present.Insert(json::String(f.key));
        properties["hwPresent"] = std::move(present);
        properties["nvramSize"] = sizeWithUnit(info, ci::nvramSize, "KB");
    }
    properties["memorySize"] = sizeWithUnit(info, ci::memorySize, "MB");
    if (!softwareRaid) {
        properties["cacheMemorySize"] = sizeWithUnit(info, ci::cacheMemorySize, "MB");
        properties["flashSize"] = sizeWithUnit(info, ci::flashSize, "MB");
    }
    properties["ddfSize"] = sizeWithUnit(info, ci::ddfSize, "MB");
    json::Object summary;
    // The summary also holds foreign and unconfigured drive counts, but only its "storage" part is
    // moved into this answer. The drive records were read for the counts before, so they are
    // shared and not fetched anew.
    getConfigurationInfo(summary, drives, info);
    properties["storageSize"] = std::move(summary["storage"]);
    // Deliberately the same field as "ddfSize" above: both members have to change together.
    properties["metaDataSize"] = sizeWithUnit(info, ci::ddfSize, "MB");
    json::Object& status = properties["adapterStatus"];
    for (const SupportFlag& f : ADAPTER_STATUS) status[f.key] = json::Boolean(isSet(&info, f.field));
    if (!softwareRaid && temperatures) {
        properties["temperature"] = temperatureOf(info, ci::tempSensorPresent, ci::temperature);
        properties["temperatureROC"] = temperatureOf(info, ci::rocTempSensorPresent, ci::rocTemperature);
    }
}

// The number packs a version: thousands plus 2 are the major part, the next two digits the minor
// part, and the last digit is dropped. 5140 gives "7.14" and 5003 gives "7.0".
std::string ControllerPluginQX::minimumDownloadVersion(std::uint32_t encoded)
{
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u", encoded / 1000 + 2, (encoded % 1000) / 10);
    return text;
}

// Writes two hexadecimal digits for each of the 16 bytes but skips bytes of 0xFF, so the length of
// the text varies. The bytes 0a, ff, 1b contribute "0a1b", and an id made up of 0xFF throughout
// gives an empty string.
std::string ControllerPluginQX::clusterIdText(const unsigned char* id)
{
    std::string text;
    char digits[4];
    for (int i = 0; i < 16; ++i) {
        if (id[i] == 0xFF) continue;
        std::snprintf(digits, sizeof digits, "%02x", id[i]);
        text += digits;
    }
    return text;
}

// Of the reads in here, only a failed snap dump read ends the answer, with false and the status in
// ended. A failed read of the extended properties or of the key id leaves members out or empty and
// goes on.
bool ControllerPluginQX::writeSupportAndSecurity(ControllerAccess& access, const _QX_CTRL_INFO& info,
                                                 const _QX_MFC_DEFAULTS& defaults, json::Object& properties,
                                                 Status& ended)
{
    _COMMAND_HELPER_INFO& table = access.table();
    const std::uint32_t id = access.controllerId();
    namespace mfc = records::qx_mfc_defaults;
    json::Object& support = properties["support"];
    support["powerSaving"] = json::Boolean(isSet(&info, ci::supportPowerSaving));
    // This flag and the shield state come from the manufacturing defaults, which the caller has
    // zeroed if they could not be read; both are then false.
    support["emergencySpare"] = json::Boolean(isSet(&defaults, mfc::emergencySpare));
    support["onlineReset"] = json::Boolean(isSet(&info, ci::supportOnlineReset));
    support["shieldState"] = json::Boolean(isSet(&defaults, mfc::shieldState));
    support["security"]["LKM"] = json::Boolean(false);
    support["security"]["EKM"] = json::Boolean(isSet(&info, ci::supportEKM));
    support["revertibleHotSpare"] = json::Boolean(isSet(&info, ci::revertibleHotSpare));
    support["transportReady"] = json::Boolean(isSet(&info, ci::transportReady));
    support["hideVirtualDrive"] = json::Boolean(isSet(&info, ci::supportHideVD));
    support["dualFWImage"] = json::Boolean(isSet(&info, ci::supportDualFWImage));
    support["supportFwDowngradeGate"] = json::Boolean(isSet(&info, ci::supportFwDowngradeGate));

    const std::uint32_t minimum = static_cast<std::uint32_t>(records::get(&info, ci::minDownloadVersion));
    // The version is given only when the controller has the downgrade gate and names a minimum. A
    // minimum of 0 would otherwise be written as "2.0".
    if (isSet(&info, ci::supportFwDowngradeGate) && minimum != 0)
        properties["minDownloadVersion"] = minimumDownloadVersion(minimum);

    const std::uint64_t personality = records::get(&info, ci::supportPersonalityChange);
    if (personality < sizeof PERSONALITY_SUPPORT / sizeof PERSONALITY_SUPPORT[0])
        support["personality"] = PERSONALITY_SUPPORT[personality];
    support["profile"] = json::Boolean(isSet(&info, ci::supportProfileChange));
    support["scsiUnmap"] = json::Boolean(isSet(&info, ci::supportScsiUnmap));
    json::Array protection;
    protection.Insert(json::String("NONE"));
    support["protectionTypes"] = std::move(protection);
    support["snapDump"] = json::Boolean(isSet(&info, ci::supportSnapDump));

    // Two conditions guard the command: the controller has to support snap dumps and have them
    // switched on. With support but switched off, the client gets enableSnapDump false and no
    // "snapDump" object.
    if (isSet(&info, ci::supportSnapDump)) {
        properties["enableSnapDump"] = json::Boolean(isSet(&info, ci::snapDumpEnabled));
        if (isSet(&info, ci::snapDumpEnabled)) {
            unsigned char dump[records::qx_snapdump_props::SIZE] = {};
            const int status = table.getSnapDumpProperties(id, dump, access.server(), access.session());
            if (status != 0) {
                ended = access.commandFailed(status, "CtrlPlQX:getCtrlInfo:getSnapDumpProp:nRetValue:  %1% ");
                return false;
            }
            namespace sd = records::qx_snapdump_props;
            const std::uint64_t flags = records::get(dump, sd::flags);
            json::Object& snapDump = properties["snapDump"];
            json::Object& persistence = snapDump["bootPersistence"];
            // Bit 1 of the flags suppresses the count and bit 0 marks the setting read-only. Flags
            // of 1 give a count that is read-only; flags of 2 give no count and isReadOnly false.
            if ((flags & 0x02) == 0) persistence["count"] = static_cast<double>(records::get(dump, sd::count));
            persistence["isReadOnly"] = json::Boolean((flags & 0x01) != 0);
            // The record says what the firmware cannot do, the answer what it can, so the flag is
            // turned round.
            snapDump["canFWTriggerSnapDump"] = json::Boolean(!isSet(&info, ci::fwCannotTriggerSnapDump));
        }
    }

    for (const SupportFlag& f : LATE_SUPPORT_FLAGS) support[f.key] = json::Boolean(isSet(&info, f.field));

    if (isSet(&info, ci::supportExtProperties)) {
        unsigned char extended[records::qx_ctrl_prop::EXT_SIZE] = {};
        const int status = table.getControllerExtProp(id, extended, access.server(), access.session());
        if (status != 0) {
            utils::formatted_log_t(ERROR, "CtrlPlQX:getCtrlInfo:getCtrlProp:nRetValue:  %1% ") % status;
            const char* text = table.getErrorDesc != nullptr ? table.getErrorDesc(status) : nullptr;
            // The error text is read as a hexadecimal number and becomes the product code of the
            // message; without a text the code is 0. The method then carries on, so the client
            // gets the message together with the other members.
            const long code = text == nullptr ? 0 : utils::Conversion::hexStringto_int(text);
            answers::productCodeFirst(access.response(), static_cast<unsigned int>(code), access.requestUri());
        } else {
            if (isSet(&info, ci::supportPdSpindownAtShutdown)) {
                // True as soon as the spindown field is nonzero; the object next to it breaks the
                // same field down by kind of drive. A field of 4 gives true here and, below, true
                // for SATA solid-state drives alone.
                properties["enablePdSpindownAtShutdown"] = json::Boolean(isSet(extended, ext::spindown));
                json::Object& spindown = properties["pdSpindownAtShutdown"];
                recordjson::writeMembers(spindown, extended, sizeof extended, SPINDOWN_KINDS);
                if (isSet(&info, ci::supportPCIe))
                    recordjson::writeMembers(spindown, extended, sizeof extended, SPINDOWN_NVME);
            }
            // The member changes its type: a number where thermal polling is supported, the text
            // "N/A" where it is not. Clients have to handle both, and neither appears when the
            // extended read failed.
            if (isSet(&info, ci::supportNvmeThermalPoll))
                properties["NVMeThermalPollIntervalInSec"] =
                    static_cast<double>(records::get(extended, ext::nvmeThermalPollInterval));
            else
                properties["NVMeThermalPollIntervalInSec"] = "N/A";
            if (isSet(&info, ci::supportDisableAutoSelectBootDrive))
                properties["enableAutoSelectBootDrive"] =
                    json::Boolean(!isSet(extended, ext::autoSelectBootDriveDisabled));
        }
    }

    if (!isSWRController(info)) {
        json::Object& security = properties["security"];
        security["isKeyAssigned"] = json::Boolean(isSet(&info, ci::keyAssigned));
        security["isKeyRetrieved"] = json::Boolean(!isSet(&info, ci::keyNotRetrieved));
        std::string keyId;
        const std::uint64_t binding = records::get(&info, ci::keyBinding);
        // Binding 0 is "NONE", so there is no key to ask for and keyId stays an empty string, just
        // as it does when the read fails.
        if (binding != 0) {
            unsigned char buffer[256] = {};
            // The text may fill the whole buffer without a terminator, so its length is searched
            // for within the buffer's size only.
            if (table.getKeyIDForDevice(id, 0, THE_CONTROLLER_ITSELF, buffer, access.server(), access.session()) == 0)
                keyId = std::string(reinterpret_cast<const char*>(buffer), strnlen(reinterpret_cast<const char*>(buffer), sizeof buffer));
        }
        security["keyId"] = keyId;
        // An unknown binding gives an empty string; the member is always there, unlike
        // "personality" above, which is left out.
        security["keyBinding"] = binding < sizeof KEY_BINDINGS / sizeof KEY_BINDINGS[0] ? KEY_BINDINGS[binding] : "";
    }

    const std::uint64_t nodes = records::get(&info, ci::clusterNodes);
    // A single node forms no cluster, so the "cluster" object exists only from two nodes on.
    if (nodes > 1) {
        const std::string clusterId = clusterIdText(info.bytes + ci::clusterId.offset);
        json::Object& cluster = properties["cluster"];
        cluster["id"] = clusterId;
        cluster["displayId"] = clusterId;
        cluster["topology"] = "HA";
        cluster["clusterNodes"] = static_cast<double>(nodes);
        json::Object& status = cluster["status"];
        status["isPeerPresent"] = json::Boolean(isSet(&info, ci::peerPresent));
        // The record stores mismatches, while the answer speaks of compatibility. The flags from
        // here to the security key are therefore turned round; isPeerPresent is not.
        status["isPeerCompatible"] = json::Boolean(!isSet(&info, ci::peerIncompatible));
        status["isHWCompatible"] = json::Boolean(!isSet(&info, ci::hwIncompatible));
        status["isFWCompatible"] = json::Boolean(!isSet(&info, ci::fwIncompatible));
        status["isSettingsCompatible"] = json::Boolean(!isSet(&info, ci::settingsIncompatible));
        status["isSecurityKeyMatched"] = json::Boolean(!isSet(&info, ci::securityKeyMismatch));
        status["FWMode"] = "";
    }
    return true;
}

// ------------------------------------------------------------ firmware, settings, schedules

namespace {

namespace fc = records::qx_flash_component;
namespace comps = records::qx_image_components;

// Selectors of the image-component read: the running components, and
// those a flash left waiting for the next reset.
const std::uint8_t RUNNING_COMPONENTS = 1;
// The number is passed to the command layer as the selector, so the two constants are not
// interchangeable with a count or an index.
const std::uint8_t WAITING_COMPONENTS = 2;

struct ComponentName {
    const char* entry;
    const char* backupId;  // null: not listed among the backup components
    const char* activeId;  // null: not listed among the active components
};
// Two firmware names can lead to one id: NVDATA and NVDT both become "NVDATA", BOOT and BTBL both
// "BOOT". PACKAGE and PBLP have no active id because writeImageComponents builds the active
// package and PSOC entries from the information record; listing them here as well would show them
// twice.
const ComponentName COMPONENT_NAMES[] = {
    {"APP", "FW", "FW"},           {"BIOS", "BIOS", "BIOS"},       {"PCLI", nullptr, "PCLI"},
    {"BCON", "BCON", "BCON"},      {"NVDATA", "NVDATA", "NVDATA"}, {"NVDT", "NVDATA", "NVDATA"},
    {"BOOT", "BOOT", "BOOT"},      {"BTBL", "BOOT", "BOOT"},       {"PACKAGE", "PACKAGE", nullptr},
    {"PBLP", "PSOC", nullptr},
};

// The comparison is exact, including upper and lower case. Null means that the name is not known,
// and callers leave such a component out.
const ComponentName* componentNamed(const std::string& name)
{
    for (const ComponentName& n : COMPONENT_NAMES)
        if (name == n.entry) return &n;
    return nullptr;
}

// Date, "T", time, "Z", each piece only while the text stays within 63
// characters.
std::string componentDate(const unsigned char* entry)
{
    // A date of "Mar 05 2024" and a time of "10:20:30" give "Mar 05 2024T10:20:30Z". A piece that
    // would exceed the limit is dropped whole and not cut, and shorter pieces after it may still
    // be added. With both texts empty the result is "TZ".
    std::string text;
    for (const std::string& piece :
         {recordjson::rawText(entry, fc::buildDate), std::string("T"), recordjson::rawText(entry, fc::buildTime),
          std::string("Z")})
        if (text.size() + piece.size() <= 63) text += piece;
    return text;
}

// A component list the command layer allocated, given back on every path.
struct ComponentList {
    _COMMAND_HELPER_INFO& table;
    // The command layer writes the allocated list straight into this member. It has to be released
    // before the same object is used for another read, or the first list would be lost.
    _QX_FLASH_COMP_INFO* list = nullptr;
    explicit ComponentList(_COMMAND_HELPER_INFO& t) : table(t) {}
    ~ComponentList() { release(); }
    void release()
    {
        table.freeImageCompListMem(list);
        // Setting the pointer to null keeps the destructor from giving the same list back twice
        // after an explicit release.
        list = nullptr;
    }
    const unsigned char* bytes() const { return reinterpret_cast<const unsigned char*>(list); }
    // The entries the list claims and holds both.
    std::uint32_t entries() const
    {
        if (list == nullptr) return 0;
        const std::uint64_t size = records::get(bytes(), comps::totalSize);
        // A size no larger than the header leaves no room for entries; testing that first avoids
        // an unsigned subtraction wrapping to a huge number. A list that claims five entries but
        // has bytes for three yields three.
        const std::uint64_t room = size > comps::HEADER_SIZE ? (size - comps::HEADER_SIZE) / fc::SIZE : 0;
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(records::get(bytes(), comps::count), room));
    }
    // There is no check here: the index has to be below entries(), which is 0 when no list is
    // held.
    const unsigned char* entry(std::uint32_t i) const { return bytes() + comps::HEADER_SIZE + fc::SIZE * i; }
};

}  // namespace

// The caller passes the id already mapped to its public name, since the entry itself carries the
// firmware's name. Only backup components go through here; active ones are written by hand in
// writeImageComponents and have no "resetRequired".
void ControllerPluginQX::fillImageComponetItem(std::string& id, const _QX_FLASH_COMP_INFO& entry, json::Object& item,
                                               bool resetRequired)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "fillImageComponetItem");
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&entry);
    item["id"] = id;
    item["build"] = recordjson::rawText(bytes, fc::version);
    item["date"] = componentDate(bytes);
    item["description"] = "";
    item["resetRequired"] = json::Boolean(resetRequired);
}

// The codes are single bits, so this names one algorithm at a time. A combination such as 3 and
// the value 0 both give "Unknown"; a mask would have to be split into its bits before the call.
std::string ControllerPluginQX::getAsymmetricAlgorithmName(std::uint8_t code)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getAsymmetricAlgorithmName");
    switch (code) {
    case 1: return "TPM_ALG_RSASSA_2048";
    case 2: return "TPM_ALG_RSAPSS_2048";
    case 4: return "TPM_ALG_RSASSA_3072";
    case 8: return "TPM_ALG_RSAPSS_3072";
    case 16: return "TPM_ALG_ECDSA_ECC_NIST_P256";
    case 32: return "TPM_ALG_RSASSA_4096";
    case 64: return "TPM_ALG_RSAPSS_4096";
    case 128: return "TPM_ALG_ECDSA_ECC_NIST_P384";
    default: return "Unknown";
    }
}

// Single bits again, but only up to 32: codes 64 and 128, which name algorithms in the asymmetric
// list, are "Unknown" here.
std::string ControllerPluginQX::getHashAlgorithmName(std::uint8_t code)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getHashAlgorithmName");
    switch (code) {
    case 1: return "TPM_ALG_SHA_256";
    case 2: return "TPM_ALG_SHA_384";
    case 4: return "TPM_ALG_SHA_512";
    case 8: return "TPM_ALG_SHA3_256";
    case 16: return "TPM_ALG_SHA3_384";
    case 32: return "TPM_ALG_SHA3_512";
    default: return "Unknown";
    }
}

// Besides the component lists it fills controllerProperties, which the caller hands on to
// writeBootAndSchedules. A failed read of those properties is the one thing that ends the answer;
// failed component or driver version reads leave their parts out or empty.
bool ControllerPluginQX::writeImageComponents(ControllerAccess& access, const _QX_CTRL_INFO& info,
                                              _QX_CTRL_PROP& controllerProperties, json::Object& properties,
                                              Status& ended)
{
    _COMMAND_HELPER_INFO& table = access.table();
    const std::uint32_t id = access.controllerId();
    const bool softwareRaid = isSWRController(info);

    // Components waiting for a reset are the backup ones; without any, the
    // running ones stand in for them and need no reset.
    {
        ComponentList list(table);
        // Asking for the waiting components comes first, as they are the ones a reset would bring
        // into use.
        int status = table.getImageComponentInfo(id, &list.list, WAITING_COMPONENTS, access.server(), access.session());
        if (status == 0 && isSet(&info, ci::supportDualFWImage)) {
            bool resetRequired = true;
            if (list.entries() == 0) {
                // The empty list still belongs to the command layer and has to be returned before
                // the second read overwrites the pointer.
                list.release();
                status = table.getImageComponentInfo(id, &list.list, RUNNING_COMPONENTS, access.server(),
                                                     access.session());
                utils::formatted_log_t(DEBUG, "CtrlPlQX:getCtrlInfo:getImageComponentInfo:nRetValue: %1%") % status;
                // The running components are already active, so the reset mark must not be set
                // when they stand in for waiting ones.
                resetRequired = false;
            }
            if (status == 0) {
                utils::formatted_log_t(DEBUG, "CtrlPlQX:getCtrlInfo:pQXInactiveCompInfoList->count  %1%") %
                    list.entries();
                json::Array backup;
                for (std::uint32_t i = 0; i < list.entries(); ++i) {
                    const std::string name = componentName(list.entry(i));
                    utils::formatted_log_t(DEBUG, "CtrlPlQX:getCtrlInfo:strImageName:%1%") % name;
                    const ComponentName* mapped = componentNamed(name);
                    // Two cases are skipped alike: a name that is not in the table, and one such
                    // as PCLI that is listed there but not among the backups.
                    if (mapped == nullptr || mapped->backupId == nullptr) continue;
                    std::string mappedId = mapped->backupId;
                    // Each entry writes every member of its item.
                    json::Object item;
                    fillImageComponetItem(mappedId, *reinterpret_cast<const _QX_FLASH_COMP_INFO*>(list.entry(i)),
                                          item, resetRequired);
                    backup.Insert(std::move(item));
                }
                if (!softwareRaid) properties["backupImageComponents"] = std::move(backup);
            }
        }
    }

    json::Array active;
    std::string packageDate = "N/A";
    // The record's count is capped at the places its component array has.
    const std::uint64_t running =
        std::min<std::uint64_t>(records::get(&info, ci::activeComponentCount), ci::activeComponents.count);
    for (std::uint32_t i = 0; i < running; ++i) {
        const unsigned char* entry = info.bytes + ci::activeComponents.entry(i);
        const std::string name = componentName(entry);
        utils::formatted_log_t(DEBUG, "CtrlPlQX:getCtrlInfo:strImageName:%1%") % name;
        const ComponentName* mapped = componentNamed(name);
        if (mapped == nullptr || mapped->activeId == nullptr) continue;
        json::Object item;
        item["id"] = mapped->activeId;
        item["build"] = recordjson::rawText(entry, fc::version);
        std::string date = componentDate(entry);
        // The package has no date of its own in the record, so it takes the date of the "APP"
        // component. The copy is made before the text is moved into the item on the next line;
        // without such a component the date stays "N/A".
        if (name == "APP") packageDate = date;
        item["date"] = std::move(date);
        item["description"] = "";
        active.Insert(std::move(item));
    }
    if (!softwareRaid) {
        json::Object package;
        package["id"] = "PACKAGE";
        package["build"] = recordjson::rawText(&info, ci::packageVersion);
        package["date"] = packageDate;
        package["description"] = "";
        // The package can be added only after the loop, because its date is found there.
        active.Insert(std::move(package));
    }
    if (isSet(&info, ci::psocPresent)) {
        json::Object psoc;
        psoc["id"] = "PSOC";
        psoc["build"] = utils::Conversion::U16ToHexString(static_cast<unsigned short>(records::get(&info, ci::psocFwVersion)));
        psoc["date"] = "";
        psoc["description"] = "";
        active.Insert(std::move(psoc));
    }

    std::memset(&controllerProperties, 0, sizeof controllerProperties);
    const int status = table.getControllerProp(id, &controllerProperties, access.server(), access.session());
    if (status != 0) {
        // Without these properties the boot region here and the SES association later would be
        // guesses from a zeroed record, so the answer ends.
        ended = access.commandFailed(status, "CtrlPlQX:getCtrlInfo:getCtrlProp:nRetValue:  %1% ");
        return false;
    }
    // The active list was built for software RAID as well, but it is shown for hardware
    // controllers only.
    if (!softwareRaid) {
        properties["imageComponents"] = std::move(active);
        properties["currentFWBootRegion"] =
            isSet(&controllerProperties, records::qx_ctrl_prop::runsPrimaryRegion) ? "PRIMARY" : "SECONDARY";
    }
    unsigned char driver[records::qx_driver_version::SIZE] = {};
    std::string driverVersion;
    // A driver version that cannot be read is answered as an empty string and does not end the
    // request.
    if (table.getDriverVersion(id, driver, access.server(), access.session()) == 0)
        driverVersion = utils::Conversion::U8ArrayToString(driver + records::qx_driver_version::version.offset,
                                                           records::qx_driver_version::version.width);
    properties["driverVersion"] = driverVersion;
    return true;
}

namespace {

// {member, field, decoder} and whether a software-RAID controller shows it.
struct SettingRow {
    recordjson::Member member;
    bool everyKind;
};

// A decoder with the signature the member tables expect. It tests the field for any nonzero value
// and does not need the context.
json::UnknownElement byteSet(const void* record, const recordjson::Member& row, const recordjson::Context&)
{
    return json::Boolean(records::get(record, row.field) != 0);
}

void writeSettings(json::Object& out, const _QX_CTRL_INFO& info, bool softwareRaid, const SettingRow* rows,
                   std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        if (rows[i].everyKind || !softwareRaid)
            out[rows[i].member.key] = rows[i].member.decoding.decode(&info, rows[i].member, recordjson::Context());
}

// Takes the number of rows from the array's type, so a row added to a table is written without a
// count to maintain.
template <std::size_t N>
void writeSettings(json::Object& out, const _QX_CTRL_INFO& info, bool softwareRaid, const SettingRow (&rows)[N])
{
    writeSettings(out, info, softwareRaid, rows, N);
}

const bool EVERY_KIND = true, NOT_SOFTWARE_RAID = false;

// Rows with flagClear read a "disable" field: a set disableAutoRebuild gives enableAutoRebuild
// false. The battery warning is the one row here that software RAID does not show.
const SettingRow SPARE_SETTINGS[] = {
    {{"enableAutoRebuild", ci::disableAutoRebuild, flagClear}, EVERY_KIND},
    {{"enableBatteryWarning", ci::disableBatteryWarning, flagClear}, NOT_SOFTWARE_RAID},
    {{"restoreHotSpareOnInsertion", ci::restoreHotSpareOnInsertion, byteSet}, EVERY_KIND},
    {{"maintainDriveFailHistory", ci::maintainPdFailHistory, byteSet}, EVERY_KIND},
    {{"abortConsistencyCheckOnError", ci::abortCcOnError, byteSet}, EVERY_KIND},
};
// The first five rows apply to both kinds of controller, the rest to hardware controllers only.
// NCQ is kept as a "disabled" flag in the record and is turned round by its decoder.
const SettingRow ON_OFF_SETTINGS[] = {
    {{"enableCopyBack", ci::copyBack, recordjson::flag}, EVERY_KIND},
    {{"enableHDDAutoCopyBackOnSMARTError", ci::smartCopyBackHdd, recordjson::flag}, EVERY_KIND},
    {{"enableSSDAutoCopyBackOnSMARTError", ci::smartCopyBackSsd, recordjson::flag}, EVERY_KIND},
    {{"correctUnconfiguredAreasDuringPR", ci::prCorrectUnconfigured, recordjson::flag}, EVERY_KIND},
    {{"enableNCQ", ci::ncqDisabled, flagClear}, EVERY_KIND},
    {{"enableSecretKeyControl", ci::secretKeyControl, recordjson::flag}, NOT_SOFTWARE_RAID},
    {{"enableSSDPatrolRead", ci::ssdPatrolRead, recordjson::flag}, NOT_SOFTWARE_RAID},
    {{"allowBootWithPinnedCache", ci::bootWithPinnedCache, recordjson::flag}, NOT_SOFTWARE_RAID},
    {{"enableJBOD", ci::jbodEnabled, recordjson::flag}, NOT_SOFTWARE_RAID},
    {{"enableConfigAutoBalance", ci::configAutoBalance, recordjson::flag}, NOT_SOFTWARE_RAID},
    {{"useGlobalSparesForEmergency", ci::emergencyGlobalSpares, recordjson::flag}, NOT_SOFTWARE_RAID},
    {{"useUnconfigureForEmergency", ci::emergencyUnconfigured, recordjson::flag}, NOT_SOFTWARE_RAID},
    {{"enableProtection", ci::protectionEnabled, recordjson::flag}, NOT_SOFTWARE_RAID},
    {{"useEmergencySparesOnSMARTError", ci::emergencySmartSpares, recordjson::flag}, NOT_SOFTWARE_RAID},
    {{"enableScsiUnmap", ci::enableScsiUnmap, flagClear}, NOT_SOFTWARE_RAID},
};
const recordjson::Member OPERATION_RATES[] = {
    {"rebuildPercentage", ci::rebuildRate, recordjson::number},
    {"patrolReadPercentage", ci::patrolReadRate, recordjson::number},
    {"bgiPercentage", ci::bgiRate, recordjson::number},
    {"ccPercentage", ci::ccRate, recordjson::number},
};
// Separate from the other rates because it is written only if the controller supports a
// reconstruction rate.
const recordjson::Member RECONSTRUCTION_RATE[] = {
    {"reconPercentage", ci::reconRate, recordjson::number},
};
// The hot-spare flag is stored as "disabled" and turned round, while the one for unconfigured
// drives is stored the way it is shown.
const recordjson::Member POWER_SAVING[] = {
    {"enableSpinDownUnconfigured", ci::spinDownUnconfigured, recordjson::flag},
    {"enableSpinDownHS", ci::spinDownHsDisabled, flagClear},
    {"spinDownTimeInMin", ci::spinDownTime, recordjson::number},
    {"maxSpinupDirectAttachedDriveCount", ci::spinupDriveCount, recordjson::number},
    {"spinupDelayDirectAttachedDriveInSec", ci::spinupDelay, recordjson::number},
    {"maxSpinupEnclDriveCount", ci::spinupEnclDriveCount, recordjson::number},
    {"spinupDelayEnclDriveInSec", ci::spinupEnclDelay, recordjson::number},
};

const char* const COERCION_MODES[] = {"NONE", "128MB", "1GB"};
const char* const LOAD_BALANCE_MODES[] = {"AUTO", "NONE"};

// A code beyond the texts writes no member at all, in contrast to codeOrEmpty further down, which
// gives an empty string. The bound comes from the array, so adding a text is enough to support a
// further code.
template <std::size_t N>
void writeCoded(json::Object& out, const char* key, std::uint64_t code, const char* const (&texts)[N])
{
    if (code < N) out[key] = texts[code];
}

// The codes are not consecutive: 3, for example, has no text. Null tells the caller to leave the
// policy list empty, which differs from the policy "NONE" of code 254.
const char* powerSavingPolicyText(std::uint64_t code)
{
    switch (code) {
    case 0: return "DEFAULT";
    case 1: return "AUTO";
    case 2: return "max";
    case 4: return "NO-CACHE";
    case 8: return "T10";
    case 254: return "NONE";
    default: return nullptr;
    }
}

}  // namespace

// Issues no command of its own: everything comes from the two records the caller has read, so it
// cannot fail. Settings that do not apply to software RAID are filtered by the marks in the
// tables.
void ControllerPluginQX::writeSettingsAndPowerSaving(const _QX_CTRL_INFO& info, const _QX_MFC_DEFAULTS& defaults,
                                                     json::Object& properties)
{
    const bool softwareRaid = isSWRController(info);
    properties["predFailPollIntervalInSec"] = static_cast<double>(records::get(&info, ci::predFailPollInterval));
    json::Object& rates = properties["operationRate"];
    recordjson::writeMembers(rates, &info, sizeof info, OPERATION_RATES);
    // On a controller without this support the member is missing and not 0, so a client can tell
    // the two apart.
    if (isSet(&info, ci::supportReconRate)) recordjson::writeMembers(rates, &info, sizeof info, RECONSTRUCTION_RATE);
    properties["cacheFlushIntervalInSec"] = static_cast<double>(records::get(&info, ci::cacheFlushInterval));
    writeCoded(properties, "coercionMode", records::get(&info, ci::coercionMode), COERCION_MODES);
    writeSettings(properties, info, softwareRaid, SPARE_SETTINGS);
    writeCoded(properties, "loadBalanceMode", records::get(&info, ci::loadBalanceMode), LOAD_BALANCE_MODES);
    writeSettings(properties, info, softwareRaid, ON_OFF_SETTINGS);
    properties["enableDriveActivityLED"] =
        json::Boolean(records::get(&defaults, records::qx_mfc_defaults::driveActivityLed) != 0);

    json::Object& power = properties["powerSaving"];
    recordjson::writeMembers(power, &info, sizeof info, POWER_SAVING);
    json::Array policy;
    if (const char* text = powerSavingPolicyText(records::get(&info, ci::powerSavingPolicy)))
        policy.Insert(json::String(text));
    power["default"]["powerSavingPolicy"] = std::move(policy);
    // This member and the next are constants and do not reflect a setting of the controller.
    power["disableVirtualDrivePowerSavingAfterMidnightInMin"] = 0.0;
    power["disableVirtualDrivePowerSavingIntervalInHours"] = 0.0;

    if (!softwareRaid) {
        json::Array tuners;
        // The mode is one number, but the answer is a list with at most one entry. A mode other
        // than 0 or 1 gives an empty list.
        switch (records::get(&defaults, records::qx_mfc_defaults::perfTunerMode)) {
        case 0: tuners.Insert(json::String("BEST-IOPS")); break;
        case 1: tuners.Insert(json::String("LEAST-LATENCY")); break;
        default: break;
        }
        properties["perfTunersMode"] = std::move(tuners);
    }
}

namespace {

// All bits set. As a number it is also larger than a week, so intervalText has to test for it
// before the test for "MONTHLY".
const std::uint32_t CONTINUOUSLY = 0xFFFFFFFF;
const std::uint32_t DAY = 86400, WEEK = 604800;

// Turns a number of seconds into a word. Only the exact values 86400 and 604800 are "DAILY" and
// "WEEKLY". 2592000 (30 days) is more than a week and gives "MONTHLY"; 3600 and other values below
// a week give "HOURLY", including 0.
const char* intervalText(std::uint32_t seconds)
{
    if (seconds == CONTINUOUSLY) return "CONTINUOUSLY";
    if (seconds == DAY) return "DAILY";
    if (seconds == WEEK) return "WEEKLY";
    if (seconds > WEEK) return "MONTHLY";
    return "HOURLY";
}

// Here the member is always written and an unknown code shows as an empty string; writeCoded
// leaves the member out instead.
template <std::size_t N>
const char* codeOrEmpty(std::uint64_t code, const char* const (&texts)[N])
{
    return code < N ? texts[code] : "";
}

const char* const BOOT_MODES[] = {"USER", "COE", "HCOE", "HSM"};
const char* const VERBOSE_MODES[] = {"NORMAL", "MINIMAL", "VERBOSE"};
const char* const PATROL_READ_MODES[] = {"AUTO", "MANUAL", "DISABLED"};
const char* const CONSISTENCY_CHECK_MODES[] = {"DISABLED", "SEQUENTIAL", "CONCURRENT"};
// The index of "DISABLED" in the patrol read modes. The consistency check has it at index 0, so
// the two constants must not be swapped.
const std::uint64_t PATROL_READ_DISABLED = 2;
const std::uint64_t CONSISTENCY_CHECK_DISABLED = 0;

const char* ekmStatusText(std::uint64_t code)
{
    switch (code) {
    case 0: return "UNKNOWN";
    case 1: return "BOOT-AGENT-OK";
    case 2: return "BOOT-AGENT-NOT-SUPPORTED";
    case 4: return "BOOT-AGENT-FAILED";
    case 8: return "BOOT-AGENT-UNCONFIGURED";
    case 16: return "EKMC-PRESENT";
    default: return "";
    }
}

std::string startTimeText(std::uint64_t seconds) { return utils::DateTime::getRFC3339Time(static_cast<long>(seconds)); }

}  // namespace

// Every part stands for itself: a failed BIOS or patrol read leaves its object out, and a failed
// consistency check read gives an object with mode "DISABLED". The controller properties come from
// writeImageComponents, which has to run earlier.
void ControllerPluginQX::writeBootAndSchedules(ControllerAccess& access, const _QX_CTRL_INFO& info,
                                               const _QX_CTRL_PROP& controllerProperties, json::Object& properties)
{
    _COMMAND_HELPER_INFO& table = access.table();
    const std::uint32_t id = access.controllerId();
    const bool softwareRaid = isSWRController(info);

    unsigned char bios[records::qx_bios_data::SIZE];
    // The buffer is read only inside this branch, after the command has succeeded in filling it.
    if (table.getControllerBIOSData(id, bios, access.server(), access.session()) == 0) {
        namespace bd = records::qx_bios_data;
        json::Object& out = properties["bios"];
        out["bootDeviceType"] = records::get(bios, bd::bootDeviceType) != 0 ? "PHYSICAL" : "VIRTUAL";
        out["bootDeviceId"] = static_cast<double>(records::get(bios, bd::bootDeviceId));
        // The record holds a "hide" flag and the answer an "expose" one, hence the comparison with
        // 0.
        out["exposeVirtualDrives"] = json::Boolean(records::get(bios, bd::hideVirtualDrives) == 0);
        out["bootMode"] = codeOrEmpty(records::get(bios, bd::bootMode), BOOT_MODES);
        out["verboseMode"] = codeOrEmpty(records::get(bios, bd::verboseMode), VERBOSE_MODES);
        const std::uint64_t exposed = records::get(bios, bd::maxExposedDevices);
        // Both 0 and 1 mean no limit and give "ALL". A larger number is written as text too, so 16
        // becomes "16" and the member keeps one type.
        out["maxExposedDevices"] = exposed <= 1 ? std::string("ALL") : std::to_string(exposed);
        out["EKMStatus"] = ekmStatusText(records::get(bios, bd::ekmStatus));
        out["enableAutoSelectBootDevice"] = json::Boolean(records::get(bios, bd::autoSelectBootDevice) != 0);
    }
    if (!softwareRaid)
        properties["SESAssociationTypeInMultiPathConfig"] =
            isSet(&controllerProperties, records::qx_ctrl_prop::sesByPort) ? "PORT" : "LUN";

    // A failed extended read leaves its settings to the basic record, as it
    // leaves the start and the frequency: a zeroed record would report
    // settings the controller does not have.
    const bool extendedSchedules = isSet(&info, ci::supportMaxExtLDs);
    // The schedules mostly start at the same controller time, whose
    // conversion to local time is the dear part: it is converted once.
    std::uint64_t convertedStart = 0;
    std::string convertedText;
    bool converted = false;
    const auto startText = [&](std::uint64_t seconds) {
        // The extra flag is needed because convertedStart begins at 0, which could also be a start
        // time that is asked for; without it, a first request for 0 would return the empty initial
        // text.
        if (!converted || seconds != convertedStart) {
            convertedText = startTimeText(seconds);
            convertedStart = seconds;
            converted = true;
        }
        return convertedText;
    };
    {
        namespace pr = records::qx_pr_props;
        namespace prx = records::qx_pr_props_ext;
        unsigned char basic[pr::SIZE] = {};
        unsigned char extended[prx::SIZE] = {};
        // The basic record has to be readable for the schedule to appear at all; the extended one
        // only refines it.
        if (table.getPatrolReadProperties(id, basic, access.server(), access.session()) == 0) {
            json::Object& patrol = properties["schedule"]["patrolRead"];
            patrol["iterationCompleted"] = 0.0;
            patrol["state"] = "READY";
            // The mode shown comes from the basic record even when the extended one was read,
            // while the test below looks at the mode of whichever record is used for the settings.
            patrol["mode"] = codeOrEmpty(records::get(basic, pr::mode), PATROL_READ_MODES);
            std::uint64_t start = records::get(basic, pr::nextStart);
            std::uint64_t frequency = records::get(basic, pr::interval);
            bool fromExtended = false;
            if (extendedSchedules &&
                table.getPatrolReadPropertiesEXT(id, extended, access.server(), access.session()) == 0) {
                start = records::get(extended, prx::nextStart);
                frequency = records::get(extended, prx::interval);
                fromExtended = true;
            }
            // The settings are read with the basic record's field positions from either record.
            // That requires mode, concurrency and options to lie at the same place in both; only
            // the start and the interval have positions of their own.
            const unsigned char* settings = fromExtended ? extended : basic;
            if (records::get(settings, pr::mode) != PATROL_READ_DISABLED) {
                patrol["maxConcurrency"] = static_cast<double>(records::get(settings, pr::maxConcurrency));
                // Compared with exactly 1, so another nonzero option value does not count as
                // including solid-state drives.
                patrol["isIncludeSSD"] = json::Boolean(records::get(settings, pr::options) == 1);
                patrol["interval"] = intervalText(static_cast<std::uint32_t>(frequency));
            }
            // Written even for a disabled patrol read, unlike the consistency check below, whose
            // start time appears only when it is enabled.
            patrol["startTime"] = startText(start);
        }
    }
    {
        namespace cc = records::qx_cc_schedule;
        namespace ccx = records::qx_cc_schedule_ext;
        unsigned char basic[cc::SIZE] = {};
        unsigned char extended[ccx::SIZE] = {};
        json::Object& check = properties["schedule"]["consistencyCheck"];
        // In contrast to the patrol read, a failed read still gives an answer: the check is
        // reported as disabled, without concurrency, interval or start.
        if (table.getCCScheduleProperties(id, basic, access.server(), access.session()) != 0) {
            check["iterationCompleted"] = 0.0;
            check["mode"] = "DISABLED";
        } else {
            std::uint64_t start = records::get(basic, cc::nextStart);
            std::uint64_t frequency = records::get(basic, cc::interval);
            bool fromExtended = false;
            if (extendedSchedules &&
                table.getCCSchedulePropertiesEXT(id, extended, access.server(), access.session()) == 0) {
                start = records::get(extended, ccx::nextStart);
                frequency = records::get(extended, ccx::interval);
                fromExtended = true;
            }
            check["iterationCompleted"] = 0.0;
            check["mode"] = codeOrEmpty(records::get(basic, cc::mode), CONSISTENCY_CHECK_MODES);
            // As with the patrol read, mode and concurrency are taken with the basic field
            // positions from either record, so their places in the two layouts have to agree.
            const unsigned char* settings = fromExtended ? extended : basic;
            if (records::get(settings, cc::mode) != CONSISTENCY_CHECK_DISABLED) {
                check["maxConcurrency"] = static_cast<double>(records::get(settings, cc::maxConcurrency));
                check["interval"] = intervalText(static_cast<std::uint32_t>(frequency));
                check["startTime"] = startText(start);
            }
        }
    }

    if (!softwareRaid) {
        if (isSet(&info, ci::psocPresent)) {
            json::Object& psoc = properties["pSoc"];
            const auto hex16 = [&](const records::Field& f) {
                return utils::Conversion::U16ToHexString(static_cast<unsigned short>(records::get(&info, f)));
            };
            // One buffer serves the chemistry and then the part number. It is sized for the part
            // number, so the chemistry field must not be wider than that.
            unsigned char text[ci::psocPartNumber.width];
            psoc["fwVersion"] = hex16(ci::psocFwVersion);
            psoc["hardwareVersion"] = hex16(ci::psocHwVersion);
            std::memcpy(text, info.bytes + ci::psocChemistry.offset, ci::psocChemistry.width);
            psoc["deviceChemistry"] = utils::Conversion::U8ArrayToString(text, ci::psocChemistry.width);
            // The chemistry is given whenever the chip is present, the part number only when the
            // controller says it can report one.
            if (isSet(&info, ci::supportPSoCPartInfo)) {
                std::memcpy(text, info.bytes + ci::psocPartNumber.offset, ci::psocPartNumber.width);
                psoc["partNumber"] = utils::Conversion::U8ArrayToString(text, ci::psocPartNumber.width);
            }
        }
    }
    utils::formatted_log_t(DEBUG, "CtrlPlQX:getControllerInfo:isSWR: %1% ") % softwareRaid;
    if (!softwareRaid) {
        const bool capture = isSet(&info, ci::supportSODPLCapture);
        utils::formatted_log_t(DEBUG, "CtrlPlQX:getControllerInfo:supportSODPLCapture: %1% ") % capture;
        // A controller that cannot capture these logs has no member at all, so false means that
        // capturing is supported but off.
        if (capture) {
            const bool on = isSet(&info, ci::captureSodPlLogs);
            utils::formatted_log_t(DEBUG, "CtrlPlQX:getControllerInfo:captureSODPLLogs: %1% ") % on;
            properties["SODPLCapture"] = json::Boolean(on);
        }
    }
}

// Only writes text: no link is checked for having anything behind it. Links of parts that software
// RAID lacks are left out for it.
void ControllerPluginQX::writeLinks(const std::string& serverId, const std::string& controllerText, bool softwareRaid,
                                    json::Object& uriList)
{
    // member is the key in the answer and path the last segment of the address. They differ for
    // the events, which are found under "eventhistory". everyKind false leaves the link out for
    // software RAID.
    struct Link {
        const char* member;
        const char* path;
        bool everyKind;
    };
    static const Link LINKS[] = {
        {"physicalDevices", "physicalDevices", true},
        {"enclosures", "enclosures", false},
        {"driveGroups", "driveGroups", true},
        {"virtualDrives", "virtualDrives", true},
        {"freeSpaces", "freeSpaces", true},
        {"configuration", "configuration", true},
        {"foreignConfiguration", "foreignConfiguration", false},
        {"spares", "spares", true},
        {"events", "eventhistory", true},
        {"connectors", "connectors", false},
        {"energypack", "energypack", false},
        {"alarm", "alarm", false},
        {"phys", "phys", false},
        {"configurationService", "configurationService", true},
        {"operations", "operations", true},
    };
    const std::string base = uris::controller(serverId, controllerText);
    // Every controller of a list writes these: each link is built in one
    // allocation.
    const auto below = [&base](const char* path) {
        std::string uri;
        // One more than the two lengths makes room for the slash between them.
        uri.reserve(base.size() + 1 + std::strlen(path));
        uri.append(base).append(1, '/').append(path);
        return uri;
    };
    for (const Link& link : LINKS)
        if (link.everyKind || !softwareRaid) uriList[link.member] = below(link.path);
    // This link leads up to the server and not below the controller, so it cannot be a row of the
    // table.
    uriList["systemdetail"] = uris::server(serverId);
    if (!softwareRaid) uriList["lanes"] = below("lanes");
}

// ------------------------------------------------------------ classification

bool ControllerPluginQX::isSWRController(const _QX_CTRL_INFO& info)
{
    // Every section of an answer asks: the name is compared in a copy on
    // the stack, not on the heap.
    char name[ci::productName.width + 1];
    const char* start = reinterpret_cast<const char*>(records::at(&info, ci::productName.offset));
    // A name that fills the whole field has no terminator, so the search is bounded by the field's
    // width; the buffer's extra byte leaves room for the one added below.
    const std::size_t length = strnlen(start, ci::productName.width);
    std::memcpy(name, start, length);
    name[length] = '\0';
    return records::isSoftwareRaidProduct(name);
}

// The first match decides, so the order is part of the result. A controller with both ssmPresent
// and memory is "NQX" and not "QX", and the product name is compared only if none of the three
// flags is set. What is left is "iQX".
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
// Tags above this value are large resources with a two-byte length. The walk in walkResources ends
// at the first tag that is not above it.
const unsigned char TAG_LARGE_LIMIT = 0x80;
// Keywords "V0" to "V7" follow the read-only tag in the fixed layout; the
// values of "V2" and "V3" are the serial texts.
const int FIXED_KEYWORDS = 8;

// Accepts the letter in upper or lower case; for 'V' the second comparison works out as 'v'. The
// expected letter has to be passed in upper case.
bool sameLetter(unsigned char c, char upper) { return c == upper || c == upper - 'A' + 'a'; }

// The low byte comes first: the bytes 0x10 and 0x01 give 0x0110, which is 272.
std::uint16_t littleEndian16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// Mode 0: answers true on the first field that is not where the layout
// puts it, or that reaches past the area.
bool parseFixedLayout(const unsigned char* area, json::Array& serials)
{
    const std::size_t size = ControllerPluginQX::VPD_AREA_SIZE;
    std::size_t position = 0;
    // Three bytes are needed before the length behind the tag may be read. The test for room
    // stands first, so the area is not touched when it fails.
    if (position + 3 > size || area[position] != TAG_IDENTIFIER) return true;
    // Steps over the tag, the two length bytes and the identifier text: with a length of 20 the
    // next tag is expected at position 23. If the length points past the area, the following test
    // catches it.
    position += 3 + littleEndian16(area + position + 1);
    if (position + 3 > size || area[position] != TAG_READ_ONLY) return true;
    // The length of the read-only resource is stepped over without being used; the layout itself
    // says which fields come next.
    position += 3;
    for (int keyword = 0; keyword < FIXED_KEYWORDS; ++keyword) {
        if (position + 3 > size) return true;
        // The keywords have to come in order, V0 first and V7 last. A missing or swapped one makes
        // the whole layout fail, and parseRegion then tries the walk.
        if (!sameLetter(area[position], 'V') || area[position + 1] != '0' + keyword) return true;
        const std::size_t length = area[position + 2];
        if (position + 3 + length > size) return true;
        if (keyword == 2 || keyword == 3) {
            const char* value = reinterpret_cast<const char*>(area + position + 3);
            // The text ends at the first zero byte or at the field's length. It is added at once,
            // so a failure further on leaves it in the array.
            serials.Insert(json::String(std::string(value, strnlen(value, length))));
        }
        position += 3 + length;
    }
    if (position + 4 > size || !sameLetter(area[position], 'R') || !sameLetter(area[position + 1], 'V')) return true;
    // Four bytes: the two letters, the length byte and one byte of data. Any more data would shift
    // the end tag and fail the next test.
    position += 4;
    if (position >= size || area[position] != TAG_END_WITH_LENGTH) return true;
    return false;
}

// Modes 1 and 2: the identifier, then large resources up to the end tag.
bool walkResources(const unsigned char* area, json::Array& serials)
{
    const std::size_t size = ControllerPluginQX::VPD_AREA_SIZE;
    // Without the identifier tag the area is taken as not programmed, which is logged and reported
    // as a failure.
    if (area[0] != TAG_IDENTIFIER) {
        utils::formatted_log_t(ERROR, "VPD information is not programmed on this controller");
        return true;
    }
    std::size_t identifier = littleEndian16(area + 1);
    // Limits how far an implausible length can move the start: the walk begins at position 258 at
    // the latest.
    if (identifier > 255) identifier = 255;
    std::size_t position = 3 + identifier;
    while (position < size) {
        const unsigned char tag = area[position];
        // A small tag ends the walk. Only the end tag 0x78 makes it a success; serials found
        // before another one stay in the array although the result is a failure.
        if (tag <= TAG_LARGE_LIMIT) return tag != TAG_END;
        if (position + 3 > size) break;
        const std::size_t length = littleEndian16(area + position + 1);
        const std::size_t data = position + 3;
        // A resource that claims more than the area holds is parsed up to the area's end. The
        // position still moves by the full length, which then ends the loop.
        const std::size_t inside = data + length > size ? size - data : length;
        ControllerPluginQX::VpdParseResTag(static_cast<std::uint16_t>(inside), area + data, serials);
        position = data + length;
    }
    // Reaching the end of the area without an end tag is no failure here, unlike in the fixed
    // layout.
    return false;
}

}  // namespace

// Returns true on failure, the opposite of parseRegion. A missing area is a failure, while an
// unknown mode does nothing and returns false. The unnamed flag pointer is not used, so callers
// may pass null.
bool ControllerPluginQX::getFormattedData(const unsigned char* area, int mode, bool*, json::Array& serials)
{
    if (area == nullptr) return true;
    if (mode == 0) return parseFixedLayout(area, serials);
    if (mode == 1 || mode == 2) return walkResources(area, serials);
    return false;
}

// Walks the fields of one resource, each made of two keyword letters, a length byte and the value.
// The bytes 'S', '1', 4, "ABCD" add "ABCD" and move on by 7. Only S1 and S2 are collected, and the
// letters are compared in upper case only.
void ControllerPluginQX::VpdParseResTag(std::uint16_t length, const unsigned char* data, json::Array& serials)
{
    std::size_t offset = 0;
    while (offset + 3 <= length) {
        const unsigned char first = data[offset];
        const unsigned char second = data[offset + 1];
        const std::uint16_t count = data[offset + 2];
        // A length byte can reach 255 and the copy adds a terminator, so the room has to be at
        // least 256 bytes.
        unsigned char value[VPD_VALUE_ROOM] = {};
        // A value that runs past the resource is not copied. For S1 or S2 an empty text is added,
        // and the offset then lies beyond the length, so the loop ends.
        const bool inside = offset + 3 + count <= length;
        if (inside) VpdParseStrCpy(value, data + offset + 3, count);
        offset += 3 + count;
        if (first == 'R' && second == 'V') continue;
        if (first == 'S' && (second == '1' || second == '2'))
            serials.Insert(json::String(utils::Conversion::U8ArrayToString(value, inside ? count : 0)));
    }
}

// The destination needs room for count plus one byte, because the terminator is written behind the
// value. Nothing is checked here; the caller makes sure of it.
void ControllerPluginQX::VpdParseStrCpy(unsigned char* destination, const unsigned char* source, std::uint16_t count)
{
    std::memcpy(destination, source, count);
    destination[count] = 0;
}

// ------------------------------------------------------------ clock

// The controller's clock, read past the cache. The record holds the
// calendar year both ways, so that a clock in step compares equal with the
// host's and the set writes what this read reports.
Status ControllerPluginQX::getControllerTime(const RestParams& params, const json::Object&, json::Object& response)
{
    namespace ts = records::qx_time_stamp;
    ControllerAccess access(*this, params, response);
    OpenSteps steps;
    steps.listed = false;
    if (!access.open(steps)) return access.refusal();
    unsigned char record[ts::SIZE] = {};
    const int status =
        access.table().getCurrentControllerTime(access.controllerId(), record, access.server(), access.session());
    // A kind of controller that keeps no clock refuses the read: no failure.
    if (status != 0)
        return access.commandFailed(status, "CtrlPlQX:getControllerTime:getCurrentCtrlTime:nRetValue:  %1% ",
                                    status == records::qx_time_stamp::NOT_TAKEN ? DEBUG : ERROR);
    // The fields are passed on as the controller keeps them, with no conversion between time zones
    // and with the month counted from 1.
    response["year"] = static_cast<unsigned>(records::get(record, ts::year));
    response["month"] = static_cast<unsigned>(records::get(record, ts::month));
    response["day"] = static_cast<unsigned>(records::get(record, ts::day));
    response["hour"] = static_cast<unsigned>(records::get(record, ts::hour));
    response["min"] = static_cast<unsigned>(records::get(record, ts::minute));
    response["second"] = static_cast<unsigned>(records::get(record, ts::second));
    return answers::success(response);
}

// Sets the controller's clock to the host's local time.
Status ControllerPluginQX::setControllerTime(const RestParams& params, const json::Object&, json::Object& response)
{
    namespace ts = records::qx_time_stamp;
    ControllerAccess access(*this, params, response);
    OpenSteps steps;
    steps.listed = false;
    if (!access.open(steps)) return access.refusal();
    // The time comes from AnswerInputs and not from the system call directly, so that whatever
    // supplies the answers' inputs supplies this clock as well.
    const std::time_t now = utils::AnswerInputs::now();
    std::tm local{};
    localtime_r(&now, &local);
    unsigned char record[ts::SIZE] = {};
    // The C library counts years from 1900 and months from 0, the controller's record uses
    // calendar numbers: 124 becomes 2024 and month 2 becomes 3. The remaining fields need no
    // shift.
    records::put(record, ts::year, static_cast<unsigned>(local.tm_year + 1900));
    records::put(record, ts::month, static_cast<unsigned>(local.tm_mon + 1));
    records::put(record, ts::day, static_cast<unsigned>(local.tm_mday));
    records::put(record, ts::hour, static_cast<unsigned>(local.tm_hour));
    records::put(record, ts::minute, static_cast<unsigned>(local.tm_min));
    records::put(record, ts::second, static_cast<unsigned>(local.tm_sec));
    utils::formatted_log_t(DEBUG, "CtrlPlQX:setCtrlTime:System's Time: Year %1% Month %2% Date %3% Hour %4% Min %5% "
                                  "Sec %6% ") %
        local.tm_year % local.tm_mon % local.tm_mday % local.tm_hour % local.tm_min % local.tm_sec;
    const int status = access.table().setControllerTime(access.controllerId(), record, access.server(), access.session());
    if (status != 0) {
        // A clock that was not set is logged as critical with the controller's id, in addition to
        // the message commandFailed writes with the status alone.
        utils::formatted_log_t(CRITICAL, " CtrlPlQX:setCtrlTime:setCtrlTime: %1%,nRetValue:%2%") %
            access.controllerId() % static_cast<unsigned>(status);
        return access.commandFailed(status, "CtrlPlQX:setCtrlTime:setCtrlTime:nRetValue:  %1% ");
    }
    return answers::success(response);
}

}  // namespace plugins
