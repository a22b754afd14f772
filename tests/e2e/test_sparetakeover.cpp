// A hot spare taking over a failed member through lighttpd, on the older
// controller of the default simulated host and on a Gen8 controller of
// spares of every kind: the controller starts the
// rebuild onto a fitting spare at once (a dedicated spare of the group
// before a global one, never one of another drive kind), the spare leaves
// the spare list for the group, the failed member leaves the group, and
// once the rebuild has run its course the group and its virtual drives are
// optimal again.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"

#include <unistd.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

typedef nlohmann::ordered_json Json;

// "state" of an answer's properties: a text, or a list of texts whose
// first is the state.
std::string stateOf(const Json& answer)
{
    const Json state = answer["value"]["properties"].value("state", Json());
    if (state.is_array()) return state.empty() || !state[0].is_string() ? "" : state[0].get<std::string>();
    return state.is_string() ? state.get<std::string>() : "";
}

template <typename Suite>
class TakeoverTest : public e2e::LoggedInTest<Suite> {
    typedef e2e::LoggedInTest<Suite> Base;

protected:
    void TearDown() override
    {
        if (Base::rig == nullptr) return;
        Base::sim("reset");
        // The command layer reads the controller again.
        Base::sim(Suite::REFRESH);
        Base::sim("settle");
    }

    static Json get(const std::string& path)
    {
        const e2e::Response r = Base::rig->request("GET", Base::rig->uriPrefix() + path, "", {*Base::admin});
        EXPECT_EQ(r.status, 200) << path << " " << r.body;
        return Json::parse(r.body, nullptr, false);
    }
    static std::string driveState(const std::string& controller, int drive)
    {
        return stateOf(get(controller + "/physicalDevices/" + std::to_string(drive)));
    }
    static std::string vdState(const std::string& controller, int target)
    {
        return stateOf(get(controller + "/virtualdrives/" + std::to_string(target)));
    }
    static std::set<std::string> displayIds(const Json& list)
    {
        std::set<std::string> out;
        for (const Json& v : list["values"]) out.insert(v["properties"].value("displayId", ""));
        return out;
    }
    // Waits until what `look` answers is `wanted`, each look after the
    // events raised so far have landed; the last answer.
    static std::string waitFor(const std::function<std::string()>& look, const std::string& wanted)
    {
        std::string seen;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        do {
            Base::sim("settle");
            seen = look();
            if (seen == wanted) break;
            usleep(50 * 1000);
        } while (std::chrono::steady_clock::now() < deadline);
        return seen;
    }

    struct Takeover {
        const char* model;  // the controller's index in the topology
        std::string controller;
        int failed, spare, group;
        std::vector<int> virtualDrives;
        std::set<std::string> sparesLeft;  // the spares still standing by
    };
    // Fails the member and follows the takeover to the rebuild's end.
    static void followTakeover(const Takeover& t)
    {
        const std::string group = t.controller + "/drivegroups/" + std::to_string(t.group);
        ASSERT_EQ(Base::sim(std::string("pd ") + t.model + " " + std::to_string(t.failed) + " fail"), "ok");
        Base::sim("settle");
        EXPECT_EQ(driveState(t.controller, t.spare), "REBUILD");
        for (int target : t.virtualDrives) EXPECT_EQ(vdState(t.controller, target), "DEGRADED") << target;
        EXPECT_EQ(displayIds(get(t.controller + "/spares")), t.sparesLeft);
        const std::set<std::string> members = displayIds(get(group + "/physicalDevices"));
        EXPECT_EQ(members.count(std::to_string(t.spare)), 1u);
        EXPECT_EQ(members.count(std::to_string(t.failed)), 0u);
        const Json rebuild = get(t.controller + "/physicalDevices/" + std::to_string(t.spare) + "/operations/REBUILD");
        EXPECT_EQ(rebuild["value"]["properties"].value("state", ""), "ONGOING") << rebuild.dump();

        // The rebuild runs its course on the controller's clock.
        ASSERT_EQ(Base::sim("tick 100").rfind("ok", 0), 0u);
        EXPECT_EQ(waitFor([&] { return driveState(t.controller, t.spare); }, "ONLINE"), "ONLINE");
        for (int target : t.virtualDrives)
            EXPECT_EQ(waitFor([&] { return vdState(t.controller, target); }, "OPTIMAL"), "OPTIMAL") << target;
        EXPECT_EQ(get(group)["value"]["properties"]["health"].value("state", ""), "OPTIMAL");
        EXPECT_EQ(displayIds(get(group + "/physicalDevices")).count(std::to_string(t.spare)), 1u);
        EXPECT_EQ(displayIds(get(t.controller + "/spares")), t.sparesLeft);
    }
};

// The default host: gen7/0 with global spare 12 and spare 22 dedicated to
// the mirror of drives 20 and 21 (virtual drive 3).
class SpareTakeover : public TakeoverTest<SpareTakeover> {
public:
    static constexpr const char* NAME = "sparetakeover";
    static constexpr const char* REFRESH = "event 0 308";
    static void prepare(e2e::RigOptions&, const std::string&) {}
};

