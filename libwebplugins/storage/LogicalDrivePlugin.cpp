// The older generation's virtual drives. One builder makes a drive's
// "properties" and "uris" from its information record and its place in the
// configuration record; the single-drive route, the lists and the drive
// group's list all call it, and other plugins read its JSON in-process.
//
// Target ids are 8 bits wide: an id the firmware could not hold is refused
// like a non-number before any command, so that no other drive is read or
// changed in its place. Array references of a configuration are looked up
// among its array records, never used as an index.

#include "libwebplugins/storage/LogicalDrivePlugin.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "libctlstore/Opcodes.h"
#include "libctlstore/Records.h"
#include "libsysbase/AppException.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/DateTime.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/Raid.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/ChangeableMembers.h"
#include "libwebplugins/kit/CommandLists.h"
#include "libwebplugins/kit/CreationRules.h"
#include "libwebplugins/kit/ControllerAccess.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/RecordJson.h"
#include "libwebplugins/kit/RecordLock.h"
#include "libwebplugins/kit/SystemDrive.h"
#include "libwebplugins/storage/ConfigurationServiceQX.h"
#include "libwebplugins/storage/DriveGroupFrame.h"
#include "libwebplugins/storage/SparesPlugin.h"
#include "libwebplugins/storage/VirtualDriveFacts.h"
#include "libwebplugins/storage/VirtualDriveOperationsSteps.h"

namespace plugins {

namespace {

using namespace routes;
using namespace records;
namespace ldc = records::qx_ld_config;
namespace ldi = records::qx_ld_info;
namespace ci = records::qx_ctrl_info;
using vdfacts::blockedBecause;
using vdfacts::errorText;
using vdfacts::listedTargets;
using vdfacts::SsdCachedList;
using vdfacts::ssdCacheWritePolicy;
// Answers the routes that read, list, change and delete virtual drives. A handler opens its
// request through ControllerAccess, which checks the ids and keeps the refusal to return, then
// reads records through the command table and lets Builder::fill turn them into JSON. Pointers to
// configured drives lead into a ConfigurationBuffer, so the buffer must outlive them. Both ways of
// changing a drive end in changeDrive, which holds the record's lock from its read to its write.
// Handlers run inside answers::exceptionsAnswered, so helpers without a status of their own may
// throw.
typedef LogicalDrivePlugin::Status Status;

const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
const Status BAD_REQUEST = http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
const Status NOT_FOUND = http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND;
const Status SERVER_ERROR = http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;
// Marks a span that refers to no array. It has to be skipped before arrayWithRef is asked, since
// the span's place in the drive record exists whether or not an array fills it.
const std::uint16_t NO_ARRAY = 255;
// Marks an array slot that holds no drive. Such a slot still counts in the array's drive count,
// but it has no device id to read or to link to.
const std::uint16_t NO_DRIVE = 0xFFFF;
// This and BLOCKED share the number 3 but belong to different fields: this one is compared with
// the drive's state, BLOCKED with its access policy. They must not be swapped or merged.
const std::uint8_t OPTIMAL = 3;
const std::uint8_t BLOCKED = 3;
// An access policy the drive can report but a request cannot set: ACCESS_POLICIES has no row for
// it.
const std::uint8_t TRANSPORT_READY = 14;
const std::uint8_t HIDDEN = 15;
// Stands in for the block size of a drive none of whose members was read, so that its size can
// still be converted to a unit.
const unsigned DEFAULT_BLOCK_SIZE = 512;
// The controller took the change and applies it at the next reboot.
const int REBOOT_REQUIRED = 116;
const unsigned OEM_WITH_WRITE_CACHE_TEXT = 3;
const char* const LOGICAL_DRIVE = "Logical Drive";
const char* const VIRTUAL_DRIVE = "VIRTUAL-DRIVE";
// changeDrive copies a name of up to this many bytes into the record's name field, so the limit
// must not grow past that field's width.
const std::size_t MAX_NAME = 15;

// Handlers look their ids up by the placeholder's text, braces included. A placeholder renamed
// here must be renamed in the handler's openDrive or pathParameter call too; openListedDrive
// expects {logicaldrive_id}, the other drive routes {virtualdrive_id}.
const Route<LogicalDrivePlugin> LOGICAL_DRIVE_ROUTES[] = {
    {GET, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/virtualdrives/{virtualdrive_id}", SESSION,
     PLUGIN_HANDLER(LogicalDrivePlugin, getLogicalDriveInfo)},
    {GET, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/virtualdrives/{virtualdrive_id}/physicalDevices",
     SESSION, PLUGIN_HANDLER(LogicalDrivePlugin, getLogicalDrivePhysicalDevices)},
    {GET, "/1.0/controller/gen7/{controller_id}/logicaldrive/{logicaldrive_id}", SESSION,
     PLUGIN_HANDLER(LogicalDrivePlugin, getLogicalDriveInfoInDetail)},
    {POST, "/1.0/controller/gen7/{controller_id}/logicaldrive/{logicaldrive_id}", SESSION,
     PLUGIN_HANDLER(LogicalDrivePlugin, setKavrixDriveProperties)},
    {DELETE, "/1.0/controller/gen7/{controller_id}/logicaldrive/{logicaldrive_id}", SESSION,
     PLUGIN_HANDLER(LogicalDrivePlugin, deleteLogicalDrive)},
    {PUT, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/virtualdrives/{virtualdrive_id}", SESSION,
     PLUGIN_HANDLER(LogicalDrivePlugin, updateLogicalDriveInfo)},
    {GET, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/virtualdrives/{virtualdrive_id}/virtualDrives",
     SESSION, PLUGIN_HANDLER(LogicalDrivePlugin, getAssociatedLogicalDriveInfo)},
    {GET, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/virtualdrives", SESSION | KEPT,
     PLUGIN_HANDLER(LogicalDrivePlugin, getLogicalDrives_optimized)},
    {GET, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/virtualdrives2", SESSION,
     PLUGIN_HANDLER(LogicalDrivePlugin, getLogicalDrives_ex)},
    {GET, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/drivegroups/{drivegroup_id}/virtualdrives",
     SESSION, PLUGIN_HANDLER(LogicalDrivePlugin, getDriveGroupVirtualDrives)},
};

// ---- the command layer ----

// A failed slot reported against another URI than the request's (a list's
// element), 500.
Status failedAt(ControllerAccess& access, int status, const char* logText, const std::string& uri)
{
    utils::formatted_log_t(ERROR, logText) % status;
    // The error text is read as a hexadecimal number and goes into the answer beside the raw
    // status, so the answer carries both codes together with the URI of the element that failed.
    const long product = utils::Conversion::hexStringto_int(errorText(access, status).c_str());
    return answers::commandFailure(access.response(), static_cast<unsigned>(product), status, uri);
}

// For code that has no Status to return, such as Builder::fill. The exception reaches the
// exceptionsAnswered wrapper of the route, so this may only be called from inside one.
[[noreturn]] void throwFailure(ControllerAccess& access, int status)
{
    throw utils::PluginException(ZSRC, __LINE__, errorText(access, status), static_cast<unsigned>(status));
}

std::string controllerKind(ControllerAccess& access)
{
    // One byte more than the four that are used, and zeroed: the kind reads correctly whether or
    // not four characters were written without a terminator, and a call that writes nothing gives
    // an empty kind, which equals none of the kinds compared here.
    char kind[5] = {};
    access.table().getControllerGenName(std::uint16_t(access.controllerId()), kind, access.server(),
                                        access.session());
    return std::string(kind, ::strnlen(kind, 4));
}

// Whether an SSD-cache drive of the controller caches this drive.
bool isCacheEnabled(ControllerAccess& access, unsigned target)
{
    return vdfacts::isSsdCached(access, target, "LDPl:isCacheEnabled:getSSCDLDs:nRetVal:%1%");
}

// ---- reading a configuration record ----

std::vector<std::uint16_t> spanArrays(const unsigned char* ld)
{
    std::vector<std::uint16_t> refs;
    // The depth comes from the firmware and is capped at the number of span entries the record
    // has, so a larger value cannot lead the loop past the record. Entries equal to NO_ARRAY are
    // kept in the result; callers skip them.
    const std::uint64_t depth = std::min<std::uint64_t>(get(ld, ldc::spanDepth), ldc::spans.count);
    for (std::uint32_t s = 0; s < depth; ++s) refs.push_back(std::uint16_t(get(ld, ldc::spans.at(s, ldc::span::arrayRef))));
    return refs;
}

// The first record with the target id wins, and null means the configuration has none. The pointer
// leads into the view's configuration and lives only as long as its buffer.
const unsigned char* configuredDrive(const ConfigDataView& view, unsigned target)
{
    for (std::size_t i = 0; i < view.ldCount(); ++i)
        if (get(view.ld(i), ldc::targetId) == target) return view.ld(i);
    return nullptr;
}

// The member drives of a configured drive, span by span.
struct Members {
    // Set once a configured drive with at least one real array was found. It lets fill answer null
    // for a drive that was not found, and a list for one that was.
    bool spans = false;
    bool foreign = false;
    // Counts array slots, including those without a drive, so it can be larger than
    // deviceIds.size().
    std::uint64_t total = 0;
    json::Array perSpan;
    // Each member that is read overwrites this, so the last one decides.
    unsigned blockSize = DEFAULT_BLOCK_SIZE;
    std::vector<std::uint16_t> deviceIds;
};

// Resolves a target id to its spans, arrays and drives. It sends one drive information command for
// each present member, so a caller that loops over many drives pays for all their members. The
// search is by target id within the given view, which must therefore be the configuration the
// caller is describing.
Members membersOf(ControllerAccess& access, const ConfigDataView& view, unsigned target)
{
    Members m;
    const unsigned char* drive = nullptr;
    for (std::size_t i = 0; i < view.ldCount() && drive == nullptr; ++i) {
        if (get(view.ld(i), ldc::targetId) != target) continue;
        const std::vector<std::uint16_t> refs = spanArrays(view.ld(i));
        // A record that has the target id but refers only to NO_ARRAY is passed over and the
        // search goes on. configuredDrive does not do this, so the two can settle on different
        // records when an id occurs twice.
        if (std::any_of(refs.begin(), refs.end(), [](std::uint16_t r) { return r != NO_ARRAY; })) drive = view.ld(i);
    }
    if (drive == nullptr) return m;
    m.spans = true;
    const ArrayLayout& layout = view.arrayLayout();
    for (std::uint16_t ref : spanArrays(drive)) {
        if (ref == NO_ARRAY) continue;
        const unsigned char* array = view.arrayWithRef(ref);
        // A reference without an array record counts as a span of 0 drives instead of ending the
        // search: two spans of four drives give [4, 4] and a total of 8, and with the second array
        // not found [4, 0] and 4. The count is capped at the slots an array record has.
        const std::uint64_t n = array == nullptr ? 0 : std::min<std::uint64_t>(get(array, layout.driveCount), layout.drives.count);
        m.total += n;
        m.perSpan.Insert(json::Number(double(n)));
        for (std::uint32_t k = 0; k < n; ++k) {
            const auto deviceId = std::uint16_t(get(array + layout.drives.entry(k), layout.driveDeviceId));
            // An empty slot was already counted in the total above; only its id and its drive
            // information are left out.
            if (deviceId == NO_DRIVE) continue;
            m.deviceIds.push_back(deviceId);
            _QX_PD_INFO info = {};
            access.table().getPhysicalDeviceInfo(access.controllerId(), deviceId, &info, access.server(),
                                                 access.session());
            m.blockSize = unsigned(get(&info, qx_pd_info::userDataBlockSize));
            // One foreign member is enough to make the whole virtual drive foreign.
            if (get(&info, qx_pd_info::ddfForeign) != 0) m.foreign = true;
        }
    }
    return m;
}

// ---- the drive's JSON ----

std::string decimal(std::uint64_t n) { return std::to_string(n); }

std::string driveName(const unsigned char* ld) { return recordjson::rawText(ld, ldc::name); }

json::Object sizeObject(std::uint64_t blocks, unsigned blockSize)
{
    double value = 0;
    std::string unit;
    utils::Conversion::convertSizeInBlocksToSuitableUnitsUsingBlocks(false, 0, blocks, value, unit, blockSize, false);
    json::Object storage;
    storage["value"] = value;
    storage["unit"] = unit;
    storage["512blocks"] = static_cast<double>(blocks);
    json::Object size;
    size["storage"] = storage;
    return size;
}

json::Object stripeObject(const unsigned char* ld)
{
    // The code is an exponent over 512-byte units, and the last shift turns the result into
    // kilobytes: code 7 gives 128 units and so 64 KB, code 1 gives 1 KB. The mask keeps the shift
    // below 32, where it is defined. Up to code 16 the result fits the 16 bits that
    // convertStripeSize takes.
    const auto kilobytes = std::uint16_t((std::uint32_t(1) << (get(ld, ldc::stripeSize) & 31)) >> 1);
    unsigned short value = 0;
    std::string unit;
    utils::Conversion::convertStripeSize(kilobytes, value, unit, false, 0);
    json::Object stripe;
    stripe["value"] = value;
    stripe["unit"] = unit;
    return stripe;
}

// Several members are lists in the answer though the drive has a single value for them, such as
// "state" and "boostType"; this wraps that value.
json::Array oneText(const std::string& text)
{
    json::Array list;
    list.Insert(json::String(text));
    return list;
}

// Null for a code without a text, and fill then leaves the member out rather than showing a number
// or an empty string. encryptionText follows the same rule.
const char* initializationText(std::uint64_t code)
{
    switch (code) {
    case 0: return "NONE";
    case 1: return "FAST";
    case 2: return "FULL";
    default: return nullptr;
    }
}

const char* encryptionText(std::uint64_t code)
{
    switch (code) {
    case 0: return "NONE";
    case 1: return "FDE";
    case 2: return "CTRL";
    default: return nullptr;
    }
}

// Single codes only: a combination such as 3 has no row and reads as "NONE", like 0.
const char* powerSavingOptionText(std::uint64_t code)
{
    switch (code) {
    case 1: return "SPINUP60";
    case 2: return "T10SUPPORT";
    case 4: return "MAX-WITHCACHE";
    default: return "NONE";
    }
}

// The field holds its seconds with the most significant byte first, so the bytes 00 00 01 00 mean
// 256. The swap is unconditional and relies on get having read the field least significant byte
// first.
std::uint32_t creationSeconds(const _QX_LD_INFO& info)
{
    return __builtin_bswap32(std::uint32_t(get(&info, ldi::creationTimeBigEndian)));
}

// Whether the drive is left out of a background task, by its schedule
// record: a list of 16-bit target ids, or a bitmap in the extended form.
bool excludedByList(const unsigned char* record, const Field& count, const Table& ids, unsigned target)
{
    // The count is the firmware's and is capped at the entries the record can hold, so the loop
    // stays inside the buffer that scheduleOf allocated.
    const std::uint64_t n = std::min<std::uint64_t>(get(record, count), ids.count);
    for (std::uint32_t i = 0; i < n; ++i)
        if (get(record, ids.at(i, u16(0, "targetId"))) == target) return true;
    return false;
}
// The bitmap counts only while the record's count is not 0. A target past the map's last bit is
// not excluded, and that test comes before the byte is read. Target 10 is bit 2 of the map's byte
// 1, because 10 / 8 is 1 and 10 % 8 is 2.
bool excludedByMap(const unsigned char* record, const Field& count, const Field& map, unsigned target)
{
    return get(record, count) != 0 && target < map.width * 8 &&
           (record[map.offset + target / 8] >> (target % 8) & 1) != 0;
}

// Only a "QX" controller is asked for its schedules; on the other kinds a drive is reported as
// taking part in both tasks and no command is sent.
json::Object scheduleOf(ControllerAccess& access, const _QX_CTRL_INFO& controller, const std::string& kind,
                        unsigned target)
{
    bool patrol = true, check = true;
    if (kind == "QX") {
        // A controller that supports the extended count of drives keeps its exclusions in the
        // extended records, as bitmaps; the others keep lists of ids. The reads and the tests must
        // be of the same form.
        if (get(&controller, ci::supportMaxExtLDs) != 0) {
            // Zeroed because the results of the reads are not looked at: a record that stays
            // unfilled has an exclusion count of 0, and the drive is then reported as included.
            unsigned char pr[qx_pr_props_ext::SIZE] = {}, cc[qx_cc_schedule_ext::SIZE] = {};
            access.table().getPatrolReadPropertiesEXT(access.controllerId(), pr, access.server(), access.session());
            access.table().getCCSchedulePropertiesEXT(access.controllerId(), cc, access.server(), access.session());
            patrol = !excludedByMap(pr, qx_pr_props_ext::excludedCount, qx_pr_props_ext::excludedMap, target);
            check = !excludedByMap(cc, qx_cc_schedule_ext::excludedCount, qx_cc_schedule_ext::excludedMap, target);
        } else {
            unsigned char pr[qx_pr_props::SIZE] = {}, cc[qx_cc_schedule::SIZE] = {};
            access.table().getPatrolReadProperties(access.controllerId(), pr, access.server(), access.session());
            access.table().getCCScheduleProperties(access.controllerId(), cc, access.server(), access.session());
            patrol = !excludedByList(pr, qx_pr_props::excludedCount, qx_pr_props::excluded, target);
            check = !excludedByList(cc, qx_cc_schedule::excludedCount, qx_cc_schedule::excluded, target);
        }
    }
    json::Object schedule;
    schedule["patrolRead"] = patrol;
    schedule["consistencyCheck"] = check;
    return schedule;
}

// What the builder needs of the request beyond the records.
struct Builder {
    // Callers fill this struct by position: plugin, access, kind, prefix and then older, which
    // only getLogicalDrives_ex sets. Changing the order of the fields changes what those callers
    // mean. The first two are references, so a Builder must not outlive the request it was made
    // for.
    const LogicalDrivePlugin& plugin;
    ControllerAccess& access;
    std::string kind;
    std::string prefix;
    // The list of every configured drive, whose elements differ from the
    // single drive's as its table of differences says.
    bool older = false;

