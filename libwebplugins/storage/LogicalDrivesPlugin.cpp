// The older API's routes over a controller's virtual drives. The lists and
// the operations list are gathered from the single-drive and descriptor
// routes in-process; free holes and creation read the drive group from the
// array scan and the holes from the free-space calculator (RaidUtility), so
// that a hole shown here is the free space the drive-group routes show.
//
// The routes without "{server_id}" serve the local server "0". A creation
// is checked whole before anything is sent: a request refused sends no
// configuration, and one sent is complete.

#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/storage/LogicalDrivesPlugin.h"

#include <algorithm>
#include <limits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "libctlstore/Records.h"
#include "libsysbase/AppException.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/StringHelper.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/CommandLists.h"
#include "libwebplugins/kit/ConfigurationUtility.h"
#include "libwebplugins/kit/ControllerAccess.h"
#include "libwebplugins/kit/CreationMembers.h"
#include "libwebplugins/kit/CreationRules.h"
#include "libwebplugins/kit/DriveFit.h"
#include "libwebplugins/kit/ElementUri.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/storage/ConfigurationServiceQX.h"
#include "libwebplugins/storage/DriveGroupFrame.h"
#include "libwebplugins/storage/RaidUtility.h"
#include "libwebplugins/storage/VirtualDriveFacts.h"
#include "libwebplugins/storage/VirtualDriveRecords.h"

