/*
 * Checks who gets a route when several plugins offer it, and how proxies share their route lists.
 * Creating a PluginRegistration offers a proxy class to the singleton PluginManager; the order in
 * which the registrations are declared is therefore the scenario itself. The first plugin keeps a
 * route unless a later one has a higher version, and a plugin that needs a newer manager is turned
 * away. Conflicts are provoked in a child process, where the resulting table is queried directly,
 * and the parent then looks for the matching messages in the log.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ChildProcess.h"
#include "FakeCommand.h"
#include "TestPlugins.h"
#include "libwebplugins/framework/PluginManager.h"
#include "libwebplugins/framework/PluginRegistration.h"
#include "libwebplugins/framework/RestApiStatistics.h"

using namespace plugins::routes;

namespace plugins {

// The plugin that others compete with. Its table has two fixed paths, a braced one that also fits
// them, and a POST on a path that GET uses too, so verb and path both have to take part in the
// lookup. The last text of each row is what handlerFor returns when that route answers.
class FourRoutePluginProxy : public testplugins::CountingProxy<FourRoutePluginProxy> {
public:
    using CountingProxy::CountingProxy;
    static const std::vector<testplugins::Route>& routes()
    {
        using http::RestApi;
        static const std::vector<testplugins::Route> table = {
            {RestApi::GET, "/1.0/four/a", NO_SESSION, "first"},
            {RestApi::GET, "/1.0/four/b", NO_SESSION, "second"},
            {RestApi::GET, "/1.0/four/{item}", NO_SESSION, "third"},
            {RestApi::POST, "/1.0/four/a", NO_SESSION, "fourth"},
        };
        return table;
    }
};

// Offers a route of FourRoutePlugin under another name and the same version.
class RivalPluginProxy : public testplugins::CountingProxy<RivalPluginProxy> {
public:
    using CountingProxy::CountingProxy;
    // The first path differs from FourRoutePlugin's only in upper case and still collides with it.
    // The second is free, which shows that refusal works route by route and does not discard the
    // whole plugin.
    static const std::vector<testplugins::Route>& routes()
    {
        static const std::vector<testplugins::Route> table = {
            {http::RestApi::GET, "/1.0/FOUR/A", NO_SESSION, "rival"},
            {http::RestApi::GET, "/1.0/rival/own", NO_SESSION, "rivalOwn"},
        };
        return table;
    }
};

// Offers FourRoutePlugin's braced route under another braced name, with a
// higher version.
class NewerPluginProxy : public testplugins::CountingProxy<NewerPluginProxy> {
public:
    using CountingProxy::CountingProxy;
    // Higher than FourRoutePlugin's 1.00.00, and that is what turns a refusal into a takeover.
    std::string getPluginVersion() const override { return "1.00.01"; }
    static const std::vector<testplugins::Route>& routes()
    {
        static const std::vector<testplugins::Route> table = {
            {http::RestApi::GET, "/1.0/four/{other}", NO_SESSION, "newer"}};
        return table;
    }
};

class TooNewPluginProxy : public testplugins::CountingProxy<TooNewPluginProxy> {
public:
    using CountingProxy::CountingProxy;
    // One step above the manager's own version 1.00.00, so this plugin is refused even though
    // nobody else offers its route.
    std::string getRequiredPluginManagerVersion() const override { return "1.00.01"; }
    static const std::vector<testplugins::Route>& routes()
    {
        static const std::vector<testplugins::Route> table = {
            {http::RestApi::GET, "/1.0/toonew", NO_SESSION, "tooNew"}};
        return table;
    }
};

class OlderManagerPluginProxy : public testplugins::CountingProxy<OlderManagerPluginProxy> {
public:
    using CountingProxy::CountingProxy;
    // Equal to the manager's version, the boundary at which a plugin is still accepted.
    std::string getRequiredPluginManagerVersion() const override { return "1.00.00"; }
    static const std::vector<testplugins::Route>& routes()
    {
        static const std::vector<testplugins::Route> table = {
            {http::RestApi::GET, "/1.0/oldermanager", NO_SESSION, "olderManager"}};
        return table;
    }
};

}  // namespace plugins

namespace {

using http::RestApi;
using launcher::PluginManager;

// Sends a real request and names the handler that answered. A status other than 200 gives
// "refused", and a 200 without a "handler" entry gives "none", so the two failures can be told
// apart in a test's output.
std::string handlerFor(RestApi::RestVerb_ verb, const std::string& path)
{
    FakeCommand command(verb, path);
    if (PluginManager::get_instance()->execute(&command) != 200) return "refused";
    json::Object& answer = command.getResponseBody();
    if (!answer.Has("handler")) return "none";
    return static_cast<json::String&>(answer["handler"]);
}

// Looks a route up without executing it. The path is the one in the plugin's table, braces
// included, and a route nobody holds gives nullptr. The proxy stays the registry's; the pointer is
// for comparison.
const plugins::BasePluginProxy* proxyOf(RestApi::RestVerb_ verb, const std::string& path)
{
    const PluginManager::RouteRegistry& routes = PluginManager::get_instance()->getApiList();
    auto found = routes.routes().find(RestApi(verb, path, false));
    return found == routes.routes().end() ? nullptr : found->second->getProxy();
}

// The name is derived from the class, so renaming a proxy class changes its plugin name. The
// second proxy lives in another namespace, to show that the removal is not tied to "plugins".
TEST(PluginName, IsTheProxyClassWithoutNamespaceAndProxy)
{
    const plugins::FourRoutePluginProxy proxy(nullptr);
    EXPECT_EQ("FourRoutePlugin", proxy.getPluginName());
    const testplugins::CheckAuthenticationProxy outside(nullptr);
    EXPECT_EQ("CheckAuthentication", outside.getPluginName());
}

// Two proxies of one class use a single route list. A subclass that adds a route must get a list
// of its own, or the extra route would appear in every other proxy as well.
TEST(PluginRoutes, AProxyAddingARouteOfItsOwnLeavesTheSharedListAsItWas)
{
    const plugins::AuthenticationPluginProxy first(nullptr);
    const testplugins::CheckAuthenticationProxy extended(nullptr);
    // Made after the extending proxy, so it would show any change that proxy had made to the
    // shared list.
    const plugins::AuthenticationPluginProxy second(nullptr);
    const std::size_t rows = first.getRestApis().size();
    ASSERT_GT(rows, 0u);
    // Compares addresses, not contents: both proxies must return the very same list.
    EXPECT_EQ(&first.getRestApis(), &second.getRestApis());
    // Stops the test on a wrong length, because back() and the indexed loop below rely on it.
    ASSERT_EQ(rows + 1, extended.getRestApis().size());
    EXPECT_EQ(rows, second.getRestApis().size());
    EXPECT_EQ("/1.0/test-authentication-probe", extended.getRestApis().back().get_uri());
    for (std::size_t i = 0; i < rows; ++i) {
        EXPECT_EQ(first.getRestApis()[i], extended.getRestApis()[i]) << i;
        // Inherited routes keep their row numbers, so the added one has to go at the end. With n
        // shared rows they stay 0 to n-1 and the new route is row n.
        EXPECT_EQ(extended.getRouteRow(first.getRestApis()[i]), first.getRouteRow(first.getRestApis()[i])) << i;
    }
    // A proxy of the base class does not know the added route and answers NO_ROW rather than some
    // valid row.
    EXPECT_EQ(plugins::BasePluginProxy::NO_ROW, first.getRouteRow(extended.getRestApis().back()));
    EXPECT_EQ(rows, extended.getRouteRow(extended.getRestApis().back()));
}

// Checks the messages that the child's registrations leave behind. Each is expected exactly once,
// so a conflict that is reported twice fails as well as one that goes unreported.
TEST(PluginRegistration, FirstPluginKeepsARouteAndRefusalsAreLogged)
{
    const childtest::Result child =
        childtest::runChild("PluginRegistrationChild.DISABLED_RegistersEachRouteWithAProxyOfItsOwn", {});
    ASSERT_FALSE(child.timedOut);
    EXPECT_EQ(0, child.exitCode) << child.output;
    EXPECT_NE(std::string::npos, child.output.find("[  PASSED  ] 1 test")) << child.output;

    const std::string& log = child.log;
    // The second copy of the plugin repeats all four routes, so four lines are expected, one per
    // route.
    for (const char* route : {"GET /1.0/four/a", "GET /1.0/four/b", "GET /1.0/four/{item}", "POST /1.0/four/a"})
        EXPECT_EQ(1u, childtest::count(log, std::string("Installation problem: two copies of plugin "
                                                        "FourRoutePlugin-1.00.00 exists which "
                                                        "support REST API ") +
                                                route))
            << route;
    // The message shows the route as the later plugin spells it, here in upper case, and names
    // that plugin as the ignored one.
    EXPECT_EQ(1u, childtest::count(log,
                                   "Installation problem: plugin FourRoutePlugin-1.00.00 and "
                                   "RivalPlugin-1.00.00 both support REST API GET /1.0/FOUR/A; "
                                   "ignoring plugin RivalPlugin-1.00.00"));
    // Here the roles are reversed: the newer plugin wins and the one registered first is ignored
    // for this route.
    EXPECT_EQ(1u, childtest::count(log,
                                   "plugin NewerPlugin-1.00.01 is newer than "
                                   "FourRoutePlugin-1.00.00 which supports REST API GET "
                                   "/1.0/four/{other}; ignoring plugin FourRoutePlugin-1.00.00"));
    EXPECT_EQ(1u, childtest::count(log,
                                   "plugin TooNewPlugin-1.00.00 could not be loaded since it "
                                   "requires plugin manager version 1.00.01. currect plugin "
                                   "manager is with version 1.00.00"));
}

// Registers the plugins one after another and checks the table after each step. The manager is not
// started, since registration alone fills the routes.
TEST(PluginRegistrationChild, DISABLED_RegistersEachRouteWithAProxyOfItsOwn)
{
    CHILD_SKIP_IN_PARENT();
    plugins::PluginRegistration<plugins::FourRoutePluginProxy> four;
    std::set<const plugins::BasePluginProxy*> proxies;
    for (const auto& route : plugins::FourRoutePluginProxy::routes()) proxies.insert(proxyOf(route.verb, route.path));
    EXPECT_EQ(4u, proxies.size());
    // A missing route would put nullptr into the set, where it counts as an element. Without this
    // check, three proxies and one gap would also make four.
    EXPECT_EQ(0u, proxies.count(nullptr));
    // Each route's proxy is its own object, its route list the table's one.
    std::set<const std::vector<RestApi>*> lists;
    for (const plugins::BasePluginProxy* proxy : proxies)
        if (proxy != nullptr) lists.insert(&proxy->getRestApis());
    EXPECT_EQ(1u, lists.size());
    // "anything" matches no fixed path and falls to the braced route, while "a" fits both kinds
    // and goes to the fixed one.
    EXPECT_EQ("third", handlerFor(RestApi::GET, "/1.0/four/anything"));
    EXPECT_EQ("first", handlerFor(RestApi::GET, "/1.0/four/a"));

    // A second copy of the plugin and a rival: every offered route that is
    // served already stays with the first plugin.
    plugins::PluginRegistration<plugins::FourRoutePluginProxy> copy;
    plugins::PluginRegistration<plugins::RivalPluginProxy> rival;
    std::set<const plugins::BasePluginProxy*> after;
    for (const auto& route : plugins::FourRoutePluginProxy::routes()) after.insert(proxyOf(route.verb, route.path));
    // Equal sets of pointers mean that the original proxy objects are still in place, not merely
    // proxies of the same class.
    EXPECT_EQ(proxies, after);
    EXPECT_EQ("first", handlerFor(RestApi::GET, "/1.0/four/a"));
    EXPECT_EQ("rivalOwn", handlerFor(RestApi::GET, "/1.0/rival/own"));

    // A higher version takes the route over.
    plugins::PluginRegistration<plugins::NewerPluginProxy> newer;
    // "{item}" and "{other}" count as the same route, so the newer plugin takes it over. The fixed
    // path "a" was not offered by it and stays with the first plugin.
    EXPECT_EQ("newer", handlerFor(RestApi::GET, "/1.0/four/anything"));
    EXPECT_EQ("first", handlerFor(RestApi::GET, "/1.0/four/a"));

    plugins::PluginRegistration<plugins::TooNewPluginProxy> tooNew;
    plugins::PluginRegistration<plugins::OlderManagerPluginProxy> older;
    EXPECT_EQ(nullptr, proxyOf(RestApi::GET, "/1.0/toonew"));
    EXPECT_EQ("olderManager", handlerFor(RestApi::GET, "/1.0/oldermanager"));
}

}  // namespace
