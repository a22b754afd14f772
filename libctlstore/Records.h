#pragma once
// Layouts of the controller firmware records, shared by the command layer,
// the plugins and the simulated command libraries.
//
// Every record is an opaque byte block of its exact size; its fields are
// data (offset, width, bits), so that one definition serves the readers,
// the table-driven decoders and the builders of the simulator. Integers are
// little-endian, as the controllers deliver them. A field is defined once;
// a record's field list is checked at compile time for fields that stick
// out of the record or overlap one another.
//
// To add a field: declare it in its record's namespace and append it to
// that record's FIELDS list. To add a record: a namespace with SIZE, its
// fields, FIELDS and the WELL_FORMED check, and a byte-block type with the
// record's C name.

#include <cstddef>
#include <cstdint>

namespace records {

// An integer field of `width` bytes (1, 2, 4 or 8) at `offset`, or a run of
// bytes (width above 8, text or an embedded block). A bit field names the
// integer that holds it and its bits: bitCount bits from bit bitLow.
struct Field {
    std::uint32_t offset;
    std::uint32_t width;
    std::uint8_t bitLow;
    std::uint8_t bitCount;
    const char* name;

    constexpr std::uint32_t end() const { return offset + width; }
    constexpr bool isInteger() const
    {
        return width == 1 || width == 2 || width == 4 || width == 8;
    }
};

constexpr Field u8(std::uint32_t offset, const char* name) { return {offset, 1, 0, 0, name}; }
constexpr Field u16(std::uint32_t offset, const char* name) { return {offset, 2, 0, 0, name}; }
constexpr Field u32(std::uint32_t offset, const char* name) { return {offset, 4, 0, 0, name}; }
constexpr Field u64(std::uint32_t offset, const char* name) { return {offset, 8, 0, 0, name}; }
constexpr Field bytes(std::uint32_t offset, std::uint32_t width, const char* name)
{
    return {offset, width, 0, 0, name};
}
constexpr Field bits(Field holder, std::uint8_t low, std::uint8_t count, const char* name)
{
    return {holder.offset, holder.width, low, count, name};
}

// `count` equal entries of `stride` bytes from `offset`; entry fields are
// declared relative to the entry and placed with at().
struct Table {
    std::uint32_t offset;
    std::uint32_t stride;
    std::uint32_t count;

