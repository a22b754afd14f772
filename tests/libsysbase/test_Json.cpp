/*
 * Pins down the JSON layer that other code builds on: ordered objects, conversions on access, the
 * writer's exact text, the readers' strictness and the packed binary form. Most tests build a
 * value through writable access, send it through the writer or reader, and compare either the full
 * text or the member names in order. The same brackets behave differently by constness: on a
 * writable object they create or convert, on a const one they throw, so many checks cast to const
 * first. The last tests keep a plain list or known positions beside large objects, to catch a
 * lookup index that no longer agrees with the members.
 */
#include "libsysbase/Json.h"

#include <gtest/gtest.h>
#include <locale.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "CommaLocale.h"

namespace {

// Taking the general element lets objects, texts and numbers all be passed here through their
// conversions.
std::string write(const json::UnknownElement& e) { return json::Writer::ToString(e); }

// A syntax error leaves as an exception, so this is for texts that are expected to be valid.
json::Object parse(const std::string& text)
{
    json::Object o;
    json::Reader::Read(o, text);
    return o;
}

// Gives the names in the object's own order, so comparing the result checks order as well as
// presence.
std::vector<std::string> names(const json::Object& o)
{
    std::vector<std::string> out;
    for (const auto& m : o) out.push_back(m.name);
    return out;
}

}  // namespace

TEST(JsonOrder, MembersKeepInsertionOrderAndReassignmentKeepsPlace)
{
    json::Object o;
    o["zeta"] = 1;
    o["alpha"] = 2;
    o["mid"] = 3;
    // Assigning to an existing name changes the value, and even its type, but must not move the
    // member to the end.
    o["alpha"] = "changed";
    EXPECT_EQ(names(o), (std::vector<std::string>{"zeta", "alpha", "mid"}));
    EXPECT_EQ(static_cast<const json::String&>(o["alpha"]).Value(), "changed");

    json::Object read = parse(R"({"b":1,"a":2,"c":3})");
    EXPECT_EQ(names(read), (std::vector<std::string>{"b", "a", "c"}));
}

// On a writable object, a read can be a write: asking for a member under another type replaces its
// value with that type's empty one. The expected texts show the whole object after each access, so
// such side effects are part of the check.
TEST(JsonWritableAccess, CreatesWhatIsMissingAndConvertsOtherTypes)
{
    struct Case {
        const char* what;
        std::function<void(json::Object&)> access;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"absent member appends null", [](json::Object& o) { (void)o["new"]; },
         "{\n\t\"keep\" : 7,\n\t\"new\" : null\n}"},
        {"number read as text becomes empty text",
         [](json::Object& o) {
             json::String& s = o["keep"];
             EXPECT_EQ(s.Value(), "");
         },
         "{\n\t\"keep\" : \"\"\n}"},
        {"number read as boolean becomes false",
         [](json::Object& o) {
             json::Boolean& b = o["keep"];
             EXPECT_FALSE(b.Value());
         },
         "{\n\t\"keep\" : false\n}"},
        {"number read as object becomes empty object",
         [](json::Object& o) {
             json::Object& x = o["keep"];
             EXPECT_TRUE(x.Empty());
         },
         "{\n\t\"keep\" : {}\n}"},
        {"number read as array becomes empty array",
         [](json::Object& o) {
             json::Array& x = o["keep"];
             EXPECT_TRUE(x.Empty());
         },
         "{\n\t\"keep\" : []\n}"},
        {"number read as number is kept",
         [](json::Object& o) {
             json::Number& n = o["keep"];
             EXPECT_EQ(n.Value(), 7);
         },
         "{\n\t\"keep\" : 7\n}"},
        {"absent member read as number is 0",
         [](json::Object& o) {
             json::Number& n = o["n"];
             EXPECT_EQ(n.Value(), 0);
         },
         "{\n\t\"keep\" : 7,\n\t\"n\" : 0\n}"},
        {"nested path is built on the way", [](json::Object& o) { o["a"]["b"] = true; },
         "{\n\t\"keep\" : 7,\n\t\"a\" : {\n\t\t\"b\" : true\n\t}\n}"},
        {"array index past the end grows with nulls",
         [](json::Object& o) {
             // An absent member first becomes an empty array; index 2 then needs three elements,
             // so two nulls are put before "x".
             json::Array& a = o["arr"];
             a[2] = "x";
         },
         "{\n\t\"keep\" : 7,\n\t\"arr\" : [\n\t\tnull,\n\t\tnull,\n\t\t\"x\"\n\t]\n}"},
    };
    for (const auto& c : cases) {
        // Each case starts from a new object holding only "keep", because the access itself
        // changes it.
        json::Object o;
        o["keep"] = 7;
        c.access(o);
        EXPECT_EQ(write(o), c.expected) << c.what;
    }
}

