// A Gen8 drive takes data only where the data rule lets it, through
// lighttpd on gen8/1 of the shipped topology (its clock held, so that the
// model moves only as the requests move it): a creation of two groups
// that name one drive is refused before the locked drive it would erase
// is erased; an expansion, a copyback, a spare and the place of a missing
// member offer and take only drives of the array's kind that are free,
// native, unlocked disks large enough; an array that grows already is not
// grown again; a drive that holds a foreign configuration is erased,
// cleared or sanitized by none of its own operations; and an import
// builds on no spare of the controller's own. A spare protects only the
// groups it would rebuild, and a member marked missing comes back only
// with its row. A drive a copyback or an erase writes is not readied for
// removal, and the OFFLINE of a rebuilding spare stops its rebuild. Each
// refusal names the drive and why, and the simulator's dump shows nothing
// changed.

#include "Accounts.h"
#include "Answers.h"
#include "Gen8DriveSuite.h"
#include "Operations.h"
#include "Rig.h"

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

const std::string C1 = "/1.0/servers/0/controllers/gen8/1";
// gen8/1's place in the simulator's dump.
const int MODEL = 6;
const char* const DELETE_BODY = R"({"action": "START", "parameters": {"isDestructive": true, "purgeCache": false}})";

// The shipped topology on a clock that moves only when told, with a
// change of gen8/1's own.
std::string heldClockTopology(const std::string& folder, void (*change)(json& gen8))
{
    json topology = json::parse(e2e::readFile(ZALTRA_SOURCE_DIR "/ctlsim/topology.json"));
    topology["clock"] = "manual";
    if (change != nullptr) change(topology["controllers"][MODEL]);
    e2e::writeFile(folder + "/topology.json", topology.dump());
    return folder + "/topology.json";
}

template <typename Suite>
class DriveFitTest : public e2e::Gen8DriveSuite<Suite, MODEL> {
protected:
    using e2e::LoggedInTest<Suite>::rig;
    using e2e::LoggedInTest<Suite>::admin;
    using e2e::LoggedInTest<Suite>::sim;
    using e2e::LoggedInTest<Suite>::model;
    using e2e::LoggedInTest<Suite>::changedSince;
    using e2e::Gen8DriveSuite<Suite, MODEL>::call;

    static json jsonOf(const e2e::Response& r)
    {
        const json parsed = json::parse(r.body, nullptr, false);
        return parsed.is_discarded() ? json::object() : parsed;
    }
    // The descriptor's "value", answered with 200.
    static json descriptor(const std::string& path)
    {
        const e2e::Response r = call("GET", C1 + path);
        EXPECT_EQ(r.status, 200) << path << " " << r.body;
        return jsonOf(r).value("value", json::object());
    }
    static std::string driveUri(int id) { return rig->uriPrefix() + C1 + "/physicalDevices/" + std::to_string(id); }
    static std::string groupUri(int number) { return rig->uriPrefix() + C1 + "/driveGroups/" + std::to_string(number); }
    // The member at the path of names, null where there is none.
    static json at(const json& root, std::initializer_list<const char*> path)
    {
        const json* j = &root;
        for (const char* name : path) {
            if (!j->is_object() || !j->contains(name)) return json();
            j = &(*j)[name];
        }
        return *j;
    }
    // The drive ids of a list of drive URIs, or of entries that link them.
    static std::vector<int> idsOf(const json& list)
    {
        std::vector<int> ids;
        if (!list.is_array()) return ids;
        for (const json& e : list) {
            const std::string uri = e.is_string() ? e.get<std::string>() : e["element"].value("uri", "");
            ids.push_back(std::stoi(uri.substr(uri.rfind('/') + 1)));
        }
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    static json gen8() { return model()[MODEL]; }
    static json modelDrive(int id)
    {
        const json model = gen8();
        for (const json& d : model["drives"])
            if (d["deviceId"] == id) return d;
        return json();
    }
    static json modelArray(int ref)
    {
        const json model = gen8();
        for (const json& a : model["arrays"])
            if (a["ref"] == ref) return a;
        return json();
    }
    // The refusal of a drive by the data rule: 400 {69633} naming the drive
    // and the reason.
    static void expectNamed(const e2e::Response& r, int drive, const std::string& reason)
    {
        EXPECT_EQ(r.status, 400) << r.body;
        EXPECT_EQ(e2e::firstCode(r), 69633) << r.body;
        EXPECT_NE(e2e::firstDescription(r).find("Physical drive " + std::to_string(drive) + " cannot take data: " + reason),
                  std::string::npos)
            << r.body;
    }
    static void expectUnchanged(const json& before)
    {
        for (const std::string& at : changedSince(before)) ADD_FAILURE() << "changed: " << at;
    }
    // Virtual drive 2 deleted: drives 13 and 14 are free hard disks like
    // the members of every other array, and the command layer knows.
    static void freeMirrorDrives()
    {
        const e2e::Response deleted = call("POST", C1 + "/virtualdrives/2/operations/DELETE", DELETE_BODY);
        ASSERT_EQ(deleted.status, 200) << deleted.body;
        sim("settle");
        ASSERT_EQ(modelDrive(13)["state"], "unconfigured") << modelDrive(13).dump();
    }
};

class Gen8DriveFit : public DriveFitTest<Gen8DriveFit> {
public:
    static constexpr const char* NAME = "gen8drivefit";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        options.env["ZALTRA_SIM_TOPOLOGY"] = heldClockTopology(folder, nullptr);
    }
};