namespace plugins {

namespace {

using namespace routes;
using namespace records;
namespace ldc = records::qx_ld_config;
namespace ci = records::qx_ctrl_info;
using vdfacts::listedTargets;
typedef LogicalDrivesPlugin::Status Status;

const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
const Status BAD_REQUEST = http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
const std::size_t MAX_SPANS = 8;
const std::size_t MAX_NAME = 15;
const unsigned DEFAULT_BLOCK_SIZE = 512;

const Route<LogicalDrivesPlugin> LOGICAL_DRIVES_ROUTES[] = {
    {GET, "/1.0/controller/gen7/{controller_id}/logicaldrives", SESSION,
     PLUGIN_HANDLER(LogicalDrivesPlugin, getLogicalDrives)},
    {GET, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/virtualdrives/{virtualdrive_id}/operations1",
     SESSION, PLUGIN_HANDLER(LogicalDrivesPlugin, getLogicalDriveOperations)},
    {GET, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/virtualdrives1", SESSION,
     PLUGIN_HANDLER(LogicalDrivesPlugin, getLogicalDriveList)},
    {GET, "/1.0/controller/gen7/{controller_id}/drivegroup/{drivegroup_id}/freeholes", SESSION,
     PLUGIN_HANDLER(LogicalDrivesPlugin, getFreeHoles)},
    {POST, "/1.0/controller/gen7/{controller_id}/virtualdrives", SESSION,
     PLUGIN_HANDLER(LogicalDrivesPlugin, createLogicalDrive)},
};

// The descriptors the operations list asks for, in its order; those marked
// are left out on a software-RAID controller.
const struct {
    const char* name;
    bool notOnSoftwareRaid;
} OPERATIONS[] = {
    {"DELETE", false},         {"ERASE", true},    {"LOCATE", false},   {"CONSISTENCY-CHECK", false},
    {"INITIALIZATION", false}, {"TIDEWELL", true}, {"EXPANSION", true},
};

std::string uriPrefix() { return launcher::Preferences::get_instance()->get_uri_prefix(); }

json::Object selfAndRoot(const std::string& requestUri)
{
    json::Object uri;
    uri["self"] = requestUri;
    uri["root"] = uriPrefix() + "/";
    return uri;
}

// The array scan's entry of the drive group numbered `number`, or null.
const json::Object* driveGroupNumbered(const json::Object& scan, std::uint32_t number)
{
    auto groups = scan.Find("driveGroup");
    if (groups == scan.End() || groups->element.type() != json::Type::Array) return nullptr;
    for (const json::UnknownElement& entry : static_cast<const json::Array&>(groups->element)) {
        const json::UnknownElement* name = answerMembers::find(entry, {"name"});
        if (name != nullptr && name->type() == json::Type::Number &&
            static_cast<const json::Number&>(*name).Value() == number)
            return &static_cast<const json::Object&>(entry);
    }
    return nullptr;
}

json::Object arrayScan(const BasePlugin& plugin, const ControllerAccess& access)
{
    json::Object scan;
    inprocess::get(plugin, drivegroup::arrayScanPath(access), scan, true);
    return scan;
}

std::vector<std::uint16_t> spanReferences(const json::Object& group)
{
    std::vector<std::uint16_t> refs;
    auto spans = group.Find("span");
    if (spans == group.End() || spans->element.type() != json::Type::Array) return refs;
    for (const json::UnknownElement& span : static_cast<const json::Array&>(spans->element)) {
        const json::UnknownElement* ref = answerMembers::find(span, {"arrayRef"});
        if (ref != nullptr && ref->type() == json::Type::Number)
            refs.push_back(std::uint16_t(static_cast<const json::Number&>(*ref).Value()));
    }
    return refs;
}

// Whether the drive group numbered `number` is under reconstruction, by
// the configuration as it is now; a configuration that cannot be read
// shows none.
bool groupReconstructs(const BasePlugin& plugin, ControllerAccess& access, std::uint32_t number)
{
    const json::Object scan = arrayScan(plugin, access);
    const json::Object* group = driveGroupNumbered(scan, number);
    if (group == nullptr) return false;
    ConfigurationBuffer config(access.table());
    if (config.readCurrent(access.controllerId(), access.server(), access.session()) != 0) return false;
    return drivefit::olderArraysReconstruct(access, config.view(), spanReferences(*group));
}

// The free holes of one array, as the free-space calculator finds them; an
// array that holds as many virtual drives as a drive group may has none
// (`full`; a controller that names no such limit, 0, sets none).
struct Hole {
    std::uint64_t start;
    std::uint64_t size;
};
struct ArrayHoles {
    std::vector<Hole> holes;
    unsigned driveCount = 0;
    unsigned firstLevel = 0;  // of the lowest virtual drive on the array
    std::uint16_t firstDevice = 0xFFFF;
    unsigned virtualDrives = 0;
    bool full = false;
};

ArrayHoles holesOf(const ConfigurationBuffer& config, std::uint16_t ref, unsigned maxPerArray)
{
    ArrayHoles found;
    RaidUtility calculator;
    if (calculator.setExistingArrayInfoFromBuffer(ref, config.data(), config.length(), DEFAULT_BLOCK_SIZE) != 0)
        return found;
    const bool extended = calculator.getExistingArrayInfo() == nullptr;
    const unsigned char* record = extended ? calculator.getExistingArrayInfoExt()->bytes
                                           : calculator.getExistingArrayInfo()->bytes;
    const ArrayInfoLayout& layout = extended ? ARRAY_INFO_EXT_LAYOUT : ARRAY_INFO_LAYOUT;
    const ArrayLayout& array = extended ? ARRAY_EXT_LAYOUT : ARRAY_LAYOUT;
    found.driveCount = unsigned(get(record, array.driveCount));
    found.firstDevice = std::uint16_t(get(record + array.drives.entry(0), array.driveDeviceId));
    const std::uint64_t extents = get(record, layout.ldCount);
    if (extents > 0) found.firstLevel = unsigned(get(record, layout.lds.at(0, vx_array_info::ld::raidLevel)));
    found.virtualDrives = unsigned(std::min<std::uint64_t>(extents, 0xFFFF));
    found.full = maxPerArray != 0 && extents >= maxPerArray;
    if (found.full) return found;
    const std::uint64_t count = std::min<std::uint64_t>(get(record, layout.holeCount), layout.holes.count);
    for (std::uint32_t k = 0; k < count; ++k)
        found.holes.push_back({get(record, layout.holes.at(k, vx_array_info::hole::startBlock)),
                               get(record, layout.holes.at(k, vx_array_info::hole::size))});
    return found;
}


// ---- creation ----

struct CodeText {
    const char* text;
    std::uint8_t code;
};
const CodeText READ_POLICIES[] = {{"NO-READ-AHEAD", 0}, {"READ-AHEAD", 4}};
const CodeText WRITE_POLICIES[] = {{"WRITE-THRU", 0}, {"WRITE-BACK", 1}, {"FORCED-WRITE-BACK", 17}};
const CodeText IO_POLICIES[] = {{"DIRECT-IO", 0}, {"CACHED-IO", 96}};
const CodeText DISK_CACHE_POLICIES[] = {{"UNCHANGED", 0}, {"ENABLED", 1}, {"DISABLED", 2}};
const CodeText ACCESS_POLICIES[] = {{"READ-WRITE", 0}, {"READ-ONLY", 2}, {"BLOCKED", 3}, {"HIDDEN", 15}};
const CodeText INITIALIZATIONS[] = {{"NONE", 0}, {"FAST", 1}, {"FULL", 2}};
const CodeText CLUSTER_ACCESS[] = {{"SHARED", 0}, {"EXCLUSIVE", 1}};

// An absent or empty text is code 0; a text outside the table, or a member
// of another type, refuses the request.
template <std::size_t N>
bool codeOf(const json::Object& object, const char* key, const CodeText (&table)[N], std::uint8_t& code)
{
    code = 0;
    std::string text;
    const body::Result result = body::read(object, key, text);
    if (result == body::ABSENT || (result == body::READ && text.empty())) return true;
    if (result == body::WRONG_TYPE) return false;
    for (const CodeText& row : table)
        if (text == row.text) {
            code = row.code;
            return true;
        }
    return false;
}

// A drive's policies, each by the texts of its table: the member of the
// first the tables do not take ("setting.readPolicy"), empty where each
// is taken.
struct Codes {
    std::uint8_t read = 0, write = 0, io = 0, diskCache = 0, access = 0, init = 0, cluster = 0;
};
std::string policyCodes(const json::Object& drive, const json::Object& setting, Codes& codes)
{
    if (!codeOf(setting, "readPolicy", READ_POLICIES, codes.read)) return "setting.readPolicy";
    if (!codeOf(setting, "writePolicy", WRITE_POLICIES, codes.write)) return "setting.writePolicy";
    if (!codeOf(setting, "ioCachePolicy", IO_POLICIES, codes.io)) return "setting.ioCachePolicy";
    if (!codeOf(setting, "diskCachePolicy", DISK_CACHE_POLICIES, codes.diskCache)) return "setting.diskCachePolicy";
    if (!codeOf(setting, "accessPolicy", ACCESS_POLICIES, codes.access)) return "setting.accessPolicy";
    if (!codeOf(drive, "initialization", INITIALIZATIONS, codes.init)) return "initialization";
    if (!codeOf(drive, "clusterAccess", CLUSTER_ACCESS, codes.cluster)) return "clusterAccess";
    return std::string();
}

// The first setting of the new drives that the service's settings for the
// group's drives do not list, by its member; empty where each is listed.
std::string unlistedSetting(const json::Array& wanted, const json::Object& offered)
{
    for (std::size_t i = 0; i < wanted.Size(); ++i) {
        const json::Object& drive = answerMembers::object(wanted[i], {});
        const std::string at = "virtualDrives[" + std::to_string(i) + "].";
        const json::Object& setting = answerMembers::object(drive, {"setting"});
        for (const char* key : {"readPolicy", "writePolicy", "ioCachePolicy", "diskCachePolicy", "accessPolicy"}) {
            const std::string text = answerMembers::text(setting, {key});
            if (!text.empty() && !creationrules::allows(offered, key, text)) return at + "setting." + key;
        }
        for (const char* key : {"initialization", "clusterAccess"}) {
            const std::string text = answerMembers::text(drive, {key});
            if (!text.empty() && !creationrules::allows(offered, key, text)) return at + key;
        }
    }
    return std::string();
}

double numberAt(const json::Object& object, std::initializer_list<const char*> path, bool& wrong)
{
    const json::UnknownElement* at = answerMembers::find(object, path);
    if (at == nullptr) return 0;
    if (at->type() != json::Type::Number) {
        wrong = true;
        return 0;
    }
    return static_cast<const json::Number&>(*at).Value();
}

// Why a creation is refused before anything is sent: GROUP_FULL where the
// drive group holds as many virtual drives as one may.
enum class Refusal { NONE, BAD_INPUT, VALUE_NOT_TAKEN, NO_ROOM, NO_TARGET_ID, GROUP_FULL };

struct Plan {
    std::vector<std::uint16_t> refs;  // the drive group's arrays, span order
    unsigned level = 0;               // the drive group's RAID level
    unsigned drives = 0;              // drives per span
    unsigned groupHolds = 0;          // the virtual drives the group holds
    std::vector<std::vector<unsigned char>> records;
    std::string member;  // the one refused, by its name in the request
};

std::uint64_t perDriveSize(std::uint64_t perSpan, unsigned level, unsigned d)
{
    switch (level) {
    case 1: return d > 2 ? perSpan / (d / 2) : perSpan;
    case 0:
    case 23: return d ? perSpan / d : 0;
    case 5:
    case 50: return d > 1 ? perSpan / (d - 1) : 0;
    case 6:
    case 60: return d > 2 ? perSpan / (d - 2) : 0;
    case 17: return d > 1 ? perSpan / (d / 2) : 0;
    default: return perSpan;
    }
}

// The records of the new drives: their policies and stripes those of the
// settings the configuration service lists for the group's drives
// (`offered`), a stripe left out the service's default, or the
// controller's (`defaults`, null for a kind without them).
Refusal buildRecords(const json::Array& wanted, const ConfigDataView& view, const ConfigurationBuffer& config,
                     unsigned maxPerArray, const json::Object& offered, const _QX_MFC_DEFAULTS* defaults, Plan& plan)
{
    const std::size_t s = plan.refs.size();
    // The spans of a new drive lie on the arrays of the drive group's first
    // drive, or on the drive group's own arrays when it holds none yet.
    std::vector<std::uint16_t> spanRefs = plan.refs;
    bool encrypted = false;
    for (std::size_t i = 0; i < view.ldCount(); ++i) {
        const unsigned char* ld = view.ld(i);
        const auto first = std::uint16_t(get(ld, ldc::spans.at(0, ldc::span::arrayRef)));
        if (first == plan.refs.front() && get(ld, ldc::encryptionType) == 1) encrypted = true;
    }
    for (std::size_t i = 0; i < view.ldCount(); ++i) {
        const unsigned char* ld = view.ld(i);
        const auto first = std::uint16_t(get(ld, ldc::spans.at(0, ldc::span::arrayRef)));
        if (std::find(plan.refs.begin(), plan.refs.end(), first) == plan.refs.end()) continue;
        for (std::size_t j = 0; j < s && j < get(ld, ldc::spanDepth) && j < ldc::spans.count; ++j)
            spanRefs[j] = std::uint16_t(get(ld, ldc::spans.at(std::uint32_t(j), ldc::span::arrayRef)));
        break;
    }
    const ArrayHoles first = holesOf(config, plan.refs.front(), maxPerArray);
    plan.groupHolds = first.virtualDrives;
    if (first.full) return Refusal::GROUP_FULL;
    std::vector<Hole> holes = first.holes;
    if (holes.empty()) return Refusal::NO_ROOM;

    bool free[256];
    std::fill(free, free + 256, true);
    free[records::NO_TARGET_ID] = false;
    for (std::size_t i = 0; i < view.ldCount(); ++i) free[get(view.ld(i), ldc::targetId) & 0xFF] = false;

    unsigned level = plan.level;
    if (level == 50) level = 5;
    if (level == 10) level = 1;
    if (level == 60) level = 6;
    if (level == 23) level = 17;
    const unsigned d = plan.drives;
    // A mirror over an odd number of drives has no layout.
    if (level == 1 && d > 2 && d % 2 != 0) return Refusal::BAD_INPUT;

    std::size_t current = 0;
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < wanted.Size(); ++i) {
        if (wanted[i].type() != json::Type::Object) return Refusal::BAD_INPUT;
        const json::Object& drive = wanted[i];
        const auto refuse = [&](const std::string& member) {
            plan.member = "virtualDrives[" + std::to_string(i) + "]." + member;
            return Refusal::VALUE_NOT_TAKEN;
        };
        std::vector<unsigned char> record(ldc::SIZE, 0);
        unsigned char* r = record.data();

        unsigned target = 0;
        while (target < records::NO_TARGET_ID && !free[target]) ++target;
        if (target == records::NO_TARGET_ID) return Refusal::NO_TARGET_ID;
        free[target] = false;
        put(r, ldc::targetId, target);

        std::string name;
        if (body::read(drive, "name", name) == body::WRONG_TYPE || name.size() > MAX_NAME) return Refusal::BAD_INPUT;
        std::memcpy(r + ldc::name.offset, name.data(), name.size());

        bool wrong = false;
        const double value = numberAt(drive, {"size", "storage", "value"}, wrong);
        const std::string unit = answerMembers::text(drive, {"size", "storage", "unit"});
        if (wrong || value < 0) return Refusal::BAD_INPUT;
        unsigned long long requested = 0;
        utils::Conversion::convertSizeToBlocks(false, 0, requested, value, unit, 0);
        // No size, a zero one or a unit the server does not know converts to
        // no blocks; a sum past 64 bits would pass every room check wrapped.
        if (requested == 0 || requested > std::numeric_limits<std::uint64_t>::max() - total)
            return Refusal::BAD_INPUT;
        std::uint64_t size = perDriveSize(requested / s, level, d);

        if (i == 0 && size > holes[current].size) {
            current = holes.size() - 1;
            for (std::size_t k = 0; k < holes.size(); ++k)
                if (holes[k].size >= size) {
                    current = k;
                    break;
                }
        }
        // A drive that names no stripe takes the service's default, as a
        // new group's drive does; one the service does not list is refused.
        const creationrules::Stripe asked =
            creationrules::stripeAsked(answerMembers::object(drive, {"stripeSize"}), offered, false);
        if (asked.refused != nullptr) return refuse(asked.refused);
        const int exponent = vdcreate::controllerStripe(asked.code, defaults);
        put(r, ldc::stripeSize, exponent);
        const std::uint64_t stripe = std::uint64_t(1) << exponent;
        size -= size % stripe;
        // A share smaller than one stripe would make a drive of no blocks.
        if (size == 0) return Refusal::BAD_INPUT;
        put(r, ldc::encryptionType, encrypted ? 1 : 0);
        for (std::size_t j = 0; j < s; ++j) {
            put(r, ldc::spans.at(std::uint32_t(j), ldc::span::startBlock), holes[current].start);
            put(r, ldc::spans.at(std::uint32_t(j), ldc::span::numBlocks), size);
            put(r, ldc::spans.at(std::uint32_t(j), ldc::span::arrayRef), spanRefs[j]);
        }
        holes[current].start += size;

        const unsigned primary = (d > 2 && level == 1) ? 17 : level;
        put(r, ldc::primaryRaidLevel, primary);
        put(r, ldc::raidLevelQualifier, primary == 5 || primary == 6 ? 3 : 0);

        json::Object setting;
        if (body::read(drive, "setting", setting) == body::WRONG_TYPE) return Refusal::BAD_INPUT;
        // A policy of a text its table does not take is refused by its
        // member, never built as the controller's default.
        Codes codes;
        const std::string untaken = policyCodes(drive, setting, codes);
        if (!untaken.empty()) return refuse(untaken);
        put(r, ldc::configuredCachePolicy, codes.read | codes.write | codes.io);
        put(r, ldc::accessPolicy, codes.access);
        put(r, ldc::diskCachePolicy, codes.diskCache);
        put(r, ldc::lastInitialization, codes.init);
        // The bit that the drive's JSON shows as exclusive access.
        put(r, ldc::exclusiveAccess, codes.cluster == 1 ? 1 : 0);
        put(r, ldc::state, 3);
        put(r, ldc::numDrives, d);
        put(r, ldc::spanDepth, s);
        total += requested;
        plan.records.push_back(std::move(record));
    }
    // Every hole of the first array must hold the whole request.
    for (const Hole& hole : holes) {
        utils::formatted_log_t(INFO, "LDsPl:getLDInfoFromJson:volume size  = '%1%'") % total;
        utils::formatted_log_t(INFO, "LDsPl:getLDInfoFromJson:free Hole Size  = '%1%'") % hole.size;
        if (LogicalDrivesPlugin::usableBlocks(std::uint64_t(d) * s * hole.size, level, d) < total) {
            utils::formatted_log_t(ERROR,
                                   "LDsPl:getLDInfoFromJson:volume size specified is more than max Ld size allowed for "
                                   "this config");
            return Refusal::NO_ROOM;
        }
    }
    return Refusal::NONE;
}

// The configuration record sent: the drive group's array records as they
// are, then the new drives.
std::vector<unsigned char> configurationRecord(const ConfigDataView& view, const Plan& plan)
{
    const ArrayLayout& layout = view.arrayLayout();
    const std::size_t arrays = plan.refs.size();
    const std::size_t total =
        qx_config_data::HEADER_SIZE + layout.size * arrays + ldc::SIZE * plan.records.size();
    std::vector<unsigned char> record(total, 0);
    put(record.data(), qx_config_data::totalSize, total);
    put(record.data(), qx_config_data::arrayCount, arrays);
    put(record.data(), qx_config_data::arraySize, layout.size);
    put(record.data(), qx_config_data::ldCount, plan.records.size());
    put(record.data(), qx_config_data::ldSize, ldc::SIZE);
    put(record.data(), qx_config_data::spareCount, 0);
    put(record.data(), qx_config_data::spareSize, qx_spare::SIZE);
    std::size_t at = qx_config_data::ARRAYS_OFFSET;
    for (std::uint16_t ref : plan.refs) {
        std::memcpy(record.data() + at, view.arrayWithRef(ref), layout.size);
        at += layout.size;
    }
    for (const std::vector<unsigned char>& ld : plan.records) {
        std::memcpy(record.data() + at, ld.data(), ld.size());
        at += ld.size();
    }
    return record;
}

}  // namespace

