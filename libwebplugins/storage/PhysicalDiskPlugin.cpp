// One older-generation physical drive and the drive lists of a
// controller. Every drive answer is the same element, built by
// fillPhysicalDeviceResponse from the controller and drive records; the
// list answers are that element per drive, so a list entry and the
// single-drive answer always agree.

#include "libwebplugins/storage/PhysicalDiskPlugin.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <utility>
#include <vector>

#include "libctlstore/Records.h"
#include "libsysbase/AppException.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/FreshReads.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/StringHelper.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/CommandLists.h"
#include "libwebplugins/kit/ControllerAccess.h"
#include "libwebplugins/kit/HealthUtility.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/ReportDownloads.h"
#include "libwebplugins/kit/RecordJson.h"
#include "libwebplugins/storage/DriveGroupFrame.h"
#include "libwebplugins/storage/EnclosureRecords.h"
#include "libwebplugins/storage/PhysicalDiskShared.h"

namespace plugins {

namespace {

using namespace records;
using namespace routes;
using namespace physicaldisk;
typedef PhysicalDiskPlugin::Status Status;

// These three are the statuses this plugin answers with by name. A refusal from ControllerAccess
// or from commandFailed brings its own status, so a handler may return something other than these.
const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
const Status BAD_REQUEST = http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
const Status SERVER_ERROR = http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;

const char* const THIS_FILE = "libwebplugins/PhysicalDiskPlugin";
// Compared with the ddfInterface field in two places: in getPDInquiryData it selects the ATA
// identify read, and in the support answer it sets "sata".
const unsigned SATA_INTERFACE = 3;
const std::uint8_t BACKPLANE_ENCLOSURE = 3;
// fillPhysicalDeviceResponse passes this as the enclosure type, so that getPDInquiryData skips its
// backplane branch and reads the product of a real drive. It has the same number as
// UNKNOWN_TEMPERATURE, but the two are used for unrelated fields.
const std::uint8_t NO_ENCLOSURE = 255;
// This value has two uses. In a drive record it means that no temperature is known, so none is
// written. As the volatileValue argument of fillPhysicalDeviceResponse it makes that method skip
// the temperature altogether, which a request can bring about with volatile=255.
const std::uint8_t UNKNOWN_TEMPERATURE = 255;
// This is 536870912 bytes. The suffix ull makes the product 64 bits wide, the same as the coerced
// byte count it is compared with.
const std::uint64_t SMALLEST_USABLE_BYTES = 512ull * 1024 * 1024;

// The routes in their order: the drive and its support answer, the
// global-spare PUT, the operation list, the descriptors and their
// requests, the lists, then the later operations in pairs (the security
// request ahead of its descriptor).
const Route<PhysicalDiskPlugin> PHYSICAL_DISK_ROUTES[] = {
    {GET, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/physicalDevices/{physical_device_id}", SESSION,
     PLUGIN_HANDLER(PhysicalDiskPlugin, getPhysicalDiskInfo)},
    {GET, "/1.0/controller/gen7/{controller_id}/physicaldevice/{physical_device_id}/support_", SESSION,
     PLUGIN_HANDLER(PhysicalDiskPlugin, getPhysicalDiskSupportInfo)},
    {PUT, "/1.0/controller/gen7/{controller_id}/physicaldevice/{physical_device_id}", SESSION,
     PLUGIN_HANDLER(PhysicalDiskPlugin, setGlobalSpare)},
    {GET, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/physicalDevices/{physical_device_id}/operations",
     SESSION, PLUGIN_HANDLER(PhysicalDiskPlugin, getPhysicalDiskOperations)},
    {GET,
     "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/physicalDevices/{physical_device_id}/operations/"
     "REBUILD",
     SESSION, PLUGIN_HANDLER(PhysicalDiskPlugin, getPhysicalDiskRebuildOperation)},
    {GET,
     "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/physicalDevices/{physical_device_id}/operations/"
     "COPYBACK",
     SESSION, PLUGIN_HANDLER(PhysicalDiskPlugin, getPhysicalDiskCopyBackOperation)},
    {GET,
     "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/physicalDevices/{physical_device_id}/operations/"
     "STATE-CHANGE",
     SESSION, PLUGIN_HANDLER(PhysicalDiskPlugin, getPhysicalDiskStateChangeOperation)},
    {GET,
     "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/physicalDevices/{physical_device_id}/operations/CLEAR",
     SESSION, PLUGIN_HANDLER(PhysicalDiskPlugin, getPhysicalDiskClearOperation)},
    {GET,
     "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/physicalDevices/{physical_device_id}/operations/LOCATE",
     SESSION, PLUGIN_HANDLER(PhysicalDiskPlugin, getPhysicalDiskLocateOperation)},
    {GET,
     "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/physicalDevices/{physical_device_id}/operations/"
     "REMOVAL",
     SESSION, PLUGIN_HANDLER(PhysicalDiskPlugin, getPhysicalDiskRemovalOperation)},
    {GET,
     "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/physicalDevices/{physical_device_id}/operations/SPARE",
     SESSION, PLUGIN_HANDLER(PhysicalDiskPlugin, getPhysicalDiskSpareOperation)},
    {GET,
     "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/physicalDevices/{physical_device_id}/operations/ERASE",
     SESSION, PLUGIN_HANDLER(PhysicalDiskPlugin, getPhysicalDiskEraseOperation)},
    {POST,
     "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/physicalDevices/{physical_device_id}/operations/"
     "REBUILD",
     SESSION, PLUGIN_HANDLER(PhysicalDiskPlugin, setPhysicalDiskRebuildOperation), "START STOP PAUSE RESUME"},
    {POST,
     "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/physicalDevices/{physical_device_id}/operations/"
     "COPYBACK",
     SESSION, PLUGIN_HANDLER(PhysicalDiskPlugin, setPhysicalDiskCopyBackOperation), "START STOP PAUSE RESUME"},
    {POST,
     "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/physicalDevices/{physical_device_id}/operations/"
     "STATE-CHANGE",
     SESSION, PLUGIN_HANDLER(PhysicalDiskPlugin, setPhysicalDiskStateChangeOperation), "START"},
    {POST,
     "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/physicalDevices/{physical_device_id}/operations/CLEAR",
     SESSION, PLUGIN_HANDLER(PhysicalDiskPlugin, setPhysicalDiskClearOperation), "START STOP"},
    {POST,
     "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/physicalDevices/{physical_device_id}/operations/LOCATE",
     SESSION, PLUGIN_HANDLER(PhysicalDiskPlugin, setPhysicalDiskLocateOperation), "START STOP"},
    {POST,
     "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/physicalDevices/{physical_device_id}/operations/"
     "REMOVAL",
     SESSION, PLUGIN_HANDLER(PhysicalDiskPlugin, setPhysicalDiskRemovalOperation), "PREPARE UNDO"},
    {POST,
     "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/physicalDevices/{physical_device_id}/operations/SPARE",
     SESSION, PLUGIN_HANDLER(PhysicalDiskPlugin, setPhysicalDiskSpareOperation), "CREATE REMOVE"},
    {POST,
     "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/physicalDevices/{physical_device_id}/operations/ERASE",
     SESSION, PLUGIN_HANDLER(PhysicalDiskPlugin, setPhysicalDiskEraseOperation), "START STOP"},
    {GET,
     "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/physicalDevices/{physical_device_id}/operations/"
     "PATROL-READ",
     SESSION, PLUGIN_HANDLER(PhysicalDiskPlugin, getPhysicalDiskPatrolReadOperation)},
    {POST,
     "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/physicalDevices/{physical_device_id}/operations/"
     "SECURITY",
     SESSION, PLUGIN_HANDLER(PhysicalDiskPlugin, setPhysicalDiskSecurityOperation), "ENABLE"},
    {GET,
     "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/physicalDevices/{physical_device_id}/operations/"
     "SECURITY",
     SESSION, PLUGIN_HANDLER(PhysicalDiskPlugin, getPhysicalDiskSecurityOperation)},
    {GET, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/physicalDevices", SESSION | KEPT,
     PLUGIN_HANDLER(PhysicalDiskPlugin, getPhysicalDeviceList)},
    {GET, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/drivegroups/{drivegroup_id}/physicaldevices",
     SESSION, PLUGIN_HANDLER(PhysicalDiskPlugin, getDriveGroupPhysicalDevices)},
    {GET,
     "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/physicalDevices/{physical_device_id}/operations/"
     "INITIALIZATION",
     SESSION, PLUGIN_HANDLER(PhysicalDiskPlugin, getPhysicalDiskInitOp)},
    {POST,
     "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/physicalDevices/{physical_device_id}/operations/"
     "INITIALIZATION",
     SESSION, PLUGIN_HANDLER(PhysicalDiskPlugin, setPhysicalDiskInitOp), "START STOP FAST RESUME PAUSE"},
    {GET,
     "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/physicalDevices/{physical_device_id}/operations/"
     "MARK-MISSING",
     SESSION, PLUGIN_HANDLER(PhysicalDiskPlugin, getPhysicalDiskMarkMissingOperation)},
    {POST,
     "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/physicalDevices/{physical_device_id}/operations/"
     "MARK-MISSING",
     SESSION, PLUGIN_HANDLER(PhysicalDiskPlugin, setPhysicalDiskMarkMissingOperation), "SET"},
    {GET,
     "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/physicalDevices/{physical_device_id}/operations/"
     "REPLACE-MISSING",
     SESSION, PLUGIN_HANDLER(PhysicalDiskPlugin, getPhysicalDiskReplaceMissingOperation)},
    {POST,
     "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/physicalDevices/{physical_device_id}/operations/"
     "REPLACE-MISSING",
     SESSION, PLUGIN_HANDLER(PhysicalDiskPlugin, setPhysicalDiskReplaceMissingOperation), "SET"},
    {GET,
     "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/physicalDevices/{physical_device_id}/operations/REPORT",
     SESSION, PLUGIN_HANDLER(PhysicalDiskPlugin, getPhysicalDiskReport)},
    {POST,
     "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/physicalDevices/{physical_device_id}/operations/REPORT",
     SESSION | ANY_LEVEL, PLUGIN_HANDLER(PhysicalDiskPlugin, downloadPhysicalDiskReport), "DOWNLOAD"},
    {GET,
     "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/physicalDevices/{physical_device_id}/operations/"
     "SANITIZE",
     SESSION, PLUGIN_HANDLER(PhysicalDiskPlugin, getPhysicalDiskSanitizeOperation)},
    {POST,
     "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/physicalDevices/{physical_device_id}/operations/"
     "SANITIZE",
     SESSION, PLUGIN_HANDLER(PhysicalDiskPlugin, setPhysicalDiskSanitizeOperation), "START STOP"},
};

// The bytes of a field up to its first NUL, every non-printable
// character a blank.
std::string printable(std::string text)
{
    // The text is taken by value, so the replacement works on a copy and the caller's string keeps
    // its bytes. The replacement is one blank for one character, which keeps the columns of
    // fixed-width fields in place.
    utils::StringHelper::replacePrintableChar(text, " ");
    return text;
}


// Gives the answers' common shape for a measured value, such as {"value": 35, "unit": "C"}.
// Temperatures, remaining life and used percentages all go through here, so a change of shape
// reaches each of them.
json::Object valueWithUnit(double value, const char* unit)
{
    json::Object pair;
    pair["value"] = value;
    pair["unit"] = unit;
    return pair;
}

// Reads a query value as one byte. Missing or non-numeric text gives 0, because atoi finds no
// digits, so an absent option and an option of 0 are the same. Larger numbers keep their low eight
// bits: "256" becomes 0 and "257" becomes 1.
std::uint8_t lowByte(const std::string& text) { return static_cast<std::uint8_t>(std::atoi(text.c_str())); }

// The controller's auto-configuration option; 0 when it has none or the
// read fails. status gives the read's result (0 when nothing was read).
unsigned autoConfigOption(_COMMAND_HELPER_INFO& table, std::uint32_t controllerId, const _QX_CTRL_INFO& info,
                          const std::string& server, const std::string& session, int& status)
{
    // Set before the early return below, so the caller has a defined status even when the
    // controller has no auto-configuration and no command is sent.
    status = 0;
    unsigned char record[qx_auto_cfg::SIZE] = {};
    // A controller without the capability gives option 0 with status 0, which looks the same as a
    // successful read of option 0. A caller that must tell the two apart has to test
    // autoConfigCapable itself, as the drive list does before it logs.
    if (get(&info, qx_ctrl_info::autoConfigCapable) == 0) return 0;
    status = table.getControllerAutoConfig(controllerId, record, server.c_str(), session.c_str(), 0, 0,
                                           std::uint32_t(get(&info, qx_ctrl_info::supportNoneModeParams)), 0);
    // The record is used only after a successful read. A failure gives option 0 and leaves the
    // reason in status, so callers can go on with the default and decide for themselves whether to
    // log.
    return status == 0 ? unsigned(get(record, qx_auto_cfg::option)) : 0;
}


namespace pdm = qx_pd_info;

// The drive answers' members that are one record field each, in their
// places of the answer.
const recordjson::Member SPARE_KIND_MEMBERS[] = {
    {"isCommissionedSpare", pdm::commissionedSpare, recordjson::flag},
    {"isEmergencySpare", pdm::emergencySpare, recordjson::flag},
};
// Written only for a drive whose bridgePresent field is set; for other drives the answer has no
// "bridge" member at all.
const recordjson::Member BRIDGE_MEMBERS[] = {
    {"vendor", pdm::bridgeVendor, recordjson::packedText},
    {"product", pdm::bridgeProduct, recordjson::packedText},
    {"revision", pdm::bridgeRevision, recordjson::packedText},
};
// These end up under status.error of the drive answer and are written for each drive, also when
// the counts are zero.
const recordjson::Member ERROR_MEMBERS[] = {
    {"mediaErrorCount", pdm::mediaErrorCount, recordjson::number},
    {"otherErrorCount", pdm::otherErrorCount, recordjson::number},
    {"isBadBlockTableFull", pdm::badBlockTableFull, recordjson::flag},
    {"predictiveFailCount", pdm::predictiveFailCount, recordjson::number},
};
// The support answer's record fields, as their numbers.
const recordjson::Member SUPPORT_MEMBERS[] = {
    {"piType", pdm::piType, recordjson::number},       {"fdeEnabled", pdm::fdeEnabled, recordjson::number},
    {"fdeCapable", pdm::fdeCapable, recordjson::number}, {"deviceId", pdm::deviceId, recordjson::number},
    {"state", pdm::fwState, recordjson::number},        {"isForeign", pdm::ddfForeign, recordjson::number},
};

// getPDInquiryData writes these two after it has settled the product and revision.
// fillPhysicalDeviceResponse takes "vendorId" from there as the drive's "vendor", so the key must
// stay the same in both places.
const recordjson::Member INQUIRY_MEMBERS[] = {
    {"vendorId", pdm::vendorId, recordjson::packedText},
    {"info", pdm::inquiryInfo, recordjson::packedText},
};
const recordjson::Member SMART_FLAG_MEMBERS[] = {
    {"isThermalThrottled", qx_pd_smart::thermallyThrottled, recordjson::flag},
    {"isServiceable", qx_pd_smart::serviceable, recordjson::flag},
};

}  // namespace

// The operations base receives this same object, so the plugin is handed over while it is still
// being built. That is the reason to keep the body free of work that the operations side would
// depend on.
PhysicalDiskPlugin::PhysicalDiskPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy)
    : BasePlugin(command, proxy), DriveOperations(this)
{
    utils::formatted_log_t(EVERYTHING, "PhysicalDiskPlugin");
}

