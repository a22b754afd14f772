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
constexpr Field pdCountSpinup60 = u8(11, "maxPhysicalDeviceCountSpinup60");
constexpr Field FIELDS[] = {deviceId,       slotCount,  powerSupplyCount,  fanCount,       tempSensorCount,
                            alarmCount,     simCount,   isFaulty,          type,           position,
                            connectorIndex, slotOffset, physicalDiskCount, pdCountSpinup60};
static_assert(wellFormed(FIELDS, 144), "_QX_ENCL_LIST entry");
}  // namespace entry
constexpr Field FIELDS[] = {count};
static_assert(wellFormed(FIELDS, entries.offset) && entries.end() == SIZE, "_QX_ENCL_LIST");
// The extended list (selectors 1 and 2) begins with its size and count.
constexpr Field extTotalSize = u32(0, "size");
constexpr Field extCount = u32(4, "count");
}  // namespace qx_encl_list

// An entry of the extended enclosure list (1/5 selector 1, DCMD GET_ENCL_LIST
// mailbox 1): each begins with its own length.
namespace qx_encl_info_ext {
constexpr std::uint32_t LIST_HEADER = 8;          // size and count of the list
constexpr std::uint32_t DCMD_FIRST_READ = 4;      // the size alone
constexpr std::uint32_t LIBRARY_FIRST_READ = 40;  // the library's own first record
constexpr Field length = u32(0, "length");
constexpr Field deviceId = u16(6, "deviceId");
constexpr Field slotCount = u16(8, "slotCount");
constexpr Field powerSupplyCount = u8(11, "powerSupplyCount");
constexpr Field fanCount = u8(12, "fanCount");
constexpr Field tempSensorCount = u8(13, "tempSensorCount");
constexpr Field alarmCount = u8(14, "alarmCount");
constexpr Field simCount = u8(15, "SIMCount");
constexpr Field isFaulty = u8(16, "enclosureIsfaulty");
constexpr Field type = u8(17, "enclosureType");
constexpr Field pdCountSpinup60 = u8(18, "maxPhysicalDeviceCountSpinup60");
constexpr Field subType = u8(21, "subType");
constexpr Field FIELDS[] = {length,   deviceId, slotCount, powerSupplyCount, fanCount, tempSensorCount, alarmCount,
                            simCount, isFaulty, type,      pdCountSpinup60,  subType};
static_assert(wellFormed(FIELDS, 22), "_QX_ENCL_INFO_EXT");
// Read by a drive's location; beyond the part every record carries.
constexpr Field position = u8(19, "enclPosition");
constexpr Field connectorIndex = u8(20, "connectorIndex");
constexpr Field driveCount = u16(28, "physicalDiskCount");
constexpr Field LOCATION_FIELDS[] = {position, connectorIndex, subType, driveCount};
static_assert(wellFormed(LOCATION_FIELDS, 30), "_QX_ENCL_INFO_EXT location");
constexpr Field slotOffset = u16(26, "slotOffset");
// The part of an entry every field read lies in.
constexpr std::uint32_t READ_SIZE = 30;
constexpr Field DETAIL_FIELDS[] = {position, connectorIndex, slotOffset, driveCount};
static_assert(wellFormed(DETAIL_FIELDS, READ_SIZE), "_QX_ENCL_INFO_EXT details");
}  // namespace qx_encl_info_ext