    // For links that clients follow, hence the prefix. Requests made in process use
    // uris::controllerPath without it.
    std::string controllerLink() const
    {
        return prefix + uris::controllerPath(access.serverId(), access.controllerText());
    }

    std::string raidLevel(const unsigned char* ld) const
    {
        std::string text =
            LogicalDrivePlugin::raidLevelText(std::uint8_t(get(ld, ldc::primaryRaidLevel)),
                                              std::uint8_t(get(ld, ldc::raidLevelQualifier)),
                                              std::uint8_t(get(ld, ldc::spanDepth)), std::uint8_t(get(ld, ldc::ssdCacheType)));
        // Only a drive of one span with level 17 and qualifier 0 on an "IR3" controller has a name
        // that depends on the controller's defaults. With raid1AsRaid10 at 1, four drives read
        // "10" and three read "1E"; with another value both read "1E". If the defaults cannot be
        // read, the text from raidLevelText stays. This costs a command for each such drive.
        if (kind == "IR3" && get(ld, ldc::spanDepth) <= 1 && get(ld, ldc::primaryRaidLevel) == 17 &&
            get(ld, ldc::raidLevelQualifier) == 0) {
            _QX_MFC_DEFAULTS defaults = {};
            if (access.table().getMfcDefaults(access.controllerId(), &defaults, access.server(), access.session()) ==
                0)
                text = get(&defaults, qx_mfc_defaults::raid1AsRaid10) == 1 && get(ld, ldc::numDrives) % 2 == 0
                           ? "10"
                           : "1E";
        }
        return text;
    }

    // A failed controller read is answered with "NORMAL" here instead of an exception; fill reads
    // the same record again later and throws if that fails. On a controller without
    // supportSwiftlaneWB, cache type 0 gives "NORMAL", 1 gives "TIDEWELL" and the rest an empty
    // text.
    std::string driveType(const unsigned char* ld) const
    {
        _QX_CTRL_INFO info;
        if (vdfacts::readController(access, info) != 0) return "NORMAL";
        const std::uint64_t cacheType = get(ld, ldc::ssdCacheType);
        if (get(&info, ci::supportSwiftlaneWB) != 0 || cacheType == 0) return "NORMAL";
        return cacheType == 1 ? "TIDEWELL" : "";
    }

    // An optimal drive is answered from the record alone. For another one the controller's health
    // is asked in process, which costs a request per drive, so the test for optimal comes first.
    json::Object health(const unsigned char* ld, const std::string& uri, unsigned target, bool foreign) const
    {
        // The older list looks at the state alone; elsewhere a drive whose current access is
        // blocked is not optimal even with state 3.
        const bool optimal = get(ld, ldc::state) == OPTIMAL && (older || get(ld, ldc::currentAccessPolicy) != BLOCKED);
        if (optimal) {
            json::Object state;
            state["state"] = "OPTIMAL";
            return state;
        }
        json::Object more;
        // The target id goes along as text, and outside the older list also whether the foreign
        // configuration was asked for.
        more["deviceId"] = decimal(target);
        if (!older) more["isForeign"] = foreign;
        return inprocess::controllerHealth(plugin, access.serverId(), access.controllerText(), uri, VIRTUAL_DRIVE,
                                           more);
    }

