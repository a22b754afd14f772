// Member tables over real records, the shared decoders and the typed
// readers of request bodies.

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <stdexcept>
#include <cstring>
#include <string>

#include "libctlstore/Records.h"
#include "libsysbase/Json.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/ConfigurationUtility.h"
#include "libwebplugins/kit/RecordJson.h"

namespace {

using namespace plugins::recordjson;
namespace pd = records::qx_pd_info;

json::Object parse(const std::string& text)
{
    json::Object object;
    std::istringstream in(text);
    json::Reader::Read(object, in);
    return object;
}

std::string written(const json::Object& object)
{
    std::ostringstream out;
    json::Writer::Write(object, out);
    return out.str();
}

const Member DRIVE_MEMBERS[] = {
    {"deviceId", pd::deviceId, number},
    {"vendor", pd::vendorId, text},
    {"product", pd::productId, text},
    {"isForeign", pd::ddfForeign, flag},
    {"isSpare", pd::ddfSpare, flag},
    {"sasAddress", pd::sasAddress0, sasAddress},
    {"rawSize", pd::rawBlocks, blocksToBytes},
    {"mediaErrors", pd::mediaErrorCount, withUnit("errors")},
    {"rebuildTime", pd::progressRebuild, minutesAsTime},
};

TEST(RecordJson, ADriveRecordBecomesItsMembersInTableOrder)
{
    _QX_PD_INFO info;
    std::memset(&info, 0, sizeof info);
    records::put(&info, pd::deviceId, 17);
    std::memcpy(records::at(&info, pd::vendorId.offset), "ACME    ", 8);
    std::memcpy(records::at(&info, pd::productId.offset), "Spinner 9\0junk", 14);
    records::put(&info, pd::ddfType, 0x1010);  // foreign, not a spare; interface bits set
    records::put(&info, pd::sasAddress0, 0x5000000012345678ull);
    records::put(&info, pd::rawBlocks, 1953525168ull);
    records::put(&info, pd::mediaErrorCount, 3);
    records::put(&info, pd::progressRebuild, 125);

    json::Object properties;
    properties["first"] = "stays first";
    writeMembers(properties, &info, sizeof info, DRIVE_MEMBERS);
    EXPECT_EQ(written(parse(R"({"first": "stays first", "deviceId": 17, "vendor": "ACME",
        "product": "Spinner 9", "isForeign": true, "isSpare": false,
        "sasAddress": "5000000012345678", "rawSize": 1000204886016,
        "mediaErrors": {"value": 3, "unit": "errors"}, "rebuildTime": {"year": 0, "month": 0,
        "day": 0, "hour": 2, "minute": 5, "second": 0}})")),
              written(properties));
}

TEST(RecordJson, DurationsAreBrokenDownOnTheCalendarFrom2000)
{
    struct Case {
        std::uint32_t seconds;
        const char* expected;
    };
    const Case cases[] = {
        {60, R"({"year": 0, "month": 0, "day": 0, "hour": 0, "minute": 1, "second": 0})"},
        {0xFF000000u | 3600, R"({"year": 0, "month": 0, "day": 0, "hour": 1, "minute": 0, "second": 0})"},
        {86400u * 366, R"({"year": 1, "month": 0, "day": 0, "hour": 0, "minute": 0, "second": 0})"},
        {86400u * 365, R"({"year": 0, "month": 11, "day": 30, "hour": 0, "minute": 0, "second": 0})"},
        {86400u * 60 + 61, R"({"year": 0, "month": 2, "day": 0, "hour": 0, "minute": 1, "second": 1})"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(written(parse(c.expected)), written(breakDownSeconds(c.seconds))) << c.seconds;
}

TEST(RecordJson, RowsBeyondAShortRecordAreLeftOut)
{
    unsigned char header[64] = {};
    records::put(header, pd::deviceId, 4);
    json::Object properties;
    writeMembers(properties, header, sizeof header, DRIVE_MEMBERS);
    EXPECT_TRUE(properties.Has("deviceId"));
    EXPECT_FALSE(properties.Has("sasAddress"));
    EXPECT_FALSE(properties.Has("rebuildTime"));
}

TEST(RecordJson, CodesBecomeTheValueMapsTexts)
{
    // A one-byte record of the test's own with a read-policy code.
    const records::Field readPolicy = records::u8(0, "readPolicy");
    const Member rows[] = {
        {"readPolicy", readPolicy, codeText(&plugins::ConfigurationUtility::convertNumberToReadPolicyString)}};
    plugins::ConfigurationUtility maps("QX");
    const Context context{&maps};
    struct Case {
        unsigned char code;
        bool withMaps;
        const char* expected;
    };
    const Case cases[] = {
        {0, true, "NO-READ-AHEAD"},
        {4, true, "READ-AHEAD"},
        {1, true, ""},   // a code the map does not hold
        {4, false, ""},  // no value maps at hand
    };
    for (const Case& c : cases) {
        unsigned char record[1] = {c.code};
        json::Object out;
        writeMembers(out, record, sizeof record, rows, c.withMaps ? context : Context());
        EXPECT_EQ(c.expected, static_cast<std::string>(static_cast<json::String&>(out["readPolicy"]))) << int(c.code);
    }
}

TEST(BodyReader, MembersAreAbsentReadOrOfTheWrongType)
{
    using plugins::body::ABSENT;
    using plugins::body::READ;
    using plugins::body::WRONG_TYPE;
    const json::Object request = parse(R"({"name": "a", "count": 3, "half": 2.5, "big": 1e20,
        "negative": -1, "on": true, "inner": {"x": 1}, "list": [1]})");

    std::string text;
    EXPECT_EQ(READ, plugins::body::read(request, "name", text));
    EXPECT_EQ("a", text);
    EXPECT_EQ(ABSENT, plugins::body::read(request, "missing", text));
    EXPECT_EQ(WRONG_TYPE, plugins::body::read(request, "count", text));

    std::uint32_t count = 0;
    EXPECT_EQ(READ, plugins::body::read(request, "count", count));
    EXPECT_EQ(3u, count);
    for (const char* key : {"half", "big", "negative", "name"})
        EXPECT_EQ(WRONG_TYPE, plugins::body::read(request, key, count)) << key;
    std::int64_t signedCount = 0;
    EXPECT_EQ(READ, plugins::body::read(request, "negative", signedCount));
    EXPECT_EQ(-1, signedCount);
    EXPECT_EQ(WRONG_TYPE, plugins::body::read(request, "big", signedCount));

    double half = 0;
    EXPECT_EQ(READ, plugins::body::read(request, "half", half));
    EXPECT_EQ(2.5, half);
    bool on = false;
    EXPECT_EQ(READ, plugins::body::read(request, "on", on));
    EXPECT_TRUE(on);
    EXPECT_EQ(WRONG_TYPE, plugins::body::read(request, "name", on));
    json::Object inner;
    EXPECT_EQ(READ, plugins::body::read(request, "inner", inner));
    EXPECT_TRUE(inner.Has("x"));
    json::Array list;
    EXPECT_EQ(READ, plugins::body::read(request, "list", list));
    EXPECT_EQ(WRONG_TYPE, plugins::body::read(request, "inner", list));

    // Reading never changes the body.
    EXPECT_EQ(written(parse(R"({"name": "a", "count": 3, "half": 2.5, "big": 1e20,
        "negative": -1, "on": true, "inner": {"x": 1}, "list": [1]})")),
              written(request));
}

TEST(RecordJson, RecordDumpDecodersShowTextFlagsAndNumbersAsTheDumpsDo)
{
    unsigned char record[pd::SIZE] = {};
    std::memcpy(record + pd::vendorId.offset, " SIM\tCO ", 8);
    records::put(record, pd::deviceId, 0x2a);
    records::put(record, pd::mediaErrorCount, 7);
    const Member rows[] = {
        {"packed", pd::vendorId, packedText},   {"raw", pd::vendorId, text},
        {"hex", pd::deviceId, hexText},         {"decimal", pd::mediaErrorCount, decimalText},
        {"set", pd::mediaErrorCount, flagNumber}, {"clear", pd::sequenceNumber, flagNumber},
    };
    json::Object out;
    writeMembers(out, record, sizeof record, rows);
    auto textOf = [&](const char* key) { return static_cast<std::string>(static_cast<json::String&>(out[key])); };
    auto numberOf = [&](const char* key) { return static_cast<json::Number&>(out[key]).Value(); };
    EXPECT_EQ("SIMCO", textOf("packed"));
    EXPECT_EQ("SIM\tCO", textOf("raw"));
    EXPECT_EQ("0x2a", textOf("hex"));
    EXPECT_EQ("7", textOf("decimal"));
    EXPECT_EQ(1, numberOf("set"));
    EXPECT_EQ(0, numberOf("clear"));
    EXPECT_EQ(" SIM\tCO ", rawText(record, pd::vendorId));
}

TEST(BodyReader, NarrowUnsignedMembersAreRefusedBeyondTheirWidth)
{
    using plugins::body::READ;
    using plugins::body::WRONG_TYPE;
    const json::Object request =
        parse(R"({"byte": 255, "overByte": 256, "word": 65535, "overWord": 65536, "negative": -1, "half": 1.5})");
    std::uint8_t byte = 9;
    EXPECT_EQ(READ, plugins::body::read(request, "byte", byte));
    EXPECT_EQ(255, byte);
    std::uint16_t word = 9;
    EXPECT_EQ(READ, plugins::body::read(request, "word", word));
    EXPECT_EQ(65535, word);
    byte = 9;
    word = 9;
    for (const char* key : {"overByte", "word", "negative", "half"})
        EXPECT_EQ(WRONG_TYPE, plugins::body::read(request, key, byte)) << key;
    for (const char* key : {"overWord", "negative", "half"})
        EXPECT_EQ(WRONG_TYPE, plugins::body::read(request, key, word)) << key;
    EXPECT_EQ(9, byte) << "never written as 0 or cut";
    EXPECT_EQ(9, word);
}

// The Gen8 drives' arithmetic: whole hours and one second more.
const ProgressArithmetic GEN8_PROGRESS = {65535.0, {true, 1}};

std::string keysOf(const json::Object& object)
{
    std::string keys;
    for (json::Object::const_iterator it = object.Begin(); it != object.End(); ++it)
        keys += (keys.empty() ? "" : " ") + it->name;
    return keys;
}

TEST(ProgressWriter, TheReadingDecidesWhichMembersAreWritten)
{
    struct Case {
        const char* what;
        ProgressReading reading;
        bool written;
        const char* keys;
    };
    const std::string timed = "percentage startDateTime elapsedTime estimatedTimeLeft estimatedEndDateTime";
    const Case cases[] = {
        {"no valid bits", {32768, false, false, false, 600}, false, ""},
        {"percentage only", {32768, true, false, false, 600}, true, "percentage"},
        {"timed", {32768, true, true, false, 600}, true, timed.c_str()},
        {"suspended alone", {32768, false, true, true, 600}, true, "percentage"},
        {"timed without elapsed time", {32768, true, true, false, 0}, true, "percentage"},
        {"timed at 0 %", {0, true, true, false, 600}, true, "percentage startDateTime elapsedTime"},
        {"timed at 100 %", {65535, true, true, false, 600}, true, "percentage startDateTime elapsedTime"},
        {"an estimate beyond 32 bits of seconds", {1, true, true, false, 0xFFFFFFFFu}, true,
         "percentage startDateTime elapsedTime"},
    };
    for (const Case& c : cases) {
        json::Object target;
        EXPECT_EQ(c.written, writeProgress(target, c.reading, 1700000000, GEN8_PROGRESS)) << c.what;
        EXPECT_EQ(c.keys, keysOf(target)) << c.what;
    }
}

TEST(ProgressWriter, PercentagesTimesAndTextsKeepTheFamilysArithmetic)
{
    json::Object target;
    target["percentage"] = "stays in place";
    target["other"] = 1;
    const std::time_t now = 1700000000;
    ASSERT_TRUE(writeProgress(target, {32768, true, true, false, 600}, now, GEN8_PROGRESS));
    EXPECT_EQ("percentage other startDateTime elapsedTime estimatedTimeLeft estimatedEndDateTime", keysOf(target));
    const double percentage = json::Number(json::Object(target["percentage"])["value"]).Value();
    EXPECT_NEAR(50.0008, percentage, 0.0001);
    EXPECT_EQ("%", json::String(json::Object(target["percentage"])["unit"]).Value());
    // 600 s for 50.0008 % leaves 599 s (truncated), shown with one second more.
    EXPECT_EQ(written(parse(R"({"year": 0, "month": 0, "day": 0, "hour": 0, "minute": 9, "second": 60})")),
              written(json::Object(target["estimatedTimeLeft"])));
    std::tm start{}, end{};
    const std::time_t startAt = now - 600, endAt = now + 599;
    localtime_r(&startAt, &start);
    localtime_r(&endAt, &end);
    EXPECT_EQ(clockText(start, GEN8_PROGRESS.time), json::String(target["startDateTime"]).Value());
    EXPECT_EQ(clockText(end, GEN8_PROGRESS.time), json::String(target["estimatedEndDateTime"]).Value());

    EXPECT_EQ(written(parse(R"({"year": 0, "month": 0, "day": 1, "hour": 25, "minute": 1, "second": 2})")),
              written(durationObject(90061, GEN8_PROGRESS.time)));
    const TimeArithmetic plain = {false, 0};
    EXPECT_EQ(written(parse(R"({"year": 0, "month": 0, "day": 1, "hour": 1, "minute": 1, "second": 1})")),
              written(durationObject(90061, plain)));

    std::tm at{};
    at.tm_year = 124;
    at.tm_mon = 2;
    at.tm_mday = 5;
    at.tm_hour = 8;
    at.tm_min = 7;
    at.tm_sec = 8;
    EXPECT_EQ("2024-3-5T8:7:9", clockText(at, GEN8_PROGRESS.time));
    at.tm_sec = 59;
    EXPECT_EQ("2024-3-5T8:8:0", clockText(at, GEN8_PROGRESS.time));
    EXPECT_EQ("2024-3-5T8:7:59", clockText(at, plain));
}

// A start time is now less the elapsed time, shown with the family's extra
// second: where that second crosses a minute (an hour, a day, a year) the
// time goes on to the next, never reading second 60.
TEST(ProgressWriter, AStartTimeAcrossAMinuteIsAValidTime)
{
    struct Case {
        const char* what;
        int year, month, day, hour, minute, second;  // the clock less the elapsed time
        const char* shown;
    };
    const Case cases[] = {
        {"a minute", 2027, 1, 2, 0, 44, 59, "2027-1-2T0:45:0"},
        {"an hour", 2027, 1, 2, 0, 59, 59, "2027-1-2T1:0:0"},
        {"a day", 2027, 1, 2, 23, 59, 59, "2027-1-3T0:0:0"},
        {"a year", 2026, 12, 31, 23, 59, 59, "2027-1-1T0:0:0"},
        {"no crossing", 2027, 1, 2, 0, 44, 58, "2027-1-2T0:44:59"},
    };
    const std::uint32_t elapsed = 75;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::tm local{};
        local.tm_year = c.year - 1900;
        local.tm_mon = c.month - 1;
        local.tm_mday = c.day;
        local.tm_hour = c.hour;
        local.tm_min = c.minute;
        local.tm_sec = c.second;
        local.tm_isdst = -1;
        const std::time_t now = std::mktime(&local) + elapsed;
        json::Object target;
        writeStartTime(target, elapsed, now, GEN8_PROGRESS.time);
        EXPECT_EQ(c.shown, json::String(target["startDateTime"]).Value());
    }
}

}  // namespace
