// Logins through lighttpd with host accounts that exist only in fixture
// files served by the NSS wrapper: cookies as the browser receives them,
// access levels, logout, failed logins, batches and scheduled jobs.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "libsysbase/Json.h"

using namespace std::chrono_literals;

namespace {

using e2e::firstCode;

const char* const kWrongPassword = "N0t-the-Passw0rd";
const char kBinaryBody[] = "{\"username\": \"\x01\xff\x00\x7f\", \"password\": \"\x02";

// A server whose host accounts are the fixture files in the folder.
e2e::RigOptions withAccounts(const std::string& folder)
{
    e2e::RigOptions options;
    e2e::useFixtureAccounts(options, folder);
    return options;
}

class LoginTest : public e2e::AccountsTest<LoginTest> {
public:
    static std::vector<std::string> config() { return {"max_user_count = 5"}; }

protected:
    static e2e::Response call(const std::string& method, const std::string& path,
                              const std::string& body = std::string(), const std::vector<std::string>& headers = {})
    {
        return rig->request(method, rig->uriPrefix() + path, body, headers);
    }
    static e2e::Response login(const std::string& user, const std::string& password, const std::string& query = "")
    {
        return call("POST", "/1.0/servers/0/login" + query, e2e::loginBody(user, password));
    }
};

TEST_F(LoginTest, LoginAnswersTheSessionAndTheCookieAndLogoutExpiresIt)
{
    const e2e::Response r = login("opsadmin", "Adm1n-pass");
    ASSERT_EQ(200, r.status) << r.body;
    ASSERT_EQ(1u, r.setCookies.size()) << r.rawHeaders;
    const std::string& cookie = r.setCookies[0];
    ASSERT_EQ(0u, cookie.find("SESSIONID="));
    const std::string id = cookie.substr(10, cookie.find(';') - 10);
    EXPECT_EQ(36u, id.size());
    EXPECT_EQ("SESSIONID=" + id + "; Path=/;HttpOnly; SameSite=Strict", cookie);

    json::Object expected;
    json::Reader::Read(expected,
                       "{\"status\": [{\"code\": 0, \"description\": \"success\"}], \"value\": {"
                       "\"self\": {\"uri\": \"" +
                           rig->uriPrefix() +
                           "/1.0/servers/0/session\", \"type\": \"SESSION\"}, "
                           "\"properties\": {\"username\": \"opsadmin\", \"authentication\": "
                           "{\"type\": \"HOST\", \"info\": {}}, \"accessLevel\": \"FULLACCESS\", "
                           "\"isFirstTimeLogin\": true}, \"uris\": {}}}");
    EXPECT_EQ(json::Writer::ToString(expected), json::Writer::ToString(e2e::bodyOf(r)));

    const std::string header = e2e::cookieHeader(r);
    const e2e::Response session = call("GET", "/1.0/servers/0/session?x=1", "", {header});
    ASSERT_EQ(200, session.status) << session.body;
    const json::Object value = static_cast<const json::Object&>(e2e::bodyOf(session)["value"]);
    const json::Object self = static_cast<const json::Object&>(value["self"]);
    EXPECT_EQ(rig->uriPrefix() + "/1.0/servers/0/session", static_cast<const json::String&>(self["uri"]).Value());

    const e2e::Response out = call("DELETE", "/1.0/servers/0/login", "", {header});
    EXPECT_EQ(200, out.status);
    ASSERT_EQ(1u, out.setCookies.size()) << out.rawHeaders;
    EXPECT_EQ(0u, out.setCookies[0].find("SESSIONID=0; Path=/;HttpOnly; SameSite=Strict; Expires=1969-Dec-31 23:59:59"))
        << out.setCookies[0];
    EXPECT_EQ(410, call("GET", "/1.0/servers/0/session", "", {header}).status);
    EXPECT_EQ(401, call("GET", "/1.0/servers/0/session").status);
    EXPECT_EQ(401, call("DELETE", "/1.0/servers/0/login").status);
}

TEST_F(LoginTest, ReadOnlyLoginReadsButDoesNotWrite)
{
    const e2e::Response r = login("viewer", "V1ew-pass");
    ASSERT_EQ(200, r.status) << r.body;
    EXPECT_NE(std::string::npos, r.body.find("\"accessLevel\" : \"READACCESS\""));
    const std::string header = e2e::cookieHeader(r);
    EXPECT_EQ(200, call("GET", "/1.0/e2e/servers/0/items/a/parts/b", "", {header}).status);
    EXPECT_EQ(403, call("POST", "/1.0/e2e/servers/0/items/a", "{}", {header}).status);
    const std::string admin = e2e::cookieHeader(login("opsadmin", "Adm1n-pass"));
    EXPECT_EQ(200, call("POST", "/1.0/e2e/servers/0/items/a", "{}", {admin}).status);
    EXPECT_EQ(200, call("DELETE", "/1.0/servers/0/login", "", {header}).status);
    EXPECT_EQ(200, call("DELETE", "/1.0/servers/0/login", "", {admin}).status);
}

TEST_F(LoginTest, LoginInformationAndAuthenticateOnly)
{
    const e2e::Response info = call("GET", "/1.0/servers/0/login");
    ASSERT_EQ(200, info.status);
    EXPECT_NE(std::string::npos, info.body.find("\"supportedLocales\" : [\n\t\t\t\t\"en-US\"\n\t\t\t]")) << info.body;
    EXPECT_NE(std::string::npos, info.body.find("\"uris\" : {}")) << info.body;

    const e2e::Response only = login("viewer", "V1ew-pass", "?authenticateonly=1");
    EXPECT_EQ(200, only.status);
    EXPECT_TRUE(only.setCookies.empty()) << only.rawHeaders;
    EXPECT_EQ(std::string::npos, only.body.find("value")) << only.body;
}

TEST_F(LoginTest, QueryMembersTheLoginDoesNotReadLeaveItALogin)
{
    // A browser's cache-buster, and an empty authenticate-only value, are
    // not "authenticate only": the login creates its session.
    for (const char* query : {"?_=1735207200123", "?authenticateonly=", "?x=1&_=2"}) {
        const e2e::Response r = login("viewer", "V1ew-pass", query);
        ASSERT_EQ(200, r.status) << query << ": " << r.body;
        ASSERT_EQ(1u, r.setCookies.size()) << query;
        EXPECT_EQ(200, call("DELETE", "/1.0/servers/0/login", "", {e2e::cookieHeader(r)}).status);
    }
    const e2e::Response only = login("viewer", "V1ew-pass", "?_=7&authenticateonly=1");
    EXPECT_EQ(200, only.status);
    EXPECT_TRUE(only.setCookies.empty()) << only.rawHeaders;
}

TEST_F(LoginTest, BadLoginBodiesAreRefusedAndTheServerStaysUp)
{
    const struct {
        const char* name;
        std::string body;
        long status;
        int code;
    } cases[] = {
        // A body that is not JSON reaches no handler.
        {"not JSON", "username=opsadmin&password=x", 400, 69633},
        {"no password", "{\"authentication\": {\"type\": \"HOST\"}, \"username\": \"opsadmin\"}", 400, 1},
        {"password a number", "{\"authentication\": {\"type\": \"HOST\"}, \"username\": \"a\", \"password\": 1}", 400,
         1},
        {"binary bytes", std::string(kBinaryBody, sizeof kBinaryBody - 1), 400, 69633},
        {"unknown type", "{\"authentication\": {\"type\": \"KERBEROS\"}, \"username\": \"a\", \"password\": \"b\"}",
         404, 1},
        {"empty user name", e2e::loginBody("", "x"), 400, 3},
    };
    for (const auto& c : cases) {
        const e2e::Response r = call("POST", "/1.0/servers/0/login", c.body);
        EXPECT_EQ(c.status, r.status) << c.name << " " << r.body;
        EXPECT_EQ(c.code, firstCode(e2e::bodyOf(r))) << c.name << " " << r.body;
        EXPECT_TRUE(r.setCookies.empty()) << c.name;
    }
    EXPECT_EQ(200, call("GET", "/1.0/servers/0/login").status);
}

TEST_F(LoginTest, WrongPasswordIsRefusedAfterTheDelayAndNeverLogged)
{
    const auto start = std::chrono::steady_clock::now();
    auto huge = std::async(std::launch::async, [] { return login(std::string(50000, 'u'), kWrongPassword); });
    const e2e::Response r = login("opsadmin", kWrongPassword);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(401, r.status);
    EXPECT_EQ(49, firstCode(e2e::bodyOf(r))) << r.body;
    EXPECT_NE(std::string::npos, r.body.find("Invalid Credentials"));
    EXPECT_GE(elapsed, 5s);
    EXPECT_LT(elapsed, 9s);
    const e2e::Response hugeAnswer = huge.get();
    EXPECT_EQ(401, hugeAnswer.status);

    EXPECT_TRUE(rig->log().waitFor("HostAuth:authenticate:type 'HOST' Username 'opsadmin'", 2s));
    for (const std::string& line : rig->log().lines()) {
        EXPECT_EQ(std::string::npos, line.find(kWrongPassword)) << line;
        EXPECT_EQ(std::string::npos, line.find("Adm1n-pass")) << line;
    }
}

TEST_F(LoginTest, BatchAndScheduleRunInTheCallersSession)
{
    const std::string header = e2e::cookieHeader(login("viewer", "V1ew-pass"));
    const std::string prefix = rig->uriPrefix();
    const std::string element = "{\"uri\": \"" + prefix +
                                "/1.0/e2e/servers/0/items/a/parts/b\", \"verb\": \"GET\", "
                                "\"header\": {\"contentType\": \"application/json\"}}";
    const std::string write = "{\"uri\": \"" + prefix +
                              "/1.0/e2e/servers/0/items/z\", \"verb\": \"POST\", "
                              "\"header\": {\"contentType\": \"application/json\"}, \"body\": {}}";
    const e2e::Response batch =
        call("POST", "/1.0/servers/0/batch", "{\"requests\": [" + element + ", " + write + "]}", {header});
    ASSERT_EQ(200, batch.status) << batch.body;
    const json::Array responses = static_cast<const json::Array&>(e2e::bodyOf(batch)["responses"]);
    ASSERT_EQ(2u, responses.Size());
    const json::Object firstBody = static_cast<const json::Object&>(
        static_cast<const json::Object&>(static_cast<const json::Object&>(responses[0])["response"])["body"]);
    EXPECT_EQ("b", static_cast<const json::String&>(firstBody["part"]).Value());
    const json::Object& second =
        static_cast<const json::Object&>(static_cast<const json::Object&>(responses[1])["response"]);
    // Read-only: refused, as on its own.
    EXPECT_EQ(403, static_cast<const json::Number&>(second["status"]).Value()) << batch.body;
    EXPECT_EQ(5059, firstCode(static_cast<const json::Object&>(second["body"]))) << batch.body;

    const e2e::Response scheduled =
        call("POST", "/1.0/servers/0/schedule", "{\"requests\": [" + element + "]}", {header});
    ASSERT_EQ(201, scheduled.status) << scheduled.body;
    const std::size_t at = scheduled.body.find(prefix + "/1.0/servers/0/jobs/");
    ASSERT_NE(std::string::npos, at) << scheduled.body;
    const std::string job =
        scheduled.body.substr(at + prefix.size(), scheduled.body.find('"', at) - at - prefix.size());
    e2e::Response item = call("GET", job, "", {header});
    for (int i = 0; i < 100 && firstCode(e2e::bodyOf(item)) != 0; ++i) {
        std::this_thread::sleep_for(50ms);
        item = call("GET", job, "", {header});
    }
    EXPECT_EQ(0, firstCode(e2e::bodyOf(item))) << item.body;
    EXPECT_NE(std::string::npos, item.body.find("\"part\" : \"b\"")) << item.body;

    // Another session does not see the job.
    const std::string other = e2e::cookieHeader(login("opsadmin", "Adm1n-pass"));
    EXPECT_NE(std::string::npos, call("GET", job, "", {other}).body.find("73733"));
}

// A server whose sessions end after a few idle seconds, with room for
// nine users.
class LoginLimitTest : public e2e::AccountsTest<LoginLimitTest> {
public:
    // Long enough for nine logins on a busy machine, short enough to wait.
    static constexpr int kIdleSeconds = 6;
    static std::vector<std::string> config()
    {
        return {"max_user_count = 9", "session_timeout = " + std::to_string(kIdleSeconds)};
    }

protected:
    static e2e::Response login()
    {
        return rig->request("POST", rig->uriPrefix() + "/1.0/servers/0/login", e2e::loginBody("viewer", "V1ew-pass"));
    }
    // Nine logins that fill the limit, and the tenth refused by it.
    static std::vector<std::string> fillTheLimit(int already)
    {
        std::vector<std::string> cookies;
        for (int i = already; i < 9; ++i) {
            const e2e::Response r = login();
            EXPECT_EQ(200, r.status) << "login " << i + 1 << ": " << r.body;
            cookies.push_back(e2e::cookieHeader(r));
        }
        const e2e::Response refused = login();
        EXPECT_EQ(401, refused.status) << refused.body;
        EXPECT_NE(std::string::npos, refused.body.find("Maximum allowed user login reached")) << refused.body;
        return cookies;
    }
    static long sessionStatus(const std::string& cookie)
    {
        return rig->request("GET", rig->uriPrefix() + "/1.0/servers/0/session", "", {cookie}).status;
    }
};

TEST_F(LoginLimitTest, EndedSessionsMakeRoomAtOnceAndLiveOnesFillTheLimit)
{
    const std::vector<std::string> ended = fillTheLimit(0);
    // A request made while a session is live counts as its use and would
    // keep it: the sessions are left alone until the server's idle time has
    // passed since the last of them answered (its whole seconds are
    // counted, so a little more), and only then asked for.
    std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::seconds(kIdleSeconds) + 300ms);
    ASSERT_EQ(410, sessionStatus(ended.front()));
    ASSERT_EQ(410, sessionStatus(ended.back()));