    // info is the drive's information record, ld the configuration it is
    // described from; readFailed tells that info could not be read.
    void fill(json::Object& p, json::Object& uris, const _QX_LD_INFO& info, const unsigned char* ld,
              const ConfigDataView& view, unsigned target, const std::string& uri, bool foreign,
              bool readFailed) const
    {
        const unsigned char* I = info.bytes;
        const bool softwareRaid =
            isSoftwareRaidController(plugin, access.controllerId(), access.serverId(), access.session());
        // Looks the drive up again by target id in the view, not through ld. A view that does not
        // belong to ld would give the members of another configuration's drive.
        const Members m = membersOf(access, view, target);

        p["displayId"] = decimal(target);
        p["targetId"] = target;
        // The older list shows the stored level as a bare number, so a drive of two RAID 5 spans
        // reads "5" there and "50" elsewhere.
        const std::string level = older ? decimal(get(ld, ldc::primaryRaidLevel)) : raidLevel(ld);
        p["raidLevel"] = level;
        p["displayRaidLevel"] = level;
        // Taken from the member drives, not from what the request asked, so it tells what the
        // drives report about themselves.
        p["locality"] = m.foreign ? "FOREIGN" : "NATIVE";
        p["type"] = driveType(ld);
        // The capacity is computed from the spans of ld, while the block size comes from the
        // members, or is 512 when none was read.
        p["size"] = sizeObject(LogicalDrivePlugin::capacityBlocks(ld), m.blockSize);
        p["stripeSize"] = stripeObject(ld);
        p["physicalDeviceCount"] = static_cast<double>(m.total);
        // Null when no configured drive with a real array was found, otherwise a number for each
        // span that refers to an array.
        p["physicalDeviceCountInSpan"] = m.spans ? json::UnknownElement(m.perSpan) : json::UnknownElement();
        p["state"] = oneText(LogicalDrivePlugin::getLDState(std::uint8_t(get(ld, ldc::state))));
        p["health"] = health(ld, uri, target, foreign);
        json::Object error;
        error["numCorrected"] = 0;
        error["numUnCorrected"] = 0;
        p["status"]["error"] = error;
        if (const char* init = initializationText(get(ld, ldc::lastInitialization))) p["lastInitializeState"] = init;
        // The older list reads this flag from the configuration, the other answers from the
        // information record.
        p["isConsistent"] = get(older ? ld : I, ldc::consistent) == 1;
        p["isCachePinned"] = get(ld, ldc::cachePinned) == 1;
        if (const char* encryption = encryptionText(get(ld, ldc::encryptionType))) p["encryption"] = encryption;
        p["isBadBlockExist"] = get(ld, ldc::badBlocksExist) == 1;
        p["isSwiftlaneEnabled"] = get(ld, ldc::swiftlaneEnabled) != 0;
        const std::uint64_t accessPolicy = get(ld, ldc::accessPolicy);
        // A drive counts as exposed only if it is no SSD-cache drive and its configured policy is
        // neither transport ready nor hidden. A blocked drive is still exposed by this rule.
        p["isExposedToHost"] =
            get(ld, ldc::ssdCacheType) == 0 && accessPolicy != TRANSPORT_READY && accessPolicy != HIDDEN;
        // Read from the information record whatever ld is. It is written here, or for the older
        // list after the mismatch reasons further down, and never at both places.
        const bool transportReady = get(I, ldc::accessPolicy) == TRANSPORT_READY;
        if (!older) p["isTransportReady"] = transportReady;
        p["boostType"] = oneText("NONE");
        p["protection"] = LogicalDrivePlugin::getPIType(std::uint16_t(get(ld, ldc::piType)));
        p["name"] = driveName(ld);
        // The record keeps the opposite sense, 1 for disabled, so the answer is inverted;
        // changeDrive inverts it back when it stores the member.
        p["enableBGI"] = get(ld, ldc::bgiDisabled) != 1;

        // The policy as configured goes into "setting" and the one in effect into "current". Both
        // are cut into their read, write and I/O parts by the same helpers, so a client can
        // compare them member by member.
        const auto configured = std::uint16_t(get(ld, ldc::configuredCachePolicy));
        json::Object& setting = p["setting"];
        setting["readPolicy"] = LogicalDrivePlugin::getReadPolicyStr(LogicalDrivePlugin::getReadPolicy(configured));
        setting["writePolicy"] = LogicalDrivePlugin::getWritePolicyStr(LogicalDrivePlugin::getWritePolicy(configured));
        setting["ioCachePolicy"] = LogicalDrivePlugin::getIOPolicyStr(LogicalDrivePlugin::getIOPolicy(configured));
        utils::formatted_log_t(DEBUG, "LDPl:fillVDResp:LDID is:%1%") % unsigned(get(I, ldc::targetId));
        setting["accessPolicy"] = LogicalDrivePlugin::getAccessPolicyStr(std::uint16_t(accessPolicy));
        setting["powerSavingPolicy"] =
            oneText(LogicalDrivePlugin::getPowerSavingPolicy(std::uint16_t(get(ld, ldc::powerSavingSetting))));

        const auto current = std::uint16_t(get(ld, ldc::currentCachePolicy));
        json::Object& now = p["current"];
        now["readPolicy"] = LogicalDrivePlugin::getReadPolicyStr(LogicalDrivePlugin::getReadPolicy(current));
        std::uint16_t write = LogicalDrivePlugin::getWritePolicy(current);
        // The policy in effect is write back, however it was asked for.
        if (!older && write == 17) write = 1;
        now["writePolicy"] = LogicalDrivePlugin::getWritePolicyStr(write);
        now["ioCachePolicy"] = LogicalDrivePlugin::getIOPolicyStr(LogicalDrivePlugin::getIOPolicy(current));
        // Only the older list reports the access policy in effect here; the other answers repeat
        // the configured one.
        now["accessPolicy"] = LogicalDrivePlugin::getAccessPolicyStr(
            std::uint16_t(older ? get(ld, ldc::currentAccessPolicy) : accessPolicy));
        now["powerSavingPolicy"] =
            oneText(LogicalDrivePlugin::getPowerSavingPolicy(std::uint16_t(get(ld, ldc::powerSavingCurrent))));
        // Left out where the drive does not support the command at all, so that "DISABLED" means
        // supported but switched off.
        if (!older && get(I, ldi::scsiUnmapSupported) != 0)
            now["scsiUnmap"] = get(I, ldc::scsiUnmapEnabled) != 0 ? "ENABLED" : "DISABLED";

        if (!older && launcher::Preferences::get_instance()->get_installation_oem_type() == OEM_WITH_WRITE_CACHE_TEXT) {
            const std::uint64_t c = current & 0x11, d = configured & 0x11;
            // Bits 0x11 are the write-back part of a policy. Configured 1 with current 0 gives
            // "TEMP-DISABLED", since write back was asked for and bit 0 is not in effect.
            // Configured 1 with current 1 gives "ENABLED", and 0 with 0 gives "DISABLED".
            p["writeCachePoilcy"] = d != 0 && (current & 1) == 0 ? "TEMP-DISABLED" : (c != 0 ? "ENABLED" : "DISABLED");
        }
        p["ioPolicyMismatchReason"] = "UNKNOWN";
        p["powerSavingPolicyMismatchReason"] = "UNKNOWN";
        json::Array mismatch;
        // In the older list this reason is added only when the information record could not be
        // read; the other answers do not look at readFailed.
        if ((!older || readFailed) && kind != "IT" && get(ld, ldc::ssdCacheType) != 0 && blockedBecause(ld, 1))
            mismatch.Insert(json::String("TIDEWELL-OFFLINE"));
        if (blockedBecause(ld, 2)) mismatch.Insert(json::String("PEER-UNAVAILABLE"));
        // With no reason found the member is left out, not sent as an empty list.
        if (!mismatch.Empty()) p["accessPolicyMismatchReason"] = mismatch;
        if (older) p["isTransportReady"] = transportReady;
        p["diskCachePolicy"] = LogicalDrivePlugin::getDiskCachePolicyStr(std::uint16_t(get(ld, ldc::diskCachePolicy)));
        // The exclusive flag comes from ld, but which of the two sides holds the drive is known
        // only to the information record.
        p["clusterAccess"] = get(ld, ldc::exclusiveAccess) == 0
                                 ? "SHARED"
                                 : (get(I, ldi::exclusiveToPeer) != 0 ? "EXCLUSIVE-TO-PEER" : "EXCLUSIVE");
        p["emulation"] = LogicalDrivePlugin::getEmulationStr(std::uint16_t(get(ld, ldc::emulationDisabled)));
        p["powerSavingOptions"] = oneText(softwareRaid ? "NONE" : powerSavingOptionText(get(ld, ldc::powerSavingOptions)));

        _QX_CTRL_INFO controller;
        const int status = vdfacts::readController(access, controller);
        // fill returns nothing, so a failure leaves by exception. Callers insert or assign what
        // they built only after fill returned, and a half-filled drive does not reach the answer.
        if (status != 0) throwFailure(access, status);
        const bool cacheCapable = get(&controller, ci::supportSSCAssociation) != 0;
        // The order of the tests saves commands: the cached drives are asked for only when the
        // drive is no cache itself and the controller can associate caches.
        const bool cached = get(older ? I : ld, ldc::ssdCacheType) == 0 && cacheCapable && isCacheEnabled(access, target);
        if (get(older ? I : ld, ldc::ssdCacheType) == 0 && cacheCapable) {
            json::Object& tidewell = p["tidewell"];
            tidewell["isAssigned"] = cached;
            // The cache's write policy belongs to the controller, so it is read only for a cached
            // drive. The -1 of an uncached one matches neither known policy and reads as
            // "UNKNOWN".
            const int policy = cached ? ssdCacheWritePolicy(access) : -1;
            tidewell["type"] = policy == 1 ? "READ-WRITE" : (policy == 0 ? "READ-ONLY" : "UNKNOWN");
        }
        // The older list takes the 32 bits as signed, the others as unsigned: 0x80000000 is
        // -2147483648 seconds there and 2147483648 here. A software RAID controller gives 0, the
        // start of the epoch.
        const long seconds = softwareRaid ? 0 : (older ? long(std::int32_t(creationSeconds(info))) : long(creationSeconds(info)));
        p["creationTime"] = utils::DateTime::getRFC3339Time(seconds);
        p["schedule"] = scheduleOf(access, controller, kind, target);

        uris["controllers"] = uris::controllers(access.serverId());
        // A foreign drive's links lead to it, and to its group, in the
        // foreign configuration, never to the native element of a number.
        const bool foreignLinks = foreign && m.foreign;
        uris["physicalDevices"] = plugins::uris::foreignLink(uri + "/physicalDevices", foreignLinks);
        // A drive presented as its own logical drive lies in no group. A
        // foreign drive's group is the scan's foreign group of its drives.
        std::uint32_t groupNumber = 0;
        if (foreignLinks) {
            const json::Object scan = drivegroup::arrayScan(plugin, access);
            // The first member drive is enough to ask the scan for its group. Without a member, or
            // without a group that holds it, the answer has no "driveGroup" link.
            const json::UnknownElement* group =
                m.deviceIds.empty() ? nullptr : drivegroup::groupHoldingDrive(scan, m.deviceIds.front(), true);
            if (group != nullptr)
                uris["driveGroup"] = plugins::uris::foreignLink(
                    plugins::uris::driveGroupBelow(controllerLink(), answerMembers::text(*group, {"displayValue"})));
        } else if (SparesPlugin::driveGroupNumberOf(view, ld, groupNumber)) {
            uris["driveGroup"] = plugins::uris::driveGroupBelow(controllerLink(), groupNumber);
        }
        // The link is offered to both sides of the association: to a cached drive while the
        // controller's cache has a size, and to an SSD-cache drive itself.
        if ((cached && get(&controller, ci::currentTidewellSize) != 0) || get(older ? I : ld, ldc::ssdCacheType) != 0)
            uris["associatedvds"] = uri + "/virtualDrives";
        // A foreign drive has no operations of its own until it is
        // imported: the native drive of its number (if any) is not it.
        if (target != records::NO_TARGET_ID && !foreignLinks) uris["operations"] = uri + "/operations";
    }
};

json::Object selfOf(const std::string& uri)
{
    json::Object self;
    self["uri"] = uri;
    self["type"] = VIRTUAL_DRIVE;
    return self;
}

std::string uriPrefix() { return launcher::Preferences::get_instance()->get_uri_prefix(); }

// The opening of the routes that name a virtual drive: the server (69633,
// 400), the controller and the drive (69633, 404; a target id above 255
// included) and the command table (5054, 500).
bool openDrive(ControllerAccess& access, const char* name, std::uint8_t& target,
               Status badId = NOT_FOUND)
{
    // The chain stops at the first refusal, and access keeps the answer for the caller to return
    // through refusal(). openServer comes last, so the command table is opened only once all ids
    // have passed.
    std::uint32_t id = 0;
    if (!access.readServerId() || !access.readControllerId(badId) ||
        !access.readElementId(name, idwidth::TARGET, id, badId) || !access.openServer())
        return false;
    target = std::uint8_t(id);
    return true;
}

// The older routes' opening: as above, and a drive the controller does not
// list is not found (69634, 404) before any command names it; its reads
// would only answer the firmware's refusal of an unknown target.
bool openListedDrive(ControllerAccess& access, std::uint8_t& target)
{
    // The list is asked only after openDrive succeeded, because the look-up is a command and needs
    // the opened table.
    return openDrive(access, "{logicaldrive_id}", target) && access.listsVirtualDrive(target);
}

bool openController(ControllerAccess& access, Status badController = NOT_FOUND)
{
    return access.readServerId() && access.readControllerId(badController) && access.openServer();
}

// The foreign configuration's read that a drive on foreign drives is found
// in (a RAID controller's library reads all of them at once).
int readForeignConfiguration(ControllerAccess& access, const std::string& kind, ConfigurationBuffer& config)
{
    // The second argument is true only for the "QX" kind and selects the read of all foreign
    // configurations at once. Whether anything was found is for the caller to check.
    return config.readForeign(access.controllerId(), kind == "QX", access.server(), access.session());
}

// Whether a drive of the controller holds a foreign configuration; the
// drive list's status.
int anyForeignDrive(ControllerAccess& access, bool& found)
{
    // Set before the first command, so that found has a value even when the drive list cannot be
    // read.
    found = false;
    DriveList drives(access.table());
    const int status = drives.read(access.controllerId(), access.server(), access.session());
    if (status != 0) return status;
    drives.forEach([&](std::uint16_t deviceId, unsigned) {
        // forEach offers no early end, so once a foreign drive was found the remaining calls
        // return at once and send no command.
        if (found) return;
        _QX_PD_INFO pd = {};
        access.table().getPhysicalDeviceInfo(access.controllerId(), deviceId, &pd, access.server(), access.session());
        found = get(&pd, qx_pd_info::ddfForeign) != 0;
    });
    return 0;
}

// The drive's configuration record as the drive's GET finds it, for the
// GET and the lists below the drive alike, in the configuration it reads
// into config: a native read finds the drive by the look-up every verb of
// the drive makes (the target behind an exposed drive is no virtual drive,
// 400; an id the controller does not list is not found), then in the
// configuration in effect; a foreign one in the foreign configuration
// alone, never the native drive that holds its number. Null with the
// answer written (access.refusal()).
const unsigned char* driveAsItsGetFinds(ControllerAccess& access, const std::string& kind, bool foreign,
                                        std::uint8_t target, ConfigurationBuffer& config)
{
    // Callers must keep config for as long as they use the returned record, which lies inside it.
    // On null the refusal is already written, so they return access.refusal() and add nothing.
    json::Object& response = access.response();
    int read = 0;
    if (!foreign) {
        TargetKind found = TargetKind::VIRTUAL_DRIVE;
        if (!access.lookUpVirtualDrive(target, found)) return nullptr;
        if (found == TargetKind::ENHANCED_DRIVE) {
            access.refuseAnswered(answers::elementNotFound(response, LOGICAL_DRIVE, BAD_REQUEST));
            return nullptr;
        }
        // An id the controller does not list gets the not-found body under HTTP status 200, unlike
        // the enhanced drive above with its 400.
        if (found == TargetKind::UNLISTED) {
            access.refuseAnswered(answers::elementNotFound(response, LOGICAL_DRIVE, OK));
            return nullptr;
        }
        read = config.readCurrent(access.controllerId(), access.server(), access.session());
    } else {
        // Asked before the foreign configuration is read: with no foreign drive present the answer
        // is a plain not found and that read is not made.
        bool foreignDrives = false;
        const int listed = anyForeignDrive(access, foreignDrives);
        if (listed != 0) {
            access.refuseAnswered(access.commandFailed(listed, "LDPl:getLDInfo:getPDsList:nRetValue:  %1% "));
            return nullptr;
        }
        if (!foreignDrives) {
            access.refuseAnswered(answers::elementNotFound(response, LOGICAL_DRIVE, OK));
            return nullptr;
        }
        read = readForeignConfiguration(access, kind, config);
    }
    if (read != 0) {
        // commandFailed is called for the body it writes; the status it returns is dropped,
        // because this failure is answered with 400.
        access.commandFailed(read, "LDPl:getLDInfo:getConfigData:nRetVal:  %1% ");
        access.refuseAnswered(BAD_REQUEST);
        return nullptr;
    }
    const ConfigDataView view = config.view();
    const unsigned char* ld = configuredDrive(view, target);
    // In the foreign case a record with the right id is not enough: at least one of its members
    // must itself report being foreign. That check reads the member drives, so it runs only for
    // foreign requests and after the cheap null test.
    if (ld == nullptr || (foreign && !membersOf(access, view, target).foreign)) {
        access.refuseAnswered(answers::elementNotFound(response, LOGICAL_DRIVE, OK));
        return nullptr;
    }
    // The local view ends here, but the record belongs to the caller's buffer and stays valid.
    return ld;
}

// The controller's list of the foreign configuration's drives: each as
// its "?foreign=1" GET describes it, under its own link.
Status foreignDrivesAnswer(const LogicalDrivePlugin& plugin, ControllerAccess& access, const std::string& kind,
                          json::Object& response)
{
    // Success and a count of 0 are written first, so the early return without foreign drives is
    // already a complete answer together with the empty "values" the caller set. A failing command
    // further down writes its own answer.
    answers::success(response);
    response["count"] = 0.0;
    bool foreignDrives = false;
    const int listed = anyForeignDrive(access, foreignDrives);
    if (listed != 0) return access.commandFailed(listed, "LDPl:getLDs_optimized:getPDsList:nRetValue:  %1% ");
    if (!foreignDrives) return OK;
    ConfigurationBuffer config(access.table());
    const int read = readForeignConfiguration(access, kind, config);
    if (read != 0) return access.commandFailed(read, "LDPl:getLDs_optimized:getConfigData:nRetValue:  %1% ");
    const ConfigDataView view = config.view();
    Builder builder{plugin, access, kind, uriPrefix()};
    json::Array values;
    for (std::size_t k = 0; k < view.ldCount(); ++k) {
        const unsigned char* ld = view.ld(k);
        const auto target = std::uint8_t(get(ld, ldc::targetId));
        // Records without a foreign member are left out, by the same test the single drive's GET
        // applies, so that the links in this list lead to drives that GET would find.
        if (!membersOf(access, view, target).foreign) continue;
        const std::string uri = uris::withoutQuery(access.requestUri()) + "/" + decimal(target);
        _QX_LD_INFO info;
        // A failure here does not end the list: the foreign configuration describes the drive, and
        // fill is only told that the information record was not read.
        const int infoStatus = vdfacts::readInfo(access, target, info);
        json::Object element;
        element["self"] = selfOf(uris::foreignLink(uri, true));
        json::Object& properties = element["properties"];
        json::Object& uris = element["uris"];
        // The plain URI is passed, without the foreign query; fill adds the query to those links
        // that need it.
        builder.fill(properties, uris, info, ld, view, target, uri, true, infoStatus != 0);
        values.Insert(element);
    }
    // Counted from the finished list, since the loop may have skipped records.
    response["count"] = static_cast<double>(values.Size());
    response["values"] = values;
    return OK;
}

// ---- request-body texts and their codes ----

struct CodeText {
    const char* text;
    std::uint8_t code;
};
// The codes of these three tables are bits of one cache policy byte, and changeDrive merges them
// under the masks 0x0C, 0x11 and 0x60. A new row must stay inside its table's mask (17 is 0x11, 96
// is 0x60) or it would disturb another part. changeDrive also names the number of rows of each
// table.
const CodeText READ_POLICIES[] = {{"NO-READ-AHEAD", 0}, {"READ-AHEAD", 4}};
const CodeText WRITE_POLICIES[] = {{"WRITE-THRU", 0}, {"WRITE-BACK", 1}, {"FORCED-WRITE-BACK", 17}};
const CodeText IO_POLICIES[] = {{"DIRECT-IO", 0}, {"CACHED-IO", 96}};
// "TRANSPORT-READY" can be read from a drive but is not here, so a request cannot set it. Sending
// it back unchanged still works, because withoutRestated removes it before the texts are checked.
const CodeText ACCESS_POLICIES[] = {{"READ-WRITE", 0}, {"READ-ONLY", 2}, {"BLOCKED", 3}, {"HIDDEN", 15}};
const CodeText DISK_CACHE_POLICIES[] = {{"UNCHANGED", 0}, {"ENABLED", 1}, {"DISABLED", 2}};
// "EXCLUSIVE-TO-PEER" is likewise only read. It passes when it restates the drive's value and is
// refused as a new one.
const CodeText CLUSTER_ACCESS[] = {{"SHARED", 0}, {"EXCLUSIVE", 1}};

// ABSENT leaves code alone; a text outside the table, or a member of
// another type, is WRONG_TYPE.
template <std::size_t N>
body::Result readCode(const json::Object& object, const char* key, const CodeText (&table)[N], std::uint8_t& code)
{
    // code is written only when a row matches, so a caller can preset it with the drive's own
    // value and pass it on whatever the outcome was.
    std::string text;
    const body::Result result = body::read(object, key, text);
    if (result != body::READ) return result;
    for (const CodeText& row : table)
        if (text == row.text) {
            code = row.code;
            return body::READ;
        }
    return body::WRONG_TYPE;
}


// ---- the older detail route's records ----

const recordjson::Member DETAIL_PARAMS[] = {
    {"initState", ldc::lastInitialization, recordjson::number},
    {"accessPolicyStatus", ldc::accessPolicyStatus, recordjson::number},
    {"isCachePinned", ldc::cachePinned, recordjson::number},
    {"swiftlaneWBEnabled", ldc::swiftlaneEnabled, recordjson::number},
    {"numSpanDrives", ldc::numDrives, recordjson::number},
    {"encryptionType", ldc::encryptionType, recordjson::number},
    {"spanDepth", ldc::spanDepth, recordjson::number},
    {"state", ldc::state, recordjson::number},
    {"stripeSize", ldc::stripeSize, recordjson::number},
    {"pRL", ldc::primaryRaidLevel, recordjson::number},
    {"badBlocksExist", ldc::badBlocksExist, recordjson::number},
    {"powerSavingOptions", ldc::powerSavingOptions, recordjson::number},
    {"piType", ldc::piType, recordjson::number},
    {"isSSCD", ldc::ssdCacheType, recordjson::number},
};

// The operations the firmware allows, a bit each; a session without full
// access is shown none of them.
const struct {
    const char* key;
    Field bit;
} ALLOWED_OPERATIONS[] = {
    {"deleteLd", bits(ldi::allowedOps0, 5, 1, "deleteLd")},
    {"disablePI", bits(ldi::allowedOps3, 2, 1, "disablePI")},
    {"enableHAShare", bits(ldi::allowedOps3, 3, 1, "enableHAShare")},
    {"forceDeleteLd", bits(ldi::allowedOps2, 7, 1, "forceDeleteLd")},
    {"breakMirror", bits(ldi::allowedOps1, 7, 1, "breakMirror")},
    {"disassociatedSSC", bits(ldi::allowedOps3, 1, 1, "disassociatedSSC")},
    {"startCC", bits(ldi::allowedOps0, 2, 1, "startCC")},
    {"startFGI", bits(ldi::allowedOps0, 0, 1, "startFGI")},
    {"startRecon", bits(ldi::allowedOps0, 4, 1, "startRecon")},
    {"stopCC", bits(ldi::allowedOps0, 3, 1, "stopCC")},
    {"stopFGI", bits(ldi::allowedOps0, 1, 1, "stopFGI")},
    {"fullFGDisallow", bits(ldi::allowedOps3, 0, 1, "fullFGDisallow")},
    {"suspendRecon", bits(ldi::allowedOps2, 3, 1, "suspendRecon")},
    {"stopSecureEraseNonSED", bits(ldi::allowedOps2, 6, 1, "stopSecureEraseNonSED")},
    {"startSecureEraseNonSED", bits(ldi::allowedOps2, 5, 1, "startSecureEraseNonSED")},
    {"joinMirror", bits(ldi::allowedOps2, 0, 1, "joinMirror")},
    {"SSCCacheable", bits(ldi::allowedOps1, 6, 1, "SSCCacheable")},
};

json::Object detailProperties(const _QX_LD_INFO& info)
{
    // This route reports raw codes where the newer one has texts. The three parts of the policy
    // come from the same helpers, so their numbers are those the texts are made from, for example
    // 17 for forced write back.
    const auto current = std::uint16_t(get(&info, ldc::currentCachePolicy));
    json::Object p;
    p["accessPolicy"] = static_cast<double>(get(&info, ldc::accessPolicy));
    p["currentPSPolicy"] = static_cast<double>(get(&info, ldc::powerSavingCurrent));
    p["currentCachePolicy"] = current;
    p["writePolicy"] = LogicalDrivePlugin::getWritePolicy(current);
    p["readPolicy"] = LogicalDrivePlugin::getReadPolicy(current);
    p["ioCachePolicy"] = LogicalDrivePlugin::getIOPolicy(current);
    p["defaultCachePolicy"] = static_cast<double>(get(&info, ldc::configuredCachePolicy));
    p["defaultPSPolicy"] = static_cast<double>(get(&info, ldc::powerSavingSetting));
    p["diskCachePolicy"] = static_cast<double>(get(&info, ldc::diskCachePolicy));
    p["name"] = driveName(info.bytes);
    p["noBGI"] = static_cast<double>(get(&info, ldc::bgiDisabled));
    p["autoSnapshot"] = static_cast<double>(get(&info, ldc::autoSnapshot));
    p["twinaraExclusiveVD"] = static_cast<double>(get(&info, ldc::exclusiveAccess));
    p["peerHasNoAccess"] = static_cast<double>(get(&info, ldi::peerHasNoAccess));
    // The access policy in effect is reported only while something blocks it.
    p["currentAccessPolicy"] = static_cast<double>(
        get(&info, get(&info, ldc::accessPolicyStatus) != 0 ? ldc::currentAccessPolicy : ldc::accessPolicy));
    return p;
}

// The drives an SSD-cache drive caches, as "index" texts.
Status cachedDrives(ControllerAccess& access, json::Object& response)
{
    // Adds its list to the response and returns OK, or writes a failure. One drive whose
    // information cannot be read ends the whole list.
    SsdCachedList cached(access.table());
    int status = cached.read(access);
    if (status != 0) return access.commandFailed(status, "nRetValue:  %1% ");
    json::Array drives;
    for (std::uint8_t target : cached.targets()) {
        _QX_LD_INFO info;
        status = vdfacts::readInfo(access, target, info);
        if (status != 0) return access.commandFailed(status, "nRetValue:  %1% ");
        double value = 0;
        std::string unit;
        utils::Conversion::convertSizeInBlocksToSuitableUnits(false, 0, get(&info, ldi::blocks), value, unit);
        json::Object drive;
        // The three parts are joined by commas into one text. The size loses its fraction in the
        // cast, so 931.5 shows as 931 followed by its unit.
        drive["index"] = decimal(target) + ", " + driveName(info.bytes) + ", " +
                         decimal(static_cast<std::uint64_t>(value)) + " " + unit;
        drive["state"] = static_cast<double>(get(&info, ldc::state));
        drives.Insert(drive);
    }
    response["associatedVirtualDrives"] = drives;
    return OK;
}

}  // namespace

// ---- code texts ----

std::string LogicalDrivePlugin::getLDState(std::uint8_t state)
{
    // A state without a row gives an empty text, which fill still reports as the single entry of
    // the list.
    switch (state) {
    case 0: return "OFFLINE";
    case 1: return "PARTIALLY-DEGRADED";
    case 2: return "DEGRADED";
    case 3: return "OPTIMAL";
    default: return "";
    }
}

// Keeps the two read bits of a cache policy: 0x0C set whole gives 12, bit 0x04 alone gives 4, and
// 0x08 alone gives 0. Both 4 and 12 are shown as read ahead.
std::uint16_t LogicalDrivePlugin::getReadPolicy(std::uint16_t p)
{
    if ((p & 0x0C) == 0x0C) return 12;
    return (p & 0x04) != 0 ? 4 : 0;
}

std::string LogicalDrivePlugin::getReadPolicyStr(std::uint16_t r)
{
    return r == 4 || r == 12 ? "READ-AHEAD" : "NO-READ-AHEAD";
}

// Forced write back needs both 0x10 and 0x01. With 0x10 alone the result is 0, that is write
// through, so 16 does not come from here even though getWritePolicyStr has a text for it.
std::uint16_t LogicalDrivePlugin::getWritePolicy(std::uint16_t p)
{
    if ((p & 0x11) == 0x11) return 17;
    return p & 1;
}

std::string LogicalDrivePlugin::getWritePolicyStr(std::uint16_t w)
{
    switch (w) {
    case 0: return "WRITE-THRU";
    case 1: return "WRITE-BACK";
    case 16:
    case 17: return "FORCED-WRITE-BACK";
    default: return "NONE";
    }
}

// Both bits of 0x60 must be set; 0x20 or 0x40 alone counts as direct I/O.
std::uint16_t LogicalDrivePlugin::getIOPolicy(std::uint16_t p) { return (p & 0x60) == 0x60 ? 96 : 0; }

std::string LogicalDrivePlugin::getIOPolicyStr(std::uint16_t io) { return io == 96 ? "CACHED-IO" : "DIRECT-IO"; }

std::string LogicalDrivePlugin::getDiskCachePolicyStr(std::uint16_t p)
{
    // Codes other than 1 and 2 all read as "UNCHANGED", not just 0.
    return p == 1 ? "ENABLED" : (p == 2 ? "DISABLED" : "UNCHANGED");
}

std::string LogicalDrivePlugin::getPowerSavingPolicy(std::uint16_t p)
{
    switch (p) {
    case 0: return "DEFAULT";
    case 1: return "AUTO";
    case 2: return "MAX";
    case 4: return "NO-CACHE";
    case 8: return "T10";
    default: return "NONE";
    }
}

std::string LogicalDrivePlugin::getAccessPolicyStr(std::uint16_t p)
{
    switch (p) {
    case 2: return "READ-ONLY";
    case 3: return "BLOCKED";
    case 14: return "TRANSPORT-READY";
    case 15: return "HIDDEN";
    // 0 has no row of its own, so this covers both the ordinary read-write policy and codes
    // without a text.
    default: return "READ-WRITE";
    }
}

std::string LogicalDrivePlugin::getPIType(std::uint16_t t)
{
    switch (t) {
    case 1: return "TYPE-1";
    case 2:
    case 8: return "TYPE2";
    case 3: return "TYPE-3";
    default: return "NONE";
    }
}

std::string LogicalDrivePlugin::getEmulationStr(std::uint16_t e)
{
    return e == 0 ? "DEFAULT" : (e == 1 ? "DISABLED" : "");
}

// The texts of spanned levels are chosen here: level 5 in two or more spans is "50", and 1 or 17
// is "10". A spanned level that is not in the list gives an empty text. A single span goes to
// utils::Raid, after the two special cases below.
std::string LogicalDrivePlugin::raidLevelText(std::uint8_t p, std::uint8_t q, std::uint8_t depth,
                                              std::uint8_t cacheType)
{
    if (depth >= 2) {
        switch (p) {
        case 5: return "50";
        case 6: return "60";
        case 1:
        case 17: return "10";
        case 0: return "00";
        default: return "";
        }
    }
    // Cache type 2 with level 17 and qualifier 1 is renamed to level 23 for the text only. This
    // has to come before the next test and the conversion, which would otherwise treat it as an
    // ordinary 17.
    if (cacheType == 2 && p == 17 && q == 1) p = 23;
    if (p == 17 && q > 1) return "UNKNOWN";
    utils::Raid level("");
    level.setRaidLevel(p, q);
    return level.getRaidLevelStr();
}

// Takes either record, since both can be read with these fields. For RAID 5 in two spans of four
// drives with 1000 blocks each, b is 2000 and n is 4, which gives 2000 * 3 = 6000. RAID 6 over one
// such span gives 1000 * 2 = 2000.
std::uint64_t LogicalDrivePlugin::capacityBlocks(const void* ld)
{
    const std::uint64_t n = get(ld, ldc::numDrives);
    std::uint64_t b = 0;
    const std::uint64_t depth = std::min<std::uint64_t>(get(ld, ldc::spanDepth), ldc::spans.count);
    for (std::uint32_t s = 0; s < depth; ++s) b += get(ld, ldc::spans.at(s, ldc::span::numBlocks));
    // Each span holds the same drives: the level's data drives of one span
    // times the blocks every span gives each of its drives. A mirror keeps
    // half of its drives' blocks, in a span of two or wider (RAID 10).
    switch (get(ld, ldc::primaryRaidLevel)) {
    case 0:
    case 23: return b * n;
    case 1:
    // Two drives of 1000 blocks give 2000 >> 1 = 1000, and three give 1500. With n at 0 or 1 there
    // is nothing to halve, and the spans' own sum is returned.
    case 17: return n > 1 ? (b * n) >> 1 : b;
    // The test on n is needed because the numbers are unsigned: n - 1 with n at 0 would wrap to a
    // huge count. RAID 6 below guards n - 2 in the same way.
    case 5: return n > 1 ? b * (n - 1) : 0;
    case 6: return n > 2 ? b * (n - 2) : 0;
    default: return b;
    }
}

// ---- the plugin ----

LogicalDrivePlugin::LogicalDrivePlugin(http::HTTPCommand* command, const BasePluginProxy* proxy)
    : BasePlugin(command, proxy)
{
}

LogicalDrivePlugin::~LogicalDrivePlugin() { utils::formatted_log_t(FUNCTION_ENTRY, "~LogicalDrivePlugin"); }

LogicalDrivePluginProxy::LogicalDrivePluginProxy(const launcher::PluginManager* manager)
    : PluginProxy(manager, LOGICAL_DRIVE_ROUTES)
{
}

Status LogicalDrivePlugin::getLogicalDriveInfo(const RestParams& params, const json::Object&, json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess access(*this, params, response);
        std::uint8_t target = 0;
        if (!openDrive(access, "{virtualdrive_id}", target)) return access.refusal();
        const bool foreign = foreignAsked(getHTTPCommand());
        const std::string kind = controllerKind(access);
        // Declared before the look-up and kept to the end of the handler, because ld and view both
        // lead into it.
        ConfigurationBuffer config(access.table());
        const unsigned char* ld = driveAsItsGetFinds(access, kind, foreign, target, config);
        if (ld == nullptr) return access.refusal();
        const ConfigDataView view = config.view();
        _QX_LD_INFO info;
        const int infoStatus = vdfacts::readInfo(access, target, info);
        _QX_CTRL_INFO controller;
        // fill reads this record too, but reports a failure only as an exception. Reading it first
        // lets the route answer a failing controller as a failed command with its own log text.
        const int status = vdfacts::readController(access, controller);
        if (status != 0) return access.commandFailed(status, "LDPl:getLDInfo:getCtrlInfo:nRetValue:  %1% ");
        Builder builder{*this, access, kind, uriPrefix()};

        // The links of the drive are built on the path alone; with the query kept,
        // "/physicalDevices" would be appended behind it.
        const std::string linkBase = uris::withoutQuery(access.requestUri());
        json::Object properties, uris;
        // A foreign drive not yet imported may have no information of its
        // own (no target id yet): the foreign configuration describes it.
        builder.fill(properties, uris, info, foreign ? ld : info.bytes, view, target, linkBase, foreign,
                     infoStatus != 0);
        // Nothing is written to the response until fill has returned, so an exception from it does
        // not leave part of a drive beside the error.
        answers::success(response);
        json::Object& value = response["value"];
        value["self"] = selfOf(foreign ? uris::foreignLink(linkBase, true) : access.requestUri());
        value["properties"] = properties;
        value["uris"] = uris;
        return OK;
    });
}

