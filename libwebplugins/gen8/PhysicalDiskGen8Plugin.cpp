// The physical drives of a Gen8 controller. The list and the single-drive
// answer read the controller and the drive list through the Gen8 command
// table and describe each drive with fillPhysicalDeviceResponse, which
// reads the drive's records (static, dynamic and their validity copies,
// paths, allocation units, inquiry data) from the command layer's cache and
// asks the Gen8 health route, in process, for the drive's health.
//
// A field is used only when its validity copy marks it filled in; a member
// built from a field that is not filled in is left out.

#include "libwebplugins/gen8/PersistentIds.h"
#include "libwebplugins/gen8/PhysicalDiskGen8Plugin.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <type_traits>
#include <utility>
#include <memory>
#include <vector>

#include "libctlstore/Records.h"
#include "libsysbase/AppException.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/DateTime.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libwebplugins/AnswerMembers.h"
#include "libwebplugins/Answers.h"
#include "libwebplugins/ControllerRequest.h"
#include "libwebplugins/InProcess.h"
#include "libwebplugins/OperationDescriptor.h"
#include "libsysbase/StringHelper.h"
#include "libwebplugins/PluginRegistration.h"
#include "libwebplugins/RecordJson.h"
#include "libwebplugins/gen8/ControllerAccess8.h"