const std::string OLDER = "/1.0/servers/0/controllers/gen7/0";

TEST_F(SpareTakeover, AGlobalSpareRebuildsAFailedMemberOfTheOlderController)
{
    // Drive 8 of the RAID 5 group of virtual drives 0 and 1: the global
    // spare takes its place, the dedicated spare of another group stays.
    followTakeover({"0", OLDER, 8, 12, 0, {0, 1}, {"22"}});
    EXPECT_EQ(driveState(OLDER, 8), "UNCONFIGURED-BAD");
}

TEST_F(SpareTakeover, TheGroupsDedicatedSpareComesBeforeAGlobalOne)
{
    // Drive 20 of the mirror of virtual drive 3, drive group 2 (the two
    // spans of virtual drive 2 are group 1).
    followTakeover({"0", OLDER, 20, 22, 2, {3}, {"12"}});
}

TEST_F(SpareTakeover, APulledMemberIsTakenOverAsAFailedOneIs)
{
    ASSERT_EQ(sim("pd 0 9 remove"), "ok");
    sim("settle");
    EXPECT_EQ(driveState(OLDER, 12), "REBUILD");
    EXPECT_EQ(displayIds(get(OLDER + "/drivegroups/0/physicalDevices")).count("9"), 0u);
}

// A Gen8 mirror of two SAS hard disks with four global spares, of which
// only the last fits: a solid-state drive, a hard disk too small, a SATA
// hard disk and a SAS hard disk as large as the members.
const char* const GEN8_SPARES = R"({"clock": "manual", "progressPerTick": 6554, "secondsPerTick": 1, "controllers": [
  {"kind": "GEN8", "product": "SIM-GEN8 Spares", "serial": "SIMSPR01", "sasAddress": "0x5000000000000e81",
   "gen8MaxLds": 8, "pci": {"bus": 12, "device": 0, "function": 0},
   "drives": [
     {"deviceId": 0, "media": "HDD", "interface": "SAS", "blocks": 2000000, "serial": "SIMSPR0", "state": "online"},
     {"deviceId": 1, "media": "HDD", "interface": "SAS", "blocks": 2000000, "serial": "SIMSPR1", "state": "online"},
     {"deviceId": 2, "media": "SSD", "interface": "SAS", "blocks": 4000000, "serial": "SIMSPR2"},
     {"deviceId": 3, "media": "HDD", "interface": "SAS", "blocks": 1000000, "serial": "SIMSPR3"},
     {"deviceId": 4, "media": "HDD", "interface": "SATA", "blocks": 2000000, "serial": "SIMSPR4"},
     {"deviceId": 5, "media": "HDD", "interface": "SAS", "blocks": 2000000, "serial": "SIMSPR5"}],
   "arrays": [{"ref": 0, "drives": [0, 1]}],
   "virtualDrives": [{"targetId": 0, "raid": 1, "arrays": [0], "name": "mirror"}],
   "spares": [{"deviceId": 2, "type": "global"}, {"deviceId": 3, "type": "global"},
              {"deviceId": 4, "type": "global"}, {"deviceId": 5, "type": "global"}]}
]})";

class Gen8SpareTakeover : public TakeoverTest<Gen8SpareTakeover> {
public:
    static constexpr const char* NAME = "gen8sparetakeover";
    static constexpr const char* REFRESH = "event 0 14";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        e2e::writeFile(folder + "/topology.json", GEN8_SPARES);
        options.env["ZALTRA_SIM_TOPOLOGY"] = folder + "/topology.json";
    }
};

TEST_F(Gen8SpareTakeover, OnlyTheSpareOfTheMembersKindAndSizeRebuilds)
{
    followTakeover({"0", "/1.0/servers/0/controllers/gen8/0", 0, 5, 0, {0}, {"2", "3", "4"}});
}

TEST_F(Gen8SpareTakeover, WithoutAFittingSpareTheGroupStaysDegraded)
{
    for (const char* spare : {"5"}) {
        const e2e::Response r =
            rig->request("POST", rig->uriPrefix() + "/1.0/servers/0/controllers/gen8/0/physicalDevices/" + spare +
                                     "/operations/SPARE",
                         R"({"action": "REMOVE", "parameters": {"spareType": "GLOBAL-HOT-SPARE"}})", {*admin});
        ASSERT_EQ(r.status, 200) << r.body;
    }
    ASSERT_EQ(sim("pd 0 0 fail"), "ok");
    sim("settle");
    EXPECT_EQ(vdState("/1.0/servers/0/controllers/gen8/0", 0), "DEGRADED");
    EXPECT_EQ(displayIds(get("/1.0/servers/0/controllers/gen8/0/spares")), (std::set<std::string>{"2", "3", "4"}));
    EXPECT_EQ(displayIds(get("/1.0/servers/0/controllers/gen8/0/drivegroups/0/physicalDevices")).count("0"), 1u);
}

}  // namespace
