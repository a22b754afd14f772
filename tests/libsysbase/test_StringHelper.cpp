#include "libsysbase/StringHelper.h"

#include <gtest/gtest.h>

#include <boost/functional/hash.hpp>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

using utils::StringHelper;

namespace {

using Pieces = std::vector<std::string>;

TEST(StringHelper, TrimRemovesWhiteSpaceAtBothEndsOnly)
{
    struct Case {
        std::string in, out;
    } cases[] = {
        {"  a b \t\n", "a b"}, {" \t\r\n\v\f ", ""}, {"", ""}, {"x", "x"}, {"\r\nkey = value\r", "key = value"},
    };
    for (const Case& c : cases) {
        std::string text = c.in;
        StringHelper::trim(text);
        EXPECT_EQ(text, c.out) << "input [" << c.in << "]";
    }
}

TEST(StringHelper, CaseConversionTouchesAsciiLettersOnly)
{
    std::string text = "MiXeD-123_\xC4\xe4";
    StringHelper::to_lower(text);
    EXPECT_EQ(text, "mixed-123_\xC4\xe4");
    StringHelper::to_upper(text);
    EXPECT_EQ(text, "MIXED-123_\xC4\xe4");
}

TEST(StringHelper, CompareIgnoreCaseNeedsEqualLength)
{
    EXPECT_TRUE(StringHelper::compare_ignore_case("Admin", "aDMIN"));
    EXPECT_FALSE(StringHelper::compare_ignore_case("admin", "admin "));
    EXPECT_TRUE(StringHelper::compare_ignore_case("", ""));
    EXPECT_FALSE(StringHelper::compare_ignore_case("a", "b"));
}

TEST(StringHelper, PrefixAndSuffixTestsCompareExactBytes)
{
    EXPECT_TRUE(StringHelper::starts_with("/1.0/servers", "/1.0"));
    EXPECT_TRUE(StringHelper::starts_with("abc", ""));
    EXPECT_FALSE(StringHelper::starts_with("ab", "abc"));
    EXPECT_FALSE(StringHelper::starts_with("Abc", "abc"));
    EXPECT_TRUE(StringHelper::ends_with("file.json", ".json"));
    EXPECT_TRUE(StringHelper::ends_with("abc", ""));
    EXPECT_FALSE(StringHelper::ends_with("on", "json"));
    EXPECT_FALSE(StringHelper::ends_with("file.JSON", ".json"));
}

TEST(StringHelper, SplitKeepsEmptyPiecesAndCutsAtEveryDelimiterByte)
{
    struct Case {
        std::string text, delimiters;
        Pieces pieces;
    } cases[] = {
        {"a,,b,", ",", {"a", "", "b", ""}},
        {"", ",", {""}},
        {"abc", ",", {"abc"}},
        {"a b,c", ", ", {"a", "b", "c"}},
        {",a", ",", {"", "a"}},
        {"k=v=w", "=", {"k", "v", "w"}},
        {"abc", "", {"abc"}},
    };
    for (const Case& c : cases) {
        Pieces pieces{"stale"};
        StringHelper::split(pieces, c.text, c.delimiters);
        EXPECT_EQ(pieces, c.pieces) << "text [" << c.text << "]";
    }
}

TEST(StringHelper, SplitFirstOccuranceAppendsTheTwoSides)
{
    Pieces pieces{"kept"};
    StringHelper::split_first_occurance(pieces, "12_ab_x", "_");
    EXPECT_EQ(pieces, (Pieces{"kept", "12", "ab_x"}));

    Pieces whole;
    StringHelper::split_first_occurance(whole, "abc", "_");
    EXPECT_EQ(whole, (Pieces{"abc"}));

    Pieces edge;
    StringHelper::split_first_occurance(edge, "abc_", "_");
    EXPECT_EQ(edge, (Pieces{"abc", ""}));
}

TEST(StringHelper, ReplaceNeverSearchesTheInsertedText)
{
    struct Case {
        std::string text, search, replacement, out;
    } cases[] = {
        {"aaa", "a", "aa", "aaaaaa"}, {"a.b.c", ".", "", "abc"}, {"xyz", "q", "r", "xyz"},
        {"abab", "ab", "ba", "baba"}, {"abc", "", "x", "abc"},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        StringHelper::replace(text, c.search, c.replacement);
        EXPECT_EQ(text, c.out) << c.text << " / " << c.search;
    }
}

TEST(StringHelper, UnprintableBytesAreReplacedKeepingTheLength)
{
    std::string serial(
        "SN\x01"
        "12\x7f\x80\xff"
        "3",
        9);
    StringHelper::replacePrintableChar(serial, " ");
    EXPECT_EQ(serial, "SN 12   3");

    std::string withNul("A\0B", 3);
    StringHelper::replacePrintableChar(withNul, " ");
    EXPECT_EQ(withNul, "A B");
}

TEST(StringHelper, DisplayAndPasswordCharacterClasses)
{
    struct Case {
        std::string text;
        bool display, password;
    } cases[] = {
        {"", true, true},       {"Abc!~", true, true},   {"a b", false, true},
        {"a\tb", false, false}, {"a\x80", false, false}, {"\xff", false, false},
    };
    for (Case& c : cases) {
        EXPECT_EQ(StringHelper::isValidRangeForDisplay(c.text), c.display) << c.text;
        EXPECT_EQ(StringHelper::isValidRangeForPassword(c.text), c.password) << c.text;
    }
}

TEST(StringHelper, ValidCharCountCountsNonZeroBytes)
{
    const unsigned char bytes[] = {'a', 0, 'b', 0, 0, 0xff};
    EXPECT_EQ(StringHelper::getValidCharCount(bytes, 6), 3);
    EXPECT_EQ(StringHelper::getValidCharCount(bytes, 2), 1);
    EXPECT_EQ(StringHelper::getValidCharCount(bytes, 0), 0);
    EXPECT_EQ(StringHelper::getValidCharCount(bytes, -4), 0);
    EXPECT_EQ(StringHelper::getValidCharCount(nullptr, 6), 0);
}

TEST(StringHelper, FolderNameKeepsLowerCasedLettersAndDigits)
{
    EXPECT_EQ(StringHelper::SetFolderName("Server-01 A"), "server01a");
    EXPECT_EQ(StringHelper::SetFolderName("../x/\xC4Z"), "xz");
    EXPECT_EQ(StringHelper::SetFolderName(""), "");
}

TEST(StringHelper, ToIntReadsLikeStreamExtraction)
{
    struct Case {
        std::string text;
        int value;
    } cases[] = {
        {" 42abc", 42},
        {"abc", 0},
        {"", 0},
        {"-17", -17},
        {"+5", 5},
        {"99999999999", INT_MAX},
        {"-99999999999", INT_MIN},
        {"2147483647", INT_MAX},
    };
    for (const Case& c : cases) EXPECT_EQ(StringHelper::to_int(c.text), c.value) << c.text;
}

TEST(StringHelper, IpAddressValidationSetsFlagsOnlyOnSuccess)
{
    struct Case {
        std::string text;
        bool valid, v4, v6;
    } cases[] = {
        {"192.168.1.10", true, true, false}, {"fe80::1", true, false, true},
        {"fe80::1%1", true, false, true},    {"::ffff:10.0.0.1", true, false, true},
        {"0.0.0.0", false, false, false},    {"::", false, false, false},
        {"300.1.1.1", false, false, false},  {"server.example", false, false, false},
        {"", false, false, false},
    };
    for (const Case& c : cases) {
        // Sentinels show whether a flag was written.
        bool v4 = !c.v4, v6 = !c.v6;
        if (!c.valid) v4 = v6 = true;
        EXPECT_EQ(StringHelper::validateIPAddtess(c.text, v4, v6), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(v4, c.v4) << c.text;
            EXPECT_EQ(v6, c.v6) << c.text;
        } else {
            EXPECT_TRUE(v4 && v6) << c.text << " changed a flag";
        }
    }
}

TEST(StringHelper, HashCodeIsBoostHashRangeOfTheCharacters)
{
    // Stored checksums depend on these values: they must equal the library's
    // hash_range over (signed) chars.
    EXPECT_EQ(StringHelper::getStringArrayHashCode(""), 0u);
    for (const std::string text : {"a", "ab", "key.store", "\x80\xff\x7f", "0123456789abcdef"}) {
        EXPECT_EQ(StringHelper::getStringArrayHashCode(text),
                  static_cast<std::uint64_t>(boost::hash_range(text.begin(), text.end())))
            << text;
    }
    EXPECT_NE(StringHelper::getStringArrayHashCode("abc"), StringHelper::getStringArrayHashCode("abd"));
    // 0x80 is mixed in as -128, not as 128.
    const std::string high("\x80");
    const unsigned char asUnsigned[] = {0x80};
    EXPECT_NE(StringHelper::getStringArrayHashCode(high),
              static_cast<std::uint64_t>(boost::hash_range(asUnsigned, asUnsigned + 1)));
}

}  // namespace
