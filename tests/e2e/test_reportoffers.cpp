// What the reports of both generations and the server leave on offer,
// through lighttpd on the default simulated topology: the controllers'
// files the server report's archive packed are no download of their own,
// two runs of one report name are each their own download at an address
// of their own, a report whose
// read failed offers nothing, and what an earlier run of the server left
// in the report folder is gone at start. The last test downloads whatever
// the suite left on offer and finds the folder empty of report files.

#include "Accounts.h"
#include "Answers.h"
#include "ReportFolder.h"
#include "Rig.h"

#include <sys/stat.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using e2e::firstCode;
using nlohmann::json;

const std::string SERVER = "/1.0/servers/0";
const std::string CONTROLLER = SERVER + "/controllers/gen7/0";

class ReportOffers : public e2e::LoggedInTest<ReportOffers> {
public:
    static constexpr const char* NAME = "reportoffers";
    static void prepare(e2e::RigOptions&, const std::string&) {}

protected:
    static e2e::Response call(const std::string& method, const std::string& path,
                              const std::string& body = e2e::REPORT_BODY)
    {
        return rig->request(method, rig->uriPrefix() + path, method == "GET" ? "" : body,
                            {*admin, "Content-Type: application/json"}, 120000);
    }
    static std::string download(const std::string& name) { return SERVER + "/download/" + name; }
    // The report folder's own files: the corpus trees' folders and index
    // files are the corpus routes', read again by their clients.
    static std::vector<std::string> reports()
    {
        std::vector<std::string> kept;
        for (const std::string& name : e2e::reportFiles(*rig)) {
            struct stat status;
            if (::lstat((rig->home() + "/report/" + name).c_str(), &status) != 0 || S_ISDIR(status.st_mode)) continue;
            if (name.find("schemaList") != std::string::npos) continue;
            kept.push_back(name);
        }
        return kept;
    }
};

TEST_F(ReportOffers, WhatTheArchivePackedIsNoDownloadOfItsOwn)
{
    const e2e::Response r =
        call("POST", SERVER + "/operations/REPORT?includetty=1&includeevents=1&includedequeue=1&includepllog=1");
    ASSERT_EQ(200, r.status) << r.body;
    const std::vector<std::string> before = reports();
    ASSERT_FALSE(before.empty());
    e2e::fetchLocationOnce(*rig, r, *admin);
    // The archive was the only report left: the controllers' files it
    // packed went with their offers.
    EXPECT_EQ(reports(), std::vector<std::string>()) << "before the download: " << before.size() << " files";
    for (const char* packed : {"json_0x5000000000000e01_event.log", "json_0x5000000000000a01_event.log",
                               "json_0x5000000000000a01_tty.log"})
        EXPECT_EQ(400, call("GET", download(packed)).status) << packed;
}

