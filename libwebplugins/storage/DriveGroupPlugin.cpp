// One drive group of an older-generation controller, and the free spaces
// of the controller. Every route finds its drive group in the array
// scan's document and reads what the document does not hold from the
// controller itself.
//
// A free space is one hole of a drive group's first array; its id is
// drive-group number x 1024 + hole index, the holes counted from 0 in
// ascending block order by the free-space calculator (RaidUtility), so
// that the drive group's list, the controller's list and both single
// routes name the same hole by the same id.
//
// A drive group's physical devices are described from each drive's own
// records; the enclosure a drive sits in comes from the enclosure route,
// read in-process, and is left empty while that route does not answer.

#include "libwebplugins/storage/DriveGroupPlugin.h"

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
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
#include "libwebplugins/AnswerMembers.h"
#include "libwebplugins/Answers.h"
#include "libwebplugins/BodyReader.h"
#include "libwebplugins/ConfigurationUtility.h"
#include "libwebplugins/CommandLists.h"
#include "libwebplugins/ControllerAccess.h"
#include "libwebplugins/InProcess.h"
#include "libwebplugins/OperationDescriptor.h"
#include "libwebplugins/RaidUtility.h"
#include "libwebplugins/RecordJson.h"
#include "libwebplugins/storage/ControllerPluginQX.h"
#include "libwebplugins/storage/PhysicalDiskPlugin.h"

namespace plugins {

namespace {

using namespace routes;
using namespace records;
typedef DriveGroupPlugin::Status Status;

const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
const Status BAD_REQUEST = http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
const Status NOT_FOUND = http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND;
const std::uint16_t NO_DRIVE = 0xFFFF;
const unsigned DEFAULT_BLOCK_SIZE = 512;
// The scan's entries a route looks at; the free-space ids of more could
// not name their drive group.
const std::size_t MAX_DRIVE_GROUPS = 256;
const std::size_t MAX_SPANS = 256;
const int DEVICE_NOT_FOUND = 12;
// Free-space ids are at most this wide: 256 drive groups of 1024 holes.
const unsigned FREE_SPACE_ID_BITS = 32;

const Route<DriveGroupPlugin> DRIVE_GROUP_ROUTES[] = {
    {GET, "/1.0/controller/gen7/{controller_id}/drivegroup/{drivegroup_id}", SESSION,
     PLUGIN_HANDLER(DriveGroupPlugin, getDriveGroupInfo)},
    {GET, "/1.0/controller/gen7/{controller_id}/drivegroup/{drivegroup_id}/physicalDisks", SESSION,
     PLUGIN_HANDLER(DriveGroupPlugin, getDriveGroupPDInfo)},
    {GET, "/1.0/controller/gen7/{controller_id}/drivegroup/{drivegroup_id}/logicalDrives", SESSION,
     PLUGIN_HANDLER(DriveGroupPlugin, getDriveGroupLDInfo)},
    {GET, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/drivegroups/{drivegroup_id}", SESSION,
     PLUGIN_HANDLER(DriveGroupPlugin, getDriveGroupData)},
    {GET, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/drivegroups/{drivegroup_id}/physicaldevices1",
     SESSION, PLUGIN_HANDLER(DriveGroupPlugin, getDriveGroupPhysicalDevices)},
    {GET, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/drivegroups/{drivegroup_id}/virtualdrives1",
     SESSION, PLUGIN_HANDLER(DriveGroupPlugin, getDriveGroupVirtualDrives)},
    {GET, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/drivegroups/{drivegroup_id}/spares", SESSION,
     PLUGIN_HANDLER(DriveGroupPlugin, getDriveGroupSpares)},
    {GET, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/drivegroups/{drivegroup_id}/freespaces", SESSION,
     PLUGIN_HANDLER(DriveGroupPlugin, getDriveGroupFreeSpaces)},
    {GET,
     "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/drivegroups/{drivegroup_id}/freespaces/{freespace_id}",
     SESSION, PLUGIN_HANDLER(DriveGroupPlugin, getDriveGroupFreeSpaceData)},
    {GET,
     "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/driveGroups/{drivegroup_id}/configurationservice",
     SESSION, PLUGIN_HANDLER(DriveGroupPlugin, getDGConfigurationService)},
    {POST, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/drivegroups/{drivegroup_id}/operations/SECURITY",
     SESSION, PLUGIN_HANDLER(DriveGroupPlugin, setDriveGroupSecurityOperation)},
    {GET, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/freespaces", SESSION,
     PLUGIN_HANDLER(DriveGroupPlugin, getControllerFreeSpaces)},
    {GET, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/freespaces/{freespace_id}", SESSION,
     PLUGIN_HANDLER(DriveGroupPlugin, getControllerFreeSpaceData)},
};

// ---- reading the scan's document (through the answer readers, so that a
// member that is missing or of another type reads as 0, "", false or an
// empty list); a member copied whole is null when missing ----

json::UnknownElement copyOf(const json::UnknownElement& element, const char* name)
{
    const json::UnknownElement* m = answerMembers::find(element, {name});
    return m != nullptr ? *m : json::UnknownElement();
}
json::UnknownElement copyOf(const json::Object& object, const char* name)
{
    const json::UnknownElement* m = answerMembers::find(object, {name});
    return m != nullptr ? *m : json::UnknownElement();
}

// A number of the document as the value-text tables take it: cut toward
// zero, then to 16 bits.
unsigned short tableCode(double number)
{
    if (!std::isfinite(number)) return 0;
    return static_cast<unsigned short>(static_cast<long long>(std::trunc(number)) & 0xFFFF);
}

std::string arrayScanPath(const ControllerRequest& access)
{
    return "/1.0/servers/" + access.serverId() + "/controller/gen7/" + access.controllerText() + "/arrayhelper";
}

// The scan's document of the controller.
json::Object arrayScan(const BasePlugin& plugin, const ControllerRequest& access)
{
    json::Object document;
    inprocess::get(plugin, arrayScanPath(access), document, true);
    return document;
}

// The entry whose "name" is the drive-group number, or null.
const json::UnknownElement* groupNumbered(const json::Object& document, std::uint32_t number)
{
    const json::Array& groups = answerMembers::array(document, {"driveGroup"});
    for (std::size_t i = 0; i < groups.Size() && i < MAX_DRIVE_GROUPS; ++i)
        if (answerMembers::number(groups[i], {"name"}) == number) return &groups[i];
    return nullptr;
}

// The answer for a drive group the scan does not hold: the command
// layer's text for a device that does not exist, 400.
Status groupNotFound(ControllerAccess& access)
{
    access.commandFailed(DEVICE_NOT_FOUND, "DGPl:driveGroup:not found:%1% ");
    return BAD_REQUEST;
}

// The shared opening of the drive-group routes: the server (69633, 400),
// the controller and drive-group ids (69633, 404) and the command table
// (5054, 500).
bool openDriveGroup(ControllerAccess& access, std::uint32_t& groupNumber)
{
    return access.readServerId() && access.readControllerId() &&
           access.readElementId("{drivegroup_id}", idwidth::DRIVE_GROUP, groupNumber) && access.openServer();
}

// The first array record with the reference and the block size of its
// first member that answers (512 when none does).
struct ArrayOfGroup {
    const unsigned char* array = nullptr;
    unsigned blockSize = DEFAULT_BLOCK_SIZE;
};

ArrayOfGroup locateArray(ControllerAccess& access, const ConfigDataView& view, std::uint64_t ref)
{
    ArrayOfGroup found;
    found.array = view.arrayWithRef(ref);
    if (found.array == nullptr) return found;
    const ArrayLayout& layout = view.arrayLayout();
    const std::uint32_t members =
        std::uint32_t(std::min<std::uint64_t>(get(found.array, layout.driveCount), layout.drives.count));
    for (std::uint32_t j = 0; j < members; ++j) {
        const auto deviceId = std::uint16_t(get(found.array + layout.drives.entry(j), layout.driveDeviceId));
        if (deviceId == NO_DRIVE) continue;
        _QX_PD_INFO info = {};
        if (access.table().getPhysicalDeviceInfo(access.controllerId(), deviceId, &info, access.server(),
                                                 access.session()) != 0)
            continue;
        found.blockSize = unsigned(get(&info, qx_pd_info::userDataBlockSize));
        break;
    }
    return found;
}

// The free holes of a drive group's first array in the configuration.
class GroupHoles {
public:
    GroupHoles(ControllerAccess& access, const ConfigurationBuffer& config, const json::UnknownElement& group)
        : m_access(access), m_spanCount(answerMembers::array(group, {"span"}).Size() % 256)
    {
        const json::Array& spans = answerMembers::array(group, {"span"});
        const std::uint64_t ref =
            spans.Size() == 0
                ? 0
                : static_cast<std::uint64_t>(std::max(0.0, answerMembers::number(spans[0], {"arrayRef"})));
        const ArrayOfGroup array = locateArray(access, config.view(), ref);
        m_calculator.setExistingArrayInfoFromBuffer(std::uint16_t(ref), config.data(), config.length(),
                                                    array.blockSize);
        m_calculator.getDriveGroupFreeSpaceId(m_holes);
        m_extended = m_calculator.getExistingArrayInfo() == nullptr;
    }

    std::size_t count() const { return m_holes.size(); }

