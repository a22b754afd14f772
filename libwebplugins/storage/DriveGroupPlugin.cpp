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

#include "libwebplugins/storage/DriveGroupPlugin.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>

#include "libctlstore/Records.h"
#include "libsysbase/AppException.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/Logger.h"
#include "libsysbase/MathHelper.h"
#include "libsysbase/Preferences.h"
#include "libwebplugins/Answers.h"
#include "libwebplugins/CommandLists.h"
#include "libwebplugins/ControllerAccess.h"
#include "libwebplugins/InProcess.h"
#include "libwebplugins/RaidUtility.h"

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

// ---- reading the scan's document: a member that is missing or of
// another type reads as 0, "", false or an empty list ----

const json::UnknownElement* memberOf(const json::Object& object, const char* name)
{
    auto found = object.Find(name);
    return found == object.End() ? nullptr : &found->element;
}

const json::UnknownElement* memberOf(const json::UnknownElement& element, const char* name)
{
    if (element.type() != json::Type::Object) return nullptr;
    return memberOf(static_cast<const json::Object&>(element), name);
}

double numberIn(const json::UnknownElement& element, const char* name)
{
    const json::UnknownElement* m = memberOf(element, name);
    return m != nullptr && m->type() == json::Type::Number ? static_cast<const json::Number&>(*m).Value() : 0;
}

std::string textIn(const json::UnknownElement& element, const char* name)
{
    const json::UnknownElement* m = memberOf(element, name);
    return m != nullptr && m->type() == json::Type::String ? static_cast<const json::String&>(*m).Value()
                                                           : std::string();
}

bool flagIn(const json::UnknownElement& element, const char* name)
{
    const json::UnknownElement* m = memberOf(element, name);
    return m != nullptr && m->type() == json::Type::Boolean && static_cast<const json::Boolean&>(*m).Value();
}

const json::Array& arrayOf(const json::UnknownElement* m)
{
    static const json::Array none;
    return m != nullptr && m->type() == json::Type::Array ? static_cast<const json::Array&>(*m) : none;
}
const json::Array& listIn(const json::UnknownElement& element, const char* name)
{
    return arrayOf(memberOf(element, name));
}
const json::Array& listIn(const json::Object& object, const char* name) { return arrayOf(memberOf(object, name)); }

// A member copied whole: null when missing.
json::UnknownElement copyOf(const json::UnknownElement& element, const char* name)
{
    const json::UnknownElement* m = memberOf(element, name);
    return m != nullptr ? *m : json::UnknownElement();
}
json::UnknownElement copyOf(const json::Object& object, const char* name)
{
    const json::UnknownElement* m = memberOf(object, name);
    return m != nullptr ? *m : json::UnknownElement();
}

// A number of the document as the value-text tables take it: cut toward
// zero, then to 16 bits.
unsigned short tableCode(double number)
{
    if (!std::isfinite(number)) return 0;
    return static_cast<unsigned short>(static_cast<long long>(std::trunc(number)) & 0xFFFF);
}

// The scan's document of the controller.
json::Object arrayScan(const BasePlugin& plugin, const ControllerRequest& access)
{
    json::Object document;
    inprocess::get(plugin,
                   "/1.0/servers/" + access.serverId() + "/controller/gen7/" + access.controllerText() + "/arrayhelper",
                   document, true);
    return document;
}