// Two runs of one report written before either is fetched: each answer
// names its own run, under the report's one file name, and serves that
// run's content whichever client fetches first.
TEST_F(ReportOffers, EachRunOfOneNameServesItsOwnFileWhicheverIsFetchedFirst)
{
    const std::string slot = CONTROLLER + "/slotgroups/1/slots/3/operations/MANAGE";
    const auto csr = [&](const char* subject) {
        return call("POST", slot, std::string(R"({"action": "EXPORT-CSR", "parameters": {"subject": ")") + subject +
                                      "\"}}");
    };
    const std::string report = CONTROLLER + "/operations/REPORT";
    const std::string gen8Report = SERVER + "/controllers/gen8/0/operations/REPORT";
    const struct {
        const char* what;
        std::function<e2e::Response(int)> write;  // run 0 or 1
        const char* marks[2];                     // what only that run's file holds
        bool laterFirst;
    } cases[] = {
        {"signing requests, the later fetched first", [&](int i) { return csr(i ? "CN=second-run" : "CN=first-run"); },
         {"CN=first-run", "CN=second-run"}, true},
        {"signing requests, in order", [&](int i) { return csr(i ? "CN=second-run" : "CN=first-run"); },
         {"CN=first-run", "CN=second-run"}, false},
        {"controller report archives, the later fetched first",
         [&](int i) { return call("POST", report + (i ? "?zipFiles=1" : "?includeTTY=1&format=txt")); },
         {"_diagnostic.txt", "_diagnostic.log"}, true},
        {"Gen8 controller report archives, the later fetched first",
         [&](int i) { return call("POST", gen8Report + (i ? "?zipFiles=1" : "?includeTTY=1&format=txt")); },
         {"_diagnostic.txt", "_diagnostic.log"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> paths;
        for (int i = 0; i < 2; ++i) {
            const e2e::Response r = c.write(i);
            ASSERT_EQ(200, r.status) << r.body;
            paths.push_back(r.headers.at("location").substr(rig->uriPrefix().size()));
        }
        // One file name, the one a user sees; two addresses.
        EXPECT_EQ(e2e::withoutRun(paths[0]), e2e::withoutRun(paths[1]));
        EXPECT_NE(paths[0], paths[1]);
        for (int i : c.laterFirst ? std::vector<int>{1, 0} : std::vector<int>{0, 1}) {
            const e2e::Response served = call("GET", paths[i]);
            ASSERT_EQ(200, served.status) << i;
            EXPECT_NE(std::string::npos, served.body.find(c.marks[i])) << i;
            EXPECT_EQ(std::string::npos, served.body.find(c.marks[1 - i])) << i;
            EXPECT_EQ(400, call("GET", paths[i]).status) << i << ": served once";
        }
        // Both runs were served and their files removed: the name offers
        // nothing more.
        EXPECT_EQ(400, call("GET", e2e::withoutRun(paths[0])).status);
        EXPECT_EQ(reports(), std::vector<std::string>());
    }

    // An address of a run that is not on offer serves no other run's file;
    // the file's address without a run is served the oldest run, as before.
    std::vector<std::string> paths;
    for (const char* subject : {"CN=first-run", "CN=second-run"})
        paths.push_back(csr(subject).headers.at("location").substr(rig->uriPrefix().size()));
    EXPECT_EQ(400, call("GET", e2e::withoutRun(paths[0]) + "?run=0123456789abcdef").status);
    const e2e::Response oldest = call("GET", e2e::withoutRun(paths[0]));
    EXPECT_NE(std::string::npos, oldest.body.find("CN=first-run")) << oldest.body;
    EXPECT_EQ(400, call("GET", paths[0]).status) << "the first run was served";
    EXPECT_NE(std::string::npos, call("GET", paths[1]).body.find("CN=second-run"));
    EXPECT_EQ(reports(), std::vector<std::string>());
}

TEST_F(ReportOffers, AFailedReadOffersNothingAndAVirtualDriveReportKeepsTheAddress)
{
    // No controller 4000: its TTY log is not read, and nothing is offered.
    const e2e::Response missing =
        call("POST", SERVER + "/controllers/gen7/4000/ttylog/operations/REPORT", R"({"action": "DOWNLOAD"})");
    EXPECT_NE(200, missing.status) << missing.body;
    EXPECT_EQ(0u, missing.headers.count("location")) << missing.body;
    EXPECT_EQ(reports(), std::vector<std::string>());
    EXPECT_EQ(400, call("GET", download("json_0x0_tty.log")).status);

    // A failing read of a controller that is there: the same.
    ASSERT_EQ(sim("fail * 0 0x01090200 status=0x0C"), "ok");
    const e2e::Response failed =
        call("POST", CONTROLLER + "/ttylog/operations/REPORT", R"({"action": "DOWNLOAD"})");
    ASSERT_EQ(sim("clear"), "ok");
    EXPECT_NE(200, failed.status) << failed.body;
    EXPECT_EQ(reports(), std::vector<std::string>());

    const e2e::Response vd = call("POST", CONTROLLER + "/virtualdrives/0/operations/REPORT");
    ASSERT_EQ(200, vd.status) << vd.body;
    EXPECT_EQ(rig->uriPrefix() + download("json_0x5000000000000a01_vd_0.log"), e2e::withoutRun(vd.headers.at("location")));
    e2e::fetchLocationOnce(*rig, vd, *admin);
}

// A run is kept for the access level of the session that made it: a
// read-only session can neither fetch an administrator's run nor use it
// up, by its address or by the file's name, and by the name alone it is
// served the oldest run it may have. Its own runs stay its own to fetch,
// and an administrator may fetch them too.
TEST_F(ReportOffers, ARunOfAHigherAccessLevelIsNeitherServedNorUsedUp)
{
    const auto as = [&](const std::string& cookie, const std::string& method, const std::string& path) {
        return rig->request(method, rig->uriPrefix() + path, method == "GET" ? "" : e2e::REPORT_BODY,
                            {cookie, "Content-Type: application/json"}, 120000);
    };
    const auto runOf = [&](const e2e::Response& r) { return r.headers.at("location").substr(rig->uriPrefix().size()); };
    const auto refused = [&](const e2e::Response& r, const std::string& what) {
        EXPECT_EQ(403, r.status) << what << " " << r.body;
        EXPECT_EQ(5059, firstCode(e2e::bodyOf(r))) << what << " " << r.body;
    };

    const e2e::Response written = as(*admin, "POST", SERVER + "/operations/REPORT");
    ASSERT_EQ(200, written.status) << written.body;
    const std::string report = runOf(written);
    refused(as(*viewer, "GET", report), "the administrator's run by its address");
    refused(as(*viewer, "GET", e2e::withoutRun(report)), "the administrator's run by its name");
    const e2e::Response served = as(*admin, "GET", report);
    EXPECT_EQ(200, served.status) << "the administrator's link still serves it";
    EXPECT_NE(std::string::npos, served.body.find("\"controllers\"")) << served.body.substr(0, 200);

    // One report name, written by each level in turn: the administrator's
    // first, then the viewer's.
    const std::string pack = CONTROLLER + "/energypack/operations/REPORT";
    const std::string adminRun = runOf(as(*admin, "POST", pack));
    const std::string viewerRun = runOf(as(*viewer, "POST", pack));
    ASSERT_EQ(e2e::withoutRun(adminRun), e2e::withoutRun(viewerRun));
    const std::string name = e2e::withoutRun(adminRun);
    EXPECT_EQ(200, as(*viewer, "GET", name).status) << "the viewer's own run, the oldest it may have";
    EXPECT_EQ(400, as(*viewer, "GET", viewerRun).status) << "the viewer's run was the one served";
    refused(as(*viewer, "GET", name), "only the administrator's run is left");
    EXPECT_EQ(200, as(*admin, "GET", adminRun).status) << "and it was not used up";

    const std::string mine = runOf(as(*viewer, "POST", pack));
    EXPECT_EQ(200, as(*viewer, "GET", mine).status) << "a viewer's run by its address";
    const std::string theirs = runOf(as(*viewer, "POST", pack));
    EXPECT_EQ(200, as(*admin, "GET", e2e::withoutRun(theirs)).status) << "a viewer's run fetched by an administrator";
    EXPECT_EQ(reports(), std::vector<std::string>());
}

// A client that repeats a report without fetching it leaves ten runs of
// it on offer: each further run withdraws the oldest with its file.
TEST_F(ReportOffers, TenUnfetchedRunsOfOneReportStayOnOffer)
{
    const std::string report = rig->uriPrefix() + CONTROLLER + "/energypack/operations/REPORT";
    std::vector<std::string> paths;
    for (int i = 0; i < 100; ++i) {
        const e2e::Response r =
            rig->request("POST", report, e2e::REPORT_BODY, {*viewer, "Content-Type: application/json"});
        ASSERT_EQ(200, r.status) << i << ": " << r.body;
        paths.push_back(r.headers.at("location").substr(rig->uriPrefix().size()));
    }
    EXPECT_EQ(10u, reports().size());
    EXPECT_EQ(400, call("GET", paths[89]).status) << "the eleventh newest run was withdrawn";
    for (int i = 90; i < 100; ++i) EXPECT_EQ(200, call("GET", paths[i]).status) << i;
    EXPECT_EQ(reports(), std::vector<std::string>());
}

TEST_F(ReportOffers, WhatAnEarlierRunLeftInTheReportFolderIsGoneAtStart)
{
    ASSERT_EQ(200, call("POST", CONTROLLER + "/energypack/operations/REPORT").status);
    e2e::writeFile(rig->home() + "/report/json_stray.log", "left by a crash");
    ASSERT_FALSE(reports().empty());
    ASSERT_EQ(0, rig->stopServer());
    rig->restartServer();
    EXPECT_EQ(reports(), std::vector<std::string>());
    *admin = login("opsadmin", "Adm1n-pass");
    *viewer = login("viewer", "V1ew-pass");
}

// Runs after the suite's flows: whatever is left in the report folder is a
// file some offer still owes, and downloading every offer empties it.
TEST_F(ReportOffers, EveryFileLeftIsOnOffer)
{
    ASSERT_EQ(200, call("POST", SERVER + "/operations/REPORT").status);
    ASSERT_EQ(200, call("POST", CONTROLLER + "/virtualdrives/1/operations/REPORT").status);
    for (const std::string& file : reports()) {
        // A run's file kept aside for its offer: "." purpose "." pid "."
        // count "." and the report's name.
        std::size_t at = 0;
        for (int dots = 0; dots < 4 && file[0] == '.' && at != std::string::npos; ++dots) at = file.find('.', at) + 1;
        const std::string name = file.substr(at);
        while (call("GET", download(name)).status == 200) {
        }
    }
    EXPECT_EQ(reports(), std::vector<std::string>());
}

}  // namespace
