// The enclosures of a Gen8 controller through lighttpd, with the fixture
// accounts logged in. The controller's SES expander (model id 2, listed
// as enclosure 0) is cabled on two connectors, so the firmware lists its
// second path as enclosure 64 and groups the two as partners; an SGPIO
// backplane (model id 3, enclosure 1) has no SES device. Drives 0 and 1
// sit in slots 0 and 1 of the expander (drive 0 over two ports), drive 2
// in slot 0 of the backplane; drive 3 is cabled to the controller
// directly.

#include "Enclosures.h"
#include "ReportFolder.h"

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../common/JsonPath.h"
#include "libsysbase/Json.h"

using namespace jsonpath;
using e2e::firstCode;

namespace {

using e2e::eventually;

// The ids given here (2 and 3) are the ones `patch 0 encl N` takes, while the routes answer under
// the firmware's numbers 0, 1 and 64. Serials, addresses and connector numbers come back in the
// expected values below: connector 0 is read as "C0I", partnerConnector 1 as "C1I" and connector 2
// as "C2I", so a change here needs the matching change there.
const char* const TOPOLOGY = R"({"clock": "manual", "controllers": [
  {"kind": "GEN8", "multifunction": true, "product": "SIM-GEN8 Z801-16i", "serial": "SIMGE1",
   "sasAddress": "0x5000000000000e41", "pci": {"bus": 9, "device": 0, "function": 0}, "package": "8.4.0.0-0001",
   "energyPack": {"type": "supercap"},
   "enclosures": [
     {"id": 2, "slots": 8, "position": 1, "connector": 0, "partnerConnector": 1, "voltageSensors": 2},
     {"id": 3, "slots": 4, "position": 2, "connector": 2, "type": "SGPIO"}],
   "drives": [
     {"deviceId": 0, "enclosure": 2, "slot": 0, "paths": 2, "serial": "GE1PD0"},
     {"deviceId": 1, "enclosure": 2, "slot": 1, "serial": "GE1PD1"},
     {"deviceId": 2, "enclosure": 3, "slot": 0, "serial": "GE1PD2"},
     {"deviceId": 3, "serial": "GE1PD3"}]}
]})";

// Requests take this path as it stands; expected uris in the answers need prefix() in front of it.
const std::string P = "/1.0/servers/0/controllers/gen8/0/enclosures";

// The class names itself as the template argument, which lets the base reach the static NAME and
// prepare without virtual functions.
class Gen8EnclosureRoutes : public e2e::EnclosureTest<Gen8EnclosureRoutes> {
public:
    static constexpr const char* NAME = "gen8enclosures";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        e2e::useTopology(options, folder, TOPOLOGY);
    }

protected:
    // Both enclosures are cleared whichever test ran, so a test may patch either one and return
    // early. The refresh has to follow the clearing: removing a patch changes only the model, and
    // the list already held would still show the patched values to the next test.
    void TearDown() override
    {
        // gtest runs TearDown even after a failed SetUp, and without a rig there is no simulator
        // to send the commands to.
        if (rig == nullptr) return;
        sim("patch 0 encl 2 clear");
        sim("patch 0 encl 3 clear");
        refresh();
    }
    // The re-initialisation drops what the command layer holds; it has
    // landed before the next read.
    static void refresh()
    {
        // With position 0, rfind looks only at the start of the answer, so "ok" followed by more
        // text passes while "not ok" gives npos. EXPECT rather than ASSERT lets the settle below
        // run even when the event is refused.
        const std::string answer = sim("event 0 14");
        EXPECT_EQ(answer.rfind("ok", 0), 0u) << answer;
        EXPECT_EQ(sim("settle"), "ok");
    }
};

