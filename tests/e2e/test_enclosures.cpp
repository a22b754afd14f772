// The enclosures of an older RAID controller through lighttpd, with the
// fixture accounts logged in. Controller 0 reads the extended enclosure
// list: an SES expander (20) cabled on C0 with a multipath partner (21)
// on C1, an SGPIO backplane with a drive (22) and an empty one (23), a
// UBM backplane (24) whose descriptors name its ports, and a PCIe switch
// (25); the expander holds a failed NVMe device in slot 3. Controller 1
// reads the basic list and controller 2 is an IT controller.

#include "Enclosures.h"
#include "ReportFolder.h"

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../common/JsonPath.h"
#include "libsysbase/Json.h"

using namespace jsonpath;
using e2e::firstCode;

namespace {

using e2e::eventually;

#define ENCLOSURE_DEVICE(id, connector, product) \
    "{\"deviceId\": " #id ", \"enclosure\": " #id ", \"slot\": " #connector ", \"deviceType\": 13, " \
    "\"vendor\": \"SIMENC\", \"product\": \"" product "\", \"serial\": \"ENCSN" #id "\"}"

const char* const TOPOLOGY = R"({"clock": "manual", "controllers": [
  {"kind": "QX", "product": "SIM RAID 16i", "serial": "EN0", "sasAddress": "0x50000000000D0A00",
   "pci": {"bus": 3, "device": 0, "function": 0}, "phys": 16, "extendedEnclosures": true,
   "connectors": ["C0", "C1", "C2", "C3"],
   "enclosures": [
     {"id": 20, "slots": 8, "connector": 0, "partner": 21, "voltageSensors": 2,
      "failedNvme": [{"slot": 3, "flags": 2, "reason": 5}]},
     {"id": 21, "slots": 8, "connector": 1, "partner": 20},
     {"id": 22, "slots": 4, "connector": 2, "type": "SGPIO"},
     {"id": 23, "slots": 4, "connector": 2, "type": "SGPIO"},
     {"id": 24, "slots": 4, "connector": 3, "subType": 8, "portNames": ["0-3", "0-3", "4-7"]},
     {"id": 25, "slots": 4, "connector": 3, "subType": 7}],
   "drives": [)" ENCLOSURE_DEVICE(20, 0, "SIM-EXPANDER") "," ENCLOSURE_DEVICE(21, 1, "SIM-EXPANDER") ","
    ENCLOSURE_DEVICE(22, 2, "SIM-SGPIO") "," ENCLOSURE_DEVICE(23, 2, "SIM-SGPIO") ","
    ENCLOSURE_DEVICE(24, 3, "SIM-UBM") "," ENCLOSURE_DEVICE(25, 3, "SIM-SWITCH") R"(,
     {"deviceId": 8, "enclosure": 20, "slot": 0}, {"deviceId": 9, "enclosure": 20, "slot": 1},
     {"deviceId": 10, "enclosure": 22, "slot": 0}]},
  {"kind": "QX", "product": "SIM RAID 8i", "serial": "EN1", "sasAddress": "0x50000000000d0a01",
   "pci": {"bus": 4, "device": 0, "function": 0}, "phys": 16,
   "enclosures": [{"id": 30, "slots": 8, "connector": 0}],
   "drives": [)" ENCLOSURE_DEVICE(30, 0, "SIM-EXPANDER") R"(, {"deviceId": 8, "enclosure": 30, "slot": 0}]},
  {"kind": "IT", "product": "SIM HBA 8e", "serial": "EN2", "sasAddress": "0x50000000000d0a02",
   "pci": {"bus": 5, "device": 0, "function": 0}, "phys": 16, "extendedEnclosures": true,
   "enclosures": [{"id": 40, "slots": 8, "connector": 0}],
   "drives": [)" ENCLOSURE_DEVICE(40, 0, "SIM-EXPANDER") R"(]}
]})";

const std::string P = "/1.0/servers/0/controllers/gen7/";

