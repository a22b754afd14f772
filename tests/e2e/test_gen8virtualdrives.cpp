// The virtual drives of a Gen8 controller through lighttpd, on a topology
// of mirrors, parity drives sharing a drive group, a spanned drive, a
// stripe and a foreign configuration: the list in ascending target id with
// each entry equal to the single-drive answer, the RAID texts and member
// counts of each kind, the health asked only for drives that are not
// optimal, member drives as the drive route answers them, the drives of a
// drive group, property changes that persist, and the answers to bad ids,
// bodies and failed reads.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"

#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libsysbase/Json.h"

namespace {

const char* const TOPOLOGY = R"({"clock": "manual", "controllers": [
  {"kind": "GEN8", "product": "SIM-GEN8 VD", "serial": "SIMG8VD1", "sasAddress": "0x500605b000000e71",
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
     {"deviceId": 11, "enclosure": 2, "slot": 11, "blocks": 3907029168, "state": "online"}],
   "arrays": [{"ref": 0, "drives": [0, 1]}, {"ref": 1, "drives": [2, 3, 4]},
              {"ref": 2, "drives": [5, 6]}, {"ref": 3, "drives": [7, 8]}, {"ref": 4, "drives": [9]}],
   "virtualDrives": [
     {"targetId": 0, "raid": 1, "arrays": [0], "name": "mirror"},
     {"targetId": 1, "raid": 5, "arrays": [1], "blocksPerDrive": 1000000000, "name": "parity-a"},
     {"targetId": 2, "raid": 5, "arrays": [1], "name": "parity-b"},
     {"targetId": 3, "raid": 10, "arrays": [2, 3], "name": "spanned"},
     {"targetId": 4, "raid": 0, "arrays": [4], "name": "stripe"}],
   "foreign": [{"arrays": [{"ref": 10, "drives": [10, 11]}],
                "virtualDrives": [{"targetId": 7, "raid": 1, "arrays": [10], "name": "visitor"}]}]}
]})";

const char* const BASE = "/1.0/servers/0/controllers/gen8/0";
const std::string LIST = std::string(BASE) + "/virtualdrives";

// Any element as compact JSON text: written inside an object, then cut out.
std::string toText(const json::UnknownElement& e)
{
    json::Object holder;
    holder["e"] = e;
    std::string text;
    json::Writer::Append(holder, text);
    std::string compact;
    bool quoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (ch == '"' && (i == 0 || text[i - 1] != '\\')) quoted = !quoted;
        if (!quoted && (ch == ' ' || ch == '\n' || ch == '\t')) continue;
        compact += ch;
    }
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
std::vector<std::string> memberNames(const json::Object& o)
{
    std::vector<std::string> names;
    for (const json::Object::Member& m : o) names.push_back(m.name);
    return names;
}
const json::Object& object(const json::Object& o, const char* name)
{
    static const json::Object none;
    auto found = o.Find(name);
    return found != o.End() && found->element.type() == json::Type::Object
               ? static_cast<const json::Object&>(found->element)
               : none;
}
struct Status {
    long long code = -1;
    std::string description = "<none>";
};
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

class Gen8VirtualDrives : public e2e::LoggedInTest<Gen8VirtualDrives> {
public:
    static constexpr const char* NAME = "gen8virtualdrives";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        e2e::writeFile(folder + "/topology.json", TOPOLOGY);
        options.env["ZALTRA_SIM_TOPOLOGY"] = folder + "/topology.json";
        options.extraPlugins.push_back(ZALTRA_E2E_EVENT_PRODUCER);
        // The array scan the drive-group list reads.
        options.extraPlugins.push_back(ZALTRA_E2E_STAND_INS);
    }

