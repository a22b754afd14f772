// The configuration service of a Gen8 RAID controller through lighttpd:
// what the simulated controller's limits, configuration and drives leave
// for a new virtual drive, how a change in the simulator shows in the
// next answer, and the answers of failed reads and refused ids.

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

const std::string SERVICE = "/1.0/servers/0/qx/controller/gen8/0/configurationservice";
const std::string FRONT_DOOR = "/1.0/servers/0/controllers/gen8/0/configurationservice";
// Model index of the first Gen8 controller of the default topology: two
// RAID 5 logical drives (target ids 0 and 1) on one array of four drives,
// one global spare and one unconfigured drive.
const char* const FIRST = "5";

int firstCode(const json::Object& body) { return body.Has("status") ? int(num(body, "status.0.code")) : -1; }

std::vector<std::string> keysOf(const json::Object& o)
{
    std::vector<std::string> keys;
    for (const json::Object::Member& m : o) keys.push_back(m.name);
    return keys;
}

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

class Gen8ConfigurationService : public e2e::LoggedInTest<Gen8ConfigurationService> {
public:
    static constexpr const char* NAME = "gen8configurationservice";
    static void prepare(e2e::RigOptions&, const std::string&) {}

protected:
    void TearDown() override
    {
        if (rig == nullptr) return;
        sim("clear");
        sim(std::string("patch ") + FIRST + " ctrl clear");
        refresh();
    }
    static e2e::Response get(const std::string& path)
    {
        return rig->request("GET", rig->uriPrefix() + path, "", {*viewer});
    }
    // The controller's configuration-change and factory-defaults events,
    // which make the command layer read its records (the auto-assign
    // policy's among them) again.
    static void refresh()
    {
        for (const char* code : {" 14", " 263"})
            ASSERT_EQ(sim(std::string("event ") + FIRST + code).rfind("ok", 0), 0u) << code;
        // The cache has dropped what the events name before the next
        // request reads: otherwise a read of the answer's own could still
        // come from the cache while a later in-process one reads afresh.
        ASSERT_EQ(sim("settle").rfind("ok", 0), 0u);
    }
    // Asks again until the answer holds, for up to 30 seconds: the event
    // reaches the command layer's cache on a thread of its own.
    template <typename Holds>
    static json::Object eventually(Holds holds)
    {
        json::Object body = e2e::bodyOf(get(SERVICE));
        for (int i = 0; i < 300 && !holds(body); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            body = e2e::bodyOf(get(SERVICE));
        }
        return body;
    }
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
    EXPECT_EQ(keysOf(p), (std::vector<std::string>{"isConfigurationAllowed", "availableTargetIds",
                                                   "disableCoolOffPeriod", "ignoreAutoAssignPolicy", "maxLimit",
                                                   "configured", "configurable", "raidLevels", "diskGroups",
                                                   "settings"}));
    EXPECT_TRUE(static_cast<const json::Boolean&>(p["isConfigurationAllowed"]).Value());
    // Target ids 0 to 240 less the two the logical drives hold.
    const std::vector<double> free = numbers(p["availableTargetIds"]);
    ASSERT_EQ(free.size(), 239u);
    EXPECT_EQ(free.front(), 2);
    EXPECT_EQ(free.back(), 240);
    EXPECT_EQ(num(p, "maxLimit.array"), 128);
    EXPECT_EQ(compact(p["configured"]),
              R"({"globalHotSpare" : 1,"dedicatedHotSpare" : 0,"array" : 1,"virtualDrive" : 2,"physicalDevices" : 0})");
    // Room for 64 logical drives, two of them held.
    EXPECT_EQ(compact(p["configurable"]), R"({"globalHotSpare" : 15,"dedicatedHotSpare" : 16,"array" : 127,)"
                                          R"("virtualDrive" : 62,"tidewellSize" : {},"physicalDevices" : 1})");
    // The simulated controller offers RAID 0, 1, 5, 6, 50 and 60; with one
    // free drive no spanned level has a distribution.
    EXPECT_EQ(raidIds(body), (std::vector<double>{10, 0, 2, 3, 4, 8, 9}));
    EXPECT_EQ(compact(at(body, "value.properties.raidLevels.2")),
              R"({"raidId" : 2,"raidLevel" : "1","displayRaidLevel" : "1","type" : "NORMAL","minDisks" : 2,)"
              R"("maxDisks" : 2,"isConfigurable" : true,"isCarveable" : true,"isSpanned" : false,)"
              R"("isPhysicalDeviceCountEvenOnly" : true})");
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
    const Groups apart = groupsOf(e2e::bodyOf(get(SERVICE)));
    EXPECT_EQ(apart.count, 120u);
    EXPECT_TRUE(apart.idsUnique);
    EXPECT_EQ(apart.filled, (std::vector<std::string>{"7 SSD-SAS-512B: 5"}));

    ASSERT_EQ(sim(std::string("patch ") + FIRST + " ctrl QX8_CTRL_STATIC_INFO allowSasSataMix=1 allowSsdHddMix=1"),
              "ok");
    refresh();
    const json::Object mixed = eventually([](const json::Object& b) {
        return b.Has("value") && size(b, "value.properties.diskGroups") == 30u;
    });
    const Groups together = groupsOf(mixed);
    EXPECT_EQ(together.count, 30u);
    EXPECT_TRUE(together.idsUnique);
    EXPECT_EQ(together.filled, (std::vector<std::string>{"2 512B: 5"}));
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

}  // namespace
