#pragma once
// The older generation's RAID configuration: the configuration record
// with its arrays (both layouts), logical-drive configurations and spares,
// the array information types, the foreign-configuration scan, and the
// bounded reading of a configuration record.

#include "libctlstore/records/Field.h"
#include "libctlstore/records/LogicalDrives.h"

namespace records {

// _QX_CONFIG_DATA: a controller's RAID configuration (slot 165). A 32-byte
// header, then `arrayCount` array records of `arraySize` bytes, then
// `ldCount` logical-drive configurations of 256 bytes; `totalSize` is the
// length of the whole record. SIZE is the declared type's size (the header
// and one legacy array record); real records are longer or shorter.
namespace qx_config_data {
constexpr std::uint32_t SIZE = 320;
constexpr std::uint32_t HEADER_SIZE = 32;
constexpr std::uint32_t ARRAYS_OFFSET = 32;

constexpr Field totalSize = u32(0, "totalSize");
constexpr Field arrayCount = u16(4, "arrayCount");
constexpr Field arraySize = u16(6, "arraySize");
constexpr Field ldCount = u16(8, "ldCount");
constexpr Field ldSize = u16(10, "ldSize");
constexpr Field spareCount = u16(12, "spareCount");
constexpr Field spareSize = u16(14, "spareSize");

constexpr Field FIELDS[] = {totalSize, arrayCount, arraySize, ldCount, ldSize, spareCount, spareSize};
static_assert(wellFormed(FIELDS, HEADER_SIZE), "_QX_CONFIG_DATA header");
}  // namespace qx_config_data

// _QX_ARRAY: an array (drive group) record of the legacy layout. The drive
// count is 8 bits here and 16 bits in the extended layout.
namespace qx_array {
constexpr std::uint32_t SIZE = 288;
constexpr Field perDriveSize = u64(0, "perDriveSize");
constexpr Field driveCount = u8(8, "driveCount");
constexpr Field arrayRef = u16(10, "arrayRef");
constexpr Table drives{32, 8, 32};
namespace drive {
constexpr Field deviceId = u16(0, "deviceId");  // 0xFFFF: no drive in this place
constexpr Field seqNum = u16(2, "seqNum");
constexpr Field fwState = u16(4, "fwState");
constexpr Field slotNumber = u8(7, "slotNumber");
constexpr Field FIELDS[] = {deviceId, seqNum, fwState, slotNumber};
static_assert(wellFormed(FIELDS, 8), "_QX_ARRAY drive entry");
}  // namespace drive

constexpr Field FIELDS[] = {perDriveSize, driveCount, arrayRef};
static_assert(wellFormed(FIELDS, SIZE), "_QX_ARRAY");
static_assert(drives.end() == SIZE, "_QX_ARRAY drive entries fill the record");
}  // namespace qx_array

// _QX_ARRAY_EXT: the extended array record. The 16-bit drive count moves
// the array reference to 12; bytes 10 and 11 are not the reference here.
namespace qx_array_ext {
constexpr std::uint32_t SIZE = 544;
constexpr Field perDriveSize = u64(0, "perDriveSize");
constexpr Field driveCount = u16(8, "driveCount");
constexpr Field arrayRef = u16(12, "arrayRef");
constexpr Table drives{32, 16, 32};
namespace drive {
constexpr Field deviceId = u16(0, "deviceId");
constexpr Field seqNum = u16(2, "seqNum");
constexpr Field fwState = u16(4, "fwState");
constexpr Field slotNumber = u16(8, "slotNumber");
constexpr Field FIELDS[] = {deviceId, seqNum, fwState, slotNumber};
static_assert(wellFormed(FIELDS, 16), "_QX_ARRAY_EXT drive entry");
}  // namespace drive

constexpr Field FIELDS[] = {perDriveSize, driveCount, arrayRef};
static_assert(wellFormed(FIELDS, SIZE), "_QX_ARRAY_EXT");
static_assert(drives.end() == SIZE, "_QX_ARRAY_EXT drive entries fill the record");
}  // namespace qx_array_ext

// The two array layouts side by side, so that code walking either kind
// picks its fields from one descriptor.
struct ArrayLayout {
    std::uint32_t size;
    Field perDriveSize;
    Field driveCount;
    Field arrayRef;
    Table drives;
    Field driveDeviceId;
};
constexpr ArrayLayout ARRAY_LAYOUT{qx_array::SIZE,     qx_array::perDriveSize, qx_array::driveCount,
                                   qx_array::arrayRef, qx_array::drives,       qx_array::drive::deviceId};
constexpr ArrayLayout ARRAY_EXT_LAYOUT{qx_array_ext::SIZE,       qx_array_ext::perDriveSize,
                                       qx_array_ext::driveCount, qx_array_ext::arrayRef,
                                       qx_array_ext::drives,     qx_array_ext::drive::deviceId};

// The configuration header's array-record size selects the layout: 288 the
// legacy one, anything else the extended one.
constexpr const ArrayLayout& arrayLayoutFor(std::uint64_t declaredArraySize)
{
    return declaredArraySize == qx_array::SIZE ? ARRAY_LAYOUT : ARRAY_EXT_LAYOUT;
}

// _QX_SPARE: the spare records that follow the logical drives in a
// configuration record.
namespace qx_spare {
constexpr std::uint32_t SIZE = 40;
constexpr Field deviceId = u16(0, "deviceId");
constexpr Field sequenceNumber = u16(2, "sequenceNumber");
constexpr Field spareType = u8(4, "spareType");
constexpr Field dedicated = bits(spareType, 0, 1, "dedicated");
constexpr Field revertible = bits(spareType, 1, 1, "revertible");
constexpr Field arrayCount = u8(7, "arrayCount");
constexpr Table arrayRefs{8, 2, 16};
constexpr Field arrayRef = u16(0, "arrayRef");  // of an entry of arrayRefs
constexpr Field FIELDS[] = {deviceId, sequenceNumber, dedicated, revertible, arrayCount};
static_assert(wellFormed(FIELDS, SIZE) && fits(arrayRefs, SIZE), "_QX_SPARE");
}  // namespace qx_spare

// Foreign-configuration scan result (4/3, DCMD SCAN_FOREIGN_CONFIG).
namespace qx_foreign_scan {
constexpr std::uint32_t SIZE = 196;
constexpr Field count = u32(0, "count");
constexpr Field FIELDS[] = {count};
static_assert(wellFormed(FIELDS, SIZE), "foreign-configuration scan");
}  // namespace qx_foreign_scan

// What a configuration read asks for first: the record's size word through
// a DCMD, or a full-sized record from the library command, whose first
// answer cannot be shorter.
namespace qx_config_read {
constexpr std::uint32_t FIRST_DCMD = 4;
constexpr std::uint32_t FIRST_LIBRARY = 872;
// The library's answer to a read it does not take.
constexpr int NOT_TAKEN = 1;
}  // namespace qx_config_read

// The configuration changes the controller allows (4/9, DCMD
// GET_CONFIG_ALLOWED_OPTIONS).
namespace qx_config_allowed_ops {
constexpr std::uint32_t SIZE = 4;
constexpr Field options = u8(0, "options");
constexpr Field addConfig = bits(options, 0, 1, "addConfigAllowed");
constexpr Field clearConfig = bits(options, 1, 1, "clearConfigAllowed");
// Drives may be turned into enhanced drives (EPDs).
constexpr Field makeEPD = bits(options, 3, 1, "makeEPD");
// A purge (a clear that also drops the SSD cache) is allowed.
constexpr Field purgeConfig = bits(options, 2, 1, "disallowForceClearConfig");
constexpr Field FIELDS[] = {addConfig, clearConfig, purgeConfig, makeEPD};
static_assert(wellFormed(FIELDS, SIZE), "allowed configuration options");
}  // namespace qx_config_allowed_ops

// A reconstruction (migration) request, built by the caller: the logical
// drive's reference (target id, sequence number) first.
namespace qx_reconstruction {
constexpr std::uint32_t SIZE = 136;
constexpr Field ldReference = u32(0, "ldReference");
// The reference's two parts, as the caller fills them in.
constexpr Field ldTargetId = u8(0, "ldTargetId");
constexpr Field ldSeqNum = u16(2, "ldSeqNum");
// 0 the drive count stays (a level change), 1 drives are added, 2 removed.
constexpr Field operation = u8(4, "operation");
constexpr Field newRaidLevel = u8(5, "newRaidLevel");
constexpr Field pdCount = u8(6, "pdCount");
// The share of the drive group's free space an expansion adds, in percent.
constexpr Field percent = u8(7, "percent");
constexpr Table pdRefs{8, 4, 32};
namespace pd_ref {
constexpr Field deviceId = u16(0, "deviceId");
constexpr Field seqNum = u16(2, "seqNum");
}  // namespace pd_ref
constexpr Field FIELDS[] = {ldReference, operation, newRaidLevel, pdCount, percent};
static_assert(wellFormed(FIELDS, pdRefs.offset) && pdRefs.end() == SIZE, "reconstruction request");
}  // namespace qx_reconstruction

// _VX_ARRAY_INFO_T and _VX_ARRAY_INFO_EXT_T: an array with the extents of
// its logical drives and its free holes, as the command library's array
// information types lay it out. The two differ only in the size of the
// array copy at their start, which shifts every later field.
struct ArrayInfoLayout {
    std::uint32_t size;
    std::uint32_t arrayBytes;
    Field total;
    Field used;
    Field holeCount;
    Table holes;
    Field ldCount;
    Table lds;
};
namespace vx_array_info {
namespace hole {
constexpr Field startBlock = u64(0, "startBlock");
constexpr Field size = u64(8, "size");
constexpr Field FIELDS[] = {startBlock, size};
static_assert(wellFormed(FIELDS, 16), "array information hole");
}  // namespace hole
namespace ld {
constexpr Field targetId = u8(0, "targetId");
constexpr Field raidLevel = u8(1, "raidLevel");
constexpr Field startBlock = u64(8, "startBlock");
constexpr Field blocks = u64(16, "blocks");
constexpr Field FIELDS[] = {targetId, raidLevel, startBlock, blocks};
static_assert(wellFormed(FIELDS, 24), "array information logical drive");
}  // namespace ld
constexpr std::uint32_t MAX_HOLES = 32;
constexpr std::uint32_t MAX_LDS = 256;

constexpr ArrayInfoLayout layout(std::uint32_t arrayBytes)
{
    return {arrayBytes + 6688,
            arrayBytes,
            u64(arrayBytes, "total"),
            u64(arrayBytes + 8, "used"),
            u32(arrayBytes + 20, "holeCount"),
            Table{arrayBytes + 24, 16, MAX_HOLES},
            u32(arrayBytes + 540, "ldCount"),
            Table{arrayBytes + 544, 24, MAX_LDS}};
}
}  // namespace vx_array_info

constexpr ArrayInfoLayout ARRAY_INFO_LAYOUT = vx_array_info::layout(qx_array::SIZE);
constexpr ArrayInfoLayout ARRAY_INFO_EXT_LAYOUT = vx_array_info::layout(qx_array_ext::SIZE);

static_assert(ARRAY_INFO_LAYOUT.size == 6976 && ARRAY_INFO_EXT_LAYOUT.size == 7232, "array information sizes");
static_assert(ARRAY_INFO_LAYOUT.total.offset == 288 && ARRAY_INFO_LAYOUT.used.offset == 296 &&
                  ARRAY_INFO_LAYOUT.holeCount.offset == 308 && ARRAY_INFO_LAYOUT.holes.offset == 312 &&
                  ARRAY_INFO_LAYOUT.ldCount.offset == 828 && ARRAY_INFO_LAYOUT.lds.offset == 832,
              "_VX_ARRAY_INFO_T offsets");
static_assert(ARRAY_INFO_EXT_LAYOUT.total.offset == 544 && ARRAY_INFO_EXT_LAYOUT.used.offset == 552 &&
                  ARRAY_INFO_EXT_LAYOUT.holeCount.offset == 564 && ARRAY_INFO_EXT_LAYOUT.holes.offset == 568 &&
                  ARRAY_INFO_EXT_LAYOUT.ldCount.offset == 1084 && ARRAY_INFO_EXT_LAYOUT.lds.offset == 1088,
              "_VX_ARRAY_INFO_EXT_T offsets");
static_assert(ARRAY_INFO_LAYOUT.holes.end() + 8 == ARRAY_INFO_LAYOUT.lds.offset &&
                  ARRAY_INFO_LAYOUT.lds.end() == ARRAY_INFO_LAYOUT.size,
              "array information tables");

// A bounded reading of a configuration record. The header's counts are
// believed only as far as the buffer holds whole records: arrays and
// logical drives that would end past the buffer do not exist for readers.
// The buffer's length is the smaller of what the caller knows and the
// record's own total size.
class ConfigDataView {
public:
    ConfigDataView(const void* data, std::size_t length) : m_data(static_cast<const unsigned char*>(data))
    {
        if (m_data == nullptr || length < qx_config_data::HEADER_SIZE) return;
        const std::uint64_t declared = get(m_data, qx_config_data::totalSize);
        m_length = declared < length ? static_cast<std::size_t>(declared) : length;
        if (m_length < qx_config_data::HEADER_SIZE) return;
        m_layout = &arrayLayoutFor(get(m_data, qx_config_data::arraySize));

        const std::size_t room = m_length - qx_config_data::ARRAYS_OFFSET;
        const std::size_t declaredArrays = get(m_data, qx_config_data::arrayCount);
        const std::size_t arraysThatFit = room / m_layout->size;
        m_arrayCount = declaredArrays < arraysThatFit ? declaredArrays : arraysThatFit;

        // Logical drives follow the last declared array record; when the
        // arrays already overrun the buffer, none can be read.
        if (declaredArrays > arraysThatFit) return;
        m_ldOffset = qx_config_data::ARRAYS_OFFSET + declaredArrays * m_layout->size;
        const std::size_t declaredLds = get(m_data, qx_config_data::ldCount);
        const std::size_t ldsThatFit = (m_length - m_ldOffset) / qx_ld_config::SIZE;
        m_ldCount = declaredLds < ldsThatFit ? declaredLds : ldsThatFit;

        // Spares follow the last declared logical drive, on the same terms.
        if (declaredLds > ldsThatFit) return;
        m_spareOffset = m_ldOffset + declaredLds * qx_ld_config::SIZE;
        const std::size_t declaredSpares = get(m_data, qx_config_data::spareCount);
        const std::size_t sparesThatFit = (m_length - m_spareOffset) / qx_spare::SIZE;
        m_spareCount = declaredSpares < sparesThatFit ? declaredSpares : sparesThatFit;
    }

