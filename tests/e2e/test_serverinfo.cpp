// The server as a whole through lighttpd: what a client reads before it
// logs in (API root, versions, client settings, the server list), the
// host's own server JSON with the health of every controller, clusters,
// the log level and the address a client reports reaching the server by.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libsysbase/Json.h"

namespace {

using e2e::names;

// Spelled out rather than taken from the rig, so the URIs inside the answers are compared with
// fixed text.
const std::string PREFIX = "/orvane/storage/qx/api";
// Stands for a NAT address of the host: the address set of the machine the
// tests run on is not known, this one is.
const char* const NAT_IPV4 = "10.20.30.40";
// Goes into the same config line as the IPv4 address. The tests expect the two as separate
// entries, nics.0 with the IPv4 and nics.1 with the IPv6 address.
const char* const NAT_IPV6 = "fd00::7";

// The member at a dotted path ("value.properties.displayId"), null when
// any step is missing.
json::UnknownElement at(const json::Object& o, const std::string& path)
{
    const json::UnknownElement* here = nullptr;
    // Holds the root as an element, so the loop treats it like any later step. The pointer here
    // leads into this variable, which is why the result is returned by value.
    json::UnknownElement whole = o;
    here = &whole;
    std::size_t from = 0;
    // One path step per turn. For "status.0.code" the names are "status", looked up in the root
    // object, "0", an index into the array found there, and "code", looked up in that entry.
    while (from <= path.size()) {
        const std::size_t dot = path.find('.', from);
        const std::string name = path.substr(from, dot == std::string::npos ? std::string::npos : dot - from);
        if (here->type() == json::Type::Array) {
            const json::Array& list = *here;
            // A step into an array must be a number, as std::stoul throws on a name. An index past
            // the end gives null, which is how a test can show that a list holds no further entry.
            const std::size_t index = std::stoul(name);
            if (index >= list.Size()) return json::UnknownElement();
            here = &list[index];
        } else if (here->type() == json::Type::Object) {
            const json::Object& object = *here;
            auto found = object.Find(name);
            if (found == object.End()) return json::UnknownElement();
            here = &found->element;
        } else {
            // The path goes on, but a plain value such as a string has nothing below it.
            return json::UnknownElement();
        }
        if (dot == std::string::npos) break;
        from = dot + 1;
    }
    // The caller gets a temporary, so a cast to a reference on it has to be used up within the
    // same expression.
    return *here;
}

std::string text(const json::Object& o, const std::string& path)
{
    const json::UnknownElement e = at(o, path);
    return e.type() == json::Type::String ? static_cast<const json::String&>(e).Value() : std::string("<none>");
}

// A missing or non-numeric member gives -12345, a value no test expects, so the comparison fails
// and prints it instead of throwing.
double number(const json::Object& o, const std::string& path)
{
    const json::UnknownElement e = at(o, path);
    return e.type() == json::Type::Number ? static_cast<const json::Number&>(e).Value() : -12345;
}

// A member that is present but holds a JSON null counts as absent too.
bool has(const json::Object& o, const std::string& path) { return at(o, path).type() != json::Type::Null; }

// Expected member names of an object. They are compared as vectors, so one member more, one fewer
// or a different order fails the test.
typedef std::vector<std::string> Names;

// The host's memory as its kernel reports it, in whole gibibytes rounded
// half away from zero.
double hostMemoryInGiB()
{
    std::istringstream meminfo(e2e::readFile("/proc/meminfo"));
    std::string name;
    long double kib = 0;
    // Takes the first word of each line and skips the rest until MemTotal is found. If it never
    // is, kib stays 0 and so does the result.
    while (meminfo >> name) {
        if (name == "MemTotal:") {
            meminfo >> kib;
            break;
        }
        meminfo.ignore(256, '\n');
    }
    // The kernel's figure is in KiB: 16384000 * 1024 / 1073741824 is 15.625, which rounds to 16.
    return static_cast<double>(std::llroundl(kib * 1024.0L / 1073741824.0L));
}

// The tests share one server, so what one of them changes is still there for the next. A test that
// patches the simulated controllers has to undo it, and the reported address kept by the server
// outlives the test that sent it.
class ServerAsAWhole : public e2e::LoggedInTest<ServerAsAWhole> {
public:
    static constexpr const char* NAME = "serverinfo";
    static void prepare(e2e::RigOptions& options, const std::string&)
    {
        options.config.push_back(std::string("nat_ipv4_ipv6 = ") + NAT_IPV4 + "," + NAT_IPV6);
    }

protected:
    // Without a session the request carries no cookie, so a plain get(path) is a stranger's call;
    // pass admin or viewer for a logged-in one.
    static e2e::Response get(const std::string& path, const std::string* session = nullptr)
    {
        std::vector<std::string> headers;
        if (session != nullptr) headers.push_back(*session);
        return rig->request("GET", PREFIX + path, "", headers);
    }
    // Drops the status, so a test that cares about it calls get() and parses the answer itself.
    static json::Object body(const std::string& path, const std::string* session = nullptr)
    {
        return e2e::bodyOf(get(path, session));
    }
};

TEST_F(ServerAsAWhole, ApiRootVersionsAndClientSettingsAnswerWithoutASession)
{
    const e2e::Response root = get("/1.0/");
    ASSERT_EQ(root.status, 200) << root.body;
    const json::Object r = e2e::bodyOf(root);
    EXPECT_EQ(names(r), (Names{"status", "value"}));
    EXPECT_EQ(number(r, "status.0.code"), 0);
    EXPECT_EQ(names(at(r, "value")), (Names{"self", "properties", "uris"}));
    EXPECT_EQ(text(r, "value.self.type"), "API-ROOT");
    EXPECT_EQ(text(r, "value.self.uri"), PREFIX + "/1.0/");
    EXPECT_EQ(text(r, "value.properties.description"), "root api");
    EXPECT_EQ(number(r, "value.properties.revision"), 1);
    EXPECT_EQ(text(r, "value.properties.loginTypes.0"), "PROPRIETARY-TYPE0");
    EXPECT_EQ(text(r, "value.properties.releaseDate"), "Jul 14 2026");
    EXPECT_EQ(text(r, "value.uris.systems"), PREFIX + "/1.0/servers");

    // The path of the API appears twice in the full URL, once as the prefix and once more below
    // /1.0, where this route is registered.
    const e2e::Response versions = get("/1.0/orvane/storage/qx/api/");
    EXPECT_EQ(versions.status, 200);
    const json::Object v = e2e::bodyOf(versions);
    EXPECT_EQ(names(v), (Names{"value"}));
    EXPECT_EQ(text(v, "value.0"), "1.0");
    // Index 1 is past the end, so the list holds exactly one version.
    EXPECT_FALSE(has(v, "value.1"));

    const e2e::Response config = get("/1.0/servers/0/clientconfig");
    EXPECT_EQ(config.status, 200);
    const json::Object c = e2e::bodyOf(config);
    EXPECT_EQ(text(c, "value.self.type"), "CLIENTCONFIG");
    EXPECT_EQ(names(at(c, "value.properties")), (Names{"clt_max_element_select_cnt", "clt_server_mode",
                                                       "clt_schedule_mode", "clt_max_resp_time_vd",
                                                       "clt_max_resp_time_pd"}));
    EXPECT_EQ(number(c, "value.properties.clt_max_resp_time_pd"), 8000);
    EXPECT_TRUE(names(at(c, "value.uris")).empty());
}

TEST_F(ServerAsAWhole, VersionRoutesNameTheServerTheCommandLayerAndEachLibrary)
{
    const json::Object server = body("/1.0/servers/0/version");
    EXPECT_EQ(text(server, "value.self.type"), "VERSION");
    EXPECT_EQ(text(server, "value.properties.name"), "Zaltra");
    EXPECT_EQ(text(server, "value.properties.build"), "008.018.012.000");
    const std::string date = text(server, "value.properties.date");
    ASSERT_EQ(date.size(), 19u) << date;  // 2026-07-14T22:15:51
    EXPECT_EQ(date[4], '-');
    EXPECT_EQ(date[10], 'T');

    // Suffix in the URL and name in the answer. The rows stand in the order of the combined list
    // below, where the first is values.0 and the last values.5.
    const struct {
        const char* suffix;
        const char* name;
    } components[] = {{"Zaltra", "Zaltra server"},  {"repository", "Zaltra Repository"}, {"vorlex", "Vorlex"},
                      {"vorlexIT", "VorlexIT"},     {"vorlexIR3", "VorlexIR3"},          {"vorlex8", "Vorlex8"}};
    for (const auto& c : components) {
        const e2e::Response r = get(std::string("/1.0/servers/0/version/") + c.suffix);
        EXPECT_EQ(r.status, 200) << c.suffix;
        const json::Object o = e2e::bodyOf(r);
        // A single component answers under "version", whereas the server's own version above sits
        // under "value".
        EXPECT_EQ(text(o, "version.properties.name"), c.name);
        EXPECT_NE(text(o, "version.properties.build"), "") << c.suffix << " reports no version";
    }
    EXPECT_EQ(text(body("/1.0/servers/0/version/repository"), "version.properties.build"), "1.00.00");

    const json::Object all = body("/1.0/servers/0/versions");
    // Six is the number of rows in the components table, so a component added to the server needs
    // a row there and a new count and last index here.
    EXPECT_EQ(number(all, "count"), 6);
    EXPECT_EQ(text(all, "values.0.properties.name"), "Zaltra server");
    EXPECT_EQ(text(all, "values.5.properties.name"), "Vorlex8");
    EXPECT_EQ(text(all, "values.5.self.uri"), PREFIX + "/1.0/servers/0/version/vorlex8");
}

TEST_F(ServerAsAWhole, TheServerListHoldsTheLocalServerAsPivotAndTellsAStrangerOnlyHowToLogIn)
{
    const e2e::Response anonymous = get("/1.0/servers");
    ASSERT_EQ(anonymous.status, 200) << anonymous.body;
    const json::Object list = e2e::bodyOf(anonymous);
    EXPECT_EQ(names(list), (Names{"count", "values", "status"}));
    EXPECT_EQ(number(list, "count"), 1);
    // The cast on the next line checks nothing, so a missing or differently typed member is
    // reported here by its type.
    EXPECT_EQ(at(list, "values.0.properties.isPivot").type(), json::Type::Boolean);
    EXPECT_TRUE(static_cast<const json::Boolean&>(at(list, "values.0.properties.isPivot")).Value());
    EXPECT_EQ(names(at(list, "values.0")), (Names{"self", "properties", "uris"}));
    // The exact list is what proves nothing leaks: a stranger gets neither "os" nor "health", and
    // a member added later would fail the test until it is allowed here.
    EXPECT_EQ(names(at(list, "values.0.properties")), (Names{"displayId", "isPivot", "agents"}));
    EXPECT_EQ(names(at(list, "values.0.properties.agents.0")), (Names{"id", "name"}));
    EXPECT_EQ(names(at(list, "values.0.uris")), (Names{"login"}));

    // This route describes one server, so the same short form is found under "value" instead of
    // "values.0".
    const json::Object stranger = body("/1.0/thisserver");
    EXPECT_FALSE(has(stranger, "value.properties.os"));
    EXPECT_EQ(names(at(stranger, "value.properties")), (Names{"displayId", "isPivot", "agents"}));

    // A session sees the whole host, its addresses written without blanks.
    const json::Object full = body("/1.0/servers", admin);
    EXPECT_TRUE(has(full, "values.0.properties.os.network.nics"));
    EXPECT_EQ(text(full, "values.0.properties.os.network.nics.0.ipv4"), NAT_IPV4);
    // The session adds detail but does not change the id the host goes by.
    EXPECT_EQ(text(full, "values.0.properties.displayId"), text(stranger, "value.properties.displayId"));
}

TEST_F(ServerAsAWhole, TheLocalServerIsDescribedByZeroOrItsMacAddressWithItsDetailAndThisServer)
{
    const json::Object local = body("/1.0/servers/0", admin);
    EXPECT_EQ(number(local, "status.0.code"), 0);
    EXPECT_EQ(text(local, "value.self.type"), "SYSTEM");
    EXPECT_EQ(names(at(local, "value.properties")),
              (Names{"displayId", "isPivot", "os", "health", "agents"}));
    EXPECT_EQ(names(at(local, "value.properties.os")),
              (Names{"name", "fullname", "codename", "arch", "locale", "network"}));
    EXPECT_NE(text(local, "value.properties.os.network.hostname"), "");
    EXPECT_EQ(text(local, "value.properties.os.network.nics.0.ipv4"), NAT_IPV4);
    EXPECT_EQ(text(local, "value.properties.os.network.nics.1.ipv6"), NAT_IPV6);
    EXPECT_EQ(text(local, "value.properties.agents.0.name"), "Zaltra server");
    EXPECT_EQ(text(local, "value.properties.agents.0.build"), "008.018.012.000");
    EXPECT_EQ(text(local, "value.properties.agents.0.listen.0.protocol"), "HTTP");
    EXPECT_EQ(number(local, "value.properties.agents.0.listen.0.port"), 2463);
    EXPECT_EQ(names(at(local, "value.uris")), (Names{"systemdetail", "login", "version", "versions", "users"}));
    EXPECT_EQ(text(local, "value.uris.login"), PREFIX + "/1.0/servers/0/login");

    // A session of the host named by its MAC address: the login finds the
    // local server in the server list.
    const std::string id = text(body("/1.0/thisserver"), "value.properties.displayId");
    ASSERT_NE(id, "<none>");
    const e2e::Response login = rig->request("POST", PREFIX + "/1.0/servers/" + id + "/login",
                                             e2e::loginBody("opsadmin", "Adm1n-pass"));
    ASSERT_EQ(login.status, 200) << login.body;
    const std::string byMacSession = e2e::cookieHeader(login);
    const json::Object byMac = body("/1.0/servers/" + id, &byMacSession);
    EXPECT_EQ(text(byMac, "value.properties.displayId"), id);
    // The links repeat the name the host was asked for: its id here, 0 in the answer for
    // /servers/0 above.
    EXPECT_EQ(text(byMac, "value.uris.login"), PREFIX + "/1.0/servers/" + id + "/login");
    EXPECT_EQ(text(byMac, "value.properties.os.network.hostname"),
              text(local, "value.properties.os.network.hostname"));

    const json::Object detail = body("/1.0/serverdetail/0", admin);
    EXPECT_EQ(text(detail, "value.self.type"), "SYSTEMDETAIL");
    // The detail shows the NAT address as its displayId, unlike the server list, whose displayId
    // is the MAC address used for the login above.
    EXPECT_EQ(text(detail, "value.properties.displayId"), NAT_IPV4);
    // The number of cores depends on the machine the test runs on, so only a lower bound can be
    // checked.
    EXPECT_GE(number(detail, "value.properties.hardware.cpuCores"), 1);
    EXPECT_EQ(text(detail, "value.properties.hardware.hostMemory.unit"), "GB");
    // Comparing doubles exactly works because both sides are whole numbers.
    EXPECT_EQ(number(detail, "value.properties.hardware.hostMemory.value"), hostMemoryInGiB());
    EXPECT_EQ(text(detail, "value.properties.os.network.hostname"), text(local, "value.properties.os.network.hostname"));
    // Written with a capital S, unlike the "Zaltra server" of /servers/0; the comparison is exact
    // in both places.
    EXPECT_EQ(text(detail, "value.properties.agents.0.name"), "Zaltra Server");
    EXPECT_EQ(names(at(detail, "value.uris")), (Names{"controllers", "alertConfiguration", "batch", "refresh"}));
    EXPECT_EQ(text(detail, "value.uris.refresh"), PREFIX + "/1.0/servers/0/gen8/refresh");

    const json::Object self = body("/1.0/thisserver", admin);
    // Even without naming the host in the request, the answer links to it by its id and not by 0.
    EXPECT_EQ(text(self, "value.self.uri"), PREFIX + "/1.0/servers/" + id);
    EXPECT_FALSE(static_cast<const json::Boolean&>(at(self, "value.properties.isPivot")).Value());
    EXPECT_EQ(text(self, "value.properties.health.state"), text(local, "value.properties.health.state"));
}

TEST_F(ServerAsAWhole, HostHealthIsTheWorstOfBothGenerationsControllers)
{
    // The shipped model holds a critical controller of each generation.
    const e2e::Response r = get("/1.0/servers/0/health", viewer);
    ASSERT_EQ(r.status, 200) << r.body;
    const json::Object health = e2e::bodyOf(r);
    // This route answers with the bare state, not wrapped in "value" like the two routes compared
    // below.
    EXPECT_EQ(names(health), (Names{"status", "state"}));
    EXPECT_EQ(text(health, "state"), "CRITICAL");
    EXPECT_EQ(text(body("/1.0/servers/0", admin), "value.properties.health.state"), "CRITICAL");
    EXPECT_EQ(text(body("/1.0/serverdetail/0", admin), "value.properties.health.state"), "CRITICAL");
}

// The steps build on each other through the address the server keeps: nothing, then the IPv4, then
// the IPv6 one. The first check expects none, so no other test of this suite may report a valid
// address to the shared server before it.
TEST_F(ServerAsAWhole, AReportedAddressIsKeptOnlyWhenItIsOneOfTheHostsOwn)
{
    // Not an address of this host: neither shown nor kept.
    const json::Object foreign = body("/1.0/servers/0?lastcommunicatednic=203.0.113.9", admin);
    EXPECT_FALSE(has(foreign, "value.properties.os.network.lastCommunicatedNIC"));

    const json::Object own = body(std::string("/1.0/thisserver?lastcommunicatednic=") + NAT_IPV4, admin);
    EXPECT_EQ(text(own, "value.properties.os.network.lastCommunicatedNIC.ipv4"), NAT_IPV4);
    // Reported through /thisserver and read through /servers/0 without a query, so the address was
    // kept by the server and not just echoed.
    const json::Object later = body("/1.0/servers/0", admin);
    EXPECT_EQ(text(later, "value.properties.os.network.lastCommunicatedNIC.ipv4"), NAT_IPV4);

    // The query name is written in mixed case here and in lower case above; both must be
    // understood.
    const json::Object v6 = body(std::string("/1.0/servers/0?lastCommunicatedNIC=") + NAT_IPV6, admin);
    EXPECT_EQ(text(v6, "value.properties.os.network.lastCommunicatedNIC.ipv6"), NAT_IPV6);
    // A later foreign report leaves the kept one.
    const json::Object after = body("/1.0/servers/0?lastcommunicatednic=not-an-address", admin);
    EXPECT_EQ(text(after, "value.properties.os.network.lastCommunicatedNIC.ipv6"), NAT_IPV6);
    // Nor does a stranger see it.
    EXPECT_FALSE(has(body("/1.0/thisserver"), "value.properties.os"));
}

TEST_F(ServerAsAWhole, AClusteredControllerIsDescribedUnderClusters)
{
    // Without a cluster the call still succeeds, and the lack of "properties" is what marks the
    // empty answer. The loop below relies on that to see the cluster arrive.
    const json::Object none = body("/1.0/servers/0/clusters", admin);
    EXPECT_EQ(number(none, "status.0.code"), 0);
    EXPECT_EQ(names(at(none, "value")), (Names{"uris"}));
    EXPECT_EQ(text(none, "value.uris.systems"), PREFIX + "/1.0/servers");

    ASSERT_EQ(sim("patch 0 ctrl _QX_CTRL_INFO maxHANodes=2 clusterKindGiven=1 clusterKind=1 clusterId=AB"), "ok");
    // The patch changes the simulated controller and the event follows it to the server. The reply
    // may carry more text after "ok", so only its first two characters are compared.
    ASSERT_EQ(sim("event 0 308").substr(0, 2), "ok");
    json::Object cluster;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The server takes up the change in its own time, so the answer is fetched at least once and
    // then every 100 ms for up to 30 seconds. On a timeout the checks below fail on the last
    // answer.
    do {
        cluster = body("/1.0/servers/0/clusters", admin);
        if (has(cluster, "value.properties")) break;
        usleep(100 * 1000);
    } while (std::chrono::steady_clock::now() < until);
    EXPECT_EQ(names(at(cluster, "value.properties")),
              (Names{"id", "health", "topology", "clusterNodes", "controllers"}));
    EXPECT_EQ(text(cluster, "value.properties.id").substr(0, 4), "4142");  // "AB", then zero bytes
    EXPECT_EQ(text(cluster, "value.properties.topology"), "SSHA");
    // Follows from maxHANodes=2 in the patch.
    EXPECT_EQ(number(cluster, "value.properties.clusterNodes"), 2);
    EXPECT_EQ(text(cluster, "value.properties.health.state"), "OPTIMAL");
    // The id in the path does not select anything: an unknown one gets the same cluster, compared
    // here by member count and id.
    EXPECT_EQ(e2e::bodyOf(get("/1.0/servers/0/clusters/no-such-cluster", admin)).Size(), cluster.Size());
    EXPECT_EQ(text(body("/1.0/servers/0/clusters/no-such-cluster", admin), "value.properties.id"),
              text(cluster, "value.properties.id"));

    // Puts the controller back and announces it, as the tests that follow use the same server.
    ASSERT_EQ(sim("patch 0 ctrl clear"), "ok");
    ASSERT_EQ(sim("event 0 308").substr(0, 2), "ok");
}

TEST_F(ServerAsAWhole, OperationsListAnswersTheUploadAndReportDescriptors)
{
    const e2e::Response r = get("/1.0/servers/0/operations", admin);
    ASSERT_EQ(r.status, 200) << r.body;
    const json::Object list = e2e::bodyOf(r);
    EXPECT_EQ(number(list, "count"), 2);
    // Each entry of the list wraps its descriptor in a "value" of its own, hence the second
    // "value" in the path.
    EXPECT_EQ(text(list, "values.0.value.properties.type"), "UPLOAD-FILE") << r.body;
    EXPECT_EQ(text(list, "values.1.value.properties.type"), "REPORT") << r.body;
    EXPECT_EQ(text(list, "values.1.value.self.uri"), PREFIX + "/1.0/servers/0/operations/REPORT");
    EXPECT_EQ(get("/1.0/servers/0/operations").status, 401);
}

TEST_F(ServerAsAWhole, SessionlessCallsOfTheHostsRoutesAreRefusedWithoutHostDetails)
{
    for (const char* path : {"/1.0/servers/0", "/1.0/serverdetail/0", "/1.0/servers/0/health",
                             "/1.0/servers/0/clusters", "/1.0/servers/0/clusters/1"}) {
        const e2e::Response r = get(path);
        EXPECT_EQ(r.status, 401) << path;
        // The status alone would not show a refusal whose body still described the host.
        EXPECT_EQ(r.body.find("hostname"), std::string::npos) << path;
    }
    // The refusal belongs to the routes above and not to the server as a whole: this path answers
    // a caller without a session.
    EXPECT_EQ(get("/1.0/systems_/anything").status, 200);
}

// A server whose command layer did not load.
class WithoutCommandLayer : public e2e::LoggedInTest<WithoutCommandLayer> {
public:
    static constexpr const char* NAME = "nocommandlayer";
    static void prepare(e2e::RigOptions& options, const std::string&)
    {
        // The libraries have to be absent when the server starts, so they are left out in the
        // options and not removed later.
        options.leaveOut.push_back("libctlstore.so");
        options.leaveOut.push_back("libprewarm.so");
    }
};

TEST_F(WithoutCommandLayer, ThisServerAnswersItsFailureWithoutTheHostsFactsToAStranger)
{
    const e2e::Response stranger = rig->request("GET", PREFIX + "/1.0/thisserver");
    // The failure is reported twice, by the HTTP status and by the code in the body, but the
    // answer still describes the server in the short form a stranger gets from a working one.
    EXPECT_EQ(stranger.status, 500) << stranger.body;
    const json::Object answer = e2e::bodyOf(stranger);
    EXPECT_EQ(number(answer, "status.0.code"), 5054);
    EXPECT_EQ(names(at(answer, "value.properties")), (Names{"displayId", "isPivot", "agents"}));
    EXPECT_EQ(names(at(answer, "value.properties.agents.0")), (Names{"id", "name"}));
    EXPECT_EQ(stranger.body.find("hostname"), std::string::npos) << stranger.body;

    // A session still sees the host.
    const e2e::Response own = rig->request("GET", PREFIX + "/1.0/thisserver", "", {*admin});
    EXPECT_EQ(own.status, 500) << own.body;
    EXPECT_NE(text(e2e::bodyOf(own), "value.properties.os.network.hostname"), "<none>") << own.body;
}

// A host whose controllers are all healthy, of both generations: the
// shipped model without its two critical controllers.
class HostHealth : public e2e::LoggedInTest<HostHealth> {
public:
    static constexpr const char* NAME = "hosthealth";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        json::Object shipped;
        json::Reader::Read(shipped, e2e::readFile(ZALTRA_SOURCE_DIR "/ctlsim/topology.json"));
        const json::Array& all = shipped["controllers"];
        json::Array kept;
        // Keeps all but the first and the last entry; of four controllers, 1 and 2 remain. Writing
        // i + 1 < Size() instead of subtracting from the unsigned size keeps an empty list from
        // wrapping round. A change in the order of the shipped file changes which controllers are
        // dropped.
        for (std::size_t i = 1; i + 1 < all.Size(); ++i) kept.Insert(all[i]);
        // The reference all points into the member replaced here, so it must not be used from this
        // line on.
        shipped["controllers"] = kept;
        std::ostringstream out;
        json::Writer::Write(shipped, out);
        e2e::writeFile(folder + "/topology.json", out.str());
        // The simulator gets the reduced copy from the test's folder through its environment; the
        // shipped file stays as it is.
        options.env["ZALTRA_SIM_TOPOLOGY"] = folder + "/topology.json";
    }

protected:
    static std::string hostState()
    {
        return text(e2e::bodyOf(rig->request("GET", PREFIX + "/1.0/servers/0", "", {*admin})),
                    "value.properties.health.state");
    }
    // Polls every 100 ms for up to 30 seconds and returns the last state seen, so when the wanted
    // one never comes the caller's comparison prints what the host reported instead.
    static std::string awaitHostState(const std::string& state)
    {
        std::string seen;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        do {
            seen = hostState();
            if (seen == state) return seen;
            usleep(100 * 1000);
        } while (std::chrono::steady_clock::now() < until);
        return seen;
    }
};

