// The array scan of a Gen8 controller through lighttpd, on a controller of
// its own: logical drives grouped by the first array they span, each group
// with its spans oldest first and their drives in member order, the hot
// spares with their kind, a dedicated spare under the span it serves, and
// the foreign configuration only when it is asked for and present. The
// drive-group member list reads its groups from the same scan.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "libsysbase/Json.h"

namespace {

// Group 0: two arrays of two drives each under two RAID 10 virtual drives
// that leave a quarter of it free;
// group 1: one array of three under RAID 5, with drive 7 its dedicated
// spare; drive 8 a global spare; drive 9 a foreign RAID 0.
const char* const TOPOLOGY = R"({"clock": "manual", "controllers": [
  {"kind": "GEN8", "product": "SIM-GEN8 Groups", "serial": "SIMDG01", "sasAddress": "0x5000000000000d01",
   "gen8MaxLds": 8, "pci": {"bus": 10, "device": 0, "function": 0},
   "drives": [
     {"deviceId": 0, "blocks": 2000000, "serial": "SIMDG00", "state": "online"},
     {"deviceId": 1, "blocks": 2000000, "serial": "SIMDG01", "state": "online"},
     {"deviceId": 2, "blocks": 2000000, "serial": "SIMDG02", "state": "online"},
     {"deviceId": 3, "blocks": 2000000, "serial": "SIMDG03", "state": "online"},
     {"deviceId": 4, "media": "SSD", "blocks": 2000000, "serial": "SIMDG04", "state": "online"},
     {"deviceId": 5, "media": "SSD", "blocks": 2000000, "serial": "SIMDG05", "state": "online"},
     {"deviceId": 6, "media": "SSD", "blocks": 2000000, "serial": "SIMDG06", "state": "online"},
     {"deviceId": 7, "media": "SSD", "blocks": 2000000, "serial": "SIMDG07"},
     {"deviceId": 8, "blocks": 2000000, "serial": "SIMDG08"},
     {"deviceId": 9, "blocks": 2000000, "serial": "SIMDG09"}
   ],
   "arrays": [{"ref": 0, "drives": [1, 0]}, {"ref": 1, "drives": [3, 2]}, {"ref": 2, "drives": [4, 5, 6]}],
   "virtualDrives": [
     {"targetId": 0, "raid": 10, "arrays": [0, 1], "blocksPerDrive": 500000, "name": "first"},
     {"targetId": 1, "raid": 10, "arrays": [0, 1], "blocksPerDrive": 1000000, "name": "second"},
     {"targetId": 2, "raid": 5, "arrays": [2], "name": "third"}
   ],
   "spares": [{"deviceId": 7, "type": "dedicated", "arrays": [2]}, {"deviceId": 8, "type": "global"}],
   "foreign": [{"arrays": [{"ref": 5, "drives": [9]}], "virtualDrives": [{"targetId": 9, "raid": 0, "arrays": [5]}]}]}
]})";
// The path carries no prefix: get() puts uriPrefix() in front of it, while expected links are
// built with the prefix written out. Each topology here defines a single controller, so index 0
// serves both fixtures.
const std::string CONTROLLER = "/1.0/servers/0/controllers/gen8/0";

// Looks a member up without failing when it is missing: an absent member, or one that is no
// number, reads as -1. A comparison then reports a wrong value instead of casting an element to a
// type it does not have.
double numberOf(const json::Object& o, const char* name)
{
    auto found = o.Find(name);
    // The type has to be tested before the cast, because static_cast checks nothing and the text
    // "10" would otherwise be read as a number object.
    return found != o.End() && found->element.type() == json::Type::Number
               ? static_cast<const json::Number&>(found->element).Value()
               : -1;
}
std::string textOf(const json::Object& o, const char* name)
{
    auto found = o.Find(name);
    return found != o.End() && found->element.type() == json::Type::String
               ? static_cast<const json::String&>(found->element).Value()
               : std::string("<none>");
}
// The numbers of one member of each object of a list, as "a,b,c".
std::string column(const json::Array& list, const char* name)
{
    // An empty list gives an empty text, so a comparison with "" asserts that the list holds
    // nothing. An object lacking the member contributes "-1", which keeps the places of the
    // others, and fractions are cut off by the conversion to long.
    std::string out;
    for (const json::UnknownElement& e : list)
        out += (out.empty() ? "" : ",") + std::to_string(long(numberOf(e, name)));
    return out;
}
// Serialises a whole object, either to show it in a failed assertion or to compare two answers in
// one step. Nested members take part in such a comparison without being listed one by one.
std::string toText(const json::Object& o)
{
    std::string text;
    json::Writer::Append(o, text);
    return text;
}
// Joins a list of plain numbers, where column() picks a member out of objects. The elements are
// cast unchecked, so the list must hold numbers and nothing else.
std::string numbers(const json::Array& list)
{
    std::string out;
    for (const json::UnknownElement& e : list)
        out += (out.empty() ? "" : ",") + std::to_string(long(static_cast<const json::Number&>(e).Value()));
    return out;
}

