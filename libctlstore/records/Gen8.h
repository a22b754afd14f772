#pragma once
// Gen8 packets and records: the packet with its status block and buffer
// descriptors, the replies of the housekeeping commands, the array header
// every DCMD list carries, and the fields the command layer reads of the
// controller and enclosure records.

#include "libctlstore/records/Field.h"

namespace records {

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

// Second reply of initialise (command 0): the number of controllers.
namespace vx8_init_reply {
constexpr std::uint32_t FIRST_SIZE = 8;
constexpr std::uint32_t SIZE = 40;
constexpr Field count = u16(2, "count");
constexpr Field FIELDS[] = {count};
static_assert(wellFormed(FIELDS, SIZE), "Gen8 initialise reply");
}  // namespace vx8_init_reply

// Controller list (command 3): a header, then 32-byte entries.
namespace vx8_ctrl_list {
constexpr std::uint32_t HEADER_SIZE = 8;
constexpr std::uint32_t ENTRY_SIZE = 32;
constexpr Field count = u16(2, "count");
constexpr Field countCovered = u16(4, "countCovered");
constexpr Field entrySize = u16(6, "entrySize");
constexpr Field FIELDS[] = {count, countCovered, entrySize};
static_assert(wellFormed(FIELDS, HEADER_SIZE), "Gen8 controller list header");
namespace entry {
constexpr Field mode = u32(0, "mode");
constexpr Field controllerId = u32(4, "controllerId");
constexpr Field FIELDS[] = {mode, controllerId};
static_assert(wellFormed(FIELDS, ENTRY_SIZE), "Gen8 controller list entry");
}  // namespace entry
}  // namespace vx8_ctrl_list

// Event sequence numbers (command 0x300).
namespace vx8_event_seq {
constexpr std::uint32_t SIZE = 32;
constexpr Field newest = u32(8, "newestSeqNum");
constexpr Field lowestHeld = u32(16, "lowestSeqNum");
constexpr Field FIELDS[] = {newest, lowestHeld};
static_assert(wellFormed(FIELDS, SIZE), "Gen8 event sequence numbers");
}  // namespace vx8_event_seq

// Reply of the event registration (command 1). Ids are read as one byte.
namespace vx8_registration_reply {
constexpr std::uint32_t SIZE = 16;
constexpr Field registrationId = u32(8, "registrationId");
constexpr Field FIELDS[] = {registrationId};
static_assert(wellFormed(FIELDS, SIZE), "Gen8 registration reply");
}  // namespace vx8_registration_reply

// The array header of every Gen8 DCMD list; sized records carry their size
// at 4 instead.
namespace vx8_array_header {
constexpr std::uint32_t SIZE = 8;
constexpr Field count = u16(2, "count");
constexpr Field countCopy = u16(4, "countCopy");
constexpr Field elementSize = u16(6, "elementSize");
constexpr Field recordSize = u32(4, "size");  // of a sized record, in place of the copy and element size
constexpr Field FIELDS[] = {count, countCopy, elementSize};
static_assert(wellFormed(FIELDS, SIZE), "Gen8 array header");
}  // namespace vx8_array_header

// QX8_CTRL_STATIC_INFO: what the command layer reads of a controller.
namespace qx8_ctrl_static_info {
constexpr std::uint32_t SIZE = 336;
constexpr Field reference = u32(8, "reference");
constexpr Field sasAddress = u64(64, "sasAddress");
constexpr Field FIELDS[] = {reference, sasAddress};
static_assert(wellFormed(FIELDS, SIZE), "QX8_CTRL_STATIC_INFO");
}  // namespace qx8_ctrl_static_info

// Enclosure reference reply (buffer 8 of the Gen8 GET_ENCL_INFO): the reference is
// valid when the count at 4 is not 0.
namespace qx8_encl_reference {
constexpr std::uint32_t SIZE = 16;
constexpr Field count = u16(4, "count");
constexpr Field reference = u32(8, "reference");
constexpr Field FIELDS[] = {count, reference};
static_assert(wellFormed(FIELDS, SIZE), "Gen8 enclosure reference");
}  // namespace qx8_encl_reference

}  // namespace records