std::uint64_t LogicalDrivesPlugin::usableBlocks(std::uint64_t raw, unsigned level, unsigned n)
{
    switch (level) {
    case 1:
    case 17: return raw >> 1;
    case 5:
    case 50: return n > 1 ? (n - 1) * raw / n : 0;
    case 6:
    case 60: return n > 2 ? (n - 2) * raw / n : 0;
    default: return raw;
    }
}

LogicalDrivesPlugin::LogicalDrivesPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy)
    : BasePlugin(command, proxy)
{
}

LogicalDrivesPlugin::~LogicalDrivesPlugin() { utils::formatted_log_t(FUNCTION_ENTRY, "~LogicalDrivesPlugin"); }

LogicalDrivesPluginProxy::LogicalDrivesPluginProxy(const launcher::PluginManager* manager)
    : PluginProxy(manager, LOGICAL_DRIVES_ROUTES)
{
}

Status LogicalDrivesPlugin::getLogicalDrives(const RestParams& params, const json::Object&, json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess access(*this, params, response);
        if (!access.readServerId() || !access.readControllerId() || !access.openServer()) return access.refusal();
        _QX_LD_LIST list = {};
        const int status =
            access.table().getLogicalDriveList(access.controllerId(), &list, access.server(), access.session());
        if (status != 0) return access.commandFailed(status, "LDsPl:getLDs:getLDList:nRetValue:  %1% ");
        json::Array drives;
        for (std::uint8_t target : listedTargets(list)) {
            json::Object link;
            link["uri"] = uriPrefix() + "/controller/" + access.controllerText() + "/logicalDrive/" +
                          std::to_string(target);
            drives.Insert(link);
        }
        response["logicalDrives"] = drives;
        response["count"] = static_cast<double>(drives.Size());
        response["uri"] = selfAndRoot(access.requestUri());
        return answers::success(response);
    });
}

