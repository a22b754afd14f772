// The drive groups of the shipped simulated RAID controller as a list,
// and new drive groups made on it through lighttpd: a full-access user
// makes a group with a virtual drive and a dedicated spare from free
// drives; a read-only user and every refused body leave the model as it
// was.

#include "Accounts.h"
#include "Answers.h"
#include "Operations.h"
#include "Rig.h"

#include <unistd.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libsysbase/Json.h"

namespace {

using e2e::firstCode;
using e2e::memberNames;

// Kept without the server's URI prefix: requests and drive URIs put rig->uriPrefix() in front
// where they are built. The later suites reuse both paths, because each of their topologies holds
// a single controller, which answers as number 0.
const std::string CONTROLLER = "/1.0/servers/0/controllers/gen7/0";
const std::string GROUPS = CONTROLLER + "/drivegroups";

// The suite passes itself to LoggedInTest and supplies NAME and prepare. Its empty prepare leaves
// the rig's options alone, where the later suites write a topology of their own and point the
// simulator at it. The helpers split in two: call and getJson go through the server, while
// configuration reads the model directly, so a test can check an answer against what was really
// built.
class DriveGroupCreation : public e2e::LoggedInTest<DriveGroupCreation> {
public:
    static constexpr const char* NAME = "drivegroupcreation";
    static void prepare(e2e::RigOptions&, const std::string&) {}

protected:
    // An empty session means the full-access user. The session is handed on as a complete header
    // line, so a caller passes *viewer as it is and adds nothing to it.
    static e2e::Response call(const std::string& method, const std::string& path, const std::string& body = "",
                              const std::string& session = "")
    {
        return rig->request(method, rig->uriPrefix() + path, body,
                            {session.empty() ? *admin : session, "Content-Type: application/json"});
    }
    // Drops the HTTP status; a test that cares about it uses call and looks at the response
    // itself.
    static json::Object getJson(const std::string& path) { return e2e::bodyOf(call("GET", path)); }
    // The simulated controller's configuration: arrays, virtual drives and
    // spares as the model holds them.
    static json::Object configuration()
    {
        // Asks the simulator and not the server, so what it returns does not depend on when the
        // server notices a change. Only the three named members of the first controller are copied
        // out: two snapshots can then be compared whole, and whatever else the state holds cannot
        // make them differ. The copy is also needed because first refers into state, which ends
        // with the function.
        json::Object state;
        json::Reader::Read(state, sim("state"));
        const json::Array& controllers = state["controllers"];
        const json::Object& first = controllers[0];
        json::Object held;
        for (const char* key : {"arrays", "virtualDrives", "spares"}) held[key] = first[key];
        return held;
    }
    // The URI by which a creation body names a drive, as a member or as a spare. It makes one for
    // a number the controller does not have just as readily, which the refused cases use with 99
    // and 65536.
    static std::string drive(unsigned id)
    {
        return rig->uriPrefix() + CONTROLLER + "/physicaldevices/" + std::to_string(id);
    }
};

// Elements are compared as text, so one check covers a whole element with all it nests, and a
// failure prints both sides.
std::string written(const json::UnknownElement& e) { return json::Writer::ToString(e); }
// A JSON text as written() writes it.
std::string writtenText(const std::string& text)
{
    // Reading the text and writing it again gives it the writer's own line breaks and indents, so
    // an expectation can be laid out freely in the source. The target is an object, so the text
    // must have an object at its top; a bare array is compared with the writer's literal output
    // instead.
    json::Object parsed;
    json::Reader::Read(parsed, text);
    return written(parsed);
}
// Numbers are compared as doubles. The block counts used here stay far below the range where a
// double stops holding whole numbers exactly, so plain equality is right.
double number(const json::Object& o, const char* name) { return static_cast<const json::Number&>(o[name]).Value(); }
std::string text(const json::Object& o, const char* name) { return static_cast<const json::String&>(o[name]).Value(); }
// Returns a reference into the object passed, by way of the element's conversion to an array. The
// object has to outlive the result, which is why the tests keep each answer in a local variable
// before taking lists from it.
const json::Array& list(const json::Object& o, const char* name) { return o[name]; }
// Like list, it refers into its argument. Callers check the size first with an ASSERT where a
// missing entry would otherwise be read.
const json::Object& at(const json::Array& a, std::size_t i) { return a[i]; }

// A creation body: one drive group over the drives, spread on `spans`
// spans, with the virtual drives and spares given as JSON texts.
std::string creation(const std::string& raid, const std::vector<std::string>& drives, unsigned spans,
                     const std::string& virtualDrives = "[]", const std::string& spares = "[]")
{
    // The body is assembled as text, not through the JSON writer, so that a test can put in values
    // of a wrong type or an unknown name. Nothing is escaped: URIs and names must not hold quotes.
    std::string uris, spanList;
    // The first URI opens with a quote and the later ones with a comma before it. Testing uris for
    // emptiness tells them apart because even an empty URI would leave its two quotes behind.
    for (const std::string& d : drives) uris += (uris.empty() ? "\"" : ", \"") + d + "\"";
    // A span is an empty object, so only their number counts. Two spans give "{}, {}" and none
    // gives an empty list, which is the body of the "drives without spans" case.
    for (unsigned i = 0; i < spans; ++i) spanList += i ? ", {}" : "{}";
    return R"({"parameters": [{"newDrivedriveGroup": {"raidLevel": ")" + raid + R"(", "physicalDevices": [)" + uris +
           R"(], "spanDrives": [)" + spanList + R"(], "diskCachePolicy": "DISABLED"}, "newVirtualDrives": )" +
           virtualDrives + R"(, "newSpares": )" + spares + "}]}";
}

// The creation test checks the name and the size given here. 100 GB counts in binary units: 100 *
// 1024 * 1024 KB at two 512-byte blocks each is 209715200 blocks, and on a mirror each drive holds
// that many.
const char* const ONE_DRIVE = R"([{"name": "made", "size": {"storage": {"value": 100, "unit": "GB"}},
    "stripeSize": {"value": 64, "unit": "KB"},
    "setting": {"readPolicy": "READ-AHEAD", "writePolicy": "FORCED-WRITE-BACK", "ioCachePolicy": "DIRECT-IO",
                "accessPolicy": "READ-WRITE"}, "initialization": "NONE"}])";

