// One hot spare of an older-generation controller. The spare is looked up
// in the configuration the controller would have after importing its
// foreign configurations when a drive is foreign, else in the current one;
// a drive group is named for the spare only when the spare is dedicated to
// every array of it.

#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/storage/SparesPlugin.h"

#include <algorithm>

#include "libctlstore/CommandHelper.h"
#include "libctlstore/Records.h"
#include "libsysbase/AppException.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/CommandLists.h"
#include "libwebplugins/kit/ControllerAccess.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/SpareGroups.h"

namespace plugins {

namespace {

using namespace routes;
using namespace records;
namespace ldc = qx_ld_config;
typedef SparesPlugin::Status Status;
typedef SparesPlugin::ReferenceTable ReferenceTable;

const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
const Status BAD_REQUEST = http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
const std::uint16_t NO_ARRAY = 0xFF;
const std::uint16_t EMPTY_SPARE = 0xFFFF;

const Route<SparesPlugin> SPARES_ROUTES[] = {
    {GET, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/spares", SESSION,
     PLUGIN_HANDLER(SparesPlugin, getSparesList)},
    {GET, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/spares/{spare_id}", SESSION,
     PLUGIN_HANDLER(SparesPlugin, getSparesInfo)},
};

// A logical drive the scan leaves out (a drive presented as its own
// logical drive) forms no drive group.
bool formsDriveGroup(const unsigned char* ld) { return get(ld, ldc::isEPD) == 0; }

std::uint16_t spanArray(const unsigned char* ld, std::uint32_t span)
{
    return std::uint16_t(get(ld, ldc::spans.at(span, ldc::span::arrayRef)));
}

std::uint32_t spanCount(const unsigned char* ld)
{
    return std::min<std::uint32_t>(std::uint32_t(get(ld, ldc::spanDepth)), ldc::spans.count);
}

}  // namespace

// Each drive group keyed by the array of its first logical drive's first
// span, with the arrays of all that drive's spans.
ReferenceTable SparesPlugin::driveGroupsOf(const ConfigDataView& view)
{
    ReferenceTable groups;
    for (std::size_t i = 0; i < view.ldCount(); ++i) {
        const unsigned char* ld = view.ld(i);
        if (!formsDriveGroup(ld) || groups.count(spanArray(ld, 0)) != 0) continue;
        std::vector<std::uint16_t>& refs = groups[spanArray(ld, 0)];
        for (std::uint32_t span = 0; span < spanCount(ld); ++span)
            if (spanArray(ld, span) != NO_ARRAY) refs.push_back(spanArray(ld, span));
    }
    return groups;
}

bool SparesPlugin::driveGroupNumberOf(const ConfigDataView& view, const unsigned char* ld, std::uint32_t& number)
{
    if (ld == nullptr || !formsDriveGroup(ld)) return false;
    std::uint16_t place = 0;
    if (!sparegroups::numberOf(driveGroupsOf(view), spanArray(ld, 0), place)) return false;
    number = place;
    return true;
}

namespace {

// The arrays the spare is dedicated to, as many as its record holds.
std::vector<std::uint16_t> servedArrays(const unsigned char* spare)
{
    const std::uint32_t valid =
        std::min<std::uint32_t>(std::uint32_t(get(spare, qx_spare::arrayCount)), qx_spare::arrayRefs.count);
    std::vector<std::uint16_t> arrays;
    for (std::uint32_t k = 0; k < valid; ++k)
        arrays.push_back(std::uint16_t(get(spare, qx_spare::arrayRefs.at(k, qx_spare::arrayRef))));
    return arrays;
}

// Whether the drive list holds a foreign drive; the walk ends at the first.
int foreignDrivesPresent(ControllerAccess& access, bool& foreign, const char* foundLog)
{
    foreign = false;
    DriveList drives(access.table());
    const int status = drives.read(access.controllerId(), access.server(), access.session());
    if (status != 0) return status;
    drives.forEach([&](std::uint16_t deviceId, unsigned) {
        if (foreign) return;
        _QX_PD_INFO drive = {};
        access.table().getPhysicalDeviceInfo(access.controllerId(), deviceId, &drive, access.server(),
                                             access.session());
        if (get(&drive, qx_pd_info::ddfForeign) == 0) return;
        utils::formatted_log_t(DEBUG, foundLog);
        foreign = true;
    });
    return 0;
}

// Where the spare's route serves it, without the prefix.
std::string sparePath(const ControllerAccess& access, const std::string& device)
{
    return uris::controllerPath(access.serverId(), access.controllerText()) + "/spares/" + device;
}

// The spare object with its answer's status, written into response.
void fillSpareInfo(const BasePlugin& plugin, const std::string& controllerText, const std::string& deviceText,
                   const std::string& serverText, const std::string& selfPath, const unsigned char* spare,
                   const std::vector<std::uint16_t>& driveGroupIds, json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "fillSpareInfo");
    const std::string prefix = launcher::Preferences::get_instance()->get_uri_prefix();
    const std::string self = prefix + selfPath;
    json::Object value;
    value["self"]["uri"] = self;
    value["self"]["type"] = "SPARE";
    json::Object properties;
    properties["displayId"] = deviceText;
    properties["spareType"] = get(spare, qx_spare::dedicated) != 0 ? "DEDICATED-HOT-SPARE" : "GLOBAL-HOT-SPARE";
    properties["isRevertible"] = get(spare, qx_spare::revertible) != 0;
    properties["isTransportReady"] = false;

