// The older generation's physical drives through lighttpd against the
// default simulated topology: one drive in full and its volatile
// temperature, the controller's drive list and its state filter, and the
// answers to ids that name no drive. Records are changed through the
// simulator's patches, which raise no event, so an answer that shows a
// patch was read afresh.

#include "Accounts.h"
#include "Answers.h"
#include "ReportFolder.h"
#include "Rig.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libsysbase/Json.h"
#include "tests/common/SimControl.h"

namespace {

using e2e::firstCode;
using e2e::texts;

// The same path as DRIVES further down, held here as a plain pointer because the fixture's
// refresh() needs it before DRIVES is declared. The two must stay equal: refresh() watches this
// list for a change, while the tests read theirs through DRIVES.
const char* const DRIVES_PATH = "/1.0/servers/0/controllers/gen7/0/physicalDevices";

// Fixture for the tests that patch the simulator's records. The rig is reached from static methods
// and so outlives a single test object, which means a patch left behind would be seen by the next
// test; TearDown() therefore puts the records back. Tests call patch() when the answer comes from
// kept records, and plain sim() when the answer is read afresh or when a later patch() will
// refresh for both.
class PhysicalDisks : public e2e::LoggedInTest<PhysicalDisks> {
public:
    static constexpr const char* NAME = "physicaldisks";
    static void prepare(e2e::RigOptions& options, const std::string&)
    {
        // The folder argument goes unused because this fixture runs on the default topology; the
        // two fixtures further down write a topology file of their own into it.
        options.extraPlugins.push_back(ZALTRA_E2E_STAND_INS);
    }

protected:
    void TearDown() override
    {
        // GoogleTest runs TearDown() even after a fatal failure in SetUp(), so there may be no rig
        // to talk to.
        if (rig == nullptr) return;
        sim("patch 0 ctrl clear");
        // These are the drives the tests of this fixture patch. A test that patches another one
        // must add its id here, or the change leaks into the tests that follow.
        for (int id : {8, 9, 12, 14}) sim("patch 0 pd " + std::to_string(id) + " clear");
        // Refreshing comes after the clears, so that the records read again are the unpatched
        // ones. It is skipped when no test called patch(), because a refresh that finds nothing
        // changed waits out its full two seconds.
        if (patched) refresh();
        patched = false;
    }

    // The command layer keeps the records it read; the event of a
    // configuration change has it read the controller and every drive
    // again. Waits until the answers show the change.
    static void refresh()
    {
        // The baseline has to be taken before the event is raised; taken later, it might already
        // hold the new state and the loop would wait for a difference that cannot come.
        const std::string before = rig->request("GET", rig->uriPrefix() + DRIVES_PATH, "", {*admin}).body;
        sim("event 0 308");
        // The deadline ends the wait without failing the test. A patch whose effect does not
        // appear in the drive list, such as one to a controller setting the list does not show,
        // costs the whole two seconds and then the test goes on. The steady clock keeps the limit
        // independent of changes to the system time.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (std::chrono::steady_clock::now() < until) {
            // The bodies are compared whole, so a difference in whichever drive or member ends the
            // wait. It shows that something was read again, not that the patched field has its new
            // value; the test's own expectations check that.
            if (rig->request("GET", rig->uriPrefix() + DRIVES_PATH, "", {*admin}).body != before) return;
            usleep(20 * 1000);
        }
    }
    // A patch of the records the next answers read.
    static std::string patch(const std::string& line)
    {
        // The simulator's reply is handed back for the caller to compare with "ok". The flag is
        // set and the refresh done whatever the reply was, so TearDown() also refreshes after a
        // patch that was refused.
        const std::string answer = sim(line);
        patched = true;
        refresh();
        return answer;
    }

    static e2e::Response get(const std::string& path)
    {
        return rig->request("GET", rig->uriPrefix() + path, "", {*admin});
    }
    static json::Object getJson(const std::string& path) { return e2e::bodyOf(get(path)); }

    // Static because patch() is static. It therefore keeps its value from one test object to the
    // next, and TearDown() has to reset it.
    static bool patched;
};
bool PhysicalDisks::patched = false;

const std::string DRIVES = "/1.0/servers/0/controllers/gen7/0/physicalDevices";

// This and the two helpers below cast without checking, so the caller must know that the member
// exists with that type. Where an answer may hold null or leave a member out, the tests ask type()
// or Has() first, as the enclosure link in ListsByControllerAndEnclosureAnswerFromTheDriveList
// shows.
std::string text(const json::Object& o, const char* name) { return static_cast<const json::String&>(o[name]).Value(); }
double number(const json::Object& o, const char* name) { return static_cast<const json::Number&>(o[name]).Value(); }
bool boolean(const json::Object& o, const char* name) { return static_cast<const json::Boolean&>(o[name]).Value(); }
// Returns a reference into the object passed in, as at() and properties() do. The answer must
// outlive it: tests keep the answer in a named local before binding a reference to a part of it,
// and chain straight from a request only where the value is used up within the same statement.
const json::Object& member(const json::Object& o, const char* name) { return o[name]; }
const json::Object& at(const json::Array& a, std::size_t i) { return a[i]; }
const json::Object& properties(const json::Object& answer) { return member(member(answer, "value"), "properties"); }

// Lets an expected value be written as JSON text and then passed through written(), so that both
// sides of a comparison come from the same writer and the spacing of the literal does not matter.
json::Object parsed(const std::string& text)
{
    json::Object o;
    json::Reader::Read(o, text);
    return o;
}

// Turns a whole element into text, so that one comparison covers every member of it. Members that
// are missing or too many fail the test as well as wrong values.
std::string written(const json::UnknownElement& e)
{
    std::ostringstream out;
    json::Writer::Write(e, out);
    return out.str();
}

// Walks the list once and fetches each drive again by the id found in its element, so that the
// list and the single-drive route are held to the same content. The ids are collected on the way
// for the check of the order at the end.
TEST_F(PhysicalDisks, ListHoldsEveryDiskInControllerOrderEachAsItsSingleAnswer)
{
    const json::Object list = getJson(DRIVES);
    ASSERT_EQ(firstCode(list), 0);
    const json::Array& values = list["values"];
    // Fatal, because ids.front() below needs at least one element and the loop would otherwise
    // pass without checking anything.
    ASSERT_GT(values.Size(), 0u);
    EXPECT_EQ(number(list, "count"), double(values.Size()));
    std::vector<double> ids;
    for (std::size_t i = 0; i < values.Size(); ++i) {
        const json::Object& element = at(values, i);
        const double id = number(member(element, "properties"), "deviceId");
        ids.push_back(id);
        SCOPED_TRACE(id);
        // JSON numbers arrive as double, and std::to_string of a double gives "8.000000"; the cast
        // to long makes the path end in "/8".
        const std::string path = DRIVES + "/" + std::to_string(long(id));
        EXPECT_EQ(text(member(element, "self"), "uri"), rig->uriPrefix() + path);
        const json::Object single = getJson(path);
        EXPECT_EQ(firstCode(single), 0);
        EXPECT_EQ(written(element), written(single["value"]));
    }
    // The default QX controller's drives, as its topology lists them.
    EXPECT_EQ(ids.front(), 8);
    // Strictly ascending, which also rules out a drive listed twice. This holds for the default
    // topology; the DeviceKinds fixture lists its drives in an order that is not ascending.
    for (std::size_t i = 1; i < ids.size(); ++i) EXPECT_LT(ids[i - 1], ids[i]);
}

