// The virtual drives of a Gen8 controller through lighttpd, on a topology
// of mirrors, parity drives sharing a drive group, a spanned drive, a
// stripe and a foreign configuration: the list in ascending target id with
// each entry equal to the single-drive answer, the RAID texts and member
// counts of each kind, the health asked only for drives that are not
// optimal, member drives as the drive route answers them, the drives of a
// drive group, property changes that persist, and the answers to bad ids,
// bodies and failed reads. Then the drives' operations: the operation list
// and its descriptors, which follow the simulated drive and the caller's
// access, and the actions that reach the drive (locate, consistency check,
// initialisation, background initialisation, delete).

#include "Accounts.h"
#include "Answers.h"
#include "Operations.h"
#include "ReportFolder.h"
#include "Rig.h"

#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "libsysbase/Json.h"

namespace {

using e2e::memberNames;

// Target ids and array refs are separate numbers: target 2 lies on array 1, target 3 on arrays 2
// and 3. The tests rely on exact values here: native targets 0 to 4 without a gap, drive 12 as the
// one unconfigured drive, drives 5 to 8 behind target 3, and the label on target 4 that makes it
// the system drive. With the clock on manual, the tests move running operations forward with the
// simulator command "tick". The blocksPerDrive of parity-a leaves the rest of array 1 for
// parity-b.
const char* const TOPOLOGY = R"({"clock": "manual", "controllers": [
  {"kind": "GEN8", "product": "SIM-GEN8 VD", "serial": "SIMG8VD1", "sasAddress": "0x5000000000000e71",
   "pci": {"bus": 7, "device": 0, "function": 0}, "package": "8.4.0.0-0001",
   "enclosures": [{"id": 2, "slots": 16, "position": 1}],
   "drives": [
     {"deviceId": 0, "enclosure": 2, "slot": 0, "blocks": 3907029168, "state": "online"},
     {"deviceId": 1, "enclosure": 2, "slot": 1, "blocks": 3907029168, "state": "online"},
     {"deviceId": 2, "enclosure": 2, "slot": 2, "blocks": 3907029168, "state": "online"},
     {"deviceId": 3, "enclosure": 2, "slot": 3, "blocks": 3907029168, "state": "online"},
     {"deviceId": 4, "enclosure": 2, "slot": 4, "blocks": 3907029168, "state": "online"},
     {"deviceId": 5, "enclosure": 2, "slot": 5, "blocks": 3907029168, "state": "online"},
     {"deviceId": 6, "enclosure": 2, "slot": 6, "blocks": 3907029168, "state": "online"},
     {"deviceId": 7, "enclosure": 2, "slot": 7, "blocks": 3907029168, "state": "online"},
     {"deviceId": 8, "enclosure": 2, "slot": 8, "blocks": 3907029168, "state": "online"},
     {"deviceId": 9, "enclosure": 2, "slot": 9, "blocks": 3907029168, "state": "online"},
     {"deviceId": 10, "enclosure": 2, "slot": 10, "blocks": 3907029168, "state": "online"},
     {"deviceId": 11, "enclosure": 2, "slot": 11, "blocks": 3907029168, "state": "online"},
     {"deviceId": 12, "enclosure": 2, "slot": 12, "blocks": 3907029168, "state": "unconfigured"}],
   "arrays": [{"ref": 0, "drives": [0, 1]}, {"ref": 1, "drives": [2, 3, 4]},
              {"ref": 2, "drives": [5, 6]}, {"ref": 3, "drives": [7, 8]}, {"ref": 4, "drives": [9]}],
   "virtualDrives": [
     {"targetId": 0, "raid": 1, "arrays": [0], "name": "mirror"},
     {"targetId": 1, "raid": 5, "arrays": [1], "blocksPerDrive": 1000000000, "name": "parity-a"},
     {"targetId": 2, "raid": 5, "arrays": [1], "name": "parity-b"},
     {"targetId": 3, "raid": 10, "arrays": [2, 3], "name": "spanned"},
     {"targetId": 4, "raid": 0, "arrays": [4], "name": "stripe", "label": "gpt-efi"}],
   "foreign": [{"arrays": [{"ref": 10, "drives": [10, 11]}],
                "virtualDrives": [{"targetId": 7, "raid": 1, "arrays": [10], "name": "visitor"}]}]}
]})";

// A path without the server's prefix: the request helpers put rig->uriPrefix() in front, while an
// expected link in an answer has to be built with the prefix by the test itself.
const char* const BASE = "/1.0/servers/0/controllers/gen8/0";
const std::string LIST = std::string(BASE) + "/virtualdrives";

// Any element as compact JSON text: written inside an object, then cut out.
std::string toText(const json::UnknownElement& e)
{
    // The wrapping object has one member with a name of one letter, so the text around the element
    // has a fixed length that the last step can cut away.
    json::Object holder;
    holder["e"] = e;
    std::string text;
    json::Writer::Append(holder, text);
    std::string compact;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        // A quote turns the string state on or off unless a backslash stands before it: an escaped
        // quote belongs to the string's text.
        if (ch == '"' && (i == 0 || text[i - 1] != '\\')) quoted = !quoted;
        // White space is dropped only outside strings. {"a": [2, 2]} becomes {"a":[2,2]}, while
        // the spaces in "A reboot of the host is required" stay, so expected texts can be written
        // without knowing the writer's layout.
        if (!quoted && (ch == ' ' || ch == '\n' || ch == '\t')) continue;
        compact += ch;
    }
    // The text is now {"e":X}. The five characters {"e": go at the front and the brace at the end,
    // six in all: {"e":[2]} has 9 characters, and substr(5, 3) leaves [2].
    return compact.substr(5, compact.size() - 6);
}
std::string textOf(const json::Object& o, const char* name)
{
    auto found = o.Find(name);
    return found != o.End() && found->element.type() == json::Type::String
               ? static_cast<const json::String&>(found->element).Value()
               : "<" + (found == o.End() ? std::string("none") : toText(found->element)) + ">";
}
bool has(const json::Object& o, const char* name) { return o.Find(name) != o.End(); }
const json::Object& object(const json::Object& o, const char* name)
{
    // Static, because the reference handed out has to outlive the call.
    static const json::Object none;
    auto found = o.Find(name);
    return found != o.End() && found->element.type() == json::Type::Object
               ? static_cast<const json::Object&>(found->element)
               : none;
}
// The first entry of an answer's "status" list. The defaults cannot be mistaken for success: -1
// stays when there is no such entry, where success is code 0.
struct Status {
    long long code = -1;
    std::string description = "<none>";
};
// Reads entry 0 alone. An answer that reports success and then adds a second entry looks like
// plain success here, so a test that cares about the second one compares the whole list as text.
Status firstStatus(const json::Object& o)
{
    Status s;
    auto status = o.Find("status");
    if (status == o.End() || status->element.type() != json::Type::Array) return s;
    const json::Array& entries = status->element;
    if (entries.Size() == 0 || entries[0].type() != json::Type::Object) return s;
    const json::Object& first = entries[0];
    s.code = (long long)static_cast<const json::Number&>(first["code"]).Value();
    if (has(first, "description")) s.description = static_cast<const json::String&>(first["description"]).Value();
    return s;
}

// Fixture for reading the drives and changing their properties. Its helpers are static and work on
// one rig, so what a test changes in the simulated controller can still be there for the next one;
// TearDown takes back injected failures and drive patches, not property changes sent through the
// server.
class Gen8VirtualDrives : public e2e::LoggedInTest<Gen8VirtualDrives> {
public:
    static constexpr const char* NAME = "gen8virtualdrives";
    // The topology is written to disk before its path goes into the environment, so that whatever
    // is started with these options finds the file.
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        e2e::writeFile(folder + "/topology.json", TOPOLOGY);
        options.env["ZALTRA_SIM_TOPOLOGY"] = folder + "/topology.json";
        // The array scan the drive-group list reads.
        options.extraPlugins.push_back(ZALTRA_E2E_STAND_INS);
    }

protected:
    void TearDown() override
    {
        // Without a rig there is no simulator to put back.
        if (rig == nullptr) return;
        // Takes back injected failures. Some tests ask for 100000 failing reads, far more than
        // they use up, and leave it to this call to end them.
        sim("clear");
        // Drive patches are taken back drive by drive with a command of their own; the loop covers
        // the five native targets, 0 to 4, whether or not the test patched them.
        for (int id = 0; id < 5; ++id) sim("patch 0 ld " + std::to_string(id) + " clear");
        // Comes last: a refresh before the patches are gone could have the patched records read
        // again and kept for the next test.
        refresh();
    }

    // An empty cookie stands for the administrator's session, so a test names a cookie only when
    // it wants another caller.
    static e2e::Response get(const std::string& path, const std::string& cookie = std::string())
    {
        return rig->request("GET", rig->uriPrefix() + path, "", {cookie.empty() ? *admin : cookie});
    }
    static e2e::Response put(const std::string& path, const std::string& body,
                             const std::string& cookie = std::string())
    {
        return rig->request("PUT", rig->uriPrefix() + path, body, {cookie.empty() ? *admin : cookie});
    }
    // The "value" of an answer that should succeed. The check is an EXPECT because GoogleTest's
    // ASSERT macros need a function that returns void. After a failure the test goes on with an
    // empty object or with whatever "value" the answer holds.
    static json::Object value(const std::string& path)
    {
        const e2e::Response r = get(path);
        EXPECT_EQ(r.status, 200) << path << " " << r.body;
        // The object lives in the temporary that bodyOf returns; returning by value copies it
        // before that temporary ends.
        return object(e2e::bodyOf(r), "value");
    }
    static json::Object properties(unsigned target)
    {
        return object(value(LIST + "/" + std::to_string(target)), "properties");
    }
    // The command layer keeps the records it read: the controller's
    // re-initialisation has it read them again.
    static void refresh() { sim("event 0 14"); }
    // The answer once it has the status, or the last one.
    static e2e::Response awaitStatus(const std::string& path, long status)
    {
        e2e::Response r;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        do {
            r = get(path);
            if (r.status == status) break;
            refresh();
            usleep(50 * 1000);
        } while (std::chrono::steady_clock::now() < until);
        return r;
    }
    // Polls until check holds, for at most 20 seconds, and sends no refresh itself: the caller
    // makes the change visible first. Each round goes through value(), so an answer other than 200
    // fails the test even if a later round succeeds. check has to cope with missing members,
    // because a half-refreshed answer may lack them.
    template <typename Check>
    static json::Object awaitProperties(unsigned target, Check check)
    {
        json::Object p;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        do {
            p = properties(target);
            if (check(p)) return p;
            usleep(50 * 1000);
        } while (std::chrono::steady_clock::now() < until);
        return p;
    }
};

