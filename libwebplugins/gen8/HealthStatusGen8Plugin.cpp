// The Gen8 health route: the request is checked and sent to the evaluation
// of its element kind, which reads the element's records through the Gen8
// command table and collects reasons into a critical and a need-attention
// list; the reasons' texts and recommended operations come from the health
// health texts the process keeps (HealthUtility).
//
// An evaluation that does not end with 200 makes the element's state
// "UNKNOWN", with the failure's "status" beside it.

#include "libwebplugins/gen8/HealthStatusGen8Plugin.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "libctlstore/Records.h"
#include "libsysbase/AppException.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/StringHelper.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/ControllerRequest.h"
#include "libwebplugins/kit/ElementUri.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/framework/PluginRegistration.h"
#include "libwebplugins/gen8/AnswerReads.h"
#include "libwebplugins/gen8/SlotCall.h"
#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/gen8/ErrorHandler.h"
#include "libwebplugins/gen8/PersistentIds.h"

namespace plugins {

namespace gen8 {

namespace {

using namespace records;
typedef HealthStatusGen8Plugin::Status Status;

const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
const Status SERVER_ERROR = http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;

const char* const OPTIMAL = "OPTIMAL";
const char* const NEED_ATTENTION = "NEED-ATTENTION";
const char* const CRITICAL = "CRITICAL";
const char* const UNKNOWN = "UNKNOWN";

// Both constants are 0xFFFF but play different parts: NO_ENCLOSURE is an id found in a path entry
// or returned by enclosureOfDrive, EVERY_ENCLOSURE is the id handed to the enclosure-list call to
// ask for the whole list.
const std::uint16_t NO_ENCLOSURE = 0xFFFF;
const std::uint16_t EVERY_ENCLOSURE = 0xFFFF;
// Goes to the drive-list call together with a state, so that the call answers only the drives in
// that state.
const std::uint8_t DRIVES_IN_STATE = 17;
// A result of the drive-list call that means an empty list; judgeNvmeRecovery goes on with no
// drives instead of reporting a failure.
const int NONE_OF_THE_KIND = 134;
const std::uint8_t VIRTUAL_ENCLOSURE_TYPE = 1;
const int SPDM_TEST_FAILED = 2;

// A null record reads as "not set", so result pointers can be passed here without a check of their
// own. Whatever its width, a field counts as set as soon as it is not 0.
bool isSet(const void* record, const Field& field) { return record != nullptr && get(record, field) != 0; }
// A field the firmware filled in (its populated copy marks it) and set.
bool setAndPopulated(const void* record, const void* populated, const Field& field)
{
    // The same field descriptor is applied to both records, so the populated copy has to have the
    // layout of the record it describes. If either pointer is null the answer is false.
    return isSet(record, field) && isSet(populated, field);
}

}  // namespace

// The text of the lowest set bit of an energy pack's status; higher bits are not mentioned. The
// index in the table is the bit number, so the order of the rows matters. For example 0x0C has
// bits 2 and 3 set and gives "Voltage Low". A status of 0, or one with only bits above 18, gives
// "unknown error".
std::string getenergyPackFailureReason(std::uint32_t status)
{
    static const char* const TEXTS[] = {"Cannot support cache offload",
                                        "Missing",
                                        "Voltage Low",
                                        "Temprature High",
                                        "Charge Active",
                                        "Discharge Active",
                                        "Learn cycle requested",
                                        " Learn cycle active",
                                        "Learn Cycle Failed",
                                        "Learn Cycle Timeout",
                                        "I2C Errors Detected",
                                        "Replace Pack",
                                        "Remaining Capacity Low",
                                        "Periodic Learn Required for Maintenance. Manual learn maybe required",
                                        "Non-Transparent Learn Cycle, cache is disabled",
                                        "No space for cache-offload",
                                        "Pack is about to fail - should be replaced",
                                        "Module microcode update required",
                                        "Cable to energy-pack should be replaced"};
    for (std::uint32_t bit = 0; bit < sizeof TEXTS / sizeof TEXTS[0]; ++bit)
        if (status & (1u << bit)) return TEXTS[bit];
    return "unknown error";
}

// Folds a drive's own state and the states of its allocation units into one number, which
// combinedStateReason turns into a reason code. The first unit's state picks the base value, and
// units that differ from it add 0xF00. For example state 2 with all units in state 7 gives 7, and
// state 1 with all units in state 4 gives 4. A result of 0 carries no finding.
int getUpliftedPDState(std::uint16_t state, const void* allocationUnits, std::uint8_t unmapSingle, std::uint8_t unmapR0)
{
    namespace au = qx8_pd_au_info;
    // Clears bits 8, 12, 13 and 14 before the state is compared, so 0x1002 is judged like 2. Any
    // other high bit stays in and leads to the default case.
    const std::uint16_t s = state & 0x8EFF;
    const unsigned char* array = static_cast<const unsigned char*>(allocationUnits);
    // A null array counts as one without units. Only the low 16 bits of the count are used.
    const std::uint32_t units = array == nullptr ? 0 : std::uint32_t(get(array, au::count) & 0xFFFF);
    const std::uint32_t stride = array == nullptr ? 0 : std::uint32_t(get(array, au::entrySize));
    // The distance between entries comes from the record itself and not from a fixed size, so a
    // firmware with longer entries is still read at the right places.
    const auto unitState = [&](std::uint32_t i) {
        return std::uint16_t(get(array + au::FIRST + stride * i, au::entry::state));
    };
    // An array without units has no first state to read: it counts as 0.
    const std::uint16_t d = units == 0 ? 0 : unitState(0);
    int value = 0;
    switch (s) {
    case 1:
        value = d == 4 ? 4 : 3;
        break;
    case 2:
        // The unit states 2 and 5 to 9 pass through unchanged and state 1 becomes 14; with any
        // other first unit the value stays 0.
        if (d == 2 || (d >= 5 && d <= 9))
            value = d;
        else if (d == 1)
            value = 14;
        break;
    case 3:
        // Here the units do not choose the base value: either unmap flag is enough for 10.
        value = unmapSingle != 0 || unmapR0 != 0 ? 10 : 0;
        break;
    case 4:
    case 5:
        // 13 keeps apart the drives whose first unit is in state 4; combinedStateReason gives 13
        // the same reason as 4 and has none for 12.
        value = d == 4 ? 13 : 12;
        break;
    default:
        break;
    }
    // One unit that differs from the first is enough, so the walk stops there. The mark is or-ed
    // onto the base value: unit states 4 and 2 under drive state 1 turn 4 into 0xF04, while a base
    // value of 0 becomes 0xF00.
    for (std::uint32_t i = 0; i < units; ++i)
        if (unitState(i) != d) {
            value |= 0xF00;
            break;
        }
    return value;
}

// The text for the recovery error code in a drive's dynamic info. A null record, a code without a
// row and a sub-code out of range all give an empty string, which callers pass on as the
// placeholder.
std::string getNVMeRecoveryErrorString(const void* dynamicInfo)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getNVMeRecoveryErrorString");
    struct Text {
        std::uint8_t code;
        const char* text;
    };
    // Searched by code from the top and not indexed, because the codes have gaps and the rows are
    // not in numeric order. A new row can go anywhere as long as its code is not in the table yet.
    static const Text CODES[] = {
        {0x00, "No errors."},
        {0x01, "Needs initialization."},
        {0x02, "One of the required capabilities is not supported."},
        {0x03, "Blocked from all access."},
        {0x04, "Unauthorized device."},
        {0x05, "Stopped responding or is missing."},
        {0x06, "Preparing for I/O access."},
        {0x10, "Inaccessible for an unspecified reason."},
        {0x20, "Inaccessible for an unspecified reason."},
        {0x40, "Inaccessible for an unspecified reason."},
        {0x11, "Route not addressable."},
        {0x12, "An SMP error has occurred."},
        {0x21, "An affiliation conflict is detected."},
        {0x22, "A diagnostic error has occurred"},
        {0x23, "An identification error has occurred."},
        {0x24, "Check power."},
        {0x25, "PIO speed negotiation failure."},
        {0x26, "MDMA speed negotiation failure."},
        {0x27, "UDMA speed negotiation failure."},
        {0x28, "Device zoning permission failure. "},
        {0x29, "Device not reachable."},
        {0x30, "Inaccessible for an unspecific reason."},
        {0x31, "PCIe memory read/write requests to the device failed."},
        {0x32, "Not supported."},
        {0x33, "Does not support MSI-X interrupts."},
        {0x34, "Does not support ECRC."},
        {0x41, "Failed to indicate readiness within the specified time limit."},
        {0x42, "The controller does not support a configuration parameter that this NVMe device has."},
        {0x43, "The controller failed to retrieve information describing the capabilities of the NVMe device."},
        {0x44, "Configuration of the NVMe device queues failed."},
        {0x45, "Creation of the NVMe device queues failed."},
        {0x46, "Configuration of the event notification for the NVMe device failed."},
        {0x47, "Feature status command failed."},
        {0x48, "Failed to become idle during initialization."},
        {0x49, "A fatal internal error occurred."},
        {0x4A, "Requires more power than the backplane can supply."},
        {0x4B, "An unsupported doorbell stride value is reported."},
        {0x4C, "An unsupported minimum memory page size is reported."},
        {0x4D, "The controller was not able to allocate sufficient address space."},
        {0x4E, "An unsupported completion time limit is reported."},
        {0x4F, "An unsupported BAR is reported."},
        {0x50, "The controller was not able to process a namespace descriptor."},
    };
    // Code 0x51 is read further by its sub-code.
    static const char* const NAMESPACE_TEXTS[] = {
        "No namespace present.",         "No namespace with NSID 1.",   "Too many namespaces.",
        "Incompatible protection type.", "Incompatible metadata size.", "Incompatible LBA data size.",
    };
    if (dynamicInfo == nullptr) return std::string();
    const std::uint8_t code = std::uint8_t(get(dynamicInfo, qx8_pd_dynamic_info::recoverError));
    if (code == 0x51) {
        // The sub-code is the index into NAMESPACE_TEXTS, so those rows must keep their order: 2
        // gives "Too many namespaces.", and 6 is past the end and gives an empty string.
        const std::uint8_t sub = std::uint8_t(get(dynamicInfo, qx8_pd_dynamic_info::recoverSubCode));
        return sub < sizeof NAMESPACE_TEXTS / sizeof NAMESPACE_TEXTS[0] ? NAMESPACE_TEXTS[sub] : std::string();
    }
    for (const Text& t : CODES)
        if (t.code == code) return t.text;
    return std::string();
}

// The enclosure of the first path entry that is valid, goes through an enclosure and has a real
// id; later paths are not looked at. NO_ENCLOSURE comes back for a null record and when no entry
// qualifies.
std::uint16_t enclosureOfDrive(const void* paths)
{
    namespace path = qx8_pd_path_info;
    if (paths == nullptr) return NO_ENCLOSURE;
    const unsigned char* bytes = static_cast<const unsigned char*>(paths);
    const std::uint32_t count = std::uint32_t(get(bytes, path::count));
    const std::uint32_t stride = std::uint32_t(get(bytes, path::entrySize));
    for (std::uint32_t i = 0; i < count; ++i) {
        // Only the address is formed here; nothing is read through it until the size check below
        // has passed.
        const unsigned char* entry = bytes + path::FIRST + stride * i;
        // The array is the command layer's 1024-byte buffer; a count that
        // points past it ends the walk.
        if (path::FIRST + stride * (i + 1) > path::SIZE) break;
        // The entry's fields may be read only after the size check, since the count and the entry
        // size both come from the buffer. The check covers the end of the entry, so a last entry
        // that fits only in part is left out too.
        const std::uint16_t id = std::uint16_t(get(entry, path::entry::enclosure));
        if (isSet(entry, path::entry::valid) && id != NO_ENCLOSURE && isSet(entry, path::entry::throughEnclosure))
            return id;
    }
    return NO_ENCLOSURE;
}

// What every evaluation works with: the request's facts, the command table,
// the kept health texts, the reason lists, and the element paths built
// from the checked ids.
struct Evaluation {
    // getHealth fills this struct by position, so a field added or moved here has to be added or
    // moved in that initializer as well. The three references point at getHealth's own objects,
    // and an Evaluation must not outlive that call.
    ControllerAccess8& access;
    json::Object& response;
    const json::Object& texts;
    HealthUtility health;
    std::string controllerId;  // decimal, as every placeholder and path names it
    // Decides in decide() and in the virtual drive's health whether the reasons are written beside
    // the state. The energy pack's and the drive's own health write their reasons without asking
    // it.
    bool details;
    AffectedElement element;  // the request's "uri" and "type", echoed
    // A path without the URI prefix, from which all the element paths are built. Operations are
    // asked with such bare paths, while the URIs shown to the client get the prefix from uri().
    std::string controllerPath;
    // The judging functions only append to these two lists; decide() turns them into the state, so
    // it has to run after the last of them.
    json::Array critical;
    json::Array needAttention;