const char* const HDD_SSD = "it is not of the array's kind, mixing hard disks and solid-state drives is not allowed";
const char* const OTHER_KIND = "it is not of the array's kind";
const char* const NO_DISK = "it is not a disk drive";
const char* const LOCKED = "it is locked";
const char* const FOREIGN = "it holds a foreign configuration";

// Drive 13 named by both entries: the second refuses it before drive 10,
// locked, is erased for the first.
TEST_F(Gen8DriveFit, TwoNewGroupsNamingOneDriveAreRefusedBeforeAnyErase)
{
    freeMirrorDrives();
    // An entry of a mirror of two drives, with more of its group and more
    // of its own.
    const auto mirror = [](int a, int b, const std::string& group, const char* name, const std::string& own = "") {
        return R"({"driveGroup": {"raidLevel": "1", "physicalDevices": [")" + driveUri(a) + R"(", ")" + driveUri(b) +
               R"("], "spanDrives": [2])" + group + R"(}, "virtualDrives": [{"name": ")" + name +
               R"(", "size": {"storage": {"value": 10, "unit": "GB"}}}])" + own + "}";
    };
    const json before = model();
    const e2e::Response r =
        call("POST", C1 + "/virtualdrives",
             R"({"parameters": [)" + mirror(10, 13, R"(, "CryptographicErase": "ENABLED")", "first") + ", " +
                 mirror(13, 14, "", "second") + "]}");
    expectNamed(r, 13, "the request names it more than once");
    expectUnchanged(before);
    EXPECT_EQ(modelDrive(10)["security"], "locked");

    // A spare the request names as a member too is named twice as well.
    const e2e::Response spare =
        call("POST", C1 + "/virtualdrives",
             R"({"parameters": [)" +
                 mirror(13, 14, "", "third",
                        R"(, "spares": [{"physicalDevice": ")" + driveUri(14) + R"(", "spareType": "DEDICATED-HOT-SPARE"}])") +
                 "]}");
    expectNamed(spare, 14, "the request names it more than once");
    // A locked drive the request does not have erased joins no group.
    const e2e::Response locked = call("POST", C1 + "/virtualdrives", R"({"parameters": [)" + mirror(10, 13, "", "fourth") + "]}");
    expectNamed(locked, 10, LOCKED);
    expectUnchanged(before);
}

TEST_F(Gen8DriveFit, AnExpansionOffersAndTakesOnlyDrivesThatMayJoinTheArray)
{
    // Virtual drive 4: RAID 6 of the SAS hard disks 17 to 20.
    const std::string expansion = "/virtualdrives/4/operations/EXPANSION";
    const json offered = descriptor(expansion);
    EXPECT_EQ(idsOf(at(offered, {"parameters", "addPhysicalDevices", "physicalDevices"})), std::vector<int>{})
        << offered.dump();
    const json before = model();
    const auto start = [&](int drive) {
        return call("POST", C1 + expansion,
                    R"({"action": "START", "parameters": {"addPhysicalDevices": {"physicalDevices": [")" +
                        driveUri(drive) + R"("]}}})");
    };
    const struct {
        int drive;
        const char* reason;
    } refused[] = {{5, HDD_SSD}, {21, HDD_SSD}, {9, OTHER_KIND}, {6, OTHER_KIND}, {7, NO_DISK},
                   {12, ""},     {10, LOCKED},  {11, FOREIGN}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.drive);
        expectNamed(start(c.drive), c.drive, c.reason);
    }
    expectUnchanged(before);

    // With drives 13 and 14 free, they are offered, and one joins.
    freeMirrorDrives();
    EXPECT_EQ(idsOf(at(descriptor(expansion), {"parameters", "addPhysicalDevices", "physicalDevices"})),
              (std::vector<int>{13, 14}));
    const e2e::Response grown = start(13);
    ASSERT_EQ(grown.status, 200) << grown.body;
    const json model = gen8();
    for (const json& a : model["arrays"])
        if (a["ref"] == 3) {
            EXPECT_EQ(a["drives"], json::array({17, 18, 19, 20, 13})) << a.dump();
        }
}

// Virtual drive 3, alone in its array, grows already onto drive 16: it
// does not grow again onto drive 13, free beside it.
TEST_F(Gen8DriveFit, AnArrayThatGrowsAlreadyIsNotGrownAgain)
{
    freeMirrorDrives();
    const json growing = descriptor("/virtualdrives/3/operations/EXPANSION");
    EXPECT_EQ(growing["properties"]["isAllowed"], json::array({false})) << growing.dump();
    const json before = model();
    const e2e::Response again =
        call("POST", C1 + "/virtualdrives/3/operations/EXPANSION",
             R"({"action": "START", "parameters": {"addPhysicalDevices": {"physicalDevices": [")" + driveUri(13) +
                 R"("]}}})");
    EXPECT_EQ(again.status, 500) << again.body;
    EXPECT_EQ(e2e::firstCode(again), 69636) << again.body;
    expectUnchanged(before);
    EXPECT_EQ(modelDrive(13)["state"], "unconfigured");
}

