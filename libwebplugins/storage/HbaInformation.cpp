// The information answer of the IT and IR host-bus adapters: identity,
// PCI, interfaces, drive counts by state, enclosures and backplanes,
// virtual-drive and drive-group counts, support flags, firmware images,
// limits, hardware, sizes, the storage summary, status, settings and the
// links below the controller. One builder writes both answers; what the
// two routes answer otherwise is a member of HbaAnswerKind, and the two
// kinds stand side by side below.

#include "libwebplugins/storage/HbaInformation.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "libctlstore/Records.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/StringHelper.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/CommandLists.h"
#include "libwebplugins/kit/ControllerAccess.h"
#include "libwebplugins/kit/FreeDrives.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/RecordJson.h"
#include "libwebplugins/storage/EnclosureRecords.h"
#include "libwebplugins/storage/LinkSpeeds.h"

namespace plugins {

namespace ci = records::qx_ctrl_info;
namespace pd = records::qx_pd_info;
namespace mfc = records::qx_mfc_defaults;

// Where the IT and the IR information answers differ.
struct HbaAnswerKind {
    // logText puts this text in front of a message and adds no separator, so the message parts
    // passed to it begin with their own colon. IT and IR failures of the same command can then be
    // told apart in the log.
    const char* logPrefix;
    // The prefix of the oldest-download-version log lines.
    const char* downloadLogPrefix;
    // A failed read of the manufacturing defaults is logged.
    bool logsDefaultsFailure;
    // "status" [{0, "success"}] heads a successful answer.
    bool statusOnSuccess;
    // "?header=1" asks for the answer up to "health".
    bool readsHeaderQuery;
    // "type" and "subType": from byte 1343 and the serving library's kind
    // text (IT), or "IR" with the sub-kind from byte 1343 alone (IR).
    bool kindFromLibrary;
    // "serialNumber" and "revision" after "sasAddress".
    bool identityTexts;
    // The text of host link-speed code 0.
    const char* defaultLinkSpeed;
    // Device type 1 (a tape) counts among the drives.
    bool tapesCount;
    // Enclosures and backplanes from the command layer's enclosure records
    // (IT), or copied from the enclosure route's count (IR).
    bool enclosuresFromRecords;
    // "support" ends with the PSoC, pending-defect and delay-range flags.
    bool psocSupportFlags;
    // "cluster" after "minDownloadVersion".
    bool cluster;
    // Image components: "description", the BIOS row split into "BIOS" and
    // "EFI", and a "PSOC" row.
    bool fullImageRows;
    // "packageMisMatch", "temperatureROC" and "pSoc".
    bool packageAndPsoc;
    // "virtualDrivePerDriveGroup" from byte 1928 on an IR3 controller.
    bool virtualDrivesPerGroup;
    // "hwPresent" texts: upper case (IT) or the shared JSON key texts (IR).
    bool upperCaseHardware;
    // "adapterStatus" with the PD-firmware, key-backup, rollback and
    // write-back flags.
    bool fullAdapterStatus;
    // The links of the IR family whatever byte 1343 says.
    bool fullLinks;
};

namespace {

typedef hba::Status Status;

// The two answers side by side, member by member in the order above.
const HbaAnswerKind IT_ANSWER = {"CtrlPluginIT", "CtrlPluginIT", false, true, true, true, true, "DEFAULT", true, true,
                                 true,           false,          true,  true, false, true, false, false};
// Both tables are filled by position. A member added to HbaAnswerKind needs its value at the same
// place in both rows. A bool left out shifts the later ones without a compile error, because the
// members missing at the end silently become false.
const HbaAnswerKind IR_ANSWER = {"CtrlPluginIR", "CtrlPlIR", true, false, false, false, false, "default", false, false,
                                 false,          true,       false, false, true, false, true, true};

// A controller record whose maxLdsPerArray equals this value is treated as an IR record. The
// comparison decides the type and sub-type texts, the per-group drive limit and which links the IT
// answer carries.
const unsigned IR_MAX_LDS_PER_ARRAY = 2;
// Written for bus, device and function alike when the PCI read fails, so the three members exist
// in either case.
const std::uint32_t PCI_UNREAD = 3;
// A temperature byte with this value means that the sensor gave no reading. It is compared before
// the number is used, so 255 is never reported as degrees.
const std::uint64_t NO_READING = 255;
// The partner id of an enclosure without a second path. It has to be ruled out before the partner
// is looked up among the listed device ids.
const std::uint16_t NO_PARTNER = 0xFFFF;
const std::uint16_t BLOCK_4K = 4096;
// 4096 / 512 = 8, the factor that brings a 4K drive's block count to the 512-byte blocks in which
// the sums are kept.
const std::uint64_t BLOCKS_PER_4K_BLOCK = 8;

// Returns a temporary string. Callers take c_str() within the same full expression, which keeps
// the text alive until the log or failure call is done. Storing that pointer for later use would
// leave it dangling.
std::string logText(const HbaAnswerKind& kind, const char* rest) { return std::string(kind.logPrefix) + rest; }

// The firmware states that countDisks reports as configured. It asks this after the two
// unconfigured states and before JBOD. A state that matches none of them adds to the total alone.
bool isConfiguredState(std::uint64_t state) { return state == 16 || state == 17 || state == 20 || state == 24; }

// Any nonzero value counts as set, not just 1. That lets the same test serve one-bit flags and
// whole counts, such as hostPortCount or maxDedicatedHotSpares, where it means "at least one".
bool isSet(const void* record, const records::Field& field) { return records::get(record, field) != 0; }

// JSON numbers are written as doubles here. Integers up to 2^53 pass through exactly; a wider
// value, such as a full 64-bit address, would lose digits. That is why sasAddress goes out as
// hexadecimal text instead.
double number(const void* record, const records::Field& field)
{
    return static_cast<double>(records::get(record, field));
}

json::Object withUnit(double value, const char* unit)
{
    json::Object o;
    o["value"] = value;
    o["unit"] = unit;
    return o;
}

// A count of 512-byte blocks for display; "KB" stands for nothing.
json::Object capacity(std::uint64_t blocks)
{
    double value = 0;
    std::string unit;
    utils::Conversion::convertSizeInBlocksToSuitableUnits(false, 0, blocks, value, unit);
    json::Object size;
    size["value"] = value;
    // The unit is replaced when the value is zero, so an empty size reads the same whatever unit
    // the conversion chose for it.
    size["unit"] = value != 0 ? unit : std::string("KB");
    return size;
}

// A drive's coerced size counted in 512-byte blocks.
std::uint64_t blocksOf(const _QX_PD_INFO& drive)
{
    // Works in whole blocks. A drive with 1000 blocks of 4096 bytes gives 1000 * 8 = 8000, while a
    // drive with 1000 blocks of 512 bytes stays at 1000. Drives of both kinds can then be added up
    // in one total.
    std::uint64_t size = records::get(&drive, pd::coercedBlocks);
    if (records::get(&drive, pd::userDataBlockSize) == BLOCK_4K) size *= BLOCKS_PER_4K_BLOCK;
    return size;
}

// ------------------------------------------------------------ sections

const char* const HOST_INTERFACES[] = {"PCI-X", "PCIe", "iSCSI", "SAS-3G", "SRIOV"};

// A failed PCI read is logged and does not end the answer. The ids below come from the controller
// record, which the caller has already read, so they are written whether or not the bus position
// could be read.
void writePci(ControllerAccess& access, const _QX_CTRL_INFO& info, json::Object& properties)
{
    unsigned char record[records::qx_pci_info::SIZE] = {};
    json::Object& pci = properties["pci"];
    const int status = access.table().getPCIInfo(access.controllerId(), record, access.server(), access.session());
    if (status != 0) {
        utils::formatted_log_t(ERROR, access.table().getErrorDesc(status));
        pci["bus"] = PCI_UNREAD;
        pci["device"] = PCI_UNREAD;
        pci["function"] = PCI_UNREAD;
    } else {
        pci["bus"] = number(record, records::qx_pci_info::bus);
        pci["device"] = number(record, records::qx_pci_info::device);
        pci["function"] = number(record, records::qx_pci_info::function);
    }
    static const recordjson::Member IDS[] = {
        {"vendorId", ci::vendorId, recordjson::idText},
        {"deviceId", ci::deviceId, recordjson::idText},
        {"subVendorId", ci::subVendorId, recordjson::idText},
        {"subDeviceId", ci::subDeviceId, recordjson::idText},
        {"chipRevision", ci::revision, recordjson::nulText},
    };
    recordjson::writeMembers(pci, &info, sizeof info, IDS);
}

void writeHostInterface(const HbaAnswerKind& kind, const _QX_CTRL_INFO& info, json::Object& properties)
{
    json::Object& host = properties["hostInterface"];
    const std::uint64_t bits = records::get(&info, ci::hostInterface);
    // The lowest set bit wins because the loop stops there: bits 0b00110 give "PCIe", not "iSCSI".
    // With none of the five bits set, "type" is left out of the answer.
    for (unsigned bit = 0; bit < 5; ++bit)
        if (bits & (1u << bit)) {
            host["type"] = HOST_INTERFACES[bit];
            break;
        }
    // Codes index this table. Code 0 is the one text that differs between the two answers,
    // "DEFAULT" for IT and "default" for IR.
    const char* const speeds[] = {kind.defaultLinkSpeed, "GEN1", "GEN2", "GEN3"};
    const std::uint64_t maxCode = records::get(&info, ci::maxLinkSpeed);
    const std::uint64_t negotiatedCode = records::get(&info, ci::pciLinkSpeed);
    // The table has four entries, so the bound guards the index. A code of 4 or more leaves its
    // member out instead of reading past the end. The two speeds are checked separately, and one
    // can be present without the other.
    if (maxCode < 4) host["maxLinkSpeed"] = speeds[maxCode];
    if (negotiatedCode < 4) host["negotiatedLinkSpeed"] = speeds[negotiatedCode];
}

// Kept as doubles because the values go straight into JSON numbers. configurable is a subset of
// good, and foreign overlaps the other counts, so the members do not add up to total.
struct DiskCounts {
    double total = 0, configured = 0, good = 0, bad = 0, configurable = 0, jbod = 0, foreign = 0;
};

// The drives of the list by state; false when the list cannot be read
// (the failure answered).
bool countDisks(const HbaAnswerKind& kind, ControllerAccess& access, DriveRecords& drives, DiskCounts& counts,
                Status& ended)
{
    const int status = drives.readList();
    if (status != 0) {
        // The list is the base of the drive counts, so failing to read it ends the whole answer.
        // The caller returns the status left in ended. One unreadable drive, by contrast, is
        // merely logged further down.
        ended = access.commandFailed(status, logText(kind, ":getCtrlInfo:getPDsList:nRetValue:  %1% ").c_str());
        return false;
    }
    drives.list().forEachEntry([&](std::uint16_t device, unsigned type, std::uint16_t enclosure) {
        // An entry that names itself as its enclosure is passed over before its record is read, so
        // it adds to no count.
        if (device == enclosure) return;
        int read = 0;
        const _QX_PD_INFO& drive = drives.drive(device, read);
        // The record of one drive may fail without ending the loop. Such a drive is missing from
        // total as well as from the state counts, so total can be smaller than the number of
        // listed drives.
        if (read != 0) {
            utils::formatted_log_t(ERROR, logText(kind, ":getCtrlInfo:getPDInfo:nRetValue:  %1% ").c_str()) % read;
            return;
        }
        // Foreign is counted before the device type is checked, so it does not depend on
        // tapesCount as the counts below do.
        const bool foreign = isSet(&drive, pd::ddfForeign);
        if (foreign) counts.foreign += 1;
        const bool counted = type == DriveList::DISK_DEVICE_TYPE || (kind.tapesCount && type == DriveList::TAPE_DEVICE_TYPE);
        if (!counted) return;
        const std::uint64_t state = records::get(&drive, pd::fwState);
        counts.total += 1;
        // A foreign drive is kept out of good and bad. A foreign disk in the unconfigured-good
        // state therefore raises total and foreign, but neither good nor configurable.
        if (state == records::qx_pd_info::STATE_UNCONFIGURED_GOOD && !foreign) {
            // A configurable drive is one a creation takes, by the kit's rule.
            if (type == DriveList::DISK_DEVICE_TYPE && freedrives::takesData(drive)) counts.configurable += 1;
            counts.good += 1;
        } else if (state == records::qx_pd_info::STATE_UNCONFIGURED_BAD && !foreign) {
            counts.bad += 1;
        } else if (isConfiguredState(state)) {
            counts.configured += 1;
        } else if (state == records::qx_pd_info::STATE_JBOD) {
            counts.jbod += 1;
        }
    });
    return true;
}

// Asks the drive-groups route in process, so these figures follow the health which that route
// reports, not the controller record. If the route yields something other than an array, the four
// counts are still written, as zeros.
void writeDriveGroupCounts(const BasePlugin& plugin, const std::string& serverId, const std::string& controllerText,
                           json::Object& properties)
{
    const json::UnknownElement groups =
        inprocess::valuesOf(plugin, uris::driveGroupsBelow(uris::controllerPath(serverId, controllerText),
                                                           uris::Casing::LOWER));
    double total = 0, optimal = 0, degraded = 0, offline = 0;
    if (groups.type() == json::Type::Array) {
        const json::Array& list = groups;
        for (auto it = list.Begin(); it != list.End(); ++it) {
            // Counted before the element is looked into. A group without a readable properties,
            // health or state member still belongs to total, so total may exceed the sum of the
            // three state counts.
            total += 1;
            if (it->type() != json::Type::Object) continue;
            const json::Object& group = *it;
            // Presence and type are checked at each level before the next one is opened, because
            // the answer of another route is being read here and a missing level must not stop
            // this one.
            if (!group.Has("properties") || group["properties"].type() != json::Type::Object) continue;
            const json::Object& p = group["properties"];
            if (!p.Has("health") || p["health"].type() != json::Type::Object) continue;
            const json::Object& health = p["health"];
            if (!health.Has("state") || health["state"].type() != json::Type::String) continue;
            const std::string state = static_cast<const json::String&>(health["state"]).Value();
            // The health texts map to differently named counts: "NEED-ATTENTION" is degraded and
            // "CRITICAL" is offline. For four groups in the states OPTIMAL, OPTIMAL, CRITICAL and
            // NEED-ATTENTION the answer is total 4, optimal 2, degraded 1, offline 1.
            if (state == "OPTIMAL") optimal += 1;
            if (state == "CRITICAL") offline += 1;
            if (state == "NEED-ATTENTION") degraded += 1;
        }
    }
    json::Object& counts = properties["driveGroupsCount"];
    counts["total"] = total;
    counts["optimal"] = optimal;
    counts["degraded"] = degraded;
    counts["offline"] = offline;
}

void writeSupport(const HbaAnswerKind& kind, const _QX_CTRL_INFO& info, const _QX_MFC_DEFAULTS& defaults,
                  json::Object& properties)
{
    json::Object& support = properties["support"];
    support["powerSaving"] = false;
    // The flags taken from defaults read false when the manufacturing defaults could not be read,
    // since the caller clears that record after a failure.
    support["emergencySpare"] = isSet(&defaults, mfc::emergencySpare);
    support["onlineReset"] = isSet(&info, ci::supportOnlineReset);
    support["shieldState"] = isSet(&defaults, mfc::shieldState);
    support["security"]["LKM"] = false;
    support["security"]["EKM"] = isSet(&info, ci::supportEKM);
    support["revertibleHotSpare"] = isSet(&info, ci::revertibleHotSpare);
    json::Array protection;
    protection.Insert(json::String("NONE"));
    const bool gate = isSet(&info, ci::supportFwDowngradeGate);
    // Both branches write protectionTypes and supportFwDowngradeGate, but in opposite order. The
    // IT branch places its three extra flags between the two.
    if (kind.psocSupportFlags) {
        support["protectionTypes"] = protection;
        support["PSoCPartInfo"] = isSet(&info, ci::supportPSoCPartInfo);
        support["ctrlSupportPDPendingDefectCount"] = isSet(&info, ci::supportPDPendingDefectCount);
        support["supportReportDelayOcrRange"] = isSet(&info, ci::supportReportDelayOcrRange);
        support["supportFwDowngradeGate"] = gate;
    } else {
        support["supportFwDowngradeGate"] = gate;
        support["protectionTypes"] = protection;
    }
}

void writeCluster(const _QX_CTRL_INFO& info, json::Object& properties)
{
    json::Object& cluster = properties["cluster"];
    std::string id;
    // The id is built from the raw bytes in record order, two lower-case digits for each. Bytes of
    // 0xFF are left out, so 01 FF A0 becomes "01a0" and a field filled with FF becomes an empty
    // text.
    const unsigned char* bytes = records::at(&info, ci::clusterId.offset);
    for (unsigned i = 0; i < ci::clusterId.width; ++i) {
        if (bytes[i] == 0xFF) continue;
        // Two hexadecimal digits and the terminating zero.
        char two[3];
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        id += two;
    }
    cluster["id"] = id;
    cluster["health"]["state"] = "";
    cluster["topology"] = "";
    cluster["clusterNodes"] = 0.0;
    json::Object& status = cluster["status"];
    status["isPeerPresent"] = isSet(&info, ci::peerPresent);
    // The record stores the mismatch, the answer the match, so the incompatible and mismatch bits
    // are inverted here. A clear bit therefore reads as compatible.
    status["isPeerCompatible"] = !isSet(&info, ci::peerIncompatible);
    status["isHWCompatible"] = !isSet(&info, ci::hwIncompatible);
    status["isFWCompatible"] = false;
    status["isSettingsCompatible"] = false;
    status["isSecurityKeyMatched"] = !isSet(&info, ci::securityKeyMismatch);
    status["FWMode"] = "";
}

// Date, "T", time, "Z", within 63 characters.
std::string joinedDate(const std::string& date, const std::string& time)
{
    std::string text = date + "T" + time + "Z";
    // The cut applies to the joined text, so a long date loses its end, including the "Z". A
    // 40-character date with a 30-character time makes 72 characters, of which 63 remain.
    if (text.size() > 63) text.resize(63);
    return text;
}

json::Object imageRow(const HbaAnswerKind& kind, const char* id, const std::string& build, const std::string& date)
{
    json::Object row;
    row["id"] = id;
    // The member is present for IT, with an empty text, and absent for IR.
    if (kind.fullImageRows) row["description"] = "";
    row["build"] = build;
    row["date"] = date;
    return row;
}

void writeImageComponents(const HbaAnswerKind& kind, const _QX_CTRL_INFO& info, json::Object& properties)
{
    namespace fc = records::qx_flash_component;
    json::Array rows;
    // The count comes from the firmware, while the record has room for COMPONENT_ENTRIES entries.
    // Taking the smaller of the two keeps the loop inside the record.
    const std::uint64_t count =
        std::min<std::uint64_t>(records::get(&info, ci::activeComponentCount), ci::COMPONENT_ENTRIES);
    for (std::uint32_t i = 0; i < count; ++i) {
        const unsigned char* entry = records::at(&info, ci::activeComponents.entry(i));
        std::string name = recordjson::rawText(entry, fc::name);
        // Names are trimmed before they are compared. The tests below are exact matches, so
        // padding around a name such as "APP" would otherwise lose its row.
        utils::StringHelper::trim(name);
        const std::string build = recordjson::rawText(entry, fc::version);
        const std::string date =
            joinedDate(recordjson::rawText(entry, fc::buildDate), recordjson::rawText(entry, fc::buildTime));
        if (name == "APP") {
            rows.Insert(imageRow(kind, "FW", build, date));
        } else if (name == "BIOS" && kind.fullImageRows) {
            // The IT answer splits the build text at its first underscore: "7.1_8.2" gives BIOS
            // "7.1" and EFI "8.2". Without an underscore the whole text goes to BIOS and the EFI
            // row has an empty build. Both rows carry the same date.
            const std::size_t cut = build.find('_');
            rows.Insert(imageRow(kind, "BIOS", build.substr(0, cut), date));
            rows.Insert(imageRow(kind, "EFI", cut == std::string::npos ? "" : build.substr(cut + 1), date));
        } else if (name == "NVDT" || name == "NVDATA") {
            // Two spellings of the name in the record lead to one id in the answer.
            rows.Insert(imageRow(kind, "NVDATA", build, date));
        } else {
            // Names that go out unchanged. "BIOS" gets here for IR alone, since the IT case was
            // taken above, and "PSOC" yields a row for IT alone. A component with a name not
            // handled here or above gets no row.
            static const char* const SAME_NAMED[] = {"BIOS", "PCLI", "BCON", "BTBL", "BOOT", "PSOC"};
            for (const char* same : SAME_NAMED)
                if (name == same && (kind.fullImageRows || name != "PSOC")) {
                    rows.Insert(imageRow(kind, same, build, date));
                    break;
                }
        }
    }
    // The package's dates are those of the record's second image entry.
    const unsigned char* second = records::at(&info, ci::activeComponents.entry(1));
    rows.Insert(imageRow(kind, "PACKAGE", recordjson::rawText(&info, ci::packageVersion),
                         joinedDate(recordjson::rawText(second, records::qx_flash_component::buildDate),
                                    recordjson::rawText(second, records::qx_flash_component::buildTime))));
    properties["imageComponents"] = std::move(rows);
}

void writeLimits(const HbaAnswerKind& kind, const _QX_CTRL_INFO& info, const _QX_MFC_DEFAULTS& defaults,
                 json::Object& properties)
{
    json::Object& limits = properties["maxLimit"];
    limits["physicalDevice"] = number(&info, ci::maxPds);
    // A fixed figure, not read from the controller.
    limits["physicalDevicesPerEnclosure"] = 64.0;
    limits["physicalDevicesPerArray"] = number(&info, ci::maxPdsPerArray);
    limits["globalHotSpare"] = number(&info, ci::maxGlobalHotSpares);
    limits["dedicatedHotSpare"] = number(&info, ci::maxDedicatedHotSpares);
    limits["array"] = number(&info, ci::maxArrays);
    limits["virtualDrive"] = number(&info, ci::maxLdsPerArray);
    limits["spansPerVirtualDrive"] = number(&info, ci::maxSpans);
    limits["enclosure"] = number(&defaults, mfc::maxEnclosures);
    // A controller that allows dedicated hot spares at all reports 16 here, whatever their maximum
    // number is; one that allows none reports 0.
    limits["dedicatedHotSpareAssignment"] = isSet(&info, ci::maxDedicatedHotSpares) ? 16.0 : 0.0;
    const bool ir3 = records::get(&info, ci::maxLdsPerArray) == IR_MAX_LDS_PER_ARRAY;
    // Needs both the IR answer and an IR record. In the other cases the member is still written,
    // as 0.
    limits["virtualDrivePerDriveGroup"] =
        kind.virtualDrivesPerGroup && ir3 ? number(&info, ci::maxLdsPerDriveGroup) : 0.0;
    limits["clusterNodes"] = number(&info, ci::clusterNodes);
    limits["tidewellSize"] = withUnit(number(&info, ci::maxTidewellSize), "GB");
    limits["configurablePhysicalDevice"] = number(&info, ci::maxConfigurablePds);
}

// One hardware flag with its two spellings. The field is held by pointer, so it has to refer to an
// object that outlives the table, as the namespace-level field constants do.
struct HardwareBit {
    const records::Field* field;
    const char* upper;   // IT
    const char* shared;  // IR
};
// The order of the rows is the order of the texts in "hwPresent". The spellings differ by more
// than case rules would give, for example "tPM" and "powerMonitor", so one column cannot be
// derived from the other.
const HardwareBit HARDWARE[] = {
    {&ci::alarmPresent, "ALARM", "alarm"},
    {&ci::energyPackPresent, "ENERGYPACK", "energypack"},
    {&ci::expanderPresent, "EXPANDER", "expander"},
    {&ci::flashPresent, "FLASH", "FLASH"},
    {&ci::memoryPresent, "MEMORY", "memory"},
    {&ci::nvramPresent, "NVRAM", "nvram"},
    {&ci::powerMonitorPresent, "POWERMONITOR", "powerMonitor"},
    {&ci::ssmPresent, "SSM", "SSM"},
    {&ci::tempSensorPresent, "TEMPSENSOR", "tempSensor"},
    {&ci::rocTempSensorPresent, "ROC-TEMPSENSOR", "ROC-TEMPSENSOR"},
    {&ci::tpmPresent, "TPM", "tPM"},
    {&ci::uartPresent, "UART", "uart"},
};

void writeAdapterStatus(const HbaAnswerKind& kind, const _QX_CTRL_INFO& info, json::Object& properties)
{
    // The flags for fullAdapterStatus are tested at three places, not in one block, so that they
    // are inserted among the common members and not after them.
    json::Object& status = properties["adapterStatus"];
    if (kind.fullAdapterStatus) status["isSupportPdFwDownload"] = isSet(&info, ci::supportPdFwDownload);
    status["isLockKeyAssigned"] = isSet(&info, ci::keyAssigned);
    status["isLockKeyFailed"] = isSet(&info, ci::keyNotRetrieved);
    if (kind.fullAdapterStatus) status["isLockKeyNotBackedup"] = isSet(&info, ci::lockKeyNotBackedUp);
    // The record's bit says that no BIOS was found, so it is inverted for the answer.
    status["isBiosDetected"] = !isSet(&info, ci::biosNotDetected);
    status["isCacheIsPinned"] = isSet(&info, ci::cacheIsPinned);
    status["isLockKeyRebootRequired"] = isSet(&info, ci::lockKeyRebootRequired);
    if (kind.fullAdapterStatus) {
        status["isRollbackInProgress"] = isSet(&info, ci::rollbackInProgress);
        status["SSCPolicyWBSupported"] = isSet(&info, ci::ssdCacheWriteCapable);
    }
    status["isInSafeModeBoot"] = isSet(&info, ci::inSafeModeBoot);
    status["isInMaintenanceMode"] = isSet(&info, ci::inMaintenanceMode);
}

void writeSettings(const _QX_CTRL_INFO& info, const _QX_MFC_DEFAULTS& defaults, json::Object& properties)
{
    static const char* const COERCION[] = {"NONE", "128MB", "1GB"};
    static const char* const BALANCE[] = {"AUTO", "NONE"};
    const std::uint64_t coercion = records::get(&info, ci::coercionMode);
    // A code outside the table leaves "coercionMode" out, because an index of 3 or more would read
    // past the three texts. loadBalanceMode below is guarded in the same way with two texts.
    if (coercion < 3) properties["coercionMode"] = COERCION[coercion];
    // Stored as a "disabled" bit and answered as an "enabled" flag, as with enableNCQ further
    // down: a zero in the record means that the feature is on.
    properties["enableAutoRebuild"] = !isSet(&info, ci::disableAutoRebuild);
    properties["restoreHotSpareOnInsertion"] = isSet(&info, ci::restoreHotSpareOnInsertion);
    properties["maintainDriveFailHistory"] = isSet(&info, ci::maintainPdFailHistory);
    properties["abortConsistencyCheckOnError"] = isSet(&info, ci::abortCcOnError);
    const std::uint64_t balance = records::get(&info, ci::loadBalanceMode);
    if (balance < 2) properties["loadBalanceMode"] = BALANCE[balance];
    properties["enableCopyBack"] = !isSet(&info, ci::copyBack);
    properties["enableHDDAutoCopyBackOnSMARTError"] = isSet(&info, ci::smartCopyBackHdd);
    properties["enableSSDAutoCopyBackOnSMARTError"] = isSet(&info, ci::smartCopyBackSsd);
    properties["correctUnconfiguredAreasDuringPR"] = isSet(&info, ci::prCorrectUnconfigured);
    properties["enableNCQ"] = !isSet(&info, ci::ncqDisabled);
    properties["enableProtection"] = isSet(&info, ci::protectionEnabled);
    // Taken from the manufacturing defaults, not from the controller record, so it reads false
    // when those could not be read.
    properties["enableDriveActivityLED"] = isSet(&defaults, mfc::driveActivityLed);
}

void writeLinks(const HbaAnswerKind& kind, const _QX_CTRL_INFO& info, const std::string& serverId,
                const std::string& selfUri, json::Object& links)
{
    // The server's own links carry the configured prefix like every other
    // link of the answer.
    const std::string server = uris::server(serverId);
    // Key and path segment are passed separately because they can differ: "events" points to
    // "eventhistory" and "diagnostic" to "operations/REPORT".
    const auto below = [&](const char* key, const char* segment) { links[key] = selfUri + "/" + segment; };
    // The IR answer lists its links without looking at the record and is finished here. The code
    // after this block therefore serves the IT answer alone.
    if (kind.fullLinks) {
        below("physicalDevices", "physicalDevices");
        below("enclosures", "enclosures");
        below("driveGroups", "driveGroups");
        below("virtualDrives", "virtualDrives");
        below("freeSpaces", "freeSpaces");
        below("foreignConfiguration", "foreignConfiguration");
        below("spares", "spares");
        below("events", "eventhistory");
        below("connectors", "connectors");
        below("energypack", "energypack");
        below("alarm", "alarm");
        below("phys", "phys");
        below("configurationService", "configurationService");
        links["alertConfiguration"] = server + "/alertConfiguration";
        below("operations", "operations");
        links["systemdetail"] = server;
        below("diagnostic", "operations/REPORT");
        below("downloadEvtLogs", "event/operations/REPORT");
        below("lanes", "lanes");
        return;
    }
    // An IT answer may still describe a controller with an IR record. Such a controller also gets
    // the links for groups, virtual drives, configuration, foreign configuration, spares and the
    // configuration service; a plain IT controller does not.
    const bool ir = records::get(&info, ci::maxLdsPerArray) == IR_MAX_LDS_PER_ARRAY;
    below("physicalDevices", "physicalDevices");
    below("enclosures", "enclosures");
    if (ir) {
        below("driveGroups", "driveGroups");
        below("virtualDrives", "virtualDrives");
        below("configuration", "configuration");
        below("foreignConfiguration", "foreignConfiguration");
        below("spares", "spares");
    }
    below("events", "eventhistory");
    below("phys", "phys");
    if (ir) below("configurationService", "configurationService");
    below("operations", "operations");
    links["systemdetail"] = server;
    below("lanes", "lanes");
}

// Fills the response section by section in a fixed order. Reading the ids, opening the server, the
// controller record and the drive list can each end the answer early. Failures in the other
// sections leave a default, an empty text or a missing member, and the answer goes on. Members
// written before an early end are already in the response.
Status controllerInformation(const HbaAnswerKind& kind, const BasePlugin& plugin, const RestParams& params,
                             json::Object& response)
{
    if (kind.statusOnSuccess) answers::success(response);
    ControllerAccess access(plugin, params, response);
    if (!access.readServerId()) return access.refusal();
    const std::string& controllerText = access.controllerText();
    // Built from the controller text of the request, before that text is turned into a number, so
    // the self link repeats the id as the caller wrote it.
    const std::string selfUri = uris::controller(access.serverId(), controllerText);
    if (!access.readControllerId()) return access.refusal();

    json::Object& value = response["value"];
    value["self"] = elementLink(selfUri, "CONTROLLER");
    // A reference into the response, so the sections below write straight into the answer and
    // nothing has to be copied back at the end.
    json::Object& properties = value["properties"];
    properties["displayId"] = controllerText;
    properties["controllerId"] = static_cast<double>(access.controllerId());
    if (!access.openServer()) return access.refusal();
    _COMMAND_HELPER_INFO& table = access.table();
    const std::uint32_t id = access.controllerId();
    // Asked for the IT answer alone. The mask leaves the low byte of the number to decide, so the
    // comparison is with 1 after everything above 255 has been dropped.
    const bool shortAnswer = kind.readsHeaderQuery && (queryNumber(plugin.getHTTPCommand(), "header") & 0xFF) == 1;

    _QX_CTRL_INFO info = {};
    // This record feeds nearly every later section, so the answer cannot go on without it. It is
    // zeroed first, as are the other records handed to the command table here.
    const int status = table.getControllerInfo(id, &info, access.server(), access.session());
    if (status != 0) return access.commandFailed(status, logText(kind, ":getCtrlInfo:getCtrlInfo:nRetValue:  %1% ").c_str());
    const bool irRecord = records::get(&info, ci::maxLdsPerArray) == IR_MAX_LDS_PER_ARRAY;

    properties["productName"] = recordjson::rawText(&info, ci::productName);
    if (kind.kindFromLibrary) {
        properties["type"] = irRecord ? "IR" : "IT";
        std::string library;
        if (irRecord) hba::controllerKindText(&table, id, access.server(), access.session(), library);
        // Three outcomes: a record that is not IR gives "IT", an IR record with library text "IR3"
        // gives "IR3", and any other text gives "IR2". If controllerKindText fails, library stays
        // empty and the result is "IR2" as well.
        properties["subType"] = !irRecord ? "IT" : library == "IR3" ? "IR3" : "IR2";
    } else {
        properties["type"] = "IR";
        properties["subType"] = irRecord ? "IR3" : "IT";
    }
    properties["_generation_"] = "7";

    _QX_MFC_DEFAULTS defaults = {};
    const int defaultsStatus = table.getMfcDefaults(id, &defaults, access.server(), access.session());
    if (defaultsStatus != 0) {
        // The failed call may have filled part of the record. Clearing it makes the values taken
        // from defaults read as false or 0 instead of a mix.
        std::memset(&defaults, 0, sizeof defaults);
        if (kind.logsDefaultsFailure) utils::formatted_log_t(ERROR, table.getErrorDesc(defaultsStatus));
    }

    // Without a host port there is no address to show, and the member is an empty text instead of
    // a row of zeros.
    properties["sasAddress"] =
        isSet(&info, ci::hostPortCount) ? utils::Conversion::U64ToHexString(records::get(&info, ci::sasAddress))
                                        : std::string();
    if (kind.identityTexts) {
        properties["serialNumber"] = recordjson::rawText(&info, ci::serialNumber);
        properties["revision"] = recordjson::rawText(&info, ci::revision);
    }

    DriveRecords drives(table, id, access.server(), access.session());
    {
        // The lending object exists just for the health request. The sections after this block use
        // drives directly.
        const LentDriveRecords lent(drives);
        properties["health"] =
            inprocess::controllerHealth(plugin, access.serverId(), controllerText, selfUri, "CONTROLLER");
    }
    // The header answer ends here, after "health", and spares the drive, lane and enclosure reads
    // that follow.
    if (shortAnswer) return http::HTTPCommand::HTTP_SUCCESS_OK;

    writePci(access, info, properties);
    writeHostInterface(kind, info, properties);
    if (isSet(&info, ci::supportPCIe)) {
        unsigned char lanes[records::qx_lane_connections::SIZE] = {};
        // An unread lane record is passed on as a null pointer. deviceInterfaces then gives an
        // empty list for a PCIe controller, and the answer continues.
        const bool read = table.getLaneConnections(id, lanes, access.server(), access.session()) == 0;
        properties["deviceInterfaces"] = hba::deviceInterfaces(info, read ? lanes : nullptr);
    } else {
        properties["deviceInterfaces"] = hba::deviceInterfaces(info, nullptr);
    }

    DiskCounts disks;
    Status ended = http::HTTPCommand::HTTP_SUCCESS_OK;
    // On failure countDisks has already written the error and set ended, so nothing more is added
    // here.
    if (!countDisks(kind, access, drives, disks, ended)) return ended;
    // The two counting functions write here and not into the answer, and the status they return is
    // not used. A failed count therefore does not end the answer. The two numbers are picked out
    // of this object below.
    json::Object scratch;
    if (kind.enclosuresFromRecords)
        hba::itEnclosureAndBackplaneCount(scratch, drives);
    else
        hba::irEnclosureAndBackplaneCount(plugin, scratch, selfUri, controllerText, access.serverId());
    json::Object& counts = properties["physicalDevicesCount"];
    json::Object& disk = counts["disk"];
    disk["total"] = disks.total;
    disk["configured"] = disks.configured;
    disk["unconfigured"]["good"] = disks.good;
    disk["unconfigured"]["bad"] = disks.bad;
    disk["configurable"] = disks.configurable;
    disk["jbod"] = disks.jbod;
    disk["epd"] = 0.0;
    disk["foreign"] = disks.foreign;
    disk["importable"] = 0.0;
    disk["nonImportable"] = 0.0;
    disk["brokenMirror"] = 0.0;
    counts["enclosure"] = answerMembers::number(scratch, {"enclosureCount"});
    counts["backPlane"] = answerMembers::number(scratch, {"backPlaneCount"});

    json::Object& virtualDrives = properties["virtualDrivesCount"];
    const double present = number(&info, ci::ldPresentCount), degraded = number(&info, ci::ldDegradedCount),
                 offline = number(&info, ci::ldOfflineCount);
    virtualDrives["total"] = present;
    // The record has no count of optimal drives, so it is what remains: with 5 present, 1 degraded
    // and 1 offline, 5 - 1 - 1 = 3 are optimal.
    virtualDrives["optimal"] = present - degraded - offline;
    virtualDrives["degraded"] = degraded;
    virtualDrives["offline"] = offline;
    writeDriveGroupCounts(plugin, access.serverId(), controllerText, properties);

    writeSupport(kind, info, defaults, properties);
    const std::string minimum = hba::minDownloadVersionText(info, kind.downloadLogPrefix);
    // An empty text means that there is no version to report, and the member is then left out
    // instead of being written empty.
    if (!minimum.empty()) properties["minDownloadVersion"] = minimum;
    if (kind.cluster) writeCluster(info, properties);
    writeImageComponents(kind, info, properties);
    // A driver version that cannot be read becomes an empty text and does not fail the answer.
    unsigned char driver[records::qx_driver_version::SIZE] = {};
    properties["driverVersion"] = table.getDriverVersion(id, driver, access.server(), access.session()) == 0
                                      ? recordjson::rawText(driver, records::qx_driver_version::version)
                                      : std::string();
    // The support flag is tested first, so a controller that does not report mismatches has no
    // member at all, which differs from an answer of false.
    if (kind.packageAndPsoc && isSet(&info, ci::supportPackageMismatch))
        properties["packageMisMatch"] = isSet(&info, ci::packageMismatch);
    writeLimits(kind, info, defaults, properties);
    json::Array hardware;
    for (const HardwareBit& bit : HARDWARE)
        if (isSet(&info, *bit.field)) hardware.Insert(json::String(kind.upperCaseHardware ? bit.upper : bit.shared));
    properties["hwPresent"] = std::move(hardware);
    properties["nvramSize"] = withUnit(number(&info, ci::nvramSize), "KB");
    properties["memorySize"] = withUnit(number(&info, ci::memorySize), "MB");
    properties["cacheMemorySize"] = withUnit(number(&info, ci::cacheMemorySize), "MB");
    properties["flashSize"] = withUnit(number(&info, ci::flashSize), "MB");
    properties["ddfSize"] = withUnit(number(&info, ci::ddfSize), "MB");

    // A separate object again: itStorageSummary writes a command failure into its target, and
    // passing the response itself would put that error into an otherwise complete answer. Just
    // "storage" is copied out of it.
    json::Object summary;
    if (kind.enclosuresFromRecords)
        hba::itStorageSummary(summary, table, id, access.server(), access.session());
    else
        hba::irStorageSummary(plugin, summary, table, id, access.serverId(), access.session());
    properties["storageSize"] = answerMembers::copy(summary, {"storage"});
    properties["metaDataSize"] = withUnit(number(&info, ci::ddfSize), "MB");
    writeAdapterStatus(kind, info, properties);
    // Left out when the sensor is absent or gives no reading, so a reported temperature is a real
    // one.
    if (isSet(&info, ci::tempSensorPresent) && records::get(&info, ci::temperature) != NO_READING)
        properties["temperature"] = withUnit(number(&info, ci::temperature), "C");
    // Unlike "temperature" above, this member is present in every full IT answer and holds 0 when
    // there is no sensor or no reading.
    if (kind.packageAndPsoc)
        properties["temperatureROC"] = withUnit(
            isSet(&info, ci::rocTempSensorPresent) && records::get(&info, ci::rocTemperature) != NO_READING
                ? number(&info, ci::rocTemperature)
                : 0.0,
            "C");
    writeSettings(info, defaults, properties);
    if (kind.packageAndPsoc && (isSet(&info, ci::psocPresent) || isSet(&info, ci::supportPSoCPartInfo))) {
        json::Object& psoc = properties["pSoc"];
        // The two members depend on separate flags. The object can therefore hold the firmware
        // version, the part number or both, but it is not created when neither flag is set.
        if (isSet(&info, ci::psocPresent))
            psoc["fwVersion"] = utils::Conversion::U16ToHexString(
                static_cast<unsigned short>(records::get(&info, ci::psocFwVersion)));
        if (isSet(&info, ci::supportPSoCPartInfo)) psoc["partNumber"] = recordjson::rawText(&info, ci::psocPartNumber);
    }
    writeLinks(kind, info, access.serverId(), selfUri, value["uris"]);
    return http::HTTPCommand::HTTP_SUCCESS_OK;
}

// The count answers only where the controller's drive list would: that
// list fails on its own reads of the drive list, the controller record,
// each listed disk or tape record and the wear figures of a solid-state
// drive that reports them. Those reads alone decide it; building the list's
// entries (serial numbers, enclosures, temperatures) would change nothing
// here. 0, or the first failing status; info holds the controller record.
int driveListReadable(DriveRecords& drives, _QX_CTRL_INFO& info)
{
    int status = drives.readList();
    if (status != 0) return status;
    status = drives.table().getControllerInfo(drives.controllerId(), &info, drives.server(), drives.session());
    if (status != 0) return status;
    // status is shared with the callback and remembers the first failure. The callback cannot stop
    // the walk, so after a failure the remaining calls return at once and leave that status in
    // place.
    drives.list().forEach([&](std::uint16_t deviceId, unsigned type) {
        if (status != 0 || type > DriveList::TAPE_DEVICE_TYPE) return;
        const _QX_PD_INFO& drive = drives.drive(deviceId, status);
        if (status != 0 || records::get(&drive, pd::mediaType) != 1 || !isSet(&drive, pd::ssdWearGauge)) return;
        // The wear figures are thrown away. The read is made for its status alone, which becomes
        // the function's result if it fails.
        _QX_PD_INFO fresh = {};
        status = drives.table().getPDInfoForVolatileData(drives.controllerId(), deviceId, &fresh, drives.server(),
                                                         drives.session());
    });
    return status;
}

}  // namespace

namespace hba {

Status itControllerInformation(const BasePlugin& plugin, const RestParams& params, json::Object& response)
{
    return controllerInformation(IT_ANSWER, plugin, params, response);
}

Status irControllerInformation(const BasePlugin& plugin, const RestParams& params, json::Object& response)
{
    return controllerInformation(IR_ANSWER, plugin, params, response);
}

// True when the kind could be read. On false, kind keeps what the caller put in, so a caller has
// to start with a value it can tell from a real one, as controllerInformation does with an empty
// string.
bool controllerKindText(_COMMAND_HELPER_INFO* table, std::uint32_t controllerId, const char* server,
                        const char* session, std::string& kind)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getControllerTypeStr");
    if (table == nullptr) return false;
    char text[5] = {};
    const int status = table->getControllerGenName(static_cast<std::uint16_t>(controllerId), text, server, session);
    if (status != 0) {
        table->getErrorDesc(status);
        utils::formatted_log_t(ERROR, "CtrlPluginIT:getCtrlTypeStr:getCtrlGenName:nRetValue:%1%") % status;
        return false;
    }
    // Forces an end after at most four characters, so the assignment below stops inside the buffer
    // even if the command filled all five bytes.
    text[sizeof text - 1] = '\0';
    kind = text;
    utils::formatted_log_t(DEBUG, "CtrlPluginIT:getCtrlTypeStr:adpType: %1%") % kind;
    return true;
}

// Gives at most one entry. A controller without PCIe support always has one, taken from the
// record's interface bits. A PCIe controller has one just when the lane record was read and is
// long enough.
json::Array deviceInterfaces(const _QX_CTRL_INFO& info, const unsigned char* lanes)
{
    static const char* const TYPES[] = {"SPI", "SAS", "SATA", "SATA", "SAS", "SAS", "SATA", "SAS"};
    static const char* const SPEEDS[] = {"spi", "3.0Gb", "1.5Gb", "3.0Gb", "6.0Gb", "12.0Gb", "6.0Gb", "22.5Gb"};
    json::Array list;
    json::Object entry;
    if (!isSet(&info, ci::supportPCIe)) {
        // The fallback for a record with no interface bit set: a generation text with an empty
        // speed. The first matching bit below replaces both.
        std::string type = isSet(&info, ci::deviceInterfaceType) ? "GEN2" : "GEN1";
        std::string speed;
        const std::uint64_t bits = records::get(&info, ci::deviceInterface);
        // There is no break, so the highest set bit wins, the reverse of writeHostInterface. With
        // bits 3 and 4 set (0x18), bit 3 first gives "SATA" and "3.0Gb", then bit 4 overwrites
        // them with "SAS" and "6.0Gb".
        for (unsigned bit = 0; bit < 8; ++bit)
            if (bits & (1u << bit)) {
                type = TYPES[bit];
                speed = SPEEDS[bit];
            }
        entry["type"] = type;
        entry["maxLinkSpeed"] = speed;
        list.Insert(std::move(entry));
        return list;
    }
    namespace lc = records::qx_lane_connections;
    // The null test comes first because the count is read through the pointer. With fewer than two
    // connections the list stays empty. Otherwise the speed of entry 0 stands for the controller.
    if (lanes == nullptr || records::get(lanes, lc::count) < 2) return list;
    std::string speed;
    gen7speed::laneSpeedText(unsigned(records::get(lanes, lc::entries.at(0, lc::entry::speeds))), speed);
    entry["type"] = "PCIe";
    entry["maxLinkSpeed"] = speed;
    list.Insert(std::move(entry));
    return list;
}

// Returns an empty text in two cases, when the controller lacks the downgrade gate and when its
// version field is 0. The caller leaves the member out for both; the debug lines tell them apart.
std::string minDownloadVersionText(const _QX_CTRL_INFO& info, const char* logPrefix)
{
    const std::string prefix = std::string(logPrefix) + ":getControllerInfo: ";
    const bool gate = isSet(&info, ci::supportFwDowngradeGate);
    const std::uint32_t value = static_cast<std::uint32_t>(records::get(&info, ci::minDownloadVersion));
    utils::formatted_log_t(DEBUG, (prefix + "*** SETTING SUPPORT_FW_DOWNGRADE_GATE to %1% ***").c_str()) % (gate ? 1 : 0);
    if (!gate) {
        utils::formatted_log_t(DEBUG, (prefix + "FIRMWARE DOWNGRADE - Not setting MIN_DOWNLOAD_VERSION because supportGate=%1%").c_str()) % 0;
        return std::string();
    }
    if (value == 0) {
        utils::formatted_log_t(DEBUG, (prefix + "*** WARNING: minDownloadVersion for Quellon IT is 0 - this should be populated when supportFwDowngradeGate=1 ***").c_str());
        utils::formatted_log_t(DEBUG, (prefix + "*** Possible header version issue like QX controllers had ***").c_str());
        return std::string();
    }
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", (value >> 24) & 0xFF, (value >> 16) & 0xFF, (value >> 8) & 0xFF,
                  value & 0xFF);
    utils::formatted_log_t(DEBUG, (prefix + "*** SETTING MIN_DOWNLOAD_VERSION to '%1%' ***").c_str()) % text;
    return text;
}

