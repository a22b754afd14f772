// An SSD cache is created as any virtual drive is, through lighttpd on the
// default topology: its drives and spares by the rule for drives that take
// data (solid-state drives only, each named once), its level and drive
// count by the cache levels gen7/0's configuration service lists, every
// one of its virtual drives a cache drive, and alone in its request. Each
// request is built as asked or refused naming the member or the drive,
// and a refusal leaves gen7/0 as the simulator had it.

#include "Accounts.h"
#include "Answers.h"
#include "Operations.h"
#include "Rig.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

typedef nlohmann::json Json;

// gen7/0's free drives: 18 and 19 (SATA solid-state drives), 13, 23 and
// 33 (SAS hard disks).
class SsdCacheCreation : public e2e::OlderDriveOperationTest<SsdCacheCreation> {
public:
    static constexpr const char* NAME = "ssdcachecreation";

protected:
    static std::string uris(const std::vector<int>& ids)
    {
        std::string out;
        for (int id : ids) out += (out.empty() ? "\"" : ", \"") + rig->uriPrefix() + DRIVES + std::to_string(id) + "\"";
        return out;
    }
    // An entry of one span: a cache where the drive's members hold its type.
    static std::string entry(const char* level, const std::vector<int>& drives, const std::string& virtualDrives,
                             const std::string& spares = "")
    {
        return std::string(R"({"driveGroup": {"raidLevel": ")") + level + R"(", "physicalDevices": [)" +
               uris(drives) + R"(], "spanDrives": [)" + std::to_string(drives.size()) + R"(]}, "virtualDrives": [)" +
               virtualDrives + "]" + spares + "}";
    }
    static std::string cache(const char* level, const std::vector<int>& drives, const std::string& spares = "")
    {
        return entry(level, drives, R"({"type": "TIDEWELL2", "name": "cache", "setting": {"writePolicy": "WRITE-THRU"}})",
                     spares);
    }
    static std::string plain(const std::vector<int>& drives)
    {
        return entry("1", drives, R"({"name": "plain", "size": {"storage": {"value": 10, "unit": "GB"}}})");
    }
    static std::string request(const std::vector<std::string>& entries)
    {
        std::string out;
        for (const std::string& e : entries) out += (out.empty() ? "" : ", ") + e;
        return R"({"parameters": [)" + out + "]}";
    }
    static std::string spare(int id)
    {
        return R"(, "spares": [{"physicalDevice": )" + uris({id}) + R"(, "spareType": "DEDICATED-HOT-SPARE"}])";
    }
    // gen7/0 as the simulator holds it, without the events its clock and
    // its writes raise.
    static Json gen70() { return model()[0]; }
    static std::string driveRefused(int id, const std::string& why)
    {
        return "Schema validation error Additional Info: Physical drive " + std::to_string(id) +
               " cannot take data: " + why + ".";
    }
};

const char* const CREATE = "/1.0/servers/0/controllers/gen7/0/virtualdrives";

TEST_F(SsdCacheCreation, ACacheIsJudgedAsAnyCreationAndBuiltAloneOrRefusedWhole)
{
    const std::string notSolidState = "it is not a solid-state drive";
    const struct {
        const char* name;
        std::string body;
        std::string description;
    } refused[] = {
        {"a hard disk beside a solid-state drive", request({cache("1", {18, 23})}), driveRefused(23, notSolidState)},
        {"hard disks alone", request({cache("1", {13, 23})}), driveRefused(13, notSolidState)},
        {"a hard-disk spare", request({cache("1", {18, 19}, spare(23))}), driveRefused(23, notSolidState)},
        {"a drive named twice", request({cache("1", {18, 18})}),
         driveRefused(18, "the request names it more than once")},
        {"a plain entry before a cache", request({plain({13, 23}), cache("0", {18})}),
         e2e::valueNotTaken("parameters[1]")},
        {"a plain entry after a cache", request({cache("1", {18, 19}), plain({13, 23})}),
         e2e::valueNotTaken("parameters[1]")},
        {"two caches", request({cache("0", {18}), cache("0", {19})}), e2e::valueNotTaken("parameters[1]")},
        {"a plain drive in the cache's entry",
         request({entry("1", {18, 19}, R"({"type": "TIDEWELL2", "name": "cache"}, {"name": "plain"})")}),
         "Schema validation error Additional Info: The request has no member \"virtualDrives[1].type\"."},
        {"a drive of another type in the cache's entry",
         request({entry("1", {18, 19}, R"({"type": "TIDEWELL2", "name": "cache"}, {"type": "NORMAL", "name": "p"})")}),
         e2e::valueNotTaken("virtualDrives[1].type")},
        // The service lists a cache RAID 1E, not configurable, and a cache
        // RAID 5 of three drives at least.
        {"a cache level the service does not offer", request({cache("1E", {18, 19})}),
         e2e::valueNotTaken("driveGroup.raidLevel")},
        {"a parity cache of two drives", request({cache("5", {18, 19})}), e2e::valueNotTaken("driveGroup.spanDrives")},
    };
    const Json before = gen70();
    for (const auto& k : refused) {
        const e2e::Response r = post(CREATE, k.body);
        EXPECT_EQ(r.status, 400) << k.name << ": " << r.body;
        EXPECT_EQ(e2e::firstCode(r), 69633) << k.name << ": " << r.body;
        EXPECT_EQ(e2e::firstDescription(r), k.description) << k.name;
        ASSERT_EQ(sim("settle"), "ok");
        EXPECT_EQ(changedIn(0, before), std::vector<std::string>()) << k.name;
    }

    // A mirror of the two solid-state drives is built as the cache asked,
    // and nothing else changes.
    const e2e::Response built = post(CREATE, request({cache("1", {18, 19})}));
    ASSERT_EQ(built.status, 201) << built.body;
    ASSERT_EQ(sim("settle"), "ok");
    const Json after = gen70();
    ASSERT_EQ(after["virtualDrives"].size(), before["virtualDrives"].size() + 1);
    const Json& made = after["virtualDrives"].back();
    EXPECT_EQ(made["name"], "cache");
    EXPECT_EQ(made.value("ssdCache", false), true);
    EXPECT_EQ(made["raid"], 1);
    ASSERT_EQ(after["arrays"].size(), before["arrays"].size() + 1);
    EXPECT_EQ(after["arrays"].back()["drives"], Json::array({18, 19}));
    EXPECT_EQ(after["arrays"].back()["ref"], made["arrays"][0]);
    // What else the dump holds is as it was, but for the two drives the
    // cache took.
    const auto without = [](Json c) {
        c["virtualDrives"].erase(c["virtualDrives"].size() - 1);
        c["arrays"].erase(c["arrays"].size() - 1);
        return c;
    };
    Json was = before;
    was["virtualDrives"].push_back(nullptr);
    was["arrays"].push_back(nullptr);
    const std::vector<std::string> changed = e2e::differences(without(was), without(after), 32);
    for (const std::string& at : changed)
        EXPECT_TRUE(at.rfind("/drives/10/", 0) == 0 || at.rfind("/drives/11/", 0) == 0) << at;
}

}  // namespace
