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
// Values of fwState.
constexpr std::uint64_t STATE_UNCONFIGURED_GOOD = 0x00;
constexpr std::uint64_t STATE_UNCONFIGURED_BAD = 0x01;
constexpr std::uint64_t STATE_HOT_SPARE = 0x02;
constexpr std::uint64_t STATE_ONLINE = 0x18;
constexpr std::uint64_t STATE_JBOD = 0x40;
constexpr Field ddfType = u16(188, "ddfType");
constexpr Field ddfForcedGuid = bits(ddfType, 0, 1, "forcedPDGUID");
constexpr Field ddfInVD = bits(ddfType, 1, 1, "inVD");
constexpr Field ddfGlobalSpare = bits(ddfType, 2, 1, "isGlobalSpare");
constexpr Field ddfSpare = bits(ddfType, 3, 1, "isSpare");
constexpr Field ddfForeign = bits(ddfType, 4, 1, "foreign");
// Also read as the high nibble of byte 189 (the drive kind code).
constexpr Field ddfInterface = bits(ddfType, 12, 4, "intf");
constexpr std::uint64_t INTERFACE_SAS = 2, INTERFACE_SATA = 3, INTERFACE_NVME = 5;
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
// A drive being cleared or its copyback running is not configurable.
constexpr Field progressClearing = bits(progressActive, 2, 1, "progInfo.active.clear");
constexpr Field progressCopyback = bits(progressActive, 3, 1, "progInfo.active.copyBack");
constexpr Field progressRebuilding = bits(progressActive, 0, 1, "progInfo.active.rbld");
constexpr Field progressPatrolActive = bits(progressActive, 1, 1, "progInfo.active.patrol");
constexpr Field progressRebuild = u32(264, "progInfo.rebuild");
constexpr Field progressPatrol = u32(268, "progInfo.patrol");
constexpr Field progressClear = u32(272, "progInfo.clear");
constexpr Field progressPaused = u8(276, "progInfo.paused");
// The event decoders take the paused flags as a whole word: the running
// operations are the bits of progressActive or'ed with it.
constexpr Field progressPausedWord = u32(276, "progInfo.pausedWord");
constexpr Field powerState = u8(358, "powerState");    // 0 spun up, 1 spun down
constexpr Field enclPartnerDeviceId = u16(366, "enclPartnerDeviceId");  // 0xFFFF: no second path
constexpr Field temperature = u8(402, "temperature");  // degrees Celsius, 255 unknown
constexpr Field userDataBlockSize = u16(404, "userDataBlockSize");
// The inquiry bytes from 36 on, beside the serial number they begin with.
constexpr Field inquiryInfo = bytes(40, 32, "inquiryInfo");
constexpr Field connectedPortNumber = u8(166, "connectedPortNumber");
constexpr Field linkSpeed = u8(167, "linkSpeed");  // the maximum
// Not 0 while the drive is held ready for removal; such a drive is not
// configurable either.
constexpr Field disabledForRemoval = u8(186, "disabledForRemoval");
constexpr Field negotiatedLinkSpeed = u8(187, "negotiatedLinkSpeed");
constexpr Field sasAddress1 = u64(208, "sasAddress1");
constexpr Field badBlockTableFull = u8(292, "badBlockTableFull");
constexpr Field allowedOps = u32(360, "allowedOps");
constexpr Field foreignImportNotAllowed = bits(allowedOps, 13, 1, "foreignImportNotAllowed");
constexpr Field smartSupported = bits(allowedOps, 26, 1, "smartSupported");
constexpr Field security = u16(368, "security");
constexpr Field fdeCapable = bits(security, 0, 1, "security.fdeCapable");
constexpr Field fdeEnabled = bits(security, 1, 1, "security.fdeEnabled");
constexpr Field secured = bits(security, 2, 1, "security.secured");
constexpr Field locked = bits(security, 3, 1, "security.locked");
constexpr Field securityForeign = bits(security, 4, 1, "security.foreign");
constexpr Field needsEKM = bits(security, 5, 1, "security.needsEKM");
constexpr Field securityFwUnsupported = bits(security, 9, 1, "security.fwNotSupported");
constexpr Field securityType = bits(security, 6, 3, "security.type");  // 1 enterprise, 2 opal, 3 ruby
constexpr Field mediaType = u8(370, "mediaType");                      // 1: SSD
constexpr std::uint64_t MEDIA_SSD = 1;
constexpr Field bridgeVendor = bytes(372, 8, "bridgeVendor");
constexpr Field bridgeProduct = bytes(380, 16, "bridgeProduct");
constexpr Field bridgeRevision = bytes(396, 4, "bridgeRevision");
constexpr Field bridgePresent = u8(400, "bridgePresent");
constexpr Field tapeInterface = u8(401, "tapeInterface");          // the interface of a non-disk device
constexpr Field emulatedBlockSize = u8(403, "emulatedBlockSize");  // physical = logical << this
constexpr Field laneWidths = u8(406, "laneWidths");                // low nibble maximum, high negotiated
constexpr Field properties = u32(408, "properties");
constexpr Field piType = bits(properties, 0, 3, "properties.piType");
constexpr Field piFormatted = bits(properties, 3, 1, "properties.piFormatted");
constexpr Field piEligible = bits(properties, 4, 1, "properties.piEligible");
constexpr Field ncq = bits(properties, 5, 1, "properties.ncq");
constexpr Field writeCacheEnabled = bits(properties, 6, 1, "properties.wce");
constexpr Field commissionedSpare = bits(properties, 7, 1, "properties.commissionedSpare");
constexpr Field emergencySpare = bits(properties, 8, 1, "properties.emergencySpare");
constexpr Field ineligibleForSSCD = bits(properties, 9, 1, "properties.ineligibleForSSCD");
constexpr Field ineligibleForLd = bits(properties, 10, 1, "properties.ineligibleForLd");
constexpr Field useSSEraseType = bits(properties, 11, 1, "properties.useSSEraseType");
constexpr Field scsiUnmapSupported = bits(properties, 13, 1, "properties.scsiUnmap");
constexpr Field isEPD = bits(properties, 15, 1, "properties.isEPD");
constexpr Field cryptoEraseCapable = bits(properties, 16, 1, "properties.cryptoErase");
constexpr Field unmapCapableForLDs = bits(properties, 22, 1, "properties.unmapCapableForLDs");
constexpr Field ssdWearGauge = bits(properties, 23, 1, "properties.ssdWearGauge");
constexpr Field pendingDefectSupported = bits(properties, 24, 1, "properties.pendingDefectCount");
// The sanitize kinds the drive takes, one bit each: crypto erase, overwrite,
// block erase, freeze lock, anti-freeze lock.
constexpr Field sanitizeType = bits(properties, 17, 5, "properties.sanitizeType");
constexpr Field shieldYear = u16(412, "shieldDiag.year");
constexpr Field shieldMonth = u8(414, "shieldDiag.month");
constexpr Field shieldDay = u8(415, "shieldDiag.day");
constexpr Field shieldHour = u8(416, "shieldDiag.hour");
constexpr Field shieldMinute = u8(417, "shieldDiag.minute");
constexpr Field shieldSecond = u8(418, "shieldDiag.second");
constexpr Field shieldCounter = u8(420, "shieldCounter");
// Filled by the uncached read only.
constexpr Field ssdPercentUsed = u8(429, "ssdPercentUsed");
constexpr Field ssdLifeRemainingInDays = u16(430, "ssdLifeRemainingInDays");
constexpr Field pendingDefectCount = u32(444, "pendingDefectCount");
constexpr Field bbmError = u32(424, "bbmError");
constexpr Field bbmErrCountSupported = bits(bbmError, 0, 1, "bbmErrCountSupported");
constexpr Field bbmErrCount = bits(bbmError, 1, 31, "bbmErrCount");
constexpr Field pathStatus = u8(193, "pathStatus");            // low nibble: bit i for path i
constexpr Field connectorIndex0 = u8(194, "connectorIndex0");  // 255: none
constexpr Field connectorIndex1 = u8(195, "connectorIndex1");
constexpr Field connectorIndexes = u16(194, "connectorIndexes");  // both; 0xFFFF neither
constexpr Field portNumber0 = u8(196, "portNumber0");             // on controllers of more than 16 phys
constexpr Field portNumber1 = u8(197, "portNumber1");
constexpr Field enclPosition = u8(359, "enclPosition");  // of an enclosure device
constexpr Field displayId = u8(428, "displayId");
constexpr Field physicalNegotiatedLinkSpeed = u8(448, "physicalNegotiatedLinkSpeed");
// The drive paired with this one in a copyback; 65535 none.
constexpr Field copybackPartnerDeviceId = u16(364, "copybackPartnerDeviceId");
// Set on an array's member that holds only part of its array's data: its
// rebuild, or the copy onto it, stopped before its end. The firmware keeps
// it until a rebuild of the drive completes or the drive leaves its array,
// and takes the drive back online meanwhile by no request.
constexpr Field partialData = u8(294, "partialData");
constexpr Field rebuildUnfinished = bits(partialData, 0, 1, "partialData.rebuild");
constexpr Field copyUnfinished = bits(partialData, 1, 1, "partialData.copy");
constexpr Field FIELDS[] = {deviceId,
                            sequenceNumber,
                            vendorId,
                            productId,
                            productRevLevel,
                            serialNumber,
                            deviceType,
                            mediaErrorCount,
                            otherErrorCount,
                            predictiveFailCount,
                            fwState,
                            ddfInVD,
                            ddfGlobalSpare,
                            ddfSpare,
                            ddfForeign,
                            ddfInterface,
                            pathCount,
                            sasAddress0,
                            rawBlocks,
                            nonCoercedBlocks,
                            coercedBlocks,
                            enclDeviceId,
                            enclIndex,
                            slotNumber,
                            progressActive,
                            progressRebuild,
                            progressPatrol,
                            progressClear,
                            progressPaused,
                            powerState,
                            temperature,
                            userDataBlockSize,
                            notSupported,
                            connectedPortNumber,
                            linkSpeed,
                            disabledForRemoval,
                            negotiatedLinkSpeed,
                            sasAddress1,
                            badBlockTableFull,
                            foreignImportNotAllowed,
                            smartSupported,
                            fdeCapable,
                            locked,
                            securityType,
                            mediaType,
                            bridgeVendor,
                            bridgeProduct,
                            bridgeRevision,
                            bridgePresent,
                            tapeInterface,
                            emulatedBlockSize,
                            laneWidths,
                            piType,
                            piEligible,
                            writeCacheEnabled,
                            commissionedSpare,
                            emergencySpare,
                            ineligibleForLd,
                            scsiUnmapSupported,
                            isEPD,
                            cryptoEraseCapable,
                            unmapCapableForLDs,
                            ssdWearGauge,
                            pendingDefectSupported,
                            shieldYear,
                            shieldMonth,
                            shieldDay,
                            shieldHour,
                            shieldMinute,
                            shieldSecond,
                            shieldCounter,
                            ssdPercentUsed,
                            ssdLifeRemainingInDays,
                            pendingDefectCount,
                            physicalNegotiatedLinkSpeed,
                            pathStatus,
                            connectorIndex0,
                            connectorIndex1,
                            portNumber0,
                            portNumber1,
                            enclPosition,
                            enclPartnerDeviceId,
                            displayId,
                            fdeEnabled,
                            secured,
                            securityForeign,
                            needsEKM,
                            securityFwUnsupported,
                            bbmErrCountSupported,
                            bbmErrCount,
                            ddfForcedGuid,
                            piFormatted,
                            ncq,
                            ineligibleForSSCD,
                            useSSEraseType,
                            copybackPartnerDeviceId,
                            sanitizeType,
                            rebuildUnfinished,
                            copyUnfinished};