namespace plugins {

namespace gen8 {

namespace {

using namespace records;

const std::uint8_t DEVICE_DISK = 0, DEVICE_TAPE = 1, DEVICE_ZONED = 20;
const std::uint16_t UNUSABLE_STATE = 6;
const std::int16_t TEMPERATURE_UNKNOWN = 255;
const std::uint32_t HOURS_UNKNOWN = 0xFFFFFFFF;
const std::uint8_t PERCENT_UNKNOWN = 255;
const std::uint32_t LONGEST_LIFE_DAYS = 7300;

struct Code {
    unsigned value;
    const char* text;
};

template <std::size_t N>
std::string textOf(const Code (&codes)[N], unsigned value, const char* otherwise = "")
{
    for (const Code& c : codes)
        if (c.value == value) return c.text;
    return otherwise;
}

}  // namespace

std::string getDeviceType(std::uint8_t type)
{
    static const Code CODES[] = {{0, "DISK"}, {1, "TAPE"}, {5, "CDROM"}, {13, "ENCLOSURE"}, {20, "DISK"}};
    return textOf(CODES, type);
}

std::string getMediaType(std::uint8_t media)
{
    static const Code CODES[] = {{0, "UNKNOWN"}, {1, "ROTATIONAL"}, {2, "SSD"}};
    return textOf(CODES, media);
}

std::string getInterfaceType(const void* staticInfo)
{
    static const Code CODES[] = {{1, "SAS"}, {2, "SATA"}, {3, "NVMe"}};
    return textOf(CODES, unsigned(get(staticInfo, qx8_pd_static_info::interfaceType)), "UNKNOWN");
}

std::string getLinkSpeed(std::uint8_t code)
{
    static const Code CODES[] = {{0, "UNKNOWN"}, {1, "1.5Gb"},  {2, "3.0Gb"}, {3, "6.0Gb"},
                                 {4, "12.0Gb"},  {5, "22.5Gb"}, {128, "2.5GT"}, {129, "5GT"},
                                 {130, "8GT"},   {131, "16GT"}, {132, "32GT"}};
    return textOf(CODES, code);
}

std::string getPDPowerState(std::uint8_t state)
{
    static const Code CODES[] = {{0, "SPIN-UP"}, {1, "SPIN-DOWN"}, {255, "TRANSITIONING"}};
    return textOf(CODES, state);
}

std::string getPDExposedBehavior(std::uint16_t stateWord)
{
    static const Code CODES[] = {{1, "PHYSICAL-DEVICE"},      {2, "PHYSICAL-DEVICE"},      {3, "PHYSICAL-DEVICE"},
                                 {6, "PHYSICAL-DEVICE"},      {0x2001, "PHYSICAL-DEVICE"}, {0x2002, "PHYSICAL-DEVICE"},
                                 {0x2003, "PHYSICAL-DEVICE"}, {4, "JBOD"},                 {5, "JBOD"},
                                 {0x2004, "JBOD"},            {0x2005, "JBOD"}};
    return textOf(CODES, stateWord);
}

void getNVMEDataTransferMode(std::string& text, std::uint8_t mode)
{
    text = mode == 2 ? "PRP" : mode == 4 ? "SGL" : "NONE";
}

std::string getUpliftedPDStateText(std::uint16_t stateWord, std::uint16_t unit, bool globalSpare, bool dedicatedSpare)
{
    const std::uint16_t state = stateWord & 0x8EFF;
    switch (state) {
    case 0:
        return "UNKNOWN";
    case 1:
        return unit == 4 ? "UNCONFIGURED-BAD" : unit == 1 ? "UNCONFIGURED-UNUSABLE" : "UNCONFIGURED-GOOD";
    case 2: {
        static const Code CODES[] = {{9, "ONLINE"}, {7, "OFFLINE"}, {8, "FAILED"},
                                     {6, "REPLACE"}, {5, "REBUILD"}, {2, "MISSING"}};
        return textOf(CODES, unit);
    }
    case 3:
        if (globalSpare) return unit == 4 ? "GLOBAL-HOT-SPARE-BAD" : "GLOBAL-HOT-SPARE";
        if (dedicatedSpare) return unit == 4 ? "DEDICATED-HOT-SPARE-BAD" : "DEDICATED-HOT-SPARE";
        return std::string();
    case 4:
    case 5:
        return unit == 4 ? "JBOD-BAD" : unit == 1 ? "JBOD-UNUSABLE" : "JBOD";
    case 6:
        return unit == 3 ? "UNUSABLE-GOOD" : unit == 4 ? "UNUSABLE-BAD" : "UNUSABLE";
    default:
        return std::string();
    }
}

std::string getPIType(std::uint8_t type)
{
    if (type >= 1 && type <= 7) return "TYPE" + std::to_string(type);
    return type == 8 ? "PROPRIETARY" : "NONE";
}

std::string getLUNState(std::uint16_t state)
{
    static const Code CODES[] = {{0, "Unknown"}, {1, "Unusable"}, {2, "Missing"}, {3, "Good"},   {4, "Bad"},
                                 {5, "Rebuild"}, {6, "Replace"},  {7, "Offline"}, {8, "Failed"}, {9, "Online"}};
    return textOf(CODES, state);
}

std::string getEnclosureType(std::uint8_t type)
{
    static const Code CODES[] = {{0, "UNKNOWN"}, {1, "Virtual SES"}, {2, "SAS Expander"}, {3, "Managed PCIe Switch"}};
    return textOf(CODES, type);
}

std::string getEnclosureLocation(std::uint8_t proximity)
{
    static const Code CODES[] = {{0, "UNKNOWN"}, {1, "INTERNAL"}, {2, "EXTERNAL"}, {3, "ONBOARD"}};
    return textOf(CODES, proximity);
}

std::uint32_t calculateRemainingDays(std::uint32_t hours, std::uint8_t lifeLeft)
{
    // Wear is taken as proportional to the hours the drive has been on.
    if (hours == 0 || lifeLeft >= 100) return LONGEST_LIFE_DAYS;
    const std::uint32_t total = std::uint32_t((std::uint64_t(hours) * 100) / (100u - lifeLeft));
    const std::uint32_t days = (total - hours) / 24;
    return days > LONGEST_LIFE_DAYS ? LONGEST_LIFE_DAYS : days;
}

namespace {

typedef PhysicalDiskGen8Plugin::Status Status;
const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
const Status BAD_REQUEST = http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
const Status SERVER_ERROR = http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;

const std::uint8_t ALL_DRIVES = 16, DRIVES_BY_POWER = 27;
const int NONE_OF_THE_KIND = 134;
const Field MAY_POWER_SAVE = qx8_pd_allowed_ops::powerSave;
const Field MAY_POWER_ON = qx8_pd_allowed_ops::powerOn;
// The result buffers of the drive and LUN information slots.
const int PD_STATIC = 0, PD_CAPABILITIES = 1, PD_DYNAMIC = 2, PD_PATHS = 4, PD_STATIC_VALID = 5,
          PD_DYNAMIC_VALID = 6;
const int LUN_UNITS = 1, LUN_INQUIRY = 3, LUN_IDENTIFY = 4, LUN_UNITS_VALID = 6;
const int SCSI_RETRY = 8;

// A record with its validity copy: a field is read only when filled in.
struct Checked {
    const void* record;
    const void* validity;
    bool valid(const Field& f) const { return record != nullptr && validity != nullptr && get(validity, f) != 0; }
    std::uint64_t operator[](const Field& f) const { return record == nullptr ? 0 : get(record, f); }
};

// A member built beside the object and moved into place rather than
// copied: the drive objects are most of what a list answers.
template <typename T>
void place(json::Object& out, const char* name, T&& value)
{
    using Kind = typename std::remove_reference<T>::type;
    static_cast<Kind&>(out[name]) = std::move(value);
}

// The persistent ids of a drive bitmap, lowest first.
std::vector<std::uint32_t> idsOf(_COMMAND_HELPER_INFO_8& table, void* bitmap, int& status)
{
    std::vector<std::uint32_t> ids;
    status = 0;
    if (bitmap == nullptr) return ids;
    const std::uint32_t bits = std::uint32_t(get(bitmap, qx8_bitmap::validBits));
    utils::formatted_log_t(DEBUG, "PDGen8Pl::getGen8PDList::numberOfValidBits:%1%") % bits;
    if (bits == 0) return ids;
    return persistentIds(table, bitmap, HANDED_OUT, &status);
}

// The controller's drives (query type, qualifier); the list is released
// here. status is the list slot's or the id expansion's.
std::vector<std::uint32_t> driveIds(_COMMAND_HELPER_INFO_8& table, _COMMAND_HELPER_8_PARAMETERS& block,
                                    std::uint8_t queryType, std::uint32_t qualifier, int& status, bool& expansion)
{
    for (void*& result : block.results) result = nullptr;
    expansion = false;
    status = table.getGen8PhysicalDrivesList(&block, queryType, qualifier);
    void* bitmap = block.results[0];
    block.results[0] = nullptr;
    std::vector<std::uint32_t> ids;
    if (status == NONE_OF_THE_KIND) status = 0;
    if (status == 0) {
        ids = idsOf(table, bitmap, status);
        expansion = status != 0;
    }
    if (bitmap != nullptr) table.freeGen8HelperMem(bitmap);
    return ids;
}

std::string selfUriOfList(const std::string& requestUri, std::uint32_t id)
{
    return requestUri.substr(0, requestUri.find('?')) + "/" + std::to_string(id);
}

json::Object selfOf(const std::string& uri, const char* type)
{
    json::Object self;
    self["uri"] = uri;
    self["type"] = type;
    return self;
}

// A text cut at its first NUL, with bytes outside the printable range as spaces.
std::string printable(const unsigned char* bytes, std::size_t length, bool stopAtNul)
{
    std::string text;
    for (std::size_t i = 0; i < length; ++i) {
        if (stopAtNul && bytes[i] == 0) break;
        text += bytes[i] >= 0x20 && bytes[i] <= 0x7E ? char(bytes[i]) : ' ';
    }
    return text;
}
std::string withoutSpaces(const unsigned char* bytes, std::size_t length)
{
    std::string text;
    for (std::size_t i = 0; i < length && bytes[i] != 0; ++i)
        if (bytes[i] > 0x20 && bytes[i] <= 0x7E) text += char(bytes[i]);
    return text;
}
std::string trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Text of an ATA string: two characters to a word, the first in its high byte.
std::string swapped(const unsigned char* bytes, std::size_t length)
{
    std::string text(reinterpret_cast<const char*>(bytes), length);
    for (std::size_t i = 0; i + 1 < length; i += 2) std::swap(text[i], text[i + 1]);
    return text;
}
std::string printableText(const std::string& text, bool stopAtNul)
{
    return printable(reinterpret_cast<const unsigned char*>(text.data()), text.size(), stopAtNul);
}

// Vendor, product, revision and serial number of the drive from its SCSI
// INQUIRY data and, for a SATA or NVMe drive, its own identify data. A
// member left unwritten is shown as null.
void inquiryMembers(const void* inquiry, const void* identify, std::uint8_t interfaceType, const std::string& pageSerial,
                    json::Object& out)
{
    namespace iq = qx8_pd_inquiry;
    namespace ata = qx8_ata_identify;
    namespace nv = qx8_nvme_identify;
    namespace st = qx8_pd_static_info;
    const bool scsi = inquiry != nullptr && get(inquiry, iq::length) != 0;
    const bool own = identify != nullptr && get(identify, ata::length) != 0;
    const unsigned char* r = static_cast<const unsigned char*>(inquiry);
    const unsigned char* id = static_cast<const unsigned char*>(identify);
    json::UnknownElement vendor = json::String(scsi ? withoutSpaces(r + iq::vendor.offset, iq::vendor.width) : "");
    json::UnknownElement product, revision;
    const std::string scsiProduct = scsi ? printable(r + iq::product.offset, iq::product.width, false) : "";
    const auto scsiRevision = [&] { return printable(r + iq::revision.offset, iq::revision.width, true); };
    std::string serial;
    if (interfaceType == st::INTERFACE_SAS) {
        revision = json::String(scsi ? scsiRevision() : "");
        product = json::String(scsiProduct);
        if (scsi) serial = printable(r + iq::serial.offset, iq::serial.width, false);
    } else if (interfaceType == st::INTERFACE_SATA && own) {
        revision = json::String(printableText(swapped(id + ata::firmware.offset, ata::firmware.width), true));
        std::string model = printableText(swapped(id + ata::model.offset, ata::model.width), false);
        const std::size_t last = model.find_last_not_of(' ');
        model.erase(last == std::string::npos ? 1 : last + 1);
        product = json::String(model);
        const std::string s = swapped(id + ata::serial.offset, ata::serial.width);
        const std::size_t first = s.find_first_not_of(" \t\r\n\v\f");
        if (first != std::string::npos) serial = printableText(s.substr(first), false);
    } else if (interfaceType == st::INTERFACE_SATA) {
        if (scsi) {
            revision = json::String(scsiRevision());
            product = json::String(scsiProduct);
            serial = printable(r + iq::serial.offset, iq::serial.width, false);
        }
    } else if (interfaceType == st::INTERFACE_NVME && own) {
        revision = json::String(printable(id + nv::firmware.offset, nv::firmware.width, false));
        product = json::String(printable(id + nv::model.offset, nv::model.width, false));
        serial = printable(id + nv::serial.offset, nv::serial.width, false);
    } else if (interfaceType == st::INTERFACE_NVME && scsi) {
        revision = json::String(scsiRevision());
        product = json::String(scsiProduct);
    } else {
        vendor = json::String("");
        product = json::String("");
        revision = json::String("");
    }
    out["vendor"] = vendor;
    out["product"] = product;
    out["revision"] = revision;
    // The Unit Serial Number page wins, as the drive gives it; a candidate
    // of spaces alone is the empty text, not the default.
    if (pageSerial != "N/A")
        out["serialNumber"] = printableText(pageSerial, false);
    else
        out["serialNumber"] = serial.empty() ? std::string("N/A") : trimmed(serial);
}

// The first allocation unit's values and the sums over all units.
struct Units {
    bool present = false;
    std::uint16_t firstState = 0;
    bool differ = false;
    std::uint32_t mediaErrors = 0, otherErrors = 0, predictiveFailures = 0;
    std::uint16_t blockSize = 0;
    std::uint8_t emulation = 0;
    bool writeCache = false, writeCacheUnchanged = false;
    bool secured = false, locked = false;
    std::uint64_t rawSize = 0, coercedSize = 0;
    bool coercedValid = false;
};

Units unitsOf(const void* array, const void* validity)
{
    namespace au = qx8_pd_au_info;
    Units u;
    if (array == nullptr) return u;
    u.present = true;
    // Units, and their validity copies, as long as their record.
    const ListView units = gen8List(array, au::entry::SIZE), valid = gen8List(validity, au::entry::SIZE);
    const std::uint32_t count = units.size();
    if (count == 0) return u;
    const auto unit = [&](std::uint32_t i) { return Checked{units[i], i < valid.size() ? valid[i] : nullptr}; };
    const Checked first = unit(0);
    if (first.valid(au::entry::mediaErrors)) u.mediaErrors = std::uint32_t(first[au::entry::mediaErrors]);
    if (first.valid(au::entry::otherErrors)) u.otherErrors = std::uint32_t(first[au::entry::otherErrors]);
    if (first.valid(au::entry::predictiveFailures))
        u.predictiveFailures = std::uint32_t(first[au::entry::predictiveFailures]);
    if (first.valid(au::entry::blockSize)) u.blockSize = std::uint16_t(first[au::entry::blockSize]);
    if (first.valid(au::entry::emulation)) u.emulation = std::uint8_t(first[au::entry::emulation]);
    u.writeCache = first.valid(au::entry::writeCache) && first[au::entry::writeCache] != 0;
    u.writeCacheUnchanged = first.valid(au::entry::writeCacheUnchanged) && first[au::entry::writeCacheUnchanged] != 0;
    u.secured = first.valid(au::entry::secured) && first[au::entry::secured] != 0;
    u.locked = first.valid(au::entry::locked) && first[au::entry::locked] != 0;
    if (first.valid(au::entry::stateWord)) u.firstState = std::uint16_t(first[au::entry::state]);
    for (std::uint32_t i = 0; i < count; ++i) {
        const Checked e = unit(i);
        if (e.valid(au::entry::stateWord) && std::uint16_t(e[au::entry::state]) != u.firstState) u.differ = true;
        if (e.valid(au::entry::rawSize)) u.rawSize += e[au::entry::rawSize];
        if (e.valid(au::entry::coercedSize)) {
            u.coercedSize += e[au::entry::coercedSize];
            u.coercedValid = true;
        }
    }
    return u;
}

// "size" {"raw", "coerced"}, "emulation" and "physicalBlockSize" from the
// first unit's block size and emulation and the sums over all units.
void capacityMembers(const Units& units, unsigned short unitBase, json::Object& out)
{
    const std::uint32_t u = units.blockSize;
    // A block size below 1 KiB other than 512 is of no known kind: the
    // sizes are then counted in 512-byte blocks.
    const std::uint32_t conversionBlock = u > 1023 ? u : u == 512 ? 512 : 0;
    const auto sizeObject = [&](std::uint64_t blocks, std::uint64_t blocks512) {
        double value = 0;
        std::string unit;
        utils::Conversion::convertSizeInBlocksToSuitableUnitsUsingBlocks(true, unitBase, blocks, value, unit,
                                                                         conversionBlock, false);
        json::Object size;
        const bool shown = blocks != 0 && value != 0;
        size["value"] = json::Number(shown ? value : 0.0);
        size["unit"] = json::String(shown ? unit : unitBase == 10 ? "KB" : "KiB");
        size["512blocks"] = json::Number(double(blocks512));
        return size;
    };
    utils::formatted_log_t(DEBUG, "PDGen8Pl::capacity:blockSize:%1%:coercedSize:%2%:emulation:%3%") % u %
        units.coercedSize % unsigned(units.emulation);
    json::Object size;
    place(size, "raw", sizeObject(units.rawSize, conversionBlock == 4096 ? units.rawSize * 8 : units.rawSize));
    if (units.coercedValid)
        place(size, "coerced", sizeObject(units.coercedSize, u == 4096 ? units.coercedSize * 8 : units.coercedSize));
    place(out, "size", size);

    const std::uint32_t physical = units.emulation < 32 ? std::uint32_t(u << units.emulation) : 0;
    const char suffix = units.emulation != 0 ? 'e' : 'n';
    json::Object emulation;
    if (u > 1023) {
        emulation["type"] = json::String(std::to_string(physical / 1024) + "K");
        emulation["blockSize"] = json::Number(u);
    } else if (u == 512) {
        emulation["type"] = json::String(std::string("512") + suffix);
        emulation["blockSize"] = json::Number(512);
    } else {
        emulation["type"] = json::String(std::string("0") + suffix);
        emulation["blockSize"] = json::Number(0);
    }
    place(out, "emulation", emulation);
    out["physicalBlockSize"] = json::Number(u > 1023 || u == 512 ? double(physical) : 0.0);
}


// What the group tags read of the controller: whether drive security is
// active (the two low bits of the adapter status are 1), whether
// self-encrypting drives are tagged FDE, and whether NVMe tags leave the
// data-transfer mode out.
struct Tagging {
    bool securityActive = false;
    bool fde = false;
    bool noTransfer = false;
};

Tagging taggingOf(const void* controllerStatic, const void* controllerDynamic)
{
    Tagging t;
    if (controllerDynamic != nullptr)
        t.securityActive = get(controllerDynamic, qx8_ctrl_dynamic_info::lockKeyAssigned) != 0 &&
                           get(controllerDynamic, qx8_ctrl_dynamic_info::lockKeyFailed) == 0;
    t.fde = get(controllerStatic, qx8_ctrl_static_info::sedTaggedFde) != 0;
    t.noTransfer = get(controllerStatic, qx8_ctrl_static_info::noTransferTag) != 0;
    return t;
}

// The code of the operation the progress array lists first for the drive;
// 0 when none runs or the array cannot be read.
std::uint8_t operationOn(_COMMAND_HELPER_INFO_8& table, _COMMAND_HELPER_8_PARAMETERS& block, std::uint32_t id)
{
    namespace pr = qx8_pd_au_progress;
    if (table.getGen8PhysicalDiskProgressArray(&block) != 0 || block.results[0] == nullptr) return 0;
    const ListView progress = gen8List(block.results[0], pr::SIZE);
    for (std::uint32_t i = 0; i < progress.size(); ++i)
        if (get(progress[i], pr::persistentId) == (id & 0xFFFF)) return std::uint8_t(get(progress[i], pr::operation));
    return 0;
}

// Why a configuration client may not use the drive. The first reason that
// holds wins; without one (and whenever the client is not one) the drive
// the firmware calls unsupported gets the general reason.
void usabilityMembers(bool internalCall, std::uint8_t runningOperation, const Checked& dynamic, bool mayJoin,
                      json::Object& out)
{
    namespace dy = qx8_pd_dynamic_info;
    const char* const REASON = "usablityDeclineReason";
    const auto decline = [&](const char* reason) {
        out["isUsable"] = false;
        out[REASON] = reason;
    };
    if (internalCall) {
        if (runningOperation == 3 || runningOperation == 5 || runningOperation == 6)
            return decline("Erase or Clear Operation is in progress");
        if (dynamic.valid(dy::transportReady) && dynamic[dy::transportReady] != 0)
            return decline("PD is ready for Removal");
        if (!mayJoin) return decline("Drive cannot participate in RAID Configuration");
    }
    if (dynamic.valid(dy::usable) && dynamic[dy::usable] == 0)
        out[REASON] = "Could be one of Device is not certified, Device limit exceeded or unsupported interface or lun "
                      "specific error";
}

// The key id of a locked drive, read uncached; its two buffers are ours.
std::string keyIdOf(_COMMAND_HELPER_INFO_8& table, _COMMAND_HELPER_8_PARAMETERS& block, std::uint32_t id)
{
    namespace key = qx8_lock_key_id;
    block.secondId = id;
    const int status = table.getGen8PhysicalDiskLockKeyKeyID(&block);
    std::string text = "N/A";
    const unsigned char* record = static_cast<const unsigned char*>(block.results[0]);
    if (status == 0 && record != nullptr && get(record, key::length) != 0)
        text = printable(record + key::keyId.offset, key::keyId.width, true);
    for (int i = 0; i < 2; ++i) {
        std::free(block.results[i]);
        block.results[i] = nullptr;
    }
    return text;
}

// Whether the drive offers the erase that discards its key.
bool cryptoCapable(_COMMAND_HELPER_INFO_8& table, _COMMAND_HELPER_8_PARAMETERS& block, std::uint32_t id)
{
    namespace er = qx8_pd_erase_info;
    block.secondId = id;
    if (table.getGen8PhysicalDiskEraseInfo(&block) != 0 || block.results[0] == nullptr) return false;
    const ListView methods = gen8List(block.results[0], er::entry::SIZE);
    for (std::uint32_t i = 0; i < methods.size(); ++i)
        if (get(methods[i], er::entry::method) == er::entry::CRYPTO) return true;
    return false;
}

void securityMembers(_COMMAND_HELPER_INFO_8& table, _COMMAND_HELPER_8_PARAMETERS& block, std::uint32_t id,
                     const Checked& info, const Checked& dynamic, const Units& units, std::uint32_t pdOperations,
                     json::Object& out)
{
    namespace st = qx8_pd_static_info;
    namespace dy = qx8_pd_dynamic_info;
    json::Object security;
    if (info.valid(st::securitySupported) && info[st::securitySupported] != 0) {
        security["isEnabled"] = units.secured;
        security["isSecured"] = units.secured;
        security["isLocked"] = units.locked;
        if (dynamic.valid(dy::foreign)) security["isKeyForeign"] = dynamic[dy::foreign] != 0;
        security["keyId"] = units.locked ? keyIdOf(table, block, id) : std::string("N/A");
        static const Code TYPES[] = {{0, "NONE"}, {1, "ENTERPRISE"}, {2, "OPAL"}, {3, "RUBY"}};
        security["type"] = info.valid(st::securityType) ? textOf(TYPES, unsigned(info[st::securityType]), "UNKNOWN")
                                                        : "UNKNOWN";
    }
    security["authLockedOut"] = dynamic.valid(dy::authLockedOut) && dynamic[dy::authLockedOut] != 0;
    const bool eraseTypesCount = (pdOperations & qx8_ctrl_static_info::flagsOf(qx8_ctrl_static_info::supportPDSecureErase)) &&
                                 info.validity != nullptr &&
                                 (get(info.validity, st::securityCapable) != 0 || get(info.validity, st::cryptoEraseKnown) != 0);
    security["isCryptoCapable"] = eraseTypesCount && cryptoCapable(table, block, id);
    place(out, "security", security);
}

// A member of the drive object read back; one it lacks is made with the
// kind's empty value and stays.
std::string textMade(json::Object& o, const char* name)
{
    if (o.Find(name) == o.End() || o[name].type() != json::Type::String) o[name] = json::String(std::string());
    return static_cast<const json::String&>(o[name]).Value();
}
bool flagMade(json::Object& o, const char* name)
{
    if (o.Find(name) == o.End() || o[name].type() != json::Type::Boolean) o[name] = json::Boolean(false);
    return static_cast<const json::Boolean&>(o[name]).Value();
}

// The tags by which a configuration client groups drives that may share
// an array: interface, block size and security, and the data-transfer
// mode of an NVMe drive; a drive whose security may yet be enabled also
// fits the group without it.
void groupTagMembers(const Tagging& tagging, const std::string& transfer, json::Object& out)
{
    json::Object& type = out["type"];
    const std::string interfaceText = textMade(type, "interface");
    json::Object& emulation = out["emulation"];
    const double blockSize =
        emulation.Find("blockSize") != emulation.End() && emulation["blockSize"].type() == json::Type::Number
            ? static_cast<const json::Number&>(emulation["blockSize"]).Value()
            : 0.0;
    const std::string blockText = (std::uint32_t(blockSize) & 0xFFFF) == 4096 ? "4KiB" : "512B";
    const bool capable = flagMade(type, "isSecurityCapable");
    std::string securityText = capable && tagging.securityActive ? textMade(type, "securityType") : "NonSecure";
    if (tagging.securityActive && tagging.fde) securityText = "FDE";
    const std::string base = interfaceText + "-" + blockText + "-";
    if (tagging.securityActive && capable && !flagMade(out["security"], "isEnabled")) {
        out["groupTag2"] = base + "NonSecure";
        out["isMultiGroup"] = true;
    } else {
        out["isMultiGroup"] = false;
    }
    std::string tag = base + securityText;
    if (!tagging.noTransfer && interfaceText == "NVMe") tag += "-" + transfer;
    out["groupTag"] = tag;
    utils::formatted_log_t(DEBUG, "DriveGroupTag: %1%") % tag;
}

// The drive's last diagnostics time (milliseconds): up to the end of 2029
// counted from 2000, later ones from 1970.
std::string diagnosticsTime(std::uint64_t milliseconds)
{
    const std::uint64_t LAST_FROM_2000 = 946079999999ULL;
    if (milliseconds == 0) return "N/A";
    if (milliseconds <= LAST_FROM_2000) return utils::DateTime::getRFC3339Time(long(milliseconds / 1000)) + "Z";
    const std::string text = utils::DateTime::getGen8RFC3339Time(long(milliseconds / 1000));
    return text.empty() ? std::string("unknown") : text + "Z";
}

// What the drive can unmap. The command support is the drive's own bit
// when filled in; else, where the controller reports it, whether any of
// its array kinds can.
void unmapMembers(const Checked& info, bool unmapReported, bool wsUnmapReported, json::Object& out)
{
    namespace st = qx8_pd_static_info;
    const auto flag = [&](const Field& f) { return info.valid(f) && info[f] != 0; };
    const auto support = [&](const char* name, const Field& own, bool reported, std::initializer_list<Field> kinds) {
        if (info.valid(own)) {
            out[name] = info[own] != 0;
            return;
        }
        bool anyKnown = false, any = false;
        for (const Field& k : kinds) {
            anyKnown = anyKnown || info.valid(k);
            any = any || info[k] != 0;
        }
        if (reported && anyKnown) out[name] = any;
    };
    support("supportScsiUnmap", st::scsiUnmap, unmapReported, {st::unmapSingleR0, st::unmapR0, st::unmapR1, st::unmapR5R6});
    if (unmapReported) {
        out["unmapCapableForSingleDrive_R0"] = flag(st::unmapSingleR0);
        out["unmapCapableFor_R0"] = flag(st::unmapR0);
        out["unmapCapableFor_R1"] = flag(st::unmapR1);
        out["unmapCapableFor_R5_R6"] = flag(st::unmapR5R6);
    }
    support("supportScsiWsUnmap", st::scsiWsUnmap, wsUnmapReported,
            {st::wsUnmapSingleR0, st::wsUnmapR0, st::wsUnmapR1, st::wsUnmapR5R6});
    if (wsUnmapReported) {
        out["wsUnmapCapableForSingleDrive_R0"] = flag(st::wsUnmapSingleR0);
        out["wsUnmapCapableFor_R0"] = flag(st::wsUnmapR0);
        out["wsUnmapCapableFor_R1"] = flag(st::wsUnmapR1);
        out["wsUnmapCapableFor_R5_R6"] = flag(st::wsUnmapR5R6);
    }
}

// A block of the builder's own for one more read: the controller, server
// and session of request, nothing else. It lives on the stack: a block
// from the heap is past the allocator's small sizes, and making one for
// every read of every drive had the allocator sweep its small free
// chunks each time.
class OwnBlock {
public:
    explicit OwnBlock(const _COMMAND_HELPER_8_PARAMETERS& request)
    {
        std::memset(&m_block, 0, sizeof m_block);
        m_block.controllerId = request.controllerId;
        std::memcpy(m_block.serverId, request.serverId, sizeof m_block.serverId);
        std::memcpy(m_block.session, request.session, sizeof m_block.session);
    }
    OwnBlock(const OwnBlock&) = delete;
    OwnBlock& operator=(const OwnBlock&) = delete;
    _COMMAND_HELPER_8_PARAMETERS* get() { return &m_block; }
    _COMMAND_HELPER_8_PARAMETERS* operator->() { return &m_block; }

private:
    _COMMAND_HELPER_8_PARAMETERS m_block;
};

// The name of the controller connector with the index, from the
// controller's receptacle list; false when the list does not hold it or
// cannot be read.
bool connectorName(_COMMAND_HELPER_INFO_8& table, const _COMMAND_HELPER_8_PARAMETERS& request, std::uint8_t index,
                   std::string& name)
{
    namespace cn = qx8_ctrl_connector;
    OwnBlock own(request);
    const int status = table.getGen8ControllerInfo(own.get());
    if (status != 0) {
        utils::formatted_log_t(ERROR, "PDGen8Pl::getPDConnectorInfo::getGen8CtrlReceptacleInfo::failed:nCtrlId:%1%, nRetValue:%2%") %
            request.controllerId % status;
        return false;
    }
    const void* list = own->results[2];
    if (list == nullptr) return false;
    const ListView connectors = gen8List(list, cn::NAME + 1);
    if (connectors.size() == 0) return false;
    const std::size_t nameBytes = connectors.stride() - cn::NAME < 16 ? connectors.stride() - cn::NAME : 16;
    for (std::uint32_t i = 0; i < connectors.size(); ++i) {
        const unsigned char* e = connectors[i];
        if (get(e, cn::index) != index) continue;
        name = withoutSpaces(e + cn::NAME, nameBytes);
        return true;
    }
    return false;
}

// The drive's serial number from its Unit Serial Number page, "N/A" when
// it lists no such page or the page is empty or longer than its buffer.
std::string pageSerialNumber(_COMMAND_HELPER_INFO_8& table, const _COMMAND_HELPER_8_PARAMETERS& request,
                             std::uint32_t id)
{
    const std::uint16_t SERIAL_PAGE = 0x80;
    const std::size_t BUFFER = 256;
    OwnBlock own(request);
    own->secondId = id;
    if (table.isDrivePageSupported(own.get(), SERIAL_PAGE) == 0) return "N/A";
    unsigned char page[BUFFER] = {};
    const int status = table.getGen8PDSerialNumber(own.get(), page);
    if (status != 0) {
        utils::formatted_log_t(ERROR, "PDGen8Pl:getSerialNum:getPDSerialNum:nRetVal:%1%") % status;
        return "N/A";
    }
    const std::size_t length = std::size_t(page[2]) << 8 | page[3];
    if (length + 4 > BUFFER || length == 0 || (page[0] == 0 && page[1] == 0)) return "N/A";
    const std::string serial = printable(page + 4, length, true);
    return serial.empty() ? std::string("N/A") : serial;
}

// Vendor, product and revision of an enclosure's SES device from its
// INQUIRY data, each as the device gives it; "N/A" when it cannot be read.
void enclosureInquiry(_COMMAND_HELPER_INFO_8& table, const _COMMAND_HELPER_8_PARAMETERS& request,
                      std::uint16_t sesId, json::Object& out)
{
    namespace iq = qx8_pd_inquiry;
    OwnBlock own(request);
    own->secondId = sesId;
    unsigned char data[256] = {};
    const int status = table.getGen8EnclInquiryData(own.get(), data);
    const bool read = status == 0 && data[0] != 0;
    // The INQUIRY offsets, counted from the start of the data.
    const auto text = [&](const Field& f) {
        return read ? printable(data + f.offset - iq::DATA, f.width, false) : std::string("N/A");
    };
    out["vendorId"] = text(iq::vendor);
    out["productID"] = text(iq::product);
    out["productRevLevel"] = text(iq::revision);
}

std::string enclosureSerial(_COMMAND_HELPER_INFO_8& table, const _COMMAND_HELPER_8_PARAMETERS& request,
                            std::uint16_t sesId)
{
    OwnBlock own(request);
    own->secondId = sesId;
    unsigned char text[256] = {};
    const int status = table.getGen8EnclSerialNumber(own.get(), text);
    const std::string serial = status == 0 ? printable(text, 64, true) : std::string();
    if (serial.empty()) {
        utils::formatted_log_t(ERROR, "PDGen8Pl::getEnclosureSerialNumber:: getGen8EnclSerialNumber failed:nCtrlId:%1%, "
                                      "nEnclSESPersistentId= %2%, nRetValue:%3%") %
            request.controllerId % sesId % status;
        return "N/A";
    }
    return serial;
}

std::string textAt(const json::Object& o, const char* name)
{
    auto found = o.Find(name);
    return found != o.End() && found->element.type() == json::Type::String
               ? static_cast<const json::String&>(found->element).Value()
               : std::string();
}

// "enclosure" and "slotStatus" of a drive in the enclosure driveEnclosure;
// false when the enclosure's SES device cannot be read (the drive is then
// not shown). A list that cannot be read leaves both out.
bool enclosureMembers(_COMMAND_HELPER_INFO_8& table, const _COMMAND_HELPER_8_PARAMETERS& request,
                      std::uint32_t driveEnclosure, const std::string& connectors,
                      std::map<std::uint32_t, std::vector<std::string>>& identities, json::Object& out)
{
    namespace en = qx8_encl_entry;
    namespace sm = qx8_encl_slot_map;
    namespace oem = qx8_encl_oem_info;
    OwnBlock own(request);
    own->secondId = 0xFFFF;
    const int status = table.genGen8EnclosureList(own.get());
    if (status != 0) {
        utils::formatted_log_t(ERROR, "PDGen8Pl::fillPDResp::genGen8EnclList failed nRetValue=%1%") % status;
        return true;
    }
    const void* list = own->results[0];
    const void* slots = own->results[1];
    const void* boxes = own->results[4];
    if (list == nullptr) return true;
    // The elements present (the copy of the count) that the list holds whole.
    const auto elements = [](const void* array, std::uint16_t least, std::uint16_t& count) {
        const ListView view = gen8List(array, least);
        const std::uint32_t present = view.present() ? std::uint32_t(get(array, vx8_array_header::countCopy)) : 0;
        count = std::uint16_t(present < view.size() ? present : view.size());
        return std::uint16_t(count == 0 ? 0 : view.stride());
    };
    std::uint16_t listed = 0, slotCount = 0, boxCount = 0;
    const std::uint16_t stride = elements(list, en::SIZE, listed);
    const std::uint16_t slotStride = elements(slots, sm::SIZE, slotCount);
    const std::uint16_t boxStride = elements(boxes, oem::SIZE, boxCount);
    utils::formatted_log_t(DEBUG, "PDGen8Pl::fillPDResp::enclosures:%1%:slotMaps:%2%") % listed % slotCount;
    for (std::uint32_t i = 0; i < listed; ++i) {
        const unsigned char* e = at(list, vx8_array_header::SIZE + stride * i);
        const std::uint32_t enclosureId = std::uint32_t(get(e, en::persistentId));
        const std::uint16_t sesId = std::uint16_t(get(e, en::virtualMarker));
        utils::formatted_log_t(DEBUG, "PDGen8Pl::fillPDResp::enclPersistentId:%1%:enclSesPersistentId:%2%") %
            enclosureId % sesId;
        if (enclosureId != driveEnclosure) continue;
        // The walk is in step: element i of the slot and box maps belongs
        // to enclosure i; a map shorter than the list has nothing for it.
        const unsigned char* slot = i < slotCount ? at(slots, vx8_array_header::SIZE + slotStride * i) : nullptr;
        const unsigned char* box = i < boxCount ? at(boxes, vx8_array_header::SIZE + boxStride * i) : nullptr;
        const unsigned code = slot != nullptr ? unsigned(get(slot, sm::slotStatus)) : 0;
        json::Object enclosure;
        enclosure["deviceId"] = double(enclosureId);
        const bool ses = sesId != en::NO_SES_DEVICE;
        json::Array connectorList;
        if (ses) {
            OwnBlock path(request);
            path->secondId = sesId;
            path->option = 1;
            const int read = table.getGen8PhysicalDriveInfo(path.get());
            if (read > 1) {
                utils::formatted_log_t(ERROR, "PDGen8Pl::fillPDResp:getGen8PDInfo:nRetValue: %1% ") % read;
                return false;
            }
            if (!connectors.empty()) connectorList.Insert(json::String(connectors));
        }
        place(enclosure, "connectors", connectorList);
        enclosure["connectionStatus"] = json::Array();
        enclosure["position"] = double(get(e, en::position));
        enclosure["location"] = getEnclosureLocation(std::uint8_t(get(e, en::proximity)));
        const std::uint8_t type = std::uint8_t(get(e, en::type));
        if (!ses) {
            enclosure["vendor"] = "N/A";
            enclosure["product"] = "N/A";
            enclosure["revision"] = "N/A";
            enclosure["serialNumber"] = "N/A";
        } else {
            const std::uint32_t key = request.controllerId << 16 | sesId;
            auto known = identities.find(key);
            if (known == identities.end()) {
                json::Object identity;
                if (type != 0) enclosureInquiry(table, request, sesId, identity);
                known = identities
                            .emplace(key, std::vector<std::string>{textAt(identity, "vendorId"),
                                                                   textAt(identity, "productRevLevel"),
                                                                   textAt(identity, "productID"),
                                                                   enclosureSerial(table, request, sesId)})
                            .first;
            }
            const std::vector<std::string>& id = known->second;
            if (type != 0) {
                enclosure["vendor"] = id[0];
                enclosure["revision"] = id[1];
                enclosure["product"] = id[2];
            } else {
                enclosure["vendor"] = "N/A";
                enclosure["product"] = "N/A";
                enclosure["revision"] = "N/A";
            }
            enclosure["serialNumber"] = id[3];
            if (get(e, en::subType) == en::UBM_BACKPLANE) {
                json::Object boxObject;
                boxObject["displayId"] = std::to_string(box != nullptr ? get(box, oem::boxNumber) : 0);
                boxObject["slotCount"] = double(get(e, en::slotCount) & 0xFFFF);
                enclosure["subType"] = "UBM-GENERIC";
                place(enclosure, "box", boxObject);
            }
        }
        enclosure["type"] = getEnclosureType(type);
        place(out, "enclosure", enclosure);
        static const char* const WITHOUT_SES[] = {"UNKNOWN", "GOOD", "BAD", "NO-ACCESS"};
        static const char* const WITH_SES[] = {"GOOD", "GOOD", "BAD", "NO-ACCESS"};
        out["slotStatus"] = (ses ? WITH_SES : WITHOUT_SES)[code & 3];
    }
    return true;
}
}  // namespace

std::uint64_t logicalUnitId(const void* unit, std::uint32_t position)
{
    namespace au = qx8_pd_au_info::entry;
    const std::uint64_t lun = get(unit, au::lun);
    if (lun == NO_UNIT_ID) {
        const std::uint64_t ns = get(unit, au::namespaceId);
        return ns != 0 ? ns : NO_UNIT_ID;
    }
    // Byte 0 first: the address method in its top two bits.
    const unsigned byte0 = unsigned(lun & 0xFF), byte1 = unsigned((lun >> 8) & 0xFF);
    const bool singleLevel = (lun >> 16) == 0;
    const unsigned method = byte0 >> 6;
    if (singleLevel && method == 0 && byte0 == 0) return byte1;
    if (singleLevel && method == 1) return (byte0 & 0x3F) * 256u + byte1;
    return 65536u + position;
}

}  // namespace gen8

using namespace records;
using namespace gen8;

namespace {

using namespace routes;

#define PD8(name) PLUGIN_HANDLER(PhysicalDiskGen8Plugin, name)
#define PD8_PATH "/1.0/servers/{server_id}/controllers/gen8/{controller_id}"
#define PD8_DRIVE PD8_PATH "/physicalDevices/{physical_device_id}"

const Route<PhysicalDiskGen8Plugin> PHYSICAL_DISK_GEN8_ROUTES[] = {
    {GET, PD8_PATH "/physicalDevices", SESSION, PD8(getPhysicalDeviceList)},
    {GET, PD8_DRIVE, SESSION, PD8(getPhysicalDiskInfo)},
    {GET, PD8_PATH "/drivegroups/{drivegroup_id}/physicaldevices", SESSION, PD8(getPhysicalDrivesInDG)},
    {GET, PD8_DRIVE "/operations", SESSION, PD8(getPhysicalDiskOperations)},
    {GET, PD8_DRIVE "/operations/REBUILD", SESSION, PD8(getPhysicalDiskRebuildOperation)},
    {POST, PD8_DRIVE "/operations/REBUILD", SESSION, PD8(postPhysicalDiskRebuildOperation)},
    {GET, PD8_DRIVE "/operations/COPYBACK", SESSION, PD8(getPhysicalDiskCopyBackOperation)},
    {POST, PD8_DRIVE "/operations/COPYBACK", SESSION, PD8(postPhysicalDiskCopyBackOperation)},
    {GET, PD8_DRIVE "/operations/STATE-CHANGE", SESSION, PD8(getPhysicalDiskStateChangeOperation)},
    {POST, PD8_DRIVE "/operations/STATE-CHANGE", SESSION, PD8(postPhysicalDiskStateChangeOperation)},
    {GET, PD8_DRIVE "/operations/CLEAR", SESSION, PD8(getPhysicalDiskClearOperation)},
    {POST, PD8_DRIVE "/operations/CLEAR", SESSION, PD8(postPhysicalDiskClearOperation)},
    {GET, PD8_DRIVE "/operations/LOCATE", SESSION, PD8(getPhysicalDiskLocateOperation)},
    {POST, PD8_DRIVE "/operations/LOCATE", SESSION, PD8(postPhysicalDiskLocateOperation)},
    {GET, PD8_DRIVE "/operations/REMOVAL", SESSION, PD8(getPhysicalDiskRemovalOperation)},
    {POST, PD8_DRIVE "/operations/REMOVAL", SESSION, PD8(postPhysicalDiskRemovalOperation)},
    {GET, PD8_DRIVE "/operations/SPARE", SESSION, PD8(getPhysicalDiskSpareOperation)},
    {POST, PD8_DRIVE "/operations/SPARE", SESSION, PD8(postPhysicalDiskSpareOperation)},
    {GET, PD8_DRIVE "/operations/ERASE", SESSION, PD8(getPhysicalDiskEraseOperation)},
    {POST, PD8_DRIVE "/operations/ERASE", SESSION, PD8(postPhysicalDiskEraseOperation)},
    {GET, PD8_DRIVE "/operations/SECURITY", SESSION, PD8(getPhysicalDiskSecurityOperation)},
    {POST, PD8_DRIVE "/operations/SECURITY", SESSION, PD8(postPhysicalDiskSecurityOperation)},
    {GET, PD8_DRIVE "/operations/INITIALIZATION", SESSION, PD8(getPhysicalDiskInitOp)},
    {POST, PD8_DRIVE "/operations/INITIALIZATION", SESSION, PD8(postPhysicalDiskInitOp)},
    {GET, PD8_DRIVE "/operations/MARK-MISSING", SESSION, PD8(getPhysicalDiskMarkMissingOperation)},
    {POST, PD8_DRIVE "/operations/MARK-MISSING", SESSION, PD8(postPhysicalDiskMarkMissingOperation)},
    {GET, PD8_DRIVE "/operations/REPLACE-MISSING", SESSION, PD8(getPhysicalDiskReplaceMissingOperation)},
    {POST, PD8_DRIVE "/operations/REPLACE-MISSING", SESSION, PD8(postPhysicalDiskReplaceMissingOperation)},
    {GET, PD8_DRIVE "/operations/REPORT", SESSION, PD8(getPhysicalDiskReport)},
    {POST, PD8_DRIVE "/operations/REPORT", SESSION | ANY_LEVEL, PD8(downloadPhysicalDiskReport)},
    {GET, PD8_DRIVE "/operations/PATROL-READ", SESSION, PD8(getPhysicalDiskPatrolReadOperation)},
    {GET, PD8_DRIVE "/luns", SESSION, PD8(getLunListForPD)},
    {GET, PD8_DRIVE "/luns/{lun_id}", SESSION, PD8(getLunInfoForPD)},
    {GET, PD8_DRIVE "/operations/REPROVISION", SESSION, PD8(getPhysicalDiskReprovisionOperation)},
    {POST, PD8_DRIVE "/operations/REPROVISION", SESSION, PD8(postPhysicalDiskReprovisionOperation)},
    {GET, PD8_DRIVE "/operations/SANITIZE", SESSION, PD8(getPhysicalDiskSanitizeOperation)},
    {POST, PD8_DRIVE "/operations/SANITIZE", SESSION, PD8(postPhysicalDiskSanitizeOperation)},
    {GET, PD8_DRIVE "/operations/SPARE-PROTECTED", SESSION, PD8(getPhysicalDiskProtectedArrays)},
    {GET, PD8_DRIVE "/operations/REPROVISION-BY-PSID", SESSION, PD8(getPhysicalDiskReprovisionWithPSIDOperation)},
    {POST, PD8_DRIVE "/operations/REPROVISION-BY-PSID", SESSION, PD8(postPhysicalDiskReprovisionWIthPSIDOperation)},
    {GET, PD8_DRIVE "/operations/NVME-RECONFIGURE", SESSION, PD8(getPhysicalDiskNVMeReconfigOperation)},
    {POST, PD8_DRIVE "/operations/NVME-RECONFIGURE", SESSION, PD8(postPhysicalDiskNVMeReconfigOperation)},
};

#undef PD8
#undef PD8_PATH
#undef PD8_DRIVE

}  // namespace

PhysicalDiskGen8Plugin::PhysicalDiskGen8Plugin(http::HTTPCommand* command, const BasePluginProxy* proxy)
    : BasePlugin(command, proxy)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "PhysicalDiskGen8Plugin");
}

