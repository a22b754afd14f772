// Virtual drives created on an older-generation RAID controller through
// lighttpd: new drive groups of each level, several groups in one request
// with a shared dedicated spare, a drive carved from an existing group's
// free space, the simple request and the SSD-cache request. Every refused
// request leaves the simulated model as it was and sends no configuration.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libsysbase/Json.h"

namespace {

using e2e::firstCode;

// One existing mirror of 100 GB on drives 8 and 9 (self-encrypting, so its
// free space hands encryption on); free drives of two sizes and two SSDs.
std::string topology()
{
    // Slots follow from the ids: slot = deviceId - 8, so drive 8 sits in slot 0 and the last one,
    // 41, in slot 33, inside the enclosure's 40 slots. Drives 8 and 9 are written out by hand
    // because they are the members of array 0 and so are online from the start.
    std::string drives =
        R"({"deviceId": 8, "enclosure": 252, "slot": 0, "blocks": 1953525168, "state": "online"},
           {"deviceId": 9, "enclosure": 252, "slot": 1, "blocks": 1953525168, "state": "online"})";
    // Ids 10 to 25 repeat the size of drives 8 and 9, and 26 to 33 have twice the blocks. The
    // tests pick their drives by these ids, so moving a boundary changes which sizes they mix: the
    // pair 25 and 26 is one drive of each size, and the spares 29 and 33 are of the larger one.
    for (unsigned id = 10; id < 34; ++id)
        drives += ", {\"deviceId\": " + std::to_string(id) +
                  ", \"enclosure\": 252, \"slot\": " + std::to_string(id - 8) +
                  ", \"blocks\": " + (id < 26 ? "1953525168" : "3907029168") + "}";
    // The two SSDs for the cache test. Their block count is repeated there as the upper mark of
    // the expected size, so both places have to change together.
    for (unsigned id = 34; id < 36; ++id)
        drives += ", {\"deviceId\": " + std::to_string(id) +
                  ", \"enclosure\": 252, \"slot\": " + std::to_string(id - 8) +
                  R"(, "blocks": 937703088, "media": "SSD", "interface": "SATA"})";
    // Six more equal drives, 36 to 41, enough for two spans of three in the spanned parity test
    // without touching the drives the other tests name.
    for (unsigned id = 36; id < 42; ++id)
        drives += ", {\"deviceId\": " + std::to_string(id) +
                  ", \"enclosure\": 252, \"slot\": " + std::to_string(id - 8) + ", \"blocks\": 1953525168}";
    // The order of the controllers matters: the tests reach them as gen7/0, gen7/1 and gen7/2, and
    // the sim commands and controllerState() take the first by its place 0. The existing drive
    // uses 209715200 blocks of each member, which is HUNDRED_GB, so a drive carved behind it is
    // expected to start at exactly that block. The second and third controllers are there to
    // refuse a creation, and have two drives each so that a request can name drives of their own.
    return R"({"clock": "manual", "controllers": [
      {"kind": "QX", "product": "SIM RAID 24i", "serial": "VDC0", "sasAddress": "0x50000000000e0c00",
       "pci": {"bus": 3, "device": 0, "function": 0},
       "enclosures": [{"id": 252, "slots": 40}],
       "drives": [)" +
           drives + R"(],
       "arrays": [{"ref": 0, "drives": [8, 9]}],
       "virtualDrives": [{"targetId": 0, "raid": 1, "arrays": [0], "blocksPerDrive": 209715200, "name": "held",
                          "encrypted": true}]},
      {"kind": "SWR", "libId": "0x00000001", "product": "Vorlex HostMirror 5", "serial": "VDC1",
       "pci": {"bus": 0, "device": 23, "function": 0},
       "drives": [{"deviceId": 2, "slot": 2, "interface": "SATA", "media": "SSD", "blocks": 937703088},
                  {"deviceId": 3, "slot": 3, "interface": "SATA", "media": "SSD", "blocks": 937703088}]},
      {"kind": "IT", "libId": "0x05000000", "product": "SIM-IT Z200-8i", "serial": "VDC2",
       "sasAddress": "0x50000000000e0c02", "pci": {"bus": 4, "device": 0, "function": 0},
       "drives": [{"deviceId": 5, "slot": 0}, {"deviceId": 6, "slot": 1}]}
    ]})";
}

// Kept without the server's URI prefix, which call() puts in front. References inside a request
// body need the prefix written out, as drive() does.
const std::string CONTROLLER = "/1.0/servers/0/controllers/gen7/0";
const std::string CREATE = CONTROLLER + "/virtualdrives";
// 100 GB in 512-byte blocks.
const double HUNDRED_GB = 100.0 * 1024 * 1024 * 2;

// Requests go through call(), and their effect is looked up in two other places: the simulator's
// own model, by controllerState() and what builds on it, and the trace of commands sent, by
// additionsSent(). A test can so tell a refusal made before the controller was asked from one the
// controller gave itself.
class VirtualDriveCreation : public e2e::LoggedInTest<VirtualDriveCreation> {
public:
    static constexpr const char* NAME = "virtualdrivecreation";
    // Runs with the options the rig is to start with, so the topology is written to the folder
    // before its path goes into the environment. The trace path has to stay the one
    // additionsSent() opens, or the counts no longer follow what is sent.
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        e2e::writeFile(folder + "/topology.json", topology());
        options.env["ZALTRA_SIM_TOPOLOGY"] = folder + "/topology.json";
        options.env["ZALTRA_SIM_TRACE"] = folder + "/trace.txt";
    }

