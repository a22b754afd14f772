// The status kinds other than the DCMD and configuration-page kinds (ignore,
// no task, SCSI, NVMe, PEL, component-image download) and the I/O
// controller's status and log information, which the DCMD kind reports too
// when the I/O controller failed the command before the firmware ran it.

#include <cstdio>

#include "libsysbase/Logger.h"
#include "libwebplugins/gen8/FirmwareFailuresParser.h"

namespace plugins {

using records::get;
using namespace failure_words;
namespace block = records::vx8_status_block;
namespace command_detail = records::vx8_status_block::command_detail;

namespace {

struct CodeKey {
    std::uint32_t code;
    const char* key;
};

const CodeKey ScsiStatusKeys[] = {
    {0x02, "MPI3_SCSI_STATUS_CHECK_CONDITION"},      {0x04, "MPI3_SCSI_STATUS_CONDITION_MET"},
    {0x08, "MPI3_SCSI_STATUS_BUSY"},                 {0x10, "MPI3_SCSI_STATUS_INTERMEDIATE"},
    {0x14, "MPI3_SCSI_STATUS_INTERMEDIATE_CONDMET"}, {0x18, "MPI3_SCSI_STATUS_RESERVATION_CONFLICT"},
    {0x22, "MPI3_SCSI_STATUS_COMMAND_TERMINATED"},   {0x28, "MPI3_SCSI_STATUS_TASK_SET_FULL"},
    {0x30, "MPI3_SCSI_STATUS_ACA_ACTIVE"},           {0x40, "MPI3_SCSI_STATUS_TASK_ABORTED"},
};

// Two rows carry 0x03, and a state of 3 shows both.
const CodeKey ScsiStateKeys[] = {
    {0x03, "MPI3_SCSI_STATE_SENSE_MASK"},        {0x01, "MPI3_SCSI_STATE_SENSE_FAILED"},
    {0x02, "MPI3_SCSI_STATE_SENSE_BUFF_Q_EMPTY"}, {0x03, "MPI3_SCSI_STATE_SENSE_NOT_AVAILABLE"},
    {0x04, "MPI3_SCSI_STATE_NO_SCSI_STATUS"},    {0x08, "MPI3_SCSI_STATE_TERMINATED"},
    {0x10, "MPI3_SCSI_STATE_RESPONSE_DATA_VALID"},
};

const CodeKey IocStatusKeys[] = {
    {0x0000, "MPI3_IOCSTATUS_SUCCESS"},
    {0x0001, "MPI3_IOCSTATUS_INVALID_FUNCTION"},
    {0x0002, "MPI3_IOCSTATUS_BUSY"},
    {0x0003, "MPI3_IOCSTATUS_INVALID_SGL"},
    {0x0004, "MPI3_IOCSTATUS_INTERNAL_ERROR"},
    {0x0006, "MPI3_IOCSTATUS_INSUFFICIENT_RESOURCES"},
    {0x0007, "MPI3_IOCSTATUS_INVALID_FIELD"},
    {0x0008, "MPI3_IOCSTATUS_INVALID_STATE"},
    {0x000A, "MPI3_IOCSTATUS_INSUFFICIENT_POWER"},
    {0x000B, "MPI3_IOCSTATUS_INVALID_CHANGE_COUNT"},
    {0x000C, "MPI3_IOCSTATUS_ALLOWED_CMD_BLOCK"},
    {0x000D, "MPI3_IOCSTATUS_SUPERVISOR_ONLY"},
    {0x001F, "MPI3_IOCSTATUS_FAILURE"},
    {0x0020, "MPI3_IOCSTATUS_CONFIG_INVALID_ACTION"},
    {0x0021, "MPI3_IOCSTATUS_CONFIG_INVALID_TYPE"},
    {0x0022, "MPI3_IOCSTATUS_CONFIG_INVALID_PAGE"},
    {0x0023, "MPI3_IOCSTATUS_CONFIG_INVALID_DATA"},
    {0x0024, "MPI3_IOCSTATUS_CONFIG_NO_DEFAULTS"},
    {0x0025, "MPI3_IOCSTATUS_CONFIG_CANT_COMMIT"},
    {0x0040, "MPI3_IOCSTATUS_SCSI_RECOVERED_ERROR"},
    {0x0041, "MPI3_IOCSTATUS_SCSI_TM_NOT_SUPPORTED"},
    {0x0042, "MPI3_IOCSTATUS_SCSI_INVALID_DEVHANDLE"},
    {0x0043, "MPI3_IOCSTATUS_SCSI_DEVICE_NOT_THERE"},
    {0x0044, "MPI3_IOCSTATUS_SCSI_DATA_OVERRUN"},
    {0x0045, "MPI3_IOCSTATUS_SCSI_DATA_UNDERRUN"},
    {0x0046, "MPI3_IOCSTATUS_SCSI_IO_DATA_ERROR"},
    {0x0047, "MPI3_IOCSTATUS_SCSI_PROTOCOL_ERROR"},
    {0x0048, "MPI3_IOCSTATUS_SCSI_TASK_TERMINATED"},
    {0x0049, "MPI3_IOCSTATUS_SCSI_RESIDUAL_MISMATCH"},
    {0x004A, "MPI3_IOCSTATUS_SCSI_TASK_MGMT_FAILED"},
    {0x004B, "MPI3_IOCSTATUS_SCSI_IOC_TERMINATED"},
    {0x004C, "MPI3_IOCSTATUS_SCSI_EXT_TERMINATED"},
    {0x004D, "MPI3_IOCSTATUS_EEDP_GUARD_ERROR"},
    {0x004E, "MPI3_IOCSTATUS_EEDP_REF_TAG_ERROR"},
    {0x004F, "MPI3_IOCSTATUS_EEDP_APP_TAG_ERROR"},
    {0x0062, "MPI3_IOCSTATUS_TARGET_INVALID_IO_INDEX"},
    {0x0063, "MPI3_IOCSTATUS_TARGET_ABORTED"},
    {0x0064, "MPI3_IOCSTATUS_TARGET_NO_CONN_RETRYABLE"},
    {0x0065, "MPI3_IOCSTATUS_TARGET_NO_CONNECTION"},
    {0x006A, "MPI3_IOCSTATUS_TARGET_XFER_COUNT_MISMATCH"},
    {0x006D, "MPI3_IOCSTATUS_TARGET_DATA_OFFSET_ERROR"},
    {0x006E, "MPI3_IOCSTATUS_TARGET_TOO_MUCH_WRITE_DATA"},
    {0x006F, "MPI3_IOCSTATUS_TARGET_IU_TOO_SHORT"},
    {0x0070, "MPI3_IOCSTATUS_TARGET_ACK_NAK_TIMEOUT"},
    {0x0071, "MPI3_IOCSTATUS_TARGET_NAK_RECEIVED"},
    {0x0090, "MPI3_IOCSTATUS_SAS_SMP_REQUEST_FAILED"},
    {0x0091, "MPI3_IOCSTATUS_SAS_SMP_DATA_OVERRUN"},
    {0x00A0, "MPI3_IOCSTATUS_DIAGNOSTIC_RELEASED"},
    {0x00B0, "MPI3_IOCSTATUS_CI_UNSUPPORTED"},
    {0x00B1, "MPI3_IOCSTATUS_CI_UPDATE_SEQUENCE"},
    {0x00B2, "MPI3_IOCSTATUS_CI_VALIDATION_FAILED"},
    {0x00B4, "MPI3_IOCSTATUS_CI_KEY_UPDATE_NOT_POSSIBLE"},
    {0x00B3, "MPI3_IOCSTATUS_CI_KEY_UPDATE_PENDING"},
    {0x00C0, "MPI3_IOCSTATUS_SECURITY_KEY_REQUIRED"},
    {0x00C1, "MPI3_IOCSTATUS_SECURITY_VIOLATION"},
    {0x0F00, "MPI3_IOCSTATUS_INVALID_QUEUE_ID"},
    {0x0F01, "MPI3_IOCSTATUS_INVALID_QUEUE_SIZE"},
    {0x0F02, "MPI3_IOCSTATUS_INVALID_MSIX_VECTOR"},
    {0x0F03, "MPI3_IOCSTATUS_INVALID_REPLY_QUEUE_ID"},
    {0x0F04, "MPI3_IOCSTATUS_INVALID_QUEUE_DELETION"},
};

const CodeKey IocLogInfoKeys[] = {
    {0x10403, "IOP_LOGINFO_CODE_CIDL_ACT_VALIDATE_FEATCHK_MIN_CHIP_REV"},
    {0x10404, "IOP_LOGINFO_CODE_CIDL_ACT_VALIDATE_FEATCHK_RUBYDRV"},
    {0x10405, "IOP_LOGINFO_CODE_CIDL_ACT_VALIDATE_FEATCHK_TOPOLOGY"},
    {0x10406, "IOP_LOGINFO_CODE_CIDL_ACT_VALIDATE_FEATCHK_NVME_SGLPRP_MIX"},
    {0x10407, "IOP_LOGINFO_CODE_CIDL_ACT_VALIDATE_FEATCHK_BGI"},
    {0x10408, "IOP_LOGINFO_CODE_CIDL_ACT_VALIDATE_FEATCHK_EKM_OVERINBAND"},
    {0x10409, "IOP_LOGINFO_CODE_CIDL_IMG_INCOMPATIBLE"},
    {0x10410, "IOP_LOGINFO_CODE_CIDL_DUPLICATE_COMPONENT"},
    {0x10411, "IOP_LOGINFO_CODE_CIDL_BAD_SIGNATURE_CHK"},
    {0x10412, "IOP_LOGINFO_CODE_CIDL_BAD_HEADER"},
    {0x10413, "IOP_LOGINFO_CODE_CIDL_TOTALSIZE_MISMATCH"},
    {0x10414, "IOP_LOGINFO_CODE_CIDL_BAD_OFFSET"},
    {0x10415, "IOP_LOGINFO_CODE_CIDL_SIGNATURE_MISMATCH"},
    {0x10416, "IOP_LOGINFO_CODE_CIDL_IMG_SIGNATURE_FAILURE"},
    {0x10417, "IOP_LOGINFO_CODE_CIDL_NO_DL_IN_PROG"},
    {0x10418, "IOP_LOGINFO_CODE_CIDL_FINAL_SIG_FAIL"},
    {0x10419, "IOP_LOGINFO_CODE_CIDL_SEGMENT_TOO_SMALL"},
    {0x1041A, "IOP_LOGINFO_CODE_CIDL_NO_FLASH_AVAILABLE"},
    {0x1041B, "IOP_LOGINFO_CODE_CIDL_NON_FLASH_NOT_SUPPORTED"},
    {0x1041C, "IOP_LOGINFO_CODE_CIDL_SIZE_MISMATCH"},
    {0x1041D, "IOP_LOGINFO_CODE_CIDL_NO_SECONDARY_OFFSET"},
    {0x1041E, "IOP_LOGINFO_CODE_CIDL_NO_SPACE"},
    {0x1041F, "IOP_LOGINFO_CODE_CIDL_UNKNOWN_ACTION"},
    {0x10420, "IOP_LOGINFO_CODE_CIDL_ACTIVATION_NOT_NEEDED"},
    {0x10421, "IOP_LOGINFO_CODE_CIDL_PINNED_CACHE"},
    {0x10422, "IOP_LOGINFO_CODE_CIDL_PINNED_WRITE_JOURNAL"},
    {0x10423, "IOP_LOGINFO_CODE_CIDL_OCE_INPROGRESS"},
    {0x10424, "IOP_LOGINFO_CODE_CIDL_ACT_VALIDATE_IMG_NOT_FOUND"},
    {0x10425, "IOP_LOGINFO_CODE_CIDL_ACT_VALIDATE_BAD_SIG"},
    {0x10426, "IOP_LOGINFO_CODE_CIDL_ACT_VALIDATE_BAD_TYPE"},
    {0x10427, "IOP_LOGINFO_CODE_CIDL_ACT_VALIDATE_BAD_SIZE"},
    {0x10428, "IOP_LOGINFO_CODE_CIDL_ACT_VALIDATE_BAD_CRC"},
    {0x10429, "IOP_LOGINFO_CODE_CIDL_ACT_VALIDATE_BAD_CHK"},
    {0x1042A, "IOP_LOGINFO_CODE_CIDL_ACT_VALIDATE_RMC_MISMATCH"},
    {0x1042B, "IOP_LOGINFO_CODE_CIDL_ACT_VALIDATE_ETP_MISMATCH"},
    {0x1042C, "IOP_LOGINFO_CODE_CIDL_ACT_VALIDATE_AUTH_FAIL"},
    {0x1042D, "IOP_LOGINFO_CODE_CIDL_ACT_VALIDATE_AUTH_NOEFUSE"},
    {0x1042E, "IOP_LOGINFO_CODE_CIDL_ACT_VALIDATE_NOT_SIGNED"},
    {0x1042F, "IOP_LOGINFO_CODE_CIDL_ACT_VALIDATE_SBLIB_HEAP"},
    {0x10430, "IOP_LOGINFO_CODE_CIDL_ACT_VALIDATE_AUTH_EMBED"},
    {0x10431, "IOP_LOGINFO_CODE_CIDL_ACT_VALIDATE_KEY_MISMATCH1"},
    {0x10432, "IOP_LOGINFO_CODE_CIDL_ACT_VALIDATE_KEY_MISMATCH2"},
    {0x10433, "IOP_LOGINFO_CODE_CIDL_HCB_OFFLINE_ONLY"},
    {0x10434, "IOP_LOGINFO_CODE_CIDL_ACT_VALIDATE_PKGVAL_APP_BSP"},
    {0x10435, "IOP_LOGINFO_CODE_CIDL_ACT_VALIDATE_PKGVAL_BIOS"},
    {0x10436, "IOP_LOGINFO_CODE_CIDL_NOT_FMC_IMAGE"},
    {0x10437, "IOP_LOGINFO_CODE_CIDL_NON_FLASH_NO_ACTIVATE"},
    {0x10438, "IOP_LOGINFO_CODE_CIDL_FLASH_NOT_SUPPORTED"},
    {0x10439, "IOP_LOGINFO_CODE_CIDL_SPD_WRITE_FAILURE"},
    {0x1043A, "IOP_LOGINFO_CODE_CIDL_ACT_PROGRAM_IMG_BAD_CRC"},
    {0x1043B, "IOP_LOGINFO_CODE_CIDL_ACT_PROGRAM_IMG_COMM_ERR"},
    {0x1043C, "IOP_LOGINFO_CODE_CIDL_ACT_PROGRAM_IMG_UNKNOWN"},
    {0x1043D, "IOP_LOGINFO_CODE_CIDL_ACT_PROGRAM_IMG_FAILED"},
    {0x1043E, "IOP_LOGINFO_CODE_CIDL_ACT_VALIDATE_UNKNOWN_MANF"},
    {0x1043F, "IOP_LOGINFO_CODE_CIDL_ACT_VALIDATE_MANF_MISMATCH"},
    {0x10440, "IOP_LOGINFO_CODE_CIDL_ACT_VALIDATE_MANF_MISS_IMG"},
    {0x10441, "IOP_LOGINFO_CODE_CIDL_ACT_VALIDATE_BOARD_MISMATCH"},
    {0x10442, "IOP_LOGINFO_CODE_CIDL_ACT_VALIDATE_NOT_COMPAT"},
    {0x10443, "IOP_LOGINFO_CODE_CIDL_ACT_OFFLINE_REQUIRED"},
    {0x10444, "IOP_LOGINFO_CODE_CIDL_ACT_OFFLINE_PENDING"},
    {0x10445, "IOP_LOGINFO_CODE_CIDL_ACT_OFFLINE_NOT_PENDING"},
    {0x10446, "IOP_LOGINFO_CODE_CIDL_IMAGE_REPAIR_IN_PROGRESS"},
    {0x10447, "IOP_LOGINFO_CODE_CIDL_ACT_VALIDATE_EFUSE_FULL"},
    {0x10448, "IOP_LOGINFO_CODE_CIDL_ACT_VALIDATE_NON_GCA"},
    {0x10449, "IOP_LOGINFO_CODE_CIDL_ACT_VALIDATE_FEATCHK_SANITIZE_SUPPORT"},
    {0x1044A, "IOP_LOGINFO_CODE_CIDL_ACT_VALIDATE_FEATCHK_SED_PASSTHROUGH"},
    {0x1044B, "IOP_LOGINFO_CODE_CIDL_ACT_VALIDATE_FEATCHK_WSUNMAP_SUPPORT"},
    {0x1044C, "IOP_LOGINFO_CODE_CIDL_ACT_VALIDATE_SVN_IMAGE_AUTH_FAIL"},
    {0x1044D, "IOP_LOGINFO_CODE_CIDL_ACT_VALIDATE_SVN_SOTP_AUTH_FAIL"},
    {0x1044E, "IOP_LOGINFO_CODE_CIDL_ACT_VALIDATE_FEATCHK_SMR_SUPPORT"},
    {0x1044F, "IOP_LOGINFO_CODE_CIDL_ACT_VALIDATE_FEATCHK_LD_ERASE_RESUME_FIX_SUPPORT"},
};

const char* const FirmwareVersionCheckText =
    "FIRMWARE VERSION CHECK FAILURE : Download validation - The update is not allowed because of version mismatch. "
    "Min version:";
const std::uint32_t LOG_INFO_VALID = 0x8000;
const std::uint32_t DOWNLOAD_VERSION_MISMATCH = 0x10492;
const std::uint32_t FIRMWARE_VERSION_CHECK = 0x5373073;

template <std::size_t N>
const char* keyOf(const CodeKey (&table)[N], std::uint32_t code)
{
    for (const CodeKey& row : table)
        if (row.code == code) return row.key;
    return nullptr;
}

std::uint32_t field(const __ERROR_PARAMS* error, const records::Field& f) { return std::uint32_t(get(error->status, f)); }

std::string firstText(const json::Array& texts)
{
    return !texts.Empty() && texts[0].is<json::String>() ? static_cast<const json::String&>(texts[0]).Value()
                                                         : std::string();
}

}  // namespace

const char* const DownloadVersionMismatchText =
    "Component Image download complete. Offline activation failed-IOC Status: The IOC has detected an error during "
    "Component Image validation. Download validation - The update is not allowed because of version mismatch. Min "
    "version:";
const char* const MinimumVersionText = " (8.18.0)";

int FirmwareFailuresParser::IgnoreStatusParser(__ERROR_PARAMS* error, json::Array& texts)
{
    append(texts, "Ignore extented status");
    error->statusCode = 0;
    return 0;
}

int FirmwareFailuresParser::HandleIOCStatus(__ERROR_PARAMS* error, json::Array& texts)
{
    const std::uint32_t s = field(error, block::iocStatus) & 0x7FFF;
    const char* key = keyOf(IocStatusKeys, s);
    append(texts, key != nullptr ? text(key) : "The error returned is " + dec(s));
    error->statusCode = s;
    utils::formatted_log_t(EVERYTHING, "FirmwareFailuresParser::HandleIOCStatus Exit errorToReturn %1%") %
        error->statusCode;
    return 0;
}

int FirmwareFailuresParser::HandleIOCInfo(__ERROR_PARAMS* error, json::Array& texts)
{
    if ((field(error, block::iocStatus) & LOG_INFO_VALID) == 0) return 0;
    const std::uint32_t info = field(error, block::iocLogInfo);
    const std::uint32_t type = info >> 28, code = info & 0x0FFFFFFF;
    char line[96];
    std::snprintf(line, sizeof line, "FWErrorHandler::HandleIOCInfo Debug - IOCLoginfo: 0x%x, logInfoType: 0x%x", info,
                  type);
    utils::formatted_log_t(DEBUG, "%1%") % line;
    const char* key = type == 3 ? keyOf(IocLogInfoKeys, code) : nullptr;
    if (type == 3 && code == DOWNLOAD_VERSION_MISMATCH)
        append(texts, std::string(DownloadVersionMismatchText) + MinimumVersionText);
    else if (key != nullptr)
        append(texts, text(key));
    else if (type == 8 && code == FIRMWARE_VERSION_CHECK)
        append(texts, std::string(FirmwareVersionCheckText) + MinimumVersionText);
    else
        append(texts, " IOCLogInfo:" + hex(info));
    return 0;
}

int FirmwareFailuresParser::NoTaskStatusParser(__ERROR_PARAMS* error, json::Array& texts)
{
    HandleIOCStatus(error, texts);
    const std::string first = error->statusCode != 0 ? firstText(texts) : std::string();
    texts.Clear();
    HandleIOCInfo(error, texts);
    const std::string message = texts.Empty() ? first : first + " " + firstText(texts);
    texts.Clear();
    append(texts, message);
    return 0;
}

int FirmwareFailuresParser::ScsiStatusParser(__ERROR_PARAMS* error, json::Array& texts)
{
    const std::uint32_t opcode = field(error, command_detail::opcode);
    const std::uint16_t state = std::uint16_t(field(error, block::scsiState));
    const std::uint16_t status = std::uint16_t(field(error, block::scsiStatus));
    const std::uint32_t senseLength = field(error, block::senseLength);
    utils::formatted_log_t(DEBUG, "FirmwareFailuresParser::ScsiStatusParser - SCSI Opcode:%1% SCSIState:%2% "
                                  "SCSIStatus:%3% senseDataLength:%4%") %
        opcode % state % status % senseLength;
    error->statusCode = status;
    if (state == 0 && status == 0) return 0;
    setSCSIStatusErrorMsg(status, state, texts);
    if (status == 2 && senseLength != 0) {
        const unsigned char* s = error->status + block::senseData.offset;
        const unsigned format = s[0] & 0x7F;
        unsigned key = 5, asc = 0x20, ascq = 0;
        if (format == 0x70 || format == 0x71) {
            key = s[2] & 0x0F;
            asc = s[12];
            ascq = s[13];
        } else if (format == 0x72 || format == 0x73) {
            key = s[1] & 0x0F;
            asc = s[2];
            ascq = s[3];
        }
        utils::formatted_log_t(DEBUG, "SenseFormat:%1% SenseKey:%2% ASC:%3% ASCQ:%4%") % format % key % asc % ascq;
        const std::string sense = "(SenseFormat:" + dec(format) + "; SenseKey:" + dec(key) + "; ASC:" + dec(asc) +
                                  "; ASCQ:" + dec(ascq) + ")";
        append(texts, sense);
        utils::formatted_log_t(DEBUG, "FirmwareFailuresParser::ScsiStatusParser Exit with message %1%") % sense;
    }
    return 0;
}

void FirmwareFailuresParser::setSCSIStatusErrorMsg(std::uint16_t scsiStatus, std::uint16_t scsiState,
                                                   json::Array& texts)
{
    if (scsiStatus >= 1 && scsiStatus <= 64)
        for (const CodeKey& row : ScsiStatusKeys)
            if (row.code == scsiStatus) append(texts, text(row.key));
    if (scsiState >= 1 && scsiState <= 16)
        for (const CodeKey& row : ScsiStateKeys)
            if (row.code == scsiState) append(texts, text(row.key));
}

int FirmwareFailuresParser::NvmeStatusParser(__ERROR_PARAMS* error, json::Array&)
{
    utils::formatted_log_t(DEBUG, "FirmwareFailuresParser::NvmeStatusParser Exit with message %1%") %
        ("NVMe opcode: " + dec(field(error, command_detail::opcode)) +
         "; errorResponseCount: " + dec(field(error, block::nvmeErrorCount)));
    return 0;
}

int FirmwareFailuresParser::PelStatusParser(__ERROR_PARAMS* error, json::Array&)
{
    error->statusCode = field(error, command_detail::pelLogStatus);
    utils::formatted_log_t(DEBUG, "FirmwareFailuresParser::PelStatusParser Exit with message %1%") %
        ("PELogStatus: " + dec(error->statusCode));
    return 0;
}

int FirmwareFailuresParser::DownloadCIStatusParser(__ERROR_PARAMS* error, json::Array& texts)
{
    if (field(error, block::returnCode) != 0)
        NoTaskStatusParser(error, texts);
    else
        HandleIOCInfo(error, texts);
    const std::uint32_t flags = field(error, command_detail::downloadFlags);
    utils::formatted_log_t(DEBUG, "FirmwareFailuresParser::DownloadCIStatusParser Exit with message %1%") %
        ("compatible: " + dec(flags & 1) + "; activationStatus: " + dec((flags >> 1) & 7) +
         "; downloadInProgress: " + dec((flags >> 7) & 1) + "; cacheDirty : " +
         dec(field(error, command_detail::cacheDirty)) + "; pendingCount : " +
         dec(field(error, command_detail::pendingCount)));
    return 0;
}

}  // namespace plugins