TEST(JsonReadOnlyAccess, ThrowsWithTheLayerTexts)
{
    json::Object base;
    base["num"] = 5;
    base["arr"] = json::Array();
    // A const view of the same object: lookups through it take the read-only path, while the
    // duplicate-insert case needs the writable base.
    const json::Object& o = base;

    struct Case {
        const char* what;
        std::function<void()> access;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"absent member", [&] { (void)o["missing"]; }, "Object member not found: missing"},
        {"wrong type",
         [&] {
             // The lookup succeeds here; it is the conversion to the wrong const type that throws.
             const json::String& s = o["num"];
             (void)s;
         },
         "Bad cast"},
        {"object access on a number", [&] { (void)o["num"]["x"]; }, "Bad cast"},
        {"index past the end", [&] { (void)o["arr"][0]; }, "Array out of bounds"},
        {"duplicate insert", [&] { base.Insert(json::Object::Member("num", 1)); }, "Object member already exists: num"},
    };
    for (const auto& c : cases) {
        try {
            // The exact message is compared, so a changed wording fails here even when the right
            // exception type is thrown.
            c.access();
            ADD_FAILURE() << c.what << ": no exception";
        } catch (const json::Exception& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.what;
        }
    }
    // Read-only access changed nothing.
    EXPECT_EQ(write(base), "{\n\t\"num\" : 5,\n\t\"arr\" : []\n}");
    // json::Exception is a std::runtime_error.
    EXPECT_THROW((void)o["missing"], std::runtime_error);
}

