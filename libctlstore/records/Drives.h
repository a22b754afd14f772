#pragma once
// Physical-drive records of the older generation: the drive list, the
// drive information and its progress record, and what a drive answers to
// the SCSI commands sent through the pass-through frame.

#include "libctlstore/records/Field.h"

namespace records {

// Physical-drive list (1/4, DCMD GET_PD_LIST): read first with 4 (DCMD) or
// 32 bytes (library), then whole.
namespace qx_pd_list {
constexpr std::uint32_t HEADER_SIZE = 8;
constexpr std::uint32_t ENTRY_SIZE = 24;
constexpr Field totalSize = u32(0, "size");
constexpr Field count = u32(4, "count");
constexpr Field FIELDS[] = {totalSize, count};
static_assert(wellFormed(FIELDS, HEADER_SIZE), "physical-drive list header");
constexpr std::uint32_t entryOffset(std::uint32_t index) { return HEADER_SIZE + ENTRY_SIZE * index; }
namespace entry {
constexpr Field deviceId = u16(0, "deviceId");
constexpr Field enclDeviceId = u16(2, "enclDeviceId");
constexpr Field enclConnectorIndex = u8(5, "enclConnectorIndex");  // the slot of a drive
constexpr Field deviceType = u8(6, "deviceType");
constexpr Field sasAddress = u64(8, "sasAddress");
constexpr Field FIELDS[] = {deviceId, enclDeviceId, enclConnectorIndex, deviceType, sasAddress};
static_assert(wellFormed(FIELDS, ENTRY_SIZE), "physical-drive list entry");
}  // namespace entry
}  // namespace qx_pd_list

// _QX_PD_INFO: a physical drive's information (slot 73).
namespace qx_pd_info {
constexpr std::uint32_t SIZE = 512;
constexpr Field deviceId = u16(0, "deviceId");
constexpr Field sequenceNumber = u16(2, "sequenceNumber");
constexpr Field vendorId = bytes(12, 8, "vendorId");
constexpr Field productId = bytes(20, 16, "productId");
constexpr Field productRevLevel = bytes(36, 4, "productRevLevel");
constexpr Field serialNumber = bytes(40, 20, "serialNumber");
// Not 0 when the drive may not be configured.
constexpr Field notSupported = u8(164, "notSupported");
constexpr Field deviceType = u8(165, "deviceType");  // SCSI peripheral device type
constexpr Field mediaErrorCount = u32(168, "mediaErrorCount");
constexpr Field otherErrorCount = u32(172, "otherErrorCount");
constexpr Field predictiveFailCount = u32(176, "predictiveFailCount");
constexpr Field fwState = u16(184, "fwState");
constexpr Field notCertified = u8(186, "notCertified");
constexpr Field ddfType = u16(188, "ddfType");
constexpr Field ddfInVD = bits(ddfType, 1, 1, "inVD");
constexpr Field ddfGlobalSpare = bits(ddfType, 2, 1, "isGlobalSpare");
constexpr Field ddfSpare = bits(ddfType, 3, 1, "isSpare");
constexpr Field ddfForeign = bits(ddfType, 4, 1, "foreign");
// Also read as the high nibble of byte 189 (the drive kind code).
constexpr Field ddfInterface = bits(ddfType, 12, 4, "intf");
constexpr Field pathCount = u8(192, "pathCount");
// 0xFF when the drive has no connector or no slot on its path.
constexpr Field connectedPortBitmap = u8(194, "connectedPortBitmap");
constexpr Field connectedPortNumbers = u8(195, "connectedPortNumbers");
constexpr Field sasAddress0 = u64(200, "sasAddress0");
constexpr Field rawBlocks = u64(232, "rawBlocks");
constexpr Field nonCoercedBlocks = u64(240, "nonCoercedBlocks");
constexpr Field coercedBlocks = u64(248, "coercedBlocks");
constexpr Field enclDeviceId = u16(256, "enclDeviceId");  // 0xFFFF: directly attached
constexpr Field enclIndex = u8(258, "enclIndex");
constexpr Field slotNumber = u8(259, "slotNumber");
// The drive's progress record (_QX_PD_PROGRESS layout) is embedded here.
constexpr std::uint32_t PROGRESS_OFFSET = 260;
constexpr Field progressActive = u8(260, "progInfo.active");
// A drive being cleared or its copyback running is not configurable.
constexpr Field progressClearing = bits(progressActive, 2, 1, "progInfo.active.clear");
constexpr Field progressCopyback = bits(progressActive, 4, 1, "progInfo.active.copyBack");
constexpr Field progressRebuild = u32(264, "progInfo.rebuild");
constexpr Field progressPatrol = u32(268, "progInfo.patrol");
constexpr Field progressClear = u32(272, "progInfo.clear");
constexpr Field progressPaused = u8(276, "progInfo.paused");
constexpr Field powerState = u8(358, "powerState");    // 0 spun up, 1 spun down
constexpr Field enclPartnerDeviceId = u16(366, "enclPartnerDeviceId");  // 0xFFFF: no second path
constexpr Field temperature = u8(402, "temperature");  // degrees Celsius, 255 unknown
constexpr Field userDataBlockSize = u16(404, "userDataBlockSize");
constexpr Field properties409 = u8(409, "properties");
constexpr Field ineligibleForLd = bits(properties409, 2, 1, "ineligibleForLd");
// Set for an EPD or JBOD drive of the configuration.
constexpr Field isEPD = bits(properties409, 7, 1, "isEPD");
constexpr Field FIELDS[] = {deviceId,        sequenceNumber,   vendorId,        productId,       productRevLevel,
                            serialNumber,    deviceType,       mediaErrorCount, otherErrorCount, predictiveFailCount,
                            fwState,         ddfInVD,          ddfGlobalSpare,  ddfSpare,        ddfForeign,
                            ddfInterface,    pathCount,        sasAddress0,     rawBlocks,       nonCoercedBlocks,
                            coercedBlocks,   enclDeviceId,     enclIndex,       slotNumber,      progressActive,
                            progressRebuild, progressPatrol,   progressClear,   progressPaused,  powerState,
                            temperature,     userDataBlockSize, notSupported,  notCertified,    connectedPortBitmap,
                            connectedPortNumbers, enclPartnerDeviceId, ineligibleForLd, isEPD};
static_assert(wellFormed(FIELDS, SIZE), "_QX_PD_INFO");
}  // namespace qx_pd_info

// _QX_PD_PROGRESS (DCMD GET_PD_PROGRESS, 2/7); also embedded in _QX_PD_INFO at
// 260. A progress word is u16 progress (0 to 65535) + u16 elapsed seconds.
namespace qx_pd_progress {
constexpr std::uint32_t SIZE = 32;
constexpr Field active =
    u8(0, "active");  // 0x01 rebuild, 0x02 patrol, 0x04 clear, 0x08 copyback, 0x10 erase, 0x40 sanitize
constexpr Field rebuild = u32(4, "rebuild");  // also copyback
constexpr Field patrol = u32(8, "patrol");
constexpr Field clear = u32(12, "clear");  // also erase and sanitize
constexpr Field paused = u8(16, "paused");
constexpr Field FIELDS[] = {active, rebuild, patrol, clear, paused};
static_assert(wellFormed(FIELDS, SIZE), "_QX_PD_PROGRESS");
}  // namespace qx_pd_progress

// Standard INQUIRY data of a drive.
namespace scsi_inquiry {
constexpr std::uint32_t SIZE = 36;
constexpr Field peripheralDeviceType = u8(0, "peripheralDeviceType");  // low 5 bits
constexpr Field vendorId = bytes(8, 8, "vendorId");
constexpr Field productId = bytes(16, 16, "productId");
constexpr Field productRevision = bytes(32, 4, "productRevision");
constexpr Field FIELDS[] = {peripheralDeviceType, vendorId, productId, productRevision};
static_assert(wellFormed(FIELDS, SIZE), "standard INQUIRY data");
}  // namespace scsi_inquiry

// LOG SENSE page 0x0D (temperature) of a drive.
namespace log_sense_temperature {
constexpr std::uint32_t SIZE = 16;
constexpr std::uint8_t PAGE_CODE = 0x0D;
constexpr Field pageCode = u8(0, "pageCode");  // 0x2F in the answers the command layer reads
constexpr Field temperature = u8(10, "temperature");
constexpr Field FIELDS[] = {pageCode, temperature};
static_assert(wellFormed(FIELDS, SIZE), "temperature log page");
}  // namespace log_sense_temperature

// The same page as SCSI drives answer it: the page header, then the
// temperature parameter (code 0, one value byte).
namespace log_sense_temperature_scsi {
constexpr std::uint32_t SIZE = 16;
constexpr Field pageCode = u8(0, "pageCode");      // 0x0D
constexpr Field pageLength = u8(3, "pageLength");  // low byte of the big-endian length
constexpr Field parameterControl = u8(6, "parameterControl");
constexpr Field parameterLength = u8(7, "parameterLength");
constexpr Field temperature = u8(9, "temperature");
constexpr Field FIELDS[] = {pageCode, pageLength, parameterControl, parameterLength, temperature};
static_assert(wellFormed(FIELDS, SIZE), "SCSI temperature log page");
}  // namespace log_sense_temperature_scsi
// Disk labels the operating-system probes read: the MBR in block 0 and the
// GPT header in block 1 with its partition entry array.
namespace disk_label {
constexpr std::uint32_t MBR_ENTRIES_OFFSET = 446;
constexpr std::uint32_t MBR_ENTRY_SIZE = 16;
constexpr std::uint32_t MBR_ENTRY_COUNT = 4;
constexpr Field mbrSignature = u16(510, "signature");  // 0xAA55
constexpr std::uint16_t MBR_SIGNATURE = 0xAA55;
namespace mbr_entry {
constexpr Field status = u8(0, "status");  // 0x80 bootable
constexpr Field type = u8(4, "type");      // 0xEE protective: a GPT disk
constexpr Field startBlock = u32(8, "startBlock");
constexpr Field blockCount = u32(12, "blockCount");
constexpr Field FIELDS[] = {status, type, startBlock, blockCount};
static_assert(wellFormed(FIELDS, MBR_ENTRY_SIZE), "MBR partition entry");
}  // namespace mbr_entry
constexpr std::uint8_t MBR_BOOTABLE = 0x80;
constexpr std::uint8_t MBR_PROTECTIVE = 0xEE;
constexpr Field gptSignature = bytes(0, 8, "signature");  // "EFI PART"
constexpr Field gptEntriesBlock = u64(72, "partitionEntryLBA");
constexpr Field gptEntryCount = u32(80, "numberOfPartitionEntries");
constexpr std::uint32_t GPT_ENTRY_SIZE = 128;
namespace gpt_entry {
constexpr Field typeGuid = bytes(0, 16, "partitionTypeGUID");
constexpr Field firstBlock = u64(32, "startingLBA");
constexpr Field lastBlock = u64(40, "endingLBA");
constexpr Field FIELDS[] = {typeGuid, firstBlock, lastBlock};
static_assert(wellFormed(FIELDS, GPT_ENTRY_SIZE), "GPT partition entry");
}  // namespace gpt_entry
}  // namespace disk_label
// Drive records passed through whole.
namespace pd_records {
constexpr std::uint32_t VPD_PAGE = 256;
constexpr std::uint32_t SMART = 32;
constexpr std::uint32_t DD_INFO = 22;
constexpr std::uint32_t SSD_INFO = 20;
constexpr std::uint32_t NVME_RECOVERY = 16;
constexpr std::uint32_t VPD_PAGE_LIST = 32;
constexpr std::uint32_t ATA_IDENTIFY = 512;
constexpr std::uint32_t DEDICATED_SPARE_DATA = 33;  // a count, then up to 16 array references
constexpr std::uint32_t MAX_SPARE_ARRAYS = 16;
}  // namespace pd_records
// The failed-NVMe list (DCMD 0x0C050000): its total size and count first.
namespace qx_failed_nvme_list {
constexpr std::uint32_t FIRST_READ = 32;
constexpr Field totalSize = u16(0, "size");
constexpr Field count = u16(2, "count");
constexpr Field FIELDS[] = {totalSize, count};
static_assert(wellFormed(FIELDS, FIRST_READ), "failed-NVMe list header");
}  // namespace qx_failed_nvme_list
// The NVMe pass-through frame (6/4) carrying an Identify Controller.
namespace nvme_frame {
constexpr std::uint32_t SIZE = 4324;
constexpr std::uint32_t ANSWER_OFFSET = 228;
constexpr std::uint32_t ANSWER_SIZE = 4096;
constexpr Field deviceId = u16(0, "deviceId");
constexpr Field kind = u8(2, "kind");
constexpr Field timeout = u16(6, "timeout");
constexpr Field word8 = u16(8, "word8");
constexpr Field opcode = u8(10, "opcode");  // 6: Identify
constexpr Field cns = u8(50, "cns");        // 1: the controller structure
constexpr Field flags = u32(138, "flags");
constexpr Field dataLength = u32(224, "dataLength");
constexpr Field FIELDS[] = {deviceId, kind, timeout, word8, opcode, cns, flags, dataLength};
static_assert(wellFormed(FIELDS, ANSWER_OFFSET), "NVMe pass-through frame");
// Identify Controller fields, relative to the answer.
constexpr Field vendorId = u16(0, "vid");
constexpr Field serialNumber = bytes(4, 20, "sn");
constexpr Field modelNumber = bytes(24, 40, "mn");
constexpr Field firmwareRevision = bytes(64, 8, "fr");
}  // namespace nvme_frame
// The NVMe identity record slot 220 fills for its caller.
namespace nvme_identity {
constexpr std::uint32_t SIZE = 74;
constexpr Field vendorId = u16(0, "vendorId");
constexpr Field serialNumber = bytes(4, 20, "serialNumber");
constexpr Field modelNumber = bytes(24, 40, "modelNumber");
constexpr Field firmwareRevision = bytes(64, 8, "firmwareRevision");
constexpr Field terminator = u8(73, "end");
constexpr Field FIELDS[] = {vendorId, serialNumber, modelNumber, firmwareRevision, terminator};
static_assert(wellFormed(FIELDS, SIZE), "NVMe identity record");
}  // namespace nvme_identity

}  // namespace records

// The records under the command library's C names: byte blocks, read and
// written through the fields above.
struct _QX_PD_INFO {
    unsigned char bytes[records::qx_pd_info::SIZE];
};
struct _QX_PD_PROGRESS {
    unsigned char bytes[records::qx_pd_progress::SIZE];
};
static_assert(sizeof(_QX_PD_INFO) == 512 && sizeof(_QX_PD_PROGRESS) == 32, "drive record sizes");
