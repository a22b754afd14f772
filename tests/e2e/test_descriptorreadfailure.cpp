// A write whose only guard is its descriptor, through lighttpd on the
// default topology (its clock held): where the descriptor's read fails
// once, where it cannot be read at all (an element that is not there), the
// POST is refused and nothing that writes reaches the simulator; so too a
// Gen8 firmware flash and a Gen8 configuration's clear, whose descriptors
// judge them as they judge the other operations; and the descriptor takes
// the host moves of a Gen8 drive by the names the state change takes, each
// making the move it names.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"
#include "UploadedImages.h"
#include "WriteRouteRows.h"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/common/FirmwareImages.h"

namespace {

using nlohmann::json;

const std::string S = "/1.0/servers/0/controllers/";
const int GEN7 = 0, GEN8_0 = 5, GEN8_1 = 6;

class DescriptorReadFailure : public e2e::LoggedInTest<DescriptorReadFailure> {
public:
    static constexpr const char* NAME = "descriptorreadfailure";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        options.env["ZALTRA_SIM_TOPOLOGY"] = e2e::shippedTopologyOnAManualClock(folder);
        options.env["ZALTRA_SIM_TRACE"] = folder + "/trace.txt";
    }

protected:
    void SetUp() override
    {
        e2e::LoggedInTest<DescriptorReadFailure>::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        ASSERT_EQ(sim("reset"), "ok");
        ASSERT_EQ(sim("settle"), "ok");
    }

    static e2e::Response call(const std::string& method, const std::string& path, const std::string& body = "")
    {
        return rig->request(method, rig->uriPrefix() + path, body, {*admin, "Content-Type: application/json"});
    }

    static std::vector<std::string> traced()
    {
        std::vector<std::string> lines;
        std::istringstream trace(e2e::readFile(*folder + "/trace.txt"));
        for (std::string line; std::getline(trace, line);) lines.push_back(line);
        return lines;
    }

    // The lines of the trace that sent something that may write.
    static std::vector<std::string> writesSent() { return e2e::writesIn(e2e::readFile(*folder + "/trace.txt")); }

    // The failure of the first command the trace holds, in the simulator's
    // words: "<library> <controller> <opcode or type/command>".
    static std::string firstCommand(int controller)
    {
        const std::vector<std::string> lines = traced();
        if (lines.empty()) return std::string();
        std::istringstream words(lines[0]);
        std::string library, command;
        words >> library >> command;
        const std::size_t opcode = lines[0].find(" opcode=");
        if (opcode != std::string::npos) command = lines[0].substr(opcode + 8, lines[0].find(' ', opcode + 1) - opcode - 8);
        return library + " " + std::to_string(controller) + " " + command;
    }

    // Posts `body` at `path` on the controller at `place` of the dump and
    // checks that it is refused, that nothing that writes was sent and that
    // the controller is as it was.
    static e2e::Response refusedUnsent(int place, const std::string& path, const std::string& body)
    {
        const json before = model()[place];
        EXPECT_EQ(sim("trace clear"), "ok");
        const e2e::Response r = call("POST", path, body);
        EXPECT_GE(r.status, 400) << path << " " << body << ": " << r.body;
        for (const std::string& line : writesSent()) ADD_FAILURE() << path << " " << body << " sent: " << line;
        EXPECT_EQ(sim("settle"), "ok");
        for (const std::string& at : changedIn(place, before))
            ADD_FAILURE() << path << " " << body << " changed: " << at;
        return r;
    }

    static json modelDrive(int place, int id)
    {
        const json controllers = model();
        for (const json& d : controllers[place]["drives"])
            if (d["deviceId"] == id) return d;
        return json();
    }
};

