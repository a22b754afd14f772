// The event text tables as files below the home, and the messages made
// from them: loading, unloading, missing files and keys, odd lines, and
// the message rules as the event builders run them.

#include <gtest/gtest.h>

#include <string>

#include "EventFixtures.h"
#include "LogLines.h"
#include "TestHome.h"
#include "libeventwatch/AlertDescription.h"
#include "libeventwatch/AlertSpecification.h"

using plugins::AlertDescription;
using plugins::AlertGen8Specification;
using plugins::AlertSpecification;

namespace {

// Both generations read this file, so a test that writes it changes the parameter texts of both.
const char* const PARAMS = "data/conf/languages/en-US/alertparam.ini";
const char* const SPEC = "data/conf/languages/en-US/qx_events_spec.ini";
const char* const CODES = "data/conf/monitor/eventcode.ini";

// Starts and ends with nothing loaded, because the tables sit in process-wide instances and would
// carry over from one test to the next. A test writes the files it needs and then calls the loads
// itself.
class EventTexts : public ::testing::Test {
protected:
    void SetUp() override
    {
        AlertSpecification::get_instance()->unloadAlertSpecification();
        AlertGen8Specification::get_instance()->unloadAlertGen8Specification();
    }
    void TearDown() override
    {
        AlertSpecification::get_instance()->unloadAlertSpecification();
        AlertGen8Specification::get_instance()->unloadAlertGen8Specification();
        // The missing-file test writes nothing of its own and counts on these files being gone.
        for (const char* file : {PARAMS, SPEC, CODES}) testhome::write(file, nullptr);
    }
    // Takes an empty handle as well as a loaded table; in both cases a key that is not found comes
    // back as itself.
    static std::string lookup(const plugins::TextTable& table, const std::string& key)
    {
        return plugins::tableText(table, key);
    }
};

TEST_F(EventTexts, ATableIsReadOnceUntilItIsUnloaded)
{
    AlertSpecification* tables = AlertSpecification::get_instance();
    testhome::write(CODES, "98 = Drive state\n");
    tables->loadEventCode();
    testhome::write(CODES, "98 = Changed\n");
    // The table is still loaded, so this call leaves it alone and the changed file goes unnoticed.
    tables->loadEventCode();
    EXPECT_EQ(lookup(tables->getEventCodeData(), "98"), "Drive state");

    // A reader's reference outlives the unload; the next load reads anew.
    const plugins::TextTable held = tables->getEventCodeData();
    tables->unloadAlertSpecification();
    EXPECT_FALSE(tables->getEventCodeData());
    EXPECT_EQ(lookup(held, "98"), "Drive state");
    tables->loadEventCode();
    EXPECT_EQ(lookup(tables->getEventCodeData(), "98"), "Changed");
}

TEST_F(EventTexts, FileLinesOfOddShapesKeepTheFirstValueOfEachKey)
{
    // A line too long for the reader ends the file; what came before stays.
    const std::string longLine = "long = " + std::string(3000, 'x') + "\n";
    // Comments, blank lines and lines without a separator are passed over. The second A loses to
    // the first, the value of B ends at its second equals sign, and blanks around key and value
    // are cut.
    testhome::write(PARAMS, ("# comment\n\nno separator here\nA = first\nA = second\nB = one=two\n"
                             "  C  =  spaced  \nD =\n" +
                             longLine + "E = after\n")
                                .c_str());
    AlertSpecification* tables = AlertSpecification::get_instance();
    tables->loadAlertParamLoc();
    const plugins::TextTable table = tables->getAlertParamsLocaData();
    EXPECT_EQ(lookup(table, "A"), "first");
    EXPECT_EQ(lookup(table, "B"), "one");
    EXPECT_EQ(lookup(table, "C"), "spaced");
    // A key with nothing behind its separator is present and gives an empty text, unlike an absent
    // key, which gives its own name.
    EXPECT_EQ(lookup(table, "D"), "");
    EXPECT_EQ(lookup(table, "missing"), "missing");
    EXPECT_EQ(lookup(table, "E"), "E");
}

TEST_F(EventTexts, AMissingFileGivesAnEmptyTableAndNoTableGivesTheKeyToo)
{
    AlertSpecification* tables = AlertSpecification::get_instance();
    // Nothing is loaded yet, so this lookup runs on an empty handle.
    EXPECT_EQ(lookup(tables->getAlertParamsLocaData(), "BYTES"), "BYTES");
    tables->loadAlertParamLoc();
    // A load that finds no file still leaves a table behind, just one without entries.
    ASSERT_TRUE(tables->getAlertParamsLocaData());
    EXPECT_EQ(lookup(tables->getAlertParamsLocaData(), "BYTES"), "BYTES");
}

// A key a text table lacks shows as itself. Where the key is the code's
// own (a parameter's text), the table is wrong: a Warning says so once per
// key, however often it is asked. An event code the code table lacks is an
// event of its own text: a Debug line.
TEST_F(EventTexts, AMissedKeyIsAWarningOncePerKeyAndAMissedEventCodeIsDebug)
{
    testhome::write(PARAMS, "BYTES = bytes\n");
    testhome::write(CODES, "98 = Drive state\n");
    AlertSpecification* tables = AlertSpecification::get_instance();
    tables->loadAlertParamLoc();
    tables->loadEventCode();
    const plugins::TextTable params = tables->getAlertParamsLocaData();
    const plugins::TextTable codes = tables->getEventCodeData();
    ASSERT_TRUE(params && codes);
    loglines::clear();
    // Three rounds tell the two rules apart: a warning given once per key stays at 1, while the
    // debug line for the event code reaches 3.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(lookup(params, "BYTES"), "bytes");
        EXPECT_EQ(lookup(params, "GENERATED_ONN"), "GENERATED_ONN");
        EXPECT_EQ(lookup(params, "REMOTE_VDD"), "REMOTE_VDD");
        // Asked directly with the kind of key named, since that kind decides the level of the log
        // line.
        EXPECT_EQ(codes->get_resource_key_value("900", utils::KeyValueParser::MissedKey::EventCode), "900");
    }
    // Counts the lines that hold both the level and the key. An empty level matches any line, and
    // the blank after the longer keys below keeps a key from matching as the start of another.
    const auto linesWith = [](const std::string& level, const std::string& key) {
        int n = 0;
        for (const std::string& line : loglines::taken())
            n += line.find(level) != std::string::npos && line.find("key: " + key) != std::string::npos;
        return n;
    };
    EXPECT_EQ(1, linesWith(" | Warning: ", "GENERATED_ONN "));
    EXPECT_EQ(1, linesWith(" | Warning: ", "REMOTE_VDD "));
    EXPECT_EQ(0, linesWith(" | Warning: ", "900"));
    EXPECT_EQ(3, linesWith(" | Debug: ", "900"));
    EXPECT_EQ(0, linesWith("", "BYTES"));
}

