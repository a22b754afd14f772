// The health of Gen8 elements through lighttpd: a change in the simulated
// controller (set through the control socket's patches) changes the
// element's state and reasons, whose texts and recommendations come from
// the shipped health texts file; bad requests are refused without
// a command to another element.

#include "Accounts.h"
#include "Answers.h"
#include "HealthTexts.h"
#include "Rig.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "libsysbase/Json.h"

namespace {

// The first Gen8 controller of the default topology: model index 5, Gen8
// controller 0, with an energy pack, enclosure 0, drives 0 to 5, virtual
// drives 0 and 1 on drive group 0.
const char* const SIM_CONTROLLER = "5";
const char* const HEALTH = "/1.0/servers/0/controllers/gen8/0/health";
const char* const PREFIX = "/orvane/storage/qx/api";

using e2e::described;
using e2e::recommended;
using e2e::text;

// The reason codes a list names, by their description texts.
struct Reason {
    std::string description;
    std::string uri;
    std::string type;
    std::string message;
    std::size_t operations;
};

std::vector<Reason> reasons(const json::Object& answer, const char* list)
{
    std::vector<Reason> out;
    auto details = answer.Find("details");
    if (details == answer.End() || details->element.type() != json::Type::Object) return out;
    const json::Object& d = details->element;
    auto found = d.Find(list);
    if (found == d.End() || found->element.type() != json::Type::Array) return out;
    for (const json::UnknownElement& e : static_cast<const json::Array&>(found->element)) {
        const json::Object& reason = e;
        const json::Array& affected = reason["affectedElements"];
        const json::Object& first = affected[0];
        const json::Object& recommendation = reason["recommendation"];
        out.push_back({text(reason, "description"), text(first, "uri"), text(first, "type"),
                       text(recommendation, "message"),
                       static_cast<const json::Array&>(recommendation["operations"]).Size()});
    }
    return out;
}

class Gen8Health : public e2e::LoggedInTest<Gen8Health> {
public:
    static constexpr const char* NAME = "gen8health";
    static void prepare(e2e::RigOptions& options, const std::string&)
    {
        options.extraPlugins.push_back(ZALTRA_E2E_STAND_INS);
    }

protected:
    void TearDown() override
    {
        if (rig == nullptr) return;
        sim("clear");
        sim(std::string("patch ") + SIM_CONTROLLER + " ctrl clear");
        for (int id = 0; id < 6; ++id)
            sim(std::string("patch ") + SIM_CONTROLLER + " pd " + std::to_string(id) + " clear");
        for (int id = 0; id < 2; ++id)
            sim(std::string("patch ") + SIM_CONTROLLER + " ld " + std::to_string(id) + " clear");
        sim(std::string("patch ") + SIM_CONTROLLER + " encl 2 clear");
        sim(std::string("ld ") + SIM_CONTROLLER + " 0 state=3");
        refresh();
        awaitState(R"({"type": "CONTROLLER", "details": true, "uri": "u"})", "OPTIMAL");
    }

    static e2e::Response post(const std::string& body, const std::string& path = HEALTH,
                              const std::string* session = nullptr)
    {
        return rig->request("POST", rig->uriPrefix() + path, body, {session ? *session : *admin});
    }
    static json::Object health(const std::string& body) { return e2e::bodyOf(post(body)); }

