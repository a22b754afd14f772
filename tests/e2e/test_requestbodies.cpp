// What a client's request text does before any handler reads it, over the
// default simulated topology: a body that is not JSON is refused whole, a
// body of the wrong shape is a client's error on every write route, the
// browsers' cache-buster "_" changes no answer of any read route, and an
// operation's POST without its action, or with one its route does not
// take, is told so before anything is sent. The tables walk the routes the
// server itself registered, as it lists them at start-up with its
// statistics on.

#include "Accounts.h"
#include "Answers.h"
#include "Operations.h"
#include "Rig.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "libsysbase/Json.h"

namespace {

using e2e::firstCode;

struct Route {
    std::string verb;
    std::string path;  // as registered, braced parameters included
};

// A suite whose server logs its route table at start-up.
template <typename Suite>
class RouteTableSuite : public e2e::LoggedInTest<Suite> {
public:
    static void prepare(e2e::RigOptions& options, const std::string&)
    {
        options.config.push_back("statistics_mode = true");
    }
};

class RequestBodies : public RouteTableSuite<RequestBodies> {
public:
    static constexpr const char* NAME = "requestbodies";

    static e2e::Response send(const std::string& verb, const std::string& path, const std::string& body = "")
    {
        return rig->request(verb, rig->uriPrefix() + path, body, {*admin});
    }

    // The route's path with ids of elements of the default topology.
    static std::string withIds(const std::string& route)
    {
        const bool gen8 = route.find("/gen8/") != std::string::npos;
        const std::map<std::string, std::string> ids = {
            {"server_id", "0"},       {"controller_id", "0"},  {"physical_device_id", gen8 ? "5" : "13"},
            {"virtualdrive_id", "0"}, {"logicaldrive_id", "0"}, {"drivegroup_id", "0"},
            {"enclosure_id", gen8 ? "0" : "20"}, {"slot_id", "0"}, {"group_id", "0"},
            {"phy_id", "0"},          {"lane_id", "0"},        {"connector_id", "0"},
            {"freespace_id", "0"},    {"physicalfunctions_id", "0"}, {"file_id", "0"},
            {"event_id", "1"},        {"job_id", "1"},         {"download_id", "none.log"},
            {"gen", "gen7"},          {"event_code", "1"},     {"severity_code", "1"},
            {"action_name", "LOCATE"}, {"cluster_id", "0"},    {"lun_id", "0"},
            {"tentative_id", "0"},
        };
        std::string path;
        std::string::size_type at = 0;
        while (true) {
            const std::string::size_type open = route.find('{', at);
            if (open == std::string::npos) break;
            const std::string::size_type close = route.find('}', open);
            path += route.substr(at, open - at);
            const auto found = ids.find(route.substr(open + 1, close - open - 1));
            path += found != ids.end() ? found->second : "0";
            at = close + 1;
        }
        return path + route.substr(at);
    }

    // The rows of the route table the server logs at start-up.
    static std::vector<Route> registeredRoutesOf(const e2e::ServerRig& server)
    {
        std::vector<Route> routes;
        EXPECT_TRUE(server.log().waitFor("**COUNT", std::chrono::seconds(20)));
        std::set<std::string> seen;
        for (const std::string& line : server.log().lines()) {
            const std::string::size_type bar = line.find("Info: | ");
            if (bar == std::string::npos) continue;
            std::istringstream cells(line.substr(bar + 6));
            std::string cell;
            std::vector<std::string> row;
            while (std::getline(cells, cell, '|')) {
                const std::string::size_type first = cell.find_first_not_of(' ');
                const std::string::size_type last = cell.find_last_not_of(' ');
                row.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
            }
            // "", verb, uri, restricted, plugin, version, count, average
            if (row.size() < 3 || row[2].rfind("/", 0) != 0) continue;
            if (seen.insert(row[1] + " " + row[2]).second) routes.push_back({row[1], row[2]});
        }
        return routes;
    }
};

// The reader keeps the members it read before a syntax error; acting on
// them would rename a drive or start a locate from half a body.
TEST_F(RequestBodies, BodyThatIsNotJsonIsRefusedBeforeAnyHandlerActs)
{
    const std::string drive = "/1.0/servers/0/controllers/gen8/0/virtualdrives/0";
    ASSERT_EQ(send("GET", drive).status, 200);
    struct Case {
        const char* verb;
        std::string path;
        const char* body;
    } cases[] = {
        {"PUT", drive, R"({"name":"broken")"},
        {"PUT", drive, "garbage"},
        {"POST", "/1.0/servers/0/controllers/gen7/0/physicalDevices/13/operations/LOCATE", R"({"action":"START")"},
        {"POST", "/1.0/servers/0/controllers/gen7/0/physicalDevices/13/operations/LOCATE", "garbage"},
        {"POST", "/1.0/servers/0/login", R"({"username":"opsadmin")"},
    };
    for (const Case& c : cases) {
        const e2e::Response r = send(c.verb, c.path, c.body);
        EXPECT_EQ(r.status, 400) << c.verb << " " << c.path << " " << c.body << " " << r.body;
        EXPECT_EQ(firstCode(r), 69633) << c.path << " " << c.body << " " << r.body;
    }
    EXPECT_EQ(send("GET", drive).body.find("\"broken\""), std::string::npos);
    const e2e::Response locate = send("GET", "/1.0/servers/0/controllers/gen7/0/physicalDevices/13");
    EXPECT_EQ(locate.status, 200) << locate.body;
}

}  // namespace

