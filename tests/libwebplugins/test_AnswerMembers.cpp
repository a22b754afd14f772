// Reading another route's answer never changes it and never throws: what
// is missing or of another type reads empty.

#include "libwebplugins/kit/AnswerMembers.h"

#include <gtest/gtest.h>

#include <string>

#include "libsysbase/Json.h"

namespace members = plugins::answerMembers;

namespace {

// Builds a new object at each call, so a test can compare the one it has read from with a fresh
// one to show that nothing was added or changed.
json::Object answer()
{
    json::Object o;
    json::Reader::Read(o, R"({"properties": {"displayId": "252", "count": 3, "list": [1, 2], "isForeign": true},
                             "values": [{"self": {"uri": "/x"}}, 7], "text": "t"})");
    return o;
}

TEST(AnswerMembers, TextsReadEmptyWhenMissingOrOfAnotherType)
{
    const json::Object o = answer();
    // The last two paths step by name into a text and into an array; neither has members, so both
    // read empty. The number 3 is not turned into a text either.
    struct Case {
        std::initializer_list<const char*> path;
        const char* text;
    } cases[] = {
        {{"properties", "displayId"}, "252"}, {{"text"}, "t"},          {{"properties", "count"}, ""},
        {{"properties", "missing"}, ""},      {{"text", "deeper"}, ""}, {{"values", "self"}, ""},
    };
    for (const Case& c : cases) EXPECT_EQ(c.text, members::text(o, c.path)) << *c.path.begin();
    EXPECT_EQ(answer(), o);
}

TEST(AnswerMembers, IntegersAreWholeNumbersOrTheFallBack)
{
    // Fractions are cut towards zero, so -2.9 gives -2. The "edge" value is the largest signed
    // 64-bit integer, but a double rounds it up to 2^63, one too many, so it falls back just as
    // 1e300 does.
    json::Object o;
    json::Reader::Read(o, R"({"id": 7, "cut": -2.9, "big": 1e300, "edge": 9223372036854775807, "text": "7",
                             "nested": {"id": 4294967295}})");
    struct Case {
        std::initializer_list<const char*> path;
        long long number;
    } cases[] = {
        {{"id"}, 7},
        {{"cut"}, -2},
        {{"big"}, -1},
        {{"edge"}, -1},
        {{"text"}, -1},
        {{"gone"}, -1},
        {{"nested", "id"}, 4294967295LL},
    };
    for (const Case& c : cases) EXPECT_EQ(c.number, members::integer(o, c.path, -1)) << *c.path.begin();
    // The root may be something other than an object. The fall-back is 5 here to show that the
    // caller's own value comes back.
    EXPECT_EQ(5, members::integer(json::UnknownElement(json::Array()), {"id"}, 5));
}

TEST(AnswerMembers, WholeNumbersAreReadOnlyWithinTheirLimit)
{
    // Stricter than integer(): 2.5 is refused, not cut. The limit of 255 is itself allowed, 256 is
    // not.
    json::Object o;
    json::Reader::Read(o, R"({"id": 7, "cut": 2.5, "low": -1, "high": 256, "text": "7", "nested": {"id": 255}})");
    struct Case {
        std::initializer_list<const char*> path;
        bool read;
        std::uint64_t value;
    } cases[] = {
        {{"id"}, true, 7},    {{"cut"}, false, 0},  {{"low"}, false, 0},           {{"high"}, false, 0},
        {{"text"}, false, 0}, {{"gone"}, false, 0}, {{"nested", "id"}, true, 255},
    };
    for (const Case& c : cases) {
        // Starts at 0 for each case, so a refused read must leave 0 behind.
        std::uint64_t value = 0;
        EXPECT_EQ(c.read, members::wholeNumber(o, c.path, 255, value)) << *c.path.begin();
        EXPECT_EQ(c.value, value) << *c.path.begin();
    }
}

TEST(AnswerMembers, ArraysReadEmptyWhenMissingAndElementsMayBeAnything)
{
    const json::Object o = answer();
    const json::Array& values = members::array(o, {"values"});
    // Stops the test here if the count is wrong, since the lines below index both elements.
    ASSERT_EQ(2u, values.Size());
    EXPECT_EQ("/x", members::text(values[0], {"self", "uri"}));
    // The second element is the number 7, so each step into it finds nothing.
    EXPECT_EQ("", members::text(values[1], {"self", "uri"}));
    EXPECT_EQ(0u, members::array(values[1], {"values"}).Size());
    EXPECT_EQ(0u, members::array(o, {"text"}).Size());
    EXPECT_EQ(0u, members::array(o, {"properties", "missing"}).Size());
    EXPECT_EQ(2u, members::array(o, {"properties", "list"}).Size());
    // The path goes one step past a text, for which find() gives null, where the typed readers
    // give an empty value.
    EXPECT_EQ(nullptr, members::find(o, {"properties", "displayId", "x"}));
}

TEST(AnswerMembers, NumbersFlagsAndObjectsReadEmptyWhenMissingOrOfAnotherType)
{
    const json::Object o = answer();
    EXPECT_EQ(3, members::number(o, {"properties", "count"}));
    // The text "252" is not converted to a number.
    EXPECT_EQ(0, members::number(o, {"properties", "displayId"}));
    EXPECT_EQ(0, members::number(members::array(o, {"values"})[1], {"count"}));
    EXPECT_TRUE(members::flag(o, {"properties", "isForeign"}));
    // A number other than zero does not count as true.
    EXPECT_FALSE(members::flag(o, {"properties", "count"}));
    EXPECT_FALSE(members::flag(o, {"missing"}));
    EXPECT_EQ("252", members::text(members::object(o, {"properties"}), {"displayId"}));
    EXPECT_TRUE(members::object(o, {"text"}).Empty());
    // An empty path names the element itself, here the number 7, which is no object and so reads
    // as an empty one.
    EXPECT_TRUE(members::object(members::array(o, {"values"})[1], {}).Empty());
    // An empty path is the object itself.
    EXPECT_EQ(&members::object(o, {}), &o);
    EXPECT_EQ(answer(), o);
}

}  // namespace
