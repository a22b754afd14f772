// The creation rule over a configuration service's levels that names a
// level text twice, once for each kind of group: a new group of virtual
// drives reads its own kind's entry alone, whatever the order, and the
// SSD cache's limits never let a group be built. A virtual drive's
// policies and stripe are those of the settings the service names for its
// drives' class.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libsysbase/Json.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/CreationRules.h"

namespace {

using plugins::creationrules::judge;
using plugins::creationrules::Refusal;

json::Array levels(const std::string& entries)
{
    json::Object holder;
    json::Reader::Read(holder, "{\"raidLevels\": [" + entries + "]}");
    return holder["raidLevels"];
}

// A level of one span, configurable or not, of minDisks to maxDisks drives.
std::string entry(const char* level, const char* type, bool configurable, unsigned fewest, unsigned most)
{
    std::string e = std::string(R"({"raidLevel": ")") + level + R"(", "minDisks": )" + std::to_string(fewest) +
                    R"(, "maxDisks": )" + std::to_string(most) + R"(, "isConfigurable": )" +
                    (configurable ? "true" : "false") + R"(, "isSpanned": false)";
    if (type != nullptr) e += std::string(R"(, "type": ")") + type + "\"";
    return e + "}";
}

TEST(CreationRules, ANewGroupReadsOnlyTheEntriesOfItsOwnKind)
{
    const std::string normalMirror = entry("1", "NORMAL", true, 2, 2);
    const std::string cacheMirror = entry("1", "TIDEWELL", true, 2, 4);
    const struct {
        const char* name;
        std::string entries;
        std::vector<unsigned> spans;
        Refusal expected;
    } cases[] = {
        {"the group's own entry after the cache's", cacheMirror + ", " + normalMirror, {4}, Refusal::SPANS},
        {"the group's own entry before the cache's", normalMirror + ", " + cacheMirror, {2}, Refusal::NONE},
        {"only the cache lists the level", cacheMirror, {2}, Refusal::LEVEL},
        {"the group's entry not configurable", entry("1", "NORMAL", false, 2, 2) + ", " + cacheMirror, {2},
         Refusal::LEVEL},
        {"an entry without a type is the group's", entry("1", nullptr, true, 2, 2), {2}, Refusal::NONE},
    };
    for (const auto& c : cases) EXPECT_EQ(judge(levels(c.entries), "1", c.spans), c.expected) << c.name;
    // The cache's own entry, asked by its kind.
    EXPECT_EQ(judge(levels(normalMirror + ", " + cacheMirror), "1", {4},
                    plugins::creationrules::Layouts::AS_LISTED, "TIDEWELL"),
              Refusal::NONE);
}

// The counts of one span a migration weighs are those the rule takes, count
// by count: an even-only level, a spanned one read by its distribution, one
// not configurable, the cache's kind alone, and a level not listed.
TEST(CreationRules, TheCountsOfOneSpanAreThoseTheRuleTakes)
{
    const std::string evenOnly = R"({"raidLevel": "10", "minDisks": 4, "maxDisks": 12, "isConfigurable": true,
        "isSpanned": false, "isPhysicalDeviceCountEvenOnly": true})";
    const std::string spanned = R"({"raidLevel": "50", "isConfigurable": true, "isSpanned": true,
        "physicalDeviceDistribution": [{"count": 6, "possibleSpanCount": [1, 2]},
                                       {"count": 8, "possibleSpanCount": [2]},
                                       {"count": 9, "possibleSpanCount": [1, 3]}]})";
    const json::Array listed = levels(evenOnly + ", " + spanned + ", " + entry("5", "NORMAL", false, 3, 8) + ", " +
                                      entry("6", "TIDEWELL", true, 4, 8) + ", " + entry("1", nullptr, true, 2, 2));
    for (const char* level : {"10", "50", "5", "6", "1", "0"}) {
        const std::vector<bool> taken = plugins::creationrules::oneSpanCounts(listed, level, 14);
        ASSERT_EQ(taken.size(), 15u) << level;
        for (unsigned n = 0; n <= 14; ++n)
            EXPECT_EQ(taken[n], judge(listed, level, {n}) == Refusal::NONE) << "RAID " << level << " of " << n;
    }
    const std::vector<bool> mirror = plugins::creationrules::oneSpanCounts(listed, "1", 3);
    EXPECT_EQ(mirror, (std::vector<bool>{false, false, true, false}));
}

}  // namespace