TEST_F(Gen8EnclosureRoutes, OneEnclosureAnswersIdentityCountsElementsPartnersAndConnectors)
{
    const json::Object e = get(P + "/0");
    EXPECT_EQ(0, firstCode(e));
    EXPECT_EQ(prefix() + P + "/0", str(e, "value.self.uri"));
    EXPECT_EQ("ENCLOSURE", str(e, "value.self.type"));
    const std::vector<std::string> members = {
        "OEM", "displayId", "deviceId", "enclLogicalID", "position", "location", "sasAddress", "vendor", "product",
        "revision", "serialNumber", "type", "subType", "slotCount", "slotOffset", "box", "tempSensorCount",
        "temperatureSensors", "voltageSensorCount", "voltageSensors", "powerSupplyCount", "powerSupplys",
        "fanCount", "fans", "alarmCount", "physicalDeviceCount", "enclPartnerCount", "enclPartnerPersistentIds",
        "isFault", "connectors", "health", "hostExposure"};
    std::vector<std::string> written;
    for (const json::Object::Member& m : object(e, "value.properties")) written.push_back(m.name);
    // Comparing the vectors checks order as well as names: a member added, dropped, renamed or
    // moved in the answer fails here.
    EXPECT_EQ(members, written);

    // property gives the member as one line of JSON text, so the spaces around the colons in these
    // literals count.
    EXPECT_EQ("[{\"name\" : \"SIM-BOX\",\"box\" : 3}]", property(e, "OEM"));
    EXPECT_EQ("0", str(e, "value.properties.displayId"));
    EXPECT_EQ(0, num(e, "value.properties.deviceId"));
    // Only the length is pinned: 18 characters is "0x" and sixteen digits, the same shape as
    // sasAddress below.
    EXPECT_EQ(18u, str(e, "value.properties.enclLogicalID").size());
    EXPECT_EQ("INTERNAL", str(e, "value.properties.location"));
    EXPECT_EQ("0x50000000000e1000", str(e, "value.properties.sasAddress"));
    // The trailing spaces belong to the answer. Vendor fills 8 characters and product 16, the
    // widths of the SCSI inquiry fields, and neither is trimmed on the way.
    EXPECT_EQ("SIMVEND ", str(e, "value.properties.vendor"));
    EXPECT_EQ("SIM-ENCL        ", str(e, "value.properties.product"));
    EXPECT_EQ("0001", str(e, "value.properties.revision"));
    // The serial is made of the controller's serial and the model id 2, not the listed number 0.
    EXPECT_EQ("SIMENCL-SIMGE1-2", str(e, "value.properties.serialNumber"));
    EXPECT_EQ("SAS Expander", str(e, "value.properties.type"));
    EXPECT_EQ("UNKNOWN", str(e, "value.properties.subType"));
    EXPECT_EQ(8, num(e, "value.properties.slotCount"));
    EXPECT_EQ("{}", property(e, "box"));
    // Element values decoded from the simulated SES status page.
    EXPECT_EQ("[{\"status\" : \"OK\",\"temperature\" : {\"value\" : 25,\"unit\" : \"C\"}}]",
              property(e, "temperatureSensors"));
    EXPECT_EQ(2, num(e, "value.properties.voltageSensorCount"));
    // Index 1 is the second of the two sensors the topology asks for, so this also shows that the
    // list goes past its first element.
    EXPECT_EQ("{\"status\" : \"OK\",\"voltage\" : {\"value\" : 12000,\"unit\" : \"mV\"}}",
              compact(at(e, "value.properties.voltageSensors.1")));
    EXPECT_EQ("[{\"status\" : \"OK\"},{\"status\" : \"OK\"}]", property(e, "powerSupplys"));
    EXPECT_EQ("{\"status\" : \"OK\",\"speedCode\" : \"THIRD-LOWEST-SPEED\",\"speed\" : {\"value\" : 1500,\"unit\" : "
              "\"RPM\"}}",
              compact(at(e, "value.properties.fans.0")));
    // Drives 0 and 1 count once each, although drive 0 has two paths.
    EXPECT_EQ(2, num(e, "value.properties.physicalDeviceCount"));
    EXPECT_EQ(1, num(e, "value.properties.enclPartnerCount"));
    EXPECT_EQ("[{\"patrnerDeviceId\" : 64}]", property(e, "enclPartnerPersistentIds"));
    EXPECT_EQ("false", property(e, "isFault"));
    // Only this path's own connector appears; the one of the second path is answered under
    // enclosure 64, as the partners route shows.
    EXPECT_EQ("[\"C0I\"]", property(e, "connectors"));
    EXPECT_EQ("OPTIMAL", str(e, "value.properties.health.state"));
    EXPECT_EQ("{\"isExposed\" : false}", property(e, "hostExposure"));
    EXPECT_EQ(prefix() + P + "/0/partners", str(e, "value.uris.partners"));
}