    // The command layer keeps the records it read: the controller's
    // re-initialisation and an energy-pack event have it read them again.
    static void refresh()
    {
        for (const char* code : {" 14", " 353"}) {
            const std::string answer = sim(std::string("event ") + SIM_CONTROLLER + code);
            EXPECT_EQ(answer.rfind("ok", 0), 0u) << answer;
        }
    }
    static void patch(const std::string& target, const std::string& fields)
    {
        ASSERT_EQ(sim(std::string("patch ") + SIM_CONTROLLER + " " + target + " " + fields), "ok") << fields;
        refresh();
    }
    // The first answer that meets `wanted` (the cache's update arrives with
    // the event, on a thread of its own), or the last one.
    template <typename Wanted>
    static json::Object awaitAnswer(const std::string& body, Wanted wanted)
    {
        json::Object answer;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        do {
            answer = health(body);
            if (wanted(answer)) return answer;
            usleep(50 * 1000);
        } while (std::chrono::steady_clock::now() < until);
        return answer;
    }
    static json::Object awaitState(const std::string& body, const std::string& state)
    {
        return awaitAnswer(body, [&](const json::Object& answer) { return text(answer, "state") == state; });
    }
    // The answer once its state is the one expected and `list` gives
    // exactly `descriptions`: where a test patched several records, each
    // arrives with its own event, and the state may show before the last
    // of them has reached the cache.
    static json::Object awaitReasons(const std::string& body, const std::string& state, const char* list,
                                     const std::vector<std::string>& descriptions)
    {
        return awaitAnswer(body, [&](const json::Object& answer) {
            std::vector<std::string> seen;
            for (const Reason& r : reasons(answer, list)) seen.push_back(r.description);
            return text(answer, "state") == state && seen == descriptions;
        });
    }
    // The answer once it is critical for exactly `count` reasons, the first
    // of them `first` where one is given: a change from one critical state
    // to another shows only in its reasons.
    static json::Object awaitCritical(const std::string& body, std::size_t count, const std::string& first = "")
    {
        return awaitAnswer(body, [&](const json::Object& answer) {
            const std::vector<Reason> critical = reasons(answer, "critical");
            return text(answer, "state") == "CRITICAL" && critical.size() == count &&
                   (first.empty() || critical[0].description == first);
        });
    }

