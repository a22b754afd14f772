// The handlers of the DCMD statuses: each appends the texts of one status,
// from the values the firmware reports in the status block's detail area,
// and sets the status code. Many also report the extended status, whose
// known values replace the DCMD status as the code, and the operation the
// controller was running.

#include <cstdio>

#include "libsysbase/Logger.h"
#include "libwebplugins/gen8/FirmwareFailuresParser.h"
#include "libwebplugins/kit/DriveMix.h"

namespace plugins {

using records::get;
using namespace failure_words;
namespace block = records::vx8_status_block;
namespace detail = records::vx8_status_block::dcmd;

namespace {

// A row decides both results of a lookup: the key selects the text, and the status is what
// HandleStatRaidStatusExt writes as the code.
struct ExtendedStatusKey {
    std::uint32_t status;
    const char* key;
};

// The row with the empty key must stay last, because the search runs by pointer and stops on the
// key. It cannot stop on the status, since 0 is also a real row. Values without a row, such as 52
// or 58 to 63, give no text and leave the code as it was. The row for 0 is never reached through
// HandleStatRaidStatusExt, which returns before searching; handlers that want that text append it
// themselves.
const ExtendedStatusKey ExtendedStatusKeys[] = {
    {0, "QX8_DCMD_STAT_EXT_NONE"},
    {1, "QX8_DCMD_STAT_EXT_NO_DATA"},
    {2, "QX8_DCMD_STAT_EXT_HOST_REBOOT_REQUIRED"},
    {3, "QX8_DCMD_STAT_EXT_CTRL_RESET_REQUIRED"},
    {4, "QX8_DCMD_STAT_EXT_LOCKED_FOREIGN_CONFIG"},
    {5, "QX8_DCMD_STAT_EXT_NO_FOREIGN_CONFIG"},
    {6, "QX8_DCMD_STAT_EXT_PCI_ERROR"},
    {7, "QX8_DCMD_STAT_EXT_FLASH_ERROR"},
    {8, "QX8_DCMD_STAT_EXT_PD_ERROR"},
    {9, "QX8_DCMD_STAT_EXT_PD_WRONG_STATE"},
    {10, "QX8_DCMD_STAT_EXT_PD_TOO_SMALL"},
    {11, "QX8_DCMD_STAT_EXT_PD_NON_SED"},
    {12, "QX8_DCMD_STAT_EXT_PD_WRONG_SED_TYPE"},
    {13, "QX8_DCMD_STAT_EXT_PD_WRONG_PD_TYPE"},
    {14, "QX8_DCMD_STAT_EXT_PD_BLOCK_SIZE_MISMATCH"},
    {15, "QX8_DCMD_STAT_EXT_PD_SECURITY_NOT_ENABLED"},
    {16, "QX8_DCMD_STAT_EXT_PD_NOT_IN_ENCL"},
    {17, "QX8_DCMD_STAT_EXT_PD_READY_FOR_REMOVAL"},
    {18, "QX8_DCMD_STAT_EXT_PD_LOCK_KEY_EKM_NO_BOOT_AGENT"},
    {19, "QX8_DCMD_STAT_EXT_LD_WRONG_RAID_LEVEL"},
    {20, "QX8_DCMD_STAT_EXT_LD_WRONG_STATE"},
    {21, "QX8_DCMD_STAT_EXT_TOO_MANY_RETRY"},
    {22, "QX8_DCMD_STAT_EXT_LD_CACHE_PRESERVED"},
    {23, "QX8_DCMD_STAT_EXT_FEATURE_NOT_ENABLED"},
    {24, "QX8_DCMD_STAT_EXT_SECURE_DEVICE_EXISTS"},
    {25, "QX8_DCMD_STAT_EXT_OPERATION_DISABLED"},
    {26, "QX8_DCMD_STAT_EXT_OPERATION_IN_PROGRESS"},
    {27, "QX8_DCMD_STAT_EXT_OPERATION_NOT_IN_PROGRESS"},
    {28, "QX8_DCMD_STAT_EXT_OPERATION_ALREADY_SUSPENDED"},
    {29, "QX8_DCMD_STAT_EXT_OPERATION_NOT_IN_SUSPEND"},
    {30, "QX8_DCMD_STAT_EXT_OPERATION_CANNOT_ABORT"},
    {31, "QX8_DCMD_STAT_EXT_OPERATION_NO_PD_AVAILABLE"},
    {32, "QX8_DCMD_STAT_EXT_OPERATION_LIMIT_EXCEED"},
    {33, "QX8_DCMD_STAT_EXT_SAFE_MODE"},
    {34, "QX8_DCMD_STAT_EXT_FW_FAULTED_RESET_REQUIRED"},
    {35, "QX8_DCMD_STAT_EXT_INCORRECT_KEY_PROVIDER"},
    {36, "QX8_DCMD_STAT_EXT_PD_WRONG_SED_STATE"},
    {37, "QX8_DCMD_STAT_EXT_SECURE_AUTOCFG_EXISTS"},
    {38, "QX8_DCMD_STAT_EXT_OPERATION_UNSUPPORTED_FOR_SLICED_LD"},
    {39, "QX8_DCMD_STAT_EXT_LD_START_LBA_NONZERO"},
    {40, "QX8_DCMD_STAT_EXT_ARRAY_NOT_FULL"},
    {41, "QX8_DCMD_STAT_EXT_ARRAY_IS_FULL"},
    {42, "QX8_DCMD_STAT_EXT_PD_LOW_RPM"},
    {43, "QX8_DCMD_STAT_EXT_RESERVED_FOR_COPYBACK"},
    {44, "QX8_DCMD_STAT_EXT_RESERVED_FOR_REBUILD"},
    {45, "QX8_DCMD_STAT_EXT_OPERATION_UNSUPPORTED_FOR_MAX_LD"},
    {46, "QX8_DCMD_STAT_EXT_OPERATION_UNSUPPORTED_FOR_MAX_ARRAY"},
    {47, "QX8_DCMD_STAT_EXT_OPERATION_CANNOT_SUSPEND"},
    {48, "QX8_DCMD_STAT_EXT_NO_FOREIGN_CONFIG_TO_IMPORT"},
    {49, "QX8_DCMD_STAT_EXT_OPERATION_TEMPORARILY_DISABLED"},
    {50, "QX8_DCMD_STAT_EXT_LD_UNSUPPORTED_PARAMETERS"},
    {51, "QX8_DCMD_STAT_EXT_DPM_WRONG_STATE"},
    {53, "QX8_DCMD_STAT_EXT_SCSI_CMD_FAILED"},
    {54, "QX8_DCMD_STAT_EXT_AU_CMD_STATUS"},
    {55, "QX8_DCMD_STAT_EXT_PD_WRONG_ATA_SECURITY_STATE"},
    {56, "QX8_DCMD_STAT_EXT_PD_FORMAT_CORRUPT"},
    {57, "QX8_DCMD_STAT_EXT_DEVICE_NOT_EXPOSED_TO_HOST"},
    {64, "QX8_DCMD_STAT_EXT_HOST_SHUTDOWN_REQUIRED"},
    {0, ""},
};

// Tables indexed by the reported value; a value past the end, or without
// a name, is shown as its number.
const char* const LimitTypeNames[] = {
    "NONE", "LD", "PD", "ARRAY", "PD_PER_ARRAY", "SPANS", "DEDHSP", "HSP", "LD_PER_ARRAY", "ARRAY_PER_DEDHSP",
    "HOST_PD", "ADV_HOST_PD", "NON_SINGLE_DRIVE_R0_LD",
};
// The index is the reported reason, so names cannot be reordered and a new one goes at the end.
// The last index is 12, the same bound HandleStatOkWithInfo tests before it looks here; the two
// have to change together.
const char* const InfoReasonNames[] = {
    nullptr,
    "LEARN_ALREADY_IN_PROGRESS",
    "LOCK_KEY_ACTIVATION_PENDING",
    "DRIVE_MODE_PAGE_MODIFIED",
    "PERSONALITY_CHANGE",
    "SET_FACTORY_DEFAULTS",
    "LD_UNMAP_CHANGE",
    "INIT_ALREADY_IN_PROGRESS",
    "SCSI_CMD_FAILED_RETRY",
    "SCSI_CMD_FAILED_RETRY_LATER",
    "SCSI_CMD_FAILED_CHECK_POWER_STATE",
    "SCSI_CMD_FAILED_NON_RECOVERABLE",
    "PROFILE_CHANGE",
};

// N is deduced from the table, so the bound follows when names are added. With LimitTypeNames,
// value 3 gives the text of QX8_LIMIT_TYPE_ARRAY, while 13 is past the last index and comes back
// as "13". The range test stands first because it guards the read of names[value].
template <std::size_t N>
std::string namedText(const char* prefix, const char* const (&names)[N], std::uint32_t value)
{
    if (value >= N || names[value] == nullptr) return dec(value);
    return text((std::string(prefix) + names[value]).c_str());
}

// The text here is a finished sentence that is appended as it stands, unlike the keys above, which
// pass through text or fill.
struct GenericText {
    std::uint32_t status;
    const char* text;
};

// HandleStatGeneric compares these rows with the DCMD status, not the extended one, so 18 here is
// unrelated to row 18 of ExtendedStatusKeys. The order is free and no end row is needed, as the
// loop runs over the array itself.
const GenericText GenericTexts[] = {
    {18, "The requested operation cannot be completed because the operation is applicable only when no "
         "configuration is present"},
    {19, "The requested operation cannot be completed because Firmware is not responding"},
    {138, "The requested operation cannot be completed because of existing snapdump, clear all snapdump(s) and "
          "re-initiate the operation"},
    {139, "The requested operation cannot be completed because snapdump is not present"},
    {140, "The requested operation cannot be completed because ondemand snapdump is not allowed"},
    {141, "The requested operation cannot be completed because there is an ongoing snapdump request. Try after "
          "sometime"},
    {142, "The requested operation cannot be completed because combination of lane mapping is unsupported"},
    {143, "The requested operation cannot be completed because of a conflicting lane mapping request"},
};

// Reads the status block anew on each call, so it still gives the DCMD status after an extended
// status has replaced error->statusCode.
std::uint32_t fwStatus(const __ERROR_PARAMS* error) { return std::uint32_t(get(error->status, block::fwStatus)); }
// The meaning of a detail field depends on the DCMD status being handled: the extendedStatus field
// is a status for some handlers and an id to be printed for others. Each handler therefore has to
// pick the fields that belong to its own status.
std::uint32_t value(const __ERROR_PARAMS* error, const records::Field& field)
{
    return std::uint32_t(get(error->status, field));
}

// A device id; 0xFFFF names no device.
std::string deviceId(std::uint32_t id) { return id == 0xFFFF ? text("Persistent_ID_INVALID") : dec(id); }

// The device a failure names: the request's element where it names one,
// else the one the firmware reported at `reported`.
std::string namedDevice(const __ERROR_PARAMS* error, const records::Field& reported)
{
    // An id taken from the request is printed as it is; only the reported one goes through
    // deviceId, where 0xFFFF becomes the text for an invalid id.
    return error->element.kind != plugins::NamedElement::NONE ? dec(error->element.id)
                                                               : deviceId(value(error, reported));
}

// The text of an operation the element does not support: of the kind of
// drive the request names, else of the kind the status says.
std::string unsupportedOn(const __ERROR_PARAMS* error, bool reportedVirtual, const records::Field& reported)
{
    // The request wins over the status. When it names a virtual drive, the LD text is shown even
    // if HandleStatPdUnsupportedCmd is asking, and a named element of another kind gives the PD
    // text. The reportedVirtual flag counts only when nothing is named.
    const plugins::NamedElement::Kind kind = error->element.kind;
    const bool isVirtual = kind == plugins::NamedElement::NONE ? reportedVirtual
                                                               : kind == plugins::NamedElement::VIRTUAL_DRIVE;
    return fill(isVirtual ? "QX8_DCMD_STAT_CMD_UNSUPPORTED_FOR_LD" : "QX8_DCMD_STAT_CMD_UNSUPPORTED_FOR_PD",
                {namedDevice(error, reported)});
}

// "Ext": the extended status the firmware reported beside the DCMD status.
void takeExtendedStatus(__ERROR_PARAMS* error) { error->extendedStatus = value(error, detail::extendedStatus); }

// Overwrites whatever code was there, so it has to run before HandleStatRaidStatusExt. Called
// after it, it would put the general DCMD status back in place of the more exact extended one.
void setCode(__ERROR_PARAMS* error) { error->statusCode = fwStatus(error); }

}  // namespace

// Works on error->extendedStatus, so takeExtendedStatus must have run first. A value with a row
// appends its text and becomes the code: 25 replaces the DCMD status with 25. Zero or a value
// without a row changes neither texts nor code. The result is 0 in all cases, so a caller that
// needs to know whether a text was found has to look at the texts.
int FirmwareFailuresParser::HandleStatRaidStatusExt(__ERROR_PARAMS* error, json::Array& texts)
{
    const std::uint32_t e = error->extendedStatus;
    if (e == 0) return 0;
    for (const ExtendedStatusKey* row = ExtendedStatusKeys; row->key[0] != '\0'; ++row) {
        if (row->status == e) {
            // A template among them (the allocation units' list) shows no
            // placeholder where no argument is given.
            append(texts, fill(row->key, {}));
            error->statusCode = e;
            break;
        }
    }
    return 0;
}

// With no extended status this returns 1 and appends nothing, though the code is already set.
// Otherwise it returns 0 after adding the extended text and, for some statuses, the reason behind
// it.
int FirmwareFailuresParser::HandleStatOkWithInfo(__ERROR_PARAMS* error, json::Array& texts)
{
    setCode(error);
    takeExtendedStatus(error);
    if (error->extendedStatus == 0) return 1;
    const std::uint32_t reason = value(error, detail::byte26);
    std::string reasonText;
    // Reasons above 12 have no name and are shown by number, with a SCSI failure text that lands
    // ahead of the extended one. A named reason is only prepared here: 5 becomes the text of
    // QX8_INFO_RC_SET_FACTORY_DEFAULTS and waits for the test below.
    if (reason > 12) {
        reasonText = dec(reason);
        append(texts, fill("QX8_DCMD_STAT_EXT_SCSI_CMD_FAILED", {dec(reason)}));
    } else if (reason != 0) {
        reasonText = namedText("QX8_INFO_RC_", InfoReasonNames, reason);
    }
    HandleStatRaidStatusExt(error, texts);
    const std::uint32_t e = error->extendedStatus;
    // The reason is added only to the extended statuses for a host reboot (2), a controller reset
    // (3), faulted firmware (34) and a failed SCSI command (53); beside others it is dropped. It
    // comes after the lookup so that it follows the text it explains, and the test for 0 keeps an
    // empty string out of the list.
    if (reason != 0 && (e == 2 || e == 3 || e == 34 || e == 53)) append(texts, reasonText);
    return 0;
}

// Returns 1 both when there is no extended status and after the allocation units' list; the other
// extended statuses go through the common lookup and return 0.
int FirmwareFailuresParser::HandleStatOkWithAlert(__ERROR_PARAMS* error, json::Array& texts)
{
    setCode(error);
    takeExtendedStatus(error);
    if (error->extendedStatus == 0) return 1;
    if (error->extendedStatus == 54) {
        const std::uint32_t units = value(error, detail::half26);
        std::string list;
        // Each of the 16 bits stands for one allocation unit, numbered from the lowest: 0x0005
        // gives "0,2" and 0x8000 gives "15". The comma is written only once something is in the
        // list, so there is none at either end.
        for (std::uint32_t i = 0; i < 16; ++i) {
            if ((units & (1u << i)) == 0) continue;
            if (!list.empty()) list += ",";
            list += dec(i);
        }
        append(texts, fill("QX8_DCMD_STAT_EXT_AU_CMD_STATUS", {list}));
        // Leaving here skips the lookup, which would append the same template again without its
        // argument and change the code to 54. The code stays the DCMD status.
        return 1;
    }
    return HandleStatRaidStatusExt(error, texts);
}

// The lookup is run for its effect on the code alone. With extended status 7, for example, the
// code becomes 7 while the text names only the device.
int FirmwareFailuresParser::HandleStatHwError(__ERROR_PARAMS* error, json::Array& texts)
{
    takeExtendedStatus(error);
    setCode(error);
    HandleStatRaidStatusExt(error, texts);
    // Only the device message is shown; the code the lookup set stays.
    texts.Clear();
    append(texts, fill("QX8_DCMD_STAT_HW_ERROR", {namedDevice(error, detail::half26)}));
    return 0;
}

// Both detail words are put into the message in decimal and are not interpreted; the code is the
// DCMD status.
int FirmwareFailuresParser::HandleStatFwError(__ERROR_PARAMS* error, json::Array& texts)
{
    append(texts, fill("QX8_DCMD_STAT_FW_ERROR", {dec(value(error, detail::word24)), dec(value(error, detail::word28))}));
    setCode(error);
    return 0;
}

int FirmwareFailuresParser::HandleInsufficientMemory(__ERROR_PARAMS* error, json::Array& texts)
{
    append(texts, text("QX8_DCMD_STAT_INSUFFICIENT_MEMORY"));
    setCode(error);
    return 0;
}

// The detail word is shown in hexadecimal, the same form HandleStatInvalidParameter uses for an
// opcode.
int FirmwareFailuresParser::HandleUnknownCmd(__ERROR_PARAMS* error, json::Array& texts)
{
    append(texts, fill("QX8_DCMD_STAT_UNKNOWN_CMD", {hex(value(error, detail::word24))}));
    setCode(error);
    return 0;
}

// For this status the extendedStatus field carries the number to print. It is read straight into
// the message and error->extendedStatus is left alone, because looking the number up as a status
// would give an unrelated text and code. The next two handlers and HandleWaitForPIDerr do the
// same.
int FirmwareFailuresParser::HandleStatInvalidId(__ERROR_PARAMS* error, json::Array& texts)
{
    append(texts, fill("QX8_DCMD_STAT_INVALID_ID", {dec(value(error, detail::extendedStatus))}));
    setCode(error);
    return 0;
}

int FirmwareFailuresParser::HandleStatDeviceNotFound(__ERROR_PARAMS* error, json::Array& texts)
{
    append(texts, fill("QX8_DCMD_STAT_DEVICE_NOT_FOUND", {dec(value(error, detail::extendedStatus))}));
    setCode(error);
    return 0;
}

int FirmwareFailuresParser::HandleStatInvalidSeqNum(__ERROR_PARAMS* error, json::Array& texts)
{
    append(texts, fill("QX8_DCMD_STAT_INVALID_SEQUENCE_NUMBER", {dec(value(error, detail::extendedStatus))}));
    setCode(error);
    return 0;
}

// Prefers a message made for the command that was refused. When the command's frame is at hand,
// its opcode and one parameter byte choose a mapper that writes the text; without the frame, the
// text only tells where in the request the bad value lies.
int FirmwareFailuresParser::HandleStatInvalidParameter(__ERROR_PARAMS* error, json::Array& texts)
{
    namespace place = block::invalid_parameter;
    std::uint32_t index = 0;
    std::string unit, location;
    GetUnitLocationString(error, index, unit, location);
    const std::uint32_t offset = value(error, place::offset);
    const std::uint32_t length = value(error, place::length);
    const std::uint32_t where = value(error, place::location);
    // The location field packs two values: the lowest bit is the unit and the bits above it are
    // the place. A raw 5 is logged as location 2 and unit 1.
    utils::formatted_log_t(DEBUG, "FirmwareFailuresParser::HandleStatInvalidParameter offset: %1%, length: %2%, "
                                  "location: %3% (%4%[%5%]), unit: %6% (%7%)") %
        offset % length % (where >> 1) % location % index % (where & 1) % unit;
    setCode(error);
    if (const unsigned char* frame = dcmdFrame(error)) {
        const std::uint32_t opcode = std::uint32_t(get(frame, records::vx8_request_frame::opcode));
        utils::formatted_log_t(DEBUG, "FirmwareFailuresParser::HandleStatInvalidParameter dcmd %1%") % opcode;
        // The opcode alone does not settle the choice, so the parameter byte of the frame is
        // passed as well. A null mapper means there is no special text for the pair, and the
        // opcode is then shown in hexadecimal.
        const NameMapper mapper =
            invalidParameterMapper(opcode, std::uint8_t(get(frame, records::vx8_request_frame::parameterByte)));
        if (mapper != nullptr)
            (this->*mapper)(error, texts);
        else
            append(texts, "Invalid parameter - " + hex(opcode));
        return 0;
    }
    // Reached only without a frame, so the opcode is unknown and the message is built from the
    // location, index, offset, length and unit read above.
    append(texts, fill("QX8_DCMD_STAT_INVALID_PARAMETER", {location, dec(index), dec(offset), dec(length), unit}));
    utils::formatted_log_t(DEBUG, "FirmwareFailuresParser::HandleStatInvalidParameter Exit as dcmd details not "
                                  "available and with errorMessage");
    return 0;
}

// Up to two texts come before the operation's description: that the drive does not support the
// command, then the extended reason. Extended status 0 is spelled out with its own text, since the
// lookup skips it; a nonzero value without a row adds nothing. The code is set before the lookup
// so that a known extended status can replace it.
int FirmwareFailuresParser::HandleStatPdUnsupportedCmd(__ERROR_PARAMS* error, json::Array& texts)
{
    append(texts, unsupportedOn(error, false, detail::half28));
    setCode(error);
    takeExtendedStatus(error);
    HandleStatRaidStatusExt(error, texts);
    if (error->extendedStatus == 0) append(texts, text("QX8_DCMD_STAT_EXT_NONE"));
    return GetOperationDescription(error, texts);
}

// Follows the same steps as the drive handler above, but takes a virtual drive as the default kind
// and reads the reported id from another field.
int FirmwareFailuresParser::HandleStatLdUnsupportedCmd(__ERROR_PARAMS* error, json::Array& texts)
{
    append(texts, unsupportedOn(error, true, detail::half26));
    setCode(error);
    takeExtendedStatus(error);
    HandleStatRaidStatusExt(error, texts);
    if (error->extendedStatus == 0) append(texts, text("QX8_DCMD_STAT_EXT_NONE"));
    return GetOperationDescription(error, texts);
}

int FirmwareFailuresParser::HandleStatCtrlUnsupportedCmd(__ERROR_PARAMS* error, json::Array& texts)
{
    setCode(error);
    takeExtendedStatus(error);
    HandleStatRaidStatusExt(error, texts);
    // The general text is a fallback for when the lookup added nothing, as with extended status 0
    // or one without a row. The test looks at the whole list, so it counts on the list being empty
    // on entry, and it has to come before GetOperationDescription adds to it.
    if (texts.Empty()) append(texts, text("QX8_DCMD_STAT_CMD_UNSUPPORTED_FOR_CTRL"));
    return GetOperationDescription(error, texts);
}

int FirmwareFailuresParser::HandleStatFwInitNotComplete(__ERROR_PARAMS* error, json::Array& texts)
{
    append(texts, text("QX8_DCMD_STAT_FW_INIT_NOT_COMPLETE"));
    setCode(error);
    return 0;
}

// The extended text added here may not last: GetMaxLimitTypeDescription clears the list when the
// firmware names a limit type. The code set by the lookup stays in either case.
int FirmwareFailuresParser::HandleStatMaxLimitExceeded(__ERROR_PARAMS* error, json::Array& texts)
{
    takeExtendedStatus(error);
    setCode(error);
    HandleStatRaidStatusExt(error, texts);
    return GetMaxLimitTypeDescription(error, texts);
}

int FirmwareFailuresParser::GetMaxLimitTypeDescription(__ERROR_PARAMS* error, json::Array& texts)
{
    const std::uint32_t type = value(error, detail::byte30);
    const std::string limit = namedText("QX8_LIMIT_TYPE_", LimitTypeNames, type);
    const std::string first = dec(value(error, detail::half26)), second = dec(value(error, detail::half28));
    // A named limit says more than the extended text, so it replaces it. Type 2 leaves only the
    // limit message with the PD limit; type 0 keeps the earlier text and adds the message after
    // it.
    if (type != 0) texts.Clear();
    append(texts, fill("QX8_DCMD_STAT_CMD_MAX_LIMIT_EXCEEDED", {first, second, limit}));
    return 0;
}

// The extendedStatus field holds the first of two device ids here, so it is not looked up. Both
// ids pass through deviceId, which turns 0xFFFF into a text, and the third value is the kind of
// mix.
int FirmwareFailuresParser::HandleStatPdMixNotAllowed(__ERROR_PARAMS* error, json::Array& texts)
{
    setCode(error);
    texts.Clear();
    append(texts, drivemix::refusal(deviceId(value(error, detail::extendedStatus)),
                                    deviceId(value(error, detail::half26)), unsigned(value(error, detail::byte28))));
    return 0;
}

// Adds only the words for the kind of mix; it leaves the code and earlier texts as they are.
int FirmwareFailuresParser::GetPdMixTypeDescription(__ERROR_PARAMS* error, json::Array& texts)
{
    append(texts, drivemix::kindText(unsigned(value(error, detail::byte28))));
    return 0;
}

// Tries the most exact source first: two statuses with keys of their own, then the table of
// sentences, and only then the extended status. A status matched early keeps the DCMD status as
// its code, because the extended one is not read.
int FirmwareFailuresParser::HandleStatGeneric(__ERROR_PARAMS* error, json::Array& texts)
{
    setCode(error);
    const std::uint32_t status = fwStatus(error);
    if (status == 17) {
        append(texts, text("QX8_DCMD_STAT_CMD_NEED_FORCE"));
        return 0;
    }
    if (status == 134) {
        append(texts, text("QX8_DCMD_STAT_UNKNOWN_QUERY_TYPE"));
        return 0;
    }
    for (const GenericText& row : GenericTexts) {
        if (row.status == status) {
            append(texts, row.text);
            return 0;
        }
    }
    takeExtendedStatus(error);
    return HandleStatRaidStatusExt(error, texts);
}

int FirmwareFailuresParser::HandleWaitForPIDerr(__ERROR_PARAMS* error, json::Array& texts)
{
    append(texts, fill("QX8_DCMD_STAT_PERSISTENT_ID_NOT_AVAILABLE", {dec(value(error, detail::extendedStatus))}));
    setCode(error);
    return 0;
}

int FirmwareFailuresParser::HandleStatArrUnsupportedCmd(__ERROR_PARAMS* error, json::Array& texts)
{
    setCode(error);
    takeExtendedStatus(error);
    HandleStatRaidStatusExt(error, texts);
    if (texts.Empty()) append(texts, text("QX8_DCMD_STAT_CMD_UNSUPPORTED_FOR_ARRAY"));
    return GetOperationDescription(error, texts);
}

// A nonzero extended status of whatever value swaps the text for the one saying there is nothing
// to import. The lookup is not used, so the code remains the DCMD status.
int FirmwareFailuresParser::HandleStatForeignConfigIncomplete(__ERROR_PARAMS* error, json::Array& texts)
{
    append(texts, text("QX8_DCMD_STAT_FOREIGN_CONFIG_INCOMPLETE"));
    setCode(error);
    takeExtendedStatus(error);
    if (error->extendedStatus != 0) {
        texts.Clear();
        append(texts, text("QX8_DCMD_STAT_EXT_NO_FOREIGN_CONFIG_TO_IMPORT"));
    }
    return 0;
}

int FirmwareFailuresParser::HandleStatLockKeyAlreadyPresent(__ERROR_PARAMS* error, json::Array& texts)
{
    append(texts, text("QX8_DCMD_STAT_LOCK_KEY_ALREADY_PRESENT"));
    setCode(error);
    return 0;
}

int FirmwareFailuresParser::HandleStatLockKeyNotPresent(__ERROR_PARAMS* error, json::Array& texts)
{
    append(texts, text("QX8_DCMD_STAT_LOCK_KEY_NOT_PRESENT"));
    setCode(error);
    return 0;
}

int FirmwareFailuresParser::HandleStatInvalidLockKey(__ERROR_PARAMS* error, json::Array& texts)
{
    append(texts, text("QX8_DCMD_STAT_INCORRECT_LOCK_KEY"));
    takeExtendedStatus(error);
    setCode(error);
    // This status has its own use of the detail area: extended status 73 means a retry came too
    // early, and half26 is the delay in seconds. It returns before the general branch, which would
    // read the area as two separate bytes and clear the texts. The check uses fwStatus, not the
    // code.
    if (fwStatus(error) == 153) {
        if (error->extendedStatus == 73)
            append(texts, "Lock key apply command is retried within the time-delay period specified. Please retry "
                          "after " +
                              dec(value(error, detail::half26)) + " seconds from the first failed attempt.");
        return 0;
    }
    if (error->extendedStatus != 0) {
        // Called to let a known extended status become the code. Its text is dropped with the
        // first one by the Clear below, and the message with the two reported numbers takes their
        // place.
        HandleStatRaidStatusExt(error, texts);
        const std::string first = dec(value(error, detail::byte26)), second = dec(value(error, detail::byte27));
        texts.Clear();
        append(texts, fill("QX8_DCMD_STAT_INCORRECT_LOCK_KEY_EXT", {first, second}));
    }
    return 0;
}

// Mirrors the lock key handler without its special status: the plain text stands only when the
// extended status is 0.
int FirmwareFailuresParser::HandleStatInvalidSecretKey(__ERROR_PARAMS* error, json::Array& texts)
{
    append(texts, text("QX8_DCMD_STAT_INCORRECT_SECRET_KEY"));
    setCode(error);
    takeExtendedStatus(error);
    if (error->extendedStatus != 0) {
        HandleStatRaidStatusExt(error, texts);
        const std::string first = dec(value(error, detail::byte26)), second = dec(value(error, detail::byte27));
        texts.Clear();
        append(texts, fill("QX8_DCMD_STAT_INCORRECT_SECRET_KEY_EXT", {first, second}));
    }
    return 0;
}

// This handler and the three after it read nothing from the detail area; the DCMD status alone
// decides both text and code.
int FirmwareFailuresParser::HandleStatPsecExportError(__ERROR_PARAMS* error, json::Array& texts)
{
    append(texts, text("QX8_DCMD_STAT_PSEC_INVALID_EXPORT"));
    setCode(error);
    return 0;
}

int FirmwareFailuresParser::HandleStatPsecImportError(__ERROR_PARAMS* error, json::Array& texts)
{
    append(texts, text("QX8_DCMD_STAT_PSEC_INVALID_IMPORT"));
    setCode(error);
    return 0;
}

int FirmwareFailuresParser::HandleStatPsecInvldCertError(__ERROR_PARAMS* error, json::Array& texts)
{
    append(texts, text("QX8_DCMD_STAT_PSEC_INVALID_CERTIFICATE"));
    setCode(error);
    return 0;
}

int FirmwareFailuresParser::HandleStatPsecSlotSealedError(__ERROR_PARAMS* error, json::Array& texts)
{
    append(texts, text("QX8_DCMD_STAT_PSEC_SLOT_SEALED"));
    setCode(error);
    return 0;
}

}  // namespace plugins
