// Messages and display texts of queued events, rebuilt from a small pair of
// text tables of the test's own.

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "libsysbase/Json.h"
#include "libsysbase/KeyValueParser.h"
#include "libwebplugins/core/AlertLocalization.h"

using plugins::AlertLocalization;

namespace {

// The keys stand for the names that the code under test looks up. The parser is given "=" alone,
// yet the tests expect texts without the blanks around it. The key 4 is a sense number; 0 is left
// out on purpose, so the sense case with 0 expects N/A.
const char* const kParams =
    "PD_STATE_ONLINE = Online\nPD_STATE_FAILED = Failed\nUNKNOWN_TEXT = Unknown\n"
    "DEFAULT_WRITE_POLICY = Write\nWRITE_BACK = Back\nWRITE_BACK_BAD_BBU = Always\n"
    "BGI = Bgi\nENABLED = On\nDISABLED = Off\nACCESS_POLICY = Access\nREAD_WRITE = RW\n"
    "LD_STATE_OPTIMAL = Optimal\n4 = Medium Error\n";
// In these templates {0} takes the template number handed to the call, and {1} onwards take the
// event's own values. Code 5 holds odd places: {x} reads as 0 and { 2} as 2. Code 6 has no places,
// so its cases check the display texts alone. Codes 98 and 72 take three values and 8501 takes
// four.
const char* const kSpec =
    "98 = Controller {0}: drive {1} went from {2} to {3}\n"
    "72 = VD {1} changed from {2} to {3}\n"
    "20011 = Job created {1} {0}\n"
    "5 = {1} and {1} and {x} and { 2}\n"
    "6 = no places\n"
    "8501 = Controller {0}: VD {1} kind {2} at {3}% for {4} s\n";

// The text must itself be an array, because the member is cast to one.
json::Array parse(const std::string& text)
{
    // The text is wrapped as the member "a" of an object, since the reader is given an object to
    // fill. The array is returned by value, as the holder ends with this function.
    json::Object holder;
    json::Reader::Read(holder, "{\"a\": " + text + "}");
    return static_cast<json::Array&>(holder["a"]);
}

// The tables are static members of AlertLocalization, so they are set up once for the suite and
// shared by its tests, which only read them. Each test makes its own AlertLocalization on top of
// them.
class AlertTexts : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Each percent sign becomes a random hexadecimal digit, so test runs at the same time do
        // not share a folder.
        folder = new boost::filesystem::path(boost::filesystem::temp_directory_path() /
                                             boost::filesystem::unique_path("zaltra-alert-%%%%-%%%%"));
        boost::filesystem::create_directories(*folder);
        // The stream is a temporary that closes at the end of its statement, so the text is on
        // disk before the parser below opens the file.
        std::ofstream((*folder / "alertparam.ini").string()) << kParams;
        std::ofstream((*folder / "spec.ini").string()) << kSpec;
        // Tables that an earlier test may have loaded are dropped before the pointers are
        // overwritten; otherwise the old parsers would be lost.
        AlertLocalization::unloadAlertParamLoc();
        AlertLocalization::unloadEventSpecificationLoc();
        // With both pointers set by hand, the conversions use these small tables in place of the
        // shipped ones.
        AlertLocalization::m_pAlertParamLoc = new utils::KeyValueParser((*folder / "alertparam.ini").string(), "=");
        AlertLocalization::m_pEventSpec = new utils::KeyValueParser((*folder / "spec.ini").string(), "=");
    }
    static void TearDownTestSuite()
    {
        // The test's tables go before the folder does, so later tests in the same process do not
        // get these texts.
        AlertLocalization::unloadAlertParamLoc();
        AlertLocalization::unloadEventSpecificationLoc();
        boost::filesystem::remove_all(*folder);
        delete folder;
    }
    // A pointer, so that the path is made in the suite's set-up and deleted in its tear-down
    // rather than living as a static object.
    static boost::filesystem::path* folder;
};
boost::filesystem::path* AlertTexts::folder = nullptr;

