/*
 * Sends fake commands through the plugin manager and checks which are refused before a handler
 * runs and which are served, by route, session and origin. The route table of a test proxy names
 * the handler of each route, and the shared call counts tell which of them ran, so they are
 * cleared before each test and before each case of the client table. The sessions are opened in
 * the process-wide session manager for each test and deleted after it. Internal requests go in as
 * clones of a client's command or through a plugin's executePlugin. The closing tests check that a
 * route row needs a handler, and that the crash handler ends a child process while the log is
 * locked.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <mutex>
#include <string>
#include <type_traits>

#include "ChildProcess.h"
#include "FakeCommand.h"
#include "TestPlugins.h"
#include "libsysbase/Logger.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/framework/PluginManager.h"
#include "libwebplugins/framework/PluginRegistration.h"
#include "libwebplugins/framework/RestApiStatistics.h"
#include "libwebplugins/framework/SessionManager.h"

using namespace plugins::routes;

namespace plugins {

// Named like a plugin of the system, so that the proxy-name rule shows.
class ThingPluginProxy : public testplugins::CountingProxy<ThingPluginProxy> {
public:
    using CountingProxy::CountingProxy;
    // The table is a local static, built at the first call and kept until the process ends. The
    // last column is the name under which a call is counted, and the flags decide who gets
    // through: a read-only session may POST to the "report" route for its ANY_LEVEL, while the
    // plain POST on a thing answers 403.
    static const std::vector<testplugins::Route>& routes()
    {
        using http::RestApi;
        static const std::vector<testplugins::Route> table = {
            {RestApi::GET, "/1.0/servers/{server_id}/things/{thing_id}", SESSION, "getThing"},
            {RestApi::POST, "/1.0/servers/{server_id}/things/{thing_id}", SESSION, "postThing"},
            {RestApi::POST, "/1.0/servers/{server_id}/things/{thing_id}/report", SESSION | ANY_LEVEL, "postReport"},
            {RestApi::DELETE, "/1.0/servers/{server_id}/things/{thing_id}", SESSION, "deleteThing"},
            {RestApi::POST, "/1.0/servers/{server_id}/things/{thing_id}/batch", SESSION | ANY_LEVEL, "postBatch"},
            {RestApi::POST, "/1.0/servers/{server_id}/open", NO_SESSION, "postOpen"},
            {RestApi::PUT, "/1.0/thing_", SESSION | IN_PROCESS | ANY_LEVEL, "putEvent"},
            {RestApi::GET, "/1.0/servers/{server_id}/boom", SESSION, "throws"},
        };
        return table;
    }
};

}  // namespace plugins

namespace {

using http::RestApi;
using launcher::PluginManager;
using launcher::SessionManager;

// Local statics are constructed at the first call only, so each test's SetUp can call this without
// registering the proxies twice.
void registerOnce()
{
    static plugins::PluginRegistration<testplugins::CheckAuthenticationProxy> authentication;
    static plugins::PluginRegistration<plugins::ThingPluginProxy> things;
}

// Whose session a case's command carries; sessionOf turns it into the cookie value.
enum Who { NO_COOKIE, UNKNOWN_SESSION, READ_ONLY, FULL, OTHER_SERVER };

class Dispatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerOnce();
        testplugins::Calls::clear();
        std::string type = "HOST";
        SessionManager* sessions = SessionManager::get_instance();
        m_readOnly = sessions->createExternalSession("u1", "reader", utils::System::READ_ONLY, type, "0");
        m_full = sessions->createExternalSession("u2", "admin", utils::System::FULL_ACCESS, type, "0");
        // A valid session with full access, but for server "7", while the cases ask for server
        // "0": only the server can be the reason for its refusal.
        m_otherServer = sessions->createExternalSession("u3", "elsewhere", utils::System::FULL_ACCESS, type, "7");
    }
    void TearDown() override
    {
        SessionManager* sessions = SessionManager::get_instance();
        // The session manager outlives the fixture, so sessions not deleted here would still be
        // open in the next test.
        for (const std::string& id : {m_readOnly, m_full, m_otherServer}) sessions->deleteSession(http::SessionID(id));
    }

    std::string sessionOf(Who who) const
    {
        switch (who) {
        case NO_COOKIE:
            return std::string();
        case UNKNOWN_SESSION:
            // A newly made id that no session was opened under, as opposed to the empty string of
            // a missing cookie.
            return http::SessionID();
        case READ_ONLY:
            return m_readOnly;
        case FULL:
            return m_full;
        case OTHER_SERVER:
            return m_otherServer;
        }
        return std::string();
    }

    std::string m_readOnly, m_full, m_otherServer;
};

TEST_F(Dispatch, ClientRequestsAreRefusedOrServedByTheirRouteAndSession)
{
    struct Case {
        const char* name;
        RestApi::RestVerb_ verb;
        const char* path;
        Who who;
        // Differs from the answer's status: for the handler that throws, execute answers 200
        // because the request was dispatched, while the command's response carries 400.
        int dispatched;       // what execute answers
        const char* handler;  // the handler that must have run, or nullptr
        int answered;         // the answer's status when the handler ran
    };
    // The exemption for read-only sessions belongs to the route, not to the text of the path.
    // ".../things/1/report" matches the report route and is served, but in ".../things/5report"
    // the last segment is a value of {thing_id}, so the plain POST route applies and answers 403.
    const Case cases[] = {
        {"unknown path", RestApi::GET, "/1.0/servers/0/nothing", FULL, 405, nullptr, 0},
        {"path registered only for POST", RestApi::GET, "/1.0/servers/0/things/1/report", FULL, 405, nullptr, 0},
        {"no session cookie", RestApi::GET, "/1.0/servers/0/things/1", NO_COOKIE, 401, nullptr, 0},
        {"unknown session", RestApi::GET, "/1.0/servers/0/things/1", UNKNOWN_SESSION, 410, nullptr, 0},
        {"session not logged in to the server", RestApi::GET, "/1.0/servers/0/things/1", OTHER_SERVER, 410, nullptr, 0},
        {"read-only GET", RestApi::GET, "/1.0/servers/0/things/1", READ_ONLY, 200, "getThing", 200},
        {"read-only POST", RestApi::POST, "/1.0/servers/0/things/1", READ_ONLY, 403, nullptr, 0},
        {"read-only DELETE", RestApi::DELETE, "/1.0/servers/0/things/1", READ_ONLY, 403, nullptr, 0},
        {"full DELETE", RestApi::DELETE, "/1.0/servers/0/things/1", FULL, 200, "deleteThing", 200},
        {"read-only POST to an exempted last segment", RestApi::POST, "/1.0/servers/0/things/1/report", READ_ONLY, 200,
         "postReport", 200},
        {"read-only POST to a value that ends in an exempted word", RestApi::POST, "/1.0/servers/0/things/5report",
         READ_ONLY, 403, nullptr, 0},
        {"read-only POST to a value that starts with an exempted word", RestApi::POST, "/1.0/servers/0/things/batchx",
         READ_ONLY, 403, nullptr, 0},
        {"read-only POST to a value that is an exempted word", RestApi::POST, "/1.0/servers/0/things/login", READ_ONLY,
         403, nullptr, 0},
        {"read-only POST to a batch route", RestApi::POST, "/1.0/servers/0/things/1/batch", READ_ONLY, 200, "postBatch",
         200},
        {"route without authentication", RestApi::POST, "/1.0/servers/0/open", NO_COOKIE, 200, "postOpen", 200},
        {"in-process route from a client", RestApi::PUT, "/1.0/thing_", FULL, 400, nullptr, 0},
        {"handler that throws", RestApi::GET, "/1.0/servers/0/boom", FULL, 200, "throws", 400},
    };
    // Must name each handler of the route table: one left out could run by mistake without any
    // case noticing.
    const char* const handlers[] = {"getThing",  "postThing", "postReport", "deleteThing",
                                    "postBatch", "postOpen",  "putEvent",   "throws"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testplugins::Calls::clear();
        FakeCommand command(c.verb, c.path, sessionOf(c.who));
        EXPECT_EQ(c.dispatched, PluginManager::get_instance()->execute(&command));
        for (const char* handler : handlers) {
            // The null check comes first because comparing a string with a null pointer is
            // undefined. Where a case expects no handler, each count must be 0; otherwise the
            // named one is 1 and the rest 0.
            EXPECT_EQ(c.handler != nullptr && std::string(handler) == c.handler ? 1 : 0,
                      testplugins::Calls::of(handler))
                << handler;
        }
        if (c.dispatched == 200) {
            EXPECT_EQ(c.answered, command.getResponseStatus());
        }
    }
}

TEST_F(Dispatch, HandlerGetsThePathValuesByTheirBracedNames)
{
    FakeCommand command(RestApi::GET, "/1.0/servers/0/things/42", m_full);
    ASSERT_EQ(200, PluginManager::get_instance()->execute(&command));
    // The handler echoes its path values into the answer, keyed with the braces of the route's
    // pattern and kept as strings, so 42 arrives as "42".
    json::Object& answer = command.getResponseBody();
    EXPECT_EQ("getThing", static_cast<std::string>(static_cast<json::String&>(answer["handler"])));
    EXPECT_EQ("42", static_cast<std::string>(static_cast<json::String&>(answer["{thing_id}"])));
    EXPECT_EQ("0", static_cast<std::string>(static_cast<json::String&>(answer["{server_id}"])));
}

TEST_F(Dispatch, InternalClonesSkipAuthenticationButNotTheAccessCheck)
{
    PluginManager* manager = PluginManager::get_instance();
    struct Case {
        const char* name;
        Who who;
        RestApi::RestVerb_ verb;
        const char* path;
        int dispatched;
    };
    // An unknown session, which answers 410 to a client, reads with 200 here since authentication
    // is skipped. The access check still runs and gives a request without a session no right to
    // write: its POST answers 403 unless the route is open to any level, as the batch route is.
    const Case cases[] = {
        {"read-only user's internal DELETE", READ_ONLY, RestApi::DELETE, "/1.0/servers/0/things/1", 403},
        {"read-only user's internal GET", READ_ONLY, RestApi::GET, "/1.0/servers/0/things/1", 200},
        {"unknown session's internal GET, no authentication", UNKNOWN_SESSION, RestApi::GET, "/1.0/servers/0/things/1",
         200},
        {"clone without a cookie writes", NO_COOKIE, RestApi::POST, "/1.0/servers/0/things/1", 403},
        {"clone without a cookie reads", NO_COOKIE, RestApi::GET, "/1.0/servers/0/things/1", 200},
        {"clone without a cookie writes on an exempted path", NO_COOKIE, RestApi::POST, "/1.0/servers/0/things/1/batch",
         200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Lends the clone only its session; the verb and path that are judged are those of the
        // route below.
        FakeCommand client(RestApi::GET, "/1.0/servers/0/things/1", sessionOf(c.who));
        const RestApi route(c.verb, c.path, true);
        http::HTTPCommand* clone = client.clone(&route);
        EXPECT_EQ(c.dispatched, manager->execute(clone));
        // The clone belongs to whoever asked for it; execute does not delete it.
        delete clone;
    }
}

TEST_F(Dispatch, InProcessRoutesServeOnlyTheServersOwnRequests)
{
    PluginManager* manager = PluginManager::get_instance();
    const RestApi route(RestApi::PUT, "/1.0/thing_", true);

    // A client's sub-request for the route (as a batch would forward it)
    // keeps the client origin and is refused.
    FakeCommand client(RestApi::POST, "/1.0/servers/0/things/1/batch", m_full);
    http::HTTPCommand* smuggled = client.clone(&route);
    EXPECT_EQ(400, manager->execute(smuggled));
    EXPECT_EQ(0, testplugins::Calls::of("putEvent"));
    delete smuggled;

    // The same route asked for by a handler is the server's own request.
    struct Caller : plugins::BasePlugin {
        using plugins::BasePlugin::BasePlugin;
    };
    // The result of find is used unchecked, so the client's path must be one of the registered
    // routes. The proxy is needed only to construct the caller.
    const plugins::BasePluginProxy* proxy = manager->getApiList().find(*client.getRestApi())->second->getProxy();
    Caller caller(&client, proxy);
    json::Object response;
    EXPECT_EQ(200, caller.executePlugin(&route, json::Object(), response));
    // One call in all: the refused clone above never reached the handler.
    EXPECT_EQ(1, testplugins::Calls::of("putEvent"));
}

TEST_F(Dispatch, InternalRequestsAnswerTheRefusalOrTheHandlersStatus)
{
    PluginManager* manager = PluginManager::get_instance();
    FakeCommand client(RestApi::GET, "/1.0/servers/0/things/1", m_readOnly);
    const plugins::BasePluginProxy* proxy = manager->getApiList().find(*client.getRestApi())->second->getProxy();
    struct Caller : plugins::BasePlugin {
        using plugins::BasePlugin::BasePlugin;
    } caller(&client, proxy);

    const RestApi deleteThing(RestApi::DELETE, "/1.0/servers/0/things/1", true);
    const RestApi nowhere(RestApi::GET, "/1.0/servers/0/nowhere", true);
    const RestApi boom(RestApi::GET, "/1.0/servers/0/boom", true);
    const RestApi thing(RestApi::GET, "/1.0/servers/0/things/9", true);
    EXPECT_EQ(403, caller.executePlugin(&deleteThing));
    EXPECT_EQ(405, caller.executePlugin(&nowhere));
    // Unlike execute, which answers 200 for a handler that throws, executePlugin hands back the
    // handler's own status, here 400.
    EXPECT_EQ(400, caller.executePlugin(&boom));

    json::Object response;
    http::HTTPCommand* kept = nullptr;
    // This overload also hands out the command that carried the request, so that its status can be
    // read afterwards; the caller has to delete it.
    EXPECT_EQ(200, caller.executePlugin(&thing, response, kept));
    ASSERT_NE(nullptr, kept);
    EXPECT_EQ("9", static_cast<std::string>(static_cast<json::String&>(response["{thing_id}"])));
    EXPECT_EQ(200, kept->getResponseStatus());
    delete kept;
}

TEST_F(Dispatch, EveryServedCallIsCountedOnItsRoute)
{
    PluginManager* manager = PluginManager::get_instance();
    // Never executed; it only supplies the key that finds the route's statistics.
    FakeCommand probe(RestApi::GET, "/1.0/servers/0/things/1", m_full);
    const plugins::RestApiStatistics* statistics = manager->getApiList().find(*probe.getRestApi())->second;
    // The counter lives as long as the registration, and other tests call the same route, so only
    // the difference is checked.
    const std::uint64_t before = statistics->getCallCount();
    for (int i = 0; i < 3; ++i) {
        // The values 0, 1 and 2 give three paths but one route, so all three calls land on the
        // same counter.
        FakeCommand command(RestApi::GET, "/1.0/servers/0/things/" + std::to_string(i), m_full);
        manager->execute(&command);
    }
    // Carries no cookie, so it is refused before its handler, and the count stays at three more
    // than before.
    FakeCommand refused(RestApi::GET, "/1.0/servers/0/things/1");
    manager->execute(&refused);
    EXPECT_EQ(before + 3, statistics->getCallCount());
}

TEST(RouteRows, CannotBeWrittenWithoutAHandler)
{
    typedef plugins::Route<testplugins::CountingPlugin> Row;
    // The second pair of parentheses keeps the macro from splitting the template arguments at
    // their commas.
    EXPECT_FALSE((std::is_constructible<Row, RestApi::RestVerb_, const char*, plugins::RouteFacts, std::nullptr_t,
                                        const char*>::value));
    // The same argument types but for a real member function: this shows that the row above fails
    // because of its handler and nothing else.
    EXPECT_TRUE((std::is_constructible<Row, RestApi::RestVerb_, const char*, plugins::RouteFacts,
                                       decltype(&testplugins::CountingPlugin::count), const char*>::value));
}

// A fault that comes while the faulting thread writes the log (or holds
// the allocator) ends the process with its signal: the handler waits for
// no lock, where waiting would keep the process alive for good.
TEST(CrashHandler, EndsTheProcessWithItsSignalWhileTheLogIsBeingWritten)
{
    const childtest::Result child = childtest::runChild("CrashChild.DISABLED_FaultWhileTheLogIsWritten", {}, {}, 20);
    // A handler that waited for the log's lock would hang, and the child would be stopped by the
    // limit of 20 instead of by its signal.
    EXPECT_FALSE(child.timedOut) << child.output;
    // A process ended by a signal has no exit code of its own, which shows here as -1.
    EXPECT_EQ(-1, child.exitCode) << child.output;
    EXPECT_NE(std::string::npos, child.log.find("a line before the fault")) << child.log;
}

// The DISABLED_ prefix makes GoogleTest leave this out of ordinary runs; the test above starts it
// by name in a child process, which it is meant to bring down.
TEST(CrashChild, DISABLED_FaultWhileTheLogIsWritten)
{
    CHILD_SKIP_IN_PARENT();
    // Logged before the lock is taken, so that the parent can find the line and know the child got
    // this far.
    utils::formatted_log_t(ERROR, "a line before the fault");
    std::lock_guard<std::mutex> writing(utils::systemLogLock());
    // Called directly, not through a raised signal, so the fault surely falls on the thread that
    // holds the lock. The mutex is not recursive, so a handler that locked it again could not go
    // on.
    plugins::BasePlugin::handler(SIGSEGV);
}

}  // namespace
