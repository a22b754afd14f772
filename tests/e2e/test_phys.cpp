// The SAS phys, connectors and PCIe lanes of an older controller through
// lighttpd, and their speed operations, with the fixture accounts logged
// in: a RAID controller (0) with an enclosure on its first connector, SAS
// drives on its second and an NVMe drive on the lanes of its second, and
// an IT controller (1).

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

using namespace std::chrono_literals;
using namespace jsonpath;

namespace {

using e2e::eventually;

using e2e::firstCode;

// Tests below rest on this layout. Controller 0 shows eight phys and eight lanes, four to a
// connector, so index 4 is the first one on C1. Port 1 holds both a SAS drive (5) and an NVMe
// drive (7): phy 4 must lead to the first and lane 4 to the second. Drive 6 sits in enclosure 20
// on C0, which leaves lanes 0 to 3 without a device. Moving a drive or a connector changes the
// expected links.
const char* const TOPOLOGY = R"({"clock": "manual", "controllers": [
  {"kind": "QX", "product": "SIM RAID 8i", "serial": "PH0", "sasAddress": "0x50000000000f0a00",
   "pci": {"bus": 3, "device": 0, "function": 0}, "connectors": ["C0", "C1"],
   "enclosures": [{"id": 20, "slots": 8, "connector": 0}],
   "drives": [{"deviceId": 5, "port": 1, "sasAddress": "0x5000000d100a0005"},
              {"deviceId": 6, "enclosure": 20, "slot": 0},
              {"deviceId": 7, "port": 1, "interface": "NVMe", "media": "SSD", "sasAddress": "0x5000000d100a0007"}]},
  {"kind": "IT", "product": "SIM HBA 8e", "serial": "PH1", "sasAddress": "0x50000000000f0a01",
   "pci": {"bus": 4, "device": 0, "function": 0}}
]})";

// Ends before the controller index, so a test appends "0/phys" or "1/lanes". It lacks the rig's
// URI prefix: call() adds that to requests, while links found in answers are compared with
// prefix() + P.
const std::string P = "/1.0/servers/0/controllers/gen7/";

class PhyRoutes : public e2e::LoggedInTest<PhyRoutes> {
public:
    static constexpr const char* NAME = "phys";
    // The topology is handed over as a file whose path goes into the environment, so the file is
    // written before the option names it.
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        e2e::writeFile(folder + "/topology.json", TOPOLOGY);
        options.env["ZALTRA_SIM_TOPOLOGY"] = folder + "/topology.json";
    }

protected:
    static e2e::Response call(const std::string& method, const std::string& path, const std::string& cookie,
                              const std::string& body = std::string())
    {
        // The condition groups as (GET or non-empty body) ? body : "{}". A GET keeps its empty
        // body, while any other method called without one sends an empty JSON object, matching the
        // content type in the header.
        return rig->request(method, rig->uriPrefix() + path, method == "GET" || !body.empty() ? body : "{}",
                            {cookie, "Content-Type: application/json"});
    }
    // Reads as the viewer, so what it returns is what an account without full access sees; admin
    // reads go through call(). A wrong status is recorded without stopping the test, and the body
    // is returned for refusals too, which lets callers check the error code.
    static json::Object get(const std::string& path, int expected = 200)
    {
        const e2e::Response r = call("GET", path, *viewer);
        EXPECT_EQ(expected, r.status) << path << "\n" << r.body;
        return e2e::bodyOf(r);
    }
    static std::string prefix() { return rig->uriPrefix(); }
};