    static std::string element(const std::string& tail)
    {
        return std::string(PREFIX) + "/1.0/servers/0/controllers/gen8/0" + tail;
    }
};

const std::string CONTROLLER = R"({"type": "CONTROLLER", "details": true, "uri": "/mine/controller"})";

TEST_F(Gen8Health, AHealthyControllerIsOptimalAndItsOwnConditionsAreJudgedWithoutAStatus)
{
    EXPECT_EQ(text(awaitState(CONTROLLER, "OPTIMAL"), "state"), "OPTIMAL");
    // A lower-case kind is the same kind; any logged-in user may ask.
    const e2e::Response viewer =
        post(R"({"type": "controller", "details": false, "uri": "u"})", HEALTH, Gen8Health::viewer);
    EXPECT_EQ(viewer.status, 200);
    EXPECT_EQ(text(e2e::bodyOf(viewer), "state"), "OPTIMAL");
    // The caller's adapter status other than 0 is critical at once.
    const json::Object listed = health(R"({"type": "CONTROLLER", "details": true, "status": 2, "uri": "/mine"})");
    EXPECT_EQ(text(listed, "state"), "CRITICAL");
    const std::vector<Reason> critical = reasons(listed, "critical");
    ASSERT_EQ(critical.size(), 1u);
    EXPECT_EQ(critical[0].description, described("28", {"0"}));
    EXPECT_EQ(critical[0].message, recommended("28"));
    EXPECT_EQ(critical[0].uri, "/mine");
    EXPECT_EQ(critical[0].type, "CONTROLLER");
    EXPECT_EQ(critical[0].operations, 0u);
    // The second Gen8 controller failed its security protocol test.
    const std::vector<Reason> spdm =
        reasons(health(R"({"type": "CONTROLLER", "details": true, "uri": "/other"})"), "critical");
    ASSERT_TRUE(spdm.empty()) << "controller 0";
    const json::Object second = e2e::bodyOf(post(CONTROLLER, "/1.0/servers/0/controllers/gen8/1/health"));
    EXPECT_EQ(text(second, "state"), "CRITICAL");
    const std::vector<Reason> secondCritical = reasons(second, "critical");
    ASSERT_FALSE(secondCritical.empty());
    EXPECT_EQ(secondCritical[0].description, described("33", {"1"}));
    // A kind the route does not judge answers nothing.
    const e2e::Response port = post(R"({"type": "PORT", "details": true, "uri": "u"})");
    EXPECT_EQ(port.status, 200);
    EXPECT_EQ(e2e::bodyOf(port).Size(), 0u);
}

TEST_F(Gen8Health, ControllerConditionsGiveTheirReasonsInTheirLists)
{
    patch("ctrl", "QX8_CTRL_DYNAMIC_INFO safeModeBoot=1 systemShutdownRequired=1 cachePinned=1");
    json::Object answer = awaitState(CONTROLLER, "CRITICAL");
    std::vector<Reason> critical = reasons(answer, "critical");
    std::vector<Reason> attention = reasons(answer, "needAttention");
    ASSERT_EQ(critical.size(), 2u) << answer.Size();
    EXPECT_EQ(critical[0].description, described("10", {"0"}));
    EXPECT_EQ(critical[1].description, described("14", {"0"}));
    ASSERT_EQ(attention.size(), 1u);
    EXPECT_EQ(attention[0].description, described("27", {"0"}));
    EXPECT_EQ(attention[0].uri, "/mine/controller");

    // Pinned cache needs attention only where the controller may boot with it.
    sim(std::string("patch ") + SIM_CONTROLLER + " ctrl clear");
    patch("ctrl", "QX8_CTRL_DYNAMIC_INFO cachePinned=1");
    patch("ctrl", "QX8_CTRL_PROPERTIES allowBootWithPinnedCache=1");
    answer = awaitReasons(CONTROLLER, "NEED-ATTENTION", "needAttention", {described("14", {"0"})});
    attention = reasons(answer, "needAttention");
    ASSERT_EQ(attention.size(), 1u);
    EXPECT_EQ(attention[0].description, described("14", {"0"}));
    EXPECT_TRUE(reasons(answer, "critical").empty());
    // Without details, the state alone.
    EXPECT_FALSE(health(R"({"type": "CONTROLLER", "details": false, "uri": "u"})").Has("details"));
}

TEST_F(Gen8Health, EnergyPackStatusBitsInItsMasksNameTheLowestSetBit)
{
    const std::string pack = R"({"type": "ENERGYPACK", "details": false, "uri": "/mine/energypack"})";
    EXPECT_EQ(text(awaitState(pack, "OPTIMAL"), "state"), "OPTIMAL");
    // Bit 3 is critical; bit 1 is set too and names the failure.
    patch("ctrl", "QX8_ENERGY_PACK_STATUS fwStatus=0xA criticalMask=0x8");
    json::Object answer = awaitState(pack, "CRITICAL");
    std::vector<Reason> critical = reasons(answer, "critical");
    ASSERT_EQ(critical.size(), 1u) << "details are written whatever the flag";
    EXPECT_EQ(critical[0].description, described("6", {"0", "Missing"}));
    EXPECT_EQ(critical[0].uri, "/mine/energypack");
    EXPECT_EQ(critical[0].type, "ENERGYPACK");
    EXPECT_EQ(critical[0].operations, 1u);
    // The controller carries the energy pack's reason too.
    critical = reasons(awaitState(CONTROLLER, "CRITICAL"), "critical");
    ASSERT_EQ(critical.size(), 1u);
    EXPECT_EQ(critical[0].description, described("6", {"0", "Missing"}));

    patch("ctrl", "QX8_ENERGY_PACK_STATUS fwStatus=0x100000 criticalMask=0 attentionMask=0x100000");
    answer = awaitState(pack, "NEED-ATTENTION");
    const std::vector<Reason> attention = reasons(answer, "needAttention");
    ASSERT_EQ(attention.size(), 1u);
    EXPECT_EQ(attention[0].description, described("7", {"0", "unknown error"}));
}

TEST_F(Gen8Health, AFaultyEnclosureNeedsAttentionAndAnUnknownOneIsUnknown)
{
    const std::string enclosure = R"({"type": "ENCLOSURE", "details": true, "deviceId": 0, "uri": "u"})";
    EXPECT_EQ(text(awaitState(enclosure, "OPTIMAL"), "state"), "OPTIMAL");
    patch("encl 2", "QX8_ENCL_ENTRY fault=1");
    json::Object answer = awaitState(enclosure, "NEED-ATTENTION");
    std::vector<Reason> attention = reasons(answer, "needAttention");
    ASSERT_EQ(attention.size(), 1u);
    EXPECT_EQ(attention[0].description, described("26", {"0", "0"}));
    EXPECT_EQ(attention[0].uri, element("/enclosures/0"));
    attention = reasons(awaitState(CONTROLLER, "NEED-ATTENTION"), "needAttention");
    ASSERT_EQ(attention.size(), 1u);
    EXPECT_EQ(attention[0].uri, element("/enclosures/0"));

    const json::Object unknown = health(R"({"type": "ENCLOSURE", "details": true, "deviceId": 9, "uri": "u"})");
    EXPECT_EQ(text(unknown, "state"), "UNKNOWN");
    EXPECT_TRUE(unknown.Has("status"));

    // An enclosure list that cannot be read tells nothing of the enclosure.
    ASSERT_EQ(sim(std::string("fail vorlex8 ") + SIM_CONTROLLER + " 0x05010000 status=3"), "ok");
    refresh();
    const json::Object failed = awaitState(enclosure, "UNKNOWN");
    EXPECT_EQ(text(failed, "state"), "UNKNOWN");
    EXPECT_TRUE(failed.Has("status"));
    sim("clear");
}

TEST_F(Gen8Health, APhysicalDriveIsJudgedByItsStateAndAllocationUnits)
{
    const std::string drive = R"({"type": "PHYSICAL-DEVICE", "details": false, "deviceId": "1", "uri": "u"})";
    EXPECT_EQ(text(awaitState(drive, "OPTIMAL"), "state"), "OPTIMAL");
    struct Case {
        const char* patches[3];
        const char* code;
    };
    const Case cases[] = {
        // A configured drive whose units all failed: offline member.
        {{"QX8_PD_DYNAMIC_INFO state=2", "QX8_PD_AU_INFO auState=7", nullptr}, "3"},
        // Units in different states.
        {{"QX8_PD_DYNAMIC_INFO state=0x20", "QX8_PD_AU_INFO_ARRAY count=2", "QX8_PD_AU_INFO auState=4"}, "25"},
        // Both lock bits replace any other reason.
        {{"QX8_PD_DYNAMIC_INFO state=2", "QX8_PD_AU_INFO auState=7", "QX8_PD_AU_INFO_ARRAY locked=1 lockBlocked=1"},
         "36"},
        // The firmware cannot use the drive.
        {{"QX8_PD_DYNAMIC_INFO pdSupported=0", nullptr, nullptr}, "31"},
    };
    for (const Case& c : cases) {
        for (const char* p : c.patches)
            if (p != nullptr) patch("pd 1", p);
        const json::Object answer =
            awaitReasons(drive, "NEED-ATTENTION", "needAttention", {described(c.code, {"0", "1"})});
        const std::vector<Reason> attention = reasons(answer, "needAttention");
        ASSERT_EQ(attention.size(), 1u) << c.code;
        EXPECT_EQ(attention[0].description, described(c.code, {"0", "1"})) << c.code;
        EXPECT_EQ(attention[0].uri, element("/physicalDevices/1")) << c.code;
        ASSERT_EQ(sim(std::string("patch ") + SIM_CONTROLLER + " pd 1 clear"), "ok");
        refresh();
        EXPECT_EQ(text(awaitState(drive, "OPTIMAL"), "state"), "OPTIMAL") << c.code;
    }

    // The controller judges the offline member critical.
    patch("pd 1", "QX8_PD_DYNAMIC_INFO state=2");
    patch("pd 1", "QX8_PD_AU_INFO auState=7");
    const std::vector<Reason> critical =
        reasons(awaitReasons(CONTROLLER, "CRITICAL", "critical", {described("3", {"0", "1"})}), "critical");
    ASSERT_EQ(critical.size(), 1u);
    EXPECT_EQ(critical[0].description, described("3", {"0", "1"}));
    EXPECT_EQ(critical[0].operations, 1u) << "REBUILD; REPLACE is not served";

    // A drive the firmware cannot use is named at once, also without details.
    patch("pd 2", "QX8_PD_DYNAMIC_INFO pdSupported=0");
    // The controller is critical already: the drive's reason shows once the
    // event of its patch has reached the cache.
    json::Object brief;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
        brief = awaitState(R"({"type": "CONTROLLER", "details": false, "uri": "u"})", "CRITICAL");
    } while (!brief.Has("details") && std::chrono::steady_clock::now() < until);
    ASSERT_TRUE(brief.Has("details"));
    const std::vector<Reason> named = reasons(brief, "needAttention");
    ASSERT_EQ(named.size(), 1u);
    EXPECT_EQ(named[0].description, described("31", {"0", "2"}));

