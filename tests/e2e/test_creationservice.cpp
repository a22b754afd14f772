// New drive groups on the shipped topology, driven by each controller's
// configuration service: every RAID level the service lists as
// configurable, in each layout it gives for the free drives, is built and
// reads back its level, its spans and the size asked; what the service
// does not list (a level it marks as not configurable, a drive count past
// its limits, a layout it gives no place) is refused with 400 naming the
// member, and the simulator's model shows nothing built. The same holds
// for a virtual drive's policies and stripe, by the settings the service
// names for its drives, and a policy left out is the service's default.

#include "Accounts.h"
#include "Answers.h"
#include "Operations.h"
#include "Rig.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;

const std::string S = "/1.0/servers/0/controllers/";

struct Controller {
    const char* path;
    unsigned place;  // in the topology
};
const Controller CONTROLLERS[] = {{"gen7/0", 0}, {"gen7/3", 3}, {"gen8/1", 6}};

class CreationService : public e2e::LoggedInTest<CreationService> {
public:
    static constexpr const char* NAME = "creationservice";
    // The shipped topology with six more free hard disks on gen7/0 and six
    // more free solid-state drives on gen8/1, each like a free one there,
    // so that the spanned and parity levels have drives to be built of.
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        Json topology = Json::parse(e2e::readFile(ZALTRA_SOURCE_DIR "/ctlsim/topology.json"));
        // gen7/0's in its third enclosure, which holds its expander alone.
        const struct {
            unsigned place;
            int like;
            int enclosure;  // -1: as the drive they are like
        } extras[] = {{0, 23, 254}, {6, 21, -1}};
        for (const auto& extra : extras) {
            Json& drives = topology["controllers"][extra.place]["drives"];
            Json model;
            std::set<int> slots;
            for (const Json& d : drives)
                if (d["deviceId"] == extra.like) model = d;
            if (extra.enclosure >= 0) model["enclosure"] = extra.enclosure;
            for (const Json& d : drives)
                if (d.contains("enclosure") && model.contains("enclosure") && d["enclosure"] == model["enclosure"])
                    slots.insert(d.value("slot", -1));
            int slot = 0;
            for (int id = 40; id < 46; ++id) {
                Json added = model;
                added["deviceId"] = id;
                added["serial"] = "SIMEXTRA" + std::to_string(extra.place) + "-" + std::to_string(id);
                if (model.contains("enclosure")) {
                    while (slots.count(slot) != 0) ++slot;
                    added["slot"] = slot;
                    slots.insert(slot);
                }
                added.erase("label");
                drives.push_back(added);
            }
        }
        e2e::writeFile(folder + "/topology.json", topology.dump());
        options.env["ZALTRA_SIM_TOPOLOGY"] = folder + "/topology.json";
    }

