// Hot spares at the controller's limits, through lighttpd: on either
// generation, a drive's SPARE CREATE of a kind the controller holds as many
// of as its configuration service's "maxLimit" lists, the older API's
// global spare and a creation that dedicates a spare are refused naming
// the limit, with nothing sent and nothing built; the SPARE descriptor
// offers CREATE only while some kind has room, and lists only the kinds
// that have.

#include "Accounts.h"
#include "Answers.h"
#include "Operations.h"
#include "Rig.h"
#include "WriteRouteRows.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "libsysbase/Json.h"

namespace {

using Json = nlohmann::json;
using e2e::listText;

const std::string S = "/1.0/servers/0/controllers/";
const unsigned OLDER = 0, GEN8 = unsigned(e2e::FIRST_GEN8_PLACE);
// gen7/0 holds global spare 12 and drive 22, the dedicated spare of array
// 3 (drive group 2); drive 23 is free and may serve that group. gen8/0
// holds global spare 4; drives 5 and 6 (the suite's own, beside the
// shipped ones) are free hard disks like the members of its drive group 0.
const int OLDER_FREE = 23, GEN8_FREE = 6;

std::string limitPassed(const std::string& limit, const std::string& why)
{
    return "Schema validation error Additional Info: The request would pass the controller's limit \"" + limit +
           "\": " + why + ".";
}

std::string heldOf(unsigned held, const char* kind)
{
    return "the controller holds " + std::to_string(held) + " " + kind + " hot spares of " + std::to_string(held) +
           " and the request adds 1";
}

const char* const GLOBAL_CREATE = R"({"action": "CREATE", "parameters": {"spareType": "GLOBAL-HOT-SPARE"}})";

class SpareLimits : public e2e::LoggedInTest<SpareLimits> {
public:
    static constexpr const char* NAME = "sparelimits";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        Json topology = Json::parse(e2e::readFile(ZALTRA_SOURCE_DIR "/ctlsim/topology.json"));
        Json& drives = topology["controllers"][GEN8]["drives"];
        drives[5]["media"] = "HDD";
        Json added = drives[5];
        added["deviceId"] = GEN8_FREE;
        added["slot"] = 6;
        added["serial"] = "SIMG81PD06";
        drives.push_back(added);
        e2e::writeFile(folder + "/topology.json", topology.dump());
        options.env["ZALTRA_SIM_TOPOLOGY"] = folder + "/topology.json";
        options.env["ZALTRA_SIM_TRACE"] = folder + "/trace.txt";
    }

protected:
    void TearDown() override
    {
        if (rig == nullptr) return;
        for (const unsigned place : {OLDER, GEN8}) sim("patch " + std::to_string(place) + " ctrl clear");
        startOver();
    }
    static e2e::Response call(const std::string& verb, const std::string& path, const std::string& body)
    {
        return rig->request(verb, rig->uriPrefix() + path, body, {*admin});
    }
    static void startOver()
    {
        ASSERT_EQ(sim("reset"), "ok");
        ASSERT_EQ(sim("settle"), "ok");
        refresh();
    }
    // The command layer reads the patched records again.
    static void refresh()
    {
        for (const char* c : {"gen7/0", "gen8/0"})
            ASSERT_EQ(call("POST", S + c + "/operations/refresh", "{}").status, 200) << c;
    }
    static std::string uri(const std::string& path) { return rig->uriPrefix() + S + path; }
    static std::string dedicatedCreate(const std::string& group)
    {
        return R"({"action": "CREATE", "parameters": {"spareType": "DEDICATED-HOT-SPARE", "driveGroups": [")" +
               uri(group) + R"("]}})";
    }
    // "isAllowed" of the drive's SPARE descriptor and the spare types it
    // lists: "0,0 <none>".
    static std::string offer(const std::string& controller, int drive)
    {
        const e2e::Response r = call("GET", S + controller + "/physicalDevices/" + std::to_string(drive) + "/operations/SPARE", "");
        EXPECT_EQ(r.status, 200) << r.body;
        json::Object value = e2e::bodyOf(r)["value"];
        return listText(value["properties"], "isAllowed") + " " + listText(value["parameters"], "allowedSpareType");
    }

    struct Refused {
        const char* name;
        const char* verb;
        std::string path, body, limit, why;
    };
    // Each request is refused naming its limit, the model unchanged and
    // nothing written to the firmware.
    static void expectRefused(const std::vector<Refused>& cases)
    {
        for (const Refused& k : cases) {
            const Json before = model();
            ASSERT_EQ(sim("trace clear"), "ok");
            const e2e::Response r = call(k.verb, k.path, k.body);
            EXPECT_EQ(r.status, 400) << k.name << ": " << r.body;
            EXPECT_EQ(e2e::firstCode(r), 69633) << k.name << ": " << r.body;
            EXPECT_EQ(e2e::firstDescription(r), limitPassed(k.limit, k.why)) << k.name;
            ASSERT_EQ(sim("settle"), "ok");
            EXPECT_EQ(changedSince(before), std::vector<std::string>{}) << k.name;
            for (const std::string& line : e2e::writesIn(e2e::readFile(*folder + "/trace.txt")))
                ADD_FAILURE() << k.name << " sent: " << line;
        }
    }
};

