// Requests a new user writes against the shipped topology whose bodies the
// server cannot follow as written: a creation of a RAID level the
// controller does not offer, an update that names nothing its route
// changes, an operation without its action. Each is refused with the
// member named, and the simulator's model shows that nothing changed.

#include "Accounts.h"
#include "Answers.h"
#include "Operations.h"
#include "Rig.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "libsysbase/Json.h"

namespace {

// Route part between the URI prefix and a controller's name. Routes handed to call are built from
// it alone, because call adds the prefix; a drive named inside a request body needs the prefix in
// front of it as well.
const std::string S = "/1.0/servers/0/controllers/";

// Fixture whose helpers send requests as the administrator and judge the result on two sides: the
// server's answer, and the simulator's model before and after. The tests take their own model
// snapshot just before the requests they judge and do not compare with fixed contents, so virtual
// drives or names left by earlier steps do not disturb them.
class NamedMembers : public e2e::LoggedInTest<NamedMembers> {
public:
    static constexpr const char* NAME = "namedmembers";
    // Leaves the rig's options untouched. The controller names, places and drive numbers written
    // in the tests hold only for the topology this gives.
    static void prepare(e2e::RigOptions&, const std::string&) {}

protected:
    // Sends one request with the administrator's credentials. The path comes without the URI
    // prefix, and the answer is returned unjudged, so each caller checks the status that matters
    // to it.
    static e2e::Response call(const std::string& verb, const std::string& path, const std::string& body)
    {
        return rig->request(verb, rig->uriPrefix() + path, body, {*admin});
    }
    // A refused update of a drive: 400 {69633} with the description, and
    // the drive and the controller's model as they were.
    static void expectRefusedWhole(const std::string& path, const std::string& body, const std::string& description)
    {
        // The name is read through the server before the request, so that a change seen only in
        // the server's answers is caught as well as one in the model.
        const std::string name = nameOf(path);
        const nlohmann::json before = model();
        const e2e::Response r = call("PUT", path, body);
        EXPECT_EQ(r.status, 400) << path << " " << body << ": " << r.body;
        EXPECT_EQ(e2e::firstCode(r), 69633) << path << " " << body << ": " << r.body;
        EXPECT_EQ(e2e::firstDescription(r), description) << path << " " << body;
        // The model is compared only after the simulator has answered the settle command, so that
        // work still under way is not missed. A failed ASSERT leaves this helper alone; the
        // calling test goes on with its next case.
        ASSERT_EQ(sim("settle"), "ok");
        // An empty list means no difference from the snapshot. The vector type is written out
        // because the macro cannot compare with bare braces.
        EXPECT_EQ(changedSince(before), std::vector<std::string>{}) << path << " " << body;
        EXPECT_EQ(nameOf(path), name) << path << " " << body;
    }
    // Reads a virtual drive's name as the server shows it. An answer without a string there marks
    // the test failed and gives an empty string, so the caller still runs on.
    static std::string nameOf(const std::string& path)
    {
        const e2e::Response r = call("GET", path, "");
        // With exceptions turned off, a body that is not JSON becomes a discarded value. It is no
        // object, so it ends in the failure below, with the body printed, instead of throwing.
        const nlohmann::json body = nlohmann::json::parse(r.body, nullptr, false);
        const nlohmann::json* name = nullptr;
        if (body.is_object() && body.contains("value") && body["value"].contains("properties"))
            name = &body["value"]["properties"]["name"];
        if (name == nullptr || !name->is_string()) {
            // ADD_FAILURE records the failure without leaving the function, which has to return a
            // string. The body is cut to 2000 characters to keep the log readable.
            ADD_FAILURE() << path << " shows no name: " << r.status << " " << r.body.substr(0, 2000);
            return std::string();
        }
        return name->get<std::string>();
    }
};

TEST_F(NamedMembers, ACreationOfALevelTheControllerDoesNotOfferIsRefusedNamingTheLevel)
{
    // The full prefix is needed here because the drives are named by complete URIs inside the
    // body, where call adds nothing.
    const std::string prefix = rig->uriPrefix() + S;
    // The README's mirrors of free drives, on both generations.
    const struct {
        const char* controller;
        unsigned place;  // in the topology
        int first, second;
    } controllers[] = {{"gen8/1", 6, 5, 21}, {"gen7/0", 0, 13, 23}};
    for (const auto& c : controllers) {
        const nlohmann::json before = model();
        // Neither the word forms, the empty text nor the two numbers are levels these controllers
        // take; a mirror is asked for elsewhere as plain "1". The empty text is still a member
        // that is present, so it too must be answered as a value not taken.
        for (const char* level : {"RAID1", "one", "", "2", "7"}) {
            const std::string drives = "\"" + prefix + c.controller + "/physicalDevices/" + std::to_string(c.first) +
                                       "\", \"" + prefix + c.controller + "/physicalDevices/" + std::to_string(c.second) +
                                       "\"";
            // Apart from the level the request is a sound one: two free drives, one span of two
            // and a size. The refusal can therefore only come from the level.
            const std::string body = R"({"parameters": [{"driveGroup": {"raidLevel": ")" + std::string(level) +
                                     R"(", "physicalDevices": [)" + drives +
                                     R"(], "spanDrives": [2]}, "virtualDrives": [{"name": "pair", "size": {"storage": {"value": 100, "unit": "GB"}}}]}]})";
            const e2e::Response r = call("POST", S + c.controller + "/virtualdrives", body);
            EXPECT_EQ(r.status, 400) << c.controller << " \"" << level << "\": " << r.body;
            EXPECT_EQ(e2e::firstCode(r), 69633) << c.controller << " \"" << level << "\": " << r.body;
            EXPECT_EQ(e2e::firstDescription(r), e2e::valueNotTaken("driveGroup.raidLevel")) << c.controller << " " << level;
        }
        // One comparison covers all five levels of the controller, as none of them may leave a
        // trace.
        ASSERT_EQ(sim("settle"), "ok");
        EXPECT_EQ(changedSince(before), std::vector<std::string>{}) << c.controller;
    }
}

