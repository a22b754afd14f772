// The drive groups of an older-generation controller as a collection.
//
// The list is the array scan's drive groups, each as its own resource
// route answers it, kept when one of its drives answers with the foreign
// bit the request's mode asks for, so that a group lists the same here as
// on its own route.
//
// A creation is refused whole before anything is sent: the request's
// counts are checked before any arithmetic uses them, every drive is read
// before a record is filled, and the controller receives one
// configuration record holding only the new arrays, virtual drives and
// spares, or nothing. A refused creation leaves the configuration as it
// was.

#include "libwebplugins/storage/DriveGroupsPlugin.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <stdexcept>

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
#include "libwebplugins/kit/CreationRules.h"
#include "libwebplugins/kit/DriveMix.h"
#include "libwebplugins/kit/ElementUri.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/storage/VirtualDriveRecords.h"

namespace plugins {

namespace {

using namespace routes;
using namespace records;
namespace ldc = records::qx_ld_config;
namespace ci = records::qx_ctrl_info;
namespace mfc = records::qx_mfc_defaults;
typedef DriveGroupsPlugin::Status Status;

const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
// Creation errors and malformed creation bodies answer this.
const Status CREATION_FAILED = static_cast<Status>(408);
const unsigned ID_TABLE = 256;
// A logical-drive record has eight span places, an array record 32 member
// places.
const std::size_t MAX_SPANS = 8;
const std::size_t MAX_DRIVES_PER_SPAN = 32;
const std::size_t NAME_BYTES = 16;

const Route<DriveGroupsPlugin> DRIVE_GROUPS_ROUTES[] = {
    {GET, "/1.0/controller/gen7/{controller_id}/drivegroups", SESSION,
     PLUGIN_HANDLER(DriveGroupsPlugin, getDriveGroups)},
    {GET, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/drivegroups", SESSION | KEPT,
     PLUGIN_HANDLER(DriveGroupsPlugin, getDriveGroupList)},
    {POST, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/drivegroups", SESSION,
     PLUGIN_HANDLER(DriveGroupsPlugin, createDriveGroup)},
};

// ---- creation ----

// A creation the controller cannot take is a utils::PluginException: its
// message is the answer's description, where it was raised stays in the
// log. A request that names no layout the records can hold is refused as
// invalid input.
struct InvalidInput {};

// A body member of the wrong type or a text no table knows.
[[noreturn]] void malformed(const std::string& what) { throw body::Malformed(what); }

template <typename T>
void readMember(const json::Object& object, const char* key, T& value)
{
    if (body::read(object, key, value) == body::WRONG_TYPE) malformed(std::string("member ") + key);
}

// A member object's member by path; each step absent reads as empty.
json::Object objectAt(const json::Object& object, const char* key)
{
    json::Object inner;
    readMember(object, key, inner);
    return inner;
}

// The RAID level texts a client may send, with the record's codes.
const struct {
    const char* text;
    unsigned level;
} RAID_LEVELS[] = {{"0", 0},   {"1", 1},   {"5", 5},   {"6", 6},        {"10", 10},
                   {"50", 50}, {"60", 60}, {"00", 0},  {"1E", 17},      {"1E_RLQ)", 18},
                   {"1-EC", 23}};

bool raidLevelOf(const std::string& text, unsigned& level)
{
    for (const auto& row : RAID_LEVELS)
        if (text == row.text) {
            level = row.level;
            return true;
        }
    return false;
}

// Drives per span the level cannot be laid over: none, a mirror over an
// odd count above two (it would be built as a stripe), parity without the
// drives it divides by.
bool layable(unsigned level, std::size_t d)
{
    if (d == 0 || d > MAX_DRIVES_PER_SPAN) return false;
    switch (level) {
    case 1:
    case 10: return d <= 2 || d % 2 == 0;
    case 5:
    case 50: return d >= 2;
    case 6:
    case 60: return d >= 3;
    case 17:
    case 23: return d >= 2;
    default: return true;
    }
}

// The controller's drive-count word for the level: fewest in bits 0-3,
// most in bits 4-15. Levels without a word fail.
bool driveCountAllowed(unsigned level, const _QX_CTRL_INFO& info, unsigned d, const std::string& kind)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "processRaidLevel");
    if (level == 23) level = 17;
    int entry = -1;
    switch (level) {
    case 0: entry = 0; break;
    case 1: entry = d <= 2 ? 1 : 3; break;
    case 5: entry = 2; break;
    case 17: entry = 3; break;
    case 6: entry = 4; break;
    case 10: entry = kind == "IR3" ? 3 : 5; break;
    case 50: entry = 6; break;
    case 60: entry = 7; break;
    default: return false;
    }
    const auto word = std::uint16_t(get(&info, ci::raidLevelDrives.at(std::uint32_t(entry), u16(0, "drives"))));
    const unsigned fewest = word & 0xF, most = word >> 4;
    return d != 0 && d >= fewest && d <= most;
}

