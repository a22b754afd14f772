// The drive lists of an older-generation controller by its drive list
// (slot 71), and the older API's list of every device by kind. The full
// forms copy each drive out of the single-drive route, so they show what
// that route shows; the short forms are links only.

#include "libwebplugins/storage/PhysicalDisksPlugin.h"

#include <string>
#include <utility>

#include "libctlstore/Records.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/CommandLists.h"
#include "libwebplugins/kit/ControllerAccess.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"

namespace plugins {

namespace {

using namespace routes;
using namespace records;
typedef PhysicalDisksPlugin::Status Status;

const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
const Status NOT_FOUND = http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND;
const Status SERVER_ERROR = http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;
const std::uint16_t NO_ENCLOSURE = 0xFFFF;

const Route<PhysicalDisksPlugin> PHYSICAL_DISKS_ROUTES[] = {
    {GET, "/1.0/controller/gen7/{controller_id}/physicaldisks", SESSION,
     PLUGIN_HANDLER(PhysicalDisksPlugin, getPhysicalDisksInfo)},
    {GET, "/1.0/controller/gen7/{controller_id}/physicaldisks/enclosure/{enclosure_id}", SESSION,
     PLUGIN_HANDLER(PhysicalDisksPlugin, getPhysicalDisksInEnclosure)},
    {GET, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/physicaldevices1", SESSION,
     PLUGIN_HANDLER(PhysicalDisksPlugin, getPhysicalDeviceList)},
    {GET, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/enclosures/{enclosure_id}/physicaldevices",
     SESSION, PLUGIN_HANDLER(PhysicalDisksPlugin, getPhysicalDeviceinEnclosure)},
};

const Route<PhysicalDevicesPlugin> PHYSICAL_DEVICES_ROUTES[] = {
    {GET, "/1.0/controller/gen7/{controller_id}/physicaldevices", SESSION,
     PLUGIN_HANDLER(PhysicalDevicesPlugin, getPhysicalDevicesInfo)},
};

// The ids of the routes that refuse them with [1, "failure"], 404: the
// controller id and, where the route has one, the enclosure id, both by
// the digit test alone. False with the refusal written.
bool readIdsOrFail(ControllerAccess& access, const RestParams& params, json::Object& response, bool withEnclosure,
                   std::uint16_t& enclosureId, Status& refusal)
{
    if (!access.readServerId()) {
        refusal = access.refusal();
        return false;
    }
    std::uint32_t enclosure = 0;
    if (withEnclosure && !parseElementId(pathParameter(params, "{enclosure_id}"), idwidth::ENCLOSURE, enclosure)) {
        refusal = answers::failure(response, NOT_FOUND);
        return false;
    }
    enclosureId = std::uint16_t(enclosure);
    OpenSteps steps;
    steps.listed = false;
    steps.controllerRefusal = [](json::Object& r) { return answers::failure(r, NOT_FOUND); };
    if (!access.open(steps)) {
        refusal = access.refusal();
        return false;
    }
    return true;
}

std::string shortLink(const ControllerAccess& access, std::uint16_t deviceId)
{
    return launcher::Preferences::get_instance()->get_uri_prefix() + "/controller/" + access.controllerText() +
           "/physicalDisk/" + std::to_string(deviceId);
}

// The drive as the single-drive route answers it; its three members are
// null when that route gives no drive.
json::Object driveItem(const BasePlugin& plugin, const ControllerAccess& access, std::uint16_t deviceId)
{
    json::Object answer;
    inprocess::get(plugin, uris::driveBelow(uris::controllerPath(access.serverId(), access.controllerText()), deviceId),
                   answer);
    json::Object& value = answer["value"];
    json::Object item;
    item["self"] = std::move(value["self"]);
    item["properties"] = std::move(value["properties"]);
    item["uris"] = std::move(value["uris"]);
    return item;
}

}  // namespace

PhysicalDisksPlugin::PhysicalDisksPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy)
    : BasePlugin(command, proxy)
{
    utils::formatted_log_t(EVERYTHING, "PhysicalDisksPlugin");
}

PhysicalDisksPluginProxy::PhysicalDisksPluginProxy(const launcher::PluginManager* manager)
    : PluginProxy(manager, PHYSICAL_DISKS_ROUTES)
{
}

Status PhysicalDisksPlugin::getPhysicalDisksInfo(const RestParams& params, const json::Object&, json::Object& response)
{
    ControllerAccess access(*this, params, response);
    OpenSteps steps;
    steps.listed = false;
    if (!access.open(steps)) return access.refusal();
    DriveList drives(access.table());
    const int status = drives.read(access.controllerId(), access.server(), access.session());
    if (status != 0) return access.commandFailed(status, "PDsPl:getPDsInfo:getPDsList:nRetValue:  %1% ");
    json::Array disks;
    drives.forEachDisk([&](std::uint16_t deviceId) {
        json::Object disk;
        disk["deviceId"] = deviceId;
        disk["uri"] = shortLink(access, deviceId);
        disks.Insert(disk);
    });
    const std::size_t count = disks.Size();
    response["physicalDisks"] = disks;
    response["count"] = count;
    response["uri"]["self"] = access.requestUri();
    response["uri"]["root"] = launcher::Preferences::get_instance()->get_uri_prefix() + "/";
    return OK;
}