protected:
    static e2e::Response call(const std::string& verb, const std::string& path, const std::string& body)
    {
        return rig->request(verb, rig->uriPrefix() + path, body, {*admin});
    }
    // The model as the topology has it, and every controller told so.
    static void startOver()
    {
        ASSERT_EQ(sim("reset"), "ok");
        ASSERT_EQ(sim("settle"), "ok");
        for (const Controller& c : CONTROLLERS)
            ASSERT_EQ(call("POST", S + c.path + "/operations/refresh", "{}").status, 200) << c.path;
    }
    static Json virtualDrivesOf(unsigned place)
    {
        return model()[place]["virtualDrives"];
    }
    static Json service(const Controller& c)
    {
        const e2e::Response r = call("GET", S + c.path + "/configurationService", "");
        EXPECT_EQ(r.status, 200) << c.path << ": " << r.body.substr(0, 1000);
        const Json body = Json::parse(r.body, nullptr, false);
        return body.is_object() ? body["value"]["properties"] : Json::object();
    }
    // The largest of the service's groups of drives that may be grouped,
    // by their ids.
    static std::vector<std::string> poolOf(const Json& properties)
    {
        std::vector<std::string> best;
        for (const Json& g : properties.value("diskGroups", Json::array())) {
            std::vector<std::string> ids;
            for (const Json& d : g["physicalDevices"]) ids.push_back(d["properties"]["displayId"].get<std::string>());
            if (ids.size() > best.size()) best = ids;
        }
        return best;
    }
    // Every drive of the service's groups.
    static std::vector<std::string> allOf(const Json& properties)
    {
        std::vector<std::string> ids;
        for (const Json& g : properties.value("diskGroups", Json::array()))
            for (const Json& d : g["physicalDevices"]) ids.push_back(d["properties"]["displayId"].get<std::string>());
        return ids;
    }
    static std::string creation(const Controller& c, const std::string& level, const std::vector<std::string>& drives,
                                const std::vector<unsigned>& spans)
    {
        std::string uris, counts;
        for (std::size_t i = 0; i < drives.size(); ++i)
            uris += std::string(i == 0 ? "" : ", ") + "\"/orvane/storage/qx/api" + S + c.path + "/physicalDevices/" +
                    drives[i] + "\"";
        for (std::size_t i = 0; i < spans.size(); ++i) counts += (i == 0 ? "" : ", ") + std::to_string(spans[i]);
        return R"({"parameters": [{"driveGroup": {"raidLevel": ")" + level + R"(", "physicalDevices": [)" + uris +
               R"(], "spanDrives": [)" + counts +
               R"(]}, "virtualDrives": [{"name": "listed", "size": {"storage": {"value": 10, "unit": "GB"}}}]}]})";
    }
    static std::vector<std::string> firstDrives(const std::vector<std::string>& pool, unsigned n)
    {
        return std::vector<std::string>(pool.begin(), pool.begin() + std::min<std::size_t>(n, pool.size()));
    }
    // A new drive's level as its read shows it: a Gen8 single-drive stripe
    // as a stripe of its one drive, a Gen8 RAID 10 of one span as the
    // mirror over all of its drives that the controller builds, shown so.
    static void expectLevel(const Json& p, const std::string& level, const std::vector<unsigned>& spans,
                            const std::string& name)
    {
        if (level == "10" && spans.size() == 1) {
            EXPECT_EQ(p["displayRaidLevel"], "10") << name << ": " << p.dump().substr(0, 600);
            return;
        }
        EXPECT_EQ(p["raidLevel"], level == "SDR0" ? "0" : level) << name << ": " << p.dump().substr(0, 600);
    }
    // A creation the service does not list: 400 naming the member, and
    // nothing built.
    static void expectRefused(const Controller& c, const std::string& level, const std::vector<std::string>& drives,
                              const std::vector<unsigned>& spans, const std::string& member)
    {
        const Json before = virtualDrivesOf(c.place);
        const e2e::Response r = call("POST", S + c.path + "/virtualdrives", creation(c, level, drives, spans));
        EXPECT_EQ(r.status, 400) << c.path << " " << level << " of " << drives.size() << ": " << r.body;
        EXPECT_EQ(e2e::firstCode(r), 69633) << c.path << " " << level << ": " << r.body;
        EXPECT_EQ(e2e::firstDescription(r), e2e::valueNotTaken(member)) << c.path << " " << level << " of "
                                                                        << drives.size();
        ASSERT_EQ(sim("settle"), "ok");
        EXPECT_EQ(virtualDrivesOf(c.place), before) << c.path << " " << level;
    }
};

