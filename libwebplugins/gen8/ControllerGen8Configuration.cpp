// The configuration of a Gen8 RAID controller as a whole: the descriptor
// that tells a client whether a configuration may be added or cleared and
// which virtual drives hold a file system, the clear itself (refused while
// any logical drive holds the host's operating system), the filter that
// picks the drives free for a new configuration out of the drive list, and
// the update of the controller's modifiable properties.

#include <cstring>
#include <mutex>
#include <vector>

#include "libctlstore/Opcodes.h"
#include "libctlstore/Records.h"
#include "libjsonkeys/JsonConstants.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libwebplugins/gen8/AnswerReads.h"
#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/gen8/ControllerGen8RaidPlugin.h"
#include "libwebplugins/gen8/ErrorHandler.h"
#include "libwebplugins/gen8/PersistentIds.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/ControllerRequest.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/OperationRules.h"
#include "libwebplugins/kit/RecordJson.h"
#include "libwebplugins/kit/RecordLock.h"
#include "libwebplugins/kit/ServerIds.h"
#include "libwebplugins/kit/SystemDrive.h"

namespace plugins {

namespace si = records::qx8_ctrl_static_info;
namespace cp = records::qx8_ctrl_properties;
namespace JC = constants::JsonConstants;

namespace {

typedef ControllerGen8RaidPlugin::Status Status;

// The list slots' kinds: every logical drive, every physical drive.
const std::uint8_t ALL_LOGICAL_DRIVES = 64;
const int NONE_OF_THE_KIND = 134;
// The clear's argument: the whole configuration.
const std::uint8_t WHOLE_CONFIGURATION = 1;

// The ids a list slot's bitmap names, in ascending order; the bitmap is
// released on every path.
std::vector<std::uint32_t> listedIds(_COMMAND_HELPER_INFO_8& table, _COMMAND_HELPER_8_PARAMETERS& block)
{
    void* bitmap = block.results[0];
    block.results[0] = nullptr;
    std::vector<std::uint32_t> ids;
    if (bitmap != nullptr) {
        const std::uint32_t valid = std::uint32_t(records::get(bitmap, records::qx8_bitmap::validBits));
        utils::formatted_log_t(DEBUG, "CtrlGen8RaidPl::list:numberOfValidBits %1%") % valid;
        int expanded = table.getPersistentIdsList == nullptr ? -1 : 0;
        if (expanded == 0) ids = gen8::persistentIds(table, bitmap, gen8::HANDED_OUT, &expanded);
        utils::formatted_log_t(DEBUG, "CtrlGen8RaidPl::list:getPersistentIdsList nRetValue %1%") % expanded;
        if (table.freeGen8HelperMem != nullptr) table.freeGen8HelperMem(bitmap);
    }
    return ids;
}

// The logical drives of the controller; a list slot's failure is returned
// (134, none of the kind, counts as an empty list).
int logicalDriveIds(_COMMAND_HELPER_INFO_8& table, _COMMAND_HELPER_8_PARAMETERS& block,
                    std::vector<std::uint32_t>& ids)
{
    for (void*& result : block.results) result = nullptr;
    const int status = table.getGen8LogicalDriveList(&block, ALL_LOGICAL_DRIVES, 0);
    if (status != 0) {
        void* bitmap = block.results[0];
        block.results[0] = nullptr;
        if (bitmap != nullptr && table.freeGen8HelperMem != nullptr) table.freeGen8HelperMem(bitmap);
        return status == NONE_OF_THE_KIND ? 0 : status;
    }
    ids = listedIds(table, block);
    return 0;
}

std::string configurationControllerUri(const gen8::ControllerAccess8& access)
{
    return launcher::Preferences::get_instance()->get_uri_prefix() + access.controllerPath();
}

}  // namespace

// ------------------------------------------------------------ configuration overview and clearing

Status ControllerGen8RaidPlugin::getGen8Configuration(const RestParams& params, const json::Object&,
                                                      json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getGen8Configuration");
    if (!fullAccess(*this)) return answers::insufficientPermission(response);
    gen8::ControllerAccess8 access(*this, params, response);
    if (!access.open() ||
        !access.readControllerInfo("CtrlGen8RaidPl::getGen8Config::getGen8CtrlInfo: failed:nRetValue:%1%"))
        return access.refusal();
    _COMMAND_HELPER_INFO_8& table = access.table();
    _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();

    return answers::failureOnException(response, "CtrlGen8RaidPl::getGen8Config", [&]() -> Status {
        const std::string controllerUri = configurationControllerUri(access);

        std::vector<std::uint32_t> logicalDrives;
        const int listed = logicalDriveIds(table, block, logicalDrives);
        if (listed != 0)
            return access.commandFailed(listed, "CtrlGen8RaidPl::getGen8Config::getGen8LDList failed:nRetValue:%1%");
        json::Array withFileSystem;
        // The clear refuses a drive that holds a system or cannot be read
        // to show it holds none: while there is one, CLEAR is not offered.
        bool systemFree = true;
        for (std::uint32_t id : logicalDrives) {
            block.secondId = id;
            // A logical drive that cannot be read is left out of the list.
            if (table.getGen8LogicalDriveInfo(&block) != 0) {
                systemFree = false;
                continue;
            }
            block.controllerId = access.controllerId();
            // One whose test fails may hold a system as well, and is listed.
            const bool isOs = systemdrive::holdsSystem(table, block);
            utils::formatted_log_t(
                DEBUG, "CtrlGen8RaidPl::getConfiguration::is VD containing OS/FS :nCtrlId:%1%, ndLDID:%2%, isOsDrive:%3%") %
                access.controllerId() % id % unsigned(isOs);
            if (isOs) withFileSystem.Insert(json::String(uris::virtualDriveBelow(controllerUri, id)));
            systemFree = systemFree && !isOs;
        }

        json::Object drives;
        const Status listStatus = inprocess::get(*this, access.controllerPath() + "/physicalDevices?internalCall=1",
                                                 drives, true);
        if (listStatus != http::HTTPCommand::HTTP_SUCCESS_OK) return answers::failure(response);

        utils::formatted_log_t(DEBUG, "CtrlGen8RaidPl::getGen8Config::qxConfigAllowedOps.bIsForceClearConfigAllowed:%1%") %
            false;

        OperationDescriptor descriptor(controllerUri + "/operations/configuration", controllerUri, "controller",
                                       "CONFIGURATION");
        descriptor.actions = rules::gen8Configuration(systemFree);
        const json::Object built = descriptor.value(
            {"type", "subType", "action", "isProgressAvailable", "isAllowed", "isRebootRequired", "state"});

        json::Object element;
        element["element"] = elementLink(controllerUri, "CONTROLLER");
        json::Array allowedElements;
        allowedElements.Insert(element);
        json::Object parameters;
        parameters["allowedElement"] = allowedElements;
        parameters["vdsWithFileSystem"] = withFileSystem;

        answers::success(response);
        json::Object& value = response["value"];
        value["self"] = built["self"];
        value["upon"] = built["upon"];
        value["parameters"] = parameters;
        value["properties"] = built["properties"];
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    });
}

Status ControllerGen8RaidPlugin::clearGen8Configuration(const RestParams& params, const json::Object&,
                                                        json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "clearGen8Configuration");
    if (!fullAccess(*this)) return answers::insufficientPermission(response);
    gen8::ControllerAccess8 access(*this, params, response);
    if (!access.readServerId() || !access.readControllerId()) return access.refusal();
    // "force" asks for nothing more: no forced clear exists, and the guard
    // below holds whatever it says.
    const std::string force = queryText(getHTTPCommand(), "force");
    if (force.empty())
        utils::formatted_log_t(ERROR, "CtrlGen8RaidPl::clearGen8Config::There is no query parameter for force option");
    else
        utils::formatted_log_t(DEBUG, "CtrlGen8RaidPl::clearGen8Config::force numeric:%1%") %
            utils::Conversion::is_numeric(force.c_str());
    if (!access.open()) return access.refusal();
    _COMMAND_HELPER_INFO_8& table = access.table();
    _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();

