// An older drive takes data only where the rule for drives that take data
// lets it, through lighttpd on the default topology, the simulator's model
// read after every request: a drive that holds a foreign configuration
// (gen7/0 drive 31) is changed only by its import or its clear, an import
// builds on no spare, and a creation, a copyback, a missing row's
// replacement and a migration offer and take only drives the rule lets
// take data, refusing any other by its number and the reason before
// anything is sent. A drive a running operation writes is not readied for
// removal, and the OFFLINE of a rebuilding spare stops its rebuild.

#include "Accounts.h"
#include "Answers.h"
#include "Operations.h"
#include "Rig.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "libsysbase/Json.h"

namespace {

typedef nlohmann::json Json;

// Free drives of gen7/0: 13, 23 and 33 (SAS hard disks as large as the
// members of its hard-disk arrays), 18 and 19 (SATA solid-state drives),
// 31 (holding the foreign configuration) and 32 (an NVMe drive). Array 0
// holds drives 8 to 11, array 3 (drive group 2, virtual drive 3) drives 20
// and 21.
const std::string CONTROLLER = "/1.0/servers/0/controllers/gen7/0";

class OlderDriveFit : public e2e::OlderDriveOperationTest<OlderDriveFit> {
public:
    static constexpr const char* NAME = "olderdrivefit";

protected:
    static std::string uris(const std::vector<int>& ids)
    {
        std::string out;
        for (int id : ids) out += (out.empty() ? "\"" : ", \"") + drive(id) + "\"";
        return out;
    }
    // A new group's entry: a level over the drives in one span, one virtual
    // drive, and the spares named.
    static std::string entry(const char* level, const std::vector<int>& drives, const std::vector<int>& spares = {})
    {
        std::string spare;
        for (int id : spares)
            spare += std::string(spare.empty() ? "" : ", ") + "{\"physicalDevice\": \"" + drive(id) +
                     "\", \"spareType\": \"DEDICATED-HOT-SPARE\"}";
        return std::string(R"({"driveGroup": {"raidLevel": ")") + level + R"(", "physicalDevices": [)" + uris(drives) +
               R"(], "spanDrives": [)" + std::to_string(drives.size()) +
               R"(]}, "virtualDrives": [{"name": "fit", "size": {"storage": {"value": 10, "unit": "GB"}}}])" +
               (spares.empty() ? "" : ", \"spares\": [" + spare + "]") + "}";
    }
    // The refusal of a drive the rule keeps from taking data: 400 naming it.
    static void expectDriveRefused(const e2e::Response& r, int id, const std::string& why, const std::string& what)
    {
        EXPECT_EQ(r.status, 400) << what << " " << r.body;
        EXPECT_EQ(e2e::firstCode(r), 69633) << what;
        EXPECT_EQ(e2e::firstDescription(r), "Schema validation error Additional Info: Physical drive " +
                                                std::to_string(id) + " cannot take data: " + why + ".")
            << what;
    }
    // The drives each array of the model holds, and the spares.
    static std::map<int, int> membershipsOf(const Json& controller)
    {
        std::map<int, int> held;
        for (const Json& a : controller["arrays"])
            for (const Json& d : a["drives"]) ++held[d.get<int>()];
        for (const Json& s : controller["spares"]) ++held[s["deviceId"].get<int>()];
        return held;
    }
};

const char* const FOREIGN = "it holds a foreign configuration, which only its import or its clear changes";

TEST_F(OlderDriveFit, ADriveThatHoldsAForeignConfigurationIsChangedOnlyByItsImportOrItsClear)
{
    // The controller sanitizes, and drive 31 would take an overwrite.
    ASSERT_EQ(sim("patch 0 ctrl _QX_CTRL_INFO pdOperations.supportSanitizeExt=1"), "ok");
    ASSERT_EQ(sim("patch 0 pd 31 _QX_PD_INFO properties.sanitizeType=3"), "ok");
    ASSERT_EQ(sim("event 0 308").rfind("ok", 0), 0u);
    ASSERT_EQ(sim("settle"), "ok");
    const Json before = model();

    const struct {
        const char* operation;
        const char* offered;  // isAllowed and state
        std::string body;
    } changes[] = {
        {"ERASE", "0,0 NOT-RUNNING", R"({"action": "START", "parameters": {"eraseType": "SIMPLE"}})"},
        {"CLEAR", "0,0 NOT-RUNNING", R"({"action": "START"})"},
        {"SANITIZE", "0,0 NOT-RUNNING", R"({"action": "START", "parameters": {"sanitizeType": "CRYPTO-ERASE"}})"},
        {"SPARE", "0,0 NONE", R"({"action": "CREATE", "parameters": {"spareType": "GLOBAL-HOT-SPARE"}})"},
        {"REPLACE-MISSING", "0 NONE", ""},
    };
    for (const auto& c : changes) {
        EXPECT_EQ(allowed(descriptor("31", c.operation)), c.offered) << c.operation;
        if (c.body.empty()) continue;
        const e2e::Response r = post(operation("31", c.operation), c.body);
        EXPECT_GE(r.status, 400) << c.operation << " " << r.body;
        EXPECT_NE(e2e::firstDescription(r).find("Physical drive 31 "), std::string::npos) << c.operation << " " << r.body;
        EXPECT_NE(e2e::firstDescription(r).find("foreign configuration"), std::string::npos) << c.operation;
    }
    // No state is offered or taken either.
    EXPECT_EQ(e2e::listText(descriptor("31", "STATE-CHANGE")["properties"], "isAllowed"), "0");
    const e2e::Response jbod = post(operation("31", "STATE-CHANGE"), R"({"action": "START", "parameters": {"state": "JBOD"}})");
    EXPECT_GE(jbod.status, 400) << jbod.body;
    // The boolean route makes no spare of it.
    const e2e::Response spare = put("/1.0/controller/gen7/0/physicaldevice/31", R"({"hotSpare": true})");
    expectDriveRefused(spare, 31, FOREIGN, "the boolean spare");
    EXPECT_EQ(changedSince(before), std::vector<std::string>{});
    EXPECT_EQ(model()[0]["foreignConfigurations"], 1);

    // Its clear frees it: then it may be cleared as any free drive.
    const e2e::Response cleared = rig->request("DELETE", rig->uriPrefix() + CONTROLLER + "/foreignConfiguration", "", {*admin});
    ASSERT_EQ(cleared.status, 200) << cleared.body;
    EXPECT_EQ(simDrive(31)["foreign"], false);
    EXPECT_EQ(allowed(awaitDescriptor("31", "CLEAR", [](const json::Object& v) { return allowed(v) == "1,0 NOT-RUNNING"; })),
              "1,0 NOT-RUNNING");
}

TEST_F(OlderDriveFit, AnImportLeavesNoDriveBothAMemberAndASpare)
{
    const e2e::Response spare =
        post(operation("31", "SPARE"), R"({"action": "CREATE", "parameters": {"spareType": "GLOBAL-HOT-SPARE"}})");
    expectDriveRefused(spare, 31, FOREIGN, "a global spare");
    // A creation's spare is refused the same way.
    const e2e::Response creation =
        post(CONTROLLER + "/virtualdrives", "{\"parameters\": [" + entry("1", {13, 23}, {31}) + "]}");
    expectDriveRefused(creation, 31, FOREIGN, "a creation's spare");

    const e2e::Response imported = post(CONTROLLER + "/foreignConfiguration", R"({"action": "IMPORT"})");
    ASSERT_EQ(imported.status, 200) << imported.body;
    const Json controller = model()[0];
    EXPECT_EQ(controller["foreignConfigurations"], 0);
    const std::map<int, int> held = membershipsOf(controller);
    for (const auto& d : held) EXPECT_EQ(d.second, 1) << "drive " << d.first << " is a member or spare more than once";
    EXPECT_EQ(held.count(31), 1u);
    for (const Json& s : controller["spares"]) EXPECT_NE(s["deviceId"], 31);
}

TEST_F(OlderDriveFit, ACreationJudgesEveryDriveOfEveryEntryBeforeAnythingIsSent)
{
    ASSERT_EQ(post(operation("33", "STATE-CHANGE"), R"({"action": "START", "parameters": {"state": "UNCONFIGURED-BAD"}})")
                  .status,
              200);
    EXPECT_EQ(simDrive(33)["state"], "unconfiguredBad");
    const Json before = model();
    const struct {
        const char* name;
        std::vector<std::string> entries;
        int drive;
        std::string why;
    } cases[] = {
        {"a drive of both entries", {entry("1", {13, 23}), entry("1", {23, 19})}, 23, "the request names it more than once"},
        {"a drive of the second entry's spare", {entry("1", {13, 23}), entry("1", {18, 19}, {13})}, 13,
         "the request names it more than once"},
        {"a drive the controller does not list", {entry("1", {13, 99})}, 99, "the controller lists no such drive"},
        {"an unconfigured bad drive", {entry("1", {13, 33})}, 33, "it is not unconfigured and good"},
        {"a member of an array", {entry("0", {13, 8})}, 8, "it is not unconfigured and good"},
        {"an enclosure device", {entry("0", {252})}, 252, "it is not a disk drive"},
        {"the foreign drive in the second entry", {entry("1", {13, 23}), entry("0", {31})}, 31, FOREIGN},
        {"a solid-state drive beside a hard disk", {entry("1", {13, 18})}, 18,
         "it is not of the array's kind, mixing hard disks and solid-state drives is not allowed"},
        {"a solid-state spare of hard disks", {entry("1", {13, 23}, {19})}, 19,
         "it is not of the array's kind, mixing hard disks and solid-state drives is not allowed"},
    };
    for (const auto& c : cases) {
        std::string entries;
        for (const std::string& e : c.entries) entries += (entries.empty() ? "" : ", ") + e;
        expectDriveRefused(post(CONTROLLER + "/virtualdrives", "{\"parameters\": [" + entries + "]}"), c.drive, c.why,
                           c.name);
        EXPECT_EQ(changedSince(before), std::vector<std::string>{}) << c.name;
    }
    // The same drives, each named once, are built.
    const e2e::Response made = post(CONTROLLER + "/virtualdrives",
                                    "{\"parameters\": [" + entry("1", {13, 23}) + ", " + entry("1", {18, 19}) + "]}");
    EXPECT_EQ(made.status, 201) << made.body;
    EXPECT_EQ(model()[0]["arrays"].size(), before[0]["arrays"].size() + 2);
}

TEST_F(OlderDriveFit, ACopybackAReplacementAndAMigrationTakeOnlyDrivesTheRuleLets)
{
    // Drive 13 reads as locked by a key the controller does not hold.
    ASSERT_EQ(sim("patch 0 pd 13 _QX_PD_INFO security.locked=1"), "ok");
    ASSERT_EQ(sim("event 0 308").rfind("ok", 0), 0u);
    ASSERT_EQ(sim("settle"), "ok");
    const Json before = model();

    // A copyback of drive 8 offers the free hard disks that are not locked.
    const json::Object copyback =
        awaitDescriptor("8", "COPYBACK", [](const json::Object& v) { return allowed(v) == "1,0,0,0 NOT-RUNNING"; });
    ASSERT_EQ(allowed(copyback), "1,0,0,0 NOT-RUNNING") << e2e::toText(copyback);
    std::vector<std::string> targets;
    for (const json::UnknownElement& t :
         static_cast<const json::Array&>(static_cast<const json::Object&>(copyback["parameters"])["allowedElement"])) {
        const std::string uri = e2e::textOf(static_cast<const json::Object&>(static_cast<const json::Object&>(t)["element"]), "uri");
        targets.push_back(uri.substr(uri.rfind('/') + 1));
    }
    EXPECT_EQ(targets, (std::vector<std::string>{"23", "33"}));
    const auto copyTo = [&](int id) {
        return post(operation("8", "COPYBACK"),
                    R"({"action": "START", "parameters": {"element": {"uri": ")" + drive(id) + R"("}}})");
    };
    expectDriveRefused(copyTo(31), 31, FOREIGN, "a copyback onto the foreign drive");
    expectDriveRefused(copyTo(13), 13, "it is locked", "a copyback onto a locked drive");
    expectDriveRefused(copyTo(18), 18, "it is not of the array's kind, mixing hard disks and solid-state drives is not allowed",
                       "a copyback onto a solid-state drive");
    EXPECT_EQ(changedSince(before), std::vector<std::string>{});

    // Drive 9 goes missing from array 0: the foreign drive fills no row.
    ASSERT_EQ(post(operation("9", "STATE-CHANGE"), R"({"action": "START", "parameters": {"state": "OFFLINE"}})").status, 200);
    awaitDescriptor("9", "MARK-MISSING", [](const json::Object& v) { return allowed(v) == "1 NONE"; });
    ASSERT_EQ(post(operation("9", "MARK-MISSING"), R"({"action": "SET"})").status, 200);
    awaitDescriptor("23", "REPLACE-MISSING", [](const json::Object& v) { return allowed(v) == "1 NONE"; });
    const Json missing = model();
    const std::string group = rig->uriPrefix() + CONTROLLER + "/drivegroups/0";
    const std::string fill = R"({"action": "SET", "parameters": {"element": {"uri": ")" + group +
                             R"("}, "physicalDevicePositions": 1}})";
    EXPECT_EQ(allowed(descriptor("31", "REPLACE-MISSING")), "0 NONE");
    expectDriveRefused(post(operation("31", "REPLACE-MISSING"), fill), 31, FOREIGN, "the foreign drive in the row");
    expectDriveRefused(post(operation("19", "REPLACE-MISSING"), fill), 19,
                       "it is not of the array's kind, mixing hard disks and solid-state drives is not allowed",
                       "a solid-state drive in a hard-disk row");
    EXPECT_EQ(changedSince(missing), std::vector<std::string>{});

    // Drive group 2 (a mirror of drives 20 and 21) grows by none of them.
    const std::string migration = CONTROLLER + "/drivegroups/2/operations/MIGRATION";
    const Json offered = Json::parse(get(migration).body);
    const std::string lower = rig->uriPrefix() + CONTROLLER + "/physicaldevices/";
    EXPECT_EQ(offered["value"]["parameters"]["physicalDevices"], Json::array({lower + "23", lower + "33"}))
        << offered.dump();
    const auto grow = [&](int id) {
        return post(migration, R"({"action": "START", "parameters": {"raidLevel": "5", "physicalDevices": [)" +
                                   uris({20, 21, id}) + "]}}");
    };
    expectDriveRefused(grow(31), 31, FOREIGN, "the foreign drive added");
    expectDriveRefused(grow(18), 18, "it is not of the array's kind, mixing hard disks and solid-state drives is not allowed",
                       "a solid-state drive added to hard disks");
    expectDriveRefused(grow(13), 13, "it is locked", "a locked drive added");
    EXPECT_EQ(changedSince(missing), std::vector<std::string>{});
}