TEST_F(HostHealth, TheHostGetsWorseWhenOneControllerDegradesAndRecoversWithIt)
{
    // Waiting for a healthy host first makes sure that the CRITICAL below comes from the change
    // and was not there before.
    EXPECT_EQ(awaitHostState("OPTIMAL"), "OPTIMAL");
    // One "ld" going offline on one controller is enough to turn the state of the whole host.
    ASSERT_EQ(sim("ld 0 0 state=offline"), "ok");
    EXPECT_EQ(awaitHostState("CRITICAL"), "CRITICAL");
    ASSERT_EQ(sim("ld 0 0 state=optimal"), "ok");
    EXPECT_EQ(awaitHostState("OPTIMAL"), "OPTIMAL");
}

// The log level suite changes the level for its whole server, so it has
// one of its own.
class LogLevel : public e2e::LoggedInTest<LogLevel> {
public:
    static constexpr const char* NAME = "loglevel";
    static void prepare(e2e::RigOptions&, const std::string&) {}

protected:
    static e2e::Response call(const std::string& method, const std::string& body = std::string(),
                              const std::string* session = nullptr)
    {
        // Without a session this uses the admin's, the opposite of the get() of the suite above. A
        // call with no cookie at all has to go through rig->request directly.
        return rig->request(method, PREFIX + "/loglevel", body, {session ? *session : *admin});
    }
    static double level() { return number(e2e::bodyOf(call("GET")), "loglevel"); }
};