    // "size"."free" of one hole: its usable blocks for the drive group's
    // RAID level over all its spans, in the unit of the first member's
    // block size.
    json::Object freeSize(unsigned short hole)
    {
        const std::uint64_t blocks = m_calculator.getRaidSpecificSize(hole) * m_spanCount;
        const unsigned char* record = m_extended ? m_calculator.getExistingArrayInfoExt()->bytes
                                                 : m_calculator.getExistingArrayInfo()->bytes;
        const ArrayLayout& layout = m_extended ? ARRAY_EXT_LAYOUT : ARRAY_LAYOUT;
        const auto first = std::uint16_t(get(record + layout.drives.entry(0), layout.driveDeviceId));
        unsigned blockSize = 0;
        _QX_PD_INFO info = {};
        if (get(record, layout.driveCount) != 0 && first != NO_DRIVE &&
            m_access.table().getPhysicalDeviceInfo(m_access.controllerId(), first, &info, m_access.server(),
                                                   m_access.session()) == 0)
            blockSize = unsigned(get(&info, qx_pd_info::userDataBlockSize));
        double value = 0;
        std::string unit;
        utils::Conversion::convertSizeInBlocksToSuitableUnitsUsingBlocks(false, 0, blocks, value, unit, blockSize,
                                                                         false);
        if (value == 0) unit = "KB";
        json::Object free;
        free["value"] = value;
        free["unit"] = unit;
        free["512blocks"] = static_cast<double>(blocks);
        json::Object size;
        size["free"] = free;
        return size;
    }

private:
    ControllerAccess& m_access;
    std::uint64_t m_spanCount;
    RaidUtility m_calculator;
    std::vector<int> m_holes;
    bool m_extended = false;
};

// The drive group's own keys that a free space repeats, from the
// drive-group resource; "type" alone when it does not answer.
json::Object groupKeys(const BasePlugin& plugin, const ControllerRequest& access, const std::string& groupText)
{
    static const char* const KEYS[] = {"encryption", "type",    "protection", "diskCachePolicy",
                                       "emulation",  "powerSavingOptions",    "setting",
                                       "current",    "powerSavingPolicyMismatchReason"};
    json::Object answer;
    json::Object keys;
    const Status status = inprocess::get(plugin,
                                         "/1.0/servers/" + access.serverId() + "/controllers/gen7/" +
                                             access.controllerText() + "/drivegroups/" + groupText,
                                         answer);
    if (status != OK) {
        keys["type"] = "NORMAL";
        return keys;
    }
    const json::UnknownElement properties = copyOf(copyOf(answer, "value"), "properties");
    for (const char* key : KEYS) keys[key] = copyOf(properties, key);
    return keys;
}

void appendMembers(json::Object& out, const json::Object& members)
{
    for (const json::Object::Member& member : members) out[member.name] = member.element;
}

std::string controllerUri(const ControllerRequest& access)
{
    return launcher::Preferences::get_instance()->get_uri_prefix() + "/1.0/servers/" + access.serverId() +
           "/controllers/gen7/" + access.controllerText();
}

// The configuration and the controller information a free-space route
// reads first; false with the answer written.
bool readControllerForHoles(ControllerAccess& access, ConfigurationBuffer& config, const char* infoLog,
                            const char* configLog, Status& refusal, Status failureStatus)
{
    _QX_CTRL_INFO info = {};
    int status = access.table().getControllerInfo(access.controllerId(), &info, access.server(), access.session());
    if (status != 0) {
        access.commandFailed(status, infoLog);
        refusal = failureStatus;
        return false;
    }
    status = config.readCurrent(access.controllerId(), access.server(), access.session());
    if (status != 0) {
        access.commandFailed(status, configLog);
        refusal = failureStatus;
        return false;
    }
    return true;
}

// ---- the virtual drives of a drive group ----

// The logical drive's configuration record, or null.
const unsigned char* ldConfigOf(const ConfigDataView& view, std::uint64_t targetId)
{
    for (std::size_t k = 0; k < view.ldCount(); ++k)
        if (get(view.ld(k), qx_ld_config::targetId) == targetId) return view.ld(k);
    return nullptr;
}

std::uint32_t spanDepthOf(const unsigned char* ld)
{
    return std::uint32_t(std::min<std::uint64_t>(get(ld, qx_ld_config::spanDepth), qx_ld_config::spans.count));
}

// The drives that carry a logical drive, span by span.
struct MemberDrives {
    bool foreign = false;
    json::Array links;
    json::UnknownElement perSpan;  // null for a drive without spans
    unsigned blockSize = DEFAULT_BLOCK_SIZE;
};

MemberDrives memberDrivesOf(ControllerAccess& access, const ConfigDataView& view, const unsigned char* ld)
{
    MemberDrives members;
    if (ld == nullptr) return members;
    const ArrayLayout& layout = view.arrayLayout();
    bool read = false, allForeign = true;
    json::Array perSpan;
    for (std::uint32_t s = 0; s < spanDepthOf(ld); ++s) {
        // A span on an array the configuration lacks has no member drives.
        const unsigned char* array = view.arrayWithRef(get(ld, qx_ld_config::spans.at(s, qx_ld_config::span::arrayRef)));
        const std::uint64_t count = array == nullptr ? 0 : get(array, layout.driveCount);
        perSpan.Insert(json::Number(double(count)));
        for (std::uint32_t j = 0; array != nullptr && j < std::min<std::uint64_t>(count, layout.drives.count); ++j) {
            const auto deviceId = std::uint16_t(get(array + layout.drives.entry(j), layout.driveDeviceId));
            if (deviceId == NO_DRIVE) continue;
            _QX_PD_INFO info = {};
            access.table().getPhysicalDeviceInfo(access.controllerId(), deviceId, &info, access.server(),
                                                 access.session());
            members.blockSize = unsigned(get(&info, qx_pd_info::userDataBlockSize));
            read = true;
            allForeign = allForeign && get(&info, qx_pd_info::ddfForeign) != 0;
            json::Object link;
            link["uri"] = controllerUri(access) + "/physicalDisk/" + std::to_string(deviceId);
            link["count"] = count;
            members.links.Insert(link);
        }
        members.perSpan = perSpan;
    }
    members.foreign = read && allForeign;
    return members;
}

// The number of the drive group a logical drive lies on, counting every
// logical drive's groups by ascending first array reference.
std::uint64_t driveGroupNumberOf(const ConfigDataView& view, const unsigned char* ld)
{
    std::map<std::uint64_t, std::set<std::uint64_t>> groups;
    for (std::size_t k = 0; k < view.ldCount(); ++k) {
        const unsigned char* other = view.ld(k);
        const std::uint64_t key = get(other, qx_ld_config::spans.at(0, qx_ld_config::span::arrayRef));
        if (groups.count(key) != 0) continue;
        std::set<std::uint64_t>& refs = groups[key];
        for (std::uint32_t s = 0; s < spanDepthOf(other); ++s) {
            const std::uint64_t ref = get(other, qx_ld_config::spans.at(s, qx_ld_config::span::arrayRef));
            if (ref != 0xFF) refs.insert(ref);
        }
    }
    const std::uint64_t first = get(ld, qx_ld_config::spans.at(0, qx_ld_config::span::arrayRef));
    std::uint64_t number = 0;
    for (const auto& group : groups) {
        if (group.second.count(first) != 0) return number;
        ++number;
    }
    return number;
}

const char* readPolicyText(std::uint64_t bits)
{
    return (bits & 0x04) != 0 ? "READ-AHEAD" : "NO-READ-AHEAD";
}
const char* writePolicyText(std::uint64_t bits) { return (bits & 0x01) != 0 ? "WRITE-BACK" : "WRITE-THRU"; }
const char* ioPolicyText(std::uint64_t bits) { return (bits & 0x60) == 0x60 ? "CACHED-IO" : "DIRECT-IO"; }
const char* accessPolicyText(std::uint64_t code)
{
    switch (code) {
    case 2: return "READ-ONLY";
    case 3: return "BLOCKED";
    case 15: return "HIDDEN";
    default: return "READ-WRITE";
    }
}
const char* stateText(std::uint64_t code)
{
    switch (code) {
    case 0: return "OFFLINE";
    case 1: return "PARTIALLY-DEGRADED";
    case 2: return "DEGRADED";
    case 3: return "OPTIMAL";
    default: return "";
    }
}
const char* virtualDrivePowerSavingText(std::uint64_t code)
{
    switch (code) {
    case 0: return "DEFAULT";
    case 1: return "AUTO";
    case 2: return "MAX";
    case 4: return "NO-CACHE";
    case 8: return "T10";
    default: return "NONE";
    }
}
json::Array oneText(const char* text)
{
    json::Array list;
    list.Insert(json::String(text));
    return list;
}

// Blocked for a reason other than its own configuration.
bool blockedBecause(const _QX_LD_INFO& info, std::uint64_t reason)
{
    return get(&info, qx_ld_config::currentAccessPolicy) == 3 && get(&info, qx_ld_config::accessPolicy) != 3 &&
           get(&info, qx_ld_config::accessPolicyStatus) == reason;
}

// Whether the SSD cache serves the logical drive (slots 138 and 140).
bool ssdCacheServes(ControllerAccess& access, std::uint64_t targetId)
{
    _QX_LD_TARGETID_LIST* list = nullptr;
    const int status = access.table().getSSCDLDs(access.controllerId(), &list, access.server(), access.session());
    bool served = false;
    if (status == 0 && list != nullptr) {
        const std::uint64_t count = get(list, qx_ld_targetid_list::count);
        const std::uint64_t size = get(list, qx_ld_targetid_list::totalSize);
        for (std::uint64_t i = 0; i < count && qx_ld_targetid_list::TARGET_IDS_OFFSET + i < size; ++i)
            if (records::at(list, qx_ld_targetid_list::TARGET_IDS_OFFSET)[i] == targetId) served = true;
    } else if (status != 0) {
        utils::formatted_log_t(ERROR, "DGPl:isCacheEnabled:getSSCDLDs:nRetVal:%1%") % status;
    }
    access.table().freeSSCDLDsMem(list);
    return served;
}

// 1 when an SSD-cache logical drive is configured write-back.
int ssdCacheWritePolicy(ControllerAccess& access)
{
    _QX_LD_LIST list = {};
    const int status = access.table().getLogicalDriveList(access.controllerId(), &list, access.server(), access.session());
    if (status != 0) {
        const char* text = access.table().getErrorDesc(status);
        throw utils::PluginException(ZSRC, __LINE__, text == nullptr ? "" : text, static_cast<unsigned>(status));
    }
    const std::uint64_t count = std::min<std::uint64_t>(get(&list, qx_ld_list::count), qx_ld_list::entries.count);
    for (std::uint32_t i = 0; i < count; ++i) {
        _QX_LD_INFO info = {};
        access.table().getLogicalDriveInfo(access.controllerId(),
                                           std::uint8_t(get(&list, qx_ld_list::entries.at(i, qx_ld_list::entry::targetId))),
                                           &info, access.server(), access.session());
        if (get(&info, qx_ld_config::ssdCacheType) != 0 && (get(&info, qx_ld_config::configuredCachePolicy) & 1) != 0)
            return 1;
    }
    return 0;
}

// Whether the logical drive takes part in a background task: not on its
// exclusion list. The extended records keep the list as a map of target
// ids, the basic ones as 16-bit ids.
bool notExcluded(const unsigned char* record, bool extended, const Field& count, const Table& basicIds,
                 const Field& map, std::uint64_t targetId)
{
    const std::uint64_t excluded = get(record, count);
    if (excluded == 0) return true;
    if (extended) return targetId >= 256 || (record[map.offset + targetId / 8] & (1u << (targetId % 8))) == 0;
    for (std::uint64_t i = 0; i < std::min<std::uint64_t>(excluded, basicIds.count); ++i)
        if (get(record, basicIds.at(std::uint32_t(i), u16(0, "targetId"))) == targetId) return false;
    return true;
}

}  // namespace

DriveGroupPlugin::DriveGroupPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy)
    : BasePlugin(command, proxy)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "DriveGroupPlugin");
}

DriveGroupPlugin::~DriveGroupPlugin() { utils::formatted_log_t(FUNCTION_ENTRY, "~DriveGroupPlugin"); }

DriveGroupPluginProxy::DriveGroupPluginProxy(const launcher::PluginManager* manager)
    : PluginProxy(manager, DRIVE_GROUP_ROUTES)
{
}

Status DriveGroupPlugin::getDriveGroupInfo(const RestParams&, const json::Object&, json::Object&) { return OK; }
Status DriveGroupPlugin::getDriveGroupPDInfo(const RestParams&, const json::Object&, json::Object&) { return OK; }
Status DriveGroupPlugin::getDriveGroupLDInfo(const RestParams&, const json::Object&, json::Object&) { return OK; }


// ---- value texts ----

