// The QX controller's diagnostics dump: every section of its information
// record (interfaces, components and counts, capabilities, properties,
// limits and features) and the vital product data regions, written as
// the record holds them, one member table per section.

#include "libwebplugins/storage/ControllerPluginQX.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "libctlstore/LayerStatus.h"
#include "libctlstore/Records.h"
#include "libctlstore/SoftwareRaidProducts.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/DateTime.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/StringHelper.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/CommandLists.h"
#include "libwebplugins/kit/ControllerAccess.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/RecordJson.h"
#include "libwebplugins/storage/ControllerInfoQX.h"

namespace plugins {

using namespace plugins::routes;
namespace ci = records::qx_ctrl_info;
namespace ext = records::qx_ctrl_prop::ext;
namespace fc = records::qx_flash_component;
using namespace qxinfo;

// The handler below names its return type before its class scope is entered, so the nested Status
// of ControllerPluginQX would not be found there without this alias at namespace level.
typedef ControllerPluginQX::Status Status;

namespace {

// Decoder for the capability and status rows. It gives a JSON number and not a boolean, so a
// one-bit row reads 0 or 1, and a row cut two or four bits wide keeps its whole value, such as 0
// to 3 for maintenanceMode. Clients that test such a wider row must not compare it with 1 alone.
json::UnknownElement bitNumber(const void* record, const recordjson::Member& row, const recordjson::Context&)
{
    return json::Number(static_cast<double>(records::get(record, row.field)));
}

// The address goes out as hexadecimal text because a JSON number is held here as a double, which
// is exact only up to 2 to the power of 53. A full 64-bit address written as a number would lose
// its lowest digits.
json::UnknownElement hex64(const void* record, const recordjson::Member& row, const recordjson::Context&)
{
    return json::String(utils::Conversion::U64ToHexString(records::get(record, row.field)));
}

// The code is an index into LINK_SPEEDS. It is unsigned, so the one comparison with the table's
// length covers the whole range, and a code past the end gives nullptr. The length is taken with
// sizeof, which holds only while LINK_SPEEDS is visible as an array and not as a pointer.
const char* generationText(std::uint64_t code)
{
    return code < sizeof LINK_SPEEDS / sizeof LINK_SPEEDS[0] ? LINK_SPEEDS[code] : nullptr;
}

// Precondition: generationText must know the code, because its result is handed on without a null
// check. writeSpeedRows asks that question first, so tables that use this decoder have to be
// written through it and not through recordjson::writeMembers.
json::UnknownElement generation(const void* record, const recordjson::Member& row, const recordjson::Context&)
{
    return json::String(generationText(records::get(record, row.field)));
}

// The codes 1, 2, 4 and 8 are single bits and not consecutive indexes, so this cannot share the
// table lookup of generationText. Code 4 gives "8GT", while 3 or 5 gives nullptr and the row is
// dropped. Code 0 has the name "UNKNOWN", so its row is still written.
const char* transferRateText(std::uint64_t code)
{
    switch (code) {
    case 0: return "UNKNOWN";
    case 1: return "2.5GT";
    case 2: return "5GT";
    case 4: return "8GT";
    case 8: return "16GT";
    default: return nullptr;
    }
}

// It has the same precondition as generation: a code that transferRateText does not name would
// pass a null pointer on, so rows with this decoder belong in tables written by writeSpeedRows.
json::UnknownElement transferRate(const void* record, const recordjson::Member& row, const recordjson::Context&)
{
    return json::String(transferRateText(records::get(record, row.field)));
}

// Rows whose code names no speed are left out.
void writeSpeedRows(json::Object& out, const _QX_CTRL_INFO& info, const recordjson::Member* rows, std::size_t count)
{
    // A row is recognised by the address of its decoder, and the matching text function is asked
    // whether the code has a name before the decoder runs. Rows with any other decoder count as
    // named and are always written. A new decoder that can yield no text needs its own branch in
    // this test, or its null result would reach json::String.
    for (std::size_t i = 0; i < count; ++i) {
        const recordjson::Member& row = rows[i];
        const std::uint64_t code = records::get(&info, row.field);
        const bool named = row.decoding.decode == &transferRate ? transferRateText(code) != nullptr
                           : row.decoding.decode == &generation ? generationText(code) != nullptr
                                                                : true;
        // A dropped row leaves its key out altogether, with no null or empty text in its place.
        // With pciLinkSpeed of the device interface at code 3, for example, the client sees no
        // pciLinkSpeed member, while portCount beside it is still written.
        if (named) out[row.key] = row.decoding.decode(&info, row, recordjson::Context());
    }
}

// Takes the row count from the array's type, so a row added to a table is picked up with no count
// to maintain. It accepts real arrays only; a table that is already a pointer has to go through
// the overload with the explicit count.
template <std::size_t N>
void writeSpeedRows(json::Object& out, const _QX_CTRL_INFO& info, const recordjson::Member (&rows)[N])
{
    writeSpeedRows(out, info, rows, N);
}

// The cast narrows the record's 64-bit read to the 16 bits the converter is called with. That
// loses nothing for 16-bit identifiers, but a wider field given to this decoder would silently
// lose its upper bits.
json::UnknownElement hex16Text(const void* record, const recordjson::Member& row, const recordjson::Context&)
{
    return json::String(utils::Conversion::U16ToHexString(static_cast<unsigned short>(records::get(record, row.field))));
}

// As in the tables that follow, a row joins the JSON key, the place of the value in the record and
// the decoder that turns it into JSON. The key is what clients read, so it must stay even where
// the record's field has another name, as controllerId has here with pciControllerId.
const recordjson::Member DIAG_PCI_IDENTITY[] = {
    {"vendorId", ci::vendorId, hex16Text},
    {"deviceId", ci::deviceId, hex16Text},
    {"subVendorId", ci::subVendorId, hex16Text},
    {"subDeviceId", ci::subDeviceId, hex16Text},
    {"controllerId", ci::pciControllerId, recordjson::number},
    {"chipRevision", ci::revision, recordjson::packedText},
};
// The first five rows each cut one bit from the same field: the arguments of records::bits are the
// field, the first bit counted from the lowest, the width and a name. A hostInterface of 0x0A has
// bits 1 and 3 set, so pcie and sas_3G read 1 and pcix, iSCSI and sriov read 0.
const recordjson::Member DIAG_HOST_INTERFACE[] = {
    {"pcix", records::bits(ci::hostInterface, 0, 1, "pcix"), bitNumber},
    {"pcie", records::bits(ci::hostInterface, 1, 1, "pcie"), bitNumber},
    {"iSCSI", records::bits(ci::hostInterface, 2, 1, "iSCSI"), bitNumber},
    {"sas_3G", records::bits(ci::hostInterface, 3, 1, "sas3G"), bitNumber},
    {"sriov", records::bits(ci::hostInterface, 4, 1, "sriov"), bitNumber},
    {"maxLinkSpeed", ci::maxLinkSpeed, generation},
    {"pciLinkSpeed", ci::pciLinkSpeed, generation},
    {"portCount", ci::hostPortCount, recordjson::number},
    {"portAddr", ci::sasAddress, hex64},
};
// The two speed rows use different codings. maxLinkSpeed is an index for generation, while
// pciLinkSpeed is a single-bit code for transferRate, although the host table decodes its own
// pciLinkSpeed with generation. Code 4 therefore means "8GT" here but entry 4 of LINK_SPEEDS
// there, so the rows must not be copied between the tables.
const recordjson::Member DIAG_DEVICE_INTERFACE[] = {
    {"spi", records::bits(ci::deviceInterface, 0, 1, "spi"), bitNumber},
    {"sas_3G", records::bits(ci::deviceInterface, 1, 1, "sas3G"), bitNumber},
    {"sata_1_5G", records::bits(ci::deviceInterface, 2, 1, "sata1_5G"), bitNumber},
    {"sata_3G", records::bits(ci::deviceInterface, 3, 1, "sata3G"), bitNumber},
    {"sas_6G", records::bits(ci::deviceInterface, 4, 1, "sas6G"), bitNumber},
    {"sas_12G", records::bits(ci::deviceInterface, 5, 1, "sas12G"), bitNumber},
    {"sata_6G", records::bits(ci::deviceInterface, 6, 1, "sata6G"), bitNumber},
    {"sas_22.5G", records::bits(ci::deviceInterface, 7, 1, "sas22_5G"), bitNumber},
    {"type", ci::deviceInterfaceType, recordjson::number},
    {"maxLinkSpeed", ci::deviceMaxLinkSpeed, generation},
    {"pciLinkSpeed", ci::devicePciLinkSpeed, transferRate},
    {"portCount", ci::devicePortCount, recordjson::number},
    {"portAddr", ci::devicePortAddress, hex64},
};

// These rows are written straight into ctrlInfo and share its keys with the other top-level
// tables, so a key may be used only once among them. Mind the names: maxLDs is read from
// maxLdsPerArray, while the key maxLdsPerArray in DIAG_LIMITS_AND_SIZES is read from
// maxLdsPerDriveGroup.
const recordjson::Member DIAG_LIMITS[] = {
    {"maxArms", ci::maxPdsPerArray, recordjson::number},
    {"maxSpans", ci::maxSpans, recordjson::number},
    {"maxArrays", ci::maxArrays, recordjson::number},
    {"maxLDs", ci::maxLdsPerArray, recordjson::number},
};
// The rows use presence fields the record's layout already defines, with no bits cut here. Some of
// the same fields steer other parts of the answer: energyPackPresent and alarmPresent in
// getControllerDiagInfo, and expanderPresent, which decides whether an expander firmware version
// is written. Using one field for both keeps the answers in agreement.
const recordjson::Member DIAG_HARDWARE_PRESENT[] = {
    {"energypack", ci::energyPackPresent, bitNumber},
    {"alarm", ci::alarmPresent, bitNumber},
    {"nvram", ci::nvramPresent, bitNumber},
    {"uart", ci::uartPresent, bitNumber},
    {"memory", ci::memoryPresent, bitNumber},
    {"FLASH", ci::flashPresent, bitNumber},
    {"tPM", ci::tpmPresent, bitNumber},
    {"expander", ci::expanderPresent, bitNumber},
    {"ROC-TEMPSENSOR", ci::rocTempSensorPresent, bitNumber},
    {"tempSensorCtrl", ci::tempSensorPresent, bitNumber},
    {"ssmSupport", ci::ssmPresent, bitNumber},
    {"powerMonitor", ci::powerMonitorPresent, bitNumber},
    {"upgradableCPLD", ci::upgradableCpldPresent, bitNumber},
    {"upgradablePSOC", ci::upgradablePsocPresent, bitNumber},
};
// The three size rows do not share a unit: nvramSize is given in KB, memorySize and flashSize in
// MB. A client must look at the unit before it compares or adds them, and a row moved or copied
// here has to keep the unit that belongs to its field.
const recordjson::Member DIAG_COMMAND_LIMITS_AND_COUNTS[] = {
    {"maxConcurrentCmds", ci::maxConcurrentCmds, recordjson::number},
    {"maxSGECount", ci::maxSgeCount, recordjson::number},
    {"maxRequestSize", ci::maxRequestSize, recordjson::number},
    {"ldPresentCount", ci::ldPresentCount, recordjson::number},
    {"ldDegradedCount", ci::ldDegradedCount, recordjson::number},
    {"ldOfflineCount", ci::ldOfflineCount, recordjson::number},
    {"pdPresentCount", ci::pdPresentCount, recordjson::number},
    {"pdDiskPresentCount", ci::pdDiskPresentCount, recordjson::number},
    {"pdDiskPredFailureCount", ci::pdDiskPredFailureCount, recordjson::number},
    {"pdDiskFailedCount", ci::pdDiskFailedCount, recordjson::number},
    {"nvramSize", ci::nvramSize, recordjson::withUnit("KB")},
    {"memorySize", ci::memorySize, recordjson::withUnit("MB")},
    {"flashSize", ci::flashSize, recordjson::withUnit("MB")},
    {"memCorrectableErrorCount", ci::memCorrectableErrors, recordjson::number},
    {"memUnCorrectableErrorCount", ci::memUncorrectableErrors, recordjson::number},
    {"maxHANodes", ci::clusterNodes, recordjson::number},
    {"clusterPermitted", ci::clusterNodes, recordjson::number},
    {"clusterActive", ci::clusterActive, recordjson::number},
    {"maxStripsPerIo", ci::maxStripsPerIo, recordjson::number},
};

// 1 when the bit is clear: the one capability the record keeps inverted.
json::UnknownElement bitClearNumber(const void* record, const recordjson::Member& row, const recordjson::Context&)
{
    // The test is on the whole field, so for a row wider than one bit the result would be 1 only
    // when all of its bits are clear.
    return json::Number(records::get(record, row.field) == 0 ? 1.0 : 0.0);
}

// The levels are spread over three fields. A raidLevels of 0x27 has bits 0, 1, 2 and 5 set and so
// reports levels 0, 1, 5 and 10. For raidLevel_00 a set bit 1 of raidLevels2 gives 0, the same
// reading writeDiagLimitsAndFeatures applies before it writes drive counts for that level. The bit
// positions of 1E, 6, 60 and the two RLQ0 levels are repeated in RAID_LEVEL_GATE_BITS and have to
// match it.
const recordjson::Member DIAG_RAID_LEVELS[] = {
    {"raidLevel_0", records::bits(ci::raidLevels, 0, 1, "raidLevel_0"), bitNumber},
    {"raidLevel_1", records::bits(ci::raidLevels, 1, 1, "raidLevel_1"), bitNumber},
    {"raidLevel_5", records::bits(ci::raidLevels, 2, 1, "raidLevel_5"), bitNumber},
    {"raidLevel_1E", records::bits(ci::raidLevels, 3, 1, "raidLevel_1E"), bitNumber},
    {"raidLevel_6", records::bits(ci::raidLevels, 4, 1, "raidLevel_6"), bitNumber},
    {"raidLevel_10", records::bits(ci::raidLevels, 5, 1, "raidLevel_10"), bitNumber},
    {"raidLevel_50", records::bits(ci::raidLevels, 6, 1, "raidLevel_50"), bitNumber},
    {"raidLevel_60", records::bits(ci::raidLevels, 7, 1, "raidLevel_60"), bitNumber},
    {"sRL_03", records::bits(ci::raidLevels2, 0, 1, "sRL_03"), bitNumber},
    {"raidLevel_00", records::bits(ci::raidLevels2, 1, 1, "raidLevel_00"), bitClearNumber},
    {"raidLevel_1E_RLQ0", records::bits(ci::raidLevels2, 2, 1, "raidLevel_1E_RLQ0"), bitNumber},
    {"raidLevel_1E0_RLQ0", records::bits(ci::raidLevels2, 3, 1, "raidLevel_1E0_RLQ0"), bitNumber},
    {"sSCraidLevel_0_unsupported", records::bits(ci::raidLevels2, 4, 1, "sSCraidLevel_0_unsupported"), bitNumber},
    {"sSCraidLevel_1", records::bits(ci::raidLevels2, 5, 1, "sSCraidLevel_1"), bitNumber},
    {"sSCraidLevel_5", records::bits(ci::raidLevels2, 6, 1, "sSCraidLevel_5"), bitNumber},
    {"sSCraidLevel_1E", records::bits(ci::raidLevels2, 7, 1, "sSCraidLevel_1E"), bitNumber},
    {"sSCraidLevel_1E_EC", records::bits(ci::raidLevels3, 0, 1, "sSCraidLevel_1E_EC"), bitNumber},
};
// Four fields of eight bits feed this table, in the order 0a, the one without a suffix, 0b and 1.
// With adapterOperations0b at 0x44, bits 2 and 6 are set, so supportMoreThan8Phys and
// supportAllowedOps read 1 and the other six rows of that field read 0. Bit 7 of
// adapterOperations1 has no row and so does not show in the dump.
const recordjson::Member DIAG_ADAPTER_OPERATIONS[] = {
    {"rebuildRate", records::bits(ci::adapterOperations0a, 0, 1, "rebuildRate"), bitNumber},
    {"ccRate", records::bits(ci::adapterOperations0a, 1, 1, "ccRate"), bitNumber},
    {"bgiRate", records::bits(ci::adapterOperations0a, 2, 1, "bgiRate"), bitNumber},
    {"reconRate", records::bits(ci::adapterOperations0a, 3, 1, "reconRate"), bitNumber},
    {"patrolRate", records::bits(ci::adapterOperations0a, 4, 1, "patrolRate"), bitNumber},
    {"alarmControl", records::bits(ci::adapterOperations0a, 5, 1, "alarmControl"), bitNumber},
    {"clusterSupported", records::bits(ci::adapterOperations0a, 6, 1, "clusterSupported"), bitNumber},
    {"energypack", records::bits(ci::adapterOperations0a, 7, 1, "energypack"), bitNumber},
    {"spanningAllowed", records::bits(ci::adapterOperations, 0, 1, "spanningAllowed"), bitNumber},
    {"dedicatedHotSpares", records::bits(ci::adapterOperations, 1, 1, "dedicatedHotSpares"), bitNumber},
    {"revertibleHotSpare", records::bits(ci::adapterOperations, 2, 1, "revertibleHotSpare"), bitNumber},
    {"foreignConfigImport", records::bits(ci::adapterOperations, 3, 1, "foreignConfigImport"), bitNumber},
    {"selfDiagnostic", records::bits(ci::adapterOperations, 4, 1, "selfDiagnostic"), bitNumber},
    {"allowMixedRedundancyOnArray", records::bits(ci::adapterOperations, 5, 1, "allowMixedRedundancyOnArray"), bitNumber},
    {"globalHotSpares", records::bits(ci::adapterOperations, 6, 1, "globalHotSpares"), bitNumber},
    {"denySCSIPassthrough", records::bits(ci::adapterOperations, 7, 1, "denySCSIPassthrough"), bitNumber},
    {"denySMPPassthrough", records::bits(ci::adapterOperations0b, 0, 1, "denySMPPassthrough"), bitNumber},
    {"denySTPPassthrough", records::bits(ci::adapterOperations0b, 1, 1, "denySTPPassthrough"), bitNumber},
    {"supportMoreThan8Phys", records::bits(ci::adapterOperations0b, 2, 1, "supportMoreThan8Phys"), bitNumber},
    {"fwAndEventTimeInGMT", records::bits(ci::adapterOperations0b, 3, 1, "fwAndEventTimeInGMT"), bitNumber},
    {"supportEnhForeignImport", records::bits(ci::adapterOperations0b, 4, 1, "supportEnhForeignImport"), bitNumber},
    {"supportEnclEnumeration", records::bits(ci::adapterOperations0b, 5, 1, "supportEnclEnumeration"), bitNumber},
    {"supportAllowedOps", records::bits(ci::adapterOperations0b, 6, 1, "supportAllowedOps"), bitNumber},
    {"abortConsistencyCheckOnError", records::bits(ci::adapterOperations0b, 7, 1, "abortConsistencyCheckOnError"), bitNumber},
    {"supportMultipath", records::bits(ci::adapterOperations1, 0, 1, "supportMultipath"), bitNumber},
    {"supportOddEveninRAID1E", records::bits(ci::adapterOperations1, 1, 1, "supportOddEveninRAID1E"), bitNumber},
    {"supportSecurity", records::bits(ci::adapterOperations1, 2, 1, "supportSecurity"), bitNumber},
    {"supportConfigPageModel", records::bits(ci::adapterOperations1, 3, 1, "supportConfigPageModel"), bitNumber},
    {"supportOCEwithNoDriveAddition", records::bits(ci::adapterOperations1, 4, 1, "supportOCEwithNoDriveAddition"), bitNumber},
    {"supportEKM", records::bits(ci::adapterOperations1, 5, 1, "supportEKM"), bitNumber},
    {"supportSnapshot", records::bits(ci::adapterOperations1, 6, 1, "supportSnapshot"), bitNumber},
};
// The field without a number, ldOperations, comes after ldOperations1 in this table and before
// ldOperations3, of which two bits are reported. Rows whose key begins with deny or disallow carry
// the bit as it stands, so 1 means the operation is refused. denyLocate is also a key of the drive
// operations; the two stay apart because each table is written into an object of its own.
const recordjson::Member DIAG_LD_OPERATIONS[] = {
    {"readPolicy", records::bits(ci::ldOperations0, 0, 1, "readPolicy"), bitNumber},
    {"writePolicy", records::bits(ci::ldOperations0, 1, 1, "writePolicy"), bitNumber},
    {"ioPolicy", records::bits(ci::ldOperations0, 2, 1, "ioPolicy"), bitNumber},
    {"accessPolicy", records::bits(ci::ldOperations0, 3, 1, "accessPolicy"), bitNumber},
    {"diskCachePolicy", records::bits(ci::ldOperations0, 4, 1, "diskCachePolicy"), bitNumber},
    {"reconstruction", records::bits(ci::ldOperations0, 5, 1, "reconstruction"), bitNumber},
    {"denyLocate", records::bits(ci::ldOperations0, 6, 1, "denyLocate"), bitNumber},
    {"denyCC", records::bits(ci::ldOperations0, 7, 1, "denyCC"), bitNumber},
    {"allowCtrlEncryption", records::bits(ci::ldOperations1, 0, 1, "allowCtrlEncryption"), bitNumber},
    {"ldbbm", records::bits(ci::ldOperations1, 1, 1, "ldbbm"), bitNumber},
    {"supportSwiftlane", records::bits(ci::ldOperations1, 2, 1, "supportSwiftlane"), bitNumber},
    {"performanceMetrics", records::bits(ci::ldOperations1, 3, 1, "performanceMetrics"), bitNumber},
    {"supportPowerSavings", records::bits(ci::ldOperations1, 4, 1, "supportPowerSavings"), bitNumber},
    {"supportPSMaxWithCache", records::bits(ci::ldOperations1, 5, 1, "supportPSMaxWithCache"), bitNumber},
    {"supportBreakMirror", records::bits(ci::ldOperations1, 6, 1, "supportBreakMirror"), bitNumber},
    {"supportSSCWriteBack", records::bits(ci::ldOperations1, 7, 1, "supportSSCWriteBack"), bitNumber},
    {"supportSSCAssociation", records::bits(ci::ldOperations, 0, 1, "supportSSCAssociation"), bitNumber},
    {"supportSSCBoost", records::bits(ci::ldOperations, 1, 1, "supportSSCBoost"), bitNumber},
    {"supportSwiftlaneWB", records::bits(ci::ldOperations, 2, 1, "supportSwiftlaneWB"), bitNumber},
    {"supportAutoLockRecovery", records::bits(ci::ldOperations, 3, 1, "supportAutoLockRecovery"), bitNumber},
    {"supportScsiUnmap", records::bits(ci::ldOperations, 4, 1, "supportScsiUnmap"), bitNumber},
    {"supportHide", records::bits(ci::ldOperations, 5, 1, "supportHide"), bitNumber},
    {"supportAtomicity", records::bits(ci::ldOperations, 6, 1, "supportAtomicity"), bitNumber},
    {"supportT10Atomicity", records::bits(ci::ldOperations, 7, 1, "supportT10Atomicity"), bitNumber},
    {"disallowPropChange", records::bits(ci::ldOperations3, 0, 1, "disallowPropChange"), bitNumber},
    {"supportExtLDAllowedOps", records::bits(ci::ldOperations3, 1, 1, "supportExtLDAllowedOps"), bitNumber},
};
// Both bounds go out as the record's plain numbers, without a unit beside them, unlike the size
// rows that use withUnit.
const recordjson::Member DIAG_STRIPE_SIZES[] = {
    {"min", ci::stripeSizeMin, recordjson::number},
    {"max", ci::stripeSizeMax, recordjson::number},
};
// Most rows cut their bit here, but crypto erase, sanitize and extended sanitize use fields the
// record's layout defines by name. If one of those positions changes, it has to change in the
// layout and not in this table. The gaps in the bit numbers of pdOperations2 and pdOperations3 are
// bits this table does not cut itself.
const recordjson::Member DIAG_PD_OPERATIONS[] = {
    {"forceOnline", records::bits(ci::pdOperations0, 0, 1, "forceOnline"), bitNumber},
    {"forceOffline", records::bits(ci::pdOperations0, 1, 1, "forceOffline"), bitNumber},
    {"forceRebuild", records::bits(ci::pdOperations0, 2, 1, "forceRebuild"), bitNumber},
    {"denyForceFailed", records::bits(ci::pdOperations0, 3, 1, "denyForceFailed"), bitNumber},
    {"denyForceGoodBad", records::bits(ci::pdOperations0, 4, 1, "denyForceGoodBad"), bitNumber},
    {"denyMissingReplace", records::bits(ci::pdOperations0, 5, 1, "denyMissingReplace"), bitNumber},
    {"denyClear", records::bits(ci::pdOperations0, 6, 1, "denyClear"), bitNumber},
    {"denyLocate", records::bits(ci::pdOperations0, 7, 1, "denyLocate"), bitNumber},
    {"supportPowerState", records::bits(ci::pdOperations, 0, 1, "supportPowerState"), bitNumber},
    {"setPowerStateForCfg", records::bits(ci::pdOperations, 1, 1, "setPowerStateForCfg"), bitNumber},
    {"supportT10PowerState", records::bits(ci::pdOperations, 2, 1, "supportT10PowerState"), bitNumber},
    {"supportTemperature", records::bits(ci::pdOperations, 3, 1, "supportTemperature"), bitNumber},
    {"supportSS3PassVerify", records::bits(ci::pdOperations, 4, 1, "supportSS3PassVerify"), bitNumber},
    {"supportWCE", records::bits(ci::pdOperations, 5, 1, "supportWCE"), bitNumber},
    {"supportNCQ", records::bits(ci::pdOperations, 6, 1, "supportNCQ"), bitNumber},
    {"supportDegradedMedia", records::bits(ci::pdOperations2, 0, 1, "supportDegradedMedia"), bitNumber},
    {"supportParallelPDFwUpdate", records::bits(ci::pdOperations2, 1, 1, "supportParallelPDFwUpdate"), bitNumber},
    {"supportCryptoErase", ci::supportCryptoErase, bitNumber},
    {"supportSanitize", ci::supportSanitize, bitNumber},
    {"supportWearGauge", records::bits(ci::pdOperations2, 4, 1, "supportWearGauge"), bitNumber},
    {"supportPreviousOperationStatus", records::bits(ci::pdOperations2, 5, 1, "supportPreviousOperationStatus"), bitNumber},
    {"supportExtendedSanitize", ci::supportSanitizeExt, bitNumber},
    {"supportThirdPartyLockStatus", records::bits(ci::pdOperations3, 2, 1, "supportThirdPartyLockStatus"), bitNumber},
};
// Seven rows cut pdGrouping and one uses the named field allowSSDMixInLD, which stands where bit 5
// is left out of the sequence. A pdGrouping of 0x0B has bits 0, 1 and 3 set: SAS and SATA are both
// supported and may be mixed in a logical drive, while allowMixInEnclosure reads 0.
const recordjson::Member DIAG_PD_MIX[] = {
    {"ctrlSupportsSAS", records::bits(ci::pdGrouping, 0, 1, "ctrlSupportsSAS"), bitNumber},
    {"ctrlSupportsSATA", records::bits(ci::pdGrouping, 1, 1, "ctrlSupportsSATA"), bitNumber},
    {"allowMixInEnclosure", records::bits(ci::pdGrouping, 2, 1, "allowMixInEnclosure"), bitNumber},
    {"allowMixInLD", records::bits(ci::pdGrouping, 3, 1, "allowMixInLD"), bitNumber},
    {"allowSataInCluster", records::bits(ci::pdGrouping, 4, 1, "allowSataInCluster"), bitNumber},
    {"allowSSDMixInLD", ci::allowSSDMixInLD, bitNumber},
    {"allowMixSSDHDDInLD", records::bits(ci::pdGrouping, 6, 1, "allowMixSSDHDDInLD"), bitNumber},
    {"allowMixSSMandSFMinLD", records::bits(ci::pdGrouping, 7, 1, "allowMixSSMandSFMinLD"), bitNumber},
};
// Two rows are two bits wide, so the positions after them move on by two. An adapterStatus2 of
// 0x58 gives maintenanceMode 3 from bits 3 and 4, fwFlashDeviceStatus 2 from bits 5 and 6, and
// systemResetRequired 0 from bit 7. Bit 0 of that field has no row here.
const recordjson::Member DIAG_ADAPTER_STATUS[] = {
    {"supportPdFwDownload", records::bits(ci::securityState, 0, 1, "supportPdFwDownload"), bitNumber},
    {"lockKeyAssigned", records::bits(ci::securityState, 1, 1, "lockKeyAssigned"), bitNumber},
    {"lockKeyFailed", records::bits(ci::securityState, 2, 1, "lockKeyFailed"), bitNumber},
    {"lockKeyNotBackedup", records::bits(ci::securityState, 3, 1, "lockKeyNotBackedup"), bitNumber},
    {"biosNotDetected", records::bits(ci::securityState, 4, 1, "biosNotDetected"), bitNumber},
    {"cacheIsPinned", records::bits(ci::securityState, 5, 1, "cacheIsPinned"), bitNumber},
    {"lockKeyRebootRequired", records::bits(ci::securityState, 6, 1, "lockKeyRebootRequired"), bitNumber},
    {"rollbackInProgress", records::bits(ci::securityState, 7, 1, "rollbackInProgress"), bitNumber},
    {"sSCPolicyWB", records::bits(ci::adapterStatus2, 1, 1, "sSCPolicyWB"), bitNumber},
    {"safeModeBoot", records::bits(ci::adapterStatus2, 2, 1, "safeModeBoot"), bitNumber},
    {"maintenanceMode", records::bits(ci::adapterStatus2, 3, 2, "maintenanceMode"), bitNumber},
    {"fwFlashDeviceStatus", records::bits(ci::adapterStatus2, 5, 2, "fwFlashDeviceStatus"), bitNumber},
    {"systemResetRequired", records::bits(ci::adapterStatus2, 7, 1, "systemResetRequired"), bitNumber},
};
const recordjson::Member DIAG_API_VERSIONS[] = {
    {"qxAPIVersion", ci::apiVersion, recordjson::number},
    {"qxAPIFwdCompatibility", ci::apiFwdCompatibility, recordjson::number},
    {"qxAPIBkwdCompatibility", ci::apiBkwdCompatibility, recordjson::number},
};
// writeDiagProperties writes this table first, then the nested onOffProperties, then the middle
// table, the tuners and the tail, all into the one ctrlProp object. Keys must therefore differ
// across the three property tables. Where a value has a unit, the key carries it, as InSec, TimeUs
// or InMin, so a row's key and its field have to change together.
const recordjson::Member DIAG_PROPERTIES_HEAD[] = {
    {"sequenceNumber", ci::propSequenceNumber, recordjson::number},
    {"predFailPollIntervalInSec", ci::predFailPollInterval, recordjson::number},
    {"intThrottleCount", ci::intThrottleCount, recordjson::number},
    {"intThrottleTimeUs", ci::intThrottleTime, recordjson::number},
    {"rebuildRate", ci::rebuildRate, recordjson::number},
    {"patrolReadRate", ci::patrolReadRate, recordjson::number},
    {"bgiRate", ci::bgiRate, recordjson::number},
    {"ccRate", ci::ccRate, recordjson::number},
    {"reconRate", ci::reconRate, recordjson::number},
    {"cacheFlushIntervalInSec", ci::cacheFlushInterval, recordjson::number},
    {"spinupDriveCount", ci::spinupDriveCount, recordjson::number},
    {"spinupDelayDirectAttachedDriveInSec", ci::spinupDelay, recordjson::number},
    {"clusterEnable", ci::clusterEnable, recordjson::number},
    {"coercionMode", ci::coercionMode, recordjson::number},
    {"alarmEnable", ci::alarmEnable, recordjson::number},
    {"disableAutoRebuild", ci::disableAutoRebuild, recordjson::number},
    {"disableEnergyPackWarning", ci::disableBatteryWarning, recordjson::number},
    {"eccBucketSize", ci::eccBucketSize, recordjson::number},
    {"eccBucketLeakRateInMin", ci::eccBucketLeakRate, recordjson::number},
    {"restoreHotSpareOnInsertion", ci::restoreHotSpareOnInsertion, recordjson::number},
    {"exposeEnclosureDevices", ci::exposeEnclosureDevices, recordjson::number},
    {"maintainPdFailHistory", ci::maintainPdFailHistory, recordjson::number},
    {"disallowHostRequestReordering", ci::disallowHostReordering, recordjson::number},
    {"abortCCOnError", ci::abortCcOnError, recordjson::number},
    {"loadBalanceMode", ci::loadBalanceMode, recordjson::number},
    {"disableAutoDetectBackplane", ci::disableAutoDetectBackplane, recordjson::number},
    {"snapVDSpace", ci::snapVdSpace, recordjson::number},
};
const recordjson::Member DIAG_PROPERTIES_MIDDLE[] = {
    {"autoSnapVDSpace", ci::snapDumpState, recordjson::number},
    {"viewSpace", ci::snapDumpState, recordjson::number},
    {"spinDownTimeInMin", ci::spinDownTime, recordjson::number},
    {"defaultLdPSPolicy", ci::powerSavingPolicy, recordjson::number},
    {"disableLdPSIntervalInHours", ci::disableLdPsInterval, recordjson::number},
    {"disableLdPSTimeInMin", ci::disableLdPsTime, recordjson::number},
    {"spinupEnclDriveCount", ci::spinupEnclDriveCount, recordjson::number},
    {"spinupDelayEnclDriveInSec", ci::spinupEnclDelay, recordjson::number},
    {"defaultCtrlPowerPolicy", ci::defaultCtrlPowerPolicy, recordjson::number},
};
// VFQDMode is four bits wide and starts above the enabling bit. A sriovFlags of 0x0B gives
// sriovEnabled 1 and VFQDMode 5, which is 0x0B shifted right by one and masked to four bits. The
// key predFailDAIntervalInSec also appears in DIAG_EXTENDED_PROPERTIES, where it comes from
// another record and lands under prop, so neither overwrites the other.
const recordjson::Member DIAG_PROPERTIES_TAIL[] = {
    {"diskCacheSettingForSysPDs", ci::diskCacheSettingForSysPds, recordjson::number},
    {"pdDegradedMediaProperties", ci::pdDegradedMedia, recordjson::number},
    {"sriovEnabled", records::bits(ci::sriovFlags, 0, 1, "sriovEnabled"), bitNumber},
    {"VFQDMode", records::bits(ci::sriovFlags, 1, 4, "VFQDMode"), bitNumber},
    {"predFailDAIntervalInSec", ci::predFailDaInterval, recordjson::number},
};
// The settings that hold for each kind of controller, cut from four fields. The bits missing from
// onOff2 (bit 1) and onOff3 (bits 2, 3, 4 and 6) are in DIAG_ON_OFF_NOT_SOFTWARE_RAID, since they
// are reported conditionally. Bit 5 of onOff4 is in neither table. Rows beginning with disable
// carry the bit unchanged, so 1 there means switched off.
const recordjson::Member DIAG_ON_OFF[] = {
    {"copyBackDisabled", records::bits(ci::onOff, 0, 1, "copyBackDisabled"), bitNumber},
    {"sMARTerEnabled", records::bits(ci::onOff, 1, 1, "sMARTerEnabled"), bitNumber},
    {"prCorrectUnconfiguredAreas", records::bits(ci::onOff, 2, 1, "prCorrectUnconfiguredAreas"), bitNumber},
    {"useFdeOnly", records::bits(ci::onOff, 3, 1, "useFdeOnly"), bitNumber},
    {"disableNCQ", records::bits(ci::onOff, 4, 1, "disableNCQ"), bitNumber},
    {"sSDSMARTerEnabled", records::bits(ci::onOff, 5, 1, "sSDSMARTerEnabled"), bitNumber},
    {"sSDPatrolReadEnabled", records::bits(ci::onOff, 6, 1, "sSDPatrolReadEnabled"), bitNumber},
    {"enableSpinDownUnconfigured", records::bits(ci::onOff, 7, 1, "enableSpinDownUnconfigured"), bitNumber},
    {"autoEnhancedImport", records::bits(ci::onOff2, 0, 1, "autoEnhancedImport"), bitNumber},
    {"disableOnlineCtrlReset", records::bits(ci::onOff2, 2, 1, "disableOnlineCtrlReset"), bitNumber},
    {"allowBootWithPinnedCache", records::bits(ci::onOff2, 3, 1, "allowBootWithPinnedCache"), bitNumber},
    {"disableSpinDownHS", records::bits(ci::onOff2, 4, 1, "disableSpinDownHS"), bitNumber},
    {"enableJBOD", records::bits(ci::onOff2, 5, 1, "enableJBOD"), bitNumber},
    {"disableCacheBypass", records::bits(ci::onOff2, 6, 1, "disableCacheBypass"), bitNumber},
    {"useDiskActivityForLocate", records::bits(ci::onOff2, 7, 1, "useDiskActivityForLocate"), bitNumber},
    {"enablePI", records::bits(ci::onOff3, 0, 1, "enablePI"), bitNumber},
    {"preventPIImport", records::bits(ci::onOff3, 1, 1, "preventPIImport"), bitNumber},
    {"forceSGPIOForQuadOnly", records::bits(ci::onOff3, 5, 1, "forceSGPIOForQuadOnly"), bitNumber},
    {"failPDOnSMARTErr", records::bits(ci::onOff3, 7, 1, "failPDOnSMARTErr"), bitNumber},
    {"enableWriteVerifyDuringCacheFlush", records::bits(ci::onOff4, 0, 1, "enableWriteVerifyDuringCacheFlush"), bitNumber},
    {"disableImmediateIO", records::bits(ci::onOff4, 1, 1, "disableImmediateIO"), bitNumber},
    {"disableT10RebuildAssist", records::bits(ci::onOff4, 2, 1, "disableT10RebuildAssist"), bitNumber},
    {"ignore64ldRestriction", records::bits(ci::onOff4, 3, 1, "ignore64ldRestriction"), bitNumber},
    {"enableSwZone", records::bits(ci::onOff4, 4, 1, "enableSwZone"), bitNumber},
    {"driveActivityLED", records::bits(ci::onOff4, 6, 1, "driveActivityLED"), bitNumber},
    {"disableSESMonitoring", records::bits(ci::onOff4, 7, 1, "disableSESMonitoring"), bitNumber},
};
// writeDiagProperties writes these rows only when isSWRController denies the record. For a
// software RAID controller the five keys are absent, which a client can tell apart from a setting
// that is present and 0. Moving a row to DIAG_ON_OFF would lose that distinction.
const recordjson::Member DIAG_ON_OFF_NOT_SOFTWARE_RAID[] = {
    {"useEmergencySparesOnSMARTError", records::bits(ci::onOff3, 4, 1, "useEmergencySparesOnSMARTError"), bitNumber},
    {"enableSecretKeyControl", records::bits(ci::onOff2, 1, 1, "enableSecretKeyControl"), bitNumber},
    {"enableConfigAutoBalance", records::bits(ci::onOff3, 6, 1, "enableConfigAutoBalance"), bitNumber},
    {"useGlobalSparesForEmergency", records::bits(ci::onOff3, 2, 1, "useGlobalSparesForEmergency"), bitNumber},
    {"useUnconfigureForEmergency", records::bits(ci::onOff3, 3, 1, "useUnconfigureForEmergency"), bitNumber},
};
// All eight bits of snapDumpState, written for software RAID controllers too, after the
// conditional rows. A value of 0x11 has bits 0 and 4 set, so enableLargeIOSupport and
// enableSnapDump read 1 and the remaining six read 0.
const recordjson::Member DIAG_ON_OFF_TAIL[] = {
    {"enableLargeIOSupport", records::bits(ci::snapDumpState, 0, 1, "enableLargeIOSupport"), bitNumber},
    {"enableLargeQD", records::bits(ci::snapDumpState, 1, 1, "enableLargeQD"), bitNumber},
    {"SESAssociationTypeInMultiPathConfig", records::bits(ci::snapDumpState, 2, 1, "SESAssociationTypeInMultiPathConfig"), bitNumber},
    {"activeFWImageSelect", records::bits(ci::snapDumpState, 3, 1, "activeFWImageSelect"), bitNumber},
    {"enableSnapDump", records::bits(ci::snapDumpState, 4, 1, "enableSnapDump"), bitNumber},
    {"disableScsiUnmap", records::bits(ci::snapDumpState, 5, 1, "disableScsiUnmap"), bitNumber},
    {"enableFwDevOrder", records::bits(ci::snapDumpState, 6, 1, "enableFwDevOrder"), bitNumber},
    {"parityReadCacheBypass", records::bits(ci::snapDumpState, 7, 1, "parityReadCacheBypass"), bitNumber},
};

// activePassive takes bits 1 and 2 of adapterOperations2b, so the next row starts at bit 3. A
// value of 0x0D gives supportConfigAutoBalance 1, activePassive 2 and supportVCorDLC 1. In
// adapterOperations2a, bits 2 and 4 have no row, so a client learns nothing about them from the
// dump.
const recordjson::Member DIAG_ADAPTER_OPERATIONS_2[] = {
    {"supportPIcontroller", records::bits(ci::protectionOperations, 0, 1, "supportPIcontroller"), bitNumber},
    {"supportLdPIType1", records::bits(ci::protectionOperations, 1, 1, "supportLdPIType1"), bitNumber},
    {"supportLdPIType2", records::bits(ci::protectionOperations, 2, 1, "supportLdPIType2"), bitNumber},
    {"supportLdPIType3", records::bits(ci::protectionOperations, 3, 1, "supportLdPIType3"), bitNumber},
    {"supportLdBBMInfo", records::bits(ci::protectionOperations, 4, 1, "supportLdBBMInfo"), bitNumber},
    {"supportShieldState", records::bits(ci::protectionOperations, 5, 1, "supportShieldState"), bitNumber},
    {"blockSSDWriteCacheChange", records::bits(ci::protectionOperations, 6, 1, "blockSSDWriteCacheChange"), bitNumber},
    {"supportSuspendResumeBGops", records::bits(ci::protectionOperations, 7, 1, "supportSuspendResumeBGops"), bitNumber},
    {"supportEmergencySpares", records::bits(ci::adapterOperations2a, 0, 1, "supportEmergencySpares"), bitNumber},
    {"supportSetLinkSpeed", records::bits(ci::adapterOperations2a, 1, 1, "supportSetLinkSpeed"), bitNumber},
    {"supportJBOD", records::bits(ci::adapterOperations2a, 3, 1, "supportJBOD"), bitNumber},
    {"supportPerfTuning", records::bits(ci::adapterOperations2a, 5, 1, "supportPerfTuning"), bitNumber},
    {"supportSSDPatrolRead", records::bits(ci::adapterOperations2a, 6, 1, "supportSSDPatrolRead"), bitNumber},
    {"realTimeScheduler", records::bits(ci::adapterOperations2a, 7, 1, "realTimeScheduler"), bitNumber},
    {"supportResetNow", records::bits(ci::adapterOperations2, 0, 1, "supportResetNow"), bitNumber},
    {"supportEmulatedDrives", records::bits(ci::adapterOperations2, 1, 1, "supportEmulatedDrives"), bitNumber},
    {"headlessMode", records::bits(ci::adapterOperations2, 2, 1, "headlessMode"), bitNumber},
    {"dedicatedHotSparesLimited", records::bits(ci::adapterOperations2, 3, 1, "dedicatedHotSparesLimited"), bitNumber},
    {"supportUnevenSpans", records::bits(ci::adapterOperations2, 4, 1, "supportUnevenSpans"), bitNumber},
    {"supportPointInTimeProgress", records::bits(ci::adapterOperations2, 5, 1, "supportPointInTimeProgress"), bitNumber},
    {"supportDataLDonSSCArray", records::bits(ci::adapterOperations2, 6, 1, "supportDataLDonSSCArray"), bitNumber},
    {"mpio", records::bits(ci::adapterOperations2, 7, 1, "mpio"), bitNumber},
    {"supportConfigAutoBalance", records::bits(ci::adapterOperations2b, 0, 1, "supportConfigAutoBalance"), bitNumber},
    {"activePassive", records::bits(ci::adapterOperations2b, 1, 2, "activePassive"), bitNumber},
    {"supportVCorDLC", records::bits(ci::adapterOperations2b, 3, 1, "supportVCorDLC"), bitNumber},
    {"supportExtEnclDrvCount", records::bits(ci::adapterOperations2b, 4, 1, "supportExtEnclDrvCount"), bitNumber},
    {"supportMaintenanceMode", records::bits(ci::adapterOperations2b, 5, 1, "supportMaintenanceMode"), bitNumber},
    {"supportDiagResults", records::bits(ci::adapterOperations2b, 6, 1, "supportDiagResults"), bitNumber},
    {"supportPowerThrottle", records::bits(ci::adapterOperations2b, 7, 1, "supportPowerThrottle"), bitNumber},
};
// supportDisableImmediateIO is two bits wide and can read 0 to 3, which is why the row after it
// starts at bit 2. A client should test it for being other than 0 and not for being 1. Together
// the rows cover each bit of the four fields once, so there is no free bit here for a new row.
const recordjson::Member DIAG_ADAPTER_OPERATIONS_3[] = {
    {"supportDisableImmediateIO", records::bits(ci::adapterOperations3, 0, 2, "supportDisableImmediateIO"), bitNumber},
    {"supportT10RebuildAssist", records::bits(ci::adapterOperations3, 2, 1, "supportT10RebuildAssist"), bitNumber},
    {"supportPersonalityChange", records::bits(ci::adapterOperations3, 3, 1, "supportPersonalityChange"), bitNumber},
    {"supportThermalPollInterval", records::bits(ci::adapterOperations3, 4, 1, "supportThermalPollInterval"), bitNumber},
    {"supportMaxExtLDs", records::bits(ci::adapterOperations3, 5, 1, "supportMaxExtLDs"), bitNumber},
    {"supportCrashDump", records::bits(ci::adapterOperations3, 6, 1, "supportCrashDump"), bitNumber},
    {"supportSwZone", records::bits(ci::adapterOperations3, 7, 1, "supportSwZone"), bitNumber},
    {"supportDebugQueue", records::bits(ci::adapterOperations3b, 0, 1, "supportDebugQueue"), bitNumber},
    {"supportNVCacheErase", records::bits(ci::adapterOperations3b, 1, 1, "supportNVCacheErase"), bitNumber},
    {"supportForceTo512e", records::bits(ci::adapterOperations3b, 2, 1, "supportForceTo512e"), bitNumber},
    {"supportHOQRebuild", records::bits(ci::adapterOperations3b, 3, 1, "supportHOQRebuild"), bitNumber},
    {"supportAllowedOpsforDrvRemova", records::bits(ci::adapterOperations3b, 4, 1, "supportAllowedOpsforDrvRemova"), bitNumber},
    {"supportDrvActivityLEDSetting", records::bits(ci::adapterOperations3b, 5, 1, "supportDrvActivityLEDSetting"), bitNumber},
    {"supportNVDRAM", records::bits(ci::adapterOperations3b, 6, 1, "supportNVDRAM"), bitNumber},
    {"supportForceFlash", records::bits(ci::adapterOperations3b, 7, 1, "supportForceFlash"), bitNumber},
    {"supportDisableSESMonitoring", records::bits(ci::adapterOperations3c, 0, 1, "supportDisableSESMonitoring"), bitNumber},
    {"supportCacheBypassModes", records::bits(ci::adapterOperations3c, 1, 1, "supportCacheBypassModes"), bitNumber},
    {"supportSecurityonJBOD", records::bits(ci::adapterOperations3c, 2, 1, "supportSecurityonJBOD"), bitNumber},
    {"discardCacheDuringLDDelete", records::bits(ci::adapterOperations3c, 3, 1, "discardCacheDuringLDDelete"), bitNumber},
    {"supportTTYLogCompression", records::bits(ci::adapterOperations3c, 4, 1, "supportTTYLogCompression"), bitNumber},
    {"supportCPLDUpdate", records::bits(ci::adapterOperations3c, 5, 1, "supportCPLDUpdate"), bitNumber},
    {"supportDiskCacheSettingForSys", records::bits(ci::adapterOperations3c, 6, 1, "supportDiskCacheSettingForSys"), bitNumber},
    {"supportExtendedSSCSize", records::bits(ci::adapterOperations3c, 7, 1, "supportExtendedSSCSize"), bitNumber},
    {"supportCfgSeqNumForSysPDs", records::bits(ci::adapterOperations3d, 0, 1, "supportCfgSeqNumForSysPDs"), bitNumber},
    {"supportFWFlashDeviceStatus", records::bits(ci::adapterOperations3d, 1, 1, "supportFWFlashDeviceStatus"), bitNumber},
    {"supportMoreThan16Phys", records::bits(ci::adapterOperations3d, 2, 1, "supportMoreThan16Phys"), bitNumber},
    {"supportCacheFlushWriteVerify", records::bits(ci::adapterOperations3d, 3, 1, "supportCacheFlushWriteVerify"), bitNumber},
    {"supportLargeQD", records::bits(ci::adapterOperations3d, 4, 1, "supportLargeQD"), bitNumber},
    {"supportSRIOVOptions", records::bits(ci::adapterOperations3d, 5, 1, "supportSRIOVOptions"), bitNumber},
    {"supportLargeIO", records::bits(ci::adapterOperations3d, 6, 1, "supportLargeIO"), bitNumber},
    {"supportHostDebug", records::bits(ci::adapterOperations3d, 7, 1, "supportHostDebug"), bitNumber},
};
// Bit 1 of adapterOperations4 has no row; every other bit of the two fields is reported. All of
// these are support bits and say what the controller can do; the settings that are switched on are
// reported in ctrlProp.
const recordjson::Member DIAG_ADAPTER_OPERATIONS_4[] = {
    {"ctrlInfoExtSupported", records::bits(ci::adapterOperations4, 0, 1, "ctrlInfoExtSupported"), bitNumber},
    {"supportedEncAlgo", records::bits(ci::adapterOperations4, 2, 1, "supportedEncAlgo"), bitNumber},
    {"supportEncryptedMfc", records::bits(ci::adapterOperations4, 3, 1, "supportEncryptedMfc"), bitNumber},
    {"imageUploadSupported", records::bits(ci::adapterOperations4, 4, 1, "imageUploadSupported"), bitNumber},
    {"supportSESCtrlInMultipathCfg", records::bits(ci::adapterOperations4, 5, 1, "supportSESCtrlInMultipathCfg"), bitNumber},
    {"supportPdMapTargetId", records::bits(ci::adapterOperations4, 6, 1, "supportPdMapTargetId"), bitNumber},
    {"FWSwapsBBUVPDInfo", records::bits(ci::adapterOperations4, 7, 1, "FWSwapsBBUVPDInfo"), bitNumber},
    {"supportSSCrev3", records::bits(ci::adapterOperations4b, 0, 1, "supportSSCrev3"), bitNumber},
    {"supportDualFWUpdate", records::bits(ci::adapterOperations4b, 1, 1, "supportDualFWUpdate"), bitNumber},
    {"supportHostInfo", records::bits(ci::adapterOperations4b, 2, 1, "supportHostInfo"), bitNumber},
    {"supportFlashCompInfo", records::bits(ci::adapterOperations4b, 3, 1, "supportFlashCompInfo"), bitNumber},
    {"supportPLDebugInfo", records::bits(ci::adapterOperations4b, 4, 1, "supportPLDebugInfo"), bitNumber},
    {"supportNVMePassthru", records::bits(ci::adapterOperations4b, 5, 1, "supportNVMePassthru"), bitNumber},
    {"supportOOBCtrlFwDownload", records::bits(ci::adapterOperations4b, 6, 1, "supportOOBCtrlFwDownload"), bitNumber},
    {"DivertIOWithChainFrame", records::bits(ci::adapterOperations4b, 7, 1, "DivertIOWithChainFrame"), bitNumber},
};
// supportProfileChange is the one wide row, taking bits 1 and 2. An adapterOperations5 of 0x15
// gives qxConfigExt2Supported 1, supportProfileChange 2, VFQDsupportCVHealthInfoMode 0 and
// supportPCIe 1. Two keys have a negative sense and still carry the raw bit:
// disableLeastLatencyMode and FWTriggeredSnapDumpNotSupported read 1 when the feature is off or
// missing.
const recordjson::Member DIAG_ADAPTER_OPERATIONS_5[] = {
    {"qxConfigExt2Supported", records::bits(ci::adapterOperations5, 0, 1, "qxConfigExt2Supported"), bitNumber},
    {"supportProfileChange", records::bits(ci::adapterOperations5, 1, 2, "supportProfileChange"), bitNumber},
    {"VFQDsupportCVHealthInfoMode", records::bits(ci::adapterOperations5, 3, 1, "VFQDsupportCVHealthInfoMode"), bitNumber},
    {"supportPCIe", records::bits(ci::adapterOperations5, 4, 1, "supportPCIe"), bitNumber},
    {"supportExtMfgVPD", records::bits(ci::adapterOperations5, 5, 1, "supportExtMfgVPD"), bitNumber},
    {"supportOCEOnly", records::bits(ci::adapterOperations5, 6, 1, "supportOCEOnly"), bitNumber},
    {"supportNVMeTM", records::bits(ci::adapterOperations5, 7, 1, "supportNVMeTM"), bitNumber},
    {"supportSnapDump", records::bits(ci::adapterOperations5b, 0, 1, "supportSnapDump"), bitNumber},
    {"supportFDETypeMix", records::bits(ci::adapterOperations5b, 1, 1, "supportFDETypeMix"), bitNumber},
    {"supportForcePersonalityChange", records::bits(ci::adapterOperations5b, 2, 1, "supportForcePersonalityChange"), bitNumber},
    {"supportPSOCUpdate", records::bits(ci::adapterOperations5b, 3, 1, "supportPSOCUpdate"), bitNumber},
    {"supportSecureBoot", records::bits(ci::adapterOperations5b, 4, 1, "supportSecureBoot"), bitNumber},
    {"supportOnDemandSnapDump", records::bits(ci::adapterOperations5b, 5, 1, "supportOnDemandSnapDump"), bitNumber},
    {"supportClearSnapDump", records::bits(ci::adapterOperations5b, 6, 1, "supportClearSnapDump"), bitNumber},
    {"disableLeastLatencyMode", records::bits(ci::adapterOperations5b, 7, 1, "disableLeastLatencyMode"), bitNumber},
    {"supportSMPOverOOB", records::bits(ci::adapterOperations5c, 0, 1, "supportSMPOverOOB"), bitNumber},
    {"supportBackendPCieLaneMargining", records::bits(ci::adapterOperations5c, 1, 1, "supportBackendPCieLaneMargining"), bitNumber},
    {"supportCtrlFullReprovision", records::bits(ci::adapterOperations5c, 2, 1, "supportCtrlFullReprovision"), bitNumber},
    {"supportOOBByteOffSetGet", records::bits(ci::adapterOperations5c, 3, 1, "supportOOBByteOffSetGet"), bitNumber},
    {"FWTriggeredSnapDumpNotSupported", records::bits(ci::adapterOperations5c, 4, 1, "FWTriggeredSnapDumpNotSupported"), bitNumber},
    {"supportFwDevOrder", records::bits(ci::adapterOperations5c, 5, 1, "supportFwDevOrder"), bitNumber},
    {"exposeAllDevicesForBootOrder", records::bits(ci::adapterOperations5c, 6, 1, "exposeAllDevicesForBootOrder"), bitNumber},
    {"supportNVMePTOverOOB", records::bits(ci::adapterOperations5c, 7, 1, "supportNVMePTOverOOB"), bitNumber},
    {"supportCurSpeedSAS", records::bits(ci::adapterOperations5d, 0, 1, "supportCurSpeedSAS"), bitNumber},
    {"supportCurSpeedAndClkModeNVMe", records::bits(ci::adapterOperations5d, 1, 1, "supportCurSpeedAndClkModeNVMe"), bitNumber},
    {"supportNvmeWidths", records::bits(ci::adapterOperations5d, 2, 1, "supportNvmeWidths"), bitNumber},
    {"supportDevTypeInLaneConn", records::bits(ci::adapterOperations5d, 3, 1, "supportDevTypeInLaneConn"), bitNumber},
    {"supportDPMExt", records::bits(ci::adapterOperations5d, 4, 1, "supportDPMExt"), bitNumber},
    {"supportNVMeRepair", records::bits(ci::adapterOperations5d, 5, 1, "supportNVMeRepair"), bitNumber},
    {"supportPlatformSec", records::bits(ci::adapterOperations5d, 6, 1, "supportPlatformSec"), bitNumber},
    {"supportNoneModeParams", records::bits(ci::adapterOperations5d, 7, 1, "supportNoneModeParams"), bitNumber},
};
// From supportSODPLCapture on, the rows use recordjson::flag where the earlier ones use bitNumber.
// The decoder settles the form a client reads, so a row should keep the one it has. These later
// rows also leave the bit order, with a bit of adapterOperations6c standing between bits of 6d, so
// look through the whole table before taking a bit for unused.
const recordjson::Member DIAG_ADAPTER_OPERATIONS_6[] = {
    {"SnapDumpPTBToggleSupport", records::bits(ci::adapterOperations6, 0, 1, "SnapDumpPTBToggleSupport"), bitNumber},
    {"supportPredFailDATimer", records::bits(ci::adapterOperations6, 1, 1, "supportPredFailDATimer"), bitNumber},
    {"supportPackageIncompatibilityReporting", records::bits(ci::adapterOperations6, 2, 1, "supportPackageIncompatibilityReporting"), bitNumber},
    {"supportCtrlPropExt", records::bits(ci::adapterOperations6, 3, 1, "supportCtrlPropExt"), bitNumber},
    {"supportQfiSmpPortNum", records::bits(ci::adapterOperations6, 4, 1, "supportQfiSmpPortNum"), bitNumber},
    {"supportWJPinning", records::bits(ci::adapterOperations6, 5, 1, "supportWJPinning"), bitNumber},
    {"supportNvmeInitErrorDeviceConnectorIndex", records::bits(ci::adapterOperations6, 6, 1, "supportNvmeInitErrorDeviceConnectorIndex"), bitNumber},
    {"supportParityReadCacheBypass", records::bits(ci::adapterOperations6, 7, 1, "supportParityReadCacheBypass"), bitNumber},
    {"supportOnboardExpanderReset", records::bits(ci::adapterOperations6b, 0, 1, "supportOnboardExpanderReset"), bitNumber},
    {"supportAtomicRekey", records::bits(ci::adapterOperations6b, 1, 1, "supportAtomicRekey"), bitNumber},
    {"supportPSoCVersionInfo", records::bits(ci::adapterOperations6b, 2, 1, "supportPSoCVersionInfo"), bitNumber},
    {"supportDriveReset", records::bits(ci::adapterOperations6b, 3, 1, "supportDriveReset"), bitNumber},
    {"supportTemporaryKey", records::bits(ci::adapterOperations6b, 4, 1, "supportTemporaryKey"), bitNumber},
    {"PSoCPartInfo", records::bits(ci::adapterOperations6b, 5, 1, "PSoCPartInfo"), bitNumber},
    {"supportSODPLCapture", records::bits(ci::adapterOperations6c, 4, 1, "supportSODPLCapture"), recordjson::flag},
    {"ctrlSupportPDPendingDefectCount", records::bits(ci::adapterOperations6c, 5, 1, "ctrlSupportPDPendingDefectCount"), recordjson::flag},
    {"supportNvmeThermalPoll", records::bits(ci::adapterOperations6d, 3, 1, "supportNvmeThermalPoll"), recordjson::flag},
    {"supportPdSpindownAtShutdown", records::bits(ci::adapterOperations6c, 7, 1, "supportPdSpindownAtShutdown"), recordjson::flag},
    {"supportDisableAutoSelectBootDrive", records::bits(ci::adapterOperations6d, 6, 1, "supportDisableAutoSelectBootDrive"), recordjson::flag},
    {"supportReportDelayOcrRange", records::bits(ci::adapterOperations6d, 0, 1, "supportReportDelayOcrRange"), recordjson::flag},
    {"supportPhyStateControl", records::bits(ci::adapterOperations6d, 1, 1, "supportPhyStateControl"), recordjson::flag},
    {"supportMakersAuthority", records::bits(ci::adapterOperations6d, 2, 1, "supportMakersAuthority"), recordjson::flag},
    {"supportFactoryRepurpose", records::bits(ci::adapterOperations6d, 7, 1, "supportFactoryRepurpose"), recordjson::flag},
};
// ddfSize is reported twice: here with its unit, and as metaData in getControllerDiagInfo, where
// "MB" is written out by hand. Both read the same field, so a change of unit has to be made in
// both places.
const recordjson::Member DIAG_LIMITS_AND_SIZES[] = {
    {"maxPds", ci::maxPds, recordjson::number},
    {"maxDedHSPs", ci::maxDedicatedHotSpares, recordjson::number},
    {"maxGlobalHSPs", ci::maxGlobalHotSpares, recordjson::number},
    {"ddfSize", ci::ddfSize, recordjson::withUnit("MB")},
    {"maxLdsPerArray", ci::maxLdsPerDriveGroup, recordjson::number},
    {"partitionsInDDF", ci::partitionsInDdf, recordjson::number},
    {"lockKeyBinding", ci::keyBinding, recordjson::number},
    {"maxPITsPerLd", ci::maxPitsPerLd, recordjson::number},
    {"maxViewsPerLd", ci::maxViewsPerLd, recordjson::number},
    {"maxTargetId", ci::maxTargetId, recordjson::number},
    {"maxBvlVdSize", ci::maxBvlVdSize, recordjson::number},
    {"maxConfigurableSSCSize", ci::maxTidewellSize, recordjson::number},
    {"currentSSCsize", ci::currentTidewellSize, recordjson::number},
};
// maxTransportableVDs and maxTransportableVDsMsb go out as two separate numbers; nothing here
// joins them into one value, which is left to the client. The two temperatures are plain numbers
// with no unit beside them.
const recordjson::Member DIAG_SPINUP_AND_TRANSPORT[] = {
    {"maxDAPdCountSpinup60", ci::maxDaPdCountSpinup60, recordjson::number},
    {"temperatureROC", ci::rocTemperature, recordjson::number},
    {"temperatureCtrl", ci::temperature, recordjson::number},
    {"maxConfigurablePds", ci::maxConfigurablePds, recordjson::number},
    {"maxTransportableVDs", ci::transportReady, recordjson::number},
    {"maxTransportableVDsMsb", ci::maxTransportableVdsMsb, recordjson::number},
};
// For keys that state the opposite of their field: a clear field gives true. It differs from
// bitClearNumber in the JSON type as well, giving a boolean in place of 1 or 0.
// isSecurityKeyMatched, read from securityKeyMismatch, and enableAutoSelectBootDrive, read from
// autoSelectBootDriveDisabled, depend on it.
json::UnknownElement bitClearFlag(const void* record, const recordjson::Member& row, const recordjson::Context&)
{
    return json::Boolean(records::get(record, row.field) == 0);
}
// isSecurityKeyMatched is the one boolean in this table, the other rows being numbers.
// currentTopology takes bits 1 and 2 of clusterStatus1, so a value of 0x04 there reads 2.
const recordjson::Member DIAG_CLUSTER[] = {
    {"isPeerPresent", ci::peerPresent, bitNumber},
    {"isPeerCompatible", ci::peerIncompatible, bitNumber},
    {"isHWCompatible", ci::hwIncompatible, bitNumber},
    {"fwVersionMismatch", ci::fwIncompatible, bitNumber},
    {"ctrlPropIncompatible", ci::settingsIncompatible, bitNumber},
    {"passive", records::bits(ci::clusterStatus, 6, 1, "passive"), bitNumber},
    {"isSecurityKeyMatched", ci::securityKeyMismatch, bitClearFlag},
    {"exclusiveLDNotSupported", records::bits(ci::clusterStatus, 7, 1, "exclusiveLDNotSupported"), bitNumber},
    {"currentTopology", records::bits(ci::clusterStatus1, 1, 2, "currentTopology"), bitNumber},
};
// Written whether or not the controller supports these functions, so the iov object is always
// there. A client has to read supportSRIOVOptions in adapterOperations3 to tell a controller
// without the feature from one with nothing enabled.
const recordjson::Member DIAG_IOV[] = {
    {"maxVFsSupported", ci::maxVfsSupported, recordjson::number},
    {"numVFsEnabled", ci::numVfsEnabled, recordjson::number},
    {"requestorId", ci::requestorId, recordjson::number},
};
const recordjson::Member DIAG_CPLD[] = {
    {"cpldInFlash", ci::cpldInFlash, bitNumber},
    {"userCodeDefinition", ci::cpldUserCode, recordjson::packedText},
};
namespace lim = ci::config_limits;
// These fields count their offsets from the start of one group of limits and not from the start of
// the information record. They must be read with the group's own address as the base, as the loop
// in writeDiagLimitsAndFeatures does; given the record itself, they would read unrelated bytes.
// Many keys also exist at the top level, which is harmless because each group is written into its
// own object.
const recordjson::Member DIAG_CONFIG_LIMITS[] = {
    {"maxLDs", lim::maxLds, recordjson::number},
    {"maxPds", lim::maxPds, recordjson::number},
    {"maxTargetId", lim::maxTargetId, recordjson::number},
    {"maxArrays", lim::maxArrays, recordjson::number},
    {"maxArms", lim::maxArms, recordjson::number},
    {"maxSpans", lim::maxSpans, recordjson::number},
    {"maxDedHSPs", lim::maxDedicatedHotSpares, recordjson::number},
    {"maxGlobalHSPs", lim::maxGlobalHotSpares, recordjson::number},
    {"maxLdsPerArray", lim::maxLdsPerArray, recordjson::number},
    {"maxDevicePhy", lim::maxDevicePhy, recordjson::number},
};
// These rows land directly in ctrlInfo beside the other top-level limits, so their keys must not
// repeat one of those. The two timeouts carry no unit, neither in the key nor beside the value.
const recordjson::Member DIAG_SSC_AND_NVME_LIMITS[] = {
    {"minConfigurableSSCSize", ci::minConfigurableSscSize, recordjson::number},
    {"maxSSCDs", ci::maxSscds, recordjson::number},
    {"NVMeTaskAbortTO", ci::nvmeTaskAbortTimeout, recordjson::number},
    {"NVMeMaxControllerResetTO", ci::nvmeMaxControllerResetTimeout, recordjson::number},
};
// The numbering of the JSON and of the record differ here: the object adapterStatus2 is filled
// from systemShutdownRequired and the field adapterStatus3, while the field adapterStatus2 feeds
// the object adapterStatus through DIAG_ADAPTER_STATUS.
const recordjson::Member DIAG_ADAPTER_STATUS_2[] = {
    {"systemShutdownRequired", ci::systemShutdownRequired, bitNumber},
    {"certificateProvision", records::bits(ci::adapterStatus3, 1, 1, "certificateProvision"), bitNumber},
    {"packageStampMismatchError", records::bits(ci::adapterStatus3, 2, 1, "packageStampMismatchError"), bitNumber},
};
// The four bits are independent of each other. A value of 0x06 reads as hardSecure 1 and
// secureBootEnabled 1, with softSecure and keyUpdatePending 0.
const recordjson::Member DIAG_SECURE_BOOT[] = {
    {"softSecure", records::bits(ci::secureBootDetails, 0, 1, "softSecure"), bitNumber},
    {"hardSecure", records::bits(ci::secureBootDetails, 1, 1, "hardSecure"), bitNumber},
    {"secureBootEnabled", records::bits(ci::secureBootDetails, 2, 1, "secureBootEnabled"), bitNumber},
    {"keyUpdatePending", records::bits(ci::secureBootDetails, 3, 1, "keyUpdatePending"), bitNumber},
};
const recordjson::Member DIAG_PSOC[] = {
    {"firmwareVer", ci::psocFwVersion, recordjson::number},
    {"hardwareVer", ci::psocHwVersion, recordjson::number},
    {"deviceChemistry", ci::psocChemistry, recordjson::packedText},
};
// A table of one row because the part number has a condition of its own: it is written only when
// the controller has the component and also sets supportPSoCPartInfo, while the rows of DIAG_PSOC
// need the first condition alone.
const recordjson::Member DIAG_PSOC_PART[] = {
    {"partNumber", ci::psocPartNumber, recordjson::packedText},
};
// Written only when supportReportDelayOcrRange is set. Without it both keys are left out, so that
// a client does not take a 0 the controller never reported for a real time.
const recordjson::Member DIAG_SNAPDUMP_TIMES[] = {
    {"minReqTimeForSD", ci::minReqTimeForSd, recordjson::number},
    {"maxReqTimeForSD", ci::maxReqTimeForSd, recordjson::number},
};
// These fields belong to the extended properties, a separate record fetched by its own command,
// and their offsets count from the start of that buffer. The spindown field goes out whole as a
// number here, and the same buffer is then broken down by drive kind under pdSpindownAtShutdown.
const recordjson::Member DIAG_EXTENDED_PROPERTIES[] = {
    {"predFailDAIntervalInSec", ext::predFailDaInterval, recordjson::number},
    {"enablePdSpindownAtShutdown", ext::spindown, recordjson::number},
    {"NVMeThermalPollIntervalInSec", ext::nvmeThermalPollInterval, recordjson::number},
    {"enableAutoSelectBootDrive", ext::autoSelectBootDriveDisabled, bitClearFlag},
};
// RAID_LEVEL_NAMES, RAID_LEVEL_GATES and RAID_LEVEL_GATE_BITS are parallel: one index stands for
// one level in all three and in the record's raidLevelDrives. The loop that reads them runs to
// raidLevelDrives.count, so each needs at least that many entries, in the record's order. The
// names become the endings of the minPdRaidLevel_ and maxPdRaidLevel_ keys.
const char* const RAID_LEVEL_NAMES[] = {"0", "1", "5", "1E", "6", "10", "50", "60", "1E_RLQ0", "1E0_RLQ0"};
// The field that holds the support bit of each level. The empty entries belong to levels whose
// gate bit is -1, and the loop checks for that before it reads a field, so they are never used as
// places in the record.
const records::Field RAID_LEVEL_GATES[] = {
    {}, {}, {}, ci::raidLevels, ci::raidLevels, {}, {}, ci::raidLevels, ci::raidLevels2, ci::raidLevels2};
// -1 marks a level whose drive counts are written without a check. Any other number is the bit to
// test in the matching gate field: index 7, level 60, tests bit 7 of raidLevels, and index 8,
// 1E_RLQ0, tests bit 2 of raidLevels2. These are the same bits that DIAG_RAID_LEVELS reports for
// those levels.
const int RAID_LEVEL_GATE_BITS[] = {-1, -1, -1, 3, 4, -1, -1, 7, 2, 3};
// One 16-bit word holds both drive counts of a level: the smallest number in the low four bits and
// the largest in the bits above. A word of 0x0203 means at least 3 drives, from 0x0203 & 0xF, and
// at most 32, from 0x0203 >> 4. The minimum can therefore not exceed 15.
const std::uint64_t DRIVE_COUNT_BITS = 4, DRIVE_COUNT_MASK = 0xF;

// {entry name, member}: the version members of the components, the pending
// list knowing the first eight only.
struct DiagComponent {
    // The component's name in the record, without white space and in the exact case, since
    // diagComponent compares it after taking the white space out.
    const char* name;
    // The JSON key that receives the version. Two names may share one key, in which case the entry
    // read later replaces the earlier one's text.
    const char* member;
};
// The order matters: a lookup among the pending components searches only the first
// PENDING_COMPONENT_NAMES rows, from APP to BOOT. A row inserted among those would push BOOT out
// of the pending list, so names meant for active components alone belong at the end. NVDT and
// NVDATA both lead to nvdtVersion.
const DiagComponent DIAG_COMPONENTS[] = {
    {"APP", "fwVersion"},     {"BIOS", "biosVersion"}, {"PCLI", "pcliVersion"},  {"BCON", "bconVersion"},
    {"NVDT", "nvdtVersion"},  {"NVDATA", "nvdtVersion"}, {"BTBL", "btblVersion"}, {"BOOT", "bootVersion"},
    {"CBB", "cbbVersion"},    {"HIIA", "HIIAVersion"}, {"HIIM", "HIIMVersion"},  {"CTLR", "ctrlRVersion"},
};
const std::size_t PENDING_COMPONENT_NAMES = 8;

// Finds the row for a component entry of the record, or nullptr for a name this list does not
// know; both callers then skip the entry. The pointer leads into the constant table, so the caller
// has nothing to free and may keep it.
const DiagComponent* diagComponent(const unsigned char* entry, bool pending)
{
    std::string name = componentName(entry);
    utils::formatted_log_t(DEBUG, "CtrlPlQX:getCtrlDiagInfo:strImageName:%1%") % name;
    // White space is removed wherever it stands in the name, not only at the end, so "APP " and "A
    // PP" both match "APP". The lambda takes an unsigned char because std::isspace has no defined
    // result for the negative values a plain char can hold.
    name.erase(std::remove_if(name.begin(), name.end(), [](unsigned char c) { return std::isspace(c) != 0; }),
               name.end());
    const std::size_t known = pending ? PENDING_COMPONENT_NAMES : sizeof DIAG_COMPONENTS / sizeof DIAG_COMPONENTS[0];
    for (std::size_t i = 0; i < known; ++i)
        if (name == DIAG_COMPONENTS[i].name) return &DIAG_COMPONENTS[i];
    return nullptr;
}

// Formats the controller's clock record as date and time text: year 2024, month 3, day 7 and
// 9:05:02 give "2024-03-07T09:05:02Z". The closing Z is fixed text, and no time zone is converted
// here. The parts are not checked for range either, so a clock of zeros would print month 00; the
// caller must ask for the text only after a successful read.
std::string timeStampText(const unsigned char* clock)
{
    namespace ts = records::qx_time_stamp;
    char text[48];
    // The casts to int are needed because records::get gives a wider type than %d reads, and a
    // variadic call does not convert it. snprintf bounds the text to the buffer, so odd values can
    // at worst cut it short.
    std::snprintf(text, sizeof text, "%4d-%02d-%02dT%02d:%02d:%02dZ", static_cast<int>(records::get(clock, ts::year)),
                  static_cast<int>(records::get(clock, ts::month)), static_cast<int>(records::get(clock, ts::day)),
                  static_cast<int>(records::get(clock, ts::hour)), static_cast<int>(records::get(clock, ts::minute)),
                  static_cast<int>(records::get(clock, ts::second)));
    return text;
}

}  // namespace

// Reads the vital product data regions one by one and returns an entry for each that could be read
// and parsed. A failing region is passed over and does not end the request, and the array may be
// empty, in which case the caller leaves customSN out. Since regions can be missing, an entry's
// place in the array does not tell its region; its "region" member does.
json::Array ControllerPluginQX::readVpdRegions(ControllerAccess& access, const _QX_CTRL_INFO& info)
{
    // Every region shows the serial texts of the regions read before it too.
    json::Array serials;
    json::Array regions;
    // Without supportExtMfgVPD only region 0 is asked for. With it the loop covers regions 0 up to
    // VPD_REGIONS_EXTENDED - 1.
    const int readable = records::get(&info, ci::supportExtMfgVPD) != 0 ? VPD_REGIONS_EXTENDED : 1;
    for (int region = 0; region < readable; ++region) {
        // Declared inside the loop so that each region starts from zeroed bytes. With one buffer
        // shared by all, a short answer could leave the previous region's data behind to be parsed
        // as this one's.
        unsigned char area[records::qx_vpd_region::SIZE] = {};
        const int status = access.table().getVPDData(access.controllerId(), area, static_cast<std::uint8_t>(region),
                                                     access.server(), access.session());
        // A bad checksum is not treated as a failed read: the bytes are still parsed and shown,
        // and isMBPChecksumValid then says false. Any other status skips the region.
        if (status != 0 && status != records::qx_vpd_region::BAD_CHECKSUM) continue;
        // This has to come before the entry is built, because it is the step that adds to serials.
        // If region 0 yields serial A and region 1 yields B, the first entry lists A and the
        // second lists A and B.
        if (!parseRegion(area, region, serials)) continue;
        json::Object entry;
        entry["region"] = static_cast<double>(region);
        entry["serialNumber"] = serials;
        entry["isMBPChecksumValid"] = json::Boolean(status == 0);
        regions.Insert(std::move(entry));
    }
    return regions;
}

// Three things can end the request with an error: the server or controller cannot be resolved or
// opened, the information record cannot be read, or the allowed operations cannot be read. The
// other reads, such as the defaults, product data, PCI location, controller time, driver version
// and extended properties, only leave their own part empty or out. A new read should be placed in
// one of these two groups on purpose.
Status ControllerPluginQX::getControllerDiagInfo(const RestParams& params, const json::Object&, json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getControllerDiagInfo");
    ControllerAccess access(*this, params, response);
    // The order is fixed: controllerId, controllerText and serverId are used from here on and rely
    // on these two reads. If the first fails, the second is not tried, and the refusal is the
    // handler's answer.
    if (!access.readServerId() || !access.readControllerId()) return access.refusal();
    response["ctrlId"] = static_cast<double>(access.controllerId());
    if (!access.openServer()) return access.refusal();
    _COMMAND_HELPER_INFO& table = access.table();
    const std::uint32_t id = access.controllerId();

    // Every member of the dump comes from this one copy of the record.
    _QX_CTRL_INFO info = {};
    // The writers below get this copy by reference and do not fetch it again, so a flag and the
    // part it controls cannot come from two different moments. Data outside the record, such as
    // the clock or the PCI location, is read by commands of its own and may be slightly newer.
    int status = table.getControllerInfo(id, &info, access.server(), access.session());
    if (status != 0) return access.commandFailed(status, "CtrlPlQX:getCtrlDiagInfo:getCtrlInfo:nRetValue:  %1% ");
    // m_ctrlType belongs to the plugin object and not to this call, so it has to be set from this
    // record before subType is taken from it. With the two lines exchanged, the answer could show
    // the type of a controller handled earlier.
    setCtrlType(info);
    response["subType"] = m_ctrlType;
    response["_generation_"] = "7";

    _QX_MFC_DEFAULTS defaults = {};
    // The defaults are cleared again on failure because the command may have filled part of the
    // structure. The answer then carries the address text for 0 and not a half-read one, and the
    // request goes on.
    if (table.getMfcDefaults(id, &defaults, access.server(), access.session()) != 0)
        std::memset(&defaults, 0, sizeof defaults);
    // For a software RAID controller the sasAddress key is left out entirely, not written as zero.
    // writeDiagProperties applies the same test again to choose its on-off settings.
    const bool softwareRaid = isSWRController(info);
    utils::formatted_log_t(DEBUG, "CtrlPlQX:getCtrlDiagInfo:isSWRController(&ctrlInfo):%1%") % softwareRaid;
    if (!softwareRaid)
        response["sasAddress"] =
            utils::Conversion::U64ToHexString(records::get(&defaults, records::qx_mfc_defaults::sasAddress));
    response["uri"] = "";

    // getConfigurationInfo fills a scratch object of which only the storage member is passed on.
    // Anything else it writes stays out of the answer, so members wanted from it have to be copied
    // explicitly.
    json::Object summary;
    getConfigurationInfo(summary, &table, uris::controller(access.serverId(), access.controllerText()), id,
                         access.server(), access.session());
    response["storage"] = summary["storage"];
    json::Object& metaData = response["metaData"];
    metaData["size"] = static_cast<double>(records::get(&info, ci::ddfSize));
    metaData["unit"] = "MB";
    const json::Array regions = readVpdRegions(access, info);
    if (regions.Size() != 0) response["customSN"] = regions;

    unsigned char allowed[records::qx_config_allowed_ops::SIZE] = {};
    // Unlike the optional reads above, a failure here ends the request, since isConfigAllowed
    // would otherwise have to claim permissions nobody has confirmed.
    status = table.getConfigurationAllowedOptions(id, allowed, access.server(), access.session());
    if (status != 0)
        return access.commandFailed(status, "CtrlPlQX:getCtrlDiagInfo:getConfigAllowedOps:nRetValue:  %1% ");
    // Only a full-access user may change the configuration, whatever the controller allows.
    const bool mayChange = fullAccess(*this);
    json::Object& allowedOps = response["isConfigAllowed"];
    allowedOps["addConfig"] = json::Boolean(mayChange && isSet(allowed, records::qx_config_allowed_ops::addConfig));
    allowedOps["clearConfig"] =
        json::Boolean(mayChange && isSet(allowed, records::qx_config_allowed_ops::clearConfig));
    response["energyPackPresent"] = json::Boolean(isSet(&info, ci::energyPackPresent));
    // The two members come from different fields: available says whether the hardware is there,
    // state whether the setting is on. A controller without an alarm can thus report available
    // false together with state ENABLED, so a client should look at available first.
    json::Object& alarm = response["alarm"];
    alarm["available"] = json::Boolean(isSet(&info, ci::alarmPresent));
    alarm["state"] = isSet(&info, ci::alarmEnable) ? "ENABLED" : "DISABLED";
    alarm["uri"] = uris::controller(access.serverId(), access.controllerText()) + "/alarm";

    // The five writers fill one common object, which is put into the answer when all are done.
    // They return no status: a side command that fails inside them shows only as a missing or
    // default member. Several write straight into the top level of this object, so keys have to be
    // unique across all five.
    json::Object dumped;
    writeDiagInterfaces(access, info, dumped);
    writeDiagComponentsAndCounts(access, info, dumped);
    writeDiagCapabilities(info, dumped);
    writeDiagProperties(info, dumped);
    writeDiagLimitsAndFeatures(access, info, dumped);
    response["ctrlInfo"] = dumped;

    json::Object self;
    self["self"] = uris::controller(access.serverId(), access.controllerText());
    self["root"] = launcher::Preferences::get_instance()->get_uri_prefix() + "/";
    response["uri"] = self;
    return answers::success(response);
}

// The PCI location is not part of the information record and needs its own command. The identity
// rows and both interface tables come from the record, so they are written even when that command
// fails.
void ControllerPluginQX::writeDiagInterfaces(ControllerAccess& access, const _QX_CTRL_INFO& info,
                                             json::Object& dumped)
{
    _COMMAND_HELPER_INFO& table = access.table();
    json::Object& pci = dumped["pci"];
    unsigned char location[records::qx_pci_info::SIZE] = {};
    const int status = table.getPCIInfo(access.controllerId(), location, access.server(), access.session());
    if (status != 0) {
        // The command table may have no getErrorDesc entry, and the entry may have no text for a
        // status, so both are checked before the text is logged. An empty line is logged when
        // there is no description.
        const char* text = table.getErrorDesc != nullptr ? table.getErrorDesc(status) : nullptr;
        utils::formatted_log_t(ERROR, text != nullptr ? text : "");
        // PCI_UNREAD stands in for a location that could not be read, so a client does not mistake
        // it for one the controller reported. The dump goes on with the identity members.
        pci["bus"] = static_cast<double>(PCI_UNREAD);
        pci["device"] = static_cast<double>(PCI_UNREAD);
    } else {
        pci["busId"] = static_cast<double>(records::get(location, records::qx_pci_info::bus));
        pci["device"] = static_cast<double>(records::get(location, records::qx_pci_info::device));
    }
    recordjson::writeMembers(pci, &info, sizeof info, DIAG_PCI_IDENTITY);
    // The interface tables go through writeSpeedRows, not recordjson::writeMembers, because their
    // speed decoders must not run on a code without a name.
    writeSpeedRows(dumped["hostInterface"], info, DIAG_HOST_INTERFACE);
    writeSpeedRows(dumped["deviceInterface"], info, DIAG_DEVICE_INTERFACE);
    dumped["imageCheckWord"] = static_cast<double>(records::get(&info, ci::imageCheckWord));
}

// Lists the running and the pending firmware components, then adds the product texts, the
// hardware, the controller's clock and the counts. The two component loops follow the same steps
// but differ in the names they accept, in where the APP build date goes and in how the count is
// reported.
void ControllerPluginQX::writeDiagComponentsAndCounts(ControllerAccess& access, const _QX_CTRL_INFO& info,
                                                      json::Object& dumped)
{
    const std::uint64_t activeCount = records::get(&info, ci::activeComponentCount);
    utils::formatted_log_t(DEBUG, "CtrlPlQX:getCtrlDiagInfo:ctrlInfo.imageComponentCount:%1%") % activeCount;
    json::Object active;
    double recognised = 0;
    // The record's count is capped at the number of entries the table holds, so a count that is
    // too large cannot lead the loop past the table into other parts of the record. std::min is
    // given its type explicitly because the two arguments differ in type.
    for (std::uint32_t i = 0; i < std::min<std::uint64_t>(activeCount, ci::activeComponents.count); ++i) {
        const unsigned char* entry = info.bytes + ci::activeComponents.entry(i);
        const DiagComponent* component = diagComponent(entry, false);
        if (component == nullptr) continue;
        active[component->member] = recordjson::rawText(entry, fc::version);
        // The build date and time of the running APP component go to the top level of ctrlInfo,
        // outside imageComponent. If no active entry is named APP, both keys are missing.
        if (std::strcmp(component->name, "APP") == 0) {
            dumped["fwBuildDate"] = recordjson::rawText(entry, fc::buildDate);
            dumped["fwBuildTime"] = recordjson::rawText(entry, fc::buildTime);
        }
        recognised += 1;
    }
    // The number of entries whose name was recognised, not the count the record claims. If the
    // record counts five components and one has an unknown name, this reads 4. Two entries that
    // share a key, such as NVDT and NVDATA, count as two although imageComponent shows one member.
    dumped["imageComponentCount"] = recognised;
    dumped["imageComponent"] = active;

    const std::uint64_t pendingCount = records::get(&info, ci::pendingComponentCount);
    // Unlike the active count, this is the record's own number, written before any entry is looked
    // at. It can be higher than the number of members in imagePendingComponents, because entries
    // with unknown names are skipped and the loop is capped at the table's size.
    dumped["imagePendingComponentCount"] = static_cast<double>(pendingCount);
    utils::formatted_log_t(DEBUG, "CtrlPlQX:getCtrlDiagInfo:ctrlInfo.pendingImageComponentCount:%1%") % pendingCount;
    json::Object pending;
    for (std::uint32_t i = 0; i < std::min<std::uint64_t>(pendingCount, ci::pendingComponents.count); ++i) {
        const unsigned char* entry = info.bytes + ci::pendingComponents.entry(i);
        const DiagComponent* component = diagComponent(entry, true);
        if (component == nullptr) continue;
        pending[component->member] = recordjson::rawText(entry, fc::version);
        // The pending build date and time stay inside the pending object. At the top level they
        // would replace those of the running firmware, which use the same two keys.
        if (std::strcmp(component->name, "APP") == 0) {
            pending["fwBuildDate"] = recordjson::rawText(entry, fc::buildDate);
            pending["fwBuildTime"] = recordjson::rawText(entry, fc::buildTime);
        }
    }
    dumped["imagePendingComponents"] = pending;

    recordjson::writeMembers(dumped, &info, sizeof info, DIAG_LIMITS);
    dumped["productName"] = recordjson::rawText(&info, ci::productName);
    dumped["serialNo"] = recordjson::rawText(&info, ci::serialNumber);
    recordjson::writeMembers(dumped["hwPresent"], &info, sizeof info, DIAG_HARDWARE_PRESENT);
    unsigned char clock[records::qx_time_stamp::SIZE] = {};
    // When the clock cannot be read, currentFwTime is left out. The zeroed buffer would otherwise
    // be printed as a date with month and day 00.
    if (access.table().getControllerTime(access.controllerId(), clock, access.server(), access.session()) == 0)
        dumped["currentFwTime"] = timeStampText(clock);
    recordjson::writeMembers(dumped, &info, sizeof info, DIAG_COMMAND_LIMITS_AND_COUNTS);
}

// Everything here comes from the record already in memory, so the method sends no command, needs
// no access object and cannot fail part of the way. Each table goes into an object of its own,
// which lets keys such as denyLocate or energypack repeat between them.
void ControllerPluginQX::writeDiagCapabilities(const _QX_CTRL_INFO& info, json::Object& dumped)
{
    recordjson::writeMembers(dumped["raidLevels"], &info, sizeof info, DIAG_RAID_LEVELS);
    recordjson::writeMembers(dumped["adapterOperations"], &info, sizeof info, DIAG_ADAPTER_OPERATIONS);
    recordjson::writeMembers(dumped["ldOperations"], &info, sizeof info, DIAG_LD_OPERATIONS);
    recordjson::writeMembers(dumped["stripeSizeOptions"], &info, sizeof info, DIAG_STRIPE_SIZES);
    recordjson::writeMembers(dumped["pdOperations"], &info, sizeof info, DIAG_PD_OPERATIONS);
    recordjson::writeMembers(dumped["pdMixSupport"], &info, sizeof info, DIAG_PD_MIX);
    dumped["eccBucketCount"] = static_cast<double>(records::get(&info, ci::eccBucketCount));
    recordjson::writeMembers(dumped["adapterStatus"], &info, sizeof info, DIAG_ADAPTER_STATUS);
}

// Gathers the settings in a local object and hands it over as ctrlProp at the end; only the API
// versions go to the top level. It works from the record alone and sends no command.
void ControllerPluginQX::writeDiagProperties(const _QX_CTRL_INFO& info, json::Object& dumped)
{
    recordjson::writeMembers(dumped, &info, sizeof info, DIAG_API_VERSIONS);
    json::Object properties;
    recordjson::writeMembers(properties, &info, sizeof info, DIAG_PROPERTIES_HEAD);
    // The nested object is filled completely before properties receives its next keys, so the
    // reference is not used after a later insertion. Keep further on-off rows within these lines.
    json::Object& onOff = properties["onOffProperties"];
    recordjson::writeMembers(onOff, &info, sizeof info, DIAG_ON_OFF);
    if (!isSWRController(info)) recordjson::writeMembers(onOff, &info, sizeof info, DIAG_ON_OFF_NOT_SOFTWARE_RAID);
    recordjson::writeMembers(onOff, &info, sizeof info, DIAG_ON_OFF_TAIL);
    recordjson::writeMembers(properties, &info, sizeof info, DIAG_PROPERTIES_MIDDLE);
    properties["perfTuners"]["mode"] = static_cast<double>(records::get(&info, ci::perfTunerModeSetting));
    json::Array tuners;
    // The second entry serves the least-latency mode only.
    const std::uint32_t entries = isSet(&info, ci::disableLeastLatencyMode) ? 1 : ci::perfTunerValues.count;
    // With the least-latency mode disabled the array has one element, otherwise one for each entry
    // of the record's table. Clients should go by the array's length and not expect a fixed
    // number.
    for (std::uint32_t i = 0; i < entries; ++i) {
        namespace pt = ci::perf_tuner;
        json::Object tuner;
        // perfTunerValues.at shifts a field that is defined relative to one entry to its place in
        // entry i, so the read is made against the whole record and not against the entry's
        // address.
        tuner["maxFlushLines"] = static_cast<double>(records::get(&info, ci::perfTunerValues.at(i, pt::maxFlushLines)));
        const double ordered = static_cast<double>(records::get(&info, ci::perfTunerValues.at(i, pt::numOrderIos)));
        tuner["numOrderIOs"] = ordered;
        tuner["maxPdLatencyMsBeforeIssuingOrderedTag"] = ordered;
        tuners.Insert(tuner);
    }
    properties["perfTunerValues"] = tuners;
    recordjson::writeMembers(properties, &info, sizeof info, DIAG_PROPERTIES_TAIL);
    dumped["ctrlProp"] = properties;
}

// Writes the rest of the dump, and is where most of the conditional parts are. A part whose
// capability or presence bit is clear is left out, key and all, while the tables written without a
// condition always appear. Besides the record it uses two commands, for the driver version and for
// the extended properties, and a failure of either does not stop it.
void ControllerPluginQX::writeDiagLimitsAndFeatures(ControllerAccess& access, const _QX_CTRL_INFO& info,
                                                    json::Object& dumped)
{
    // Keeps the record and its size in one place for the tables read from the start of the record.
    // The configuration limits and the extended properties have another base, so they call
    // recordjson::writeMembers directly.
    const auto write = [&](json::Object& out, const recordjson::Member* rows, std::size_t count) {
        recordjson::writeMembers(out, &info, sizeof info, rows, count);
    };
// Expands to two arguments, the table and its row count, to fit the last two parameters of write.
// It needs the name of a real array: with a pointer, sizeof would give a wrong count without any
// error. It is undefined again at the end of the method.
#define DIAG_ROWS(table) table, sizeof table / sizeof table[0]
    dumped["packageVersion"] = recordjson::rawText(&info, ci::packageVersion);
    // Never more addresses than the table holds, whatever the count claims.
    json::Array ports;
    const std::uint64_t portCount =
        std::min<std::uint64_t>(records::get(&info, ci::devicePortCount), ci::devicePortAddresses.count);
    for (std::uint32_t i = 0; i < portCount; ++i) {
        json::Object port;
        // Each table entry is a bare 64-bit address, so the field within the entry is described on
        // the spot with offset 0, and at moves it to entry i. The portCount shown under
        // deviceInterface is not capped as this loop is, so it may exceed the number of addresses
        // listed.
        port["backendSASAddress"] =
            utils::Conversion::U64ToHexString(records::get(&info, ci::devicePortAddresses.at(i, records::u64(0, "address"))));
        ports.Insert(port);
    }
    dumped["deviceInterfacePortAddr2"] = ports;

    json::Object& drives = dumped["pdsForRaidLevels"];
    // The index selects the level in the record's drive table and in the three RAID_LEVEL arrays
    // at once, so they must agree in order and length.
    for (std::uint32_t level = 0; level < ci::raidLevelDrives.count; ++level) {
        const int gate = RAID_LEVEL_GATE_BITS[level];
        // The test for -1 comes first, so for a level without a gate neither the empty field is
        // read nor a shift by a negative number made. When a gated level's bit is clear, both of
        // its keys are left out.
        if (gate >= 0 && ((records::get(&info, RAID_LEVEL_GATES[level]) >> gate) & 1u) == 0) continue;
        const std::uint64_t word = records::get(&info, ci::raidLevelDrives.at(level, records::u16(0, "drives")));
        // With a word of 0x0203 for level 5, minPdRaidLevel_5 becomes 3 and maxPdRaidLevel_5
        // becomes 32. The maximum needs no mask, since it takes all the bits that remain above the
        // minimum.
        drives[std::string("minPdRaidLevel_") + RAID_LEVEL_NAMES[level]] = static_cast<double>(word & DRIVE_COUNT_MASK);
        drives[std::string("maxPdRaidLevel_") + RAID_LEVEL_NAMES[level]] = static_cast<double>(word >> DRIVE_COUNT_BITS);
    }
    // Bit 1 of the second RAID-level byte is set when RAID 00 is not supported.
    if (((records::get(&info, ci::raidLevels2) >> 1) & 1u) == 0) {
        // The record has no entry for RAID 00, so its numbers are worked out from those of RAID 0
        // at index 0. The minimum is doubled, for two spans of the smallest RAID 0.
        const std::uint64_t raid0 = records::get(&info, ci::raidLevelDrives.at(0, records::u16(0, "drives")));
        drives["minPdRaidLevel_00"] = static_cast<double>(2 * (raid0 & DRIVE_COUNT_MASK));
        // The largest RAID 0 is multiplied by the number of spans and then limited to the drives
        // the controller can handle. With a RAID 0 word of 0x0201, 8 spans and 240 drives, the
        // minimum is 2 and the maximum is the smaller of 32 * 8 = 256 and 240, so 240.
        drives["maxPdRaidLevel_00"] = static_cast<double>(
            std::min<std::uint64_t>((raid0 >> DRIVE_COUNT_BITS) * records::get(&info, ci::maxSpans),
                                    records::get(&info, ci::maxPds)));
    }
    write(dumped, DIAG_ROWS(DIAG_LIMITS_AND_SIZES));
    // Without an expander the version key is left out, so an empty text from the record is not
    // shown as a version.
    if (isSet(&info, ci::expanderPresent))
        dumped["expanderFwVersion"] = recordjson::rawText(&info, ci::expanderFwVersion);
    dumped["cacheMemorySize"] = sizeWithUnit(info, ci::cacheMemorySize, "MB");
    write(dumped["adapterOperations2"], DIAG_ROWS(DIAG_ADAPTER_OPERATIONS_2));

    unsigned char driver[records::qx_driver_version::SIZE] = {};
    std::string driverVersion;
    // When the driver version cannot be read, driverVersion is still written, as an empty text. It
    // differs in this from currentFwTime, which disappears on failure, so a client must expect the
    // empty value here.
    if (access.table().getDriverVersion(access.controllerId(), driver, access.server(), access.session()) == 0)
        driverVersion = utils::Conversion::U8ArrayToString(driver + records::qx_driver_version::version.offset,
                                                           records::qx_driver_version::version.width);
    dumped["driverVersion"] = driverVersion;
    write(dumped, DIAG_ROWS(DIAG_SPINUP_AND_TRANSPORT));

    write(dumped["cluster"], DIAG_ROWS(DIAG_CLUSTER));
    dumped["clusterId"] = clusterIdText(info.bytes + ci::clusterId.offset);
    write(dumped["iov"], DIAG_ROWS(DIAG_IOV));
    write(dumped["adapterOperations3"], DIAG_ROWS(DIAG_ADAPTER_OPERATIONS_3));
    write(dumped["cpld"], DIAG_ROWS(DIAG_CPLD));
    write(dumped["adapterOperations4"], DIAG_ROWS(DIAG_ADAPTER_OPERATIONS_4));
    // Group 0 is the profile's limits and any later group the firmware's. The choice knows only
    // these two keys, so with more than two groups the later ones would be written over each other
    // in supportedFWConfig.
    for (std::uint32_t group = 0; group < ci::configLimits.count; ++group) {
        json::Object& limits = dumped[group == 0 ? "supportedProfileConfig" : "supportedFWConfig"];
        // The base is the group's own address and the size is one group's stride, because the
        // fields in DIAG_CONFIG_LIMITS are relative to the group.
        recordjson::writeMembers(limits, info.bytes + ci::configLimits.entry(group), ci::configLimits.stride,
                                 DIAG_CONFIG_LIMITS);
    }
    write(dumped["adapterOperations5"], DIAG_ROWS(DIAG_ADAPTER_OPERATIONS_5));
    write(dumped["adapterOperations6"], DIAG_ROWS(DIAG_ADAPTER_OPERATIONS_6));
    write(dumped, DIAG_ROWS(DIAG_SSC_AND_NVME_LIMITS));

    write(dumped["adapterStatus2"], DIAG_ROWS(DIAG_ADAPTER_STATUS_2));
    dumped["secureBootHashSlotsRemaining"] = static_cast<double>(records::get(&info, ci::secureBootHashSlots));
    write(dumped["secureBootDetails"], DIAG_ROWS(DIAG_SECURE_BOOT));
    // Two conditions guard this part: the controller must announce the extended properties, and
    // the command must succeed. Asking for the bit first spares a controller without them a
    // command it does not announce.
    if (isSet(&info, ci::supportExtProperties)) {
        unsigned char extended[records::qx_ctrl_prop::EXT_SIZE] = {};
        if (access.table().getControllerExtProp(access.controllerId(), extended, access.server(), access.session()) ==
            0) {
            // The prop object is taken from the dump only after the command has succeeded, because
            // asking for the key creates it. Taken earlier, it would leave an empty prop behind on
            // failure.
            json::Object& prop = dumped["prop"];
            recordjson::writeMembers(prop, extended, sizeof extended, DIAG_EXTENDED_PROPERTIES);
            json::Object& spindown = prop["pdSpindownAtShutdown"];
            // Drive kinds known to every controller with extended properties are written first;
            // the NVMe rows follow only when the record says supportPCIe. All of them read the
            // extended buffer, while the condition reads the information record.
            recordjson::writeMembers(spindown, extended, sizeof extended, SPINDOWN_KINDS);
            if (isSet(&info, ci::supportPCIe)) recordjson::writeMembers(spindown, extended, sizeof extended, SPINDOWN_NVME);
        }
    }
    // The pSoc object exists only for a controller that has the component, so its presence can be
    // used as the test. The part number needs supportPSoCPartInfo on top of that, and without that
    // bit the object appears with its versions and chemistry alone.
    if (isSet(&info, ci::psocPresent)) {
        json::Object& psoc = dumped["pSoc"];
        write(psoc, DIAG_ROWS(DIAG_PSOC));
        if (isSet(&info, ci::supportPSoCPartInfo)) write(psoc, DIAG_ROWS(DIAG_PSOC_PART));
    }
    if (isSet(&info, ci::supportReportDelayOcrRange))
        write(dumped, DIAG_ROWS(DIAG_SNAPDUMP_TIMES));
#undef DIAG_ROWS
}

}  // namespace plugins