// 1.0 / 3.0 needs 16 digits to read back as the same double, while 0.1 needs only one; the writer
// must find the shortest for each.
TEST(JsonNumbers, IntegralAsIntegersOthersShortestRoundTrip)
{
    const std::vector<std::pair<double, std::string>> cases = {
        {0, "0"},        {42, "42"},   {-7, "-7"},       {4294967295.0, "4294967295"},      {1e15, "1000000000000000"},
        {0.5, "0.5"},    {0.1, "0.1"}, {-2.25, "-2.25"}, {1.0 / 3.0, "0.3333333333333333"}, {123.456, "123.456"},
        {1e-7, "1e-07"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(json::Writer::FormatNumber(value), text) << value;
        // Texts are read back as well as compared, so an expected text that is itself wrong in its
        // last digit would be noticed.
        if (value != 0) {
            EXPECT_EQ(std::stod(text), value) << text;
        }
    }
    // Integers, unsigned and floating values are one number type to callers.
    json::Object o = parse(R"({"i":3,"u":18446744073709551615,"f":2.5})");
    const json::Number& i = static_cast<const json::Object&>(o)["i"];
    EXPECT_EQ(i.Value(), 3.0);
    const json::Number& f = static_cast<const json::Object&>(o)["f"];
    EXPECT_EQ(f.Value(), 2.5);
}

// The switch of notation lies at 1e18: doubles there are 128 apart, so 999999999999999872 is the
// last one below it and is written in full, while the next, 1e18 itself, becomes "1e+18". A
// negative zero loses its sign in the text.
TEST(JsonNumbers, EdgeValuesWriteAsTheyReadBack)
{
    // Integral values below 1e18 are written as integers, every other one
    // as its shortest round-trip text; JSON has no text for NaN or infinity.
    const std::vector<std::pair<double, std::string>> cases = {
        {-0.0, "0"},
        {-1, "-1"},
        {9007199254740992.0, "9007199254740992"},
        {-9007199254740992.0, "-9007199254740992"},
        {999999999999999872.0, "999999999999999872"},
        {1e18, "1e+18"},
        {9223372036854775808.0, "9.223372036854776e+18"},
        {18446744073709551615.0, "1.8446744073709552e+19"},
        {-1e300, "-1e+300"},
        {5e-324, "5e-324"},
        {0.30000000000000004, "0.30000000000000004"},
        {std::nan(""), "null"},
        {HUGE_VAL, "null"},
        {-HUGE_VAL, "null"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(json::Writer::FormatNumber(value), text) << value;
        EXPECT_EQ(write(json::Number(value)), text) << value;
    }
}

// The writer's rule for a number that is not an integer below 1e18, said
// the slow way: the fewest %g digits that read back.
std::string fewestReadBackDigits(double value)
{
    char text[64];
    // 17 significant digits identify any finite double, so the loop finds a match by then at the
    // latest. For 0.1 it stops at precision 1, for 1.0 / 3.0 at 16.
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(text, sizeof text, "%.*g", precision, value);
        if (std::strtod(text, nullptr) == value) break;
    }
    return text;
}

TEST(JsonNumbers, NonIntegralTextsAreTheFewestPrintfDigitsThatReadBack)
{
    std::vector<double> values;
    // Covers the powers of two a double can hold, from the smallest subnormal up. Three times the
    // largest overflows to infinity, which the comparing loop passes over.
    for (int exponent = -1074; exponent <= 1023; ++exponent) {
        values.push_back(std::ldexp(1.0, exponent));
        values.push_back(-std::ldexp(1.0, exponent) * 3);
    }
    // The seed is fixed and the standard defines this generator's output, so a failure can be
    // repeated.
    std::mt19937_64 random(20261228);
    for (int i = 0; i < 100000; ++i) {
        // Random bits copied into a double spread over all exponents, where random decimal values
        // would cluster in a few; patterns that are NaN or infinite are dropped.
        const std::uint64_t bits = random();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        if (std::isfinite(value)) values.push_back(value);
    }
    // Values of the kind answers carry: sizes, rates and temperatures.
    for (int i = 1; i < 20000; ++i) values.push_back(i / 100.0), values.push_back(i / 1024.0), values.push_back(i * 0.1);
    std::size_t compared = 0;
    for (const double value : values) {
        // Integral values below 1e18 follow the writer's other rule and have no place in a
        // comparison with %g digits.
        if (!std::isfinite(value) || (value == std::floor(value) && std::fabs(value) < 1e18)) continue;
        ++compared;
        const std::string expected = fewestReadBackDigits(value);
        // Stops at the first mismatch instead of listing thousands, and prints the value in
        // hexadecimal so that its exact bits can be recovered.
        ASSERT_EQ(json::Writer::FormatNumber(value), expected) << std::hexfloat << value;
        ASSERT_EQ(write(json::Number(value)), expected) << std::hexfloat << value;
    }
    // Guards against a filter that skips nearly everything and lets the test pass without having
    // compared much.
    EXPECT_GT(compared, 100000u);
}

TEST(JsonNumbers, APointIsWrittenWhateverTheProcessLocaleSays)
{
    if (!comma_locale::available()) GTEST_SKIP() << "no comma-decimal locale could be compiled (package locales)";
    ASSERT_NE(setlocale(LC_ALL, comma_locale::name()), nullptr);
    char probe[16];
    // The C library's own output is recorded while the locale is set; if it were not "0,5", the
    // checks below would prove nothing.
    std::snprintf(probe, sizeof probe, "%g", 0.5);
    const std::string formatted = probe;
    // Powers of two take the writer's second path; the others its first.
    const std::vector<std::pair<double, std::string>> cases = {
        {0.5, "0.5"}, {-0.25, "-0.25"}, {1.0 / 1024, "0.0009765625"}, {0x1p-30, "9.313225746154785e-10"},
        {2.5, "2.5"}, {0.1, "0.1"},     {1e300, "1e+300"},
    };
    // Results are only collected here and judged after the locale is back to "C", so that a
    // failing check can't leave the comma locale to later tests.
    std::vector<std::string> written;
    for (const auto& c : cases) written.push_back(json::Writer::FormatNumber(c.first));
    json::Object o;
    o["half"] = 0.5;
    const std::string object = write(o);
    setlocale(LC_ALL, "C");

    ASSERT_EQ(formatted, "0,5") << "the locale does not use a comma";
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(written[i], cases[i].second) << cases[i].second;
    EXPECT_EQ(object.find("0,5"), std::string::npos) << object;
    EXPECT_NE(object.find("0.5"), std::string::npos) << object;
}

// One level is one tab, a name and its value are joined by " : ", and empty containers stay on one
// line. The other layout tests and the saved files they stand for depend on exactly this text.
TEST(JsonWriter, IndentedLayout)
{
    json::Object o;
    o["name"] = "ctl";
    o["empty_obj"] = json::Object();
    o["empty_arr"] = json::Array();
    json::Array& list = o["list"];
    list.Insert(1);
    json::Object inner;
    inner["on"] = true;
    // The object goes in as a value, so it is filled before it is inserted.
    list.Insert(inner);
    o["none"] = json::Null();
    const std::string expected =
        "{\n"
        "\t\"name\" : \"ctl\",\n"
        "\t\"empty_obj\" : {},\n"
        "\t\"empty_arr\" : [],\n"
        "\t\"list\" : [\n"
        "\t\t1,\n"
        "\t\t{\n"
        "\t\t\t\"on\" : true\n"
        "\t\t}\n"
        "\t],\n"
        "\t\"none\" : null\n"
        "}";
    EXPECT_EQ(write(o), expected);
    EXPECT_EQ(write(json::Object()), "{}");
}

TEST(JsonWriter, EscapesQuotesBackslashesControlBytesAndBytesOfNoUtf8Sequence)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a\"b", "\"a\\\"b\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
        {"/slash", "\"/slash\""},
        // Every other byte below 0x20 as \u00XX; DEL and whole UTF-8
        // sequences pass; a byte of no sequence is its Latin-1 character.
        {"\x01", "\"\\u0001\""},
        {"\x1f", "\"\\u001f\""},
        {std::string("\0", 1), "\"\\u0000\""},
        {"\x07\x0b\x1b", "\"\\u0007\\u000b\\u001b\""},
        {std::string("\x01\x7f", 2), "\"\\u0001\x7f\""},
        {"\xc3\xa9", "\"\xc3\xa9\""},
        {"\xff\xfe not utf-8", "\"\\u00ff\\u00fe not utf-8\""},
        {"caf\xe9", "\"caf\\u00e9\""},
        // Overlong, surrogate, past U+10FFFF, cut short: no sequence.
        {"\xc0\xaf", "\"\\u00c0\\u00af\""},
        {"\xed\xa0\x80", "\"\\u00ed\\u00a0\\u0080\""},
        {"\xf4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\""},
        {"\xe2\x82", "\"\\u00e2\\u0082\""},
        {"\xe2\x82\xac\xf0\x9f\x98\x80", "\"\xe2\x82\xac\xf0\x9f\x98\x80\""},
        {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
        // Texts of several eight-byte blocks: escapes past the first block,
        // control bytes between plain runs, bytes of the upper half.
        {"12345678\"abcdefg\\", "\"12345678\\\"abcdefg\\\\\""},
        {"abcdefg\x01hijklmnop\tq", "\"abcdefg\\u0001hijklmnop\\tq\""},
        {"tg56000\x01x and the text goes on", "\"tg56000\\u0001x and the text goes on\""},
        {"\xa0\xff\x80\x9f\xdc\xa2\xe0\xc0\xa0\xff", "\"\\u00a0\\u00ff\\u0080\\u009f\xdc\xa2\\u00e0\\u00c0\\u00a0\\u00ff\""},
        {"12345678caf\xe9 and on", "\"12345678caf\\u00e9 and on\""},
    };
    for (const auto& [in, out] : cases) {
        // The text is compared but the value read back is not: a stray byte \xe9 returns as the
        // two UTF-8 bytes of U+00E9, so it need not equal the input.
        EXPECT_EQ(write(json::String(in)), out);
        // What is written is read back by the strict reader.
        json::Object o;
        o["t"] = json::String(in);
        json::Object back;
        EXPECT_NO_THROW(json::Reader::Read(back, json::Writer::ToString(o))) << out;
    }
}

