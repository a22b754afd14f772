// The older generation's drive groups through lighttpd, on a topology of
// their own: a RAID 5 group on array 0 with a free tail and a dedicated
// spare, a RAID 10 group over arrays 1 and 2 with free tails, and an
// unconfigured drive. One drive group as the array scan shows it, its
// physical devices, its spares, and the free spaces of the group and of
// the controller.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libctlstore/Opcodes.h"
#include "libsysbase/Json.h"
#include "tests/common/SimControl.h"

namespace {

using e2e::firstCode;
using e2e::memberNames;

// Gives three arrays to two groups: array 0 becomes group 0, arrays 1 and 2 the two spans of group
// 1. The tests below hold these numbers as literals, so a change here moves them too. Setting
// blocksPerDrive below the drive size is what leaves a free tail: 400000 and 300000 out of
// 1000000. Drive 9 alone has a serial number and SMART data, and drive 15 is the spare dedicated
// to array 0.
const char* const GROUPS_TOPOLOGY = R"({"clock": "manual", "controllers": [
  {"kind": "QX", "product": "SIM RAID 8i", "serial": "DG0", "sasAddress": "0x50000000000d0b00",
   "pci": {"bus": 3, "device": 0, "function": 0},
   "enclosures": [{"id": 252, "slots": 12}],
   "drives": [
     {"deviceId": 8, "enclosure": 252, "slot": 0, "blocks": 1000000, "state": "online"},
     {"deviceId": 9, "enclosure": 252, "slot": 1, "blocks": 1000000, "state": "online", "serial": "ZX9001",
      "smart": true},
     {"deviceId": 10, "enclosure": 252, "slot": 2, "blocks": 1000000, "state": "online"},
     {"deviceId": 11, "enclosure": 252, "slot": 3, "blocks": 1000000, "state": "online"},
     {"deviceId": 12, "enclosure": 252, "slot": 4, "blocks": 1000000, "state": "online"},
     {"deviceId": 13, "enclosure": 252, "slot": 5, "blocks": 1000000, "state": "online"},
     {"deviceId": 14, "enclosure": 252, "slot": 6, "blocks": 1000000, "state": "online"},
     {"deviceId": 15, "enclosure": 252, "slot": 7, "blocks": 1000000},
     {"deviceId": 16, "enclosure": 252, "slot": 8, "blocks": 1000000}
   ],
   "arrays": [{"ref": 0, "drives": [8, 9, 10]}, {"ref": 1, "drives": [11, 12]}, {"ref": 2, "drives": [13, 14]}],
   "virtualDrives": [
     {"targetId": 0, "raid": 5, "arrays": [0], "blocksPerDrive": 400000, "name": "first"},
     {"targetId": 1, "raid": 10, "arrays": [1, 2], "blocksPerDrive": 300000, "name": "mirror"}
   ],
   "spares": [{"deviceId": 15, "type": "dedicated", "arrays": [0]}]}
]})";

// Both paths lack the rig's prefix, which callers put in front. The scan's route spells its
// segment "controller", the drive-group routes "controllers", so one cannot be built from the
// other.
const std::string CONTROLLER = "/1.0/servers/0/controllers/gen7/0";
const std::string SCAN = "/1.0/servers/0/controller/gen7/0/arrayhelper";

// Reads the whole file anew on each call, so the result is a snapshot of what the trace holds at
// that moment. A last line without its newline is returned as well.
std::vector<std::string> traceLines(const std::string& path)
{
    std::istringstream in(e2e::readFile(path));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Fixture for the topology above. Its static helpers reach rig, admin and folder of the base
// without a test object. State set in the simulator is not tied to one test, which is why tests
// here clear their patches, and wait for the old answer to return where a cached one could linger.
class DriveGroups : public e2e::LoggedInTest<DriveGroups> {
public:
    static constexpr const char* NAME = "drivegroups";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        // The topology has to be on disk under the same path that the variable names. The trace
        // path likewise has to match the one configurationReads opens, or the count there would
        // stay at zero and the cache test would compare nothing.
        e2e::writeFile(folder + "/topology.json", GROUPS_TOPOLOGY);
        options.env["ZALTRA_SIM_TOPOLOGY"] = folder + "/topology.json";
        options.env["ZALTRA_SIM_TRACE"] = folder + "/trace.txt";
        // Its failures and patches land on a command layer that has not
        // read the controllers yet: no start-up warm-up.
        options.leaveOut.push_back("libprewarm.so");
    }

protected:
    // A failure a test arms outlives it in the simulator; the next test
    // would read through it.
    void TearDown() override
    {
        // GoogleTest runs TearDown even after a fatal failure in SetUp, so the rig may not exist
        // here.
        if (rig != nullptr) {
            EXPECT_EQ(sim("clear"), "ok");
        }
    }
    // An empty session stands for the administrator's, so this helper cannot send a request
    // without a session. Tests that need the viewer call rig->request themselves.
    static e2e::Response get(const std::string& path, const std::string& session = "")
    {
        return rig->request("GET", rig->uriPrefix() + path, "", {session.empty() ? *admin : session});
    }
    // Drops the HTTP status and keeps the body. Tests that expect a refusal use get instead, so
    // that they can check the status and the code together.
    static json::Object getJson(const std::string& path) { return e2e::bodyOf(get(path)); }
    // Counts the configuration commands traced since the trace began, not since the last call. One
    // number therefore says little; the cache test takes it before and after a request and
    // compares. Each matching line adds one, as the comparison yields 0 or 1.
    static std::size_t configurationReads()
    {
        std::size_t n = 0;
        for (const std::string& line : traceLines(*folder + "/trace.txt"))
            n += line.find("opcode=0x04010000") != std::string::npos;
        return n;
    }
};

