// The energy pack of a Gen8 controller through lighttpd, with the fixture
// accounts logged in: controller 0 carries a supercapacitor module,
// controller 1 a battery, controller 2 no pack at all.

#include "Accounts.h"
#include "Answers.h"
#include "ReportFolder.h"
#include "Rig.h"

#include <chrono>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../common/JsonPath.h"
#include "libsysbase/Json.h"

using namespace jsonpath;

namespace {

using e2e::firstCode;
using e2e::memberNames;

// The position in this list is the controller number in the routes. The third entry leaves out
// energyPack altogether, which is what makes it the controller without a pack. The first one's
// sasAddress returns in the report's file name.
const char* const TOPOLOGY = R"({"clock": "manual", "controllers": [
  {"kind": "GEN8", "product": "SIM-GEN8 Z801-16i", "serial": "SIMEP0", "sasAddress": "0x5000000000000e51",
   "pci": {"bus": 9, "device": 0, "function": 0}, "package": "8.4.0.0-0001", "energyPack": {"type": "supercap"}},
  {"kind": "GEN8", "product": "SIM-GEN8 Z801-16i", "serial": "SIMEP1", "sasAddress": "0x5000000000000e52",
   "pci": {"bus": 10, "device": 0, "function": 0}, "package": "8.4.0.0-0001", "energyPack": {"type": "battery"}},
  {"kind": "GEN8", "product": "SIM-GEN8 Z801-16i", "serial": "SIMEP2", "sasAddress": "0x5000000000000e53",
   "pci": {"bus": 11, "device": 0, "function": 0}, "package": "8.4.0.0-0001"}
]})";

// Ends in a slash so that a test can append any controller number, including a malformed one such
// as "1a".
const std::string C = "/1.0/servers/0/controllers/gen8/";

class Gen8EnergyPackRoutes : public e2e::LoggedInTest<Gen8EnergyPackRoutes> {
public:
    static constexpr const char* NAME = "gen8energypack";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        // The file and the variable belong together: the variable carries the path at which the
        // topology is found.
        e2e::writeFile(folder + "/topology.json", TOPOLOGY);
        options.env["ZALTRA_SIM_TOPOLOGY"] = folder + "/topology.json";
    }

protected:
    // Adds the uri prefix itself, so callers pass bare paths; a location taken from an answer
    // already has the prefix and goes to rig->request directly. Every method but GET sends the
    // report body.
    static e2e::Response call(const std::string& method, const std::string& path, const std::string& cookie)
    {
        return rig->request(method, rig->uriPrefix() + path, method == "GET" ? "" : e2e::REPORT_BODY,
                            {cookie, "Content-Type: application/json"});
    }
    static json::Object get(const std::string& path, int expected = 200)
    {
        const e2e::Response r = call("GET", path, *viewer);
        // ASSERT cannot be used in a function that returns a value, so a wrong status is recorded
        // and the body is still parsed and handed back.
        EXPECT_EQ(expected, r.status) << path << "\n" << r.body;
        return e2e::bodyOf(r);
    }
};

TEST_F(Gen8EnergyPackRoutes, ASupercapacitorAnswersStatusDesignDataAndHealth)
{
    const json::Object pack = get(C + "0/energypack");
    EXPECT_EQ(0, firstCode(pack));
    EXPECT_EQ(rig->uriPrefix() + C + "0/energypack", str(pack, "value.self.uri"));
    EXPECT_EQ("ENERGYPACK", str(pack, "value.self.type"));
    // Order counts as well as names. The outer parentheses keep the commas in the braces from
    // splitting the macro's arguments.
    EXPECT_EQ((std::vector<std::string>{"type", "subType", "status", "designInfo", "vpd", "health", "supportTtylog"}),
              memberNames(object(pack, "value.properties")));
    EXPECT_EQ("Supercapacitor", str(pack, "value.properties.type"));
    EXPECT_EQ("NoPack", str(pack, "value.properties.subType"));
    EXPECT_EQ("{\"value\" : 30,\"unit\" : \"C\"}", compact(at(pack, "value.properties.status.temperature")));
    EXPECT_EQ("true", compact(at(pack, "value.properties.status.detail.isLearnTransparent")));
    EXPECT_EQ("false", compact(at(pack, "value.properties.status.detail.packMissing")));
    EXPECT_FALSE(object(pack, "value.properties.status").Has("current"));
    EXPECT_EQ("SIMCAPS", str(pack, "value.properties.designInfo.vendor"));
    EXPECT_EQ("04242", str(pack, "value.properties.designInfo.serial"));
    EXPECT_EQ("{\"value\" : 6400,\"unit\" : \"mF\"}", compact(at(pack, "value.properties.designInfo.capacity")));
    EXPECT_EQ("2019-3-7T00:00:00Z", str(pack, "value.properties.designInfo.mfgDate"));
    EXPECT_EQ("0xA1", str(pack, "value.properties.vpd.0.pcbVersion"));
    EXPECT_EQ("simulated module", str(pack, "value.properties.vpd.0.vendorInfo"));
    EXPECT_EQ("OPTIMAL", str(pack, "value.properties.health.state"));
    EXPECT_EQ(rig->uriPrefix() + C + "0", str(pack, "value.uris.controller"));
}

