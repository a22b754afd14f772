// The members of a creation request on the shipped topology, on both
// generations: a member of another type, one met where the route does not
// read it and one of another case would be built as its default, and are
// refused naming it; a name past the record's fifteen characters is
// refused, not cut; a Gen8 drive asked without a write policy gets the one
// its configuration service offers as the default; a drive carved from a
// free space keeps its cluster access where the kind has one. A member
// no route reads, anywhere in the entry, is refused naming it; one a route
// reads is built as asked or refused. The simulator's model shows nothing
// built for a refusal.

#include "Accounts.h"
#include "Answers.h"
#include "Operations.h"
#include "Rig.h"
#include "WriteRouteRows.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::json;

// Ends in a slash, so a controller's path is appended as it is: "gen7/0" gives
// "/1.0/servers/0/controllers/gen7/0". The API's own prefix is not in it: call() adds that to a
// request's path, while the URIs inside a body have to carry it themselves.
const std::string S = "/1.0/servers/0/controllers/";

// One controller in the two forms the tests need: its part of the URI, and its index in the
// simulator's model. The two are unrelated numbers, so neither can be worked out from the other.
struct Controller {
    const char* path;
    // The index into the array model() returns, and into "controllers" of the simulator's dump. It
    // is not the number in the path: "gen8/1" stands at 6.
    unsigned place;
    int first, second;  // two free drives of one kind
};
// Rows are also picked by index: CONTROLLERS[0] has to stay the older generation and
// CONTROLLERS[1] the Gen8 one, since several tables below give them different expected results.
const Controller CONTROLLERS[] = {{"gen7/0", 0, 13, 23}, {"gen8/1", 6, 5, 21}};

// The whole description, compared for equality, of a refusal where the member itself is out of
// place or of another type. A member the route does take, with a value it does not, is answered
// with e2e::valueNotTaken instead, so which of the two a test expects is part of what it checks.
// The member is a dotted path from the entry, such as "virtualDrives[0].stripeSize".
std::string notOfType(const std::string& member)
{
    return "Schema validation error Additional Info: The request has no member \"" + member +
           "\" of the type the route takes.";
}

// The tests share one pattern: snapshot the model, send the request, let the simulator settle,
// snapshot again. A refusal must leave both snapshots equal. Where a drive was built and its disks
// are needed again, the simulator is reset and the controller refreshed.
class CreationMembers : public e2e::LoggedInTest<CreationMembers> {
public:
    static constexpr const char* NAME = "creationmembers";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        // The tests of the older API read this same path, *folder + "/trace.txt", to show that a
        // refused request sent no write. A change of the file's name has to be made there too.
        options.env["ZALTRA_SIM_TRACE"] = folder + "/trace.txt";
    }

protected:
    // Takes a path without the API prefix. A URI the server itself returned already has it and
    // must go to rig->request directly, as the drive group's does further down.
    static e2e::Response call(const std::string& verb, const std::string& path, const std::string& body)
    {
        return rig->request(verb, rig->uriPrefix() + path, body, {*admin});
    }
    // Reads the model anew and returns a copy, so a snapshot taken before a request is not altered
    // by what the request does.
    static Json virtualDrivesOf(unsigned place)
    {
        return model()[place]["virtualDrives"];
    }
    // A mirror of the controller's two free drives, with the group's and
    // the virtual drive's further members.
    static std::string mirror(const Controller& c, const std::string& group, const std::string& drive,
                              const std::string& name = "members")
    {
        // Opens with the quote of a JSON string and leaves it open. The drive's number and the
        // closing quote follow where it is used, giving for example
        // "/orvane/storage/qx/api/1.0/servers/0/controllers/gen7/0/physicalDevices/13" in quotes.
        const std::string prefix = "\"/orvane/storage/qx/api" + S + c.path + "/physicalDevices/";
        // Both extra texts are spliced in raw after a complete member, so each is either empty or
        // starts with a comma. The group's lands inside "driveGroup" after "spanDrives", the
        // drive's inside the one virtual drive after its "size".
        return R"({"parameters": [{"driveGroup": {"raidLevel": "1", "physicalDevices": [)" + prefix +
               std::to_string(c.first) + "\", " + prefix + std::to_string(c.second) + R"("], "spanDrives": [2])" +
               group + R"(}, "virtualDrives": [{"name": ")" + name +
               R"(", "size": {"storage": {"value": 10, "unit": "GB"}})" + drive + "}]}]}";
    }
};

TEST_F(CreationMembers, AMemberOfAnotherTypePlaceOrCaseIsRefusedNamingIt)
{
    // Each row puts its text in one of the two slots of mirror() and leaves the other empty, so
    // the rest of the request is one that would be built and the refusal can only come from the
    // added member.
    const struct {
        const char* name;
        std::string group, drive;
        std::string description;
    } cases[] = {
        // The group's encryption on the virtual drive was built unencrypted
        // ("fde") or answered a firmware failure ("FDE").
        {"a drive's own encryption", "", R"(, "encryption": "fde")", notOfType("virtualDrives[0].encryption")},
        {"a drive's own encryption in capitals", "", R"(, "encryption": "FDE")",
         notOfType("virtualDrives[0].encryption")},
        {"the group's encryption in another case", R"(, "Encryption": "NONE")", "",
         notOfType("driveGroup.Encryption")},
        {"a drive's name on the group", R"(, "name": "grouped")", "", notOfType("driveGroup.name")},
        // A stripe as a number was read as none and built as the default.
        {"a stripe of no unit", "", R"(, "stripeSize": 64)", notOfType("virtualDrives[0].stripeSize")},
        {"a write policy that is no text", "", R"(, "setting": {"writePolicy": 1})",
         notOfType("virtualDrives[0].setting.writePolicy")},
        {"a setting of the group among the drive's", "", R"(, "setting": {"raidLevel": "5"})",
         notOfType("virtualDrives[0].setting.raidLevel")},
    };
    for (const Controller& c : CONTROLLERS)
        for (const auto& k : cases) {
            // Taken again for each row, so a row that did build something fails alone and does not
            // make the later rows fail with it.
            const Json before = virtualDrivesOf(c.place);
            const e2e::Response r = call("POST", S + c.path + "/virtualdrives", mirror(c, k.group, k.drive));
            EXPECT_EQ(r.status, 400) << c.path << " " << k.name << ": " << r.body;
            EXPECT_EQ(e2e::firstCode(r), 69633) << c.path << " " << k.name << ": " << r.body;
            // Equality of the whole text checks the path as well: the index of the virtual drive,
            // the nesting, and the member's case as it was sent ("driveGroup.Encryption").
            EXPECT_EQ(e2e::firstDescription(r), k.description) << c.path << " " << k.name;
            // The model is compared only after the simulator has settled, so that a change still
            // under way when the answer came is not missed.
            ASSERT_EQ(sim("settle"), "ok");
            EXPECT_EQ(virtualDrivesOf(c.place), before) << c.path << " " << k.name;
        }
}