TEST_F(CreationService, EveryLevelTheServiceListsIsBuiltInEachLayoutItGivesAndReadsBackAsAsked)
{
    for (const Controller& c : CONTROLLERS) {
        startOver();
        const Json properties = service(c);
        const std::vector<std::string> pool = poolOf(properties);
        ASSERT_GE(pool.size(), 2u) << c.path;
        struct Layout {
            std::string level;
            std::vector<unsigned> spans;
        };
        std::vector<Layout> layouts;
        // Each level once for each kind of group; the SSD cache's levels
        // ("TIDEWELL") are an SSD cache's, which a new group is not.
        std::set<std::string> listed;
        for (const Json& l : properties["raidLevels"])
            EXPECT_TRUE(listed.insert(l.value("type", "NORMAL") + " " + l.value("raidLevel", "")).second)
                << c.path << " lists " << l.dump() << " twice";
        for (const Json& l : properties["raidLevels"]) {
            if (!l.value("isConfigurable", false) || l.value("type", "NORMAL") != "NORMAL") continue;
            const std::string level = l["raidLevel"];
            if (!l.value("isSpanned", false)) {
                const unsigned fewest = l["minDisks"], most = l["maxDisks"];
                for (unsigned n : {fewest, std::min<unsigned>(most, unsigned(pool.size()))}) {
                    if (n == 0 || n > pool.size() || n > most || n < fewest) continue;
                    if (l.value("isPhysicalDeviceCountEvenOnly", false) && n % 2 != 0) continue;
                    if (!layouts.empty() && layouts.back().level == level && layouts.back().spans[0] == n) continue;
                    layouts.push_back({level, {n}});
                }
                continue;
            }
            // The layouts of the smallest drive counts the service gives.
            for (const Json& row : l.value("physicalDeviceDistribution", Json::array())) {
                const unsigned n = row["count"];
                if (n > pool.size() || n > 6) continue;
                for (const Json& depth : row["possibleSpanCount"])
                    layouts.push_back({level, std::vector<unsigned>(depth.get<unsigned>(), n / depth.get<unsigned>())});
            }
        }
        ASSERT_FALSE(layouts.empty()) << c.path << " lists nothing buildable";
        // A layout of more spans than the arrays the controller still takes
        // is refused by that limit (gen7/3 holds one of its two).
        const unsigned arraysLeft = properties["configurable"]["array"];
        for (const Layout& layout : layouts) {
            startOver();
            unsigned count = 0;
            for (unsigned n : layout.spans) count += n;
            const std::string name = std::string(c.path) + " " + layout.level + " in " + Json(layout.spans).dump();
            const Json before = virtualDrivesOf(c.place);
            const e2e::Response r =
                call("POST", S + c.path + "/virtualdrives", creation(c, layout.level, firstDrives(pool, count), layout.spans));
            if (layout.spans.size() > arraysLeft) {
                EXPECT_EQ(r.status, 400) << name << ": " << r.body;
                EXPECT_NE(r.body.find("\\\"maxLimit.array\\\""), std::string::npos) << name << ": " << r.body;
                ASSERT_EQ(sim("settle"), "ok");
                EXPECT_EQ(virtualDrivesOf(c.place), before) << name;
                continue;
            }
            EXPECT_EQ(r.status, 201) << name << ": " << r.body;
            if (r.status != 201) continue;
            ASSERT_EQ(sim("settle"), "ok");
            const Json after = virtualDrivesOf(c.place);
            ASSERT_EQ(after.size(), before.size() + 1) << name;
            int target = -1;
            for (const Json& v : after)
                if (std::none_of(before.begin(), before.end(), [&](const Json& b) { return b["targetId"] == v["targetId"]; }))
                    target = v["targetId"];
            ASSERT_GE(target, 0) << name;
            const e2e::Response read = call("GET", S + c.path + "/virtualdrives/" + std::to_string(target), "");
            const Json p = Json::parse(read.body, nullptr, false)["value"]["properties"];
            expectLevel(p, layout.level, layout.spans, name);
            EXPECT_EQ(p["physicalDeviceCountInSpan"], Json(layout.spans)) << name;
            const Json storage = p["size"]["storage"];
            EXPECT_EQ(storage["unit"], "GB") << name << " " << storage.dump();
            EXPECT_LT(std::fabs(storage.value("value", 0.0) - 10.0), 0.05) << name << " " << storage.dump();
        }
    }
    startOver();
}