    constexpr std::uint32_t end() const { return offset + stride * count; }
    constexpr std::uint32_t entry(std::uint32_t index) const { return offset + stride * index; }
    constexpr Field at(std::uint32_t index, Field inner) const
    {
        return {entry(index) + inner.offset, inner.width, inner.bitLow, inner.bitCount, inner.name};
    }
};

// Compile-time check of a record's field list: every field lies inside the
// record, integers have an integer width, bits fit their holder, and two
// fields share bytes only as disjoint bit fields of one holder.
template <std::size_t N>
constexpr bool wellFormed(const Field (&fields)[N], std::uint32_t size)
{
    for (std::size_t i = 0; i < N; ++i) {
        const Field& a = fields[i];
        if (a.width == 0 || a.end() > size) return false;
        if (a.bitCount != 0 && (!a.isInteger() || a.bitLow + a.bitCount > a.width * 8)) return false;
        for (std::size_t j = i + 1; j < N; ++j) {
            const Field& b = fields[j];
            const bool overlap = a.offset < b.end() && b.offset < a.end();
            if (!overlap) continue;
            const bool sameHolder = a.offset == b.offset && a.width == b.width && a.bitCount != 0 &&
                                    b.bitCount != 0;
            if (!sameHolder) return false;
            const bool bitsApart =
                a.bitLow + a.bitCount <= b.bitLow || b.bitLow + b.bitCount <= a.bitLow;
            if (!bitsApart) return false;
        }
    }
    return true;
}

constexpr bool fits(const Field& field, std::size_t size) { return field.end() <= size; }
constexpr bool fits(const Table& table, std::size_t size) { return table.end() <= size; }

// Reads an integer field; the caller has checked that the record holds it.
inline std::uint64_t get(const void* record, const Field& field)
{
    const unsigned char* p = static_cast<const unsigned char*>(record) + field.offset;
    std::uint64_t value = 0;
    for (std::uint32_t i = 0; i < field.width && i < 8; ++i)
        value |= static_cast<std::uint64_t>(p[i]) << (8 * i);
    if (field.bitCount != 0) {
        value >>= field.bitLow;
        if (field.bitCount < 64) value &= (std::uint64_t(1) << field.bitCount) - 1;
    }
    return value;
}

// Writes an integer field, keeping the other bits of a bit field's holder.
inline void put(void* record, const Field& field, std::uint64_t value)
{
    unsigned char* p = static_cast<unsigned char*>(record) + field.offset;
    const std::uint32_t width = field.width < 8 ? field.width : 8;
    if (field.bitCount != 0) {
        const std::uint64_t mask = (field.bitCount < 64 ? (std::uint64_t(1) << field.bitCount) - 1
                                                        : ~std::uint64_t(0))
                                   << field.bitLow;
        Field whole{field.offset, field.width, 0, 0, field.name};
        value = (get(record, whole) & ~mask) | ((value << field.bitLow) & mask);
    }
    for (std::uint32_t i = 0; i < width; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}

inline const unsigned char* at(const void* record, std::uint32_t offset)
{
    return static_cast<const unsigned char*>(record) + offset;
}
inline unsigned char* at(void* record, std::uint32_t offset)
{
    return static_cast<unsigned char*>(record) + offset;
}

// ---------------------------------------------------------------------------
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
constexpr ArrayLayout ARRAY_LAYOUT{qx_array::SIZE,     qx_array::perDriveSize,
                                   qx_array::driveCount, qx_array::arrayRef,
                                   qx_array::drives,   qx_array::drive::deviceId};
constexpr ArrayLayout ARRAY_EXT_LAYOUT{qx_array_ext::SIZE,     qx_array_ext::perDriveSize,
                                       qx_array_ext::driveCount, qx_array_ext::arrayRef,
                                       qx_array_ext::drives,   qx_array_ext::drive::deviceId};

// The configuration header's array-record size selects the layout: 288 the
// legacy one, anything else the extended one.
constexpr const ArrayLayout& arrayLayoutFor(std::uint64_t declaredArraySize)
{
    return declaredArraySize == qx_array::SIZE ? ARRAY_LAYOUT : ARRAY_EXT_LAYOUT;
}

// _QX_LD_CONFIG: one logical drive's configuration. The first 32 bytes are
// its properties, the parameters follow; the 16-bit word at 32 that some
// readers take is primaryRaidLevel + 256 x raidLevelQualifier.
namespace qx_ld_config {
constexpr std::uint32_t SIZE = 256;
constexpr Field targetId = u8(0, "targetId");
constexpr Field sequenceNumber = u16(2, "sequenceNumber");
constexpr Field primaryRaidLevel = u8(32, "primaryRaidLevel");
constexpr Field raidLevelQualifier = u8(33, "raidLevelQualifier");
constexpr Field stripeSize = u8(35, "stripeSize");  // a stripe is 2^code blocks of 512 bytes
constexpr Field numDrives = u8(36, "numDrives");    // drives per span
constexpr Field spanDepth = u8(37, "spanDepth");
constexpr Table spans{64, 24, 8};
namespace span {
constexpr Field startBlock = u64(0, "startBlock");  // on each drive of the array
constexpr Field numBlocks = u64(8, "numBlocks");    // on each drive of the array
constexpr Field arrayRef = u16(16, "arrayRef");
constexpr Field FIELDS[] = {startBlock, numBlocks, arrayRef};
static_assert(wellFormed(FIELDS, 24), "_QX_LD_CONFIG span");
}  // namespace span

constexpr Field name = bytes(4, 16, "name");
constexpr Field state = u8(38, "state");  // 0 offline, 1 and 2 degraded, 3 optimal
constexpr Field FIELDS[] = {targetId,   sequenceNumber, primaryRaidLevel, raidLevelQualifier,
                            stripeSize, numDrives,      spanDepth,        name,
                            state};
static_assert(wellFormed(FIELDS, spans.offset), "_QX_LD_CONFIG");
static_assert(spans.end() == SIZE, "_QX_LD_CONFIG spans fill the record");
static_assert(spans.at(0, span::arrayRef).offset == 80, "first span's array reference");
}  // namespace qx_ld_config

// _QX_PD_INFO: a physical drive's information (slot 73).
namespace qx_pd_info {
constexpr std::uint32_t SIZE = 512;
constexpr Field deviceId = u16(0, "deviceId");
constexpr Field sequenceNumber = u16(2, "sequenceNumber");
constexpr Field vendorId = bytes(12, 8, "vendorId");
constexpr Field productId = bytes(20, 16, "productId");
constexpr Field productRevLevel = bytes(36, 4, "productRevLevel");
constexpr Field serialNumber = bytes(40, 20, "serialNumber");
constexpr Field deviceType = u8(165, "deviceType");  // SCSI peripheral device type
constexpr Field mediaErrorCount = u32(168, "mediaErrorCount");
constexpr Field otherErrorCount = u32(172, "otherErrorCount");
constexpr Field predictiveFailCount = u32(176, "predictiveFailCount");
constexpr Field fwState = u16(184, "fwState");
constexpr Field ddfType = u16(188, "ddfType");
constexpr Field ddfInVD = bits(ddfType, 1, 1, "inVD");
constexpr Field ddfGlobalSpare = bits(ddfType, 2, 1, "isGlobalSpare");
constexpr Field ddfSpare = bits(ddfType, 3, 1, "isSpare");
constexpr Field ddfForeign = bits(ddfType, 4, 1, "foreign");
// Also read as the high nibble of byte 189 (the drive kind code).
constexpr Field ddfInterface = bits(ddfType, 12, 4, "intf");
constexpr Field pathCount = u8(192, "pathCount");
constexpr Field sasAddress0 = u64(200, "sasAddress0");
constexpr Field rawBlocks = u64(232, "rawBlocks");
constexpr Field nonCoercedBlocks = u64(240, "nonCoercedBlocks");
constexpr Field coercedBlocks = u64(248, "coercedBlocks");
constexpr Field enclDeviceId = u16(256, "enclDeviceId");  // 0xFFFF: directly attached
constexpr Field enclIndex = u8(258, "enclIndex");
constexpr Field slotNumber = u8(259, "slotNumber");
// The drive's progress record (_QX_PD_PROGRESS layout) is embedded here.
constexpr std::uint32_t PROGRESS_OFFSET = 260;
constexpr Field progressActive = u8(260, "progInfo.active");
constexpr Field progressRebuild = u32(264, "progInfo.rebuild");
constexpr Field progressPatrol = u32(268, "progInfo.patrol");
constexpr Field progressClear = u32(272, "progInfo.clear");
constexpr Field progressPaused = u8(276, "progInfo.paused");
constexpr Field powerState = u8(358, "powerState");  // 0 spun up, 1 spun down
constexpr Field stateByte = u8(402, "stateByte");
constexpr Field userDataBlockSize = u16(404, "userDataBlockSize");
constexpr Field FIELDS[] = {deviceId,        sequenceNumber,    vendorId,         productId,
                            productRevLevel, serialNumber,      deviceType,       mediaErrorCount,
                            otherErrorCount, predictiveFailCount, fwState,        ddfInVD,
                            ddfGlobalSpare,  ddfSpare,          ddfForeign,       ddfInterface,
                            pathCount,       sasAddress0,       rawBlocks,        nonCoercedBlocks,
                            coercedBlocks,   enclDeviceId,      enclIndex,        slotNumber,
                            progressActive,  progressRebuild,   progressPatrol,   progressClear,
                            progressPaused,  powerState,        stateByte,        userDataBlockSize};
static_assert(wellFormed(FIELDS, SIZE), "_QX_PD_INFO");
}  // namespace qx_pd_info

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

static_assert(ARRAY_INFO_LAYOUT.size == 6976 && ARRAY_INFO_EXT_LAYOUT.size == 7232,
              "array information sizes");
static_assert(ARRAY_INFO_LAYOUT.total.offset == 288 && ARRAY_INFO_LAYOUT.used.offset == 296 &&
                  ARRAY_INFO_LAYOUT.holeCount.offset == 308 && ARRAY_INFO_LAYOUT.holes.offset == 312 &&
                  ARRAY_INFO_LAYOUT.ldCount.offset == 828 && ARRAY_INFO_LAYOUT.lds.offset == 832,
              "_VX_ARRAY_INFO_T offsets");
static_assert(ARRAY_INFO_EXT_LAYOUT.total.offset == 544 && ARRAY_INFO_EXT_LAYOUT.used.offset == 552 &&
                  ARRAY_INFO_EXT_LAYOUT.holeCount.offset == 564 &&
                  ARRAY_INFO_EXT_LAYOUT.holes.offset == 568 &&
                  ARRAY_INFO_EXT_LAYOUT.ldCount.offset == 1084 &&
                  ARRAY_INFO_EXT_LAYOUT.lds.offset == 1088,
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
    }

    bool valid() const { return m_layout != nullptr; }
    const ArrayLayout& arrayLayout() const { return m_layout ? *m_layout : ARRAY_EXT_LAYOUT; }
    bool extended() const { return m_layout != &ARRAY_LAYOUT; }
    std::size_t arrayCount() const { return m_arrayCount; }
    std::size_t ldCount() const { return m_ldCount; }
    const unsigned char* array(std::size_t index) const
    {
        return m_data + qx_config_data::ARRAYS_OFFSET + index * m_layout->size;
    }
    const unsigned char* ld(std::size_t index) const
    {
        return m_data + m_ldOffset + index * qx_ld_config::SIZE;
    }

private:
    const unsigned char* m_data;
    std::size_t m_length = 0;
    const ArrayLayout* m_layout = nullptr;
    std::size_t m_arrayCount = 0;
    std::size_t m_ldOffset = 0;
    std::size_t m_ldCount = 0;
};

}  // namespace records

