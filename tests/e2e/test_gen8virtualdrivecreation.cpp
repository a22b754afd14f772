// New virtual drives on a Gen8 controller through lighttpd, on a
// controller of its own: new groups of one and of several elements, with
// a dedicated spare, a RAID 10 over more than 32 drives in the spans
// asked (or the controller's, where none are, in one group of a simple
// request or in several), a locked drive erased for
// its new group, and new virtual drives in the free space of an existing
// group. The simulator's model shows what was added; every refusal leaves
// it as it was.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "libsysbase/Json.h"

namespace {

// Requests that create virtual drives are built as JSON text by small helpers, sent through the
// server, and judged by the simulator's model rather than by the answer alone. The first fixture
// runs on a topology generated here and puts the model back after each test, waiting until the
// server's array scan agrees; three smaller fixtures cover the shipped topology, a gap between two
// drives and a group with a missing member. A test that patches the controller must have the
// server refresh before it sends a request that depends on the patch. Failure tests count the
// firmware reads a request makes, so their order matters.
const std::string CONTROLLER = "/1.0/servers/0/controllers/gen8/0";
// With 40 drives from 13 on, the block ends at drive 52 and WIDE_EXTRA_FIRST comes out as 53.
const int BIG_GROUP_FIRST = 13;
const int BIG_GROUP_DRIVES = 40;
// Beyond them, drives enough for two RAID 10 groups too wide for one span.
const int WIDE_EXTRA_FIRST = BIG_GROUP_FIRST + BIG_GROUP_DRIVES;
// 32 more drives make 72 in a row, from 13 to 84, which is enough for the two groups of 36 that
// one test asks for.
const int WIDE_EXTRA_DRIVES = 32;

// Group 0: drives 0 to 3 under a RAID 5 that uses a quarter of each drive;
// drives 4 to 11 free, drive 12 free but locked, drives 13 to 52 free for
// the large RAID 10 and 53 to 84 free beside them. (Gen8 names drives by persistent ids, given in the
// order of this list: here they are the device ids.)
std::string topology()
{
    // Collects the drive objects as text, with a separator before all but the first, so that the
    // result can be set between the brackets below.
    std::string drives;
    const auto drive = [&](int id, const std::string& more) {
        // The text in "more" is pasted in before the closing brace and has to bring its own
        // leading comma.
        drives += std::string(drives.empty() ? "" : ",\n") + R"({"deviceId": )" + std::to_string(id) +
                  R"(, "blocks": 2000000, "serial": "SIMVC)" + std::to_string(id) + "\"" + more + "}";
    };
    for (int id = 0; id < 4; ++id) drive(id, R"(, "state": "online")");
    for (int id = 4; id < 12; ++id) drive(id, "");
    drive(12, R"(, "security": "locked")");
    // The ids run on without a gap, which keeps each drive's position in the list equal to its id;
    // tests index the model's drives that way, as in drives[12] for the locked one.
    for (int id = BIG_GROUP_FIRST; id < WIDE_EXTRA_FIRST + WIDE_EXTRA_DRIVES; ++id) drive(id, "");
    // The old drive takes 500000 of 2000000 blocks on each of four members, leaving 1500000 on
    // each. RAID 5 has three members' worth of data, so the group has 4500000 blocks free.
    return R"({"clock": "manual", "controllers": [
  {"kind": "GEN8", "product": "SIM-GEN8 Create", "serial": "SIMVC01", "sasAddress": "0x5000000000000e01",
   "gen8MaxLds": 64, "pci": {"bus": 11, "device": 0, "function": 0},
   "drives": [)" + drives + R"(],
   "arrays": [{"ref": 0, "drives": [0, 1, 2, 3]}],
   "virtualDrives": [{"targetId": 0, "raid": 5, "arrays": [0], "blocksPerDrive": 500000, "name": "old"}]}
]})";
}

// The quotes are part of the result, so it can be pasted into a JSON array or after a member name.
// The prefix is written out because the route refuses a drive URI without it.
std::string driveUri(int id) { return "\"/orvane/storage/qx/api" + CONTROLLER + "/physicalDevices/" + std::to_string(id) + "\""; }
// Takes a first id and a count, not a last id: uris(4, 3) names drives 4, 5 and 6.
std::string uris(int first, int count)
{
    std::string out;
    for (int id = first; id < first + count; ++id) out += (out.empty() ? "" : ", ") + driveUri(id);
    return out;
}
// The value is written by std::to_string for a double, so 300 goes out as 300.000000, which is
// still a JSON number. Neither name nor unit is escaped.
std::string virtualDrive(const std::string& name, double value, const std::string& unit)
{
    return R"({"name": ")" + name + R"(", "size": {"storage": {"value": )" + std::to_string(value) + R"(, "unit": ")" +
           unit + R"("}}})";
}
// The spans are pasted in as text and not checked, which lets a test send "20, 20", an empty list
// or a quoted number. Anything in "more" must start with a comma.
std::string group(const std::string& level, const std::string& drives, const std::string& spans,
                  const std::string& more = std::string())
{
    return R"({"raidLevel": ")" + level + R"(", "physicalDevices": [)" + drives + R"(], "spanDrives": [)" + spans +
           "]" + more + "}";
}

// The code of an answer's first status entry; -1 without one.
long long codeOf(const e2e::Response& r)
{
    const json::Object body = e2e::bodyOf(r);
    auto found = body.Find("status");
    if (found == body.End()) return -1;
    const json::Object& first = static_cast<const json::Array&>(found->element)[0];
    // The code is widened to long long so that it compares directly with the expected codes, among
    // them the -1 that stands for an answer without a status.
    return (long long)static_cast<const json::Number&>(first["code"]).Value();
}

// Each test starts from group 0 with its one virtual drive and the free drives beside it;
// TearDown() sees to that. The model is read through gen8() and searched with vdNamed() and
// arrayOf().
class Gen8VirtualDriveCreation : public e2e::LoggedInTest<Gen8VirtualDriveCreation> {
public:
    static constexpr const char* NAME = "gen8vdcreate";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        e2e::writeFile(folder + "/topology.json", topology());
        options.env["ZALTRA_SIM_TOPOLOGY"] = folder + "/topology.json";
        // Its failures land on a command layer that has not read the
        // drives yet: no start-up warm-up.
        options.leaveOut.push_back("libprewarm.so");
    }

protected:
    // Posts the body as the admin unless another session is given, and leaves the status to the
    // caller.
    static e2e::Response create(const std::string& body, const std::string* session = nullptr)
    {
        return rig->request("POST", rig->uriPrefix() + CONTROLLER + "/virtualdrives", body, {session ? *session : *admin});
    }
    // The suite's one controller in the simulator's model.
    static nlohmann::json gen8() { return model()[0]; }
    // The array scan's group count, once the controller's events have
    // brought the records up to date.
    static std::size_t groupsOnceListed(std::size_t wanted)
    {
        // Polls the scan up to 150 times, 200 ms apart, so about 30 seconds of waiting at most.
        // The last count is returned even when it is not the wanted one, so a caller that compares
        // it fails with the count that was seen. An answer without "driveGroup" counts as no
        // groups.
        std::size_t count = 0;
        sim("settle");
        for (int i = 0; i < 150; ++i) {
            const e2e::Response r = rig->request("GET", rig->uriPrefix() + CONTROLLER + "/arrayhelper", "", {*admin});
            const json::Object body = e2e::bodyOf(r);
            auto found = body.Find("driveGroup");
            count = found == body.End() ? 0 : static_cast<const json::Array&>(found->element).Size();
            if (count == wanted) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return count;
    }
    // The pointer leads into the document passed in, so that document must be a named variable
    // that outlives it; the result of gen8() passed directly would be gone by the next statement.
    // Null means no drive has the name.
    static const nlohmann::json* vdNamed(const nlohmann::json& c, const std::string& name)
    {
        for (const nlohmann::json& v : c["virtualDrives"])
            if (v["name"] == name) return &v;
        return nullptr;
    }
    // Searches by the array's "ref" value and not by its position, as the "arrays" member of a
    // virtual drive holds refs. The same lifetime rule holds as for vdNamed().
    static const nlohmann::json* arrayOf(const nlohmann::json& c, unsigned ref)
    {
        for (const nlohmann::json& a : c["arrays"])
            if (a["ref"] == ref) return &a;
        return nullptr;
    }
    void TearDown() override
    {
        if (rig == nullptr) return;
        // The order matters: first the model is put back, then the event makes the command layer
        // read its records again, and then the wait for one group keeps the next test from meeting
        // groups of this one.
        ASSERT_EQ(sim("reset"), "ok");
        sim("event 0 14");
        groupsOnceListed(1);
    }
};

TEST_F(Gen8VirtualDriveCreation, OneNewGroupWithADedicatedSpare)
{
    // Drives 4, 5 and 6 form the RAID 5 group in a single span of three, and drive 7 is its spare.
    // All four are free in the topology.
    const std::string body = R"({"parameters": [{"driveGroup": )" + group("5", uris(4, 3), "3") +
                             R"(, "virtualDrives": [)" + virtualDrive("fresh", 300, "MiB") +
                             R"(], "spares": [{"physicalDevice": )" + driveUri(7) +
                             R"(, "spareType": "DEDICATED-HOT-SPARE"}]}]})";
    const e2e::Response r = create(body);
    ASSERT_EQ(r.status, 201) << r.body;
    EXPECT_EQ(codeOf(r), 0);
    const nlohmann::json c = gen8();
    const nlohmann::json* vd = vdNamed(c, "fresh");
    ASSERT_NE(vd, nullptr) << c["virtualDrives"].dump();
    EXPECT_EQ((*vd)["raid"], 5);
    // 300 MiB over two data drives: 307200 blocks on each, a whole number of 64 KiB stripes.
    EXPECT_EQ((*vd)["blocksPerDrive"], 307200);
    EXPECT_EQ((*vd)["stripe"], 7);
    // The new group has arrays of its own, so the drive starts at block 0 and not behind the old
    // drive of group 0.
    EXPECT_EQ((*vd)["startBlock"], 0);
    EXPECT_EQ((*vd)["targetId"], 1);  // target 0 is in use
    ASSERT_EQ((*vd)["arrays"].size(), 1u);
    const nlohmann::json* array = arrayOf(c, (*vd)["arrays"][0]);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ((*array)["drives"], nlohmann::json::array({4, 5, 6}));
    ASSERT_EQ(c["spares"].size(), 1u);
    EXPECT_EQ(c["spares"][0]["deviceId"], 7);
    EXPECT_TRUE(c["spares"][0]["dedicated"].get<bool>());
    // A dedicated spare is tied to the arrays it serves; here that must be exactly the new
    // drive's.
    EXPECT_EQ(c["spares"][0]["arrays"], (*vd)["arrays"]);
    // The model has changed at once, but the scan follows through events. The two groups are the
    // old one and the new one.
    EXPECT_EQ(groupsOnceListed(2), 2u);
}