// Registers the route table above for this plugin. An operation becomes reachable through its row
// in that table; a handler without a row is not called by a request.
PhysicalDiskPluginProxy::PhysicalDiskPluginProxy(const launcher::PluginManager* manager)
    : PluginProxy(manager, PHYSICAL_DISK_ROUTES)
{
}

// ---- controller kind ----

bool PhysicalDiskPlugin::getControllerTypeStr(std::uint32_t controllerId, std::string& kind,
                                              const std::string& serverId, const std::string& session) const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getControllerTypeStr");
    // Without a command table for this controller generation there is nothing to ask. The method
    // answers false and leaves kind untouched, so a caller must look at the return value before it
    // uses the string.
    _COMMAND_HELPER_INFO* table = olderCommandTable(*this);
    if (table == nullptr) return false;
    // Room for four characters and a closing NUL. The array starts zeroed, so a shorter name is
    // already terminated.
    char name[5] = {};
    const int status = table->getControllerGenName(controllerId, name, serverId.c_str(), session.c_str());
    if (status != 0) {
        utils::formatted_log_t(ERROR, "PDiskPl:getCtrlTypeStr:getCtrlGenName:nRetValue:%1%") % status;
        return false;
    }
    // The command may use all five bytes. Forcing the last one to NUL before the assignment keeps
    // the string from being read past the end of the array.
    name[sizeof name - 1] = '\0';
    kind = name;
    utils::formatted_log_t(DEBUG, "PDiskPl:getCtrlTypeStr:adpType:%1%") % kind;
    return true;
}

bool PhysicalDiskPlugin::isSWRController(std::uint32_t controllerId, const std::string& serverId,
                                         const std::string& session) const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "isSWRController");
    return isSoftwareRaidController(*this, controllerId, serverId, session);
}

// ---- identity, temperature, SMART ----

void PhysicalDiskPlugin::getPDInquiryData(std::uint32_t controllerId, const std::string& serverId,
                                          const std::string& session, _COMMAND_HELPER_INFO& table, json::Object& out,
                                          const _QX_PD_INFO& info, std::uint8_t enclosureType)
{
    // Product and revision come from one of three sources: a fixed text for a backplane, the ATA
    // identify data for a SATA drive, or the inquiry fields of the drive record. The revision is
    // prepared first because both the first and the last source use it.
    const std::string revision = printable(packed(&info, qx_pd_info::productRevLevel));
    if (enclosureType == BACKPLANE_ENCLOSURE) {
        out["productID"] = "Backplane";
        out["productRevLevel"] = revision;
    } else {
        // Stays false when the drive is not SATA and also when the identify read fails. Both cases
        // then share the inquiry branch below, so a failed read costs precision but not the
        // product members.
        bool fromIdentify = false;
        if (get(&info, qx_pd_info::ddfInterface) == SATA_INTERFACE) {
            unsigned char identify[pd_records::ATA_IDENTIFY] = {};
            const auto device = std::uint16_t(get(&info, qx_pd_info::deviceId));
            if (table.getSataProductId(controllerId, device, serverId.c_str(), session.c_str(), identify) == 0) {
                // Two characters a word, the first in the high byte.
                auto words = [&](unsigned first, unsigned count) {
                    // Identify text is stored with the two characters of each word swapped in
                    // memory. For word 27 the bytes are 54 and 55, and byte 55 is taken first,
                    // then byte 54. Appending them in plain order would turn "ABCD" into "BADC".
                    std::string text;
                    for (unsigned w = first; w < first + count; ++w) {
                        text += char(identify[2 * w + 1]);
                        text += char(identify[2 * w]);
                    }
                    return printable(text);
                };
                // In the ATA identify data the model number fills words 27 to 46, which is bytes
                // 54 to 93 or 40 characters. The firmware revision fills words 23 to 26, which is
                // bytes 46 to 53 or 8 characters.
                out["productID"] = words(27, 20);
                out["productRevLevel"] = words(23, 4);
                fromIdentify = true;
            }
        }
        if (!fromIdentify) {
            out["productID"] = packed(&info, qx_pd_info::productId);
            out["productRevLevel"] = revision;
        }
    }
    // Vendor and inquiry text come from the drive record whichever source gave the product, so
    // these two members are present in each of the three cases.
    recordjson::writeMembers(out, &info, sizeof info, INQUIRY_MEMBERS);
}

