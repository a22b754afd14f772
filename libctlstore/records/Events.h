#pragma once
// Event records of the older generation: the sequence information, the
// event list, one event, and the record the libraries hand their callback.

#include "libctlstore/records/Field.h"

namespace records {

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
constexpr Field locale = u16(12, "locale");    // 1 LD, 2 PD, 4 enclosure, 8 energy pack, 16 SAS, 32 controller
constexpr Field eventClass = u8(15, "class");  // signed
constexpr Field argType = u8(16, "argType");
constexpr std::uint32_t ARGS_OFFSET = 32;
constexpr std::uint32_t ARGS_SIZE = 96;
constexpr Field firstId = u16(ARGS_OFFSET + 0, "firstId");
constexpr Field byteId = u8(ARGS_OFFSET + 2, "byteId");
constexpr Field slotId = u8(ARGS_OFFSET + 3, "slotId");
constexpr Field progressWord = u32(ARGS_OFFSET + 4, "progressWord");  // also second id, previous state
constexpr Field newState = u32(ARGS_OFFSET + 8, "newState");
constexpr Field senseKey = u8(58, "senseKey");
constexpr Field additionalSenseCode = u8(68, "asc");
constexpr Field description = bytes(128, 128, "description");
constexpr Field FIELDS[] = {
    sequenceNumber, timeStamp,    code,     locale,   eventClass,          argType,    firstId, byteId,
    slotId,         progressWord, newState, senseKey, additionalSenseCode, description};
static_assert(wellFormed(FIELDS, SIZE), "_QX_EVT_DETAIL");
}  // namespace qx_evt_detail

// The argument area of _QX_EVT_DETAIL on its own, as the event's maker
// fills it: the same places relative to ARGS_OFFSET.
namespace qx_evt_args {
constexpr std::uint32_t SIZE = qx_evt_detail::ARGS_SIZE;
constexpr Field firstId = u16(0, "firstId");  // device id, target id, enclosure id
constexpr Field byteId = u8(2, "byteId");
constexpr Field slotId = u8(3, "slotId");
constexpr Field secondWord = u32(4, "secondWord");  // progress word, second id, previous state
constexpr Field newState = u32(8, "newState");
constexpr Field FIELDS[] = {firstId, byteId, slotId, secondWord, newState};
static_assert(wellFormed(FIELDS, SIZE), "event argument area");
static_assert(qx_evt_detail::firstId.offset == qx_evt_detail::ARGS_OFFSET + firstId.offset &&
                  qx_evt_detail::progressWord.offset == qx_evt_detail::ARGS_OFFSET + secondWord.offset &&
                  qx_evt_detail::newState.offset == qx_evt_detail::ARGS_OFFSET + newState.offset,
              "event argument places");
}  // namespace qx_evt_args

// QX_EVT_ARGS_CDB_SENSE (argument type 1): the drive's reference, the CDB
// and fixed-format sense data, relative to ARGS_OFFSET. The sense key and
// the additional sense code land on qx_evt_detail::senseKey and
// additionalSenseCode.
namespace qx_evt_args_cdb_sense {
constexpr std::uint8_t ARG_TYPE = 1;
constexpr Field deviceId = u16(0, "deviceId");
constexpr Field cdbLength = u8(4, "cdbLength");
constexpr Field senseLength = u8(5, "senseLength");
constexpr Field cdb = bytes(8, 16, "cdb");
constexpr Field sense = bytes(24, 64, "sense");
constexpr Field senseResponseCode = u8(24, "sense.responseCode");  // 0x70: current, fixed format
constexpr Field senseKey = u8(26, "sense.key");
constexpr Field senseAdditionalLength = u8(31, "sense.additionalLength");
constexpr Field senseAsc = u8(36, "sense.asc");
constexpr Field senseAscq = u8(37, "sense.ascq");
constexpr Field FIELDS[] = {deviceId, cdbLength, senseLength, cdb, sense};
static_assert(wellFormed(FIELDS, qx_evt_args::SIZE), "CDB and sense argument");
static_assert(qx_evt_detail::ARGS_OFFSET + senseKey.offset == qx_evt_detail::senseKey.offset &&
                  qx_evt_detail::ARGS_OFFSET + senseAsc.offset == qx_evt_detail::additionalSenseCode.offset,
              "sense places in the event record");
}  // namespace qx_evt_args_cdb_sense

// The progress word of an event (_QX_EVT_DETAIL at 36) read as its halves.
namespace qx_evt_progress {
constexpr Field progress = u16(36, "progress");
constexpr Field elapsedSeconds = u16(38, "elapsedSeconds");
constexpr Field FIELDS[] = {progress, elapsedSeconds};
static_assert(wellFormed(FIELDS, qx_evt_detail::SIZE), "event progress word");
}  // namespace qx_evt_progress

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

// The records under the command library's C names: byte blocks, read and
// written through the fields above.
struct _QX_EVT_DETAIL {
    unsigned char bytes[records::qx_evt_detail::SIZE];
};
struct _VX_EVENT_DETAIL_T {
    unsigned char bytes[records::vx_event_detail::SIZE];
};
static_assert(sizeof(_QX_EVT_DETAIL) == 256 && sizeof(_VX_EVENT_DETAIL_T) == 268, "event record sizes");