// The array goes with its last logical drive: the drives are free again
// and the configuration service counts what the scan lists.
TEST_F(Gen8VirtualDriveCreation, ACreationAndItsDeleteLeaveTheDrivesAndTheCountsAsTheyWere)
{
    const std::string service = rig->uriPrefix() + "/1.0/servers/0/qx/controller/gen8/0/configurationservice";
    // Joins the two count objects into one text, so that a before and after comparison covers each
    // value in them without naming any.
    const auto counts = [&] {
        const e2e::Response r = rig->request("GET", service, "", {*admin});
        EXPECT_EQ(r.status, 200) << r.body;
        const json::Object body = e2e::bodyOf(r);
        const json::Object& properties =
            static_cast<const json::Object&>(static_cast<const json::Object&>(body["value"])["properties"]);
        return json::Writer::ToString(properties["configured"]) + json::Writer::ToString(properties["configurable"]);
    };
    const std::string countsBefore = counts();
    const nlohmann::json before = gen8();

    const std::string body = R"({"parameters": [{"driveGroup": )" + group("5", uris(4, 3), "3") +
                             R"(, "virtualDrives": [)" + virtualDrive("passing", 300, "MiB") +
                             R"(], "spares": [{"physicalDevice": )" + driveUri(7) +
                             R"(, "spareType": "DEDICATED-HOT-SPARE"}]}]})";
    ASSERT_EQ(create(body).status, 201);
    // The deletion waits until the scan lists the new group. Otherwise the later wait for one
    // group could be met by a scan that had not yet seen the creation.
    ASSERT_EQ(groupsOnceListed(2), 2u);
    const nlohmann::json created = gen8();
    const nlohmann::json* vd = vdNamed(created, "passing");
    ASSERT_NE(vd, nullptr);
    // The target id is taken from the model, because the controller assigns it and the request
    // does not name it.
    const std::string deletion = rig->uriPrefix() + CONTROLLER + "/virtualdrives/" +
                                 std::to_string((*vd)["targetId"].get<int>()) + "/operations/DELETE";
    const e2e::Response deleted =
        rig->request("POST", deletion, R"({"action": "START", "parameters": {"purgeCache": false}})", {*admin});
    ASSERT_EQ(deleted.status, 200) << deleted.body;

    const nlohmann::json after = gen8();
    // Arrays and spares are compared whole with the copy taken before the creation, so a leftover
    // array or a spare still tied to it shows up.
    EXPECT_EQ(after["arrays"], before["arrays"]);
    EXPECT_EQ(after["spares"], before["spares"]) << "the dedicated spare is free with its group";
    for (int id = 4; id <= 7; ++id) EXPECT_EQ(after["drives"][id]["state"], "unconfigured") << id;
    EXPECT_EQ(groupsOnceListed(1), 1u);
    std::string countsAfter;
    // The loop's condition reads the counts anew each round and stops once they match, after 100
    // rounds of 100 ms at the latest. The last reading is kept for the check below, which prints
    // it when it differs.
    for (int i = 0; i < 100 && (countsAfter = counts()) != countsBefore; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(countsAfter, countsBefore);
}

TEST_F(Gen8VirtualDriveCreation, SeveralNewGroupsAtOnce)
{
    // Two elements in one request: a mirror over drives 8 and 9, and a RAID 0 over drives 10 and
    // 11 with drive 5 as its spare. The spare names no spareType.
    const std::string body = R"({"parameters": [{"driveGroup": )" + group("1", uris(8, 2), "2") +
                             R"(, "virtualDrives": [)" + virtualDrive("mirrorA", 100, "MiB") + R"(]}, {"driveGroup": )" +
                             group("0", uris(10, 2), "2") + R"(, "virtualDrives": [)" +
                             virtualDrive("stripeB", 100, "MiB") + R"(], "spares": [{"physicalDevice": )" + driveUri(5) +
                             "}]}]}";
    const e2e::Response r = create(body);
    ASSERT_EQ(r.status, 201) << r.body;
    const nlohmann::json c = gen8();
    const nlohmann::json* mirror = vdNamed(c, "mirrorA");
    const nlohmann::json* stripe = vdNamed(c, "stripeB");
    ASSERT_TRUE(mirror != nullptr && stripe != nullptr) << c["virtualDrives"].dump();
    EXPECT_EQ((*mirror)["raid"], 1);
    EXPECT_EQ((*mirror)["blocksPerDrive"], 204800);  // each mirror holds it whole
    EXPECT_EQ((*stripe)["raid"], 0);
    // 100 MiB is 204800 blocks of 512 bytes. The RAID 0 splits them over two drives, 102400 on
    // each, while the mirror above needs all 204800 on both.
    EXPECT_EQ((*stripe)["blocksPerDrive"], 102400);
    // Both drives come from one request, so each must have been given a target id of its own.
    EXPECT_NE((*mirror)["targetId"], (*stripe)["targetId"]);
    EXPECT_EQ((*arrayOf(c, (*stripe)["arrays"][0]))["drives"], nlohmann::json::array({10, 11}));
    // The second element's spare serves its own group alone.
    ASSERT_EQ(c["spares"].size(), 1u);
    EXPECT_EQ(c["spares"][0]["arrays"], (*stripe)["arrays"]);
    // Three groups are the old one and the two new ones.
    EXPECT_EQ(groupsOnceListed(3), 3u);
}

TEST_F(Gen8VirtualDriveCreation, SeveralGroupsTakeEachPolicyAsATextOrAsTheServicesSetting)
{
    // A policy of another type in any group was read as none and built as
    // the default; one given as the service lists its settings is built
    // as that setting's default. The controller made to give new drives
    // read-ahead and write-back by default, which its service then lists.
    ASSERT_EQ(sim("patch 0 ctrl QX8_CTRL_PROPERTIES defaultLdPolicy=5"), "ok");
    // The patch changes the simulated controller only; the refresh makes the server read the new
    // defaults before any request relies on them.
    ASSERT_EQ(rig->request("POST", rig->uriPrefix() + CONTROLLER + "/operations/refresh", "{}", {*admin}).status, 200);
    // Builds a request of two groups whose only difference is the setting, so a test can put the
    // policy in question into the first or the second group. "{}" stands for a group that asks for
    // no policy.
    const auto request = [](const std::string& firstSetting, const std::string& secondSetting) {
        const auto drive = [](const std::string& name, const std::string& setting) {
            return R"({"name": ")" + name + R"(", "size": {"storage": {"value": 100, "unit": "MiB"}}, "setting": )" +
                   setting + "}";
        };
        return R"({"parameters": [{"driveGroup": )" + group("1", uris(8, 2), "2") + R"(, "virtualDrives": [)" +
               drive("first", firstSetting) + R"(]}, {"driveGroup": )" + group("0", uris(10, 2), "2") +
               R"(, "virtualDrives": [)" + drive("second", secondSetting) + "]}]}";
    };
    // The bad value is placed in either group, and once inside a "default" member, so that
    // checking only the first group or only plain values would not pass.
    const struct {
        const char* name;
        std::string body, member;
    } refused[] = {
        {"a read policy of a number in the second group", request("{}", R"({"readPolicy": 5})"),
         "virtualDrives[0].setting.readPolicy"},
        {"a write policy of a flag in the first group", request(R"({"writePolicy": true})", "{}"),
         "virtualDrives[0].setting.writePolicy"},
        {"a setting whose default is no text", request("{}", R"({"writePolicy": {"default": 1}})"),
         "virtualDrives[0].setting.writePolicy"},
    };
    for (const auto& k : refused) {
        const nlohmann::json before = model();
        const e2e::Response r = create(k.body);
        EXPECT_EQ(r.status, 400) << k.name << ": " << r.body;
        EXPECT_EQ(e2e::firstDescription(r), "Schema validation error Additional Info: The request has no member \"" +
                                                k.member + "\" of the type the route takes.")
            << k.name << ": " << r.body;
        // Events still under way are let through first, so that a change arriving late would be
        // seen by the comparison with the model taken before the request.
        sim("settle");
        EXPECT_EQ(changedSince(before), std::vector<std::string>{}) << k.name;
    }

    // The controller's defaults are now read-ahead and write-back. The first group asks for
    // another write policy and the second for another read policy, so a group built with the
    // defaults instead of its setting fails on one of the two.
    const e2e::Response r =
        create(request(R"({"readPolicy": "READ-AHEAD", "writePolicy": "WRITE-THRU"})",
                       R"({"readPolicy": {"default": "NO-READ-AHEAD", "allowed": ["NO-READ-AHEAD", "READ-AHEAD"]},
                           "writePolicy": {"default": "WRITE-BACK"}})"));
    ASSERT_EQ(r.status, 201) << r.body;
    const nlohmann::json c = gen8();
    for (const auto& expected : {std::make_pair("first", std::make_pair("READ-AHEAD", "WRITE-THRU")),
                                 std::make_pair("second", std::make_pair("NO-READ-AHEAD", "WRITE-BACK"))}) {
        const nlohmann::json* vd = vdNamed(c, expected.first);
        ASSERT_NE(vd, nullptr) << c["virtualDrives"].dump();
        // The policies are checked through the drive's own route, which gives them in the words
        // the request used.
        const e2e::Response read = rig->request(
            "GET", rig->uriPrefix() + CONTROLLER + "/virtualdrives/" + std::to_string((*vd)["targetId"].get<int>()), "",
            {*admin});
        const nlohmann::json setting = nlohmann::json::parse(read.body)["value"]["properties"]["setting"];
        EXPECT_EQ(setting["readPolicy"], expected.second.first) << expected.first << ": " << setting.dump();
        EXPECT_EQ(setting["writePolicy"], expected.second.second) << expected.first << ": " << setting.dump();
    }
    // The patch is removed and the controller read again, so that the tests after this one meet
    // its usual defaults.
    ASSERT_EQ(sim("patch 0 ctrl clear"), "ok");
    ASSERT_EQ(rig->request("POST", rig->uriPrefix() + CONTROLLER + "/operations/refresh", "{}", {*admin}).status, 200);
}

TEST_F(Gen8VirtualDriveCreation, ARaid10OverMoreThan32DrivesIsBuiltInTheSpansAskedOrRefused)
{
    // A controller whose configuration service lists a RAID 10 of up to 64
    // drives (the fewest in the low four bits, the most above). The
    // controller's own layout took the place of the spans asked before.
    const auto offerWideMirrors = [] {
        // By the layout described above, 1028 is 64 * 16 + 4: at least 4 drives and at most 64.
        // Without it the requests for 40 drives in one group could not be told apart by their
        // spans.
        ASSERT_EQ(sim("patch 0 ctrl QX8_CTRL_STATIC_INFO pdsForRaidLevel10a=1028 pdsForRaidLevel10b=1028"), "ok");
        ASSERT_EQ(rig->request("POST", rig->uriPrefix() + CONTROLLER + "/operations/refresh", "{}", {*admin}).status, 200);
    };
    offerWideMirrors();
    // What the service lists for the forty drives: the span counts that are
    // built, and no single span.
    const e2e::Response offered = rig->request("GET", rig->uriPrefix() + CONTROLLER + "/configurationService", "", {*admin});
    ASSERT_EQ(offered.status, 200) << offered.body.substr(0, 500);
    const nlohmann::json levels = nlohmann::json::parse(offered.body)["value"]["properties"]["raidLevels"];
    nlohmann::json listed;
    for (const nlohmann::json& level : levels)
        if (level["raidLevel"] == "10")
            for (const nlohmann::json& row : level["physicalDeviceDistribution"])
                if (row["count"] == BIG_GROUP_DRIVES) listed = row["possibleSpanCount"];
    // Forty drives split into equal spans of 20, 10 or 8. Five in each of eight spans is odd and
    // cannot be mirrored, ten spans of four exceed the controller's eight, and one span of forty
    // exceeds the 32 drives a span can hold.
    EXPECT_EQ(listed, nlohmann::json::array({2, 4, 5})) << levels.dump().substr(0, 2000);

    // Two layouts the service lists, followed by three it does not: one span that is too wide, ten
    // spans where eight are the limit, and spans of unequal size. In each layout the spans add up
    // to all forty drives, so only their shape can be the reason for a refusal.
    const struct {
        const char* spans;
        unsigned count, perSpan;  // 0: refused
    } layouts[] = {{"20, 20", 2, 20}, {"10, 10, 10, 10", 4, 10}, {"40", 0, 0}, {"4, 4, 4, 4, 4, 4, 4, 4, 4, 4", 0, 0},
                   {"20, 10, 10", 0, 0}};
    for (const auto& layout : layouts) {
        const nlohmann::json before = model();
        const e2e::Response r = create(R"({"parameters": [{"driveGroup": )" +
                                       group("10", uris(BIG_GROUP_FIRST, BIG_GROUP_DRIVES), layout.spans) +
                                       R"(, "virtualDrives": [)" + virtualDrive("wide", 1, "GiB") + "]}]}");
        // A refusal has to name the spans and leave the model exactly as it was; the loop then
        // goes on without a reset, since there is nothing to undo.
        if (layout.count == 0) {
            EXPECT_EQ(r.status, 400) << layout.spans << ": " << r.body;
            EXPECT_EQ(e2e::firstDescription(r), e2e::valueNotTaken("driveGroup.spanDrives")) << layout.spans;
            EXPECT_EQ(changedSince(before), std::vector<std::string>{}) << layout.spans;
            continue;
        }
        ASSERT_EQ(r.status, 201) << layout.spans << ": " << r.body;
        const nlohmann::json c = gen8();
        const nlohmann::json* vd = vdNamed(c, "wide");
        ASSERT_NE(vd, nullptr) << layout.spans;
        EXPECT_EQ((*vd)["raid"], 10) << layout.spans;
        // Each span is an array of its own in the model, so the number of arrays is the number of
        // spans.
        ASSERT_EQ((*vd)["arrays"].size(), layout.count) << layout.spans;
        for (const nlohmann::json& ref : (*vd)["arrays"])
            EXPECT_EQ((*arrayOf(c, ref))["drives"].size(), layout.perSpan) << layout.spans;
        const e2e::Response read = rig->request(
            "GET", rig->uriPrefix() + CONTROLLER + "/virtualdrives/" + std::to_string((*vd)["targetId"].get<int>()), "",
            {*admin});
        // The expected list repeats the span width once for each span: [20,20] for the first
        // layout and [10,10,10,10] for the second.
        EXPECT_EQ(nlohmann::json::parse(read.body)["value"]["properties"]["physicalDeviceCountInSpan"],
                  nlohmann::json(std::vector<unsigned>(layout.count, layout.perSpan)))
            << layout.spans << ": " << read.body.substr(0, 600);
        // The drives of this layout have to be free again before the next one can use them. The
        // wide RAID 10 limits are then set once more, so that the next round and the requests
        // after the loop have them in place.
        ASSERT_EQ(sim("reset"), "ok");
        sim("event 0 14");
        groupsOnceListed(1);
        offerWideMirrors();
    }

    // Thirty-four drives fall into no layout the controller has (seventeen
    // mirrors, past its eight spans): the request's drive count is refused.
    {
        const nlohmann::json before = model();
        // Two spans of 17 would be odd, which rules out the other way to split 34. As the request
        // gives no spans, the answer names the drives and not the spans.
        const e2e::Response r = create(R"({"parameters": [{"driveGroup": )" +
                                       group("10", uris(BIG_GROUP_FIRST, 34), "") + R"(, "virtualDrives": [)" +
                                       virtualDrive("odd", 1, "GiB") + "]}]}");
        EXPECT_EQ(r.status, 400) << r.body;
        EXPECT_EQ(e2e::firstDescription(r), e2e::valueNotTaken("driveGroup.physicalDevices")) << r.body;
        EXPECT_EQ(changedSince(before), std::vector<std::string>{});
    }

    // A request that names no spans takes the controller's: five of eight,
    // each drive of a span holding a quarter of a span's share.
    const e2e::Response r = create(R"({"parameters": [{"driveGroup": )" +
                                   group("10", uris(BIG_GROUP_FIRST, BIG_GROUP_DRIVES), "") + R"(, "virtualDrives": [)" +
                                   virtualDrive("wide", 1, "GiB") + "]}]}");
    ASSERT_EQ(r.status, 201) << r.body;
    const nlohmann::json c = gen8();
    const nlohmann::json* vd = vdNamed(c, "wide");
    ASSERT_NE(vd, nullptr);
    EXPECT_EQ((*vd)["raid"], 10);
    ASSERT_EQ((*vd)["arrays"].size(), 5u);
    for (const nlohmann::json& ref : (*vd)["arrays"]) EXPECT_EQ((*arrayOf(c, ref))["drives"].size(), 8u);
    // 1 GiB is 2097152 blocks. Five spans with four data drives each make 20 shares of 104857
    // blocks, and 819 whole stripes of 128 hold only 104832 of them, so each drive gets one stripe
    // more: 104960 blocks.
    EXPECT_EQ((*vd)["blocksPerDrive"], 2097152 / 8 * 2 / 5 / 128 * 128 + 128);
    EXPECT_EQ(groupsOnceListed(2), 2u);
}

TEST_F(Gen8VirtualDriveCreation, ARaid10NamingItsDrivesAndNoSpansIsBuiltInTheControllersLayout)
{
    // Four drives and no "spanDrives": the controller lays out two mirrors
    // of two, where a missing member was refused before.
    const e2e::Response r = create(R"({"parameters": [{"driveGroup": {"raidLevel": "10", "physicalDevices": [)" +
                                   uris(4, 4) + R"(]}, "virtualDrives": [)" + virtualDrive("quad", 1, "GiB") + "]}]}");
    ASSERT_EQ(r.status, 201) << r.body;
    const nlohmann::json c = gen8();
    const nlohmann::json* vd = vdNamed(c, "quad");
    ASSERT_NE(vd, nullptr) << c["virtualDrives"].dump();
    EXPECT_EQ((*vd)["raid"], 10);
    ASSERT_EQ((*vd)["arrays"].size(), 2u) << vd->dump();
    std::vector<int> drives;
    for (const nlohmann::json& ref : (*vd)["arrays"]) {
        const nlohmann::json* array = arrayOf(c, ref);
        ASSERT_NE(array, nullptr);
        EXPECT_EQ((*array)["drives"].size(), 2u) << array->dump();
        for (const nlohmann::json& d : (*array)["drives"]) drives.push_back(d);
    }
    // Which drives are paired is up to the controller, so the members of both mirrors are sorted
    // and compared as one set of four.
    std::sort(drives.begin(), drives.end());
    EXPECT_EQ(drives, (std::vector<int>{4, 5, 6, 7}));
}

TEST_F(Gen8VirtualDriveCreation, ASimpleRaid10TooWideForOneSpanTakesTheControllersSpans)
{
    // The limits are widened to 64 drives, or the service would not offer a RAID 10 for a group of
    // forty.
    ASSERT_EQ(sim("patch 0 ctrl QX8_CTRL_STATIC_INFO pdsForRaidLevel10a=1028 pdsForRaidLevel10b=1028"), "ok");
    ASSERT_EQ(rig->request("POST", rig->uriPrefix() + CONTROLLER + "/operations/refresh", "{}", {*admin}).status, 200);
    const e2e::Response offered = rig->request("GET", rig->uriPrefix() + CONTROLLER + "/configurationService", "", {*admin});
    ASSERT_EQ(offered.status, 200) << offered.body.substr(0, 500);
    const nlohmann::json groups = nlohmann::json::parse(offered.body)["value"]["properties"]["diskGroups"];
    // The service assigns the group ids, so a group with enough drives is looked up instead of
    // using a fixed id. It stays -1, and the test stops, when there is none.
    int groupId = -1;
    for (const nlohmann::json& g : groups)
        if (g["physicalDevices"].size() >= std::size_t(BIG_GROUP_DRIVES)) groupId = g["groupId"];
    ASSERT_GE(groupId, 0) << groups.dump().substr(0, 1000);
    // The simple request names the group's drive count, not its spans.
    const e2e::Response r = create(R"({"type": "SIMPLE", "parameters": [{"virtualDriveCount": 1, "physicalDevicePerDriveGroup": )" +
                                   std::to_string(BIG_GROUP_DRIVES) + R"(, "createSpare": false, "groupId": )" +
                                   std::to_string(groupId) + R"(, "raidId": 7, "size": {"value": 1, "unit": "GiB"}}]})");
    ASSERT_EQ(r.status, 201) << r.body.substr(0, 1000);
    const nlohmann::json c = gen8();
    ASSERT_EQ(c["virtualDrives"].size(), 2u) << c["virtualDrives"].dump();
    // A simple request carries no name for the drive, so the new one is found by its place after
    // the old drive.
    const nlohmann::json& vd = c["virtualDrives"][1];
    EXPECT_EQ(vd["raid"], 10);
    // The spans must be the same five of eight that a full request without spans gets for forty
    // drives.
    ASSERT_EQ(vd["arrays"].size(), 5u) << vd.dump();
    for (const nlohmann::json& ref : vd["arrays"]) EXPECT_EQ((*arrayOf(c, ref))["drives"].size(), 8u);
}

TEST_F(Gen8VirtualDriveCreation, SeveralSimpleRaid10GroupsTooWideForOneSpanAreBuiltInTheSpansTheServiceOffers)
{
    // Two groups of 36 drives each: the service offers 36 in 2, 3 or 6
    // spans, the controller lays them out in six of six. Each group was
    // refused naming its spans, as one span of 36 drives.
    const unsigned perGroup = 36, spans = 6;
    ASSERT_EQ(sim("patch 0 ctrl QX8_CTRL_STATIC_INFO pdsForRaidLevel10a=1028 pdsForRaidLevel10b=1028"), "ok");
    ASSERT_EQ(rig->request("POST", rig->uriPrefix() + CONTROLLER + "/operations/refresh", "{}", {*admin}).status, 200);
    const e2e::Response offered = rig->request("GET", rig->uriPrefix() + CONTROLLER + "/configurationService", "", {*admin});
    ASSERT_EQ(offered.status, 200) << offered.body.substr(0, 500);
    const nlohmann::json properties = nlohmann::json::parse(offered.body)["value"]["properties"];
    nlohmann::json listed;
    for (const nlohmann::json& level : properties["raidLevels"])
        if (level["raidLevel"] == "10" && level.value("isConfigurable", false))
            for (const nlohmann::json& row : level["physicalDeviceDistribution"])
                if (row["count"] == perGroup) listed = row["possibleSpanCount"];
    ASSERT_TRUE(listed.is_array()) << properties["raidLevels"].dump().substr(0, 2000);
    // The layout the controller picks has to be among those the service offers; the exact list is
    // not checked here.
    EXPECT_NE(std::find(listed.begin(), listed.end(), nlohmann::json(spans)), listed.end()) << listed.dump();
    int groupId = -1;
    for (const nlohmann::json& g : properties["diskGroups"])
        if (g["physicalDevices"].size() >= 2 * perGroup) groupId = g["groupId"];
    ASSERT_GE(groupId, 0) << properties["diskGroups"].dump().substr(0, 1000);

    const e2e::Response r = create(R"({"type": "SIMPLE", "parameters": [{"virtualDriveCount": 2, "physicalDevicePerDriveGroup": )" +
                                   std::to_string(perGroup) + R"(, "createSpare": false, "groupId": )" +
                                   std::to_string(groupId) + R"(, "raidId": 7, "size": {"value": 1, "unit": "GiB"}}]})");
    ASSERT_EQ(r.status, 201) << r.body.substr(0, 1000);
    const nlohmann::json c = gen8();
    ASSERT_EQ(c["virtualDrives"].size(), 3u) << c["virtualDrives"].dump().substr(0, 1000);
    // Collects the drives of both new groups. The insertion below fails the test when a drive
    // turns up a second time, be it in one group or across the two.
    std::set<int> drives;
    // Entry 0 is the old drive; the two new ones follow it.
    for (std::size_t i = 1; i < 3; ++i) {
        const nlohmann::json& vd = c["virtualDrives"][i];
        EXPECT_EQ(vd["raid"], 10) << vd.dump();
        ASSERT_EQ(vd["arrays"].size(), spans) << vd.dump();
        for (const nlohmann::json& ref : vd["arrays"]) {
            const nlohmann::json* array = arrayOf(c, ref);
            ASSERT_NE(array, nullptr) << ref;
            EXPECT_EQ((*array)["drives"].size(), perGroup / spans);
            for (const nlohmann::json& d : (*array)["drives"]) EXPECT_TRUE(drives.insert(d.get<int>()).second) << d;
        }
        const e2e::Response read = rig->request(
            "GET", rig->uriPrefix() + CONTROLLER + "/virtualdrives/" + std::to_string(vd["targetId"].get<int>()), "",
            {*admin});
        ASSERT_EQ(read.status, 200) << read.body.substr(0, 600);
        const nlohmann::json p = nlohmann::json::parse(read.body)["value"]["properties"];
        EXPECT_EQ(p["raidLevel"], "10") << read.body.substr(0, 600);
        // Six spans of six drives each must be reported as a list of six sixes.
        EXPECT_EQ(p["physicalDeviceCountInSpan"], nlohmann::json(std::vector<unsigned>(spans, perGroup / spans)))
            << read.body.substr(0, 600);
        // The size asked, cut down to a stripe on each of its 18 data
        // drives, as every group of a request of several is.
        const nlohmann::json storage = p["size"]["storage"];
        const std::string unit = storage.value("unit", "");
        // Brings the size to MiB whichever of the two units the route chose. Any other unit gives
        // 0, which fails the lower bound below.
        const double mib = storage.value("value", 0.0) * (unit == "GiB" ? 1024 : unit == "MiB" ? 1 : 0);
        EXPECT_LE(mib, 1024.0) << p["size"].dump();
        // One 64 KiB stripe is 0.0625 MiB, and 18 data drives hold 18 * 0.0625 = 1.125 MiB in a
        // row of stripes. Cutting 1024 MiB down to whole rows loses less than that, so the size
        // must lie above 1022.875 MiB.
        EXPECT_GT(mib, 1024.0 - perGroup / 2 * 0.0625) << p["size"].dump();
    }
    EXPECT_EQ(drives.size(), 2 * perGroup);
}

TEST_F(Gen8VirtualDriveCreation, ALockedDriveIsErasedForItsNewGroupOnlyWhenAsked)
{
    // Drive 12 is the locked one and drive 4 is an ordinary free drive, so only the lock can stand
    // in the way of the mirror.
    const std::string drives = driveUri(12) + ", " + driveUri(4);
    const std::string kept = R"({"parameters": [{"driveGroup": )" + group("1", drives, "2") +
                             R"(, "virtualDrives": [)" + virtualDrive("sealed", 100, "MiB") + "]}]}";
    const e2e::Response refused = create(kept);
    EXPECT_EQ(refused.status, 400) << refused.body;
    EXPECT_EQ(codeOf(refused), 69633) << refused.body;
    EXPECT_NE(e2e::firstDescription(refused).find("Physical drive 12 cannot take data: it is locked"), std::string::npos)
        << refused.body;
    EXPECT_EQ(gen8()["virtualDrives"].size(), 1u);
    // The refused request must not have touched the lock either: an erase done before the refusal
    // would have cost the drive its data for nothing.
    EXPECT_EQ(gen8()["drives"][12]["security"], "locked");

    // The same request again, with the erase asked for as the only difference.
    const std::string erased = R"({"parameters": [{"driveGroup": )" +
                               group("1", drives, "2", R"(, "CryptographicErase": "ENABLED")") +
                               R"(, "virtualDrives": [)" + virtualDrive("sealed", 100, "MiB") + "]}]}";
    const e2e::Response r = create(erased);
    ASSERT_EQ(r.status, 201) << r.body;
    const nlohmann::json c = gen8();
    // An erased drive is no longer locked but can still be secured, which the model calls
    // "capable".
    EXPECT_EQ(c["drives"][12]["security"], "capable");
    EXPECT_NE(vdNamed(c, "sealed"), nullptr);
}

// The firmware refuses the addition after the locked drive was erased for
// it: the answer says the drive was erased, and nothing was added.
TEST_F(Gen8VirtualDriveCreation, ARefusalAfterAnEraseSaysTheDriveWasErased)
{
    // The failure applies once, to the command that adds the configuration, so the erase before it
    // still goes through.
    ASSERT_EQ(sim("fail vorlex8 0 0x04020000 status=12 count=1"), "ok");
    const e2e::Response r = create(R"({"parameters": [{"driveGroup": )" +
                                   group("1", driveUri(12) + ", " + driveUri(4), "2", R"(, "CryptographicErase": "ENABLED")") +
                                   R"(, "virtualDrives": [)" + virtualDrive("sealed", 100, "MiB") + "]}]}");
    EXPECT_EQ(r.status, 500) << r.body;
    EXPECT_NE(e2e::firstDescription(r).find("Physical drive 12 was cryptographically erased"), std::string::npos)
        << r.body;
    EXPECT_EQ(gen8()["virtualDrives"].size(), 1u);
    // The erase cannot be taken back when the addition fails, which is why the answer has to
    // mention it. The drive stays erased until TearDown() resets the model.
    EXPECT_EQ(gen8()["drives"][12]["security"], "capable");
}

TEST_F(Gen8VirtualDriveCreation, NewVirtualDrivesInAFreeSpaceOfAnExistingGroup)
{
    // The path spells "drivegroups" in lower case, whereas the URI in the answer, checked below,
    // has "driveGroups".
    const e2e::Response spaces = rig->request("GET", rig->uriPrefix() + CONTROLLER + "/drivegroups/0/freespaces", "", {*admin});
    ASSERT_EQ(spaces.status, 200) << spaces.body;
    const json::Object listed = e2e::bodyOf(spaces);
    const json::Array& values = listed["values"];
    ASSERT_EQ(values.Size(), 1u) << spaces.body;
    const json::Object& self = static_cast<const json::Object&>(values[0])["self"];
    const std::string space = static_cast<const json::String&>(self["uri"]).Value();
    EXPECT_EQ(space, rig->uriPrefix() + CONTROLLER + "/driveGroups/0/freespaces/0");

    // Names the free space by the URI the list returned and asks for two drives in it with a
    // single element.
    const std::string body = R"({"parameters": [{"uponFreeSpace": ")" + space + R"(", "virtualDrives": [)" +
                             virtualDrive("later", 300, "MiB") + ", " + virtualDrive("latest", 30, "MiB") + "]}]}";
    const e2e::Response r = create(body);
    ASSERT_EQ(r.status, 201) << r.body;
    const nlohmann::json c = gen8();
    const nlohmann::json* later = vdNamed(c, "later");
    const nlohmann::json* latest = vdNamed(c, "latest");
    ASSERT_TRUE(later != nullptr && latest != nullptr) << c["virtualDrives"].dump();
    EXPECT_EQ((*later)["arrays"], nlohmann::json::array({0}));
    EXPECT_EQ((*later)["raid"], 5);
    // After the existing drive's 500000 blocks, one after the other, cut to whole stripes.
    EXPECT_EQ((*later)["startBlock"], 500000);
    // 300 MiB is 614400 blocks, and three data drives hold 204800 each, which is 1600 whole
    // stripes. The next drive therefore starts at 500000 + 204800 = 704800.
    EXPECT_EQ((*later)["blocksPerDrive"], 614400 / 3 / 128 * 128);
    EXPECT_EQ((*latest)["startBlock"], 500000 + 614400 / 3 / 128 * 128);
    // Both drives went into the existing array; no new one was added for them.
    EXPECT_EQ(c["arrays"].size(), 1u);
}

TEST_F(Gen8VirtualDriveCreation, RefusalsLeaveTheConfigurationAsItWas)
{
    // The two halves of a request: a case puts a group between "one" and "vd". Cases that need
    // another size, setting or spare write their own second half.
    const std::string one = R"({"parameters": [{"driveGroup": )";
    const std::string vd = R"(, "virtualDrives": [)" + virtualDrive("x", 100, "MiB") + "]}]}";
    // The topology has a single controller, so index 1 names one that is not there.
    const std::string otherController = "\"/orvane/storage/qx/api/1.0/servers/0/controllers/gen8/1/physicalDevices/4\"";
    const std::string space = "/orvane/storage/qx/api" + CONTROLLER + "/driveGroups/0/freespaces/";
    // One entry for each refusal, with the drives otherwise free and valid so that a single defect
    // decides. Drive id 65540 is 65536 + 4 and would become drive 4 if cut to 16 bits. 191 KiB is
    // just short of a stripe row: RAID 5 over four drives has three data drives, and 3 * 64 KiB is
    // 192 KiB.
    const struct {
        const char* name;
        std::string body;
        int status;
        long long code;  // -1: nothing written
        // Empty where the answer's text is not compared; those cases are told by status and code
        // alone.
        std::string names{};  // the member a 69633 names
    } cases[] = {
        {"no parameters", "{}", 408, -1},
        {"parameters of another type", R"({"parameters": {}})", 408, -1},
        {"no element names a group", R"({"parameters": [{}]})", 400, 2},
        {"a name with a blank", one + group("0", uris(4, 2), "2") + R"(, "virtualDrives": [)" +
                                    virtualDrive("two words", 100, "MiB") + "]}]}",
         400, 5002},
        {"a size of 0", one + group("0", uris(4, 2), "2") + R"(, "virtualDrives": [)" + virtualDrive("x", 0, "MiB") + "]}]}",
         400, 69633, "virtualDrives[0].size.storage.value"},
        {"a unit of the other base", one + group("0", uris(4, 2), "2") + R"(, "virtualDrives": [)" +
                                         virtualDrive("x", 100, "MB") + "]}]}",
         400, 69633, "virtualDrives[0].size.storage.unit"},
        {"a size past the drives", one + group("0", uris(4, 2), "2") + R"(, "virtualDrives": [)" +
                                       virtualDrive("x", 10, "TiB") + "]}]}",
         400, 69633, "virtualDrives[0].size.storage.value"},
        {"below one stripe row", one + group("5", uris(4, 4), "4") + R"(, "virtualDrives": [)" +
                                     virtualDrive("x", 191, "KiB") + "]}]}",
         400, 2},
        // Named as another controller's ("... names a drive of another controller.").
        {"a drive of another controller", one + group("0", otherController + ", " + driveUri(5), "2") + vd, 400, 69633},
        {"a drive URI without the prefix",
         one + group("0", "\"" + CONTROLLER + "/physicalDevices/4\", " + driveUri(5), "2") + vd, 400, 5002},
        {"a drive id that is no number", one + group("0", "\"/orvane/storage/qx/api" + CONTROLLER + "/physicalDevices/x4\", " +
                                                             driveUri(5), "2") + vd,
         400, 5002},
        {"a zero-padded drive id", one + group("0", "\"/orvane/storage/qx/api" + CONTROLLER + "/physicalDevices/04\", " +
                                                        driveUri(5), "2") + vd,
         400, 5002},
        {"a drive id past the drives' width",
         one + group("0", "\"/orvane/storage/qx/api" + CONTROLLER + "/physicalDevices/65540\", " + driveUri(5), "2") + vd,
         400, 5002},
        {"a read policy no controller knows", one + group("0", uris(4, 2), "2") +
                                                  R"(, "virtualDrives": [{"name": "x", "setting": {"readPolicy": "SOMETIMES"},
                                                  "size": {"storage": {"value": 100, "unit": "MiB"}}}]}]})",
         400, 69633, "virtualDrives[0].setting.readPolicy"},
        // Built as a write-back drive before: a policy is what was asked or nothing.
        {"a write policy no controller knows", one + group("0", uris(4, 2), "2") +
                                                   R"(, "virtualDrives": [{"name": "x", "setting": {"writePolicy": "SOMETIMES"},
                                                   "size": {"storage": {"value": 100, "unit": "MiB"}}}]}]})",
         400, 69633, "virtualDrives[0].setting.writePolicy"},
        {"a stripe of no unit the sizes know", one + group("0", uris(4, 2), "2") +
                                                   R"(, "virtualDrives": [{"name": "x", "stripeSize": {"value": 64, "unit": "parsecs"},
                                                   "size": {"storage": {"value": 100, "unit": "MiB"}}}]}]})",
         400, 69633, "virtualDrives[0].stripeSize"},
        {"spans past the drives", one + group("0", uris(4, 2), "3") + vd, 400, 69633, "driveGroup.spanDrives"},
        // Built as a group of the first drive alone before.
        {"spans short of the drives", one + group("0", uris(4, 2), "1") + vd, 400, 69633, "driveGroup.spanDrives"},
        // Divided by no span before.
        {"drives without spans", one + group("0", uris(4, 2), "") + vd, 400, 69633, "driveGroup.spanDrives"},
        // 65600 cut to 16 bits would be a stripe of 64 KiB.
        {"a stripe past 16 bits", one + group("0", uris(4, 2), "2") +
                                      R"(, "virtualDrives": [{"name": "x", "stripeSize": {"value": 65600, "unit": "KiB"},
                                      "size": {"storage": {"value": 100, "unit": "MiB"}}}]}]})",
         400, 69633, "virtualDrives[0].stripeSize.value"},
        // 258 cut to 8 bits would be a span of two drives.
        {"a span count past 8 bits", one + group("0", uris(4, 2), "258") + vd, 400, 69633, "driveGroup.spanDrives"},
        {"a span of no drives", one + group("0", uris(4, 2), "0, 2") + vd, 400, 69633, "driveGroup.spanDrives"},
        {"RAID 1 over three drives", one + group("1", uris(4, 3), "3") + vd, 400, 69633, "driveGroup.spanDrives"},
        {"a drive twice", one + group("0", driveUri(4) + ", " + driveUri(4), "2") + vd, 400, 69633,
         "driveGroup.physicalDevices"},
        {"a spare of another controller", one + group("0", uris(4, 2), "2") + R"(, "virtualDrives": [)" +
                                              virtualDrive("x", 100, "MiB") + R"(], "spares": [{"physicalDevice": )" +
                                              otherController + "}]}]}",
         400, 69633},
        // Caught before the configuration is added, which would stay without
        // its spares: a drive the request names twice takes no data.
        {"a spare that is a member", one + group("0", uris(4, 2), "2") + R"(, "virtualDrives": [)" +
                                         virtualDrive("x", 100, "MiB") + R"(], "spares": [{"physicalDevice": )" +
                                         driveUri(5) + "}]}]}",
         400, 69633},
        {"a spare named twice", one + group("0", uris(4, 2), "2") + R"(, "virtualDrives": [)" +
                                    virtualDrive("x", 100, "MiB") + R"(], "spares": [{"physicalDevice": )" + driveUri(7) +
                                    R"(}, {"physicalDevice": )" + driveUri(7) + "}]}]}",
         400, 69633},
        {"a spare that is a member of another new group",
         R"({"parameters": [{"driveGroup": )" + group("0", uris(4, 2), "2") + R"(, "virtualDrives": [)" +
             virtualDrive("a", 100, "MiB") + R"(]}, {"driveGroup": )" + group("0", uris(6, 2), "2") +
             R"(, "virtualDrives": [)" + virtualDrive("b", 100, "MiB") + R"(], "spares": [{"physicalDevice": )" +
             driveUri(4) + "}]}]}",
         400, 69633},
        {"spanDrives of texts", one + group("0", uris(4, 2), "\"2\"") + vd, 408, -1},
        {"an element of several virtual drives among several",
         R"({"parameters": [{"driveGroup": )" + group("0", uris(4, 2), "2") + R"(, "virtualDrives": [)" +
             virtualDrive("a", 100, "MiB") + ", " + virtualDrive("b", 100, "MiB") + R"(]}, {"driveGroup": )" +
             group("0", uris(6, 2), "2") + vd.substr(0, vd.size() - 1) + "}",
         400, 69633, "parameters[0].virtualDrives"},
        {"a free space of no number", R"({"parameters": [{"uponFreeSpace": ")" + space + R"(x", "virtualDrives": [)" +
                                          virtualDrive("x", 100, "MiB") + "]}]}",
         400, 5002},
        {"a free space the group does not have", R"({"parameters": [{"uponFreeSpace": ")" + space +
                                                     R"(7", "virtualDrives": [)" + virtualDrive("x", 100, "MiB") + "]}]}",
         400, 69634},
    };
    // The cases run one after the other on the same model without a reset, and many use the same
    // drives. That works only because a refused request changes nothing.
    for (const auto& c : cases) {
        const e2e::Response r = create(c.body);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
        EXPECT_EQ(codeOf(r), c.code) << c.name << ": " << r.body;
        if (!c.names.empty()) {
            EXPECT_EQ(e2e::firstDescription(r), e2e::valueNotTaken(c.names)) << c.name;
        }
    }
    // A request without any of the defects above, sent by a user with read rights only, must fail
    // on the rights.
    const e2e::Response readOnly = create(one + group("0", uris(4, 2), "2") + vd, viewer);
    EXPECT_EQ(readOnly.status, 403) << readOnly.body;
    // One look at the model after all the cases is enough: an addition by any of them would still
    // be there.
    const nlohmann::json c = gen8();
    EXPECT_EQ(c["virtualDrives"].size(), 1u) << c["virtualDrives"].dump();
    EXPECT_EQ(c["arrays"].size(), 1u);
    EXPECT_EQ(c["spares"].size(), 0u);
}