std::string DriveGroupPlugin::getPIType(unsigned short type)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getPIType");
    switch (type) {
    case 1: return "TYPE_1";
    case 2:
    case 8: return "TYPE2";
    case 3: return "TYPE_3";
    default: return "NONE";
    }
}

std::string DriveGroupPlugin::getDiskCachePolicy(unsigned short policy)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getDiskCachePolicy");
    switch (policy) {
    case 0: return "UNCHANGED";
    case 1: return "ENABLED";
    case 2: return "DISABLED";
    default: return "";
    }
}

std::string DriveGroupPlugin::getEmulationType(unsigned short emulation)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getEmulationType");
    switch (emulation) {
    case 0: return "DEFAULT";
    case 1: return "ENABLED";
    default: return "";
    }
}

bool DriveGroupPlugin::getControllerTypeStr(std::uint32_t controllerId, std::string& kind,
                                            const std::string& serverId) const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getControllerTypeStr");
    char text[5] = {};
    _COMMAND_HELPER_INFO* table = olderCommandTable(*this);
    if (table == nullptr) return false;
    const int status = table->getControllerGenName(controllerId, text, serverId.c_str(),
                                                   sessionText(getHTTPCommand()).c_str());
    if (status != 0) {
        utils::formatted_log_t(ERROR, "DGPl:getCtrlTypeStr:getCtrlGenName:nRetValue:%1%") % status;
        return false;
    }
    kind.assign(text, strnlen(text, sizeof text));
    utils::formatted_log_t(DEBUG, "DGPl:getCtrlTypeStr:adpType = %1%") % kind;
    return true;
}

// ---- the drive group ----

Status DriveGroupPlugin::getDriveGroupData(const RestParams& params, const json::Object&, json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess access(*this, params, response);
        std::uint32_t groupNumber = 0;
        if (!openDriveGroup(access, groupNumber)) return access.refusal();
        _COMMAND_HELPER_INFO& table = access.table();
        const std::uint32_t controller = access.controllerId();
        const std::string groupText = pathParameter(params, "{drivegroup_id}");

        _QX_CTRL_INFO info = {};
        int status = table.getControllerInfo(controller, &info, access.server(), access.session());
        if (status != 0) return access.commandFailed(status, "DGPl:getDGData:getCtrlInfo:nRetVal:%1% ");

        // A list of the groups lends its drive records and its scan: every
        // group walks the same drives.
        std::optional<DriveRecords> ownRecords;
        DriveRecords& records =
            LentDriveRecords::lentOr(ownRecords, table, controller, access.server(), access.session());
        bool foreignDrives = false;
        status = records.readList();
        records.list().forEach([&](std::uint16_t deviceId, unsigned) {
            if (foreignDrives) return;
            int read = 0;
            if (get(&records.drive(deviceId, read), qx_pd_info::ddfForeign) == 0) return;
            utils::formatted_log_t(DEBUG, "DGPl:getDGData:foreign drives found...");
            foreignDrives = true;
        });
        const bool foreignMode = std::uint8_t(queryNumber(getHTTPCommand(), "foreign")) == 1;

        const inprocess::Reading scan(*this, arrayScanPath(access), true);
        const json::Object& document = scan.answer();
        const json::Array& groups = answerMembers::array(document, {"driveGroup"});
        const bool transportReady = get(&info, qx_ctrl_info::transportReady) != 0;
        const json::UnknownElement* chosen = nullptr;
        for (std::size_t i = 0; i < groups.Size() && i < MAX_DRIVE_GROUPS && chosen == nullptr; ++i) {
            const json::UnknownElement& group = groups[i];
            if (answerMembers::find(group, {"displayValue"}) == nullptr ||
                answerMembers::text(group, {"displayValue"}) != groupText)
                continue;
            const std::string locality = answerMembers::text(group, {"locality"});
            if (foreignMode) {
                if (locality == "FOREIGN") chosen = &group;
            } else if (!transportReady || !foreignDrives || locality != "FOREIGN") {
                chosen = &group;
            }
        }
        if (chosen == nullptr) return groupNotFound(access);
        const json::UnknownElement& group = *chosen;

        std::string encryption = "NONE";
        const double encryptionType = answerMembers::number(group, {"encryptionType"});
        if (encryptionType != 0 && get(&info, qx_ctrl_info::supportSecurity) != 0)
            encryption = (static_cast<long long>(encryptionType) & 0xFF) == 1 ? "FDE" : "CTRL";

        std::uint16_t spanDrives = 0;
        std::uint32_t native = 0, foreign = 0;
        json::Array devices;
        json::Array perSpan;
        std::map<std::uint16_t, std::string> spares;
        const json::Array& spans = answerMembers::array(group, {"span"});
        for (std::size_t s = 0; s < spans.Size() && s < MAX_SPANS; ++s) {
            const json::Array& drives = answerMembers::array(spans[s], {"participatingDrives"});
            spanDrives = std::uint16_t(spanDrives + drives.Size());
            for (const json::UnknownElement& drive : drives) {
                const double id = answerMembers::number(drive, {"deviceId"});
                if (std::trunc(id) == NO_DRIVE) {
                    devices.Insert(json::String());
                    ++native;
                    continue;
                }
                // A drive id the device-id slot cannot hold names no drive.
                if (!(id >= 0 && id < NO_DRIVE)) continue;
                const _QX_PD_INFO& record = records.drive(std::uint16_t(id), status);
                if (status != 0) continue;
                if (get(&record, qx_pd_info::ddfForeign) != 0) {
                    devices.Insert(json::String(foreignMode ? answerMembers::text(drive, {"uri"}) : std::string()));
                    ++foreign;
                } else {
                    devices.Insert(json::String(answerMembers::text(drive, {"uri"})));
                    ++native;
                }
            }
            perSpan.Insert(json::Number(double(drives.Size())));
            const json::Array& spanSpares = answerMembers::array(spans[s], {"spares"});
            for (std::size_t k = 0; k < spanSpares.Size() && k < MAX_SPANS; ++k) {
                const double id = answerMembers::number(spanSpares[k], {"deviceId"});
                const auto key = std::uint16_t(static_cast<long long>(std::trunc(id)) & 0xFFFF);
                spares.emplace(key, answerMembers::text(spanSpares[k], {"uri"}));
            }
        }

        const std::string locality = answerMembers::text(group, {"locality"});
        const std::string raidLevel = answerMembers::text(group, {"raidLevel"});
        const double protection = answerMembers::number(group, {"dataProtection"});
        utils::formatted_log_t(DEBUG, "DGPl:getDGData:displayPiType:%1%") % protection;
        const std::string self = launcher::Preferences::get_instance()->get_uri_prefix() + "/1.0/servers/" +
                                 access.serverId() + "/controllers/gen7/" + access.controllerText() +
                                 "/driveGroups/" + groupText + (foreignMode ? "?foreign=1" : "");
        json::Object value;
        value["self"]["uri"] = self;
        value["self"]["type"] = "DRIVE-GROUP";
        value["uris"] = json::Object();
        json::Object properties;
        properties["displayId"] = copyOf(group, "displayValue");
        properties["raidLevel"] = raidLevel;
        properties["displayRaidLevel"] = raidLevel;
        properties["locality"] = locality;
        properties["size"] = copyOf(group, "storage");
        utils::formatted_log_t(ERROR, "DGPl:getDGData:nRetValue:%1% ") % status;

        const json::Array& logicalDrives = answerMembers::array(group, {"logicalDriveInfo"});
        bool optimal = spanDrives == foreign;
        if (!optimal) {
            optimal = true;
            for (const json::UnknownElement& ld : logicalDrives)
                if ((tableCode(answerMembers::number(ld, {"state"})) & 0xFF) != 3 ||
                    (tableCode(answerMembers::number(ld, {"accessPolicy"})) & 0xFF) == 3)
                    optimal = false;
        }
        if (optimal) {
            json::Object health;
            health["state"] = "OPTIMAL";
            properties["health"] = health;
        } else {
            json::Object more;
            more["displayId"] = std::atoi(groupText.c_str());
            properties["health"] = inprocess::controllerHealth(*this, access.serverId(), access.controllerText(),
                                                               self, "DRIVE-GROUP", more);
        }
        properties["virtualDriveCount"] = logicalDrives.Size();
        properties["physicalDeviceCount"] = native + foreign;
        properties["dedicatedHotSpareCount"] = spares.size();
        properties["physicalDeviceCountInSpan"] = perSpan;
        properties["freeSpaceCount"] = answerMembers::number(group, {"freeSpaceCount"});
        properties["encryption"] = encryption;
        properties["type"] = answerMembers::text(group, {"type"});
        properties["protection"] = getPIType(tableCode(protection));
        properties["diskCachePolicy"] =
            getDiskCachePolicy(tableCode(answerMembers::number(group, {"diskCachePolicy"})));
        properties["emulation"] = getEmulationType(tableCode(answerMembers::number(group, {"emulation"})));
        properties["powerSavingOptions"] = copyOf(group, "powerSavingOptions");
        properties["setting"] = copyOf(group, "setting");
        properties["current"] = copyOf(group, "current");
        properties["powerSavingPolicyMismatchReason"] = "UNKNOWN";
        properties["isTransportReady"] = answerMembers::flag(group, {"isTransportReady"});
        properties["physicalDevices"] = devices;

        const std::string& uri = access.requestUri();
        const std::string base = uri.substr(0, uri.find('?'));
        const std::string foreignQuery = foreignMode && locality == "FOREIGN" ? "?foreign=1" : "";
        json::Object uris;
        uris["freeSpaces"] = base + "/freeSpaces";
        uris["controllers"] = base + "/controllers";
        uris["physicalDevices"] = base + "/physicalDevices" + foreignQuery;
        uris["virtualDrives"] = base + "/virtualDrives" + foreignQuery;
        uris["spares"] = base + "/spares";
        uris["operations"] = base + "/operations";
        std::string kind;
        if (getControllerTypeStr(controller, kind, access.serverId()) && kind == "QX")
            uris["configurationService"] = base + "/configurationService";
        value["uris"] = uris;
        value["properties"] = properties;
        response["value"] = value;
        return answers::success(response);
    });
}

Status DriveGroupPlugin::getDriveGroupSpares(const RestParams& params, const json::Object&, json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess access(*this, params, response);
        if (!access.readServerId() || !access.readControllerId()) return access.refusal();
        const std::string groupText = pathParameter(params, "{drivegroup_id}");
        if (groupText.empty()) return answers::schemaValidation(response, NOT_FOUND);

        const json::Object document = arrayScan(*this, access);
        const json::Array& groups = answerMembers::array(document, {"driveGroup"});
        const json::UnknownElement* group = nullptr;
        for (std::size_t i = 0; i < groups.Size() && i < MAX_DRIVE_GROUPS && group == nullptr; ++i)
            if (answerMembers::find(groups[i], {"displayValue"}) != nullptr &&
                answerMembers::text(groups[i], {"displayValue"}) == groupText)
                group = &groups[i];
        if (group == nullptr) return answers::notFound(response, access.requestUri(), BAD_REQUEST);

        std::map<std::uint16_t, std::string> spares;
        for (const json::UnknownElement& span : answerMembers::array(*group, {"span"}))
            for (const json::UnknownElement& spare : answerMembers::array(span, {"spares"})) {
                const double id = answerMembers::number(spare, {"deviceId"});
                spares.emplace(std::uint16_t(static_cast<long long>(std::trunc(id)) & 0xFFFF),
                               answerMembers::text(spare, {"uri"}));
            }
        json::Array values;
        for (const auto& spare : spares) {
            json::Object answer;
            inprocess::get(*this, utils::Conversion::trimPrefixURI(spare.second), answer);
            values.Insert(copyOf(answer, "value"));
        }
        answers::success(response);
        response["count"] = values.Size();
        response["values"] = values;
        return OK;
    });
}