// The drives of every disk group the configuration service offers.
std::vector<int> serviceDrives(const e2e::Response& service)
{
    std::vector<int> ids;
    const Json parsed = Json::parse(service.body);
    for (const Json& group : parsed["value"]["properties"]["diskGroups"])
        for (const Json& d : group.value("physicalDevices", Json::array()))
            ids.push_back(d["properties"]["deviceId"].get<int>());
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

const char* const READIED = "it is readied for removal";

// Drive 13 readied for removal, 23 locked, 18 ineligible for a virtual
// drive by its firmware and 19 marked unsupported by its controller: the
// service lists none of them, no creation takes any, and no spare or copy
// takes 13; a failed drive read refuses a creation rather than let it pass
// unjudged.
TEST_F(OlderDriveFit, ADriveTheRuleRefusesIsNeitherOfferedNorTaken)
{
    const std::string service = CONTROLLER + "/configurationservice";
    const std::vector<int> offered = serviceDrives(get(service));
    for (int id : {13, 23, 33}) ASSERT_EQ(std::count(offered.begin(), offered.end(), id), 1) << id << " before";

    ASSERT_EQ(post(operation("13", "REMOVAL"), R"({"action": "PREPARE"})").status, 200);
    ASSERT_EQ(simDrive(13)["removalPrepared"], true);
    for (const char* patch : {"patch 0 pd 23 _QX_PD_INFO security.fdeCapable=1 security.fdeEnabled=1 "
                              "security.secured=1 security.locked=1",
                              "patch 0 pd 18 _QX_PD_INFO properties.ineligibleForLd=1",
                              "patch 0 pd 19 _QX_PD_INFO notSupported=1"})
        ASSERT_EQ(sim(patch), "ok") << patch;
    ASSERT_EQ(sim("event 0 308").rfind("ok", 0), 0u);
    ASSERT_EQ(sim("settle"), "ok");
    const Json before = model();

    const struct {
        int drive;
        const char* why;
    } refused[] = {
        {13, READIED},
        {23, "it is locked"},
        {18, "its firmware does not let it join a configuration"},
        {19, "its controller marks it unusable"},
    };
    const std::vector<int> now = serviceDrives(get(service));
    EXPECT_EQ(std::count(now.begin(), now.end(), 33), 1) << "a free drive is no longer offered";
    for (const auto& r : refused) {
        EXPECT_EQ(std::count(now.begin(), now.end(), r.drive), 0) << r.drive << " is offered";
        expectDriveRefused(post(CONTROLLER + "/virtualdrives", "{\"parameters\": [" + entry("0", {r.drive}) + "]}"),
                           r.drive, r.why, "a new group's drive");
    }
    expectDriveRefused(post(CONTROLLER + "/virtualdrives", "{\"parameters\": [" + entry("1", {33, 13}) + "]}"), 13,
                       READIED, "a creation's second member");
    EXPECT_EQ(allowed(descriptor("13", "SPARE")), "0,0 NONE");
    expectDriveRefused(post(operation("13", "SPARE"), R"({"action": "CREATE", "parameters": {"spareType": "GLOBAL-HOT-SPARE"}})"),
                       13, READIED, "a global spare");
    expectDriveRefused(post(operation("8", "COPYBACK"),
                            R"({"action": "START", "parameters": {"element": {"uri": ")" + drive(13) + R"("}}})"),
                       13, READIED, "a copyback's target");
    EXPECT_EQ(changedSince(before), std::vector<std::string>{});

    // A drive's records that cannot be read refuse the creation: once the
    // command layer's refresh meets the failure, the drive's GET answers it.
    ASSERT_EQ(sim("fail * 0 0x02020000 status=0x0C"), "ok");
    ASSERT_EQ(sim("event 0 308").rfind("ok", 0), 0u);
    e2e::eventually([&] { return get(DRIVES + std::string("33")).status != 200; });
    const Json unreadable = model();
    const e2e::Response unread = post(CONTROLLER + "/virtualdrives", "{\"parameters\": [" + entry("0", {33}) + "]}");
    sim("clear");
    EXPECT_EQ(unread.status, 500) << unread.body;
    EXPECT_EQ(changedSince(unreadable), std::vector<std::string>{});
}

const char* const BUSY = "a running operation writes it";

// Drive group 2 (array 3, a mirror of drives 20 and 21) migrates to RAID 5
// adding drive 13: the firmware makes 13 a member of the array from the
// start, and the rule keeps it busy on every route until the migration
// ends; then no drive belongs to two arrays.
TEST_F(OlderDriveFit, ADriveARunningMigrationAddsIsBusyOnEveryRouteUntilItEnds)
{
    const std::string migration = CONTROLLER + "/drivegroups/2/operations/MIGRATION";
    const e2e::Response started =
        post(migration, R"({"action": "START", "parameters": {"raidLevel": "5", "physicalDevices": [)" +
                            uris({20, 21, 13}) + "]}}");
    ASSERT_EQ(started.status, 200) << started.body;
    const auto arrayOf = [](const Json& controller, int ref) {
        for (const Json& a : controller["arrays"])
            if (a["ref"] == ref) return a["drives"];
        return Json();
    };
    EXPECT_EQ(arrayOf(model()[0], 3), Json::array({20, 21, 13}));
    EXPECT_EQ(simDrive(13)["state"], "online");
    awaitDescriptor("13", "SPARE", [](const json::Object& v) { return allowed(v) == "0,0 NONE"; });
    const Json before = model();

    const struct {
        const char* operation;
        const char* offered;  // isAllowed and state
        std::string body;
    } operations[] = {
        {"SPARE", "0,0 NONE", R"({"action": "CREATE", "parameters": {"spareType": "GLOBAL-HOT-SPARE"}})"},
        {"ERASE", "0,0 NOT-RUNNING", R"({"action": "START", "parameters": {"eraseType": "SIMPLE"}})"},
        {"CLEAR", "0,0 NOT-RUNNING", R"({"action": "START"})"},
        {"STATE-CHANGE", "0 NONE", R"({"action": "START", "parameters": {"state": "JBOD"}})"},
        {"STATE-CHANGE", "0 NONE", R"({"action": "START", "parameters": {"state": "OFFLINE"}})"},
    };
    for (const auto& o : operations) {
        EXPECT_EQ(allowed(descriptor("13", o.operation)), o.offered) << o.operation;
        expectDriveRefused(post(operation("13", o.operation), o.body), 13, BUSY, o.operation + (" " + o.body));
    }
    const struct {
        const char* what;
        std::string path, body;
    } claims[] = {
        {"a creation", CONTROLLER + "/virtualdrives", "{\"parameters\": [" + entry("1", {13, 23}) + "]}"},
        {"a copyback onto it", operation("8", "COPYBACK"),
         R"({"action": "START", "parameters": {"element": {"uri": ")" + drive(13) + R"("}}})"},
        {"a second migration", CONTROLLER + "/drivegroups/4/operations/MIGRATION",
         R"({"action": "START", "parameters": {"raidLevel": "0", "physicalDevices": [)" + uris({28, 13}) + "]}}"},
    };
    for (const auto& c : claims) expectDriveRefused(post(c.path, c.body), 13, BUSY, c.what);
    expectDriveRefused(put("/1.0/controller/gen7/0/physicaldevice/13", R"({"hotSpare": true})"), 13, BUSY,
                       "the boolean spare");
    EXPECT_EQ(changedSince(before), std::vector<std::string>{});

    // The migration's end: the group is a RAID 5 of the three drives, and
    // each drive belongs to one array or spare.
    ASSERT_EQ(sim("tick 500"), "ok");
    e2e::eventually([&] {
        const Json group = Json::parse(get(CONTROLLER + "/drivegroups/2").body);
        return group["value"]["properties"]["raidLevel"] == "5";
    });
    const Json controller = model()[0];
    EXPECT_EQ(arrayOf(controller, 3), Json::array({20, 21, 13}));
    for (const auto& d : membershipsOf(controller))
        EXPECT_EQ(d.second, 1) << "drive " << d.first << " is a member or spare more than once";
}

// A copyback from drive 8 writes drive 13: it is not readied for removal
// while the copy runs, so that it joins array 0 spinning, not ready to be
// pulled.
TEST_F(OlderDriveFit, ADriveACopybackWritesIsNotReadiedForRemoval)
{
    const auto removal = [&] { return e2e::listText(descriptor("13", "REMOVAL")["properties"], "isAllowed"); };
    ASSERT_EQ(removal(), "1,0");
    const e2e::Response started = post(operation("8", "COPYBACK"),
                                       R"({"action": "START", "parameters": {"element": {"uri": ")" + drive(13) +
                                           R"(", "type": "PHYSICAL-DEVICE"}}})");
    ASSERT_EQ(started.status, 200) << started.body;
    ASSERT_EQ(simDrive(13)["state"], "copyback");
    e2e::eventually([&] { return removal() == "0,0"; });
    EXPECT_EQ(removal(), "0,0");
    const Json before = model();
    expectDriveRefused(post(operation("13", "REMOVAL"), R"({"action": "PREPARE"})"), 13, BUSY, "the copy's target");
    EXPECT_EQ(changedSince(before), std::vector<std::string>{});

    ASSERT_EQ(sim("tick 500"), "ok");
    e2e::eventually([&] { return simDrive(13)["state"] == "online"; });
    for (const Json& d : model()[0]["drives"])
        EXPECT_EQ(d["removalPrepared"], false) << "drive " << d["deviceId"] << " readied for removal";
}

