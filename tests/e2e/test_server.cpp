// The server answers through lighttpd: routing, plugin libraries, access
// checks, bad input and stopping with requests in flight.

#include "Answers.h"
#include "Rig.h"

#include <signal.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "libsysbase/Json.h"

using namespace std::chrono_literals;

namespace {

// The /1.0/e2e routes that nearly all tests here call depend on this extra library, so the shared
// suite and each test that starts its own rig build their options from this function. The tests
// that need more, such as a config line, add it to the returned copy.
e2e::RigOptions withTestPlugin()
{
    e2e::RigOptions options;
    options.extraPlugins.push_back(ZALTRA_E2E_PLUGIN);
    return options;
}

// The cast checks nothing, so the member must exist and be a string; callers first assert the
// status of the answer they read.
std::string text(const json::Object& o, const char* name) { return static_cast<const json::String&>(o[name]).Value(); }

// One server runs for the whole suite, so its write counter, sessions and log carry over from test
// to test. Tests therefore compare the counter with a value read beforehand and never expect an
// absolute number.
class ServerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { rig = new e2e::ServerRig(withTestPlugin()); }
    static void TearDownTestSuite()
    {
        delete rig;
        rig = nullptr;
    }

    // Puts the rig's prefix before the path, so callers pass paths from /1.0 on. Each entry of
    // headers is a whole line such as "Cookie: SESSIONID=...", which is the form session()
    // returns.
    static e2e::Response call(const std::string& method, const std::string& path,
                              const std::string& body = std::string(), const std::vector<std::string>& headers = {})
    {
        return rig->request(method, rig->uriPrefix() + path, body, headers);
    }
    // Asks the plugin for a session of the given access level instead of logging in with an
    // account. In the tests below level 1 may only read and level 2 may also write.
    static std::string session(int level)
    {
        return e2e::cookieHeader(call("POST", "/1.0/e2e/session", "{\"accessLevel\":" + std::to_string(level) + "}"));
    }
    // Reads the plugin's count of handled writes. A status alone can't show that a refused request
    // stayed out of the handler; an unchanged count can.
    static int writes()
    {
        const json::Object o = e2e::bodyOf(call("GET", "/1.0/e2e/writes"));
        return static_cast<int>(static_cast<const json::Number&>(o["writes"]).Value());
    }

    static e2e::ServerRig* rig;
};
e2e::ServerRig* ServerTest::rig = nullptr;

// A path that exists only under another method gets the same 405 as a path that does not exist at
// all, so the answer never tells the two apart.
TEST_F(ServerTest, UnknownRouteAnswers405WithNoCacheHeadersAndAnEmptyBody)
{
    for (const auto& [method, path] : std::vector<std::pair<std::string, std::string>>{
             {"GET", "/1.0/no/such/route"},
             {"POST", "/1.0/e2e/ping"},  // exists only under GET
             {"DELETE", "/1.0/e2e/writes"},
             {"GET", "/1.0/e2e/ping/extra"},
         }) {
        e2e::Response r = call(method, path);
        EXPECT_EQ(r.status, 405) << method << " " << path;
        EXPECT_EQ(r.headers["cache-control"], "no-cache, no-store, max-age=0, must-revalidate");
        EXPECT_EQ(r.headers["expires"], "-1");
        EXPECT_EQ(r.headers["pragma"], "no-cache");
        EXPECT_EQ(r.headers["content-type"], "application/json");
        // The comparison is exact: the line break before the empty object is part of the expected
        // body.
        EXPECT_EQ(r.body, "\r\n{}") << method << " " << path;
    }
}