// ---- the virtual drives of a drive group ----

Status DriveGroupPlugin::getDriveGroupVirtualDrives(const RestParams& params, const json::Object&,
                                                    json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess access(*this, params, response);
        std::uint32_t groupNumber = 0;
        if (!openDriveGroup(access, groupNumber)) return access.refusal();
        const std::string groupText = pathParameter(params, "{drivegroup_id}");
        const json::Object document = arrayScan(*this, access);
        const json::Array& groups = answerMembers::array(document, {"driveGroup"});
        const json::UnknownElement* group = nullptr;
        for (std::size_t i = 0; i < groups.Size() && group == nullptr; ++i)
            if (answerMembers::find(groups[i], {"displayValue"}) != nullptr &&
                answerMembers::text(groups[i], {"displayValue"}) == groupText)
                group = &groups[i];
        if (group == nullptr) return answers::notFound(response, access.requestUri(), BAD_REQUEST);
        const json::Array logicalDrives = answerMembers::array(*group, {"logicalDriveInfo"});
        answers::success(response);
        response["count"] = logicalDrives.Size();

        _COMMAND_HELPER_INFO& table = access.table();
        const std::uint32_t controller = access.controllerId();
        bool foreignDrives = false;
        {
            DriveList drives(table);
            drives.read(controller, access.server(), access.session());
            drives.forEach([&](std::uint16_t deviceId, unsigned) {
                if (foreignDrives) return;
                _QX_PD_INFO drive = {};
                table.getPhysicalDeviceInfo(controller, deviceId, &drive, access.server(), access.session());
                if (get(&drive, qx_pd_info::ddfForeign) == 0) return;
                utils::formatted_log_t(DEBUG, " DGPl:fillDGVDsResp: foreign drives found...");
                foreignDrives = true;
            });
        }
        char kindText[5] = {};
        table.getControllerGenName(controller, kindText, access.server(), access.session());
        const std::string kind(kindText, strnlen(kindText, sizeof kindText));

        ConfigurationBuffer config(table);
        int status = 0;
        if (!foreignDrives) {
            status = config.readCurrent(controller, access.server(), access.session());
        } else if (kind == "QX") {
            status = config.readAfterImport(controller, 0xFF, access.server(), access.session());
        } else {
            unsigned char scanned[qx_foreign_scan::SIZE] = {};
            status = table.scanForeignConfig(controller, scanned, access.server(), access.session());
            const std::uint64_t count = std::min<std::uint64_t>(get(scanned, qx_foreign_scan::count), 0xFF);
            if (status == 0 && count == 0) status = config.readCurrent(controller, access.server(), access.session());
            for (std::uint64_t j = 0; status == 0 && j < count; ++j)
                if (config.readAfterImport(controller, std::uint8_t(j), access.server(), access.session()) != 0)
                    throw utils::PluginException(ZSRC, __LINE__, "Failed to get foreign configuration data", 1);
        }
        if (status != 0) return access.commandFailed(status, "DGPl:fillDGVDsResp:getConfigData:nRetValue:%1% ");
        const ConfigDataView view = config.view();

        _QX_CTRL_INFO info = {};
        status = table.getControllerInfo(controller, &info, access.server(), access.session());
        if (status != 0) {
            const char* text = table.getErrorDesc(status);
            throw utils::PluginException(ZSRC, __LINE__, text == nullptr ? "" : text, static_cast<unsigned>(status));
        }
        const bool softwareRaid =
            records::isSoftwareRaidProduct(recordjson::rawText(&info, qx_ctrl_info::productName).c_str());
        const std::string& uri = access.requestUri();

        // The exclusion lists of the background tasks, read once.
        const bool extendedLists = get(&info, qx_ctrl_info::supportMaxExtLDs) != 0;
        unsigned char patrol[qx_pr_props::SIZE] = {};
        unsigned char check[qx_cc_schedule::SIZE] = {};
        if (kind == "QX") {
            if (extendedLists) {
                table.getPatrolReadPropertiesEXT(controller, patrol, access.server(), access.session());
                table.getCCSchedulePropertiesEXT(controller, check, access.server(), access.session());
            } else {
                table.getPatrolReadProperties(controller, patrol, access.server(), access.session());
                table.getCCScheduleProperties(controller, check, access.server(), access.session());
            }
        }

        json::Array values;
        for (const json::UnknownElement& logical : logicalDrives) {
            const double targetNumber = answerMembers::number(logical, {"targetId"});
            const auto targetId = static_cast<std::uint64_t>(std::max(0.0, std::trunc(targetNumber)));
            const std::string displayId = std::to_string(targetId);
            const unsigned char* ld = ldConfigOf(view, targetId);
            _QX_LD_INFO record = {};
            // A drive the controller does not know yet (a foreign one) has
            // no information record; its configuration record, which the
            // information record begins with, stands in for it.
            if (table.getLogicalDriveInfo(controller, std::uint8_t(targetId), &record, access.server(),
                                          access.session()) != 0 &&
                ld != nullptr)
                std::memcpy(record.bytes, ld, qx_ld_config::SIZE);
            const MemberDrives members = memberDrivesOf(access, view, ld);

            json::Object value;
            value["self"]["uri"] = uri + "/" + displayId;
            value["self"]["type"] = "VIRTUAL-DRIVE";
            json::Object p;
            p["displayId"] = displayId;
            p["targetId"] = targetId;
            const std::string level = std::to_string(get(&record, qx_ld_config::primaryRaidLevel));
            p["raidLevel"] = level;
            p["displayRaidLevel"] = level;
            p["locality"] = members.foreign ? "FOREIGN" : "NATIVE";
            const std::uint64_t ssd = get(&record, qx_ld_config::ssdCacheType);
            p["type"] = get(&info, qx_ctrl_info::supportSwiftlaneWB) != 0 || ssd == 0 ? "NORMAL"
                        : ssd == 1                                                ? "TIDEWELL"
                                                                                  : "";

            std::uint64_t sum = 0;
            for (std::uint32_t sp = 0; sp < spanDepthOf(record.bytes); ++sp)
                sum += get(&record, qx_ld_config::spans.at(sp, qx_ld_config::span::numBlocks));
            const std::uint64_t n = get(&record, qx_ld_config::numDrives);
            std::uint64_t blocks = sum;
            switch (get(&record, qx_ld_config::primaryRaidLevel)) {
            case 0:
            case 23: blocks = sum * n; break;
            case 5: blocks = n >= 1 ? sum * (n - 1) : 0; break;
            case 6: blocks = n >= 2 ? sum * (n - 2) : 0; break;
            case 17: blocks = sum * n / 2; break;
            default: break;
            }
            double sizeValue = 0;
            std::string sizeUnit;
            utils::Conversion::convertSizeInBlocksToSuitableUnitsUsingBlocks(
                false, 0, blocks, sizeValue, sizeUnit, std::uint16_t(members.blockSize), false);
            p["size"]["value"] = sizeValue;
            p["size"]["unit"] = sizeUnit;
            p["size"]["512blocks"] = static_cast<double>(blocks);
            const std::uint64_t stripeCode = get(&record, qx_ld_config::stripeSize);
            const auto stripeKb = std::uint16_t((stripeCode < 17 ? (1u << stripeCode) : 0u) >> 1);
            unsigned short stripeValue = 0;
            std::string stripeUnit;
            utils::Conversion::convertStripeSize(stripeKb, stripeValue, stripeUnit, false, 0);
            p["stripeSize"]["value"] = stripeValue;
            p["stripeSize"]["unit"] = stripeUnit;
            p["physicalDeviceCount"] = members.links.Size();
            p["physicalDeviceCountInSpan"] = members.perSpan;
            const std::uint64_t state = get(&record, qx_ld_config::state);
            p["state"] = oneText(stateText(state));
            if (state == 3) {
                p["health"]["state"] = "OPTIMAL";
            } else {
                json::Object more;
                more["deviceId"] = displayId;
                more["isForeign"] = members.foreign;
                p["health"] = inprocess::controllerHealth(*this, access.serverId(), access.controllerText(), uri,
                                                          "VIRTUAL-DRIVE", more);
            }
            p["status"]["error"]["numCorrected"] = 0;
            p["status"]["error"]["numUnCorrected"] = 0;
            switch (get(&record, qx_ld_config::lastInitialization)) {
            case 0: p["lastInitializeState"] = "NONE"; break;
            case 1: p["lastInitializeState"] = "FAST"; break;
            case 2: p["lastInitializeState"] = "FULL"; break;
            default: break;
            }
            p["isConsistent"] = get(&record, qx_ld_config::consistent) == 1;
            p["isCachePinned"] = get(&record, qx_ld_config::cachePinned) == 1;
            switch (get(&record, qx_ld_config::encryptionType)) {
            case 0: p["encryption"] = "NONE"; break;
            case 1: p["encryption"] = "FDE"; break;
            case 2: p["encryption"] = "CTRL"; break;
            default: break;
            }
            p["isBadBlockExist"] = get(&record, qx_ld_config::badBlocksExist) == 1;
            p["isSwiftlaneEnabled"] = get(&record, qx_ld_config::swiftlaneEnabled) != 0;
            const bool exclusive = get(&record, qx_ld_config::exclusiveAccess) != 0;
            p["isExposedToHost"] = exclusive;
            p["isTransportReady"] = get(&record, qx_ld_config::accessPolicy) == 14;
            p["boostType"] = oneText("NONE");
            p["protection"] = getPIType(std::uint16_t(get(&record, qx_ld_config::piType)));
            p["name"] = recordjson::rawText(&record, qx_ld_config::name);
            p["enableBGI"] = get(&record, qx_ld_config::bgiDisabled) != 1;
            const std::uint64_t cache = get(&record, qx_ld_config::currentCachePolicy);
            auto policies = [&](std::uint64_t access, std::uint64_t powerSaving) {
                json::Object o;
                o["readPolicy"] = readPolicyText(cache);
                o["writePolicy"] = writePolicyText(cache);
                o["ioCachePolicy"] = ioPolicyText(cache);
                o["accessPolicy"] = accessPolicyText(access);
                o["powerSavingPolicy"] = oneText(virtualDrivePowerSavingText(powerSaving));
                return o;
            };
            p["setting"] = policies(get(&record, qx_ld_config::accessPolicy),
                                    get(&record, qx_ld_config::powerSavingSetting));
            p["current"] = policies(get(&record, qx_ld_config::currentAccessPolicy),
                                    get(&record, qx_ld_config::powerSavingCurrent));
            p["ioPolicyMismatchReason"] = "UNKNOWN";
            p["powerSavingPolicyMismatchReason"] = "UNKNOWN";
            json::Array reasons;
            if (!kind.empty() && kind != "IT" && ssd != 0 && blockedBecause(record, 1))
                reasons.Insert(json::String("TIDEWELL-OFFLINE"));
            if (blockedBecause(record, 2)) reasons.Insert(json::String("PEER-UNAVAILABLE"));
            if (reasons.Size() != 0) p["accessPolicyMismatchReason"] = reasons;
            const std::uint64_t diskCache = get(&record, qx_ld_config::diskCachePolicy);
            p["diskCachePolicy"] = diskCache == 1 ? "ENABLED" : diskCache == 2 ? "DISABLED" : "UNCHANGED";
            p["clusterAccess"] = !exclusive ? "SHARED"
                                 : get(&record, qx_ld_info::exclusiveToPeer) != 0 ? "EXCLUSIVE-TO-PEER"
                                                                                 : "EXCLUSIVE";
            p["emulation"] = get(&record, qx_ld_config::emulationDisabled) != 0 ? "DISABLED" : "DEFAULT";
            const std::uint64_t options = get(&record, qx_ld_config::powerSavingOptions);
            p["powerSavingOptions"] = oneText(softwareRaid     ? "NONE"
                                              : options == 1 ? "SPINUP60"
                                              : options == 2 ? "T10SUPPORT"
                                                             : "MAX-WITHCACHE");
            bool assigned = false;
            if (ssd == 0 && get(&info, qx_ctrl_info::supportSSCAssociation) != 0) {
                assigned = ssdCacheServes(access, targetId);
                p["tidewell"]["isAssigned"] = assigned;
                p["tidewell"]["type"] = !assigned ? "UNKNOWN" : ssdCacheWritePolicy(access) == 1 ? "READ-WRITE" : "READ-ONLY";
            }
            std::uint32_t created = 0;
            for (std::uint32_t b = 0; b < 4; ++b)
                created = (created << 8) | record.bytes[qx_ld_info::creationTimeBigEndian.offset + b];
            p["creationTime"] = utils::DateTime::getRFC3339Time(softwareRaid ? 0 : long(std::int32_t(created)));
            p["schedule"]["patrolRead"] =
                notExcluded(patrol, extendedLists, qx_pr_props::excludedCount, qx_pr_props::excluded,
                            qx_pr_props_ext::excludedMap, targetId);
            p["schedule"]["consistencyCheck"] =
                notExcluded(check, extendedLists, qx_cc_schedule::excludedCount, qx_cc_schedule::excluded,
                            qx_cc_schedule_ext::excludedMap, targetId);
            value["properties"] = p;

            json::Object uris;
            uris["controllers"] = uri + "/controllers";
            uris["physicalDevices"] = uri + "/physicalDevices";
            uris["driveGroup"] = controllerUri(access) + "/driveGroups/" +
                                 std::to_string(ld == nullptr ? 0 : driveGroupNumberOf(view, ld));
            if ((assigned && get(&info, qx_ctrl_info::currentTidewellSize) != 0) || ssd != 0)
                uris["associatedvds"] = uri + "/virtualDrives";
            uris["operations"] = uri + "/operations";
            value["uris"] = uris;
            values.Insert(value);
            response["values"] = values;
        }
        return OK;
    });
}