TEST_F(CreationMembers, AMemberTheRouteDoesNotReadAnywhereInTheEntryIsRefusedNamingIt)
{
    // Each was built as if absent: write-through, the default stripe, no
    // encryption, the group's level.
    const struct {
        const char* name;
        // The entry's text goes before "driveGroup" and therefore ends in a comma, while the
        // drive's text takes the place of the size and therefore starts with one.
        std::string entry, drive, member;
    } cases[] = {
        {"a setting beside the group", R"("setting": {"writePolicy": "WRITE-BACK"}, )", "", "setting"},
        {"a stripe beside the group", R"("stripeSize": {"value": 128, "unit": "KB"}, )", "", "stripeSize"},
        {"an encryption beside the group", R"("encryption": "FDE", )", "", "encryption"},
        {"a level beside the group", R"("raidLevel": "0", )", "", "raidLevel"},
        {"a member inside a drive's size", "", R"(, "size": {"storage": {"value": 10, "unit": "GB", "blocks": 1}})",
         "virtualDrives[0].size.storage.blocks"},
        {"a member inside a drive's stripe", "", R"(, "stripeSize": {"value": 64, "unit": "KB", "per": "drive"})",
         "virtualDrives[0].stripeSize.per"},
    };
    // Both generations are held to the same member path and the same code for every row.
    for (const Controller& c : CONTROLLERS)
        for (const auto& k : cases) {
            std::string body = mirror(c, "", "");
            if (!k.drive.empty()) {
                // The drive's own size, replaced.
                const std::string size = R"(, "size": {"storage": {"value": 10, "unit": "GB"}})";
                // The text searched for has to match what mirror() writes to the letter. If the
                // size there changes, find() returns npos and replace() throws std::out_of_range.
                // In the stripe row the replacement has no size, so that drive is sent without
                // one.
                body.replace(body.find(size), size.size(), k.drive);
            }
            // The insertion point is just behind the entry's opening brace, so the member becomes
            // a sibling of "driveGroup": {"raidLevel": "0", "driveGroup": {...}, ...}. The level
            // beside the group thus contradicts the "1" inside it, and must be refused, not passed
            // over.
            body.insert(body.find("{\"driveGroup\"") + 1, k.entry);
            const Json before = virtualDrivesOf(c.place);
            const e2e::Response r = call("POST", S + c.path + "/virtualdrives", body);
            EXPECT_EQ(r.status, 400) << c.path << " " << k.name << ": " << r.body;
            EXPECT_EQ(e2e::firstCode(r), 69633) << c.path << " " << k.name << ": " << r.body;
            EXPECT_EQ(e2e::firstDescription(r), notOfType(k.member)) << c.path << " " << k.name;
            ASSERT_EQ(sim("settle"), "ok");
            EXPECT_EQ(virtualDrivesOf(c.place), before) << c.path << " " << k.name;
        }
}

TEST_F(CreationMembers, ABackgroundInitializationAndAnEmulationAskedAreBuiltOrRefused)
{
    // A drive asked without its background initialization read it on; a
    // Gen8 emulation was dropped whatever it asked, and the older
    // generation's refused unread while its service listed four.
    const struct {
        // A reference into CONTROLLERS, which outlives the table, so the rows share the
        // controllers and do not copy them.
        const Controller& c;
        const char* name;
        std::string drive;
        const char* refused;  // null where it is built
        bool notRead;
    } cases[] = {
        {CONTROLLERS[0], "no background initialization", R"(, "enableBGI": false)", nullptr, false},
        {CONTROLLERS[1], "no background initialization", R"(, "enableBGI": false)", nullptr, false},
        {CONTROLLERS[1], "the default emulation", R"(, "setting": {"emulation": "DEFAULT"})", nullptr, false},
        {CONTROLLERS[1], "an emulation enabled", R"(, "setting": {"emulation": "ENABLED"})",
         "virtualDrives[0].setting.emulation", false},
        {CONTROLLERS[0], "the default emulation", R"(, "setting": {"emulation": "DEFAULT"})", nullptr, false},
        {CONTROLLERS[0], "an emulation enabled", R"(, "setting": {"emulation": "ENABLED"})",
         "virtualDrives[0].setting.emulation", false},
    };
    // Built and refused rows run through the same steps up to the second snapshot. A refused row
    // ends there and needs no reset, because it has just been shown to have changed nothing.
    for (const auto& k : cases) {
        const std::string name = std::string(k.c.path) + " " + k.name;
        const Json before = virtualDrivesOf(k.c.place);
        const e2e::Response r = call("POST", S + k.c.path + "/virtualdrives", mirror(k.c, "", k.drive, "asked"));
        ASSERT_EQ(sim("settle"), "ok");
        const Json after = virtualDrivesOf(k.c.place);
        if (k.refused != nullptr) {
            EXPECT_EQ(r.status, 400) << name << ": " << r.body;
            EXPECT_EQ(e2e::firstDescription(r), k.notRead ? notOfType(k.refused) : e2e::valueNotTaken(k.refused))
                << name << ": " << r.body;
            EXPECT_EQ(after, before) << name;
            continue;
        }
        ASSERT_EQ(r.status, 201) << name << ": " << r.body;
        ASSERT_EQ(after.size(), before.size() + 1) << name;
        // The new drive is expected at the end of the list. Dropping the last element must give
        // the earlier list back exactly, which shows that the creation touched no other drive.
        EXPECT_EQ(Json(std::vector<Json>(after.begin(), after.end() - 1)), before) << name;
        // The drive is found by the target the model gives it, not by anything in the creation's
        // answer, and is then read through the API, so the check covers what a client would see.
        const e2e::Response read =
            call("GET", S + k.c.path + "/virtualdrives/" + std::to_string(after.back()["targetId"].get<int>()), "");
        const Json p = Json::parse(read.body)["value"]["properties"];
        // Only the rows that name "enableBGI" ask for false; the others leave it out and must read
        // true. The expected value is worked out from the row's own text: found gives false, not
        // found gives true.
        EXPECT_EQ(p["enableBGI"], k.drive.find("enableBGI") == std::string::npos) << name << ": " << read.body.substr(0, 800);
        // Every row mirrors the same two drives of its controller, so the built drive has to go
        // before the next one.
        ASSERT_EQ(sim("reset"), "ok");
        // The reset happens in the simulator, behind the server's back. The refresh makes the
        // server read the controller again, and without it the next row could start from a view
        // that still has the removed drive.
        ASSERT_EQ(call("POST", S + k.c.path + "/operations/refresh", "{}").status, 200);
    }
    // Each service lists the one emulation its drives are built with.
    for (const Controller& c : CONTROLLERS) {
        const e2e::Response offered = call("GET", S + std::string(c.path) + "/configurationService", "");
        const Json settings = Json::parse(offered.body)["value"]["properties"]["settings"];
        // An empty list would let the loop below pass without comparing anything.
        ASSERT_FALSE(settings.empty()) << c.path;
        for (const Json& s : settings) EXPECT_EQ(s["emulation"]["allowed"], Json::array({"DEFAULT"})) << c.path;
    }
}

