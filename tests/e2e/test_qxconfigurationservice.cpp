// A QX controller's configuration service through lighttpd: on the shipped
// simulated controller (limits, free target ids, counts, the RAID levels
// with their span layouts, its drive classes and settings, and a changed
// record changing the next answer), and on a controller of the test's own
// whose free drives fall into the classes of each kind, split into groups
// of equal sizes with the sizes a new virtual drive can have.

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

using e2e::memberNames;

const std::string SERVICE = "/1.0/servers/0/qx/controller/gen7/";

std::vector<double> numbersOf(const json::Array& a)
{
    std::vector<double> out;
    for (const json::UnknownElement& e : a) out.push_back(static_cast<const json::Number&>(e).Value());
    return out;
}
// One member of every element of a list, as text.
std::vector<std::string> column(const json::Object& root, const std::string& path, const char* member)
{
    std::vector<std::string> out;
    for (const json::UnknownElement& e : static_cast<const json::Array&>(at(root, path))) {
        const json::UnknownElement& v = static_cast<const json::Object&>(e)[member];
        out.push_back(v.type() == json::Type::String ? static_cast<const json::String&>(v).Value()
                                                     : std::to_string(static_cast<long long>(
                                                           static_cast<const json::Number&>(v).Value())));
    }
    return out;
}
const json::Object* findBy(const json::Object& root, const std::string& path, const char* member,
                           const std::string& value)
{
    for (const json::UnknownElement& e : static_cast<const json::Array&>(at(root, path))) {
        const json::Object& o = e;
        const json::UnknownElement& v = o[member];
        if (v.type() == json::Type::String && static_cast<const json::String&>(v).Value() == value) return &o;
        if (v.type() == json::Type::Number &&
            std::to_string(static_cast<long long>(static_cast<const json::Number&>(v).Value())) == value)
            return &o;
    }
    return nullptr;
}

using e2e::eventually;

template <typename Suite>
class ServiceTest : public e2e::LoggedInTest<Suite> {
protected:
    typedef e2e::LoggedInTest<Suite> Base;
    static e2e::Response get(const std::string& path, const std::string& cookie)
    {
        return Base::rig->request("GET", Base::rig->uriPrefix() + path, "", {cookie});
    }
};

class ShippedService : public ServiceTest<ShippedService> {
public:
    static constexpr const char* NAME = "qxservice";
    static void prepare(e2e::RigOptions&, const std::string&) {}
};

TEST_F(ShippedService, AnswersTheControllersLimitsCountsLevelsClassesAndSettingsToEveryUser)
{
    for (const std::string* user : {admin, viewer}) {
        const e2e::Response r = get(SERVICE + "0/configurationservice", *user);
        ASSERT_EQ(r.status, 200) << r.body;
        const json::Object body = e2e::bodyOf(r);
        EXPECT_EQ(memberNames(body), (std::vector<std::string>{"status", "value"}));
        EXPECT_EQ(str(body, "value.self.uri"),
                  rig->uriPrefix() + "/1.0/servers/0/controllers/gen7/0/configurationService");
        EXPECT_EQ(str(body, "value.self.type"), "CONFIGURATION-SERVICE");
        EXPECT_EQ(str(body, "value.uris.controller"), rig->uriPrefix() + "/1.0/servers/0/controllers/gen7/0");
        const json::Object& p = object(body, "value.properties");
        EXPECT_EQ(memberNames(p),
                  (std::vector<std::string>{"isConfigurationAllowed", "availableTargetIds", "maxLimit", "configured",
                                            "configurable", "raidLevels", "diskGroups", "settings",
                                            "allowedConfiguration", "allowedSimpleConfiguration"}));
        // Sixteen target ids, of which the shipped virtual drives use 0 to 8.
        EXPECT_EQ(numbersOf(at(p, "availableTargetIds")), (std::vector<double>{9, 10, 11, 12, 13, 14, 15}));
        EXPECT_EQ(memberNames(object(p, "configured")),
                  (std::vector<std::string>{"globalHotSpare", "dedicatedHotSpare", "array", "virtualDrive",
                                            "tidewellSize", "physicalDevices"}));
        // The enhanced drive's own array and virtual drive count, as its
        // firmware counts them: held and left together are the limits.
        EXPECT_EQ(num(p, "configured.array"), 8);
        EXPECT_EQ(num(p, "configurable.array"), 64 - num(p, "configured.array"));
        EXPECT_EQ(num(p, "configured.virtualDrive"), 9);
        EXPECT_EQ(num(p, "configurable.virtualDrive"), 16 - num(p, "configured.virtualDrive"));
        EXPECT_EQ(num(p, "configured.tidewellSize.value"), 256);
        EXPECT_EQ(num(p, "configurable.tidewellSize.value"), 256);
        EXPECT_EQ(column(p, "raidLevels", "raidId"),
                  (std::vector<std::string>{"0", "2", "3", "4", "5", "6", "7", "8", "9", "20", "21", "22", "23"}));
        EXPECT_EQ(column(p, "settings", "settingId"), (std::vector<std::string>{"1", "103", "105", "2", "3"}));
        // Hard disks and SSDs apart, SAS and SATA apart: four passes of
        // fourteen classes but the PI ones, then the NVMe classes that hold
        // a drive and the four SSD-cache classes.
        const std::vector<std::string> names = column(p, "diskGroups", "groupName");
        ASSERT_GE(names.size(), 52u);
        EXPECT_EQ(names[0], "HDD-SAS-4KB");
        EXPECT_EQ(names[47], "SSD-SATA-UNMAP-FDE-OPAL-512B");
        std::vector<std::string> cache;
        for (const std::string& n : names)
            if (n.rfind("SSCD", 0) == 0) cache.push_back(n);
        EXPECT_EQ(cache,
                  (std::vector<std::string>{"SSCD-SAS-4KB", "SSCD-SAS-512B", "SSCD-SATA-4KB", "SSCD-SATA-512B"}));
    }
}

