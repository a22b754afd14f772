#pragma once
// What the QX controller's information answer and its diagnostics dump
// both read the same way from the controller's records.

#include <cstdint>
#include <string>

#include "libctlstore/Records.h"
#include "libsysbase/Json.h"
#include "libwebplugins/kit/RecordJson.h"

namespace plugins {
namespace qxinfo {

// The vital product data regions a controller with extended
// manufacturing data holds; the others hold one.
constexpr int VPD_REGIONS_EXTENDED = 3;

// The PCI link speed texts by code, and the bus, device and function
// written when the PCI location cannot be read.
inline constexpr const char* LINK_SPEEDS[] = {"DEFAULT", "GEN1", "GEN2", "GEN3", "GEN4"};
constexpr std::uint32_t PCI_UNREAD = 3;

// The serial numbers of one vital product data region; a region is read
// again in the generic walk when the fixed layout does not hold. False
// when neither reads.
bool parseRegion(const unsigned char* area, int region, json::Array& serials);

bool isSet(const void* record, const records::Field& field);

// The drive kinds spun down at shutdown, from the extended properties;
// the NVMe row only where the controller supports PCIe drives.
extern const recordjson::Member SPINDOWN_KINDS[4];
extern const recordjson::Member SPINDOWN_NVME[1];

// {"value": the field, "unit": unit}
json::Object sizeWithUnit(const _QX_CTRL_INFO& info, const records::Field& field, const char* unit);

// A flash component entry's name, trimmed.
std::string componentName(const unsigned char* entry);

}  // namespace qxinfo
}  // namespace plugins