// The records under the command library's C names. They are byte blocks:
// read and write them through the field definitions above.
struct _QX_CONFIG_DATA {
    unsigned char bytes[records::qx_config_data::SIZE];
};
struct _QX_ARRAY {
    unsigned char bytes[records::qx_array::SIZE];
};
struct _QX_ARRAY_EXT {
    unsigned char bytes[records::qx_array_ext::SIZE];
};
struct _QX_LD_CONFIG {
    unsigned char bytes[records::qx_ld_config::SIZE];
};
struct _QX_PD_INFO {
    unsigned char bytes[records::qx_pd_info::SIZE];
};
struct _VX_ARRAY_INFO_T {
    unsigned char bytes[records::ARRAY_INFO_LAYOUT.size];
};
struct _VX_ARRAY_INFO_EXT_T {
    unsigned char bytes[records::ARRAY_INFO_EXT_LAYOUT.size];
};

static_assert(sizeof(_QX_CONFIG_DATA) == 320 && sizeof(_QX_ARRAY) == 288 &&
                  sizeof(_QX_ARRAY_EXT) == 544 && sizeof(_QX_LD_CONFIG) == 256 &&
                  sizeof(_QX_PD_INFO) == 512 && sizeof(_VX_ARRAY_INFO_T) == 6976 &&
                  sizeof(_VX_ARRAY_INFO_EXT_T) == 7232,
              "record sizes");

