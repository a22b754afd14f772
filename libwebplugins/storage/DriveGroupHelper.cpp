// The array scan of an older-generation controller and its cache.
//
// A scan groups the logical drives by the array of their first span (one
// drive group per such array, in ascending array reference), describes
// each group from the configuration record and the drive records, and
// numbers the groups 0, 1, 2 ... in document order; that number is the
// drive-group id of every drive-group route. When a drive of the
// controller carries a foreign configuration, the scan also shows the
// arrays that importing it would bring, from the after-import
// configuration.
//
// The cache is three maps under one mutex, held only for the map
// accesses, never across a command-table call.

#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/storage/DriveGroupHelper.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <vector>

#include "libctlstore/Opcodes.h"
#include "libctlstore/Records.h"
#include "libsysbase/AppException.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/Raid.h"
#include "libsysbase/StringHelper.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/CommandLists.h"
#include "libwebplugins/kit/ControllerAccess.h"
#include "libwebplugins/storage/RaidUtility.h"
#include "libwebplugins/kit/RecordJson.h"

namespace plugins {

namespace {

using namespace routes;
using namespace records;
typedef DriveGroupHelper::Status Status;

const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
const std::uint16_t NO_DRIVE = 0xFFFF;
const std::uint64_t NO_ARRAY = 0xFF;
// After-import reads that mean "nothing to import": the configuration in
// effect stands for it.
const int NOTHING_TO_IMPORT_A = 59;
const int NOTHING_TO_IMPORT_B = 26;
// The controller does not know the command it was sent.
const int UNKNOWN_COMMAND = 1;
const unsigned DEFAULT_BLOCK_SIZE = 512;
const unsigned ACCESS_TRANSPORT_READY = 14;
const unsigned SSD_CACHE_RAID1_EC = 2;

// The other plugins read the scan and a logout drops it, in-process; a
// client may ask for either too. The scan only reads, and dropping the
// cached scans is a write, which a read-only session is refused.
const Route<DriveGroupHelper> ARRAY_HELPER_ROUTES[] = {
    {GET, "/1.0/servers/{server_id}/controller/gen7/{controller_id}/arrayhelper", SESSION,
     PLUGIN_HANDLER(DriveGroupHelper, scanAllArrays)},
    {DELETE, "/1.0/servers/{server_id}/controller/gen7/{controller_id}/arrayhelper", SESSION,
     PLUGIN_HANDLER(DriveGroupHelper, clearCachedArrays)},
};

// ---- the cache ----

struct Cache {
    std::mutex lock;
    std::map<std::string, json::Object> documents;
    std::map<std::string, std::uint64_t> counters;
    std::map<std::string, std::uint64_t> foreignCounters;
};

Cache& cache()
{
    static Cache instance;
    return instance;
}

std::string cacheKey(const std::string& serverId, std::uint32_t controllerId)
{
    std::string key = serverId;
    utils::StringHelper::to_lower(key);
    return key + "_ctrl_" + std::to_string(controllerId);
}

bool counterMoved(const std::map<std::string, std::uint64_t>& counters, const std::string& key, std::uint32_t counter)
{
    auto found = counters.find(key);
    return found == counters.end() || found->second != counter;
}

// ---- one scan ----

// What every builder of one scan needs: the controller, the texts of the
// path, and the command table.
struct Scan {
    _COMMAND_HELPER_INFO& table;
    std::uint32_t controller;
    std::string server;
    std::string session;
    std::string controllerText;
    std::string prefix;
    std::string kind;
    std::uint8_t transportReadyLimit;
    std::uint8_t maxExtents;