TEST_F(Gen8EnclosureRoutes, AnEnclosureWithoutSesDeviceHasNoElementListsAndNoSerial)
{
    const json::Object e = get(P + "/1");
    const json::Object& p = object(e, "value.properties");
    for (const char* absent : {"serialNumber", "temperatureSensors", "voltageSensorCount", "powerSupplys", "fans"})
        EXPECT_FALSE(p.Has(absent)) << absent;
    EXPECT_EQ("N/A", str(e, "value.properties.vendor"));
    EXPECT_EQ("UNKNOWN", str(e, "value.properties.type"));
    // This count stays although the list of temperature readings is absent, whereas
    // voltageSensorCount disappears together with its list.
    EXPECT_EQ(1, num(e, "value.properties.tempSensorCount"));
    EXPECT_EQ(4, num(e, "value.properties.slotCount"));
    EXPECT_EQ(1, num(e, "value.properties.physicalDeviceCount"));
    EXPECT_EQ("[\"C2I\"]", property(e, "connectors"));
}

TEST_F(Gen8EnclosureRoutes, TheListShowsEachPhysicalEnclosureOnceUnderItsLowestReceptacle)
{
    const json::Object list = get(P);
    EXPECT_EQ(0, firstCode(list));
    // The firmware lists three entries, 0, 1 and 64. The first and the last are one expander, kept
    // under 0 because its connector 0 is lower than the partner's connector 1, which leaves two.
    EXPECT_EQ(2, num(list, "count"));
    ASSERT_EQ(2u, size(list, "values"));
    EXPECT_EQ(0, num(list, "values.0.properties.deviceId"));
    EXPECT_EQ(1, num(list, "values.1.properties.deviceId"));
    // Each element is the single-enclosure answer's value.
    EXPECT_EQ(compact(at(get(P + "/1"), "value.properties.slotCount")),
              compact(at(list, "values.1.properties.slotCount")));

    const json::Object partners = get(P + "/0/partners");
    EXPECT_EQ(1, num(partners, "count"));
    EXPECT_EQ(64, num(partners, "values.0.properties.deviceId"));
    EXPECT_EQ("[\"C1I\"]", compact(at(partners, "values.0.properties.connectors")));
    // Having no partner is not an error: the answer is an empty list.
    EXPECT_EQ(0, num(get(P + "/1/partners"), "count"));
}

// The controller's device counts take the kinds of the enclosures the list
// answers: SES expanders, managed PCIe switches and generic UBM backplanes
// are enclosures, virtual SES enclosures backplanes, anything else neither.
TEST_F(Gen8EnclosureRoutes, TheControllersEnclosureCountsFollowTheKindsTheListAnswers)
{
    struct Case {
        const char* backplanePatch;  // of the SGPIO backplane's entry
        int enclosures, backplanes;
    };
    // The expander is never patched here and gives one enclosure in every row, so the difference
    // from {1, 0} is what the backplane's entry became. With subType=22 it counts as an enclosure,
    // 1 + 1 = 2; with type=1 and the marker it counts as a backplane instead.
    const Case cases[] = {
        {"", 1, 0},
        {"type=1 virtualMarker=5", 1, 1},
        {"type=1", 1, 0},  // a virtual SES enclosure without its device is not listed
        {"subType=22", 2, 0},
        {"type=3", 2, 0},
        {"type=2", 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.backplanePatch);
        // Each row starts from the topology's own entry. Otherwise fields of the row before could
        // remain: the third row differs from the second only in lacking virtualMarker, and would
        // not test that if the marker were still set.
        ASSERT_EQ(sim("patch 0 encl 3 clear"), "ok");
        // The first row has an empty patch and leaves the SGPIO backplane as it is.
        if (*c.backplanePatch != 0) {
            ASSERT_EQ(sim(std::string("patch 0 encl 3 QX8_ENCL_ENTRY ") + c.backplanePatch), "ok");
        }
        refresh();
        const json::Object list = get(P);
        int listedEnclosures = 0, listedBackplanes = 0;
        for (std::size_t i = 0; i < size(list, "values"); ++i) {
            // Inside this loop the string hides the jsonpath function of the same name.
            const std::string at = "values." + std::to_string(i) + ".properties.";
            const std::string type = str(list, at + "type"), subType = str(list, at + "subType");
            // The subtype is looked at before the virtual kind, and an entry that matches neither
            // branch, such as the unpatched backplane with type UNKNOWN, raises no counter.
            if (type == "SAS Expander" || type == "Managed PCIe Switch" || subType == "UBM-GENERIC")
                ++listedEnclosures;
            else if (type == "Virtual SES")
                ++listedBackplanes;
        }
        // The counts come from the controller's own route under qx, so the list and the counts are
        // two separate answers that have to agree.
        const json::Object controller = get("/1.0/servers/0/qx/controllers/gen8/0");
        EXPECT_EQ(c.enclosures, num(controller, "value.properties.physicalDevicesCount.enclosure"));
        EXPECT_EQ(c.backplanes, num(controller, "value.properties.physicalDevicesCount.backPlane"));
        // The checks above hold the counts against the table, these against the list. Together
        // they also catch a list and a count that are wrong in different ways.
        EXPECT_EQ(listedEnclosures, num(controller, "value.properties.physicalDevicesCount.enclosure"));
        EXPECT_EQ(listedBackplanes, num(controller, "value.properties.physicalDevicesCount.backPlane"));
    }
}

