#pragma once
// The argument areas of older-generation events (_QX_EVT_DETAIL at 32, 96
// bytes), one layout per argument type, and the pieces they share. Offsets
// are relative to the start of the argument area; a text field runs to
// the end of the area unless the layout gives it a room of its own.

#include "libctlstore/records/Events.h"
#include "libctlstore/records/Gen8.h"

namespace records {

// _QX_EVT_ARG_PD: a drive (or enclosure) reference.
namespace qx_evt_arg_pd {
constexpr std::uint32_t SIZE = 4;
constexpr Field deviceId = u16(0, "deviceId");
constexpr Field enclosureIndex = u8(2, "enclIndex");
constexpr Field slotNumber = u8(3, "slotNumber");
constexpr Field FIELDS[] = {deviceId, enclosureIndex, slotNumber};
static_assert(wellFormed(FIELDS, SIZE), "_QX_EVT_ARG_PD");
}  // namespace qx_evt_arg_pd

// _QX_EVT_ARG_PD_EXT: box-and-bay addressing and the box number.
namespace qx_evt_arg_pd_ext {
constexpr std::uint32_t SIZE = 1;
constexpr Field whole = u8(0, "ext");
constexpr Field boxAndBay = bits(whole, 0, 1, "boxAndBay");
constexpr Field box = bits(whole, 1, 7, "box");
constexpr Field FIELDS[] = {boxAndBay, box};
static_assert(wellFormed(FIELDS, SIZE), "_QX_EVT_ARG_PD_EXT");
}  // namespace qx_evt_arg_pd_ext

// The logical-drive reference that leads most logical-drive arguments.
namespace qx_evt_arg_ld {
constexpr std::uint32_t SIZE = 4;
constexpr Field targetId = u16(0, "targetId");
constexpr Field index = u8(2, "ldIndex");
constexpr Field flags = u8(3, "flags");
constexpr Field remote = bits(flags, 0, 1, "remote");
constexpr Field jbod = bits(flags, 1, 1, "jbod");
constexpr Field FIELDS[] = {targetId, index, remote, jbod};
static_assert(wellFormed(FIELDS, SIZE), "logical-drive reference");
}  // namespace qx_evt_arg_ld

// _QX_LD_PROPERTIES as an event carries it (32 bytes, 28 read).
namespace qx_ld_properties {
constexpr std::uint32_t SIZE = 32;
constexpr Field name = bytes(4, 16, "name");
constexpr Field defaultCachePolicy = u8(20, "defaultCachePolicy");
constexpr Field accessPolicy = u8(21, "accessPolicy");
constexpr Field diskCachePolicy = u8(22, "diskCachePolicy");
constexpr Field currentCachePolicy = u8(23, "currentCachePolicy");
constexpr Field noBgi = u8(24, "noBGI");
constexpr Field options = u8(25, "options");
constexpr Field autoSnapshot = bits(options, 0, 1, "autoSnapshot");
constexpr Field disableAutoDeleteOldestPit = bits(options, 1, 1, "disableAutoDeleteOldestPIT");
constexpr Field exclusiveAccess = bits(options, 2, 1, "exclusiveAccess");
constexpr Field emulationType = bits(options, 3, 1, "emulationType");
constexpr Field scsiUnmap = bits(options, 4, 1, "scsiUnmap");
constexpr Field defaultPsPolicy = u8(26, "defaultPSPolicy");
constexpr Field currentPsPolicy = u8(27, "currentPSPolicy");
constexpr Field FIELDS[] = {name,
                            defaultCachePolicy,
                            accessPolicy,
                            diskCachePolicy,
                            currentCachePolicy,
                            noBgi,
                            autoSnapshot,
                            disableAutoDeleteOldestPit,
                            exclusiveAccess,
                            emulationType,
                            scsiUnmap,
                            defaultPsPolicy,
                            currentPsPolicy};
static_assert(wellFormed(FIELDS, SIZE), "_QX_LD_PROPERTIES");
}  // namespace qx_ld_properties

// The layouts by argument type. A place holding a piece above is a bytes
// field of the piece's size; texts are bytes fields whose width is their
// room.
namespace qx_evt_arg_layouts {
constexpr std::uint32_t AREA = qx_evt_detail::ARGS_SIZE;
constexpr Field drive(std::uint32_t offset) { return bytes(offset, qx_evt_arg_pd::SIZE, "pd"); }
constexpr Field ext(std::uint32_t offset) { return u8(offset, "pdExt"); }
constexpr Field text(std::uint32_t offset) { return bytes(offset, AREA - offset, "text"); }
constexpr Field properties(std::uint32_t offset) { return bytes(offset, qx_ld_properties::SIZE, "ldProperties"); }

namespace cdb_sense {  // 1
constexpr Field pd = drive(0), cdbLength = u8(4, "cdbLength"), senseLength = u8(5, "senseLength"), pdExt = ext(6);
constexpr Field cdb = bytes(8, 16, "cdb"), sense = bytes(24, 64, "sense");
// Sense bytes 12 and 13 (additional sense code and qualifier), read as
// one big-endian key.
constexpr Field asc = u8(36, "sense.asc"), ascq = u8(37, "sense.ascq");
}  // namespace cdb_sense
namespace ld {  // 2 and the reference of 3, 5, 7, 8
constexpr Field ref = bytes(0, qx_evt_arg_ld::SIZE, "ld");
}
namespace ld_count {  // 3
constexpr Field targetId = u16(0, "targetId"), count = u32(4, "count");
}
namespace ld_lba {  // 4
constexpr Field lba = u64(0, "lba"), targetId = u16(8, "targetId");
}
namespace ld_owner {  // 5
constexpr Field targetId = u16(0, "targetId"), previous = u32(4, "prevOwner"), current = u32(8, "newOwner");
}
namespace ld_lba_pd_lba {  // 6
constexpr Field ldLba = u64(0, "ldLba"), pdLba = u64(8, "pdLba"), targetId = u16(16, "targetId");
constexpr Field pd = drive(20), pdExt = ext(24);
}
namespace ld_prog {  // 7
constexpr Field targetId = u16(0, "targetId"), progress = u16(4, "progress"), elapsed = u16(6, "elapsedSeconds");
}
namespace ld_state {  // 8
constexpr Field targetId = u16(0, "targetId"), previous = u32(4, "prevState"), current = u32(8, "newState");
}
namespace ld_strip {  // 9
constexpr Field strip = u64(0, "strip"), targetId = u16(8, "targetId");
}
namespace pd {  // 10
constexpr Field pd = drive(0), pdExt = ext(4);
}
namespace pd_err {  // 11
constexpr Field pd = drive(0), error = u32(4, "err"), value = u64(8, "value"), pdExt = ext(16);
}
namespace pd_lba {  // 12
constexpr Field lba = u64(0, "lba"), pd = drive(8), pdExt = ext(12);
}
namespace pd_lba_ld {  // 13
constexpr Field lba = u64(0, "lba"), pd = drive(8), targetId = u16(12, "targetId"), pdExt = ext(16);
}
namespace pd_prog {  // 14
constexpr Field pd = drive(0), progress = u16(4, "progress"), elapsed = u16(6, "elapsedSeconds"), pdExt = ext(12);
}
namespace pd_state {  // 15
constexpr Field pd = drive(0), previous = u32(4, "prevState"), current = u32(8, "newState"), pdExt = ext(12);
}
namespace pci {  // 16
constexpr Field vendorId = u16(0, "vendorId"), deviceId = u16(2, "deviceId");
constexpr Field subVendorId = u16(4, "subVendorId"), subDeviceId = u16(6, "subDeviceId");
}
namespace rate {  // 17
constexpr Field rate = u32(0, "rate");
}
namespace str {  // 18
constexpr Field str = text(0);
}
namespace time {  // 19
constexpr Field rtc = u32(0, "rtc"), elapsedSeconds = u32(4, "elapsedSeconds");
}
namespace ecc {  // 20
constexpr Field ecar = u32(0, "ecar"), elog = u32(4, "elog"), str = text(8);
}
namespace ld_prop {  // 21 and 43
constexpr Field targetId = u16(0, "targetId"), before = properties(4), after = properties(36);
}
namespace pd_spare {  // 22
constexpr Field pd = drive(0), pdExt = ext(44);
}
namespace pd_index {  // 23
constexpr Field pd = drive(0), index = u32(4, "index"), pdExt = ext(8);
}
namespace diag_pass {  // 24
constexpr Field value = u32(0, "ld"), str = text(4);
}
namespace diag_fail {  // 25
constexpr Field first = u32(0, "ld"), second = u32(4, "value");
constexpr Field third = u8(8, "byte8"), fourth = u8(9, "byte9"), str = text(12);
}
namespace pd_lba_lba {  // 26
constexpr Field first = u64(0, "lba"), second = u64(8, "lba2"), pd = drive(16), pdExt = ext(20);
}
namespace port_phy {  // 27
constexpr Field port = u32(0, "port"), phy = u32(4, "phy");
}
namespace pd_missing {  // 28
constexpr Field pd = drive(0), arrayRef = u32(4, "array"), row = u32(8, "row"), pdExt = ext(12);
}
namespace pd_address {  // 29
constexpr Field deviceId = u16(0, "deviceId"), enclosureDeviceId = u16(2, "enclDeviceId");
constexpr Field enclosureIndex = u8(4, "enclIndex"), slotNumber = u8(5, "slotNumber");
constexpr Field deviceType = u8(6, "deviceType"), value = u8(7, "connectedPortBitmap");
constexpr Field first = u64(8, "sasAddr0"), second = u64(16, "sasAddr1"), pdExt = ext(24);
}
namespace bitmap {  // 30
constexpr Field count = u8(0, "count");
constexpr std::uint32_t BITS = 4;  // one byte per count, room for 92
}  // namespace bitmap
namespace connector {  // 31
constexpr Field str = text(4);
}
namespace pd_pd {  // 32
constexpr Field first = drive(0), second = drive(4), firstExt = ext(9), secondExt = ext(10);
}
namespace pd_fru {  // 33
constexpr Field pd = drive(0), fru = text(4), pdExt = ext(20);
}
namespace pd_pathinfo {  // 34
constexpr Field pd = drive(0), path = u32(4, "path"), address = u64(8, "sasAddr"), pdExt = ext(16);
}
namespace pd_power_state {  // 35
constexpr Field pd = drive(0), previous = u32(4, "prevState"), current = u32(8, "newState"), pdExt = ext(12);
}
namespace generic {  // 36
constexpr Field value = u64(0, "value");
}
namespace keyinfo {  // 37
constexpr Field pd = drive(0), keyType = u8(4, "keyType"), value = u8(8, "value"), pdExt = ext(9);
}
namespace ld_ld {  // 38
constexpr Field first = u16(0, "targetId"), second = u16(4, "targetId2");
}
namespace ld_pit {  // 39
constexpr Field targetId = u16(0, "targetId"), rtc = u32(4, "rtc");
}
namespace ld_view {  // 40
constexpr Field targetId = u16(0, "targetId"), first = u32(4, "rtc"), second = u32(8, "rtc2");
}
namespace ld_snap_prog {  // 41
constexpr Field targetId = u16(0, "targetId"), progress = u16(4, "progress"), elapsed = u16(6, "elapsedSeconds");
constexpr Field rtc = u32(8, "rtc");
}
namespace pd_temp {  // 44
constexpr Field pd = drive(0), temperature = u32(4, "temperature"), pdExt = ext(8);
}
namespace pd_life {  // 45
constexpr Field pd = drive(0), first = u8(4, "life0"), second = u8(5, "life1"), third = u8(6, "life2");
constexpr Field pdExt = ext(8);
}
namespace mode {  // 46
constexpr Field mode = u32(0, "mode");
}
namespace ld_value_str {  // 47
constexpr Field targetId = u16(0, "targetId"), value = u32(4, "value"), str = text(8);
}
namespace pd_value_str {  // 48
constexpr Field deviceId = u16(0, "deviceId"), value = u32(4, "value"), str = text(8);
}
namespace pd_inquiry {  // 51 and 53
constexpr Field pd = drive(0), vendor = bytes(4, 4, "vendorId"), product = bytes(8, 16, "productId");
constexpr Field serial = bytes(24, 10, "serialNumber"), capacity = u16(34, "capacity");
constexpr Field amount = bits(capacity, 1, 15, "capacity.amount"), terabytes = bits(capacity, 0, 1, "capacity.unit");
constexpr Field inquiryExt = ext(36);                                        // 53
constexpr Field mediaFirst = u16(38, "value0"), mediaSecond = u16(40, "value1");  // 51
constexpr Field degradedExt = ext(56);                                        // 51
}  // namespace pd_inquiry
namespace bbu_scap_info {  // 52
constexpr Field capacitance = u16(0, "capacitance"), resistance = u16(2, "resistance");
constexpr Field voltage = u16(4, "voltage"), temperature = u16(6, "temperature");
constexpr Field values[] = {u32(8, "value0"), u32(12, "value1"), u32(16, "value2"), u32(20, "value3"),
                            u32(24, "value4")};
}  // namespace bbu_scap_info
namespace auto_cfg_option {  // 54
constexpr Field option = u32(0, "option");
}
namespace ctrl_fru_state {  // 56
constexpr Field value = u64(0, "value"), size = u32(8, "size");
}
namespace pd_error_stats {  // 57
constexpr Field pd = drive(0), first = u16(4, "count0"), second = u16(6, "count1"), str = text(8);
constexpr Field pdExt = ext(32);
}
namespace enclid_slotid {  // 58
constexpr Field enclosureId = u16(0, "enclId"), slotId = u16(2, "slotId"), connectorIndex = u8(4, "connector");
}
}  // namespace qx_evt_arg_layouts

// Gen8 events. The argument block of an event is its record in the
// argument buffer: the record's length at 4 (its header included), the
// argument area from 8. Offsets below are relative to the argument area.
namespace qx8_evt_arg_block {
constexpr Field length = u32(4, "length");
constexpr std::uint32_t AREA_OFFSET = 8;
// No argument layout reaches this far; an area is read through a copy of
// at most this size.
constexpr std::uint32_t AREA_ROOM = 1016;
}  // namespace qx8_evt_arg_block

// The firmware event record of Gen8 (vx8_event_record, an element of the
// event buffer) as the decoders read it.
namespace qx8_evt_record {
constexpr std::uint32_t SIZE = vx8_event_record::SIZE;
constexpr Field timeStamp = u64(0, "timeStamp");  // milliseconds since 1970; up to 946079999999 since boot
constexpr Field sequenceNumber = vx8_event_record::sequence;
constexpr Field code = vx8_event_record::code;
constexpr Field argType = vx8_event_record::argType;
constexpr Field locale = u16(16, "locale");
constexpr Field flags = u8(20, "flags");
constexpr Field notPersistent = bits(flags, 0, 1, "isNonPersistent");
constexpr Field madeByLibrary = bits(flags, 1, 1, "isVorlexGenerated");
constexpr Field FIELDS[] = {timeStamp, sequenceNumber, code, argType, locale, notPersistent, madeByLibrary};
static_assert(wellFormed(FIELDS, SIZE), "Gen8 firmware event record");
}  // namespace qx8_evt_record

// The record that describes a Gen8 event: its text from 4, NUL-ended
// within the 512-byte record.
namespace qx8_evt_description {
constexpr std::uint32_t SIZE = 512;
constexpr Field text = bytes(4, SIZE - 4, "description");
}  // namespace qx8_evt_description

// A drive's location: its enclosure, box and bay.
namespace qx8_evt_location {
constexpr std::uint32_t SIZE = 26;
constexpr Field enclosureDeviceId = u16(0, "enclDeviceId");
constexpr Field flags = u8(2, "flags");
constexpr Field boxAndBay = bits(flags, 0, 1, "boxAndBay");
constexpr Field box = u16(4, "box");
constexpr Field position = u8(6, "enclPosition");
constexpr Field slot = u16(24, "slot");
constexpr Field FIELDS[] = {enclosureDeviceId, boxAndBay, box, position, slot};
static_assert(wellFormed(FIELDS, SIZE), "Gen8 drive location");
}  // namespace qx8_evt_location

// QX8_EVT_ARG_PD, QX8_EVT_ARG_PD_AU and QX8_EVT_ARG_ENCL.
namespace qx8_evt_arg_pd {
constexpr std::uint32_t SIZE = 48;
constexpr Field deviceId = u16(0, "deviceId");
constexpr std::uint32_t LOCATION = 12;
}  // namespace qx8_evt_arg_pd
namespace qx8_evt_arg_pd_au {
constexpr std::uint32_t SIZE = 56;
constexpr Field deviceId = u16(0, "deviceId");
constexpr Field lun = u64(8, "lun");
constexpr std::uint32_t LOCATION = 24;
}  // namespace qx8_evt_arg_pd_au
// An enclosure's location holds no slot: its text reads up to the position.
namespace qx8_evt_arg_encl {
constexpr std::uint32_t SIZE = 32;
constexpr std::uint32_t LOCATION = 8;
constexpr Field deviceId = u16(LOCATION, "enclDeviceId");
}  // namespace qx8_evt_arg_encl
static_assert(qx8_evt_arg_pd::LOCATION + qx8_evt_location::SIZE <= qx8_evt_arg_pd::SIZE &&
                  qx8_evt_arg_pd_au::LOCATION + qx8_evt_location::SIZE <= qx8_evt_arg_pd_au::SIZE &&
                  qx8_evt_arg_encl::LOCATION + qx8_evt_location::position.end() <= qx8_evt_arg_encl::SIZE,
              "Gen8 argument pieces hold their locations");

// QX8_EVT_LD_PROPERTIES (16 bytes).
namespace qx8_evt_ld_properties {
constexpr std::uint32_t SIZE = 16;
constexpr Field defaultCachePolicy = u8(4, "defaultCachePolicy");
constexpr Field diskCachePolicy = u8(5, "diskCachePolicy");
constexpr Field defaultPsPolicy = u8(6, "defaultPSPolicy");
constexpr Field noBgi = u8(7, "noBGI");
constexpr Field options = u16(12, "options");
constexpr Field scsiUnmap = bits(options, 0, 1, "scsiUnmap");
constexpr Field scsiWsUnmap = bits(options, 1, 1, "scsiWsUnmap");
constexpr Field atomicWrite = bits(options, 2, 1, "atomicWriteT10Enabled");
constexpr Field bypassIoSize = bits(options, 3, 4, "cacheBypassIOSize");
constexpr Field bypassMode = bits(options, 7, 4, "cacheBypassMode");
constexpr Field FIELDS[] = {defaultCachePolicy, diskCachePolicy, defaultPsPolicy, noBgi, scsiUnmap,
                            scsiWsUnmap,        atomicWrite,     bypassIoSize,    bypassMode};
static_assert(wellFormed(FIELDS, SIZE), "QX8_EVT_LD_PROPERTIES");
}  // namespace qx8_evt_ld_properties

// The Gen8 layouts by argument type: the pieces above at their places,
// and the values that follow them.
namespace qx8_evt_arg_layouts {
constexpr Field drive(std::uint32_t offset) { return bytes(offset, qx8_evt_arg_pd::SIZE, "pd"); }
constexpr Field unit(std::uint32_t offset) { return bytes(offset, qx8_evt_arg_pd_au::SIZE, "pdAu"); }
constexpr Field enclosure(std::uint32_t offset) { return bytes(offset, qx8_evt_arg_encl::SIZE, "encl"); }
constexpr Field properties(std::uint32_t offset) { return bytes(offset, qx8_evt_ld_properties::SIZE, "ldProps"); }
// A text runs to its first NUL or to the end of the area.
constexpr Field text(std::uint32_t offset) { return bytes(offset, qx8_evt_arg_block::AREA_ROOM - offset, "text"); }

constexpr Field ldId = u16(0, "ldId");
namespace bitmap {  // 2
constexpr Field bitCount = u16(0, "bitCount");
constexpr std::uint32_t WORDS = 4;
}  // namespace bitmap
namespace str {  // 3: at most 511 characters are kept
constexpr Field text = bytes(0, 511, "str");
}
namespace str_bytes {  // 51
constexpr Field text = bytes(0, 16, "str");
}
namespace bytes4 {  // 4
constexpr Field values = bytes(2, 4, "bytes");
}
namespace pci {  // 16 and 40
constexpr Field vendorId = u16(0, "vendorId"), deviceId = u16(2, "deviceId");
constexpr Field subVendorId = u16(4, "subVendorId"), subDeviceId = u16(6, "subDeviceId");
constexpr Field chars = bytes(8, 2, "chars"), value = u8(16, "value");
}  // namespace pci
namespace ld_pd_au {  // 22
constexpr Field unit = qx8_evt_arg_layouts::unit(16), first = u64(72, "value0"), second = u64(80, "value1");
constexpr Field byte = u8(88, "byte");
}  // namespace ld_pd_au
namespace ld_prog {  // 23
constexpr Field operation = u8(16, "operation"), progress = u16(22, "progress"), elapsed = u32(24, "elapsed");
}
namespace pd_au_prog {  // 37
constexpr Field operation = u8(56, "operation"), progress = u16(70, "progress"), elapsed = u32(72, "elapsed");
}
namespace encl_bytes {  // 43
constexpr Field count = u8(23, "count");
constexpr std::uint32_t BYTES = 24;
}  // namespace encl_bytes
namespace cdb_sense {  // 52
constexpr Field cdbLength = u8(72, "cdbLength"), cdb = bytes(73, 16, "cdb");
}
namespace time {  // 57
constexpr Field seconds = u64(0, "seconds");
}
}  // namespace qx8_evt_arg_layouts

}  // namespace records

// What the monitor hands the Gen8 event builder for one event: the
// firmware record, the record whose text from 4 describes the event, and
// the argument block.
struct _ZALTRA_GEN8_EVENT {
    const unsigned char* record;
    const unsigned char* description;
    const unsigned char* arguments;
};