// Drive 13, a 2 TB SAS hard disk of the mirror of virtual drive 2.
TEST_F(Gen8DriveFit, ACopybackOffersAndTakesOnlyDrivesThatMayTakeTheArraysData)
{
    const json offered = descriptor("/physicalDevices/13/operations/COPYBACK");
    const std::vector<int> targets = idsOf(at(offered, {"parameters", "allowedElement"}));
    for (int unfit : {5, 6, 7, 9, 10, 11, 12, 21})
        EXPECT_EQ(std::count(targets.begin(), targets.end(), unfit), 0) << unfit << " " << offered.dump();
    const json before = model();
    const auto start = [&](int target) {
        return call("POST", C1 + "/physicalDevices/13/operations/COPYBACK",
                    R"({"action": "START", "parameters": {"element": {"uri": ")" + driveUri(target) + R"("}}})");
    };
    expectNamed(start(9), 9, HDD_SSD);
    expectNamed(start(11), 11, FOREIGN);
    expectNamed(start(10), 10, LOCKED);
    expectUnchanged(before);
}

// Drive 11 holds the foreign configuration.
TEST_F(Gen8DriveFit, AForeignDriveIsErasedClearedSanitizedOrMadeASpareByNoneOfItsOperations)
{
    const json before = model();
    const struct {
        const char* operation;
        const char* body;
    } cases[] = {
        {"ERASE", R"({"action": "START", "parameters": {"eraseType": "SIMPLE"}})"},
        {"CLEAR", R"({"action": "START"})"},
        {"SANITIZE", R"({"action": "START", "parameters": {"sanitizeType": "OVERWRITE", "overWriteCount": 3, "invert": true}})"},
        {"SPARE", R"({"action": "CREATE", "parameters": {"spareType": "GLOBAL-HOT-SPARE"}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        const json d = descriptor(std::string("/physicalDevices/11/operations/") + c.operation);
        EXPECT_EQ(d["properties"]["isAllowed"][0], false) << d.dump();
        const e2e::Response r = call("POST", C1 + "/physicalDevices/11/operations/" + c.operation, c.body);
        EXPECT_EQ(r.status, 400) << r.body;
        EXPECT_EQ(e2e::firstCode(r), 69637) << r.body;
    }
    expectUnchanged(before);
}

TEST_F(Gen8DriveFit, ASpareServesOnlyArraysItMayTakeTheDataOf)
{
    const json before = model();
    // Drive 10 is locked: no spare at all.
    const json locked = descriptor("/physicalDevices/10/operations/SPARE");
    EXPECT_EQ(locked["properties"]["isAllowed"], json::array({false, false})) << locked.dump();
    expectNamed(call("POST", C1 + "/physicalDevices/10/operations/SPARE",
                     R"({"action": "CREATE", "parameters": {"spareType": "GLOBAL-HOT-SPARE"}})"),
                10, LOCKED);
    // Drive 21, a solid-state drive, serves no array of hard disks.
    const json solid = descriptor("/physicalDevices/21/operations/SPARE");
    EXPECT_TRUE(at(solid, {"parameters", "driveGroups"}).is_null()) << solid.dump();
    expectNamed(call("POST", C1 + "/physicalDevices/21/operations/SPARE",
                     R"({"action": "CREATE", "parameters": {"spareType": "DEDICATED-HOT-SPARE", "driveGroups": [")" +
                         groupUri(0) + R"("]}})"),
                21, HDD_SSD);
    expectUnchanged(before);
}

// Drive 21, a free solid-state drive, readied for removal: no spare and no
// new group takes it, whichever place of the group it is named at.
TEST_F(Gen8DriveFit, ADriveReadiedForRemovalTakesNoData)
{
    const std::string spare = "/physicalDevices/21/operations/SPARE";
    const json free = descriptor(spare);
    ASSERT_EQ(free["properties"]["isAllowed"][0], true) << free.dump();
    const e2e::Response prepared = call("POST", C1 + "/physicalDevices/21/operations/REMOVAL", R"({"action": "PREPARE"})");
    ASSERT_EQ(prepared.status, 200) << prepared.body;
    ASSERT_EQ(modelDrive(21)["removalPrepared"], true);
    const json before = model();

    const json readied = descriptor(spare);
    EXPECT_EQ(readied["properties"]["isAllowed"], json::array({false, false})) << readied.dump();
    expectNamed(call("POST", C1 + spare, R"({"action": "CREATE", "parameters": {"spareType": "GLOBAL-HOT-SPARE"}})"), 21,
                "it is readied for removal");
    for (const auto& pair : {std::make_pair(5, 21), std::make_pair(21, 5)}) {
        SCOPED_TRACE(std::to_string(pair.first) + ", " + std::to_string(pair.second));
        expectNamed(call("POST", C1 + "/virtualdrives",
                         R"({"parameters": [{"driveGroup": {"raidLevel": "1", "physicalDevices": [")" +
                             driveUri(pair.first) + R"(", ")" + driveUri(pair.second) +
                             R"("], "spanDrives": [2]}, "virtualDrives": [{"name": "pair", "size": {"storage": {"value": 10, "unit": "GB"}}}]}]})"),
                    21, "it is readied for removal");
    }
    expectUnchanged(before);
}