PhysicalDiskGen8Plugin::~PhysicalDiskGen8Plugin() { utils::formatted_log_t(FUNCTION_ENTRY, "~PhysicalDiskGen8Plugin"); }

PhysicalDiskGen8PluginProxy::PhysicalDiskGen8PluginProxy(const launcher::PluginManager* manager)
    : PluginProxy(manager, PHYSICAL_DISK_GEN8_ROUTES)
{
}

Status PhysicalDiskGen8Plugin::getPhysicalDeviceList(const RestParams& params, const json::Object&,
                                                     json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess8 access(*this, params, response);
        if (!access.open()) return access.refusal();
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        const http::HTTPCommand* command = getHTTPCommand();
        const std::uint8_t internalCall = std::uint8_t(queryNumber(command, "internalcall"));
        const std::string state = queryText(command, "state");
        // Whole: cut to 8 bits, 511 would read as no query and lose the temperature.
        const int volatileFlag = queryNumber(command, "volatile");
        // Out of 8 bits is none of the filters, rather than cut to one of them.
        const int powerQuery = queryNumber(command, "powerstate");
        const int filter = queryText(command, "powerstate").empty() ? 255 : powerQuery;

        int status = table.getGen8ControllerInfo(&block);
        if (status != 0) return access.commandFailed(status, "PDGen8Pl::getGen8PDList:getGen8CtrlInfo:failed:nRetValue:%1%");
        const std::uint32_t pdOperations = std::uint32_t(get(block.results[0], qx8_ctrl_static_info::pdOperations));
        const bool powerStates = (pdOperations & qx8_ctrl_static_info::PD_MANUAL_POWER_STATE) != 0;

        bool expansion = false;
        std::vector<std::uint32_t> ids;
        if (powerStates && (filter == 1 || filter == 2))
            ids = driveIds(table, block, DRIVES_BY_POWER, filter == 2 ? 1 : 0, status, expansion);
        else
            ids = driveIds(table, block, ALL_DRIVES, 0, status, expansion);
        if (status != 0)
            return access.commandFailed(status, expansion
                                                    ? "PDGen8Pl::getGen8PDList::getPersistentIdsList::failed:nRetValue:%1%"
                                                    : "PDGen8Pl::getGen8PDList:getGen8PDsList:failed:nRetValue:%1%");

        response["values"] = json::Array();
        json::Array& values = response["values"];
        const std::string prefix = uris::prefix();
        for (std::uint32_t id : ids) {
            block.secondId = id;
            if (filter == 1 || filter == 2) {
                if (table.getGen8PhysicalDiskAllowedOps(&block) != 0 || block.results[0] == nullptr) continue;
                // The drives in power save (2) are those that may be spun up,
                // the drives powered on (1) those that may be put into power save.
                if (get(block.results[0], filter == 2 ? MAY_POWER_ON : MAY_POWER_SAVE) == 0) continue;
            }
            // The entry is built where it stays: the drives' descriptions
            // are most of the answer, and copying each into place cost more
            // than building it.
            values.Resize(values.Size() + 1);
            json::Object& entry = values[values.Size() - 1];
            const std::string self = selfUriOfList(access.requestUri(), id);
            entry["self"] = selfOf(self, "PHYSICAL-DEVICE");
            entry["properties"] = json::Object();
            entry["uris"] = json::Object();
            json::Object& properties = entry["properties"];
            json::Object& uris = entry["uris"];
            if (!fillPhysicalDeviceResponse(properties, uris, prefix, self, access.serverId(), &block, &table,
                                            internalCall, state, NO_ENCLOSURE_CONTEXT, volatileFlag))
                values.Erase(values.End() - 1);
        }
        answers::success(response);
        response["count"] = double(values.Size());
        return OK;
    });
}

