// The physical drives of a Gen8 controller: the plugin's one route table,
// the list, the single-drive answer and a drive group's drives. The list
// and the single-drive answer read the controller and the drive list
// through the Gen8 command table and describe each drive with
// fillPhysicalDeviceResponse (the description's handler group); the NVMe
// reconfiguration, the progress and logical units, and the code decoders
// are groups of their own.

#include "libwebplugins/gen8/PersistentIds.h"
#include "libwebplugins/gen8/PhysicalDiskGen8Plugin.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <initializer_list>
#include <type_traits>
#include <utility>
#include <memory>
#include <vector>

#include "libctlstore/Records.h"
#include "libsysbase/AppException.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/DateTime.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/ControllerRequest.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libsysbase/StringHelper.h"
#include "libwebplugins/framework/PluginRegistration.h"
#include "libwebplugins/kit/RecordJson.h"
#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/gen8/DriveFit8.h"
#include "libwebplugins/gen8/DriveGroupGen8Plugin.h"
#include "libwebplugins/gen8/PhysicalDiskGen8Kit.h"

namespace plugins {

namespace gen8 {

using namespace pd8;

namespace pd8 {

// Opens the server, then reads the controller id, then the drive id, and stops at the first step
// that fails, so a caller answers false with access.refusal(). On success the parameter block
// carries the controller id but not the drive: the caller still has to put id into secondId before
// a command about the drive.
bool openDrive(ControllerAccess8& access, std::uint32_t& id)
{
    if (!access.openServer() || !access.readControllerId() ||
        !access.readElementId("{physical_device_id}", idwidth::GEN8_DEVICE, id))
        return false;
    access.names(NamedElement::PHYSICAL_DRIVE, id);
    // The table's commands take the controller from the block, so this has to be set before the
    // first of them; getPhysicalDiskInfo reads the controller straight after this call.
    access.parameters().controllerId = access.controllerId();
    return true;
}

// Builds the "self" member that the list entries, the single-drive answer and the drive group's
// entries share: the address and the kind of device.
json::Object selfOf(const std::string& uri, const char* type)
{
    json::Object self;
    self["uri"] = uri;
    self["type"] = type;
    return self;
}

}  // namespace pd8

namespace {

// Query types for driveIds. ALL_DRIVES goes with qualifier 0; DRIVES_BY_POWER takes 1 for the
// drives in power save and 0 for those powered on.
const std::uint8_t ALL_DRIVES = 16, DRIVES_BY_POWER = 27;
// The status by which the list command says that no drive matches. driveIds turns it into success
// with an empty list, so it never reaches a caller as a failure.
const int NONE_OF_THE_KIND = 134;
const Field MAY_POWER_SAVE = qx8_pd_allowed_ops::powerSave;
const Field MAY_POWER_ON = qx8_pd_allowed_ops::powerOn;

// The persistent ids of a drive bitmap, lowest first.
std::vector<std::uint32_t> idsOf(_COMMAND_HELPER_INFO_8& table, void* bitmap, int& status)
{
    std::vector<std::uint32_t> ids;
    // A missing bitmap and one without valid bits both mean an empty list with status 0; from here
    // only the id expansion can set another status.
    status = 0;
    if (bitmap == nullptr) return ids;
    const std::uint32_t bits = std::uint32_t(get(bitmap, qx8_bitmap::validBits));
    utils::formatted_log_t(DEBUG, "PDGen8Pl::getGen8PDList::numberOfValidBits:%1%") % bits;
    if (bits == 0) return ids;
    return persistentIds(table, bitmap, HANDED_OUT, &status);
}

// The controller's drives (query type, qualifier); the list is released
// here. status is the list slot's or the id expansion's.
std::vector<std::uint32_t> driveIds(_COMMAND_HELPER_INFO_8& table, _COMMAND_HELPER_8_PARAMETERS& block,
                                    std::uint8_t queryType, std::uint32_t qualifier, int& status, bool& expansion)
{
    // The slots are emptied first so that whatever stands in slot 0 afterwards comes from this
    // command; an older pointer left there would be expanded and freed below. The caller's earlier
    // results are gone from the block after this, so values needed later must be copied out, or
    // the list read on another block.
    for (void*& result : block.results) result = nullptr;
    expansion = false;
    status = table.getGen8PhysicalDrivesList(&block, queryType, qualifier);
    void* bitmap = block.results[0];
    // The bitmap is released further down, so the block must not go on pointing at it.
    block.results[0] = nullptr;
    std::vector<std::uint32_t> ids;
    // With no matching drive the status becomes 0, and idsOf then copes with a bitmap that is null
    // or has no valid bits.
    if (status == NONE_OF_THE_KIND) status = 0;
    if (status == 0) {
        ids = idsOf(table, bitmap, status);
        // Tells a failed expansion from a failed list command, since both come back in status; the
        // list handler picks its log message by it and driveListed ignores the one but not the
        // other.
        expansion = status != 0;
    }
    // Runs whether or not the command or the expansion succeeded, and only after the ids have been
    // copied into the vector.
    if (bitmap != nullptr) table.freeGen8HelperMem(bitmap);
    return ids;
}

// Whether the controller lists the drive among all of its drives; status
// is the list read's (a failed id expansion lists nothing).
bool driveListed(_COMMAND_HELPER_INFO_8& table, _COMMAND_HELPER_8_PARAMETERS& block, std::uint32_t id, int& status)
{
    // False means "not listed" only while status is 0. When the list command itself failed, ids is
    // empty too and the result is false as well, so a caller has to look at status before it
    // answers that the drive does not exist. The block's result slots are cleared on the way, as
    // driveIds does.
    bool expansion = false;
    const std::vector<std::uint32_t> ids = driveIds(table, block, ALL_DRIVES, 0, status, expansion);
    if (expansion) status = 0;
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

std::string selfUriOfList(const std::string& requestUri, std::uint32_t id)
{
    // The query is cut off before the id is added: ".../physicalDevices?powerstate=1" with drive
    // 12 gives ".../physicalDevices/12". Without a '?', find returns npos and substr keeps the
    // whole address.
    return requestUri.substr(0, requestUri.find('?')) + "/" + std::to_string(id);
}

}  // namespace

}  // namespace gen8

using namespace records;
using namespace gen8;

namespace {

using namespace routes;

// These macros serve the table below only and are undefined after it. The paths are string
// literals that the compiler joins, so every single-drive row gets the same placeholders, among
// them the {physical_device_id} that openDrive reads.
#define PD8(name) PLUGIN_HANDLER(PhysicalDiskGen8Plugin, name)
#define PD8_PATH "/1.0/servers/{server_id}/controllers/gen8/{controller_id}"
#define PD8_DRIVE PD8_PATH "/physicalDevices/{physical_device_id}"

// Each row binds a method and path to a handler; the POST rows also name the action words that
// belong to the operation, separated by blanks. The drive group row has no {physical_device_id},
// which is why its handler opens the server and reads the controller id itself instead of calling
// openDrive.
const Route<PhysicalDiskGen8Plugin> PHYSICAL_DISK_GEN8_ROUTES[] = {
    {GET, PD8_PATH "/physicalDevices", SESSION | KEPT, PD8(getPhysicalDeviceList)},
    {GET, PD8_DRIVE, SESSION, PD8(getPhysicalDiskInfo)},
    {GET, PD8_PATH "/drivegroups/{drivegroup_id}/physicaldevices", SESSION, PD8(getPhysicalDrivesInDG)},
    {GET, PD8_DRIVE "/operations", SESSION, PD8(getPhysicalDiskOperations)},
    {GET, PD8_DRIVE "/operations/REBUILD", SESSION, PD8(getPhysicalDiskRebuildOperation)},
    {POST, PD8_DRIVE "/operations/REBUILD", SESSION, PD8(postPhysicalDiskRebuildOperation), "START STOP PAUSE RESUME"},
    {GET, PD8_DRIVE "/operations/COPYBACK", SESSION, PD8(getPhysicalDiskCopyBackOperation)},
    {POST, PD8_DRIVE "/operations/COPYBACK", SESSION, PD8(postPhysicalDiskCopyBackOperation),
     "START STOP PAUSE RESUME"},
    {GET, PD8_DRIVE "/operations/STATE-CHANGE", SESSION, PD8(getPhysicalDiskStateChangeOperation)},
    {POST, PD8_DRIVE "/operations/STATE-CHANGE", SESSION, PD8(postPhysicalDiskStateChangeOperation), "START"},
    {GET, PD8_DRIVE "/operations/CLEAR", SESSION, PD8(getPhysicalDiskClearOperation)},
    {POST, PD8_DRIVE "/operations/CLEAR", SESSION, PD8(postPhysicalDiskClearOperation), "START STOP"},
    {GET, PD8_DRIVE "/operations/LOCATE", SESSION, PD8(getPhysicalDiskLocateOperation)},
    {POST, PD8_DRIVE "/operations/LOCATE", SESSION, PD8(postPhysicalDiskLocateOperation), "START STOP"},
    {GET, PD8_DRIVE "/operations/REMOVAL", SESSION, PD8(getPhysicalDiskRemovalOperation)},
    {POST, PD8_DRIVE "/operations/REMOVAL", SESSION, PD8(postPhysicalDiskRemovalOperation), "PREPARE UNDO"},
    {GET, PD8_DRIVE "/operations/SPARE", SESSION, PD8(getPhysicalDiskSpareOperation)},
    {POST, PD8_DRIVE "/operations/SPARE", SESSION, PD8(postPhysicalDiskSpareOperation), "CREATE REMOVE"},
    {GET, PD8_DRIVE "/operations/ERASE", SESSION, PD8(getPhysicalDiskEraseOperation)},
    {POST, PD8_DRIVE "/operations/ERASE", SESSION, PD8(postPhysicalDiskEraseOperation), "START STOP"},
    {GET, PD8_DRIVE "/operations/SECURITY", SESSION, PD8(getPhysicalDiskSecurityOperation)},
    {POST, PD8_DRIVE "/operations/SECURITY", SESSION, PD8(postPhysicalDiskSecurityOperation), "ENABLE"},
    {GET, PD8_DRIVE "/operations/INITIALIZATION", SESSION, PD8(getPhysicalDiskInitOp)},
    {POST, PD8_DRIVE "/operations/INITIALIZATION", SESSION, PD8(postPhysicalDiskInitOp),
     "START STOP FAST RESUME PAUSE"},
    {GET, PD8_DRIVE "/operations/MARK-MISSING", SESSION, PD8(getPhysicalDiskMarkMissingOperation)},
    {POST, PD8_DRIVE "/operations/MARK-MISSING", SESSION, PD8(postPhysicalDiskMarkMissingOperation), "SET"},
    {GET, PD8_DRIVE "/operations/REPLACE-MISSING", SESSION, PD8(getPhysicalDiskReplaceMissingOperation)},
    {POST, PD8_DRIVE "/operations/REPLACE-MISSING", SESSION, PD8(postPhysicalDiskReplaceMissingOperation), "SET"},
    {GET, PD8_DRIVE "/operations/REPORT", SESSION, PD8(getPhysicalDiskReport)},
    {POST, PD8_DRIVE "/operations/REPORT", SESSION | ANY_LEVEL, PD8(downloadPhysicalDiskReport), "DOWNLOAD"},
    {GET, PD8_DRIVE "/operations/PATROL-READ", SESSION, PD8(getPhysicalDiskPatrolReadOperation)},
    {GET, PD8_DRIVE "/luns", SESSION, PD8(getLunListForPD)},
    {GET, PD8_DRIVE "/luns/{lun_id}", SESSION, PD8(getLunInfoForPD)},
    {GET, PD8_DRIVE "/operations/REPROVISION", SESSION, PD8(getPhysicalDiskReprovisionOperation)},
    {POST, PD8_DRIVE "/operations/REPROVISION", SESSION, PD8(postPhysicalDiskReprovisionOperation), "START"},
    {GET, PD8_DRIVE "/operations/SANITIZE", SESSION, PD8(getPhysicalDiskSanitizeOperation)},
    {POST, PD8_DRIVE "/operations/SANITIZE", SESSION, PD8(postPhysicalDiskSanitizeOperation), "START STOP"},
    {GET, PD8_DRIVE "/operations/SPARE-PROTECTED", SESSION, PD8(getPhysicalDiskProtectedArrays)},
    {GET, PD8_DRIVE "/operations/REPROVISION-BY-PSID", SESSION, PD8(getPhysicalDiskReprovisionWithPSIDOperation)},
    {POST, PD8_DRIVE "/operations/REPROVISION-BY-PSID", SESSION, PD8(postPhysicalDiskReprovisionWIthPSIDOperation),
     "START"},
    {GET, PD8_DRIVE "/operations/NVME-RECONFIGURE", SESSION, PD8(getPhysicalDiskNVMeReconfigOperation)},
    {POST, PD8_DRIVE "/operations/NVME-RECONFIGURE", SESSION, PD8(postPhysicalDiskNVMeReconfigOperation), "START STOP"},
};

#undef PD8
#undef PD8_PATH
#undef PD8_DRIVE

}  // namespace

PhysicalDiskGen8Plugin::PhysicalDiskGen8Plugin(http::HTTPCommand* command, const BasePluginProxy* proxy)
    : BasePlugin(command, proxy)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "PhysicalDiskGen8Plugin");
}