// The tests share the one topology above. Those that change the model for longer than one command,
// by a drive state or a patch, put it back as their last step, since the class has no TearDown of
// its own to do it.
class Gen8DriveGroups : public e2e::LoggedInTest<Gen8DriveGroups> {
public:
    static constexpr const char* NAME = "gen8drivegroups";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        // The file has to exist under the same path that the environment variable names on the
        // next line, so the two must be changed together.
        e2e::writeFile(folder + "/topology.json", TOPOLOGY);
        options.env["ZALTRA_SIM_TOPOLOGY"] = folder + "/topology.json";
        // Its failures and patches land on a command layer that has not
        // read the controllers yet: no start-up warm-up.
        options.leaveOut.push_back("libprewarm.so");
    }

protected:
    // A logical drive's state in the model, and the events that have the
    // command layer read the configuration again.
    static void setState(int targetId, int state)
    {
        // A failed ASSERT leaves setState() alone, not the test that called it: the test goes on
        // with the old state and its own expectations then fail.
        ASSERT_EQ(sim("ld 0 " + std::to_string(targetId) + " state=" + std::to_string(state)), "ok");
        // The codes begin with a blank because they are appended to "event 0", giving "event 0 14"
        // and "event 0 353".
        for (const char* code : {" 14", " 353"}) {
            const std::string answer = sim(std::string("event 0") + code);
            // rfind with position 0 is a test for a prefix: the answer may go on after "ok",
            // unlike the state change above, whose answer must be exactly "ok".
            EXPECT_EQ(answer.rfind("ok", 0), 0u) << answer;
        }
    }
    // Without a session the request is made as the administrator; a test passes viewer to make it
    // as the read-only user. The prefix is added here, so a link taken from an answer, which
    // already has it, cannot be passed in as it stands.
    static e2e::Response get(const std::string& path, const std::string* session = nullptr)
    {
        return rig->request("GET", rig->uriPrefix() + path, "", {session ? *session : *admin});
    }
    // Returns the "value" member by copy, because the parsed body ends with this function. A
    // missing member gives an empty object, and a status other than 200 is recorded without
    // stopping the test.
    static json::Object value(const std::string& path)
    {
        const e2e::Response r = get(path);
        EXPECT_EQ(r.status, 200) << path << " " << r.body;
        const json::Object body = e2e::bodyOf(r);
        auto found = body.Find("value");
        return found == body.End() ? json::Object() : static_cast<const json::Object&>(found->element);
    }
    // The query is appended as it is and must bring its own question mark, as in "?foreign=1".
    static json::Object scan(const std::string& query = std::string())
    {
        const e2e::Response r = get(CONTROLLER + "/arrayhelper" + query);
        EXPECT_EQ(r.status, 200) << query << " " << r.body;
        return e2e::bodyOf(r);
    }
};