// Compares each entry of the list with the answer of the group's own route, so the two cannot
// drift apart unnoticed. The group ids are taken to be the positions in the list, 0 to 5.
TEST_F(DriveGroupCreation, TheListHoldsEachGroupAsItsOwnRouteAnswersIt)
{
    // Held for the whole test, since values refers into it.
    const json::Object answer = getJson(GROUPS);
    EXPECT_EQ(memberNames(answer), (std::vector<std::string>{"values", "status", "count"}));
    EXPECT_EQ(firstCode(answer), 0);
    const json::Array& values = list(answer, "values");
    // The RAID 10 group spans arrays 1 and 2, the two RAID 6 drives share
    // array 4, and the enhanced drive's array is no group.
    ASSERT_EQ(values.Size(), 6u);
    EXPECT_EQ(number(answer, "count"), 6);
    for (std::size_t i = 0; i < values.Size(); ++i) {
        // Its links are those of the path the list asks by.
        const json::Object one = getJson(CONTROLLER + "/driveGroups/" + std::to_string(i));
        EXPECT_EQ(written(values[i]), written(one["value"])) << i;
    }
    // Among the foreign groups only the foreign configuration's own one.
    EXPECT_EQ(number(getJson(GROUPS + "?foreign=1"), "count"), 1);
    // Asking for foreign=0 must count the same groups as leaving the query out.
    EXPECT_EQ(number(getJson(GROUPS + "?foreign=0"), "count"), 6);
    // The older route answers an empty object.
    const e2e::Response older = call("GET", "/1.0/controller/gen7/3/drivegroups");
    EXPECT_EQ(older.status, 200);
    EXPECT_EQ(written(e2e::bodyOf(older)), "{}");

    // Ids that a loose conversion would take for a controller that exists: "0a" read up to its
    // first letter is 0, and 4294967296 is 2 to the 32nd, which cut to 32 bits is also 0. Each
    // must be answered as no such controller, with nothing listed.
    for (const char* bad : {"x", "0a", "-1", "4294967296"}) {
        const e2e::Response r = call("GET", "/1.0/servers/0/controllers/gen7/" + std::string(bad) + "/drivegroups");
        EXPECT_EQ(r.status, 404) << bad;
        EXPECT_EQ(firstCode(e2e::bodyOf(r)), 69633) << bad;
    }
}

// Checks the creation twice: first in the model, which holds the new array, virtual drive and
// spare as soon as the request is answered, then in the server's list, which may lag behind it.
TEST_F(DriveGroupCreation, AFullAccessUserMakesAGroupWithAVirtualDriveAndADedicatedSpare)
{
    // Drives 23 and 33 become the mirror and 13 its spare. All three are free and of one kind; the
    // refused cases show that 13 is not accepted as a spare for 18 and 19.
    const e2e::Response made =
        call("POST", GROUPS, creation("1", {drive(23), drive(33)}, 1, ONE_DRIVE, "[{\"physicalDevice\": \"" + drive(13) + "\"}]"));
    ASSERT_EQ(made.status, 200) << made.body;
    EXPECT_EQ(written(e2e::bodyOf(made)), writtenText(R"({"status":[{"code":0,"description":"success"}]})"));

    // The free reference after 0 to 7, the free target id after 0 to 8.
    json::Object held = configuration();
    // Refers into held, as do the two lists taken from it below, so held must not be read anew
    // between the checks.
    const json::Array& arrays = list(held, "arrays");
    // Eight arrays were there, so the new one is the ninth, at index 8. The ASSERT keeps the next
    // line from reading past the end when nothing was added.
    ASSERT_EQ(arrays.Size(), 9u);
    EXPECT_EQ(written(arrays[8]), writtenText(R"({"drives":[23,33],"ref":8})"));
    const json::Array& drives = list(held, "virtualDrives");
    // Nine virtual drives held the target ids 0 to 8; the new one is the tenth and takes 9.
    ASSERT_EQ(drives.Size(), 10u);
    const json::Object& vd = at(drives, 9);
    EXPECT_EQ(number(vd, "targetId"), 9);
    EXPECT_EQ(number(vd, "raid"), 1);
    EXPECT_EQ(text(vd, "name"), "made");
    // One span gives one entry, and that entry is the reference of the new array, 8, not its
    // position or a drive number.
    const json::Array& spans = vd["arrays"];
    ASSERT_EQ(spans.Size(), 1u);
    EXPECT_EQ(static_cast<const json::Number&>(spans[0]).Value(), 8);
    // 100 GB on a mirror: every member holds all of it.
    EXPECT_EQ(number(vd, "blocksPerDrive"), 100.0 * 1024 * 1024 * 2);
    const json::Array& spares = list(held, "spares");
    // Two spares were there before. The third names array 8, which ties it to the group made by
    // the same request.
    ASSERT_EQ(spares.Size(), 3u);
    EXPECT_EQ(written(spares[2]), writtenText(R"({"arrays":[8],"dedicated":true,"deviceId":13})"));

    // The list follows once the configuration has moved.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The model already holds the group; the list is asked again every 100 ms until it counts
    // seven, for at most 30 seconds.
    json::Object listed = getJson(GROUPS);
    while (number(listed, "count") != 7 && std::chrono::steady_clock::now() < until) {
        usleep(100 * 1000);
        listed = getJson(GROUPS);
    }
    // Decides the outcome of the wait, because the loop also ends at its deadline.
    ASSERT_EQ(number(listed, "count"), 7);
    // The shipped mirror with its dedicated spare, and now the new one.
    int mirrorsWithSpare = 0;
    // The new group is found by its properties and not by its place in the list. All four must
    // hold together: RAID 1, one virtual drive, two drives and one dedicated spare. One shipped
    // group already fits, so two are expected.
    for (const json::UnknownElement& group : list(listed, "values")) {
        const json::Object& properties = static_cast<const json::Object&>(group)["properties"];
        if (text(properties, "raidLevel") == "1" && number(properties, "virtualDriveCount") == 1 &&
            number(properties, "physicalDeviceCount") == 2 && number(properties, "dedicatedHotSpareCount") == 1)
            ++mirrorsWithSpare;
    }
    EXPECT_EQ(mirrorsWithSpare, 2);
}

