// The Gen8 foreign configuration. The scan counts the controller's
// foreign and locked drives from their own records and, unless every
// foreign drive is locked, merges the foreign array scan, the foreign
// drive groups and virtual drives, the foreign spares and the drive list
// into one answer. Clearing and importing act on every foreign
// configuration of the controller the path names; nothing of the request
// body selects one, and an import's body names no action but IMPORT. An
// import builds on no drive the controller's own configuration holds (a
// member of one of its arrays, or a spare): such a drive is refused by
// name before anything is sent.

#include "libwebplugins/gen8/ForeignConfigGen8Plugin.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "libctlstore/Records.h"
#include "libsysbase/Logger.h"
#include "libwebplugins/gen8/AnswerReads.h"
#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/gen8/DriveFit8.h"
#include "libwebplugins/gen8/SlotCall.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/ControllerRequest.h"
#include "libwebplugins/kit/DriveFit.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"

namespace plugins {

using namespace records;
using gen8::ControllerAccess8;
using gen8::SlotCall;
typedef ForeignConfigGen8Plugin::Status Status;

namespace {

using namespace routes;

const Route<ForeignConfigGen8Plugin> FOREIGN_CONFIG_GEN8_ROUTES[] = {
    {GET, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/foreignconfiguration", SESSION,
     PLUGIN_HANDLER(ForeignConfigGen8Plugin, scanForeignConfiguration)},
    {DELETE, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/foreignconfiguration", SESSION,
     PLUGIN_HANDLER(ForeignConfigGen8Plugin, clearForeignConfiguration)},
    {POST, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/foreignconfiguration", SESSION,
     PLUGIN_HANDLER(ForeignConfigGen8Plugin, importForeignConfiguration)},
};

const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;

// The bits of the drive records the counts are made of.
struct DriveState {
    bool foreign = false;        // by its capabilities or its configuration
    bool configForeign = false;  // by its configuration
    bool foreignFilled = false;  // the configuration's foreign bit is filled in
    bool secured = false;        // the security byte's foreign and key bits are filled in
    bool authLocked = false;     // locked out, as the record and its filled-in copy both say
    bool keyNeeded = false;      // the drive waits for its key from a key manager
    bool referenced = false;     // the record names the drive
    bool unitsLocked = false;    // its first allocation unit is locked, in both copies
};

// A write needs full access and a controller the library lists; both are
// refused before anything is sent.
bool openForWrite(const BasePlugin& plugin, ControllerAccess8& access, json::Object& response, Status& refusal)
{
    if (!fullAccess(plugin)) {
        refusal = answers::insufficientPermission(response);
        return false;
    }
    if (!access.open()) {
        refusal = access.refusal();
        return false;
    }
    return true;
}

// The drives the foreign configurations build on (their arrays' members
// and their spares, as their read gives them); false with the read's
// failure written where the configuration cannot be read, so that an
// import never goes ahead with drives it could not judge.
bool foreignDrives(ControllerAccess8& access, std::vector<std::uint16_t>& drives, Status& failure)
{
    namespace cfg = qx8_config;
    const std::uint16_t NO_DRIVE = 0xFFFF;
    {
        SlotCall scan(access);
        const int scanned = access.table().scanGen8ForeignConfigration(scan.block());
        if (scanned != 0)
            utils::formatted_log_t(DEBUG, "ForeignConfigGen8Plugin::import::Scan Foreign config data failed return: %1%") %
                scanned;
    }
    SlotCall configuration(access);
    const int status = access.table().readGen8ForeignConfigrationData(configuration.block());
    if (status != 0) {
        failure = configuration.failed(status, "ForeignConfigGen8Plugin::import::readForeignConfig::nRetValue:%1%");
        return false;
    }
    const ListView map = gen8List(configuration.result(1), cfg::drive_map_element::driveId.end());
    for (std::uint32_t i = 0; i < map.size(); ++i) drives.push_back(std::uint16_t(get(map[i], cfg::drive_map_element::driveId)));
    const ListView spares = gen8List(configuration.result(6), cfg::spare_element::driveId.end());
    for (std::uint32_t i = 0; i < spares.size(); ++i)
        drives.push_back(std::uint16_t(get(spares[i], cfg::spare_element::driveId)));
    drives.erase(std::remove(drives.begin(), drives.end(), NO_DRIVE), drives.end());
    return true;
}

}  // namespace

ForeignConfigGen8Plugin::ForeignConfigGen8Plugin(http::HTTPCommand* command, const BasePluginProxy* proxy)
    : BasePlugin(command, proxy)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "ForeignConfigGen8Plugin");
}