// The expected numbers all follow from TOPOLOGY. Virtual drives 0 and 1 both start at array 0 and
// form group 0; virtual drive 2 starts at array 2 and forms group 1. A group's number is thus its
// place in the list and not the reference of its array.
TEST_F(Gen8DriveGroups, ScanGroupsLogicalDrivesByTheirFirstArray)
{
    const json::Object body = scan();
    std::vector<std::string> keys;
    for (const json::Object::Member& m : body) keys.push_back(m.name);
    // Comparing vectors checks the order of the members as well as their names. ImportablePDIDs
    // and nonImportable are expected here too, although no foreign configuration was asked for.
    EXPECT_EQ(keys, (std::vector<std::string>{"status", "spares", "ImportablePDIDs", "nonImportable", "driveGroup",
                                              "uri"}));
    // The lists and objects below are references into body, which therefore has to stay alive
    // until the end of the test. The size is asserted before groups[0] and groups[1] are read.
    const json::Array& groups = body["driveGroup"];
    ASSERT_EQ(groups.Size(), 2u) << toText(body);

    const json::Object& mirror = groups[0];
    EXPECT_EQ(numberOf(mirror, "name"), 0);
    EXPECT_EQ(textOf(mirror, "displayValue"), "0");
    EXPECT_EQ(textOf(mirror, "raidLevel"), "10");
    EXPECT_EQ(textOf(mirror, "locality"), "NATIVE");
    // Two arrays of two drives make four. The global spare, drive 8, is no member of an array and
    // does not count.
    EXPECT_EQ(numberOf(mirror, "physicalDriveCount"), 4);
    const json::Array& logicalDrives = mirror["logicalDriveInfo"];
    EXPECT_EQ(column(logicalDrives, "targetId"), "0,1");
    const json::Object& first = logicalDrives[0];
    EXPECT_EQ(numbers(first["arrayRef"]), "0,1");
    EXPECT_EQ(textOf(first, "uri"), rig->uriPrefix() + CONTROLLER + "/virtualDrives/0");
    // Two mirrors of 2000000 blocks; the virtual drives take 1000000 and 2000000.
    const json::Object& storage = mirror["storage"];
    EXPECT_EQ(numberOf(storage["storage"], "512blocks"), 4000000);
    // Virtual drive 0 takes 500000 blocks of each drive and spans two mirrors, so it holds
    // 1000000; virtual drive 1 takes 1000000 and holds 2000000. Together they use 3000000 of the
    // 4000000 blocks and leave 1000000.
    EXPECT_EQ(numberOf(storage["configured"], "512blocks"), 3000000);
    EXPECT_EQ(numberOf(storage["free"], "512blocks"), 1000000);
    // This controller counts in units of 1024.
    EXPECT_EQ(textOf(storage["free"], "unit"), "MiB") << toText(storage);
    // 1000000 blocks of 512 bytes are 512000000 bytes, and divided by 1048576 that is 488.28125.
    // The value is exact in binary, so it can be compared for equality.
    EXPECT_EQ(numberOf(first, "size"), 488.28125) << toText(first);
    EXPECT_EQ(textOf(first, "unit"), "MiB");
    const json::Array& spans = mirror["span"];
    ASSERT_EQ(spans.Size(), 2u);
    EXPECT_EQ(column(spans, "arrayRef"), "0,1");
    // The drives come in the order the topology gives the array, [1, 0], not sorted by device id.
    // The same holds for the second span with 3 before 2.
    EXPECT_EQ(column(static_cast<const json::Object&>(spans[0])["participatingDrives"], "deviceId"), "1,0");
    EXPECT_EQ(column(static_cast<const json::Object&>(spans[1])["participatingDrives"], "deviceId"), "3,2");
    const json::Object& member = static_cast<const json::Array&>(static_cast<const json::Object&>(spans[0])["participatingDrives"])[0];
    EXPECT_EQ(textOf(member, "uri"), rig->uriPrefix() + CONTROLLER + "/physicalDevices/1");

    const json::Object& parity = groups[1];
    EXPECT_EQ(textOf(parity, "displayValue"), "1");
    EXPECT_EQ(textOf(parity, "raidLevel"), "5");
    // The virtual drive keeps its own target id, 2, inside the group numbered 1.
    EXPECT_EQ(column(parity["logicalDriveInfo"], "targetId"), "2");
    const json::Object& paritySpan = static_cast<const json::Array&>(parity["span"])[0];
    EXPECT_EQ(column(paritySpan["participatingDrives"], "deviceId"), "4,5,6");
    // Drive 7 is dedicated to array 2, the one span of this group, so it appears under it. The
    // first span of group 0 must list no spare: the global drive 8 shows in the controller's list
    // alone.
    EXPECT_EQ(column(paritySpan["spares"], "deviceId"), "7");
    EXPECT_EQ(column(static_cast<const json::Object&>(spans[0])["spares"], "deviceId"), "");

    // The controller's list holds both kinds of spare, and isDedicated tells them apart: true for
    // drive 7, false for drive 8.
    const json::Array& spares = body["spares"];
    EXPECT_EQ(column(spares, "deviceId"), "7,8");
    EXPECT_TRUE(static_cast<const json::Boolean&>(static_cast<const json::Object&>(spares[0])["isDedicated"]).Value());
    EXPECT_FALSE(static_cast<const json::Boolean&>(static_cast<const json::Object&>(spares[1])["isDedicated"]).Value());
    EXPECT_EQ(textOf(spares[1], "uri"), rig->uriPrefix() + CONTROLLER + "/spares/8");

    const json::Object& uri = body["uri"];
    EXPECT_EQ(textOf(uri, "self"), rig->uriPrefix() + CONTROLLER + "/arrayhelper");
    EXPECT_EQ(textOf(uri, "root"), rig->uriPrefix() + "/1.0/summary");

    // A read-only user reads the same scan.
    EXPECT_EQ(get(CONTROLLER + "/arrayhelper", viewer).status, 200);
}