TEST_F(Gen8VirtualDriveCreation, ASimpleRequestFailsWithTheConfigurationServiceItCannotRead)
{
    // The controller's configuration service offers no drive group of
    // this id.
    const e2e::Response r = create(R"({"type": "SIMPLE", "parameters": [{"virtualDriveCount": 1,
        "physicalDevicePerDriveGroup": 2, "createSpare": false, "groupId": 0, "raidId": 0,
        "size": {"value": 1, "unit": "GiB"}}]})");
    EXPECT_NE(r.status, 200) << r.body;
    EXPECT_NE(r.status, 201) << r.body;
    // The status is only required not to be a success; the code is what is pinned down.
    EXPECT_EQ(codeOf(r), 1) << r.body;
    EXPECT_EQ(gen8()["virtualDrives"].size(), 1u);
    // In another case the type names no simple request: the body is a full one.
    const e2e::Response lower = create(R"({"type": "simple"})");
    EXPECT_EQ(lower.status, 408) << lower.body;
}

TEST_F(Gen8VirtualDriveCreation, AFailedDriveReadEndsTheRequestWithItsOwnFailure)
{
    // One injected failure is enough, and it must hit this request's own reading of the drives.
    // That is why the start-up warm-up is left out of this rig.
    ASSERT_EQ(sim("fail vorlex8 0 0x02020000 status=12 count=1"), "ok");
    const e2e::Response r = create(R"({"parameters": [{"driveGroup": )" + group("0", uris(8, 2), "2") +
                                   R"(, "virtualDrives": [)" + virtualDrive("unread", 100, "MiB") + "]}]}");
    EXPECT_EQ(r.status, 500) << r.body;
    EXPECT_NE(codeOf(r), 0) << r.body;
    EXPECT_EQ(gen8()["virtualDrives"].size(), 1u);
}

