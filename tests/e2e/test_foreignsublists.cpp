// The lists below a drive group or a virtual drive answer as the element's
// own GET with the same "?foreign=" answers it, through lighttpd: where the
// GET does not find the element the list is not found alike, and where it
// does the list holds only elements of the element's own configuration,
// linked with "?foreign=1" where they are foreign. The controller's list
// of virtual drives with "?foreign=1" is the foreign configuration's, and
// two foreign configurations of a Gen8 controller each list their own
// drives.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using e2e::firstCode;
typedef nlohmann::ordered_json Json;

const std::string G7 = "/1.0/servers/0/controllers/gen7/0";
const std::string G8 = "/1.0/servers/0/controllers/gen8/1";
// gen8/1's place in the simulator's dump.
const int GEN8_MODEL = 6;

template <typename Suite>
class ForeignListsTest : public e2e::LoggedInTest<Suite> {
protected:
    using e2e::LoggedInTest<Suite>::rig;
    using e2e::LoggedInTest<Suite>::admin;

    static e2e::Response call(const std::string& path)
    {
        return rig->request("GET", rig->uriPrefix() + path, "", {*admin});
    }
    static Json jsonOf(const e2e::Response& r)
    {
        const Json parsed = Json::parse(r.body, nullptr, false);
        return parsed.is_discarded() ? Json::object() : parsed;
    }
    // What follows the element's segment in each element's self link: its
    // id and the query the link carries.
    static std::vector<std::string> selfIds(const Json& list)
    {
        std::vector<std::string> ids;
        for (const Json& v : list.value("values", Json::array())) {
            const std::string uri = v["self"].value("uri", "");
            ids.push_back(uri.substr(uri.rfind('/') + 1));
        }
        return ids;
    }
    static std::vector<int> deviceIds(const Json& list)
    {
        std::vector<int> ids;
        for (const Json& v : list.value("values", Json::array())) ids.push_back(v["properties"].value("deviceId", -1));
        return ids;
    }
};

class OlderForeignSubLists : public ForeignListsTest<OlderForeignSubLists> {
public:
    static constexpr const char* NAME = "olderforeignsublists";
    static void prepare(e2e::RigOptions&, const std::string&) {}
};

// gen7/0's group 5 is native (virtual drive 6 on drive 29), group 6 the
// foreign configuration's (virtual drive 255 on drive 31). Each list of a
// group, asked with each query, answers as the group's GET with that
// query: not found where the GET is, else its own elements alone, as many
// as the GET counts.
TEST_F(OlderForeignSubLists, EveryListOfAGroupAnswersAsTheGroupsGet)
{
    const struct {
        int group;
        const char* query;
        bool found;
    } asked[] = {
        {5, "", true}, {5, "?foreign=0", true}, {5, "?foreign=1", false},
        {6, "", false}, {6, "?foreign=0", false}, {6, "?foreign=1", true},
    };
    const struct {
        const char* list;
        const char* count;  // the GET's count of the list's elements
        // The elements' own links, in the native group 5 and in the foreign
        // group 6; empty where the shipped topology does not fix them.
        std::vector<std::string> native, foreign;
    } lists[] = {
        {"virtualDrives", "virtualDriveCount", {"6"}, {"255?foreign=1"}},
        {"physicalDevices", "physicalDeviceCount", {"29"}, {"31"}},
        {"freeSpaces", "freeSpaceCount", {}, {}},
        {"spares", "dedicatedHotSpareCount", {}, {}},
    };
    for (const auto& a : asked) {
        const std::string group = G7 + "/drivegroups/" + std::to_string(a.group);
        const e2e::Response got = call(group + a.query);
        const Json value = jsonOf(got).value("value", Json::object());
        ASSERT_EQ(value.contains("properties"), a.found) << group << a.query << " " << got.body.substr(0, 300);
        const bool foreign = a.group == 6;
        for (const auto& l : lists) {
            const std::string path = group + "/" + l.list + a.query;
            SCOPED_TRACE(path);
            const e2e::Response r = call(path);
            if (!a.found) {
                EXPECT_EQ(r.status, got.status) << r.body.substr(0, 300);
                EXPECT_EQ(firstCode(r), firstCode(got)) << r.body.substr(0, 300);
                EXPECT_EQ(r.body.find("\"properties\""), std::string::npos) << r.body.substr(0, 300);
                continue;
            }
            ASSERT_EQ(r.status, 200) << r.body.substr(0, 300);
            const Json listed = jsonOf(r);
            EXPECT_EQ(listed.value("count", -1), value["properties"].value(l.count, -2)) << r.body.substr(0, 300);
            const std::vector<std::string> ids = selfIds(listed);
            const std::vector<std::string>& expected = foreign ? l.foreign : l.native;
            if (!expected.empty()) {
                EXPECT_EQ(ids, expected) << r.body.substr(0, 300);
            }
            for (const Json& v : listed.value("values", Json::array())) {
                const Json& p = v["properties"];
                if (p.contains("locality")) {
                    EXPECT_EQ(p["locality"], foreign ? "FOREIGN" : "NATIVE") << v.dump();
                }
                if (p.contains("isForeign")) {
                    EXPECT_EQ(p["isForeign"], foreign) << v.dump();
                }
                // A foreign virtual drive's links lead into the foreign
                // configuration, and it has no operations of its own.
                if (foreign && std::string(l.list) == "virtualDrives") {
                    EXPECT_FALSE(v["uris"].contains("operations")) << v.dump();
                    for (const char* link : {"physicalDevices", "driveGroup"})
                        EXPECT_NE(v["uris"].value(link, "").find("?foreign=1"), std::string::npos) << v.dump();
                }
            }
            if (std::string(l.list) == "freeSpaces") {
                for (const std::string& id : ids) EXPECT_EQ(id.find("?foreign=1") != std::string::npos, foreign) << id;
            }
        }
    }
}