TEST_F(Gen8VirtualDrives, ListHoldsEveryDriveInTargetOrderEachEqualToItsOwnAnswer)
{
    const e2e::Response r = get(LIST);
    ASSERT_EQ(r.status, 200) << r.body;
    const json::Object body = e2e::bodyOf(r);
    // The order of the names counts in this comparison, and it differs by route: here "count"
    // comes last, in the member drives' answer "status" does, and in the operation list "values"
    // does.
    EXPECT_EQ(memberNames(body), (std::vector<std::string>{"values", "status", "count"}));
    // A reference into body, which has to stay in scope for as long as the entries are used.
    const json::Array& values = body["values"];
    // The five native drives; the foreign target 7 is not among them.
    ASSERT_EQ(values.Size(), 5u);
    EXPECT_EQ(static_cast<const json::Number&>(body["count"]).Value(), 5);
    for (unsigned i = 0; i < values.Size(); ++i) {
        const json::Object& entry = values[i];
        // The position serves as the target id, which holds because the native ids run from 0 to 4
        // without a gap and the list is in ascending order.
        const std::string uri = rig->uriPrefix() + LIST + "/" + std::to_string(i);
        EXPECT_EQ(textOf(object(entry, "self"), "uri"), uri);
        EXPECT_EQ(memberNames(entry), (std::vector<std::string>{"self", "properties", "modifiableProperties", "uris"}));
        // Comparing the whole text covers the order of members as well as their values, so the
        // list and the single answer have to be built alike down to the links.
        EXPECT_EQ(toText(entry), toText(value(LIST + "/" + std::to_string(i)))) << i;
    }
}

TEST_F(Gen8VirtualDrives, EachKindOfDriveShowsItsLayout)
{
    struct Case {
        unsigned target;
        const char* raid;
        const char* display;
        const char* spans;
        double count;
        // JSON text rather than a bool, since the member changes its type: the value true for
        // drives with redundancy, the string "N/A" for a stripe. The quotes in the expected text
        // tell the string apart.
        const char* consistent;
        const char* name;
    };
    // For the spanned drive, arrays 2 and 3 hold two drives each, which gives spans [2,2] and a
    // count of 4. Target 2 is not in the table; another test of this fixture renames it and leaves
    // the new name.
    const Case cases[] = {
        {0, "1", "1", "[2]", 2, "true", "mirror"},
        {1, "5", "5", "[3]", 3, "true", "parity-a"},
        {3, "10", "10", "[2,2]", 4, "true", "spanned"},
        {4, "0", "0", "[1]", 1, "\"N/A\"", "stripe"},
    };
    for (const Case& c : cases) {
        const json::Object p = properties(c.target);
        EXPECT_EQ(textOf(p, "displayId"), std::to_string(c.target));
        EXPECT_EQ(textOf(p, "raidLevel"), c.raid) << c.target;
        EXPECT_EQ(textOf(p, "displayRaidLevel"), c.display) << c.target;
        EXPECT_EQ(toText(p["physicalDeviceCountInSpan"]), c.spans) << c.target;
        EXPECT_EQ(static_cast<const json::Number&>(p["physicalDeviceCount"]).Value(), c.count) << c.target;
        EXPECT_EQ(toText(p["isConsistent"]), c.consistent) << c.target;
        EXPECT_EQ(textOf(p, "name"), c.name);
        EXPECT_EQ(textOf(p, "locality"), "NATIVE");
        // The state is a list even when it holds one word, so it is compared as JSON text; textOf
        // would wrap it in angle brackets.
        EXPECT_EQ(toText(p["state"]), "[\"OPTIMAL\"]");
        // An optimal drive's health is the bare state, with no "details" member. The health test
        // below looks for that member to tell the fuller answer from this one.
        EXPECT_EQ(toText(p["health"]), "{\"state\":\"OPTIMAL\"}");
    }
    // 1000000000 blocks on each of three drives, one of them parity.
    const json::Object size = object(object(properties(1), "size"), "storage");
    // Parity takes one drive's share of three: (3 - 1) * 1000000000 blocks. At 512 bytes each that
    // is 1024000000000 bytes, about 953.7 GiB, so the amount stays just below one TiB.
    EXPECT_EQ(static_cast<const json::Number&>(size["512blocks"]).Value(), 2000000000.0);
    EXPECT_EQ(textOf(size, "unit"), "GiB");
    // The two drives of one drive group name the same group.
    const json::Object a = object(value(LIST + "/1"), "uris");
    const json::Object b = object(value(LIST + "/2"), "uris");
    EXPECT_EQ(textOf(a, "driveGroup"), textOf(b, "driveGroup"));
    // The number in the link is the array's, not the target's: targets 1 and 2 both lead to group
    // 1. The spanned drive lies on arrays 2 and 3, and its link names the first of them.
    EXPECT_EQ(textOf(a, "driveGroup"), rig->uriPrefix() + std::string(BASE) + "/drivegroups/1");
    EXPECT_EQ(textOf(object(value(LIST + "/3"), "uris"), "driveGroup"),
              rig->uriPrefix() + std::string(BASE) + "/drivegroups/2");
}

TEST_F(Gen8VirtualDrives, ADriveNotOptimalOrBlockedGetsTheHealthRoutesAnswer)
{
    ASSERT_EQ(sim("ld 0 3 state=2"), "ok");
    refresh();
    // The state is a list, read as such; the state and the health come
    // from reads that the event refreshes one after the other: wait for both.
    json::Object p = awaitProperties(3, [](const json::Object& p) {
        return p.Find("state") != p.End() && toText(p.Find("state")->element) == "[\"DEGRADED\"]" &&
               has(p, "health") && textOf(object(p, "health"), "state") != "OPTIMAL" &&
               has(object(p, "health"), "details");
    });
    EXPECT_EQ(toText(p["state"]), "[\"DEGRADED\"]");
    // A reference into p. It has to be used up before p is assigned again for the second drive
    // below.
    const json::Object& health = object(p, "health");
    EXPECT_NE(textOf(health, "state"), "OPTIMAL") << toText(health);
    EXPECT_TRUE(has(health, "details")) << toText(health);

    // This patch leaves drive 0's state alone and changes its access policy. The details expected
    // below therefore come from the blocked access, while drive 3 above got them for its state.
    ASSERT_EQ(sim("patch 0 ld 0 QX8_LD_PARAMETERS accessPolicy=2 accessPolicyStatus=1"), "ok");
    refresh();
    p = awaitProperties(0, [](const json::Object& p) {
        return has(p, "accessPolicyMismatchReason") && has(p, "current") &&
               textOf(object(p, "current"), "accessPolicy") == "BLOCKED" && has(p, "health") &&
               has(object(p, "health"), "details");
    });
    EXPECT_EQ(toText(p["accessPolicyMismatchReason"]), "[\"PRESERVED-CACHE\"]");
    EXPECT_EQ(textOf(object(p, "current"), "accessPolicy"), "BLOCKED");
    EXPECT_TRUE(has(object(p, "health"), "details")) << toText(p["health"]);
}

TEST_F(Gen8VirtualDrives, MemberDrivesAreTheDriveRoutesAnswers)
{
    const e2e::Response r = get(LIST + "/3/physicalDevices");
    ASSERT_EQ(r.status, 200) << r.body;
    const json::Object body = e2e::bodyOf(r);
    EXPECT_EQ(memberNames(body), (std::vector<std::string>{"values", "count", "status"}));
    const json::Array& values = body["values"];
    ASSERT_EQ(values.Size(), 4u);
    // Array 2 holds drives 5 and 6 and array 3 holds 7 and 8, so the members follow the spans in
    // order.
    const unsigned members[] = {5, 6, 7, 8};
    for (unsigned i = 0; i < 4; ++i)
        EXPECT_EQ(toText(values[i]), toText(value(std::string(BASE) + "/physicalDevices/" +
                                                  std::to_string(members[i]))))
            << i;
    EXPECT_EQ(firstStatus(body).code, 0);

    // A drive no span names has none.
    const json::Object none = e2e::bodyOf(get(LIST + "/9/physicalDevices"));
    EXPECT_EQ(toText(none["values"]), "[]");
    EXPECT_EQ(firstStatus(none).code, 0);
}