// ReadWritten accepts what Read refuses: raw control bytes are kept in the value, and a stray byte
// is taken as its Latin-1 character, so \xe9 arrives as \xc3\xa9. Valid sequences stay untouched.
TEST(JsonReader, ATextAnEarlierBuildWroteWithRawBytesIsStillRead)
{
    const struct {
        std::string text;
        std::string value;
    } cases[] = {
        {"{\"t\": \"a\x01" "b\tc\"}", "a\x01" "b\tc"},
        {"{\"t\": \"caf\xe9\", \"u\": 1}", "caf\xc3\xa9"},
        {"{\"t\": \"\\\"q\x1f\\\\\"}", "\"q\x1f\\"},
        {"{\"t\": \"\xe2\x82\xac ok\"}", "\xe2\x82\xac ok"},
    };
    for (const auto& c : cases) {
        json::Object o;
        ASSERT_NO_THROW(json::Reader::ReadWritten(o, c.text)) << c.text;
        EXPECT_EQ(static_cast<const json::String&>(o["t"]).Value(), c.value) << c.text;
    }
    json::Object o;
    // The tolerance covers bytes inside texts only; broken structure still throws.
    EXPECT_THROW(json::Reader::ReadWritten(o, "{ not json"), json::Exception);
}

TEST(JsonWriter, DeepNestingLongTextsAndAppendingKeepTheLayout)
{
    // Deeper than any single run of tabs the writer copies at once.
    const int depth = 70;
    // The pointer walks down one level per step: asking for "o" as a writable object creates it,
    // and the next step starts inside it.
    json::Object root;
    json::Object* at = &root;
    for (int i = 0; i < depth; ++i) at = &static_cast<json::Object&>((*at)["o"]);
    (*at)["leaf"] = 1;
    std::string expected;
    // Levels 0 to 70 each open a brace and indent the next line by one more tab; the last one
    // holds "leaf" instead of a further "o". The second loop closes them from the inside out.
    for (int i = 0; i <= depth; ++i) expected += "{\n" + std::string(i + 1, '\t') + (i < depth ? "\"o\" : " : "");
    expected += "\"leaf\" : 1\n";
    for (int i = depth; i >= 0; --i) expected += std::string(i, '\t') + "}" + (i > 0 ? "\n" : "");
    EXPECT_EQ(write(root), expected);

    // A text far longer than the first room, escapes at both ends and
    // between runs.
    std::string text = "\"" + std::string(10000, 'x') + "\n" + std::string(5000, 'y') + "\\";
    EXPECT_EQ(write(json::String(text)),
              "\"\\\"" + std::string(10000, 'x') + "\\n" + std::string(5000, 'y') + "\\\\\"");

    // Append keeps what the string held and adds the object after it.
    std::string out = "Status:200\r\n\r\n";
    json::Object small;
    small["k"] = "v";
    json::Writer::Append(small, out);
    EXPECT_EQ(out, "Status:200\r\n\r\n{\n\t\"k\" : \"v\"\n}");
    // The stream form must give the same text as appending to a string.
    std::ostringstream stream;
    json::Writer::Write(small, stream);
    EXPECT_EQ(stream.str(), "{\n\t\"k\" : \"v\"\n}");
}

