#pragma once
// Gen8 packets and records: the packet with its status block and buffer
// descriptors, the replies of the housekeeping commands, the array header
// every DCMD list carries, and the fields the command layer reads of the
// controller and enclosure records.

#include <cstddef>
#include <cstdint>

#include "libctlstore/records/Field.h"

namespace records {

// The Gen8 packet: a 1488-byte header with the status block at 160, then
// one 24-byte descriptor per buffer. The library fills one status entry per
// descriptor; the command layer zeroes the returned bytes of every buffer
// whose status is 0, 1 or 2, so a buffer that carries data is marked
// BUFFER_WITH_DATA.
namespace vx8_packet {
constexpr std::uint32_t HEADER_SIZE = 1488;
constexpr std::uint32_t STATUS_BLOCK = 160;
constexpr std::uint32_t STATUS_BLOCK_SIZE = 1328;
constexpr std::uint32_t MAX_DESCRIPTORS = 35;  // status entries that fit the block
constexpr Field controllerId = u32(0, "controllerId");
constexpr Field descriptorCount = u32(4, "count");
constexpr Field command = u16(8, "command");
constexpr Field parameter = u32(24, "parameter");
constexpr Field libraryStatus = u32(STATUS_BLOCK, "status");
constexpr Field entryCount = u32(STATUS_BLOCK + 1040, "entryCount");
constexpr Table statusEntries{STATUS_BLOCK + 1044, 8, MAX_DESCRIPTORS};
constexpr Table descriptors{HEADER_SIZE, 24, MAX_DESCRIPTORS};
namespace status_entry {
constexpr Field lengthReturned = u32(0, "lengthReturned");
constexpr Field bufferStatus = u8(4, "bufferStatus");  // low 3 bits
constexpr Field FIELDS[] = {lengthReturned, bufferStatus};
static_assert(wellFormed(FIELDS, 8), "Gen8 status entry");
}  // namespace status_entry
namespace descriptor {
constexpr Field pointer = u64(0, "pointer");
constexpr Field length = u32(8, "length");
constexpr Field direction = u32(12, "direction");  // 1 to, 2 from the library
constexpr Field FIELDS[] = {pointer, length, direction};
static_assert(wellFormed(FIELDS, 24), "Gen8 buffer descriptor");
}  // namespace descriptor
constexpr std::uint8_t BUFFER_EMPTY = 0;
constexpr std::uint8_t BUFFER_WITH_DATA = 3;
constexpr Field FIELDS[] = {controllerId, descriptorCount, command, parameter, libraryStatus, entryCount};
static_assert(wellFormed(FIELDS, HEADER_SIZE), "Gen8 packet header");
static_assert(statusEntries.end() <= STATUS_BLOCK + STATUS_BLOCK_SIZE, "Gen8 status entries");
}  // namespace vx8_packet

// Second reply of initialise (command 0): the number of controllers.
namespace vx8_init_reply {
constexpr std::uint32_t FIRST_SIZE = 8;
constexpr std::uint32_t SIZE = 40;
constexpr Field count = u16(2, "count");
constexpr Field FIELDS[] = {count};
static_assert(wellFormed(FIELDS, SIZE), "Gen8 initialise reply");
}  // namespace vx8_init_reply

// Controller list (command 3): a header, then 32-byte entries.
namespace vx8_ctrl_list {
constexpr std::uint32_t HEADER_SIZE = 8;
constexpr std::uint32_t ENTRY_SIZE = 32;
constexpr Field count = u16(2, "count");
constexpr Field countCovered = u16(4, "countCovered");
constexpr Field entrySize = u16(6, "entrySize");
constexpr std::uint32_t MAX_COPY = 2056;  // header and 64 entries, as slot 162 delivers it
constexpr Field FIELDS[] = {count, countCovered, entrySize};
static_assert(wellFormed(FIELDS, HEADER_SIZE), "Gen8 controller list header");
constexpr std::uint32_t lengthFor(std::uint32_t entries) { return HEADER_SIZE + ENTRY_SIZE * entries; }
namespace entry {
constexpr Field mode = u32(0, "mode");
constexpr Field controllerId = u32(4, "controllerId");
constexpr Field state = u8(8, "state");  // what the refresh compares, beside the count covered
constexpr Field FIELDS[] = {mode, controllerId, state};
static_assert(wellFormed(FIELDS, ENTRY_SIZE), "Gen8 controller list entry");
}  // namespace entry
}  // namespace vx8_ctrl_list

// Event sequence numbers (command 0x300).
namespace vx8_event_seq {
constexpr std::uint32_t SIZE = 32;
constexpr Field newest = u32(8, "newestSeqNum");
constexpr Field lowestHeld = u32(16, "lowestSeqNum");
constexpr Field FIELDS[] = {newest, lowestHeld};
static_assert(wellFormed(FIELDS, SIZE), "Gen8 event sequence numbers");
}  // namespace vx8_event_seq

// Reply of the event registration (command 1). Ids are read as one byte.
namespace vx8_registration_reply {
constexpr std::uint32_t SIZE = 16;
constexpr Field registrationId = u32(8, "registrationId");
constexpr Field FIELDS[] = {registrationId};
static_assert(wellFormed(FIELDS, SIZE), "Gen8 registration reply");
}  // namespace vx8_registration_reply

// The array header of every Gen8 DCMD list; sized records carry their size
// at 4 instead.
namespace vx8_array_header {
constexpr std::uint32_t SIZE = 8;
constexpr Field kind = bits(u8(0, "headerKind"), 0, 3, "kind");  // the other five bits stay as they are
constexpr std::uint8_t REGULAR = 1;
constexpr std::uint8_t ARRAY = 2;
constexpr Field count = u16(2, "count");
constexpr Field countCopy = u16(4, "countCopy");
constexpr Field elementSize = u16(6, "elementSize");
constexpr Field recordSize = u32(4, "size");  // of a sized record, in place of the copy and element size
constexpr Field FIELDS[] = {kind, count, countCopy, elementSize};
static_assert(wellFormed(FIELDS, SIZE), "Gen8 array header");
}  // namespace vx8_array_header

// QX8_CTRL_STATIC_INFO: what the command layer and the controller
// information read of a controller.
namespace qx8_ctrl_static_info {
constexpr std::uint32_t SIZE = 336;
constexpr Field reference = u32(8, "reference");
constexpr Field vendorId = u16(12, "pci.vendorId");
constexpr Field deviceId = u16(14, "pci.deviceId");
constexpr Field subVendorId = u16(16, "pci.subVendorId");
constexpr Field subDeviceId = u16(18, "pci.subDeviceId");
constexpr Field busNumber = u8(22, "pci.busNumber");
constexpr Field pciDevice = bits(u8(23, "pci.deviceFunction"), 0, 5, "pci.device");
constexpr Field pciFunction = bits(u8(23, "pci.deviceFunction"), 5, 3, "pci.function");
constexpr Field hostMaxLinkSpeed = u8(45, "hostInterface.maxLinkSpeed");
constexpr Field pciLinkSpeed = u16(56, "deviceInterface.pciLinkSpeed");
constexpr Field sasLinkSpeed = u8(58, "deviceInterface.sasLinkSpeed");
constexpr Field sasAddress = u64(64, "sasAddress");
// hwPresent
constexpr Field energyPackPresent = bits(u8(88, "hwPresent88"), 0, 1, "hwPresent.energyPack");
constexpr Field nvramPresent = bits(u8(88, "hwPresent88"), 1, 1, "hwPresent.nvram");
constexpr Field uartPresent = bits(u8(88, "hwPresent88"), 2, 1, "hwPresent.uart");
constexpr Field memoryPresent = bits(u8(88, "hwPresent88"), 3, 1, "hwPresent.memory");
constexpr Field flashPresent = bits(u8(88, "hwPresent88"), 4, 1, "hwPresent.flash");
constexpr Field expanderPresent = bits(u8(88, "hwPresent88"), 5, 1, "hwPresent.expander");
constexpr Field rocSensorPresent = bits(u8(89, "hwPresent89"), 0, 1, "hwPresent.tempSensorRoc");
constexpr Field ctrlSensorPresent = bits(u8(89, "hwPresent89"), 1, 1, "hwPresent.tempSensorCtrl");
constexpr Field nvramSize = u16(98, "nvramSize");
constexpr Field memorySize = u32(100, "memorySize");
constexpr Field flashSize = u16(106, "flashSize");
constexpr Field cacheMemorySize = u32(108, "cacheMemorySize");
constexpr Field ddfSize = u16(114, "ddfSize");
constexpr Field sizesInBase10 = bits(u8(120, "displayFlags"), 1, 1, "pdSizeBase10");
constexpr Field hideMemorySizes = bits(u8(120, "displayFlags"), 2, 1, "hideMemsizeDisplay");
// The flag bytes, each named once; their bits below.
constexpr Field adapterOperations124 = u8(124, "adapterOperations124");
constexpr Field adapterOperations125 = u8(125, "adapterOperations125");
constexpr Field adapterOperations126 = u8(126, "adapterOperations126");
constexpr Field adapterOperations127 = u8(127, "adapterOperations127");
constexpr Field adapterOperations128 = u8(128, "adapterOperations128");
constexpr Field adapterOperations129 = u8(129, "adapterOperations129");
constexpr Field adapterOperations130 = u8(130, "adapterOperations130");
constexpr Field adapterOperations131 = u8(131, "adapterOperations131");
constexpr Field adapterOperations132 = u8(132, "adapterOperations132");
constexpr Field adapterOperations133 = u8(133, "adapterOperations133");
constexpr Field adapterOperations134 = u8(134, "adapterOperations134");
constexpr Field adapterOperations135 = u8(135, "adapterOperations135");
constexpr Field adapterOperations136 = u8(136, "adapterOperations136");
constexpr Field ldOperations144 = u8(144, "ldOperations144");
constexpr Field ldOperations145 = u8(145, "ldOperations145");
constexpr Field ldOperations146 = u8(146, "ldOperations146");
constexpr Field pdOperations152 = u8(152, "pdOperations152");
constexpr Field pdOperations153 = u8(153, "pdOperations153");
constexpr Field pdOperations154 = u8(154, "pdOperations154");
// adapterOperations
constexpr Field supportGuardane = bits(adapterOperations125, 0, 1, "supportGuardane");
constexpr Field supportLKM = bits(adapterOperations125, 6, 2, "supportLKM");
constexpr Field supportEKM = bits(adapterOperations126, 0, 2, "supportEKM");
constexpr Field supportShieldState = bits(adapterOperations126, 7, 1, "supportShieldState");
constexpr Field supportEmergencySpare = bits(adapterOperations127, 2, 1, "supportEmergencySpare");
constexpr Field supportPatrolRead = bits(adapterOperations127, 6, 1, "supportPR");
constexpr Field supportSsdPatrolRead = bits(adapterOperations127, 7, 1, "supportSSDPR");
constexpr Field supportLimitedDedicatedSpare =
    bits(adapterOperations128, 2, 1, "supportLimitedDedicatedSpare");
constexpr Field supportPersonalityFull = bits(adapterOperations128, 4, 1, "supportPersonalityFull");
constexpr Field supportSESCtrlInMultipathCfg =
    bits(adapterOperations129, 5, 1, "supportSESCtrlInMultipathCfg");
constexpr Field supportDualFWImage = bits(adapterOperations129, 6, 1, "supportDualFWImage");
constexpr Field supportHostInfo = bits(adapterOperations129, 7, 1, "supportHostInfo");
constexpr Field supportSnapDump = bits(adapterOperations130, 3, 1, "supportSnapDump");
constexpr Field supportEnergyPack = bits(adapterOperations130, 5, 1, "supportEnergyPack");
constexpr Field supportEnhancedScheduling = bits(adapterOperations131, 7, 1, "supportEnhancedScheduling");
constexpr Field supportNVMeRecover = bits(adapterOperations132, 1, 1, "supportNVMeRecover");
constexpr Field supportScsiUnmap = bits(adapterOperations132, 4, 1, "supportScsiUnmap");
constexpr Field supportScsiWsUnmap = bits(adapterOperations132, 5, 1, "supportScsiWsUnmap");
constexpr Field supportMultiFunction = bits(adapterOperations134, 1, 1, "supportMultiFunction");
constexpr Field supportFunctionProfile = bits(adapterOperations134, 2, 1, "supportFunctionProfile");
constexpr Field supportSIDOwnership = bits(adapterOperations134, 4, 1, "supportSIDOwnership");
constexpr Field supportFactoryRepurpose = bits(adapterOperations134, 6, 1, "supportFactoryRepurpose");
// The same bit gates the auto-assign policy and reports the functions' automatic assignment.
constexpr Field supportAutoAssign = bits(adapterOperations134, 7, 1, "supportAutoAssign");
constexpr Field supportPSoCInfo = bits(adapterOperations136, 0, 1, "supportPSoCInfo");
constexpr Field supportPSoCUpdate = bits(adapterOperations136, 1, 1, "supportPSoCUpdate");
constexpr Field supportSVN = bits(adapterOperations136, 2, 1, "supportSVN");
constexpr Field supportLockKeyGetPerPD = bits(adapterOperations136, 3, 1, "supportLockKeyGetPerPD");
// pdOperations, one 32-bit word of drive operations: bit 7 the temperature is read whatever the
// power state, bit 14 SSD wear is shown.
constexpr Field pdOperations = u32(152, "pdOperations");
constexpr Field supportPowerSaving = bits(pdOperations, 3, 1, "supportPowerSaving");
constexpr Field pdTemperatureAlways = bits(pdOperations, 7, 1, "pdTemperatureAlways");
constexpr Field supportSSDWearGauge = bits(pdOperations, 14, 1, "supportSSDWearGauge");
constexpr Field supportManualPDPowerState = bits(pdOperations, 15, 2, "supportManualPDPowerState");
constexpr Field supportNVMeReconfigure = bits(pdOperations, 17, 1, "supportNVMeReconfigure");
// maxLimits. Not 0 (maxLDs): a foreign configuration is reported as
// importable (the health's reason 9) rather than as one to clear (reason 30).
constexpr Field maxLds = u16(218, "maxLDs");
constexpr Field maxPhysicalDevices = u16(220, "maxLimits.physicalDevices");
constexpr Field maxArrays = u16(226, "maxLimits.arrays");
constexpr Field maxPdsPerArray = u16(228, "maxLimits.pdsPerArray");
constexpr Field maxSpansPerVd = u16(230, "maxLimits.spansPerVd");
constexpr Field maxDedicatedHotSpares = u16(232, "maxLimits.dedicatedHotSpares");
constexpr Field maxGlobalHotSpares = u16(234, "maxLimits.globalHotSpares");
constexpr Field maxVdsPerArray = u16(236, "maxLimits.vdsPerArray");
constexpr Field maxDedicatedHotSpareAssignments = u8(239, "maxLimits.dedicatedHotSpareAssignments");
constexpr Field maxHostDrives = u16(240, "maxLimits.hostDrives");
constexpr Field maxAdvHostDrives = u16(242, "maxLimits.advHostDrives");
constexpr Field maxConfigurablePds = u16(244, "maxLimits.configurablePds");
// 3: the controller is named by its host slot; its events carry no label.
// It is the controller's OEM code (oemId).
constexpr Field naming = u8(282, "hostNaming");
constexpr Field subOemId = u8(283, "subOemId");
constexpr Field unmapNotCapable = bits(u8(288, "capabilities288"), 1, 1, "unmapNotCapableSingleDriveR0RA");
constexpr Field wsUnmapNotCapable = bits(u8(288, "capabilities288"), 2, 1, "wsUnmapNotCapableSingleDriveR0RA");
constexpr Field serialNumber = bytes(298, 32, "serialNumber");
// What the controller reports of its drives, as a word of flags (the bits
// named above): drive code tests the word against these masks.
constexpr std::uint32_t flagsOf(Field f) { return ((1u << f.bitCount) - 1u) << f.bitLow; }
constexpr std::uint32_t PD_TEMPERATURE_ALWAYS = flagsOf(pdTemperatureAlways),
                        PD_SSD_WEAR_GAUGE = flagsOf(supportSSDWearGauge),
                        PD_MANUAL_POWER_STATE = flagsOf(supportManualPDPowerState),
                        PD_NVME_RECONFIGURE = flagsOf(supportNVMeReconfigure);
// Set: the power of the device in an enclosure slot can be switched.
// Byte 154 bit 5, inside the drive operations word.
constexpr Field supportDfcPowerControl = bits(pdOperations, 21, 1, "supportDfcPowerControl");
// Byte 153 bit 2: the drive erase family (erase, sanitize, reprovision
// and reprovision by PSID); a drive's crypto-erase capability is then read
// from its erase types.
constexpr Field supportPDSecureErase = bits(pdOperations, 10, 1, "supportPDSecureErase");
// Set: every self-encrypting drive's group tag names it FDE.
constexpr Field sedTaggedFde = bits(u8(180, "pdSupport180"), 6, 1, "reportSedAsFde");
// Set: an NVMe drive's group tag leaves out its data-transfer mode.
constexpr Field noTransferTag = bits(u8(181, "pdSupport181"), 0, 1, "noNvmeTransferTag");
constexpr Field FIELDS[] = {reference,
                            vendorId,
                            deviceId,
                            subVendorId,
                            subDeviceId,
                            busNumber,
                            pciDevice,
                            pciFunction,
                            hostMaxLinkSpeed,
                            pciLinkSpeed,
                            sasLinkSpeed,
                            sasAddress,
                            energyPackPresent,
                            nvramPresent,
                            uartPresent,
                            memoryPresent,
                            flashPresent,
                            expanderPresent,
                            rocSensorPresent,
                            ctrlSensorPresent,
                            nvramSize,
                            memorySize,
                            flashSize,
                            cacheMemorySize,
                            ddfSize,
                            sizesInBase10,
                            hideMemorySizes,
                            supportGuardane,
                            supportLKM,
                            supportEKM,
                            supportShieldState,
                            supportEmergencySpare,
                            supportPatrolRead,
                            supportSsdPatrolRead,
                            supportLimitedDedicatedSpare,
                            supportPersonalityFull,
                            supportSESCtrlInMultipathCfg,
                            supportDualFWImage,
                            supportHostInfo,
                            supportSnapDump,
                            supportEnergyPack,
                            supportEnhancedScheduling,
                            supportNVMeRecover,
                            supportScsiUnmap,
                            supportScsiWsUnmap,
                            supportMultiFunction,
                            supportFunctionProfile,
                            supportSIDOwnership,
                            supportFactoryRepurpose,
                            supportAutoAssign,
                            supportPSoCInfo,
                            supportPSoCUpdate,
                            supportSVN,
                            supportLockKeyGetPerPD,
                            supportPowerSaving,
                            supportManualPDPowerState,
                            supportNVMeReconfigure,
                            maxLds,
                            maxPhysicalDevices,
                            maxArrays,
                            maxPdsPerArray,
                            maxSpansPerVd,
                            maxDedicatedHotSpares,
                            maxGlobalHotSpares,
                            maxVdsPerArray,
                            maxDedicatedHotSpareAssignments,
                            maxHostDrives,
                            maxAdvHostDrives,
                            maxConfigurablePds,
                            naming,
                            subOemId,
                            unmapNotCapable,
                            wsUnmapNotCapable,
                            serialNumber,
                            supportDfcPowerControl,
                            pdTemperatureAlways,
                            supportSSDWearGauge,
                            supportPDSecureErase,
                            sedTaggedFde,
                            noTransferTag};
static_assert(wellFormed(FIELDS, SIZE), "QX8_CTRL_STATIC_INFO");
// What the patrol read and the consistency-check schedule of the
// controller can do.
constexpr Field BACKGROUND_TASK_FIELDS[] = {supportPatrolRead, supportSsdPatrolRead, supportEnhancedScheduling};
}  // namespace qx8_ctrl_static_info

// QX8_CTRL_DYNAMIC_INFO (second reply of the Gen8 GET_CTRL_INFO): the
// counts and the adapter-status bits the health of a controller is judged
// by, the temperatures and the key state.
namespace qx8_ctrl_dynamic_info {
constexpr std::uint32_t SIZE = 216;
constexpr std::uint16_t NO_TEMPERATURE = 255;
constexpr Field rocTemperature = u16(14, "rocTemperature");  // signed
constexpr Field ctrlTemperature = u16(16, "ctrlTemperature");  // signed
constexpr Field lockKeyBinding = u8(18, "lockKeyBinding");
constexpr Field presentVdCount = u16(22, "presentVdCount");
constexpr Field memUncorrectableErrors = u16(40, "memUnCorrectableErrorCount");
constexpr Field lockKeyAssigned = bits(u8(172, "adapterStatus172"), 0, 1, "lockKeyAssigned");
constexpr Field lockKeyFailed = bits(u8(172, "adapterStatus172"), 1, 1, "lockKeyFailed");
constexpr Field biosNotDetected = bits(u8(172, "adapterStatus172"), 2, 1, "biosNotDetected");
constexpr Field cachePinned = bits(u8(172, "adapterStatus172"), 3, 1, "cachePinned");
constexpr Field lockKeyRebootRequired = bits(u8(172, "adapterStatus172"), 4, 1, "lockKeyRebootRequired");
constexpr Field safeModeBoot = bits(u8(172, "adapterStatus172"), 5, 1, "safeModeBoot");
constexpr Field systemRebootRequired = bits(u8(173, "adapterStatus173"), 0, 1, "systemRebootRequired");
constexpr Field systemShutdownRequired = bits(u8(173, "adapterStatus173"), 1, 1, "systemShutdownRequired");
constexpr Field personalityChangePending = bits(u8(173, "adapterStatus173"), 3, 1, "personalityChangePending");
constexpr Field lockKeyRekeyPending = bits(u8(173, "adapterStatus173"), 4, 1, "lockKeyRekeyPending");
constexpr Field ctrlResetRequired = bits(u8(173, "adapterStatus173"), 5, 1, "ctrlResetRequired");
constexpr Field firstDeviceIdChangePending = bits(u8(173, "adapterStatus173"), 6, 1, "firstDeviceIdChangePending");
constexpr Field functionProfileChangePending =
    bits(u8(173, "adapterStatus173"), 7, 1, "functionProfileChangePending");
constexpr Field hostNegotiatedLinkSpeed = u8(176, "hostInterface.negotiatedLinkSpeed");
constexpr Field FIELDS[] = {rocTemperature,
                            ctrlTemperature,
                            lockKeyBinding,
                            presentVdCount,
                            memUncorrectableErrors,
                            lockKeyAssigned,
                            lockKeyFailed,
                            biosNotDetected,
                            cachePinned,
                            lockKeyRebootRequired,
                            safeModeBoot,
                            systemRebootRequired,
                            systemShutdownRequired,
                            personalityChangePending,
                            lockKeyRekeyPending,
                            ctrlResetRequired,
                            firstDeviceIdChangePending,
                            functionProfileChangePending,
                            hostNegotiatedLinkSpeed};
static_assert(wellFormed(FIELDS, SIZE), "QX8_CTRL_DYNAMIC_INFO");
}  // namespace qx8_ctrl_dynamic_info

// QX8_CTRL_PROPERTIES (first reply of the Gen8 GET_CTRL_PROPS); its
// populated and modifiable bitmaps have the same layout.
namespace qx8_ctrl_properties {
constexpr std::uint32_t SIZE = 152;
constexpr Field autoRebuild = bits(u8(12, "onOffFlags12"), 0, 1, "enableAutoRebuild");
constexpr Field batteryWarning = bits(u8(12, "onOffFlags12"), 1, 1, "enableBatteryWarning");
constexpr Field driveFailHistory = bits(u8(12, "onOffFlags12"), 3, 1, "maintainDriveFailHistory");
constexpr Field abortCCOnError = bits(u8(12, "onOffFlags12"), 5, 1, "abortCCOnError");
constexpr Field copyBack = bits(u8(12, "onOffFlags12"), 6, 1, "enableCopyBack");
constexpr Field hddCopyBackOnSmart = bits(u8(12, "onOffFlags12"), 7, 1, "enableCopyBackOnSMARTer");
constexpr Field ssdCopyBackOnSmart = bits(u8(13, "onOffFlags13"), 0, 1, "enableCopyBackOnSSDSMARTer");
constexpr Field correctUnconfiguredAreas = bits(u8(13, "onOffFlags13"), 1, 1, "correctUnconfiguredAreas");
constexpr Field ssdPatrolRead = bits(u8(13, "onOffFlags13"), 2, 1, "enableSSDPatrolRead");
constexpr Field spinDownUnconfigured = bits(u8(13, "onOffFlags13"), 3, 1, "enableSpinDownUnconfigured");
constexpr Field onlineResetAll = bits(u8(13, "onOffFlags13"), 5, 1, "disableOnlineResetAll");
// Set: the controller may boot with pinned cache, so pinned cache needs
// attention rather than being critical.
constexpr Field allowBootWithPinnedCache = bits(u8(13, "onOffFlags13"), 6, 1, "allowBootWithPinnedCache");
constexpr Field spinDownHotSpares = bits(u8(13, "onOffFlags13"), 7, 1, "enableSpinDownHS");
constexpr Field globalSparesForEmergency = bits(u8(14, "onOffFlags14"), 1, 1, "useGlobalSparesForEmergency");
constexpr Field unconfiguredForEmergency = bits(u8(14, "onOffFlags14"), 2, 1, "useUnconfiguredForEmergency");
constexpr Field emergencySparesOnSmart = bits(u8(14, "onOffFlags14"), 3, 1, "useEmergencySparesOnSMARTError");
constexpr Field sesAssociationTargetPort =
    bits(u8(14, "onOffFlags14"), 7, 1, "SESVPDAssociationTypeInMultiPathCfg");
constexpr Field smartPollRaid = bits(u8(15, "onOffFlags15"), 1, 1, "enableSmartPollRaidPds");
constexpr Field smartPollAdvHost = bits(u8(15, "onOffFlags15"), 2, 1, "enableSMartPollAdvHostPds");
constexpr Field deviceReportingOrder = bits(u8(16, "onOffFlags16"), 0, 1, "deviceReportingOrder");
constexpr Field guardaneOnUnconfigured = bits(u8(16, "onOffFlags16"), 2, 1, "guardaneOnUnconfiguredPD");
constexpr Field tempPollRaid = bits(u8(16, "onOffFlags16"), 3, 1, "enableTempPollRaidPds");
constexpr Field tempPollAdvHost = bits(u8(16, "onOffFlags16"), 4, 1, "enableTempPollAdvHostPds");
constexpr Field captureSODPLLogs = bits(u8(16, "onOffFlags16"), 5, 1, "captureSODPLLogs");
constexpr Field smartPollExternal = u16(24, "smartPollIntervalExternal");
constexpr Field smartPollInternal = u16(26, "smartPollIntervalInternal");
constexpr Field rebuildRate = u8(28, "rebuildRate");
constexpr Field patrolReadRate = u8(29, "patrolReadRate");
constexpr Field bgiRate = u8(30, "bgiRate");
constexpr Field ccRate = u8(31, "ccRate");
constexpr Field oceRate = u8(32, "oceRate");
constexpr Field coercionMode = u8(33, "coercionMode");
constexpr Field rebuildOperatingMode = u8(37, "rebuildOpeatingMode");
constexpr Field spinDownTime = u16(38, "spinDownTimeInMinutes");
constexpr Field spinUpCount = u8(40, "spinUpDriveCount");
constexpr Field spinUpDelay = u8(41, "spinUpDelay");
constexpr Field enclosureSpinUpCount = u8(42, "enclSpinUpDriveCount");
constexpr Field enclosureSpinUpDelay = u8(43, "enclSpinUpDelay");
constexpr Field biosBootMode = u8(93, "biosBootMode");
constexpr Field firstDevicePersistentId = u16(128, "firstDevicePersistentId");
constexpr Field smartPollNVMe = u16(144, "smartPollNVMe");
constexpr Field commandTimeout = u16(146, "commandTimeout");
constexpr Field FIELDS[] = {autoRebuild,
                            batteryWarning,
                            driveFailHistory,
                            abortCCOnError,
                            copyBack,
                            hddCopyBackOnSmart,
                            ssdCopyBackOnSmart,
                            correctUnconfiguredAreas,
                            ssdPatrolRead,
                            spinDownUnconfigured,
                            onlineResetAll,
                            allowBootWithPinnedCache,
                            spinDownHotSpares,
                            globalSparesForEmergency,
                            unconfiguredForEmergency,
                            emergencySparesOnSmart,
                            sesAssociationTargetPort,
                            smartPollRaid,
                            smartPollAdvHost,
                            deviceReportingOrder,
                            guardaneOnUnconfigured,
                            tempPollRaid,
                            tempPollAdvHost,
                            captureSODPLLogs,
                            smartPollExternal,
                            smartPollInternal,
                            rebuildRate,
                            patrolReadRate,
                            bgiRate,
                            ccRate,
                            oceRate,
                            coercionMode,
                            rebuildOperatingMode,
                            spinDownTime,
                            spinUpCount,
                            spinUpDelay,
                            enclosureSpinUpCount,
                            enclosureSpinUpDelay,
                            biosBootMode,
                            firstDevicePersistentId,
                            smartPollNVMe,
                            commandTimeout};
static_assert(wellFormed(FIELDS, SIZE), "QX8_CTRL_PROPERTIES");
}  // namespace qx8_ctrl_properties

// QX8_PSOC_INFO (result 6 of the controller information) and its
// populated mask (result 7), whose words are read in place of the bytes.
namespace qx8_psoc_info {
constexpr std::uint32_t SIZE = 56;
constexpr Field fwMajor = u8(12, "fwVersionMajor");
constexpr Field fwMinor = u8(13, "fwVersionMinor");
constexpr Field hwMajor = u8(14, "hwVersionMajor");
constexpr Field hwMinor = u8(15, "hwVersionMinor");
constexpr Field partNumber = bytes(20, 32, "partNumber");
constexpr Field FIELDS[] = {fwMajor, fwMinor, hwMajor, hwMinor, partNumber};
static_assert(wellFormed(FIELDS, SIZE), "QX8_PSOC_INFO");
}  // namespace qx8_psoc_info
namespace qx8_psoc_populated {
constexpr std::uint32_t SIZE = 56;
constexpr Field filled = u32(4, "recordFilled");
constexpr Field fwVersion = u16(12, "fwVersion");
constexpr Field hwVersion = u16(14, "hwVersion");
constexpr Field partNumber = u8(20, "partNumber");
constexpr Field FIELDS[] = {filled, fwVersion, hwVersion, partNumber};
static_assert(wellFormed(FIELDS, SIZE), "QX8_PSOC_INFO populated mask");
}  // namespace qx8_psoc_populated

// The configuration pages of the manufacturing-page slot: a header with
// the page's length in 32-bit words at 4, then the page's own fields.
namespace qx8_config_page {
constexpr Field length = u16(4, "pageLength");
constexpr std::uint8_t TYPE_IO_UNIT = 0, TYPE_MANUFACTURING = 1;
constexpr std::uint8_t READ_CURRENT = 2;
}  // namespace qx8_config_page
namespace qx8_mfg_page0 {
constexpr std::uint32_t SIZE = 256;
constexpr Field revision = bytes(8, 8, "revision");
constexpr Field mfgDay = u8(160, "mfgDay");
constexpr Field mfgMonth = u8(161, "mfgMonth");
constexpr Field mfgYear = u16(162, "mfgYear");
constexpr Field reworkDay = u8(164, "reworkDay");
constexpr Field reworkMonth = u8(165, "reworkMonth");
constexpr Field reworkYear = u16(166, "reworkYear");
constexpr Field productName = bytes(192, 64, "productName");
constexpr Field FIELDS[] = {qx8_config_page::length, revision, mfgDay, mfgMonth, mfgYear, reworkDay, reworkMonth,
                            reworkYear, productName};
static_assert(wellFormed(FIELDS, SIZE), "manufacturing page 0");
}  // namespace qx8_mfg_page0
namespace qx8_mfg_page5 {
constexpr std::uint32_t SIZE = 24;
constexpr Field sasAddress = u64(16, "sasAddress");
constexpr Field FIELDS[] = {qx8_config_page::length, sasAddress};
static_assert(wellFormed(FIELDS, SIZE), "manufacturing page 5");
}  // namespace qx8_mfg_page5
namespace qx8_io_unit_page0 {
constexpr std::uint32_t SIZE = 24;
constexpr Field nvdataVersion = u32(20, "nvdataVersionPersistent");
constexpr Field FIELDS[] = {qx8_config_page::length, nvdataVersion};
static_assert(wellFormed(FIELDS, SIZE), "IO Unit page 0");
}  // namespace qx8_io_unit_page0
namespace qx8_io_unit_page10 {
constexpr std::uint32_t SIZE = 36;
constexpr Field psocPresent = bits(u8(8, "flags"), 0, 1, "psocPresent");
constexpr Field fwMinor = u8(16, "fwVersionMinor");
constexpr Field fwMajor = u8(17, "fwVersionMajor");
constexpr Field hwMinor = u8(18, "hwVersionMinor");
constexpr Field hwMajor = u8(19, "hwVersionMajor");
constexpr Field partNumber = bytes(20, 16, "partNumber");
constexpr Field FIELDS[] = {qx8_config_page::length, psocPresent, fwMinor, fwMajor, hwMinor, hwMajor, partNumber};
static_assert(wellFormed(FIELDS, SIZE), "IO Unit page 10");
}  // namespace qx8_io_unit_page10

// The host information (result 0 of the Gen8 host information).
namespace qx8_host_info {
constexpr std::uint32_t SIZE = 56;
constexpr Field pciSlot = u16(12, "pciSlotNumber");
constexpr Field FIELDS[] = {pciSlot};
static_assert(wellFormed(FIELDS, SIZE), "Gen8 host information");
}  // namespace qx8_host_info


// The firmware arrays of the controller information: the personality
// list, each entry behind the array header (the function profiles and
// controller functions are named below).
namespace qx8_personality_entry {
constexpr std::uint32_t SIZE = 48;
constexpr Field nonForced = bits(u8(8, "personalityFlags"), 0, 1, "isNonForceSupported");
constexpr Field forced = bits(u8(8, "personalityFlags"), 1, 1, "isForceSupported");
constexpr Field current = bits(u8(8, "personalityFlags"), 2, 1, "current");
constexpr Field requested = bits(u8(8, "personalityFlags"), 3, 1, "requested");
constexpr Field id = u8(12, "personalityId");
constexpr Field name = bytes(13, 32, "personalityName");
constexpr Field FIELDS[] = {nonForced, forced, current, requested, id, name};
static_assert(wellFormed(FIELDS, SIZE), "personality entry");
}  // namespace qx8_personality_entry

// The automatic-configuration and auto-assign properties (results 0, 1
// and 5: current, present and default records).
namespace qx8_auto_config {
constexpr std::uint32_t SIZE = 24;
constexpr Field primaryMode = u32(12, "primaryMode");  // bits 0-30 the mode, bit 31 secure
constexpr Field secondaryMode = u32(16, "secondaryMode");
constexpr Field FIELDS[] = {primaryMode, secondaryMode};
static_assert(wellFormed(FIELDS, SIZE), "automatic-configuration properties");
}  // namespace qx8_auto_config
// An element of the automatic-configuration support lists (results 3 and
// 4 of the same read): whether the mode is offered for the secondary
// setting rather than the primary one, and the mode's option word (bits
// 0-30 the mode, bit 31 its secure form).
namespace qx8_autocfg_support {
constexpr std::uint32_t SIZE = 8;
constexpr std::uint32_t SECURE = 0x80000000u;
constexpr Field secondary = bits(u8(0, "flags"), 0, 1, "isSecondaryAutoCfgOption");
constexpr Field option = u32(4, "autoCfgOption");
constexpr Field FIELDS[] = {secondary, option};
static_assert(wellFormed(FIELDS, SIZE), "automatic-configuration support element");
}  // namespace qx8_autocfg_support
namespace qx8_auto_assign {
constexpr std::uint32_t SIZE = 16;
constexpr Field option = u8(12, "autoAssignOption");
constexpr Field FIELDS[] = {option};
static_assert(wellFormed(FIELDS, SIZE), "auto-assign properties");
// The auto-assign read's results: three records of the layout above (the
// current policy; a non-zero option where the controller reports the
// policy, and where it may be changed), two lists whose elements have the
// same layout (the policies that can be set, and those that can be run
// once on the devices waiting for a function) and the default record.
namespace read {
constexpr int CURRENT = 0, POPULATED = 1, MODIFIABLE = 2, SET_OPTIONS = 3, EXECUTE_ONCE_OPTIONS = 4, DEFAULT = 5;
}
}  // namespace qx8_auto_assign

// The snapshot-dump properties (three 16-byte records) and the lock-key-id reply.
namespace qx8_snapdump_properties {
constexpr std::uint32_t SIZE = 16;
constexpr Field bootPersistenceCount = u8(13, "bootPersistenceCount");
constexpr Field canFWTrigger = bits(u8(14, "snapdumpFlags"), 0, 1, "canFWTriggerSnapDump");
constexpr Field onDemand = bits(u8(14, "snapdumpFlags"), 1, 1, "onDemandSnapDump");
constexpr Field clearOffered = bits(u8(14, "snapdumpFlags"), 2, 1, "clearSnapDump");
constexpr Field extendedTty = bits(u8(14, "snapdumpFlags"), 5, 1, "extendedTTY");
constexpr Field prepare = bits(u8(14, "snapdumpFlags"), 6, 1, "prepareSnapDump");
constexpr Field FIELDS[] = {bootPersistenceCount, canFWTrigger, onDemand, clearOffered, extendedTty, prepare};
static_assert(wellFormed(FIELDS, SIZE), "snapshot-dump properties");
}  // namespace qx8_snapdump_properties
// The snapdump list (an array behind the Gen8 header) and its entries.
namespace qx8_snapdump_entry {
constexpr std::uint32_t SIZE = 24;
constexpr Field time = u64(8, "time");  // milliseconds since 1970 past 946079999999, else since the start
constexpr Field size = u32(16, "size");
constexpr Field id = u8(20, "id");
constexpr Field trigger = u8(21, "trigger");  // 1 firmware, 2 on demand, other host diagnostics
constexpr Field FIELDS[] = {time, size, id, trigger};
static_assert(wellFormed(FIELDS, SIZE), "snapdump entry");
}  // namespace qx8_snapdump_entry
// A snapdump chunk request, and the answer's length (its 8-byte head
// included) at 4 of the data buffer.
namespace qx8_snapdump_chunk {
constexpr std::uint32_t SIZE = 24;
constexpr Field offset = u32(8, "offset");
constexpr Field length = u32(12, "length");
constexpr Field id = u8(16, "id");
constexpr Field FIELDS[] = {offset, length, id};
static_assert(wellFormed(FIELDS, SIZE), "snapdump chunk request");
constexpr std::uint32_t DATA = 8;
constexpr Field answered = u32(4, "answerLength");
}  // namespace qx8_snapdump_chunk
// The record of a snapdump made on demand.
namespace qx8_snapdump_made {
constexpr std::uint32_t SIZE = 24;
constexpr Field count = u32(16, "count");
constexpr Field id = u8(20, "id");
constexpr Field FIELDS[] = {count, id};
static_assert(wellFormed(FIELDS, SIZE), "snapdump made");
}  // namespace qx8_snapdump_made
namespace qx8_lock_key_id {
constexpr std::uint32_t SIZE = 512;
constexpr Field length = u16(0, "keyIdLength");
constexpr Field keyId = bytes(2, 510, "keyId");
constexpr Field FIELDS[] = {length, keyId};
static_assert(wellFormed(FIELDS, SIZE), "lock-key id");
}  // namespace qx8_lock_key_id

// The component versions (result 0 of the component-version slot), its
// entries, and the driver information (result 1).
namespace qx8_component_versions {
constexpr std::uint32_t FIRST = 1024;
constexpr std::uint32_t HEAD = 148;
constexpr Field packageValid = u32(0, "packageVersionValid");
constexpr Field packageVersion = bytes(4, 128, "packageVersion");
constexpr Field packageComponentVersion = bytes(132, 8, "packageComponentVersion");  // a vx8_component_version
constexpr Field count = u16(142, "componentCount");
constexpr Field entrySize = u16(146, "componentEntrySize");
constexpr Field FIELDS[] = {packageValid, packageVersion, packageComponentVersion, count, entrySize};
static_assert(wellFormed(FIELDS, HEAD), "component versions");
namespace entry {
constexpr std::uint32_t SIZE = 248;
constexpr Field imageName = bytes(8, 32, "imageName");
constexpr Field version = bytes(40, 8, "componentVersion");  // a vx8_component_version
constexpr Field imageDate = bytes(48, 32, "imageDate");
constexpr Field imageTime = bytes(80, 32, "imageTime");
constexpr Field imageBuild = bytes(112, 132, "imageBuild");
constexpr Field securityVersion = bytes(244, 4, "securityVersion");
constexpr Field FIELDS[] = {imageName, version, imageDate, imageTime, imageBuild, securityVersion};
static_assert(wellFormed(FIELDS, SIZE), "component version entry");
}  // namespace entry
// The list the command layer allocates for `count` components.
constexpr std::uint32_t sizeFor(std::uint32_t components)
{
    return HEAD + entry::SIZE * components > FIRST ? HEAD + entry::SIZE * components : FIRST;
}
}  // namespace qx8_component_versions
// A firmware component's version, passed by value as 8 bytes; its text
// form is "%.2d%.2d.%.2d%.2d.%.2d-%.4d" of genMajor, genMinor,
// phaseMajor, phaseMinor, buildNum and the second number.
namespace vx8_component_version {
constexpr std::uint32_t SIZE = 8;
constexpr Field buildNum = u16(0, "buildNum");
constexpr Field second = u16(2, "secondNum");
constexpr Field phaseMinor = u8(4, "phaseMinor");
constexpr Field phaseMajor = u8(5, "phaseMajor");
constexpr Field genMinor = u8(6, "genMinor");
constexpr Field genMajor = u8(7, "genMajor");
constexpr Field FIELDS[] = {buildNum, second, phaseMinor, phaseMajor, genMinor, genMajor};
static_assert(wellFormed(FIELDS, SIZE), "component version");
}  // namespace vx8_component_version
// The image component list of an image's details (result 0 of the
// image-details slot): a vx8_array_header whose count is the entries the
// buffer holds and whose count copy the components to read, then
// 256-byte entries at the header's element size.
namespace vx8_image_component {
constexpr std::uint32_t SIZE = 256;
constexpr Field name = bytes(8, 32, "componentName");
constexpr Field version = bytes(40, 8, "componentVersion");  // a vx8_component_version
constexpr Field buildDate = bytes(48, 32, "buildDate");
constexpr Field buildTime = bytes(80, 32, "buildTime");
constexpr Field versionText = bytes(112, 132, "versionText");
constexpr Field securityVersion = bytes(244, 4, "securityVersion");  // printed from its last byte down
constexpr Field FIELDS[] = {name, version, buildDate, buildTime, versionText, securityVersion};
static_assert(wellFormed(FIELDS, SIZE), "image component");
}  // namespace vx8_image_component
namespace qx8_driver_info {
constexpr std::uint32_t SIZE = 72;
constexpr Field name = bytes(0, 20, "driverName");
constexpr Field version = bytes(20, 32, "driverVersion");
constexpr Field FIELDS[] = {name, version};
static_assert(wellFormed(FIELDS, SIZE), "Gen8 driver information");
}  // namespace qx8_driver_info
// The library's own version (the third result of the component versions):
// five texts of four bytes, each NUL-ended where it is shorter, read one
// after another.
namespace qx8_library_version {
constexpr std::uint32_t SIZE = 20;
constexpr Table texts{0, 4, 5};
static_assert(fits(texts, SIZE), "Gen8 library version");
}  // namespace qx8_library_version

// The schedule record of the patrol read and the consistency check
// (result 0; its populated and modifiable masks are results 4 and 5).
namespace qx8_schedule {
constexpr std::uint32_t SIZE = 40;
constexpr Field mode = u8(12, "mode");
constexpr Field includeSsd = u8(13, "includeSSD");
constexpr Field maxConcurrency = u16(14, "maxConcurrency");
constexpr Field startTime = u64(16, "startTime");
// The execution frequency's unit code (1 continuously, 2 hourly, 4 daily,
// 8 weekly); the current record's byte also tells which intervals the
// controller offers, one bit each.
constexpr Field frequencyGate = u8(24, "frequencyGate");
constexpr Field hourly = bits(u8(25, "frequency"), 1, 1, "hourly");
constexpr Field daily = bits(u8(25, "frequency"), 2, 1, "daily");
constexpr Field weekly = bits(u8(25, "frequency"), 3, 1, "weekly");
// The execution frequency: a count of units.
constexpr Field interval = u16(26, "interval");
// The interval of controllers without enhanced scheduling: its kind and
// its count.
constexpr Field intervalKind = u8(29, "intervalKind");
constexpr Field intervalCount = u16(30, "intervalCount");
constexpr Field maxFrequencyUnit = u8(33, "maxFrequencyUnit");
constexpr Field maxFrequency = u16(34, "maxFrequency");
constexpr Field FIELDS[] = {mode,   includeSsd,   maxConcurrency, startTime,     frequencyGate,    hourly,
                            daily,  weekly,       interval,       intervalKind,  intervalCount,    maxFrequencyUnit,
                            maxFrequency};
static_assert(wellFormed(FIELDS, SIZE), "schedule record");
// The frequency byte as one value: what a write of a frequency kind sets
// (2, the hourly bit's value, for any of hourly, daily and weekly).
constexpr Field frequencyKind = u8(25, "frequency");
static_assert(fits(frequencyKind, SIZE), "schedule record");
// The unit codes of the two frequencies.
constexpr std::uint8_t CONTINUOUSLY = 1, HOURLY = 2, DAILY = 4, WEEKLY = 8;
}  // namespace qx8_schedule

// Enclosure reference reply (buffer 8 of the Gen8 GET_ENCL_INFO): the reference is
// valid when the count at 4 is not 0.
namespace qx8_encl_reference {
constexpr std::uint32_t SIZE = 16;
constexpr Field count = u16(4, "count");
constexpr Field reference = u32(8, "reference");
constexpr Field FIELDS[] = {count, reference};
static_assert(wellFormed(FIELDS, SIZE), "Gen8 enclosure reference");
}  // namespace qx8_encl_reference

// The status block of a Gen8 command (1328 bytes at packet byte 160, and
// the parameter block's status copy) as the failure report reads it, by
// offset within the block. The detail area at 24 to 31 reads differently by
// status kind and DCMD status; each reading is a namespace of its own.
namespace vx8_status_block {
constexpr std::uint32_t SIZE = 1328;
constexpr Field returnCode = u32(0, "status");  // 0: the library passed on the controller's answer
constexpr Field osError = u32(4, "osErrorNumber");
constexpr Field kind = u32(8, "statusType");
constexpr Field iocStatus = u16(18, "iocStatus");  // bit 15: iocLogInfo is valid
constexpr Field iocLogInfo = u32(20, "iocLogInfo");
constexpr Field fwStatus = u16(32, "fwStatus");  // the DCMD status
constexpr Field scsiState = u16(56, "scsiState");
constexpr Field scsiStatus = u16(58, "scsiStatus");
constexpr Field senseLength = u32(60, "senseDataLength");
constexpr Field senseData = bytes(64, 88, "senseData");
constexpr Field nvmeErrorCount = u16(152, "errorResponseCount");
constexpr Field FIELDS[] = {returnCode, osError,    kind,      senseLength, iocStatus,    iocLogInfo,
                            fwStatus,   scsiState,  scsiStatus, senseData,  nvmeErrorCount};
static_assert(wellFormed(FIELDS, SIZE), "Gen8 status block");
constexpr std::uint32_t KIND_IGNORE = 0, KIND_NO_TASK = 1, KIND_CONFIG_PAGE = 2, KIND_DCMD = 3, KIND_SCSI = 4,
                        KIND_NVME = 5, KIND_PEL = 6, KIND_DOWNLOAD = 7;
// The DCMD kind: the extended status and the values the DCMD statuses
// report beside it, named by their place in the detail area.
namespace dcmd {
constexpr Field extendedStatus = u16(24, "dcmd_stat_ext_error");
constexpr Field word24 = u32(24, "detail.dw[0]");
constexpr Field half26 = u16(26, "detail.w[1]");
constexpr Field byte26 = u8(26, "detail.b[2]");  // also the information reason of DCMD status 1
constexpr Field byte27 = u8(27, "detail.b[3]");
constexpr Field half28 = u16(28, "detail.w[2]");
constexpr Field word28 = u32(28, "detail.dw[1]");
constexpr Field byte28 = u8(28, "detail.b[4]");   // the drive-mix type
constexpr Field byte30 = u8(30, "detail.b[6]");   // the operation or limit type
constexpr Field FIELDS[] = {extendedStatus, byte26, byte27, half28, byte30};
static_assert(wellFormed(FIELDS, SIZE), "Gen8 DCMD status detail");
}  // namespace dcmd
// The DCMD status for an invalid parameter: where the rejected value lies.
namespace invalid_parameter {
constexpr Field offset = u32(24, "offset");
constexpr Field length = u16(28, "length");
constexpr Field location = u8(30, "location");  // bit 0: the offset is in bits; bits 1 to 7: the place
constexpr Field FIELDS[] = {offset, length, location};
static_assert(wellFormed(FIELDS, SIZE), "Gen8 invalid-parameter detail");
}  // namespace invalid_parameter
// The configuration-page kind: four byte values in place of the DCMD status.
namespace config_page {
constexpr Table values{32, 1, 4};
}  // namespace config_page
// The SCSI and NVMe kinds' opcode, the PEL kind's log status and the
// download kind's state.
namespace command_detail {
constexpr Field opcode = u8(24, "opcode");
constexpr Field pelLogStatus = u16(24, "peLogStatus");
constexpr Field downloadFlags = u8(24, "downloadStatus");  // bit 0 compatible, bits 1-3 activation, bit 7 busy
constexpr Field cacheDirty = u8(25, "cacheDirty");
constexpr Field pendingCount = u8(26, "pendingCount");
constexpr Field FIELDS[] = {downloadFlags, cacheDirty, pendingCount};
static_assert(wellFormed(FIELDS, SIZE), "Gen8 download status detail");
}  // namespace command_detail
}  // namespace vx8_status_block

// A status-block field at its place in the packet.
constexpr Field inPacketStatus(Field field)
{
    return {vx8_packet::STATUS_BLOCK + field.offset, field.width, field.bitLow, field.bitCount, field.name};
}

// More readings of the Gen8 packet's status block (packet offsets).
namespace vx8_status {
constexpr Field group = u8(10, "commandGroup");  // the command code's high byte
constexpr Field dcmdFirmwareStatus = inPacketStatus(vx8_status_block::fwStatus);  // command 0x0202
constexpr Field extendedStatus = inPacketStatus(vx8_status_block::dcmd::extendedStatus);
constexpr Field reasonCode = inPacketStatus(vx8_status_block::dcmd::byte26);
// The firmware status of the commands 0x0200 to 0x0205, by status-block offset.
constexpr std::uint32_t firmwareStatusOffset(std::uint16_t command)
{
    return command == 0x0200 ? 58 : command == 0x0202 ? 32 : command == 0x0203 ? 152 : 18;
}
}  // namespace vx8_status

// The request frame of command 0x0202 (descriptor 0).
namespace vx8_request_frame {
constexpr std::uint32_t SIZE = 112;
constexpr Field opcode = u32(8, "opcode");
constexpr Field parameterByte = u8(16, "param.b[0]");
constexpr Field parameterWord = u16(16, "param.w[0]");
constexpr Field parameter32 = u32(16, "param.dw[0]");
constexpr Field parameter20 = u32(20, "param.dw[1]");
constexpr Field FIELDS[] = {vx8_array_header::kind, vx8_array_header::recordSize, opcode, parameter32, parameter20};
static_assert(wellFormed(FIELDS, SIZE), "Gen8 request frame");
}  // namespace vx8_request_frame

// The PCI information reply of command 0x0102.
namespace vx8_pci_info {
constexpr std::uint32_t SIZE = 120;
constexpr Field busWord = u32(8, "bus");
constexpr Field deviceWord = u16(12, "device");
// The address the controller information shows: the domain at 88, the
// bus, then the device and function bytes of the word at 12.
constexpr Field deviceNumber = bits(deviceWord, 0, 8, "deviceNumber");
constexpr Field functionNumber = bits(deviceWord, 8, 8, "functionNumber");
constexpr Field domain = u32(88, "domain");
constexpr Field FIELDS[] = {busWord, deviceWord, domain};
static_assert(wellFormed(FIELDS, SIZE), "Gen8 PCI information");
}  // namespace vx8_pci_info

// The boot-device request and reply of command 0x0104.
namespace vx8_boot_devices {
constexpr std::uint32_t REQUEST_SIZE = 24;
constexpr std::uint32_t REPLY_SIZE = 24;
constexpr Field requestKind = u8(0, "kind");
constexpr Field requestSize = u32(4, "size");
constexpr Field deviceId = u16(8, "deviceId");
constexpr Field count = u16(2, "count");
constexpr Field entrySize = u16(6, "entrySize");
constexpr std::uint32_t ENTRIES = 8;
constexpr Field entryKind = u8(2, "deviceKind");  // in an entry: 1 or 15 is the OS device
}  // namespace vx8_boot_devices

// Event registration (command 1): the request (descriptor 1) and the reply
// (descriptor 0); the event block travels in descriptor 2.
namespace vx8_event_registration {
constexpr std::uint32_t REQUEST_SIZE = 32;
constexpr Field requestKind = bits(u8(0, "kindByte"), 0, 3, "kind");
constexpr Field requestSize = u32(4, "size");
constexpr Field callback = u64(8, "callback");
constexpr Field controllerId = u32(16, "controllerId");
constexpr Field firstSequence = u32(20, "firstSequence");
constexpr Field classMask = u32(24, "mask");
constexpr Field FIELDS[] = {requestKind, requestSize, callback, controllerId, firstSequence, classMask};
static_assert(wellFormed(FIELDS, REQUEST_SIZE), "Gen8 registration request");
}  // namespace vx8_event_registration

// The event block: four {pointer, u32 size, 4 reserved} buffer records.
// The event callback receives it as _VX8_CB_PARAMS.
namespace vx8_event_block {
constexpr std::uint32_t SIZE = 64;
constexpr std::uint32_t EVENTS = 128;
constexpr Table buffers{0, 16, 4};
constexpr Field pointer = u64(0, "pointer");
constexpr Field size = u32(8, "size");
constexpr std::uint32_t EVENT_BUFFER = 0, ARGUMENT_BUFFER = 1, PRINT_BUFFER = 2, STRING_BUFFER = 3;
// Buffer sizes for k events, in the order of the event callback's block.
constexpr std::uint32_t bufferSize(std::uint32_t buffer, std::uint32_t k)
{
    return buffer == EVENT_BUFFER ? k * 24 + 8 : buffer == ARGUMENT_BUFFER ? k * 1024 + 4 : k * 512 + 4;
}
}  // namespace vx8_event_block

// The event buffer (block buffer 0): an array header, then records.
namespace vx8_event_record {
constexpr std::uint32_t FIRST = 8;
constexpr std::uint32_t SIZE = 24;
constexpr Field sequence = u32(8, "seqNum");
constexpr Field code = u16(12, "code");
constexpr Field argType = u16(14, "argType");
constexpr Field severity = u8(18, "severity");
constexpr Field FIELDS[] = {sequence, code, argType, severity};
static_assert(wellFormed(FIELDS, SIZE), "Gen8 event record");
}  // namespace vx8_event_record

// The argument buffer (block buffer 1): one record per event from 8.
namespace vx8_argument_record {
constexpr std::uint32_t FIRST = 8;
constexpr std::uint32_t DATA = 8;
constexpr Field length = u32(4, "length");  // distance to the next record
// In the argument data: the persistent id, and the logical-drive progress.
constexpr Field persistentId = u16(0, "persistentId");
constexpr Field secondPersistentId = u16(8, "persistentId2");
constexpr Field progressFlags = u8(20, "progressFlags");
constexpr Field progressWord = u16(22, "progress");
constexpr Field elapsed = u32(24, "elapsed");
}  // namespace vx8_argument_record

namespace vx8_event_block {
// The length of the entry at `at` of an argument, print-string or
// description buffer of `size` bytes, as the library lays each out: an
// argument record counts itself in its length field, a print string its
// text in two bytes after four of its own, a description itself in its
// first byte. 0 when the entry does not lie whole inside the buffer.
inline std::size_t entryLength(std::uint32_t buffer, const unsigned char* area, std::size_t size, std::size_t at)
{
    std::size_t length = 0;
    if (buffer == ARGUMENT_BUFFER)
        length = at + vx8_argument_record::DATA <= size ? std::size_t(get(area + at, vx8_argument_record::length)) : 0;
    else if (buffer == PRINT_BUFFER)
        length = at + 4 <= size ? 4 + (std::size_t(area[at]) | std::size_t(area[at + 1]) << 8) : 0;
    else
        length = at + 4 <= size ? std::size_t(area[at]) : 0;
    return length != 0 && length <= size - at ? length : 0;
}
}  // namespace vx8_event_block

// The logical-drive progress record cached under 0x03080100 (buffer 1).
namespace vx8_ld_progress {
constexpr Field operation = u8(20, "operation");
constexpr Field flags = u8(24, "flags");
constexpr Field lowFlags = bits(flags, 0, 3, "flagBits");
constexpr Field progress = u16(26, "progress");
constexpr Field elapsed = u32(28, "elapsed");
constexpr std::uint32_t SIZE = 32;
constexpr Field FIELDS[] = {operation, lowFlags, progress, elapsed};
static_assert(wellFormed(FIELDS, SIZE), "Gen8 logical-drive progress");
}  // namespace vx8_ld_progress

// The drive bitmap: u16 valid bits at 0, 32-bit words from 4.
namespace qx8_bitmap {
constexpr Field validBits = u16(0, "numberOfValidBits");
constexpr std::uint32_t WORDS = 4;
constexpr std::uint32_t words(std::uint32_t bitsInUse) { return (bitsInUse + 31) / 32; }
}  // namespace qx8_bitmap

// The execute-once buffers of the auto-assign write, the devices to assign
// and those the controller assigned: a sized-record header, then a device
// bitmap laid out as above, one bit per device id (drives and logical
// drives alike).
namespace qx8_execute_once {
constexpr std::uint32_t BITMAP = 8;
constexpr std::uint32_t size(std::uint32_t bits) { return BITMAP + qx8_bitmap::WORDS + 4 * qx8_bitmap::words(bits); }
}  // namespace qx8_execute_once

// QX8_PD_DYNAMIC_INFO (buffer 3 of the Gen8 GET_PD_INFO): what the core
// and the simulator share of it.
// Its populated copy (the drive information's result 6) has the same
// layout; a set bit there marks the field as filled in by the firmware.
namespace qx8_pd_dynamic_info {
constexpr std::uint32_t SIZE = 64;
constexpr std::uint16_t STATE_UNUSABLE = 6;
constexpr Field reference = u32(0, "ref");
constexpr Field usable = bits(u8(16, "flags16"), 0, 1, "pdSupported");
constexpr Field needsAttention = bits(u8(17, "flags17"), 3, 1, "needsAttention");
constexpr Field state = u16(24, "state");
// The state word's marks above its low byte (bit 9 to 11 unused).
constexpr Field depopulationMark = bits(u16(24, "state"), 8, 1, "depopulation");
constexpr Field shieldedMark = bits(u16(24, "state"), 12, 1, "shielded");
constexpr Field sanitizeMark = bits(u16(24, "state"), 13, 1, "sanitize");
constexpr Field degradedMark = bits(u16(24, "state"), 14, 1, "degraded");
constexpr Field formatMark = bits(u16(24, "state"), 15, 1, "format");
constexpr Field foreign = bits(u8(28, "security"), 0, 1, "foreign");
constexpr Field initFail = bits(u8(34, "unusableReason"), 0, 1, "initFail");
constexpr Field recoverPossible = bits(u8(48, "recover"), 0, 1, "isPossible");
constexpr Field recoverCodes = u16(50, "recoverCodes");  // populated mark of the two codes
constexpr Field recoverError = u8(50, "errorCode");
constexpr Field recoverSubCode = u8(51, "recoveryCode");
// Transport-ready; the same bit reads as ready for removal.
constexpr Field transportReady = bits(u8(16, "flags16"), 1, 1, "transportReady");
constexpr Field commissionedSpare = bits(u8(20, "spareFlags"), 0, 1, "commissionedSpare");
constexpr Field emergencySpare = bits(u8(20, "spareFlags"), 1, 1, "emergencySpare");
constexpr Field powerState = u8(26, "powerState");  // 0 spun up, 1 spun down, 255 changing
constexpr Field ataSecurityEnabled = bits(u8(27, "ataSecurity"), 0, 1, "ataSecurityEnabled");
constexpr Field authLockedOut = bits(u8(28, "security"), 3, 1, "authLockedOut");
// Set on a foreign drive whose lock this controller cannot lift.
constexpr Field foreignUnlockBlocked = bits(u8(28, "security"), 1, 1, "foreignUnlockBlocked");
constexpr Field maxLinkWidth = u8(30, "maxLinkWidth");
constexpr Field negotiatedLinkWidth = u8(31, "negotiatedLinkWidth");
constexpr Field lunCount = u8(33, "lunCount");
constexpr Field temperature = u16(36, "temperature");  // signed degrees Celsius; 255 not known
constexpr Field shieldCounter = u8(39, "shieldCounter");
constexpr Field lastDiagnostics = u64(40, "lastDiagCompletionTime");  // milliseconds
constexpr Field ssdPowerOnHours = u32(56, "ssdPowerOnHours");         // 0xFFFFFFFF not known
constexpr Field ssdPercentUsed = u8(60, "ssdPercentUsed");            // 255 not known
// Set on an array's member that holds only part of its array's data: its
// rebuild, or the copy onto it, stopped before its end; kept until a
// rebuild of the drive completes or the drive leaves its array.
constexpr Field partialData = u8(29, "partialData");
constexpr Field rebuildUnfinished = bits(partialData, 0, 1, "partialData.rebuild");
constexpr Field copyUnfinished = bits(partialData, 1, 1, "partialData.copy");
// The low byte of the state word: what the drive is to the configuration.
constexpr std::uint16_t STATE_UNCONFIGURED = 1, STATE_CONFIGURED = 2, STATE_SPARE = 3, STATE_JBOD = 4,
                        STATE_ADVANCED_HOST = 5;
constexpr Field FIELDS[] = {reference,          usable,          needsAttention,    state,
                            foreign,            initFail,        recoverPossible,   recoverError,
                            recoverSubCode,     transportReady, commissionedSpare, emergencySpare,
                            powerState,         ataSecurityEnabled, authLockedOut,  foreignUnlockBlocked, maxLinkWidth,
                            negotiatedLinkWidth, lunCount,       temperature,       shieldCounter,
                            lastDiagnostics,    ssdPowerOnHours, ssdPercentUsed,  rebuildUnfinished,
                            copyUnfinished};
static_assert(wellFormed(FIELDS, SIZE), "QX8_PD_DYNAMIC_INFO");
}  // namespace qx8_pd_dynamic_info

// QX8_PD_STATIC_INFO (first reply of the Gen8 GET_PD_INFO; its populated
// copy is result 5).
namespace qx8_pd_static_info {
constexpr std::uint32_t SIZE = 56;
constexpr Field driveReference = u32(8, "pdRef");
constexpr Field slot = u16(20, "slotNumber");
constexpr Field slotPopulated = u16(20, "slotNumberPopulated");
constexpr Field securityCapable = bits(u8(12, "securityFlags"), 0, 1, "securityCapable");
constexpr Field securitySupported = bits(u8(12, "securityFlags"), 1, 1, "securitySupported");
constexpr Field deviceType = u8(17, "deviceType");  // SCSI peripheral device type
constexpr Field mediaType = u8(18, "mediaType");    // 1 rotational, 2 solid state
constexpr Field securityType = u8(19, "securityType");
constexpr Field deviceMaxSpeed = u8(22, "deviceMaxSpeed");
constexpr Field interfaceType = u8(24, "interfaceType");  // 1 SAS, 2 SATA, 3 NVMe
constexpr Field nvmeTransferMode = u8(25, "nvmeDataTransferMode");
constexpr Field rotationRate = u16(26, "rotationRate");
constexpr Field pciVendorId = u16(32, "pciVendorId");
constexpr Field pciDeviceId = u16(34, "pciDeviceId");
constexpr Field pciSubVendorId = u16(36, "pciSubVendorId");
constexpr Field pciSubDeviceId = u16(38, "pciSubDeviceId");
constexpr Field pciChipRevision = u8(40, "pciChipRevision");
// Filled in (in the populated copy): the drive's erase types tell whether
// it can erase by discarding its key.
constexpr Field cryptoEraseKnown = bits(u8(13, "securityFlags13"), 3, 1, "cryptoEraseKnown");
// What the drive can unmap, alone and in arrays of each kind, and write
// the same with unmap; the SCSI command support itself.
constexpr Field unmapSingleR0 = bits(u8(12, "securityFlags"), 2, 1, "unmapCapableForSingleDrive_R0");
constexpr Field unmapR0 = bits(u8(12, "securityFlags"), 3, 1, "unmapCapableFor_R0");
constexpr Field unmapR1 = bits(u8(12, "securityFlags"), 4, 1, "unmapCapableFor_R1");
constexpr Field unmapR5R6 = bits(u8(12, "securityFlags"), 5, 1, "unmapCapableFor_R5_R6");
constexpr Field wsUnmapSingleR0 = bits(u8(12, "securityFlags"), 6, 1, "wsUnmapCapableForSingleDrive_R0");
constexpr Field wsUnmapR0 = bits(u8(12, "securityFlags"), 7, 1, "wsUnmapCapableFor_R0");
constexpr Field wsUnmapR1 = bits(u8(13, "securityFlags13"), 0, 1, "wsUnmapCapableFor_R1");
constexpr Field wsUnmapR5R6 = bits(u8(13, "securityFlags13"), 1, 1, "wsUnmapCapableFor_R5_R6");
constexpr Field scsiUnmap = bits(u8(13, "securityFlags13"), 6, 1, "supportScsiUnmap");
constexpr Field scsiWsUnmap = bits(u8(13, "securityFlags13"), 7, 1, "supportScsiWsUnmap");
constexpr std::uint8_t INTERFACE_SAS = 1, INTERFACE_SATA = 2, INTERFACE_NVME = 3;
constexpr std::uint8_t MEDIA_ROTATIONAL = 1, MEDIA_SSD = 2;
constexpr Field FIELDS[] = {driveReference, slot, securityCapable,  securitySupported, deviceType,     mediaType,
                            securityType, deviceMaxSpeed,   interfaceType,     nvmeTransferMode, rotationRate,
                            pciVendorId,  pciDeviceId,      pciSubVendorId,    pciSubDeviceId, pciChipRevision,
                            cryptoEraseKnown, unmapSingleR0, unmapR0, unmapR1, unmapR5R6, wsUnmapSingleR0, wsUnmapR0,
                            wsUnmapR1, wsUnmapR5R6, scsiUnmap, scsiWsUnmap};
static_assert(wellFormed(FIELDS, SIZE), "QX8_PD_STATIC_INFO");
}  // namespace qx8_pd_static_info

// The drive's 16-byte capability record (second reply of the Gen8 GET_PD_INFO).
namespace qx8_pd_capabilities {
constexpr std::uint32_t SIZE = 16;
constexpr Field unmapSingleR0 = bits(u8(12, "capabilities12"), 2, 1, "unmapCapableForSingleDrive_R0");
constexpr Field unmapR0 = bits(u8(12, "capabilities12"), 3, 1, "unmapCapableFor_R0");
constexpr Field foreign = bits(u8(12, "capabilities12"), 4, 1, "foreign");
constexpr Field FIELDS[] = {unmapSingleR0, unmapR0, foreign};
static_assert(wellFormed(FIELDS, SIZE), "QX8 drive capability record");
}  // namespace qx8_pd_capabilities

// QX8_PD_PATH_INFO_ARRAY (result 4 of the Gen8 drive information): a
// count at 2, the entry size at 6, 16-byte entries from 8.
namespace qx8_pd_path_info {
constexpr std::uint32_t SIZE = 1024;
constexpr std::uint32_t FIRST = 8;
constexpr Field count = u16(2, "count");
constexpr Field entrySize = u16(6, "entrySize");
namespace entry {
constexpr std::uint32_t SIZE = 16;
constexpr Field sasAddress = u64(0, "sasAddress");
constexpr Field valid = bits(u8(10, "flags"), 0, 1, "isPathInfoValid");
// Either bit: through an enclosure; read as a role, 1 is the primary path.
constexpr Field throughEnclosure = bits(u8(10, "flags"), 1, 2, "enclosurePath");
constexpr Field linkSpeed = u8(11, "negotiatedLinkSpeed");
constexpr Field connector = u8(12, "connectorIndex");  // 255 none
constexpr Field linkWidth = u8(13, "negotiatedLinkWidth");
constexpr Field enclosure = u16(14, "enclPersistentId");
constexpr std::uint8_t PRIMARY = 1;
constexpr std::uint8_t NO_CONNECTOR = 255;
constexpr Field FIELDS[] = {sasAddress, valid, throughEnclosure, linkSpeed, connector, linkWidth, enclosure};
static_assert(wellFormed(FIELDS, SIZE), "QX8_PD_PATH_INFO entry");
}  // namespace entry
}  // namespace qx8_pd_path_info

// QX8_PD_AU_INFO_ARRAY (second result of the Gen8 drive LUN information):
// a u32 count at 4 whose low 16 bits are used, the entry size at 6, 88-byte
// QX8_PD_AU_INFO entries from 8.
namespace qx8_pd_au_info {
constexpr std::uint32_t FIRST = 8;
constexpr Field count = u32(4, "count");
constexpr Field entrySize = u16(6, "entrySize");
// Byte 58 of the array (byte 50 of the first entry): both lock bits set
// means the drive's LUNs need attention.
constexpr Field lunLocked = bits(u8(58, "lunLockFlags"), 2, 1, "locked");
constexpr Field lunLockBlocked = bits(u8(58, "lunLockFlags"), 3, 1, "lockBlocked");
namespace entry {
constexpr std::uint32_t SIZE = 88;
constexpr Field namespaceId = u32(12, "nameSpaceId");  // 0: not a namespace
// The 8-byte SCSI LUN, byte 0 lowest; all ones: not a logical unit.
constexpr Field lun = u64(16, "lun");
constexpr Field mediaErrors = u32(32, "mediaErrorCount");
constexpr Field otherErrors = u32(36, "otherErrorCount");
constexpr Field predictiveFailures = u32(40, "predictiveFailureCount");
constexpr Field blockSize = u16(44, "userDataBlockSize");
constexpr Field emulation = u8(46, "emulatedBlockSize");  // logical blocks per physical block, as a power of two
constexpr Field secured = bits(u8(50, "lockFlags"), 1, 1, "secured");
constexpr Field locked = bits(u8(50, "lockFlags"), 2, 1, "locked");
constexpr Field attribute48 = u16(48, "attribute48");  // 0xFFFF: not set
constexpr Field piType = bits(u8(52, "cacheFlags"), 0, 3, "piType");
constexpr Field piFormatted = bits(u8(52, "cacheFlags"), 3, 1, "piFormatted");
constexpr Field writeCache = bits(u8(52, "cacheFlags"), 4, 1, "writeCacheEnabled");
constexpr Field writeCacheUnchanged = bits(u8(52, "cacheFlags"), 5, 1, "writeCacheUnChanged");
constexpr Field rawSize = u64(56, "rawSize");          // in user data blocks
constexpr Field coercedSize = u64(64, "coercedSize");  // in user data blocks
constexpr Field state = u16(72, "auState");
// The state's validity is read on the whole word at 72 (not listed: it holds the state).
constexpr Field stateWord = u32(72, "auStateWord");
constexpr Field unusableReason = u8(74, "unusableReason");
constexpr Field attribute75 = u8(75, "attribute75");
constexpr Field unitIndex = u8(81, "unitIndex");
constexpr Field FIELDS[] = {mediaErrors, otherErrors, predictiveFailures, blockSize, emulation, secured, locked,
                            writeCache,  writeCacheUnchanged, rawSize, coercedSize, state,
                            namespaceId, lun, attribute48, piType, piFormatted, unusableReason, attribute75,
                            unitIndex};
static_assert(wellFormed(FIELDS, SIZE), "QX8_PD_AU_INFO");
}  // namespace entry
// The entry size at 6 lies inside the count's word: it is not listed.
constexpr Field FIELDS[] = {count, lunLocked, lunLockBlocked};
static_assert(wellFormed(FIELDS, FIRST + entry::SIZE), "QX8_PD_AU_INFO_ARRAY");
constexpr std::uint32_t sizeFor(std::uint32_t entries) { return FIRST + entry::SIZE * entries; }
}  // namespace qx8_pd_au_info

// QX8_PD_AU_INFO_CTRL_FUNC_ARRAY: the controller function of each
// allocation unit, in the order of the allocation-unit array, behind the
// same array header.
namespace qx8_pd_au_ctrl_func {
constexpr std::uint32_t FIRST = 8;
constexpr Field count = u32(4, "count");
constexpr Field entrySize = u16(6, "entrySize");
namespace entry {
constexpr std::uint32_t SIZE = 32;
constexpr Field hostNamespace = u32(24, "hostNameSpaceId");
constexpr Field functionId = u8(28, "ctrlFunctionId");
constexpr Field FIELDS[] = {hostNamespace, functionId};
static_assert(wellFormed(FIELDS, SIZE), "QX8_PD_AU_INFO_CTRL_FUNC");
}  // namespace entry
constexpr std::uint32_t sizeFor(std::uint32_t entries) { return FIRST + entry::SIZE * entries; }
}  // namespace qx8_pd_au_ctrl_func

// The allowed operations of one Gen8 drive (GET_PD_ALLOWED_OPS, 24 bytes
// behind a regular header): byte 16 holds what may be started now.
namespace qx8_pd_allowed_ops {
constexpr std::uint32_t SIZE = 24;
constexpr Field nvmeReconfigureStart = bits(u8(16, "allowed16"), 3, 1, "startNVMeReconfigure");
constexpr Field nvmeReconfigureStop = bits(u8(16, "allowed16"), 4, 1, "stopNVMeReconfigure");
// The power-state list of the drives in power save pairs with bit 6, the
// list of the drives powered on with bit 7: a drive in power save may be
// spun up, one powered on may be put into power save.
constexpr Field powerOn = bits(u8(16, "allowed16"), 6, 1, "spinUp");
constexpr Field powerSave = bits(u8(16, "allowed16"), 7, 1, "spinDown");
// A failed NVMe device's recovery may be started, or stopped while it runs.
constexpr Field startRecovery = bits(u8(16, "allowed16"), 0, 1, "startRecovery");
constexpr Field stopRecovery = bits(u8(16, "allowed16"), 1, 1, "stopRecovery");
// Set: the drive's foreign configuration may be imported.
constexpr Field importForeign = bits(u8(15, "allowedOps15"), 2, 1, "importForeign");
// Set: the drive may become part of a new configuration.
constexpr Field joinConfiguration = bits(u8(15, "allowedOps15"), 6, 1, "joinConfiguration");
constexpr Field FIELDS[] = {importForeign, nvmeReconfigureStart, nvmeReconfigureStop, powerSave, powerOn,
                            joinConfiguration, startRecovery, stopRecovery};
static_assert(wellFormed(FIELDS, SIZE), "Gen8 drive allowed operations");
}  // namespace qx8_pd_allowed_ops

// An element of the Gen8 drive progress array (QX8_PD_AU_PROGRESS);
// operations 3, 5 and 6 erase or clear.
namespace qx8_pd_au_progress {
constexpr std::uint32_t SIZE = 48;
constexpr Field persistentId = u16(8, "persistentId");
constexpr Field operation = u8(24, "operation");
// Bit 0: the progress is valid; both bits: the elapsed time is too.
constexpr Field status = bits(u8(36, "progressFlags"), 0, 2, "status");
constexpr Field suspended = bits(u8(36, "progressFlags"), 2, 1, "suspended");
constexpr Field progress = u16(38, "progress");  // 0 to 65535 for 0 % to 100 %
constexpr Field elapsedSeconds = u32(40, "elapsedTime");
constexpr Field FIELDS[] = {persistentId, operation, status, suspended, progress, elapsedSeconds};
static_assert(wellFormed(FIELDS, SIZE), "QX8_PD_AU_PROGRESS");
}  // namespace qx8_pd_au_progress

// The NVMe reconfiguration of a drive for one usage type: the summary
// (and its populated copy), the options (namespace and the formats it may
// be given) and the current format of each namespace, each list behind an
// array header. Sizes count 512-byte blocks; format bits 0 to 3 are 512
// bytes without and with protection information, then 4K the same.
namespace qx8_nvme_reconfigure {
constexpr std::uint32_t SUMMARY_SIZE = 32;
constexpr Field totalSize = u64(8, "totalSize");
constexpr Field remainingSize = u64(16, "remainingSize");
constexpr Field supportManagement = bits(u8(24, "management"), 0, 1, "supportMgmt");
constexpr Field maxCount = bits(u8(24, "management"), 1, 7, "maxCount");
constexpr Field uniformFormat = bits(u8(25, "formatFlags"), 0, 1, "uniformFormatReq");
constexpr Field SUMMARY_FIELDS[] = {totalSize, remainingSize, supportManagement, maxCount, uniformFormat};
static_assert(wellFormed(SUMMARY_FIELDS, SUMMARY_SIZE), "NVMe reconfiguration summary");
namespace option {  // QX8_PD_NVME_RECONFIGURE_FORMAT_INFO
constexpr std::uint32_t SIZE = 8;
constexpr Field ns = u32(0, "namespace");
constexpr Field formats = u8(4, "formats");
constexpr Field metadata = u16(6, "metadataType");
constexpr Field FIELDS[] = {ns, formats, metadata};
static_assert(wellFormed(FIELDS, SIZE), "NVMe reconfiguration option");
}  // namespace option
namespace current {  // QX8_PD_NVME_FORMAT_INFO
constexpr std::uint32_t SIZE = 24;
constexpr Field ns = u32(0, "namespace");
constexpr Field blocks = u64(8, "size");
constexpr Field formats = u8(16, "formats");
constexpr Field metadata = u8(17, "metadataType");
constexpr Field FIELDS[] = {ns, blocks, formats, metadata};
static_assert(wellFormed(FIELDS, SIZE), "NVMe namespace format");
}  // namespace current
// The start request: one 24-byte element behind an array header.
namespace start {
constexpr std::uint32_t SIZE = 32;
constexpr std::uint32_t ELEMENT = 24;
constexpr Field ns = u32(8, "namespace");
constexpr Field format = u8(24, "format");
constexpr Field protection = u8(25, "protection");
constexpr Field FIELDS[] = {vx8_array_header::kind, vx8_array_header::count, vx8_array_header::countCopy,
                            vx8_array_header::elementSize, ns, format, protection};
static_assert(wellFormed(FIELDS, SIZE), "NVMe reconfiguration start");
}  // namespace start
}  // namespace qx8_nvme_reconfigure

// The inquiry records of the Gen8 drive LUN information (results 3 and 4):
// a data length at 12, the data from 16. Result 3 holds the standard SCSI
// INQUIRY data, whose vendor, product, revision and serial texts are read
// at their INQUIRY offsets.
namespace qx8_pd_inquiry {
constexpr std::uint32_t SIZE = 16 + 96;
constexpr std::uint32_t DATA = 16;
constexpr Field length = u16(12, "dataLength");
constexpr Field vendor = bytes(DATA + 8, 8, "vendorId");
constexpr Field product = bytes(DATA + 16, 16, "productId");
constexpr Field revision = bytes(DATA + 32, 4, "productRevLevel");
constexpr Field serial = bytes(DATA + 36, 20, "serialNumber");
constexpr Field FIELDS[] = {length, vendor, product, revision, serial};
static_assert(wellFormed(FIELDS, SIZE), "Gen8 drive inquiry record");
}  // namespace qx8_pd_inquiry

// The drive inquiry record of the Gen8 drive LUN information (result 4):
// a data length at 12, then a SATA drive's IDENTIFY DEVICE data (its texts
// two characters to a word, the first in the high byte) or an NVMe
// drive's Identify Controller data.
namespace qx8_ata_identify {
constexpr std::uint32_t SIZE = 16 + 512;
constexpr std::uint32_t DATA = 16;
constexpr Field length = u16(12, "dataLength");
constexpr Field serial = bytes(DATA + 20, 20, "serialNumber");
constexpr Field firmware = bytes(DATA + 46, 8, "firmwareRevision");
constexpr Field model = bytes(DATA + 54, 40, "modelNumber");
constexpr Field FIELDS[] = {length, serial, firmware, model};
static_assert(wellFormed(FIELDS, SIZE), "ATA identify record");
}  // namespace qx8_ata_identify
namespace qx8_nvme_identify {
constexpr std::uint32_t SIZE = 16 + 512;
constexpr std::uint32_t DATA = 16;
constexpr Field length = u16(12, "dataLength");
constexpr Field serial = bytes(DATA + 4, 20, "serialNumber");
constexpr Field model = bytes(DATA + 24, 40, "modelNumber");
constexpr Field firmware = bytes(DATA + 64, 8, "firmwareRevision");
constexpr Field FIELDS[] = {length, serial, model, firmware};
static_assert(wellFormed(FIELDS, SIZE), "NVMe identify record");
}  // namespace qx8_nvme_identify

// QX8_ENERGY_PACK_STATUS (first reply of the Gen8 GET_ENERGY_PACK_STATUS).
// Status bits at 20 name the pack's conditions: 1 missing, 3 temperature
// high, 11 replace pack, 16 about to fail among them.
namespace qx8_energy_pack_status {
constexpr std::uint32_t SIZE = 32;
constexpr Field type = u8(8, "type");
constexpr Field subType = u8(9, "subType");
constexpr Field voltage = u16(16, "voltage");
constexpr Field temperature = u16(18, "temperature");
constexpr Field fwStatus = u32(20, "fwStatus");
constexpr Field criticalMask = u32(24, "criticalMask");
constexpr Field attentionMask = u32(28, "attentionMask");
constexpr Field FIELDS[] = {vx8_array_header::kind, vx8_array_header::recordSize, type, subType, voltage,
                            temperature, fwStatus, criticalMask, attentionMask};
static_assert(wellFormed(FIELDS, SIZE), "QX8_ENERGY_PACK_STATUS");
}  // namespace qx8_energy_pack_status

// QX8_ENERGY_PACK_DETAILED_STATUS (second and third replies of the Gen8
// GET_ENERGY_PACK_STATUS): the battery's readings, then the same layout
// marking each reading that is filled in with a field that is not 0.
namespace qx8_energy_pack_detailed_status {
constexpr std::uint32_t SIZE = 40;
constexpr Field gasGauge = u16(10, "gasGaugeStatus");
constexpr Field charger = u16(12, "chargerStatus");  // 0 off, 1 complete, 2 charging
constexpr Field relativeCharge = u8(14, "relativeStateOfCharge");
constexpr Field remainingCapacity = u16(16, "remainingCapacity");
constexpr Field fullChargeCapacity = u16(18, "fullChargeCapacity");
constexpr Field current = u16(34, "current");  // signed, mA
constexpr Field FIELDS[] = {gasGauge, charger, relativeCharge, remainingCapacity, fullChargeCapacity, current};
static_assert(wellFormed(FIELDS, SIZE), "QX8_ENERGY_PACK_DETAILED_STATUS");
}  // namespace qx8_energy_pack_detailed_status

// The energy pack's learn properties (first and second replies of the
// Gen8 GET_ENERGY_PACK_PROPS): the values, then a copy whose bytes mark
// the settings that apply (the interval's at 20).
namespace qx8_energy_pack_props {
constexpr std::uint32_t SIZE = 40;
constexpr Field autoLearnMode = u8(11, "autoLearnMode");  // 0 auto, 1 disabled, 2 warning
constexpr Field learnDelay = u8(12, "learnDelay");        // hours
constexpr Field intervalApplies = u8(20, "learnIntervalValid");
constexpr Field learnInterval = u16(22, "learnInterval");  // seconds
constexpr Field FIELDS[] = {autoLearnMode, learnDelay, intervalApplies, learnInterval};
static_assert(wellFormed(FIELDS, SIZE), "QX8 energy pack properties");
}  // namespace qx8_energy_pack_props

// The date of manufacture of both VPD layouts: day, month, year code.
namespace qx8_pack_date {
constexpr Field day = bits(u16(0, "dateOfMfg"), 0, 5, "day");
constexpr Field month = bits(u16(0, "dateOfMfg"), 5, 4, "month");
constexpr Field year = bits(u16(0, "dateOfMfg"), 9, 7, "year");
}  // namespace qx8_pack_date

// QX8_SUPERCAP_VPD_INFO (first reply of the Gen8 GET_ENERGY_PACK_VPD_INFO
// for a supercapacitor module).
namespace qx8_supercap_vpd {
constexpr std::uint32_t SIZE = 120;
constexpr Field type = u8(8, "type");
constexpr Field pcbVersion = bytes(10, 2, "pcbVersion");
constexpr Field packVersion = bytes(12, 2, "packVersion");
constexpr Field serial = bytes(14, 2, "serialNumber");  // most significant byte first
constexpr Field date = u16(16, "dateOfMfg");
constexpr Field capacity = u16(18, "designCapacity");  // mF
constexpr Field vendor = bytes(20, 11, "vendor");
constexpr Field chemistry = bytes(34, 5, "chemistry");
constexpr Field pcbAssembly = bytes(39, 11, "pcbAssmNo");
constexpr Field packAssembly = bytes(50, 11, "packAssmNo");
constexpr Field voltage = u16(66, "designVoltage");  // mV
constexpr Field deviceName = bytes(68, 8, "deviceName");
constexpr Field moduleVersion = bytes(76, 8, "moduleVersion");
constexpr Field vendorInfo = bytes(88, 32, "vendorInfo");
constexpr Field FIELDS[] = {type,       pcbVersion,  packVersion,  serial,  date,       capacity,      vendor,
                            chemistry,  pcbAssembly, packAssembly, voltage, deviceName, moduleVersion, vendorInfo};
static_assert(wellFormed(FIELDS, SIZE), "QX8_SUPERCAP_VPD_INFO");
}  // namespace qx8_supercap_vpd

// QX8_BATTERY_VPD_INFO (the same reply for a battery).
namespace qx8_battery_vpd {
constexpr std::uint32_t SIZE = 120;
constexpr Field type = u8(8, "type");
constexpr Field date = u16(10, "dateOfMfg");
constexpr Field capacity = u16(12, "designCapacity");
constexpr Field voltage = u16(14, "designVoltage");  // mV
constexpr Field serial = bytes(18, 2, "serialNumber");
constexpr Field vendor = bytes(22, 10, "vendor");
constexpr Field deviceName = bytes(32, 8, "deviceName");
constexpr Field chemistry = bytes(40, 5, "chemistry");
constexpr Field moduleVersion = bytes(54, 8, "moduleVersion");
constexpr Field vendorInfo = bytes(64, 32, "vendorInfo");
constexpr Field FIELDS[] = {type,   date,       capacity,  voltage,       serial,
                            vendor, deviceName, chemistry, moduleVersion, vendorInfo};
static_assert(wellFormed(FIELDS, SIZE), "QX8_BATTERY_VPD_INFO");
}  // namespace qx8_battery_vpd

// An element of the enclosure list (result 0 of the Gen8 enclosure list).
namespace qx8_encl_entry {
constexpr std::uint32_t SIZE = 40;
constexpr Field persistentId = u16(16, "enclPersistentId");
constexpr Field virtualMarker = u16(18, "virtualMarker");  // 0xFFFF, with type 1: a virtual enclosure
constexpr Field type = u8(20, "type");
constexpr Field fault = u8(23, "fault");  // not 0: the enclosure needs attention
constexpr Field slotCount = u32(24, "slotCount");
// The virtual marker is also the persistent id of the enclosure's SES
// device: 0xFFFF, the enclosure has none.
constexpr std::uint16_t NO_SES_DEVICE = 0xFFFF;
constexpr Field subType = u8(21, "subType");      // 23: a UBM backplane
constexpr Field proximity = u8(22, "proximity");  // 1 internal, 2 external, 3 onboard
constexpr Field position = u8(31, "position");
constexpr std::uint8_t UBM_BACKPLANE = 23;
// What the enclosure answer shows of it; a count of 255 is not known.
constexpr Field logicalId = u64(8, "enclLogicalID");
constexpr Field powerSupplyCount = u8(28, "psCount");
constexpr Field fanCount = u8(29, "fanCount");
constexpr Field temperatureSensorCount = u8(30, "tempSensorCount");
constexpr Field alarmCount = u8(32, "alarmCount");
constexpr Field simCount = u8(33, "SIMCount");
constexpr Field state = u8(34, "enclState");  // 2: the enclosure failed
constexpr std::uint8_t VIRTUAL_SES = 1;
constexpr std::uint8_t COUNT_UNKNOWN = 255;
constexpr std::uint8_t STATE_FAILED = 2;
constexpr Field FIELDS[] = {persistentId, virtualMarker,  type,     fault,           slotCount,
                            subType,      proximity,      position, logicalId,       powerSupplyCount,
                            fanCount,     temperatureSensorCount,   alarmCount,      simCount, state};
static_assert(wellFormed(FIELDS, SIZE), "QX8_ENCL_ENTRY");
}  // namespace qx8_encl_entry

// The other enclosure lists of the Gen8 GET_ENCL_INFO that slot power reads.
namespace qx8_encl_slot_map {  // QX8_ENCL_SLOT_MAP_ARRAY element
constexpr std::uint32_t SIZE = 8;
constexpr Field enclosureId = u16(0, "enclId");
constexpr Field slotIndex = u16(2, "slotIndex");
constexpr Field dfcStatus = bits(u8(6, "slotFlags"), 2, 2, "dfcStatus");
constexpr std::uint8_t POWERED_OFF = 2;
// 0 not known, 1 good, 2 bad, 3 not accessible.
constexpr Field slotStatus = bits(u8(6, "slotFlags"), 0, 2, "slotStatus");
constexpr Field deviceId = u16(4, "pdPersistentId");  // 0xFFFF: the slot is empty
constexpr std::uint16_t EMPTY = 0xFFFF;
// Of the map's array header: 7, every bit set, when the map is complete.
constexpr Field bufferStatus = bits(u8(0, "headerKind"), 3, 3, "bufferStatus");
constexpr std::uint8_t COMPLETE = 7;
constexpr Field FIELDS[] = {enclosureId, slotIndex, dfcStatus, slotStatus, deviceId};
static_assert(wellFormed(FIELDS, SIZE), "QX8_ENCL_SLOT_MAP");
}  // namespace qx8_encl_slot_map
namespace qx8_encl_connectors {
constexpr std::uint32_t SIZE = 8;  // the least: one connector
constexpr Field enclosureId = u16(0, "enclId");
constexpr Field count = u8(6, "connectorCount");
constexpr std::uint32_t FIRST_INDEX = 7;
constexpr std::uint8_t NO_CONNECTOR = 255;
constexpr Field FIELDS[] = {enclosureId, count};
static_assert(wellFormed(FIELDS, SIZE), "QX8_ENCL_CONNECTORS");
}  // namespace qx8_encl_connectors
namespace qx8_encl_oem_info {
constexpr std::uint32_t SIZE = 80;
constexpr Field boxNumberCapable = bits(u8(8, "oemFlags"), 1, 1, "boxNumberCap");
constexpr Field enclosureId = u16(12, "enclId");
constexpr Field boxNumber = u16(78, "boxNumber");
// The flags byte: bit 0 the name is valid, bits 1 to 4 the box number
// stands for the box, the chassis, the bay and the backplane.
constexpr Field oemFlags = u8(8, "oemFlags");
constexpr Field name = bytes(16, 62, "name");  // NUL-ended
constexpr std::uint8_t NAME_VALID = 1;
constexpr Field FIELDS[] = {boxNumberCapable, enclosureId, boxNumber, name};
static_assert(wellFormed(FIELDS, SIZE), "QX8_ENCL_OEM_INFO");
}  // namespace qx8_encl_oem_info
namespace qx8_encl_slot_power {
constexpr std::uint32_t SIZE = 8;
constexpr Field enclosureId = u16(0, "enclId");
constexpr Field slotIndex = u16(2, "slotIndex");
constexpr Field powerOn = bits(u8(6, "allowedOps"), 0, 1, "powerOn");
constexpr Field powerOff = bits(u8(6, "allowedOps"), 1, 1, "powerOff");
constexpr Field powerCycle = bits(u8(6, "allowedOps"), 2, 1, "powerCycle");
constexpr Field FIELDS[] = {enclosureId, slotIndex, powerOn, powerOff, powerCycle};
static_assert(wellFormed(FIELDS, SIZE), "QX8_ENCL_SLOT_POWER");
}  // namespace qx8_encl_slot_power
// An element of the phy list (result 0 of the Gen8 GET_PHY_INFO).
namespace qx8_phy_entry {
constexpr std::uint32_t SIZE = 32;
constexpr Field phyId = u8(0, "phyId");
constexpr Field currentSpeed = u8(1, "curLinkSpeed");
constexpr Field carried = u8(2, "phyFlags2");  // sent back unchanged with a speed change
constexpr Field maxSpeed = u8(3, "maxLinkSpeed");
constexpr Field connector = u8(4, "connectorIndex");
constexpr Field disabled = bits(u8(6, "phyFlags"), 0, 1, "isDisabled");
constexpr Field portValid = bits(u8(6, "phyFlags"), 1, 1, "isSasPortValid");
constexpr Field attached = u64(8, "attachedSasAddress");
constexpr Field acceptedSpeeds = u8(24, "allowedMaxLinkSpeeds");  // bit 0 6.0, 1 12.0, 2 22.5 Gb/s
constexpr Field sasPort = u8(26, "sasPortNumber");
constexpr Field FIELDS[] = {phyId, currentSpeed, carried, maxSpeed, connector, disabled,
                            portValid, attached, acceptedSpeeds, sasPort};
static_assert(wellFormed(FIELDS, SIZE), "QX8 phy entry");
}  // namespace qx8_phy_entry

// The speed change of one phy or lane (what the Gen8 speed writes send):
// an array of one 8-byte element behind its header.
namespace qx8_speed_change {
constexpr std::uint32_t SIZE = 16;
constexpr Field count = u16(2, "count");
constexpr Field one = u16(4, "countCopy");
constexpr Field elementSize = u16(6, "elementSize");
constexpr Field id = u8(8, "id");
constexpr Field carried = u8(9, "flags");
constexpr Field speed = u8(10, "speed");
constexpr std::uint16_t ELEMENT = 8;
constexpr Field FIELDS[] = {count, one, elementSize, id, carried, speed};
static_assert(wellFormed(FIELDS, SIZE), "Gen8 speed change");
}  // namespace qx8_speed_change

// An element of the lane list (result 0 of the Gen8 GET_LANES_INFO).
namespace qx8_lane_entry {
constexpr std::uint32_t SIZE = 32;
constexpr Field laneId = u8(0, "laneNumber");
constexpr Field currentSpeed = u8(1, "curLaneSpeed");
constexpr Field maxSpeed = u8(3, "maxLaneSpeed");
constexpr Field connector = u8(4, "connectorIndex");
constexpr Field disabled = bits(u8(6, "laneFlags"), 0, 1, "isDisabled");
constexpr Field clockMode = bits(u8(6, "laneFlags"), 1, 3, "clockMode");  // 1 common, 2 SRIS, 4 SRNS
constexpr Field attached = u64(8, "attachedSasAddress");
constexpr Field deviceAttached = bits(u8(16, "attachedFlags"), 0, 4, "isDeviceAttached");
constexpr Field supportedSpeeds = u16(24, "supportedSpeeds");  // bit 0 2.5 to bit 4 32 GT/s
constexpr Field link = u8(26, "pcieLinkNumber");
constexpr Field FIELDS[] = {laneId,   currentSpeed,   maxSpeed,        connector, disabled,
                            clockMode, attached,      deviceAttached,  supportedSpeeds, link};
static_assert(wellFormed(FIELDS, SIZE), "QX8 lane entry");
}  // namespace qx8_lane_entry

// The speed change of one lane: the speed change's header, then the
// lane's PCIe link and the speed code.
namespace qx8_lane_speed_change {
constexpr Field link = u8(8, "pcieLinkNumber");
constexpr Field speed = u8(9, "laneSpeed");
constexpr Field FIELDS[] = {link, speed};
static_assert(wellFormed(FIELDS, 16), "Gen8 lane speed change");
}  // namespace qx8_lane_speed_change

// QX8_ENCL_PARTNER_LIST_ARRAY element (third list of the Gen8 enclosure
// list): the ids of one enclosure's paths, the first count of them valid,
// as many as the element holds.
namespace qx8_encl_partner {
constexpr std::uint32_t SIZE = 8;  // the least: three ids
constexpr Field count = u8(0, "enclPartnerCount");
constexpr std::uint32_t FIRST_ID = 2;  // 16-bit enclPartnerPersistentIds from here
constexpr Field FIELDS[] = {count};
static_assert(wellFormed(FIELDS, SIZE), "QX8_ENCL_PARTNER_LIST");
}  // namespace qx8_encl_partner

// The element counts the SES element status read gives (its first
// buffer): the number of elements of SES element type t in byte 5 + t.
namespace encl_element_counts {
constexpr std::uint32_t FIRST = 5;
constexpr Field of(std::uint8_t type) { return u8(FIRST + type, "elementCount"); }
}  // namespace encl_element_counts

// The controller's connectors (third result of the Gen8 GET_CTRL_INFO):
// an index and a NUL-ended name per element.
namespace qx8_ctrl_connector {
constexpr std::uint32_t SIZE = 24;
constexpr Field index = u8(0, "connectorIndex");
constexpr std::uint32_t NAME = 1;
constexpr std::uint32_t NAME_BYTES = 16;
// The connector's number in the connector routes.
constexpr Field routeIndex = u8(19, "cnctrRouteIndex");
constexpr Field FIELDS[] = {index, routeIndex};
static_assert(wellFormed(FIELDS, SIZE), "QX8_CTRL_CONNECTOR");
}  // namespace qx8_ctrl_connector

// The first record of the Gen8 GET_LD_INFO: the logical drive's reference.
namespace qx8_ld_info {
constexpr std::uint32_t SIZE = 24;
constexpr Field reference = u32(0, "ref");
// What a function's logical-drive map names the drive by (two words).
constexpr Field mapReference = u32(8, "mapRef");
constexpr Field FIELDS[] = {reference, mapReference};
static_assert(wellFormed(FIELDS, SIZE), "QX8_LD_INFO");
}  // namespace qx8_ld_info

// QX8_LD_PARAMETERS: the third record of the Gen8 GET_LD_INFO, and the
// elements of the configuration's fifth list.
namespace qx8_ld_parameters {
constexpr std::uint32_t SIZE = 72;
constexpr Field targetId = u16(8, "targetId");
constexpr Field state = u8(35, "state");  // 0 offline, 1 partially degraded, 2 degraded, 3 optimal
constexpr Field accessPolicy = u8(41, "accessPolicy");  // 2: access blocked
constexpr std::uint8_t ACCESS_BLOCKED = 2;
constexpr Field FIELDS[] = {targetId, state, accessPolicy};
static_assert(wellFormed(FIELDS, SIZE), "QX8_LD_PARAMETERS");
}  // namespace qx8_ld_parameters

// The elements of the Gen8 configuration lists (each list behind an array
// header) and the spare record, as far as the layer's callers and the
// simulator read them; the rest of each element passes through.
namespace qx8_config {
constexpr std::uint32_t LISTS_SENT = 6;
namespace array_element {  // QX8_QXARRAY_ARRAY
constexpr std::uint32_t SIZE = 32;
constexpr Field persistentId = u16(0, "persistentId");
constexpr Field driveCount = u8(2, "numDrives");
constexpr Field FIELDS[] = {persistentId, driveCount};
static_assert(wellFormed(FIELDS, SIZE), "QX8_QXARRAY");
}  // namespace array_element
namespace drive_map_element {  // QX8_QXARRAY_PD_MAP_ARRAY
constexpr std::uint32_t SIZE = 16;
constexpr Field arrayId = u16(0, "arrayPersistentId");
constexpr Field driveId = u16(2, "pdPersistentId");
constexpr Field driveReference = u32(4, "pdRef");
constexpr Field memberState = u16(12, "memberState");  // 7 and 8 failed, 1 degraded
constexpr Field FIELDS[] = {arrayId, driveId, driveReference, memberState};
static_assert(wellFormed(FIELDS, SIZE), "QX8_QXARRAY_PD_MAP");
}  // namespace drive_map_element
namespace ld_element {  // QX8_LD_INFO_ARRAY
constexpr std::uint32_t SIZE = 24;
constexpr Field persistentId = u16(0, "persistentId");
constexpr Field targetId = u8(2, "targetId");
constexpr Field raidLevel = u8(3, "raidLevel");
constexpr Field state = u8(4, "state");
constexpr Field spanCount = u8(5, "spanCount");
constexpr Field reference = u32(8, "ldRef");
constexpr Field FIELDS[] = {persistentId, targetId, raidLevel, state, spanCount, reference};
static_assert(wellFormed(FIELDS, SIZE), "QX8_LD_INFO element");
}  // namespace ld_element
namespace span_element {  // QX8_SPAN_ARRAY
constexpr std::uint32_t SIZE = 8;
constexpr Field arrayId = u16(0, "arrId");
constexpr Field targetId = u16(4, "ldId");
constexpr Field FIELDS[] = {arrayId, targetId};
static_assert(wellFormed(FIELDS, SIZE), "QX8_SPAN");
}  // namespace span_element
namespace spare_element {  // QX8_SPARE_ARRAY
constexpr std::uint32_t SIZE = 16;
constexpr Field driveId = u16(0, "pdPersistentId");
constexpr Field dedicated = u8(2, "dedicated");
constexpr Field driveReference = u32(4, "pdRef");
constexpr Field FIELDS[] = {driveId, dedicated, driveReference};
static_assert(wellFormed(FIELDS, SIZE), "QX8_SPARE");
}  // namespace spare_element
namespace spare_array_element {  // QX8_SPARE_QXARRAY_MAP_ARRAY, and the arrays a new spare serves
constexpr std::uint32_t SIZE = 8;
constexpr Field driveId = u16(0, "pdPersistentId");
constexpr Field arrayId = u16(2, "arrayPersistentId");
constexpr Field FIELDS[] = {driveId, arrayId};
static_assert(wellFormed(FIELDS, SIZE), "QX8_SPARE_QXARRAY_MAP");
}  // namespace spare_array_element
// The element sizes of the configuration lists, in the order the configuration read gives them.
constexpr std::uint16_t ELEMENT_SIZES[] = {32, 16, 24, 40, 72, 8, 16, 8, 16, 8, 16, 16};
}  // namespace qx8_config

// The record a spare assignment sends: a regular header of size 16, then the drive.
namespace qx8_spare_record {
constexpr std::uint32_t SIZE = 16;
constexpr Field driveId = u16(8, "pdPersistentId");
constexpr Field dedicated = u8(10, "dedicated");
constexpr Field FIELDS[] = {driveId, dedicated};
static_assert(wellFormed(FIELDS, SIZE), "QX8 spare record");
}  // namespace qx8_spare_record

// The patrol-read and consistency-check status record as the simulator
// fills it, behind a regular header (the properties are the schedule
// record, qx8_schedule). The callers pass it through.
namespace qx8_background_status {
constexpr std::uint32_t SIZE = 24;
constexpr Field cyclesCompleted = u32(8, "cyclesCompleted");
constexpr Field nextStart = u32(12, "nextStart");
// 0 and 1 stopped, 2 running, 3 paused, 255 aborted.
constexpr Field state = u8(18, "state");
constexpr std::uint8_t STOPPED = 0, RUNNING = 2, PAUSED = 3, ABORTED = 255;
constexpr Field FIELDS[] = {state, nextStart, cyclesCompleted};
static_assert(wellFormed(FIELDS, SIZE), "patrol-read and schedule status");
}  // namespace qx8_background_status

// The lock-key record a key is created or changed with: which of its
// three texts it carries (flags), each text's full length and its first
// 510 bytes, the key's binding. The reference overlaps the controller id:
// a change that carries a new key writes it last.
namespace qx8_lock_key_record {
constexpr std::uint32_t SIZE = 1568;
constexpr std::uint32_t TEXT = 510;
constexpr Field reference = u32(8, "ctrlRef");
constexpr Field controllerId = u16(10, "ctrlId");
constexpr Field flags = u8(12, "flags");
constexpr Field keyIdTaken = bits(flags, 0, 1, "keyIdPresent");
constexpr Field keyTaken = bits(flags, 1, 1, "lockKeyPresent");
constexpr Field passphraseTaken = bits(flags, 2, 1, "secretKeyPresent");
constexpr Field keyIdLength = u16(16, "keyIdLength");
constexpr Field keyId = bytes(18, TEXT, "keyId");
constexpr Field binding = u8(528, "lockKeyBinding");
constexpr Field portable = u8(529, "portable");
constexpr Field keyLength = u16(536, "lockKeyLength");
constexpr Field key = bytes(538, TEXT, "lockKey");
constexpr Field passphraseLength = u16(1056, "secretKeyLength");
constexpr Field passphrase = bytes(1058, TEXT, "secretKey");
constexpr Field FIELDS[] = {controllerId, keyIdTaken, keyTaken,   passphraseTaken,  keyIdLength, keyId,
                            binding,      portable,   keyLength, key, passphraseLength, passphrase};
static_assert(wellFormed(FIELDS, SIZE), "lock-key record");
}  // namespace qx8_lock_key_record
// The current key a change is verified with; its first byte the current
// binding, whose low bits the command layer then overwrites with the
// header kind.
namespace qx8_lock_key_verification {
constexpr std::uint32_t SIZE = 520;
constexpr Field binding = u8(0, "lockKeyBinding");
constexpr Field portable = u8(1, "portable");
constexpr Field length = u16(8, "verificationLength");
constexpr Field text = bytes(10, qx8_lock_key_record::TEXT, "verification");
constexpr Field FIELDS[] = {portable, length, text};
static_assert(wellFormed(FIELDS, SIZE), "lock-key verification record");
}  // namespace qx8_lock_key_verification
// The key that unlocks locked drives (result 0 of the drive lock-key
// apply): its identifier and the key itself.
namespace qx8_unlock_key {
constexpr std::uint32_t SIZE = 1040;
constexpr Field keyIdLength = u16(8, "keyIdLength");
constexpr Field keyId = bytes(10, qx8_lock_key_record::TEXT, "keyId");
constexpr Field apply = u8(520, "apply");
constexpr Field portable = u8(521, "portable");
constexpr Field length = u16(528, "lockKeyLength");
constexpr Field key = bytes(530, qx8_lock_key_record::TEXT, "lockKey");
constexpr Field FIELDS[] = {keyIdLength, keyId, apply, portable, length, key};
static_assert(wellFormed(FIELDS, SIZE), "unlock key record");
}  // namespace qx8_unlock_key
// The activation status of the downloaded component images, as the
// status query answers it: the state (0 none waits, 1 one waits, 2 online
// activation runs, 3 a complete reset is needed), whether a reset must
// bring in a new public key, whether activation must be offline, whether
// a download runs, the cache's dirty share and the images waiting.
namespace qx8_activation_status {
constexpr std::uint32_t SIZE = 8;
constexpr Field state = bits(u8(0, "activationFlags"), 1, 3, "activationState");
constexpr Field keyUpdatePending = bits(u8(0, "activationFlags"), 4, 1, "keyUpdatePending");
constexpr Field offlineRequired = bits(u8(0, "activationFlags"), 5, 1, "offlineActivationRequired");
constexpr Field downloadInProgress = bits(u8(0, "activationFlags"), 7, 1, "downloadInProgress");
constexpr Field cacheDirty = u8(1, "cacheDirtyPercentage");
constexpr Field pendingCount = u8(2, "pendingCount");
constexpr Field FIELDS[] = {state, keyUpdatePending, offlineRequired, downloadInProgress, cacheDirty, pendingCount};
static_assert(wellFormed(FIELDS, SIZE), "activation status");
}  // namespace qx8_activation_status

// The drives the lock-key apply unlocked: a drive bitmap.
namespace qx8_unlocked_drives {
constexpr std::uint32_t SIZE = 132;
}  // namespace qx8_unlocked_drives

// The controller's SID ownership (result 0 of the SID ownership read) and
// its mask (result 1); results 2 and 3 hold the drives under SID control
// and those whose change is pending, each a drive bitmap from byte 8.
namespace qx8_sid_ownership {
constexpr std::uint32_t SIZE = 16;
constexpr std::uint32_t DRIVES = 8;
constexpr std::uint8_t MSID = 1, FW = 2;
constexpr Field current = u8(12, "currentOwnership");
constexpr Field pending = u8(13, "pendingOwnership");
constexpr Field support = u8(14, "supportedOwnership");
constexpr Field msidSupported = bits(support, 1, 1, "msidOwnership");
constexpr Field fwSupported = bits(support, 2, 1, "fwOwnership");
constexpr Field fallback = u8(15, "defaultOwnership");
constexpr Field FIELDS[] = {current, pending, msidSupported, fwSupported, fallback};
static_assert(wellFormed(FIELDS, SIZE), "SID ownership");
}  // namespace qx8_sid_ownership

// The range the event count and event-log reads ask for (behind a regular
// header), the count's answer, and the print-string buffer of a log read
// (the number of texts, then one text of 512 bytes per event).
namespace qx8_event_range {
constexpr std::uint32_t SIZE = 16;
constexpr Field first = u32(8, "startSeqNum");
constexpr Field count = u32(12, "numEvents");
constexpr Field FIELDS[] = {first, count};
static_assert(wellFormed(FIELDS, SIZE), "event range");
}  // namespace qx8_event_range
namespace qx8_event_count {
constexpr std::uint32_t SIZE = 16;
constexpr Field count = u32(8, "numEvents");
constexpr Field FIELDS[] = {count};
static_assert(wellFormed(FIELDS, SIZE), "event count");
}  // namespace qx8_event_count
namespace qx8_event_texts {
constexpr Field count = u32(0, "numStrings");
constexpr std::uint32_t FIRST = 4;
constexpr std::uint32_t TEXT = 512;
}  // namespace qx8_event_texts

// The SCSI pass-through request of library command 0x200 (56 bytes, a
// regular header), naming its target and carrying the CDB.
namespace vx8_scsi_request {
constexpr std::uint32_t SIZE = 56;
constexpr Field reserved8 = u64(8, "reserved");
constexpr Field targetId = u16(20, "targetId");
constexpr Field kind = u8(22, "targetKind");
constexpr Field cdbLength = u8(23, "cdbLength");
constexpr Field cdb = bytes(24, 16, "cdb");
constexpr std::uint8_t TARGET_DEVICE = 2;
constexpr Field FIELDS[] = {reserved8, targetId, kind, cdbLength, cdb};
static_assert(wellFormed(FIELDS, SIZE), "Gen8 SCSI request");
}  // namespace vx8_scsi_request

// _ENCL_CONFIG_T: what the configuration-page parse gives, then the SES
// configuration page as read (page byte k at record byte PAGE + k).
namespace encl_config {
constexpr Field pageLength = u32(0, "pageLenPlus19");
constexpr Field descriptorsLength = u32(4, "enclDescLen");
constexpr Field primaryHeadersBytes = u32(8, "primaryTypeHdrBytes");
constexpr Field primaryTextLength = u32(12, "primaryTypeTextLen");
constexpr Field allHeaders = u32(16, "numTypeHdrs");
constexpr std::uint32_t PAGE = 20;
constexpr std::uint32_t PAGE_READ = 4080;
constexpr std::uint32_t SIZE = PAGE + PAGE_READ;
constexpr Field FIELDS[] = {pageLength, descriptorsLength, primaryHeadersBytes, primaryTextLength, allHeaders};
static_assert(wellFormed(FIELDS, SIZE), "_ENCL_CONFIG_T");
}  // namespace encl_config

// The first list of the Gen8 GET_PD_LUNS_INFO: the drive's LUNs, behind an
// array header; a function's drive map names a drive by its first LUN.
namespace qx8_pd_lun_list {
constexpr std::uint16_t ELEMENT_SIZE = 16;
constexpr Field firstReference = u32(8, "lunRef");  // the first element's reference
constexpr std::uint32_t SIZE = vx8_array_header::SIZE + ELEMENT_SIZE;  // a list of one
constexpr Field FIELDS[] = {vx8_array_header::count, firstReference};
static_assert(wellFormed(FIELDS, SIZE), "Gen8 drive LUN list");
}  // namespace qx8_pd_lun_list

// QX8_CTRL_FUNC_INFO: one PCIe function of a controller, an element of
// QX8_CTRL_FUNC_INFO_ARRAY (behind an array header) or a record of its own.
namespace qx8_ctrl_func_info {
constexpr std::uint32_t SIZE = 96;
constexpr Field functionId = u8(8, "functionId");
constexpr Field pciSegment = u16(12, "pciSegment");
constexpr Field bus = u8(14, "bus");
constexpr Field device = bits(u8(15, "devFunc"), 0, 5, "device");
constexpr Field function = bits(u8(15, "devFunc"), 5, 3, "function");
constexpr Field baseClassCode = u8(16, "baseClassCode");
constexpr Field subClassCode = u8(17, "subClassCode");
constexpr Field programmingInterface = u8(18, "programmingInterface");
constexpr Field functionType = u8(19, "funcType");  // 1 MPI, 2 NVMe
constexpr Field isCurrentCtrlFunc = bits(u8(24, "status"), 0, 1, "isCurrentCtrlFunc");
constexpr Field isSupervisor = bits(u8(24, "status"), 1, 1, "isSupervisor");
constexpr Field isEnabled = bits(u8(24, "status"), 2, 1, "isEnabled");
constexpr Field isIOCapable = bits(u8(24, "status"), 3, 1, "isIOCapable");
constexpr Field supportAUAssignment = bits(u8(24, "status"), 4, 1, "supportAUAssignment");
constexpr Field maxQueues = u16(28, "maxQueues");
constexpr Field maxMsixVectors = u16(30, "maxMsixVectors");
constexpr Field name = bytes(32, 32, "name");
constexpr Field serialNumber = bytes(64, 32, "serialNumber");
constexpr Field FIELDS[] = {functionId,  pciSegment,        bus,          device,           function,
                            baseClassCode, subClassCode,    programmingInterface, functionType,
                            isCurrentCtrlFunc, isSupervisor, isEnabled,   isIOCapable,      supportAUAssignment,
                            maxQueues,   maxMsixVectors,    name,         serialNumber};
static_assert(wellFormed(FIELDS, SIZE), "QX8_CTRL_FUNC_INFO");
}  // namespace qx8_ctrl_func_info

// An element of the function-profile list (behind an array header): its
// flags, id and one or two function groups.
namespace qx8_function_profile {
constexpr std::uint32_t SIZE = 64;
constexpr Field isSelectable = bits(u8(8, "flags"), 0, 1, "isSelectable");
constexpr Field isSelectableWithForce = bits(u8(8, "flags"), 1, 1, "isSelectableWithForce");
constexpr Field isCurrent = bits(u8(8, "flags"), 2, 1, "isCurrent");
constexpr Field isRequested = bits(u8(8, "flags"), 3, 1, "isRequested");
constexpr Field isDefault = bits(u8(8, "flags"), 4, 1, "isDefault");
constexpr Field id = u8(12, "profileId");
constexpr Field dmhi = u8(13, "dmhi");
constexpr Table groups = {14, 24, 2};
namespace group {
constexpr Field functionType = u8(0, "funcType");
constexpr Field minCtrlFuncs = u8(1, "minCtrlFuncs");
constexpr Field maxCtrlFuncs = u8(2, "maxCtrlFuncs");
constexpr Field queues = u16(4, "queues");
constexpr Field vector = u16(6, "vector");
constexpr Field startCtrlFuncId = u8(8, "startCtrlFuncId");
}  // namespace group
constexpr Field FIELDS[] = {isSelectable, isSelectableWithForce, isCurrent, isRequested, isDefault, id, dmhi,
                            groups.at(0, group::functionType), groups.at(1, group::functionType)};
static_assert(wellFormed(FIELDS, SIZE), "function profile");
}  // namespace qx8_function_profile

// QX8_CTRL_FUNC_PROPERTIES: a function's current properties, and in the
// same layout the flags of the fields the firmware filled in and of those
// that may be changed. A write sends the whole record back.
namespace qx8_ctrl_func_properties {
constexpr std::uint32_t SIZE = 56;
constexpr Field selector = u32(8, "functionSelector");
constexpr Field isEnabled = bits(u8(16, "status"), 0, 1, "isEnabled");
constexpr Field isIOCapable = bits(u8(16, "status"), 1, 1, "isIOCapable");
constexpr Field name = bytes(20, 32, "name");
constexpr Field firstDevicePersistentId = u16(52, "firstDevicePersistentId");  // 0xFFFF: none
constexpr std::uint16_t NO_FIRST_DEVICE = 0xFFFF;
constexpr Field FIELDS[] = {selector, isEnabled, isIOCapable, name, firstDevicePersistentId};
static_assert(wellFormed(FIELDS, SIZE), "QX8_CTRL_FUNC_PROPERTIES");
}  // namespace qx8_ctrl_func_properties

// A controller's function maps (GET_CTRL_FUNCTION_PD_AU_MAP for drives,
// GET_CTRL_FUNCTION_LD_MAP for logical drives), two lists behind array
// headers: the assignments of every function, then the devices no
// function has. A drive is named by its persistent id, a logical drive by
// its target id.
namespace qx8_func_device_map {
namespace assigned {
constexpr std::uint32_t SIZE = 16;
constexpr Field functionId = u8(0, "ctrlFunctionId");
constexpr Field isAssigned = bits(u8(4, "flags"), 0, 1, "isAssigned");
constexpr Field device = u16(8, "deviceId");
constexpr Field FIELDS[] = {functionId, isAssigned, device};
static_assert(wellFormed(FIELDS, SIZE), "function map assignment");
}  // namespace assigned
namespace unassigned {
constexpr std::uint32_t SIZE = 4;
constexpr Field device = u16(0, "deviceId");
constexpr Field FIELDS[] = {device};
static_assert(wellFormed(FIELDS, SIZE), "function map free device");
}  // namespace unassigned
}  // namespace qx8_func_device_map

// Drive maintenance and security: the controller's erase-family bit, the
// JBOD reference of a drive, the maintenance bits of its allowed
// operations, its erase method list, the start request of an erase or a
// sanitize, and the key buffer that carries a drive's PSID.
namespace qx8_ctrl_static_info {
// Byte 153 bit 0: a logical unit's write cache is reported.
constexpr Field reportsUnitWriteCache = bits(pdOperations, 8, 1, "supportPDWriteCache");
}  // namespace qx8_ctrl_static_info
namespace qx8_pd_dynamic_info {
// What the sanitize start and the security command name the drive by.
constexpr Field jbodReference = u32(8, "jbodRef");
// What the drive report adds to the drive.
constexpr Field widePortCapable = bits(u8(12, "portFlags"), 0, 1, "widePortCapable");
constexpr Field foreignImportError = bits(u16(16, "pdFlags"), 2, 8, "foreignImportErr");
constexpr Field needsEKM = bits(u8(28, "security"), 1, 1, "needsEKM");
constexpr Field securedByEKM = bits(u8(28, "security"), 2, 1, "securedByEKM");
constexpr Field makersAuthority = bits(u8(28, "security"), 4, 1, "makersAuthority");
constexpr Field unsupported = bits(u8(34, "unusableReason"), 1, 1, "isUnsupported");
constexpr Field recoverInProgress = bits(u8(48, "recover"), 1, 1, "isInProg");
// The reference a drive's own commands name it by, as a patch may change it.
constexpr Field COMMAND_FIELDS[] = {jbodReference};
}  // namespace qx8_pd_dynamic_info
namespace qx8_pd_static_info {
constexpr Field t10RebuildAssist = bits(u8(13, "capabilities13"), 2, 1, "supportT10RebuildAssist");
constexpr Field t10PowerModes = bits(u8(13, "capabilities13"), 4, 1, "t10PowerModeSupported");
constexpr Field reducedInfoType = u8(16, "reducedInfoType");
constexpr Field maxDataTransferSize = u8(23, "maxDataTransferSize");  // 0: not given
}  // namespace qx8_pd_static_info
namespace qx8_pd_capabilities {
// Byte 12 as the drive report reads it: bit 1 a member of a virtual drive;
// bits 2 and 3, named above, a global spare and a spare.
constexpr Field inVirtualDrive = bits(u8(12, "capabilities12"), 1, 1, "inVD");
}  // namespace qx8_pd_capabilities
namespace qx8_pd_allowed_ops {
constexpr Field startSecureErase = bits(u8(14, "allowedOps14"), 6, 1, "startSecureErase");
constexpr Field stopSecureErase = bits(u8(14, "allowedOps14"), 7, 1, "stopSecureErase");
constexpr Field enableSecurity = bits(u8(15, "allowedOps15"), 4, 1, "enableSecurity");
constexpr Field reprovision = bits(u8(15, "allowedOps15"), 5, 1, "reprovision");
constexpr Field reprovisionByPsid = bits(u8(17, "allowedOps17"), 0, 1, "reprovisionByPsid");
constexpr Field firmwareDownload = bits(u8(15, "allowedOps15"), 3, 1, "firmwareDownload");
constexpr Field eligibleForLD = bits(u8(15, "allowedOps15"), 6, 1, "eligibleForLD");
constexpr Field patrolRead = bits(u8(15, "allowedOps15"), 7, 1, "patrolRead");
constexpr Field MAINTENANCE_FIELDS[] = {startSecureErase, stopSecureErase, enableSecurity,  reprovision,
                                        reprovisionByPsid, firmwareDownload, eligibleForLD,   patrolRead};
static_assert(wellFormed(MAINTENANCE_FIELDS, SIZE), "Gen8 drive maintenance operations");
// Both set: the drive is a candidate to be secured as a JBOD drive.
constexpr Field jbodSecurable = bits(u8(13, "allowedOps13"), 0, 1, "secureJBOD");
}  // namespace qx8_pd_allowed_ops

// QX8_PD_ERASE_INFO_ARRAY: the erase and sanitize methods a drive offers,
// behind an array header; the entries' bytes 12 to 18 line up with those
// of the start request.
namespace qx8_pd_erase_info {
constexpr std::uint32_t FIRST = 8;
namespace entry {
constexpr std::uint32_t SIZE = 24;
constexpr Field method = u8(12, "eraseType");  // 0, 1, 2 and 32 erase; 33 to 36 sanitize
constexpr std::uint8_t CRYPTO = 32;            // the erase that discards the drive's key
constexpr Field flag13 = u8(13, "methodFlag13");
constexpr Field flag14 = u8(14, "methodFlag14");
constexpr Field uninterrupted = u8(15, "unInterrupted");
constexpr Field passCount = bits(u8(18, "overwrite"), 0, 5, "passCount");  // 0: takes none
constexpr Field invert = bits(u8(18, "overwrite"), 5, 1, "invert");
constexpr Field FIELDS[] = {method, flag13, flag14, uninterrupted, passCount, invert};
static_assert(wellFormed(FIELDS, SIZE), "QX8_PD_ERASE_INFO entry");
}  // namespace entry
constexpr std::uint32_t sizeFor(std::uint32_t entries) { return FIRST + entry::SIZE * entries; }
}  // namespace qx8_pd_erase_info

// QX8_PD_ERASE_START, behind a regular header of size 24.
namespace qx8_pd_erase_start {
constexpr std::uint32_t SIZE = 24;
constexpr Field driveReference = u32(8, "pdRef");
constexpr Field method = u8(12, "eraseType");
constexpr Field flag13 = u8(13, "methodFlag13");
constexpr Field flag14 = u8(14, "methodFlag14");
constexpr Field uninterrupted = u8(15, "unInterrupted");
constexpr Field deleteAfterErase = u8(16, "deleteAfterErase");
constexpr Field passCount = bits(u8(18, "overwrite"), 0, 5, "passCount");
constexpr Field invert = bits(u8(18, "overwrite"), 5, 1, "invert");
constexpr Field overwrite = u8(18, "overwrite");  // both, as one byte
constexpr Field FIELDS[] = {driveReference, method, flag13, flag14, uninterrupted, deleteAfterErase, passCount,
                            invert};
static_assert(wellFormed(FIELDS, SIZE), "QX8_PD_ERASE_START");
}  // namespace qx8_pd_erase_start

// The key buffer of a reprovision by PSID: the text's length, the text, a NUL.
namespace qx8_psid_key {
constexpr std::uint32_t SIZE = 512;
constexpr std::uint32_t LONGEST = 509;
constexpr Field length = u16(0, "psidLength");
constexpr Field text = bytes(2, 510, "psid");
constexpr Field FIELDS[] = {length, text};
static_assert(wellFormed(FIELDS, SIZE), "PSID key buffer");
}  // namespace qx8_psid_key

// The configuration changes a Gen8 controller allows (result 0 of its
// allowed configuration operations read).
namespace qx8_config_allowed_ops {
constexpr std::uint32_t SIZE = 16;
constexpr Field reference = u32(8, "ref");
constexpr Field addConfig = bits(u8(12, "allowedOps"), 0, 1, "addConfigAllowed");
constexpr Field clearConfig = bits(u8(12, "allowedOps"), 1, 1, "clearConfigAllowed");
constexpr Field FIELDS[] = {reference, addConfig, clearConfig};
static_assert(wellFormed(FIELDS, SIZE), "Gen8 allowed configuration operations");
}  // namespace qx8_config_allowed_ops

// What the diagnostics dump of a Gen8 controller shows of its static
// and dynamic information and of its properties beyond the fields above:
// the whole values, and the bytes whose bits the dump lists one by one.
namespace qx8_ctrl_static_info {
constexpr Field pciClassBase = u8(24, "pci.classCodeBase");
constexpr Field pciClassSub = u8(25, "pci.classCodeSub");
constexpr Field pciProgrammingInterface = u8(26, "pci.programmingInterface");
constexpr Field hostInterfaceIsPcie = bits(u8(44, "hostInterface.type"), 0, 1, "hostInterface.pcie");
constexpr Field hostMaxPortWidth = u8(46, "hostInterface.maxPortWidth");
constexpr Field maxPersistentId = u32(72, "maxPersistentId");
constexpr Field keyIdLength = u16(76, "keyIdLength");
constexpr Field maxLockKeyLength = u16(78, "maxLockKeyLength");
constexpr Field maxSecretKeyLength = u16(80, "maxSecretKeyLength");
constexpr Field maxEscrowKeys = u8(82, "maxEscrowKeyCount");
constexpr Field nonPrintableKeys = u8(83, "supportNonPrintableLKM");
constexpr Field hwPresent88 = u8(88, "hwPresent88");
constexpr Field hwPresent89 = u8(89, "hwPresent89");
constexpr Field maxDataTransferSize = u32(92, "maxDataTransferSize");
constexpr Field maxConcurrentCmds = u16(96, "maxConcurrentCmds");
constexpr Field ddrWidth = u16(104, "ddrWidth");
constexpr Field ocmMemory = u8(112, "ocmMemory");
constexpr Field partitionsInDdf = u8(113, "partitionsInDDF");
constexpr Field raidLevels = u16(116, "raidLevels");
constexpr Field fwTimeInGmt = bits(u8(120, "displayFlags"), 0, 1, "fwAndEventTimeInGMT");
constexpr Field supportManagedPD = bits(pdOperations154, 3, 1, "supportManagedPD");
constexpr Field linkSpeedCapable = bits(adapterOperations131, 0, 2, "supportLinkSpeed");
constexpr Field laneSpeedCapable = bits(adapterOperations131, 3, 1, "supportLaneSpeed");
constexpr Field ldCachePolicySupport = u8(160, "supportedLDPolicy");
constexpr Field stripeSizesHdd = u8(164, "stripeSizeHDD");
constexpr Field stripeSizesSsd = u8(166, "stripeSizeSSD");
constexpr Field stripeSizesNvme = u8(168, "stripeSizeNVMe");
constexpr Field ldBlockSize4K = bits(u8(176, "ldUserDataBlockSize"), 0, 1, "size4K");
constexpr Field ekmKeyProvider = bits(u8(177, "keyProvider"), 0, 3, "ekmKey");
constexpr Field secretKeyProvider = bits(u8(177, "keyProvider"), 3, 3, "secretKey");
constexpr Field ldCacheBypassIoSize = u16(178, "supportedLDCacheBypassIOSize");
constexpr Field pdSupport180 = u8(180, "pdSupport180");
constexpr Field pdSupport181 = u8(181, "pdSupport181");
// The drives a RAID level takes: the fewest in bits 0-3, the most above
// (RAID 00: bits 0-5 and 6-15); RAID 10 is read from two entries.
constexpr Field pdsForRaid0 = u16(184, "pdsForRaidLevel0");
constexpr Field pdsForRaid1 = u16(186, "pdsForRaidLevel1");
constexpr Field pdsForRaid5 = u16(188, "pdsForRaidLevel5");
constexpr Field pdsForRaid1E = u16(190, "pdsForRaidLevel1E");
constexpr Field pdsForRaid6 = u16(192, "pdsForRaidLevel6");
constexpr Field pdsForRaid50 = u16(196, "pdsForRaidLevel50");
constexpr Field pdsForRaid60 = u16(198, "pdsForRaidLevel60");
constexpr Field pdsForRaid10Low = u16(200, "pdsForRaidLevel10a");
constexpr Field pdsForRaid10 = u16(202, "pdsForRaidLevel10b");
constexpr Field pdsForRaid00 = u16(204, "pdsForRaidLevel00");
constexpr Field maxSasSataDrives = u16(222, "maxLimits.sasSataDrives");
constexpr Field maxNvmeDrives = u16(224, "maxLimits.nvmeDrives");
constexpr Field maxNonSingleDriveR0Lds = u16(246, "maxLimits.nonSingleDriveR0LDs");
constexpr Field maxNamespacesPerJbod = u8(248, "maxLimits.nsPerJbod");
constexpr Field maxNamespacesPerRaidPd = u8(249, "maxLimits.nsPerRaidPd");
constexpr Field maxLunsForSasPds = u16(250, "maxLimits.lunsForSasPds");
constexpr Field maxNamespaces = u8(252, "maxLimits.namespaces");
constexpr Field maxHostPhys = u8(253, "maxLimits.hostPhys");
constexpr Field maxParallelFwDownloadPds = u16(254, "maxLimits.pdParallelFwDownloadPDs");
constexpr Field maxReplicateIoPds = u16(256, "maxLimits.pdReplicateIOPDs");
constexpr Field maxReplicateIoDataLength = u16(258, "maxLimits.pdReplicateIODataLength");
constexpr Field nonParityWtWithRa = bits(u8(288, "capabilities288"), 0, 1, "nonParityWTWithRA");
constexpr Field cacheOffloadEncryptType = u8(296, "cacheOffloadEncryptTypes");
constexpr Field nvmeReconfigureTypes = u8(297, "nvmeReconfigureTypes");
constexpr Field ircMemorySize = u16(330, "IRCMemorySize");
constexpr Field DUMP_FIELDS[] = {pciClassBase,
                                 hostInterfaceIsPcie,
                                 hostMaxPortWidth,
                                 maxPersistentId,
                                 nonPrintableKeys,
                                 hwPresent89,
                                 ddrWidth,
                                 raidLevels,
                                 fwTimeInGmt,
                                 adapterOperations124,
                                 adapterOperations127,
                                 adapterOperations131,
                                 adapterOperations133,
                                 adapterOperations135,
                                 ldOperations144,
                                 pdOperations152,
                                 stripeSizesHdd,
                                 pdsForRaid0,
                                 pdsForRaid10Low,
                                 pdsForRaid10,
                                 pdsForRaid00,
                                 maxNvmeDrives,
                                 maxHostPhys,
                                 nvmeReconfigureTypes,
                                 ircMemorySize};
static_assert(wellFormed(DUMP_FIELDS, SIZE), "QX8_CTRL_STATIC_INFO in the diagnostics dump");
// What a new logical drive may take: its cache policies and the stripe
// sizes of each kind of drive.
constexpr Field NEW_DRIVE_CHOICE_FIELDS[] = {ldCachePolicySupport, stripeSizesSsd, stripeSizesNvme};
static_assert(wellFormed(NEW_DRIVE_CHOICE_FIELDS, SIZE), "QX8_CTRL_STATIC_INFO new logical-drive choices");
// Drive security: which texts may hold bytes outside the printable
// range, whether locked drives can be unlocked with a key, the flag the
// key records copy, escrow-key clearing and SID ownership.
constexpr Field nonPrintableKeyId = bits(nonPrintableKeys, 0, 1, "supportNonPrintableLKM.keyId");
constexpr Field nonPrintableKey = bits(nonPrintableKeys, 1, 1, "supportNonPrintableLKM.lockKey");
constexpr Field nonPrintablePassphrase = bits(nonPrintableKeys, 2, 1, "supportNonPrintableLKM.secretKey");
constexpr Field unlockWithKey = bits(adapterOperations124, 1, 1, "foreignConfigImport");
constexpr Field portableLockKey = bits(adapterOperations125, 3, 1, "supportPortableLockKey");
constexpr Field escrowKeyClear = bits(adapterOperations134, 3, 1, "supportEscrowKeyClear");
constexpr Field sidCredentials = bits(adapterOperations135, 4, 1, "supportSIDCredentialMgmt");
constexpr Field SECURITY_FIELDS[] = {keyIdLength,           maxLockKeyLength, maxSecretKeyLength, nonPrintableKeyId,
                                     nonPrintableKey,       nonPrintablePassphrase, unlockWithKey, portableLockKey,
                                     escrowKeyClear,        sidCredentials};
static_assert(wellFormed(SECURITY_FIELDS, SIZE), "QX8_CTRL_STATIC_INFO of drive security");
// The factory defaults can be restored, the profile with them.
constexpr Field factoryDefaultsSet = bits(adapterOperations128, 3, 1, "supportFactoryDefaultsSet");
constexpr Field factoryProfileReset = bits(adapterOperations135, 0, 1, "supportFactoryDefaultsProfileReset");
// The phys' maximum link speed and the lanes' speed can be changed, and
// may differ from phy to phy or lane to lane.
constexpr Field sasConfig = bits(adapterOperations130, 7, 1, "supportSASConfig");
constexpr Field pcieConfig = bits(adapterOperations131, 2, 1, "supportPCIeConfig");
constexpr Field sasLinkSpeedMix = bits(adapterOperations131, 5, 1, "supportSASLinkSpeedMix");
constexpr Field pcieLinkSpeedMix = bits(adapterOperations131, 6, 1, "supportPCIeLinkSpeedMix");
constexpr Field SETTINGS_FIELDS[] = {factoryDefaultsSet, factoryProfileReset, sasConfig,
                                     pcieConfig,         sasLinkSpeedMix,    pcieLinkSpeedMix};
static_assert(wellFormed(SETTINGS_FIELDS, SIZE), "QX8_CTRL_STATIC_INFO of the controller settings");
}  // namespace qx8_ctrl_static_info

namespace qx8_ctrl_dynamic_info {
constexpr Field cacheMemorySize = u16(12, "cacheMemorySize");
constexpr Field degradedVdCount = u16(24, "ldDegradedCount");
constexpr Field offlineVdCount = u16(26, "ldOfflineCount");
constexpr Field presentPdCount = u16(28, "pdPresentCount");
constexpr Field presentDiskCount = u16(30, "pdDiskPresentCount");
constexpr Field predFailDiskCount = u16(32, "pdDiskPredFailureCount");
constexpr Field failedDiskCount = u16(34, "pdDiskFailedCount");
constexpr Field configuredArrayCount = u16(36, "arrayConfiguredCount");
constexpr Field memCorrectableErrors = u16(38, "memCorrectableErrorCount");
constexpr Field adapterStatus174 = u8(174, "adapterStatus174");
// A snapdump is prepared and waits to be made.
constexpr Field snapdumpPrepareReady = bits(adapterStatus174, 1, 1, "snapdumpPrepareReady");
constexpr Field negotiatedPortWidth = u8(177, "hostInterface.negotiatedPortWidth");
constexpr Field escrowKeyCount = u8(208, "currentEscrowKeyCount");
constexpr Field deviceMgmtFwOnly = bits(u8(215, "ctrlFuncs"), 0, 1, "ctrlFuncs.deviceMgmtFwOnly");
constexpr Field DUMP_FIELDS[] = {cacheMemorySize,      degradedVdCount,     configuredArrayCount, adapterStatus174,
                                 negotiatedPortWidth, escrowKeyCount,       deviceMgmtFwOnly};
static_assert(wellFormed(DUMP_FIELDS, SIZE), "QX8_CTRL_DYNAMIC_INFO in the diagnostics dump");
}  // namespace qx8_ctrl_dynamic_info

namespace qx8_ctrl_properties {
constexpr Field onOffFlags12 = u8(12, "onOffFlags12");
constexpr Field onOffFlags13 = u8(13, "onOffFlags13");
constexpr Field onOffFlags14 = u8(14, "onOffFlags14");
constexpr Field onOffFlags15 = u8(15, "onOffFlags15");
constexpr Field onOffFlags16 = u8(16, "onOffFlags16");
constexpr Field eccBucketLeakRate = u16(34, "eccBucketLeakRate");
constexpr Field eccBucketSize = u8(36, "eccBucketSize");
// The factory-default virtual-drive policies of each medium: the stripe
// size code, the disk-cache policy, the cache policy (write in bits 0-1,
// read-ahead in bit 2), the cache-bypass I/O size and the bypass mode.
constexpr std::uint32_t MEDIA_HDD = 44, MEDIA_SSD = 60, MEDIA_NVME = 76;
constexpr Field mediaStripeSize(std::uint32_t base) { return u8(base, "stripeSize"); }
constexpr Field mediaDiskCachePolicy(std::uint32_t base) { return u8(base + 1, "diskCachePolicy"); }
constexpr Field mediaCachePolicy(std::uint32_t base) { return u8(base + 2, "cachePolicy"); }
constexpr Field mediaBypassIoSize(std::uint32_t base) { return u8(base + 3, "cacheBypassIOSize"); }
constexpr Field mediaBypassMode(std::uint32_t base) { return u8(base + 4, "cacheBypassMode"); }
constexpr Field driveErrorHandling = u8(92, "driveErrorHandling");
constexpr Field cacheOffloadEncryptType = u8(126, "cacheOffloadEncryptType");
constexpr Field dmhi = u8(127, "dmhi");
constexpr Field pcieRefClkOverride = u8(130, "pcieRefClkOverride");
constexpr Field pciePerstOverride = u8(131, "pciePERSTOverride");
constexpr Field discoveryWord = u16(132, "discovery");
constexpr Field instanceByte = u8(133, "instance");
constexpr Field i2cTransport = u8(134, "i2cTransport");
constexpr Field pcieTransport = u8(135, "pcieTransport");
constexpr Field spinDownConfiguredAtShutdown = u16(142, "enableSpinDownConfiguredAtShutdown");
constexpr Field DUMP_FIELDS[] = {eccBucketSize,
                                 mediaStripeSize(MEDIA_HDD),
                                 mediaDiskCachePolicy(MEDIA_HDD),
                                 mediaCachePolicy(MEDIA_HDD),
                                 mediaBypassIoSize(MEDIA_HDD),
                                 mediaBypassMode(MEDIA_HDD),
                                 driveErrorHandling,
                                 instanceByte};
static_assert(wellFormed(DUMP_FIELDS, SIZE), "QX8_CTRL_PROPERTIES in the diagnostics dump");
// The on/off settings the factory-defaults document shows beyond those
// above; the two online-reset bits switch their reset off when set.
constexpr Field exposeEnclosureDevices = bits(onOffFlags12, 2, 1, "exposeEnclosureDevices");
constexpr Field jbodFailHistory = bits(onOffFlags12, 4, 1, "maintainJbodFailHistory");
constexpr Field autoOnlineResetOff = bits(onOffFlags13, 4, 1, "disableAutoOnlineReset");
constexpr Field driveWriteCacheDuringRebuild = bits(onOffFlags14, 0, 1, "enableDriveWriteCacheDuringRebuild");
constexpr Field failRaidOnSmart = bits(onOffFlags14, 4, 1, "failRaidOnSMARTer");
constexpr Field failJbodOnSmart = bits(onOffFlags14, 5, 1, "failJbodOnSMARTer");
constexpr Field jbodSesManagement = bits(onOffFlags14, 6, 1, "enableJbodSESManagement");
constexpr Field baseEnclosureLevelOne = bits(onOffFlags15, 0, 1, "baseEnclosureLevel");
constexpr Field pdTempPoll = bits(onOffFlags15, 3, 1, "enablePdTempPoll");
constexpr Field guardaneOnJbod = bits(onOffFlags15, 4, 1, "guardaneOnJbod");
constexpr Field hostManagedSecurityOnJbod = bits(onOffFlags15, 5, 1, "hostManagedSecurityOnJbod");
constexpr Field dataLossWarning = bits(onOffFlags15, 6, 1, "enableDataLossWarning");
constexpr Field headlessBootMode = bits(onOffFlags15, 7, 1, "headlessBootMode");
// The drive error handling of byte 92.
constexpr Field driveDetectionType = bits(driveErrorHandling, 0, 2, "driveDetectionType");
constexpr Field driveCorrectiveAction = bits(driveErrorHandling, 2, 1, "driveCorrectiveAction");
constexpr Field driveErrorThreshold = bits(driveErrorHandling, 4, 2, "driveErrorThreshold");
constexpr Field DEFAULTS_FIELDS[] = {exposeEnclosureDevices, jbodFailHistory,      autoOnlineResetOff,
                                     driveWriteCacheDuringRebuild, failRaidOnSmart, failJbodOnSmart,
                                     jbodSesManagement,      baseEnclosureLevelOne, pdTempPoll,
                                     guardaneOnJbod,         hostManagedSecurityOnJbod, dataLossWarning,
                                     headlessBootMode,       driveDetectionType,    driveCorrectiveAction,
                                     driveErrorThreshold,    eccBucketLeakRate,     cacheOffloadEncryptType};
static_assert(wellFormed(DEFAULTS_FIELDS, SIZE), "QX8_CTRL_PROPERTIES of the factory-defaults document");
}  // namespace qx8_ctrl_properties

// A drive's state and maintenance operations: the drive's reference that
// its allowed-operations record begins with, the bits that name rebuild,
// clear, copyback, locate, removal, spares, missing drives and the state
// changes (these one byte, bits 0 to 7, then the unconfigured state at bit
// 0 of the next), and what the controller's static information tells of
// pausing a drive's rebuild.
namespace qx8_pd_allowed_ops {
constexpr Field reference = u32(8, "pdRef");
constexpr Field referenceHigh = u16(10, "pdRef.seqNum");
constexpr Field makeOnline = bits(u8(12, "allowedOps12"), 0, 1, "makeOnline");
constexpr Field makeForceOnline = bits(u8(12, "allowedOps12"), 1, 1, "makeForceOnline");
constexpr Field makeOffline = bits(u8(12, "allowedOps12"), 2, 1, "makeOffline");
constexpr Field makeFailed = bits(u8(12, "allowedOps12"), 3, 1, "makeFailed");
constexpr Field makeBad = bits(u8(12, "allowedOps12"), 4, 1, "makeBad");
constexpr Field makeGood = bits(u8(12, "allowedOps12"), 5, 1, "makeGood");
constexpr Field makeHost = bits(u8(12, "allowedOps12"), 6, 1, "makeHost");
constexpr Field makeAdvHost = bits(u8(12, "allowedOps12"), 7, 1, "makeAdvHost");
constexpr Field makeUnconfigured = bits(u8(13, "allowedOps13"), 0, 1, "makeUnconfigured");
constexpr Field makeSpare = bits(u8(13, "allowedOps13"), 1, 1, "makeSpare");
constexpr Field removeSpare = bits(u8(13, "allowedOps13"), 2, 1, "removeSpare");
constexpr Field markMissing = bits(u8(13, "allowedOps13"), 3, 1, "markMissing");
constexpr Field startCopyBack = bits(u8(14, "allowedOps14"), 0, 1, "startCopyBack");
constexpr Field stopCopyBack = bits(u8(14, "allowedOps14"), 1, 1, "stopCopyBack");
constexpr Field suspendCopyback = bits(u8(14, "allowedOps14"), 2, 1, "suspendCopyback");
constexpr Field resumeCopyback = bits(u8(14, "allowedOps14"), 3, 1, "resumeCopyback");
constexpr Field startRebuild = bits(u8(13, "allowedOps13"), 4, 1, "startRebuild");
constexpr Field stopRebuild = bits(u8(13, "allowedOps13"), 5, 1, "stopRebuild");
constexpr Field suspendRebuild = bits(u8(13, "allowedOps13"), 6, 1, "suspendRebuild");
constexpr Field resumeRebuild = bits(u8(13, "allowedOps13"), 7, 1, "resumeRebuild");
constexpr Field startClear = bits(u8(14, "allowedOps14"), 4, 1, "startClear");
constexpr Field stopClear = bits(u8(14, "allowedOps14"), 5, 1, "stopClear");
constexpr Field locate = bits(u8(17, "allowedOps17"), 1, 1, "locate");
constexpr Field prepareForRemoval = bits(u8(17, "allowedOps17"), 2, 1, "prepareForRemoval");
constexpr Field undoPrepareForRemoval = bits(u8(17, "allowedOps17"), 3, 1, "undoPrepareForRemoval");
constexpr Field replaceMissing = bits(u8(17, "allowedOps17"), 4, 1, "replaceMissing");
constexpr Field STATE_FIELDS[] = {reference,       makeOnline,    makeForceOnline, makeOffline,       makeFailed,
                                  makeBad,         makeGood,      makeHost,        makeAdvHost,       makeUnconfigured,
                                  makeSpare,       removeSpare,   markMissing,     startCopyBack,     stopCopyBack,
                                  suspendCopyback, resumeCopyback, startRebuild,   stopRebuild,       suspendRebuild,
                                  resumeRebuild,   startClear,    stopClear,       locate,            prepareForRemoval,
                                  undoPrepareForRemoval, replaceMissing};
static_assert(wellFormed(STATE_FIELDS, SIZE), "Gen8 drive state operations");
}  // namespace qx8_pd_allowed_ops
namespace qx8_pd_au_info {
namespace entry {
// The drive paired with this one in a copyback; 65535 for none.
constexpr Field copybackPartner = u16(76, "copybackPartnerDeviceId");
}  // namespace entry
}  // namespace qx8_pd_au_info
namespace qx8_ctrl_static_info {
// Set: one drive's rebuild inside a RAID 6 or RAID 60 drive group may be
// paused and resumed on its own.
constexpr Field supportR6IndividualPDSuspendResume =
    bits(adapterOperations129, 4, 1, "supportR6IndividualPDSuspendResume");
}  // namespace qx8_ctrl_static_info

}  // namespace records

// The records of the Gen8 event callback, by value.
extern "C" {
struct _VX8_AEN_CALLBACK_DETAIL {
    std::uint64_t reserved0;
    std::uint32_t registrationId;
    std::uint32_t controllerId;
    std::uint64_t countWord;  // low 16 bits: the number of events
};
struct _VX8_CB_PARAMS {
    unsigned char bytes[records::vx8_event_block::SIZE];
};
}
static_assert(sizeof(_VX8_AEN_CALLBACK_DETAIL) == 24 && sizeof(_VX8_CB_PARAMS) == 64, "Gen8 event callback records");

// A firmware component's version, passed by value (vx8_component_version).
struct _VX8_FLASH_COMPONENT_VERSION_T {
    unsigned char bytes[records::vx8_component_version::SIZE];
};