    std::vector<std::uint32_t> logicalDrives;
    const int listed = logicalDriveIds(table, block, logicalDrives);
    if (listed != 0)
        return access.commandFailed(listed, "CtrlGen8RaidPl::clearGen8Config::getGen8LDList failed:nRetValue:%1%");
    for (std::uint32_t id : logicalDrives) {
        block.secondId = id;
        int status = table.getGen8LogicalDriveInfo(&block);
        if (status != 0) {
            access.commandFailed(status, "CtrlGen8RaidPl::clearGen8Config::getGen8LDInfo failed:nRetValue:%1%");
            return http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
        }
        block.controllerId = access.controllerId();
        // A drive whose operating-system test fails may hold one: the clear
        // would destroy it unseen, so it is refused as well.
        const bool isOs = systemdrive::holdsSystem(table, block);
        utils::formatted_log_t(DEBUG, "CtrlGen8RaidPl::clearGen8Config::isOSDevice:nCtrlId:%1%, ndLDID:%2%, isOsDrive:%3%") %
            access.controllerId() % id % isOs;
        if (isOs) return answers::bootPartitionOnLogicalDrive(response);
    }

    const int cleared = table.clearGen8Configuration(&block, WHOLE_CONFIGURATION);
    if (cleared != 0)
        return access.commandFailed(cleared, "CtrlGen8RaidPl::clearGen8COnfig::clearGen8COnfig failed:nRetValue:%1%");
    return answers::success(response);
}