    std::string uri(const std::string& path) const
    {
        return launcher::Preferences::get_instance()->get_uri_prefix() + path;
    }
    std::string drivePath(std::uint32_t id) const { return uris::driveBelow(controllerPath, id); }
    std::string virtualDrivePath(std::uint32_t id) const { return uris::virtualDriveBelow(controllerPath, id); }
    std::string enclosurePath(std::uint32_t id) const { return uris::enclosureBelow(controllerPath, id); }
    std::string slotPath(std::uint32_t enclosure, std::uint32_t slot) const
    {
        return uris::slotBelow(enclosurePath(enclosure), slot);
    }
    std::string energyPackPath() const { return controllerPath + "/energypack"; }

    // Keeps the texts in the order given. The callers put the controller id first and the narrower
    // ids after it, and the order counts because placeholders are told apart by position.
    json::Array values(std::initializer_list<std::string> texts) const
    {
        json::Array out;
        for (const std::string& t : texts) out.Insert(json::String(t));
        return out;
    }
    // A reason whose placeholders are the controller id and one more id.
    void add(json::Array& list, const char* code, const AffectedElement& affected, const std::string& operations,
             const json::Array& placeholders)
    {
        health.formHealthJsonObject(texts, list, code, affected, placeholders, operations);
    }
    // The failed command's report: "status" from the Gen8 error handling, 500.
    Status failed(gen8::SlotCall& call, int status, const char* logText) { return failed(call.block(), status, logText); }
    // Writes the failure into the response and returns SERVER_ERROR, on which getHealth sets the
    // state to "UNKNOWN". The log text needs two placeholders, %1% for the controller id and %2%
    // for the result. The block must still belong to a live call, because the report is made from
    // it.
    Status failed(_COMMAND_HELPER_8_PARAMETERS* block, int status, const char* logText)
    {
        utils::formatted_log_t(ERROR, logText) % controllerId % status;
        const ErrorHandler::Report report = ErrorHandler::failureReport(block, status);
        answers::setStatus(response, report.code, report.text);
        return SERVER_ERROR;
    }
    // A drive or logical-drive read: the controller answer's, when it
    // asked for this health, or one of this evaluation's own.
    DeviceRead read(AnswerReads::Kind kind, std::uint32_t id = 0)
    {
        return DeviceRead(access.table(), access.parameters(), kind, id);
    }
    // The state by the two lists; with details, the lists that hold reasons.
    void decide()
    {
        // With both lists empty the answer is the state alone, even when details were asked for.
        if (critical.Size() == 0 && needAttention.Size() == 0) {
            response["state"] = OPTIMAL;
            return;
        }
        // One critical reason outweighs any number of attention reasons: one in critical and three
        // in needAttention give "CRITICAL", and with details both lists are shown. This also
        // replaces a state that judgeDrives wrote earlier.
        response["state"] = critical.Size() != 0 ? CRITICAL : NEED_ATTENTION;
        if (!details) return;
        if (critical.Size() != 0) response["details"]["critical"] = critical;
        if (needAttention.Size() != 0) response["details"]["needAttention"] = needAttention;
    }
};

namespace {

// Whether the table serves every slot the evaluations call.
bool tableComplete(const _COMMAND_HELPER_INFO_8& t)
{
    // The evaluations call these slots without testing them first, so a table that lacks even one
    // is refused here as a whole. A slot newly used by an evaluation has to be added to this list.
    return t.getGen8ControllerInfo && t.getGen8ControllerProp && t.getMpiIocFactsData && t.getGen8EnergyPackStatus &&
           t.genGen8EnclosureList && t.getGen8PhysicalDrivesList && t.getPersistentIdsList &&
           t.getGen8PhysicalDriveInfo && t.getGen8PhysicalDiskAllowedOps && t.getGen8PhysicalDriveLunsInfo &&
           t.getGen8LogicalDriveList && t.getGen8LogicalDriveInfo && t.getGen8ConfigurationData &&
           t.freeGen8HelperMem && t.freeHelperAllocatedMemory;
}

// What the health reads of an enclosure-list entry.
constexpr std::uint32_t ENCLOSURE_ENTRY_READ = reach(
    {qx8_encl_entry::type, qx8_encl_entry::virtualMarker, qx8_encl_entry::fault, qx8_encl_entry::persistentId});

// The controller's adapter conditions, in the order they are judged.
struct ControllerRule {
    // The field is looked up in the controller's dynamic info, and critical chooses the list that
    // receives the code.
    Field field;
    const char* code;
    bool critical;
};
// Every row that matches adds its reason, in this order. With memUncorrectableErrors and
// systemRebootRequired both set, "11" goes to the critical list and "24" to the attention list,
// and the state becomes "CRITICAL".
const ControllerRule CONTROLLER_RULES[] = {
    {qx8_ctrl_dynamic_info::memUncorrectableErrors, "11", true},
    {qx8_ctrl_dynamic_info::safeModeBoot, "10", true},
    {qx8_ctrl_dynamic_info::systemShutdownRequired, "27", false},
    {qx8_ctrl_dynamic_info::lockKeyRekeyPending, "37", true},
    {qx8_ctrl_dynamic_info::systemRebootRequired, "24", false},
};

// The reason of a drive's combined state, by evaluation: the controller's
// judges a failed member critical, the drive's own only asks for attention.
const char* combinedStateReason(int combined, bool forController, bool& critical)
{
    // Reset first because only case 7 sets it; a caller gets a defined value with every code, and
    // with a null code as well.
    critical = false;
    // The whole value is compared, so 0xF00 is matched only by a drive with mixed units whose base
    // value was 0. Null means that the drive gives no reason. 7 is critical in the controller's
    // health and only attention in the drive's own, and 14 is a reason in the drive's own alone.
    switch (combined) {
    case 7:
        critical = forController;
        return "3";
    case 4:
    case 13:
        return "5";
    case 8:
        return "4";
    case 14:
        return forController ? nullptr : "35";
    case 0xF00:
        return "25";
    default:
        return nullptr;
    }
}

// Where the operations of a member drive are asked: the drive's own path
// when its URI names a drive of this controller by an id in range, else
// the virtual drive's.
std::string memberOperations(const Evaluation& e, const std::string& driveUri, const std::string& fallback)
{
    // The parse checks the URI against this server and controller. The path is then rebuilt from
    // the parsed id, so nothing of the URI's own text gets into the operations path.
    ElementRef drive{};
    if (!parseGen8ElementUri(driveUri, e.access.serverId(), e.access.controllerId(), ELEMENT_DRIVE, drive))
        return fallback;
    return e.drivePath(drive.id);
}

// The reason code for a virtual drive's state: 0 gives "1", 1 gives "2" and 2 gives "0". Null
// covers both the optimal state 3 and the states without a rule, so a caller that has to tell
// these apart must look at the state itself.
const char* virtualDriveStateReason(std::uint8_t state)
{
    switch (state) {
    case 0:
        return "1";
    case 1:
        return "2";
    case 2:
        return "0";
    default:
        return nullptr;
    }
}

}  // namespace

// Drives that NVMe recovery could bring back, on a controller that
// supports it; a read that fails ends the evaluation.
Status judgeNvmeRecovery(Evaluation& e, const void* staticInfo)
{
    // The reasons found here belong to the drive's slot and not to the drive. Apart from a failed
    // read the function returns OK, also when the controller does not support the recovery at all.
    _COMMAND_HELPER_INFO_8& t = e.access.table();
    int result = 0;
    const bool nvmeRecovery = gen8::isSet(staticInfo, qx8_ctrl_static_info::supportNVMeRecover);
    utils::formatted_log_t(
        DEBUG,
        "HealthStatusGen8Pl::getGen8CtrlHealthStatus:pQxCtrlStaticInfo->adapterOperations.supportNVMeRecover:%1%") %
        nvmeRecovery;
    if (nvmeRecovery) {
        gen8::SlotCall list(e.access);
        // Only drives in the unusable state are asked for; judgeDrives skips exactly that state,
        // so a drive is not judged by its state in both places.
        result = t.getGen8PhysicalDrivesList(list.block(), gen8::DRIVES_IN_STATE, qx8_pd_dynamic_info::STATE_UNUSABLE);
        if (result != 0 && result != gen8::NONE_OF_THE_KIND)
            return e.failed(list, result,
                            "HealthStatusGen8Pl::getGen8CtrlHealthStatus:getGen8PDsList with "
                            "QX8_PD_STATE_UNUSABLE:failed:nCtrlId:%1%, nRetValue:%2%");
        // The ids are taken from the call only after result 0; NONE_OF_THE_KIND leaves the vector
        // empty and the loop does not run.
        const std::vector<std::uint32_t> ids = result == 0 ? list.ids() : std::vector<std::uint32_t>();
        for (std::uint32_t drive : ids) {
            DeviceRead pd = e.read(AnswerReads::DRIVE_INFO, drive);
            result = pd.status();
            // Results 0 and 1 both carry usable drive info; only a higher one ends the evaluation.
            if (result > 1)
                return e.failed(pd.block(), result,
                                "HealthStatusGen8Pl::getGen8CtrlHealthStatus::failed:nCtrlId:%1%, nRetValue:%2%");
            // Only a drive whose initialization failed is a candidate. Result 2 is the dynamic
            // info and result 6 its populated copy, here as in the other drive checks.
            if (!gen8::setAndPopulated(pd.result(2), pd.result(6), qx8_pd_dynamic_info::initFail)) continue;
            const std::uint16_t enclosure = gen8::enclosureOfDrive(pd.result(4));
            // Only the outcome of this call counts: the operations it lists are not read, but a
            // failure ends the evaluation.
            gen8::SlotCall allowed(e.access, drive);
            result = t.getGen8PhysicalDiskAllowedOps(allowed.block());
            if (result != 0)
                return e.failed(allowed, result,
                                "HealthStatusGen8Pl::getGen8CtrlHealthStatus:::getGen8PDAllowedOps:failed:nCtrlId:%"
                                "1%, nRetValue:%2%");
            // Result 5 tells whether the slot number in result 0 was filled in. Without a slot
            // there is no element to name, and without a filled-in recoverPossible there is no
            // basis for choosing between "21" and "22".
            if (!gen8::isSet(pd.result(5), qx8_pd_static_info::slotPopulated) ||
                !gen8::isSet(pd.result(6), qx8_pd_dynamic_info::recoverPossible))
                continue;
            const std::uint32_t slot = std::uint32_t(get(pd.result(0), qx8_pd_static_info::slot) & 0xFFFF);
            // The error code is read only when the firmware marked it as filled in; otherwise a
            // fixed text takes the placeholder's position, so that the four values keep their
            // order.
            const std::string text = gen8::isSet(pd.result(6), qx8_pd_dynamic_info::recoverCodes)
                                         ? gen8::getNVMeRecoveryErrorString(pd.result(2))
                                         : "UnKnown";
            const std::string path = e.slotPath(enclosure, slot);
            // The populated copy was asked above whether recoverPossible is known; here the
            // dynamic info gives its value, "21" when recovery is possible and "22" when it is
            // not.
            e.add(e.needAttention, gen8::isSet(pd.result(2), qx8_pd_dynamic_info::recoverPossible) ? "21" : "22",
                  {e.uri(path), "SLOT"}, path,
                  e.values({e.controllerId, std::to_string(enclosure), std::to_string(slot), text}));
        }
    }
    return OK;
}

// The energy pack, when the controller has one: a pack whose status cannot
// be read adds nothing.
void judgeEnergyPack(Evaluation& e, const void* staticInfo, const void* populatedStatic)
{
    _COMMAND_HELPER_INFO_8& t = e.access.table();
    const AffectedElement& controller = e.element;
    // Both the flag and its populated mark are needed before the pack is asked for, so a
    // controller without a pack costs no further command.
    if (gen8::setAndPopulated(staticInfo, populatedStatic, qx8_ctrl_static_info::supportEnergyPack)) {
        gen8::SlotCall pack(e.access);
        if (t.getGen8EnergyPackStatus(pack.block()) == 0 && pack.result(0) != nullptr) {
            // The same status bits are tested against two masks that come with the record. The
            // critical one goes first and excludes the other: bits 0x06 with criticalMask 0x04 and
            // attentionMask 0x02 give only "6".
            const std::uint32_t bits = std::uint32_t(get(pack.result(0), qx8_energy_pack_status::fwStatus));
            const json::Array placeholders = e.values({e.controllerId, gen8::getenergyPackFailureReason(bits)});
            // The reason keeps the URI of the request and changes only the type, while its
            // operations are asked at the controller's energypack path.
            const AffectedElement energyPack{controller.uri, "ENERGYPACK"};
            if (bits & get(pack.result(0), qx8_energy_pack_status::criticalMask))
                e.add(e.critical, "6", energyPack, e.energyPackPath(), placeholders);
            else if (bits & get(pack.result(0), qx8_energy_pack_status::attentionMask))
                e.add(e.needAttention, "7", energyPack, e.energyPackPath(), placeholders);
        }
    }
}

// The enclosures that report a fault; a list that cannot be read adds nothing.
void judgeEnclosures(Evaluation& e)
{
    // Unlike a failed drive list in judgeNvmeRecovery, a failure here is only logged; the
    // controller's other conditions are still judged.
    const DeviceRead list = e.read(AnswerReads::ENCLOSURE_LIST, gen8::EVERY_ENCLOSURE);
    const int result = list.status();
    if (result != 0) {
        utils::formatted_log_t(ERROR, "healthstatus failed:: getGen8EnclList failed:nCtrlId:%1%, nRetValue:%2%") %
            e.controllerId % result;
    } else if (list.result(0) && list.result(1) && list.result(2)) {
        // ENCLOSURE_ENTRY_READ states which fields of an entry are read. A further field used in
        // this loop has to be added to it, or an entry could end before that field.
        const ListView enclosures = gen8List(list.result(0), gen8::ENCLOSURE_ENTRY_READ);
        for (std::uint32_t i = 0; i < enclosures.size(); ++i) {
            const unsigned char* entry = enclosures[i];
            // Both conditions have to hold for an entry to be skipped; an enclosure of this type
            // with another marker is judged like any other.
            if (get(entry, qx8_encl_entry::type) == gen8::VIRTUAL_ENCLOSURE_TYPE &&
                get(entry, qx8_encl_entry::virtualMarker) == 0xFFFF)
                continue;
            if (get(entry, qx8_encl_entry::fault) == 0) continue;
            const std::string enclosureId = std::to_string(get(entry, qx8_encl_entry::persistentId));
            const std::string path = e.enclosurePath(std::uint32_t(get(entry, qx8_encl_entry::persistentId)));
            e.add(e.needAttention, "26", {e.uri(path), "ENCLOSURE"}, path, e.values({e.controllerId, enclosureId}));
        }
    }
}

// The physical drives; a drive that cannot be read is skipped. Answers
// whether a drive belongs to a foreign configuration.
bool judgeDrives(Evaluation& e)
{
    _COMMAND_HELPER_INFO_8& t = e.access.table();
    bool foreignConfiguration = false;
    const DeviceRead list = e.read(AnswerReads::DRIVE_LIST);
    // A list that cannot be read gives no ids, so the loop does not run and the answer is false:
    // no foreign configuration was seen.
    const std::vector<std::uint32_t> ids =
        list.status() == 0 ? gen8::persistentIds(t, list.result(0)) : std::vector<std::uint32_t>();
    for (std::uint32_t drive : ids) {
        // Most drives give no reason: their path, URI and placeholders are
        // made for the first reason a drive gives.
        std::string path;
        AffectedElement affected;
        json::Array placeholders;
        // An empty path means that this drive has given no reason yet. The parameter is a reason
        // list and hides the drive list of the same name outside the lambda.
        const auto add = [&](json::Array& list, const char* code) {
            if (path.empty()) {
                path = e.drivePath(drive);
                affected = {e.uri(path), "PHYSICAL-DEVICE"};
                placeholders = e.values({e.controllerId, std::to_string(drive)});
            }
            e.add(list, code, affected, path, placeholders);
        };
        const DeviceRead pd = e.read(AnswerReads::DRIVE_INFO, drive);
        // Status 1 still goes on with the drive, as in judgeNvmeRecovery; a higher one skips this
        // drive only.
        if (pd.status() > 1) continue;
        const void* dynamic = pd.result(2);
        // A drive counts as unusable only when the firmware filled the field in and left it 0. A
        // missing dynamic info also reads as 0 here, which gives "31"; that is why the null check
        // can come after this block.
        if (gen8::isSet(pd.result(6), qx8_pd_dynamic_info::usable) &&
            !gen8::isSet(dynamic, qx8_pd_dynamic_info::usable)) {
            const bool initFailed = gen8::setAndPopulated(dynamic, pd.result(6), qx8_pd_dynamic_info::initFail);
            add(e.needAttention, initFailed ? "34" : "31");
            // Written at once, whatever the details flag.
            e.response["details"]["needAttention"] = e.needAttention;
            // Provisional: when the evaluation gets to decide(), the state is set anew from both
            // lists, and a critical reason found later still wins.
            e.response["state"] = gen8::NEED_ATTENTION;
            continue;
        }
        if (dynamic == nullptr) continue;
        const std::uint16_t state = std::uint16_t(get(dynamic, qx8_pd_dynamic_info::state));
        // These drives are left to judgeNvmeRecovery, which has already run by the time the
        // controller's health gets here.
        if (state == qx8_pd_dynamic_info::STATE_UNUSABLE) continue;
        const DeviceRead luns = e.read(AnswerReads::DRIVE_UNITS, drive);
        // Results 0 to 2 are accepted for the allocation units. A higher one skips the rest of
        // this drive, the needsAttention check included.
        if (luns.status() > 2) continue;
        // Without both records the combined state and the foreign flags are not judged, but the
        // drive can still give reason "32" below.
        if (luns.result(0) && luns.result(1)) {
            if (gen8::isSet(pd.result(6), qx8_pd_dynamic_info::state)) {
                bool critical = false;
                // For example drive state 2 with all units in state 7 combines to 7, which is
                // reason "3" and, asked for the controller, goes to the critical list.
                const char* code = gen8::combinedStateReason(
                    gen8::getUpliftedPDState(state, luns.result(1),
                                             std::uint8_t(
                                                 gen8::isSet(pd.result(1), qx8_pd_capabilities::unmapSingleR0)),
                                             std::uint8_t(gen8::isSet(pd.result(1), qx8_pd_capabilities::unmapR0))),
                    true, critical);
                if (code != nullptr) add(critical ? e.critical : e.needAttention, code);
            }
            if (gen8::isSet(pd.result(1), qx8_pd_capabilities::foreign) ||
                gen8::isSet(dynamic, qx8_pd_dynamic_info::foreign))
                foreignConfiguration = true;
        }
        // Independent of the combined state, so one drive can give two reasons, for example "5"
        // and then "32".
        if (gen8::isSet(dynamic, qx8_pd_dynamic_info::needsAttention))
            add(e.needAttention, "32");
    }
    return foreignConfiguration;
}

// The virtual drives that are not optimal; one that cannot be read is skipped.
void judgeVirtualDrives(Evaluation& e, const void* dynamicInfo)
{
    _COMMAND_HELPER_INFO_8& t = e.access.table();
    // With no virtual drives present the list command is not sent at all.
    if (gen8::isSet(dynamicInfo, qx8_ctrl_dynamic_info::presentVdCount)) {
        const DeviceRead list = e.read(AnswerReads::LOGICAL_DRIVE_LIST);
        if (list.status() != 0) {
            utils::formatted_log_t(ERROR, "LD list call failed. Cannot update the LD's health");
        } else {
            for (std::uint32_t vd : gen8::persistentIds(t, list.result(0))) {
                const DeviceRead ld = e.read(AnswerReads::LOGICAL_DRIVE_INFO, vd);
                if (ld.status() != 0 || ld.result(2) == nullptr) continue;
                // Every state that has a code goes to the critical list. The optimal state 3 and
                // unknown states have none and pass without a reason.
                const char* code =
                    gen8::virtualDriveStateReason(std::uint8_t(get(ld.result(2), qx8_ld_parameters::state)));
                if (code == nullptr) continue;
                const std::string path = e.virtualDrivePath(vd);
                e.add(e.critical, code, {e.uri(path), "VIRTUAL-DRIVE"}, path,
                      e.values({e.controllerId, std::to_string(vd)}));
            }
        }
    }
}

}  // namespace gen8