TEST_F(CreationService, AGen8Raid00IsBuiltInTheSpansAskedAndASimpleOneInTheControllers)
{
    // gen8/1 made to offer RAID 00 (bit 9 of its level word) of 2 to 32
    // drives (the fewest in the low six bits of its word): the
    // controller's own layout of four drives took the place of the spans
    // asked before.
    startOver();
    const Controller& gen8 = CONTROLLERS[2];
    ASSERT_EQ(sim("patch 6 ctrl QX8_CTRL_STATIC_INFO raidLevels=759 pdsForRaidLevel00=2050"), "ok");
    ASSERT_EQ(call("POST", S + gen8.path + "/operations/refresh", "{}").status, 200);
    const std::vector<std::string> pool = poolOf(service(gen8));
    ASSERT_GE(pool.size(), 4u);
    const Json before = virtualDrivesOf(gen8.place);
    const e2e::Response r =
        call("POST", S + gen8.path + "/virtualdrives", creation(gen8, "00", firstDrives(pool, 4), {2, 2}));
    ASSERT_EQ(r.status, 201) << r.body;
    ASSERT_EQ(sim("settle"), "ok");
    const Json after = virtualDrivesOf(gen8.place);
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_EQ(after.back()["arrays"].size(), 2u) << after.back().dump();
    const e2e::Response read =
        call("GET", S + gen8.path + "/virtualdrives/" + std::to_string(after.back()["targetId"].get<int>()), "");
    const Json p = Json::parse(read.body, nullptr, false)["value"]["properties"];
    EXPECT_EQ(p["raidLevel"], "00") << read.body.substr(0, 600);
    EXPECT_EQ(p["physicalDeviceCountInSpan"], Json::array({2, 2})) << read.body.substr(0, 600);

    // A simple request names a drive count and no spans: it takes the
    // controller's layout, four spans of one, which the service lists for
    // four drives. Built as one span of four, it was refused naming it.
    startOver();
    ASSERT_EQ(sim("patch 6 ctrl QX8_CTRL_STATIC_INFO raidLevels=759 pdsForRaidLevel00=2050"), "ok");
    ASSERT_EQ(call("POST", S + gen8.path + "/operations/refresh", "{}").status, 200);
    const Json offered = service(gen8);
    int raidId = -1, groupId = -1;
    Json listed;
    for (const Json& l : offered["raidLevels"])
        if (l["raidLevel"] == "00" && l.value("type", "NORMAL") == "NORMAL") {
            raidId = l["raidId"];
            for (const Json& row : l.value("physicalDeviceDistribution", Json::array()))
                if (row["count"] == 4) listed = row["possibleSpanCount"];
        }
    // A simple request's group is the first whose id has the low eight
    // bits it names.
    std::set<int> lowBytes;
    for (const Json& g : offered["diskGroups"])
        if (lowBytes.insert(g["groupId"].get<int>() & 0xFF).second && g["physicalDevices"].size() >= 4 && groupId < 0)
            groupId = g["groupId"];
    ASSERT_GE(raidId, 0) << offered["raidLevels"].dump().substr(0, 1000);
    ASSERT_GE(groupId, 0) << offered["diskGroups"].dump().substr(0, 1000);
    ASSERT_TRUE(listed.is_array()) << offered["raidLevels"].dump().substr(0, 2000);
    EXPECT_NE(std::find(listed.begin(), listed.end(), Json(4)), listed.end()) << listed.dump();
    const Json beforeSimple = virtualDrivesOf(gen8.place);
    const e2e::Response simple =
        call("POST", S + gen8.path + "/virtualdrives",
             R"({"type": "SIMPLE", "parameters": [{"virtualDriveCount": 1, "physicalDevicePerDriveGroup": 4, )"
             R"("createSpare": false, "groupId": )" + std::to_string(groupId) + R"(, "raidId": )" + std::to_string(raidId) +
                 R"(, "size": {"value": 10, "unit": "GB"}}]})");
    ASSERT_EQ(simple.status, 201) << simple.body.substr(0, 1000);
    ASSERT_EQ(sim("settle"), "ok");
    const Json afterSimple = virtualDrivesOf(gen8.place);
    ASSERT_EQ(afterSimple.size(), beforeSimple.size() + 1);
    EXPECT_EQ(afterSimple.back()["arrays"].size(), 4u) << afterSimple.back().dump();
    const e2e::Response simpleRead =
        call("GET", S + gen8.path + "/virtualdrives/" + std::to_string(afterSimple.back()["targetId"].get<int>()), "");
    const Json q = Json::parse(simpleRead.body, nullptr, false)["value"]["properties"];
    EXPECT_EQ(q["raidLevel"], "00") << simpleRead.body.substr(0, 600);
    EXPECT_EQ(q["physicalDeviceCountInSpan"], Json::array({1, 1, 1, 1})) << simpleRead.body.substr(0, 600);
    EXPECT_EQ(q["size"]["storage"]["unit"], "GB") << q["size"].dump();
    EXPECT_LT(std::fabs(q["size"]["storage"].value("value", 0.0) - 10.0), 0.05) << q["size"].dump();
    sim("patch 6 ctrl clear");
    startOver();
}

// The settings object the service names for a mirror on the pool's first
// two drives: the one its allowed configurations give the mirror on the
// class that holds them.
Json mirrorSettings(const Json& properties, const std::vector<std::string>& drives)
{
    int raidId = -1;
    for (const Json& l : properties["raidLevels"])
        if (l["raidLevel"] == "1" && l.value("type", "NORMAL") == "NORMAL") raidId = l["raidId"];
    for (const Json& g : properties.value("diskGroups", Json::array())) {
        std::set<std::string> ids;
        for (const Json& d : g["physicalDevices"]) ids.insert(d["properties"]["displayId"].get<std::string>());
        if (!std::all_of(drives.begin(), drives.end(), [&](const std::string& id) { return ids.count(id) != 0; }))
            continue;
        for (const Json& a : properties.value("allowedConfiguration", Json::array()))
            if (a["raidId"] == raidId && a["groupId"] == g["groupId"])
                for (const Json& settings : properties["settings"])
                    if (settings["settingId"] == a["settingId"]) return settings;
    }
    return Json();
}

// A value of one of the settings: one it allows, or its default.
bool listed(const Json& setting, const Json& value)
{
    if (!setting.is_object()) return false;
    if (setting.value("default", Json()) == value) return true;
    const Json allowed = setting.value("allowed", Json::array());
    return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
}