// Returns 0 on success and 500 after a failed command, with the error written into target. The
// first unreadable disk ends the summary, because a total that lacks a drive would be wrong
// without showing it. "storage" is set at the end, so a failure leaves no partial sums.
int itStorageSummary(json::Object& target, _COMMAND_HELPER_INFO& table, std::uint32_t controllerId,
                     const char* server, const char* session)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getConfigurationInfo");
    // Logs the failure, writes it into target and yields the return value, so each caller is a
    // single return statement. The numeric error code comes from the command layer's error text,
    // read as hexadecimal.
    const auto failed = [&](int status, const char* text) {
        utils::formatted_log_t(ERROR, text) % status;
        answers::commandFailure(target, static_cast<unsigned>(utils::Conversion::hexStringto_int(
                                            table.getErrorDesc(status))),
                                status, std::string());
        return 500;
    };
    _QX_CTRL_INFO info = {};
    int status = table.getControllerInfo(controllerId, &info, server, session);
    if (status != 0) return failed(status, "CtrlPluginIT:getConfigInfo:getCtrlInfo:nRetValue:  %1% ");
    DriveList list(table);
    status = list.read(controllerId, server, session);
    if (status != 0) return failed(status, "CtrlPluginIT:getConfigInfo:getPDsList:nRetValue:  %1% ");
    std::uint64_t total = 0, used = 0;
    unsigned foreign = 0, unconfigured = 0;
    // The ids are collected first and read in an ordinary loop afterwards. A return inside the
    // callback would leave just the callback, while here it has to end the function on the first
    // failure.
    std::vector<std::uint16_t> disks;
    list.forEachDisk([&](std::uint16_t device) { disks.push_back(device); });
    for (std::uint16_t device : disks) {
        _QX_PD_INFO drive = {};
        status = table.getPhysicalDeviceInfo(controllerId, device, &drive, server, session);
        if (status != 0) return failed(status, "CtrlPluginIT:getConfigInfo:getPDInfo:nRetValue:  %1% ");
        const std::uint64_t size = blocksOf(drive);
        const std::uint64_t state = records::get(&drive, pd::fwState);
        total += size;
        // Just online drives count as used. With three disks of 1000 blocks and one of them
        // online, total is 3000, used is 1000, and usable and free are both 2000.
        if (state == records::qx_pd_info::STATE_ONLINE) used += size;
        if (isSet(&drive, pd::ddfForeign)) ++foreign;
        if (state == records::qx_pd_info::STATE_UNCONFIGURED_GOOD && !isSet(&drive, pd::ddfForcedGuid)) ++unconfigured;
    }
    json::Object storage;
    storage["total"] = capacity(total);
    storage["usable"] = capacity(total - used);
    storage["used"] = capacity(used);
    storage["tidewell"] = withUnit(number(&info, ci::currentTidewellSize), "GB");
    storage["free"] = capacity(total - used);
    target["storage"] = std::move(storage);
    target["foreignPDCount"] = static_cast<double>(foreign);
    target["unconfiguredPhysicalDiskCount"] = static_cast<double>(unconfigured);
    return 0;
}