TEST_F(ServerTest, PluginLibraryRoutesAreServedWithBracedParametersBound)
{
    const e2e::Response ping = call("GET", "/1.0/e2e/ping");
    ASSERT_EQ(ping.status, 200);
    EXPECT_TRUE(static_cast<const json::Boolean&>(e2e::bodyOf(ping)["pong"]).Value());

    // Literal segments match without case; the path, values included, is
    // lower-cased; the query is cut off.
    const e2e::Response item = call("GET", "/1.0/E2E/servers/7/Items/ABC-9/parts/x1?expand=Yes");
    ASSERT_EQ(item.status, 200) << item.body;
    const json::Object o = e2e::bodyOf(item);
    EXPECT_EQ(text(o, "server"), "7");
    EXPECT_EQ(text(o, "item"), "abc-9");
    EXPECT_EQ(text(o, "part"), "x1");
}

// The member names tell which handler answered: "pong" is in the first plugin's reply and
// "duplicate" would be in the other's. The log line shows the refusal was reported, the reply
// shows which plugin the route really reaches.
TEST_F(ServerTest, DuplicateRouteIsRefusedAndTheFirstPluginKeepsIt)
{
    EXPECT_TRUE(
        rig->log().waitFor("Installation problem: plugin E2EPlugin-1.00.00 and E2EDuplicate-1.00.00 both support "
                           "REST API GET /1.0/e2e/ping; ignoring plugin E2EDuplicate-1.00.00",
                           5s));
    const json::Object o = e2e::bodyOf(call("GET", "/1.0/e2e/ping"));
    EXPECT_TRUE(o.Has("pong"));
    EXPECT_FALSE(o.Has("duplicate"));
}

TEST_F(ServerTest, RouteChecksOfSessions)
{
    // No cookie, and a cookie naming no session.
    EXPECT_EQ(call("GET", "/1.0/e2e/servers/0/items/a").status, 401);
    // The status alone lets a client tell a missing login (401) from a session the server does not
    // know (410).
    EXPECT_EQ(call("GET", "/1.0/e2e/servers/0/items/a", "", {"Cookie: SESSIONID=3f1c2a9e-0000-4000-8000-000000000000"})
                  .status,
              410);
}

TEST_F(ServerTest, ReadOnlySessionMayReadButNotWrite)
{
    const std::string readOnly = session(1);
    const std::string full = session(2);
    // Read after both sessions are made, so nothing their POST requests might do to the counter
    // enters the comparison.
    const int before = writes();

    EXPECT_EQ(call("GET", "/1.0/e2e/servers/0/items/a", "", {readOnly}).status, 200);
    const e2e::Response refused = call("POST", "/1.0/e2e/servers/0/items/a", "{}", {readOnly});
    EXPECT_EQ(refused.status, 403);
    EXPECT_EQ(writes(), before) << "the handler ran for a refused write";

    // The same request with the other session succeeds, so the refusal above came from the access
    // level and not from the path or body. The count rises by exactly one.
    EXPECT_EQ(call("POST", "/1.0/e2e/servers/0/items/a", "{}", {full}).status, 200);
    EXPECT_EQ(writes(), before + 1);

    // Session ids are secrets: no log line carries one.
    for (const std::string& cookie : {readOnly, full}) {
        // Takes what follows the first equals sign: "Cookie: SESSIONID=abc" gives "abc".
        const std::string id = cookie.substr(cookie.find('=') + 1);
        // A very short id could turn up in the log by chance, so the search below only means
        // something for a long one.
        ASSERT_GT(id.size(), 30u);
        EXPECT_FALSE(rig->log().contains(id)) << "a log line holds the session id " << id;
    }
}

TEST_F(ServerTest, OnlyARoutesOwnRowLetsEveryLevelWrite)
{
    const std::string readOnly = session(1);
    const int before = writes();
    // A path value never exempts a write, whatever word it is.
    for (const char* item :
         {"batch", "schedule", "health", "report", "login", "user_", "event_", "mybatch", "batchx", "reports"}) {
        const e2e::Response r = call("POST", std::string("/1.0/e2e/servers/0/items/") + item, "{}", {readOnly});
        EXPECT_EQ(r.status, 403) << item;
    }
    EXPECT_EQ(writes(), before);
    // The batch route's row lets every level in; its sub-requests are
    // checked on their own rows.
    EXPECT_EQ(call("POST", "/1.0/servers/0/batch", "{}", {readOnly}).status, 200);
}