PhysicalDiskGen8Plugin::~PhysicalDiskGen8Plugin() { utils::formatted_log_t(FUNCTION_ENTRY, "~PhysicalDiskGen8Plugin"); }

// Hands the route table to the base proxy; a new address needs a row there and a handler in the
// plugin class, with nothing to change here.
PhysicalDiskGen8PluginProxy::PhysicalDiskGen8PluginProxy(const launcher::PluginManager* manager)
    : PluginProxy(manager, PHYSICAL_DISK_GEN8_ROUTES)
{
}

// Reads the controller, then the ids of its drives, then describes the drives one by one. A
// failure of the controller read, the list or the function maps ends the request, while a drive
// that cannot be described or does not pass the power filter is merely left out.
Status PhysicalDiskGen8Plugin::getPhysicalDeviceList(const RestParams& params, const json::Object&,
                                                     json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess8 access(*this, params, response);
        if (!access.open()) return access.refusal();
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        const http::HTTPCommand* command = getHTTPCommand();
        const std::uint8_t internalCall = std::uint8_t(queryNumber(command, "internalcall"));
        const std::string state = queryText(command, "state");
        // Whole: cut to 8 bits, 511 would read as no query and lose the temperature.
        const int volatileFlag = queryNumber(command, "volatile");
        // Out of 8 bits is none of the filters, rather than cut to one of them.
        const int powerQuery = queryNumber(command, "powerstate");
        // 255 stands for "no filter": it equals neither 1 nor 2, so all drives are listed. A query
        // of 257 stays 257 and filters nothing either, whereas cut to 8 bits it would have become
        // 1, the drives powered on.
        const int filter = queryText(command, "powerstate").empty() ? 255 : powerQuery;

        int status = table.getGen8ControllerInfo(&block);
        if (status != 0) return access.commandFailed(status, "PDGen8Pl::getGen8PDList:getGen8CtrlInfo:failed:nRetValue:%1%");
        // Copied out now because driveIds clears the result slots that the record is reached
        // through; the maps below take the same record for the same reason before the list is
        // read.
        const std::uint32_t pdOperations = std::uint32_t(get(block.results[0], qx8_ctrl_static_info::pdOperations));
        const bool powerStates = (pdOperations & qx8_ctrl_static_info::PD_MANUAL_POWER_STATE) != 0;
        // Which drives the host functions' maps hold, read once for the list.
        gen8::DriveFit maps(access, static_cast<const unsigned char*>(block.results[0]));

        bool expansion = false;
        std::vector<std::uint32_t> ids;
        // The controller is asked to preselect by power state only if it supports manual power
        // states. Otherwise the whole list is read and the filter rests on the allowed operations
        // checked in the loop, which run in both cases.
        if (powerStates && (filter == 1 || filter == 2))
            ids = driveIds(table, block, DRIVES_BY_POWER, filter == 2 ? 1 : 0, status, expansion);
        else
            ids = driveIds(table, block, ALL_DRIVES, 0, status, expansion);
        // status covers two steps, and expansion decides which of them the log names.
        if (status != 0)
            return access.commandFailed(status, expansion
                                                    ? "PDGen8Pl::getGen8PDList::getPersistentIdsList::failed:nRetValue:%1%"
                                                    : "PDGen8Pl::getGen8PDList:getGen8PDsList:failed:nRetValue:%1%");

        response["values"] = json::Array();
        json::Array& values = response["values"];
        const std::string prefix = uris::prefix();
        for (std::uint32_t id : ids) {
            // fillPhysicalDeviceResponse gets no drive id of its own: it is handed the block, as
            // is the allowed-operations command, so this must be set for each drive before either
            // is called.
            block.secondId = id;
            if (filter == 1 || filter == 2) {
                // When the allowed operations cannot be read, the drive's power state is unknown,
                // so it is dropped from the filtered list rather than failing the request.
                if (table.getGen8PhysicalDiskAllowedOps(&block) != 0 || block.results[0] == nullptr) continue;
                // The drives in power save (2) are those that may be spun up,
                // the drives powered on (1) those that may be put into power save.
                if (get(block.results[0], filter == 2 ? MAY_POWER_ON : MAY_POWER_SAVE) == 0) continue;
            }
            // The entry is built where it stays: the drives' descriptions
            // are most of the answer, and copying each into place cost more
            // than building it.
            values.Resize(values.Size() + 1);
            // Taken only after the array has grown, and anew for each drive, so that no reference
            // to an entry is carried over a later resize.
            json::Object& entry = values[values.Size() - 1];
            const std::string self = selfUriOfList(access.requestUri(), id);
            entry["self"] = selfOf(self, "PHYSICAL-DEVICE");
            entry["properties"] = json::Object();
            entry["uris"] = json::Object();
            json::Object& properties = entry["properties"];
            json::Object& uris = entry["uris"];
            // Passed by address to the builder, which may put another kind in its place; the
            // result is written into "self" once the drive has been accepted.
            const char* selfType = "PHYSICAL-DEVICE";
            std::uint16_t mappedTo = drivefit::NO_FUNCTION;
            // A failed read of the maps concerns the controller and not this drive, so it ends the
            // whole request instead of skipping the entry.
            if (!maps.driveMappedTo(std::uint16_t(id), mappedTo)) return maps.failure();
            if (!fillPhysicalDeviceResponse(properties, uris, prefix, self, access.serverId(), &block, &table,
                                            internalCall, state, NO_ENCLOSURE_CONTEXT, volatileFlag, mappedTo,
                                            &selfType))
                values.Erase(values.End() - 1);
            else
                static_cast<json::Object&>(entry["self"])["type"] = selfType;
        }
        answers::success(response);
        // Counted after the loop, so that filtered drives and entries erased again are not
        // included.
        response["count"] = double(values.Size());
        return OK;
    });
}