TEST_F(Gen8VirtualDrives, ADriveGroupListsItsOwnDrives)
{
    // The array scan's group "1" is array 1, which holds targets 1 and 2.
    const json::Object body = e2e::bodyOf(get(std::string(BASE) + "/drivegroups/1/virtualdrives"));
    EXPECT_EQ(memberNames(body), (std::vector<std::string>{"values", "status", "count"}));
    const json::Array& values = body["values"];
    ASSERT_EQ(values.Size(), 2u);
    for (unsigned i = 0; i < 2; ++i) {
        const json::Object& entry = values[i];
        // The group holds targets 1 and 2, so entry i is target i + 1. The link here is spelled
        // "virtualDrives", while the drive list's links have "virtualdrives"; that is why the
        // entries are compared by their properties and not as whole texts.
        EXPECT_EQ(textOf(object(entry, "self"), "uri"),
                  rig->uriPrefix() + std::string(BASE) + "/virtualDrives/" + std::to_string(i + 1));
        EXPECT_EQ(toText(entry["properties"]), toText(properties(i + 1)));
        EXPECT_TRUE(has(entry, "modifiableProperties"));
    }
    // Array 2 exists, so "02" read as a number would find it. The refusal shows that the id is
    // matched as text.
    const e2e::Response missing = get(std::string(BASE) + "/drivegroups/02/virtualdrives");
    EXPECT_EQ(missing.status, 400);
    // As the group's GET answers a group it does not find.
    EXPECT_EQ(firstStatus(e2e::bodyOf(missing)).description, "Invalid Drive Group Id");
    // The foreign scan's one group holds the foreign target 7.
    const json::Object foreign = e2e::bodyOf(get(std::string(BASE) + "/drivegroups/0/virtualdrives?foreign=1"));
    EXPECT_EQ(firstStatus(foreign).code, 0);
    const json::Array& visitors = foreign["values"];
    ASSERT_EQ(visitors.Size(), 1u);
    EXPECT_NE(textOf(object(static_cast<const json::Object&>(visitors[0]), "self"), "uri").find("/virtualDrives/7"),
              std::string::npos);
}

TEST_F(Gen8VirtualDrives, AForeignDriveIsReadFromTheForeignConfiguration)
{
    const json::Object v = value(LIST + "/7?foreign=1");
    // A foreign drive offers nothing to change, so "modifiableProperties" is missing where a
    // native drive has it.
    EXPECT_EQ(memberNames(v), (std::vector<std::string>{"self", "properties", "uris"}));
    EXPECT_EQ(textOf(object(v, "properties"), "name"), "visitor");
    EXPECT_EQ(textOf(object(v, "properties"), "locality"), "FOREIGN");
    // Its links reach it, not a native drive of its number.
    EXPECT_EQ(textOf(object(v, "self"), "uri"), rig->uriPrefix() + LIST + "/7?foreign=1");
    EXPECT_EQ(textOf(object(v, "uris"), "operations"), rig->uriPrefix() + LIST + "/7/operations?foreign=1");
    // Not among the native drives; a query without "foreign" asks for them.
    for (const char* query : {"", "?x=1", "?foreign=256", "?foreign=yes"}) {
        const json::Object body = e2e::bodyOf(get(LIST + "/7" + query));
        EXPECT_EQ(firstStatus(body).code, 69634) << query;
        EXPECT_FALSE(has(body, "value")) << query;
    }
}

TEST_F(Gen8VirtualDrives, NameAndPoliciesChangeTheDriveAndTheRestStays)
{
    // Kept to show later that a policy the request leaves out does not fall back to some default.
    const json::Object before = properties(2);
    // The name has exactly 15 characters, the longest the route takes; a name of 16 is refused in
    // the test of bad bodies. The drive keeps this name and these policies after the test.
    e2e::Response r = put(LIST + "/2", R"({"name": "fifteen-chars-x", "setting": {"readPolicy": "NO-READ-AHEAD",
                                          "diskCachePolicy": "DISABLED"}})");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(firstStatus(e2e::bodyOf(r)).description, "success");
    // Waiting for the name is enough for the policies checked next, as they went out in the same
    // request.
    json::Object p = awaitProperties(2, [](const json::Object& p) { return textOf(p, "name") == "fifteen-chars-x"; });
    EXPECT_EQ(textOf(p, "name"), "fifteen-chars-x");
    EXPECT_EQ(textOf(object(p, "setting"), "readPolicy"), "NO-READ-AHEAD");
    // The disk cache policy is sent inside "setting" but is read one level higher, beside the
    // name.
    EXPECT_EQ(textOf(p, "diskCachePolicy"), "DISABLED");
    // The write policy was not named: it stays.
    EXPECT_EQ(textOf(object(p, "setting"), "writePolicy"), textOf(object(before, "setting"), "writePolicy"));
    EXPECT_EQ(textOf(object(p, "setting"), "writePolicy"), "WRITE-BACK");
    // Targets 1 and 2 share array 1, so this tells a change to one drive from a change to
    // everything on its array.
    EXPECT_EQ(textOf(object(properties(1), "setting"), "readPolicy"), "READ-AHEAD") << "another drive";

    // Now the other way round: the write policy alone is named, and the name and read policy from
    // the first request have to survive the second.
    r = put(LIST + "/2", R"({"setting": {"writePolicy": "FORCED-WRITE-BACK"}})");
    ASSERT_EQ(r.status, 200) << r.body;
    p = awaitProperties(2, [](const json::Object& p) {
        return textOf(object(p, "setting"), "writePolicy") == "FORCED-WRITE-BACK";
    });
    EXPECT_EQ(textOf(object(p, "setting"), "writePolicy"), "FORCED-WRITE-BACK");
    EXPECT_EQ(textOf(object(p, "setting"), "readPolicy"), "NO-READ-AHEAD");
    EXPECT_EQ(textOf(p, "name"), "fifteen-chars-x");
}

TEST_F(Gen8VirtualDrives, BadIdsAndBodiesAreRefusedAndWriteNothing)
{
    // One PUT and its expected answer. The description is compared in full, so a change to a
    // message's wording in the server has to be followed here.
    struct Case {
        const char* path;
        const char* body;
        long status;
        long long code;  // -1: no "status"
        const char* description;
    };
    // The kinds of error have codes of their own: an empty policy word or a long name gives code
    // 2, a wrong type or an unknown word 69633. "7a" must not pass as 7, and 65536 is one more
    // than 16 bits hold. With readPolicy 5 and an empty diskCachePolicy, the read policy is the
    // one reported. The row with the name "renamed" pairs a good name with a bad policy and needs
    // the whole body checked before any of it is written.
    const Case cases[] = {
        {"/7a", "{}", 404, 69633, "Schema validation error"},
        {"/65536", "{}", 404, 69633, "Schema validation error"},
        {"/0", R"({"name": "sixteen-chars-xy"})", 400, 2, "Character length exceeds allowed limit of 15"},
        {"/0", R"({"setting": {"readPolicy": ""}})", 400, 2, "Invalid read policy received"},
        {"/0", R"({"setting": {"readPolicy": 5, "diskCachePolicy": ""}})", 400, 69633,
         "Schema validation error Additional Info: The request has no member \"setting.readPolicy\" of the type the "
         "route takes."},
        {"/0", R"({"setting": {"writePolicy": ""}})", 400, 2, "Invalid write policy received"},
        {"/0", R"({"setting": {"ioCachePolicy": ""}})", 400, 2, "Invalid IO policy received"},
        {"/0", R"({"setting": {"diskCachePolicy": ""}})", 400, 2, "Invalid disk cache policy received"},
        {"/0", R"({"name": "renamed", "setting": {"readPolicy": "read-ahead"}})", 400, 69633,
         "Schema validation error Additional Info: The member \"setting.readPolicy\" holds a value the route does not "
         "take."},
        {"/0", R"({"name": 5})", 400, 69633,
         "Schema validation error Additional Info: The request has no member \"name\" of the type the route takes."},
        {"/0", R"({"setting": "READ-AHEAD"})", 400, 69633,
         "Schema validation error Additional Info: The request has no member \"setting\" of the type the route "
         "takes."},
    };
    for (const Case& c : cases) {
        const e2e::Response r = put(LIST + c.path, c.body);
        EXPECT_EQ(r.status, c.status) << c.path << " " << c.body << " " << r.body;
        const json::Object body = e2e::bodyOf(r);
        if (c.code < 0) {
            EXPECT_FALSE(has(body, "status")) << c.body << " " << r.body;
            continue;
        }
        EXPECT_EQ(firstStatus(body).code, c.code) << c.body;
        EXPECT_EQ(firstStatus(body).description, c.description) << c.body;
    }
    // Read after all the rows. If the row with a good name and a bad policy had been written in
    // part, the drive would now be called "renamed".
    EXPECT_EQ(textOf(properties(0), "name"), "mirror");
    EXPECT_EQ(textOf(object(properties(0), "setting"), "readPolicy"), "READ-AHEAD");

    // A read-only session is refused before anything is read.
    const e2e::Response viewer = put(LIST + "/0", R"({"name": "viewer"})", *Gen8VirtualDrives::viewer);
    EXPECT_EQ(viewer.status, 403) << viewer.body;
    EXPECT_EQ(textOf(properties(0), "name"), "mirror");

    // The GET refuses the same ids as the PUT, and a negative one. All three are ids the route
    // cannot take, with code 69633, which differs from the 69634 of a well-formed id without a
    // drive.
    for (const char* path : {"/7a", "/65536", "/-1"}) {
        const e2e::Response g = get(LIST + path);
        EXPECT_EQ(g.status, 404) << path;
        EXPECT_EQ(firstStatus(e2e::bodyOf(g)).code, 69633) << path;
    }
}