using gen8::SlotCall;
using gen8::DeviceRead;
using gen8::AnswerReads;
using gen8::Evaluation;
using gen8::judgeDrives;
using gen8::judgeEnclosures;
using gen8::judgeEnergyPack;
using gen8::judgeNvmeRecovery;
using gen8::judgeVirtualDrives;
using gen8::memberOperations;
using namespace records;
typedef HealthStatusGen8Plugin::Status Status;

namespace {

using namespace routes;

const Route<HealthStatusGen8Plugin> HEALTH_ROUTES[] = {
    {POST, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/health", SESSION | ANY_LEVEL,
     PLUGIN_HANDLER(HealthStatusGen8Plugin, getHealth)},
};

const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
const Status SERVER_ERROR = http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;

// The caller's adapter status cut to its low byte, as the controller list
// reports it; a number too large to cut reads as a status other than 0.
std::uint8_t adapterStatus(double number)
{
    // The negated comparison also catches NaN, for which every comparison is false. The limit lies
    // below the largest long long, so the conversion that follows is defined. The cut keeps the
    // low byte: 256 gives 0, -1 gives 255 and 1e19 gives 0xFF.
    if (!(std::fabs(number) < 9.0e18)) return 0xFF;
    return std::uint8_t(static_cast<long long>(number));
}

}  // namespace