class EnclosureRoutes : public e2e::EnclosureTest<EnclosureRoutes> {
public:
    static constexpr const char* NAME = "enclosures";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        e2e::useTopology(options, folder, TOPOLOGY);
    }
};

TEST_F(EnclosureRoutes, OneEnclosureAnswersIdentityKindCablingAndElements)
{
    const json::Object e = get(P + "0/enclosures/20");
    EXPECT_EQ(0, firstCode(e));
    EXPECT_EQ(prefix() + P + "0/enclosures/20", str(e, "value.self.uri"));
    EXPECT_EQ("ENCLOSURE", str(e, "value.self.type"));
    EXPECT_EQ("20", str(e, "value.properties.displayId"));
    EXPECT_EQ(20, num(e, "value.properties.deviceId"));
    EXPECT_EQ("SIMENC", str(e, "value.properties.vendor"));
    EXPECT_EQ("SIM-EXPANDER", str(e, "value.properties.product"));
    EXPECT_EQ("ENCSN20", str(e, "value.properties.serialNumber"));
    EXPECT_EQ("SES", str(e, "value.properties.type"));
    EXPECT_FALSE(object(e, "value.properties").Has("subType"));
    EXPECT_EQ("INTERNAL", str(e, "value.properties.location"));
    EXPECT_EQ("[\"C0 x4\"]", property(e, "connectors"));
    EXPECT_EQ("[\"OK\",\"OK\",\"OK\",\"OK\"]", property(e, "connectionStatus"));
    EXPECT_EQ(8, num(e, "value.properties.slotCount"));
    EXPECT_EQ(2, num(e, "value.properties.physicalDeviceCount"));

    // Elements decoded from the two status records of the model.
    EXPECT_EQ("[{\"status\" : \"OK\",\"temperature\" : {\"value\" : 28,\"unit\" : \"C\"}}]",
              property(e, "temperatureSensors"));
    EXPECT_EQ(2, num(e, "value.properties.voltageSensorCount"));
    EXPECT_EQ("{\"status\" : \"OK\",\"voltage\" : {\"value\" : 12000,\"unit\" : \"mV\"}}",
              compact(at(e, "value.properties.voltageSensors.1")));
    EXPECT_EQ(2u, size(e, "value.properties.powerSupplys"));
    EXPECT_EQ("{\"status\" : \"OK\",\"speedCode\" : \"INTERMEDIATE-SPEED\",\"speed\" : {\"value\" : 2720,\"unit\" : \"RPM\"}}",
              compact(at(e, "value.properties.fans.0")));

    // The health object is the health route's whole answer.
    EXPECT_TRUE(at(e, "value.properties.health").is<json::Object>());
    EXPECT_EQ(prefix() + "/1.0/servers/0/controllers", str(e, "value.uris.controllers"));
    EXPECT_EQ("false", compact(at(e, "value.properties.hostExposure.isExposed")));
    EXPECT_EQ("0x", str(e, "value.properties.enclLogicalID").substr(0, 2));

    // The phys of C0 reach the expander.
    EXPECT_EQ(prefix() + P + "0/enclosures/20", str(get(P + "0/phys/0"), "value.uris.enclosure"));

    // A leading zero names the same enclosure; a RAID controller shows the text.
    EXPECT_EQ("020", str(get(P + "0/enclosures/020"), "value.properties.displayId"));

    // A query string stays out of the links below the enclosure.
    const json::Object queried = get(P + "0/enclosures/20?x=1");
    EXPECT_EQ(prefix() + P + "0/enclosures/20/physicalDevices", str(queried, "value.uris.physicalDevices"));
    EXPECT_EQ(prefix() + P + "0/enclosures/20/operations", str(queried, "value.uris.operations"));
}