TEST_F(CreationService, APolicyOrStripeIsBuiltOnlyWhereTheServiceAllowsIt)
{
    // Gen8 built write-back, forced write-back, read-ahead and 8 KiB and
    // 1 MiB stripes its service did not allow; gen7/0 write-back, a
    // blocked access and an 8 KB stripe.
    const struct {
        const Controller& c;
        const char* kilo;
        const char* mega;
    } controllers[] = {{CONTROLLERS[0], "KB", "MB"}, {CONTROLLERS[2], "KiB", "MiB"}};
    for (const auto& k : controllers) {
        const Controller& c = k.c;
        startOver();
        const Json properties = service(c);
        const std::vector<std::string> drives = firstDrives(poolOf(properties), 2);
        ASSERT_EQ(drives.size(), 2u) << c.path;
        const Json settings = mirrorSettings(properties, drives);
        ASSERT_TRUE(settings.is_object()) << c.path << ": " << properties.dump().substr(0, 2000);
        struct Row {
            std::string member;  // below the drive's "setting", or "stripeSize"
            Json value;
        };
        std::vector<Row> rows;
        for (const char* read : {"NO-READ-AHEAD", "READ-AHEAD"}) rows.push_back({"readPolicy", read});
        for (const char* write : {"WRITE-THRU", "WRITE-BACK", "FORCED-WRITE-BACK"}) rows.push_back({"writePolicy", write});
        for (const char* io : {"DIRECT-IO", "CACHED-IO"}) rows.push_back({"ioCachePolicy", io});
        for (const char* access : {"READ-WRITE", "READ-ONLY", "BLOCKED"}) rows.push_back({"accessPolicy", access});
        for (const Json& stripe : {Json{{"value", 8}, {"unit", k.kilo}}, Json{{"value", 64}, {"unit", k.kilo}},
                                   Json{{"value", 256}, {"unit", k.kilo}}, Json{{"value", 1}, {"unit", k.mega}}})
            rows.push_back({"stripeSize", stripe});
        // What the service does not allow on the shipped topology.
        if (std::string(c.path) == "gen8/1") {
            EXPECT_FALSE(listed(settings["writePolicy"], "WRITE-BACK")) << settings.dump();
            EXPECT_FALSE(listed(settings["stripeSize"], Json({{"value", 8}, {"unit", "KiB"}}))) << settings.dump();
        } else {
            EXPECT_FALSE(listed(settings["accessPolicy"], "BLOCKED")) << settings.dump();
            EXPECT_FALSE(listed(settings["stripeSize"], Json({{"value", 8}, {"unit", "KB"}}))) << settings.dump();
        }
        for (const Row& row : rows) {
            const bool stripe = row.member == "stripeSize";
            const std::string name = std::string(c.path) + " " + row.member + " " + row.value.dump();
            std::string body = creation(c, "1", drives, {2});
            const std::string asked = stripe ? R"(, "stripeSize": )" + row.value.dump()
                                             : R"(, "setting": {")" + row.member + R"(": )" + row.value.dump() + "}";
            body.insert(body.find(R"(, "size")"), asked);
            const Json before = virtualDrivesOf(c.place);
            const e2e::Response r = call("POST", S + c.path + "/virtualdrives", body);
            ASSERT_EQ(sim("settle"), "ok");
            const Json after = virtualDrivesOf(c.place);
            if (!listed(settings[row.member], row.value)) {
                EXPECT_EQ(r.status, 400) << name << ": " << r.body;
                EXPECT_EQ(e2e::firstDescription(r),
                          e2e::valueNotTaken(stripe ? "virtualDrives[0].stripeSize" : "virtualDrives[0].setting." + row.member))
                    << name << ": " << r.body;
                EXPECT_EQ(after, before) << name;
                continue;
            }
            EXPECT_EQ(r.status, 201) << name << ": " << r.body;
            ASSERT_EQ(after.size(), before.size() + (r.status == 201 ? 1 : 0)) << name;
            if (r.status != 201) continue;
            const e2e::Response read =
                call("GET", S + c.path + "/virtualdrives/" + std::to_string(after.back()["targetId"].get<int>()), "");
            const Json p = Json::parse(read.body, nullptr, false)["value"]["properties"];
            if (stripe) {
                EXPECT_EQ(p["stripeSize"], row.value) << name << ": " << read.body.substr(0, 1200);
            } else if (row.member == "readPolicy") {
                EXPECT_EQ(p["setting"]["readPolicy"], row.value) << name << ": " << read.body.substr(0, 1200);
            }
            startOver();
        }
    }
}

