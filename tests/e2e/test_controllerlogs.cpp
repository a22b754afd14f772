// An older controller's TTY, PL and dequeue logs through lighttpd on the
// default simulated topology: RAID controller 0 and IT controller 2. Each
// download leaves a file of the report folder named from the controller's
// SAS address, announced in both location forms and served once.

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

const std::string P = "/1.0/servers/0/controllers/gen7/";

class ControllerLogs : public e2e::LoggedInTest<ControllerLogs> {
public:
    static constexpr const char* NAME = "controllerlogs";
    static void prepare(e2e::RigOptions&, const std::string&) {}

protected:
    static e2e::Response call(const std::string& method, const std::string& path, const std::string& cookie,
                              const std::string& body = std::string())
    {
        return rig->request(method, rig->uriPrefix() + path, body, {cookie, "Content-Type: application/json"});
    }
    static json::Object descriptor(const std::string& path, const std::string* session = nullptr)
    {
        const e2e::Response r = call("GET", path, session != nullptr ? *session : *admin);
        EXPECT_EQ(200, r.status) << path << " " << r.body;
        return e2e::bodyOf(r);
    }
    static std::string fetchOnce(const std::string& name)
    {
        return e2e::fetchOnce(*rig, "/1.0/servers/0/download/" + name, *admin);
    }
};