Status PhysicalDisksPlugin::getPhysicalDisksInEnclosure(const RestParams& params, const json::Object&,
                                                        json::Object& response)
{
    ControllerAccess access(*this, params, response);
    std::uint16_t enclosureId = 0;
    Status refusal = OK;
    if (!readIdsOrFail(access, params, response, true, enclosureId, refusal)) return refusal;
    DriveList drives(access.table());
    const int status = drives.read(access.controllerId(), access.server(), access.session());
    if (status != 0) return access.commandFailed(status, "PDsPl:getPDsinEncl:getPDsList:nRetVal:%1% ");
    json::Array disks;
    drives.forEachEntry([&](std::uint16_t deviceId, unsigned deviceType, std::uint16_t enclosure) {
        if (deviceType != DriveList::DISK_DEVICE_TYPE || enclosure != enclosureId) return;
        json::Object disk;
        disk["uri"] = shortLink(access, deviceId);
        disks.Insert(disk);
    });
    response["physicalDisks"] = disks;
    return OK;
}

Status PhysicalDisksPlugin::getPhysicalDeviceList(const RestParams& params, const json::Object&, json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess access(*this, params, response);
        std::uint16_t unused = 0;
        Status refusal = OK;
        if (!readIdsOrFail(access, params, response, false, unused, refusal)) return refusal;
        DriveList drives(access.table());
        const int status = drives.read(access.controllerId(), access.server(), access.session());
        if (status != 0) return access.commandFailed(status, "PDsPl:getPDList:getPDsList:nRetVal:  %1% ");
        json::Array items;
        drives.forEachDisk([&](std::uint16_t deviceId) { items.Insert(driveItem(*this, access, deviceId)); });
        answers::success(response);
        response["count"] = items.Size();
        response["physicalDevices"] = std::move(items);
        return OK;
    });
}

Status PhysicalDisksPlugin::getPhysicalDeviceinEnclosure(const RestParams& params, const json::Object&,
                                                         json::Object& response)
{
    ControllerAccess access(*this, params, response);
    std::uint16_t enclosureId = 0;
    Status refusal = OK;
    if (!readIdsOrFail(access, params, response, true, enclosureId, refusal)) {
        if (refusal == NOT_FOUND)
            utils::formatted_log_t(DEBUG, "PDsPl:getPDinEncl:returning from !nCtrlId || !nEnclId");
        return refusal;
    }
    utils::formatted_log_t(DEBUG, "PDsPl:getPDinEncl:nCtrlId:%1%") % access.controllerId();
    utils::formatted_log_t(DEBUG, "PDsPl:getPDinEncl:nEnclId:%1%") % enclosureId;
    DriveList drives(access.table());
    const int status = drives.read(access.controllerId(), access.server(), access.session());
    if (status != 0) return access.commandFailed(status, "PDsPl:getPDinEncl:getPDsList:nRetValue:%1% ");
    response["values"] = json::Array();
    json::Array items;
    drives.forEachEntry([&](std::uint16_t deviceId, unsigned deviceType, std::uint16_t enclosure) {
        if (deviceType > DriveList::TAPE_DEVICE_TYPE || enclosure != enclosureId) return;
        items.Insert(driveItem(*this, access, deviceId));
    });
    const std::size_t count = items.Size();
    response["values"] = std::move(items);
    answers::success(response);
    response["count"] = count;
    return OK;
}

// ---- the older API's device list ----

namespace {

const unsigned CDROM_DEVICE_TYPE = 5;
const unsigned ENCLOSURE_DEVICE_TYPE = 13;
const unsigned BACKPLANE_DEVICE_TYPE = 31;

}  // namespace

PhysicalDevicesPlugin::PhysicalDevicesPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy)
    : BasePlugin(command, proxy)
{
}

PhysicalDevicesPluginProxy::PhysicalDevicesPluginProxy(const launcher::PluginManager* manager)
    : PluginProxy(manager, PHYSICAL_DEVICES_ROUTES)
{
}