// ---------------------------------------------------------------------------
// Packets and records exchanged with the older command libraries, as the
// command layer sends them and the simulated libraries answer them.
namespace records {

// The VX command packet (40 bytes) of every older entry point. The
// parameter area (8 to 27) is read differently per command: the fields
// after FIELDS are other readings of the same bytes.
namespace vx_packet {
constexpr std::uint32_t SIZE = 40;
constexpr Field type = u8(0, "type");
constexpr Field command = u8(1, "command");
constexpr Field initFlag = u8(2, "initFlag");  // 1 only in initialise
constexpr Field controllerId = u32(4, "controllerId");
constexpr Field word8 = u16(8, "word8");     // device id, target id word, sequence number, props word
constexpr Field word10 = u16(10, "word10");  // sequence number of a drive reference
constexpr Field param16 = u64(16, "param16");
constexpr Field flashOption = u32(24, "flashOption");
constexpr Field dataLength = u32(28, "dataLength");
constexpr Field dataPointer = u64(32, "dataPointer");
constexpr Field FIELDS[] = {type, command, initFlag, controllerId, word8, word10,
                            param16, flashOption, dataLength, dataPointer};
static_assert(wellFormed(FIELDS, SIZE), "VX command packet");
constexpr Field event32 = u32(8, "eventStart");  // first sequence number of an event-list read
constexpr Field byte8 = u8(8, "byte8");          // foreign-configuration index
constexpr Field byte10 = u8(10, "byte10");       // logical-drive target id
constexpr Field byte16 = u8(16, "byte16");       // state, duration, init type, selector, flag 2
constexpr Field byte17 = u8(17, "byte17");
constexpr Field filter16 = u32(16, "eventFilter");
}  // namespace vx_packet

// The DCMD frame (36 bytes, packed): the data of library command 6/3.
namespace dcmd_frame {
constexpr std::uint32_t SIZE = 36;
constexpr Field dataLength = u32(0, "dataLength");
constexpr Field opcode = u32(4, "opcode");
constexpr Field direction = u8(12, "direction");  // 0 none, 1 to, 2 from the controller, 3 both
constexpr Field mailbox = bytes(16, 12, "mailbox");
constexpr Field dataPointer = u64(28, "dataPointer");  // unaligned
constexpr Field FIELDS[] = {dataLength, opcode, direction, mailbox, dataPointer};
static_assert(wellFormed(FIELDS, SIZE), "DCMD frame");
constexpr Field mailboxWord0 = u16(16, "mbox.w[0]");
constexpr Field mailboxWord1 = u16(18, "mbox.w[1]");
constexpr Field mailboxWord2 = u16(20, "mbox.w[2]");
constexpr Field mailboxByte0 = u8(16, "mbox.b[0]");
constexpr Field mailboxByte4 = u8(20, "mbox.b[4]");
}  // namespace dcmd_frame

// Reply of initialise (0/0): the controllers the library serves.
namespace vx_init_reply {
constexpr std::uint32_t SIZE = 260;
constexpr std::uint32_t MAX_CONTROLLERS = 64;
constexpr Field count = u16(0, "count");
constexpr Table ids{4, 4, MAX_CONTROLLERS};
constexpr Field FIELDS[] = {count};
static_assert(wellFormed(FIELDS, SIZE) && fits(ids, SIZE), "initialise reply");
}  // namespace vx_init_reply

// Input of event registration (0/1), reached through the pointer at 16.
namespace vx_event_registration {
constexpr std::uint32_t SIZE = 780;
constexpr std::uint32_t DATA_SIZE = 264;
constexpr Field count = u32(0, "count");
constexpr Field controllerId = u32(4, "controllerId");
constexpr Field localeMask = u16(8, "localeMask");
constexpr Field classMask = u8(11, "classMask");
constexpr Field firstSequence = u32(12, "firstSequence");
constexpr Field callback = u64(772, "callback");
constexpr Field FIELDS[] = {count, controllerId, localeMask, classMask, firstSequence, callback};
static_assert(wellFormed(FIELDS, SIZE), "event registration input");
}  // namespace vx_event_registration

// Event sequence information (7/0).
namespace qx_evt_seq_info {
constexpr std::uint32_t SIZE = 20;
constexpr Field newest = u32(0, "newestSeqNum");
constexpr Field oldest = u32(4, "oldestSeqNum");
constexpr Field lastClear = u32(8, "clearSeqNum");
constexpr Field lastShutdown = u32(12, "shutdownSeqNum");
constexpr Field lastBoot = u32(16, "bootSeqNum");
constexpr Field FIELDS[] = {newest, oldest, lastClear, lastShutdown, lastBoot};
static_assert(wellFormed(FIELDS, SIZE), "event sequence information");
}  // namespace qx_evt_seq_info

// Version replies: 0/12 carries seven short texts, 0/4 two fixed runs.
namespace vx_version_reply {
constexpr std::uint32_t SIZE_PACKAGED = 28;
constexpr Table packagedTexts{0, 4, 7};
constexpr std::uint32_t SIZE_SHORT = 15;
constexpr Field shortHead = bytes(0, 7, "head");
constexpr Field shortTail = bytes(7, 8, "tail");
constexpr Field FIELDS[] = {shortHead, shortTail};
static_assert(wellFormed(FIELDS, SIZE_SHORT) && fits(packagedTexts, SIZE_PACKAGED), "versions");
}  // namespace vx_version_reply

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

// _QX_CTRL_INFO: controller information (1/0, DCMD 0x01010000).
namespace qx_ctrl_info {
constexpr std::uint32_t SIZE = 2488;
constexpr Field vendorId = u16(0, "vendorId");
constexpr Field subVendorId = u16(4, "subVendorId");
constexpr Field sasAddress = u64(40, "sasAddress");
constexpr Field maxLdsPerArray = u8(1343, "maxLdsPerArray");
constexpr Field productName = bytes(1344, 80, "productName");
constexpr Field serialNumber = bytes(1424, 32, "serialNo");
constexpr Field alarmEnable = u8(1554, "alarmEnable");
constexpr Field packageVersion = bytes(1600, 96, "packageVersion");
constexpr Field adapterOperations4 = u8(2044, "adapterOperations4");
constexpr Field ctrlInfoExtSupported = bits(adapterOperations4, 0, 1, "ctrlInfoExtSupported");
constexpr Field adapterOperations5 = u8(2120, "adapterOperations5");
constexpr Field qxConfigExt2Supported = bits(adapterOperations5, 0, 1, "qxConfigExt2Supported");
constexpr Field FIELDS[] = {vendorId,       subVendorId,          sasAddress,
                            maxLdsPerArray, productName,          serialNumber,
                            alarmEnable,    packageVersion,       ctrlInfoExtSupported,
                            qxConfigExt2Supported};
static_assert(wellFormed(FIELDS, SIZE), "_QX_CTRL_INFO");
}  // namespace qx_ctrl_info

// _QX_TIME_STAMP: the controller's clock (DCMD 0x01080101, set by 0x01080102).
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

// _QX_CTRL_PROP: controller properties (1/1, DCMD 0x01020100); the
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
constexpr Field FIELDS[] = {firstWord, rebuildRate, patrolReadRate, bgiRate, ccRate, reconRate,
                            alarmEnable};
static_assert(wellFormed(FIELDS, SIZE), "_QX_CTRL_PROP");
}  // namespace qx_ctrl_prop

// _QX_MFC_DEFAULTS: manufacturing defaults (DCMD 0x010E0201).
namespace qx_mfc_defaults {
constexpr std::uint32_t SIZE = 80;
constexpr Field sasAddress = u64(0, "sasAddress");
constexpr Field FIELDS[] = {sasAddress};
static_assert(wellFormed(FIELDS, SIZE), "_QX_MFC_DEFAULTS");
}  // namespace qx_mfc_defaults

// Physical-drive list (1/4, DCMD 0x02010000): read first with 4 (DCMD) or
// 32 bytes (library), then whole.
namespace qx_pd_list {
constexpr std::uint32_t HEADER_SIZE = 8;
constexpr std::uint32_t ENTRY_SIZE = 24;
constexpr Field totalSize = u32(0, "size");
constexpr Field count = u32(4, "count");
constexpr Field FIELDS[] = {totalSize, count};
static_assert(wellFormed(FIELDS, HEADER_SIZE), "physical-drive list header");
constexpr std::uint32_t entryOffset(std::uint32_t index) { return HEADER_SIZE + ENTRY_SIZE * index; }
namespace entry {
constexpr Field deviceId = u16(0, "deviceId");
constexpr Field enclDeviceId = u16(2, "enclDeviceId");
constexpr Field enclConnectorIndex = u8(5, "enclConnectorIndex");  // the slot of a drive
constexpr Field deviceType = u8(6, "deviceType");
constexpr Field sasAddress = u64(8, "sasAddress");
constexpr Field FIELDS[] = {deviceId, enclDeviceId, enclConnectorIndex, deviceType, sasAddress};
static_assert(wellFormed(FIELDS, ENTRY_SIZE), "physical-drive list entry");
}  // namespace entry
}  // namespace qx_pd_list