TEST_F(Gen8VirtualDrives, FailedReadsAnswerTheirFailure)
{
    // The configuration read (0x04010000) fails from the moment the cache
    // lets go of what it holds. The re-initialisation event arrives on a
    // thread of its own: until it is handled, a list could still take its
    // configuration from the cache and fail only at a drive's own read.
    ASSERT_EQ(sim("fail vorlex8 0 0x04010000 status=12 count=100000"), "ok");
    // Has to follow the injected failure. Were the cache emptied first, a read in between could
    // fill it again with a good configuration.
    refresh();
    ASSERT_EQ(sim("settle"), "ok");
    // Polls all the same, and each miss sends another refresh. If the status never comes, the
    // checks below report the last answer.
    e2e::Response r = awaitStatus(LIST, 400);
    EXPECT_EQ(r.status, 400) << r.body;
    json::Object body = e2e::bodyOf(r);
    EXPECT_EQ(firstStatus(body).code, 2);
    EXPECT_EQ(firstStatus(body).description, "readGen8ForeignConfigrationData failed");
    // A failed list still has its "values" member, as an empty list, so a client that walks it
    // finds nothing instead of a missing member.
    EXPECT_EQ(toText(body["values"]), "[]");

    // The same failed read gives 500 on this route and 400 on the list.
    r = get(LIST + "/3/physicalDevices");
    EXPECT_EQ(r.status, 500) << r.body;
    body = e2e::bodyOf(r);
    EXPECT_NE(firstStatus(body).code, 0) << r.body;
    EXPECT_NE(firstStatus(body).description, "<none>") << r.body;
    EXPECT_EQ(toText(body["values"]), "[]");
}

TEST_F(Gen8VirtualDrives, AConfigurationThatGrowsBetweenItsTwoReadsIsReadAgain)
{
    // A write leaves the configuration to be read from the controller
    // again. Its lists then grow between the read of their sizes and the
    // whole read, as when an expansion that ends meanwhile adds its drive
    // (the simulator's whole answer counts more than its buffers hold): the
    // list reads them again and answers every drive.
    const std::string name = textOf(properties(0), "name");
    // Writes the name the drive already has, {"name": "mirror"}, to get the effect of a write on
    // the cache without a change that other tests could notice.
    ASSERT_EQ(put(LIST + "/0", R"({"name": ")" + name + R"("})").status, 200);
    // With after=1 the read of the sizes passes, and with count=1 the oversized answer hits one
    // read, the whole one. The repeat then gets an ordinary answer, so the list can succeed.
    ASSERT_EQ(sim("overclaim vorlex8 0 0x04010000 count=1 after=1"), "ok");
    const e2e::Response r = get(LIST);
    ASSERT_EQ(r.status, 200) << r.body;
    const json::Object body = e2e::bodyOf(r);
    EXPECT_EQ(firstStatus(body).code, 0) << r.body;
    EXPECT_EQ(static_cast<const json::Array&>(body["values"]).Size(), 5u) << r.body;
}

TEST_F(Gen8VirtualDrives, AListThatFailsAtALaterDriveHoldsNoneOfTheDrivesBefore)
{
    // The first drive's properties (0x03030000) are kept from its own read;
    // the second one's read fails once the list reaches it.
    refresh();
    // The event has to be dealt with before drive 0 is read. Handled later, it would throw away
    // the record that the next step puts in the cache, and the list would fail at the first drive
    // instead of the second.
    ASSERT_EQ(sim("settle"), "ok");
    ASSERT_EQ(textOf(properties(0), "name"), "mirror");
    // Set after drive 0's read, which has to succeed. From here on, drives whose properties are
    // not yet in the cache cannot be read.
    ASSERT_EQ(sim("fail vorlex8 0 0x03030000 status=12 count=100000"), "ok");
    const e2e::Response r = get(LIST);
    EXPECT_EQ(r.status, 400) << r.body;
    json::Object body = e2e::bodyOf(r);
    EXPECT_EQ(firstStatus(body).description, "getGen8LogicalDriveProperties failed");
    // Drive 0 could be answered, yet it is not in the list: a failure gives no partial result.
    EXPECT_EQ(toText(body["values"]), "[]");
}

// Fixture for the operations. The tests act on one simulated controller and some leave lasting
// marks: the expansion leaves target 4 with two drives, and the delete test at the end removes
// targets 1, 2 and 4. A new test that needs those drives has to be placed before it, as GoogleTest
// runs a suite in the order of definition unless told to shuffle.
class Gen8VirtualDriveOperations : public e2e::LoggedInTest<Gen8VirtualDriveOperations> {
public:
    static constexpr const char* NAME = "gen8vdoperations";
    // The same topology as the first fixture, but without the extra plugin that the drive-group
    // list needs; no test here asks for that list.
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        e2e::writeFile(folder + "/topology.json", TOPOLOGY);
        options.env["ZALTRA_SIM_TOPOLOGY"] = folder + "/topology.json";
    }

protected:
    void TearDown() override
    {
        if (rig == nullptr) return;
        // Comes before the stops, so that an injected failure does not hit the commands that tidy
        // up.
        sim("clear");
        // Sends STOP whether or not something runs and ignores the answers, as a drive with
        // nothing running refuses it. Target 4 is not covered: the test that starts an
        // initialisation there stops it itself, and an expansion takes no STOP.
        for (const char* op : {"CONSISTENCY-CHECK", "INITIALIZATION", "ERASE"})
            for (int id = 0; id < 4; ++id) post(operation(id, op), R"({"action": "STOP"})");
        refresh();
    }
    // An empty type gives the address of the operation list, any other the address of one
    // operation: operation(1, "ERASE") ends in "/1/operations/ERASE".
    static std::string operation(unsigned target, const std::string& type)
    {
        return LIST + "/" + std::to_string(target) + "/operations" + (type.empty() ? "" : "/" + type);
    }
    static e2e::Response get(const std::string& path, const std::string& cookie = std::string())
    {
        return rig->request("GET", rig->uriPrefix() + path, "", {cookie.empty() ? *admin : cookie});
    }
    static e2e::Response post(const std::string& path, const std::string& body,
                              const std::string& cookie = std::string())
    {
        return rig->request("POST", rig->uriPrefix() + path, body, {cookie.empty() ? *admin : cookie});
    }
    // A caller without write access is answered 200 as well, with the actions marked as not
    // allowed, so the status check holds for every cookie the tests pass.
    static json::Object descriptor(unsigned target, const char* type, const std::string& cookie = std::string())
    {
        const e2e::Response r = get(operation(target, type), cookie);
        EXPECT_EQ(r.status, 200) << type << " " << r.body;
        return object(e2e::bodyOf(r), "value");
    }
    static void refresh() { sim("event 0 14"); }
    // Unlike the helper of the same name in the first fixture, it does not check the status: a
    // failed answer reads as an object without the members asked for.
    static json::Object properties(unsigned target)
    {
        return object(object(e2e::bodyOf(get(LIST + "/" + std::to_string(target))), "value"), "properties");
    }
    // The drive as the simulator holds it, bypassing the server and its cache. A command's effect
    // can therefore be checked right after the answer, without waiting, and a refusal can be shown
    // to have changed nothing. A target the simulator does not hold gives an empty object.
    static json::Object modelDrive(unsigned target)
    {
        json::Object dump;
        json::Reader::Read(dump, sim("dump"));
        const json::Array& controllers = dump["controllers"];
        const json::Object& controller = controllers[0];
        const json::Array& drives = controller["virtualDrives"];
        // Searches by target id rather than by position, since positions shift once a drive is
        // deleted.
        for (const json::UnknownElement& d : drives) {
            const json::Object& drive = d;
            if (static_cast<const json::Number&>(drive["targetId"]).Value() == target) return drive;
        }
        return json::Object();
    }
    // The descriptor once check holds of its properties, or the last one.
    template <typename Check>
    static json::Object awaitDescriptor(unsigned target, const char* type, Check check)
    {
        json::Object p;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        do {
            p = object(descriptor(target, type), "properties");
            if (check(p)) return p;
            refresh();
            usleep(50 * 1000);
        } while (std::chrono::steady_clock::now() < until);
        return p;
    }
};