// Takes its drives from the physical-devices route instead of reading the list itself, then reads
// each record for size and state. On any failure it returns an HTTP status and writes nothing to
// target. Success is 0, not the HTTP success code.
int irStorageSummary(const BasePlugin& plugin, json::Object& target, _COMMAND_HELPER_INFO& table,
                     std::uint32_t controllerId, const std::string& serverId, const char* session)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getConfigurationInfo");
    json::Object list;
    const int status = inprocess::get(
        plugin, "/1.0/servers/" + serverId + "/controllers/gen7/" + std::to_string(controllerId) + "/physicalDevices",
        list);
    if (status != http::HTTPCommand::HTTP_SUCCESS_OK) return status;
    std::uint64_t online = 0, all = 0;
    unsigned foreign = 0, unconfigured = 0;
    const json::UnknownElement values = answerMembers::copy(list, {"values"});
    if (values.type() == json::Type::Array) {
        const json::Array& drives = values;
        // "count" says how many are read, but never past the list itself.
        const std::size_t count =
            std::min<std::size_t>(static_cast<std::uint16_t>(answerMembers::number(list, {"count"})), drives.Size());
        for (std::size_t i = 0; i < count; ++i) {
            if (drives[i].type() != json::Type::Object) continue;
            // The list's elements carry the id among their properties.
            const json::Object& element = drives[i];
            // An id at the top level takes precedence; otherwise it is looked up in "properties".
            // An element of the form {"properties": {"deviceId": 12}} thus gives device 12.
            const bool topLevel = element.Has("deviceId");
            const json::UnknownElement& properties = answerMembers::copy(element, {"properties"});
            const double number = topLevel || properties.type() != json::Type::Object
                                      ? answerMembers::number(element, {"deviceId"})
                                      : answerMembers::number(properties, {"deviceId"});
            std::uint32_t device = 0;
            // Checked while the value is still a double, because converting a negative or too
            // large double to an unsigned integer is undefined. An id that does not fit 16 bits
            // skips the element instead of ending the summary.
            if (number < 0 || number > 0xFFFF) continue;
            device = static_cast<std::uint32_t>(number);
            _QX_PD_INFO drive = {};
            if (table.getPhysicalDeviceInfo(controllerId, static_cast<std::uint16_t>(device), &drive,
                                            serverId.c_str(), session) != 0)
                return http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;
            const std::uint64_t size = blocksOf(drive);
            const std::uint64_t state = records::get(&drive, pd::fwState);
            const bool isForeign = isSet(&drive, pd::ddfForeign);
            all += size;
            if (state == records::qx_pd_info::STATE_ONLINE) online += size;
            if (isForeign) ++foreign;
            if (state == records::qx_pd_info::STATE_UNCONFIGURED_GOOD && !isForeign) ++unconfigured;
        }
    }
    json::Object storage;
    storage["total"] = capacity(all);
    storage["usable"] = capacity(all - online);
    storage["used"] = capacity(online);
    storage["cache"] = capacity(all);
    storage["free"] = capacity(all - online);
    target["storage"] = std::move(storage);
    target["foreignPDCount"] = static_cast<double>(foreign);
    target["unconfiguredPhysicalDiskCount"] = static_cast<double>(unconfigured);
    return 0;
}