protected:
    // Takes back the field patches made on controller 0, such as addConfigAllowed=0 in the last
    // test, so that they do not outlive the test that set them. The null check covers a set-up
    // that failed before there was a rig.
    void TearDown() override
    {
        if (rig != nullptr) {
            EXPECT_EQ(sim("patch 0 ctrl clear"), "ok");
        }
    }
    // An empty session stands for the administrator, which lets the table of refused requests
    // leave that column blank. The path must come without the URI prefix: passing the result of
    // drive() here would put the prefix in twice.
    static e2e::Response call(const std::string& method, const std::string& path, const std::string& body = "",
                              const std::string& session = "")
    {
        return rig->request(method, rig->uriPrefix() + path, body,
                            {session.empty() ? *admin : session, "Content-Type: application/json"});
    }
    // The status is not looked at here. An error answer shows up later, when the caller does not
    // find the members it reads.
    static json::Object getJson(const std::string& path) { return e2e::bodyOf(call("GET", path)); }
    // Asks the simulator itself and not the server, so the answer does not depend on how far the
    // server has caught up with a change. The object is handed back by value because the state it
    // is taken from ends with this function.
    static json::Object controllerState()
    {
        json::Object state;
        json::Reader::Read(state, sim("state"));
        const json::Array& controllers = state["controllers"];
        return controllers[0];
    }
    // Arrays, virtual drives and spares as the model holds them.
    static std::string configuration()
    {
        // Written out as one string, so that a test compares the configuration before and after
        // with a single equality. Just the three keys below take part: a change in a physical
        // drive's entry or in another controller does not show here.
        const json::Object c = controllerState();
        json::Object held;
        for (const char* key : {"arrays", "virtualDrives", "spares"}) held[key] = c[key];
        return json::Writer::ToString(held);
    }
    // Counts the trace lines that carry the opcode of the command adding a configuration, the same
    // one the last test makes fail once. The trace keeps growing and is not split by controller,
    // so a single count says little: take one before and one after and compare them.
    static std::size_t additionsSent()
    {
        std::istringstream in(e2e::readFile(*folder + "/trace.txt"));
        std::size_t n = 0;
        for (std::string line; std::getline(in, line);) n += line.find("opcode=0x04020000") != std::string::npos;
        return n;
    }
    // The reference to a physical drive as a request body names it, prefix included. The id need
    // not exist, which the refusal tests use with 97 and 98.
    static std::string drive(unsigned id)
    {
        return rig->uriPrefix() + CONTROLLER + "/physicaldevices/" + std::to_string(id);
    }
    // The model's virtual drive of the target id, or an empty object.
    static json::Object virtualDrive(unsigned targetId)
    {
        // An empty result means there is no such drive, so the caller has to check for a member,
        // as the level test does with "raid", before reading numbers out of it.
        const json::Object c = controllerState();
        const json::Array& vds = c["virtualDrives"];
        for (const json::UnknownElement& v : vds) {
            const json::Object& o = v;
            if (static_cast<const json::Number&>(o["targetId"]).Value() == targetId) return o;
        }
        return json::Object();
    }
    // Waits until the list route counts n virtual drives.
    static double listedAfterEvent(double n)
    {
        // The list route is answered by the server, which learns of the new drives through events,
        // so it may lag behind the model. The deadline keeps a lost event from hanging the test.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        double count = -1;
        for (;;) {
            const json::Object list = getJson(CONTROLLER + "/virtualdrives");
            auto found = list.Find("count");
            count = found == list.End() ? -1 : static_cast<const json::Number&>(found->element).Value();
            // The check comes after the read, so there is at least one read however late it is. On
            // a timeout the last count is returned, not an error, and the caller's comparison then
            // fails showing the number seen, or -1 when the answer had no count.
            if (count == n || std::chrono::steady_clock::now() > until) return count;
            usleep(100 * 1000);
        }
    }
};

// The tests compare this text literally, so the writer's layout, tabs and " : " included, is part
// of what they expect.
std::string written(const json::UnknownElement& e) { return json::Writer::ToString(e); }
double number(const json::Object& o, const char* name) { return static_cast<const json::Number&>(o[name]).Value(); }
std::string text(const json::Object& o, const char* name) { return static_cast<const json::String&>(o[name]).Value(); }
// Turns a JSON list into plain doubles in the same order, so that lists of references can be
// compared with == and printed by a failing check.
std::vector<double> numbers(const json::Array& a)
{
    std::vector<double> out;
    for (const json::UnknownElement& e : a) out.push_back(static_cast<const json::Number&>(e).Value());
    return out;
}

// Gives the quoted items without the brackets, as the callers set them between "[" and "]"
// themselves. Two references a and b become "a", "b", and an empty list becomes an empty string,
// which leaves a valid empty JSON list.
std::string uris(const std::vector<std::string>& list)
{
    std::string out;
    for (const std::string& u : list) out += (out.empty() ? "\"" : ", \"") + u + "\"";
    return out;
}

// One new group: its level, drives and span sizes, virtual drives and spares.
std::string group(const std::string& raid, const std::vector<std::string>& drives, const std::string& spans,
                  const std::string& virtualDrives, const std::string& spares = "[]")
{
    // The level is put in quotes here, but spans, virtual drives and spares go in as raw JSON.
    // That is what lets the refusal table pass spans such as [0] or ["2"] unchanged. A malformed
    // fragment would break the whole body, not just its member.
    return R"({"driveGroup": {"raidLevel": ")" + raid + R"(", "physicalDevices": [)" + uris(drives) +
           R"(], "spanDrives": )" + spans + R"(, "diskCachePolicy": "DISABLED"}, "virtualDrives": )" + virtualDrives +
           R"(, "spares": )" + spares + "}";
}
// Several groups are passed as one string, already joined by commas.
std::string request(const std::string& groups) { return "{\"parameters\": [" + groups + "]}"; }
// The size is raw JSON as well, so a test can give a zero, an unknown unit or 1e300. The stripe of
// 64 KB and the policies are fixed here, and the level test's checks of the stripe and of the
// policy byte rest on them.
std::string sized(const std::string& name, const std::string& size, const std::string& more = "")
{
    return R"([{"name": ")" + name + R"(", "size": {"storage": )" + size + R"(},
               "stripeSize": {"value": 64, "unit": "KB"},
               "setting": {"readPolicy": "READ-AHEAD", "writePolicy": "FORCED-WRITE-BACK", "ioCachePolicy": "DIRECT-IO",
                           "accessPolicy": "READ-WRITE"}, "initialization": "NONE")" +
           more + "}]";
}
const std::string GB100 = R"({"value": 100, "unit": "GB"})";

