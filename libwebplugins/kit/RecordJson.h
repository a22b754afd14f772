#pragma once
// Turning a firmware record into JSON members as data: a table of rows
// {JSON key, record field, decoder} in the answer's member order, walked by
// writeMembers(). Fields are the ones of libctlstore's record headers, so
// a member and the simulator's record agree on every offset.
//
//   using namespace plugins::recordjson;
//   const Member DRIVE_MEMBERS[] = {
//       {"deviceId", records::qx_pd_info::deviceId, number},
//       {"vendor", records::qx_pd_info::vendorId, text},
//       {"isForeign", records::qx_pd_info::ddfForeign, flag},
//       {"sasAddress", records::qx_pd_info::sasAddress0, sasAddress},
//       {"rawSize", records::qx_pd_info::rawBlocks, blocksToBytes},
//       {"rebuildRate", records::qx_ctrl_prop::rebuildRate, withUnit("%")},
//       {"readPolicy", field, codeText(&ConfigurationUtility::convertNumberToReadPolicyString)},
//   };
//   writeMembers(properties, &info, sizeof info, DRIVE_MEMBERS, context);
//
// The decoders serve both controller generations. A row whose field lies
// beyond the record handed in is left out.

#include <cstddef>
#include <ctime>
#include <string>

#include "libctlstore/Records.h"
#include "libsysbase/Json.h"

namespace plugins {

class ConfigurationUtility;

namespace recordjson {

// What some decoders need beyond the record: the value maps of the
// controller's kind.
struct Context {
    ConfigurationUtility* valueMaps = nullptr;
};

struct Member;
typedef json::UnknownElement (*Decoder)(const void* record, const Member& row, const Context& context);
typedef void (ConfigurationUtility::*CodeToText)(unsigned char code, std::string& text);

// A decoder with what its row adds: the unit of withUnit(), the value map
// of codeText().
struct Decoding {
    Decoder decode;
    const char* unit;
    CodeToText map;