TEST_F(PhysicalDisks, StateFilterKeepsOnlyDrivesInThatState)
{
    // With this value drive 9 answers as OFFLINE, and the count of exactly one below relies on no
    // other drive of the default topology being in that state.
    ASSERT_EQ(patch("patch 0 pd 9 _QX_PD_INFO fwState=16"), "ok");
    const json::Object offline = getJson(DRIVES + "?state=OFFLINE");
    ASSERT_EQ(number(offline, "count"), 1);
    EXPECT_EQ(number(member(at(offline["values"], 0), "properties"), "deviceId"), 9);

    const json::Object online = getJson(DRIVES + "?state=ONLINE");
    // Without this check an empty answer would pass the loop below unnoticed.
    ASSERT_GT(number(online, "count"), 0);
    const json::Array& values = online["values"];
    for (std::size_t i = 0; i < values.Size(); ++i)
        EXPECT_EQ(text(member(at(values, i), "properties"), "state"), "ONLINE");
    // A filter is matched exactly, case included.
    for (const char* filter : {"online", "NOPE", "%20ONLINE"}) {
        SCOPED_TRACE(filter);
        // A filter that matches no state is not an error: the answer still carries code 0 and a
        // count of 0. The three values differ from a real state by case, by name and by a leading
        // encoded blank, so neither folding case nor trimming may be added to the comparison.
        const json::Object none = getJson(DRIVES + "?state=" + filter);
        EXPECT_EQ(firstCode(none), 0);
        EXPECT_EQ(number(none, "count"), 0);
    }
}

// Has two parts. The first sets drive 9 to a JBOD state and looks for it in the filtered list; the
// second makes a controller command fail and checks that an OFFLINE filter still narrows the list
// to the one drive that matches.
TEST_F(PhysicalDisks, AJbodFilterFindsJbodsAndAFailedAutoConfigurationReadFiltersNothing)
{
    const double all = number(getJson(DRIVES), "count");
    ASSERT_EQ(patch("patch 0 pd 9 _QX_PD_INFO fwState=64"), "ok");
    // By its state or by how it is exposed.
    const json::Object jbods = getJson(DRIVES + "?state=JBOD");
    std::vector<double> found;
    const json::Array& listed = jbods["values"];
    for (std::size_t i = 0; i < listed.Size(); ++i) {
        const json::Object& p = member(at(listed, i), "properties");
        found.push_back(number(p, "deviceId"));
        EXPECT_TRUE(text(p, "state") == "JBOD" || text(p, "exposedAs") == "JBOD") << found.back();
    }
    EXPECT_NE(std::find(found.begin(), found.end(), 9.0), found.end());
    // The filtered list must be shorter than the full one, or a filter that let everything through
    // would pass the checks above.
    EXPECT_LT(found.size(), std::size_t(number(getJson(DRIVES), "count")));

    // A controller able to configure itself whose setting cannot be read
    // filters as one without a setting: a failed read widens no filter.
    ASSERT_EQ(sim("fail * 0 0x04070100 status=0x0C"), "ok");
    // Sent with sim() and not patch(), because the patch() on the next line refreshes for both
    // changes and so saves a wait.
    ASSERT_EQ(sim("patch 0 ctrl _QX_CTRL_INFO supportPersonalityChange=1"), "ok");
    ASSERT_EQ(patch("patch 0 pd 9 _QX_PD_INFO fwState=16"), "ok");
    const json::Object filtered = getJson(DRIVES + "?state=OFFLINE");
    // The injected failure is lifted before the answer is checked, so that an ASSERT below that
    // leaves the test early does not leave the command failing for later tests. TearDown() clears
    // patches and does not undo this.
    sim("clear");
    EXPECT_EQ(firstCode(filtered), 0);
    ASSERT_EQ(number(filtered, "count"), 1);
    // One drive found proves that the filter worked only if the controller has more than one,
    // which the count taken at the start confirms.
    EXPECT_LT(1, all);
    EXPECT_EQ(number(member(at(filtered["values"], 0), "properties"), "deviceId"), 9);
}

// Compares the two shapes of the health member. For a healthy drive it must be exactly the state
// and nothing else; for a failed one it carries details, whose first critical reason links back to
// the drive itself.
TEST_F(PhysicalDisks, DriveNotHealthyCarriesTheHealthAnswerWhole)
{
    const json::Object healthy = getJson(DRIVES + "/8");
    EXPECT_EQ(written(member(properties(healthy), "health")), written(parsed("{\"state\":\"OPTIMAL\"}")));

    ASSERT_EQ(patch("patch 0 pd 8 _QX_PD_INFO fwState=17"), "ok");
    const json::Object failed = getJson(DRIVES + "/8");
    const json::Object& p = properties(failed);
    EXPECT_EQ(text(p, "state"), "FAILED");
    const json::Object& health = member(p, "health");
    EXPECT_EQ(text(health, "state"), "CRITICAL");
    // Asked with details: the reason names this drive.
    const json::Object& reason = at(member(health, "details")["critical"], 0);
    EXPECT_EQ(text(at(reason["affectedElements"], 0), "uri"), rig->uriPrefix() + DRIVES + "/8");
}

TEST_F(PhysicalDisks, VolatileFormReadsTheTemperatureAfresh)
{
    // The controller's record is among those the command layer keeps, so this change needs the
    // refresh of patch(). The temperature changes that follow use sim() on purpose: a refresh
    // there would hide an answer that came from a kept record.
    ASSERT_EQ(patch("patch 0 ctrl _QX_CTRL_INFO pdTemperatureInPdInfo=1"), "ok");
    ASSERT_EQ(sim("patch 0 pd 8 _QX_PD_INFO temperature=41"), "ok");
    // 257 is 256 + 1, so its low eight bits hold 1, and it is expected to ask for the volatile
    // form just as 1 does. The 2 in the last loop leaves 2 and gets the full form, so the test is
    // for the value 1, not for anything other than zero.
    for (const char* query : {"?volatile=1", "?volatile=257"}) {
        SCOPED_TRACE(query);
        const json::Object answer = getJson(DRIVES + "/8" + query);
        EXPECT_EQ(firstCode(answer), 0);
        EXPECT_EQ(text(member(member(answer, "value"), "self"), "uri"), rig->uriPrefix() + DRIVES + "/8");
        EXPECT_EQ(number(member(member(properties(answer), "status"), "temperature"), "value"), 41);
    }
    // A silent change shows at once.
    ASSERT_EQ(sim("patch 0 pd 8 _QX_PD_INFO temperature=44"), "ok");
    // No refresh lies between the patch to 44 and this request. An answer of 41 would mean that
    // the volatile form used a kept record.
    EXPECT_EQ(number(member(member(properties(getJson(DRIVES + "/8?volatile=1")), "status"), "temperature"), "value"),
              44);
    // An unknown temperature leaves only the drive's URI.
    ASSERT_EQ(sim("patch 0 pd 8 _QX_PD_INFO temperature=255"), "ok");
    // The answer is compared whole below, so it must lack the properties member altogether; a
    // temperature of 255 or an empty properties object would fail.
    const json::Object unknown = getJson(DRIVES + "/8?volatile=1");
    EXPECT_EQ(written(unknown["value"]),
              written(parsed("{\"self\":{\"uri\":\"" + rig->uriPrefix() + DRIVES + "/8\"}}")));
    // Any other value, junk included, is the full form.
    for (const char* query : {"?volatile=0", "?volatile=abc", "?volatile=2"}) {
        SCOPED_TRACE(query);
        // The "error" member of the status serves as the mark of the full form. Its presence is
        // what counts here, not its value.
        EXPECT_TRUE(member(properties(getJson(DRIVES + "/8" + query)), "status").Has("error"));
    }
}