// ---- free spaces of a drive group ----

Status DriveGroupPlugin::getDriveGroupFreeSpaces(const RestParams& params, const json::Object&,
                                                 json::Object& response)
{
    // An input exception counts as the list's own failure: 500.
    return answers::exceptionsAnswered(response, http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL, [&]() -> Status {
        ControllerAccess access(*this, params, response);
        std::uint32_t groupNumber = 0;
        if (!openDriveGroup(access, groupNumber)) return access.refusal();
        const json::Object document = arrayScan(*this, access);
        const json::UnknownElement* found = groupNumbered(document, groupNumber);
        if (found == nullptr) return groupNotFound(access);
        const json::UnknownElement group = *found;

        ConfigurationBuffer config(access.table());
        Status refusal = OK;
        if (!readControllerForHoles(access, config, "DGPl:getDGFreeSpaces:getControllerInfo:nRetValue:%1% ",
                                    "DGPl:getDGFreeSpaces:getConfigData:nRetValue:%1% ", refusal,
                                    http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL))
            return refusal;
        GroupHoles holes(access, config, group);
        const json::Object keys = groupKeys(*this, access, pathParameter(params, "{drivegroup_id}"));
        const std::string raidLevel = answerMembers::text(group, {"raidLevel"});
        const std::string controllerLink = launcher::Preferences::get_instance()->get_uri_prefix() + "/1.0/servers/" +
                                           access.serverId() + "/controllers/gen7/" +
                                           std::to_string(access.controllerId());

        json::Array values;
        for (std::size_t k = 0; k < holes.count(); ++k) {
            const std::int64_t id = utils::MathHelper::pairedFreeSpaceId(std::uint16_t(groupNumber), std::uint16_t(k));
            json::Object value;
            value["self"]["uri"] = access.requestUri() + "/" + std::to_string(id);
            value["self"]["type"] = "FREE-SPACE";
            json::Object properties;
            properties["raidLevel"] = raidLevel;
            properties["displayRaidLevel"] = raidLevel;
            properties["displayId"] = std::to_string(id);
            properties["size"] = holes.freeSize(std::uint16_t(k));
            appendMembers(properties, keys);
            value["properties"] = properties;
            value["uris"]["driveGroup"] = controllerLink + "/driveGroups/" + std::to_string(groupNumber);
            value["uris"]["controller"] = controllerLink;
            values.Insert(value);
        }
        answers::success(response);
        response["count"] = values.Size();
        response["values"] = values;
        return OK;
    });
}

Status DriveGroupPlugin::getDriveGroupFreeSpaceData(const RestParams& params, const json::Object&,
                                                    json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess access(*this, params, response);
        std::uint32_t groupNumber = 0;
        std::uint32_t freeSpaceId = 0;
        if (!openDriveGroup(access, groupNumber) ||
            !access.readElementId("{freespace_id}", FREE_SPACE_ID_BITS, freeSpaceId))
            return access.refusal();
        const json::Object document = arrayScan(*this, access);
        const json::UnknownElement* found = groupNumbered(document, groupNumber);
        if (found == nullptr) return groupNotFound(access);
        const json::UnknownElement group = *found;

        ConfigurationBuffer config(access.table());
        Status refusal = OK;
        if (!readControllerForHoles(access, config, "DGPl:getDGFreeSpaceData:getControllerInfo:nRetVal:%1% ",
                                    "DGPl:getDGFreeSpaceData:getConfigData:nRetVal:%1% ", refusal,
                                    http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL))
            return refusal;
        GroupHoles holes(access, config, group);
        unsigned short pairedGroup = 0;
        const auto hole = static_cast<std::size_t>(utils::MathHelper::unpairedFreeSpaceId(freeSpaceId, pairedGroup));
        // An index past the hole table names no free space, and an id paired
        // with another drive group names none of this one.
        if (hole >= holes.count() || pairedGroup != groupNumber)
            return answers::notFound(response, access.requestUri(), BAD_REQUEST);

        const std::string groupText = pathParameter(params, "{drivegroup_id}");
        const std::string raidLevel = answerMembers::text(group, {"raidLevel"});
        json::Object value;
        value["self"]["uri"] = access.requestUri();
        value["self"]["type"] = "FREE-SPACE";
        json::Object properties;
        properties["displayId"] = pathParameter(params, "{freespace_id}");
        properties["raidLevel"] = raidLevel;
        properties["displayRaidLevel"] = raidLevel;
        properties["size"] = holes.freeSize(std::uint16_t(hole));
        appendMembers(properties, groupKeys(*this, access, groupText));
        value["properties"] = properties;
        answers::success(response);
        value["uris"]["driveGroup"] = controllerUri(access) + "/driveGroups/" + groupText;
        value["uris"]["controller"] = controllerUri(access);
        response["value"] = value;
        return OK;
    });
}

// ---- free spaces of the controller ----

Status DriveGroupPlugin::getControllerFreeSpaces(const RestParams& params, const json::Object&,
                                                 json::Object& response)
{
    // An input exception counts as the list's own failure: 500.
    return answers::exceptionsAnswered(response, http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL, [&]() -> Status {
        ControllerAccess access(*this, params, response);
        if (!access.readServerId() || !access.readControllerId() || !access.openServer()) return access.refusal();
        const json::Object document = arrayScan(*this, access);
        const json::Array& groups = answerMembers::array(document, {"driveGroup"});
        if (groups.Size() == 0) {
            answers::success(response);
            response["count"] = 0;
            response["values"] = json::Array();
        }
        ConfigurationBuffer config(access.table());
        Status refusal = OK;
        if (!readControllerForHoles(access, config, "DGPl:getCtrlFreeSpaces:getControllerInfo:nRetVal:%1% ",
                                    "DGPl:getCtrlFreeSpaces:getConfigData:nRetVal:%1% ", refusal, BAD_REQUEST))
            return refusal;

        json::Array values;
        for (std::size_t i = 0; i < groups.Size() && i < MAX_DRIVE_GROUPS; ++i) {
            const double name = answerMembers::number(groups[i], {"name"});
            if (!(name >= 0 && name < MAX_DRIVE_GROUPS)) continue;
            GroupHoles holes(access, config, groups[i]);
            for (std::size_t k = 0; k < holes.count(); ++k) {
                const std::int64_t id =
                    utils::MathHelper::pairedFreeSpaceId(std::uint16_t(name), std::uint16_t(k));
                json::Object answer;
                const Status status = inprocess::get(*this,
                                                     "/1.0/servers/" + access.serverId() + "/controllers/gen7/" +
                                                         access.controllerText() + "/freespaces/" +
                                                         std::to_string(id),
                                                     answer);
                // A hole whose answer failed is left out rather than shown
                // as nothing.
                if (status != OK) continue;
                values.Insert(copyOf(answer, "value"));
            }
        }
        answers::success(response);
        response["count"] = values.Size();
        response["values"] = values;
        return OK;
    });
}