namespace {

// A second server: junk bodies act on nothing, but a route that takes an
// empty body as a request may still act, and the other suites' servers
// keep their state.
class JunkBodies : public RouteTableSuite<JunkBodies> {
public:
    static constexpr const char* NAME = "junkbodies";
};

TEST_F(JunkBodies, NoWriteRouteAnswersAServerErrorToABodyOfTheWrongShape)
{
    const char* const bodies[] = {
        "",
        R"({"action": "START")",
        "[1, 2]",
        "\"START\"",
        R"({"action": 7, "parameters": "x", "name": 7, "properties": 7, "type": 7, "value": [], "members": 7,)"
        R"( "drives": "x", "physicalDevices": 7, "state": 7, "mode": 7, "erasePattern": 7, "uris": 7})",
    };
    // Routes that answer a server error whatever the body says, for what
    // they are asked of on this topology.
    const std::map<std::string, long> bodyBlind = {
        // This host serves no firmware files by this older route.
        {"/1.0/controller/gen7/{controller_id}/firmware/{file_id}", 501},
        // Only an enhanced drive is initialised; drive 13 is none.
        {"/1.0/servers/{server_id}/controllers/gen7/{controller_id}/physicalDevices/{physical_device_id}/operations/"
         "INITIALIZATION",
         500},
        // The Gen8 controller holds no foreign configuration to import: a
        // body without an action imports, and the controller refuses; one
        // naming another action than IMPORT is refused before it is asked.
        {"/1.0/servers/{server_id}/controllers/gen8/{controller_id}/foreignconfiguration", 400},
    };
    std::size_t tried = 0;
    for (const Route& route : RequestBodies::registeredRoutesOf(*rig)) {
        if (route.verb != "POST" && route.verb != "PUT") continue;
        const auto blind = bodyBlind.find(route.path);
        if (blind != bodyBlind.end()) {
            EXPECT_EQ(rig->request(route.verb, rig->uriPrefix() + RequestBodies::withIds(route.path),
                                   R"({"action": "START"})", {*admin})
                          .status,
                      blind->second)
                << route.path;
            continue;
        }
        // A wrong password is answered after a delay and counts against
        // the login limit; the login's own tests try its bodies.
        if (route.path == "/1.0/servers/{server_id}/login") continue;
        const std::string path = RequestBodies::withIds(route.path);
        for (const char* body : bodies) {
            const e2e::Response r = rig->request(route.verb, rig->uriPrefix() + path, body, {*admin});
            EXPECT_LT(r.status, 500) << route.verb << " " << path << " with " << body << ": " << r.body;
            EXPECT_NE(r.status, 0) << route.verb << " " << path << " with " << body;
            ++tried;
        }
    }
    EXPECT_GT(tried, 400u);
}

}  // namespace

namespace {

// A server of its own: the reads run against the topology as it ships.
class CacheBuster : public RouteTableSuite<CacheBuster> {
public:
    static constexpr const char* NAME = "cachebuster";

protected:
    static e2e::Response get(const std::string& path)
    {
        return rig->request("GET", rig->uriPrefix() + path, "", {*admin}, 60000);
    }
};

// Browsers add "_=<time>" to keep a cache from answering; the server must
// read it as no member at all.
TEST_F(CacheBuster, EveryReadAnswersTheSameWithTheCacheBusterAsWithout)
{
    // Reads that take their answer away or wait for one: the event poll
    // answers when events come, or after a minute without.
    const std::set<std::string> notReads = {
        "/1.0/servers/{server_id}/download/{download_id}",
        "/1.0/servers/{server_id}/eventMonitoring/{event_id}",
    };
    std::size_t compared = 0;
    std::vector<std::string> unsteady;
    for (const Route& route : RequestBodies::registeredRoutesOf(*rig)) {
        if (route.verb != "GET" || notReads.count(route.path) != 0) continue;
        const std::string path = RequestBodies::withIds(route.path);
        const e2e::Response plain = get(path);
        const e2e::Response busted = get(path + "?_=1");
        if (plain.status == busted.status && plain.body == busted.body) {
            ++compared;
            continue;
        }
        // An answer that changes between reads (a clock, a counter, the
        // cache filling on a loaded machine) says nothing about the query:
        // the busted answer only has to match a plain read on one side of it.
        const e2e::Response again = get(path);
        if (again.status == busted.status && again.body == busted.body) {
            ++compared;
            continue;
        }
        if (again.status != plain.status || again.body != plain.body) {
            unsteady.push_back(path);
            continue;
        }
        ++compared;
        EXPECT_EQ(plain.status, busted.status) << path;
        EXPECT_EQ(plain.body, busted.body) << path;
    }
    EXPECT_GT(compared, 200u);
    for (const std::string& path : unsteady) std::printf("unsteady: %s\n", path.c_str());
}

}  // namespace