TEST_F(ShippedService, AChangedControllerRecordChangesTheNextAnswer)
{
    ASSERT_EQ(sim("patch 0 ctrl _QX_CTRL_INFO raidLevels=0 raidLevels2=0x12 maxTidewellSizeInGB=0 maxLdsPerArray=0"),
              "ok");
    ASSERT_EQ(sim("event 0 37").rfind("ok", 0), 0u);
    ASSERT_EQ(sim("settle"), "ok");
    const e2e::Response r = eventually([&] { return get(SERVICE + "0/configurationservice", *admin); },
                                       [](const e2e::Response& a) {
                                           return a.body.find("\"raidLevels\" : []") != std::string::npos;
                                       });
    ASSERT_EQ(r.status, 200) << r.body;
    const json::Object body = e2e::bodyOf(r);
    const json::Object& p = object(body, "value.properties");
    EXPECT_EQ(size(p, "raidLevels"), 0u);
    // No target ids at all; more virtual drives configured than the limit
    // leave none to configure, never fewer than none.
    EXPECT_EQ(size(p, "availableTargetIds"), 0u);
    EXPECT_EQ(num(p, "configurable.virtualDrive"), 0);
    // No level: no configuration is allowed; no SSD cache: no cache classes.
    EXPECT_FALSE(p.Has("allowedConfiguration"));
    EXPECT_FALSE(p.Has("allowedSimpleConfiguration"));
    for (const std::string& name : column(p, "diskGroups", "groupName")) EXPECT_NE(name.rfind("SSCD", 0), 0u) << name;
    ASSERT_EQ(sim("patch 0 ctrl clear"), "ok");
    ASSERT_EQ(sim("event 0 37").rfind("ok", 0), 0u);
    ASSERT_EQ(sim("settle"), "ok");
}

TEST_F(ShippedService, RefusesBadControllerIdsAndIsReachedThroughTheFrontDoor)
{
    const struct {
        const char* controller;
        int status;
        int code;
    } cases[] = {{"abc", 404, 69633}, {"4294967296", 404, 69633}, {"-1", 404, 69633}, {"7", 404, 69634}};
    for (const auto& c : cases) {
        const e2e::Response r = get(SERVICE + c.controller + "/configurationservice", *admin);
        EXPECT_EQ(r.status, c.status) << c.controller << " " << r.body;
        EXPECT_EQ(num(e2e::bodyOf(r), "status.0.code"), c.code) << c.controller;
    }
    const e2e::Response forwarded = get("/1.0/servers/0/controllers/gen7/0/configurationservice", *viewer);
    ASSERT_EQ(forwarded.status, 200) << forwarded.body;
    EXPECT_EQ(str(e2e::bodyOf(forwarded), "value.self.type"), "CONFIGURATION-SERVICE");
}