HealthStatusGen8Plugin::HealthStatusGen8Plugin(http::HTTPCommand* command, const BasePluginProxy* proxy)
    : BasePlugin(command, proxy)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "HealthStatusGen8Plugin");
}

HealthStatusGen8Plugin::~HealthStatusGen8Plugin() { utils::formatted_log_t(FUNCTION_ENTRY, "~HealthStatusGen8Plugin"); }

HealthStatusGen8PluginProxy::HealthStatusGen8PluginProxy(const launcher::PluginManager* manager)
    : PluginProxy(manager, HEALTH_ROUTES)
{
}

// Checks the path and the body first, then opens the server, then runs one evaluation. Path and
// body errors are answered with their own status; once the body is accepted the call ends with
// 200, and a failed evaluation shows as state "UNKNOWN".
Status HealthStatusGen8Plugin::getHealth(const RestParams& params, const json::Object& request, json::Object& response)
{
    gen8::ControllerAccess8 access(*this, params, response);
    utils::formatted_log_t(DEBUG, "controllerId = %1%") % pathParameter(params, "{controller_id}");
    if (!access.readServerId()) return access.refusal();
    // A missing controller gets the refusal that access prepared; any other unreadable id is
    // answered as an invalid URI parameter with 404.
    if (!access.readControllerId())
        return access.controllerMissing()
                   ? access.refusal()
                   : answers::invalidUriParameter(response, http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND);
    const std::uint32_t controllerId = access.controllerId();

    // Only read: the kept texts themselves, not a copy per answer.
    const std::shared_ptr<const json::Object> kept = HealthUtility::keptHealthTexts();
    // kept has to stay in scope for the rest of the call: the Evaluation holds only a reference to
    // these texts, and the shared pointer keeps them alive.
    const json::Object& texts = *kept;

    std::string type, uri;
    bool details = false;
    // Without "status" the controller is judged on its own conditions.
    double statusNumber = 0;
    // "type", "details" and "uri" are required. "status" may be missing and then stays 0, but one
    // of the wrong type is refused.
    if (body::read(request, "type", type) != body::READ || body::read(request, "details", details) != body::READ ||
        body::read(request, "status", statusNumber) == body::WRONG_TYPE ||
        body::read(request, "uri", uri) != body::READ)
        return answers::schemaValidation(response);
    // Makes the type match in any letter case; the reasons that echo the element show it in upper
    // case.
    utils::StringHelper::to_upper(type);

    // The values follow the order of the struct's fields. The two empty lists at the end are
    // critical and needAttention.
    Evaluation e{access,
                 response,
                 texts,
                 HealthUtility(*this),
                 std::to_string(controllerId),
                 details,
                 {uri, type},
                 "/1.0/servers/" + access.serverId() + "/controllers/gen8/" + std::to_string(controllerId),
                 {},
                 {}};

    std::uint16_t id = 0;
    bool isForeign = false;
    enum Kind { CONTROLLER, DRIVE_GROUP, PHYSICAL_DEVICE, ENCLOSURE, VIRTUAL_DRIVE, ENERGYPACK, OTHER } kind = OTHER;
    // The kind and its id are settled before the server is opened, so a body without a proper id
    // is refused without any command being sent.
    if (type == "CONTROLLER") {
        kind = CONTROLLER;
    } else if (type == "DRIVE-GROUP") {
        kind = DRIVE_GROUP;
        if (!readElementIdMember(request, "displayId", false, idwidth::DRIVE_GROUP, id))
            return answers::schemaValidation(response);
    } else if (type == "PHYSICAL-DEVICE") {
        kind = PHYSICAL_DEVICE;
        if (!readElementIdMember(request, "deviceId", true, idwidth::GEN8_DEVICE, id))
            return answers::schemaValidation(response);
    } else if (type == "ENCLOSURE") {
        kind = ENCLOSURE;
        if (!readElementIdMember(request, "deviceId", false, idwidth::GEN8_ENCLOSURE, id))
            return answers::schemaValidation(response);
    } else if (type == "VIRTUAL-DRIVE") {
        kind = VIRTUAL_DRIVE;
        if (!readElementIdMember(request, "deviceId", true, idwidth::GEN8_TARGET, id) ||
            body::read(request, "isForeign", isForeign) != body::READ)
            return answers::schemaValidation(response);
    } else if (type == "ENERGYPACK") {
        kind = ENERGYPACK;
    } else {
        // A type that is not known here is no error: the call ends with 200 and no state is
        // written.
        return OK;
    }

    // Starts as a failure so that a server that cannot be opened, or an incomplete table, ends in
    // "UNKNOWN" like a failed evaluation.
    Status status = SERVER_ERROR;
    if (access.openServer() && gen8::tableComplete(access.table())) {
        switch (kind) {
        case CONTROLLER:
            status = getGen8ControllerHealthStatus(e, adapterStatus(statusNumber));
            break;
        case DRIVE_GROUP:
            status = getGen8DriveGroupHealthStatus(e, id);
            break;
        case PHYSICAL_DEVICE:
            status = getGen8PhysicalDeviceHealthStatus(e, id);
            break;
        case ENCLOSURE:
            status = getGen8EnclosureDeviceHealthStatus(e, id);
            break;
        case VIRTUAL_DRIVE:
            status = getGen8VirtualDriveHealthStatus(e, id, isForeign);
            break;
        case ENERGYPACK:
            status = getEnergyPackHealthStatus(e);
            break;
        case OTHER:
            break;
        }
    } else {
        answers::repositoryNotInitialized(response);
    }
    // Replaces whatever the evaluation had written. The drive's health, for example, starts with
    // "OPTIMAL", and a read that fails afterwards must not leave that in the answer.
    if (status != OK) response["state"] = gen8::UNKNOWN;
    return OK;
}