// Turns an element into text so that two answers can be compared whole, nested members included,
// with one string comparison.
std::string written(const json::UnknownElement& e) { return json::Writer::ToString(e); }
std::string text(const json::Object& o, const char* name) { return static_cast<const json::String&>(o[name]).Value(); }
// JSON numbers come back as double. Block counts of this size, such as 1998848, are held exactly,
// so EXPECT_EQ on them is sound.
double number(const json::Object& o, const char* name) { return static_cast<const json::Number&>(o[name]).Value(); }
// Returns a reference into the object passed in, as list and at do. The parent must outlive it:
// tests keep the answer in a named object first, or copy the member out into a json::Object before
// a temporary answer goes away.
const json::Object& member(const json::Object& o, const char* name) { return o[name]; }
const json::Array& list(const json::Object& o, const char* name) { return o[name]; }
const json::Object& at(const json::Array& a, std::size_t i) { return a[i]; }
// Keeps the order of the answer, so comparing the result with a vector checks the order of the
// entries as well as which ones are there.
std::vector<std::string> displayIds(const json::Object& answer)
{
    std::vector<std::string> ids;
    const json::Array& values = list(answer, "values");
    for (std::size_t i = 0; i < values.Size(); ++i) ids.push_back(text(member(at(values, i), "properties"), "displayId"));
    return ids;
}
bool endsWith(const std::string& text, const std::string& tail)
{
    // The length test has to come first: with a tail longer than the text the unsigned subtraction
    // would wrap round to a huge position, and compare would throw out_of_range.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}
double freeBlocks(const json::Object& freeSpace)
{
    // Expects one free-space object, an entry of "values" or the "value" of a single answer, and
    // not the whole answer.
    return number(member(member(member(freeSpace, "properties"), "size"), "free"), "512blocks");
}

TEST_F(DriveGroups, EachGroupShowsWhatTheControllerHolds)
{
    const json::Object answer = getJson(CONTROLLER + "/drivegroups/0");
    // Compares the names as an ordered list, so an added, lost or moved member fails the test.
    EXPECT_EQ(memberNames(answer), (std::vector<std::string>{"value", "status"}));
    EXPECT_EQ(firstCode(answer), 0);
    const json::Object& value = member(answer, "value");
    EXPECT_EQ(memberNames(value), (std::vector<std::string>{"self", "uris", "properties"}));
    const json::Object& properties = member(value, "properties");
    EXPECT_EQ(text(properties, "displayId"), "0");
    EXPECT_EQ(text(properties, "raidLevel"), "5");
    EXPECT_EQ(text(properties, "locality"), "NATIVE");
    EXPECT_EQ(text(member(properties, "health"), "state"), "OPTIMAL");
    EXPECT_EQ(number(properties, "virtualDriveCount"), 1);
    EXPECT_EQ(number(properties, "physicalDeviceCount"), 3);
    EXPECT_EQ(number(properties, "dedicatedHotSpareCount"), 1);
    EXPECT_EQ(number(properties, "freeSpaceCount"), 1);
    EXPECT_EQ(text(properties, "encryption"), "NONE");
    EXPECT_EQ(text(properties, "type"), "NORMAL");
    // RAID 5 on three drives of 1000000 blocks, 999424 once coerced to
    // whole mebibytes, keeps two of them; the logical drive takes 400000 of
    // each.
    const json::Object& size = member(properties, "size");
    // 2 * 999424 is 1998848 blocks. The coercion rounds 1000000 down to whole units of 2048
    // blocks: 488 * 2048 = 999424. The free size below is 2 * 599424 = 1198848, and with the
    // 800000 configured it adds up to this total.
    EXPECT_EQ(number(member(size, "storage"), "512blocks"), 2 * 999424);
    EXPECT_EQ(number(member(size, "configured"), "512blocks"), 800000);
    EXPECT_EQ(number(member(size, "free"), "512blocks"), 2 * (999424 - 400000));
    const json::Array& devices = list(properties, "physicalDevices");
    ASSERT_EQ(devices.Size(), 3u);
    EXPECT_TRUE(endsWith(static_cast<const json::String&>(devices[2]).Value(), "/physicalDevices/10"));
    // The request spells the segment "drivegroups", while the self link comes back as
    // "driveGroups". The comparison is case-sensitive, so the spelling of links is part of what is
    // tested.
    EXPECT_TRUE(endsWith(text(member(value, "self"), "uri"), "/controllers/gen7/0/driveGroups/0"));
    EXPECT_EQ(memberNames(member(value, "uris")),
              (std::vector<std::string>{"freeSpaces", "controllers", "physicalDevices", "virtualDrives", "spares",
                                        "operations", "configurationService"}));

    const json::Object mirrorAnswer = getJson(CONTROLLER + "/drivegroups/1");
    const json::Object& mirror = member(member(mirrorAnswer, "value"), "properties");
    EXPECT_EQ(text(mirror, "raidLevel"), "10");
    // A spanned group lists its drives per span beside the total: two spans of two drives make the
    // four checked below.
    const json::Array& perSpan = list(mirror, "physicalDeviceCountInSpan");
    ASSERT_EQ(perSpan.Size(), 2u);
    EXPECT_EQ(static_cast<const json::Number&>(perSpan[1]).Value(), 2);
    EXPECT_EQ(number(mirror, "physicalDeviceCount"), 4);
    EXPECT_EQ(number(mirror, "dedicatedHotSpareCount"), 0);
    // Links leave the request's query out.
    const json::Object queried = member(getJson(CONTROLLER + "/drivegroups/1?foreign=0"), "value");
    // As the match is on the tail, a query left behind "freeSpaces" would fail it. This holds for
    // foreign=0; links of an answer asked with foreign=1 do carry that parameter, as the foreign
    // fixture checks.
    EXPECT_TRUE(endsWith(text(member(queried, "uris"), "freeSpaces"), "/drivegroups/1/freeSpaces"));
}

TEST_F(DriveGroups, TheScanIsOpenToClientsAndDroppingItNeedsFullAccess)
{
    // The viewer's scan serves as the baseline for the one after the drop, so the test needs no
    // fixed number of groups.
    const e2e::Response scanned = rig->request("GET", rig->uriPrefix() + SCAN, "", {*viewer});
    ASSERT_EQ(scanned.status, 200) << scanned.body;
    EXPECT_FALSE(list(e2e::bodyOf(scanned), "driveGroup").Empty());
    const e2e::Response readOnly = rig->request("DELETE", rig->uriPrefix() + SCAN, "", {*viewer});
    EXPECT_EQ(readOnly.status, 403) << readOnly.body;
    // Comes after the viewer's refused attempt, so both sessions try the same deletion and differ
    // in nothing but their rights.
    EXPECT_EQ(rig->request("DELETE", rig->uriPrefix() + SCAN, "", {*admin}).status, 200);
    // The next read scans again and finds the same groups.
    const e2e::Response again = rig->request("GET", rig->uriPrefix() + SCAN, "", {*viewer});
    ASSERT_EQ(again.status, 200);
    EXPECT_EQ(list(e2e::bodyOf(again), "driveGroup").Size(), list(e2e::bodyOf(scanned), "driveGroup").Size());
}

TEST_F(DriveGroups, RepeatsComeFromTheCacheUntilTheConfigurationChanges)
{
    const std::string group = CONTROLLER + "/drivegroups/0";
    auto health = [&]() {
        return written(member(member(member(getJson(group), "value"), "properties"), "health"));
    };
    const std::string optimal = health();
    // Taken after the first health call, which may itself have had to read the configuration.
    // Counting before it would charge that read to the repeat and fail the comparison.
    const std::size_t reads = configurationReads();
    EXPECT_EQ(health(), optimal);
    EXPECT_EQ(configurationReads(), reads);

    // A silent change is not seen; one with its event is.
    ASSERT_EQ(sim("ld 0 0 state=degraded silent"), "ok");
    EXPECT_EQ(health(), optimal);
    // Brings the simulator back in line with the cached answer, again without an event, so that
    // the next command starts from the optimal state and the difference seen after it comes from
    // the change that has its event.
    ASSERT_EQ(sim("ld 0 0 state=optimal silent"), "ok");
    ASSERT_EQ(sim("ld 0 0 state=degraded"), "ok");
    // The event is handled in the background, so the new state may take a moment to show. The loop
    // ends on the change or after ten seconds, and the check after it tells which of the two it
    // was.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (health() == optimal && std::chrono::steady_clock::now() < until) usleep(50 * 1000);
    EXPECT_NE(health(), optimal);
    // Puts the drive back for later tests, and the wait that follows makes sure the cache has
    // taken it in before this test ends.
    ASSERT_EQ(sim("ld 0 0 state=optimal"), "ok");
    const auto back = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (health() != optimal && std::chrono::steady_clock::now() < back) usleep(50 * 1000);
    EXPECT_EQ(health(), optimal);
}

TEST_F(DriveGroups, VirtualDrivesOfAGroupShowTheirLogicalDrives)
{
    const json::Object answer = getJson(CONTROLLER + "/drivegroups/0/virtualdrives1");
    EXPECT_EQ(memberNames(answer), (std::vector<std::string>{"status", "count", "values"}));
    EXPECT_EQ(number(answer, "count"), 1);
    const json::Object& first = at(list(answer, "values"), 0);
    EXPECT_TRUE(endsWith(text(member(first, "self"), "uri"), "/drivegroups/0/virtualdrives1/0"));
    const json::Object& p = member(first, "properties");
    EXPECT_EQ(text(p, "displayId"), "0");
    EXPECT_EQ(text(p, "raidLevel"), "5");
    EXPECT_EQ(text(p, "name"), "first");
    EXPECT_EQ(text(p, "locality"), "NATIVE");
    // RAID 5 keeps two of its three drives' 400000 blocks.
    EXPECT_EQ(number(member(p, "size"), "512blocks"), 800000);
    // The topology gives no stripe size, so 64 KB is what the simulator uses by itself.
    EXPECT_EQ(number(member(p, "stripeSize"), "value"), 64);
    EXPECT_EQ(text(member(p, "stripeSize"), "unit"), "KB");
    EXPECT_EQ(number(p, "physicalDeviceCount"), 3);
    EXPECT_EQ(static_cast<const json::String&>(list(p, "state")[0]).Value(), "OPTIMAL");
    EXPECT_EQ(text(member(p, "health"), "state"), "OPTIMAL");
    EXPECT_TRUE(endsWith(text(member(first, "uris"), "driveGroup"), "/controllers/gen7/0/driveGroups/0"));

    const json::Object mirror = getJson(CONTROLLER + "/drivegroups/1/virtualdrives1");
    const json::Object& mp = member(at(list(mirror, "values"), 0), "properties");
    EXPECT_EQ(text(mp, "name"), "mirror");
    // Counts the drives of both spans, 2 + 2, though the group has one virtual drive.
    EXPECT_EQ(number(mp, "physicalDeviceCount"), 4);
    EXPECT_EQ(list(mp, "physicalDeviceCountInSpan").Size(), 2u);
    EXPECT_TRUE(endsWith(text(member(at(list(mirror, "values"), 0), "uris"), "driveGroup"), "/driveGroups/1"));

    // The id is compared as text: "01" does not stand for group 1. This route answers code 12 for
    // it, while the physical-device route of the same group answers 69634.
    const e2e::Response missing = get(CONTROLLER + "/drivegroups/01/virtualdrives1");
    EXPECT_EQ(missing.status, 400);
    EXPECT_EQ(firstCode(e2e::bodyOf(missing)), 12);
}

TEST_F(DriveGroups, PhysicalDevicesOfAGroupShowTheirDrives)
{
    ASSERT_EQ(sim("patch 0 pd 9 _QX_PD_SMART temperatureWarning=60 temperatureError=70 thermallyThrottled=1"), "ok");
    const json::Object answer = getJson(CONTROLLER + "/drivegroups/0/physicaldevices1");
    // Cleared right after the one read that needs it and before the checks on the answer, so a
    // failed ASSERT further down cannot leave drive 9 patched for the next test.
    ASSERT_EQ(sim("patch 0 pd 9 clear"), "ok");
    EXPECT_EQ(memberNames(answer), (std::vector<std::string>{"status", "count", "values"}));
    EXPECT_EQ(displayIds(answer), (std::vector<std::string>{"8", "9", "10"}));
    // Index 1 is drive 9, the one whose serial number the topology sets and whose SMART thresholds
    // were patched to 60 and 70 above.
    const json::Object& drive = at(list(answer, "values"), 1);
    EXPECT_EQ(text(member(drive, "self"), "type"), "PHYSICAL-DEVICE");
    const json::Object& p = member(drive, "properties");
    EXPECT_EQ(text(p, "serialNumber"), "ZX9001");
    EXPECT_EQ(text(p, "slot"), "1");
    EXPECT_EQ(text(p, "state"), "ONLINE");
    EXPECT_EQ(text(member(p, "type"), "interface"), "SAS");
    EXPECT_EQ(list(p, "sasAddresses").Size(), 2u);
    EXPECT_EQ(number(member(member(p, "size"), "raw"), "512blocks"), 1000000);
    EXPECT_EQ(text(member(p, "emulation"), "type"), "512n");
    EXPECT_TRUE(endsWith(text(member(drive, "uri"), "enclosure"), "/enclosures/252"));
    // The SMART answer sits under its own "smart" key.
    const json::Object& smart = member(member(member(p, "status"), "smart"), "smart");
    EXPECT_EQ(text(smart, "temperatureState"), "ERROR");
    EXPECT_EQ(number(member(member(smart, "temperatureThreshold"), "warning"), "value"), 60);
    EXPECT_EQ(number(member(member(smart, "temperatureThreshold"), "error"), "value"), 70);
    EXPECT_EQ(number(member(member(smart, "timeLeft"), "error"), "value"), 5);
    EXPECT_TRUE(static_cast<const json::Boolean&>(smart["isServiceable"]).Value());
    EXPECT_TRUE(static_cast<const json::Boolean&>(smart["isThermalThrottled"]).Value());
    // A drive without SMART data has none.
    const json::Object& plain = member(member(at(list(answer, "values"), 0), "properties"), "status");
    // Find returns End for a key that is not there: the key is left out altogether, rather than
    // being present and empty.
    EXPECT_EQ(plain.Find("smart"), plain.End());

    // The two spans of the RAID 10 group give their four drives in order.
    EXPECT_EQ(displayIds(getJson(CONTROLLER + "/drivegroups/1/physicaldevices1")),
              (std::vector<std::string>{"11", "12", "13", "14"}));

    // Two kinds of refusal. Digits that name no group give 400 with 69634, and "01" counts among
    // them as it is not the text of group 1. Text that is no drive-group id gives 404 with 69633:
    // letters, nothing at all, or 65536, which is one past the largest 16-bit number.
    const struct {
        const char* id;
        int status;
        long long code;
    } cases[] = {{"01", 400, 69634}, {"2", 400, 69634}, {"1a", 404, 69633}, {"65536", 404, 69633}, {"", 404, 69633}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const e2e::Response r = get(CONTROLLER + "/drivegroups/" + c.id + "/physicaldevices1");
        EXPECT_EQ(r.status, c.status) << r.body;
        EXPECT_EQ(firstCode(e2e::bodyOf(r)), c.code);
    }
}

// Drive 10 of group 0 as the group's physical-device answer shows it;
// empty when the answer does not hold it.
json::Object thirdDriveOfTheFirstGroup(const json::Object& answer)
{
    // Looks for the drive by its display id, so its place in the list does not matter. The result
    // is a copy, because the caller passes in a temporary answer that is gone once the call's
    // expression ends.
    const json::Array& values = answer["values"];
    for (std::size_t i = 0; i < values.Size(); ++i)
        if (text(member(at(values, i), "properties"), "displayId") == "10") return at(values, i);
    return json::Object();
}

TEST_F(DriveGroups, PhysicalDevicesFollowWhatTheDriveRecordSays)
{
    const auto read = [] { return thirdDriveOfTheFirstGroup(getJson(CONTROLLER + "/drivegroups/0/physicaldevices1")); };
    // The drive records are read again once their event arrives.
    const auto settleUntil = [&](const std::function<bool(const json::Object&)>& done) {
        // Checks that the reply begins with "ok", as more text may follow it. An ASSERT inside a
        // lambda leaves the lambda and not the test, so after a failure here the test still goes
        // on.
        ASSERT_EQ(sim("event 0 308").rfind("ok", 0), 0u);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done(read()) && std::chrono::steady_clock::now() < until) usleep(50 * 1000);
    };
    // The answer of the unpatched drive is the yardstick for the whole test: a patch has arrived
    // when the text differs from it, and is gone when the text equals it again.
    const std::string plain = written(read());
    // thirdDriveOfTheFirstGroup gives an empty object when drive 10 is not listed. With such a
    // baseline the waits below would watch for the wrong thing, so the test stops here.
    ASSERT_NE(plain, written(json::Object()));
    // A drive with one path names the one connector it is cabled to.
    EXPECT_EQ(plain.find(" & "), std::string::npos) << plain;

    using Check = std::function<void(const json::Object& p, const json::Object& links)>;
    // Each case patches these fields into the record of drive 10, waits for the answer to change
    // and hands the drive's properties and links to its check.
    const struct {
        const char* fields;
        Check check;
    } cases[] = {
        {"userDataBlockSize=4096 emulatedBlockSize=0",
         [](const json::Object& p, const json::Object&) {
             EXPECT_EQ(text(member(p, "emulation"), "type"), "4K");
             EXPECT_EQ(number(member(p, "emulation"), "blockSize"), 4096);
             EXPECT_EQ(number(p, "physicalBlockSize"), 4096);
         }},
        {"userDataBlockSize=512 emulatedBlockSize=3",
         [](const json::Object& p, const json::Object&) {
             // A drive that shows 512-byte blocks over larger physical ones. The numbers fit a
             // power of two: 512 * 2^3 = 4096 here, and 4096 * 2^0 = 4096 in the case before.
             EXPECT_EQ(text(member(p, "emulation"), "type"), "512e");
             EXPECT_EQ(number(p, "physicalBlockSize"), 4096);
         }},
        // A SATA drive has one port address; an NVMe drive no interface text.
        {"intf=3",
         [](const json::Object& p, const json::Object&) {
             EXPECT_EQ(text(member(p, "type"), "interface"), "SATA");
             EXPECT_EQ(list(p, "sasAddresses").Size(), 1u);
         }},
        // NVMe: named by its controller identity, blank-padded as it
        // comes, rather than by its inquiry data.
        {"intf=5",
         [](const json::Object& p, const json::Object&) {
             EXPECT_EQ(text(member(p, "type"), "interface"), "");
             // The blanks are kept: 7 characters and 12 blanks, 19 in all. A trimmed serial number
             // would fail.
             EXPECT_EQ(text(p, "serialNumber"), "SIMPD10" + std::string(12, ' '));
         }},
        // Attached directly, with no connector recorded and no second path.
        {"enclDeviceId=65535 connectorIndex0=255 connectorIndex1=255",
         [](const json::Object& p, const json::Object& links) {
             // "directAttached" takes the place of "enclosure" among the properties, yet the
             // enclosure link is still built from the recorded id, 65535.
             EXPECT_EQ(p.Find("enclosure"), p.End());
             EXPECT_EQ(text(member(p, "directAttached"), "connector"), "-");
             EXPECT_TRUE(endsWith(text(links, "enclosure"), "/enclosures/65535"));
         }},
        {"security.fdeCapable=1",
         [](const json::Object& p, const json::Object&) {
             // The capability shows in two places: as a flag under "type", and as a "security"
             // object that an incapable drive does not have, which the end of the test checks.
             EXPECT_TRUE(static_cast<const json::Boolean&>(member(p, "type")["isSecurityCapable"]).Value());
             EXPECT_EQ(text(member(p, "security"), "keyId"), "NA");
         }},
        // Spun down, with no temperature in the record: none is asked for.
        {"powerState=1",
         [](const json::Object& p, const json::Object&) {
             EXPECT_EQ(text(p, "powerState"), "SPIN-DOWN");
             // An exact list of names: a "temperature" or "smart" entry beside "error" would fail
             // it.
             EXPECT_EQ(memberNames(member(p, "status")), (std::vector<std::string>{"error"}));
         }},
        {"fwState=0x82",
         [](const json::Object& p, const json::Object&) {
             // This state has no text of its own, so "state" is empty and the separate flag tells
             // of it.
             EXPECT_EQ(text(p, "state"), "");
             EXPECT_TRUE(static_cast<const json::Boolean&>(p["isInShieldState"]).Value());
         }},
        {"foreign=1",
         [](const json::Object& p, const json::Object&) {
             EXPECT_TRUE(static_cast<const json::Boolean&>(p["isForeign"]).Value());
             // Checks that the key is present and leaves its value open. A drive that is not
             // foreign lacks the key, as the last lines of the test show.
             EXPECT_NE(p.Find("isForeignImportable"), p.End());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fields);
        // The order matters: patch the record, then send the event that has it read again, then
        // poll. An event sent before the patch could have the old record read and cached.
        ASSERT_EQ(sim(std::string("patch 0 pd 10 _QX_PD_INFO ") + c.fields), "ok");
        settleUntil([&](const json::Object& drive) { return written(drive) != plain; });
        const json::Object drive = read();
        c.check(member(drive, "properties"), member(drive, "uri"));
        ASSERT_EQ(sim("patch 0 pd 10 clear"), "ok");
        // Waits for the unpatched answer before the next case begins. Otherwise the next wait for
        // "differs from plain" could be met at once by what is left of this patch, and the check
        // would run against the wrong fields.
        settleUntil([&](const json::Object& drive) { return written(drive) == plain; });
    }
    // Not foreign, not capable: neither key.
    const json::Object last = read();
    const json::Object& p = member(last, "properties");
    EXPECT_EQ(p.Find("isForeignImportable"), p.End());
    EXPECT_EQ(p.Find("security"), p.End());
}

TEST_F(DriveGroups, PhysicalDevicesOfADriveWhoseRecordFailsAnswerAServerError)
{
    // Shows that the group answers properly before the failure is armed, so the error seen later
    // comes from the failing command and not from the group or the route.
    ASSERT_EQ(number(getJson(CONTROLLER + "/drivegroups/0/physicaldevices1"), "count"), 3);
    ASSERT_EQ(sim("fail * 0 0x02020000 status=0x0C"), "ok");
    // Without this event the drive records already read could go on answering, and the armed
    // failure would not be met.
    ASSERT_EQ(sim("event 0 308").rfind("ok", 0), 0u);
    e2e::Response r;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Answers stay at 200 until the event has been handled. The loop keeps the first other answer
    // for the checks below; if none comes in thirty seconds, r holds a 200 and the status check
    // fails. TearDown removes the armed failure.
    do {
        r = get(CONTROLLER + "/drivegroups/0/physicaldevices1");
        if (r.status != 200) break;
        usleep(50 * 1000);
    } while (std::chrono::steady_clock::now() < until);
    EXPECT_EQ(r.status, 500) << r.body;
    const json::Object answer = e2e::bodyOf(r);
    // One failing drive record makes the whole answer an error: no "count" and no "values" with
    // the drives that could still be read.
    EXPECT_EQ(memberNames(answer), (std::vector<std::string>{"status"}));
    EXPECT_EQ(firstCode(answer), 1);
    EXPECT_EQ(text(at(list(answer, "status"), 0), "description"), "getPhysicalDeviceInfo failed");
}

TEST_F(DriveGroups, PhysicalDevicesLeaveMissingDrivesOut)
{
    // The spares go first, so that none takes a member's place.
    for (const char* id : {"12", "15", "9", "11", "13", "14"}) ASSERT_EQ(sim(std::string("pd 0 ") + id + " remove"), "ok");
    const auto groupDrives = [](const char* group) {
        return displayIds(getJson(CONTROLLER + "/drivegroups/" + group + "/physicaldevices1"));
    };
    // Polls group 1, which loses all four of its drives. Drive 9 of group 0 was removed before the
    // last of them, so group 0 is looked at once this wait is over.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (groupDrives("1").size() != 0 && std::chrono::steady_clock::now() < until) usleep(50 * 1000);

    const json::Object emptied = getJson(CONTROLLER + "/drivegroups/1/physicaldevices1");
    // A group whose drives are gone is still a group: the answer is a success with a count of 0
    // and an empty list, not a refusal.
    EXPECT_EQ(firstCode(emptied), 0);
    EXPECT_EQ(number(emptied, "count"), 0);
    EXPECT_EQ(list(emptied, "values").Size(), 0u);
    EXPECT_EQ(groupDrives("0"), (std::vector<std::string>{"8", "10"}));
}

TEST_F(DriveGroups, GroupIdsNamingNoGroupAreRefused)
{
    const struct {
        const char* id;
        int status;
        long long code;
    } cases[] = {
        {"x", 404, 69633},      {"-1", 404, 69633}, {"1a", 404, 69633},
        {"65536", 404, 69633},  // wider than a drive-group id: refused, never cut to 0
        {"2", 400, 12},         {"255", 400, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // The group id is judged alike with and without a tail. "/freespaces/0" would be a good
        // hole in group 0, so a refusal there comes from the group id.
        for (const char* tail : {"", "/freespaces", "/freespaces/0"}) {
            const e2e::Response r = get(CONTROLLER + "/drivegroups/" + c.id + tail);
            EXPECT_EQ(r.status, c.status) << tail << " " << r.body;
            EXPECT_EQ(firstCode(e2e::bodyOf(r)), c.code) << tail;
        }
    }
    // The group is named by its text, by its GET and its free spaces alike.
    EXPECT_EQ(get(CONTROLLER + "/drivegroups/00").status, 400);
    EXPECT_EQ(get(CONTROLLER + "/drivegroups/00/freespaces").status, 400);
}

TEST_F(DriveGroups, FreeSpaceIdsAgreeAcrossTheGroupAndTheController)
{
    const json::Object first = getJson(CONTROLLER + "/drivegroups/0/freespaces");
    EXPECT_EQ(memberNames(first), (std::vector<std::string>{"status", "count", "values"}));
    EXPECT_EQ(displayIds(first), (std::vector<std::string>{"0"}));
    // The id of a free space holds the group and the index of the hole within it: group * 1024 +
    // index. Group 1, hole 0 gives 1024, and group 0, hole 0 gives 0. That keeps ids distinct over
    // the whole controller.
    const json::Object mirror = getJson(CONTROLLER + "/drivegroups/1/freespaces");
    EXPECT_EQ(displayIds(mirror), (std::vector<std::string>{"1024"}));
    // The free tails of the drives' coerced 999424 blocks: RAID 5 keeps two
    // of the three drives' 599424, RAID 10 one of two drives' 699424 on each
    // of its two spans.
    EXPECT_EQ(freeBlocks(at(list(first, "values"), 0)), 2 * 599424);
    EXPECT_EQ(freeBlocks(at(list(mirror, "values"), 0)), 2 * 699424);

    const json::Object all = getJson(CONTROLLER + "/freespaces");
    EXPECT_EQ(firstCode(all), 0);
    EXPECT_EQ(displayIds(all), (std::vector<std::string>{"0", "1024"}));
    for (const char* id : {"0", "1024"}) {
        SCOPED_TRACE(id);
        const json::Object single = getJson(CONTROLLER + "/freespaces/" + id);
        EXPECT_EQ(firstCode(single), 0);
        const json::Object& value = member(single, "value");
        EXPECT_EQ(text(member(value, "properties"), "displayId"), id);
        // Wrapped in std::string so that the texts are compared and not the pointers. The result
        // is the id divided by 1024: "0" belongs to group 0, "1024" to group 1.
        const std::string group = id == std::string("0") ? "0" : "1";
        const json::Object groupList = getJson(CONTROLLER + "/drivegroups/" + group + "/freespaces");
        const json::Object& listed = at(list(groupList, "values"), 0);
        // The same hole is reached by three routes, the controller's, the group's list and the
        // group's single one. They have to agree on its size, and the two single answers on the
        // link to its group as well.
        EXPECT_EQ(freeBlocks(value), freeBlocks(listed));
        const json::Object inGroup = getJson(CONTROLLER + "/drivegroups/" + group + "/freespaces/" + id);
        EXPECT_EQ(freeBlocks(member(inGroup, "value")), freeBlocks(listed));
        EXPECT_EQ(text(member(member(inGroup, "value"), "uris"), "driveGroup"),
                  text(member(value, "uris"), "driveGroup"));
    }
}

TEST_F(DriveGroups, FreeSpaceIdsNamingNoHoleAreRefused)
{
    // The code tells how far the id got. 69634: the group exists but has no such hole, or the hole
    // belongs to another group. 12: the group part names no group, as 2048 / 1024 = 2 and 262144 /
    // 1024 = 256, which cut to a byte would wrongly be group 0. 69633 with 404: the text is no
    // 32-bit number, as with 4294967296, which is 2^32.
    const struct {
        std::string path;
        int status;
        long long code;
    } cases[] = {
        // Group 0 has one hole: index 1 is past its hole table.
        {"/freespaces/1", 400, 69634},
        {"/drivegroups/0/freespaces/1", 400, 69634},
        // Group 1's hole is none of group 0's, nor group 0's of group 1.
        {"/drivegroups/0/freespaces/1024", 400, 69634},
        {"/drivegroups/1/freespaces/0", 400, 69634},
        {"/freespaces/2048", 400, 12},    // group 2 does not exist
        {"/freespaces/262144", 400, 12},  // nor does group 256
        {"/freespaces/abc", 404, 69633},
        {"/freespaces/-1", 404, 69633},
        {"/freespaces/4294967296", 404, 69633},
        {"/drivegroups/0/freespaces/x1", 404, 69633},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const e2e::Response r = get(CONTROLLER + c.path);
        EXPECT_EQ(r.status, c.status) << r.body;
        EXPECT_EQ(firstCode(e2e::bodyOf(r)), c.code);
    }
}

TEST_F(DriveGroups, SparesOfAGroupAskTheHotSpareRouteOncePerSpare)
{
    const json::Object first = getJson(CONTROLLER + "/drivegroups/0/spares");
    EXPECT_EQ(firstCode(first), 0);
    EXPECT_EQ(number(first, "count"), 1);
    // Both sides are written out within one expression, so the temporary answer of the spare route
    // lives long enough. Equal text means the group's list shows a spare just as its own route
    // does.
    EXPECT_EQ(written(list(first, "values")[0]), written(member(getJson(CONTROLLER + "/spares/15"), "value")));
    const json::Object mirror = getJson(CONTROLLER + "/drivegroups/1/spares");
    // A group without dedicated spares gives an empty count and no error, unlike the group id "01"
    // below, which is refused.
    EXPECT_EQ(number(mirror, "count"), 0);
    // A group its GET does not find is not found alike.
    const e2e::Response missing = get(CONTROLLER + "/drivegroups/01/spares");
    EXPECT_EQ(missing.status, 400);
    EXPECT_EQ(firstCode(e2e::bodyOf(missing)), 12);
}

TEST_F(DriveGroups, TheOlderApisRoutesAnswerAnEmptyObject)
{
    for (const char* tail : {"", "/physicalDisks", "/logicalDrives"}) {
        // The topology has a single controller, index 0, and no group 3. That these paths still
        // answer 200 with an empty object shows that neither number is looked up.
        const e2e::Response r = get(std::string("/1.0/controller/gen7/5/drivegroup/3") + tail);
        EXPECT_EQ(r.status, 200) << tail;
        EXPECT_EQ(e2e::bodyOf(r).Size(), 0u) << tail;
    }
}

// The shipped topology: its RAID 1 group on array 3 has a free half, a
// dedicated spare, and unconfigured drives beside it.
class ShippedDriveGroups : public e2e::LoggedInTest<ShippedDriveGroups> {
public:
    static constexpr const char* NAME = "shippeddrivegroups";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        // Sets no topology of its own, so the simulator runs its shipped one, and leaves the
        // start-up warm-up in place. The trace is needed by the scan test, which looks at the
        // commands sent since the start.
        options.env["ZALTRA_SIM_TRACE"] = folder + "/trace.txt";
    }
};

TEST_F(ShippedDriveGroups, TheRaid1GroupHasAFreeHalfAndADedicatedSpare)
{
    const auto get = [&](const std::string& path) {
        return e2e::bodyOf(rig->request("GET", rig->uriPrefix() + CONTROLLER + path, "", {*admin}));
    };
    // Group numbers are not array numbers: the RAID 1 group lies on array 3 but is group 2.
    const json::Object group = get("/drivegroups/2");
    const json::Object& properties = member(member(group, "value"), "properties");
    EXPECT_EQ(text(properties, "raidLevel"), "1");
    EXPECT_EQ(number(properties, "freeSpaceCount"), 1);
    EXPECT_EQ(number(properties, "dedicatedHotSpareCount"), 1);
    // The controller's free spaces: that half, then the gap and the tail of
    // the RAID 6 group after it.
    EXPECT_EQ(displayIds(get("/freespaces")), (std::vector<std::string>{"2048", "3072", "3073"}));
    EXPECT_EQ(number(get("/drivegroups/2/spares"), "count"), 1);
}

TEST_F(ShippedDriveGroups, TheTransportReadyControllersScanAsksNoInformationOfTheForeignDriveWithoutATarget)
{
    // The shipped QX controller may mark groups transport ready and holds
    // a foreign configuration whose logical drive has no target id yet.
    ASSERT_EQ(rig->request("DELETE", rig->uriPrefix() + SCAN, "", {*admin}).status, 200);
    const json::Object scan = e2e::bodyOf(rig->request("GET", rig->uriPrefix() + SCAN, "", {*admin}));
    const json::Array& groups = list(scan, "driveGroup");
    // Six native groups and one foreign, which comes last at index 6. The list test below counts
    // the same six without it.
    ASSERT_EQ(groups.Size(), 7u) << written(scan);
    const json::Object& native = at(groups, 0);
    EXPECT_EQ(text(native, "locality"), "NATIVE");
    EXPECT_TRUE(static_cast<const json::Boolean&>(native["allowedSetTransportReady"]).Value());
    const json::Object& foreign = at(groups, 6);
    EXPECT_EQ(text(foreign, "locality"), "FOREIGN");
    EXPECT_EQ(number(at(list(foreign, "logicalDriveInfo"), 0), "targetId"), 255);
    EXPECT_FALSE(static_cast<const json::Boolean&>(foreign["isTransportReady"]).Value());
    // A native group has this key, as checked above; on the foreign one it is left out rather than
    // set to false.
    EXPECT_FALSE(foreign.Has("allowedSetTransportReady"));
    // Target 255 names no logical drive: the controller is never asked
    // for its information, at any time since the start.
    char asked[48];
    // Builds the text the trace uses for this opcode, eight hex digits wide. The " len=" after it
    // ties the match to the full opcode field. The result is 22 characters, well within the
    // buffer.
    std::snprintf(asked, sizeof asked, "opcode=0x%08x len=", unsigned(opcodes::GET_LD_INFO));
    std::size_t reads = 0;
    for (const std::string& line : traceLines(*folder + "/trace.txt")) {
        // Keeps the lines that begin with this exact prefix, controller 0 with its trailing blank,
        // and carry the opcode. Other controllers' lines would blur the check, as their targets
        // are none of this test's business.
        if (line.rfind("vorlex 6/3 ctrl=0x00000000 ", 0) != 0 || line.find(asked) == std::string::npos) continue;
        ++reads;
        // The target id is the first mailbox byte, written in hex, so a question about target 255
        // would show as "mbox=ff".
        EXPECT_EQ(line.find(" mbox=ff"), std::string::npos) << line;
    }
    // Guards the loop against passing on nothing: were the trace empty or its format changed, no
    // line would match and no check above would have run.
    EXPECT_GT(reads, 0u);
}

TEST_F(ShippedDriveGroups, TheTransportReadyControllersForeignGroupIsNoFailureOnThePlainRoute)
{
    const auto request = [&](const std::string& path) {
        return rig->request("GET", rig->uriPrefix() + CONTROLLER + path, "", {*admin});
    };
    // Group 6 is the foreign one: the plain route answers it as no group,
    // and the list, which asks every group so, leaves it out.
    const e2e::Response foreign = request("/drivegroups/6");
    EXPECT_EQ(number(e2e::bodyOf(request("/drivegroups")), "count"), 6);
    EXPECT_EQ(foreign.status, 400);
    EXPECT_EQ(firstCode(e2e::bodyOf(foreign)), 12);
    const e2e::Response missing = request("/drivegroups/9");
    EXPECT_EQ(missing.status, 400);
    // The same answer, naming the group asked for.
    EXPECT_EQ(std::regex_replace(foreign.body, std::regex("drivegroups/6"), "drivegroups/9"), missing.body);
    // Only the group that is not there is told, and as the client's
    // mistake, answered already: nothing failed, so no Error line.
    const std::string told = "Debug: DGPl:driveGroup:not found:12";
    // The log line may arrive after the answer, so the count has to wait for it. Counting at once
    // could find none.
    ASSERT_TRUE(rig->log().waitFor(told, std::chrono::seconds(10)));
    std::size_t lines = 0;
    for (const std::string& line : rig->log().lines()) {
        lines += line.find(told) != std::string::npos;
        EXPECT_EQ(line.find("Error: DGPl:driveGroup"), std::string::npos) << line;
    }
    // Three requests, for group 6, the list and group 9, leave a single line. One more would mean
    // that skipping the foreign group is logged as a failed lookup.
    EXPECT_EQ(lines, 1u);
}

TEST_F(ShippedDriveGroups, AHotSpareIsDescribedWithTheDriveGroupsItProtectsWhole)
{
    const auto request = [&](const std::string& path) {
        return rig->request("GET", rig->uriPrefix() + CONTROLLER + path, "", {*admin});
    };
    const std::string prefix = rig->uriPrefix();
    // Drive 22 is dedicated to array 3, the RAID 1 group's only array.
    const e2e::Response dedicated = request("/spares/22");
    ASSERT_EQ(dedicated.status, 200) << dedicated.body;
    const json::Object answer = e2e::bodyOf(dedicated);
    EXPECT_EQ(firstCode(answer), 0);
    const json::Object& value = member(answer, "value");
    EXPECT_EQ(memberNames(value), (std::vector<std::string>{"self", "properties", "uris"}));
    const std::string controller = prefix + "/1.0/servers/0/controllers/gen7/0";
    const std::string self = controller + "/spares/22";
    EXPECT_EQ(text(member(value, "self"), "uri"), self);
    EXPECT_EQ(text(member(value, "self"), "type"), "SPARE");
    const json::Object& properties = member(value, "properties");
    EXPECT_EQ(memberNames(properties),
              (std::vector<std::string>{"displayId", "spareType", "isRevertible", "isTransportReady", "locality",
                                        "driveGroups", "physicalDevice"}));
    EXPECT_EQ(text(properties, "displayId"), "22");
    EXPECT_EQ(text(properties, "spareType"), "DEDICATED-HOT-SPARE");
    EXPECT_EQ(text(properties, "locality"), "NATIVE");
    const json::Array& groups = list(properties, "driveGroups");
    ASSERT_EQ(groups.Size(), 1u);
    // The spare is dedicated to array 3, but the link names group 2: the array is translated into
    // the group built on it.
    EXPECT_EQ(static_cast<const json::String&>(groups[0]).Value(), controller + "/driveGroups/2");
    // The drive is embedded whole, with the same text as the drive's own route gives, and not as a
    // mere link.
    EXPECT_EQ(written(member(properties, "physicalDevice")),
              written(member(e2e::bodyOf(request("/physicaldevices/22")), "value")));
    EXPECT_EQ(text(member(value, "uris"), "virtualDrives"), controller + "/virtualDrives");
    // The drive group's spares are these answers.
    const json::Object ofGroup = e2e::bodyOf(request("/drivegroups/2/spares"));
    ASSERT_EQ(list(ofGroup, "values").Size(), 1u);
    EXPECT_EQ(written(list(ofGroup, "values")[0]), written(value));

    // A global spare protects no drive group of its own.
    const json::Object global = member(e2e::bodyOf(request("/spares/12")), "value");
    EXPECT_EQ(text(member(global, "properties"), "spareType"), "GLOBAL-HOT-SPARE");
    // The key is absent for a global spare, not present with an empty list.
    EXPECT_FALSE(member(global, "properties").Has("driveGroups"));

    // 65558 is 65536 + 22: cut to 16 bits it would become 22 and wrongly answer with the real
    // spare. Drive 8 is a good id of a drive that is no spare, hence 400 and another code than the
    // two ids that cannot be read.
    const struct {
        const char* path;
        long status;
        long long code;
    } refused[] = {
        {"/spares/8", 400, 69634},      // a drive, but no spare
        {"/spares/65558", 404, 69633},  // 22 past 16 bits is no device id
        {"/spares/x", 404, 69633},
    };
    for (const auto& c : refused) {
        const e2e::Response r = request(c.path);
        EXPECT_EQ(r.status, c.status) << c.path << " " << r.body;
        EXPECT_EQ(firstCode(e2e::bodyOf(r)), c.code) << c.path;
    }
}

}  // namespace

