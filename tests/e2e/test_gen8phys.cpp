// The SAS phys, connectors and PCIe lanes of a Gen8 controller through
// lighttpd, with the fixture accounts logged in. The controller has eight
// phys and eight lanes, four per connector: phys and lanes 0 to 3 reach
// the expander cabled on connector 0 (model id 2, its enclosure 0), phys
// 4 to 6 the drive attached directly on port 1, and phy 7 is disabled.
// The only receptacle is the expander's, connector 0.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../common/JsonPath.h"
#include "libsysbase/Json.h"

using namespace jsonpath;

namespace {

using e2e::firstCode;

// Several expectations below hang on these numbers: the disabled phy 7 is why element 7 of the phy
// list carries three properties only, and the drive with deviceId 1 on port 1 is the
// physicalDevices/1 that phy 4 links to. Change an id, a port or a count here and those tests have
// to follow.
const char* const TOPOLOGY = R"({"clock": "manual", "controllers": [
  {"kind": "GEN8", "multifunction": true, "product": "SIM-GEN8 Z801-16i", "serial": "SIMPH1",
   "sasAddress": "0x5000000000000e61", "pci": {"bus": 9, "device": 0, "function": 0}, "package": "8.4.0.0-0001",
   "phys": 8, "disabledPhys": [7], "lanes": 8,
   "enclosures": [{"id": 2, "slots": 4, "connector": 0}],
   "drives": [
     {"deviceId": 0, "enclosure": 2, "slot": 0, "serial": "PH1PD0"},
     {"deviceId": 1, "port": 1, "serial": "PH1PD1"}]}
]})";

// Holds no URI prefix, because call() puts it in front. Links in the answers do carry it, so
// expectations on them are built as rig->uriPrefix() + C.
const std::string C = "/1.0/servers/0/controllers/gen8/0";

// rig, viewer and admin are reached from static functions, so they belong to no single test
// object. A test that patches the controller or makes a firmware command fail therefore clears
// that again before it ends.
class Gen8PhyRoutes : public e2e::LoggedInTest<Gen8PhyRoutes> {
public:
    static constexpr const char* NAME = "gen8phys";
    // The topology reaches the simulator as a file whose path stands in the environment, so the
    // name written and the name announced must stay the same.
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        e2e::writeFile(folder + "/topology.json", TOPOLOGY);
        options.env["ZALTRA_SIM_TOPOLOGY"] = folder + "/topology.json";
    }

protected:
    // Returns whatever status came back and checks nothing, which suits refusals and polling. The
    // cookie string goes into the header list as it stands, beside a complete Content-Type line,
    // and a body given with GET is dropped.
    static e2e::Response call(const std::string& method, const std::string& path, const std::string& cookie,
                              const std::string& body = "")
    {
        return rig->request(method, rig->uriPrefix() + path, method == "GET" ? "" : body,
                            {cookie, "Content-Type: application/json"});
    }
    // Without a cookie the request goes out as the viewer. An unexpected status is recorded as a
    // failure but does not stop the test: the body is still parsed and returned. Polling for a
    // status through this would record a failure for each early answer, so such loops use call().
    static json::Object get(const std::string& path, int expected = 200, const std::string* cookie = nullptr)
    {
        const e2e::Response r = call("GET", path, cookie ? *cookie : *viewer);
        EXPECT_EQ(expected, r.status) << path << "\n" << r.body;
        return e2e::bodyOf(r);
    }
    // Cuts one record out of the simulator's dump, from the quoted key to the first closing brace
    // after it, for example "linkSpeedSet":{"id":3,"speed":1}. That works because the record is
    // flat; a nested object would end the cut too early. An empty string means no such change is
    // in the dump.
    static std::string lastSpeedSet(const char* which)
    {
        const std::string dump = sim("dump");
        const std::size_t at = dump.find(std::string("\"") + which + "\"");
        return at == std::string::npos ? "" : dump.substr(at, dump.find('}', at) - at + 1);
    }
    static std::string lastLinkSpeedSet() { return lastSpeedSet("linkSpeedSet"); }
    // The controller sets the speeds of its phys and of its lanes, and the
    // command layer has read so: the lane's descriptor offers SET.
    static void offerSpeedChanges()
    {
        // The value matters: with 9 the lane's SET becomes allowed, while the lane test patches 1
        // to have it withheld. A failing ASSERT leaves this helper only, and the calling test
        // carries on.
        ASSERT_EQ(sim("patch 0 ctrl QX8_CTRL_STATIC_INFO adapterOperations131=9"), "ok");
        // The patch takes effect for the routes once this event has made the command layer read
        // the controller again. Searching backwards from position 0 can match only at the start,
        // so a reply that begins with "ok" and goes on is accepted too.
        ASSERT_EQ(sim("event 0 14").rfind("ok", 0), 0u);
        const std::string lane = C + "/lanes/2/operations/LANE-SPEED";
        // The new value may show some time after the event is acknowledged, hence the polling. It
        // asks as admin because the descriptor's isAllowed also depends on the account.
        EXPECT_TRUE(e2e::eventually(
            [&] { return compact(at(get(lane, 200, admin), "value.properties.isAllowed")) == "[true]"; }));
    }
};

