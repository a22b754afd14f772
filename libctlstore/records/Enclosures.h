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
constexpr Field fwStatus = u32(8, "fwStatus");
constexpr Field FIELDS[] = {packType, voltage, current, temperature, fwStatus};
static_assert(wellFormed(FIELDS, SIZE), "_QX_BBU_STATUS");
}  // namespace qx_bbu_status

}  // namespace records

// The records under the command library's C names: byte blocks, read and
// written through the fields above.
struct _QX_ENCL_LIST {
    unsigned char bytes[records::qx_encl_list::SIZE];
};
struct _QX_BBU_STATUS {
    unsigned char bytes[records::qx_bbu_status::SIZE];
};
static_assert(sizeof(_QX_ENCL_LIST) == 4616 && sizeof(_QX_BBU_STATUS) == 64, "enclosure and energy-pack record sizes");