TEST_F(CreationMembers, AnEntryOfAFreeSpaceAndANewGroupIsRefusedNamingTheGroup)
{
    // The group was left unread and the drive built in the free space.
    for (const Controller& c : CONTROLLERS) {
        std::string body = mirror(c, "", "");
        // Both ways of placing the drive stand in one entry. The group is a complete one that
        // would be built by itself, and the refusal has to name the group, not the free space.
        body.insert(body.find("{\"driveGroup\"") + 1,
                    "\"uponFreeSpace\": \"/orvane/storage/qx/api" + S + c.path + "/freespaces/3072\", ");
        const Json before = virtualDrivesOf(c.place);
        const e2e::Response r = call("POST", S + c.path + "/virtualdrives", body);
        EXPECT_EQ(r.status, 400) << c.path << ": " << r.body;
        EXPECT_EQ(e2e::firstDescription(r), notOfType("driveGroup")) << c.path << ": " << r.body;
        ASSERT_EQ(sim("settle"), "ok");
        EXPECT_EQ(virtualDrivesOf(c.place), before) << c.path;
    }
}

TEST_F(CreationMembers, ANamePastFifteenCharactersIsRefusedOnBothGenerations)
{
    for (const Controller& c : CONTROLLERS) {
        const Json before = virtualDrivesOf(c.place);
        // The name has twenty characters against the fifteen allowed. The member is of the right
        // type and in the right place, so the refusal is that of a value not taken. Nothing may be
        // built under the first fifteen characters either, which the comparison of the drives
        // shows.
        const e2e::Response r = call("POST", S + c.path + "/virtualdrives", mirror(c, "", "", "twenty-characters-ab"));
        EXPECT_EQ(r.status, 400) << c.path << ": " << r.body;
        EXPECT_EQ(e2e::firstDescription(r), e2e::valueNotTaken("virtualDrives[0].name")) << c.path << ": " << r.body;
        ASSERT_EQ(sim("settle"), "ok");
        EXPECT_EQ(virtualDrivesOf(c.place), before) << c.path;
    }
}

TEST_F(CreationMembers, AnInitializationAskedRunsOnTheNewDrive)
{
    // It answered 201 and never ran before.
    for (const Controller& c : CONTROLLERS)
        for (const char* kind : {"FAST", "FULL"}) {
            // Each kind of initialization starts from a controller that has been reset, so the
            // drive at the end of the list is the one this row has made.
            const Json before = virtualDrivesOf(c.place);
            const e2e::Response r = call("POST", S + c.path + "/virtualdrives",
                                         mirror(c, "", std::string(R"(, "initialization": ")") + kind + "\"", "started"));
            ASSERT_EQ(r.status, 201) << c.path << " " << kind << ": " << r.body;
            ASSERT_EQ(sim("settle"), "ok");
            const Json after = virtualDrivesOf(c.place);
            ASSERT_EQ(after.size(), before.size() + 1) << c.path << " " << kind;
            // The running operations are read from the simulator's full dump. The drive just built
            // is the last of its controller's, and its initialization must still be listed after
            // the settle.
            const Json dump = Json::parse(sim("dump"))["controllers"][c.place]["virtualDrives"].back();
            EXPECT_TRUE(dump["operations"].contains("init")) << c.path << " " << kind << ": " << dump.dump();
            // The drive goes again, for the next row's drives.
            const std::string target = std::to_string(dump["targetId"].get<int>());
            // Stopping through the API shows that the server, too, knows of the initialization:
            // the answer has to be 200. It also comes before the reset, so no operation is left
            // running on a drive that is about to go.
            const e2e::Response stopped = call("POST", S + c.path + "/virtualdrives/" + target + "/operations/INITIALIZATION",
                                               R"({"action": "STOP"})");
            EXPECT_EQ(stopped.status, 200) << c.path << " " << kind << ": " << stopped.body;
            ASSERT_EQ(sim("reset"), "ok");
            ASSERT_EQ(call("POST", S + c.path + "/operations/refresh", "{}").status, 200);
        }
}

TEST_F(CreationMembers, APowerSavingPolicyAskedIsBuiltOrRefused)
{
    // Both were built with the controller's default whatever was asked. An
    // older drive keeps "AUTO"; a Gen8 drive keeps the policies its read
    // shows and its service lists, and refuses the others.
    const struct {
        // "AUTO" and "MAX" appear for both controllers with opposite results, so a check that
        // ignored the generation would fail one half of the table.
        const Controller& c;
        const char* policy;
        bool built;
    } cases[] = {{CONTROLLERS[0], "AUTO", true},   {CONTROLLERS[0], "MAX", true},  {CONTROLLERS[1], "T10", true},
                 {CONTROLLERS[1], "AUTO", false}, {CONTROLLERS[1], "MAX", false}};
    for (const auto& k : cases) {
        const std::string name = std::string(k.c.path) + " " + k.policy;
        const Json before = virtualDrivesOf(k.c.place);
        const e2e::Response r = call("POST", S + k.c.path + "/virtualdrives",
                                     mirror(k.c, "", std::string(R"(, "setting": {"powerSavingPolicy": ")") + k.policy + "\"}",
                                            "saving"));
        ASSERT_EQ(sim("settle"), "ok");
        const Json after = virtualDrivesOf(k.c.place);
        // For a refused policy the path goes down to the setting,
        // "virtualDrives[0].setting.powerSavingPolicy", as the member is known and only its value
        // is not taken.
        if (!k.built) {
            EXPECT_EQ(r.status, 400) << name << ": " << r.body;
            EXPECT_EQ(e2e::firstDescription(r), e2e::valueNotTaken("virtualDrives[0].setting.powerSavingPolicy")) << name;
            EXPECT_EQ(after, before) << name;
            continue;
        }
        ASSERT_EQ(r.status, 201) << name << ": " << r.body;
        ASSERT_EQ(after.size(), before.size() + 1) << name;
        const std::string target = std::to_string(after.back()["targetId"].get<int>());
        const e2e::Response read = call("GET", S + k.c.path + "/virtualdrives/" + target, "");
        // The read shows the policy as a list, so one asked as "MAX" must come back as ["MAX"],
        // with no second entry beside it.
        EXPECT_EQ(Json::parse(read.body)["value"]["properties"]["setting"]["powerSavingPolicy"], Json::array({k.policy}))
            << name << ": " << read.body.substr(0, 800);
        ASSERT_EQ(sim("reset"), "ok");
        ASSERT_EQ(call("POST", S + k.c.path + "/operations/refresh", "{}").status, 200);
    }
    // The Gen8 service lists what its drives keep.
    const e2e::Response offered = call("GET", S + std::string(CONTROLLERS[1].path) + "/configurationService", "");
    const Json settings = Json::parse(offered.body)["value"]["properties"]["settings"];
    ASSERT_FALSE(settings.empty());
    // JSON arrays are equal only in the same order, so the order of the offered policies is
    // checked as well as the set.
    EXPECT_EQ(settings[0]["powerSavingPolicy"]["allowed"], Json::array({"DEFAULT", "T10", "NONE"}));
}

