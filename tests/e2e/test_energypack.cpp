// The energy pack of the older RAID controllers through lighttpd, with the
// fixture accounts logged in: a battery (0), a supercapacitor module (1),
// a pack the controller misses (2), a controller without a pack (3) and an
// IT controller.

#include "Accounts.h"
#include "Answers.h"
#include "ReportFolder.h"
#include "Rig.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../common/JsonPath.h"
#include "libsysbase/Json.h"

using namespace std::chrono_literals;
using namespace jsonpath;

namespace {

using e2e::firstCode;

// Sends requests to the energy pack routes and checks the status, error code and JSON of what
// comes back. prepare hands the simulator the topology below, and the position of an entry in it
// is the controller number in the paths, 0 to 4. The tests send their requests through call, which
// adds the URI prefix and the cookie of the viewer or admin session, and pick values out of the
// answers by JSON path. The rig outlives a single test, so a schedule that one test stores is
// still there for the next; TearDown ends a learn cycle left running on controller 0.
const char* const TOPOLOGY = R"({"clock": "manual", "controllers": [
  {"kind": "QX", "product": "SIM RAID 8i", "serial": "EP0", "sasAddress": "0x50000000000e0a00",
   "pci": {"bus": 3, "device": 0, "function": 0}, "energyPack": {"type": "battery"}},
  {"kind": "QX", "product": "SIM RAID 16i", "serial": "EP1", "sasAddress": "0x50000000000e0a01",
   "pci": {"bus": 4, "device": 0, "function": 0}, "energyPack": {"type": "supercap"}},
  {"kind": "QX", "product": "SIM RAID 8i", "serial": "EP2", "sasAddress": "0x50000000000e0a02",
   "pci": {"bus": 5, "device": 0, "function": 0}, "energyPack": {"type": 7}},
  {"kind": "QX", "product": "SIM RAID 8i", "serial": "EP3", "sasAddress": "0x50000000000e0a03",
   "pci": {"bus": 6, "device": 0, "function": 0}},
  {"kind": "IT", "product": "SIM HBA 8e", "serial": "EP4", "sasAddress": "0x50000000000e0a04",
   "pci": {"bus": 7, "device": 0, "function": 0}}
]})";

// Ends in a slash so that a test appends the controller number and the route, as in P +
// "0/energypack". The rig's URI prefix is not part of it; call puts that in front.
const std::string P = "/1.0/servers/0/controllers/gen7/";

// Gives the value at the path as compact JSON, so a whole array or object can be compared with one
// string such as "[true,false,false]" or "{}".
std::string text(const json::Object& root, const std::string& path) { return compact(at(root, path)); }

class EnergyPackRoutes : public e2e::LoggedInTest<EnergyPackRoutes> {
public:
    static constexpr const char* NAME = "energypack";
    // The simulator gets the topology as a file, so the path written here and the one in the
    // environment variable must be the same.
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        e2e::writeFile(folder + "/topology.json", TOPOLOGY);
        options.env["ZALTRA_SIM_TOPOLOGY"] = folder + "/topology.json";
    }

protected:
    // A learn cycle a test starts would still run in the next one, which
    // could not start its own; the manual clock ends it.
    void TearDown() override
    {
        // googletest runs TearDown also after a SetUp that skipped or failed, and then there may
        // be no rig to send anything to.
        if (rig == nullptr) return;
        // Starting as ACTIVE makes the loop move the clock and read the state at least once, also
        // after tests that started no learn cycle.
        std::string state = "ACTIVE";
        // Each round moves the manual clock and then asks the route. 300 rounds with 100 ms of
        // sleep bound the wait to about 30 seconds plus the requests.
        for (int i = 0; i < 300 && state == "ACTIVE"; ++i) {
            EXPECT_EQ("ok", sim("tick 3"));
            // The state is taken from the server's route and not from the simulator, because the
            // next test depends on what the server believes.
            state = str(e2e::bodyOf(call("GET", P + "0/energypack/operations/LEARN", *viewer)), "value.properties.state");
            if (state == "ACTIVE") std::this_thread::sleep_for(100ms);
        }
        EXPECT_NE("ACTIVE", state);
    }
    // The cookie decides whose rights the request has, so a test passes *viewer or *admin. The
    // path goes without the URI prefix.
    static e2e::Response call(const std::string& method, const std::string& path, const std::string& cookie,
                              const std::string& body = std::string())
    {
        // A request other than GET with an empty body is sent with REPORT_BODY, which lets the
        // report tests leave the body out. It also means that a POST with a truly empty body
        // cannot be sent through here.
        return rig->request(method, rig->uriPrefix() + path, method == "GET" || !body.empty() ? body : e2e::REPORT_BODY,
                            {cookie, "Content-Type: application/json"});
    }
    // Uses EXPECT because googletest's ASSERT macros need a function that returns void. After
    // another status the body is still parsed and returned, so the caller's own checks run on an
    // error answer.
    static json::Object info(const std::string& controller)
    {
        const e2e::Response r = call("GET", P + controller + "/energypack", *viewer);
        EXPECT_EQ(200, r.status) << r.body;
        return e2e::bodyOf(r);
    }

};

