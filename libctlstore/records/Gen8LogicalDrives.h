#pragma once
// The Gen8 logical-drive records beyond what the health and configuration
// code reads of them: the drive's layout, state and policies in its
// parameters and properties records, its size, the operations the firmware
// allows on it now, the progress of the running ones, its erase kinds, and
// the records an erase or an expansion sends. Offsets count from the start
// of a record (a list element carries its own 8-byte header), little-endian.
// The namespaces of Gen8.h that hold part of a record are reopened here.

#include "libctlstore/records/Field.h"
#include "libctlstore/records/Gen8.h"

namespace records {

namespace qx8_ctrl_static_info {
// Logical-drive operations may be suspended and resumed.
constexpr Field supportSuspendResumeBGops = bits(adapterOperations127, 1, 1, "supportSuspendResumeBGops");
// Drive-count limits of a drive group per RAID level: bits 0-3 the
// smallest, bits 4-15 the largest number of drives. RAID 0, 5, 6, 50 and
// 60 are the pdsForRaid words above; RAID 10's limit for a new group is
// read here.
constexpr Field pdLimitsRaid10 = u16(194, "pdLimitsRaid10");
constexpr Field LOGICAL_DRIVE_FIELDS[] = {supportSuspendResumeBGops, pdsForRaid0,  pdsForRaid5, pdsForRaid6,
                                          pdLimitsRaid10,            pdsForRaid50, pdsForRaid60};
static_assert(wellFormed(LOGICAL_DRIVE_FIELDS, SIZE), "QX8_CTRL_STATIC_INFO logical-drive fields");
}  // namespace qx8_ctrl_static_info

// QX8_LD_INFO, and the elements of the configuration's QX8_LD_INFO_ARRAY
// (the same layout).
namespace qx8_ld_info {
constexpr Field blockSize = u16(14, "blockSize");  // 0 and 512 both mean 512
constexpr Field sizeInBlocks = u64(16, "sizeInBlocks");
constexpr Field ALL_FIELDS[] = {reference, mapReference, blockSize, sizeInBlocks};
static_assert(wellFormed(ALL_FIELDS, SIZE), "QX8_LD_INFO");
}  // namespace qx8_ld_info

namespace qx8_ld_parameters {
constexpr Field primaryRaidLevel = u8(12, "primaryRaidLevel");      // 0, 1, 5, 6, 17, 23
constexpr Field raidLevelQualifier = u8(13, "raidLevelQualifier");  // with 17: 0 RAID 10, 1 RAID 1-EC
constexpr Field stripeSize = u8(15, "stripeSize");  // n: ((1 << (n & 31)) >> 1) KB
constexpr Field startBlock = u64(16, "startBlock");
constexpr Field numBlocks = u64(24, "numBlocks");  // on each member drive
constexpr Field numDrives = u16(32, "numDrives");  // per span
constexpr Field spanDepth = u8(34, "spanDepth");
constexpr Field encryptionType = u8(36, "encryptionType");                // 0 none, 1 FDE, 2 controller
constexpr Field powerSavingCapability = u8(37, "powerSavingCapability");  // 2 default, 4 T10
constexpr Field currentCachePolicy = u8(39, "currentCachePolicy");
constexpr Field currentPowerSavingPolicy = u8(40, "currentPowerSavingPolicy");
constexpr Field accessPolicyStatus = u16(42, "accessPolicyStatus");  // 1 with policy 2: cache preserved
constexpr Field lastInitType = bits(u8(44, "status44"), 0, 2, "lastInitType");  // 0 none, 1 fast, 2 full
constexpr Field consistent = bits(u8(44, "status44"), 2, 1, "consistent");
constexpr Field cachePinned = bits(u8(44, "status44"), 4, 1, "cachePinned");
constexpr Field badBlocksExist = bits(u8(44, "status44"), 5, 1, "badBlocksExist");
constexpr Field notReady = bits(u8(44, "status44"), 6, 1, "notReady");
constexpr Field scsiUnmapEnabled = bits(u8(48, "status48"), 2, 1, "scsiUnmapEnabled");
constexpr Field scsiWsUnmapEnabled = bits(u8(48, "status48"), 3, 1, "scsiWsUnmapEnabled");
constexpr Field pdSglType = bits(u8(49, "status49"), 4, 2, "pdSglType");  // 0 none, 1 NVMe PRP, 2 NVMe SGL
constexpr Field controllerFunctionId = u8(53, "controllerFunctionId");
constexpr Field hostNsid = u32(56, "hostNsid");
constexpr Field ALL_FIELDS[] = {targetId,
                                state,
                                accessPolicy,
                                primaryRaidLevel,
                                raidLevelQualifier,
                                stripeSize,
                                startBlock,
                                numBlocks,
                                numDrives,
                                spanDepth,
                                encryptionType,
                                powerSavingCapability,
                                currentCachePolicy,
                                currentPowerSavingPolicy,
                                accessPolicyStatus,
                                lastInitType,
                                consistent,
                                cachePinned,
                                badBlocksExist,
                                notReady,
                                scsiUnmapEnabled,
                                scsiWsUnmapEnabled,
                                pdSglType,
                                controllerFunctionId,
                                hostNsid};
static_assert(wellFormed(ALL_FIELDS, SIZE), "QX8_LD_PARAMETERS");
}  // namespace qx8_ld_parameters

// QX8_LD_PROPERTIES: what may be changed on a logical drive. The read
// answers three: the current record, a second one, and the modifiable one
// (a field that is not 0 may be changed). The write sends one whole.
namespace qx8_ld_properties {
constexpr std::uint32_t SIZE = 40;
constexpr Field name = bytes(12, 16, "name");  // at most 15 characters and a NUL
constexpr std::uint32_t NAME_LENGTH = 15;
// Read code (bit 2: read-ahead) or-ed with the write code (bits 0-1; 17 is
// forced write-back with bit 4) and the I/O code (96 cached).
constexpr Field cachePolicy = u8(28, "cachePolicy");
constexpr Field diskCachePolicy = u8(29, "diskCachePolicy");  // 0 unchanged, 1 enabled, 2 disabled
constexpr Field powerSavingPolicy = u8(30, "powerSavingPolicy");
constexpr Field noBGI = u8(31, "noBGI");
constexpr Field unmapEnabled = bits(u8(36, "unmap36"), 0, 1, "unmapEnabled");
constexpr Field wsUnmapEnabled = bits(u8(36, "unmap36"), 1, 1, "wsUnmapEnabled");
constexpr Field FIELDS[] = {name, cachePolicy, diskCachePolicy, powerSavingPolicy, noBGI, unmapEnabled, wsUnmapEnabled};
static_assert(wellFormed(FIELDS, SIZE), "QX8_LD_PROPERTIES");
}  // namespace qx8_ld_properties

// QX8_LD_ALLOWED_OPS: what the firmware allows on the drive now, and the
// reference the operation commands take.
namespace qx8_ld_allowed_ops {
constexpr std::uint32_t SIZE = 16;
constexpr Field ldRef = u32(8, "ldRef");
constexpr Field startFastInit = bits(u8(12, "allowed12"), 0, 1, "startFastInit");
constexpr Field startFullInit = bits(u8(12, "allowed12"), 1, 1, "startFullInit");
constexpr Field stopInit = bits(u8(12, "allowed12"), 2, 1, "stopInit");
constexpr Field suspendFullInit = bits(u8(12, "allowed12"), 3, 1, "suspendFullInit");
constexpr Field resumeFullInit = bits(u8(12, "allowed12"), 4, 1, "resumeFullInit");
constexpr Field startCC = bits(u8(12, "allowed12"), 5, 1, "startCC");
constexpr Field stopCC = bits(u8(12, "allowed12"), 6, 1, "stopCC");
constexpr Field suspendCC = bits(u8(12, "allowed12"), 7, 1, "suspendCC");
constexpr Field resumeCC = bits(u8(13, "allowed13"), 0, 1, "resumeCC");
constexpr Field deleteLd = bits(u8(13, "allowed13"), 1, 1, "deleteLd");
constexpr Field secure = bits(u8(13, "allowed13"), 2, 1, "secureLd");
constexpr Field startErase = bits(u8(13, "allowed13"), 3, 1, "startErase");
constexpr Field stopErase = bits(u8(13, "allowed13"), 4, 1, "stopErase");
constexpr Field enableUnmap = bits(u8(13, "allowed13"), 5, 1, "enableUnmap");
constexpr Field enableWsUnmap = bits(u8(13, "allowed13"), 6, 1, "enableWsUnmap");
constexpr Field locate = bits(u8(13, "allowed13"), 7, 1, "locate");
constexpr Field startOceFreeSpace = bits(u8(14, "allowed14"), 0, 1, "startOceFreeSpace");
constexpr Field startOceAddDrives = bits(u8(14, "allowed14"), 1, 1, "startOceAddDrives");
constexpr Field stopBGI = bits(u8(14, "allowed14"), 2, 1, "stopBGI");
constexpr Field suspendBGI = bits(u8(14, "allowed14"), 3, 1, "suspendBGI");
constexpr Field resumeBGI = bits(u8(14, "allowed14"), 4, 1, "resumeBGI");
constexpr Field FIELDS[] = {ldRef,       startFastInit, startFullInit, stopInit,          suspendFullInit,
                            resumeFullInit, startCC,    stopCC,        suspendCC,         resumeCC,
                            deleteLd,    secure,        startErase,    stopErase,     enableUnmap,       enableWsUnmap,
                            locate,      startOceFreeSpace, startOceAddDrives, stopBGI,   suspendBGI,
                            resumeBGI};
static_assert(wellFormed(FIELDS, SIZE), "QX8_LD_ALLOWED_OPS");
}  // namespace qx8_ld_allowed_ops

// The operation codes of the progress entries and of suspend and resume.
namespace qx8_ld_operation {
constexpr std::uint8_t CONSISTENCY_CHECK = 1, BACKGROUND_INIT = 2, INIT = 3, EXPANSION = 4, ERASE = 5;
}

// The activity byte of the first progress entry (vx8_ld_progress::flags):
// bits 0-1 not both 0 with bit 2 clear, the operation is active; bit 2 set,
// it is suspended.
namespace vx8_ld_progress {
constexpr Field activeBits = bits(flags, 0, 2, "active");
constexpr Field suspended = bits(flags, 2, 1, "suspended");
}  // namespace vx8_ld_progress

// QX8_LD_OCE_INFO (second result of the expansion information).
namespace qx8_ld_oce_info {
constexpr std::uint32_t SIZE = 12;
constexpr Field pdCount = u16(2, "pdCount");
// An entry of the list of drives the expansion adds (its third result,
// behind the list's header), from the entry's start.
namespace drive {
constexpr Field persistentId = u16(0, "pdPersistentId");
}  // namespace drive
}  // namespace qx8_ld_oce_info

// QX8_LD_ERASE_INFO: the erase kinds a drive offers, a list; entry fields
// count from the entry's start.
namespace qx8_ld_erase_info {
constexpr std::uint16_t ENTRY_SIZE = 16;
constexpr Field eraseType = u8(12, "eraseType");  // 0 simple, 1 normal, 2 thorough, 32 secure
constexpr Field eraseOption1 = u8(13, "eraseOption1");
constexpr Field eraseOption2 = u8(14, "eraseOption2");
constexpr Field isUnInterrupted = u8(15, "isUnInterrupted");
constexpr Field FIELDS[] = {eraseType, eraseOption1, eraseOption2, isUnInterrupted};
static_assert(wellFormed(FIELDS, ENTRY_SIZE), "QX8_LD_ERASE_INFO entry");
}  // namespace qx8_ld_erase_info

// QX8_LD_ERASE_PARAMS: the record an erase start sends.
namespace qx8_ld_erase_params {
constexpr std::uint32_t SIZE = 24;
constexpr Field ldRef = u32(8, "ldRef");
constexpr Field eraseType = u8(12, "eraseType");
constexpr Field eraseOption1 = u8(13, "eraseOption1");
constexpr Field eraseOption2 = u8(14, "eraseOption2");
constexpr Field isUnInterrupted = u8(15, "isUnInterrupted");
constexpr Field deleteAfterErase = u8(16, "deleteAfterErase");
constexpr Field FIELDS[] = {ldRef, eraseType, eraseOption1, eraseOption2, isUnInterrupted, deleteAfterErase};
static_assert(wellFormed(FIELDS, SIZE), "QX8_LD_ERASE_PARAMS");
}  // namespace qx8_ld_erase_params

// The drive-group elements of the configuration (QX8_QXARRAY_ARRAY): the
// group's reference, and its block size and size on each member drive.
namespace qx8_config {
namespace array_element {
constexpr Field arrId = u16(8, "arrId");
constexpr Field blockSize = u16(14, "blockSize");
constexpr Field sizeInBlocks = u64(16, "sizeInBlocks");
constexpr Field GROUP_FIELDS[] = {persistentId, driveCount, arrId, blockSize, sizeInBlocks};
static_assert(wellFormed(GROUP_FIELDS, SIZE), "QX8_QXARRAY sizes");
}  // namespace array_element
}  // namespace qx8_config

// QX8_LD_OCE_PARAMS: the record an expansion start sends; with drives
// added, a QX8_PD_REF_ARRAY list of them follows.
namespace qx8_ld_oce_params {
constexpr std::uint32_t SIZE = 16;
constexpr Field ldRef = u32(8, "ldRef");
constexpr Field addDrives = u8(12, "addDrives");
constexpr Field percent = u8(13, "percent");  // of the free space, growing into it
constexpr Field FIELDS[] = {ldRef, addDrives, percent};
static_assert(wellFormed(FIELDS, SIZE), "QX8_LD_OCE_PARAMS");
}  // namespace qx8_ld_oce_params
namespace qx8_pd_ref {
constexpr std::uint16_t ENTRY_SIZE = 4;
constexpr Field deviceId = u16(0, "deviceId");
constexpr Field seqNum = u16(2, "seqNum");
constexpr std::uint32_t MOST = 16381;  // the list's byte size is a 16-bit number
}  // namespace qx8_pd_ref

// What the drive groups and their new logical drives read and write beyond
// the fields above: an array's sequence number, where a drive of an array
// sits, a logical drive's data-protection type, and whether the controller
// lets the cool-off period after a drive's removal be skipped.
namespace qx8_config {
namespace array_element {
constexpr Field seqNum = u16(10, "seqNum");
constexpr Field CREATION_FIELDS[] = {arrId, seqNum, blockSize, sizeInBlocks};
static_assert(wellFormed(CREATION_FIELDS, SIZE), "QX8_QXARRAY sequence number");
}  // namespace array_element
namespace drive_map_element {
constexpr Field enclosureId = u16(8, "enclDeviceId");  // 0xFFFF: attached directly
constexpr Field slotNumber = u16(10, "slotNumber");    // 255: not known
constexpr Field PLACE_FIELDS[] = {arrayId, driveId, driveReference, enclosureId, slotNumber, memberState};
static_assert(wellFormed(PLACE_FIELDS, SIZE), "QX8_QXARRAY_PD_MAP place");
}  // namespace drive_map_element
}  // namespace qx8_config
namespace qx8_ld_parameters {
constexpr Field piType = u8(38, "piType");
constexpr Field PROTECTION_FIELDS[] = {encryptionType, powerSavingCapability, piType, currentCachePolicy};
static_assert(wellFormed(PROTECTION_FIELDS, SIZE), "QX8_LD_PARAMETERS protection");
}  // namespace qx8_ld_parameters
// The span layout the controller proposes for a RAID 10 or RAID 00 group
// of a number of drives (the reply of GET_CONFIG_SPAN_LIST asked by kind).
namespace qx8_span_layout {
constexpr std::uint32_t SIZE = 16;
constexpr std::uint8_t RAID10 = 1;
constexpr std::uint8_t RAID00 = 2;
constexpr Field drivesPerSpan = u16(8, "drivesPerSpan");
constexpr Field FIELDS[] = {drivesPerSpan};
static_assert(wellFormed(FIELDS, SIZE), "span layout");
}  // namespace qx8_span_layout
namespace qx8_ctrl_static_info {
constexpr Field disableCoolOffPeriodSupported =
    bits(u8(125, "adapterOperations125"), 4, 1, "disableCoolOffPeriodSupported");
// What a new logical drive may choose: the disk cache of a group of
// solid-state drives, the read and the write policy.
constexpr Field ssdDiskCacheSelectable = bits(adapterOperations127, 0, 1, "supportSSDLdDiskCacheChange");
constexpr Field readPolicySelectable = bits(ldOperations144, 0, 1, "readPolicy");
constexpr Field writePolicySelectable = bits(ldOperations144, 1, 1, "writePolicy");
// Which drives a new logical drive may mix (bit 6 of the same byte is
// sedTaggedFde: OPAL drives count as FDE drives).
constexpr Field sasSataMixAllowed = bits(pdSupport180, 3, 1, "allowSasSataMix");
constexpr Field ssdHddMixAllowed = bits(pdSupport180, 5, 1, "allowSsdHddMix");
constexpr Field CHOICE_FIELDS[] = {disableCoolOffPeriodSupported, ssdDiskCacheSelectable, readPolicySelectable,
                                   writePolicySelectable, sasSataMixAllowed, ssdHddMixAllowed};
static_assert(wellFormed(CHOICE_FIELDS, SIZE), "QX8_CTRL_STATIC_INFO new logical-drive choices");
}  // namespace qx8_ctrl_static_info
namespace qx8_ctrl_properties {
// Bits 0 and 1 the write policy a new logical drive gets, bit 2 read ahead.
constexpr Field defaultCachePolicy = u8(46, "defaultLdPolicy");
// The stripe-size code and the disk-cache policy code a new logical drive
// gets on hard disks, solid-state drives and NVMe drives.
constexpr Field hddStripeSize = u8(44, "defaultHddStripeSize");
constexpr Field hddDiskCache = u8(45, "defaultHddDiskCache");
constexpr Field ssdStripeSize = u8(60, "defaultSsdStripeSize");
constexpr Field ssdDiskCache = u8(61, "defaultSsdDiskCache");
constexpr Field nvmeStripeSize = u8(76, "defaultNvmeStripeSize");
constexpr Field nvmeDiskCache = u8(77, "defaultNvmeDiskCache");
constexpr Field NEW_DRIVE_FIELDS[] = {hddStripeSize, hddDiskCache,   defaultCachePolicy, ssdStripeSize,
                                      ssdDiskCache,  nvmeStripeSize, nvmeDiskCache};
static_assert(wellFormed(NEW_DRIVE_FIELDS, SIZE), "QX8_CTRL_PROPERTIES new logical-drive defaults");
}  // namespace qx8_ctrl_properties

}  // namespace records