TEST_F(Gen8EnclosureRoutes, PhysicalDevicesAreTheSlotsWithOccupiedOnesAsTheDriveRouteAnswers)
{
    const json::Object devices = get(P + "/0/physicaldevices");
    // One entry per slot, not per drive: 8 although only slots 0 and 1 are occupied. The index in
    // values is the slot number.
    EXPECT_EQ(8, num(devices, "count"));
    ASSERT_EQ(8u, size(devices, "values"));
    const json::Object drive = get("/1.0/servers/0/controllers/gen8/0/physicalDevices/1?enclid=0");
    EXPECT_EQ(prefix() + "/1.0/servers/0/controllers/gen8/0/physicalDevices/1", str(devices, "values.1.self.uri"));
    EXPECT_EQ(str(drive, "value.properties.serialNumber"), str(devices, "values.1.properties.serialNumber"));
    EXPECT_EQ("GOOD", str(devices, "values.1.properties.slotStatus"));
    EXPECT_EQ(compact(at(drive, "value.uris")), compact(at(devices, "values.1.uris")));

    // Slot 2 is empty, so its uri carries 65535 in place of a device id, while slot and enclosure
    // are still filled in.
    EXPECT_EQ(prefix() + "/1.0/servers/0/controllers/gen8/0/physicalDevices/65535", str(devices, "values.2.self.uri"));
    EXPECT_EQ("PHYSICAL-DEVICE", str(devices, "values.2.self.type"));
    EXPECT_EQ("2", str(devices, "values.2.properties.slot"));
    EXPECT_EQ("UNKNOWN", str(devices, "values.2.properties.slotStatus"));
    EXPECT_EQ("SIM-ENCL        ", str(devices, "values.2.properties.enclosure.product"));
    EXPECT_EQ(prefix() + P + "/0", str(devices, "values.2.uris.enclosure"));
}

TEST_F(Gen8EnclosureRoutes, AFaultyEnclosureCountsAndListsItsDrivesByTheirPaths)
{
    ASSERT_EQ(sim("patch 0 encl 2 QX8_ENCL_ENTRY fault=1"), "ok");
    refresh();
    // The list route changes its form with isFault, so the reads below make sense only once the
    // patched flag has arrived.
    ASSERT_TRUE(eventually([] { return property(get(P + "/0"), "isFault") == "true"; }));
    const json::Object e = get(P + "/0");
    // Drive 0 has a second path, but through the partner path 64.
    EXPECT_EQ(2, num(e, "value.properties.physicalDeviceCount"));
    EXPECT_EQ(8, num(e, "value.properties.slotCount"));
    const json::Object devices = get(P + "/0/physicaldevices");
    // For a faulty enclosure the list has one entry per drive instead of one per slot, so 2 here
    // against 8 for the same enclosure when healthy. slotCount above keeps its 8.
    EXPECT_EQ(2, num(devices, "count"));
    EXPECT_EQ(str(devices, "values.0.properties.serialNumber"), "GE1PD0");
    EXPECT_EQ(str(devices, "values.1.properties.serialNumber"), "GE1PD1");
}

