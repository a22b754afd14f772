// The foreign-configuration plugin: its route table and the scan, which
// tells a client how many drives are foreign or locked and what an import
// of every foreign configuration would bring. The counts come from the
// drive records; the drive groups, virtual drives, spares and drives from
// the routes that describe them after the import.

#include "libwebplugins/storage/ForeignConfigPlugin.h"

#include <algorithm>
#include <vector>

#include "libctlstore/CommandHelper.h"
#include "libctlstore/Records.h"
#include "libsysbase/Logger.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/CommandLists.h"
#include "libwebplugins/kit/ControllerAccess.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"

namespace plugins {

namespace {

using namespace routes;
typedef ForeignConfigPlugin Plugin;
typedef Plugin::Status Status;
using records::get;
namespace pd = records::qx_pd_info;

const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
// Preview statuses of the firmware: no room for more logical drives, and
// a foreign configuration that is incomplete.
const int NO_ROOM_FOR_LOGICAL_DRIVES = 26;
const int CONFIGURATION_INCOMPLETE = 59;

#define P1 "/1.0/servers/{server_id}/controllers/gen7/{controller_id}"
#define P2 "/1.0/servers/{server_id}/controller/gen7/{controller_id}"

const Route<Plugin> FOREIGN_ROUTES[] = {
    {GET, P1 "/foreignconfiguration", SESSION, PLUGIN_HANDLER(Plugin, scanForeignConfiguration)},
    {GET, P2 "/foreignconfiguration", SESSION, PLUGIN_HANDLER(Plugin, getForeignConfiguration)},
    {DELETE, P1 "/foreignconfiguration", SESSION, PLUGIN_HANDLER(Plugin, clearForeignConfiguration)},
    {POST, P1 "/foreignconfiguration", SESSION, PLUGIN_HANDLER(Plugin, importForeignConfiguration)},
    {GET, P2 "/foreignconfigcount", SESSION, PLUGIN_HANDLER(Plugin, foreignConfigCount)},
    {GET, P2 "/readconfigafterimport", SESSION, PLUGIN_HANDLER(Plugin, readConfigAfterImport)},
    {GET, P2 "/foreignsparedisks", SESSION, PLUGIN_HANDLER(Plugin, foreignSpareDisks)},
};

#undef P1
#undef P2

// What the drive records say of the controller's drives.
struct DriveCounts {
    unsigned foreign = 0;
    unsigned importableForeign = 0;
    unsigned lockedForeign = 0;       // locked by a foreign key
    unsigned unlockedForeignKey = 0;  // secured by a foreign key, not locked
    unsigned locked = 0;
};

}  // namespace

ForeignConfigPlugin::ForeignConfigPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy)
    : BasePlugin(command, proxy)
{
    utils::formatted_log_t(EVERYTHING, "ForeignConfigPlugin");
}

ForeignConfigPlugin::~ForeignConfigPlugin() { utils::formatted_log_t(FUNCTION_ENTRY, "~ForeignConfigPlugin"); }

ForeignConfigPluginProxy::ForeignConfigPluginProxy(const launcher::PluginManager* manager)
    : PluginProxy(manager, FOREIGN_ROUTES)
{
}

bool ForeignConfigPlugin::openController(ControllerAccess& access)
{
    return access.readServerId() && access.readControllerId() && access.openServer();
}