TEST_F(Gen8PhyRoutes, ThePhysAnswerTheirSpeedsPortsReceptaclesAndWhatTheyReach)
{
    const json::Object list = get(C + "/phys");
    EXPECT_EQ(0, firstCode(list));
    // The disabled phy is counted and listed as well.
    EXPECT_EQ(8, num(list, "count"));
    EXPECT_EQ(rig->uriPrefix() + C + "/phys", str(list, "values.0.self.uri"));
    EXPECT_EQ("PHY", str(list, "values.0.self.type"));
    // The whole object is compared as text, so the order of the properties and the missing ones
    // count as much as the values.
    EXPECT_EQ("{\"displayId\" : \"0\",\"phyId\" : 0,\"isEnabled\" : true,\"maxLinkSpeed\" : \"12.0Gb\","
              "\"currentSpeed\" : \"12.0Gb\",\"health\" : {\"state\" : \"OPTIMAL\"},\"sasPortNumber\" : 0,"
              "\"receptacleName\" : \"C0I\"}",
              compact(at(list, "values.0.properties")));
    EXPECT_EQ(rig->uriPrefix() + C + "/enclosures/0", str(list, "values.0.uris.enclosure"));
    // A phy links to what it reaches: phy 0 has an enclosure and no drive, phy 4 below has a drive
    // and no enclosure.
    EXPECT_EQ("", str(list, "values.0.uris.physicalDevice"));
    EXPECT_EQ(rig->uriPrefix() + C + "/connectors/0", str(list, "values.0.uris.connector"));
    EXPECT_EQ(rig->uriPrefix() + C + "/phys/0/operations", str(list, "values.0.uris.operations"));
    // The drive on port 1, reached by its SAS address; no receptacle names connector 1.
    EXPECT_EQ(rig->uriPrefix() + C + "/physicalDevices/1", str(list, "values.4.uris.physicalDevice"));
    EXPECT_EQ("", str(list, "values.4.uris.enclosure"));
    EXPECT_EQ("NA", str(list, "values.4.properties.receptacleName"));
    // A disabled phy drops its speeds, health, port number and receptacle name instead of giving
    // them empty.
    EXPECT_EQ("{\"displayId\" : \"7\",\"phyId\" : 7,\"isEnabled\" : false}", compact(at(list, "values.7.properties")));

    // The answer for a single phy is narrower than its element in the list: phy 4 has a receptacle
    // name and a drive link there, and neither here.
    const json::Object one = get(C + "/phys/4");
    EXPECT_EQ(rig->uriPrefix() + C + "/phys/4", str(one, "value.self.uri"));
    EXPECT_FALSE(object(one, "value.properties").Has("receptacleName"));
    EXPECT_EQ("", str(one, "value.uris.physicalDevice"));
    EXPECT_EQ(rig->uriPrefix() + C + "/phys/4/operations", str(one, "value.uris.operations"));
}