// The operations below a group answer as the group's GET where it does
// not find the group; a virtual drive's operations are reached without
// "?foreign=1" alone (a foreign drive has none until its import, and the
// native drive of its number is not it), and the drive is left as it was.
TEST_F(OlderForeignSubLists, OperationsAreReachedThroughTheElementsOwnLinkAlone)
{
    const auto driveSix = [] {
        const nlohmann::json held = model();
        for (const nlohmann::json& v : held[0]["virtualDrives"])
            if (v["targetId"] == 6) return v;
        return nlohmann::json();
    };
    const nlohmann::json before = driveSix();
    ASSERT_FALSE(before.is_null());
    for (const std::string& group : {G7 + "/drivegroups/5?foreign=1", G7 + "/drivegroups/6"}) {
        const e2e::Response got = call(group);
        const std::string path = group.substr(0, group.find('?')) + "/operations" +
                                 (group.find('?') == std::string::npos ? "" : group.substr(group.find('?')));
        const e2e::Response r = call(path);
        EXPECT_EQ(r.status, got.status) << path << " " << r.body.substr(0, 300);
        EXPECT_EQ(firstCode(r), firstCode(got)) << path << " " << r.body.substr(0, 300);
    }
    EXPECT_EQ(call(G7 + "/drivegroups/5/operations").status, 200);
    EXPECT_EQ(call(G7 + "/virtualdrives/6/operations").status, 200);
    const e2e::Response listed = call(G7 + "/virtualdrives/6/operations?foreign=1");
    EXPECT_EQ(listed.status, 404) << listed.body.substr(0, 300);
    EXPECT_EQ(firstCode(listed), 69634) << listed.body.substr(0, 300);
    const e2e::Response located = rig->request("POST", rig->uriPrefix() + G7 + "/virtualdrives/6/operations/LOCATE?foreign=1",
                                               R"({"action": "START"})", {*admin});
    EXPECT_EQ(located.status, 404) << located.body.substr(0, 300);
    EXPECT_EQ(driveSix(), before);

    // A group's single operations are a native group's: with "?foreign=1"
    // neither the foreign group 6 nor the native group 5 of that number is
    // reached, by a descriptor or a write (which is refused as not found
    // before its route is served). The native group is one the group's
    // GET does not find with that query, and answered as it answers it.
    const nlohmann::json unchanged = model();
    const long long notForeign = firstCode(call(G7 + "/drivegroups/5?foreign=1"));
    ASSERT_EQ(notForeign, 12);
    for (const char* group : {"5", "6"})
        for (const char* operation : {"MIGRATION", "PROTECTION", "CONFIGURATION", "TRANSPORT-READY", "HIDE", "SECURITY"}) {
            const std::string path = G7 + "/drivegroups/" + group + "/operations/" + operation + "?foreign=1";
            const e2e::Response r = call(path);
            EXPECT_EQ(r.status, 400) << path << " " << r.body.substr(0, 300);
            EXPECT_EQ(firstCode(r), std::string(group) == "5" ? notForeign : 69634) << path;
        }
    const e2e::Response hidden = rig->request("POST", rig->uriPrefix() + G7 + "/drivegroups/2/operations/HIDE?foreign=1",
                                              R"({"action": "ENABLE"})", {*admin});
    EXPECT_EQ(hidden.status, 404) << hidden.body.substr(0, 300);
    EXPECT_EQ(firstCode(hidden), 69634) << hidden.body.substr(0, 300);
    ASSERT_EQ(sim("settle"), "ok");
    EXPECT_EQ(changedSince(unchanged), std::vector<std::string>{});
}

// The controller's list with "?foreign=1" holds the foreign configuration's
// drive, as its own GET describes it, and none of the native ones; the
// plain list holds the native ones alone.
TEST_F(OlderForeignSubLists, TheControllersForeignListHoldsTheForeignDrives)
{
    const Json foreign = jsonOf(call(G7 + "/virtualdrives?foreign=1"));
    ASSERT_EQ(selfIds(foreign), (std::vector<std::string>{"255?foreign=1"})) << foreign.dump().substr(0, 400);
    const Json own = jsonOf(call(G7 + "/virtualdrives/255?foreign=1"))["value"];
    const Json& listed = foreign["values"][0];
    for (const char* member : {"name", "locality", "raidLevel", "size", "state"})
        EXPECT_EQ(listed["properties"][member], own["properties"][member]) << member;
    EXPECT_EQ(listed["uris"], own["uris"]);
    EXPECT_EQ(foreign["count"], 1);

    const std::vector<std::string> native = selfIds(jsonOf(call(G7 + "/virtualdrives")));
    EXPECT_FALSE(native.empty());
    for (const std::string& id : native) EXPECT_EQ(id.find("foreign"), std::string::npos) << id;
    EXPECT_EQ(std::count(native.begin(), native.end(), "255"), 0);
}