    bool valid() const { return m_layout != nullptr; }
    const ArrayLayout& arrayLayout() const { return m_layout ? *m_layout : ARRAY_EXT_LAYOUT; }
    // By the record size, not the layout's address: each translation unit
    // holds its own copy of the constexpr layouts.
    bool extended() const { return m_layout == nullptr || m_layout->size != qx_array::SIZE; }
    std::size_t arrayCount() const { return m_arrayCount; }
    std::size_t ldCount() const { return m_ldCount; }
    const unsigned char* array(std::size_t index) const
    {
        return m_data + qx_config_data::ARRAYS_OFFSET + index * m_layout->size;
    }
    const unsigned char* ld(std::size_t index) const { return m_data + m_ldOffset + index * qx_ld_config::SIZE; }
    std::size_t spareCount() const { return m_spareCount; }
    const unsigned char* spare(std::size_t index) const
    {
        return m_data + m_spareOffset + index * qx_spare::SIZE;
    }
    // The first array record that carries this reference, or null.
    const unsigned char* arrayWithRef(std::uint64_t ref) const
    {
        for (std::size_t i = 0; i < m_arrayCount; ++i)
            if (get(array(i), m_layout->arrayRef) == ref) return array(i);
        return nullptr;
    }

private:
    const unsigned char* m_data;
    std::size_t m_length = 0;
    const ArrayLayout* m_layout = nullptr;
    std::size_t m_arrayCount = 0;
    std::size_t m_ldOffset = 0;
    std::size_t m_ldCount = 0;
    std::size_t m_spareOffset = 0;
    std::size_t m_spareCount = 0;
};

}  // namespace records

// The records under the command library's C names: byte blocks, read and
// written through the fields above.
struct _QX_CONFIG_DATA {
    unsigned char bytes[records::qx_config_data::SIZE];
};
struct _QX_ARRAY {
    unsigned char bytes[records::qx_array::SIZE];
};
struct _QX_ARRAY_EXT {
    unsigned char bytes[records::qx_array_ext::SIZE];
};
struct _VX_ARRAY_INFO_T {
    unsigned char bytes[records::ARRAY_INFO_LAYOUT.size];
};
struct _VX_ARRAY_INFO_EXT_T {
    unsigned char bytes[records::ARRAY_INFO_EXT_LAYOUT.size];
};
static_assert(sizeof(_QX_CONFIG_DATA) == 320 && sizeof(_QX_ARRAY) == 288 && sizeof(_QX_ARRAY_EXT) == 544 &&
                  sizeof(_VX_ARRAY_INFO_T) == 6976 && sizeof(_VX_ARRAY_INFO_EXT_T) == 7232,
              "configuration record sizes");