// Checks how block counts, sizes and usability change together as one drive is given different
// block sizes. The counts patched in are in the drive's own blocks, while the answer's "512blocks"
// members count in units of 512 bytes.
TEST_F(PhysicalDisks, SizesAndEmulationFollowTheBlockSize)
{
    // In a row, a null reason means the drive is expected to be usable; otherwise it is the exact
    // text of the refusal. The last row keeps its block count but is expected to show sizes of 0,
    // since its block size fits none of the kinds above it.
    const struct {
        const char* patch;
        const char* emulation;
        double blockSize;
        double physical;
        const char* reason;
    } cases[] = {
        {"userDataBlockSize=512 emulatedBlockSize=0", "512n", 512, 512, nullptr},
        {"userDataBlockSize=512 emulatedBlockSize=3", "512e", 512, 4096, nullptr},
        {"userDataBlockSize=4096 emulatedBlockSize=0", "4K", 4096, 4096, nullptr},
        {"userDataBlockSize=520 emulatedBlockSize=0 notSupported=1", "0n", 0, 0, "Incompatible Block size"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.patch);
        // Rows need not name the same fields, as the last one adds notSupported. Clearing first
        // keeps a field set by one row from showing in the next.
        ASSERT_EQ(patch("patch 0 pd 12 clear"), "ok");
        ASSERT_EQ(patch(std::string("patch 0 pd 12 _QX_PD_INFO rawBlocks=1000000 coercedBlocks=999424 ") + c.patch),
                  "ok");
        const json::Object answer = getJson(DRIVES + "/12");
        const json::Object& p = properties(answer);
        EXPECT_EQ(text(member(p, "emulation"), "type"), c.emulation);
        EXPECT_EQ(number(member(p, "emulation"), "blockSize"), c.blockSize);
        EXPECT_EQ(number(p, "physicalBlockSize"), c.physical);
        const json::Object& raw = member(member(p, "size"), "raw");
        const json::Object& coerced = member(member(p, "size"), "coerced");
        // A 4096-byte block holds eight of 512 bytes, so 1000000 raw blocks become 8000000 and
        // 999424 coerced ones become 7995392. With 512-byte blocks the raw count stays as patched,
        // and it does so for the 520-byte row too.
        if (c.blockSize == 4096) {
            EXPECT_EQ(number(raw, "512blocks"), 8000000);
            EXPECT_EQ(number(coerced, "512blocks"), 999424.0 * 8);
        } else {
            EXPECT_EQ(number(raw, "512blocks"), 1000000);
        }
        // For the refused drive the size value is 0 in KB although "512blocks" still shows
        // 1000000, so a reader of the answer cannot take one as derived from the other.
        if (c.reason != nullptr) {
            EXPECT_FALSE(boolean(p, "isUsable"));
            EXPECT_EQ(text(p, "usablityDeclineReason"), c.reason);
            EXPECT_EQ(number(raw, "value"), 0);
            EXPECT_EQ(text(raw, "unit"), "KB");
        } else {
            EXPECT_TRUE(boolean(p, "isUsable"));
            EXPECT_FALSE(p.Has("usablityDeclineReason"));
            EXPECT_GT(number(raw, "value"), 0);
        }
    }
}

// The same drive is made a tape and then a CD-ROM drive. A tape is answered like a disk but under
// its own type, in the self link as well as in the SCSI type; the CD-ROM drive gets no drive
// answer.
TEST_F(PhysicalDisks, DeviceTypeDecidesTheAnswer)
{
    ASSERT_EQ(patch("patch 0 pd 12 _QX_PD_INFO deviceType=1"), "ok");
    const json::Object tape = getJson(DRIVES + "/12");
    EXPECT_EQ(text(member(member(tape, "value"), "self"), "type"), "TAPE");
    EXPECT_EQ(text(member(properties(tape), "type"), "scsi"), "TAPE");

    ASSERT_EQ(patch("patch 0 pd 12 _QX_PD_INFO deviceType=5"), "ok");
    const e2e::Response cdrom = get(DRIVES + "/12");
    EXPECT_EQ(cdrom.status, 400);
    EXPECT_EQ(firstCode(e2e::bodyOf(cdrom)), 69634);
    // The volatile form still answers 200 for the device that the full form has just refused with
    // 400, so the refusal by kind belongs to the full form alone.
    EXPECT_EQ(get(DRIVES + "/12?volatile=1").status, 200);
}

// Tells two refusals apart: 69633 for an id that is not a number in range, and 69634 for a proper
// number that names nothing, such as drive 999 or controller 99. Both come with status 404.
TEST_F(PhysicalDisks, IdsThatNameNoDriveAreRefused)
{
    // The large ids are chosen to catch truncation. 65544 is 65536 + 8 and would become the
    // existing drive 8 in sixteen bits; 4294967296 is 2 to the power of 32 and would become the
    // existing controller 0 in thirty-two. Both must be refused before they are narrowed.
    const struct {
        const char* path;
        int status;
        long code;
    } cases[] = {
        {"/1.0/servers/0/controllers/gen7/x/physicalDevices/8", 404, 69633},
        {"/1.0/servers/0/controllers/gen7/0/physicalDevices/x", 404, 69633},
        {"/1.0/servers/0/controllers/gen7/0/physicalDevices/-1", 404, 69633},
        {"/1.0/servers/0/controllers/gen7/0/physicalDevices/65544", 404, 69633},
        {"/1.0/servers/0/controllers/gen7/0/physicalDevices/999", 404, 69634},
        {"/1.0/servers/0/controllers/gen7/99/physicalDevices/8", 404, 69634},
        {"/1.0/servers/0/controllers/gen7/x/physicalDevices", 404, 69633},
        {"/1.0/servers/0/controllers/gen7/4294967296/physicalDevices", 404, 69633},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const e2e::Response r = get(c.path);
        EXPECT_EQ(r.status, c.status) << r.body;
        EXPECT_EQ(firstCode(e2e::bodyOf(r)), c.code);
    }
    // A literal segment matches in any case.
    EXPECT_EQ(get("/1.0/servers/0/controllers/gen7/0/PHYSICALDEVICES/8").status, 200);
}

const std::string OLDER = "/1.0/controller/gen7/0";