TEST_F(ServerTest, BadInputGetsAClearAnswerAndNeverStopsTheServer)
{
    const std::string full = session(2);
    const struct {
        const char* what;
        // A std::string body can hold a zero byte. The binary case passes its length of 3 for that
        // reason: built from the literal alone, the string would end at the leading zero and be
        // empty.
        std::string method, path, body;
        std::vector<std::string> headers;
    } cases[] = {
        {"body that is not JSON", "POST", "/1.0/e2e/servers/0/items/a", "{\"x\": tru", {full}},
        {"body that is not an object", "POST", "/1.0/e2e/servers/0/items/a", "[1,2]", {full}},
        {"binary body", "POST", "/1.0/e2e/servers/0/items/a", std::string("\x00\xff{", 3), {full}},
        {"percent escapes", "GET", "/1.0/e2e/servers/%2e%2e/items/%00/parts/%zz", "", {}},
        {"empty segments", "GET", "/1.0//e2e///ping", "", {}},
        {"very long segment", "GET", "/1.0/e2e/servers/0/items/" + std::string(6000, 'a') + "/parts/p", "", {}},
        {"junk cookies",
         "GET",
         "/1.0/e2e/servers/0/items/a",
         "",
         {"Cookie: ;;=;SESSIONID;SESSIONID=;SESSIONID=\x01\x02;SESSIONIDx=1; a=b"}},
        {"huge cookie", "GET", "/1.0/e2e/servers/0/items/a", "", {"Cookie: SESSIONID=" + std::string(6000, 'z')}},
    };
    for (const auto& c : cases) {
        const e2e::Response r = rig->request(c.method, rig->uriPrefix() + c.path, c.body, c.headers);
        // Any answer from 200 to 499 will do, since the cases pin down no exact status, only that
        // bad input does not become a server error.
        EXPECT_GE(r.status, 200) << c.what;
        EXPECT_LT(r.status, 500) << c.what << ": " << r.status;
    }
    // lighttpd itself refuses a method it does not know; the server's own
    // answer to one (405) is a test of the command layer.
    EXPECT_EQ(call("FROB", "/1.0/e2e/ping").status, 501);

    // A crash on the last case might not show in its own answer, so the process is checked and
    // then asked for a normal reply.
    EXPECT_TRUE(rig->server().running());
    EXPECT_EQ(call("GET", "/1.0/e2e/ping").status, 200);
}

TEST(ServerStart, RoutesAreRegisteredInTheSameOrderOnEveryStart)
{
    // Every call starts a server of its own and ends it on return, so the two lists come from
    // independent starts.
    auto matrix = [] {
        e2e::ServerRig rig(withTestPlugin());
        // Waits for the note on the COUNT column before reading the table. The result is not
        // checked here; if no rows were logged, the ASSERT_FALSE below fails.
        rig.log().waitFor("**COUNT = Number of times the API is being invoked", 10s);
        std::vector<std::string> rows;
        for (const auto& line : rig.log().lines()) {
            if (line.find("| GET") == std::string::npos && line.find("| POST") == std::string::npos &&
                line.find("| PUT") == std::string::npos && line.find("| DELETE") == std::string::npos)
                continue;
            // Up to the version column: the counts and times behind it are
            // those of the start-up's own requests, which vary.
            const std::string row = line.substr(line.find("| "));
            // The row begins at a bar, so at starts on the first one and six steps bring it to the
            // seventh; the cut keeps the first six columns. With fewer bars at becomes npos and
            // the whole row is kept.
            std::size_t at = 0;
            for (int bar = 0; bar < 6 && at != std::string::npos; ++bar) at = row.find('|', at + 1);
            rows.push_back(row.substr(0, at));
        }
        return rows;
    };
    const std::vector<std::string> first = matrix();
    const std::vector<std::string> second = matrix();
    // Two empty lists would compare equal, so an empty one has to fail first.
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first, second);
    bool listed = false;
    for (const auto& row : first) listed = listed || row.find("/1.0/e2e/ping") != std::string::npos;
    EXPECT_TRUE(listed);
}

