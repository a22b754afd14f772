// The configuration service of a Gen8 RAID controller through lighttpd:
// what the simulated controller's limits, configuration and drives leave
// for a new virtual drive, how a change in the simulator shows in the
// next answer, and the answers of failed reads and refused ids.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../common/JsonPath.h"
#include "libsysbase/Json.h"

using namespace jsonpath;

namespace {

using e2e::firstCode;
using e2e::memberNames;

const std::string SERVICE = "/1.0/servers/0/qx/controller/gen8/0/configurationservice";
const std::string FRONT_DOOR = "/1.0/servers/0/controllers/gen8/0/configurationservice";
// Model index of the first Gen8 controller of the default topology: two
// RAID 5 logical drives (target ids 0 and 1) on one array of four drives,
// one global spare and one unconfigured drive.
const char* const FIRST = "5";

std::vector<double> numbers(const json::Array& a)
{
    std::vector<double> out;
    for (const json::UnknownElement& e : a) out.push_back(static_cast<const json::Number&>(e).Value());
    return out;
}

// The raidIds of the RAID levels, in the answer's order.
std::vector<double> raidIds(const json::Object& body)
{
    std::vector<double> ids;
    for (const json::UnknownElement& e : static_cast<const json::Array&>(at(body, "value.properties.raidLevels")))
        ids.push_back(num(e, "raidId"));
    return ids;
}

std::vector<double> settingIds(const json::Object& body)
{
    std::vector<double> ids;
    for (const json::UnknownElement& e : static_cast<const json::Array&>(at(body, "value.properties.settings")))
        ids.push_back(num(e, "settingId"));
    return ids;
}

// Every allowed configuration names a group and a settings object of the
// answer, and every simple one a group; no two groups share an id.
void expectEveryOfferHeld(const json::Object& body)
{
    const json::Object& p = object(body, "value.properties");
    std::set<double> groups, settings;
    for (const json::UnknownElement& g : static_cast<const json::Array&>(p["diskGroups"]))
        EXPECT_TRUE(groups.insert(num(g, "groupId")).second) << "a second group " << num(g, "groupId");
    for (const double id : settingIds(body)) settings.insert(id);
    if (p.Has("allowedConfiguration")) {
        for (const json::UnknownElement& e : static_cast<const json::Array&>(p["allowedConfiguration"])) {
            EXPECT_EQ(groups.count(num(e, "groupId")), 1u) << compact(e);
            EXPECT_EQ(settings.count(num(e, "settingId")), 1u) << compact(e);
        }
    }
    if (p.Has("allowedSimpleConfiguration")) {
        for (const json::UnknownElement& e : static_cast<const json::Array&>(p["allowedSimpleConfiguration"]))
            EXPECT_EQ(groups.count(num(e, "groupId")), 1u) << compact(e);
    }
}

// A suite of the service on one simulated controller (Suite::MODEL, its
// index in the topology, which is also its controller id's model).
template <typename Suite>
class ServiceSuite : public e2e::LoggedInTest<Suite> {
protected:
    typedef e2e::LoggedInTest<Suite> Base;
    void TearDown() override
    {
        if (Base::rig == nullptr) return;
        Base::sim("clear");
        Base::sim(std::string("patch ") + Suite::MODEL + " ctrl clear");
        for (int id = 0; id < Suite::DRIVES; ++id)
            Base::sim(std::string("patch ") + Suite::MODEL + " pd " + std::to_string(id) + " clear");
        refresh();
    }
    static e2e::Response get(const std::string& path)
    {
        return Base::rig->request("GET", Base::rig->uriPrefix() + path, "", {*Base::viewer});
    }
    // The controller's configuration-change and factory-defaults events,
    // which make the command layer read its records (the auto-assign
    // policy's among them) again.
    static void refresh()
    {
        for (const char* code : {" 14", " 263"})
            ASSERT_EQ(Base::sim(std::string("event ") + Suite::MODEL + code).rfind("ok", 0), 0u) << code;
        // The cache has dropped what the events name before the next
        // request reads: otherwise a read of the answer's own could still
        // come from the cache while a later in-process one reads afresh.
        ASSERT_EQ(Base::sim("settle").rfind("ok", 0), 0u);
    }
    static void patch(const std::string& target, const std::string& fields)
    {
        ASSERT_EQ(Base::sim(std::string("patch ") + Suite::MODEL + " " + target + " " + fields), "ok") << fields;
        refresh();
    }
    // Asks again until the answer holds, for up to 30 seconds: the event
    // reaches the command layer's cache on a thread of its own.
    template <typename Holds>
    static json::Object eventually(Holds holds)
    {
        json::Object body;
        e2e::eventually([&] {
            body = e2e::bodyOf(get(Suite::service()));
            return holds(body);
        });
        return body;
    }
};

class Gen8ConfigurationService : public ServiceSuite<Gen8ConfigurationService> {
public:
    static constexpr const char* NAME = "gen8configurationservice";
    static constexpr const char* MODEL = "5";
    static constexpr int DRIVES = 0;
    static std::string service() { return SERVICE; }
    static void prepare(e2e::RigOptions&, const std::string&) {}
};

TEST_F(Gen8ConfigurationService, AnswersLimitsFreeTargetIdsAndCountsThroughBothDoors)
{
    const e2e::Response own = get(SERVICE);
    ASSERT_EQ(own.status, 200) << own.body;
    const e2e::Response forwarded = get(FRONT_DOOR);
    EXPECT_EQ(forwarded.status, 200);
    EXPECT_EQ(forwarded.body, own.body);

    const json::Object body = e2e::bodyOf(own);
    EXPECT_EQ(firstCode(body), 0);
    EXPECT_EQ(str(body, "status.0.description"), "success");
    const std::string controller = rig->uriPrefix() + "/1.0/servers/0/controllers/gen8/0";
    EXPECT_EQ(str(body, "value.self.uri"), controller + "/configurationService");
    EXPECT_EQ(str(body, "value.self.type"), "CONFIGURATION-SERVICE");
    EXPECT_EQ(str(body, "value.uris.controller"), controller);

    const json::Object& p = object(body, "value.properties");
    EXPECT_EQ(memberNames(p),
              (std::vector<std::string>{"isConfigurationAllowed", "availableTargetIds", "disableCoolOffPeriod",
                                        "ignoreAutoAssignPolicy", "maxLimit", "configured", "configurable",
                                        "raidLevels", "diskGroups", "settings", "allowedConfiguration",
                                        "allowedSimpleConfiguration"}));
    EXPECT_TRUE(static_cast<const json::Boolean&>(p["isConfigurationAllowed"]).Value());
    // Target ids 0 to 240 less the two the logical drives hold.
    const std::vector<double> free = numbers(p["availableTargetIds"]);
    ASSERT_EQ(free.size(), 239u);
    EXPECT_EQ(free.front(), 2);
    EXPECT_EQ(free.back(), 240);
    EXPECT_EQ(num(p, "maxLimit.array"), 128);
    // The four members and the global spare.
    EXPECT_EQ(compact(p["configured"]),
              R"({"globalHotSpare" : 1,"dedicatedHotSpare" : 0,"array" : 1,"virtualDrive" : 2,"physicalDevices" : 5})");
    // Room for 64 logical drives, two of them held.
    EXPECT_EQ(compact(p["configurable"]), R"({"globalHotSpare" : 15,"dedicatedHotSpare" : 16,"array" : 127,)"
                                          R"("virtualDrive" : 62,"tidewellSize" : {},"physicalDevices" : 1})");
    // The simulated controller offers RAID 0, 1, 5, 6, 10, 50 and 60 (the
    // RAID 10 its information reads as supported, which a creation
    // builds); with one free drive no spanned level has a distribution.
    EXPECT_EQ(raidIds(body), (std::vector<double>{10, 0, 2, 3, 4, 7, 8, 9}));
    EXPECT_EQ(compact(at(body, "value.properties.raidLevels.2")),
              R"({"raidId" : 2,"raidLevel" : "1","displayRaidLevel" : "1","type" : "NORMAL","minDisks" : 2,)"
              R"("maxDisks" : 2,"isConfigurable" : true,"isCarveable" : true,"isSpanned" : false,)"
              R"("isPhysicalDeviceCountEvenOnly" : true})");

    // The free solid-state drive takes a single-drive R0 or an R0, with the
    // solid-state settings; its group of one holds one R0 of one drive.
    EXPECT_EQ(settingIds(body), (std::vector<double>{1, 106, 500, 600, 504}));
    EXPECT_EQ(compact(p["allowedConfiguration"]), R"([{"raidId" : 0,"groupId" : 7,"settingId" : 600},)"
                                                  R"({"raidId" : 10,"groupId" : 7,"settingId" : 600}])");
    ASSERT_EQ(size(p, "allowedSimpleConfiguration"), 1u);
    const json::Object& simple = at(p, "allowedSimpleConfiguration.0");
    EXPECT_EQ(num(simple, "raidId"), 0);
    EXPECT_EQ(num(simple, "groupId"), 10);
    EXPECT_EQ(compact(at(simple, "options.0.physicalDevicePerDriveGroup")), "[1]");
    EXPECT_EQ(str(simple, "options.0.possibleSize.0.unit"), "TiB");
    expectEveryOfferHeld(body);
}

TEST_F(Gen8ConfigurationService, AChangeInTheControllerShowsInTheNextAnswer)
{
    const struct {
        const char* patch;
        const char* member;
        std::string expected;
    } cases[] = {
        {" ctrl QX8_CTRL_STATIC_INFO maxLimits.physicalDevices=3", "availableTargetIds", "[2,3]"},
        // A highest target id of 0xFFFF leaves no room to count in.
        {" ctrl QX8_CTRL_STATIC_INFO maxLimits.physicalDevices=0xFFFF", "availableTargetIds", "[]"},
        // No room for logical drives while two are held: nothing is left,
        // not a negative count.
        {" ctrl QX8_CTRL_STATIC_INFO maxLDs=0", "configurable", ""},
        {" ctrl QX8_CONFIG_ALLOWED_OPS addConfigAllowed=0", "isConfigurationAllowed", "false"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(sim(std::string("patch ") + FIRST + c.patch), "ok") << c.patch;
        refresh();
        const json::Object body = eventually([&](const json::Object& b) {
            if (!b.Has("value")) return false;
            const json::Object& p = object(b, "value.properties");
            if (c.expected.empty()) return num(p, "configurable.virtualDrive") == 0;
            return compact(p[c.member]) == c.expected;
        });
        const json::Object& p = object(body, "value.properties");
        if (c.expected.empty())
            EXPECT_EQ(num(p, "configurable.virtualDrive"), 0) << c.patch;
        else
            EXPECT_EQ(compact(p[c.member]), c.expected) << c.patch;
        ASSERT_EQ(sim(std::string("patch ") + FIRST + " ctrl clear"), "ok");
        refresh();
        eventually([](const json::Object& b) {
            return b.Has("value") && size(b, "value.properties.availableTargetIds") == 239u &&
                   static_cast<const json::Boolean&>(at(b, "value.properties.isConfigurationAllowed")).Value();
        });
    }
}

TEST_F(Gen8ConfigurationService, RaidLevelsFollowTheSupportBitsAndTheLimitWords)
{
    // R0, R1E, R60, R00 and R10 (bits 0, 3, 7, 9 and 11); R6 takes no
    // drive per span; the R10 words give minima 3 and 2 and a maximum far
    // above 256.
    ASSERT_EQ(sim(std::string("patch ") + FIRST +
                  " ctrl QX8_CTRL_STATIC_INFO raidLevels=0x0A89 pdsForRaidLevel6=0x200 pdsForRaidLevel10a=0x203"
                  " pdsForRaidLevel10b=0xFFF2 pdsForRaidLevel00=0x0802"),
              "ok");
    refresh();
    const json::Object body =
        eventually([](const json::Object& b) { return b.Has("value") && raidIds(b).size() == 6u; });
    ASSERT_EQ(raidIds(body), (std::vector<double>{10, 0, 5, 6, 7, 9}));
    const json::Array& levels = at(body, "value.properties.raidLevels");
    const json::Object& r1e = levels[2];
    EXPECT_FALSE(static_cast<const json::Boolean&>(r1e["isConfigurable"]).Value());
    EXPECT_TRUE(static_cast<const json::Boolean&>(r1e["isSpanned"]).Value());
    // The R00 word splits at bit 6: 2 at the least, 32 at the most.
    const json::Object& r00 = levels[3];
    EXPECT_EQ(num(r00, "minDisks"), 2);
    EXPECT_EQ(num(r00, "maxDisks"), 32);
    EXPECT_FALSE(r00.Has("physicalDeviceDistribution"));  // one free drive
    const json::Object& r10 = levels[4];
    EXPECT_EQ(num(r10, "minDisks"), 2);
    EXPECT_EQ(num(r10, "maxDisks"), 256);
    EXPECT_FALSE(r10.Has("physicalDeviceDistribution"));
    // Spans of no drives at all: the count 0 divides into every span count.
    const json::Object& r60 = levels[5];
    EXPECT_EQ(compact(r60["physicalDeviceDistribution"]),
              R"([{"count" : 0,"possibleSpanCount" : [2,3,4,5,6,7,8]}])");

    ASSERT_EQ(sim(std::string("patch ") + FIRST + " ctrl QX8_CTRL_STATIC_INFO raidLevels=0"), "ok");
    refresh();
    const json::Object none = eventually([](const json::Object& b) { return b.Has("value") && raidIds(b).size() == 1u; });
    EXPECT_EQ(raidIds(none), (std::vector<double>{10}));
}

// The groups that hold drives, as "id name: drive ids", and whether every
// group id is its own.
struct Groups {
    std::vector<std::string> filled;
    std::size_t count = 0;
    bool idsUnique = true;
};
Groups groupsOf(const json::Object& body)
{
    Groups g;
    std::vector<double> seen;
    for (const json::UnknownElement& e : static_cast<const json::Array&>(at(body, "value.properties.diskGroups"))) {
        const json::Object& group = e;
        const double id = num(group, "groupId");
        for (double s : seen) g.idsUnique = g.idsUnique && s != id;
        seen.push_back(id);
        ++g.count;
        const json::Array& drives = group["physicalDevices"];
        if (drives.Size() == 0) continue;
        std::string line = std::to_string(int(id)) + " " + str(group, "groupName") + ":";
        for (const json::UnknownElement& d : drives) line += " " + std::to_string(int(num(d, "properties.deviceId")));
        g.filled.push_back(line);
    }
    return g;
}

TEST_F(Gen8ConfigurationService, FreeDrivesFormTheGroupsOfTheControllersMixPolicy)
{
    // The controller keeps SAS and SATA, and hard disks and solid-state
    // drives, apart: eight classes of fifteen groups.
    // The one free drive is also a group of equally sized drives of its own.
    const Groups apart = groupsOf(e2e::bodyOf(get(SERVICE)));
    EXPECT_EQ(apart.count, 121u);
    EXPECT_TRUE(apart.idsUnique);
    EXPECT_EQ(apart.filled, (std::vector<std::string>{"7 SSD-SAS-512B: 5", "10 UNKNOWN: 5"}));

    ASSERT_EQ(sim(std::string("patch ") + FIRST + " ctrl QX8_CTRL_STATIC_INFO allowSasSataMix=1 allowSsdHddMix=1"),
              "ok");
    refresh();
    const json::Object mixed = eventually([](const json::Object& b) {
        return b.Has("value") && size(b, "value.properties.diskGroups") == 31u;
    });
    const Groups together = groupsOf(mixed);
    EXPECT_EQ(together.count, 31u);
    EXPECT_TRUE(together.idsUnique);
    EXPECT_EQ(together.filled, (std::vector<std::string>{"2 512B: 5", "10 UNKNOWN: 5"}));
}

TEST_F(Gen8ConfigurationService, AFailedReadAnswersItsErrorAndAFailedDriveListAFailure)
{
    // Every read of the service, the auto-assign policy's among them
    // (the controller has one).
    for (const char* opcode : {"0x01010000", "0x01020100", "0x04070000", "0x04010000", "0x06050100"}) {
        ASSERT_EQ(sim(std::string("fail vorlex8 ") + FIRST + " " + opcode + " status=7 detail=0b00"), "ok");
        refresh();
        e2e::Response r = get(SERVICE);
        for (int i = 0; i < 300 && r.status == 200; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            r = get(SERVICE);
        }
        EXPECT_EQ(r.status, 500) << opcode << r.body;
        const json::Object body = e2e::bodyOf(r);
        EXPECT_EQ(firstCode(body), 7) << opcode << r.body;
        EXPECT_FALSE(body.Has("value")) << opcode;
        sim("clear");
    }
    // The drive list's query of the controller.
    ASSERT_EQ(sim(std::string("fail vorlex8 ") + FIRST + " 0x00010000 status=7"), "ok");
    const e2e::Response r = get(SERVICE);
    EXPECT_EQ(r.status, 500) << r.body;
    EXPECT_EQ(compact(e2e::bodyOf(r)), R"({"status" : [{"code" : 1,"description" : "failure"}]})");
}

TEST_F(Gen8ConfigurationService, IdsItCannotServeAreRefused)
{
    const struct {
        const char* controller;
        long status;
        int code;
    } cases[] = {
        {"12a", 404, 69633}, {"-1", 404, 69633}, {"+1", 404, 69633}, {"4294967296", 404, 69633},
        // Not among the Gen8 controllers.
        {"9", 404, 69634},
    };
    for (const auto& c : cases) {
        const e2e::Response r =
            get(std::string("/1.0/servers/0/qx/controller/gen8/") + c.controller + "/configurationservice");
        EXPECT_EQ(r.status, c.status) << c.controller << r.body;
        EXPECT_EQ(firstCode(e2e::bodyOf(r)), c.code) << c.controller;
    }
}

// A controller of its own whose free drives fall into several classes: SAS
// hard disks of two sizes (2 and 3 about equal, 4 half their size), a SATA
// hard disk, a SAS solid-state drive of 4096-byte blocks, SATA and SAS
// solid-state drives (8 able to encrypt), a secured hard disk and three
// NVMe drives (11 able to encrypt). Drives 0 and 1 hold a RAID 1.
const char* const OFFERS_TOPOLOGY = R"({"clock": "manual", "controllers": [
  {"kind": "GEN8", "product": "SIM-GEN8 Offers", "serial": "SIMOF01", "sasAddress": "0x5000000000000f21",
   "gen8MaxLds": 64, "pci": {"bus": 12, "device": 0, "function": 0},
   "drives": [
     {"deviceId": 0, "blocks": 4000000, "serial": "SIMOF0", "state": "online"},
     {"deviceId": 1, "blocks": 4000000, "serial": "SIMOF1", "state": "online"},
     {"deviceId": 2, "blocks": 4000000, "serial": "SIMOF2"},
     {"deviceId": 3, "blocks": 3800000, "serial": "SIMOF3"},
     {"deviceId": 4, "blocks": 2000000, "serial": "SIMOF4"},
     {"deviceId": 5, "interface": "SATA", "blocks": 4000000, "serial": "SIMOF5"},
     {"deviceId": 6, "media": "SSD", "blocks": 1000000, "blockSize": 4096, "serial": "SIMOF6"},
     {"deviceId": 7, "media": "SSD", "interface": "SATA", "blocks": 4000000, "serial": "SIMOF7"},
     {"deviceId": 8, "media": "SSD", "blocks": 4000000, "serial": "SIMOF8", "security": "capable"},
     {"deviceId": 9, "blocks": 4000000, "serial": "SIMOF9", "security": "enabled"},
     {"deviceId": 10, "media": "SSD", "interface": "NVMe", "blocks": 1000000, "blockSize": 4096, "serial": "SIMOFN10"},
     {"deviceId": 11, "media": "SSD", "interface": "NVMe", "blocks": 1000000, "blockSize": 4096, "serial": "SIMOFN11",
      "security": "capable"},
     {"deviceId": 12, "media": "SSD", "interface": "NVMe", "blocks": 1000000, "blockSize": 4096, "serial": "SIMOFN12"}
   ],
   "arrays": [{"ref": 0, "drives": [0, 1]}],
   "virtualDrives": [{"targetId": 0, "raid": 1, "arrays": [0], "name": "held"}]}
]})";

