// Importing and clearing every foreign configuration of a controller. A
// full RAID controller takes one command for all of them; other kinds take
// one per configuration, from the last index to the first, so that a
// configuration that leaves the list never moves the ones still to come
// to an index already passed.

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "libctlstore/CommandHelper.h"
#include "libctlstore/Records.h"
#include "libjsonkeys/JsonConstants.h"
#include "libsysbase/Logger.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/CommandLists.h"
#include "libwebplugins/kit/ControllerAccess.h"
#include "libwebplugins/kit/CreationRules.h"
#include "libwebplugins/kit/DriveFit.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/storage/ConfigurationServiceQX.h"
#include "libwebplugins/storage/ForeignConfigPlugin.h"

namespace plugins {

namespace {

typedef ForeignConfigPlugin::Status Status;
using records::get;

const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
const Status SERVER_ERROR = http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;
const int NO_ROOM_FOR_LOGICAL_DRIVES = 26;
const int CONFIGURATION_INCOMPLETE = 59;

// The number of foreign configurations a fresh scan finds, bounded by
// the indexes a command can name; false with the failure answered.
bool foreignCount(ControllerAccess& access, const char* log, std::uint32_t& count, Status& failed)
{
    unsigned char scan[records::qx_foreign_scan::SIZE] = {};
    const int status = access.table().scanForeignConfig(access.controllerId(), scan, access.server(), access.session());
    if (status != 0) {
        failed = access.commandFailed(status, log);
        return false;
    }
    const std::uint64_t found = get(scan, records::qx_foreign_scan::count);
    count = std::uint32_t(found < ALL_FOREIGN_CONFIGURATIONS ? found : ALL_FOREIGN_CONFIGURATIONS);
    return true;
}

Status nothingForeign(json::Object& response)
{
    return answers::elementNotFound(response, "Foreign", OK);
}

// The import builds on the drives that hold the foreign configurations:
// by the kit's rule, each must be free to take them, never a spare nor a
// member of a native array (a foreign configuration's own spare reads as
// a spare: what counts is that the native configuration holds none of
// them). False with the refusal, or the failed read, answered.
bool foreignDrivesFit(ControllerAccess& access, json::Object& response, Status& answer)
{
    ConfigurationBuffer config(access.table());
    int status = config.readCurrent(access.controllerId(), access.server(), access.session());
    if (status != 0) {
        answer = access.commandFailed(status, "ForeignConfigPl:importForeignConfig:getConfigData:nRetValue:  %1% ");
        return false;
    }
    std::set<std::uint16_t> native;
    const records::ConfigDataView view = config.view();
    const records::ArrayLayout& layout = view.arrayLayout();
    for (std::size_t a = 0; a < view.arrayCount(); ++a) {
        const std::uint64_t rows = std::min<std::uint64_t>(get(view.array(a), layout.driveCount), layout.drives.count);
        for (std::uint32_t k = 0; k < rows; ++k)
            native.insert(std::uint16_t(get(view.array(a), layout.drives.at(k, layout.driveDeviceId))));
    }
    for (std::size_t s = 0; s < view.spareCount(); ++s)
        native.insert(std::uint16_t(get(view.spare(s), records::qx_spare::deviceId)));

    DriveList list(access.table());
    status = list.read(access.controllerId(), access.server(), access.session());
    if (status != 0) {
        answer = access.commandFailed(status, "ForeignConfigPl:importForeignConfig:getPDList:nRetValue:  %1% ");
        return false;
    }
    drivefit::Place place;
    place.importsForeign = true;
    bool fit = true;
    list.forEachDisk([&](std::uint16_t id) {
        if (!fit) return;
        drivefit::Drive drive;
        status = drivefit::readOlderDrive(access, list, id, drive);
        if (status != 0) {
            answer = access.commandFailed(status, "ForeignConfigPl:importForeignConfig:getPDInfo:nRetValue:  %1% ");
            fit = false;
            return;
        }
        if (!drive.foreign) return;
        drive.unconfiguredGood = native.count(id) == 0;
        const drivefit::Verdict verdict = drivefit::judge(drive, place);
        if (verdict.fits()) return;
        answer = drivefit::refuse(response, id, verdict, place);
        fit = false;
    });
    return fit;
}

// What the import would leave, against the limits the configuration
// service lists: the virtual drives, arrays and spares it adds on top of
// what the controller holds, read from the controller's own preview of the
// configuration after the import (a full RAID controller's library alone
// gives one; another kind is left to its firmware). True where it passes
// none; false with the refusal, or the failed read, answered.
bool importWithinLimits(ControllerAccess& access, json::Object& response, Status& answer)
{
    std::string kind;
    if (!access.controllerKind(kind) || kind != "QX") return true;
    _QX_CTRL_INFO info = {};
    int status = access.table().getControllerInfo(access.controllerId(), &info, access.server(), access.session());
    if (status != 0) {
        answer = access.commandFailed(status, "ForeignConfigPl:importForeignConfig:getCtrlInfo:nRetValue:  %1% ");
        return false;
    }
    ConfigurationBuffer current(access.table()), after(access.table());
    status = current.readCurrent(access.controllerId(), access.server(), access.session());
    if (status == 0)
        status = after.readAfterImport(access.controllerId(), ALL_FOREIGN_CONFIGURATIONS, access.server(),
                                       access.session());
    // A preview the firmware refuses as the import itself would (nothing
    // importable, no room) is left to the import, which answers it by name.
    if (status == CONFIGURATION_INCOMPLETE || status == NO_ROOM_FOR_LOGICAL_DRIVES) return true;
    if (status != 0) {
        answer = access.commandFailed(status, "ForeignConfigPl:importForeignConfig:readConfigAfterImport:nRetValue:  %1% ");
        return false;
    }
    const std::vector<unsigned char> record(static_cast<const unsigned char*>(after.data()),
                                            static_cast<const unsigned char*>(after.data()) + after.length());
    const creationrules::LimitPassed passed = creationrules::passedLimit(
        olderservice::maxLimit(kind, info), olderservice::held(current), olderservice::added(current.view(), record));
    if (!passed.passed()) return true;
    answer = answers::limitPassed(response, passed.limit, passed.why);
    return false;
}

}  // namespace

Status ForeignConfigPlugin::importForeignConfiguration(const RestParams& params, const json::Object& request,
                                                       json::Object& response)
{
    if (!fullAccess(*this)) return answers::insufficientPermission(response);
    ControllerAccess access(*this, params, response);
    if (!openController(access)) return access.refusal();
    // The descriptor offers a clear and an unlock too: a body naming one of
    // them is refused, never answered with an import.
    if (!body::actionAbsentOr(request, "IMPORT")) return answers::importOnly(response);
    // The scan reads the import preview on the way, as a client would have.
    json::Object scratch;
    inprocess::get(*this,
                   uris::controllerPath(access.serverId(), access.controllerText()) + "/foreignConfiguration",
                   scratch);
    // Nothing to import is said as the clear says it, for every kind: no
    // command is sent for configurations that are not there.
    std::uint32_t count = 0;
    Status failed = OK;
    if (!foreignCount(access, "ForeignConfigPl:importForeignConfig:scanForeignConfig:nRetValue:  %1% ", count, failed))
        return failed;
    if (count == 0) return nothingForeign(response);
    if (!foreignDrivesFit(access, response, failed)) return failed;
    if (!importWithinLimits(access, response, failed)) return failed;
    std::string kind;
    access.controllerKind(kind);
    if (kind == "QX") {
        const int status =
            access.table().importForeignConfiguration(access.controllerId(), ALL_FOREIGN_CONFIGURATIONS,
                                                      access.server(), access.session());
        utils::formatted_log_t(DEBUG, "ForeignConfigPl:importForeignConfig:importForeignConfig:nRetValue:  %1% ") %
            status;
        if (status == CONFIGURATION_INCOMPLETE)
            return answers::elementMissing(response, constants::JsonConstants::FOREIGN);
        if (status == NO_ROOM_FOR_LOGICAL_DRIVES)
            return answers::maximumLimitReached(response, constants::JsonConstants::FOREIGN);
        if (status != 0) return access.commandFailed(status, "ForeignConfigPl:importForeignConfig:importForeignConfig:nRetValue:  %1% ");
    } else {
        for (std::uint32_t i = count; i-- > 0;) {
            const int status = access.table().importForeignConfiguration(access.controllerId(), std::uint8_t(i),
                                                                         access.server(), access.session());
            if (status != 0)
                return access.commandFailed(status,
                                            "ForeignConfigPl:importForeignConfig:importForeignConfig:nRetValue:  %1% ");
        }
    }
    response["imported"] = 1.0;
    response["newForeignConfig"] = 1.0;
    return answers::success(response);
}

Status ForeignConfigPlugin::clearForeignConfiguration(const RestParams& params, const json::Object&,
                                                      json::Object& response)
{
    if (!fullAccess(*this)) return answers::insufficientPermission(response);
    ControllerAccess access(*this, params, response);
    if (!openController(access)) return access.refusal();
    std::uint32_t count = 0;
    Status failed = OK;
    if (!foreignCount(access, "ForeignConfigPl:clearForeignConfig:scanForeignConfig:nRetValue:  %1% ", count, failed))
        return failed;
    // Nothing to clear is no clear done: the foreign configuration is not found.
    if (count == 0) return answers::elementNotFound(response, "Foreign");
    std::string kind;
    access.controllerKind(kind);
    if (kind == "QX") {
        const int status = access.table().clearForeignConfiguration(access.controllerId(), ALL_FOREIGN_CONFIGURATIONS,
                                                                    access.server(), access.session());
        if (status != 0)
            return access.commandFailed(status, "ForeignConfigPl:clearForeignConfig:clearForeignConfig:nRetValue:  %1% ");
    } else {
        for (std::uint32_t i = count; i-- > 0;) {
            const int status = access.table().clearForeignConfiguration(access.controllerId(), std::uint8_t(i),
                                                                        access.server(), access.session());
            if (status != 0)
                return access.commandFailed(
                    status, "ForeignConfigPl:clearForeignConfig:clearForeignConfig with GUI ID:nRetValue:  %1% ");
        }
    }
    return answers::success(response);
}

// How many foreign configurations the controller sees; none writes no count.
Status ForeignConfigPlugin::foreignConfigCount(const RestParams& params, const json::Object&, json::Object& response)
{
    ControllerAccess access(*this, params, response);
    if (!openController(access)) return access.refusal();
    std::uint32_t count = 0;
    Status failed = OK;
    if (!foreignCount(access, "ForeignConfigPl:foreignConfigCount:scanForeignConfig:nRetValue:  %1% ", count, failed))
        return failed;
    answers::success(response);
    if (count != 0) response["count"] = double(count);
    return OK;
}

// Whether the controller can preview importing every foreign
// configuration; only a full RAID controller is asked.
Status ForeignConfigPlugin::readConfigAfterImport(const RestParams& params, const json::Object&, json::Object& response)
{
    ControllerAccess access(*this, params, response);
    if (!openController(access)) return access.refusal();
    char kind[5] = {};
    int status = access.table().getControllerGenName(access.controllerId(), kind, access.server(), access.session());
    if (status != 0)
        return access.commandFailed(status, "ForeignConfigPl:readConfigAfterImport:getCtrlGenName:nRetValue:  %1% ");
    if (std::string(kind, strnlen(kind, sizeof kind)) != "QX") return OK;
    ConfigurationBuffer config(access.table());
    status = config.readAfterImport(access.controllerId(), ALL_FOREIGN_CONFIGURATIONS, access.server(), access.session());
    if (status != 0)
        return access.commandFailed(status,
                                    "ForeignConfigPl:readConfigAfterImport:readConfigAfterImport:nRetValue:  %1% ");
    return OK;
}

}  // namespace plugins