// The three controllers a creation is tried on, with free drives of each:
// the first two of one kind, for a mirror.
struct Creator {
    const char* controller;
    // Index into the controllers of the simulator's dump, and the number its patch commands take.
    // It differs from the number in the name: gen8/1 is at 6.
    unsigned place;  // in the topology
    // The order counts, since creationOf takes drives from the front. The list must hold at least
    // as many as the largest count asked for, which is four in the refusal cases.
    std::vector<int> drives;
    bool gen8;
    const char* unit = "GB";  // of the controller's sizes
};
const Creator CREATORS[] = {{"gen7/0", 0, {13, 23, 33, 18}, false},
                            {"gen7/3", 3, {9, 10, 11, 12}, false},
                            {"gen8/1", 6, {5, 21, 9, 16}, true}};

// A creation of one new group over the first `count` drives, with the
// group's and the virtual drive's further members.
std::string creationOf(const Creator& c, const std::string& level, const std::string& spans, std::size_t count,
                       const std::string& group, const std::string& drive)
{
    // For gen7/0 and a count of 2 this becomes two quoted URIs, ending in physicalDevices/13 and
    // physicalDevices/23, with a comma between them. The prefix is written out because this free
    // function has no access to the fixture's rig, so it must equal the prefix the rig serves.
    std::string uris;
    for (std::size_t i = 0; i < count; ++i)
        uris += std::string(i == 0 ? "" : ", ") + "\"/orvane/storage/qx/api" + S + c.controller + "/physicalDevices/" +
                std::to_string(c.drives[i]) + "\"";
    // The level is put in quotes, but the spans go in as JSON text such as [2]. The group and
    // drive texts are spliced in behind an existing member, so each must be empty or begin with a
    // comma. The line break inside the raw string is only white space to a JSON parser.
    return R"({"parameters": [{"driveGroup": {"raidLevel": ")" + level + R"(", "physicalDevices": [)" + uris +
           R"(], "spanDrives": )" + spans + group + R"(}, "virtualDrives": [{"name": "exact", "size": {"storage":
           {"value": 10, "unit": ")" +
           c.unit + "\"}}" + drive + "}]}]}";
}

TEST_F(NamedMembers, ACreationIsRefusedNamingTheLayoutOrValueItWouldNotBuildAsAsked)
{
    const struct {
        const char* name;
        const char* level;
        const char* spans;
        std::size_t drives;
        // Further members as JSON text, each with its leading comma: the first lands inside
        // driveGroup, the second inside the virtual drive.
        std::string group, drive;
        // Path of the member the refusal must name. Members of a virtual drive carry the drive's
        // index in the request.
        const char* member;
    } cases[] = {
        // Two spans of one drive are a stripe of two.
        {"a mirror in two spans", "1", "[1, 1]", 2, "", "", "driveGroup.spanDrives"},
        // One span of two drives is a mirror.
        {"a RAID 10 of one mirror", "10", "[2]", 2, "", "", "driveGroup.spanDrives"},
        {"a RAID 10 of unequal spans", "10", "[3, 1]", 4, "", "", "driveGroup.spanDrives"},
        // Built unencrypted before: only "FDE" encrypts.
        {"an encryption in lower case", "1", "[2]", 2, R"(, "encryption": "fde")", "", "driveGroup.encryption"},
        {"an encryption of another name", "1", "[2]", 2, R"(, "encryption": "SED")", "", "driveGroup.encryption"},
        {"an empty encryption", "1", "[2]", 2, R"(, "encryption": "")", "", "driveGroup.encryption"},
        // "FDE" where no lock key is held and no drive encrypts.
        {"an encryption the drives cannot do", "1", "[2]", 2, R"(, "encryption": "FDE")", "", "driveGroup.encryption"},
        {"an unmap of no listed text", "1", "[2]", 2, R"(, "scsiUnmap": "on")", "", "driveGroup.scsiUnmap"},
        {"a protection no table lists", "1", "[2]", 2, R"(, "protection": "TYPE1")", "", "driveGroup.protection"},
        // Built with the default stripe before.
        {"a stripe without its unit", "1", "[2]", 2, "", R"(, "stripeSize": {"value": 128})",
         "virtualDrives[0].stripeSize.unit"},
    };
    for (const Creator& c : CREATORS) {
        // Taken once per controller, since no case may change anything. If one did, the later
        // cases of that controller would report the difference too, so the first failure is the
        // one to look at.
        const nlohmann::json before = model();
        // In each case the spans add up to the number of drives sent, 3 + 1 = 4 for the unequal
        // ones, so a wrong drive count is never the reason for the refusal.
        for (const auto& k : cases) {
            const e2e::Response r = call("POST", S + c.controller + "/virtualdrives",
                                         creationOf(c, k.level, k.spans, k.drives, k.group, k.drive));
            EXPECT_EQ(r.status, 400) << c.controller << " " << k.name << ": " << r.body;
            EXPECT_EQ(e2e::firstCode(r), 69633) << c.controller << " " << k.name << ": " << r.body;
            EXPECT_EQ(e2e::firstDescription(r), e2e::valueNotTaken(k.member)) << c.controller << " " << k.name;
            ASSERT_EQ(sim("settle"), "ok");
            EXPECT_EQ(changedSince(before), std::vector<std::string>{}) << c.controller << " " << k.name;
        }
    }
}

TEST_F(NamedMembers, ACreationOfListedValuesIsBuiltAndReadsBackWhatItAsked)
{
    // Each named member with a value the controller builds, the cached I/O
    // a Gen8 creation dropped before and a virtual drive's own disk cache
    // among them.
    // The IR controller's service lists a 64 KB stripe, no read-ahead,
    // direct I/O and a disabled disk cache alone; the Gen8 one's no
    // read-ahead and, for its solid-state drives, the disk cache left
    // unchanged alone.
    for (const Creator& c : CREATORS) {
        // Place 3 is gen7/3, the IR controller, whose shorter list of values decides most of the
        // choices below.
        const bool ir = c.place == 3;
        const std::string group = std::string(R"(, "encryption": "NONE", "scsiUnmap": "DISABLED", "protection": "NONE",
                                  "diskCachePolicy": ")") + (c.gen8 ? "UNCHANGED" : "DISABLED") + "\"";
        // The three requests come out as follows. gen7/0 asks for 128 KB, read-ahead, cached I/O
        // and an enabled disk cache; gen7/3 for 64 KB, no read-ahead, direct I/O and a disabled
        // one; gen8/1 for 128 KB, no read-ahead, cached I/O and an unchanged one. Write-through is
        // the same for all.
        const std::string drive = std::string(R"(, "stripeSize": {"value": )") + (ir ? "64" : "128") +
                                  R"(, "unit": "KB"}, "initialization": "NONE", "setting": {"readPolicy": ")" +
                                  (ir || c.gen8 ? "NO-READ-AHEAD" : "READ-AHEAD") +
                                  R"(", "writePolicy": "WRITE-THRU", "ioCachePolicy": ")" +
                                  (ir ? "DIRECT-IO" : "CACHED-IO") + R"(", "diskCachePolicy": ")" +
                                  (ir ? "DISABLED" : c.gen8 ? "UNCHANGED" : "ENABLED") + R"("})";
        // Only this controller's virtual drives are kept, to show that exactly one was added and
        // that the last one is the new one.
        const nlohmann::json before = nlohmann::json::parse(sim("dump"))["controllers"][c.place]["virtualDrives"];
        const e2e::Response r =
            call("POST", S + c.controller + "/virtualdrives", creationOf(c, "1", "[2]", 2, group, drive));
        // Stops the test, because without a new drive the last entry of the dump would be an older
        // one and the checks below would read the wrong drive.
        ASSERT_EQ(r.status, 201) << c.controller << ": " << r.body;
        ASSERT_EQ(sim("settle"), "ok");
        const nlohmann::json after = nlohmann::json::parse(sim("dump"))["controllers"][c.place]["virtualDrives"];
        ASSERT_EQ(after.size(), before.size() + 1) << c.controller;
        const nlohmann::json& made = after.back();
        // The byte of the policies: read ahead, write through, cached I/O.
        const unsigned char policies = made["properties"][20].get<unsigned char>();
        // Both bits of the mask must be set where CACHED-IO was asked for and both clear on the IR
        // controller, which was asked for DIRECT-IO.
        EXPECT_EQ(policies & 0x60, ir ? 0 : 0x60) << c.controller << " " << made.dump();
        // The drive's own disk cache over the group's, where the service
        // lists more than one.
        EXPECT_EQ(made["properties"][c.gen8 ? 21 : 22], ir ? 2 : c.gen8 ? 0 : 1) << c.controller << " " << made.dump();
        // The route takes the target id from the model, not the drive's position in the list.
        const std::string path = S + c.controller + "/virtualdrives/" + std::to_string(made["targetId"].get<int>());
        const e2e::Response read = call("GET", path, "");
        const nlohmann::json p = nlohmann::json::parse(read.body)["value"]["properties"];
        EXPECT_EQ(p["raidLevel"], "1") << c.controller << " " << read.body;
        EXPECT_EQ(p["physicalDeviceCountInSpan"], nlohmann::json::array({2})) << c.controller;
        EXPECT_EQ(p["stripeSize"]["value"], ir ? 64 : 128) << c.controller;
        EXPECT_EQ(p["setting"]["readPolicy"], ir || c.gen8 ? "NO-READ-AHEAD" : "READ-AHEAD") << c.controller;
        EXPECT_EQ(p["setting"]["writePolicy"], "WRITE-THRU") << c.controller;
        // For Gen8 these three are not read back through the server; its cached I/O is covered by
        // the policy byte above.
        if (!c.gen8) {
            EXPECT_EQ(p["setting"]["ioCachePolicy"], ir ? "DIRECT-IO" : "CACHED-IO") << c.controller;
            EXPECT_EQ(p["encryption"], "NONE") << c.controller;
            EXPECT_EQ(p["protection"], "NONE") << c.controller;
        }
    }
}

