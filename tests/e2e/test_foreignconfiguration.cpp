// Foreign configurations of older controllers through lighttpd: the scan
// of what an import would bring, import and clear, and the count. Two
// alike controllers each hold a native group and two foreign
// configurations (drives 12-13 with the dedicated spare 17, and 14-15);
// drive 16 is locked by a key
// another controller holds. Controller 0 is imported, controller 1
// cleared; two adapters hold two foreign mirrors each, of which the second
// refuses a body that names another action before it imports. No test sees
// another's change.

#include "Accounts.h"
#include "Answers.h"
#include "Operations.h"
#include "Rig.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libsysbase/Json.h"
#include "tests/common/SimControl.h"

namespace {

using e2e::firstCode;

std::string foreignController(const std::string& serial, const std::string& sas, const std::string& bus)
{
    return R"({"kind": "QX", "product": "SIM RAID 8i", "serial": ")" + serial + R"(", "sasAddress": ")" + sas +
           R"(", "pci": {"bus": )" + bus + R"(, "device": 0, "function": 0},
   "enclosures": [{"id": 252, "slots": 12}],
   "drives": [
     {"deviceId": 8, "enclosure": 252, "slot": 0, "blocks": 1000000, "state": "online"},
     {"deviceId": 9, "enclosure": 252, "slot": 1, "blocks": 1000000, "state": "online"},
     {"deviceId": 12, "enclosure": 252, "slot": 4, "blocks": 1000000},
     {"deviceId": 13, "enclosure": 252, "slot": 5, "blocks": 1000000},
     {"deviceId": 14, "enclosure": 252, "slot": 6, "blocks": 1000000},
     {"deviceId": 15, "enclosure": 252, "slot": 7, "blocks": 1000000},
     {"deviceId": 16, "enclosure": 252, "slot": 8, "blocks": 1000000, "security": "locked", "foreignKey": true},
     {"deviceId": 17, "enclosure": 252, "slot": 9, "blocks": 1000000}
   ],
   "arrays": [{"ref": 0, "drives": [8, 9]}],
   "virtualDrives": [{"targetId": 0, "raid": 1, "arrays": [0], "name": "home"}],
   "foreign": [{"arrays": [{"ref": 5, "drives": [12, 13]}],
                "virtualDrives": [{"targetId": 5, "raid": 1, "arrays": [5], "blocksPerDrive": 250000,
                                   "name": "visitor"}],
                "spares": [{"deviceId": 17, "type": "dedicated", "arrays": [5]}]},
               {"arrays": [{"ref": 6, "drives": [14, 15]}],
                "virtualDrives": [{"targetId": 6, "raid": 1, "arrays": [6], "blocksPerDrive": 250000,
                                   "name": "guest"}]}]})";
}

// A host-bus adapter that keeps mirrors, with two foreign ones.
std::string adapter(const std::string& serial, const std::string& sas, const std::string& bus)
{
    return R"({"kind": "IR3", "product": "SIM HBA 8i", "serial": ")" + serial + R"(", "sasAddress": ")" + sas +
           R"(", "pci": {"bus": )" + bus + R"(, "device": 0, "function": 0},
   "enclosures": [{"id": 252, "slots": 8}],
   "drives": [
     {"deviceId": 12, "enclosure": 252, "slot": 4, "blocks": 1000000},
     {"deviceId": 13, "enclosure": 252, "slot": 5, "blocks": 1000000},
     {"deviceId": 14, "enclosure": 252, "slot": 6, "blocks": 1000000},
     {"deviceId": 15, "enclosure": 252, "slot": 7, "blocks": 1000000}
   ],
   "foreign": [{"arrays": [{"ref": 5, "drives": [12, 13]}],
                "virtualDrives": [{"targetId": 5, "raid": 1, "arrays": [5], "name": "one"}]},
               {"arrays": [{"ref": 6, "drives": [14, 15]}],
                "virtualDrives": [{"targetId": 6, "raid": 1, "arrays": [6], "name": "two"}]}]})";
}

std::string foreignTopology()
{
    return R"({"clock": "manual", "controllers": [)" + foreignController("FC0", "0x50000000000d0e00", "3") + ", " +
           foreignController("FC1", "0x50000000000d0f00", "4") + ", " +
           adapter("FC2", "0x50000000000d1000", "5") + ", " + adapter("FC3", "0x50000000000d1100", "6") + "]}";
}

std::string controller(int id) { return "/1.0/servers/0/controllers/gen7/" + std::to_string(id); }
std::string singular(int id) { return "/1.0/servers/0/controller/gen7/" + std::to_string(id); }

std::string text(const json::Object& o, const char* name) { return static_cast<const json::String&>(o[name]).Value(); }
double number(const json::Object& o, const char* name) { return static_cast<const json::Number&>(o[name]).Value(); }
const json::Object& member(const json::Object& o, const char* name) { return o[name]; }
const json::Array& list(const json::Object& o, const char* name) { return o[name]; }
const json::Object& at(const json::Array& a, std::size_t i) { return a[i]; }
class ForeignConfigurations : public e2e::LoggedInTest<ForeignConfigurations> {
public:
    static constexpr const char* NAME = "foreignconfigurations";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        e2e::writeFile(folder + "/topology.json", foreignTopology());
        options.env["ZALTRA_SIM_TOPOLOGY"] = folder + "/topology.json";
        // No preview is kept before a test arms its failure.
        options.leaveOut.push_back("libprewarm.so");
    }