TEST_F(Gen8DriveGroups, ForeignConfigurationOnlyWhenAskedFor)
{
    // Values that are no request for it, or cut to zero in 8 bits, scan the own configuration.
    for (const char* query : {"", "?foreign=0", "?foreign=abc", "?foreign=256"}) {
        const json::Object own = scan(query);
        EXPECT_EQ(static_cast<const json::Array&>(own["driveGroup"]).Size(), 2u) << query;
    }
    // The foreign scan replaces the own groups instead of adding to them: one group is expected,
    // where the same scan without the query gives two. Its one member is drive 9, which the own
    // arrays do not use.
    const json::Object foreign = scan("?foreign=1");
    const json::Array& groups = foreign["driveGroup"];
    ASSERT_EQ(groups.Size(), 1u) << toText(foreign);
    const json::Object& group = groups[0];
    EXPECT_EQ(textOf(group, "locality"), "FOREIGN");
    EXPECT_EQ(textOf(group, "raidLevel"), "0");
    const json::Object& span = static_cast<const json::Array&>(group["span"])[0];
    EXPECT_EQ(column(span["participatingDrives"], "deviceId"), "9");
    EXPECT_TRUE(static_cast<const json::Boolean&>(span["foreign"]).Value());
    // The list holds device ids: 9 is the drive of the foreign array, whose reference is 5.
    EXPECT_EQ(numbers(foreign["ImportablePDIDs"]), "9");

    // The drive-group member list reads its groups from the same scan.
    const std::string members = CONTROLLER + "/drivegroups/0/physicaldevices";
    // The same group number names different groups depending on the query. Group 0 is the RAID 10
    // group with four drives, and with foreign=1 it is the foreign RAID 0 with one.
    const e2e::Response own = get(members);
    ASSERT_EQ(own.status, 200) << own.body;
    EXPECT_EQ(numberOf(e2e::bodyOf(own), "count"), 4);
    const e2e::Response asked = get(members + "?foreign=1");
    ASSERT_EQ(asked.status, 200) << asked.body;
    EXPECT_EQ(numberOf(e2e::bodyOf(asked), "count"), 1) << asked.body;
}

TEST_F(Gen8DriveGroups, GroupAnswersItsLinksCountsAndDrives)
{
    // Requests spell the path drivegroups. The self link is expected with driveGroups and the
    // links under "uris" with drivegroups, so the two spellings cannot be swapped in the
    // expectations of this test.
    const std::string groups = CONTROLLER + "/drivegroups";
    const json::Object mirror = value(groups + "/0");
    const json::Object& self = mirror["self"];
    EXPECT_EQ(textOf(self, "uri"), rig->uriPrefix() + CONTROLLER + "/driveGroups/0");
    EXPECT_EQ(textOf(self, "type"), "DRIVE-GROUP");
    const json::Object& p = mirror["properties"];
    std::vector<std::string> keys;
    for (const json::Object::Member& m : p) keys.push_back(m.name);
    EXPECT_EQ(keys, (std::vector<std::string>{"displayId", "raidLevel", "displayRaidLevel", "locality", "size",
                                              "health", "virtualDriveCount", "physicalDeviceCount",
                                              "dedicatedHotSpareCount", "physicalDeviceCountInSpan", "freeSpaceCount",
                                              "encryption", "type", "powerSavingOptions", "setting", "current",
                                              "powerSavingPolicyMismatchReason", "isTransportReady",
                                              "physicalDevices"}));
    EXPECT_EQ(textOf(p, "raidLevel"), "10");
    EXPECT_EQ(numberOf(p, "virtualDriveCount"), 2);
    EXPECT_EQ(numberOf(p, "physicalDeviceCount"), 4);
    // One number for each span: arrays 0 and 1 bring two drives each, which add up to the four
    // counted above.
    EXPECT_EQ(numbers(p["physicalDeviceCountInSpan"]), "2,2");
    // Drive 7 serves array 2 and so counts for group 1, as the check of that group further down
    // shows.
    EXPECT_EQ(numberOf(p, "dedicatedHotSpareCount"), 0);
    EXPECT_EQ(textOf(p["health"], "state"), "OPTIMAL");
    EXPECT_EQ(textOf(p, "encryption"), "NONE");
    const json::Array& drives = p["physicalDevices"];
    ASSERT_EQ(drives.Size(), 4u);
    // Member order again: array 0 is declared as [1, 0], so the first link leads to drive 1.
    EXPECT_EQ(static_cast<const json::String&>(drives[0]).Value(), rig->uriPrefix() + CONTROLLER + "/physicalDevices/1");
    const json::Object& uris = mirror["uris"];
    EXPECT_EQ(textOf(uris, "physicalDevices"), rig->uriPrefix() + groups + "/0/physicalDevices");
    EXPECT_EQ(numberOf(value(groups + "/1")["properties"], "dedicatedHotSpareCount"), 1);

    // The list holds each group's own answer.
    const e2e::Response list = get(groups);
    ASSERT_EQ(list.status, 200) << list.body;
    const json::Object listed = e2e::bodyOf(list);
    EXPECT_EQ(numberOf(listed, "count"), 2);
    const json::Array& values = listed["values"];
    const json::Object& first = values[0];
    EXPECT_EQ(toText(first["properties"]), toText(p));

    // A foreign group is listed, and linked, as foreign.
    const json::Object foreignList = e2e::bodyOf(get(groups + "?foreign=1"));
    // The first element is read next, so an empty list has to end the test here.
    ASSERT_EQ(numberOf(foreignList, "count"), 1) << toText(foreignList);
    const json::Object& foreign = static_cast<const json::Array&>(foreignList["values"])[0];
    // The link keeps the query. Without it, following the link would lead to the own group 0,
    // which is another group of the same number.
    EXPECT_EQ(textOf(foreign["self"], "uri"), rig->uriPrefix() + CONTROLLER + "/driveGroups/0?foreign=1");
    EXPECT_EQ(textOf(foreign["properties"], "locality"), "FOREIGN");
    const json::Object foreignGroup = value(groups + "/0?foreign=1");
    EXPECT_EQ(textOf(foreignGroup["uris"], "spares"), rig->uriPrefix() + groups + "/0/spares?foreign=1");
    EXPECT_EQ(textOf(foreignGroup["uris"], "operations"), rig->uriPrefix() + groups + "/0/operations?foreign=1");
    // It is worked on through its import alone: no free space or configuration service of its own.
    const json::Object& foreignLinks = foreignGroup["uris"];
    EXPECT_EQ(foreignLinks.Find("freeSpaces"), foreignLinks.End());
    EXPECT_EQ(foreignLinks.Find("configurationService"), foreignLinks.End());

    // Groups 0 and 1 exist, so 2 is a well-formed id without a group and gets 400; "1?foreign=1"
    // gets the same, as the foreign configuration has group 0 alone. Text that is no number gets
    // 404, and so does 256, one more than eight bits can hold.
    const struct {
        std::string id;
        int status;
        long long code;
    } cases[] = {
        {"2", 400, 5060},
        {"01", 400, 5060},  // the exact text names a group
        {"1?foreign=1", 400, 5060},
        {"x", 404, 69633},
        {"256", 404, 69633},
    };
    for (const auto& c : cases) {
        // The id is pasted into the path unchanged, which is what lets one of the cases carry a
        // query.
        const e2e::Response r = get(groups + "/" + c.id);
        EXPECT_EQ(r.status, c.status) << c.id << " " << r.body;
        const json::Object body = e2e::bodyOf(r);
        EXPECT_EQ(numberOf(static_cast<const json::Array&>(body["status"])[0], "code"), c.code) << c.id << " " << r.body;
    }
}