// Routes whose descriptor is their only guard, each asking what its
// descriptor offers false: refused with nothing sent, and so again where
// the descriptor's first read fails once, the handler's reads then
// answering as ever.
TEST_F(DescriptorReadFailure, AWriteWhoseDescriptorReadFailsIsRefusedAndNothingIsSent)
{
    const struct {
        const char* what;
        std::string path;
        const char* body;
    } CASES[] = {
        {"a global spare to the host", S + "gen7/0/physicalDevices/12/operations/STATE-CHANGE",
         R"({"action": "START", "parameters": {"state": "JBOD"}})"},
        {"a single-mode controller's behaviour", S + "gen7/0/operations/BEHAVIOR",
         R"({"action": "CHANGE", "parameters": {"mode": "EPD", "parameters": {"enableAutoSecure": true}}})"},
        {"the stop of a recovery that does not run", S + "gen7/0/enclosures/253/slots/10/operations/RECOVER",
         R"({"action": "STOP"})"},
        {"an empty certificate slot's invalidation", S + "gen7/0/slotgroups/1/slots/2/operations/MANAGE",
         R"({"action": "INVALIDATE"})"},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.what);
        const e2e::Response unfailed = refusedUnsent(GEN7, c.path, c.body);
        EXPECT_EQ(unfailed.status, 400) << unfailed.body;
        EXPECT_EQ(e2e::firstCode(unfailed), 69637) << unfailed.body;
        // The request's first command is its descriptor's first read.
        const std::string first = firstCommand(0);
        ASSERT_FALSE(first.empty()) << "the premise: the descriptor reads the controller";
        ASSERT_EQ(sim("fail " + first + " status=0x0C count=1"), "ok") << first;
        const e2e::Response failed = refusedUnsent(GEN7, c.path, c.body);
        // The answer is the read's own failure, the firmware's status first.
        EXPECT_NE(failed.status / 100, 2) << failed.body;
        EXPECT_EQ(e2e::firstCode(failed), 0x0C) << failed.body;
        ASSERT_EQ(sim("clear"), "ok");
    }
}

// gen8/1 holding a virtual drive's pinned cache is offered no firmware
// flash, and a flash asked all the same sends no image: neither as it is
// nor with its descriptor's first read failed. Where that read fails on a
// controller that is offered the flash, no image is sent either, and the
// image stays for the flash that follows.
TEST_F(DescriptorReadFailure, AGen8FlashItsDescriptorRefusesSendsNoImage)
{
    const std::string flash = S + "gen8/1/operations/fw-flash";
    const std::string id = "0000000001";
    const std::string body =
        R"({"action": "START", "parameters": {"id": ")" + id + R"(", "onlineactivation": true}})";
    const std::string image =
        testimages::gen8Image({{"APP", "09.07.00.01", {9, 7, 0, 0, 1, 0}, "2026/11/02", "12:00:00"}}, {0x01, 0});
    // No line of the trace downloads or activates an image.
    const auto expectNoImageSent = [&] {
        for (const std::string& line : traced())
            EXPECT_EQ(line.rfind("vorlex8 0x100 ", 0), std::string::npos) << line;
    };

    // The controller's next event tells the server of the cache it holds.
    ASSERT_EQ(sim("gen8 6 pinned 1"), "ok");
    ASSERT_EQ(sim("event 6 14").rfind("ok", 0), 0u);
    ASSERT_EQ(sim("settle"), "ok");
    json offered;
    EXPECT_TRUE(e2e::eventually([&] {
        offered = json::parse(call("GET", flash).body)["value"]["properties"];
        return offered["isAllowed"] == json::array({false});
    })) << offered.dump();
    EXPECT_EQ(offered["action"], json::array({"START"}));
    e2e::placeUpload(rig->home(), id, image);
    const e2e::Response pinned = refusedUnsent(GEN8_1, flash, body);
    EXPECT_EQ(e2e::firstDescription(pinned), "controller cache is preserved for missing or offline LDs");
    expectNoImageSent();
    const std::string first = firstCommand(GEN8_1);
    ASSERT_FALSE(first.empty()) << "the premise: the descriptor reads the controller";
    e2e::placeUpload(rig->home(), id, image);
    ASSERT_EQ(sim("fail " + first + " status=0x0C count=1"), "ok") << first;
    refusedUnsent(GEN8_1, flash, body);
    expectNoImageSent();

    ASSERT_EQ(sim("reset"), "ok");
    ASSERT_EQ(sim("settle"), "ok");
    e2e::placeUpload(rig->home(), id, image);
    ASSERT_EQ(sim("fail " + first + " status=0x0C count=1"), "ok") << first;
    const e2e::Response unread = refusedUnsent(GEN8_1, flash, body);
    EXPECT_NE(unread.status / 100, 2) << unread.body;
    expectNoImageSent();
    EXPECT_TRUE(e2e::uploadPresent(rig->home(), id)) << "nothing was tried: the image stays";
    // Once the descriptor reads, the same request flashes the image.
    const e2e::Response flashed = call("POST", flash, body);
    EXPECT_EQ(flashed.status, 200) << flashed.body;
    EXPECT_FALSE(e2e::uploadPresent(rig->home(), id));
}

