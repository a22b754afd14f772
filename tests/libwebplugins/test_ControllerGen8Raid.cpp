// The Gen8 RAID controller plugin's own operations: the value names of the
// firmware codes, the shared limits, the store of controller answers, the
// enclosure and drive-group counts and the component date and version
// texts.

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libctlstore/Records.h"
#include "libsysbase/DateTime.h"
#include "libsysbase/Json.h"
#include "libwebplugins/gen8/ControllerGen8RaidPlugin.h"
#include "libwebplugins/gen8/ControllerGen8RaidSections.h"

namespace {

using plugins::ControllerGen8RaidPlugin;
using namespace records;

// The names come back in the object's own order, which the limits test relies on to see where a
// key was placed.
std::vector<std::string> keysOf(const json::Object& o)
{
    std::vector<std::string> keys;
    for (const json::Object::Member& m : o) keys.push_back(m.name);
    return keys;
}
// The member must exist and be a number, as the cast is not checked.
double number(const json::Object& o, const char* name) { return static_cast<const json::Number&>(o[name]).Value(); }

// Each function has its own text for a code it does not know: "NONE" for most, an empty string for
// function type 3, and "UNKNOWN" for the OEM. The secure flag can also decide: mode 1 is
// "Unconfigured Good" without it and "NONE" with it.
TEST(ControllerGen8Raid, ValueNamesFallBackToTheirOwnDefaults)
{
    const struct {
        std::uint32_t mode;
        bool secure;
        const char* text;
    } behaviours[] = {{1, false, "Unconfigured Good"}, {1, true, "NONE"},
                      {2, false, "JBOD"},              {3, true, "Secure JBOD"},
                      {4, false, "Single Drive RAID 0"}, {4, true, "Secure Single Drive RAID 0"},
                      {5, true, "Secure Single Drive RAID 0 WB"}, {0, true, "NONE"},
                      {6, false, "NONE"}};
    for (const auto& b : behaviours)
        EXPECT_EQ(ControllerGen8RaidPlugin::getBehaviorConfigOption(b.mode, b.secure), b.text) << b.mode;
    EXPECT_EQ(ControllerGen8RaidPlugin::getControllerFunctionType(0), "NONE");
    EXPECT_EQ(ControllerGen8RaidPlugin::getControllerFunctionType(2), "NVMe");
    EXPECT_EQ(ControllerGen8RaidPlugin::getControllerFunctionType(3), "");
    EXPECT_EQ(ControllerGen8RaidPlugin::getAutoAssignOption(2), "Weighted Round Robin");
    EXPECT_EQ(ControllerGen8RaidPlugin::getAutoAssignOption(3), "NONE");
    EXPECT_EQ(ControllerGen8RaidPlugin::getPersonalityMode(0), "eHBA");
    EXPECT_EQ(ControllerGen8RaidPlugin::getPersonalityMode(1), "NONE");
    EXPECT_EQ(ControllerGen8RaidPlugin::getPersonalityMode(2), "RAID");
    // Codes 1 and 10 have names of their own, while 0 and 11, on either side, fall back.
    EXPECT_EQ(ControllerGen8RaidPlugin::getOEMString(0), "UNKNOWN");
    EXPECT_EQ(ControllerGen8RaidPlugin::getOEMString(11), "UNKNOWN");
    EXPECT_NE(ControllerGen8RaidPlugin::getOEMString(1), "UNKNOWN");
    EXPECT_NE(ControllerGen8RaidPlugin::getOEMString(10), ControllerGen8RaidPlugin::getOEMString(1));
}

TEST(ControllerGen8Raid, LimitsAreTheTwelveFieldsOfTheStaticInformation)
{
    unsigned char info[qx8_ctrl_static_info::SIZE] = {};
    json::Object zero;
    // With the information all zero, the twelve limits are still written, each as 0, and nothing
    // is left out.
    ControllerGen8RaidPlugin::populateMaxLimit(zero, 255, info);
    EXPECT_EQ(keysOf(zero), (std::vector<std::string>{"virtualDrive", "physicalDevice", "array",
                                                      "physicalDevicesPerArray", "spansPerVirtualDrive",
                                                      "dedicatedHotSpare", "globalHotSpare",
                                                      "virtualDrivePerDriveGroup", "dedicatedHotSpareAssignment",
                                                      "HOST", "advHost", "configurablePhysicalDevice"}));
    for (const json::Object::Member& m : zero) EXPECT_EQ(static_cast<const json::Number&>(m.element).Value(), 0);

    // All bits set in a 16-bit field must read as 65535, so the value is taken as unsigned.
    put(info, qx8_ctrl_static_info::maxArrays, 0xFFFF);
    info[238] = 0x7F;
    put(info, qx8_ctrl_static_info::maxDedicatedHotSpareAssignments, 0xFF);
    json::Object target;
    // The target already has two members. "array" is overwritten where it stands, at index 1, and
    // the other eleven limits are appended, which makes 13 with "first".
    target["first"] = 1.0;
    target["array"] = 1.0;
    ControllerGen8RaidPlugin::populateMaxLimit(target, 0, info);
    EXPECT_EQ(keysOf(target)[1], "array");
    EXPECT_EQ(keysOf(target).size(), 13u);
    EXPECT_EQ(number(target, "array"), 65535);
    EXPECT_EQ(number(target, "dedicatedHotSpareAssignment"), 255);
    EXPECT_EQ(number(target, "virtualDrivePerDriveGroup"), 0);
}

TEST(ControllerGen8Raid, StoredAnswersAreKeyedByTheLowerCasedNameAndTheId)
{
    json::Object answer;
    answer["kept"] = "yes";
    // Stored under "SRV" and found under "srv", so the name is folded to lower case on the way in.
    // The store is reached through static functions and the entry is not removed here, so other
    // tests should use a different name or id.
    ControllerGen8RaidPlugin::setControllerGen8Json("SRV", 7, answer);
    EXPECT_TRUE(ControllerGen8RaidPlugin::getControllerGen8Json("srv", 7).Has("kept"));
    // An id that was not stored gives an empty object rather than an error.
    EXPECT_EQ(ControllerGen8RaidPlugin::getControllerGen8Json("srv", 8).Size(), 0u);
}

TEST(ControllerGen8Raid, EnclosureListCountsEnclosuresAndBackplanes)
{
    json::Object answer;
    json::Array values;
    // The type texts vary in case and surrounding spaces, and two of the elements differ from each
    // other just in case and subType.
    const struct {
        const char* type;
        const char* subType;
    } elements[] = {{" SAS Expander ", ""}, {"Virtual SES", ""}, {"virtual ses", "UBM-GENERIC"},
                    {"UNKNOWN", ""},        {"Managed PCIe Switch", ""}};
    for (const auto& e : elements) {
        json::Object element;
        element["properties"]["type"] = e.type;
        element["properties"]["subType"] = e.subType;
        values.Insert(element);
    }
    // A value that is no object must be passed over, since it has no properties to look into.
    values.Insert(json::String("not an element"));
    answer["values"] = values;
    std::uint16_t backplanes = 0, enclosures = 0;
    ControllerGen8RaidPlugin::filterOutEnclosures(answer, backplanes, enclosures);
    EXPECT_EQ(enclosures, 3);
    EXPECT_EQ(backplanes, 1);
    // Reset so that the sum below shows what the second call did. An answer without "values"
    // leaves both counts at 0.
    backplanes = enclosures = 0;
    ControllerGen8RaidPlugin::filterOutEnclosures(json::Object(), backplanes, enclosures);
    EXPECT_EQ(enclosures + backplanes, 0);
}

// A drive is kept when its state is exactly "UNCONFIGURED-GOOD", its type DISK, it is not foreign
// and isUsable is present and true. It counts as configured when it is a DISK that is ONLINE or a
// hot spare and not exposed as EPD, and there neither foreign nor usable matters. No case is both.
TEST(ControllerGen8Raid, TheDriveFilterKeepsFreeUsableDrivesAndCountsTheConfiguredOnes)
{
    // {state, foreign, usable ("" missing), type, exposedAs ("" missing), kept, configured}
    const struct {
        const char* state;
        bool foreign;
        const char* usable;
        const char* type;
        const char* exposedAs;
        bool kept;
        bool configured;
    } cases[] = {
        {"UNCONFIGURED-GOOD", false, "true", "DISK", "", true, false},
        {"UNCONFIGURED-GOOD", true, "true", "DISK", "", false, false},
        {"UNCONFIGURED-GOOD", false, "", "DISK", "", false, false},
        {"UNCONFIGURED-GOOD", false, "false", "DISK", "", false, false},
        {"UNCONFIGURED-GOOD", false, "true", "TAPE", "", false, false},
        {"ONLINE", false, "true", "TAPE", "", false, false},
        {"ONLINE", false, "true", "DISK", "EPD", false, false},
        {"ONLINE", false, "true", "DISK", "", false, true},
        {"ONLINE", true, "true", "DISK", "JBOD", false, true},
        // The internal list marks members and spares unusable for a new
        // configuration; they are configured all the same.
        {"ONLINE", false, "false", "DISK", "", false, true},
        {"ONLINE", false, "", "DISK", "", false, true},
        {"DEDICATED-HOT-SPARE", false, "true", "DISK", "", false, true},
        {"GLOBAL-HOT-SPARE", false, "true", "DISK", "", false, true},
        {"GLOBAL-HOT-SPARE", false, "false", "DISK", "", false, true},
        {"GLOBAL-HOT-SPARE", false, "false", "TAPE", "", false, false},
        // Texts the drive list never writes count nowhere.
        {"globalHotSpare", false, "true", "DISK", "", false, false},
        {"dedicatedHotSpare", false, "true", "DISK", "", false, false},
        {"unconfigured-good", false, "true", "DISK", "", false, false},
        {"FAILED", false, "true", "DISK", "", false, false},
    };
    for (const auto& c : cases) {
        json::Object drive, properties, self;
        properties["state"] = c.state;
        properties["isForeign"] = c.foreign;
        // An empty text leaves the property out altogether, which is a different input from false.
        // Both keep a free drive from being kept.
        if (*c.usable != '\0') properties["isUsable"] = std::string(c.usable) == "true";
        if (*c.exposedAs != '\0') properties["exposedAs"] = c.exposedAs;
        self["type"] = c.type;
        drive["properties"] = properties;
        drive["self"] = self;
        json::Array values;
        values.Insert(drive);
        json::Object answer;
        answer["values"] = values;
        // A copy taken before the call, to show that the filter changes nothing in the answer it
        // is given.
        const json::Object sent = answer;

        // The array starts with one element, so a kept drive must be appended at index 1 and not
        // replace what was there.
        json::Array kept;
        kept.Insert(json::String("already there"));
        // The counts start above 0 because the filter adds to them: a kept drive takes 4 to 5, a
        // configured one 7 to 8.
        std::uint16_t unconfigured = 4, configured = 7;
        ControllerGen8RaidPlugin::filterOutConfiguredDrives(answer, kept, unconfigured, configured);
        EXPECT_EQ(kept.Size(), c.kept ? 2u : 1u) << c.state << " " << c.type;
        EXPECT_EQ(unconfigured, c.kept ? 5 : 4) << c.state << " " << c.type;
        EXPECT_EQ(configured, c.configured ? 8 : 7) << c.state << " " << c.exposedAs;
        // The caller's answer and the kept copy are the drive as listed.
        EXPECT_EQ(answer, sent);
        if (c.kept) {
            EXPECT_EQ(static_cast<const json::Object&>(kept[1]), drive);
        }
    }
    json::Array kept;
    std::uint16_t unconfigured = 0, configured = 0;
    ControllerGen8RaidPlugin::filterOutConfiguredDrives(json::Object(), kept, unconfigured, configured);
    EXPECT_EQ(kept.Size() + unconfigured + configured, 0u);
}

// In these cases bit 0 selects write-back, bit 1 turns that into the forced kind, and bit 2 is
// read-ahead. Policy 7 has all three and gives forced write-back with read-ahead. Policies 2 and 6
// have bit 1 without bit 0 and stay write-through.
TEST(ControllerGen8Raid, OneCachePolicyByteGivesTheWriteAndTheReadPolicy)
{
    const struct {
        std::uint8_t policy;
        const char* write;
        const char* read;
    } cases[] = {
        {0, "WRITE-THRU", "NO-READ-AHEAD"},       {1, "WRITE-BACK", "NO-READ-AHEAD"},
        {2, "WRITE-THRU", "NO-READ-AHEAD"},       {3, "FORCED-WRITE-BACK", "NO-READ-AHEAD"},
        {6, "WRITE-THRU", "READ-AHEAD"},          {7, "FORCED-WRITE-BACK", "READ-AHEAD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ControllerGen8RaidPlugin::getWritePolicyStr(ControllerGen8RaidPlugin::getWritePolicy(c.policy)),
                  c.write)
            << int(c.policy);
        EXPECT_EQ(ControllerGen8RaidPlugin::getReadPolicyStr(ControllerGen8RaidPlugin::getReadPolicy(c.policy)), c.read)
            << int(c.policy);
    }
    // The text functions take the code returned by getWritePolicy, not the policy byte. Code 2 is
    // forced write-back, whereas policy byte 2 above is write-through.
    EXPECT_EQ(ControllerGen8RaidPlugin::getWritePolicyStr(2), "FORCED-WRITE-BACK");
    EXPECT_EQ(ControllerGen8RaidPlugin::getWritePolicyStr(9), "NONE");
    EXPECT_EQ(ControllerGen8RaidPlugin::getDiskCachePolicyStr(0), "UNCHANGED");
    EXPECT_EQ(ControllerGen8RaidPlugin::getDiskCachePolicyStr(1), "ENABLED");
    EXPECT_EQ(ControllerGen8RaidPlugin::getDiskCachePolicyStr(2), "DISABLED");
}

// Without labels the two fields are joined with a "T" as they are. With "DATE:" the date becomes
// month name, two spaces, day and year. A space after "TIME:" is kept, which gives "T 10:11:12",
// while the one after "DATE:" has no effect.
TEST(ControllerGen8Raid, ComponentDatesAreRebuiltOnlyWhenLabelled)
{
    const struct {
        const char* date;
        const char* time;
        const char* text;
    } cases[] = {
        {"2021-12-25", "23:59:59", "2021-12-25T23:59:59"},
        {"DATE: 2021/12/25", "TIME:23:59:59", "Dec  25 2021T23:59:59"},
        {"DATE: 2021/03/05", "TIME: 10:11:12", "Mar  05 2021T 10:11:12"},
    };
    for (const auto& c : cases) {
        // The buffers are zeroed first and the text is copied without its NUL, so the remaining
        // zeros end it.
        unsigned char date[32] = {}, time[32] = {};
        std::memcpy(date, c.date, std::strlen(c.date));
        std::memcpy(time, c.time, std::strlen(c.time));
        EXPECT_EQ(ControllerGen8RaidPlugin::componentDate(date, time), c.text) << c.date;
    }
    // A field that fills its width is read to its end.
    unsigned char full[32], time[32] = {};
    // There is no NUL in these 32 bytes, so the reader has to stop at the field's width. The
    // result is the 32 characters, the "T" and an empty time.
    std::memset(full, 'x', sizeof full);
    EXPECT_EQ(ControllerGen8RaidPlugin::componentDate(full, time), std::string(32, 'x') + "T");
    // Month 13 is refused with an exception, and no partial text is returned.
    unsigned char bad[32] = "DATE: 2021/13/45";
    EXPECT_ANY_THROW(ControllerGen8RaidPlugin::componentDate(bad, time));
}

// Labelled dates are mostly plain numbers read without the date library;
// every one reads as the date library reads it, or is refused as it is.
TEST(ControllerGen8Raid, LabelledComponentDatesReadAsTheDateLibraryReadsThem)
{
    const char* const days[] = {
        "2024/02/29", "2023/02/29", "2023-02-28", "2100/02/29", "2000/02/29", "1400/01/01", "1399/12/31",
        "9999/12/31", "2024/3/5",   "2024.03.05", "2024,03,05", " 2024/03/05", "2024/03/05 11", "2024/00/05",
        "2024/12/32", "2024/04/31", "02024/01/01", "2024/Mar/05", "2024/03",   "2024/03/0",  "2024/03/05x",
        "10000/01/01", "+2024/01/01",
    };
    unsigned char time[32] = "TIME: 01:02:03";
    // Neither the text nor the refusal is written down per day: both are worked out from the date
    // library in the loop, so a new form can be tested by adding it to the list. With its "DATE:"
    // label, a day must fit the 32-byte field.
    for (const char* day : days) {
        unsigned char date[32] = {};
        const std::string labelled = std::string("DATE:") + day;
        std::memcpy(date, labelled.data(), labelled.size());
        std::string expected, reason;
        bool refused = false;
        try {
            std::string text = plugins::gen8info::afterLabelText(labelled);
            const std::string formatted = utils::DateTime::formatDate(text);
            // The library's date is year, month name and day joined by dashes. It is taken apart
            // at both dashes and put together again in the component order: "2024-Feb-29" becomes
            // "Feb  29 2024T 01:02:03".
            const std::size_t first = formatted.find('-'), second = formatted.find('-', first + 1);
            expected = formatted.substr(first + 1, second - first - 1) + "  " + formatted.substr(second + 1) + " " +
                       formatted.substr(0, first) + "T " + "01:02:03";
        } catch (const std::exception& e) {
            refused = true;
            reason = e.what();
        }
        // A day the library refuses must be refused by componentDate as well. Just the fact of an
        // exception is compared, and the library's reason goes into the failure message.
        if (refused) {
            EXPECT_ANY_THROW(ControllerGen8RaidPlugin::componentDate(date, time)) << day << ": " << reason;
        } else {
            EXPECT_EQ(ControllerGen8RaidPlugin::componentDate(date, time), expected) << day;
        }
    }
}

// The last four bytes are read from the end, giving 01 02 and 03 04. The first two pairs are
// little-endian numbers written in decimal: 0x34 0x12 is 0x1234, or 4660, and 0x07 0x00 is 7,
// padded to four digits. The text takes 20 bytes with its NUL, within the 26 of the buffer.
TEST(ControllerGen8Raid, ComponentVersionNumbersReadMostSignificantFirst)
{
    const unsigned char version[8] = {0x34, 0x12, 0x07, 0x00, 4, 3, 2, 1};
    char out[26];
    ControllerGen8RaidPlugin::formatComponentVersion(version, out);
    EXPECT_STREQ(out, "0102.0304.4660-0007");
}

// ------------------------------------------------------------ drive groups

// The configuration lists one fake read hands out: arrays, the array
// members, logical drives, their parameters and spans.
struct Configuration {
    // Just the number of arrays reaches the code under test. The elements of the first list stay
    // zeroed, and the array ids that matter are those in members and spans.
    std::vector<std::uint16_t> arrays;
    struct Member {
        std::uint16_t array;
        // In the cases below 0 is a healthy member, 1 makes its group degraded, and 7 and 8 make
        // it offline.
        std::uint16_t state;
    };
    std::vector<Member> members;
    struct Ld {
        std::uint16_t target;
        // The cases use 3 for optimal, 2 for degraded and 0 for offline.
        std::uint8_t state;
    };
    std::vector<Ld> lds;
    struct Span {
        std::uint16_t array;
        std::uint16_t target;
    };
    std::vector<Span> spans;
};
// Global because the fake is called through a plain function pointer and has no other way to learn
// which case is running.
Configuration gConfiguration;
std::size_t gServerLength = 0, gSessionLength = 0;

// Makes a zeroed list with an 8-byte header that holds the count twice and the element size. A
// count of 0 still gives a header, so an empty list is not a null pointer. The caller owns the
// memory and returns it through release.
void* list(std::uint16_t count, std::uint16_t size)
{
    unsigned char* l = static_cast<unsigned char*>(std::calloc(1, 8 + std::size_t(count) * size));
    put(l, vx8_array_header::count, count);
    put(l, vx8_array_header::countCopy, count);
    put(l, vx8_array_header::elementSize, size);
    return l;
}
// Entry i starts after the 8-byte header and i elements. The size must be the one given to list(),
// or the fields land in the wrong element.
unsigned char* entry(void* l, std::uint16_t size, std::size_t i) { return static_cast<unsigned char*>(l) + 8 + size * i; }

int fakeConfiguration(_COMMAND_HELPER_8_PARAMETERS* block)
{
    namespace cfg = qx8_config;
    const Configuration& c = gConfiguration;
    // Measured within the field's width: a length equal to the full width would mean that no NUL
    // was written.
    gServerLength = strnlen(block->serverId, sizeof block->serverId);
    gSessionLength = strnlen(block->session, sizeof block->session);
    block->results[0] = list(std::uint16_t(c.arrays.size()), cfg::array_element::SIZE);
    block->results[1] = list(std::uint16_t(c.members.size()), cfg::drive_map_element::SIZE);
    for (std::size_t i = 0; i < c.members.size(); ++i) {
        put(entry(block->results[1], cfg::drive_map_element::SIZE, i), cfg::drive_map_element::arrayId, c.members[i].array);
        put(entry(block->results[1], cfg::drive_map_element::SIZE, i), cfg::drive_map_element::memberState,
            c.members[i].state);
    }
    // These elements stay zeroed. The target id and state of each logical drive go into the
    // parameter list, results[4], at the same position.
    block->results[2] = list(std::uint16_t(c.lds.size()), cfg::ld_element::SIZE);
    block->results[3] = list(0, 40);
    block->results[4] = list(std::uint16_t(c.lds.size()), qx8_ld_parameters::SIZE);
    for (std::size_t i = 0; i < c.lds.size(); ++i) {
        put(entry(block->results[4], qx8_ld_parameters::SIZE, i), qx8_ld_parameters::targetId, c.lds[i].target);
        put(entry(block->results[4], qx8_ld_parameters::SIZE, i), qx8_ld_parameters::state, c.lds[i].state);
    }
    block->results[5] = list(std::uint16_t(c.spans.size()), cfg::span_element::SIZE);
    for (std::size_t i = 0; i < c.spans.size(); ++i) {
        put(entry(block->results[5], cfg::span_element::SIZE, i), cfg::span_element::arrayId, c.spans[i].array);
        put(entry(block->results[5], cfg::span_element::SIZE, i), cfg::span_element::targetId, c.spans[i].target);
    }
    // Given as an empty list, so the code under test finds a header here as well.
    block->results[6] = list(0, cfg::spare_element::SIZE);
    return 0;
}
int release(void* p)
{
    std::free(p);
    return 0;
}

// A group is identified by the first array of its logical drives, so several drives on that array
// add one to the total. Each group then falls under exactly one state, the worst found among its
// logical drives and the members of the arrays they span.
TEST(ControllerGen8Raid, DriveGroupsCountOnceByTheirFirstArrayAndByTheWorstState)
{
    _COMMAND_HELPER_INFO_8 table = {};
    table.getGen8ConfigurationData = fakeConfiguration;
    table.freeGen8HelperMem = release;
    std::vector<Configuration::Span> manySpans;
    // Target 5 spans arrays 10 to 49. The failed member belongs to array 49, reached through the
    // fortieth span, so a walk that stopped after 32 spans would call the group optimal.
    for (std::uint16_t s = 0; s < 40; ++s) manySpans.push_back({std::uint16_t(10 + s), 5});
    const struct {
        const char* name;
        Configuration configuration;
        ControllerGen8RaidPlugin::DriveGroupCounts expected;
        int result;
    } cases[] = {
        {"two logical drives on one array are one group",
         {{1}, {{1, 0}}, {{0, 3}, {1, 3}}, {{1, 0}, {1, 1}}},
         {1, 1, 0, 0},
         0},
        {"a degraded logical drive leaves its group degraded",
         {{1}, {{1, 0}}, {{0, 2}}, {{1, 0}}},
         {1, 0, 1, 0},
         0},
        {"an offline logical drive or a failed member makes it offline",
         {{1, 2}, {{1, 0}, {2, 7}}, {{0, 0}, {1, 3}}, {{1, 0}, {2, 1}}},
         {2, 0, 0, 2},
         0},
        {"a degraded member of an optimal logical drive",
         {{1}, {{1, 1}}, {{0, 3}}, {{1, 0}}},
         {1, 0, 1, 0},
         0},
        {"a logical drive of more than 32 spans",
         {{10}, {{49, 8}}, {{5, 3}}, manySpans},
         {1, 0, 0, 1},
         0},
        {"no arrays and no logical drives", {{}, {}, {}, {}}, {9, 9, 9, 9}, -1},
    };
    for (const auto& c : cases) {
        gConfiguration = c.configuration;
        ControllerGen8RaidPlugin::DriveGroupCounts counts;
        // Set to 9 so that untouched counts can be told from written ones. The case without arrays
        // and logical drives returns -1 and leaves all four at 9, while the others overwrite them,
        // zeros included.
        counts.total = counts.optimal = counts.degraded = counts.offline = 9;
        EXPECT_EQ(ControllerGen8RaidPlugin::getGen8ControllersDriveGroupCount(table, 0, counts, "0", "session"), c.result)
            << c.name;
        EXPECT_EQ(counts.total, c.expected.total) << c.name;
        EXPECT_EQ(counts.optimal, c.expected.optimal) << c.name;
        EXPECT_EQ(counts.degraded, c.expected.degraded) << c.name;
        EXPECT_EQ(counts.offline, c.expected.offline) << c.name;
    }
    // The request block holds at most 63 characters of the server id and
    // 127 of the session, each NUL-ended.
    ControllerGen8RaidPlugin::DriveGroupCounts counts;
    // The configuration is still the empty one of the last case, but the fake notes the lengths
    // before it builds its lists, so they are recorded whatever the result.
    ControllerGen8RaidPlugin::getGen8ControllersDriveGroupCount(table, 0, counts, std::string(100, 's'),
                                                               std::string(200, 'k'));
    EXPECT_EQ(gServerLength, 63u);
    EXPECT_EQ(gSessionLength, 127u);
}

}  // namespace