TEST_F(EnergyPackRoutes, EachPackTypeAnswersItsInformation)
{
    const json::Object battery = info("0");
    EXPECT_EQ("ENERGYPACK", str(battery, "value.self.type"));
    EXPECT_EQ(1200, num(battery, "value.properties.capacityInfo.fullChargeCapacity.value"));
    EXPECT_EQ(1u, size(battery, "value.properties.vpd"));
    EXPECT_EQ("SIMPACK", str(battery, "value.properties.designInfo.vendor"));
    EXPECT_GT(size(battery, "value.properties.supportedModes"), 0u);
    // The value depends on the simulator's state, so the test asks just that the path exists; a
    // missing member would make at throw.
    EXPECT_NO_THROW(at(battery, "value.properties.status.chargerStatus"));

    const json::Object supercap = info("1");
    // A reference into supercap, which therefore has to stay alive as long as capProperties is
    // used.
    const json::Object& capProperties = at(supercap, "value.properties");
    // A supercapacitor module answers two vpd entries where the battery has one, and describes
    // itself by tmmFRU in place of capacityInfo.
    EXPECT_EQ(2u, size(supercap, "value.properties.vpd"));
    EXPECT_TRUE(capProperties.Has("tmmFRU"));
    EXPECT_FALSE(capProperties.Has("capacityInfo"));
    EXPECT_EQ("Joules", str(supercap, "value.properties.status.packEnergy.unit"));
    EXPECT_EQ("AUTO", str(supercap, "value.properties.learnInfo.mode"));

    // A pack the controller misses still answers 200, with an empty learnInfo, no designInfo and a
    // zero capacity. That differs from controller 3, whose topology entry has no energyPack and
    // whose route answers 400.
    const json::Object missing = info("2");
    EXPECT_EQ("{}", text(missing, "value.properties.learnInfo"));
    EXPECT_FALSE(static_cast<const json::Object&>(at(missing, "value.properties")).Has("designInfo"));
    EXPECT_EQ(0, num(missing, "value.properties.status.fullChargeCapacity.value"));
}