namespace {

class ActionBodies : public RouteTableSuite<ActionBodies> {
public:
    static constexpr const char* NAME = "actionbodies";
};

// An operation's POST runs the action its body names, and only one of the
// actions its route takes: one without an action, with one of another type
// or with a word the route does not take is told so before anything is
// read from the controller or sent to it, whichever route it was sent to
// (reports, the configuration's and a virtual drive's deletion and locate
// among them), and nothing changes.
TEST_F(ActionBodies, EveryOperationRouteNamesTheActionABodyLacksOrDoesNotTake)
{
    const auto endsWith = [](const std::string& text, const std::string& tail) {
        return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
    };
    // Routes whose body carries no action: uploads, refreshes, discovery.
    const char* const withoutAction[] = {"/operations/refresh", "/operations/upload-file", "/operations/discovery",
                                         "/operations/fw-flash", "/slots/{slot_id}/operations/IMPORT",
                                         // The alert test reads its "subType".
                                         "/alertConfiguration/operations/test"};
    const std::string absent = "Schema validation error Additional Info: The request has no member \"action\".";
    const std::string otherType =
        "Schema validation error Additional Info: The request has no member \"action\" of the type the route takes.";
    const struct {
        const char* body;
        const std::string& description;
    } bodies[] = {
        {"{}", absent},
        {R"({"parameters": {}})", absent},
        {R"({"action": 7})", otherType},
        {R"({"action": "NO-SUCH-ACTION"})", e2e::valueNotTaken("action")},
        {R"({"action": "download"})", e2e::valueNotTaken("action")},
    };
    // Among them the reports, the configurations and a Gen8 virtual drive's
    // deletion and locate, each reached here.
    std::set<std::string> named = {
        "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/snapdump/operations/REPORT",
        "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/rttdump/operations/REPORT",
        "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/operations/CONFIGURATION",
        "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/operations/CONFIGURATION",
        "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/virtualdrives/{virtualdrive_id}/operations/DELETE",
        "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/virtualdrives/{virtualdrive_id}/operations/LOCATE",
        "/1.0/servers/{server_id}/operations/REPORT",
        "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/energypack/Operations",
    };
    const nlohmann::json before = model();
    std::size_t refused = 0, reports = 0;
    for (const Route& route : RequestBodies::registeredRoutesOf(*rig)) {
        // Route paths are matched whatever their case: the energy pack's
        // ".../Operations" runs its learn cycle too.
        std::string lower = route.path;
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return char(std::tolower(c)); });
        if (route.verb != "POST" || (lower.find("/operations/") == std::string::npos && !endsWith(lower, "/operations")))
            continue;
        if (std::any_of(std::begin(withoutAction), std::end(withoutAction),
                        [&](const char* tail) { return endsWith(route.path, tail); }))
            continue;
        const std::string path = RequestBodies::withIds(route.path);
        for (const auto& b : bodies) {
            const e2e::Response r = rig->request("POST", rig->uriPrefix() + path, b.body, {*admin});
            EXPECT_EQ(r.status, 400) << path << " " << b.body << ": " << r.body;
            EXPECT_EQ(e2e::firstCode(r), 69633) << path << " " << b.body;
            EXPECT_EQ(e2e::firstDescription(r), b.description) << path << " " << b.body;
            ++refused;
        }
        named.erase(route.path);
        if (endsWith(route.path, "/operations/REPORT")) ++reports;
    }
    EXPECT_TRUE(named.empty()) << "not registered: " << *named.begin();
    EXPECT_GT(refused, 500u);
    EXPECT_GT(reports, 20u);
    // Nothing was started, stopped or changed.
    for (const std::string& changed : changedSince(before)) ADD_FAILURE() << "changed: " << changed;
}

}  // namespace