// The slot device-power list (1/5 selector 2, DCMD GET_ENCL_LIST mailbox 2):
// a u16 size of the entries, their count, then 16 bytes a slot.
namespace qx_encl_slot_power {
constexpr std::uint32_t LIST_HEADER = 8;  // the whole list is the size plus this
constexpr std::uint32_t DCMD_FIRST_READ = 8;
constexpr std::uint32_t LIBRARY_FIRST_READ = 24;
constexpr std::uint32_t ENTRY_SIZE = 16;
constexpr Field totalSize = u16(0, "totalSize");
constexpr Field count = u16(2, "count");
namespace entry {  // QX_ENCL_SLOT_DFC_DEV_POWER_INFO
constexpr Field enclosureId = u16(0, "enclosureId");
constexpr Field slotIndex = u16(2, "slotIndex");
constexpr Field status = u8(8, "currentState");
constexpr Field poweredOff = bits(status, 0, 1, "poweredOff");
constexpr Field allowedOps = u32(12, "allowedOps");
constexpr Field allowsPowerOn = bits(allowedOps, 0, 1, "POWER-ON");
constexpr Field allowsPowerOff = bits(allowedOps, 1, 1, "POWER-OFF");
constexpr Field allowsPowerCycle = bits(allowedOps, 2, 1, "POWER-CYCLE");
constexpr Field FIELDS[] = {enclosureId, slotIndex, poweredOff, allowsPowerOn, allowsPowerOff, allowsPowerCycle};
static_assert(wellFormed(FIELDS, ENTRY_SIZE), "QX_ENCL_SLOT_DFC_DEV_POWER_INFO");
}  // namespace entry
// The operations of setEnclSlotDfcDevPowerOp, by their allowed-operation bit.
constexpr std::uint8_t POWER_ON = 0, POWER_OFF = 1, POWER_CYCLE = 2;
}  // namespace qx_encl_slot_power

// The enclosure status reads (8/1, 8/5), sized by what the cache keeps.
namespace qx_encl_status {
constexpr std::uint32_t DEFAULT_SIZE = 2048;
constexpr Field elementsBeforeFans = u32(4, "elementsBeforeFans");
constexpr Field elementsBeforeFansCopy = u32(8, "elementsBeforeFansCopy");
constexpr Field fanCount = u32(12, "fanCount");
constexpr std::uint32_t ELEMENTS_OFFSET = 28;
constexpr Field FIELDS[] = {elementsBeforeFans, elementsBeforeFansCopy, fanCount};
static_assert(wellFormed(FIELDS, ELEMENTS_OFFSET), "basic enclosure status");
}  // namespace qx_encl_status
namespace qx_encl_status_ext {
constexpr std::uint32_t DEFAULT_SIZE = 4096;
// The element count of SES element type t is the byte at 5 + t.
constexpr std::uint32_t countOffset(std::uint32_t type) { return 5 + type; }
constexpr std::uint8_t POWER_SUPPLY = 2, FAN = 3, TEMPERATURE_SENSOR = 4, VOLTAGE_SENSOR = 18, SAS_CONNECTOR = 25;
constexpr std::uint32_t ELEMENTS_OFFSET = 132;  // 8 bytes an element, in type order
constexpr std::uint32_t ELEMENT_SIZE = 8;
constexpr Field temperature = u8(2, "temperature");  // of a temperature element: degrees Celsius + 20
constexpr std::uint8_t LAST_TYPE = 25;
}  // namespace qx_encl_status_ext
// One 8-byte element record of either status read.
namespace qx_encl_element {
constexpr std::uint32_t SIZE = 8;
constexpr Field fanSpeedHigh = bits(u8(1, "fanByte1"), 0, 2, "fanSpeedHigh");  // tens of RPM, bits 8 and 9
constexpr Field temperature = u8(2, "temperature");                           // degrees Celsius + 20
constexpr Field fanSpeedLow = u8(2, "fanSpeedLow");
constexpr Field voltage = u16(2, "voltage");                               // signed, tens of mV
constexpr Field fanSpeedCode = bits(u8(3, "fanByte3"), 0, 3, "speedCode");  // 1 lowest to 7 highest
constexpr Field status = u32(4, "status");                                 // the SES element status code
constexpr Field FAN_FIELDS[] = {fanSpeedHigh, fanSpeedLow, fanSpeedCode, status};
static_assert(wellFormed(FAN_FIELDS, SIZE), "fan element");
constexpr Field SENSOR_FIELDS[] = {voltage, status};
static_assert(wellFormed(SENSOR_FIELDS, SIZE), "voltage element");
}  // namespace qx_encl_element

