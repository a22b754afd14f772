// The older generation's virtual drives through lighttpd, on a topology of
// their own: RAID 5 (holding an operating system), 1 (cached by an SSD
// cache, and a second mirror behind a gap on the same drives), a spanned
// 10, 6 (left out of patrol reads) and 0, the SSD-cache
// drive, an enhanced drive the firmware marks absent from the lists, and a
// foreign configuration whose drive has no target id yet.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"

#include <unistd.h>

#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libsysbase/Json.h"
#include "tests/common/SimControl.h"

namespace {

using e2e::firstCode;
using e2e::memberNames;

// The tests below take their expected numbers from these values, so a change here has to be
// carried into them. A drive's size is blocksPerDrive times its data-carrying drives: target 0 has
// 400000 on three RAID 5 drives, two of which carry data, giving 800000. Target 7 shares array 1
// with target 1 and starts after 300000 used blocks and a gap of 100000, so 500000 blocks of each
// drive lie before the free tail. Device 24 has no state set because it belongs to the foreign
// configuration.
const char* const DRIVES_TOPOLOGY = R"({"clock": "manual", "controllers": [
  {"kind": "QX", "product": "SIM RAID 16i", "serial": "VD0", "sasAddress": "0x50000000000e0c00",
   "pci": {"bus": 3, "device": 0, "function": 0},
   "enclosures": [{"id": 252, "slots": 24}],
   "drives": [
     {"deviceId": 8, "enclosure": 252, "slot": 0, "blocks": 1000000, "state": "online"},
     {"deviceId": 9, "enclosure": 252, "slot": 1, "blocks": 1000000, "state": "online"},
     {"deviceId": 10, "enclosure": 252, "slot": 2, "blocks": 1000000, "state": "online"},
     {"deviceId": 11, "enclosure": 252, "slot": 3, "blocks": 1000000, "state": "online"},
     {"deviceId": 12, "enclosure": 252, "slot": 4, "blocks": 1000000, "state": "online"},
     {"deviceId": 13, "enclosure": 252, "slot": 5, "blocks": 1000000, "state": "online"},
     {"deviceId": 14, "enclosure": 252, "slot": 6, "blocks": 1000000, "state": "online"},
     {"deviceId": 15, "enclosure": 252, "slot": 7, "blocks": 1000000, "state": "online"},
     {"deviceId": 16, "enclosure": 252, "slot": 8, "blocks": 1000000, "state": "online"},
     {"deviceId": 17, "enclosure": 252, "slot": 9, "blocks": 1000000, "state": "online"},
     {"deviceId": 18, "enclosure": 252, "slot": 10, "blocks": 1000000, "state": "online"},
     {"deviceId": 19, "enclosure": 252, "slot": 11, "blocks": 1000000, "state": "online"},
     {"deviceId": 20, "enclosure": 252, "slot": 12, "blocks": 1000000, "state": "online"},
     {"deviceId": 21, "enclosure": 252, "slot": 13, "blocks": 1000000, "state": "online"},
     {"deviceId": 22, "enclosure": 252, "slot": 14, "media": "SSD", "blocks": 1000000, "state": "online"},
     {"deviceId": 23, "enclosure": 252, "slot": 15, "blocks": 1000000, "state": "online"},
     {"deviceId": 24, "enclosure": 252, "slot": 16, "blocks": 1000000}
   ],
   "arrays": [{"ref": 0, "drives": [8, 9, 10]}, {"ref": 1, "drives": [11, 12]}, {"ref": 2, "drives": [13, 14]},
              {"ref": 3, "drives": [15, 16]}, {"ref": 4, "drives": [17, 18, 19, 20]}, {"ref": 5, "drives": [21]},
              {"ref": 6, "drives": [22]}, {"ref": 7, "drives": [23]}],
   "virtualDrives": [
     {"targetId": 0, "raid": 5, "arrays": [0], "blocksPerDrive": 400000, "name": "system", "label": "mbr-boot"},
     {"targetId": 1, "raid": 1, "arrays": [1], "blocksPerDrive": 300000, "name": "mirror", "ssdCached": true},
     {"targetId": 2, "raid": 10, "arrays": [2, 3], "blocksPerDrive": 200000, "name": "spanned"},
     {"targetId": 3, "raid": 6, "arrays": [4], "blocksPerDrive": 500000, "name": "double",
      "patrolReadExcluded": true},
     {"targetId": 4, "raid": 0, "arrays": [5], "blocksPerDrive": 100000, "name": "scratch"},
     {"targetId": 5, "raid": 0, "arrays": [6], "blocksPerDrive": 100000, "name": "cache", "ssdCache": true},
     {"targetId": 6, "raid": 0, "arrays": [7], "epd": true},
     {"targetId": 7, "raid": 1, "arrays": [1], "blocksPerDrive": 100000, "gapBefore": 100000, "name": "behind-gap"}
   ],
   "foreign": [{"arrays": [{"ref": 8, "drives": [24]}],
                "virtualDrives": [{"targetId": 255, "raid": 0, "arrays": [8], "blocksPerDrive": 200000,
                                   "name": "visitor"}]}]}
]})";

// These strings are built at start-up in the order they are defined, so CONTROLLER has to stay
// above DRIVES. OLDER ends in a slash and takes an id directly, while DRIVES needs the slash added
// by the caller.
const std::string CONTROLLER = "/1.0/servers/0/controllers/gen7/0";
const std::string DRIVES = CONTROLLER + "/virtualdrives";
const std::string OLDER = "/1.0/controller/gen7/0/logicaldrive/";

// The fixture passes itself to its base as the template argument, which lets the base reach the
// static NAME and prepare without virtual functions. The helpers below are static too, so they can
// use rig and admin without a test object, for instance inside polling lambdas.
class VirtualDrives : public e2e::LoggedInTest<VirtualDrives> {
public:
    static constexpr const char* NAME = "virtualdrives";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        // The topology is written into the folder handed in, and the environment variable then
        // names that same path. The two lines have to agree on the file name.
        e2e::writeFile(folder + "/topology.json", DRIVES_TOPOLOGY);
        options.env["ZALTRA_SIM_TOPOLOGY"] = folder + "/topology.json";
    }

protected:
    // An empty session stands for the administrator, so most tests can leave it out and a test of
    // lesser rights passes *viewer. It follows that this helper cannot send a request with an
    // empty session. The prefix is added here, so callers pass paths that begin at "/1.0".
    static e2e::Response call(const std::string& method, const std::string& path, const std::string& body = "",
                              const std::string& session = "")
    {
        return rig->request(method, rig->uriPrefix() + path, body, {session.empty() ? *admin : session});
    }
    // The HTTP status is dropped here. A test that cares about it has to use call, since some
    // routes below report a failure with status 200 and a code in the body.
    static json::Object getJson(const std::string& path) { return e2e::bodyOf(call("GET", path)); }
    // Waits, with a generous bound, until the condition holds on the answer.
    static bool eventually(const std::string& path, const std::function<bool(const json::Object&)>& holds)
    {
        // The lambda sends a new GET each time it is run, so the condition is judged on a fresh
        // answer. The answer is a temporary: a condition that wants to keep part of it has to copy
        // that part out.
        return e2e::eventually([&] { return holds(getJson(path)); });
    }
};