TEST_F(AlertTexts, EachArgumentTypeGivesItsTextsAndFillsTheTemplate)
{
    // A wrong count of values leaves the places blank but keeps the template's words, while a
    // value of the wrong kind empties the whole message. For drive states, 24 reads Online, 17
    // Failed and the unlisted 99 Unknown. Display texts are in capitals, the message is not.
    const struct {
        const char* name;
        // Fills {0}: with 2 and code 98 the message starts "Controller 2".
        int templateNumber;
        // Selects the template. A code without one, such as 4242, gives its own number as the
        // message.
        int code;
        // Decides how many values are expected and how each is turned into text: 3 is a plain
        // number for one type and the state Optimal for type 8.
        int argType;
        std::string raw;
        std::string message;
        // The writer's exact output, with its line breaks and tabs.
        std::string texts;
    } cases[] = {
        {"drive state", 2, 98, 15, "[\"Drive 7\", 24, 17]", "Controller 2: drive Drive 7 went from Online to Failed",
         "[\n\t\"DRIVE 7\",\n\t\"ONLINE\",\n\t\"FAILED\"\n]"},
        {"unknown drive state", 2, 98, 15, "[\"d\", 99, 24]", "Controller 2: drive d went from Unknown to Online",
         "[\n\t\"D\",\n\t\"UNKNOWN\",\n\t\"ONLINE\"\n]"},
        {"wrong count", 2, 98, 15, "[\"d\"]", "Controller 2: drive  went from  to ", "[]"},
        {"wrong kind", 2, 98, 15, "[\"d\", \"x\", 1]", "", "[]"},
        {"unknown argument type", 2, 98, 47, "[\"d\"]", "Controller 2: drive  went from  to ", "[]"},
        {"whole numbers in all their digits, others as a stream writes them", 0, 6, 3, "[1234567, 0.5]", "no places",
         "[\n\t\"1234567\",\n\t\"0.5\"\n]"},
        {"placeholders repeated, named by a letter or with a blank", 9, 5, 32, "[\"a\", \"b\"]", "a and a and 9 and b",
         "[\n\t\"A\",\n\t\"B\"\n]"},
        {"sense description", 0, 6, 1, "[\"c\", 4, \"s\", \"t\"]", "no places",
         "[\n\t\"C\",\n\t\"MEDIUM ERROR\",\n\t\"S\",\n\t\"T\"\n]"},
        {"sense unknown, three elements", 0, 6, 1, "[\"c\", 0, \"s\"]", "no places",
         "[\n\t\"C\",\n\t\"N/A\",\n\t\"S\"\n]"},
        {"raw parameters of argument type 0", 0, 20011, 0, "[\"Job\", 5]", "Job created Job 0",
         "[\n\t\"JOB\",\n\t\"\"\n]"},
        {"template missing", 0, 4242, 2, "[\"x\"]", "4242", "[\n\t\"X\"\n]"},
        {"logical drive state with its separator", 0, 6, 8, "[1, 3, 9]", "no places",
         "[\n\t\"1\",\n\t\"OPTIMAL; \",\n\t\"\"\n]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AlertLocalization localization;
        json::Array raw = parse(c.raw);
        json::Array texts;
        // The call returns the message and fills texts on the way, so texts can be checked only
        // after it.
        EXPECT_EQ(c.message, localization.createGenericAlertString(c.templateNumber, c.code, c.argType, raw, texts));
        EXPECT_EQ(c.texts, json::Writer::ToString(texts));
    }
}

// The one writer of the numbers both generations' texts show.
TEST(AlertNumbers, WholeNumbersAreWrittenInAllTheirDigitsAndOthersAsTheStreamWritesThem)
{
    // A stream with its default six digits would write 1000000 as 1e+06, so whole numbers need a
    // way of their own; 1234567.5 is not whole and does come out as 1.23457e+06. Minus zero loses
    // its sign. 2^63 and 2^64 lie beyond a signed 64-bit integer, so a plain cast to one would not
    // do for them.
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {7, "7"},
        {999999, "999999"},
        {1000000, "1000000"},
        {1234567, "1234567"},
        {4294967295.0, "4294967295"},
        {-2147483648.0, "-2147483648"},
        // A 64-bit value as the double holds it: 2^63 and 2^64.
        {9223372036854775808.0, "9223372036854775808"},
        {18446744073709551616.0, "18446744073709551616"},
        {0.5, "0.5"},
        {37.25, "37.25"},
        {1234567.5, "1.23457e+06"},
        {-1.5, "-1.5"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.text, AlertLocalization::numberText(c.value)) << c.value;
}

// A Gen8 event's parameters are its decoder's values for the message, by
// the Gen8 argument types (23: a logical drive's progress; older type 23
// would want a drive and an index).
TEST_F(AlertTexts, Gen8ParametersAreTakenByTheGen8ArgumentTypes)
{
    // The controller is 1 and the code 8501 throughout; only the type and values vary. A date
    // object becomes day-month-year and the time without leading zeros, 2-3-2026 4:5:6. The drive
    // place keeps its trailing blank, hence the two blanks before "kind". A type with fewer than
    // four values leaves the last places empty.
    const struct {
        const char* name;
        int argType;
        std::string raw;
        std::string message;
        std::string texts;
    } cases[] = {
        {"progress", 23, "[1, 4, 40, 5400]", "Controller 1: VD 1 kind 4 at 40% for 5400 s",
         "[\n\t\"1\",\n\t\"4\",\n\t\"40\",\n\t\"5400\"\n]"},
        {"a 64-bit value in all its digits", 20, "[\"2\", 12345678901]",
         "Controller 1: VD 2 kind 12345678901 at % for  s",
         "[\n\t\"2\",\n\t\"12345678901\"\n]"},
        {"a drive place, one or two more", 35, "[\"-:0:3 \", 7, \"0x5000\"]",
         "Controller 1: VD -:0:3  kind 7 at 0x5000% for  s", "[\n\t\"-:0:3 \",\n\t\"7\",\n\t\"0X5000\"\n]"},
        {"a date and its text", 57,
         "[{\"date\": {\"day\": 2, \"month\": 3, \"year\": 2026, \"hour\": 4, \"minute\": 5, "
         "\"second\": 6}}, \"t\"]",
         "Controller 1: VD 2-3-2026 4:5:6 kind t at % for  s", "[\n\t\"2-3-2026 4:5:6\",\n\t\"T\"\n]"},
        {"a count the type does not bring", 23, "[1, 4]", "Controller 1: VD  kind  at % for  s", "[]"},
        {"a type the decoder does not make", 9, "[1]", "Controller 1: VD  kind  at % for  s", "[]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AlertLocalization localization;
        json::Array raw = parse(c.raw);
        json::Array texts;
        // The last argument picks the Gen8 meaning of the types; the other tests leave it out and
        // get the older one.
        EXPECT_EQ(c.message, localization.createGenericAlertString(1, 8501, c.argType, raw, texts,
                                                                   plugins::EventGeneration::GEN8));
        EXPECT_EQ(c.texts, json::Writer::ToString(texts));
    }

    // The queued event says its generation.
    json::Array events = parse(
        "[{\"event\": {\"properties\": {\"_generation_\": \"8\", \"EPD\": 0, \"controllerId\": 1, "
        "\"typeId\": 8501, \"argType\": 23, \"slotNumber\": 1, \"parameters\": [3, 4, 50, 60]}}}]");
    // The array is changed in place, so the checks below read the same events.
    AlertLocalization().convertLocalizedEventArray("en-US", events);
    const json::Object& p = static_cast<json::Object&>(static_cast<json::Object&>(events[0])["event"])["properties"];
    EXPECT_EQ("Controller 1: VD 3 kind 4 at 50% for 60 s", static_cast<const json::String&>(p["message"]).Value());
    // The controller's id is put in front of the four values; the message has no such extra value.
    EXPECT_EQ("[\n\t\"1\",\n\t\"3\",\n\t\"4\",\n\t\"50\",\n\t\"60\"\n]",
              json::Writer::ToString(p["parameters"]));
}

TEST_F(AlertTexts, LogicalDrivePropertyChangesNameEachChangedPolicy)
{
    AlertLocalization localization;
    // The values are the drive's number, then its properties before and after. Policy 1 reads Back
    // and 17 reads Always. noBGI is a negative, so 0 shows On and 1 shows Off. Access policy 5 has
    // no text, so its label stands without a value or separator.
    json::Array raw = parse(
        "[4, {\"name\": \"a\", \"defaultCachePolicy\": 1, \"noBGI\": 0, \"accessPolicy\": 0},"
        " {\"name\": \"a\", \"defaultCachePolicy\": 17, \"noBGI\": 1, \"accessPolicy\": 5}]");
    json::Array texts;
    EXPECT_EQ("VD 4 changed from Write: Back; Access: RW; Bgi: On;  to Write: Always; Access: Bgi: Off; ",
              localization.createGenericAlertString(0, 72, 21, raw, texts));
}

TEST_F(AlertTexts, QueuedEventsGetTheirMessageAndDisplayParameters)
{
    // Four kinds of event: one with EPD 1, whose message stays; one without EPD or controller,
    // rebuilt from its raw parameters; one with EPD 0 and an argument type, rebuilt by that type;
    // and one that is no object and must pass through untouched.
    json::Array events = parse(
        "[{\"event\": {\"properties\": {\"EPD\": 1, \"controllerId\": 2, \"typeId\": 98, \"message\": \"kept\","
        " \"parameters\": [\"x\"], \"severity\": 1}}},"
        " {\"event\": {\"properties\": {\"typeId\": 20011, \"message\": \"job\", \"parameters\": [\"Job\"],"
        " \"severity\": 2}}},"
        " {\"event\": {\"properties\": {\"EPD\": 0, \"controllerId\": 2, \"typeId\": 98, \"argType\": 15,"
        " \"slotNumber\": 5, \"message\": \"old\", \"parameters\": [\"d\", 24, 17], \"severity\": 3}}},"
        " {\"event\": \"not an object\"}]");
    AlertLocalization localization;
    localization.convertLocalizedEventArray("en-US", events);
    // Holds the events by reference and writes one event's properties as text. Expected values go
    // through the same reader and writer, so layout cannot make them differ.
    const auto properties = [&events](std::size_t i) {
        return json::Writer::ToString(
            static_cast<json::Object&>(static_cast<json::Object&>(events[i])["event"])["properties"]);
    };
    EXPECT_EQ(json::Writer::ToString(parse("[{\"EPD\": 1, \"controllerId\": 2, \"typeId\": 98, "
                                           "\"message\": \"kept\", \"severity\": 1, \"parameters\": [\"2\"]}]")[0]),
              properties(0));
    EXPECT_EQ(json::Writer::ToString(parse("[{\"typeId\": 20011, \"severity\": 2, \"message\": \"Job created Job 0\", "
                                           "\"parameters\": [\"JOB\"]}]")[0]),
              properties(1));
    // Slot and controller differ here to tell them apart: the message's {0} is the slot, 5, while
    // the first display parameter is the controller, 2.
    EXPECT_EQ(json::Writer::ToString(parse("[{\"EPD\": 0, \"controllerId\": 2, \"typeId\": 98, \"argType\": 15, "
                                           "\"slotNumber\": 5, \"severity\": 3, \"message\": "
                                           "\"Controller 5: drive d went from Online to Failed\", "
                                           "\"parameters\": [\"2\", \"D\", \"ONLINE\", \"FAILED\"]}]")[0]),
              properties(2));
    EXPECT_EQ("\"not an object\"", json::Writer::ToString(static_cast<json::Object&>(events[3])["event"]));
}

// The shipped tables are loaded by the first answers that need them, which
// may be several polls at once: each must find them loaded exactly once.
TEST(AlertTablesFirstUse, AnswersConvertingAtOnceShareOneLoadOfTheTables)
{
    // Both tables must be absent at the start, or the threads would find them loaded and nothing
    // would be tried.
    AlertLocalization::unloadAlertParamLoc();
    AlertLocalization::unloadEventSpecificationLoc();
    std::vector<std::thread> answers;
    for (int i = 0; i < 8; ++i)
        answers.emplace_back([] {
            // Even an empty array makes the conversion load the tables, so no event is needed.
            json::Array none;
            AlertLocalization().convertLocalizedEventArray("en-US", none);
        });
    // The pointers are read below without a lock, so every thread must have ended first.
    for (std::thread& answer : answers) answer.join();
    EXPECT_NE(nullptr, AlertLocalization::m_pAlertParamLoc);
    EXPECT_NE(nullptr, AlertLocalization::m_pEventSpec);
    AlertLocalization::unloadAlertParamLoc();
    AlertLocalization::unloadEventSpecificationLoc();
}

}  // namespace