using vdcreate::Member;
using vdcreate::readDrive;

// The request's drive group, its counts checked.
struct Request {
    unsigned level = 0;
    std::vector<std::vector<std::uint16_t>> spans;
    std::size_t d = 0;
    std::string encryption;
    std::string diskCachePolicy;
    json::Array virtualDrives;
    json::Array spares;
    json::Array logicalDriveInfo;
};

// The target ids to hand out, as a table.
std::vector<bool> freeTargets(ControllerAccess& access, const ConfigurationBuffer& config)
{
    std::vector<bool> free(ID_TABLE, false);
    for (unsigned id : vdcreate::freeTargetIds(access, config)) free[id] = true;
    return free;
}

void fillArrays(const Request& r, const std::vector<unsigned>& refs, const std::vector<std::vector<Member>>& members,
                const ArrayLayout& layout, std::vector<unsigned char>& out)
{
    utils::formatted_log_t(FUNCTION_ENTRY, layout.size == qx_array::SIZE ? "populateNewArray" : "populateNewArrayExt");
    const Field seq = layout.size == qx_array::SIZE ? qx_array::drive::seqNum : qx_array_ext::drive::seqNum;
    const Field state = layout.size == qx_array::SIZE ? qx_array::drive::fwState : qx_array_ext::drive::fwState;
    std::uint64_t smallest = UINT64_MAX;
    for (const std::vector<Member>& span : members)
        for (const Member& m : span) smallest = std::min(smallest, m.coerced);
    for (std::size_t n = 0; n < r.spans.size(); ++n) {
        unsigned char* a = out.data() + n * layout.size;
        std::uint64_t size = UINT64_MAX;
        for (const Member& m : members[n]) size = std::min(size, m.coerced);
        put(a, layout.perDriveSize, r.spans.size() > 1 ? smallest : size);
        put(a, layout.driveCount, r.d);
        put(a, layout.arrayRef, refs[n]);
        for (std::size_t k = 0; k < members[n].size(); ++k) {
            unsigned char* place = a + layout.drives.entry(std::uint32_t(k));
            put(place, layout.driveDeviceId, members[n][k].deviceId);
            put(place, seq, members[n][k].sequence);
            put(place, state, 0x18);
        }
    }
}

std::uint8_t policyCode(ConfigurationUtility& texts, void (ConfigurationUtility::*convert)(unsigned char&, std::string&),
                        const json::Object& object, const char* key)
{
    std::string text;
    readMember(object, key, text);
    unsigned char code = 0;
    try {
        (texts.*convert)(code, text);
    } catch (const std::out_of_range&) {
        malformed(std::string("unknown ") + key + " '" + text + "'");
    }
    return code;
}

