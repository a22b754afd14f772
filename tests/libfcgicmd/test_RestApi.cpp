// Route records: the verb table, path comparison with bindings, and the
// order that keys route maps.

#include "libfcgicmd/RestApi.h"
#include "libsysbase/AppException.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using http::RestApi;
using Params = std::map<std::string, std::string>;

// A verb's code is its index in RestVerbStrings, and building a route from the verb's text has to
// arrive at the same code. Because the loop bound comes from the class while the expected names
// stand here, names must grow together with VERB_COUNT.
TEST(RestApiVerbs, TableHoldsSixteenVerbsInCodeOrder)
{
    const char* names[] = {"UNKNOWN", "GET",  "POST",   "PUT",   "DELETE", "HEAD",   "OPTIONS",  "PATCH",
                           "COPY",    "LINK", "UNLINK", "PURGE", "LOCK",   "UNLOCK", "PROPFIND", "VIEW"};
    for (int code = 0; code < RestApi::VERB_COUNT; ++code) {
        EXPECT_STREQ(RestApi::RestVerbStrings[code].name, names[code]);
        EXPECT_EQ(RestApi::RestVerbStrings[code].code, code);
        RestApi byName(names[code], "/x", true);
        EXPECT_EQ(byName.get_verb(), code) << names[code];
        EXPECT_EQ(byName.get_verb_str(), names[code]);
    }
}

// The lookup by name is exact: no case folding, no trimming ("GET " fails) and no default for an
// empty name.
TEST(RestApiVerbs, UnknownOrMiscasedNameThrowsInvalidVerb)
{
    for (const char* name : {"get", "Get", "FETCH", "", "GET "}) {
        try {
            RestApi route(name, "/1.0/servers", true);
            ADD_FAILURE() << "accepted " << name;
        } catch (const utils::AppException& e) {
            // The whole message is compared, with its location part as fixed text. For "get" it
            // ends in "verb get", for the empty name in the blank after "verb".
            EXPECT_EQ(std::string(e.what()), std::string("File : libfcgicmd/RestApi Line : 81 "
                                                         "Exception : Invalid REST verb ") +
                                                 name);
        }
    }
}

TEST(RestApiRecord, DefaultAndAccessors)
{
    RestApi unknown;
    EXPECT_EQ(unknown.get_verb(), RestApi::UNKNOWN);
    EXPECT_EQ(unknown.get_uri(), "");
    EXPECT_TRUE(unknown.isAuthenticationRequired());
    EXPECT_EQ(unknown.to_string(), "UNKNOWN ");

    RestApi list(RestApi::GET, "/1.0/servers", false);
    EXPECT_EQ(list.to_string(), "GET /1.0/servers");
    EXPECT_EQ(std::string(list), "GET /1.0/servers");
    EXPECT_FALSE(list.isAuthenticationRequired());

    // A numeric code outside 0 to 15 is mapped to UNKNOWN without an exception, in contrast to an
    // unlisted name; 16 is the first value past VIEW. The path is kept.
    for (RestApi::RestVerb_ outside : {-1, 16, 99}) {
        RestApi odd(outside, "/x", true);
        EXPECT_EQ(odd.get_verb(), RestApi::UNKNOWN);
        EXPECT_EQ(odd.to_string(), "UNKNOWN /x");
    }
}

// Both braces and at least one character between them are required, so "{x}" is the shortest
// variable and "{}" counts as a literal. isVariable does not trim: " {x}" starts with a blank and
// is rejected.
TEST(RestApiRecord, VariableSegmentsAreLongerThanTwoAndBraced)
{
    const RestApi r;
    EXPECT_TRUE(r.isVariable("{controller_id}"));
    EXPECT_TRUE(r.isVariable("{x}"));
    EXPECT_FALSE(r.isVariable("{}"));
    EXPECT_FALSE(r.isVariable("{x"));
    EXPECT_FALSE(r.isVariable("x}"));
    EXPECT_FALSE(r.isVariable(" {x}"));
    EXPECT_FALSE(r.isVariable("servers"));
}

struct CompareCase {
    const char* pattern;
    const char* uri;
    int expected;
    // Keys keep their braces, as in "{server_id}"; an empty map demands that nothing was bound.
    Params bound;
};