class Gen8ConfigurationOffers : public ServiceSuite<Gen8ConfigurationOffers> {
public:
    static constexpr const char* NAME = "gen8configurationoffers";
    static constexpr const char* MODEL = "0";
    static constexpr int DRIVES = 13;
    static std::string service() { return "/1.0/servers/0/qx/controller/gen8/0/configurationservice"; }
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        e2e::writeFile(folder + "/topology.json", OFFERS_TOPOLOGY);
        options.env["ZALTRA_SIM_TOPOLOGY"] = folder + "/topology.json";
    }

protected:
    // The allowed configurations as "raidId/groupId/settingId".
    static std::vector<std::string> allowed(const json::Object& body)
    {
        std::vector<std::string> out;
        const json::Object& p = object(body, "value.properties");
        if (!p.Has("allowedConfiguration")) return out;
        for (const json::UnknownElement& e : static_cast<const json::Array&>(p["allowedConfiguration"]))
            out.push_back(std::to_string(int(num(e, "raidId"))) + "/" + std::to_string(int(num(e, "groupId"))) + "/" +
                          std::to_string(int(num(e, "settingId"))));
        return out;
    }
    static bool holds(const std::vector<std::string>& list, const std::string& item)
    {
        return std::find(list.begin(), list.end(), item) != list.end();
    }
    // The simple configuration of a level on a group, or null.
    static const json::Object* simpleOf(const json::Object& body, double raidId, double groupId)
    {
        const json::Object& p = object(body, "value.properties");
        if (!p.Has("allowedSimpleConfiguration")) return nullptr;
        for (const json::UnknownElement& e : static_cast<const json::Array&>(p["allowedSimpleConfiguration"]))
            if (num(e, "raidId") == raidId && num(e, "groupId") == groupId) return &static_cast<const json::Object&>(e);
        return nullptr;
    }
};