TEST_F(Gen8DriveGroups, FreeSpacesAreNumberedByGroupAndPlace)
{
    // Group 0's virtual drives lie one after the other and leave the last
    // 500000 blocks of each drive: 1000000 blocks of the two mirrors.
    const json::Object scanned = scan();
    const json::Object& mirror = static_cast<const json::Array&>(scanned["driveGroup"])[0];
    EXPECT_EQ(numberOf(mirror, "freeSpaceCount"), 1);
    const json::Object& hole = static_cast<const json::Array&>(mirror["freeSpaces"])[0];
    // The start is counted on each drive, not across the group: 500000 and 1000000 blocks lie
    // before the hole, so it starts at 1500000 of 2000000. The size in the next check is that of
    // the group, 500000 blocks on each of two mirrors.
    EXPECT_EQ(numberOf(hole, "startBlock"), 1500000) << toText(hole);
    EXPECT_EQ(numberOf(static_cast<const json::Object&>(hole["size"])["free"], "512blocks"), 1000000);

    const std::string groups = CONTROLLER + "/drivegroups";
    const e2e::Response list = get(groups + "/0/freespaces");
    ASSERT_EQ(list.status, 200) << list.body;
    const json::Object listed = e2e::bodyOf(list);
    EXPECT_EQ(numberOf(listed, "count"), 1);
    const json::Object& space = static_cast<const json::Array&>(listed["values"])[0];
    EXPECT_EQ(textOf(space["self"], "uri"), rig->uriPrefix() + CONTROLLER + "/driveGroups/0/freespaces/0");
    EXPECT_EQ(textOf(space["self"], "type"), "FREE-SPACE");
    const json::Object& p = space["properties"];
    EXPECT_EQ(textOf(p, "displayId"), "0");
    EXPECT_EQ(textOf(p, "raidLevel"), "10");
    // The member is present but null, which is not the same as being left out.
    EXPECT_EQ(p["displayRaidLevel"].type(), json::Type::Null);
    // The free space has the same size object here as in the scan, compared as text with its units
    // and block counts.
    EXPECT_EQ(toText(p["size"]), toText(hole["size"]));
    EXPECT_EQ(textOf(space["uris"], "driveGroup"), rig->uriPrefix() + CONTROLLER + "/driveGroups/0");
    EXPECT_EQ(toText(value(groups + "/0/freespaces/0")), toText(space));

    // The RAID 5 group shares its drives out whole.
    const e2e::Response none = get(groups + "/1/freespaces");
    // A group without free space is no error: it answers 200 with a count of 0, while naming a
    // place in it is refused in the cases below.
    ASSERT_EQ(none.status, 200) << none.body;
    EXPECT_EQ(numberOf(e2e::bodyOf(none), "count"), 0);

    // The group is judged before the place: "/x/freespaces/0" gets the group's 404 and not the
    // free space's 400. Within a good group the place must match its exact text, so "00" is
    // refused although place 0 exists.
    const struct {
        std::string path;
        int status;
        long long code;
    } cases[] = {
        {"/0/freespaces/abc", 400, 69634},  // no number names no free space
        {"/0/freespaces/00", 400, 69634},
        {"/0/freespaces/1", 400, 69634},
        {"/1/freespaces/0", 400, 69634},     // another group's number
        {"/1/freespaces/1024", 400, 69634},  // group 1 has none
        // No such group: as the group's GET answers it.
        {"/7/freespaces", 400, 5060},
        {"/00/freespaces", 400, 5060},
        {"/x/freespaces", 404, 69633},
        {"/x/freespaces/0", 404, 69633},
    };
    for (const auto& c : cases) {
        const e2e::Response r = get(groups + c.path);
        EXPECT_EQ(r.status, c.status) << c.path << " " << r.body;
        const json::Object body = e2e::bodyOf(r);
        EXPECT_EQ(numberOf(static_cast<const json::Array&>(body["status"])[0], "code"), c.code) << c.path << " " << r.body;
    }
}