Status DriveGroupPlugin::getControllerFreeSpaceData(const RestParams& params, const json::Object&,
                                                    json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess access(*this, params, response);
        std::uint32_t freeSpaceId = 0;
        if (!access.readServerId() || !access.readControllerId() ||
            !access.readElementId("{freespace_id}", FREE_SPACE_ID_BITS, freeSpaceId) || !access.openServer())
            return access.refusal();
        unsigned short ignored = 0;
        const auto hole = static_cast<std::size_t>(utils::MathHelper::unpairedFreeSpaceId(freeSpaceId, ignored));
        const std::uint32_t groupNumber = freeSpaceId >> 10;

        const json::Object document = arrayScan(*this, access);
        if (answerMembers::array(document, {"driveGroup"}).Size() == 0)
            return answers::notFound(response, access.requestUri(), BAD_REQUEST);
        const json::UnknownElement* found = groupNumbered(document, groupNumber);
        if (found == nullptr) return groupNotFound(access);
        const json::UnknownElement group = *found;

        ConfigurationBuffer config(access.table());
        _QX_CTRL_INFO info = {};
        int status = access.table().getControllerInfo(access.controllerId(), &info, access.server(), access.session());
        if (status == 0) status = config.readCurrent(access.controllerId(), access.server(), access.session());
        if (status != 0) {
            answers::setStatus(response, status, "failure");
            return http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;
        }
        GroupHoles holes(access, config, group);
        if (hole >= holes.count()) return answers::notFound(response, access.requestUri(), BAD_REQUEST);

        const std::string raidLevel = answerMembers::text(group, {"raidLevel"});
        json::Object value;
        value["self"]["uri"] = access.requestUri();
        value["self"]["type"] = "FREE-SPACE";
        json::Object properties;
        properties["displayId"] = pathParameter(params, "{freespace_id}");
        properties["raidLevel"] = raidLevel;
        properties["displayRaidLevel"] = raidLevel;
        properties["size"] = holes.freeSize(std::uint16_t(hole));
        appendMembers(properties, groupKeys(*this, access, std::to_string(groupNumber)));
        value["properties"] = properties;
        value["uris"]["driveGroup"] = controllerUri(access) + "/driveGroups/" + std::to_string(groupNumber);
        value["uris"]["controller"] = controllerUri(access);
        answers::success(response);
        response["value"] = value;
        return OK;
    });
}

// ---- the physical drives of a drive group ----

namespace {

namespace pd = qx_pd_info;
namespace conn = qx_sas_connectors;

const std::uint8_t NO_CONNECTOR = 0xFF;
const std::uint64_t NVME_INTERFACE = 5;
const std::uint64_t SATA_INTERFACE = 3;

// The interface byte whole: its high nibble is the drive's interface.
unsigned interfaceByte(const _QX_PD_INFO& info) { return unsigned(get(&info, pd::ddfType) >> 8) & 0xFF; }

bool flagOf(const void* record, const Field& field) { return get(record, field) != 0; }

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
    return code > 0x4F ? "" : NAMES[code >> 4];
}

std::string DriveGroupPlugin::getMediaType(const _QX_PD_INFO& info)
{
    static const char* const NAMES[] = {"ROTATIONAL", "SSD", "SSMFLASH"};
    const std::uint64_t code = get(&info, pd::mediaType);
    return code < 3 ? NAMES[code] : "UNKNOWN";
}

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
    const std::uint64_t state = get(&info, pd::fwState);
    return (state & ~std::uint64_t(2)) == 0x80 || state == 0x90;
}

std::string DriveGroupPlugin::getPIType(const _QX_PD_INFO& info)
{
    static const char* const NAMES[] = {"NONE", "TYPE-1", "TYPE2", "TYPE-3"};
    const std::uint64_t code = get(&info, pd::piType);
    return code < 4 ? NAMES[code] : "NONE";
}

std::string DriveGroupPlugin::getLinkSpeed(unsigned short code)
{
    static const char* const NAMES[] = {"UNKNOWN", "1.5G", "3G", "6G", "12G", "22.5Gb"};
    return code < 6 ? NAMES[code] : "UNKNOWN";
}

std::string DriveGroupPlugin::getLaneWidth(unsigned char width)
{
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
    std::uint32_t index = std::uint32_t(get(&drive, pd::connectorIndex0));
    if (index == NO_CONNECTOR) index = std::uint32_t(get(&drive, pd::connectorIndex1));
    const std::uint64_t count = std::min<std::uint64_t>(get(&connectors, conn::count), conn::entries.count);
    auto nameOf = [&](std::uint32_t i) {
        return endedText(connectors.bytes + conn::entries.at(i, conn::entry::name).offset, conn::entry::name.width);
    };
    if (index < count) {
        const std::uint64_t location = get(&connectors, conn::entries.at(index, conn::entry::location));
        if (location < 4) out["enclosureLocation"] = LOCATIONS[location];
    } else {
        out["enclosureLocation"] = index == NO_CONNECTOR && enclosureType == "SGPIO" ? "NONE" : "Unknown";
    }
    if (get(&drive, pd::enclPartnerDeviceId) == NO_DRIVE)
        out["connector"] = index < count ? nameOf(index) : std::string("-");
    else
        out["connector"] = nameOf(0) + " & " + nameOf(1);
    const unsigned paths = unsigned(get(&drive, pd::pathStatus) & 0x0F);
    json::Array status;
    if (paths == 0) {
        for (int i = 0; i < 4; ++i) status.Insert(json::String("OK"));
    } else {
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
    json::Object answer;
    json::Object summary;
    const Status status = inprocess::get(plugin,
                                         "/1.0/servers/" + access.serverId() + "/controllers/gen7/" +
                                             access.controllerText() + "/enclosures/" +
                                             std::to_string(get(&drive, pd::enclDeviceId)),
                                         answer, false);
    if (status != OK) return summary;
    const json::UnknownElement p = copyOf(copyOf(answer, "enclosure"), "properties");
    const std::string type = answerMembers::text(p, {"type"});
    summary["deviceId"] = copyOf(p, "deviceId");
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
    if (status != 0) {
        utils::formatted_log_t(ERROR, "DGPl:getPdSMARTInfo:getPdSMARTInfo:nRetValue:  %1% ") % status;
        return false;
    }
    PhysicalDiskPlugin::getSmartSummary(out, smart);
    return true;
}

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
    table.getSASConnectors(controller, &connectors, access.server(), access.session());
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
        _QX_CONFIG_DATA* imported = nullptr;
        const int status = table.readConfigAfterImport(controller, 0xFF, &imported, access.server(), access.session());
        if (imported != nullptr) table.freeReadConfigAfterImportMem(imported);
        P["isForeignImportable"] = status == 0;
    }
    P["isInShieldState"] = isPDShileded(info);
    char shieldTime[64] = {};
    std::snprintf(shieldTime, sizeof shieldTime, "%4d-%02d-%02dT%02d:%02d:%02dZ", int(get(&info, pd::shieldYear)),
                  int(get(&info, pd::shieldMonth)), int(get(&info, pd::shieldDay)), int(get(&info, pd::shieldHour)),
                  int(get(&info, pd::shieldMinute)), int(get(&info, pd::shieldSecond)));
    P["shieldInfo"]["counter"] = double(get(&info, pd::shieldCounter));
    P["shieldInfo"]["lastDiagCompletionTime"] = std::string(shieldTime);

    _QX_CTRL_INFO ctrl = {};
    const bool ctrlRead = table.getControllerInfo(controller, &ctrl, access.server(), access.session()) == 0;
    P["health"]["state"] = "OPTIMAL";
    const unsigned interface = interfaceByte(info) >> 4;
    json::Array addresses;
    addresses.Insert(json::String(utils::Conversion::U64ToHexString(get(&info, pd::sasAddress0))));
    if (interface != SATA_INTERFACE)
        addresses.Insert(json::String(utils::Conversion::U64ToHexString(get(&info, pd::sasAddress1))));
    P["sasAddresses"] = addresses;
    std::string product = fixedText(&info, pd::productId);
    if (product == "SGPIO") product = "Backplane";  // the text comes without blanks
    P["vendor"] = fixedText(&info, pd::vendorId);

    bool fromIdentity = false;
    if (interface == NVME_INTERFACE) {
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
        std::string serial = "N/A";
        char reply[pd_records::VPD_PAGE + 1] = {};
        const int status = table.getPhysicalDeviceSerialNumber(controller, deviceId, std::uint16_t(interface), reply,
                                                               pd_records::VPD_PAGE, access.server(), access.session());
        if (status != 0)
            utils::formatted_log_t(ERROR, "DGPl:getSerialNumber:getPDSerialNumber:nRetVal: %1%") % status;
        else if (reply[0] != '\0')
            serial = endedText(reinterpret_cast<unsigned char*>(reply), pd_records::VPD_PAGE);
        P["serialNumber"] = serial;
    }

    if (flagOf(&info, pd::fdeCapable)) {
        json::Object& security = P["security"];
        security["isEnabled"] = flagOf(&info, pd::fdeEnabled);
        security["isSecured"] = flagOf(&info, pd::secured);
        security["isLocked"] = flagOf(&info, pd::locked);
        security["isKeyForeign"] = flagOf(&info, pd::securityForeign);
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
    if (flagOf(&ctrl, qx_ctrl_info::nvmeLaneWidths) && interface == NVME_INTERFACE) {
        json::Object& nvme = P["nvme"];
        for (const char* key : {"vendorId", "deviceId", "subVendorId", "subDeviceId", "chipRevision"})
            nvme["pci"][key] = "0x0";
        const std::uint64_t lanes = get(&info, pd::laneWidths);
        nvme["maxLaneWidth"] = getLaneWidth(std::uint8_t(lanes & 0x0F));
        nvme["negotiatedLaneWidth"] = getLaneWidth(std::uint8_t(lanes >> 4));
    }

    const auto storedBlockSize = unsigned(get(&info, pd::userDataBlockSize));
    P["size"]["raw"] = sizeOf(get(&info, pd::rawBlocks), storedBlockSize, true);
    P["size"]["coerced"] = sizeOf(get(&info, pd::coercedBlocks), storedBlockSize, false);
    const unsigned blockSize = storedBlockSize == 0 ? DEFAULT_BLOCK_SIZE : storedBlockSize;
    const auto exponent = unsigned(get(&info, pd::emulatedBlockSize));
    utils::formatted_log_t(DEBUG, "DGPl:fillDGPDResp:nUserDataBlockSize:%1%") % blockSize;
    utils::formatted_log_t(DEBUG, "DGPl:fillDGPDResp:qxPDInfo.emulatedBlockSize:%1%") % exponent;
    // An exponent past the width of the block size shifts it out.
    const auto physical = std::uint16_t(exponent < 16 ? (blockSize << exponent) & 0xFFFF : 0);
    P["emulation"]["type"] = blockSize >= 1024 ? std::to_string(physical / 1024) + "K"
                                                : std::to_string(blockSize) + (exponent != 0 ? "e" : "n");
    P["emulation"]["blockSize"] = blockSize;
    P["physicalBlockSize"] = storedBlockSize != 0 ? unsigned(physical) : DEFAULT_BLOCK_SIZE;
    P["bridge"]["vendor"] = fixedText(&info, pd::bridgeVendor);
    P["bridge"]["product"] = fixedText(&info, pd::bridgeProduct);
    P["bridge"]["revision"] = fixedText(&info, pd::bridgeRevision);

    json::Object status;
    if (flagOf(&ctrl, qx_ctrl_info::pdTemperatureInPdInfo)) {
        status["temperature"] = inUnit(double(get(&info, pd::temperature)), "C");
    } else if (get(&info, pd::powerState) == 0) {
        status["temperature"] = inUnit(
            PhysicalDiskPlugin::getPDTemperature(table, controller, deviceId, access.serverId(), access.session()),
            "C");
    }
    json::Object smart;
    if (flagOf(&info, pd::smartSupported) && smartSummary(access, deviceId, smart)) status["smart"] = smart;
    status["error"]["mediaErrorCount"] = double(get(&info, pd::mediaErrorCount));
    status["error"]["otherErrorCount"] = double(get(&info, pd::otherErrorCount));
    status["error"]["isBadBlockTableFull"] = flagOf(&info, pd::badBlockTableFull);
    status["error"]["predictiveFailCount"] = double(get(&info, pd::predictiveFailCount));
    P["status"] = status;

    const std::string base = controllerUri(access);
    const std::string server = launcher::Preferences::get_instance()->get_uri_prefix() + "/1.0/servers/" +
                               access.serverId();
    const std::string drive = base + "/physicaldevices/" + std::to_string(deviceId);
    json::Object links;
    links["controllers"] = server + "/controllers";
    links["connectors"] = drive + "/connectors";
    links["virtualDrives"] = drive + "/virtualDrives";
    links["enclosure"] = base + "/enclosures/" + std::to_string(enclosureId);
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
        if (!openDriveGroup(access, groupNumber)) return access.refusal();
        // Named by its text: "01" is not drive group 1.
        const std::string groupText = pathParameter(params, "{drivegroup_id}");
        const json::Object document = arrayScan(*this, access);
        const json::Array& groups = answerMembers::array(document, {"driveGroup"});
        const json::UnknownElement* group = nullptr;
        for (std::size_t i = 0; i < groups.Size() && i < MAX_DRIVE_GROUPS && group == nullptr; ++i)
            if (answerMembers::find(groups[i], {"displayValue"}) != nullptr &&
                answerMembers::text(groups[i], {"displayValue"}) == groupText)
                group = &groups[i];
        if (group == nullptr) return answers::notFound(response, access.requestUri(), BAD_REQUEST);

        json::Array values;
        const json::Array& spans = answerMembers::array(*group, {"span"});
        for (std::size_t s = 0; s < spans.Size() && s < MAX_SPANS; ++s)
            for (const json::UnknownElement& member : answerMembers::array(spans[s], {"participatingDrives"})) {
                const double id = answerMembers::number(member, {"deviceId"});
                if (!(id >= 0 && id < NO_DRIVE)) continue;  // a missing drive, or no drive at all
                values.Insert(describeGroupDrive(access, std::uint16_t(id)));
            }
        answers::success(response);
        response["count"] = values.Size();
        response["values"] = values;
        return OK;
    });
}

