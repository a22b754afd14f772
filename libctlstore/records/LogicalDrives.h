#pragma once
// Logical-drive records of the older generation: the list, the
// configuration of one logical drive, its information and progress.

#include "libctlstore/records/Field.h"

namespace records {

// The target id of a logical-drive reference that names no drive: a slot
// of a list left empty, or a drive of a foreign configuration not yet
// given an id.
constexpr unsigned NO_TARGET_ID = 255;

// _QX_LD_LIST (1/13, DCMD GET_LD_LIST).
namespace qx_ld_list {
constexpr std::uint32_t SIZE = 4104;
constexpr std::uint32_t MAX_LDS = 256;
constexpr Field count = u32(0, "count");
constexpr Table entries{8, 16, MAX_LDS};
namespace entry {
constexpr Field targetId = u8(0, "targetId");
constexpr Field FIELDS[] = {targetId};
static_assert(wellFormed(FIELDS, 16), "_QX_LD_LIST entry");
}  // namespace entry
constexpr Field FIELDS[] = {count};
static_assert(wellFormed(FIELDS, entries.offset) && entries.end() == SIZE, "_QX_LD_LIST");
}  // namespace qx_ld_list

// _QX_LD_CONFIG: one logical drive's configuration. The first 32 bytes are
// its properties, the parameters follow; the 16-bit word at 32 that some
// readers take is primaryRaidLevel + 256 x raidLevelQualifier.
namespace qx_ld_config {
constexpr std::uint32_t SIZE = 256;
constexpr Field targetId = u8(0, "targetId");
constexpr Field sequenceNumber = u16(2, "sequenceNumber");
constexpr Field primaryRaidLevel = u8(32, "primaryRaidLevel");
constexpr Field raidLevelQualifier = u8(33, "raidLevelQualifier");
constexpr Field stripeSize = u8(35, "stripeSize");  // a stripe is 2^code blocks of 512 bytes
constexpr Field numDrives = u8(36, "numDrives");    // drives per span
constexpr Field spanDepth = u8(37, "spanDepth");
constexpr Table spans{64, 24, 8};
namespace span {
constexpr Field startBlock = u64(0, "startBlock");  // on each drive of the array
constexpr Field numBlocks = u64(8, "numBlocks");    // on each drive of the array
constexpr Field arrayRef = u16(16, "arrayRef");
constexpr Field FIELDS[] = {startBlock, numBlocks, arrayRef};
static_assert(wellFormed(FIELDS, 24), "_QX_LD_CONFIG span");
}  // namespace span

constexpr Field name = bytes(4, 16, "name");
constexpr Field configuredCachePolicy = u8(20, "defaultCachePolicy");  // bit 0 write-back
constexpr Field accessPolicy = u8(21, "properties.accessPolicy");  // 0 RW, 2 RO, 3 blocked, 14 transport ready
constexpr Field diskCachePolicy = u8(22, "diskCachePolicy");
// Bits 0 write-back, 2 and 3 read-ahead, 5 and 6 cached I/O.
constexpr Field currentCachePolicy = u8(23, "currentCachePolicy");
constexpr Field bgiDisabled = u8(24, "noBGI");
constexpr Field flags25 = u8(25, "properties.flags");
constexpr Field exclusiveAccess = bits(flags25, 2, 1, "exclusiveAccess");
constexpr Field emulationDisabled = bits(flags25, 3, 1, "emulationDisabled");
constexpr Field autoSnapshot = bits(flags25, 0, 1, "autoSnapshot");
constexpr Field scsiUnmapEnabled = bits(flags25, 4, 1, "scsiUnmap");
constexpr Field powerSavingSetting = u8(26, "powerSavingPolicy");
constexpr Field powerSavingCurrent = u8(27, "currentPowerSavingPolicy");
constexpr Field state = u8(38, "state");  // 0 offline, 1 and 2 degraded, 3 optimal
constexpr Field lastInitialization = u8(39, "initState");  // 0 none, 1 fast, 2 full
constexpr Field consistent = u8(40, "isConsistent");
constexpr Field encryptionType = u8(42, "params.encryptionType");
constexpr Field cachePinned = u8(43, "cachePinned");
constexpr Field badBlocksExist = u8(44, "badBlocksExist");
constexpr Field ssdCacheType = u8(47, "params.isSSCD");  // not 0: an SSD-cache logical drive
constexpr Field powerSavingOptions = u8(48, "powerSavingOptions");
constexpr Field piType = u8(49, "params.piType");
// Why the access policy in effect differs: 1 SSD cache offline, 2 peer unavailable.
constexpr Field accessPolicyStatus = u8(50, "accessPolicyStatus");
constexpr Field currentAccessPolicy = u8(51, "params.currentAccessPolicy");
constexpr Field flags52 = u8(52, "ldFlags");
constexpr Field swiftlaneEnabled = bits(flags52, 0, 1, "isSwiftlaneEnabled");
// Starts no drive group of its own.
constexpr Field isEPD = bits(flags52, 2, 1, "isEPD");
constexpr Field FIELDS[] = {targetId,           sequenceNumber,     primaryRaidLevel,
                            raidLevelQualifier, stripeSize,         numDrives,
                            spanDepth,          name,               accessPolicy,
                            diskCachePolicy,    emulationDisabled,  powerSavingSetting,
                            powerSavingCurrent, state,              encryptionType,
                            ssdCacheType,       powerSavingOptions, piType,
                            currentAccessPolicy, isEPD,             configuredCachePolicy,
                            currentCachePolicy, bgiDisabled,        exclusiveAccess,
                            lastInitialization, consistent,         cachePinned,
                            badBlocksExist,     accessPolicyStatus, swiftlaneEnabled,
                            autoSnapshot,       scsiUnmapEnabled};
static_assert(wellFormed(FIELDS, spans.offset), "_QX_LD_CONFIG");
static_assert(spans.end() == SIZE, "_QX_LD_CONFIG spans fill the record");
static_assert(spans.at(0, span::arrayRef).offset == 80, "first span's array reference");
}  // namespace qx_ld_config

// _QX_LD_PROGRESS (DCMD GET_LD_PROGRESS, 3/8); also embedded in _QX_LD_INFO at 264.
namespace qx_ld_progress {
constexpr std::uint32_t SIZE = 36;
constexpr Field active = u8(0, "active");  // 0x01 CC, 0x02 BGI, 0x04 init, 0x08 reconstruction, 0x10 erase
constexpr Field cc = u32(4, "cc");
constexpr Field bgi = u32(8, "bgi");
constexpr Field init = u32(12, "init");
constexpr Field recon = u32(16, "recon");
constexpr Field paused = u8(24, "paused");
constexpr Field FIELDS[] = {active, cc, bgi, init, recon, paused};
static_assert(wellFormed(FIELDS, SIZE), "_QX_LD_PROGRESS");
}  // namespace qx_ld_progress

// _QX_LD_INFO (3/0, DCMD GET_LD_INFO): the drive's _QX_LD_CONFIG first.
namespace qx_ld_info {
constexpr std::uint32_t SIZE = 384;
constexpr Field targetId = u8(0, "ldRef.targetId");
constexpr Field sequenceNumber = u16(2, "ldRef.seqNum");
constexpr Field blocks = u64(256, "size");
constexpr std::uint32_t PROGRESS_OFFSET = 264;
constexpr Field progressActive = u8(264, "progInfo.active");
constexpr Field progressRecon = bits(progressActive, 3, 1, "progInfo.active.recon");
constexpr Field progressPaused = u8(288, "progInfo.paused");
// As for drives: the running operations are progressActive or'ed with this.
constexpr Field progressPausedWord = u32(288, "progInfo.pausedWord");
constexpr Field flags303 = u8(303, "ldFlags2");
constexpr Field exclusiveToPeer = bits(flags303, 2, 1, "exclusiveToPeer");
constexpr Field peerHasNoAccess = bits(flags303, 3, 1, "peerHasNoAccess");
// The operations the firmware allows on the drive, a bit each.
constexpr Field allowedOps0 = u8(368, "allowedOps0");
constexpr Field mayStartCc = bits(allowedOps0, 2, 1, "allowedOps.startCC");
constexpr Field allowedOps1 = u8(369, "allowedOps1");
constexpr Field allowedOps2 = u8(370, "allowedOps2");
constexpr Field allowedOps3 = u8(371, "allowedOps3");
constexpr Field scsiUnmapSupported = bits(allowedOps3, 4, 1, "scsiUnmapSupported");
// The SSD cache may cache the drive. Not in FIELDS, which holds the whole
// byte; the simulator sets the bit by this name.
constexpr Field sscCacheable = bits(allowedOps1, 6, 1, "SSCCacheable");
// What the firmware allows on the drive now, by the names its clients
// know; bits of the whole bytes above, so not in FIELDS.
constexpr Field mayStartReconstruction = bits(allowedOps0, 4, 1, "allowedOps.startRecon");
constexpr Field maySecure = bits(allowedOps0, 6, 1, "allowedOps.secure");
constexpr Field mayDisableProtection = bits(allowedOps3, 2, 1, "allowedOps.disablePI");
constexpr Field mayStartFgi = bits(allowedOps0, 0, 1, "allowedOps.startFGI");
constexpr Field mayStopCc = bits(allowedOps0, 3, 1, "allowedOps.stopCC");
constexpr Field mayDelete = bits(allowedOps0, 5, 1, "allowedOps.deleteLd");
// A paused consistency check is shown as paused only while this is set.
constexpr Field ccPauseShown = bits(allowedOps2, 2, 1, "allowedOps.ccPauseShown");
constexpr Field mayStartErase = bits(allowedOps2, 5, 1, "allowedOps.startSecureEraseNonSED");
constexpr Field mayStopErase = bits(allowedOps2, 6, 1, "allowedOps.stopSecureEraseNonSED");
constexpr Field fullFgiDisallowed = bits(allowedOps3, 0, 1, "allowedOps.fullFGDisallow");
constexpr Field mayHide = bits(allowedOps3, 5, 1, "allowedOpsExt.hideLD");
constexpr Field mayUnhide = bits(allowedOps3, 6, 1, "allowedOpsExt.unhideLD");
// 1 while a reconstruction runs.
constexpr Field reconstructionActive = u8(302, "reconActive");
// Seconds since 2000-01-01 local time, most significant byte first.
constexpr Field creationTimeBigEndian = u32(320, "creationTime");
constexpr Field transportOperations = u8(372, "allowedOps");
constexpr Field mayStartTransportReady = bits(transportOperations, 0, 1, "allowedOps.startTransportReady");
constexpr Field mayClearTransportReady = bits(transportOperations, 2, 1, "allowedOps.clearTransportReady");
// Set: the drive's settings may not be enabled for change now.
constexpr Field modifyHeld = bits(transportOperations, 3, 1, "byteAfterAllowedOps.modifyHeld");
constexpr Field FIELDS[] = {targetId,       sequenceNumber,         blocks,
                            progressActive, progressPaused,         mayStartTransportReady,
                            mayClearTransportReady, exclusiveToPeer, creationTimeBigEndian,
                            peerHasNoAccess, allowedOps0,           allowedOps1,
                            allowedOps2,    allowedOps3,            reconstructionActive};
static_assert(wellFormed(FIELDS, SIZE), "_QX_LD_INFO");
static_assert(PROGRESS_OFFSET + qx_ld_progress::SIZE <= SIZE, "_QX_LD_INFO progress block");
// The answer for a target id the controller holds no logical drive at (a
// foreign drive's, or one deleted meanwhile).
constexpr int NOT_HAD = 0x03;
// The answer of a hide that hid the drive while other drives of its group
// stay visible: the drive is hidden all the same.
constexpr int HIDDEN_NOT_ALL_OF_GROUP = 120;
}  // namespace qx_ld_info

// Lists and records of the drive and logical-drive slots.
// A target-id list (_QX_LD_TARGETID_LIST): its total size in bytes first.
// The used part is 11 bytes and one target id per byte from 11.
namespace qx_ld_targetid_list {
constexpr std::uint32_t FIRST_READ = 4;
constexpr std::uint32_t TARGET_IDS_OFFSET = 11;
constexpr Field totalSize = u32(0, "size");
constexpr Field count = u32(4, "count");
constexpr Field FIELDS[] = {totalSize, count};
static_assert(wellFormed(FIELDS, TARGET_IDS_OFFSET), "_QX_LD_TARGETID_LIST header");
}  // namespace qx_ld_targetid_list
// The drives of a logical drive (3/11): a count, then device ids; 0xFFFF
// marks an empty place.
namespace qx_pds_in_ld {
constexpr std::uint32_t SIZE = 516;
constexpr std::uint16_t EMPTY = 0xFFFF;
constexpr Field count = u32(0, "count");
constexpr Table deviceIds{4, 2, 256};
constexpr Field FIELDS[] = {count};
static_assert(wellFormed(FIELDS, SIZE) && deviceIds.end() == SIZE, "drives of a logical drive");
}  // namespace qx_pds_in_ld
// _QX_LD_PROPERTIES: a logical drive's settings (3/2, DCMD 0x03030000 and
// 0x03040000), its reference first.
namespace ld_properties {
constexpr std::uint32_t SIZE = 32;
constexpr std::uint32_t AFTER_REFERENCE = 4;
constexpr Field targetId = u8(0, "ldRef.targetId");
constexpr Field sequenceNumber = u16(2, "ldRef.seqNum");
constexpr Field name = bytes(4, 16, "name");
constexpr Field defaultCachePolicy = u8(20, "defaultCachePolicy");
constexpr Field accessPolicy = u8(21, "accessPolicy");
constexpr Field diskCachePolicy = u8(22, "diskCachePolicy");
constexpr Field currentCachePolicy = u8(23, "currentCachePolicy");
constexpr Field FIELDS[] = {targetId,        sequenceNumber,    name, defaultCachePolicy, accessPolicy,
                            diskCachePolicy, currentCachePolicy};
static_assert(wellFormed(FIELDS, SIZE), "_QX_LD_PROPERTIES");
}  // namespace ld_properties
// Where the logical drives' partition tables are (slots 115 and 116): a
// count, then an entry per logical drive whose selector names the table
// that slot 117 reads.
namespace qx_ld_distribution {
constexpr std::uint32_t SIZE = 10804;
constexpr Field count = u32(0, "count");
constexpr Table entries{4, 36, (SIZE - 4) / 36};
namespace entry {
constexpr Field targetId = u16(0, "ldId");
constexpr Field selector = u32(4, "selector");
constexpr Field FIELDS[] = {targetId, selector};
static_assert(wellFormed(FIELDS, 36), "distribution entry");
}  // namespace entry
constexpr Field FIELDS[] = {count};
static_assert(wellFormed(FIELDS, entries.offset) && entries.end() <= SIZE, "logical-drive distribution");
}  // namespace qx_ld_distribution
// A logical drive's partition table (slot 117).
namespace qx_partition_info {
constexpr std::uint32_t SIZE = 14344;
constexpr Field partitions = u32(4, "partitionCount");  // not 0: the drive carries partitions
constexpr Field FIELDS[] = {partitions};
static_assert(wellFormed(FIELDS, SIZE), "partition information");
}  // namespace qx_partition_info

// _VX_LD_OF_PD_T: the logical drives on the arrays a drive belongs to
// (slot 120), their target ids one byte each behind the count.
namespace vx_ld_of_pd {
constexpr std::uint32_t SIZE = 260;
constexpr Field count = u32(0, "count");
constexpr Field targetIds = bytes(4, SIZE - 4, "targetIds");
constexpr Field FIELDS[] = {count, targetIds};
static_assert(wellFormed(FIELDS, SIZE), "_VX_LD_OF_PD_T");
}  // namespace vx_ld_of_pd

// Record sizes the slots pass through whole.
namespace pass_through_sizes {
constexpr std::uint32_t LD_OF_PD = vx_ld_of_pd::SIZE;
constexpr std::uint32_t DISTRIBUTION = qx_ld_distribution::SIZE;
constexpr std::uint32_t PARTITION_INFO = qx_partition_info::SIZE;
constexpr std::uint32_t PINNED_CACHE = 8;
constexpr std::uint32_t VF_MAP = 32;
constexpr std::uint32_t LD_PROPERTIES = ld_properties::SIZE;
}  // namespace pass_through_sizes

}  // namespace records

// The records under the command library's C names: byte blocks, read and
// written through the fields above.
struct _QX_LD_LIST {
    unsigned char bytes[records::qx_ld_list::SIZE];
};
struct _QX_LD_CONFIG {
    unsigned char bytes[records::qx_ld_config::SIZE];
};
struct _QX_LD_INFO {
    unsigned char bytes[records::qx_ld_info::SIZE];
};
struct _QX_LD_PROGRESS {
    unsigned char bytes[records::qx_ld_progress::SIZE];
};
static_assert(sizeof(_QX_LD_LIST) == 4104 && sizeof(_QX_LD_CONFIG) == 256 && sizeof(_QX_LD_INFO) == 384 &&
                  sizeof(_QX_LD_PROGRESS) == 36,
              "logical-drive record sizes");