void fillLogicalDrives(ControllerAccess& access, const Request& r, const std::vector<unsigned>& refs,
                       const ConfigurationBuffer& config, unsigned blockSize, const std::string& kind,
                       std::vector<unsigned char>& out)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getLDInfoFromJson");
    _QX_MFC_DEFAULTS defaults = {};
    access.table().getMfcDefaults(access.controllerId(), &defaults, access.server(), access.session());
    std::vector<bool> free = freeTargets(access, config);
    ConfigurationUtility texts("QX");
    const std::size_t spans = r.spans.size();
    const unsigned d = unsigned(r.d);
    unsigned level = r.level, qualifier = 0;
    if (level == 10) level = 1;
    if (level == 50) level = 5;
    if (level == 60) level = 6;
    if (level == 23) {
        level = 17;
        qualifier = 1;
    }
    std::uint64_t start = 0;
    for (std::size_t i = 0; i < r.virtualDrives.Size(); ++i) {
        if (r.virtualDrives[i].type() != json::Type::Object) malformed("virtual drive");
        const json::Object& v = r.virtualDrives[i];
        unsigned char* ld = out.data() + i * ldc::SIZE;

        utils::formatted_log_t(FUNCTION_ENTRY, "GenerateNextId");
        unsigned target = 0;
        while (target < records::NO_TARGET_ID && !free[target]) ++target;
        if (target == records::NO_TARGET_ID) throw utils::PluginException(ZSRC, __LINE__, "Error. Maximum volume already configured", 1);
        free[target] = false;
        put(ld, ldc::targetId, target);

        std::string name;
        readMember(v, "name", name);
        std::memcpy(ld + ldc::name.offset, name.data(), std::min(name.size(), NAME_BYTES));

        const json::Object storage = objectAt(objectAt(v, "size"), "storage");
        double value = 0;
        std::string unit;
        readMember(storage, "value", value);
        readMember(storage, "unit", unit);
        const json::Object stripe = objectAt(v, "stripeSize");
        double stripeValue = 0;
        std::string stripeUnit;
        readMember(stripe, "value", stripeValue);
        readMember(stripe, "unit", stripeUnit);
        if (!std::isfinite(value) || value < 0 || !std::isfinite(stripeValue) || stripeValue < 0 ||
            stripeValue > 65535)
            malformed("size");
        unsigned long long requested = 0;
        utils::Conversion::convertSizeToBlocks(false, 0, requested, value, unit,
                                               static_cast<unsigned short>(blockSize));
        utils::formatted_log_t(FUNCTION_ENTRY, "processSizeForRaidLevel");
        std::uint64_t blocks = DriveGroupsPlugin::blocksPerMember(requested, level, d) / spans;

        unsigned stripeCode = unsigned(get(&defaults, mfc::stripeSize));
        if (!stripeUnit.empty()) {
            auto kb = static_cast<unsigned short>(stripeValue);
            stripeCode = unsigned(texts.convertStripSizeToNumber(kb, stripeUnit, static_cast<unsigned short>(blockSize),
                                                                 false, 2));
        }
        put(ld, ldc::stripeSize, stripeCode);
        if (stripeCode < 64) blocks -= blocks % (std::uint64_t(1) << stripeCode);
        // A drive of no blocks is no drive; the controller would make one.
        if (blocks == 0) throw InvalidInput();
        put(ld, ldc::encryptionType, r.encryption == "FDE" && kind == "QX" ? 1 : 0);
        for (std::size_t s = 0; s < spans; ++s) {
            put(ld, ldc::spans.at(std::uint32_t(s), ldc::span::startBlock), start);
            put(ld, ldc::spans.at(std::uint32_t(s), ldc::span::numBlocks), blocks);
            put(ld, ldc::spans.at(std::uint32_t(s), ldc::span::arrayRef), refs[s]);
        }
        const unsigned primary = d > 2 && level == 1 ? 17 : level;
        put(ld, ldc::primaryRaidLevel, primary);
        put(ld, ldc::raidLevelQualifier, primary == 5 || primary == 6 ? 3 : qualifier);
        start += blocks;

        json::Object group;
        group["diskCachePolicy"] = json::String(r.diskCachePolicy);
        std::uint8_t diskCache =
            policyCode(texts, &ConfigurationUtility::convertDiskCachePolicyStringToNumber, group, "diskCachePolicy");
        if (diskCache > 2) diskCache = 0;
        put(ld, ldc::diskCachePolicy, diskCache);

        const json::Object setting = objectAt(v, "setting");
        std::uint8_t accessCode =
            policyCode(texts, &ConfigurationUtility::convertAccessPolicyStringToNumber, setting, "accessPolicy");
        if (accessCode != 0 && accessCode != 2 && accessCode != 3 && accessCode != 15) accessCode = 0;
        put(ld, ldc::accessPolicy, accessCode);

        std::uint8_t read =
            policyCode(texts, &ConfigurationUtility::convertReadPolicyStringToNumber, setting, "readPolicy");
        if (read != 0 && read != 4 && read != 12) read = std::uint8_t(get(&defaults, mfc::readAhead));

        std::string writeText;
        readMember(setting, "writePolicy", writeText);
        unsigned char write = 0;
        try {
            texts.convertWritePolicyStringToNumber(write, writeText, false);
        } catch (const std::out_of_range&) {
            malformed("unknown writePolicy '" + writeText + "'");
        }
        if (write == 1 && get(&defaults, mfc::forceWriteBack) == 1)
            write = 17;
        else if (write != 0 && write != 1 && write != 17)
            write = std::uint8_t(get(&defaults, mfc::writeBack));

        std::uint8_t io =
            policyCode(texts, &ConfigurationUtility::convertIOCachePolicyStringToNumber, setting, "ioCachePolicy");
        if (io != 0 && io != 0x60) io = std::uint8_t(get(&defaults, mfc::cachedIo));
        put(ld, ldc::configuredCachePolicy, read | write | io);

        const std::uint8_t init =
            policyCode(texts, &ConfigurationUtility::convertInitStringToNumber, v, "initialization");
        put(ld, ldc::lastInitialization, init == 1 || init == 2 ? init : 0);

        if (kind == "QX") {
            bool shared = false;
            if (i < r.logicalDriveInfo.Size() && r.logicalDriveInfo[i].type() == json::Type::Object) {
                const json::Object ha =
                    objectAt(objectAt(static_cast<const json::Object&>(r.logicalDriveInfo[i]), "settings"),
                             "enableHAShare");
                readMember(ha, "supported", shared);
            }
            put(ld, ldc::exclusiveAccess, shared ? 0 : 1);
        }
        put(ld, ldc::state, 3);
        put(ld, ldc::numDrives, d);
        put(ld, ldc::spanDepth, spans);
    }
}