    // The drive's record; a failed read leaves the zeros. The place of no
    // drive is not asked for.
    bool drive(std::uint16_t deviceId, _QX_PD_INFO& info) const
    {
        info = _QX_PD_INFO();
        if (deviceId == NO_DRIVE) return false;
        return table.getPhysicalDeviceInfo(controller, deviceId, &info, server.c_str(), session.c_str()) == 0;
    }
    std::string elementUri(const char* kindPath, std::uint64_t id) const
    {
        return prefix + "/1.0/servers/" + server + "/controllers/gen7/" + controllerText + "/" + kindPath + "/" +
               std::to_string(id);
    }
};

std::uint16_t memberId(const ArrayLayout& layout, const unsigned char* array, std::uint32_t index)
{
    return std::uint16_t(get(array + layout.drives.entry(index), layout.driveDeviceId));
}

std::uint32_t memberSlots(const ArrayLayout& layout, const unsigned char* array)
{
    return std::uint32_t(std::min<std::uint64_t>(get(array, layout.driveCount), layout.drives.count));
}

std::uint32_t spansOf(const unsigned char* ld)
{
    return std::uint32_t(std::min<std::uint64_t>(get(ld, qx_ld_config::spanDepth), qx_ld_config::spans.count));
}

std::uint64_t spanRef(const unsigned char* ld, std::uint32_t span)
{
    return get(ld, qx_ld_config::spans.at(span, qx_ld_config::span::arrayRef));
}

std::string powerSavingOptionsText(std::uint64_t code)
{
    switch (code) {
    case 1: return "SPINUP60";
    case 2: return "T10SUPPORT";
    case 4: return "MAX-WITHCACHE";
    default: return "NONE";
    }
}

std::string powerSavingPolicyText(std::uint64_t code)
{
    switch (code) {
    case 0: return "DEFAULT";
    case 1: return "AUTO";
    case 2: return "MAX";
    case 4: return "DONTCACHE";
    case 8: return "T10";
    default: return "NONE";
    }
}

json::Array oneText(const std::string& text)
{
    json::Array list;
    list.Insert(json::String(text));
    return list;
}

// The RAID level text of a logical drive. A single-span level the system
// has no name for throws the naming's PluginException, which ends the scan.
std::string raidLevelText(const Scan& scan, const unsigned char* ld)
{
    const unsigned code = unsigned(get(ld, qx_ld_config::primaryRaidLevel));
    const unsigned qualifier = unsigned(get(ld, qx_ld_config::raidLevelQualifier));
    if (get(ld, qx_ld_config::spanDepth) >= 2) {
        switch (code) {
        case 0: return "00";
        case 1: return "10";
        case 5: return "50";
        case 6: return "60";
        case 17: return "10";
        default: return "";
        }
    }
    unsigned level = code;
    if (code == 17 && qualifier == 1 && get(ld, qx_ld_config::ssdCacheType) == SSD_CACHE_RAID1_EC) level = 23;
    if (level == 17 && qualifier > 1) return "UNKNOWN";
    utils::Raid raid("");
    raid.setRaidLevel(static_cast<unsigned char>(level), static_cast<unsigned char>(qualifier));
    std::string text = raid.getRaidLevelStr();
    if (level == 17 && qualifier == 0) {
        _QX_MFC_DEFAULTS defaults = {};
        if (scan.table.getMfcDefaults(scan.controller, &defaults, scan.server.c_str(), scan.session.c_str()) == 0) {
            if (get(&defaults, qx_mfc_defaults::raid1AsRaid10) == 1 && get(ld, qx_ld_config::numDrives) % 2 == 0)
                text = "10";
            else if (scan.kind == "IR3")
                text = "1E";
        }
    }
    return text;
}

// The number the RAID-level size takes: "1-EC" is 23, else the digits the
// text begins with (0 without any).
unsigned raidNumber(const std::string& text)
{
    if (text == "1-EC") return 23;
    unsigned number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        number = number * 10 + unsigned(c - '0');
        if (number > 255) break;
    }
    return number;
}

void writeTransportReady(const Scan& scan, const unsigned char* ld, json::Object& group)
{
    if (scan.transportReadyLimit == 0) {
        group["isTransportReady"] = false;
        return;
    }
    // A logical drive of a foreign configuration has no target id yet: the
    // controller holds no information record for it, and 255 names none.
    const auto targetId = std::uint8_t(get(ld, qx_ld_config::targetId));
    if (targetId == records::NO_TARGET_ID) {
        group["isTransportReady"] = false;
        return;
    }
    _QX_LD_INFO info = {};
    if (scan.table.getLogicalDriveInfo(scan.controller, targetId, &info, scan.server.c_str(), scan.session.c_str()) !=
        0) {
        group["isTransportReady"] = false;
        return;
    }
    if (get(&info, qx_ld_info::mayStartTransportReady) != 0) {
        group["isTransportReady"] = false;
        group["allowedSetTransportReady"] = true;
        group["allowedClearTransportReady"] = false;
    } else if (get(&info, qx_ld_config::accessPolicy) == ACCESS_TRANSPORT_READY) {
        group["isTransportReady"] = true;
        group["allowedSetTransportReady"] = false;
        group["allowedClearTransportReady"] = get(&info, qx_ld_info::mayClearTransportReady) != 0;
    } else {
        group["isTransportReady"] = false;
        group["allowedClearTransportReady"] = false;
    }
}

// The usable size of a logical drive with a span on the array.
void writeLogicalDriveSize(const Scan& scan, const ConfigDataView& view, const unsigned char* ld,
                           std::uint64_t ref, const std::string& raidText, json::Object& entry)
{
    std::uint64_t blocks = 0;
    for (std::uint32_t s = 0; s < spansOf(ld); ++s)
        blocks += get(ld, qx_ld_config::spans.at(s, qx_ld_config::span::numBlocks));
    const unsigned char* array = view.arrayWithRef(ref);
    const ArrayLayout& layout = view.arrayLayout();
    unsigned blockSize = 0;
    std::uint16_t members = 0;
    if (array != nullptr) {
        members = std::uint16_t(get(array, layout.driveCount));
        _QX_PD_INFO info;
        if (scan.drive(memberId(layout, array, 0), info)) blockSize = unsigned(get(&info, qx_pd_info::userDataBlockSize));
    }
    double value = 0;
    std::string unit;
    utils::Conversion::convertSizeInBlocksToSuitableUnitsUsingBlocks(false, 0, blocks, value, unit, blockSize, false);
    entry["size"] = utils::Conversion::processSizeForRaidLevel(
        value, static_cast<unsigned char>(std::min(raidNumber(raidText), 255u)), members);
    entry["unit"] = unit;
}

// The logical-drive keys of a drive group for one of its spans: those of
// the last logical drive with a span on the array, and every such drive
// in "logicalDriveInfo". Logical drives without a target id count only in
// the foreign views.
void writeLogicalDrives(const Scan& scan, const ConfigDataView& view, std::uint64_t ref, bool foreign,
                        json::Object& group)
{
    json::Array drives;
    for (std::size_t k = 0; k < view.ldCount(); ++k) {
        const unsigned char* ld = view.ld(k);
        const std::uint64_t targetId = get(ld, qx_ld_config::targetId);
        if (targetId == records::NO_TARGET_ID && !foreign) continue;
        for (std::uint32_t s = 0; s < spansOf(ld); ++s) {
            if (spanRef(ld, s) != ref) continue;
            json::Object entry;
            entry["name"] = recordjson::rawText(ld, qx_ld_config::name);
            const std::string raidText = raidLevelText(scan, ld);
            const bool ssd = get(ld, qx_ld_config::ssdCacheType) != 0;
            group["raidLevel"] = raidText;
            group["targetId"] = targetId;
            group["powerSavingOptions"] = oneText(powerSavingOptionsText(get(ld, qx_ld_config::powerSavingOptions)));
            group["type"] = ssd ? "TIDEWELL" : "NORMAL";
            group["current"]["powerSavingPolicy"] =
                oneText(powerSavingPolicyText(get(ld, qx_ld_config::powerSavingCurrent)));
            group["setting"]["powerSavingPolicy"] =
                oneText(powerSavingPolicyText(get(ld, qx_ld_config::powerSavingSetting)));
            group["diskCachePolicy"] = get(ld, qx_ld_config::diskCachePolicy);
            group["emulation"] = get(ld, qx_ld_config::emulationDisabled);
            group["dataProtection"] = get(ld, qx_ld_config::piType);
            group["encryptionType"] = get(ld, qx_ld_config::encryptionType);
            writeTransportReady(scan, ld, group);
            writeLogicalDriveSize(scan, view, ld, ref, raidText, entry);
            entry["targetId"] = targetId;
            entry["state"] = get(ld, qx_ld_config::state);
            entry["accessPolicy"] = get(ld, qx_ld_config::currentAccessPolicy);
            entry["arrayRef"] = ref;
            entry["isSSD"] = ssd;
            entry["uri"] = scan.elementUri("virtualDrives", targetId);
            drives.Insert(entry);
            group["logicalDriveInfo"] = drives;
        }
    }
}

// One span object: the array's members with their drive records, its
// dedicated spares, and what importing it would bring.
std::uint64_t appendSpan(const Scan& scan, const ConfigDataView& view, std::uint64_t ref, json::Array& spans)
{
    const unsigned char* array = view.arrayWithRef(ref);
    const ArrayLayout& layout = view.arrayLayout();
    json::Object span;
    std::uint64_t blockSize = DEFAULT_BLOCK_SIZE;
    unsigned locked = 0;
    bool foreign = false;
    json::Array members;
    json::Array importable;
    for (std::uint32_t j = 0; j < memberSlots(layout, array); ++j) {
        const std::uint16_t deviceId = memberId(layout, array, j);
        _QX_PD_INFO info;
        scan.drive(deviceId, info);
        const bool foreignDrive = get(&info, qx_pd_info::ddfForeign) != 0;
        if (foreignDrive) {
            importable.Insert(json::Number(deviceId));
            if (get(&info, qx_pd_info::locked) != 0) ++locked;
            if (deviceId != NO_DRIVE) foreign = true;
        }
        json::Object member;
        member["dedicatedSpare"] = false;
        member["deviceId"] = deviceId;
        member["sizeInBlocks"] = get(&info, qx_pd_info::coercedBlocks);
        member["mediaType"] = get(&info, qx_pd_info::mediaType);
        member["interfaceType"] = get(&info, qx_pd_info::ddfInterface);
        member["uri"] = scan.elementUri("physicalDevices", deviceId);
        members.Insert(member);
        if (get(&info, qx_pd_info::userDataBlockSize) != 0) blockSize = get(&info, qx_pd_info::userDataBlockSize);
        span["arrayRef"] = ref;
        span["participatingDrives"] = members;
    }
    span["size"] = get(array, layout.perDriveSize);
    span["lockedPhysicalDeviceCount"] = locked;
    span["lockedForeignPhysicalDeviceCount"] = locked;
    span["foreign"] = foreign;
    span["blockSize"] = blockSize;
    json::Array spares;
    for (std::size_t m = 0; m < view.spareCount(); ++m) {
        const unsigned char* spare = view.spare(m);
        const auto deviceId = std::uint16_t(get(spare, qx_spare::deviceId));
        const std::uint32_t served =
            std::uint32_t(std::min<std::uint64_t>(get(spare, qx_spare::arrayCount), qx_spare::arrayRefs.count));
        for (std::uint32_t k = 0; k < served; ++k) {
            if (get(spare, qx_spare::arrayRefs.at(k, qx_spare::arrayRef)) != ref || deviceId == NO_DRIVE ||
                get(spare, qx_spare::dedicated) == 0)
                continue;
            importable.Insert(json::Number(deviceId));
            json::Object entry;
            entry["dedicatedSpare"] = true;
            entry["uri"] = scan.elementUri("spares", deviceId);
            entry["deviceId"] = deviceId;
            spares.Insert(entry);
        }
        span["spares"] = spares;
    }
    span["ImportablePDIDs"] = importable;
    spans.Insert(span);
    return get(array, layout.driveCount);
}

// The controller's spares, as the foreign views list them.
json::Array sparesOf(const Scan& scan, const ConfigDataView& view)
{
    json::Array list;
    for (std::size_t m = 0; m < view.spareCount(); ++m) {
        const unsigned char* spare = view.spare(m);
        const auto deviceId = std::uint16_t(get(spare, qx_spare::deviceId));
        if (deviceId == NO_DRIVE) continue;
        _QX_PD_INFO info;
        scan.drive(deviceId, info);
        json::Object entry;
        entry["locality"] = get(&info, qx_pd_info::ddfForeign) != 0 ? "FOREIGN" : "NATIVE";
        json::Array groups;
        const std::uint32_t served =
            std::uint32_t(std::min<std::uint64_t>(get(spare, qx_spare::arrayCount), qx_spare::arrayRefs.count));
        for (std::uint32_t k = 0; k < served; ++k)
            groups.Insert(json::String(
                uris::driveGroupBelow(uris::controllerPath(scan.server, scan.controllerText),
                                      std::uint32_t(get(spare, qx_spare::arrayRefs.at(k, qx_spare::arrayRef))))));
        entry["driveGroups"] = groups;
        entry["dedicatedSpare"] = get(spare, qx_spare::dedicated) != 0;
        entry["uri"] = scan.elementUri("physicalDevices", deviceId);
        entry["deviceId"] = deviceId;
        entry["isRevertible"] = get(spare, qx_spare::revertible) != 0;
        list.Insert(entry);
    }
    return list;
}

json::Object sizeObject(std::uint64_t blocks, unsigned blockSize, std::string* unitOut = nullptr)
{
    double value = 0;
    std::string unit;
    utils::Conversion::convertSizeInBlocksToSuitableUnitsUsingBlocks(false, 0, blocks, value, unit, blockSize, false);
    json::Object size;
    size["value"] = value;
    size["unit"] = unit;
    size["512blocks"] = static_cast<double>(blocks);
    if (unitOut != nullptr) *unitOut = unit;
    return size;
}

std::uint64_t mirrored(std::uint64_t blocks, std::uint64_t members, std::uint64_t depth)
{
    const float figure = static_cast<float>(blocks / members) * (static_cast<float>(members) * 0.5f) *
                         static_cast<float>(depth);
    if (!(figure > 0.0f)) return 0;
    if (figure >= 18446744073709551616.0f) return UINT64_MAX;
    return static_cast<std::uint64_t>(figure);
}

// The storage figures of one array: its total, used and free blocks for
// the RAID level of its lowest logical drive, and the count of its free
// extents, from the free-space calculator.
json::Object storageOf(const Scan& scan, const ConfigurationBuffer& config, std::uint64_t ref,
                       std::uint16_t& freeExtents)
{
    const ConfigDataView view = config.view();
    std::uint64_t depth = 1;
    bool ssdCache = false;
    for (std::size_t k = 0; k < view.ldCount(); ++k) {
        const unsigned char* ld = view.ld(k);
        for (std::uint32_t s = 0; s < spansOf(ld); ++s)
            if (spanRef(ld, s) == ref) {
                depth = get(ld, qx_ld_config::spanDepth);
                ssdCache = get(ld, qx_ld_config::ssdCacheType) == SSD_CACHE_RAID1_EC;
                break;
            }
    }
    const ArrayLayout& layout = view.arrayLayout();
    const unsigned char* array = view.arrayWithRef(ref);
    // The hole grain follows the block size of the first member that answers.
    unsigned extentBlockSize = DEFAULT_BLOCK_SIZE;
    for (std::uint32_t j = 0; array != nullptr && j < memberSlots(layout, array); ++j) {
        _QX_PD_INFO info;
        if (!scan.drive(memberId(layout, array, j), info)) continue;
        extentBlockSize = unsigned(get(&info, qx_pd_info::userDataBlockSize));
        break;
    }
    RaidUtility calculator;
    calculator.setExistingArrayInfoFromBuffer(std::uint16_t(ref), config.data(), config.length(), extentBlockSize);
    const bool extended = calculator.getExistingArrayInfo() == nullptr;
    const ArrayInfoLayout& info = extended ? ARRAY_INFO_EXT_LAYOUT : ARRAY_INFO_LAYOUT;
    const unsigned char* record =
        extended ? calculator.getExistingArrayInfoExt()->bytes : calculator.getExistingArrayInfo()->bytes;
    const std::uint64_t extents = get(record, info.ldCount);
    // A controller that allows no further logical drive on the array
    // offers none of its holes.
    freeExtents = extents < scan.maxExtents ? std::uint16_t(get(record, info.holeCount)) : 0;

    _QX_PD_INFO first;
    const unsigned unitBlockSize = array != nullptr && scan.drive(memberId(layout, record, 0), first)
                                       ? unsigned(get(&first, qx_pd_info::userDataBlockSize))
                                       : 0;

    unsigned level = extents == 0 ? 0 : unsigned(get(record, info.lds.at(0, vx_array_info::ld::raidLevel)));
    if (ssdCache && extents != 0) level = 23;
    const std::uint64_t totalBlocks = get(record, info.total);
    const std::uint64_t usedBlocks = get(record, info.used);
    const std::uint64_t members = get(record, layout.driveCount);
    std::uint64_t total = 0, used = 0;
    if (members != 0) switch (level) {
        case 0:
        case 23:
            total = depth * totalBlocks;
            used = depth * usedBlocks;
            break;
        case 5:
            total = (totalBlocks / members) * (members - 1) * depth;
            used = (usedBlocks / members) * (members - 1) * depth;
            break;
        case 6:
            if (members < 2) break;
            total = (totalBlocks / members) * (members - 2) * depth;
            used = (usedBlocks / members) * (members - 2) * depth;
            break;
        case 1:
        case 17:
            total = mirrored(totalBlocks, members, depth);
            used = mirrored(usedBlocks, members, depth);
            break;
        default:
            break;
        }
    // A configuration that claims more than the array holds has no free space.
    const std::uint64_t free = total > used ? total - used : 0;

    json::Object storage;
    storage["storage"] = sizeObject(total, unitBlockSize);
    storage["configured"] = sizeObject(used, unitBlockSize);
    std::string freeUnit;
    json::Object freeSize = sizeObject(free, unitBlockSize, &freeUnit);
    // Free space under a megabyte is none to offer.
    if (freeUnit == "KB") {
        freeSize["value"] = 0;
        if (freeExtents > 0) --freeExtents;
    }
    storage["free"] = freeSize;
    return storage;
}

// The drive groups of one configuration, numbered on from `number`. In
// the combined view only the groups with a foreign span are kept.
void appendDriveGroups(const Scan& scan, const ConfigurationBuffer& config, bool foreign, bool onlyForeignGroups,
                       json::Array& groups, unsigned& number)
{
    const ConfigDataView view = config.view();
    std::map<std::uint64_t, std::vector<std::uint64_t>> driveGroups;
    for (std::size_t k = 0; k < view.ldCount(); ++k) {
        const unsigned char* ld = view.ld(k);
        if (get(ld, qx_ld_config::isEPD) != 0) continue;
        const std::uint64_t first = spanRef(ld, 0);
        if (driveGroups.count(first) != 0) continue;
        std::vector<std::uint64_t>& refs = driveGroups[first];
        for (std::uint32_t s = 0; s < spansOf(ld); ++s)
            if (spanRef(ld, s) != NO_ARRAY) refs.push_back(spanRef(ld, s));
    }

    for (const auto& entry : driveGroups) {
        json::Object group;
        group["name"] = number;
        json::Array spans;
        std::uint64_t members = 0;
        std::uint16_t freeExtents = 0;
        for (std::uint64_t ref : entry.second) {
            writeLogicalDrives(scan, view, ref, foreign, group);
            if (view.arrayWithRef(ref) != nullptr) {
                const std::uint64_t count = appendSpan(scan, view, ref, spans);
                if (!foreign) {
                    members += count;
                    group["physicalDriveCount"] = count;
                }
            }
            group["storage"] = storageOf(scan, config, ref, freeExtents);
        }

        double locked = 0, lockedForeign = 0;
        const char* locality = "NATIVE";
        for (const json::UnknownElement& element : spans) {
            const json::Object& span = element;
            locked = static_cast<const json::Number&>(span["lockedPhysicalDeviceCount"]).Value();
            lockedForeign = static_cast<const json::Number&>(span["lockedForeignPhysicalDeviceCount"]).Value();
            if (foreign && static_cast<const json::Boolean&>(span["foreign"]).Value()) {
                locality = "FOREIGN";
                break;
            }
        }
        if (foreign) {
            group["locality"] = locality;
            group["displayValue"] = std::to_string(number);
            group["lockedPhysicalDeviceCount"] = locked;
            group["lockedForeignPhysicalDeviceCount"] = lockedForeign;
            group["freeSpaceCount"] = freeExtents;
        } else {
            group["displayValue"] = std::to_string(number);
            group["physicalDriveCount"] = std::uint16_t(members + view.spareCount());
            group["freeSpaceCount"] = freeExtents;
            group["locality"] = locality;
            group["lockedPhysicalDeviceCount"] = locked;
            group["lockedForeignPhysicalDeviceCount"] = lockedForeign;
        }
        group["span"] = spans;
        if (onlyForeignGroups && std::string(locality) != "FOREIGN") continue;
        groups.Insert(group);
        ++number;
    }
}

}  // namespace