// Sends one request per level and checks each result three ways: in the model, in the drive's own
// GET and, at the end, in the list route. The expected ids are counted along, so the test needs a
// controller that still holds just the topology's own drive and array.
TEST_F(VirtualDriveCreation, EachLevelMakesItsGroupOnFreeDrivesWithTheRecordsAsked)
{
    // perDrive is the size asked divided by the drives that hold data. For 100 GB, 209715200
    // blocks, level 5 on three drives has two for data and level 6 on four also has two, so each
    // gives 104857600 blocks; the plain mirror gives the full 209715200 on both. The arrays column
    // is the number of spans.
    const struct {
        const char* raid;
        std::vector<unsigned> drives;
        const char* spans;
        unsigned modelRaid;
        std::size_t arrays;
        double perDrive;
    } levels[] = {
        {"0", {10, 11}, "[2]", 0, 1, HUNDRED_GB / 2},
        {"1", {12, 13}, "[2]", 1, 1, HUNDRED_GB},
        {"5", {14, 15, 16}, "[3]", 5, 1, HUNDRED_GB / 2},
        {"6", {17, 18, 19, 20}, "[4]", 6, 1, HUNDRED_GB / 2},
        // Two mirrors of two: each span carries half.
        {"10", {21, 22, 23, 24}, "[2, 2]", 10, 2, HUNDRED_GB / 2},
    };
    // Target 0 and array 0 belong to the topology's mirror, so new ones are expected from 1. The
    // five levels then take targets 1 to 5 and arrays 1, 2, 3, 4 and the pair 5 and 6. Reordering
    // the table shifts these numbers, and with them the array 3 expected of the spare and the
    // arrays 5 and 6 checked at the end.
    unsigned target = 1, ref = 1;
    for (const auto& l : levels) {
        std::vector<std::string> names;
        for (unsigned id : l.drives) names.push_back(drive(id));
        // The parity group takes a dedicated spare.
        const bool spare = std::string(l.raid) == "5";
        // Drive 33 is outside the ranges the five groups use and twice as large as the members it
        // stands in for, so neither use nor size speaks against it as a spare.
        const e2e::Response made =
            call("POST", CREATE,
                 request(group(l.raid, names, l.spans, sized(std::string("level") + l.raid, GB100),
                               spare ? "[{\"physicalDevice\": \"" + drive(33) + "\"}]" : "[]")));
        ASSERT_EQ(made.status, 201) << l.raid << " " << made.body;
        // The whole body is compared, so a second status entry or another member beside the status
        // would fail the test too.
        EXPECT_EQ(written(e2e::bodyOf(made)), R"({
	"status" : [
		{
			"code" : 0,
			"description" : "success"
		}
	]
})");
        // The target id is the one counted along, so this also shows that the controller gave out
        // the next free id. The check that follows stops the test on an empty object before its
        // members are read.
        const json::Object vd = virtualDrive(target);
        ASSERT_NE(vd.Find("raid"), vd.End()) << l.raid;
        EXPECT_EQ(number(vd, "raid"), l.modelRaid) << l.raid;
        EXPECT_EQ(text(vd, "name"), std::string("level") + l.raid);
        EXPECT_EQ(number(vd, "blocksPerDrive"), l.perDrive) << l.raid;
        // The 64 KB that sized() asks for are 128 blocks of 512 bytes, and 128 is 2 to the power
        // of 7.
        EXPECT_EQ(number(vd, "stripe"), 7) << l.raid;
        // A spanned drive lists one array per span, numbered one after the other: the level 10
        // drive is expected to hold 5 and 6, the others a single reference.
        std::vector<double> refs;
        for (std::size_t k = 0; k < l.arrays; ++k) refs.push_back(ref + k);
        EXPECT_EQ(numbers(vd["arrays"]), refs) << l.raid;
        // Read ahead and forced write back (the write-back this
        // controller's service lists), as asked.
        EXPECT_EQ(static_cast<const json::Number&>(static_cast<const json::Array&>(vd["properties"])[20]).Value(), 21)
            << l.raid;
        // The drive reads back the level and the spans asked.
        const json::Object read = getJson(CONTROLLER + "/virtualdrives/" + std::to_string(target));
        const json::Object& properties = static_cast<const json::Object&>(read["value"])["properties"];
        EXPECT_EQ(text(properties, "raidLevel"), l.raid) << written(read);
        // The spans column is a C string, so it is compared through std::string; comparing the
        // bare pointers would not compare the text. A group of one span reads back as a list
        // holding its drive count, for example [3] for level 5.
        EXPECT_EQ(written(properties["physicalDeviceCountInSpan"]),
                  l.spans == std::string("[2, 2]") ? "[\n\t2,\n\t2\n]"
                                                   : "[\n\t" + std::to_string(l.drives.size()) + "\n]")
            << l.raid;
        // Looked at right after the level 5 group was made, when its array is 3 and the spare is
        // the one spare of the controller. The record names that array, which is what ties a
        // dedicated spare to its group.
        if (spare) {
            const json::Object state = controllerState();
            const json::Array& spares = state["spares"];
            ASSERT_EQ(spares.Size(), 1u);
            EXPECT_EQ(written(spares[0]), R"({
	"arrays" : [
		3
	],
	"dedicated" : true,
	"deviceId" : 33
})");
        }
        ++target;
        // The spanned group makes two arrays in one step, so the next reference moves on by the
        // number of arrays while the target moves on by one.
        ref += unsigned(l.arrays);
    }
    // The spanned group's two arrays, each of its span's drives.
    const json::Object state = controllerState();
    const json::Array& arrays = state["arrays"];
    // The topology's array, four groups of one array and the two of level 10 make seven. The spans
    // are filled in the order the drives were named: 21 and 22 go to the first, 23 and 24 to the
    // second.
    ASSERT_EQ(arrays.Size(), 7u);
    EXPECT_EQ(written(arrays[5]), "{\n\t\"drives\" : [\n\t\t21,\n\t\t22\n\t],\n\t\"ref\" : 5\n}");
    EXPECT_EQ(written(arrays[6]), "{\n\t\"drives\" : [\n\t\t23,\n\t\t24\n\t],\n\t\"ref\" : 6\n}");
    // Five new drives and the one from the topology. This one goes through the polling helper
    // because it asks the server's list, not the model.
    EXPECT_EQ(listedAfterEvent(6), 6);
}