TEST_F(NamedMembers, AnEncryptedCreationIsBuiltWhereTheControllersKeyAndEveryDriveEncrypt)
{
    // gen8/0, made to secure drives, takes a lock key; its drive 5
    // encrypts, its drive 4 does not.
    ASSERT_EQ(sim("patch 5 ctrl QX8_CTRL_STATIC_INFO supportGuardane=1"), "ok");
    ASSERT_EQ(call("POST", S + "gen8/0/operations/refresh", "{}").status, 200);
    const e2e::Response keyed = call("POST", S + "gen8/0/operations/SECURITY",
                                     R"({"action": "ENABLE", "parameters": {"mode": "LKM", "securityKeyId": "exact-key",
                 "securityKey": "Exact#Secret-Key1", "passPhrase": "Exact#Pass-Phrase2"}})");
    // Without the key the creations below would prove nothing about the drives, so the test ends
    // here if it was not accepted.
    ASSERT_EQ(keyed.status, 200) << keyed.body;
    // The two differ only in their drive, so the refusal of one and the success of the other rest
    // on whether that drive encrypts. Each lists a single drive, which allows only a count of 1.
    const Creator plain = {"gen8/0", 5, {4}, true, "GiB"}, encrypting = {"gen8/0", 5, {5}, true, "GiB"};
    const std::string fde = R"(, "encryption": "FDE")";
    // Taken after the key is set, so that the key does not count as a change made by the refused
    // creation.
    const nlohmann::json before = model();
    const e2e::Response refused = call("POST", S + "gen8/0/virtualdrives", creationOf(plain, "0", "[1]", 1, fde, ""));
    EXPECT_EQ(refused.status, 400) << refused.body;
    EXPECT_EQ(e2e::firstDescription(refused), e2e::valueNotTaken("driveGroup.encryption")) << refused.body;
    ASSERT_EQ(sim("settle"), "ok");
    EXPECT_EQ(changedSince(before), std::vector<std::string>{});

    const e2e::Response made = call("POST", S + "gen8/0/virtualdrives", creationOf(encrypting, "0", "[1]", 1, fde, ""));
    ASSERT_EQ(made.status, 201) << made.body;
    ASSERT_EQ(sim("settle"), "ok");
    const nlohmann::json drive = nlohmann::json::parse(sim("dump"))["controllers"][5]["virtualDrives"].back();
    // The model must mark the drive as secured; the GET below then checks that the server reports
    // the same as "FDE".
    EXPECT_EQ(drive["secured"], true) << drive.dump();
    const e2e::Response read =
        call("GET", S + "gen8/0/virtualdrives/" + std::to_string(drive["targetId"].get<int>()), "");
    EXPECT_EQ(nlohmann::json::parse(read.body)["value"]["properties"]["encryption"], "FDE") << read.body;
    // Takes back the patch and refreshes again, in the same order as at the start.
    sim("patch 5 ctrl clear");
    call("POST", S + "gen8/0/operations/refresh", "{}");
}