TEST_F(CreationService, AGen8DriveWithoutAReadPolicyGetsTheServicesDefault)
{
    // gen8/1 made to give read-ahead as its new drives' default: they were
    // built without it.
    const Controller& gen8 = CONTROLLERS[2];
    startOver();
    ASSERT_EQ(sim("patch 6 ctrl QX8_CTRL_PROPERTIES defaultLdPolicy=4"), "ok");
    ASSERT_EQ(call("POST", S + gen8.path + "/operations/refresh", "{}").status, 200);
    const Json properties = service(gen8);
    const std::vector<std::string> drives = firstDrives(poolOf(properties), 2);
    ASSERT_EQ(drives.size(), 2u);
    const Json settings = mirrorSettings(properties, drives);
    ASSERT_EQ(settings["readPolicy"]["default"], "READ-AHEAD") << settings.dump();
    const Json before = virtualDrivesOf(gen8.place);
    const e2e::Response r = call("POST", S + gen8.path + "/virtualdrives", creation(gen8, "1", drives, {2}));
    ASSERT_EQ(r.status, 201) << r.body;
    ASSERT_EQ(sim("settle"), "ok");
    const Json after = virtualDrivesOf(gen8.place);
    ASSERT_EQ(after.size(), before.size() + 1);
    const e2e::Response read =
        call("GET", S + gen8.path + "/virtualdrives/" + std::to_string(after.back()["targetId"].get<int>()), "");
    EXPECT_EQ(Json::parse(read.body)["value"]["properties"]["setting"]["readPolicy"], "READ-AHEAD")
        << read.body.substr(0, 1000);
    sim("patch 6 ctrl clear");
    startOver();
}

TEST_F(CreationService, AGen8StripeIsOneTheServiceListsForTheDrivesClass)
{
    // gen8/1 made to stripe solid-state drives by 64 KiB alone, hard disks
    // by 64 to 256 KiB: a group of its solid-state drives takes the former.
    const Controller& gen8 = CONTROLLERS[2];
    startOver();
    ASSERT_EQ(sim("patch 6 ctrl QX8_CTRL_STATIC_INFO stripeSizeSSD=2 stripeSizeHDD=14"), "ok");
    ASSERT_EQ(call("POST", S + gen8.path + "/operations/refresh", "{}").status, 200);
    const Json properties = service(gen8);
    const std::vector<std::string> drives = firstDrives(poolOf(properties), 2);
    ASSERT_EQ(drives.size(), 2u);
    const Json settings = mirrorSettings(properties, drives);
    ASSERT_EQ(settings["stripeSize"]["allowed"], Json::array({Json{{"value", 64}, {"unit", "KiB"}}})) << settings.dump();
    for (const unsigned kib : {64u, 128u}) {
        std::string body = creation(gen8, "1", drives, {2});
        body.insert(body.find(R"(, "size")"), R"(, "stripeSize": {"value": )" + std::to_string(kib) + R"(, "unit": "KiB"})");
        const Json before = virtualDrivesOf(gen8.place);
        const e2e::Response r = call("POST", S + gen8.path + "/virtualdrives", body);
        ASSERT_EQ(sim("settle"), "ok");
        if (kib == 64) {
            EXPECT_EQ(r.status, 201) << r.body;
            EXPECT_EQ(virtualDrivesOf(gen8.place).size(), before.size() + 1);
            startOver();
            ASSERT_EQ(sim("patch 6 ctrl QX8_CTRL_STATIC_INFO stripeSizeSSD=2 stripeSizeHDD=14"), "ok");
            ASSERT_EQ(call("POST", S + gen8.path + "/operations/refresh", "{}").status, 200);
            continue;
        }
        EXPECT_EQ(r.status, 400) << r.body;
        EXPECT_EQ(e2e::firstDescription(r), e2e::valueNotTaken("virtualDrives[0].stripeSize")) << r.body;
        EXPECT_EQ(virtualDrivesOf(gen8.place), before);
    }
    sim("patch 6 ctrl clear");
    startOver();
}

TEST_F(CreationService, AnIrRaid1eIsRefusedAsTheServiceNoLongerOffersIt)
{
    // gen7/3 listed "1E" as configurable of its word's drive counts and
    // refused every one. Its firmware builds a new 1E as mirrored pairs,
    // which read as a RAID 1: the service lists the level as one it does
    // not configure, offers it in no configuration, and the creation
    // refuses it naming the level.
    const Controller& ir = CONTROLLERS[1];
    startOver();
    const Json properties = service(ir);
    Json level;
    for (const Json& l : properties["raidLevels"])
        if (l["raidLevel"] == "1E") level = l;
    ASSERT_TRUE(level.is_object()) << properties["raidLevels"].dump();
    EXPECT_FALSE(level.value("isConfigurable", true)) << level.dump();
    for (const char* list : {"allowedConfiguration", "allowedSimpleConfiguration"})
        for (const Json& row : properties.value(list, Json::array()))
            EXPECT_NE(row["raidId"], level["raidId"]) << list << ": " << row.dump();
    const std::vector<std::string> drives = firstDrives(poolOf(properties), 4);
    ASSERT_EQ(drives.size(), 4u);
    expectRefused(ir, "1E", drives, {4}, "driveGroup.raidLevel");
}