    json::Object drive;
    inprocess::get(plugin,
                   uris::driveBelow(uris::controllerPath(serverText, controllerText), deviceText, uris::Casing::LOWER),
                   drive);
    // A failed read is a native drive with nothing more to show.
    json::Object& driveValue = drive["value"];
    const bool foreign = static_cast<json::Boolean&>(driveValue["properties"]["isForeign"]).Value();
    properties["locality"] = foreign ? "FOREIGN" : "NATIVE";
    json::Array groups;
    const std::string controller = uris::controller(serverText, controllerText);
    for (std::uint16_t id : driveGroupIds)
        groups.Insert(json::String(uris::driveGroupBelow(controller, id) + (foreign ? "?foreign=1" : "")));
    if (!groups.Empty()) properties["driveGroups"] = groups;
    properties["physicalDevice"] = driveValue;
    value["properties"] = properties;
    // Links to routes that answer: the server's controllers, and the drive
    // groups and virtual drives of the spare's controller.
    value["uris"]["controllers"] = uris::controllers(serverText);
    value["uris"]["driveGroups"] = uris::driveGroupsBelow(controller);
    value["uris"]["virtualDrives"] = uris::virtualDrivesBelow(controller);
    answers::success(response);
    response["value"] = value;
}

// The spares of one configuration record, in record order, each with the
// drive groups it protects whole. Empty records are left out; so is a
// spare whose device id is already listed.
void appendSpares(const BasePlugin& plugin, const ControllerAccess& access, const ConfigDataView& view,
                  json::Array& values)
{
    const ReferenceTable driveGroups = SparesPlugin::driveGroupsOf(view);
    for (std::size_t i = 0; i < view.spareCount(); ++i) {
        const unsigned char* spare = view.spare(i);
        const auto deviceId = std::uint16_t(get(spare, qx_spare::deviceId));
        if (deviceId == EMPTY_SPARE) continue;
        const std::string device = std::to_string(deviceId);
        bool listed = false;
        for (const json::UnknownElement& value : values)
            listed = listed || answerMembers::text(value, {"properties", "displayId"}) == device;
        if (listed) continue;
        const std::string selfPath = sparePath(access, device);
        const std::vector<std::uint16_t> ids = sparegroups::protectedGroups(driveGroups, servedArrays(spare));
        json::Object one;
        fillSpareInfo(plugin, access.controllerText(), device, access.serverId(), selfPath, spare, ids, one);
        values.Insert(one["value"]);
    }
}

}  // namespace

SparesPlugin::SparesPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy) : BasePlugin(command, proxy)
{
    utils::formatted_log_t(EVERYTHING, "SparesPlugin");
}

SparesPlugin::~SparesPlugin() { utils::formatted_log_t(FUNCTION_ENTRY, "~SparesPlugin"); }

SparesPluginProxy::SparesPluginProxy(const launcher::PluginManager* manager) : PluginProxy(manager, SPARES_ROUTES) {}