// ---- securing ----

// The controller secures a drive group through one of its logical drives:
// the first its virtual-drive list names. A group the list does not know,
// or one without a virtual drive, is not found and nothing is secured.
Status DriveGroupPlugin::setDriveGroupSecurityOperation(const RestParams& params, const json::Object& request,
                                                        json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "setDriveGroupSecurityOperation");
    try {
        if (!fullAccess(*this)) return answers::insufficientPermission(response);
        ControllerAccess access(*this, params, response);
        std::uint32_t groupNumber = 0;
        if (!openDriveGroup(access, groupNumber)) return access.refusal();

        json::Object drives;
        const Status listed =
            inprocess::get(*this,
                           "/1.0/servers/" + access.serverId() + "/controllers/gen7/" + access.controllerText() +
                               "/driveGroups/" + pathParameter(params, "{drivegroup_id}") + "/virtualDrives",
                           drives);
        const json::Array& values = answerMembers::array(drives, {"values"});
        if (listed != OK || values.Size() == 0) return groupNotFound(access);
        // Without the drive's target id any id chosen would secure another group.
        const json::UnknownElement* properties = answerMembers::find(values[0], {"properties"});
        const json::UnknownElement* targetId =
            properties != nullptr ? answerMembers::find(*properties, {"targetId"}) : nullptr;
        if (targetId == nullptr || targetId->type() != json::Type::Number) return groupNotFound(access);
        const auto target = std::uint8_t(tableCode(answerMembers::number(*properties, {"targetId"})));

        _QX_LD_INFO info = {};
        int status =
            access.table().getLogicalDriveInfo(access.controllerId(), target, &info, access.server(), access.session());
        if (status != 0) return access.commandFailed(status, "DGPl:setDGSecurityOper:getLDInfo:nRetValue:  %1% ");

        std::string action;
        if (body::read(request, "action", action) != body::READ) return answers::schemaValidation(response);
        if (action != "ENABLE")
            return answers::invalidId(response, BAD_REQUEST, "Operation is either not allowed or not supported");
        status = access.table().secureJBODDriveGroup(access.controllerId(), &info, access.server(), access.session());
        if (status != 0)
            return access.commandFailed(status, "DGPl:setDGSecurityOper:secureJBODDriveGroup:nRetValue:  %1% ");
        return answers::success(response);
    } catch (const std::exception& e) {
        utils::formatted_log_t(ERROR, "DGPl:setDGSecurityOper:Error:  %1% ") % e.what();
        response = json::Object();
        return answers::failure(response);
    }
}

// ---- what a new virtual drive on a drive group may be ----

namespace {

namespace ci = records::qx_ctrl_info;
namespace mfc = records::qx_mfc_defaults;
typedef void (ConfigurationUtility::*CodeText)(unsigned char, std::string&);

// A setting's default and the values allowed, in the order of the codes.
// A code the controller kind's tables lack is no value it offers; a
// default it lacks falls back to the first value allowed.
json::Object setting(ConfigurationUtility& texts, CodeText toText, unsigned char defaultCode,
                     const std::vector<unsigned char>& codes, bool allowedWhenEmpty = true)
{
    const auto textOf = [&](unsigned char code, std::string& text) {
        try {
            (texts.*toText)(code, text);
            return true;
        } catch (const std::out_of_range&) {
            return false;
        }
    };
    json::Array allowed;
    std::string first;
    for (unsigned char code : codes) {
        std::string text;
        if (!textOf(code, text)) continue;
        if (allowed.Size() == 0) first = text;
        allowed.Insert(json::String(text));
    }
    std::string chosen;
    if (!textOf(defaultCode, chosen)) chosen = first;
    json::Object answer;
    answer["default"] = chosen;
    if (allowed.Size() != 0 || allowedWhenEmpty) answer["allowed"] = allowed;
    return answer;
}

std::vector<unsigned char> codesBelow(unsigned length)
{
    std::vector<unsigned char> codes;
    for (unsigned code = 0; code < length && code < 256; ++code) codes.push_back(static_cast<unsigned char>(code));
    return codes;
}

json::Object stripeSize(ConfigurationUtility& texts, unsigned char code)
{
    unsigned short value = 0;
    std::string unit;
    texts.convertNumberToStripSize(code, value, unit, false, 0);
    json::Object size;
    size["value"] = static_cast<double>(value);
    size["unit"] = unit;
    return size;
}

// The write policies on offer: whether the policy may be set, an SSD-cache
// drive group, the write-back and forced-write-back defaults, the energy
// pack and software RAID decide.
void writePolicies(const _QX_CTRL_INFO& info, const _QX_MFC_DEFAULTS& defaults, bool ssdCacheGroup, bool softwareRaid,
                   unsigned char& chosen, std::vector<unsigned char>& codes)
{
    const bool settable = get(&info, ci::supportWritePolicy) != 0;
    const bool pack = get(&info, ci::supportEnergyPack) != 0;
    const bool writeBack = get(&defaults, mfc::writeBack) != 0;
    const bool forced = get(&defaults, mfc::forceWriteBack) != 0;
    if (!settable) {
        if (!writeBack)
            chosen = 0;
        else if (forced)
            chosen = 17;
        else
            chosen = pack ? 1 : 0;
        codes = {chosen};
        return;
    }
    if (ssdCacheGroup) {
        chosen = 1;
        codes = get(&info, ci::supportSsdCacheWriteBack) != 0 ? std::vector<unsigned char>{0, 1}
                                                              : std::vector<unsigned char>{0};
        return;
    }
    if (writeBack && forced) {
        chosen = 17;
        codes = pack ? std::vector<unsigned char>{0, 1, 17} : std::vector<unsigned char>{0, 17};
    } else if (writeBack) {
        chosen = pack && !softwareRaid ? 1 : 0;
        codes = !pack ? std::vector<unsigned char>{0}
                      : softwareRaid ? std::vector<unsigned char>{0, 1} : std::vector<unsigned char>{0, 1, 17};
    } else if (forced) {
        chosen = 1;
        codes.clear();
    } else {
        chosen = 0;
        if (pack)
            codes = softwareRaid ? std::vector<unsigned char>{0, 1} : std::vector<unsigned char>{0, 1, 17};
        else
            codes = softwareRaid ? std::vector<unsigned char>{0} : std::vector<unsigned char>{0, 17};
    }
}

json::Object virtualDriveSettings(ConfigurationUtility& texts, const std::string& kind, const _QX_CTRL_INFO& info,
                                  const _QX_MFC_DEFAULTS& defaults, const std::string& groupType,
                                  const json::Array& spans, unsigned driveCount)
{
    const bool qx = kind == "QX";
    const bool softwareRaid = ControllerPluginQX::isSWRController(info);
    const bool memory = get(&info, ci::memorySize) != 0;
    json::Object settings;
    settings["settingId"] = 1.0;

    const auto defaultStripe = static_cast<unsigned char>(qx ? get(&defaults, mfc::stripeSize) : 7);
    json::Object stripe;
    stripe["default"] = stripeSize(texts, defaultStripe);
    json::Array stripes;
    if (softwareRaid) {
        stripes.Insert(stripeSize(texts, defaultStripe));
    } else {
        const unsigned smallest = unsigned(get(&info, ci::stripeSizeMin));
        const unsigned largest = unsigned(get(&info, ci::stripeSizeMax));
        utils::formatted_log_t(DEBUG, "DGPl:getDGConfigService:allowedStripeSizes = %1%") %
            (largest >= smallest ? largest - smallest + 1 : 0);
        for (unsigned code = smallest; code <= largest; ++code) {
            const json::Object size = stripeSize(texts, static_cast<unsigned char>(code));
            utils::formatted_log_t(DEBUG, "allowedStripeSizes[ %1% ] = %2% ") % (code - smallest) %
                static_cast<const json::Number&>(size["value"]).Value();
            stripes.Insert(size);
        }
    }
    stripe["allowed"] = stripes;
    settings["stripeSize"] = stripe;
    utils::formatted_log_t(DEBUG, "DGPl:getDGConfigService:completed populating stripe size");

    settings["initialization"] =
        setting(texts, &ConfigurationUtility::convertNumberToInitString, 0, codesBelow(texts.getInitStringMapLength()));
    utils::formatted_log_t(DEBUG, "DGPl:getDGConfigService:completed populating Initialization");
    settings["encryption"] = setting(texts, &ConfigurationUtility::convertNumberToEncryptionString, 0,
                                     codesBelow(texts.getEncryptionStringMapLength()));
    utils::formatted_log_t(DEBUG, "DGPl:getDGConfigService:completed populating encryptionStr");
    settings["protection"] = setting(texts, &ConfigurationUtility::convertNumberToProtectionString, 0, {0, 2});
    utils::formatted_log_t(DEBUG, "DGPl:getDGConfigService:completed populating allowedProtection");

    const std::uint64_t readAhead = get(&defaults, mfc::readAhead);
    settings["readPolicy"] =
        setting(texts, &ConfigurationUtility::convertNumberToReadPolicyString,
                qx && (readAhead == 1 || readAhead == 2) ? 4 : 0,
                memory ? std::vector<unsigned char>{0, 4} : std::vector<unsigned char>{0});
    utils::formatted_log_t(DEBUG, "DGPl:getDGConfigService:completed populating allowedReadPolicy");

    unsigned char write = 0;
    std::vector<unsigned char> writes;
    writePolicies(info, defaults, groupType == "TIDEWELL", softwareRaid, write, writes);
    settings["writePolicy"] =
        setting(texts, &ConfigurationUtility::convertNumberToWritePolicyString, write, writes, false);

    const bool cachedIo = !softwareRaid && memory && qx && get(&info, ci::supportIoPolicy) != 0;
    settings["ioCachePolicy"] =
        setting(texts, &ConfigurationUtility::convertNumberToIOCachePolicyString,
                get(&defaults, mfc::cachedIo) != 0 ? 0x60 : 0,
                cachedIo ? std::vector<unsigned char>{0, 0x60} : std::vector<unsigned char>{0});

    unsigned solidState = 0;
    for (const json::UnknownElement& span : spans)
        for (const json::UnknownElement& drive : answerMembers::array(span, {"participatingDrives"}))
            if (answerMembers::number(drive, {"mediaType"}) == 1) ++solidState;
    const bool ssdLocked = solidState == driveCount && get(&info, ci::blockSsdWriteCacheChange) != 0;
    settings["diskCachePolicy"] = setting(texts, &ConfigurationUtility::convertNumberToDiskCachePolicyString, qx ? 2 : 0,
                                          ssdLocked ? std::vector<unsigned char>{0}
                                                    : codesBelow(std::max(texts.getDiskCachePolicyStringMapLength(), 3u)));
    settings["accessPolicy"] = setting(texts, &ConfigurationUtility::convertNumberToAccessPolicyString, 0, {0, 2});
    if (qx) {
        settings["clusterAccess"] = setting(texts, &ConfigurationUtility::convertNumberToClusterAccessString, 0,
                                            codesBelow(texts.getClusterAccessStringMapLength()));
        settings["emulation"] = setting(texts, &ConfigurationUtility::convertNumberToEmulationString, 0,
                                        codesBelow(texts.getEmulationStringMapLength()));
        settings["powerSavingPolicy"] =
            setting(texts, &ConfigurationUtility::convertNumberToPowerSavingPolicyString, 0, {0});
    }
    return settings;
}

}  // namespace