static_assert(wellFormed(FIELDS, SIZE), "_QX_PD_INFO");
}  // namespace qx_pd_info

// The reference word (bytes 0-3 of _QX_PD_INFO) and the DDF type word
// (bytes 188-191) as the firmware hands them on by value.
namespace qx_pd_ref {
constexpr std::uint32_t SIZE = 4;
constexpr Field deviceId = u16(0, "deviceId");
constexpr Field sequenceNumber = u16(2, "seqNum");
constexpr Field FIELDS[] = {deviceId, sequenceNumber};
static_assert(wellFormed(FIELDS, SIZE), "_QX_PD_REF");
}  // namespace qx_pd_ref
namespace qx_pd_ddf_type {
constexpr std::uint32_t SIZE = 4;
constexpr Field word = u16(0, "pdType");
constexpr Field forcedPDGUID = bits(word, 0, 1, "forcedPDGUID");
constexpr Field inVD = bits(word, 1, 1, "inVD");
constexpr Field isGlobalSpare = bits(word, 2, 1, "isGlobalSpare");
constexpr Field isSpare = bits(word, 3, 1, "isSpare");
constexpr Field isForeign = bits(word, 4, 1, "isForeign");
constexpr Field intf = bits(word, 12, 4, "intf");
constexpr Field FIELDS[] = {forcedPDGUID, inVD, isGlobalSpare, isSpare, isForeign, intf};
static_assert(wellFormed(FIELDS, SIZE), "_QX_PD_DDF_TYPE");
}  // namespace qx_pd_ddf_type