TEST_F(EnclosureRoutes, BackplanesSwitchesAndTheOtherListForm)
{
    const json::Object sgpio = get(P + "0/enclosures/22");
    EXPECT_EQ("SGPIO", str(sgpio, "value.properties.type"));
    EXPECT_EQ("Backplane", str(sgpio, "value.properties.product"));
    EXPECT_EQ("INTERNAL", str(sgpio, "value.properties.location"));
    EXPECT_FALSE(object(sgpio, "value.properties").Has("connectors"));

    const json::Object ubm = get(P + "0/enclosures/24");
    EXPECT_EQ("UBM2", str(ubm, "value.properties.subType"));
    EXPECT_EQ("[\"Port 0-3 & 4-7\"]", property(ubm, "connectors"));

    const json::Object pcie = get(P + "0/enclosures/25");
    EXPECT_EQ("PCI-SWITCH", str(pcie, "value.properties.type"));
    EXPECT_EQ("UNKNOWN", str(pcie, "value.properties.subType"));

    // The basic list: the position follows the id, the power supplies are
    // always there.
    const json::Object basic = get(P + "1/enclosures/30");
    const json::Object& p = object(basic, "value.properties");
    std::vector<std::string> keys;
    for (const json::Object::Member& m : p) keys.push_back(m.name);
    ASSERT_GE(keys.size(), 3u);
    EXPECT_EQ("position", keys[2]);
    EXPECT_EQ("[\"C0 x4\"]", property(basic, "connectors"));

    // A change of the model shows once its event has landed.
    EXPECT_EQ(0, num(basic, "value.properties.alarmCount"));
    ASSERT_EQ(sim("patch 1 encl 30 _QX_ENCL_LIST alarmCount=3"), "ok");
    ASSERT_EQ(sim("event 1 652").rfind("ok", 0), 0u);
    EXPECT_TRUE(eventually([&] { return num(get(P + "1/enclosures/30"), "value.properties.alarmCount") == 3; }));
    ASSERT_EQ(sim("patch 1 encl 30 clear"), "ok");

    // An IT controller names the enclosure by its own id.
    const json::Object it = get(P + "2/enclosures/040");
    EXPECT_EQ("40", str(it, "value.properties.displayId"));
}

TEST_F(EnclosureRoutes, IdsThatNameNothingAreRefused)
{
    const struct {
        std::string path;
        int status;
        int code;
    } cases[] = {
        {P + "0/enclosures/99", 400, -2},  // the device record cannot be read
        {P + "0/enclosures/x", 404, 69633},
        {P + "0/enclosures/-1", 404, 69633},
        {P + "0/enclosures/+20", 404, 69633},
        {P + "0/enclosures/65556", 404, 69633},
        {P + "0x/enclosures/20", 404, 69633},
        {P + "0/enclosures/x/slots", 404, 69633},
        {P + "0/enclosures/20/slots/x", 404, 69633},
        {P + "0/enclosures/20/slots/-3/operations/RECOVER", 404, 69633},
        {P + "0/enclosures/x/operations/REPORT", 404, 69633},
    };
    for (const auto& c : cases) {
        const json::Object body = get(c.path, c.status);
        if (c.code != -2) {
            EXPECT_EQ(c.code, firstCode(body)) << c.path;
        }
        EXPECT_FALSE(body.Has("value")) << c.path;
    }
}

TEST_F(EnclosureRoutes, TheListShowsEachPhysicalEnclosureOnce)
{
    // Without the multipath capability both partners are listed; the
    // empty backplane is shown by default.
    const json::Object all = get(P + "0/enclosures");
    ASSERT_EQ(6, num(all, "count"));
    ASSERT_EQ(6u, size(all, "values"));
    for (std::size_t i = 0; i < 6; ++i) {
        const json::Array& values = at(all, "values");
        const json::Object& value = values[i];
        const std::string id = compact(at(value, "properties.deviceId"));
        EXPECT_EQ(compact(at(get(P + "0/enclosures/" + id), "value")), compact(values[i])) << id;
    }

    ASSERT_EQ(sim("patch 0 ctrl _QX_CTRL_INFO supportMultipath=1"), "ok");
    ASSERT_EQ(sim("event 0 37").rfind("ok", 0), 0u);
    EXPECT_TRUE(eventually([&] { return num(get(P + "0/enclosures"), "count") == 5; }));
    const json::Object merged = get(P + "0/enclosures");
    EXPECT_EQ(20, num(merged, "values.0.properties.deviceId"));
    EXPECT_EQ(22, num(merged, "values.1.properties.deviceId"));
    // The partner path shows in the cabling.
    EXPECT_EQ("[\"C0 x4 & C1 x4\"]", compact(at(merged, "values.0.properties.connectors")));
    ASSERT_EQ(sim("patch 0 ctrl clear"), "ok");
    ASSERT_EQ(sim("event 0 37").rfind("ok", 0), 0u);
    EXPECT_TRUE(eventually([&] { return num(get(P + "0/enclosures"), "count") == 6; }));
}