// _QX_PD_PROGRESS (DCMD 0x02060000, 2/7); also embedded in _QX_PD_INFO at
// 260. A progress word is u16 progress (0 to 65535) + u16 elapsed seconds.
namespace qx_pd_progress {
constexpr std::uint32_t SIZE = 32;
constexpr Field active = u8(0, "active");  // 0x01 rebuild, 0x02 patrol, 0x04 clear, 0x08 copyback, 0x10 erase, 0x40 sanitize
constexpr Field rebuild = u32(4, "rebuild");  // also copyback
constexpr Field patrol = u32(8, "patrol");
constexpr Field clear = u32(12, "clear");  // also erase and sanitize
constexpr Field paused = u8(16, "paused");
constexpr Field FIELDS[] = {active, rebuild, patrol, clear, paused};
static_assert(wellFormed(FIELDS, SIZE), "_QX_PD_PROGRESS");
}  // namespace qx_pd_progress

// _QX_LD_LIST (1/13, DCMD 0x03010000).
namespace qx_ld_list {
constexpr std::uint32_t SIZE = 4104;
constexpr std::uint32_t MAX_LDS = 256;
constexpr Field count = u32(0, "count");
constexpr Table entries{8, 16, MAX_LDS};
namespace entry {
constexpr Field targetId = u8(0, "targetId");
constexpr Field FIELDS[] = {targetId};
static_assert(wellFormed(FIELDS, 16), "_QX_LD_LIST entry");
}  // namespace entry
constexpr Field FIELDS[] = {count};
static_assert(wellFormed(FIELDS, entries.offset) && entries.end() == SIZE, "_QX_LD_LIST");
}  // namespace qx_ld_list

// _QX_LD_PROGRESS (DCMD 0x03080000, 3/8); also embedded in _QX_LD_INFO at 264.
namespace qx_ld_progress {
constexpr std::uint32_t SIZE = 36;
constexpr Field active = u8(0, "active");  // 0x01 CC, 0x02 BGI, 0x04 init, 0x08 reconstruction, 0x10 erase
constexpr Field cc = u32(4, "cc");
constexpr Field bgi = u32(8, "bgi");
constexpr Field init = u32(12, "init");
constexpr Field recon = u32(16, "recon");
constexpr Field paused = u8(24, "paused");
constexpr Field FIELDS[] = {active, cc, bgi, init, recon, paused};
static_assert(wellFormed(FIELDS, SIZE), "_QX_LD_PROGRESS");
}  // namespace qx_ld_progress

// _QX_LD_INFO (3/0, DCMD 0x03020000): the drive's _QX_LD_CONFIG first.
namespace qx_ld_info {
constexpr std::uint32_t SIZE = 384;
constexpr Field targetId = u8(0, "ldRef.targetId");
constexpr Field sequenceNumber = u16(2, "ldRef.seqNum");
constexpr Field blocks = u64(256, "size");
constexpr std::uint32_t PROGRESS_OFFSET = 264;
constexpr Field progressActive = u8(264, "progInfo.active");
constexpr Field progressPaused = u8(288, "progInfo.paused");
constexpr Field FIELDS[] = {targetId, sequenceNumber, blocks, progressActive, progressPaused};
static_assert(wellFormed(FIELDS, SIZE), "_QX_LD_INFO");
static_assert(PROGRESS_OFFSET + qx_ld_progress::SIZE <= SIZE, "_QX_LD_INFO progress block");
}  // namespace qx_ld_info

// _QX_SPARE: the spare records that follow the logical drives in a
// configuration record.
namespace qx_spare {
constexpr std::uint32_t SIZE = 40;
constexpr Field deviceId = u16(0, "deviceId");
constexpr Field sequenceNumber = u16(2, "sequenceNumber");
constexpr Field spareType = u8(4, "spareType");
constexpr Field dedicated = bits(spareType, 0, 1, "dedicated");
constexpr Field arrayCount = u8(7, "arrayCount");
constexpr Table arrayRefs{8, 2, 16};
constexpr Field FIELDS[] = {deviceId, sequenceNumber, dedicated, arrayCount};
static_assert(wellFormed(FIELDS, SIZE) && fits(arrayRefs, SIZE), "_QX_SPARE");
}  // namespace qx_spare

// _QX_ENCL_LIST (1/5 selector 0, DCMD 0x09010000 mailbox 0).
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
constexpr Field FIELDS[] = {deviceId, slotCount, powerSupplyCount, fanCount, tempSensorCount,
                            alarmCount, simCount, isFaulty, type, position, connectorIndex,
                            slotOffset, physicalDiskCount};
static_assert(wellFormed(FIELDS, 144), "_QX_ENCL_LIST entry");
}  // namespace entry
constexpr Field FIELDS[] = {count};
static_assert(wellFormed(FIELDS, entries.offset) && entries.end() == SIZE, "_QX_ENCL_LIST");
// The extended list (selectors 1 and 2) begins with its size and count.
constexpr Field extTotalSize = u32(0, "size");
constexpr Field extCount = u32(4, "count");
}  // namespace qx_encl_list

// _QX_BBU_STATUS: energy-pack status (5/0, DCMD 0x05010000).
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

// Foreign-configuration scan result (4/3, DCMD 0x04060100).
namespace qx_foreign_scan {
constexpr std::uint32_t SIZE = 196;
constexpr Field count = u32(0, "count");
constexpr Field FIELDS[] = {count};
static_assert(wellFormed(FIELDS, SIZE), "foreign-configuration scan");
}  // namespace qx_foreign_scan

// Event list (7/1): the count of matching events, then 256-byte records.
namespace qx_evt_list {
constexpr std::uint32_t HEADER_SIZE = 8;
constexpr Field count = u32(0, "count");
constexpr Field FIELDS[] = {count};
static_assert(wellFormed(FIELDS, HEADER_SIZE), "event list header");
}  // namespace qx_evt_list