// Both groups name drive 29 as their spare. The controller must end up with one spare record that
// serves both arrays, unlike a drive named twice within one group, which is refused.
TEST_F(VirtualDriveCreation, SeveralGroupsInOneRequestShareOneDedicatedSpare)
{
    const std::string before = configuration();
    const std::string spare = R"([{"physicalDevice": ")" + drive(29) + "\"}]";
    const e2e::Response made =
        call("POST", CREATE,
             request(group("1", {drive(25), drive(26)}, "[2]", sized("pairA", GB100), spare) + ", " +
                     group("1", {drive(27), drive(28)}, "[2]", sized("pairB", GB100), spare)));
    ASSERT_EQ(made.status, 201) << made.body;
    const json::Object c = controllerState();
    const json::Array& spares = c["spares"];
    ASSERT_GE(spares.Size(), 1u);
    // The newest record is taken from the end, so a spare that was there before does not disturb
    // the test.
    const json::Object& shared = spares[spares.Size() - 1];
    EXPECT_EQ(number(shared, "deviceId"), 29);
    EXPECT_TRUE(static_cast<const json::Boolean&>(shared["dedicated"]).Value());
    // The later group's array first, then the earlier one's.
    const std::vector<double> served = numbers(shared["arrays"]);
    // The check is on how the two references relate and not on their values, so it holds whatever
    // arrays exist already.
    ASSERT_EQ(served.size(), 2u);
    EXPECT_GT(served[0], served[1]);
    EXPECT_NE(configuration(), before);
}

// Two virtual drives are asked of one new group with two spans of three, and both must lie on both
// of its arrays. Neither gives a stripe size or a setting, so the request also shows that these
// can be left out.
TEST_F(VirtualDriveCreation, TwoVirtualDrivesOfASpannedParityGroupFollowEachOther)
{
    std::vector<std::string> six;
    for (unsigned id = 36; id < 42; ++id) six.push_back(drive(id));
    const std::string drives = R"([{"name": "first", "size": {"storage": {"value": 100, "unit": "GB"}}},
                                   {"name": "second", "size": {"storage": {"value": 50, "unit": "GB"}}}])";
    const e2e::Response made = call("POST", CREATE, request(group("50", six, "[3, 3]", drives)));
    ASSERT_EQ(made.status, 201) << made.body;
    const json::Object c = controllerState();
    std::vector<double> perDrive;
    // The model also lists drives this test did not make, so they are picked by name. The sizes
    // are gathered in the order of the list, and the comparison below therefore also expects
    // "first" to stand before "second".
    for (const json::UnknownElement& v : static_cast<const json::Array&>(c["virtualDrives"])) {
        const std::string name = text(v, "name");
        if (name != "first" && name != "second") continue;
        EXPECT_EQ(number(v, "raid"), 50);
        EXPECT_EQ(static_cast<const json::Array&>(static_cast<const json::Object&>(v)["arrays"]).Size(), 2u);
        perDrive.push_back(number(v, "blocksPerDrive"));
    }
    // Each span of three holds two drives' worth of data.
    EXPECT_EQ(perDrive, (std::vector<double>{HUNDRED_GB / 4, HUNDRED_GB / 8}));
}