TEST_F(EventTexts, BothGenerationsReadTheAlertParameterFileIntoTablesOfTheirOwn)
{
    testhome::write(PARAMS, "BYTES = bytes\n");
    AlertSpecification::get_instance()->loadAlertParamLoc();
    AlertGen8Specification::get_instance()->loadAlertGen8ParamLoc();
    const plugins::TextTable older = AlertSpecification::get_instance()->getAlertParamsLocaData();
    const plugins::TextTable newer = AlertGen8Specification::get_instance()->getAlertParamsLocaGen8Data();
    ASSERT_TRUE(older && newer);
    // Different tables although the file is the same, so unloading one generation leaves the
    // other's texts in place.
    EXPECT_NE(older.get(), newer.get());
    EXPECT_EQ(lookup(newer, "BYTES"), "bytes");
}

TEST_F(EventTexts, MessagesFillTheTemplateWithTheTextsOfTheirArgumentType)
{
    // The last entry has a number for its key: sense texts are looked up by their number.
    testhome::write(PARAMS, "PD_STATE_ONLINE = Online\nPD_STATE_FAILED = Failed\nLD_STATE_OPTIMAL = Optimal\n"
                            "UNKNOWN_TEXT = Unknown\n19 = Becoming ready\n");
    // The third template tries the placeholder rules: repeated, with a letter, with a blank inside
    // and never closed.
    testhome::write(SPEC, "98 = Controller {0}: {1} went from {2} to {3}\n"
                          "51 = VD {1}: {2}{3}\n"
                          "7 = {1} and {1} and {x} and { 1} and {1\n"
                          "113 = Sense {2} on {1}\n");
    AlertSpecification::get_instance()->loadAlertParamLoc();
    AlertSpecification::get_instance()->loadEventSpecification();
    // For template 7 with number 9, {x} reads as place 0 and gives 9, { 1} gives the first text,
    // and the unclosed {1 stays as written. For code 51 state 3 becomes "Optimal; " and state 4 an
    // empty text. Too few parameters leave the places empty but keep the message, whereas a
    // parameter of the wrong kind empties the whole message. In both cases no texts are returned.
    const struct {
        const char* name;
        unsigned int templateNumber;
        unsigned int code;
        unsigned char argType;
        const char* raw;
        const char* message;
        const char* texts;
    } cases[] = {
        {"drive state", 3, 98, 15, R"(["C0:1:4 ", 24, 17])", "Controller 3: C0:1:4  went from Online to Failed",
         R"(["C0:1:4 ", "Online", "Failed"])"},
        {"logical-drive states end in a separator", 0, 51, 8, "[2, 3, 4]", "VD 2: Optimal; ",
         R"(["2", "Optimal; ", ""])"},
        {"placeholders twice, by letter, with blanks and unclosed", 9, 7, 18, R"(["t"])",
         "t and t and 9 and t and {1", R"(["t"])"},
        {"sense number through the table", 0, 113, 1, R"(["d", 19, "c", "s"])", "Sense Becoming ready on d",
         R"(["d", "Becoming ready", "c", "s"])"},
        {"wrong count keeps the template's places empty", 3, 98, 15, R"(["d"])", "Controller 3:  went from  to ",
         "[]"},
        {"wrong kind gives no message", 3, 98, 15, R"(["d", "x", 1])", "", "[]"},
        {"no rule for the unnamed types", 3, 98, 47, "[1, 2, \"t\"]", "Controller 3:  went from  to ", "[]"},
        {"no texts for argument type 0", 3, 98, 0, R"(["raw"])", "Controller 3:  went from  to ", "[]"},
        {"a code without a template is its own message", 3, 4242, 0, "[]", "4242", "[]"},
    };
    for (const auto& c : cases) {
        AlertDescription description;
        json::Array raw = fixtures::parse(c.raw);
        json::Array texts;
        // The message is the return value and the texts used for it come back through the last
        // argument, so a row checks the two separately.
        EXPECT_EQ(description.createGenericAlertString(c.templateNumber, c.code, c.argType, raw, texts), c.message)
            << c.name;
        EXPECT_EQ(fixtures::show(texts), fixtures::show(fixtures::parse(c.texts))) << c.name;
    }
    // Cleared so that lines logged by the rows above do not count.
    loglines::clear();
    AlertDescription description;
    json::Array raw = fixtures::parse("[1]");
    json::Array texts;
    description.createGenericAlertString(0, 98, 59, raw, texts);
    EXPECT_EQ(loglines::count("AlertDPl:ParamLoc - Invalid event argument type 59"), 1);
}

}  // namespace