// _QX_EVT_DETAIL: one older-generation controller event. The argument area
// at 32 is laid out by the argument type; the fields below are its most
// used places (drive reference: device id, enclosure index, slot).
namespace qx_evt_detail {
constexpr std::uint32_t SIZE = 256;
constexpr Field sequenceNumber = u32(0, "seqNum");
constexpr Field timeStamp = u32(4, "timeStamp");  // seconds since 2000-01-01 local time
constexpr Field code = u32(8, "code");
constexpr Field locale = u16(12, "locale");  // 1 LD, 2 PD, 4 enclosure, 8 energy pack, 16 SAS, 32 controller
constexpr Field eventClass = u8(15, "class");  // signed
constexpr Field argType = u8(16, "argType");
constexpr std::uint32_t ARGS_OFFSET = 32;
constexpr std::uint32_t ARGS_SIZE = 96;
constexpr Field firstId = u16(32, "firstId");
constexpr Field byteId = u8(34, "byteId");
constexpr Field slotId = u8(35, "slotId");
constexpr Field progressWord = u32(36, "progressWord");  // also second id, previous state
constexpr Field newState = u32(40, "newState");
constexpr Field senseKey = u8(58, "senseKey");
constexpr Field additionalSenseCode = u8(68, "asc");
constexpr Field description = bytes(128, 128, "description");
constexpr Field FIELDS[] = {sequenceNumber, timeStamp, code,     locale,    eventClass, argType,
                            firstId,        byteId,    slotId,   progressWord, newState, senseKey,
                            additionalSenseCode, description};
static_assert(wellFormed(FIELDS, SIZE), "_QX_EVT_DETAIL");
}  // namespace qx_evt_detail

// The older SCSI pass-through frame: the data of library command 6/0. The
// answer follows the 64-byte header, within the transfer length.
namespace scsi_frame {
constexpr std::uint32_t HEADER_SIZE = 64;
constexpr Field target = u16(0, "target");  // device id or target id
constexpr Field kind = u8(2, "kind");       // 0 logical drive, 1 physical drive
constexpr Field lun = u8(3, "lun");
constexpr Field dataDirection = u8(4, "direction");  // 2: data from the device
constexpr Field timeout = u16(8, "timeout");
constexpr Field cdbLength = u8(11, "cdbLength");
constexpr Field cdb = bytes(12, 16, "cdb");
constexpr Field transferLength = u32(60, "transferLength");
constexpr Field FIELDS[] = {target, kind, lun, dataDirection, timeout, cdbLength, cdb, transferLength};
static_assert(wellFormed(FIELDS, HEADER_SIZE), "SCSI pass-through frame");
}  // namespace scsi_frame

// The Gen8 packet: a 1488-byte header with the status block at 160, then
// one 24-byte descriptor per buffer. The library fills one status entry per
// descriptor; the command layer zeroes the returned bytes of every buffer
// whose status is 0, 1 or 2, so a buffer that carries data is marked
// BUFFER_WITH_DATA.
namespace vx8_packet {
constexpr std::uint32_t HEADER_SIZE = 1488;
constexpr std::uint32_t STATUS_BLOCK = 160;
constexpr std::uint32_t STATUS_BLOCK_SIZE = 1328;
constexpr std::uint32_t MAX_DESCRIPTORS = 35;  // status entries that fit the block
constexpr Field controllerId = u32(0, "controllerId");
constexpr Field descriptorCount = u32(4, "count");
constexpr Field command = u16(8, "command");
constexpr Field parameter = u32(24, "parameter");
constexpr Field libraryStatus = u32(STATUS_BLOCK, "status");
constexpr Field entryCount = u32(STATUS_BLOCK + 1040, "entryCount");
constexpr Table statusEntries{STATUS_BLOCK + 1044, 8, MAX_DESCRIPTORS};
constexpr Table descriptors{HEADER_SIZE, 24, MAX_DESCRIPTORS};
namespace status_entry {
constexpr Field lengthReturned = u32(0, "lengthReturned");
constexpr Field bufferStatus = u8(4, "bufferStatus");  // low 3 bits
constexpr Field FIELDS[] = {lengthReturned, bufferStatus};
static_assert(wellFormed(FIELDS, 8), "Gen8 status entry");
}  // namespace status_entry
namespace descriptor {
constexpr Field pointer = u64(0, "pointer");
constexpr Field length = u32(8, "length");
constexpr Field direction = u32(12, "direction");  // 1 to, 2 from the library
constexpr Field FIELDS[] = {pointer, length, direction};
static_assert(wellFormed(FIELDS, 24), "Gen8 buffer descriptor");
}  // namespace descriptor
constexpr std::uint8_t BUFFER_EMPTY = 0;
constexpr std::uint8_t BUFFER_WITH_DATA = 3;
constexpr Field FIELDS[] = {controllerId, descriptorCount, command, parameter, libraryStatus, entryCount};
static_assert(wellFormed(FIELDS, HEADER_SIZE), "Gen8 packet header");
static_assert(statusEntries.end() <= STATUS_BLOCK + STATUS_BLOCK_SIZE, "Gen8 status entries");
}  // namespace vx8_packet

// _VX_EVENT_DETAIL_T: what the older libraries hand their event callback.
namespace vx_event_detail {
constexpr std::uint32_t SIZE = 268;
constexpr Field status = u16(0, "status");
constexpr Field flags = u8(2, "flags");
constexpr Field notPersistent = bits(flags, 0, 1, "isNonPersistent");
constexpr Field madeByLibrary = bits(flags, 1, 1, "isVorlexGenerated");
constexpr Field controllerId = u32(4, "controllerId");
constexpr Field registrationId = u32(8, "registrationId");
constexpr std::uint32_t DETAIL_OFFSET = 12;
constexpr Field detail = bytes(DETAIL_OFFSET, qx_evt_detail::SIZE, "detail");
constexpr Field FIELDS[] = {status, notPersistent, madeByLibrary, controllerId, registrationId, detail};
static_assert(wellFormed(FIELDS, SIZE), "_VX_EVENT_DETAIL_T");
}  // namespace vx_event_detail

}  // namespace records