// The firmware may list an enclosure under the id of no enclosure; its
// drive walk then lists the drives outside any enclosure, as slot 255.
TEST_F(Gen8EnclosureRoutes, ADrivePathOutsideAnyEnclosureIsListedAsSlot255)
{
    // The patch moves the backplane's entry from number 1 to 65535. Drive 3, cabled directly to
    // the controller, is the one the walk then finds there.
    ASSERT_EQ(sim("patch 0 encl 3 QX8_ENCL_ENTRY enclPersistentId=65535 fault=1"), "ok");
    refresh();
    const json::Object devices = get(P + "/65535/physicaldevices");
    ASSERT_EQ(1, num(devices, "count")) << compact(devices);
    EXPECT_EQ("255", str(devices, "values.0.properties.slot"));
    EXPECT_EQ("GOOD", str(devices, "values.0.properties.slotStatus"));
    // The uri still names the real device id 3, unlike an empty slot, whose uri ends in 65535.
    EXPECT_EQ(prefix() + "/1.0/servers/0/controllers/gen8/0/physicalDevices/3", str(devices, "values.0.self.uri"));
    EXPECT_EQ("PHYSICAL-DEVICE", str(devices, "values.0.self.type"));
    EXPECT_EQ(prefix() + P + "/65535", str(devices, "values.0.uris.enclosure"));
    // Not the drive's own JSON, and the enclosure without its connectors.
    std::vector<std::string> members;
    for (const json::Object::Member& m : object(devices, "values.0.properties")) members.push_back(m.name);
    // The parentheses keep the commas of the braced list from splitting it into several macro
    // arguments.
    EXPECT_EQ((std::vector<std::string>{"enclosure", "slot", "slotStatus"}), members);
    const json::Object& summary = object(devices, "values.0.properties.enclosure");
    EXPECT_EQ(summary.Find("connectors"), summary.End());
}

TEST_F(Gen8EnclosureRoutes, AModelChangeWithItsEventShowsNextTime)
{
    // This read does two things: it proves the healthy starting state, and it makes sure a list is
    // held before the model changes beneath it.
    ASSERT_EQ("false", property(get(P + "/0"), "isFault"));
    // A silent change: the cached list stands until the enclosure's event.
    ASSERT_EQ(sim("patch 0 encl 2 QX8_ENCL_ENTRY fault=1"), "ok");
    EXPECT_EQ("false", property(get(P + "/0"), "isFault"));
    // No settle follows here, so the new value is polled for instead of being read once.
    ASSERT_EQ(sim("event 0 370").rfind("ok", 0), 0u);
    EXPECT_TRUE(eventually([] { return property(get(P + "/0"), "isFault") == "true"; }));
}

TEST_F(Gen8EnclosureRoutes, BadIdsAreRefused)
{
    // Code 69633 goes with ids that are not accepted as numbers, 69634 with a well-formed
    // controller number that is not there, and 400 with 5002 with an enclosure the controller does
    // not have. The upper bound lies between 65535, which the slot 255 test reads successfully,
    // and 65536, refused here like "a".
    const struct {
        std::string path;
        int status;
        long long code;
    } cases[] = {
        {"/1.0/servers/0/controllers/gen8/0x/enclosures", 404, 69633},
        {"/1.0/servers/0/controllers/gen8/-1/enclosures", 404, 69633},
        {"/1.0/servers/0/controllers/gen8/7/enclosures", 404, 69634},
        {P + "/a", 404, 69633},
        {P + "/+1", 404, 69633},
        {P + "/65536", 404, 69633},
        {P + "/65536/physicaldevices", 404, 69633},
        {P + "/1x/partners", 404, 69633},
        {P + "/7", 400, 5002},
    };
    for (const auto& c : cases) {
        const json::Object body = get(c.path, c.status);
        EXPECT_EQ(c.code, firstCode(body)) << c.path;
    }
    // The lists below an unknown enclosure differ from the enclosure itself: number 7 gives 400
    // above, but its drives and partners are answered as empty lists.
    for (const std::string& path : {P + "/7/physicaldevices", P + "/7/partners"}) {
        const json::Object body = get(path);
        EXPECT_EQ(0, num(body, "count")) << path;
        EXPECT_EQ(0u, size(body, "values")) << path;
    }
}

