// The diagnostics dump of a Gen8 RAID controller: a few identity values
// taken over from the controller's own resource, then the raw values,
// capability, presence and status bits of its static and dynamic
// information, its operation capabilities and limits, its factory-default
// settings and the storage summary of its drives. Every "field at offset N
// becomes member M" mapping is a member table; the tables are in the
// dump's member order.

#include <algorithm>
#include <cstring>
#include <string>

#include "libctlstore/Records.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/gen8/ControllerGen8RaidPlugin.h"
#include "libwebplugins/gen8/ControllerGen8RaidSections.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/ConfigurationUtility.h"
#include "libwebplugins/kit/ControllerRequest.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/RecordJson.h"

namespace plugins {

namespace si = records::qx8_ctrl_static_info;
namespace di = records::qx8_ctrl_dynamic_info;
namespace cp = records::qx8_ctrl_properties;
using records::bits;
using recordjson::Member;
using recordjson::flag;
using recordjson::flagClear;
using recordjson::number;

namespace {

typedef ControllerGen8RaidPlugin::Status Status;

// ------------------------------------------------------------ ctrlInfo up to the RAID levels

const char* linkSpeedText(std::uint64_t code)
{
    // The non-zero codes are single bits, one per speed: 8 gives 16GT/s. A combination such as 3,
    // or a code above 16, gives null, and the caller then leaves the member out. Code 0 is a real
    // answer, UNKNOWN, and is written.
    switch (code) {
    case 0: return "UNKNOWN";
    case 1: return "2.5GT/s";
    case 2: return "5GT/s";
    case 4: return "8GT/s";
    case 8: return "16GT/s";
    case 16: return "32GT/s";
    default: return nullptr;
    }
}

// These rows read the dynamic record, so they must be written with d and di::SIZE. The two
// temperatures decode as signed numbers since a reading can fall below zero. The table goes to
// writeMembersWhenSet, unlike KEY_LIMITS, which goes to writeMembers.
const Member DYNAMIC_COUNTS[] = {
    {"cacheMemorySize", di::cacheMemorySize, number},
    {"temperatureChip", di::rocTemperature, recordjson::signedNumber},
    {"temperatureBoard", di::ctrlTemperature, recordjson::signedNumber},
    {"lockKeyBinding", di::lockKeyBinding, number},
    {"ldPresentCount", di::presentVdCount, number},
    {"ldDegradedCount", di::degradedVdCount, number},
    {"ldOfflineCount", di::offlineVdCount, number},
    {"pdPresentCount", di::presentPdCount, number},
    {"pdDiskPresentCount", di::presentDiskCount, number},
    {"pdDiskPredFailureCount", di::predFailDiskCount, number},
    {"pdDiskFailedCount", di::failedDiskCount, number},
    {"arrayConfiguredCount", di::configuredArrayCount, number},
    {"memCorrectableErrorCount", di::memCorrectableErrors, number},
    {"memUnCorrectableErrorCount", di::memUncorrectableErrors, number},
};

// Rows of the dynamic record again. The last three are cut out of adapterStatus174 with
// bits(holder, first bit, width, name), here bits 0, 1 and 2. With 5 in those bits,
// unstablePDDetected and SIDCredentialChangePending are set and snapdumpPrepareReady is not.
const Member ADAPTER_STATUS[] = {
    {"adapterStatus.lockKeyAssigned", di::lockKeyAssigned, number},
    {"adapterStatus.lockKeyFailed", di::lockKeyFailed, number},
    {"adapterStatus.biosNotDetected", di::biosNotDetected, number},
    {"adapterStatus.isCachePreserved", di::cachePinned, number},
    {"adapterStatus.lockKeyRebootRequired", di::lockKeyRebootRequired, number},
    {"adapterStatus.safeModeBoot", di::safeModeBoot, number},
    {"adapterStatus.systemRebootRequired", di::systemRebootRequired, number},
    {"adapterStatus.systemShutdownRequired", di::systemShutdownRequired, number},
    {"adapterStatus.personalityChangePending", di::personalityChangePending, number},
    {"adapterStatus.lockKeyRekeyPending", di::lockKeyRekeyPending, number},
    {"adapterStatus.ctrlResetRequired", di::ctrlResetRequired, number},
    {"adapterStatus.firstDeviceIdChangePending", di::firstDeviceIdChangePending, number},
    {"adapterStatus.functionProfileChangePending", di::functionProfileChangePending, number},
    {"adapterStatus.unstablePDDetected", bits(di::adapterStatus174, 0, 1, "unstablePDDetected"), number},
    {"adapterStatus.snapdumpPrepareReady", bits(di::adapterStatus174, 1, 1, "snapdumpPrepareReady"), number},
    {"adapterStatus.SIDCredentialChangePending", bits(di::adapterStatus174, 2, 1, "SIDCredentialChangePending"),
     number},
};

// Static-record rows written straight into ctrlInfo instead of an object of their own, so a key
// added here must not clash with another ctrlInfo member.
const Member KEY_LIMITS[] = {
    {"maxPersistentId", si::maxPersistentId, number},
    {"keyIdLength", si::keyIdLength, number},
    {"maxLockKeyLength", si::maxLockKeyLength, number},
    {"maxSecretKeyLength", si::maxSecretKeyLength, number},
};

const Member HARDWARE_PRESENT[] = {
    {"energypack", si::energyPackPresent, number},
    {"nvram", si::nvramPresent, number},
    {"uart", si::uartPresent, number},
    {"memory", si::memoryPresent, number},
    {"FLASH", si::flashPresent, number},
    {"expander", si::expanderPresent, number},
    {"ROC-TEMPSENSOR", si::rocSensorPresent, number},
    {"tempSensorCtrl", si::ctrlSensorPresent, number},
    {"upgradableBoardLogic", bits(si::hwPresent89, 2, 1, "upgradableBoardLogic"), number},
    {"pciSwitch", bits(si::hwPresent89, 3, 1, "pciSwitch"), number},
    {"ctrlFan", bits(si::hwPresent89, 4, 1, "ctrlFan"), number},
    {"IRCMemory", bits(si::hwPresent89, 5, 1, "IRCMemory"), number},
};

// Three independent bits of one holder: a value of 6 means lockKey and secretKey but not keyId.
const Member NON_PRINTABLE_KEYS[] = {
    {"supportNonPrintableLKM.keyId", bits(si::nonPrintableKeys, 0, 1, "keyId"), number},
    {"supportNonPrintableLKM.lockKey", bits(si::nonPrintableKeys, 1, 1, "lockKey"), number},
    {"supportNonPrintableLKM.secretKey", bits(si::nonPrintableKeys, 2, 1, "secretKey"), number},
};

// Kept apart from MEMORY_SIZES because these two are written in every case, while the sizes are
// skipped when the controller hides them.
const Member TRANSFER_LIMITS[] = {
    {"maxDataTransferSize", si::maxDataTransferSize, number},
    {"maxConcurrentCmds", si::maxConcurrentCmds, number},
};

// The unit is fixed per row: nvramSize is given in KiB and the other five in MiB, so a copied row
// needs its own unit checked.
const Member MEMORY_SIZES[] = {
    {"nvramSize", si::nvramSize, recordjson::withUnit("KiB")},
    {"memorySize", si::memorySize, recordjson::withUnit("MiB")},
    {"flashSize", si::flashSize, recordjson::withUnit("MiB")},
    {"cacheVaultFlashSize", si::cacheMemorySize, recordjson::withUnit("MiB")},
    {"ocmMemory", si::ocmMemory, recordjson::withUnit("MiB")},
    {"ddfSize", si::ddfSize, recordjson::withUnit("MiB")},
};

// Bits 0 to 4 of the levels word. Bit 5 is in neither this table nor the next because RAID 10 is
// worked out from several bits, and having two tables lets raidLevel_10 be written between them.
const Member RAID_LEVELS_BEFORE_10[] = {
    {"raidLevel_0", bits(si::raidLevels, 0, 1, "raid0"), number},
    {"raidLevel_1", bits(si::raidLevels, 1, 1, "raid1"), number},
    {"raidLevel_5", bits(si::raidLevels, 2, 1, "raid5"), number},
    {"raidLevel_1E", bits(si::raidLevels, 3, 1, "raid1E"), number},
    {"raidLevel_6", bits(si::raidLevels, 4, 1, "raid6"), number},
};
// The rows resume at bit 6. A levels word of 0x43 has bits 0, 1 and 6 set, so raidLevel_0,
// raidLevel_1 and raidLevel_50 read 1 and the other levels 0.
const Member RAID_LEVELS_AFTER_10[] = {
    {"raidLevel_50", bits(si::raidLevels, 6, 1, "raid50"), number},
    {"raidLevel_60", bits(si::raidLevels, 7, 1, "raid60"), number},
    {"sRL_03", bits(si::raidLevels, 8, 1, "sRL03"), number},
    {"raidLevel_00", bits(si::raidLevels, 9, 1, "raid00"), number},
};
// RAID 10 is offered under three bits of the levels word.
const std::uint64_t RAID_10_BITS = 0xC20;

void writeDeviceInterface(json::Object& ctrlInfo, const unsigned char* s)
{
    ctrlInfo["deviceInterface"] = gen8info::deviceInterfaces(records::get(s, si::sasLinkSpeed),
                                                           records::get(s, si::pciLinkSpeed), "linkSpeed", true);
}

// ------------------------------------------------------------ adapter operations

// Two capability bits share a key with an earlier one: each keeps a key of
// its own, named after its bit, so that neither value is lost.
const Member ADAPTER_OPERATIONS_FIRST[] = {
    {"supportEnclAffinity", bits(si::adapterOperations124, 0, 1, "supportEnclAffinity"), number},
    {"foreignConfigImport", bits(si::adapterOperations124, 1, 1, "foreignConfigImport"), number},
    {"foreignConfigClear", bits(si::adapterOperations124, 2, 1, "foreignConfigClear"), number},
    {"selfDiagnostic", bits(si::adapterOperations124, 3, 1, "selfDiagnostic"), number},
    {"supportDiagRetentionTest", bits(si::adapterOperations124, 4, 1, "supportDiagRetentionTest"), number},
    {"supportCacheOffloadInfo", bits(si::adapterOperations124, 5, 1, "supportCacheOffloadInfo"), number},
    {"abortConsistencyCheckOnError", bits(si::adapterOperations124, 6, 1, "abortCCOnError"), number},
    {"supportMultipath", bits(si::adapterOperations124, 7, 1, "supportMultipath"), number},
    {"supportSecurity", si::supportGuardane, number},
    {"supportSecuritySuggest", bits(si::adapterOperations125, 1, 1, "supportSecuritySuggest"), number},
    {"supportLockKeyPerPD", bits(si::adapterOperations125, 2, 1, "supportLockKeyPerPD"), number},
    {"supportPortableLockKey", bits(si::adapterOperations125, 3, 1, "supportPortableLockKey"), number},
    {"supportPersistentIdReuse", bits(si::adapterOperations125, 4, 1, "supportPersistentIdReuse"), number},
    {"supportLKM", si::supportLKM, number},
    {"supportEKM", si::supportEKM, number},
    {"supportLKMToEKM", bits(si::adapterOperations126, 2, 1, "supportLKMToEKM"), number},
    {"supportEKMToLKM", bits(si::adapterOperations126, 3, 1, "supportEKMToLKM"), number},
    {"supportEscrowKeyClear", bits(si::adapterOperations134, 3, 1, "supportEscrowKeyClear"), number},
    {"maxEscrowKeysCount", si::maxEscrowKeys, number},
};
// After the current escrow-key count of the dynamic record.
const Member ADAPTER_OPERATIONS_SECOND[] = {
    {"supportLdBBMInfo", bits(si::adapterOperations126, 6, 1, "supportLdBBMInfo"), number},
    {"supportShieldState", si::supportShieldState, number},
    {"supportSSDLdDiskCacheChange", bits(si::adapterOperations127, 0, 1, "supportSSDLdDiskCacheChange"), number},
    {"supportSuspendResumeBGops", si::supportSuspendResumeBGops, number},
    {"supportEmergencySpares", si::supportEmergencySpare, number},
    {"supportDeviceMgmtPEL", bits(si::adapterOperations127, 3, 1, "supportDeviceMgmtPEL"), number},
    {"supportPointInTimeProgress", bits(si::adapterOperations127, 4, 1, "supportPointInTimeProgress"), number},
    {"supportConsistencyCheckSchedule", bits(si::adapterOperations127, 5, 1, "supportCCSchedule"), number},
    {"supportPatrolRead", bits(si::adapterOperations127, 6, 1, "supportPatrolRead"), number},
    {"supportSSDPatrolRead", bits(si::adapterOperations127, 7, 1, "supportSSDPatrolRead"), number},
    {"supportResizeArray", bits(si::adapterOperations128, 0, 1, "supportResizeArray"), number},
    {"supportEmulatedDrives", bits(si::adapterOperations128, 1, 1, "supportEmulatedDrives"), number},
    {"limitedDedicatedSpare", si::supportLimitedDedicatedSpare, number},
    {"supportFactoryDefaultsSet", bits(si::adapterOperations128, 3, 1, "supportFactoryDefaultsSet"), number},
    {"supportPersonalityChange", si::supportPersonalityFull, number},
    {"supportNVCacheInfoGet", bits(si::adapterOperations128, 5, 1, "supportNVCacheInfoGet"), number},
    {"supportNVCacheErase", bits(si::adapterOperations128, 6, 1, "supportNVCacheErase"), number},
    {"supportCacheOffloadEncryption", bits(si::adapterOperations128, 7, 1, "supportCacheOffloadEncryption"), number},
    {"supportCacheBypassModes", bits(si::adapterOperations129, 0, 1, "supportCacheBypassModes"), number},
    {"supportPurgeCacheDuringLDDelete", bits(si::adapterOperations129, 1, 1, "supportPurgeCacheDuringLDDelete"),
     number},
    {"supportBoardLogicUpdate", bits(si::adapterOperations129, 2, 1, "supportBoardLogicUpdate"), number},
    {"supportR6IndividualPDSuspendResume", bits(si::adapterOperations129, 4, 1, "supportR6IndividualPDSuspendResume"),
     number},
    {"supportSESCtrlInMultipathCfg", si::supportSESCtrlInMultipathCfg, number},
    {"supportDualFWUpdate", si::supportDualFWImage, number},
    {"supportHostInfo", si::supportHostInfo, number},
    {"VFQDsupportCVHealthInfoMode", bits(si::adapterOperations130, 0, 1, "VFQDsupportCVHealthInfoMode"), number},
    {"supportPCIe", bits(si::adapterOperations130, 1, 1, "supportPCIe"), number},
    {"supportExtMfgVPD", bits(si::adapterOperations130, 2, 1, "supportExtMfgVPD"), number},
    {"supportSnapDump", si::supportSnapDump, number},
    {"supportEnergyPack", si::supportEnergyPack, number},
    {"supportEnergyPackVPD", bits(si::adapterOperations130, 6, 1, "supportEnergyPackVPD"), number},
    {"supportSASConfig", bits(si::adapterOperations130, 7, 1, "supportSASConfig"), number},
    {"supportSASLinkSpeedSet", bits(si::adapterOperations131, 0, 2, "supportSASLinkSpeedSet"), number},
    {"supportPCIeConfig", bits(si::adapterOperations131, 2, 1, "supportPCIeConfig"), number},
    {"supportPCIeLinkSpeedSet", bits(si::adapterOperations131, 3, 1, "supportPCIeLinkSpeedSet"), number},
    {"supportPCIeConfigLaneMapping", bits(si::adapterOperations131, 4, 1, "supportPCIeConfigLaneMapping"), number},
    {"supportSASLinkSpeedMix", bits(si::adapterOperations131, 5, 1, "supportSASLinkSpeedMix"), number},
    {"supportPCIeLinkSpeedMix", bits(si::adapterOperations131, 6, 1, "supportPCIeLinkSpeedMix"), number},
    {"supportEnhancedScheduling", si::supportEnhancedScheduling, number},
    {"supportAutoCfgExecuteOnce", bits(si::adapterOperations132, 0, 1, "supportAutoCfgExecuteOnce"), number},
    {"supportNVMeRecover", si::supportNVMeRecover, number},
    {"supportPCIeClockMode", bits(si::adapterOperations132, 3, 1, "supportPCIeClockMode"), number},
    {"scsiUnmap", si::supportScsiUnmap, number},
    {"scsiWsUnmap", si::supportScsiWsUnmap, number},
    {"supportLdSizeAssist", bits(si::adapterOperations132, 6, 1, "supportLdSizeAssist"), number},
    {"supportPackedInfoGet", bits(si::adapterOperations132, 7, 1, "supportPackedInfoGet"), number},
    {"supportDebugAuthorization", bits(si::adapterOperations133, 0, 1, "supportDebugAuthorization"), number},
    {"supportDPM", bits(si::adapterOperations133, 1, 1, "supportDPM"), number},
    {"supportCMDTimeoutInfo", bits(si::adapterOperations133, 2, 1, "supportCMDTimeoutInfo"), number},
    {"supportPdParallelFwDownload", bits(si::adapterOperations133, 3, 1, "supportPdParallelFwDownload"), number},
    {"supportPdReplicateIO", bits(si::adapterOperations133, 4, 1, "supportPdReplicateIO"), number},
    {"supportMakersAuthority", bits(si::adapterOperations133, 5, 1, "supportMakersAuthority"), number},
};
// These rows go through writeMembersWhenSet, so bits 6 and 7 of adapterOperations133 are not
// handled like bits 0 to 5, which stand in the table before. Merging this table with a neighbour
// would change either the member order or the writer its rows get.
const Member ADAPTER_OPERATIONS_WHEN_SET[] = {
    {"supportSedPdFwDownloadMgmt", bits(si::adapterOperations133, 6, 1, "supportSedPdFwDownloadMgmt"), number},
    {"adapterOperations.supportDebugStateInfo", bits(si::adapterOperations133, 7, 1, "supportDebugStateInfo"), number},
    {"adapterOperations.supportKekHmacKeyMgmt", bits(si::adapterOperations134, 0, 1, "supportKekHmacKeyMgmt"), number},
};
const Member ADAPTER_OPERATIONS_THIRD[] = {
    {"SupportMultiFunction", si::supportMultiFunction, number},
    {"supportFunctionProfileMgmt", si::supportFunctionProfile, number},
    {"supportSIDOwnership", si::supportSIDOwnership, number},
    {"supportPDIPassthru", bits(si::adapterOperations134, 5, 1, "supportPDIPassthru"), number},
    {"supportFactoryRepurpose", si::supportFactoryRepurpose, number},
    {"supportFunctionAutoAssignPolicy", si::supportAutoAssign, number},
    {"supportFactoryDefaultsProfileReset", bits(si::adapterOperations135, 0, 1, "supportFactoryDefaultsProfileReset"),
     number},
};
// Same writer as the first when-set table, for bits 1 to 4 of adapterOperations135. Bit 0 stands
// in the table before, bits 5 to 7 in the one after.
const Member ADAPTER_OPERATIONS_WHEN_SET_2[] = {
    {"supportPhyStateControl", bits(si::adapterOperations135, 1, 1, "supportPhyStateControl"), number},
    {"adapterOperations.supportLaneStateControl", bits(si::adapterOperations135, 2, 1, "supportLaneStateControl"),
     number},
    {"adapterOperations.supportSnapDumpExtId", bits(si::adapterOperations135, 3, 1, "supportSnapDumpExtId"), number},
    {"adapterOperations.supportSIDCredentialMgmt", bits(si::adapterOperations135, 4, 1, "supportSIDCredentialMgmt"),
     number},
};
// Decoded with flag instead of number. supportPSOCInfo and supportPSOCVersion read the same field
// and so cannot differ. supportLockKeyApplyThrottle covers two bits, 6 and 7, reported through one
// flag.
const Member ADAPTER_OPERATIONS_FLAGS[] = {
    {"supportPSOCInfo", si::supportPSoCInfo, flag},
    {"supportPSOCVersion", si::supportPSoCInfo, flag},
    {"supportPSOCUpdate", si::supportPSoCUpdate, flag},
    {"supportMultiFunctionNSIDMapInfo", bits(si::adapterOperations135, 5, 1, "supportMultiFunctionNSIDMapInfo"), flag},
    {"supportLockKeyApplyThrottle", bits(si::adapterOperations135, 6, 2, "supportLockKeyApplyThrottle"), flag},
};

// Alternates tables and writers so that the keys come in dump order. The tables read the static
// record s; the one value from the dynamic record d is the current escrow-key count, which follows
// maxEscrowKeysCount, the last row of the first table. Swapping s and d would apply the fields to
// the wrong layout.
json::Object adapterOperations(const unsigned char* s, const unsigned char* d)
{
    json::Object out;
    recordjson::writeMembers(out, s, si::SIZE, ADAPTER_OPERATIONS_FIRST);
    out["currentEscrowKeysCount"] = static_cast<double>(records::get(d, di::escrowKeyCount));
    recordjson::writeMembers(out, s, si::SIZE, ADAPTER_OPERATIONS_SECOND);
    recordjson::writeMembersWhenSet(out, s, si::SIZE, ADAPTER_OPERATIONS_WHEN_SET);
    recordjson::writeMembers(out, s, si::SIZE, ADAPTER_OPERATIONS_THIRD);
    recordjson::writeMembersWhenSet(out, s, si::SIZE, ADAPTER_OPERATIONS_WHEN_SET_2);
    recordjson::writeMembers(out, s, si::SIZE, ADAPTER_OPERATIONS_FLAGS);
    return out;
}

// ------------------------------------------------------------ operations and limits

const Member LD_OPERATIONS[] = {
    {"readPolicy", bits(si::ldOperations144, 0, 1, "readPolicy"), number},
    {"writePolicy", bits(si::ldOperations144, 1, 1, "writePolicy"), number},
    {"diskCachePolicy", bits(si::ldOperations144, 3, 1, "diskCachePolicy"), number},
    {"supportOCE", bits(si::ldOperations144, 4, 2, "supportOCE"), number},
    {"supportLdBBM", bits(si::ldOperations144, 6, 1, "supportLdBBM"), number},
    {"supportUnmapForSingleDriveR0LDs", bits(si::ldOperations144, 7, 1, "unmapSingleDriveR0"), number},
    {"supportUnmapForR0LDs", bits(si::ldOperations145, 0, 1, "unmapR0"), number},
    {"supportUnmapForR1LDs", bits(si::ldOperations145, 1, 1, "unmapR1"), number},
    {"supportUnmapForR5R6LDs", bits(si::ldOperations145, 2, 1, "unmapR5R6"), number},
    {"supportWSUnmapForSingleDriveR0LDs", bits(si::ldOperations145, 3, 1, "wsUnmapSingleDriveR0"), number},
    {"supportWSUnmapForR0LDs", bits(si::ldOperations145, 4, 1, "wsUnmapR0"), number},
    {"supportWSUnmapForR1LDs", bits(si::ldOperations145, 5, 1, "wsUnmapR1"), number},
    {"supportWSUnmapForR5R6LDs", bits(si::ldOperations145, 6, 1, "wsUnmapR5R6"), number},
    {"supportT10Atomicity", bits(si::ldOperations145, 7, 1, "supportT10Atomicity"), number},
    {"supportLDSecureErase", bits(si::ldOperations146, 0, 1, "supportLDSecureErase"), number},
};

// The spin-down of configured drives shares its key with that of hot
// spares: it keeps a key of its own.
const Member PD_OPERATIONS[] = {
    {"supportForceOnline", bits(si::pdOperations152, 0, 1, "supportForceOnline"), number},
    {"supportMakeOffline", bits(si::pdOperations152, 1, 1, "supportMakeOffline"), number},
    {"supportMakeFailed", bits(si::pdOperations152, 2, 1, "supportMakeFailed"), number},
    {"supportSpinDownUnconfigured", si::supportPowerSaving, number},
    {"supportSpinDownHS", bits(si::pdOperations152, 4, 1, "supportSpinDownHS"), number},
    {"supportSpinDownConfigured", bits(si::pdOperations152, 5, 1, "supportSpinDownConfigured"), number},
    {"supportT10PowerState", bits(si::pdOperations152, 6, 1, "supportT10PowerState"), number},
    {"supportTemperature", si::pdTemperatureAlways, number},
    {"supportWCE", si::reportsUnitWriteCache, number},
    {"supportDegradedMedia", bits(si::pdOperations153, 1, 1, "supportDegradedMedia"), number},
    {"supportPDSecureErase", si::supportPDSecureErase, number},
    {"supportMarkMissing", bits(si::pdOperations153, 3, 1, "supportMarkMissing"), number},
    {"supportReplaceMissing", bits(si::pdOperations153, 4, 1, "supportReplaceMissing"), number},
    {"supportPrepareForRemoval", bits(si::pdOperations153, 5, 1, "supportPrepareForRemoval"), number},
    {"supportSSDWearGauge", si::supportSSDWearGauge, number},
    {"supportManualPDPowerState", si::supportManualPDPowerState, number},
    {"supportNVMeReconfigure", si::supportNVMeReconfigure, number},
};
// These rows follow PD_OPERATIONS into the same object, but through writeMembersWhenSet. Their
// keys carry a pdOperations prefix that the rows of the first table do not have, and readers of
// the dump see a different key if it is dropped.
const Member PD_OPERATIONS_WHEN_SET[] = {
    {"pdOperations.supportPdFIPSComplianceDescriptor", bits(si::pdOperations154, 2, 1, "supportPdFIPS"), number},
    {"pdOperations.supportManagedPD", si::supportManagedPD, number},
    {"pdOperations.supportPdAuCtrlFuncAssociation", bits(si::pdOperations154, 4, 1, "supportPdAuCtrlFunc"), number},
};

// Bits 0 to 5 and 7 of pdSupport180 are cut out here; the other two rows use named fields. A
// holder of 0x07 means SAS, SATA and NVMe are supported and none of the mixes cut from it is
// allowed.
const Member PD_SUPPORT[] = {
    {"ctrlSupportsSAS", bits(si::pdSupport180, 0, 1, "sas"), number},
    {"ctrlSupportsSATA", bits(si::pdSupport180, 1, 1, "sata"), number},
    {"ctrlSupportsNVMe", bits(si::pdSupport180, 2, 1, "nvme"), number},
    {"allowHDDMixInLD", bits(si::pdSupport180, 3, 1, "hddMix"), number},
    {"allowSSDMixInLD", bits(si::pdSupport180, 4, 1, "ssdMix"), number},
    {"allowMixSSDHDDInLD", bits(si::pdSupport180, 5, 1, "ssdHddMix"), number},
    {"allowSEDTypeMixInLD", si::sedTaggedFde, number},
    {"allowAuCountMixInLD", bits(si::pdSupport180, 7, 1, "auCountMix"), number},
    {"allowPRPSGLMixingInLD", si::noTransferTag, number},
};

// Serves the three media: holder names the static-record field for HDD, SSD or NVMe. The four keys
// are written each time, with 0 where a bit is clear.
json::Object stripeSizes(const unsigned char* s, const records::Field& holder)
{
    // The array is indexed by bit number, so its order must stay the bit order. A byte of 0x0A has
    // bits 1 and 3 set and gives stripSize64K and stripSize256K as 1 and the other two as 0. Bits
    // from 4 up are ignored.
    static const char* const KEYS[] = {"supportMixedSizeWithinArray", "stripSize64K", "stripSize128K",
                                       "stripSize256K"};
    json::Object out;
    const std::uint64_t byte = records::get(s, holder);
    for (unsigned bit = 0; bit < 4; ++bit) out[KEYS[bit]] = static_cast<double>((byte >> bit) & 1);
    return out;
}

// The minimum and maximum drive counts of a RAID level are packed into one field. Levels 0, 1, 5
// and 50 are written in all cases; 1E, 6, 10, 60 and 00 only when the levels word offers them, so
// a reader must expect those pairs to be absent.
json::Object drivesForRaidLevels(const unsigned char* s)
{
    json::Object out;
    const std::uint64_t levels = records::get(s, si::raidLevels);
    // Splits one packed entry: the low minBits bits are the minimum, the rest is the maximum. An
    // entry of 0x83 with minBits 4 gives minimum 3 and maximum 8. The level text completes both
    // key names.
    auto range = [&](const char* level, const records::Field& entry, unsigned minBits) {
        const std::uint64_t v = records::get(s, entry);
        out[std::string("minPdRaidLevel_") + level] = static_cast<double>(v & ((1u << minBits) - 1));
        out[std::string("maxPdRaidLevel_") + level] = static_cast<double>(v >> minBits);
    };
    // RAID 00 keeps six bits for its minimum where the others keep four. The same 0x83 read with
    // six bits would be minimum 3 and maximum 2, so the width must match the level.
    const unsigned MIN_BITS = 4, MIN_BITS_00 = 6;
    range("0", si::pdsForRaid0, MIN_BITS);
    range("1", si::pdsForRaid1, MIN_BITS);
    range("5", si::pdsForRaid5, MIN_BITS);
    // The shifts 3, 4, 7 and 9 must agree with the bit numbers in the two RAID level tables, or
    // the dump would call a level supported and omit its limits.
    if (levels & (1u << 3)) range("1E", si::pdsForRaid1E, MIN_BITS);
    if (levels & (1u << 4)) range("6", si::pdsForRaid6, MIN_BITS);
    // RAID 10 has two packed entries. The minimum is the smaller of their low four bits; the
    // maximum comes from the second entry alone and is capped at 256. With 0x44 and 0x2002 the
    // minimum is 2, and the maximum, 0x200 or 512 after the shift, is shown as 256.
    if (levels & RAID_10_BITS) {
        const std::uint64_t low = records::get(s, si::pdsForRaid10Low), high = records::get(s, si::pdsForRaid10);
        const std::uint64_t most = high >> MIN_BITS;
        const std::uint64_t RAID_10_MOST = 256;
        out["minPdRaidLevel_10"] = static_cast<double>(std::min(low & 0xF, high & 0xF));
        out["maxPdRaidLevel_10"] = static_cast<double>(std::min(most, RAID_10_MOST));
    }
    range("50", si::pdsForRaid50, MIN_BITS);
    if (levels & (1u << 7)) range("60", si::pdsForRaid60, MIN_BITS);
    if (levels & (1u << 9)) range("00", si::pdsForRaid00, MIN_BITS_00);
    return out;
}

// Holds the rows up to maxJBODS, which is a sum rather than a field and is therefore written by
// firmwareConfiguration between this table and the next.
const Member FW_CONFIG_FIRST[] = {
    {"maxLDs", si::maxLds, number},
    {"maxPhysicalDrives", si::maxPhysicalDevices, number},
    {"maxSasSataDrives", si::maxSasSataDrives, number},
    {"maxNVMeDrives", si::maxNvmeDrives, number},
    {"maxArrays", si::maxArrays, number},
    {"maxArms", si::maxPdsPerArray, number},
    {"maxSpans", si::maxSpansPerVd, number},
    {"maxDedHSPs", si::maxDedicatedHotSpares, number},
    {"maxGlobalHSPs", si::maxGlobalHotSpares, number},
    {"maxLdsPerArray", si::maxVdsPerArray, number},
    {"maxArraysPerDedHSP", si::maxDedicatedHotSpareAssignments, number},
};
const Member FW_CONFIG_SECOND[] = {
    {"maxNonSingleDriveR0LDs", si::maxNonSingleDriveR0Lds, number},
    {"maxNS/LUPerJBOD", si::maxNamespacesPerJbod, number},
    {"maxNS/LUPerRAIDPD", si::maxNamespacesPerRaidPd, number},
    {"maxSupportedLUNsForSASPDs", si::maxLunsForSasPds, number},
    {"maxNamespaces", si::maxNamespaces, number},
};
const Member FW_CONFIG_WHEN_SET[] = {
    {"supportedFWConfig.maxHostPhys", si::maxHostPhys, number},
    {"supportedFWConfig.maxPdParallelFwDownloadPDs", si::maxParallelFwDownloadPds, number},
    {"supportedFWConfig.maxPdReplicateIOPDs", si::maxReplicateIoPds, number},
    {"supportedFWConfig.maxPdReplicateIODataLength", si::maxReplicateIoDataLength, number},
};

json::Object firmwareConfiguration(const unsigned char* s)
{
    json::Object out;
    recordjson::writeMembers(out, s, si::SIZE, FW_CONFIG_FIRST);
    // The JBOD limit is the plain and the advanced host-drive limits added together: 240 and 16
    // give 256. The sum is held in 16 bits, so it would wrap past 65535.
    const std::uint16_t jbods =
        static_cast<std::uint16_t>(records::get(s, si::maxHostDrives) + records::get(s, si::maxAdvHostDrives));
    out["maxJBODS"] = static_cast<double>(jbods);
    recordjson::writeMembers(out, s, si::SIZE, FW_CONFIG_SECOND);
    recordjson::writeMembersWhenSet(out, s, si::SIZE, FW_CONFIG_WHEN_SET);
    return out;
}

std::string reconfigureTypes(std::uint64_t byte)
{
    // Zero gets a sentence of its own; without this line the loop would find no bit and give an
    // empty string.
    if (byte == 0) return "NVMe reconfigure is not supported";
    static const char* const TEXTS[] = {
        "Full list of NVMe configuration, All existing name-spaces will be deleted first.",
        "Change the format option only for existing name-spaces", "Add to existing NVMe configuration",
        "Delete selective name-spaces"};
    std::string joined;
    // Joins the text of each set bit in bit order: 0x0A gives the format-option text followed by
    // the selective-delete text. A byte with only bits above 3 gives an empty string. The first
    // text contains a comma of its own, so the result cannot be reliably split back on commas.
    for (unsigned bit = 0; bit < 4; ++bit) {
        if (!(byte & (1u << bit))) continue;
        if (!joined.empty()) joined += ", ";
        joined += TEXTS[bit];
    }
    return joined;
}

// ------------------------------------------------------------ factory defaults

json::UnknownElement sesAssociation(const void* record, const Member& row, const recordjson::Context&)
{
    // This function and the next three share the signature that a row's decoding takes, so each
    // can stand in a member table where number or flag would. None of them needs the context
    // argument.
    return json::String(records::get(record, row.field) != 0 ? "Target Port" : "LUN");
}
json::UnknownElement enclosureLevelBase(const void* record, const Member& row, const recordjson::Context&)
{
    return json::String(records::get(record, row.field) != 0 ? "Enclosure level enumeration starts with One"
                                                              : "Enclosure level enumeration starts with Zero");
}
json::UnknownElement biosBootMode(const void* record, const Member& row, const recordjson::Context&)
{
    const std::uint64_t code = records::get(record, row.field);
    // Codes 0 and 1 have a name. Another code, such as 2, is written as an empty string, so the
    // member is present but blank.
    return json::String(code == 0 ? "COE" : code == 1 ? "SMOE" : "");
}
json::UnknownElement offloadEncryption(const void* record, const Member& row, const recordjson::Context&)
{
    const std::uint64_t code = records::get(record, row.field);
    // Here 0 has no name: it gives an empty string, as do codes above 2. getGen8ControllerDiagInfo
    // spells out the same mapping for cacheOffloadEncryptTypes, so a new code has to be added in
    // both places.
    return json::String(code == 1 ? "NONE" : code == 2 ? "AES XTS 256" : "");
}

// Members written when the populated record marks their field, with the
// value of the default record.
const Member DEFAULT_SWITCHES[] = {
    {"enableAutoRebuild", cp::autoRebuild, flag},
    {"enableEnergyPackWarning", cp::batteryWarning, flag},
    {"exposeEnclosureDevices", bits(cp::onOffFlags12, 2, 1, "exposeEnclosureDevices"), flag},
    {"maintainDriveFailHistory", cp::driveFailHistory, flag},
    {"maintainJBODFailHistory-", bits(cp::onOffFlags12, 4, 1, "maintainJBODFailHistory"), flag},
    {"abortConsistencyCheckOnError", cp::abortCCOnError, flag},
    {"enableCopyBack", cp::copyBack, flag},
    {"enableHDDAutoCopyBackOnSMARTError", cp::hddCopyBackOnSmart, flag},
    {"enableSSDAutoCopyBackOnSMARTError", cp::ssdCopyBackOnSmart, flag},
    {"correctUnconfiguredAreasDuringPR", cp::correctUnconfiguredAreas, flag},
    {"enableSSDPatrolRead", cp::ssdPatrolRead, flag},
    {"enableSpinDownUnconfigured", cp::spinDownUnconfigured, flag},
    {"autoOnlineReset", bits(cp::onOffFlags13, 4, 1, "disableOnlineResetAuto"), flagClear},
    {"allOnlineReset", cp::onlineResetAll, flagClear},
    {"allowBootWithPinnedCache", cp::allowBootWithPinnedCache, flag},
    {"enableSpinDownHS", cp::spinDownHotSpares, flag},
    {"enableDriveWriteCacheDuringRebuild", bits(cp::onOffFlags14, 0, 1, "enableDriveWriteCacheDuringRebuild"), flag},
    {"useGlobalSparesForEmergency", cp::globalSparesForEmergency, flag},
    {"useUnconfigureForEmergency", cp::unconfiguredForEmergency, flag},
    {"enableTempPollRaidPds", cp::tempPollRaid, flag},
    {"enableTempPollAdvHostPds", cp::tempPollAdvHost, flag},
    {"captureSODPLLogs", cp::captureSODPLLogs, flag},
    {"useEmergencySparesOnSMARTError", cp::emergencySparesOnSmart, flag},
    {"failRAIDOnSmarter", bits(cp::onOffFlags14, 4, 1, "failRAIDOnSmarter"), flag},
    {"failJBODOnSmarter", bits(cp::onOffFlags14, 5, 1, "failJBODOnSmarter"), flag},
    {"isSataSecurityCmdsOnAdvHostPdEnabled", bits(cp::onOffFlags16, 1, 1, "sataSecurityOnAdvHost"), flag},
    {"enableJBODSESManagement", bits(cp::onOffFlags14, 6, 1, "enableJBODSESManagement"), flag},
    {"SESAssociationTypeInMultiPathConfig", cp::sesAssociationTargetPort, sesAssociation},
    {"baseEnclosureLevel", bits(cp::onOffFlags15, 0, 1, "baseEnclosureLevel"), enclosureLevelBase},
    {"enableSmartPollRaidPds", cp::smartPollRaid, flag},
    {"enableSMartPollAdvHostPds", cp::smartPollAdvHost, flag},
    {"pdTempPoll", bits(cp::onOffFlags15, 3, 1, "pdTempPoll"), flag},
    {"guardaneOnJBOD", bits(cp::onOffFlags15, 4, 1, "guardaneOnJBOD"), flag},
    {"guardaneOnUnconfiguredPD", cp::guardaneOnUnconfigured, flag},
    {"hostManagedSecurityOnJBOD", bits(cp::onOffFlags15, 5, 1, "hostManagedSecurityOnJBOD"), flag},
    {"dataLossWarning", bits(cp::onOffFlags15, 6, 1, "dataLossWarning"), flag},
    {"headlessBootMode", bits(cp::onOffFlags15, 7, 1, "headlessBootMode"), flag},
    {"predFailPollExternalIntervalInSec", cp::smartPollExternal, number},
    {"predFailPollInternalIntervalInSec", cp::smartPollInternal, number},
    {"NVMeThermalPollIntervalInSec", cp::smartPollNVMe, number},
    {"supportCommandTimeout", cp::commandTimeout, number},
    {"rebuildPercentage", cp::rebuildRate, number},
    {"rebuildOperatingMode", cp::rebuildOperatingMode, number},
    {"patrolReadPercentage", cp::patrolReadRate, number},
    {"bgiPercentage", cp::bgiRate, number},
    {"ccPercentage", cp::ccRate, number},
    {"ocePercentage", cp::oceRate, number},
};
// Written by the same rule as the switches, but after coercionMode, which controllerDefaults
// handles by hand between the two tables because its code needs a range check.
const Member DEFAULT_SETTINGS[] = {
    {"eccBucketLeakRate", cp::eccBucketLeakRate, number},
    {"eccBucketSize", cp::eccBucketSize, number},
    {"spinDownTimeInMin", cp::spinDownTime, number},
    {"spinupDriveCount", cp::spinUpCount, number},
    {"spinupDelay", cp::spinUpDelay, number},
    {"spinupEnclDriveCount", cp::enclosureSpinUpCount, number},
    {"spinupEnclDelay", cp::enclosureSpinUpDelay, number},
    {"bootMode", cp::biosBootMode, biosBootMode},
    {"cacheOffloadEncryptType", cp::cacheOffloadEncryptType, offloadEncryption},
    {"dmhi", cp::dmhi, number},
    {"pcieRefClkOverride", cp::pcieRefClkOverride, number},
    {"pciePERSTOverride", cp::pciePerstOverride, number},
};
// These are shown from the populated record itself.
const Member POPULATED_SETTINGS[] = {
    {"discoveryModeSetting", bits(cp::discoveryWord, 0, 3, "discoveryModeSetting"), number},
    {"requestedDiscoveryMode", bits(cp::discoveryWord, 3, 3, "requestedDiscoveryMode"), number},
    {"currentOOBInterface", bits(cp::discoveryWord, 6, 3, "currentOOBInterface"), number},
    {"instanceID", bits(cp::instanceByte, 1, 4, "instanceID"), number},
    {"i2cTransport", cp::i2cTransport, number},
    {"pcieTransport", cp::pcieTransport, number},
    {"enableSpinDownConfiguredAtShutdown", cp::spinDownConfiguredAtShutdown, number},
};

// Three records of one layout side by side: populated says which fields count, defaults holds the
// factory values and current the present ones. Because the layout is shared, one Field can be
// applied to each of them. The struct only borrows its pointers; the arrays live in
// getGen8ControllerDiagInfo and must outlast it.
struct PropertyRecords {
    const unsigned char* current;
    const unsigned char* populated;
    const unsigned char* defaults;
};

// Taking the table as a reference to an array lets N be deduced, so the loop covers each row
// without a terminator or a count passed by hand. A table that has decayed to a pointer will not
// compile here.
template <std::size_t N>
void writeDefaults(json::Object& out, const PropertyRecords& p, const Member (&rows)[N])
{
    // The test looks at one record and the value comes from another. A row marked in populated is
    // written even when its default is 0, and an unmarked one is left out whatever its default
    // says. A missing key therefore means not populated, not switched off.
    for (const Member& row : rows)
        if (records::get(p.populated, row.field) != 0)
            out[row.key] = row.decoding.decode(p.defaults, row, recordjson::Context());
}

// Fills the controller part of the factory defaults in dump order. The static record s is needed
// only for the reporting-order text, which depends on the drive limits. The result may be empty,
// and factoryDefaults then leaves the part out.
json::Object controllerDefaults(const PropertyRecords& p, const unsigned char* s)
{
    json::Object out;
    writeDefaults(out, p, DEFAULT_SWITCHES);
    if (records::get(p.populated, cp::coercionMode) != 0) {
        static const char* const COERCION[] = {"NONE", "128MiB", "1GiB"};
        const std::uint64_t code = records::get(p.defaults, cp::coercionMode);
        // There are three texts, so a code of 3 or more is dropped instead of indexing past the
        // array. Code 1 gives 128MiB.
        if (code < 3) out["coercionMode"] = COERCION[code];
    }
    writeDefaults(out, p, DEFAULT_SETTINGS);
    recordjson::writeMembersWhenSet(out, p.populated, cp::SIZE, POPULATED_SETTINGS);

    // The id comes from the current record, unlike the reporting order beside it, which comes from
    // the defaults. The reserved id becomes NONE and others become decimal text, so id 5 is
    // written as the string 5 and the member is a string in both cases.
    auto firstDevice = [&](json::Object& order) {
        const std::uint64_t id = records::get(p.current, cp::firstDevicePersistentId);
        order["firstDevicePersistentId"] =
            id == records::qx8_ctrl_func_properties::NO_FIRST_DEVICE ? std::string("NONE") : std::to_string(id);
    };
    // When a reporting order is populated, the first device is added with it whether or not its
    // own field is marked. The else branch covers a first device on its own, without the order
    // members.
    if (records::get(p.populated, cp::deviceReportingOrder) != 0) {
        json::Object order;
        const bool ldFirst = records::get(p.defaults, cp::deviceReportingOrder) != 0;
        order["deviceReportingOrder"] = ldFirst ? 1.0 : 0.0;
        std::string display = ldFirst ? "LD_THEN_JBOD" : "JBOD_THEN_LD";
        // The text starts from the default order and is then overridden by what the controller can
        // hold. A logical-drive limit of 0 gives JBOD_FIRST, and no host drives of either kind
        // gives LD_FIRST, whatever deviceReportingOrder says. If all the limits are 0, the
        // logical-drive test wins.
        if (records::get(s, si::maxLds) == 0)
            display = "JBOD_FIRST";
        else if (records::get(s, si::maxHostDrives) == 0 && records::get(s, si::maxAdvHostDrives) == 0)
            display = "LD_FIRST";
        order["deviceReportingOrderDisplay"] = display;
        firstDevice(order);
        out["reportingOrder"] = order;
    } else if (records::get(p.populated, cp::firstDevicePersistentId) != 0) {
        json::Object order;
        firstDevice(order);
        out["reportingOrder"] = order;
    }
    return out;
}

// Codes past 2 read as NONE, so the caller can assign the result without a null check.
const char* cacheBypassText(std::uint64_t code)
{
    switch (code) {
    case 0: return "Cachebypass Not Performed For Any IOs";
    case 1: return "Cachebypass Based on Cachebypass size";
    case 2: return "Cachebypass All Write IOs";
    default: return "NONE";
    }
}

// Returns whether a stripe size was written: the storage summary's units
// follow it.
json::Object mediaDefaults(const PropertyRecords& p, std::uint32_t base, bool& stripeWritten)
{
    // The base locates the settings of one medium within the property records, so the same code
    // serves HDD, SSD and NVMe. Each setting has its own populated test, and a medium with none
    // marked returns an empty object.
    json::Object out;
    if (records::get(p.populated, cp::mediaStripeSize(base)) != 0) {
        ConfigurationUtility utility("QX");
        unsigned short size = 0;
        std::string unit;
        // The stripe size is taken from the current record, while the settings below come from the
        // defaults, and it is accordingly written under a member named current. The converter
        // hands back size and unit through its arguments.
        utility.convertNumberToStripSize(static_cast<unsigned char>(records::get(p.current, cp::mediaStripeSize(base))),
                                         size, unit, true, 2);
        json::Object& current = out["stripeSize"]["current"];
        current["value"] = static_cast<double>(size);
        current["unit"] = unit;
        stripeWritten = true;
    }
    if (records::get(p.populated, cp::mediaDiskCachePolicy(base)) != 0)
        out["diskCachePolicy"] = ControllerGen8RaidPlugin::getDiskCachePolicyStr(
            static_cast<std::uint8_t>(records::get(p.defaults, cp::mediaDiskCachePolicy(base))));
    if (records::get(p.populated, cp::mediaCachePolicy(base)) != 0) {
        // One policy byte yields both texts: 5 is WRITE-BACK with READ-AHEAD, 7 is
        // FORCED-WRITE-BACK with READ-AHEAD, and 2 is WRITE-THRU with NO-READ-AHEAD. The byte must
        // be reduced by getWritePolicy and getReadPolicy first; passed in raw, 5 would get the
        // write text NONE.
        const std::uint8_t policy = static_cast<std::uint8_t>(records::get(p.defaults, cp::mediaCachePolicy(base)));
        out["writePolicy"] =
            ControllerGen8RaidPlugin::getWritePolicyStr(ControllerGen8RaidPlugin::getWritePolicy(policy));
        out["readPolicy"] = ControllerGen8RaidPlugin::getReadPolicyStr(ControllerGen8RaidPlugin::getReadPolicy(policy));
    }
    if (records::get(p.populated, cp::mediaBypassIoSize(base)) != 0)
        out["cacheBypassIOSize"] = static_cast<double>(records::get(p.defaults, cp::mediaBypassIoSize(base)));
    if (records::get(p.populated, cp::mediaBypassMode(base)) != 0)
        out["cacheBypassMode"] = cacheBypassText(records::get(p.defaults, cp::mediaBypassMode(base)));
    return out;
}

json::Object driveErrorDefaults(const PropertyRecords& p)
{
    json::Object out;
    // Three settings share one holder: detection in bits 0 and 1, corrective action in bit 2,
    // threshold in bits 4 and 5. A default of 0x26 therefore reads as detection 2, corrective
    // action 1 and threshold 2, which is a threshold of every 15 minutes.
    const records::Field detection = bits(cp::driveErrorHandling, 0, 2, "driveDetectionType");
    const records::Field corrective = bits(cp::driveErrorHandling, 2, 1, "driveCorrectiveAction");
    const records::Field threshold = bits(cp::driveErrorHandling, 4, 2, "driveErrorThreshold");
    // A two-bit field reaches at most 3 and both arrays have four texts, so the codes can index
    // them without a check. Widening a field without adding texts would read past the end.
    static const char* const DETECTION[] = {"DISABLED", "Enabled, High latency is OK",
                                            "Enabled, High latency is Not OK", "Enabled, Use NVDATA value"};
    static const char* const THRESHOLD[] = {"Every 8 Hours", "Every 1 Hours", "Every 15 minutes", "Every 5 minutes"};
    if (records::get(p.populated, detection) != 0) out["driveDetectionType"] = DETECTION[records::get(p.defaults, detection)];
    if (records::get(p.populated, corrective) != 0)
        out["driveCorrectiveAction"] =
            records::get(p.defaults, corrective) != 0 ? "Take Corrective Action" : "Only Log Events";
    if (records::get(p.populated, threshold) != 0) out["driveErrorThreshold"] = THRESHOLD[records::get(p.defaults, threshold)];
    return out;
}

json::Object factoryDefaults(const PropertyRecords& p, const unsigned char* s)
{
    json::Object out;
    // Each part is built first and added only if it has members, so an unpopulated part leaves no
    // empty object behind. With no part at all the result is empty and the caller drops
    // factoryDefaults.
    const json::Object controller = controllerDefaults(p, s);
    if (controller.Size() != 0) out["controller"] = controller;
    bool stripeWritten = false;
    // Pairs each output key with the base that mediaDefaults needs; the row order is the order in
    // the dump. A further medium needs only a row here, provided its settings are laid out the
    // same way.
    const struct {
        const char* key;
        std::uint32_t base;
    } MEDIA[] = {{"HDD", cp::MEDIA_HDD}, {"SSD", cp::MEDIA_SSD}, {"NVMe", cp::MEDIA_NVME}};
    for (const auto& m : MEDIA) {
        const json::Object media = mediaDefaults(p, m.base, stripeWritten);
        if (media.Size() != 0) out[m.key] = media;
    }
    const json::Object drives = driveErrorDefaults(p);
    if (drives.Size() != 0) out["physicalDevice"] = drives;
    return out;
}

// ------------------------------------------------------------ storage summary

json::Object sizeObject(std::uint16_t base, std::uint64_t blocks, const char* zeroUnit)
{
    double value = 0;
    std::string unit;
    utils::Conversion::convertSizeInBlocksToSuitableUnits(true, base, blocks, value, unit);
    json::Object size;
    size["value"] = value;
    // A size of zero takes zeroUnit instead of the converter's unit, so it shows as 0 KB in base
    // 10 and 0 KiB in base 2. A base other than 10 or 2 gets no unit member.
    if (base == 10 || base == 2) size["unit"] = value != 0 ? unit : std::string(zeroUnit);
    return size;
}

}  // namespace

// ------------------------------------------------------------ policy texts

std::uint8_t ControllerGen8RaidPlugin::getWritePolicy(std::uint8_t policy)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getWritePolicy");
    // Bit 1 counts only together with bit 0: 0 gives 0, 1 gives 1, 2 gives 0 and 3 gives 3. The
    // result is never 2, though getWritePolicyStr accepts it. Higher bits, among them the one
    // getReadPolicy uses, are masked off.
    return (policy & 3) == 3 ? 3 : policy & 1;
}