protected:
    void TearDown() override
    {
        if (rig != nullptr) {
            EXPECT_EQ(sim("clear"), "ok");
        }
    }
    static e2e::Response call(const char* method, const std::string& path, const std::string& session = "")
    {
        return rig->request(method, rig->uriPrefix() + path, "", {session.empty() ? *admin : session});
    }
    static e2e::Response post(const std::string& path, const std::string& body)
    {
        return rig->request("POST", rig->uriPrefix() + path, body, {*admin, "Content-Type: application/json"});
    }
    static json::Object getJson(const std::string& path) { return e2e::bodyOf(call("GET", path)); }
    static std::size_t foreignLeft(int id)
    {
        json::Object state;
        json::Reader::Read(state, sim("dump"));
        return std::size_t(number(at(list(state, "controllers"), std::size_t(id)), "foreignConfigurations"));
    }
};

TEST_F(ForeignConfigurations, AFailedPreviewStaysTheAnswersFirstStatus)
{
    // The preview read of the configuration after an import; first, before
    // a successful preview is kept.
    ASSERT_EQ(sim("fail * 0 0x04060300 status=59"), "ok");
    ASSERT_EQ(sim("fail * 0 4/5 status=59"), "ok");
    const json::Object incomplete = getJson(controller(0) + "/foreignconfiguration");
    EXPECT_EQ(firstCode(incomplete), 59);
    EXPECT_EQ(text(at(list(incomplete, "status"), 0), "description"), "foreign configurations are imcomplete");
    EXPECT_TRUE(list(member(member(incomplete, "value"), "properties"), "virtualDrives").Empty());
    ASSERT_EQ(sim("clear"), "ok");
    ASSERT_EQ(sim("fail * 0 0x04060300 status=26"), "ok");
    ASSERT_EQ(sim("fail * 0 4/5 status=26"), "ok");
    const json::Object full = getJson(controller(0) + "/foreignconfiguration");
    EXPECT_EQ(firstCode(full), 26);
    EXPECT_EQ(full.Find("value"), full.End());
    ASSERT_EQ(sim("clear"), "ok");
    EXPECT_EQ(call("GET", singular(0) + "/readconfigafterimport").status, 200);
}

TEST_F(ForeignConfigurations, TheScanShowsWhatAnImportWouldBring)
{
    const json::Object answer = getJson(controller(0) + "/foreignconfiguration");
    ASSERT_EQ(firstCode(answer), 0);
    const json::Object& value = member(answer, "value");
    EXPECT_EQ(text(member(value, "self"), "type"), "FOREIGN-CONFIGURATION");
    const json::Object& p = member(value, "properties");
    EXPECT_EQ(number(p, "totalForeignPhysicalDeviceCount"), 5);
    EXPECT_EQ(number(p, "lockedPhysicalDeviceCount"), 1);
    EXPECT_EQ(number(p, "lockedForeignPhysicalDeviceCount"), 1);
    EXPECT_EQ(list(p, "totalForeignPhysicalDevice").Size(), 5u);
    // Only the foreign groups' virtual drives: the native one is there already.
    EXPECT_EQ(list(p, "virtualDrives").Size(), 2u);
    EXPECT_FALSE(list(p, "driveGroups").Empty());
    EXPECT_TRUE(list(p, "otherImportablePhysicalDevices").Empty());
    EXPECT_EQ(text(member(value, "uris"), "controller"), rig->uriPrefix() + "/1.0/servers/0/controllers/gen7/0");

    const json::Object count = getJson(singular(0) + "/foreignconfigcount");
    EXPECT_EQ(firstCode(count), 0);
    EXPECT_EQ(number(count, "count"), 2);
    EXPECT_EQ(call("GET", singular(0) + "/readconfigafterimport").status, 200);

    // The details of each foreign group, its drives and its dedicated spare.
    const json::Object details = getJson(singular(0) + "/foreignconfiguration");
    const json::Array& groups = list(details, "value");
    ASSERT_EQ(groups.Size(), 2u);
    EXPECT_EQ(number(at(groups, 0), "name"), 1);
    EXPECT_EQ(text(at(groups, 0), "raidLevel"), "1");
    const json::Array& spans = list(at(groups, 0), "span");
    ASSERT_EQ(spans.Size(), 1u);
    const json::Array& members = list(at(spans, 0), "participatingDrives");
    ASSERT_EQ(members.Size(), 3u);
    EXPECT_TRUE(static_cast<const json::Boolean&>(at(members, 2)["dedicatedSpare"]).Value());
    EXPECT_EQ(text(at(members, 2), "deviceId"), "17");
    EXPECT_EQ(list(at(groups, 1), "span").Size(), 1u);
    // The spare an import would bring.
    const json::Object spares = getJson(singular(0) + "/foreignsparedisks");
    EXPECT_EQ(firstCode(spares), 0);
    ASSERT_EQ(list(spares, "physicalDisks").Size(), 1u);
    EXPECT_TRUE(static_cast<const json::Boolean&>(at(list(spares, "physicalDisks"), 0)["dedicatedSpare"]).Value());
    EXPECT_EQ(list(member(value, "properties"), "spares").Size(), 1u);

    EXPECT_EQ(call("GET", controller(0) + "/foreignconfiguration", *viewer).status, 200);
    EXPECT_EQ(call("GET", "/1.0/servers/0/controllers/gen7/x1/foreignconfiguration").status, 404);
}

