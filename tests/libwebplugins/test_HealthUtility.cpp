#include "libwebplugins/kit/HealthUtility.h"

#include "libsysbase/Json.h"

#include <gtest/gtest.h>

#include "../libsysbase/TempHome.h"

#include <boost/filesystem.hpp>

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "libsysbase/AppException.h"

using plugins::HealthUtility;

namespace {

json::Object healthOf(const std::string& text)
{
    json::Object health;
    json::Reader::Read(health, text);
    return health;
}

const char* const HEALTH_TEXTS = R"({
  "2": {"description": "Drive {0} of group {1} failed", "params": ["a", "b"],
        "recommendation": "Replace the drive"},
  "3": {"description": "Drive {0} and again {0}", "params": ["a"], "recommendation": "r"},
  "4": {"description": "Nothing to fill", "params": ["a", "b", "c"], "recommendation": "r"},
  "5": {"description": "No params", "recommendation": "r"},
  "6": {"description": 12, "params": [], "recommendation": "r"},
  "7": {"description": "d", "params": [], "recommendation": ["r"]}
})";

std::string descriptionOf(const json::Object& entry)
{
    return static_cast<const json::String&>(entry["description"]).Value();
}

json::Array texts(std::initializer_list<const char*> values)
{
    json::Array a;
    for (const char* v : values) a.Insert(json::String(v));
    return a;
}

json::Object operation()
{
    json::Object op;
    op["name"] = json::String("replace");
    return op;
}

TEST(HealthUtility, BuildsTheEntryFromTheHealthTexts)
{
    const json::Object health = healthOf(HEALTH_TEXTS);
    HealthUtility util;
    json::Object entry;
    json::Array params = texts({"5", "2"});
    util.formJsonForErrorInfo(health, entry, "2", params, "/1.0/servers/1/vd/2", "VIRTUAL-DRIVE", operation());

    EXPECT_EQ("Drive 5 of group 2 failed", descriptionOf(entry));
    const json::Array& affected = entry["affectedElements"];
    ASSERT_EQ(1u, affected.Size());
    const json::Object& element = affected[0];
    EXPECT_EQ("/1.0/servers/1/vd/2", static_cast<const json::String&>(element["uri"]).Value());
    EXPECT_EQ("VIRTUAL-DRIVE", static_cast<const json::String&>(element["type"]).Value());
    const json::Object& advice = entry["recommendation"];
    EXPECT_EQ("Replace the drive", static_cast<const json::String&>(advice["message"]).Value());
    const json::Array& operations = advice["operations"];
    ASSERT_EQ(1u, operations.Size());
    EXPECT_EQ(operation(), static_cast<const json::Object&>(operations[0]));
}

TEST(HealthUtility, PlaceholderCases)
{
    struct Case {
        const char* name;
        const char* errorId;
        json::Array params;
        std::string description;
        json::Array paramsAfter;
    };
    json::Array numeric;
    numeric.Insert(json::Number(7));
    numeric.Insert(json::String("x"));
    const std::vector<Case> cases = {
        {"missing parameters become empty texts", "2", json::Array(), "Drive  of group  failed", texts({"", ""})},
        {"a number becomes the empty text", "2", numeric, "Drive  of group x failed", texts({"", "x"})},
        {"only the first occurrence is replaced", "3", texts({"9"}), "Drive 9 and again {0}", texts({"9"})},
        {"more params than placeholders leave the text", "4", texts({"1", "2", "3"}), "Nothing to fill",
         texts({"1", "2", "3"})},
        {"extra caller parameters stay", "3", texts({"1", "2"}), "Drive 1 and again {0}", texts({"1", "2"})},
    };
    const json::Object health = healthOf(HEALTH_TEXTS);
    HealthUtility util;
    for (const Case& c : cases) {
        json::Object entry;
        json::Array params = c.params;
        util.formJsonForErrorInfo(health, entry, c.errorId, params, "u", "t", json::Object());
        EXPECT_EQ(c.description, descriptionOf(entry)) << c.name;
        EXPECT_EQ(c.paramsAfter, params) << c.name;
    }
}