    // The server's own clean-up passes only every idle time; the login
    // does not wait for it.
    const e2e::Response r = login();
    ASSERT_EQ(200, r.status) << r.body;
    std::vector<std::string> live = fillTheLimit(1);
    live.push_back(e2e::cookieHeader(r));
    for (const std::string& cookie : live)
        EXPECT_EQ(200, rig->request("DELETE", rig->uriPrefix() + "/1.0/servers/0/login", "", {cookie}).status);
}

// A burst of failed logins, each held for its delay, next to a client
// that logs in correctly.
class LoginBurst : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (e2e::nssWrapperLibrary().empty()) GTEST_SKIP() << "libnss_wrapper.so is not installed";
        m_folder = e2e::uniqueTempDir("zaltra-e2e-burst");
    }
    void TearDown() override
    {
        if (!m_folder.empty()) e2e::removeTree(m_folder);
    }

    struct Answer {
        e2e::Response response;
        std::chrono::steady_clock::time_point at;
    };
    static std::vector<std::future<Answer>> failedLogins(const e2e::ServerRig& rig, int count)
    {
        std::vector<std::future<Answer>> answers;
        for (int i = 0; i < count; ++i)
            answers.push_back(std::async(std::launch::async, [&rig] {
                Answer answer;
                answer.response = rig.request("POST", rig.uriPrefix() + "/1.0/servers/0/login",
                                              e2e::loginBody("opsadmin", kWrongPassword));
                answer.at = std::chrono::steady_clock::now();
                return answer;
            }));
        return answers;
    }
    static e2e::Response goodLogin(const e2e::ServerRig& rig)
    {
        return rig.request("POST", rig.uriPrefix() + "/1.0/servers/0/login", e2e::loginBody("viewer", "V1ew-pass"));
    }

    std::string m_folder;
};