Status PhysicalDiskGen8Plugin::getPhysicalDiskInfo(const RestParams& params, const json::Object&,
                                                   json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess8 access(*this, params, response);
        if (!access.openServer() || !access.readControllerId()) return access.refusal();
        std::uint32_t id = 0;
        if (!access.readElementId("{physical_device_id}", idwidth::GEN8_DEVICE, id)) return access.refusal();
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        block.controllerId = access.controllerId();
        const http::HTTPCommand* command = getHTTPCommand();
        const bool hasQuery = !command->getQuery().empty();

        int status = table.getGen8ControllerInfo(&block);
        if (status != 0) return access.commandFailed(status, "PDGen8Pl::getPDInfo::getGen8CtrlInfo:failed:nRetValue:%1%");
        const std::uint32_t pdOperations = std::uint32_t(get(block.results[0], qx8_ctrl_static_info::pdOperations));

        block.secondId = id;
        status = table.getGen8PhysicalDriveInfo(&block);
        if (status > 1)
            return access.commandFailed(status, "PDGen8Pl::getPDInfo:getGen8PDInfo:failed:nRetValue:%1%");
        const Checked info{block.results[PD_STATIC], block.results[PD_STATIC_VALID]};
        const Checked dynamic{block.results[PD_DYNAMIC], block.results[PD_DYNAMIC_VALID]};
        if (info.record == nullptr || dynamic.record == nullptr)
            return access.commandFailed(status == 0 ? 1 : status, "PDGen8Pl::getPDInfo:getGen8PDInfo:failed:nRetValue:%1%");

        const int volatileFlag = queryNumber(command, "volatile", NO_QUERY);
        const bool typeValid = info.valid(qx8_pd_static_info::deviceType);
        const std::uint8_t deviceType = std::uint8_t(info[qx8_pd_static_info::deviceType]);
        if (volatileFlag == 1) {
            answers::success(response);
            json::Object value;
            value["self"] = selfOf(access.requestUri(), !typeValid ? "UNKNOWN"
                                                        : deviceType == DEVICE_TAPE ? "TAPE"
                                                                                     : "PHYSICAL-DEVICE");
            json::Object properties;
            const std::int16_t temperature = std::int16_t(dynamic[qx8_pd_dynamic_info::temperature]);
            const bool spunUp = dynamic.valid(qx8_pd_dynamic_info::powerState) && dynamic[qx8_pd_dynamic_info::powerState] == 0;
            json::Object degrees;
            if (pdOperations & qx8_ctrl_static_info::PD_TEMPERATURE_ALWAYS) {
                if (temperature != TEMPERATURE_UNKNOWN && dynamic.valid(qx8_pd_dynamic_info::temperature))
                    degrees["value"] = double(temperature);
            } else if (spunUp) {
                degrees["value"] = double(temperature < 0 ? 0 : temperature);
            }
            if (degrees.Find("value") != degrees.End()) {
                degrees["unit"] = "C";
                json::Object statusObject;
                statusObject["temperature"] = degrees;
                properties["status"] = statusObject;
            }
            if ((pdOperations & qx8_ctrl_static_info::PD_SSD_WEAR_GAUGE) && info.valid(qx8_pd_static_info::mediaType) &&
                info[qx8_pd_static_info::mediaType] == qx8_pd_static_info::MEDIA_SSD) {
                const std::uint32_t hours = std::uint32_t(dynamic[qx8_pd_dynamic_info::ssdPowerOnHours]);
                const std::uint8_t used = std::uint8_t(dynamic[qx8_pd_dynamic_info::ssdPercentUsed]);
                const std::uint8_t left = used == PERCENT_UNKNOWN ? 100 : std::uint8_t(100 - used);
                if (dynamic.valid(qx8_pd_dynamic_info::ssdPowerOnHours)) {
                    if (hours == HOURS_UNKNOWN) {
                        properties["ssdPowerOnHours"] = "N/A";
                        properties["ssdLifeRemainingInDays"] = "N/A";
                    } else {
                        properties["ssdPowerOnHours"] = double(hours);
                        properties["ssdLifeRemainingInDays"] = double(calculateRemainingDays(hours, left));
                    }
                }
                if (dynamic.valid(qx8_pd_dynamic_info::ssdPercentUsed)) {
                    json::Object percent;
                    if (used == PERCENT_UNKNOWN) {
                        percent["value"] = "N/A";
                    } else {
                        percent["value"] = double(used);
                        percent["unit"] = "%";
                    }
                    properties["ssdPercentUsed"] = percent;
                }
            }
            value["properties"] = properties;
            response["value"] = value;
            return OK;
        }

        std::uint32_t enclosureId = NO_ENCLOSURE_CONTEXT;
        if (hasQuery) {
            // A query without "enclid" asks in no enclosure's context.
            const std::string enclosure = queryText(command, "enclid");
            if (queryHas(command, "enclid")) {
                std::uint32_t parsed = 0;
                if (!parseElementId(enclosure, idwidth::GEN8_ENCLOSURE_CONTEXT, parsed)) return answers::invalidQueryParameter(response);
                enclosureId = parsed;
            }
        }

        // Devices other than disks, tapes and zoned disks are shown only in
        // an enclosure's context, unless the controller lists them.
        const bool admitted = dynamic[qx8_pd_dynamic_info::initFail] != 0;
        if (!typeValid || admitted) {
            bool expansion = false;
            const std::vector<std::uint32_t> ids = driveIds(table, block, ALL_DRIVES, 0, status, expansion);
            if (status != 0 && !expansion)
                return access.commandFailed(status,
                                            "PDGen8Pl::getPDInfo::getControllerPDList::getCtrlPDList failed:nRetValue:%1%");
            bool listed = false;
            for (std::uint32_t listedId : ids) listed = listed || listedId == id;
            if (!listed) return answers::notFound(response, access.requestUri(), BAD_REQUEST);
        } else if (enclosureId == NO_ENCLOSURE_CONTEXT && deviceType != DEVICE_DISK && deviceType != DEVICE_TAPE &&
                   deviceType != DEVICE_ZONED) {
            return answers::notFound(response, access.requestUri(), BAD_REQUEST);
        }

        block.secondId = id;
        json::Object value;
        value["self"] = selfOf(access.requestUri(), typeValid && deviceType == DEVICE_TAPE ? "TAPE" : "PHYSICAL-DEVICE");
        value["properties"] = json::Object();
        value["uris"] = json::Object();
        if (!fillPhysicalDeviceResponse(value["properties"], value["uris"], uris::prefix(), access.requestUri(),
                                        access.serverId(), &block, &table, 0, std::string(), enclosureId,
                                        volatileFlag))
            return answers::failure(response);
        answers::success(response);
        json::Object& answered = response["value"];
        answered = std::move(value);
        return OK;
    });
}