// The ids are read strictly: a spare id that is no 16-bit number names no
// drive, rather than drive 0.
Status SparesPlugin::getSparesInfo(const RestParams& params, const json::Object&, json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess access(*this, params, response);
        std::uint32_t wanted = 0;
        if (!access.readServerId() || !access.readControllerId() ||
            !access.readElementId("{spare_id}", idwidth::DEVICE, wanted))
            return access.refusal();
        if (!access.openServer()) return access.refusal();
        bool foreign = false;
        int status = foreignDrivesPresent(access, foreign, "SparesPl:getSparesInfo:foreign drives found");
        if (status != 0) return access.commandFailed(status, "SparesPl:getSparesInfo:getPDsList:nRetVal:%1% ");
        _QX_CTRL_INFO controller = {};
        status = access.table().getControllerInfo(access.controllerId(), &controller, access.server(),
                                                  access.session());
        if (status != 0) return access.commandFailed(status, "SparesPl:getSparesInfo:getCtrlInfo:nRetVal:%1% ");

        ConfigurationBuffer config(access.table());
        status = foreign ? config.readAfterImport(access.controllerId(), ALL_FOREIGN_CONFIGURATIONS, access.server(),
                                                  access.session())
                         : config.readCurrent(access.controllerId(), access.server(), access.session());
        if (status != 0) {
            access.commandFailed(status, get(&controller, qx_ctrl_info::transportReady) != 0 && foreign
                                             ? "SparesPl:getSparesInfo:readConfigAfterImport:nRetVal:%1% "
                                             : "SparesPl:getSparesInfo:readConfigAfterImport/getConfigData:nRetValue:%1% ");
            return BAD_REQUEST;
        }
        const ConfigDataView view = config.view();
        const ReferenceTable driveGroups = driveGroupsOf(view);
        bool found = false;
        // An empty spare record is left out, as the list leaves it out.
        for (std::size_t i = 0; i < view.spareCount() && !found; ++i) {
            const unsigned char* spare = view.spare(i);
            const auto deviceId = std::uint16_t(get(spare, qx_spare::deviceId));
            if (deviceId == EMPTY_SPARE || deviceId != wanted) continue;
            found = true;
            const std::string device = std::to_string(deviceId);
            const std::string selfPath = sparePath(access, device);
            const std::vector<std::uint16_t> ids = sparegroups::protectedGroups(driveGroups, servedArrays(spare));
            fillSpareInfo(*this, access.controllerText(), device, access.serverId(), selfPath, spare, ids, response);
        }
        if (!found) return answers::notFound(response, access.requestUri(), BAD_REQUEST);
        return OK;
    });
}

// Where foreign drives are present on a controller that moves virtual
// drives, the current configuration's spares come first, then those only
// the configuration after an import has.
Status SparesPlugin::getSparesList(const RestParams& params, const json::Object&, json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess access(*this, params, response);
        if (!access.readServerId() || !access.readControllerId()) return access.refusal();
        if (!access.openServer()) return access.refusal();
        bool foreign = false;
        int status = foreignDrivesPresent(access, foreign, "SparesPl:getSparesList:foreign drives found");
        if (status != 0) return access.commandFailed(status, "SparesPl:getSparesList:getPDList:nRetVal:%1% ");
        _QX_CTRL_INFO controller = {};
        status = access.table().getControllerInfo(access.controllerId(), &controller, access.server(),
                                                  access.session());
        if (status != 0) return access.commandFailed(status, "SparesPl:getSparesList:getCtrlInfo:nRetVal:%1% ");

        json::Array values;
        const bool bothPasses = foreign && get(&controller, qx_ctrl_info::transportReady) != 0;
        if (bothPasses) {
            ConfigurationBuffer current(access.table());
            status = current.readCurrent(access.controllerId(), access.server(), access.session());
            if (status != 0) {
                access.commandFailed(status, "SparesPl:getSparesList:getConfigData:nRetVal:%1% ");
                return BAD_REQUEST;
            }
            appendSpares(*this, access, current.view(), values);
        }
        ConfigurationBuffer config(access.table());
        status = foreign ? config.readAfterImport(access.controllerId(), ALL_FOREIGN_CONFIGURATIONS, access.server(),
                                                  access.session())
                         : config.readCurrent(access.controllerId(), access.server(), access.session());
        if (status != 0) {
            access.commandFailed(status, bothPasses ? "SparesPl:getSparesList:readConfigAfterImport:nRetValue:%1% "
                                                    : "SparesPl:getSparesList:readConfigAfterImport/getConfigData:nRetVal:%1% ");
            return BAD_REQUEST;
        }
        appendSpares(*this, access, config.view(), values);
        answers::success(response);
        response["count"] = double(values.Size());
        response["values"] = values;
        return OK;
    });
}

}  // namespace plugins
