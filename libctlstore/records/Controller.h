#pragma once
// Controller records of the older generation: information, properties,
// clock, manufacturing defaults, PCI information, profiles and the
// extended manufacturing page request.

#include "libctlstore/records/Field.h"

namespace records {

// _QX_CTRL_INFO: controller information (1/0, DCMD GET_CTRL_INFO).
namespace qx_ctrl_info {
constexpr std::uint32_t SIZE = 2488;
constexpr Field vendorId = u16(0, "vendorId");
constexpr Field deviceId = u16(2, "deviceId");
constexpr Field subVendorId = u16(4, "subVendorId");
constexpr Field subDeviceId = u16(6, "subDeviceId");
constexpr Field pciControllerId = u16(8, "pciControllerId");
// Two characters, the chip's revision.
constexpr Field revision = bytes(10, 2, "chipRevision");
// Bits 0 to 4: PCI-X, PCIe, iSCSI, SAS-3G, SR-IOV; the first set one names
// the host interface.
constexpr Field hostInterface = u8(32, "hostInterface");
constexpr Field maxLinkSpeed = u8(33, "maxLinkSpeed");  // 0 DEFAULT, 1 GEN1 .. 4 GEN4
constexpr Field pciLinkSpeed = u8(34, "pciLinkSpeed");
// Not 0 when the controller has host ports; its SAS address at 40 is then set.
constexpr Field hostPortCount = u8(39, "hostPortCount");
constexpr Field sasAddress = u64(40, "sasAddress");
// Port bits: 0 SPI, 1 SAS 3G, 2 SATA 1.5G, 3 SATA 3G, 4 SAS 6G, 5 SAS 12G,
// 6 SATA 6G, 7 SAS 22.5G.
constexpr Field deviceInterface = u8(104, "deviceInterface");
constexpr Field deviceInterfaceType = u8(105, "deviceInterfaceType");
constexpr Field deviceMaxLinkSpeed = u8(106, "deviceMaxLinkSpeed");
// One bit per speed: 1 2.5 GT, 2 5 GT, 4 8 GT, 8 16 GT.
constexpr Field devicePciLinkSpeed = u8(107, "devicePciLinkSpeed");
constexpr Field devicePortCount = u8(111, "devicePortCount");
constexpr Field devicePortAddress = u64(112, "devicePortAddr");
// The back end's port addresses; the first is devicePortAddress.
constexpr Table devicePortAddresses{112, 8, 8};
constexpr Field imageCheckWord = u32(176, "imageCheckWord");
// The image components: those running, then those waiting for the next
// reset, eight entries of the component-list layout each. A count above
// eight is the firmware's claim, not what the record holds.
constexpr std::uint32_t COMPONENT_ENTRIES = 8;
constexpr Field activeComponentCount = u32(180, "activeComponentCount");
constexpr Table activeComponents{184, 72, COMPONENT_ENTRIES};
constexpr Field pendingComponentCount = u32(760, "pendingComponentCount");
constexpr Table pendingComponents{764, 72, COMPONENT_ENTRIES};
// Configuration limits.
constexpr Field maxPdsPerArray = u8(1340, "maxPdsPerArray");
constexpr Field maxSpans = u8(1341, "maxSpans");
constexpr Field maxArrays = u8(1342, "maxArrays");
constexpr Field maxLdsPerArray = u8(1343, "maxLdsPerArray");
constexpr Field productName = bytes(1344, 80, "productName");
constexpr Field serialNumber = bytes(1424, 32, "serialNo");
constexpr Field hwPresent = u8(1456, "hwPresent");
constexpr Field energyPackPresent = bits(hwPresent, 0, 1, "energyPackPresent");
constexpr Field alarmPresent = bits(hwPresent, 1, 1, "alarmPresent");
constexpr Field nvramPresent = bits(hwPresent, 2, 1, "nvramPresent");
constexpr Field uartPresent = bits(hwPresent, 3, 1, "uartPresent");
constexpr Field memoryPresent = bits(hwPresent, 4, 1, "memoryPresent");
constexpr Field flashPresent = bits(hwPresent, 5, 1, "flashPresent");
constexpr Field tpmPresent = bits(hwPresent, 6, 1, "tpmPresent");
constexpr Field expanderPresent = bits(hwPresent, 7, 1, "expanderPresent");
constexpr Field hwPresent2 = u8(1457, "hwPresent2");
constexpr Field rocTempSensorPresent = bits(hwPresent2, 2, 1, "rocTempSensorPresent");
constexpr Field tempSensorPresent = bits(hwPresent2, 3, 1, "tempSensorPresent");
constexpr Field ssmPresent = bits(hwPresent2, 4, 1, "ssmPresent");
constexpr Field powerMonitorPresent = bits(hwPresent2, 5, 1, "powerMonitorPresent");
constexpr Field upgradableCpldPresent = bits(hwPresent2, 6, 1, "upgradableCPLDPresent");
constexpr Field upgradablePsocPresent = bits(hwPresent2, 7, 1, "upgradablePSOCPresent");
// Command limits and the firmware's own drive and virtual-drive counts.
constexpr Field maxConcurrentCmds = u16(1464, "maxConcurrentCmds");
constexpr Field maxSgeCount = u16(1466, "maxSGECount");
constexpr Field maxRequestSize = u32(1468, "maxRequestSize");
constexpr Field ldPresentCount = u16(1472, "ldPresentCount");
constexpr Field ldDegradedCount = u16(1474, "ldDegradedCount");
constexpr Field ldOfflineCount = u16(1476, "ldOfflineCount");
constexpr Field pdPresentCount = u16(1478, "pdPresentCount");
constexpr Field pdDiskPresentCount = u16(1480, "pdDiskPresentCount");
constexpr Field pdDiskPredFailureCount = u16(1482, "pdDiskPredFailureCount");
constexpr Field pdDiskFailedCount = u16(1484, "pdDiskFailedCount");
// Sizes: NVRAM in KB, memory and flash in MB.
constexpr Field nvramSize = u16(1486, "nvramSize");
constexpr Field memorySize = u16(1488, "memorySize");
constexpr Field flashSize = u16(1490, "flashSize");
constexpr Field memCorrectableErrors = u16(1492, "memCorrectableErrorCount");
constexpr Field memUncorrectableErrors = u16(1494, "memUnCorrectableErrorCount");
// Nodes of a high-availability cluster; above 1 when the controller is in one.
constexpr Field clusterNodes = u8(1496, "maxHANodes");
constexpr Field clusterActive = u8(1497, "clusterActive");
constexpr Field maxStripsPerIo = u16(1498, "maxStripsPerIo");
// The capability bytes the diagnostics dump bit by bit.
constexpr Field raidLevels = u8(1500, "raidLevels");
// The levels a reconstruction may take a drive group to.
constexpr Field supportRaid0 = bits(raidLevels, 0, 1, "raidLevel_0");
constexpr Field supportRaid1 = bits(raidLevels, 1, 1, "raidLevel_1");
constexpr Field supportRaid5 = bits(raidLevels, 2, 1, "raidLevel_5");
constexpr Field supportRaid6 = bits(raidLevels, 4, 1, "raidLevel_6");
constexpr Field raidLevels2 = u8(1501, "raidLevels2");
constexpr Field raidLevels3 = u8(1502, "raidLevels3");
constexpr Field adapterOperations0a = u8(1504, "adapterOperations0a");
constexpr Field supportReconRate = bits(adapterOperations0a, 3, 1, "supportReconRate");
constexpr Field supportEnergyPack = bits(adapterOperations0a, 7, 1, "supportBBU");
constexpr Field adapterOperations = u8(1505, "adapterOperations");
constexpr Field revertibleHotSpare = bits(adapterOperations, 2, 1, "supportRevertibleHotSpare");
// Spares may be dedicated to drive groups.
constexpr Field dedicatedHotSpares = bits(adapterOperations, 1, 1, "adapterOperations.dedicatedHotSpares");
constexpr Field adapterOperations0b = u8(1506, "adapterOperations0b");
constexpr Field supportMoreThan8Phys = bits(adapterOperations0b, 2, 1, "supportMoreThan8Phys");
constexpr Field adapterOperations1 = u8(1507, "adapterOperations1");
constexpr Field supportMultipath = bits(adapterOperations1, 0, 1, "supportMultipath");
constexpr Field supportSecurity = bits(adapterOperations1, 2, 1, "supportSecurity");
constexpr Field supportEKM = bits(adapterOperations1, 5, 1, "supportEKM");
constexpr Field supportOddEveninRAID1E = bits(adapterOperations1, 1, 1, "supportOddEveninRAID1E");
constexpr Field ldOperations0 = u8(1508, "ldOperations0");
constexpr Field ldOperations1 = u8(1509, "ldOperations1");
// What a new logical drive may be given: its write and I/O policies, and
// write back on an SSD-cache drive group.
constexpr Field supportWritePolicy = bits(ldOperations0, 1, 1, "supportWritePolicy");
constexpr Field supportIoPolicy = bits(ldOperations0, 2, 1, "supportIoPolicy");
// A drive group may be reconstructed (another level, drives added or removed).
constexpr Field supportReconstruction = bits(ldOperations0, 5, 1, "reconstruction");
constexpr Field supportSsdCacheWriteBack = bits(ldOperations1, 7, 1, "supportSSCWriteBack");
constexpr Field ldOperations = u8(1510, "ldOperations");
constexpr Field supportSSCAssociation = bits(ldOperations, 0, 1, "supportSSCAssociation");
constexpr Field supportSwiftlaneWB = bits(ldOperations, 2, 1, "supportSwiftlaneWB");
constexpr Field supportScsiUnmap = bits(ldOperations, 4, 1, "supportScsiUnmap");
constexpr Field supportHideVD = bits(ldOperations, 5, 1, "supportHideVD");
constexpr Field ldOperations3 = u8(1511, "ldOperations3");
constexpr Field stripeSizeMin = u8(1512, "stripeSizeMin");
constexpr Field stripeSizeMax = u8(1513, "stripeSizeMax");
constexpr Field pdOperations0 = u8(1516, "pdOperations0");
constexpr Field pdOperations = u8(1517, "pdOperations");
constexpr Field supportPowerSaving = bits(pdOperations, 0, 1, "supportPowerSaving");
// What the drive answers depend on.
constexpr Field pdTemperatureInPdInfo = bits(pdOperations, 3, 1, "pdTemperatureInPdInfo");
constexpr Field supportWCE = bits(pdOperations, 5, 1, "supportWCE");
constexpr Field supportNCQ = bits(pdOperations, 6, 1, "supportNCQ");
constexpr Field pdOperations2 = u8(1518, "pdOperations2");
constexpr Field pdPhysicalLinkSpeed = bits(pdOperations2, 7, 1, "pdPhysicalLinkSpeed");
// Drives may be erased cryptographically.
constexpr Field supportCryptoErase = bits(pdOperations2, 2, 1, "pdOperations.supportCryptoErase");
// Drives may be sanitized by a kind code alone, or also by overwrite passes
// and an inverted pattern.
constexpr Field supportSanitize = bits(pdOperations2, 3, 1, "pdOperations.supportSanitize");
constexpr Field supportSanitizeExt = bits(pdOperations2, 6, 1, "pdOperations.supportSanitizeExt");
constexpr Field pdOperations3 = u8(1519, "pdOperations3");
constexpr Field supportDfcPowerControl = bits(pdOperations3, 1, 1, "supportDfcPowerControl");
constexpr Field pdGrouping = u8(1520, "pdGrouping");  // what the drive support figures group by
constexpr Field groupIgnoresInterface = bits(pdGrouping, 3, 1, "groupIgnoresInterface");
constexpr Field groupIgnoresMedia = bits(pdGrouping, 6, 1, "groupIgnoresMedia");
// SAS and SATA solid-state drives may share a drive group.
constexpr Field allowSSDMixInLD = bits(pdGrouping, 5, 1, "allowSSDMixInLD");
constexpr Field eccBucketCount = u16(1524, "eccBucketCount");
constexpr Field securityState = u8(1528, "adapterStatus");
constexpr Field keyAssigned = bits(securityState, 1, 1, "lockKeyAssigned");
constexpr Field keyNotRetrieved = bits(securityState, 2, 1, "lockKeyFailed");
constexpr Field biosNotDetected = bits(securityState, 4, 1, "biosNotDetected");
constexpr Field cacheIsPinned = bits(securityState, 5, 1, "cacheIsPinned");
constexpr Field lockKeyRebootRequired = bits(securityState, 6, 1, "lockKeyRebootRequired");
constexpr Field supportPdFwDownload = bits(securityState, 0, 1, "supportPdFwDownload");
constexpr Field lockKeyNotBackedUp = bits(securityState, 3, 1, "lockKeyNotBackedUp");
constexpr Field rollbackInProgress = bits(securityState, 7, 1, "rollbackInProgress");
constexpr Field adapterStatus2 = u8(1529, "adapterStatus2");
constexpr Field ssdCacheWriteCapable = bits(adapterStatus2, 1, 1, "cacheType");
constexpr Field inSafeModeBoot = bits(adapterStatus2, 2, 1, "isInSafeMode");
constexpr Field inMaintenanceMode = bits(adapterStatus2, 3, 2, "maintenanceMode");
constexpr Field systemResetRequired = bits(adapterStatus2, 7, 1, "systemResetRequired");
// 0 good, 1 a problem a new flash mends, 2 failed, 3 not known; read only
// where supportFWFlashDeviceStatus says the firmware fills it.
constexpr Field fwFlashDeviceStatus = bits(adapterStatus2, 5, 2, "fwFlashDeviceStatus");
// Bytes 1536 to 1599 hold the controller's stored settings, laid out as
// the properties record lays them.
constexpr Field apiVersion = u16(1530, "qxAPIVersion");
constexpr Field apiFwdCompatibility = u16(1532, "qxAPIFwdCompatibility");
constexpr Field apiBkwdCompatibility = u16(1534, "qxAPIBkwdCompatibility");
constexpr std::uint32_t STORED_PROPERTIES = 1536;
constexpr Field propSequenceNumber = u16(1536, "propSequenceNumber");
constexpr Field predFailPollInterval = u16(1538, "predFailPollInterval");
constexpr Field intThrottleCount = u16(1540, "intThrottleCount");
constexpr Field intThrottleTime = u16(1542, "intThrottleTime");
constexpr Field rebuildRate = u8(1544, "rebuildRate");
constexpr Field patrolReadRate = u8(1545, "patrolReadRate");
constexpr Field bgiRate = u8(1546, "bgiRate");
constexpr Field ccRate = u8(1547, "ccRate");
constexpr Field reconRate = u8(1548, "reconRate");
constexpr Field cacheFlushInterval = u8(1549, "cacheFlushInterval");
constexpr Field spinupDriveCount = u8(1550, "spinupDriveCount");
constexpr Field spinupDelay = u8(1551, "spinupDelay");
constexpr Field clusterEnable = u8(1552, "clusterEnable");
constexpr Field coercionMode = u8(1553, "coercionMode");  // 0 none, 1 128 MB, 2 1 GB
constexpr Field alarmEnable = u8(1554, "alarmEnable");
constexpr Field disableAutoRebuild = u8(1555, "disableAutoRebuild");
constexpr Field disableBatteryWarning = u8(1556, "disableBatteryWarn");
constexpr Field eccBucketSize = u8(1557, "eccBucketSize");
constexpr Field eccBucketLeakRate = u16(1558, "eccBucketLeakRate");  // minutes
constexpr Field restoreHotSpareOnInsertion = u8(1560, "restoreHotSpareOnInsertion");
constexpr Field exposeEnclosureDevices = u8(1561, "exposeEnclDevices");
constexpr Field maintainPdFailHistory = u8(1562, "maintainPdFailHistory");
constexpr Field disallowHostReordering = u8(1563, "disallowHostRequestReordering");
constexpr Field abortCcOnError = u8(1564, "abortCCOnError");
constexpr Field loadBalanceMode = u8(1565, "loadBalanceMode");  // 0 auto, 1 none
constexpr Field disableAutoDetectBackplane = u8(1566, "disableAutoDetectBackplane");
constexpr Field snapVdSpace = u8(1567, "snapVDSpace");
constexpr Field onOff = u8(1568, "onOffProperties");
constexpr Field copyBack = bits(onOff, 0, 1, "enableCopyBack");
constexpr Field smartCopyBackHdd = bits(onOff, 1, 1, "SMARTerEnabled");
constexpr Field prCorrectUnconfigured = bits(onOff, 2, 1, "prCorrectUnconfiguredAreas");
constexpr Field ncqDisabled = bits(onOff, 4, 1, "disableNCQ");
constexpr Field smartCopyBackSsd = bits(onOff, 5, 1, "SSDSMARTerEnabled");
constexpr Field ssdPatrolRead = bits(onOff, 6, 1, "SSDPatrolReadEnabled");
constexpr Field spinDownUnconfigured = bits(onOff, 7, 1, "enableSpinDownUnconfigured");
constexpr Field onOff2 = u8(1569, "onOffProperties2");
constexpr Field secretKeyControl = bits(onOff2, 1, 1, "enableSecretKeyControl");
constexpr Field bootWithPinnedCache = bits(onOff2, 3, 1, "allowBootWithPinnedCache");
constexpr Field spinDownHsDisabled = bits(onOff2, 4, 1, "disableSpinDownHS");
constexpr Field jbodEnabled = bits(onOff2, 5, 1, "enableJBOD");
constexpr Field onOff3 = u8(1570, "onOffProperties3");
constexpr Field protectionEnabled = bits(onOff3, 0, 1, "enableProtection");
constexpr Field emergencyGlobalSpares = bits(onOff3, 2, 1, "useGlobalSparesForEmergency");
constexpr Field emergencyUnconfigured = bits(onOff3, 3, 1, "useUnconfGoodForEmergency");
constexpr Field emergencySmartSpares = bits(onOff3, 4, 1, "useEmergencySparesforSMARTer");
constexpr Field configAutoBalance = bits(onOff3, 6, 1, "enableConfigAutoBalance");
constexpr Field onOff4 = u8(1571, "onOffProperties4");
constexpr Field snapDumpState = u8(1572, "snapDumpState");
constexpr Field snapDumpEnabled = bits(snapDumpState, 4, 1, "enableSnapDump");
constexpr Field enableScsiUnmap = bits(snapDumpState, 5, 1, "enableScsiUnmap");
constexpr Field onOff5 = u8(1573, "onOffProperties5");
constexpr Field captureSodPlLogs = bits(onOff5, 7, 1, "captureSODPLLogs");
constexpr Field spinDownTime = u16(1574, "spinDownTime");  // minutes
// 0 default, 1 auto, 2 max, 4 no cache, 8 T10, 254 none.
constexpr Field powerSavingPolicy = u8(1576, "defaultLdPSPolicy");
constexpr Field disableLdPsInterval = u8(1577, "disableLdPSInterval");  // hours
constexpr Field disableLdPsTime = u16(1578, "disableLdPSTime");         // minutes
constexpr Field spinupEnclDriveCount = u8(1580, "spinupEnclDriveCount");
constexpr Field spinupEnclDelay = u8(1581, "spinupEnclDelay");
constexpr Field defaultCtrlPowerPolicy = u8(1582, "defaultCtrlPowerPolicy");
constexpr Field perfTuners = u8(1583, "perfTuners");
constexpr Field perfTunerModeSetting = bits(perfTuners, 0, 2, "perfTunerMode");
// Two tuner entries: the lines flushed at most, and the ordered I/Os.
constexpr Table perfTunerValues{1584, 2, 2};
namespace perf_tuner {
constexpr Field maxFlushLines = u8(0, "maxFlushLines");
constexpr Field numOrderIos = u8(1, "numOrderIOs");
}  // namespace perf_tuner
constexpr Field diskCacheSettingForSysPds = u8(1596, "diskCacheSettingForSysPDs");
constexpr Field pdDegradedMedia = u8(1597, "pdDegradedMediaProperties");
constexpr Field sriovFlags = u8(1598, "sriovFlags");
constexpr Field packageVersion = bytes(1600, 96, "packageVersion");
// Drives per RAID level 0, 1, 5, 1E, 6, 10, 50, 60, 1E RLQ0 and 1E0 RLQ0:
// the fewest in bits 0 to 3, the most in bits 4 to 15.
constexpr Table raidLevelDrives{1888, 2, 10};
constexpr Field maxPds = u16(1920, "maxPds");
constexpr Field maxDedicatedHotSpares = u16(1922, "maxDedHSPs");
constexpr Field maxGlobalHotSpares = u16(1924, "maxGlobalHSP");
constexpr Field ddfSize = u16(1926, "ddfSize");  // MB; the metadata's size
constexpr Field maxLdsPerDriveGroup = u8(1928, "maxLdsPerDG");
// 0 NONE, 1 FW, 2 USER, 3 tPM, 4 EKM.
constexpr Field partitionsInDdf = u8(1929, "partitionsInDDF");
constexpr Field keyBinding = u8(1930, "keyBinding");
constexpr Field maxPitsPerLd = u8(1931, "maxPITsPerLd");
constexpr Field maxViewsPerLd = u8(1932, "maxViewsPerLd");
constexpr Field maxTargetId = u8(1933, "maxTargetId");
constexpr Field maxBvlVdSize = u16(1934, "maxBvlVdSize");
constexpr Field maxTidewellSize = u16(1936, "maxTidewellSizeInGB");
constexpr Field currentTidewellSize = u16(1938, "currentTidewellSizeInGB");
constexpr Field expanderFwVersion = bytes(1940, 12, "expanderFwVersion");
constexpr Field cacheMemorySize = u16(1954, "cacheMemorySize");  // MB
constexpr Field protectionOperations = u8(1956, "protectionOperations");
// The write cache of solid-state drives cannot be changed.
constexpr Field blockSsdWriteCacheChange = bits(protectionOperations, 6, 1, "blockSSDWriteCacheChange");
// Background operations of drives may be paused and resumed.
constexpr Field supportSuspendResumeBGops = bits(protectionOperations, 7, 1, "supportSuspendResumeBGops");
constexpr Field adapterOperations2a = u8(1957, "adapterOperations2a");
constexpr Field supportJBOD = bits(adapterOperations2a, 3, 1, "supportJBOD");
// A phy's or a lane's maximum speed may be set.
constexpr Field supportSetLinkSpeed = bits(adapterOperations2a, 1, 1, "supportSetLinkSpeed");
// Patrol read may scan solid-state drives.
constexpr Field supportSsdPatrolRead = bits(adapterOperations2a, 6, 1, "supportSSDPatrolRead");
constexpr Field adapterOperations2 = u8(1958, "adapterOperations2");
constexpr Field supportOnlineReset = bits(adapterOperations2, 0, 1, "supportOnlineReset");
// Bit 5 picks the remaining-time formula of progress events.
constexpr Field progressTimeFromElapsed = bits(adapterOperations2, 5, 1, "progressTimeFromElapsed");
constexpr Field adapterOperations2b = u8(1959, "adapterOperations2b");
// The extended enclosure list and status commands are supported.
constexpr Field supportExtEnclDrvCount = bits(adapterOperations2b, 4, 1, "supportExtEnclDrvCount");
constexpr Field maxDaPdCountSpinup60 = u8(1992, "maxDAPdCountSpinup60");
// Degrees Celsius; 255 when the sensor gave no reading.
constexpr Field rocTemperature = u8(1993, "rocTemperature");
constexpr Field temperature = u8(1994, "temperature");
constexpr Field maxConfigurablePds = u16(1996, "maxConfigurablePds");
constexpr Field transportReady = u8(1998, "maxTransportableVDs");
constexpr Field maxTransportableVdsMsb = u8(1999, "maxTransportableVDsMsb");
constexpr Field clusterStatus = u8(2000, "clusterStatus");
constexpr Field peerPresent = bits(clusterStatus, 0, 1, "peerIsPresent");
constexpr Field peerIncompatible = bits(clusterStatus, 1, 1, "peerIsIncompatible");
constexpr Field hwIncompatible = bits(clusterStatus, 2, 1, "hwIncompatible");
constexpr Field fwIncompatible = bits(clusterStatus, 3, 1, "fwVersionMismatch");
constexpr Field settingsIncompatible = bits(clusterStatus, 4, 1, "ctrlPropIncompatible");
constexpr Field clusterStatus1 = u8(2001, "clusterStatus1");
constexpr Field securityKeyMismatch = bits(clusterStatus1, 0, 1, "premiumFeatureMismatch");
// Clear for a high-availability pair; set, the kind of cluster is told by
// clusterKind (1: shared storage).
constexpr Field clusterKindGiven = bits(clusterStatus, 7, 1, "clusterKindGiven");
constexpr Field clusterKind = bits(clusterStatus1, 1, 2, "clusterKind");
constexpr Field clusterId = bytes(2004, 16, "clusterId");
constexpr Field maxVfsSupported = u8(2020, "maxVFsSupported");
constexpr Field numVfsEnabled = u8(2021, "numVFsEnabled");
constexpr Field requestorId = u8(2022, "requestorId");
// Bits 0 and 1: personality change, 0 none, 1 full, 2 read-only.
constexpr Field adapterOperations3 = u8(2024, "adapterOperations3");
constexpr Field supportPersonalityChange = bits(adapterOperations3, 0, 2, "supportPersonalityChange");
// Extended logical-drive support: the patrol-read and consistency-check
// properties, schedules and exclusion lists are kept in the extended records.
constexpr Field supportMaxExtLDs = bits(adapterOperations3, 5, 1, "supportMaxExtLDs");
// The same two bits as the drive pages read them: not 0 when the controller
// keeps an auto-configuration option. Not in FIELDS, which would refuse the
// overlap; supportPersonalityChange stands for these bits there.
constexpr Field autoConfigCapable = bits(adapterOperations3, 0, 2, "autoConfigCapable");
constexpr Field adapterOperations3b = u8(2025, "adapterOperations3b");
constexpr Field supportDequeueLog = bits(adapterOperations3b, 0, 1, "supportDequeueLog");
constexpr Field adapterOperations3c = u8(2026, "adapterOperations3c");
constexpr Field adapterOperations3d = u8(2027, "adapterOperations3d");
constexpr Field cpldFlags = u8(2028, "cpldFlags");
constexpr Field cpldInFlash = bits(cpldFlags, 0, 1, "cpldInFlash");
constexpr Field cpldUserCode = bytes(2032, 12, "userCodeDefinition");
constexpr Field supportMoreThan16Phys = bits(adapterOperations3d, 2, 1, "supportMoreThan16Phys");
constexpr Field supportFWFlashDeviceStatus = bits(adapterOperations3d, 1, 1, "supportFWFlashDeviceStatus");
constexpr Field adapterOperations4 = u8(2044, "adapterOperations4");
constexpr Field ctrlInfoExtSupported = bits(adapterOperations4, 0, 1, "ctrlInfoExtSupported");
// The SES association type of multipath configurations may be set.
constexpr Field supportSESCtrlInMultipathCfg = bits(adapterOperations4, 5, 1, "supportSESCtrlInMultipathCfg");
constexpr Field adapterOperations4b = u8(2045, "adapterOperations4b");
constexpr Field supportDualFWImage = bits(adapterOperations4b, 1, 1, "supportDualFWImage");
constexpr Field supportPLLog = bits(adapterOperations4b, 4, 1, "supportPLLog");
// The oldest firmware a download may go back to, in thousandths past 2.
constexpr Field minDownloadVersion = u32(2052, "minDownloadVersion");
// Two limit groups of one layout: the profile's, then the firmware's.
constexpr Table configLimits{2056, 32, 2};
namespace config_limits {
constexpr Field maxLds = u16(0, "maxLDs");
constexpr Field maxPds = u16(2, "maxPds");
constexpr Field maxTargetId = u16(4, "maxTargetId");
constexpr Field maxArrays = u16(6, "maxArrays");
constexpr Field maxArms = u16(8, "maxArms");
constexpr Field maxSpans = u16(10, "maxSpans");
constexpr Field maxDedicatedHotSpares = u16(12, "maxDedHSPs");
constexpr Field maxGlobalHotSpares = u16(14, "maxGlobalHSPs");
constexpr Field maxLdsPerArray = u16(16, "maxLdsPerArray");
constexpr Field maxDevicePhy = u8(18, "maxDevicePhy");
}  // namespace config_limits
constexpr Field adapterOperations5 = u8(2120, "adapterOperations5");
constexpr Field qxConfigExt2Supported = bits(adapterOperations5, 0, 1, "qxConfigExt2Supported");
constexpr Field supportProfileChange = bits(adapterOperations5, 1, 2, "supportProfileChange");
constexpr Field supportPCIe = bits(adapterOperations5, 4, 1, "supportPCIe");
constexpr Field supportExtMfgVPD = bits(adapterOperations5, 5, 1, "supportExtMfgVPD");
constexpr Field adapterOperations5b = u8(2121, "adapterOperations5b");
constexpr Field supportSnapDump = bits(adapterOperations5b, 0, 1, "supportSnapDump");
// Drives of different encryption types may share a drive group.
constexpr Field supportFDETypeMix = bits(adapterOperations5b, 1, 1, "supportFDETypeMix");
// The controller makes a snapdump on demand, and clears its snapdumps.
constexpr Field snapDumpOnDemand = bits(adapterOperations5b, 5, 1, "supportSnapDumpOnDemand");
constexpr Field snapDumpClear = bits(adapterOperations5b, 6, 1, "supportSnapDumpClear");
// Only one performance tuner entry applies.
constexpr Field disableLeastLatencyMode = bits(adapterOperations5b, 7, 1, "disableLeastLatencyMode");
constexpr Field adapterOperations5c = u8(2122, "adapterOperations5c");
constexpr Field fwCannotTriggerSnapDump = bits(adapterOperations5c, 4, 1, "FWTriggeredSnapDumpNotSupported");
constexpr Field adapterOperations5d = u8(2123, "adapterOperations5d");
constexpr Field nvmeLaneWidths = bits(adapterOperations5d, 2, 1, "nvmeLaneWidths");
// The phy and lane records carry a current speed worth showing.
constexpr Field currentPhySpeedValid = bits(adapterOperations5d, 0, 1, "currentPhySpeedValid");
constexpr Field currentLaneSpeedValid = bits(adapterOperations5d, 1, 1, "currentLaneSpeedValid");
// The firmware keeps a list of the NVMe drives that failed to start.
constexpr Field supportNVMeRepair = bits(adapterOperations5d, 5, 1, "supportNVMeRepair");
// Passed on as the auto-configuration read's flag.
constexpr Field supportNoneModeParams = bits(adapterOperations5d, 7, 1, "supportNoneModeParams");
constexpr Field adapterOperations6 = u8(2124, "adapterOperations6");
constexpr Field supportExtProperties = bits(adapterOperations6, 3, 1, "supportCtrlInfoExt");
// The package-mismatch bit of adapterStatus3 is filled.
constexpr Field supportPackageMismatch = bits(adapterOperations6, 2, 1, "supportPackageMismatch");
constexpr Field adapterOperations6b = u8(2125, "adapterOperations6b");
constexpr Field psocPresent = bits(adapterOperations6b, 2, 1, "PSOCPresent");
constexpr Field supportPSoCPartInfo = bits(adapterOperations6b, 5, 1, "supportPSOCUpdate");
constexpr Field adapterOperations6c = u8(2126, "adapterOperations6c");
constexpr Field supportSODPLCapture = bits(adapterOperations6c, 4, 1, "supportSODPLCapture");
constexpr Field supportPDPendingDefectCount = bits(adapterOperations6c, 5, 1, "ctrlSupportPDPendingDefectCount");
constexpr Field supportPdSpindownAtShutdown = bits(adapterOperations6c, 7, 1, "supportPdSpindownAtShutdown");
constexpr Field adapterOperations6d = u8(2127, "adapterOperations6d");
// The snapshot dump reports how long it may take.
constexpr Field supportReportDelayOcrRange = bits(adapterOperations6d, 0, 1, "supportReportDelayOcrRange");
constexpr Field supportNvmeThermalPoll = bits(adapterOperations6d, 3, 1, "supportNvmeThermalPoll");
constexpr Field supportDisableAutoSelectBootDrive = bits(adapterOperations6d, 6, 1, "supportDisableAutoSelectBootDrive");
constexpr Field supportFactoryRepurpose = bits(adapterOperations6d, 7, 1, "supportFactoryRepurpose");
constexpr Field adapterOperations7 = u8(2128, "adapterOperations7");
constexpr Field minConfigurableSscSize = u16(2376, "minConfigurableSSCSize");
constexpr Field maxSscds = u8(2378, "maxSSCDs");
constexpr Field nvmeTaskAbortTimeout = u8(2379, "NVMeTaskAbortTO");
constexpr Field nvmeMaxControllerResetTimeout = u8(2380, "NVMeMaxControllerResetTO");
constexpr Field adapterStatus3 = u8(2381, "adapterStatus3");
constexpr Field secureBootHashSlots = u8(2382, "secureBootHashSlotsRemaining");
constexpr Field secureBootDetails = u8(2383, "secureBootDetails");
constexpr Field predFailDaInterval = u16(2384, "predFailDAInterval");  // seconds
constexpr Field systemShutdownRequired = bits(adapterStatus3, 0, 1, "systemShutdownRequired");
constexpr Field packageMismatch = bits(adapterStatus3, 2, 1, "packageMismatch");
constexpr Field supportFwDowngradeGate = bits(adapterOperations7, 5, 1, "supportFwDowngradeGate");
// The PSoC's versions and its texts, NUL-ended.
constexpr Field psocFwVersion = u16(2448, "PSOCFwVersion");
constexpr Field psocHwVersion = u16(2450, "PSOCHwVersion");
constexpr Field psocChemistry = bytes(2452, 10, "PSOCChemistry");
constexpr Field psocPartNumber = bytes(2464, 16, "PSOCPartNumber");
// Seconds a snapshot dump may take at the least and the most.
constexpr Field minReqTimeForSd = u8(2482, "minReqTimeForSD");
constexpr Field maxReqTimeForSd = u8(2483, "maxReqTimeForSD");
constexpr Field FIELDS[] = {supportReportDelayOcrRange,
                            partitionsInDdf,
                            maxPitsPerLd,
                            maxViewsPerLd,
                            maxTargetId,
                            maxBvlVdSize,
                            expanderFwVersion,
                            protectionOperations,
                            maxDaPdCountSpinup60,
                            maxTransportableVdsMsb,
                            maxVfsSupported,
                            numVfsEnabled,
                            requestorId,
                            adapterOperations3b,
                            adapterOperations3c,
                            cpldInFlash,
                            cpldUserCode,
                            minConfigurableSscSize,
                            maxSscds,
                            nvmeTaskAbortTimeout,
                            nvmeMaxControllerResetTimeout,
                            secureBootHashSlots,
                            secureBootDetails,
                            minReqTimeForSd,
                            maxReqTimeForSd,
                            raidLevels,
                            raidLevels2,
                            raidLevels3,
                            ldOperations0,
                            ldOperations1,
                            ldOperations3,
                            stripeSizeMin,
                            stripeSizeMax,
                            pdOperations0,
                            pdOperations3,
                            eccBucketCount,
                            apiVersion,
                            apiFwdCompatibility,
                            apiBkwdCompatibility,
                            propSequenceNumber,
                            intThrottleCount,
                            intThrottleTime,
                            clusterEnable,
                            eccBucketSize,
                            eccBucketLeakRate,
                            exposeEnclosureDevices,
                            disallowHostReordering,
                            disableAutoDetectBackplane,
                            snapVdSpace,
                            onOff4,
                            defaultCtrlPowerPolicy,
                            disableLdPsInterval,
                            disableLdPsTime,
                            perfTunerModeSetting,
                            diskCacheSettingForSysPds,
                            pdDegradedMedia,
                            sriovFlags,
                            predFailDaInterval,
                            disableLeastLatencyMode,
                            pciControllerId,
                            deviceInterfaceType,
                            deviceMaxLinkSpeed,
                            devicePciLinkSpeed,
                            devicePortCount,
                            devicePortAddress,
                            imageCheckWord,
                            upgradableCpldPresent,
                            maxConcurrentCmds,
                            maxSgeCount,
                            maxRequestSize,
                            ldPresentCount,
                            ldDegradedCount,
                            ldOfflineCount,
                            pdPresentCount,
                            pdDiskPresentCount,
                            pdDiskPredFailureCount,
                            pdDiskFailedCount,
                            memCorrectableErrors,
                            memUncorrectableErrors,
                            clusterActive,
                            maxStripsPerIo,
                            activeComponentCount,
                            pendingComponentCount,
                            supportReconRate,
                            predFailPollInterval,
                            rebuildRate,
                            patrolReadRate,
                            bgiRate,
                            ccRate,
                            reconRate,
                            cacheFlushInterval,
                            spinupDriveCount,
                            spinupDelay,
                            coercionMode,
                            disableAutoRebuild,
                            disableBatteryWarning,
                            restoreHotSpareOnInsertion,
                            maintainPdFailHistory,
                            abortCcOnError,
                            loadBalanceMode,
                            copyBack,
                            smartCopyBackHdd,
                            prCorrectUnconfigured,
                            ncqDisabled,
                            smartCopyBackSsd,
                            ssdPatrolRead,
                            spinDownUnconfigured,
                            secretKeyControl,
                            bootWithPinnedCache,
                            spinDownHsDisabled,
                            jbodEnabled,
                            protectionEnabled,
                            emergencyGlobalSpares,
                            emergencyUnconfigured,
                            emergencySmartSpares,
                            configAutoBalance,
                            captureSodPlLogs,
                            spinDownTime,
                            powerSavingPolicy,
                            spinupEnclDriveCount,
                            spinupEnclDelay,
                            supportMaxExtLDs,
                            psocPresent,
                            psocFwVersion,
                            psocHwVersion,
                            psocChemistry,
                            psocPartNumber,
                            vendorId,
                            deviceId,
                            subVendorId,
                            subDeviceId,
                            revision,
                            hostInterface,
                            maxLinkSpeed,
                            pciLinkSpeed,
                            hostPortCount,
                            sasAddress,
                            deviceInterface,
                            maxPdsPerArray,
                            maxSpans,
                            maxArrays,
                            maxLdsPerArray,
                            productName,
                            serialNumber,
                            memoryPresent,
                            alarmPresent,
                            nvramPresent,
                            uartPresent,
                            flashPresent,
                            tpmPresent,
                            expanderPresent,
                            powerMonitorPresent,
                            upgradablePsocPresent,
                            nvramSize,
                            memorySize,
                            flashSize,
                            biosNotDetected,
                            cacheIsPinned,
                            lockKeyRebootRequired,
                            inSafeModeBoot,
                            ssdCacheWriteCapable,
                            inMaintenanceMode,
                            systemResetRequired,
                            fwFlashDeviceStatus,
                            supportFWFlashDeviceStatus,
                            supportNVMeRepair,
                            ddfSize,
                            cacheMemorySize,
                            systemShutdownRequired,
                            packageMismatch,
                            rocTempSensorPresent,
                            tempSensorPresent,
                            ssmPresent,
                            clusterNodes,
                            revertibleHotSpare,
                            supportEKM,
                            supportSwiftlaneWB,
                            supportScsiUnmap,
                            supportHideVD,
                            supportPowerSaving,
                            keyAssigned,
                            supportPdFwDownload,
                            lockKeyNotBackedUp,
                            rollbackInProgress,
                            keyNotRetrieved,
                            alarmEnable,
                            snapDumpEnabled,
                            packageVersion,
                            maxPds,
                            maxDedicatedHotSpares,
                            maxGlobalHotSpares,
                            maxLdsPerDriveGroup,
                            keyBinding,
                            maxTidewellSize,
                            currentTidewellSize,
                            supportJBOD,
                            supportOnlineReset,
                            supportExtEnclDrvCount,
                            supportMultipath,
                            supportSecurity,
                            supportSSCAssociation,
                            ctrlInfoExtSupported,
                            supportDualFWImage,
                            supportPLLog,
                            minDownloadVersion,
                            rocTemperature,
                            temperature,
                            maxConfigurablePds,
                            transportReady,
                            peerPresent,
                            peerIncompatible,
                            hwIncompatible,
                            fwIncompatible,
                            settingsIncompatible,
                            securityKeyMismatch,
                            clusterId,
                            supportPersonalityChange,
                            qxConfigExt2Supported,
                            supportProfileChange,
                            supportPCIe,
                            supportExtMfgVPD,
                            supportSnapDump,
                            fwCannotTriggerSnapDump,
                            supportNoneModeParams,
                            supportExtProperties,
                            supportPackageMismatch,
                            supportPSoCPartInfo,
                            supportSODPLCapture,
                            supportPDPendingDefectCount,
                            supportPdSpindownAtShutdown,
                            supportNvmeThermalPoll,
                            supportDisableAutoSelectBootDrive,
                            supportFactoryRepurpose,
                            supportFwDowngradeGate,
                            energyPackPresent,
                            supportMoreThan8Phys,
                            pdTemperatureInPdInfo,
                            supportWCE,
                            supportNCQ,
                            pdPhysicalLinkSpeed,
                            supportCryptoErase,
                            groupIgnoresInterface,
                            groupIgnoresMedia,
                            enableScsiUnmap,
                            progressTimeFromElapsed,
                            supportMoreThan16Phys,
                            nvmeLaneWidths,
                            supportSetLinkSpeed,
                            currentPhySpeedValid,
                            currentLaneSpeedValid,
                            allowSSDMixInLD,
                            supportOddEveninRAID1E,
                            supportFDETypeMix,
                            supportSESCtrlInMultipathCfg,
                            clusterKindGiven,
                            clusterKind,
                            supportSsdPatrolRead,
                            supportSanitize,
                            supportSanitizeExt};
static_assert(wellFormed(FIELDS, SIZE) && activeComponents.end() == pendingComponentCount.offset &&
                  pendingComponents.end() == maxPdsPerArray.offset,
              "_QX_CTRL_INFO");
}  // namespace qx_ctrl_info

// _QX_CTRL_PROP: controller properties (1/1, DCMD GET_CTRL_PROPS); the
// extended form is 128 bytes and begins the same way.
namespace qx_ctrl_prop {
constexpr std::uint32_t SIZE = 64;
constexpr std::uint32_t EXT_SIZE = 128;
constexpr Field firstWord = u16(0, "firstWord");
constexpr Field rebuildRate = u8(8, "rebuildRate");
constexpr Field patrolReadRate = u8(9, "patrolReadRate");
constexpr Field bgiRate = u8(10, "bgiRate");
constexpr Field ccRate = u8(11, "ccRate");
constexpr Field reconRate = u8(12, "reconRate");
constexpr Field alarmEnable = u8(18, "alarmEnable");
constexpr Field bootFlags = u8(36, "bootRegionFlags");
// Multipath enclosures are told apart by port rather than by LUN.
constexpr Field sesByPort = bits(bootFlags, 2, 1, "SESAssociationByPort");
constexpr Field runsPrimaryRegion = bits(bootFlags, 3, 1, "runsFromPrimaryRegion");
// The settings a client may change besides the rates.
constexpr Field abortCcOnError = u8(28, "abortCCOnError");
constexpr Field onOff = u8(32, "onOffProperties");
constexpr Field smartCopyBackSsd = bits(onOff, 5, 1, "SSDSMARTerEnabled");
constexpr Field spinDownUnconfigured = bits(onOff, 7, 1, "enableSpinDownUnconfigured");
constexpr Field onOff2 = u8(33, "onOffProperties2");
constexpr Field spinDownHsDisabled = bits(onOff2, 4, 1, "disableSpinDownHS");
constexpr Field snapDumpEnabled = bits(bootFlags, 4, 1, "enableSnapDump");
constexpr Field scsiUnmapDisabled = bits(bootFlags, 5, 1, "disableScsiUnmap");
constexpr Field onOff5 = u8(37, "onOffProperties5");
constexpr Field captureSodPlLogs = bits(onOff5, 7, 1, "captureSODPLLogs");
constexpr Field spinDownTime = u16(38, "spinDownTime");  // minutes
constexpr Field FIELDS[] = {firstWord,        rebuildRate,          patrolReadRate,     bgiRate,
                            ccRate,           reconRate,            alarmEnable,        sesByPort,
                            runsPrimaryRegion, abortCcOnError,      smartCopyBackSsd,   spinDownUnconfigured,
                            spinDownHsDisabled, snapDumpEnabled,    scsiUnmapDisabled,  captureSodPlLogs,
                            spinDownTime};
static_assert(wellFormed(FIELDS, SIZE), "_QX_CTRL_PROP");
// What only the extended form holds.
namespace ext {
// Bits 0 to 4: spin down SATA HDDs, SAS HDDs, SATA SSDs, SAS SSDs, NVMe SSDs.
constexpr Field predFailDaInterval = u16(64, "predFailDAIntervalInSec");
constexpr Field spindown = u8(66, "pdSpindownAtShutdown");
constexpr Field bootFlags = u8(68, "bootFlags");
constexpr Field autoSelectBootDriveDisabled = bits(bootFlags, 1, 1, "disableAutoSelectBootDrive");
constexpr Field nvmeThermalPollInterval = u16(72, "NVMeThermalPollIntervalInSec");
constexpr Field FIELDS[] = {predFailDaInterval, spindown, autoSelectBootDriveDisabled, nvmeThermalPollInterval};
static_assert(wellFormed(FIELDS, EXT_SIZE), "extended controller properties");
}  // namespace ext
}  // namespace qx_ctrl_prop

// _QX_TIME_STAMP: the controller's clock (DCMD GET_CTRL_TIME, set by SET_CTRL_TIME).
namespace qx_time_stamp {
constexpr std::uint32_t SIZE = 8;
constexpr Field year = u16(0, "year");
constexpr Field month = u8(2, "month");
constexpr Field day = u8(3, "day");
constexpr Field hour = u8(4, "hour");
constexpr Field minute = u8(5, "minute");
constexpr Field second = u8(6, "second");
constexpr Field FIELDS[] = {year, month, day, hour, minute, second};
static_assert(wellFormed(FIELDS, SIZE), "_QX_TIME_STAMP");
// The answer of a library whose kind of controller keeps no clock (the
// host-bus adapters', the software RAID's).
constexpr int NOT_TAKEN = 1;
}  // namespace qx_time_stamp

// _QX_MFC_DEFAULTS: manufacturing defaults (DCMD GET_MFC_DEFAULTS).
namespace qx_mfc_defaults {
constexpr std::uint32_t SIZE = 80;
constexpr Field sasAddress = u64(0, "sasAddress");
constexpr Field flags64 = u8(64, "mfcFlags");
constexpr Field shieldState = bits(flags64, 7, 1, "supportShieldState");
constexpr Field driveActivityLed = u8(40, "enableDriveActivityLED");
constexpr Field maxEnclosures = u8(27, "maxEnclosures");
constexpr Field flags65 = u8(65, "mfcFlags2");
constexpr Field emergencySpare = bits(flags65, 1, 1, "supportEmergencySpare");
// 1: a single-span RAID-1 logical drive over an even drive count is named "10".
constexpr Field raid1AsRaid10 = u8(50, "treatR1EAsR10");
// The cache policy a new logical drive gets when it asks for none: not 0
// for write back, read ahead and cached I/O.
constexpr Field writeBack = u8(12, "writeBack");
constexpr Field readAhead = u8(13, "readAhead");
constexpr Field cachedIo = u8(15, "cachedIO");
// The stripe-size code of a new logical drive that names none.
constexpr Field stripeSize = u8(10, "stripeSize");
// 1: a logical drive asked to write back is made to write back always.
constexpr Field forceWriteBack = u8(14, "forceWriteBack");
constexpr Field flags66 = u8(66, "mfcFlags3");
// 0 best IOPS, 1 least latency.
constexpr Field perfTunerMode = bits(flags66, 0, 2, "perfTunerMode");
constexpr Field FIELDS[] = {sasAddress,     driveActivityLed, raid1AsRaid10, shieldState, emergencySpare,
                            perfTunerMode, writeBack,        readAhead,     cachedIo,
                            stripeSize,    forceWriteBack,   maxEnclosures};
static_assert(wellFormed(FIELDS, SIZE), "_QX_MFC_DEFAULTS");
}  // namespace qx_mfc_defaults

// Manufacturing page 2 (DCMD GET_MFC_MFG2): the energy pack's FRU text from
// the first byte and the TMM FRU text from the ninth, each up to its NUL.
namespace qx_mfc_mfg2 {
constexpr std::uint32_t SIZE = 32;
constexpr Field fru = bytes(0, SIZE, "fru");
constexpr Field FIELDS[] = {fru};
static_assert(wellFormed(FIELDS, SIZE), "manufacturing page 2");
namespace tmm {
constexpr Field tmmFru = bytes(8, SIZE - 8, "tmmFru");
constexpr Field FIELDS[] = {tmmFru};
static_assert(wellFormed(FIELDS, SIZE), "manufacturing page 2, TMM view");
}  // namespace tmm
}  // namespace qx_mfc_mfg2
// Manufacturing page (DCMD GET_CTRL_MFC_MFG): dates packed as day in bits
// 0 to 4, month in 5 to 8, year past 2000 in 9 to 15.
namespace qx_ctrl_mfc_mfg {
constexpr std::uint32_t SIZE = 32;
constexpr Field mfgDate = u16(0, "mfgDate");
constexpr Field reworkDate = u16(18, "reworkDate");
constexpr Field FIELDS[] = {mfgDate, reworkDate};
static_assert(wellFormed(FIELDS, SIZE), "manufacturing page");
}  // namespace qx_ctrl_mfc_mfg

// A vital-product-data region (DCMD GET_VPD_PAGE, region in mailbox byte 0).
namespace qx_vpd_region {
constexpr std::uint32_t SIZE = 256;
// Answered with a region whose checksum does not match: the area is still read.
constexpr int BAD_CHECKSUM = 176;
}  // namespace qx_vpd_region

// Personality (DCMD GET_CTRL_PERSONALITY_INFO): 0 none, 1 RAID, 2 HBA, 4 SDS, 8 JBOD.
namespace qx_personality {
constexpr std::uint32_t SIZE = 24;
constexpr Field currentMode = u8(0, "currentMode");
constexpr Field pendingMode = u8(1, "pendingMode");
// Per personality, the personalities it may change to, a bit per code.
constexpr Table modeEntries{8, 2, 8};
namespace mode_entry {
constexpr Field entryMode = u8(0, "entryMode");  // 0: an empty entry
constexpr Field targetBitmap = u8(1, "targetBitmap");
}  // namespace mode_entry
constexpr Field FIELDS[] = {currentMode, pendingMode};
static_assert(wellFormed(FIELDS, modeEntries.offset) && modeEntries.end() == SIZE, "personality");
}  // namespace qx_personality

// _QX_AUTO_CFG_PARAMETER: the behaviour mode and its parameters (DCMD
// CTRL_BEHAVIOR_MODE, read).
namespace qx_auto_cfg {
constexpr std::uint32_t SIZE = 16;
// Low byte: 1 single SSC R0, 2 RAID-0, 3 SSC and non-SSC R0, 4 single R0
// with all drives, 5 EPD, 6 JBOD.
constexpr Field option = u16(6, "autoConfigOption");
constexpr Field flags = u8(8, "flags");
constexpr Field forceLowLatency = bits(flags, 0, 2, "forceLowLatency");
constexpr Field lowLatencyWithDram = bits(flags, 2, 1, "lowLatencyWithDram");
constexpr Field errorRecoveryDisabled = bits(flags, 3, 1, "errorRecoveryDisabled");
constexpr Field failOnErrorDisabled = bits(flags, 4, 1, "failOnErrorDisabled");
constexpr Field smartMode = bits(flags, 5, 2, "smartModeCode");
constexpr Field pinnedCacheDisabled = bits(flags, 7, 1, "pinnedCacheDisabled");
constexpr Field flags1 = u8(9, "flags1");
constexpr Field multipath = bits(flags1, 0, 1, "multipath");
constexpr Field xcopy = bits(flags1, 1, 1, "xcopy");
constexpr Field multiInit = bits(flags1, 2, 1, "multiInit");
constexpr Field flags2 = u8(12, "flags2");
constexpr Field autoSecure = bits(flags2, 1, 1, "autoSecure");
constexpr Field sesManagementDisabled = bits(flags2, 2, 1, "sesManagementDisabled");
// The controller keeps a parameter set per behaviour mode.
constexpr Field supportMultiBehaviorMode = bits(flags2, 3, 1, "supportMultiBehaviorMode");
// Bit i: behaviour mode i may be chosen.
constexpr Field supportedModeMap = u16(14, "supportedModeMap");
constexpr Field FIELDS[] = {option,           forceLowLatency,     lowLatencyWithDram, errorRecoveryDisabled,
                            failOnErrorDisabled, smartMode,        pinnedCacheDisabled, multipath,
                            xcopy,            multiInit,           autoSecure,         sesManagementDisabled,
                            supportMultiBehaviorMode, supportedModeMap};
static_assert(wellFormed(FIELDS, SIZE), "_QX_AUTO_CFG_PARAMETER");
}  // namespace qx_auto_cfg

// PCI OEM information (DCMD GET_CTRL_PCI_OEM_INFO).
namespace qx_pci_oem_info {
constexpr std::uint32_t SIZE = 18;
constexpr Field oemType = u8(8, "oemType");  // 3: the host's slot and serial number can be read
constexpr Field subOemId = u8(9, "subOemId");
constexpr Field FIELDS[] = {oemType, subOemId};
static_assert(wellFormed(FIELDS, SIZE), "PCI OEM information");
// The answer of a library that does not take the read (the host-bus
// adapters').
constexpr int NOT_TAKEN = 1;
}  // namespace qx_pci_oem_info

// Host information (DCMD GET_HOST_INFO): the host's slot of the controller
// and the host's serial number, NUL-ended.
namespace qx_host_info {
constexpr std::uint32_t SIZE = 64;
constexpr Field slot = u8(0, "slot");
constexpr Field serialNumber = bytes(1, 63, "serialNumber");
constexpr Field FIELDS[] = {slot, serialNumber};
static_assert(wellFormed(FIELDS, SIZE), "host information");
}  // namespace qx_host_info

// BIOS settings (DCMD GET_CTRL_BIOS_DATA).
namespace qx_bios_data {
constexpr std::uint32_t SIZE = 64;
constexpr Field bootDeviceId = u16(0, "bootTargetId");
constexpr Field hideVirtualDrives = u8(2, "doNotExposeVDs");
constexpr Field bootMode = u8(3, "bootMode");        // 0 user, 1 COE, 2 HCOE, 3 HSM
constexpr Field verboseMode = u8(4, "verboseMode");  // 0 normal, 1 minimal, 2 verbose
constexpr Field maxExposedDevices = u8(6, "maxExposedDevices");  // 0 and 1: all
constexpr Field bootDeviceType = u8(8, "bootDeviceType");        // 0 a virtual drive
// 0 unknown, 1 agent ok, 2 not supported, 4 failed, 8 unconfigured, 16 client present.
constexpr Field ekmStatus = u8(9, "EKMStatus");
constexpr Field autoSelectBootDevice = u8(10, "autoSelectBootLd");
constexpr Field FIELDS[] = {bootDeviceId, hideVirtualDrives, bootMode,       verboseMode,
                            maxExposedDevices, bootDeviceType, ekmStatus, autoSelectBootDevice};
static_assert(wellFormed(FIELDS, SIZE), "BIOS settings");
}  // namespace qx_bios_data

// The driver's version (library request CTRL_DRIVER_VERSION).
namespace qx_driver_version {
constexpr std::uint32_t SIZE = 112;
constexpr Field name = bytes(40, 20, "driverName");
constexpr Field version = bytes(60, 32, "driverVersion");
constexpr Field FIELDS[] = {name, version};
static_assert(wellFormed(FIELDS, SIZE), "driver version");
}  // namespace qx_driver_version

// PCI information (1/11). Bus, device and function are the key under which
// a controller seen by two libraries is recognised.
namespace qx_pci_info {
constexpr std::uint32_t SIZE = 112;
constexpr Field bus = u32(0, "bus");
constexpr Field device = u8(4, "device");
constexpr Field function = u8(5, "function");
constexpr Field FIELDS[] = {bus, device, function};
static_assert(wellFormed(FIELDS, SIZE), "PCI information");
}  // namespace qx_pci_info

// Image component list (DCMD GET_IMAGE_COMPONENTS): a two-step list whose
// first short read reports the whole size.
namespace qx_image_components {
constexpr std::uint32_t HEADER_SIZE = 8;
constexpr Field totalSize = u32(0, "size");
constexpr Field count = u32(4, "count");
constexpr Field FIELDS[] = {totalSize, count};
static_assert(wellFormed(FIELDS, HEADER_SIZE), "image component list header");
}  // namespace qx_image_components

// Profile list (DCMD GET_CTRL_PROFILE_LIST): a 16-byte header, then 64-byte profiles.
namespace qx_profile_list {
constexpr std::uint32_t HEADER_SIZE = 16;
constexpr std::uint32_t PROFILE_SIZE = 64;
constexpr std::uint32_t FIRST_READ = 80;
constexpr Field currentProfileId = u16(0, "currentProfileId");
// The profile chosen for the next restart; NO_PENDING_PROFILE when none.
constexpr Field pendingProfileId = u16(2, "pendingProfileId");
constexpr std::uint16_t NO_PENDING_PROFILE = 0xFFFF;
constexpr Field profileSize = u16(4, "profileSize");
constexpr Field profileCount = u16(6, "profileCount");
constexpr Field FIELDS[] = {currentProfileId, pendingProfileId, profileSize, profileCount};
static_assert(wellFormed(FIELDS, HEADER_SIZE), "profile list header");
constexpr std::uint32_t entryOffset(std::uint32_t i) { return HEADER_SIZE + PROFILE_SIZE * i; }
namespace entry {
constexpr Field profileId = u16(0, "profileId");
constexpr Field maxPhysicalDevices = u16(8, "maxPhysicalDevices");
constexpr Field maxVirtualDrives = u16(10, "maxVirtualDrives");
constexpr Field maxSataDevices = u16(12, "maxSATADevices");
constexpr Field maxPcieDevices = u16(14, "maxPCIeDevices");
constexpr Field flags = u8(16, "flags");
constexpr Field isDefault = bits(flags, 0, 1, "isDefault");
constexpr Field isCompatible = bits(flags, 1, 1, "isCompatible");
constexpr Field isOptimized = bits(flags, 2, 1, "isOptimized");
constexpr Field isWriteBackSupported = bits(flags, 4, 1, "isWriteBackSupported");
constexpr Field FIELDS[] = {profileId,    maxPhysicalDevices, maxVirtualDrives, maxSataDevices,      maxPcieDevices,
                            isDefault,    isCompatible,       isOptimized,      isWriteBackSupported};
static_assert(wellFormed(FIELDS, PROFILE_SIZE), "profile");
}  // namespace entry
}  // namespace qx_profile_list

// The extended manufacturing page request (DCMD EXT_MFG_PAGE, both ways):
// an MPI 2 configuration request header, the page from DATA_OFFSET.
namespace ext_mfg_page_request {
constexpr std::uint32_t DATA_OFFSET = 31;
constexpr Field action = u8(0, "action");  // 1: read the current page
constexpr Field flags = u8(1, "flags");
constexpr Field extPageLength = u16(4, "extPageLength");  // in 32-bit words
// The longest page whose length in words fits extPageLength.
constexpr std::uint32_t MAX_PAGE_LENGTH = 0xFFFF * 4;
constexpr Field extPageType = u8(6, "extPageType");  // 0x1A extended manufacturing
constexpr Field pageVersion = u16(20, "pageVersion");
constexpr Field pageNumber = u8(22, "pageNumber");
constexpr Field pageType = u8(23, "pageType");  // 0x0F extended
constexpr Field pageAddress = u32(24, "pageAddress");
constexpr Field FIELDS[] = {action, flags, extPageLength, extPageType, pageVersion, pageNumber, pageType, pageAddress};
static_assert(wellFormed(FIELDS, DATA_OFFSET), "extended manufacturing page request");
}  // namespace ext_mfg_page_request

}  // namespace records

// The records under the command library's C names: byte blocks, read and
// written through the fields above.
struct _QX_CTRL_INFO {
    unsigned char bytes[records::qx_ctrl_info::SIZE];
};
struct _QX_CTRL_PROP {
    unsigned char bytes[records::qx_ctrl_prop::SIZE];
};
struct _QX_MFC_DEFAULTS {
    unsigned char bytes[records::qx_mfc_defaults::SIZE];
};
struct _QX_TIME_STAMP {
    unsigned char bytes[records::qx_time_stamp::SIZE];
};
static_assert(sizeof(_QX_CTRL_INFO) == 2488 && sizeof(_QX_CTRL_PROP) == 64 && sizeof(_QX_MFC_DEFAULTS) == 80,
              "controller record sizes");