// The request's spans, each a list of its drives' device ids; every drive
// is one of this controller's.
bool readSpans(const ControllerAccess& access, const json::Array& drives, std::size_t spanCount, Request& r)
{
    r.d = drives.Size() / spanCount;
    if (spanCount > MAX_SPANS || !layable(r.level, r.d)) return false;
    std::set<std::uint16_t> seen;
    r.spans.assign(spanCount, {});
    for (std::size_t n = 0; n < spanCount; ++n)
        for (std::size_t k = 0; k < r.d; ++k) {
            const json::UnknownElement& uri = drives[n * r.d + k];
            if (uri.type() != json::Type::String) malformed("physicalDevices");
            std::uint16_t id = 0;
            if (!DriveGroupsPlugin::deviceIdOfUri(static_cast<const json::String&>(uri).Value(), access.serverId(),
                                                  access.controllerId(), id) ||
                !seen.insert(id).second)
                return false;
            r.spans[n].push_back(id);
        }
    return true;
}

}  // namespace

bool DriveGroupsPlugin::deviceIdOfUri(const std::string& uri, const std::string& serverId, std::uint32_t controllerId,
                                      std::uint16_t& deviceId)
{
    ElementRef ref{};
    if (!parseElementUri(uri, serverId, controllerId, ELEMENT_DRIVE, ref)) return false;
    deviceId = std::uint16_t(ref.id);
    return true;
}

std::vector<unsigned> DriveGroupsPlugin::freeIds(const void* configuration, std::size_t length, bool targets)
{
    utils::formatted_log_t(FUNCTION_ENTRY, targets ? "getAvailableVolumeIds" : "getAvailableArrayIds");
    std::vector<bool> used(ID_TABLE, false);
    const ConfigDataView view(configuration, length);
    if (targets) {
        for (std::size_t i = 0; i < view.ldCount(); ++i) used[get(view.ld(i), ldc::targetId) & 0xFF] = true;
    } else {
        for (std::size_t i = 0; i < view.arrayCount(); ++i) {
            const std::uint64_t ref = get(view.array(i), view.arrayLayout().arrayRef);
            if (ref < ID_TABLE) used[ref] = true;
        }
    }
    std::vector<unsigned> free;
    for (unsigned id = 0; id < ID_TABLE; ++id)
        if (!used[id]) free.push_back(id);
    return free;
}

std::uint64_t DriveGroupsPlugin::blocksPerMember(std::uint64_t blocks, unsigned level, unsigned d)
{
    if (d == 0) return 0;
    switch (level) {
    case 0: return blocks / d;
    case 1: return d > 2 && d % 2 == 0 ? blocks / d * 2 : blocks;
    case 5: return d > 1 ? blocks / (d - 1) : 0;
    case 6: return d > 2 ? blocks / (d - 2) : 0;
    case 17: return blocks / d * 2;
    default: return blocks;
    }
}

