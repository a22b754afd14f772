// The kit's table of write routes, walked for the host's system drive
// through lighttpd: every route whose row says it removes or overwrites a
// virtual drive is asked, without the confirmation, to do so to a system
// drive the host does not see now (hidden, or offline), and refuses it
// with 400 (the system drive's 5051 where it asks the confirmation), the
// simulator's model unchanged; where its descriptor offers
// what is asked, it asks the confirmation. A row that claims so with no walk
// here, and a walk that no such row serves, fail the test; the routes
// that take no confirmation by design are named with their reason.
//
// gen7/0: virtual drive 0 ("system", drives 8 to 11) holds the host's
// system; the suite's topology gives the exposed drive 30 (virtual drive
// 7) a boot label too, so that the drive routes that unconfigure or
// overwrite it meet a system drive. gen8/1: virtual drive 0 ("boot")
// holds the host's system, and so does the host drive 8 the host boots
// from on its own. gen8/0: virtual drive 5 is a boot drive and drive 5 a
// host drive with nothing on it, so that a test of one is no answer for
// the other.

#include "Accounts.h"
#include "Answers.h"
#include "Operations.h"
#include "Rig.h"
#include "WriteRouteRows.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "libwebplugins/kit/WriteRoutes.h"

namespace {

using nlohmann::json;
using plugins::writeroutes::Elements;
using plugins::writeroutes::WRITE_ROUTES;
using plugins::writeroutes::WriteRoute;
using e2e::serves;
using e2e::verbName;

const std::string G7 = "/1.0/servers/0/controllers/gen7/0";
const std::string G8 = "/1.0/servers/0/controllers/gen8/1";
const std::string G8_0 = "/1.0/servers/0/controllers/gen8/0";
const std::size_t G7_PLACE = 0, G8_0_PLACE = 5, G8_PLACE = 6;
const int EXPOSED_DRIVE = 30, EXPOSED_TARGET = 7, HOST_DRIVE = 8;
// gen8/0's host drive and the boot drive that shares its number.
const int LONE_HOST_DRIVE = 5, SHARED_NUMBER_TARGET = 5;

// The rows that remove or overwrite a virtual drive and ask no
// confirmation by design, with the reason.
const struct {
    const char* path;
    const char* reason;
} UNASKED[] = {
    {"/1.0/servers/{server_id}/controllers/gen7/{controller_id}/operations/PINNED-CACHE",
     "the discard takes only its action, for the whole controller: it drops the cache the controller keeps for "
     "virtual drives that went missing or offline, writes their blocks never received, and leaves what they hold"},
    {"/1.0/servers/{server_id}/controllers/gen8/{controller_id}/operations/PINNED-CACHE",
     "the same discard on a Gen8 controller"},
};

// A request that would remove or overwrite a system drive, and the code
// of its refusal: the system drive's own (5051) where the route asks the
// confirmation, the refusal of the action (69637) where it asks none.
struct Attempt {
    const char* method;
    std::string path;
    std::string body;
    long long code = 5051;
};
const long long UNCONFIRMABLE = 69637;

const std::vector<Attempt>& attempts()
{
    static const std::vector<Attempt> all = [] {
        const std::string vd7 = G7 + "/virtualdrives/0/operations/";
        const std::string vd8 = G8 + "/virtualdrives/0/operations/";
        const std::string exposed = G7 + "/physicalDevices/" + std::to_string(EXPOSED_DRIVE) + "/operations/";
        std::vector<Attempt> out = {
            {"DELETE", G7 + "/configuration", "", UNCONFIRMABLE},
            {"POST", G7 + "/operations/CONFIGURATION", R"({"action": "CLEAR"})", UNCONFIRMABLE},
            {"POST", G7 + "/operations/CONFIGURATION", R"({"action": "PURGE"})", UNCONFIRMABLE},
            {"DELETE", "/1.0/controller/gen7/0/logicaldrive/0", "", UNCONFIRMABLE},
            {"POST", exposed + "STATE-CHANGE", R"({"action": "START", "parameters": {"state": "UNCONFIGURED-GOOD"}})"},
            {"POST", exposed + "ERASE", R"({"action": "START", "parameters": {"eraseType": "SIMPLE"}})"},
            {"POST", exposed + "INITIALIZATION", R"({"action": "START"})"},
            {"POST", exposed + "INITIALIZATION", R"({"action": "FAST"})"},
            {"DELETE", G8 + "/configuration", "", UNCONFIRMABLE},
            {"POST", G8 + "/operations/CONFIGURATION", R"({"action": "CLEAR"})", UNCONFIRMABLE},
            {"POST", G8 + "/operations/CONFIGURATION", R"({"action": "PURGE"})", UNCONFIRMABLE},
        };
        for (const std::string& vd : {vd7, vd8}) {
            out.push_back({"POST", vd + "DELETE", R"({"action": "START", "parameters": {"purgeCache": false}})"});
            out.push_back({"POST", vd + "ERASE", R"({"action": "START", "parameters": {"eraseType": "SIMPLE"}})"});
            out.push_back({"POST", vd + "INITIALIZATION", R"({"action": "START"})"});
            out.push_back({"POST", vd + "INITIALIZATION", R"({"action": "FAST", "parameters": {"isDestructive": false}})"});
        }
        return out;
    }();
    return all;
}

// The requests that would unconfigure or overwrite a Gen8 drive the host
// sees on its own, without the confirmation; the sanitize's own options
// are those its descriptor offers.
std::vector<Attempt> hostDriveAttempts(int drive)
{
    const std::string at = G8 + "/physicalDevices/" + std::to_string(drive) + "/operations/";
    return {
        {"POST", at + "STATE-CHANGE", R"({"action": "START", "parameters": {"state": "UNCONFIGURED"}})"},
        {"POST", at + "ERASE", R"({"action": "START", "parameters": {"eraseType": "SIMPLE"}})"},
        {"POST", at + "CLEAR", R"({"action": "START", "parameters": {"isDestructive": false}})"},
        {"POST", at + "SANITIZE", R"({"action": "START", "parameters": {"sanitizeType": "OVERWRITE"}})"},
        {"POST", at + "REPROVISION", R"({"action": "START"})"},
        {"POST", at + "REPROVISION-BY-PSID", R"({"action": "START", "parameters": {"verification": "PSIDSIMG82FR08"}})"},
    };
}

// The same of gen8/1's NVMe drive 6, made a JBOD drive the host boots from:
// its namespaces' reformat.
const int NVME_HOST_DRIVE = 6;
std::vector<Attempt> nvmeHostDriveAttempts()
{
    return {{"POST", G8 + "/physicalDevices/" + std::to_string(NVME_HOST_DRIVE) + "/operations/NVME-RECONFIGURE",
             R"({"action": "START", "parameters": {"reconfigOptions": [{"ns": 1, "configuration": "NVME_4K_NO_PI"}]}})"}};
}

// The same of gen7/0's JBOD drive 33, whose own disk the host boots from.
const int OLDER_HOST_DRIVE = 33;
std::vector<Attempt> olderHostDriveAttempts()
{
    const std::string at = G7 + "/physicalDevices/" + std::to_string(OLDER_HOST_DRIVE) + "/operations/";
    return {
        {"POST", at + "STATE-CHANGE", R"({"action": "START", "parameters": {"state": "UNCONFIGURED-GOOD"}})"},
        {"POST", at + "ERASE", R"({"action": "START", "parameters": {"eraseType": "SIMPLE"}})"},
    };
}

bool reaches(const WriteRoute& row, Elements kind)
{
    return plugins::writeroutes::has(row.removes, kind) || plugins::writeroutes::has(row.overwrites, kind);
}

bool reachesVirtualDrives(const WriteRoute& row) { return reaches(row, Elements::VIRTUAL_DRIVE); }

bool unasked(const WriteRoute& row)
{
    for (const auto& u : UNASKED)
        if (row.verb == http::RestApi::POST && std::string(row.path) == u.path) return true;
    return false;
}

class SystemDriveWalk : public e2e::OlderDriveOperationTest<SystemDriveWalk> {
public:
    static constexpr const char* NAME = "systemdrivewalk";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        json topology = json::parse(e2e::readFile(ZALTRA_SOURCE_DIR "/ctlsim/topology.json"));
        for (json& v : topology["controllers"][G7_PLACE]["virtualDrives"])
            if (v["targetId"] == EXPOSED_TARGET) v["label"] = "mbr-boot";
        for (json& d : topology["controllers"][G8_PLACE]["drives"]) {
            if (d["deviceId"] == HOST_DRIVE) d["label"] = "mbr-boot";
            if (d["deviceId"] == NVME_HOST_DRIVE) {
                d["state"] = "jbod";
                d["label"] = "mbr-boot";
            }
        }
        for (json& d : topology["controllers"][G7_PLACE]["drives"])
            if (d["deviceId"] == OLDER_HOST_DRIVE) {
                d["state"] = "jbod";
                d["label"] = "mbr-boot";
            }
        json& lone = topology["controllers"][G8_0_PLACE];
        lone["virtualDrives"][1]["targetId"] = SHARED_NUMBER_TARGET;
        lone["virtualDrives"][1]["label"] = "gpt-efi";
        for (json& d : lone["drives"])
            if (d["deviceId"] == LONE_HOST_DRIVE) d["state"] = "jbod";
        e2e::writeFile(folder + "/topology.json", topology.dump());
        options.env["ZALTRA_SIM_TOPOLOGY"] = folder + "/topology.json";
    }

protected:
    void TearDown() override
    {
        if (rig != nullptr) startOver();
    }
    static void startOver()
    {
        sim("clear");
        sim("reset");
        sim("event 0 308");
        sim("event 6 14");
        sim("settle");
    }
    static json descriptorOf(const std::string& path)
    {
        const e2e::Response r = get(path);
        EXPECT_EQ(r.status, 200) << path << " " << r.body;
        const json body = json::parse(r.body, nullptr, false);
        return body.is_object() ? body["value"] : json();
    }
    static e2e::Response call(const Attempt& a)
    {
        return rig->request(a.method, rig->uriPrefix() + a.path, a.body, {*admin});
    }
    static json modelDrive(std::size_t place, int target)
    {
        const json controllers = model();
        for (const json& v : controllers[place]["virtualDrives"])
            if (v["targetId"] == target) return v;
        return json();
    }
};