// ---- the plugin ----

DriveGroupHelper::DriveGroupHelper(http::HTTPCommand* command, const BasePluginProxy* proxy)
    : BasePlugin(command, proxy)
{
    utils::formatted_log_t(EVERYTHING, "DriveGroupHelper");
}

DriveGroupHelper::~DriveGroupHelper() { utils::formatted_log_t(FUNCTION_ENTRY, "~DriveGroupHelper"); }

DriveGroupHelperProxy::DriveGroupHelperProxy(const launcher::PluginManager* manager)
    : PluginProxy(manager, ARRAY_HELPER_ROUTES)
{
}

bool DriveGroupHelper::isDcmdUpdated(const std::string& serverId, std::uint32_t counter, std::uint32_t controllerId)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "isDcmdUpdated");
    Cache& c = cache();
    std::lock_guard<std::mutex> hold(c.lock);
    return counterMoved(c.counters, cacheKey(serverId, controllerId), counter);
}

bool DriveGroupHelper::isDcmdUpdatedForForeign(const std::string& serverId, std::uint32_t counter,
                                               std::uint32_t controllerId)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "isDcmdUpdatedForForeign");
    Cache& c = cache();
    std::lock_guard<std::mutex> hold(c.lock);
    return counterMoved(c.foreignCounters, cacheKey(serverId, controllerId), counter);
}