// Drive 9, a free solid-state drive, readied for removal: the host is not
// given it (JBOD) until its removal is undone.
TEST_F(Gen8DriveFit, ADriveReadiedForRemovalBecomesNoJbodUntilItsRemovalIsUndone)
{
    const std::string change = "/physicalDevices/9/operations/STATE-CHANGE";
    const std::string jbod = R"({"action": "START", "parameters": {"state": "JBOD"}})";
    const auto offersJbod = [&] {
        const json states = at(descriptor(change), {"parameters", "allowedState"});
        return states.is_array() && std::count(states.begin(), states.end(), json("JBOD")) != 0;
    };
    ASSERT_TRUE(offersJbod());
    const auto removal = [&](const char* action) {
        const e2e::Response r =
            call("POST", C1 + "/physicalDevices/9/operations/REMOVAL", std::string(R"({"action": ")") + action + "\"}");
        EXPECT_EQ(r.status, 200) << action << " " << r.body;
        sim("settle");
    };
    removal("PREPARE");
    ASSERT_EQ(modelDrive(9)["removalPrepared"], true);
    const json before = model();
    EXPECT_FALSE(offersJbod());
    expectNamed(call("POST", C1 + change, jbod), 9, "it is readied for removal");
    expectUnchanged(before);

    removal("UNDO");
    EXPECT_TRUE(offersJbod());
    const e2e::Response taken = call("POST", C1 + change, jbod);
    EXPECT_EQ(taken.status, 200) << taken.body;
    sim("settle");
    EXPECT_EQ(modelDrive(9)["state"], "jbod") << modelDrive(9).dump();
}

// Drive 10 is locked by a key the controller does not hold: exposed to the
// host it would give data no one can read, so no JBOD state is offered it
// and one asked is refused by the rule.
TEST_F(Gen8DriveFit, ALockedDriveBecomesNoJbod)
{
    const std::string change = "/physicalDevices/10/operations/STATE-CHANGE";
    const json states = at(descriptor(change), {"parameters", "allowedState"});
    EXPECT_EQ(std::count(states.begin(), states.end(), json("JBOD")), 0) << states.dump();
    const json before = model();
    expectNamed(call("POST", C1 + change, R"({"action": "START", "parameters": {"state": "JBOD"}})"), 10,
                "it is locked");
    expectUnchanged(before);
}

// Virtual drive 3 grows its array (drive 15) by drive 16 on the held
// clock: the expansion writes both, so neither changes its state nor
// becomes a spare.
TEST_F(Gen8DriveFit, TheDrivesARunningExpansionWritesAreBusy)
{
    const json before = model();
    for (int drive : {15, 16}) {
        SCOPED_TRACE("drive " + std::to_string(drive));
        const std::string operations = "/physicalDevices/" + std::to_string(drive) + "/operations/";
        EXPECT_EQ(descriptor(operations + "STATE-CHANGE")["properties"]["isAllowed"], json::array({false}));
        expectNamed(call("POST", C1 + operations + "STATE-CHANGE",
                         R"({"action": "START", "parameters": {"state": "OFFLINE"}})"),
                    drive, "a running operation writes it");
        EXPECT_EQ(descriptor(operations + "SPARE")["properties"]["isAllowed"], json::array({false, false}));
        const e2e::Response spare = call("POST", C1 + operations + "SPARE",
                                         R"({"action": "CREATE", "parameters": {"spareType": "GLOBAL-HOT-SPARE"}})");
        EXPECT_EQ(spare.status, 400) << spare.body;
    }
    expectUnchanged(before);
}

// Drive 13, freed from its mirror, is written by a copyback from member 1,
// then drive 1 by an erase: neither is readied for removal while its
// operation runs, and the copy ends with no member ready to be pulled.
TEST_F(Gen8DriveFit, ADriveARunningOperationWritesIsNotReadiedForRemoval)
{
    const std::string removal = "/physicalDevices/13/operations/REMOVAL";
    const auto prepare = [&] { return call("POST", C1 + removal, R"({"action": "PREPARE"})"); };
    freeMirrorDrives();
    ASSERT_EQ(descriptor(removal)["properties"]["isAllowed"], json::array({true, false}));
    const e2e::Response copying =
        call("POST", C1 + "/physicalDevices/1/operations/COPYBACK",
             R"({"action": "START", "parameters": {"element": {"uri": ")" + driveUri(13) + R"("}}})");
    ASSERT_EQ(copying.status, 200) << copying.body;
    ASSERT_EQ(modelDrive(13)["state"], "copyback") << modelDrive(13).dump();
    EXPECT_EQ(descriptor(removal)["properties"]["isAllowed"], json::array({false, false}));
    json before = model();
    expectNamed(prepare(), 13, "a running operation writes it");
    expectUnchanged(before);

    sim("tick 200");
    sim("settle");
    ASSERT_EQ(modelDrive(13)["state"], "online") << modelDrive(13).dump();
    for (const json& d : gen8()["drives"])
        EXPECT_EQ(d["removalPrepared"], false) << "drive " << d["deviceId"] << " readied for removal";

    // Drive 1, free again after the copy, erased.
    ASSERT_EQ(modelDrive(1)["state"], "unconfigured") << modelDrive(1).dump();
    ASSERT_EQ(sim("pd " + std::to_string(MODEL) + " 1 start=erase").rfind("ok", 0), 0u);
    sim("settle");
    const auto erasedRemoval = [&] {
        return descriptor("/physicalDevices/1/operations/REMOVAL")["properties"]["isAllowed"];
    };
    e2e::eventually([&] { return erasedRemoval() == json::array({false, false}); });
    EXPECT_EQ(erasedRemoval(), json::array({false, false}));
    before = model();
    expectNamed(call("POST", C1 + "/physicalDevices/1/operations/REMOVAL", R"({"action": "PREPARE"})"), 1,
                "a running operation writes it");
    expectUnchanged(before);
}