    // A drive the controller does not have cannot be read: unknown.
    const json::Object missing =
        health(R"({"type": "PHYSICAL-DEVICE", "details": true, "deviceId": "40", "uri": "u"})");
    EXPECT_EQ(text(missing, "state"), "UNKNOWN");
    EXPECT_TRUE(missing.Has("status"));
}

TEST_F(Gen8Health, AnUnusableNVMeDriveNamesItsSlotAndRecoveryText)
{
    const std::string drive = R"({"type": "PHYSICAL-DEVICE", "details": true, "deviceId": "5", "uri": "u"})";
    patch("ctrl", "QX8_CTRL_STATIC_INFO supportNVMeRecover=1");
    patch("pd 5", "QX8_PD_DYNAMIC_INFO state=6 initFail=1 isPossible=1 errorCode=0x51 recoveryCode=2");
    // The state may show before the controller's patch has reached the cache.
    json::Object answer = awaitAnswer(drive, [](const json::Object& a) {
        const std::vector<Reason> named = reasons(a, "needAttention");
        return text(a, "state") == "NEED-ATTENTION" && named.size() == 1 &&
               named[0].description.find("Too many namespaces.") != std::string::npos;
    });
    std::vector<Reason> attention = reasons(answer, "needAttention");
    ASSERT_EQ(attention.size(), 1u);
    EXPECT_EQ(attention[0].type, "SLOT");
    EXPECT_EQ(attention[0].uri.rfind(element("/enclosures/0/slots/"), 0), 0u) << attention[0].uri;
    EXPECT_NE(attention[0].description.find("Too many namespaces."), std::string::npos) << attention[0].description;
    patch("pd 5", "QX8_PD_DYNAMIC_INFO isPossible=0");
    // The drive needs attention already: its new reason shows once the
    // event of the patch has reached the cache.
    std::string slot, expected;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
        attention = reasons(awaitState(drive, "NEED-ATTENTION"), "needAttention");
        if (attention.size() != 1) continue;
        slot = attention[0].uri.substr(attention[0].uri.rfind('/') + 1);
        expected = described("22", {"0", "0", slot, "Too many namespaces."});
    } while ((attention.size() != 1 || attention[0].description != expected) &&
             std::chrono::steady_clock::now() < until);
    ASSERT_EQ(attention.size(), 1u);
    EXPECT_EQ(attention[0].description, expected);
}