// Turning an element into text lets a test compare a whole subtree in one step, member order and
// nesting included. The expected strings therefore carry the writer's exact tabs and line breaks.
std::string written(const json::UnknownElement& e) { return json::Writer::ToString(e); }
std::string text(const json::Object& o, const char* name) { return static_cast<const json::String&>(o[name]).Value(); }
double number(const json::Object& o, const char* name) { return static_cast<const json::Number&>(o[name]).Value(); }
// In member, list and at, the declared return type selects the conversion of the untyped element.
// They return references into the object passed in, so a result taken from a temporary answer must
// be used within the same statement or copied.
const json::Object& member(const json::Object& o, const char* name) { return o[name]; }
const json::Array& list(const json::Object& o, const char* name) { return o[name]; }
const json::Object& at(const json::Array& a, std::size_t i) { return a[i]; }
// The links begin with a prefix these tests do not want to pin down, so only their ends are
// compared. The size test comes first because subtracting a longer tail from a shorter text would
// wrap the unsigned position.
bool endsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}
const json::Object& propertiesOf(const json::Object& element) { return member(element, "properties"); }
// Collects the ids in list order. Comparing the result with a vector checks three things at once:
// which drives are present, that none is doubled, and their order.
std::vector<std::string> displayIds(const json::Array& elements)
{
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < elements.Size(); ++i) ids.push_back(text(propertiesOf(at(elements, i)), "displayId"));
    return ids;
}
// The state is an array in the answer, and its first entry is the one the tests look at. The
// caller must know that the array has an entry.
std::string state(const json::Object& properties)
{
    return static_cast<const json::String&>(list(properties, "state")[0]).Value();
}

