// One drive group of an older-generation controller: the one route table
// of the plugin's handler groups (free spaces, the group's physical drives
// and its configuration service live in files of their own), the drive
// group itself, its spares and virtual drives. Every route finds its drive
// group in the array scan's document and reads what the document does not
// hold from the controller itself.

#include "libwebplugins/storage/DriveGroupPlugin.h"
#include "libwebplugins/storage/LogicalDrivePlugin.h"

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
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/ConfigurationUtility.h"
#include "libwebplugins/kit/CommandLists.h"
#include "libwebplugins/kit/ControllerAccess.h"
#include "libwebplugins/kit/DriveFit.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/storage/RaidUtility.h"
#include "libwebplugins/kit/RecordJson.h"
#include "libwebplugins/storage/ControllerPluginQX.h"
#include "libwebplugins/storage/PhysicalDiskPlugin.h"
#include "libwebplugins/storage/DriveGroupFrame.h"
#include "libwebplugins/storage/SparesPlugin.h"
#include "libwebplugins/storage/VirtualDriveFacts.h"

namespace plugins {

namespace {

using namespace routes;
using namespace records;
typedef DriveGroupPlugin::Status Status;

const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
const Status BAD_REQUEST = http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
const Status NOT_FOUND = http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND;

using namespace drivegroup;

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
    {GET, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/driveGroups/{drivegroup_id}/configurationservice",
     SESSION, PLUGIN_HANDLER(DriveGroupPlugin, getDGConfigurationService)},
    {GET, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/freespaces", SESSION,
     PLUGIN_HANDLER(DriveGroupPlugin, getControllerFreeSpaces)},
    {GET, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/freespaces/{freespace_id}", SESSION,
     PLUGIN_HANDLER(DriveGroupPlugin, getControllerFreeSpaceData)},
};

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

namespace drivegroup {

const json::UnknownElement* lookUpDriveGroup(ControllerAccess& access, const json::Object& document,
                                             const std::string& groupText, DriveRecords* answerRecords)
{
    // A text that is no group number is refused as the group's GET refuses it.
    std::uint32_t number = 0;
    if (!parseElementId(groupText, idwidth::DRIVE_GROUP, number)) {
        access.refuseAnswered(answers::schemaValidation(access.response(), http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND));
        return nullptr;
    }
    _COMMAND_HELPER_INFO& table = access.table();
    const std::uint32_t controller = access.controllerId();
    _QX_CTRL_INFO info = {};
    const int status = table.getControllerInfo(controller, &info, access.server(), access.session());
    if (status != 0) {
        access.refuseAnswered(access.commandFailed(status, "DGPl:lookUpDG:getCtrlInfo:nRetVal:%1% "));
        return nullptr;
    }
    // Whether the controller holds a foreign drive, read through the
    // answer's drive records where a list of the groups lends them; asked
    // only of a foreign group on a controller that marks groups transport
    // ready, where it decides.
    std::optional<bool> foreignDrivesRead;
    const auto foreignDrivesHeld = [&] {
        if (foreignDrivesRead) return *foreignDrivesRead;
        std::optional<DriveRecords> ownRecords;
        DriveRecords& records = answerRecords != nullptr ? *answerRecords
                                                         : LentDriveRecords::lentOr(ownRecords, table, controller,
                                                                                    access.server(), access.session());
        const int listed = records.readList();
        if (listed != 0) utils::formatted_log_t(ERROR, "DGPl:lookUpDG:getPDList:nRetValue:%1% ") % listed;
        bool held = false;
        records.list().forEach([&](std::uint16_t deviceId, unsigned) {
            int read = 0;
            if (!held && get(&records.drive(deviceId, read), qx_pd_info::ddfForeign) != 0) held = true;
        });
        foreignDrivesRead = held;
        return held;
    };
    // A caller that lends its records reads them on through the list read here.
    if (answerRecords != nullptr) foreignDrivesHeld();

    const bool foreignMode = foreignAsked(access.plugin().getHTTPCommand());
    const bool transportReady = get(&info, qx_ctrl_info::transportReady) != 0;
    const json::Array& groups = answerMembers::array(document, {"driveGroup"});
    bool foreignPassedOver = false, nativePassedOver = false;
    for (std::size_t i = 0; i < groups.Size() && i < MAX_DRIVE_GROUPS; ++i) {
        const json::UnknownElement& group = groups[i];
        if (answerMembers::find(group, {"displayValue"}) == nullptr ||
            answerMembers::text(group, {"displayValue"}) != groupText)
            continue;
        const bool foreign = isForeignGroup(group);
        if (foreignMode ? foreign : (!transportReady || !foreign || !foreignDrivesHeld())) return &group;
        (foreign ? foreignPassedOver : nativePassedOver) = true;
    }
    access.refuseAnswered(foreignPassedOver || nativePassedOver
                              ? groupOfOtherLocality(access, groupText, foreignPassedOver)
                              : groupNotFound(access));
    return nullptr;
}

bool groupFoundAsItsGet(const BasePlugin& plugin, const RestParams& params, json::Object& response, Status& refusal,
                        std::unique_ptr<inprocess::SharedAnswer>* shared)
{
    ControllerAccess access(plugin, params, response);
    std::uint32_t groupNumber = 0;
    bool found = openDriveGroup(access, groupNumber);
    if (found && shared != nullptr) {
        *shared = std::make_unique<inprocess::SharedAnswer>(plugin, arrayScanPath(access), true);
        found = lookUpDriveGroup(access, (*shared)->answer(), pathParameter(params, "{drivegroup_id}")) != nullptr;
    } else if (found) {
        const inprocess::Reading scan(plugin, arrayScanPath(access), true);
        found = lookUpDriveGroup(access, scan.answer(), pathParameter(params, "{drivegroup_id}")) != nullptr;
    }
    if (!found) refusal = access.refusal();
    return found;
}

const json::UnknownElement* groupHoldingDrive(const json::Object& document, std::uint16_t deviceId, bool foreign)
{
    const json::Array& groups = answerMembers::array(document, {"driveGroup"});
    for (std::size_t i = 0; i < groups.Size() && i < MAX_DRIVE_GROUPS; ++i) {
        if (isForeignGroup(groups[i]) != foreign) continue;
        for (const json::UnknownElement& span : answerMembers::array(groups[i], {"span"}))
            for (const json::UnknownElement& drive : answerMembers::array(span, {"participatingDrives"}))
                if (answerMembers::number(drive, {"deviceId"}) == deviceId) return &groups[i];
    }
    return nullptr;
}

}  // namespace drivegroup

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
        const bool foreignMode = foreignAsked(getHTTPCommand());