// Takes the full drive list as the reference and holds five other lists against it: the short
// list, its form for one enclosure, the two full forms and the older list by kind. The ids
// gathered from the reference give the expected content and order, so no drive ids are fixed here.
TEST_F(PhysicalDisks, ListsByControllerAndEnclosureAnswerFromTheDriveList)
{
    const json::Object full = getJson(DRIVES);
    const json::Array& drives = full["values"];
    std::vector<std::string> all, in253;
    for (std::size_t i = 0; i < drives.Size(); ++i) {
        const json::Object& d = at(drives, i);
        const std::string id = std::to_string(long(number(member(d, "properties"), "deviceId")));
        all.push_back(id);
        const json::UnknownElement& link = member(d, "uris")["enclosure"];
        // The link is null for a drive without an enclosure, and text() casts unchecked, so the
        // type is asked first and an empty string stands in for null.
        const std::string enclosure = link.type() == json::Type::String ? text(member(d, "uris"), "enclosure") : "";
        // The slash is part of the comparison, so that an enclosure 1253 would not count as 253.
        // The size test must come first: for the empty string, size() - 4 would wrap round to a
        // huge position and compare() would throw.
        if (enclosure.size() > 4 && enclosure.compare(enclosure.size() - 4, 4, "/253") == 0) in253.push_back(id);
    }
    // Fatal, since the enclosure checks below would compare nothing if the list were empty, and
    // in253[0] is read near the end.
    ASSERT_FALSE(in253.empty());

    // The short form: links by the controller id as written.
    const json::Object shortList = getJson(OLDER + "/physicaldisks");
    const json::Array& disks = shortList["physicalDisks"];
    // The sizes must agree before the loop below reads all[i] for each disk of the answer.
    ASSERT_EQ(disks.Size(), all.size());
    EXPECT_EQ(number(shortList, "count"), double(all.size()));
    EXPECT_EQ(text(member(shortList, "uri"), "root"), rig->uriPrefix() + "/");
    for (std::size_t i = 0; i < disks.Size(); ++i)
        EXPECT_EQ(text(at(disks, i), "uri"), rig->uriPrefix() + "/controller/0/physicalDisk/" + all[i]);
    const json::Object enclosedAnswer = getJson(OLDER + "/physicaldisks/enclosure/253");
    const json::Array& enclosed = enclosedAnswer["physicalDisks"];
    ASSERT_EQ(enclosed.Size(), in253.size());
    for (std::size_t i = 0; i < enclosed.Size(); ++i)
        EXPECT_EQ(text(at(enclosed, i), "uri"), rig->uriPrefix() + "/controller/0/physicalDisk/" + in253[i]);

    // The full forms hold the single-drive answers.
    const json::Object devices = getJson("/1.0/servers/0/controllers/gen7/0/physicaldevices1");
    EXPECT_EQ(firstCode(devices), 0);
    const json::Array& items = devices["physicalDevices"];
    ASSERT_EQ(items.Size(), all.size());
    // Compared position by position, so this route must give the drives in the same order as the
    // drive list as well as with the same content.
    for (std::size_t i = 0; i < items.Size(); ++i) EXPECT_EQ(written(at(items, i)), written(at(drives, i)));
    const json::Object inEnclosure = getJson("/1.0/servers/0/controllers/gen7/0/enclosures/253/physicaldevices");
    ASSERT_EQ(number(inEnclosure, "count"), double(in253.size()));
    EXPECT_EQ(text(member(at(inEnclosure["values"], 0), "properties"), "displayId"), in253[0]);

    // The older API's list of devices by kind.
    const json::Object kinds = getJson(OLDER + "/physicaldevices");
    EXPECT_EQ(firstCode(kinds), 0);
    EXPECT_EQ(number(kinds, "physicalDiskCount"), double(all.size()));
    // The links of this list carry the version and generation in their path,
    // "/1.0/controller/gen7/0/", whereas the short list above gives "/controller/0/". Clients see
    // both forms, so the two cannot share one way of building links.
    EXPECT_EQ(text(at(kinds["physicalDisks"], 0), "uri"),
              rig->uriPrefix() + "/1.0/controller/gen7/0/physicalDisk/" + all[0]);
    EXPECT_EQ(number(kinds, "tapeDriveCount"), 0);
}

// The routes agree on status 404 for a malformed id but not on the code: some give 69633 and
// others 1, and the table pins which does which. "1a" must be refused whole and not read as 1, and
// 65536 is the first number that no longer fits sixteen bits.
TEST_F(PhysicalDisks, ListRoutesRefuseIdsByTheDigitTestAlone)
{
    const struct {
        const char* path;
        int status;
        long code;
    } cases[] = {
        {"/1.0/controller/gen7/1a/physicaldisks", 404, 69633},
        {"/1.0/controller/gen7/1a/physicaldisks/enclosure/253", 404, 1},
        {"/1.0/controller/gen7/0/physicaldisks/enclosure/x", 404, 1},
        {"/1.0/controller/gen7/0/physicaldisks/enclosure/65536", 404, 1},
        {"/1.0/servers/0/controllers/gen7/1a/physicaldevices1", 404, 1},
        {"/1.0/servers/0/controllers/gen7/0/enclosures/-1/physicaldevices", 404, 1},
        {"/1.0/controller/gen7/x/physicaldevices", 404, 69633},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const e2e::Response r = get(c.path);
        EXPECT_EQ(r.status, c.status) << r.body;
        EXPECT_EQ(firstCode(e2e::bodyOf(r)), c.code);
    }
    // Id 0 is a number like any other: enclosure 0 holds no drive here.
    const e2e::Response zero = get("/1.0/controller/gen7/0/physicaldisks/enclosure/0");
    EXPECT_EQ(zero.status, 200);
    // An enclosure without drives must still give an array, not null or a missing member, so that
    // a client can loop over it unasked.
    EXPECT_EQ(e2e::bodyOf(zero)["physicalDisks"].type(), json::Type::Array);
}

TEST_F(PhysicalDisks, SupportFiguresDescribeTheDrive)
{
    // Drive 18 of the default topology is a SATA SSD of 512-byte blocks.
    const json::Object ssd = getJson(OLDER + "/physicaldevice/18/support_");
    // The sum is 519. With the controller told to ignore both interface and media, the same drive
    // gives 512 further down, so the block size stays and the other 7 comes from those two
    // properties.
    EXPECT_EQ(number(ssd, "gid"), 512 + 1 + 3 + 3);
    EXPECT_EQ(number(ssd, "sata"), 1);
    EXPECT_EQ(number(ssd, "sas"), 0);
    EXPECT_EQ(number(ssd, "isSSD"), 1);
    EXPECT_FALSE(boolean(ssd, "isFlash"));
    EXPECT_EQ(number(ssd, "deviceId"), 18);
    // A successful answer of this route is the bare figures without a status member; firstCode()
    // is therefore used only on the refusals below.
    EXPECT_FALSE(ssd.Has("status"));

    ASSERT_EQ(patch("patch 0 ctrl _QX_CTRL_INFO groupIgnoresInterface=1 groupIgnoresMedia=1"), "ok");
    EXPECT_EQ(number(getJson(OLDER + "/physicaldevice/18/support_"), "gid"), 512);

    for (const char* path : {"/1.0/controller/gen7/abc/physicaldevice/18/support_",
                             "/1.0/controller/gen7/0/physicaldevice/18x/support_"}) {
        SCOPED_TRACE(path);
        const e2e::Response r = get(path);
        EXPECT_EQ(r.status, 404);
        EXPECT_EQ(firstCode(e2e::bodyOf(r)), 69633);
    }
}

