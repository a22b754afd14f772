// The diagnostics answer of the IR host-bus adapters: identity, storage
// summary, configuration permissions and the whole controller information
// record as "ctrlInfo", member by member, as data.

#include "libwebplugins/storage/HbaInformation.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>

#include "libctlstore/Records.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/Logger.h"
#include "libsysbase/StringHelper.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/ControllerAccess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/RecordJson.h"
#include "libsysbase/Preferences.h"

namespace plugins {
namespace hba {

namespace {

namespace ci = records::qx_ctrl_info;
using recordjson::Member;
using recordjson::flagNumber;
using recordjson::hexText;
using recordjson::idText;
using recordjson::nulText;
using recordjson::number;
using recordjson::withUnit;

constexpr records::Field bit(const records::Field& holder, unsigned n, const char* name)
{
    return records::bits(holder, static_cast<std::uint8_t>(n), 1, name);
}

const Member PCI[] = {
    {"vendorId", ci::vendorId, idText},       {"deviceId", ci::deviceId, idText},
    {"subVendorId", ci::subVendorId, idText}, {"subDeviceId", ci::subDeviceId, idText},
    {"controllerId", ci::pciControllerId, number},
};
const Member HOST_INTERFACE[] = {
    {"pcix", bit(ci::hostInterface, 0, "pcix"), flagNumber},
    {"pcie", bit(ci::hostInterface, 1, "pcie"), flagNumber},
    {"iSCSI", bit(ci::hostInterface, 2, "iSCSI"), flagNumber},
    {"sas_3G", bit(ci::hostInterface, 3, "sas3G"), flagNumber},
    {"sriov", bit(ci::hostInterface, 4, "sriov"), flagNumber},
    {"maxLinkSpeed", ci::maxLinkSpeed, number},
    {"pciLinkSpeed", ci::pciLinkSpeed, number},
    {"portCount", ci::hostPortCount, number},
    {"portAddr", ci::sasAddress, hexText},
};
const Member DEVICE_INTERFACE[] = {
    {"spi", bit(ci::deviceInterface, 0, "spi"), flagNumber},
    {"sas_3G", bit(ci::deviceInterface, 1, "sas3G"), flagNumber},
    {"sata_1_5G", bit(ci::deviceInterface, 2, "sata1_5G"), flagNumber},
    {"sata_3G", bit(ci::deviceInterface, 3, "sata3G"), flagNumber},
    {"sas_6G", bit(ci::deviceInterface, 4, "sas6G"), flagNumber},
    {"sas_12G", bit(ci::deviceInterface, 5, "sas12G"), flagNumber},
    {"sata_6G", bit(ci::deviceInterface, 6, "sata6G"), flagNumber},
    {"sas_22.5G", bit(ci::deviceInterface, 7, "sas22_5G"), flagNumber},
    {"type", ci::deviceInterfaceType, number},
    {"portCount", ci::devicePortCount, number},
    {"portAddr", ci::devicePortAddress, hexText},
};
const Member IMAGE_COUNTS[] = {
    {"imageCheckWord", ci::imageCheckWord, number},
    {"imageComponentCount", ci::activeComponentCount, number},
};
const Member LIMITS_AND_NAMES[] = {
    {"maxArms", ci::maxPdsPerArray, number},    {"maxSpans", ci::maxSpans, number},
    {"maxArrays", ci::maxArrays, number},       {"maxLDs", ci::maxLdsPerArray, number},
    {"productName", ci::productName, nulText},  {"serialNo", ci::serialNumber, nulText},
};
const Member HW_PRESENT[] = {
    {"nvram", ci::nvramPresent, flagNumber},
    {"uart", ci::uartPresent, flagNumber},
    {"memory", ci::memoryPresent, flagNumber},
    {"FLASH", ci::flashPresent, flagNumber},
    {"tPM", ci::tpmPresent, flagNumber},
    {"expander", ci::expanderPresent, flagNumber},
    {"ROC-TEMPSENSOR", ci::rocTempSensorPresent, flagNumber},
    {"tempSensorCtrl", ci::tempSensorPresent, flagNumber},
    {"ssmSupport", ci::ssmPresent, flagNumber},
};
const Member COUNTS_AND_SIZES[] = {
    {"currentFwTime", records::u32(1460, "currentFwTime"), number},
    {"maxConcurrentCmds", ci::maxConcurrentCmds, number},
    {"maxSGECount", ci::maxSgeCount, number},
    {"maxRequestSize", ci::maxRequestSize, number},
    {"ldPresentCount", ci::ldPresentCount, number},
    {"ldDegradedCount", ci::ldDegradedCount, number},
    {"ldOfflineCount", ci::ldOfflineCount, number},
    {"pdPresentCount", ci::pdPresentCount, number},
    {"pdDiskPresentCount", ci::pdDiskPresentCount, number},
    {"pdDiskPredFailureCount", ci::pdDiskPredFailureCount, number},
    {"pdDiskFailedCount", ci::pdDiskFailedCount, number},
    {"nvramSize", ci::nvramSize, withUnit("KB")},
    {"memorySize", ci::memorySize, withUnit("MB")},
    {"flashSize", ci::flashSize, withUnit("MB")},
    {"memCorrectableErrorCount", ci::memCorrectableErrors, number},
    {"memUnCorrectableErrorCount", ci::memUncorrectableErrors, number},
    {"maxHANodes", ci::clusterNodes, number},
    {"clusterPermitted", ci::clusterNodes, number},
    {"clusterActive", ci::clusterActive, number},
    {"maxStripsPerIo", ci::maxStripsPerIo, number},
};
const Member ADAPTER_OPERATIONS[] = {
    {"ccRate", bit(ci::adapterOperations0a, 1, "ccRate"), flagNumber},
    {"bgiRate", bit(ci::adapterOperations0a, 2, "bgiRate"), flagNumber},
    {"reconRate", bit(ci::adapterOperations0a, 3, "reconRate"), flagNumber},
    {"patrolRate", bit(ci::adapterOperations0a, 4, "patrolRate"), flagNumber},
    {"clusterSupported", bit(ci::adapterOperations0a, 6, "clusterSupported"), flagNumber},
    {"spanningAllowed", bit(ci::adapterOperations, 0, "spanningAllowed"), flagNumber},
    {"dedicatedHotSpares", bit(ci::adapterOperations, 1, "dedicatedHotSpares"), flagNumber},
    {"revertibleHotSpare", bit(ci::adapterOperations, 2, "revertibleHotSpare"), flagNumber},
    {"foreignConfigImport", bit(ci::adapterOperations, 3, "foreignConfigImport"), flagNumber},
    {"selfDiagnostic", bit(ci::adapterOperations, 4, "selfDiagnostic"), flagNumber},
    {"allowMixedRedundancyOnArray", bit(ci::adapterOperations, 5, "allowMixedRedundancyOnArray"), flagNumber},
    {"globalHotSpares", bit(ci::adapterOperations, 6, "globalHotSpares"), flagNumber},
    {"denySCSIPassthrough", bit(ci::adapterOperations, 7, "denySCSIPassthrough"), flagNumber},
    {"denySMPPassthrough", bit(ci::adapterOperations0b, 0, "denySMPPassthrough"), flagNumber},
    {"denySTPPassthrough", bit(ci::adapterOperations0b, 1, "denySTPPassthrough"), flagNumber},
    {"supportMoreThan8Phys", bit(ci::adapterOperations0b, 2, "supportMoreThan8Phys"), flagNumber},
    {"fwAndEventTimeInGMT", bit(ci::adapterOperations0b, 3, "fwAndEventTimeInGMT"), flagNumber},
    {"supportEnhForeignImport", bit(ci::adapterOperations0b, 4, "supportEnhForeignImport"), flagNumber},
    {"supportEnclEnumeration", bit(ci::adapterOperations0b, 5, "supportEnclEnumeration"), flagNumber},
    {"supportAllowedOps", bit(ci::adapterOperations0b, 6, "supportAllowedOps"), flagNumber},
    {"abortConsistencyCheckOnError", bit(ci::adapterOperations0b, 7, "abortCCOnError"), flagNumber},
    {"supportMultipath", bit(ci::adapterOperations1, 0, "supportMultipath"), flagNumber},
    {"supportOddEveninRAID1E", bit(ci::adapterOperations1, 1, "supportOddEveninRAID1E"), flagNumber},
    {"supportConfigPageModel", bit(ci::adapterOperations1, 3, "supportConfigPageModel"), flagNumber},
    {"supportOCEwithNoDriveAddition", bit(ci::adapterOperations1, 4, "supportOCEwithNoDriveAddition"), flagNumber},
    {"supportEKM", bit(ci::adapterOperations1, 5, "supportEKM"), flagNumber},
    {"supportSnapshot", bit(ci::adapterOperations1, 6, "supportSnapshot"), flagNumber},
};
const Member LD_OPERATIONS[] = {
    {"readPolicy", bit(ci::ldOperations0, 0, "readPolicy"), flagNumber},
    {"writePolicy", bit(ci::ldOperations0, 1, "writePolicy"), flagNumber},
    {"ioPolicy", bit(ci::ldOperations0, 2, "ioPolicy"), flagNumber},
    {"accessPolicy", bit(ci::ldOperations0, 3, "accessPolicy"), flagNumber},
    {"diskCachePolicy", bit(ci::ldOperations0, 4, "diskCachePolicy"), flagNumber},
    {"reconstruction", bit(ci::ldOperations0, 5, "reconstruction"), flagNumber},
    {"denyLocate", bit(ci::ldOperations0, 6, "denyLocate"), flagNumber},
    {"denyCC", bit(ci::ldOperations0, 7, "denyCC"), flagNumber},
    {"allowCtrlEncryption", bit(ci::ldOperations1, 0, "allowCtrlEncryption"), flagNumber},
    {"ldbbm", bit(ci::ldOperations1, 1, "ldbbm"), flagNumber},
    {"supportSwiftlane", bit(ci::ldOperations1, 2, "supportSwiftlane"), flagNumber},
    {"performanceMetrics", bit(ci::ldOperations1, 3, "performanceMetrics"), flagNumber},
    {"supportPowerSavings", bit(ci::ldOperations1, 4, "supportPowerSavings"), flagNumber},
    {"supportPSMaxWithCache", bit(ci::ldOperations1, 5, "supportPSMaxWithCache"), flagNumber},
    {"supportBreakMirror", bit(ci::ldOperations1, 6, "supportBreakMirror"), flagNumber},
    {"supportSSCWriteBack", bit(ci::ldOperations1, 7, "supportSSCWriteBack"), flagNumber},
    {"supportSSCAssociation", bit(ci::ldOperations, 0, "supportSSCAssociation"), flagNumber},
    {"supportSSCBoost", bit(ci::ldOperations, 1, "supportSSCBoost"), flagNumber},
    {"supportSwiftlaneWB", bit(ci::ldOperations, 2, "supportSwiftlaneWB"), flagNumber},
};
const Member STRIPE_SIZES[] = {{"min", ci::stripeSizeMin, number}, {"max", ci::stripeSizeMax, number}};
const Member PD_OPERATIONS[] = {
    {"forceOnline", bit(ci::pdOperations0, 0, "forceOnline"), flagNumber},
    {"forceOffline", bit(ci::pdOperations0, 1, "forceOffline"), flagNumber},
    {"denyForceFailed", bit(ci::pdOperations0, 3, "denyForceFailed"), flagNumber},
    {"denyForceGoodBad", bit(ci::pdOperations0, 4, "denyForceGoodBad"), flagNumber},
    {"denyMissingReplace", bit(ci::pdOperations0, 5, "denyMissingReplace"), flagNumber},
    {"denyClear", bit(ci::pdOperations0, 6, "denyClear"), flagNumber},
    {"denyLocate", bit(ci::pdOperations0, 7, "denyLocate"), flagNumber},
    {"supportPowerState", bit(ci::pdOperations, 0, "supportPowerState"), flagNumber},
    {"setPowerStateForCfg", bit(ci::pdOperations, 1, "setPowerStateForCfg"), flagNumber},
    {"supportT10PowerState", bit(ci::pdOperations, 2, "supportT10PowerState"), flagNumber},
    {"supportTemperature", bit(ci::pdOperations, 3, "supportTemperature"), flagNumber},
    {"supportNCQ", bit(ci::pdOperations, 6, "supportNCQ"), flagNumber},
};
const Member PD_MIX[] = {
    {"ctrlSupportsSAS", bit(ci::pdGrouping, 0, "ctrlSupportsSAS"), flagNumber},
    {"ctrlSupportsSATA", bit(ci::pdGrouping, 1, "ctrlSupportsSATA"), flagNumber},
    {"allowMixInEnclosure", bit(ci::pdGrouping, 2, "allowMixInEnclosure"), flagNumber},
    {"allowMixInLD", bit(ci::pdGrouping, 3, "allowMixInLD"), flagNumber},
    {"allowSataInCluster", bit(ci::pdGrouping, 4, "allowSataInCluster"), flagNumber},
    {"allowSSDMixInLD", bit(ci::pdGrouping, 5, "allowSSDMixInLD"), flagNumber},
    {"allowMixSSDHDDInLD", bit(ci::pdGrouping, 6, "allowMixSSDHDDInLD"), flagNumber},
    {"allowMixSSMandSFMinLD", bit(ci::pdGrouping, 7, "allowMixSSMandSFMinLD"), flagNumber},
};
const Member ECC_BUCKETS[] = {{"eccBucketCount", ci::eccBucketCount, number}};
const Member ADAPTER_STATUS[] = {
    {"lockKeyAssigned", ci::keyAssigned, flagNumber},
    {"lockKeyFailed", ci::keyNotRetrieved, flagNumber},
    {"biosNotDetected", ci::biosNotDetected, flagNumber},
    {"cacheIsPinned", ci::cacheIsPinned, flagNumber},
    {"lockKeyRebootRequired", ci::lockKeyRebootRequired, flagNumber},
    {"safeModeBoot", ci::inSafeModeBoot, flagNumber},
};
const Member API_VERSIONS[] = {
    {"qxAPIVersion", ci::apiVersion, number},
    {"qxAPIFwdCompatibility", ci::apiFwdCompatibility, number},
    {"qxAPIBkwdCompatibility", ci::apiBkwdCompatibility, number},
};
const Member PROPERTIES_HEAD[] = {
    {"sequenceNumber", ci::propSequenceNumber, number},
    {"predFailPollIntervalInSec", ci::predFailPollInterval, number},
    {"intThrottleCount", ci::intThrottleCount, number},
    {"intThrottleTimeUs", ci::intThrottleTime, number},
    {"ccRate", ci::ccRate, number},
    {"patrolReadRate", ci::patrolReadRate, number},
    {"bgiRate", ci::bgiRate, number},
    {"reconRate", ci::reconRate, number},
    {"cacheFlushIntervalInSec", ci::cacheFlushInterval, number},
    {"spinupDriveCount", ci::spinupDriveCount, number},
    {"spinupDelayDirectAttachedDriveInSec", ci::spinupDelay, number},
    {"clusterEnable", ci::clusterEnable, number},
    {"coercionMode", ci::coercionMode, number},
    {"eccBucketSize", ci::eccBucketSize, number},
    {"eccBucketLeakRateInMin", ci::eccBucketLeakRate, number},
    {"restoreHotSpareOnInsertion", ci::restoreHotSpareOnInsertion, number},
    {"exposeEnclosureDevices", ci::exposeEnclosureDevices, number},
    {"maintainPdFailHistory", ci::maintainPdFailHistory, number},
    {"disallowHostRequestReordering", ci::disallowHostReordering, number},
    {"abortCCOnError", ci::abortCcOnError, number},
    {"loadBalanceMode", ci::loadBalanceMode, number},
    {"disableAutoDetectBackplane", ci::disableAutoDetectBackplane, number},
    {"snapVDSpace", ci::snapVdSpace, number},
};
const Member ON_OFF[] = {
    {"copyBackDisabled", ci::copyBack, flagNumber},
    {"useFdeOnly", bit(ci::onOff, 3, "useFdeOnly"), flagNumber},
    {"sMARTerEnabled", ci::smartCopyBackHdd, flagNumber},
    {"prCorrectUnconfiguredAreas", ci::prCorrectUnconfigured, flagNumber},
    {"disableNCQ", ci::ncqDisabled, flagNumber},
    {"sSDSMARTerEnabled", ci::smartCopyBackSsd, flagNumber},
    {"sSDPatrolReadEnabled", ci::ssdPatrolRead, flagNumber},
    {"enableSpinDownUnconfigured", ci::spinDownUnconfigured, flagNumber},
    {"autoEnhancedImport", bit(ci::onOff2, 0, "autoEnhancedImport"), flagNumber},
    {"disableSpinDownHS", ci::spinDownHsDisabled, flagNumber},
    {"disableCacheBypass", bit(ci::onOff2, 6, "disableCacheBypass"), flagNumber},
    {"useDiskActivityForLocate", bit(ci::onOff2, 7, "useDiskActivityForLocate"), flagNumber},
    {"enablePI", ci::protectionEnabled, flagNumber},
    {"preventPIImport", bit(ci::onOff3, 1, "preventPIImport"), flagNumber},
    {"forceSGPIOForQuadOnly", bit(ci::onOff3, 5, "forceSGPIOForQuadOnly"), flagNumber},
};
const Member PROPERTIES_TAIL[] = {
    {"autoSnapVDSpace", ci::snapDumpState, number},
    {"viewSpace", ci::snapDumpState, number},
    {"spinDownTimeInMin", ci::spinDownTime, number},
    {"defaultLdPSPolicy", ci::powerSavingPolicy, number},
    {"disableLdPSIntervalInHours", ci::disableLdPsInterval, number},
    {"disableLdPSTimeInMin", ci::disableLdPsTime, number},
    {"spinupEnclDriveCount", ci::spinupEnclDriveCount, number},
    {"spinupDelayEnclDriveInSec", ci::spinupEnclDelay, number},
};
const Member PACKAGE[] = {{"packageVersion", ci::packageVersion, nulText}};
const Member DRIVE_LIMITS[] = {
    {"maxPds", ci::maxPds, number},
    {"maxDedHSPs", ci::maxDedicatedHotSpares, number},
    {"maxGlobalHSPs", ci::maxGlobalHotSpares, number},
    {"ddfSize", ci::ddfSize, withUnit("MB")},
    {"maxLdsPerArray", ci::maxLdsPerDriveGroup, number},
    {"partitionsInDDF", ci::partitionsInDdf, number},
    {"lockKeyBinding", ci::keyBinding, number},
    {"maxPITsPerLd", ci::maxPitsPerLd, number},
    {"maxTargetId", ci::maxTargetId, number},
    {"maxBvlVdSize", ci::maxBvlVdSize, number},
    {"maxConfigurableSSCSize", ci::maxTidewellSize, number},
    {"currentSSCsize", ci::currentTidewellSize, number},
};
const Member CACHE_MEMORY[] = {{"cacheMemorySize", ci::cacheMemorySize, withUnit("MB")}};
const Member ADAPTER_OPERATIONS_2[] = {
    {"supportPIcontroller", bit(ci::protectionOperations, 0, "supportPIcontroller"), flagNumber},
    {"supportLdPIType1", bit(ci::protectionOperations, 1, "supportLdPIType1"), flagNumber},
    {"supportLdPIType2", bit(ci::protectionOperations, 2, "supportLdPIType2"), flagNumber},
    {"supportLdPIType3", bit(ci::protectionOperations, 3, "supportLdPIType3"), flagNumber},
    {"supportLdBBMInfo", bit(ci::protectionOperations, 4, "supportLdBBMInfo"), flagNumber},
    {"blockSSDWriteCacheChange", ci::blockSsdWriteCacheChange, flagNumber},
    {"supportSuspendResumeBGops", ci::supportSuspendResumeBGops, flagNumber},
    {"supportEmergencySpares", bit(ci::adapterOperations2a, 0, "supportEmergencySpares"), flagNumber},
    {"supportSetLinkSpeed", ci::supportSetLinkSpeed, flagNumber},
    {"supportJBOD", ci::supportJBOD, flagNumber},
    {"supportPerfTuning", bit(ci::adapterOperations2a, 5, "supportPerfTuning"), flagNumber},
    {"supportSSDPatrolRead", ci::supportSsdPatrolRead, flagNumber},
    {"realTimeScheduler", bit(ci::adapterOperations2a, 7, "realTimeScheduler"), flagNumber},
    {"supportResetNow", ci::supportOnlineReset, flagNumber},
    {"supportEmulatedDrives", bit(ci::adapterOperations2, 1, "supportEmulatedDrives"), flagNumber},
    {"headlessMode", bit(ci::adapterOperations2, 2, "headlessMode"), flagNumber},
    {"dedicatedHotSparesLimited", bit(ci::adapterOperations2, 3, "dedicatedHotSparesLimited"), flagNumber},
    {"supportUnevenSpans", bit(ci::adapterOperations2, 4, "supportUnevenSpans"), flagNumber},
    {"supportPointInTimeProgress", ci::progressTimeFromElapsed, flagNumber},
    {"supportDataLDonSSCArray", bit(ci::adapterOperations2, 6, "supportDataLDonSSCArray"), flagNumber},
    {"mpio", bit(ci::adapterOperations2, 7, "mpio"), flagNumber},
    {"supportConfigAutoBalance", bit(ci::adapterOperations2b, 0, "supportConfigAutoBalance"), flagNumber},
    {"activePassive", records::bits(ci::adapterOperations2b, 1, 2, "activePassive"), number},
};
const Member TEMPERATURES_AND_LIMITS[] = {
    {"maxDAPdCountSpinup60", ci::maxDaPdCountSpinup60, number},
    {"temperatureROC", ci::rocTemperature, number},
    {"temperatureCtrl", ci::temperature, number},
    {"maxConfigurablePds", ci::maxConfigurablePds, number},
};
const Member CLUSTER[] = {
    {"isPeerPresent", ci::peerPresent, flagNumber},
    {"isPeerCompatible", ci::peerIncompatible, flagNumber},
    {"isHWCompatible", ci::hwIncompatible, flagNumber},
    {"fwVersionMismatch", ci::fwIncompatible, flagNumber},
    {"ctrlPropIncompatible", ci::settingsIncompatible, flagNumber},
};
const Member CLUSTER_ID[] = {{"clusterId", ci::clusterId, nulText}};
const Member IOV[] = {
    {"maxVFsSupported", ci::maxVfsSupported, number},
    {"numVFsEnabled", ci::numVfsEnabled, number},
    {"requestorId", ci::requestorId, number},
};

// Image entries stop where the limits begin, and port addresses at the
// eighth: the record holds no more of either.
const std::uint32_t IMAGE_ENTRIES_END = 1340;
const std::uint32_t IMAGE_ENTRY_SIZE = 72;
const std::uint32_t PORT_ADDRESSES = 8;

template <std::size_t N>
json::Object section(const _QX_CTRL_INFO& info, const Member (&rows)[N])
{
    json::Object out;
    recordjson::writeMembers(out, &info, sizeof info, rows);
    return out;
}

template <std::size_t N>
void members(json::Object& out, const _QX_CTRL_INFO& info, const Member (&rows)[N])
{
    recordjson::writeMembers(out, &info, sizeof info, rows);
}

json::Object imageVersions(const _QX_CTRL_INFO& info)
{
    static const struct {
        const char* name;
        const char* key;
    } KEYS[] = {{"APP", "fwVersion"},   {"BIOS", "biosVersion"},   {"PCLI", "pcliVersion"}, {"BCON", "bconVersion"},
                {"NVDT", "nvdtVersion"}, {"NVDATA", "nvdtVersion"}, {"BTBL", "btblVersion"}, {"BOOT", "bootVersion"}};
    namespace fc = records::qx_flash_component;
    json::Object out;
    const std::uint64_t room = (IMAGE_ENTRIES_END - ci::activeComponents.offset) / IMAGE_ENTRY_SIZE;
    const std::uint64_t count = std::min<std::uint64_t>(records::get(&info, ci::activeComponentCount), room);
    for (std::uint32_t i = 0; i < count; ++i) {
        const unsigned char* entry = records::at(&info, ci::activeComponents.entry(i));
        std::string name = recordjson::rawText(entry, fc::name);
        while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
        for (const auto& k : KEYS)
            if (name == k.name) {
                out[k.key] = recordjson::rawText(entry, fc::version);
                break;
            }
    }
    return out;
}

json::Array portAddresses(const _QX_CTRL_INFO& info)
{
    json::Array out;
    const std::uint64_t count = std::min<std::uint64_t>(records::get(&info, ci::devicePortCount), PORT_ADDRESSES);
    for (std::uint32_t i = 0; i < count; ++i) {
        json::Object address;
        address["backendSASAddress"] = utils::Conversion::U64ToHexString(
            records::get(&info, ci::devicePortAddresses.at(i, records::u64(0, "address"))));
        out.Insert(std::move(address));
    }
    return out;
}

json::Array tunerValues(const _QX_CTRL_INFO& info)
{
    namespace pt = ci::perf_tuner;
    json::Array out;
    const unsigned entries = records::get(&info, ci::disableLeastLatencyMode) != 0 ? 1 : 2;
    for (unsigned k = 0; k < entries; ++k) {
        json::Object entry;
        entry["maxFlushLines"] = static_cast<double>(records::get(&info, ci::perfTunerValues.at(k, pt::maxFlushLines)));
        const double ordered = static_cast<double>(records::get(&info, ci::perfTunerValues.at(k, pt::numOrderIos)));
        entry["numOrderIOs"] = ordered;
        entry["maxPdLatencyMsBeforeIssuingOrderedTag"] = ordered;
        out.Insert(std::move(entry));
    }
    return out;
}

json::Object drivesForRaidLevels(const _QX_CTRL_INFO& info)
{
    static const struct {
        const char* level;
        std::uint32_t index;  // of the word in the per-level table
    } LEVELS[] = {{"0", 0}, {"1", 1}, {"1E", 3}, {"10", 5}, {"1E_RLQ0", 8}, {"1E0_RLQ0", 9}};
    json::Object out;
    const auto word = [&](std::uint32_t index) {
        return static_cast<std::uint16_t>(records::get(&info, ci::raidLevelDrives.at(index, records::u16(0, "drives"))));
    };
    for (const auto& l : LEVELS) {
        out[std::string("minPdRaidLevel_") + l.level] = static_cast<double>(word(l.index) & 0x0F);
        out[std::string("maxPdRaidLevel_") + l.level] = static_cast<double>(word(l.index) >> 4);
    }
    if ((records::get(&info, ci::raidLevels2) & 0x02) == 0) {
        const std::uint16_t raid0 = word(0);
        const std::uint16_t product =
            static_cast<std::uint16_t>((raid0 >> 4) * static_cast<unsigned>(records::get(&info, ci::maxSpans)));
        const std::uint16_t most = static_cast<std::uint16_t>(records::get(&info, ci::maxPds));
        out["minPdRaidLevel_00"] = static_cast<double>(2 * (raid0 & 0x0F));
        out["maxPdRaidLevel_00"] = static_cast<double>(std::min(product, most));
    }
    return out;
}

}  // namespace

json::Object irControllerRecord(const _QX_CTRL_INFO& info, _COMMAND_HELPER_INFO& table, std::uint32_t controllerId,
                                const char* server, const char* session)
{
    json::Object out;
    out["pci"] = section(info, PCI);
    out["hostInterface"] = section(info, HOST_INTERFACE);
    out["deviceInterface"] = section(info, DEVICE_INTERFACE);
    members(out, info, IMAGE_COUNTS);
    out["imageComponent"] = imageVersions(info);
    members(out, info, LIMITS_AND_NAMES);
    out["hwPresent"] = section(info, HW_PRESENT);
    members(out, info, COUNTS_AND_SIZES);
    out["adapterOperations"] = section(info, ADAPTER_OPERATIONS);
    out["ldOperations"] = section(info, LD_OPERATIONS);
    out["stripeSizeOptions"] = section(info, STRIPE_SIZES);
    out["pdOperations"] = section(info, PD_OPERATIONS);
    out["pdMixSupport"] = section(info, PD_MIX);
    members(out, info, ECC_BUCKETS);
    out["adapterStatus"] = section(info, ADAPTER_STATUS);
    members(out, info, API_VERSIONS);
    json::Object properties = section(info, PROPERTIES_HEAD);
    properties["onOffProperties"] = section(info, ON_OFF);
    members(properties, info, PROPERTIES_TAIL);
    properties["perfTuners"]["mode"] = static_cast<double>(records::get(&info, ci::perfTunerModeSetting));
    properties["perfTunerValues"] = tunerValues(info);
    out["ctrlProp"] = std::move(properties);
    members(out, info, PACKAGE);
    out["deviceInterfacePortAddr2"] = portAddresses(info);
    out["pdsForRaidLevels"] = drivesForRaidLevels(info);
    members(out, info, DRIVE_LIMITS);
    if (records::get(&info, ci::expanderPresent) != 0)
        out["expanderFwVersion"] = recordjson::rawText(&info, ci::expanderFwVersion);
    members(out, info, CACHE_MEMORY);
    out["adapterOperations2"] = section(info, ADAPTER_OPERATIONS_2);
    unsigned char driver[records::qx_driver_version::SIZE] = {};
    if (table.getDriverVersion(controllerId, driver, server, session) == 0) {
        std::string version = recordjson::rawText(driver, records::qx_driver_version::version);
        version.erase(std::remove_if(version.begin(), version.end(),
                                     [](unsigned char c) { return std::isspace(c) != 0; }),
                      version.end());
        out["driverVersion"] = version;
    }
    members(out, info, TEMPERATURES_AND_LIMITS);
    out["cluster"] = section(info, CLUSTER);
    members(out, info, CLUSTER_ID);
    out["iov"] = section(info, IOV);
    return out;
}


namespace {

const std::uint32_t PCI_UNREAD = 3;
const unsigned IR_MAX_LDS_PER_ARRAY = 2;
const std::uint32_t ADD_CONFIGURATION = 1, CLEAR_CONFIGURATION = 2;

// The PCI bus number, or 3 when the record cannot be read.
double pciBus(ControllerAccess& access)
{
    unsigned char record[records::qx_pci_info::SIZE] = {};
    const int status = access.table().getPCIInfo(access.controllerId(), record, access.server(), access.session());
    if (status != 0) {
        utils::formatted_log_t(ERROR, access.table().getErrorDesc(status));
        return PCI_UNREAD;
    }
    return static_cast<double>(records::get(record, records::qx_pci_info::bus));
}

std::string idOf(const _QX_CTRL_INFO& info, const records::Field& field)
{
    return utils::Conversion::U16ToHexString(static_cast<unsigned short>(records::get(&info, field)));
}

}  // namespace

Status itControllerDiagnostics(const BasePlugin& plugin, const RestParams& params, const json::Object& request,
                               json::Object& response)
{
    ControllerAccess access(plugin, params, response);
    if (!access.readServerId() || !access.readControllerId() || !access.openServer()) return access.refusal();
    _QX_CTRL_INFO info = {};
    const int status = access.table().getControllerInfo(access.controllerId(), &info, access.server(), access.session());
    if (status != 0) return access.commandFailed(status, "CtrlPluginIT:getCtrlDiagInfo:getCtrlInfo:nRetValue:  %1% ");
    response["sasAddress"] = utils::Conversion::U64ToHexString(records::get(&info, ci::sasAddress));
    json::Object pci;
    pci["bus"] = pciBus(access);
    response["deviceId"] = idOf(info, ci::deviceId);
    recordjson::writeMembers(pci, &info, sizeof info, PCI);
    response["pci"] = std::move(pci);
    response["ctrlId"] = static_cast<double>(access.controllerId());

    std::string kind;
    if (!controllerKindText(&access.table(), access.controllerId(), access.server(), access.session(), kind)) {
        answers::resourceReservation(response);
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    }
    if (kind != "IR3") return http::HTTPCommand::HTTP_SUCCESS_OK;
    const http::RestApi target(http::RestApi::GET,
                               "/1.0/servers/" + access.serverId() + "/IR3/controller/gen7/" +
                                   access.controllerText() + "/diag",
                               false);
    return static_cast<Status>(plugin.executePluginWithResponse(&target, request, response));
}

Status irControllerDiagnostics(const BasePlugin& plugin, const RestParams& params, json::Object& response)
{
    ControllerAccess access(plugin, params, response);
    if (!access.readServerId() || !access.readControllerId()) return access.refusal();
    response["ctrlId"] = static_cast<double>(access.controllerId());
    if (!access.openServer()) return access.refusal();
    _COMMAND_HELPER_INFO& table = access.table();
    const std::uint32_t id = access.controllerId();
    _QX_CTRL_INFO info = {};
    const int status = table.getControllerInfo(id, &info, access.server(), access.session());
    if (status != 0) return access.commandFailed(status, "CtrlPluginIR::getCtrlDiagInfo:getCtrlInfo:nRetValue:  %1% ");

    const bool ir3 = records::get(&info, ci::maxLdsPerArray) == IR_MAX_LDS_PER_ARRAY;
    response["subType"] = ir3 ? "IR3" : "IT";
    response["sasAddress"] = utils::Conversion::U64ToHexString(records::get(&info, ci::sasAddress));
    response["busId"] = pciBus(access);
    response["deviceId"] = idOf(info, ci::deviceId);
    // The links' place in the answer is kept from here on.
    if (!response.Has("uri")) response["uri"] = "";

    json::Object summary;
    irStorageSummary(plugin, summary, table, id, access.serverId(), access.session());
    response["storage"] = summary.Has("storage") ? summary["storage"] : json::UnknownElement();
    json::Object metaData;
    metaData["size"] = static_cast<double>(records::get(&info, ci::ddfSize));
    metaData["unit"] = "MB";
    response["metaData"] = std::move(metaData);

    std::uint32_t allowed = 0;
    if (table.getConfigurationAllowedOptions(id, &allowed, access.server(), access.session()) != 0) allowed = 0;
    const bool full = fullAccess(plugin);
    json::Object permissions;
    permissions["addConfig"] = full && (allowed & ADD_CONFIGURATION) != 0;
    permissions["clearConfig"] = full && (allowed & CLEAR_CONFIGURATION) != 0;
    response["isConfigAllowed"] = std::move(permissions);
    response["ctrlInfo"] = irControllerRecord(info, table, id, access.server(), access.session());

    const std::string prefix = launcher::Preferences::get_instance()->get_uri_prefix();
    json::Object links;
    links["self"] = uris::controller(access.serverId(), access.controllerText());
    links["root"] = prefix + "/";
    response["uri"] = std::move(links);
    return answers::success(response);
}

}  // namespace hba
}  // namespace plugins