        // A list of the groups lends its drive records and its scan: every
        // group walks the same drives.
        std::optional<DriveRecords> ownRecords;
        DriveRecords& records =
            LentDriveRecords::lentOr(ownRecords, table, controller, access.server(), access.session());
        const inprocess::Reading scan(*this, arrayScanPath(access), true);
        const json::UnknownElement* chosen = lookUpDriveGroup(access, scan.answer(), groupText, &records);
        if (chosen == nullptr) return access.refusal();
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
        const std::string self = uris::driveGroupBelow(uris::controller(access.serverId(), access.controllerText()),
                                                       groupText) +
                                 (foreignMode ? "?foreign=1" : "");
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
        // A group under reconstruction lists none of its free spaces.
        double freeSpaces = answerMembers::number(group, {"freeSpaceCount"});
        if (freeSpaces > 0 && !foreignMode && locality != "FOREIGN") {
            std::vector<std::uint8_t> targets;
            for (const json::UnknownElement& ld : logicalDrives) {
                const double target = answerMembers::number(ld, {"targetId"});
                if (target >= 0 && target < 256) targets.push_back(std::uint8_t(target));
            }
            if (drivefit::olderReconstructs(access, targets)) freeSpaces = 0;
        }
        properties["freeSpaceCount"] = freeSpaces;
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

        const std::string base = plugins::uris::withoutQuery(access.requestUri());
        const bool foreignGroup = foreignMode && locality == "FOREIGN";
        json::Object uris;
        uris["freeSpaces"] = plugins::uris::foreignLink(base + "/freeSpaces", foreignGroup);
        uris["controllers"] = plugins::uris::controllers(access.serverId());
        uris["physicalDevices"] = plugins::uris::foreignLink(base + "/physicalDevices", foreignGroup);
        uris["virtualDrives"] = plugins::uris::foreignLink(base + "/virtualDrives", foreignGroup);
        uris["spares"] = plugins::uris::foreignLink(base + "/spares", foreignGroup);
        // A foreign group is worked on only through its import: it has no
        // operations or configuration service of its own until then.
        if (!foreignGroup) uris["operations"] = base + "/operations";
        std::string kind;
        if (!foreignGroup && getControllerTypeStr(controller, kind, access.serverId()) && kind == "QX")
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
        if (!access.openServer()) return access.refusal();

        const json::Object document = arrayScan(*this, access);
        const json::UnknownElement* group = lookUpDriveGroup(access, document, groupText);
        if (group == nullptr) return access.refusal();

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
        const json::UnknownElement* group = lookUpDriveGroup(access, document, groupText);
        if (group == nullptr) return access.refusal();
        const bool foreignGroup = isForeignGroup(*group);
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
        const std::string uri = uris::withoutQuery(access.requestUri());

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
            value["self"]["uri"] = plugins::uris::foreignLink(uri + "/" + displayId, foreignGroup);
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

            const std::uint64_t blocks = LogicalDrivePlugin::capacityBlocks(record.bytes);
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
                o["readPolicy"] = vdfacts::readPolicyText(cache);
                o["writePolicy"] = vdfacts::writePolicyText(cache);
                o["ioCachePolicy"] = vdfacts::ioPolicyText(cache);
                o["accessPolicy"] = vdfacts::accessPolicyText(access);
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
            if (!kind.empty() && kind != "IT" && ssd != 0 && vdfacts::blockedBecause(record.bytes, 1))
                reasons.Insert(json::String("TIDEWELL-OFFLINE"));
            if (vdfacts::blockedBecause(record.bytes, 2)) reasons.Insert(json::String("PEER-UNAVAILABLE"));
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
                assigned = targetId <= 0xFF && vdfacts::inSsdCachedList(access, unsigned(targetId),
                                                                         "DGPl:isCacheEnabled:getSSCDLDs:nRetVal:%1%");
                p["tidewell"]["isAssigned"] = assigned;
                p["tidewell"]["type"] = !assigned                                       ? "UNKNOWN"
                                        : vdfacts::ssdCacheWritePolicy(access) == 1 ? "READ-WRITE"
                                                                                    : "READ-ONLY";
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
            // A drive presented as its own logical drive lies in no group.
            std::uint32_t groupNumber = 0;
            if (SparesPlugin::driveGroupNumberOf(view, ld, groupNumber))
                uris["driveGroup"] =
                    plugins::uris::foreignLink(plugins::uris::driveGroupBelow(controllerUri(access), groupNumber),
                                               foreignGroup);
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

}  // namespace plugins
