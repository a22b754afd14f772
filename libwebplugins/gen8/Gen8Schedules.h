#pragma once
// The patrol-read and consistency-check schedules of a Gen8 controller,
// as their descriptors show them and their writes read a client's body:
// the schedule words, the start-time texts, the offered intervals, the
// current and factory frequencies, and the virtual drives a client
// excludes.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "libctlstore/CommandHelper.h"
#include "libfcgicmd/HTTPCommand.h"
#include "libsysbase/Json.h"

namespace plugins {
namespace gen8 {

// The firmware number of a schedule word, compared exactly: "ENABLED" 1,
// "DISABLED" 0, "HOURLY" 2, "DAILY" 4, "WEEKLY" 8; 255 for any other word,
// "CONTINUOUSLY" included.
const std::uint8_t UNKNOWN_SCHEDULE_WORD = 255;
std::uint8_t scheduleWordNumber(const std::string& word);

// A record's start time (milliseconds) as the descriptors give it: past
// 946079999999 milliseconds since 1970 in local time, else seconds on the
// controller's clock from 2000; "unknown" when the local time cannot be
// had.
std::string scheduleStartText(std::uint64_t milliseconds);

// A client's "startTime" (a local date and time, a trailing "Z" dropped)
// in milliseconds since 1970; false when it is no date and time the host
// can place.
bool scheduleStartMilliseconds(const std::string& text, std::uint64_t& milliseconds);

// The intervals the current record's unit byte offers, in the order
// "HOURLY", "DAILY", "WEEKLY", "CONTINUOUSLY".
json::Array allowedIntervals(const void* current);

// "current" of a schedule: the execution and maximum frequencies and the
// start time of the current record.
json::Object currentSchedule(const void* current);
// "factoryDefaults": each value of the defaults record where the presence
// record marks it (0xFFFF), else 0; "maxConcurrency" first.
json::Object factorySchedule(const void* defaults, const void* presence);

// The target ids of a client's "excludeVirtualDrives": each a virtual
// drive URI of this controller with an id below the exclusion bitmap's
// bit count, at most 240 of them. False, with nothing to write, for any
// other member.
const std::size_t MOST_EXCLUDED_VIRTUAL_DRIVES = 240;
bool excludedTargetIds(const json::UnknownElement& member, const std::string& serverId, std::uint32_t controllerId,
                       std::uint32_t bitCount, std::vector<std::uint16_t>& ids);

// A zeroed exclusion bitmap of bitCount bits (4 + 4 bytes per 32 bits, at
// least 8 bytes) with the ids' bits set.
std::vector<unsigned char> exclusionBitmap(std::uint32_t bitCount, const std::vector<std::uint16_t>& ids);

// A schedule read's records, copied out of the command layer's cache: the
// current record (result 0), the mask of what may change and what has a
// factory default (result 5), the defaults (result 6), and the bit count
// of the exclusion bitmap (result 1). whole: the current record and the
// mask were there.
struct ScheduleRead {
    unsigned char current[40] = {};
    unsigned char mask[40] = {};
    unsigned char defaults[40] = {};
    std::uint32_t bitCount = 0;
    bool whole = false;
};
ScheduleRead scheduleRead(const _COMMAND_HELPER_8_PARAMETERS& block);
// Sends the record and an exclusion bitmap of bitCount bits with the ids
// set through slot; the block's inputs are its own again afterwards.
int writeSchedule(int (*slot)(_COMMAND_HELPER_8_PARAMETERS*), _COMMAND_HELPER_8_PARAMETERS& block, unsigned char* record,
                  std::uint32_t bitCount, const std::vector<std::uint16_t>& ids);
// ["DISABLED", "ENABLED"]: the modes every schedule offers.
json::Array allowedModes();

// What a schedule write's "parameters" ask for, each member checked: a
// member of another JSON type reads as that type's empty value.
struct ScheduleChange {
    std::uint8_t mode = UNKNOWN_SCHEDULE_WORD;      // "mode" upper-cased, as a word number
    std::optional<double> concurrency;              // "maxConcurrency" as given
    std::optional<bool> includeSsd;                 // "isIncludeSSD"
    std::optional<std::uint16_t> intervalFrequency;  // low 16 bits of its whole part
    std::optional<std::uint8_t> interval;           // "interval" as given, as a word number
    bool startImmediately = false;
    std::optional<std::uint64_t> startMs;           // "startTime"
    std::vector<std::uint16_t> excluded;            // "excludeVirtualDrives"
};
// The body's "parameters" object, holding the "mode" every schedule
// change names; null with the refusal answered when "parameters" is
// missing or no object, or holds no "mode" (the member named, 400).
const json::Object* scheduleParameters(const json::Object& request, json::Object& response,
                                       http::HTTPCommand::HTTPStatus_& refusal);
// False, with nothing to write, when "mode" is missing or unknown, an
// "interval" or "startTime" cannot be read, or "excludeVirtualDrives"
// names anything but this controller's virtual drives within bitCount.
bool readScheduleChange(const json::Object& parameters, const std::string& serverId, std::uint32_t controllerId,
                        std::uint32_t bitCount, ScheduleChange& change);
// Whether "maxConcurrency" is a whole number from 1 to limit.
bool concurrencyWithin(double concurrency, std::uint32_t limit);
// The interval members into the record, where the mask lets them: the
// frequency, its kind, and on a controller without enhanced scheduling
// the interval in quarter units.
void applyIntervals(const ScheduleChange& change, const void* mask, bool enhancedScheduling, void* record);

}  // namespace gen8
}  // namespace plugins