Status DriveGroupPlugin::getDGConfigurationService(const RestParams& params, const json::Object&,
                                                   json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getDGConfigurationService");
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess access(*this, params, response);
        if (pathParameter(params, "{server_id}").empty()) return answers::invalidUriParameter(response);
        std::uint32_t groupNumber = 0;
        if (!openDriveGroup(access, groupNumber)) return access.refusal();
        _COMMAND_HELPER_INFO& table = access.table();
        const std::uint32_t controller = access.controllerId();
        const std::string groupText = pathParameter(params, "{drivegroup_id}");

        _QX_MFC_DEFAULTS defaults = {};
        int status = table.getMfcDefaults(controller, &defaults, access.server(), access.session());
        if (status != 0) return access.commandFailed(status, "DGPl:getDGConfigService:getMfcDefaults:nRetValue:%1% ");
        _QX_CTRL_INFO info = {};
        status = table.getControllerInfo(controller, &info, access.server(), access.session());
        if (status != 0) return access.commandFailed(status, "DGPl:getDGConfigService:getCtrlInfo:nRetValue:%1% ");
        std::uint32_t allowedWord = 0;
        status = table.getConfigurationAllowedOptions(controller, &allowedWord, access.server(), access.session());
        if (status != 0)
            return access.commandFailed(status, "DGPl:getDGConfigService:getConfigAllowedOptions:nRetValue:%1% ");
        ConfigurationBuffer config(table);
        status = config.readCurrent(controller, access.server(), access.session());
        if (status != 0) return access.commandFailed(status, "DGPl:getDGConfigService:getConfigData:nRetValue:%1% ");
        char kindText[5] = {};
        status = table.getControllerGenName(controller & 0xFFFF, kindText, access.server(), access.session());
        if (status != 0) return access.commandFailed(status, "DGPl:getDGConfigService:getCtrlGenName:nRetValue:%1% ");
        const std::string kind(kindText, strnlen(kindText, sizeof kindText));
        ConfigurationUtility texts(kind == "IR3" ? "IR" : "QX");

        const ConfigDataView view = config.view();
        unsigned dedicated = 0, global = 0;
        for (std::size_t i = 0; i < view.spareCount(); ++i)
            ++(get(view.spare(i), qx_spare::dedicated) != 0 ? dedicated : global);
        utils::formatted_log_t(DEBUG, "DGPl:getDGConfigService:ghscount = %1% dhscount = %2% ") % global % dedicated;

        const unsigned maxTargets = unsigned(get(&info, ci::maxLdsPerArray));
        std::vector<bool> used(maxTargets, false);
        for (std::size_t i = 0; i < view.ldCount(); ++i) {
            const unsigned target = unsigned(get(view.ld(i), qx_ld_config::targetId));
            if (target < maxTargets) used[target] = true;
        }
        json::Array targets;
        for (unsigned id = 0; id < maxTargets; ++id)
            if (!used[id]) targets.Insert(json::Number(id));
        config.release();

        const json::Object scan = arrayScan(*this, access);
        const json::UnknownElement* group = nullptr;
        const json::Array& groups = answerMembers::array(scan, {"driveGroup"});
        for (std::size_t i = 0; i < groups.Size() && i < MAX_DRIVE_GROUPS && group == nullptr; ++i)
            if (tableCode(answerMembers::number(groups[i], {"name"})) == groupNumber) group = &groups[i];
        if (group == nullptr) return groupNotFound(access);
        const unsigned configuredDrives = unsigned(answerMembers::array(*group, {"logicalDriveInfo"}).Size());
        const double driveCountNumber = answerMembers::number(*group, {"physicalDriveCount"});
        const unsigned driveCount = driveCountNumber > 0 ? unsigned(driveCountNumber) : 0;

        json::Object& value = response["value"];
        json::Object& properties = value["properties"];
        properties["maxLimit"] = json::Object();
        properties["configured"] = json::Object();
        properties["isConfigurationAllowed"] = json::Boolean((allowedWord & 1) != 0);
        properties["raidLevels"] = json::Array();
        properties["availableTargetIds"] = targets;

        const std::string base = "/1.0/servers/" + access.serverId() + "/controllers/gen7/" +
                                 access.controllerText() + "/driveGroups/" + groupText;
        json::Object resource;
        Status answered = inprocess::get(*this, base, resource, true);
        if (answered != OK) return inprocess::failedWith(response, resource, answered);
        json::UnknownElement resourceValue = copyOf(resource, "value");
        const json::UnknownElement* groupProperties = answerMembers::find(resourceValue, {"properties"});
        json::Object raid;
        raid["raidId"] = 0.0;
        raid["raidLevel"] = groupProperties ? answerMembers::text(*groupProperties, {"raidLevel"}) : std::string();
        raid["displayRaidLevel"] =
            groupProperties ? answerMembers::text(*groupProperties, {"displayRaidLevel"}) : std::string();
        raid["type"] = "NORMAL";
        raid["isConfigurable"] = json::Boolean(true);
        raid["isCarveable"] = json::Boolean(true);
        raid["isSpanned"] = json::Boolean(false);
        const std::string groupType = groupProperties ? answerMembers::text(*groupProperties, {"type"}) : std::string();

        json::Object spaces;
        answered = inprocess::get(*this, base + "/freeSpaces", spaces, true);
        if (answered != OK) return inprocess::failedWith(response, spaces, answered);
        const json::Array& freeSpaces = answerMembers::array(spaces, {"values"});
        properties["freeSpaces"] = freeSpaces;

        const double maxDedicated = double(get(&info, ci::maxDedicatedHotSpares));
        const double perGroup = double(get(&info, ci::maxLdsPerDriveGroup));
        json::Object& limits = properties["maxLimit"];
        limits["physicalDevice"] = double(get(&info, ci::maxPds));
        limits["physicalDevicesPerEnclosure"] = 64.0;
        limits["physicalDevicesPerArray"] = double(get(&info, ci::maxPdsPerArray));
        limits["globalHotSpare"] = double(get(&info, ci::maxGlobalHotSpares));
        limits["dedicatedHotSpare"] = maxDedicated;
        limits["array"] = double(get(&info, ci::maxArrays));
        limits["virtualDrive"] = double(maxTargets);
        limits["spansPerVirtualDrive"] = double(get(&info, ci::maxSpans));
        limits["enclosure"] = 32.0;
        limits["dedicatedHotSpareAssignment"] = maxDedicated != 0 ? 16.0 : 0.0;
        limits["virtualDrivePerDriveGroup"] = perGroup;
        limits["clusterNodes"] = double(get(&info, ci::clusterNodes));
        const std::uint64_t configurable = get(&info, ci::maxConfigurablePds);
        limits["configurablePhysicalDevice"] = double(configurable != 0 ? configurable : 16);
        json::Object tidewell;
        tidewell["value"] = double(get(&info, ci::maxTidewellSize));
        tidewell["unit"] = "GB";
        limits["tidewellSize"] = tidewell;
        json::Object& configured = properties["configured"];
        configured["dedicatedHotSpare"] = double(dedicated);
        configured["virtualDrive"] = double(configuredDrives);
        configured["physicalDevices"] = double(driveCount);
        json::Array raidLevels;
        raidLevels.Insert(raid);
        properties["raidLevels"] = raidLevels;
        json::Object remaining;
        remaining["dedicatedHotSpare"] = maxDedicated - dedicated;
        remaining["virtualDrive"] = perGroup - configuredDrives;
        properties["configurable"] = remaining;
        json::Array settings;
        settings.Insert(virtualDriveSettings(texts, kind, info, defaults, groupType,
                                             answerMembers::array(*group, {"span"}), driveCount));
        properties["settings"] = settings;
        json::Array combinations;
        for (const json::UnknownElement& space : freeSpaces) {
            const json::UnknownElement* spaceProperties = answerMembers::find(space, {"properties"});
            json::Object combination;
            combination["raidId"] = 0.0;
            combination["freeSpaceDisplayId"] =
                spaceProperties ? answerMembers::text(*spaceProperties, {"displayId"}) : std::string();
            combination["settingId"] = 1.0;
            combinations.Insert(combination);
        }
        if (combinations.Size() != 0) properties["allowedConfiguration"] = combinations;
        json::Object self;
        self["uri"] = base + "/configurationService";
        self["type"] = "CONFIGURATION-SERVICE";
        value["self"] = self;
        value["uris"] = json::Object();
        return answers::success(response);
    });
}

}  // namespace plugins