// Reads the controller's info and properties, lets each judging function add its reasons, and
// decides at the end. A failed read of the info, the properties or the NVMe recovery data ends it
// early, without the reasons collected so far; the other reads merely add nothing when they fail.
Status HealthStatusGen8Plugin::getGen8ControllerHealthStatus(Evaluation& e, std::uint8_t status)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getGen8ControllerHealthStatus");
    _COMMAND_HELPER_INFO_8& t = e.access.table();
    const AffectedElement& controller = e.element;
    const json::Array controllerOnly = e.values({e.controllerId});
    // A status other than 0 gives reason "28" and settles the answer before any command is sent to
    // the controller.
    if (status != 0) {
        e.add(e.critical, "28", controller, e.controllerPath, controllerOnly);
        e.decide();
        return OK;
    }
    try {
        gen8::DeviceRead info = e.read(gen8::AnswerReads::CONTROLLER_INFO);
        int result = info.status();
        if (result != 0)
            return e.failed(
                info.block(), result,
                "HealthStatusGen8Pl::getGen8CtrlHealthStatus:getGen8CtrlInfo:failed:nCtrlId:%1%, nRetValue:%2%");
        // These pointers refer to info's results and are used until the last judgement, so info
        // must stay in scope for the whole block. Result 4 is the populated copy of the static
        // info in result 0.
        const void* staticInfo = info.result(0);
        const void* dynamicInfo = info.result(1);
        const void* populatedStatic = info.result(4);
        bool spdmFailed = false;
        {
            // The inner scope ends this call before the properties are read. No result of it
            // counts as a failure of the evaluation: the outcome is either the finding or nothing.
            gen8::SlotCall facts(e.access);
            // Bit 1 of the facts tells the failed test; a facts read that
            // could not be made (1044) is no finding about the controller.
            spdmFailed = t.getMpiIocFactsData(facts.block()) == gen8::SPDM_TEST_FAILED;
        }
        gen8::DeviceRead properties = e.read(gen8::AnswerReads::CONTROLLER_PROPERTIES);
        result = properties.status();
        if (result != 0)
            return e.failed(
                properties.block(), result,
                "HealthStatusGen8Pl::getGen8CtrlHealthStatus:getGen8CtrlProp:failed:nCtrlId:%1%, nRetValue:%2%");

        if (spdmFailed) {
            utils::formatted_log_t(DEBUG, "HealthStatusGen8Pl::getGen8CtrlHealthStatus SPDM TEST FAILURE");
            e.add(e.critical, "33", controller, e.controllerPath, controllerOnly);
        }
        for (const gen8::ControllerRule& rule : gen8::CONTROLLER_RULES)
            if (gen8::isSet(dynamicInfo, rule.field))
                e.add(rule.critical ? e.critical : e.needAttention, rule.code, controller, e.controllerPath,
                      controllerOnly);
        if (gen8::isSet(dynamicInfo, qx8_ctrl_dynamic_info::cachePinned)) {
            // Pinned cache gives the same reason "14" either way; the property only picks the
            // list. When the properties record is missing, booting counts as not allowed and the
            // reason is critical.
            const bool bootAllowed = gen8::isSet(properties.result(0), qx8_ctrl_properties::allowBootWithPinnedCache);
            e.add(bootAllowed ? e.needAttention : e.critical, "14", controller, e.controllerPath, controllerOnly);
        }

        // The failed read has already written its "status" into the response, so only the return
        // value has to be passed on.
        if (judgeNvmeRecovery(e, staticInfo) != OK) return SERVER_ERROR;
        judgeEnergyPack(e, staticInfo, populatedStatic);
        judgeEnclosures(e);
        // One reason covers the whole controller, however many foreign drives there are: "9" when
        // maxLds is not 0, otherwise "30".
        const bool foreignConfiguration = judgeDrives(e);
        utils::formatted_log_t(DEBUG, "foreign configuration health retrieval");
        if (foreignConfiguration)
            e.add(e.needAttention, gen8::isSet(staticInfo, qx8_ctrl_static_info::maxLds) ? "9" : "30", controller,
                  e.controllerPath, controllerOnly);

        judgeVirtualDrives(e, dynamicInfo);
        e.decide();
        return OK;
    } catch (const utils::PluginException& ex) {
        utils::formatted_log_t(ERROR, "%1%") % ex.what();
        answers::setStatus(e.response, ex.getErrorStatusCode(), ex.getErrorStatusMessage());
        // Returning OK keeps getHealth from setting "UNKNOWN". The answer carries the exception's
        // status, and a state only if judgeDrives had written one before.
        return OK;
    }
}