TEST_F(Gen8Health, AForeignDriveGivesTheControllerAForeignConfiguration)
{
    // A controller that may hold no virtual drives cannot import them.
    patch("ctrl", "QX8_CTRL_STATIC_INFO maxLDs=0");
    patch("pd 4", "QX8_PD_DYNAMIC_INFO foreign=1");
    std::vector<Reason> attention = reasons(
        awaitReasons(CONTROLLER, "NEED-ATTENTION", "needAttention", {described("30", {"0"})}), "needAttention");
    ASSERT_EQ(attention.size(), 1u);
    EXPECT_EQ(attention[0].description, described("30", {"0"}));
    EXPECT_EQ(attention[0].uri, "/mine/controller");
    patch("ctrl", "QX8_CTRL_STATIC_INFO maxLDs=64");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
        attention = reasons(health(CONTROLLER), "needAttention");
        if (attention.size() == 1 && attention[0].description == described("9", {"0"})) break;
        usleep(50 * 1000);
    } while (std::chrono::steady_clock::now() < until);
    ASSERT_EQ(attention.size(), 1u);
    EXPECT_EQ(attention[0].description, described("9", {"0"}));
}

TEST_F(Gen8Health, VirtualDrivesAndTheirDriveGroupFollowTheVirtualDriveStates)
{
    const std::string group = R"({"type": "DRIVE-GROUP", "details": true, "displayId": 0, "uri": "u"})";
    // The member drives are asked of the checked id's route, never of the
    // body's "uri" (virtual drive 1's).
    const std::string vd1Uri = element("/virtualDrives/1");
    const std::string vd0 =
        R"({"type": "VIRTUAL-DRIVE", "details": true, "deviceId": "0", "isForeign": false, "uri": ")" + vd1Uri + "\"}";
    EXPECT_EQ(text(awaitState(group, "OPTIMAL"), "state"), "OPTIMAL");
    EXPECT_EQ(text(awaitState(vd0, "OPTIMAL"), "state"), "OPTIMAL");

    // The virtual drive degrades in the simulated model, a member drive offline.
    patch("pd 1", "QX8_PD_DYNAMIC_INFO state=2");
    patch("pd 1", "QX8_PD_AU_INFO auState=7");
    ASSERT_EQ(sim(std::string("ld ") + SIM_CONTROLLER + " 0 state=2"), "ok");
    refresh();
    json::Object answer = awaitCritical(vd0, 2, described("3", {"0", "0"}));
    std::vector<Reason> critical = reasons(answer, "critical");
    // The member drive that is not optimal, then the drive's own reason.
    ASSERT_EQ(critical.size(), 2u);
    EXPECT_EQ(critical[0].description, described("3", {"0", "0"}));
    EXPECT_EQ(critical[0].uri, element("/physicalDevices/1"));
    EXPECT_EQ(critical[1].description, described("0", {"0", "0"}));
    EXPECT_EQ(critical[1].uri, vd1Uri) << "echoed";
    critical = reasons(awaitState(group, "CRITICAL"), "critical");
    ASSERT_EQ(critical.size(), 1u);
    EXPECT_EQ(critical[0].description, described("0", {"0", "0"}));
    EXPECT_EQ(critical[0].uri, element("/virtualDrives/0"));
    // The controller names the virtual drive beside its offline member.
    critical = reasons(awaitState(CONTROLLER, "CRITICAL"), "critical");
    ASSERT_EQ(critical.size(), 2u);
    EXPECT_EQ(critical[0].uri, element("/physicalDevices/1"));
    EXPECT_EQ(critical[1].uri, element("/virtualDrives/0"));
    // A group no span names has nothing to judge.
    EXPECT_EQ(text(health(R"({"type": "DRIVE-GROUP", "details": true, "displayId": 5, "uri": "u"})"), "state"),
              "OPTIMAL");

    // Optimal again, but blocked.
    ASSERT_EQ(sim(std::string("patch ") + SIM_CONTROLLER + " pd 1 clear"), "ok");
    ASSERT_EQ(sim(std::string("ld ") + SIM_CONTROLLER + " 0 state=3"), "ok");
    patch("ld 0", "QX8_LD_PARAMETERS accessPolicy=2");
    // The drive's recovery and its blocking arrive as events of their own.
    const std::string blocked = described("17", {"0", "0"});
    critical = reasons(awaitCritical(vd0, 1, blocked), "critical");
    ASSERT_EQ(critical.size(), 1u);
    EXPECT_EQ(critical[0].description, blocked);

    // A degraded drive whose drive list fails (its configuration read
    // does): critical without details, unknown when the details need the list.
    patch("ld 1", "QX8_LD_PARAMETERS state=1");
    ASSERT_EQ(sim(std::string("fail vorlex8 ") + SIM_CONTROLLER + " 0x04010000 status=12 count=1000"), "ok");
    refresh();
    EXPECT_EQ(
        text(awaitState(
                 R"({"type": "VIRTUAL-DRIVE", "details": false, "deviceId": "1", "isForeign": false, "uri": "u"})",
                 "CRITICAL"),
             "state"),
        "CRITICAL");
    EXPECT_EQ(
        text(awaitState(
                 R"({"type": "VIRTUAL-DRIVE", "details": true, "deviceId": "1", "isForeign": false, "uri": "u"})",
                 "UNKNOWN"),
             "state"),
        "UNKNOWN");
    ASSERT_EQ(sim("clear"), "ok");
    refresh();

    // A foreign virtual drive is not read: offline.
    critical =
        reasons(health(
                    R"({"type": "VIRTUAL-DRIVE", "details": true, "deviceId": "0", "isForeign": true, "uri": "/f"})"),
                "critical");
    ASSERT_FALSE(critical.empty());
    EXPECT_EQ(critical.back().description, described("1", {"0", "0"}));
}