TEST_F(EnclosureRoutes, AFailedNvmeSlotIsListedAndItsRecoveryStartsAndStops)
{
    const json::Object slots = get(P + "0/enclosures/20/slots");
    ASSERT_EQ(1u, size(slots, "values"));
    EXPECT_EQ(prefix() + P + "0/enclosures/20/slots/3", str(slots, "values.0.self.uri"));
    EXPECT_EQ("3", str(slots, "values.0.properties.slotID"));
    EXPECT_EQ("null", compact(at(slots, "values.0.properties.state")));
    EXPECT_EQ(0u, size(get(P + "0/enclosures/21/slots"), "values"));
    EXPECT_EQ("{}", compact(at(get(P + "0/enclosures/20/slots/4"), "value")));
    EXPECT_EQ(compact(at(slots, "values.0")), compact(at(get(P + "0/enclosures/20/slots/3"), "value")));

    const std::string recover = P + "0/enclosures/20/slots/3/operations/RECOVER";
    const json::Object idle = get(recover);
    EXPECT_EQ("[true,false]", compact(at(idle, "value.properties.isAllowed")));
    EXPECT_EQ("[\"START\",\"STOP\"]", compact(at(idle, "value.properties.action")));
    EXPECT_EQ(prefix() + P + "0/enclosures/20/slots/3", str(idle, "value.upon.uri"));
    EXPECT_EQ(5, num(idle, "value.parameters.errorCode"));
    EXPECT_EQ("[false,false]",
              compact(at(get(P + "0/enclosures/20/slots/4/operations/RECOVER"), "value.properties.isAllowed")));

    // A read-only user is refused and nothing reaches the controller.
    EXPECT_EQ(403, call("POST", recover, *viewer, R"({"action": "START"})").status);
    EXPECT_EQ("[false,false]", compact(at(get(recover, 200, viewer), "value.properties.isAllowed")));
    EXPECT_EQ("[true,false]", compact(at(get(recover), "value.properties.isAllowed")));
    for (const char* body : {R"({"action": "start"})", R"({"action": "STATUS"})", R"({})"}) {
        const e2e::Response refused = call("POST", recover, *admin, body);
        EXPECT_EQ(400, refused.status) << body << refused.body;
        EXPECT_EQ(69633, firstCode(e2e::bodyOf(refused))) << body;
    }
    const e2e::Response bad = call("POST", P + "0/enclosures/x/slots/3/operations/RECOVER", *admin,
                                   R"({"action": "START"})");
    EXPECT_EQ(404, bad.status) << bad.body;

    // The firmware refusing the recovery: its status, and nothing started.
    ASSERT_EQ(sim("fail * 0 0x0C060000 status=0x0C"), "ok");
    const e2e::Response failed = call("POST", recover, *admin, R"({"action": "START"})");
    ASSERT_EQ(sim("clear"), "ok");
    EXPECT_EQ(500, failed.status) << failed.body;
    EXPECT_EQ(12, firstCode(e2e::bodyOf(failed))) << failed.body;
    EXPECT_EQ("[true,false]", compact(at(get(recover), "value.properties.isAllowed")));

    ASSERT_EQ(200, call("POST", recover, *admin, R"({"action": "START"})").status);
    EXPECT_TRUE(eventually([&] { return compact(at(get(recover), "value.properties.isAllowed")) == "[false,true]"; }));
    ASSERT_EQ(200, call("POST", recover, *admin, R"({"action": "STOP"})").status);
    EXPECT_TRUE(eventually([&] { return compact(at(get(recover), "value.properties.isAllowed")) == "[true,false]"; }));
    // A stop when none runs is not offered, and not sent.
    const e2e::Response idleStop = call("POST", recover, *admin, R"({"action": "STOP"})");
    EXPECT_EQ(400, idleStop.status) << idleStop.body;
    EXPECT_EQ(69637, firstCode(e2e::bodyOf(idleStop))) << idleStop.body;
}

