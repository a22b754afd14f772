// A Gen8 RAID controller's configuration and properties through lighttpd:
// the descriptor of what may be done with the configuration (from the
// simulated drives, limits and operating-system marks), the clear with the
// operating-system guard in front of it and the controller's counts after
// the events, and the property update checked against the modifiable
// record, read back from the next controller answer.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "../common/JsonPath.h"
#include "libsysbase/Json.h"

using namespace jsonpath;

namespace {

using e2e::firstCode;

const std::string P = "/1.0/servers/0/controllers/gen8/";
// Model indexes of the Gen8 controllers 0 and 1 of the default topology.
const char* const FIRST = "5";
const char* const SECOND = "6";

using e2e::eventually;

class Gen8Configuration : public e2e::LoggedInTest<Gen8Configuration> {
public:
    static constexpr const char* NAME = "gen8configuration";
    static void prepare(e2e::RigOptions& options, const std::string&)
    {
        options.extraPlugins.push_back(ZALTRA_E2E_STAND_INS);
        // The controllers' events refresh the command layer's records.
    }

protected:
    void TearDown() override
    {
        if (rig == nullptr) return;
        sim("clear");
        sim("latency 0");
        sim("events release");
        for (const char* c : {FIRST, SECOND}) sim(std::string("patch ") + c + " ctrl clear");
    }