Status ForeignConfigPlugin::scanForeignConfiguration(const RestParams& params, const json::Object&,
                                                     json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess access(*this, params, response);
        if (!openController(access)) return access.refusal();
        _QX_CTRL_INFO ctrl = {};
        int status = access.table().getControllerInfo(access.controllerId(), &ctrl, access.server(), access.session());
        if (status != 0) return access.commandFailed(status, "ForeignConfigPl:scanForeignConfig:getCtrlInfo:nRetValue:  %1% ");

        DriveCounts counts;
        {
            DriveList drives(access.table());
            status = drives.read(access.controllerId(), access.server(), access.session());
            if (status != 0) return access.commandFailed(status, "ForeignConfigPl:scanForeignConfig:getPDList:nRetVal:%1% ");
            drives.forEach([&](std::uint16_t deviceId, unsigned) {
                _QX_PD_INFO drive = {};
                access.table().getPhysicalDeviceInfo(access.controllerId(), deviceId, &drive, access.server(),
                                                     access.session());
                const bool foreign = get(&drive, pd::ddfForeign) != 0;
                const bool locked = get(&drive, pd::locked) != 0;
                const bool foreignKey = get(&drive, pd::securityForeign) != 0;
                counts.foreign += foreign;
                counts.importableForeign += foreign && get(&drive, pd::foreignImportNotAllowed) == 0;
                counts.lockedForeign += locked && foreignKey;
                counts.unlockedForeignKey += foreignKey && !locked;
                counts.locked += locked;
            });
        }

        const std::string controllerPath = uris::controllerPath(access.serverId(), access.controllerText());
        json::Array foreignDrives, otherImportable, virtualDrives, spares;
        json::Object groupList;
        // Every foreign drive locked by a key the controller lacks: there
        // is nothing an import could read.
        const bool allLockedAway = counts.lockedForeign > 0 && counts.unlockedForeignKey == 0 &&
                                   counts.lockedForeign >= counts.foreign;
        if (!allLockedAway) {
            unsigned char scanRecord[records::qx_foreign_scan::SIZE] = {};
            const int scanned =
                access.table().scanForeignConfig(access.controllerId(), scanRecord, access.server(), access.session());
            int preview = 0;
            if (scanned == 0) {
                ConfigurationBuffer config(access.table());
                preview = config.readAfterImport(access.controllerId(), ALL_FOREIGN_CONFIGURATIONS, access.server(),
                                                 access.session());
                utils::formatted_log_t(DEBUG, "ForeignConfigPl:scanForeignConfig:readConfigAfterImport:nFwErrorCode: %1%") %
                    preview;
            }
            if (preview == NO_ROOM_FOR_LOGICAL_DRIVES) {
                answers::setStatus(response, NO_ROOM_FOR_LOGICAL_DRIVES, "maximum LDs are already configured");
                return OK;
            }
            // A preview that failed otherwise leaves the lists empty; its
            // status stays first in the answer (59 with its text).
            if (preview != 0) {
                answers::setStatus(response, preview,
                                   preview == CONFIGURATION_INCOMPLETE ? "foreign configurations are imcomplete"
                                                                       : "failure");
            } else {
                json::Object scan;
                inprocess::get(*this,
                               "/1.0/servers/" + access.serverId() + "/controller/gen7/" + access.controllerText() +
                                   "/arrayhelper?foreign=1",
                               scan, true);
                inprocess::get(*this, controllerPath + "/driveGroups?foreign=1", groupList);
                std::vector<std::uint64_t> importable;
                for (const json::UnknownElement& group : answerMembers::array(scan, {"driveGroup"})) {
                    for (const json::UnknownElement& span : answerMembers::array(group, {"span"}))
                        for (const json::UnknownElement& id : answerMembers::array(span, {"ImportablePDIDs"}))
                            if (id.type() == json::Type::Number)
                                importable.push_back(std::uint64_t(static_cast<const json::Number&>(id).Value()));
                    // Only the groups the import brings: a native group's
                    // drives are the controller's already.
                    if (answerMembers::text(group, {"locality"}) != "FOREIGN") continue;
                    for (const json::UnknownElement& logical : answerMembers::array(group, {"logicalDriveInfo"})) {
                        std::uint64_t target = 0;
                        if (!answerMembers::wholeNumber(logical, {"targetId"}, 255, target)) continue;
                        utils::formatted_log_t(DEBUG, "ForeignConfigPl:scanForeignConfig:nLDId :%1% ") % target;
                        json::UnknownElement value;
                        if (inprocess::getValue(*this,
                                                uris::virtualDriveBelow(controllerPath, std::uint32_t(target)) +
                                                    "?foreign=1",
                                                value) == OK)
                            virtualDrives.Insert(value);
                    }
                }
                for (const json::UnknownElement& spare : answerMembers::array(scan, {"spares"})) {
                    std::uint64_t deviceId = 0;
                    if (!answerMembers::wholeNumber(spare, {"deviceId"}, 0xFFFF, deviceId)) continue;
                    importable.push_back(deviceId);
                    if (answerMembers::text(spare, {"locality"}) != "FOREIGN") continue;
                    json::UnknownElement value;
                    if (inprocess::getValue(*this, controllerPath + "/spares/" + std::to_string(deviceId), value) == OK)
                        spares.Insert(value);
                }
                json::Object drives;
                inprocess::get(*this, controllerPath + "/physicalDevices", drives);
                for (const json::UnknownElement& drive : answerMembers::array(drives, {"values"})) {
                    const json::Object& p = answerMembers::object(drive, {"properties"});
                    if (!answerMembers::flag(p, {"isForeign"})) continue;
                    foreignDrives.Insert(drive);
                    std::uint64_t deviceId = 0;
                    const bool known = answerMembers::wholeNumber(p, {"deviceId"}, 0xFFFF, deviceId);
                    if (answerMembers::flag(p, {"isForeignImportable"}) &&
                        !answerMembers::flag(p, {"security", "isLocked"}) && known &&
                        std::find(importable.begin(), importable.end(), deviceId) == importable.end())
                        otherImportable.Insert(drive);
                }
            }
        }

        json::Object value;
        value["self"]["uri"] = access.requestUri();
        value["self"]["type"] = "FOREIGN-CONFIGURATION";
        json::Object properties;
        properties["totalForeignPhysicalDevice"] = foreignDrives;
        properties["otherImportablePhysicalDevices"] = otherImportable;
        properties["lockedPhysicalDeviceCount"] = double(counts.locked);
        properties["lockedForeignPhysicalDeviceCount"] = double(counts.lockedForeign);
        properties["totalForeignPhysicalDeviceCount"] = double(counts.foreign);
        properties["otherImportablePhysicalDeviceCount"] = double(counts.importableForeign);
        properties["virtualDrives"] = virtualDrives;
        utils::formatted_log_t(DEBUG,
                               "ForeignConfigPl:scanForeignConfig:ForeignPDCount :  %1% LockedPDCount: %2% "
                               "LockedForeignPDCount: %3%") %
            counts.foreign % counts.locked % counts.lockedForeign;
        if (counts.locked < counts.foreign) {
            properties["driveGroups"] = answerMembers::array(groupList, {"values"});
        } else if ((counts.lockedForeign > 0 && counts.unlockedForeignKey == 0) ||
                   (counts.foreign == 0 && counts.lockedForeign == 0 && counts.unlockedForeignKey == 0)) {
            properties["driveGroups"] = json::Array();
        }
        properties["spares"] = spares;
        value["properties"] = properties;
        value["uris"]["controller"] = uris::controller(access.serverId(), access.controllerText());
        const bool previewFailed = answerMembers::array(response, {"status"}).Size() != 0;
        response["value"] = value;
        if (!previewFailed) answers::success(response);
        return OK;
    });
}

}  // namespace plugins