TEST_F(Gen8ConfigurationOffers, FreeDrivesFormClassesNvmeGroupsAndGroupsOfEqualSize)
{
    const json::Object body = e2e::bodyOf(get(service()));
    ASSERT_EQ(firstCode(body), 0);
    const Groups groups = groupsOf(body);
    // The classes keep interface, media and block size apart; the NVMe
    // drives share one tag; the hard disks of about the same size share a
    // group of their own, the smaller one has another. The secured drive
    // fits no class while the controller uses no drive security.
    EXPECT_EQ(groups.filled,
              (std::vector<std::string>{"3 SSD-SAS-4KiB: 6", "5 HDD-SAS-512B: 2 3 4", "6 HDD-SATA-512B: 5",
                                        "7 SSD-SAS-512B: 8", "8 SSD-SATA-512B: 7", "50 NVMe-4KiB-NonSecure-PRP: 10 11 12",
                                        "10 UNKNOWN: 6", "11 UNKNOWN: 2 3", "12 UNKNOWN: 4", "13 UNKNOWN: 5",
                                        "14 UNKNOWN: 8", "15 UNKNOWN: 7", "16 UNKNOWN: 10 11 12"}));
    EXPECT_TRUE(groups.idsUnique);
    const std::vector<std::string> offers = allowed(body);
    EXPECT_TRUE(holds(offers, "2/5/1")) << "R1 on the SAS hard disks, plain settings";
    EXPECT_TRUE(holds(offers, "3/5/1")) << "R5 on three of them";
    EXPECT_FALSE(holds(offers, "4/5/1")) << "R6 wants four";
    EXPECT_TRUE(holds(offers, "0/3/600")) << "solid-state settings";
    EXPECT_TRUE(holds(offers, "3/50/500")) << "NVMe settings";
    expectEveryOfferHeld(body);

    // With drive security in use the encrypting NVMe drive is tagged by its
    // security and may still go without it (a tag of its own, without the
    // transfer mode); the secured hard disk joins the encrypting hard
    // disks (by its security type, the OPAL ones) but no group of equal
    // size.
    patch("ctrl", "QX8_CTRL_DYNAMIC_INFO lockKeyAssigned=1");
    const json::Object secured = eventually([](const json::Object& b) {
        return b.Has("value") && settingIds(b).size() == 6u;
    });
    EXPECT_EQ(settingIds(secured), (std::vector<double>{1, 106, 500, 600, 504, 104}));
    const Groups tagged = groupsOf(secured);
    EXPECT_TRUE(tagged.idsUnique);
    const auto filled = [&](const std::string& line) {
        return std::find(tagged.filled.begin(), tagged.filled.end(), line) != tagged.filled.end();
    };
    std::vector<std::string> nvme;
    for (const std::string& line : tagged.filled)
        if (line.find(" NVMe-") != std::string::npos) nvme.push_back(line);
    EXPECT_EQ(nvme, (std::vector<std::string>{"52 NVMe-4KiB-NonSecure: 11", "50 NVMe-4KiB-NonSecure-PRP: 10 12",
                                              "51 NVMe-4KiB-OPAL-PRP: 11"}));
    EXPECT_TRUE(filled("502 HDD-SAS-FDE-OPAL-512B: 9"));
    for (const std::string& line : tagged.filled) {
        if (line.find("UNKNOWN") != std::string::npos) {
            EXPECT_EQ(line.find(" 9"), std::string::npos) << line;
        }
    }
    EXPECT_TRUE(holds(allowed(secured), "0/51/504"));
    EXPECT_TRUE(holds(allowed(secured), "0/502/104"));
    expectEveryOfferHeld(secured);
}