Status HealthStatusGen8Plugin::getEnergyPackHealthStatus(Evaluation& e)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getEnergyPackHealthStatus");
    _COMMAND_HELPER_INFO_8& t = e.access.table();
    try {
        gen8::SlotCall info(e.access);
        const int result = t.getGen8ControllerInfo(info.block());
        if (result != 0)
            return e.failed(
                info, result,
                "HealthStatusGen8Pl::getEnergyPackHealthStatus:getGen8CtrlInfo:failed:nCtrlId:%1%, nRetValue:%2%");
        // The state for every early return below: no pack, or a pack whose status cannot be read,
        // stays "OPTIMAL". Only a bit found in one of the masks changes it.
        e.response["state"] = gen8::OPTIMAL;
        if (!gen8::setAndPopulated(info.result(0), info.result(4), qx8_ctrl_static_info::supportEnergyPack)) return OK;
        utils::formatted_log_t(DEBUG, "supportEnergyPack = true");
        gen8::SlotCall pack(e.access);
        if (t.getGen8EnergyPackStatus(pack.block()) != 0 || pack.result(0) == nullptr) return OK;
        const std::uint32_t bits = std::uint32_t(get(pack.result(0), qx8_energy_pack_status::fwStatus));
        const json::Array placeholders = e.values({e.controllerId, gen8::getenergyPackFailureReason(bits)});
        const AffectedElement energyPack{e.element.uri, "ENERGYPACK"};
        // The energy pack's reasons are written whatever the details flag.
        json::Array reasons;
        // The critical mask goes first, as in judgeEnergyPack, so a pack that matches both masks
        // gives only "6".
        if (bits & get(pack.result(0), qx8_energy_pack_status::criticalMask)) {
            e.add(reasons, "6", energyPack, e.energyPackPath(), placeholders);
            e.response["state"] = gen8::CRITICAL;
            e.response["details"]["critical"] = reasons;
        } else if (bits & get(pack.result(0), qx8_energy_pack_status::attentionMask)) {
            e.add(reasons, "7", energyPack, e.energyPackPath(), placeholders);
            e.response["state"] = gen8::NEED_ATTENTION;
            e.response["details"]["needAttention"] = reasons;
        }
        return OK;
    } catch (const utils::PluginException& ex) {
        utils::formatted_log_t(ERROR, "%1%") % ex.what();
        answers::setStatus(e.response, ex.getErrorStatusCode(), ex.getErrorStatusMessage());
        return OK;
    }
}