// The entry whose "name" is the drive-group number, or null.
const json::UnknownElement* groupNumbered(const json::Object& document, std::uint32_t number)
{
    const json::Array& groups = listIn(document, "driveGroup");
    for (std::size_t i = 0; i < groups.Size() && i < MAX_DRIVE_GROUPS; ++i)
        if (numberIn(groups[i], "name") == number) return &groups[i];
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
        : m_access(access), m_spanCount(listIn(group, "span").Size() % 256)
    {
        const json::Array& spans = listIn(group, "span");
        const std::uint64_t ref =
            spans.Size() == 0 ? 0 : static_cast<std::uint64_t>(std::max(0.0, numberIn(spans[0], "arrayRef")));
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

PENDING_ROUTE_HANDLER(DriveGroupPlugin, getDriveGroupPhysicalDevices)
PENDING_ROUTE_HANDLER(DriveGroupPlugin, getDriveGroupVirtualDrives)
PENDING_ROUTE_HANDLER(DriveGroupPlugin, getDGConfigurationService)
PENDING_ROUTE_HANDLER(DriveGroupPlugin, setDriveGroupSecurityOperation)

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

        bool foreignDrives = false;
        {
            DriveList drives(table);
            status = drives.read(controller, access.server(), access.session());
            drives.forEach([&](std::uint16_t deviceId, unsigned) {
                if (foreignDrives) return;
                _QX_PD_INFO drive = {};
                table.getPhysicalDeviceInfo(controller, deviceId, &drive, access.server(), access.session());
                if (get(&drive, qx_pd_info::ddfForeign) == 0) return;
                utils::formatted_log_t(DEBUG, "DGPl:getDGData:foreign drives found...");
                foreignDrives = true;
            });
        }
        const bool foreignMode = std::uint8_t(queryNumber(getHTTPCommand(), "foreign")) == 1;

        const json::Object document = arrayScan(*this, access);
        const json::Array& groups = listIn(document, "driveGroup");
        const bool transportReady = get(&info, qx_ctrl_info::transportReady) != 0;
        const json::UnknownElement* chosen = nullptr;
        for (std::size_t i = 0; i < groups.Size() && i < MAX_DRIVE_GROUPS && chosen == nullptr; ++i) {
            const json::UnknownElement& group = groups[i];
            if (memberOf(group, "displayValue") == nullptr || textIn(group, "displayValue") != groupText) continue;
            const std::string locality = textIn(group, "locality");
            if (foreignMode) {
                if (locality == "FOREIGN") chosen = &group;
            } else if (!transportReady || !foreignDrives || locality != "FOREIGN") {
                chosen = &group;
            }
        }
        if (chosen == nullptr) return groupNotFound(access);
        const json::UnknownElement group = *chosen;

        std::string encryption = "NONE";
        const double encryptionType = numberIn(group, "encryptionType");
        if (encryptionType != 0 && get(&info, qx_ctrl_info::supportSecurity) != 0)
            encryption = (static_cast<long long>(encryptionType) & 0xFF) == 1 ? "FDE" : "CTRL";

        std::uint16_t spanDrives = 0;
        std::uint32_t native = 0, foreign = 0;
        json::Array devices;
        json::Array perSpan;
        std::map<std::uint16_t, std::string> spares;
        const json::Array& spans = listIn(group, "span");
        for (std::size_t s = 0; s < spans.Size() && s < MAX_SPANS; ++s) {
            const json::Array& drives = listIn(spans[s], "participatingDrives");
            spanDrives = std::uint16_t(spanDrives + drives.Size());
            for (const json::UnknownElement& drive : drives) {
                const double id = numberIn(drive, "deviceId");
                if (std::trunc(id) == NO_DRIVE) {
                    devices.Insert(json::String());
                    ++native;
                    continue;
                }
                // A drive id the device-id slot cannot hold names no drive.
                if (!(id >= 0 && id < NO_DRIVE)) continue;
                _QX_PD_INFO record = {};
                status = table.getPhysicalDeviceInfo(controller, std::uint16_t(id), &record, access.server(),
                                                     access.session());
                if (status != 0) continue;
                if (get(&record, qx_pd_info::ddfForeign) != 0) {
                    devices.Insert(json::String(foreignMode ? textIn(drive, "uri") : std::string()));
                    ++foreign;
                } else {
                    devices.Insert(json::String(textIn(drive, "uri")));
                    ++native;
                }
            }
            perSpan.Insert(json::Number(double(drives.Size())));
            const json::Array& spanSpares = listIn(spans[s], "spares");
            for (std::size_t k = 0; k < spanSpares.Size() && k < MAX_SPANS; ++k) {
                const double id = numberIn(spanSpares[k], "deviceId");
                const auto key = std::uint16_t(static_cast<long long>(std::trunc(id)) & 0xFFFF);
                spares.emplace(key, textIn(spanSpares[k], "uri"));
            }
        }

        const std::string locality = textIn(group, "locality");
        const std::string raidLevel = textIn(group, "raidLevel");
        const double protection = numberIn(group, "dataProtection");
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

        const json::Array& logicalDrives = listIn(group, "logicalDriveInfo");
        bool optimal = spanDrives == foreign;
        if (!optimal) {
            optimal = true;
            for (const json::UnknownElement& ld : logicalDrives)
                if ((tableCode(numberIn(ld, "state")) & 0xFF) != 3 || (tableCode(numberIn(ld, "accessPolicy")) & 0xFF) == 3)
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
        properties["freeSpaceCount"] = numberIn(group, "freeSpaceCount");
        properties["encryption"] = encryption;
        properties["type"] = textIn(group, "type");
        properties["protection"] = getPIType(tableCode(protection));
        properties["diskCachePolicy"] = getDiskCachePolicy(tableCode(numberIn(group, "diskCachePolicy")));
        properties["emulation"] = getEmulationType(tableCode(numberIn(group, "emulation")));
        properties["powerSavingOptions"] = copyOf(group, "powerSavingOptions");
        properties["setting"] = copyOf(group, "setting");
        properties["current"] = copyOf(group, "current");
        properties["powerSavingPolicyMismatchReason"] = "UNKNOWN";
        properties["isTransportReady"] = flagIn(group, "isTransportReady");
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
        const json::Array& groups = listIn(document, "driveGroup");
        const json::UnknownElement* group = nullptr;
        for (std::size_t i = 0; i < groups.Size() && i < MAX_DRIVE_GROUPS && group == nullptr; ++i)
            if (memberOf(groups[i], "displayValue") != nullptr && textIn(groups[i], "displayValue") == groupText)
                group = &groups[i];
        if (group == nullptr) return answers::notFound(response, access.requestUri(), BAD_REQUEST);

        std::map<std::uint16_t, std::string> spares;
        for (const json::UnknownElement& span : listIn(*group, "span"))
            for (const json::UnknownElement& spare : listIn(span, "spares")) {
                const double id = numberIn(spare, "deviceId");
                spares.emplace(std::uint16_t(static_cast<long long>(std::trunc(id)) & 0xFFFF), textIn(spare, "uri"));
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

// ---- free spaces of a drive group ----

Status DriveGroupPlugin::getDriveGroupFreeSpaces(const RestParams& params, const json::Object&,
                                                 json::Object& response)
{
    try {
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
        const std::string raidLevel = textIn(group, "raidLevel");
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
    } catch (const utils::PluginException& e) {
        return answers::pluginException(response, e);
    } catch (const utils::InputException& e) {
        answers::inputException(response, e);
        return http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;
    }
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
        unsigned short ignored = 0;
        const auto hole = static_cast<std::size_t>(utils::MathHelper::unpairedFreeSpaceId(freeSpaceId, ignored));
        // An index past the hole table names no free space.
        if (hole >= holes.count()) return answers::notFound(response, access.requestUri(), BAD_REQUEST);

        const std::string groupText = pathParameter(params, "{drivegroup_id}");
        const std::string raidLevel = textIn(group, "raidLevel");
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
    try {
        ControllerAccess access(*this, params, response);
        if (!access.readServerId() || !access.readControllerId() || !access.openServer()) return access.refusal();
        const json::Object document = arrayScan(*this, access);
        const json::Array& groups = listIn(document, "driveGroup");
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
            const double name = numberIn(groups[i], "name");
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
    } catch (const utils::PluginException& e) {
        return answers::pluginException(response, e);
    } catch (const utils::InputException& e) {
        answers::inputException(response, e);
        return http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;
    }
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
        if (listIn(document, "driveGroup").Size() == 0)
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

        const std::string raidLevel = textIn(group, "raidLevel");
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

}  // namespace plugins