TEST_F(Gen8ConfigurationOffers, UnmapGroupsTakeOnlyTheLevelsTheirDrivesUnmapOn)
{
    // Drives 2 and 3 unmap in R0 and write the same with unmap in mirrors.
    patch("ctrl", "QX8_CTRL_STATIC_INFO supportScsiUnmap=1 supportScsiWsUnmap=1");
    for (const char* drive : {"pd 2", "pd 3"})
        patch(drive, "QX8_PD_STATIC_INFO supportScsiUnmap=1 unmapCapableFor_R0=1 supportScsiWsUnmap=1"
                     " wsUnmapCapableFor_R1=1");
    const json::Object body = eventually([](const json::Object& b) {
        if (!b.Has("value")) return false;
        const std::vector<std::string> offers = allowed(b);
        return std::find(offers.begin(), offers.end(), "0/503/103") != offers.end() &&
               std::find(offers.begin(), offers.end(), "2/505/105") != offers.end();
    });
    const std::vector<std::string> offers = allowed(body);
    EXPECT_TRUE(holds(offers, "0/503/103"));
    EXPECT_FALSE(holds(offers, "2/503/103")) << "the drives cannot unmap in a mirror";
    EXPECT_TRUE(holds(offers, "2/5/1"));
    EXPECT_TRUE(holds(offers, "2/505/105"));
    EXPECT_FALSE(holds(offers, "0/505/105")) << "nor write the same with unmap in R0";
    EXPECT_EQ(settingIds(body), (std::vector<double>{1, 106, 500, 600, 504, 103, 105}));
    expectEveryOfferHeld(body);
}