TEST_F(Gen8DriveGroups, ConfigurationServiceOffersTheGroupsLevelFreeSpacesAndTargetIds)
{
    const std::string service = CONTROLLER + "/driveGroups/0/configurationService";
    const e2e::Response r = get(service);
    ASSERT_EQ(r.status, 200) << r.body;
    const json::Object body = e2e::bodyOf(r);
    const json::Object& v = body["value"];
    // The service's self link is compared with the path without uriPrefix(), unlike the self links
    // of groups and free spaces in the tests above.
    EXPECT_EQ(textOf(v["self"], "uri"), service);
    EXPECT_EQ(textOf(v["self"], "type"), "CONFIGURATION-SERVICE");
    const json::Object& p = v["properties"];
    std::vector<std::string> keys;
    for (const json::Object::Member& m : p) keys.push_back(m.name);
    EXPECT_EQ(keys, (std::vector<std::string>{"maxLimit", "configured", "isConfigurationAllowed", "raidLevels",
                                              "availableTargetIds", "freeSpaces", "ignoreAutoAssignPolicy",
                                              "configurable", "settings", "allowedConfiguration"}));
    // The limit of 8 is the topology's gen8MaxLds. The two counts after it are the group's: two of
    // the controller's three virtual drives, and the four drives of the two mirrors.
    EXPECT_EQ(numberOf(p["maxLimit"], "virtualDrive"), 8);
    EXPECT_EQ(numberOf(p["configured"], "virtualDrive"), 2);
    EXPECT_EQ(numberOf(p["configured"], "physicalDevices"), 4);
    // One is expected although the group's own properties count no dedicated spare: the topology's
    // single dedicated spare is drive 7, which serves group 1.
    EXPECT_EQ(numberOf(p["configured"], "dedicatedHotSpare"), 1);
    EXPECT_TRUE(static_cast<const json::Boolean&>(p["isConfigurationAllowed"]).Value());
    // Targets 0 to 2 are in use.
    EXPECT_EQ(numbers(p["availableTargetIds"]), "3,4,5,6,7");
    EXPECT_EQ(textOf(static_cast<const json::Array&>(p["raidLevels"])[0], "raidLevel"), "10");
    const json::Array& spaces = p["freeSpaces"];
    ASSERT_EQ(spaces.Size(), 1u);
    EXPECT_EQ(toText(spaces[0]), toText(value(CONTROLLER + "/drivegroups/0/freespaces/0")));
    const json::Object& allowed = static_cast<const json::Array&>(p["allowedConfiguration"])[0];
    EXPECT_EQ(textOf(allowed, "freeSpaceDisplayId"), "0");
    const json::Object& setting = static_cast<const json::Array&>(p["settings"])[0];
    const json::Object& stripe = static_cast<const json::Object&>(setting["stripeSize"])["default"];
    EXPECT_EQ(numberOf(stripe, "value"), 64);
    EXPECT_EQ(textOf(stripe, "unit"), "KiB");
    // Rotating drives: the disk cache may be set either way, disabled unless asked.
    const json::Object& diskCache = setting["diskCachePolicy"];
    EXPECT_EQ(textOf(diskCache, "default"), "DISABLED");
    EXPECT_EQ(static_cast<const json::Array&>(diskCache["allowed"]).Size(), 3u);

    // Group 1 of solid-state drives offers no free space to configure.
    const json::Object other = value(CONTROLLER + "/driveGroups/1/configurationService");
    const json::Object& otherProperties = other["properties"];
    // Without free space the allowedConfiguration member is left out altogether, while freeSpaces
    // stays as an empty list.
    EXPECT_EQ(otherProperties.Find("allowedConfiguration"), otherProperties.End());
    EXPECT_EQ(static_cast<const json::Array&>(otherProperties["freeSpaces"]).Size(), 0u);

    // The elements of the braced list must have one common type for the loop to deduce it, hence
    // the spelled-out std::string. The code is derived from the status: 400 goes with 5060 and 404
    // with 69633.
    for (const auto& c : {std::make_pair(std::string("7"), 400), std::make_pair(std::string("00"), 400),
                          std::make_pair(std::string("x"), 404)}) {
        const e2e::Response refused = get(CONTROLLER + "/driveGroups/" + c.first + "/configurationService");
        EXPECT_EQ(refused.status, c.second) << c.first << " " << refused.body;
        const json::Object b = e2e::bodyOf(refused);
        // As the group's GET answers it.
        EXPECT_EQ(numberOf(static_cast<const json::Array&>(b["status"])[0], "code"), c.second == 400 ? 5060 : 69633)
            << refused.body;
    }
}