// Under the default budget for requests without a session (64), far
// smaller than the burst: a failed login's pause holds no place of it, so
// far more failed logins wait out their pause than the budget holds. One
// that comes while the budget is full of others not yet in their pause (a
// busy machine checks passwords slowly) is refused at once.
TEST_F(LoginBurst, AGoodLoginIsAnsweredWhileHundredsOfFailedOnesWait)
{
    e2e::ServerRig rig(withAccounts(m_folder));
    std::vector<std::future<Answer>> failed = failedLogins(rig, 300);
    std::this_thread::sleep_for(1500ms);

    const e2e::Response good = goodLogin(rig);
    const auto goodAnswered = std::chrono::steady_clock::now();
    EXPECT_EQ(200, good.status) << good.body;
    int held = 0;
    for (auto& answer : failed) {
        const Answer a = answer.get();
        EXPECT_TRUE(a.response.status == 401 || a.response.status == 503) << a.response.status;
        if (a.response.status != 401) continue;
        ++held;
        EXPECT_GT(a.at, goodAnswered) << "a failed login was answered before the good one, within its delay";
    }
    EXPECT_GT(held, 64);
}

// Failed logins wait out their pause beside the logged-in clients, whose
// requests are answered meanwhile; those past the budget of requests
// without a session while it is full are refused at once.
TEST_F(LoginBurst, AFloodOfFailedLoginsLeavesLoggedInClientsTheirSlots)
{
    e2e::ServerRig rig(withAccounts(m_folder));
    const std::string cookie = e2e::cookieHeader(goodLogin(rig));
    ASSERT_FALSE(cookie.empty());
    std::vector<std::future<Answer>> failed = failedLogins(rig, 600);
    std::this_thread::sleep_for(1500ms);

    const e2e::Response session = rig.request("GET", rig.uriPrefix() + "/1.0/servers/0/session", "", {cookie});
    EXPECT_EQ(200, session.status) << session.body;
    int waiting = 0;
    for (auto& answer : failed)
        if (answer.wait_for(0s) == std::future_status::timeout) ++waiting;
    EXPECT_GT(waiting, 0);

    int held = 0;
    for (auto& answer : failed) {
        const int status = answer.get().response.status;
        EXPECT_TRUE(status == 401 || status == 503) << status;
        if (status == 401) ++held;
    }
    EXPECT_GE(held, 64);
}

