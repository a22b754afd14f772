#pragma once
// The older generation's background-task records: patrol-read properties
// and status, and the consistency-check schedule with its status. Each
// properties record has a basic and an extended layout; they share the
// first four bytes and differ in how excluded logical drives are listed
// and where the schedule times lie.

#include "libctlstore/records/Field.h"

namespace records {

// Patrol-read properties (1/15, DCMD GET_PATROL_READ_PROPS).
namespace qx_pr_props {
constexpr std::uint32_t SIZE = 208;
constexpr Field mode = u8(0, "mode");  // 0 automatic, 1 manual, 2 disabled
constexpr Field maxConcurrency = u8(1, "maxConcurrency");
constexpr Field options = u8(2, "options");
constexpr Field includeSsd = bits(options, 0, 1, "isIncludeSSD");
constexpr Field excludedCount = u8(3, "excludedCount");
constexpr Table excluded{4, 2, 96};  // target ids, 16 bits each
constexpr Field excludedId = u16(0, "excludedId");  // of an entry of excluded
constexpr Field nextStart = u32(196, "startTime");
constexpr Field interval = u32(200, "interval");
constexpr Field FIELDS[] = {mode, maxConcurrency, includeSsd, excludedCount, nextStart, interval};
static_assert(wellFormed(FIELDS, SIZE) && fits(excluded, nextStart.offset), "patrol-read properties");
}  // namespace qx_pr_props

// The extended form: excluded logical drives as a 256-bit map.
namespace qx_pr_props_ext {
constexpr std::uint32_t SIZE = 120;
constexpr Field mode = u8(0, "mode");
constexpr Field maxConcurrency = u8(1, "maxConcurrency");
constexpr Field options = u8(2, "options");
constexpr Field includeSsd = bits(options, 0, 1, "isIncludeSSD");
constexpr Field excludedCount = u8(3, "excludedCount");
constexpr Field excludedMap = bytes(8, 32, "excludedMap");  // bit t mod 8 of byte t / 8
constexpr Field nextStart = u32(104, "startTime");
constexpr Field interval = u32(108, "interval");
constexpr Field FIELDS[] = {mode, maxConcurrency, includeSsd, excludedCount, excludedMap, nextStart, interval};
static_assert(wellFormed(FIELDS, SIZE), "extended patrol-read properties");
}  // namespace qx_pr_props_ext

// Patrol-read status (1/14, DCMD GET_PATROL_READ_STATUS).
namespace qx_pr_status {
constexpr std::uint32_t SIZE = 16;
constexpr Field state = u8(4, "state");  // 0 or 1 not running, 2 ongoing, 3 or 4 paused, 255 aborted
constexpr Field FIELDS[] = {state};
static_assert(wellFormed(FIELDS, SIZE), "patrol-read status");
}  // namespace qx_pr_status

// Consistency-check schedule (DCMD GET_CC_SCHEDULE_PROPS).
namespace qx_cc_schedule {
constexpr std::uint32_t SIZE = 168;
constexpr Field mode = u8(0, "mode");  // 0 disabled, 1 sequential, 2 concurrent
constexpr Field maxConcurrency = u8(1, "maxConcurrency");
constexpr Field excludedCount = u8(3, "excludedCount");
constexpr Table excluded{4, 2, 74};  // target ids, 16 bits each
constexpr Field excludedId = u16(0, "excludedId");  // of an entry of excluded
constexpr Field nextStart = u32(152, "startTime");
constexpr Field interval = u32(156, "interval");
constexpr Field FIELDS[] = {mode, maxConcurrency, excludedCount, nextStart, interval};
static_assert(wellFormed(FIELDS, SIZE) && fits(excluded, nextStart.offset), "consistency-check schedule");
}  // namespace qx_cc_schedule

namespace qx_cc_schedule_ext {
constexpr std::uint32_t SIZE = 120;
constexpr Field mode = u8(0, "mode");
constexpr Field maxConcurrency = u8(1, "maxConcurrency");
constexpr Field excludedCount = u8(3, "excludedCount");
constexpr Field excludedMap = bytes(8, 32, "excludedMap");
constexpr Field nextStart = u32(104, "startTime");
constexpr Field interval = u32(108, "interval");
constexpr Field FIELDS[] = {mode, maxConcurrency, excludedCount, excludedMap, nextStart, interval};
static_assert(wellFormed(FIELDS, SIZE), "extended consistency-check schedule");
}  // namespace qx_cc_schedule_ext

// Consistency-check schedule status (DCMD GET_CC_SCHEDULE_STATUS).
namespace qx_cc_status {
constexpr std::uint32_t SIZE = 16;
constexpr Field state = u8(4, "state");  // 0 not running, 1 paused, 2 ongoing, 255 aborted
constexpr Field FIELDS[] = {state};
static_assert(wellFormed(FIELDS, SIZE), "consistency-check status");
}  // namespace qx_cc_status

}  // namespace records