TEST_F(Gen8VirtualDriveCreation, AFailedBlockSizeReadEndsTheRequestWithTheDriveRoutesFailure)
{
    // The members' own readings pass; the drive route asked for the block
    // size then fails to read the first member.
    ASSERT_EQ(sim("fail vorlex8 0 0x02010000 status=12 after=2 count=1"), "ok");
    const e2e::Response r = create(R"({"parameters": [{"driveGroup": )" + group("0", uris(8, 2), "2") +
                                   R"(, "virtualDrives": [)" + virtualDrive("sizeless", 100, "MiB") + "]}]}");
    EXPECT_EQ(r.status, 500) << r.body;
    EXPECT_NE(codeOf(r), 0) << r.body;
    EXPECT_EQ(gen8()["virtualDrives"].size(), 1u);
}

TEST_F(Gen8VirtualDriveCreation, ASpareThatCannotBeReadEndsTheRequestBeforeAnythingIsAdded)
{
    // The members and the block size are read; the spare's reading fails.
    ASSERT_EQ(sim("fail vorlex8 0 0x02010000 status=12 after=3 count=1"), "ok");
    const e2e::Response r = create(R"({"parameters": [{"driveGroup": )" + group("0", uris(8, 2), "2") +
                                   R"(, "virtualDrives": [)" + virtualDrive("unspared", 100, "MiB") +
                                   R"(], "spares": [{"physicalDevice": )" + driveUri(7) + "}]}]}");
    EXPECT_EQ(r.status, 500) << r.body;
    EXPECT_NE(codeOf(r), 0) << r.body;
    const nlohmann::json c = gen8();
    EXPECT_EQ(c["virtualDrives"].size(), 1u);
    EXPECT_EQ(c["spares"].size(), 0u);
}