// Follows a report from its descriptor through creation to download, with a viewer's session and
// not the admin's. The drive is patched beforehand so that the members the report adds to the
// drive answer have known values.
TEST_F(PhysicalDisks, ReportIsWrittenForAnySessionAndDownloadedOnce)
{
    const std::string viewer = e2e::cookieHeader(
        rig->request("POST", rig->uriPrefix() + "/1.0/servers/0/login", e2e::loginBody("viewer", "V1ew-pass")));
    // The id is written with leading zeros on purpose. The descriptor must repeat it as "/008",
    // while the file name further down must use the number and end in "_pd_8".
    const std::string report = DRIVES + "/008/operations/REPORT";

    const json::Object descriptor = getJson(report);
    EXPECT_EQ(text(member(member(descriptor, "value"), "upon"), "uri"), rig->uriPrefix() + DRIVES + "/008");
    EXPECT_EQ(text(member(member(descriptor, "value"), "properties"), "type"), "REPORT");
    // The first sanitize kind the drive takes names it.
    ASSERT_EQ(patch("patch 0 pd 8 _QX_PD_INFO properties.sanitizeType=6 properties.cryptoErase=1 "
                    "properties.ssdWearGauge=1"),
              "ok");
    ASSERT_EQ(sim("settle"), "ok");

    // Both rounds create a report of their own, the first with the default ending ".log" and the
    // second with ".txt".
    for (const char* format : {"", "?format=txt"}) {
        SCOPED_TRACE(format);
        const e2e::Response r = rig->request("POST", rig->uriPrefix() + report + format, e2e::REPORT_BODY, {viewer});
        ASSERT_EQ(r.status, 200) << r.body;
        const json::Object answer = e2e::bodyOf(r);
        const std::string location = text(member(member(answer, "value"), "properties"), "location");
        // The address is given twice, in the response header and in the body, and the two must not
        // differ.
        EXPECT_EQ(r.headers.at("location"), location);
        const std::string address = e2e::withoutRun(location);
        const std::string name = address.substr(address.rfind('/') + 1);
        // Named from the SAS address and the numeric id, lower-cased.
        EXPECT_EQ(name.rfind("json_0x", 0), 0u) << name;
        // "_pd_8.log" and "_pd_8.txt" are both nine characters long, so the last nine characters
        // of the name hold the drive id and the ending.
        EXPECT_EQ(name.substr(name.size() - 9), std::string("_pd_8") + (*format != '\0' ? ".txt" : ".log"));

        // Cuts off what precedes the version segment, because the rig's own prefix is put in front
        // again for the request.
        const std::string download = location.substr(location.find("/1.0/"));
        const e2e::Response file = rig->request("GET", rig->uriPrefix() + download, "", {viewer});
        ASSERT_EQ(file.status, 200);
        const json::Object content = parsed(file.body);
        EXPECT_TRUE(content.Has("pathInfo"));
        const json::Object& widened = member(member(content, "value"), "properties");
        EXPECT_EQ(number(widened, "deviceId"), 8);
        EXPECT_EQ(text(widened, "sanitizeType"), "OVERWRITE");
        EXPECT_EQ(number(widened, "ISECapable"), 1);
        EXPECT_TRUE(static_cast<const json::Boolean&>(widened["supportSSDWearGauge"]).Value());
        // The same request a second time must fail with 400: the first download used the report
        // up.
        EXPECT_EQ(rig->request("GET", rig->uriPrefix() + download, "", {viewer}).status, 400);
    }
    // An id that merely starts with a digit, or carries a sign, is refused here with 69633 as on
    // the drive route itself.
    for (const char* bad : {"/8x/operations/REPORT", "/-8/operations/REPORT"}) {
        SCOPED_TRACE(bad);
        const e2e::Response r = rig->request("POST", rig->uriPrefix() + DRIVES + bad, e2e::REPORT_BODY, {viewer});
        EXPECT_EQ(r.status, 404);
        EXPECT_EQ(firstCode(e2e::bodyOf(r)), 69633);
    }
}

// Makes writing impossible by moving the report folder out of the way for one request. The failure
// must reach the client as status 500 with code 1, and no address of a file that was not written
// may be given.
TEST_F(PhysicalDisks, AReportThatCannotBeWrittenIsAFailure)
{
    const std::string folder = rig->home() + "/report";
    const std::string aside = rig->home() + "/report-aside";
    ASSERT_EQ(0, std::rename(folder.c_str(), aside.c_str()));
    const e2e::Response r =
        rig->request("POST", rig->uriPrefix() + DRIVES + "/8/operations/REPORT", e2e::REPORT_BODY, {*admin});
    // The folder is moved back before the answer is judged, so that a failed expectation cannot
    // leave the rig without its report folder for the tests after this one.
    ASSERT_EQ(0, std::rename(aside.c_str(), folder.c_str()));
    EXPECT_EQ(r.status, 500) << r.body;
    EXPECT_EQ(firstCode(e2e::bodyOf(r)), 1) << r.body;
    // The header may be missing or empty; both tell the client that there is no file. The count()
    // test comes first because at() throws for a missing key.
    EXPECT_TRUE(r.headers.count("location") == 0 || r.headers.at("location").empty()) << r.body;
}

TEST_F(PhysicalDisks, DriveGroupListsItsDrivesInScanOrder)
{
    const std::string groups = "/1.0/servers/0/controllers/gen7/0/drivegroups/";
    // Collects the ids in the order of the answer, so that a comparison with a fixed vector checks
    // membership and order at once. The numbers are copied out, which allows a temporary answer to
    // be passed in.
    auto ids = [](const json::Object& answer) {
        std::vector<double> seen;
        const json::Array& values = answer["values"];
        for (std::size_t i = 0; i < values.Size(); ++i)
            seen.push_back(number(member(at(values, i), "properties"), "deviceId"));
        return seen;
    };
    // The default topology's groups: array 0 with the two RAID 5 drives,
    // and the RAID 10 drive over arrays 1 and 2.
    const json::Object native = getJson(groups + "0/physicaldevices");
    EXPECT_EQ(firstCode(native), 0);
    EXPECT_EQ(ids(native), (std::vector<double>{8, 9, 10, 11}));
    EXPECT_EQ(number(native, "count"), 4);
    EXPECT_EQ(written(at(native["values"], 1)), written(getJson(DRIVES + "/9")["value"]));
    EXPECT_EQ(ids(getJson(groups + "1/physicaldevices")), (std::vector<double>{14, 15, 16, 17}));
    // Six native groups and the foreign one.
    const e2e::Response missing = get(groups + "7/physicaldevices");
    EXPECT_EQ(missing.status, 400);
    const json::Object refused = e2e::bodyOf(missing);
    // As the group's own GET answers it.
    EXPECT_EQ(firstCode(refused), 12);
    EXPECT_EQ(text(at(refused["status"], 0), "description"),
              "The requested command cannot be completed, as the specified device does not exist.");
    EXPECT_EQ(get(groups + "7").status, 400);
    // Even the refused answer begins with the "values" member, so the order of the members is part
    // of what is checked here.
    EXPECT_EQ(refused.Begin()->name, "values");
    // The id is compared as written: "00" is no group's id.
    EXPECT_EQ(get(groups + "00/physicaldevices").status, 400);
    const e2e::Response junk = get(groups + "x/physicaldevices");
    EXPECT_EQ(junk.status, 404);
    EXPECT_EQ(firstCode(e2e::bodyOf(junk)), 69633);

    // A foreign drive is listed only when asked for, in a foreign group,
    // and only beside the drives of its own configuration; the list
    // answers as the group's own GET with the same query.
    ASSERT_EQ(patch("patch 0 pd 14 _QX_PD_INFO foreign=1"), "ok");
    // The scan is rebuilt once an event has the configuration read again.
    sim("event 0 80");
    const std::string foreignGroup = groups + "1/physicaldevices?foreign=1";
    e2e::eventually([&] { return ids(getJson(foreignGroup)) == std::vector<double>{14}; });
    // Asked once more after the wait, so that a failure reports the ids that were actually listed.
    EXPECT_EQ(ids(getJson(foreignGroup)), (std::vector<double>{14}));
    for (const char* query : {"", "?foreign=0", "?other=1", "?foreign=x", "?foreign=1"}) {
        SCOPED_TRACE(query);
        const e2e::Response r = get(groups + "1/physicaldevices" + query);
        // The expected status is taken from the group's own answer to the same query and not fixed
        // in the test, so the two routes must change together.
        EXPECT_EQ(r.status, get(groups + "1" + query).status) << r.body;
        // Passes when no drive is listed; what it forbids is one of the group's native drives
        // appearing beside or instead of drive 14.
        for (double id : ids(e2e::bodyOf(r))) EXPECT_EQ(id, 14) << "only the foreign configuration's drive";
    }
}