// Global spare 12 rebuilds failed member 9: the OFFLINE its state change
// offers stops the rebuild, and the spare stays in array 0 offline.
TEST_F(OlderDriveFit, TheOfflineOfARebuildingSpareStopsItsRebuild)
{
    ASSERT_EQ(sim("pd 0 9 fail").rfind("ok", 0), 0u);
    ASSERT_EQ(sim("settle"), "ok");
    ASSERT_EQ(simDrive(12)["state"], "rebuild") << simDrive(12).dump();
    const json::Object offered = awaitDescriptor("12", "STATE-CHANGE", [](const json::Object& v) {
        auto parameters = v.Find("parameters");
        return parameters != v.End() &&
               e2e::listText(static_cast<const json::Object&>(parameters->element), "allowedState") == "OFFLINE";
    });
    EXPECT_EQ(e2e::listText(offered["properties"], "isAllowed"), "1,0") << e2e::toText(offered);
    const e2e::Response stopped =
        post(operation("12", "STATE-CHANGE"), R"({"action": "START", "parameters": {"state": "OFFLINE"}})");
    ASSERT_EQ(stopped.status, 200) << stopped.body;
    const Json spare = simDrive(12);
    EXPECT_EQ(spare["state"], "offline") << spare.dump();
    EXPECT_EQ(spare["operations"], Json::object()) << spare.dump();
}