TEST_F(EnclosureRoutes, TheReportIsWrittenAndDownloadedAlsoByReadOnlyUsers)
{
    const json::Object descriptor = get(P + "0/enclosures/20/operations/REPORT");
    EXPECT_EQ("[\"DOWNLOAD\"]", compact(at(descriptor, "value.properties.action")));
    EXPECT_EQ(prefix() + P + "0/enclosures/20", str(descriptor, "value.upon.uri"));

    for (const std::string& cookie : {*viewer, *admin}) {
        const e2e::Response r = call("POST", P + "0/enclosures/20/operations/REPORT?format=txt", cookie);
        ASSERT_EQ(200, r.status) << r.body;
        const json::Object answer = e2e::bodyOf(r);
        const std::string location = str(answer, "value.properties.location");
        EXPECT_EQ(prefix() + "/1.0/servers/0/download/json_0x50000000000d0a00_enclosure_20.txt", e2e::withoutRun(location));
        EXPECT_EQ(location, r.headers.at("location"));
        const e2e::Response file = rig->request("GET", location, "", {cookie});
        ASSERT_EQ(200, file.status);
        json::Object report;
        std::istringstream in(file.body);
        json::Reader::Read(report, in);
        EXPECT_EQ(2, num(report, "value.properties.pdCount"));
        EXPECT_EQ(20, num(report, "value.properties.deviceId"));
    }
    const e2e::Response log = call("POST", P + "0/enclosures/020/operations/REPORT?format=TXT", *viewer);
    ASSERT_EQ(200, log.status) << log.body;
    EXPECT_EQ(prefix() + "/1.0/servers/0/download/json_0x50000000000d0a00_enclosure_20.log",
              e2e::withoutRun(str(e2e::bodyOf(log), "value.properties.location")));
    // An enclosure the controller does not have answers as its GET does.
    const e2e::Response missing = call("POST", P + "0/enclosures/99/operations/REPORT", *viewer);
    EXPECT_EQ(400, missing.status) << missing.body;
}

// An enclosure list the firmware cannot read, once the controller's event
// has the command layer read it anew: the list and the enclosure answer
// the firmware's status, and are back once it answers again.
TEST_F(EnclosureRoutes, AListTheFirmwareCannotReadAnswersItsStatus)
{
    for (const std::string& path : {P + "1/enclosures", P + "1/enclosures/30"}) {
        ASSERT_EQ(sim("fail * 1 0x09010000 status=0x0C"), "ok");
        ASSERT_EQ(sim("event 1 164").rfind("ok", 0), 0u);
        e2e::Response failed;
        EXPECT_TRUE(eventually([&] {
            failed = call("GET", path, *viewer);
            return failed.status == 500;
        })) << path;
        ASSERT_EQ(sim("clear"), "ok");
        ASSERT_EQ(sim("event 1 164").rfind("ok", 0), 0u);
        EXPECT_EQ(12, firstCode(e2e::bodyOf(failed))) << path << "\n" << failed.body;
        EXPECT_TRUE(eventually([&] { return call("GET", path, *viewer).status == 200; })) << path;
    }
}