// Free drives of every kind beside one configured drive: SAS hard disks of
// three sizes, a 4 KB SATA hard disk, a SAS SSD that encrypts, a SATA SSD,
// a 4 KB NVMe SSD, a 520-byte drive, a foreign drive and a global spare.
const char* const CLASSES_TOPOLOGY = R"({"clock": "manual", "controllers": [
  {"kind": "QX", "product": "SIM RAID 16i", "serial": "CS0", "sasAddress": "0x50000000000c5000",
   "pci": {"bus": 3, "device": 0, "function": 0},
   "enclosures": [{"id": 252, "slots": 16}],
   "drives": [
     {"deviceId": 8, "enclosure": 252, "slot": 0, "blocks": 2000000000, "state": "online"},
     {"deviceId": 9, "enclosure": 252, "slot": 1, "blocks": 2000000000},
     {"deviceId": 10, "enclosure": 252, "slot": 2, "blocks": 1900000000},
     {"deviceId": 11, "enclosure": 252, "slot": 3, "blocks": 1700000000},
     {"deviceId": 12, "enclosure": 252, "slot": 4, "interface": "SATA", "blocks": 250000000, "blockSize": 4096},
     {"deviceId": 13, "enclosure": 252, "slot": 5, "media": "SSD", "blocks": 900000000, "security": "capable"},
     {"deviceId": 14, "enclosure": 252, "slot": 6, "media": "SSD", "interface": "SATA", "blocks": 900000000},
     {"deviceId": 15, "slot": 0, "port": 4, "media": "SSD", "interface": "NVMe", "blocks": 400000000,
      "blockSize": 4096},
     {"deviceId": 16, "enclosure": 252, "slot": 7, "blocks": 2000000000, "blockSize": 520},
     {"deviceId": 17, "enclosure": 252, "slot": 8, "blocks": 2000000000, "foreign": true},
     {"deviceId": 18, "enclosure": 252, "slot": 9, "blocks": 2000000000},
     {"deviceId": 252, "enclosure": 252, "slot": 0, "deviceType": 13, "vendor": "SIMENC",
      "product": "SIM-EXPANDER", "serial": "CSENC252"}],
   "arrays": [{"ref": 0, "drives": [8]}],
   "virtualDrives": [{"targetId": 0, "raid": 0, "arrays": [0], "name": "one"}],
   "spares": [{"deviceId": 18, "type": "global"}]}
]})";

class ClassedService : public ServiceTest<ClassedService> {
public:
    static constexpr const char* NAME = "qxclasses";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        e2e::writeFile(folder + "/topology.json", CLASSES_TOPOLOGY);
        options.env["ZALTRA_SIM_TOPOLOGY"] = folder + "/topology.json";
    }
};

// The device ids of a class's drives, as the answer lists them.
std::vector<std::string> membersOf(const json::Object& group)
{
    std::vector<std::string> ids;
    for (const json::UnknownElement& d : static_cast<const json::Array&>(group["physicalDevices"]))
        ids.push_back(std::to_string(static_cast<long long>(num(d, "properties.deviceId"))));
    return ids;
}

