// The drive-group operation plugin: its route table, the list of a
// group's operations and the steps every family of its handlers shares.
// The handlers themselves live in files of their own by family.

#include "libwebplugins/storage/DriveGroupOperationPlugin.h"

#include "libjsonkeys/JsonConstants.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/ControllerAccess.h"
#include "libwebplugins/kit/ControllerRequest.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/storage/DriveGroupFrame.h"

namespace plugins {

namespace {

using namespace routes;
typedef DriveGroupOperationPlugin Plugin;
typedef Plugin::Status Status;

const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;

#define GROUP_OPERATIONS "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/drivegroups/{drivegroup_id}/operations"

const Route<Plugin> GROUP_OPERATION_ROUTES[] = {
    {GET, GROUP_OPERATIONS "/MIGRATION", SESSION, PLUGIN_HANDLER(Plugin, getDriveGroupMigrationOperation)},
    {POST, GROUP_OPERATIONS "/MIGRATION", SESSION, PLUGIN_HANDLER(Plugin, postDriveGroupMigrationOperation), "START"},
    {GET, GROUP_OPERATIONS "/PROTECTION", SESSION, PLUGIN_HANDLER(Plugin, getDriveGroupProtectionOperation)},
    {POST, GROUP_OPERATIONS "/PROTECTION", SESSION, PLUGIN_HANDLER(Plugin, postDriveGroupProtectionOperation),
     "DISABLE"},
    {GET, GROUP_OPERATIONS "/CONFIGURATION", SESSION, PLUGIN_HANDLER(Plugin, getDriveGroupConfigurationOperation)},
    {GET, GROUP_OPERATIONS "/TRANSPORT-READY", SESSION, PLUGIN_HANDLER(Plugin, getTransportRedyOperation)},
    {POST, GROUP_OPERATIONS "/TRANSPORT-READY", SESSION, PLUGIN_HANDLER(Plugin, postTransportRedyOperation),
     "SET CLEAR"},
    {GET, GROUP_OPERATIONS "/HIDE", SESSION, PLUGIN_HANDLER(Plugin, getDriveGroupHideOperation)},
    {POST, GROUP_OPERATIONS "/HIDE", SESSION, PLUGIN_HANDLER(Plugin, postDriveGroupHideOperation), "ENABLE DISABLE"},
    {GET, GROUP_OPERATIONS "/SECURITY", SESSION, PLUGIN_HANDLER(Plugin, getDriveGroupSecurityOperation)},
    {POST, GROUP_OPERATIONS "/SECURITY", SESSION, PLUGIN_HANDLER(Plugin, postDriveGroupSecurityOperation), "ENABLE"},
    {GET, GROUP_OPERATIONS, SESSION, PLUGIN_HANDLER(Plugin, getDriveGroupOperations)},
    {GET, GROUP_OPERATIONS "/REPORT", SESSION, PLUGIN_HANDLER(Plugin, getDriveGroupReport)},
    // Writing the report changes nothing on the controller.
    {POST, GROUP_OPERATIONS "/REPORT", SESSION | ANY_LEVEL, PLUGIN_HANDLER(Plugin, downloadDriveGroupReport),
     "DOWNLOAD"},
};

#undef GROUP_OPERATIONS

std::string virtualDrivesPath(const ControllerAccess& access, std::uint32_t groupId)
{
    return uris::driveGroupBelow(uris::controllerPath(access.serverId(), access.controllerText()), groupId) +
           "/virtualDrives";
}

}  // namespace

DriveGroupOperationPlugin::DriveGroupOperationPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy)
    : BasePlugin(command, proxy)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "DriveGroupOperationPlugin");
}

DriveGroupOperationPlugin::~DriveGroupOperationPlugin()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "~DriveGroupOperationPlugin");
}

DriveGroupOperationPluginProxy::DriveGroupOperationPluginProxy(const launcher::PluginManager* manager)
    : PluginProxy(manager, GROUP_OPERATION_ROUTES)
{
}

bool DriveGroupOperationPluginProxy::admitted(DriveGroupOperationPlugin& plugin, const Route<Plugin>& row,
                                              const RestParams& params, json::Object& response, Status& refusal) const
{
    // A read's handler reads the scan its group was found in again: it
    // takes the same answer. A write's handler reads what the controller
    // holds by then, and the step judging it reads fresh.
    if (!drivegroup::groupFoundAsItsGet(plugin, params, response, refusal,
                                        row.verb == http::RestApi::GET ? &plugin.m_sharedScan : nullptr))
        return false;
    if (row.handler == &Plugin::getDriveGroupOperations || !foreignAsked(plugin.getHTTPCommand())) return true;
    refusal = answers::notFound(response, plugin.getHTTPCommand()->getRequestURI(),
                                http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST);
    return false;
}

bool DriveGroupOperationPlugin::readGroupId(const RestParams& params, std::uint32_t& id)
{
    return parseElementId(pathParameter(params, "{drivegroup_id}"), idwidth::GROUP_OPERAND, id);
}