bool PhysicalDiskGen8Plugin::fillPhysicalDeviceResponse(json::Object& out, json::Object& uris,
                                                        const std::string& uriPrefix, const std::string& selfUri,
                                                        const std::string& serverId,
                                                        const _COMMAND_HELPER_8_PARAMETERS* request,
                                                        _COMMAND_HELPER_INFO_8* table, std::uint8_t internalCall,
                                                        const std::string& state, std::uint32_t enclosureId,
                                                        int volatileFlag) const
{
    namespace st = qx8_pd_static_info;
    namespace dy = qx8_pd_dynamic_info;
    namespace path = qx8_pd_path_info;
    utils::formatted_log_t(DEBUG, "PDGen8Pl::fillPDResp::entered nEnclID:%1% and PDID: %2%") % enclosureId %
        request->secondId;
    try {
        const std::uint32_t id = request->secondId;
        const std::string idText = std::to_string(id);
        const std::string controllerText = std::to_string(request->controllerId);
        // The block is the builder's own: the caller's stays as it was.
        OwnBlock own(*request);
        _COMMAND_HELPER_8_PARAMETERS& block = *own.get();

        int status = table->getGen8ControllerInfo(&block);
        if (status != 0) {
            utils::formatted_log_t(ERROR, "PDGen8Pl::fillPDResp::getGen8CtrlInfo:nRetValue:%1%") % status;
            return false;
        }
        const std::uint32_t pdOperations = std::uint32_t(get(block.results[0], qx8_ctrl_static_info::pdOperations));
        const unsigned short unitBase = get(block.results[0], qx8_ctrl_static_info::sizesInBase10) ? 10 : 2;
        const Tagging tagging = taggingOf(block.results[0], block.results[1]);
        const bool shieldReported = get(block.results[0], qx8_ctrl_static_info::supportShieldState) != 0;
        const bool unmapReported = get(block.results[0], qx8_ctrl_static_info::supportScsiUnmap) != 0;
        const bool wsUnmapReported = get(block.results[0], qx8_ctrl_static_info::supportScsiWsUnmap) != 0;
        const std::uint8_t runningOperation = operationOn(*table, block, id);

        block.secondId = id;
        status = table->getGen8PhysicalDriveInfo(&block);
        if (status > 1 || block.results[PD_STATIC] == nullptr || block.results[PD_DYNAMIC] == nullptr) {
            utils::formatted_log_t(ERROR, "PDGen8Pl::fillPDResp:getGen8PDInfo:nRetValue: %1% ") % status;
            return false;
        }
        const Checked info{block.results[PD_STATIC], block.results[PD_STATIC_VALID]};
        const Checked dynamic{block.results[PD_DYNAMIC], block.results[PD_DYNAMIC_VALID]};
        const void* capabilities = block.results[PD_CAPABILITIES];
        const void* paths = block.results[PD_PATHS];
        const std::uint8_t deviceType = std::uint8_t(info[st::deviceType]);
        if (info.valid(st::deviceType) && dynamic[dy::initFail] == 0 && deviceType != DEVICE_DISK &&
            deviceType != DEVICE_TAPE && deviceType != DEVICE_ZONED)
            return false;
        const std::uint8_t interfaceType = std::uint8_t(info[st::interfaceType]);
        const bool nvme = interfaceType == st::INTERFACE_NVME;

        // Paths: an invalid element keeps its place as null.
        json::Array pathList;
        std::vector<std::string> addresses;
        std::uint32_t driveEnclosure = 0xFFFF;
        std::string connectorText;
        if (paths != nullptr) {
            const std::uint16_t count = std::uint16_t(get(paths, vx8_array_header::countCopy));
            const std::uint32_t stride = std::uint32_t(get(paths, path::entrySize));
            for (std::uint32_t i = 0; i < count && path::FIRST + stride * (i + 1) <= path::SIZE; ++i) {
                const unsigned char* e = at(paths, path::FIRST + stride * i);
                if (get(e, path::entry::valid) == 0) continue;
                while (pathList.Size() < i) pathList.Insert(json::UnknownElement());
                json::Object entry;
                const std::string address = utils::Conversion::U64ToHexString(get(e, path::entry::sasAddress));
                entry["sasAddresses"] = address;
                addresses.push_back(address);
                const bool primary = get(e, path::entry::throughEnclosure) == path::entry::PRIMARY;
                entry["isPrimary"] = primary;
                const std::uint32_t enclosure = std::uint32_t(get(e, path::entry::enclosure));
                if (enclosure != 0xFFFF) {
                    if ((enclosureId == NO_ENCLOSURE_CONTEXT && primary) || enclosureId == enclosure)
                        driveEnclosure = enclosure;
                    const std::uint8_t connector = std::uint8_t(get(e, path::entry::connector));
                    std::string name;
                    if (connector != path::entry::NO_CONNECTOR && connectorName(*table, *request, connector, name))
                        connectorText += (connectorText.empty() ? "" : " & ") + name;
                    entry["enclosure"] = uriPrefix + "/1.0/servers/" + serverId + "/controllers/gen8/" +
                                         controllerText + "/enclosures/" + std::to_string(enclosure);
                }
                entry["negotiatedLinkSpeed"] = getLinkSpeed(std::uint8_t(get(e, path::entry::linkSpeed)));
                const std::uint8_t width = std::uint8_t(get(e, path::entry::linkWidth));
                if (width != 0) {
                    const std::string text = "x" + std::to_string(width);
                    if (nvme) {
                        json::Object lanes;
                        lanes["negotiatedLaneWidth"] = text;
                        entry["nvme"] = lanes;
                    } else {
                        entry["negotiatedLinkWidth"] = text;
                    }
                }
                pathList.Resize(pathList.Size() + 1);
                static_cast<json::Object&>(pathList[pathList.Size() - 1]) = std::move(entry);
            }
        }
        if (enclosureId != NO_ENCLOSURE_CONTEXT && driveEnclosure == 0xFFFF) {
            utils::formatted_log_t(ERROR,
                                   "PDGen8Pl::fillPDResp:nEnclID != -1 && enclPersistentId == QX8_INVALID_PERSISTENT_ID");
            return false;
        }

        status = table->getGen8PhysicalDiskAllowedOps(&block);
        if (status != 0) {
            utils::formatted_log_t(ERROR, "PDGen8Pl::fillPDResp:getGen8PDAllowedOps:nRetValue: %1% ") % status;
            return false;
        }
        const bool mayJoin =
            block.results[0] != nullptr && get(block.results[0], qx8_pd_allowed_ops::joinConfiguration) != 0;
        const bool importable =
            block.results[0] != nullptr && get(block.results[0], qx8_pd_allowed_ops::importForeign) != 0;
        const std::uint32_t lunCount = dynamic.valid(dy::lunCount) ? std::uint32_t(dynamic[dy::lunCount]) : 0;

        block.secondId = id;
        for (int attempt = 0;; ++attempt) {
            status = table->getGen8PhysicalDriveLunsInfo(&block);
            if (status != SCSI_RETRY || attempt == 2) break;
            utils::formatted_log_t(ERROR,
                                   "PDGen8Pl::fillPDResp:getGen8PDInfo:nRetValue = QX8_INFO_RC_SCSI_CMD_FAILED_RETRY : %1% ") %
                status;
        }
        if (status > 2) {
            utils::formatted_log_t(ERROR, "PDGen8Pl::fillPDResp:getGen8PDInfo:nRetValue: %1% ") % status;
            return false;
        }
        const Units units = unitsOf(block.results[LUN_UNITS], block.results[LUN_UNITS_VALID]);
        const void* inquiry = block.results[LUN_INQUIRY];
        const void* identify = block.results[LUN_IDENTIFY];

        const bool stateValid = dynamic.valid(dy::state);
        const std::uint16_t stateWord = std::uint16_t(dynamic[dy::state]);
        const bool globalSpare = capabilities != nullptr && get(capabilities, qx8_pd_capabilities::unmapSingleR0) != 0;
        const bool dedicatedSpare = capabilities != nullptr && get(capabilities, qx8_pd_capabilities::unmapR0) != 0;
        if (!state.empty() && stateValid && units.present) {
            const std::string uplifted = getUpliftedPDStateText(stateWord, units.firstState, globalSpare, dedicatedSpare);
            const std::string exposed = getPDExposedBehavior(stateWord);
            if (uplifted != state && exposed != state) {
                utils::formatted_log_t(DEBUG,
                                       "Not matching with strQueryState:%1%, strPDUpliftedState:%2%, strPDExposedBehavior:%3%") %
                    state % uplifted % exposed;
                return false;
            }
        }

        place(out, "paths", pathList);
        out["displayId"] = idText;
        json::Object luns;
        luns["count"] = double(lunCount);
        luns["usableLunCount"] = double(lunCount);
        place(out, "lunInfo", luns);
        out["deviceId"] = double(id);
        json::Object type;
        if (info.valid(st::deviceType)) type["scsi"] = getDeviceType(deviceType);
        if (info.valid(st::interfaceType)) type["interface"] = getInterfaceType(info.record);
        type["media"] = info.valid(st::mediaType) ? getMediaType(std::uint8_t(info[st::mediaType])) : "UNKNOWN";
        const bool securityKnown = info.valid(st::securityCapable) && info.valid(st::securitySupported);
        const unsigned security = unsigned(info[st::securityCapable]) | unsigned(info[st::securitySupported]) << 1;
        type["isSecurityCapable"] = securityKnown && (security == 3 || security == 1);
        type["isSecuritySupported"] = securityKnown && security == 3;
        static const Code SECURITY_TYPES[] = {{0, "NONE"}, {1, "ENTERPRISE"}, {2, "OPAL"}, {3, "RUBY"}};
        type["securityType"] =
            info.valid(st::securityType) ? textOf(SECURITY_TYPES, unsigned(info[st::securityType]), "UNKNOWN") : "UNKNOWN";
        place(out, "type", type);
        bool multiPath = addresses.size() >= 2, multiPort = false;
        for (std::size_t i = 1; i < addresses.size(); ++i)
            if (addresses[i] != addresses[0]) multiPath = false, multiPort = true;
        out["isMultiPath"] = multiPath;
        out["isMultiPort"] = multiPort;
        if (info.valid(st::slot)) out["slot"] = std::to_string(info[st::slot]);
        if (stateValid) {
            out["exposedAs"] = getPDExposedBehavior(stateWord);
            out["state"] = units.present ? getUpliftedPDStateText(stateWord, units.firstState, globalSpare, dedicatedSpare)
                           : (stateWord == UNUSABLE_STATE ? "UNUSABLE" : "UNKNOWN");
        }
        out["isLunStatusVarious"] = units.differ;
        const auto stateBit = [&](unsigned bit) { return stateValid && ((stateWord >> bit) & 1) != 0; };
        out["isPDDepopulationMask"] = stateBit(8);
        out["isPDShieldedMask"] = stateBit(12);
        out["isPDSanitizeMask"] = stateBit(13);
        out["isPDFormatMask"] = stateBit(15);
        out["isPDDegradedMask"] = stateBit(14);
        if (dynamic.valid(dy::powerState)) out["powerState"] = getPDPowerState(std::uint8_t(dynamic[dy::powerState]));
        const bool foreign = (capabilities != nullptr && get(capabilities, qx8_pd_capabilities::foreign) != 0) ||
                             dynamic[dy::foreign] != 0;
        out["isForeign"] = foreign;
        if (foreign) out["isForeignImportable"] = importable;
        if (shieldReported) {
            out["isInShieldState"] = stateValid && stateWord == 0x1000;
            json::Object shield;
            if (dynamic.valid(dy::shieldCounter)) shield["counter"] = double(dynamic[dy::shieldCounter]);
            shield["lastDiagCompletionTime"] =
                dynamic.valid(dy::lastDiagnostics) ? diagnosticsTime(dynamic[dy::lastDiagnostics]) : "N/A";
            place(out, "shieldInfo", shield);
        }
        if (dynamic.valid(dy::transportReady)) out["isTransportReady"] = dynamic[dy::transportReady] != 0;
        json::Object more;
        more["deviceId"] = idText;
        json::Object& health = out["health"];
        health = inprocess::gen8ControllerHealth(*this, serverId, controllerText, selfUri, "PHYSICAL-DEVICE", more);
        if (info.valid(st::interfaceType))
            inquiryMembers(inquiry, identify, interfaceType, pageSerialNumber(*table, *request, id), out);
        if (info.valid(st::deviceType) && deviceType == DEVICE_ZONED) out["recordingTechnology"] = "SMR";
        if (dynamic.valid(dy::usable)) out["isUsable"] = dynamic[dy::usable] != 0;
        usabilityMembers(internalCall != 0, runningOperation, dynamic, mayJoin, out);
        if (dynamic.valid(dy::ataSecurityEnabled)) out["isSataSecurityEnabled"] = dynamic[dy::ataSecurityEnabled] != 0;
        // The key id and erase types are read last: each read replaces
        // the block's results, and the inquiry records were read above.
        securityMembers(*table, block, id, info, dynamic, units, pdOperations, out);
        if (pdOperations & (1u << 8)) {
            out["writeCache"] = units.writeCache ? "ENABLED" : "DISABLED";
            out["writeCacheUnChanged"] = units.writeCacheUnchanged;
        }
        if (dynamic.valid(dy::commissionedSpare)) out["isCommissionedSpare"] = dynamic[dy::commissionedSpare] != 0;
        if (dynamic.valid(dy::emergencySpare)) out["isEmergencySpare"] = dynamic[dy::emergencySpare] != 0;
        if (info.valid(st::deviceMaxSpeed)) out["maxLinkSpeed"] = getLinkSpeed(std::uint8_t(info[st::deviceMaxSpeed]));
        json::Object nvmeObject;
        if (info.valid(st::interfaceType) && nvme) {
            json::Object pci;
            pci["vendorId"] = utils::Conversion::U64ToHexString(info[st::pciVendorId]);
            pci["deviceId"] = utils::Conversion::U64ToHexString(info[st::pciDeviceId]);
            pci["subVendorId"] = utils::Conversion::U64ToHexString(info[st::pciSubVendorId]);
            pci["subDeviceId"] = utils::Conversion::U64ToHexString(info[st::pciSubDeviceId]);
            pci["chipRevision"] = utils::Conversion::U64ToHexString(info[st::pciChipRevision]);
            place(nvmeObject, "pci", pci);
            place(out, "nvme", nvmeObject);
        }
        const auto width = [&](const Field& field, const char* linkMember, const char* laneMember) {
            if (!dynamic.valid(field)) return;
            const std::uint8_t w = std::uint8_t(dynamic[field]);
            if (w == 0) {
                out[linkMember] = "UNKNOWN";
            } else if (nvme) {
                json::Object& lanes = out["nvme"];
                lanes[laneMember] = "x" + std::to_string(w);
            } else {
                out[linkMember] = "x" + std::to_string(w);
            }
        };
        width(dy::maxLinkWidth, "maxLinkWidth", "maxLaneWidth");
        width(dy::negotiatedLinkWidth, "negotiatedLinkWidth", "negotiatedLaneWidth");
        capacityMembers(units, unitBase, out);
        if (dynamic.valid(dy::transportReady)) out["isReadyForRemoval"] = dynamic[dy::transportReady] != 0;

        json::Object statusObject;
        if (volatileFlag != NO_QUERY) {
            const std::int16_t temperature = std::int16_t(dynamic[dy::temperature]);
            json::Object degrees;
            if (pdOperations & qx8_ctrl_static_info::PD_TEMPERATURE_ALWAYS) {
                if (temperature != TEMPERATURE_UNKNOWN && dynamic.valid(dy::temperature))
                    degrees["value"] = double(temperature);
            } else if (dynamic.valid(dy::powerState) && dynamic[dy::powerState] == 0) {
                degrees["value"] = double(temperature < 0 ? 0 : temperature);
            }
            if (degrees.Find("value") != degrees.End()) {
                degrees["unit"] = "C";
                statusObject["temperature"] = degrees;
            }
        }
        // The counts are given whole: a drive past 65535 errors is not one
        // with few.
        json::Object errors;
        errors["mediaErrorCount"] = double(units.mediaErrors);
        errors["otherErrorCount"] = double(units.otherErrors);
        errors["predictiveFailCount"] = double(units.predictiveFailures);
        place(statusObject, "error", errors);
        place(out, "status", statusObject);
        json::Object exposure;
        exposure["isExposed"] = false;
        place(out, "hostExposure", exposure);
        unmapMembers(info, unmapReported, wsUnmapReported, out);

        if ((pdOperations & qx8_ctrl_static_info::PD_SSD_WEAR_GAUGE) && info.valid(st::mediaType) &&
            info[st::mediaType] == st::MEDIA_SSD) {
            std::uint8_t left = 100;
            json::Object percent;
            const std::uint8_t used = std::uint8_t(dynamic[dy::ssdPercentUsed]);
            if (dynamic.valid(dy::ssdPercentUsed)) {
                if (used == PERCENT_UNKNOWN) {
                    percent["value"] = "N/A";
                } else {
                    percent["value"] = double(used);
                    percent["unit"] = "%";
                    left = used > 100 ? 0 : std::uint8_t(100 - used);
                }
            }
            place(out, "ssdPercentUsed", percent);
            if (dynamic.valid(dy::ssdPowerOnHours)) {
                const std::uint32_t hours = std::uint32_t(dynamic[dy::ssdPowerOnHours]);
                if (hours == HOURS_UNKNOWN) {
                    out["ssdPowerOnHours"] = "N/A";
                    out["ssdLifeRemainingInDays"] = "N/A";
                } else {
                    out["ssdPowerOnHours"] = double(hours);
                    out["ssdLifeRemainingInDays"] = std::to_string(calculateRemainingDays(hours, left));
                }
            }
        }
        std::string transfer;
        getNVMEDataTransferMode(transfer, std::uint8_t(info[st::nvmeTransferMode]));
        json::Object& typeObject = out["type"];
        typeObject["supportedDataFormat"] = transfer;
        if (!info.valid(st::rotationRate)) {
            out["deviceRPM"] = "N/A";
        } else {
            const std::uint16_t rpm = std::uint16_t(info[st::rotationRate]);
            out["deviceRPM"] = rpm == 0 ? std::string("UnKnown") : rpm == 1 ? std::string("N/A") : std::to_string(rpm);
        }
        if (internalCall != 0) groupTagMembers(tagging, transfer, out);
        utils::formatted_log_t(DEBUG, "PDGen8Pl::fillPDResp::enclPersistentId:%1%") % driveEnclosure;
        if (driveEnclosure != 0xFFFF &&
            !enclosureMembers(*table, *request, driveEnclosure, connectorText, m_enclosureIdentities, out))
            return false;
        const std::string servers = uriPrefix + "/1.0/servers/" + serverId;
        const std::string controller = servers + "/controllers/gen8/" + controllerText;
        const std::string drive = controller + "/physicalDevices/" + idText;
        uris["controllers"] = servers + "/controllers";
        uris["connectors"] = drive + "/connectors";
        uris["spare"] = controller + "/spares/" + idText;
        uris["enclosure"] = controller + "/enclosures/" + std::to_string(driveEnclosure);
        uris["virtualDrives"] = drive + "/virtualDrives";
        uris["driveGroup"] = controller + "/driveGroups";
        uris["operations"] = drive + "/operations";
        uris["luns"] = drive + "/luns";
        return true;
    } catch (const std::exception& e) {
        utils::formatted_log_t(ERROR, "PDGen8Pl::fillPDResp:exception:%1%") % e.what();
        return false;
    }
}