// Sends bodies that each carry one mistake and checks the status and the text of the refusal. The
// model is compared once, after the last request, so a refused creation that still built something
// is caught there.
TEST_F(DriveGroupCreation, RefusedCreationsLeaveTheModelAsItWas)
{
    // Taken at the start of the test, so the comparison at its end does not depend on how many
    // groups exist.
    const json::Object before = configuration();
    std::vector<std::string> many;
    // Gives 18, 19, 102, 103 and so on: two free drives followed by numbers the controller lacks.
    // The cases with nine spans and with 33 drives therefore expect the refusal to name 102, the
    // first of the missing ones.
    for (unsigned i = 0; i < 66; ++i) many.push_back(drive(i < 2 ? 18 + i : 100 + i));
    // A client's mistake is refused with 400, naming the member or the
    // drive where the creation can tell it; nothing is built.
    const std::string invalid = "Invalid Input";
    // One row for each refused request. An expected text such as "Physical drive 8 " keeps its
    // closing space, so that it does not match a refusal that names drive 80 or 81.
    const struct {
        const char* name;
        std::string body;
        // Empty for the full-access user, as call takes it; only the first row passes the
        // read-only one.
        std::string session;
        int status;
        std::string named;  // what the refusal's text holds
    } cases[] = {
        // The plugin manager refuses a write of a read-only session before
        // the handler, with its own answer body.
        {"read-only user", creation("1", {drive(18), drive(19)}, 1, ONE_DRIVE), *viewer, 403, "permission"},
        {"no parameters", "{}", "", 400, "\"parameters\""},
        {"parameters not a list", R"({"parameters": {}})", "", 400, "\"parameters\""},
        {"no new drive group", R"({"parameters": [{"newDrivedriveGroup": {}}]})", "", 400,
         "\"parameters[0].newDrivedriveGroup\""},
        {"drives without spans", creation("1", {drive(18), drive(19)}, 0), "", 400, "\"newDrivedriveGroup.spanDrives\" holds"},
        {"nine spans", creation("0", std::vector<std::string>(many.begin(), many.begin() + 9), 9), "", 400,
         "Physical drive 102 "},
        {"33 drives on a span", creation("0", std::vector<std::string>(many.begin(), many.begin() + 33), 1), "", 400,
         "Physical drive 102 "},
        {"odd mirror", creation("1", {drive(13), drive(23), drive(33)}, 1), "", 400, invalid},
        {"parity on one drive", creation("5", {drive(18)}, 1), "", 400, invalid},
        {"double parity on two drives", creation("6", {drive(18), drive(19)}, 1), "", 400, invalid},
        {"unknown RAID level", creation("7", {drive(18), drive(19)}, 1), "", 400, invalid},
        {"URI naming no drive", creation("1", {drive(18), rig->uriPrefix() + "/x/abc"}, 1), "", 400, invalid},
        {"device id out of range", creation("1", {drive(18), drive(65536)}, 1), "", 400, invalid},
        // A URI ending in a number is a drive of this controller only when
        // it is this controller's drive route.
        {"another controller's drive",
         creation("1", {drive(18), rig->uriPrefix() + "/1.0/servers/0/controllers/gen7/2/physicaldevices/19"}, 1), "",
         400, invalid},
        {"another server's drive",
         creation("1", {drive(18), rig->uriPrefix() + "/1.0/servers/7/controllers/gen7/0/physicaldevices/19"}, 1), "",
         400, invalid},
        {"a virtual drive", creation("1", {drive(18), rig->uriPrefix() + CONTROLLER + "/virtualdrives/19"}, 1), "",
         400, invalid},
        {"a drive twice", creation("1", {drive(18), drive(18)}, 1), "", 400, "Physical drive 18 "},
        {"spare among the members", creation("1", {drive(18), drive(19)}, 1, "[]", "[{\"physicalDevice\": \"" + drive(19) + "\"}]"), "", 400, "Physical drive 19 "},
        {"a spare twice",
         creation("1", {drive(23), drive(33)}, 1, "[]",
                  "[{\"physicalDevice\": \"" + drive(13) + "\"}, {\"physicalDevice\": \"" + drive(13) + "\"}]"),
         "", 400, "Physical drive 13 "},
        {"a spare of another kind",
         creation("1", {drive(18), drive(19)}, 1, "[]", "[{\"physicalDevice\": \"" + drive(13) + "\"}]"), "", 400,
         "Physical drive 13 "},
        {"a drive the controller lacks", creation("1", {drive(18), drive(99)}, 1), "", 400, "Physical drive 99 "},
        {"a spare the controller lacks",
         creation("1", {drive(18), drive(19)}, 1, "[]", "[{\"physicalDevice\": \"" + drive(98) + "\"}]"), "", 400,
         "Physical drive 98 "},
        {"a drive holding a foreign configuration", creation("1", {drive(13), drive(31)}, 1), "", 400,
         "Physical drive 31 "},
        {"a drive in use", creation("1", {drive(13), drive(8)}, 1), "", 400, "Physical drive 8 "},
        {"a spare as a member", creation("1", {drive(13), drive(12)}, 1), "", 400, "Physical drive 12 "},
        {"fewer drives than the level takes", creation("10", {drive(18), drive(19)}, 2), "", 400, invalid},
        {"a drive URI of another type", R"({"parameters": [{"newDrivedriveGroup": {"raidLevel": "1",
            "physicalDevices": [18, 19], "spanDrives": [{}]}}]})", "", 400, "\"newDrivedriveGroup.physicalDevices\""},
        {"unknown write policy",
         creation("1", {drive(18), drive(19)}, 1, R"([{"size": {"storage": {"value": 1, "unit": "GB"}},
             "setting": {"writePolicy": "SOMETIMES"}}])"),
         "", 400, "\"newVirtualDrives[0].setting.writePolicy\""},
        {"a size of another type",
         creation("1", {drive(18), drive(19)}, 1, R"([{"size": {"storage": {"value": "big", "unit": "GB"}}}])"), "",
         400, "\"newVirtualDrives[0].size.storage.value\""},
        {"no room for a block", creation("1", {drive(18), drive(19)}, 1, R"([{"size": {"storage": {"value": 0}}}])"), "",
         400, "\"newVirtualDrives[0].size.storage.value\""},
        {"a stripe as a bare number",
         creation("1", {drive(13), drive(23)}, 1, R"([{"size": {"storage": {"value": 1, "unit": "GB"}}, "stripeSize": 64}])"),
         "", 400, "\"newVirtualDrives[0].stripeSize\""},
        {"a name past its length",
         creation("1", {drive(13), drive(23)}, 1, R"([{"name": "twenty-characters-xx", "size": {"storage": {"value": 1, "unit": "GB"}}}])"),
         "", 400, "\"newVirtualDrives[0].name\""},
    };
    // The checks are EXPECTs, so one case that fails does not hide the ones after it; its name and
    // the answer's body are printed with it.
    for (const auto& c : cases) {
        const e2e::Response r = call("POST", GROUPS, c.body, c.session);
        EXPECT_EQ(r.status, c.status) << c.name << " " << r.body;
        EXPECT_NE(e2e::firstDescription(r).find(c.named), std::string::npos) << c.name << " " << r.body;
    }

    // The ids are malformed or too large for 32 bits, while the body is one that names two free
    // drives. The code differs from that of the list: a GET with such an id answers 69633, a POST
    // 5002.
    for (const char* id : {"x", "01a", "4294967296"}) {
        const e2e::Response r = call("POST", "/1.0/servers/0/controllers/gen7/" + std::string(id) + "/drivegroups",
                                     creation("1", {drive(18), drive(19)}, 1));
        EXPECT_EQ(r.status, 404) << id;
        EXPECT_EQ(firstCode(e2e::bodyOf(r)), 5002) << id;
    }
    // Arrays, virtual drives and spares must all read as they did before the first refused
    // request.
    EXPECT_EQ(written(configuration()), written(before));
}

}  // namespace