void PhysicalDiskPlugin::getSerialNumber(_COMMAND_HELPER_INFO& table, std::uint32_t controllerId,
                                         std::uint16_t deviceId, std::uint16_t interfaceCode, json::Object& out,
                                         const std::string& serverId, const std::string& session)
{
    // This text doubles as the signal for "no serial number". fillPhysicalDeviceResponse compares
    // the member with "N/A" and then uses the serial number of the drive record instead, so
    // changing the text here means changing that test as well.
    std::string serial = "N/A";
    // One byte longer than the length given to the command. Since the array is zeroed, a reply
    // that fills the whole page is still followed by a NUL.
    char reply[pd_records::VPD_PAGE + 1] = {};
    const int status = table.getPhysicalDeviceSerialNumber(controllerId, deviceId, interfaceCode, reply,
                                                           pd_records::VPD_PAGE, serverId.c_str(), session.c_str());
    if (status != 0) {
        // A read that succeeds with an empty reply is treated like a failed one, except that it is
        // not logged: the member stays "N/A". The answer therefore has a serialNumber in each
        // case.
        utils::formatted_log_t(ERROR, "PDiskPl:getSerialNum:getPDSerialNum:nRetVal:%1%") % status;
    } else if (reply[0] != '\0') {
        serial = printable(std::string(reply, strnlen(reply, pd_records::VPD_PAGE)));
    }
    out["serialNumber"] = serial;
}

std::string PhysicalDiskPlugin::enclosureSerial(_COMMAND_HELPER_INFO& table, std::uint32_t controllerId,
                                                std::uint16_t deviceId, std::uint16_t interfaceCode,
                                                const std::string& serverId, const std::string& session) const
{
    // Serial numbers are kept in the plugin object per device id and interface, so drives that
    // share an enclosure cause one command between them. The controller id is not part of the key,
    // so the kept entries belong to the controller this object is answering for.
    const auto key = std::make_pair(deviceId, interfaceCode);
    const auto known = m_enclosureSerials.find(key);
    if (known != m_enclosureSerials.end()) return known->second;
    json::Object serial;
    getSerialNumber(table, controllerId, deviceId, interfaceCode, serial, serverId, session);
    // The result is stored whether or not the read succeeded. After a failure the kept text is
    // "N/A", and later calls for the same enclosure return that without asking again.
    return m_enclosureSerials[key] = answerMembers::text(serial, {"serialNumber"});
}

std::uint8_t PhysicalDiskPlugin::getPDTemperature(_COMMAND_HELPER_INFO& table, std::uint32_t controllerId,
                                                  std::uint16_t deviceId, const std::string& serverId,
                                                  const std::string& session)
{
    unsigned char reply[256] = {};
    const int status =
        table.getPhysicalDeviceTemperature(controllerId, deviceId, reply, serverId.c_str(), session.c_str());
    // The failure is logged and answered as 0 instead of being thrown. One drive whose log page
    // cannot be read therefore does not end the answer for a whole list of drives.
    if (status != 0) {
        utils::formatted_log_t(ERROR, "PDiskPl:getPDTemp:getPDTemp:nRetVal %1%") % status;
        return 0;
    }
    // The command layer fills byte 9 alone; a successful read is the
    // temperature whatever the bytes before it hold.
    return reply[9];
}

namespace {

// The answer to a failed read of the SMART or SSD record: the command
// layer's code for the status, in the request's status array.
Status readFailed(const BasePlugin& plugin, _COMMAND_HELPER_INFO& table, int status, json::Object& out)
{
    // getErrorDesc is a function pointer that a command table may leave empty, and it may also
    // return no text. Either way the product code becomes 0, while the original status is still
    // passed on. The text itself is a hexadecimal number and not a message.
    const char* text = table.getErrorDesc != nullptr ? table.getErrorDesc(status) : nullptr;
    const long product = text == nullptr ? 0 : utils::Conversion::hexStringto_int(text);
    answers::commandFailure(out, unsigned(product), status, plugin.getHTTPCommand()->getRequestURI());
    return SERVER_ERROR;
}

// A member writer for the tables below: writeMembers calls it with the record and the row, and it
// wraps the row's field in a value with its unit. The unit is fixed by the function, so a table
// chooses it by naming the writer.
json::UnknownElement celsius(const void* record, const recordjson::Member& row, const recordjson::Context&)
{
    return valueWithUnit(double(get(record, row.field)), "C");
}

json::UnknownElement percent(const void* record, const recordjson::Member& row, const recordjson::Context&)
{
    return valueWithUnit(double(get(record, row.field)), "%");
}

const recordjson::Member SMART_THRESHOLD_MEMBERS[] = {
    {"warning", qx_pd_smart::temperatureWarning, celsius},
    {"error", qx_pd_smart::temperatureError, celsius},
};

const recordjson::Member SMART_LIFE_MEMBERS[] = {
    {"current", qx_pd_smart::lifeRemaining, percent},
    {"warning", qx_pd_smart::lifeWarning, percent},
    {"error", qx_pd_smart::lifeError, percent},
};

const recordjson::Member SSD_INFO_MEMBERS[] = {
    {"lifeCurveStatus", qx_ssd_info::lifeCurveStatus, recordjson::number},
    {"lifeLeftErrorThreshold", qx_ssd_info::lifeLeftErrorThreshold, recordjson::number},
    {"ssdLifeLeft", qx_ssd_info::ssdLifeLeft, recordjson::number},
    {"temperature", qx_ssd_info::temperature, recordjson::number},
    {"temperatureErrorThreshold", qx_ssd_info::temperatureErrorThreshold, recordjson::number},
    {"temperatureWarningThreshold", qx_ssd_info::temperatureWarningThreshold, recordjson::number},
    {"lifeLeftWarningThreshold", qx_ssd_info::lifeLeftWarningThreshold, recordjson::number},
    {"location", qx_ssd_info::location, recordjson::number},
    {"flashType", qx_ssd_info::flashType, recordjson::number},
    {"cage", qx_ssd_info::cage, recordjson::number},
};

}  // namespace

// On failure the error answer is written into out and SERVER_ERROR is returned. A caller that
// builds a larger answer should therefore pass an object of its own, as fillPhysicalDeviceResponse
// does, and copy it over only when the result is OK.
Status PhysicalDiskPlugin::getPdSMARTInfo(_COMMAND_HELPER_INFO& table, std::uint32_t controllerId,
                                          std::uint16_t deviceId, json::Object& out, const std::string& serverId,
                                          const std::string& session) const
{
    unsigned char smart[qx_pd_smart::SIZE] = {};
    const int status = table.getPdSMARTInfo(controllerId, deviceId, smart, serverId.c_str(), session.c_str());
    if (status != 0) {
        utils::formatted_log_t(ERROR, "PDiskPl:getPdSMARTInfo:getPdSMARTInfo:nRetValue:  %1% ") % status;
        return readFailed(*this, table, status, out);
    }
    getSmartSummary(out, smart);
    return OK;
}

// The record is taken as a reference to an array of exact size. That keeps sizeof smart equal to
// the record's length; with a plain pointer it would be the size of the pointer, and writeMembers
// would be told the wrong length.
void PhysicalDiskPlugin::getSmartSummary(json::Object& out, const unsigned char (&smart)[qx_pd_smart::SIZE])
{
    json::Object& s = out["smart"];
    recordjson::writeMembers(s, smart, sizeof smart, SMART_FLAG_MEMBERS);
    // The error bit is tested before the warning bit, so a record with both set is reported as
    // "ERROR". With neither set the state is "NORMAL".
    s["temperatureState"] = bit(smart, qx_pd_smart::temperatureError)     ? "ERROR"
                            : bit(smart, qx_pd_smart::temperatureWarning) ? "WARNING"
                                                                          : "NORMAL";
    recordjson::writeMembers(s["temperatureThreshold"], smart, sizeof smart, SMART_THRESHOLD_MEMBERS);
    s["lifeCurve"]["value"] = get(smart, qx_pd_smart::lifeCurve);
    recordjson::writeMembers(s["timeLeft"], smart, sizeof smart, SMART_LIFE_MEMBERS);
}

// Puts its members under "smart", the same name getPdSMARTInfo uses, though the members differ:
// here they are plain numbers without units. The two should be given separate objects when both
// are wanted.
Status PhysicalDiskPlugin::getWHSSDInfo(_COMMAND_HELPER_INFO& table, std::uint32_t controllerId, std::uint16_t deviceId,
                                        json::Object& out, const std::string& serverId,
                                        const std::string& session) const
{
    unsigned char info[qx_ssd_info::SIZE] = {};
    const int status = table.getSSDInfo(controllerId, deviceId, info, serverId.c_str(), session.c_str());
    if (status != 0) {
        utils::formatted_log_t(ERROR, "PDiskPl:getWHSSDInfo:getSSDInfo:nRetValue:  %1% ") % status;
        return readFailed(*this, table, status, out);
    }
    recordjson::writeMembers(out["smart"], info, sizeof info, SSD_INFO_MEMBERS);
    return OK;
}

// ---- security ----

namespace {

// The record field says that security is not supported, while the answer's member says that it is.
// The writer turns the field round: 0 becomes true and any other value false.
json::UnknownElement notFlag(const void* record, const recordjson::Member& row, const recordjson::Context&)
{
    return json::Boolean(get(record, row.field) == 0);
}

// The left-hand names are read again by fillPhysicalDeviceResponse, which maps them to the names
// of the drive answer, for example "secured" to "isSecured" and "foreign" to "isKeyForeign".
// Renaming a row here needs the same change there.
const recordjson::Member SECURITY_MEMBERS[] = {
    {"fdeCapable", qx_pd_info::fdeCapable, recordjson::flag},
    {"fdeEnabled", qx_pd_info::fdeEnabled, recordjson::flag},
    {"isSupported", qx_pd_info::securityFwUnsupported, notFlag},
    {"secured", qx_pd_info::secured, recordjson::flag},
    {"locked", qx_pd_info::locked, recordjson::flag},
    {"foreign", qx_pd_info::securityForeign, recordjson::flag},
    {"needsEKM", qx_pd_info::needsEKM, recordjson::flag},
};

const recordjson::Member BBM_MEMBERS[] = {
    {"bbmErrCountSupported", qx_pd_info::bbmErrCountSupported, recordjson::number},
    {"bbmErrCount", qx_pd_info::bbmErrCount, recordjson::number},
};

}  // namespace

void PhysicalDiskPlugin::getPDSecurityInfo(json::Object& out, const _QX_PD_INFO& info)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getPDSecurityInfo");
    recordjson::writeMembers(out, &info, sizeof info, SECURITY_MEMBERS);
}