TEST_F(Gen8PhyRoutes, AQueryStringStaysOutOfTheLinksBelowThePhys)
{
    // The links extend the path of the collection. Were the query kept, the link for phy 0 would
    // read /phys?x=1/0/operations, which leads nowhere.
    const json::Object list = get(C + "/phys?x=1");
    EXPECT_EQ(rig->uriPrefix() + C + "/phys/0/operations", str(list, "values.0.uris.operations"));
    const json::Object one = get(C + "/phys/4?x=1");
    EXPECT_EQ(rig->uriPrefix() + C + "/phys/4/operations", str(one, "value.uris.operations"));
}

TEST_F(Gen8PhyRoutes, TheLinkSpeedDescriptorOffersTheAcceptedSpeedsToFullAccessOnly)
{
    const json::Object operations = get(C + "/phys/2/operations");
    EXPECT_EQ(1, num(operations, "count"));
    EXPECT_EQ("LINK-SPEED", str(operations, "values.0.properties.type"));
    EXPECT_EQ("[\"6.0Gb\",\"12.0Gb\"]", compact(at(operations, "values.0.parameters.allowedMaxLinkSpeed")));
    // The operation is upon the collection of phys, not upon phy 2 itself.
    EXPECT_EQ(rig->uriPrefix() + C + "/phys", str(operations, "values.0.upon.uri"));

    // This value is enough for the link speed to be offered; the lane speed is not offered with
    // it.
    ASSERT_EQ(sim("patch 0 ctrl QX8_CTRL_STATIC_INFO adapterOperations131=1"), "ok");
    ASSERT_EQ(sim("event 0 14").rfind("ok", 0), 0u);
    bool allowed = false;
    // Waits up to 200 rounds of 100 ms, about 20 seconds plus the requests. The sleep sits in the
    // loop's step, so it also runs once after the round that succeeds.
    for (int i = 0; i < 200 && !allowed; ++i, std::this_thread::sleep_for(std::chrono::milliseconds(100)))
        allowed = compact(at(get(C + "/phys/2/operations/LINK-SPEED", 200, admin), "value.properties.isAllowed")) ==
                  "[true]";
    EXPECT_TRUE(allowed);
    // Asked as viewer while the patch still holds, so the refusal comes from the account alone.
    // This has to stay ahead of the clear below.
    EXPECT_EQ("[false]", compact(at(get(C + "/phys/2/operations/LINK-SPEED"), "value.properties.isAllowed")));
    sim("patch 0 ctrl clear");
}

TEST_F(Gen8PhyRoutes, ALinkSpeedChangeSendsTheChosenCode)
{
    // Neighbouring rows use different codes, so a change that was not sent leaves the previous
    // row's record and fails the comparison. For "6.0Gb" the record must read
    // "linkSpeedSet":{"id":3,"speed":1}, the id being the phy in the path. "22.5Gb" and "MAX" are
    // taken although the descriptor of phy 2 does not list them.
    const struct {
        const char* speed;
        int code;
    } cases[] = {{"22.5Gb", 4}, {"6.0Gb", 1}, {"MAX", 0}};
    for (const auto& c : cases) {
        const e2e::Response r = call("POST", C + "/phys/3/operations/LINK-SPEED", *admin,
                                     std::string("{\"action\": \"SET\", \"parameters\": {\"maxLinkSpeed\": \"") +
                                         c.speed + "\"}}");
        EXPECT_EQ(200, r.status) << c.speed << r.body;
        EXPECT_EQ(1u, size(e2e::bodyOf(r), "status")) << c.speed;
        EXPECT_EQ("\"linkSpeedSet\":{\"id\":3,\"speed\":" + std::to_string(c.code) + "}", lastLinkSpeedSet())
            << c.speed;
    }
}