// Takes the reduced code from getWritePolicy, not the raw policy byte; codes of 4 and above read
// as NONE.
std::string ControllerGen8RaidPlugin::getWritePolicyStr(std::uint8_t code)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getWritePolicyStr");
    switch (code) {
    case 0: return "WRITE-THRU";
    case 1: return "WRITE-BACK";
    case 2:
    case 3: return "FORCED-WRITE-BACK";
    default: return "NONE";
    }
}

std::uint8_t ControllerGen8RaidPlugin::getReadPolicy(std::uint8_t policy)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getReadPolicy");
    // Bit 2 is left in place rather than shifted down, so the result is 0 or 4, never 1.
    return policy & 4;
}

std::string ControllerGen8RaidPlugin::getReadPolicyStr(std::uint8_t code)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getReadPolicyStr");
    // The comparison with 4 matches getReadPolicy; a caller that passed 1 for true would get
    // NO-READ-AHEAD.
    return code == 4 ? "READ-AHEAD" : "NO-READ-AHEAD";
}

std::string ControllerGen8RaidPlugin::getDiskCachePolicyStr(std::uint8_t code)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getDiskCachePolicyStr");
    // Codes other than 1 and 2, 0 among them, read as UNCHANGED.
    return code == 1 ? "ENABLED" : code == 2 ? "DISABLED" : "UNCHANGED";
}