// The device record (_QX_PD_INFO, slot 73) of an enclosure, read for what
// names the enclosure rather than a drive.
namespace qx_encl_device {
constexpr Field inquiry = bytes(4, 96, "inquiryData");      // standard INQUIRY data
constexpr Field boxVendor = bytes(4, 64, "vendorId");       // a box enclosure's vendor text
constexpr Field logicalId = bytes(216, 8, "enclLogicalID");  // in record order
constexpr Field FIELDS[] = {inquiry, logicalId};
static_assert(wellFormed(FIELDS, 512), "enclosure device record");
}  // namespace qx_encl_device

// SES diagnostic pages as getEnclosureDiagPages reads them: page code,
// then the page length, most significant byte first, at 2.
namespace ses_page {
constexpr std::uint32_t HEADER_SIZE = 4;
constexpr Field pageCode = u8(0, "pageCode");
constexpr std::uint8_t SUPPORTED_PAGES = 0x00, CONFIGURATION = 0x01, ENCLOSURE_STATUS = 0x02, ELEMENT_DESCRIPTOR = 0x07;
constexpr std::uint8_t RECEIVE_DIAGNOSTIC_RESULTS = 0x1C;
}  // namespace ses_page

// _QX_SAS_CONNECTORS (DCMD GET_SAS_CONNECTORS).
namespace qx_sas_connectors {
constexpr std::uint32_t SIZE = 168;
constexpr Field count = u32(0, "count");
constexpr Table entries{8, 20, 8};
namespace entry {
constexpr Field location = u8(0, "location");
constexpr Field muxIndex = u8(3, "muxMode");
constexpr Field name = bytes(4, 16, "name");
constexpr Field FIELDS[] = {location, muxIndex, name};
static_assert(wellFormed(FIELDS, 20), "_QX_SAS_CONNECTORS entry");
}  // namespace entry
constexpr Field FIELDS[] = {count};
static_assert(wellFormed(FIELDS, entries.offset) && entries.end() == SIZE, "_QX_SAS_CONNECTORS");
}  // namespace qx_sas_connectors

// The SAS phy list and phy connections (DCMD GET_SAS_PHY_LIST), and the
// PCIe lane connections (DCMD GET_LANE_CONNECTIONS): a count, then 16 bytes
// an entry.
namespace qx_sas_phy_list {
constexpr std::uint32_t SIZE = 392;
constexpr Field count = u32(0, "count");
constexpr Table entries{8, 16, 24};
namespace entry {
constexpr Field sasAddress = u64(0, "sasAddress");
constexpr Field connectorIndex = u8(11, "connector");
constexpr Field word = u32(12, "phyWord");
constexpr Field disabled = bits(word, 10, 1, "isEnabled");
constexpr Field sasPortNumber = bits(word, 11, 6, "sasPortNumber");
constexpr Field sasPortNumberValid = bits(word, 17, 1, "sasPortNumberValid");
constexpr Field maxLinkRate = bits(word, 18, 6, "maxLinkSpeed");
constexpr Field currentLinkRate = bits(word, 24, 8, "currentSpeed");
constexpr Field FIELDS[] = {sasAddress,         connectorIndex, disabled,       sasPortNumber,
                            sasPortNumberValid, maxLinkRate,    currentLinkRate};
static_assert(wellFormed(FIELDS, 16), "phy entry");
}  // namespace entry
constexpr Field FIELDS[] = {count};
static_assert(wellFormed(FIELDS, entries.offset) && entries.end() == SIZE, "phy list");
}  // namespace qx_sas_phy_list
namespace qx_lane_connections {
constexpr std::uint32_t SIZE = 392;
constexpr Field count = u32(0, "count");
constexpr Table entries{8, 16, 24};
namespace entry {
constexpr Field wwid = u64(0, "wwid");
constexpr Field laneNumber = u16(8, "laneId");
constexpr Field connectorIndex = u8(11, "connector");
constexpr Field speeds = u8(12, "allowedMaxLinkSpeed");  // bit n: 2.5, 5, 8, 16 GT/s
constexpr Field flags = u8(13, "flags");
constexpr Field disabled = bits(flags, 0, 1, "isEnabled");
constexpr Field pcieLinkNumber = bits(flags, 1, 6, "pcieLinkNumber");
constexpr Field linkNumberValid = bits(flags, 7, 1, "linkNumberValid");
// Speed codes 1, 2, 4, 8: 2.5, 5, 8, 16 GT/s; 0 unknown.
constexpr Field maxLaneSpeed = u8(14, "maxLaneSpeed");
constexpr Field currentLaneSpeed = u8(15, "currentSpeed");
constexpr Field FIELDS[] = {wwid,           laneNumber,      connectorIndex, speeds,          disabled,
                            pcieLinkNumber, linkNumberValid, maxLaneSpeed,   currentLaneSpeed};
static_assert(wellFormed(FIELDS, 16), "lane entry");
}  // namespace entry
constexpr Field FIELDS[] = {count};
static_assert(wellFormed(FIELDS, entries.offset) && entries.end() == SIZE, "lane connections");
}  // namespace qx_lane_connections