// Requests that keep their threads, past the bound of requests in flight.
TEST_F(LoginBurst, RequestsBeyondTheBoundAreRefusedAtOnceWithRetryAfter)
{
    e2e::RigOptions options = withAccounts(m_folder);
    options.extraPlugins.push_back(ZALTRA_E2E_PLUGIN);
    options.config = {"max_concurrent_requests = 40"};
    e2e::ServerRig rig(options);
    std::vector<std::future<Answer>> burst;
    for (int i = 0; i < 80; ++i)
        burst.push_back(std::async(std::launch::async, [&rig, i] {
            Answer answer;
            answer.response =
                rig.request("PUT", rig.uriPrefix() + "/1.0/e2e/slow/" + std::to_string(i), "{\"ms\": 3000}");
            answer.at = std::chrono::steady_clock::now();
            return answer;
        }));

    std::vector<Answer> answers;
    for (auto& answer : burst) answers.push_back(answer.get());
    int held = 0;
    int refused = 0;
    auto lastRefused = std::chrono::steady_clock::time_point::min();
    auto firstHeld = std::chrono::steady_clock::time_point::max();
    for (const Answer& answer : answers) {
        if (answer.response.status == 200) {
            ++held;
            firstHeld = std::min(firstHeld, answer.at);
        } else {
            EXPECT_EQ(503, answer.response.status) << answer.response.rawHeaders;
            EXPECT_EQ("5", answer.response.headers.count("retry-after") ? answer.response.headers.at("retry-after")
                                                                        : std::string())
                << answer.response.rawHeaders;
            ++refused;
            lastRefused = std::max(lastRefused, answer.at);
        }
    }
    EXPECT_EQ(40, held);
    EXPECT_EQ(40, refused);
    EXPECT_LT(lastRefused, firstHeld);
    // Once the burst is over the server answers as before.
    EXPECT_EQ(200, goodLogin(rig).status);
}

}  // namespace