namespace {

namespace cr = plugins::creationrules;

json::Object serviceAnswer(const std::string& properties)
{
    json::Object answer;
    json::Reader::Read(answer, R"({"value": {"properties": )" + properties + "}}");
    return answer;
}

// A service of two drive classes (hard disks 1 and 2, solid-state drives
// 3 and 4), a mirror on either, and settings of its own for each class.
const std::string CLASSED = R"({
  "raidLevels": [{"raidId": 2, "raidLevel": "1", "type": "NORMAL"}],
  "diskGroups": [
    {"groupId": 1, "physicalDevices": [{"properties": {"displayId": "1"}}, {"properties": {"displayId": "2"}}]},
    {"groupId": 9, "physicalDevices": [{"properties": {"displayId": "3"}}, {"properties": {"displayId": "4"}}]}],
  "allowedConfiguration": [{"raidId": 2, "groupId": 1, "settingId": 1}, {"raidId": 2, "groupId": 9, "settingId": 600}],
  "settings": [
    {"settingId": 600, "writePolicy": {"default": "WRITE-THRU", "allowed": ["WRITE-THRU"]},
     "stripeSize": {"default": {"value": 64, "unit": "KiB"}, "allowed": [{"value": 64, "unit": "KiB"}]}},
    {"settingId": 1, "writePolicy": {"default": "WRITE-BACK", "allowed": ["WRITE-THRU", "WRITE-BACK"]},
     "readPolicy": {"default": "READ-AHEAD"},
     "stripeSize": {"default": {"value": 256, "unit": "KiB"},
                    "allowed": [{"value": 64, "unit": "KiB"}, {"value": 256, "unit": "KiB"}]}}]})";

TEST(CreationRules, AVirtualDriveTakesTheSettingsTheServiceNamesForItsDrivesClass)
{
    const json::Object answer = serviceAnswer(CLASSED);
    const struct {
        const char* name;
        std::string level;
        std::vector<std::string> drives;
        double settingId;
    } cases[] = {
        {"the solid-state class", "1", {"3", "4"}, 600},
        {"the hard-disk class", "1", {"2", "1"}, 1},
        {"drives of no one class take the plain settings", "1", {"1", "3"}, 1},
        {"a level the service lists no configuration of", "5", {"3", "4"}, 1},
        {"drives of a group already built", "1", {}, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plugins::answerMembers::number(cr::settingsFor(answer, c.level, c.drives), {"settingId"}), c.settingId)
            << c.name;
    EXPECT_TRUE(cr::settingsFor(serviceAnswer("{}"), "1", {"1"}).Empty());
}

TEST(CreationRules, APolicyOrStripeIsTakenOnlyWhereTheSettingsAllowIt)
{
    const json::Object plain = cr::settingsFor(serviceAnswer(CLASSED), "1", {"1", "2"});
    EXPECT_TRUE(cr::allows(plain, "writePolicy", "WRITE-BACK"));
    EXPECT_FALSE(cr::allows(plain, "writePolicy", "FORCED-WRITE-BACK"));
    // A setting that lists no choice takes its default alone; one the
    // settings lack, nothing.
    EXPECT_TRUE(cr::allows(plain, "readPolicy", "READ-AHEAD"));
    EXPECT_FALSE(cr::allows(plain, "readPolicy", "NO-READ-AHEAD"));
    EXPECT_FALSE(cr::allows(plain, "ioCachePolicy", "DIRECT-IO"));
    EXPECT_EQ(cr::defaultOf(plain, "writePolicy"), "WRITE-BACK");
    EXPECT_EQ(cr::defaultOf(plain, "ioCachePolicy"), "");
    // Stripes as codes: 64 KiB is code 7, 256 KiB code 9.
    EXPECT_EQ(cr::allowedStripes(plain, true), (std::vector<int>{7, 9}));
    EXPECT_EQ(cr::defaultStripe(plain, true), 9);
    const json::Object ssd = cr::settingsFor(serviceAnswer(CLASSED), "1", {"3", "4"});
    EXPECT_EQ(cr::allowedStripes(ssd, true), (std::vector<int>{7}));
    EXPECT_FALSE(cr::allows(ssd, "writePolicy", "WRITE-BACK"));
    // A default the settings do not allow themselves is neither taken nor
    // built.
    json::Object odd;
    json::Reader::Read(odd, R"({"writePolicy": {"default": "WRITE-BACK", "allowed": ["WRITE-THRU"]},
                                "stripeSize": {"default": {"value": 8, "unit": "KiB"}, "allowed": [{"value": 64, "unit": "KiB"}]}})");
    EXPECT_FALSE(cr::allows(odd, "writePolicy", "WRITE-BACK"));
    EXPECT_EQ(cr::defaultOf(odd, "writePolicy"), "");
    EXPECT_EQ(cr::allowedStripes(odd, true), (std::vector<int>{7}));
    EXPECT_EQ(cr::defaultStripe(odd, true), 0);
}