Status LogicalDrivesPlugin::getLogicalDriveList(const RestParams& params, const json::Object&, json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess access(*this, params, response);
        if (!access.readServerId() || !access.readControllerId() || !access.openServer()) return access.refusal();
        _QX_LD_LIST list = {};
        const int status =
            access.table().getLogicalDriveList(access.controllerId(), &list, access.server(), access.session());
        if (status != 0) return access.commandFailed(status, "LDsPl:getLDList:getLDList:nRetValue:  %1% ");
        json::Array drives;
        for (std::uint8_t target : listedTargets(list)) {
            // A drive the firmware marks absent is no element of the list,
            // as in the controller's own list; it must not fail the others.
            _QX_LD_INFO info = {};
            if (access.table().getLogicalDriveInfo(access.controllerId(), target, &info, access.server(),
                                                   access.session()) == 0 &&
                get(&info, ldc::isEPD) != 0)
                continue;
            json::Object answer;
            if (inprocess::get(*this,
                               uris::virtualDriveBelow(uris::controllerPath(access.serverId(), access.controllerText()),
                                                       target, uris::Casing::LOWER),
                               answer) != OK)
                return answers::subRequestFailed(response);
            drives.Insert(inprocess::listElement(answer));
        }
        answers::success(response);
        response["count"] = static_cast<double>(drives.Size());
        response["virtualDrives"] = drives;
        return OK;
    });
}