// A pack status the firmware cannot read, once the pack's event has the
// command layer read it anew: the firmware's status is answered, and the
// pack is back once it answers again.
TEST_F(EnergyPackRoutes, AStatusTheFirmwareCannotReadAnswersItsStatus)
{
    // Polls up to 200 times at 50 ms, about ten seconds, since the event takes effect some time
    // after sim returns. The last answer is left in the caller's variable, also on a timeout, for
    // the checks and messages that follow.
    const auto until = [](long status, e2e::Response& last) {
        for (int i = 0; i < 200; ++i) {
            last = call("GET", P + "0/energypack", *viewer);
            if (last.status == status) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    };
    // The failure has to be in place before the event is raised, as the event is what causes the
    // new read.
    ASSERT_EQ(sim("fail * 0 0x05010000 status=0x0C"), "ok");
    // The reply to an event may carry more text after "ok", so just its beginning is compared.
    ASSERT_EQ(sim("event 0 151").rfind("ok", 0), 0u);
    e2e::Response failed;
    // The result is kept and checked further down. An ASSERT here would leave the test before
    // "clear" and the injected failure would stay in force for the tests after it.
    const bool seen = until(500, failed);
    ASSERT_EQ(sim("clear"), "ok");
    // A second event has the status read again now that the failure is cleared.
    ASSERT_EQ(sim("event 0 151").rfind("ok", 0), 0u);
    EXPECT_TRUE(seen) << failed.body;
    // The injected status 0x0C is 12 in decimal and arrives unchanged as the error code, under
    // HTTP status 500.
    EXPECT_EQ(12, firstCode(e2e::bodyOf(failed))) << failed.body;
    e2e::Response back;
    EXPECT_TRUE(until(200, back)) << back.body;
}

TEST_F(EnergyPackRoutes, AScheduleSetByPostIsWhatTheNextGetShows)
{
    // The mode is sent in lower case and read back as "AUTO", so the route accepts either
    // spelling.
    const e2e::Response posted =
        call("POST", P + "0/energypack/operations/LEARN", *admin,
             R"({"action": "SCHEDULE", "parameters": {"mode": "auto", "interval": {"value": 2, "unit": "WEEK"},
                 "delayInHours": 24, "nextLearnDateTime": "2027-03-01T10:20:30Z"}})");
    ASSERT_EQ(200, posted.status) << posted.body;
    EXPECT_EQ(0, firstCode(e2e::bodyOf(posted)));
    // info returns a temporary, so learnInfo is copied into an object of its own. A reference
    // would dangle once this statement ends.
    const json::Object learn = static_cast<const json::Object&>(at(info("0"), "value.properties.learnInfo"));
    EXPECT_EQ("AUTO", str(learn, "mode"));
    // The interval is answered in days: 2 weeks sent become 14, and the 1 week sent further down
    // becomes 7.
    EXPECT_EQ(14, num(learn, "interval.day"));
    EXPECT_EQ(24, num(learn, "delayInHours"));
    // The time comes back without leading zeros in month and day and without the zone letter:
    // 2027-03-01T10:20:30Z is answered as 2027-3-1T10:20:30.
    EXPECT_EQ("2027-3-1T10:20:30", str(learn, "nextLearnDateTime"));

    // Disabling hides the next learn time; the operation list's schedule
    // writes the mode it names.
    ASSERT_EQ(200, call("POST", P + "0/energypack/operations/LEARN", *admin,
                        R"({"action": "SCHEDULE", "parameters": {"mode": "DISABLED"}})")
                       .status);
    const json::Object disabled = static_cast<const json::Object&>(at(info("0"), "value.properties.learnInfo"));
    EXPECT_EQ("DISABLED", str(disabled, "mode"));
    EXPECT_FALSE(disabled.Has("nextLearnDateTime"));
    // The operation list takes the schedule's members beside the action and not under
    // "parameters", and its delay is split into date and time parts. An hour part of 12 is read
    // back as delayInHours 12. This request also brings the pack out of DISABLED.
    const e2e::Response listed =
        call("POST", P + "0/energypack/Operations", *admin,
             R"({"action": "SCHEDULE", "mode": "AUTO", "interval": {"value": 1, "unit": "WEEK"},
                 "delay": {"year": 0, "month": 0, "day": 0, "hour": 12, "minute": 0, "second": 0}})");
    ASSERT_EQ(200, listed.status) << listed.body;
    const json::Object again = static_cast<const json::Object&>(at(info("0"), "value.properties.learnInfo"));
    EXPECT_EQ("AUTO", str(again, "mode"));
    EXPECT_EQ(7, num(again, "interval.day"));
    EXPECT_EQ(12, num(again, "delayInHours"));
    // "MANUAL" on the list means what it means on the learn route: a learn
    // cycle now, and the stored mode stays.
    const e2e::Response manual =
        call("POST", P + "0/energypack/Operations", *admin,
             R"({"action": "SCHEDULE", "mode": "MANUAL", "interval": {"value": 1, "unit": "WEEK"},
                 "delay": {"year": 0, "month": 0, "day": 0, "hour": 1, "minute": 0, "second": 0}})");
    ASSERT_EQ(200, manual.status) << manual.body;
    // The list was sent MANUAL, but AUTO from the request before it is still the stored mode.
    EXPECT_EQ("AUTO", str(info("0"), "value.properties.learnInfo.mode"));
    std::string state;
    // The cycle need not be running yet when the POST is answered, so the state is polled up to 50
    // times at 100 ms, about five seconds. TearDown ends the cycle afterwards.
    for (int i = 0; i < 50 && state != "ACTIVE"; ++i) {
        state = str(e2e::bodyOf(call("GET", P + "0/energypack/operations/LEARN", *viewer)), "value.properties.state");
        if (state != "ACTIVE") std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ("ACTIVE", state);
}