TEST_F(PhyRoutes, PhysListAndReadFromTheModel)
{
    const json::Object list = get(P + "0/phys");
    EXPECT_EQ(0, firstCode(list));
    // These two are ASSERTs because the loop below indexes values[0] to values[7]; a shorter list
    // has to end the test first.
    ASSERT_EQ(8, num(list, "count"));
    ASSERT_EQ(8u, size(list, "values"));
    const json::Array& values = at(list, "values");
    for (std::size_t i = 0; i < 8; ++i) {
        const json::Object one = get(P + "0/phys/" + std::to_string(i));
        // Comparing the compact JSON text holds the list entry and the single read to the same
        // members and values, self link included.
        EXPECT_EQ(compact(at(one, "value")), compact(values[i])) << "phy " << i;
    }

    // Phy 4 is on the second connector and reaches the SAS drive there.
    const json::Object phy = get(P + "0/phys/4");
    EXPECT_EQ(prefix() + P + "0/phys/4", str(phy, "value.self.uri"));
    EXPECT_EQ("PHY", str(phy, "value.self.type"));
    EXPECT_EQ("4", str(phy, "value.properties.displayId"));
    EXPECT_EQ(4, num(phy, "value.properties.phyId"));
    EXPECT_TRUE(bool(json::Boolean(at(phy, "value.properties.isEnabled"))));
    EXPECT_EQ("12.0Gb", str(phy, "value.properties.maxLinkSpeed"));
    EXPECT_EQ("12.0Gb", str(phy, "value.properties.currentSpeed"));
    EXPECT_EQ("OPTIMAL", str(phy, "value.properties.health.state"));
    EXPECT_EQ(1, num(phy, "value.properties.sasPortNumber"));
    EXPECT_EQ(prefix() + P + "0/physicalDevices/5", str(phy, "value.uris.physicalDevice"));
    // Drive 5 is attached by port and not through an enclosure, so this link is expected to read
    // as empty text.
    EXPECT_EQ("", str(phy, "value.uris.enclosure"));
    EXPECT_EQ(prefix() + P + "0/connectors/1", str(phy, "value.uris.connector"));
    EXPECT_EQ(prefix() + P + "0/phys/4/operations", str(phy, "value.uris.operations"));

    // A leading zero names the same phy; the links keep the text.
    const json::Object zeroed = get(P + "0/phys/04");
    EXPECT_EQ("4", str(zeroed, "value.properties.displayId"));
    EXPECT_EQ(prefix() + P + "0/phys/04", str(zeroed, "value.self.uri"));
}

TEST_F(PhyRoutes, AQueryStringStaysOutOfTheLinksBelowThePhy)
{
    // Child links are made by adding to the phy's path. Were the raw request text used, the result
    // would be "4?x=1/operations", with the query in the middle.
    const json::Object phy = get(P + "0/phys/4?x=1");
    EXPECT_EQ(prefix() + P + "0/phys/4/operations", str(phy, "value.uris.operations"));
    EXPECT_EQ(prefix() + P + "0/connectors/1", str(phy, "value.uris.connector"));
}

TEST_F(PhyRoutes, ElementIdsThatNameNothingAreRefused)
{
    // Two kinds of refusal: a well-formed index past the end gives 400 with 69634, while text that
    // cannot be an index gives 404 with 69633. Phys run from 0 to 7, so 8 is the first one past
    // the end; 255 still counts as an index and 256 does not. Signs are refused even where the
    // digits name a real phy, as in "+1". The last row differs: a malformed phy id in front of
    // "operations" answers 69637.
    const struct {
        std::string path;
        int status;
        int code;
    } cases[] = {
        {P + "0/phys/8", 400, 69634},  // the phy count
        {P + "0/phys/255", 400, 69634},
        {P + "0/phys/256", 404, 69633},  // beyond what a phy id can hold
        {P + "0/phys/x1", 404, 69633},
        {P + "0/phys/-1", 404, 69633},
        {P + "0/phys/+1", 404, 69633},
        {P + "1a/phys", 404, 69633},
        {P + "0/connectors/2", 400, 69634},
        {P + "0/connectors/2/phys", 400, 69634},
        {P + "0/connectors/c0", 404, 69633},
        {P + "0/lanes/8", 400, 69634},
        {P + "0/lanes/x1", 404, 69633},
        {P + "0/lanes/8/operations/LANE-SPEED", 400, 69634},
        {P + "0/phys/8/operations/LINK-SPEED", 400, 69634},
        {P + "0/phys/8/operations", 400, 69634},
        {P + "0/phys/a/operations", 404, 69637},
    };
    for (const auto& c : cases) {
        const json::Object body = get(c.path, c.status);
        EXPECT_EQ(c.code, firstCode(body)) << c.path;
        // A refusal must not carry a value member next to its error code.
        EXPECT_FALSE(body.Has("value")) << c.path;
    }
}

TEST_F(PhyRoutes, ConnectorsListWithTheirPhys)
{
    const json::Object list = get(P + "0/connectors");
    ASSERT_EQ(2, num(list, "count"));
    ASSERT_EQ(2u, size(list, "values"));
    EXPECT_EQ("C0", str(list, "values.0.properties.name"));
    EXPECT_EQ("INTERNAL", str(list, "values.0.properties.location"));
    EXPECT_EQ("C1", str(list, "values.1.properties.name"));

    const json::Object one = get(P + "0/connectors/01");
    EXPECT_EQ("CONNECTOR", str(one, "value.self.type"));
    // Unlike a phy, where "04" is shown as "4", a connector's displayId repeats the text of the
    // request.
    EXPECT_EQ("01", str(one, "value.properties.displayId"));
    EXPECT_EQ(prefix() + P + "0/connectors/01/phys", str(one, "value.uris.phys"));

    const json::Object phys = get(P + "0/connectors/1/phys");
    // Connector 1 owns phys 4 to 7, so entry i must carry phyId 4 + i. The entries keep their
    // controller-wide ids and do not restart at 0.
    ASSERT_EQ(4, num(phys, "count"));
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(double(4 + i), num(phys, "values." + std::to_string(i) + ".properties.phyId"));
}