ForeignConfigGen8Plugin::~ForeignConfigGen8Plugin()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "~ForeignConfigGen8Plugin");
}

ForeignConfigGen8PluginProxy::ForeignConfigGen8PluginProxy(const launcher::PluginManager* manager)
    : PluginProxy(manager, FOREIGN_CONFIG_GEN8_ROUTES)
{
}

Status ForeignConfigGen8Plugin::scanForeignConfiguration(const RestParams& params, const json::Object&,
                                                         json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess8 access(*this, params, response);
        if (!access.open()) return access.refusal();
        _COMMAND_HELPER_INFO_8& table = access.table();
        answers::success(response);
        if (!access.readControllerInfo("ForeignConfigGen8Plugin::scanForeignConfiguration::ctrlInfo:%1%"))
            return access.refusal();
        json::Object value;
        value["self"] = elementLink(access.requestUri(), "FOREIGN-CONFIGURATION");

        // A failed drive list is that call's failure, as every other read's.
        std::vector<std::uint32_t> ids;
        {
            SlotCall list(access);
            const int status = table.getGen8PhysicalDrivesList(list.block(), 16, 0);
            if (status != 0)
                return list.failed(status, "ForeignConfigGen8Plugin::scanForeignConfiguration drive list failed %1%");
            ids = list.ids();
        }

        const std::string controllerUri = uris::gen8Controller(access.serverId(), access.controllerText());
        std::uint16_t foreignCount = 0, lockedCount = 0, lockedForeignCount = 0, unlockedForeignCount = 0;
        json::Array locked;
        for (std::uint32_t id : ids) {
            DriveState d;
            {
                gen8::DeviceRead drive(table, access.parameters(), gen8::AnswerReads::DRIVE_INFO, id);
                if (drive.status() > 1)
                    return access.commandFailed(drive.status(), "ForeignConfigGen8Plugin::scanForeignConfiguration::pdInfo:%1%",
                                                drive.block());
                const unsigned char* capabilities = drive.bytes(1);
                const unsigned char* dynamic = drive.bytes(2);
                const unsigned char* filled = drive.bytes(6);
                const auto both = [&](const Field& f) {
                    return dynamic != nullptr && filled != nullptr && get(dynamic, f) != 0 && get(filled, f) != 0;
                };
                d.foreign = (capabilities != nullptr && get(capabilities, qx8_pd_capabilities::foreign) != 0) ||
                            (dynamic != nullptr && get(dynamic, qx8_pd_dynamic_info::foreign) != 0);
                d.configForeign = dynamic != nullptr && get(dynamic, qx8_pd_dynamic_info::foreign) != 0;
                d.foreignFilled = filled != nullptr && get(filled, qx8_pd_dynamic_info::foreign) != 0;
                d.secured = filled != nullptr && get(filled, qx8_pd_dynamic_info::foreign) != 0 &&
                            get(filled, qx8_pd_dynamic_info::needsEKM) != 0;
                d.authLocked = both(qx8_pd_dynamic_info::authLockedOut);
                d.keyNeeded = dynamic != nullptr && get(dynamic, qx8_pd_dynamic_info::needsEKM) != 0;
                d.referenced = filled != nullptr && get(filled, qx8_pd_dynamic_info::reference) != 0;
            }
            {
                gen8::DeviceRead units(table, access.parameters(), gen8::AnswerReads::DRIVE_UNITS, id);
                if (units.status() > 2)
                    return access.commandFailed(units.status(), "PDGen8Pl::fillPDResp:getGen8PDInfo:nRetValue: %1% ",
                                                units.block());
                d.unitsLocked = units.bytes(1) != nullptr && units.bytes(6) != nullptr &&
                                get(units.bytes(1), qx8_pd_au_info::lunLocked) != 0 &&
                                get(units.bytes(6), qx8_pd_au_info::lunLocked) != 0;
            }
            if (d.foreign) ++foreignCount;
            if (d.secured && !d.authLocked && d.unitsLocked && d.configForeign && !d.keyNeeded) {
                ++lockedForeignCount;
                if (d.referenced) {
                    json::Object entry;
                    entry["uri"] = uris::driveBelow(controllerUri, id);
                    locked.Insert(entry);
                }
            }
            if (d.foreignFilled && d.configForeign)
                ++(d.unitsLocked ? lockedCount : unlockedForeignCount);
            else if (d.unitsLocked)
                ++lockedCount;
        }
        utils::formatted_log_t(DEBUG, "ForeignPDCount :  %1% LockedPDCount: %2% LockedForeignPDCount: %3%") %
            foreignCount % lockedCount % lockedForeignCount;

        json::Object properties;
        json::Object nonImportable;
        json::Array total, otherImportable, virtualDrives, spares, authLocked;
        json::Object groupsAnswer;
        bool groupsRead = false;
        // Only when every foreign drive is locked is there nothing to read.
        if (lockedForeignCount == 0 || unlockedForeignCount != 0 || lockedForeignCount < foreignCount) {
            const std::string path = access.controllerPath();
            json::Object scan;
            utils::formatted_log_t(DEBUG, "IPC: fire %1%") % (path + "/arrayhelper?foreign=1");
            inprocess::get(*this, path + "/arrayhelper?foreign=1", scan, true);
            // The foreign scan's own status is the answer's, which stays 200.
            const json::Array& scanStatus = answerMembers::array(scan, {"status"});
            if (scanStatus.Size() != 0)
                answers::setStatus(response, (long long)answerMembers::number(scanStatus[0], {"code"}),
                                   answerMembers::text(scanStatus[0], {"description"}));
            std::vector<std::uint32_t> importable;
            for (const json::UnknownElement& id : answerMembers::array(scan, {"ImportablePDIDs"}))
                if (id.is<json::Number>()) importable.push_back(std::uint32_t(static_cast<const json::Number&>(id).Value()));

            utils::formatted_log_t(DEBUG, "IPC: fire %1%") % (path + "/driveGroups?foreign=1");
            inprocess::get(*this, path + "/driveGroups?foreign=1", groupsAnswer, true);
            utils::formatted_log_t(DEBUG, "IPC: fire %1%") % (path + "/virtualDrives?foreign=1");
            const json::UnknownElement foreignDrives = inprocess::valuesOf(*this, path + "/virtualDrives?foreign=1");
            if (foreignDrives.is<json::Array>() && static_cast<const json::Array&>(foreignDrives).Size() != 0)
                virtualDrives.Insert(foreignDrives);
            groupsRead = virtualDrives.Size() != 0;

            for (const json::UnknownElement& spare : answerMembers::array(scan, {"spares"})) {
                if (answerMembers::text(spare, {"locality"}) != "FOREIGN") continue;
                const std::uint32_t id = std::uint32_t(answerMembers::number(spare, {"deviceId"}));
                importable.push_back(id);
                json::UnknownElement described;
                if (inprocess::getValue(*this, path + "/spares/" + std::to_string(id) + "?foreign=1", described) == OK)
                    spares.Insert(described);
            }

            json::Object drives;
            inprocess::get(*this, path + "/physicalDevices", drives);
            for (const json::UnknownElement& drive : answerMembers::array(drives, {"values"})) {
                if (!answerMembers::flag(drive, {"properties", "isForeign"})) continue;
                total.Insert(drive);
                const std::uint32_t id = std::uint32_t(answerMembers::number(drive, {"properties", "deviceId"}));
                if (answerMembers::flag(drive, {"properties", "isForeignImportable"}) &&
                    !answerMembers::flag(drive, {"properties", "security", "isLocked"}) &&
                    std::find(importable.begin(), importable.end(), id) == importable.end())
                    otherImportable.Insert(drive);
            }
            nonImportable["nonLocked"] = answerMembers::array(scan, {"nonImportable", "nonLocked"});
            authLocked = answerMembers::array(scan, {"nonImportable", "authLocked"});
        }
        properties["totalForeignPhysicalDevice"] = total;
        properties["otherImportablePhysicalDevices"] = otherImportable;
        properties["lockedPhysicalDeviceCount"] = lockedCount;
        properties["lockedForeignPhysicalDeviceCount"] = lockedForeignCount;
        for (const json::UnknownElement& entry : authLocked) {
            json::Object copy;
            copy["uri"] = answerMembers::text(entry, {"uri"});
            locked.Insert(copy);
        }
        nonImportable["locked"] = locked;
        properties["nonImportable"] = nonImportable;
        properties["virtualDrives"] = virtualDrives;
        utils::formatted_log_t(DEBUG, "ForeignPDCount :  %1% LockedPDCount: %2% LockedForeignPDCount: %3%") %
            foreignCount % lockedCount % lockedForeignCount;
        if (lockedCount < foreignCount) {
            utils::formatted_log_t(DEBUG, "populating foreign data:populate DG from  jsonResponseDG");
            const json::Array& groups = answerMembers::array(groupsAnswer, {"values"});
            properties["driveGroups"] = groupsRead ? groups : json::Array();
            if (groups.Size() == 0) properties["virtualDrives"] = json::Array();
        } else {
            utils::formatted_log_t(DEBUG, "populating foreign data :populate empty DG");
            if ((lockedForeignCount != 0 && unlockedForeignCount == 0) ||
                (lockedForeignCount == 0 && unlockedForeignCount == 0 && foreignCount == 0))
                properties["driveGroups"] = json::Array();
        }
        utils::formatted_log_t(DEBUG, "End populating foreign data ");
        properties["spares"] = spares;
        value["properties"] = properties;
        json::Object links;
        links["controller"] = controllerUri;
        value["uris"] = links;
        response["value"] = value;
        return OK;
    });
}