// Gives one of two answers after the same two reads. With volatile=1 it is a short one made here
// from the temperature and wear values; otherwise the drive must first pass the enclosure and
// listing checks, and fillPhysicalDeviceResponse makes the full description.
Status PhysicalDiskGen8Plugin::getPhysicalDiskInfo(const RestParams& params, const json::Object&,
                                                   json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess8 access(*this, params, response);
        std::uint32_t id = 0;
        if (!openDrive(access, id)) return access.refusal();
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        const http::HTTPCommand* command = getHTTPCommand();

        int status = table.getGen8ControllerInfo(&block);
        if (status != 0) return access.commandFailed(status, "PDGen8Pl::getPDInfo::getGen8CtrlInfo:failed:nRetValue:%1%");
        // Kept as a number because the drive read that follows uses the same block and its result
        // slots.
        const std::uint32_t pdOperations = std::uint32_t(get(block.results[0], qx8_ctrl_static_info::pdOperations));

        block.secondId = id;
        status = table.getGen8PhysicalDriveInfo(&block);
        // Pairs each record with its validity record, so that a field can be asked for both its
        // value and whether the controller filled it in. The pairs hold the pointers themselves
        // and do not look at the block's slots again.
        const Checked info{block.results[PD_STATIC], block.results[PD_STATIC_VALID]};
        const Checked dynamic{block.results[PD_DYNAMIC], block.results[PD_DYNAMIC_VALID]};
        // Status 1 is let through as long as both records are there. In turn, status 0 with a
        // record missing counts as a failure.
        if (status > 1 || info.record == nullptr || dynamic.record == nullptr) {
            // An id the controller does not list names no drive: the read's
            // failure is then the drive's absence, not the server's fault.
            // The list is read on a block of its own, so that a failure of
            // the drive's read is reported as it came.
            int listStatus = 0;
            std::unique_ptr<_COMMAND_HELPER_8_PARAMETERS> listBlock = blockLike(block);
            // Absence is answered only when the list was really read. If that read failed too, the
            // drive's own status is reported.
            if (!driveListed(table, *listBlock, id, listStatus) && listStatus == 0)
                return answers::notFound(response, access.requestUri(), BAD_REQUEST);
            // A read that gave status 0 but no record is reported as 1, so that the failure is not
            // logged with the value of success.
            return access.commandFailed(status == 0 ? 1 : status,
                                        "PDGen8Pl::getPDInfo:getGen8PDInfo:failed:nRetValue:%1%");
        }

        const int volatileFlag = queryNumber(command, "volatile", NO_QUERY);
        const bool typeValid = info.valid(qx8_pd_static_info::deviceType);
        // Means something only while typeValid is true; the uses below test or pass typeValid
        // along with it.
        const std::uint8_t deviceType = std::uint8_t(info[qx8_pd_static_info::deviceType]);
        // A drive whose kind the controller does not tell, or that it
        // admitted failed, is shown only when the controller lists it.
        const bool admitted = dynamic[qx8_pd_dynamic_info::initFail] != 0;
        const bool mustBeListed = !typeValid || admitted;
        if (volatileFlag == 1) {
            // The short answer names no drive the controller does not have;
            // when the list cannot be read it is given as it always was.
            int listStatus = 0;
            // The list is read only for a drive that must be listed. The temporary block lives to
            // the end of the condition, which is enough because driveListed hands back just a bool
            // and a status, and the drive's results in block stay untouched.
            if (mustBeListed && !driveListed(table, *blockLike(block), id, listStatus) && listStatus == 0)
                return answers::notFound(response, access.requestUri(), BAD_REQUEST);
            answers::success(response);
            json::Object value;
            value["self"] = selfOf(access.requestUri(), !typeValid ? "UNKNOWN"
                                                        : deviceType == DEVICE_TAPE ? "TAPE"
                                                                                     : "PHYSICAL-DEVICE");
            json::Object properties;
            // Read as a signed number, so that temperatures below zero keep their sign.
            const std::int16_t temperature = std::int16_t(dynamic[qx8_pd_dynamic_info::temperature]);
            // Power state 0 counts as spun up, but only if the controller marks the field valid; a
            // field left at 0 without being filled in must not pass for it.
            const bool spunUp = dynamic.valid(qx8_pd_dynamic_info::powerState) && dynamic[qx8_pd_dynamic_info::powerState] == 0;
            json::Object degrees;
            // A controller that can tell the temperature in any power state has it reported as it
            // is, unless unknown or not valid. With the others only a spun-up drive has one, and
            // values below zero are raised to 0: -5 is answered as -5 in the first case and as 0
            // in the second.
            if (pdOperations & qx8_ctrl_static_info::PD_TEMPERATURE_ALWAYS) {
                if (temperature != TEMPERATURE_UNKNOWN && dynamic.valid(qx8_pd_dynamic_info::temperature))
                    degrees["value"] = double(temperature);
            } else if (spunUp) {
                degrees["value"] = double(temperature < 0 ? 0 : temperature);
            }
            // Without a temperature the whole "status" member is left out, rather than given empty
            // or with a made-up value.
            if (degrees.Find("value") != degrees.End()) {
                degrees["unit"] = "C";
                json::Object statusObject;
                statusObject["temperature"] = degrees;
                properties["status"] = statusObject;
            }
            // The wear values are given only if the controller supports the gauge and the drive is
            // known to be an SSD.
            if ((pdOperations & qx8_ctrl_static_info::PD_SSD_WEAR_GAUGE) && info.valid(qx8_pd_static_info::mediaType) &&
                info[qx8_pd_static_info::mediaType] == qx8_pd_static_info::MEDIA_SSD) {
                const std::uint32_t hours = std::uint32_t(dynamic[qx8_pd_dynamic_info::ssdPowerOnHours]);
                const std::uint8_t used = std::uint8_t(dynamic[qx8_pd_dynamic_info::ssdPercentUsed]);
                // The share of life left that the remaining days are worked out from: 30 percent
                // used leaves 70. An unknown share counts as an unused drive, 100.
                const std::uint8_t left = used == PERCENT_UNKNOWN ? 100 : std::uint8_t(100 - used);
                // Tells two cases apart: hours not marked valid leave both members out, while
                // hours marked valid but unknown give "N/A" for both, since the remaining days
                // cannot be worked out without them.
                if (dynamic.valid(qx8_pd_dynamic_info::ssdPowerOnHours)) {
                    if (hours == HOURS_UNKNOWN) {
                        properties["ssdPowerOnHours"] = "N/A";
                        properties["ssdLifeRemainingInDays"] = "N/A";
                    } else {
                        properties["ssdPowerOnHours"] = double(hours);
                        properties["ssdLifeRemainingInDays"] = double(calculateRemainingDays(hours, left));
                    }
                }
                if (dynamic.valid(qx8_pd_dynamic_info::ssdPercentUsed)) {
                    json::Object percent;
                    // The unit goes only with a number; "N/A" stands alone.
                    if (used == PERCENT_UNKNOWN) {
                        percent["value"] = "N/A";
                    } else {
                        percent["value"] = double(used);
                        percent["unit"] = "%";
                    }
                    properties["ssdPercentUsed"] = percent;
                }
            }
            value["properties"] = properties;
            response["value"] = value;
            return OK;
        }

        // A query without "enclid" asks in no enclosure's context; one that
        // names an enclosure none of the drive's paths runs through names
        // no drive of it.
        std::uint32_t enclosureId = NO_ENCLOSURE_CONTEXT;
        if (!access.readEnclosureContext(enclosureId)) return access.refusal();
        // This check has to come before the drive list is read on the same block below, because
        // driveIds clears the result slots, the paths among them.
        if (enclosureId != NO_ENCLOSURE_CONTEXT && !pathThrough(block.results[PD_PATHS], enclosureId))
            return answers::notFound(response, access.requestUri(), BAD_REQUEST);

        // A device other than a disk, a tape or a zoned disk is no drive in
        // any context, unless the controller admits it failed and lists it.
        if (mustBeListed) {
            // Here the main block may be used: the type has been copied out, and the builder and
            // the maps come later. Unlike in the short answer, a list that cannot be read is a
            // failure of the request.
            const bool listed = driveListed(table, block, id, status);
            if (status != 0)
                return access.commandFailed(status,
                                            "PDGen8Pl::getPDInfo::getControllerPDList::getCtrlPDList failed:nRetValue:%1%");
            if (!listed) return answers::notFound(response, access.requestUri(), BAD_REQUEST);
        } else if (!shownAsDrive(info.record, info.validity)) {
            return answers::notFound(response, access.requestUri(), BAD_REQUEST);
        }

        gen8::DriveFit maps(access);
        std::uint16_t mappedTo = drivefit::NO_FUNCTION;
        if (!maps.driveMappedTo(std::uint16_t(id), mappedTo)) return maps.failure();
        // Set again right before the builder, which takes the drive from the block: the map read
        // in between works through the same access object and so can reach the same block.
        block.secondId = id;
        // Built apart from the response, so that a drive the builder refuses leaves no half-filled
        // "value" beside the failure.
        json::Object value;
        value["self"] = selfOf(access.requestUri(), driveSelfType(typeValid, deviceType));
        value["properties"] = json::Object();
        value["uris"] = json::Object();
        if (!fillPhysicalDeviceResponse(value["properties"], value["uris"], uris::prefix(), access.requestUri(),
                                        access.serverId(), &block, &table, 0, std::string(), enclosureId, volatileFlag,
                                        mappedTo))
            return answers::failure(response);
        answers::success(response);
        json::Object& answered = response["value"];
        // Moved rather than copied, as the description is the bulk of the answer; value is not
        // used after this.
        answered = std::move(value);
        return OK;
    });
}