TEST_F(Gen8PhyRoutes, BadChangesAndIdsAreRefusedAndSendNothing)
{
    const std::string set = C + "/phys/3/operations/LINK-SPEED";
    // Compared again after the refusals instead of expecting an empty record, so a change recorded
    // earlier does no harm.
    const std::string before = lastLinkSpeedSet();
    // Each row spoils one thing. A missing or miscased action gives 69633, while missing
    // parameters or a speed outside the accepted words give 69637; the case of the unit counts, so
    // "6.0GB" fails where "6.0Gb" passes. Phy 9 is a well-formed id without a phy and gives 400,
    // whereas "x" and 256 are not taken as ids and give 404.
    const struct {
        std::string path;
        const std::string* cookie;
        std::string body;
        int status;
        long long code;
    } cases[] = {
        // Refused before any handler runs, with no status of its own.
        {set, viewer, R"({"action": "SET", "parameters": {"maxLinkSpeed": "6.0Gb"}})", 403, 5059},
        {set, admin, R"({"action": "set", "parameters": {"maxLinkSpeed": "6.0Gb"}})", 400, 69633},
        {set, admin, R"({"parameters": {"maxLinkSpeed": "6.0Gb"}})", 400, 69633},
        {set, admin, R"({"action": "SET"})", 400, 69637},
        {set, admin, R"({"action": "SET", "parameters": {"maxLinkSpeed": "6.0GB"}})", 400, 69637},
        {set, admin, R"({"action": "SET", "parameters": {"maxLinkSpeed": "3.0Gb"}})", 400, 69637},
        {C + "/phys/9/operations/LINK-SPEED", admin, R"({"action": "SET", "parameters": {"maxLinkSpeed": "MAX"}})",
         400, 69637},
        {C + "/phys/x/operations/LINK-SPEED", admin, R"({"action": "SET", "parameters": {"maxLinkSpeed": "MAX"}})",
         404, 69633},
        {C + "/phys/256/operations/LINK-SPEED", admin, R"({"action": "SET", "parameters": {"maxLinkSpeed": "MAX"}})",
         404, 69633},
    };
    for (const auto& c : cases) {
        const e2e::Response r = call("POST", c.path, *c.cookie, c.body);
        EXPECT_EQ(c.status, r.status) << c.body;
        EXPECT_EQ(c.code, firstCode(e2e::bodyOf(r))) << c.body;
    }
    EXPECT_EQ(before, lastLinkSpeedSet());

    // Reading a phy that does not exist answers 69634, where changing its speed answered 69637.
    // The last row shows the same strictness for the controller's index: "1a" is not read as 1.
    const struct {
        std::string path;
        int status;
        long long code;
    } reads[] = {
        {C + "/phys/9", 400, 69634},
        {C + "/phys/9/operations/LINK-SPEED", 400, 69634},
        {C + "/phys/9/operations", 400, 69634},
        {C + "/phys/a", 404, 69633},
        {C + "/phys/-1", 404, 69633},
        {C + "/phys/256/operations", 404, 69633},
        {"/1.0/servers/0/controllers/gen8/1a/phys", 404, 69633},
    };
    for (const auto& r : reads) EXPECT_EQ(r.code, firstCode(get(r.path, r.status))) << r.path;
}

TEST_F(Gen8PhyRoutes, TheConnectorsAreTheReceptaclesUnderTheIndexPhysAndLanesLinkTo)
{
    const json::Object list = get(C + "/connectors");
    EXPECT_EQ(1, num(list, "count"));
    EXPECT_EQ("{\"displayId\" : \"0\",\"name\" : \"C0I\",\"location\" : \"UnKnown\",\"muxMode\" : \"NONE\","
              "\"health\" : {\"state\" : \"OPTIMAL\"}}",
              compact(at(list, "values.0.properties")));
    EXPECT_EQ(rig->uriPrefix() + C + "/connectors/0", str(list, "values.0.self.uri"));
    EXPECT_EQ(rig->uriPrefix() + C + "/connectors/0/phys", str(list, "values.0.uris.phys"));
    // The phys below a connector are an empty list with status 200, not an error.
    EXPECT_EQ(0, num(get(C + "/connectors/0/phys"), "count"));
    // The drive on port 1 does not make a connector 1: with no receptacle there, the id is well
    // formed but finds nothing.
    EXPECT_EQ(69634, firstCode(get(C + "/connectors/1", 400)));
    // "-0" is refused although its value would be 0, the one connector there is, so the id is
    // judged by its spelling.
    for (const char* bad : {"/connectors/x", "/connectors/256", "/connectors/-0"})
        EXPECT_EQ(69633, firstCode(get(C + bad, 404))) << bad;
}

