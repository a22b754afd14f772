#include "libwebplugins/HealthUtility.h"

#include "libsysbase/Json.h"

#include <gtest/gtest.h>

#include "../libsysbase/TempHome.h"

#include <boost/filesystem.hpp>

#include <fstream>
#include <string>
#include <unistd.h>

using plugins::HealthUtility;

namespace {

json::Object specOf(const std::string& text)
{
    json::Object spec;
    json::Reader::Read(spec, text);
    return spec;
}

const char* const SPEC = R"({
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

TEST(HealthUtility, BuildsTheEntryFromTheSpecification)
{
    const json::Object spec = specOf(SPEC);
    HealthUtility util;
    json::Object entry;
    json::Array params = texts({"5", "2"});
    util.formJsonForErrorInfo(spec, entry, "2", params, "/1.0/servers/1/vd/2", "VIRTUAL-DRIVE", operation());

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
    const json::Object spec = specOf(SPEC);
    HealthUtility util;
    for (const Case& c : cases) {
        json::Object entry;
        json::Array params = c.params;
        util.formJsonForErrorInfo(spec, entry, c.errorId, params, "u", "t", json::Object());
        EXPECT_EQ(c.description, descriptionOf(entry)) << c.name;
        EXPECT_EQ(c.paramsAfter, params) << c.name;
    }
}

TEST(HealthUtility, FaultySpecificationEntriesThrowAndChangeNothing)
{
    struct Case {
        const char* errorId;
        const char* message;
    };
    const json::Object spec = specOf(SPEC);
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
            util.formJsonForErrorInfo(spec, entry, c.errorId, params, "u", "t", json::Object());
            ADD_FAILURE() << c.errorId << " did not throw";
        } catch (const json::Exception& e) {
            EXPECT_STREQ(c.message, e.what()) << c.errorId;
        }
        EXPECT_EQ(entryBefore, entry) << c.errorId;
        EXPECT_TRUE(params.Empty()) << c.errorId;
    }
}

// The health-specification file lives below the installation's home, which is the
// parent of the working directory.
class HealthSpecFile : public ::testing::Test {
protected:
    void writeSpec(const std::string& text) { m_home.write("data/conf/languages/en-US/healthspec.json", text); }

    testing_home::TempHome m_home;
};

TEST_F(HealthSpecFile, IsReadWhateverTheLocale)
{
    writeSpec(SPEC);
    HealthUtility util;
    for (const char* locale : {"en", "de", ""}) {
        json::Object spec;
        EXPECT_EQ(1, util.getHealthSpecbyLocale(locale, spec));
        EXPECT_TRUE(spec.Has("2")) << locale;
        EXPECT_EQ(6u, spec.Size()) << locale;
    }
}

TEST_F(HealthSpecFile, MissingOrInvalidFileThrowsTheReaderError)
{
    HealthUtility util;
    json::Object spec;
    EXPECT_THROW(util.getHealthSpecbyLocale("en", spec), json::Exception) << "no file";
    for (const char* text : {"", "not json", "{\"2\": {\"description\": "}) {
        writeSpec(text);
        json::Object partial;
        EXPECT_THROW(util.getHealthSpecbyLocale("en", partial), json::Exception) << text;
    }
}

TEST_F(HealthSpecFile, TopLevelThatIsNotAnObjectAddsNothing)
{
    writeSpec("[1, 2]");
    HealthUtility util;
    json::Object spec;
    EXPECT_EQ(1, util.getHealthSpecbyLocale("en", spec));
    EXPECT_TRUE(spec.Empty());
}

}  // namespace