TEST(SystemDriveWalkRows, EveryRowThatRemovesOrOverwritesAVirtualDriveIsWalkedOrNamedWithItsReason)
{
    for (const WriteRoute& row : WRITE_ROUTES) {
        if (!reachesVirtualDrives(row)) continue;
        std::size_t walked = 0;
        for (const Attempt& a : attempts())
            if (a.method == std::string(verbName(row.verb)) && serves(row.path, a.path)) ++walked;
        if (unasked(row))
            EXPECT_EQ(walked, 0u) << "a route named as asking no confirmation is walked: " << row.path;
        else
            EXPECT_GT(walked, 0u) << verbName(row.verb) << " " << row.path
                                  << " removes or overwrites a virtual drive and has no system-drive walk";
    }
    for (const Attempt& a : attempts()) {
        bool served = false;
        for (const WriteRoute& row : WRITE_ROUTES)
            served = served || (a.method == std::string(verbName(row.verb)) && serves(row.path, a.path) &&
                                reachesVirtualDrives(row));
        EXPECT_TRUE(served) << a.method << " " << a.path << " is walked, yet no row says it reaches a virtual drive";
    }
    for (const auto& u : UNASKED) {
        const WriteRoute* row = plugins::writeroutes::find(http::RestApi::POST, u.path);
        ASSERT_NE(row, nullptr) << u.path;
        EXPECT_TRUE(reachesVirtualDrives(*row)) << u.path << ": " << u.reason;
    }
}