TEST_F(Gen8PhyRoutes, TheLanesAnswerTheirSpeedsReceptaclesAndWhatTheyReach)
{
    const json::Object list = get(C + "/lanes");
    EXPECT_EQ(8, num(list, "count"));
    EXPECT_EQ("{\"displayId\" : \"0\",\"laneId\" : 0,\"isEnabled\" : true,\"maxLaneSpeed\" : \"16GT/s\","
              "\"currentSpeed\" : \"8GT\",\"health\" : {\"state\" : \"OPTIMAL\"},\"pcieLinkNumber\" : 0,"
              "\"receptacleName\" : \"C0I\",\"currentClockMode\" : \"Common\"}",
              compact(at(list, "values.0.properties")));
    EXPECT_EQ(rig->uriPrefix() + C + "/enclosures/0", str(list, "values.0.uris.enclosure"));
    // Lane 5 lies on the second connector, which has no receptacle, so it gets the placeholder
    // name and no enclosure link.
    EXPECT_EQ("NA", str(list, "values.5.properties.receptacleName"));
    EXPECT_EQ("", str(list, "values.5.uris.enclosure"));
    EXPECT_EQ(rig->uriPrefix() + C + "/lanes/5/operations", str(list, "values.5.uris.operations"));

    const json::Object lane = get(C + "/lanes/2");
    // The unit differs by route: the list gives the maximum as "16GT/s", the single lane as
    // "16GT".
    EXPECT_EQ("16GT", str(lane, "value.properties.maxLaneSpeed"));
    // The link number equals the lane's id here, and it is the id the recorded lane changes below
    // carry.
    EXPECT_EQ(2, num(lane, "value.properties.pcieLinkNumber"));
    EXPECT_EQ(rig->uriPrefix() + C + "/enclosures/0", str(lane, "value.uris.enclosure"));
    EXPECT_EQ(69634, firstCode(get(C + "/lanes/9", 400)));
    // A malformed id is refused at each depth, also below the lane, and "1x" is not read as 1.
    for (const char* bad : {"/lanes/b", "/lanes/256", "/lanes/1x/operations", "/lanes/-1/operations/LANE-SPEED"})
        EXPECT_EQ(69633, firstCode(get(C + bad, 404))) << bad;
}