Status ForeignConfigGen8Plugin::clearForeignConfiguration(const RestParams& params, const json::Object&,
                                                          json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess8 access(*this, params, response);
        Status refusal = OK;
        if (!openForWrite(*this, access, response, refusal)) return refusal;
        // The controller clears what its last scan found; a failed scan is
        // only logged, and the clear's own answer decides. A scan that
        // finds no foreign drive at all leaves nothing to clear: the
        // foreign configuration is not found, and nothing is sent.
        {
            SlotCall scan(access);
            const int scanned = access.table().scanGen8ForeignConfigration(scan.block());
            if (scanned != 0)
                utils::formatted_log_t(DEBUG, "ForeignConfigGen8Plugin::clear::Scan Foreign config data failed return: .  %1%") %
                    scanned;
            const auto found = [&](int list) { return records::gen8List(scan.result(list), 4).claimed() != 0; };
            if (scanned == 0 && scan.result(0) != nullptr && !found(0) && !found(1))
                return answers::elementNotFound(response, "Foreign");
        }
        SlotCall clear(access);
        const int status = access.table().clearGen8ForeignConfigration(clear.block());
        if (status != 0) return clear.failed(status, "ForeignConfigGen8Plugin::clear::nRetValue:%1%");
        return answers::success(response);
    });
}