TEST_F(Gen8DriveGroups, SizesFollowTheControllersUnitBase)
{
    // The patch changes what the controller reports about its unit base, and the event after it
    // has the new value read. Without the event the server could go on answering from what it read
    // before.
    ASSERT_EQ(sim("patch 0 ctrl QX8_CTRL_STATIC_INFO pdSizeBase10=1"), "ok");
    const std::string refreshed = sim("event 0 14");
    EXPECT_EQ(refreshed.rfind("ok", 0), 0u) << refreshed;
    std::string unit;
    json::Object group;
    // The event takes effect at some later moment, so the scan is repeated for up to 100 rounds of
    // 200 ms, about 20 seconds of waiting. The check after the loop fails if the unit never
    // changed.
    for (int i = 0; i < 100; ++i) {
        // The group is copied. A reference would point into the temporary answer of scan(), which
        // is gone at the end of this statement.
        group = static_cast<const json::Array&>(scan()["driveGroup"])[0];
        unit = textOf(static_cast<const json::Object&>(group["storage"])["free"], "unit");
        if (unit == "MB") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_EQ(unit, "MB");
    const json::Object& first = static_cast<const json::Array&>(group["logicalDriveInfo"])[0];
    // The same 512000000 bytes that read 488.28125 MiB with base 1024 are 512 MB when divided by
    // 1000000.
    EXPECT_EQ(numberOf(first, "size"), 512) << toText(first);
    // Clearing the patch is not enough by itself: the event after it has the original unit base
    // read again for the tests that follow.
    EXPECT_EQ(sim("patch 0 ctrl clear"), "ok");
    sim("event 0 14");
}

TEST_F(Gen8DriveGroups, HealthIsAskedForAGroupWithADriveNotOptimal)
{
    const std::string group = CONTROLLER + "/drivegroups/0";
    // State 2 is what takes virtual drive 0 out of its optimal state here; the last line of the
    // test sets 3 to put it back.
    setState(0, 2);
    std::string state;
    for (int i = 0; i < 100 && (state = textOf(value(group)["properties"]["health"], "state")) == "OPTIMAL"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_NE(state, "OPTIMAL");
    EXPECT_NE(state, "<none>");
    // The other group's virtual drive is optimal: no health is asked for it.
    EXPECT_EQ(textOf(value(CONTROLLER + "/drivegroups/1")["properties"]["health"], "state"), "OPTIMAL");
    setState(0, 3);
}

TEST_F(Gen8DriveGroups, AFailedConfigurationReadIsReportedNotScannedAsEmpty)
{
    // With count=1 the rule is used up by a single command, so nothing has to be cleared before
    // the group is read at the end.
    ASSERT_EQ(sim("fail vorlex8 0 0x04010000 status=12 count=1"), "ok");
    const e2e::Response failed = get(CONTROLLER + "/arrayhelper");
    EXPECT_EQ(failed.status, 500) << failed.body;
    const json::Object body = e2e::bodyOf(failed);
    EXPECT_NE(numberOf(static_cast<const json::Array&>(body["status"])[0], "code"), 0) << failed.body;
    // The missing member lets a client tell a failed read from a controller that has no groups.
    EXPECT_EQ(body.Find("driveGroup"), body.End()) << failed.body;
    // The failure was that one read's: the next request reads afresh.
    const e2e::Response group = get(CONTROLLER + "/drivegroups/0");
    EXPECT_EQ(group.status, 200) << group.body;
}

TEST_F(Gen8DriveGroups, AConfigurationServiceWhoseGroupReadFailsAnswersThatFailureOnly)
{
    // The group's own route reads its first virtual drive's progress; the
    // service does not, and answers what that read answered.
    ASSERT_EQ(sim("fail vorlex8 0 0x03080100 status=12 count=1"), "ok");
    const e2e::Response failed = get(CONTROLLER + "/driveGroups/0/configurationService");
    // Clears the rule before the checks, so that it cannot reach a later test in case the request
    // never sent that command.
    sim("clear");
    EXPECT_EQ(failed.status, 500) << failed.body;
    const json::Object body = e2e::bodyOf(failed);
    std::vector<std::string> members;
    for (const json::Object::Member& m : body) members.push_back(m.name);
    // The exact list shows that the answer holds the failure and no half-filled "value" beside it.
    EXPECT_EQ(members, (std::vector<std::string>{"status"})) << failed.body;
    EXPECT_NE(numberOf(static_cast<const json::Array&>(body["status"])[0], "code"), 0) << failed.body;
}

TEST_F(Gen8DriveGroups, BadControllerIdsAreRefused)
{
    // All three ids answer 404 and differ in the code. "1" is a proper number, but the topology
    // has controller 0 alone; the long number does not fit in 32 bits.
    const struct {
        std::string controller;
        int status;
        long long code;
    } cases[] = {
        // Not a number: the scan's own answer.
        {"x", 404, 12},
        {"1", 404, 69634},
        {"99999999999", 404, 69633},
    };
    for (const auto& c : cases) {
        const e2e::Response r = get("/1.0/servers/0/controllers/gen8/" + c.controller + "/arrayhelper");
        EXPECT_EQ(r.status, c.status) << c.controller << " " << r.body;
        const json::Object body = e2e::bodyOf(r);
        const json::Object& status = static_cast<const json::Array&>(body["status"])[0];
        EXPECT_EQ(numberOf(status, "code"), c.code) << c.controller << " " << r.body;
    }
}

}  // namespace

namespace {

// Two spans of 4K drives, 250000 blocks each, whose two mirrors use the
// first 187500 blocks of every drive.
const char* const FOUR_K_TOPOLOGY = R"({"clock": "manual", "controllers": [
  {"kind": "GEN8", "product": "SIM-GEN8 4K", "serial": "SIMDG4K1", "sasAddress": "0x5000000000000d41",
   "pci": {"bus": 11, "device": 0, "function": 0},
   "drives": [
     {"deviceId": 0, "blocks": 250000, "blockSize": 4096, "serial": "SIM4K00", "state": "online"},
     {"deviceId": 1, "blocks": 250000, "blockSize": 4096, "serial": "SIM4K01", "state": "online"},
     {"deviceId": 2, "blocks": 250000, "blockSize": 4096, "serial": "SIM4K02", "state": "online"},
     {"deviceId": 3, "blocks": 250000, "blockSize": 4096, "serial": "SIM4K03", "state": "online"}
   ],
   "arrays": [{"ref": 0, "drives": [0, 1]}, {"ref": 1, "drives": [2, 3]}],
   "virtualDrives": [
     {"targetId": 0, "raid": 10, "arrays": [0, 1], "blocksPerDrive": 62500, "name": "first"},
     {"targetId": 1, "raid": 10, "arrays": [0, 1], "blocksPerDrive": 125000, "name": "second"}
   ]}
]})";