TEST_F(Gen8Health, BadIdsAndBodiesAreRefusedWithoutACommand)
{
    struct Case {
        const char* path;
        const char* body;
        long status;
        long long code;
    };
    const std::string base = "/1.0/servers/0/controllers/gen8/";
    const Case cases[] = {
        {"7a/health", R"({"type": "CONTROLLER", "details": true, "uri": "u"})", 404, 5002},
        {"4294967296/health", R"({"type": "CONTROLLER", "details": true, "uri": "u"})", 404, 5002},
        {"0/health", R"({"type": "PHYSICAL-DEVICE", "details": true, "deviceId": "65537", "uri": "u"})", 400, 69633},
        {"0/health", R"({"type": "PHYSICAL-DEVICE", "details": true, "deviceId": "1x", "uri": "u"})", 400, 69633},
        {"0/health", R"({"type": "PHYSICAL-DEVICE", "details": true, "deviceId": 1, "uri": "u"})", 400, 69633},
        {"0/health", R"({"type": "VIRTUAL-DRIVE", "details": true, "deviceId": "-1", "isForeign": false, "uri": "u"})",
         400, 69633},
        {"0/health", R"({"type": "VIRTUAL-DRIVE", "details": true, "deviceId": "1", "uri": "u"})", 400, 69633},
        {"0/health", R"({"type": "ENCLOSURE", "details": true, "deviceId": 65536, "uri": "u"})", 400, 69633},
        {"0/health", R"({"type": "DRIVE-GROUP", "details": true, "displayId": 1.5, "uri": "u"})", 400, 69633},
        {"0/health", R"({"type": "CONTROLLER", "uri": "u"})", 400, 69633},
        {"0/health", R"({"type": "CONTROLLER", "details": "yes", "uri": "u"})", 400, 69633},
        {"0/health", R"({"type": "CONTROLLER", "details": true, "status": "2", "uri": "u"})", 400, 69633},
        {"0/health", R"({"details": true, "uri": "u"})", 400, 69633},
    };
    for (const Case& c : cases) {
        const e2e::Response r = post(c.body, base + c.path);
        EXPECT_EQ(r.status, c.status) << c.path << " " << c.body;
        const json::Object body = e2e::bodyOf(r);
        EXPECT_FALSE(body.Has("state")) << c.body;
        ASSERT_TRUE(body.Has("status")) << c.body;
        const json::Array& status = body["status"];
        const json::Object& first = status[0];
        EXPECT_EQ(static_cast<const json::Number&>(first["code"]).Value(), c.code) << c.body;
    }
    // "007" reads as controller 7, which the simulated host does not have:
    // it is not found. 65536 is no controller either; cut to 16 bits it
    // would be judged as controller 0.
    for (const char* missing : {"007", "65536"}) {
        const e2e::Response r = post(CONTROLLER, base + missing + "/health");
        EXPECT_EQ(r.status, 404) << missing << " " << r.body;
        EXPECT_EQ(e2e::firstCode(r), 69634) << missing;
    }
    EXPECT_EQ(rig->request("POST", rig->uriPrefix() + HEALTH, CONTROLLER).status, 401);
}