TEST_F(NamedMembers, AnUpdateWithAMemberTheDriveMayNotChangeIsRefusedWhole)
{
    // The IR controller lets no write policy be chosen; the Gen8 drive's
    // record is made to mark its disk cache as fixed.
    const struct {
        const char* drive;
        // Each body pairs a name the drive would accept with a setting it would not. If the server
        // applied the members one by one, the name would already have changed when the setting was
        // refused.
        const char* body;
        const char* member;
        // Simulator command that makes the member fixed, or null where the controller fixes it by
        // itself.
        const char* patch;
    } cases[] = {
        {"gen7/3/virtualdrives/0", R"({"name": "whole", "setting": {"writePolicy": "WRITE-BACK"}})",
         "setting.writePolicy", nullptr},
        {"gen8/1/virtualdrives/2", R"({"name": "whole", "setting": {"diskCachePolicy": "ENABLED"}})",
         "setting.diskCachePolicy", "patch 6 ld 2 QX8_LD_PROPERTIES_MODIFIABLE diskCachePolicy=0"},
    };
    for (const auto& c : cases) {
        // Patched before expectRefusedWhole takes its snapshot, so the patch itself is not
        // reported as a change.
        if (c.patch != nullptr) {
            ASSERT_EQ(sim(c.patch), "ok");
        }
        const std::string path = S + c.drive;
        expectRefusedWhole(path, c.body,
                           "Schema validation error Additional Info: The member \"" + std::string(c.member) +
                               "\" names a property the drive does not let change.");
        // What the drive lets change alone is done.
        const e2e::Response renamed = call("PUT", path, R"({"name": "whole"})");
        EXPECT_EQ(renamed.status, 200) << c.drive << ": " << renamed.body;
        EXPECT_EQ(nameOf(path), "whole") << c.drive;
        // The command is written for drive 2 at place 6, the only one patched; another patched
        // case would need its own clearing.
        if (c.patch != nullptr) sim("patch 6 ld 2 clear");
    }
}