TEST_F(EnergyPackRoutes, ALearnCycleStartsAndWhatThePackDoesNotAllowIsRefused)
{
    // Starts the cycle through the operation list, while its state is read from the learn route
    // below; both must speak of the same cycle.
    const e2e::Response started = call("POST", P + "0/energypack/Operations", *admin, R"({"action": "START"})");
    ASSERT_EQ(200, started.status) << started.body;
    std::string state;
    for (int i = 0; i < 50 && state != "ACTIVE"; ++i) {
        const e2e::Response learn = call("GET", P + "0/energypack/operations/LEARN", *viewer);
        // Fails at once on a bad answer, since its body would have no state to wait for.
        ASSERT_EQ(200, learn.status) << learn.body;
        state = str(e2e::bodyOf(learn), "value.properties.state");
        if (state != "ACTIVE") std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ("ACTIVE", state);

    // The supercapacitor's learn cycle is transparent: no schedule.
    const e2e::Response list = call("GET", P + "1/energypack/Operations", *admin);
    // Of the three flags just the first is set for the supercapacitor, which fits the refused
    // schedule in the cases below.
    EXPECT_EQ("[true,false,false]", text(e2e::bodyOf(list), "values.0.properties.isAllowed"));
    // A code of 0 means that the error code is not checked for that case.
    struct Case {
        const char* name;
        std::string method, path, cookie, body;
        long status;
        int code;
    };
    // The same STOP gets a different code on each route: 69637 from the operation list and 69633
    // from the learn route. The learn cycle started above may still be running on controller 0
    // while these are sent.
    const Case cases[] = {
        {"stop", "POST", P + "0/energypack/Operations", *admin, R"({"action": "STOP"})", 400, 69637},
        {"stop a learn", "POST", P + "0/energypack/operations/LEARN", *admin, R"({"action": "STOP"})", 400, 69633},
        {"transparent schedule", "POST", P + "1/energypack/operations/LEARN", *admin,
         R"({"action": "SCHEDULE", "parameters": {"mode": "AUTO"}})", 400, 69637},
        {"alert-only", "POST", P + "0/energypack/operations/LEARN", *admin,
         R"({"action": "SCHEDULE", "parameters": {"mode": "ALERT-ONLY"}})", 404, 5002},
        // The plugin manager refuses these before the handler, with its own
        // answer body.
        {"read-only start", "POST", P + "1/energypack/operations/LEARN", *viewer, R"({"action": "START"})", 403, 0},
        {"read-only schedule", "POST", P + "1/energypack/Operations", *viewer, R"({"action": "START"})", 403, 0},
    };
    for (const Case& c : cases) {
        const e2e::Response r = call(c.method, c.path, c.cookie, c.body);
        EXPECT_EQ(c.status, r.status) << c.name << " " << r.body;
        // Skips the body of an answer that did not come from the route's handler and need not hold
        // an error code in the usual place.
        if (c.code != 0) {
            EXPECT_EQ(c.code, firstCode(e2e::bodyOf(r))) << c.name << " " << r.body;
        }
    }
    // Shows that the refused schedule and the two refused starts had no effect on controller 1: no
    // learn cycle runs there.
    EXPECT_EQ("NOT-RUNNING",
              str(e2e::bodyOf(call("GET", P + "1/energypack/operations/LEARN", *viewer)), "value.properties.state"));
}

TEST_F(EnergyPackRoutes, BadIdsAndJunkBodiesGetTheirAnswers)
{
    struct Case {
        const char* name;
        std::string method, path, body;
        long status;
        int code;
    };
    // The id cases are chosen against lenient parsing. 4294967296 is 2 to the power of 32, which
    // cut to 32 bits would be 0 and reach the existing controller 0, as would "+0" if a sign were
    // accepted. A malformed id gets 404 on the pack and learn routes but 400 on the operation
    // list. A delay of 169 hours is one more than a week, 7 x 24 = 168, and is refused with 5002
    // on the learn route and 69637 on the list.
    const Case cases[] = {
        {"id not a number", "GET", P + "abc/energypack", "", 404, 69633},
        {"id with a sign", "GET", P + "+0/energypack/operations/LEARN", "", 404, 69633},
        {"id out of range", "GET", P + "4294967296/energypack", "", 404, 69633},
        {"operation list id not a number", "GET", P + "x1/energypack/Operations", "", 400, 69633},
        {"unknown controller", "GET", P + "99/energypack", "", 404, 69634},
        {"controller without a pack", "GET", P + "3/energypack", "", 400, 69634},
        {"learn without a pack", "GET", P + "3/energypack/operations/LEARN", "", 404, 4},
        {"report without a pack", "POST", P + "3/energypack/operations/REPORT", e2e::REPORT_BODY, 400, 69634},
        // A body that lacks what the route reads, or is not JSON at all, is
        // the client's error.
        {"action a number", "POST", P + "0/energypack/operations/LEARN", R"({"action": 5})", 400, 69633},
        {"body not JSON", "POST", P + "0/energypack/operations/LEARN", "action=START", 400, 69633},
        {"no action on the list", "POST", P + "0/energypack/Operations", R"({"mode": "AUTO"})", 400, 69633},
        {"no parameters", "POST", P + "0/energypack/operations/LEARN", R"({"action": "SCHEDULE"})", 400, 69633},
        {"delay a text", "POST", P + "0/energypack/operations/LEARN",
         R"({"action": "SCHEDULE", "parameters": {"mode": "AUTO", "delayInHours": "24"}})", 400, 5002},
        {"delay too long", "POST", P + "0/energypack/operations/LEARN",
         R"({"action": "SCHEDULE", "parameters": {"mode": "AUTO", "delayInHours": 169}})", 400, 5002},
        {"time unreadable", "POST", P + "0/energypack/operations/LEARN",
         R"({"action": "SCHEDULE", "parameters": {"mode": "AUTO", "nextLearnDateTime": "tomorrow"}})", 400, 5002},
        {"delay of the list over a week", "POST", P + "0/energypack/Operations",
         R"({"action": "SCHEDULE", "mode": "AUTO", "interval": {"value": 1, "unit": "WEEK"},
             "delay": {"year": 0, "month": 0, "day": 0, "hour": 169, "minute": 0, "second": 0}})",
         400, 69637},
        {"delay of the list missing a part", "POST", P + "0/energypack/Operations",
         R"({"action": "SCHEDULE", "mode": "AUTO", "interval": {"value": 1, "unit": "WEEK"}, "delay": {}})", 400,
         69633},
    };
    for (const Case& c : cases) {
        // Sent as admin, so that a refusal comes from the request itself and not from missing
        // rights.
        const e2e::Response r = call(c.method, c.path, *admin, c.body);
        EXPECT_EQ(c.status, r.status) << c.name << " " << r.body;
        EXPECT_EQ(c.code, firstCode(e2e::bodyOf(r))) << c.name << " " << r.body;
    }
    // The IT controller has no energy pack either.
    const e2e::Response it = call("GET", P + "4/energypack", *viewer);
    EXPECT_EQ(400, it.status) << it.body;
    // After the malformed ids and bodies the server process must still be up.
    EXPECT_TRUE(rig->server().running());
}