// Drive 11 holds the foreign configuration "visitor": readied for
// removal, or marked unusable by its controller, it is refused by name
// before anything is sent, and stays unconfigured and foreign.
TEST_F(Gen8DriveFit, AnImportBuildsOnNoDriveReadiedForRemovalOrUnusable)
{
    const auto removal = [&](const char* action) {
        const e2e::Response r = call("POST", C1 + "/physicalDevices/11/operations/REMOVAL",
                                     std::string(R"({"action": ")") + action + "\"}");
        ASSERT_EQ(r.status, 200) << action << " " << r.body;
    };
    const auto patched = [&](const char* fields) {
        ASSERT_EQ(sim("patch " + std::to_string(MODEL) + " pd 11 " + fields), "ok") << fields;
        ASSERT_EQ(sim("event " + std::to_string(MODEL) + " 14").rfind("ok", 0), 0u);
    };
    const struct {
        const char* what;
        std::function<void()> make, undo;
        const char* reason;
    } cases[] = {
        {"readied for removal", [&] { removal("PREPARE"); }, [&] { removal("UNDO"); }, "it is readied for removal"},
        {"unusable", [&] { patched("QX8_PD_DYNAMIC_INFO pdSupported=0"); }, [&] { patched("clear"); },
         "its controller marks it unusable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        sim("settle");
        const json before = model();
        expectNamed(call("POST", C1 + "/foreignconfiguration", R"({"action": "IMPORT"})"), 11, c.reason);
        expectUnchanged(before);
        EXPECT_EQ(modelDrive(11)["state"], "unconfigured");
        EXPECT_EQ(modelDrive(11)["foreign"], true);
        c.undo();
        sim("settle");
    }
}

// Drive 17 of virtual drive 4's RAID 6 failed and marked missing: only a
// drive that may take the array's data takes its place.
TEST_F(Gen8DriveFit, AMissingMembersPlaceTakesOnlyADriveThatMayTakeTheArraysData)
{
    ASSERT_EQ(sim("pd " + std::to_string(MODEL) + " 17 fail").rfind("ok", 0), 0u);
    sim("settle");
    const e2e::Response marked = call("POST", C1 + "/physicalDevices/17/operations/MARK-MISSING", R"({"action": "SET"})");
    ASSERT_EQ(marked.status, 200) << marked.body;
    sim("settle");
    const json before = model();
    const auto replace = [&](int drive) {
        return call("POST", C1 + "/physicalDevices/" + std::to_string(drive) + "/operations/REPLACE-MISSING",
                    R"({"action": "SET", "parameters": {"element": {"uri": ")" + groupUri(3) +
                        R"("}, "physicalDevicePositions": 0}})");
    };
    for (int unfit : {11, 21}) {
        const json d = descriptor("/physicalDevices/" + std::to_string(unfit) + "/operations/REPLACE-MISSING");
        EXPECT_EQ(d["properties"]["isAllowed"], json::array({false})) << unfit << " " << d.dump();
    }
    expectNamed(replace(11), 11, FOREIGN);
    expectNamed(replace(21), 21, HDD_SSD);
    expectUnchanged(before);
}

// Drive 4, the global spare, is a solid-state drive: it protects no group
// of hard disks (groups 0, 1 and 3; group 2 is a stripe), and when one of
// their members fails it takes nothing.
TEST_F(Gen8DriveFit, ASpareProtectsNoGroupItMayNotRebuild)
{
    const std::string protectedGroups = "/physicalDevices/4/operations/SPARE-PROTECTED";
    const json listed = descriptor(protectedGroups);
    EXPECT_TRUE(at(listed, {"parameters", "driveGroups"}).is_null()) << listed.dump();
    ASSERT_EQ(sim("pd " + std::to_string(MODEL) + " 17 fail").rfind("ok", 0), 0u);
    sim("settle");
    EXPECT_EQ(modelDrive(4)["state"], "hotspare") << modelDrive(4).dump();
    const json after = descriptor(protectedGroups);
    EXPECT_TRUE(at(after, {"parameters", "driveGroups"}).is_null()) << after.dump();
}