TEST_F(CreationMembers, AnIrGroupsSpareOrClusterAccessIsRefusedNotLeftOut)
{
    // The IR controller keeps neither: both were built without them.
    const Controller ir = {"gen7/3", 3, 9, 10};
    // A bare member without a comma of its own: the row that uses it writes the comma before it.
    // "spares" belongs beside "driveGroup" in the entry, a place mirror() has no slot for, and so
    // that row spells out its whole body.
    const std::string spare = R"("spares": [{"physicalDevice": "/orvane/storage/qx/api)" + S +
                              R"(gen7/3/physicalDevices/11", "spareType": "DEDICATED-HOT-SPARE"}])";
    const struct {
        const char* name;
        std::string body, member;
    } cases[] = {
        {"a spare", R"({"parameters": [{"driveGroup": {"raidLevel": "1", "physicalDevices": ["/orvane/storage/qx/api)" + S +
                        R"(gen7/3/physicalDevices/9", "/orvane/storage/qx/api)" + S +
                        R"(gen7/3/physicalDevices/10"], "spanDrives": [2]}, "virtualDrives": [{"name": "spared", "size": {"storage": {"value": 10, "unit": "GB"}}}], )" +
                        spare + "}]}",
         "spares"},
        {"a cluster access", mirror(ir, "", R"(, "clusterAccess": "SHARED")"), "virtualDrives[0].clusterAccess"},
    };
    for (const auto& k : cases) {
        const Json before = virtualDrivesOf(ir.place);
        const e2e::Response r = call("POST", S + ir.path + "/virtualdrives", k.body);
        EXPECT_EQ(r.status, 400) << k.name << ": " << r.body;
        // Unlike a member nobody reads, both are members the route knows, and the refusal is
        // worded as a value not taken. The free-space test below expects the other wording for
        // spares.
        EXPECT_EQ(e2e::firstDescription(r), e2e::valueNotTaken(k.member)) << k.name << ": " << r.body;
        ASSERT_EQ(sim("settle"), "ok");
        EXPECT_EQ(virtualDrivesOf(ir.place), before) << k.name;
    }
}

TEST_F(CreationMembers, ADriveCarvedFromAFreeSpaceHasItsClusterAccessOrIsRefused)
{
    // A drive added to a group's free space lost its cluster access on
    // either kind, and its spares were left out.
    const struct {
        // Held by value, since the second row's controller is written in place and stands in no
        // table.
        Controller c;
        int spare;       // a further free drive
        bool clustered;  // the kind keeps a drive's cluster access
    } cases[] = {{CONTROLLERS[0], 33, true}, {{"gen7/3", 3, 9, 10}, 11, false}};
    for (const auto& k : cases) {
        const Controller& c = k.c;
        // Built inside the loop because the rows depend on the controller: the spare's URI holds
        // its path and its further drive, and whether a cluster access is built follows from the
        // kind. The spare is refused on both.
        const struct {
            const char* name;
            std::string drive, more, member;
            bool built;
        } rows[] = {
            {"a cluster access", R"(, "clusterAccess": "EXCLUSIVE")", "", "virtualDrives[0].clusterAccess", k.clustered},
            {"a cluster access among the settings", R"(, "setting": {"clusterAccess": "EXCLUSIVE"})", "",
             "virtualDrives[0].setting.clusterAccess", k.clustered},
            {"a spare", "",
             R"(, "spares": [{"physicalDevice": "/orvane/storage/qx/api)" + S + c.path + "/physicalDevices/" +
                 std::to_string(k.spare) + R"(", "spareType": "DEDICATED-HOT-SPARE"}])",
             "spares", false},
        };
        // Each row makes a group of its own and carves from that group's free space, so no row
        // relies on what an earlier one left.
        for (const auto& row : rows) {
            const std::string name = std::string(c.path) + " " + row.name;
            // The IR controller takes two virtual drives and holds one: room
            // for a group and a drive in its free space.
            ASSERT_EQ(sim("patch " + std::to_string(c.place) + " ctrl _QX_CTRL_INFO maxLdsPerArray=16"), "ok");
            // The patch changes the controller inside the simulator. The refresh comes between it
            // and the first creation so that the server works with the raised limit.
            ASSERT_EQ(call("POST", S + c.path + "/operations/refresh", "{}").status, 200);
            // A group of its own, and the free space behind its drive.
            const Json made = virtualDrivesOf(c.place);
            ASSERT_EQ(call("POST", S + c.path + "/virtualdrives", mirror(c, "", "", "grouped")).status, 201) << name;
            ASSERT_EQ(sim("settle"), "ok");
            // The baseline for everything after it: it already holds the group's first drive, so
            // only the carved one can make a difference.
            const Json grouped = virtualDrivesOf(c.place);
            ASSERT_EQ(grouped.size(), made.size() + 1) << name;
            const e2e::Response drive =
                call("GET", S + c.path + "/virtualdrives/" + std::to_string(grouped.back()["targetId"].get<int>()), "");
            // value() gives an empty string where the drive names no group, and the assertion
            // below then fails with the drive's body in the message, where a plain conversion
            // would throw.
            const std::string group = Json::parse(drive.body)["value"]["uris"].value("driveGroup", "");
            ASSERT_FALSE(group.empty()) << name << ": " << drive.body.substr(0, 800);
            // The group's URI comes from the server with the API prefix in it. call() would put
            // the prefix in front a second time.
            const e2e::Response free = rig->request("GET", group + "/freespaces", "", {*admin});
            const Json spaces = Json::parse(free.body)["values"];
            ASSERT_FALSE(spaces.empty()) << name << ": " << free.body.substr(0, 800);

            // Kept apart from the virtual drives: a spare could be assigned without any virtual
            // drive changing, and the comparison of the drives alone would not show it.
            const Json spares = model()[c.place]["spares"];
            // The drive of 5 GB goes into the first free space listed, which is what the 10 GB
            // mirror has left over. The row's two texts go to different depths: one inside the
            // virtual drive, the other beside "virtualDrives" in the entry.
            const e2e::Response r = call(
                "POST", S + c.path + "/virtualdrives",
                R"({"parameters": [{"uponFreeSpace": ")" + spaces[0]["self"]["uri"].get<std::string>() +
                    R"(", "virtualDrives": [{"name": "carved", "size": {"storage": {"value": 5, "unit": "GB"}})" +
                    row.drive + "}]" + row.more + "}]}");
            ASSERT_EQ(sim("settle"), "ok");
            const Json after = virtualDrivesOf(c.place);
            if (!row.built) {
                EXPECT_EQ(r.status, 400) << name << ": " << r.body;
                // An entry of a free space does not read spares at all, so they are refused as a
                // member out of place, while a cluster access is read and refused for its value.
                EXPECT_EQ(e2e::firstDescription(r),
                          row.member == "spares" ? notOfType(row.member) : e2e::valueNotTaken(row.member))
                    << name << ": " << r.body;
                EXPECT_EQ(after, grouped) << name;
                EXPECT_EQ(model()[c.place]["spares"], spares) << name;
            } else {
                EXPECT_EQ(r.status, 201) << name << ": " << r.body;
                ASSERT_EQ(after.size(), grouped.size() + 1) << name;
                const Json& carved = after.back();
                EXPECT_EQ(carved["name"], "carved") << name;
                // The cluster access is bit 2 of the properties' byte 25.
                EXPECT_EQ(carved["properties"][25].get<unsigned>() & 4, 4u) << name << ": " << carved.dump();
                // Without the carved drive the list has to equal the one from before the request,
                // so the group's first drive is unchanged.
                EXPECT_EQ(Json(std::vector<Json>(after.begin(), after.end() - 1)), grouped) << name;
            }
            ASSERT_EQ(sim("reset"), "ok");
            ASSERT_EQ(call("POST", S + c.path + "/operations/refresh", "{}").status, 200);
        }
    }
}