TEST_F(Gen8VirtualDriveOperations, TheListHoldsTheDescriptorsInOrderEachEqualToItsOwnAnswer)
{
    const e2e::Response r = get(operation(1, ""));
    ASSERT_EQ(r.status, 200) << r.body;
    const json::Object body = e2e::bodyOf(r);
    EXPECT_EQ(memberNames(body), (std::vector<std::string>{"status", "count", "values"}));
    const json::Array& values = body["values"];
    std::vector<std::string> types;
    for (const json::UnknownElement& v : values) {
        const json::Object& value = v;
        const std::string type = textOf(object(value, "properties"), "type");
        types.push_back(type);
        // The type found in the entry is used to fetch the single descriptor, so the comparison
        // also shows that every listed type is a usable last part of an address.
        EXPECT_EQ(toText(value), toText(descriptor(1, type.c_str()))) << type;
        EXPECT_EQ(textOf(object(value, "upon"), "uri"), rig->uriPrefix() + LIST + "/1") << type;
        EXPECT_EQ(textOf(object(value, "self"), "uri"), rig->uriPrefix() + operation(1, type)) << type;
    }
    // REPORT is not in this list although it has a descriptor of its own, which the report test
    // reads.
    EXPECT_EQ(types, (std::vector<std::string>{"DELETE", "LOCATE", "CONSISTENCY-CHECK", "INITIALIZATION",
                                               "BACKGROUND-CONSISTENCY-CHECK", "ERASE", "MODIFY", "EXPANSION", "UNMAP",
                                               "WRITESAME-UNMAP", "UNMAP-WRITESAME-UNMAP"}));
    EXPECT_EQ(static_cast<const json::Number&>(body["count"]).Value(), double(values.Size()));
    // A query on the list's address is no part of the descriptors' own.
    EXPECT_EQ(toText(e2e::bodyOf(get(operation(1, "") + "?_=1"))), toText(body));
}

TEST_F(Gen8VirtualDriveOperations, WhatIsAllowedFollowsTheDriveAndTheCallersAccess)
{
    // The expected "isAllowed" lists as JSON text, for the administrator and for the read-only
    // session. Each place stands for one action of the operation, so a read-only caller gets a
    // list of the same length, with false throughout.
    struct Case {
        const char* type;
        const char* admin;
        const char* viewer;
    };
    // The places can be read from the later tests. For the consistency check they are START, STOP,
    // PAUSE, RESUME: idle gives [true,false,false,false], running [false,true,true,false], paused
    // [false,true,false,true]. An initialisation has five places, and two are open when idle,
    // START and FAST.
    const Case cases[] = {
        {"DELETE", "[true]", "[false]"},
        {"LOCATE", "[true,true]", "[false,false]"},
        {"CONSISTENCY-CHECK", "[true,false,false,false]", "[false,false,false,false]"},
        {"INITIALIZATION", "[true,false,true,false,false]", "[false,false,false,false,false]"},
        {"BACKGROUND-CONSISTENCY-CHECK", "[false,false,false,false]", "[false,false,false,false]"},
        {"ERASE", "[true,false]", "[false,false]"},
        {"MODIFY", "[true,false]", "[false,false]"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toText(object(descriptor(1, c.type), "properties")["isAllowed"]), c.admin) << c.type;
        EXPECT_EQ(toText(object(descriptor(1, c.type, *viewer), "properties")["isAllowed"]), c.viewer) << c.type;
    }
    // A stripe has nothing to check; it holds the host's operating system.
    EXPECT_EQ(toText(object(descriptor(4, "CONSISTENCY-CHECK"), "properties")["isAllowed"]), "[false,false,false,false]");
    // isDestructive is true for target 4 and false for target 1. Where it is true, the action is
    // refused with code 5051 until the request carries it, as the delete and initialisation tests
    // show.
    EXPECT_EQ(toText(descriptor(4, "DELETE")["parameters"]), "{\"isDestructive\":true,\"purgeCache\":false}");
    EXPECT_EQ(toText(descriptor(1, "DELETE")["parameters"]), "{\"isDestructive\":false,\"purgeCache\":false}");
    EXPECT_FALSE(has(descriptor(1, "DELETE", *viewer), "parameters"));
    EXPECT_EQ(toText(descriptor(4, "INITIALIZATION")["parameters"]), "{\"isDestructive\":true}");
    EXPECT_EQ(toText(descriptor(1, "LOCATE")["parameters"]), "{\"maxLocateTimeInSec\":300}");
    // The two lists belong together place by place: SIMPLE false, NORMAL false, NORMAL true,
    // THOROUGH false, SECURE true. NORMAL is there twice because it comes in both forms, while
    // THOROUGH with true is not offered and is refused in the erase test.
    EXPECT_EQ(toText(descriptor(1, "ERASE")["parameters"]),
              "{\"isDestructive\":false,\"eraseType\":[\"SIMPLE\",\"NORMAL\",\"NORMAL\",\"THOROUGH\",\"SECURE\"],"
              "\"isUnInterrupted\":[false,false,true,false,true]}");
    // The read-only caller keeps isDestructive here but loses the kinds of erase, whereas the
    // delete descriptor above drops "parameters" altogether.
    EXPECT_EQ(toText(descriptor(1, "ERASE", *viewer)["parameters"]), "{\"isDestructive\":false}");

    // A read-only session's writes are refused.
    const e2e::Response refused = post(operation(1, "LOCATE"), R"({"action": "START"})", *viewer);
    EXPECT_EQ(refused.status, 403) << refused.body;
    // The status alone would not show that the command stayed unsent, so the simulated drive is
    // asked as well.
    EXPECT_FALSE(static_cast<const json::Boolean&>(modelDrive(1)["locate"]).Value());
}

TEST_F(Gen8VirtualDriveOperations, LocateLightsAndClearsWithinTheOfferedTime)
{
    const std::string path = operation(1, "LOCATE");
    // 300 is the maxLocateTimeInSec that the descriptor offers and is still accepted; 301 is
    // refused below.
    e2e::Response r = post(path, R"({"action": "START", "parameters": {"locateTimeInSec": 300}})");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_TRUE(static_cast<const json::Boolean&>(modelDrive(1)["locate"]).Value());
    r = post(path, R"({"action": "STOP"})");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_FALSE(static_cast<const json::Boolean&>(modelDrive(1)["locate"]).Value());

    struct Case {
        const char* body;
        long status;
        long long code;
    };
    // A time out of range or of the wrong type gives 5002, an unknown action 69633. Actions are
    // matched with their case, so "start" counts as unknown.
    const Case refused[] = {
        {R"({"action": "START", "parameters": {"locateTimeInSec": 301}})", 400, 5002},
        {R"({"action": "START", "parameters": {"locateTimeInSec": -1}})", 400, 5002},
        {R"({"action": "START", "parameters": {"locateTimeInSec": "30"}})", 400, 5002},
        {R"({"action": "start"})", 400, 69633},
        {R"({"action": "BLINK"})", 400, 69633},
    };
    for (const Case& c : refused) {
        r = post(path, c.body);
        EXPECT_EQ(r.status, c.status) << c.body << " " << r.body;
        EXPECT_EQ(firstStatus(e2e::bodyOf(r)).code, c.code) << c.body;
        // Checked after every row, so a request that lit the drive before being refused shows up
        // at the row that did it.
        EXPECT_FALSE(static_cast<const json::Boolean&>(modelDrive(1)["locate"]).Value()) << c.body;
    }
}

TEST_F(Gen8VirtualDriveOperations, AConsistencyCheckRunsPausesAndEnds)
{
    const std::string path = operation(0, "CONSISTENCY-CHECK");
    ASSERT_EQ(post(path, R"({"action": "START"})").status, 200);
    // The state and the firmware's allowed operations are two reads, each
    // refreshed by the controller's events: wait for both.
    json::Object p = awaitDescriptor(0, "CONSISTENCY-CHECK", [](json::Object& p) {
        return textOf(p, "state") == "ONGOING" && toText(p["isAllowed"]) == "[false,true,true,false]";
    });
    EXPECT_EQ(textOf(p, "state"), "ONGOING");
    EXPECT_EQ(toText(p["isAllowed"]), "[false,true,true,false]");
    // Refused while it runs, for the drive's state: a second start sends nothing.
    const e2e::Response again = post(path, R"({"action": "START"})");
    EXPECT_EQ(again.status, 400) << again.body;
    EXPECT_EQ(firstStatus(e2e::bodyOf(again)).code, 69637);

    // The clock is manual, so the check gains ground through this command and not through the time
    // spent polling.
    sim("tick 2");
    p = awaitDescriptor(0, "CONSISTENCY-CHECK", [](const json::Object& p) { return has(p, "progress"); });
    ASSERT_TRUE(has(p, "progress")) << toText(p);
    const json::Object progress = object(p, "progress");
    EXPECT_EQ(memberNames(progress),
              (std::vector<std::string>{"startDateTime", "elapsedTime", "percentage", "estimatedTimeLeft",
                                        "estimatedEndDateTime"}));
    // Kept for the comparison after RESUME, which asks for a higher percentage than before the
    // pause.
    const double first = static_cast<const json::Number&>(object(progress, "percentage")["value"]).Value();
    EXPECT_GT(first, 0);

    ASSERT_EQ(post(path, R"({"action": "PAUSE"})").status, 200);
    // The allowed actions follow once the pause has reached the cache.
    p = awaitDescriptor(0, "CONSISTENCY-CHECK", [](const json::Object& p) {
        return textOf(p, "state") == "PAUSED" && toText(p["isAllowed"]) == "[false,true,false,true]";
    });
    EXPECT_EQ(textOf(p, "state"), "PAUSED");
    EXPECT_EQ(toText(p["isAllowed"]), "[false,true,false,true]");
    ASSERT_EQ(post(path, R"({"action": "RESUME"})").status, 200);
    sim("tick 2");
    // ONGOING alone could come from a record read before the pause, so the condition also wants
    // progress beyond the earlier figure.
    p = awaitDescriptor(0, "CONSISTENCY-CHECK", [first](const json::Object& p) {
        return textOf(p, "state") == "ONGOING" && has(p, "progress") &&
               static_cast<const json::Number&>(object(object(p, "progress"), "percentage")["value"]).Value() > first;
    });
    EXPECT_EQ(textOf(p, "state"), "ONGOING");

    // Enough ticks for the rest of the check to end. With the clock on manual it would otherwise
    // stay ONGOING until the wait ran out.
    sim("tick 40");
    p = awaitDescriptor(0, "CONSISTENCY-CHECK", [](const json::Object& p) { return textOf(p, "state") == "NOT-RUNNING"; });
    EXPECT_EQ(textOf(p, "state"), "NOT-RUNNING");
    EXPECT_FALSE(has(p, "progress"));
    EXPECT_EQ(static_cast<const json::Boolean&>(p["isProgressAvailable"]).Value(), false);
}