// Drive 14 of virtual drive 2's mirror (group 1), taken offline and marked
// missing: its row reads missing. Of the changes then offered, each that
// brings the drive back gives it its row, and none leaves a missing row
// under an online drive or an optimal virtual drive.
TEST_F(Gen8DriveFit, AMemberMarkedMissingComesBackOnlyWithItsRow)
{
    // The deviceIds of group 1's rows, as the controller's scan lists them.
    const auto rows = [] {
        const json scan = jsonOf(call("GET", C1 + "/arrayhelper"));
        std::vector<int> ids;
        for (const json& group : scan.value("driveGroup", json::array()))
            if (group.value("name", -1) == 1)
                for (const json& span : group["span"])
                    for (const json& d : span["participatingDrives"]) ids.push_back(d["deviceId"].get<int>());
        return ids;
    };
    const auto post = [](const std::string& path, const std::string& body) {
        const e2e::Response r = call("POST", C1 + path, body);
        sim("settle");
        return r;
    };
    const auto markMissing = [&] {
        ASSERT_EQ(post("/physicalDevices/14/operations/STATE-CHANGE",
                       R"({"action": "START", "parameters": {"state": "OFFLINE"}})")
                      .status,
                  200);
        ASSERT_EQ(post("/physicalDevices/14/operations/MARK-MISSING", R"({"action": "SET"})").status, 200);
        ASSERT_EQ(modelDrive(14)["missing"], true);
        ASSERT_EQ(rows(), (std::vector<int>{13, 65535}));
    };
    ASSERT_NO_FATAL_FAILURE(markMissing());
    const json offered = descriptor("/physicalDevices/14/operations/STATE-CHANGE");
    EXPECT_EQ(at(offered, {"parameters", "allowedState"}), json::array({"ONLINE", "FAILED"})) << offered.dump();

    const struct {
        const char* change;
        const char* path;
        const char* body;
        bool returns;  // the drive takes its row back
    } changes[] = {
        {"online", "STATE-CHANGE", R"({"action": "START", "parameters": {"state": "ONLINE", "isForceRequired": true}})",
         true},
        {"failed", "STATE-CHANGE", R"({"action": "START", "parameters": {"state": "FAILED"}})", false},
        {"rebuild", "REBUILD", R"({"action": "START"})", true},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.change);
        TearDown();
        ASSERT_NO_FATAL_FAILURE(markMissing());
        const e2e::Response r = post(std::string("/physicalDevices/14/operations/") + c.path, c.body);
        ASSERT_EQ(r.status, 200) << r.body;
        const json drive = jsonOf(call("GET", C1 + "/physicalDevices/14")).value("value", json::object());
        const json vd = jsonOf(call("GET", C1 + "/virtualdrives/2")).value("value", json::object());
        const std::string driveState = at(drive, {"properties", "state"}).get<std::string>();
        const json vdState = at(vd, {"properties", "state"});
        EXPECT_EQ(modelDrive(14)["missing"], !c.returns);
        EXPECT_EQ(rows(), c.returns ? (std::vector<int>{13, 14}) : (std::vector<int>{13, 65535}));
        if (driveState == "ONLINE") {
            EXPECT_EQ(vdState, json::array({"OPTIMAL"})) << vd.dump();
        } else {
            EXPECT_NE(vdState, json::array({"OPTIMAL"})) << driveState << " " << vd.dump();
        }
    }
}

// The drive operations whose descriptor and request are decided by one
// rule: where the firmware's allowed operations say more than the
// descriptor offers (patched so), the request refuses what the descriptor
// does not offer, and nothing is sent.
class Gen8DriveOperationRules : public DriveFitTest<Gen8DriveOperationRules> {
public:
    static constexpr const char* NAME = "gen8driveoperationrules";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        options.env["ZALTRA_SIM_TOPOLOGY"] = heldClockTopology(folder, nullptr);
    }

protected:
    static void expectNotOffered(const e2e::Response& r)
    {
        EXPECT_EQ(r.status, 400) << r.body;
        EXPECT_EQ(e2e::firstCode(r), 69637) << r.body;
    }
    static json allowedOf(const std::string& path) { return descriptor(path)["properties"]["isAllowed"]; }
};

// Drive 11 holds the foreign configuration: where the firmware's bits
// (patched so) offer it to the host, to the host with its cryptographic
// erase, as bad and to both reprovisions, none of them is offered or run,
// and the drive stays unconfigured and importable.
TEST_F(Gen8DriveOperationRules, AForeignDriveIsChangedOnlyByItsImport)
{
    patchAllowed(11, "makeHost=1 makeAdvHost=1 makeBad=1 reprovision=1 reprovisionByPsid=1");
    const json before = model();
    const struct {
        const char* operation;
        const char* body;
    } cases[] = {
        {"STATE-CHANGE", R"({"action": "START", "parameters": {"state": "JBOD"}})"},
        {"STATE-CHANGE", R"({"action": "START", "parameters": {"state": "ADV-HOST-GOOD", "isCryptoSecure": true, )"
                         R"("isCryptoErase": true}})"},
        {"STATE-CHANGE", R"({"action": "START", "parameters": {"state": "UNCONFIGURED-BAD"}})"},
        {"REPROVISION", R"({"action": "START"})"},
        {"REPROVISION-BY-PSID", R"({"action": "START", "parameters": {"verification": "PSIDSIMG82FR11"}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.operation) + " " + c.body);
        const std::string path = std::string("/physicalDevices/11/operations/") + c.operation;
        for (const json& offered : allowedOf(path)) EXPECT_EQ(offered, false);
        const e2e::Response r = call("POST", C1 + path, c.body);
        expectNotOffered(r);
        EXPECT_NE(r.body.find("Physical drive 11 holds a foreign configuration"), std::string::npos) << r.body;
    }
    expectUnchanged(before);
    EXPECT_EQ(modelDrive(11)["state"], "unconfigured");
    const e2e::Response imported = call("POST", C1 + "/foreignconfiguration", R"({"action": "IMPORT"})");
    EXPECT_EQ(imported.status, 200) << imported.body;
    sim("settle");
    EXPECT_EQ(modelDrive(11)["state"], "online") << modelDrive(11).dump();
}

// Drive 17, a member of virtual drive 4, failed: a rebuild may start, until
// the firmware also says it may stop and pause one.
TEST_F(Gen8DriveOperationRules, ARebuildStartsOnlyWhereItsDescriptorOffersIt)
{
    ASSERT_EQ(sim("pd " + std::to_string(MODEL) + " 17 fail").rfind("ok", 0), 0u);
    sim("settle");
    const std::string rebuild = "/physicalDevices/17/operations/REBUILD";
    EXPECT_EQ(allowedOf(rebuild)[0], true);
    patchAllowed(17, "stopRebuild=1 suspendRebuild=1");
    const json offered = allowedOf(rebuild);
    EXPECT_EQ(offered[0], false) << offered.dump();
    const json before = model();
    expectNotOffered(call("POST", C1 + rebuild, R"({"action": "START"})"));
    expectUnchanged(before);
}

// Drive 21, free, being cleared: a clear the firmware says may also start
// is offered no stop, and is not stopped; nor a start, the drive being
// written by its clear.
TEST_F(Gen8DriveOperationRules, AClearStopsOnlyWhereItsDescriptorOffersIt)
{
    const std::string clear = "/physicalDevices/21/operations/CLEAR";
    ASSERT_EQ(call("POST", C1 + clear, R"({"action": "START"})").status, 200);
    sim("settle");
    patchAllowed(21, "startClear=1");
    EXPECT_EQ(allowedOf(clear), json::array({false, false}));
    const json before = model();
    expectNotOffered(call("POST", C1 + clear, R"({"action": "STOP"})"));
    expectUnchanged(before);
    EXPECT_EQ(modelDrive(21)["operations"].count("clear"), 1u) << modelDrive(21).dump();
}

// Drive 21 being sanitized: no second sanitize starts, though the
// firmware says one may; the stop it lists is refused as the descriptor
// refuses it, not as a word its route does not know.
TEST_F(Gen8DriveOperationRules, ASanitizeStartsOnceAndItsListedStopIsRefusedAsNotOffered)
{
    const std::string sanitize = "/physicalDevices/21/operations/SANITIZE";
    const char* const START = R"({"action": "START", "parameters": {"sanitizeType": "BLOCK-ERASE"}})";
    const e2e::Response started = call("POST", C1 + sanitize, START);
    ASSERT_EQ(started.status, 200) << started.body;
    sim("settle");
    patchAllowed(21, "startSecureErase=1");
    EXPECT_EQ(allowedOf(sanitize), json::array({false, false}));
    const json before = model();
    expectNotOffered(call("POST", C1 + sanitize, START));
    expectNotOffered(call("POST", C1 + sanitize, R"({"action": "STOP"})"));
    expectUnchanged(before);
}

// gen8/1 letting hard disks and solid-state drives share a group: its
// global spare 4 protects the groups of hard disks and takes the place of
// a member that fails.
class Gen8MixedMedia : public DriveFitTest<Gen8MixedMedia> {
public:
    static constexpr const char* NAME = "gen8mixedmedia";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        options.env["ZALTRA_SIM_TOPOLOGY"] = heldClockTopology(folder, [](json& gen8) { gen8["ssdHddMix"] = true; });
    }
};