namespace {

// Group 0 of self-encrypting drives, group 1 of drives that cannot
// encrypt; securing one leaves the other as it was. Array 2, of
// self-encrypting drives, carries no virtual drive to secure it through.
const char* const SECURITY_TOPOLOGY = R"({"clock": "manual", "controllers": [
  {"kind": "QX", "product": "SIM RAID 8i", "serial": "SEC0", "sasAddress": "0x50000000000d0c00",
   "pci": {"bus": 3, "device": 0, "function": 0},
   "enclosures": [{"id": 252, "slots": 8}],
   "drives": [
     {"deviceId": 8, "enclosure": 252, "slot": 0, "blocks": 1000000, "state": "online", "security": "capable"},
     {"deviceId": 9, "enclosure": 252, "slot": 1, "blocks": 1000000, "state": "online", "security": "capable"},
     {"deviceId": 10, "enclosure": 252, "slot": 2, "blocks": 1000000, "state": "online"},
     {"deviceId": 11, "enclosure": 252, "slot": 3, "blocks": 1000000, "state": "online"},
     {"deviceId": 12, "enclosure": 252, "slot": 4, "blocks": 1000000, "state": "online", "security": "capable"},
     {"deviceId": 13, "enclosure": 252, "slot": 5, "blocks": 1000000, "state": "online", "security": "capable"}
   ],
   "arrays": [{"ref": 0, "drives": [8, 9]}, {"ref": 1, "drives": [10, 11]}, {"ref": 2, "drives": [12, 13]}],
   "virtualDrives": [
     {"targetId": 3, "raid": 1, "arrays": [0], "blocksPerDrive": 400000, "name": "sealed"},
     {"targetId": 5, "raid": 1, "arrays": [1], "blocksPerDrive": 400000, "name": "plain"}
   ]}
]})";

// Runs on a topology with security states on its drives. secure sends the request through the
// server and securities reads the outcome from the model, so a refusal is judged by what the
// drives hold as well as by its answer.
class DriveGroupSecurity : public e2e::LoggedInTest<DriveGroupSecurity> {
public:
    static constexpr const char* NAME = "drivegroupsecurity";
    // The simulator learns of the topology through its environment, so the file is written into
    // the suite's folder and its path is set among the rig's options.
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        e2e::writeFile(folder + "/topology.json", SECURITY_TOPOLOGY);
        options.env["ZALTRA_SIM_TOPOLOGY"] = folder + "/topology.json";
    }

protected:
    // The group is a string, not a number, so that ids such as "f0" and "65536" can be sent. An
    // empty session means the full-access user.
    static e2e::Response secure(const std::string& group, const std::string& body, const std::string& session = "")
    {
        return rig->request("POST", rig->uriPrefix() + GROUPS + "/" + group + "/operations/SECURITY", body,
                            {session.empty() ? *admin : session, "Content-Type: application/json"});
    }
    // The security state of each drive of the first controller, in the model's order, which here
    // is device ids 8 to 13. Two drives in a row belong to one array.
    static std::vector<std::string> securities()
    {
        json::Object state;
        json::Reader::Read(state, sim("state"));
        const json::Array& controllers = state["controllers"];
        const json::Array& drives = static_cast<const json::Object&>(controllers[0])["drives"];
        std::vector<std::string> found;
        for (std::size_t i = 0; i < drives.Size(); ++i) found.push_back(text(at(drives, i), "security"));
        return found;
    }
};

