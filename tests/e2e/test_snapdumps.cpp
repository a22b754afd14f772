// An older controller's snapshot dumps through lighttpd on the default
// simulated topology (controller 0): the descriptor lists the dumps,
// CREATE makes one and downloads it, two ids download as one archive,
// CLEAR empties the list, and nothing of a download stays behind.

#include "Accounts.h"
#include "Answers.h"
#include "ReportFolder.h"
#include "Rig.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../common/JsonPath.h"
#include "libsysbase/Json.h"

using namespace jsonpath;

namespace {

using e2e::firstCode;

// Kept without the rig's prefix, because call() puts uriPrefix() in front of each path it is
// given.
const std::string REPORT = "/1.0/servers/0/controllers/gen7/0/snapdump/operations/REPORT";
const std::string SAS = "0x5000000000000a01";

// The helpers are static and work on the rig and the admin session that the base class provides.
class Snapdumps : public e2e::LoggedInTest<Snapdumps> {
public:
    static constexpr const char* NAME = "snapdumps";
    static void prepare(e2e::RigOptions&, const std::string&) {}

protected:
    // The cookie decides which account the request runs as. A caller that needs another path must
    // spell out the body too, even an empty one, since path comes last.
    static e2e::Response call(const std::string& method, const std::string& cookie, const std::string& body = "",
                              const std::string& path = REPORT)
    {
        return rig->request(method, rig->uriPrefix() + path, body, {cookie, "Content-Type: application/json"});
    }
    // Uses EXPECT because gtest's ASSERT macros need a function returning void. After a wrong
    // status the body is still parsed, so checks in the caller may fail as well.
    static json::Object descriptor()
    {
        const e2e::Response r = call("GET", *admin);
        EXPECT_EQ(200, r.status) << r.body;
        return e2e::bodyOf(r);
    }
    static std::vector<std::string> reportFiles() { return e2e::reportFiles(*rig); }
    static std::string fetchOnce(const e2e::Response& r) { return e2e::fetchLocationOnce(*rig, r, *admin); }
};

TEST_F(Snapdumps, CreateDownloadArchiveAndClearFollowTheControllersDumps)
{
    json::Object d = descriptor();
    EXPECT_EQ("SNAP-DUMP", str(d, "value.upon.type"));
    EXPECT_EQ(rig->uriPrefix() + "/1.0/servers/0/controllers/gen7/0", str(d, "value.upon.uri"));
    EXPECT_EQ("[\"DOWNLOAD\",\"CLEAR\",\"CREATE\"]", compact(at(d, "value.properties.action")));
    // Flags go by position with the actions above: with no dump held, DOWNLOAD and CLEAR are off
    // and only CREATE is on.
    EXPECT_EQ("[false,false,true]", compact(at(d, "value.properties.isAllowed")));
    EXPECT_EQ("{}", compact(at(d, "value.parameters")));

    // Comes before the admin's CREATE, so a refused request that still made a dump would show up
    // as a wrong id below.
    EXPECT_EQ(403, call("POST", *viewer, R"({"action": "CREATE"})").status);
    const e2e::Response created = call("POST", *admin, R"({"action": "CREATE"})");
    // Everything below reads this answer, so a failed CREATE ends the test here.
    ASSERT_EQ(200, created.status) << created.body;
    const json::Object answer = e2e::bodyOf(created);
    EXPECT_EQ(0, firstCode(answer));
    const std::string location = str(answer, "value.properties.location");
    // find() giving 0 means the location starts with this text; a match further in, or npos for
    // none, fails. The "_id1_" part ties the file to the controller's first dump.
    EXPECT_EQ(0u, location.find(rig->uriPrefix() + "/1.0/servers/0/download/snapdump_" + SAS + "_id1_")) << location;
    // Compares the last four characters, so the location must have at least that many.
    EXPECT_EQ(".log", e2e::withoutRun(location).substr(e2e::withoutRun(location).size() - 4));
    EXPECT_EQ(0u, fetchOnce(created).find("snapdump 1 of SIMQX0001"));

    // This answer's location is deliberately not fetched, so a dump file is still waiting when the
    // files are listed below.
    ASSERT_EQ(200, call("POST", *admin, R"({"action": "CREATE"})").status);
    d = descriptor();
    EXPECT_EQ("[true,true,true]", compact(at(d, "value.properties.isAllowed")));
    // Asserted, since the next checks index entries 0 and 1.
    ASSERT_EQ(2u, size(d, "value.parameters.info"));
    EXPECT_EQ(1, num(d, "value.parameters.info.0.id"));
    EXPECT_EQ("USER", str(d, "value.parameters.info.0.triggerType"));
    EXPECT_EQ("BYTES", str(d, "value.parameters.info.0.size.unit"));
    // The time differs from run to run, so only its length is checked.
    EXPECT_EQ(20u, str(d, "value.parameters.info.0.time").size());
    EXPECT_EQ(2, num(d, "value.parameters.info.1.id"));

    // The first dump file was fetched; the second CREATE's is still offered.
    for (const std::string& name : reportFiles()) {
        const e2e::Response served = call("GET", *admin, "", "/1.0/servers/0/download/" + name);
        EXPECT_EQ(200, served.status) << name;
    }
    const e2e::Response both =
        call("POST", *admin, R"({"action": "DOWNLOAD", "parameters": {"info": [{"id": 1}, {"id": 2}]}})");
    ASSERT_EQ(200, both.status) << both.body;
    EXPECT_EQ(rig->uriPrefix() + "/1.0/servers/0/download/" + SAS + "_reports.zip",
              e2e::withoutRun(both.headers.at("location")));
    // Compares the whole list, so one leftover .log file beside the archive would fail it.
    EXPECT_EQ((std::vector<std::string>{SAS + "_reports.zip"}), reportFiles()) << "the packed dumps are gone";
    // Zip data starts with the bytes "PK", which shows that an archive came back and not an error
    // text.
    EXPECT_EQ(0u, fetchOnce(both).find("PK"));
    // A single fetch is enough to remove the archive.
    EXPECT_TRUE(reportFiles().empty());

    ASSERT_EQ(200, call("POST", *admin, R"({"action": "CLEAR"})").status);
    EXPECT_EQ("[false,false,true]", compact(at(descriptor(), "value.properties.isAllowed")));
}

TEST_F(Snapdumps, BadRequestsChangeNothingAndLeaveNoFile)
{
    // The codes tell three refusals apart: a missing or wrongly cased action gives 69633, a
    // DOWNLOAD without usable ids gives 5002, and a well-formed id that cannot be served gives
    // 69637. So 300 and -1 fail as values, while 77 gets past that check.
    const struct {
        std::string body;
        long status;
        int code;
    } cases[] = {
        {"{}", 400, 69633},
        {R"({"action": "create"})", 400, 69633},
        {R"({"action": "DOWNLOAD"})", 400, 5002},
        {R"({"action": "DOWNLOAD", "parameters": {"info": [{"id": "x"}]}})", 400, 5002},
        {R"({"action": "DOWNLOAD", "parameters": {"info": [{"id": 300}]}})", 400, 5002},
        {R"({"action": "DOWNLOAD", "parameters": {"info": [{"id": -1}]}})", 400, 5002},
        // A dump the controller does not hold, while it holds none: the
        // descriptor offers no download.
        {R"({"action": "DOWNLOAD", "parameters": {"info": [{"id": 77}]}})", 400, 69637},
    };
    for (const auto& c : cases) {
        const e2e::Response r = call("POST", *admin, c.body);
        EXPECT_EQ(c.status, r.status) << c.body << " " << r.body;
        EXPECT_EQ(c.code, firstCode(e2e::bodyOf(r))) << c.body;
        // A refusal must not point to a download either.
        EXPECT_EQ(0u, r.headers.count("location")) << c.body;
    }
    // Checked once after all rows, so a file left by any of them is caught.
    EXPECT_TRUE(reportFiles().empty());
    // 77 is a well-formed controller number that matches no controller, hence 404 with a code of
    // its own.
    const e2e::Response unknown =
        call("POST", *admin, R"({"action": "CLEAR"})", "/1.0/servers/0/controllers/gen7/77/snapdump/operations/REPORT");
    EXPECT_EQ(404, unknown.status);
    EXPECT_EQ(69634, firstCode(e2e::bodyOf(unknown)));
    // Number parsing that stopped at the first bad character would read "0x" as 0 and clear the
    // real controller's dumps; the 404 shows the whole segment has to be a number.
    const e2e::Response bad =
        call("POST", *admin, R"({"action": "CLEAR"})", "/1.0/servers/0/controllers/gen7/0x/snapdump/operations/REPORT");
    EXPECT_EQ(404, bad.status);
}

}  // namespace