namespace {

// A controller whose drives 12 and 13 carry a foreign RAID 1 drive group,
// and a second one that lays its configuration out in extended array
// records.
const char* const FOREIGN_TOPOLOGY = R"({"clock": "manual", "controllers": [
  {"kind": "QX", "product": "SIM RAID 8i", "serial": "DGF0", "sasAddress": "0x50000000000d0c00",
   "pci": {"bus": 3, "device": 0, "function": 0},
   "enclosures": [{"id": 252, "slots": 8}],
   "drives": [
     {"deviceId": 8, "enclosure": 252, "slot": 0, "blocks": 1000000, "state": "online"},
     {"deviceId": 9, "enclosure": 252, "slot": 1, "blocks": 1000000, "state": "online"},
     {"deviceId": 12, "enclosure": 252, "slot": 4, "blocks": 1000000},
     {"deviceId": 13, "enclosure": 252, "slot": 5, "blocks": 1000000}
   ],
   "arrays": [{"ref": 0, "drives": [8, 9]}],
   "virtualDrives": [{"targetId": 0, "raid": 1, "arrays": [0], "name": "home"}],
   "foreign": [{"arrays": [{"ref": 5, "drives": [12, 13]}],
                "virtualDrives": [{"targetId": 5, "raid": 1, "arrays": [5], "blocksPerDrive": 250000,
                                   "name": "visitor"}]}]},
  {"kind": "QX", "product": "SIM RAID 16i", "serial": "DGX0", "sasAddress": "0x50000000000d0d00",
   "pci": {"bus": 4, "device": 0, "function": 0}, "extendedConfig": true,
   "enclosures": [{"id": 252, "slots": 8}],
   "drives": [
     {"deviceId": 8, "enclosure": 252, "slot": 0, "blocks": 1000000, "state": "online"},
     {"deviceId": 9, "enclosure": 252, "slot": 1, "blocks": 1000000, "state": "online"},
     {"deviceId": 10, "enclosure": 252, "slot": 2, "blocks": 1000000, "state": "online"}
   ],
   "arrays": [{"ref": 4, "drives": [8, 9, 10]}],
   "virtualDrives": [{"targetId": 0, "raid": 5, "arrays": [4], "blocksPerDrive": 500000, "name": "wide"}]}
]})";