TEST(CreationRules, AStripeAskedIsBuiltOnlyWhereTheSettingsAllowItAndNoneAskedIsTheirDefault)
{
    const json::Object plain = cr::settingsFor(serviceAnswer(CLASSED), "1", {"1", "2"});
    const struct {
        const char* stripe;
        int code;
        const char* refused;
    } cases[] = {
        {"{}", 9, ""},
        {R"({"value": 64, "unit": "KiB"})", 7, ""},
        {R"({"value": 128, "unit": "KiB"})", 0, "stripeSize"},  // a stripe the settings do not list
        {R"({"value": 48, "unit": "KiB"})", 0, "stripeSize"},   // no stripe at all
        {R"({"value": 64})", 0, "stripeSize.unit"},
        {R"({"value": 64, "unit": "kilo"})", 0, "stripeSize.unit"},
        {R"({"value": -64, "unit": "KiB"})", 0, "stripeSize.value"},
        {R"({"value": 65536, "unit": "KiB"})", 0, "stripeSize.value"},
    };
    for (const auto& c : cases) {
        json::Object asked;
        json::Reader::Read(asked, c.stripe);
        const cr::Stripe stripe = cr::stripeAsked(asked, plain, true);
        EXPECT_EQ(stripe.code, c.code) << c.stripe;
        EXPECT_STREQ(stripe.refused == nullptr ? "" : stripe.refused, c.refused) << c.stripe;
    }
    // Settings without a default leave the route's own.
    EXPECT_EQ(cr::stripeAsked(json::Object(), json::Object(), true).code, 0);
}