// The mux-mode list (DCMD GET_SAS_MUX_MODE_LIST): a count and a mode byte
// per mux index (0 none, 1 internal, 2 external, 3 automatic).
namespace qx_mux_modes {
constexpr std::uint32_t SIZE = 5;
constexpr Field count = u8(0, "muxCount");
constexpr Field modes = bytes(1, 4, "muxMode");
constexpr Field FIELDS[] = {count, modes};
static_assert(wellFormed(FIELDS, SIZE), "mux-mode list");
}  // namespace qx_mux_modes

// _QX_BBU_STATUS: energy-pack status (5/0, DCMD GET_BBU_STATUS).
namespace qx_bbu_status {
constexpr std::uint32_t SIZE = 64;
constexpr Field packType = u8(0, "type");
constexpr Field voltage = u16(2, "voltage");
constexpr Field current = u16(4, "current");  // signed mA
constexpr Field temperature = u16(6, "temperature");
constexpr Field subType = u8(1, "subType");
constexpr Field fwStatus = u32(8, "fwStatus");
// Flags of the firmware status word.
constexpr Field packMissing = bits(fwStatus, 0, 1, "packMissing");  // pack type 7
constexpr Field voltageLow = bits(fwStatus, 1, 1, "isVoltageLow");
constexpr Field chargeActive = bits(fwStatus, 3, 1, "isChargeActive");
constexpr Field learnRequested = bits(fwStatus, 5, 1, "isLearnCycleRequested");
constexpr Field learnActive = bits(fwStatus, 6, 1, "isLearnCycleActive");
constexpr Field learnFailed = bits(fwStatus, 7, 1, "isLearnCycleFailed");
constexpr Field cableFault = bits(fwStatus, 19, 1, "batteryCableFault");  // pack type 7
constexpr Field temperatureHigh = bits(fwStatus, 2, 1, "isTemperatureHigh");
constexpr Field dischargeActive = bits(fwStatus, 4, 1, "isDischargeActive");
constexpr Field learnTimeout = bits(fwStatus, 8, 1, "isLearnCycleTimeout");
constexpr Field i2cErrors = bits(fwStatus, 9, 1, "isI2cErrorsDetected");
constexpr Field replacePack = bits(fwStatus, 10, 1, "isReplacePackRecommended");
constexpr Field capacityLow = bits(fwStatus, 11, 1, "isRemainingCapacityLow");
constexpr Field periodicLearn = bits(fwStatus, 12, 1, "isPeriodicLearnRequired");
constexpr Field learnTransparent = bits(fwStatus, 13, 1, "isLearnTransparent");
constexpr Field spaceFull = bits(fwStatus, 14, 1, "isSpaceFull");
constexpr Field predictiveFailure = bits(fwStatus, 15, 1, "isPredictiveFailure");
constexpr Field microcodeUpdate = bits(fwStatus, 17, 1, "isMicrocodeUpdateReqd");
// The detail area of every pack type but 6.
constexpr Field gasGaugeStatus = u16(32, "gasGuageStatus");
constexpr Field chargerState = u16(36, "chargerStatus");
constexpr Field FIELDS[] = {packType,        voltage,          current,        temperature,       subType,
                            packMissing,     voltageLow,       chargeActive,   learnRequested,    learnActive,
                            learnFailed,     cableFault,       gasGaugeStatus, chargerState,      temperatureHigh,
                            dischargeActive, learnTimeout,     i2cErrors,      replacePack,       capacityLow,
                            periodicLearn,   learnTransparent, spaceFull,      predictiveFailure, microcodeUpdate};
static_assert(wellFormed(FIELDS, SIZE), "_QX_BBU_STATUS");
constexpr Field STATUS_WORD[] = {fwStatus};
static_assert(wellFormed(STATUS_WORD, SIZE), "_QX_BBU_STATUS status word");
// The detail area of pack type 6, a supercapacitor module.
namespace supercap {
constexpr Field packEnergyLow = u8(32, "packEnergyLow");
constexpr Field capacitance = u8(33, "capacitance");
constexpr Field remainingReserveSpace = u8(34, "remainingReserveSpace");
constexpr Field packEnergyHigh = u8(35, "packEnergyHigh");
constexpr Field FIELDS[] = {packEnergyLow, capacitance, remainingReserveSpace, packEnergyHigh};
static_assert(wellFormed(FIELDS, SIZE), "_QX_BBU_STATUS of a supercapacitor");
}  // namespace supercap
}  // namespace qx_bbu_status