json::Object DriveGroupHelper::getArrayHelperJson(const std::string& serverId, std::uint32_t controllerId)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getArrayHelperJson");
    Cache& c = cache();
    std::lock_guard<std::mutex> hold(c.lock);
    auto found = c.documents.find(cacheKey(serverId, controllerId));
    return found == c.documents.end() ? json::Object() : found->second;
}

void DriveGroupHelper::setArrayHelperJson(const std::string& serverId, std::uint32_t controllerId,
                                          const json::Object& document, std::uint32_t counter,
                                          std::uint32_t foreignCounter)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "setArrayHelperJson");
    const std::string key = cacheKey(serverId, controllerId);
    Cache& c = cache();
    std::lock_guard<std::mutex> hold(c.lock);
    c.documents[key] = document;
    c.counters[key] = counter;
    c.foreignCounters[key] = foreignCounter;
}

void DriveGroupHelper::forgetArrayHelperJson(const std::string& serverId, std::uint32_t controllerId)
{
    const std::string key = cacheKey(serverId, controllerId);
    Cache& c = cache();
    std::lock_guard<std::mutex> hold(c.lock);
    // Without the document and its counter the foreign counter alone
    // decides nothing.
    c.documents.erase(key);
    c.counters.erase(key);
}

Status DriveGroupHelper::scanAllArrays(const RestParams& params, const json::Object&, json::Object& response)
{
    try {
        ControllerAccess access(*this, params, response);
        OpenSteps steps;
        steps.listed = false;
        steps.controllerRefusal = [](json::Object& r) { return answers::noSuchDevice(r); };
        if (!access.open(steps)) return access.refusal();
        const std::uint32_t controller = access.controllerId();
        _COMMAND_HELPER_INFO& table = access.table();
        const char* server = access.server();
        const char* session = access.session();

        char kind[8] = {};
        table.getControllerGenName(controller, kind, server, session);
        std::uint32_t counter = 0, foreignCounter = 0;
        table.getOpCodeUpdateCounter(controller, opcodes::GET_CONFIG_DATA, 0, &counter, server, session);
        const bool raidKind = std::string(kind) == "QX";
        table.getOpCodeUpdateCounter(controller, opcodes::READ_CONFIG_AFTER_IMPORT, raidKind ? 255 : 0,
                                     &foreignCounter, server, session);
        if (!isDcmdUpdated(access.serverId(), counter, controller) &&
            !isDcmdUpdatedForForeign(access.serverId(), foreignCounter, controller)) {
            response = getArrayHelperJson(access.serverId(), controller);
            return OK;
        }

        bool foreignDrives = false;
        {
            DriveList drives(table);
            if (drives.read(controller, server, session) == 0)
                drives.forEach([&](std::uint16_t deviceId, unsigned) {
                    if (foreignDrives) return;
                    _QX_PD_INFO info = {};
                    table.getPhysicalDeviceInfo(controller, deviceId, &info, server, session);
                    if (get(&info, qx_pd_info::ddfForeign) == 0) return;
                    utils::formatted_log_t(DEBUG, "DGHelper:scanAllArrays:getPDInfo:foreign drives found");
                    foreignDrives = true;
                });
        }
        _QX_CTRL_INFO info = {};
        const bool infoRead = table.getControllerInfo(controller, &info, server, session) == 0;

        Scan scan{table,
                  controller,
                  access.serverId(),
                  session,
                  access.controllerText(),
                  launcher::Preferences::get_instance()->get_uri_prefix(),
                  kind,
                  std::uint8_t(get(&info, qx_ctrl_info::transportReady)),
                  std::uint8_t(get(&info, qx_ctrl_info::maxLdsPerDriveGroup))};

        ConfigurationBuffer config(table);
        // A controller of the IT kind keeps no arrays: it does not know the
        // configuration read, and says so every time it is scanned.
        const bool keepsNoArrays = std::string(kind) == "IT";
        auto readFailed = [&](int status) {
            config.release();
            return access.commandFailed(status, "DGHelper:scanAllArrays:getConfigData:nRetValue:  %1% ",
                                        keepsNoArrays && status == UNKNOWN_COMMAND ? DEBUG : ERROR);
        };
        // The configuration importing every foreign configuration would
        // give; the configuration in effect when there is none to import.
        auto readAfterImport = [&]() -> int {
            utils::formatted_log_t(DEBUG, "DGHelper:scanAllArrays:strCtrlType:%1%") % scan.kind;
            if (raidKind) {
                int status = config.readAfterImport(controller, ALL_FOREIGN_CONFIGURATIONS, server, session);
                utils::formatted_log_t(DEBUG, "DGHelper:scanAllArrays:readConfigAfterImport:nRetVal:%1%") % status;
                if (status == NOTHING_TO_IMPORT_A || status == NOTHING_TO_IMPORT_B) {
                    status = config.readCurrent(controller, server, session);
                    utils::formatted_log_t(DEBUG, "DGHelper:scanAllArrays:getConfigData:nRetVal:%1%") % status;
                }
                if (status != 0) return config.readCurrent(controller, server, session);
                const ConfigDataView view = config.view();
                if (view.arrayCount() == 0 && view.spareCount() == 0)
                    return config.readCurrent(controller, server, session);
                return 0;
            }
            unsigned char scanned[qx_foreign_scan::SIZE] = {};
            table.scanForeignConfig(controller, scanned, server, session);
            const std::uint64_t count = get(scanned, qx_foreign_scan::count);
            utils::formatted_log_t(DEBUG, "DGHelper:scanAllArrays:scanForeignConfig:foreignCfgGuid.count:%1%") % count;
            if (count == 0) return config.readCurrent(controller, server, session);
            // Indexes are 8 bits wide; the last one read stands.
            const std::uint64_t last = std::min<std::uint64_t>(count, ALL_FOREIGN_CONFIGURATIONS);
            for (std::uint64_t index = 0; index < last; ++index) {
                const int status = config.readAfterImport(controller, std::uint8_t(index), server, session);
                if (status != 0) {
                    utils::formatted_log_t(ERROR, "DGHelper:scanAllArrays:readConfigAfterImport:nRetValue:  %1% ") %
                        status;
                    return status;
                }
            }
            return 0;
        };

        json::Array groups;
        unsigned number = 0;
        json::Object document;
        if (!foreignDrives) {
            const int status = config.readCurrent(controller, server, session);
            if (status != 0) return readFailed(status);
            appendDriveGroups(scan, config, false, false, groups, number);
            config.release();
            document["driveGroup"] = groups;
        } else if (infoRead && scan.transportReadyLimit != 0) {
            int status = config.readCurrent(controller, server, session);
            if (status != 0) return readFailed(status);
            appendDriveGroups(scan, config, true, false, groups, number);
            response["driveGroup"] = groups;
            response["spares"] = sparesOf(scan, config.view());
            config.release();
            status = readAfterImport();
            if (status != 0) return readFailed(status);
            appendDriveGroups(scan, config, true, true, groups, number);
            document["driveGroup"] = groups;
            document["spares"] = sparesOf(scan, config.view());
            config.release();
        } else {
            const int status = readAfterImport();
            if (status != 0) return readFailed(status);
            appendDriveGroups(scan, config, true, false, groups, number);
            document["driveGroup"] = groups;
            document["spares"] = sparesOf(scan, config.view());
            config.release();
        }
        document["uri"]["self"] = access.requestUri();
        document["uri"]["root"] = scan.prefix + "/1.0/summary";
        setArrayHelperJson(access.serverId(), controller, document, counter, foreignCounter);
        response = document;
        return OK;
    } catch (const utils::PluginException& e) {
        // A logical drive the naming has no level for: the scan ends, and
        // nothing is stored.
        answers::pluginException(response, e);
        return OK;
    }
}

Status DriveGroupHelper::clearCachedArrays(const RestParams& params, const json::Object&, json::Object& response)
{
    try {
        ControllerAccess access(*this, params, response);
        if (!access.openServer()) return access.refusal();
        if (access.table().getControllersList == nullptr) return answers::repositoryNotInitialized(response);
        std::uint16_t ids[64] = {};
        std::uint8_t count = 0;
        const int status = access.table().getControllersList(ids, &count, access.server(), access.session());
        if (status != 0)
            return access.commandFailed(status, "DGHelper:clearCachedArrays:getCtrls:nRetValue:  %1% ");
        for (std::uint8_t i = 0; i < count && i < 64; ++i) forgetArrayHelperJson(access.serverId(), ids[i]);
        return OK;
    } catch (const utils::PluginException& e) {
        answers::pluginException(response, e);
        return OK;
    }
}

}  // namespace plugins