// The order matters. The refusals come while the controller still offers no security, the patches
// then allow it, and the one request that succeeds comes last, since it changes the drive states
// that the earlier checks compare with.
TEST_F(DriveGroupSecurity, SecuringAGroupTurnsOnItsDrivesSecurityAndRefusalsChangeNothing)
{
    const std::vector<std::string> before = securities();
    // Drives 10 and 11 have no security entry in the topology and read as "none".
    ASSERT_EQ(before, (std::vector<std::string>{"capable", "capable", "none", "none", "capable", "capable"}));
    // The code tells the kinds of refusal apart: 69633 for a malformed action or group id, 12 for
    // an id that is well formed but names nothing to secure, such as the missing group 7 or array
    // 2 without a virtual drive.
    const struct {
        const char* name;
        std::string group, body, session;
        int status;
        long long code;
    } refused[] = {
        {"read-only user", "0", R"({"action": "ENABLE"})", *viewer, 403, 5059},
        {"lower-case action", "0", R"({"action": "enable"})", "", 400, 69633},
        {"another action", "0", R"({"action": "DISABLE"})", "", 400, 69633},
        {"no action", "0", "{}", "", 400, 69633},
        {"action of another type", "0", R"({"action": 1})", "", 400, 69633},
        {"group id not a number", "f0", R"({"action": "ENABLE"})", "", 404, 69633},
        {"group id out of range", "65536", R"({"action": "ENABLE"})", "", 404, 69633},
        {"no such group", "7", R"({"action": "ENABLE"})", "", 400, 12},
        {"array without a virtual drive", "2", R"({"action": "ENABLE"})", "", 400, 12},
    };
    for (const auto& c : refused) {
        const e2e::Response r = secure(c.group, c.body, c.session);
        EXPECT_EQ(r.status, c.status) << c.name << " " << r.body;
        // A refusal without a body is read as an empty object, since there would be nothing to
        // parse.
        EXPECT_EQ(firstCode(r.body.empty() ? json::Object() : e2e::bodyOf(r)), c.code) << c.name << " " << r.body;
    }
    EXPECT_EQ(securities(), before);

    // The descriptor refuses it (no security on the controller): so does
    // the request, and nothing is sent.
    const auto offered = [&] {
        // Reads the operation's descriptor instead of carrying it out; flags collects the values
        // found at the given path.
        const e2e::Response d = rig->request("GET", rig->uriPrefix() + GROUPS + "/0/operations/SECURITY", "", {*admin});
        return e2e::flags(e2e::bodyOf(d), "value.properties.isAllowed");
    };
    // Exactly one flag is expected, and it is false. An empty result, from a descriptor without
    // that member, would not compare equal.
    ASSERT_EQ(offered(), std::vector<bool>{false});
    const e2e::Response unsecurable = secure("0", R"({"action": "ENABLE"})");
    EXPECT_EQ(unsecurable.status, 400) << unsecurable.body;
    EXPECT_EQ(firstCode(e2e::bodyOf(unsecurable)), 69637);
    EXPECT_EQ(securities(), before);

    // A controller that secures and a drive that may be secured.
    ASSERT_EQ(sim("patch 0 ctrl _QX_CTRL_INFO supportSecurity=1"), "ok");
    // Logical drive 3 is the target id of "sealed", the virtual drive on array 0, through which
    // group 0 is secured.
    ASSERT_EQ(sim("patch 0 ld 3 _QX_LD_INFO allowedOps0=64"), "ok");
    // The events are raised after both patches, and settle follows them, all ahead of the request
    // that depends on the patched values.
    sim("event 0 37");
    sim("event 0 308");
    sim("settle");
    const e2e::Response secured = secure("0", R"({"action": "ENABLE"})");
    // The patches are cleared before the answer is checked: a failing ASSERT leaves the test at
    // once, and the patches would otherwise stay in the simulator.
    sim("patch 0 ld 3 clear");
    sim("patch 0 ctrl clear");
    ASSERT_EQ(secured.status, 200) << secured.body;
    EXPECT_EQ(written(e2e::bodyOf(secured)), writtenText(R"({"status":[{"code":0,"description":"success"}]})"));
    // Only drives 8 and 9 have changed. Drives 12 and 13 could be secured as well but belong to
    // another array, so they stay "capable".
    EXPECT_EQ(securities(), (std::vector<std::string>{"enabled", "enabled", "none", "none", "capable", "capable"}));
}

