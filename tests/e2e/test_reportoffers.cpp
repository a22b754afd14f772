// What the reports of the older generation and the server leave on offer,
// through lighttpd on the default simulated topology: the controllers'
// files the server report's archive packed are no download of their own,
// two runs of one report name are each their own download, a report whose
// read failed offers nothing, and what an earlier run of the server left
// in the report folder is gone at start. The last test downloads whatever
// the suite left on offer and finds the folder empty of report files.

#include "Accounts.h"
#include "Answers.h"
#include "ReportFolder.h"
#include "Rig.h"

#include <sys/stat.h>

#include <algorithm>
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
    static e2e::Response call(const std::string& method, const std::string& path, const std::string& body = "{}")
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
    for (const char* packed : {"json_0x500605b000000e01_event.log", "json_0x500605b000000a01_event.log",
                               "json_0x500605b000000a01_tty.log"})
        EXPECT_EQ(400, call("GET", download(packed)).status) << packed;
}

TEST_F(ReportOffers, TwoRunsOfOneNameAreEachTheirOwnDownload)
{
    const std::string slot = CONTROLLER + "/slotgroups/1/slots/3/operations/MANAGE";
    std::vector<std::string> locations;
    for (const char* subject : {"C=US,CN=first-run", "C=US,CN=second-run"}) {
        const e2e::Response r =
            call("POST", slot, std::string(R"({"action": "EXPORT-CSR", "parameters": {"subject": ")") + subject + "\"}}");
        ASSERT_EQ(200, r.status) << r.body;
        locations.push_back(r.headers.at("location"));
    }
    ASSERT_EQ(locations[0], locations[1]);
    // The downloads are served in the order the runs were written, each
    // its own run's file.
    const std::string path = locations[0].substr(rig->uriPrefix().size());
    const e2e::Response first = call("GET", path);
    const e2e::Response second = call("GET", path);
    EXPECT_EQ(200, first.status);
    EXPECT_EQ(200, second.status);
    EXPECT_NE(std::string::npos, first.body.find("CN=first-run")) << first.body;
    EXPECT_NE(std::string::npos, second.body.find("CN=second-run")) << second.body;
    EXPECT_EQ(400, call("GET", path).status);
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
    EXPECT_EQ(rig->uriPrefix() + download("json_0x500605b000000a01_vd_0.log"), vd.headers.at("location"));
    e2e::fetchLocationOnce(*rig, vd, *admin);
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
