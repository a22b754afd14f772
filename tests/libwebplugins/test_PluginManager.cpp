/*
 * Exercises the plugin framework's whole life, from start-up through dispatch to shutdown, in
 * child processes, because PluginManager and SessionManager are singletons whose state would
 * otherwise carry over from test to test. The tests come in pairs: a parent test starts a child
 * with chosen settings and files, then judges its exit code, output and captured log, while the
 * matching PluginManagerChild test registers the proxies and drives the manager. The log lines
 * written by the proxies here are the evidence for start and stop order, so their wording has to
 * agree with the strings the parents search for. Matrix helpers cut the printed call statistics
 * back into rows and cells.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "FakeCommand.h"
#include "TestPlugins.h"
#include "libsysbase/Logger.h"
#include "libwebplugins/core/EventHandlerPlugin.h"
#include "libwebplugins/framework/PluginManager.h"
#include "libwebplugins/framework/RestApiStatistics.h"
#include "libwebplugins/framework/PluginRegistration.h"
#include "libwebplugins/framework/SessionManager.h"

using namespace plugins::routes;

namespace plugins {

// A proxy of libwebplugins' own kind (load order 600): never started, shut
// down first.
class OwnPluginProxy : public testplugins::CountingProxy<OwnPluginProxy> {
public:
    using CountingProxy::CountingProxy;
    // The table is a function-local static, so it is built on the first call and the returned
    // reference stays valid until the process ends.
    static const std::vector<testplugins::Route>& routes()
    {
        static const std::vector<testplugins::Route> table = {{http::RestApi::GET, "/1.0/own", NO_SESSION, "own"}};
        return table;
    }
    // The parent test finds this exact text in the child's log and uses its position as the time
    // of the shutdown.
    void shutdown() override { utils::formatted_log_t(INFO, "OwnPlugin:shutdown - stopped"); }
};

// The monitor's load order without the monitor's library: no library has
// its id, so it is never started, yet it is shut down in its turn.
class MonitorLikePluginProxy : public testplugins::CountingProxy<MonitorLikePluginProxy> {
public:
    using CountingProxy::CountingProxy;
    static const std::vector<testplugins::Route>& routes()
    {
        static const std::vector<testplugins::Route> table = {
            {http::RestApi::GET, "/1.0/monitorlike", NO_SESSION, "monitorLike"}};
        return table;
    }
    // Puts this proxy between OwnPlugin and PingPlugin in the shutdown sequence that the parent
    // test checks.
    PluginLoadOrder_ getPluginLoadOrder() const override { return MONITOR_LOAD_ORDER; }
    // The line is written so that its absence can be checked: the parent expects it zero times.
    void startup(launcher::Preferences*, const launcher::PluginManager*) override
    {
        utils::formatted_log_t(INFO, "MonitorLikePlugin:startup - started");
    }
    void shutdown() override { utils::formatted_log_t(INFO, "MonitorLikePlugin:shutdown - stopped"); }
};

}  // namespace plugins

namespace {

using http::RestApi;
using launcher::PluginManager;
using launcher::SessionManager;

// Offers the child four files: one plugin library under two names, a text file whose name starts
// like a library the manager looks for, and one whose name does not. The name decides what is
// tried: the readme is loaded and fails, while notes.txt is never attempted.
TEST(PluginManager, LoadsPluginLibrariesByPrefixAndShutsProxiesDownByDescendingOrder)
{
    const childtest::Result child =
        childtest::runChild("PluginManagerChild.DISABLED_StartsAndShutsDownThePluginFramework", {},
                            {{"libprewarm_testplugin.so", ZALTRA_TEST_PLUGIN},
                             {"libprewarm_testplugin_copy.so", ZALTRA_TEST_PLUGIN},
                             {"libctlstore_readme.txt", ""},
                             {"notes.txt", ""}});
    ASSERT_FALSE(child.timedOut);
    EXPECT_EQ(0, child.exitCode) << child.output;
    // An exit code of 0 is not enough, since gtest also returns 0 when the filter selects no test.
    // The summary line proves that the child test really ran.
    EXPECT_NE(std::string::npos, child.output.find("[  PASSED  ] 1 test")) << child.output;

    const std::string& log = child.log;
    EXPECT_EQ(std::string::npos, log.find("Plugin going to load from loadPlugin is:notes.txt"));
    EXPECT_NE(std::string::npos, log.find("Library load failed for plugin : 'libctlstore_readme.txt'"));
    // The second copy offers a route that the first already serves with the same version, so it is
    // refused and one line is logged for that route.
    EXPECT_EQ(1u, childtest::count(log,
                                   "Installation problem: two copies of plugin "
                                   "PingPlugin-1.00.00 exists which support REST API GET "
                                   "/1.0/testplugin/ping"));

    // Two copies of the library were loaded, yet the plugin is started once, because the refused
    // copy contributes no proxy.
    EXPECT_EQ(1u, childtest::count(log, "PingPlugin:startup - started"));
    EXPECT_EQ(0u, childtest::count(log, "MonitorLikePlugin:startup - started"));
    const std::size_t own = childtest::at(log, "OwnPlugin:shutdown - stopped");
    const std::size_t monitor = childtest::at(log, "MonitorLikePlugin:shutdown - stopped");
    const std::size_t ping = childtest::at(log, "PingPlugin:shutdown - stopped");
    // These must be assertions that stop the test. npos is the largest value of its type, so a
    // missing monitor or ping line would otherwise satisfy the "less than" checks below.
    ASSERT_NE(std::string::npos, own);
    ASSERT_NE(std::string::npos, monitor);
    ASSERT_NE(std::string::npos, ping);
    // The log is written in time order, so a smaller position means an earlier shutdown. The
    // expected sequence is own, monitor, ping.
    EXPECT_LT(own, monitor);
    EXPECT_LT(monitor, ping);
    // Guards against a proxy being shut down twice, which the position checks would not notice.
    for (const char* line : {"OwnPlugin:shutdown", "MonitorLikePlugin:shutdown", "PingPlugin:shutdown"})
        EXPECT_EQ(1u, childtest::count(log, line)) << line;

    // The matrix, at start-up and at shutdown.
    EXPECT_EQ(2u, childtest::count(log, "*AVG = Average time taken in microseconds"));
    EXPECT_EQ(2u, childtest::count(log, "**COUNT = Number of times the API is being invoked"));
}

// The child's half: registers two proxies, starts the manager, sends a request to the loaded
// library, inspects the monitor's session and shuts everything down. The DISABLED_ prefix keeps
// gtest from running it in an ordinary run.
TEST(PluginManagerChild, DISABLED_StartsAndShutsDownThePluginFramework)
{
    CHILD_SKIP_IN_PARENT();
    // Both registrations are made before startup(), so that their routes are already known when it
    // runs and prints the matrix. Being static, they outlive the test body and are not destroyed
    // while the manager is still in use.
    static plugins::PluginRegistration<plugins::OwnPluginProxy> own;
    static plugins::PluginRegistration<plugins::MonitorLikePluginProxy> monitorLike;
    PluginManager* manager = PluginManager::get_instance();
    SessionManager* sessions = SessionManager::get_instance();

    manager->startup();
    // Libraries are looked up by id: the test plugin answers for 200, and nothing was loaded for
    // 500.
    EXPECT_NE(nullptr, manager->getLibPtr(200));
    EXPECT_EQ(nullptr, manager->getLibPtr(500));
    EXPECT_EQ(nullptr, manager->getGatewayManagerInstance());

    // The route belongs to the loaded library, so a "pong" shows that the request went through the
    // manager into code that was not linked into this test.
    FakeCommand ping(RestApi::GET, "/1.0/testplugin/ping");
    ASSERT_EQ(200, manager->execute(&ping));
    EXPECT_EQ(200, ping.getResponseStatus());
    EXPECT_TRUE(ping.getResponseBody().Has("pong"));

    // Copied before shutdown, so that the same id can be looked up again afterwards to show that
    // its session has gone.
    const http::SessionID monitor = manager->getSpecialSessionID();
    EXPECT_EQ("monitor", sessions->getUserId(monitor));
    EXPECT_EQ(0, static_cast<int>(sessions->getAccessLevel(monitor)));
    // The command comes with the monitor's session cookie already attached. The caller owns it and
    // has to delete it.
    http::HTTPCommand* dummy = manager->getDummyHTTPCommand();
    ASSERT_NE(nullptr, dummy->getSessionCookie());
    EXPECT_EQ(monitor, dummy->getSessionCookie()->getSessionId());
    EXPECT_FALSE(dummy->isCloned());
    delete dummy;

    // Each plugin is represented by the proxy of its smallest route.
    EXPECT_EQ(1u, manager->getProxyMap().count("PingPlugin"));
    EXPECT_EQ(1u, manager->getProxyMap().count("OwnPlugin"));

    manager->shutdown();
    // Shutdown undoes each part of the start: no routes are left, the library is no longer found,
    // and the monitor's id has no user. An empty user name is the answer for an id without a
    // session.
    EXPECT_TRUE(manager->getApiList().empty());
    EXPECT_EQ(nullptr, manager->getLibPtr(200));
    EXPECT_EQ("", sessions->getUserId(monitor));
}

}  // namespace

namespace {

// The lines of the plugin matrix in a captured log, without the log's own
// prefix.
std::vector<std::string> matrixLines(const std::string& log)
{
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        // The first column of a border is eight dashes wide, and this piece is enough to recognise
        // one. Lines without the "Info: " prefix are dropped, and a row's bar counts only if it
        // stands after that prefix.
        const std::size_t border = line.find("+--------+");
        const std::size_t row = line.find("| ");
        const std::size_t info = line.find("Info: ");
        if (info == std::string::npos) continue;
        if (border != std::string::npos)
            lines.push_back(line.substr(border));
        else if (row != std::string::npos && row > info)
            lines.push_back(line.substr(row));
    }
    return lines;
}

// The cells of a matrix row between its bars, blanks kept.
std::vector<std::string> matrixCells(const std::string& row)
{
    std::vector<std::string> cells;
    // Starts behind the leading bar, so no empty first cell arises. For example "|GET |/1.0/own |"
    // gives "GET " and "/1.0/own "; text after the last bar is left out.
    std::size_t from = 1;
    for (std::size_t bar = row.find('|', from); bar != std::string::npos; from = bar + 1, bar = row.find('|', from))
        cells.push_back(row.substr(from, bar - from));
    return cells;
}

// Removes blanks at both ends, but not tabs. In "  ab " the first non-blank is at 2 and the last
// at 3, so two characters are copied from 2.
std::string trimmed(const std::string& text)
{
    const std::size_t first = text.find_first_not_of(' ');
    // An all-blank cell has to leave here, because substr throws when its start lies beyond the
    // end of the text.
    if (first == std::string::npos) return std::string();
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Reads the printed matrix back as text and derives the expected column widths from its own
// contents, so the test holds whatever routes the server itself registers.
TEST(PluginMatrix, EveryLineHasTheWidthOfTheLongestPathAndName)
{
    const childtest::Result child = childtest::runChild("PluginManagerChild.DISABLED_CountsCallsIntoTheMatrix", {});
    ASSERT_FALSE(child.timedOut);
    EXPECT_EQ(0, child.exitCode) << child.output;
    EXPECT_NE(std::string::npos, child.output.find("[  PASSED  ] 1 test")) << child.output;

    // The server's own routes are in the matrix too, so the widths come
    // from the longest path and name of all rows: each cell is one blank
    // wider than its longest text, and every line has the same width.
    const std::vector<std::string> lines = matrixLines(child.log);
    ASSERT_FALSE(lines.empty());
    // Starting values of the two maxima; a row can raise them but not lower them.
    std::size_t longestPath = 3;
    std::size_t longestName = 12;
    std::size_t pathCell = 0;
    std::size_t nameCell = 0;
    // The checks of the own row sit inside a condition, so they would be skipped silently if the
    // row were missing. This flag makes that a failure.
    bool ownRow = false;
    for (const std::string& line : lines) EXPECT_EQ(lines.front().size(), line.size()) << line;
    std::istringstream log(child.log);
    for (std::string line; std::getline(log, line);) {
        const std::size_t info = line.find("Info: |");
        if (info == std::string::npos) continue;
        // "Info: " is six characters long, so the row begins exactly at its leading bar, as
        // matrixCells requires.
        const std::string row = line.substr(info + 6);
        EXPECT_EQ(lines.front().size(), row.size()) << row;
        const std::vector<std::string> cells = matrixCells(row);
        // Stops the test on a malformed row, since the cells are indexed up to 5 below.
        ASSERT_EQ(7u, cells.size()) << row;
        // The heading row has no path or plugin name and must not influence the longest lengths.
        if (trimmed(cells[0]) == "HTTP") continue;
        longestPath = std::max(longestPath, trimmed(cells[1]).size());
        longestName = std::max(longestName, trimmed(cells[3]).size());
        pathCell = cells[1].size();
        nameCell = cells[3].size();
        // The child calls this route twice, so the count in the sixth cell must read 2 for the row
        // to be accepted.
        if (trimmed(cells[0]) == "GET" && trimmed(cells[1]) == "/1.0/own" && trimmed(cells[5]) == "2") {
            ownRow = true;
            EXPECT_EQ("No", trimmed(cells[2]));
            EXPECT_EQ("OwnPlugin", trimmed(cells[3]));
            EXPECT_EQ("1.00.00", trimmed(cells[4]));
        }
    }
    EXPECT_GE(longestPath, 16u);  // "/1.0/monitorlike"
    EXPECT_GE(longestName, 17u);  // "MonitorLikePlugin"
    EXPECT_EQ(longestPath + 1, pathCell);
    EXPECT_EQ(longestName + 1, nameCell);
    // 58 is everything apart from the longest path and name: eight bars around seven cells, one
    // extra blank in each of the two variable cells, and 48 characters for the other five cells.
    EXPECT_EQ(58u + longestPath + longestName, lines.front().size());
    EXPECT_TRUE(ownRow);
}

// With statistics switched off the legend must be absent from the whole log, at start-up as well
// as at shutdown. The counters themselves are checked inside the child.
TEST(PluginMatrix, StatisticsModeOffCountsNothingAndPrintsNoMatrix)
{
    const childtest::Result child = childtest::runChild("PluginManagerChild.DISABLED_CountsNothingWithoutStatistics",
                                                        {{"statistics_mode", "false"}});
    ASSERT_FALSE(child.timedOut);
    EXPECT_EQ(0, child.exitCode) << child.output;
    EXPECT_NE(std::string::npos, child.output.find("[  PASSED  ] 1 test")) << child.output;
    EXPECT_EQ(std::string::npos, child.log.find("*AVG = Average time taken in microseconds"));
}

// Reads a route's call counter straight from the manager's registry. A route that is not
// registered gives 99, so that a test expecting 0 calls fails instead of passing by accident.
std::uint64_t callsOf(const std::string& path)
{
    const PluginManager::RouteRegistry& routes = PluginManager::get_instance()->getApiList();
    auto found = routes.find(RestApi(RestApi::GET, path, true));
    return found == routes.end() ? 99 : found->second->getCallCount();
}

// Produces the log that the width test reads: two calls to one route and none to the other, so the
// matrix holds both a used and an unused row.
TEST(PluginManagerChild, DISABLED_CountsCallsIntoTheMatrix)
{
    CHILD_SKIP_IN_PARENT();
    static plugins::PluginRegistration<plugins::OwnPluginProxy> own;
    static plugins::PluginRegistration<plugins::MonitorLikePluginProxy> monitorLike;
    PluginManager* manager = PluginManager::get_instance();
    manager->startup();
    for (int i = 0; i < 2; ++i) {
        FakeCommand command(RestApi::GET, "/1.0/own");
        manager->execute(&command);
    }
    EXPECT_EQ(2u, callsOf("/1.0/own"));
    EXPECT_EQ(0u, callsOf("/1.0/monitorlike"));
    // Must come after the counter checks, because shutdown empties the route list and callsOf
    // would then return 99.
    manager->shutdown();
}

// Both calls are answered with 200, which shows that the zero counter below comes from the setting
// and not from requests that failed to arrive.
TEST(PluginManagerChild, DISABLED_CountsNothingWithoutStatistics)
{
    CHILD_SKIP_IN_PARENT();
    static plugins::PluginRegistration<plugins::OwnPluginProxy> own;
    PluginManager* manager = PluginManager::get_instance();
    manager->startup();
    for (int i = 0; i < 2; ++i) {
        FakeCommand command(RestApi::GET, "/1.0/own");
        EXPECT_EQ(200, manager->execute(&command));
    }
    EXPECT_EQ(0u, callsOf("/1.0/own"));
    manager->shutdown();
}

// Bypass mode: "installation_type" 1 with "bypass_authentication".
class BypassWritePluginProxy : public testplugins::CountingProxy<BypassWritePluginProxy> {
public:
    using CountingProxy::CountingProxy;
    // The route demands a session and is a DELETE, so a request without a cookie can succeed on it
    // only if bypass mode lets it through.
    static const std::vector<testplugins::Route>& routes()
    {
        static const std::vector<testplugins::Route> table = {
            {RestApi::DELETE, "/1.0/servers/{server_id}/things/{thing_id}", SESSION, "deleteThing"}};
        return table;
    }
};

// Only the setting is passed here; the sessions, access levels and the write itself are checked in
// the child, where the singletons live.
TEST(BypassMode, NoAuthenticationRunsAndEveryWritePasses)
{
    const childtest::Result child =
        childtest::runChild("PluginManagerChild.DISABLED_BypassMode", {{"bypass_authentication", "true"}});
    ASSERT_FALSE(child.timedOut);
    EXPECT_EQ(0, child.exitCode) << child.output;
    EXPECT_NE(std::string::npos, child.output.find("[  PASSED  ] 1 test")) << child.output;
}

// Follows the sessions of bypass mode from start to shutdown. The session manager is used once
// more after the plugin manager has stopped, so the order of the steps matters.
TEST(PluginManagerChild, DISABLED_BypassMode)
{
    CHILD_SKIP_IN_PARENT();
    static plugins::PluginRegistration<BypassWritePluginProxy> writes;
    PluginManager* manager = PluginManager::get_instance();
    SessionManager* sessions = SessionManager::get_instance();
    manager->startup();

    EXPECT_EQ("monitor", sessions->getUserId(manager->getSpecialSessionID()));
    EXPECT_EQ("bypass", sessions->getUserId(manager->getSpecialSessionID2()));
    // The monitor's session and the bypass session are the hub's clients.
    EXPECT_EQ(2, plugins::EventHandlerPlugin::getClientCount());
    // A default-constructed id belongs to no session created here, yet it gets full access while
    // bypass mode is active.
    EXPECT_EQ(utils::System::FULL_ACCESS, sessions->getAccessLevel(http::SessionID()));

    // No authentication proxy is registered, and no cookie is sent.
    FakeCommand command(RestApi::DELETE, "/1.0/servers/0/things/1");
    EXPECT_EQ(200, manager->execute(&command));
    // Proves that the handler itself ran, once; the status alone would not show who answered.
    EXPECT_EQ(1, testplugins::Calls::of("deleteThing"));

    manager->shutdown();
    EXPECT_EQ("", sessions->getUserId(manager->getSpecialSessionID()));
    EXPECT_EQ("", sessions->getUserId(manager->getSpecialSessionID2()));

    // Without a clean-up thread, shutting the session manager down keeps
    // the sessions.
    const http::SessionID kept(sessions->createSession("kept", utils::System::READ_ONLY));
    sessions->shutdown();
    EXPECT_EQ("kept", sessions->getUserId(kept));
}

}  // namespace