namespace {

// What an update of a drive changes: every member but the write and I/O
// policies, which the controller may not let a drive choose.
changeable::Members changeableMembers(const _QX_CTRL_INFO& controller)
{
    // A dotted name is a member of the nested object, and false marks a member that is known but
    // fixed on this controller. A new entry also needs its place in changeDrive, in the check for
    // an empty request in updateLogicalDriveInfo, and in withoutRestated if it is to be taken back
    // unchanged.
    return {
        {"name", true},
        {"enableBGI", true, changeable::Kind::BOOLEAN},
        {"setting.readPolicy", true},
        {"setting.writePolicy", get(&controller, ci::supportWritePolicy) != 0},
        {"setting.ioCachePolicy", get(&controller, ci::supportIoPolicy) != 0},
        {"setting.accessPolicy", true},
        {"setting.diskCachePolicy", true},
        {"clusterAccess", true},
    };
}

}  // namespace

namespace {

// The request without the members it restates as the drive's GET reads
// them: a value the drive holds is no change, taken whatever the
// controller or its configuration service would let change, so that a
// client may send back what it read beside what it changes.
json::Object withoutRestated(const json::Object& request, const _QX_LD_INFO& info)
{
    // Compares texts rather than codes, and this matters for the record too: a stored read policy
    // of 12 reads as "READ-AHEAD", and a client sending that back does not turn it into the
    // table's 4.
    typedef LogicalDrivePlugin P;
    const auto configured = std::uint16_t(get(&info, ldc::configuredCachePolicy));
    json::Object reads;
    reads["readPolicy"] = P::getReadPolicyStr(P::getReadPolicy(configured));
    reads["writePolicy"] = P::getWritePolicyStr(P::getWritePolicy(configured));
    reads["ioCachePolicy"] = P::getIOPolicyStr(P::getIOPolicy(configured));
    reads["accessPolicy"] = P::getAccessPolicyStr(std::uint16_t(get(&info, ldc::accessPolicy)));
    // No update changes this member, but the GET shows it in "setting". Having it here lets a
    // client return the whole object, while a different value stays in the request and is refused
    // later.
    reads["powerSavingPolicy"] = oneText(P::getPowerSavingPolicy(std::uint16_t(get(&info, ldc::powerSavingSetting))));
    reads["diskCachePolicy"] = P::getDiskCachePolicyStr(std::uint16_t(get(&info, ldc::diskCachePolicy)));
    const std::string cluster = get(&info, ldc::exclusiveAccess) == 0
                                    ? "SHARED"
                                    : (get(&info, ldi::exclusiveToPeer) != 0 ? "EXCLUSIVE-TO-PEER" : "EXCLUSIVE");
    // The element must equal the read value as a whole; a member that is not among the reads
    // counts as a change and is kept.
    const auto restates = [](const json::Object& object, const json::Object::Member& m) {
        auto read = object.Find(m.name);
        return read != object.End() && read->element == m.element;
    };
    json::Object out;
    for (auto it = request.Begin(); it != request.End(); ++it) {
        if (it->name == "clusterAccess" && it->element.type() == json::Type::String &&
            static_cast<const json::String&>(it->element).Value() == cluster)
            continue;
        // Other members pass as they are, "name" and "enableBGI" included. So does a "setting"
        // that is no object, which the type check in changeDrive then refuses.
        if (it->name != "setting" || it->element.type() != json::Type::Object) {
            out[it->name] = it->element;
            continue;
        }
        json::Object changed;
        const json::Object& setting = it->element;
        for (auto s = setting.Begin(); s != setting.End(); ++s)
            if (!restates(reads, *s)) changed[s->name] = s->element;
        // A setting that only restates is dropped entirely and reads as absent afterwards. On a
        // drive with read ahead and write back, READ-AHEAD with WRITE-THRU leaves just the write
        // policy.
        if (!changed.Empty()) out["setting"] = changed;
    }
    return out;
}

// The update of a drive the look-up found, as its PUT asks it and the
// legacy route's POST too: every member is checked before the record is
// touched, so that a request that is refused changes nothing.
Status changeDrive(ControllerAccess& access, std::uint8_t target, const json::Object& asked,
                   json::Object& response)
{
    // Shared by the PUT and the legacy POST. The order is fixed: lock, fresh read, the checks, and
    // only then the writes into the copied record. Returning early from a check is harmless to the
    // drive because info is a local copy until modifyLogicalDriveSettings sends it.
    _QX_CTRL_INFO controller;
    int status = vdfacts::readController(access, controller);
    if (status != 0) return access.commandFailed(status, "LDPl:updateLDInfo:getCtrlInfo:nRetVal:%1% ");
    // The record goes back whole: read afresh and held until written.
    const utils::WaitingLock<std::mutex> held(
        recordLock(Generation::OLDER, access.serverId(), access.controllerId(), opcodes::GET_LD_INFO, target));
    _QX_LD_INFO info;
    {
        // Asks for a fresh read of this one record and ends with the block. The write sends the
        // whole record back with its sequence number, so an outdated copy would carry old values
        // of the members nobody asked to change.
        const utils::FreshReads fresh;
        status = vdfacts::readInfo(access, target, info);
    }
    if (status != 0) return access.commandFailed(status, "LDPl:updateLDInfo:getLDinfo:nRetValue:  %1% ");
    // Has to follow the read, since what counts as a restated value depends on the drive's present
    // record. From here on the checks look at this reduced request, not at what the client sent.
    const json::Object request = withoutRestated(asked, info);

    // Every member is checked before the record is touched: a request
    // that is refused changes nothing. A member of another type would
    // be read as absent and the drive keep what it has.
    const changeable::Members members = changeableMembers(controller);
    // Types are checked before the values are read, so that a number given as "name" is refused
    // with its name instead of being passed over.
    const std::string wrongType = changeable::ofWrongType(request, members);
    if (!wrongType.empty()) return answers::memberNotTaken(response, wrongType);
    std::string name;
    const body::Result named = body::read(request, "name", name);
    if (named == body::READ && name.size() > MAX_NAME)
        throw utils::InputException(ZSRC, __LINE__, "Character length exceeds allowed limit of 15");
    bool bgi = true;
    const body::Result bgiGiven = body::read(request, "enableBGI", bgi);
    json::Object setting;
    const body::Result settingGiven = body::read(request, "setting", setting);
    std::uint8_t cluster = 0;
    // Compared now, but stored only at the end and only if it was given; the 0 it starts from
    // would otherwise make an exclusive drive shared.
    const body::Result clusterGiven = readCode(request, "clusterAccess", CLUSTER_ACCESS, cluster);
    // A text no row names is refused as a wrong value would be.
    if (clusterGiven == body::WRONG_TYPE) return answers::memberValueNotTaken(response, "clusterAccess");
    // A policy the controller does not let a drive choose, or a member
    // no update changes, is refused, and nothing of the request is
    // sent: done whole or not at all.
    const std::string fixed = changeable::refused(request, members);
    if (!fixed.empty()) return answers::memberNotChangeable(response, fixed);

    // A setting changes the parts of the cache policy it names; the
    // others keep what the drive has.
    std::uint8_t cachePolicy = std::uint8_t(get(&info, ldc::configuredCachePolicy));
    // Preset from the record, and readCode leaves an absent member's value alone, so both can be
    // stored later without asking whether they were given.
    std::uint8_t accessPolicy = std::uint8_t(get(&info, ldc::accessPolicy));
    std::uint8_t diskCache = std::uint8_t(get(&info, ldc::diskCachePolicy));
    if (settingGiven == body::READ) {
        // Each part clears its mask and sets its row's code. From 0x65 (read ahead, write back,
        // cached I/O), WRITE-THRU gives 0x65 & ~0x11 = 0x64, and NO-READ-AHEAD then gives 0x60.
        // The row counts must match the tables, as the search goes by them.
        const struct {
            const char* key;
            const CodeText* table;
            std::size_t rows;
            std::uint8_t mask;
        } parts[] = {{"readPolicy", READ_POLICIES, 2, 0x0C},
                     {"writePolicy", WRITE_POLICIES, 3, 0x11},
                     {"ioCachePolicy", IO_POLICIES, 2, 0x60}};
        for (const auto& part : parts) {
            std::string text;
            const body::Result r = body::read(setting, part.key, text);
            if (r == body::ABSENT) continue;
            const CodeText* row = std::find_if(part.table, part.table + part.rows,
                                               [&](const CodeText& c) { return text == c.text; });
            if (row == part.table + part.rows)
                return answers::memberValueNotTaken(response, std::string("setting.") + part.key);
            cachePolicy = std::uint8_t((cachePolicy & ~part.mask) | row->code);
        }
        // This policy and the disk cache's lie in fields of their own, so they are replaced whole
        // rather than merged under a mask.
        if (readCode(setting, "accessPolicy", ACCESS_POLICIES, accessPolicy) == body::WRONG_TYPE)
            return answers::memberValueNotTaken(response, "setting.accessPolicy");
        if (readCode(setting, "diskCachePolicy", DISK_CACHE_POLICIES, diskCache) == body::WRONG_TYPE)
            return answers::memberValueNotTaken(response, "setting.diskCachePolicy");
    }

    // What the configuration service lists for a group of the drive's
    // members is what an update may set, as a creation would build it; a
    // controller without a service, what it lets a drive have.
    const std::string kind = controllerKind(access);
    // Stays empty for a controller kind that has no configuration service; the settings are then
    // asked for without members, and the configuration is not read.
    std::vector<std::uint16_t> drives;
    if (olderservice::serves(kind)) {
        ConfigurationBuffer config(access.table());
        status = config.readCurrent(access.controllerId(), access.server(), access.session());
        if (status != 0) return access.commandFailed(status, "LDPl:updateLDInfo:getConfigData:nRetValue:  %1% ");
        drives = membersOf(access, config.view(), target).deviceIds;
    }
    json::Object offered;
    status = olderservice::settings(access, kind, controller, drives, offered);
    if (status != 0) return access.commandFailed(status, "LDPl:updateLDInfo:getConfigService:nRetValue:  %1% ");
    // True for a member that is absent or no text, so only texts the request really holds are
    // compared with the offer. The offer comes from the same records a creation would be checked
    // with.
    const auto offers = [&](const json::Object& object, const char* key) {
        std::string text;
        return body::read(object, key, text) != body::READ || creationrules::allows(offered, key, text);
    };
    for (const char* key : {"readPolicy", "writePolicy", "ioCachePolicy", "accessPolicy", "diskCachePolicy"})
        if (settingGiven == body::READ && !offers(setting, key))
            return answers::memberValueNotTaken(response, std::string("setting.") + key);
    // The last check. From the next statement on the copied record is changed, and only the
    // command itself can still fail.
    if (!offers(request, "clusterAccess")) return answers::memberValueNotTaken(response, "clusterAccess");

    if (named == body::READ) {
        // Cleared over its full width first, so a shorter name does not keep the end of the longer
        // one it replaces. The length was limited to MAX_NAME above.
        std::memset(info.bytes + ldc::name.offset, 0, ldc::name.width);
        std::memcpy(info.bytes + ldc::name.offset, name.data(), name.size());
    }
    if (bgiGiven == body::READ) put(&info, ldc::bgiDisabled, bgi ? 0 : 1);
    // Written whether or not the request named them: without a change they are the values just
    // read.
    put(&info, ldc::configuredCachePolicy, cachePolicy);
    put(&info, ldc::accessPolicy, accessPolicy);
    put(&info, ldc::diskCachePolicy, diskCache);
    if (clusterGiven == body::READ) put(&info, ldc::exclusiveAccess, cluster & 1);
    // The record then names the same drive as the command's own argument, whatever the read put
    // there.
    put(&info, ldc::targetId, target);

    // The sequence number goes back as it was read, which is another reason for holding the lock
    // between the read and this call.
    const int changed = access.table().modifyLogicalDriveSettings(
        access.controllerId(), target, std::uint16_t(get(&info, ldc::sequenceNumber)), &info, access.server(),
        access.session());
    utils::formatted_log_t(DEBUG, "LDPl:updateLDInfo:modifyLDSettings:nRetVal:%1%") % changed;
    // REBOOT_REQUIRED is not a failure: the change was taken, so it goes on to the success answer
    // below.
    if (changed != 0 && changed != REBOOT_REQUIRED)
        return access.commandFailed(changed, "LDPl:updateLDInfo:modifyLDSettings:nRetVal:%1%");
    answers::success(response);
    if (changed == REBOOT_REQUIRED) {
        // Called for what it writes into the answer; its status is dropped and the request still
        // ends with 200. It comes after success so that its message and the reboot flag are both
        // in the final answer.
        access.commandFailed(changed, "LDPl:updateLDInfo:modifyLDSettings:nRetVal:%1%");
        response["value"]["isRebootRequired"] = true;
    }
    return OK;
}

}  // namespace