TEST_F(VirtualDrives, TheListsShowEveryDriveWithItsLevelSizeAndLinks)
{
    const json::Object answer = getJson(DRIVES);
    // The names are compared as a vector, so their order counts as well as their presence.
    EXPECT_EQ(memberNames(answer), (std::vector<std::string>{"values", "status", "count"}));
    EXPECT_EQ(firstCode(answer), 0);
    const json::Array& values = list(answer, "values");
    // The enhanced drive the firmware marks absent is left out.
    EXPECT_EQ(displayIds(values), (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "7"}));
    EXPECT_EQ(number(answer, "count"), 7);

    // Sizes and counts are held as double because that is what number returns for a JSON number.
    // The level is text, since the answer gives it as a string.
    const struct {
        const char* level;
        double blocks;
        double drives;
        bool exposed;
        bool patrolRead;
    } expected[] = {
        {"5", 800000, 3, true, true},    // two of three drives carry data
        {"1", 300000, 2, true, true},    // a mirror keeps one drive's worth
        {"10", 400000, 4, true, true},   // two mirrored spans of 200000 each
        {"6", 1000000, 4, true, false},  // two of four drives carry data; left out of patrol reads
        {"0", 100000, 1, true, true},
        {"0", 100000, 1, false, true},  // the SSD cache serves no host
    };
    // The table has six rows and the list seven drives, so the loop stops at six; the drive behind
    // the gap has no row. For these six the position equals the target id, which is why i can be
    // used in the expected link. The seventh breaks that rule: it sits at position 6 with id 7.
    for (std::size_t i = 0; i < values.Size() && i < 6; ++i) {
        const json::Object& element = at(values, i);
        const json::Object& p = propertiesOf(element);
        SCOPED_TRACE(text(p, "name"));
        EXPECT_EQ(memberNames(element), (std::vector<std::string>{"self", "properties", "uris"}));
        EXPECT_TRUE(endsWith(text(member(element, "self"), "uri"), DRIVES + "/" + std::to_string(i)));
        EXPECT_EQ(text(member(element, "self"), "type"), "VIRTUAL-DRIVE");
        EXPECT_EQ(text(p, "raidLevel"), expected[i].level);
        EXPECT_EQ(number(member(member(p, "size"), "storage"), "512blocks"), expected[i].blocks);
        EXPECT_EQ(number(p, "physicalDeviceCount"), expected[i].drives);
        EXPECT_EQ(static_cast<const json::Boolean&>(p["isExposedToHost"]).Value(), expected[i].exposed);
        EXPECT_EQ(static_cast<const json::Boolean&>(member(p, "schedule")["patrolRead"]).Value(),
                  expected[i].patrolRead);
        EXPECT_EQ(state(p), "OPTIMAL");
        EXPECT_EQ(written(p["health"]), "{\n\t\"state\" : \"OPTIMAL\"\n}");
        EXPECT_EQ(text(p, "locality"), "NATIVE");
    }
    const json::Object& spanned = propertiesOf(at(values, 2));
    // One entry per span: arrays 2 and 3 hold two drives each, which together make the
    // physicalDeviceCount of 4 checked above.
    EXPECT_EQ(written(spanned["physicalDeviceCountInSpan"]), "[\n\t2,\n\t2\n]");
    EXPECT_EQ(number(member(spanned, "stripeSize"), "value"), 64);
    EXPECT_EQ(text(member(spanned, "stripeSize"), "unit"), "KB");
    EXPECT_EQ(written(spanned["setting"]),
              "{\n\t\"readPolicy\" : \"NO-READ-AHEAD\",\n\t\"writePolicy\" : \"WRITE-THRU\",\n\t\"ioCachePolicy\" : "
              "\"DIRECT-IO\",\n\t\"accessPolicy\" : \"READ-WRITE\",\n\t\"powerSavingPolicy\" : [\n\t\t\"DEFAULT\"\n\t]\n}");

    // The drives of arrays 0 and 1 are drive groups 0 and 1; the spanned
    // drive's two arrays make drive group 2.
    const json::Object& links = member(at(values, 2), "uris");
    EXPECT_EQ(memberNames(links),
              (std::vector<std::string>{"controllers", "physicalDevices", "driveGroup", "operations"}));
    EXPECT_TRUE(endsWith(text(links, "driveGroup"), CONTROLLER + "/driveGroups/2"));
    EXPECT_TRUE(endsWith(text(links, "physicalDevices"), DRIVES + "/2/physicalDevices"));
    // The SSD cache and the drive it caches link each other; the cached
    // drive shows its cache taking reads.
    EXPECT_TRUE(member(at(values, 5), "uris").Has("associatedvds"));
    EXPECT_TRUE(member(at(values, 1), "uris").Has("associatedvds"));
    EXPECT_FALSE(member(at(values, 0), "uris").Has("associatedvds"));
    // The cached drive carries the "tidewell" member and the cache itself is told apart by its
    // type instead, so the two checks that follow make sure the roles are not swapped.
    EXPECT_EQ(written(propertiesOf(at(values, 1))["tidewell"]),
              "{\n\t\"isAssigned\" : true,\n\t\"type\" : \"READ-ONLY\"\n}");
    EXPECT_EQ(text(propertiesOf(at(values, 5)), "type"), "TIDEWELL");
    EXPECT_FALSE(propertiesOf(at(values, 5)).Has("tidewell"));

    // The list of every configured drive names the same drives, the absent
    // one included, with the firmware's level codes.
    const json::Object every = getJson(CONTROLLER + "/virtualdrives2");
    EXPECT_EQ(memberNames(every), (std::vector<std::string>{"status", "count", "virtualDrives"}));
    EXPECT_EQ(displayIds(list(every, "virtualDrives")),
              (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7"}));
    // The same spanned drive that the first list calls "10" is "1" here, so a client cannot
    // compare levels across the two lists. The size of drive 3 is still the 1000000 blocks of the
    // first list.
    EXPECT_EQ(text(propertiesOf(at(list(every, "virtualDrives"), 2)), "raidLevel"), "1");
    EXPECT_EQ(number(member(member(propertiesOf(at(list(every, "virtualDrives"), 3)), "size"), "storage"), "512blocks"),
              1000000);

    // A drive group lists its own drives the way the controller does.
    const json::Object group = getJson(CONTROLLER + "/drivegroups/2/virtualdrives");
    EXPECT_EQ(number(group, "count"), 1);
    ASSERT_EQ(list(group, "values").Size(), 1u);
    // Both answers are compared as text, so a property that differs, is missing or stands in
    // another place in either route would show up.
    EXPECT_EQ(written(propertiesOf(at(list(group, "values"), 0))), written(spanned));
    // A group its GET does not find is not found alike.
    const e2e::Response noGroup = call("GET", CONTROLLER + "/drivegroups/02/virtualdrives");
    EXPECT_EQ(noGroup.status, 400);
    EXPECT_EQ(firstCode(e2e::bodyOf(noGroup)), 12);

    EXPECT_EQ(call("GET", "/1.0/servers/0/controllers/gen7/x/virtualdrives").status, 404);
    const e2e::Response badController = call("GET", "/1.0/servers/0/controllers/gen7/x/virtualdrives2");
    EXPECT_EQ(badController.status, 404);
    EXPECT_EQ(firstCode(e2e::bodyOf(badController)), 12);
}

// A query string belongs to the request alone: the links an answer builds
// below the requested path must not carry it, whatever the query says.
TEST_F(VirtualDrives, AQueryStringStaysOutOfTheLinksBelowTheRequest)
{
    // Counts the places where the part occurs. The search resumes one character after the last
    // hit, so overlapping occurrences count too.
    const auto occurrences = [](const std::string& text, const std::string& part) {
        std::size_t count = 0;
        for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
        return count;
    };
    // The paths cover a list of drives, a single drive and two lists below a drive group, since
    // the links are built below a different request path in each case.
    for (const std::string& path : {DRIVES, DRIVES + "/0", CONTROLLER + "/drivegroups/3/virtualdrives1",
                                   CONTROLLER + "/drivegroups/3/freespaces"}) {
        for (const char* query : {"?foreign=0", "?x=1"}) {
            SCOPED_TRACE(path + query);
            const json::Object answer = getJson(path + query);
            ASSERT_EQ(firstCode(answer), 0);
            const std::string all = written(answer);
            // This check keeps the next ones from passing for nothing: the answer must hold at
            // least one link below the requested path before the absence of the query in such
            // links means something.
            EXPECT_NE(all.find(rig->uriPrefix() + path + "/"), std::string::npos) << all;
            // Only the answer's own "self" may echo the request as written.
            std::size_t echoed = 0;
            // Only a single-drive answer has a "value" with a "self", so for the lists echoed
            // stays 0 and the query may not appear at all. For a single drive the hits inside
            // "self" are counted first, and the total over the whole answer must not exceed them.
            if (answer.Has("value") && member(answer, "value").Has("self"))
                echoed = occurrences(written(member(member(answer, "value"), "self")), query);
            EXPECT_EQ(occurrences(all, query), echoed) << all;
        }
    }
    // A native drive is no foreign one: its foreign read finds nothing.
    EXPECT_EQ(firstCode(getJson(DRIVES + "/0?foreign=1")), 69634);
}

TEST_F(VirtualDrives, OneDriveAnswersAsItsListElementAndRefusesIdsItCannotHold)
{
    const json::Object one = getJson(DRIVES + "/3");
    EXPECT_EQ(memberNames(one), (std::vector<std::string>{"status", "value"}));
    EXPECT_EQ(firstCode(one), 0);
    // The element is copied into an object of its own, because the answer it comes from is a
    // temporary that is gone after this statement. A reference here would dangle.
    const json::Object listed = at(list(getJson(DRIVES), "values"), 3);
    EXPECT_EQ(written(propertiesOf(member(one, "value"))), written(propertiesOf(listed)));
    EXPECT_TRUE(endsWith(text(member(member(one, "value"), "self"), "uri"), DRIVES + "/3"));

    // Status and code have to be checked together. Ids 77 and 6 give the same code but different
    // statuses, and 77 even comes with status 200. The id 259 is 256 + 3, so cutting it to one
    // byte would give drive 3, which exists.
    const struct {
        const char* id;
        long status;
        long long code;
    } cases[] = {
        {"abc", 404, 69633}, {"-1", 404, 69633},
        {"259", 404, 69633},  // wider than a target id: never read as drive 3
        {"77", 200, 69634},   // a target id no drive has
        {"6", 400, 69634},    // the drive the firmware marks absent
    };
    for (const auto& c : cases) {
        const e2e::Response r = call("GET", DRIVES + "/" + c.id);
        EXPECT_EQ(r.status, c.status) << c.id;
        const json::Object body = e2e::bodyOf(r);
        EXPECT_EQ(firstCode(body), c.code) << c.id;
        EXPECT_FALSE(body.Has("value")) << c.id;
    }
}

TEST_F(VirtualDrives, AChangeReachesTheDriveAndKeepsWhatItLeavesOut)
{
    const std::string drive = DRIVES + "/4";
    // The lambda's return type is deduced as a plain object, not a reference, so it hands back a
    // copy. That makes it usable on a temporary answer, as in setting(getJson(drive)) below.
    const auto setting = [](const json::Object& answer) {
        return member(propertiesOf(member(answer, "value")), "setting");
    };
    e2e::Response r = call("PUT", drive, R"({"name": "renamed", "setting": {"writePolicy": "FORCED-WRITE-BACK"}})");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(firstCode(e2e::bodyOf(r)), 0);
    // The PUT may be answered before a GET shows the change, so the test polls. Both new values
    // must appear in the same answer.
    EXPECT_TRUE(eventually(drive, [&](const json::Object& a) {
        return text(propertiesOf(member(a, "value")), "name") == "renamed" &&
               text(setting(a), "writePolicy") == "FORCED-WRITE-BACK";
    }));

    // A setting of the read policy alone keeps the write policy.
    r = call("PUT", drive, R"({"setting": {"readPolicy": "READ-AHEAD"}, "clusterAccess": "EXCLUSIVE"})");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_TRUE(eventually(drive, [&](const json::Object& a) {
        return text(setting(a), "readPolicy") == "READ-AHEAD" &&
               text(propertiesOf(member(a, "value")), "clusterAccess") == "EXCLUSIVE";
    }));
    // This is read after the new read policy has become visible. Had the second PUT reset the
    // write policy it leaves out, that would show by now.
    EXPECT_EQ(text(setting(getJson(drive)), "writePolicy"), "FORCED-WRITE-BACK");

    // The snapshot is taken once the accepted changes have settled, so a later difference can come
    // only from a request that should have been refused.
    const std::string before = written(propertiesOf(member(getJson(drive), "value")));
    // A name of 16 characters is refused with code 2, while wrong types and unknown policy texts
    // give 69633. The policy texts are case-sensitive, as "read-ahead" shows. The last row pairs a
    // valid name with a bad setting: the whole request has to be refused, and the comparison with
    // the snapshot below would reveal a name applied on its own.
    const struct {
        const char* body;
        long status;
        long long code;
    } refused[] = {
        {R"({"name": "sixteen-letters!"})", 400, 2},
        {R"({"name": 7})", 400, 69633},
        {R"({"enableBGI": "yes"})", 400, 69633},
        {R"({"setting": {"readPolicy": "read-ahead"}})", 400, 69633},
        {R"({"setting": {"writePolicy": ""}})", 400, 69633},
        {R"({"clusterAccess": "EVERYONE"})", 400, 69633},
        {R"({"name": "ok", "setting": {"ioCachePolicy": "FAST-IO"}})", 400, 69633},
    };
    for (const auto& c : refused) {
        r = call("PUT", drive, c.body);
        EXPECT_EQ(r.status, c.status) << c.body;
        EXPECT_EQ(firstCode(e2e::bodyOf(r)), c.code) << c.body;
    }
    // 260 is 256 + 4, so an id cut to one byte would rename the very drive under test. The name
    // check at the end of the test looks for that.
    EXPECT_EQ(call("PUT", DRIVES + "/260", R"({"name": "other"})").status, 404);
    EXPECT_EQ(call("PUT", drive, R"({"name": "viewer"})", *viewer).status, 403);
    EXPECT_EQ(written(propertiesOf(member(getJson(drive), "value"))), before);
    // The drive id above 255 changed no other drive.
    EXPECT_EQ(text(propertiesOf(member(getJson(DRIVES + "/4"), "value")), "name"), "renamed");
}

TEST_F(VirtualDrives, MemberDrivesAndSsdCacheTiesComeFromTheirOwnRoutes)
{
    // Drive 0 lies on array 0 with devices 8, 9 and 10, so the third link ends in 10.
    const json::Object members = getJson(DRIVES + "/0/physicalDevices");
    EXPECT_EQ(memberNames(members), (std::vector<std::string>{"status", "count", "values"}));
    EXPECT_EQ(number(members, "count"), 3);
    ASSERT_EQ(list(members, "values").Size(), 3u);
    EXPECT_TRUE(endsWith(text(member(at(list(members, "values"), 2), "self"), "uri"), "/physicalDevices/10"));
    // With a selector for one member the answer changes shape: a single "value" with a display id
    // takes the place of the list and its count.
    EXPECT_EQ(written(getJson(DRIVES + "/2/physicalDevices?jbodid=2")),
              "{\n\t\"status\" : [\n\t\t{\n\t\t\t\"code\" : 0,\n\t\t\t\"description\" : \"success\"\n\t\t}\n\t],"
              "\n\t\"value\" : {\n\t\t\"displayId\" : \"13\"\n\t}\n}");
    // A selector whose low byte is 0 asks for every member: both spans' drives.
    EXPECT_EQ(number(getJson(DRIVES + "/2/physicalDevices?jbodid=256"), "count"), 4);
    EXPECT_EQ(call("GET", DRIVES + "/300/physicalDevices").status, 404);

    // The tie is read from both ends: the cache, drive 5, names drive 1, and drive 1 names drive
    // 5.
    const json::Object ofCache = getJson(DRIVES + "/5/virtualDrives");
    EXPECT_EQ(displayIds(list(ofCache, "values")), (std::vector<std::string>{"1"}));
    EXPECT_EQ(memberNames(at(list(ofCache, "values"), 0)), (std::vector<std::string>{"self", "properties", "uris"}));
    const json::Object ofCached = getJson(DRIVES + "/1/virtualDrives");
    EXPECT_EQ(displayIds(list(ofCached, "values")), (std::vector<std::string>{"5"}));
    // A drive without a tie answers 200 with an entirely empty object. There is no status array in
    // it, so firstCode has nothing to read and the test checks for emptiness instead.
    const e2e::Response untied = call("GET", DRIVES + "/0/virtualDrives");
    EXPECT_EQ(untied.status, 200);
    EXPECT_TRUE(e2e::bodyOf(untied).Empty()) << untied.body;
    EXPECT_EQ(call("GET", DRIVES + "/256/virtualDrives").status, 404);
}

TEST_F(VirtualDrives, TheOlderDetailShowsRawCodesAndOperationsByAccessLevel)
{
    // This route describes the drive that the newer one lists as RAID 5, but with numeric level
    // codes and its own member names. The size agrees with the newer list: two data-carrying
    // drives of 400000 blocks make 800000.
    const json::Object detail = getJson(OLDER + "0");
    EXPECT_EQ(firstCode(detail), 0);
    EXPECT_EQ(number(detail, "targetId"), 0);
    EXPECT_EQ(number(member(detail, "params"), "pRL"), 5);
    EXPECT_EQ(number(member(detail, "params"), "numSpanDrives"), 3);
    EXPECT_EQ(text(member(detail, "properties"), "name"), "system");
    EXPECT_EQ(number(detail, "sizeInBlocks"), 800000);
    EXPECT_EQ(number(detail, "userDataBlockSize"), 512);
    EXPECT_EQ(list(detail, "physicalDisks").Size(), 3u);
    EXPECT_EQ(text(detail, "ldType"), "TYPE_NORMAL");
    EXPECT_EQ(written(detail["additionalProp"]), "{\n\t\"isCacheEnabled\" : 0\n}");
    EXPECT_EQ(memberNames(member(detail, "allowedOps")).size(), 17u);

    // The same drive is read again with the viewer's session. The operations are still listed, but
    // each one has to be 0.
    const json::Object viewed = e2e::bodyOf(call("GET", OLDER + "0", "", *viewer));
    for (const json::Object::Member& op : member(viewed, "allowedOps"))
        EXPECT_EQ(static_cast<const json::Number&>(op.element).Value(), 0) << op.name;

    const json::Object cache = getJson(OLDER + "5");
    EXPECT_EQ(text(cache, "ldType"), "TYPE_TIDEWELL");
    EXPECT_FALSE(cache.Has("additionalProp"));
    ASSERT_EQ(list(cache, "associatedVirtualDrives").Size(), 1u);
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test. What follows the id and the name in the text is left unchecked.
    EXPECT_EQ(text(at(list(cache, "associatedVirtualDrives"), 0), "index").rfind("1, mirror, ", 0), 0u);
    // Drive 0 above has just "isCacheEnabled" with 0, whereas the cached drive has two members
    // more. The cache itself has no "additionalProp" at all.
    EXPECT_EQ(written(getJson(OLDER + "1")["additionalProp"]),
              "{\n\t\"isCacheEnabled\" : 1,\n\t\"isCached\" : 1,\n\t\"cacheType\" : 0\n}");

    for (const char* id : {"x", "300"}) {
        const e2e::Response r = call("GET", OLDER + id);
        EXPECT_EQ(r.status, 404) << id;
        EXPECT_EQ(firstCode(e2e::bodyOf(r)), 69633) << id;
    }
}

TEST_F(VirtualDrives, TheOlderRoutesRenameAndDeleteButKeepTheSystemDrive)
{
    // This route takes the write policy as a number in a string, and the newer route then shows
    // "17" as FORCED-WRITE-BACK. The newer route serves as the check that both work on the same
    // drive.
    e2e::Response r = call("POST", OLDER + "2", R"({"name": "fast", "writePolicy": "17"})");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_TRUE(eventually(DRIVES + "/2", [](const json::Object& a) {
        const json::Object& p = propertiesOf(member(a, "value"));
        return text(p, "name") == "fast" && text(member(p, "setting"), "writePolicy") == "FORCED-WRITE-BACK";
    }));
    EXPECT_EQ(call("POST", OLDER + "2", R"({"name": "sixteen-letters!", "writePolicy": "1"})").status, 400);
    // Unlike the PUT of the newer route, which keeps what the body leaves out, this POST refuses a
    // body without a write policy.
    EXPECT_EQ(call("POST", OLDER + "2", R"({"name": "fast"})").status, 400);
    // 258 is 256 + 2 and the 260 used in the DELETE below is 256 + 4. Cut to one byte, they would
    // hit drives 2 and 4, which both exist at that point.
    EXPECT_EQ(call("POST", OLDER + "258", R"({"name": "other", "writePolicy": "1"})").status, 404);

    // The drive that holds an operating system stays.
    r = call("DELETE", OLDER + "0");
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(firstCode(e2e::bodyOf(r)), 69637);
    EXPECT_EQ(call("DELETE", OLDER + "4", "", *viewer).status, 403);
    EXPECT_EQ(call("DELETE", OLDER + "260").status, 404);

    // The simulator changes the state behind the server's back. The wait that follows makes sure
    // the server shows the drive as offline before the DELETE is sent. It tests for "value" first,
    // because an answer that reports an error may have none.
    ASSERT_EQ(sim("ld 0 4 state=offline"), "ok");
    EXPECT_TRUE(eventually(DRIVES + "/4", [](const json::Object& a) {
        return a.Has("value") && state(propertiesOf(member(a, "value"))) == "OFFLINE";
    }));
    r = call("DELETE", OLDER + "4");
    EXPECT_EQ(r.status, 200) << r.body;
    // The remaining drives keep their ids, so after the deletion drive 5 stands at position 4.
    // Code that uses the list position as a target id would pick the wrong drive from here on.
    EXPECT_TRUE(eventually(DRIVES, [](const json::Object& a) {
        return displayIds(list(a, "values")) == std::vector<std::string>{"0", "1", "2", "3", "5", "7"};
    }));
    // The refused DELETE must have left the system drive in place.
    EXPECT_EQ(firstCode(getJson(DRIVES + "/0")), 0);
}

TEST_F(VirtualDrives, TheOlderListsAgreeWithTheControllersList)
{
    const json::Object links = getJson("/1.0/controller/gen7/0/logicaldrives");
    EXPECT_EQ(memberNames(links), (std::vector<std::string>{"logicalDrives", "count", "uri", "status"}));
    const json::Array& linked = list(links, "logicalDrives");
    // The count is compared with the length of the list and not with a fixed number, so the test
    // does not depend on how many drives exist when it runs.
    EXPECT_EQ(number(links, "count"), linked.Size());
    ASSERT_GE(linked.Size(), 1u);
    EXPECT_TRUE(endsWith(text(at(linked, 0), "uri"), "/controller/0/logicalDrive/0"));

    const json::Object current = getJson(DRIVES);
    const json::Object older = getJson(CONTROLLER + "/virtualdrives1");
    EXPECT_EQ(memberNames(older), (std::vector<std::string>{"status", "count", "virtualDrives"}));
    const json::Array& drives = list(older, "virtualDrives");
    // The ids are compared first, and the loop then relies on both lists having the same drive at
    // the same position when it compares the properties as text.
    EXPECT_EQ(displayIds(drives), displayIds(list(current, "values")));
    for (std::size_t i = 0; i < drives.Size(); ++i)
        EXPECT_EQ(written(propertiesOf(at(drives, i))), written(propertiesOf(at(list(current, "values"), i))));
    EXPECT_EQ(call("GET", "/1.0/controller/gen7/x/logicaldrives").status, 404);
    EXPECT_EQ(call("GET", "/1.0/servers/0/controllers/gen7/x/virtualdrives1").status, 404);

    // The operations list holds the descriptors their routes give, in order.
    const json::Object operations = getJson(DRIVES + "/3/operations1");
    EXPECT_EQ(memberNames(operations), (std::vector<std::string>{"status", "count", "operations"}));
    const json::Array& found = list(operations, "operations");
    EXPECT_EQ(number(operations, "count"), found.Size());
    // This is the full sequence, of which the answer may hold a part. The cursor next only moves
    // forward: for DELETE followed by LOCATE it goes from 0 to 2, passing over ERASE. For LOCATE
    // followed by DELETE it would search on from 2, reach 7, the end of the sequence, and fail the
    // check.
    const std::vector<std::string> order = {"DELETE",         "ERASE",    "LOCATE",   "CONSISTENCY-CHECK",
                                            "INITIALIZATION", "TIDEWELL", "EXPANSION"};
    std::size_t next = 0;
    for (std::size_t i = 0; i < found.Size(); ++i) {
        const std::string uri = text(member(at(found, i), "self"), "uri");
        while (next < order.size() && !endsWith(uri, "/virtualdrives/3/operations/" + order[next])) ++next;
        EXPECT_LT(next, order.size()) << uri;
    }
}

TEST_F(VirtualDrives, FreeHolesShowUsableSpaceAndCreationFillsThem)
{
    // Drive group 3 is the RAID 6 drive on four drives; the rest of each
    // drive's coerced size is free, and two of four drives' worth carry data.
    const json::Object holes = getJson("/1.0/controller/gen7/0/drivegroup/3/freeholes");
    EXPECT_EQ(memberNames(holes), (std::vector<std::string>{"driveGroup", "uri", "status"}));
    ASSERT_EQ(list(holes, "driveGroup").Size(), 1u);
    const json::Object& hole = at(list(holes, "driveGroup"), 0);
    EXPECT_EQ(text(hole, "raidLevel"), "6");
    // 487.71875 MB is 998848 blocks of 512 bytes, or 499424 on each of two data-carrying drives.
    // With the 500000 blocks already used that makes 999424, exactly 488 MB, so the 1000000 raw
    // blocks of a drive count only up to the last whole megabyte.
    EXPECT_EQ(number(hole, "size"), 487.71875);
    EXPECT_EQ(text(hole, "unit"), "MB");
    // Drive group 1's mirrors leave a gap between them, cut to whole
    // stripes, and the tail of the drives.
    json::Object gapped;
    EXPECT_TRUE(eventually("/1.0/controller/gen7/0/drivegroup/1/freeholes", [&](const json::Object& a) {
        // The answer is copied before it is judged, so if the wait runs out, the last one received
        // is still there to be printed by the assertion below.
        gapped = a;
        return a.Has("driveGroup") && list(a, "driveGroup").Size() == 2;
    }));
    ASSERT_EQ(list(gapped, "driveGroup").Size(), 2u) << written(gapped);
    // The gap is 100000 blocks. With stripes of 64 KB, or 128 blocks, 781 whole ones fit, which is
    // 99968 blocks or 48.8125 MB. A mirror carries one drive's worth, so nothing is multiplied.
    EXPECT_EQ(number(at(list(gapped, "driveGroup"), 0), "size"), 48.8125);
    // The tail is 999424 usable blocks less the 500000 in front of it. That leaves 499424 blocks,
    // or 243.859375 MB, and unlike the gap it is not cut to whole stripes.
    EXPECT_EQ(number(at(list(gapped, "driveGroup"), 1), "size"), 243.859375);
    EXPECT_EQ(text(at(list(gapped, "driveGroup"), 1), "raidLevel"), "1");
    EXPECT_EQ(call("GET", "/1.0/controller/gen7/0/drivegroup/x/freeholes").status, 404);
    const e2e::Response noGroup = call("GET", "/1.0/controller/gen7/0/drivegroup/99/freeholes");
    EXPECT_EQ(noGroup.status, 400);
    EXPECT_EQ(firstCode(e2e::bodyOf(noGroup)), 2);

    const json::Object spaces = getJson(CONTROLLER + "/drivegroups/3/freespaces");
    ASSERT_FALSE(list(spaces, "values").Empty()) << written(spaces);
    // The creation request names its free space by this link, so it is taken from the answer as it
    // stands and not put together by hand.
    const std::string space = text(member(at(list(spaces, "values"), 0), "self"), "uri");
    // Builds a request around the list of drives passed in as JSON text. It leads with an entry
    // that has no "virtualDrives"; a body holding just that entry is refused further down, so it
    // is the second entry that gives the request its work.
    const auto creation = [&](const std::string& drives) {
        return R"({"parameters": [{"freeSpace": ""}, {"freeSpace": ")" + space + R"(", "virtualDrives": )" +
               drives + "}]}";
    };
    const std::string create = "/1.0/controller/gen7/0/virtualdrives";
    // The full list is kept as text and compared again after the refused requests, so a request
    // that was refused but carried out in part would show.
    const std::string before = written(list(getJson(DRIVES), "values"));
    // The codes separate a size beyond the free space (73735) from values the service does not
    // list (69633) and from malformed names, sizes or stripes (2). The 8192 EB stripe is 2^13
    // times 2^50 KB, which is 2^63 KB or 2^64 blocks. In the last row a second, small drive
    // follows the huge one, so a total that wrapped around could seem to fit.
    const struct {
        const char* drives;
        long status;
        long long code;
    } refused[] = {
        {R"([{"name": "huge", "size": {"storage": {"value": 10, "unit": "TB"}}}])", 400, 73735},
        {R"([{"name": "sixteen-letters!", "size": {"storage": {"value": 1, "unit": "MB"}}}])", 400, 2},
        // A stripe of 2^63 KB would be a shift by 64; the service lists no
        // such stripe, nor a read policy of that text.
        {R"([{"name": "wide", "size": {"storage": {"value": 1, "unit": "MB"}}, "stripeSize": {"value": 8192, "unit": "EB"}}])",
         400, 69633},
        {R"([{"name": "odd", "size": {"storage": {"value": 1, "unit": "MB"}}, "setting": {"readPolicy": "FAST"}}])",
         400, 69633},
        // A policy the configuration service does not list for the group's drives.
        {R"([{"name": "back", "size": {"storage": {"value": 1, "unit": "MB"}}, "setting": {"writePolicy": "WRITE-BACK"}}])",
         400, 69633},
        // Sizes that would make an empty drive or wrap the room check.
        {R"([{"name": "none"}])", 400, 2},
        {R"([{"name": "zero", "size": {"storage": {"value": 0, "unit": "MB"}}}])", 400, 2},
        {R"([{"name": "unit", "size": {"storage": {"value": 1, "unit": "QB"}}}])", 400, 2},
        {R"([{"name": "wide", "size": {"storage": {"value": 1, "unit": "MB"}}, "stripeSize": {"value": 1, "unit": "MB"}}])",
         400, 2},
        {R"([{"name": "wrap", "size": {"storage": {"value": 1e30, "unit": "TB"}}},
             {"name": "tail", "size": {"storage": {"value": 1, "unit": "MB"}}}])",
         400, 2},
    };
    for (const auto& c : refused) {
        const e2e::Response r = call("POST", create, creation(c.drives));
        EXPECT_EQ(r.status, c.status) << c.drives << r.body;
        EXPECT_EQ(firstCode(e2e::bodyOf(r)), c.code) << c.drives;
    }
    const e2e::Response none = call("POST", create, R"({"parameters": [{"freeSpace": ""}]})");
    EXPECT_EQ(none.status, 400);
    EXPECT_EQ(firstCode(e2e::bodyOf(none)), 2);
    // A free space is named by its own route only: the server asks no
    // other route, nor another controller's, on a body's word.
    for (const std::string& other :
         {std::string("/1.0/servers/0/controller/gen7/0/arrayhelper"), CONTROLLER + "/drivegroups/3",
          std::string("/1.0/servers/0/controllers/gen7/1/freespaces/3072"), space + "?x=1",
          std::regex_replace(space, std::regex("/servers/0/"), "/servers/7/")}) {
        // The links tried are another route, a drive group in place of a free space, a space of
        // controller 1, the valid space with a query added, and the valid space under another
        // server number. The last two differ from an accepted link only slightly, so a loose match
        // on the path would let them through.
        const e2e::Response r = call("POST", create,
                                     R"({"parameters": [{"freeSpace": ")" + other + R"(", "virtualDrives": []}]})");
        EXPECT_EQ(r.status, 400) << other;
        EXPECT_EQ(firstCode(e2e::bodyOf(r)), 2) << other;
    }
    const e2e::Response viewed =
        call("POST", create, creation(R"([{"name": "v", "size": {"storage": {"value": 1, "unit": "MB"}}}])"), *viewer);
    // A refused write is not answered as a success.
    EXPECT_EQ(viewed.status, 403);
    // This covers the refused bodies, the foreign links and the viewer's request together.
    EXPECT_EQ(written(list(getJson(DRIVES), "values")), before);

    // Two drives are asked for in one request against a single free space, 150 MB together out of
    // the 487.71875 MB found above, so the service has to place the second behind the first.
    const e2e::Response made = call(
        "POST", create,
        creation(R"([{"name": "new-a", "size": {"storage": {"value": 100, "unit": "MB"}},
                      "stripeSize": {"value": 64, "unit": "KB"}, "setting": {"writePolicy": "FORCED-WRITE-BACK"}},
                     {"name": "new-b", "size": {"storage": {"value": 50, "unit": "MB"}},
                      "stripeSize": {"value": 64, "unit": "KB"}}])"));
    ASSERT_EQ(made.status, 200) << made.body;
    EXPECT_EQ(firstCode(e2e::bodyOf(made)), 0);
    json::Object added, second;
    EXPECT_TRUE(eventually(DRIVES, [&](const json::Object& a) {
        const json::Array& values = list(a, "values");
        for (std::size_t i = 0; i < values.Size(); ++i) {
            const json::Object& p = propertiesOf(at(values, i));
            // Both objects are copies that outlive the answer being polled. They also survive from
            // one poll to the next, so the wait ends even if the two drives first appear in
            // different answers.
            if (text(p, "name") == "new-a") added = p;
            if (text(p, "name") == "new-b") second = p;
        }
        return !added.Empty() && !second.Empty();
    }));
    ASSERT_FALSE(added.Empty());
    EXPECT_EQ(text(added, "raidLevel"), "6");
    // 100 MB is 100 times 2048 blocks. The requested size is the space the host sees, not the
    // space taken on each drive; on this RAID 6 group of four it is spread over two data-carrying
    // drives.
    EXPECT_EQ(number(member(member(added, "size"), "storage"), "512blocks"), 204800);
    EXPECT_EQ(number(member(member(second, "size"), "storage"), "512blocks"), 102400);
    EXPECT_EQ(text(member(added, "setting"), "writePolicy"), "FORCED-WRITE-BACK");
    // The target ids are not fixed here; the test asks just that they follow the order of the
    // request. The display id read from the list is then used to address the new drive.
    EXPECT_LT(number(added, "targetId"), number(second, "targetId"));
    EXPECT_TRUE(endsWith(text(member(member(getJson(DRIVES + "/" + text(added, "displayId")), "value"), "uris"),
                              "driveGroup"),
                         "/driveGroups/3"));

    // A drive that fits the gap of drive group 1 is placed there, asked as
    // exclusive to this controller; the gap shrinks by its size, cut to
    // whole stripes.
    const json::Object firstSpaces = getJson(CONTROLLER + "/drivegroups/1/freespaces");
    ASSERT_FALSE(list(firstSpaces, "values").Empty());
    // The first free space of the group is the gap, in line with the order of the holes read
    // above. The tail comes second and would also have room for this drive.
    const std::string gap = text(member(at(list(firstSpaces, "values"), 0), "self"), "uri");
    const e2e::Response inGap =
        call("POST", create,
             R"({"parameters": [{"freeSpace": ")" + gap +
                 R"(", "virtualDrives": [{"name": "in-gap", "size": {"storage": {"value": 10, "unit": "MB"}},
                                          "stripeSize": {"value": 64, "unit": "KB"}, "clusterAccess": "EXCLUSIVE"}]}]})");
    ASSERT_EQ(inGap.status, 200) << inGap.body;
    EXPECT_TRUE(eventually("/1.0/controller/gen7/0/drivegroup/1/freeholes", [](const json::Object& a) {
        // 10 MB is 20480 blocks, and 99968 less 20480 is 79488, which is 621 whole stripes or
        // 38.8125 MB. There must still be two holes: had the drive gone to the tail, the first
        // would have kept its 48.8125 MB.
        return list(a, "driveGroup").Size() == 2 && number(at(list(a, "driveGroup"), 0), "size") == 38.8125;
    }));
    json::Object placed;
    EXPECT_TRUE(eventually(DRIVES, [&](const json::Object& a) {
        const json::Array& values = list(a, "values");
        for (std::size_t i = 0; i < values.Size(); ++i)
            if (text(propertiesOf(at(values, i)), "name") == "in-gap") placed = propertiesOf(at(values, i));
        return !placed.Empty();
    }));
    ASSERT_FALSE(placed.Empty());
    EXPECT_EQ(text(placed, "clusterAccess"), "EXCLUSIVE");
    EXPECT_EQ(text(placed, "raidLevel"), "1");
}