TEST_F(CreationMembers, TheOlderDriveGroupRouteBuildsOnlyWhatItIsAsked)
{
    // gen7/0's free hard disks 13, 23 and the direct-attached 33. Drives
    // past an even split were left out, "fde" was built unencrypted, and a
    // RAID 10 of one span (which the service gives no such layout) was
    // built as a mirror.
    const auto drive = [](int id) {
        // This route's requests spell "physicaldevices" in lower case, and the prefix is taken
        // from the rig.
        return "\"" + rig->uriPrefix() + S + "gen7/0/physicaldevices/" + std::to_string(id) + "\"";
    };
    // Builds a whole request for the older route, whose members have names of their own
    // ("newDrivedriveGroup", "newVirtualDrives", "newSpares"). The further text follows
    // "diskCachePolicy" and so starts with a comma or is empty.
    const auto group = [&](const std::string& level, const std::vector<int>& drives, unsigned spans,
                           const std::string& more) {
        std::string uris, spanList;
        for (int d : drives) uris += (uris.empty() ? "" : ", ") + drive(d);
        // One empty object for each span: two spans give "{}, {}". The objects say how many spans
        // there are and not how many drives each takes, so the drives have to divide evenly among
        // them.
        for (unsigned i = 0; i < spans; ++i) spanList += i ? ", {}" : "{}";
        return R"({"parameters": [{"newDrivedriveGroup": {"raidLevel": ")" + level + R"(", "physicalDevices": [)" + uris +
               R"(], "spanDrives": [)" + spanList + R"(], "diskCachePolicy": "DISABLED")" + more +
               R"(}, "newVirtualDrives": [{"name": "older", "size": {"storage": {"value": 10, "unit": "GB"}}}], "newSpares": []}]})";
    };
    // Three drives over two spans leave one drive over (3 = 2 * 1 + 1), so the refusal names
    // "spanDrives". The two encryption rows differ only in case: "fde" is no value the route
    // takes, and "FDE" is one that these drives cannot give.
    const struct {
        const char* name;
        std::string body, member;
    } cases[] = {
        {"three drives in two spans", group("0", {13, 23, 33}, 2, ""), "newDrivedriveGroup.spanDrives"},
        {"an encryption in lower case", group("1", {13, 23}, 1, R"(, "encryption": "fde")"),
         "newDrivedriveGroup.encryption"},
        {"a level the service does not let configure", group("1E", {13, 23, 33}, 1, ""), "newDrivedriveGroup.raidLevel"},
        // Neither drive encrypts and the controller holds no key.
        {"an encryption the drives cannot give", group("1", {13, 23}, 1, R"(, "encryption": "FDE")"),
         "newDrivedriveGroup.encryption"},
    };
    for (const auto& k : cases) {
        const Json before = virtualDrivesOf(0);
        const e2e::Response r = call("POST", S + "gen7/0/drivegroups", k.body);
        EXPECT_EQ(r.status, 400) << k.name << ": " << r.body;
        EXPECT_EQ(e2e::firstDescription(r), e2e::valueNotTaken(k.member)) << k.name << ": " << r.body;
        ASSERT_EQ(sim("settle"), "ok");
        EXPECT_EQ(virtualDrivesOf(0), before) << k.name;
    }
    // Drive 31 holds a foreign configuration: the drive rule names it, and
    // neither drive changes.
    const Json drivesBefore = model()[0]["drives"];
    const Json before = virtualDrivesOf(0);
    const e2e::Response foreign = call("POST", S + "gen7/0/drivegroups", group("1", {13, 31}, 1, ""));
    EXPECT_EQ(foreign.status, 400) << foreign.body;
    EXPECT_EQ(e2e::firstCode(foreign), 69633) << foreign.body;
    // The sentence has to start right behind the prefix, at position 41, the prefix's length. What
    // follows the sentence is left open. If it is missing altogether, find() gives npos and the
    // comparison fails.
    EXPECT_EQ(e2e::firstDescription(foreign).find("Physical drive 31 cannot take data: it holds a foreign configuration"),
              std::string("Schema validation error Additional Info: ").size())
        << foreign.body;
    EXPECT_EQ(virtualDrivesOf(0), before);
    EXPECT_EQ(model()[0]["drives"], drivesBefore);
}