// Runs on two controllers: index 0 with a native and a foreign group, index 1 with extended array
// records. The tests that patch controller 0 undo it and wait for the old answers, as the others
// count on transport-ready support being off.
class ForeignDriveGroups : public e2e::LoggedInTest<ForeignDriveGroups> {
public:
    static constexpr const char* NAME = "foreigndrivegroups";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        e2e::writeFile(folder + "/topology.json", FOREIGN_TOPOLOGY);
        options.env["ZALTRA_SIM_TOPOLOGY"] = folder + "/topology.json";
    }

protected:
    static json::Object getJson(const std::string& path)
    {
        return e2e::bodyOf(rig->request("GET", rig->uriPrefix() + path, "", {*admin}));
    }
};

TEST_F(ForeignDriveGroups, TheListHoldsTheNativeGroupsOrTheForeignOnesAsAsked)
{
    const json::Object native = getJson(CONTROLLER + "/drivegroups");
    EXPECT_EQ(number(native, "count"), 1);
    EXPECT_EQ(displayIds(native), (std::vector<std::string>{"0"}));
    const json::Object foreign = getJson(CONTROLLER + "/drivegroups?foreign=1");
    // The foreign group is number 1, following native group 0, although its array and its target
    // id are both 5 in the topology.
    EXPECT_EQ(displayIds(foreign), (std::vector<std::string>{"1"}));
    EXPECT_EQ(text(member(at(list(foreign, "values"), 0), "properties"), "locality"), "FOREIGN");
    // The parameter is read as a byte, as the drive-group routes read it.
    EXPECT_EQ(displayIds(getJson(CONTROLLER + "/drivegroups?foreign=257")), (std::vector<std::string>{"1"}));
    // Text that is no number counts as 0 and gives the native groups. The 257 before it becomes 1
    // in a byte, 257 - 256, and so asks for the foreign ones.
    EXPECT_EQ(displayIds(getJson(CONTROLLER + "/drivegroups?foreign=abc")), (std::vector<std::string>{"0"}));
}