// The request names a free space of the topology's encrypted mirror in place of a drive group, so
// it lists no drives and no level and says nothing of encryption. Those must come from the group
// the space belongs to.
TEST_F(VirtualDriveCreation, ADriveCarvedFromAFreeSpaceLiesInItsHoleAndTakesTheGroupsEncryption)
{
    const json::Object spaces = getJson(CONTROLLER + "/drivegroups/0/freespaces");
    const json::Array& values = spaces["values"];
    // Exactly one free space is expected, the rest behind the 100 GB drive. More than one would
    // leave it open which hole the new drive has to lie in.
    ASSERT_EQ(values.Size(), 1u) << written(spaces);
    const json::Object& space = values[0];
    // The space's displayId is the last part of its path, so the reference is built from what the
    // server lists and not from a fixed 0.
    const std::string id = text(space["properties"], "displayId");
    const double freeBefore =
        number(static_cast<const json::Object&>(space["properties"])["size"]["free"], "512blocks");
    const std::string upon = rig->uriPrefix() + CONTROLLER + "/drivegroups/0/freespaces/" + id;

    const e2e::Response made = call("POST", CREATE,
                                    R"({"parameters": [{"uponFreeSpace": ")" + upon + R"(", "virtualDrives": )" +
                                        sized("carved", R"({"value": 50, "unit": "GB"})") + "}]}");
    ASSERT_EQ(made.status, 201) << made.body;
    const json::Object c = controllerState();
    const json::Array& vds = c["virtualDrives"];
    // Points into c, which is why the state is kept in a local for the rest of the test.
    const json::Object* carved = nullptr;
    for (const json::UnknownElement& v : vds)
        if (text(v, "name") == "carved") carved = &static_cast<const json::Object&>(v);
    ASSERT_NE(carved, nullptr);
    EXPECT_EQ(numbers((*carved)["arrays"]), std::vector<double>{0});
    // Right behind the group's own 100 GB.
    EXPECT_EQ(number(*carved, "startBlock"), HUNDRED_GB);
    // On a mirror each member holds the full 50 GB, so half of HUNDRED_GB is 104857600 blocks per
    // drive.
    EXPECT_EQ(number(*carved, "blocksPerDrive"), HUNDRED_GB / 2);
    EXPECT_EQ(number(*carved, "encryption"), 1);

    // The free space comes from the server, which follows the controller with a delay, so the test
    // polls until the number moves. An answer without exactly one space leaves the old value
    // standing and is asked again; after 30 seconds the unchanged value fails the last check.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    double freeAfter = freeBefore;
    while (freeAfter == freeBefore && std::chrono::steady_clock::now() < until) {
        const json::Object now = getJson(CONTROLLER + "/drivegroups/0/freespaces");
        const json::Array& left = now["values"];
        if (left.Size() == 1)
            freeAfter = number(static_cast<const json::Object&>(
                                   static_cast<const json::Object&>(left[0])["properties"])["size"]["free"],
                               "512blocks");
        if (freeAfter == freeBefore) usleep(100 * 1000);
    }
    // The free size falls by the 50 GB asked, counted once and not for both halves of the mirror.
    EXPECT_EQ(freeAfter, freeBefore - HUNDRED_GB / 2);
}

// A simple request names no drives, just a group of like drives and a level by the ids the
// configuration service lists. The test therefore reads the ids first and builds its body from
// them.
TEST_F(VirtualDriveCreation, ASimpleRequestBuildsItsGroupFromTheConfigurationServicesDrives)
{
    const json::Object service = getJson(CONTROLLER + "/configurationservice");
    const json::Object& properties = static_cast<const json::Object&>(service["value"])["properties"];
    // -1 marks an id not found, since 0 can be a valid one. The two ASSERTs below stop the test
    // before it sends such a request.
    double raidId = -1, groupId = -1;
    for (const json::UnknownElement& r : static_cast<const json::Array&>(properties["raidLevels"]))
        if (text(r, "raidLevel") == "1") raidId = number(r, "raidId");
    // At least three drives are needed: two for the mirror and one for the spare asked with it.
    // The test on groupId keeps the first group that is large enough.
    for (const json::UnknownElement& g : static_cast<const json::Array&>(properties["diskGroups"]))
        if (static_cast<const json::Array&>(static_cast<const json::Object&>(g)["physicalDevices"]).Size() >= 3 &&
            groupId < 0)
            groupId = number(g, "groupId");
    ASSERT_GE(raidId, 0) << written(service);
    ASSERT_GE(groupId, 0) << written(service);
    // Read before the request is sent, because the new drive takes this id and its default name is
    // made from it.
    const double firstFree =
        static_cast<const json::Number&>(static_cast<const json::Array&>(properties["availableTargetIds"])[0]).Value();
    const json::Object state = controllerState();
    const std::size_t spares = static_cast<const json::Array&>(state["spares"]).Size();

    // The ids are held as doubles and turned into int first; std::to_string of a double would
    // write 1.000000.
    const e2e::Response made =
        call("POST", CREATE,
             R"({"type": "SIMPLE", "parameters": [{"groupId": )" + std::to_string(int(groupId)) + R"(, "raidId": )" +
                 std::to_string(int(raidId)) +
                 R"(, "physicalDevicePerDriveGroup": 2, "virtualDriveCount": 1, "createSpare": true,
                    "size": {"value": 10, "unit": "GB"}}]})");
    ASSERT_EQ(made.status, 201) << made.body;
    EXPECT_EQ(firstCode(made), 0);
    // The default name carries the target id with at least two digits: id 1 gives VDName_01 and id
    // 12 gives VDName_12.
    std::ostringstream name;
    name << "VDName_" << (firstFree < 10 ? "0" : "") << firstFree;
    const json::Object c = controllerState();
    bool found = false;
    for (const json::UnknownElement& v : static_cast<const json::Array&>(c["virtualDrives"]))
        if (text(v, "name") == name.str()) {
            found = true;
            EXPECT_EQ(number(v, "raid"), 1);
        }
    EXPECT_TRUE(found) << name.str() << " " << written(c["virtualDrives"]);
    // One more spare than before and not a fixed number, as there may have been some already. It
    // is the one createSpare asked for.
    EXPECT_EQ(static_cast<const json::Array&>(c["spares"]).Size(), spares + 1);
}