TEST_F(ControllerLogs, DescriptorsFollowTheControllersKindAndFlags)
{
    const struct {
        const char* log;
        const char* type;
        const char* raid;  // isAllowed of controller 0
        const char* it;    // and of IT controller 2
    } cases[] = {
        {"ttylog", "TTYLOG", "[true]", "[false]"},
        {"pllog", "PLLOG", "[true]", "[false]"},
        {"dequeuelog", "DEQUEUELOG", "[true]", "[false]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log);
        const std::string path = P + "0/" + c.log + "/operations/REPORT";
        const json::Object d = descriptor(path);
        EXPECT_EQ(0, firstCode(d));
        EXPECT_EQ(rig->uriPrefix() + path, str(d, "value.self.uri"));
        EXPECT_EQ("OPERATION", str(d, "value.self.type"));
        EXPECT_EQ(rig->uriPrefix() + P + "0", str(d, "value.upon.uri"));
        EXPECT_EQ(c.type, str(d, "value.upon.type"));
        EXPECT_EQ("REPORT", str(d, "value.properties.type"));
        EXPECT_EQ("[\"DOWNLOAD\"]", compact(at(d, "value.properties.action")));
        EXPECT_EQ(c.raid, compact(at(d, "value.properties.isAllowed")));
        EXPECT_EQ("[false]", compact(at(d, "value.properties.isRebootRequired")));
        EXPECT_EQ(c.it, compact(at(descriptor(P + "2/" + c.log + "/operations/REPORT"), "value.properties.isAllowed")));
        // The download takes full access: a read-only session is not offered it.
        EXPECT_EQ("[false]", compact(at(descriptor(path, viewer), "value.properties.isAllowed")));
    }
    // In another letter case the route's tail is not found: "upon" is the
    // whole URI.
    const std::string lower = P + "0/ttylog/operations/report";
    EXPECT_EQ(rig->uriPrefix() + lower, str(descriptor(lower), "value.upon.uri"));
}

TEST_F(ControllerLogs, EachDownloadLeavesOneFileNamedFromTheSasAddress)
{
    const std::string sas = "0x5000000000000a01";
    const struct {
        const char* log;
        const char* member;  // where the written log is described
        std::string name;
    } cases[] = {
        {"ttylog", "ttylog", "json_" + sas + "_tty.log"},
        {"pllog", "pllog", "json_" + sas + "_pl.log"},
        {"dequeuelog", "value", "json_" + sas + "_dequeue.log"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.log);
        const std::string path = P + "0/" + c.log + "/operations/REPORT";
        // The framework lets report writes pass at every level; the handler
        // itself refuses a read-only session.
        const e2e::Response refused = call("POST", path, *viewer, R"({"action": "DOWNLOAD"})");
        EXPECT_EQ(403, refused.status);
        EXPECT_EQ(5059, firstCode(e2e::bodyOf(refused)));

        const e2e::Response r = call("POST", path, *admin, R"({"action": "DOWNLOAD"})");
        ASSERT_EQ(200, r.status) << r.body;
        const json::Object answer = e2e::bodyOf(r);
        EXPECT_EQ(0, firstCode(answer));
        EXPECT_EQ(r.headers.at("location"), str(answer, "value.properties.location"));
        EXPECT_EQ(rig->uriPrefix() + "/1.0/servers/0/download/" + c.name, e2e::withoutRun(r.headers.at("location")));
        EXPECT_EQ(rig->uriPrefix() + path, str(answer, std::string(c.member) + ".self.uri"));
        EXPECT_EQ(rig->uriPrefix() + P + "0", str(answer, "value.uris.controller"));
        const std::string content = fetchOnce(c.name);
        const bool kilobytes = content.size() >= 1024;
        EXPECT_EQ(kilobytes ? "KB" : "B", str(answer, std::string(c.member) + ".properties.size.unit"));
        EXPECT_EQ(static_cast<double>(kilobytes ? content.size() / 1024 : content.size()),
                  num(answer, std::string(c.member) + ".properties.size.value"));
        if (std::string(c.log) == "ttylog") {
            EXPECT_EQ(0u, content.find("sim firmware ")) << content;
        } else if (std::string(c.log) == "pllog") {
            EXPECT_EQ(0u, content.find("phy ")) << content;
        } else {
            // The controller's header and body as it gave them.
            EXPECT_EQ(192u + 16 * 64 + 32, content.size());
            EXPECT_NE(std::string::npos, content.find("sim dequeue tail"));
        }
    }
    EXPECT_TRUE(e2e::readFile(rig->home() + "/report/" + cases[0].name).empty()) << "nothing stays behind";
}

TEST_F(ControllerLogs, ClearingTheTtyLogLeavesOnlyWhatFollows)
{
    const std::string name = "json_0x5000000000000a01_tty.log";
    ASSERT_EQ(403, call("DELETE", P + "0/ttylog", *viewer).status);
    const e2e::Response cleared = call("DELETE", P + "0/ttylog", *admin);
    ASSERT_EQ(200, cleared.status) << cleared.body;
    EXPECT_EQ(0, firstCode(e2e::bodyOf(cleared)));
    ASSERT_EQ(200, call("POST", P + "0/ttylog/operations/REPORT", *admin, R"({"action": "DOWNLOAD"})").status);
    const std::string content = fetchOnce(name);
    EXPECT_EQ(0u, content.find("sim firmware ")) << content;
    EXPECT_EQ(std::string::npos, content.find("evt ")) << content;
}

TEST_F(ControllerLogs, BadRequestsAreAnsweredAndLeaveNoFile)
{
    const struct {
        const char* method;
        std::string path;
        const char* body;
        long status;
        int code;
    } cases[] = {
        {"POST", P + "0/ttylog/operations/REPORT", "{}", 400, 69633},
        {"POST", P + "0/ttylog/operations/REPORT", R"({"action": "download"})", 400, 69633},
        {"POST", P + "0/pllog/operations/REPORT", R"({"action": 5})", 400, 69633},
        {"POST", P + "0/dequeuelog/operations/REPORT", R"({"action": ["DOWNLOAD"]})", 400, 69633},
        {"POST", P + "7a/ttylog/operations/REPORT", R"({"action": "DOWNLOAD"})", 404, 69633},
        {"POST", P + "-1/pllog/operations/REPORT", R"({"action": "DOWNLOAD"})", 404, 69633},
        {"GET", P + "7a/dequeuelog/operations/REPORT", "", 404, 69633},
        {"DELETE", P + "1x/ttylog", "", 404, 69633},
        // An IT controller has neither a PL, nor a dequeue, nor a TTY log
        // to give: its descriptors offer none.
        {"POST", P + "2/pllog/operations/REPORT", R"({"action": "DOWNLOAD"})", 500, 69637},
        {"POST", P + "2/dequeuelog/operations/REPORT", R"({"action": "DOWNLOAD"})", 500, 69637},
        {"POST", P + "2/ttylog/operations/REPORT", R"({"action": "DOWNLOAD"})", 500, 69637},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " " + c.body);
        const e2e::Response r = call(c.method, c.path, *admin, c.body);
        EXPECT_EQ(c.status, r.status) << r.body;
        EXPECT_EQ(c.code, firstCode(e2e::bodyOf(r)));
        EXPECT_EQ(0u, r.headers.count("location"));
    }
    // A controller that keeps saying its chunks are full while they bring
    // nothing ends the read as a failure; the text read before stays.
    for (const char* log : {"ttylog", "pllog"}) {
        SCOPED_TRACE(log);
        ASSERT_EQ("ok", sim("overclaim * 0 0x01090200"));
        const e2e::Response r =
            call("POST", P + "0/" + log + "/operations/REPORT", *admin, R"({"action": "DOWNLOAD"})");
        ASSERT_EQ("ok", sim("clear"));
        EXPECT_EQ(500, r.status) << r.body;
        EXPECT_EQ(69647, firstCode(e2e::bodyOf(r)));
        ASSERT_EQ(1u, r.headers.count("location"));
        const std::string location = r.headers.at("location");
        EXPECT_FALSE(fetchOnce(location.substr(location.rfind('/') + 1)).empty());
    }
    // A controller id with leading zeros is the controller.
    const e2e::Response padded = call("POST", P + "000/ttylog/operations/REPORT", *admin, R"({"action": "DOWNLOAD"})");
    ASSERT_EQ(200, padded.status) << padded.body;
    fetchOnce("json_0x5000000000000a01_tty.log");
}

}  // namespace
