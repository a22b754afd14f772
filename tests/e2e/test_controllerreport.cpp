// An older controller's report through lighttpd on the default simulated
// topology (RAID controller 0 with an energy pack): the document of the
// other routes' answers, alone or packed with the logs asked for, and
// nothing of it left in the report folder once fetched.

#include "Accounts.h"
#include "Answers.h"
#include "ReportFolder.h"
#include "Rig.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../common/JsonPath.h"
#include "libsysbase/Json.h"

using namespace jsonpath;

namespace {

using e2e::firstCode;
using e2e::memberNames;

// The tests put rig->uriPrefix() before this path. It names controller 0, whose address is the
// constant below, so the two have to change together.
const std::string REPORT = "/1.0/servers/0/controllers/gen7/0/operations/REPORT";
const std::string SAS = "0x5000000000000a01";

// Works on the rig and the two sessions that LoggedInTest shares between the tests. A report left
// behind by one test would turn up in another's reportFiles(), so each test ends by checking that
// the folder is empty.
class ControllerReport : public e2e::LoggedInTest<ControllerReport> {
public:
    static constexpr const char* NAME = "controllerreport";
    static void prepare(e2e::RigOptions&, const std::string&) {}

protected:
    // The query is appended as it stands: it brings its own "?" or is empty. The cookie is a
    // complete header line, so the same call goes out for either user.
    static e2e::Response post(const std::string& query, const std::string& cookie)
    {
        return rig->request("POST", rig->uriPrefix() + REPORT + query, e2e::REPORT_BODY,
                            {cookie, "Content-Type: application/json"});
    }
    static std::vector<std::string> reportFiles() { return e2e::reportFiles(*rig); }
    static std::string fetchOnce(const e2e::Response& r) { return e2e::fetchLocationOnce(*rig, r, *admin); }
};

TEST_F(ControllerReport, TheDocumentHoldsTheOtherRoutesAnswers)
{
    const json::Object d = e2e::bodyOf(rig->request("GET", rig->uriPrefix() + REPORT, "", {*admin}));
    // compact writes a lone boolean in brackets, hence "[true]"; a value that is an array already,
    // like the serial lists further down, gets no second pair.
    EXPECT_EQ("[true]", compact(at(d, "value.properties.isAllowed")));
    // The report is for full access only: a read-only session is not offered it.
    EXPECT_EQ("[false]", compact(at(e2e::bodyOf(rig->request("GET", rig->uriPrefix() + REPORT, "", {*viewer})),
                                    "value.properties.isAllowed")));
    EXPECT_EQ("CONTROLLER", str(d, "value.upon.type"));

    // The POST makes its own check of the user, apart from the flag above, and answers 403 with
    // code 5059.
    const e2e::Response refused = post("", *viewer);
    EXPECT_EQ(403, refused.status);
    EXPECT_EQ(5059, firstCode(e2e::bodyOf(refused)));

    const e2e::Response r = post("", *admin);
    ASSERT_EQ(200, r.status) << r.body;
    const json::Object answer = e2e::bodyOf(r);
    const std::string name = "json_" + SAS + "_diagnostic.log";
    EXPECT_EQ(rig->uriPrefix() + "/1.0/servers/0/download/" + name, e2e::withoutRun(r.headers.at("location")));
    // The address is given twice, in the header and in the body, and both must be the same text.
    EXPECT_EQ(r.headers.at("location"), str(answer, "value.properties.location"));
    EXPECT_EQ(rig->uriPrefix() + "/1.0/servers/0/controllers/gen7/0", str(answer, "value.uris.controllers"));
    json::Object document;
    // Fetching takes the report away, so this one body has to serve all the checks of the document
    // below.
    json::Reader::Read(document, fetchOnce(r));
    EXPECT_EQ((std::vector<std::string>{"energypack", "controller", "physicalDisks", "logicalDrives", "driveGroups",
                                        "enclosures"}),
              memberNames(document));
    EXPECT_EQ(SAS, str(document, "controller.sasAddress"));
    EXPECT_EQ(0, num(document, "physicalDisks.0.status.0.code"));
    EXPECT_TRUE(reportFiles().empty());
}

TEST_F(ControllerReport, IncludedLogsArePackedBeforeTheDocumentAndLeaveNothingBehind)
{
    // The flags are given in the order PLLOG, TTY, DEQUEUE, yet the archive must hold tty,
    // dequeue, pl: the query's order does not count. format=txt changes the ending of the document
    // only; the logs keep .log.
    const e2e::Response r = post("?includePLLOG=1&includeTTY=1&includeDEQUEUE=1&format=txt", *admin);
    ASSERT_EQ(200, r.status) << r.body;
    EXPECT_EQ(rig->uriPrefix() + "/1.0/servers/0/download/" + SAS + "_reports.zip",
              e2e::withoutRun(r.headers.at("location")));
    // Looked at before the fetch: the packed logs and the document no longer lie beside the
    // archive as files of their own.
    EXPECT_EQ((std::vector<std::string>{SAS + "_reports.zip"}), reportFiles());
    const std::string zip = fetchOnce(r);
    // A zip archive that holds entries starts with the letters PK.
    EXPECT_EQ(0u, zip.find("PK"));
    // A zip stores its entry names uncompressed, each one ahead of its data, so the first place a
    // name is found in the raw bytes gives the entry's order.
    const std::size_t tty = zip.find("json_" + SAS + "_tty.log"), dequeue = zip.find("json_" + SAS + "_dequeue.log"),
                      pl = zip.find("json_" + SAS + "_pl.log"), doc = zip.find("json_" + SAS + "_diagnostic.txt");
    ASSERT_NE(std::string::npos, tty);
    // A name that is not found gives npos, the largest value, which would pass the last comparison
    // below; only this check catches a missing document.
    ASSERT_NE(std::string::npos, doc);
    EXPECT_LT(tty, dequeue);
    EXPECT_LT(dequeue, pl);
    EXPECT_LT(pl, doc);
    EXPECT_TRUE(reportFiles().empty());

    // zipFiles alone packs the document.
    const e2e::Response zipped = post("?zipFiles=1", *admin);
    ASSERT_EQ(200, zipped.status) << zipped.body;
    // Without a format the document keeps its default ending, .log.
    EXPECT_NE(std::string::npos, fetchOnce(zipped).find("json_" + SAS + "_diagnostic.log"));
    EXPECT_TRUE(reportFiles().empty());
}

TEST_F(ControllerReport, FlagsOutOfRangeOrWithJunkAreRefused)
{
    // Each value must be 0 or 1 and nothing else. 256 has a low byte of 0, so it would pass if it
    // were cut to a byte before the range check; "1abc" and "01x" start with a valid number.
    for (const char* query : {"?includeTTY=1abc", "?includeTTY=2", "?includeEVENTS=true", "?zipFiles=256",
                              "?zipFiles=-1", "?includeZALTRALOG=01x"}) {
        const e2e::Response r = post(query, *admin);
        EXPECT_EQ(400, r.status) << query << " " << r.body;
        EXPECT_EQ(5003, firstCode(e2e::bodyOf(r))) << query;
    }
    EXPECT_TRUE(reportFiles().empty());
}

}  // namespace