// The cache drive is asked for without a size, since it takes its arrays whole. The second half
// sends the same kind of request to the software RAID controller and expects it refused before a
// command is sent.
TEST_F(VirtualDriveCreation, ATidewellRequestMakesAnSsdCacheOverWholeArrays)
{
    const e2e::Response made =
        call("POST", CREATE,
             request(R"({"driveGroup": {"raidLevel": "1", "physicalDevices": [)" + uris({drive(34), drive(35)}) +
                     R"(], "spanDrives": [2]}, "virtualDrives": [{"type": "TIDEWELL2", "name": "cache",
                        "setting": {"writePolicy": "WRITE-BACK"}}]})"));
    ASSERT_EQ(made.status, 201) << made.body;
    const json::Object c = controllerState();
    const json::Object* cache = nullptr;
    for (const json::UnknownElement& v : static_cast<const json::Array&>(c["virtualDrives"]))
        if (text(v, "name") == "cache") cache = &static_cast<const json::Object&>(v);
    ASSERT_NE(cache, nullptr);
    EXPECT_TRUE(static_cast<const json::Boolean&>((*cache)["ssdCache"]).Value());
    EXPECT_EQ(number(*cache, "raid"), 1);
    // The size has to be a multiple of 128 blocks, so it may lie somewhat below the SSD's
    // 937703088. At most 4096 * 1024 = 4194304 blocks, 2 GB, may be missing: anything down to just
    // above 933508784 passes.
    const double blocks = number(*cache, "blocksPerDrive");
    EXPECT_GT(blocks, 0);
    EXPECT_EQ(std::fmod(blocks, 128), 0);
    EXPECT_GT(blocks, 937703088.0 - 4096 * 1024);

    // Only a RAID controller of the main library makes cache drives.
    const std::string other = "/1.0/servers/0/controllers/gen7/1";
    // The other controller's own two drives are SSDs as well and are named correctly, so neither
    // the medium nor a wrong reference explains the refusal. The trace is counted around the
    // request to show that nothing was sent.
    const std::size_t before = additionsSent();
    const e2e::Response refused = call("POST", other + "/virtualdrives",
                                       request(R"({"driveGroup": {"raidLevel": "1", "physicalDevices": [")" +
                                               rig->uriPrefix() + other + R"(/physicaldevices/2", ")" +
                                               rig->uriPrefix() + other + R"(/physicaldevices/3"], "spanDrives": [2]},
                "virtualDrives": [{"type": "TIDEWELL2", "name": "cache"}]})"));
    EXPECT_EQ(refused.status, 400) << refused.body;
    EXPECT_EQ(firstCode(refused), 69637);
    EXPECT_EQ(additionsSent(), before);
}

