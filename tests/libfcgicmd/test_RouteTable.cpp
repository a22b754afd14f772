// The route table: which registered pattern serves a request, and which
// registrations conflict.

#include "libfcgicmd/RouteTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using http::RestApi;
using http::RouteTable;

namespace {

struct Route {
    RestApi::RestVerb_ verb;
    const char* pattern;
};

// Shapes as the storage plugins register them: old and new generation
// side by side, literals and braces at the same positions.
const std::vector<Route> kRoutes = {
    {RestApi::GET, "/1.0/servers"},
    {RestApi::GET, "/1.0/servers/{server_id}"},
    {RestApi::GET, "/1.0/servers/{server_id}/controllers"},
    {RestApi::GET, "/1.0/servers/{server_id}/controllers/{controller_id}"},
    {RestApi::GET, "/1.0/servers/{server_id}/controllers/gen8"},
    {RestApi::GET, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}"},
    {RestApi::GET, "/1.0/servers/{server_id}/controllers/{controller_id}/physicaldevices"},
    {RestApi::GET, "/1.0/servers/{server_id}/controllers/{controller_id}/physicaldevices/{pd_id}"},
    {RestApi::GET, "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/physicaldevices"},
    {RestApi::GET, "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/diagnostic"},
    {RestApi::GET, "/1.0/servers/{server_id}/eventMonitoring/{event_id}"},
    {RestApi::GET, "/1.0/servers/{server_id}/download/{download_id}"},
    {RestApi::POST, "/1.0/servers/{server_id}/login"},
    {RestApi::POST, "/1.0/user_"},
    {RestApi::DELETE, "/1.0/user_"},
    {RestApi::PUT, "/1.0/event_"},
    {RestApi::POST, "/1.0/servers/{server_id}/controllers/{controller_id}/operations/{op}"},
    {RestApi::POST, "/1.0/servers/{server_id}/controllers/{controller_id}/operations/REPORT"},
    {RestApi::GET, "/a/b/c"},
    {RestApi::GET, "/a/{x}/d"},
};

// gtest builds a new fixture for each test, so one test can insert into or clear the table without
// touching the others.
class RouteTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (std::size_t i = 0; i < kRoutes.size(); ++i) {
            // The stored value is the route's index in kRoutes and thus not negative, which the
            // conflict test relies on. ASSERT_TRUE stops SetUp, and gtest then skips the test
            // body, as soon as two entries of kRoutes are equivalent.
            ASSERT_TRUE(table.insert(RestApi(kRoutes[i].verb, kRoutes[i].pattern, true), static_cast<int>(i)).second)
                << kRoutes[i].pattern;
        }
    }

    // The pattern serving the request, or "" when none does.
    std::string served(RestApi::RestVerb_ verb, const std::string& path) const
    {
        // The key found is returned as registered, so the result shows the pattern and not the
        // path asked for. "" can stand for a miss because no route in kRoutes is empty.
        const auto found = table.find(RestApi(verb, path, true));
        return found == table.end() ? std::string() : found->first.get_uri();
    }

    RouteTable<int> table;
};

}  // namespace

// A literal is preferred at each position from the left, but is given up when the rest cannot
// match behind it. "/a/b/d" has only "c" behind the literal "b", so it ends at "/a/{x}/d". For
// "gen7/physicaldevices" the gen7 route needs a further "diagnostic", so the request falls to
// "{controller_id}/physicaldevices". With gen8 the brace behind the literal takes
// "physicaldevices" as its value.
TEST_F(RouteTableTest, RequestsFindTheirPattern)
{
    struct Case {
        RestApi::RestVerb_ verb;
        const char* path;
        const char* pattern;
    };
    const std::vector<Case> cases = {
        {RestApi::GET, "/1.0/servers", "/1.0/servers"},
        {RestApi::GET, "/1.0/SERVERS", "/1.0/servers"},
        {RestApi::GET, "/1.0/servers/0", "/1.0/servers/{server_id}"},
        {RestApi::GET, "/1.0/servers/ 0 ", "/1.0/servers/{server_id}"},
        {RestApi::GET, "/1.0/servers/0/controllers/5", "/1.0/servers/{server_id}/controllers/{controller_id}"},
        // A literal wins over a brace at the same position ...
        {RestApi::GET, "/1.0/servers/0/controllers/gen8", "/1.0/servers/{server_id}/controllers/gen8"},
        {RestApi::GET, "/1.0/servers/0/controllers/GEN8", "/1.0/servers/{server_id}/controllers/gen8"},
        {RestApi::GET, "/1.0/servers/0/controllers/gen8/3",
         "/1.0/servers/{server_id}/controllers/gen8/{controller_id}"},
        // ... but only while the rest of the path matches behind it.
        {RestApi::GET, "/1.0/servers/0/controllers/gen8/physicaldevices",
         "/1.0/servers/{server_id}/controllers/gen8/{controller_id}"},
        {RestApi::GET, "/1.0/servers/0/controllers/gen7/physicaldevices",
         "/1.0/servers/{server_id}/controllers/{controller_id}/physicaldevices"},
        {RestApi::GET, "/1.0/servers/0/controllers/gen8/2/physicaldevices",
         "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/physicaldevices"},
        {RestApi::GET, "/1.0/servers/0/controllers/2/physicaldevices/9",
         "/1.0/servers/{server_id}/controllers/{controller_id}/physicaldevices/{pd_id}"},
        {RestApi::GET, "/a/b/c", "/a/b/c"},
        {RestApi::GET, "/a/b/d", "/a/{x}/d"},
        {RestApi::GET, "/1.0/servers/0/eventmonitoring/12", "/1.0/servers/{server_id}/eventMonitoring/{event_id}"},
        {RestApi::POST, "/1.0/servers/0/controllers/1/operations/report",
         "/1.0/servers/{server_id}/controllers/{controller_id}/operations/REPORT"},
        {RestApi::POST, "/1.0/servers/0/controllers/1/operations/start",
         "/1.0/servers/{server_id}/controllers/{controller_id}/operations/{op}"},
        // Braces match an empty segment.
        {RestApi::GET, "/1.0/servers//controllers", "/1.0/servers/{server_id}/controllers"},
        {RestApi::GET, "/1.0/servers/", "/1.0/servers/{server_id}"},
        {RestApi::DELETE, "/1.0/user_", "/1.0/user_"},
    };
    for (const Case& c : cases) EXPECT_EQ(served(c.verb, c.path), c.pattern) << c.path;
}