// Patches what the controller reports, waits until the service shows it, and then checks the
// answer member by member. Parts of it are compared with the group's own free spaces route instead
// of with fixed values.
TEST_F(DriveGroupSecurity, TheConfigurationServiceOffersTheFreeSpacesTargetIdsAndAllowedSettings)
{
    const std::string service = GROUPS + "/0/configurationservice";
    // Read with the read-only session: looking at the service takes no full access.
    const auto read = [&]() {
        return e2e::bodyOf(rig->request("GET", rig->uriPrefix() + service, "", {*viewer}));
    };
    // Counts the allowed stripe sizes, by which the loop below tells that the patched values have
    // reached the service. Exponents 7 to 11 over 512-byte blocks are 64, 128, 256 and 512 KB and
    // 1 MB, so it waits for five.
    const auto stripeCount = [&](const json::Object& answer) -> std::size_t {
        const json::Object& properties = static_cast<const json::Object&>(answer["value"])["properties"];
        const json::Object& settings = at(list(properties, "settings"), 0);
        return list(settings["stripeSize"], "allowed").Size();
    };
    // Stripes of 64 KB to 1 MB, cache memory, settable I/O policy.
    ASSERT_EQ(sim("patch 0 ctrl _QX_CTRL_INFO stripeSizeMin=7 stripeSizeMax=11 memorySize=1024 ldOperations0=6"), "ok");
    // Only the start of the reply is compared, since an event may be answered with more than the
    // bare "ok".
    ASSERT_EQ(sim("event 0 81").rfind("ok", 0), 0u);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    json::Object answer = read();
    while (stripeCount(answer) != 5 && std::chrono::steady_clock::now() < until) {
        usleep(100 * 1000);
        answer = read();
    }
    // From here on answer must not be read anew, because value, properties and the lists below
    // refer into it.
    EXPECT_EQ(memberNames(answer), (std::vector<std::string>{"value", "status"}));
    EXPECT_EQ(firstCode(answer), 0);
    const json::Object& value = answer["value"];
    EXPECT_EQ(memberNames(value), (std::vector<std::string>{"properties", "self", "uris"}));
    // The link is spelt with driveGroups and configurationService in mixed case, although the
    // request was made with a path in lower case.
    EXPECT_EQ(text(value["self"], "uri"), "/1.0/servers/0/controllers/gen7/0/driveGroups/0/configurationService");
    const json::Object& properties = value["properties"];
    EXPECT_EQ(memberNames(properties), (std::vector<std::string>{"maxLimit", "configured", "isConfigurationAllowed",
                                                                 "raidLevels", "availableTargetIds", "freeSpaces",
                                                                 "configurable", "settings", "allowedConfiguration"}));
    // Target ids 3 and 5 are in use of the 16 the controller has.
    std::vector<double> targets;
    for (const json::UnknownElement& id : list(properties, "availableTargetIds"))
        targets.push_back(static_cast<const json::Number&>(id).Value());
    // Sixteen ids from 0 to 15 less the two in use leave fourteen. Id 5 is missing too, though its
    // virtual drive lies on the other group: target ids belong to the controller.
    EXPECT_EQ(targets, (std::vector<double>{0, 1, 2, 4, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
    const json::Object& raid = at(list(properties, "raidLevels"), 0);
    EXPECT_EQ(text(raid, "raidLevel"), "1");
    EXPECT_FALSE(static_cast<const json::Boolean&>(raid["isSpanned"]).Value());
    // These are counts of group 0 alone: the controller as a whole has two virtual drives and six
    // drives.
    EXPECT_EQ(number(properties["configured"], "virtualDrive"), 1);
    EXPECT_EQ(number(properties["configured"], "physicalDevices"), 2);
    EXPECT_EQ(number(properties["configurable"], "virtualDrive"), 15);

    // The group's own free spaces, each a combination with the one layout.
    const json::Object spaces =
        e2e::bodyOf(rig->request("GET", rig->uriPrefix() + CONTROLLER + "/driveGroups/0/freeSpaces", "", {*viewer}));
    EXPECT_EQ(written(properties["freeSpaces"]), written(spaces["values"]));
    const json::Array& combinations = list(properties, "allowedConfiguration");
    ASSERT_EQ(combinations.Size(), list(spaces, "values").Size());
    // Two empty lists would pass the comparison of sizes, and the next check reads the first entry
    // of each, so at least one is required.
    ASSERT_GT(combinations.Size(), 0u);
    EXPECT_EQ(text(at(combinations, 0), "freeSpaceDisplayId"),
              text(at(list(spaces, "values"), 0)["properties"], "displayId"));

    const json::Object& settings = at(list(properties, "settings"), 0);
    EXPECT_EQ(memberNames(settings),
              (std::vector<std::string>{"settingId", "stripeSize", "initialization", "encryption", "protection",
                                        "readPolicy", "writePolicy", "ioCachePolicy", "diskCachePolicy", "accessPolicy",
                                        "clusterAccess", "emulation", "powerSavingPolicy"}));
    // Value and unit are joined into one word to compare the sizes at a glance. The cast to int
    // matters: to_string of a double would give "64.000000".
    std::vector<std::string> stripes;
    for (const json::UnknownElement& size : list(settings["stripeSize"], "allowed"))
        stripes.push_back(std::to_string(int(number(size, "value"))) + text(size, "unit"));
    EXPECT_EQ(stripes, (std::vector<std::string>{"64KB", "128KB", "256KB", "512KB", "1MB"}));
    EXPECT_EQ(written(settings["readPolicy"]), writtenText(R"({"default": "NO-READ-AHEAD",
        "allowed": ["NO-READ-AHEAD", "READ-AHEAD"]})"));
    EXPECT_EQ(written(settings["ioCachePolicy"]), writtenText(R"({"default": "DIRECT-IO",
        "allowed": ["DIRECT-IO", "CACHED-IO"]})"));
    EXPECT_EQ(written(settings["diskCachePolicy"]), writtenText(R"({"default": "DISABLED",
        "allowed": ["UNCHANGED", "ENABLED", "DISABLED"]})"));
    EXPECT_EQ(text(settings["writePolicy"], "default"), "WRITE-THRU");

    // 65536 does not fit into 16 bits and is answered like "x", as no valid id, with 404. 7 is a
    // valid id without a group and gets 400. make_pair turns the literals into plain pointers, so
    // the three pairs share one type, as the braced list needs.
    for (const auto& bad : {std::make_pair("x", 404), std::make_pair("65536", 404), std::make_pair("7", 400)}) {
        const e2e::Response r = rig->request(
            "GET", rig->uriPrefix() + GROUPS + "/" + bad.first + "/configurationservice", "", {*viewer});
        EXPECT_EQ(r.status, bad.second) << bad.first;
    }
    // Takes the patches back and raises the same event that announced them.
    ASSERT_EQ(sim("patch 0 ctrl clear"), "ok");
    ASSERT_EQ(sim("event 0 81").rfind("ok", 0), 0u);
}

// A controller that lays its configuration out in extended array records,
// with two free drives.
const char* const EXTENDED_TOPOLOGY = R"({"clock": "manual", "controllers": [
  {"kind": "QX", "product": "SIM RAID 16i", "serial": "EXT0", "sasAddress": "0x50000000000d0e00",
   "pci": {"bus": 3, "device": 0, "function": 0}, "extendedConfig": true,
   "enclosures": [{"id": 252, "slots": 8}],
   "drives": [
     {"deviceId": 8, "enclosure": 252, "slot": 0, "blocks": 1000000, "state": "online"},
     {"deviceId": 9, "enclosure": 252, "slot": 1, "blocks": 1000000, "state": "online"},
     {"deviceId": 11, "enclosure": 252, "slot": 3, "blocks": 1000000},
     {"deviceId": 14, "enclosure": 252, "slot": 6, "blocks": 900000}
   ],
   "arrays": [{"ref": 4, "drives": [8, 9]}],
   "virtualDrives": [{"targetId": 0, "raid": 1, "arrays": [4], "blocksPerDrive": 500000, "name": "home"}]}
]})";