// Sums a controller's drive list into out: sizes under storage, in units of the given base, and
// two drive counts. It works from the physicalDevices resource fetched in process, not from the
// controller's command table. Returns 0, or 500 when the list cannot be had, in which case out is
// left untouched.
int ControllerGen8RaidPlugin::getConfigurationInfo(std::uint16_t base, json::Object& out, const std::string& basePath)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getConfigurationInfo");
    json::Object list;
    if (inprocess::get(*this, basePath + "/physicalDevices?internalCall=1", list, true) !=
        http::HTTPCommand::HTTP_SUCCESS_OK)
        return 500;
    // total counts each listed element, while used takes only DISK and TAPE entries that are
    // ONLINE. Take three disks of 100 blocks: one ONLINE, one UNCONFIGURED-GOOD, and one
    // UNCONFIGURED-GOOD and foreign. Then total is 300, used 100, usable 200, foreign 1 and
    // unconfigured 1.
    std::uint64_t total = 0, used = 0;
    std::uint16_t foreign = 0, unconfigured = 0;
    // A missing or mistyped member of the drive list reads as the empty
    // value of its type.
    for (const json::UnknownElement& element : answerMembers::array(list, {"values"})) {
        const json::Object& properties = answerMembers::object(element, {"properties"});
        const std::string type = answerMembers::text(properties, {"type", "scsi"});
        const std::uint64_t blocks =
            static_cast<std::uint64_t>(answerMembers::number(properties, {"size", "coerced", "512blocks"}));
        const bool isForeign = answerMembers::flag(properties, {"isForeign"});
        const std::string state = answerMembers::text(properties, {"state"});
        if ((type == "DISK" || type == "TAPE") && state == "ONLINE") used += blocks;
        if (isForeign) ++foreign;
        // A foreign drive in this state is counted as foreign only, so no drive is in both counts.
        if (state == "UNCONFIGURED-GOOD" && !isForeign) ++unconfigured;
        total += blocks;
    }
    const char* zeroUnit = base == 10 ? "KB" : "KiB";
    json::Object storage;
    storage["total"] = sizeObject(base, total, zeroUnit);
    // used adds only blocks that total adds as well, so the subtraction does not go below zero.
    // The result is kept because it is written twice, as usable and as free.
    const json::Object usable = sizeObject(base, total - used, zeroUnit);
    storage["usable"] = usable;
    storage["used"] = sizeObject(base, used, zeroUnit);
    // A fixed zero: nothing measured goes into this object, and only its unit follows the base.
    json::Object cache;
    cache["value"] = 0.0;
    if (base == 10 || base == 2) cache["unit"] = base == 10 ? "GB" : "GiB";
    storage["tidewell"] = cache;
    storage["free"] = usable;
    out["storage"] = storage;
    out["foreignPDCount"] = static_cast<double>(foreign);
    out["unconfiguredPhysicalDiskCount"] = static_cast<double>(unconfigured);
    return 0;
}