void PhysicalDiskPlugin::getPDBbmError(json::Object& out, const _QX_PD_INFO& info)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getPDBbmError");
    recordjson::writeMembers(out, &info, sizeof info, BBM_MEMBERS);
}

namespace {

// In the order clients read them: "locate" before "stopRebuild".
const recordjson::Member ALLOWED_OPS_MEMBERS[] = {
    {"makeOnline", qx_pd_allowed_ops::makeOnline, recordjson::number},
    {"makeOffline", qx_pd_allowed_ops::makeOffline, recordjson::number},
    {"makeFailed", qx_pd_allowed_ops::makeFailed, recordjson::number},
    {"makeBad", qx_pd_allowed_ops::makeBad, recordjson::number},
    {"makeUnconfigured", qx_pd_allowed_ops::makeUnconfigured, recordjson::number},
    {"makeSpare", qx_pd_allowed_ops::makeSpare, recordjson::number},
    {"removeSpare", qx_pd_allowed_ops::removeSpare, recordjson::number},
    {"replaceMissing", qx_pd_allowed_ops::replaceMissing, recordjson::number},
    {"markMissing", qx_pd_allowed_ops::markMissing, recordjson::number},
    {"startRebuild", qx_pd_allowed_ops::startRebuild, recordjson::number},
    {"locate", qx_pd_allowed_ops::locate, recordjson::number},
    {"stopRebuild", qx_pd_allowed_ops::stopRebuild, recordjson::number},
    {"pdClear", qx_pd_allowed_ops::pdClear, recordjson::number},
    {"foreignImportNotAllowed", qx_pd_allowed_ops::foreignImportNotAllowed, recordjson::number},
    {"startCopyBack", qx_pd_allowed_ops::startCopyBack, recordjson::number},
    {"stopCopyBack", qx_pd_allowed_ops::stopCopyBack, recordjson::number},
    {"fwDownloadNotAllowed", qx_pd_allowed_ops::fwDownloadNotAllowed, recordjson::number},
    {"reprovision", qx_pd_allowed_ops::reprovision, recordjson::number},
    {"makeSystem", qx_pd_allowed_ops::makeSystem, recordjson::number},
    {"t10PowerModeSupported", qx_pd_allowed_ops::t10PowerModeSupported, recordjson::number},
    {"suspendRebuild", qx_pd_allowed_ops::suspendRebuild, recordjson::number},
    {"resumeRebuild", qx_pd_allowed_ops::resumeRebuild, recordjson::number},
    {"suspendCopyback", qx_pd_allowed_ops::suspendCopyback, recordjson::number},
    {"resumeCopyback", qx_pd_allowed_ops::resumeCopyback, recordjson::number},
    {"startSecureEraseNonSED", qx_pd_allowed_ops::startSecureEraseNonSED, recordjson::number},
    {"stopSecureEraseNonSED", qx_pd_allowed_ops::stopSecureEraseNonSED, recordjson::number},
    {"sMARTSupported", qx_pd_allowed_ops::sMARTSupported, recordjson::number},
};

// The properties are split over three tables because nCQ appears only on request and has its place
// between piEligible and wCE. getPDProperties writes the tables one after the other, which keeps
// the order of the members with or without nCQ.
const recordjson::Member PROPERTY_MEMBERS_BEFORE_NCQ[] = {
    {"piType", qx_pd_info::piType, recordjson::number},
    {"piFormatted", qx_pd_info::piFormatted, recordjson::number},
    {"piEligible", qx_pd_info::piEligible, recordjson::number},
};
const recordjson::Member PROPERTY_NCQ[] = {
    {"nCQ", qx_pd_info::ncq, recordjson::number},
};
const recordjson::Member PROPERTY_MEMBERS_AFTER_NCQ[] = {
    {"wCE", qx_pd_info::writeCacheEnabled, recordjson::number},
    {"commissionedSpare", qx_pd_info::commissionedSpare, recordjson::number},
    {"emergencySpare", qx_pd_info::emergencySpare, recordjson::number},
    {"ineligibleForSSCD", qx_pd_info::ineligibleForSSCD, recordjson::number},
    {"ineligibleForLd", qx_pd_info::ineligibleForLd, recordjson::number},
    {"useSSEraseType", qx_pd_info::useSSEraseType, recordjson::number},
};

const recordjson::Member TIME_STAMP_MEMBERS[] = {
    {"year", qx_time_stamp::year, recordjson::number},     {"month", qx_time_stamp::month, recordjson::number},
    {"day", qx_time_stamp::day, recordjson::number},       {"hour", qx_time_stamp::hour, recordjson::number},
    {"minute", qx_time_stamp::minute, recordjson::number}, {"second", qx_time_stamp::second, recordjson::number},
};

// Only a full-access session is told what it may do; any other sees every
// operation refused.
void writeAllowedOps(json::Object& out, const _QX_PD_ALLOWED_OPS& ops, bool fullAccess)
{
    // A session without full access gets the same members read from a zeroed record. The shape of
    // the answer stays the same for everyone, and clients need not handle missing members. Both
    // records are of the same type, so sizeof ops fits either of them.
    const _QX_PD_ALLOWED_OPS none = {};
    recordjson::writeMembers(out, fullAccess ? &ops : &none, sizeof ops, ALLOWED_OPS_MEMBERS);
}

}  // namespace

void PhysicalDiskPlugin::getPDAllowedOps(json::Object& out, const _QX_PD_ALLOWED_OPS& ops) const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getPDAllowedOps");
    const http::HTTPCommand* command = getHTTPCommand();
    // Without a command or a session cookie nothing is written, so out keeps no trace of the
    // operations. That differs from a known session with limited access, which gets the full set
    // of members as zeros.
    if (command == nullptr || command->getSessionCookie() == nullptr) return;
    writeAllowedOps(out, ops, fullAccess(*this));
}

// Turns the drive's firmware state into a health state with its error entries. The state is looked
// up by number alone. An entry is built from the English health specification, and a problem with
// that specification ends in a status and not in an exception for the caller.
Status PhysicalDiskPlugin::getPDHealthJson(const _QX_PD_INFO& info, json::Object& out, std::string uri)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getPDHealthJson");
    try {
        HealthUtility health;
        json::Object spec;
        health.getHealthSpecbyLocale("en", spec);
        json::Array critical;
        json::Array needAttention;
        // Builds one error entry from the specification entry named by key and adds it to the
        // given list. The uri becomes part of the entry. This step may throw when the
        // specification lacks the key, which the handlers below catch.
        auto entry = [&](json::Array& into, const char* key) {
            json::Object error;
            json::Array params;
            health.formJsonForErrorInfo(spec, error, key, params, uri, "PHYSICAL-DEVICE", json::Object());
            into.Insert(error);
        };
        // The six numbers that share "OPTIMAL" are the same ones fillPhysicalDeviceResponse tests
        // before it asks for the health. If a state is added to or taken from one list, the other
        // has to follow, or a drive would be judged differently in the two places.
        switch (get(&info, qx_pd_info::fwState)) {
        case 0:
        case 2:
        case 20:
        case 24:
        case 32:
        case 64:
            out["state"] = "OPTIMAL";
            break;
        case 1:
            out["state"] = "NEED-ATTENTION";
            entry(needAttention, "5");
            break;
        case 16:
            out["state"] = "CRITICAL";
            entry(critical, "3");
            break;
        case 17:
            out["state"] = "CRITICAL";
            entry(critical, "4");
            break;
        // A state outside the list sets no "state" member. The two detail lists below are still
        // written, both empty, so a reader must allow for a health object without a state.
        default:
            break;
        }
        // Both lists are written for every state that gets here, so an optimal drive carries two
        // empty lists. If building an entry throws, this point is not reached, and out may hold a
        // state without details; the returned status tells the caller.
        out["details"]["critical"] = critical;
        out["details"]["needAttention"] = needAttention;
        return OK;
    } catch (const utils::InputException& e) {
        utils::formatted_log_t(ERROR, "PDiskPl:getPDHealthJson:%1%") % e.what();
        return BAD_REQUEST;
    } catch (const utils::PluginException& e) {
        utils::formatted_log_t(ERROR, "PDiskPl:getPDHealthJson:%1%") % e.what();
        return SERVER_ERROR;
    } catch (const json::Exception& e) {
        // A health specification that cannot be read or lacks an entry.
        utils::formatted_log_t(ERROR, "PDiskPl:getPDHealthJson:%1%") % e.what();
        return SERVER_ERROR;
    }
}

// The caller decides through ncq whether the nCQ member is shown: exactly 1 writes it and any
// other value leaves it out. The value written comes from the drive record and not from the
// argument.
void PhysicalDiskPlugin::getPDProperties(json::Object& out, const _QX_PD_INFO& info, unsigned short ncq)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getPDProperties");
    recordjson::writeMembers(out, &info, sizeof info, PROPERTY_MEMBERS_BEFORE_NCQ);
    if (ncq == 1) recordjson::writeMembers(out, &info, sizeof info, PROPERTY_NCQ);
    recordjson::writeMembers(out, &info, sizeof info, PROPERTY_MEMBERS_AFTER_NCQ);
}

void PhysicalDiskPlugin::getTimeStamp(json::Object& out, const _QX_TIME_STAMP& stamp)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getTimeStamp");
    recordjson::writeMembers(out, &stamp, sizeof stamp, TIME_STAMP_MEMBERS);
}

// ---- the drive JSON ----