TEST(SystemDriveWalkRows, EveryRowThatRemovesOrOverwritesAHostDriveIsWalked)
{
    std::vector<Attempt> walked = hostDriveAttempts(HOST_DRIVE);
    for (const Attempt& a : olderHostDriveAttempts()) walked.push_back(a);
    for (const Attempt& a : nvmeHostDriveAttempts()) walked.push_back(a);
    for (const WriteRoute& row : WRITE_ROUTES) {
        if (!reaches(row, Elements::HOST_DRIVE)) continue;
        EXPECT_TRUE(std::any_of(walked.begin(), walked.end(), [&](const Attempt& a) {
            return a.method == std::string(verbName(row.verb)) && serves(row.path, a.path);
        })) << verbName(row.verb) << " " << row.path << " reaches a host drive and has no system-drive walk";
    }
    for (const Attempt& a : walked)
        EXPECT_TRUE(std::any_of(std::begin(WRITE_ROUTES), std::end(WRITE_ROUTES), [&](const WriteRoute& row) {
            return a.method == std::string(verbName(row.verb)) && serves(row.path, a.path) &&
                   reaches(row, Elements::HOST_DRIVE);
        })) << a.method << " " << a.path << " is walked, yet no row says it reaches a host drive";
}

// gen8/1's host drive 8 holds the host's system; drive 9, made a host
// drive, holds none, but its test cannot be made. Each route that would
// unconfigure or overwrite either, asked without the confirmation where
// its firmware would take the request, offers it as destructive and
// refuses it with the model unchanged.
TEST_F(SystemDriveWalk, NoRouteUnconfiguresOrOverwritesAHostDriveThatMayHoldTheSystemWithoutTheConfirmation)
{
    const int UNREADABLE = 9;
    ASSERT_EQ(sim("pd " + std::to_string(G8_PLACE) + " " + std::to_string(UNREADABLE) + " state=jbod").rfind("ok", 0),
              0u);
    for (int drive : {HOST_DRIVE, UNREADABLE}) {
        SCOPED_TRACE(drive);
        // Firmware that erases and clears a host drive offers its starts.
        ASSERT_EQ(sim("patch " + std::to_string(G8_PLACE) + " pd " + std::to_string(drive) +
                      " QX8_PD_ALLOWED_OPS startSecureErase=1 startClear=1 reprovision=1 reprovisionByPsid=1"),
                  "ok");
    }
    ASSERT_EQ(sim("event " + std::to_string(G8_PLACE) + " 14").rfind("ok", 0), 0u);
    ASSERT_EQ(sim("settle"), "ok");
    for (int drive : {HOST_DRIVE, UNREADABLE}) {
        SCOPED_TRACE(drive);
        if (drive == UNREADABLE)
            ASSERT_EQ(sim("fail vorlex8 " + std::to_string(G8_PLACE) + " 1/4 status=0x10000002"), "ok");
        const std::string clear = G8 + "/physicalDevices/" + std::to_string(drive) + "/operations/CLEAR";
        ASSERT_TRUE(e2e::eventually([&] { return descriptorOf(clear)["properties"]["isAllowed"][0] == true; }));
        const json before = model();
        for (Attempt a : hostDriveAttempts(drive)) {
            const json offered = descriptorOf(a.path);
            EXPECT_EQ(offered["properties"]["isAllowed"][0], true) << a.path << " " << offered.dump();
            EXPECT_EQ(offered["parameters"]["isDestructive"], true) << a.path << " " << offered.dump();
            json body = json::parse(a.body);
            const json& options = offered["parameters"];
            if (options.contains("overWriteCount")) body["parameters"]["overWriteCount"] = options["overWriteCount"][0];
            if (options.contains("invert") && options["invert"][0] == true) body["parameters"]["invert"] = false;
            a.body = body.dump();
            const e2e::Response r = call(a);
            EXPECT_EQ(r.status, 400) << a.path << " " << a.body << " " << r.body;
            EXPECT_EQ(e2e::firstCode(r), 5051) << a.path << " " << a.body << " " << r.body;
            EXPECT_EQ(changedSince(before), std::vector<std::string>{}) << a.path << " " << a.body;
        }
    }
}

