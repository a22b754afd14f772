// A virtual drive's update on the shipped topology, on both generations:
// every member the drive offers as changeable (a Gen8 drive's
// "modifiableProperties") reaches the drive as asked, and a body with any
// member the update does not change, or of another type than it takes,
// is refused whole, naming it. The
// simulator's model shows the drive changed as asked and no other drive
// changed at all.

#include "Accounts.h"
#include "Answers.h"
#include "Operations.h"
#include "Rig.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

const std::string S = "/1.0/servers/0/controllers/";

std::string notChangeable(const std::string& member)
{
    return "Schema validation error Additional Info: The member \"" + member +
           "\" names a property the drive does not let change.";
}

class UpdateMembers : public e2e::LoggedInTest<UpdateMembers> {
public:
    static constexpr const char* NAME = "updatemembers";
    static void prepare(e2e::RigOptions&, const std::string&) {}

protected:
    static e2e::Response call(const std::string& verb, const std::string& path, const std::string& body)
    {
        return rig->request(verb, rig->uriPrefix() + path, body, {*admin});
    }
    static nlohmann::json controllerOf(unsigned place)
    {
        return model()[place];
    }
    // The drive's own entry in the model, and the controller without it.
    static nlohmann::json driveOf(const nlohmann::json& controller, int target)
    {
        for (const nlohmann::json& v : controller["virtualDrives"])
            if (v["targetId"] == target) return v;
        return nlohmann::json();
    }
    // The controller's configuration but the drive: its other virtual
    // drives, its arrays, drives and spares.
    static nlohmann::json othersOf(const nlohmann::json& controller, int target)
    {
        nlohmann::json others = {{"arrays", controller["arrays"]},
                                 {"drives", controller["drives"]},
                                 {"spares", controller["spares"]},
                                 {"virtualDrives", nlohmann::json::array()}};
        for (const nlohmann::json& v : controller["virtualDrives"])
            if (v["targetId"] != target) others["virtualDrives"].push_back(v);
        return others;
    }
    static nlohmann::json read(const std::string& path)
    {
        const e2e::Response r = call("GET", path, "");
        const nlohmann::json body = nlohmann::json::parse(r.body, nullptr, false);
        EXPECT_EQ(r.status, 200) << path << ": " << r.body.substr(0, 1000);
        return body.is_object() && body.contains("value") ? body["value"] : nlohmann::json::object();
    }

    struct Applied {
        const char* body;
        std::size_t byte;  // of the drive's properties in the model
        unsigned mask, expected;
        const char* shown;  // JSON pointer into the drive's read
        nlohmann::json value;
    };
    // Each body is answered 200; the drive's model holds it, its read shows
    // it, and the controller's other drives are as they were.
    static void expectApplied(const std::string& path, unsigned place, int target, const std::vector<Applied>& rows)
    {
        for (const Applied& a : rows) {
            const nlohmann::json before = controllerOf(place);
            const e2e::Response r = call("PUT", path, a.body);
            EXPECT_EQ(r.status, 200) << path << " " << a.body << ": " << r.body;
            EXPECT_EQ(e2e::firstCode(r), 0) << path << " " << a.body << ": " << r.body;
            ASSERT_EQ(sim("settle"), "ok");
            const nlohmann::json after = controllerOf(place);
            const nlohmann::json drive = driveOf(after, target);
            ASSERT_TRUE(drive.is_object()) << path;
            EXPECT_EQ(drive["properties"][a.byte].get<unsigned>() & a.mask, a.expected) << path << " " << a.body;
            EXPECT_EQ(e2e::differences(othersOf(after, target), othersOf(before, target)), std::vector<std::string>())
                << path << " " << a.body;
            const nlohmann::json shown = read(path)["properties"];
            EXPECT_EQ(shown.value(nlohmann::json::json_pointer(a.shown), nlohmann::json()), a.value)
                << path << " " << a.body << " " << a.shown;
        }
    }
    // Each body is answered 400 naming its member; nothing of it reaches
    // the controller, the name it also asks included.
    static void expectRefusedWhole(const std::string& path, unsigned place,
                                   const std::vector<std::pair<const char*, const char*>>& rows)
    {
        for (const auto& row : rows) {
            const nlohmann::json before = controllerOf(place);
            const std::string name = read(path)["properties"].value("name", std::string("<none>"));
            const e2e::Response r = call("PUT", path, row.first);
            EXPECT_EQ(r.status, 400) << path << " " << row.first << ": " << r.body;
            EXPECT_EQ(e2e::firstCode(r), 69633) << path << " " << row.first << ": " << r.body;
            EXPECT_EQ(e2e::firstDescription(r), notChangeable(row.second)) << path << " " << row.first;
            ASSERT_EQ(sim("settle"), "ok");
            EXPECT_EQ(e2e::differences(othersOf(controllerOf(place), -1), othersOf(before, -1)), std::vector<std::string>())
                << path << " " << row.first;
            EXPECT_EQ(read(path)["properties"].value("name", std::string("<none>")), name) << path << " " << row.first;
        }
    }
};

