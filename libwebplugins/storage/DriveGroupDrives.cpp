// The physical drives of an older drive group, each described from its
// own records; the enclosure a drive sits in comes from the enclosure
// route, read in-process, and is left empty while that route does not
// answer.

#include "libwebplugins/storage/DriveGroupPlugin.h"

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "libctlstore/Records.h"
#include "libctlstore/SoftwareRaidProducts.h"
#include "libsysbase/AppException.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/DateTime.h"
#include "libsysbase/Logger.h"
#include "libsysbase/MathHelper.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/StringHelper.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/ConfigurationUtility.h"
#include "libwebplugins/kit/CommandLists.h"
#include "libwebplugins/kit/ControllerAccess.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/storage/RaidUtility.h"
#include "libwebplugins/kit/RecordJson.h"
#include "libwebplugins/storage/ControllerPluginQX.h"
#include "libwebplugins/storage/PhysicalDiskPlugin.h"
#include "libwebplugins/storage/DriveGroupFrame.h"

namespace plugins {

namespace {

using namespace records;
using namespace drivegroup;
typedef DriveGroupPlugin::Status Status;

const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
const Status BAD_REQUEST = http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;


}  // namespace

// ---- the physical drives of a drive group ----

namespace {

namespace pd = qx_pd_info;
namespace conn = qx_sas_connectors;

// Held against both connector indexes of a drive's record: the first one equal to this value sends
// getEnclosureLocation to the second, and a second one equal to it leaves the drive without a
// connector.
const std::uint8_t NO_CONNECTOR = 0xFF;
// The same code as the SATA entry of the names in getInterfaceType; it is compared with the high
// nibble of the interface byte, never with the whole byte.
const std::uint64_t SATA_INTERFACE = 3;

// The interface byte whole: its high nibble is the drive's interface.
unsigned interfaceByte(const _QX_PD_INFO& info) { return unsigned(get(&info, pd::ddfType) >> 8) & 0xFF; }

// Any nonzero value counts as set, so this also serves fields wider than one bit.
bool flagOf(const void* record, const Field& field) { return get(record, field) != 0; }

// For fixed-width fields that need not end in NUL: the width, not a terminator, sets the length
// handed to the conversion. A field wider than 64 bytes is cut to its first 64, which keeps the
// copy inside the local buffer.
std::string fixedText(const void* record, const Field& field)
{
    unsigned char copy[64] = {};
    const std::uint32_t n = std::min<std::uint32_t>(field.width, sizeof copy);
    std::memcpy(copy, static_cast<const unsigned char*>(record) + field.offset, n);
    return utils::Conversion::U8ArrayToString(copy, int(n));
}

// A NUL-terminated text of at most width bytes, unprintable bytes blanked.
std::string endedText(const unsigned char* bytes, std::size_t width)
{
    std::string text(reinterpret_cast<const char*>(bytes), strnlen(reinterpret_cast<const char*>(bytes), width));
    utils::StringHelper::replacePrintableChar(text, " ");
    return text;
}

json::Object inUnit(double value, const char* unit)
{
    json::Object pair;
    pair["value"] = value;
    pair["unit"] = unit;
    return pair;
}

}  // namespace

// The codes are the SCSI peripheral device types. A type outside these four gives an empty text
// rather than an error, so the answer's scsi member is still written.
std::string DriveGroupPlugin::getDeviceType(const _QX_PD_INFO& info)
{
    switch (get(&info, pd::deviceType)) {
    case 0: return "DISK";
    case 1: return "TAPE";
    case 5: return "CDROM";
    case 13: return "ENCLOSURE";
    default: return "";
    }
}

// NVMe drives and every byte past FC have no interface text.
std::string DriveGroupPlugin::getInterfaceType(const _QX_PD_INFO& info)
{
    static const char* const NAMES[] = {"UNKNOWN", "PARALLELSCSI", "SAS", "SATA", "FC"};
    const unsigned code = interfaceByte(info);
    // The bound is on the whole byte: 0x4F is the last one whose high nibble is 4, the index of
    // the last name. So 0x30 gives index 3, SATA, and 0x50 gives the empty text instead of a read
    // past the array. A new name needs the bound raised with it.
    return code > 0x4F ? "" : NAMES[code >> 4];
}

std::string DriveGroupPlugin::getMediaType(const _QX_PD_INFO& info)
{
    static const char* const NAMES[] = {"ROTATIONAL", "SSD", "SSMFLASH"};
    // Kept at 64 bits until the range check, so a large code cannot be narrowed into a valid
    // index; from 3 up the answer is UNKNOWN.
    const std::uint64_t code = get(&info, pd::mediaType);
    return code < 3 ? NAMES[code] : "UNKNOWN";
}

// State 0x02 alone needs a second field, since the firmware state does not tell a dedicated spare
// from a global one. The shield states 0x80, 0x82 and 0x90 have no case here and give an empty
// text; isPDShileded reports them instead.
std::string DriveGroupPlugin::getPDState(const _QX_PD_INFO& info)
{
    switch (get(&info, pd::fwState)) {
    case 0x00: return "UNCONFIGURED-GOOD";
    case 0x01: return "UNCONFIGURED-BAD";
    case 0x02: return flagOf(&info, pd::ddfSpare) ? "DEDICATED-HOT-SPARE" : "GLOBAL-HOT-SPARE";
    case 0x04: return "SANITIZE";
    case 0x10: return "OFFLINE";
    case 0x11: return "FAILED";
    case 0x14: return "REBUILD";
    case 0x18: return "ONLINE";
    case 0x20: return "COPYBACK";
    case 0x40: return "JBOD";
    default: return "";
    }
}

std::string DriveGroupPlugin::getPDPowerState(const _QX_PD_INFO& info)
{
    switch (get(&info, pd::powerState)) {
    case 0: return "SPIN-UP";
    case 1: return "SPIN-DOWN";
    case 0xFF: return "TRANSITIONING";
    default: return "";
    }
}

bool DriveGroupPlugin::isPDShileded(const _QX_PD_INFO& info)
{
    // Clearing bit 1 folds 0x82 onto 0x80, so one comparison takes both; 0x90 differs in another
    // bit and is tested by itself. The mask is built at 64 bits so that it clears nothing else in
    // the state.
    const std::uint64_t state = get(&info, pd::fwState);
    return (state & ~std::uint64_t(2)) == 0x80 || state == 0x90;
}

std::string DriveGroupPlugin::getPIType(const _QX_PD_INFO& info)
{
    static const char* const NAMES[] = {"NONE", "TYPE-1", "TYPE2", "TYPE-3"};
    // A code past the table reads as NONE, the same text as code 0, so the answer does not tell
    // the two apart.
    const std::uint64_t code = get(&info, pd::piType);
    return code < 4 ? NAMES[code] : "NONE";
}

// Serves the maximum, the negotiated and the physical negotiated speed alike. The code is an index
// into the names, so their order is fixed by the record's codes: 4 gives 12G, and 6 or more gives
// UNKNOWN.
std::string DriveGroupPlugin::getLinkSpeed(unsigned short code)
{
    static const char* const NAMES[] = {"UNKNOWN", "1.5G", "3G", "6G", "12G", "22.5Gb"};
    return code < 6 ? NAMES[code] : "UNKNOWN";
}

std::string DriveGroupPlugin::getLaneWidth(unsigned char width)
{
    // Only the widths 1, 2, 4 and 8 are passed on; zero and values such as 3 give an empty text,
    // so the member stays present but blank.
    return width == 1 || width == 2 || width == 4 || width == 8 ? std::to_string(width) : "";
}

// Where the drive's connector is, its name and the state of its paths. A
// connector index the list does not hold (0xFF: none recorded) names no
// connector and reads no entry past the list's count.
json::Object DriveGroupPlugin::getEnclosureLocation(const _QX_PD_INFO& drive, const _QX_SAS_CONNECTORS& connectors,
                                                    const std::string& enclosureType)
{
    static const char* const LOCATIONS[] = {"Unknown", "Reserved", "Internal", "External"};
    json::Object out;
    // The second index is consulted only when the first records no connector. If both are 0xFF,
    // index stays 0xFF, and the text for a missing location below depends on that.
    std::uint32_t index = std::uint32_t(get(&drive, pd::connectorIndex0));
    if (index == NO_CONNECTOR) index = std::uint32_t(get(&drive, pd::connectorIndex1));
    // The count comes from the controller's record, so it is capped at the number of entries the
    // structure has room for. A zeroed list, as after a failed read, has count 0, and then no
    // index is below it.
    const std::uint64_t count = std::min<std::uint64_t>(get(&connectors, conn::count), conn::entries.count);
    auto nameOf = [&](std::uint32_t i) {
        return endedText(connectors.bytes + conn::entries.at(i, conn::entry::name).offset, conn::entry::name.width);
    };
    if (index < count) {
        // A code of 4 or more leaves the location member out altogether, unlike an index outside
        // the list, which is answered with a text.
        const std::uint64_t location = get(&connectors, conn::entries.at(index, conn::entry::location));
        if (location < 4) out["enclosureLocation"] = LOCATIONS[location];
    } else {
        // NONE needs both things: no connector recorded and an SGPIO enclosure. An index that is
        // recorded but lies outside the list gives Unknown even for SGPIO.
        out["enclosureLocation"] = index == NO_CONNECTOR && enclosureType == "SGPIO" ? "NONE" : "Unknown";
    }
    // Without a partner device the connector is the one picked by index, or a dash when the list
    // does not hold it. With a partner the index plays no part, and the names of the first two
    // entries are joined.
    if (get(&drive, pd::enclPartnerDeviceId) == NO_DRIVE)
        out["connector"] = index < count ? nameOf(index) : std::string("-");
    else
        out["connector"] = nameOf(0) + " & " + nameOf(1);
    // Only the low four bits are path flags here. None set is taken as no path information, not as
    // four broken paths, and is answered with four times OK.
    const unsigned paths = unsigned(get(&drive, pd::pathStatus) & 0x0F);
    json::Array status;
    if (paths == 0) {
        for (int i = 0; i < 4; ++i) status.Insert(json::String("OK"));
    } else {
        // The loop ends after the highest set bit, so the array's length varies. A value of 5,
        // binary 0101, gives OK, BROKEN, OK; a value of 1 gives a single OK, and the clear bits
        // above it are not listed as broken.
        for (unsigned i = 0; (paths >> i) != 0; ++i)
            status.Insert(json::String((paths >> i & 1) != 0 ? "OK" : "BROKEN"));
    }
    out["connectionStatus"] = status;
    return out;
}

namespace {

// The enclosure a drive sits in as its own route shows it; empty when
// that route does not answer.
json::Object enclosureSummary(const BasePlugin& plugin, const ControllerRequest& access, const _QX_PD_INFO& drive,
                              const _QX_SAS_CONNECTORS& connectors)
{
    // Two objects keep the route's answer apart from what is returned: only the chosen properties
    // are carried over, and an early return hands back an empty summary whatever the route wrote
    // into its answer.
    json::Object answer;
    json::Object summary;
    const Status status = inprocess::get(plugin,
                                         uris::enclosureBelow(uris::controllerPath(access.serverId(),
                                                                                   access.controllerText()),
                                                              std::uint32_t(get(&drive, pd::enclDeviceId))),
                                         answer, false);
    if (status != OK) return summary;
    const json::UnknownElement p = copyOf(copyOf(answer, "enclosure"), "properties");
    const std::string type = answerMembers::text(p, {"type"});
    summary["deviceId"] = copyOf(p, "deviceId");
    // For SGPIO the connector and path state come from the drive's own record through
    // getEnclosureLocation, wrapped in an array so that the connectors member is filled with a
    // list; for other types the enclosure's own values are taken over.
    if (type == "SGPIO") {
        const json::Object location = DriveGroupPlugin::getEnclosureLocation(drive, connectors, type);
        json::Array names;
        names.Insert(copyOf(location, "connector"));
        summary["connectors"] = names;
        summary["connectionStatus"] = copyOf(location, "connectionStatus");
    } else {
        summary["connectors"] = copyOf(p, "connectors");
        summary["connectionStatus"] = copyOf(p, "connectionStatus");
    }
    for (const char* key : {"position", "location", "vendor", "product", "revision", "serialNumber", "type"})
        summary[key] = copyOf(p, key);
    return summary;
}

// The SMART summary; false, with nothing written, when it cannot be read.
bool smartSummary(ControllerAccess& access, std::uint16_t deviceId, json::Object& out)
{
    unsigned char smart[qx_pd_smart::SIZE] = {};
    const int status =
        access.table().getPdSMARTInfo(access.controllerId(), deviceId, smart, access.server(), access.session());
    // A failure is logged and goes no further than this drive's SMART member: the caller then
    // leaves that member out and still describes the drive.
    if (status != 0) {
        utils::formatted_log_t(ERROR, "DGPl:getPdSMARTInfo:getPdSMARTInfo:nRetValue:  %1% ") % status;
        return false;
    }
    PhysicalDiskPlugin::getSmartSummary(out, smart);
    return true;
}

// Block size and capacity style affect only value and unit. The block count is passed on unscaled,
// as a double, which is exact up to 2 to the 53rd.
json::Object sizeOf(std::uint64_t blocks, unsigned blockSize, bool decimalCapacity)
{
    double value = 0;
    std::string unit;
    utils::Conversion::convertSizeInBlocksToSuitableUnitsUsingBlocks(false, 0, blocks, value, unit, blockSize,
                                                                     decimalCapacity);
    json::Object size;
    size["value"] = value;
    size["unit"] = unit;
    size["512blocks"] = static_cast<double>(blocks);
    return size;
}

}  // namespace

// One drive object of the group's answer.
json::Object DriveGroupPlugin::describeGroupDrive(ControllerAccess& access, std::uint16_t deviceId)
{
    _COMMAND_HELPER_INFO& table = access.table();
    const std::uint32_t controller = access.controllerId();
    // This is the one read whose failure is not tolerated, as nearly every member below comes from
    // this record. The exception leaves the loop in getDriveGroupPhysicalDevices, so the drives
    // already described are dropped with it; the later reads fall back to a default or leave a
    // member out.
    _QX_PD_INFO info = {};
    if (table.getPhysicalDeviceInfo(controller, deviceId, &info, access.server(), access.session()) != 0)
        throw utils::PluginException(ZSRC, __LINE__, "getPhysicalDeviceInfo failed", 1);

    json::Object object;
    object["self"]["uri"] = getHTTPCommand()->getRequestURI();
    object["self"]["type"] = "PHYSICAL-DEVICE";
    json::Object P;
    P["displayId"] = std::to_string(deviceId);
    P["deviceId"] = deviceId;
    P["type"]["scsi"] = getDeviceType(info);
    P["type"]["interface"] = getInterfaceType(info);
    P["type"]["media"] = getMediaType(info);
    P["type"]["isSecurityCapable"] = flagOf(&info, pd::fdeCapable);

    // A failed read leaves the list empty.
    _QX_SAS_CONNECTORS connectors = {};
    // The status is deliberately not looked at: with an empty list getEnclosureLocation finds no
    // connector and answers with its fallback texts.
    table.getSASConnectors(controller, &connectors, access.server(), access.session());
    // The enclosure id decides which member the answer carries: NO_DRIVE means the drive is
    // attached directly and gets directAttached, any other id gets enclosure. The two never appear
    // together.
    const auto enclosureId = std::uint16_t(get(&info, pd::enclDeviceId));
    if (enclosureId == NO_DRIVE)
        P["directAttached"]["connector"] = copyOf(getEnclosureLocation(info, connectors, ""), "connector");
    else
        P["enclosure"] = enclosureSummary(*this, access, info, connectors);

    P["slot"] = std::to_string(get(&info, pd::slotNumber));
    P["state"] = getPDState(info);
    P["powerState"] = getPDPowerState(info);
    const bool foreign = flagOf(&info, pd::ddfForeign);
    P["isForeign"] = foreign;
    if (foreign) {
        // Whether a foreign drive can be imported is found by asking for the configuration as it
        // would be after import; only the status is used. The pointer starts as null and is
        // released whenever the call set it, even if the status reports a failure, or the memory
        // would leak.
        _QX_CONFIG_DATA* imported = nullptr;
        const int status = table.readConfigAfterImport(controller, 0xFF, &imported, access.server(), access.session());
        if (imported != nullptr) table.freeReadConfigAfterImportMem(imported);
        P["isForeignImportable"] = status == 0;
    }
    P["isInShieldState"] = isPDShileded(info);
    // Put together from six separate record fields and written whether or not the drive is in a
    // shield state now. snprintf bounds the text to the buffer whatever values the fields hold.
    char shieldTime[64] = {};
    std::snprintf(shieldTime, sizeof shieldTime, "%4d-%02d-%02dT%02d:%02d:%02dZ", int(get(&info, pd::shieldYear)),
                  int(get(&info, pd::shieldMonth)), int(get(&info, pd::shieldDay)), int(get(&info, pd::shieldHour)),
                  int(get(&info, pd::shieldMinute)), int(get(&info, pd::shieldSecond)));
    P["shieldInfo"]["counter"] = double(get(&info, pd::shieldCounter));
    P["shieldInfo"]["lastDiagCompletionTime"] = std::string(shieldTime);

    // Zeroed first because the flags tested further down are read without asking ctrlRead again:
    // after a failed read they count as not set, so the physical link speed and the NVMe block are
    // left out and the temperature takes its other path.
    _QX_CTRL_INFO ctrl = {};
    const bool ctrlRead = table.getControllerInfo(controller, &ctrl, access.server(), access.session()) == 0;
    P["health"]["state"] = "OPTIMAL";
    const unsigned interface = interfaceByte(info) >> 4;
    // The array holds one address for a SATA drive and two for every other interface, so a reader
    // must not assume a second entry.
    json::Array addresses;
    addresses.Insert(json::String(utils::Conversion::U64ToHexString(get(&info, pd::sasAddress0))));
    if (interface != SATA_INTERFACE)
        addresses.Insert(json::String(utils::Conversion::U64ToHexString(get(&info, pd::sasAddress1))));
    P["sasAddresses"] = addresses;
    std::string product = fixedText(&info, pd::productId);
    if (product == "SGPIO") product = "Backplane";  // the text comes without blanks
    P["vendor"] = fixedText(&info, pd::vendorId);

    // Product, revision and serial number come as a set from one source. An NVMe drive takes them
    // from its identity data; if that read fails the flag stays false, and the drive falls through
    // to the texts used for other interfaces.
    bool fromIdentity = false;
    if (interface == qx_pd_info::INTERFACE_NVME) {
        unsigned char identity[128] = {};
        if (table.getNVMeIdentityDetails(controller, deviceId, identity, access.server(), access.session()) == 0) {
            namespace id = nvme_identity;
            P["product"] = endedText(identity + id::modelNumber.offset, id::modelNumber.width - 1);
            P["revision"] = endedText(identity + id::firmwareRevision.offset, id::firmwareRevision.width);
            P["serialNumber"] = endedText(identity + id::serialNumber.offset, id::serialNumber.width - 1);
            fromIdentity = true;
        }
    }
    if (!fromIdentity) {
        P["product"] = product;
        P["revision"] = fixedText(&info, pd::productRevLevel);
        // Stays in place both when the read fails and when it succeeds with an empty reply; only
        // the failure is logged.
        std::string serial = "N/A";
        // One byte longer than the length given to the call, so a reply that fills the whole page
        // still ends in NUL.
        char reply[pd_records::VPD_PAGE + 1] = {};
        const int status = table.getPhysicalDeviceSerialNumber(controller, deviceId, std::uint16_t(interface), reply,
                                                               pd_records::VPD_PAGE, access.server(), access.session());
        if (status != 0)
            utils::formatted_log_t(ERROR, "DGPl:getSerialNumber:getPDSerialNumber:nRetVal: %1%") % status;
        else if (reply[0] != '\0')
            serial = endedText(reinterpret_cast<unsigned char*>(reply), pd_records::VPD_PAGE);
        P["serialNumber"] = serial;
    }

    // The security member exists only for capable drives; for others it is absent, not filled with
    // false values.
    if (flagOf(&info, pd::fdeCapable)) {
        json::Object& security = P["security"];
        security["isEnabled"] = flagOf(&info, pd::fdeEnabled);
        security["isSecured"] = flagOf(&info, pd::secured);
        security["isLocked"] = flagOf(&info, pd::locked);
        security["isKeyForeign"] = flagOf(&info, pd::securityForeign);
        // Three outcomes: NA for a drive that is not locked, the key's text for a locked one, and
        // an empty text when the drive is locked but its key id cannot be read. The key is asked
        // for only in the locked case.
        std::string keyId = "NA";
        if (flagOf(&info, pd::locked)) {
            char key[256] = {};
            keyId = table.getKeyIDForDevice(controller, 0, deviceId, key, access.server(), access.session()) == 0
                        ? std::string(key, strnlen(key, sizeof key - 1))
                        : std::string();
        }
        security["keyId"] = keyId;
    }
    P["protection"] = getPIType(info);
    P["isNCQ"] = ctrlRead && flagOf(&ctrl, qx_ctrl_info::supportNCQ);
    P["isCommissionedSpare"] = flagOf(&info, pd::commissionedSpare);
    P["isEmergencySpare"] = flagOf(&info, pd::emergencySpare);
    P["maxLinkSpeed"] = getLinkSpeed(std::uint16_t(get(&info, pd::linkSpeed)));
    P["negotiatedLinkSpeed"] = getLinkSpeed(std::uint16_t(get(&info, pd::negotiatedLinkSpeed)));
    if (flagOf(&ctrl, qx_ctrl_info::pdPhysicalLinkSpeed))
        P["negotiatedLinkSpeedPhysical"] = getLinkSpeed(std::uint16_t(get(&info, pd::physicalNegotiatedLinkSpeed)));
    if (flagOf(&ctrl, qx_ctrl_info::nvmeLaneWidths) && interface == qx_pd_info::INTERFACE_NVME) {
        json::Object& nvme = P["nvme"];
        for (const char* key : {"vendorId", "deviceId", "subVendorId", "subDeviceId", "chipRevision"})
            nvme["pci"][key] = "0x0";
        // One field carries both widths, the maximum in the low nibble and the negotiated one
        // above it: 0x48 gives a maximum of 8 and a negotiated width of 4.
        const std::uint64_t lanes = get(&info, pd::laneWidths);
        nvme["maxLaneWidth"] = getLaneWidth(std::uint8_t(lanes & 0x0F));
        nvme["negotiatedLaneWidth"] = getLaneWidth(std::uint8_t(lanes >> 4));
    }

    // The size as recorded, which may be zero, goes to the size conversions and to the
    // physicalBlockSize test. The emulation members use blockSize below, where zero has been
    // replaced by the default.
    const auto storedBlockSize = unsigned(get(&info, pd::userDataBlockSize));
    P["size"]["raw"] = sizeOf(get(&info, pd::rawBlocks), storedBlockSize, true);
    P["size"]["coerced"] = sizeOf(get(&info, pd::coercedBlocks), storedBlockSize, false);
    const unsigned blockSize = storedBlockSize == 0 ? DEFAULT_BLOCK_SIZE : storedBlockSize;
    const auto exponent = unsigned(get(&info, pd::emulatedBlockSize));
    utils::formatted_log_t(DEBUG, "DGPl:fillDGPDResp:nUserDataBlockSize:%1%") % blockSize;
    utils::formatted_log_t(DEBUG, "DGPl:fillDGPDResp:qxPDInfo.emulatedBlockSize:%1%") % exponent;
    // An exponent past the width of the block size shifts it out.
    const auto physical = std::uint16_t(exponent < 16 ? (blockSize << exponent) & 0xFFFF : 0);
    // With 512 and exponent 3 the physical size is 4096 and the type 512e; with exponent 0 it is
    // 512n. From 1024 up the physical size names the type, so 4096 with exponent 0 gives 4K.
    P["emulation"]["type"] = blockSize >= 1024 ? std::to_string(physical / 1024) + "K"
                                                : std::to_string(blockSize) + (exponent != 0 ? "e" : "n");
    P["emulation"]["blockSize"] = blockSize;
    // With no recorded block size the default is answered as it is, without the exponent applied.
    P["physicalBlockSize"] = storedBlockSize != 0 ? unsigned(physical) : DEFAULT_BLOCK_SIZE;
    P["bridge"]["vendor"] = fixedText(&info, pd::bridgeVendor);
    P["bridge"]["product"] = fixedText(&info, pd::bridgeProduct);
    P["bridge"]["revision"] = fixedText(&info, pd::bridgeRevision);

    json::Object status;
    // The controller's flag says whether the drive record already holds the temperature. If not,
    // it is queried separately, but only in power state 0, which getPDPowerState calls SPIN-UP; in
    // other power states the member is missing.
    if (flagOf(&ctrl, qx_ctrl_info::pdTemperatureInPdInfo)) {
        status["temperature"] = inUnit(double(get(&info, pd::temperature)), "C");
    } else if (get(&info, pd::powerState) == 0) {
        status["temperature"] = inUnit(
            PhysicalDiskPlugin::getPDTemperature(table, controller, deviceId, access.serverId(), access.session()),
            "C");
    }
    json::Object smart;
    // The order matters: the SMART request is sent only to drives that support it, and the member
    // is set only once the summary has been read.
    if (flagOf(&info, pd::smartSupported) && smartSummary(access, deviceId, smart)) status["smart"] = smart;
    status["error"]["mediaErrorCount"] = double(get(&info, pd::mediaErrorCount));
    status["error"]["otherErrorCount"] = double(get(&info, pd::otherErrorCount));
    status["error"]["isBadBlockTableFull"] = flagOf(&info, pd::badBlockTableFull);
    status["error"]["predictiveFailCount"] = double(get(&info, pd::predictiveFailCount));
    P["status"] = status;

    const std::string base = controllerUri(access);
    // The base of the drive's own links; the enclosure, drive group and spare links hang from the
    // controller's address instead.
    const std::string drive = uris::driveBelow(base, deviceId, uris::Casing::LOWER);
    json::Object links;
    links["controllers"] = uris::controllers(access.serverId());
    links["connectors"] = drive + "/connectors";
    links["virtualDrives"] = drive + "/virtualDrives";
    links["enclosure"] = uris::enclosureBelow(base, enclosureId);
    links["driveGroup"] = base + "/drivegroup";
    links["spare"] = base + "/spare/" + std::to_string(deviceId);
    links["operations"] = drive + "/operations";
    object["properties"] = P;
    object["uri"] = links;
    return object;
}

Status DriveGroupPlugin::getDriveGroupPhysicalDevices(const RestParams& params, const json::Object&,
                                                      json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getDriveGroupPhysicalDevices");
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess access(*this, params, response);
        std::uint32_t groupNumber = 0;
        // On failure the answer is whatever refusal the access object holds, and nothing below
        // runs.
        if (!openDriveGroup(access, groupNumber)) return access.refusal();
        // Named by its text: "01" is not drive group 1.
        const std::string groupText = pathParameter(params, "{drivegroup_id}");
        // Must outlive the search and the loops below: group and spans point into this document
        // instead of holding their own data.
        const json::Object document = arrayScan(*this, access);
        const json::Array& groups = answerMembers::array(document, {"driveGroup"});
        const json::UnknownElement* group = nullptr;
        // Stops at the first match. The presence of displayValue is tested before its text, so a
        // group lacking the member is passed over and cannot match by a fallback text.
        for (std::size_t i = 0; i < groups.Size() && i < MAX_DRIVE_GROUPS && group == nullptr; ++i)
            if (answerMembers::find(groups[i], {"displayValue"}) != nullptr &&
                answerMembers::text(groups[i], {"displayValue"}) == groupText)
                group = &groups[i];
        if (group == nullptr) return answers::notFound(response, access.requestUri(), BAD_REQUEST);

        json::Array values;
        const json::Array& spans = answerMembers::array(*group, {"span"});
        // Drives are listed span by span in the scan's order. Nothing removes duplicates, so a
        // drive taking part in two spans would be described twice.
        for (std::size_t s = 0; s < spans.Size() && s < MAX_SPANS; ++s)
            for (const json::UnknownElement& member : answerMembers::array(spans[s], {"participatingDrives"})) {
                const double id = answerMembers::number(member, {"deviceId"});
                // Written as a negated range so that a value that is not a number is skipped too,
                // as it fails both comparisons. The test has to come before the cast, because
                // converting a double outside the target's range is undefined.
                if (!(id >= 0 && id < NO_DRIVE)) continue;  // a missing drive, or no drive at all
                values.Insert(describeGroupDrive(access, std::uint16_t(id)));
            }
        // Success is written only after each drive has been described, so an exception from
        // describeGroupDrive cannot leave a success mark in the response.
        answers::success(response);
        // Counts the drives described, not the group's members: the missing ones skipped above are
        // not included.
        response["count"] = values.Size();
        response["values"] = values;
        return OK;
    });
}

}  // namespace plugins