// A Gen8 configuration's CLEAR and PURGE are judged by the
// configuration's descriptor: gen8/1, whose virtual drive 0 holds the
// host's system, is offered no CLEAR and its clear sends nothing; no PURGE
// is ever offered; and where the descriptor's first read fails, gen8/0's
// clear sends nothing either, and is made once the descriptor reads.
TEST_F(DescriptorReadFailure, AGen8ConfigurationClearItsDescriptorRefusesSendsNothing)
{
    const auto offeredAt = [&](const std::string& controller) {
        return json::parse(call("GET", S + controller + "/configuration").body)["value"]["properties"];
    };
    const std::string clear = R"({"action": "CLEAR"})";
    const json held = offeredAt("gen8/1");
    EXPECT_EQ(held["action"], json::array({"CLEAR", "PURGE"}));
    EXPECT_EQ(held["isAllowed"], json::array({false, false}));
    EXPECT_EQ(offeredAt("gen8/0")["isAllowed"], json::array({true, false}));

    const e2e::Response system = refusedUnsent(GEN8_1, S + "gen8/1/operations/CONFIGURATION", clear);
    EXPECT_EQ(system.status, 400) << system.body;
    EXPECT_EQ(e2e::firstCode(system), 69637) << system.body;
    const e2e::Response purge =
        refusedUnsent(GEN8_0, S + "gen8/0/operations/CONFIGURATION", R"({"action": "PURGE"})");
    EXPECT_EQ(purge.status, 400) << purge.body;
    EXPECT_EQ(e2e::firstCode(purge), 69637) << purge.body;

    const std::string first = firstCommand(GEN8_0);
    ASSERT_FALSE(first.empty()) << "the premise: the descriptor reads the controller";
    ASSERT_EQ(sim("fail " + first + " status=0x0C count=1"), "ok") << first;
    const e2e::Response unread = refusedUnsent(GEN8_0, S + "gen8/0/operations/CONFIGURATION", clear);
    EXPECT_NE(unread.status / 100, 2) << unread.body;
    ASSERT_EQ(sim("clear"), "ok");

    const e2e::Response cleared = call("POST", S + "gen8/0/operations/CONFIGURATION", clear);
    EXPECT_EQ(cleared.status, 200) << cleared.body;
    ASSERT_EQ(sim("settle"), "ok");
    EXPECT_TRUE(model()[GEN8_0]["virtualDrives"].empty()) << model()[GEN8_0]["virtualDrives"].dump();
}

// A certificate slot that does not exist: its descriptor answers that,
// and the POST sends nothing.
TEST_F(DescriptorReadFailure, AnOperationOfAnElementThatIsNotThereSendsNothing)
{
    const e2e::Response d = call("GET", S + "gen7/0/slotgroups/0/slots/9/operations/MANAGE");
    EXPECT_GE(d.status, 400) << d.body;
    refusedUnsent(GEN7, S + "gen7/0/slotgroups/0/slots/9/operations/MANAGE", R"({"action": "INVALIDATE"})");
}