// The topology is chosen once in prepare(), so a second topology needs a fixture of its own, with
// its own NAME.
class Gen8FourKGroups : public e2e::LoggedInTest<Gen8FourKGroups> {
public:
    static constexpr const char* NAME = "gen8fourkgroups";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        e2e::writeFile(folder + "/topology.json", FOUR_K_TOPOLOGY);
        options.env["ZALTRA_SIM_TOPOLOGY"] = folder + "/topology.json";
    }
};

TEST_F(Gen8FourKGroups, AFreeSpaceOfASpannedGroupStartsOnEachDriveAfterItsMirrors)
{
    // Written out in full because the get() helper belongs to the other fixture.
    const e2e::Response r = rig->request("GET", rig->uriPrefix() + CONTROLLER + "/arrayhelper", "", {*admin});
    ASSERT_EQ(r.status, 200) << r.body;
    const json::Object body = e2e::bodyOf(r);
    const json::Object& group = static_cast<const json::Array&>(body["driveGroup"])[0];
    ASSERT_EQ(numberOf(group, "freeSpaceCount"), 1) << toText(group);
    const json::Object& hole = static_cast<const json::Array&>(group["freeSpaces"])[0];
    // 62500 and 125000 blocks lie before the hole on each drive, so it starts at 187500. That
    // counts the drive's own 4096-byte blocks; in blocks of 512 bytes the same place would be
    // 1500000.
    EXPECT_EQ(numberOf(hole, "startBlock"), 187500) << toText(hole);
}

}  // namespace