// gen8/1's NVMe drive 6, a JBOD drive the host boots from: its reformat,
// asked without the confirmation, is offered as destructive and refused,
// its namespaces as they were; confirmed, it runs.
TEST_F(SystemDriveWalk, NoRouteReformatsAnNvmeHostDriveHoldingTheSystemWithoutTheConfirmation)
{
    const json before = model();
    for (Attempt a : nvmeHostDriveAttempts()) {
        const json offered = descriptorOf(a.path);
        EXPECT_EQ(offered["properties"]["isAllowed"][0], true) << a.path << " " << offered.dump();
        EXPECT_EQ(offered["parameters"]["isDestructive"], true) << a.path << " " << offered.dump();
        const e2e::Response r = call(a);
        EXPECT_EQ(r.status, 400) << a.path << " " << a.body << " " << r.body;
        EXPECT_EQ(e2e::firstCode(r), 5051) << a.path << " " << a.body << " " << r.body;
        EXPECT_EQ(changedSince(before), std::vector<std::string>{}) << a.path << " " << a.body;
        json confirmed = json::parse(a.body);
        confirmed["parameters"]["isDestructive"] = true;
        a.body = confirmed.dump();
        const e2e::Response done = call(a);
        EXPECT_EQ(done.status, 200) << a.path << " " << a.body << " " << done.body;
    }
}

