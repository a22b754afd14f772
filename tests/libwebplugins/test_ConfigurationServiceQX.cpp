// The arithmetic of a QX controller's configuration service: the span
// matrices of the spanned levels, the drive-size order, the split into
// groups of equally sized drives, the size tables of the simple
// configurations, and the sections that read the controller record (RAID
// levels offered, drive classes, settings).

#include "libwebplugins/storage/ConfigurationServiceQX.h"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libctlstore/Records.h"

using plugins::ConfigurationServiceQX;

namespace {

namespace ci = records::qx_ctrl_info;

// Reads the array in order, taking each element as a number. An empty array gives an empty vector,
// which the case below the first drive count relies on.
std::vector<double> numbers(const json::Array& a)
{
    std::vector<double> out;
    for (const json::UnknownElement& e : a) out.push_back(static_cast<const json::Number&>(e).Value());
    return out;
}
// Each element is converted to an array in its own right and handed to numbers(), so the outer
// order is kept and entry i can be compared with the i-th drive count.
std::vector<std::vector<double>> lists(const json::Array& a)
{
    std::vector<std::vector<double>> out;
    for (const json::UnknownElement& e : a) out.push_back(numbers(e));
    return out;
}
// The reference points into the array passed in, so that array must outlive every use of the
// result. The index is not checked here, which is why the tests assert a size before they walk an
// array.
const json::Object& objectAt(const json::Array& a, std::size_t i) { return a[i]; }
double number(const json::Object& o, const char* name) { return static_cast<const json::Number&>(o[name]).Value(); }
std::string text(const json::Object& o, const char* name) { return static_cast<const json::String&>(o[name]).Value(); }
bool flag(const json::Object& o, const char* name) { return static_cast<const json::Boolean&>(o[name]).Value(); }

// Builds a drive as the service reads it: free, usable, not foreign and unprotected, unless a test
// overwrites a property. The size is given in 512-byte blocks whatever blockSize says, so the two
// can be varied independently.
json::Object drive(double blocks, const std::string& interface = "SAS", const std::string& media = "ROTATIONAL",
                   double blockSize = 512)
{
    json::Object d;
    // p refers into d, so the writes below land in the object that is returned.
    json::Object& p = d["properties"];
    p["state"] = "UNCONFIGURED-GOOD";
    p["isUsable"] = true;
    p["isForeign"] = false;
    p["protection"] = "NONE";
    p["type"]["interface"] = interface;
    p["type"]["media"] = media;
    p["emulation"]["blockSize"] = blockSize;
    p["size"]["coerced"]["512blocks"] = blocks;
    return d;
}

TEST(ConfigurationServiceQXSpans, EachLevelListsTheDriveCountsItsSpansCanBeBuiltFrom)
{
    typedef std::vector<std::vector<double>> Depths;
    const struct {
        const char* name;
        // The pointer fits functions taking a maximum and an output object. The RAID 60 function
        // takes a third argument and therefore cannot stand in this table; it is called separately
        // after the loop.
        void (*populate)(std::uint16_t, json::Object&);
        std::uint16_t maximum;
        // The two lists run in parallel: depths[i] holds the span counts possible with counts[i]
        // drives. For RAID 50, 12 drives split into 2 spans of 6, 3 of 4 or 4 of 3, giving {2, 3,
        // 4}, while 11 and 13 are prime and are left out. For RAID 10, 6 drives give {3} alone,
        // because 2 spans of 3 would be odd.
        std::vector<double> counts;
        Depths depths;
    } cases[] = {
        {"RAID 50, 7 an odd prime", &ConfigurationServiceQX::populateRaid50Matrix, 8, {6, 8}, {{2}, {2}}},
        {"RAID 50 to 16",
         &ConfigurationServiceQX::populateRaid50Matrix,
         16,
         {6, 8, 9, 10, 12, 14, 15, 16},
         {{2}, {2}, {3}, {2}, {2, 3, 4}, {2}, {3, 5}, {2, 4}}},
        {"RAID 10, even spans", &ConfigurationServiceQX::populateRaid10Matrix, 8, {4, 6, 8}, {{2}, {3}, {2, 4}}},
        {"RAID 00", &ConfigurationServiceQX::populateRaid00Matrix, 4, {2, 3, 4}, {{2}, {3}, {2, 4}}},
        {"RAID 1E0", &ConfigurationServiceQX::populateRaid1E0Matrix, 16, {8, 12, 16}, {{2}, {2, 3}, {2, 4}}},
        {"below the first count", &ConfigurationServiceQX::populateRaid50Matrix, 5, {}, {}},
    };
    for (const auto& c : cases) {
        json::Object matrix;
        // A fresh matrix per case keeps one level's lists from mixing with the next one's.
        c.populate(c.maximum, matrix);
        EXPECT_EQ(numbers(matrix["allowedPDCount"]), c.counts) << c.name;
        EXPECT_EQ(lists(matrix["spanDepthPerPDCount"]), c.depths) << c.name;
    }

    json::Object raid60;
    // With 4 as the third argument no span has fewer than four drives. So 9 drives (3 spans of 3)
    // are missing, 12 drives list 2 and 3 spans but not 4, and 15 drives list 3 spans of 5 but not
    // 5 of 3.
    ConfigurationServiceQX::populateRaid60Matrix(16, raid60, 4);
    EXPECT_EQ(numbers(raid60["allowedPDCount"]), (std::vector<double>{8, 10, 12, 14, 15, 16}));
    EXPECT_EQ(lists(raid60["spanDepthPerPDCount"]), (Depths{{2}, {2}, {2, 3}, {2}, {3}, {2, 4}}));

    // No span holds more than 32 drives.
    json::Object wide;
    // Asking for 300 drives goes past what spans can hold. The list ends at 256, which is 8 spans
    // of 32; before it come 248 (8 of 31) and 240 (8 of 30).
    ConfigurationServiceQX::populateRaid50Matrix(300, wide);
    const std::vector<double> counts = numbers(wide["allowedPDCount"]);
    // The next check steps back three places from the end, which would leave the vector if it held
    // fewer, so the test has to stop here in that case.
    ASSERT_GE(counts.size(), 3u);
    EXPECT_EQ(std::vector<double>(counts.end() - 3, counts.end()), (std::vector<double>{240, 248, 256}));
    EXPECT_EQ(lists(wide["spanDepthPerPDCount"]).back(), (std::vector<double>{8}));

    json::Array wrapped;
    // The lambda is called at once and returns the address of its matrix. The matrix is static
    // because a plain local would be gone before wrapSpanMatrix reads it.
    ConfigurationServiceQX::wrapSpanMatrix(*[&] {
        static json::Object m;
        ConfigurationServiceQX::populateRaid50Matrix(8, m);
        return &m;
    }(), wrapped);
    // Wrapping turns the two parallel lists into one array of objects, each pairing a drive count
    // with its span counts: 6 with {2}, then 8 with {2}.
    ASSERT_EQ(wrapped.Size(), 2u);
    EXPECT_EQ(number(objectAt(wrapped, 1), "count"), 8);
    EXPECT_EQ(numbers(objectAt(wrapped, 1)["possibleSpanCount"]), (std::vector<double>{2}));
}

TEST(ConfigurationServiceQXSizes, DrivesOrderLargestFirstAndSplitWithinATenthOfTheGroupsLargest)
{
    const ConfigurationServiceQX::greater_than_key larger;
    EXPECT_TRUE(larger(drive(4096), drive(2048)));
    // Fractions are dropped before comparing: both sizes become 1000, and equal sizes must compare
    // false in either order for a sort to be valid.
    EXPECT_FALSE(larger(drive(1000.9), drive(1000.2)));
    EXPECT_TRUE(larger(drive(-1), drive(4096)));  // -1 reads as the largest 64-bit size

    const struct {
        // The sizes go in unsorted and the groups come out largest first. A drive exactly a tenth
        // smaller already starts a new group: with 1000 in front, 950 stays and 900 does not. In
        // the second case 850 is within a tenth of 920 but not of 1000, so it is split off.
        std::vector<double> sizes;
        std::vector<std::vector<double>> groups;
    } cases[] = {
        {{850, 1000, 900, 950}, {{1000, 950}, {900, 850}}},
        // Measured against the group's first drive, not the one before.
        {{1000, 920, 850}, {{1000, 920}, {850}}},
    };
    for (const auto& c : cases) {
        json::Array classes;
        json::Object group;
        json::Array drives;
        for (const double s : c.sizes) drives.Insert(drive(s));
        // The sub-groups take neither this id nor this name: they are numbered from 10 and called
        // "UNKNOWN".
        group["groupId"] = 1;
        group["groupName"] = "HDD-SAS-512B";
        group["physicalDevices"] = drives;
        classes.Insert(group);
        // The same class goes in twice to show that numbering runs on across classes. With two
        // groups per class the first class yields ids 10 and 11, and the second starts at 12.
        classes.Insert(group);
        json::Array sub;
        ConfigurationServiceQX::createSubDiskgroups(classes, sub);
        // The loop below indexes up to the number of expected groups, and the check after it reads
        // the first group of the second class, so a shorter result has to end the test here.
        ASSERT_EQ(sub.Size(), 2 * c.groups.size());
        for (std::size_t i = 0; i < c.groups.size(); ++i) {
            const json::Object& g = objectAt(sub, i);
            EXPECT_EQ(number(g, "groupId"), 10 + i);
            EXPECT_EQ(text(g, "groupName"), "UNKNOWN");
            std::vector<double> sizes;
            for (const json::UnknownElement& d : static_cast<const json::Array&>(g["physicalDevices"]))
                sizes.push_back(static_cast<const json::Number&>(
                                    static_cast<const json::Object&>(d)["properties"]["size"]["coerced"]["512blocks"])
                                    .Value());
            EXPECT_EQ(sizes, c.groups[i]);
        }
        // The first group of the second class continues the count instead of starting again at 10.
        EXPECT_EQ(number(objectAt(sub, c.groups.size()), "groupId"), 10 + c.groups.size());
    }
}

// The counterpart of numbers() for arrays of booleans, used for the spare lists that run alongside
// the drive counts.
std::vector<bool> flags(const json::Array& a)
{
    std::vector<bool> out;
    for (const json::UnknownElement& e : a) out.push_back(static_cast<const json::Boolean&>(e).Value());
    return out;
}

TEST(ConfigurationServiceQXSizes, SizeTablesListDriveCountsSizesAndSparesPerVirtualDriveCount)
{
    const double s = 2097152;  // 1 GB in 512-byte blocks
    json::Array raid5;
    // Seven drives of 1 GB, at least three per group, one drive's worth of parity. One virtual
    // drive can take 3 to 7 drives, and n drives hold n - 1 GB, so the sizes run from 2 to 6.
    ConfigurationServiceQX::populateAllowedVdPdSizePerSubDiskGroup(7, s, raid5, 3, 1, false, 10);
    ASSERT_EQ(raid5.Size(), 2u);
    const json::Object& one = objectAt(raid5, 0);
    EXPECT_EQ(number(one, "virtualDriveCount"), 1);
    EXPECT_EQ(numbers(one["physicalDevicePerDriveGroup"]), (std::vector<double>{3, 4, 5, 6, 7}));
    // A spare needs a drive left over: groups of 3 to 6 leave at least one of the seven, a group
    // of 7 leaves none.
    EXPECT_EQ(flags(one["isSpareAllowed"]), (std::vector<bool>{true, true, true, true, false}));
    EXPECT_EQ(number(objectAt(one["possibleSize"], 0), "value"), 2);
    EXPECT_EQ(number(objectAt(one["possibleSize"], 4), "value"), 6);
    EXPECT_EQ(text(objectAt(one["possibleSize"], 0), "unit"), "GB");
    const json::Object& two = objectAt(raid5, 1);
    // Two virtual drives need two groups. Two of 3 use six of the seven drives and two of 4 would
    // need eight, so 3 is the sole choice. The one drive left over is not enough for a spare to be
    // offered here.
    EXPECT_EQ(numbers(two["physicalDevicePerDriveGroup"]), (std::vector<double>{3}));
    EXPECT_EQ(flags(two["isSpareAllowed"]), (std::vector<bool>{false}));

    json::Array raid0;
    // Without parity a spare has nothing to rebuild from, so none may be offered even where one of
    // the three drives stays unused.
    ConfigurationServiceQX::populateAllowedVdPdSizePerSubDiskGroup(3, s, raid0, 1, 0, false, 10);
    for (const json::UnknownElement& o : raid0)
        for (const bool spare : flags(static_cast<const json::Object&>(o)["isSpareAllowed"])) EXPECT_FALSE(spare);

    json::Array raid1;
    // Mirrored groups grow in twos, so five drives allow groups of 2 and 4, and 4 drives hold 2
    // GB. Two groups of 2 also fit, and here the single drive left over does allow a spare, unlike
    // in the RAID 5 table above. Three groups would need six drives.
    ConfigurationServiceQX::populateAllowedVdPdSizePerSubDiskGroupRaid1X(5, s, raid1, 2, true, true, false, 10);
    ASSERT_EQ(raid1.Size(), 2u);
    EXPECT_EQ(numbers(objectAt(raid1, 0)["physicalDevicePerDriveGroup"]), (std::vector<double>{2, 4}));
    EXPECT_EQ(flags(objectAt(raid1, 0)["isSpareAllowed"]), (std::vector<bool>{true, true}));
    EXPECT_EQ(number(objectAt(objectAt(raid1, 0)["possibleSize"], 1), "value"), 2);
    EXPECT_EQ(numbers(objectAt(raid1, 1)["physicalDevicePerDriveGroup"]), (std::vector<double>{2}));
    EXPECT_EQ(flags(objectAt(raid1, 1)["isSpareAllowed"]), (std::vector<bool>{true}));

    json::Array swr;
    // The same call with the seventh argument set: the drive counts are not at issue, but a spare
    // is refused for both of them.
    ConfigurationServiceQX::populateAllowedVdPdSizePerSubDiskGroupRaid1X(5, s, swr, 2, true, true, true, 10);
    EXPECT_EQ(flags(objectAt(swr, 0)["isSpareAllowed"]), (std::vector<bool>{false, false}));

    // A minimum below the level's parity offers no group without data.
    json::Array raid6;
    // The minimum of 1 is raised to 3, one more than the two parity drives, and that group holds 1
    // GB. A second group would need six of the four drives, so there is a single entry.
    ConfigurationServiceQX::populateAllowedVdPdSizePerSubDiskGroup(4, s, raid6, 1, 2, false, 10);
    ASSERT_EQ(raid6.Size(), 1u);
    EXPECT_EQ(numbers(objectAt(raid6, 0)["physicalDevicePerDriveGroup"]), (std::vector<double>{3, 4}));
    EXPECT_EQ(number(objectAt(objectAt(raid6, 0)["possibleSize"], 0), "value"), 1);

    // No headroom, or a limit word without its minimum: nothing to offer.
    json::Array none;
    // All three calls add to the same array, so the one size check afterwards covers each of them.
    ConfigurationServiceQX::populateAllowedVdPdSizePerSubDiskGroup(7, s, none, 3, 1, false, 0);
    ConfigurationServiceQX::populateAllowedVdPdSizePerSubDiskGroup(7, s, none, 0, 1, false, 10);
    ConfigurationServiceQX::populateAllowedVdPdSizePerSubDiskGroupRaid1X(7, s, none, 0, true, true, false, 10);
    EXPECT_EQ(none.Size(), 0u);
}

// A controller record with the given RAID-level bytes and limit words.
_QX_CTRL_INFO controller(unsigned levels, unsigned levels2)
{
    // Everything not set below stays zero, so a test switches on just the fields it is about.
    _QX_CTRL_INFO info = {};
    records::put(&info, ci::raidLevels, levels);
    records::put(&info, ci::raidLevels2, levels2);
    // Each word keeps the fewest drives in its low four bits and the most drives above them. The
    // shift binds tighter than the or: 3 | 32 << 4 is 512 + 3 = 515, meaning 3 to 32 drives. The
    // order of the words is the one listed in distinctLimits().
    const unsigned words[] = {1 | 32 << 4, 2 | 2 << 4, 3 | 32 << 4, 3 | 30 << 4, 4 | 32 << 4,
                              4 | 16 << 4, 6 | 32 << 4, 8 | 32 << 4, 2 | 10 << 4, 2 | 24 << 4};
    for (unsigned i = 0; i < 10; ++i) records::put(&info, ci::raidLevelDrives.at(i, records::u16(0, "drives")), words[i]);
    records::put(&info, ci::maxSpans, 8);
    records::put(&info, ci::maxPds, 240);
    return info;
}

// Wraps the drives in the "values" array that the service reads. With no drives the array is still
// there, just empty.
json::Object answerOf(std::initializer_list<json::Object> drives)
{
    json::Object answer;
    json::Array values;
    for (const json::Object& d : drives) values.Insert(d);
    answer["values"] = values;
    return answer;
}

TEST(ConfigurationServiceQXLevels, TheRaidBitsOfferTheirLevelsWithTheLimitWordsTheyRead)
{
    const _QX_MFC_DEFAULTS defaults = {};
    const struct {
        const char* name;
        unsigned levels, levels2;
        std::vector<double> ids;
    } cases[] = {
        {"no bit set: RAID 00 and cache RAID 0", 0, 0, {6, 20}},
        {"both forbidden", 0, 0x12, {}},
        {"everything", 0xFF, 0xE0, {0, 2, 3, 4, 5, 6, 7, 8, 9, 20, 21, 22, 23}},
    };
    for (const auto& c : cases) {
        const _QX_CTRL_INFO info = controller(c.levels, c.levels2);
        ConfigurationServiceQX service(info, defaults);
        json::Object configurable, configured;
        json::Array levels;
        service.offerRaidLevels(answerOf({}), configurable, configured, levels);
        std::vector<double> ids;
        for (const json::UnknownElement& l : levels) ids.push_back(number(l, "raidId"));
        EXPECT_EQ(ids, c.ids) << c.name;
    }

    // Eight free drives: RAID 50 spans of 6 and 8; RAID 00 twice the RAID 0
    // minimum; RAID 1 up to the 1E qualifier-0 word when its bit says so;
    // RAID 10 from its own minimum to the 1E0 word; cache RAID 1 to the 1E word.
    const _QX_CTRL_INFO info = controller(0xFF, 0xE4);
    ConfigurationServiceQX service(info, defaults);
    json::Object configurable, configured;
    json::Array levels;
    // Two drives that are not free: the plain online one counts as configured, while the one
    // exposed as "EPD" counts neither as configured nor as configurable. Ten drives go in, and 8
    // and 1 are reported.
    json::Object online = drive(100);
    online["properties"]["state"] = "ONLINE";
    json::Object enhanced = online;
    enhanced["properties"]["exposedAs"] = "EPD";
    service.offerRaidLevels(answerOf({drive(1), drive(1), drive(1), drive(1), drive(1), drive(1), drive(1), drive(1),
                                      online, enhanced}),
                            configurable, configured, levels);
    EXPECT_EQ(number(configurable, "physicalDevices"), 8);
    EXPECT_EQ(number(configured, "physicalDevices"), 1);
    // Looks a level up by its id, since its position depends on which levels are offered. The
    // empty object for a missing level is static because the lambda returns a reference.
    const auto level = [&](double id) -> const json::Object& {
        for (const json::UnknownElement& l : levels)
            if (number(l, "raidId") == id) return l;
        static const json::Object NONE;
        return NONE;
    };
    // From the ninth word, 2 | 10 << 4; the RAID 1 word itself would give 2.
    EXPECT_EQ(number(level(2), "maxDisks"), 10);
    EXPECT_EQ(number(level(6), "minDisks"), 2);
    // Eight spans of 32 drives would be 256, so the controller's limit of 240 drives decides.
    EXPECT_EQ(number(level(6), "maxDisks"), 240);
    EXPECT_EQ(number(level(7), "minDisks"), 4);
    // The minimum of 4 comes from the sixth word and the maximum of 24 from the tenth, whose own
    // minimum is 2.
    EXPECT_EQ(number(level(7), "maxDisks"), 24);
    EXPECT_EQ(number(level(21), "maxDisks"), 30);
    EXPECT_TRUE(flag(level(5), "isPhysicalDeviceCountEvenOnly"));
    // The distribution stops at the eight free drives although the level's limit word allows 32.
    const json::Array& raid50 = level(8)["physicalDeviceDistribution"];
    ASSERT_EQ(raid50.Size(), 2u);
    EXPECT_EQ(number(objectAt(raid50, 0), "count"), 6);
    EXPECT_EQ(number(objectAt(raid50, 1), "count"), 8);
    EXPECT_EQ(text(level(23), "type"), "TIDEWELL");
}

// A controller record whose ten limit words differ in both their fewest
// and their most drives, so that a level reading another word shows.
_QX_CTRL_INFO distinctLimits(unsigned levels2)
{
    _QX_CTRL_INFO info = controller(0xFF, levels2);
    // R0, R1, R5, R1E, R6, R10, R50, R60, R1E qualifier 0, R1E0 qualifier 0
    const unsigned fewest[] = {1, 2, 3, 5, 4, 6, 7, 8, 9, 10};
    // Word i allows at most 20 + i drives, so a wrong maximum names the word it was read from. The
    // fewest counts go up to 10 and fit the four bits they have. For i = 3 the word is 5 | 23 << 4
    // = 373, or 5 to 23 drives.
    for (unsigned i = 0; i < 10; ++i)
        records::put(&info, ci::raidLevelDrives.at(i, records::u16(0, "drives")), fewest[i] | (20 + i) << 4);
    // Set below 8 spans of 20 = 160 drives, so that the expected 100 for RAID 00 can come from
    // nothing but this limit.
    records::put(&info, ci::maxPds, 100);
    return info;
}

TEST(ConfigurationServiceQXLevels, EachLevelTakesItsDriveCountsFromItsOwnLimitWords)
{
    const _QX_MFC_DEFAULTS defaults = {};
    const struct {
        double raidId;
        double minimum, maximum;
    } expected[] = {
        {0, 1, 20}, {2, 2, 21}, {3, 3, 22},  {4, 4, 24},  {5, 5, 23},  {6, 2, 100}, {7, 6, 29},
        {8, 7, 26}, {9, 8, 27}, {20, 1, 20}, {21, 2, 23}, {22, 5, 23}, {23, 3, 22},
    };
    // Bit 2 of the second byte lets RAID 1 grow to the 1E qualifier-0 word;
    // RAID 00 is at most its spans of RAID 0, bounded by the drive limit.
    for (const unsigned levels2 : {0xE0u, 0xE4u}) {
        const _QX_CTRL_INFO info = distinctLimits(levels2);  // the service keeps a reference
        ConfigurationServiceQX service(info, defaults);
        json::Object configurable, configured;
        json::Array levels;
        service.offerRaidLevels(answerOf({}), configurable, configured, levels);
        // The loop uses the position in levels as an index into expected, so both must have the
        // same length and order.
        ASSERT_EQ(levels.Size(), sizeof expected / sizeof expected[0]) << levels2;
        for (std::size_t i = 0; i < levels.Size(); ++i) {
            const json::Object& level = objectAt(levels, i);
            const auto& e = expected[i];
            EXPECT_EQ(number(level, "raidId"), e.raidId) << levels2;
            EXPECT_EQ(number(level, "minDisks"), e.minimum) << e.raidId << " " << levels2;
            // RAID 1 is the one level that differs between the two rounds: 21 from its own word,
            // or 28 from the ninth word once bit 2 is set.
            EXPECT_EQ(number(level, "maxDisks"), e.raidId == 2 && levels2 == 0xE4u ? 28 : e.maximum)
                << e.raidId << " " << levels2;
        }
    }
}

TEST(ConfigurationServiceQXLevels, SimpleConfigurationsSizeEachLevelByItsOwnWordsAndParity)
{
    const _QX_MFC_DEFAULTS defaults = {};
    _QX_CTRL_INFO info = distinctLimits(0xE0);
    // One array and one virtual drive per array: each level is then expected to have a single
    // option, where thirty drives could otherwise be divided into several groups.
    records::put(&info, ci::maxArrays, 1);
    records::put(&info, ci::maxLdsPerArray, 1);
    const double gb = 2097152;  // 1 GB in 512-byte blocks
    std::vector<json::Object> drives(30, drive(gb));
    ConfigurationServiceQX service(info, defaults);
    json::Object configurable, configured;
    json::Array levels;
    // The level list made here is the input of allowConfigurations() below, so this call has to
    // come first. It needs no drives, because the limits come from the controller record.
    service.offerRaidLevels(answerOf({}), configurable, configured, levels);
    json::Array members;
    for (const json::Object& d : drives) members.Insert(d);
    json::Object group;
    group["groupId"] = 2;
    group["groupName"] = "HDD-SAS-512B";
    group["physicalDevices"] = members;
    json::Array classes, allowed, simple;
    classes.Insert(group);
    service.allowConfigurations(levels, 0, 0, classes, allowed, simple);

    // Thirty equal drives, one virtual drive: each level from its fewest to
    // its most drives (RAID 1 to the 1E word, even counts only), sized by
    // the drives that do not hold parity or mirror copies.
    const struct {
        double raidId;
        double first, last, step;
        double firstSize, lastSize;
    } cases[] = {
        {0, 1, 20, 1, 1, 20},
        {2, 2, 22, 2, 1, 11},
        {3, 3, 22, 1, 2, 21},
        {4, 4, 24, 1, 2, 22},
    };
    ASSERT_EQ(simple.Size(), sizeof cases / sizeof cases[0]);
    for (std::size_t i = 0; i < simple.Size(); ++i) {
        const json::Object& entry = objectAt(simple, i);
        const auto& c = cases[i];
        EXPECT_EQ(number(entry, "raidId"), c.raidId);
        // Thirty equal drives form one sub-group, and the entries refer to its id, 10, rather than
        // to the class id 2 they came from.
        EXPECT_EQ(number(entry, "groupId"), 10);
        const json::Array& options = entry["options"];
        ASSERT_EQ(options.Size(), 1u) << c.raidId;
        const json::Object& option = objectAt(options, 0);
        std::vector<double> counts;
        // The doubles hold whole numbers, so the steps are exact and the last count is reached.
        for (double n = c.first; n <= c.last; n += c.step) counts.push_back(n);
        EXPECT_EQ(numbers(option["physicalDevicePerDriveGroup"]), counts) << c.raidId;
        const json::Array& sizes = option["possibleSize"];
        // Sizes run parallel to the drive counts, so the first and last size belong to the fewest
        // and the most drives.
        ASSERT_EQ(sizes.Size(), counts.size()) << c.raidId;
        EXPECT_EQ(number(objectAt(sizes, 0), "value"), c.firstSize) << c.raidId;
        EXPECT_EQ(number(objectAt(sizes, sizes.Size() - 1), "value"), c.lastSize) << c.raidId;
    }
}

std::vector<std::string> classNames(const json::Array& classes)
{
    std::vector<std::string> out;
    for (const json::UnknownElement& c : classes) out.push_back(text(c, "groupName"));
    return out;
}

TEST(ConfigurationServiceQXClasses, TheMixingPolicyChoosesTheClassesAndEachDriveJoinsEveryOneItQualifiesFor)
{
    const _QX_MFC_DEFAULTS defaults = {};
    // The counts fit fourteen classes for each pair of media and interface: 4 x 14 = 56, or 14 + 2
    // x 14 = 42 when SSDs alone are split by interface. Without protection information it is 4 x
    // 12 = 48, and with types mixed 4 x 10 = 40.
    const struct {
        const char* name;
        unsigned grouping, typeMix, pi;
        std::size_t count;
        const char* first;
        const char* last;
    } cases[] = {
        {"fully mixed", 0x48, 0, 1, 18, "4KB", "PI-512B"},
        {"fully mixed, types mixed", 0x48, 1, 1, 10, "4KB", "PI-512B"},
        {"by interface", 0x40, 0, 1, 28, "SAS-FDE-OPAL-4KB", "SATA-PI-512B"},
        {"by media", 0x28, 0, 1, 28, "HDD-4KB", "SSD-PI-512B"},
        {"by media, SSD by interface", 0x08, 0, 1, 42, "HDD-4KB", "SSD-SATA-PI-512B"},
        {"by media and interface", 0x20, 0, 1, 56, "HDD-SAS-4KB", "SSD-SATA-PI-512B"},
        {"by media and interface, types mixed", 0x00, 1, 1, 40, "HDD-SAS-4KB", "SSD-SATA-PI-512B"},
        {"by media and interface, no PI", 0x00, 0, 0, 48, "HDD-SAS-4KB", "SSD-SATA-UNMAP-FDE-OPAL-512B"},
    };
    for (const auto& c : cases) {
        _QX_CTRL_INFO info = controller(0, 0);
        records::put(&info, ci::pdGrouping, c.grouping);
        records::put(&info, ci::supportFDETypeMix, c.typeMix);
        records::put(&info, ci::protectionEnabled, c.pi);
        ConfigurationServiceQX service(info, defaults);
        json::Object a, b;
        json::Array levels, classes;
        // No drives are given, yet the classes are still listed: which ones exist depends on the
        // controller record, not on the drives present.
        service.offerRaidLevels(answerOf({}), a, b, levels);
        service.addSasSataClasses(classes);
        const std::vector<std::string> names = classNames(classes);
        // Must stop the test on a wrong count, because front() and back() need a list that is not
        // empty.
        ASSERT_EQ(names.size(), c.count) << c.name;
        EXPECT_EQ(names.front(), c.first) << c.name;
        EXPECT_EQ(names.back(), c.last) << c.name;
    }

    // An OPAL SSD with unmap and protection information on an FDE-ready
    // controller that keeps types apart; a 520-byte and an NVMe drive join
    // no class.
    _QX_CTRL_INFO info = controller(0, 0);
    records::put(&info, ci::keyAssigned, 1);
    records::put(&info, ci::protectionEnabled, 1);
    json::Object opal = drive(100, "SAS", "SSD");
    opal["properties"]["type"]["isSecurityCapable"] = true;
    opal["properties"]["security"]["isSupported"] = true;
    opal["properties"]["security"]["type"] = "OPAL";
    opal["properties"]["unmapCapableForLDs"] = true;
    opal["properties"]["protection"] = "TYPE2";
    ConfigurationServiceQX service(info, defaults);
    json::Object a, b;
    json::Array levels, classes;
    // addSasSataClasses() is not passed any drives. It sorts those the service took from this
    // call, so the order of the two calls matters.
    service.offerRaidLevels(answerOf({opal, drive(100, "SAS", "ROTATIONAL", 520), drive(100, "NVMe", "SSD")}), a, b,
                            levels);
    service.addSasSataClasses(classes);
    // Classes nobody joined are skipped, and name and id are joined into one string so that both
    // are compared at once. The cast to int keeps decimals out of the text.
    std::vector<std::string> joined;
    for (const json::UnknownElement& c : classes)
        if (static_cast<const json::Array&>(static_cast<const json::Object&>(c)["physicalDevices"]).Size() != 0)
            joined.push_back(text(c, "groupName") + " " + std::to_string(int(number(c, "groupId"))));
    // One drive is in five classes at the same time: the plain one, one for each of its features,
    // and one for unmap together with FDE.
    EXPECT_EQ(joined, (std::vector<std::string>{"SSD-SAS-512B 6", "SSD-SAS-UNMAP-512B 603", "SSD-SAS-FDE-OPAL-512B 602",
                                                "SSD-SAS-UNMAP-FDE-OPAL-512B 613", "SSD-SAS-PI-512B 605"}));

    // The same drive as NVMe: its own classes, and the SSD-cache classes.
    json::Object nvme = opal;
    nvme["properties"]["type"]["interface"] = "NVMe";
    nvme["properties"]["emulation"]["blockSize"] = 4096;
    records::put(&info, ci::maxTidewellSize, 512);
    ConfigurationServiceQX nvmeService(info, defaults);
    json::Array nvmeClasses;
    // Here the drives are passed directly, so no call to offerRaidLevels() is needed first. The
    // SSCD classes appear for SAS and SATA although the sole drive given is NVMe.
    nvmeService.addNvmeAndCacheClasses(answerOf({nvme}), nvmeClasses);
    EXPECT_EQ(classNames(nvmeClasses),
              (std::vector<std::string>{"NVMe-4KB", "NVMe-4KB-FDE-OPAL", "NVMe-4KB-UNMAP-FDE-OPAL", "NVMe-4KB-PI",
                                        "NVMe-4KB-UNMAP", "SSCD-SAS-4KB", "SSCD-SAS-512B", "SSCD-SATA-4KB",
                                        "SSCD-SATA-512B"}));
}

// Keeps the order of the list, which the tests compare along with the ids themselves.
std::vector<double> settingIds(const json::Array& settings)
{
    std::vector<double> out;
    for (const json::UnknownElement& s : settings) out.push_back(number(s, "settingId"));
    return out;
}

TEST(ConfigurationServiceQXSettings, TheControllerBitsChooseTheSettingsObjectsAndTheirAllowedValues)
{
    // Not const, unlike in the other tests, because the last part sets a default in it.
    _QX_MFC_DEFAULTS defaults = {};
    _QX_CTRL_INFO info = controller(0, 0);
    // The field works against its name: 1 leaves out setting 103, and 0 lets it in further down.
    records::put(&info, ci::enableScsiUnmap, 1);  // unmap switched off on the controller
    json::Array few;
    ConfigurationServiceQX(info, defaults).offerSettings(few);
    EXPECT_EQ(settingIds(few), (std::vector<double>{1, 105, 2, 3}));

    records::put(&info, ci::enableScsiUnmap, 0);
    records::put(&info, ci::keyAssigned, 1);
    records::put(&info, ci::protectionEnabled, 1);
    // The stripe limits are exponents over 512-byte blocks: 2^7 blocks are 64 KB and 2^11 blocks
    // are 1 MB, which makes five sizes from 7 to 11.
    records::put(&info, ci::stripeSizeMin, 7);
    records::put(&info, ci::stripeSizeMax, 11);
    records::put(&info, ci::supportSsdCacheWriteBack, 1);
    json::Array all;
    ConfigurationServiceQX(info, defaults).offerSettings(all);
    // The positions read below rest on this order: index 1 is setting 103, 2 is 104, 3 is 101, 6
    // is setting 2 and 7 is setting 3.
    ASSERT_EQ(settingIds(all), (std::vector<double>{1, 103, 104, 101, 106, 105, 2, 3}));

    const json::Object& plain = objectAt(all, 0);
    const json::Array& stripes = plain["stripeSize"]["allowed"];
    ASSERT_EQ(stripes.Size(), 5u);
    EXPECT_EQ(number(objectAt(stripes, 0), "value"), 64);
    EXPECT_EQ(number(objectAt(stripes, 4), "value"), 1);
    EXPECT_EQ(text(objectAt(stripes, 4), "unit"), "MB");
    // No cache memory: no cached I/O and no read-ahead but in setting 3.
    EXPECT_EQ(static_cast<const json::Array&>(plain["ioCachePolicy"]["allowed"]).Size(), 1u);
    EXPECT_EQ(static_cast<const json::Array&>(plain["readPolicy"]["allowed"]).Size(), 1u);
    EXPECT_EQ(static_cast<const json::Array&>(objectAt(all, 7)["readPolicy"]["allowed"]).Size(), 2u);
    EXPECT_EQ(static_cast<const json::Array&>(plain["powerSavingPolicy"]["default"]).Size(), 1u);
    // The plain setting states its unmap value without offering a choice; setting 103 is the one
    // with unmap enabled by default.
    EXPECT_FALSE(static_cast<const json::Object&>(plain["scsiUnmap"]).Has("allowed"));
    EXPECT_EQ(text(objectAt(all, 1)["scsiUnmap"], "default"), "ENABLED");
    EXPECT_EQ(text(objectAt(all, 2)["encryption"], "default"), "FDE");
    EXPECT_EQ(text(objectAt(all, 3)["protection"], "default"), "PROPRIETARY");
    EXPECT_EQ(text(objectAt(all, 6)["writePolicy"], "default"), "WRITE-THRU");
    EXPECT_EQ(text(objectAt(all, 7)["writePolicy"], "default"), "WRITE-BACK");

    // Write policy of the kinds: chosen freely, forced write back by default
    // without a write-back default gives no "allowed" list.
    records::put(&info, ci::supportWritePolicy, 1);
    records::put(&defaults, records::qx_mfc_defaults::forceWriteBack, 1);
    // The result is kept as an object of its own, since the service that made it is a temporary
    // and is gone after this statement.
    const json::Object forced = ConfigurationServiceQX(info, defaults).populateSettings(1);
    EXPECT_EQ(text(forced["writePolicy"], "default"), "WRITE-BACK");
    EXPECT_FALSE(static_cast<const json::Object&>(forced["writePolicy"]).Has("allowed"));
}

}  // namespace