std::vector<std::string> textsOf(const json::Array& a)
{
    std::vector<std::string> texts;
    for (const json::UnknownElement& e : a) texts.push_back(static_cast<const json::String&>(e).Value());
    return texts;
}

TEST_F(ForeignDriveGroups, ImportingWouldBringAForeignGroupNumberedAfterTheNativeOne)
{
    // Without transport-ready support the scan shows the configuration
    // importing every foreign one would give.
    const json::Object home = member(getJson(CONTROLLER + "/drivegroups/0"), "value");
    EXPECT_EQ(text(member(home, "properties"), "locality"), "NATIVE");
    const json::Object visitorAnswer = getJson(CONTROLLER + "/drivegroups/1");
    EXPECT_EQ(firstCode(visitorAnswer), 0);
    const json::Object& visitor = member(member(visitorAnswer, "value"), "properties");
    EXPECT_EQ(text(visitor, "locality"), "FOREIGN");
    // Its drives are shown only when foreign ones are asked for.
    EXPECT_EQ(textsOf(list(visitor, "physicalDevices")), (std::vector<std::string>{"", ""}));
    const json::Object asked = member(getJson(CONTROLLER + "/drivegroups/1?foreign=1"), "value");
    const std::vector<std::string> devices = textsOf(list(member(asked, "properties"), "physicalDevices"));
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_TRUE(endsWith(devices[0], "/physicalDevices/12"));
    // An answer asked for with foreign=1 passes the parameter on in its links, so that following
    // them leads to the foreign group again and not to a refusal or to hidden drives.
    EXPECT_TRUE(endsWith(text(member(asked, "self"), "uri"), "/driveGroups/1?foreign=1"));
    EXPECT_TRUE(endsWith(text(member(asked, "uris"), "physicalDevices"), "/physicalDevices?foreign=1"));
    // Its virtual drive comes from the configuration after the import.
    const json::Object drives = getJson(CONTROLLER + "/drivegroups/1/virtualdrives1");
    ASSERT_EQ(number(drives, "count"), 1);
    const json::Object& drive = member(at(list(drives, "values"), 0), "properties");
    EXPECT_EQ(text(drive, "name"), "visitor");
    EXPECT_EQ(text(drive, "locality"), "FOREIGN");
}