TEST_F(CreationService, WhatTheServiceDoesNotListIsRefusedNamingTheMember)
{
    startOver();
    const Controller& older = CONTROLLERS[0];
    const Controller& ir = CONTROLLERS[1];
    const Controller& gen8 = CONTROLLERS[2];
    // gen7/0 lists "1E" as not configurable and a mirror of two drives at
    // most; the drives are its free ones of every kind, which the rule
    // refuses before the controller could refuse their mix.
    const std::vector<std::string> olderPool = allOf(service(older));
    ASSERT_GE(olderPool.size(), 4u);
    expectRefused(older, "1E", firstDrives(olderPool, 3), {3}, "driveGroup.raidLevel");
    expectRefused(older, "1E", firstDrives(olderPool, 4), {4}, "driveGroup.raidLevel");
    expectRefused(older, "1", firstDrives(olderPool, 4), {4}, "driveGroup.spanDrives");
    // The IR controller lists no RAID 00.
    const std::vector<std::string> irPool = allOf(service(ir));
    ASSERT_GE(irPool.size(), 4u);
    expectRefused(ir, "00", firstDrives(irPool, 4), {2, 2}, "driveGroup.raidLevel");
    // The Gen8 controller's mirror of one drive and parity of two, and a
    // mirror past its two drives, were answered by the firmware's refusal
    // or built as another level.
    const std::vector<std::string> gen8Pool = allOf(service(gen8));
    ASSERT_GE(gen8Pool.size(), 2u);
    expectRefused(gen8, "1", firstDrives(gen8Pool, 1), {1}, "driveGroup.spanDrives");
    expectRefused(gen8, "5", firstDrives(gen8Pool, 2), {2}, "driveGroup.spanDrives");
    if (gen8Pool.size() >= 4) expectRefused(gen8, "1", firstDrives(gen8Pool, 4), {4}, "driveGroup.spanDrives");
}

TEST_F(CreationService, AnUpdateOrACreationTakesOnlyTheSettingsTheServiceListsForItsDrives)
{
    // gen7/0's virtual drive 4 took a write-back its service does not list
    // (write-through and forced write-back), gen7/3's drive 0 a read-ahead,
    // a read-only access, an exclusive cluster access and an enabled disk
    // cache, none of which its service lists; each is refused naming the
    // member, and nothing of the request changes.
    startOver();
    const Controller& older = CONTROLLERS[0];
    const Controller& ir = CONTROLLERS[1];
    const struct {
        const Controller& c;
        const char* drive;
        const char* body;
        const char* member;
    } updates[] = {
        {older, "4", R"({"setting": {"writePolicy": "WRITE-BACK"}})", "setting.writePolicy"},
        {older, "4", R"({"name": "kept", "setting": {"readPolicy": "NO-READ-AHEAD", "writePolicy": "WRITE-BACK"}})",
         "setting.writePolicy"},
        {ir, "0", R"({"setting": {"readPolicy": "READ-AHEAD"}})", "setting.readPolicy"},
        {ir, "0", R"({"setting": {"accessPolicy": "READ-ONLY"}})", "setting.accessPolicy"},
        {ir, "0", R"({"setting": {"diskCachePolicy": "ENABLED"}})", "setting.diskCachePolicy"},
        {ir, "0", R"({"clusterAccess": "EXCLUSIVE"})", "clusterAccess"},
    };
    for (const auto& u : updates) {
        const std::string name = std::string(u.c.path) + " " + u.body;
        const Json before = virtualDrivesOf(u.c.place);
        const e2e::Response r = call("PUT", S + u.c.path + "/virtualdrives/" + u.drive, u.body);
        EXPECT_EQ(r.status, 400) << name << ": " << r.body;
        EXPECT_EQ(e2e::firstDescription(r), e2e::valueNotTaken(u.member)) << name << ": " << r.body;
        ASSERT_EQ(sim("settle"), "ok");
        EXPECT_EQ(virtualDrivesOf(u.c.place), before) << name;
    }
    // What the service lists is set.
    const e2e::Response forced =
        call("PUT", S + older.path + "/virtualdrives/4", R"({"setting": {"writePolicy": "FORCED-WRITE-BACK"}})");
    ASSERT_EQ(forced.status, 200) << forced.body;
    const Json p = Json::parse(call("GET", S + older.path + "/virtualdrives/4", "").body)["value"]["properties"];
    EXPECT_EQ(p["setting"]["writePolicy"], "FORCED-WRITE-BACK") << p.dump().substr(0, 800);

    // gen7/3 built a fast initialization (which then kept the drive from
    // being deleted until it ended), an enabled disk cache and the power
    // saving asked, where its service lists none, disabled and none; gen8/1
    // an enabled disk cache on solid-state drives (5 and 21), where its
    // service lists the disk cache left unchanged alone.
    startOver();
    const Controller& gen8 = CONTROLLERS[2];
    const std::vector<std::string> irDrives = firstDrives(poolOf(service(ir)), 2);
    ASSERT_EQ(irDrives.size(), 2u);
    const std::vector<std::string> solidState = {"5", "21"};
    const struct {
        const Controller& c;
        const std::vector<std::string>& drives;
        const char* drive;   // inserted in the virtual drive
        const char* group;   // inserted in the drive group
        const char* member;  // null: built
    } creations[] = {
        {ir, irDrives, R"(, "initialization": "FAST")", "", "virtualDrives[0].initialization"},
        {ir, irDrives, R"(, "setting": {"initialization": "FAST"})", "", "virtualDrives[0].setting.initialization"},
        {ir, irDrives, R"(, "setting": {"powerSavingPolicy": "MAX"})", "", "virtualDrives[0].setting.powerSavingPolicy"},
        {ir, irDrives, R"(, "setting": {"diskCachePolicy": "ENABLED"})", "", "virtualDrives[0].setting.diskCachePolicy"},
        {ir, irDrives, "", R"("diskCachePolicy": "ENABLED", )", "driveGroup.diskCachePolicy"},
        {ir, irDrives,
         R"(, "initialization": "NONE", "setting": {"powerSavingPolicy": "NONE", "diskCachePolicy": "DISABLED"})",
         R"("diskCachePolicy": "DISABLED", )", nullptr},
        {gen8, solidState, R"(, "setting": {"diskCachePolicy": "ENABLED"})", "",
         "virtualDrives[0].setting.diskCachePolicy"},
        {gen8, solidState, "", R"("diskCachePolicy": "ENABLED", )", "driveGroup.diskCachePolicy"},
    };
    for (const auto& k : creations) {
        const std::string name = std::string(k.c.path) + " " + k.drive + " " + k.group;
        std::string body = creation(k.c, "1", k.drives, {2});
        body.insert(body.find(R"(, "size")"), k.drive);
        body.insert(body.find(R"("physicalDevices")"), k.group);
        const Json before = virtualDrivesOf(k.c.place);
        const e2e::Response r = call("POST", S + k.c.path + "/virtualdrives", body);
        ASSERT_EQ(sim("settle"), "ok");
        if (k.member == nullptr) {
            EXPECT_EQ(r.status, 201) << name << ": " << r.body;
            EXPECT_EQ(virtualDrivesOf(k.c.place).size(), before.size() + 1) << name;
            startOver();
            continue;
        }
        EXPECT_EQ(r.status, 400) << name << ": " << r.body;
        EXPECT_EQ(e2e::firstDescription(r), e2e::valueNotTaken(k.member)) << name << ": " << r.body;
        EXPECT_EQ(virtualDrivesOf(k.c.place), before) << name;
    }
    startOver();
}