TEST_F(Gen8ConfigurationOffers, SimpleConfigurationsSizeTheGroupsOfEqualSize)
{
    const json::Object body = e2e::bodyOf(get(service()));
    ASSERT_EQ(firstCode(body), 0);
    // Two drives: one mirror, without a spare; or R0 of one or two.
    const json::Object* mirror = simpleOf(body, 2, 11);
    ASSERT_NE(mirror, nullptr) << compact(at(body, "value.properties.allowedSimpleConfiguration")).substr(0, 2000);
    ASSERT_EQ(size(*mirror, "options"), 1u);
    EXPECT_EQ(num(*mirror, "options.0.virtualDriveCount"), 1);
    EXPECT_EQ(compact(at(*mirror, "options.0.isSpareAllowed")), "[false]");
    EXPECT_EQ(compact(at(*mirror, "options.0.physicalDevicePerDriveGroup")), "[2]");
    const json::Object* stripes = simpleOf(body, 0, 11);
    ASSERT_NE(stripes, nullptr);
    EXPECT_EQ(size(*stripes, "options"), 2u);
    EXPECT_EQ(compact(at(*stripes, "options.0.physicalDevicePerDriveGroup")), "[1,2]");
    EXPECT_EQ(simpleOf(body, 3, 11), nullptr) << "R5 wants three drives";
    // No group of NVMe drives is too small for R5.
    EXPECT_NE(simpleOf(body, 3, 16), nullptr);

    // A drive that reports a size of 0 leaves its group without sizes.
    EXPECT_NE(simpleOf(body, 0, 12), nullptr);
    patch("pd 4", "QX8_PD_AU_INFO coercedSize=0");
    const json::Object sizeless = eventually([](const json::Object& b) { return b.Has("value") && !simpleOf(b, 0, 12); });
    EXPECT_EQ(firstCode(sizeless), 0);
    EXPECT_EQ(simpleOf(sizeless, 0, 12), nullptr);
    EXPECT_NE(simpleOf(sizeless, 0, 11), nullptr);

    // An R0 limit word without its least count gives R0 no sizes at all.
    patch("ctrl", "QX8_CTRL_STATIC_INFO pdsForRaidLevel0=0");
    const json::Object unsized = eventually([](const json::Object& b) { return b.Has("value") && !simpleOf(b, 0, 11); });
    EXPECT_EQ(firstCode(unsized), 0);
    EXPECT_EQ(simpleOf(unsized, 0, 11), nullptr);
    EXPECT_NE(simpleOf(unsized, 2, 11), nullptr);
    expectEveryOfferHeld(unsized);
}