TEST_F(Gen8MixedMedia, ASpareProtectsTheGroupsItRebuildsAndTakesAFailedMembersPlace)
{
    const std::string protectedGroups = "/physicalDevices/4/operations/SPARE-PROTECTED";
    const json listed = descriptor(protectedGroups);
    EXPECT_EQ(at(listed, {"parameters", "driveGroups"}), json::array({groupUri(0), groupUri(1), groupUri(3)}))
        << listed.dump();
    ASSERT_EQ(sim("pd " + std::to_string(MODEL) + " 17 fail").rfind("ok", 0), 0u);
    sim("settle");
    EXPECT_EQ(modelArray(3)["drives"], json::array({4, 18, 19, 20})) << modelArray(3).dump();
    EXPECT_EQ(modelDrive(4)["state"], "rebuild") << modelDrive(4).dump();
    const json after = descriptor(protectedGroups);
    EXPECT_TRUE(at(after, {"parameters", "driveGroups"}).is_null()) << after.dump();
}

// Spare 4 rebuilding failed member 17: the OFFLINE its state change
// offers stops the rebuild, and the spare stays in array 3 offline.
TEST_F(Gen8MixedMedia, TheOfflineOfARebuildingSpareStopsItsRebuild)
{
    ASSERT_EQ(sim("pd " + std::to_string(MODEL) + " 17 fail").rfind("ok", 0), 0u);
    sim("settle");
    ASSERT_EQ(modelDrive(4)["state"], "rebuild") << modelDrive(4).dump();
    const std::string change = "/physicalDevices/4/operations/STATE-CHANGE";
    const json offered = descriptor(change);
    EXPECT_EQ(at(offered, {"parameters", "allowedState"}), json::array({"OFFLINE"})) << offered.dump();
    EXPECT_EQ(offered["properties"]["isAllowed"], json::array({true})) << offered.dump();
    const e2e::Response stopped = call("POST", C1 + change, R"({"action": "START", "parameters": {"state": "OFFLINE"}})");
    ASSERT_EQ(stopped.status, 200) << stopped.body;
    const json spare = modelDrive(4);
    EXPECT_EQ(spare["state"], "offline") << spare.dump();
    EXPECT_EQ(spare["operations"], json::object()) << spare.dump();
    EXPECT_EQ(modelArray(3)["drives"], json::array({4, 18, 19, 20})) << modelArray(3).dump();
}

// The spare readied for removal stands in for no member: it protects
// nothing, and a failed member keeps its place.
TEST_F(Gen8MixedMedia, ASpareReadiedForRemovalProtectsNothing)
{
    const e2e::Response prepared = call("POST", C1 + "/physicalDevices/4/operations/REMOVAL", R"({"action": "PREPARE"})");
    ASSERT_EQ(prepared.status, 200) << prepared.body;
    sim("settle");
    const json listed = descriptor("/physicalDevices/4/operations/SPARE-PROTECTED");
    EXPECT_TRUE(at(listed, {"parameters", "driveGroups"}).is_null()) << listed.dump();
    ASSERT_EQ(sim("pd " + std::to_string(MODEL) + " 17 fail").rfind("ok", 0), 0u);
    sim("settle");
    EXPECT_EQ(modelDrive(4)["state"], "hotspare") << modelDrive(4).dump();
}