TEST_F(VirtualDrives, AForeignDriveGroupShowsTheDriveItsImportWouldGive)
{
    std::string foreignGroup;
    // The number a foreign group gets is not assumed, so the first ten are tried until one says it
    // is foreign. Numbers that have no group give an answer without "value" and are passed over.
    for (int n = 0; n < 10 && foreignGroup.empty(); ++n) {
        const json::Object group = getJson(CONTROLLER + "/drivegroups/" + std::to_string(n));
        if (group.Has("value") && text(propertiesOf(member(group, "value")), "locality") == "FOREIGN")
            foreignGroup = std::to_string(n);
    }
    ASSERT_FALSE(foreignGroup.empty());
    const json::Object answer = getJson(CONTROLLER + "/drivegroups/" + foreignGroup + "/virtualdrives");
    EXPECT_EQ(firstCode(answer), 0);
    // The foreign drive lies on one drive with RAID 0, so the size expected below is its 200000
    // blocks per drive unchanged.
    EXPECT_EQ(number(answer, "count"), 1);
    ASSERT_EQ(list(answer, "values").Size(), 1u);
    const json::Object& p = propertiesOf(at(list(answer, "values"), 0));
    EXPECT_EQ(text(p, "name"), "visitor");
    EXPECT_EQ(text(p, "locality"), "FOREIGN");
    EXPECT_EQ(number(member(member(p, "size"), "storage"), "512blocks"), 200000);
    // With foreign drives present, a native drive is still found.
    EXPECT_EQ(firstCode(getJson(DRIVES + "/1")), 0);
}