Status HealthStatusGen8Plugin::getGen8EnclosureDeviceHealthStatus(Evaluation& e, std::uint16_t enclosureId)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getGen8EnclosureDeviceHealthStatus");
    // There is no command here for a single enclosure: the whole list is read and searched for the
    // id.
    gen8::SlotCall list(e.access, gen8::EVERY_ENCLOSURE);
    const int result = e.access.table().genGen8EnclosureList(list.block());
    if (result != 0)
        return e.failed(list, result, "healthstatus failed:: getGen8EnclList failed:nCtrlId:%1%, nRetValue:%2%");
    const ListView enclosures = gen8List(list.result(0), gen8::ENCLOSURE_ENTRY_READ);
    // claimed() is the count the list states; the loop below goes by size(), the entries that can
    // really be read.
    utils::formatted_log_t(DEBUG, "EnclGen8Pl::getEnclsList::NoOfEnclosures=%1% ") % enclosures.claimed();
    for (std::uint32_t i = 0; i < enclosures.size(); ++i) {
        const unsigned char* entry = enclosures[i];
        // The first entry with the id decides the answer. Virtual enclosures are not skipped here
        // as they are in judgeEnclosures: one that is asked for by its id is judged by its fault
        // field.
        if (get(entry, qx8_encl_entry::persistentId) != enclosureId) continue;
        // A faulty enclosure needs attention here as in the controller's health.
        if (get(entry, qx8_encl_entry::fault) != 0) {
            const std::string path = e.enclosurePath(enclosureId);
            e.add(e.needAttention, "26", {e.uri(path), "ENCLOSURE"}, path,
                  e.values({e.controllerId, std::to_string(enclosureId)}));
        }
        e.decide();
        return OK;
    }
    // No entry had the id. The not-found report goes into the response, while the request itself
    // still ends with 200 in getHealth.
    return answers::notFound(e.response, e.access.requestUri());
}

// A drive group has no state of its own, so it is judged by its virtual drives: the spans with the
// group's array id name the targets, and the parameter entry of each target gives the state. All
// reasons found this way are critical.
Status HealthStatusGen8Plugin::getGen8DriveGroupHealthStatus(Evaluation& e, std::uint16_t driveGroupId)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getGen8DriveGroupHealthStatus");
    gen8::SlotCall configuration(e.access);
    const int result = e.access.table().getGen8ConfigurationData(configuration.block());
    if (result != 0) return e.failed(configuration, result, "Read config data failed...:nCtrlId:%1%, nRetValue:%2%");
    namespace span = qx8_config::span_element;
    namespace ldp = qx8_ld_parameters;
    // Arrays and logical drives are only counted and no entry of theirs is read, hence the reach
    // of 0.
    const ListView arrays = gen8List(configuration.result(0), 0);
    const ListView logicalDrives = gen8List(configuration.result(2), 0);
    const ListView parameters =
        gen8List(configuration.result(4), reach({ldp::targetId, ldp::state, ldp::accessPolicy}));
    const ListView spans = gen8List(configuration.result(5), reach({span::arrayId, span::targetId}));
    // A configuration without arrays and logical drives cannot answer for a group. No "status" is
    // written, and getHealth makes the state "UNKNOWN".
    if (arrays.size() == 0 && logicalDrives.size() == 0) return SERVER_ERROR;

    std::vector<std::uint16_t> members;
    for (std::uint32_t i = 0; i < spans.size(); ++i)
        if (get(spans[i], span::arrayId) == driveGroupId)
            members.push_back(std::uint16_t(get(spans[i], span::targetId)));
    // As many parameter entries as there are logical drives, but never past
    // the parameter list's own count.
    const std::uint32_t examined = std::min(logicalDrives.claimed(), parameters.size());
    for (std::uint16_t vd : members)
        for (std::uint32_t i = 0; i < examined; ++i) {
            const unsigned char* entry = parameters[i];
            if (get(entry, qx8_ld_parameters::targetId) != vd) continue;
            const std::uint8_t state = std::uint8_t(get(entry, qx8_ld_parameters::state));
            const char* code = gen8::virtualDriveStateReason(state);
            // An optimal drive has no state code, but blocked access still makes it critical with
            // "17". For any other state the policy is not looked at.
            if (state == 3 && get(entry, qx8_ld_parameters::accessPolicy) == qx8_ld_parameters::ACCESS_BLOCKED)
                code = "17";
            if (code == nullptr) continue;
            const std::string path = e.virtualDrivePath(vd);
            e.add(e.critical, code, {e.uri(path), "VIRTUAL-DRIVE"}, path,
                  e.values({e.controllerId, std::to_string(vd)}));
        }
    e.decide();
    return OK;
}

Status HealthStatusGen8Plugin::getGen8PhysicalDeviceHealthStatus(Evaluation& e, std::uint16_t deviceId)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getGen8PhysicalDeviceHealthStatus");
    _COMMAND_HELPER_INFO_8& t = e.access.table();
    // Set before the first read, because several returns below mean "nothing found". A failed read
    // is turned into "UNKNOWN" by getHealth.
    e.response["state"] = gen8::OPTIMAL;
    const std::string path = e.drivePath(deviceId);
    const json::Array placeholders = e.values({e.controllerId, std::to_string(deviceId)});
    // A drive reason is the answer's only one, whatever the details flag.
    const auto write = [&](const char* code, const AffectedElement& affected, const std::string& operations,
                           const json::Array& values) {
        // A new list on each call, assigned and not appended to the response: a second write
        // replaces the first reason.
        json::Array reasons;
        e.add(reasons, code, affected, operations, values);
        e.response["details"]["needAttention"] = reasons;
        e.response["state"] = gen8::NEED_ATTENTION;
    };
    // Needed below only for supportNVMeRecover, but a controller whose info cannot be read ends
    // the drive's evaluation at once.
    DeviceRead info = e.read(AnswerReads::CONTROLLER_INFO);
    int result = info.status();
    if (result != 0)
        return e.failed(
            info.block(), result,
            "HealthStatusGen8Pl::getGen8PhysicalDeviceHealthStatus:getGen8CtrlInfo:failed:nCtrlId:%1%, nRetValue:%2%");
    DeviceRead pd = e.read(AnswerReads::DRIVE_INFO, deviceId);
    result = pd.status();
    // A read that reports 0 or 1 but brings no dynamic info counts as failed too, so the pointer
    // needs no null check further down.
    if (result > 1 || pd.result(2) == nullptr)
        return e.failed(
            pd.block(), result,
            "HealthStatusGen8Pl::getGen8PhysicalDeviceHealthStatus:getGen8PDInfo:failed:nCtrlId:%1%, nRetValue:%2%");
    const void* dynamic = pd.result(2);
    const void* populated = pd.result(6);
    if (gen8::isSet(populated, qx8_pd_dynamic_info::usable) && !gen8::isSet(dynamic, qx8_pd_dynamic_info::usable)) {
        write("31", {e.uri(path), "PHYSICAL-DEVICE"}, path, placeholders);
        return OK;
    }
    const std::uint16_t state = std::uint16_t(get(dynamic, qx8_pd_dynamic_info::state));
    // A state that was not filled in gives no finding and leaves "OPTIMAL". The unusable state is
    // followed up even without that mark.
    if (!gen8::isSet(populated, qx8_pd_dynamic_info::state) && state != qx8_pd_dynamic_info::STATE_UNUSABLE) return OK;
    if (state == qx8_pd_dynamic_info::STATE_UNUSABLE) {
        // From here to the slot's reason the steps are those of judgeNvmeRecovery for a single
        // drive; a change to the conditions or codes there usually belongs here as well.
        if (!gen8::isSet(info.result(0), qx8_ctrl_static_info::supportNVMeRecover) ||
            !gen8::setAndPopulated(dynamic, populated, qx8_pd_dynamic_info::initFail))
            return OK;
        const std::uint16_t enclosure = gen8::enclosureOfDrive(pd.result(4));
        gen8::SlotCall allowed(e.access, deviceId);
        result = t.getGen8PhysicalDiskAllowedOps(allowed.block());
        if (result != 0)
            return e.failed(
                allowed, result,
                "HealthStatusGen8Pl::getGen8CtrlHealthStatus:::getGen8PDAllowedOps:failed:nCtrlId:%1%, nRetValue:%2%");
        if (!gen8::isSet(pd.result(5), qx8_pd_static_info::slotPopulated) ||
            !gen8::isSet(populated, qx8_pd_dynamic_info::recoverPossible))
            return OK;
        const std::uint32_t slot = std::uint32_t(get(pd.result(0), qx8_pd_static_info::slot) & 0xFFFF);
        const std::string text = gen8::isSet(populated, qx8_pd_dynamic_info::recoverCodes)
                                     ? gen8::getNVMeRecoveryErrorString(dynamic)
                                     : "UnKnown";
        const std::string slotPath = e.slotPath(enclosure, slot);
        write(gen8::isSet(dynamic, qx8_pd_dynamic_info::recoverPossible) ? "21" : "22", {e.uri(slotPath), "SLOT"},
              slotPath, e.values({e.controllerId, std::to_string(enclosure), std::to_string(slot), text}));
        return OK;
    }
    DeviceRead luns = e.read(AnswerReads::DRIVE_UNITS, deviceId);
    result = luns.status();
    if (result > 2)
        return e.failed(luns.block(), result,
                        "HealthStatusGen8Pl::getGen8PhysicalDeviceHealthStatus:getGen8PDLunsInfo:failed:nCtrlId:%1%, "
                        "nRetValue:%2%");
    // Without the unit records there is nothing to combine, and the drive stays "OPTIMAL".
    if (luns.result(0) == nullptr || luns.result(1) == nullptr) return OK;
    const AffectedElement drive{e.uri(path), "PHYSICAL-DEVICE"};
    bool critical = false;
    // Asked for the drive itself: 14 gives "35" here and 7 gives "3" as attention. critical
    // therefore stays false and is not looked at.
    const char* code = gen8::combinedStateReason(
        gen8::getUpliftedPDState(state, luns.result(1),
                                 std::uint8_t(gen8::isSet(pd.result(1), qx8_pd_capabilities::unmapSingleR0)),
                                 std::uint8_t(gen8::isSet(pd.result(1), qx8_pd_capabilities::unmapR0))),
        false, critical);
    if (code != nullptr) write(code, drive, path, placeholders);
    // Written last on purpose of order: when the combined state gave a reason too, "36" replaces
    // it.
    if (gen8::isSet(luns.result(1), qx8_pd_au_info::lunLocked) &&
        gen8::isSet(luns.result(1), qx8_pd_au_info::lunLockBlocked))
        write("36", drive, path, placeholders);
    return OK;
}