    static e2e::Response call(const std::string& method, const std::string& path, const std::string& cookie,
                              const std::string& body = std::string())
    {
        const std::string sent = method == "GET" || !body.empty() ? body : "{}";
        return rig->request(method, rig->uriPrefix() + path, sent, {cookie, "Content-Type: application/json"});
    }
    // The simulated controller's configuration, as the dump shows it.
    static std::string configuration(const char* index)
    {
        json::Object dump;
        json::Reader::Read(dump, sim("dump"));
        const json::Object& controller = at(dump, std::string("controllers.") + index);
        return std::to_string(size(controller, "arrays")) + " arrays, " +
               std::to_string(size(controller, "virtualDrives")) + " virtual drives, " +
               std::to_string(size(controller, "spares")) + " spares";
    }
};

TEST_F(Gen8Configuration, TheDescriptorOffersClearWithoutASystemDriveNotAddAndNamesTheSystemDrive)
{
    e2e::Response r = call("GET", P + "1/configuration", *admin);
    ASSERT_EQ(r.status, 200) << r.body;
    json::Object body = e2e::bodyOf(r);
    const std::string controller = rig->uriPrefix() + P + "1";
    EXPECT_EQ(str(body, "value.self.uri"), controller + "/operations/configuration");
    EXPECT_EQ(str(body, "value.self.type"), "OPERATION");
    EXPECT_EQ(str(body, "value.upon.uri"), controller);
    EXPECT_EQ(str(body, "value.upon.type"), "controller");
    EXPECT_EQ(str(body, "value.parameters.allowedElement.0.element.uri"), controller);
    EXPECT_EQ(str(body, "value.parameters.allowedElement.0.element.type"), "CONTROLLER");
    // Its first virtual drive carries an EFI system partition.
    ASSERT_EQ(size(body, "value.parameters.vdsWithFileSystem"), 1u) << r.body;
    EXPECT_EQ(str(body, "value.parameters.vdsWithFileSystem.0"), controller + "/virtualDrives/0");
    const json::Object& properties = object(body, "value.properties");
    std::vector<std::string> keys;
    for (const json::Object::Member& m : properties) keys.push_back(m.name);
    EXPECT_EQ(keys, (std::vector<std::string>{"type", "subType", "action", "isProgressAvailable", "isAllowed",
                                              "isRebootRequired", "state"}));
    EXPECT_EQ(str(body, "value.properties.type"), "CONFIGURATION");
    // A configuration is added to by the creation routes, not by this
    // operation's POST, so ADD is not offered, free drive or not; the
    // operating system's drive keeps the clear from being offered.
    const std::string offered = R"(["CLEAR","PURGE"])";
    EXPECT_EQ(compact(at(body, "value.properties.action")), offered);
    EXPECT_EQ(compact(at(body, "value.properties.isAllowed")), "[false,false]");

    body = e2e::bodyOf(call("GET", P + "0/configuration", *admin));
    EXPECT_EQ(size(body, "value.parameters.vdsWithFileSystem"), 0u);
    EXPECT_EQ(compact(at(body, "value.properties.action")), offered);
    EXPECT_EQ(compact(at(body, "value.properties.isAllowed")), "[true,false]");
}

TEST_F(Gen8Configuration, AskingNeedsFullAccessAndAControllerThatIsListed)
{
    const struct {
        const std::string* user;
        const char* method;
        std::string path;
        int http;
        int code;  // -1: no status, as the server refuses a read-only write
    } cases[] = {
        {viewer, "GET", P + "0/configuration", 403, 5059},
        {viewer, "DELETE", P + "0/configuration", 403, 5059},
        {admin, "GET", P + "0a/configuration", 404, 69633},
        {admin, "GET", P + "4294967296/configuration", 404, 69633},
        {admin, "GET", P + "7/configuration", 404, 69634},
        {admin, "DELETE", P + "65536/configuration?force=1", 404, 69634},
        {admin, "DELETE", P + "x/configuration", 404, 69633},
    };
    for (const auto& c : cases) {
        const e2e::Response r = call(c.method, c.path, *c.user);
        EXPECT_EQ(r.status, c.http) << c.method << " " << c.path << " " << r.body;
        EXPECT_EQ(firstCode(e2e::bodyOf(r)), c.code) << c.method << " " << c.path;
    }
    EXPECT_EQ(configuration(FIRST), "1 arrays, 2 virtual drives, 1 spares");
}

TEST_F(Gen8Configuration, TheClearWaitsForNoOperatingSystemAndTheControllerCountsFollow)
{
    const std::string whole = "4 arrays, 5 virtual drives, 1 spares";
    ASSERT_EQ(configuration(SECOND), whole);
    // The operating system's drive holds the clear, whatever "force" says.
    for (const char* query : {"", "?force=1", "?force=yes", "?force=-1"}) {
        const e2e::Response r = call("DELETE", P + "1/configuration" + query, *admin);
        EXPECT_EQ(r.status, 400) << query << r.body;
        EXPECT_EQ(firstCode(e2e::bodyOf(r)), 69637) << query;
        EXPECT_EQ(configuration(SECOND), whole) << query;
    }
    // An operating-system test that cannot be made holds it as well.
    ASSERT_EQ(sim(std::string("fail vorlex8 ") + SECOND + " 1/4 status=0x10000002"), "ok");
    e2e::Response r = call("DELETE", P + "1/configuration", *admin);
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_NE(firstCode(e2e::bodyOf(r)), 0);
    EXPECT_EQ(configuration(SECOND), whole);
    // ... and the descriptor names every drive it cannot clear of one.
    ASSERT_EQ(sim(std::string("event ") + SECOND + " 14").rfind("ok", 0), 0u);
    r = eventually([&] { return call("GET", P + "1/configuration", *admin); },
                   [](const e2e::Response& a) {
                       return a.status == 200 && size(e2e::bodyOf(a), "value.parameters.vdsWithFileSystem") == 5;
                   });
    EXPECT_EQ(size(e2e::bodyOf(r), "value.parameters.vdsWithFileSystem"), 5u) << r.body;
    sim("clear");

    // A logical drive that cannot be read is left out of the descriptor,
    // and the clear is refused with the read's error.
    ASSERT_EQ(sim(std::string("fail vorlex8 ") + SECOND + " 0x03020000 status=12"), "ok");
    ASSERT_EQ(sim(std::string("event ") + SECOND + " 14").rfind("ok", 0), 0u);
    r = eventually([&] { return call("GET", P + "1/configuration", *admin); },
                   [](const e2e::Response& a) {
                       return a.status == 200 && size(e2e::bodyOf(a), "value.parameters.vdsWithFileSystem") == 0;
                   });
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(size(e2e::bodyOf(r), "value.parameters.vdsWithFileSystem"), 0u) << r.body;
    r = call("DELETE", P + "1/configuration", *admin);
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_NE(firstCode(e2e::bodyOf(r)), 69637);
    EXPECT_NE(firstCode(e2e::bodyOf(r)), 0);
    EXPECT_EQ(configuration(SECOND), whole);
    sim("clear");

    // Nothing on the first controller holds one: cleared, and its
    // resource shows it once the events are in.
    ASSERT_EQ(configuration(FIRST), "1 arrays, 2 virtual drives, 1 spares");
    r = call("DELETE", P + "0/configuration?force=0", *admin);
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(firstCode(e2e::bodyOf(r)), 0);
    EXPECT_EQ(configuration(FIRST), "0 arrays, 0 virtual drives, 0 spares");
    r = eventually([&] { return call("GET", P + "0", *admin); },
                   [](const e2e::Response& a) {
                       return a.status == 200 && num(e2e::bodyOf(a), "value.properties.virtualDrivesCount.total") == 0;
                   });
    EXPECT_EQ(num(e2e::bodyOf(r), "value.properties.virtualDrivesCount.total"), 0) << r.body;
    ASSERT_EQ(sim("reset"), "ok");
}

// The controller's properties as its resource shows them, read afresh
// until they hold what is wanted (the write's event refreshes them).
e2e::Response propertiesUntil(const std::function<e2e::Response()>& ask, const std::string& path, double wanted)
{
    return eventually(ask, [&](const e2e::Response& a) {
        return a.status == 200 && at(e2e::bodyOf(a), path).type() == json::Type::Number && num(e2e::bodyOf(a), path) == wanted;
    });
}

TEST_F(Gen8Configuration, APropertyWriteChangesWhatTheModifiableRecordMarksAndReadsBack)
{
    auto controller = [&] { return call("GET", P + "0", *admin); };
    const json::Object before = e2e::bodyOf(controller());
    const double cc = num(before, "value.properties.operationRate.ccPercentage");
    // The consistency-check rate may not be changed; the others may.
    ASSERT_EQ(sim(std::string("patch ") + FIRST + " ctrl QX8_CTRL_PROPERTIES_MODIFIABLE ccRate=0"), "ok");
    ASSERT_EQ(sim(std::string("event ") + FIRST + " 14").rfind("ok", 0), 0u);
    // The write reads what may be changed afresh once the event is handled.
    sim("settle");
    const std::string body = "{\"operationRate\": {\"rebuildPercentage\": 41, \"ccPercentage\": " +
                             std::to_string(int(cc) + 7) + ", \"bgiPercentage\": 23}, \"captureSODPLLogs\": true, "
                             "\"powerSaving\": {\"spinDownTimeInMin\": 45, \"enableSpinDownHS\": \"x\"}, "
                             "\"reportingOrder\": {\"firstDevicePersistentId\": 3}, \"unknown\": 1}";
    e2e::Response r = call("PUT", P + "0", *admin, body);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(size(e2e::bodyOf(r), "status"), 1u) << r.body;
    EXPECT_EQ(firstCode(e2e::bodyOf(r)), 0);

    r = propertiesUntil(controller, "value.properties.operationRate.rebuildPercentage", 41);
    const json::Object after = e2e::bodyOf(r);
    EXPECT_EQ(num(after, "value.properties.operationRate.rebuildPercentage"), 41) << r.body;
    EXPECT_EQ(num(after, "value.properties.operationRate.bgiPercentage"), 23);
    EXPECT_EQ(num(after, "value.properties.operationRate.ccPercentage"), cc);
    EXPECT_EQ(num(after, "value.properties.powerSaving.spinDownTimeInMin"), 45);
    // A text given for a switch of the power settings reads as off.
    EXPECT_FALSE(static_cast<const json::Boolean&>(at(after, "value.properties.powerSaving.enableSpinDownHS")).Value());
    EXPECT_TRUE(static_cast<const json::Boolean&>(at(after, "value.properties.captureSODPLLogs")).Value());
    EXPECT_EQ(num(after, "value.properties.operationRate.patrolReadPercentage"),
              num(before, "value.properties.operationRate.patrolReadPercentage"));

    // Only what may not be changed, outside the rates: nothing to do.
    r = call("PUT", P + "0", *admin, "{\"powerSaving\": {}, \"reportingOrder\": {}}");
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(firstCode(e2e::bodyOf(r)), 5002);
    // The same inside the rates writes the record back unchanged.
    r = call("PUT", P + "0", *admin, "{\"operationRate\": {\"ccPercentage\": 5}}");
    EXPECT_EQ(r.status, 200) << r.body;
}

// Each PUT sends the whole record back: two of them at once, changing
// different members, must both stay. Every library call takes a while, so
// that the second PUT reads the record while the first is still writing
// it; the controller's events are held back, so the next read after the
// answers shows what the writes themselves left.
TEST_F(Gen8Configuration, TwoPropertyWritesAtOnceBothStay)
{
    const json::Object before = e2e::bodyOf(call("GET", P + "0", *admin));
    const int bgi = int(num(before, "value.properties.operationRate.bgiPercentage")) % 50 + 11;
    const int rebuild = int(num(before, "value.properties.operationRate.rebuildPercentage")) % 50 + 13;
    ASSERT_EQ(sim("events hold"), "ok");
    ASSERT_EQ(sim("latency 100000"), "ok");
    e2e::Response first, second;
    std::thread a([&] {
        first = call("PUT", P + "0", *admin, "{\"operationRate\": {\"bgiPercentage\": " + std::to_string(bgi) + "}}");
    });
    std::thread b([&] {
        second = call("PUT", P + "0", *admin,
                      "{\"operationRate\": {\"rebuildPercentage\": " + std::to_string(rebuild) + "}}");
    });
    a.join();
    b.join();
    sim("latency 0");
    EXPECT_EQ(first.status, 200) << first.body;
    EXPECT_EQ(second.status, 200) << second.body;
    const e2e::Response r = call("GET", P + "0", *admin);
    const json::Object after = e2e::bodyOf(r);
    sim("events release");
    EXPECT_EQ(num(after, "value.properties.operationRate.bgiPercentage"), bgi) << r.body;
    EXPECT_EQ(num(after, "value.properties.operationRate.rebuildPercentage"), rebuild) << r.body;
}

TEST_F(Gen8Configuration, AWriteAcceptedWithANoticeAsksTheClientToLogInAgain)
{
    for (const char* result : {"1", "2"}) {
        ASSERT_EQ(sim(std::string("fail vorlex8 ") + FIRST + " 0x01020200 status=" + result + " count=1"), "ok");
        const e2e::Response r = call("PUT", P + "0", *admin, "{\"operationRate\": {\"bgiPercentage\": 30}}");
        ASSERT_EQ(r.status, 200) << result << r.body;
        const json::Object body = e2e::bodyOf(r);
        // Server "0" is this host: no new login after the reboot.
        ASSERT_EQ(size(body, "status"), 2u) << r.body;
        EXPECT_EQ(num(body, "status.0.code"), 0);
        EXPECT_NE(num(body, "status.1.code"), 0);
    }
}

TEST_F(Gen8Configuration, ABadPropertyWriteIsRefusedWholeAndNeverReachesAnotherController)
{
    auto controller = [&] { return call("GET", P + "0", *admin); };
    const json::Object before = e2e::bodyOf(controller());
    const double bgi = num(before, "value.properties.operationRate.bgiPercentage");
    const double rebuild = num(before, "value.properties.operationRate.rebuildPercentage");
    const struct {
        const std::string* user;
        std::string path;
        const char* body;
        int http;
        int code;  // -1: no status
    } cases[] = {
        {admin, P + "0", "{}", 400, 5002},
        {admin, P + "0", "{\"unknown\": {\"bgiPercentage\": 9}}", 400, 5002},
        // Numbers that do not fit their field are not cut to it.
        {admin, P + "0", "{\"operationRate\": {\"bgiPercentage\": 9, \"rebuildPercentage\": 300}}", 400, 69633},
        {admin, P + "0", "{\"operationRate\": {\"bgiPercentage\": 9, \"rebuildPercentage\": -1}}", 400, 69633},
        {admin, P + "0", "{\"operationRate\": {\"bgiPercentage\": 9, \"rebuildPercentage\": 30.9}}", 400, 69633},
        {admin, P + "0", "{\"operationRate\": {\"bgiPercentage\": 9}, \"powerSaving\": {\"spinDownTimeInMin\": 65536}}",
         400, 69633},
        {admin, P + "0", "{\"operationRate\": {\"bgiPercentage\": 9}, \"reportingOrder\": {\"deviceReportingOrder\": 2}}",
         400, 69633},
        {admin, P + "0a", "{\"operationRate\": {\"bgiPercentage\": 9}}", 404, 69633},
        {admin, P + "65536", "{\"operationRate\": {\"bgiPercentage\": 9}}", 404, 69634},
        {viewer, P + "0", "{\"operationRate\": {\"bgiPercentage\": 9}}", 403, 5059},
    };
    for (const auto& c : cases) {
        const e2e::Response r = call("PUT", c.path, *c.user, c.body);
        EXPECT_EQ(r.status, c.http) << c.path << " " << c.body << " " << r.body;
        EXPECT_EQ(firstCode(e2e::bodyOf(r)), c.code) << c.path << " " << c.body;
    }
    // Strict members of another type: the server's answer to a handler that
    // left with the type error, the schema entry saying so.
    for (const char* typeError : {"{\"operationRate\": {\"bgiPercentage\": 9}, \"captureSODPLLogs\": \"yes\"}",
                                  "{\"operationRate\": 5}",
                                  "{\"operationRate\": {\"bgiPercentage\": \"9\"}}"}) {
        const e2e::Response r = call("PUT", P + "0", *admin, typeError);
        EXPECT_EQ(r.status, 400) << typeError << " " << r.body;
        EXPECT_EQ(firstCode(e2e::bodyOf(r)), 69633) << typeError;
    }
    // Nothing was written to either controller.
    const json::Object after = e2e::bodyOf(call("GET", P + "0?volatile=2", *admin));
    EXPECT_EQ(num(after, "value.properties.operationRate.bgiPercentage"), bgi);
    EXPECT_EQ(num(after, "value.properties.operationRate.rebuildPercentage"), rebuild);
}

}  // namespace