// A scheduled job that outlasts the wait at shutdown: the program ends
// after the wait, saying so, without unloading the code the job runs on.
TEST(ServerStop, AScheduledJobBeyondTheWaitEndsWithTheProgramWithoutACrash)
{
    e2e::RigOptions options = withTestPlugin();
    options.config.push_back("scheduled_job_shutdown_wait = 1");
    e2e::ServerRig rig(options);
    const std::string cookie =
        e2e::cookieHeader(rig.request("POST", rig.uriPrefix() + "/1.0/e2e/session", "{\"accessLevel\": 2}"));
    // The schedule holds one request that runs for 45 seconds, far beyond the configured wait of 1
    // second and the 10 seconds allowed for the stop below.
    const e2e::Response scheduled =
        rig.request("POST", rig.uriPrefix() + "/1.0/servers/0/schedule",
                    "{\"requests\": [{\"uri\": \"" + rig.uriPrefix() +
                        "/1.0/e2e/slow/job\", \"verb\": \"PUT\", \"header\": {\"contentType\": "
                        "\"application/json\"}, \"body\": {\"ms\": 45000}}]}",
                    {cookie});
    ASSERT_EQ(201, scheduled.status) << scheduled.body;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    std::string running;
    while (std::chrono::steady_clock::now() < deadline) {
        running = rig.request("GET", rig.uriPrefix() + "/1.0/e2e/slow").body;
        // The job starts some time after the 201, so the test polls until it is running; stopping
        // earlier would not exercise a job in progress.
        if (running.find("\"running\" : 1") != std::string::npos) break;
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_NE(std::string::npos, running.find("\"running\" : 1")) << running;

    const auto begin = std::chrono::steady_clock::now();
    const int status = rig.stopServer(60s);
    // Ten seconds leave ample room for the 1 second wait, yet are far less than the job's 45, so
    // passing proves the program did not sit the job out.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 10s);
    // An orderly stop ends with 0, as the next test expects; leaving a job behind is told apart by
    // 1.
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(rig.log().waitFor("scheduled jobs still running after 1 seconds", 5s));
    EXPECT_TRUE(rig.log().waitFor("1 scheduled job(s) still running at shutdown", 5s));
}

TEST(ServerStop, RequestsInFlightFinishAndTheServerStopsWithinSeconds)
{
    e2e::ServerRig rig(withTestPlugin());
    // Declared after rig and so destroyed before it. A future from std::async waits for its thread
    // when destroyed, so no request still uses rig when the rig goes, even if a check fails.
    std::vector<std::future<e2e::Response>> inFlight;
    for (int i = 0; i < 3; ++i)
        inFlight.push_back(std::async(std::launch::async, [&rig, i] {
            return rig.request("PUT", rig.uriPrefix() + "/1.0/e2e/slow/" + std::to_string(i), "{\"ms\":3000}");
        }));
    // Stop only once all three are running in the server.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    std::string running;
    while (std::chrono::steady_clock::now() < deadline) {
        running = rig.request("GET", rig.uriPrefix() + "/1.0/e2e/slow").body;
        if (running.find("\"running\" : 3") != std::string::npos) break;
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_NE(std::string::npos, running.find("\"running\" : 3")) << running;
    const auto begin = std::chrono::steady_clock::now();
    const int status = rig.stopServer(20s);
    const auto took = std::chrono::steady_clock::now() - begin;
    EXPECT_EQ(status, 0);
    // The requests take 3 seconds each but run side by side, so 8 seconds cover them plus the
    // shutdown.
    EXPECT_LT(took, 8s);
    // The answers are collected only after the server has ended: a 200 here means the request was
    // finished and not cut off.
    for (auto& f : inFlight) EXPECT_EQ(f.get().status, 200);
}

}  // namespace