// ------------------------------------------------------------ configured-drive filter

void ControllerGen8RaidPlugin::filterOutConfiguredDrives(json::Object answer, json::Array& unconfigured,
                                                         std::uint16_t& unconfiguredCount,
                                                         std::uint16_t& configuredCount)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "filterOutConfiguredDrives");
    // Writable access on the copy reads a missing or mistyped member as
    // the empty value of its type.
    json::Array& drives = answer["values"];
    for (json::UnknownElement& element : drives) {
        json::Object& drive = element;
        const json::Object original = drive;
        json::Object& properties = drive["properties"];
        const std::string state = static_cast<json::String&>(properties["state"]).Value();
        const bool foreign = static_cast<json::Boolean&>(properties["isForeign"]).Value();
        const bool usable = static_cast<json::Boolean&>(properties["isUsable"]).Value();
        json::Object& self = drive["self"];
        const std::string type = static_cast<json::String&>(self["type"]).Value();
        if (type == "TAPE") continue;
        // Usability is whether a drive may join a new configuration: the
        // internal list marks every member and spare unusable for that, and
        // they are counted as configured all the same.
        if (state == "UNCONFIGURED-GOOD") {
            if (!usable || foreign) continue;
            unconfigured.Insert(original);
            ++unconfiguredCount;
        } else if (state == "ONLINE" || state == "GLOBAL-HOT-SPARE" || state == "DEDICATED-HOT-SPARE") {
            if (static_cast<json::String&>(properties["exposedAs"]).Value() != "EPD") ++configuredCount;
        }
    }
}

// ------------------------------------------------------------ property update