TEST_F(SpareLimits, AnOlderControllerAtItsSpareLimitsMakesNoSpareAndOffersNone)
{
    // gen7/0 holds one spare of each kind: with limits of one, both are full.
    ASSERT_EQ(sim("patch 0 ctrl _QX_CTRL_INFO maxGlobalHSP=1 maxDedHSPs=1"), "ok");
    refresh();
    EXPECT_EQ(offer("gen7/0", OLDER_FREE), "0,0 <none>");

    const std::string spare = S + "gen7/0/physicalDevices/" + std::to_string(OLDER_FREE) + "/operations/SPARE";
    const std::string newGroup =
        R"({"parameters": [{"driveGroup": {"raidLevel": "1", "physicalDevices": [")" + uri("gen7/0/physicalDevices/13") +
        R"(", ")" + uri("gen7/0/physicalDevices/23") +
        R"("], "spanDrives": [2]}, "virtualDrives": [{"name": "spared", "size": {"storage": {"value": 10, "unit": "GB"}}}],)"
        R"( "spares": [{"physicalDevice": ")" + uri("gen7/0/physicalDevices/33") +
        R"(", "spareType": "DEDICATED-HOT-SPARE"}]}]})";
    expectRefused({
        {"a global SPARE CREATE", "POST", spare, GLOBAL_CREATE, "maxLimit.globalHotSpare", heldOf(1, "global")},
        {"a dedicated SPARE CREATE", "POST", spare, dedicatedCreate("gen7/0/drivegroups/2"),
         "maxLimit.dedicatedHotSpare", heldOf(1, "dedicated")},
        {"the older API's global spare", "PUT", "/1.0/controller/gen7/0/physicaldevice/" + std::to_string(OLDER_FREE),
         R"({"hotSpare": true})", "maxLimit.globalHotSpare", heldOf(1, "global")},
        {"a new group with a dedicated spare", "POST", S + "gen7/0/virtualdrives", newGroup,
         "maxLimit.dedicatedHotSpare", heldOf(1, "dedicated")},
    });

    // Room for one dedicated spare more: CREATE is offered, of that kind
    // alone, and builds it; the global kind is still refused by name.
    ASSERT_EQ(sim("patch 0 ctrl _QX_CTRL_INFO maxDedHSPs=2"), "ok");
    refresh();
    EXPECT_EQ(offer("gen7/0", OLDER_FREE), "1,0 DEDICATED-HOT-SPARE");
    expectRefused({{"a global SPARE CREATE beside room for a dedicated one", "POST", spare, GLOBAL_CREATE,
                    "maxLimit.globalHotSpare", heldOf(1, "global")}});
    const e2e::Response made = call("POST", spare, dedicatedCreate("gen7/0/drivegroups/2"));
    EXPECT_EQ(made.status, 200) << made.body;
    ASSERT_EQ(sim("settle"), "ok");
    EXPECT_EQ(model()[OLDER]["spares"].size(), 3u);
}

TEST_F(SpareLimits, AGen8ControllerAtItsSpareLimitsMakesNoSpareAndOffersNone)
{
    // A dedicated spare beside the global one, then limits of one each.
    const std::string spare5 = S + "gen8/0/physicalDevices/5/operations/SPARE";
    const e2e::Response dedicated = call("POST", spare5, dedicatedCreate("gen8/0/driveGroups/0"));
    ASSERT_EQ(dedicated.status, 200) << dedicated.body;
    ASSERT_EQ(sim("settle"), "ok");
    ASSERT_EQ(sim("patch 5 ctrl QX8_CTRL_STATIC_INFO maxLimits.globalHotSpares=1 maxLimits.dedicatedHotSpares=1"),
              "ok");
    refresh();
    EXPECT_EQ(offer("gen8/0", GEN8_FREE), "0,0 <none>");

    const std::string spare = S + "gen8/0/physicalDevices/" + std::to_string(GEN8_FREE) + "/operations/SPARE";
    expectRefused({
        {"a global SPARE CREATE", "POST", spare, GLOBAL_CREATE, "maxLimit.globalHotSpare", heldOf(1, "global")},
        {"a dedicated SPARE CREATE", "POST", spare, dedicatedCreate("gen8/0/driveGroups/0"),
         "maxLimit.dedicatedHotSpare", heldOf(1, "dedicated")},
    });

    // Room for one global spare more: that kind alone is offered.
    ASSERT_EQ(sim("patch 5 ctrl QX8_CTRL_STATIC_INFO maxLimits.globalHotSpares=2"), "ok");
    refresh();
    EXPECT_EQ(offer("gen8/0", GEN8_FREE), "1,0 GLOBAL-HOT-SPARE");
}

}  // namespace
