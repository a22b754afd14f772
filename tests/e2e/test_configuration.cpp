// The front door's configuration, certificate-slot and firmware-flash
// routes through lighttpd: the configuration view and the certificate
// slots of the default simulated topology, the flash forwarded by kind,
// and the clearing of a configuration of the test's own, with the
// operating-system guard in front of it.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "../common/JsonPath.h"
#include "libsysbase/Json.h"

using namespace jsonpath;

namespace {

using e2e::firstCode;

const std::string P = "/1.0/servers/0/controllers/gen7/";

using e2e::eventually;
bool isNull(const json::Object& root, const std::string& path) { return at(root, path).type() == json::Type::Null; }

template <typename Suite>
class FrontDoorTest : public e2e::LoggedInTest<Suite> {
protected:
    typedef e2e::LoggedInTest<Suite> Base;
    static e2e::Response call(const std::string& method, const std::string& path, const std::string& cookie,
                              const std::string& body = std::string())
    {
        const std::string sent = method == "GET" || !body.empty() ? body : "{}";
        return Base::rig->request(method, Base::rig->uriPrefix() + path, sent,
                                  {cookie, "Content-Type: application/json"});
    }
};

class ConfigurationRoutes : public FrontDoorTest<ConfigurationRoutes> {
public:
    static constexpr const char* NAME = "configuration";
    static void prepare(e2e::RigOptions& options, const std::string&)
    {
        options.extraPlugins.push_back(ZALTRA_E2E_STAND_INS);
    }
};

TEST_F(ConfigurationRoutes, TheViewCountsLockedDrivesBesideTheListsOfRoutesThatAnswer)
{
    // Drive 13 locked, 18 locked and foreign, 19 foreign only; the
    // security event has the command layer read the drives again.
    ASSERT_EQ(sim("patch 0 pd 13 _QX_PD_INFO security.locked=1"), "ok");
    ASSERT_EQ(sim("patch 0 pd 18 _QX_PD_INFO security.locked=1 security.foreign=1"), "ok");
    ASSERT_EQ(sim("patch 0 pd 19 _QX_PD_INFO security.foreign=1"), "ok");
    ASSERT_EQ(sim("event 0 308").rfind("ok", 0), 0u);

    for (const std::string* user : {admin, viewer}) {
        const e2e::Response r =
            eventually([&] { return call("GET", P + "0/configuration?_=1", *user); },
                       [](const e2e::Response& answer) {
                           return answer.body.find("\"lockedPhysicalDeviceCount\" : 2") != std::string::npos;
                       });
        ASSERT_EQ(r.status, 200) << r.body;
        const json::Object body = e2e::bodyOf(r);
        EXPECT_EQ(firstCode(body), 0);
        EXPECT_EQ(str(body, "value.self.uri"), rig->uriPrefix() + P + "0/configuration");
        EXPECT_EQ(str(body, "value.self.type"), "CONFIGURATION");
        EXPECT_EQ(num(body, "value.properties.lockedPhysicalDeviceCount"), 2);
        EXPECT_EQ(num(body, "value.properties.lockedForeignPhysicalDeviceCount"), 1);
        EXPECT_EQ(str(body, "value.uris.controller"), rig->uriPrefix() + P + "0");
        // The spare, drive-group and virtual-drive lists are there.
        EXPECT_FALSE(isNull(body, "value.properties.spares"));
        EXPECT_FALSE(isNull(body, "value.properties.driveGroups"));
        EXPECT_FALSE(isNull(body, "value.properties.virtualDrives"));
    }
    for (int id : {13, 18, 19}) ASSERT_EQ(sim("patch 0 pd " + std::to_string(id) + " clear"), "ok");
    ASSERT_EQ(sim("event 0 308").rfind("ok", 0), 0u);

    const struct {
        const char* controller;
        int http;
        int code;
    } refused[] = {{"2a", 404, 69633}, {"4294967296", 404, 69633}, {"9", 404, 69634}};
    for (const auto& c : refused) {
        const e2e::Response r = call("GET", P + c.controller + "/configuration", *admin);
        EXPECT_EQ(r.status, c.http) << c.controller << " " << r.body;
        const json::Object body = e2e::bodyOf(r);
        if (c.code != -2) {
            EXPECT_EQ(firstCode(body), c.code) << c.controller;
        }
        EXPECT_FALSE(body.Has("value")) << c.controller;
    }
}

TEST_F(ConfigurationRoutes, CertificateSlotsListAsManyItemsAsPage50Names)
{
    // The command layer reports no security-protocol flags: items come
    // with their ids only.
    const e2e::Response r = call("GET", P + "0/slotgroups/1/slots", *viewer);
    ASSERT_EQ(r.status, 200) << r.body;
    const json::Object list = e2e::bodyOf(r);
    EXPECT_EQ(firstCode(list), 0);
    ASSERT_EQ(num(list, "count"), 4);
    ASSERT_EQ(size(list, "values"), 4u);
    for (int i = 0; i < 4; ++i) {
        const std::string item = "values." + std::to_string(i);
        EXPECT_EQ(str(list, item + ".self.uri"), rig->uriPrefix() + P + "0/slotgroups/1/slots/" + std::to_string(i));
        EXPECT_EQ(str(list, item + ".self.type"), "CERT-SLOT");
        EXPECT_EQ(compact(at(list, item + ".properties")),
                  "{\"displayId\" : \"" + std::to_string(i) + "\",\"controllerId\" : 0}");
    }

    const json::Object item = e2e::bodyOf(call("GET", P + "0/slotgroups/2/slots/07", *admin));
    EXPECT_EQ(str(item, "value.properties.displayId"), "07");
    EXPECT_FALSE(at(item, "value").type() == json::Type::Null);

    // Ids with letters, or past the one byte each of the page address.
    for (const char* path :
         {"0/slotgroups/1a/slots", "0/slotgroups/256/slots", "x/slotgroups/1/slots", "0/slotgroups/1/slots/256",
          "0/slotgroups/256/slots/0", "0/slotgroups/0/slots/1x", "0/slotgroups/1/slots/4294967297"}) {
        const e2e::Response refused = call("GET", P + path, *admin);
        EXPECT_EQ(refused.status, 400) << path;
        EXPECT_EQ(firstCode(e2e::bodyOf(refused)), 69633) << path;
    }
}

TEST_F(ConfigurationRoutes, ACertificateSlotOfAControllerThatCannotBeReadIsAFailure)
{
    ASSERT_EQ(sim("fail * 0 0x01010000 status=0x0C"), "ok");
    sim("event 0 37");
    const e2e::Response r = eventually([&] { return call("GET", P + "0/slotgroups/2/slots/0", *admin); },
                                       [](const e2e::Response& a) { return a.status == 500; });
    sim("clear");
    sim("event 0 37");
    EXPECT_EQ(r.status, 500) << r.body;
    EXPECT_EQ(firstCode(e2e::bodyOf(r)), 12) << r.body;
    // The controller read again, the slot answers.
    const e2e::Response back = eventually([&] { return call("GET", P + "0/slotgroups/2/slots/0", *admin); },
                                          [](const e2e::Response& a) { return a.status == 200; });
    EXPECT_EQ(back.status, 200) << back.body;
}

TEST_F(ConfigurationRoutes, FirmwareFlashGoesToTheRouteOfTheControllersKind)
{
    const std::string image = R"({"fileName":"image.rom","data":"AAEC\u00e9"})";
    // The software-RAID, IT, IR3 and IR2 controllers flash through the IR
    // route, whose answer reaches the client unchanged: an upload id that
    // is no number is its "failure", a body without one its schema error.
    for (const char* controller : {"1", "2", "3", "4"}) {
        const e2e::Response r = call("POST", P + controller + "/operations/fw-flash", *admin,
                                     R"({"parameters": {"id": "image.rom", "imageType": 0}})");
        EXPECT_EQ(r.status, 404) << controller << " " << r.body;
        EXPECT_EQ(firstCode(e2e::bodyOf(r)), 1) << controller;
        const e2e::Response unnamed = call("POST", P + controller + "/operations/fw-flash", *admin, image);
        EXPECT_EQ(unnamed.status, 400) << controller << " " << unnamed.body;
        EXPECT_EQ(firstCode(e2e::bodyOf(unnamed)), 69633) << controller;
    }
    // The QX controller's flash route takes an uploaded image's id, which
    // this body does not name.
    const e2e::Response qx = call("POST", P + "0/operations/fw-flash", *admin, image);
    EXPECT_EQ(qx.status, 404) << qx.body;
    EXPECT_EQ(firstCode(e2e::bodyOf(qx)), 69633);

    const struct {
        const char* controller;
        const std::string* user;
        int http;
        int code;
    } refused[] = {
        // A read-only session's write is refused before any handler runs.
        {"2", viewer, 403, -2}, {"7x", viewer, 403, -2}, {"7x", admin, 404, 69633}, {"4294967296", admin, 404, 69633},
        {"99", admin, 404, 69634},
    };
    for (const auto& c : refused) {
        const e2e::Response r = call("POST", P + c.controller + "/operations/fw-flash", *c.user, image);
        EXPECT_EQ(r.status, c.http) << c.controller << " " << r.body;
        if (c.code != -2) {
            EXPECT_EQ(firstCode(e2e::bodyOf(r)), c.code) << c.controller;
        }
    }
}

// A QX controller whose logical drives try each case of the guard: target
// 0 holds an operating system, 1 is an enhanced drive over drive 10, which
// holds one, 2 holds nothing; and an IT controller.
const char* const CLEARING_TOPOLOGY = R"({"clock": "manual", "controllers": [
  {"kind": "QX", "product": "SIM RAID 8i", "serial": "CL0", "sasAddress": "0x50000000000e0b00",
   "pci": {"bus": 3, "device": 0, "function": 0},
   "enclosures": [{"id": 252, "slots": 8}],
   "drives": [
     {"deviceId": 8, "enclosure": 252, "slot": 0, "blocks": 1953525168, "state": "online"},
     {"deviceId": 9, "enclosure": 252, "slot": 1, "blocks": 1953525168, "state": "online"},
     {"deviceId": 10, "enclosure": 252, "slot": 2, "blocks": 1953525168, "state": "online", "label": "mbr-boot"},
     {"deviceId": 11, "enclosure": 252, "slot": 3, "blocks": 1953525168, "state": "online"},
     {"deviceId": 12, "enclosure": 252, "slot": 4, "blocks": 1953525168}],
   "arrays": [{"ref": 0, "drives": [8, 9]}, {"ref": 1, "drives": [10]}, {"ref": 2, "drives": [11]}],
   "virtualDrives": [
     {"targetId": 0, "raid": 1, "arrays": [0], "name": "system", "label": "mbr-boot"},
     {"targetId": 1, "raid": 0, "arrays": [1], "name": "enhanced", "epd": true},
     {"targetId": 2, "raid": 0, "arrays": [2], "name": "data"}],
   "spares": [{"deviceId": 12, "type": "global"}]},
  {"kind": "IT", "product": "SIM HBA 8e", "serial": "CL1", "sasAddress": "0x50000000000e0b01",
   "pci": {"bus": 4, "device": 0, "function": 0}}
]})";