protected:
    void TearDown() override
    {
        if (rig == nullptr) return;
        sim("clear");
        for (int id = 0; id < 5; ++id) sim("patch 0 ld " + std::to_string(id) + " clear");
        refresh();
    }

    static e2e::Response get(const std::string& path, const std::string& cookie = std::string())
    {
        return rig->request("GET", rig->uriPrefix() + path, "", {cookie.empty() ? *admin : cookie});
    }
    static e2e::Response put(const std::string& path, const std::string& body,
                             const std::string& cookie = std::string())
    {
        return rig->request("PUT", rig->uriPrefix() + path, body, {cookie.empty() ? *admin : cookie});
    }
    static json::Object value(const std::string& path)
    {
        const e2e::Response r = get(path);
        EXPECT_EQ(r.status, 200) << path << " " << r.body;
        return object(e2e::bodyOf(r), "value");
    }
    static json::Object properties(unsigned target)
    {
        return object(value(LIST + "/" + std::to_string(target)), "properties");
    }
    // The command layer keeps the records it read: the controller's
    // re-initialisation has it read them again.
    static void refresh() { sim("event 0 14"); }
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
    EXPECT_EQ(memberNames(body), (std::vector<std::string>{"values", "status", "count"}));
    const json::Array& values = body["values"];
    ASSERT_EQ(values.Size(), 5u);
    EXPECT_EQ(static_cast<const json::Number&>(body["count"]).Value(), 5);
    for (unsigned i = 0; i < values.Size(); ++i) {
        const json::Object& entry = values[i];
        const std::string uri = rig->uriPrefix() + LIST + "/" + std::to_string(i);
        EXPECT_EQ(textOf(object(entry, "self"), "uri"), uri);
        EXPECT_EQ(memberNames(entry), (std::vector<std::string>{"self", "properties", "modifiableProperties", "uris"}));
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
        const char* consistent;
        const char* name;
    };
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
        EXPECT_EQ(toText(p["state"]), "[\"OPTIMAL\"]");
        EXPECT_EQ(toText(p["health"]), "{\"state\":\"OPTIMAL\"}");
    }
    // 1000000000 blocks on each of three drives, one of them parity.
    const json::Object size = object(object(properties(1), "size"), "storage");
    EXPECT_EQ(static_cast<const json::Number&>(size["512blocks"]).Value(), 2000000000.0);
    EXPECT_EQ(textOf(size, "unit"), "GiB");
    // The two drives of one drive group name the same group.
    const json::Object a = object(value(LIST + "/1"), "uris");
    const json::Object b = object(value(LIST + "/2"), "uris");
    EXPECT_EQ(textOf(a, "driveGroup"), textOf(b, "driveGroup"));
    EXPECT_EQ(textOf(a, "driveGroup"), rig->uriPrefix() + std::string(BASE) + "/drivegroups/1");
    EXPECT_EQ(textOf(object(value(LIST + "/3"), "uris"), "driveGroup"),
              rig->uriPrefix() + std::string(BASE) + "/drivegroups/2");
}

TEST_F(Gen8VirtualDrives, ADriveNotOptimalOrBlockedGetsTheHealthRoutesAnswer)
{
    ASSERT_EQ(sim("ld 0 3 state=2"), "ok");
    refresh();
    json::Object p = awaitProperties(3, [](const json::Object& p) { return textOf(p, "state") != "[\"OPTIMAL\"]"; });
    EXPECT_EQ(toText(p["state"]), "[\"DEGRADED\"]");
    const json::Object& health = object(p, "health");
    EXPECT_NE(textOf(health, "state"), "OPTIMAL") << toText(health);
    EXPECT_TRUE(has(health, "details")) << toText(health);

    ASSERT_EQ(sim("patch 0 ld 0 QX8_LD_PARAMETERS accessPolicy=2 accessPolicyStatus=1"), "ok");
    refresh();
    p = awaitProperties(0, [](const json::Object& p) { return has(p, "accessPolicyMismatchReason"); });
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
    // The array scan's group "0" holds targets 0 and 1.
    const json::Object body = e2e::bodyOf(get(std::string(BASE) + "/drivegroups/0/virtualdrives"));
    EXPECT_EQ(memberNames(body), (std::vector<std::string>{"values", "status", "count"}));
    const json::Array& values = body["values"];
    ASSERT_EQ(values.Size(), 2u);
    for (unsigned i = 0; i < 2; ++i) {
        const json::Object& entry = values[i];
        EXPECT_EQ(textOf(object(entry, "self"), "uri"),
                  rig->uriPrefix() + std::string(BASE) + "/virtualDrives/" + std::to_string(i));
        EXPECT_EQ(toText(entry["properties"]), toText(properties(i)));
        EXPECT_TRUE(has(entry, "modifiableProperties"));
    }
    const e2e::Response missing = get(std::string(BASE) + "/drivegroups/02/virtualdrives");
    EXPECT_EQ(missing.status, 400);
    EXPECT_EQ(firstStatus(e2e::bodyOf(missing)).description, "invalid Array id ");
    const json::Object foreign = e2e::bodyOf(get(std::string(BASE) + "/drivegroups/2/virtualdrives?foreign=1"));
    EXPECT_EQ(firstStatus(foreign).code, 0);
    EXPECT_EQ(static_cast<const json::Number&>(foreign["count"]).Value(), 0);
}

TEST_F(Gen8VirtualDrives, AForeignDriveIsReadFromTheForeignConfiguration)
{
    const json::Object v = value(LIST + "/7?foreign=1");
    EXPECT_EQ(memberNames(v), (std::vector<std::string>{"self", "properties", "uris"}));
    EXPECT_EQ(textOf(object(v, "properties"), "name"), "visitor");
    EXPECT_EQ(textOf(object(v, "properties"), "locality"), "FOREIGN");
    EXPECT_EQ(textOf(object(v, "self"), "uri"), rig->uriPrefix() + LIST + "/7");
    // Not among the native drives; a query without "foreign" asks for them.
    for (const char* query : {"", "?x=1", "?foreign=256", "?foreign=yes"}) {
        const json::Object body = e2e::bodyOf(get(LIST + "/7" + query));
        EXPECT_EQ(firstStatus(body).code, 69634) << query;
        EXPECT_FALSE(has(body, "value")) << query;
    }
}