namespace {

// Turns a whole nested list into one string, so that two lists can be compared in every member and
// in order, even when they are separate objects.
std::string written(const json::Array& a)
{
    std::ostringstream out;
    json::Writer::Write(a, out);
    return out.str();
}

// The shared list is the one levels() makes of the record it is given: an
// equal record is given the list made for it before, a changed one a list
// of its own, and a list handed out stays as it was.
TEST(ConfigurationServiceQXLevels, TheSharedLevelsAreThoseOfTheRecordGiven)
{
    const _QX_CTRL_INFO all = controller(0xFF, 0xE0), fewer = controller(0x0F, 0xE0);
    const auto first = plugins::olderservice::levelsShared("QX", all, 0);
    // The record is a temporary with equal contents at another address. Getting the same pointer
    // back shows that the lookup goes by contents, not by where the record lies.
    const auto again = plugins::olderservice::levelsShared("QX", controller(0xFF, 0xE0), 0);
    EXPECT_EQ(first.get(), again.get());
    EXPECT_EQ(written(*first), written(plugins::olderservice::levels("QX", all, 0)));
    const auto changed = plugins::olderservice::levelsShared("QX", fewer, 0);
    EXPECT_NE(written(*changed), written(*first));
    EXPECT_EQ(written(*changed), written(plugins::olderservice::levels("QX", fewer, 0)));
    // The record is known by now, but the third argument differs, so the list made for 0 must not
    // be handed out for 8.
    EXPECT_EQ(written(*plugins::olderservice::levelsShared("QX", all, 8)),
              written(plugins::olderservice::levels("QX", all, 8)));
    // The name counts too: the same record under "IR2" gives an empty list, and still a pointer
    // that can be followed.
    EXPECT_TRUE(plugins::olderservice::levelsShared("IR2", all, 0)->Empty());
    // Compared again at the end, after other lists were made, to show that the one handed out
    // first did not change.
    EXPECT_EQ(written(*first), written(plugins::olderservice::levels("QX", all, 0)));
}

}  // namespace