TEST_F(PhyRoutes, LanesListWithTheDeviceOnThem)
{
    const json::Object list = get(P + "0/lanes");
    ASSERT_EQ(8, num(list, "count"));
    ASSERT_EQ(8u, size(list, "values"));

    const json::Object lane = get(P + "0/lanes/4");
    EXPECT_EQ("LANE-SPEED", str(lane, "value.self.type"));
    EXPECT_EQ("4", str(lane, "value.properties.displayId"));
    EXPECT_EQ(4, num(lane, "value.properties.laneId"));
    EXPECT_EQ(1, num(lane, "value.properties.pcieLinkNumber"));
    EXPECT_EQ("16GT", str(lane, "value.properties.maxLaneSpeed"));
    // The maximum and the current speed differ on this lane, so swapping the two members would
    // show here; on phy 4 both read 12.0Gb.
    EXPECT_EQ("8GT", str(lane, "value.properties.currentSpeed"));
    EXPECT_EQ(prefix() + P + "0/physicalDevices/7", str(lane, "value.uris.physicalDevice"));
    // A lane's operations link leads straight to LANE-SPEED, whereas a phy's link leads to the
    // operations collection.
    EXPECT_EQ(prefix() + P + "0/lanes/4/operations/LANE-SPEED", str(lane, "value.uris.operations"));

    // Nothing on the first connector's lanes: no device read, no link.
    const json::Object empty = get(P + "0/lanes/0");
    // With no device on the lane the link number is left out altogether, since a 0 would read as a
    // real number.
    EXPECT_FALSE(object(empty, "value.properties").Has("pcieLinkNumber"));
    EXPECT_EQ("", str(empty, "value.uris.physicalDevice"));
    EXPECT_EQ("", str(empty, "value.uris.enclosure"));
}

TEST_F(PhyRoutes, LinkSpeedIsOfferedToFullAccessOnly)
{
    // The viewer may still read the operation with status 200. The missing right shows in
    // isAllowed being false and in the absence of the parameters that list the choices.
    const json::Object forViewer = get(P + "0/phys/2/operations/LINK-SPEED");
    EXPECT_EQ("[false]", compact(at(forViewer, "value.properties.isAllowed")));
    EXPECT_FALSE(object(forViewer, "value").Has("parameters"));
    // The operation names the whole phy collection as its target, although it was read below phy
    // 2.
    EXPECT_EQ(prefix() + P + "0/phys", str(forViewer, "value.upon.uri"));

    const e2e::Response r = call("GET", P + "0/phys/2/operations/LINK-SPEED", *admin);
    ASSERT_EQ(200, r.status) << r.body;
    const json::Object forAdmin = e2e::bodyOf(r);
    EXPECT_EQ("[true]", compact(at(forAdmin, "value.properties.isAllowed")));
    EXPECT_EQ("[false]", compact(at(forAdmin, "value.properties.isRebootRequired")));
    EXPECT_EQ("[\"3.0Gb\",\"6.0Gb\",\"12.0Gb\",\"MAX\"]",
              compact(at(forAdmin, "value.parameters.allowedMaxLinkSpeed")));

    const json::Object operations = get(P + "0/phys/002/operations");
    ASSERT_EQ(1, num(operations, "count"));
    // The "002" of the request comes back as "2" in this link, in contrast to a phy's own self
    // link, which keeps the zeros.
    EXPECT_EQ(prefix() + P + "0/phys/2/operations/LINK-SPEED", str(operations, "values.0.self.uri"));
}