TEST_F(Gen8VirtualDriveCreation, AnExpansionIntoTheFreeSpaceShrinksItOnTheScan)
{
    // The RAID 5 group of four: 6000000 blocks, 1500000 of them configured.
    // Without drives to add, the expansion grows into the free space.
    ASSERT_EQ(sim("patch 0 ld 0 QX8_LD_ALLOWED_OPS startOceAddDrives=0"), "ok");
    const std::string expansion = rig->uriPrefix() + CONTROLLER + "/virtualdrives/0/operations/EXPANSION";
    // Takes the storage object as JSON text, so that the refusals below can send a value of the
    // wrong type, such as "1" in quotes.
    const auto start = [&](const std::string& storage) {
        return rig->request("POST", expansion,
                            R"({"action": "START", "parameters": {"newSize": {"storage": )" + storage + "}}}",
                            {*admin});
    };
    // Sizes that name no whole block of the free space start nothing.
    for (const char* storage : {R"({"value": 1, "unit": "GB"})", R"({"value": 0, "unit": "GiB"})",
                                R"({"value": -1, "unit": "GiB"})", R"({"value": "1", "unit": "GiB"})"}) {
        const e2e::Response refused = start(storage);
        EXPECT_EQ(refused.status, 400) << storage << " " << refused.body;
        EXPECT_EQ(codeOf(refused), 5002) << storage;
    }
    // Checked before the valid request, so that growth caused by one of the refused sizes is not
    // mistaken for its result.
    EXPECT_EQ(gen8()["virtualDrives"][0]["blocksPerDrive"], 500000);
    const e2e::Response r = start(R"({"value": 1, "unit": "GiB"})");
    ASSERT_EQ(r.status, 200) << r.body;
    // While it runs it cannot be stopped (the route takes no STOP), nor
    // started again.
    const e2e::Response stop = rig->request("POST", expansion, R"({"action": "STOP"})", {*admin});
    EXPECT_EQ(stop.status, 400) << stop.body;
    EXPECT_EQ(codeOf(stop), 69633);
    // A second start while the first is running fails in another way than a bad size does, with
    // status 500 and a code of its own.
    const e2e::Response again = start(R"({"value": 1, "unit": "GiB"})");
    EXPECT_EQ(again.status, 500) << again.body;
    EXPECT_EQ(codeOf(again), 69636);
    // Four backslashes in this literal are two in the answer, which is how JSON writes a single
    // one.
    EXPECT_NE(again.body.find("Element Details : logicalDrive\\\\Operation : OCE"), std::string::npos) << again.body;
    // 1 GiB is 47 percent of the free 4500000 blocks: each drive gives 47 percent of its free 1500000.
    EXPECT_EQ(gen8()["virtualDrives"][0]["blocksPerDrive"], 500000 + 1500000 * 47 / 100);
    // The topology's clock is manual, so time for the running expansion passes only when the test
    // advances it.
    sim("tick 40");
    double free = 0;
    // Waits for the scan to follow the model. Before the expansion the free space is 6000000 - 3 *
    // 500000 = 4500000 blocks, so the first different value ends the loop. If no scan shows a
    // single free space, the value stays 0 and fails the check below.
    for (int i = 0; i < 150; ++i) {
        sim("settle");
        const json::Object scanned = e2e::bodyOf(rig->request("GET", rig->uriPrefix() + CONTROLLER + "/arrayhelper", "", {*admin}));
        auto groups = scanned.Find("driveGroup");
        if (groups != scanned.End() && static_cast<const json::Array&>(groups->element).Size() == 1) {
            const json::Object& g = static_cast<const json::Array&>(groups->element)[0];
            const json::Array& spaces = g["freeSpaces"];
            if (spaces.Size() == 1) {
                const json::Object& size = static_cast<const json::Object&>(spaces[0])["size"];
                free = static_cast<const json::Number&>(static_cast<const json::Object&>(size["free"])["512blocks"]).Value();
                if (free != 4500000) break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    // What is left after the grown drive, at the group's RAID level.
    EXPECT_EQ(free, 6000000 - 3 * (500000 + 1500000 * 47 / 100));

    // A group that holds a second virtual drive offers no free space to grow into.
    const e2e::Response spaces = rig->request("GET", rig->uriPrefix() + CONTROLLER + "/drivegroups/0/freespaces", "", {*admin});
    const json::Object listed = e2e::bodyOf(spaces);
    const json::Object& self = static_cast<const json::Object&>(static_cast<const json::Array&>(listed["values"])[0])["self"];
    const std::string space = static_cast<const json::String&>(self["uri"]).Value();
    // A second drive is put into what is left of the same group, so that the two share an array
    // for the last refusal.
    ASSERT_EQ(create(R"({"parameters": [{"uponFreeSpace": ")" + space + R"(", "virtualDrives": [)" +
                     virtualDrive("beside", 30, "MiB") + "]}]}")
                  .status,
              201);
    // The number of groups stays at one, so the scan has to be read for two logical drives in that
    // group before the server can know about the sharing.
    for (int i = 0; i < 150 && groupsOnceListed(1) == 1; ++i) {
        const json::Object scanned = e2e::bodyOf(rig->request("GET", rig->uriPrefix() + CONTROLLER + "/arrayhelper", "", {*admin}));
        const json::Object& g = static_cast<const json::Array&>(scanned["driveGroup"])[0];
        if (static_cast<const json::Array&>(g["logicalDriveInfo"]).Size() == 2) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    // Its request is refused naming the drive a growth would change too.
    const e2e::Response shared = start(R"({"value": 1, "unit": "MiB"})");
    EXPECT_EQ(shared.status, 400) << shared.body;
    EXPECT_EQ(codeOf(shared), 69637);
    EXPECT_NE(shared.body.find("Operation is either not allowed or not supported. Operation Details :  EXPANSION: "
                               "virtual drive 1 shares its array"),
              std::string::npos)
        << shared.body;
}

// The shipped topology's second Gen8 controller, which counts in units of
// 1000: a mirror that leaves half of its drives free beside the RAID 5
// group, and free drives of which one is locked.
class Gen8ShippedCreation : public e2e::LoggedInTest<Gen8ShippedCreation> {
public:
    static constexpr const char* NAME = "gen8vdshipped";
    // Nothing is set here, so the simulator starts with the topology it is shipped with.
    static void prepare(e2e::RigOptions& options, const std::string&)
    {
    }
};

TEST_F(Gen8ShippedCreation, TheMirrorsFreeSpaceAndALockedDriveMakeANewGroup)
{
    // Index 1 counts the Gen8 controllers only. The dump lists controllers of other kinds too, and
    // there the same one stands at position 6.
    const std::string second = "/1.0/servers/0/controllers/gen8/1";
    const e2e::Response spaces = rig->request("GET", rig->uriPrefix() + second + "/drivegroups/1/freespaces", "", {*admin});
    ASSERT_EQ(spaces.status, 200) << spaces.body;
    const json::Object listed = e2e::bodyOf(spaces);
    const json::Object& space = static_cast<const json::Array&>(listed["values"])[0];
    const json::Object& properties = space["properties"];
    EXPECT_EQ(static_cast<const json::String&>(properties["displayId"]).Value(), "1024");
    const json::Object& free = static_cast<const json::Object&>(properties["size"])["free"];
    // The unit shows that this controller counts in units of 1000; the request below has to use GB
    // for the same reason.
    EXPECT_EQ(static_cast<const json::String&>(free["unit"]).Value(), "TB");

    const std::string drive = "\"/orvane/storage/qx/api" + second + "/physicalDevices/";
    // The locked hard disk alone: no free drive of its kind stands beside it.
    const std::string body = R"({"parameters": [{"driveGroup": {"raidLevel": "0", "CryptographicErase": "ENABLED",
        "physicalDevices": [)" + drive + R"(10"], "spanDrives": [1]},
        "virtualDrives": [{"name": "erased", "size": {"storage": {"value": 10, "unit": "GB"}}}]}]})";
    // A size in units of 1024 is no size on this controller.
    std::string binary = body;
    // Replaces the unit and nothing else, so the refusal of this body can only be about the unit.
    // The four characters replaced are the two letters and their quotes.
    binary.replace(binary.find("\"GB\""), 4, "\"GiB\"");
    const e2e::Response refused = rig->request("POST", rig->uriPrefix() + second + "/virtualdrives", binary, {*admin});
    EXPECT_EQ(refused.status, 400) << refused.body;
    const e2e::Response r = rig->request("POST", rig->uriPrefix() + second + "/virtualdrives", body, {*admin});
    ASSERT_EQ(r.status, 201) << r.body;
    const nlohmann::json c = nlohmann::json::parse(sim("dump"))["controllers"][6];
    EXPECT_EQ(c["drives"][10]["security"], "capable");
    EXPECT_EQ(c["virtualDrives"].size(), 6u);
    EXPECT_EQ(c["virtualDrives"][5]["name"], "erased");
    // 10 GB of 512-byte blocks, up to the next whole 64 KiB stripe.
    EXPECT_EQ(c["virtualDrives"][5]["blocksPerDrive"], (10000000000 / 512 / 128 + 1) * 128);
    // This fixture has no TearDown() of its own, so each test puts the model back itself.
    ASSERT_EQ(sim("reset"), "ok");
}

TEST_F(Gen8ShippedCreation, ASimpleRequestTakesTheDrivesOfTheGroupWhoseIdItNames)
{
    const std::string second = "/1.0/servers/0/controllers/gen8/1";
    const auto model = [] { return nlohmann::json::parse(sim("dump"))["controllers"][6]; };
    // The service's drive classes number some groups above 255, so a group
    // listed early can share its low byte with the one asked.
    const e2e::Response offered = rig->request("GET", rig->uriPrefix() + second + "/configurationService", "", {*admin});
    ASSERT_EQ(offered.status, 200) << offered.body.substr(0, 500);
    const nlohmann::json properties = nlohmann::json::parse(offered.body)["value"]["properties"];
    const nlohmann::json* asked = nullptr;
    std::set<int> lowBytesBefore;
    for (const nlohmann::json& g : properties["diskGroups"]) {
        const int id = g["groupId"];
        // Looks for a group such as 2 listed after one such as 258, since 258 & 0xFF is also 2. An
        // id cut to eight bits would then find the earlier group first. The group's own byte is
        // added only after the comparison, so it cannot match itself.
        if (asked == nullptr && id <= 0xFF && !g["physicalDevices"].empty() && lowBytesBefore.count(id) != 0) asked = &g;
        lowBytesBefore.insert(id & 0xFF);
    }
    // Without such a pair of groups the test would prove nothing, so it stops here instead of
    // passing.
    ASSERT_NE(asked, nullptr) << "no group shares its id's low byte with one listed before it: "
                              << properties["diskGroups"].dump().substr(0, 1500);
    int raidId = -1;
    for (const nlohmann::json& level : properties["raidLevels"])
        if (raidId < 0 && level["raidLevel"] == "0") raidId = level["raidId"];
    ASSERT_GE(raidId, 0);
    // The drive ids are taken from the last part of each URI, to be compared with the members in
    // the model.
    std::set<int> offeredDrives;
    for (const nlohmann::json& d : (*asked)["physicalDevices"]) {
        const std::string uri = d["self"]["uri"];
        offeredDrives.insert(std::stoi(uri.substr(uri.rfind('/') + 1)));
    }

    // The count before the request is also the index at which the new drive will stand.
    const std::size_t before = model()["virtualDrives"].size();
    const e2e::Response r = rig->request("POST", rig->uriPrefix() + second + "/virtualdrives", R"({"type": "SIMPLE", "parameters": [{"virtualDriveCount": 1, "physicalDevicePerDriveGroup": 1, "createSpare": false, "groupId": )" +
                                   std::to_string((*asked)["groupId"].get<int>()) + R"(, "raidId": )" + std::to_string(raidId) +
                                   R"(, "size": {"value": 1, "unit": "GB"}}]})", {*admin});
    ASSERT_EQ(r.status, 201) << r.body.substr(0, 1000);
    const nlohmann::json c = model();
    ASSERT_EQ(c["virtualDrives"].size(), before + 1) << c["virtualDrives"].dump().substr(0, 1000);
    const nlohmann::json& vd = c["virtualDrives"][before];
    ASSERT_EQ(vd["arrays"].size(), 1u) << vd.dump();
    const nlohmann::json* array = nullptr;
    for (const nlohmann::json& a : c["arrays"])
        if (a["ref"] == vd["arrays"][0]) array = &a;
    ASSERT_NE(array, nullptr) << vd.dump();
    // A drive outside the asked group means that the server took its drives from another group,
    // most likely the one sharing the low byte.
    for (const nlohmann::json& d : (*array)["drives"])
        EXPECT_EQ(offeredDrives.count(d.get<int>()), 1u) << "drive " << d << " is no drive of group " << (*asked)["groupId"];
    ASSERT_EQ(sim("reset"), "ok");
}

}  // namespace

