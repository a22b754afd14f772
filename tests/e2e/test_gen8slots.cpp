// The slots of a Gen8 enclosure that hold a failed NVMe device, and the
// recovery of that device, through lighttpd with the fixture accounts
// logged in. The expander (model id 2, listed as enclosure 0) holds a
// working drive in slot 0, an NVMe device that failed its initialisation
// in slot 3 and a failed SAS drive in slot 4, which is no recovery case.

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

// One failed NVMe device in slot 3 is followed through the slot list, the single slot and the
// RECOVER operation on it. The controller lists that slot only while its NVMe recovery support is
// on, so the fixture turns the support on before each test, and support() waits until the slot
// list shows the change. Requests run through call(), with get() and post() on top of it, and
// allowed() reads which actions the descriptor offers at the moment. The tests take that pair of
// flags as the recovery's state: START offered when idle, STOP offered while it runs.
const char* const TOPOLOGY = R"({"clock": "manual", "controllers": [
  {"kind": "GEN8", "product": "SIM-GEN8 Z801-16i", "serial": "SIMGS1", "sasAddress": "0x5000000000000e51",
   "pci": {"bus": 9, "device": 0, "function": 0}, "package": "8.4.0.0-0001",
   "enclosures": [{"id": 2, "slots": 8, "position": 1, "connector": 0}],
   "drives": [
     {"deviceId": 0, "enclosure": 2, "slot": 0, "serial": "GS1PD0"},
     {"deviceId": 1, "enclosure": 2, "slot": 3, "media": "SSD", "interface": "NVMe", "serial": "GS1NV1",
      "state": "failed"},
     {"deviceId": 2, "enclosure": 2, "slot": 4, "serial": "GS1PD2", "state": "failed"}]}
]})";

const std::string P = "/1.0/servers/0/controllers/gen8/0/enclosures";
const std::string RECOVER = P + "/0/slots/3/operations/RECOVER";

class Gen8SlotRoutes : public e2e::LoggedInTest<Gen8SlotRoutes> {
public:
    static constexpr const char* NAME = "gen8slots";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        e2e::writeFile(folder + "/topology.json", TOPOLOGY);
        options.env["ZALTRA_SIM_TOPOLOGY"] = folder + "/topology.json";
    }

protected:
    // The base set-up has to come first, because support() needs the rig and the admin session.
    // Turning the support on for each test also covers one that stopped at an assertion while it
    // was off.
    void SetUp() override
    {
        e2e::LoggedInTest<Gen8SlotRoutes>::SetUp();
        if (rig != nullptr) support(true);
    }
    // The controller's NVMe recovery support, read again after the
    // controller's re-initialisation event.
    static void support(bool on)
    {
        ASSERT_EQ(sim(std::string("patch 0 ctrl QX8_CTRL_STATIC_INFO supportNVMeRecover=") + (on ? "1" : "0")), "ok");
        const std::string answer = sim("event 0 14");
        ASSERT_EQ(answer.rfind("ok", 0), 0u) << answer;
        // The server takes the patched value in some time after the event, so the list is polled
        // until it holds the one slot, or none when support is off. Without the wait the next
        // request could still meet the old state. Each poll also expects status 200.
        ASSERT_TRUE(eventually([on] { return size(get(P + "/0/slots"), "values") == (on ? 1u : 0u); }));
    }
    // A GET goes out with an empty body whatever the caller passed; other methods send "{}" unless
    // told otherwise.
    static e2e::Response call(const std::string& method, const std::string& path, const std::string& cookie,
                              const std::string& body = "{}")
    {
        return rig->request(method, rig->uriPrefix() + path, method == "GET" ? "" : body,
                            {cookie, "Content-Type: application/json"});
    }
    // Checks the status but returns the body even when it is wrong, so the caller's own checks
    // still run. A null session means the admin's.
    static json::Object get(const std::string& path, int expected = 200, const std::string* session = nullptr)
    {
        const e2e::Response r = call("GET", path, session != nullptr ? *session : *admin);
        EXPECT_EQ(expected, r.status) << path << "\n" << r.body;
        return e2e::bodyOf(r);
    }
    static e2e::Response post(const std::string& body, const std::string& cookie = *admin)
    {
        return call("POST", RECOVER, cookie, body);
    }
    static std::string allowed(const std::string& path = RECOVER)
    {
        // The flags stand in the order of the descriptor's action list, START then STOP:
        // "[true,false]" means a recovery can be started and none can be stopped.
        return compact(at(get(path), "value.properties.isAllowed"));
    }
};