TEST_F(Gen8EnergyPackRoutes, ABatteryAnswersItsReadingsAndLearnSettings)
{
    const json::Object pack = get(C + "1/energypack");
    EXPECT_EQ("Battery", str(pack, "value.properties.type"));
    // The interval is split into calendar fields, and fields that are zero are written too: 1
    // hour, 2 minutes and 5 seconds make 3725 seconds.
    EXPECT_EQ("{\"mode\" : \"AUTO\",\"interval\" : {\"year\" : 0,\"month\" : 0,\"day\" : 0,\"hour\" : 1,"
              "\"minute\" : 2,\"second\" : 5},\"delayInHours\" : 48}",
              compact(at(pack, "value.properties.learnInfo")));
    EXPECT_EQ("0x0480", str(pack, "value.properties.status.gasGuageStatus"));
    EXPECT_EQ("OFF", str(pack, "value.properties.status.chargerStatus"));
    EXPECT_EQ("{\"value\" : 1200,\"unit\" : \"mAh\"}",
              compact(at(pack, "value.properties.status.fullChargeCapacity")));
    EXPECT_EQ("{\"value\" : 98,\"unit\" : \"%\"}", compact(at(pack, "value.properties.status.relativeStateOfCharge")));
    // The same number as the supercapacitor's "04242", but written in hex: 0x1092 is 4096 + 146 =
    // 4242.
    EXPECT_EQ("0x1092", str(pack, "value.properties.designInfo.serial"));
    EXPECT_EQ("SIMBAT08", str(pack, "value.properties.designInfo.deviceName"));
    // The battery's date has no closing Z, unlike the supercapacitor's; month and day are unpadded
    // in both.
    EXPECT_EQ("2019-3-7T00:00:00", str(pack, "value.properties.designInfo.mfgDate"));
    EXPECT_EQ("", str(pack, "value.properties.vpd.0.pcbAssm"));
}

// A pack status the firmware cannot read, once the pack's event has the
// command layer read it anew: the failure is answered, and the pack is
// back once the firmware answers again.
TEST_F(Gen8EnergyPackRoutes, AStatusTheFirmwareCannotReadAnswersItsFailure)
{
    // The settle lets the event be worked off before the caller reads on.
    const auto packEvent = [] {
        EXPECT_EQ(sim("event 0 353").rfind("ok", 0), 0u);
        EXPECT_EQ(sim("settle"), "ok");
    };
    const auto status = [] { return call("GET", C + "0/energypack", *viewer).status; };
    // Set before the event, so that the read the event causes is the one that fails.
    ASSERT_EQ(sim("fail vorlex8 0 0x07010000 status=12"), "ok");
    packEvent();
    e2e::Response failed;
    bool seen = false;
    // Polls until the first 500, for at most 200 rounds of 50 ms, about 10 seconds. The last
    // answer is kept in failed for the checks below.
    for (int i = 0; i < 200 && !seen; ++i) {
        failed = call("GET", C + "0/energypack", *viewer);
        seen = failed.status == 500;
        if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The failure is lifted before seen is judged, whatever the loop found, so it does not stay
    // behind for the tests that share this simulator. The second event then has the status read
    // once more.
    ASSERT_EQ(sim("clear"), "ok");
    packEvent();
    EXPECT_TRUE(seen) << failed.body;
    EXPECT_GT(firstCode(e2e::bodyOf(failed)), 0) << failed.body;
    bool back = false;
    for (int i = 0; i < 200 && !back; ++i) {
        back = status() == 200;
        if (!back) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(back);
}

TEST_F(Gen8EnergyPackRoutes, WithoutAPackOrAControllerTheRouteRefuses)
{
    // Codes alone do not separate the cases: a controller without a pack and a missing controller
    // both give 69634, and only the status, 400 or 404, tells them apart. The report's descriptor
    // is answered even without a pack; it is the POST below that fails.
    const struct {
        std::string path;
        int status;
        long long code;
    } cases[] = {
        {C + "2/energypack", 400, 69634},
        {C + "9/energypack", 404, 69634},
        {C + "1a/energypack", 404, 69633},
        {C + "2/energypack/operations/REPORT", 200, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(c.code, firstCode(get(c.path, c.status))) << c.path;
    const e2e::Response report = call("POST", C + "2/energypack/operations/REPORT", *viewer);
    EXPECT_EQ(500, report.status);
    EXPECT_EQ(1, firstCode(e2e::bodyOf(report)));
}

TEST_F(Gen8EnergyPackRoutes, TheReportDownloadsOnce)
{
    const json::Object descriptor = get(C + "0/energypack/operations/REPORT");
    EXPECT_EQ(rig->uriPrefix() + C + "0/energypack", str(descriptor, "value.upon.uri"));
    EXPECT_EQ("[\"DOWNLOAD\"]", compact(at(descriptor, "value.properties.action")));

    // The same pack is reported in both formats, and each round creates and uses up its own file.
    for (const char* format : {"", "?format=txt"}) {
        const e2e::Response r = call("POST", C + "0/energypack/operations/REPORT" + format, *viewer);
        ASSERT_EQ(200, r.status) << r.body;
        const json::Object body = e2e::bodyOf(r);
        const std::string name = std::string("json_0x5000000000000e51_energypack") + (*format ? ".txt" : ".log");
        const std::string location = str(body, "value.properties.location");
        EXPECT_EQ(rig->uriPrefix() + "/1.0/servers/0/download/" + name, e2e::withoutRun(location));
        EXPECT_EQ(location, r.headers.at("location"));
        const e2e::Response file = rig->request("GET", location, "", {*viewer});
        EXPECT_EQ(200, file.status);
        // The quotes are part of the search, so the type has to appear as a JSON string in the
        // .txt file as well as in the .log file.
        EXPECT_NE(std::string::npos, file.body.find("\"Supercapacitor\""));
        // A location serves one download; the repeated GET is refused.
        EXPECT_EQ(400, rig->request("GET", location, "", {*viewer}).status);
    }
}

}  // namespace