Status LogicalDrivesPlugin::getLogicalDriveOperations(const RestParams& params, const json::Object&,
                                                      json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess access(*this, params, response);
        if (!access.readServerId() || !access.readControllerId() || !access.openServer()) return access.refusal();
        // ".../operations1" names the drive's ".../operations".
        std::string base = access.requestUri();
        if (!base.empty()) base.pop_back();
        const std::string prefix = uriPrefix();
        if (base.compare(0, prefix.size(), prefix) == 0) base.erase(0, prefix.size());
        json::Array operations;
        for (const auto& op : OPERATIONS) {
            if (op.notOnSoftwareRaid &&
                isSoftwareRaidController(*this, access.controllerId(), access.serverId(), access.session()))
                continue;
            json::UnknownElement value;
            if (inprocess::getValue(*this, base + "/" + op.name, value) == OK) operations.Insert(value);
        }
        answers::success(response);
        response["count"] = static_cast<double>(operations.Size());
        response["operations"] = operations;
        return OK;
    });
}

Status LogicalDrivesPlugin::getFreeHoles(const RestParams& params, const json::Object&, json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess access(*this, params, response);
        std::uint32_t groupNumber = 0;
        if (!access.readServerId() || !access.readControllerId() ||
            !access.readElementId("{drivegroup_id}", idwidth::GROUP_NUMBER, groupNumber) || !access.openServer())
            return access.refusal();
        ConfigurationBuffer config(access.table());
        int status = config.readCurrent(access.controllerId(), access.server(), access.session());
        if (status != 0) return access.commandFailed(status, "LDsPl:getFreeHoles:getConfigData:nRetValue:  %1% ");
        _QX_CTRL_INFO controller = {};
        status = access.table().getControllerInfo(access.controllerId(), &controller, access.server(), access.session());
        if (status != 0) return access.commandFailed(status, "LDsPl:getFreeHoles:getCtrlInfo:nRetValue:%1%");

        const json::Object scan = arrayScan(*this, access);
        const json::Object* group = driveGroupNumbered(scan, groupNumber);
        if (group == nullptr) throw utils::InputException(ZSRC, __LINE__, "invalid Array id ");
        const std::vector<std::uint16_t> refs = spanReferences(*group);
        const std::string raidLevel = answerMembers::text(*group, {"raidLevel"});
        const unsigned maxPerArray = unsigned(get(&controller, ci::maxLdsPerDriveGroup));

        json::Array holes;
        ArrayHoles last;
        for (std::uint16_t ref : refs) last = holesOf(config, ref, maxPerArray);
        // A group under reconstruction lists none of its holes.
        if (!last.holes.empty() && drivefit::olderArraysReconstruct(access, config.view(), refs)) last.holes.clear();
        if (!refs.empty()) {
            _QX_PD_INFO drive = {};
            unsigned blockSize = 0;
            if (access.table().getPhysicalDeviceInfo(access.controllerId(), last.firstDevice, &drive, access.server(),
                                                     access.session()) == 0)
                blockSize = unsigned(get(&drive, qx_pd_info::userDataBlockSize));
            for (const Hole& hole : last.holes) {
                const std::uint64_t raw = hole.size * last.driveCount * refs.size();
                double value = 0;
                std::string unit;
                utils::Conversion::convertSizeInBlocksToSuitableUnitsUsingBlocks(
                    false, 0, usableBlocks(raw, last.firstLevel, last.driveCount), value, unit, blockSize, false);
                json::Object entry;
                entry["raidLevel"] = raidLevel;
                entry["size"] = value;
                entry["unit"] = unit;
                holes.Insert(entry);
            }
        }
        response["driveGroup"] = holes;
        response["uri"] = selfAndRoot(access.requestUri());
        return answers::success(response);
    });
}

