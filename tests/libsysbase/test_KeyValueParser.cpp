/*
 * Checks how KeyValueParser turns a text file into key/value entries and how lookups, changes and
 * re-reading behave afterwards. Most tests hand file text to the fixture's parse(), which writes
 * it under a temporary home and builds a parser from the resulting path; the assertions then query
 * that parser. Tests that need to rewrite the file, or to start without one, construct the parser
 * themselves. Failed lookups are expected as AppException, except for resource lookups, which fall
 * back to the key.
 */
#include "libsysbase/KeyValueParser.h"

#include "libsysbase/AppException.h"
#include "TempHome.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using utils::KeyValueParser;

namespace {

// GoogleTest builds a fresh fixture object for each test, so tests share no home or parser. Within
// one test, however, parse() uses the same path on every call.
class KeyValueParserTest : public ::testing::Test {
protected:
    // Parses the text as a file with the given separator.
    KeyValueParser parse(const std::string& content, const std::string& separator = "=")
    {
        // Each call replaces data/table.ini, so an earlier parser in the same test must already
        // hold its entries; reading it again would pick up the newer text.
        return KeyValueParser(home.write("data/table.ini", content), separator);
    }

    // Every key of the expected map has its value; keys mapped to nullptr
    // must be absent.
    static void expectEntries(const KeyValueParser& parser, const std::map<std::string, const char*>& expected,
                              const std::string& label)
    {
        // Only the listed keys are checked. An extra entry in the parser goes unnoticed unless the
        // map names it with nullptr.
        for (const auto& entry : expected) {
            if (entry.second == nullptr) {
                EXPECT_THROW(parser.get_config_key_value(entry.first), utils::AppException)
                    << label << ": key [" << entry.first << "] should be absent";
            } else {
                // A missing key throws before EXPECT_EQ can compare. Catching it here records a
                // failure with the case label and lets the remaining entries and cases still run.
                try {
                    EXPECT_EQ(parser.get_config_key_value(entry.first), entry.second)
                        << label << ": key [" << entry.first << "]";
                } catch (const std::exception& e) {
                    ADD_FAILURE() << label << ": key [" << entry.first << "] missing: " << e.what();
                }
            }
        }
    }