TEST_F(Gen8SlotRoutes, OnlyTheSlotOfTheFailedNVMeDeviceIsListed)
{
    const std::string slot = rig->uriPrefix() + P + "/0/slots/3";
    const json::Object list = get(P + "/0/slots");
    EXPECT_EQ(0, firstCode(list));
    ASSERT_EQ(1u, size(list, "values"));
    EXPECT_EQ(slot, str(list, "values.0.self.uri"));
    EXPECT_EQ("SLOT", str(list, "values.0.self.type"));
    EXPECT_EQ("{\"displayId\" : \"3\",\"slotID\" : \"3\",\"state\" : null,\"isConnected\" : true}",
              compact(at(list, "values.0.properties")));
    EXPECT_EQ(slot + "/operation", str(list, "values.0.uri.operations"));

    const json::Object one = get(P + "/0/slots/3");
    // The single slot must match its list element in full, links included, so the two routes
    // cannot drift apart unnoticed.
    EXPECT_EQ(compact(at(list, "values.0")), compact(at(one, "value")));
    // Empty, working and failed-but-not-NVMe slots, and drives of no
    // enclosure: success with nothing.
    for (const std::string& path : {P + "/0/slots/4", P + "/0/slots/0", P + "/0/slots/5", P + "/65535/slots/3"})
        EXPECT_EQ("{}", compact(at(get(path), "value"))) << path;
    EXPECT_EQ(0u, size(get(P + "/65535/slots"), "values"));
}

TEST_F(Gen8SlotRoutes, RecoveryStartsAndStopsAsTheDescriptorOffers)
{
    json::Object d = get(RECOVER);
    EXPECT_EQ(rig->uriPrefix() + RECOVER, str(d, "value.self.uri"));
    EXPECT_EQ(rig->uriPrefix() + P + "/0/slots/3", str(d, "value.upon.uri"));
    EXPECT_EQ("SLOT", str(d, "value.upon.type"));
    EXPECT_EQ("RECOVER", str(d, "value.properties.type"));
    EXPECT_EQ("[\"START\",\"STOP\"]", compact(at(d, "value.properties.action")));
    EXPECT_EQ("[true,false]", compact(at(d, "value.properties.isAllowed")));
    EXPECT_EQ("{\"isDestructive\" : true,\"isRecoveryPossible\" : true,\"errorCode\" : 0}",
              compact(at(d, "value.parameters")));

    // Read-only users are refused before anything is sent, even for a
    // slot id that names nothing.
    e2e::Response r = post(R"({"action": "START"})", *viewer);
    EXPECT_EQ(403, r.status) << r.body;
    EXPECT_EQ(403, call("POST", P + "/0/slots/x/operations/RECOVER", *viewer, R"({"action": "START"})").status);
    // Nor are they offered it.
    EXPECT_EQ("[false,false]", compact(at(get(RECOVER, 200, viewer), "value.properties.isAllowed")));
    // Actions in the wrong case, missing or not offered now.
    for (const char* body : {R"({"action": "start"})", "{}", R"({"action": 1})", R"({"action": "STOP"})"}) {
        // STOP is spelled correctly but no recovery is running, so it is refused like the
        // malformed bodies; the expected code is worked out from each body.
        r = post(body);
        EXPECT_EQ(400, r.status) << body << "\n" << r.body;
        EXPECT_EQ(e2e::refusalOf(body, "START STOP", 69637), firstCode(e2e::bodyOf(r))) << body;
    }
    EXPECT_EQ("[true,false]", allowed());

    // The firmware refusing the recovery: its failure, and nothing started.
    ASSERT_EQ(sim("fail vorlex8 0 0x02110100 status=12 count=1"), "ok");
    r = post(R"({"action": "START"})");
    // The injected failure is cleared before the START further down, which has to reach the
    // firmware undisturbed.
    ASSERT_EQ(sim("clear"), "ok");
    EXPECT_EQ(500, r.status) << r.body;
    EXPECT_GT(firstCode(e2e::bodyOf(r)), 0) << r.body;
    EXPECT_EQ("[true,false]", allowed());

    r = post(R"({"action": "START"})");
    EXPECT_EQ(200, r.status) << r.body;
    EXPECT_EQ(0, firstCode(e2e::bodyOf(r)));
    // The descriptor follows the started recovery with a delay, hence the polling. The second
    // START below relies on this wait: it is refused because START is no longer offered.
    EXPECT_TRUE(eventually([] { return allowed() == "[false,true]"; })) << allowed();
    r = post(R"({"action": "START"})");
    EXPECT_EQ(400, r.status) << r.body;
    r = post(R"({"action": "STOP"})");
    EXPECT_EQ(200, r.status) << r.body;
    // Stopping brings the descriptor back to where the test began, so the device is idle again for
    // what runs next.
    EXPECT_TRUE(eventually([] { return allowed() == "[true,false]"; })) << allowed();
}