// The enclosure's own device record cannot be read, once the controller's
// event has the command layer read it anew: both report routes answer the
// firmware's status as the controller's failure for an enclosure the
// controller lists, and what the enclosure's GET answers for one it does
// not; both answer as before once the record reads again.
TEST_F(EnclosureRoutes, AReportWhoseDeviceRecordCannotBeReadAnswersTheControllersFailure)
{
    ASSERT_EQ(sim("fail * 0 0x02020000 status=0x0C"), "ok");
    struct Clear {
        ~Clear()
        {
            sim("clear");
            sim("event 0 71");
        }
    } clear;
    ASSERT_EQ(sim("event 0 71").rfind("ok", 0), 0u);
    const long AS_ITS_GET = 0;
    const struct {
        const char* enclosure;
        long status;
        long long code;
    } rows[] = {{"20", 500, 12}, {"99", AS_ITS_GET, 0}};
    for (const auto& row : rows)
        for (const char* method : {"GET", "POST"}) {
            const std::string enclosure = P + "0/enclosures/" + row.enclosure;
            SCOPED_TRACE(std::string(method) + " " + enclosure);
            e2e::Response report, element;
            EXPECT_TRUE(eventually([&] {
                element = call("GET", enclosure, *viewer);
                report = call(method, enclosure + "/operations/REPORT", *viewer);
                return report.status != 200 && element.status != 200;
            })) << report.body;
            EXPECT_EQ(row.status == AS_ITS_GET ? element.status : row.status, report.status) << report.body;
            EXPECT_EQ(row.status == AS_ITS_GET ? firstCode(element) : row.code, firstCode(report)) << report.body;
        }
    ASSERT_EQ(sim("clear"), "ok");
    ASSERT_EQ(sim("event 0 71").rfind("ok", 0), 0u);
    EXPECT_TRUE(eventually([&] {
        return call("POST", P + "0/enclosures/20/operations/REPORT", *viewer).status == 200;
    }));
}

// A report folder that cannot take the file: the server's failure, and
// nothing offered for download.
TEST_F(EnclosureRoutes, AReportThatCannotBeWrittenIsAFailure)
{
    e2e::expectReportRefusedWhileFolderBlocked(*rig, [] { return call("POST", P + "0/enclosures/20/operations/REPORT", *viewer); });
}

}  // namespace