// _QX_PD_ALLOWED_OPS: the operations the firmware allows on a drive, one
// bit each (the word at byte 360 of _QX_PD_INFO).
namespace qx_pd_allowed_ops {
constexpr std::uint32_t SIZE = 4;
constexpr Field word = u32(0, "allowedOps");
constexpr Field op(std::uint8_t n, const char* name) { return bits(word, n, 1, name); }
constexpr Field makeOnline = op(0, "makeOnline");
constexpr Field makeOffline = op(1, "makeOffline");
constexpr Field makeFailed = op(2, "makeFailed");
constexpr Field makeBad = op(3, "makeBad");
constexpr Field makeUnconfigured = op(4, "makeUnconfigured");
constexpr Field makeSpare = op(5, "makeSpare");
constexpr Field removeSpare = op(6, "removeSpare");
constexpr Field replaceMissing = op(7, "replaceMissing");
constexpr Field markMissing = op(8, "markMissing");
constexpr Field startRebuild = op(9, "startRebuild");
constexpr Field stopRebuild = op(10, "stopRebuild");
constexpr Field locate = op(11, "locate");
constexpr Field pdClear = op(12, "pdClear");
constexpr Field foreignImportNotAllowed = op(13, "foreignImportNotAllowed");
constexpr Field startCopyBack = op(14, "startCopyBack");
constexpr Field stopCopyBack = op(15, "stopCopyBack");
constexpr Field fwDownloadNotAllowed = op(16, "fwDownloadNotAllowed");
constexpr Field reprovision = op(17, "reprovision");
constexpr Field makeSystem = op(18, "makeSystem");
constexpr Field t10PowerModeSupported = op(19, "t10PowerModeSupported");
constexpr Field suspendRebuild = op(20, "suspendRebuild");
constexpr Field resumeRebuild = op(21, "resumeRebuild");
constexpr Field suspendCopyback = op(22, "suspendCopyback");
constexpr Field resumeCopyback = op(23, "resumeCopyback");
constexpr Field startSecureEraseNonSED = op(24, "startSecureEraseNonSED");
constexpr Field stopSecureEraseNonSED = op(25, "stopSecureEraseNonSED");
constexpr Field sMARTSupported = op(26, "sMARTSupported");
constexpr Field prepareForRemoval = op(27, "prepareForRemoval");
constexpr Field secureAllowed = op(28, "secure");
constexpr Field sanitize = op(29, "sanitize");
constexpr Field FIELDS[] = {makeOnline,
                            makeOffline,
                            makeFailed,
                            makeBad,
                            makeUnconfigured,
                            makeSpare,
                            removeSpare,
                            replaceMissing,
                            markMissing,
                            startRebuild,
                            stopRebuild,
                            locate,
                            pdClear,
                            foreignImportNotAllowed,
                            startCopyBack,
                            stopCopyBack,
                            fwDownloadNotAllowed,
                            reprovision,
                            makeSystem,
                            t10PowerModeSupported,
                            suspendRebuild,
                            resumeRebuild,
                            suspendCopyback,
                            resumeCopyback,
                            startSecureEraseNonSED,
                            stopSecureEraseNonSED,
                            sMARTSupported,
                            prepareForRemoval,
                            secureAllowed,
                            sanitize};
static_assert(wellFormed(FIELDS, SIZE), "_QX_PD_ALLOWED_OPS");
}  // namespace qx_pd_allowed_ops