// The operations the recommendations ask for, whose descriptor routes are
// not served yet: a reason leaves them out, and lists no null in their
// place. A route that comes to serve one takes it off this list.
TEST_F(Gen8Health, RecommendedOperationsNotServedYetAreLeftOut)
{
    const char* const MISSING[] = {
        "/physicalDevices/1/operations/REPLACE?health=1",
        "/physicalDevices/1/operations/STATE?health=1",
    };
    for (const char* path : MISSING) {
        const e2e::Response r =
            rig->request("GET", rig->uriPrefix() + "/1.0/servers/0/controllers/gen8/0" + path, "", {*admin});
        const json::Object body = e2e::bodyOf(r);
        EXPECT_FALSE(r.status == 200 && body.Has("value")) << path << " is served now: take it off the list";
    }
    patch("pd 1", "QX8_PD_DYNAMIC_INFO state=2");
    patch("pd 1", "QX8_PD_AU_INFO auState=7");
    const json::Object answer = awaitReasons(CONTROLLER, "CRITICAL", "critical", {described("3", {"0", "1"})});
    const json::Array& critical = static_cast<const json::Object&>(answer["details"])["critical"];
    ASSERT_EQ(critical.Size(), 1u);
    const json::Object& reason = critical[0];
    const json::Array& operations = static_cast<const json::Object&>(reason["recommendation"])["operations"];
    // The rebuild is served: its descriptor is the only one.
    ASSERT_EQ(operations.Size(), 1u);
    ASSERT_EQ(operations[0].type(), json::Type::Object);
    const json::Object& rebuild = static_cast<const json::Object&>(operations[0])["properties"];
    EXPECT_EQ(static_cast<const json::String&>(rebuild["type"]).Value(), "REBUILD");
}