TEST(JsonWriter, MemberNamesOfEveryLengthAndEscapeAtEveryDepth)
{
    // Names around the length written in one fixed copy, with and without
    // escapes, and an empty one; at depths on both sides of the longest
    // tab run written at once.
    const std::vector<std::pair<std::string, std::string>> names = {
        {"", ""},
        {"a", "a"},
        {"fifteen_chars_x", "fifteen_chars_x"},
        {"sixteen_chars_xy", "sixteen_chars_xy"},
        {"q\"uote", "q\\\"uote"},
        {"tab\tin_a_long_member_name", "tab\\tin_a_long_member_name"},
        {std::string("nul\0byte", 8), "nul\\u0000byte"},
    };
    // Depths 30, 31 and 32 lie close together on purpose, since an error in how tabs are copied
    // would show on one side of the limit only.
    for (int depth : {0, 1, 30, 31, 32, 40}) {
        json::Object root;
        json::Object* at = &root;
        for (int i = 0; i < depth; ++i) at = &static_cast<json::Object&>((*at)["d"]);
        // All the names share one object, so commas and the order of members are checked along
        // with the lengths.
        for (const auto& name : names) (*at)[name.first] = 7;
        std::string expected;
        for (int i = 0; i < depth; ++i) expected += "{\n" + std::string(i + 1, '\t') + "\"d\" : ";
        expected += "{\n";
        // Members of the innermost object sit one tab deeper than its braces, and the last one
        // carries no comma.
        for (std::size_t k = 0; k < names.size(); ++k)
            expected += std::string(depth + 1, '\t') + "\"" + names[k].second + "\" : 7" + (k + 1 < names.size() ? ",\n" : "\n");
        expected += std::string(depth, '\t') + "}";
        for (int i = depth - 1; i >= 0; --i) expected += "\n" + std::string(i, '\t') + "}";
        EXPECT_EQ(write(root), expected) << "depth " << depth;
    }
}

TEST(JsonReader, RoundTripsItsOwnOutput)
{
    // Holds every kind of value, with empty containers inside filled ones.
    const std::string text = R"({"s":"x\ny","n":-1.5,"b":false,"z":null,"a":[1,[2,{}],{"k":"v"}],"o":{"p":{"q":[]}}})";
    json::Object first = parse(text);
    json::Object second = parse(write(first));
    // The values are compared first, then the texts, which also show the order of members and the
    // layout.
    EXPECT_EQ(first, second);
    EXPECT_EQ(write(first), write(second));
}

// Reading merges instead of replacing: "before" survives, "shared" keeps its place with the new
// value, and "after" goes to the end. A caller that wants only the text's members has to start
// from an empty object.
TEST(JsonReader, ParsesIntoAnExistingObject)
{
    json::Object o;
    o["before"] = 1;
    o["shared"] = "old";
    json::Reader::Read(o, std::string(R"({"shared":"new","after":2})"));
    EXPECT_EQ(names(o), (std::vector<std::string>{"before", "shared", "after"}));
    EXPECT_EQ(write(o["shared"]), "\"new\"");
}

// Reading is not all or nothing. Complete top-level members stay in the object after the
// exception, but one broken off inside is dropped whole: of {"a":1,"b":{"c":2, only "a" remains.
// Callers that catch the error must expect such a partly filled object.
TEST(JsonReader, SyntaxErrorsKeepMembersReadBeforeAndCarryThePosition)
{
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> kept;
    };
    const std::vector<Case> cases = {
        {"truncated after members", R"({"a":1,"b":{"c":2},"d":)", {"a", "b"}},
        {"truncated inside a nested member", R"({"a":1,"b":{"c":2,)", {"a"}},
        {"garbage value", R"({"a":"x","b":tru})", {"a"}},
        {"missing colon", R"({"a" 1})", {}},
        {"empty text", "", {}},
        {"trailing garbage", R"({"a":1} x)", {"a"}},
        {"not UTF-8 in a string", "{\"a\":1,\"b\":\"\xff\"}", {"a"}},
    };
    for (const auto& c : cases) {
        json::Object o;
        try {
            json::Reader::Read(o, c.text);
            ADD_FAILURE() << c.what << ": no exception";
        } catch (const json::ParseException& e) {
            // Only the word is looked for, so the message may change as long as it still names a
            // position.
            EXPECT_NE(std::string(e.what()).find("position"), std::string::npos) << c.what;
        }
        EXPECT_EQ(names(o), c.kept) << c.what;
    }
}

// Valid JSON of another kind is not an error for an object: the call returns normally and the
// existing member stays, so a caller can't tell this case from an empty object by the exception.
TEST(JsonReader, TopLevelThatIsNotAnObjectAddsNothing)
{
    for (const std::string text : {"[1,2,3]", "5", "\"text\"", "null", "true"}) {
        json::Object o;
        o["x"] = 1;
        EXPECT_NO_THROW(json::Reader::Read(o, text)) << text;
        EXPECT_EQ(names(o), std::vector<std::string>{"x"}) << text;
    }
}