namespace {

std::string textMember(const json::Object& o, const char* name)
{
    auto found = o.Find(name);
    return found != o.End() && found->element.type() == json::Type::String
               ? static_cast<const json::String&>(found->element).Value()
               : std::string();
}
// A number member as a persistent or target id; anything else is none of them.
std::uint32_t idMember(const json::UnknownElement& element, const char* name)
{
    if (element.type() != json::Type::Object) return 0xFFFF;
    const json::Object& o = element;
    auto found = o.Find(name);
    if (found == o.End() || found->element.type() != json::Type::Number) return 0xFFFF;
    const double value = static_cast<const json::Number&>(found->element).Value();
    return value >= 0 && value < 65536 ? std::uint32_t(value) : 0xFFFF;
}

bool foreignDrive(const _COMMAND_HELPER_8_PARAMETERS& block)
{
    return (block.results[PD_CAPABILITIES] != nullptr &&
            get(block.results[PD_CAPABILITIES], qx8_pd_capabilities::foreign) != 0) ||
           (block.results[PD_DYNAMIC] != nullptr && get(block.results[PD_DYNAMIC], qx8_pd_dynamic_info::foreign) != 0);
}

}  // namespace

Status PhysicalDiskGen8Plugin::getPhysicalDrivesInDG(const RestParams& params, const json::Object&,
                                                     json::Object& response)
{
    const std::uint32_t EMPTY_POSITION = 0xFFFF;
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess8 access(*this, params, response);
        if (!access.openServer() || !access.readControllerId()) return access.refusal();
        const std::string group = pathParameter(params, "{drivegroup_id}");
        std::uint32_t groupNumber = 0;
        if (!parseElementId(group, idwidth::GROUP_NUMBER, groupNumber)) return answers::schemaValidation(response, http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND);
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        block.controllerId = access.controllerId();

        // Without "foreign" the request asks for the controller's own groups.
        const std::string foreignText = queryText(getHTTPCommand(), "foreign");
        const bool foreign = !foreignText.empty() && queryNumber(getHTTPCommand(), "foreign") == 1;
        std::string scanPath = access.controllerPath() +
                               "/arrayhelper";
        if (!foreignText.empty()) scanPath += "?foreign=1";
        json::Object scan;
        inprocess::get(*this, scanPath, scan, true);

        response["values"] = json::Array();
        json::Array& values = response["values"];
        const json::Object* found = nullptr;
        for (const json::UnknownElement& element : answerMembers::array(scan, {"driveGroup"}))
            if (element.type() == json::Type::Object && textMember(element, "displayValue") == group) {
                found = &static_cast<const json::Object&>(element);
                break;
            }
        if (found == nullptr)
            throw utils::InputException("libwebplugins/gen8/PhysicalDiskGen8Plugin", __LINE__, "invalid Array id ");
        const bool foreignGroup = textMember(*found, "locality") == "FOREIGN";

        const std::string prefix = uris::prefix();
        const auto list = [&](std::uint32_t id) {
            values.Resize(values.Size() + 1);
            json::Object& entry = values[values.Size() - 1];
            const std::string uri = prefix + access.controllerPath() + "/physicalDevices/" + std::to_string(id);
            entry["self"] = selfOf(uri, "PHYSICAL-DEVICE");
            entry["properties"] = json::Object();
            entry["uris"] = json::Object();
            block.secondId = id;
            // A drive the builder refuses is left out, as in the drive list.
            if (!fillPhysicalDeviceResponse(entry["properties"], entry["uris"], prefix, access.requestUri(),
                                            access.serverId(), &block, &table, 0, std::string(), NO_ENCLOSURE_CONTEXT,
                                            NO_QUERY))
                values.Erase(values.End() - 1);
        };
        const auto readable = [&](std::uint32_t id) {
            block.secondId = id;
            return table.getGen8PhysicalDriveInfo(&block) == 0;
        };
        for (const json::UnknownElement& span : answerMembers::array(*found, {"span"})) {
            if (span.type() != json::Type::Object) continue;
            for (const json::UnknownElement& member : answerMembers::array(span, {"participatingDrives"})) {
                const std::uint32_t id = idMember(member, "deviceId");
                if (id == EMPTY_POSITION || !readable(id)) continue;
                if (foreignDrive(block) && !(foreign && foreignGroup)) continue;
                list(id);
            }
        }

        // A group without logical drives has no expansion to read: target 0
        // would be another group's.
        const json::Array& logicalDrives = answerMembers::array(*found, {"logicalDriveInfo"});
        const std::uint32_t target = logicalDrives.Size() == 0 ? EMPTY_POSITION : idMember(logicalDrives[0], "targetId");
        if (target != EMPTY_POSITION) {
            block.secondId = target;
            const int status = table.getGen8LogicalDriveOceInfo(&block);
            const void* expansion = block.results[1];
            if (status != 0) {
                utils::formatted_log_t(ERROR, "PDGen8Pl::getPhysicalDrivesInDG::getGen8LogicalDriveOceInfo:nRetValue: %1% ") %
                    status;
            } else if (expansion != nullptr) {
                const Field drive = u16(0, "pdPersistentId");
                const ListView drives = gen8List(expansion, drive.end());
                const std::uint32_t count = std::uint32_t(get(expansion, vx8_array_header::countCopy));
                std::vector<std::uint32_t> added;
                for (std::uint32_t i = 0; i < count && i < drives.size(); ++i)
                    added.push_back(std::uint32_t(get(drives[i], drive)));
                for (std::uint32_t id : added) {
                    if (id == EMPTY_POSITION) {
                        json::Object entry;
                        entry["self"] = selfOf(prefix + access.controllerPath() + "/physicalDevices/65535",
                                               "PHYSICAL-DEVICE");
                        entry["properties"] = json::Object();
                        entry["uris"] = json::Object();
                        values.Insert(entry);
                        continue;
                    }
                    if (!readable(id) || foreignDrive(block)) continue;
                    list(id);
                }
            }
        }
        answers::success(response);
        response["count"] = double(values.Size());
        return OK;
    });
}