Status LogicalDrivePlugin::updateLogicalDriveInfo(const RestParams& params, const json::Object& request,
                                                  json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess access(*this, params, response);
        std::uint8_t target = 0;
        // The drive is the one its GET finds: an id the controller does not
        // list, or the target behind an enhanced physical drive, is refused
        // before anything is read or sent.
        if (!openDrive(access, "{virtualdrive_id}", target) || !access.listsVirtualDrive(target))
            return access.refusal();
        // A body that names nothing the route changes would be answered as
        // done with nothing done: it is refused before any command.
        if (!body::holdsAny(request, {"name", "enableBGI", "clusterAccess"}) &&
            !body::holdsAnyIn(request, "setting",
                              {"readPolicy", "writePolicy", "ioCachePolicy", "accessPolicy", "diskCachePolicy"}))
            return answers::nothingToChange(response, {"name", "enableBGI", "setting", "clusterAccess"}, request);
        // The test above looked at the body as sent, so one that only restates values arrives here
        // as well. It is answered as done after the record was sent back with the same values.
        return changeDrive(access, target, request, response);
    });
}

Status LogicalDrivePlugin::getLogicalDrives_optimized(const RestParams& params, const json::Object&,
                                                      json::Object& response)
{
    // Set before the request is opened, because the answers for a host-bus adapter and for no
    // foreign drives add only a count.
    response["values"] = json::Array();
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess access(*this, params, response);
        if (!openController(access)) return access.refusal();
        // A host-bus adapter has no virtual drives, and its library no
        // list of them to ask for: its list is empty, not a failure.
        const std::string kind = controllerKind(access);
        if (kind == "IT") {
            answers::success(response);
            response["count"] = 0.0;
            return OK;
        }
        if (foreignAsked(getHTTPCommand())) return foreignDrivesAnswer(*this, access, kind, response);
        _QX_LD_LIST list = {};
        int status = access.table().getLogicalDriveList(access.controllerId(), &list, access.server(), access.session());
        if (status != 0) return access.commandFailed(status, "LDPl:getLDs_optimized:getLDList:nRetValue:  %1% ");
        Builder builder{*this, access, kind, uriPrefix()};
        ConfigurationBuffer config(access.table());
        status = config.readCurrent(access.controllerId(), access.server(), access.session());
        if (status != 0) return access.commandFailed(status, "LDPl:getLDs_optimized:getConfigData:nRetValue:  %1% ");
        const ConfigDataView view = config.view();
        std::size_t count = 0;
        for (std::uint8_t target : listedTargets(list)) {
            const std::string uri = uris::withoutQuery(access.requestUri()) + "/" + decimal(target);
            _QX_LD_INFO info;
            status = vdfacts::readInfo(access, target, info);
            // One unreadable drive ends the list, and the error names that drive's URI rather than
            // the list's, so the client can tell which one it was.
            if (status != 0) return failedAt(access, status, "LDPl:getLDs_optimized::getLDInfo:nRetValue:%1% ", uri);
            // The firmware's list contains such targets, but they are no virtual drives. This is
            // why the answer is counted by hand and not taken from the length of the list.
            if (get(&info, ldc::isEPD) != 0) continue;
            // The list and the configuration are two separate reads, and a drive may be in only
            // one of them. Without its configuration record the members and the group could not be
            // found, so the request fails instead of showing a drive without drives.
            if (configuredDrive(view, target) == nullptr)
                throw utils::PluginException(ZSRC, __LINE__, "LDPl:getLDs_optimized:LD not found:nRetVal", 0);
            json::Object element;
            element["self"] = selfOf(uri);
            json::Object& properties = element["properties"];
            json::Object& uris = element["uris"];
            // The information record describes the drive here; the configuration in the view
            // serves for its members and its group.
            builder.fill(properties, uris, info, info.bytes, view, target, uri, false, false);
            static_cast<json::Array&>(response["values"]).Insert(element);
            ++count;
        }
        answers::success(response);
        response["count"] = static_cast<double>(count);
        return OK;
    });
}