TEST(JsonReader, NestingDepthIsBounded)
{
    // Ten levels past the limit. The member "a" is never completed, so nothing of it reaches the
    // object.
    const std::size_t deep = json::Reader::MAX_DEPTH + 10;
    std::string arrays = "{\"a\":" + std::string(deep, '[') + std::string(deep, ']') + "}";
    json::Object o;
    EXPECT_THROW(json::Reader::Read(o, arrays), json::ParseException);
    EXPECT_TRUE(o.Empty());

    // Far deeper than any stack could recurse through: still an error.
    std::string hostile(200000, '[');
    json::UnknownElement e;
    std::istringstream in(hostile);
    EXPECT_THROW(json::Reader::Read(e, in), json::ParseException);

    // Two below the limit leaves room for the enclosing object, which takes a level of its own:
    // the nesting comes to MAX_DEPTH - 1.
    const std::size_t fine = json::Reader::MAX_DEPTH - 2;
    std::string ok = "{\"a\":" + std::string(fine, '[') + std::string(fine, ']') + "}";
    json::Object p;
    EXPECT_NO_THROW(json::Reader::Read(p, ok));
    EXPECT_EQ(names(p), std::vector<std::string>{"a"});
}

TEST(JsonElement, CopiesAreDeepAndSelfAssignmentIsSafe)
{
    json::Object a;
    // Brackets on the writable object create the array on the way, so no insert is needed first.
    a["list"][0] = "x";
    json::Object b = a;
    b["list"][0] = "y";
    EXPECT_EQ(write(a["list"][0]), "\"x\"");

    json::UnknownElement e = a;
    // The source lies inside the target, so its value must be taken over before the target's old
    // content is released.
    e = e["list"];  // assigning a part of itself
    EXPECT_EQ(write(e), "[\n\t\"x\"\n]");
}

// What the writer passes but the reader refuses (bytes that are not
// UTF-8) and what it can't write (NaN, infinities, the sign of a zero)
// come back from a packed block as they went in.
TEST(JsonPacking, EveryValueComesBackAsItWentIn)
{
    json::Object value;
    value["text"] = "\xff\xfe not utf-8";
    value["nul"] = std::string("a\0b", 3);
    value["empty"] = "";
    value["nothing"] = json::Null();
    value["yes"] = true;
    value["no"] = false;
    value["list"][0] = 1.5;
    value["list"][1] = json::Object();
    value["list"][2] = json::Array();
    value["deep"]["deeper"]["deepest"] = "x";
    value["z first"] = 1;
    value["a last"] = 2;
    // Picked because text would lose them or == could not tell them apart: both zeros, a
    // subnormal, an integer literal beyond 2^53 that is rounded as it is compiled, NaN and the
    // infinities.
    const double numbers[] = {0.0, -0.0, 1e300, -4.9e-324, 9007199254740993.0, std::nan(""), HUGE_VAL, -HUGE_VAL};
    for (std::size_t i = 0; i < sizeof numbers / sizeof numbers[0]; ++i) value["numbers"][i] = numbers[i];

    const json::UnknownElement back = json::unpack(json::pack(value));
    const json::Object& object = back;
    // Names are compared as ordered lists, so "z first" must still precede "a last".
    EXPECT_EQ(names(object), names(value));
    const json::Array& backNumbers = object["numbers"];
    ASSERT_EQ(backNumbers.Size(), sizeof numbers / sizeof numbers[0]);
    for (std::size_t i = 0; i < backNumbers.Size(); ++i) {
        const double was = numbers[i], now = static_cast<const json::Number&>(backNumbers[i]).Value();
        // Bits are compared, not values: NaN is unequal to itself, and 0.0 == -0.0 would let a
        // lost sign pass.
        EXPECT_EQ(std::memcmp(&was, &now, sizeof was), 0) << i;
    }
    // The NaN in the list would make even equal objects compare unequal, so it is taken out of
    // both copies before the whole is compared.
    json::Object withoutNumbers = object;
    withoutNumbers.Erase(withoutNumbers.Find("numbers"));
    json::Object expected = value;
    expected.Erase(expected.Find("numbers"));
    EXPECT_TRUE(withoutNumbers == expected);
    EXPECT_EQ(write(withoutNumbers), write(expected));

    for (const json::UnknownElement& plain : {json::UnknownElement(), json::UnknownElement("t"), json::UnknownElement(3)})
        EXPECT_TRUE(json::unpack(json::pack(plain)) == plain);
}

TEST(JsonPacking, BytesThatAreNotAWholeBlockThrow)
{
    json::Object value;
    value["name"] = "text";
    value["list"][0] = 1;
    // A valid block is the base of the damaged ones, so each case differs from good input in a
    // single respect.
    const std::string packed = json::pack(value);
    std::string overlong = packed;
    overlong[1] = '\x7f';  // the object's count, far past what follows
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"empty", ""},
        {"a byte more", packed + '\0'},
        {"an unknown tag", std::string(1, '\x42')},
        {"a count beyond the block", overlong},
    };
    for (const auto& [what, bytes] : cases) EXPECT_THROW(json::unpack(bytes), json::Exception) << what;
    // Every proper prefix is tried, from no bytes to all but the last, so a block cut off at any
    // point must throw instead of giving a partial value.
    for (std::size_t n = 0; n < packed.size(); ++n)
        EXPECT_THROW(json::unpack(packed.substr(0, n)), json::Exception) << "prefix of " << n;
}