// gen7/3's "1E" of four free drives is built as asked, at the size asked,
// or refused with nothing built: never another level or size.
TEST_F(CreationMembers, TheOlderDriveGroupRouteBuildsARaid1EAsAskedOrNotAtAll)
{
    std::string uris;
    // Each URI brings both its quotes, and the comma goes before every one but the first.
    for (int id : {4, 9, 10, 11})
        uris += (uris.empty() ? "\"" : ", \"") + rig->uriPrefix() + S + "gen7/3/physicaldevices/" + std::to_string(id) + "\"";
    const Json before = virtualDrivesOf(3);
    const e2e::Response r = call(
        "POST", S + "gen7/3/drivegroups",
        R"({"parameters": [{"newDrivedriveGroup": {"raidLevel": "1E", "physicalDevices": [)" + uris +
            R"(], "spanDrives": [{}]}, "newVirtualDrives": [{"name": "wide", "size": {"storage": {"value": 10, "unit": "GB"}}}]}]})");
    ASSERT_EQ(sim("settle"), "ok");
    const Json after = virtualDrivesOf(3);
    // This route answers a creation with 200, where the main one gives 201. Any other status has
    // to be 400 with the drives unchanged; what is ruled out is a success that built something
    // else.
    if (r.status != 200) {
        EXPECT_EQ(r.status, 400) << r.body;
        EXPECT_EQ(after, before);
        return;
    }
    ASSERT_EQ(after.size(), before.size() + 1) << r.body;
    const Json made = Json::parse(call("GET", S + "gen7/3/virtualdrives/" + std::to_string(after.back()["targetId"].get<int>()), "").body);
    EXPECT_EQ(made["value"]["properties"]["raidLevel"], "1E") << made.dump().substr(0, 400);
    // 10 GB counted in blocks of 512 bytes: 10 * 1024 * 1024 KB at two blocks each, 20971520. A
    // size rounded up or down to fit the four drives would not match.
    EXPECT_EQ(made["value"]["properties"]["size"]["storage"]["512blocks"], 10.0 * 1024 * 1024 * 2);
}

TEST_F(CreationMembers, AnSsdCacheRefusesWhatItWouldBuildWithout)
{
    // A cache drive took a fixed stripe and its write policy alone.
    const std::string drives = "\"/orvane/storage/qx/api" + S + "gen7/0/physicalDevices/18\", \"/orvane/storage/qx/api" +
                               S + "gen7/0/physicalDevices/19\"";
    // A request for a cache on drives 18 and 19. It names no size, and the "type" member is what
    // sets it apart from an ordinary mirror. Both further texts start with a comma or are empty,
    // as with mirror().
    const auto cache = [&](const std::string& group, const std::string& drive) {
        return R"({"parameters": [{"driveGroup": {"raidLevel": "1", "physicalDevices": [)" + drives +
               R"(], "spanDrives": [2])" + group + R"(}, "virtualDrives": [{"type": "TIDEWELL2", "name": "cache")" + drive +
               "}]}]}";
    };
    // The encryption row asks for "NONE" and is still refused: naming the member is enough. The
    // read policy row also names a write policy, which the cache takes, so the refusal must point
    // at the read policy and not at the setting as a whole.
    const struct {
        const char* name;
        std::string body, member;
    } cases[] = {
        {"a stripe", cache("", R"(, "stripeSize": {"value": 64, "unit": "KB"})"), "virtualDrives[0].stripeSize"},
        {"a read policy", cache("", R"(, "setting": {"writePolicy": "WRITE-BACK", "readPolicy": "NO-READ-AHEAD"})"),
         "virtualDrives[0].setting.readPolicy"},
        {"an encryption", cache(R"(, "encryption": "NONE")", ""), "driveGroup.encryption"},
    };
    for (const auto& k : cases) {
        const Json before = virtualDrivesOf(0);
        const e2e::Response r = call("POST", S + "gen7/0/virtualdrives", k.body);
        EXPECT_EQ(r.status, 400) << k.name << ": " << r.body;
        EXPECT_EQ(e2e::firstDescription(r), e2e::valueNotTaken(k.member)) << k.name << ": " << r.body;
        ASSERT_EQ(sim("settle"), "ok");
        EXPECT_EQ(virtualDrivesOf(0), before) << k.name;
    }
}

TEST_F(CreationMembers, AGen8DriveWithoutAWritePolicyGetsTheServicesDefault)
{
    const Controller& c = CONTROLLERS[1];
    const e2e::Response offered = call("GET", S + c.path + "/configurationService", "");
    ASSERT_EQ(offered.status, 200) << offered.body.substr(0, 500);
    const Json settings = Json::parse(offered.body)["value"]["properties"]["settings"];
    ASSERT_FALSE(settings.empty());
    // The expected policy is read from the service and not written here, so the test holds
    // whichever default is offered. The conversion to a string throws if the member is absent or
    // no text.
    const std::string expected = settings[0]["writePolicy"]["default"];
    const Json before = virtualDrivesOf(c.place);
    // mirror() with both further texts empty has no "setting" at all, so the write policy is left
    // entirely to the server.
    const e2e::Response r = call("POST", S + c.path + "/virtualdrives", mirror(c, "", "", "defaulted"));
    ASSERT_EQ(r.status, 201) << r.body;
    ASSERT_EQ(sim("settle"), "ok");
    const Json after = virtualDrivesOf(c.place);
    ASSERT_EQ(after.size(), before.size() + 1);
    const e2e::Response read =
        call("GET", S + c.path + "/virtualdrives/" + std::to_string(after.back()["targetId"].get<int>()), "");
    // A single text is expected here, unlike the power saving policy, which the same read gives as
    // a list.
    EXPECT_EQ(Json::parse(read.body)["value"]["properties"]["setting"]["writePolicy"], expected) << read.body.substr(0, 800);
}