Status HealthStatusGen8Plugin::getGen8VirtualDriveHealthStatus(Evaluation& e, std::uint16_t virtualDriveId,
                                                               bool isForeign)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getGen8VirtualDriveHealthStatus");
    // State 0 is the offline state, so a foreign drive that skips the read below gets code "1" and
    // becomes "CRITICAL". Reading state 0 as "not known yet" would break that.
    std::uint8_t state = 0, accessPolicy = 0;
    // A foreign virtual drive is not the controller's to read: it counts as offline.
    if (!isForeign) {
        DeviceRead ld = e.read(AnswerReads::LOGICAL_DRIVE_INFO, virtualDriveId);
        const int result = ld.status();
        if (result != 0 || ld.result(2) == nullptr)
            return e.failed(
                ld.block(), result,
                "HealthStatusGen8Pl::getGen8VirtualDriveHealthStatus:getGen8LDInfo:failed:nCtrlId:%1%, nRetValue:%2%");
        state = std::uint8_t(get(ld.result(2), qx8_ld_parameters::state));
        accessPolicy = std::uint8_t(get(ld.result(2), qx8_ld_parameters::accessPolicy));
    }
    const std::string path = e.virtualDrivePath(virtualDriveId);
    const json::Array placeholders = e.values({e.controllerId, std::to_string(virtualDriveId)});
    try {
        if (const char* code = gen8::virtualDriveStateReason(state)) {
            e.response["state"] = gen8::CRITICAL;
            // Without details the state is enough, and the in-process request for the member
            // drives is saved.
            if (!e.details) return OK;
            std::string memberState;
            std::vector<AffectedElement> members;
            getAffectedPdsUriList(path, memberState, members);
            // The members' reason is put into the list before the virtual drive's own. "3" stands
            // for offline members and "4" for failed ones; with any other member state only the
            // virtual drive's reason is written. The first member alone supplies the path for the
            // operations.
            if (!members.empty() && (memberState == "OFFLINE" || memberState == "FAILED"))
                e.health.formVDHealthJsonObject(e.texts, e.critical, memberState == "OFFLINE" ? "3" : "4", members,
                                                placeholders, memberOperations(e, members.front().uri, path));
            e.add(e.critical, code, e.element, path, placeholders);
            e.response["details"]["critical"] = e.critical;
        } else if (state == 3) {
            e.response["state"] = gen8::OPTIMAL;
            // An optimal drive stays optimal unless its access is blocked; then the state just
            // written is replaced by "CRITICAL" with reason "17".
            if (accessPolicy != qx8_ld_parameters::ACCESS_BLOCKED) return OK;
            utils::formatted_log_t(ERROR, "HealthStatusGen8Pl::getGen8VDHealthStatus: virtual drive %1% is blocked") %
                virtualDriveId;
            e.response["state"] = gen8::CRITICAL;
            if (!e.details) return OK;
            e.add(e.critical, "17", e.element, path, placeholders);
            e.response["details"]["critical"] = e.critical;
        } else {
            // A state the firmware has no health for.
            e.response["state"] = gen8::UNKNOWN;
        }
        return OK;
    } catch (const utils::InputException& ex) {
        utils::formatted_log_t(ERROR, "%1%") % ex.what();
        return http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
    } catch (const utils::PluginException& ex) {
        utils::formatted_log_t(ERROR, "%1%") % ex.what();
        // Both handlers return something other than OK, so getHealth replaces the "CRITICAL"
        // written above with "UNKNOWN" when the member drives cannot be fetched.
        return SERVER_ERROR;
    }
}

// Asks the physicalDevices route of the virtual drive within the process and collects the members
// that are not optimal, with the state of the last one. Throws when that request does not end with
// 200; the virtual drive's health catches it.
void HealthStatusGen8Plugin::getAffectedPdsUriList(const std::string& virtualDrivePath, std::string& state,
                                                   std::vector<AffectedElement>& drives) const
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getAffectedPdsUriList");
    json::Object answer;
    if (inprocess::get(*this, virtualDrivePath + "/physicalDevices", answer, true) != OK) {
        std::string message;
        auto status = answer.Find("status");
        // The types are checked before the conversions, since a failed answer may have any shape.
        // Without a usable description the exception carries an empty message.
        if (status != answer.End() && status->element.type() == json::Type::Array) {
            const json::Array& entries = status->element;
            if (entries.Size() != 0 && entries[0].type() == json::Type::Object)
                body::read(static_cast<const json::Object&>(entries[0]), "description", message);
        }
        throw utils::PluginException("libwebplugins/gen8/HealthStatusGen8Plugin", __LINE__, message, 1);
    }
    json::Array list;
    // An answer without a "values" array leaves the list and the state as they came in, which the
    // caller treats as no affected members.
    if (body::read(answer, "values", list) != body::READ) return;
    for (const json::UnknownElement& element : list) {
        if (element.type() != json::Type::Object) continue;
        const json::Object& drive = element;
        // Declared inside the loop so that a drive lacking a member does not take over the
        // previous drive's value.
        json::Object properties, health, self;
        std::string healthState, uri, type, driveState;
        body::read(drive, "properties", properties);
        body::read(properties, "health", health);
        body::read(health, "state", healthState);
        // A drive without a health state is not "OPTIMAL" either and is therefore listed.
        if (healthState == "OPTIMAL") continue;
        body::read(drive, "self", self);
        body::read(self, "uri", uri);
        body::read(self, "type", type);
        body::read(properties, "state", driveState);
        drives.push_back({uri, type});
        // Each listed drive overwrites the state, so the last one decides for all: members
        // "FAILED" and then "OFFLINE" give "OFFLINE", and the caller uses "3" for both.
        state = driveState;
    }
}

// A static object, so its constructor runs when the library is loaded and nothing has to call it;
// the health route depends on this line.
static PluginRegistration<HealthStatusGen8PluginProxy> healthGen8Registration;

}  // namespace plugins