// Texts, numbers and booleans live in the element itself: a move hands
// them over and leaves a null, and a part moved into its whole survives.
TEST(JsonElement, MovesHandEveryKindOverAndLeaveANull)
{
    json::Object nested;
    nested["k"] = 1;
    const json::UnknownElement kinds[] = {json::UnknownElement(), true, 2.5, "a text longer than fifteen bytes",
                                          json::Array(), nested};
    for (const json::UnknownElement& kind : kinds) {
        SCOPED_TRACE(write(kind));
        // A copy is moved from, so that kind stays intact for the comparisons.
        json::UnknownElement from = kind;
        json::UnknownElement to(std::move(from));
        EXPECT_TRUE(to == kind);
        EXPECT_EQ(from.type(), json::Type::Null);
        // The target already holds a text, which move assignment has to release before it takes
        // the new value.
        json::UnknownElement again = "replaced";
        again = std::move(to);
        EXPECT_TRUE(again == kind);
        EXPECT_EQ(to.type(), json::Type::Null);
    }

    json::UnknownElement whole;
    whole["text"] = "kept across the move";
    whole["n"] = 3;
    // The source is a part of the target: it has to be taken out before the object around it goes
    // away.
    whole = std::move(whole["text"]);
    EXPECT_EQ(write(whole), "\"kept across the move\"");

    // A text read as an object becomes one, and a number in its place again.
    json::UnknownElement changing = "text";
    // Reading the text as a writable object discards it, so only the new member is left.
    static_cast<json::Object&>(changing)["a"] = false;
    EXPECT_EQ(write(changing), "{\n\t\"a\" : false\n}");
    static_cast<json::Number&>(changing) = 4;
    EXPECT_EQ(write(changing), "4");
}

// Large objects find their members through an index kept beside the
// members; these check it against a plain list of names under every change
// an object goes through, across the size where the index starts.
namespace {

std::string nameOf(int n) { return "member" + std::to_string(n); }

// The object's members and their values as a plain list, and every name
// (present or not) found where the list says.
void expectSameAs(const json::Object& o, const std::vector<std::pair<std::string, int>>& model, int names)
{
    // Fatal checks end just this helper, so the caller has to ask HasFatalFailure() to stop as
    // well. The size comes first because the loop below indexes the list by the object's members.
    ASSERT_EQ(o.Size(), model.size());
    std::size_t i = 0;
    for (const json::Object::Member& m : o) {
        ASSERT_EQ(m.name, model[i].first) << "at " << i;
        ASSERT_EQ(static_cast<const json::Number&>(m.element).Value(), model[i].second) << m.name;
        ++i;
    }
    // Names that were never added or are already erased are looked up too, so an index entry left
    // behind by an erase is caught.
    for (int n = 0; n < names; ++n) {
        const std::string name = nameOf(n);
        auto at = std::find_if(model.begin(), model.end(), [&](const auto& e) { return e.first == name; });
        const auto found = o.Find(name);
        if (at == model.end()) {
            ASSERT_TRUE(found == o.End()) << name;
        } else {
            // The position counts as well as the presence: an index not renumbered after an insert
            // or erase in the middle would find a wrong member.
            ASSERT_EQ(found - o.Begin(), at - model.begin()) << name;
        }
    }
}

}  // namespace

TEST(JsonLargeObjects, LookupsOrderAndDuplicatesHoldUnderRandomChanges)
{
    // With 120 names for 6000 steps, names repeat often, which exercises reassignment, duplicate
    // inserts and adding a name again after its erase.
    const int names = 120;
    std::mt19937 random(4711);
    json::Object o;
    std::vector<std::pair<std::string, int>> model;
    auto in = [&](const std::string& name) {
        return std::find_if(model.begin(), model.end(), [&](const auto& e) { return e.first == name; });
    };
    for (int step = 0; step < 6000; ++step) {
        const std::string name = nameOf(static_cast<int>(random() % names));
        const int value = step;
        // Grows more often than it shrinks for a while, then the other way,
        // so that the object crosses the index's threshold both ways.
        const bool growing = (step / 700) % 2 == 0;
        unsigned action = random() % 10;
        // In a shrinking phase, the draws 0 to 4 that would assign become erasures as long as more
        // than four members are left; the object thus gets small without staying empty.
        if (!growing && action < 5 && model.size() > 4) action = 6;
        switch (action) {
        case 0: case 1: case 2: case 3:
            o[name] = value;
            if (in(name) == model.end()) model.emplace_back(name, value);
            else in(name)->second = value;
            break;
        case 4:
            // The same assignment through the overload for C strings, which must find the same
            // member as a std::string.
            o[name.c_str()] = value;
            if (in(name) == model.end()) model.emplace_back(name, value);
            else in(name)->second = value;
            break;
        case 5: {
            // The place runs from 0 up to and including the size, where the insert is an append.
            const std::size_t where = model.empty() ? 0 : random() % (model.size() + 1);
            if (in(name) != model.end()) {
                // A duplicate must be refused wherever it is put and leave the object as it was;
                // the model is not changed, so the comparison after the step checks that.
                EXPECT_THROW(o.Insert(json::Object::Member(name, value), o.Begin() + where), json::Exception);
            } else {
                auto it = o.Insert(json::Object::Member(name, value), o.Begin() + where);
                EXPECT_EQ(it->name, name);
                model.insert(model.begin() + where, {name, value});
            }
            break;
        }
        case 6: case 7: case 8:
            if (!model.empty()) {
                const std::size_t where = random() % model.size();
                auto next = o.Erase(o.Begin() + where);
                model.erase(model.begin() + where);
                // Erase gives the iterator of the following member, which now stands at the erased
                // one's index, or End() if it was the last.
                EXPECT_EQ(next - o.Begin(), static_cast<std::ptrdiff_t>(where));
            }
            break;
        case 9:
            // Passes the object through a copy and a move back, or through a move and a copy into
            // the moved-from object. Contents must be the same afterwards, so the model needs no
            // change.
            if (step % 3 == 0) {
                json::Object copy(o);
                o = std::move(copy);
            } else {
                json::Object moved(std::move(o));
                o = moved;
            }
            break;
        }
        // Compared after each step, so a failure points to the change that caused it.
        expectSameAs(o, model, names);
        if (HasFatalFailure()) return;
    }
}