TEST(HealthUtility, FaultyHealthTextEntriesThrowAndChangeNothing)
{
    struct Case {
        const char* errorId;
        const char* message;
    };
    const json::Object health = healthOf(HEALTH_TEXTS);
    HealthUtility util;
    for (const Case& c : std::vector<Case>{{"99", "Object member not found: 99"},
                                           {"5", "Object member not found: params"},
                                           {"6", "Bad cast"},
                                           {"7", "Bad cast"}}) {
        json::Object entry;
        entry["kept"] = json::String("yes");
        const json::Object entryBefore = entry;
        json::Array params;
        try {
            util.formJsonForErrorInfo(health, entry, c.errorId, params, "u", "t", json::Object());
            ADD_FAILURE() << c.errorId << " did not throw";
        } catch (const json::Exception& e) {
            EXPECT_STREQ(c.message, e.what()) << c.errorId;
        }
        EXPECT_EQ(entryBefore, entry) << c.errorId;
        EXPECT_TRUE(params.Empty()) << c.errorId;
    }
}

// The health texts file lives below the installation's home, which is the
// parent of the working directory.
class HealthSpecFile : public ::testing::Test {
protected:
    void writeHealthTexts(const std::string& text) { m_home.write("data/conf/languages/en-US/healthspec.json", text); }

    testing_home::TempHome m_home;
};

TEST_F(HealthSpecFile, IsReadWhateverTheLocale)
{
    writeHealthTexts(HEALTH_TEXTS);
    HealthUtility util;
    for (const char* locale : {"en", "de", ""}) {
        json::Object health;
        EXPECT_EQ(1, util.getHealthSpecbyLocale(locale, health));
        EXPECT_TRUE(health.Has("2")) << locale;
        EXPECT_EQ(6u, health.Size()) << locale;
    }
}

TEST_F(HealthSpecFile, MissingOrInvalidFileThrowsTheReaderError)
{
    HealthUtility util;
    json::Object health;
    EXPECT_THROW(util.getHealthSpecbyLocale("en", health), json::Exception) << "no file";
    for (const char* text : {"", "not json", "{\"2\": {\"description\": "}) {
        writeHealthTexts(text);
        json::Object partial;
        EXPECT_THROW(util.getHealthSpecbyLocale("en", partial), json::Exception) << text;
    }
}

TEST_F(HealthSpecFile, TopLevelThatIsNotAnObjectAddsNothing)
{
    writeHealthTexts("[1, 2]");
    HealthUtility util;
    json::Object health;
    EXPECT_EQ(1, util.getHealthSpecbyLocale("en", health));
    EXPECT_TRUE(health.Empty());
}

TEST(HealthUtility, ReasonDescriptionsFillEachPlaceholderOnceInOrder)
{
    const json::Object health = healthOf(R"({
      "a": {"description": "{1} then {0}", "params": [1, 2]},
      "b": {"description": "{0} and {0}", "params": [1]},
      "c": {"description": "<{0}|{1}|{2}>", "params": [1, 2, 3]},
      "d": {"description": "{0}", "params": []}
    })");
    struct Case {
        const char* code;
        json::Array values;
        const char* expected;
    };
    json::Array mixed = texts({"x"});
    mixed.Insert(json::Number(5));
    const Case cases[] = {
        {"a", texts({"3", "12"}), "12 then 3"},
        {"b", texts({"7"}), "7 and {0}"},
        {"c", texts({"only"}), "<only||>"},
        {"c", mixed, "<x||>"},  // a value that is no text counts as empty
        {"d", texts({"unused"}), "{0}"},
    };
    for (const Case& c : cases) EXPECT_EQ(HealthUtility::describeReason(health, c.code, c.values), c.expected) << c.code;
    EXPECT_THROW(HealthUtility::describeReason(health, "missing", texts({})), json::Exception);
}