// A server of its own, whose health texts file has not been read yet.
class Gen8HealthFirstReading : public e2e::LoggedInTest<Gen8HealthFirstReading> {
public:
    static constexpr const char* NAME = "gen8healthfirst";
    // The health texts are read by the first health request: the start-up
    // warm-up's controller list would be it.
    static void prepare(e2e::RigOptions& options, const std::string&) { options.leaveOut.push_back("libprewarm.so"); }
};

TEST_F(Gen8HealthFirstReading, ConcurrentFirstRequestsReadTheFileOnce)
{
    // The file becomes a pipe that carries its text once: a second reading
    // would block, or find the changed text written after it.
    const std::string path = rig->home() + "/data/conf/languages/en-US/healthspec.json";
    const std::string original = e2e::readFile(path);
    ASSERT_FALSE(original.empty());
    ASSERT_EQ(unlink(path.c_str()), 0);
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    const std::string body = R"({"type": "CONTROLLER", "details": true, "status": 2, "uri": "/c"})";
    std::vector<std::string> descriptions(6);
    std::vector<std::thread> clients;
    for (std::size_t i = 0; i < descriptions.size(); ++i)
        clients.emplace_back([&, i] {
            const json::Object answer = e2e::bodyOf(rig->request("POST", rig->uriPrefix() + HEALTH, body, {*admin}));
            const std::vector<Reason> critical = reasons(answer, "critical");
            descriptions[i] = critical.size() == 1 ? critical[0].description : "no reason";
        });
    {
        std::ofstream pipe(path);
        pipe << original;
    }
    unlink(path.c_str());
    std::string changed = original;
    const std::string was = "is not in an optimal state";
    ASSERT_NE(changed.find(was), std::string::npos);
    changed.replace(changed.find(was), was.size(), "was read twice");
    e2e::writeFile(path, changed);
    for (std::thread& t : clients) t.join();
    const std::string expected = "Controller 0 is not in an optimal state.";
    for (const std::string& d : descriptions) EXPECT_EQ(d, expected);
    const std::vector<Reason> later =
        reasons(e2e::bodyOf(rig->request("POST", rig->uriPrefix() + HEALTH, body, {*admin})), "critical");
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].description, expected);
}

}  // namespace
