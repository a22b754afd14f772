/*
 * Checks the conversions, stripe codes, target id slots, span matrices and drive filter of
 * ConfigurationUtility against expected values written out by hand. Most tests follow one pattern:
 * a local vector of cases, a loop that calls the utility on each, and a failure message that names
 * the case or its input. Conversions are called through member function pointers, so one loop
 * serves many methods with the same signature. The kind string given to the constructor decides
 * which tables an instance holds, so the tests build their own instance with "QX" or "IR". Small
 * helpers build input records and drives, or flatten JSON results into vectors that can be
 * compared directly.
 */
#include "libwebplugins/kit/ConfigurationUtility.h"

#include "libsysbase/Json.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

using plugins::ConfigurationUtility;

namespace {

using TextToCode = void (ConfigurationUtility::*)(unsigned char&, std::string&);
using CodeToText = void (ConfigurationUtility::*)(unsigned char, std::string&);
using Length = unsigned int (ConfigurationUtility::*)();

// One code table as seen from outside: how to look up a code, how to ask for the entry count, and
// the expected content. The number of pairs doubles as the expected count, so a code may be listed
// once only; listing it twice would make the count too high for a table keyed by code.
struct TableCase {
    const char* name;
    CodeToText toText;
    Length length;
    std::vector<std::pair<unsigned char, std::string>> pairs;
};

// Every pair converts code to text; the table holds nothing else.
void expectTable(ConfigurationUtility& util, const TableCase& c)
{
    // Lookups alone can't reveal an extra entry, because nothing would ask for it. Comparing the
    // count closes that gap, and for an empty list of pairs it is the only check that runs.
    EXPECT_EQ(c.pairs.size(), (util.*c.length)()) << c.name;
    for (const auto& pair : c.pairs) {
        std::string text;
        (util.*c.toText)(pair.first, text);
        // The cast makes the message print the code as a number; an unsigned char would be
        // streamed as a character.
        EXPECT_EQ(pair.second, text) << c.name << " code " << int(pair.first);
    }
}

TEST(ConfigurationUtility, FullTablesHoldTheirPairs)
{
    ConfigurationUtility util("QX");
    // Codes aren't contiguous, so they can't be taken as list positions: the power table jumps
    // from 8 to 255. A text may also repeat, as FORCED-WRITE-BACK does under 3 and 17, so that
    // text alone doesn't determine its code; the conversion back needs a further flag.
    const std::vector<TableCase> cases = {
        {"init",
         &ConfigurationUtility::convertNumberToInitString,
         &ConfigurationUtility::getInitStringMapLength,
         {{0, "NONE"}, {1, "FAST"}, {2, "FULL"}}},
        {"protection",
         &ConfigurationUtility::convertNumberToProtectionString,
         &ConfigurationUtility::getProtectionStringMapLength,
         {{0, "NONE"}, {2, "TYPE2"}}},
        {"encryption",
         &ConfigurationUtility::convertNumberToEncryptionString,
         &ConfigurationUtility::getEncryptionStringMapLength,
         {{0, "NONE"}, {1, "FDE"}}},
        {"read",
         &ConfigurationUtility::convertNumberToReadPolicyString,
         &ConfigurationUtility::getReadPolicyStringMapLength,
         {{0, "NO-READ-AHEAD"}, {4, "READ-AHEAD"}}},
        {"write",
         &ConfigurationUtility::convertNumberToWritePolicyString,
         &ConfigurationUtility::getWritePolicyStringMapLength,
         {{0, "WRITE-THRU"}, {1, "WRITE-BACK"}, {3, "FORCED-WRITE-BACK"}, {17, "FORCED-WRITE-BACK"}}},
        {"io",
         &ConfigurationUtility::convertNumberToIOCachePolicyString,
         &ConfigurationUtility::getIOCachePolicyStringMapLength,
         {{0, "DIRECT-IO"}, {96, "CACHED-IO"}}},
        {"disk",
         &ConfigurationUtility::convertNumberToDiskCachePolicyString,
         &ConfigurationUtility::getDiskCachePolicyStringMapLength,
         {{0, "UNCHANGED"}, {1, "ENABLED"}, {2, "DISABLED"}}},
        {"access",
         &ConfigurationUtility::convertNumberToAccessPolicyString,
         &ConfigurationUtility::getAccessPolicyStringMapLength,
         {{0, "READ-WRITE"}, {2, "READ-ONLY"}, {3, "BLOCKED"}, {15, "HIDDEN"}}},
        {"cluster",
         &ConfigurationUtility::convertNumberToClusterAccessString,
         &ConfigurationUtility::getClusterAccessStringMapLength,
         {{0, "SHARED"}, {1, "EXCLUSIVE"}}},
        {"emulation",
         &ConfigurationUtility::convertNumberToEmulationString,
         &ConfigurationUtility::getEmulationStringMapLength,
         {{0, "DEFAULT"}, {1, "DISABLED"}, {2, "ENABLED"}, {3, "FORCED-4K"}}},
        {"power",
         &ConfigurationUtility::convertNumberToPowerSavingPolicyString,
         &ConfigurationUtility::getPowerSavingPolicyStringMapLength,
         {{0, "DEFAULT"}, {1, "AUTO"}, {2, "MAX"}, {4, "NO-CACHE"}, {8, "T10"}, {255, "NONE"}}},
        {"scsiUnmap",
         &ConfigurationUtility::convertNumberToScsiUnmapSettingString,
         &ConfigurationUtility::getScsiUnmapSettingStringMapLength,
         {{0, "ENABLED"}, {1, "DISABLED"}}},
        {"writeSameUnmap",
         &ConfigurationUtility::convertNumberToWriteSameUnmapSettingString,
         &ConfigurationUtility::getWriteSameUnmapSettingStringMapLength,
         {{0, "ENABLED"}, {1, "DISABLED"}}},
    };
    for (const TableCase& c : cases) expectTable(util, c);
}

TEST(ConfigurationUtility, KindIrHasReducedTablesAndOtherKindsTheFullOnes)
{
    ConfigurationUtility ir("IR");
    // With this kind, five tables are expected to be empty, others shrink to a single entry, and
    // protection keeps both of its entries. The one disk entry left is code 2, not code 0, so code
    // 0 can't be assumed to exist in a table that isn't empty.
    const std::vector<TableCase> cases = {
        {"init",
         &ConfigurationUtility::convertNumberToInitString,
         &ConfigurationUtility::getInitStringMapLength,
         {{0, "NONE"}}},
        {"protection",
         &ConfigurationUtility::convertNumberToProtectionString,
         &ConfigurationUtility::getProtectionStringMapLength,
         {{0, "NONE"}, {2, "TYPE2"}}},
        {"encryption",
         &ConfigurationUtility::convertNumberToEncryptionString,
         &ConfigurationUtility::getEncryptionStringMapLength,
         {{0, "NONE"}}},
        {"read",
         &ConfigurationUtility::convertNumberToReadPolicyString,
         &ConfigurationUtility::getReadPolicyStringMapLength,
         {{0, "NO-READ-AHEAD"}}},
        {"write",
         &ConfigurationUtility::convertNumberToWritePolicyString,
         &ConfigurationUtility::getWritePolicyStringMapLength,
         {{0, "WRITE-THRU"}}},
        {"io",
         &ConfigurationUtility::convertNumberToIOCachePolicyString,
         &ConfigurationUtility::getIOCachePolicyStringMapLength,
         {{0, "DIRECT-IO"}}},
        {"disk",
         &ConfigurationUtility::convertNumberToDiskCachePolicyString,
         &ConfigurationUtility::getDiskCachePolicyStringMapLength,
         {{2, "DISABLED"}}},
        {"access",
         &ConfigurationUtility::convertNumberToAccessPolicyString,
         &ConfigurationUtility::getAccessPolicyStringMapLength,
         {{0, "READ-WRITE"}}},
        {"cluster",
         &ConfigurationUtility::convertNumberToClusterAccessString,
         &ConfigurationUtility::getClusterAccessStringMapLength,
         {}},
        {"emulation",
         &ConfigurationUtility::convertNumberToEmulationString,
         &ConfigurationUtility::getEmulationStringMapLength,
         {}},
        {"power",
         &ConfigurationUtility::convertNumberToPowerSavingPolicyString,
         &ConfigurationUtility::getPowerSavingPolicyStringMapLength,
         {}},
        {"scsiUnmap",
         &ConfigurationUtility::convertNumberToScsiUnmapSettingString,
         &ConfigurationUtility::getScsiUnmapSettingStringMapLength,
         {}},
        {"writeSameUnmap",
         &ConfigurationUtility::convertNumberToWriteSameUnmapSettingString,
         &ConfigurationUtility::getWriteSameUnmapSettingStringMapLength,
         {}},
    };
    for (const TableCase& c : cases) expectTable(ir, c);

    std::string text;
    // Code 0 is UNCHANGED in the full disk table but absent here, so the lookup must throw instead
    // of falling back to another entry.
    EXPECT_THROW(ir.convertNumberToDiskCachePolicyString(0, text), std::out_of_range);
    // The kind is matched with regard to case: "ir" gets the full tables, seen here by the four
    // emulation entries where "IR" has none.
    ConfigurationUtility lowerCase("ir");
    EXPECT_EQ(4u, lowerCase.getEmulationStringMapLength());
}

// One conversion from text to code. Codes fit an unsigned char, so they lie in 0 to 255 and the
// negative marker can't collide with a real result.
struct TextCase {
    const char* name;
    TextToCode convert;
    std::string text;
    int expected;  // -1: throws
};

TEST(ConfigurationUtility, TextToCodeWithTheEmptyTextAndUnknownTexts)
{
    // The empty text has no common meaning. It gives 255 for the read, io and disk policies, 0 for
    // init, protection, access and scsi unmap, and throws for cluster and emulation. Other texts
    // must match a table entry exactly, including case, so "read-ahead" throws although
    // "READ-AHEAD" gives 4.
    const std::vector<TextCase> cases = {
        {"read policy text", &ConfigurationUtility::convertReadPolicyStringToNumber, "READ-AHEAD", 4},
        {"read policy empty", &ConfigurationUtility::convertReadPolicyStringToNumber, "", 255},
        {"read policy other case", &ConfigurationUtility::convertReadPolicyStringToNumber, "read-ahead", -1},
        {"init empty is the default", &ConfigurationUtility::convertInitStringToNumber, "", 0},
        {"init text", &ConfigurationUtility::convertInitStringToNumber, "FULL", 2},
        {"protection empty", &ConfigurationUtility::convertProtectionStringToNumber, "", 0},
        {"protection unknown", &ConfigurationUtility::convertProtectionStringToNumber, "TYPE1", -1},
        {"encryption text", &ConfigurationUtility::convertEncryptionStringToNumber, "FDE", 1},
        {"io empty", &ConfigurationUtility::convertIOCachePolicyStringToNumber, "", 255},
        {"io text", &ConfigurationUtility::convertIOCachePolicyStringToNumber, "CACHED-IO", 96},
        {"disk empty is not the stored default", &ConfigurationUtility::convertDiskCachePolicyStringToNumber, "", 255},
        {"access empty", &ConfigurationUtility::convertAccessPolicyStringToNumber, "", 0},
        {"access text", &ConfigurationUtility::convertAccessPolicyStringToNumber, "HIDDEN", 15},
        {"cluster text", &ConfigurationUtility::convertClusterAccessStringToNumber, "SHARED", 0},
        {"cluster empty throws", &ConfigurationUtility::convertClusterAccessStringToNumber, "", -1},
        {"emulation text", &ConfigurationUtility::convertEmulationStringToNumber, "FORCED-4K", 3},
        {"emulation empty throws", &ConfigurationUtility::convertEmulationStringToNumber, "", -1},
        {"scsi unmap empty", &ConfigurationUtility::convertScsiUnmapSettingStringTONumber, "", 0},
        {"scsi unmap text", &ConfigurationUtility::convertScsiUnmapSettingStringTONumber, "DISABLED", 1},
        {"write-same unmap text", &ConfigurationUtility::convertWriteSameUnmapSettingStringTONumber, "DISABLED", 1},
    };
    ConfigurationUtility util("QX");
    for (const TextCase& c : cases) {
        // No case expects 77, so a conversion that returns without writing its result fails the
        // comparison instead of passing on a leftover value.
        unsigned char code = 77;
        // The conversions take a non-const std::string&, which can't bind to the text of a const
        // case, hence the local copy.
        std::string text = c.text;
        if (c.expected < 0) {
            EXPECT_THROW((util.*c.convert)(code, text), std::out_of_range) << c.name;
        } else {
            (util.*c.convert)(code, text);
            EXPECT_EQ(c.expected, code) << c.name;
        }
    }
}

TEST(ConfigurationUtility, UnknownCodesThrowTheTableError)
{
    ConfigurationUtility util("QX");
    std::string text;
    // The codes tried are 12 for the read policy and 1 for protection. The latter lies in a gap
    // between the valid codes 0 and 2, so a mere range check would not reject it.
    for (auto convert : {&ConfigurationUtility::convertNumberToReadPolicyString,
                         &ConfigurationUtility::convertNumberToProtectionString}) {
        try {
            (util.*convert)(convert == &ConfigurationUtility::convertNumberToReadPolicyString ? 12 : 1, text);
            // Reached only if the conversion returned normally. Without this line a missing
            // exception would let the test pass, since the check in the handler would never run.
            ADD_FAILURE() << "no exception";
        } catch (const std::out_of_range& e) {
            // The message text is part of the expectation, which is why the exception is caught by
            // hand: EXPECT_THROW checks the type only. EXPECT_STREQ compares the characters, not
            // the pointers.
            EXPECT_STREQ("bimap<>: invalid key", e.what());
        }
    }
}

TEST(ConfigurationUtility, WritePolicyForcedWriteBackDependsOnTheExactFlag)
{
    // The write policy conversion takes a third argument, so it doesn't fit the member pointer
    // type used for the other texts and has its own cases. The flag matters only for
    // FORCED-WRITE-BACK, which is stored under two codes: true selects 3, false selects 17. The
    // empty text gives 255 and a wrong case throws, whichever way the flag is set.
    struct Case {
        std::string text;
        bool exact;
        int expected;
    };
    const std::vector<Case> cases = {
        {"FORCED-WRITE-BACK", true, 3},
        {"FORCED-WRITE-BACK", false, 17},
        {"forced-write-back", false, -1},
        {"forced-write-back", true, -1},
        {"", true, 255},
        {"", false, 255},
        {"WRITE-BACK", false, 1},
    };
    ConfigurationUtility util("QX");
    for (const Case& c : cases) {
        unsigned char code = 0;
        std::string text = c.text;
        if (c.expected < 0) {
            EXPECT_THROW(util.convertWritePolicyStringToNumber(code, text, c.exact), std::out_of_range)
                << c.text << " " << c.exact;
        } else {
            util.convertWritePolicyStringToNumber(code, text, c.exact);
            EXPECT_EQ(c.expected, code) << c.text << " " << c.exact;
        }
    }
}

TEST(ConfigurationUtility, PowerSavingMapIsACopy)
{
    ConfigurationUtility util("QX");
    ConfigurationUtility::StringMap copy = util.getPowerSavingPolicyStringMap();
    copy.clear();
    // Six is the number of power entries in the full table test above, so a new power code has to
    // be counted in both places.
    EXPECT_EQ(6u, util.getPowerSavingPolicyStringMapLength());
}

TEST(ConfigurationUtility, StripeCodesAndSizes)
{
    ConfigurationUtility util("QX");
    struct Case {
        unsigned char code;
        bool binaryNames;
        unsigned short size;
        std::string unit;
    };
    // Codes from 1 up stand for powers of two in KB: code 7 is 2^6 = 64 KB, and code 11 is 2^10 =
    // 1024 KB, reported as 1 MB. Code 0 and the out of range code 200 both give size 0 with the
    // unit KB rather than an exception. The flag for binary names changes the unit text, not the
    // size.
    for (const Case& c : std::vector<Case>{{7, false, 64, "KB"},
                                           {7, true, 64, "KiB"},
                                           {11, false, 1, "MB"},
                                           {0, false, 0, "KB"},
                                           {200, false, 0, "KB"}}) {
        // Starts at a value that no case expects, so the cases with size 0 prove that the zero was
        // really written.
        unsigned short size = 99;
        std::string unit;
        util.convertNumberToStripSize(c.code, size, unit, c.binaryNames, 2);
        EXPECT_EQ(c.size, size) << int(c.code);
        EXPECT_EQ(c.unit, unit) << int(c.code);
    }

    unsigned short size = 0;
    std::string unit;
    // This conversion stays in KB where the one above moves to MB: code 11 gives 1024 here and 1
    // there.
    util.convertStripeNumToSizeInKb(11, size, unit, false);
    EXPECT_EQ(1024, size);
    util.convertStripeNumToSizeInKb(8, size, unit, false);
    EXPECT_EQ(128, size);

    struct Back {
        unsigned short size;
        std::string unit;
        int code;
    };
    // The way back yields 0 for whatever has no code: a size that isn't a power of two such as 48,
    // a size of zero, or an unknown unit. Since 1 MB equals 1024 KB, it returns to code 11.
    for (const Back& b :
         std::vector<Back>{{64, "KB", 7}, {1, "MB", 11}, {48, "KB", 0}, {0, "KB", 0}, {64, "furlongs", 0}}) {
        unsigned short s = b.size;
        std::string u = b.unit;
        EXPECT_EQ(b.code, util.convertStripSizeToNumber(s, u, 0, false, 2)) << b.size << b.unit;
    }
}

// Builds a record in which only the target id is set; the braces value-initialise the rest first,
// so the cases don't depend on leftover memory.
_QX_LD_CONFIG ldWithTarget(unsigned int targetId)
{
    _QX_LD_CONFIG config{};
    records::put(config.bytes, records::qx_ld_config::targetId, targetId);
    return config;
}

// Lists the positions that hold 0xFFFF, the mark of a used slot. It reports indexes rather than
// values, because the mark overwrites the id that was there.
std::vector<unsigned short> takenSlots(const std::vector<unsigned short>& ids)
{
    std::vector<unsigned short> taken;
    for (std::size_t i = 0; i < ids.size(); ++i)
        if (ids[i] == 0xFFFF) taken.push_back(static_cast<unsigned short>(i));
    return taken;
}

TEST(ConfigurationUtility, FreeTargetIdsMarkUsedSlots)
{
    struct Case {
        std::vector<unsigned int> targetIds;
        unsigned char limit;
        std::size_t idCount;
        std::vector<unsigned short> taken;
    };
    // An id below the limit marks its own slot. Ids above it take slots from the top down: with
    // limit 64, 70 takes slot 63, and 70, 80 and 90 take 63, 62 and 61. Ids 64 and 255 take none
    // at that limit, while 255 marks slot 255 when the list has 256 entries. In the last case more
    // ids lie above the limit than there are slots, and marking must stop at slot 0.
    const std::vector<Case> cases = {
        {{0, 5, 70}, 64, 64, {0, 5, 63}},
        {{64}, 64, 64, {}},
        {{70, 80, 90}, 64, 64, {61, 62, 63}},
        {{255}, 64, 64, {}},
        {{255}, 255, 256, {255}},
        {{3, 200, 201, 202}, 2, 2, {0, 1}},
    };
    ConfigurationUtility util("QX");
    for (const Case& c : cases) {
        std::vector<_QX_LD_CONFIG> configs;
        for (unsigned int id : c.targetIds) configs.push_back(ldWithTarget(id));
        std::vector<unsigned short> ids(c.idCount);
        // Each slot starts with its own index, which stays far below 0xFFFF here, so a mark can't
        // be confused with a starting value.
        for (std::size_t i = 0; i < ids.size(); ++i) ids[i] = static_cast<unsigned short>(i);
        util.getFreeTargetIds(configs.data(), static_cast<unsigned short>(configs.size()), ids, c.limit);
        EXPECT_EQ(c.taken, takenSlots(ids)) << "limit " << int(c.limit);
    }
    // A null record pointer must leave the list as it was, even though the count claims five
    // records.
    std::vector<unsigned short> ids(4, 1);
    util.getFreeTargetIds(nullptr, 5, ids, 4);
    EXPECT_EQ(std::vector<unsigned short>(4, 1), ids);
}

TEST(ConfigurationUtility, IsPrimeTriesOddDivisorsOnly)
{
    ConfigurationUtility util("QX");
    // Besides primes, this list holds 1, 4 and 8, which have no odd divisor above 1 and so count
    // as true. The last value is the largest 32-bit int; a loop bound computed as an int square
    // would overflow there, since 46341 squared is 2147488281.
    for (int n : {3, 5, 7, 11, 13, 4, 8, 1, 2147483647}) EXPECT_TRUE(util.isPrime(n)) << n;
    // Odd composites, including the squares 9, 25 and 49, whose smallest divisor is the root
    // itself, so the search has to include the root. The large one is 5 times 429496729.
    for (int n : {9, 15, 21, 25, 49, 2147483645}) EXPECT_FALSE(util.isPrime(n)) << n;
}

// Flattens the nested depth lists into plain vectors. Row i belongs to entry i of the drive
// counts, so the order must be kept. The values are doubles because that is what the JSON numbers
// give back; small whole numbers compare exactly.
std::vector<std::vector<double>> depthsOf(const json::Object& matrix)
{
    std::vector<std::vector<double>> result;
    const json::Array& depths = matrix["spanDepthPerPDCount"];
    for (const json::UnknownElement& row : depths) {
        std::vector<double> r;
        for (const json::UnknownElement& d : static_cast<const json::Array&>(row))
            r.push_back(static_cast<const json::Number&>(d).Value());
        result.push_back(r);
    }
    return result;
}

std::vector<double> countsOf(const json::Object& matrix)
{
    std::vector<double> result;
    for (const json::UnknownElement& n : static_cast<const json::Array&>(matrix["allowedPDCount"]))
        result.push_back(static_cast<const json::Number&>(n).Value());
    return result;
}

TEST(ConfigurationUtility, SpanMatricesPerLevel)
{
    using Populate = void (ConfigurationUtility::*)(unsigned short, json::Object&);
    struct Case {
        const char* name;
        Populate populate;
        unsigned short maxDrives;
        std::vector<double> counts;
        std::vector<std::vector<double>> depths;
    };
    // A count is listed only if it can be split into at least two equal spans, and its row holds
    // the possible numbers of spans. For raid10, 6 drives allow 3 spans of 2 but not 2 spans of 3,
    // as mirrors need an even span. For raid50, 12 drives allow 2, 3 or 4 spans, that is 6, 4 or 3
    // drives each. One drive allows nothing, so both lists are empty.
    const std::vector<Case> cases = {
        {"raid10", &ConfigurationUtility::populateRaid10Matrix, 8, {4, 6, 8}, {{2}, {3}, {2, 4}}},
        {"raid00 one drive", &ConfigurationUtility::populateRaid00Matrix, 1, {}, {}},
        {"raid00", &ConfigurationUtility::populateRaid00Matrix, 6, {2, 3, 4, 5, 6}, {{2}, {3}, {2, 4}, {5}, {2, 3, 6}}},
        {"raid50", &ConfigurationUtility::populateRaid50Matrix, 12, {6, 8, 9, 10, 12}, {{2}, {2}, {3}, {2}, {2, 3, 4}}},
        {"raid60 as raid50",
         &ConfigurationUtility::populateRaid60Matrix,
         12,
         {6, 8, 9, 10, 12},
         {{2}, {2}, {3}, {2}, {2, 3, 4}}},
        {"raid1e0", &ConfigurationUtility::populateRaid1E0Matrix, 16, {8, 12, 16}, {{2}, {2, 3}, {2, 4}}},
    };
    ConfigurationUtility util("QX");
    for (const Case& c : cases) {
        json::Object matrix;
        (util.*c.populate)(c.maxDrives, matrix);
        EXPECT_EQ(c.counts, countsOf(matrix)) << c.name;
        EXPECT_EQ(c.depths, depthsOf(matrix)) << c.name;
    }
}

TEST(ConfigurationUtility, SpansHoldAtMost32DrivesAndRaid60SpansTheirMinimum)
{
    ConfigurationUtility util("QX");
    struct Case {
        const char* name;
        // A callable instead of a member pointer, because some cases pass raid60 a third argument,
        // the minimum drives per span. The lambdas hold a reference to util, so it must be
        // declared before the cases and outlive them.
        std::function<void(json::Object&)> populate;
        std::size_t lastRows;  // compared from the end of the matrix; 0 the whole matrix
        std::vector<double> counts;
        std::vector<std::vector<double>> depths;
    };
    // 256 is 8 spans of 32, the largest count offered even if 300 drives are allowed. For 72
    // drives, 2 spans would need 36 each and drop out; raid10 also drops 8 spans of 9, which
    // raid1e0 accepts. A raid60 minimum of four removes 9 drives, which fit only 3 spans of 3, and
    // leaves 15 with 3 spans of 5 but not 5 spans of 3. A minimum of three gives the raid50 rows.
    const std::vector<Case> cases = {
        {"raid00 ends where eight spans hold 32 each",
         [&](json::Object& m) { util.populateRaid00Matrix(300, m); }, 3, {240, 248, 256}, {{8}, {8}, {8}}},
        {"raid50 the same", [&](json::Object& m) { util.populateRaid50Matrix(300, m); }, 3, {240, 248, 256},
         {{8}, {8}, {8}}},
        {"raid10 offers no two spans of 36", [&](json::Object& m) { util.populateRaid10Matrix(72, m); }, 1, {72},
         {{3, 4, 6}}},
        {"raid1e0 the same", [&](json::Object& m) { util.populateRaid1E0Matrix(72, m); }, 1, {72}, {{3, 4, 6, 8}}},
        {"raid60 at least four a span", [&](json::Object& m) { util.populateRaid60Matrix(16, m, 4); }, 0,
         {8, 10, 12, 14, 15, 16}, {{2}, {2}, {2, 3}, {2}, {3}, {2, 4}}},
        {"raid60 at least four, capped", [&](json::Object& m) { util.populateRaid60Matrix(300, m, 4); }, 2,
         {248, 256}, {{8}, {8}}},
        {"raid60 without its minimum as raid50", [&](json::Object& m) { util.populateRaid60Matrix(16, m, 3); }, 0,
         {6, 8, 9, 10, 12, 14, 15, 16}, {{2}, {2}, {3}, {2}, {2, 3, 4}, {2}, {3, 5}, {2, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json::Object matrix;
        c.populate(matrix);
        std::vector<double> counts = countsOf(matrix);
        std::vector<std::vector<double>> depths = depthsOf(matrix);
        // These two checks must stop the test on failure: the erase calls below step back from the
        // end by lastRows, which would be undefined on a shorter vector.
        ASSERT_GE(counts.size(), c.lastRows);
        ASSERT_EQ(counts.size(), depths.size());
        if (c.lastRows != 0) {
            counts.erase(counts.begin(), counts.end() - std::ptrdiff_t(c.lastRows));
            depths.erase(depths.begin(), depths.end() - std::ptrdiff_t(c.lastRows));
        }
        EXPECT_EQ(counts, c.counts);
        EXPECT_EQ(depths, c.depths);
    }
}

TEST(ConfigurationUtility, WrapSpanMatrixPairsCountsWithTheirDepths)
{
    ConfigurationUtility util("QX");
    json::Object matrix;
    util.populateRaid10Matrix(8, matrix);
    json::Array wrapped;
    util.wrapSpanMatrix(matrix, wrapped);
    ASSERT_EQ(3u, wrapped.Size());
    // The last entry comes from the row for 8 drives, whose span numbers are 2 and 4, hence a list
    // of size two.
    const json::Object& last = wrapped[2];
    EXPECT_EQ(8, static_cast<const json::Number&>(last["count"]).Value());
    EXPECT_EQ(2u, static_cast<const json::Array&>(last["possibleSpanCount"]).Size());

    // A count without a matching depth row is still wrapped, with an empty list of span numbers,
    // so a depth list that is too short is tolerated.
    json::Object shortDepths;
    json::Array counts;
    counts.Insert(json::Number(4));
    shortDepths["allowedPDCount"] = counts;
    shortDepths["spanDepthPerPDCount"] = json::Array();
    json::Array fromShort;
    util.wrapSpanMatrix(shortDepths, fromShort);
    ASSERT_EQ(1u, fromShort.Size());
    EXPECT_TRUE(
        static_cast<const json::Array&>(static_cast<const json::Object&>(fromShort[0])["possibleSpanCount"]).Empty());

    // Leaving out the depth key altogether is treated differently from an empty depth list: it
    // throws.
    json::Object missing;
    missing["allowedPDCount"] = counts;
    json::Array none;
    EXPECT_THROW(util.wrapSpanMatrix(missing, none), json::Exception);
}

// Builds a drive with optional parts: a null state leaves out the whole physicalDevice branch, and
// a negative foreign value leaves out the flag. This lets the cases tell an absent flag from a
// false one.
json::Object drive(const char* id, const char* state, int foreign)
{
    json::Object d;
    d["id"] = json::String(id);
    if (state != nullptr) d["physicalDevice"]["properties"]["state"] = json::String(state);
    if (foreign >= 0) d["properties"]["isForeign"] = json::Boolean(foreign != 0);
    return d;
}

TEST(ConfigurationUtility, FilterKeepsUnconfiguredGoodDrivesThatAreNotForeign)
{
    json::Array values;
    // Only the first and the fifth drive may pass. The state must match exactly, case included,
    // and a missing state excludes a drive, whereas a missing foreign flag counts as not foreign.
    // The bare number checks that an element that isn't an object is skipped without an exception.
    values.Insert(drive("keep", "UNCONFIGURED-GOOD", 0));
    values.Insert(drive("foreign", "UNCONFIGURED-GOOD", 1));
    values.Insert(drive("online", "ONLINE", 0));
    values.Insert(drive("lower case", "unconfigured-good", 0));
    values.Insert(drive("no flag", "UNCONFIGURED-GOOD", -1));
    values.Insert(drive("no state", nullptr, 0));
    values.Insert(json::Number(5));
    json::Object drives;
    drives["values"] = values;
    // Kept to compare after the call, since filtering must not alter the input.
    const json::Object before = drives;

    ConfigurationUtility util("QX");
    json::Array result;
    util.filterOutConfiguredDrives(drives, result);

    // Stops here on a wrong size, because the next lines index both elements. The survivors are
    // also expected in their input order.
    ASSERT_EQ(2u, result.Size());
    EXPECT_EQ(drive("keep", "UNCONFIGURED-GOOD", 0), static_cast<const json::Object&>(result[0]));
    EXPECT_EQ(drive("no flag", "UNCONFIGURED-GOOD", -1), static_cast<const json::Object&>(result[1]))
        << "the drive goes into the answer as it came";
    EXPECT_EQ(before, drives);

    // An object without the "values" key gives an empty answer rather than an exception, unlike
    // the missing key in the span matrix test.
    json::Array fromNothing;
    util.filterOutConfiguredDrives(json::Object(), fromNothing);
    EXPECT_TRUE(fromNothing.Empty());
}

}  // namespace