TEST_F(EnergyPackRoutes, TheReportIsWrittenWhereItsLocationSays)
{
    // A GET on the operation describes it without running it, and names the pack it acts upon.
    const e2e::Response descriptor = call("GET", P + "0/energypack/operations/REPORT", *viewer);
    ASSERT_EQ(200, descriptor.status) << descriptor.body;
    EXPECT_EQ(rig->uriPrefix() + P + "0/energypack", str(e2e::bodyOf(descriptor), "value.upon.uri"));

    struct Case {
        const char* query;
        const char* extension;
    };
    // The format value is compared with its case: "txt" gives a .txt file, while "TXT" falls back
    // to .log like a request without a format.
    for (const Case& c : {Case{"", ".log"}, Case{"?format=txt", ".txt"}, Case{"?format=TXT", ".log"}}) {
        SCOPED_TRACE(c.query);
        // Writing the report changes nothing, so every session may.
        const e2e::Response r = call("POST", P + "0/energypack/operations/REPORT" + c.query, *viewer);
        ASSERT_EQ(200, r.status) << r.body;
        const json::Object answer = e2e::bodyOf(r);
        // The file name carries the SAS address that the topology gives controller 0.
        const std::string name = std::string("json_0x50000000000e0a00_energypack") + c.extension;
        const std::string location = str(answer, "value.properties.location");
        EXPECT_EQ(rig->uriPrefix() + "/1.0/servers/0/download/" + name, e2e::withoutRun(location));
        // The header and the body must name the same location, compared here as sent and without
        // withoutRun.
        EXPECT_EQ(location, r.headers.at("location"));
        EXPECT_EQ(rig->uriPrefix() + P + "0", str(answer, "controller.uris.controllers"));

        json::Object written;
        // The file is read from the report folder before the download, because serving it uses it
        // up.
        json::Reader::Read(written, e2e::readFile(rig->home() + "/report/" + name));
        ASSERT_FALSE(written.Empty());
        EXPECT_EQ("ENERGYPACK", str(written, "value.self.type"));
        EXPECT_EQ(1200, num(written, "value.properties.capacityInfo.fullChargeCapacity.value"));
        EXPECT_GT(num(answer, "controller.properties.size.value"), 0);

        // The location serves the file once.
        const std::string download = location.substr(rig->uriPrefix().size());
        const e2e::Response served = call("GET", download, *viewer);
        ASSERT_EQ(200, served.status) << served.body;
        json::Object downloaded;
        json::Reader::Read(downloaded, served.body);
        // What the client receives must equal the JSON that was read from the folder beforehand.
        EXPECT_EQ(written, downloaded);
        EXPECT_EQ(400, call("GET", download, *viewer).status);
    }
}