TEST_F(Gen8EnclosureRoutes, TheReportDownloadsOnceUnderTheEnclosuresNumber)
{
    const json::Object descriptor = get(P + "/0/operations/REPORT");
    EXPECT_EQ(prefix() + P + "/0", str(descriptor, "value.upon.uri"));
    EXPECT_EQ("[\"DOWNLOAD\"]", compact(at(descriptor, "value.properties.action")));

    // Without a format the file name ends in .log, with format=txt in .txt; the content is checked
    // alike for both.
    for (const char* format : {"", "?format=txt"}) {
        // A number written with a leading zero names the same file.
        const e2e::Response r = call("POST", P + "/00/operations/REPORT" + format, *viewer);
        ASSERT_EQ(200, r.status) << r.body;
        const std::string name = std::string("json_0x5000000000000e41_enclosure_0") + (*format ? ".txt" : ".log");
        const std::string location = str(e2e::bodyOf(r), "value.properties.location");
        EXPECT_EQ(prefix() + "/1.0/servers/0/download/" + name, e2e::withoutRun(location));
        EXPECT_EQ(location, r.headers.at("location"));
        // The location goes back unshortened, since withoutRun serves only the comparison with the
        // predictable name. It already carries the prefix.
        const e2e::Response file = rig->request("GET", location, "", {*viewer});
        ASSERT_EQ(200, file.status);
        json::Object report;
        json::Reader::Read(report, file.body);
        // The same two drives that the enclosure's GET counts as physicalDeviceCount.
        EXPECT_EQ(2, num(report, "value.properties.pdCount"));
        EXPECT_EQ("false", compact(at(report, "value.properties.isFault")));
        EXPECT_EQ(0x100, num(report, "value.properties.enclSesPersistentId"));
        // The first GET used the file up, so the same location is refused the second time.
        EXPECT_EQ(400, rig->request("GET", location, "", {*viewer}).status);
    }
    // An enclosure the controller does not have answers as its GET does.
    const e2e::Response missing = call("POST", P + "/7/operations/REPORT", *viewer);
    EXPECT_EQ(400, missing.status);
    EXPECT_EQ(5002, firstCode(e2e::bodyOf(missing)));
}


// A report folder that cannot take the file: the report is the server's
// failure, and nothing is offered for download.
TEST_F(Gen8EnclosureRoutes, AReportThatCannotBeWrittenIsAFailure)
{
    // The POST is handed over as a function so that the helper can issue it while the folder is
    // blocked.
    e2e::expectReportRefusedWhileFolderBlocked(*rig, [] { return call("POST", P + "/0/operations/REPORT", *viewer); });
}


// The enclosure list the firmware cannot read: every route that needs it
// answers the failure.
TEST_F(Gen8EnclosureRoutes, AnEnclosureListTheFirmwareCannotReadAnswersItsFailure)
{
    // The failure must be in place before the refresh: the refresh drops the held list, and the
    // next read then has to ask the firmware and meets the failure.
    ASSERT_EQ(sim("fail vorlex8 0 0x05010000 status=12"), "ok");
    refresh();
    // Answers are only collected here and judged after the failure is lifted. TearDown clears
    // patches but not injected failures, so nothing may end the test before the clear below.
    std::vector<e2e::Response> answers;
    for (const std::string& path : {P, P + "/0", P + "/0/physicaldevices"})
        answers.push_back(call("GET", path, *viewer));
    ASSERT_EQ(sim("clear"), "ok");
    refresh();
    for (const e2e::Response& r : answers) {
        EXPECT_EQ(500, r.status) << r.body;
        // The exact code is left open; it only has to be a real error code, not 0 as in a
        // successful answer.
        EXPECT_GT(firstCode(e2e::bodyOf(r)), 0) << r.body;
    }
    EXPECT_EQ(200, call("GET", P, *viewer).status);
}

}  // namespace