// gen7/0 after virtual drive 2 is deleted and drive 23 arrives with a
// foreign configuration of its own: the controller numbers its native
// groups first, so a foreign drive's place in the configuration an import
// would give is not its group's number. Each foreign drive links the group
// that holds its drives, and that group lists them.
class OlderSecondForeignConfiguration : public ForeignListsTest<OlderSecondForeignConfiguration> {
public:
    static constexpr const char* NAME = "oldersecondforeignconfiguration";
    static void prepare(e2e::RigOptions&, const std::string&) {}
};

TEST_F(OlderSecondForeignConfiguration, EachForeignDriveLinksTheGroupThatHoldsItsDrives)
{
    const e2e::Response deleted =
        rig->request("POST", rig->uriPrefix() + G7 + "/virtualdrives/2/operations/DELETE",
                     R"({"action": "START", "parameters": {"isDestructive": true, "purgeCache": false}})", {*admin});
    ASSERT_EQ(deleted.status, 200) << deleted.body;
    ASSERT_EQ(sim("pd 0 23 foreign"), "ok");
    sim("event 0 308");
    sim("settle");
    const Json foreign = jsonOf(call(G7 + "/virtualdrives?foreign=1"));
    ASSERT_EQ(foreign.value("count", 0), 2) << foreign.dump().substr(0, 400);
    std::set<std::vector<int>> members;
    for (const Json& v : foreign["values"]) {
        SCOPED_TRACE(v["self"].dump());
        const std::vector<int> own =
            deviceIds(jsonOf(call(v["uris"]["physicalDevices"].get<std::string>().substr(rig->uriPrefix().size()))));
        members.insert(own);
        const std::string group = v["uris"].value("driveGroup", "");
        ASSERT_NE(group.find("?foreign=1"), std::string::npos) << v["uris"].dump();
        const std::string base = group.substr(rig->uriPrefix().size(), group.find('?') - rig->uriPrefix().size());
        EXPECT_EQ(deviceIds(jsonOf(call(base + "/physicalDevices?foreign=1"))), own) << base;
    }
    EXPECT_EQ(members, (std::set<std::vector<int>>{{23}, {31}}));
}

// gen8/1 with free drives 22 to 33: drives 25 and 26 each arrive with a
// foreign configuration of their own, beside the shipped one on drive 11.
// The three foreign configurations share their array's id; each foreign
// drive lists its own drive alone, in its list and in its count per span.
class Gen8TwoForeignConfigurations : public ForeignListsTest<Gen8TwoForeignConfigurations> {
public:
    static constexpr const char* NAME = "gen8twoforeignconfigurations";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        Json topology = Json::parse(e2e::readFile(ZALTRA_SOURCE_DIR "/ctlsim/topology.json"));
        Json& drives = topology["controllers"][GEN8_MODEL]["drives"];
        for (int id = 22; id <= 33; ++id)
            drives.push_back({{"deviceId", id},
                              {"media", "HDD"},
                              {"interface", "SAS"},
                              {"blocks", 3907029168},
                              {"serial", "SIMG82PD" + std::to_string(id)},
                              {"state", "unconfigured"}});
        e2e::writeFile(folder + "/topology.json", topology.dump());
        options.env["ZALTRA_SIM_TOPOLOGY"] = folder + "/topology.json";
    }
};

TEST_F(Gen8TwoForeignConfigurations, EachForeignDriveListsItsOwnDrives)
{
    for (const char* drive : {"25", "26"})
        ASSERT_EQ(sim("pd " + std::to_string(GEN8_MODEL) + " " + drive + " foreign"), "ok");
    sim("settle");
    const Json foreign = jsonOf(call(G8 + "/virtualdrives?foreign=1"));
    std::set<std::vector<int>> members;
    for (const Json& v : foreign.value("values", Json::array())) {
        const std::string id = v["properties"].value("displayId", "");
        SCOPED_TRACE("virtual drive " + id);
        const Json listed = jsonOf(call(G8 + "/virtualdrives/" + id + "/physicalDevices?foreign=1"));
        const std::vector<int> drives = deviceIds(listed);
        EXPECT_EQ(drives.size(), 1u) << listed.dump().substr(0, 400);
        members.insert(drives);
        const Json own = jsonOf(call(G8 + "/virtualdrives/" + id + "?foreign=1"))["value"]["properties"];
        EXPECT_EQ(own["physicalDeviceCountInSpan"], Json::array({1})) << own.dump().substr(0, 400);
    }
    EXPECT_EQ(members, (std::set<std::vector<int>>{{11}, {25}, {26}})) << foreign.dump().substr(0, 600);
}

}  // namespace