// A controller with devices of every kind the lists tell apart: disks in
// an enclosure and behind a backplane, a tape, a CD-ROM drive, an empty
// backplane and an enclosure device.
const char* const KINDS_TOPOLOGY = R"({"clock": "manual", "controllers": [
  {"kind": "QX", "product": "SIM RAID 8i", "serial": "PD0", "sasAddress": "0x50000000000d0a00",
   "pci": {"bus": 3, "device": 0, "function": 0},
   "enclosures": [{"id": 252, "slots": 8}, {"id": 30, "slots": 4}],
   "drives": [
     {"deviceId": 252, "deviceType": 13, "product": "SIM-ENCL"},
     {"deviceId": 8, "enclosure": 252, "slot": 0, "state": "online"},
     {"deviceId": 20, "deviceType": 1, "product": "SIM-TAPE"},
     {"deviceId": 21, "deviceType": 5},
     {"deviceId": 30, "deviceType": 31},
     {"deviceId": 9, "enclosure": 30, "slot": 0},
     {"deviceId": 31, "deviceType": 31},
     {"deviceId": 40, "deviceType": 13}
   ]}
]})";

// Fixture on a topology of its own, with few devices but of many kinds. Its tests send GET
// requests and no patches, so there is nothing to clean up between them.
class DeviceKinds : public e2e::LoggedInTest<DeviceKinds> {
public:
    static constexpr const char* NAME = "devicekinds";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        e2e::writeFile(folder + "/topology.json", KINDS_TOPOLOGY);
        options.extraPlugins.push_back(ZALTRA_E2E_STAND_INS);
        // Points the simulator at the file written just above; without the variable the rig would
        // run on the default topology, and the ids expected below would not be there.
        options.env["ZALTRA_SIM_TOPOLOGY"] = folder + "/topology.json";
    }

protected:
    static json::Object getJson(const std::string& path)
    {
        return e2e::bodyOf(rig->request("GET", rig->uriPrefix() + path, "", {*admin}));
    }
};

std::vector<std::string> uris(const json::Array& links)
{
    std::vector<std::string> seen;
    for (std::size_t i = 0; i < links.Size(); ++i) seen.push_back(text(at(links, i), "uri"));
    return seen;
}

// The order 8, 20, 9 is that of the topology's drive entries and not a numeric one, so sorting the
// list by id would break this test. The CD-ROM drive, the backplanes and the enclosure devices are
// left out.
TEST_F(DeviceKinds, DriveListHoldsDisksAndTapesInControllerOrder)
{
    const json::Object list = getJson(DRIVES);
    const json::Array& values = list["values"];
    std::vector<std::string> seen;
    for (std::size_t i = 0; i < values.Size(); ++i) {
        const json::Object& element = at(values, i);
        const std::string id = std::to_string(long(number(member(element, "properties"), "deviceId")));
        // Id and type are joined into one string, so the single comparison after the loop checks
        // which drives are listed, in what order and as what kind.
        seen.push_back(id + " " + text(member(element, "self"), "type"));
        EXPECT_EQ(written(element), written(getJson(DRIVES + "/" + id)["value"])) << id;
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"8 PHYSICAL-DEVICE", "20 TAPE", "9 PHYSICAL-DEVICE"}));
    // A device of another kind has no drive answer.
    EXPECT_EQ(firstCode(getJson(DRIVES + "/21")), 69634);
}

// Backplane 30 is listed because drive 9 sits in it, while 31 holds no drive and is left out.
// Enclosure 40 holds none either but is listed all the same, since the rule about drives applies
// to backplanes.
TEST_F(DeviceKinds, DeviceListGroupsByKindAndListsABackplaneOnlyWithDrives)
{
    const std::string base = rig->uriPrefix() + "/1.0/controller/gen7/0/";
    json::Object kinds = getJson("/1.0/controller/gen7/0/physicaldevices");
    EXPECT_EQ(firstCode(kinds), 0);
    EXPECT_EQ(uris(kinds["physicalDisks"]),
              (std::vector<std::string>{base + "physicalDisk/8", base + "physicalDisk/9"}));
    EXPECT_EQ(uris(kinds["tapeDrives"]), std::vector<std::string>{base + "tapeDrive/20"});
    EXPECT_EQ(uris(kinds["cdRoms"]), std::vector<std::string>{base + "cdRom/21"});
    EXPECT_EQ(uris(kinds["backPlane"]), std::vector<std::string>{base + "enclosure/30"});
    // An enclosure seen through one path only is always listed.
    EXPECT_EQ(uris(kinds["enclosures"]), (std::vector<std::string>{base + "enclosure/252", base + "enclosure/40"}));
    EXPECT_EQ(number(kinds, "physicalDiskCount"), 2);
    EXPECT_EQ(number(kinds, "backPlaneCount"), 1);
    EXPECT_EQ(number(kinds, "tapeDriveCount"), 1);
    EXPECT_EQ(number(kinds, "cdRomCount"), 1);

    // The enclosure list of the full form holds the tape beside the disks.
    const json::Object tapes = getJson("/1.0/servers/0/controllers/gen7/0/enclosures/65535/physicaldevices");
    // 65535 as the enclosure id asks for the drives that sit in no enclosure. In this topology
    // that leaves tape 20 alone; the CD-ROM drive has no enclosure either, but it is not listed as
    // a drive.
    EXPECT_EQ(number(tapes, "count"), 1);
    EXPECT_EQ(text(member(at(tapes["values"], 0), "self"), "type"), "TAPE");
}

// A drive answer has either an "enclosure" or a "directAttached" member, not both. Drive 8 in
// enclosure 252 stands for the first case and tape 20, which has no enclosure, for the second.
TEST_F(DeviceKinds, DriveInAnEnclosureCarriesItsSummaryAndADirectOneItsConnector)
{
    const json::Object inEnclosure = getJson(DRIVES + "/8");
    const json::Object& summary = member(properties(inEnclosure), "enclosure");
    EXPECT_EQ(number(summary, "deviceId"), 252);
    EXPECT_EQ(text(summary, "type"), "SES");
    EXPECT_EQ(text(summary, "product"), "SIM-ENCL");
    EXPECT_EQ(text(summary, "serialNumber"), "SIMPD252");
    EXPECT_EQ(number(summary, "position"), 1);
    EXPECT_EQ(static_cast<const json::Array&>(summary["connectors"]).Size(), 1u);
    EXPECT_FALSE(properties(inEnclosure).Has("directAttached"));

    const json::Object direct = getJson(DRIVES + "/20");
    const json::Object& p = properties(direct);
    EXPECT_FALSE(p.Has("enclosure"));
    EXPECT_EQ(member(p, "directAttached")["connector"].type(), json::Type::String);
    // No enclosure to link: null, not a link to enclosure 65535.
    EXPECT_EQ(member(member(direct, "value"), "uris")["enclosure"].type(), json::Type::Null);
}