TEST_F(CreationMembers, ARequestOfAFreeSpaceBesideAnotherEntryIsRefusedWhole)
{
    // The route builds a free space alone. The first building entry decided,
    // the free space was built and every other entry left unread, refusable
    // or not, under a 201.
    for (const Controller& c : CONTROLLERS) {
        // The older controller lists its free spaces, a Gen8 one each group's.
        const e2e::Response free =
            call("GET", S + c.path + (c.place == 0 ? "/freespaces" : "/drivegroups/1/freespaces"), "");
        const Json spaces = Json::parse(free.body)["values"];
        // The first space listed is used without further choice, so there has to be one.
        ASSERT_FALSE(spaces.empty()) << c.path << ": " << free.body.substr(0, 800);
        // One entry alone, without the "parameters" around it, so that the rows can join entries
        // in either order.
        const std::string carved =
            R"({"uponFreeSpace": ")" + spaces[0]["self"]["uri"].get<std::string>() +
            R"(", "virtualDrives": [{"name": "beside", "size": {"storage": {"value": 5, "unit": "GB"}}}]})";
        // Takes the entry out of a whole request: from behind the first "[", which opens
        // "parameters", to before the last "]", which closes it. Brackets inside the entry lie
        // between the two and are kept, so {"parameters": [{"a": [2]}]} gives {"a": [2]}.
        const auto entryOf = [](const std::string& body) {
            return body.substr(body.find('[') + 1, body.rfind(']') - body.find('[') - 1);
        };
        const std::string pair = entryOf(mirror(c, "", "", "pair"));
        // A mirror of one drive named twice: refused on its own.
        Controller twice = c;
        // A copy is changed, since the controller's own row is needed as it is for the rows after
        // this one.
        twice.second = c.first;
        const std::string refusable = entryOf(mirror(twice, "", "", "twice"));
        // The refusal is the same in all rows, "parameters[1]", the second entry counted from
        // zero. It does not depend on which kind comes first, nor on the second entry having a
        // fault of its own: the row with a drive named twice must not be answered about its
        // drives.
        const struct {
            const char* name;
            std::string entries;
        } cases[] = {
            {"a free space, then a new group", carved + ", " + pair},
            {"a new group, then a free space", pair + ", " + carved},
            {"a free space, then another", carved + ", " + carved},
            {"a free space, then a group refused on its own", carved + ", " + refusable},
        };
        for (const auto& k : cases) {
            const std::string name = std::string(c.path) + " " + k.name;
            // The whole model is kept, not just one controller's virtual drives, so a change
            // anywhere in it would be listed by changedSince().
            const Json before = model();
            const e2e::Response r =
                call("POST", S + c.path + "/virtualdrives", "{\"parameters\": [" + k.entries + "]}");
            EXPECT_EQ(r.status, 400) << name << ": " << r.body;
            EXPECT_EQ(e2e::firstDescription(r), e2e::valueNotTaken("parameters[1]")) << name << ": " << r.body;
            ASSERT_EQ(sim("settle"), "ok");
            EXPECT_EQ(changedSince(before), std::vector<std::string>{}) << name;
        }
        // Alone, each entry is built.
        for (const std::string& entry : {carved, pair}) {
            const Json before = virtualDrivesOf(c.place);
            const e2e::Response r = call("POST", S + c.path + "/virtualdrives", "{\"parameters\": [" + entry + "]}");
            EXPECT_EQ(r.status, 201) << c.path << ": " << entry << ": " << r.body;
            ASSERT_EQ(sim("settle"), "ok");
            EXPECT_EQ(virtualDrivesOf(c.place).size(), before.size() + 1) << c.path << ": " << entry;
            ASSERT_EQ(sim("reset"), "ok");
            ASSERT_EQ(call("POST", S + c.path + "/operations/refresh", "{}").status, 200);
        }
    }
}

// The older API's creation in a free space builds one entry: what it does
// not read beside it was dropped under a success, the second entry too.
TEST_F(CreationMembers, TheOlderApisFreeSpaceCreationBuildsItsOneEntryWholeOrNothing)
{
    // The older API has a path of its own, "controller" without a server, and names the space
    // "freeSpace" where the main route has "uponFreeSpace". Reads and refreshes still go through
    // the main paths.
    const std::string create = "/1.0/controller/gen7/0/virtualdrives";
    const e2e::Response free = call("GET", S + "gen7/0/drivegroups/3/freespaces", "");
    const Json spaces = Json::parse(free.body)["values"];
    ASSERT_FALSE(spaces.empty()) << free.body.substr(0, 800);
    const std::string space = spaces[0]["self"]["uri"].get<std::string>();
    // One entry as this API takes it. The further text goes inside the virtual drive after its
    // size, and starts with a comma or is empty.
    const auto entry = [&](const std::string& name, const std::string& drive) {
        return R"({"freeSpace": ")" + space + R"(", "virtualDrives": [{"name": ")" + name +
               R"(", "size": {"storage": {"value": 10, "unit": "MB"}})" + drive + "}]}";
    };
    const std::string prefix = "\"/orvane/storage/qx/api" + S + "gen7/0/physicalDevices/";
    // The raw string runs over a line end; the break falls between two members, where JSON allows
    // white space.
    const std::string group = R"({"driveGroup": {"raidLevel": "1", "physicalDevices": [)" + prefix + "23\", " +
                              prefix + R"(33"], "spanDrives": [2]}, "virtualDrives": [{"name": "lr2",
                              "size": {"storage": {"value": 10, "unit": "MB"}}}]})";
    const std::string spare = R"("spares": [{"physicalDevice": )" + prefix + R"(23", "spareType": "DEDICATED-HOT-SPARE"}])";
    // The full description is stored, not the member, because the rows mix both wordings. Spares
    // stand here beside "parameters", outside any entry, so they are named without a path. A
    // stripe without its unit is a member of the wrong type, while a stripe in "kb" is refused for
    // the unit's value, and the path then ends in ".unit".
    const struct {
        const char* name;
        std::string body, description;
    } cases[] = {
        {"spares beside the entries", "{\"parameters\": [" + entry("lr1", "") + "], " + spare + "}", notOfType("spares")},
        {"a member of no meaning beside them", "{\"parameters\": [" + entry("lr1", "") + R"(], "bogus": 1})",
         notOfType("bogus")},
        {"a new group after the free space", "{\"parameters\": [" + entry("lr1", "") + ", " + group + "]}",
         e2e::valueNotTaken("parameters[1]")},
        {"a second free space", "{\"parameters\": [" + entry("lr1", "") + ", " + entry("lr2", "") + "]}",
         e2e::valueNotTaken("parameters[1]")},
        {"an entry that is no object", "{\"parameters\": [" + entry("lr1", "") + ", 7]}",
         e2e::valueNotTaken("parameters[1]")},
        {"a drive's own encryption", "{\"parameters\": [" + entry("lr1", R"(, "encryption": "FDE")") + "]}",
         notOfType("virtualDrives[0].encryption")},
        {"a stripe of no unit", "{\"parameters\": [" + entry("lr1", R"(, "stripeSize": 64)") + "]}",
         notOfType("virtualDrives[0].stripeSize")},
        {"a stripe in a unit the server does not know",
         "{\"parameters\": [" + entry("lr1", R"(, "stripeSize": {"value": 64, "unit": "kb"})") + "]}",
         e2e::valueNotTaken("virtualDrives[0].stripeSize.unit")},
        {"a policy that is no text",
         "{\"parameters\": [" + entry("lr1", R"(, "setting": {"writePolicy": 1})") + "]}",
         notOfType("virtualDrives[0].setting.writePolicy")},
    };
    for (const auto& k : cases) {
        const Json before = model();
        // Cleared before each request, so the lines found afterwards belong to this row alone.
        ASSERT_EQ(sim("trace clear"), "ok");
        const e2e::Response r = call("POST", create, k.body);
        EXPECT_EQ(r.status, 400) << k.name << ": " << r.body;
        EXPECT_EQ(e2e::firstCode(r), 69633) << k.name << ": " << r.body;
        EXPECT_EQ(e2e::firstDescription(r), k.description) << k.name;
        ASSERT_EQ(sim("settle"), "ok");
        EXPECT_EQ(changedSince(before), std::vector<std::string>{}) << k.name;
        // An unchanged model does not show that nothing was sent: a write the controller turned
        // down would leave it the same. Every write in the trace is therefore a failure of its
        // own, with the line in the message.
        for (const std::string& line : e2e::writesIn(e2e::readFile(*folder + "/trace.txt")))
            ADD_FAILURE() << k.name << " sent: " << line;
    }

    // An entry that holds nothing drops nothing; the one entry is built, and
    // its success is no failure of the server.
    const std::size_t logged = rig->log().lines().size();
    const Json before = virtualDrivesOf(0);
    // The entry with an empty free space comes first, so the one that is built is the second. Its
    // place alone must not get it refused, as a second entry with content is above.
    const e2e::Response made =
        call("POST", create, "{\"parameters\": [{\"freeSpace\": \"\"}, " + entry("lr1", "") + "]}");
    // Success in this API is 200 with a code of 0, where the main route answers 201.
    EXPECT_EQ(made.status, 200) << made.body;
    EXPECT_EQ(e2e::firstCode(made), 0) << made.body;
    ASSERT_EQ(sim("settle"), "ok");
    const Json after = virtualDrivesOf(0);
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_EQ(after.back()["name"], "lr1");
    const std::vector<std::string> lines = rig->log().lines();
    for (std::size_t i = logged; i < lines.size(); ++i) EXPECT_EQ(lines[i].find(" | Error: "), std::string::npos) << lines[i];
    ASSERT_EQ(sim("reset"), "ok");
    ASSERT_EQ(call("POST", S + "gen7/0/operations/refresh", "{}").status, 200);
}

