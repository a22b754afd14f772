// The shared decoders of record fields and the walk over a member table.

#include "libwebplugins/kit/RecordJson.h"

#include <cstring>

#include <stdexcept>

#include "libsysbase/Conversion.h"
#include "libwebplugins/kit/ConfigurationUtility.h"

namespace plugins {
namespace recordjson {

namespace {

// The record's size isn't known here; writeMembers and writeMembersWhenSet test the field against
// it before they call a decoder.
std::uint64_t integer(const void* record, const Member& row) { return records::get(record, row.field); }

}  // namespace

json::UnknownElement number(const void* record, const Member& row, const Context&)
{
    return json::Number(static_cast<double>(integer(record, row)));
}

// Takes the low 16 bits as two's complement: 0xFFFF gives -1. A one-byte field is not
// sign-extended, so 0xFF stays 255.
json::UnknownElement signedNumber(const void* record, const Member& row, const Context&)
{
    return json::Number(static_cast<double>(static_cast<std::int16_t>(integer(record, row))));
}

// The conversion takes a pointer to mutable bytes, so it gets a copy and the record stays
// untouched. The copy has the field's full width, NULs included.
json::UnknownElement text(const void* record, const Member& row, const Context&)
{
    std::string bytes(reinterpret_cast<const char*>(records::at(record, row.field.offset)), row.field.width);
    return json::String(utils::Conversion::S8ArrayToString(&bytes[0], static_cast<int>(bytes.size())));
}

// Stops at the first NUL or at the field's width, whichever comes first, so a field filled to its
// end without a terminator is not read past.
std::string rawText(const void* record, const records::Field& field)
{
    const char* start = reinterpret_cast<const char*>(records::at(record, field.offset));
    return std::string(start, strnlen(start, field.width));
}

json::UnknownElement packedText(const void* record, const Member& row, const Context&)
{
    std::string bytes(reinterpret_cast<const char*>(records::at(record, row.field.offset)), row.field.width);
    return json::String(utils::Conversion::U8ArrayToString(reinterpret_cast<unsigned char*>(&bytes[0]),
                                                           static_cast<int>(bytes.size())));
}

json::UnknownElement flag(const void* record, const Member& row, const Context&)
{
    return json::Boolean(integer(record, row) != 0);
}

json::UnknownElement flagClear(const void* record, const Member& row, const Context&)
{
    return json::Boolean(integer(record, row) == 0);
}

// Stricter than flag: a field holding 2 is true there and false here.
json::UnknownElement flagIsOne(const void* record, const Member& row, const Context&)
{
    return json::Boolean(integer(record, row) == 1);
}

json::UnknownElement flagNumber(const void* record, const Member& row, const Context&)
{
    return json::Number(integer(record, row) != 0 ? 1 : 0);
}

json::UnknownElement hexText(const void* record, const Member& row, const Context&)
{
    return json::String(utils::Conversion::U64ToHexString(integer(record, row)));
}

json::UnknownElement idText(const void* record, const Member& row, const Context&)
{
    return json::String(
        utils::Conversion::U16ToHexString(static_cast<unsigned short>(records::get(record, row.field))));
}

json::UnknownElement nulText(const void* record, const Member& row, const Context&)
{
    return json::String(rawText(record, row.field));
}

json::UnknownElement decimalText(const void* record, const Member& row, const Context&)
{
    return json::String(std::to_string(integer(record, row)));
}

// Multiplied as a double, so a large block count cannot overflow 64 bits. 2048 blocks give 1048576
// bytes.
json::UnknownElement blocksToBytes(const void* record, const Member& row, const Context&)
{
    return json::Number(static_cast<double>(integer(record, row)) * 512.0);
}

json::UnknownElement sasAddress(const void* record, const Member& row, const Context&)
{
    return json::String(utils::Conversion::toStringSasAddress(integer(record, row)));
}

namespace {

bool isLeap(unsigned int year)
{
    if (year % 400 == 0) return true;
    if (year % 4 != 0) return false;
    return year % 100 != 0;
}

}  // namespace

// Splits a count of seconds into calendar parts counted from the start of 2000. Month and day are
// zero-based, as in a duration: 31 days (2678400 seconds) give year 0, month 1, day 0.
json::Object breakDownSeconds(std::uint32_t seconds)
{
    // A top byte of 0xFF is dropped and the low 24 bits are taken as the count: 0xFF000E10 is 3600
    // seconds, one hour.
    if ((seconds >> 24) == 0xFF) seconds &= 0xFFFFFF;
    std::uint32_t days = seconds / 86400;
    const std::uint32_t rest = seconds % 86400;
    unsigned int years = 0;
    while (days >= (isLeap(2000 + years) ? 366u : 365u)) days -= isLeap(2000 + years++) ? 366 : 365;
    static const unsigned int MONTH_DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    unsigned int month = 0;
    // The year loop leaves fewer days than the current year has, so this ends by the break with
    // month at most 11. In leap year 2000, day 60 loses 31 and 29 and ends as month 2, day 0.
    for (; month < 12; ++month) {
        const unsigned int length = MONTH_DAYS[month] + (month == 1 && isLeap(2000 + years) ? 1 : 0);
        if (days < length) break;
        days -= length;
    }
    json::Object time;
    time["year"] = years;
    time["month"] = month;
    time["day"] = days;
    time["hour"] = rest / 3600;
    time["minute"] = (rest % 3600) / 60;
    time["second"] = rest % 60;
    return time;
}

// The minutes go through breakDownSeconds as seconds: 1500 minutes are 90000 seconds, shown as day
// 1, hour 1.
json::UnknownElement minutesAsTime(const void* record, const Member& row, const Context&)
{
    return breakDownSeconds(static_cast<std::uint32_t>(integer(record, row) * 60));
}

// Year and month stay 0, however long the duration. With wholeHours the hours run past 23: 90000
// seconds show 25 hours, otherwise 1, with the day shown beside it if showsDays is set.
json::Object durationObject(std::uint32_t seconds, const TimeArithmetic& arithmetic)
{
    json::Object duration;
    duration["year"] = 0;
    duration["month"] = 0;
    duration["day"] = arithmetic.showsDays ? seconds / 86400 : 0;
    duration["hour"] = arithmetic.wholeHours ? seconds / 3600 : (seconds % 86400) / 3600;
    duration["minute"] = (seconds % 3600) / 60;
    duration["second"] = seconds % 60 + arithmetic.extraSecond;
    return duration;
}

std::string clockText(const std::tm& at, const TimeArithmetic& arithmetic)
{
    // The family's extra second is a second of the clock: it carries into
    // the minute, the hour and on, so a time never reads second 60.
    std::tm shown = at;
    if (arithmetic.extraSecond != 0) {
        shown.tm_sec += int(arithmetic.extraSecond);
        // Called for its side effect: timegm normalises the fields of `shown` in place. It reads
        // them as UTC, so no daylight-saving shift alters the local time. 23:59:59 on 31 December
        // plus one second becomes 0:0:0 on 1 January.
        timegm(&shown);
    }
    // Parts are not zero-padded: 5 March 2024, 07:04:09 reads 2024-3-5T7:4:9.
    return std::to_string(shown.tm_year + 1900) + "-" + std::to_string(shown.tm_mon + 1) + "-" +
           std::to_string(shown.tm_mday) + "T" + std::to_string(shown.tm_hour) + ":" + std::to_string(shown.tm_min) +
           ":" + std::to_string(shown.tm_sec);
}

namespace {

std::string localClockText(std::time_t at, const TimeArithmetic& arithmetic)
{
    std::tm local{};
    localtime_r(&at, &local);
    return clockText(local, arithmetic);
}

}  // namespace

// Counts back from `now` by the elapsed seconds. At zero neither member is written, so a client
// finds them absent rather than zero.
void writeStartTime(json::Object& target, std::uint32_t seconds, std::time_t now, const TimeArithmetic& arithmetic)
{
    if (seconds == 0) return;
    const json::Object duration = durationObject(seconds, arithmetic);
    target["startDateTime"] = json::String(localClockText(now - std::time_t(seconds), arithmetic));
    target["elapsedTime"] = duration;
}

void writeEstimatedTime(json::Object& target, std::uint32_t seconds, std::time_t now,
                        const TimeArithmetic& arithmetic)
{
    if (seconds == 0) return;
    target["estimatedTimeLeft"] = durationObject(seconds, arithmetic);
    target["estimatedEndDateTime"] = json::String(localClockText(now + std::time_t(seconds), arithmetic));
}

// Returns false and leaves the target untouched when the operation neither runs nor is suspended.
// A suspended one gets its percentage but no times, as does a running one whose reading is not
// timed.
bool writeProgress(json::Object& target, const ProgressReading& reading, std::time_t now,
                   const ProgressArithmetic& arithmetic)
{
    if (!reading.running && !reading.suspended) return false;
    // Single precision, as the firmware's tools compute it: 32768 shows as
    // about 50.0008 and clients compare with that.
    const float percentage = float(reading.progress) / float(arithmetic.fullScale) * 100.0f;
    json::Object value;
    value["value"] = json::Number(percentage);
    value["unit"] = json::String("%");
    target["percentage"] = value;
    if (reading.running && reading.timed) {
        writeStartTime(target, reading.elapsedSeconds, now, arithmetic.time);
        std::uint32_t remaining = 0;
        // Without progress there is no rate to project from, and the division below would be by
        // zero. `remaining` then stays 0 and writeEstimatedTime writes nothing.
        if (percentage != 0.0f) {
            // Projects the pace so far onto the rest: 300 seconds at 25 percent give 300 / 25 * 75
            // = 900 seconds left. Progress beyond full scale makes this negative, which the next
            // test discards.
            const float left = float(reading.elapsedSeconds) / percentage * (100.0f - percentage);
            // Beyond 32 bits of seconds there is no estimate worth showing.
            if (left > 0.0f && left < 4294967296.0f) remaining = std::uint32_t(left);
        }
        writeEstimatedTime(target, remaining, now, arithmetic.time);
    }
    return true;
}

json::UnknownElement valueWithUnit(const void* record, const Member& row, const Context&)
{
    json::Object value;
    value["value"] = json::Number(static_cast<double>(integer(record, row)));
    value["unit"] = json::String(row.decoding.unit == nullptr ? "" : row.decoding.unit);
    return value;
}

// Looks up the low byte of the field in the row's map. Without maps in the context, without a map
// in the row, or for a code the map rejects with out_of_range, the text is empty, so the member
// still appears.
json::UnknownElement mappedText(const void* record, const Member& row, const Context& context)
{
    std::string result;
    if (context.valueMaps == nullptr || row.decoding.map == nullptr) return json::String(result);
    try {
        (context.valueMaps->*row.decoding.map)(static_cast<unsigned char>(integer(record, row)), result);
    } catch (const std::out_of_range&) {
        result.clear();
    }
    return json::String(result);
}

// Types count from 1, so type 2 is the second entry; 0 and anything above 10 fall back to the
// first.
const char* oemName(unsigned type)
{
    static const char* const NAMES[] = {"Vorlex",   "Ostrand",  "Kelvar",     "Brightmoor", "Tessaline",
                                        "Halvern",  "Quarrel",  "Marisol",    "Dunmore",    "Palatine"};
    return type >= 1 && type <= 10 ? NAMES[type - 1] : NAMES[0];
}

void writeMembers(json::Object& out, const void* record, std::size_t size, const Member* rows, std::size_t count,
                  const Context& context)
{
    for (std::size_t i = 0; i < count; ++i) {
        const Member& row = rows[i];
        // This test must come before the decoder, which reads the field unchecked. A shorter
        // record simply lacks the members that lie beyond its end.
        if (!records::fits(row.field, size)) continue;
        out[row.key] = row.decoding.decode(record, row, context);
    }
}

void writeMembersWhenSet(json::Object& out, const void* record, std::size_t size, const Member* rows,
                         std::size_t count, const Context& context)
{
    for (std::size_t i = 0; i < count; ++i) {
        const Member& row = rows[i];
        // The size test stands first so that the value is read only if the field lies within the
        // record. A zero field leaves its key out altogether, where writeMembers would write it.
        if (!records::fits(row.field, size) || records::get(record, row.field) == 0) continue;
        out[row.key] = row.decoding.decode(record, row, context);
    }
}

}  // namespace recordjson
}  // namespace plugins
