#pragma once
// The records the Gen8 side of the command layer exchanges with the Gen8
// command library, beside the packet itself (vx8_packet in Records.h): the
// API header that opens most Gen8 structures, the 112-byte request frame
// of command 0x0202, the controller list, the registration records and the
// event block that the library fills for its event callback. Shared with
// the simulated Gen8 library, which builds and parses the same bytes.

#include <cstdint>

#include "libctlstore/Records.h"

namespace records {

// More readings of the Gen8 packet's status block (packet offsets).
namespace vx8_status {
constexpr Field group = u8(10, "commandGroup");          // the command code's high byte
constexpr Field dcmdFirmwareStatus = u16(192, "fwStatus");  // command 0x0202
constexpr Field extendedStatus = u16(184, "cmdExtStatus");
constexpr Field reasonCode = u8(186, "reasonCode");
// The firmware status of the commands 0x0200 to 0x0205, by status-block offset.
constexpr std::uint32_t firmwareStatusOffset(std::uint16_t command)
{
    return command == 0x0200 ? 58 : command == 0x0202 ? 32 : command == 0x0203 ? 152 : 18;
}
}  // namespace vx8_status

// The API header: regular (kind 1, u32 size at 4) or array (kind 2, u16
// count at 2 and its copy at 4, u16 element size at 6, elements from 8).
namespace api_header {
constexpr std::uint32_t SIZE = 8;
constexpr Field kindByte = u8(0, "headerKind");
constexpr Field kind = bits(kindByte, 0, 3, "kind");
constexpr Field count = u16(2, "count");
constexpr Field countCopy = u16(4, "countCopy");
constexpr Field elementSize = u16(6, "elementSize");
constexpr Field size = u32(4, "size");  // the regular reading of bytes 4..7
constexpr std::uint8_t REGULAR = 1;
constexpr std::uint8_t ARRAY = 2;
constexpr Field FIELDS[] = {kind, count, countCopy, elementSize};
static_assert(wellFormed(FIELDS, SIZE), "API header");
}  // namespace api_header

// The request frame of command 0x0202 (descriptor 0).
namespace vx8_request_frame {
constexpr std::uint32_t SIZE = 112;
constexpr Field opcode = u32(8, "opcode");
constexpr Field parameterByte = u8(16, "param.b[0]");
constexpr Field parameterWord = u16(16, "param.w[0]");
constexpr Field parameter32 = u32(16, "param.dw[0]");
constexpr Field parameter20 = u32(20, "param.dw[1]");
constexpr Field FIELDS[] = {api_header::kind, api_header::size, opcode, parameter32, parameter20};
static_assert(wellFormed(FIELDS, SIZE), "Gen8 request frame");
}  // namespace vx8_request_frame

// The controller list of library command 3: an array header, then 32-byte
// entries. The u16 at 4 is the number of controllers the refresh walks cover.
namespace vx8_controller_list {
constexpr std::uint32_t HEADER_SIZE = 8;
constexpr std::uint32_t ENTRY_SIZE = 32;
constexpr std::uint32_t MAX_COPY = 2056;  // header and 64 entries
constexpr Field count = u16(2, "count");
constexpr Field coveredCount = u16(4, "coveredCount");
constexpr Field entrySize = u16(6, "entrySize");
constexpr Field FIELDS[] = {count, coveredCount, entrySize};
static_assert(wellFormed(FIELDS, HEADER_SIZE), "Gen8 controller list header");
namespace entry {
constexpr Field mode = u32(0, "mode");
constexpr Field controllerId = u32(4, "controllerId");
constexpr Field FIELDS[] = {mode, controllerId};
static_assert(wellFormed(FIELDS, ENTRY_SIZE), "Gen8 controller list entry");
}  // namespace entry
constexpr std::uint32_t lengthFor(std::uint32_t entries) { return HEADER_SIZE + ENTRY_SIZE * entries; }
}  // namespace vx8_controller_list

// The second reply of initialise (command 0): the controller count at 2.
namespace vx8_init_reply {
constexpr std::uint32_t FIRST_SIZE = 8;
constexpr std::uint32_t SIZE = 40;
constexpr Field count = u16(2, "count");
}  // namespace vx8_init_reply

// The PCI information reply of command 0x0102.
namespace vx8_pci_info {
constexpr std::uint32_t SIZE = 120;
constexpr Field busWord = u32(8, "bus");
constexpr Field deviceWord = u16(12, "device");
constexpr Field FIELDS[] = {busWord, deviceWord};
static_assert(wellFormed(FIELDS, SIZE), "Gen8 PCI information");
}  // namespace vx8_pci_info

// The boot-device request and reply of command 0x0104.
namespace vx8_boot_devices {
constexpr std::uint32_t REQUEST_SIZE = 24;
constexpr std::uint32_t REPLY_SIZE = 24;
constexpr Field requestKind = u8(0, "kind");
constexpr Field requestSize = u32(4, "size");
constexpr Field deviceId = u16(8, "deviceId");
constexpr Field count = u16(2, "count");
constexpr Field entrySize = u16(6, "entrySize");
constexpr std::uint32_t ENTRIES = 8;
constexpr Field entryKind = u8(2, "deviceKind");  // in an entry: 1 or 15 is the OS device
}  // namespace vx8_boot_devices

// The event sequence reply of command 0x0300.
namespace vx8_event_sequence {
constexpr std::uint32_t SIZE = 32;
constexpr Field newest = u32(8, "newestSeqNum");
constexpr Field oldest = u32(16, "oldestSeqNum");
constexpr Field FIELDS[] = {newest, oldest};
static_assert(wellFormed(FIELDS, SIZE), "Gen8 event sequence reply");
}  // namespace vx8_event_sequence

// Event registration (command 1): the request (descriptor 1) and the reply
// (descriptor 0); the event block travels in descriptor 2.
namespace vx8_event_registration {
constexpr std::uint32_t REQUEST_SIZE = 32;
constexpr std::uint32_t REPLY_SIZE = 16;
constexpr Field requestKind = bits(u8(0, "kindByte"), 0, 3, "kind");
constexpr Field requestSize = u32(4, "size");
constexpr Field callback = u64(8, "callback");
constexpr Field controllerId = u32(16, "controllerId");
constexpr Field firstSequence = u32(20, "firstSequence");
constexpr Field classMask = u32(24, "mask");
constexpr Field FIELDS[] = {requestKind, requestSize, callback, controllerId, firstSequence, classMask};
static_assert(wellFormed(FIELDS, REQUEST_SIZE), "Gen8 registration request");
constexpr Field registrationId = u32(8, "registrationId");  // in the reply
}  // namespace vx8_event_registration

// The event block: four {pointer, u32 size, 4 reserved} buffer records.
// The event callback receives it as _VX8_CB_PARAMS.
namespace vx8_event_block {
constexpr std::uint32_t SIZE = 64;
constexpr std::uint32_t EVENTS = 128;
constexpr Table buffers{0, 16, 4};
constexpr Field pointer = u64(0, "pointer");
constexpr Field size = u32(8, "size");
constexpr std::uint32_t EVENT_BUFFER = 0, ARGUMENT_BUFFER = 1, PRINT_BUFFER = 2, STRING_BUFFER = 3;
// Buffer sizes for k events, in the order of the event callback's block.
constexpr std::uint32_t bufferSize(std::uint32_t buffer, std::uint32_t k)
{
    return buffer == EVENT_BUFFER ? k * 24 + 8 : buffer == ARGUMENT_BUFFER ? k * 1024 + 4 : k * 512 + 4;
}
}  // namespace vx8_event_block

// The event buffer (block buffer 0): an array header, then records.
namespace vx8_event_record {
constexpr std::uint32_t FIRST = 8;
constexpr std::uint32_t SIZE = 24;
constexpr Field sequence = u32(8, "seqNum");
constexpr Field code = u16(12, "code");
constexpr Field argType = u16(14, "argType");
constexpr Field severity = u8(18, "severity");
constexpr Field FIELDS[] = {sequence, code, argType, severity};
static_assert(wellFormed(FIELDS, SIZE), "Gen8 event record");
}  // namespace vx8_event_record

// The argument buffer (block buffer 1): one record per event from 8.
namespace vx8_argument_record {
constexpr std::uint32_t FIRST = 8;
constexpr std::uint32_t DATA = 8;
constexpr Field length = u32(4, "length");  // distance to the next record
// In the argument data: the persistent id, and the logical-drive progress.
constexpr Field persistentId = u16(0, "persistentId");
constexpr Field secondPersistentId = u16(8, "persistentId2");
constexpr Field progressFlags = u8(20, "progressFlags");
constexpr Field progressWord = u16(22, "progress");
constexpr Field elapsed = u32(24, "elapsed");
}  // namespace vx8_argument_record

// The logical-drive progress record cached under 0x03080100 (buffer 1).
namespace vx8_ld_progress {
constexpr Field operation = u8(20, "operation");
constexpr Field flags = u8(24, "flags");
constexpr Field lowFlags = bits(flags, 0, 3, "flagBits");
constexpr Field progress = u16(26, "progress");
constexpr Field elapsed = u32(28, "elapsed");
constexpr std::uint32_t SIZE = 32;
constexpr Field FIELDS[] = {operation, lowFlags, progress, elapsed};
static_assert(wellFormed(FIELDS, SIZE), "Gen8 logical-drive progress");
}  // namespace vx8_ld_progress

// QX8_CTRL_STATIC_INFO, buffer 1 of 0x01010000: the controller reference.
namespace qx8_ctrl_static_info {
constexpr std::uint32_t SIZE = 336;
constexpr Field reference = u32(8, "ref.ref");
constexpr Field sasAddress = u64(64, "sasAddress");
constexpr Field FIELDS[] = {reference, sasAddress};
static_assert(wellFormed(FIELDS, SIZE), "QX8_CTRL_STATIC_INFO");
}  // namespace qx8_ctrl_static_info

// The enclosure reference reply (buffer of descriptor 8 of 0x05010000).
namespace vx8_enclosure_reference {
constexpr Field present = u16(4, "count");
constexpr Field reference = u32(8, "ref");
}  // namespace vx8_enclosure_reference

// The drive bitmap: u16 valid bits at 0, 32-bit words from 4.
namespace qx8_bitmap {
constexpr Field validBits = u16(0, "numberOfValidBits");
constexpr std::uint32_t WORDS = 4;
constexpr std::uint32_t words(std::uint32_t bitsInUse) { return (bitsInUse + 31) / 32; }
}  // namespace qx8_bitmap

}  // namespace records

// The records of the Gen8 event callback, by value.
extern "C" {
struct _VX8_AEN_CALLBACK_DETAIL {
    std::uint64_t reserved0;
    std::uint32_t registrationId;
    std::uint32_t controllerId;
    std::uint64_t countWord;  // low 16 bits: the number of events
};
struct _VX8_CB_PARAMS {
    unsigned char bytes[records::vx8_event_block::SIZE];
};
}
static_assert(sizeof(_VX8_AEN_CALLBACK_DETAIL) == 24 && sizeof(_VX8_CB_PARAMS) == 64,
              "Gen8 event callback records");
