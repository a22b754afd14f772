#pragma once
// Enclosure and energy-pack records of the older generation.

#include "libctlstore/records/Field.h"

namespace records {

// _QX_ENCL_LIST (1/5 selector 0, DCMD GET_ENCL_LIST mailbox 0).
namespace qx_encl_list {
constexpr std::uint32_t SIZE = 4616;
constexpr std::uint32_t MAX_ENCLOSURES = 32;
constexpr Field count = u32(0, "count");
constexpr Table entries{8, 144, MAX_ENCLOSURES};
namespace entry {
constexpr Field deviceId = u16(0, "deviceId");
constexpr Field slotCount = u8(3, "slotCount");
constexpr Field powerSupplyCount = u8(4, "powerSupplyCount");
constexpr Field fanCount = u8(5, "fanCount");
constexpr Field tempSensorCount = u8(6, "tempSensorCount");
constexpr Field alarmCount = u8(7, "alarmCount");
constexpr Field simCount = u8(8, "SIMCount");
constexpr Field isFaulty = u8(9, "isFaulty");
constexpr Field type = u8(10, "type");  // 2 SES
constexpr Field position = u8(12, "position");
constexpr Field connectorIndex = u8(13, "connectorIndex");
constexpr Field slotOffset = u8(14, "slotOffset");
constexpr Field physicalDiskCount = u8(15, "physicalDiskCount");
constexpr Field FIELDS[] = {deviceId,       slotCount,  powerSupplyCount, fanCount, tempSensorCount,
                            alarmCount,     simCount,   isFaulty,         type,     position,
                            connectorIndex, slotOffset, physicalDiskCount};
static_assert(wellFormed(FIELDS, 144), "_QX_ENCL_LIST entry");
}  // namespace entry
constexpr Field FIELDS[] = {count};
static_assert(wellFormed(FIELDS, entries.offset) && entries.end() == SIZE, "_QX_ENCL_LIST");
// The extended list (selectors 1 and 2) begins with its size and count.
constexpr Field extTotalSize = u32(0, "size");
constexpr Field extCount = u32(4, "count");
}  // namespace qx_encl_list

// _QX_BBU_STATUS: energy-pack status (5/0, DCMD GET_BBU_STATUS).
namespace qx_bbu_status {
constexpr std::uint32_t SIZE = 64;
constexpr Field packType = u8(0, "type");
constexpr Field voltage = u16(2, "voltage");
constexpr Field current = u16(4, "current");  // signed mA
constexpr Field temperature = u16(6, "temperature");
constexpr Field subType = u8(1, "subType");
constexpr Field fwStatus = u32(8, "fwStatus");
// The detail area of every pack but the supercapacitor module (type 6).
constexpr Field gasGaugeStatus = u16(32, "gasGaugeStatus");
constexpr Field chargerState = u16(36, "chargerState");
constexpr Field FIELDS[] = {packType, subType, voltage, current, temperature, fwStatus, gasGaugeStatus, chargerState};
static_assert(wellFormed(FIELDS, SIZE), "_QX_BBU_STATUS");
// The firmware status flags, bit by bit.
namespace flags {
constexpr Field packMissing = bits(fwStatus, 0, 1, "packMissing");
constexpr Field voltageLow = bits(fwStatus, 1, 1, "voltageLow");
constexpr Field temperatureHigh = bits(fwStatus, 2, 1, "temperatureHigh");
constexpr Field chargeActive = bits(fwStatus, 3, 1, "chargeActive");
constexpr Field dischargeActive = bits(fwStatus, 4, 1, "dischargeActive");
constexpr Field learnCycleRequested = bits(fwStatus, 5, 1, "learnCycleRequested");
constexpr Field learnCycleActive = bits(fwStatus, 6, 1, "learnCycleActive");
constexpr Field learnCycleFailed = bits(fwStatus, 7, 1, "learnCycleFailed");
constexpr Field learnCycleTimeout = bits(fwStatus, 8, 1, "learnCycleTimeout");
constexpr Field i2cErrorsDetected = bits(fwStatus, 9, 1, "i2cErrorsDetected");
constexpr Field replacePackRecommended = bits(fwStatus, 10, 1, "replacePackRecommended");
constexpr Field remainingCapacityLow = bits(fwStatus, 11, 1, "remainingCapacityLow");
constexpr Field periodicLearnRequired = bits(fwStatus, 12, 1, "periodicLearnRequired");
constexpr Field learnTransparent = bits(fwStatus, 13, 1, "learnTransparent");
constexpr Field spaceFull = bits(fwStatus, 14, 1, "spaceFull");
constexpr Field predictiveFailure = bits(fwStatus, 15, 1, "predictiveFailure");
constexpr Field microcodeUpdateRequired = bits(fwStatus, 17, 1, "microcodeUpdateRequired");
constexpr Field batteryCableFault = bits(fwStatus, 19, 1, "batteryCableFault");
constexpr Field FIELDS[] = {packMissing,
                            voltageLow,
                            temperatureHigh,
                            chargeActive,
                            dischargeActive,
                            learnCycleRequested,
                            learnCycleActive,
                            learnCycleFailed,
                            learnCycleTimeout,
                            i2cErrorsDetected,
                            replacePackRecommended,
                            remainingCapacityLow,
                            periodicLearnRequired,
                            learnTransparent,
                            spaceFull,
                            predictiveFailure,
                            microcodeUpdateRequired,
                            batteryCableFault};
static_assert(wellFormed(FIELDS, SIZE), "_QX_BBU_STATUS flags");
}  // namespace flags
// The detail area of the supercapacitor module (type 6).
namespace supercap {
constexpr Field packEnergyLow = u8(32, "packEnergyLow");
constexpr Field capacitance = u8(33, "capacitance");                      // %
constexpr Field remainingReserveSpace = u8(34, "remainingReserveSpace");  // %
constexpr Field packEnergyHigh = u8(35, "packEnergyHigh");
constexpr Field FIELDS[] = {packEnergyLow, capacitance, remainingReserveSpace, packEnergyHigh};
static_assert(wellFormed(FIELDS, SIZE), "_QX_BBU_STATUS supercapacitor detail");
}  // namespace supercap
}  // namespace qx_bbu_status

// _QX_BBU_CAPACITY_INFO: the gas gauge's capacity figures (5/1, DCMD GET_BBU_CAPACITY).
namespace qx_bbu_capacity {
constexpr std::uint32_t SIZE = 48;
constexpr Field relativeStateOfCharge = u16(0, "relativeStateOfCharge");  // %
constexpr Field absoluteStateOfCharge = u16(2, "absoluteStateOfCharge");  // %
constexpr Field remainingCapacity = u16(4, "remainingCapacity");          // mAh
constexpr Field fullChargeCapacity = u16(6, "fullChargeCapacity");        // mAh
constexpr Field runTimeToEmpty = u16(8, "runTimeToEmpty");                // minutes
constexpr Field averageTimeToEmpty = u16(10, "averageTimeToEmpty");       // minutes
constexpr Field averageTimeToFull = u16(12, "averageTimeToFull");         // minutes
constexpr Field cycleCount = u16(14, "cycleCount");
constexpr Field maxError = u16(16, "maxError");  // %
constexpr Field FIELDS[] = {relativeStateOfCharge,
                            absoluteStateOfCharge,
                            remainingCapacity,
                            fullChargeCapacity,
                            runTimeToEmpty,
                            averageTimeToEmpty,
                            averageTimeToFull,
                            cycleCount,
                            maxError};
static_assert(wellFormed(FIELDS, SIZE), "_QX_BBU_CAPACITY_INFO");
}  // namespace qx_bbu_capacity

// _QX_BBU_DESIGN_INFO: the pack's design data (5/2, DCMD GET_BBU_DESIGN_INFO).
namespace qx_bbu_design {
constexpr std::uint32_t SIZE = 64;
constexpr Field manufactureDate = u32(0, "manufactureDate");
constexpr Field mfgDay = bits(manufactureDate, 0, 5, "mfgDay");
constexpr Field mfgMonth = bits(manufactureDate, 5, 4, "mfgMonth");
constexpr Field mfgYear = bits(manufactureDate, 9, 16, "mfgYear");  // the full year
constexpr Field designCapacity = u16(4, "designCapacity");          // mAh, joules for type 6
constexpr Field designVoltage = u16(6, "designVoltage");            // mV
constexpr Field serialNumber = u16(10, "serialNumber");
constexpr Field vendorName = bytes(14, 12, "vendorName");
constexpr Field deviceName = bytes(26, 8, "deviceName");
constexpr Field chemistry = bytes(34, 5, "chemistry");
constexpr Field currentModeId = u8(47, "currentModeId");  // 0: none
constexpr Field transparentLearn = u8(48, "transparentLearn");
constexpr Field moduleVersion = bytes(49, 8, "moduleVersion");
constexpr Field FIELDS[] = {mfgDay,     mfgMonth,   mfgYear,   designCapacity, designVoltage,    serialNumber,
                            vendorName, deviceName, chemistry, currentModeId,  transparentLearn, moduleVersion};
static_assert(wellFormed(FIELDS, SIZE), "_QX_BBU_DESIGN_INFO");
}  // namespace qx_bbu_design

// _QX_BBU_MODE_LIST: the modes the pack offers (DCMD GET_BBU_MODES), a
// count and one entry per mode.
namespace qx_bbu_mode_list {
constexpr std::uint32_t HEAD_SIZE = 4;
constexpr std::uint32_t ENTRY_SIZE = 8;
constexpr Field count = u32(0, "count");
constexpr Field FIELDS[] = {count};
static_assert(wellFormed(FIELDS, HEAD_SIZE), "_QX_BBU_MODE_LIST");
constexpr std::uint32_t size(std::uint32_t modes) { return HEAD_SIZE + ENTRY_SIZE * modes; }
constexpr std::uint32_t entry(std::uint32_t index) { return HEAD_SIZE + ENTRY_SIZE * index; }
namespace mode {
constexpr Field id = u8(0, "id");
constexpr Field retentionHours = u8(1, "retentionHours");
constexpr Field serviceLifeInYears = u8(2, "serviceLifeInYears");
constexpr Field temperatureRating = u8(3, "temperatureRating");  // degrees Celsius
constexpr Field flags = u8(4, "flags");
constexpr Field autoLearnTransparent = bits(flags, 0, 1, "autoLearnTransparent");
constexpr Field FIELDS[] = {id, retentionHours, serviceLifeInYears, temperatureRating, autoLearnTransparent};
static_assert(wellFormed(FIELDS, ENTRY_SIZE), "_QX_BBU_MODE_LIST entry");
}  // namespace mode
}  // namespace qx_bbu_mode_list

// _QX_BBU_PROPERTIES: the learn schedule (5/4, DCMD GET_BBU_PROPS; written
// back whole by SET_BBU_PROPS, bytes 10 to 31 as read).
namespace qx_bbu_props {
constexpr std::uint32_t SIZE = 32;
constexpr Field autoLearnPeriod = u32(0, "autoLearnPeriod");  // seconds
constexpr Field nextLearnTime = u32(4, "nextLearnTime");      // seconds from 2000-01-01 local time, 0: none
constexpr Field learnDelay = u8(8, "learnDelay");             // hours
constexpr Field learnMode = u8(9, "learnMode");               // 0 automatic, 1 disabled, 2 manual
constexpr Field FIELDS[] = {autoLearnPeriod, nextLearnTime, learnDelay, learnMode};
static_assert(wellFormed(FIELDS, SIZE), "_QX_BBU_PROPERTIES");
}  // namespace qx_bbu_props

// One page of the pack's vital product data (DCMD GET_BBU_VPD_INFO, pages
// 0, 1 and 2).
namespace qx_bbu_vpd {
constexpr std::uint32_t SIZE = 64;
constexpr Field pcbVersion = bytes(2, 2, "pcbVersion");
constexpr Field packVersion = bytes(4, 2, "packVersion");
constexpr Field serialNumber = u16(6, "serialNumber");
constexpr Field manufactureDate = u16(8, "manufactureDate");
constexpr Field mfgDay = bits(manufactureDate, 0, 5, "mfgDay");
constexpr Field mfgMonth = bits(manufactureDate, 5, 4, "mfgMonth");
constexpr Field mfgYear = bits(manufactureDate, 9, 7, "mfgYear");  // years since 1980
constexpr Field pcbAssembly = bytes(10, 11, "pcbAssembly");
constexpr Field packAssembly = bytes(21, 10, "packAssembly");
constexpr Field FIELDS[] = {pcbVersion, packVersion, serialNumber, mfgDay,
                            mfgMonth,   mfgYear,     pcbAssembly,  packAssembly};
static_assert(wellFormed(FIELDS, SIZE), "energy-pack VPD page");
}  // namespace qx_bbu_vpd

}  // namespace records

// The records under the command library's C names: byte blocks, read and
// written through the fields above.
struct _QX_ENCL_LIST {
    unsigned char bytes[records::qx_encl_list::SIZE];
};
struct _QX_BBU_STATUS {
    unsigned char bytes[records::qx_bbu_status::SIZE];
};
struct _QX_BBU_CAPACITY_INFO {
    unsigned char bytes[records::qx_bbu_capacity::SIZE];
};
struct _QX_BBU_DESIGN_INFO {
    unsigned char bytes[records::qx_bbu_design::SIZE];
};
// Allocated by the command layer at its size for the count it holds.
struct _QX_BBU_MODE_LIST {
    unsigned char bytes[records::qx_bbu_mode_list::HEAD_SIZE];
};
static_assert(sizeof(_QX_ENCL_LIST) == 4616 && sizeof(_QX_BBU_STATUS) == 64 && sizeof(_QX_BBU_CAPACITY_INFO) == 48 &&
                  sizeof(_QX_BBU_DESIGN_INFO) == 64,
              "enclosure and energy-pack record sizes");