void PhysicalDiskPlugin::fillPhysicalDeviceResponse(json::Object& P, json::Object& links, const std::string& uriPrefix,
                                                    const std::string& driveUri, _COMMAND_HELPER_INFO& table,
                                                    std::uint32_t controllerId, std::uint16_t deviceId,
                                                    const std::string& serverId, const std::string& session,
                                                    std::uint8_t internalCall, std::uint8_t volatileValue) const
{
    namespace pd = qx_pd_info;
    namespace ci = qx_ctrl_info;
    // These pointers stay valid for the whole method because serverId and session are references
    // that nothing here modifies.
    const char* server = serverId.c_str();
    const char* sid = session.c_str();

    // Without the controller record most decisions below have no basis, so a failure is thrown and
    // not skipped. The method returns no status; its callers in this plugin run inside
    // exceptionsAnswered, which turns the exception into an answer. The same holds for the drive
    // record read next.
    _QX_CTRL_INFO ctrl = {};
    int status = table.getControllerInfo(controllerId, &ctrl, server, sid);
    if (status != 0) {
        utils::formatted_log_t(ERROR, "PDiskPl:fillPDResponse:getCtrlInfo:nRetVal:%1%") % status;
        throw utils::PluginException(THIS_FILE, __LINE__, "getControllerInfo failed", 1);
    }
    P["displayId"] = std::to_string(deviceId);
    P["deviceId"] = deviceId;
    _QX_PD_INFO info = {};
    status = table.getPhysicalDeviceInfo(controllerId, deviceId, &info, server, sid);
    if (status != 0) {
        utils::formatted_log_t(ERROR, "PDiskPl:fillPDResponse:getPDInfo:nRetVal:%1%") % status;
        throw utils::PluginException(THIS_FILE, __LINE__, "getPhysicalDeviceInfo failed", 1);
    }
    // The status is only logged. A failed read leaves option at 0, and the drive is still
    // answered, with "exposedAs" worked out from that default.
    int autoStatus = 0;
    const unsigned option = autoConfigOption(table, controllerId, ctrl, serverId, session, autoStatus);
    utils::formatted_log_t(DEBUG, "PDiskPl:fillPDResponse:getCtrlAutoConfig:nRetVal:%1%") % autoStatus;

    const unsigned interfaceCode = unsigned(get(&info, pd::ddfInterface));
    json::Object& type = P["type"];
    type["scsi"] = getDeviceType(info);
    type["interface"] = getInterfaceType(info);
    type["media"] = getMediaType(info);
    type["isSecurityCapable"] = bit(&info, pd::fdeCapable);

    std::string kind;
    const bool kindKnown = getControllerTypeStr(controllerId, kind, serverId, session);

    // The connectors stay zeroed unless the controller is one of the two kinds named below. They
    // are handed to getEnclosureLocation either way, so it has to cope with an empty record.
    _QX_SAS_CONNECTORS connectors = {};
    if (kindKnown && (kind == "QX" || kind == "IT")) {
        status = table.getSASConnectors(controllerId, &connectors, server, sid);
        if (status != 0) {
            utils::formatted_log_t(ERROR, "PDiskPl:fillPDResponse:getSASConnectors:nRetVal:%1% ") % status;
            // The failed command may have written part of the record. Resetting it gives
            // getEnclosureLocation the same empty record as a controller that was not asked,
            // instead of a half-filled one.
            connectors = _QX_SAS_CONNECTORS();
        }
    }

    const auto enclosureId = std::uint16_t(get(&info, pd::enclDeviceId));
    // A drive behind an enclosure gets an "enclosure" object, and a directly attached one gets
    // "directAttached" with just its connector. The two members exclude each other, so a client
    // can tell the cases apart by which one is present.
    if (enclosureId != DIRECT_ATTACHED) {
        json::Object E;
        // Enclosure details that cannot be read leave an empty "enclosure" object, and the rest of
        // the drive is still answered. The member's presence still shows that the drive is not
        // directly attached.
        if (getEnclosureInfo(E, controllerId, enclosureId, serverId, session, table, info) != 0) {
            P["enclosure"] = json::Object();
        } else {
            // Q refers to the properties inside E and is not a copy. The location written into it
            // further down is therefore seen by the loop that copies the named members, and that
            // step has to come before the loop.
            json::Object& Q = E["enclosure"]["properties"];
            json::Object S;
            S["deviceId"] = enclosureId;
            json::Array connectorList;
            // For an SGPIO enclosure the connector and its status are already among the
            // enclosure's properties. For other types they are worked out by getEnclosureLocation,
            // which also supplies the location. In both cases "connectors" is a list with one
            // entry.
            if (answerMembers::text(Q, {"type"}) == "SGPIO") {
                connectorList.Insert(Q["connectors"]);
                S["connectors"] = connectorList;
                S["connectionStatus"] = Q["connectionStatus"];
            } else {
                json::Object L;
                getEnclosureLocation(L, info, connectors, ctrl, serverId, session, controllerId, table);
                connectorList.Insert(L["connector"]);
                S["connectors"] = connectorList;
                S["connectionStatus"] = L["connectionStatus"];
                Q["location"] = L["enclosureLocation"];
            }
            for (const char* name : {"position", "location", "vendor", "product", "revision", "serialNumber", "type"})
                S[name] = Q[name];
            // These two are copied only when the enclosure information holds them, so their
            // absence is kept visible and not replaced by an empty value.
            if (Q.Has("subType")) S["subType"] = Q["subType"];
            if (Q.Has("box")) S["box"] = Q["box"];
            P["enclosure"] = S;
        }
    } else {
        json::Object L;
        getEnclosureLocation(L, info, connectors, ctrl, serverId, session, controllerId, table);
        P["directAttached"]["connector"] = L["connector"];
    }

    P["slot"] = std::to_string(get(&info, pd::slotNumber));
    const std::string exposed = getPDExposedBehavior(info, option);
    utils::formatted_log_t(DEBUG, "PDiskPl:fillPDResponse:getPDExposedBehavior(qxPDInfo,qxConfigParam):%1%") % exposed;
    P["exposedAs"] = exposed;
    P["state"] = getPDState(info);
    P["powerState"] = getPDPowerState(info);
    const bool foreign = bit(&info, pd::ddfForeign);
    P["isForeign"] = foreign;
    // Importability makes sense only for a foreign drive, so a native drive lacks this member. The
    // record holds the opposite statement, that import is not allowed, which is why the bit is
    // negated.
    if (foreign) P["isForeignImportable"] = !bit(&info, pd::foreignImportNotAllowed);

    // Both start as false, so if the controller record cannot be read again the drive shows isNCQ
    // as false and has no "writeCache" member. Unlike the first read of that record, a failure
    // here does not end the answer.
    bool supportWCE = false;
    bool supportNCQ = false;
    if (table.getControllerInfo(controllerId, &ctrl, server, sid) == 0) {
        supportWCE = bit(&ctrl, ci::supportWCE);
        supportNCQ = bit(&ctrl, ci::supportNCQ);
    }

    P["isInShieldState"] = isPDShileded(info);
    json::Object& shield = P["shieldInfo"];
    shield["counter"] = get(&info, pd::shieldCounter);
    // No calendar has a month 0, so a zero month stands for a diagnosis that has not completed,
    // and the text is "N/A". Otherwise the fields are padded to two digits, a month of 3 being
    // written as "03", in the ISO 8601 form with a closing Z.
    if (get(&info, pd::shieldMonth) != 0) {
        char when[40];
        std::snprintf(when, sizeof when, "%4d-%02d-%02dT%02d:%02d:%02dZ", int(get(&info, pd::shieldYear)),
                      int(get(&info, pd::shieldMonth)), int(get(&info, pd::shieldDay)), int(get(&info, pd::shieldHour)),
                      int(get(&info, pd::shieldMinute)), int(get(&info, pd::shieldSecond)));
        shield["lastDiagCompletionTime"] = when;
    } else {
        shield["lastDiagCompletionTime"] = "N/A";
    }
    // One field serves three places: isTransportReady here, isReadyForRemoval further down, and
    // the reason given to internal callers for a drive that cannot be used.
    const bool readyForRemoval = get(&info, pd::disabledForRemoval) != 0;
    P["isTransportReady"] = readyForRemoval;

    const std::uint64_t fwState = get(&info, pd::fwState);
    // For these six states the health is known from the record, so the in-process health request
    // is saved for each such drive. That matters in a list, where this runs once for each drive.
    // Any other state asks for the full health with its details.
    if (fwState == 0 || fwState == 2 || fwState == 20 || fwState == 24 || fwState == 32 || fwState == 64) {
        P["health"]["state"] = "OPTIMAL";
    } else {
        json::Object device;
        device["deviceId"] = std::to_string(deviceId);
        P["health"] = inprocess::controllerHealth(*this, serverId, std::to_string(controllerId), driveUri,
                                                  "PHYSICAL-DEVICE", device);
    }

    // Paths: the phys of the controller that serve the drive's port.
    unsigned char phys[qx_sas_phy_list::SIZE] = {};
    // Stays 0 when the phy list cannot be read or when no phy matches the port. The paths below
    // then leave out "phyCount" instead of claiming a count of zero.
    unsigned phyCount = 0;
    const auto port = unsigned(get(&info, pd::connectedPortNumber));
    if (table.getControllerPhyConnectionsInfo(controllerId, phys, server, sid) == 0) {
        const std::uint64_t listed = get(phys, qx_sas_phy_list::count);
        // The loop is held by two limits: the count the record reports and the number of entries
        // the record has room for. A reported count beyond the capacity would otherwise lead to
        // reads past the end of the array.
        for (std::uint32_t i = 0; i < listed && i < qx_sas_phy_list::entries.count; ++i) {
            namespace e = qx_sas_phy_list::entry;
            // The port number of an entry counts only when its valid flag is set. Without that
            // test an unused entry with port number 0 would be counted for a drive connected to
            // port 0.
            if (get(phys, qx_sas_phy_list::entries.at(i, e::sasPortNumberValid)) != 0 &&
                get(phys, qx_sas_phy_list::entries.at(i, e::sasPortNumber)) == port)
                ++phyCount;
        }
    }
    json::Array paths;
    // A second path is shown only when the record says exactly 2. Any other count, 0 included,
    // gives one path, so the list is not empty. Both paths carry the same port number and phy
    // count and differ in their SAS address.
    const unsigned pathCount = get(&info, pd::pathCount) == 2 ? 2 : 1;
    for (unsigned i = 0; i < pathCount; ++i) {
        json::Object path;
        path["sasAddresses"] = hex(get(&info, i == 0 ? pd::sasAddress0 : pd::sasAddress1));
        path["sasPortNumber"] = port;
        if (phyCount > 0) path["phyCount"] = phyCount;
        paths.Insert(path);
    }
    P["paths"] = paths;

    json::Object inquiry;
    // Works on an object of its own because its member names differ from those of the drive
    // answer; the wanted values are copied over one by one under their new names.
    getPDInquiryData(controllerId, serverId, session, table, inquiry, info, NO_ENCLOSURE);
    P["vendor"] = inquiry["vendorId"];
    const bool usable = get(&info, pd::notSupported) == 0;
    P["isUsable"] = usable;

    // The serial number as the drive record holds it, for use when the drive itself gives none.
    // Bytes outside 0x20 to 0x7F are dropped and not blanked, and reading goes on after them: the
    // bytes 'A', 0, 'B' give "AB".
    std::string fallbackSerial;
    for (std::uint32_t i = 0; i < pd::serialNumber.width; ++i) {
        const unsigned char c = info.bytes[pd::serialNumber.offset + i];
        if (c >= 0x20 && c <= 0x7F) fallbackSerial += char(c);
    }
    fallbackSerial = printable(fallbackSerial);
    const std::string inquiryProduct = printable(answerMembers::text(inquiry, {"productID"}));
    const std::string inquiryRevision = answerMembers::text(inquiry, {"productRevLevel"});
    if (interfaceCode == qx_pd_info::INTERFACE_NVME) {
        // The start of the NVMe identify controller data. The last byte used is 71, so the 128
        // bytes cover the three fields read from it.
        unsigned char identity[128] = {};
        if (table.getNVMeIdentityDetails(controllerId, deviceId, identity, server, sid) == 0) {
            // Fields in this data have a fixed width and need not end with a NUL. The length is
            // therefore limited to the width, so that a full field does not run into the one after
            // it.
            auto field = [&](std::size_t offset, std::size_t width) {
                return printable(std::string(reinterpret_cast<const char*>(identity + offset),
                                             strnlen(reinterpret_cast<const char*>(identity + offset), width)));
            };
            // In the NVMe identify data the model number is at bytes 24 to 63, the firmware
            // revision at 64 to 71 and the serial number at 4 to 23.
            P["product"] = field(24, 40);
            P["revision"] = field(64, 8);
            P["serialNumber"] = field(4, 20);
        } else {
            // When the identify data cannot be read, the drive is described from its inquiry
            // fields and its stored serial number, so the three members are present for an NVMe
            // drive either way.
            P["product"] = inquiryProduct;
            P["revision"] = inquiryRevision;
            P["serialNumber"] = fallbackSerial;
        }
    } else {
        P["product"] = inquiryProduct;
        P["revision"] = inquiryRevision;
        // Writes "serialNumber" straight into the drive answer. The next line has to follow it,
        // because it looks at the member just written and replaces "N/A" with the serial number
        // from the drive record, which may be empty.
        getSerialNumber(table, controllerId, deviceId, std::uint16_t(interfaceCode), P, serverId, session);
        if (answerMembers::text(P, {"serialNumber"}) == "N/A") P["serialNumber"] = fallbackSerial;
    }

    // Kept apart from blockSize, which is defined further down and turns 0 into 512. The check for
    // usability needs the number as it was stored: a stored 0 counts as an incompatible block size
    // there.
    const auto storedBlockSize = unsigned(get(&info, pd::userDataBlockSize));
    if (!usable) {
        const std::uint64_t coercedBytes = get(&info, pd::coercedBlocks) * storedBlockSize;
        // The first matching reason is given, so a small drive with 520-byte blocks is reported
        // for its block size. With 512-byte blocks, 1048575 coerced blocks make 536870400 bytes
        // and are too small; 1048576 blocks reach the limit exactly and get the general reason
        // instead.
        if (storedBlockSize != 512 && storedBlockSize != 4096)
            P["usablityDeclineReason"] = "Incompatible Block size";
        else if (coercedBytes < SMALLEST_USABLE_BYTES)
            P["usablityDeclineReason"] = "Less than 512 MB";
        else
            P["usablityDeclineReason"] =
                "Could be one of Device is not certified, Device limit exceeded or "
                "unsupported interface";
    } else if (internalCall != 0) {
        // An internal caller gets a stricter answer: a drive that is usable by its record may
        // still be refused because of what it is doing now. This changes the "isUsable" member
        // written earlier but not the variable usable, which the unmap test below still reads as
        // the record gave it.
        const std::uint64_t active = get(&info, pd::progressActive);
        const char* reason = nullptr;
        // Each of the three bits stands alone, and together they make the mask 0x54. A value of
        // 0x10 matches, while 0x08 does not. Since the branches are tried in order, a running
        // erase or clear is named ahead of the removal and eligibility reasons.
        if ((active & (0x04 | 0x10 | 0x40)) != 0)
            reason = "Erase or Clear Operation is in progress";
        else if (readyForRemoval)
            reason = "PD is ready for Removal";
        else if (bit(&info, pd::ineligibleForLd))
            reason = "PD is ineligibleForLd";
        if (reason != nullptr) {
            P["isUsable"] = false;
            P["usablityDeclineReason"] = reason;
        }
    }

    if (bit(&info, pd::fdeCapable)) {
        json::Object flags;
        // The flags go into a temporary object because the drive answer uses other names for them.
        // needsEKM is read along with the others and is not carried over.
        getPDSecurityInfo(flags, info);
        json::Object security;
        security["isEnabled"] = flags["fdeEnabled"];
        security["isSupported"] = flags["isSupported"];
        security["isSecured"] = flags["secured"];
        security["isLocked"] = flags["locked"];
        security["isKeyForeign"] = flags["foreign"];
        // The key identifier is asked for only when the drive is locked, which saves a command for
        // the others; they show "NA". The buffer starts zeroed and the text is cut at 255
        // characters, so it is bounded even if the reply has no NUL.
        if (bit(&info, pd::locked)) {
            char key[257] = {};
            table.getKeyIDForDevice(controllerId, 0, deviceId, key, server, sid);
            security["keyId"] = std::string(key, strnlen(key, 255));
        } else {
            security["keyId"] = "NA";
        }
        switch (get(&info, pd::securityType)) {
        case 2:
            security["type"] = "OPAL";
            break;
        case 1:
            security["type"] = "ENTERPRISE";
            break;
        case 3:
            security["type"] = "RUBY";
            break;
        // An unlisted security type leaves out the "type" member instead of naming a wrong one.
        default:
            break;
        }
        // This assignment replaces the whole "security" member, so isCryptoCapable has to be added
        // after it; set earlier, it would be lost.
        P["security"] = security;
        P["security"]["isCryptoCapable"] = true;
    } else {
        // For a drive without encryption support this flag is the one member of "security".
        // Clients should not expect isEnabled, isLocked or keyId to be there.
        P["security"]["isCryptoCapable"] = bit(&info, pd::cryptoEraseCapable);
    }

    P["protection"] = bit(&info, pd::piEligible) ? getPIType(info) : "NONE";
    P["isNCQ"] = supportNCQ;
    // Left out when the controller does not support the setting, so a missing member means "not
    // known here" and is different from "DISABLED".
    if (supportWCE) P["writeCache"] = bit(&info, pd::writeCacheEnabled) ? "ENABLED" : "DISABLED";
    recordjson::writeMembers(P, &info, sizeof info, SPARE_KIND_MEMBERS);
    P["maxLinkSpeed"] = getLinkSpeed((unsigned short)get(&info, pd::linkSpeed));
    P["negotiatedLinkSpeed"] = getLinkSpeed((unsigned short)get(&info, pd::negotiatedLinkSpeed));
    if (bit(&ctrl, ci::pdPhysicalLinkSpeed))
        P["negotiatedLinkSpeedPhysical"] = getLinkSpeed((unsigned short)get(&info, pd::physicalNegotiatedLinkSpeed));
    if (bit(&ctrl, ci::nvmeLaneWidths) && interfaceCode == qx_pd_info::INTERFACE_NVME) {
        json::Object& nvme = P["nvme"];
        for (const char* name : {"vendorId", "deviceId", "subVendorId", "subDeviceId", "chipRevision"})
            nvme["pci"][name] = "0x0000";
        // One field holds two codes: the low four bits give the maximum width and the bits above
        // them the negotiated one. A value of 0x24 passes 4 to getLaneWidth for the maximum and 2
        // for the negotiated width.
        const auto lanes = unsigned(get(&info, pd::laneWidths));
        nvme["maxLaneWidth"] = "x" + getLaneWidth((unsigned char)(lanes & 0x0F));
        nvme["negotiatedLaneWidth"] = "x" + getLaneWidth((unsigned char)(lanes >> 4));
    }

    // Sizes: block sizes below 1 KiB other than 512 cannot be shown.
    const unsigned blockSize = storedBlockSize == 0 ? 512 : storedBlockSize;
    const std::uint64_t rawBlocks = get(&info, pd::rawBlocks);
    const std::uint64_t coercedBlocks = get(&info, pd::coercedBlocks);
    // For a block size such as 520 this is false. The conversion is then given 0 blocks, and the
    // size reads 0 KB, while "512blocks" still carries the block count.
    const bool showable = !(blockSize < 1024 && blockSize != 512);
    auto sizeObject = [&](std::uint64_t blocks, bool raw, std::uint64_t in512) {
        double value = 0;
        std::string unit;
        utils::Conversion::convertSizeInBlocksToSuitableUnitsUsingBlocks(false, 0, showable ? blocks : 0, value, unit,
                                                                         storedBlockSize, raw);
        json::Object size;
        size["value"] = value;
        // A zero size gets the fixed unit "KB", so the answer does not depend on what the
        // conversion leaves in unit for zero blocks.
        size["unit"] = value != 0 ? unit : "KB";
        size["512blocks"] = in512;
        return size;
    };
    // "512blocks" counts in units of 512 bytes. A 4096-byte block holds eight of them, so 1000
    // such blocks are given as 8000. Other block sizes pass their count on as it is.
    P["size"]["raw"] = sizeObject(rawBlocks, true, storedBlockSize == 4096 ? rawBlocks * 8 : rawBlocks);
    P["size"]["coerced"] = sizeObject(coercedBlocks, false, blockSize == 4096 ? coercedBlocks * 8 : coercedBlocks);

    const auto emulatedShift = unsigned(get(&info, pd::emulatedBlockSize));
    // The field is the power of two by which the physical block is larger than the logical one:
    // 512 with a shift of 3 gives 4096. Shifts of 16 and more give 0, which also avoids shifting
    // by more bits than the type has. The result is kept in 16 bits.
    const auto emulated = std::uint16_t(emulatedShift < 16 ? (blockSize << emulatedShift) : 0);
    unsigned base = 0;
    if (blockSize < 1024) {
        base = blockSize == 512 ? 512 : 0;
        // A 512-byte drive becomes "512n" with a shift of 0 and "512e" with any other shift. Block
        // sizes of 1024 and more take the other branch, where 4096 with no shift gives "4K".
        P["emulation"]["type"] = std::to_string(base) + (emulatedShift != 0 ? "e" : "n");
        P["emulation"]["blockSize"] = base;
    } else {
        base = blockSize;
        P["emulation"]["type"] = std::to_string(emulated / 1024) + "K";
        P["emulation"]["blockSize"] = blockSize;
    }
    // base is 0 for a small block size other than 512. The physical size is then reported as 0
    // too, so that it agrees with the emulation block size.
    P["physicalBlockSize"] = base != 0 ? unsigned(emulated) : 0u;
    P["isReadyForRemoval"] = readyForRemoval;
    if (get(&info, pd::bridgePresent) != 0) {
        json::Object& bridge = P["bridge"];
        recordjson::writeMembers(bridge, &info, sizeof info, BRIDGE_MEMBERS);
    }

    if (volatileValue != UNKNOWN_TEMPERATURE) {
        // The temperature has two sources. Where the controller keeps it in the drive record, it
        // costs no further command, and the unknown value is left out. Otherwise the log page is
        // read, but only for a drive with powerState 0; a drive in another power state shows no
        // temperature.
        if (bit(&ctrl, ci::pdTemperatureInPdInfo)) {
            const auto temperature = unsigned(get(&info, pd::temperature));
            if (temperature != UNKNOWN_TEMPERATURE) P["status"]["temperature"] = valueWithUnit(temperature, "C");
        } else if (get(&info, pd::powerState) == 0) {
            P["status"]["temperature"] =
                valueWithUnit(getPDTemperature(table, controllerId, deviceId, serverId, session), "C");
        }
    }
    if (bit(&info, pd::smartSupported)) {
        json::Object smart;
        // The SMART data is filled into a local object so that the error answer of a failed read
        // does not get into the drive answer; the member is then missing. The helper adds its own
        // "smart" level, so the values sit below status.smart.smart.
        if (getPdSMARTInfo(table, controllerId, deviceId, smart, serverId, session) == OK) P["status"]["smart"] = smart;
    }
    json::Object& errors = P["status"]["error"];
    recordjson::writeMembers(errors, &info, sizeof info, ERROR_MEMBERS);
    P["hostExposure"]["isExposed"] = false;

    if (bit(&ctrl, ci::supportScsiUnmap)) {
        P["supportScsiUnmap"] = bit(&info, pd::scsiUnmapSupported);
        // Shown only if the controller supports unmap but has not enabled it. The drive must also
        // be usable by its own record, not be in firmware state 64 and not have the isEPD bit.
        // Otherwise the member is missing, which differs from false.
        if (!bit(&ctrl, ci::enableScsiUnmap) && usable && fwState != 64 && !bit(&info, pd::isEPD))
            P["unmapCapableForLDs"] = bit(&info, pd::unmapCapableForLDs);
    }

    utils::formatted_log_t(DEBUG,
                           "PDiskPl:fillPDResponse:pdSupportsSSDWearGauge:%1% ssdPercentUsed=%2% "
                           "ssdLifeRemainingInDays=%3%") %
        get(&info, pd::ssdWearGauge) % get(&info, pd::ssdPercentUsed) % get(&info, pd::ssdLifeRemainingInDays);
    if (get(&info, pd::mediaType) == 1 && bit(&info, pd::ssdWearGauge)) {
        // Wear values change while the drive is running, so they are read again through the call
        // for volatile data and not taken from the record read above. That record only decides
        // whether the drive has a wear gauge. A failed read is thrown and ends the whole answer,
        // unlike a failed SMART read.
        _QX_PD_INFO fresh = {};
        status = table.getPDInfoForVolatileData(controllerId, deviceId, &fresh, server, sid);
        if (status != 0) {
            utils::formatted_log_t(ERROR, "PDiskPl:getPDInfoForVolatileData:nRetVal:%1%") % status;
            throw utils::PluginException(THIS_FILE, __LINE__, "getPDInfoForVolatileData failed", 1);
        }
        const auto used = unsigned(get(&fresh, pd::ssdPercentUsed));
        // The percentage is capped, so a reported 120 is shown as 100. The remaining days are
        // written as text because the same member also has to carry "N/A" for 0.
        P["ssdPercentUsed"] = valueWithUnit(used <= 99 ? used : 100, "%");
        const auto days = unsigned(get(&fresh, pd::ssdLifeRemainingInDays));
        P["ssdLifeRemainingInDays"] = days != 0 ? std::to_string(days) : "N/A";
    }

    if (bit(&ctrl, ci::supportPDPendingDefectCount)) {
        // Two conditions apply: the controller decides whether the support flag is shown at all,
        // and the drive decides whether a count follows it. A client can thus tell an unsupported
        // count from a count of zero.
        const bool supported = bit(&info, pd::pendingDefectSupported);
        P["pdSupportPDPendingDefectCount"] = supported;
        if (supported) P["PDPendingDefectCount"] = get(&info, pd::pendingDefectCount);
    }

    const std::string controllers = uris::controllers(serverId);
    const std::string controller = controllers + "/gen7/" + std::to_string(controllerId);
    const std::string drive = uris::driveBelow(controller, deviceId);
    links["controllers"] = controllers;
    // A drive's connectors and virtual drives are read from the
    // controller's collections; only a hot spare has a spare to link, and a
    // direct-attached drive has no enclosure.
    links["connectors"] = controller + "/connectors";
    // kindKnown is tested first because kind has no usable content when the controller's name
    // could not be read.
    if (kindKnown && kind == "QX" && get(&info, pd::fwState) == records::qx_pd_info::STATE_HOT_SPARE)
        links["spare"] = controller + "/spares/" + std::to_string(deviceId);
    if (enclosureId != DIRECT_ATTACHED)
        links["enclosure"] = uris::enclosureBelow(controller, enclosureId);
    else
        links["enclosure"] = json::Null();
    // A controller that allows no virtual drives in an array gets neither link, since both lead to
    // collections that concern virtual drives.
    if (get(&ctrl, ci::maxLdsPerArray) != 0) {
        links["virtualDrives"] = uris::virtualDrivesBelow(controller);
        links["driveGroup"] = controller + "/driveGroups";
    }
    links["operations"] = drive + "/operations";
}