TEST_F(NamedMembers, AnUpdateThatNamesNothingItsRouteChangesIsRefusedAndARenameStillRenames)
{
    const struct {
        const char* drive;
        // Spliced word for word into the expected description, so both the members and their order
        // matter. The two generations list different ones.
        const char* changes;  // what the refusal lists
    } drives[] = {{"gen8/1/virtualdrives/4", R"("name", "enableBGI", "setting", "diskCachePolicy", "current")"},
                  {"gen7/0/virtualdrives/3", R"("name", "enableBGI", "setting", "clusterAccess")"}};
    const struct {
        const char* body;
        // What the refusal says the request holds, following "it holds ". A name nested under
        // another member does not count as a rename, and "setting", though a listed member, does
        // not count when nothing inside it can be changed.
        const char* holds;
    } bodies[] = {{"{}", "no member"},
                  {R"({"nmae": "typo"})", R"("nmae")"},
                  {R"({"properties": {"name": "x"}})", R"("properties")"},
                  {R"({"parameters": {"name": "x"}})", R"("parameters")"},
                  {R"({"setting": {"name": "x"}})", R"("setting")"}};
    for (const auto& d : drives) {
        const std::string path = S + d.drive;
        for (const auto& b : bodies)
            expectRefusedWhole(path, b.body,
                               std::string("Schema validation error Additional Info: The request holds none of the "
                                           "members the route changes (") +
                                   d.changes + "); it holds " + b.holds + ".");

        // Comes after the refusals, each of which expects the name to have stayed as it was. It
        // shows that the same route still takes a rename.
        const e2e::Response renamed = call("PUT", path, R"({"name": "x"})");
        EXPECT_EQ(renamed.status, 200) << d.drive << ": " << renamed.body;
        EXPECT_EQ(nameOf(path), "x") << d.drive;
    }
}