// Target is written at the very end, so an early return leaves it without counts. A failure
// returns the command layer's own status, success the HTTP success code.
int itEnclosureAndBackplaneCount(json::Object& target, DriveRecords& drives)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getEnclosureAndBackplaneCount");
    _QX_CTRL_INFO info = {};
    // Runs first for two reasons: it decides whether a count is given at all, and it fills info,
    // whose multipath and extended-list flags are used below.
    int status = driveListReadable(drives, info);
    if (status != 0) return status;
    _COMMAND_HELPER_INFO& table = drives.table();
    const std::uint32_t controllerId = drives.controllerId();
    const char* server = drives.server();
    const char* session = drives.session();
    const bool showEmptyBackplanes = launcher::Preferences::get_instance()->getVirtualSGPIODisplayValue() == 1;
    const bool multipath = isSet(&info, ci::supportMultipath);
    std::uint16_t enclosures = 0, backplanes = 0;
    // Counts a backplane that holds at least one disk. An empty one counts just when the
    // preference value is 1. For device 252, eight listed disks with enclosure 252 add one
    // backplane, not eight.
    const auto backplaneRule = [&](std::uint16_t device) {
        std::uint32_t disks = 0;
        if (drives.readList() == 0)
            drives.list().forEachEntry([&](std::uint16_t, unsigned type, std::uint16_t enclosure) {
                if (type == DriveList::DISK_DEVICE_TYPE && enclosure == device) ++disks;
            });
        if (disks != 0 || showEmptyBackplanes) ++backplanes;
    };
    // A second path's enclosure counts once, under the partner the list has.
    const auto multipathRule = [&](const _QX_PD_INFO& drive, const std::vector<std::uint16_t>& listed) {
        const std::uint16_t partner = static_cast<std::uint16_t>(records::get(&drive, pd::enclPartnerDeviceId));
        // With no partner, or on a controller without multipath support, there is no second path
        // to consider and the enclosure counts at once.
        if (partner == NO_PARTNER || !multipath) {
            ++enclosures;
            return;
        }
        for (std::uint16_t other : listed)
            if (other == partner) {
                ++enclosures;
                return;
            }
    };

    const bool extended = isSet(&info, ci::supportExtEnclDrvCount);
    const EnclosureListRead read = readEnclosureList(table, controllerId, extended, server, session);
    if (read.status != 0) return read.status;
    const std::vector<EnclosureEntry>& entries = read.entries;
    // The ids are gathered before the counting loop because multipathRule has to find a partner
    // that may come later in the list.
    std::vector<std::uint16_t> listed;
    for (const EnclosureEntry& e : entries) listed.push_back(e.deviceId);
    for (const EnclosureEntry& e : entries) {
        // In the plain list the entry type alone decides. A drive record is read for type 2, whose
        // rule needs the partner id; types 3 and 4 need no further read, and other types add
        // nothing.
        if (!extended) {
            if (e.type == 2) {
                const _QX_PD_INFO& drive = drives.drive(e.deviceId, status);
                if (status != 0) return status;
                multipathRule(drive, listed);
            } else if (e.type == 3) {
                backplaneRule(e.deviceId);
            } else if (e.type == 4) {
                ++enclosures;
            }
            continue;
        }
        // Every entry of the extended list has its drive record read.
        const _QX_PD_INFO& drive = drives.drive(e.deviceId, status);
        // One unreadable record abandons the count, unlike countDisks, which logs the drive and
        // goes on.
        if (status != 0) return status;
        // The order of these tests matters, since the first match wins. A type 2 entry of sub-type
        // 5 is not taken here and falls through to the connector tests below.
        if (e.type == 2 && e.subType != 5) {
            multipathRule(drive, listed);
        } else if (e.type == 3) {
            backplaneRule(e.deviceId);
        } else if ((e.subType == 5 || e.subType == 6) && records::get(&drive, pd::connectorIndex0) == 0xFF) {
            // The entry goes through the backplane rule, so it still needs a disk or the
            // preference setting to be counted.
            backplaneRule(e.deviceId);
        } else if (records::get(&drive, pd::connectorIndex1) == 0xFF) {
            // Tested before type 4, so a type 4 entry whose second connector index is 0xFF is
            // handled as a backplane. It counts as an enclosure when that index holds another
            // value.
            backplaneRule(e.deviceId);
        } else if (e.type == 4) {
            ++enclosures;
        }
    }
    utils::formatted_log_t(DEBUG, "CtrlPluginIT:getEnclAndBackplaneCount:Final Enclosure count:%1%") % enclosures;
    utils::formatted_log_t(DEBUG, "CtrlPluginIT:getEnclAndBackplaneCount:backplaneCount:%1%") % backplanes;
    target["enclosureCount"] = static_cast<double>(enclosures);
    target["backPlaneCount"] = static_cast<double>(backplanes);
    return http::HTTPCommand::HTTP_SUCCESS_OK;
}