namespace {

// A number member as a persistent or target id; anything else is none of them.
std::uint32_t idMember(const json::UnknownElement& element, const char* name)
{
    // A member that is missing, not a whole number or out of range becomes 0xFFFF, the same number
    // that marks an empty position. Callers therefore need a single test for both, and a bad id is
    // never taken for drive or target 0.
    std::uint64_t value = 0;
    return answerMembers::wholeNumber(element, {name}, 0xFFFF, value) ? std::uint32_t(value) : 0xFFFF;
}

// Looks at the results the last drive read left in the block, so it must follow readable() for the
// same drive with no other command between. Either record is enough to make the drive foreign, and
// a missing record does not count as foreign.
bool foreignDrive(const _COMMAND_HELPER_8_PARAMETERS& block)
{
    return (block.results[PD_CAPABILITIES] != nullptr &&
            get(block.results[PD_CAPABILITIES], qx8_pd_capabilities::foreign) != 0) ||
           (block.results[PD_DYNAMIC] != nullptr && get(block.results[PD_DYNAMIC], qx8_pd_dynamic_info::foreign) != 0);
}

}  // namespace

// Finds the group in the array scan, fetched by an in-process request, and lists its drives in two
// passes: first the members of its spans, then the drives being added by an expansion. Both passes
// go through the list lambda, which describes a drive as the drive list does.
Status PhysicalDiskGen8Plugin::getPhysicalDrivesInDG(const RestParams& params, const json::Object&,
                                                     json::Object& response)
{
    const std::uint32_t EMPTY_POSITION = 0xFFFF;
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess8 access(*this, params, response);
        if (!access.openServer() || !access.readControllerId()) return access.refusal();
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        block.controllerId = access.controllerId();

        // Without "foreign" the request asks for the controller's own groups.
        const bool foreign = foreignAsked(getHTTPCommand());
        // found is used down to the reading of the logical drives, so the scan it was looked up in
        // is kept in the same scope.
        json::Object scan;
        inprocess::get(*this, gen8::arrayScanPath(access), scan, true);
        const json::Object* found = gen8::lookUpDriveGroup(access, scan, pathParameter(params, "{drivegroup_id}"));
        if (found == nullptr) return access.refusal();

        response["values"] = json::Array();
        json::Array& values = response["values"];
        const bool foreignGroup = answerMembers::text(*found, {"locality"}) == "FOREIGN";

        const std::string prefix = uris::prefix();
        gen8::DriveFit maps(access);
        // The list lambda returns nothing, so it notes the first failure of the maps here. The
        // passes run on, and the failure is answered after them in place of success.
        Status failed = OK;
        const auto list = [&](std::uint32_t id) {
            values.Resize(values.Size() + 1);
            json::Object& entry = values[values.Size() - 1];
            // Built from the controller's path because the request's own address lies below the
            // drive group, so adding an id to it, as the drive list does, would not name a drive.
            const std::string uri = uris::driveBelow(prefix + access.controllerPath(), id);
            entry["self"] = selfOf(uri, "PHYSICAL-DEVICE");
            entry["properties"] = json::Object();
            entry["uris"] = json::Object();
            std::uint16_t mappedTo = drivefit::NO_FUNCTION;
            // A failed read of the maps is answered once, not sent again per drive.
            if (failed == OK && !maps.driveMappedTo(std::uint16_t(id), mappedTo)) failed = maps.failure();
            // Set after the map read and directly before the builder, which learns the drive from
            // the block alone.
            block.secondId = id;
            // A drive the builder refuses is left out, as in the drive list.
            if (!fillPhysicalDeviceResponse(entry["properties"], entry["uris"], prefix, access.requestUri(),
                                            access.serverId(), &block, &table, 0, std::string(), NO_ENCLOSURE_CONTEXT,
                                            NO_QUERY, mappedTo))
                values.Erase(values.End() - 1);
        };
        // Besides answering whether the drive can be read, this leaves its records in the block
        // for foreignDrive. It is stricter than the single-drive answer: status 1 does not pass.
        const auto readable = [&](std::uint32_t id) {
            block.secondId = id;
            return table.getGen8PhysicalDriveInfo(&block) == 0;
        };
        for (const json::UnknownElement& span : answerMembers::array(*found, {"span"})) {
            if (span.type() != json::Type::Object) continue;
            for (const json::UnknownElement& member : answerMembers::array(span, {"participatingDrives"})) {
                const std::uint32_t id = idMember(member, "deviceId");
                if (id == EMPTY_POSITION || !readable(id)) continue;
                // A foreign drive is shown only if the request asked for foreign groups and this
                // group is one. A foreign drive in one of the controller's own groups is left out
                // even when "foreign" was asked for.
                if (foreignDrive(block) && !(foreign && foreignGroup)) continue;
                list(id);
            }
        }

        // A group without logical drives has no expansion to read: target 0
        // would be another group's.
        const json::Array& logicalDrives = answerMembers::array(*found, {"logicalDriveInfo"});
        // Only the first logical drive is asked about the expansion.
        const std::uint32_t target = logicalDrives.Size() == 0 ? EMPTY_POSITION : idMember(logicalDrives[0], "targetId");
        if (target != EMPTY_POSITION) {
            // The same slot now carries a target id instead of a drive id. Both lambdas set it
            // again before they use it.
            block.secondId = target;
            const int status = table.getGen8LogicalDriveOceInfo(&block);
            const void* expansion = block.results[1];
            // A failed read of the expansion is only logged: the drives found in the spans are
            // still a valid answer.
            if (status != 0) {
                utils::formatted_log_t(ERROR, "PDGen8Pl::getPhysicalDrivesInDG::getGen8LogicalDriveOceInfo:nRetValue: %1% ") %
                    status;
            } else if (expansion != nullptr) {
                const Field& drive = qx8_ld_oce_info::drive::persistentId;
                const ListView drives = gen8List(expansion, drive.end());
                // The ids are copied before any of them is looked at, because readable() and
                // list() run commands on the same block that the expansion's record came from.
                std::vector<std::uint32_t> added;
                for (std::uint32_t i = 0; i < gen8Present(drives); ++i)
                    added.push_back(std::uint32_t(get(drives[i], drive)));
                for (std::uint32_t id : added) {
                    // An empty position in the expansion gets a placeholder with empty properties,
                    // under the id 65535, which is 0xFFFF. In the spans above, such positions are
                    // skipped instead.
                    if (id == EMPTY_POSITION) {
                        json::Object entry;
                        entry["self"] = selfOf(prefix + access.controllerPath() + "/physicalDevices/65535",
                                               "PHYSICAL-DEVICE");
                        entry["properties"] = json::Object();
                        entry["uris"] = json::Object();
                        values.Insert(entry);
                        continue;
                    }
                    // Foreign drives are left out here whatever the request asked for, unlike in
                    // the spans.
                    if (!readable(id) || foreignDrive(block)) continue;
                    list(id);
                }
            }
        }
        if (failed != OK) return failed;
        answers::success(response);
        // Includes the placeholders for empty positions, but not the drives the builder refused.
        response["count"] = double(values.Size());
        return OK;
    });
}

}  // namespace plugins