// _QX_BBU_CAPACITY_INFO (5/1, DCMD GET_BBU_CAPACITY).
namespace qx_bbu_capacity {
constexpr std::uint32_t SIZE = 48;
constexpr Field relativeStateOfCharge = u16(0, "relativeStateOfCharge");
constexpr Field absoluteStateOfCharge = u16(2, "absoluteStateOfCharge");
constexpr Field remainingCapacity = u16(4, "remainingCapacity");
constexpr Field fullChargeCapacity = u16(6, "fullChargeCapacity");
constexpr Field runTimeToEmpty = u16(8, "runTimeToEmpty");
constexpr Field averageTimeToEmpty = u16(10, "averageTimeToEmpty");
constexpr Field averageTimeToFull = u16(12, "averageTimeToFull");
constexpr Field cycleCount = u16(14, "cycleCount");
constexpr Field maxError = u16(16, "errorMargin");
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
// The answer for a pack that keeps no gauge (a supercapacitor), or none.
constexpr int NOT_HAD = 0x0C;
}  // namespace qx_bbu_capacity

// _QX_BBU_DESIGN_INFO (5/2, DCMD GET_BBU_DESIGN_INFO).
namespace qx_bbu_design {
constexpr std::uint32_t SIZE = 64;
constexpr Field manufactureDate = u32(0, "mfgDate");
constexpr Field manufactureDay = bits(manufactureDate, 0, 5, "mfgDay");
constexpr Field manufactureMonth = bits(manufactureDate, 5, 4, "mfgMonth");
constexpr Field manufactureYear = bits(manufactureDate, 9, 16, "mfgYear");
constexpr Field designCapacity = u16(4, "capacity");
constexpr Field designVoltage = u16(6, "voltage");
constexpr Field serialNumber = u16(10, "serial");
constexpr Field vendor = bytes(14, 12, "vendor");
constexpr Field deviceName = bytes(26, 8, "deviceName");
constexpr Field chemistry = bytes(34, 5, "chemistry");
constexpr Field modeId = u8(47, "mode");
constexpr Field transparentLearn = u8(48, "isAutoLearnTransparent");
constexpr Field moduleVersion = bytes(49, 8, "moduleVersion");
constexpr Field FIELDS[] = {manufactureDay, manufactureMonth, manufactureYear,  designCapacity,
                            designVoltage,  serialNumber,     vendor,           deviceName,
                            chemistry,      modeId,           transparentLearn, moduleVersion};
static_assert(wellFormed(FIELDS, SIZE), "_QX_BBU_DESIGN_INFO");
}  // namespace qx_bbu_design