// Group 2 (virtual drive 3, the mirror of drives 20 and 21, with its free
// space 2048 behind it) migrating to a RAID 5 with drive 23: it lists no
// free space, and every creation into it is refused naming the group
// before anything is sent, until the migration ends.
TEST_F(OlderDriveFit, AGroupUnderReconstructionListsNoFreeSpaceAndTakesNoNewVirtualDrive)
{
    // The reset model's group, once the command layer has read it again
    // (an earlier test may have migrated it).
    ASSERT_TRUE(e2e::eventually([] {
        const Json group = Json::parse(get(CONTROLLER + "/drivegroups/2").body)["value"]["properties"];
        return group["raidLevel"] == "1" && group["physicalDevices"].size() == 2;
    }));
    const auto spaces = [](const std::string& path) { return Json::parse(get(path).body)["values"]; };
    const std::string groupSpaces = CONTROLLER + "/drivegroups/2/freespaces";
    ASSERT_EQ(spaces(groupSpaces).size(), 1u);
    const std::string space = rig->uriPrefix() + groupSpaces + "/2048";
    const e2e::Response started =
        post(CONTROLLER + "/drivegroups/2/operations/MIGRATION",
             R"({"action": "START", "parameters": {"raidLevel": "5", "physicalDevices": [)" + uris({20, 21, 23}) + "]}}");
    ASSERT_EQ(started.status, 200) << started.body;

    EXPECT_TRUE(e2e::eventually([&] { return spaces(groupSpaces).empty(); })) << get(groupSpaces).body;
    for (const Json& listed : spaces(CONTROLLER + "/freespaces"))
        EXPECT_EQ(listed["uris"]["driveGroup"].get<std::string>().find("/drivegroups/2"), std::string::npos)
            << listed.dump();
    EXPECT_EQ(get(groupSpaces + "/2048").status, 400);
    EXPECT_EQ(get(CONTROLLER + "/freespaces/2048").status, 400);
    EXPECT_EQ(Json::parse(get(CONTROLLER + "/drivegroups/2").body)["value"]["properties"]["freeSpaceCount"], 0);
    EXPECT_EQ(Json::parse(get("/1.0/controller/gen7/0/drivegroup/2/freeholes").body)["driveGroup"], Json::array());

    const Json before = model();
    const std::string drives = R"([{"name": "fsnew", "size": {"storage": {"value": 10, "unit": "GB"}}}])";
    const struct {
        const char* what;
        std::string path, body, member;
    } creations[] = {
        {"in the group's free space", CONTROLLER + "/virtualdrives",
         R"({"parameters": [{"uponFreeSpace": ")" + space + R"(", "virtualDrives": )" + drives + "}]}", "uponFreeSpace"},
        {"in the controller's free space", CONTROLLER + "/virtualdrives",
         R"({"parameters": [{"uponFreeSpace": ")" + rig->uriPrefix() + CONTROLLER + R"(/freespaces/2048", "virtualDrives": )" +
             drives + "}]}",
         "uponFreeSpace"},
        {"by the older route", "/1.0/controller/gen7/0/virtualdrives",
         R"({"parameters": [{"freeSpace": ")" + space + R"(", "virtualDrives": )" + drives + "}]}", "freeSpace"},
    };
    for (const auto& c : creations) {
        const e2e::Response r = post(c.path, c.body);
        EXPECT_EQ(r.status, 400) << c.what << " " << r.body;
        EXPECT_EQ(e2e::firstCode(r), 69633) << c.what;
        EXPECT_EQ(e2e::firstDescription(r), "Schema validation error Additional Info: The member \"" + c.member +
                                                "\" holds a value the route does not take: drive group 2 is under "
                                                "reconstruction.")
            << c.what;
    }
    // A new group takes none of the drives the migration restripes.
    const e2e::Response group =
        post(CONTROLLER + "/drivegroups",
             R"({"parameters": [{"newDrivedriveGroup": {"raidLevel": "1", "physicalDevices": [)" + uris({23, 13}) +
                 R"(], "spanDrives": [{}]}, "newVirtualDrives": )" + drives + "}]}");
    expectDriveRefused(group, 23, BUSY, "a new group");
    EXPECT_EQ(changedSince(before), std::vector<std::string>{});

    // Its end gives the group its free space back.
    ASSERT_EQ(sim("tick 500"), "ok");
    EXPECT_TRUE(e2e::eventually([&] { return spaces(groupSpaces).size() == 1; })) << get(groupSpaces).body;
}