// Goes through refusals in a fixed order: by the request's form, by its drives, by the controller
// itself and by what the controller allows. The configuration and the count of additions taken at
// the start are compared again along the way, and just one step, the failure made on purpose, may
// raise the count.
TEST_F(VirtualDriveCreation, RefusedRequestsLeaveTheModelAsItWasAndSendNothing)
{
    const std::string before = configuration();
    const std::size_t sent = additionsSent();
    // Shorthand for a request of one group without spares. Mind the order of the arguments: the
    // drives come last here but second in group().
    const auto one = [&](const std::string& raid, const std::string& spans, const std::string& vds,
                         const std::vector<std::string>& drives) { return request(group(raid, drives, spans, vds)); };
    const std::vector<std::string> pair = {drive(10), drive(11)};
    // Nine drives for the row with nine spans of one, so that the spans add up to the drives given
    // and their number alone is at fault. The row with unequal spans does the same: 1 and 2 use up
    // its three drives exactly.
    std::vector<std::string> nine;
    for (unsigned id = 10; id < 19; ++id) nine.push_back(drive(id));
    // An empty session means the administrator. Where names is left out, the description is not
    // compared; some rows with 69633 do so, such as the drive of another controller. Rows try to
    // be wrong in one point: the read-only user's body is a proper request, so its 403 comes from
    // the session.
    const struct {
        const char* name;
        std::string body;
        std::string session;
        int status;
        long long code;  // -1: no status entry
        std::string names{};  // the member a 69633 names
    } cases[] = {
        {"read-only user", one("1", "[2]", sized("x", GB100), pair), *viewer, 403, 5059},
        {"no parameters", "{}", "", 408, -1},
        {"type of another type", R"({"type": 5})", "", 408, -1},
        {"parameters not a list", R"({"parameters": {}})", "", 408, -1},
        {"no virtual drives", R"({"parameters": [{"virtualDrives": []}]})", "", 400, 2},
        {"an entry that is no object", R"({"parameters": [7]})", "", 400, 2},
        {"no spans", one("1", "[]", sized("x", GB100), pair), "", 400, 69633, "driveGroup.spanDrives"},
        {"span of no drives", one("1", "[0]", sized("x", GB100), pair), "", 400, 69633, "driveGroup.spanDrives"},
        {"span over 32 drives", one("0", "[33]", sized("x", GB100), pair), "", 400, 69633, "driveGroup.spanDrives"},
        {"nine spans", one("0", "[1, 1, 1, 1, 1, 1, 1, 1, 1]", sized("x", GB100), nine), "", 400, 69633,
         "driveGroup.spanDrives"},
        {"spans past the drives", one("1", "[3]", sized("x", GB100), pair), "", 400, 69633, "driveGroup.spanDrives"},
        {"unequal spans", one("0", "[1, 2]", sized("x", GB100), {drive(10), drive(11), drive(12)}), "", 400, 69633,
         "driveGroup.spanDrives"},
        {"odd mirror", one("1", "[3]", sized("x", GB100), {drive(10), drive(11), drive(12)}), "", 400, 69633,
         "driveGroup.spanDrives"},
        {"unknown level", one("7", "[2]", sized("x", GB100), pair), "", 400, 69633, "driveGroup.raidLevel"},
        {"span count of another type", one("1", "[\"2\"]", sized("x", GB100), pair), "", 408, -1},
        {"drive of another type", request(R"({"driveGroup": {"raidLevel": "1", "physicalDevices": [10, 11],
            "spanDrives": [2]}, "virtualDrives": [{}]})"),
         "", 408, -1},
        {"name of 16 characters", one("1", "[2]", sized("sixteen-letters!", GB100), pair), "", 400, 69633,
         "virtualDrives[0].name"},
        {"size of 0", one("1", "[2]", sized("x", R"({"value": 0, "unit": "GB"})"), pair), "", 400, 69633,
         "virtualDrives[0].size.storage.value"},
        {"no size", one("1", "[2]", R"([{"name": "x"}])", pair), "", 400, 69633, "virtualDrives[0].size.storage.value"},
        {"size in an unknown unit", one("1", "[2]", sized("x", R"({"value": 5, "unit": "parsecs"})"), pair), "", 400,
         69633, "virtualDrives[0].size.storage.unit"},
        // Built with the default stripe before.
        {"stripe in an unknown unit",
         one("1", "[2]", R"([{"name": "x", "size": {"storage": {"value": 1, "unit": "GB"}},
            "stripeSize": {"value": 64, "unit": "parsecs"}}])",
             pair),
         "", 400, 69633, "virtualDrives[0].stripeSize.unit"},
        {"size past the drives", one("1", "[2]", sized("x", R"({"value": 5, "unit": "TB"})"), pair), "", 400, 69633,
         "virtualDrives[0].size.storage.value"},
        {"size that overflows", one("1", "[2]", sized("x", R"({"value": 1e300, "unit": "TB"})"), pair), "", 400, 69633,
         "virtualDrives[0].size.storage.value"},
        {"size below one stripe row", one("1", "[2]", sized("x", R"({"value": 1, "unit": "KB"})"), pair), "", 400, 69633,
         "virtualDrives[0].size.storage.value"},
        {"unknown write policy",
         one("1", "[2]", R"([{"size": {"storage": {"value": 1, "unit": "GB"}},
            "setting": {"writePolicy": "SOMETIMES"}}])",
             pair),
         "", 400, 69633, "virtualDrives[0].setting.writePolicy"},
        {"another controller's drive",
         one("1", "[2]", sized("x", GB100),
             {drive(10), rig->uriPrefix() + "/1.0/servers/0/controllers/gen7/1/physicaldevices/11"}),
         "", 400, 69633},
        {"another server's drive",
         one("1", "[2]", sized("x", GB100),
             {drive(10), rig->uriPrefix() + "/1.0/servers/7/controllers/gen7/0/physicaldevices/11"}),
         "", 400, 2},
        {"drive id not digits",
         one("1", "[2]", sized("x", GB100), {drive(10), rig->uriPrefix() + CONTROLLER + "/physicaldevices/1x"}), "",
         400, 2},
        {"spare without a drive",
         request(group("1", pair, "[2]", sized("x", GB100), R"([{"spareType": "DEDICATED-HOT-SPARE"}])")), "", 400, 2},
        {"free space of another controller",
         R"({"parameters": [{"uponFreeSpace": ")" + rig->uriPrefix() +
             R"(/1.0/servers/0/controllers/gen7/1/drivegroups/0/freespaces/0", "virtualDrives": [{}]}]})",
         "", 400, 69634},
        {"free space that is not there",
         R"({"parameters": [{"uponFreeSpace": ")" + rig->uriPrefix() + CONTROLLER +
             R"(/drivegroups/0/freespaces/9", "virtualDrives": [{}]}]})",
         "", 400, 69634},
        {"free space id not digits",
         R"({"parameters": [{"uponFreeSpace": ")" + rig->uriPrefix() + CONTROLLER +
             R"(/drivegroups/0/freespaces/x", "virtualDrives": [{}]}]})",
         "", 400, 69634},
        {"cache spans that disagree",
         request(R"({"driveGroup": {"raidLevel": "1", "physicalDevices": [)" + uris({drive(34), drive(35)}) +
                 R"(], "spanDrives": [3]},
                                              "virtualDrives": [{"type": "TIDEWELL2", "name": "c"}]})"),
         "", 400, 69633, "driveGroup.spanDrives"},
        // Named as the member the request lacks, as any creation names it.
        {"cache without drives",
         request(R"({"driveGroup": {"raidLevel": "1"}, "virtualDrives": [{"type": "TIDEWELL2"}]})"), "", 400, 69633},
        // The simple request's own failures take back its early success.
        {"simple request short of drives", R"({"type": "SIMPLE", "parameters": [{"groupId": 0, "raidId": 0,
            "physicalDevicePerDriveGroup": 200, "virtualDriveCount": 1, "size": {"value": 1, "unit": "GB"}}]})",
         "", 408, -1},
        {"simple request without parameters", R"({"type": "SIMPLE"})", "", 408, -1},
    };
    for (const auto& c : cases) {
        const e2e::Response r = call("POST", CREATE, c.body, c.session);
        EXPECT_EQ(r.status, c.status) << c.name << " " << r.body;
        if (c.code != -2) {
            EXPECT_EQ(firstCode(r), c.code) << c.name << " " << r.body;
        }
        if (!c.names.empty()) {
            EXPECT_EQ(e2e::firstDescription(r), e2e::valueNotTaken(c.names)) << c.name;
        }
        // The search covers the whole body and not just the first status, so a success entry left
        // beside the refusal is caught as well.
        EXPECT_EQ(r.body.find("success"), std::string::npos) << c.name;
    }
    // Three ids that a loose number parser would accept: "01a" would read as 1 if it stopped at
    // the letter, and 4294967296 is 2 to the power of 32, which cut to 32 bits becomes 0, a
    // controller that exists.
    for (const char* id : {"x", "01a", "4294967296"}) {
        const e2e::Response r = call("POST", "/1.0/servers/0/controllers/gen7/" + std::string(id) + "/virtualdrives",
                                     one("1", "[2]", sized("x", GB100), pair));
        EXPECT_EQ(r.status, 404) << id;
        EXPECT_EQ(firstCode(r), 69633) << id;
    }
    // One comparison for the whole table: it shows that something was changed, but not by which
    // row. The count of additions is compared further down, after the unfit drives.
    EXPECT_EQ(configuration(), before);

    // A drive the rule for drives that take data refuses is named with why,
    // and nothing is sent: one named twice, one in use, one the controller
    // does not list, as a member or as a spare.
    const auto text = [](const std::string& why) { return "Schema validation error Additional Info: " + why; };
    // The topology's ids end at 41, so 97 and 98 are listed nowhere, and drive 8 belongs to the
    // existing mirror. In the row with 12 and 98 the unfit drive comes second and must still be
    // the one named.
    const struct {
        const char* name;
        std::string body;
        std::string description;
    } unfit[] = {
        {"a drive twice", one("1", "[2]", sized("x", GB100), {drive(10), drive(10)}),
         text("Physical drive 10 cannot take data: the request names it more than once.")},
        {"a member drive in use", one("1", "[2]", sized("x", GB100), {drive(8), drive(10)}),
         text("Physical drive 8 cannot take data: it is not unconfigured and good.")},
        {"spare among the members",
         request(group("1", pair, "[2]", sized("x", GB100), "[{\"physicalDevice\": \"" + drive(10) + "\"}]")),
         text("Physical drive 10 cannot take data: the request names it more than once.")},
        {"a drive the controller does not list", one("1", "[2]", sized("x", GB100), {drive(12), drive(98)}),
         text("Physical drive 98 cannot take data: the controller lists no such drive.")},
        {"a spare the controller does not list",
         request(group("1", {drive(12), drive(13)}, "[2]", sized("x", GB100),
                       "[{\"physicalDevice\": \"" + drive(97) + "\"}]")),
         text("Physical drive 97 cannot take data: the controller lists no such drive.")},
    };
    for (const auto& c : unfit) {
        const e2e::Response r = call("POST", CREATE, c.body);
        EXPECT_EQ(r.status, 400) << c.name << " " << r.body;
        EXPECT_EQ(firstCode(r), 69633) << c.name;
        EXPECT_EQ(e2e::firstDescription(r), c.description) << c.name;
    }
    EXPECT_EQ(configuration(), before);
    // Covers the table above, the bad controller ids and the unfit drives together: none of them
    // may have reached the controller.
    EXPECT_EQ(additionsSent(), sent);
    // The controller's own refusal of the record answers with its status.
    ASSERT_EQ(sim("fail * 0 0x04020000 status=0x0C count=1"), "ok");
    // A proper request this time, so it gets as far as the controller, which was told to refuse
    // one addition with status 0x0C. That status comes back as code 12 under HTTP 500, unlike the
    // 400 of a refusal by the server itself.
    const e2e::Response failed = call("POST", CREATE, one("1", "[2]", sized("x", GB100), {drive(12), drive(13)}));
    EXPECT_EQ(failed.status, 500) << failed.body;
    EXPECT_EQ(firstCode(failed), 12);
    EXPECT_EQ(configuration(), before);
    // The refused command still counts as sent, so from here on the expected number is sent + 1.
    EXPECT_EQ(additionsSent(), sent + 1);
    // A request that names neither a new group nor a free space builds
    // nothing: it is refused, and nothing is sent.
    const e2e::Response bare = call("POST", CREATE, R"({"parameters": [{"virtualDrives": [{}]}]})");
    EXPECT_EQ(bare.status, 400) << bare.body;
    EXPECT_EQ(firstCode(bare), 2);
    EXPECT_EQ(configuration(), before);
    EXPECT_EQ(additionsSent(), sent + 1);

    // A controller that takes no configuration now: the command layer
    // reads its options again after a configuration event.
    ASSERT_EQ(sim("patch 0 ctrl _QX_CONFIG_ALLOWED_OPS addConfigAllowed=0"), "ok");
    // The simulator's answer may go on after "ok", so just its beginning is compared; rfind with
    // position 0 looks nowhere else.
    ASSERT_EQ(sim("event 0 4").rfind("ok", 0), 0u);
    // The request is wrong on purpose, because it is repeated until the server has read the new
    // options. While the old ones still hold, it is refused for its unknown level with 69633 and
    // builds nothing; a proper request would create a drive in that time.
    const std::string unknownLevel = one("7", "[2]", sized("x", GB100), pair);
    e2e::Response refused = call("POST", CREATE, unknownLevel);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The change from 69633 to 69637 shows that the new options are in force, and also that the
    // controller's permission is checked before the level.
    while (firstCode(refused) != 69637 && std::chrono::steady_clock::now() < until) {
        usleep(100 * 1000);
        refused = call("POST", CREATE, unknownLevel);
    }
    EXPECT_EQ(refused.status, 400) << refused.body;
    EXPECT_EQ(firstCode(refused), 69637);
    EXPECT_NE(refused.body.find("Operation Details : NATIVE"), std::string::npos) << refused.body;
    // A host-bus adapter takes none at all.
    const std::string adapter = "/1.0/servers/0/controllers/gen7/2";
    // The adapter's own drives 5 and 6 are named, so the refusal is about the controller and not
    // about drives it does not have.
    const e2e::Response noRaid = call("POST", adapter + "/virtualdrives",
                                      request(group("1",
                                                    {rig->uriPrefix() + adapter + "/physicaldevices/5",
                                                     rig->uriPrefix() + adapter + "/physicaldevices/6"},
                                                    "[2]", sized("x", GB100))));
    EXPECT_EQ(noRaid.status, 400) << noRaid.body;
    EXPECT_EQ(firstCode(noRaid), 69637);
    // Closes the test over the steps since the failed command: the configuration is the one from
    // the start, and no further addition was sent.
    EXPECT_EQ(configuration(), before);
    EXPECT_EQ(additionsSent(), sent + 1);
}

}  // namespace