// The same of gen7/0's JBOD drive that holds the host's system: its
// firmware offers its return to unconfigured good, not its erase, which
// is refused for the system all the same.
TEST_F(SystemDriveWalk, NoRouteUnconfiguresOrOverwritesAnOlderJbodDriveHoldingTheSystemWithoutTheConfirmation)
{
    const json before = model();
    for (const Attempt& a : olderHostDriveAttempts()) {
        const json offered = descriptorOf(a.path);
        if (offered["properties"]["isAllowed"][0] == true)
            EXPECT_EQ(offered["parameters"]["isDestructive"], true) << a.path << " " << offered.dump();
        else
            EXPECT_NE(a.path.find("/ERASE"), std::string::npos) << a.path << " is not offered: " << offered.dump();
        const e2e::Response r = call(a);
        EXPECT_EQ(r.status, 400) << a.path << " " << a.body << " " << r.body;
        EXPECT_EQ(e2e::firstCode(r), 5051) << a.path << " " << a.body << " " << r.body;
        EXPECT_EQ(changedSince(before), std::vector<std::string>{}) << a.path << " " << a.body;
    }
}

// gen8/0's host drive 5 holds nothing, while the virtual drive of target
// id 5 is a boot drive. The firmware's device test names a device by one
// number only, so the drive may be the boot device it names: it is kept
// as a system drive, unconfigured only with the confirmation, as the
// virtual drive is deleted only with one.
TEST_F(SystemDriveWalk, AHostDriveOfTheBootDrivesNumberIsKeptAsASystemDrive)
{
    const std::string drive = G8_0 + "/physicalDevices/" + std::to_string(LONE_HOST_DRIVE) + "/operations/STATE-CHANGE";
    const std::string boot = G8_0 + "/virtualdrives/" + std::to_string(SHARED_NUMBER_TARGET) + "/operations/DELETE";
    ASSERT_EQ(model()[G8_0_PLACE]["drives"][LONE_HOST_DRIVE]["state"], "jbod");
    EXPECT_EQ(descriptorOf(drive)["parameters"]["isDestructive"], true);
    EXPECT_EQ(descriptorOf(boot)["parameters"]["isDestructive"], true);
    const json before = model();
    const e2e::Response r = call({"POST", drive, R"({"action": "START", "parameters": {"state": "UNCONFIGURED"}})"});
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(e2e::firstCode(r), 5051) << r.body;
    EXPECT_EQ(changedSince(before), std::vector<std::string>{});
}