TEST(CreationRules, NoAdditionPassesALimitTheServiceListsAndWhatIsLeftNeverReadsBelowNothing)
{
    json::Object maxLimit;
    json::Reader::Read(maxLimit, R"({"virtualDrive": 16, "array": 64, "globalHotSpare": 16, "dedicatedHotSpare": 2,
                                     "physicalDevicesPerArray": 32, "spansPerVirtualDrive": 8})");
    cr::Counts held;
    held.virtualDrives = 15;
    held.arrays = 63;
    held.dedicatedSpares = 2;
    const auto adding = [](unsigned vds, unsigned arrays, unsigned dedicated, unsigned width, unsigned spans) {
        cr::Counts c;
        c.virtualDrives = vds;
        c.arrays = arrays;
        c.dedicatedSpares = dedicated;
        c.drivesPerArray = width;
        c.spans = spans;
        return c;
    };
    const struct {
        const char* name;
        cr::Counts added;
        const char* limit;
    } cases[] = {
        {"the last virtual drive and array", adding(1, 1, 0, 32, 8), ""},
        {"a virtual drive past the last", adding(2, 0, 0, 0, 1), "maxLimit.virtualDrive"},
        {"an array past the last", adding(1, 2, 0, 2, 2), "maxLimit.array"},
        {"a dedicated spare where none is left", adding(1, 1, 1, 2, 1), "maxLimit.dedicatedHotSpare"},
        {"an array wider than any", adding(1, 1, 0, 33, 1), "maxLimit.physicalDevicesPerArray"},
        {"more spans than any drive has", adding(1, 1, 0, 2, 9), "maxLimit.spansPerVirtualDrive"},
    };
    for (const auto& c : cases) EXPECT_EQ(cr::passedLimit(maxLimit, held, c.added).limit, c.limit) << c.name;
    EXPECT_EQ(cr::passedLimit(maxLimit, held, adding(2, 0, 0, 0, 1)).why,
              "the controller holds 15 virtual drives of 16 and the request adds 2");

    // A limit the service does not list, or lists as 0, is none.
    json::Object none;
    json::Reader::Read(none, R"({"virtualDrive": 0})");
    EXPECT_FALSE(cr::passedLimit(none, held, adding(5, 5, 5, 40, 9)).passed());

    // A controller holding more than its limit has nothing left, never less.
    held.virtualDrives = 17;
    json::Object configured, configurable;
    cr::writeCounts(maxLimit, held, configured, configurable);
    EXPECT_EQ(plugins::answerMembers::number(configured, {"virtualDrive"}), 17);
    EXPECT_EQ(plugins::answerMembers::number(configurable, {"virtualDrive"}), 0);
    EXPECT_EQ(plugins::answerMembers::number(configurable, {"array"}), 1);
    EXPECT_EQ(plugins::answerMembers::number(configurable, {"globalHotSpare"}), 16);
    EXPECT_EQ(plugins::answerMembers::number(configurable, {"dedicatedHotSpare"}), 0);
    EXPECT_TRUE(cr::passedLimit(maxLimit, held, adding(1, 0, 0, 0, 1)).passed());
}

// The room for like additions stops at the first limit any of them would
// pass, naming it; a widening is held to the drives one array may hold.
TEST(CreationRules, RoomForLikeAdditionsStopsAtTheFirstLimitTheNextWouldPass)
{
    json::Object maxLimit;
    json::Reader::Read(maxLimit, R"({"virtualDrive": 16, "array": 10, "physicalDevicesPerArray": 4,
                                     "virtualDrivePerDriveGroup": 16})");
    cr::Counts held;
    held.virtualDrives = 12;
    held.arrays = 8;
    const cr::Room room = cr::roomFor(maxLimit, held, cr::singleDriveArray(), 5);
    EXPECT_EQ(room.taken, 2u);
    EXPECT_EQ(room.next.limit, "maxLimit.array");
    EXPECT_EQ(room.next.why, "the controller holds 8 arrays of 10 and the request adds 3");
    const cr::Room all = cr::roomFor(maxLimit, held, cr::singleDriveArray(), 2);
    EXPECT_EQ(all.taken, 2u);
    EXPECT_FALSE(all.next.passed());

    EXPECT_EQ(cr::wideningRoom(maxLimit, 3, 5), 1u);
    EXPECT_EQ(cr::wideningRoom(maxLimit, 4, 5), 0u);
    EXPECT_EQ(cr::passedWidening(maxLimit, 3, 2).why, "the request asks 5 drives in one array of 4 at most");
    json::Object none;
    EXPECT_EQ(cr::wideningRoom(none, 3, 5), 5u);

    // A group's virtual drives and a dedicated spare's arrays are widths:
    // what one holds once the addition is built.
    json::Object perGroup;
    json::Reader::Read(perGroup, R"({"virtualDrivePerDriveGroup": 16, "dedicatedHotSpareAssignment": 8})");
    cr::Counts group;
    group.groupVirtualDrives = 17;
    EXPECT_EQ(cr::passedLimit(perGroup, cr::Counts(), group).why,
              "the request asks 17 virtual drives in one drive group of 16 at most");
    EXPECT_FALSE(cr::passedAssignment(perGroup, 8).passed());
    EXPECT_EQ(cr::passedAssignment(perGroup, 9).limit, "maxLimit.dedicatedHotSpareAssignment");
}

}  // namespace