DriveGroupsPlugin::DriveGroupsPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy)
    : BasePlugin(command, proxy)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "DriveGroupsPlugin");
}

DriveGroupsPlugin::~DriveGroupsPlugin() { utils::formatted_log_t(FUNCTION_ENTRY, "~DriveGroupsPlugin"); }

DriveGroupsPluginProxy::DriveGroupsPluginProxy(const launcher::PluginManager* manager)
    : PluginProxy(manager, DRIVE_GROUPS_ROUTES)
{
}

Status DriveGroupsPlugin::getDriveGroups(const RestParams&, const json::Object&, json::Object&)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getDriveGroups");
    return OK;
}

Status DriveGroupsPlugin::getDriveGroupList(const RestParams& params, const json::Object&, json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getDriveGroupList");
    return answers::exceptionsAnswered(response, http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL, [&]() -> Status {
        ControllerAccess access(*this, params, response);
        if (!access.readServerId() || !access.readControllerId() || !access.openServer()) return access.refusal();
        const bool foreignMode = foreignAsked(getHTTPCommand());
        const std::string server = "/1.0/servers/" + access.serverId();

        // Every group's own route reads this same scan and walks the same
        // drives: each is read once for the list.
        DriveRecords records(access.table(), access.controllerId(), access.server(), access.session());
        const LentDriveRecords lent(records);
        const inprocess::SharedAnswer scan(
            *this, server + "/controller/gen7/" + access.controllerText() + "/arrayhelper", true);
        const json::Array& entries = answerMembers::array(scan.answer(), {"driveGroup"});

        json::Array values;
        for (const json::UnknownElement& entry : entries) {
            const std::string display = answerMembers::text(entry, {"displayValue"});
            json::Object answer;
            if (inprocess::get(*this,
                               uris::driveGroupBelow(uris::controllerPath(access.serverId(), access.controllerText()),
                                                     display) +
                                   (foreignMode ? "?foreign=1" : ""),
                               answer, true) != OK)
                continue;
            auto value = answer.Find("value");
            if (value == answer.End()) continue;
            const json::Array& uris = answerMembers::array(answer, {"value", "properties", "physicalDevices"});
            const double counted = answerMembers::number(answer, {"value", "properties", "physicalDeviceCount"});
            const std::size_t n = counted > 0 ? std::size_t(std::min(counted, double(uris.Size()))) : 0;
            for (std::size_t i = 0; i < n; ++i) {
                std::uint16_t deviceId = 0;
                const std::string uri =
                    uris[i].is<json::String>() ? static_cast<const json::String&>(uris[i]).Value() : std::string();
                if (!deviceIdOfUri(uri, access.serverId(), access.controllerId(), deviceId)) continue;
                int read = 0;
                const _QX_PD_INFO& drive = records.drive(deviceId, read);
                if (read != 0) continue;
                if ((get(&drive, qx_pd_info::ddfForeign) != 0) == foreignMode) {
                    values.Insert(value->element);
                    break;
                }
            }
        }
        response["values"] = values;
        answers::success(response);
        response["count"] = static_cast<double>(values.Size());
        return OK;
    });
}