// Drive 18, a free solid-state drive, readied for removal: no state that
// exposes it to the host is offered or taken until its removal is undone.
// Free drive 13 as its records read while a clear writes it, which the
// firmware's own bit lets a sanitize start beside: the rule keeps it.
TEST_F(OlderDriveFit, ADriveARunningOperationWritesIsNotSanitized)
{
    ASSERT_EQ(sim("patch 0 ctrl _QX_CTRL_INFO pdOperations.supportSanitizeExt=1"), "ok");
    ASSERT_EQ(sim("patch 0 pd 13 _QX_PD_INFO properties.sanitizeType=3"), "ok");
    ASSERT_EQ(sim("event 0 308").rfind("ok", 0), 0u);
    ASSERT_EQ(sim("settle"), "ok");
    e2e::eventually([&] { return allowed(descriptor("13", "SANITIZE")) == "1,0 NOT-RUNNING"; });
    ASSERT_EQ(allowed(descriptor("13", "SANITIZE")), "1,0 NOT-RUNNING");
    ASSERT_EQ(sim("patch 0 pd 13 _QX_PD_INFO progInfo.active=4"), "ok");
    ASSERT_EQ(sim("event 0 308").rfind("ok", 0), 0u);
    ASSERT_EQ(sim("settle"), "ok");
    e2e::eventually([&] { return allowed(descriptor("13", "SANITIZE")) == "0,0 NOT-RUNNING"; });
    EXPECT_EQ(allowed(descriptor("13", "SANITIZE")), "0,0 NOT-RUNNING");
    const Json before = model();
    expectDriveRefused(post(operation("13", "SANITIZE"), R"({"action": "START", "parameters": {"sanitizeType": "CRYPTO-ERASE"}})"),
                       13, "a running operation writes it", "a sanitize");
    EXPECT_EQ(changedSince(before), std::vector<std::string>{});
}

