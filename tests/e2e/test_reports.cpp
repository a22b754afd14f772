// The files the server writes of itself through lighttpd, on the default
// simulated topology, with the fixture accounts logged in: an older
// controller's diagnostic file, the server report and both schema corpora,
// and the server diagnostic route that names no server.

#include "Accounts.h"
#include "Answers.h"
#include "ReportFolder.h"
#include "Rig.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../common/JsonPath.h"
#include "libsysbase/Json.h"

using namespace jsonpath;

namespace {

using e2e::firstCode;

const std::string P = "/1.0/servers/0/controllers/gen7/0";
const std::string QX_SAS = "0x5000000000000a01";

bool exists(const std::string& path)
{
    struct stat status;
    return ::stat(path.c_str(), &status) == 0;
}

bool endsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

json::Object readJson(const std::string& path)
{
    json::Object o;
    json::Reader::Read(o, e2e::readFile(path));
    return o;
}

class ReportRoutes : public e2e::LoggedInTest<ReportRoutes> {
public:
    static constexpr const char* NAME = "reports";
    static void prepare(e2e::RigOptions&, const std::string&) {}

protected:
    static e2e::Response call(const std::string& method, const std::string& path, const std::string& cookie)
    {
        return e2e::reportCall(*rig, method, path, cookie);
    }
    static json::Object answer(const std::string& path)
    {
        const e2e::Response r = call("GET", path, *viewer);
        EXPECT_EQ(200, r.status) << path << " " << r.body;
        return e2e::bodyOf(r);
    }
    static std::string report(const std::string& name) { return rig->home() + "/report/" + name; }

    // The location serves the file once, as it was written.
    static void downloadsOnce(const std::string& location, const json::Object& written, const std::string& cookie)
    {
        ASSERT_EQ(0u, location.find(rig->uriPrefix())) << location;
        const std::string download = location.substr(rig->uriPrefix().size());
        const e2e::Response served = call("GET", download, cookie);
        ASSERT_EQ(200, served.status) << served.body;
        json::Object downloaded;
        json::Reader::Read(downloaded, served.body);
        EXPECT_EQ(written, downloaded);
        EXPECT_EQ(400, call("GET", download, cookie).status);
    }