namespace {

// A mirror of two drives whose second virtual drive leaves a gap of 500000
// blocks after the first, and 500000 more at the drives' end; its second
// drive is locked.
const char* const GAP_TOPOLOGY = R"({"clock": "manual", "controllers": [
  {"kind": "GEN8", "product": "SIM-GEN8 Gap", "serial": "SIMGAP01", "sasAddress": "0x5000000000000e91",
   "gen8MaxLds": 8, "pci": {"bus": 12, "device": 0, "function": 0},
   "drives": [
     {"deviceId": 0, "blocks": 2000000, "serial": "SIMGAP0", "state": "online"},
     {"deviceId": 1, "blocks": 2000000, "serial": "SIMGAP1", "state": "online", "security": "locked"}],
   "arrays": [{"ref": 0, "drives": [0, 1]}],
   "virtualDrives": [
     {"targetId": 0, "raid": 1, "arrays": [0], "blocksPerDrive": 500000, "name": "before"},
     {"targetId": 1, "raid": 1, "arrays": [0], "blocksPerDrive": 500000, "gapBefore": 500000, "name": "after"}]}
]})";

// An unnamed namespace opened again in the same file is the same one, so CONTROLLER and
// virtualDrive() from above can be used here. On each drive the gap runs from block 500000 to
// 1000000 and the space at the end from 1500000 to 2000000.
class Gen8GapCreation : public e2e::LoggedInTest<Gen8GapCreation> {
public:
    static constexpr const char* NAME = "gen8vdgap";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        e2e::writeFile(folder + "/topology.json", GAP_TOPOLOGY);
        options.env["ZALTRA_SIM_TOPOLOGY"] = folder + "/topology.json";
    }
};