Status LogicalDrivesPlugin::createLogicalDrive(const RestParams& params, const json::Object& request,
                                               json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess access(*this, params, response);
        // A controller the server does not have is not found, whatever the body.
        const bool idsRead = access.readServerId() && access.readControllerId();
        if (!idsRead && access.controllerMissing()) return access.refusal();
        // The route builds one entry and nothing beside it: a member it
        // does not read, or an entry beside the one it builds, would be
        // dropped unbuilt, so the whole request is refused by its name.
        const std::string unread = body::unreadMember(request, {"parameters"});
        if (!unread.empty()) return answers::memberNotTaken(response, unread);
        json::Array parameters;
        if (body::read(request, "parameters", parameters) != body::READ) return answers::invalidInput(response);
        const json::Object* chosen = nullptr;
        for (std::size_t i = 0; i < parameters.Size(); ++i) {
            const std::string named = "parameters[" + std::to_string(i) + "]";
            if (parameters[i].type() != json::Type::Object) return answers::memberValueNotTaken(response, named);
            const json::Object& entry = parameters[i];
            if (chosen == nullptr && !answerMembers::text(entry, {"freeSpace"}).empty())
                chosen = &entry;
            else if (!creationmembers::holdsNothing(entry))
                return answers::memberValueNotTaken(response, named);
        }
        if (chosen == nullptr) return answers::invalidInput(response);
        const std::string refused = creationmembers::refused(*chosen, creationmembers::olderFreeSpace());
        if (!refused.empty()) return answers::memberNotTaken(response, refused);
        json::Array wanted;
        if (body::read(*chosen, "virtualDrives", wanted) == body::WRONG_TYPE) return answers::invalidInput(response);

        // The free space names its drive group, and the drive group its number.
        const std::string prefix = uriPrefix();
        const auto local = [&](std::string uri) {
            if (uri.compare(0, prefix.size(), prefix) == 0) uri.erase(0, prefix.size());
            return uri;
        };
        // The free space is named by one of its two routes on the request's
        // own controller, and nothing else: a body cannot have the server
        // ask its own routes for another element in the server's name.
        const std::string spaceUri = answerMembers::text(*chosen, {"freeSpace"});
        ElementRef space{};
        if (!idsRead || !parseElementUri(spaceUri, access.serverId(), access.controllerId(), ELEMENT_FREE_SPACE, space))
            return answers::invalidInput(response);
        const std::string spacePath = local(spaceUri);
        json::UnknownElement freeSpace, driveGroup;
        if (inprocess::getValue(*this, spacePath, freeSpace, true) != OK) {
            // A group under reconstruction lists none of its free spaces:
            // the creation says why it cannot build there.
            const std::uint32_t named = groupOfFreeSpace(space);
            if (access.openServer() && groupReconstructs(*this, access, named))
                return drivefit::refuseReconstructing(response, "freeSpace", named);
            return answers::invalidInput(response);
        }
        const std::string groupUri = answerMembers::text(freeSpace, {"uris", "driveGroup"});
        if (groupUri.empty() || inprocess::getValue(*this, local(groupUri), driveGroup, true) != OK)
            return answers::invalidInput(response);
        std::uint32_t groupNumber = 0;
        if (!parseElementId(answerMembers::text(driveGroup, {"properties", "displayId"}), idwidth::GROUP_NUMBER,
                            groupNumber))
            return answers::invalidInput(response);

        if (!access.openServer()) return access.refusal();
        _QX_CTRL_INFO controller = {};
        int status = access.table().getControllerInfo(access.controllerId(), &controller, access.server(), access.session());
        if (status != 0) return access.commandFailed(status, "LDsPl:createLD:getCtrlInfo:nRetValue:  %1% ");
        ConfigurationBuffer config(access.table());
        status = config.readCurrent(access.controllerId(), access.server(), access.session());
        if (status != 0) return access.commandFailed(status, "LDsPl:createLD:getConfigData:nRetValue:  %1% ");
        const ConfigDataView view = config.view();

        const json::Object scan = arrayScan(*this, access);
        const json::Object* group = driveGroupNumbered(scan, groupNumber);
        if (group == nullptr) throw utils::InputException(ZSRC, __LINE__, "invalid Array id ");
        Plan plan;
        plan.refs = spanReferences(*group);
        // A record has room for eight spans.
        if (plan.refs.empty() || plan.refs.size() > MAX_SPANS) return answers::invalidInput(response);
        for (std::uint16_t ref : plan.refs)
            if (view.arrayWithRef(ref) == nullptr) return answers::invalidInput(response);
        plan.level = unsigned(std::atoi(answerMembers::text(*group, {"raidLevel"}).c_str()));
        plan.drives = unsigned(get(view.arrayWithRef(plan.refs.front()), view.arrayLayout().driveCount));

        // A new drive takes only the settings the configuration service
        // lists for a group of the group's drives, its stripe among them.
        std::string kind;
        access.controllerKind(kind);
        json::Object offered;
        status =
            olderservice::settings(access, kind, controller, olderservice::drivesOfArrays(view, plan.refs), offered);
        if (status != 0) return access.commandFailed(status, "LDsPl:createLD:getConfigService:nRetValue:  %1% ");
        _QX_MFC_DEFAULTS defaults = {};
        if (kind == "QX") {
            status = access.table().getMfcDefaults(access.controllerId(), &defaults, access.server(), access.session());
            if (status != 0) return access.commandFailed(status, "LDsPl:createLD:getMfcDefaults:nRetValue:  %1% ");
        }
        const unsigned perGroup = unsigned(get(&controller, ci::maxLdsPerDriveGroup));
        switch (buildRecords(wanted, view, config, perGroup, offered, kind == "QX" ? &defaults : nullptr, plan)) {
        case Refusal::NONE: break;
        case Refusal::BAD_INPUT: return answers::invalidInput(response);
        case Refusal::VALUE_NOT_TAKEN: return answers::memberValueNotTaken(response, plan.member);
        case Refusal::NO_TARGET_ID: return answers::maximumLogicalDrivesPresent(response, access.requestUri());
        case Refusal::NO_ROOM: return answers::noRoomForLogicalDrives(response, access.requestUri());
        case Refusal::GROUP_FULL: {
            // The group's limit as the controller reports it, which its
            // configuration service lists where it has one.
            json::Object limit;
            limit["virtualDrivePerDriveGroup"] = double(perGroup);
            creationrules::Counts added;
            added.groupVirtualDrives = plan.groupHolds + unsigned(std::max<std::size_t>(wanted.Size(), 1));
            const creationrules::LimitPassed passed = creationrules::passedLimit(limit, creationrules::Counts(), added);
            return answers::limitPassed(response, passed.limit, passed.why);
        }
        }
        const std::string unlisted = unlistedSetting(wanted, offered);
        if (!unlisted.empty()) return answers::memberValueNotTaken(response, unlisted);
        const std::vector<unsigned char> record = configurationRecord(view, plan);
        // Nothing past the limits the configuration service lists.
        const creationrules::LimitPassed passed =
            creationrules::passedLimit(olderservice::maxLimit(kind, controller), olderservice::held(config),
                                       olderservice::added(view, record));
        if (passed.passed()) return answers::limitPassed(response, passed.limit, passed.why);
        status = access.table().addConfigurationData(
            access.controllerId(), reinterpret_cast<const _QX_CONFIG_DATA*>(record.data()), access.server(),
            access.session());
        utils::formatted_log_t(DEBUG, "LDsPl:createLD:AddConfigData:nRetValue:%1%") % status;
        if (status != 0) return access.commandFailed(status, "LDsPl:createLD:AddConfigData:nRetValue:%1%");
        return answers::success(response);
    });
}

}  // namespace plugins