namespace {

enum Reading { LENIENT, STRICT };
enum Kind { NUMBER, SWITCH };

struct PropertyMember {
    const char* key;
    records::Field field;
    Reading reading;
    Kind kind;
};

const PropertyMember RATES[] = {
    {"patrolReadPercentage", cp::patrolReadRate, STRICT, NUMBER},
    {"bgiPercentage", cp::bgiRate, STRICT, NUMBER},
    {"ccPercentage", cp::ccRate, STRICT, NUMBER},
    {"ocePercentage", cp::oceRate, STRICT, NUMBER},
};
const PropertyMember SWITCHES[] = {
    {"abortConsistencyCheckOnError", cp::abortCCOnError, STRICT, SWITCH},
    {"enableSSDAutoCopyBackOnSMARTError", cp::ssdCopyBackOnSmart, STRICT, SWITCH},
};
const PropertyMember POWER_SAVING[] = {
    {"enableSpinDownUnconfigured", cp::spinDownUnconfigured, LENIENT, SWITCH},
    {"enableSpinDownHS", cp::spinDownHotSpares, LENIENT, SWITCH},
    {"spinDownTimeInMin", cp::spinDownTime, LENIENT, NUMBER},
    {"predFailPollExternalIntervalInSec", cp::smartPollExternal, LENIENT, NUMBER},
    {"predFailPollInternalIntervalInSec", cp::smartPollInternal, LENIENT, NUMBER},
    {"enableSMartPollAdvHostPds", cp::smartPollAdvHost, LENIENT, SWITCH},
    {"enableSmartPollRaidPds", cp::smartPollRaid, LENIENT, SWITCH},
    {"enableTempPollRaidPds", cp::tempPollRaid, LENIENT, SWITCH},
    {"enableTempPollAdvHostPds", cp::tempPollAdvHost, LENIENT, SWITCH},
    {"supportCommandTimeout", cp::commandTimeout, LENIENT, NUMBER},
};
const PropertyMember POLLING_AND_LOGS[] = {
    {"NVMeThermalPollIntervalInSec", cp::smartPollNVMe, STRICT, NUMBER},
    {"captureSODPLLogs", cp::captureSODPLLogs, STRICT, SWITCH},
};
const PropertyMember REPORTING_ORDER[] = {
    {"deviceReportingOrder", cp::deviceReportingOrder, LENIENT, NUMBER},
    {"firstDevicePersistentId", cp::firstDevicePersistentId, LENIENT, NUMBER},
};

// A strictly read member of another JSON type ends the request as the
// JSON layer's type error does.
void wrongType() { throw json::Exception("Bad cast"); }

std::uint64_t largestValue(const records::Field& field)
{
    const unsigned bits = field.bitCount != 0 ? field.bitCount : field.width * 8;
    return bits >= 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << bits) - 1;
}

// The working copy of the properties and what the body did to it.
struct PropertyUpdate {
    unsigned char working[cp::SIZE];
    unsigned char modifiable[cp::SIZE];
    bool found = false;
    // A number that does not fit its field: the update is refused whole.
    bool outOfRange = false;

    bool mayChange(const records::Field& field) const { return records::get(modifiable, field) != 0; }

    void store(const char* key, const records::Field& field, std::uint64_t value)
    {
        if (!mayChange(field)) {
            utils::formatted_log_t(DEBUG, "CtrlGen8RaidPl:updateCtrlProp:%1%:%2% !! Not Modifiable") % key %
                records::get(working, field);
            return;
        }
        records::put(working, field, value);
        utils::formatted_log_t(DEBUG, "CtrlGen8RaidPl:updateCtrlProp:%1%:%2%") % key % value;
        found = true;
    }

    void apply(const json::Object& from, const PropertyMember& m)
    {
        if (!from.Has(m.key)) return;
        if (m.kind == SWITCH) {
            bool value = false;
            if (body::read(from, m.key, value) == body::WRONG_TYPE && m.reading == STRICT) wrongType();
            store(m.key, m.field, value ? 1 : 0);
            return;
        }
        double number = 0;
        if (body::read(from, m.key, number) == body::WRONG_TYPE) {
            if (m.reading == STRICT) wrongType();
            store(m.key, m.field, 0);
            return;
        }
        std::int64_t whole = 0;
        if (body::read(from, m.key, whole) != body::READ || whole < 0 ||
            std::uint64_t(whole) > largestValue(m.field)) {
            utils::formatted_log_t(ERROR, "CtrlGen8RaidPl:updateCtrlProp:%1% does not fit its field") % m.key;
            outOfRange = true;
            return;
        }
        store(m.key, m.field, std::uint64_t(whole));
    }