Status LogicalDrivePlugin::getLogicalDrives_ex(const RestParams& params, const json::Object&, json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess access(*this, params, response);
        if (!access.readServerId()) return access.refusal();
        // A controller that is absent keeps its own refusal; an id that cannot be read as one is
        // answered as no such device, which differs from the other lists.
        if (!access.readControllerId())
            return access.controllerMissing() ? access.refusal() : answers::noSuchDevice(response);
        if (!access.openServer()) return access.refusal();
        _QX_LD_LIST list = {};
        const int status =
            access.table().getLogicalDriveList(access.controllerId(), &list, access.server(), access.session());
        if (status != 0) return access.commandFailed(status, "LDPl:getLDs_ex:getLDList:nRetValue:  %1% ");
        // The true at the end sets older, and with it the differences of this list throughout
        // fill.
        Builder builder{*this, access, controllerKind(access), uriPrefix(), true};
        ConfigurationBuffer config(access.table());
        if (config.readCurrent(access.controllerId(), access.server(), access.session()) != 0)
            throw utils::PluginException(ZSRC, __LINE__, "Failed to get foreign configuration data", 1);
        const ConfigDataView view = config.view();
        const std::string controller = builder.controllerLink();
        json::Array drives;
        // Walks the configuration instead of the controller's drive list, so a drive appears even
        // when its information record cannot be read. That failure is passed to fill, and ld
        // describes the drive.
        for (std::size_t k = 0; k < view.ldCount(); ++k) {
            const unsigned char* ld = view.ld(k);
            const auto target = std::uint8_t(get(ld, ldc::targetId));
            const std::string uri = uris::virtualDriveBelow(controller, target);
            _QX_LD_INFO info;
            const int read = vdfacts::readInfo(access, target, info);
            json::Object element;
            element["self"] = selfOf(uri);
            json::Object& properties = element["properties"];
            json::Object& uris = element["uris"];
            builder.fill(properties, uris, info, ld, view, target, uri, false, read != 0);
            drives.Insert(element);
        }
        answers::success(response);
        response["count"] = static_cast<double>(drives.Size());
        response["virtualDrives"] = drives;
        return OK;
    });
}