Status DriveGroupsPlugin::createDriveGroup(const RestParams& params, const json::Object& request,
                                           json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "createDriveGroup");
    if (!fullAccess(*this)) return answers::insufficientPermission(response);
    try {
        ControllerAccess access(*this, params, response);
        OpenSteps steps;
        steps.listed = false;
        steps.controllerRefusal = [](json::Object& r) {
            return answers::invalidUriParameter(r, http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND);
        };
        if (!access.open(steps)) return access.refusal();

        ConfigurationBuffer config(access.table());
        int status = config.readCurrent(access.controllerId(), access.server(), access.session());
        if (status != 0) return access.commandFailed(status, "DGsPl:createDG:getConfig:nRetValue:  %1% ");
        const ArrayLayout& layout = config.view().arrayLayout();

        json::Array parameters;
        if (body::read(request, "parameters", parameters) != body::READ) malformed("parameters");
        const json::Object* chosen = nullptr;
        json::Object group;
        for (const json::UnknownElement& p : parameters) {
            if (p.type() != json::Type::Object) continue;
            json::Object g;
            readMember(static_cast<const json::Object&>(p), "newDrivedriveGroup", g);
            if (g.Begin() == g.End()) continue;
            chosen = &static_cast<const json::Object&>(p);
            group = g;
            break;
        }
        if (chosen == nullptr) return answers::invalidInput(response);
        Request r;
        std::string raidText;
        json::Array drives, spanDrives;
        readMember(group, "raidLevel", raidText);
        readMember(group, "physicalDevices", drives);
        readMember(group, "spanDrives", spanDrives);
        readMember(group, "encryption", r.encryption);
        readMember(group, "diskCachePolicy", r.diskCachePolicy);
        readMember(*chosen, "newVirtualDrives", r.virtualDrives);
        readMember(*chosen, "logicalDriveInfo", r.logicalDriveInfo);
        // Drives past an even split into the spans would be left out.
        if (spanDrives.Size() != 0 && drives.Size() % spanDrives.Size() != 0)
            return answers::memberValueNotTaken(response, "newDrivedriveGroup.spanDrives");
        if (spanDrives.Size() == 0 || !raidLevelOf(raidText, r.level) || !readSpans(access, drives, spanDrives.Size(), r))
            return answers::invalidInput(response);

        const std::vector<unsigned> targets = freeIds(config.data(), config.length(), true);
        if (std::none_of(targets.begin(), targets.end(), [](unsigned id) { return id < records::NO_TARGET_ID; })) {
            utils::formatted_log_t(ERROR, "DGsPl:createDG:Maximum volume already configured");
            throw utils::PluginException(ZSRC, __LINE__, "Error. Maximum volume already configured", 1);
        }
        _QX_CTRL_INFO info = {};
        status = access.table().getControllerInfo(access.controllerId(), &info, access.server(), access.session());
        if (status != 0) return access.commandFailed(status, "DGsPl:createDG:getCtrlInfo:nRetValue:  %1% ");

        std::string kind;
        char kindText[5] = {};
        status = access.table().getControllerGenName(access.controllerId(), kindText, access.server(),
                                                     access.session());
        const bool kindRead = status == 0;
        if (kindRead) {
            kind.assign(kindText, strnlen(kindText, sizeof kindText));
            utils::formatted_log_t(DEBUG, "DGsPl:getCtrlTypeStr:adpType= %1%") % kind;
        } else {
            utils::formatted_log_t(ERROR, "DGsPl:getCtrlTypeStr:getCtrlGenName:nRetValue:%1%") % status;
        }
        if (kindRead && !driveCountAllowed(r.level, info, unsigned(r.d), kind))
            throw utils::PluginException(ZSRC, __LINE__, "Error. Insufficient drives for the Raid Level", 2);
        // Built only as the controller's configuration service lists it (a
        // RAID 10 of one span would be a mirror), and encrypted only where
        // asked in the listed text and the controller encrypts.
        {
            json::Object service;
            const Status read = inprocess::get(*this,
                                               uris::controllerPath(access.serverId(), std::to_string(access.controllerId())) + "/configurationService",
                                               service, true);
            if (read != http::HTTPCommand::HTTP_SUCCESS_OK) return answers::failure(response, read);
            const creationrules::Refusal refusal = creationrules::judge(
                creationrules::levelsOf(service), raidText, std::vector<unsigned>(r.spans.size(), unsigned(r.d)));
            if (refusal == creationrules::Refusal::LEVEL)
                return answers::memberValueNotTaken(response, "newDrivedriveGroup.raidLevel");
            if (refusal == creationrules::Refusal::SPANS)
                return answers::memberValueNotTaken(response, "newDrivedriveGroup.spanDrives");
        }
        if (!r.encryption.empty() && r.encryption != "NONE" && !(r.encryption == "FDE" && kindRead && kind == "QX"))
            return answers::memberValueNotTaken(response, "newDrivedriveGroup.encryption");
        std::vector<unsigned> refs = freeIds(config.data(), config.length(), false);
        if (refs.empty() || refs.size() < r.spans.size())
            throw utils::PluginException(ZSRC, __LINE__, "Error. Maximum number array is already configured", 1);
        refs.resize(r.spans.size());

        std::vector<std::vector<Member>> members(r.spans.size());
        unsigned blockSize = 0;
        for (std::size_t n = 0; n < r.spans.size(); ++n)
            for (std::uint16_t id : r.spans[n]) {
                Member m{};
                if (readDrive(access, id, m) != 0)
                    throw utils::PluginException(ZSRC, __LINE__, "Error. Problem getting Pd Info", 1);
                blockSize = m.blockSize;
                members[n].push_back(m);
            }

        std::vector<Member> spares;
        if (kindRead && kind == "QX") {
            readMember(*chosen, "newSpares", r.spares);
            for (const json::UnknownElement& s : r.spares) {
                if (s.type() != json::Type::Object) malformed("newSpares");
                std::string uri;
                readMember(static_cast<const json::Object&>(s), "physicalDevice", uri);
                std::uint16_t id = 0;
                if (!deviceIdOfUri(uri, access.serverId(), access.controllerId(), id))
                    return answers::invalidInput(response);
                // A drive is a member or a spare, and a spare once.
                for (const std::vector<std::uint16_t>& span : r.spans)
                    if (std::find(span.begin(), span.end(), id) != span.end()) return answers::invalidInput(response);
                for (const Member& other : spares)
                    if (other.deviceId == id) return answers::invalidInput(response);
                Member m{};
                if (readDrive(access, id, m) != 0) {
                    utils::formatted_log_t(DEBUG, "Error Processing URI %1%") % uri;
                    throw utils::PluginException(ZSRC, __LINE__, "Error fethcing Spare PD information ", 1);
                }
                spares.push_back(m);
            }
        }

        const std::size_t total = qx_config_data::HEADER_SIZE + r.spans.size() * layout.size +
                                  r.virtualDrives.Size() * ldc::SIZE + spares.size() * qx_spare::SIZE;
        std::vector<unsigned char> record(total, 0);
        put(record.data(), qx_config_data::totalSize, total);
        put(record.data(), qx_config_data::arrayCount, r.spans.size());
        put(record.data(), qx_config_data::arraySize, layout.size);
        put(record.data(), qx_config_data::ldCount, r.virtualDrives.Size());
        put(record.data(), qx_config_data::ldSize, ldc::SIZE);
        put(record.data(), qx_config_data::spareCount, spares.size());
        put(record.data(), qx_config_data::spareSize, qx_spare::SIZE);
        std::vector<unsigned char> arrays(r.spans.size() * layout.size, 0);
        fillArrays(r, refs, members, layout, arrays);
        std::vector<unsigned char> lds(r.virtualDrives.Size() * ldc::SIZE, 0);
        fillLogicalDrives(access, r, refs, config, blockSize, kind, lds);
        unsigned char* at = record.data() + qx_config_data::ARRAYS_OFFSET;
        std::copy(arrays.begin(), arrays.end(), at);
        at += arrays.size();
        std::copy(lds.begin(), lds.end(), at);
        at += lds.size();
        utils::formatted_log_t(FUNCTION_ENTRY, "fillSpareInfo");
        for (const Member& m : spares) {
            put(at, qx_spare::deviceId, m.deviceId);
            put(at, qx_spare::sequenceNumber, m.sequence);
            put(at, qx_spare::dedicated, 1);
            put(at, qx_spare::arrayCount, refs.size());
            for (std::size_t j = 0; j < refs.size(); ++j)
                put(at, qx_spare::arrayRefs.at(std::uint32_t(j), qx_spare::arrayRef), refs[j]);
            at += qx_spare::SIZE;
        }

        status = access.table().addConfigurationData(
            access.controllerId(), reinterpret_cast<const _QX_CONFIG_DATA*>(record.data()), access.server(),
            access.session());
        if (status != 0)
            return drivemix::configurationRefused(access, status, "DGsPl:createDG:addConfigData:nRetValue:  %1% ",
                                                  {drivemix::drivesOf(r.spans)});
        return answers::success(response);
    } catch (const utils::PluginException& e) {
        utils::formatted_log_t(ERROR, "DGsPl:createDG:Error:  %1% ") % e.what();
        json::Object entry;
        entry["code"] = static_cast<double>(e.getErrorStatusCode());
        entry["description"] = std::string(e.getErrorStatusMessage());
        json::Array entries;
        entries.Insert(entry);
        response["status"] = entries;
        return CREATION_FAILED;
    } catch (const InvalidInput&) {
        return answers::invalidInput(response);
    } catch (const std::exception& e) {
        // A body of the wrong shape is the client's mistake, no failure.
        utils::formatted_log_t(answers::logLevelOf(e), "DGsPl:createDG:Error:  %1% ") % e.what();
        return CREATION_FAILED;
    }
}

}  // namespace plugins