TEST_F(UpdateMembers, AGen8UpdateAppliesEveryMemberItsDriveOffersAndRefusesTheRestWhole)
{
    const std::string path = S + "gen8/1/virtualdrives/2";
    // A controller that unmaps lets the drive's unmap kinds change.
    ASSERT_EQ(sim("patch 6 ctrl QX8_CTRL_STATIC_INFO supportScsiUnmap=1 supportScsiWsUnmap=1"), "ok");
    ASSERT_EQ(call("POST", S + "gen8/1/operations/refresh", "{}").status, 200);
    const nlohmann::json offered = read(path)["modifiableProperties"];
    for (const char* place : {"/name", "/enableBGI", "/setting/readPolicy", "/setting/writePolicy",
                              "/setting/ioCachePolicy", "/setting/powerSavingPolicy", "/setting/diskCachePolicy",
                              "/diskCachePolicy", "/current/scsiUnmap", "/current/scsiWsUnmap"})
        EXPECT_EQ(offered.value(nlohmann::json::json_pointer(place), nlohmann::json()), true)
            << place << " " << offered.dump();

    // The model keeps the record from its name on: the background
    // initialisation at 23, the power saving at 22, the disk cache at 21,
    // the unmap kinds in the bits of 28.
    expectApplied(path, 6, 2,
                  {{R"({"name": "p3", "enableBGI": false})", 23, 0xFF, 1, "/enableBGI", false},
                   {R"({"enableBGI": true})", 23, 0xFF, 0, "/enableBGI", true},
                   {R"({"setting": {"powerSavingPolicy": "T10"}})", 22, 0xFF, 4, "/setting/powerSavingPolicy",
                    nlohmann::json::array({"T10"})},
                   {R"({"diskCachePolicy": "DISABLED"})", 21, 0xFF, 2, "/diskCachePolicy", "DISABLED"},
                   {R"({"setting": {"diskCachePolicy": "ENABLED"}})", 21, 0xFF, 1, "/diskCachePolicy", "ENABLED"},
                   {R"({"current": {"scsiUnmap": "ENABLED"}})", 28, 1, 1, "/current/scsiUnmap", "ENABLED"},
                   {R"({"current": {"scsiWsUnmap": "ENABLED"}})", 28, 2, 2, "/current/scsiWsUnmap", "ENABLED"},
                   {R"({"current": {"scsiUnmap": "DISABLED"}})", 28, 1, 0, "/current/scsiUnmap", "DISABLED"}});
    EXPECT_EQ(read(path)["properties"]["name"], "p3");

    // What the drive shows but no update changes, and a member in a place
    // the update does not read it.
    expectRefusedWhole(path, 6,
                       {{R"({"name": "whole", "setting": {"accessPolicy": "READ-ONLY"}})", "setting.accessPolicy"},
                        {R"({"name": "whole", "clusterAccess": "SHARED"})", "clusterAccess"},
                        {R"({"name": "whole", "raidLevel": "5"})", "raidLevel"},
                        {R"({"name": "whole", "setting": {"scsiUnmap": "ENABLED"}})", "setting.scsiUnmap"},
                        {R"({"name": "whole", "current": {"accessPolicy": "READ-ONLY"}})", "current.accessPolicy"},
                        {R"({"enableBGI": false, "powerSavingPolicy": "T10"})", "powerSavingPolicy"}});

    // A controller that does not unmap offers neither unmap kind, and its
    // update refuses them.
    ASSERT_EQ(sim("patch 6 ctrl clear"), "ok");
    ASSERT_EQ(call("POST", S + "gen8/1/operations/refresh", "{}").status, 200);
    EXPECT_EQ(read(path)["modifiableProperties"]["current"]["scsiUnmap"], false);
    expectRefusedWhole(path, 6, {{R"({"name": "whole", "current": {"scsiUnmap": "ENABLED"}})", "current.scsiUnmap"}});

    // A value of no listed text, or of another type, is refused by its
    // member, and nothing of the body is sent. Every member the update
    // takes, of another type, is named by its place: the policies were
    // answered as a policy the firmware does not know, or as a value no
    // row names, and the unmap kinds even where they are not offered.
    const std::string before = read(path)["properties"].dump();
    const auto ofWrongType = [](const char* member) {
        return "Schema validation error Additional Info: The request has no member \"" + std::string(member) +
               "\" of the type the route takes.";
    };
    const struct {
        const char* body;
        std::string description;
    } bad[] = {
        {R"({"setting": {"powerSavingPolicy": "t10"}})", e2e::valueNotTaken("setting.powerSavingPolicy")},
        {R"({"diskCachePolicy": "ENABLED", "setting": {"diskCachePolicy": "DISABLED"}})",
         e2e::valueNotTaken("diskCachePolicy")},
        {R"({"enableBGI": "no"})", ofWrongType("enableBGI")},
        {R"({"name": 7})", ofWrongType("name")},
        {R"({"name": "whole", "setting": {"readPolicy": 5}})", ofWrongType("setting.readPolicy")},
        {R"({"name": "whole", "setting": {"writePolicy": 1}})", ofWrongType("setting.writePolicy")},
        {R"({"name": "whole", "setting": {"ioCachePolicy": null}})", ofWrongType("setting.ioCachePolicy")},
        {R"({"name": "whole", "setting": {"diskCachePolicy": true}})", ofWrongType("setting.diskCachePolicy")},
        {R"({"name": "whole", "setting": {"powerSavingPolicy": ["T10"]}})", ofWrongType("setting.powerSavingPolicy")},
        {R"({"name": "whole", "diskCachePolicy": 1})", ofWrongType("diskCachePolicy")},
        {R"({"name": "whole", "setting": "T10"})", ofWrongType("setting")},
        {R"({"name": "whole", "current": {"scsiUnmap": 1}})", ofWrongType("current.scsiUnmap")},
        {R"({"name": "whole", "current": {"scsiWsUnmap": false}})", ofWrongType("current.scsiWsUnmap")},
        {R"({"name": "whole", "current": "ENABLED"})", ofWrongType("current")},
    };
    for (const auto& b : bad) {
        const nlohmann::json model = controllerOf(6);
        const e2e::Response r = call("PUT", path, b.body);
        EXPECT_EQ(r.status, 400) << b.body << ": " << r.body;
        EXPECT_EQ(e2e::firstCode(r), 69633) << b.body << ": " << r.body;
        EXPECT_EQ(e2e::firstDescription(r), b.description) << b.body;
        ASSERT_EQ(sim("settle"), "ok");
        EXPECT_EQ(controllerOf(6), model) << b.body;
    }
    EXPECT_EQ(read(path)["properties"].dump(), before);
}