    template <std::size_t N>
    void apply(const json::Object& from, const PropertyMember (&members)[N])
    {
        for (const PropertyMember& m : members) apply(from, m);
    }

    // A member that holds an object of members; absent is fine, another
    // type is the type error.
    static bool group(const json::Object& body, const char* key, json::Object& out)
    {
        const body::Result r = body::read(body, key, out);
        if (r == body::WRONG_TYPE) wrongType();
        return r == body::READ;
    }

    // A text member read strictly; false when absent.
    static bool text(const json::Object& from, const char* key, std::string& out)
    {
        const body::Result r = body::read(from, key, out);
        if (r == body::WRONG_TYPE) wrongType();
        return r == body::READ;
    }
};

const std::uint8_t REBUILD_FIRST = 1, HOST_IO_FIRST = 2;
// setGen8ControllerProp's answers for a write accepted with a notice.
const int ACCEPTED_WITH_NOTICE_LAST = 2;

}  // namespace

Status ControllerGen8RaidPlugin::updateGen8ControllerProp(const RestParams& params, const json::Object& request,
                                                          json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "updateGen8ControllerProp");
    if (!fullAccess(*this)) return answers::insufficientPermission(response);
    gen8::ControllerAccess8 access(*this, params, response);
    if (!access.open()) return access.refusal();
    _COMMAND_HELPER_INFO_8& table = access.table();
    _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();

    return answers::exceptionsAnswered(response, [&]() -> Status {
        // The whole record goes back: it is read afresh, past the cache, and
        // held until it is written, so that a second PUT changing other
        // members in between is not lost and no stale member is sent back.
        const utils::WaitingLock<std::mutex> held(
            recordLock(Generation::GEN8, access.serverId(), access.controllerId(), opcodes::gen8::GET_CTRL_PROPS));
        PropertyUpdate update;
        {
            const gen8::FreshRead fresh(table, block, [&] { return table.getGen8ControllerProp(&block); });
            if (fresh.status() != 0)
                return access.commandFailed(fresh.status(),
                                            "CtrlGen8RaidPl::updateGen8CtrlProp::getGen8CtrlProp failed:nRetValue:%1%");
            if (block.results[0] == nullptr || block.results[2] == nullptr) return answers::failure(response);
            std::memcpy(update.working, block.results[0], cp::SIZE);
            std::memcpy(update.modifiable, block.results[2], cp::SIZE);
        }

        json::Object rates;
        if (PropertyUpdate::group(request, "operationRate", rates)) {
            utils::formatted_log_t(DEBUG, "CtrlGen8RaidPl:updateCtrlProp: OPERATION_RATE found");
            update.found = true;
            std::string mode;
            if (rates.Has("rebuildPercentage")) {
                update.apply(rates, PropertyMember{"rebuildPercentage", cp::rebuildRate, STRICT, NUMBER});
            } else if (PropertyUpdate::text(rates, "rebuildOperatingMode", mode)) {
                if (update.mayChange(cp::rebuildOperatingMode)) {
                    update.found = true;
                    if (mode == "Rebuild") update.store("rebuildOperatingMode", cp::rebuildOperatingMode, REBUILD_FIRST);
                    if (mode == "Host-IO") update.store("rebuildOperatingMode", cp::rebuildOperatingMode, HOST_IO_FIRST);
                } else {
                    update.store("rebuildOperatingMode", cp::rebuildOperatingMode, 0);
                }
            }
            update.apply(rates, RATES);
        }
        update.apply(request, SWITCHES);
        json::Object powerSaving;
        if (PropertyUpdate::group(request, "powerSaving", powerSaving)) update.apply(powerSaving, POWER_SAVING);
        update.apply(request, POLLING_AND_LOGS);

        if (!access.readControllerInfo("CtrlGen8RaidPl::updateCtrlProp::getGen8CtrlInfo failed:nRetValue:%1%"))
            return access.refusal();
        const bool sesChoice = block.results[0] != nullptr &&
                               records::get(block.results[0], si::supportSESCtrlInMultipathCfg) != 0;
        std::string association;
        if (PropertyUpdate::text(request, "SESAssociationTypeInMultiPathConfig", association) && sesChoice) {
            if (association == "PORT") update.store("SESAssociationTypeInMultiPathConfig", cp::sesAssociationTargetPort, 1);
            if (association == "LUN") update.store("SESAssociationTypeInMultiPathConfig", cp::sesAssociationTargetPort, 0);
        }
        json::Object reportingOrder;
        if (PropertyUpdate::group(request, "reportingOrder", reportingOrder))
            update.apply(reportingOrder, REPORTING_ORDER);

        if (update.outOfRange) return answers::schemaValidation(response);
        if (!update.found) {
            utils::formatted_log_t(ERROR, "CtrlGen8RaidPl:updateCtrlProp: No property found to update");
            return answers::invalidUriParameter(response);
        }

        for (void*& result : block.results) result = nullptr;
        block.results[0] = update.working;
        const int status = table.setGen8ControllerProp(&block);
        block.results[0] = nullptr;
        utils::formatted_log_t(DEBUG, "CtrlGen8RaidPl:updateCtrlProp:nCtrlId:%1%, nRetValue:%2%") %
            access.controllerId() % status;
        if (status < 0 || status > ACCEPTED_WITH_NOTICE_LAST)
            return access.commandFailed(status, "CtrlGen8RaidPl:updateCtrlProp:setGen8CtrlProp failed:nRetValue:%1%");
        answers::success(response);
        if (status != 0) {
            const ErrorHandler::Report report = ErrorHandler::failureReport(&block, status);
            json::Array& entries = response["status"];
            json::Object failed;
            failed["code"] = static_cast<double>(report.code);
            failed["description"] = report.text;
            entries.Insert(failed);
            // A host reached through this one asks for a new login there.
            if (!isThisHostId(access.serverId())) {
                json::Object notice;
                notice["code"] = static_cast<double>(status);
                notice["description"] = JC::LOGOUT_REQUIRED;
                entries.Insert(notice);
            }
        }
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    });
}