namespace {

// The shipped topology: the QX controller reads the extended list of an
// SES expander (252) on C0, a second one (253) cabled on C1 with its
// multipath partner (254) on C2 and holding a failed NVMe device, an SGPIO
// backplane with drives (250) and an empty one (251) on C3, a UBM
// backplane (248) and a PCIe switch (249) on C4; its phys reach them and a
// drive on C5, and the lanes of C4 an NVMe drive.
class ShippedEnclosures : public e2e::EnclosureTest<ShippedEnclosures> {
public:
    static constexpr const char* NAME = "shippedenclosures";
};

TEST_F(ShippedEnclosures, EveryEnclosureKindListsOnceAsItAnswers)
{
    const struct {
        const char* id;
        const char* type;
        const char* product;
        const char* connectors;  // "" when the enclosure names none
    } expected[] = {
        {"252", "SES", "SIM-EXPANDER", "[\"C0 x4\"]"},
        {"253", "SES", "SIM-EXPANDER", "[\"C1 x4 & C2 x4\"]"},
        {"250", "SGPIO", "Backplane", ""},
        {"251", "SGPIO", "Backplane", ""},
        {"248", "SES", "SIM-UBM", "[\"Port 0-3 & 4-7\"]"},
        {"249", "PCI-SWITCH", "SIM-SWITCH", "[\"C4 x4\"]"},
    };
    // The partner path is merged into its expander's entry.
    const json::Object list = get(P + "0/enclosures");
    ASSERT_EQ(6, num(list, "count"));
    ASSERT_EQ(6u, size(list, "values"));
    for (std::size_t i = 0; i < 6; ++i) {
        const json::Object one = get(P + "0/enclosures/" + expected[i].id);
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(compact(at(one, "value")), compact(at(list, "values." + std::to_string(i))));
        EXPECT_EQ(expected[i].type, str(one, "value.properties.type"));
        EXPECT_EQ(expected[i].product, str(one, "value.properties.product"));
        const json::Object& p = object(one, "value.properties");
        EXPECT_EQ(expected[i].connectors, p.Has("connectors") ? compact(p["connectors"]) : std::string());
    }
    EXPECT_EQ("UBM2", str(get(P + "0/enclosures/248"), "value.properties.subType"));

    // Status elements of the expander: temperature, voltage, fans, power.
    const json::Object expander = get(P + "0/enclosures/253");
    EXPECT_EQ(2, num(expander, "value.properties.voltageSensorCount")) << compact(expander);
    EXPECT_EQ(1u, size(expander, "value.properties.temperatureSensors"));
    EXPECT_EQ(2u, size(expander, "value.properties.fans"));
    EXPECT_EQ(2u, size(expander, "value.properties.powerSupplys"));

    // The failed NVMe device of the second expander can be recovered.
    const json::Object slots = get(P + "0/enclosures/253/slots");
    ASSERT_EQ(1u, size(slots, "values"));
    EXPECT_EQ("10", str(slots, "values.0.properties.slotID"));
    EXPECT_EQ("[true,false]",
              compact(at(get(P + "0/enclosures/253/slots/10/operations/RECOVER"), "value.properties.isAllowed")));
}

TEST_F(ShippedEnclosures, PhysConnectorsAndLanesReachWhatIsCabled)
{
    EXPECT_EQ(6, num(get(P + "0/connectors"), "count"));
    EXPECT_EQ(24, num(get(P + "0/phys"), "count"));
    const struct {
        int phy;
        bool enabled;
        const char* enclosure;  // the link's tail, "" for none
        const char* drive;
    } phys[] = {
        {0, true, "/enclosures/252", ""},  {4, true, "/enclosures/253", ""}, {8, true, "/enclosures/254", ""},
        {20, true, "", "/physicalDevices/33"}, {23, false, "", ""},
    };
    for (const auto& c : phys) {
        const json::Object phy = get(P + "0/phys/" + std::to_string(c.phy));
        SCOPED_TRACE(c.phy);
        EXPECT_EQ(c.enabled, bool(json::Boolean(at(phy, "value.properties.isEnabled"))));
        const std::string enclosure = str(phy, "value.uris.enclosure");
        EXPECT_EQ(*c.enclosure ? prefix() + P + "0" + c.enclosure : std::string(), enclosure);
        const json::Object& uris = object(phy, "value.uris");
        const std::string drive = uris.Has("physicalDevice") ? str(phy, "value.uris.physicalDevice") : "";
        EXPECT_EQ(*c.drive ? prefix() + P + "0" + c.drive : std::string(), drive);
    }
    // The NVMe drive hangs on the lanes of C4.
    const json::Object lane = get(P + "0/lanes/16");
    EXPECT_EQ(prefix() + P + "0/physicalDevices/32", str(lane, "value.uris.physicalDevice"));
    EXPECT_EQ("", str(get(P + "0/lanes/0"), "value.uris.physicalDevice"));
    EXPECT_EQ(24, num(get(P + "0/lanes"), "count"));
}

// The health offers the recovery of the failed NVMe device in slot 10; once
// started, the device comes back as a free drive of its slot, the
// controller's events say so, and the health offers it no more.
TEST_F(ShippedEnclosures, TheOfferedNvmeRecoveryBringsTheDriveBackAndLeavesTheHealth)
{
    const std::string slot = prefix() + P + "0/enclosures/253/slots/10";
    const std::string recover = P + "0/enclosures/253/slots/10/operations/RECOVER";
    ASSERT_NE(std::string::npos, property(get(P + "0"), "health").find(slot + "/operations/RECOVER"));
    const json::Object offered = get(recover);
    EXPECT_EQ("[\"START\",\"STOP\"]", compact(at(offered, "value.properties.action")));
    EXPECT_EQ("[true,false]", compact(at(offered, "value.properties.isAllowed")));
    EXPECT_EQ("[false,false]", compact(at(offered, "value.properties.isRebootRequired")));

    const e2e::Response started = call("POST", recover, *admin, R"({"action": "START"})");
    ASSERT_EQ(200, started.status) << started.body;
    EXPECT_TRUE(eventually([&] { return call("GET", P + "0/physicalDevices/34", *viewer).status == 200; }));
    const json::Object drive = get(P + "0/physicalDevices/34");
    EXPECT_EQ("NVMe", str(drive, "value.properties.type.interface"));
    EXPECT_EQ("UNCONFIGURED-GOOD", str(drive, "value.properties.state"));
    EXPECT_EQ(253, num(drive, "value.properties.enclosure.deviceId"));
    EXPECT_EQ("10", str(drive, "value.properties.slot"));
    EXPECT_EQ(0u, size(get(P + "0/enclosures/253/slots"), "values"));
    EXPECT_EQ(std::string::npos, property(get(P + "0"), "health").find(slot)) << property(get(P + "0"), "health");
    EXPECT_EQ("[false,false]", compact(at(get(recover), "value.properties.isAllowed")));

    // The history, newest first, holds the drive's arrival, the recovery's
    // end naming the slot, and its start.
    const json::Object history = get(P + "0/eventhistory");
    std::vector<std::string> recovery;
    for (std::size_t i = 0; i < size(history, "values"); ++i) {
        const std::string entry = "values." + std::to_string(i) + ".properties.";
        const int type = int(num(history, entry + "typeId"));
        if (type == 584 || type == 586 || (type == 91 && recovery.empty()))
            recovery.push_back(std::to_string(type) + " " + str(history, entry + "message"));
    }
    EXPECT_EQ((std::vector<std::string>{"91 Controller 0: Inserted: PD",
                                        "586 Controller 0: NVMe recovery complete in enclosure 253 slot 10",
                                        "584 Controller 0: NVMe recovery started in enclosure 253 slot 10"}),
              recovery);

    // The shipped model again, and the command layer told the drive is gone.
    sim("reset");
    sim("event 0 112 id=34");
    sim("settle");
    EXPECT_TRUE(eventually([&] { return property(get(P + "0"), "health").find(slot) != std::string::npos; }));
}

}  // namespace