namespace {

// The four formats of a namespace, by format bit.
const char* const FORMAT_NAMES[] = {"NVME_512_NO_PI", "NVME_512_PI_8", "NVME_4K_NO_PI", "NVME_4K_PI_8"};

json::Array formatNames(std::uint8_t bitsSet)
{
    json::Array names;
    for (unsigned bit = 0; bit < 4; ++bit)
        if (bitsSet & (1u << bit)) names.Insert(json::String(FORMAT_NAMES[bit]));
    return names;
}

void metadataMember(json::Object& o, unsigned type)
{
    static const Code TYPES[] = {{1, "NO_PROTECTION"}, {2, "PI_TYPE_1"}, {4, "PI_TYPE_2"}, {8, "PI_TYPE_3"}};
    const std::string name = textOf(TYPES, type);
    if (!name.empty()) o["metadataType"] = name;
}

json::Object sizeObject(std::uint64_t blocks, unsigned short base)
{
    double value = 0;
    std::string unit;
    utils::Conversion::convertSizeInBlocksToSuitableUnits(true, base, blocks, value, unit);
    json::Object size;
    size["value"] = value;
    size["unit"] = blocks == 0 ? std::string(base == 10 ? "KB" : "KiB") : unit;
    return size;
}

// The usage types whose reconfiguration is read, highest first.
struct Usage {
    std::uint8_t mode;
    const char* type;
    const char* displayId;
};
const Usage USAGES[] = {{0, "RAID", "RAID"}, {1, "ADV-HOST", "JBOD"}, {2, "HOST", "JBOD"}};

// The elements of an array record read as `record`-byte records, stepped
// by their element size.
template <typename Each>
void eachElement(const void* array, std::uint32_t record, Each each)
{
    const ListView elements = gen8List(array, record);
    for (std::uint32_t i = 0; i < elements.size(); ++i) each(elements[i]);
}

}  // namespace

Status PhysicalDiskGen8Plugin::getPhysicalDiskNVMeReconfigOperation(const RestParams& params, const json::Object&,
                                                                    json::Object& response)
{
    namespace nv = qx8_nvme_reconfigure;
    return answers::failureOnException(response, "PDGen8Pl::getPhysicalDiskNVMeReconfigOperation", [&]() -> Status {
        ControllerAccess8 access(*this, params, response);
        if (!access.openServer() || !access.readControllerId()) return access.refusal();
        std::uint32_t id = 0;
        if (!access.readElementId("{physical_device_id}", idwidth::GEN8_DEVICE, id)) return access.refusal();
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        block.controllerId = access.controllerId();
        int status = table.getGen8ControllerInfo(&block);
        if (status != 0)
            return access.commandFailed(status,
                                        "PDGen8Pl::getPhysicalDiskNVMeReconfigOperation:getGen8CtrlInfo:failed:nRetValue:%1%");
        const void* controller = block.results[0];
        const std::uint32_t pdOperations = std::uint32_t(get(controller, qx8_ctrl_static_info::pdOperations));
        if ((pdOperations & qx8_ctrl_static_info::PD_NVME_RECONFIGURE) == 0) return answers::schemaValidation(response);
        const unsigned short base = get(controller, qx8_ctrl_static_info::sizesInBase10) ? 10 : 2;
        const int highest = get(controller, qx8_ctrl_static_info::maxHostDrives) != 0           ? 2
                            : get(controller, qx8_ctrl_static_info::maxAdvHostDrives) != 0 ? 1
                                                                                            : 0;
        block.secondId = id;
        status = table.getGen8PhysicalDriveInfo(&block);
        if (status > 1)
            return access.commandFailed(status,
                                        "PDGen8Pl::getPhysicalDiskNVMeReconfigOperation:getGen8PDInfo:failed:nRetValue:%1%");
        status = table.getGen8PhysicalDiskAllowedOps(&block);
        if (status != 0 || block.results[0] == nullptr)
            return access.commandFailed(status == 0 ? 1 : status,
                                        "PDGen8Pl::getPhysicalDiskNVMeReconfigOperation:getGen8PDAllowedOps:failed:nRetValue:%1%");
        const bool full = fullAccess(*this);
        const bool mayStart = full && get(block.results[0], qx8_pd_allowed_ops::nvmeReconfigureStart) != 0;
        const bool mayStop = full && !mayStart && get(block.results[0], qx8_pd_allowed_ops::nvmeReconfigureStop) != 0;
        status = table.getGen8PhysicalDiskProgressArray(&block);
        if (status != 0)
            return access.commandFailed(status,
                                        "PDGen8Pl::getPhysicalDiskNVMeReconfigOperation:getGen8PDProgressArray:failed:nRetValue:%1%");
        bool suspended = false, found = false;
        eachElement(block.results[0], qx8_pd_au_progress::SIZE, [&](const unsigned char* e) {
            if (found || get(e, qx8_pd_au_progress::persistentId) != id) return;
            found = true;
            suspended = get(e, qx8_pd_au_progress::suspended) != 0;
        });

        json::Array reconfig;
        for (int mode = highest; mode >= 0; --mode) {
            block.secondId = id;
            if (table.getGen8NVMeReconfigureInfo(&block, std::uint8_t(mode)) != 0) continue;
            const Checked summary{block.results[0], block.results[3]};
            json::Object info;
            if (summary.valid(nv::totalSize)) info["totalSize"] = sizeObject(summary[nv::totalSize], base);
            if (summary.valid(nv::remainingSize)) info["remainingSize"] = sizeObject(summary[nv::remainingSize], base);
            if (summary.valid(nv::supportManagement)) info["supportMgmt"] = summary[nv::supportManagement] != 0;
            if (summary.valid(nv::maxCount)) info["maxCount"] = double(summary[nv::maxCount]);
            if (summary.valid(nv::uniformFormat)) info["uniformFormatReq"] = summary[nv::uniformFormat] != 0;
            info["type"] = USAGES[mode].type;
            info["displayId"] = USAGES[mode].displayId;
            json::Array current, options;
            eachElement(block.results[2], nv::current::SIZE, [&](const unsigned char* e) {
                json::Object ns;
                ns["ns"] = double(get(e, nv::current::ns));
                ns["totalSize"] = sizeObject(get(e, nv::current::blocks), base);
                ns["configuration"] = formatNames(std::uint8_t(get(e, nv::current::formats)));
                metadataMember(ns, unsigned(get(e, nv::current::metadata)));
                current.Insert(ns);
            });
            eachElement(block.results[1], nv::option::SIZE, [&](const unsigned char* e) {
                json::Object option;
                option["ns"] = double(get(e, nv::option::ns));
                option["configuration"] = formatNames(std::uint8_t(get(e, nv::option::formats)));
                metadataMember(option, unsigned(get(e, nv::option::metadata)));
                options.Insert(option);
            });
            json::Object entry;
            entry["reconfigInfo"] = info;
            entry["currentFormat"] = current;
            entry["reconfigOptions"] = options;
            reconfig.Insert(entry);
        }

        OperationDescriptor d(access.requestUri(),
                              uris::prefix() + access.controllerPath() + "/physicalDevices/" + pathParameter(params, "{physical_device_id}"),
                              "PHYSICAL-DEVICE", "NVME-RECONFIGURE");
        d.actions = {{"START", mayStart}, {"STOP", mayStop}};
        d.state = mayStop ? "ONGOING" : "NOT-RUNNING";
        d.suspended = suspended;
        d.parametersAt = OperationDescriptor::ParametersAt::BEFORE_PROPERTIES;
        d.parameters["isDestructive"] = mayStart;
        d.parameters["reconfig"] = reconfig;
        answers::success(response);
        response["value"] =
            d.value({"type", "subType", "action", "state", "isAllowed", "isRebootRequired", "isProgressAvailable"});
        return OK;
    });
}