namespace {

const recordjson::Member MODIFIABLE_POLLING[] = {
    {"predFailPollInternalIntervalInSec", cp::smartPollInternal, recordjson::flag},
    {"predFailPollExternalIntervalInSec", cp::smartPollExternal, recordjson::flag},
    {"NVMeThermalPollIntervalInSec", cp::smartPollNVMe, recordjson::flag},
    {"supportCommandTimeout", cp::commandTimeout, recordjson::flag},
};
const recordjson::Member MODIFIABLE_RATES[] = {
    {"rebuildPercentage", cp::rebuildRate, recordjson::flag},
    {"rebuildOperatingMode", cp::rebuildOperatingMode, recordjson::flag},
    {"patrolReadPercentage", cp::patrolReadRate, recordjson::flag},
    {"bgiPercentage", cp::bgiRate, recordjson::flag},
    {"ccPercentage", cp::ccRate, recordjson::flag},
    {"ocePercentage", cp::oceRate, recordjson::flag},
};
const recordjson::Member MODIFIABLE_SWITCHES[] = {
    {"enableAutoRebuild", cp::autoRebuild, recordjson::flag},
    {"enableBatteryWarning", cp::batteryWarning, recordjson::flag},
    {"maintainDriveFailHistory", cp::driveFailHistory, recordjson::flag},
    {"abortConsistencyCheckOnError", cp::abortCCOnError, recordjson::flag},
    {"enableCopyBack", cp::copyBack, recordjson::flag},
    {"enableHDDAutoCopyBackOnSMARTError", cp::hddCopyBackOnSmart, recordjson::flag},
    {"enableSSDAutoCopyBackOnSMARTError", cp::ssdCopyBackOnSmart, recordjson::flag},
    {"correctUnconfiguredAreasDuringPR", cp::correctUnconfiguredAreas, recordjson::flag},
    {"enableSSDPatrolRead", cp::ssdPatrolRead, recordjson::flag},
    {"allowBootWithPinnedCache", cp::allowBootWithPinnedCache, recordjson::flag},
    {"useGlobalSparesForEmergency", cp::globalSparesForEmergency, recordjson::flag},
    {"useUnconfigureForEmergency", cp::unconfiguredForEmergency, recordjson::flag},
    {"useEmergencySparesOnSMARTError", cp::emergencySparesOnSmart, recordjson::flag},
    {"enableSmartPollRaidPds", cp::smartPollRaid, recordjson::flag},
    {"enableSMartPollAdvHostPds", cp::smartPollAdvHost, recordjson::flag},
    {"enableTempPollRaidPds", cp::tempPollRaid, recordjson::flag},
    {"enableTempPollAdvHostPds", cp::tempPollAdvHost, recordjson::flag},
};
const recordjson::Member MODIFIABLE_POWER_SAVING[] = {
    {"enableSpinDownUnconfigured", cp::spinDownUnconfigured, recordjson::flag},
    {"enableSpinDownHS", cp::spinDownHotSpares, recordjson::flag},
    {"spinDownTimeInMin", cp::spinDownTime, recordjson::flag},
    {"maxSpinupDirectAttachedDriveCount", cp::spinUpCount, recordjson::flag},
    {"spinupDelayDirectAttachedDriveInSec", cp::spinUpDelay, recordjson::flag},
    {"maxSpinupEnclDriveCount", cp::enclosureSpinUpCount, recordjson::flag},
    {"spinupDelayEnclDriveInSec", cp::enclosureSpinUpDelay, recordjson::flag},
};

}  // namespace