// ---- routes ----

namespace {

// Builds the common start of a drive's element: its own address and type. Only the tape type is
// told apart, and any other number becomes "PHYSICAL-DEVICE"; callers that work with mixed types
// filter out the higher numbers themselves.
json::Object driveElement(const std::string& uri, unsigned deviceType)
{
    json::Object element;
    element["self"]["uri"] = uri;
    element["self"]["type"] = deviceType == DriveList::TAPE_DEVICE_TYPE ? "TAPE" : "PHYSICAL-DEVICE";
    return element;
}

}  // namespace

Status PhysicalDiskPlugin::getPhysicalDiskInfo(const RestParams& params, const json::Object&, json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess access(*this, params, response);
        OpenSteps steps;
        steps.tableBeforeId = true;
        std::uint16_t deviceId = 0;
        // The order matters: the drive id is read only after the controller has been opened, since
        // the second call is skipped when the first fails. Whichever step refuses, refusal gives
        // the status to return.
        if (!access.open(steps) || !access.openDrive("{physical_device_id}", deviceId)) return access.refusal();
        _COMMAND_HELPER_INFO& table = access.table();
        _QX_CTRL_INFO ctrl = {};
        int status = table.getControllerInfo(access.controllerId(), &ctrl, access.server(), access.session());
        if (status != 0) return access.commandFailed(status, "PDiskPl:getPDInfo:geCtrlInfo:nRetValue:  %1% ");
        _QX_PD_INFO info = {};
        status = table.getPhysicalDeviceInfo(access.controllerId(), deviceId, &info, access.server(), access.session());
        if (status != 0) return access.commandFailed(status, "PDiskPl:getPDInfo:getPDInfo:nRetValue:  %1% ");

        const std::uint8_t volatileValue = lowByte(queryText(getHTTPCommand(), "volatile"));
        const std::string& uri = access.requestUri();
        // With volatile=1 the answer is cut down to the drive's address and its temperature, for
        // clients that poll. The large drive answer is not built, which saves its many commands.
        // Both records have been read by now, so an unreadable drive is still reported as a
        // failure.
        if (volatileValue == 1) {
            answers::success(response);
            response["value"]["self"]["uri"] = uri;
            unsigned temperature = 0;
            if (bit(&ctrl, qx_ctrl_info::pdTemperatureInPdInfo)) {
                _QX_PD_INFO fresh = {};
                // A failed uncached read knows no temperature: none is shown.
                temperature = table.getPDInfoForVolatileData(access.controllerId(), deviceId, &fresh, access.server(),
                                                             access.session()) == 0
                                  ? unsigned(get(&fresh, qx_pd_info::temperature))
                                  : UNKNOWN_TEMPERATURE;
            } else {
                // The drive's log page as it is now, not as a list last kept it.
                const utils::FreshReads fresh;
                temperature = getPDTemperature(table, access.controllerId(), deviceId, access.serverId(),
                                               std::string(access.session()));
            }
            if (temperature != UNKNOWN_TEMPERATURE)
                response["value"]["properties"]["status"]["temperature"] = valueWithUnit(temperature, "C");
            return OK;
        }
        const auto deviceType = unsigned(get(&info, qx_pd_info::deviceType));
        // Device types above the tape type are neither disk nor tape. They are answered as not
        // found, although their record could be read, which agrees with the list leaving them out.
        if (deviceType > DriveList::TAPE_DEVICE_TYPE) {
            answers::commandFailure(response, answers::ELEMENT_NOT_FOUND_CODE, answers::NO_LOWER_CODE, uri);
            return BAD_REQUEST;
        }
        // The element is built in local objects and put into the response after everything has
        // succeeded. If filling it throws, the response holds no half-built drive.
        json::Object element = driveElement(uri, deviceType);
        json::Object properties;
        json::Object links;
        fillPhysicalDeviceResponse(properties, links, launcher::Preferences::get_instance()->get_uri_prefix(), uri,
                                   table, access.controllerId(), deviceId, access.serverId(), access.session(), 0,
                                   volatileValue);
        element["properties"] = std::move(properties);
        element["uris"] = std::move(links);
        answers::success(response);
        response["value"] = std::move(element);
        return OK;
    });
}