// Drives of every interface and kind the drive answer tells apart, on a
// controller of 16 phys (four connectors): an enclosure cabled to C0 and
// C1 with SAS, SATA, self-encrypting and 512e/4K/520-byte drives, a
// two-path drive among them; a backplane on C3 with drives and an empty
// one; a direct-attached SAS drive on C2, an NVMe drive on C3's lanes and
// a tape. A second controller serves the extended enclosure list.
const char* const VARIETY_TOPOLOGY = R"({"clock": "manual", "controllers": [
  {"kind": "QX", "product": "SIM RAID 16i", "serial": "PDV", "sasAddress": "0x50000000000e0a00",
   "pci": {"bus": 4, "device": 0, "function": 0}, "phys": 16, "lanes": 16,
   "enclosures": [{"id": 250, "slots": 8, "connector": 0, "partnerConnector": 1},
                  {"id": 251, "slots": 4, "connector": 3, "type": "SGPIO"},
                  {"id": 249, "slots": 4, "connector": 3, "type": "SGPIO"}],
   "drives": [
     {"deviceId": 250, "deviceType": 13, "product": "SIM-ENCL"},
     {"deviceId": 251, "deviceType": 31, "product": "SIM-BP"},
     {"deviceId": 249, "deviceType": 31, "product": "SIM-BP"},
     {"deviceId": 8, "enclosure": 250, "slot": 0, "state": "online", "serial": "SAS-0008"},
     {"deviceId": 9, "enclosure": 250, "slot": 1, "paths": 2},
     {"deviceId": 10, "enclosure": 250, "slot": 2, "media": "SSD", "interface": "SATA", "product": "SIM SATA SSD",
      "revision": "0001", "firmware": "SF02", "serial": "SATA-0010", "smart": true, "temperature": 41,
      "wear": {"percentUsed": 7, "daysLeft": 1200}},
     {"deviceId": 11, "enclosure": 250, "slot": 3, "security": "locked", "keyId": "KEY-0042"},
     {"deviceId": 12, "enclosure": 250, "slot": 4, "physicalBlockSize": 4096},
     {"deviceId": 13, "enclosure": 250, "slot": 5, "blockSize": 4096, "blocks": 244190646},
     {"deviceId": 14, "enclosure": 250, "slot": 6, "blockSize": 520},
     {"deviceId": 15, "enclosure": 250, "slot": 7, "state": "offline"},
     {"deviceId": 16, "enclosure": 251, "slot": 0, "state": "failed"},
     {"deviceId": 17, "enclosure": 251, "slot": 1, "foreign": true},
     {"deviceId": 18, "enclosure": 251, "slot": 2, "state": "jbod"},
     {"deviceId": 19, "enclosure": 251, "slot": 3},
     {"deviceId": 20, "port": 2},
     {"deviceId": 21, "interface": "NVMe", "media": "SSD", "port": 3, "product": "SIM-NVME", "serial": "NVME-0021"},
     {"deviceId": 22, "deviceType": 1, "product": "SIM-TAPE"}
   ],
   "spares": [{"deviceId": 19, "type": "global"}]},
  {"kind": "QX", "product": "SIM RAID 8e", "serial": "PDX", "extendedEnclosures": true,
   "pci": {"bus": 5, "device": 0, "function": 0},
   "enclosures": [{"id": 252, "slots": 4, "connector": 0}],
   "drives": [{"deviceId": 252, "deviceType": 13, "product": "SIM-ENCL"}, {"deviceId": 8, "enclosure": 252, "slot": 0}]}
]})";

// Fixture for tests that compare drives set up differently in one topology instead of patching one
// drive over and over. It has no TearDown(), so a test that patches must clear its own change.
class DriveVariety : public e2e::LoggedInTest<DriveVariety> {
public:
    static constexpr const char* NAME = "drivevariety";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        e2e::writeFile(folder + "/topology.json", VARIETY_TOPOLOGY);
        options.extraPlugins.push_back(ZALTRA_E2E_STAND_INS);
        options.env["ZALTRA_SIM_TOPOLOGY"] = folder + "/topology.json";
    }

protected:
    static json::Object getJson(const std::string& path)
    {
        return e2e::bodyOf(rig->request("GET", rig->uriPrefix() + path, "", {*admin}));
    }
    // Returns a copy and not a reference, because the answer it is taken from ends with this
    // statement. Each call is a new request, so two calls can show a change made between them.
    static json::Object drive(int id) { return properties(getJson(DRIVES + "/" + std::to_string(id))); }
};