struct _QX_CTRL_INFO {
    unsigned char bytes[records::qx_ctrl_info::SIZE];
};
struct _QX_CTRL_PROP {
    unsigned char bytes[records::qx_ctrl_prop::SIZE];
};
struct _QX_MFC_DEFAULTS {
    unsigned char bytes[records::qx_mfc_defaults::SIZE];
};
struct _QX_PD_PROGRESS {
    unsigned char bytes[records::qx_pd_progress::SIZE];
};
struct _QX_LD_LIST {
    unsigned char bytes[records::qx_ld_list::SIZE];
};
struct _QX_LD_INFO {
    unsigned char bytes[records::qx_ld_info::SIZE];
};
struct _QX_LD_PROGRESS {
    unsigned char bytes[records::qx_ld_progress::SIZE];
};
struct _QX_ENCL_LIST {
    unsigned char bytes[records::qx_encl_list::SIZE];
};
struct _QX_BBU_STATUS {
    unsigned char bytes[records::qx_bbu_status::SIZE];
};
struct _QX_EVT_DETAIL {
    unsigned char bytes[records::qx_evt_detail::SIZE];
};
struct _VX_EVENT_DETAIL_T {
    unsigned char bytes[records::vx_event_detail::SIZE];
};

static_assert(sizeof(_QX_CTRL_INFO) == 2488 && sizeof(_QX_CTRL_PROP) == 64 &&
                  sizeof(_QX_MFC_DEFAULTS) == 80 && sizeof(_QX_PD_PROGRESS) == 32 &&
                  sizeof(_QX_LD_LIST) == 4104 && sizeof(_QX_LD_INFO) == 384 &&
                  sizeof(_QX_LD_PROGRESS) == 36 && sizeof(_QX_ENCL_LIST) == 4616 &&
                  sizeof(_QX_BBU_STATUS) == 64 && sizeof(_QX_EVT_DETAIL) == 256 &&
                  sizeof(_VX_EVENT_DETAIL_T) == 268,
              "older command-library record sizes");