TEST_F(CreationService, TheServiceListsOnlyWhatItsCreationBuilds)
{
    startOver();
    // gen7/0 offered "1E", which it marks not configurable, in allowed
    // configurations.
    const Json properties = service(CONTROLLERS[0]);
    std::set<int> notConfigurable;
    for (const Json& l : properties["raidLevels"])
        if (!l.value("isConfigurable", true)) notConfigurable.insert(l["raidId"].get<int>());
    EXPECT_FALSE(notConfigurable.empty()) << properties["raidLevels"].dump();
    for (const Json& row : properties.value("allowedConfiguration", Json::array()))
        EXPECT_EQ(notConfigurable.count(row["raidId"].get<int>()), 0u) << row.dump();
    // The Gen8 service listed every cluster access; its creation builds
    // shared access alone. Every one listed is built.
    const Controller& gen8 = CONTROLLERS[2];
    const Json offered = service(gen8);
    const std::vector<std::string> drives = firstDrives(poolOf(offered), 2);
    ASSERT_EQ(drives.size(), 2u);
    for (const Json& settings : offered["settings"]) {
        const Json listedAccess = settings["clusterAccess"]["allowed"];
        EXPECT_EQ(listedAccess, Json::array({"SHARED"})) << settings["settingId"];
    }
    for (const char* access : {"SHARED", "EXCLUSIVE"}) {
        std::string body = creation(gen8, "1", drives, {2});
        body.insert(body.find(R"(, "size")"), std::string(R"(, "clusterAccess": ")") + access + "\"");
        const Json before = virtualDrivesOf(gen8.place);
        const e2e::Response r = call("POST", S + gen8.path + "/virtualdrives", body);
        ASSERT_EQ(sim("settle"), "ok");
        if (std::string(access) == "SHARED") {
            EXPECT_EQ(r.status, 201) << r.body;
        } else {
            EXPECT_EQ(e2e::firstDescription(r), e2e::valueNotTaken("virtualDrives[0].clusterAccess")) << r.body;
            EXPECT_EQ(virtualDrivesOf(gen8.place), before);
        }
        startOver();
    }
}

}  // namespace