TEST(HealthUtility, AReasonObjectNamesItsElementsDescriptionAndRecommendation)
{
    const json::Object health = healthOf(R"({
      "3": {"description": "Drive {1} of {0}", "params": [1, 2], "recommendation": "Replace it", "actions": []}
    })");
    HealthUtility util;
    json::Array reasons;
    util.formVDHealthJsonObject(health, reasons, "3", {{"/a/1", "PHYSICAL-DEVICE"}, {"/a/2", "PHYSICAL-DEVICE"}},
                                texts({"0", "4"}), "/1.0/servers/0/controllers/gen8/0/physicalDevices/1");
    util.formHealthJsonObject(health, reasons, "3", {"/a/9", "SLOT"}, texts({"1", "9"}), "/x");
    ASSERT_EQ(reasons.Size(), 2u);
    const json::Object& first = reasons[0];
    std::ostringstream written;
    json::Writer::Write(first, written);
    EXPECT_EQ(written.str(),
              "{\n\t\"affectedElements\" : [\n\t\t{\n\t\t\t\"uri\" : \"/a/1\",\n\t\t\t\"type\" : "
              "\"PHYSICAL-DEVICE\"\n\t\t},\n\t\t{\n\t\t\t\"uri\" : \"/a/2\",\n\t\t\t\"type\" : "
              "\"PHYSICAL-DEVICE\"\n\t\t}\n\t],\n\t\"description\" : \"Drive 4 of 0\",\n\t\"recommendation\" : "
              "{\n\t\t\"message\" : \"Replace it\",\n\t\t\"operations\" : []\n\t}\n}");
    const json::Object& second = reasons[1];
    EXPECT_EQ(descriptionOf(second), "Drive 9 of 1");
    // A code without its actions is an error of the file.
    json::Array none;
    EXPECT_THROW(util.formHealthJsonObject(healthOf(R"({"3": {"description": "d", "params": [], "recommendation": "r"}})"),
                                           none, "3", {"/u", "T"}, texts({}), "/x"),
                 json::Exception);
}

// The kept specification of the newer generation's route.
class KeptHealthSpec : public HealthSpecFile {
protected:
    void SetUp() override { HealthUtility::forgetCachedHealthSpec(); }
    void TearDown() override { HealthUtility::forgetCachedHealthSpec(); }
    static std::string descriptionIn(const json::Object& health)
    {
        return descriptionOf(static_cast<const json::Object&>(health["0"]));
    }
};

const char* const FIRST = R"({"0": {"description": "first", "params": [], "recommendation": "r", "actions": []}})";
const char* const SECOND = R"({"0": {"description": "second", "params": [], "recommendation": "r", "actions": []}})";

TEST_F(KeptHealthSpec, ConcurrentFirstCallersReadTheFileOnce)
{
    // The file is a pipe that carries the text once: a second reading
    // would find the second text (or half of the first) instead.
    const std::string path = m_home.path("data/conf/languages/en-US/healthspec.json");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    std::vector<std::string> seen(8);
    std::vector<std::thread> callers;
    for (std::size_t i = 0; i < seen.size(); ++i)
        callers.emplace_back([&, i] {
            json::Object health;
            try {
                HealthUtility::getHealthSpecByLocale("en-US", health);
                seen[i] = descriptionIn(health);
            } catch (const std::exception& e) {
                seen[i] = e.what();
            }
        });
    {
        std::ofstream pipe(path);
        pipe << FIRST;
    }
    unlink(path.c_str());
    writeHealthTexts(SECOND);
    for (std::thread& t : callers) t.join();
    for (const std::string& description : seen) EXPECT_EQ(description, "first");
    json::Object later;
    EXPECT_EQ(HealthUtility::getHealthSpecByLocale("de-DE", later), 1);
    EXPECT_EQ(descriptionIn(later), "first") << "kept for the process, whatever the locale";
}

TEST_F(KeptHealthSpec, AFileThatCannotServeIsRefusedOnEveryCall)
{
    json::Object health;
    EXPECT_THROW(HealthUtility::getHealthSpecByLocale("en-US", health), utils::PluginException) << "no file";
    writeHealthTexts(R"({"1": {"description": "no reason 0"}})");
    for (int call = 0; call < 2; ++call)
        EXPECT_THROW(HealthUtility::getHealthSpecByLocale("en-US", health), utils::PluginException) << call;
    writeHealthTexts("{\"0\": ");
    EXPECT_THROW(HealthUtility::getHealthSpecByLocale("en-US", health), json::Exception);
    // Mended, it serves, and it is not read again.
    writeHealthTexts(FIRST);
    EXPECT_EQ(HealthUtility::getHealthSpecByLocale("en-US", health), 1);
    writeHealthTexts(SECOND);
    json::Object again;
    HealthUtility::getHealthSpecByLocale("en-US", again);
    EXPECT_EQ(descriptionIn(again), "first");
}

}  // namespace