TEST_F(LogLevel, ALevelSetIsWhatIsReadAndFiltersTheLinesTheLogGets)
{
    // The level a server starts with, so this check has to come before any change.
    EXPECT_EQ(level(), 255);
    const struct {
        const char* body;
        int status;
        // The level read back after the request. The cases run in order on one server, so a
        // refused one repeats the value before it: 127 is refused and leaves 126. A fraction is
        // cut off, 64.7 giving 64, and -1 is accepted and stays through the last refusals.
        double after;
    } cases[] = {
        {R"({"loglevel": 32})", 200, 32},   {R"({"loglevel": 126})", 200, 126},
        {R"({"loglevel": 127})", 400, 126}, {R"({"loglevel": 255})", 200, 255},
        {R"({"loglevel": 256})", 400, 255}, {R"({"loglevel": 64.7})", 200, 64},
        {R"({"loglevel": -1})", 200, -1},   {R"({"loglevel": "32"})", 400, -1},
        {R"({})", 400, -1},                 {R"({"loglevel": 1e300})", 400, -1},
    };
    for (const auto& c : cases) {
        const e2e::Response r = call("POST", c.body);
        EXPECT_EQ(r.status, c.status) << c.body;
        // Read with a fresh request, since the status alone would not show that a refused value
        // had been stored anyway.
        EXPECT_EQ(level(), c.after) << c.body;
    }
    // A viewer has a session but may not change the level, hence 403; without a session even
    // reading it is 401.
    EXPECT_EQ(call("POST", R"({"loglevel": 32})", viewer).status, 403);
    EXPECT_EQ(rig->request("GET", PREFIX + "/loglevel").status, 401);

    // Handler entries are logged at level 64: at 16 they are not.
    ASSERT_EQ(call("POST", R"({"loglevel": 64})").status, 200);
    ASSERT_EQ(rig->request("GET", PREFIX + "/1.0/orvane/storage/qx/api/").status, 200);
    // The first entry must be in the log before the level drops, or the count at the end could not
    // tell which request it belongs to.
    ASSERT_TRUE(rig->log().waitFor("getApiVersions", std::chrono::seconds(20)));
    ASSERT_EQ(call("POST", R"({"loglevel": 16})").status, 200);
    ASSERT_EQ(rig->request("GET", PREFIX + "/1.0/orvane/storage/qx/api/").status, 200);
    ASSERT_EQ(call("POST", R"({"loglevel": 65})").status, 200);
    // Serves as a marker: once the line for this later change has arrived, an entry from the
    // request made at level 16 would be expected in the log too, so counting no longer races with
    // the writing.
    ASSERT_TRUE(rig->log().waitFor("changing log level to 65", std::chrono::seconds(20)));
    int entries = 0;
    // The comparison adds 1 for each line that names the handler and 0 for the others. Of the two
    // requests only the one made at level 64 may count.
    for (const std::string& line : rig->log().lines()) entries += line.find("getApiVersions") != std::string::npos;
    EXPECT_EQ(entries, 1);
}

}  // namespace