// The older API's creation builds a stripe the configuration service
// offers, its default where the drive names none, as the main creation
// does; a stripe or a policy it does not take is refused by its member,
// with nothing sent.
TEST_F(CreationMembers, TheOlderApisCreationBuildsTheServicesStripeAndNamesWhatItDoesNotTake)
{
    const std::string create = "/1.0/controller/gen7/0/virtualdrives";
    const Json spaces = Json::parse(call("GET", S + "gen7/0/drivegroups/3/freespaces", "").body)["values"];
    ASSERT_FALSE(spaces.empty());
    const std::string space = spaces[0]["self"]["uri"].get<std::string>();
    // One virtual drive in the first free space of group 3. The rows differ only in the text after
    // its size.
    const auto body = [&](const std::string& drive) {
        return R"({"parameters": [{"freeSpace": ")" + space +
               R"(", "virtualDrives": [{"name": "lr1", "size": {"storage": {"value": 10, "unit": "MB"}})" + drive +
               "}]}]}";
    };
    // The text starts with its comma, so it can follow the size directly. The value is not checked
    // here, which lets the refused rows ask for sizes like 48 KB.
    const auto stripe = [](unsigned value, const char* unit) {
        return R"(, "stripeSize": {"value": )" + std::to_string(value) + R"(, "unit": ")" + unit + "\"}";
    };
    // Built: the service's default of 64 KB, and a stripe it lists, each
    // read back from the new drive.
    const struct {
        const char* name;
        std::string drive;
        // The same stripe in two forms: in KB as the API's read gives it, and as the number the
        // simulator's model keeps, which goes from 7 to 8 as the stripe doubles from 64 KB to 128
        // KB.
        unsigned kb, code;
    } built[] = {{"no stripe", "", 64, 7}, {"128 KB", stripe(128, "KB"), 128, 8}};
    for (const auto& k : built) {
        const Json before = virtualDrivesOf(0);
        const e2e::Response r = call("POST", create, body(k.drive));
        ASSERT_EQ(r.status, 200) << k.name << ": " << r.body;
        ASSERT_EQ(sim("settle"), "ok");
        const Json after = virtualDrivesOf(0);
        ASSERT_EQ(after.size(), before.size() + 1) << k.name;
        EXPECT_EQ(after.back()["stripe"], k.code) << k.name;
        const e2e::Response read =
            call("GET", S + "gen7/0/virtualdrives/" + std::to_string(after.back()["targetId"].get<int>()), "");
        // Read back as an object of value and unit. The drive that named no stripe must show 64 KB
        // here as plainly as the other shows the 128 KB it asked for.
        EXPECT_EQ(Json::parse(read.body, nullptr, false)["value"]["properties"]["stripeSize"],
                  (Json{{"value", k.kb}, {"unit", "KB"}}))
            << k.name << ": " << read.body.substr(0, 1200);
        // The next row carves from the same free space, whose URI was fetched once at the start,
        // so the space has to be as it was then.
        ASSERT_EQ(sim("reset"), "ok");
        ASSERT_EQ(call("POST", S + "gen7/0/operations/refresh", "{}").status, 200);
    }
    // Refused: stripes the service does not list (it lists 64 KB to 1 MB),
    // and policies of texts the route does not take.
    const struct {
        const char* name;
        std::string drive, member;
    } refused[] = {
        {"1 KB", stripe(1, "KB"), "virtualDrives[0].stripeSize"},
        {"48 KB", stripe(48, "KB"), "virtualDrives[0].stripeSize"},
        {"2 MB", stripe(2, "MB"), "virtualDrives[0].stripeSize"},
        {"4 MB", stripe(4, "MB"), "virtualDrives[0].stripeSize"},
        {"a misspelt read policy", R"(, "setting": {"readPolicy": "READAHEAD"})",
         "virtualDrives[0].setting.readPolicy"},
        {"a misspelt write policy", R"(, "setting": {"writePolicy": "WRITE-BAKC"})",
         "virtualDrives[0].setting.writePolicy"},
        {"a misspelt initialization", R"(, "initialization": "QUICK")", "virtualDrives[0].initialization"},
    };
    for (const auto& k : refused) {
        const Json before = model();
        ASSERT_EQ(sim("trace clear"), "ok");
        const e2e::Response r = call("POST", create, body(k.drive));
        EXPECT_EQ(r.status, 400) << k.name << ": " << r.body;
        EXPECT_EQ(e2e::firstCode(r), 69633) << k.name << ": " << r.body;
        EXPECT_EQ(e2e::firstDescription(r), e2e::valueNotTaken(k.member)) << k.name;
        ASSERT_EQ(sim("settle"), "ok");
        EXPECT_EQ(changedSince(before), std::vector<std::string>{}) << k.name;
        // As with the free-space entries, the trace must be empty of writes, which shows that the
        // value was turned down before anything went to the controller.
        for (const std::string& line : e2e::writesIn(e2e::readFile(*folder + "/trace.txt")))
            ADD_FAILURE() << k.name << " sent: " << line;
    }
}

}  // namespace