Status PhysicalDevicesPlugin::getPhysicalDevicesInfo(const RestParams& params, const json::Object&,
                                                     json::Object& response)
{
    ControllerAccess access(*this, params, response);
    OpenSteps steps;
    steps.listed = false;
    if (!access.open(steps)) return access.refusal();
    _COMMAND_HELPER_INFO& table = access.table();
    DriveList devices(table);
    int status = devices.read(access.controllerId(), access.server(), access.session());
    if (status != 0) return access.commandFailed(status, "PDevicesPl:getPDsInfo:getPDsList:nRetValue:  %1% ");

    // Each read's failure ends the answer; the first is kept.
    int failed = 0;
    auto record = [&](std::uint16_t deviceId, _QX_PD_INFO& info) {
        info = _QX_PD_INFO();
        if (failed != 0) return false;
        const int s =
            table.getPhysicalDeviceInfo(access.controllerId(), deviceId, &info, access.server(), access.session());
        if (s != 0) failed = s;
        return s == 0;
    };
    auto inMultiPath = [&](std::uint16_t deviceId) {
        _QX_PD_INFO info = {};
        const int s =
            table.getPhysicalDeviceInfo(access.controllerId(), deviceId, &info, access.server(), access.session());
        if (s != 0) {
            utils::formatted_log_t(ERROR, "PDevicesPl:deviceInMultiPath:getPDInfo:nRetValue:%1% ") % s;
            return false;
        }
        return get(&info, qx_pd_info::enclPartnerDeviceId) != 0xFFFF;
    };

    // The enclosure a two-path enclosure is matched against: the first
    // drive's, else the first two-path enclosure's own.
    std::uint16_t current = NO_ENCLOSURE;
    bool driveSeen = false;
    devices.forEach([&](std::uint16_t deviceId, unsigned deviceType) {
        if (driveSeen || deviceType != DriveList::DISK_DEVICE_TYPE) return;
        driveSeen = true;
        _QX_PD_INFO info;
        if (record(deviceId, info)) current = std::uint16_t(get(&info, qx_pd_info::enclDeviceId));
    });
    if (current == NO_ENCLOSURE) {
        bool found = false;
        devices.forEach([&](std::uint16_t deviceId, unsigned deviceType) {
            if (found || deviceType != ENCLOSURE_DEVICE_TYPE || !inMultiPath(deviceId)) return;
            found = true;
            _QX_PD_INFO info;
            if (record(deviceId, info)) current = std::uint16_t(get(&info, qx_pd_info::enclDeviceId));
        });
    }

    const std::string prefix = launcher::Preferences::get_instance()->get_uri_prefix();
    const std::string base = prefix + "/1.0/controller/gen7/" + access.controllerText();
    auto link = [&](const char* kind, std::uint16_t deviceId) {
        json::Object o;
        o["uri"] = base + "/" + kind + "/" + std::to_string(deviceId);
        return o;
    };
    json::Array disks, enclosures, backplanes, tapes, cdroms;
    devices.forEach([&](std::uint16_t deviceId, unsigned deviceType) {
        utils::formatted_log_t(DEBUG, "PDevicesPl:getPDsInfo:nDeviceType:%1%") % deviceType;
        _QX_PD_INFO info;
        switch (deviceType) {
        case DriveList::DISK_DEVICE_TYPE:
            if (!record(deviceId, info)) return;
            current = std::uint16_t(get(&info, qx_pd_info::enclDeviceId));
            disks.Insert(link("physicalDisk", deviceId));
            break;
        case CDROM_DEVICE_TYPE:
            cdroms.Insert(link("cdRom", deviceId));
            break;
        case DriveList::TAPE_DEVICE_TYPE:
            tapes.Insert(link("tapeDrive", deviceId));
            break;
        case ENCLOSURE_DEVICE_TYPE:
            if (!record(deviceId, info)) return;
            if (!inMultiPath(deviceId) || get(&info, qx_pd_info::enclDeviceId) == current)
                enclosures.Insert(link("enclosure", deviceId));
            break;
        case BACKPLANE_DEVICE_TYPE: {
            json::Object answer;
            inprocess::get(*this,
                           "/1.0/controller/gen7/" + access.controllerText() + "/physicalDisks/enclosure/" +
                               std::to_string(deviceId),
                           answer);
            auto found = answer.Find("physicalDisks");
            if (found != answer.End() && found->element.type() == json::Type::Array &&
                static_cast<const json::Array&>(found->element).Size() > 0)
                backplanes.Insert(link("enclosure", deviceId));
            break;
        }
        default:
            break;
        }
    });
    if (failed != 0) {
        response = json::Object();
        return access.commandFailed(failed, "PDevicesPl:getPDsInfo:getPDInfo:nRetValue:%1% ");
    }
    auto writeList = [&](const char* countName, const char* listName, json::Array& list) {
        response[countName] = list.Size();
        response[listName] = list;
    };
    writeList("physicalDiskCount", "physicalDisks", disks);
    writeList("enclosureCount", "enclosures", enclosures);
    writeList("backPlaneCount", "backPlane", backplanes);
    writeList("tapeDriveCount", "tapeDrives", tapes);
    writeList("cdRomCount", "cdRoms", cdroms);
    response["uri"]["self"] = access.requestUri();
    response["uri"]["root"] = prefix + "/";
    answers::success(response);
    return OK;
}

}  // namespace plugins