namespace gen8 {

void writeModifiableSettings(json::Object& out, const void* mask)
{
    recordjson::writeMembers(out, mask, cp::SIZE, MODIFIABLE_POLLING);
    json::Object& rates = out["operationRate"];
    recordjson::writeMembers(rates, mask, cp::SIZE, MODIFIABLE_RATES);
    recordjson::writeMembers(out, mask, cp::SIZE, MODIFIABLE_SWITCHES);
}

void writeModifiablePowerSaving(json::Object& out, const void* mask)
{
    json::Object& powerSaving = out["powerSaving"];
    recordjson::writeMembers(powerSaving, mask, cp::SIZE, MODIFIABLE_POWER_SAVING);
}

}  // namespace gen8

Status ControllerGen8RaidPlugin::modifiableGen8ControllerProp(const RestParams& params, const json::Object&,
                                                              json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "modifiableGen8ControllerProp");
    if (!fullAccess(*this)) return answers::insufficientPermission(response);
    gen8::ControllerAccess8 access(*this, params, response);
    if (!access.open()) return access.refusal();
    _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
    const int status = access.table().getGen8ControllerProp(&block);
    if (status != 0)
        return access.commandFailed(status, "CtrlGen8RaidPl::modifyGen8CtrlProp::getGen8CtrlProp failed:nRetValue:%1%");
    unsigned char modifiable[cp::SIZE] = {};
    if (block.results[2] != nullptr) std::memcpy(modifiable, block.results[2], cp::SIZE);
    json::Object marks;
    gen8::writeModifiableSettings(marks, modifiable);
    gen8::writeModifiablePowerSaving(marks, modifiable);
    response["value"]["modifiableProperties"] = marks;
    return http::HTTPCommand::HTTP_SUCCESS_OK;
}

}  // namespace plugins