TEST_F(DriveVariety, IdentityComesFromTheSourceTheInterfaceGives)
{
    const struct {
        int id;
        const char* interface;
        // Held as std::string so that the padding can be spelled as a count. "SIM SATA SSD" is 12
        // characters and 28 blanks fill the 40 of an ATA model name. The NVMe model comes to 8 +
        // 31 = 39 and the serial to 9 + 10 = 19, one short of their fields of 40 and 20, the last
        // place being taken by the end of the text.
        std::string product, revision, serial;
    } cases[] = {
        // SAS: the drive record's inquiry text, the serial-number page.
        {8, "SAS", "SIM-HDD", "0001", "SAS-0008"},
        // SATA: the ATA identity's model and firmware, untrimmed.
        {10, "SATA", "SIM SATA SSD" + std::string(28, ' '), "SF02    ", "SATA-0010"},
        // NVMe: the controller identity of the drive, blank-padded as the
        // drive gives it, each text ended by the command layer in its room.
        {21, "NVMe", "SIM-NVME" + std::string(31, ' '), "0001    ", "NVME-0021" + std::string(10, ' ')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const json::Object p = drive(c.id);
        EXPECT_EQ(text(member(p, "type"), "interface"), c.interface);
        EXPECT_EQ(text(p, "product"), c.product);
        // For the SATA drive the topology gives both a revision "0001" and a firmware "SF02"; the
        // firmware must win there, while the SAS drive shows the revision of its record.
        EXPECT_EQ(text(p, "revision"), c.revision);
        EXPECT_EQ(text(p, "serialNumber"), c.serial);
        EXPECT_EQ(text(p, "vendor"), "SIMVEND");
    }
    // A SATA drive's temperature comes from its log page in the ATA layout.
    EXPECT_EQ(number(member(member(drive(10), "status"), "temperature"), "value"), 41);
    const json::Object tape = getJson(DRIVES + "/22");
    EXPECT_EQ(text(member(member(tape, "value"), "self"), "type"), "TAPE");
    EXPECT_EQ(text(member(properties(tape), "type"), "interface"), "SAS");
}

TEST_F(DriveVariety, EmulationFollowsTheBlockSizes)
{
    const struct {
        int id;
        const char* emulation;
        double blockSize, physical;
        bool usable;
    } cases[] = {
        {8, "512n", 512, 512, true},
        {12, "512e", 512, 4096, true},
        {13, "4K", 4096, 4096, true},
        {14, "0n", 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        const json::Object p = drive(c.id);
        EXPECT_EQ(text(member(p, "emulation"), "type"), c.emulation);
        EXPECT_EQ(number(member(p, "emulation"), "blockSize"), c.blockSize);
        EXPECT_EQ(number(p, "physicalBlockSize"), c.physical);
        EXPECT_EQ(boolean(p, "isUsable"), c.usable);
        // The reason must be present exactly when the drive is unusable; a usable drive leaves the
        // member out and does not carry an empty text.
        EXPECT_EQ(p.Has("usablityDeclineReason"), !c.usable);
    }
    EXPECT_EQ(text(drive(14), "usablityDeclineReason"), "Incompatible Block size");
    // 244190646 blocks of 4096 bytes are eight times as many of 512, that is 1953525168.
    EXPECT_EQ(number(member(member(drive(13), "size"), "raw"), "512blocks"), 244190646.0 * 8);
}

// Checks how a drive's way to the controller is worded: through an enclosure by one or two paths,
// through a backplane, or directly. The expected names follow from the connector and port numbers
// in the topology above.
TEST_F(DriveVariety, ConnectorsNameEachPathAndTheBackplane)
{
    // One path over C0's four phys; two paths name both connectors, lower first.
    const json::Object single = drive(8);
    EXPECT_EQ(texts(member(single, "enclosure")["connectors"]), std::vector<std::string>{"C0 x4"});
    EXPECT_EQ(static_cast<const json::Array&>(single["paths"]).Size(), 1u);
    const json::Object twoPaths = drive(9);
    const json::Object& summary = member(twoPaths, "enclosure");
    // Two paths still give one connector text that names both, without a width, whereas the
    // connection status has one entry for each path.
    EXPECT_EQ(texts(summary["connectors"]), std::vector<std::string>{"C0 & C1"});
    EXPECT_EQ(texts(summary["connectionStatus"]), (std::vector<std::string>{"OK", "OK"}));
    const json::Array& paths = twoPaths["paths"];
    ASSERT_EQ(paths.Size(), 2u);
    // The paths must differ in their SAS address yet share the port number, so the address is what
    // tells them apart.
    EXPECT_NE(text(at(paths, 0), "sasAddresses"), text(at(paths, 1), "sasAddresses"));
    EXPECT_EQ(number(at(paths, 0), "sasPortNumber"), number(at(paths, 1), "sasPortNumber"));

    // A backplane answers as one, whatever its inquiry says.
    const json::Object inBackplane = drive(16);
    const json::Object& backplane = member(inBackplane, "enclosure");
    EXPECT_EQ(text(backplane, "type"), "SGPIO");
    // The topology calls this device "SIM-BP"; the answer must replace that name with the fixed
    // word.
    EXPECT_EQ(text(backplane, "product"), "Backplane");
    EXPECT_EQ(texts(backplane["connectors"]), std::vector<std::string>{"C3 x4"});

    // Direct-attached: a SAS drive is named by no connector, an NVMe drive
    // by its lanes' connector and negotiated width.
    EXPECT_EQ(text(member(drive(20), "directAttached"), "connector"), "");
    const json::Object nvme = drive(21);
    EXPECT_EQ(text(member(nvme, "directAttached"), "connector"), "C3 x4");
    EXPECT_EQ(text(member(nvme, "nvme"), "negotiatedLaneWidth"), "x4");
}

TEST_F(DriveVariety, SecuritySmartWearAndStatesOfEachDrive)
{
    const json::Object sed = drive(11);
    const json::Object& locked = member(sed, "security");
    EXPECT_EQ(written(locked), written(parsed(R"({"isEnabled": true, "isSupported": true, "isSecured": true,
        "isLocked": true, "isKeyForeign": false, "keyId": "KEY-0042", "type": "OPAL", "isCryptoCapable": true})")));
    // A drive without encryption gives this one member and leaves the others out, so a client
    // cannot expect "isEnabled" or "isLocked" to be there.
    EXPECT_EQ(written(member(drive(8), "security")), written(parsed(R"({"isCryptoCapable": false})")));

    const json::Object ssd = drive(10);
    // The SMART answer is placed whole, its own "smart" member within.
    const json::Object& smart = member(member(member(ssd, "status"), "smart"), "smart");
    EXPECT_EQ(text(smart, "temperatureState"), "NORMAL");
    // The time left agrees with the wear set in the topology: 7 percent used leaves 93.
    EXPECT_EQ(number(member(member(smart, "timeLeft"), "current"), "value"), 93);
    EXPECT_EQ(number(member(ssd, "ssdPercentUsed"), "value"), 7);
    // The remaining days are text, unlike the percentage, because the member must also be able to
    // hold "N/A", as the wear test below shows.
    EXPECT_EQ(text(ssd, "ssdLifeRemainingInDays"), "1200");
    EXPECT_FALSE(member(drive(8), "status").Has("smart"));

    const struct {
        int id;
        const char* state;
        const char* exposedAs;
        // True for the offline and the failed drive. For the others the health member must come
        // without details, the hot spare and the JBOD included.
        bool healthAsked;  // and given with its reasons
    } states[] = {
        {8, "ONLINE", "PHYSICAL-DEVICE", false},
        {15, "OFFLINE", "PHYSICAL-DEVICE", true},
        {16, "FAILED", "PHYSICAL-DEVICE", true},
        {18, "JBOD", "JBOD", false},
        {19, "GLOBAL-HOT-SPARE", "PHYSICAL-DEVICE", false},
    };
    for (const auto& c : states) {
        SCOPED_TRACE(c.id);
        const json::Object p = drive(c.id);
        EXPECT_EQ(text(p, "state"), c.state);
        EXPECT_EQ(text(p, "exposedAs"), c.exposedAs);
        EXPECT_EQ(member(p, "health").Has("details"), c.healthAsked);
    }
    const json::Object foreign = drive(17);
    EXPECT_TRUE(boolean(foreign, "isForeign"));
    EXPECT_TRUE(boolean(foreign, "isForeignImportable"));
    // A drive that is not foreign leaves this member out altogether; it is not given as false.
    EXPECT_FALSE(drive(8).Has("isForeignImportable"));
}

TEST_F(DriveVariety, WearIsReadAfreshAndShownAsAtMostAHundredPercent)
{
    // A silent change of the wear figures shows at once: they are read
    // uncached, whatever the command layer keeps of the drive.
    ASSERT_EQ(number(member(drive(10), "ssdPercentUsed"), "value"), 7);
    // Sent without a refresh, so a kept record would still answer 7. The figures lie at the edges
    // on purpose: 150 must be capped at 100, and 0 days must read "N/A" and not "0".
    ASSERT_EQ(sim("patch 0 pd 10 _QX_PD_INFO ssdPercentUsed=150 ssdLifeRemainingInDays=0"), "ok");
    const json::Object worn = drive(10);
    EXPECT_EQ(number(member(worn, "ssdPercentUsed"), "value"), 100);
    EXPECT_EQ(text(worn, "ssdLifeRemainingInDays"), "N/A");
    // Serves as the clean-up, as this fixture has none of its own, and as a second check: the
    // return to 7 must show at once too.
    ASSERT_EQ(sim("patch 0 pd 10 clear"), "ok");
    EXPECT_EQ(number(member(drive(10), "ssdPercentUsed"), "value"), 7);
}

TEST_F(DriveVariety, DeviceListHoldsTheBackplaneWithDrivesOnly)
{
    const std::string base = rig->uriPrefix() + "/1.0/controller/gen7/0/";
    const json::Object kinds = getJson("/1.0/controller/gen7/0/physicaldevices");
    EXPECT_EQ(firstCode(kinds), 0);
    // Backplane 251 holds drives 16 to 19 and is listed; 249 is empty and is not.
    EXPECT_EQ(uris(kinds["backPlane"]), std::vector<std::string>{base + "enclosure/251"});
    EXPECT_EQ(uris(kinds["tapeDrives"]), std::vector<std::string>{base + "tapeDrive/22"});
    // Drives 8 to 21 make fourteen disks, the NVMe drive among them. Tape 22 is counted apart
    // here, but it does appear in the drive list below, which therefore has fifteen entries.
    EXPECT_EQ(number(kinds, "physicalDiskCount"), 14);

    // The drive list holds disks and the tape in the controller's order.
    const json::Object list = getJson(DRIVES);
    std::vector<double> ids;
    const json::Array& values = list["values"];
    for (std::size_t i = 0; i < values.Size(); ++i)
        ids.push_back(number(member(at(values, i), "properties"), "deviceId"));
    EXPECT_EQ(ids, (std::vector<double>{8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22}));

    // The controller of the extended enclosure list finds its enclosure there.
    const json::Object extended = properties(getJson("/1.0/servers/0/controllers/gen7/1/physicalDevices/8"));
    // Drive 8 exists on both controllers, in enclosure 250 on the first and 252 on the second. The
    // id 252 therefore also shows that the answer came from the controller named in the path.
    const json::Object& enclosure = member(extended, "enclosure");
    EXPECT_EQ(number(enclosure, "deviceId"), 252);
    EXPECT_EQ(text(enclosure, "type"), "SES");
    EXPECT_EQ(text(enclosure, "product"), "SIM-ENCL");
}

}  // namespace