// Besides its topology this suite asks the simulator for a trace of the commands it receives. The
// array layout shows in the length of what is sent, which neither the answer nor the model's state
// would reveal.
class ExtendedDriveGroupCreation : public e2e::LoggedInTest<ExtendedDriveGroupCreation> {
public:
    static constexpr const char* NAME = "extendeddrivegroupcreation";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        e2e::writeFile(folder + "/topology.json", EXTENDED_TOPOLOGY);
        options.env["ZALTRA_SIM_TOPOLOGY"] = folder + "/topology.json";
        options.env["ZALTRA_SIM_TRACE"] = folder + "/trace.txt";
    }
};

TEST_F(ExtendedDriveGroupCreation, ANewGroupIsSentInTheControllersOwnArrayLayout)
{
    // The two drives without a state in the topology, the only ones not online. Drive 14 is the
    // smaller, with 900000 blocks, and still has room for the 204800 asked of each.
    const std::string drives = "[\"" + rig->uriPrefix() + CONTROLLER + "/physicaldevices/11\", \"" +
                               rig->uriPrefix() + CONTROLLER + "/physicaldevices/14\"]";
    const e2e::Response made = rig->request(
        "POST", rig->uriPrefix() + GROUPS,
        R"({"parameters": [{"newDrivedriveGroup": {"raidLevel": "1", "physicalDevices": )" + drives +
            R"(, "spanDrives": [{}]}, "newVirtualDrives": [{"name": "second",
            "size": {"storage": {"value": 100, "unit": "MB"}}}]}]})",
        {*admin, "Content-Type: application/json"});
    ASSERT_EQ(made.status, 200) << made.body;
    std::size_t sent = 0;
    std::istringstream trace(e2e::readFile(*folder + "/trace.txt"));
    // Goes through the trace line by line and looks only at those with the opcode of the
    // configuration command.
    for (std::string line; std::getline(trace, line);)
        if (line.find("opcode=0x04020000") != std::string::npos) {
            // Counted because the length check inside the loop would pass unnoticed if no line
            // matched. Of the 832 bytes the array record takes 544, which leaves 288 for the
            // header and the logical drive together.
            ++sent;
            // The header, one 544-byte array record and one logical drive.
            EXPECT_NE(line.find(" len=832 "), std::string::npos) << line;
        }
    // One creation is one command: none would mean that the trace missed it, two that it was sent
    // again.
    EXPECT_EQ(sent, 1u);

    json::Object state;
    json::Reader::Read(state, sim("state"));
    const json::Object& controller = at(state["controllers"], 0);
    const json::Array& arrays = controller["arrays"];
    ASSERT_EQ(arrays.Size(), 2u);
    // The existing array has reference 4, yet the new one gets 0, the lowest that is free, and not
    // the number after the highest.
    EXPECT_EQ(written(arrays[1]), writtenText(R"({"drives":[11,14],"ref":0})"));
    // 100 MB is 204800 blocks of 512 bytes, which is 1600 stripes of 128 blocks with nothing left
    // over, so rounding to whole stripes does not change the size.
    const json::Object& vd = at(controller["virtualDrives"], 1);
    EXPECT_EQ(text(vd, "name"), "second");
    EXPECT_EQ(number(vd, "targetId"), 1);
    // 100 MB on a mirror, in whole 64 KB stripes.
    EXPECT_EQ(number(vd, "blocksPerDrive"), 204800);
}

// A controller with free drives 10 and up, all of one size, and nothing
// configured.
std::string freeDrivesTopology(unsigned count)
{
    std::string drives;
    // Slot and device id rise together: a count of 4 gives the ids 10 to 13, a count of 8 gives 10
    // to 17. The enclosure has eight slots, so a count above 8 would place drives outside it. The
    // separator goes before every drive but the first, as JSON allows no comma after the last.
    for (unsigned slot = 0; slot < count; ++slot)
        drives += std::string(slot == 0 ? "" : ",\n") + R"(     {"deviceId": )" + std::to_string(10 + slot) +
                  R"(, "enclosure": 252, "slot": )" + std::to_string(slot) + R"(, "blocks": 1000000})";
    return R"({"clock": "manual", "controllers": [
  {"kind": "QX", "product": "SIM RAID 8i", "serial": "SPN0", "sasAddress": "0x50000000000d0f00",
   "pci": {"bus": 3, "device": 0, "function": 0},
   "enclosures": [{"id": 252, "slots": 8}],
   "drives": [
)" + drives + R"(
   ]}
]})";
}

// A suite on a controller of Count free drives.
template <typename Suite, unsigned Count>
class FreeDrivesCreation : public e2e::LoggedInTest<Suite> {
public:
    // Shared by the suites below, which therefore differ only in their name and their number of
    // drives.
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        e2e::writeFile(folder + "/topology.json", freeDrivesTopology(Count));
        options.env["ZALTRA_SIM_TOPOLOGY"] = folder + "/topology.json";
    }
};

// Passes itself on through the template to LoggedInTest, so that it gets a rig and sessions as its
// own suite; the template leaves NAME to be supplied here.
class SpannedDriveGroupCreation : public FreeDrivesCreation<SpannedDriveGroupCreation, 4> {
public:
    static constexpr const char* NAME = "spanneddrivegroupcreation";
};

