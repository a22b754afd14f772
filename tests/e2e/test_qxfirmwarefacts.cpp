// What a QX controller's firmware offers, through lighttpd, on a topology
// of its own with nothing patched: reconstruction of a drive group, a
// consistency check of a redundant drive, transport-ready drive groups,
// the alarm of a board that carries one, the deletion of an SSD cache
// (and its drives no longer cached), and a deleted group giving its
// dedicated spare back. Group 0 is a RAID 1 cached by the SSD cache on
// drive 12; group 1 a RAID 0 with drive 11 dedicated to it; drive 13 free.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../common/JsonPath.h"
#include "libsysbase/Json.h"

namespace {

using namespace jsonpath;

const char* const TOPOLOGY = R"({"clock": "manual", "controllers": [
  {"kind": "QX", "product": "SIM RAID Facts", "serial": "FF0", "sasAddress": "0x50000000000d0f00",
   "pci": {"bus": 3, "device": 0, "function": 0}, "alarmHardware": true, "maxTransportableVDs": 4,
   "enclosures": [{"id": 252, "slots": 8}],
   "drives": [
     {"deviceId": 8, "enclosure": 252, "slot": 0, "blocks": 1000000, "state": "online"},
     {"deviceId": 9, "enclosure": 252, "slot": 1, "blocks": 1000000, "state": "online"},
     {"deviceId": 10, "enclosure": 252, "slot": 2, "blocks": 1000000, "state": "online"},
     {"deviceId": 11, "enclosure": 252, "slot": 3, "blocks": 1000000},
     {"deviceId": 12, "enclosure": 252, "slot": 4, "blocks": 1000000, "media": "SSD", "state": "online"},
     {"deviceId": 13, "enclosure": 252, "slot": 5, "blocks": 1000000}
   ],
   "arrays": [{"ref": 0, "drives": [8, 9]}, {"ref": 1, "drives": [10]}, {"ref": 2, "drives": [12]}],
   "virtualDrives": [
     {"targetId": 0, "raid": 1, "arrays": [0], "name": "mirror", "ssdCached": true},
     {"targetId": 1, "raid": 0, "arrays": [1], "name": "stripe"},
     {"targetId": 2, "raid": 0, "arrays": [2], "name": "cache", "ssdCache": true}
   ],
   "spares": [{"deviceId": 11, "type": "dedicated", "arrays": [1]}]}
]})";

const std::string CONTROLLER = "/1.0/servers/0/controllers/gen7/0";
// A QX controller's deletion says whether the drive's cached data goes too; a drive
// whose contents the server cannot read may hold a system and is confirmed.
const char* const DELETION = R"({"action": "START", "parameters": {"isDestructive": true, "purgeCache": false}})";

class QxFirmwareFacts : public e2e::LoggedInTest<QxFirmwareFacts> {
public:
    static constexpr const char* NAME = "qxfirmwarefacts";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        e2e::writeFile(folder + "/topology.json", TOPOLOGY);
        options.env["ZALTRA_SIM_TOPOLOGY"] = folder + "/topology.json";
    }

protected:
    static e2e::Response call(const char* method, const std::string& path, const std::string& body = "")
    {
        return rig->request(method, rig->uriPrefix() + CONTROLLER + path, body, {*admin});
    }
    static std::vector<bool> allowed(const std::string& path)
    {
        const e2e::Response r = call("GET", path);
        EXPECT_EQ(r.status, 200) << path << " " << r.body;
        return e2e::flags(e2e::bodyOf(r), "value.properties.isAllowed");
    }
    static nlohmann::json model() { return nlohmann::json::parse(sim("dump"))["controllers"][0]; }
    static const nlohmann::json* vd(const nlohmann::json& c, int targetId)
    {
        for (const nlohmann::json& v : c["virtualDrives"])
            if (v["targetId"] == targetId) return &v;
        return nullptr;
    }
    void TearDown() override
    {
        if (rig == nullptr) return;
        EXPECT_EQ(sim("reset"), "ok");
        sim("event 0 14");
        sim("settle");
    }
};

TEST_F(QxFirmwareFacts, TheControllerOffersWhatItsFirmwareDoes)
{
    // Reconstruction: the group's migration may start.
    EXPECT_EQ(allowed("/drivegroups/0/operations/MIGRATION"), (std::vector<bool>{true}));
    // Transport ready: the group may be set so, and is.
    EXPECT_EQ(allowed("/drivegroups/1/operations/TRANSPORT-READY"), (std::vector<bool>{true, false}));
    const e2e::Response moved = call("POST", "/drivegroups/1/operations/TRANSPORT-READY",
                                     R"({"action": "SET", "parameters": {"dedicatedHotSpareTransportMode": "NONE"}})");
    EXPECT_EQ(moved.status, 200) << moved.body;
    EXPECT_TRUE((*vd(model(), 1))["transportReady"].get<bool>());
    // The alarm of the board.
    const e2e::Response alarm = call("GET", "/alarm");
    EXPECT_EQ(alarm.status, 200) << alarm.body;
    // A check of the redundant drive starts; the stripe has nothing to check.
    EXPECT_EQ(allowed("/virtualdrives/0/operations/CONSISTENCY-CHECK")[0], true);
    EXPECT_EQ(allowed("/virtualdrives/1/operations/CONSISTENCY-CHECK")[0], false);
    const e2e::Response check = call("POST", "/virtualdrives/0/operations/CONSISTENCY-CHECK", R"({"action": "START"})");
    EXPECT_EQ(check.status, 200) << check.body;
    EXPECT_TRUE((*vd(model(), 0))["operations"].contains("cc")) << (*vd(model(), 0)).dump();
}

TEST_F(QxFirmwareFacts, AnSsdCacheIsDeletedAsItsDescriptorSaysAndItsDrivesAreNoLongerCached)
{
    EXPECT_EQ(allowed("/virtualdrives/2/operations/DELETE"), (std::vector<bool>{true}));
    const e2e::Response r = call("POST", "/virtualdrives/2/operations/DELETE", DELETION);
    ASSERT_EQ(r.status, 200) << r.body;
    const nlohmann::json c = model();
    EXPECT_EQ(vd(c, 2), nullptr);
    EXPECT_FALSE((*vd(c, 0))["ssdCached"].get<bool>());
    EXPECT_EQ(c["drives"][4]["state"], "unconfigured");
}

TEST_F(QxFirmwareFacts, ADeletedGroupGivesItsDedicatedSpareBack)
{
    const e2e::Response r = call("POST", "/virtualdrives/1/operations/DELETE", DELETION);
    ASSERT_EQ(r.status, 200) << r.body;
    const nlohmann::json c = model();
    EXPECT_TRUE(c["spares"].empty()) << c["spares"].dump();
    EXPECT_EQ(c["drives"][2]["state"], "unconfigured");  // the group's member
    EXPECT_EQ(c["drives"][3]["state"], "unconfigured");  // its spare
}

}  // namespace