TEST_F(EnergyPackRoutes, TwoReportsOfOneControllerAreTwoDownloads)
{
    const std::string name = "json_0x50000000000e0a01_energypack.log";
    // Both reports are written before the first download, so the second must not replace the
    // first.
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(200, call("POST", P + "1/energypack/operations/REPORT", *viewer).status) << i;
    // Built from the plain name and not taken from an answer's location. The same path is asked
    // three times: the two waiting reports are served, and the third request gets 400.
    const std::string download = "/1.0/servers/0/download/" + name;
    for (int i = 0; i < 2; ++i) {
        const e2e::Response served = call("GET", download, *viewer);
        ASSERT_EQ(200, served.status) << i << " " << served.body;
        json::Object downloaded;
        json::Reader::Read(downloaded, served.body);
        EXPECT_EQ("ENERGYPACK", str(downloaded, "value.self.type")) << i;
    }
    EXPECT_EQ(400, call("GET", download, *viewer).status);
    // Nothing of the downloads is left behind in the report folder.
    EXPECT_TRUE(e2e::readFile(rig->home() + "/report/" + name).empty());
}

TEST_F(EnergyPackRoutes, AReportThatCannotBeWrittenIsAFailure)
{
    const std::string report = rig->home() + "/report";
    const std::string aside = rig->home() + "/report-aside";
    // With the folder renamed the server finds no place to write the report. The new name lies in
    // the same parent folder, so the rename is a plain one in either direction.
    ASSERT_EQ(0, std::rename(report.c_str(), aside.c_str()));
    const e2e::Response r = call("POST", P + "0/energypack/operations/REPORT", *viewer);
    // The folder is put back before the answer is checked, so that a failed check does not leave
    // later tests without it.
    ASSERT_EQ(0, std::rename(aside.c_str(), report.c_str()));
    EXPECT_EQ(500, r.status) << r.body;
    EXPECT_EQ(1, firstCode(e2e::bodyOf(r))) << r.body;
    // The count comes first because at throws for a header that is not there.
    EXPECT_TRUE(r.headers.count("location") == 0 || r.headers.at("location").empty()) << r.body;
    // The failed report must not have left a download behind under the name it would have had.
    EXPECT_EQ(400, call("GET", "/1.0/servers/0/download/json_0x50000000000e0a00_energypack.log", *viewer).status);
}

}  // namespace