    testing_home::TempHome home;
};

// KeyValueParser holds a mutex, so it is returned through guaranteed elision.
TEST_F(KeyValueParserTest, LinesBecomeTrimmedKeyValuePairs)
{
    // One row per parsing rule. Note the difference between an empty value and no entry: "a==b"
    // must store a with "", since the value ends at the second separator, while a file of blank
    // lines and comments must not even store the empty key.
    struct Case {
        const char* label;
        std::string content;
        std::map<std::string, const char*> expected;
    } cases[] = {
        {"blanks around key, separator and value", "  key \t=  value  \n", {{"key", "value"}}},
        {"no separator gives the empty value", "locale\n", {{"locale", ""}}},
        {"value ends at the next separator", "a=b=c\n", {{"a", "b"}}},
        {"two separators in a row", "a==b\n", {{"a", ""}}},
        {"# inside a value belongs to it", "key = value # note\n", {{"key", "value # note"}}},
        {"indented # starts a comment",
         "   # hidden = 1\nshown = 2\n",
         {{"# hidden", nullptr}, {"hidden", nullptr}, {"shown", "2"}}},
        {"the first line naming a key wins", "x = 1\nx = 2\n", {{"x", "1"}}},
        {"empty key is stored", "= 5\n", {{"", "5"}}},
        {"keys are case-sensitive", "Locale = A\nlocale = b\n", {{"Locale", "A"}, {"locale", "b"}}},
        {"last line without newline", "a = 1\nb = 2", {{"a", "1"}, {"b", "2"}}},
        {"carriage returns are white space", "a = 1\r\nb = 2\r\n", {{"a", "1"}, {"b", "2"}}},
        {"blank lines and comments only", "\n\n   \n# c\n\t\n", {{"", nullptr}}},
        {"separator only", "=\n", {{"", ""}}},
        {"key with inner blanks", "log file = x\n", {{"log file", "x"}}},
        {"empty file", "", {{"a", nullptr}}},
    };
    for (const Case& c : cases) {
        const KeyValueParser parser = parse(c.content);
        expectEntries(parser, c.expected, c.label);
    }
}

TEST_F(KeyValueParserTest, EverySeparatorCharacterSeparates)
{
    // The separator string is a set of characters, not a sequence. In "a:b=c" the colon ends the
    // key and the equals sign ends the value, giving a -> b and dropping c.
    const KeyValueParser pair = parse("a:b=c\nd=e\n", ":=");
    expectEntries(pair, {{"a", "b"}, {"d", "e"}}, ":=");

    // "#" would turn every line into a comment; it means the default.
    const KeyValueParser hash = parse("a = 1\nb#2\n", "#");
    // "b#2" staying whole as a key shows that # did not split it; having no = on its line, it gets
    // the empty value.
    expectEntries(hash, {{"a", "1"}, {"b#2", ""}}, "#");

    EXPECT_STREQ(KeyValueParser::getDefaultKeyValueSeperator(), "=");
}

TEST_F(KeyValueParserTest, BinaryBytesStayPartOfKeysAndValues)
{
    // The explicit length 9 keeps the NUL and the b after it; building from the literal alone
    // would stop at "bin = a".
    const std::string content = std::string("bin = a\0b", 9) + "\nhigh = \xff\xfe\x80\nnext = 1\n";
    const KeyValueParser parser = parse(content);
    // The expected value needs its length too, as a plain literal would compare as just "a".
    EXPECT_EQ(parser.get_config_key_value("bin"), std::string("a\0b", 3));
    EXPECT_EQ(parser.get_config_key_value("high"), "\xff\xfe\x80");
    EXPECT_EQ(parser.get_config_key_value("next"), "1");
}

TEST_F(KeyValueParserTest, AnOverLongLineEndsTheReadingAndKeepsWhatCameBefore)
{
    // The limit counts the whole line without its newline: 4 characters of "k = " plus 1019 of
    // value make 1023, the longest line accepted. One more, 1024, ends the reading.
    const std::string fits = "k = " + std::string(1023 - 4, 'v');
    const KeyValueParser longest = parse("a = 1\n" + fits + "\nb = 2\n");
    EXPECT_EQ(longest.get_config_key_value("k").size(), 1023u - 4);
    EXPECT_EQ(longest.get_config_key_value("b"), "2");

    const std::string tooLong = "k = " + std::string(1024 - 4, 'v');
    const KeyValueParser cut = parse("a = 1\n" + tooLong + "\nb = 2\n");
    EXPECT_EQ(cut.get_config_key_value("a"), "1");
    EXPECT_THROW(cut.get_config_key_value("k"), utils::AppException);
    // b stands on a short, valid line, so its absence shows that reading stops at the long line
    // instead of skipping it.
    EXPECT_THROW(cut.get_config_key_value("b"), utils::AppException);

    // A huge file without any newline is not read into memory as one line.
    const KeyValueParser huge = parse(std::string(4 << 20, 'x'));
    // Asking for the first 1023 characters makes sure that no cut-off piece of the 4 MiB line was
    // stored as a key.
    EXPECT_THROW(huge.get_config_key_value(std::string(1023, 'x')), utils::AppException);
}

TEST_F(KeyValueParserTest, LookupsOfAbsentKeysFailWithTheirMessages)
{
    KeyValueParser parser = parse("present = 1\n");
    try {
        parser.get_config_key_value("absent");
        // FAIL returns from the test function at once, so the later checks do not run if the
        // exception is missing.
        FAIL() << "no exception";
    } catch (const utils::AppException& e) {
        // The whole text is compared, including the file name and line number, so a change to any
        // part of the message must be matched here.
        EXPECT_STREQ(e.what(),
                     "File : libsysbase/KeyValueParser Line : 108 Exception : "
                     "KVP:getCfg - Cann't find value for key absent");
    }
    try {
        parser.set_config_key_value("absent", "x");
        FAIL() << "no exception";
    } catch (const utils::AppException& e) {
        EXPECT_STREQ(e.what(),
                     "File : libsysbase/KeyValueParser Line : 117 Exception : "
                     "KVP:setCfg - Cann't find value for key absent");
    }
    EXPECT_THROW(parser.get_config_key_value("absent"), utils::AppException) << "set added the key";
    // Look-ups are exact: no trimming or case folding of the asked key.
    EXPECT_THROW(parser.get_config_key_value(" present"), utils::AppException);
    EXPECT_THROW(parser.get_config_key_value("Present"), utils::AppException);
}

TEST_F(KeyValueParserTest, ResourceLookupShowsTheKeyOfAMissingEntry)
{
    const KeyValueParser parser = parse("EVT_1 = Drive failed\n");
    EXPECT_EQ(parser.get_resource_key_value("EVT_1"), "Drive failed");
    // Unlike get_config_key_value, this lookup does not throw for an absent key but returns the
    // key itself.
    EXPECT_EQ(parser.get_resource_key_value("EVT_2"), "EVT_2");
}

TEST_F(KeyValueParserTest, SetReplacesAPresentValueInMemoryOnly)
{
    const std::string content = "FW_DIR = /server/upload_files\n";
    KeyValueParser parser = parse(content);
    parser.set_config_key_value("FW_DIR", "/other");
    EXPECT_EQ(parser.get_config_key_value("FW_DIR"), "/other");
    EXPECT_EQ(home.read("data/table.ini"), content);
}

TEST_F(KeyValueParserTest, ReadingAgainAddsOnlyNewKeys)
{
    const std::string file = home.write("data/table.ini", "a = 1\n");
    KeyValueParser parser(file, "=");
    // Changing a before the second read tells the outcomes apart: "changed" means the entry in
    // memory was kept, while "2" would mean the file had overwritten it.
    parser.set_config_key_value("a", "changed");
    home.write("data/table.ini", "a = 2\nb = 3\n");
    parser.read_config_file();
    EXPECT_EQ(parser.get_config_key_value("a"), "changed");
    EXPECT_EQ(parser.get_config_key_value("b"), "3");
    EXPECT_EQ(parser.get_config_file_name(), file);
}

TEST_F(KeyValueParserTest, AMissingFileGivesAnEmptyParser)
{
    const KeyValueParser parser(home.path("data/none.ini"), "=");
    EXPECT_THROW(parser.get_config_key_value("locale"), utils::AppException);
    EXPECT_THROW(parser.get_config_key_value(""), utils::AppException);
    EXPECT_EQ(parser.get_resource_key_value("locale"), "locale");

    // A folder in place of the file reads as no entries, without a crash.
    const KeyValueParser folder(home.path("data"), "=");
    EXPECT_THROW(folder.get_config_key_value("a"), utils::AppException);
}

// Readers keep values until the generation moves: every change moves it,
// and no two parsers share one, even at the same address.
TEST_F(KeyValueParserTest, TheGenerationMovesWithEveryChangeAndIsNeverShared)
{
    const std::string file = home.write("data/table.ini", "a = 1\n");
    KeyValueParser parser(file, "=");
    const unsigned long long made = parser.generation();
    parser.set_config_key_value("a", "2");
    const unsigned long long set = parser.generation();
    EXPECT_NE(set, made);
    // The file is unchanged and adds no key here, yet the generation must still move.
    parser.read_config_file();
    EXPECT_NE(parser.generation(), set);
    EXPECT_THROW(parser.set_config_key_value("absent", "x"), utils::AppException);

    // Both parsers name the same missing file and hold no entries, so equal content must not lead
    // to equal generations.
    const KeyValueParser other(home.path("data/none.ini"), "=");
    const KeyValueParser another(home.path("data/none.ini"), "=");
    EXPECT_NE(other.generation(), another.generation());
    EXPECT_NE(other.generation(), parser.generation());
}

}  // namespace