// Drive 14, marked missing, then failed: the spare takes its row, and the
// drive, out of the group, leaves the mark with it.
TEST_F(Gen8MixedMedia, AMissingMemberASpareReplacesLeavesItsMark)
{
    const struct {
        const char* operation;
        const char* body;
    } steps[] = {
        {"STATE-CHANGE", R"({"action": "START", "parameters": {"state": "OFFLINE"}})"},
        {"MARK-MISSING", R"({"action": "SET"})"},
        {"STATE-CHANGE", R"({"action": "START", "parameters": {"state": "FAILED"}})"},
    };
    for (const auto& step : steps) {
        const e2e::Response r = call("POST", C1 + "/physicalDevices/14/operations/" + step.operation, step.body);
        ASSERT_EQ(r.status, 200) << step.operation << " " << r.body;
        sim("settle");
    }
    EXPECT_EQ(modelArray(1)["drives"], json::array({13, 4})) << modelArray(1).dump();
    EXPECT_EQ(modelDrive(14)["missing"], false) << modelDrive(14).dump();
}

// Drive 11 carries the foreign configuration and is also a spare of the
// controller's own: the import would build its array on the spare.
class Gen8ForeignOnSpare : public DriveFitTest<Gen8ForeignOnSpare> {
public:
    static constexpr const char* NAME = "gen8foreignonspare";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        options.env["ZALTRA_SIM_TOPOLOGY"] = heldClockTopology(folder, [](json& gen8) {
            gen8["spares"].push_back({{"deviceId", 11}, {"type", "global"}});
        });
    }
};

TEST_F(Gen8ForeignOnSpare, AnImportBuildsOnNoSpareOfTheControllersOwn)
{
    const json before = model();
    const e2e::Response r = call("POST", C1 + "/foreignconfiguration", R"({"action": "IMPORT"})");
    expectNamed(r, 11, "it is not unconfigured and good");
    expectUnchanged(before);
}

// Drive 11 carries the foreign configuration, and the host was given it as
// a drive of its own: the import builds on no drive of the host's.
class Gen8ForeignOnJbod : public DriveFitTest<Gen8ForeignOnJbod> {
public:
    static constexpr const char* NAME = "gen8foreignonjbod";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        options.env["ZALTRA_SIM_TOPOLOGY"] = heldClockTopology(folder, [](json& gen8) {
            for (json& d : gen8["drives"])
                if (d["deviceId"] == 11) d["state"] = "jbod";
        });
    }
};

TEST_F(Gen8ForeignOnJbod, AnImportBuildsOnNoJbodDrive)
{
    ASSERT_EQ(modelDrive(11)["state"], "jbod");
    const json before = model();
    const e2e::Response r = call("POST", C1 + "/foreignconfiguration", R"({"action": "IMPORT"})");
    EXPECT_GE(r.status, 400) << r.body;
    EXPECT_NE(e2e::firstDescription(r).find("physical drive 11"), std::string::npos) << r.body;
    expectUnchanged(before);
}


// gen8/1 with its growing virtual drive 3 on half of drive 15: the
// expansion that adds drive 16 runs (the clock held), and the other half
// of the group is free.
class Gen8GrowingGroup : public DriveFitTest<Gen8GrowingGroup> {
public:
    static constexpr const char* NAME = "gen8growinggroup";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        options.env["ZALTRA_SIM_TOPOLOGY"] = heldClockTopology(folder, [](json& gen8) {
            for (json& v : gen8["virtualDrives"])
                if (v["targetId"] == 3) v["blocksPerDrive"] = 1953514584ULL;
        });
    }
};

TEST_F(Gen8GrowingGroup, AGroupUnderReconstructionListsNoFreeSpaceAndTakesNoNewVirtualDrive)
{
    const std::string link = jsonOf(call("GET", C1 + "/virtualdrives/3"))["value"]["uris"].value("driveGroup", "");
    ASSERT_NE(link.rfind('/'), std::string::npos) << link;
    const std::string number = link.substr(link.rfind('/') + 1);
    const std::string group = C1 + "/drivegroups/" + number;
    const std::string space = group + "/freespaces/" + std::to_string(std::stoi(number) * 1024);
    const auto listed = [&] { return jsonOf(call("GET", group + "/freespaces")).value("values", json::array()); };
    EXPECT_EQ(listed(), json::array());
    EXPECT_EQ(call("GET", space).status, 400);
    EXPECT_EQ(descriptor("/drivegroups/" + number)["properties"]["freeSpaceCount"], 0);

    const json before = model();
    const e2e::Response r =
        call("POST", C1 + "/virtualdrives",
             R"({"parameters": [{"uponFreeSpace": ")" + rig->uriPrefix() + space +
                 R"(", "virtualDrives": [{"name": "fsnew", "size": {"storage": {"value": 10, "unit": "GB"}}}]}]})");
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(e2e::firstCode(r), 69633) << r.body;
    EXPECT_EQ(e2e::firstDescription(r), "Schema validation error Additional Info: The member \"uponFreeSpace\" holds a "
                                        "value the route does not take: drive group " +
                                            number + " is under reconstruction.");
    expectUnchanged(before);

    // Its end gives the group its free space back.
    ASSERT_EQ(sim("tick 500"), "ok");
    EXPECT_TRUE(e2e::eventually([&] { return listed().size() == 1; })) << listed().dump();
}

}  // namespace