TEST_F(Gen8SlotRoutes, WithoutADeviceToRecoverTheDescriptorOffersNothingAndPostsAreRefused)
{
    const std::string empty = P + "/0/slots/5/operations/RECOVER";
    // A slot without a recoverable device still answers with a full descriptor: both actions are
    // listed but neither is allowed, and isRecoveryPossible is false while isDestructive stays
    // true.
    const auto nothingOffered = [](const std::string& path) {
        const json::Object d = get(path);
        EXPECT_EQ("[false,false]", compact(at(d, "value.properties.isAllowed"))) << path;
        EXPECT_EQ("{\"isDestructive\" : true,\"isRecoveryPossible\" : false,\"errorCode\" : 0}",
                  compact(at(d, "value.parameters")))
            << path;
    };
    nothingOffered(empty);
    e2e::Response r = call("POST", empty, *admin, R"({"action": "START"})");
    EXPECT_EQ(400, r.status) << r.body;
    EXPECT_EQ(69637, firstCode(e2e::bodyOf(r)));

    // With the support off, the failed device in slot 3 is treated just like the empty slot 5,
    // though the device itself has not changed.
    support(false);
    EXPECT_EQ("{}", compact(at(get(P + "/0/slots/3"), "value")));
    nothingOffered(RECOVER);
    r = post(R"({"action": "START"})");
    EXPECT_EQ(400, r.status) << r.body;
    EXPECT_EQ(69637, firstCode(e2e::bodyOf(r)));
    support(true);
}

TEST_F(Gen8SlotRoutes, BadIdsAreRefused)
{
    // The ids must be plain decimal digits within 16 bits: 65536 is one too many, while 65535 is
    // accepted in the slot list test. Signs, letters and trailing characters are refused, in the
    // controller index as well as in the enclosure and slot ids.
    const std::string paths[] = {P + "/0/slots/a",
                                 P + "/0/slots/+1",
                                 P + "/0/slots/65536",
                                 P + "/65536/slots",
                                 P + "/x/slots/3",
                                 P + "/0/slots/-3/operations/RECOVER",
                                 P + "/0/slots/65536/operations/RECOVER",
                                 "/1.0/servers/0/controllers/gen8/1x/enclosures/0/slots"};
    for (const std::string& path : paths) EXPECT_EQ(69633, firstCode(get(path, 404))) << path;
    const e2e::Response r = call("POST", P + "/0/slots/3x/operations/RECOVER", *admin, R"({"action": "START"})");
    EXPECT_EQ(404, r.status) << r.body;
    EXPECT_EQ(69633, firstCode(e2e::bodyOf(r)));
}

}  // namespace
