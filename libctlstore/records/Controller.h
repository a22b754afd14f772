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
constexpr Field subVendorId = u16(4, "subVendorId");
// Not 0 when the controller has host ports; its SAS address at 40 is then set.
constexpr Field hostPortCount = u8(39, "hostPortCount");
constexpr Field sasAddress = u64(40, "sasAddress");
constexpr Field maxLdsPerArray = u8(1343, "maxLdsPerArray");
constexpr Field productName = bytes(1344, 80, "productName");
constexpr Field serialNumber = bytes(1424, 32, "serialNo");
constexpr Field hwPresent = u8(1456, "hwPresent");
constexpr Field energyPackPresent = bits(hwPresent, 0, 1, "energyPackPresent");
constexpr Field memoryPresent = bits(hwPresent, 4, 1, "memoryPresent");
constexpr Field hwPresent2 = u8(1457, "hwPresent2");
constexpr Field rocTempSensorPresent = bits(hwPresent2, 2, 1, "rocTempSensorPresent");
constexpr Field tempSensorPresent = bits(hwPresent2, 3, 1, "tempSensorPresent");
constexpr Field ssmPresent = bits(hwPresent2, 4, 1, "ssmPresent");
constexpr Field ldOperations = u8(1510, "ldOperations");
constexpr Field supportSwiftlaneWB = bits(ldOperations, 2, 1, "supportSwiftlaneWB");
constexpr Field alarmEnable = u8(1554, "alarmEnable");
constexpr Field packageVersion = bytes(1600, 96, "packageVersion");
constexpr Field adapterOperations4 = u8(2044, "adapterOperations4");
constexpr Field ctrlInfoExtSupported = bits(adapterOperations4, 0, 1, "ctrlInfoExtSupported");
// Degrees Celsius; 255 when the sensor gave no reading.
constexpr Field rocTemperature = u8(1993, "rocTemperature");
constexpr Field temperature = u8(1994, "temperature");
// Bit 5 of 1958 picks the remaining-time formula of progress events; bit 4
// of 1959 says the enclosure status is read with the extended command.
constexpr Field eventOptions = u8(1958, "eventOptions");
constexpr Field progressTimeFromElapsed = bits(eventOptions, 5, 1, "progressTimeFromElapsed");
constexpr Field enclosureOptions = u8(1959, "enclosureOptions");
constexpr Field extendedEnclosureStatus = bits(enclosureOptions, 4, 1, "extendedEnclosureStatus");
constexpr Field adapterOperations5 = u8(2120, "adapterOperations5");
constexpr Field qxConfigExt2Supported = bits(adapterOperations5, 0, 1, "qxConfigExt2Supported");
constexpr Field FIELDS[] = {vendorId,          subVendorId,    hostPortCount,
                            sasAddress,        maxLdsPerArray, productName,
                            serialNumber,      memoryPresent,  rocTempSensorPresent,
                            tempSensorPresent, ssmPresent,     supportSwiftlaneWB,
                            alarmEnable,       packageVersion, ctrlInfoExtSupported,
                            rocTemperature,    temperature,    qxConfigExt2Supported, energyPackPresent,
                            progressTimeFromElapsed, extendedEnclosureStatus};
static_assert(wellFormed(FIELDS, SIZE), "_QX_CTRL_INFO");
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
constexpr Field FIELDS[] = {firstWord, rebuildRate, patrolReadRate, bgiRate, ccRate, reconRate, alarmEnable};
static_assert(wellFormed(FIELDS, SIZE), "_QX_CTRL_PROP");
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
}  // namespace qx_time_stamp

// _QX_MFC_DEFAULTS: manufacturing defaults (DCMD GET_MFC_DEFAULTS).
namespace qx_mfc_defaults {
constexpr std::uint32_t SIZE = 80;
constexpr Field sasAddress = u64(0, "sasAddress");
constexpr Field FIELDS[] = {sasAddress};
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
// PCI OEM information (DCMD GET_CTRL_PCI_OEM_INFO).
namespace qx_pci_oem_info {
constexpr std::uint32_t SIZE = 18;
constexpr Field oemType = u8(8, "oemType");  // 3: the host's slot and serial number can be read
constexpr Field subOemId = u8(9, "subOemId");
constexpr Field FIELDS[] = {oemType, subOemId};
static_assert(wellFormed(FIELDS, SIZE), "PCI OEM information");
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
constexpr Field profileSize = u16(4, "profileSize");
constexpr Field profileCount = u16(6, "profileCount");
constexpr Field FIELDS[] = {profileSize, profileCount};
static_assert(wellFormed(FIELDS, HEADER_SIZE), "profile list header");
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
static_assert(sizeof(_QX_CTRL_INFO) == 2488 && sizeof(_QX_CTRL_PROP) == 64 && sizeof(_QX_MFC_DEFAULTS) == 80,
              "controller record sizes");