TEST_F(UpdateMembers, AnOlderUpdateAppliesEveryMemberItTakesAndRefusesTheRestWhole)
{
    const std::string path = S + "gen7/0/virtualdrives/3";
    // The record from its start: the access policy at 21, the background
    // initialisation at 24, the cluster access in bit 2 of 25.
    expectApplied(path, 0, 3,
                  {{R"({"name": "older", "enableBGI": false})", 24, 0xFF, 1, "/name", "older"},
                   {R"({"clusterAccess": "EXCLUSIVE"})", 25, 4, 4, "/name", "older"},
                   {R"({"setting": {"accessPolicy": "READ-ONLY"}})", 21, 0xFF, 2, "/name", "older"},
                   {R"({"setting": {"accessPolicy": "READ-WRITE"}, "clusterAccess": "SHARED"})", 25, 4, 0, "/name",
                    "older"}});
    expectRefusedWhole(path, 0,
                       {{R"({"name": "whole", "powerSavingPolicy": "MAX"})", "powerSavingPolicy"},
                        {R"({"name": "whole", "setting": {"powerSavingPolicy": "MAX"}})", "setting.powerSavingPolicy"},
                        {R"({"name": "whole", "raidLevel": "5"})", "raidLevel"},
                        {R"({"name": "whole", "current": {"scsiUnmap": "ENABLED"}})", "current.scsiUnmap"},
                        {R"({"enableBGI": true, "diskCachePolicy": "ENABLED"})", "diskCachePolicy"}});

    // Every member the update takes, of another type, is refused by its
    // name and nothing of the body is sent; the access and disk-cache
    // policies and the cluster access were answered as values no row
    // names, and a number of a policy the controller fixes as not
    // changeable.
    const struct {
        const char* body;
        const char* member;
    } wrong[] = {
        {R"({"name": 7})", "name"},
        {R"({"name": "whole", "enableBGI": "no"})", "enableBGI"},
        {R"({"name": "whole", "setting": "READ-AHEAD"})", "setting"},
        {R"({"name": "whole", "setting": {"readPolicy": 4}})", "setting.readPolicy"},
        {R"({"name": "whole", "setting": {"writePolicy": 1}})", "setting.writePolicy"},
        {R"({"name": "whole", "setting": {"ioCachePolicy": null}})", "setting.ioCachePolicy"},
        {R"({"name": "whole", "setting": {"accessPolicy": 2}})", "setting.accessPolicy"},
        {R"({"name": "whole", "setting": {"diskCachePolicy": true}})", "setting.diskCachePolicy"},
        {R"({"name": "whole", "clusterAccess": 1})", "clusterAccess"},
        {R"({"clusterAccess": ["EXCLUSIVE"]})", "clusterAccess"},
    };
    for (const auto& w : wrong) {
        const nlohmann::json before = controllerOf(0);
        const e2e::Response r = call("PUT", path, w.body);
        EXPECT_EQ(r.status, 400) << w.body << ": " << r.body;
        EXPECT_EQ(e2e::firstCode(r), 69633) << w.body << ": " << r.body;
        EXPECT_EQ(e2e::firstDescription(r), "Schema validation error Additional Info: The request has no member \"" +
                                                std::string(w.member) + "\" of the type the route takes.")
            << w.body;
        ASSERT_EQ(sim("settle"), "ok");
        EXPECT_EQ(controllerOf(0), before) << w.body;
    }
}

}  // namespace