// ------------------------------------------------------------ the dump

Status ControllerGen8RaidPlugin::getGen8ControllerDiagInfo(const RestParams& params, const json::Object&,
                                                           json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getGen8ControllerDiagInfo");
    // In this method full access limits only the two isConfigAllowed answers; the rest of the dump
    // goes to a caller without it as well.
    const bool full = fullAccess(*this);
    gen8::ControllerAccess8 access(*this, params, response);
    if (!access.open()) return access.refusal();
    _COMMAND_HELPER_INFO_8& table = access.table();
    _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();

    return answers::exceptionsAnswered(response, [&]() -> Status {
        const std::string basePath = access.controllerPath();
        json::Object info;
        // The controller's own resource supplies the identity texts. The status of this request is
        // not looked at, so if it fails the dump goes on with those members empty.
        inprocess::get(*this, basePath, info, false);

        // Local, zeroed copies of the records. The table calls below answer through the same
        // block.results, so each record must be copied before the next call. A null result leaves
        // its array at zero, and its fields then read as 0 instead of through a null pointer.
        unsigned char s[si::SIZE] = {}, d[di::SIZE] = {};
        unsigned char current[cp::SIZE] = {}, populated[cp::SIZE] = {}, defaults[cp::SIZE] = {};
        unsigned char allowed[records::qx8_config_allowed_ops::SIZE] = {};
        if (!access.readControllerInfo("CtrlGen8RaidPl::getGen8CtrlDiagInfo::getGen8CtrlInfo failed:nRetValue:%1%"))
            return access.refusal();
        if (block.results[0] != nullptr) std::memcpy(s, block.results[0], si::SIZE);
        if (block.results[1] != nullptr) std::memcpy(d, block.results[1], di::SIZE);
        int status = table.getGen8ControllerProp(&block);
        if (status != 0)
            return access.commandFailed(status, "CtrlGen8RaidPl::getGen8CtrlDiagInfo::getGen8CtrlProp failed:nRetValue:%1%");
        // One call delivers three records of the same layout in results 0, 1 and 3. Exchanging 1
        // and 3 would still compile and copy, but the dump would then test the defaults and show
        // the populated marks as values.
        if (block.results[0] != nullptr) std::memcpy(current, block.results[0], cp::SIZE);
        if (block.results[1] != nullptr) std::memcpy(populated, block.results[1], cp::SIZE);
        if (block.results[3] != nullptr) std::memcpy(defaults, block.results[3], cp::SIZE);
        status = table.getGen8ConfigAllowedOps(&block);
        if (status != 0)
            return access.commandFailed(
                status, "CtrlGen8RaidPl::getGen8CtrlDiagInfo::getGen8ConfigAllowedOps failed:nRetValue:%1%");
        if (block.results[0] != nullptr) std::memcpy(allowed, block.results[0], sizeof allowed);

        // A missing or mistyped member of the controller's resource reads
        // as the empty value of its type.
        const json::Object& properties = answerMembers::object(info, {"value", "properties"});
        // The answer is put together in root and assigned to response only at the end, so a failed
        // call above or an exception on the way leaves no half-filled dump in response.
        json::Object root;
        root["ctrlId"] = static_cast<double>(access.controllerId());
        root["type"] = answerMembers::text(properties, {"type"});
        root["subType"] = answerMembers::text(properties, {"subType"});
        root["_generation_"] = answerMembers::text(properties, {"_generation_"});
        root["fwApiCompatibility"] = answerMembers::object(properties, {"fwApiCompatibility"});

        json::Object ctrlInfo;
        ctrlInfo["productName"] = answerMembers::text(properties, {"productName"});
        ctrlInfo["revision"] = answerMembers::text(properties, {"revision"});
        ctrlInfo["mfgDate"] = answerMembers::text(properties, {"mfgDate"});
        ctrlInfo["reworkDate"] = answerMembers::text(properties, {"reworkDate"});
        ctrlInfo["currentFwTime"] = answerMembers::text(properties, {"currentFWDateTime"});
        ctrlInfo["pSoc"] = answerMembers::object(properties, {"pSoc"});
        ctrlInfo["personality"] = answerMembers::object(properties, {"personality"});
        ctrlInfo["health"] = answerMembers::object(properties, {"health"});

        const json::Object& pciIn = answerMembers::object(properties, {"pci"});
        json::Object pci;
        // These five keys are the same on both sides and are copied as text. The bus, device and
        // function numbers below are numeric, and the class codes come from the static record
        // instead of the resource.
        for (const char* key : {"vendorId", "deviceId", "subVendorId", "subDeviceId", "chipRevision"})
            pci[key] = answerMembers::text(pciIn, {key});
        pci["busId"] = answerMembers::number(pciIn, {"bus"});
        pci["device"] = answerMembers::number(pciIn, {"device"});
        pci["function"] = answerMembers::number(pciIn, {"function"});
        pci["baseClassCode"] = static_cast<double>(records::get(s, si::pciClassBase));
        pci["subClassCode"] = static_cast<double>(records::get(s, si::pciClassSub));
        pci["programmingInterface"] = static_cast<double>(records::get(s, si::pciProgrammingInterface));
        pci["address"] = answerMembers::text(pciIn, {"address"});
        ctrlInfo["pci"] = pci;

        json::Object host;
        host["pcie"] = records::get(s, si::hostInterfaceIsPcie) != 0;
        // A null text means an unlisted code, and the member is left out. The negotiated speed
        // below is treated alike but comes from the dynamic record.
        if (const char* speed = linkSpeedText(records::get(s, si::hostMaxLinkSpeed))) host["maxLinkSpeed"] = speed;
        host["maxPortWidth"] = static_cast<double>(records::get(s, si::hostMaxPortWidth));
        if (const char* speed = linkSpeedText(records::get(d, di::hostNegotiatedLinkSpeed)))
            host["negotiatedLinkSpeed"] = speed;
        // The width is written under two keys: negotiatedPortWidth in every case, 0 included, and
        // the second key only when it is not 0.
        const double width = static_cast<double>(records::get(d, di::negotiatedPortWidth));
        host["negotiatedPortWidth"] = width;
        if (width != 0) host["hostInterface.currentPortWidth"] = width;
        ctrlInfo["hostInterface"] = host;

        recordjson::writeMembersWhenSet(ctrlInfo, d, di::SIZE, DYNAMIC_COUNTS);
        json::Object adapterStatus;
        recordjson::writeMembersWhenSet(adapterStatus, d, di::SIZE, ADAPTER_STATUS);
        ctrlInfo["adapterStatus"] = adapterStatus;
        json::Object functions;
        // The functions object is added to ctrlInfo even when this bit is clear and the object is
        // empty.
        if (records::get(d, di::deviceMgmtFwOnly) != 0) functions["ctrlFuncs.deviceMgmtFwOnly"] = 1.0;
        ctrlInfo["crtlFuncs"] = functions;
        writeDeviceInterface(ctrlInfo, s);
        ctrlInfo["sasAddress"] = answerMembers::text(properties, {"sasAddress"});
        recordjson::writeMembers(ctrlInfo, s, si::SIZE, KEY_LIMITS);
        json::Object hardware;
        recordjson::writeMembers(hardware, s, si::SIZE, HARDWARE_PRESENT);
        ctrlInfo["hwPresent"] = hardware;
        json::Object nonPrintable;
        recordjson::writeMembersWhenSet(nonPrintable, s, si::SIZE, NON_PRINTABLE_KEYS);
        ctrlInfo["supportNonPrintableLKM"] = nonPrintable;
        recordjson::writeMembers(ctrlInfo, s, si::SIZE, TRANSFER_LIMITS);
        // Hiding drops the six MEMORY_SIZES rows from ctrlInfo. hideMemsizeDisplay in root repeats
        // the setting, so a reader can tell that the sizes were held back.
        const bool hideSizes = records::get(s, si::hideMemorySizes) != 0;
        if (!hideSizes) recordjson::writeMembers(ctrlInfo, s, si::SIZE, MEMORY_SIZES);
        static const char* const DDR_WIDTHS[] = {"40-bit", "72-bit", "144-bit"};
        const std::uint64_t ddr = records::get(s, si::ddrWidth);
        // The array covers codes 0 to 2, and the check keeps a larger code from indexing past it.
        // Code 1 gives 72-bit.
        ctrlInfo["ddrWidth"] = ddr < 3 ? DDR_WIDTHS[ddr] : "UnKnown";
        ctrlInfo["partitionsInDDF"] = static_cast<double>(records::get(s, si::partitionsInDdf));
        json::Object raidLevels;
        recordjson::writeMembers(raidLevels, s, si::SIZE, RAID_LEVELS_BEFORE_10);
        // One of bits 5, 10 and 11 is enough, so a levels word of 0x400 gives 1.
        // drivesForRaidLevels tests the same mask, which keeps this member and the RAID 10 drive
        // limits in step.
        raidLevels["raidLevel_10"] = (records::get(s, si::raidLevels) & RAID_10_BITS) != 0 ? 1.0 : 0.0;
        recordjson::writeMembers(raidLevels, s, si::SIZE, RAID_LEVELS_AFTER_10);
        ctrlInfo["raidLevels"] = raidLevels;
        ctrlInfo["adapterOperations"] = adapterOperations(s, d);

        json::Object ldOperations;
        recordjson::writeMembers(ldOperations, s, si::SIZE, LD_OPERATIONS);
        ctrlInfo["ldOperations"] = ldOperations;
        json::Object pdOperations;
        recordjson::writeMembers(pdOperations, s, si::SIZE, PD_OPERATIONS);
        recordjson::writeMembersWhenSet(pdOperations, s, si::SIZE, PD_OPERATIONS_WHEN_SET);
        ctrlInfo["pdOperations"] = pdOperations;
        ctrlInfo["supportedLDPolicy"]["cachePolicy"] = static_cast<double>(records::get(s, si::ldCachePolicySupport));
        ctrlInfo["stripeSizeHDD"] = stripeSizes(s, si::stripeSizesHdd);
        ctrlInfo["stripSizeSSD"] = stripeSizes(s, si::stripeSizesSsd);
        ctrlInfo["stripSizeNVMe"] = stripeSizes(s, si::stripeSizesNvme);
        ctrlInfo["ldUserDataBlockSize"]["size4K"] = static_cast<double>(records::get(s, si::ldBlockSize4K));
        json::Object& keys = ctrlInfo["keyProvider"];
        keys["ekmKey"] = static_cast<double>(records::get(s, si::ekmKeyProvider));
        keys["secretKey"] = static_cast<double>(records::get(s, si::secretKeyProvider));
        ctrlInfo["supportedLDCacheBypassIOSize"] = static_cast<double>(records::get(s, si::ldCacheBypassIoSize));
        json::Object pdSupport;
        recordjson::writeMembers(pdSupport, s, si::SIZE, PD_SUPPORT);
        ctrlInfo["pdSupport"] = pdSupport;
        ctrlInfo["pdsForRaidLevels"] = drivesForRaidLevels(s);
        ctrlInfo["supportedFWConfig"] = firmwareConfiguration(s);
        ctrlInfo["OEM"] = getOEMString(static_cast<std::uint8_t>(records::get(s, si::naming)));
        ctrlInfo["subOEMId"] = static_cast<double>(records::get(s, si::subOemId));
        // A size of 0 leaves the member out instead of writing 0.
        if (const std::uint64_t irc = records::get(s, si::ircMemorySize)) ctrlInfo["IRCMemorySize"] = static_cast<double>(irc);
        json::Object& unsupported = ctrlInfo["unsupportedLdOperations"];
        unsupported["nonParityWTWithRA"] = static_cast<double>(records::get(s, si::nonParityWtWithRa));
        // The record states what is not possible and the dump what is, so this value and the next
        // are inverted: a stored 1 gives false. nonParityWTWithRA above is copied as it stands.
        unsupported["unmapCapableForSingleDriveR0WithRA"] = records::get(s, si::unmapNotCapable) == 0;
        unsupported["wsUnmapCapableForSingleDriveR0RA"] = records::get(s, si::wsUnmapNotCapable) == 0;
        // Tests the same bit that ADAPTER_OPERATIONS_SECOND reports as
        // supportCacheOffloadEncryption; without that support no type is written. With it, a code
        // other than 1 or 2 still writes the member, as an empty text.
        if (records::get(s, bits(si::adapterOperations128, 7, 1, "supportCacheOffloadEncryption")) != 0) {
            const std::uint64_t code = records::get(s, si::cacheOffloadEncryptType);
            ctrlInfo["cacheOffloadEncryptTypes"] = code == 1 ? "NONE" : code == 2 ? "AES XTS 256" : "";
        }
        ctrlInfo["bootMode"] = answerMembers::text(properties, {"bios", "bootMode"});
        ctrlInfo["Reconfigure types"] = reconfigureTypes(records::get(s, si::nvmeReconfigureTypes));
        ctrlInfo["serialNumber"] = answerMembers::text(properties, {"serialNumber"});
        // The braces fill PropertyRecords in declaration order: current, populated, defaults. The
        // three pointers have one type, so the compiler would not notice a swap.
        const json::Object defaultsObject = factoryDefaults({current, populated, defaults}, s);
        if (defaultsObject.Size() != 0) ctrlInfo["factoryDefaults"] = defaultsObject;
        const json::Array& components = answerMembers::array(properties, {"imageComponents"});
        // The count is written even when it is 0, while the array below appears only when it has
        // entries.
        ctrlInfo["imageComponentCount"] = static_cast<double>(components.Size());
        json::Array builds;
        for (const json::UnknownElement& component : components) {
            json::Object entry;
            // Each component becomes an object of its own with its id as the key and its build as
            // the value. Collecting them in one object instead would lose a build if the same id
            // came twice.
            entry[answerMembers::text(component, {"id"})] = answerMembers::text(component, {"build"});
            builds.Insert(entry);
        }
        if (builds.Size() != 0) ctrlInfo["imageComponents"] = builds;

        namespace ao = records::qx8_config_allowed_ops;
        root["fwAndEventTimeInGMT"] = static_cast<double>(records::get(s, si::fwTimeInGmt));
        // The base is used twice: it is reported as pdSizeInBase and given to
        // getConfigurationInfo, so the storage sizes match what the dump announces.
        const std::uint16_t sizeBase = records::get(s, si::sizesInBase10) != 0 ? 10 : 2;
        root["pdSizeInBase"] = static_cast<double>(sizeBase);
        root["hideMemsizeDisplay"] = hideSizes ? 1.0 : 0.0;
        json::Object& configAllowed = root["isConfigAllowed"];
        // The controller's permission and full access must both hold. Without full access the two
        // answers are false even where the controller would permit the operation; the log line
        // below shows the controller's own answers.
        configAllowed["addConfig"] = full && records::get(allowed, ao::addConfig) != 0;
        configAllowed["clearConfig"] = full && records::get(allowed, ao::clearConfig) != 0;
        root["energyPackPresent"] = records::get(s, si::energyPackPresent) != 0;
        // The drives' sizes are shown in the base the controller names for
        // them, whatever unit the default stripe sizes were written in.
        json::Object summary;
        getConfigurationInfo(sizeBase, summary, basePath);
        // If the drive list could not be read, summary has no storage member and a null is written
        // in its place, so the key is present either way. The two drive counts that
        // getConfigurationInfo also leaves in summary are not taken over.
        root["storage"] = summary.Has("storage") ? summary["storage"] : json::UnknownElement(json::Null());
        utils::formatted_log_t(DEBUG, "CtrlGen8RaidPl:getGen8CtrlDiagInfo:addCfg=%1% clearConfig%2%") %
            records::get(allowed, ao::addConfig) % records::get(allowed, ao::clearConfig);
        root["ctrlInfo"] = ctrlInfo;
        // Both links carry the configured prefix, whereas the in-process requests above use
        // basePath without it.
        const std::string prefix = launcher::Preferences::get_instance()->get_uri_prefix();
        root["uri"]["self"] = prefix + basePath;
        root["uri"]["root"] = prefix + "/1.0/";
        answers::success(root);
        // The copy comes after success() has worked on root; in the other order response would
        // lack what success() adds.
        response = root;
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    });
}

}  // namespace plugins