namespace {

// The VPD report has no route of its own: the stand-in plugin runs its
// handler.
class VpdReport : public e2e::LoggedInTest<VpdReport> {
public:
    static constexpr const char* NAME = "vpdreport";
    static void prepare(e2e::RigOptions& options, const std::string&)
    {
        options.extraPlugins.push_back(ZALTRA_E2E_STAND_INS);
    }

protected:
    // The controller is passed as text so that a test can name one that does not exist.
    static e2e::Response post(const std::string& controller, const std::string& body, const std::string& cookie)
    {
        return rig->request("POST", rig->uriPrefix() + "/1.0/e2e/vpd/servers/0/controllers/" + controller, body,
                            {cookie, "Content-Type: application/json"});
    }
};

TEST_F(VpdReport, EachRegionAddsItsSerialToTheOnesBefore)
{
    EXPECT_EQ(403, post("0", R"({"action": "DOWNLOAD"})", *viewer).status);
    const e2e::Response r = post("0", R"({"action": "DOWNLOAD"})", *admin);
    ASSERT_EQ(200, r.status) << r.body;
    const json::Object answer = e2e::bodyOf(r);
    // Each region's list holds the serials of the regions before it too.
    ASSERT_GE(size(answer, "value.properties.customSN"), 2u);
    EXPECT_EQ(0, num(answer, "value.properties.customSN.0.region"));
    EXPECT_EQ(R"(["SIMQX0001-R0"])", compact(at(answer, "value.properties.customSN.0.serialNumber")));
    EXPECT_EQ(1, num(answer, "value.properties.customSN.1.region"));
    EXPECT_EQ(R"(["SIMQX0001-R0","SIMQX0001-R1"])", compact(at(answer, "value.properties.customSN.1.serialNumber")));
    EXPECT_EQ(rig->uriPrefix() + "/1.0/servers/0/download/" + SAS + "_reports.zip",
              e2e::withoutRun(r.headers.at("location")));
    // The request asked only for the action: here the archive is made without any zip flag, unlike
    // the controller report.
    EXPECT_EQ((std::vector<std::string>{SAS + "_reports.zip"}), e2e::reportFiles(*rig)) << "the document went in";
    const std::string zip = e2e::fetchLocationOnce(*rig, r, *admin);
    EXPECT_NE(std::string::npos, zip.find("json_" + SAS + "_vpd_0.log"));
    EXPECT_TRUE(e2e::reportFiles(*rig).empty());

    // A body without an action fails the schema (69633), while an action in lower case passes it
    // and is refused as an unknown value (5002).
    for (const auto& c : {std::make_pair("{}", 69633), std::make_pair(R"({"action": "download"})", 5002)}) {
        const e2e::Response refused = post("0", c.first, *admin);
        EXPECT_EQ(400, refused.status) << c.first;
        EXPECT_EQ(c.second, firstCode(e2e::bodyOf(refused))) << c.first;
    }
    // The id 9 is well formed but names no controller, which gives 404 and 69634 rather than a
    // schema error.
    const e2e::Response unknown = post("9", R"({"action": "DOWNLOAD"})", *admin);
    EXPECT_EQ(404, unknown.status);
    EXPECT_EQ(69634, firstCode(e2e::bodyOf(unknown)));
}

}  // namespace