TEST_F(Gen8PhyRoutes, ALaneSpeedChangeSendsTheChosenCodeForTheLanesLink)
{
    const json::Object operations = get(C + "/lanes/2/operations");
    EXPECT_EQ(1, num(operations, "count"));
    // Lanes share the parameter names of the phys, so a lane speed also travels as maxLinkSpeed in
    // the request body.
    EXPECT_EQ("[\"2.5GT\",\"5GT\",\"8GT\",\"16GT\"]",
              compact(at(operations, "values.0.parameters.allowedMaxLinkSpeed")));
    EXPECT_EQ("[false]", compact(at(operations, "values.0.properties.isAllowed")));
    EXPECT_EQ("[true]", compact(at(operations, "values.0.properties.isRebootRequired")));

    const std::string set = C + "/lanes/2/operations/LANE-SPEED";
    // Not offered, not sent.
    ASSERT_EQ(sim("patch 0 ctrl QX8_CTRL_STATIC_INFO adapterOperations131=1"), "ok");
    ASSERT_EQ(sim("event 0 14").rfind("ok", 0), 0u);
    // Asked as admin, so the false comes from the patched controller and not from the account.
    EXPECT_TRUE(e2e::eventually(
        [&] { return compact(at(get(set, 200, admin), "value.properties.isAllowed")) == "[false]"; }));
    const std::string setBefore = lastSpeedSet("laneSpeedSet");
    // The same body is accepted in the first row of the table below once the speed is offered, so
    // the missing offer is the only ground for this refusal. It must therefore run before
    // offerSpeedChanges().
    const e2e::Response unoffered =
        call("POST", set, *admin, R"({"action": "SET", "parameters": {"maxLinkSpeed": "8GT"}})");
    EXPECT_EQ(400, unoffered.status) << unoffered.body;
    EXPECT_EQ(69637, firstCode(e2e::bodyOf(unoffered)));
    EXPECT_EQ(setBefore, lastSpeedSet("laneSpeedSet"));
    offerSpeedChanges();
    // The rows depend on their order: the two refused ones expect the record the "maxLaneSpeed"
    // row left, with speed 0. That word does for lanes what "MAX" does for phys, and neither "MAX"
    // nor a speed with "/s" is accepted here.
    const struct {
        const char* speed;
        int status;
        const char* recorded;
    } cases[] = {
        {"8GT", 200, "\"laneSpeedSet\":{\"id\":2,\"speed\":4}"},
        {"maxLaneSpeed", 200, "\"laneSpeedSet\":{\"id\":2,\"speed\":0}"},
        {"MAX", 400, "\"laneSpeedSet\":{\"id\":2,\"speed\":0}"},
        {"2.5GT/s", 400, "\"laneSpeedSet\":{\"id\":2,\"speed\":0}"},
    };
    for (const auto& c : cases) {
        const e2e::Response r = call("POST", set, *admin,
                                     std::string("{\"action\": \"SET\", \"parameters\": {\"maxLinkSpeed\": \"") +
                                         c.speed + "\"}}");
        EXPECT_EQ(c.status, r.status) << c.speed << r.body;
        EXPECT_EQ(c.recorded, lastSpeedSet("laneSpeedSet")) << c.speed;
    }
    // The speed is still offered at this point, so the viewer is refused for the account. Had this
    // or the next request been sent, the record checked after them would no longer show speed 0.
    EXPECT_EQ(403, call("POST", set, *viewer, R"({"action": "SET", "parameters": {"maxLinkSpeed": "5GT"}})").status);
    EXPECT_EQ(69637, firstCode(e2e::bodyOf(call("POST", C + "/lanes/9/operations/LANE-SPEED", *admin,
                                                 R"({"action": "SET", "parameters": {"maxLinkSpeed": "5GT"}})"))));
    EXPECT_EQ("\"laneSpeedSet\":{\"id\":2,\"speed\":0}", lastSpeedSet("laneSpeedSet"));
    // The event follows the clear for the same reason it follows the patch: the command layer has
    // to read the controller again to drop the patched value.
    ASSERT_EQ(sim("patch 0 ctrl clear"), "ok");
    ASSERT_EQ(sim("event 0 14").rfind("ok", 0), 0u);
}

}  // namespace

namespace {

// A speed change the firmware refuses answers its failure and changes
// nothing; a lane change the firmware took in part (its results 2 and 3)
// is a success that carries the firmware's report.
TEST_F(Gen8PhyRoutes, AFailedSpeedChangeAnswersItsFailureAndAPartLaneChangeItsReport)
{
    const std::string link = C + "/phys/3/operations/LINK-SPEED";
    const std::string lane = C + "/lanes/2/operations/LANE-SPEED";
    const std::string linkBody = R"({"action": "SET", "parameters": {"maxLinkSpeed": "6.0Gb"}})";
    const std::string laneBody = R"({"action": "SET", "parameters": {"maxLinkSpeed": "5GT"}})";
    // Without the offer the lane requests would be refused with 400 before any command reached the
    // firmware, and the injected results would not be met.
    offerSpeedChanges();
    // The same firmware result means different things by command: 2 fails a link speed change with
    // 500, but for a lane it is a partial success with 200. Result 12 fails both.
    const struct {
        const char* opcode;
        int firmware;
        const std::string* path;
        const std::string* body;
        long http;
    } cases[] = {
        {"0x08020000", 12, &link, &linkBody, 500},
        {"0x08020000", 2, &link, &linkBody, 500},
        {"0x09020000", 12, &lane, &laneBody, 500},
        {"0x09020000", 2, &lane, &laneBody, 200},
        {"0x09020000", 3, &lane, &laneBody, 200},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.opcode) + " status=" + std::to_string(c.firmware);
        // The text serves as simulator command and as failure message, for example "0x08020000
        // status=12". The count limits the injection to one command.
        ASSERT_EQ(sim("fail vorlex8 0 " + what + " count=1"), "ok");
        const e2e::Response r = call("POST", *c.path, *admin, *c.body);
        EXPECT_EQ(c.http, r.status) << what << "\n" << r.body;
        const json::Object answer = e2e::bodyOf(r);
        // Holds for the 200 rows too: a partial lane change carries a nonzero code and a
        // description other than "success", so the HTTP status alone does not tell it from a full
        // one.
        EXPECT_GT(firstCode(answer), 0) << what << "\n" << r.body;
        EXPECT_NE("success", str(answer, "status.0.description")) << what;
        // Removes the injected failure so that none is left over for the next row. The patch that
        // offers the speeds has its own clear after the loop.
        ASSERT_EQ(sim("clear"), "ok");
    }
    ASSERT_EQ(sim("patch 0 ctrl clear"), "ok");
    ASSERT_EQ(sim("event 0 14").rfind("ok", 0), 0u);
}

}  // namespace