TEST_F(ForeignDriveGroups, WithTransportReadySupportTheNativeGroupsComeFirstAndAForeignOneIsAskedFor)
{
    // The event of a changed logical drive has the controller and its
    // configuration read again.
    const auto reread = [&]() { ASSERT_EQ(sim("event 0 81").rfind("ok", 0), 0u); };
    const auto status = [&](const std::string& path) {
        return rig->request("GET", rig->uriPrefix() + CONTROLLER + path, "", {*admin}).status;
    };
    // The patch raises the limit that switches transport-ready support on. It shows in the answers
    // once the event sent by reread has been handled, hence the polling below.
    ASSERT_EQ(sim("patch 0 ctrl _QX_CTRL_INFO maxTransportableVDs=2"), "ok");
    reread();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (status("/drivegroups/1") != 400 && std::chrono::steady_clock::now() < until) usleep(50 * 1000);
    // Group 1 is foreign: only a request for foreign groups gets it.
    EXPECT_EQ(status("/drivegroups/1"), 400);
    const json::Object asked = getJson(CONTROLLER + "/drivegroups/1?foreign=1");
    EXPECT_EQ(text(member(member(asked, "value"), "properties"), "locality"), "FOREIGN");
    EXPECT_EQ(text(member(member(getJson(CONTROLLER + "/drivegroups/0"), "value"), "properties"), "locality"),
              "NATIVE");

    // Undone within the test, followed by a second event and a wait until group 1 answers 200
    // again, so that the next test does not start on the patched controller.
    ASSERT_EQ(sim("patch 0 ctrl clear"), "ok");
    reread();
    const auto back = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (status("/drivegroups/1") != 200 && std::chrono::steady_clock::now() < back) usleep(50 * 1000);
    EXPECT_EQ(status("/drivegroups/1"), 200);
}