Status PhysicalDiskPlugin::getPhysicalDeviceList(const RestParams& params, const json::Object&, json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        const std::uint8_t internalCall = lowByte(queryText(getHTTPCommand(), "internalcall"));
        const std::string state = queryText(getHTTPCommand(), "state");
        ControllerAccess access(*this, params, response);
        if (!access.open()) return access.refusal();
        _COMMAND_HELPER_INFO& table = access.table();
        DriveList drives(table);
        int status = drives.read(access.controllerId(), access.server(), access.session());
        if (status != 0) return access.commandFailed(status, "PDiskPl:getPDList:getPDList:nRetValue:  %1% ");
        // Set before the next command, so an answer that fails from here on still has "values" as
        // an empty list.
        response["values"] = json::Array();
        _QX_CTRL_INFO ctrl = {};
        status = table.getControllerInfo(access.controllerId(), &ctrl, access.server(), access.session());
        if (status != 0) return access.commandFailed(status, "PDiskPl:getPDList:getCtrlInfo:nRetValue:  %1% ");
        int autoStatus = 0;
        const unsigned option =
            autoConfigOption(table, access.controllerId(), ctrl, access.serverId(), access.session(), autoStatus);
        // The status means something only if a read took place. A controller without the
        // capability is therefore not logged, and a failed read is logged as an error without
        // ending the list.
        if (get(&ctrl, qx_ctrl_info::autoConfigCapable) != 0)
            utils::formatted_log_t(autoStatus == 0 ? DEBUG : ERROR, "PDiskPl:getPDList:getCtrlAutoConfig:nRetVal:%1%") % autoStatus;

        std::string base = access.requestUri();
        // The drive addresses are built by appending to the request's path, so the query has to go
        // first; "…/physicalDevices?state=x" would otherwise give an address with the id behind
        // the query. Without a question mark find returns npos, and substr keeps the whole text.
        base = base.substr(0, base.find('?'));
        const std::string prefix = launcher::Preferences::get_instance()->get_uri_prefix();
        json::Array values;
        drives.forEach([&](std::uint16_t deviceId, unsigned deviceType) {
            if (!state.empty()) {
                // A drive whose record cannot be read is in no state; a
                // failed auto-configuration read filters as option 0.
                _QX_PD_INFO info = {};
                if (table.getPhysicalDeviceInfo(access.controllerId(), deviceId, &info, access.server(),
                                                access.session()) != 0)
                    return;
                // The filter accepts a drive if the text equals either its state or the way it is
                // exposed. A drive is skipped only when both differ, so one query parameter serves
                // both kinds of value.
                if (state != getPDState(info) && state != getPDExposedBehavior(info, option)) return;
            }
            // Skips devices that are neither disk nor tape. They are not counted either, because
            // the count is taken from the finished list.
            if (deviceType > DriveList::TAPE_DEVICE_TYPE) return;
            const std::string uri = base + "/" + std::to_string(deviceId);
            json::Object element = driveElement(uri, deviceType);
            json::Object properties;
            json::Object links;
            fillPhysicalDeviceResponse(properties, links, prefix, uri, table, access.controllerId(), deviceId,
                                       access.serverId(), access.session(), internalCall, 0);
            element["properties"] = std::move(properties);
            element["uris"] = std::move(links);
            values.Insert(std::move(element));
        });
        // The count has to be taken before the list is moved into the response, since a moved-from
        // list can no longer be relied on for its size.
        const std::size_t count = values.Size();
        response["values"] = std::move(values);
        answers::success(response);
        response["count"] = count;
        return OK;
    });
}