Status LogicalDrivePlugin::getDriveGroupVirtualDrives(const RestParams& params, const json::Object&,
                                                      json::Object& response)
{
    response["values"] = json::Array();
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess access(*this, params, response);
        if (!openController(access)) return access.refusal();
        // The groups come from the scan, which covers native and foreign ones. The look-up writes
        // the refusal itself when the path's group is not among them.
        const json::Object scan = drivegroup::arrayScan(*this, access);
        const json::UnknownElement* found =
            drivegroup::lookUpDriveGroup(access, scan, pathParameter(params, "{drivegroup_id}"));
        if (found == nullptr) return access.refusal();
        const json::Object& group = *found;
        json::Array drives;
        // If the group has no such member, drives stays empty and the answer is an empty list.
        body::read(group, "logicalDriveInfo", drives);
        answers::success(response);
        response["count"] = static_cast<double>(drives.Size());

        _QX_CTRL_INFO controller;
        const int status = vdfacts::readController(access, controller);
        if (status != 0) return access.commandFailed(status, "LDPl:getDGVDs:getCtrlInfo:nRetValue:  %1% ");
        Builder builder{*this, access, controllerKind(access), uriPrefix()};
        const bool foreignGroup = drivegroup::isForeignGroup(*found);
        ConfigurationBuffer config(access.table());
        // The scan only says which drives belong to the group; their records come from the
        // configuration that matches the group. For a foreign group a read that succeeds but holds
        // nothing is a failure as well.
        if (!foreignGroup) {
            const int read = config.readCurrent(access.controllerId(), access.server(), access.session());
            if (read != 0) throw utils::PluginException(ZSRC, __LINE__, "error in getConfigurationData", read);
        } else if (readForeignConfiguration(access, builder.kind, config) != 0 || !config.held()) {
            throw utils::PluginException(ZSRC, __LINE__, "Failed to get foreign configuration data", 1);
        }
        const ConfigDataView view = config.view();
        // Counts the records with id 255 already given out, across all entries of the list. With
        // two such records the first entry takes the first one. For the second entry that record
        // only raises passed to 1, which then equals handedOut, and the second record is taken.
        std::size_t handedOut = 0;
        for (const json::UnknownElement& entry : drives) {
            if (entry.type() != json::Type::Object) continue;
            const json::Object& listed = entry;
            // Preset to 0, which stays for a member the entry lacks or that cannot be read.
            std::uint32_t targetNumber = 0, arrayNumber = 0;
            body::read(listed, "targetId", targetNumber);
            body::read(listed, "arrayRef", arrayNumber);
            const auto target = std::uint8_t(targetNumber), array = std::uint8_t(arrayNumber);
            _QX_LD_INFO info;
            const int read = vdfacts::readInfo(access, target, info);
            const std::string uri = uris::virtualDriveBelow(builder.controllerLink(), target);
            json::Object element;
            element["self"] = selfOf(uris::foreignLink(uri, foreignGroup));
            // A foreign group's drives are described by the foreign
            // configuration alone, as their GET describes them: a native
            // drive that holds the same target id is none of them.
            const unsigned char* ld = nullptr;
            if (!foreignGroup) {
                ld = configuredDrive(view, target);
                if (ld == nullptr) throw utils::PluginException(ZSRC, __LINE__, "error:  LD not found", read);
            } else {
                // Foreign drives without a target id yet are handed out in
                // configuration order, one per list entry that needs one.
                std::size_t passed = 0;
                for (std::size_t i = 0; i < view.ldCount() && ld == nullptr; ++i) {
                    const std::vector<std::uint16_t> refs = spanArrays(view.ld(i));
                    // Only records with a span on the entry's array are considered; the foreign
                    // configuration can hold drives of other groups too.
                    if (std::find(refs.begin(), refs.end(), array) == refs.end()) continue;
                    const std::uint64_t id = get(view.ld(i), ldc::targetId);
                    if (id == 255) {
                        if (passed == handedOut) {
                            ld = view.ld(i);
                            ++handedOut;
                        } else {
                            ++passed;
                        }
                    } else if (id == target) {
                        ld = view.ld(i);
                    }
                }
                if (ld == nullptr) throw utils::PluginException(ZSRC, __LINE__, "error:  Foreign LD not found", read);
            }
            json::Object& properties = element["properties"];
            json::Object& uris = element["uris"];
            // The same choice as in the single drive's GET: a foreign drive is described by its
            // configuration record, a native one by its information record. A failed information
            // read is passed on and does not end the list.
            builder.fill(properties, uris, info, foreignGroup ? ld : info.bytes, view, target, uri, foreignGroup,
                         read != 0);
            static_cast<json::Array&>(response["values"]).Insert(element);
        }
        answers::success(response);
        return OK;
    });
}

Status LogicalDrivePlugin::getLogicalDrivePhysicalDevices(const RestParams& params, const json::Object&,
                                                          json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess access(*this, params, response);
        std::uint8_t target = 0;
        if (!openDrive(access, "{virtualdrive_id}", target)) return access.refusal();
        // A missing or unreadable "jbodid" counts as 0, which asks for all drives. Another value
        // is not used to look anything up; it only switches to the short answer with one drive.
        std::uint32_t jbod = 0;
        if (!parseElementId(queryText(getHTTPCommand(), "jbodid"), 32, jbod)) jbod = 0;
        const std::uint8_t selector = std::uint8_t(jbod);

        // A foreign drive's drives are those of its foreign configuration;
        // the native drive of its number is none of its.
        ConfigurationBuffer config(access.table());
        const unsigned char* ld =
            driveAsItsGetFinds(access, controllerKind(access), foreignAsked(getHTTPCommand()), target, config);
        if (ld == nullptr) return access.refusal();
        const ConfigDataView view = config.view();
        if (get(ld, ldc::spanDepth) == 0) return OK;

        // A spanned drive lies on the drives of every span: all of them,
        // span by span, and the first of the first span for a JBOD.
        const ArrayLayout& layout = view.arrayLayout();
        json::Array values;
        for (std::uint16_t ref : spanArrays(ld)) {
            if (ref == NO_ARRAY) continue;
            const unsigned char* array = view.arrayWithRef(ref);
            // A span that names an array the configuration does not have fails the whole answer,
            // since the list would silently lack its drives. membersOf is more lenient and counts
            // 0 for it.
            if (array == nullptr) return answers::failure(response);
            const std::uint64_t n = std::min<std::uint64_t>(get(array, layout.driveCount), layout.drives.count);
            for (std::uint32_t k = 0; k < n; ++k) {
                const auto deviceId = std::uint16_t(get(array + layout.drives.entry(k), layout.driveDeviceId));
                if (deviceId == NO_DRIVE) continue;
                // The first slot that really holds a drive answers alone, as a single "value" and
                // not as a list.
                if (selector != 0) {
                    answers::success(response);
                    response["value"]["displayId"] = decimal(deviceId);
                    return OK;
                }
                json::Object drive;
                // The path is given without the prefix, as for other in-process requests, and the
                // drive's own route builds the description.
                inprocess::get(*this,
                               uris::driveBelow(uris::controllerPath(access.serverId(), access.controllerText()),
                                                std::uint32_t(deviceId)),
                               drive);
                auto value = drive.Find("value");
                // A drive whose answer has no "value" is entered as null, so the count still
                // equals the number of drives found.
                values.Insert(value == drive.End() ? json::UnknownElement() : value->element);
            }
        }
        answers::success(response);
        response["count"] = static_cast<double>(values.Size());
        response["values"] = values;
        return OK;
    });
}