    constexpr Decoding(Decoder d) : decode(d), unit(nullptr), map(nullptr) {}
    constexpr Decoding(Decoder d, const char* u, CodeToText m) : decode(d), unit(u), map(m) {}
};

struct Member {
    const char* key;
    records::Field field;
    Decoding decoding;
};

// A field's bytes up to its first NUL (never past the field), as they are.
std::string rawText(const void* record, const records::Field& field);

// The integer as a number.
json::UnknownElement number(const void* record, const Member& row, const Context& context);
// A 16-bit field as a signed number (temperatures).
json::UnknownElement signedNumber(const void* record, const Member& row, const Context& context);
// The bytes up to the first NUL (or the field's end), blanks trimmed.
json::UnknownElement text(const void* record, const Member& row, const Context& context);
// The bytes up to the first NUL (or the field's end) with every white-space
// character removed, as the record dumps show names and versions.
json::UnknownElement packedText(const void* record, const Member& row, const Context& context);
// true when the field (a bit or an integer) is not 0.
json::UnknownElement flag(const void* record, const Member& row, const Context& context);
// true when the field is 0: a bit that tells the opposite of its member.
json::UnknownElement flagClear(const void* record, const Member& row, const Context& context);
// true when the field (a bit group) holds exactly 1.
json::UnknownElement flagIsOne(const void* record, const Member& row, const Context& context);
// 1 when the field is not 0, else 0, as a number.
json::UnknownElement flagNumber(const void* record, const Member& row, const Context& context);
// The integer as "0x" and lower-case hexadecimal digits, no padding.
json::UnknownElement hexText(const void* record, const Member& row, const Context& context);
// A 16-bit field as "0x" and exactly four lower-case hexadecimal digits.
json::UnknownElement idText(const void* record, const Member& row, const Context& context);
// The field's bytes up to its first NUL (never past the field), as they are.
json::UnknownElement nulText(const void* record, const Member& row, const Context& context);
// The integer as decimal text.
json::UnknownElement decimalText(const void* record, const Member& row, const Context& context);
// A count of 512-byte blocks as bytes.
json::UnknownElement blocksToBytes(const void* record, const Member& row, const Context& context);
// A 64-bit SAS address as 16 lower-case hexadecimal digits.
json::UnknownElement sasAddress(const void* record, const Member& row, const Context& context);
// A count of minutes as a duration broken down on the calendar that starts
// on 2000-01-01: {"year", "month", "day", "hour", "minute", "second"} of
// the minutes' seconds (32 bits; a top byte of 0xFF keeps the low 24 bits).
json::UnknownElement minutesAsTime(const void* record, const Member& row, const Context& context);
json::Object breakDownSeconds(std::uint32_t seconds);

// Operation progress, durations and time texts. Every controller family
// writes them the same way but keeps its own arithmetic, so the arithmetic
// is data: a family passes its TimeArithmetic and ProgressArithmetic and
// clients keep reading the numbers they always read.
struct TimeArithmetic {
    // "hour" counts the whole duration in hours (repeating what "day"
    // says) instead of the hours left over after the days.
    bool wholeHours;
    // Added to "second" of a duration and to the clock time of a time text.
    unsigned extraSecond;
    // "day" counts the whole days; without, it is always 0 and "hour"
    // carries the whole duration.
    bool showsDays = true;
};

struct ProgressArithmetic {
    double fullScale;  // the progress value that stands for 100 %
    TimeArithmetic time;
};

// One reading of an operation's progress as the firmware reports it.
struct ProgressReading {
    std::uint32_t progress;        // 0 to fullScale
    bool running;                  // the percentage is valid
    bool timed;                    // the elapsed time is valid as well
    bool suspended;                // paused: the percentage is shown without times
    std::uint32_t elapsedSeconds;  // since the operation started
};

// {"year": 0, "month": 0, "day", "hour", "minute", "second"} of a number
// of seconds.
json::Object durationObject(std::uint32_t seconds, const TimeArithmetic& arithmetic);
// year-month-dayThour:minute:second in plain decimal, no leading zeros,
// the extra second carried into the minute and on.
std::string clockText(const std::tm& at, const TimeArithmetic& arithmetic);
// "startDateTime" (local time that many seconds before now) then
// "elapsedTime"; nothing when seconds is 0.
void writeStartTime(json::Object& target, std::uint32_t seconds, std::time_t now, const TimeArithmetic& arithmetic);
// "estimatedTimeLeft" then "estimatedEndDateTime" (local time that many
// seconds after now); nothing when seconds is 0.
void writeEstimatedTime(json::Object& target, std::uint32_t seconds, std::time_t now,
                        const TimeArithmetic& arithmetic);
// "percentage" {"value", "unit": "%"} and, for a timed reading, the start
// and the estimate; returns true when it wrote the percentage. A remaining
// time beyond 32 bits of seconds gives no estimate.
bool writeProgress(json::Object& target, const ProgressReading& reading, std::time_t now,
                   const ProgressArithmetic& arithmetic);

// {"value": the integer, "unit": unit}.
json::UnknownElement valueWithUnit(const void* record, const Member& row, const Context& context);
constexpr Decoding withUnit(const char* unit) { return Decoding(&valueWithUnit, unit, nullptr); }

// The value map's text for the code; the empty text for a code the map
// does not hold or without value maps in the context.
json::UnknownElement mappedText(const void* record, const Member& row, const Context& context);
constexpr Decoding codeText(CodeToText map) { return Decoding(&mappedText, nullptr, map); }

// The name of an OEM type of the PCI OEM record (1 to 10); type 1 is the
// maker itself, whose name also stands for any type outside the table.
const char* oemName(unsigned type);

// Writes one member per row, in row order.
void writeMembers(json::Object& out, const void* record, std::size_t size, const Member* rows, std::size_t count,
                  const Context& context = Context());

template <std::size_t N>
void writeMembers(json::Object& out, const void* record, std::size_t size, const Member (&rows)[N],
                  const Context& context = Context())
{
    writeMembers(out, record, size, rows, N, context);
}

// The same for the rows whose field is not 0: the dumps that show a bit or
// a count only when it is set.
void writeMembersWhenSet(json::Object& out, const void* record, std::size_t size, const Member* rows,
                         std::size_t count, const Context& context = Context());

template <std::size_t N>
void writeMembersWhenSet(json::Object& out, const void* record, std::size_t size, const Member (&rows)[N],
                         const Context& context = Context())
{
    writeMembersWhenSet(out, record, size, rows, N, context);
}

}  // namespace recordjson
}  // namespace plugins