TEST_F(Gen8ConfigurationOffers, ASimpleCreationTakesTheDrivesOfTheGroupItNames)
{
    const e2e::Response r = rig->request(
        "POST", rig->uriPrefix() + "/1.0/servers/0/controllers/gen8/0/virtualdrives",
        R"({"type": "SIMPLE", "parameters": [{"virtualDriveCount": 1, "physicalDevicePerDriveGroup": 2,)"
        R"( "createSpare": false, "groupId": 11, "raidId": 2, "size": {"value": 100, "unit": "MiB"}}]})",
        {*admin});
    EXPECT_EQ(r.status, 201) << r.body.substr(0, 2000);
    const nlohmann::json c = nlohmann::json::parse(sim("dump"))["controllers"][0];
    ASSERT_EQ(c["virtualDrives"].size(), 2u) << c["virtualDrives"].dump();
    ASSERT_EQ(c["arrays"].size(), 2u);
    EXPECT_EQ(c["arrays"][1]["drives"].dump(), "[2,3]");
    // The next answer no longer offers them.
    refresh();
    const json::Object after = eventually([](const json::Object& b) {
        return b.Has("value") && num(b, "value.properties.configured.virtualDrive") == 2;
    });
    const std::vector<std::string> left = groupsOf(after).filled;
    EXPECT_NE(std::find(left.begin(), left.end(), "5 HDD-SAS-512B: 4"), left.end());
    ASSERT_EQ(sim("reset"), "ok");
    refresh();
}

}  // namespace