TEST_F(PhyRoutes, LinkSpeedChangeSendsTheRateOfTheChosenText)
{
    // Speed changes stay in the rig that the tests share. Phy 5 is used because other tests expect
    // phy 4 to keep its 12.0Gb.
    const std::string path = P + "0/phys/5/operations/LINK-SPEED";
    // Refused before anything reaches the controller.
    for (const char* body : {R"({"action": "set", "parameters": {"maxLinkSpeed": "6.0Gb"}})",
                             R"({"action": "SET", "parameters": {"maxLinkSpeed": "6.0gb"}})",
                             R"({"action": "SET", "parameters": {"maxLinkSpeed": ""}})",
                             R"({"action": "SET", "parameters": {"maxLinkSpeed": 4}})",
                             R"({"action": "SET"})", R"({"parameters": {"maxLinkSpeed": "6.0Gb"}})"}) {
        const e2e::Response r = call("POST", path, *admin, body);
        EXPECT_EQ(400, r.status) << body << "\n" << r.body;
        // The bodies cover wrong letter case in action and speed, an empty speed, a number instead
        // of text, and a missing parameters or action member. The expected code depends on the
        // body, so refusalOf() derives it for each one.
        EXPECT_EQ(e2e::refusalOf(body, "SET", 69637), firstCode(e2e::bodyOf(r))) << body;
    }
    const e2e::Response denied =
        call("POST", path, *viewer, R"({"action": "SET", "parameters": {"maxLinkSpeed": "6.0Gb"}})");
    // The viewer's body is valid, so the 403 comes from the account's rights and not from the
    // content.
    EXPECT_EQ(403, denied.status) << denied.body;
    // Shows that neither the refused bodies nor the viewer's request changed the phy. It relies on
    // no earlier test having altered phy 5.
    EXPECT_EQ("12.0Gb", str(get(P + "0/phys/5"), "value.properties.maxLinkSpeed"));

    const e2e::Response set =
        call("POST", path, *admin, R"({"action": "SET", "parameters": {"maxLinkSpeed": "6.0Gb"}})");
    ASSERT_EQ(200, set.status) << set.body;
    EXPECT_EQ(1u, size(e2e::bodyOf(set), "status"));
    // The new speed may appear in the model some time after the POST is answered, hence the
    // polling instead of a single read.
    EXPECT_TRUE(eventually([&] { return str(get(P + "0/phys/5"), "value.properties.maxLinkSpeed") == "6.0Gb"; }));
    // Phy 4 shares the connector with phy 5, so this catches a change applied to the whole
    // connector.
    EXPECT_EQ("12.0Gb", str(get(P + "0/phys/4"), "value.properties.maxLinkSpeed"));

    const e2e::Response best =
        call("POST", path, *admin, R"({"action": "SET", "parameters": {"maxLinkSpeed": "MAX"}})");
    ASSERT_EQ(200, best.status) << best.body;
    // MAX is read back as the word itself and is not turned into the highest rate.
    EXPECT_TRUE(eventually([&] { return str(get(P + "0/phys/5"), "value.properties.maxLinkSpeed") == "MAX"; }));
}

TEST_F(PhyRoutes, LaneSpeedIsOfferedByTheLaneMapAndAnswersTheRebootNote)
{
    const std::string path = P + "0/lanes/3/operations/LANE-SPEED";
    const e2e::Response r = call("GET", path, *admin);
    ASSERT_EQ(200, r.status) << r.body;
    const json::Object forAdmin = e2e::bodyOf(r);
    // This read answers a list with count and values, even for one operation; LINK-SPEED answers a
    // single value. That is why the paths here start with "values.0".
    EXPECT_EQ(1, num(forAdmin, "count"));
    EXPECT_EQ("[true]", compact(at(forAdmin, "values.0.properties.isAllowed")));
    EXPECT_EQ("[true]", compact(at(forAdmin, "values.0.properties.isRebootRequired")));
    // The list has no MAX, unlike the one for phys, so the MAX body below must be refused.
    EXPECT_EQ("[\"2.5GT\",\"5GT\",\"8GT\",\"16GT\"]", compact(at(forAdmin, "values.0.parameters.allowedMaxLaneSpeed")));
    EXPECT_EQ(prefix() + P + "0/lanes", str(forAdmin, "values.0.upon.uri"));
    const json::Object forViewer = get(path);
    EXPECT_EQ("[false]", compact(at(forViewer, "values.0.properties.isAllowed")));
    EXPECT_FALSE(object(forViewer, "values.0").Has("parameters"));

    for (const char* body : {R"({"action": "SET", "parameters": {"maxLaneSpeed": "MAX"}})",
                             R"({"action": "SET", "parameters": {"maxLaneSpeed": "8gt"}})",
                             R"({"action": "RESET", "parameters": {"maxLaneSpeed": "8GT"}})"}) {
        const e2e::Response refused = call("POST", path, *admin, body);
        EXPECT_EQ(400, refused.status) << body << "\n" << refused.body;
        EXPECT_EQ(e2e::refusalOf(body, "SET", 69637), firstCode(e2e::bodyOf(refused))) << body;
    }
    EXPECT_EQ(403, call("POST", path, *viewer, R"({"action": "SET", "parameters": {"maxLaneSpeed": "8GT"}})").status);

    const e2e::Response set = call("POST", path, *admin, R"({"action": "SET", "parameters": {"maxLaneSpeed": "8GT"}})");
    ASSERT_EQ(200, set.status) << set.body;
    EXPECT_EQ(1u, size(e2e::bodyOf(set), "status"));
    // Lane 3 has no device, yet its maximum can be set and read back. Lane 4 is left alone because
    // another test expects 16GT there.
    EXPECT_TRUE(eventually([&] { return str(get(P + "0/lanes/3"), "value.properties.maxLaneSpeed") == "8GT"; }));

}