Status LogicalDrivePlugin::getAssociatedLogicalDriveInfo(const RestParams& params, const json::Object&,
                                                         json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess access(*this, params, response);
        std::uint8_t target = 0;
        if (!openDrive(access, "{virtualdrive_id}", target)) return access.refusal();
        ConfigurationBuffer config(access.table());
        const bool foreign = foreignAsked(getHTTPCommand());
        // Called only for its check that the drive exists; the record itself is not needed.
        if (driveAsItsGetFinds(access, controllerKind(access), foreign, target, config) == nullptr)
            return access.refusal();
        // A foreign drive is tied to no cache of the controller's own.
        if (foreign) {
            answers::success(response);
            response["count"] = 0.0;
            response["values"] = json::Array();
            return OK;
        }
        _QX_LD_INFO info;
        vdfacts::readInfo(access, target, info);
        const bool ssdCache = get(&info, ldc::ssdCacheType) != 0;
        if (!ssdCache && !isCacheEnabled(access, target)) return OK;

        _QX_LD_LIST list = {};
        const int status =
            access.table().getLogicalDriveList(access.controllerId(), &list, access.server(), access.session());
        if (status != 0) return access.commandFailed(status, "LDPl:getAssociatedLDInfo:getLDList:nRetValue:  %1% ");
        json::Array values;
        for (std::uint8_t other : listedTargets(list)) {
            // The drive itself is in the controller's list and would otherwise be asked about its
            // tie to itself.
            if (other == target) continue;
            // An SSD-cache drive lists the drives it caches; a cached drive
            // lists the SSD-cache drives.
            bool tied = false;
            if (ssdCache) {
                // Each other drive costs a question here, either to the list of cached drives or
                // for its information record. Which one depends on the side the requested drive is
                // on.
                tied = isCacheEnabled(access, other);
            } else {
                _QX_LD_INFO otherInfo;
                vdfacts::readInfo(access, other, otherInfo);
                tied = get(&otherInfo, ldc::ssdCacheType) != 0;
            }
            if (!tied) continue;
            json::Object drive;
            const Status answered = inprocess::get(*this,
                                                   uris::virtualDriveBelow(uris::controllerPath(access.serverId(),
                                                                                                access.controllerText()),
                                                                           std::uint32_t(other)),
                                                   drive);
            // A list that lacked one of the tied drives would look complete, so a single failed
            // request fails the answer.
            if (answered != OK) return answers::subRequestFailed(response);
            values.Insert(inprocess::listElement(drive));
        }
        answers::success(response);
        response["count"] = static_cast<double>(values.Size());
        response["values"] = values;
        return OK;
    });
}

Status LogicalDrivePlugin::getLogicalDriveInfoInDetail(const RestParams& params, const json::Object&,
                                                       json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess access(*this, params, response);
        std::uint8_t target = 0;
        // Checked against the controller's list first, so the reads below name a drive the
        // controller knows.
        if (!openListedDrive(access, target)) return access.refusal();
        _QX_LD_INFO info;
        int status = vdfacts::readInfo(access, target, info);
        if (status != 0) return access.commandFailed(status, "LDPl:getLDInfoInDetail:getLDInfo:nRetValue:  %1% ");
        ConfigurationBuffer config(access.table());
        status = config.readCurrent(access.controllerId(), access.server(), access.session());
        if (status != 0) return access.commandFailed(status, "LDPl:getLDInfoInDetail:getConfigData:nRetValue:  %1% ");
        const std::string prefix = uriPrefix();
        // Made in the same call that reads the configuration's view; it copies the ids, so nothing
        // here points into the buffer afterwards.
        const Members members = membersOf(access, config.view(), target);
        json::Array disks;
        for (std::uint16_t deviceId : members.deviceIds) {
            json::Object disk;
            disk["uri"] = uris::driveBelow(prefix + uris::controllerPath(access.serverId(), access.controllerText()),
                                           std::uint32_t(deviceId));
            disks.Insert(disk);
        }
        // This route reports 0 for a drive without members, where membersOf would give its default
        // of 512.
        const unsigned blockSize = members.deviceIds.empty() ? 0 : members.blockSize;
        // The size is the information record's own number of blocks, not one worked out from the
        // spans as in capacityBlocks.
        const std::uint64_t blocks = get(&info, ldi::blocks);

        response["targetId"] = target;
        response["userDataBlockSize"] = blockSize;
        response["sizeInBlocks"] = static_cast<double>(blocks);
        response["twinaraVDExclusiveToPeer"] = static_cast<double>(get(&info, ldi::exclusiveToPeer));
        double value = 0;
        std::string unit;
        utils::Conversion::convertSizeInBlocksToSuitableUnitsUsingBlocks(false, 0, blocks, value, unit, blockSize,
                                                                         false);
        response["storage"]["size"] = value;
        response["storage"]["unit"] = unit;
        json::Object allowed;
        // A session without full access still gets every member of the table, each at 0, so the
        // shape of the answer does not depend on the session.
        const bool full = fullAccess(*this);
        for (const auto& op : ALLOWED_OPERATIONS)
            allowed[op.key] = full ? static_cast<double>(get(&info, op.bit)) : 0.0;
        json::Object parameters;
        recordjson::writeMembers(parameters, &info, sizeof info, DETAIL_PARAMS);
        response["size"] = static_cast<double>(blocks);
        response["params"] = parameters;
        response["allowedOps"] = allowed;
        response["properties"] = detailProperties(info);

        if (get(&info, ldc::ssdCacheType) != 0) {
            // cachedDrives has already written the failure; only the status is replaced, so this
            // route answers 500 whatever that function returned.
            if (cachedDrives(access, response) != OK) return SERVER_ERROR;
        } else {
            json::Object additional;
            const bool cached = isCacheEnabled(access, target);
            additional["isCacheEnabled"] = cached ? 1 : 0;
            if (cached) {
                _QX_CTRL_INFO controller;
                status = vdfacts::readController(access, controller);
                if (status != 0)
                    return access.commandFailed(status, "LDPl:getLDInfoInDetail:getCtrlInfo:nRetValue:  %1% ");
                // The cache type is given only while the controller reports a cache size other
                // than 0. A drive can therefore be marked as cache enabled and still have
                // "isCached" at 0.
                const bool listsCaches = get(&controller, ci::currentTidewellSize) != 0;
                additional["isCached"] = listsCaches ? 1 : 0;
                if (listsCaches)
                    additional["cacheType"] = static_cast<double>(get(&controller, ci::ssdCacheWriteCapable));
            }
            response["additionalProp"] = additional;
        }
        response["uri"]["self"] = access.requestUri();
        response["uri"]["root"] = prefix + "/";
        const std::string& uri = access.requestUri();
        // Puts "/operations" between the prefix and the rest of the path: with a prefix /p, the
        // request /p/1.0/x leads to /p/operations/1.0/x. The size test leaves the rest empty when
        // the URI is no longer than the prefix.
        response["links"]["operations"] = prefix + "/operations" + (uri.size() > prefix.size() ? uri.substr(prefix.size()) : "");
        response["physicalDisks"] = disks;

        _QX_CTRL_INFO controller;
        status = vdfacts::readController(access, controller);
        if (status != 0) return access.commandFailed(status, "LDPl:getLDType:getCtrlInfo:nRetValue:  %1% ");
        response["ldType"] = get(&controller, ci::supportSwiftlaneWB) != 0
                                 ? "NORMAL"
                                 : (get(&info, ldc::ssdCacheType) != 0 ? "TYPE_TIDEWELL" : "TYPE_NORMAL");
        return answers::success(response);
    });
}

Status LogicalDrivePlugin::setKavrixDriveProperties(const RestParams& params, const json::Object& request,
                                                    json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess access(*this, params, response);
        std::uint8_t target = 0;
        if (!openListedDrive(access, target)) return access.refusal();
        std::string name, writePolicy;
        // Both members are required on this route, unlike the PUT, where each one is optional.
        if (body::read(request, "name", name) != body::READ || body::read(request, "writePolicy", writePolicy) != body::READ)
            return answers::schemaValidation(response);
        // The write policy by its code, as this route has always taken it,
        // or by its text; the drive's own update makes the change, by the
        // same rules (the members the controller lets change, the policy
        // texts, the name's length).
        const CodeText* policy = std::find_if(std::begin(WRITE_POLICIES), std::end(WRITE_POLICIES), [&](const CodeText& c) {
            // "17" and "FORCED-WRITE-BACK" find the same row. The code is compared as text, so
            // "01" does not match 1.
            return writePolicy == c.text || writePolicy == std::to_string(c.code);
        });
        if (policy == std::end(WRITE_POLICIES)) return answers::memberValueNotTaken(response, "writePolicy");
        json::Object update;
        // Built in the form of a PUT body, so changeDrive needs no case for this route. The
        // members it does not name keep the drive's values.
        update["name"] = json::String(name);
        update["setting"]["writePolicy"] = json::String(policy->text);
        const Status changed = changeDrive(access, target, update, response);
        // On a failure the answer is complete and gets no links. A change that waits for a reboot
        // returns OK and does get them.
        if (changed != OK) return changed;
        response["uri"]["self"] = access.requestUri();
        response["uri"]["root"] = uriPrefix() + "/";
        return OK;
    });
}

Status LogicalDrivePlugin::deleteLogicalDrive(const RestParams& params, const json::Object&, json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess access(*this, params, response);
        std::uint8_t target = 0;
        if (!openListedDrive(access, target)) return access.refusal();
        // Read before the checks because the deletion rule is worked out from this record.
        _QX_LD_INFO info;
        int status = vdfacts::readInfo(access, target, info);
        if (status != 0) return access.commandFailed(status, "LDPl:deleteLD:getLDInfo:nRetValue:  %1% ");
        // This route asks no confirmation: it keeps the system drive,
        // whatever its state (hidden or offline, it still holds the
        // host's system). Then the rule of the drive's DELETE descriptor,
        // refused as its POST is.
        if (systemdrive::holdsSystem(access, target)) return answers::osDriveNotDeleted(response);
        if (!rules::allows(vdops::deletionRule(info), "START"))
            return answers::stateDoesNotSupport(response, vdops::STATE_OF, "delete");
        // Reached only when both checks have passed. The deletion cannot be undone from here, so a
        // new condition belongs above this call.
        status = access.table().deleteLogicalDrive(access.controllerId(), target, 0, access.server(), access.session());
        if (status != 0) return access.commandFailed(status, "LDPl:deleteLD:deleteLD:nRetValue:  %1% ");
        return answers::success(response);
    });
}

}  // namespace plugins