// A RAID 10 over two spans is one group to a client but two arrays in the model, tied together by
// one virtual drive. Each mirrored pair takes half of the size: 204800 blocks asked become 102400
// on a drive.
TEST_F(SpannedDriveGroupCreation, AGroupOverTwoSpansBecomesTwoArraysUnderOneVirtualDrive)
{
    std::vector<std::string> drives;
    // The order decides the spans: the drives are dealt out in sequence, 10 and 11 to the first
    // and 12 and 13 to the second.
    for (unsigned id : {10, 11, 12, 13}) drives.push_back(rig->uriPrefix() + CONTROLLER + "/physicaldevices/" + std::to_string(id));
    const e2e::Response made =
        rig->request("POST", rig->uriPrefix() + GROUPS,
                     creation("10", drives, 2, R"([{"name": "spanned", "size": {"storage": {"value": 100, "unit": "MB"}},
                                                   "stripeSize": {"value": 64, "unit": "KB"}}])"),
                     {*admin, "Content-Type: application/json"});
    ASSERT_EQ(made.status, 200) << made.body;

    json::Object state;
    json::Reader::Read(state, sim("state"));
    const json::Object& controller = at(state["controllers"], 0);
    const json::Array& arrays = controller["arrays"];
    ASSERT_EQ(arrays.Size(), 2u);
    EXPECT_EQ(written(arrays[0]), writtenText(R"({"drives":[10,11],"ref":0})"));
    EXPECT_EQ(written(arrays[1]), writtenText(R"({"drives":[12,13],"ref":1})"));
    const json::Array& virtualDrives = controller["virtualDrives"];
    ASSERT_EQ(virtualDrives.Size(), 1u);
    const json::Object& vd = at(virtualDrives, 0);
    EXPECT_EQ(text(vd, "name"), "spanned");
    EXPECT_EQ(number(vd, "raid"), 10);
    // Compared with the writer's literal layout, tabs and line breaks included, because
    // writtenText reads only objects.
    EXPECT_EQ(written(vd["arrays"]), "[\n\t0,\n\t1\n]");
    // 100 MB over two mirrored spans: half of it on each drive pair.
    EXPECT_EQ(number(vd, "blocksPerDrive"), 102400);

    // The group answers as one, with two drives in each span.
    json::Object group;
    // The server may come to know the group later than the model, so its route is asked until it
    // answers with a value. The last answer stays in group for the checks and for the failure
    // message.
    e2e::eventually([&] {
        group = e2e::bodyOf(rig->request("GET", rig->uriPrefix() + GROUPS + "/0", "", {*admin}));
        return group.Has("value");
    });
    ASSERT_TRUE(group.Has("value")) << written(group);
    const json::Object& properties = static_cast<const json::Object&>(group["value"])["properties"];
    EXPECT_EQ(text(properties, "raidLevel"), "10");
    EXPECT_EQ(number(properties, "physicalDeviceCount"), 4);
}

// Eight drives on two spans put four on each, so a span holds two mirrored pairs, where the suite
// before has one.
class WideSpanCreation : public FreeDrivesCreation<WideSpanCreation, 8> {
public:
    static constexpr const char* NAME = "widespancreation";
};

// A RAID 10 whose spans are four drives wide holds what was asked, and
// every route that reads it says so: the drive, its group's list of
// virtual drives and the controller's list. Made through either creation
// route; the model holds the asked size mirrored over both spans.
TEST_F(WideSpanCreation, ARaid10OfWideSpansReadsTheSizeAsked)
{
    std::vector<std::string> drives;
    for (unsigned id = 10; id < 18; ++id)
        drives.push_back(rig->uriPrefix() + CONTROLLER + "/physicaldevices/" + std::to_string(id));
    // No stripe size is given here, so the creation has to do without one.
    const std::string body = creation("10", drives, 2, R"([{"name": "wide", "size": {"storage": {"value": 100, "unit": "MB"}}}])");
    const e2e::Response made = rig->request("POST", rig->uriPrefix() + GROUPS, body, {*admin, "Content-Type: application/json"});
    ASSERT_EQ(made.status, 200) << made.body;
    json::Object state;
    json::Reader::Read(state, sim("state"));
    const json::Object& vd = at(at(state["controllers"], 0)["virtualDrives"], 0);
    // 100 MB over two spans of two mirrored pairs: a quarter on each drive.
    EXPECT_EQ(number(vd, "blocksPerDrive"), 51200);
    // The size in 512-byte blocks, 204800, as the routes must report it. The model keeps the share
    // of one drive, 51200, so a route has to multiply by the four pairs, not by the two spans, to
    // come back to it.
    const double asked = 100.0 * 1024 * 2;
    // Takes the exact count of blocks from the size, which needs no rounding or unit to compare.
    const auto blocksOf = [](const json::Object& properties) {
        return number(static_cast<const json::Object&>(static_cast<const json::Object&>(properties["size"])["storage"]),
                      "512blocks");
    };
    // Waits until the server knows the new drive. The result is not looked at here: the next read
    // and its ASSERT decide.
    e2e::eventually([&] {
        return e2e::bodyOf(rig->request("GET", rig->uriPrefix() + CONTROLLER + "/virtualdrives/0", "", {*admin})).Has("value");
    });
    const json::Object one = e2e::bodyOf(rig->request("GET", rig->uriPrefix() + CONTROLLER + "/virtualdrives/0", "", {*admin}));
    ASSERT_TRUE(one.Has("value")) << written(one);
    EXPECT_EQ(blocksOf(static_cast<const json::Object&>(one["value"])["properties"]), asked);
    // Both lists must give the same size as the drive's own route, each with this one drive in it.
    for (const std::string& path : {CONTROLLER + "/virtualdrives", GROUPS + "/0/virtualdrives"}) {
        const json::Object listed = e2e::bodyOf(rig->request("GET", rig->uriPrefix() + path, "", {*admin}));
        ASSERT_TRUE(listed.Has("values")) << path << " " << written(listed);
        const json::Array& values = listed["values"];
        ASSERT_EQ(values.Size(), 1u) << path;
        EXPECT_EQ(blocksOf(static_cast<const json::Object&>(at(values, 0)["properties"])), asked) << path;
    }
}

}  // namespace