// Gen8/1's free drive 5 is offered the host move, listed as "JBOD", and
// takes it by its own name; where the firmware lets a drive take both
// host moves, each name makes its own.
TEST_F(DescriptorReadFailure, AGen8DriveTakesEachHostMoveByItsOwnName)
{
    const std::string change5 = S + "gen8/1/physicalDevices/5/operations/STATE-CHANGE";
    const json offered = json::parse(call("GET", change5).body)["value"];
    ASSERT_EQ(offered["parameters"]["allowedState"].dump(), R"(["UNCONFIGURED-BAD","JBOD"])") << offered.dump();
    const e2e::Response host = call("POST", change5, R"({"action": "START", "parameters": {"state": "HOST-GOOD"}})");
    EXPECT_EQ(host.status, 200) << host.body;
    ASSERT_EQ(sim("settle"), "ok");
    EXPECT_EQ(modelDrive(GEN8_1, 5)["state"], "jbod");
    EXPECT_EQ(modelDrive(GEN8_1, 5)["advancedHost"], false);

    ASSERT_EQ(sim("patch 6 pd 9 QX8_PD_ALLOWED_OPS makeHost=1 makeAdvHost=1"), "ok");
    ASSERT_EQ(sim("patch 6 ctrl QX8_CTRL_STATIC_INFO maxLimits.advHostDrives=16"), "ok");
    ASSERT_EQ(call("POST", S + "gen8/1/operations/refresh", "{}").status, 200);
    ASSERT_EQ(sim("event 6 14").rfind("ok", 0), 0u);
    ASSERT_EQ(sim("settle"), "ok");
    const std::string change9 = S + "gen8/1/physicalDevices/9/operations/STATE-CHANGE";
    const json both = json::parse(call("GET", change9).body)["value"]["parameters"]["allowedState"];
    std::size_t listed = 0;
    for (const json& state : both) listed += state == "JBOD" ? 1 : 0;
    ASSERT_EQ(listed, 2u) << "the premise: both host moves are offered, " << both.dump();
    const e2e::Response advanced =
        call("POST", change9, R"({"action": "START", "parameters": {"state": "ADV-HOST-GOOD"}})");
    EXPECT_EQ(advanced.status, 200) << advanced.body;
    ASSERT_EQ(sim("settle"), "ok");
    EXPECT_EQ(modelDrive(GEN8_1, 9)["state"], "jbod");
    EXPECT_EQ(modelDrive(GEN8_1, 9)["advancedHost"], true);
}

// A Gen8 descriptor is judged as the controller holds it now, as an older
// one is: where the firmware stops offering drive 5's light with no event
// to say so, the cached descriptor still offers it, and the POST that its
// fresh read refuses sends nothing.
TEST_F(DescriptorReadFailure, AGen8WriteIsJudgedByWhatTheControllerHoldsNow)
{
    const std::string locate = S + "gen8/1/physicalDevices/5/operations/LOCATE";
    const auto allowed = [&] { return json::parse(call("GET", locate).body)["value"]["properties"]["isAllowed"]; };
    ASSERT_EQ(allowed(), json::array({true, true}));
    ASSERT_EQ(sim("patch 6 pd 5 QX8_PD_ALLOWED_OPS locate=0"), "ok");
    ASSERT_EQ(allowed(), json::array({true, true})) << "the premise: the change is not seen yet";
    const e2e::Response r = refusedUnsent(GEN8_1, locate, R"({"action": "START"})");
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(e2e::firstCode(r), 69637) << r.body;
    EXPECT_EQ(modelDrive(GEN8_1, 5)["locate"], false);
}

}  // namespace