// The lookup is stricter than compareURI in one respect: a request that contains "{server_id}"
// itself finds nothing, though the comparison calls the two paths equal. The run of 200 slashes
// splits into 201 empty segments, more than any route has.
TEST_F(RouteTableTest, RequestsThatNoRouteServes)
{
    struct Case {
        RestApi::RestVerb_ verb;
        // A std::string rather than a pointer, because the path of 200 slashes is built at run
        // time and has to outlive the initializer list.
        std::string path;
    };
    const std::vector<Case> cases = {
        {RestApi::PUT, "/1.0/servers"},  // only under another verb
        {RestApi::UNKNOWN, "/1.0/servers"},
        {RestApi::GET, "/1.0/servers/0/"},  // trailing "/" adds a segment
        {RestApi::GET, "1.0/servers"},      // no leading "/"
        {RestApi::GET, "/1.0/servers/0/controllers/5/physicaldevices/9/x"},
        {RestApi::GET, "/1.0/servers/{server_id}"},  // a client cannot name a variable
        {RestApi::GET, "/1.0/servers/0/controllers/{controller_id}"},
        {RestApi::GET, "/a/b/e"},
        {RestApi::GET, ""},
        {RestApi::GET, "/"},
        {RestApi::GET, "/1.0/servers/%7Bserver_id%7D/x"},
        {RestApi::GET, std::string(200, '/')},
    };
    for (const Case& c : cases) EXPECT_EQ(served(c.verb, c.path), "") << c.path;
}

TEST_F(RouteTableTest, VeryLongAndEscapedSegmentsStillBind)
{
    const std::string longId(100000, '7');
    EXPECT_EQ(served(RestApi::GET, "/1.0/servers/" + longId), "/1.0/servers/{server_id}");
    // Escaped dots fill the variable like other text. Resolved as a parent directory, the path
    // would shrink to "/1.0", which no route serves.
    EXPECT_EQ(served(RestApi::GET, "/1.0/servers/%2e%2e"), "/1.0/servers/{server_id}");
}

// find only picks the pattern; the values come from a second step, in which the found key is
// compared with the same request. The literal "gen8" adds no entry, so two variables give two
// bindings.
TEST_F(RouteTableTest, FoundPatternBindsTheRequestValues)
{
    const RestApi request(RestApi::GET, "/1.0/servers/0/controllers/gen8/3", true);
    const auto found = table.find(request);
    ASSERT_NE(found, table.end());
    std::map<std::string, std::string> params;
    EXPECT_TRUE(found->first.get_parameter_values(request, params));
    EXPECT_EQ(params, (std::map<std::string, std::string>{{"{server_id}", "0"}, {"{controller_id}", "3"}}));
}

TEST_F(RouteTableTest, ConflictingRegistrationsAreRefusedAndTheFirstStays)
{
    // "/1.0/servers/{a}/controllers/GEN8/{b}" collides with the gen8 route because neither case
    // nor variable names tell patterns apart.
    const std::vector<Route> conflicts = {
        {RestApi::GET, "/1.0/servers/{id}"},
        {RestApi::GET, "/1.0/Servers"},
        {RestApi::GET, "/1.0/servers/{a}/controllers/GEN8/{b}"},
        {RestApi::DELETE, "/1.0/USER_"},
    };
    const std::size_t before = table.size();
    for (const Route& r : conflicts) {
        // second tells whether the entry went in, and first points to the entry that already holds
        // the place. The -1 would show up there if a refused route replaced the stored value.
        const auto result = table.insert(RestApi(r.verb, r.pattern, false), -1);
        EXPECT_FALSE(result.second) << r.pattern;
        EXPECT_NE(result.first->second, -1);
    }
    EXPECT_EQ(table.size(), before);

    // Same shapes under a verb of their own do not conflict.
    EXPECT_TRUE(table.insert(RestApi(RestApi::PATCH, "/1.0/servers/{id}", true), 99).second);
    // The PATCH route keeps its own "{id}", while the GET route of that shape still has
    // "{server_id}".
    EXPECT_EQ(served(RestApi::PATCH, "/1.0/servers/4"), "/1.0/servers/{id}");
}