TEST_F(Gen8VirtualDriveOperations, AnInitialisationOfTheSystemDriveNeedsConfirmation)
{
    const std::string path = operation(4, "INITIALIZATION");
    // The body says nothing about isDestructive, and target 4 holds the operating system, so the
    // answer asks for confirmation with code 5051.
    e2e::Response r = post(path, R"({"action": "FAST"})");
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(firstStatus(e2e::bodyOf(r)).code, 5051);
    // A string is no confirmation: the member has to be the JSON value true.
    r = post(path, R"({"action": "FAST", "parameters": {"isDestructive": "yes"}})");
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_TRUE(static_cast<const json::Object&>(modelDrive(4)["operations"]).Begin() ==
                static_cast<const json::Object&>(modelDrive(4)["operations"]).End());
    r = post(path, R"({})");
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(firstStatus(e2e::bodyOf(r)).description,
              "Schema validation error Additional Info: The request has no member \"action\".");

    // The confirmation is the one thing that lets START through on this drive; the steps after it
    // need no second one.
    r = post(path, R"({"action": "START", "parameters": {"isDestructive": true}})");
    ASSERT_EQ(r.status, 200) << r.body;
    // The running state and what it allows are records of their own.
    json::Object p = awaitDescriptor(4, "INITIALIZATION", [](const json::Object& p) {
        return textOf(p, "state") == "ONGOING" && toText(p["isAllowed"]) == "[false,true,false,false,true]";
    });
    EXPECT_EQ(toText(p["isAllowed"]), "[false,true,false,false,true]");
    // Of the five places, a running initialisation opens the second and the fifth, STOP and PAUSE;
    // a paused one opens the second and the fourth, STOP and RESUME.
    ASSERT_EQ(post(path, R"({"action": "PAUSE"})").status, 200);
    p = awaitDescriptor(4, "INITIALIZATION", [](const json::Object& p) {
        return textOf(p, "state") == "PAUSED" && toText(p["isAllowed"]) == "[false,true,false,true,false]";
    });
    EXPECT_EQ(textOf(p, "state"), "PAUSED");
    // Paused already: a second pause is refused for the drive's state.
    r = post(path, R"({"action": "PAUSE"})");
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(firstStatus(e2e::bodyOf(r)).code, 69637);
    // Ends the initialisation within the test, since TearDown sends its stops to targets 0 to 3.
    ASSERT_EQ(post(path, R"({"action": "STOP"})").status, 200);
    p = awaitDescriptor(4, "INITIALIZATION", [](const json::Object& p) { return textOf(p, "state") == "NOT-RUNNING"; });
    EXPECT_EQ(textOf(p, "state"), "NOT-RUNNING");
}

TEST_F(Gen8VirtualDriveOperations, AnEraseOfAnOfferedKindRunsAndStops)
{
    const std::string path = operation(1, "ERASE");
    struct Case {
        const char* body;
        long long code;
        const char* named;
    };
    // Kinds the drive does not offer in that form, kinds its descriptor
    // does not list (named), and bodies that name none.
    const Case refused[] = {
        {R"({"action": "START", "parameters": {"eraseType": "THOROUGH", "isUnInterrupted": true}})", 5002, nullptr},
        {R"({"action": "START", "parameters": {"eraseType": "CRYPTO"}})", 69633, "parameters.eraseType"},
        {R"({"action": "START", "parameters": {"eraseType": 2}})", 69633, "parameters.eraseType"},
        {R"({"action": "START", "parameters": {}})", 69633, "parameters.eraseType"},
        {R"({"action": "START"})", 69633, "parameters.eraseType"},
        {R"({"action": "WIPE"})", 69633, nullptr},
        {R"({})", 69633, nullptr},
    };
    // A picture of the whole simulator, not just of drive 1, so that one comparison after the rows
    // covers anything a refused request might have touched.
    const nlohmann::json before = model();
    for (const Case& c : refused) {
        const e2e::Response r = post(path, c.body);
        EXPECT_EQ(r.status, 400) << c.body << " " << r.body;
        EXPECT_EQ(firstStatus(e2e::bodyOf(r)).code, c.code) << c.body;
        if (c.named != nullptr) {
            EXPECT_NE(r.body.find(c.named), std::string::npos) << c.body << " " << r.body;
        }
    }
    EXPECT_EQ(changedSince(before), std::vector<std::string>()) << "a refused erase changed the simulator";
    // The kind in lower case is understood, since the refusal is about the missing confirmation
    // and not about the word. The action has no such freedom: "start" is refused elsewhere.
    e2e::Response r = post(operation(4, "ERASE"), R"({"action": "START", "parameters": {"eraseType": "simple"}})");
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(firstStatus(e2e::bodyOf(r)).code, 5051) << "the system drive, unconfirmed";

    // The last of the offered pairs, SECURE with isUnInterrupted true, which needs both members to
    // match.
    r = post(path, R"({"action": "START", "parameters": {"eraseType": "secure", "isUnInterrupted": true}})");
    ASSERT_EQ(r.status, 200) << r.body;
    // The state and the allowed actions are two records: wait for both.
    json::Object p = awaitDescriptor(1, "ERASE", [](json::Object& p) {
        return textOf(p, "state") == "ONGOING" && toText(p["isAllowed"]) == "[false,true]";
    });
    EXPECT_EQ(textOf(p, "state"), "ONGOING");
    EXPECT_EQ(toText(p["isAllowed"]), "[false,true]");
    sim("tick 2");
    p = awaitDescriptor(1, "ERASE", [](const json::Object& p) { return has(p, "progress"); });
    EXPECT_TRUE(has(object(p, "progress"), "percentage")) << toText(p);
    // An erase has two places in its list, START and STOP, so it can be ended but not paused.
    ASSERT_EQ(post(path, R"({"action": "STOP"})").status, 200);
    p = awaitDescriptor(1, "ERASE", [](const json::Object& p) { return textOf(p, "state") == "NOT-RUNNING"; });
    EXPECT_EQ(textOf(p, "state"), "NOT-RUNNING");
}

TEST_F(Gen8VirtualDriveOperations, UnmapSwitchesShowInTheDrive)
{
    // Without these two flags in the controller's record the switches are not on offer; the patch
    // comes first and the refresh has the record read again.
    ASSERT_EQ(sim("patch 0 ctrl QX8_CTRL_STATIC_INFO supportScsiUnmap=1 supportScsiWsUnmap=1"), "ok");
    refresh();
    // Fetches the drive anew on every call, so it can serve as the condition of a wait. The nested
    // references point into a temporary that lasts until the text has been copied out.
    auto setting = [](const char* key) {
        const e2e::Response r = get(LIST + "/0");
        return textOf(object(object(object(e2e::bodyOf(r), "value"), "properties"), "setting"), key);
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (setting("scsiUnmap") != "DISABLED" && std::chrono::steady_clock::now() < until) usleep(50 * 1000);
    ASSERT_EQ(setting("scsiUnmap"), "DISABLED");
    EXPECT_EQ(toText(object(descriptor(0, "UNMAP-WRITESAME-UNMAP"), "properties")["isAllowed"]), "[true,false]");
    // There is no "state" among the members: the unmap operations switch something over at once
    // and do not run.
    EXPECT_EQ(memberNames(object(descriptor(0, "UNMAP"), "properties")),
              (std::vector<std::string>{"type", "subType", "isAllowed", "action", "isProgressAvailable",
                                        "isRebootRequired"}));

    // The firmware lets both be enabled: only both together are offered,
    // and SCSI unmap alone is refused unsent.
    const e2e::Response alone = post(operation(0, "UNMAP"), R"({"action": "ENABLE"})");
    EXPECT_EQ(alone.status, 400) << alone.body;
    EXPECT_EQ(firstStatus(e2e::bodyOf(alone)).code, 69637);
    EXPECT_EQ(setting("scsiUnmap"), "DISABLED");
    ASSERT_EQ(post(operation(0, "UNMAP-WRITESAME-UNMAP"), R"({"action": "ENABLE"})").status, 200);
    // Reads the setting once more after the loop and returns that, so the caller's check shows the
    // value found when the wait ran out.
    auto awaitSetting = [&](const char* key, const char* want) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (setting(key) != want && std::chrono::steady_clock::now() < end) {
            refresh();
            usleep(50 * 1000);
        }
        return setting(key);
    };
    EXPECT_EQ(awaitSetting("scsiUnmap", "ENABLED"), "ENABLED");
    EXPECT_EQ(awaitSetting("scsiWsUnmap", "ENABLED"), "ENABLED");
    // Enabled already, or a word the operation does not know: nothing is written.
    for (const char* body : {R"({"action": "ENABLE"})", R"({"action": "enable"})", R"({})"}) {
        const e2e::Response r = post(operation(0, "UNMAP"), body);
        EXPECT_EQ(r.status, 400) << body << " " << r.body;
        // The expected code depends on the word: ENABLE is one the operation knows but cannot do
        // now, whereas "enable" and an empty body name no known action.
        EXPECT_EQ(firstStatus(e2e::bodyOf(r)).code, e2e::refusalOf(body, "ENABLE DISABLE", 69637)) << body;
    }
    // The firmware's allowed operations are read apart from the setting.
    awaitDescriptor(0, "UNMAP-WRITESAME-UNMAP", [](json::Object& p) { return toText(p["isAllowed"]) == "[false,true]"; });
    ASSERT_EQ(post(operation(0, "UNMAP-WRITESAME-UNMAP"), R"({"action": "DISABLE"})").status, 200);
    EXPECT_EQ(awaitSetting("scsiUnmap", "DISABLED"), "DISABLED");
    // Needs no wait of its own, because one DISABLE writes both switches together.
    EXPECT_EQ(setting("scsiWsUnmap"), "DISABLED");
    // The test takes the controller patch back itself; the TearDown of this fixture sends no patch
    // command.
    ASSERT_EQ(sim("patch 0 ctrl clear"), "ok");
}