TEST_F(ForeignDriveGroups, AConfigurationServiceWhoseGroupRequestFailsAnswersThatFailureOnly)
{
    // With transport-ready support the group's own route refuses the
    // foreign group 1; its configuration service answers that refusal, not
    // the limits it had gathered before it.
    ASSERT_EQ(sim("patch 0 ctrl _QX_CTRL_INFO maxTransportableVDs=2"), "ok");
    ASSERT_EQ(sim("event 0 81").rfind("ok", 0), 0u);
    // Returns the whole response despite its name, as the bodies are compared below.
    const auto status = [&](const std::string& path) {
        return rig->request("GET", rig->uriPrefix() + CONTROLLER + path, "", {*admin});
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (status("/drivegroups/1").status != 400 && std::chrono::steady_clock::now() < until) usleep(50 * 1000);
    // Both answers are taken while the patch is in force and checked after it is cleared. An
    // ASSERT that fails then cannot leave the controller patched.
    const e2e::Response group = status("/driveGroups/1");
    const e2e::Response service = status("/driveGroups/1/configurationService");
    ASSERT_EQ(sim("patch 0 ctrl clear"), "ok");
    ASSERT_EQ(sim("event 0 81").rfind("ok", 0), 0u);
    ASSERT_EQ(group.status, 400) << group.body;
    EXPECT_EQ(service.status, 400) << service.body;
    const json::Object answer = e2e::bodyOf(service);
    EXPECT_EQ(memberNames(answer), (std::vector<std::string>{"status"})) << service.body;
    // The service has to pass the group's refusal on word for word, so the two bodies are compared
    // as text.
    EXPECT_EQ(written(answer), written(e2e::bodyOf(group)));
    const auto back = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (status("/drivegroups/1").status != 200 && std::chrono::steady_clock::now() < back) usleep(50 * 1000);
    EXPECT_EQ(status("/drivegroups/1").status, 200);
}

TEST_F(ForeignDriveGroups, ExtendedArrayRecordsAreReadInTheirOwnLayout)
{
    const std::string controller = "/1.0/servers/0/controllers/gen7/1";
    const json::Object answer = getJson(controller + "/drivegroups/0");
    EXPECT_EQ(firstCode(answer), 0);
    // Group 0 again, although the topology puts it on array 4: groups are numbered by themselves,
    // whatever the array's number.
    const json::Object& properties = member(member(answer, "value"), "properties");
    EXPECT_EQ(text(properties, "raidLevel"), "5");
    EXPECT_EQ(list(properties, "physicalDevices").Size(), 3u);
    // Two data drives' worth of what the logical drive leaves of each
    // member's coerced 999424 blocks.
    EXPECT_EQ(number(member(member(properties, "size"), "free"), "512blocks"), 2 * (999424 - 500000));
    const json::Object holes = getJson(controller + "/drivegroups/0/freespaces");
    EXPECT_EQ(displayIds(holes), (std::vector<std::string>{"0"}));
    EXPECT_EQ(freeBlocks(at(list(holes, "values"), 0)), 2 * (999424 - 500000));
}

}  // namespace