TEST_F(RouteTableTest, IteratesInRouteOrderAndCopiesIndependently)
{
    const RestApi* previous = nullptr;
    for (const auto& entry : table) {
        if (previous != nullptr) {
            EXPECT_TRUE(*previous < entry.first);
        }
        previous = &entry.first;
    }

    // The copy is made before clear, so the later lookup in it shows that it does not depend on
    // the entries of the original.
    RouteTable<int> copy(table);
    table.clear();
    EXPECT_TRUE(table.empty());
    EXPECT_EQ(table.find(RestApi(RestApi::GET, "/1.0/servers", true)), table.end());
    ASSERT_EQ(copy.size(), kRoutes.size());
    const auto found = copy.find(RestApi(RestApi::GET, "/a/q/d", true));
    ASSERT_NE(found, copy.end());
    EXPECT_EQ(found->first.get_uri(), "/a/{x}/d");
}

TEST(RouteTableDeep, PatternsLongerThanTheStackBufferMatch)
{
    std::string pattern;
    std::string request;
    for (int i = 0; i < 40; ++i) {
        // Odd rounds add two segments and even ones add one: round 2 appends "/s2" to both paths,
        // round 3 appends "/s3/{v3}" to the pattern and "/s3/3" to the request. In all that makes
        // 20 + 40 = 60 segments behind the leading slash.
        pattern += "/s" + std::to_string(i) + (i % 2 ? "/{v" + std::to_string(i) + "}" : "");
        request += "/s" + std::to_string(i) + (i % 2 ? "/" + std::to_string(i) : "");
    }
    RouteTable<int> table;
    ASSERT_TRUE(table.insert(RestApi(RestApi::GET, pattern, true), 1).second);
    EXPECT_NE(table.find(RestApi(RestApi::GET, request, true)), table.end());
    // Matching has to reach the end of both paths: with one segment more, the route no longer
    // serves.
    EXPECT_EQ(table.find(RestApi(RestApi::GET, request + "/x", true)), table.end());
}

// Over every pattern built from a small alphabet of literals and braces,
// the table serves a request with the first pattern in route order that
// matches it by the records' own comparison, and with none when none does.
TEST(RouteTableProperty, ServesTheFirstMatchingPatternInRouteOrder)
{
    // "{x}" and "{y}" are equivalent in the order, so a shape that differs only in them is refused
    // on insertion. "c" and "" match no literal and can only be taken by a brace.
    const std::vector<std::string> patternSegments = {"a", "B", "{x}", "{y}"};
    const std::vector<std::string> requestSegments = {"a", "b", "A", "c", ""};
    RouteTable<int> table;
    int next = 0;
    for (const std::string& s1 : patternSegments) {
        table.insert(RestApi(RestApi::GET, "/" + s1, true), next++);
        for (const std::string& s2 : patternSegments) {
            table.insert(RestApi(RestApi::GET, "/" + s1 + "/" + s2, true), next++);
            // Leave every third long shape out, so that a literal branch
            // can fail deeper down and the lookup has to fall back.
            for (const std::string& s3 : patternSegments) {
                // next also counts the shorter shapes. "/a/a/a" is reached with next at 3 and
                // skipped, so the request "/a/a/a" is served by "/a/a/{x}", inserted at 5.
                if (++next % 3 == 0) continue;
                table.insert(RestApi(RestApi::GET, "/" + s1 + "/" + s2 + "/" + s3, true), next);
            }
        }
    }
    // After the gaps and refusals 33 routes remain: 3 of one segment, 9 of two and 21 of three.
    // The check keeps the property from being tested on a nearly empty table.
    ASSERT_GT(table.size(), 20u);

    std::vector<std::string> requests;
    for (const std::string& s1 : requestSegments) {
        requests.push_back("/" + s1);
        for (const std::string& s2 : requestSegments) {
            requests.push_back("/" + s1 + "/" + s2);
            for (const std::string& s3 : requestSegments) requests.push_back("/" + s1 + "/" + s2 + "/" + s3);
        }
    }
    for (const std::string& path : requests) {
        const RestApi request(RestApi::GET, path, true);
        const RestApi* expected = nullptr;
        // The plain scan is the yardstick: iteration is in route order, so the first entry that
        // compares as 0 is the one find must return. The requests hold no braces, hence compareURI
        // cannot meet two variables and throw.
        for (const auto& entry : table) {
            if (entry.first.compareURI(path) == 0) {
                expected = &entry.first;
                break;
            }
        }
        const auto found = table.find(request);
        if (expected == nullptr) {
            EXPECT_EQ(found, table.end()) << path;
        } else {
            ASSERT_NE(found, table.end()) << path;
            EXPECT_EQ(found->first.get_uri(), expected->get_uri()) << path;
        }
    }
}