TEST_F(Gen8VirtualDriveOperations, AnUnmapChangeTheControllerTakesAfterARebootIsDoneOtherFailuresAreNot)
{
    ASSERT_EQ(sim("patch 0 ctrl QX8_CTRL_STATIC_INFO supportScsiUnmap=1 supportScsiWsUnmap=1"), "ok");
    refresh();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The change can be posted once the pair is on offer, which takes both the patched controller
    // record and the firmware's allowed operations.
    auto offered = [] { return toText(object(descriptor(0, "UNMAP-WRITESAME-UNMAP"), "properties")["isAllowed"]); };
    while (offered() != "[true,false]" && std::chrono::steady_clock::now() < until) {
        refresh();
        usleep(50 * 1000);
    }
    ASSERT_EQ(offered(), "[true,false]");
    // The properties write (0x03040000) answers once with the firmware's status.
    struct Case {
        const char* failure;
        int http;
        const char* status;
        const char* value;
    };
    // The first failure is reported as done, with a second status entry about the reboot; the
    // other keeps the firmware's status 3 as its code, with 500.
    const Case CASES[] = {
        {"status=2 ext=2", 200,
         R"([{"code":0,"description":"success"},{"code":2,"description":"A reboot of the host is required"}])",
         R"({"isRebootRequired":true})"},
        {"status=3", 500, nullptr, nullptr},
    };
    for (const Case& c : CASES) {
        // With count=1 the failure is used up by the row that set it. The second row posts the
        // same ENABLE, which has to be on offer still for the command to be sent.
        ASSERT_EQ(sim(std::string("fail vorlex8 0 0x03040000 count=1 ") + c.failure), "ok");
        const e2e::Response r = post(operation(0, "UNMAP-WRITESAME-UNMAP"), R"({"action": "ENABLE"})");
        EXPECT_EQ(r.status, c.http) << c.failure << " " << r.body;
        json::Object body = e2e::bodyOf(r);
        if (c.status != nullptr) {
            // The whole list is compared, since firstStatus would see code 0 and miss the entry
            // about the reboot.
            EXPECT_EQ(toText(body["status"]), c.status) << c.failure;
            EXPECT_EQ(toText(body["value"]), c.value) << c.failure;
        } else {
            EXPECT_EQ(firstStatus(body).code, 3) << r.body;
            EXPECT_NE(firstStatus(body).description, "success") << r.body;
            EXPECT_FALSE(has(body, "value")) << r.body;
        }
    }
    ASSERT_EQ(sim("patch 0 ctrl clear"), "ok");
}

TEST_F(Gen8VirtualDriveOperations, TheReportIsTheDrivesAnswerWrittenOnceWhereItsLocationSays)
{
    const std::string path = operation(1, "REPORT");
    EXPECT_EQ(toText(object(descriptor(1, "REPORT", *viewer), "properties")["isAllowed"]), "[true]");
    // Writing a report changes nothing, so a read-only caller may.
    const e2e::Response r = post(path + "?format=txt", e2e::REPORT_BODY, *viewer);
    ASSERT_EQ(r.status, 200) << r.body;
    const json::Object answer = e2e::bodyOf(r);
    EXPECT_EQ(memberNames(answer), (std::vector<std::string>{"value", "status", "controller"}));
    const std::string location = textOf(object(object(answer, "value"), "properties"), "location");
    // The address is given twice, in the body and in the header, and both have to agree.
    EXPECT_EQ(location, r.headers.at("location"));
    EXPECT_EQ(e2e::withoutRun(location), rig->uriPrefix() + "/1.0/servers/0/download/json_0x5000000000000e71_vd_1.txt");
    EXPECT_EQ(textOf(object(object(answer, "controller"), "uris"), "controllers"),
              rig->uriPrefix() + "/1.0/servers/0/controllers/gen8/0");

    // The location already holds the prefix that get() adds, so it is cut off first; otherwise it
    // would be in the address twice.
    const e2e::Response served = get(location.substr(rig->uriPrefix().size()), *viewer);
    ASSERT_EQ(served.status, 200) << served.body;
    const json::Object downloaded = e2e::bodyOf(served);
    EXPECT_EQ(toText(object(downloaded, "value")), toText(object(e2e::bodyOf(get(LIST + "/1")), "value")));
    // The same address asked a second time must not answer 200. Any further check of the content
    // has to use the response kept above.
    EXPECT_NE(get(location.substr(rig->uriPrefix().size()), *viewer).status, 200) << "served once";

    // A drive the controller lacks gets no file; a failed read its failure.
    const e2e::Response missing = post(operation(9, "REPORT"), e2e::REPORT_BODY);
    EXPECT_EQ(missing.status, 404) << missing.body;
    EXPECT_EQ(firstStatus(e2e::bodyOf(missing)).code, 69634);
    // The drive's own answer fails (its configuration read does, once the
    // cache has let go of it): no file.
    ASSERT_EQ(sim("fail vorlex8 0 0x04010000 status=12 count=100000"), "ok");
    refresh();
    e2e::Response failed;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // As long as the cache holds the old configuration, the post succeeds; the loop refreshes and
    // tries again until the failing read is reached.
    do {
        failed = post(path, e2e::REPORT_BODY);
        if (failed.status != 200) break;
        refresh();
        usleep(50 * 1000);
    } while (std::chrono::steady_clock::now() < until);
    EXPECT_EQ(failed.status, 500) << failed.body;
    // The report gives a general code 1 here and not the firmware's status, unlike the failed
    // commands tested further below.
    EXPECT_EQ(firstStatus(e2e::bodyOf(failed)).code, 1);
    EXPECT_EQ(firstStatus(e2e::bodyOf(failed)).description, "failure");
    EXPECT_FALSE(has(e2e::bodyOf(failed), "value"));
}