TEST_F(ClassedService, FreeDrivesFallIntoTheClassesOfTheirKindWithTheSizesTheirGroupsAllow)
{
    // A controller that may encrypt, keeps OPAL drives apart and lists
    // protection-information classes; the SSD an OPAL drive with unmap.
    ASSERT_EQ(sim("patch 0 ctrl _QX_CTRL_INFO lockKeyAssigned=1 enableProtection=1 supportScsiUnmap=1"), "ok");
    ASSERT_EQ(sim("patch 0 pd 13 _QX_PD_INFO security.type=2 properties.unmapCapableForLDs=1"), "ok");
    ASSERT_EQ(sim("patch 0 pd 15 _QX_PD_INFO properties.piEligible=1 properties.piType=2"), "ok");
    ASSERT_EQ(sim("event 0 37").rfind("ok", 0), 0u);
    ASSERT_EQ(sim("event 0 308").rfind("ok", 0), 0u);
    ASSERT_EQ(sim("settle"), "ok");
    const e2e::Response r =
        eventually([&] { return get(SERVICE + "0/configurationservice", *admin); },
                   [](const e2e::Response& a) { return a.body.find("SSD-SAS-FDE-OPAL-512B") != std::string::npos &&
                                                       a.body.find("NVMe-4KB-PI") != std::string::npos; });
    ASSERT_EQ(r.status, 200) << r.body;
    const json::Object body = e2e::bodyOf(r);
    const json::Object& p = object(body, "value.properties");

    // Seven free drives (not the 520-byte, foreign, spare or online one);
    // the online drive and the spare are configured.
    EXPECT_EQ(num(p, "configurable.physicalDevices"), 7);
    EXPECT_EQ(num(p, "configured.physicalDevices"), 2);
    EXPECT_EQ(num(p, "configured.globalHotSpare"), 1);
    EXPECT_EQ(num(p, "configurable.globalHotSpare"), 15);

    const struct {
        const char* name;
        const char* id;
        std::vector<std::string> drives;
    } classes[] = {
        {"HDD-SAS-512B", "2", {"9", "10", "11"}},
        {"HDD-SATA-4KB", "3", {"12"}},
        {"SSD-SAS-512B", "6", {"13"}},
        {"SSD-SAS-FDE-OPAL-512B", "602", {"13"}},
        {"SSD-SAS-UNMAP-FDE-OPAL-512B", "613", {"13"}},
        {"SSD-SAS-UNMAP-512B", "603", {"13"}},
        {"SSD-SAS-FDE-512B", "601", {}},
        {"SSD-SATA-512B", "8", {"14"}},
        {"NVMe-4KB", "30", {"15"}},
        {"NVMe-4KB-PI", "33", {"15"}},
        {"SSCD-SAS-512B", "23", {"13"}},
        {"SSCD-SATA-512B", "25", {"14"}},
        {"SSCD-SAS-4KB", "22", {}},
    };
    for (const auto& c : classes) {
        const json::Object* group = findBy(p, "diskGroups", "groupName", c.name);
        ASSERT_NE(group, nullptr) << c.name;
        EXPECT_EQ(std::to_string(static_cast<long long>(num(*group, "groupId"))), c.id) << c.name;
        EXPECT_EQ(membersOf(*group), c.drives) << c.name;
    }
    EXPECT_EQ(findBy(p, "diskGroups", "groupName", "NVMe-4KB-FDE"), nullptr);  // classes of NVMe drives only when filled

    // The three SAS disks: 2.0 and 1.9 billion blocks in one group, 1.7 in
    // the next; sub-disk-groups are numbered from 10 after the classes.
    const json::Object* first = findBy(p, "diskGroups", "groupId", "10");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(str(*first, "groupName"), "UNKNOWN");
    EXPECT_EQ(membersOf(*first), (std::vector<std::string>{"9", "10"}));
    const json::Object* second = findBy(p, "diskGroups", "groupId", "11");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(membersOf(*second), (std::vector<std::string>{"11"}));

    // RAID 1 on the first sub-disk-group: one virtual drive of two drives,
    // the size of the smaller.
    const json::Array& simple = at(p, "allowedSimpleConfiguration");
    const json::Object* mirror = nullptr;
    for (const json::UnknownElement& e : simple)
        if (num(e, "raidId") == 2 && num(e, "groupId") == 10) mirror = &static_cast<const json::Object&>(e);
    ASSERT_NE(mirror, nullptr);
    ASSERT_EQ(size(*mirror, "options"), 1u);
    EXPECT_EQ(numbersOf(at(*mirror, "options.0.physicalDevicePerDriveGroup")), (std::vector<double>{2}));
    EXPECT_NEAR(num(*mirror, "options.0.possibleSize.0.value"), 905.99, 0.01);  // 1.9e9 blocks
    EXPECT_EQ(str(*mirror, "options.0.possibleSize.0.unit"), "GB");

    // Allowed configurations name each class's settings: the OPAL class
    // with unmap takes the encryption-and-unmap settings; cache classes
    // take the SSD-cache ones.
    bool unmapOpal = false, cache = false;
    for (const json::UnknownElement& e : static_cast<const json::Array&>(at(p, "allowedConfiguration"))) {
        if (num(e, "groupId") == 613 && num(e, "raidId") == 0) unmapOpal = num(e, "settingId") == 106;
        if (num(e, "groupId") == 23 && num(e, "raidId") == 20) cache = num(e, "settingId") == 2;
    }
    EXPECT_TRUE(unmapOpal);
    EXPECT_TRUE(cache);
}

}  // namespace