    // Runs the request with the report folder moved away.
    static e2e::Response withoutReportFolder(const std::string& method, const std::string& path)
    {
        const std::string folder = rig->home() + "/report";
        const std::string aside = rig->home() + "/report-aside";
        EXPECT_EQ(0, std::rename(folder.c_str(), aside.c_str()));
        const e2e::Response r = call(method, path, *viewer);
        EXPECT_EQ(0, std::rename(aside.c_str(), folder.c_str()));
        return r;
    }
};

TEST_F(ReportRoutes, TheDiagnosticFileHoldsWhatTheControllersRoutesAnswer)
{
    const e2e::Response r = call("GET", P + "/diagnostic", *viewer);
    ASSERT_EQ(200, r.status) << r.body;
    const json::Object body = e2e::bodyOf(r);
    const std::string name = QX_SAS + ".json";
    const std::string location = str(body, "value.properties.location");
    EXPECT_EQ(rig->uriPrefix() + "/1.0/servers/0/download/" + name, e2e::withoutRun(location));
    EXPECT_EQ(location, r.headers.at("location"));
    EXPECT_EQ(0, firstCode(body));
    EXPECT_EQ("DIAGNOSTIC", str(body, "diagnostic.self.type"));
    EXPECT_EQ(rig->uriPrefix() + P + "/diagnostic", str(body, "diagnostic.self.uri"));
    EXPECT_EQ(rig->uriPrefix() + P, str(body, "diagnostic.uris.controllers"));
    EXPECT_GT(num(body, "diagnostic.properties.size.value"), 0);

    const json::Object file = readJson(report(name));
    ASSERT_FALSE(file.Empty());
    EXPECT_EQ(answer(P + "/diag"), object(file, "controller"));
    ASSERT_EQ(1u, size(file, "physicalDisks"));
    EXPECT_EQ(answer(P + "/physicalDevices"), object(file, "physicalDisks.0"));
    EXPECT_EQ(answer(P + "/energypack"), object(file, "energypack"));
    // Each list's items, as their own routes answer them, in list order.
    struct List {
        const char* member;
        const char* route;
    };
    for (const List& list : {List{"logicalDrives", "/virtualdrives"}, List{"driveGroups", "/drivegroups"},
                             List{"enclosures", "/enclosures"}}) {
        SCOPED_TRACE(list.member);
        const json::Object listed = answer(P + list.route);
        ASSERT_GT(size(listed, "values"), 0u);
        ASSERT_EQ(size(listed, "values"), size(file, list.member));
        for (std::size_t i = 0; i < size(listed, "values"); ++i) {
            const std::string id = str(listed, "values." + std::to_string(i) + ".properties.displayId");
            EXPECT_EQ(answer(P + list.route + "/" + id),
                      object(file, std::string(list.member) + "." + std::to_string(i)));
        }
    }
    downloadsOnce(location, file, *admin);
}

TEST_F(ReportRoutes, BadIdsAndTheServerDiagnosticRouteAreRefused)
{
    struct Case {
        const char* path;
        int status;
    };
    for (const Case& c : {Case{"/1.0/servers/0/controllers/gen7/7a/diagnostic", 404},
                          Case{"/1.0/servers/0/controllers/gen7/-1/diagnostic", 404},
                          Case{"/1.0/servers/0/controllers/gen7/4294967296/diagnostic", 404},
                          Case{"/1.0/diagnostic/server", 400}, Case{"/1.0/diagnostic/server?server_id=0", 400}}) {
        const e2e::Response r = call("GET", c.path, *viewer);
        EXPECT_EQ(c.status, r.status) << c.path << " " << r.body;
        EXPECT_EQ(69633, firstCode(e2e::bodyOf(r))) << c.path;
        EXPECT_EQ(1u, size(e2e::bodyOf(r), "status")) << c.path;
    }
    // Refused before anything is gathered or written.
    EXPECT_FALSE(exists(report("json_serverreport.log")));
    EXPECT_TRUE(rig->server().running());
}

TEST_F(ReportRoutes, TheServerReportHoldsEveryControllerAndTheAlerts)
{
    // Only the download route answers raw text; a query naming the word
    // does not make this answer one.
    const json::Object descriptor = answer("/1.0/servers/0/server/operations/REPORT?from=download");
    EXPECT_EQ(rig->uriPrefix() + "/1.0/servers/0", str(descriptor, "value.upon.uri"));
    EXPECT_EQ("SYSTEM", str(descriptor, "value.upon.type"));
    EXPECT_EQ("[\"DOWNLOAD\"]", compact(at(descriptor, "value.properties.action")));
    EXPECT_EQ("[true]", compact(at(descriptor, "value.properties.isAllowed")));

    // A read-only session may write the report: it changes nothing. A
    // query is not read.
    const e2e::Response r = call("POST", "/1.0/servers/0/server/operations/REPORT?name=../x&download=1", *viewer);
    ASSERT_EQ(200, r.status) << r.body;
    const json::Object body = e2e::bodyOf(r);
    const std::string location = str(body, "value.properties.location");
    EXPECT_EQ(rig->uriPrefix() + "/1.0/servers/0/download/json_serverreport.log", e2e::withoutRun(location));
    EXPECT_EQ(location, r.headers.at("location"));
    EXPECT_EQ("SERVER-REPORT", str(body, "serverReport.self.type"));
    EXPECT_EQ(rig->uriPrefix() + "/1.0/servers/0", str(body, "serverReport.uris.systemdetail"));
    EXPECT_GT(num(body, "serverReport.properties.size.value"), 0);

    const json::Object file = readJson(report("json_serverreport.log"));
    ASSERT_FALSE(file.Empty());
    EXPECT_EQ("SYSTEM", str(file, "system.value.self.type")) << compact(at(file, "system"));
    const json::Object list = answer("/1.0/servers/0/controllers");
    ASSERT_EQ(size(list, "values"), size(file, "controllers"));
    std::set<std::string> generations;
    for (std::size_t i = 0; i < size(file, "controllers"); ++i) {
        const std::string entry = "controllers." + std::to_string(i);
        const std::string self = str(file, entry + ".controller.self.uri");
        EXPECT_EQ(str(list, "values." + std::to_string(i) + ".self.uri"), self);
        generations.insert(self.find("/gen8/") != std::string::npos ? "gen8" : "gen7");
        const std::string path = self.substr(rig->uriPrefix().size());
        // Every list the controller names, as its route answers it.
        EXPECT_EQ(answer(path + "/physicalDevices"), object(file, entry + ".physicalDisks")) << self;
        if (object(file, entry + ".controller.uris").Has("virtualDrives")) {
            EXPECT_EQ(size(answer(path + "/virtualDrives"), "values"), size(file, entry + ".logicalDrives.values"))
                << self;
        }
        EXPECT_TRUE(object(file, entry).Has("enclosures")) << self;
    }
    EXPECT_EQ((std::set<std::string>{"gen7", "gen8"}), generations);
    EXPECT_TRUE(object(file, "controllers.0").Has("energypack"));
    const json::Object alerts = object(file, "alerts");
    ASSERT_GT(size(alerts, "value.properties.actions"), 0u);
    for (std::size_t i = 0; i < size(alerts, "value.properties.actions"); ++i)
        EXPECT_NE("EMAIL", str(alerts, "value.properties.actions." + std::to_string(i) + ".type"));
    downloadsOnce(location, file, *viewer);
}

TEST_F(ReportRoutes, AReportThatCannotBeWrittenIsAFailure)
{
    struct Case {
        const char* method;
        const char* path;
        const char* name;
    };
    for (const Case& c : {Case{"GET", "/1.0/servers/0/controllers/gen7/0/diagnostic", "0x5000000000000a01.json"},
                          Case{"POST", "/1.0/servers/0/server/operations/REPORT", "json_serverreport.log"}}) {
        SCOPED_TRACE(c.path);
        const std::string download = std::string("/1.0/servers/0/download/") + c.name;
        // Offers of earlier reports are taken first.
        for (int i = 0; i < 100 && call("GET", download, *viewer).status == 200; ++i) {
        }
        const e2e::Response r = withoutReportFolder(c.method, c.path);
        EXPECT_EQ(500, r.status) << r.body;
        EXPECT_EQ(1, firstCode(e2e::bodyOf(r))) << r.body;
        EXPECT_FALSE(e2e::bodyOf(r).Has("value")) << r.body;
        EXPECT_TRUE(r.headers.count("location") == 0 || r.headers.at("location").empty()) << r.body;
        EXPECT_EQ(400, call("GET", download, *viewer).status);
    }
}

TEST_F(ReportRoutes, BothCorporaWriteTheirOwnGenerationsTreeAndIndex)
{
    struct Case {
        const char* generation;
        const char* other;
        const char* route;
        const char* tree;
        const char* index;
    };
    for (const Case& c : {Case{"gen7", "gen8", "/1.0/servers/0/gen7/corpus7", "GEN7", "schemaList7_GET.json"},
                          Case{"gen8", "gen7", "/1.0/servers/0/gen8/corpus8", "GEN8", "schemaList_GET.json"}}) {
        SCOPED_TRACE(c.generation);
        const std::string gen = c.generation;
        const e2e::Response r = call("GET", c.route, *admin);
        ASSERT_EQ(200, r.status) << r.body;
        const json::Object body = e2e::bodyOf(r);
        const std::string location =
            std::string("/report/") + c.tree + "/orvane/storage/qx/api/1.0/servers/0/" + c.index;
        EXPECT_EQ(location, r.headers.at("location"));
        const std::string published = str(body, "value.properties.path");
        EXPECT_EQ(0u, published.find("http://"));
        EXPECT_TRUE(endsWith(published, ":2463" + location)) << published;
        EXPECT_EQ("SERVER-CORPUS", str(body, "value.self.type"));
        EXPECT_GT(num(body, "value.properties.size.value"), 0);

        const std::string root = rig->home() + "/report/" + c.tree + "/orvane/storage/qx/api/1.0";
        const json::Object index = readJson(rig->home() + location);
        EXPECT_TRUE(endsWith(str(index, "uriroot"), ":2463/report/orvane/storage/qx/api/1.0")) << str(index, "uriroot");
        // Every entry names a file of the tree holding an answer; no
        // controller of the other generation is among them.
        std::set<std::string> described;
        for (std::size_t i = 0; i < size(index, "apis"); ++i) {
            const std::string entry = "apis." + std::to_string(i);
            const std::string uri = str(index, entry + ".uri");
            ASSERT_EQ(0u, uri.find("/1.0/")) << uri;
            EXPECT_EQ("GET", str(index, entry + ".verb"));
            EXPECT_TRUE(std::ifstream(root + uri.substr(4)).good()) << uri;
            // The adapters without a configuration service answer it with {}.
            if (!endsWith(uri, "/configurationService.json")) {
                EXPECT_FALSE(readJson(root + uri.substr(4)).Empty()) << uri;
            }
            EXPECT_EQ(std::string::npos, uri.find(std::string("/controllers/") + c.other + "/")) << uri;
            described.insert(str(index, entry + ".description") + " " + uri);
        }
        const std::string controller = "/1.0/servers/0/controllers/" + gen + "/0";
        for (const std::string& expected :
             {std::string("GET system /1.0/servers/0.json"),
              "GET controllers /1.0/servers/0/controllers/" + gen + ".json", "GET controller " + controller + ".json",
              "GET controller-operations " + controller + "/operations.json",
              "GET physicalDevices " + controller + "/physicalDevices.json",
              "GET enclosures " + controller + "/enclosures.json"})
            EXPECT_EQ(1u, described.count(expected)) << expected;
        EXPECT_FALSE(exists(root + "/servers/0/controllers/" + c.other));
        EXPECT_NE(std::string::npos, str(readJson(root + "/servers/0/controllers/" + gen + "/0.json"), "value.self.uri")
                                         .find("/controllers/" + gen + "/0"));
        EXPECT_EQ(answer(controller + "/physicalDevices"),
                  readJson(root + "/servers/0/controllers/" + gen + "/0/physicalDevices.json"));

        // A later run writes the tree again.
        const std::string list = root + "/servers/0/controllers/" + gen + ".json";
        ASSERT_EQ(0, std::remove(list.c_str()));
        ASSERT_EQ(200, call("GET", c.route, *admin).status);
        EXPECT_FALSE(readJson(list).Empty());
        EXPECT_EQ(size(index, "apis"), size(readJson(rig->home() + location), "apis"));
    }
    // The older corpus walks the older controller's operations and elements.
    const std::string older = rig->home() + "/report/GEN7/orvane/storage/qx/api/1.0/servers/0/controllers/gen7/0";
    EXPECT_FALSE(readJson(older + "/operations/PATROL-READ.json").Empty());
    // An operation of another subtype than NONE is named by both.
    const json::Object index =
        readJson(rig->home() + "/report/GEN7/orvane/storage/qx/api/1.0/servers/0/schemaList7_GET.json");
    bool subTyped = false;
    for (std::size_t i = 0; i < size(index, "apis"); ++i)
        subTyped =
            subTyped || (str(index, "apis." + std::to_string(i) + ".uri") ==
                             "/1.0/servers/0/controllers/gen7/0/operations/CONFIGURATION_subType=TIDEWELL.json" &&
                         str(index, "apis." + std::to_string(i) + ".description") ==
                             "GET controller-operations-CONFIGURATION-TIDEWELL");
    EXPECT_TRUE(subTyped);
    EXPECT_FALSE(readJson(older + "/physicalDevices/8.json").Empty());
    EXPECT_FALSE(readJson(older + "/physicalDevices/8/operations.json").Empty());
}

TEST_F(ReportRoutes, ACorpusOfAnotherServerIsRefusedAndWritesNothing)
{
    // A session is of the server it logged in to; the folder another
    // server's corpus would be written to is never made.
    for (const char* server : {"Srv-01.A", "...", "%2e%2e", "10.0.0.1"}) {
        SCOPED_TRACE(server);
        for (const char* route : {"/gen7/corpus7", "/gen8/corpus8"}) {
            const e2e::Response r = call("GET", std::string("/1.0/servers/") + server + route, *viewer);
            EXPECT_TRUE(r.status == 401 || r.status == 410) << r.status << " " << r.body;
        }
    }
    for (const char* index : {"GEN7/orvane/storage/qx/api/1.0/servers/%s/schemaList7_GET.json",
                              "GEN8/orvane/storage/qx/api/1.0/servers/%s/schemaList_GET.json"})
        for (const char* folder : {"srv01a", "2e2e", "10001", ""}) {
            char path[160];
            std::snprintf(path, sizeof path, index, folder);
            EXPECT_FALSE(exists(rig->home() + "/report/" + path)) << path;
        }
    EXPECT_TRUE(rig->server().running());
}

TEST_F(ReportRoutes, ACorpusWhoseTreeCannotBeMadeIsAFailure)
{
    // A file where the tree's folder belongs.
    const std::string tree = rig->home() + "/report/GEN8";
    const std::string aside = rig->home() + "/report/GEN8-aside";
    const bool existed = std::rename(tree.c_str(), aside.c_str()) == 0;
    e2e::writeFile(tree, "not a folder");
    const e2e::Response r = call("GET", "/1.0/servers/0/gen8/corpus8", *viewer);
    ASSERT_EQ(0, std::remove(tree.c_str()));
    if (existed) {
        ASSERT_EQ(0, std::rename(aside.c_str(), tree.c_str()));
    }
    EXPECT_EQ(500, r.status) << r.body;
    EXPECT_EQ(1, firstCode(e2e::bodyOf(r))) << r.body;
    EXPECT_FALSE(e2e::bodyOf(r).Has("value")) << r.body;
    EXPECT_EQ(200, call("GET", "/1.0/servers/0/gen8/corpus8", *viewer).status);
}

TEST_F(ReportRoutes, AFailingListEndsTheServerReportWithItsStatus)
{
    // The older controller's drive list read fails once an event has made
    // the cached list stale.
    ASSERT_EQ("ok", sim("fail * 0 1/4 status=0x0C"));
    ASSERT_EQ("ok", sim("fail * 0 0x02010000 status=0x0C"));
    e2e::Response r;
    for (int i = 0; i < 50; ++i) {
        ASSERT_EQ(0u, sim("event 0 85").rfind("ok", 0));
        r = call("POST", "/1.0/servers/0/server/operations/REPORT", *viewer);
        if (r.status != 200) break;
        usleep(20 * 1000);
    }
    const e2e::Response list = call("GET", P + "/physicalDevices", *viewer);
    ASSERT_EQ("ok", sim("clear"));
    ASSERT_EQ(0u, sim("event 0 85").rfind("ok", 0));
    EXPECT_EQ(500, list.status) << list.body;
    EXPECT_EQ(list.status, r.status) << r.body;
    EXPECT_FALSE(e2e::bodyOf(r).Has("value")) << r.body;
    EXPECT_FALSE(e2e::bodyOf(r).Has("status")) << r.body;
}

}  // namespace