// Virtual drives 1 and 2 share array 1, so a growth of either would
// change the other: neither is offered drive 12, and a request names the
// other drive. Virtual drive 4, alone in array 4, grows by it.
TEST_F(Gen8VirtualDriveOperations, AnExpansionAddsOfferedDrivesAndRunsUntilDone)
{
    const std::string drive12 = rig->uriPrefix() + std::string(BASE) + "/physicalDevices/12";
    // Names the drive by its full address, prefix included, in the same form in which the
    // descriptor lists it.
    const std::string adding =
        R"({"action": "START", "parameters": {"addPhysicalDevices": {"physicalDevices": [")" + drive12 + "\"]}}}";
    for (unsigned target : {1u, 2u}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(toText(object(descriptor(target, "EXPANSION"), "properties")["isAllowed"]), "[false]");
        const e2e::Response r = post(operation(target, "EXPANSION"), adding);
        EXPECT_EQ(r.status, 400) << r.body;
        EXPECT_EQ(firstStatus(e2e::bodyOf(r)).code, 69637);
        // 3 - target gives the other one of the pair: 2 for target 1 and 1 for target 2.
        EXPECT_NE(firstStatus(e2e::bodyOf(r)).description.find("virtual drive " + std::to_string(3 - target) +
                                                                " shares its array"),
                  std::string::npos)
            << r.body;
    }
    // Both refusals are covered by the one read, as targets 1 and 2 lie on the same three drives.
    EXPECT_EQ(toText(properties(1)["physicalDeviceCountInSpan"]), "[3]") << "nothing added";

    const json::Object v = descriptor(4, "EXPANSION");
    // RAID 0 groups hold at most 32 drives; this one has 1.
    EXPECT_EQ(toText(v["parameters"]),
              "{\"addPhysicalDevices\":{\"maxDisks\":31,\"physicalDevices\":[\"" + drive12 + "\"]}}");
    EXPECT_EQ(toText(object(v, "properties")["isAllowed"]), "[true]");
    // A read-only caller is not told which drives could be added.
    EXPECT_FALSE(has(descriptor(4, "EXPANSION", *viewer), "parameters"));

    const std::string path = operation(4, "EXPANSION");
    struct Case {
        std::string body;
        long status;
        long long code;
    };
    // The first row is used again by its index after the loop, so it has to stay the one with the
    // other controller's drive.
    const Case refused[] = {
        // A drive of another controller is named as such; one not named
        // by its URI is no URI of this route.
        {R"({"action": "START", "parameters": {"physicalDevices": [")" + rig->uriPrefix() +
             "/1.0/servers/0/controllers/gen8/1/physicalDevices/12\"]}}",
         400, 69633},
        {R"({"action": "START", "parameters": {"physicalDevices": ["12"]}})", 400, 5002},
        {R"({"action": "START", "parameters": {"physicalDevices": []}})", 400, 5002},
        {R"({"action": "START"})", 400, 5002},
        // START is the one action the descriptor lists and the route
        // takes; any other word is refused naming the action.
        {R"({"action": "STOP"})", 400, 69633},
        {R"({"action": "PAUSE"})", 400, 69633},
        {R"({"action": "start"})", 400, 69633},
        {R"({"action": "RESUME"})", 400, 69633},
    };
    for (const Case& c : refused) {
        const e2e::Response r = post(path, c.body);
        EXPECT_EQ(r.status, c.status) << c.body << " " << r.body;
        EXPECT_EQ(firstStatus(e2e::bodyOf(r)).code, c.code) << c.body;
    }
    // Posted again for its text, since the loop compares no more than status and code.
    EXPECT_EQ(e2e::firstDescription(post(path, refused[0].body)),
              "Schema validation error Additional Info: The member \"parameters.physicalDevices\" names a drive "
              "of another controller.");
    EXPECT_EQ(toText(properties(4)["physicalDeviceCountInSpan"]), "[1]") << "nothing added";

    const e2e::Response r = post(path, adding);
    ASSERT_EQ(r.status, 200) << r.body;
    json::Object p = awaitDescriptor(4, "EXPANSION", [](const json::Object& p) { return textOf(p, "state") == "ONGOING"; });
    EXPECT_EQ(textOf(p, "state"), "ONGOING");
    // A running expansion is not stopped: the route takes no STOP, and a
    // second START is refused while the array grows.
    const e2e::Response busy = post(path, R"({"action": "STOP"})");
    EXPECT_EQ(busy.status, 400) << busy.body;
    EXPECT_EQ(firstStatus(e2e::bodyOf(busy)).code, 69633);
    // A body that was accepted a moment ago is now refused with 500 and code 69636, where a second
    // consistency check gets 400 and 69637.
    const e2e::Response again = post(path, adding);
    EXPECT_EQ(again.status, 500) << again.body;
    EXPECT_EQ(firstStatus(e2e::bodyOf(again)).code, 69636);
    sim("tick 40");
    p = awaitDescriptor(4, "EXPANSION", [](const json::Object& p) { return textOf(p, "state") == "NOT-RUNNING"; });
    EXPECT_EQ(textOf(p, "state"), "NOT-RUNNING");
    // The drive group grew by the drive.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    json::Object grown;
    // Refreshes before each read, because the end of the expansion and the drive's new layout are
    // separate records and the second may still be the old one.
    do {
        refresh();
        grown = properties(4);
        if (toText(grown["physicalDeviceCountInSpan"]) == "[2]") break;
        usleep(50 * 1000);
    } while (std::chrono::steady_clock::now() < until);
    EXPECT_EQ(toText(grown["physicalDeviceCountInSpan"]), "[2]");
}

TEST_F(Gen8VirtualDriveOperations, AFailedCommandAnswersTheControllersCodeAndText)
{
    // Each action's own command fails as the firmware's invalid id.
    const struct {
        const char* opcode;
        const char* method;
        std::string path;
        const char* body;
    } cases[] = {
        {"0x030A0100", "POST", operation(1, "LOCATE"), R"({"action": "START"})"},
        {"0x03060100", "POST", operation(1, "INITIALIZATION"), R"({"action": "FAST"})"},
        {"0x03090000", "POST", operation(2, "DELETE"), R"({"action": "START", "parameters": {"purgeCache": false}})"},
        {"0x03040000", "PUT", LIST + "/2", R"({"name": "unwritten"})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The answer's code is the status given here, 7. The detail bytes 0b 00 form the number 11
        // with the low byte first, which is the id in the expected text.
        ASSERT_EQ(sim(std::string("fail vorlex8 0 ") + c.opcode + " status=7 detail=0b00"), "ok");
        const e2e::Response r = rig->request(c.method, rig->uriPrefix() + c.path, c.body, {*admin});
        // Comes right after the request and before the checks, so a failure that was not used up
        // cannot hit the next row's command.
        sim("clear");
        EXPECT_EQ(r.status, 500) << r.body;
        EXPECT_EQ(firstStatus(e2e::bodyOf(r)).code, 7) << r.body;
        EXPECT_EQ(firstStatus(e2e::bodyOf(r)).description, "The id 11 is not valid") << r.body;
    }
    EXPECT_EQ(textOf(modelDrive(2), "name"), "parity-b") << "neither deleted nor renamed";
    EXPECT_FALSE(static_cast<const json::Boolean&>(modelDrive(1)["locate"]).Value());
}

TEST_F(Gen8VirtualDriveOperations, AnOperatingSystemQueryThatFailsCountsAsTheSystemDrive)
{
    // Drive 2 holds no system; the query failing cannot tell, so the
    // destructive actions ask for confirmation.
    ASSERT_EQ(sim("fail vorlex8 0 1/4 status=0x10000010 count=100"), "ok");
    e2e::Response r = post(operation(2, "DELETE"), R"({"action": "START", "parameters": {"purgeCache": false}})");
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(firstStatus(e2e::bodyOf(r)).code, 5051);
    // The refusal is the same 5051 that target 4 gets as the real system drive, so a caller cannot
    // tell the two cases apart by the code.
    r = post(operation(2, "INITIALIZATION"), R"({"action": "FAST"})");
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(firstStatus(e2e::bodyOf(r)).code, 5051);
    sim("clear");
    EXPECT_EQ(textOf(modelDrive(2), "name"), "parity-b");
    EXPECT_TRUE(static_cast<const json::Object&>(modelDrive(2)["operations"]).Begin() ==
                static_cast<const json::Object&>(modelDrive(2)["operations"]).End());
}

TEST_F(Gen8VirtualDriveOperations, ABackgroundCheckIsOnlyStoppedPausedOrResumedWhereTheControllerOffersIt)
{
    const std::string path = operation(1, "BACKGROUND-CONSISTENCY-CHECK");
    // None runs: each word is refused and nothing is sent.
    for (const char* action : {"START", "STOP", "PAUSE", "RESUME", "stop"}) {
        const e2e::Response r = post(path, std::string(R"({"action": ")") + action + "\"}");
        // Asks for no exact status or code, because the five words are not all refused for the
        // same reason: "stop" is no known word, while the others are ones the drive does not
        // offer.
        EXPECT_GE(r.status, 400) << action << " " << r.body;
        EXPECT_NE(firstStatus(e2e::bodyOf(r)).code, 0) << action;
    }
    EXPECT_TRUE(static_cast<const json::Object&>(modelDrive(1)["operations"]).Begin() ==
                static_cast<const json::Object&>(modelDrive(1)["operations"]).End());
}

// Last: the drives it deletes are gone for the suite's later tests.
TEST_F(Gen8VirtualDriveOperations, DeleteRemovesTheDriveAndTheSystemDriveOnlyWhenConfirmed)
{
    // purgeCache is given, so the one thing missing is the confirmation for the system drive.
    e2e::Response r = post(operation(4, "DELETE"), R"({"action": "START", "parameters": {"purgeCache": false}})");
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(firstStatus(e2e::bodyOf(r)).code, 5051);
    r = post(operation(2, "DELETE"), R"({"action": "STOP", "parameters": {"purgeCache": false}})");
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(firstStatus(e2e::bodyOf(r)).code, 69633);
    // purgeCache has to be in the request even for a drive that needs no confirmation; there is no
    // default for it.
    r = post(operation(2, "DELETE"), R"({"action": "START"})");
    EXPECT_EQ(r.status, 400) << r.body;
    EXPECT_EQ(firstStatus(e2e::bodyOf(r)).code, 69633) << r.body;
    // The target of the last two refused requests still exists, so the deletion that follows is
    // the first to take effect.
    EXPECT_EQ(textOf(modelDrive(2), "name"), "parity-b");

    r = post(operation(2, "DELETE"), R"({"action": "START", "parameters": {"purgeCache": true}})");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_TRUE(modelDrive(2).Begin() == modelDrive(2).End()) << "deleted";
    // Confirmed this time, with both members in the body: isDestructive does not stand in for
    // purgeCache.
    r = post(operation(4, "DELETE"), R"({"action": "START", "parameters": {"purgeCache": false, "isDestructive": true}})");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_TRUE(modelDrive(4).Begin() == modelDrive(4).End()) << "deleted";

    // What the descriptor lists is what its POST needs.
    const json::Object listed = descriptor(1, "DELETE");
    ASSERT_TRUE(has(listed, "parameters")) << toText(listed);
    // toText gives valid JSON, so the listed parameters go into the body unchanged, as a client
    // would hand them back. Targets 0 and 3 are what remains afterwards.
    r = post(operation(1, "DELETE"), "{\"action\": \"START\", \"parameters\": " + toText(listed["parameters"]) + "}");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_TRUE(modelDrive(1).Begin() == modelDrive(1).End()) << "deleted";
}

}  // namespace