// The SMART summary of a drive (DCMD GET_PD_SMART_INFO).
namespace qx_pd_smart {
constexpr std::uint32_t SIZE = 32;
constexpr Field temperatureWarning = u8(9, "temperatureWarning");
constexpr Field temperatureError = u8(10, "temperatureError");
constexpr Field lifeCurve = u8(11, "lifeCurve");
constexpr Field lifeRemaining = u8(12, "lifeRemaining");  // percent
constexpr Field lifeWarning = u8(13, "lifeWarning");
constexpr Field lifeError = u8(14, "lifeError");
constexpr Field flags = u8(16, "flags");
constexpr Field thermallyThrottled = bits(flags, 0, 1, "thermallyThrottled");
constexpr Field serviceable = bits(flags, 2, 1, "serviceable");
constexpr Field FIELDS[] = {temperatureWarning, temperatureError, lifeCurve,          lifeRemaining,
                            lifeWarning,        lifeError,        thermallyThrottled, serviceable};
static_assert(wellFormed(FIELDS, SIZE), "SMART record");
}  // namespace qx_pd_smart

// The SSD information record of controllers without DCMD frames.
namespace qx_ssd_info {
constexpr std::uint32_t SIZE = 20;
constexpr Field cage = u8(0, "cage");
constexpr Field location = u8(1, "location");
constexpr Field temperature = u16(2, "temperature");
constexpr Field flashType = u16(4, "flashType");
constexpr Field lifeCurveStatus = u16(6, "lifeCurveStatus");
constexpr Field ssdLifeLeft = u32(8, "ssdLifeLeft");
constexpr Field lifeLeftWarningThreshold = u8(12, "lifeLeftWarningThreshold");
constexpr Field lifeLeftErrorThreshold = u8(13, "lifeLeftErrorThreshold");
constexpr Field temperatureWarningThreshold = u16(14, "temperatureWarningThreshold");
constexpr Field temperatureErrorThreshold = u16(16, "temperatureErrorThreshold");
constexpr Field FIELDS[] = {cage,
                            location,
                            temperature,
                            flashType,
                            lifeCurveStatus,
                            ssdLifeLeft,
                            lifeLeftWarningThreshold,
                            lifeLeftErrorThreshold,
                            temperatureWarningThreshold,
                            temperatureErrorThreshold};
static_assert(wellFormed(FIELDS, SIZE), "SSD information record");
}  // namespace qx_ssd_info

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
constexpr Field rebuildActive = bits(active, 0, 1, "active.rbld");
constexpr Field patrolActive = bits(active, 1, 1, "active.patrol");
constexpr Field clearActive = bits(active, 2, 1, "active.clear");
constexpr Field copybackActive = bits(active, 3, 1, "active.copyBack");
constexpr Field eraseActive = bits(active, 4, 1, "active.erase");
constexpr Field locateActive = bits(active, 5, 1, "active.locate");
constexpr Field sanitizeActive = bits(active, 6, 1, "active.sanitize");
constexpr Field rebuildPaused = bits(paused, 0, 1, "pause.rbld");
constexpr Field patrolPaused = bits(paused, 1, 1, "pause.patrol");
constexpr Field clearPaused = bits(paused, 2, 1, "pause.clear");
constexpr Field copybackPaused = bits(paused, 3, 1, "pause.copyBack");
constexpr Field erasePaused = bits(paused, 4, 1, "pause.erase");
// The bits above are views of active and paused, which FIELDS holds whole.
// Each operation's word: the progress (0 to 65535) in the low half, its
// seconds in the high half.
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
// The devices follow the header, 16 bytes each
// (_QX_PCIE_NVME_INIT_ERROR_DEVICE).
constexpr Table devices{16, 16, 64};
namespace device {
constexpr Field enclDeviceId = u16(0, "enclDeviceId");
constexpr Field slotNumber = u16(2, "slotNumber");
constexpr Field flags = u8(4, "flags");
// Set while the controller is bringing the device back.
constexpr Field inProgress = bits(flags, 0, 1, "recoveryInProgress");
// Set: the controller can bring the device back.
constexpr Field recoverable = bits(flags, 1, 1, "isRecoveryPossible");
// An index into the failure reasons; past the table, a reason not known.
constexpr Field reason = u8(5, "reason");
constexpr Field connectorIndex = u8(6, "connectorIndex");
constexpr Field FIELDS[] = {enclDeviceId, slotNumber, inProgress, recoverable, reason, connectorIndex};
static_assert(wellFormed(FIELDS, 16), "_QX_PCIE_NVME_INIT_ERROR_DEVICE");
}  // namespace device
// The actions of recoverFailedNVMeDrive.
constexpr std::uint8_t START_RECOVERY = 1, STOP_RECOVERY = 3;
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
struct _QX_PD_REF {
    unsigned char bytes[records::qx_pd_ref::SIZE];
};
struct _QX_PD_DDF_TYPE {
    unsigned char bytes[records::qx_pd_ddf_type::SIZE];
};
struct _QX_PD_ALLOWED_OPS {
    unsigned char bytes[records::qx_pd_allowed_ops::SIZE];
};
static_assert(sizeof(_QX_PD_INFO) == 512 && sizeof(_QX_PD_PROGRESS) == 32, "drive record sizes");