// _QX_BBU_PROPERTIES: the learn schedule (5/4 and 5/5, DCMD GET_BBU_PROPS
// and SET_BBU_PROPS). Bytes from 10 go back to the controller unchanged.
namespace qx_bbu_properties {
constexpr std::uint32_t SIZE = 32;
constexpr Field learnPeriod = u32(0, "interval");             // seconds
constexpr Field nextLearnTime = u32(4, "nextLearnDateTime");  // seconds since 2000-01-01 local time, 0 none
constexpr Field learnDelay = u8(8, "delayInHours");
constexpr Field learnMode = u8(9, "mode");  // 0 automatic, 1 disabled, 2 manual
constexpr Field FIELDS[] = {learnPeriod, nextLearnTime, learnDelay, learnMode};
static_assert(wellFormed(FIELDS, SIZE), "_QX_BBU_PROPERTIES");
}  // namespace qx_bbu_properties

// _QX_BBU_MODE_LIST (DCMD GET_BBU_MODES): a mode count, then 8 bytes a mode.
namespace qx_bbu_mode_list {
constexpr std::uint32_t FIRST_READ = 4;
constexpr std::uint32_t ENTRY_SIZE = 8;
constexpr Field count = u32(0, "count");
constexpr std::uint32_t entryOffset(std::uint32_t index) { return FIRST_READ + ENTRY_SIZE * index; }
namespace entry {
constexpr Field id = u8(0, "id");
constexpr Field retentionHours = u8(1, "retentionHours");
constexpr Field serviceLifeInYears = u8(2, "serviceLifeInYears");
constexpr Field temperatureRating = u8(3, "temperatureRating");
constexpr Field flags = u8(4, "flags");  // bit 0: automatic learn is transparent
constexpr Field FIELDS[] = {id, retentionHours, serviceLifeInYears, temperatureRating, flags};
static_assert(wellFormed(FIELDS, ENTRY_SIZE), "_QX_BBU_MODE_LIST entry");
// Read from the flags byte above.
constexpr Field autoLearnTransparent = bits(flags, 0, 1, "isAutoLearnTransparent");
}  // namespace entry
}  // namespace qx_bbu_mode_list

// An energy-pack VPD page (DCMD GET_BBU_VPD_INFO, page in mailbox byte 0).
namespace qx_bbu_vpd {
constexpr std::uint32_t SIZE = 64;
constexpr Field pcbVersion = bytes(2, 2, "pcbVersion");
constexpr Field packVersion = bytes(4, 2, "packVersion");
constexpr Field serialNumber = u16(6, "serial");
constexpr Field manufactureDate = u16(8, "mfgDate");  // day 0-4, month 5-8, years since 1980 9-15
constexpr Field pcbAssembly = bytes(10, 11, "pcbAssm");
constexpr Field packAssembly = bytes(21, 10, "packAssm");
constexpr Field FIELDS[] = {pcbVersion, packVersion, serialNumber, manufactureDate, pcbAssembly, packAssembly};
static_assert(wellFormed(FIELDS, SIZE), "energy-pack VPD page");
// Read from the manufacture date above.
constexpr Field manufactureDay = bits(manufactureDate, 0, 5, "mfgDay");
constexpr Field manufactureMonth = bits(manufactureDate, 5, 4, "mfgMonth");
constexpr Field manufactureYear = bits(manufactureDate, 9, 7, "mfgYear");  // years since 1980
}  // namespace qx_bbu_vpd

// Sizes of the other energy-pack reads.
namespace bbu_records {
constexpr std::uint32_t TTY_STATE = 1;  // 0 off, 1 on, 2 temporarily off
}

}  // namespace records

// The records under the command library's C names: byte blocks, read and
// written through the fields above.
struct _QX_ENCL_LIST {
    unsigned char bytes[records::qx_encl_list::SIZE];
};
struct _QX_SAS_CONNECTORS {
    unsigned char bytes[records::qx_sas_connectors::SIZE];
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
// The list's header; the modes follow it in the same allocation.
struct _QX_BBU_MODE_LIST {
    unsigned char bytes[records::qx_bbu_mode_list::FIRST_READ];
};
static_assert(sizeof(_QX_ENCL_LIST) == 4616 && sizeof(_QX_BBU_STATUS) == 64, "enclosure and energy-pack record sizes");
static_assert(sizeof(_QX_BBU_CAPACITY_INFO) == 48 && sizeof(_QX_BBU_DESIGN_INFO) == 64, "energy-pack record sizes");
