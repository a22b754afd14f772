#pragma once
// Records of the older generation's firmware maintenance: the image
// component list, the drive-security key records, the certificate-slot
// records, the controller's own logs and its snapshot dumps. Keys,
// passphrases and certificates travel inside these as caller data; the
// command layer never looks into them.

#include "libctlstore/records/Controller.h"
#include "libctlstore/records/Field.h"

namespace records {

// Firmware flash: an image is sent in chunks of this size, the last one
// holding what remains.
constexpr std::uint32_t FLASH_CHUNK_SIZE = 32768;

// One entry of the image component list _QX_FLASH_COMP_INFO, whose header
// is qx_image_components; entries follow the header.
namespace qx_flash_component {
constexpr std::uint32_t SIZE = 72;
constexpr Field name = bytes(0, 8, "name");
constexpr Field version = bytes(8, 32, "version");
constexpr Field buildDate = bytes(40, 16, "buildDate");
constexpr Field buildTime = bytes(56, 16, "buildTime");
constexpr Field FIELDS[] = {name, version, buildDate, buildTime};
static_assert(wellFormed(FIELDS, SIZE), "image component");
}  // namespace qx_flash_component

// The drive-security key records: texts of at most 33 bytes for a key or a
// passphrase, 256 for a key id, NUL-padded.
namespace qx_key_create {
constexpr std::uint32_t SIZE = 364;
constexpr Field key = bytes(0, 33, "key");
constexpr Field passphrase = bytes(36, 33, "passphrase");
constexpr Field keyId = bytes(108, 256, "keyId");
constexpr Field FIELDS[] = {key, passphrase, keyId};
static_assert(wellFormed(FIELDS, SIZE), "lock-key creation record");
// Mailbox byte 0 of the creation: how the key is managed, or a change.
constexpr std::uint8_t MODE_LOCAL = 0x00;
constexpr std::uint8_t MODE_CHANGE = 0x04;
constexpr std::uint8_t MODE_TPM = 0x0A;
constexpr std::uint8_t MODE_EXTERNAL = 0x10;
}  // namespace qx_key_create

namespace qx_key_change {
constexpr std::uint32_t SIZE = 104;
constexpr Field currentKey = bytes(0, 33, "currentKey");
constexpr Field FIELDS[] = {currentKey};
static_assert(wellFormed(FIELDS, SIZE), "key-change record");
}  // namespace qx_key_change

namespace qx_key_authenticate {
constexpr std::uint32_t SIZE = 36;
constexpr Field key = bytes(0, 33, "key");
constexpr Field FIELDS[] = {key};
static_assert(wellFormed(FIELDS, SIZE), "key-authentication record");
}  // namespace qx_key_authenticate

namespace qx_key_id {
constexpr std::uint32_t SIZE = 256;
constexpr Field keyId = bytes(0, 256, "keyId");
constexpr Field FIELDS[] = {keyId};
static_assert(wellFormed(FIELDS, SIZE), "key id record");
}  // namespace qx_key_id

namespace qx_suggested_key {
constexpr std::uint32_t SIZE = 32;
constexpr Field key = bytes(0, 32, "key");
constexpr Field FIELDS[] = {key};
static_assert(wellFormed(FIELDS, SIZE), "suggested key");
}  // namespace qx_suggested_key

// Certificate signing request, both ways: the slot and subject go in, the
// controller answers the request's length and bytes.
namespace qx_csr_exchange {
constexpr std::uint32_t SIZE = 1312;
constexpr Field group = u8(0, "group");
constexpr Field slot = u8(1, "slot");
constexpr Field groupData = bytes(8, 8, "groupData");
constexpr Field subjectLength = u16(16, "subjectLength");  // with its NUL
constexpr Field subject = bytes(24, 256, "subject");
constexpr Field requestLength = u16(280, "requestLength");
constexpr Field request = bytes(288, 1024, "request");
constexpr Field FIELDS[] = {group, slot, groupData, subjectLength, subject, requestLength, request};
static_assert(wellFormed(FIELDS, SIZE), "signing-request record");
}  // namespace qx_csr_exchange

namespace qx_cert_slot_request {
constexpr std::uint32_t SIZE = 8;
constexpr Field group = u8(0, "group");
constexpr Field slot = u8(1, "slot");
constexpr Field action = u16(2, "action");
constexpr std::uint16_t ACTION_INVALIDATE = 1;
constexpr Field FIELDS[] = {group, slot, action};
static_assert(wellFormed(FIELDS, SIZE), "slot-action record");
}  // namespace qx_cert_slot_request

// Certificate import: the certificate ends where its zero padding begins.
namespace qx_cert_import {
constexpr std::uint32_t SIZE = 4104;
constexpr Field group = u8(0, "group");
constexpr Field slot = u8(1, "slot");
constexpr Field seal = u8(2, "seal");
constexpr Field certificate = bytes(8, 4096, "certificate");
constexpr Field FIELDS[] = {group, slot, seal, certificate};
static_assert(wellFormed(FIELDS, SIZE), "certificate import record");
}  // namespace qx_cert_import

// Extended manufacturing page 50 (slot 227): the certificate slots' layout,
// the number of slots in a group and, per slot group, the group's SPDM base
// algorithms as one bit each. The page read is 176 bytes: records for
// groups 0 to 7 and nothing past them.
namespace spdm_page50 {
constexpr std::uint32_t SIZE = 176;
constexpr std::uint8_t PAGE_NUMBER = 50;
constexpr Field slotCount = u8(9, "numSlots");
constexpr Table groups{16, 20, 8};
namespace group {
constexpr Field baseAsymAlgo = u8(0, "baseAsymAlgo");
constexpr Field baseHashAlgo = u8(4, "baseHashAlgo");
constexpr Field FIELDS[] = {baseAsymAlgo, baseHashAlgo};
static_assert(wellFormed(FIELDS, 20), "page 50 slot group");
}  // namespace group
constexpr Field FIELDS[] = {slotCount};
static_assert(wellFormed(FIELDS, groups.offset) && groups.end() == SIZE, "extended manufacturing page 50");
}  // namespace spdm_page50

// A certificate slot's page (slot 228), both ways: the request header of
// the extended manufacturing page (ext_mfg_page_request's fields) with the
// slot's address, and the slot's state in the answer.
namespace certificate_page {
constexpr std::uint32_t SIZE = 4295;
constexpr std::uint8_t ACTION = 6;
constexpr std::uint16_t PAGE_WORDS = 1066;  // 4264 bytes
constexpr std::uint8_t EXT_PAGE_TYPE = 31;
constexpr std::uint8_t PAGE_NUMBER = 0;
constexpr std::uint8_t PAGE_TYPE = 15;
// The page address: this base + group x 256 + slot, one byte each.
constexpr std::uint32_t ADDRESS_BASE = 0x10000000;
constexpr std::uint32_t ADDRESS_KIND_MASK = 0xFFFF0000;
constexpr Field state = u8(43, "slotState");  // 0 empty
constexpr Field sealed = bits(state, 0, 1, "slotState.sealed");
constexpr Field holdsCertificate = bits(state, 2, 1, "slotState.hasCertificate");
// The certificate a slot holds: its length, then its bytes.
constexpr Field certificateLength = u16(41, "certificateLength");
constexpr Field certificate = bytes(199, 4096, "certificate");
constexpr Field FIELDS[] = {certificateLength, sealed, holdsCertificate, certificate};
static_assert(wellFormed(FIELDS, SIZE) && certificateLength.offset >= ext_mfg_page_request::DATA_OFFSET,
              "certificate page");
// The firmware's status for a slot page that was never written: the read
// went through, the page is not there yet.
constexpr int NOT_YET_WRITTEN = 170;
}  // namespace certificate_page

// The controller's logs, all read with READ_TTY_LOG; mailbox word 1 says
// which log and which part of it.
namespace ctrl_log_part {
constexpr std::uint32_t TTY = 0;
constexpr std::uint32_t DEQUEUE_HEADER = 1;
constexpr std::uint32_t DEQUEUE_BODY = 2;
constexpr std::uint32_t PL = 3;
constexpr std::uint32_t DEQUEUE_ENTRIES = 4;
constexpr std::uint32_t DEQUEUE_TAIL = 5;
}  // namespace ctrl_log_part

// A TTY or PL log read: where the text read starts, its length, the text.
namespace qx_tty_log {
constexpr std::uint32_t HEADER_SIZE = 8;
constexpr Field offset = u32(0, "offset");
constexpr Field count = u32(4, "count");
constexpr Field FIELDS[] = {offset, count};
static_assert(wellFormed(FIELDS, HEADER_SIZE), "TTY log header");
}  // namespace qx_tty_log

// The dequeue log's header; the body is entrySlots x entrySize bytes of
// entries, then tailLength bytes.
namespace qx_dequeue_header {
constexpr std::uint32_t SIZE = 192;
constexpr Field tailLength = u32(20, "tailLength");
constexpr Field entrySize = u32(24, "entrySize");
constexpr Field entrySlots = u8(28, "entrySlots");
constexpr Field entriesPresent = u8(30, "entriesPresent");
constexpr Field FIELDS[] = {tailLength, entrySize, entrySlots, entriesPresent};
static_assert(wellFormed(FIELDS, SIZE), "dequeue log header");
}  // namespace qx_dequeue_header

namespace qx_snapdump_props {
constexpr std::uint32_t SIZE = 16;
constexpr Field count = u8(0, "offloadNum");
constexpr Field flags = u8(4, "flags");
constexpr Field FIELDS[] = {count, flags};
static_assert(wellFormed(FIELDS, SIZE), "snapshot-dump properties");
}  // namespace qx_snapdump_props

// READ_SNAPDUMP, mailbox byte 0: what is read.
namespace snapdump_read {
constexpr std::uint8_t INFO = 1;
constexpr std::uint8_t DATA = 2;
}  // namespace snapdump_read

namespace qx_snapdump_info {
constexpr std::uint32_t HEADER_SIZE = 8;
constexpr Field dumpCount = u8(0, "dumpCount");
constexpr Field FIELDS[] = {dumpCount};
static_assert(wellFormed(FIELDS, HEADER_SIZE), "snapshot-dump information header");
namespace entry {
constexpr std::uint32_t SIZE = 32;
constexpr Field id = u8(0, "id");
constexpr Field time = bytes(8, 8, "time");
// The time record: the year, then a byte each from the month on.
constexpr Field year = u16(8, "time.year");
constexpr Field month = u8(10, "time.month");
constexpr Field day = u8(11, "time.day");
constexpr Field hour = u8(12, "time.hour");
constexpr Field minute = u8(13, "time.minute");
constexpr Field second = u8(14, "time.second");
constexpr Field last = u8(15, "time.last");
constexpr Field trigger = u8(16, "trigger");
constexpr Field form = u8(17, "form");
constexpr Field size = u32(28, "size");
constexpr Field FIELDS[] = {id, time, trigger, form, size};
static_assert(wellFormed(FIELDS, SIZE), "snapshot-dump entry");
}  // namespace entry
}  // namespace qx_snapdump_info

// One chunk of a dump: the caller puts its room for data at 8, the
// controller answers the chunk's offset, the bytes delivered and the data.
namespace qx_snapdump_data {
constexpr std::uint32_t HEADER_SIZE = 12;
constexpr Field offset = u32(4, "offset");
constexpr Field length = u32(8, "length");
constexpr Field FIELDS[] = {offset, length};
static_assert(wellFormed(FIELDS, HEADER_SIZE), "snapshot-dump chunk header");
}  // namespace qx_snapdump_data

}  // namespace records