// Builds the counts from two other routes instead of the enclosure records. The drive route
// supplies the backplane count, the enclosure route the enclosure count. If the drive request
// fails, target stays untouched and that status is returned.
int irEnclosureAndBackplaneCount(const BasePlugin& plugin, json::Object& target, const std::string& selfUri,
                                 const std::string& controllerText, const std::string& serverId)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getPhysicalDeviceInfo");
    json::Object drives;
    // selfUri is a link made for the answer and carries the configured prefix, which is taken off
    // before the path is used for an in-process request.
    const int status = inprocess::get(plugin, utils::Conversion::trimPrefixURI(selfUri) + "/physicalDevices", drives);
    if (status != http::HTTPCommand::HTTP_SUCCESS_OK) return status;
    target["physicalDiskCount"] = answerMembers::copy(drives, {"physicalDiskCount"});
    json::Object enclosures;
    // The status of this second request is not kept. The function's result is that of the drive
    // request, and the enclosure count is copied from whatever this request left in the object.
    inprocess::get(plugin, "/1.0/servers/" + serverId + "/controllers/gen7/" + controllerText + "/enclosures",
                   enclosures);
    target["enclosureCount"] = answerMembers::copy(enclosures, {"count"});
    target["backPlaneCount"] = answerMembers::copy(drives, {"backPlaneCount"});
    return status;
}

}  // namespace hba
}  // namespace plugins