TEST_F(Gen8VirtualDrives, NameAndPoliciesChangeTheDriveAndTheRestStays)
{
    const json::Object before = properties(2);
    e2e::Response r = put(LIST + "/2", R"({"name": "fifteen-chars-x", "setting": {"readPolicy": "NO-READ-AHEAD",
                                          "diskCachePolicy": "DISABLED"}})");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(firstStatus(e2e::bodyOf(r)).description, "success");
    json::Object p = awaitProperties(2, [](const json::Object& p) { return textOf(p, "name") == "fifteen-chars-x"; });
    EXPECT_EQ(textOf(p, "name"), "fifteen-chars-x");
    EXPECT_EQ(textOf(object(p, "setting"), "readPolicy"), "NO-READ-AHEAD");
    EXPECT_EQ(textOf(p, "diskCachePolicy"), "DISABLED");
    // The write policy was not named: it stays.
    EXPECT_EQ(textOf(object(p, "setting"), "writePolicy"), textOf(object(before, "setting"), "writePolicy"));
    EXPECT_EQ(textOf(object(p, "setting"), "writePolicy"), "WRITE-BACK");
    EXPECT_EQ(textOf(object(properties(1), "setting"), "readPolicy"), "READ-AHEAD") << "another drive";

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
    struct Case {
        const char* path;
        const char* body;
        long status;
        long long code;  // -1: no "status"
        const char* description;
    };
    const Case cases[] = {
        {"/7a", "{}", 404, 69633, "Schema validation error"},
        {"/65536", "{}", 404, 69633, "Schema validation error"},
        {"/0", R"({"name": "sixteen-chars-xy"})", 400, 2, "Character length exceeds allowed limit of 15"},
        {"/0", R"({"setting": {"readPolicy": ""}})", 400, 2, "Invalid read policy received"},
        {"/0", R"({"setting": {"readPolicy": 5, "diskCachePolicy": ""}})", 400, 2, "Invalid read policy received"},
        {"/0", R"({"setting": {"writePolicy": ""}})", 400, 2, "Invalid write policy received"},
        {"/0", R"({"setting": {"ioCachePolicy": ""}})", 400, 2, "Invalid IO policy received"},
        {"/0", R"({"setting": {"diskCachePolicy": ""}})", 400, 2, "Invalid disk cache policy received"},
        {"/0", R"({"name": "renamed", "setting": {"readPolicy": "read-ahead"}})", 400, -1, ""},
        {"/0", R"({"name": 5})", 400, -1, ""},
        {"/0", R"({"setting": "READ-AHEAD"})", 400, -1, ""},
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
    EXPECT_EQ(textOf(properties(0), "name"), "mirror");
    EXPECT_EQ(textOf(object(properties(0), "setting"), "readPolicy"), "READ-AHEAD");

    // A read-only session is refused before anything is read.
    const e2e::Response viewer = put(LIST + "/0", R"({"name": "viewer"})", *Gen8VirtualDrives::viewer);
    EXPECT_EQ(viewer.status, 403) << viewer.body;
    EXPECT_EQ(textOf(properties(0), "name"), "mirror");

    for (const char* path : {"/7a", "/65536", "/-1"}) {
        const e2e::Response g = get(LIST + path);
        EXPECT_EQ(g.status, 404) << path;
        EXPECT_EQ(firstStatus(e2e::bodyOf(g)).code, 69633) << path;
    }
}

TEST_F(Gen8VirtualDrives, FailedReadsAnswerTheirFailure)
{
    // The configuration read (0x04010000) fails once for each request.
    ASSERT_EQ(sim("fail vorlex8 0 0x04010000 status=12 count=1"), "ok");
    refresh();
    e2e::Response r = get(LIST);
    EXPECT_EQ(r.status, 400) << r.body;
    json::Object body = e2e::bodyOf(r);
    EXPECT_EQ(firstStatus(body).code, 2);
    EXPECT_EQ(firstStatus(body).description, "readGen8ForeignConfigrationData failed");
    EXPECT_EQ(toText(body["values"]), "[]");

    ASSERT_EQ(sim("fail vorlex8 0 0x04010000 status=12 count=1"), "ok");
    refresh();
    r = get(LIST + "/3/physicalDevices");
    EXPECT_EQ(r.status, 500) << r.body;
    body = e2e::bodyOf(r);
    EXPECT_NE(firstStatus(body).code, 0) << r.body;
    EXPECT_NE(firstStatus(body).description, "<none>") << r.body;
    EXPECT_EQ(toText(body["values"]), "[]");
}

}  // namespace