TEST_F(ForeignConfigurations, ImportMakesTheForeignGroupsNative)
{
    EXPECT_EQ(call("POST", controller(0) + "/foreignconfiguration", *viewer).status, 403);
    EXPECT_EQ(foreignLeft(0), 2u);
    // A full controller refuses the import: the answer says so, nothing moves.
    ASSERT_EQ(sim("fail * 0 0x04060400 status=26 count=1"), "ok");
    const e2e::Response refused = call("POST", controller(0) + "/foreignconfiguration");
    EXPECT_EQ(refused.status, 500);
    EXPECT_EQ(firstCode(e2e::bodyOf(refused)), 69641);
    EXPECT_EQ(foreignLeft(0), 2u);

    const e2e::Response imported = call("POST", controller(0) + "/foreignconfiguration");
    ASSERT_EQ(imported.status, 200) << imported.body;
    EXPECT_EQ(number(e2e::bodyOf(imported), "imported"), 1);
    EXPECT_EQ(foreignLeft(0), 0u);
    EXPECT_EQ(foreignLeft(1), 2u);
    // The next read shows the imported groups among the native ones.
    const json::Object groups = getJson(controller(0) + "/drivegroups");
    EXPECT_EQ(number(groups, "count"), 3);
    const json::Object count = getJson(singular(0) + "/foreignconfigcount");
    EXPECT_EQ(count.Find("count"), count.End());
    // Nothing left to import: said so, nothing sent.
    const e2e::Response again = call("POST", controller(0) + "/foreignconfiguration");
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(firstCode(e2e::bodyOf(again)), 69634);
}

TEST_F(ForeignConfigurations, ClearRemovesEveryForeignConfigurationOnce)
{
    EXPECT_EQ(call("DELETE", controller(1) + "/foreignconfiguration", *viewer).status, 403);
    const e2e::Response cleared = call("DELETE", controller(1) + "/foreignconfiguration");
    ASSERT_EQ(cleared.status, 200) << cleared.body;
    EXPECT_EQ(firstCode(e2e::bodyOf(cleared)), 0);
    EXPECT_EQ(foreignLeft(1), 0u);
    EXPECT_EQ(number(getJson(controller(1) + "/drivegroups"), "count"), 1);
    // Nothing left: no foreign configuration is found, and nothing is done.
    const e2e::Response again = call("DELETE", controller(1) + "/foreignconfiguration");
    EXPECT_EQ(again.status, 404);
    EXPECT_EQ(firstCode(e2e::bodyOf(again)), 69634);
}

// The import takes a body that names no action or IMPORT; one that names
// another (the clear and the unlock the descriptor offers) is refused,
// naming the DELETE that clears, and nothing is imported.
TEST_F(ForeignConfigurations, OnlyAnImportIsTakenByThePost)
{
    for (const char* body : {R"({"action": "CLEAR"})", R"({"action": "UNLOCK"})", R"({"action": "import"})",
                             R"({"action": 1})"}) {
        const e2e::Response refused = post(controller(3) + "/foreignconfiguration", body);
        EXPECT_EQ(refused.status, 400) << body << " " << refused.body;
        const e2e::StatusEntry status = e2e::firstStatus(e2e::bodyOf(refused));
        EXPECT_EQ(status.code, 5002) << body;
        EXPECT_NE(status.description.find("DELETE"), std::string::npos) << status.description;
    }
    EXPECT_EQ(foreignLeft(3), 2u);
    EXPECT_EQ(number(getJson(controller(3) + "/drivegroups"), "count"), 0);

    const e2e::Response imported = post(controller(3) + "/foreignconfiguration", R"({"action": "IMPORT"})");
    ASSERT_EQ(imported.status, 200) << imported.body;
    EXPECT_EQ(number(e2e::bodyOf(imported), "imported"), 1);
    EXPECT_EQ(foreignLeft(3), 0u);
}

TEST_F(ForeignConfigurations, AnAdapterImportsEachConfigurationOnce)
{
    // One command per configuration: from the last to the first, so that
    // none moves to an index already passed.
    ASSERT_EQ(foreignLeft(2), 2u);
    const e2e::Response imported = call("POST", controller(2) + "/foreignconfiguration");
    ASSERT_EQ(imported.status, 200) << imported.body;
    EXPECT_EQ(foreignLeft(2), 0u);
    const e2e::Response again = call("POST", controller(2) + "/foreignconfiguration");
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(firstCode(e2e::bodyOf(again)), 69634);
}

}  // namespace