// The first differing segment decides the result, and a path that runs out first is the smaller
// one. "/1.0/servers/7/" has an extra empty segment after its last slash, so the pattern compares
// as -1 although 7 is already bound. Values lose surrounding blanks but keep their case, and a
// repeated "{x}" keeps its first value.
TEST(RestApiCompareURI, TableOfComparisonsAndBindings)
{
    const std::vector<CompareCase> cases = {
        {"/1.0/servers/{server_id}", "/1.0/servers/7", 0, {{"{server_id}", "7"}}},
        {"/1.0/servers/{server_id}", "/1.0/servers/7/", -1, {{"{server_id}", "7"}}},
        {"/1.0/Servers", "/1.0/servers", 0, {}},
        {"/1.0/alpha", "/1.0/beta", -1, {}},
        {"/1.0/beta", "/1.0/alpha", 1, {}},
        {"/1.0/servers", "/1.0/servers/{server_id}", -1, {}},
        {"/1.0/servers/{server_id}", "/1.0/servers", 1, {}},
        {"/1.0/servers/{server_id}", "/1.0/servers/ 7 ", 0, {{"{server_id}", "7"}}},
        {"/1.0/servers/{server_id}", "/1.0/servers/AbC", 0, {{"{server_id}", "AbC"}}},
        {"/1.0/servers/{server_id}", "/1.0/servers/{server_id}", 0, {}},
        {"/a/{x}/{x}", "/a/1/2", 0, {{"{x}", "1"}}},
        {"/a/{x}/b", "/a/1/c", -1, {{"{x}", "1"}}},
        {"/a/{x}", "/a/", 0, {{"{x}", ""}}},
        {"/a//b", "/a//b", 0, {}},
        {"", "", 0, {}},
        {"a", "/a", 1, {}},
        {"/1.0/servers/0", "/1.0/servers/{server_id}", 0, {{"{server_id}", "0"}}},
    };
    for (const CompareCase& c : cases) {
        RestApi route(RestApi::GET, c.pattern, true);
        Params params;
        EXPECT_EQ(route.compareURI(c.uri, params), c.expected) << c.pattern << " vs " << c.uri;
        EXPECT_EQ(params, c.bound) << c.pattern << " vs " << c.uri;
        EXPECT_EQ(route.compareURI(c.uri), c.expected);
    }
}

// Two variables give no value to bind, so differing names are an input error; the same name on
// both sides compares equal, as a row of the table above shows.
TEST(RestApiCompareURI, TwoDifferentVariablesAtOnePositionThrow)
{
    RestApi route(RestApi::GET, "/a/{x}", true);
    try {
        route.compareURI("/a/{y}");
        FAIL() << "no exception";
    } catch (const utils::InputException& e) {
        EXPECT_EQ(std::string(e.what()),
                  "File : libfcgicmd/RestApi Line : 185 Exception : invalid parameter in request uri");
    }
}

// Values are bound while the segments are walked, so 3 is stored before "controllers" against
// "enclosures" yields -1. A caller must look at the result before it uses the map.
TEST(RestApiCompareURI, BindingsMadeBeforeAMismatchStay)
{
    RestApi route(RestApi::GET, "/1.0/servers/{server_id}/controllers", true);
    Params params;
    EXPECT_EQ(route.compareURI("/1.0/servers/3/enclosures", params), -1);
    EXPECT_EQ(params, (Params{{"{server_id}", "3"}}));
}

// The return value takes the authentication flag into account, the bindings do not: false here
// still comes with both values filled in.
TEST(RestApiParameterValues, BindsEvenWhenFlagsDiffer)
{
    RestApi pattern(RestApi::GET, "/1.0/servers/{server_id}/controllers/{controller_id}", false);
    RestApi request(RestApi::GET, "/1.0/servers/0/controllers/5", true);
    Params params;
    EXPECT_FALSE(pattern.get_parameter_values(request, params));
    EXPECT_EQ(params, (Params{{"{server_id}", "0"}, {"{controller_id}", "5"}}));

    RestApi authenticated(RestApi::GET, "/1.0/servers/{server_id}/controllers/{controller_id}", true);
    params.clear();
    EXPECT_TRUE(authenticated.get_parameter_values(request, params));
    EXPECT_TRUE(authenticated == request);

    RestApi post(RestApi::POST, "/1.0/servers/0/controllers/5", true);
    EXPECT_FALSE(authenticated == post);
}

// ----------------------------------------------------------------- order

TEST(RestApiOrder, VerbDecidesFirst)
{
    // The paths would sort the other way round, so only the verb codes, 1 for GET and 2 for POST,
    // can produce this result.
    RestApi get(RestApi::GET, "/z/z/z", true);
    RestApi post(RestApi::POST, "/a", true);
    EXPECT_TRUE(get < post);
    EXPECT_FALSE(post < get);
}

TEST(RestApiOrder, SegmentWiseWithPrefixFirstLiteralsBeforeBraces)
{
    // Each row is less than the next.
    const std::vector<const char*> ascending = {
        "",
        "/",
        "/1.0",
        "/1.0/servers",
        "/1.0/servers/0",
        "/1.0/servers/0/controllers",
        "/1.0/servers/Alpha",
        "/1.0/servers/beta",
        "/1.0/servers/{server_id}",
        "/1.0/servers/{server_id}/controllers",
        "/1.0/servers/{server_id}/controllers/gen8",
        "/1.0/servers/{server_id}/controllers/{controller_id}",
        "/1.0/users",
    };
    for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
        RestApi a(RestApi::GET, ascending[i], true);
        RestApi b(RestApi::GET, ascending[i + 1], true);
        EXPECT_TRUE(a < b) << ascending[i] << " < " << ascending[i + 1];
        EXPECT_FALSE(b < a) << ascending[i + 1] << " < " << ascending[i];
    }
}