bool DriveGroupOperationPlugin::groupIdIsNumber(const RestParams& params)
{
    const std::string text = pathParameter(params, "{drivegroup_id}");
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

bool DriveGroupOperationPlugin::readPathIds(ControllerAccess& access, const RestParams& params, std::uint32_t& groupId,
                                            bool& named, Status& refusal)
{
    if (!access.readServerId() || !access.readControllerId()) {
        refusal = access.refusal();
        return false;
    }
    if (!groupIdIsNumber(params)) {
        refusal = answers::schemaValidation(access.response(), http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND);
        return false;
    }
    named = readGroupId(params, groupId);
    return true;
}

Status DriveGroupOperationPlugin::notAllowed(json::Object& response)
{
    return answers::invalidId(response, http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST,
                              constants::JsonConstants::INVALID_ACTION);
}

json::Object DriveGroupOperationPlugin::arrayScan(const ControllerAccess& access) const
{
    json::Object own;
    return arrayScan(access, own);
}

const json::Object& DriveGroupOperationPlugin::arrayScan(const ControllerAccess& access, json::Object& own) const
{
    if (m_listScan != nullptr) return *m_listScan;
    const std::string path = drivegroup::arrayScanPath(access);
    if (const inprocess::SharedAnswer* shared = inprocess::SharedAnswer::find(path)) return shared->answer();
    inprocess::get(*this, path, own, true);
    return own;
}

bool DriveGroupOperationPlugin::nativeGroup(const json::UnknownElement& group)
{
    return answerMembers::text(group, {"locality"}) != "FOREIGN";
}

bool DriveGroupOperationPlugin::groupListed(const json::Object& scan, const std::string& groupText)
{
    for (const json::UnknownElement& group : answerMembers::array(scan, {"driveGroup"}))
        if (nativeGroup(group) && answerMembers::find(group, {"displayValue"}) != nullptr &&
            answerMembers::text(group, {"displayValue"}) == groupText)
            return true;
    return false;
}

const json::UnknownElement* DriveGroupOperationPlugin::groupNamed(const json::Object& scan, std::uint32_t id)
{
    for (const json::UnknownElement& group : answerMembers::array(scan, {"driveGroup"})) {
        std::uint64_t name = 0;
        if (nativeGroup(group) && answerMembers::wholeNumber(group, {"name"}, 0xFFFFFFFFu, name) && name == id)
            return &group;
    }
    return nullptr;
}

json::Array DriveGroupOperationPlugin::virtualDrivesOf(const ControllerAccess& access, std::uint32_t groupId) const
{
    json::Object drives;
    if (inprocess::get(*this, virtualDrivesPath(access, groupId), drives) != OK) return json::Array();
    return answerMembers::array(drives, {"values"});
}

bool DriveGroupOperationPlugin::firstVirtualDrive(const ControllerAccess& access, std::uint32_t groupId,
                                                  std::uint8_t& targetId) const
{
    const json::Array drives = virtualDrivesOf(access, groupId);
    std::uint64_t target = 0;
    if (drives.Empty() || !answerMembers::wholeNumber(drives[0], {"properties", "targetId"}, 255, target)) return false;
    targetId = std::uint8_t(target);
    return true;
}

std::string DriveGroupOperationPlugin::uponOf(const std::string& requestUri, const char* name)
{
    const std::size_t at = requestUri.find(std::string("/operations/") + name);
    return at == std::string::npos ? requestUri : requestUri.substr(0, at);
}

// Each descriptor is produced by its own handler under its own address,
// with the list's scan handed in; one that does not answer 200 is left out
// without failing the list.
Status DriveGroupOperationPlugin::getDriveGroupOperations(const RestParams& params, const json::Object&,
                                                          json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess access(*this, params, response);
        OpenSteps steps;
        steps.tableBeforeId = true;
        if (!access.open(steps)) return access.refusal();
        std::uint32_t groupId = 0;
        if (!readGroupId(params, groupId)) return answers::schemaValidation(response, http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND);
        json::Object scan;
        const Status scanned = inprocess::get(*this, drivegroup::arrayScanPath(access), scan, true);
        // The proxy found the group as its GET does; a foreign group has no
        // operations until its import. Named by its text: "02" is not
        // drive group 2.
        if (!groupListed(scan, pathParameter(params, "{drivegroup_id}")))
            return answers::notFound(response, access.requestUri(), http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST);

        const ListedOperation<Plugin> LISTED[] = {
            {"SECURITY", &Plugin::getDriveGroupSecurityOperation},
            {"MIGRATION", &Plugin::getDriveGroupMigrationOperation},
            {"PROTECTION", &Plugin::getDriveGroupProtectionOperation},
            {"CONFIGURATION", &Plugin::getDriveGroupConfigurationOperation},
            {"TRANSPORT-READY", &Plugin::getTransportRedyOperation},
            {"HIDE", &Plugin::getDriveGroupHideOperation},
        };
        // The descriptors read the list's scan, never one a body carries.
        const json::Object listScan = scanned == OK ? scan : json::Object();
        m_listScan = &listScan;
        struct Lent {
            const json::Object*& scan;
            ~Lent() { scan = nullptr; }
        } lent{m_listScan};
        const json::Array values = listedDescriptors(*this, params, json::Object(), LISTED);
        answers::success(response);
        response["count"] = double(values.Size());
        response["values"] = values;
        return OK;
    });
}

}  // namespace plugins