TEST(JsonLargeObjects, CopiesAndMovesOfIndexedObjectsStayIndependent)
{
    json::Object original;
    for (int n = 0; n < 40; ++n) original[nameOf(n)] = n;
    json::Object copy(original);
    json::Object assigned;
    assigned["old"] = 1;
    assigned = original;

    // Changing one tells the others nothing.
    copy.Erase(copy.Begin());
    // The first of 40 members is gone, which leaves 39, so "added" must be found at index 39.
    copy["added"] = 100;
    assigned.Erase(assigned.Find(nameOf(39)));
    original[nameOf(5)] = -5;

    EXPECT_EQ(original.Size(), 40u);
    EXPECT_TRUE(original.Has(nameOf(0)));
    EXPECT_FALSE(original.Has("added"));
    EXPECT_EQ(static_cast<const json::Number&>(original[nameOf(5)]).Value(), -5);
    EXPECT_FALSE(copy.Has(nameOf(0)));
    EXPECT_EQ(copy.Find("added") - copy.Begin(), 39);
    // The copy keeps its own 5 although the original now holds -5 under that name.
    EXPECT_EQ(static_cast<const json::Number&>(copy[nameOf(5)]).Value(), 5);
    EXPECT_FALSE(assigned.Has("old"));
    EXPECT_FALSE(assigned.Has(nameOf(39)));
    EXPECT_EQ(assigned.Find(nameOf(38)) - assigned.Begin(), 38);

    // A moved object's members and lookups go with it; the one left behind
    // is empty and usable.
    json::Object moved(std::move(original));
    EXPECT_EQ(moved.Find(nameOf(20)) - moved.Begin(), 20);
    EXPECT_TRUE(original.Empty());
    EXPECT_FALSE(original.Has(nameOf(20)));
    // Filling the moved-from object again shows that no lookup entry of its old 40 members
    // remains: the twentieth name must be found at index 19.
    for (int n = 0; n < 20; ++n) original[nameOf(n)] = n;
    EXPECT_EQ(original.Find(nameOf(19)) - original.Begin(), 19);

    // And the same through elements, as answers are built.
    json::UnknownElement element(moved);
    // The element holds a copy of moved, and inside refers into the element, so the change below
    // must show there but not in moved.
    json::Object& inside = element;
    inside[nameOf(0)] = "changed";
    EXPECT_EQ(static_cast<const json::Number&>(moved[nameOf(0)]).Value(), 0);
    EXPECT_TRUE(element == json::UnknownElement(inside));

    moved.Clear();
    // Clearing has to empty the lookup along with the members, or the old name would still be
    // found.
    EXPECT_FALSE(moved.Has(nameOf(1)));
    moved["again"] = 1;
    EXPECT_EQ(names(moved), (std::vector<std::string>{"again"}));
}

TEST(JsonLargeObjects, NestedObjectsHeldWhileTheirParentGrowsStayInPlace)
{
    // Answers keep a reference to a section while adding members beside
    // it: the section must neither move nor lose its members.
    json::Object answer;
    json::Object& properties = answer["properties"];
    // Both objects grow together, so the parent has to add members many times while the reference
    // into it is in use.
    for (int n = 0; n < 100; ++n) {
        answer[nameOf(n)] = n;
        properties[nameOf(n)] = n;
    }
    // Comparing addresses proves that it is the same object, where equal contents could also come
    // from a copy.
    EXPECT_EQ(&static_cast<json::Object&>(answer["properties"]), &properties);
    EXPECT_EQ(properties.Find(nameOf(99)) - properties.Begin(), 99);

    // Duplicate names read as text keep the first place and the last value.
    json::Object read = parse(write(answer).replace(1, 0, "\"member7\":\"first\","));
    // The parent holds "properties" and 100 numbered members. The extra "member7" was put right
    // behind the opening brace, so it takes place 0 and adds none to the 101; the later 7 then
    // replaces its text "first".
    EXPECT_EQ(read.Size(), 101u);
    EXPECT_EQ(read.Find("member7") - read.Begin(), 0);
    EXPECT_EQ(static_cast<const json::Number&>(read["member7"]).Value(), 7);
}