TEST_F(Gen8GapCreation, NewDrivesInAGapAreBoundByTheGapNotByTheDrivesEnd)
{
    // Free space 0 is the gap, the lower of the two; the start block checked at the end confirms
    // it.
    const std::string gap = rig->uriPrefix() + CONTROLLER + "/driveGroups/0/freespaces/0";
    const auto create = [&](int mebibytes) {
        return rig->request("POST", rig->uriPrefix() + CONTROLLER + "/virtualdrives",
                            R"({"parameters": [{"uponFreeSpace": ")" + gap + R"(", "virtualDrives": [)" +
                                virtualDrive("between", mebibytes, "MiB") + "]}]}",
                            {*admin});
    };
    // Seven more would pass the controller's eight virtual drives: refused
    // naming the limit, before anything is sent.
    std::string seven;
    // Two drives exist and seven more make nine, one past the limit of eight. At 10 MiB each they
    // would fit into the gap together, so only the limit can refuse them.
    for (int i = 0; i < 7; ++i) seven += std::string(i ? ", " : "") + virtualDrive("many" + std::to_string(i), 10, "MiB");
    const e2e::Response tooMany =
        rig->request("POST", rig->uriPrefix() + CONTROLLER + "/virtualdrives",
                     R"({"parameters": [{"uponFreeSpace": ")" + gap + R"(", "virtualDrives": [)" + seven + "]}]}",
                     {*admin});
    EXPECT_EQ(tooMany.status, 400) << tooMany.body;
    // The literal looks for the name between escaped quotes, as it stands inside a JSON string of
    // the answer.
    EXPECT_NE(tooMany.body.find("\\\"maxLimit.virtualDrive\\\""), std::string::npos) << tooMany.body;
    // 300 MiB is 614400 blocks: more than the gap, though the drives' end is further.
    const e2e::Response refused = create(300);
    EXPECT_EQ(refused.status, 400) << refused.body;
    EXPECT_EQ(nlohmann::json::parse(sim("dump"))["controllers"][0]["virtualDrives"].size(), 2u);

    // 200 MiB is 409600 blocks, which is 3200 whole stripes and fits the gap of 500000.
    const e2e::Response r = create(200);
    ASSERT_EQ(r.status, 201) << r.body;
    const nlohmann::json drives = nlohmann::json::parse(sim("dump"))["controllers"][0]["virtualDrives"];
    ASSERT_EQ(drives.size(), 3u);
    // The new drive begins where the first one ends, inside the gap and not behind the second
    // drive.
    EXPECT_EQ(drives[2]["startBlock"], 500000);
    EXPECT_EQ(drives[2]["blocksPerDrive"], 409600);
    // A locked member of an existing group is not erased for its new drives.
    EXPECT_EQ(nlohmann::json::parse(sim("dump"))["controllers"][0]["drives"][1]["security"], "locked");
}