// A speed change the firmware refuses answers its status and leaves the
// speed as it was.
TEST_F(PhyRoutes, AFailedSpeedChangeAnswersTheFirmwaresStatusAndChangesNothing)
{
    // Each row pairs an operation with the opcode to fail and the member to read back. Phy 6 and
    // lane 2 are not changed by the other tests.
    const struct {
        const char* path;
        const char* body;
        const char* opcode;
        const char* read;
        const char* member;
    } cases[] = {
        {"0/phys/6/operations/LINK-SPEED", R"({"action": "SET", "parameters": {"maxLinkSpeed": "3.0Gb"}})",
         "0x07050000", "0/phys/6", "maxLinkSpeed"},
        {"0/lanes/2/operations/LANE-SPEED", R"({"action": "SET", "parameters": {"maxLaneSpeed": "5GT"}})",
         "0x0C040000", "0/lanes/2", "maxLaneSpeed"},
    };
    for (const auto& c : cases) {
        const std::string before = str(get(P + c.read), std::string("value.properties.") + c.member);
        ASSERT_EQ(sim(std::string("fail * 0 ") + c.opcode + " status=0x0C"), "ok");
        const e2e::Response r = call("POST", P + c.path, *admin, c.body);
        // The fault is removed before the checks, so the reads that follow, and the next row, run
        // without it.
        ASSERT_EQ(sim("clear"), "ok");
        EXPECT_EQ(500, r.status) << c.path << "\n" << r.body;
        // The injected status 0x0C is 12 in decimal, and it must reach the client as the code
        // beside a 500.
        EXPECT_EQ(12, firstCode(e2e::bodyOf(r))) << c.path << "\n" << r.body;
        EXPECT_EQ(before, str(get(P + c.read), std::string("value.properties.") + c.member)) << c.path;
    }
}

// A list the firmware cannot read, once the controller's event has the
// command layer read it anew: the route answers the firmware's status, and
// the list is back once the firmware answers again.
TEST_F(PhyRoutes, AListTheFirmwareCannotReadAnswersItsStatus)
{
    const struct {
        const char* opcode;
        const char* path;
    } cases[] = {{"0x07010000", "0/phys"}, {"0x07030000", "0/connectors"}};
    for (const auto& c : cases) {
        // The fault has to be in place before the event: the event triggers the new read, which
        // could otherwise succeed and leave the list available.
        ASSERT_EQ(sim(std::string("fail * 0 ") + c.opcode + " status=0x0C"), "ok");
        // rfind with position 0 tests for a leading "ok", so the reply may carry more text after
        // it.
        ASSERT_EQ(sim("event 0 164").rfind("ok", 0), 0u);
        e2e::Response failed;
        // The earlier list may be served until the new read has happened, so the route is polled.
        // The last answer is kept in failed and can still be checked after the fault is cleared.
        EXPECT_TRUE(eventually([&] {
            failed = call("GET", P + c.path, *viewer);
            return failed.status == 500;
        })) << c.path;
        ASSERT_EQ(sim("clear"), "ok");
        // Clearing the fault alone does not ask for a new read; the second event does. Waiting for
        // the 200 below also hands the next row a controller that works again.
        ASSERT_EQ(sim("event 0 164").rfind("ok", 0), 0u);
        EXPECT_EQ(12, firstCode(e2e::bodyOf(failed))) << c.path << "\n" << failed.body;
        EXPECT_TRUE(eventually([&] { return call("GET", P + c.path, *viewer).status == 200; })) << c.path;
    }
}

TEST_F(PhyRoutes, AnItControllerServesItsPhysToo)
{
    // The topology gives controller 1 neither connectors nor drives, yet eight phys and eight
    // lanes are expected, so the lists do not depend on attached devices.
    const json::Object list = get(P + "1/phys");
    EXPECT_EQ(8, num(list, "count"));
    EXPECT_EQ(8u, size(list, "values"));
    EXPECT_EQ(8, num(get(P + "1/lanes"), "count"));
}

}  // namespace
