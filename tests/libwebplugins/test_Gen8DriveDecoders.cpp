// The texts of the Gen8 drive codes and the estimate of an SSD's remaining
// life, by table: listed codes, the defaults of unlisted ones, and the
// state bits the shown state ignores or refuses.

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "libctlstore/Records.h"
#include "libsysbase/Json.h"

#include "libwebplugins/gen8/PhysicalDiskGen8Plugin.h"

namespace {

using namespace plugins::gen8;

TEST(Gen8DriveDecoders, CodesGiveTheirTextsAndUnlistedOnesTheDefault)
{
    // For most of these decoders an unlisted code gives an empty text and not an error, so a
    // caller can't tell an unknown code from a missing one. The interface type and the transfer
    // mode differ: they fall back to UNKNOWN and NONE.
    EXPECT_EQ(getDeviceType(20), "DISK");
    EXPECT_EQ(getDeviceType(13), "ENCLOSURE");
    EXPECT_EQ(getDeviceType(7), "");
    EXPECT_EQ(getLinkSpeed(4), "12.0Gb");
    // The speed codes lie in separate ranges with their own units: 4 gives a Gb text and 131 a GT
    // one. 6 and 133 are just unlisted codes and give the empty default.
    EXPECT_EQ(getLinkSpeed(131), "16GT");
    EXPECT_EQ(getLinkSpeed(6), "");
    EXPECT_EQ(getLinkSpeed(133), "");
    EXPECT_EQ(getPDPowerState(255), "TRANSITIONING");
    EXPECT_EQ(getPDPowerState(2), "");
    EXPECT_EQ(getMediaType(3), "");
    // This decoder takes the whole drive record and not the code, so the test has to place the
    // code at byte 24 of a zeroed buffer.
    for (unsigned char code : {0, 4}) {
        unsigned char record[56] = {};
        record[24] = code;
        EXPECT_EQ(getInterfaceType(record), "UNKNOWN") << int(code);
    }
    std::string mode;
    for (unsigned char code : {0, 3}) {
        getNVMEDataTransferMode(mode, code);
        EXPECT_EQ(mode, "NONE");
    }
    // The text is written through the reference and replaces what was there: NONE from the loop
    // becomes SGL.
    getNVMEDataTransferMode(mode, 4);
    EXPECT_EQ(mode, "SGL");
}

TEST(Gen8DriveDecoders, ExposedBehaviourAndShownStateReadTheStateWord)
{
    // Both words that yield a text have bit 13 (0x2000) set, and their low bits choose it: 1 for a
    // physical device, 5 for JBOD. 0x0101 has the low value 1 without that bit and gives nothing.
    EXPECT_EQ(getPDExposedBehavior(0x2001), "PHYSICAL-DEVICE");
    EXPECT_EQ(getPDExposedBehavior(0x2005), "JBOD");
    EXPECT_EQ(getPDExposedBehavior(0x0101), "");
    EXPECT_EQ(getPDExposedBehavior(0x2006), "");
    // The text hangs on more than the state word. State 2 is empty for units 3 and 4 but REPLACE
    // for 6. State 3 needs a spare flag to have a text at all; with both flags set the global one
    // wins, and unit 4 adds -BAD.
    const struct {
        std::uint16_t word;
        std::uint16_t unit;
        bool global, dedicated;
        const char* text;
    } cases[] = {
        {0x1101, 3, false, false, "UNCONFIGURED-GOOD"},  // bits 8 and 12 lie outside the mask
        {0x0201, 3, false, false, ""},                   // bit 9 refuses decoding
        {2, 3, false, false, ""},
        {2, 4, false, false, ""},
        {2, 6, false, false, "REPLACE"},
        {3, 3, false, false, ""},
        {3, 4, true, true, "GLOBAL-HOT-SPARE-BAD"},
        {3, 3, false, true, "DEDICATED-HOT-SPARE"},
        {5, 1, false, false, "JBOD-UNUSABLE"},
        {6, 3, false, false, "UNUSABLE-GOOD"},
        {7, 3, false, false, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(getUpliftedPDStateText(c.word, c.unit, c.global, c.dedicated), c.text) << c.word << "/" << c.unit;
}

TEST(Gen8DriveDecoders, RemainingDaysAssumeWearProportionalToPowerOnTime)
{
    // Days are hours / 24 * left / (100 - left), cut to whole days and capped at 7300, twenty
    // years of 365. 8760 hours at 80 give 365 * 80 / 20 = 1460. 100 hours at 99 give 412, not 396,
    // so the hours are not rounded to days first. With no hours, or with 100 or more left, there
    // is no wear to project from, and the cap is the answer.
    const struct {
        std::uint32_t hours;
        std::uint8_t left;
        std::uint32_t days;
    } cases[] = {
        {0, 50, 7300}, {1000, 100, 7300}, {1000, 50, 41}, {8760, 80, 1460}, {100, 99, 412},
        {24, 0, 0},    {100000, 99, 7300}, {1000, 150, 7300},
    };
    for (const auto& c : cases) EXPECT_EQ(calculateRemainingDays(c.hours, c.left), c.days) << c.hours << "/" << int(c.left);
}

namespace au = records::qx8_pd_au_info;
namespace cf = records::qx8_pd_au_ctrl_func;
using plugins::PhysicalDiskGen8Plugin;

// Joins the names in stored order, so comparing the text checks which members exist and also their
// sequence. An empty object gives an empty text.
std::string keysOf(const json::Object& object)
{
    std::string keys;
    for (json::Object::const_iterator it = object.Begin(); it != object.End(); ++it)
        keys += (keys.empty() ? "" : " ") + it->name;
    return keys;
}

std::string written(const json::UnknownElement& element)
{
    std::ostringstream out;
    json::Writer::Write(element, out);
    return out.str();
}

// The expected JSON in the writer's own layout.
std::string asWritten(const std::string& text)
{
    json::Object object;
    std::istringstream in(text);
    // Reading the expected text and writing it back gives it the writer's spacing, so a comparison
    // with written depends on content and member order, not on how the literal is laid out.
    json::Reader::Read(object, in);
    return written(object);
}

// An allocation-unit array, its validity copy (every field filled in) and
// the controller-function map of the same units.
struct Units {
    // The three arrays run in parallel: index i means the same unit in each, which is why put and
    // clear take an index and why the functions are looked up by the unit's position.
    std::vector<unsigned char> values, validity, functions;
    explicit Units(std::uint32_t count)
        : values(au::sizeFor(count)), validity(au::sizeFor(count)), functions(cf::sizeFor(count))
    {
        // The validity copy needs the same header as the values, count and entry size included;
        // without a count its elements are not looked at, however they are filled.
        for (auto* array : {&values, &validity}) {
            records::put(array->data(), au::count, count);
            records::put(array->data(), au::entrySize, au::entry::SIZE);
        }
        records::put(functions.data(), cf::count, count);
        records::put(functions.data(), cf::entrySize, cf::entry::SIZE);
        for (std::uint32_t i = 0; i < count; ++i) {
            // Starts behind the header, so the count and entry size just written survive. All bits
            // set marks every field of the unit as valid until clear takes one back.
            std::memset(validity.data() + au::FIRST + au::entry::SIZE * i, 0xFF, au::entry::SIZE);
            // All ones stands for a unit without a LUN. A zero would decode to LUN 0, and units
            // meant to have only a namespace would also be found by LUN.
            put(i, au::entry::lun, ~0ull);
            put(i, au::entry::blockSize, 512);
        }
    }
    void put(std::uint32_t i, const records::Field& f, std::uint64_t v)
    {
        records::put(values.data() + au::FIRST + au::entry::SIZE * i, f, v);
    }
    // Changes the validity copy only. The value stays in place, so a test can show that an invalid
    // field is ignored and not merely zero.
    void clear(std::uint32_t i, const records::Field& f)
    {
        records::put(validity.data() + au::FIRST + au::entry::SIZE * i, f, 0);
    }
    // A unit that isn't found leaves target without properties, which comes back as an empty
    // object. The unit base is 2 for binary units such as GiB and 10 for decimal ones such as KB.
    json::Object properties(std::uint64_t lunId, std::uint8_t interfaceType = 1, std::uint16_t driveState = 3,
                            std::uint16_t unitBase = 2)
    {
        json::Object target;
        PhysicalDiskGen8Plugin::populateLunInfo(1, interfaceType, driveState, unitBase, target, values.data(),
                                                validity.data(), functions.data(), lunId);
        return target.Has("properties") ? json::Object(target["properties"]) : json::Object();
    }
};

TEST(Gen8LogicalUnits, UnitsAreFoundByTheirDecodedLunOrTheirNamespaceId)
{
    Units units(3);
    units.put(0, au::entry::lun, 0x0140);  // flat space: (0x40 & 0x3F) * 256 + 1
    units.put(0, au::entry::unitIndex, 7);
    units.put(1, au::entry::namespaceId, 2);
    // Byte 0 is 0 and byte 1 is 5, so the unit answers to LUN 5. It also has namespace 9, which
    // makes it the case with both.
    units.put(2, au::entry::lun, 0x0500);   // peripheral: byte 1
    units.put(2, au::entry::namespaceId, 9);
    // Written at index 1, the position of the unit with namespace 2; that is how function 3 and
    // host namespace 12 reach that unit's answer below.
    records::put(units.functions.data() + cf::FIRST + cf::entry::SIZE * 1, cf::entry::functionId, 3);
    records::put(units.functions.data() + cf::FIRST + cf::entry::SIZE * 1, cf::entry::hostNamespace, 12);

    json::Object lun = units.properties(1);
    EXPECT_EQ("lunId lunIndex displayId fdeEnabled locked writeCache piFormatted piType state status "
              "controllerFunctionId hostns size physicalBlockSize",
              keysOf(lun));
    EXPECT_EQ("1", json::String(lun["displayId"]).Value());
    EXPECT_EQ(7, json::Number(lun["lunIndex"]).Value());

    json::Object ns = units.properties(2);
    // Only the first 21 characters are compared, just enough to show that a unit without a LUN has
    // no lunId or lunIndex ahead of its namespace id.
    EXPECT_EQ("nameSpaceId displayId", keysOf(ns).substr(0, 21));
    EXPECT_EQ(3, json::Number(ns["controllerFunctionId"]).Value());
    EXPECT_EQ(12, json::Number(ns["hostns"]).Value());

    // Both a LUN and a namespace: the namespace id names it, where the LUN's text stood.
    json::Object both = units.properties(5);
    EXPECT_EQ("lunId lunIndex displayId nameSpaceId", keysOf(both).substr(0, 36));
    EXPECT_EQ("9", json::String(both["displayId"]).Value());

    EXPECT_EQ("", keysOf(units.properties(4)));
    // Clears the header only. The elements behind it are still marked valid, but with a count of 0
    // even LUN 1, found above, is no longer reported.
    std::memset(units.validity.data(), 0, au::FIRST);
    EXPECT_EQ("", keysOf(units.properties(1))) << "a validity array without elements";
}

TEST(Gen8LogicalUnits, CountsSizesAndReasonsFollowTheirValidity)
{
    Units units(1);
    units.put(0, au::entry::namespaceId, 1);
    // 65536 and 70000 don't fit in 16 bits; a narrower count would show as 0 and 4464.
    units.put(0, au::entry::mediaErrors, 65536);
    units.put(0, au::entry::otherErrors, 70000);
    // An invalid count leaves no member behind, so the status below lists only the media and other
    // errors.
    units.clear(0, au::entry::predictiveFailures);
    units.put(0, au::entry::coercedSize, 2097152);  // 1 GiB of 512-byte blocks
    // With 512-byte blocks this emulation value makes the physical block size 4096.
    units.put(0, au::entry::emulation, 3);
    units.put(0, au::entry::state, 1);
    units.put(0, au::entry::unusableReason, 3);
    units.put(0, au::entry::piType, 2);

    json::Object p = units.properties(1, 3);
    EXPECT_EQ(asWritten(R"({"error": {"mediaErrorCount": 65536, "otherErrorCount": 70000}})"), written(p["status"]))
        << "counts are whole";
    EXPECT_EQ(asWritten(R"({"value": 1, "unit": "GiB", "512blocks": 2097152})"), written(p["size"]));
    EXPECT_EQ(4096, json::Number(p["physicalBlockSize"]).Value());
    EXPECT_EQ("Unusable", json::String(p["state"]).Value());
    EXPECT_EQ("TYPE2", json::String(p["piType"]).Value());
    EXPECT_EQ("A configuration is present which is using a subset of namespaces.",
              json::String(p["unusableReason"]).Value());
    // The reason's text depends on the interface type: code 3 has the namespace wording for type 3
    // and is UNKNOWN for type 0.
    EXPECT_EQ("UNKNOWN", json::String(units.properties(1, 0)["unusableReason"]).Value());
    EXPECT_EQ("Unknown", json::String(units.properties(1, 3, 0)["state"]).Value()) << "no drive state";

    // A block size of no known kind: no size, the blocks still counted.
    units.put(0, au::entry::blockSize, 520);
    p = units.properties(1, 3, 3, 10);
    EXPECT_EQ(asWritten(R"({"value": 0, "unit": "KB", "512blocks": 2097152})"), written(p["size"]));
    EXPECT_EQ(0, json::Number(p["physicalBlockSize"]).Value());

    // Without a coerced size an unusable unit shows its raw size.
    units.clear(0, au::entry::coercedSize);
    units.put(0, au::entry::rawSize, 4);
    units.put(0, au::entry::blockSize, 4096);
    // The raw size counts the unit's own blocks: 4 * 4096 bytes are 16 KiB. It stands in only
    // while the unit's state is unusable; once the state is 3, the missing coerced size shows as
    // 0.
    EXPECT_EQ(asWritten(R"({"value": 16, "unit": "KiB", "512blocks": 4})"), written(units.properties(1)["size"]));
    units.put(0, au::entry::state, 3);
    EXPECT_EQ(0, json::Number(json::Object(units.properties(1)["size"])["512blocks"]).Value());
}

TEST(Gen8LogicalUnits, MergingAddsSizesAndAndsStates)
{
    Units units(2);
    units.put(0, au::entry::emulation, 3);
    units.put(0, au::entry::rawSize, 10);
    units.put(1, au::entry::rawSize, 20);
    units.put(0, au::entry::coercedSize, 8);
    units.put(1, au::entry::coercedSize, 16);
    // 9 & 3 is 1, and the 0 that merged starts with brings the result to 0. Sizes, in contrast,
    // add to the starting value: 1 + 10 + 20 = 31.
    units.put(0, au::entry::state, 9);
    units.put(1, au::entry::state, 3);
    units.put(0, au::entry::attribute48, 5);
    units.put(1, au::entry::attribute48, 0xFFFF);
    unsigned char merged[au::entry::SIZE] = {};
    records::put(merged, au::entry::rawSize, 1);
    PhysicalDiskGen8Plugin::lunify(merged, units.values.data());
    EXPECT_EQ(31u, records::get(merged, au::entry::rawSize)) << "merged into what the unit held";
    EXPECT_EQ(24u, records::get(merged, au::entry::coercedSize));
    EXPECT_EQ(0u, records::get(merged, au::entry::state));
    EXPECT_EQ(3u, records::get(merged, au::entry::emulation));
    EXPECT_EQ(5u, records::get(merged, au::entry::attribute48));
}

TEST(Gen8Progress, OnlyProgressReportingOperationsWriteAndSetTheFlag)
{
    namespace pr = records::qx8_pd_au_progress;
    unsigned char record[pr::SIZE] = {};
    records::put(record, pr::status, 3);
    records::put(record, pr::progress, 32768);
    records::put(record, pr::elapsedSeconds, 600);
    // Status, progress and elapsed time stay the same for all operations, so the operation code
    // alone decides whether anything is written and the flag is set.
    for (std::uint8_t operation : {0, 7, 10}) {
        records::put(record, pr::operation, operation);
        json::Object target;
        bool available = false;
        PhysicalDiskGen8Plugin::getGen8PDProgress(target, record, &available);
        EXPECT_EQ("", keysOf(target)) << int(operation);
        EXPECT_FALSE(available);
    }
    records::put(record, pr::operation, 1);
    json::Object target;
    bool available = false;
    PhysicalDiskGen8Plugin::getGen8PDProgress(target, record, &available);
    EXPECT_TRUE(available);
    EXPECT_EQ("percentage startDateTime elapsedTime estimatedTimeLeft estimatedEndDateTime", keysOf(target));
    EXPECT_EQ(asWritten(R"({"year": 0, "month": 0, "day": 0, "hour": 0, "minute": 10, "second": 1})"),
              written(target["elapsedTime"]));

    // A start time of 0 seconds writes no member at all. The estimate then goes into the same
    // object, and its two members are the only ones there.
    json::Object start, duration;
    PhysicalDiskGen8Plugin::getProgressStartTime(start, duration, 0);
    EXPECT_EQ("", keysOf(start));
    PhysicalDiskGen8Plugin::getProgressEstimatedTime(start, duration, 90061);
    EXPECT_EQ("estimatedTimeLeft estimatedEndDateTime", keysOf(start));
    EXPECT_EQ(asWritten(R"({"year": 0, "month": 0, "day": 1, "hour": 25, "minute": 1, "second": 2})"), written(duration));
}

}  // namespace