namespace {

// The phy list the firmware cannot read, once a phy's event has the
// command layer read it anew: the phy routes answer the failure, and are
// back once the firmware answers again.
TEST_F(Gen8PhyRoutes, APhyListTheFirmwareCannotReadAnswersItsFailure)
{
    const auto phyEvent = [] {
        EXPECT_EQ(sim("event 0 592").rfind("ok", 0), 0u);
        EXPECT_EQ(sim("settle"), "ok");
    };
    // Polls up to 200 times, 50 ms apart, and leaves the latest answer in last even when it gives
    // up, so that the failure message can show the body.
    const auto until = [](const std::string& path, long status, e2e::Response& last) {
        for (int i = 0; i < 200; ++i) {
            last = call("GET", path, *viewer);
            if (last.status == status) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    };
    // No count here, since the failure has to last through all the polling until it is cleared.
    ASSERT_EQ(sim("fail vorlex8 0 0x08010000 status=12"), "ok");
    phyEvent();
    e2e::Response list, one;
    // The outcomes are kept and judged only after the firmware has been restored and the phys read
    // again, so a failed check does not come before the clean-up.
    const bool listFailed = until(C + "/phys", 500, list);
    const bool oneFailed = until(C + "/phys/3", 500, one);
    ASSERT_EQ(sim("clear"), "ok");
    phyEvent();
    EXPECT_TRUE(listFailed) << list.body;
    EXPECT_TRUE(oneFailed) << one.body;
    EXPECT_GT(firstCode(e2e::bodyOf(list)), 0) << list.body;
    EXPECT_GT(firstCode(e2e::bodyOf(one)), 0) << one.body;
    e2e::Response back;
    EXPECT_TRUE(until(C + "/phys", 200, back)) << back.body;
}

// The lane list the firmware cannot read, once the command layer reads it
// anew: every lane route answers the failure, and they are back once the
// firmware is.
TEST_F(Gen8PhyRoutes, ALaneListTheFirmwareCannotReadAnswersItsFailure)
{
    // Lanes are read anew on event 14, the phys above on 592. There is no polling in this test, so
    // the requests that follow rely on settle having let the read finish.
    const auto refresh = [] {
        EXPECT_EQ(sim("event 0 14").rfind("ok", 0), 0u);
        EXPECT_EQ(sim("settle"), "ok");
    };
    ASSERT_EQ(sim("fail vorlex8 0 0x09010000 status=12"), "ok");
    refresh();
    const std::vector<std::string> paths = {C + "/lanes", C + "/lanes/2", C + "/lanes/2/operations"};
    std::vector<e2e::Response> answers;
    // The answers are gathered while the failure holds and checked after it is cleared; answers[i]
    // belongs to paths[i]. call() is used because get() would expect 200.
    for (const std::string& path : paths) answers.push_back(call("GET", path, *viewer));
    ASSERT_EQ(sim("clear"), "ok");
    refresh();
    for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(500, answers[i].status) << paths[i] << "\n" << answers[i].body;
        EXPECT_GT(firstCode(e2e::bodyOf(answers[i])), 0) << paths[i] << "\n" << answers[i].body;
    }
    for (const std::string& path : paths) EXPECT_EQ(200, call("GET", path, *viewer).status) << path;
}

}  // namespace
