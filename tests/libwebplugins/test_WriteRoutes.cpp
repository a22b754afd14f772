// The table of write routes against the routes the server registers: a
// child process loads every plugin library from its plugin folder as the
// server does (libwebplugins' own routes are registered as it loads), and
// every registered route of a writing verb must stand in the table, every
// row of the table must be registered, and no route stands in it twice.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include <boost/filesystem.hpp>

#include "ChildProcess.h"
#include "libwebplugins/framework/PluginManager.h"
#include "libwebplugins/framework/RestApiStatistics.h"
#include "libwebplugins/kit/WriteRoutes.h"

namespace {

using http::RestApi;
using plugins::writeroutes::WRITE_ROUTES;
using plugins::writeroutes::WriteRoute;

// The server's plugin libraries, by the names they are loaded under.
std::map<std::string, std::string> serverPlugins()
{
    std::map<std::string, std::string> libraries;
    std::stringstream paths(ZALTRA_SERVER_PLUGINS);
    std::string path;
    while (std::getline(paths, path, ','))
        if (!path.empty()) libraries[boost::filesystem::path(path).filename().string()] = path;
    return libraries;
}

std::string named(RestApi::RestVerb_ verb, const std::string& path)
{
    return RestApi(verb, path, false).get_verb_str() + " " + path;
}

TEST(WriteRoutes, EveryRouteThatWritesStandsInTheTableAndEveryRowIsRegistered)
{
    const std::map<std::string, std::string> libraries = serverPlugins();
    // Each of them registers routes of its own: the event and alert
    // library, the command layer, the warm-up and the discovery.
    ASSERT_EQ(libraries.size(), 4u) << ZALTRA_SERVER_PLUGINS;
    const childtest::Result child =
        childtest::runChild("WriteRoutesChild.DISABLED_ComparesTheRegisteredRoutesWithTheTable", {}, libraries, 120);
    ASSERT_FALSE(child.timedOut);
    EXPECT_EQ(0, child.exitCode) << child.output;
    EXPECT_NE(std::string::npos, child.output.find("[  PASSED  ] 1 test")) << child.output;
}

TEST(WriteRoutesChild, DISABLED_ComparesTheRegisteredRoutesWithTheTable)
{
    CHILD_SKIP_IN_PARENT();
    launcher::PluginManager* manager = launcher::PluginManager::get_instance();
    manager->loadPlugins();

    std::set<std::pair<RestApi::RestVerb_, std::string>> registered;
    std::size_t reads = 0;
    for (const auto& entry : manager->getApiList()) {
        const RestApi& route = entry.first;
        if (route.get_verb() == RestApi::GET) {
            ++reads;
            continue;
        }
        registered.emplace(route.get_verb(), route.get_uri());
        EXPECT_NE(nullptr, plugins::writeroutes::find(route.get_verb(), route.get_uri().c_str()))
            << named(route.get_verb(), route.get_uri()) << " (" << entry.second->getProxy()->getPluginName()
            << ") writes, but the write-route table does not name it";
    }
    EXPECT_GT(reads, 0u);

    std::set<std::pair<RestApi::RestVerb_, std::string>> rows;
    for (const WriteRoute& row : WRITE_ROUTES) {
        EXPECT_TRUE(row.verb == RestApi::POST || row.verb == RestApi::PUT || row.verb == RestApi::DELETE)
            << named(row.verb, row.path);
        EXPECT_TRUE(rows.emplace(row.verb, row.path).second) << named(row.verb, row.path) << " stands twice";
        EXPECT_EQ(1u, registered.count({row.verb, row.path}))
            << named(row.verb, row.path) << " stands in the table, but no plugin registers it";
    }
    manager->unloadPlugins();
}

// The rows whose requests wait for their controller's turn: every write
// that takes a drive or builds in a group's free space, and no other.
TEST(WriteRoutes, TheWritesThatTakeADriveOrAddToTheConfigurationAreJudgedInTheirControllersOrder)
{
    const std::string S = "/1.0/servers/{server_id}/controllers/";
    const std::string PD8 = S + "gen8/{controller_id}/physicalDevices/{physical_device_id}/operations/";
    const std::string PD7 = S + "gen7/{controller_id}/physicalDevices/{physical_device_id}/operations/";
    const struct {
        RestApi::RestVerb_ verb;
        std::string path;
        bool ordered;
    } cases[] = {
        {RestApi::POST, S + "gen7/{controller_id}/virtualdrives", true},
        {RestApi::POST, S + "gen8/{controller_id}/virtualdrives", true},
        {RestApi::POST, "/1.0/controller/gen7/{controller_id}/virtualdrives", true},
        {RestApi::POST, S + "gen7/{controller_id}/drivegroups", true},
        {RestApi::POST, PD7 + "SPARE", true},
        {RestApi::POST, PD8 + "SPARE", true},
        {RestApi::PUT, "/1.0/controller/gen7/{controller_id}/physicaldevice/{physical_device_id}", true},
        {RestApi::POST, S + "gen7/{controller_id}/foreignconfiguration", true},
        {RestApi::POST, S + "gen8/{controller_id}/foreignconfiguration", true},
        {RestApi::POST, S + "gen8/{controller_id}/physicalfunctions/{physicalfunctions_id}/operations/DEVICE-MAP", true},
        {RestApi::POST, PD8 + "COPYBACK", true},
        {RestApi::POST, PD7 + "REPLACE-MISSING", true},
        {RestApi::POST, S + "gen7/{controller_id}/virtualdrives/{virtualdrive_id}/operations/EXPANSION", true},
        {RestApi::POST, S + "gen8/{controller_id}/virtualdrives/{virtualdrive_id}/operations/EXPANSION", true},
        {RestApi::POST, S + "gen7/{controller_id}/drivegroups/{drivegroup_id}/operations/MIGRATION", true},
        {RestApi::POST, S + "gen8/{controller_id}/operations/BEHAVIOR", true},
        {RestApi::POST, S + "gen8/{controller_id}/operations/AUTO-ASSIGN", true},
        // Writes that take no drive and build nothing pass by.
        {RestApi::POST, PD8 + "LOCATE", false},
        {RestApi::POST, PD7 + "ERASE", false},
        {RestApi::PUT, S + "gen8/{controller_id}/virtualdrives/{virtualdrive_id}", false},
        {RestApi::POST, S + "gen7/{controller_id}/virtualdrives/{virtualdrive_id}/operations/DELETE", false},
        {RestApi::DELETE, S + "gen8/{controller_id}/configuration", false},
        {RestApi::POST, "/1.0/servers/{server_id}/batch", false},
    };
    for (const auto& c : cases) {
        const WriteRoute* row = plugins::writeroutes::find(c.verb, c.path.c_str());
        ASSERT_NE(nullptr, row) << named(c.verb, c.path);
        EXPECT_EQ(c.ordered, plugins::writeroutes::ordered(*row)) << named(c.verb, c.path);
    }
}

}  // namespace