Status PhysicalDiskPlugin::getPhysicalDiskSupportInfo(const RestParams& params, const json::Object&,
                                                      json::Object& response)
{
    // The frame asks for the drive record to be read ahead of the handler's own code, and the text
    // is the log format for a failed read. That is why the body can use r.info at once.
    const DriveFrame frame = DriveFrame::describe().readsDrive("PDiskPl:getPDSupportInfo:getPDInfo:nRetValue:  %1% ");
    return onDrive(params, response, frame, [&](DriveRequest& r) -> Status {
        const _QX_PD_INFO& info = r.info;
        _QX_CTRL_INFO ctrl = {};
        const int status =
            r.access.table().getControllerInfo(r.access.controllerId(), &ctrl, r.access.server(), r.access.session());
        if (status != 0) return r.access.commandFailed(status, "PDiskPl:getPDSupportInfo:getCtrlInfo:nRetValue:  %1% ");

        namespace pd = qx_pd_info;
        const auto interfaceCode = unsigned(get(&info, pd::ddfInterface));
        const auto media = unsigned(get(&info, pd::mediaType));
        // The group number starts from the block size and adds a part for the media and one for
        // the interface, unless the controller ignores that difference. A drive with 512-byte
        // blocks, media 1 and interface 3 gets 512 + 1 + 3 + 3 = 519; if the controller ignores
        // both, it gets 512.
        auto gid = std::uint16_t(get(&info, pd::userDataBlockSize));
        if (!bit(&ctrl, qx_ctrl_info::groupIgnoresMedia)) gid = std::uint16_t(gid + media);
        if (!bit(&ctrl, qx_ctrl_info::groupIgnoresInterface)) gid = std::uint16_t(gid + interfaceCode + 3);
        response["gid"] = gid;
        // These members are the numbers 1 and 0, while isFlash below is a boolean. Clients see the
        // difference in the JSON, so the types should not be evened out casually.
        response["sas"] = interfaceCode == 2 ? 1 : 0;
        response["sata"] = interfaceCode == SATA_INTERFACE ? 1 : 0;
        response["isHDD"] = media == 0 ? 1 : 0;
        response["isSSD"] = media == 1 ? 1 : 0;
        response["isFlash"] = media == 2;
        recordjson::writeMembers(response, &info, sizeof info, SUPPORT_MEMBERS);
        return OK;
    });
}

// ---- the drives of a drive group ----

Status PhysicalDiskPlugin::getDriveGroupPhysicalDevices(const RestParams& params, const json::Object&,
                                                        json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess access(*this, params, response);
        OpenSteps steps;
        steps.tableBeforeId = true;
        steps.listed = false;
        std::uint32_t groupId = 0;
        if (!access.open("{drivegroup_id}", idwidth::DRIVE_GROUP, groupId, steps)) return access.refusal();
        const json::Object scan = drivegroup::arrayScan(*this, access);
        response["values"] = json::Array();
        // A null result means that the group was not found or could not be used; the refusal then
        // holds the status to return. "values" has already been set to an empty list by that time.
        const json::UnknownElement* group =
            drivegroup::lookUpDriveGroup(access, scan, pathParameter(params, "{drivegroup_id}"));
        if (group == nullptr) return access.refusal();

        // A group lists the drives of its own configuration only.
        const bool foreignGroup = drivegroup::isForeignGroup(*group);
        const std::string prefix = launcher::Preferences::get_instance()->get_uri_prefix();
        json::Array values;
        // Carries a failure out of two nested loops. The break below ends only the inner loop; the
        // outer one stops because its condition tests this value.
        Status answer = OK;
        const json::Array& spans = answerMembers::array(*group, {"span"});
        for (std::size_t s = 0; s < spans.Size() && answer == OK; ++s) {
            const json::Array& drives = answerMembers::array(spans[s], {"participatingDrives"});
            for (std::size_t d = 0; d < drives.Size(); ++d) {
                const json::UnknownElement* id = answerMembers::find(drives[d], {"deviceId"});
                // Entries without a numeric device id are passed over silently, so a span with a
                // missing drive still lists its other drives. The type test must come before the
                // cast, which is unchecked.
                if (id == nullptr || id->type() != json::Type::Number) continue;
                const double number = static_cast<const json::Number&>(*id).Value();
                // The range is checked before the conversion to 16 bits, where a number outside it
                // would not convert properly. The condition is written as a negation so that a
                // NaN, for which each comparison is false, is skipped as well. The largest id
                // accepted is 65534.
                if (!(number >= 0 && number < 65535)) continue;
                const auto deviceId = std::uint16_t(number);
                _QX_PD_INFO info = {};
                const int status = access.table().getPhysicalDeviceInfo(access.controllerId(), deviceId, &info,
                                                                        access.server(), access.session());
                if (status != 0) {
                    // The drives gathered so far are put into the response before the failure is
                    // added. The client gets a partial list together with the error status,
                    // without a count.
                    response["values"] = values;
                    answer = access.commandFailed(status, "PDiskPl:getDGPDs:getPDInfo:nRetValue:  %1% ");
                    break;
                }
                if (bit(&info, qx_pd_info::ddfForeign) != foreignGroup) continue;
                // The request's own address belongs to the drive group, so a drive's address
                // cannot be made by appending to it as in the controller's list. It is built from
                // the prefix, the server and the controller, and leads to the single-drive route.
                const std::string uri = uris::driveBelow(
                    prefix + uris::controllerPath(access.serverId(), access.controllerText()), deviceId);
                json::Object element = driveElement(uri, DriveList::DISK_DEVICE_TYPE);
                json::Object properties;
                json::Object links;
                // The two zeros say that this is not an internal call, so usability comes from the
                // drive record alone, and that the temperature is wanted as usual. An exception
                // from here ends the whole list through exceptionsAnswered.
                fillPhysicalDeviceResponse(properties, links, prefix, uri, access.table(), access.controllerId(),
                                           deviceId, access.serverId(), access.session(), 0, 0);
                element["properties"] = std::move(properties);
                element["uris"] = std::move(links);
                values.Insert(std::move(element));
            }
        }
        if (answer != OK) return answer;
        const std::size_t count = values.Size();
        response["values"] = std::move(values);
        answers::success(response);
        response["count"] = count;
        return OK;
    });
}

}  // namespace plugins