TEST_F(OlderDriveFit, ADriveReadiedForRemovalBecomesNoJbodUntilItsRemovalIsUndone)
{
    const auto states = [&] {
        const json::Object value = descriptor("18", "STATE-CHANGE");
        auto parameters = value.Find("parameters");
        return parameters == value.End() ? std::string("<none>")
                                         : e2e::listText(static_cast<const json::Object&>(parameters->element),
                                                         "allowedState");
    };
    const std::string jbod = R"({"action": "START", "parameters": {"state": "JBOD"}})";
    ASSERT_EQ(states(), "UNCONFIGURED-BAD,JBOD");
    ASSERT_EQ(post(operation("18", "REMOVAL"), R"({"action": "PREPARE"})").status, 200);
    ASSERT_EQ(simDrive(18)["removalPrepared"], true);
    e2e::eventually([&] { return states() == "UNCONFIGURED-BAD"; });
    EXPECT_EQ(states(), "UNCONFIGURED-BAD");
    const Json before = model();
    expectDriveRefused(post(operation("18", "STATE-CHANGE"), jbod), 18, READIED, "a JBOD drive");
    EXPECT_EQ(changedSince(before), std::vector<std::string>{});

    ASSERT_EQ(post(operation("18", "REMOVAL"), R"({"action": "UNDO"})").status, 200);
    e2e::eventually([&] { return states() == "UNCONFIGURED-BAD,JBOD"; });
    EXPECT_EQ(states(), "UNCONFIGURED-BAD,JBOD");
    const e2e::Response taken = post(operation("18", "STATE-CHANGE"), jbod);
    EXPECT_EQ(taken.status, 200) << taken.body;
    EXPECT_EQ(simDrive(18)["state"], "jbod");
}

}  // namespace