TEST_F(NamedMembers, AnOperationWithoutItsActionIsRefusedNamingTheAction)
{
    // The routes cover operations on a controller, a drive group and a slot, so the check on the
    // action must hold at every one of these levels.
    const char* const routes[] = {
        "gen7/0/operations/PATROL-READ",
        "gen7/0/operations/CONSISTENCY-CHECK",
        "gen8/0/operations/PATROL-READ",
        "gen8/0/operations/CONSISTENCY-CHECK",
        "gen7/0/drivegroups/1/operations/HIDE",
        "gen7/0/drivegroups/1/operations/TRANSPORT-READY",
        "gen8/0/enclosures/0/slots/0/operations/RECOVER",
        "gen7/0/enclosures/253/slots/10/operations/RECOVER",
    };
    // A missing action and one of the wrong type get different descriptions. A parameters member
    // changes nothing: without an action beside it the answer is the same as for an empty object.
    const struct {
        const char* body;
        const char* description;
    } bodies[] = {
        {"{}", "Schema validation error Additional Info: The request has no member \"action\"."},
        {R"({"parameters": {}})", "Schema validation error Additional Info: The request has no member \"action\"."},
        {R"({"action": 5})",
         "Schema validation error Additional Info: The request has no member \"action\" of the type the route takes."},
    };
    const nlohmann::json before = model();
    for (const char* route : routes)
        for (const auto& b : bodies) {
            const e2e::Response r = call("POST", S + route, b.body);
            EXPECT_EQ(r.status, 400) << route << " " << b.body << ": " << r.body;
            EXPECT_EQ(e2e::firstCode(r), 69633) << route << " " << b.body << ": " << r.body;
            EXPECT_EQ(e2e::firstDescription(r), b.description) << route << " " << b.body;
        }
    // One comparison after all 24 requests, eight routes with three bodies each, shows that no
    // operation was started by any of them.
    ASSERT_EQ(sim("settle"), "ok");
    EXPECT_EQ(changedSince(before), std::vector<std::string>{});
}

}  // namespace