// Variable names do not count here: "/a/{x}" and "/a/{y}" are one key to a map, whereas compareURI
// throws for that pair.
TEST(RestApiOrder, EquivalentExactlyWhenServingTheSameRequests)
{
    struct Row {
        const char* a;
        const char* b;
        bool equivalent;
    };
    const std::vector<Row> rows = {
        {"/1.0/Servers", "/1.0/servers", true},
        {"/1.0/servers/ 0 ", "/1.0/servers/0", true},
        {"/a/{x}", "/a/{y}", true},
        {"/a/{x}/b", "/a/{y}/B", true},
        {"/a/{x}/b", "/a/{y}/c", false},
        {"/a/{x}", "/a/x", false},
        {"/a/{x}", "/a/{x}/", false},
        {"/a/{}", "/a/{x}", false},
    };
    for (const Row& row : rows) {
        RestApi a(RestApi::PUT, row.a, true);
        // With opposite flags on a and b, an order that looked at authentication would break the
        // equivalent rows.
        RestApi b(RestApi::PUT, row.b, false);
        const bool equivalent = !(a < b) && !(b < a);
        EXPECT_EQ(equivalent, row.equivalent) << row.a << " ~ " << row.b;
    }
}

TEST(RestApiOrder, IsAStrictWeakOrderingOverGeneratedRecords)
{
    // Every combination of short segments drawn from literals in both
    // cases, padded literals, braces and empty segments, over three verbs.
    const std::vector<std::string> segments = {"", "a", " A", "b", "{x}", "{y}", "{}"};
    std::vector<RestApi> records;
    for (RestApi::RestVerb_ verb : {RestApi::GET, RestApi::POST}) {
        for (const std::string& s1 : segments) {
            records.emplace_back(verb, "/" + s1, true);
            for (const std::string& s2 : segments) {
                records.emplace_back(verb, "/" + s1 + "/" + s2, true);
                // Seven segments give 7 * (1 + 7 * 3) = 154 records per verb and 308 in total. The
                // triple loop below grows with the cube of that count, about 29 million triples,
                // so each added segment is costly.
                for (const char* s3 : {"c", "{z}"}) records.emplace_back(verb, "/" + s1 + "/" + s2 + "/" + s3, true);
            }
        }
    }
    const std::size_t n = records.size();
    std::vector<std::vector<char>> less(n, std::vector<char>(n));
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) less[i][j] = records[i] < records[j];

    for (std::size_t i = 0; i < n; ++i) {
        ASSERT_FALSE(less[i][i]) << "irreflexive: " << records[i].to_string();
        for (std::size_t j = 0; j < n; ++j) {
            ASSERT_FALSE(less[i][j] && less[j][i]) << "asymmetric";
            const bool lessIJ = less[i][j];
            const bool equivalentIJ = !less[i][j] && !less[j][i];
            // Here j is less than i; the pair is handled when the loops reach it with the roles
            // swapped.
            if (!lessIJ && !equivalentIJ) continue;
            for (std::size_t k = 0; k < n; ++k) {
                // If i < j and j < k, then i < k must hold; if i is equivalent to j and j to k,
                // then neither of i and k may be less than the other. std::map relies on both
                // rules to find its keys.
                const bool broken =
                    lessIJ ? (less[j][k] && !less[i][k]) : (!less[j][k] && !less[k][j] && (less[i][k] || less[k][i]));
                if (broken) {
                    FAIL() << (lessIJ ? "transitivity" : "transitivity of equivalence") << ": "
                           << records[i].to_string() << ", " << records[j].to_string() << ", "
                           << records[k].to_string();
                }
            }
        }
    }
}

TEST(RestApiOrder, MapKeepsTheFirstOfEquivalentRoutes)
{
    std::map<RestApi, int> routes;
    EXPECT_TRUE(routes.insert({RestApi(RestApi::GET, "/1.0/servers/{server_id}", true), 1}).second);
    // Case, variable name and flag all differ from the first key, yet the map sees the same key
    // and keeps the first entry's text and value.
    EXPECT_FALSE(routes.insert({RestApi(RestApi::GET, "/1.0/SERVERS/{id}", false), 2}).second);
    EXPECT_TRUE(routes.insert({RestApi(RestApi::POST, "/1.0/servers/{server_id}", true), 3}).second);
    ASSERT_EQ(routes.size(), 2u);
    EXPECT_EQ(routes.begin()->second, 1);
    EXPECT_EQ(routes.begin()->first.get_uri(), "/1.0/servers/{server_id}");
}