TEST_F(VirtualDrives, FailedCommandsAreReportedAndChangeNothing)
{
    // The controller takes a change for the next reboot.
    ASSERT_EQ(sim("fail * 0 0x03040000 status=116 count=1"), "ok");
    // The command is accepted with status 200 even though the first code is above 0. The reboot
    // flag in "value" tells this apart from an ordinary success.
    e2e::Response r = call("PUT", DRIVES + "/3", R"({"name": "after-reboot"})");
    ASSERT_EQ(sim("clear"), "ok");
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(written(e2e::bodyOf(r)["value"]), "{\n\t\"isRebootRequired\" : true\n}");
    EXPECT_GT(firstCode(e2e::bodyOf(r)), 0);

    // A drive whose blocks cannot be read for the system test is kept as
    // one that may hold a system.
    ASSERT_EQ(sim("fail * 0 6/0 status=0x0C"), "ok");
    r = call("DELETE", OLDER + "3");
    ASSERT_EQ(sim("clear"), "ok");
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(firstCode(e2e::bodyOf(r)), 69637);
    EXPECT_EQ(firstCode(getJson(DRIVES + "/3")), 0);

    // A configuration the controller refuses is reported with its status.
    const json::Object spaces = getJson(CONTROLLER + "/drivegroups/3/freespaces");
    ASSERT_FALSE(list(spaces, "values").Empty());
    const std::string space = text(member(at(list(spaces, "values"), 0), "self"), "uri");
    const std::size_t before = list(getJson(DRIVES), "values").Size();
    // Two rules are set so that both commands they name fail while the request runs, and a single
    // clear removes them. The clear stands before the checks, so the count of drives afterwards is
    // read from an undisturbed controller.
    ASSERT_EQ(sim("fail * 0 0x04020000 status=0x0C"), "ok");
    ASSERT_EQ(sim("fail * 0 4/1 status=0x0C"), "ok");
    r = call("POST", "/1.0/controller/gen7/0/virtualdrives",
             R"({"parameters": [{"freeSpace": ")" + space +
                 R"(", "virtualDrives": [{"name": "refused", "size": {"storage": {"value": 1, "unit": "MB"}}}]}]})");
    ASSERT_EQ(sim("clear"), "ok");
    // A refusal by the controller gives status 500, unlike the 400 for a body the service itself
    // turns down. The unchanged count below shows that no drive was left behind.
    EXPECT_EQ(r.status, 500) << r.body;
    EXPECT_GT(firstCode(e2e::bodyOf(r)), 0);
    EXPECT_EQ(list(getJson(DRIVES), "values").Size(), before);
}

}  // namespace