TEST_F(SystemDriveWalk, NoRouteRemovesOrOverwritesAHiddenOrOfflineSystemDriveWithoutTheConfirmation)
{
    const std::string drives = G7 + "/physicalDevices/";
    const struct {
        const char* state;
        std::vector<Attempt> steps;
    } states[] = {
        {"hidden", {{"POST", G7 + "/virtualdrives/0/operations/HIDE", R"({"action": "ENABLE"})"}}},
        {"offline",
         {{"POST", drives + "9/operations/STATE-CHANGE", R"({"action": "START", "parameters": {"state": "OFFLINE"}})"},
          {"POST", drives + "10/operations/STATE-CHANGE", R"({"action": "START", "parameters": {"state": "OFFLINE"}})"},
          {"POST", drives + std::to_string(EXPOSED_DRIVE) + "/operations/STATE-CHANGE",
           R"({"action": "START", "parameters": {"state": "OFFLINE"}})"}}},
    };
    for (const auto& s : states) {
        SCOPED_TRACE(s.state);
        // A controller that makes enhanced drives offers the exposed drive's
        // return to unconfigured good.
        // A patch no event announces: the command layer reads it again.
        ASSERT_EQ(sim("patch 0 ctrl _QX_CONFIG_ALLOWED_OPS makeEPD=1"), "ok");
        ASSERT_EQ(sim("event 0 308").rfind("ok", 0), 0u);
        ASSERT_EQ(sim("settle"), "ok");
        ASSERT_EQ(call({"POST", G7 + "/operations/refresh", "{}"}).status, 200);
        for (const Attempt& step : s.steps) {
            const e2e::Response r = call(step);
            ASSERT_EQ(r.status, 200) << step.path << " " << r.body;
        }
        if (std::string(s.state) == "offline") {
            ASSERT_EQ(sim("ld " + std::to_string(G8_PLACE) + " 0 state=offline").rfind("ok", 0), 0u);
            // The server has seen it once its initialisation is no longer offered.
            ASSERT_TRUE(e2e::eventually([&] {
                json d = json::parse(get(G8 + "/virtualdrives/0/operations/INITIALIZATION").body, nullptr, false);
                return d.is_object() && d["value"]["properties"]["isAllowed"][0] == false;
            }));
        }
        // The model's state 0 is offline. An exposed drive's virtual drive
        // is no element of the virtual-drive routes, so it is not hidden.
        const bool hidden = std::string(s.state) == "hidden";
        for (int target : {0, EXPOSED_TARGET}) {
            const json system = modelDrive(G7_PLACE, target);
            ASSERT_FALSE(system.is_null()) << target;
            if (hidden && target == EXPOSED_TARGET) continue;
            EXPECT_EQ(hidden ? system["hidden"] : system["state"], hidden ? json(true) : json(0))
                << target << " " << system.dump();
        }
        // The server has seen the patch once the exposed drive's return to
        // unconfigured good is offered.
        json unconfiguring;
        EXPECT_TRUE(e2e::eventually([&] {
            unconfiguring = json::parse(
                get(G7 + "/physicalDevices/" + std::to_string(EXPOSED_DRIVE) + "/operations/STATE-CHANGE").body,
                nullptr, false);
            const json offered =
                unconfiguring.is_object() ? unconfiguring["value"]["parameters"]["allowedState"] : json::array();
            return std::find(offered.begin(), offered.end(), json("UNCONFIGURED-GOOD")) != offered.end();
        })) << unconfiguring.dump();
        const json before = model();
        for (const Attempt& a : attempts()) {
            // No route hides a Gen8 virtual drive.
            if (hidden && a.path.rfind(G8, 0) == 0) continue;
            if (a.method == std::string("POST") && a.path.find("/operations/") != std::string::npos) {
                const e2e::Response d = get(a.path);
                json descriptor = json::parse(d.body, nullptr, false);
                json request = json::parse(a.body);
                if (d.status == 200 && descriptor.is_object()) {
                    const json& asked = descriptor["value"]["parameters"];
                    const json allowed = asked.is_object() && asked.contains("allowedState") ? asked["allowedState"]
                                                                                             : json::array();
                    const bool offersIt = allowed.empty() || std::find(allowed.begin(), allowed.end(),
                                                                       request["parameters"]["state"]) != allowed.end();
                    if (offersIt && asked.is_object() && asked.contains("isDestructive"))
                        EXPECT_EQ(asked["isDestructive"], true) << a.path << " " << d.body;
                }
            }
            const e2e::Response r = call(a);
            EXPECT_EQ(r.status, 400) << a.method << " " << a.path << " " << a.body << " " << r.body;
            EXPECT_EQ(e2e::firstCode(r), a.code) << a.method << " " << a.path << " " << a.body << " " << r.body;
            EXPECT_EQ(changedSince(before), std::vector<std::string>{}) << a.method << " " << a.path << " " << a.body;
        }
        startOver();
    }
}

}  // namespace