Status PhysicalDiskGen8Plugin::postPhysicalDiskNVMeReconfigOperation(const RestParams& params, const json::Object& request,
                                                                     json::Object& response)
{
    namespace nv = qx8_nvme_reconfigure;
    if (!fullAccess(*this)) return answers::insufficientPermission(response);
    return answers::failureOnException(response, "PDGen8Pl::postPhysicalDiskNVMeReconfigOperation", [&]() -> Status {
        ControllerAccess8 access(*this, params, response);
        if (!access.openServer() || !access.readControllerId()) return access.refusal();
        std::uint32_t id = 0;
        if (!access.readElementId("{physical_device_id}", idwidth::GEN8_DEVICE, id)) return access.refusal();
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        block.controllerId = access.controllerId();
        int status = table.getGen8ControllerInfo(&block);
        if (status != 0)
            return access.commandFailed(status,
                                        "PDGen8Pl::postPhysicalDiskNVMeReconfigOperation:getGen8CtrlInfo:failed:nRetValue:%1%");
        if ((get(block.results[0], qx8_ctrl_static_info::pdOperations) & qx8_ctrl_static_info::PD_NVME_RECONFIGURE) == 0)
            return answers::schemaValidation(response);
        block.secondId = id;
        status = table.getGen8PhysicalDriveInfo(&block);
        if (status > 1 || block.results[PD_STATIC] == nullptr)
            return access.commandFailed(status > 1 ? status : 1,
                                        "PDGen8Pl::postPhysicalDiskNVMeReconfigOperation:getGen8PDInfo:failed:nRetValue:%1%");
        const Checked info{block.results[PD_STATIC], block.results[PD_STATIC_VALID]};
        const bool referenceValid = info.valid(qx8_pd_static_info::driveReference);
        const std::uint32_t reference = std::uint32_t(info[qx8_pd_static_info::driveReference]);
        status = table.getGen8PhysicalDiskAllowedOps(&block);
        if (status != 0 || block.results[0] == nullptr)
            return access.commandFailed(status == 0 ? 1 : status,
                                        "PDGen8Pl::postPhysicalDiskNVMeReconfigOperation:getGen8PDAllowedOps:failed:nRetValue:%1%");
        const bool mayStart = get(block.results[0], qx8_pd_allowed_ops::nvmeReconfigureStart) != 0;
        const bool mayStop = get(block.results[0], qx8_pd_allowed_ops::nvmeReconfigureStop) != 0;

        // Const access: a body without "action" or "parameters" throws.
        const std::string action = static_cast<const json::String&>(request["action"]).Value();
        const json::Object& parameters = request["parameters"];
        if (parameters.Find("reconfigOptions") == parameters.End()) return answers::invalidUriParameter(response);
        std::string configuration;
        double ns = -1;
        const json::UnknownElement& optionsElement = parameters["reconfigOptions"];
        if (optionsElement.type() == json::Type::Array) {
            const json::Array& options = optionsElement;
            if (options.Size() != 0 && options[0].type() == json::Type::Object) {
                const json::Object& first = options[0];
                configuration = textMember(first, "configuration");
                auto n = first.Find("ns");
                if (n != first.End() && n->element.type() == json::Type::Number)
                    ns = static_cast<const json::Number&>(n->element).Value();
            }
        }

        if (action == "START" && mayStart && !configuration.empty()) {
            if (!referenceValid) return answers::invalidId(response);
            // Only a namespace the drive lists and one of the four formats
            // are sent, the id whole: anything else would reconfigure
            // another namespace or to a format nobody asked for.
            std::uint8_t format = 0;
            for (unsigned bit = 0; bit < 4; ++bit)
                if (utils::StringHelper::compare_ignore_case(configuration, FORMAT_NAMES[bit])) format = std::uint8_t(1u << bit);
            bool listed = false;
            for (const Usage& usage : USAGES) {
                block.secondId = id;
                if (table.getGen8NVMeReconfigureInfo(&block, usage.mode) != 0) continue;
                eachElement(block.results[1], nv::option::SIZE, [&](const unsigned char* e) {
                    listed = listed || double(get(e, nv::option::ns)) == ns;
                });
                if (listed) break;
            }
            if (format == 0 || !listed) return answers::invalidId(response);
            unsigned char startRecord[nv::start::SIZE] = {};
            put(startRecord, vx8_array_header::kind, vx8_array_header::ARRAY);
            put(startRecord, vx8_array_header::count, 1);
            put(startRecord, vx8_array_header::countCopy, 1);
            put(startRecord, vx8_array_header::elementSize, nv::start::ELEMENT);
            put(startRecord, nv::start::ns, std::uint32_t(ns));
            put(startRecord, nv::start::format, format);
            put(startRecord, nv::start::protection, 1);
            for (void*& result : block.results) result = nullptr;
            block.results[0] = startRecord;
            block.inputs[0] = 1;
            block.secondId = id;
            status = table.startGen8NVMeReconfigure(&block, reference);
            block.results[0] = nullptr;
            if (status != 0)
                return access.commandFailed(
                    status, "PDGen8Pl::postPhysicalDiskNVMeReconfigOperation:startGen8NVMeReconfigure:failed:nRetValue:%1%");
            return answers::success(response);
        }
        if (action == "STOP" && mayStop) {
            if (!referenceValid) return answers::invalidId(response);
            status = table.stopGen8NVMeReconfigure(&block, reference);
            if (status != 0)
                return access.commandFailed(
                    status, "PDGen8Pl::postPhysicalDiskNVMeReconfigOperation:stopGen8NVMeReconfigure:failed:nRetValue:%1%");
            return answers::success(response);
        }
        return answers::invalidId(response);
    });
}

// Progress and logical units of a drive, from records the caller has read.

namespace {

// A Gen8 drive's times show whole hours and one second more; clients read
// them that way.
const recordjson::ProgressArithmetic DRIVE_PROGRESS = {65535.0, {true, 1}};

bool reportsProgress(std::uint8_t operation) { return (operation >= 1 && operation <= 6) || operation == 8 || operation == 9; }


// The elements of an array behind the shared header, each at its own stride.
struct Elements {
    const void* array;
    std::uint32_t count;
    std::uint32_t stride;
    Elements(const void* a, std::uint32_t fallbackStride) : array(a), count(0), stride(fallbackStride)
    {
        if (array == nullptr) return;
        count = std::uint16_t(get(array, qx8_pd_au_info::count));
        const std::uint32_t size = std::uint32_t(get(array, qx8_pd_au_info::entrySize));
        if (size != 0) stride = size;
    }
    const void* operator[](std::uint32_t i) const { return i < count ? at(array, qx8_pd_au_info::FIRST + stride * i) : nullptr; }
};

std::string unusableReasonText(std::uint8_t reason, std::uint8_t interfaceType)
{
    const bool scsi = interfaceType == 1 || interfaceType == 2, nvme = interfaceType == 3;
    switch (reason) {
    case 1:
        if (scsi) return "The logical unit number is invalid or out of the controller firmware supported range.";
        if (nvme) return "The namespace ID is invalid or out of the controller firmware supported range.";
        break;
    case 2:
        if (scsi) return "The logical unit number is out of the controller firmware supported range.";
        if (nvme) return "The namespace ID is out of the controller firmware supported range.";
        break;
    case 3:
        if (scsi) return "A configuration is present which is using a subset of logical units.";
        if (nvme) return "A configuration is present which is using a subset of namespaces.";
        break;
    case 4:
        return "A Foreign drive SID credential is not compatible";
    }
    return "UNKNOWN";
}

}  // namespace

void PhysicalDiskGen8Plugin::getGen8PDProgress(json::Object& target, const void* progressRecord, bool* available)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "PDGen8Pl::getGen8PDProgress");
    namespace pr = qx8_pd_au_progress;
    if (progressRecord == nullptr || !reportsProgress(std::uint8_t(get(progressRecord, pr::operation)))) return;
    const unsigned status = unsigned(get(progressRecord, pr::status));
    const recordjson::ProgressReading reading = {std::uint32_t(get(progressRecord, pr::progress)), (status & 1) != 0,
                                                 status == 3, get(progressRecord, pr::suspended) != 0,
                                                 std::uint32_t(get(progressRecord, pr::elapsedSeconds))};
    if (recordjson::writeProgress(target, reading, std::time(nullptr), DRIVE_PROGRESS) && available != nullptr)
        *available = true;
}

void PhysicalDiskGen8Plugin::getProgressStartTime(json::Object& target, json::Object& duration, std::uint32_t seconds)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "PDGen8Pl::getProgressStartTime");
    if (seconds == 0) return;
    duration = recordjson::durationObject(seconds, DRIVE_PROGRESS.time);
    recordjson::writeStartTime(target, seconds, std::time(nullptr), DRIVE_PROGRESS.time);
}

void PhysicalDiskGen8Plugin::getProgressEstimatedTime(json::Object& target, json::Object& duration,
                                                      std::uint32_t seconds)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "PDGen8Pl::getProgressEstimatedTime");
    if (seconds == 0) return;
    duration = recordjson::durationObject(seconds, DRIVE_PROGRESS.time);
    recordjson::writeEstimatedTime(target, seconds, std::time(nullptr), DRIVE_PROGRESS.time);
}

void PhysicalDiskGen8Plugin::populateLunInfo(std::uint32_t reportWriteCache, std::uint8_t interfaceType,
                                             std::uint16_t driveState, std::uint16_t unitBase, json::Object& target,
                                             const void* values, const void* validity, const void* functionMap,
                                             std::uint64_t lunId)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "PDGen8Pl::populateLunInfo");
    namespace au = qx8_pd_au_info::entry;
    namespace cf = qx8_pd_au_ctrl_func::entry;
    const Elements v(values, au::SIZE), m(validity, au::SIZE), f(functionMap, cf::SIZE);
    if (m.count == 0) return;
    // A namespace record carries no LUN: it is found by its namespace id,
    // so each namespace of a drive answers as its own unit.
    Checked unit{nullptr, nullptr};
    const void* function = nullptr;
    for (std::uint32_t i = 0; i < v.count && i < m.count; ++i) {
        const void* record = v[i];
        const std::uint64_t id = logicalUnitId(record, i);
        if (id == NO_UNIT_ID || id != lunId) continue;
        unit = Checked{record, m[i]};
        function = f[i];
        break;
    }
    if (unit.record == nullptr) return;

    json::Object p;
    if (unit[au::lun] != NO_UNIT_ID) {
        p["lunId"] = json::Number(double(lunId));
        if (unit.valid(au::unitIndex)) p["lunIndex"] = json::Number(double(unit[au::unitIndex]));
        p["displayId"] = json::String(std::to_string(lunId));
    }
    if (unit[au::namespaceId] != 0) {
        p["nameSpaceId"] = json::Number(double(unit[au::namespaceId]));
        p["displayId"] = json::String(std::to_string(unit[au::namespaceId]));
    }
    if (unit.valid(au::secured)) p["fdeEnabled"] = json::Boolean(unit[au::secured] != 0);
    if (unit.valid(au::locked)) p["locked"] = json::Boolean(unit[au::locked] != 0);
    if (reportWriteCache != 0 && unit.valid(au::writeCache))
        p["writeCache"] = json::String(unit[au::writeCache] != 0 ? "ENABLED" : "DISABLED");
    if (unit.valid(au::piFormatted)) p["piFormatted"] = json::Boolean(unit[au::piFormatted] != 0);
    if (unit.valid(au::piType)) p["piType"] = json::String(getPIType(std::uint8_t(unit[au::piType])));
    if (unit.valid(au::state))
        p["state"] = json::String(getLUNState(driveState != 0 ? std::uint16_t(unit[au::state]) : 0));
    if (unit.valid(au::unusableReason) && unit[au::unusableReason] != 0)
        p["unusableReason"] = json::String(unusableReasonText(std::uint8_t(unit[au::unusableReason]), interfaceType));
    // Counts are shown whole: a count past 65535 is not cut to its low bits.
    json::Object errors;
    if (unit.valid(au::mediaErrors)) errors["mediaErrorCount"] = json::Number(double(unit[au::mediaErrors]));
    if (unit.valid(au::otherErrors)) errors["otherErrorCount"] = json::Number(double(unit[au::otherErrors]));
    if (unit.valid(au::predictiveFailures))
        errors["predictiveFailCount"] = json::Number(double(unit[au::predictiveFailures]));
    if (errors.Begin() != errors.End()) {
        json::Object status;
        status["error"] = errors;
        p["status"] = status;
    }
    p["controllerFunctionId"] = json::Number(function == nullptr ? 0.0 : double(get(function, cf::functionId)));
    p["hostns"] = json::Number(function == nullptr ? 0.0 : double(get(function, cf::hostNamespace)));

    const std::uint32_t h = unit.valid(au::blockSize) ? std::uint32_t(unit[au::blockSize]) : 0;
    const std::uint32_t x = unit.valid(au::emulation) ? std::uint32_t(unit[au::emulation]) : 0;
    std::uint64_t n = 0;
    if (unit.valid(au::coercedSize))
        n = unit[au::coercedSize];
    else if (driveState == 4 || driveState == 5 || (unit.valid(au::state) && unit[au::state] == 1))
        n = unit[au::rawSize];
    // A block size below 1 KiB other than 512 is not one the sizes are known for.
    const std::uint32_t b = h >= 1024 ? h : h == 512 ? 512 : 0;
    double value = 0;
    std::string unitText;
    utils::Conversion::convertSizeInBlocksToSuitableUnitsUsingBlocks(true, unitBase, n, value, unitText, b, false);
    json::Object size;
    size["value"] = json::Number(value);
    size["unit"] = json::String(value != 0 ? unitText : unitBase == 10 ? "KB" : "KiB");
    size["512blocks"] = json::Number(double(n));
    p["size"] = size;
    p["physicalBlockSize"] = json::Number(b != 0 ? double(std::uint32_t(x < 32 ? h << x : 0)) : 0.0);
    target["properties"] = p;
}

void PhysicalDiskGen8Plugin::lunify(void* unit, const void* array)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "PDGen8Pl::lunify");
    namespace au = qx8_pd_au_info::entry;
    const Elements units(array, au::SIZE);
    for (std::uint32_t i = 0; i < units.count; ++i) {
        const void* r = units[i];
        put(unit, au::emulation, get(units[0], au::emulation));
        put(unit, au::attribute75, get(units[0], au::attribute75));
        put(unit, au::rawSize, get(unit, au::rawSize) + get(r, au::rawSize));
        put(unit, au::coercedSize, get(unit, au::coercedSize) + get(r, au::coercedSize));
        put(unit, au::state, get(unit, au::state) & get(r, au::state));
        if (get(r, au::attribute48) != 0xFFFF) put(unit, au::attribute48, get(r, au::attribute48));
    }
}

}  // namespace plugins
