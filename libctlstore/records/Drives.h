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
constexpr Field deviceType = u8(165, "deviceType");  // SCSI peripheral device type
constexpr Field mediaErrorCount = u32(168, "mediaErrorCount");
constexpr Field otherErrorCount = u32(172, "otherErrorCount");
constexpr Field predictiveFailCount = u32(176, "predictiveFailCount");
constexpr Field fwState = u16(184, "fwState");
constexpr Field ddfType = u16(188, "ddfType");
constexpr Field ddfInVD = bits(ddfType, 1, 1, "inVD");
constexpr Field ddfGlobalSpare = bits(ddfType, 2, 1, "isGlobalSpare");
constexpr Field ddfSpare = bits(ddfType, 3, 1, "isSpare");
constexpr Field ddfForeign = bits(ddfType, 4, 1, "foreign");
// Also read as the high nibble of byte 189 (the drive kind code).
constexpr Field ddfInterface = bits(ddfType, 12, 4, "intf");
constexpr Field pathCount = u8(192, "pathCount");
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
constexpr Field progressRebuild = u32(264, "progInfo.rebuild");
constexpr Field progressPatrol = u32(268, "progInfo.patrol");
constexpr Field progressClear = u32(272, "progInfo.clear");
constexpr Field progressPaused = u8(276, "progInfo.paused");
constexpr Field powerState = u8(358, "powerState");  // 0 spun up, 1 spun down
constexpr Field temperature = u8(402, "temperature");  // degrees Celsius, 255 unknown
constexpr Field userDataBlockSize = u16(404, "userDataBlockSize");
constexpr Field FIELDS[] = {deviceId,        sequenceNumber,    vendorId,         productId,
                            productRevLevel, serialNumber,      deviceType,       mediaErrorCount,
                            otherErrorCount, predictiveFailCount, fwState,        ddfInVD,
                            ddfGlobalSpare,  ddfSpare,          ddfForeign,       ddfInterface,
                            pathCount,       sasAddress0,       rawBlocks,        nonCoercedBlocks,
                            coercedBlocks,   enclDeviceId,      enclIndex,        slotNumber,
                            progressActive,  progressRebuild,   progressPatrol,   progressClear,
                            progressPaused,  powerState,        temperature,      userDataBlockSize};
static_assert(wellFormed(FIELDS, SIZE), "_QX_PD_INFO");
}  // namespace qx_pd_info

// _QX_PD_PROGRESS (DCMD GET_PD_PROGRESS, 2/7); also embedded in _QX_PD_INFO at
// 260. A progress word is u16 progress (0 to 65535) + u16 elapsed seconds.
namespace qx_pd_progress {
constexpr std::uint32_t SIZE = 32;
constexpr Field active = u8(0, "active");  // 0x01 rebuild, 0x02 patrol, 0x04 clear, 0x08 copyback, 0x10 erase, 0x40 sanitize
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
constexpr Field pageCode = u8(0, "pageCode");          // 0x0D
constexpr Field pageLength = u8(3, "pageLength");      // low byte of the big-endian length
constexpr Field parameterControl = u8(6, "parameterControl");
constexpr Field parameterLength = u8(7, "parameterLength");
constexpr Field temperature = u8(9, "temperature");
constexpr Field FIELDS[] = {pageCode, pageLength, parameterControl, parameterLength, temperature};
static_assert(wellFormed(FIELDS, SIZE), "SCSI temperature log page");
}  // namespace log_sense_temperature_scsi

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