class ClearingRoutes : public FrontDoorTest<ClearingRoutes> {
public:
    static constexpr const char* NAME = "clearing";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        e2e::writeFile(folder + "/topology.json", CLEARING_TOPOLOGY);
        options.env["ZALTRA_SIM_TOPOLOGY"] = folder + "/topology.json";
    }

protected:
    // The simulated controller's configuration: its arrays, logical drives
    // and spares as the dump shows them.
    static std::string configuration()
    {
        json::Object dump;
        json::Reader::Read(dump, sim("dump"));
        const json::Object& controller = at(dump, "controllers.0");
        return std::to_string(size(controller, "arrays")) + " arrays, " +
               std::to_string(size(controller, "virtualDrives")) + " virtual drives, " +
               std::to_string(size(controller, "spares")) + " spares";
    }
};

TEST_F(ClearingRoutes, TheGuardLetsTheClearingThroughOnlyWhenNoDriveHoldsAnOperatingSystem)
{
    const std::string whole = "3 arrays, 3 virtual drives, 1 spares";
    ASSERT_EQ(configuration(), whole);

    const struct {
        const std::string* user;
        const char* path;
        int http;
        int code;  // -1: no status, as the server refuses a read-only write
    } refused[] = {
        {viewer, "0/configuration", 403, 5059},
        {viewer, "0a/configuration?force=1", 403, 5059},
        {admin, "0a/configuration", 404, 69633},
        // The first logical drive holds an OS: junk or zero force values
        // run the tests.
        {admin, "0/configuration", 400, 69637},
        {admin, "0/configuration?force=yes", 400, 69637},
        {admin, "0/configuration?force=256", 400, 69637},
        {admin, "0/configuration?force=-1", 400, 69637},
    };
    for (const auto& c : refused) {
        const e2e::Response r = call("DELETE", P + c.path, *c.user);
        EXPECT_EQ(r.status, c.http) << c.path << " " << r.body;
        EXPECT_EQ(firstCode(e2e::bodyOf(r)), c.code) << c.path;
        EXPECT_EQ(configuration(), whole) << c.path;
    }

    // Offline, it holds its system still; once it is deleted (confirmed),
    // the enhanced drive's own drive holds one.
    ASSERT_EQ(sim("ld 0 0 state=offline").rfind("ok", 0), 0u);
    ASSERT_TRUE(eventually([&] {
        return call("GET", "/1.0/servers/0/controllers/gen7/0/virtualdrives/0", *admin).body.find("\"OFFLINE\"") !=
               std::string::npos;
    }));
    e2e::Response r = call("DELETE", P + "0/configuration", *admin);
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(firstCode(e2e::bodyOf(r)), 69637);
    EXPECT_EQ(configuration(), whole);
    r = call("POST", "/1.0/servers/0/controllers/gen7/0/virtualdrives/0/operations/DELETE", *admin,
             R"({"action": "START", "parameters": {"purgeCache": false, "isDestructive": true}})");
    ASSERT_EQ(r.status, 200) << r.body;
    r = call("DELETE", P + "0/configuration", *admin);
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(firstCode(e2e::bodyOf(r)), 5051);
    EXPECT_EQ(configuration(), "2 arrays, 2 virtual drives, 1 spares");

    // Forced, everything goes; the next view still answers.
    r = call("DELETE", P + "0/configuration?force=1", *admin);
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(e2e::bodyOf(r).Size(), 1u) << r.body;
    EXPECT_EQ(configuration(), "0 arrays, 0 virtual drives, 0 spares");
    const e2e::Response view = call("GET", P + "0/configuration", *viewer);
    EXPECT_EQ(view.status, 200) << view.body;

    // Nothing left to guard, once the cache has heard of the clearing:
    // cleared at once.
    r = eventually([&] { return call("DELETE", P + "0/configuration", *admin); },
                   [](const e2e::Response& answer) { return answer.status == 200; });
    EXPECT_EQ(r.status, 200) << r.body;
}

TEST_F(ClearingRoutes, AFlashOfAnotherKindIsAnsweredByTheIrRoute)
{
    // Without the stand-ins the IR flash route answers the front door's
    // forward itself: a body that names no upload is refused.
    const e2e::Response r = call("POST", P + "1/operations/fw-flash", *admin, "{\"fileName\":\"x.rom\"}");
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(firstCode(e2e::bodyOf(r)), 69633) << r.body;
}

}  // namespace