Status ForeignConfigGen8Plugin::importForeignConfiguration(const RestParams& params, const json::Object& request,
                                                           json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess8 access(*this, params, response);
        Status refusal = OK;
        if (!openForWrite(*this, access, response, refusal)) return refusal;
        // The descriptor offers a clear and an unlock too: a body naming one
        // of them is refused, never answered with an import.
        if (!body::actionAbsentOr(request, "IMPORT")) return answers::importOnly(response);
        // The import builds on the drives that hold the foreign
        // configuration: by the kit's rule, each must be free to take it
        // (never a spare nor a member of the controller's own arrays, not
        // readied for removal, usable, unlocked), judged before anything
        // is sent.
        // A drive whose foreign configuration the read cannot give (one
        // locked by a key the controller lacks) is judged too: every
        // listed drive that holds one.
        gen8::DriveFit fit(access);
        std::vector<std::uint16_t> drives;
        if (!foreignDrives(access, drives, refusal)) return refusal;
        std::vector<std::uint16_t> listed;
        if (!fit.listedDrives(listed)) return fit.failure();
        std::vector<std::uint16_t> judged = drives;
        for (std::uint16_t id : listed)
            if (std::find(judged.begin(), judged.end(), id) == judged.end()) judged.push_back(id);
        drivefit::Place place;
        place.importsForeign = true;
        for (std::uint16_t id : judged) {
            drivefit::Drive drive;
            if (!fit.read(id, drive)) return fit.failure();
            const bool named = std::find(drives.begin(), drives.end(), id) != drives.end();
            if (!named && !drive.foreign) continue;
            bool held = false;
            if (!fit.configurationHolds(id, held)) return fit.failure();
            drive.unconfiguredGood = !held;
            const drivefit::Verdict verdict = drivefit::judge(drive, place);
            if (!verdict.fits()) return drivefit::refuse(response, id, verdict, place);
        }
        SlotCall import(access);
        const int status = access.table().importGen8ForeignConfigration(import.block());
        // Nothing foreign to import answers as the older generation's import.
        if (status != 0 && drives.empty()) return answers::elementNotFound(response, "Foreign", OK);
        if (status != 0) return import.failed(status, "ForeignConfigGen8Plugin::import::nRetValue:%1%");
        response["imported"] = 1;
        return answers::success(response);
    });
}

}  // namespace plugins