namespace {

// The same controllers with empty SGPIO backplanes hidden.
class HiddenBackplanes : public e2e::EnclosureTest<HiddenBackplanes> {
public:
    static constexpr const char* NAME = "hiddenbackplanes";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        e2e::useTopology(options, folder, TOPOLOGY);
        options.config.push_back("empty_SGPIO_display = 0");
    }
};

TEST_F(HiddenBackplanes, AnEmptyBackplaneIsNeitherListedNorAnsweredButItsReportIsWritten)
{
    const json::Object list = e2e::bodyOf(call("GET", P + "0/enclosures", *viewer));
    EXPECT_EQ(5, num(list, "count"));
    for (std::size_t i = 0; i < size(list, "values"); ++i)
        EXPECT_NE(23, num(list, "values." + std::to_string(i) + ".properties.deviceId"));

    const e2e::Response empty = call("GET", P + "0/enclosures/23", *viewer);
    EXPECT_EQ(200, empty.status);
    const json::Object answer = e2e::bodyOf(empty);
    EXPECT_EQ(69634, firstCode(answer));
    EXPECT_FALSE(answer.Has("value"));
    EXPECT_EQ(200, call("GET", P + "0/enclosures/22", *viewer).status) << "a backplane with a drive stays";

    const e2e::Response report = call("POST", P + "0/enclosures/23/operations/REPORT", *viewer);
    ASSERT_EQ(200, report.status) << report.body;
    const e2e::Response file =
        rig->request("GET", str(e2e::bodyOf(report), "value.properties.location"), "", {*viewer});
    ASSERT_EQ(200, file.status);
    json::Object written;
    json::Reader::Read(written, file.body);
    EXPECT_EQ(69634, firstCode(written));
    const json::Object& properties = object(written, "value.properties");
    EXPECT_EQ(1u, properties.Size());
    EXPECT_TRUE(properties.Has("enclIndex"));
}

}  // namespace