namespace {

// The shipped topology: the QX controller holds every kind of virtual drive
// the routes tell apart, and the IR-3 controller a RAID 1E volume.
class ShippedVirtualDrives : public e2e::LoggedInTest<ShippedVirtualDrives> {
public:
    static constexpr const char* NAME = "shippedvirtualdrives";
    // Nothing is set up here, so the topology variable that the other fixture points at its own
    // file is left alone.
    static void prepare(e2e::RigOptions&, const std::string&) {}

protected:
    // Reads go out with the viewer's session, so these tests also show that viewing rights are
    // enough for the routes used. A test that needs the administrator has to send its request
    // through rig itself.
    static json::Object getJson(const std::string& path)
    {
        return e2e::bodyOf(rig->request("GET", rig->uriPrefix() + path, "", {*viewer}));
    }
};

TEST_F(ShippedVirtualDrives, EveryKindOfDriveIsListedWithItsLevelAndTies)
{
    const json::Object answer = getJson(DRIVES);
    EXPECT_EQ(firstCode(answer), 0);
    const json::Array& values = list(answer, "values");
    // Drive 7 is the enhanced drive the firmware marks absent.
    ASSERT_EQ(displayIds(values), (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "8"}));
    const struct {
        const char* name;
        const char* level;
        double drives;
        bool exposed;
        bool patrolRead;
        bool tied;  // an SSD cache or a drive it caches
    } expected[] = {
        {"system", "5", 4, true, true, false}, {"data", "5", 4, true, true, false},
        {"fast", "10", 4, true, true, false},  {"archive", "1", 2, true, true, false},
        {"double", "6", 4, true, false, false}, {"scratch", "0", 1, true, true, true},
        {"cache", "0", 1, false, true, true},  {"behind-gap", "6", 4, true, true, false},
    };
    // The table follows list positions and not target ids. The two agree up to 6, but the last
    // row, "behind-gap", is position 7 and id 8.
    for (std::size_t i = 0; i < values.Size(); ++i) {
        const json::Object& p = propertiesOf(at(values, i));
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(text(p, "name"), expected[i].name);
        EXPECT_EQ(text(p, "raidLevel"), expected[i].level);
        EXPECT_EQ(number(p, "physicalDeviceCount"), expected[i].drives);
        EXPECT_EQ(static_cast<const json::Boolean&>(p["isExposedToHost"]).Value(), expected[i].exposed);
        EXPECT_EQ(static_cast<const json::Boolean&>(member(p, "schedule")["patrolRead"]).Value(),
                  expected[i].patrolRead);
        EXPECT_EQ(member(at(values, i), "uris").Has("associatedvds"), expected[i].tied);
        EXPECT_EQ(state(p), "OPTIMAL");
    }
    EXPECT_EQ(written(propertiesOf(at(values, 2))["physicalDeviceCountInSpan"]), "[\n\t2,\n\t2\n]");
    EXPECT_EQ(text(propertiesOf(at(values, 6)), "type"), "TIDEWELL");
    // The cache is drive 6 in this topology and the drive it caches is drive 5, and each must name
    // the other.
    EXPECT_EQ(displayIds(list(getJson(DRIVES + "/6/virtualDrives"), "values")), (std::vector<std::string>{"5"}));
    EXPECT_EQ(displayIds(list(getJson(DRIVES + "/5/virtualDrives"), "values")), (std::vector<std::string>{"6"}));
    // The list of every configured drive holds the absent one too.
    EXPECT_EQ(displayIds(list(getJson(CONTROLLER + "/virtualdrives2"), "virtualDrives")),
              (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7", "8"}));

    // The system drive holds an operating system and is kept.
    const e2e::Response kept = rig->request("DELETE", rig->uriPrefix() + OLDER + "0", "", {*admin});
    EXPECT_EQ(kept.status, 400);
    EXPECT_EQ(firstCode(e2e::bodyOf(kept)), 69637);
}

TEST_F(ShippedVirtualDrives, AGappedGroupAForeignOneAndARaid1eVolumeShow)
{
    // Drive group 3 (the RAID 6 drives) holds a gap between its two drives
    // and free space behind the second.
    const json::Object holes = getJson("/1.0/controller/gen7/0/drivegroup/3/freeholes");
    // Other than in the topology above, the sizes are only required to be above zero, so the test
    // does not rest on the exact layout of the shipped drives.
    ASSERT_EQ(list(holes, "driveGroup").Size(), 2u) << written(holes);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(text(at(list(holes, "driveGroup"), i), "raidLevel"), "6");
        EXPECT_GT(number(at(list(holes, "driveGroup"), i), "size"), 0);
    }

    // The controller may mark groups transport ready: its foreign group is
    // answered to a request for foreign groups alone.
    std::string foreignGroup;
    for (int n = 0; n < 12 && foreignGroup.empty(); ++n) {
        // The query is needed here: without it the foreign group would not be answered, and the
        // loop would end with no group found. The request without the query further down confirms
        // this with status 400.
        const json::Object group = getJson(CONTROLLER + "/drivegroups/" + std::to_string(n) + "?foreign=1");
        if (group.Has("value") && text(propertiesOf(member(group, "value")), "locality") == "FOREIGN")
            foreignGroup = std::to_string(n);
    }
    ASSERT_FALSE(foreignGroup.empty());
    EXPECT_EQ(rig->request("GET", rig->uriPrefix() + CONTROLLER + "/drivegroups/" + foreignGroup, "", {*viewer}).status,
              400);
    const json::Object visitor = getJson(CONTROLLER + "/drivegroups/" + foreignGroup + "/virtualdrives?foreign=1");
    ASSERT_EQ(list(visitor, "values").Size(), 1u);
    EXPECT_EQ(text(propertiesOf(at(list(visitor, "values"), 0)), "name"), "visitor");

    // The IR-3 controller's volume mirrors each block on two of its three drives.
    const json::Object ir = getJson("/1.0/servers/0/controllers/gen7/3/virtualdrives");
    EXPECT_EQ(firstCode(ir), 0) << written(ir);
    ASSERT_EQ(list(ir, "values").Size(), 1u);
    const json::Object& volume = propertiesOf(at(list(ir, "values"), 0));
    EXPECT_EQ(text(volume, "raidLevel"), "1E");
    EXPECT_EQ(number(volume, "physicalDeviceCount"), 3);
    // Three drives of 1953523712 blocks with two copies of everything leave half the sum,
    // 2930285568 blocks. The 3.0 makes the product a double; as a 32-bit int it would overflow
    // before the division.
    EXPECT_EQ(number(member(member(volume, "size"), "storage"), "512blocks"), 3.0 * 1953523712 / 2);
    // The single-drive route has to give the same level as the list. "1E" is not a number, so
    // levels can be compared only as text.
    EXPECT_EQ(text(propertiesOf(member(getJson("/1.0/servers/0/controllers/gen7/3/virtualdrives/0"), "value")),
                   "raidLevel"),
              "1E");
}

}  // namespace