// ---------------------------------------------------------------------------
// Records the older controller slots build or read beyond the firmware
// records above.
namespace records {

// Profile list (DCMD 0x011C0300): a 16-byte header, then 64-byte profiles.
namespace qx_profile_list {
constexpr std::uint32_t HEADER_SIZE = 16;
constexpr std::uint32_t PROFILE_SIZE = 64;
constexpr std::uint32_t FIRST_READ = 80;
constexpr Field profileSize = u16(4, "profileSize");
constexpr Field profileCount = u16(6, "profileCount");
constexpr Field FIELDS[] = {profileSize, profileCount};
static_assert(wellFormed(FIELDS, HEADER_SIZE), "profile list header");
}  // namespace qx_profile_list

// The extended manufacturing page request (DCMD 0x01400100, both ways):
// an MPI 2 configuration request header, the page from DATA_OFFSET.
namespace ext_mfg_page_request {
constexpr std::uint32_t DATA_OFFSET = 31;
constexpr Field action = u8(0, "action");  // 1: read the current page
constexpr Field flags = u8(1, "flags");
constexpr Field extPageLength = u16(4, "extPageLength");  // in 32-bit words
constexpr Field extPageType = u8(6, "extPageType");       // 0x1A extended manufacturing
constexpr Field pageVersion = u16(20, "pageVersion");
constexpr Field pageNumber = u8(22, "pageNumber");
constexpr Field pageType = u8(23, "pageType");  // 0x0F extended
constexpr Field pageAddress = u32(24, "pageAddress");
constexpr Field FIELDS[] = {action, flags, extPageLength, extPageType, pageVersion, pageNumber, pageType,
                            pageAddress};
static_assert(wellFormed(FIELDS, DATA_OFFSET), "extended manufacturing page request");
}  // namespace ext_mfg_page_request

// The progress word of an event (_QX_EVT_DETAIL at 36) read as its halves.
namespace qx_evt_progress {
constexpr Field progress = u16(36, "progress");
constexpr Field elapsedSeconds = u16(38, "elapsedSeconds");
constexpr Field FIELDS[] = {progress, elapsedSeconds};
static_assert(wellFormed(FIELDS, qx_evt_detail::SIZE), "event progress word");
}  // namespace qx_evt_progress


// Lists and records of the drive and logical-drive slots.
// A target-id list (_QX_LD_TARGETID_LIST): its total size in bytes first.
// The used part is 11 bytes and one target id per byte from 11.
namespace qx_ld_targetid_list {
constexpr std::uint32_t FIRST_READ = 4;
constexpr std::uint32_t TARGET_IDS_OFFSET = 11;
constexpr Field totalSize = u32(0, "size");
constexpr Field count = u32(4, "count");
constexpr Field FIELDS[] = {totalSize, count};
static_assert(wellFormed(FIELDS, TARGET_IDS_OFFSET), "_QX_LD_TARGETID_LIST header");
}  // namespace qx_ld_targetid_list
// The drives of a logical drive (3/11): a count, then device ids; 0xFFFF
// marks an empty place.
namespace qx_pds_in_ld {
constexpr std::uint32_t SIZE = 516;
constexpr std::uint16_t EMPTY = 0xFFFF;
constexpr Field count = u32(0, "count");
constexpr Table deviceIds{4, 2, 256};
constexpr Field FIELDS[] = {count};
static_assert(wellFormed(FIELDS, SIZE) && deviceIds.end() == SIZE, "drives of a logical drive");
}  // namespace qx_pds_in_ld
// _QX_LD_PROPERTIES: a logical drive's settings (3/2, DCMD 0x03030000 and
// 0x03040000), its reference first.
namespace ld_properties {
constexpr std::uint32_t SIZE = 32;
constexpr std::uint32_t AFTER_REFERENCE = 4;
constexpr Field targetId = u8(0, "ldRef.targetId");
constexpr Field sequenceNumber = u16(2, "ldRef.seqNum");
constexpr Field name = bytes(4, 16, "name");
constexpr Field defaultCachePolicy = u8(20, "defaultCachePolicy");
constexpr Field accessPolicy = u8(21, "accessPolicy");
constexpr Field diskCachePolicy = u8(22, "diskCachePolicy");
constexpr Field currentCachePolicy = u8(23, "currentCachePolicy");
constexpr Field FIELDS[] = {targetId, sequenceNumber, name, defaultCachePolicy, accessPolicy, diskCachePolicy,
                            currentCachePolicy};
static_assert(wellFormed(FIELDS, SIZE), "_QX_LD_PROPERTIES");
}  // namespace ld_properties
// Disk labels the operating-system probes read: the MBR in block 0 and the
// GPT header in block 1 with its partition entry array.
namespace disk_label {
constexpr std::uint32_t MBR_ENTRIES_OFFSET = 446;
constexpr std::uint32_t MBR_ENTRY_SIZE = 16;
constexpr std::uint32_t MBR_ENTRY_COUNT = 4;
constexpr Field mbrSignature = u16(510, "signature");  // 0xAA55
constexpr std::uint16_t MBR_SIGNATURE = 0xAA55;
namespace mbr_entry {
constexpr Field status = u8(0, "status");  // 0x80 bootable
constexpr Field type = u8(4, "type");      // 0xEE protective: a GPT disk
constexpr Field startBlock = u32(8, "startBlock");
constexpr Field blockCount = u32(12, "blockCount");
constexpr Field FIELDS[] = {status, type, startBlock, blockCount};
static_assert(wellFormed(FIELDS, MBR_ENTRY_SIZE), "MBR partition entry");
}  // namespace mbr_entry
constexpr std::uint8_t MBR_BOOTABLE = 0x80;
constexpr std::uint8_t MBR_PROTECTIVE = 0xEE;
constexpr Field gptSignature = bytes(0, 8, "signature");  // "EFI PART"
constexpr Field gptEntriesBlock = u64(72, "partitionEntryLBA");
constexpr Field gptEntryCount = u32(80, "numberOfPartitionEntries");
constexpr std::uint32_t GPT_ENTRY_SIZE = 128;
namespace gpt_entry {
constexpr Field typeGuid = bytes(0, 16, "partitionTypeGUID");
constexpr Field firstBlock = u64(32, "startingLBA");
constexpr Field lastBlock = u64(40, "endingLBA");
constexpr Field FIELDS[] = {typeGuid, firstBlock, lastBlock};
static_assert(wellFormed(FIELDS, GPT_ENTRY_SIZE), "GPT partition entry");
}  // namespace gpt_entry
}  // namespace disk_label
// Drive records passed through whole.
namespace pd_records {
constexpr std::uint32_t VPD_PAGE = 256;
constexpr std::uint32_t SMART = 32;
constexpr std::uint32_t DD_INFO = 22;
constexpr std::uint32_t SSD_INFO = 20;
constexpr std::uint32_t NVME_RECOVERY = 16;
constexpr std::uint32_t VPD_PAGE_LIST = 32;
constexpr std::uint32_t ATA_IDENTIFY = 512;
constexpr std::uint32_t DEDICATED_SPARE_DATA = 33;  // a count, then up to 16 array references
constexpr std::uint32_t MAX_SPARE_ARRAYS = 16;
}  // namespace pd_records
// The failed-NVMe list (DCMD 0x0C050000): its total size and count first.
namespace qx_failed_nvme_list {
constexpr std::uint32_t FIRST_READ = 32;
constexpr Field totalSize = u16(0, "size");
constexpr Field count = u16(2, "count");
constexpr Field FIELDS[] = {totalSize, count};
static_assert(wellFormed(FIELDS, FIRST_READ), "failed-NVMe list header");
}  // namespace qx_failed_nvme_list
// The NVMe pass-through frame (6/4) carrying an Identify Controller.
namespace nvme_frame {
constexpr std::uint32_t SIZE = 4324;
constexpr std::uint32_t ANSWER_OFFSET = 228;
constexpr std::uint32_t ANSWER_SIZE = 4096;
constexpr Field deviceId = u16(0, "deviceId");
constexpr Field kind = u8(2, "kind");
constexpr Field timeout = u16(6, "timeout");
constexpr Field word8 = u16(8, "word8");
constexpr Field opcode = u8(10, "opcode");  // 6: Identify
constexpr Field cns = u8(50, "cns");        // 1: the controller structure
constexpr Field flags = u32(138, "flags");
constexpr Field dataLength = u32(224, "dataLength");
constexpr Field FIELDS[] = {deviceId, kind, timeout, word8, opcode, cns, flags, dataLength};
static_assert(wellFormed(FIELDS, ANSWER_OFFSET), "NVMe pass-through frame");
// Identify Controller fields, relative to the answer.
constexpr Field vendorId = u16(0, "vid");
constexpr Field serialNumber = bytes(4, 20, "sn");
constexpr Field modelNumber = bytes(24, 40, "mn");
constexpr Field firmwareRevision = bytes(64, 8, "fr");
}  // namespace nvme_frame
// The NVMe identity record slot 220 fills for its caller.
namespace nvme_identity {
constexpr std::uint32_t SIZE = 74;
constexpr Field vendorId = u16(0, "vendorId");
constexpr Field serialNumber = bytes(4, 20, "serialNumber");
constexpr Field modelNumber = bytes(24, 40, "modelNumber");
constexpr Field firmwareRevision = bytes(64, 8, "firmwareRevision");
constexpr Field terminator = u8(73, "end");
constexpr Field FIELDS[] = {vendorId, serialNumber, modelNumber, firmwareRevision, terminator};
static_assert(wellFormed(FIELDS, SIZE), "NVMe identity record");
}  // namespace nvme_identity
// Record sizes the slots pass through whole.
namespace pass_through_sizes {
constexpr std::uint32_t LD_OF_PD = 260;
constexpr std::uint32_t DISTRIBUTION = 10804;
constexpr std::uint32_t PARTITION_INFO = 14344;
constexpr std::uint32_t PINNED_CACHE = 8;
constexpr std::uint32_t VF_MAP = 32;
constexpr std::uint32_t LD_PROPERTIES = ld_properties::SIZE;
}  // namespace pass_through_sizes
}  // namespace records
