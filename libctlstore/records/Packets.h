#pragma once
// The packets and frames exchanged with the older command libraries: the
// VX command packet, the DCMD and SCSI pass-through frames, and the
// initialise, registration and version exchanges.

#include "libctlstore/records/Field.h"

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
constexpr Field FIELDS[] = {type,   command, initFlag,    controllerId, word8,
                            word10, param16, flashOption, dataLength,   dataPointer};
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

}  // namespace records