// Two mirrors: group 0 over drives 0 and 1, group 1 over drives 2 and 3.
const char* const REFUSING_TOPOLOGY = R"({"clock": "manual", "controllers": [
  {"kind": "GEN8", "product": "SIM-GEN8 Refuse", "serial": "SIMREF01", "sasAddress": "0x5000000000000e95",
   "gen8MaxLds": 8,
   "pci": {"bus": 14, "device": 0, "function": 0},
   "drives": [
     {"deviceId": 0, "blocks": 2000000, "serial": "SIMREF0", "state": "online"},
     {"deviceId": 1, "blocks": 2000000, "serial": "SIMREF1", "state": "online"},
     {"deviceId": 2, "blocks": 2000000, "serial": "SIMREF2", "state": "online"},
     {"deviceId": 3, "blocks": 2000000, "serial": "SIMREF3", "state": "online"}],
   "arrays": [{"ref": 0, "drives": [0, 1]}, {"ref": 1, "drives": [2, 3]}],
   "virtualDrives": [
     {"targetId": 0, "raid": 1, "arrays": [0], "blocksPerDrive": 500000, "name": "whole"},
     {"targetId": 1, "raid": 1, "arrays": [1], "blocksPerDrive": 500000, "name": "halved"}]}
]})";

// Two groups of the same shape let one lose a member while the other stays whole. Each has a
// single free space behind its drive.
class Gen8ExistingGroupRefusals : public e2e::LoggedInTest<Gen8ExistingGroupRefusals> {
public:
    static constexpr const char* NAME = "gen8vdrefuse";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        e2e::writeFile(folder + "/topology.json", REFUSING_TOPOLOGY);
        options.env["ZALTRA_SIM_TOPOLOGY"] = folder + "/topology.json";
    }

protected:
    // Asks the server for the group's free space and creates a 10 MiB drive in it. When the list
    // is empty, that answer is returned instead, so values[0] is not touched and the caller's own
    // checks report the rest.
    static e2e::Response createUpon(int group)
    {
        // The group's first free space, as its list names it.
        const e2e::Response spaces =
            rig->request("GET", rig->uriPrefix() + CONTROLLER + "/drivegroups/" + std::to_string(group) + "/freespaces", "", {*admin});
        const json::Object listed = e2e::bodyOf(spaces);
        const json::Array& values = listed["values"];
        EXPECT_EQ(values.Size(), 1u) << spaces.body;
        if (values.Size() == 0) return spaces;
        const json::Object& self = static_cast<const json::Object&>(values[0])["self"];
        const std::string space = static_cast<const json::String&>(self["uri"]).Value();
        return rig->request("POST", rig->uriPrefix() + CONTROLLER + "/virtualdrives",
                            R"({"parameters": [{"uponFreeSpace": ")" + space + R"(", "virtualDrives": [)" +
                                virtualDrive("more", 10, "MiB") + "]}]}",
                            {*admin});
    }
    static std::size_t drivesOnController() { return nlohmann::json::parse(sim("dump"))["controllers"][0]["virtualDrives"].size(); }
};

TEST_F(Gen8ExistingGroupRefusals, AGroupWithAMissingMemberIsRefusedBeforeAnythingIsAdded)
{
    ASSERT_EQ(sim("pd 0 3 fail"), "ok");
    const std::string markMissing = rig->uriPrefix() + CONTROLLER + "/physicalDevices/3/operations/MARK-MISSING";
    e2e::Response marked;
    // The route accepts the marking only after the server has learnt of the failed drive, so the
    // request is repeated, up to 150 times with 200 ms between tries.
    for (int i = 0; i < 150 && marked.status != 200; ++i) {
        marked = rig->request("POST", markMissing, R"({"action": "SET"})", {*admin});
        if (marked.status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_EQ(marked.status, 200) << marked.body;
    // The scan shows the empty place once the controller's events are in.
    sim("settle");
    std::string scan;
    for (int i = 0; i < 150; ++i) {
        scan = rig->request("GET", rig->uriPrefix() + CONTROLLER + "/arrayhelper", "", {*admin}).body;
        // In the scan, 65535 in place of a drive id marks the empty place that the missing member
        // left.
        if (scan.find("/physicalDevices/65535\"") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    ASSERT_NE(scan.find("/physicalDevices/65535\""), std::string::npos) << scan;

    const e2e::Response refused = createUpon(1);
    EXPECT_EQ(refused.status, 400) << refused.body;
    // The wait above matters for this check: the refusal rests on the group's members as the
    // server knows them, and its text names the empty place by the same 65535.
    EXPECT_EQ(codeOf(refused), 8) << refused.body;
    EXPECT_NE(refused.body.find("65535"), std::string::npos) << refused.body;
    EXPECT_EQ(drivesOnController(), 2u);
}

}  // namespace
