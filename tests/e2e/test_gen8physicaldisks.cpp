// The physical drives of a Gen8 controller through lighttpd: the list in
// ascending persistent id with each entry equal to the single-drive
// answer, the fast-changing values alone, values that follow the simulated
// drive (state, error counts, fields the firmware did not fill in), the
// enclosure context, and the answers to bad ids and queries.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libsysbase/Json.h"

namespace {

using e2e::firstCode;
using e2e::memberNames;

// The first Gen8 controller of the default topology (model index 5): drives
// 0 to 5 in enclosure 2, drives 4 and 5 solid state.
const char* const SIM_CONTROLLER = "5";
// This path has no host-side prefix: helpers put rig->uriPrefix() in front. The 0 after gen8 is
// the REST index of the same controller that simulator commands address as 5, so a move to another
// controller has to change both constants together.
const char* const DRIVES = "/1.0/servers/0/controllers/gen8/0/physicalDevices";

std::string textOf(const json::Object& o, const char* name)
{
    auto found = o.Find(name);
    return found != o.End() && found->element.type() == json::Type::String
               ? static_cast<const json::String&>(found->element).Value()
               : std::string("<none>");
}
// Tells presence only. A member whose value is null or of another type still counts as present, so
// tests that care about the value look at its type as well.
bool has(const json::Object& o, const char* name) { return o.Find(name) != o.End(); }
// Two objects are compared through their serialised text, so one expectation covers nested members
// too, and a failure prints both sides in full. The comparison is stricter than one of values:
// members written in another order also differ.
std::string toText(const json::Object& o)
{
    std::string text;
    json::Writer::Append(o, text);
    return text;
}

// Tests change the simulated drives with patch() and read the result back over HTTP with get() and
// the helpers built on it. The helpers are static because rig and admin are reached without a test
// object. What a test patches outlives the test body, so TearDown has to take it back.
class Gen8PhysicalDisks : public e2e::LoggedInTest<Gen8PhysicalDisks> {
public:
    static constexpr const char* NAME = "gen8physicaldisks";
    static void prepare(e2e::RigOptions& options, const std::string&)
    {
        // Its failures land on a command layer that has not read the
        // drives yet: no start-up warm-up.
        options.leaveOut.push_back("libprewarm.so");
    }

protected:
    // Undoes the patches on drives 0 to 5, on enclosure 2 and on the controller, the targets the
    // tests here patch. A test that patches another target has to clear it itself, or the next
    // test starts with the changed record.
    void TearDown() override
    {
        // Without a rig there is no simulator to send commands to.
        if (rig == nullptr) return;
        sim("clear");
        for (int id = 0; id < 6; ++id)
            sim(std::string("patch ") + SIM_CONTROLLER + " pd " + std::to_string(id) + " clear");
        sim(std::string("patch ") + SIM_CONTROLLER + " encl 2 clear");
        sim(std::string("patch ") + SIM_CONTROLLER + " ctrl clear");
        // This comes last: clearing a patch changes the simulator only, and the command layer
        // would go on answering from the patched records it has read until it is made to read them
        // again.
        refresh();
    }

    // Each request goes out in the administrator's session with an empty body. The path is
    // relative to the rig's prefix and may carry a query.
    static e2e::Response get(const std::string& path)
    {
        return rig->request("GET", rig->uriPrefix() + path, "", {*admin});
    }
    // Gives a copy of the answer's "value", because the parsed body ends with this function. A
    // status other than 200 is recorded as a failure but does not stop the caller, which then gets
    // an empty object if "value" is missing. For example, id "0" with "?volatile=0" asks for
    // physicalDevices/0?volatile=0.
    static json::Object drive(const std::string& id, const std::string& query = std::string())
    {
        const e2e::Response r = get(std::string(DRIVES) + "/" + id + query);
        EXPECT_EQ(r.status, 200) << id << query << " " << r.body;
        const json::Object body = e2e::bodyOf(r);
        auto value = body.Find("value");
        return value == body.End() ? json::Object() : static_cast<const json::Object&>(value->element);
    }
    // One level further down than drive(), with the same rule: missing "properties" give an empty
    // object, so has() and textOf() can still be used on the result.
    static json::Object properties(const std::string& id, const std::string& query = std::string())
    {
        const json::Object value = drive(id, query);
        auto p = value.Find("properties");
        return p == value.End() ? json::Object() : static_cast<const json::Object&>(p->element);
    }

    // The command layer keeps the records it read: the controller's
    // re-initialisation has it read them again.
    static void refresh()
    {
        // Only the start of the event's answer is compared, so further text after "ok" is
        // accepted. The settle command must answer exactly "ok" before a test goes on to read.
        const std::string answer = sim(std::string("event ") + SIM_CONTROLLER + " 14");
        EXPECT_EQ(answer.rfind("ok", 0), 0u) << answer;
        EXPECT_EQ(sim("settle"), "ok");
    }
    // Each call refreshes, so two patches in a row reach the cache as two separate updates and a
    // reader may see the state between them. The ASSERT leaves only this function, not the test
    // that called it: a refused patch is reported, the refresh is skipped, and the test runs on.
    static void patch(const std::string& target, const std::string& fields)
    {
        // With target "pd 1" the command becomes "patch 5 pd 1" followed by the record name and
        // its field=value pairs; "encl 2" and "ctrl" address the enclosure and the controller in
        // the same way.
        ASSERT_EQ(sim(std::string("patch ") + SIM_CONTROLLER + " " + target + " " + fields), "ok") << fields;
        refresh();
    }
    // The drive's properties once check holds of them (the cache's update
    // arrives with the event, on a thread of its own), or the last ones.
    template <typename Check>
    static json::Object awaitProperties(const std::string& id, Check check)
    {
        // Running out of time is not reported here. The last answer is returned as it is, so the
        // caller has to repeat its expectation on the result; that also makes the failure show the
        // value that was really there.
        json::Object p;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The body runs before the clock is looked at, so the drive is asked at least once, and p
        // holds an answer even when the time is already up.
        do {
            p = properties(id);
            if (check(p)) return p;
            // The argument is in microseconds: 50 ms between requests, so a change is noticed
            // quickly without flooding the server during the 20 seconds.
            usleep(50 * 1000);
        } while (std::chrono::steady_clock::now() < until);
        return p;
    }
};

TEST_F(Gen8PhysicalDisks, ListHoldsEveryDriveInAscendingIdEachEqualToItsOwnAnswer)
{
    const e2e::Response r = get(DRIVES);
    ASSERT_EQ(r.status, 200) << r.body;
    const json::Object body = e2e::bodyOf(r);
    // The vectors are compared element by element, so this fixes the order of the members as well
    // as their names. The single drive's answer puts its "status" first, the list puts "values"
    // first.
    ASSERT_EQ(memberNames(body), (std::vector<std::string>{"values", "status", "count"}));
    const json::Array& values = body["values"];
    // An ASSERT, because the loop below indexes by position and ties each position to a drive id.
    ASSERT_EQ(values.Size(), 6u);
    EXPECT_EQ(static_cast<const json::Number&>(body["count"]).Value(), 6);
    for (unsigned i = 0; i < values.Size(); ++i) {
        const json::Object& entry = values[i];
        const json::Object& props = entry["properties"];
        // The ids run from 0 to 5 without a gap, so requiring position i to hold id i proves the
        // ascending order and that no drive is missing or listed twice.
        EXPECT_EQ(textOf(props, "displayId"), std::to_string(i));
        // Drives 0 to 3 make up the drive group, 4 is its global spare.
        EXPECT_EQ(textOf(props, "state"), i < 4 ? "ONLINE" : i == 4 ? "GLOBAL-HOT-SPARE" : "UNCONFIGURED-GOOD") << i;
        const json::Object& self = entry["self"];
        EXPECT_EQ(textOf(self, "uri"), rig->uriPrefix() + DRIVES + "/" + std::to_string(i));
        // The list hands its "volatile" on as 0 when it has none, which asks
        // for the temperature; the single drive does so with a query.
        const json::Object single = drive(std::to_string(i), "?volatile=0");
        EXPECT_EQ(toText(props), toText(static_cast<const json::Object&>(single["properties"]))) << i;
        // The links are compared apart from the properties because they sit beside them in the
        // entry, not inside them.
        EXPECT_EQ(toText(static_cast<const json::Object&>(entry["uris"])),
                  toText(static_cast<const json::Object&>(single["uris"])))
            << i;
        // The health route's answer, whole.
        const json::Object& health = props["health"];
        // The first expectation fails when health is missing or its state is not a text; the
        // second rules out the one state that its message takes as a sign that health was never
        // asked.
        EXPECT_NE(textOf(health, "state"), "<none>") << toText(health);
        EXPECT_NE(textOf(health, "state"), "NEED-ATTENTION") << "health was not asked";
    }
}

TEST_F(Gen8PhysicalDisks, DriveDescribesItsIdentityLinksAndCounts)
{
    const json::Object p = properties("0", "?volatile=0");
    EXPECT_EQ(textOf(p, "vendor"), "SIMVEND");
    EXPECT_EQ(textOf(p, "serialNumber"), "SIMG81PD00");
    EXPECT_EQ(textOf(p, "slot"), "0");
    EXPECT_EQ(textOf(p, "powerState"), "SPIN-UP");
    EXPECT_EQ(textOf(p, "maxLinkSpeed"), "12.0Gb");
    EXPECT_EQ(textOf(p, "deviceRPM"), "7200");
    const json::Object& type = p["type"];
    EXPECT_EQ(textOf(type, "interface"), "SAS");
    EXPECT_EQ(textOf(type, "media"), "ROTATIONAL");
    EXPECT_EQ(textOf(type, "scsi"), "DISK");
    EXPECT_EQ(textOf(type, "supportedDataFormat"), "NONE");
    const json::Array& paths = p["paths"];
    ASSERT_EQ(paths.Size(), 1u);
    const json::Object& first = paths[0];
    EXPECT_EQ(textOf(first, "negotiatedLinkSpeed"), "12.0Gb");
    // Only the path up to the enclosure's id is checked, so this test does not depend on which id
    // the enclosure has.
    EXPECT_NE(textOf(first, "enclosure").find("/controllers/gen8/0/enclosures/"), std::string::npos);
    // A query asks for the temperature; without one there is none.
    const json::Object& status = p["status"];
    const json::Object& temperature = status["temperature"];
    EXPECT_EQ(textOf(temperature, "unit"), "C");
    const json::Object plain = properties("0");
    // The status object itself stays in an answer without the query; only its temperature is left
    // out. The cast would not be possible if the whole object were dropped.
    EXPECT_FALSE(has(static_cast<const json::Object&>(plain["status"]), "temperature"));

    // Counts past 16 bits are given whole.
    patch("pd 0", "QX8_PD_AU_INFO mediaErrorCount=70000 otherErrorCount=65536");
    // The wait looks at mediaErrorCount alone. Both counts were set by a single patch, and both
    // are then read from this same answer. The expectations are repeated below because the wait
    // may also end by running out of time.
    const json::Object counted = awaitProperties("0", [](const json::Object& q) {
        const json::Object& s = q["status"];
        const json::Object& e = s["error"];
        return static_cast<const json::Number&>(e["mediaErrorCount"]).Value() == 70000;
    });
    const json::Object& errors = static_cast<const json::Object&>(counted["status"])["error"];
    // Both numbers are chosen so that a cut to 16 bits shows: 70000 would come out as 70000 -
    // 65536 = 4464, and 65536 as 0.
    EXPECT_EQ(static_cast<const json::Number&>(errors["mediaErrorCount"]).Value(), 70000);
    EXPECT_EQ(static_cast<const json::Number&>(errors["otherErrorCount"]).Value(), 65536);
}

// The patches change the drive's block size but not its number of blocks, so the size counted in
// units of 512 bytes has to grow with the block size. The count read before the first patch is the
// yardstick for every case.
TEST_F(Gen8PhysicalDisks, SizesAndEmulationFollowTheBlockSize)
{
    const auto number = [](const json::Object& o, const char* key) {
        return static_cast<const json::Number&>(o[key]).Value();
    };
    const json::Object plain = properties("1");
    const json::Object& plainSize = plain["size"];
    // Both sizes are required here because the cases below read "coerced" without looking for it
    // first.
    ASSERT_TRUE(has(plainSize, "raw") && has(plainSize, "coerced")) << "every unit's coerced size is filled in";
    // Kept as a double, the type the JSON numbers come in. Whole numbers stay exact in it up to 2
    // to the 53rd, so block counts can be multiplied and compared for equality.
    const double blocks = number(static_cast<const json::Object&>(plainSize["raw"]), "512blocks");
    EXPECT_GT(blocks, 0);
    EXPECT_GT(number(static_cast<const json::Object&>(plainSize["raw"]), "value"), 0);

    // The type is both an expectation and the sign to wait for. blocksPer512 is the factor between
    // the drive's own block count and the expected 512blocks: 4096 / 512 = 8 for 4K blocks, and 1
    // for blocks of 512 bytes.
    struct Case {
        const char* fields;
        const char* type;
        double blockSize, physical, blocksPer512;
    };
    // Each row sets both fields, so nothing is carried over from the row before. The first two
    // differ in emulatedBlockSize alone: the drive's blockSize stays 512 while physicalBlockSize
    // goes from 512 to 4096 and the type from 512n to 512e.
    const Case cases[] = {
        {"userDataBlockSize=512 emulatedBlockSize=0", "512n", 512, 512, 1},
        {"userDataBlockSize=512 emulatedBlockSize=3", "512e", 512, 4096, 1},
        {"userDataBlockSize=4096 emulatedBlockSize=0", "4K", 4096, 4096, 8},
        // A block size of no known kind: no block size, no physical one.
        {"userDataBlockSize=520 emulatedBlockSize=1", "0e", 0, 0, 1},
    };
    for (const Case& c : cases) {
        patch("pd 1", std::string("QX8_PD_AU_INFO ") + c.fields);
        // The types of the rows all differ, so an answer that still shows the row before cannot
        // end the wait early.
        const json::Object p = awaitProperties("1", [&](const json::Object& q) {
            const json::Object& emulation = q["emulation"];
            return textOf(emulation, "type") == c.type;
        });
        const json::Object& emulation = p["emulation"];
        EXPECT_EQ(textOf(emulation, "type"), c.type) << c.fields;
        EXPECT_EQ(number(emulation, "blockSize"), c.blockSize) << c.fields;
        EXPECT_EQ(number(p, "physicalBlockSize"), c.physical) << c.fields;
        const json::Object& size = p["size"];
        // Worked through for the 4K row: a drive that reported 1000 units of 512 bytes before must
        // now report 8000, since each of its 1000 blocks is 4096 bytes long. The row with the
        // unknown block size keeps the plain count.
        EXPECT_EQ(number(static_cast<const json::Object&>(size["raw"]), "512blocks"), blocks * c.blocksPer512)
            << c.fields;
        EXPECT_EQ(number(static_cast<const json::Object&>(size["coerced"]), "512blocks"), blocks * c.blocksPer512)
            << c.fields;
    }
}

TEST_F(Gen8PhysicalDisks, StateFollowsTheDriveAndUnfilledFieldsAreLeftOut)
{
    // fields goes into the drive's dynamic record and unit into the record of its unit; the
    // answer's state is derived from the two together. The first two rows show it: state=2 stays
    // the same, and auState 9 or 5 makes it ONLINE or REBUILD.
    const struct {
        const char* fields;
        const char* unit;
        const char* state;
        const char* exposedAs;
        // Depopulation, shielded, sanitize, format and degraded marks, in the answer's order.
        const char* marks;
    } cases[] = {
        {"state=2", "auState=9", "ONLINE", "PHYSICAL-DEVICE", "00000"},
        {"state=2", "auState=5", "REBUILD", "PHYSICAL-DEVICE", "00000"},
        {"state=1", "auState=4", "UNCONFIGURED-BAD", "PHYSICAL-DEVICE", "00000"},
        {"state=0x1101", "auState=3", "UNCONFIGURED-GOOD", "", "11000"},
        {"state=4", "auState=3", "JBOD", "JBOD", "00000"},
        {"state=6", "auState=4", "UNUSABLE-BAD", "PHYSICAL-DEVICE", "00000"},
    };
    // Neighbouring rows always expect different states, so the wait in each round cannot be met by
    // the answer of the round before. Each row sets both values anew, and drive 1 is cleared only
    // in TearDown.
    for (const auto& c : cases) {
        patch("pd 1", std::string("QX8_PD_DYNAMIC_INFO ") + c.fields);
        patch("pd 1", std::string("QX8_PD_AU_INFO ") + c.unit);
        // The two records' changes may land one at a time: the drive has
        // taken the case once both show.
        const json::Object p = awaitProperties("1", [&](const json::Object& q) {
            return textOf(q, "state") == c.state && textOf(q, "exposedAs") == c.exposedAs;
        });
        EXPECT_EQ(textOf(p, "state"), c.state) << c.fields << " " << c.unit;
        EXPECT_EQ(textOf(p, "exposedAs"), c.exposedAs) << c.fields;
        std::string marks;
        // Builds one character per mark in the order of this list, so "11000" stands for
        // depopulation and shielded set and the other three not. A mark that is missing or not a
        // boolean counts as 0 here, the same as false.
        for (const char* name :
             {"isPDDepopulationMask", "isPDShieldedMask", "isPDSanitizeMask", "isPDFormatMask", "isPDDegradedMask"}) {
            auto found = p.Find(name);
            marks += found != p.End() && found->element.type() == json::Type::Boolean &&
                             static_cast<const json::Boolean&>(found->element).Value()
                         ? "1"
                         : "0";
        }
        EXPECT_EQ(marks, c.marks) << c.fields;
    }

    // The records whose names end in _VALID hold a flag for each field. Setting the flag to 0
    // leaves the value alone but marks it as not filled in, and the named member must then vanish
    // from the answer.
    const struct {
        const char* record;
        const char* field;
        const char* member;
    } unfilled[] = {
        {"QX8_PD_STATIC_INFO_VALID", "slotNumber=0", "slot"},
        {"QX8_PD_DYNAMIC_INFO_VALID", "powerState=0", "powerState"},
        {"QX8_PD_DYNAMIC_INFO_VALID", "state=0", "state"},
        {"QX8_PD_STATIC_INFO_VALID", "deviceMaxSpeed=0", "maxLinkSpeed"},
    };
    // The member must be seen before the patch and gone after it. Without the first half, a member
    // the answer never had would pass as one that was left out.
    for (const auto& u : unfilled) {
        // Filled in again once the last case's patch is cleared.
        EXPECT_TRUE(has(awaitProperties("2", [&](const json::Object& q) { return has(q, u.member); }), u.member))
            << u.member;
        patch("pd 2", std::string(u.record) + " " + u.field);
        // An empty object from a failed request would end this wait too, but drive() has then
        // already recorded the wrong status as a failure.
        const json::Object p = awaitProperties("2", [&](const json::Object& q) { return !has(q, u.member); });
        EXPECT_FALSE(has(p, u.member)) << u.record << " " << u.field;
        // Cleared in each round and not only in TearDown, so that a round hides one field only and
        // the next begins with a drive that fills in everything.
        sim(std::string("patch ") + SIM_CONTROLLER + " pd 2 clear");
        refresh();
    }
}

TEST_F(Gen8PhysicalDisks, VolatileGivesTemperatureAndWearOnly)
{
    const e2e::Response r = get(std::string(DRIVES) + "/4?volatile=1");
    ASSERT_EQ(r.status, 200) << r.body;
    const json::Object body = e2e::bodyOf(r);
    // For a single drive "status" comes before "value", and there is no "count" as in the list.
    EXPECT_EQ(memberNames(body), (std::vector<std::string>{"status", "value"}));
    const json::Object& value = body["value"];
    const json::Object& p = value["properties"];
    // An exact list, so that an answer which also carried slow-changing members, such as paths or
    // sizes, would fail.
    EXPECT_EQ(memberNames(p),
              (std::vector<std::string>{"status", "ssdPowerOnHours", "ssdLifeRemainingInDays", "ssdPercentUsed"}));
    // The simulated SSD keeps no wear data: neither value is known.
    EXPECT_EQ(textOf(p, "ssdPowerOnHours"), "N/A");
    // Missing wear data is given as the text N/A, not as a number or by leaving the member out. On
    // the second controller, where the data exists, the same members hold numbers or a calculated
    // value.
    EXPECT_EQ(textOf(p, "ssdLifeRemainingInDays"), "N/A");
    const json::Object& degrees = static_cast<const json::Object&>(p["status"])["temperature"];
    // The reading itself is compared, not only its presence, so an answer with an empty
    // temperature does not pass.
    EXPECT_EQ(static_cast<const json::Number&>(degrees["value"]).Value(), 32);

    // A rotating disk has no wear members.
    const json::Object disk = drive("0", "?volatile=1");
    EXPECT_EQ(memberNames(static_cast<const json::Object&>(disk["properties"])),
              (std::vector<std::string>{"status"}));
    // A value that is not 1 in 8 bits is not cut to 1.
    EXPECT_TRUE(has(properties("0", "?volatile=257"), "paths"));
    // Nor is 511 cut to the 255 of no query, which would leave out the temperature.
    EXPECT_TRUE(has(static_cast<const json::Object&>(properties("0", "?volatile=511")["status"]), "temperature"));
    // In 8 bits 511 is 255, the value that stands for no query. The list is asked the same as the
    // single drive was, and its first entry stands for the others.
    const json::Object listed = e2e::bodyOf(get(std::string(DRIVES) + "?volatile=511"));
    const json::Object& first = static_cast<const json::Array&>(listed["values"])[0];
    EXPECT_TRUE(has(static_cast<const json::Object&>(
                        static_cast<const json::Object&>(first["properties"])["status"]),
                    "temperature"));
}

TEST_F(Gen8PhysicalDisks, EnclosureContextAndBadInputHaveTheirAnswers)
{
    const json::Object p = properties("0");
    const json::Array& paths = p["paths"];
    const std::string enclosureUri = textOf(static_cast<const json::Object&>(paths[0]), "enclosure");
    // The id is taken from the link itself, so the test needs no fixed number: a link ending in
    // "enclosures/2" gives "2".
    const std::string enclosureId = enclosureUri.substr(enclosureUri.rfind('/') + 1);
    const json::Object inEnclosure = drive("0", "?enclid=" + enclosureId);
    EXPECT_EQ(textOf(static_cast<const json::Object&>(inEnclosure["uris"]), "enclosure"), enclosureUri);

    // Two kinds of refusal are told apart. An id that is no valid number, is negative or does not
    // fit 16 bits (65536 is the first that does not) gets 404 with 69633. A well-formed id that
    // leads to no drive, such as 99, gets 400 with 69634. An enclosure id that cannot be read has
    // a code of its own, 5003.
    const struct {
        std::string path;
        int status;
        long long code;
    } cases[] = {
        {"/1x", 404, 69633},
        {"/-1", 404, 69633},
        {"/65536", 404, 69633},
        {"/0?enclid=abc", 404, 5003},
        {"/0?enclid=", 404, 5003},
        // An enclosure none of the drive's paths runs through: no drive of it.
        {"/0?enclid=999", 400, 69634},
        {"/99", 400, 69634},
    };
    for (const auto& c : cases) {
        const e2e::Response r = get(std::string(DRIVES) + c.path);
        EXPECT_EQ(r.status, c.status) << c.path << " " << r.body;
        if (c.code >= 0) {
            EXPECT_EQ(firstCode(e2e::bodyOf(r)), c.code) << c.path << " " << r.body;
        }
    }
    // A query without the enclosure asks in no enclosure's context, also
    // when another parameter's name or value holds the text.
    EXPECT_EQ(textOf(static_cast<const json::Object&>(drive("0", "?volatile=0")["uris"]), "enclosure"), enclosureUri);
    // In the first query the parameter's name only ends in "enclid", in the second it is a value.
    // A plain search of the query text for the name would find it in both and refuse the first
    // like "enclid=abc" above.
    for (const char* query : {"?xenclid=abc", "?state=enclid"}) {
        const e2e::Response r = get(std::string(DRIVES) + "/0" + query);
        EXPECT_EQ(r.status, 200) << query << " " << r.body;
    }
    // Junk power-state filters list every drive.
    for (const char* filter : {"?powerstate=abc", "?powerstate=3", "?powerstate=258"}) {
        // 258 is 2 in 8 bits, and 2 is a filter with a meaning of its own, so a value cut to 8
        // bits would select by power state instead of being ignored.
        const e2e::Response r = get(std::string(DRIVES) + filter);
        EXPECT_EQ(r.status, 200) << filter;
        EXPECT_EQ(static_cast<const json::Array&>(e2e::bodyOf(r)["values"]).Size(), 6u) << filter;
    }
}

TEST_F(Gen8PhysicalDisks, DriveInAnEnclosureDescribesItAndItsSlot)
{
    const json::Object p = properties("0");
    const json::Object& enclosure = p["enclosure"];
    // The exact list also states what is absent: "subType" and "box" belong to a backplane and
    // appear only after the patch further down.
    EXPECT_EQ(memberNames(enclosure),
              (std::vector<std::string>{"deviceId", "connectors", "connectionStatus", "position", "location", "vendor",
                                        "revision", "product", "serialNumber", "type"}));
    const std::string uri = textOf(static_cast<const json::Object&>(drive("0")["uris"]), "enclosure");
    // The cast to int matters: std::to_string of a double prints six decimals, so an enclosure 2
    // would give "2.000000" and never match the end of the link.
    EXPECT_EQ(std::to_string(int(static_cast<const json::Number&>(enclosure["deviceId"]).Value())),
              uri.substr(uri.rfind('/') + 1));
    // The drive's path runs through the controller connector the
    // controller names; the identity is the SES device's, untrimmed.
    const json::Array& connectors = enclosure["connectors"];
    ASSERT_EQ(connectors.Size(), 1u);
    EXPECT_EQ(static_cast<const json::String&>(connectors[0]).Value(), "C0I");
    EXPECT_EQ(static_cast<const json::Number&>(enclosure["position"]).Value(), 1);
    EXPECT_EQ(textOf(enclosure, "location"), "INTERNAL");
    // SCSI INQUIRY data has fixed widths, 8 characters for the vendor and 16 for the product,
    // filled up with blanks. The enclosure's texts keep them, while the drive's own vendor is
    // given as "SIMVEND" without the blank.
    EXPECT_EQ(textOf(enclosure, "vendor"), "SIMVEND ");
    EXPECT_EQ(textOf(enclosure, "product"), "SIM-ENCL        ");
    EXPECT_EQ(textOf(enclosure, "revision"), "0001");
    EXPECT_NE(textOf(enclosure, "serialNumber"), "N/A");
    EXPECT_EQ(textOf(enclosure, "type"), "SAS Expander");
    EXPECT_EQ(textOf(p, "slotStatus"), "GOOD");

    // A UBM backplane tells its box; an enclosure without an SES device
    // knows neither its identity nor the status of an unknown slot.
    patch("encl 2", "QX8_ENCL_ENTRY subType=23");
    // The box is not in the answer before the patch, so its appearance shows that the new
    // enclosure record has arrived.
    const json::Object ubm = awaitProperties("0", [](const json::Object& q) {
        return has(static_cast<const json::Object&>(q["enclosure"]), "box");
    });
    const json::Object& backplane = ubm["enclosure"];
    EXPECT_EQ(textOf(backplane, "subType"), "UBM-GENERIC");
    const json::Object& box = backplane["box"];
    EXPECT_EQ(static_cast<const json::Number&>(box["slotCount"]).Value(), 8);
    EXPECT_EQ(textOf(box, "displayId"), "3") << "the box number the enclosure's element carries";
    // The patch before it is not cleared. The enclosure still has the backplane's subtype, so the
    // missing box below is due to the missing SES device and not to a change back of the subtype.
    patch("encl 2", "QX8_ENCL_ENTRY virtualMarker=0xFFFF type=0");
    const json::Object bare = awaitProperties("0", [](const json::Object& q) { return textOf(q, "slotStatus") == "UNKNOWN"; });
    const json::Object& plain = bare["enclosure"];
    // The connectors stay in the answer as an empty array, so a client can go through them without
    // first asking whether they are there.
    EXPECT_EQ(static_cast<const json::Array&>(plain["connectors"]).Size(), 0u);
    EXPECT_FALSE(has(plain, "box")) << "only an enclosure with an SES device is a backplane";
    for (const char* member : {"vendor", "product", "revision", "serialNumber"})
        EXPECT_EQ(textOf(plain, member), "N/A") << member;
    EXPECT_EQ(textOf(plain, "type"), "UNKNOWN");
    EXPECT_EQ(textOf(bare, "slotStatus"), "UNKNOWN");

    // A drive attached directly has neither member.
    const e2e::Response tape = get("/1.0/servers/0/controllers/gen8/1/physicalDevices/7");
    ASSERT_EQ(tape.status, 200) << tape.body;
    // Kept as a named object because value below refers into it. This read also takes place while
    // enclosure 2 of the first controller is patched; the tape hangs on the second controller,
    // which the patch does not touch.
    const json::Object tapeBody = e2e::bodyOf(tape);
    const json::Object& value = tapeBody["value"];
    EXPECT_FALSE(has(static_cast<const json::Object&>(value["properties"]), "enclosure"));
    EXPECT_FALSE(has(static_cast<const json::Object&>(value["properties"]), "slotStatus"));
    // No enclosure to link: null, not a link to enclosure 65535.
    EXPECT_EQ(static_cast<const json::Object&>(value["uris"])["enclosure"].type(), json::Type::Null);
}

TEST_F(Gen8PhysicalDisks, ShieldAndUnmapMembersAppearWhereTheControllerReportsThem)
{
    // The starting point: neither member is there, and the unmap support is false. The patches
    // below then have to bring about each difference.
    const json::Object p = properties("1");
    EXPECT_FALSE(has(p, "shieldInfo"));
    EXPECT_FALSE(has(p, "unmapCapableFor_R1"));
    // Filled in by the drive: its own command support decides.
    EXPECT_FALSE(static_cast<const json::Boolean&>(p["supportScsiUnmap"]).Value());

    // Shield information and the capability members appear only once the controller reports the
    // support, whatever the drive's own record holds, so the controller is patched as well as the
    // drive.
    patch("ctrl", "QX8_CTRL_STATIC_INFO supportShieldState=1 supportScsiUnmap=1");
    patch("pd 1", "QX8_PD_STATIC_INFO unmapCapableFor_R1=1");
    // This takes away the drive's own statement about unmap, which had made the answer false. What
    // is left to decide is the capability for R1 set just above, so the answer turns to true.
    patch("pd 1", "QX8_PD_STATIC_INFO_VALID supportScsiUnmap=0");
    // The time counts milliseconds: 172800000 are exactly two days, which counted from the start
    // of 2000 lead to 3 January. The check below looks only at year and month, in the answer's
    // form without leading zeros.
    patch("pd 1", "QX8_PD_DYNAMIC_INFO lastDiagCompletionTime=172800000 shieldCounter=3");
    const json::Object shown = awaitProperties("1", [](const json::Object& q) { return has(q, "shieldInfo"); });
    EXPECT_FALSE(static_cast<const json::Boolean&>(shown["isInShieldState"]).Value());
    const json::Object& shield = shown["shieldInfo"];
    EXPECT_EQ(static_cast<const json::Number&>(shield["counter"]).Value(), 3);
    // Counted from 2000 up to the end of 2029, from 1970 after.
    const std::string early = textOf(shield, "lastDiagCompletionTime");
    EXPECT_EQ(early.rfind("2000-1-", 0), 0u) << early;
    EXPECT_EQ(early.back(), 'Z');
    // Not filled in by the drive: any of its array kinds that can.
    EXPECT_TRUE(static_cast<const json::Boolean&>(shown["supportScsiUnmap"]).Value());
    EXPECT_TRUE(static_cast<const json::Boolean&>(shown["unmapCapableFor_R1"]).Value());
    EXPECT_FALSE(static_cast<const json::Boolean&>(shown["unmapCapableFor_R0"]).Value());

    // Counted from 2000, 1700000000000 ms would lie beyond the end of 2029, which is reached after
    // 946771200000 ms. It is therefore counted from 1970 and gives 14 November 2023. The state is
    // set in the same patch, so one answer shows both.
    patch("pd 1", "QX8_PD_DYNAMIC_INFO lastDiagCompletionTime=1700000000000 state=0x1000");
    const json::Object later = awaitProperties("1", [](const json::Object& q) {
        return textOf(static_cast<const json::Object&>(q["shieldInfo"]), "lastDiagCompletionTime").rfind("2023-11-", 0) == 0;
    });
    EXPECT_EQ(textOf(static_cast<const json::Object&>(later["shieldInfo"]), "lastDiagCompletionTime").rfind("2023-11-", 0),
              0u);
    // Before this patch the drive had shield information with isInShieldState false, so having the
    // information and being shielded are two separate things.
    EXPECT_TRUE(static_cast<const json::Boolean&>(later["isInShieldState"]).Value());
}

TEST_F(Gen8PhysicalDisks, FailedListReadAnswersTheFailureReport)
{
    // The status put into the simulated failure, 7, has to come back as the code of the HTTP
    // answer. That works only if the request really sends the command, which is why prepare()
    // leaves the warm-up library out.
    ASSERT_EQ(sim(std::string("fail vorlex8 ") + SIM_CONTROLLER + " 0x00010000 status=7 detail=0b00"), "ok");
    const e2e::Response r = get(DRIVES);
    EXPECT_EQ(r.status, 500) << r.body;
    EXPECT_EQ(firstCode(e2e::bodyOf(r)), 7) << r.body;
}

// The second Gen8 controller holds, beside its disks (the first with two
// paths, the last a free SAS SSD beside drive 5), an NVMe SSD with two namespaces and wear data, a tape, a zoned
// (SMR) JBOD disk and, in a UBM backplane, a SATA SSD with wear data and
// many errors, a locked self-encrypting disk, a foreign disk and an
// enclosure-services device.
TEST_F(Gen8PhysicalDisks, EachKindOfDeviceDescribesWhatItIs)
{
    const std::string second = "/1.0/servers/0/controllers/gen8/1/physicalDevices";
    const e2e::Response list = get(second);
    ASSERT_EQ(list.status, 200) << list.body;
    EXPECT_EQ(static_cast<const json::Array&>(e2e::bodyOf(list)["values"]).Size(), 21u)
        << "the enclosure-services device is not a drive of the list";

    // The lambda's deduced return type is a plain json::Object: the cast yields a reference, but
    // auto drops it and a copy is returned. A declared reference type would leave the caller with
    // a reference into body, which ends with the lambda.
    const auto value = [&](const std::string& id, const std::string& query = "?volatile=0") {
        const e2e::Response r = get(second + "/" + id + query);
        EXPECT_EQ(r.status, 200) << id << " " << r.body;
        const json::Object body = e2e::bodyOf(r);
        return static_cast<const json::Object&>(body["value"]);
    };
    // Held under a name because the references below point into it. They would dangle if
    // value("6") were only a temporary in one of those lines.
    const json::Object nvme = value("6");
    const json::Object& p = nvme["properties"];
    const json::Object& type = p["type"];
    EXPECT_EQ(textOf(type, "interface"), "NVMe");
    EXPECT_EQ(textOf(type, "supportedDataFormat"), "PRP");
    EXPECT_EQ(textOf(p, "maxLinkSpeed"), "16GT");
    EXPECT_TRUE(has(static_cast<const json::Object&>(p["nvme"]), "pci"));
    const json::Object& path = static_cast<const json::Array&>(p["paths"])[0];
    // For NVMe the link's width is a lane width inside the path's "nvme" object, and the general
    // member negotiatedLinkWidth is absent, so a client has to look at the interface type first.
    EXPECT_EQ(textOf(static_cast<const json::Object&>(path["nvme"]), "negotiatedLaneWidth"), "x1");
    EXPECT_FALSE(has(path, "negotiatedLinkWidth"));
    EXPECT_EQ(textOf(static_cast<const json::Object&>(p["ssdPercentUsed"]), "unit"), "%");
    EXPECT_EQ(static_cast<const json::Number&>(p["ssdPowerOnHours"]).Value(), 8760);
    // 8760 hours for 20 % of the life: 35040 hours, 1460 days, are left.
    EXPECT_EQ(textOf(p, "ssdLifeRemainingInDays"), "1460");
    const json::Object fast = value("6", "?volatile=1");
    const json::Object& wear = fast["properties"];
    // The same 1460 days come as a number in the fast answer and as a text in the full one above.
    // Both forms are expected as they are, so changing one to match the other breaks a test.
    EXPECT_EQ(static_cast<const json::Number&>(wear["ssdLifeRemainingInDays"]).Value(), 1460);

    const json::Object tape = value("7");
    EXPECT_EQ(textOf(static_cast<const json::Object&>(tape["self"]), "type"), "TAPE");
    EXPECT_EQ(textOf(static_cast<const json::Object&>(static_cast<const json::Object&>(tape["properties"])["type"]), "scsi"),
              "TAPE");

    const json::Object zoned = value("8");
    const json::Object& smr = zoned["properties"];
    EXPECT_EQ(textOf(smr, "recordingTechnology"), "SMR");
    EXPECT_EQ(textOf(smr, "state"), "JBOD");
    EXPECT_EQ(textOf(smr, "exposedAs"), "JBOD");

    // Drive 0 of this controller has two paths, unlike its counterpart on the first controller,
    // whose paths array holds exactly one.
    const json::Object twoPaths = value("0");
    const json::Object& dual = twoPaths["properties"];
    EXPECT_EQ(static_cast<const json::Array&>(dual["paths"]).Size(), 2u);
    EXPECT_TRUE(static_cast<const json::Boolean&>(dual["isMultiPort"]).Value()) << "one SAS address per port";
    EXPECT_EQ(textOf(static_cast<const json::Object&>(dual["enclosure"]), "type"), "SAS Expander");

    const json::Object sata = value("9");
    const json::Object& ssd = sata["properties"];
    EXPECT_EQ(textOf(static_cast<const json::Object&>(ssd["type"]), "interface"), "SATA");
    EXPECT_EQ(static_cast<const json::Number&>(static_cast<const json::Object&>(ssd["ssdPercentUsed"])["value"]).Value(), 5);
    const json::Object& errors = static_cast<const json::Object&>(ssd["status"])["error"];
    // The count is above 16 bits here without any patch, since the topology itself gives this
    // drive its errors.
    EXPECT_EQ(static_cast<const json::Number&>(errors["mediaErrorCount"]).Value(), 70000);
    const json::Object& backplane = ssd["enclosure"];
    EXPECT_EQ(textOf(backplane, "subType"), "UBM-GENERIC");
    EXPECT_EQ(static_cast<const json::Number&>(static_cast<const json::Object&>(backplane["box"])["slotCount"]).Value(), 4);
    const json::Object sed = value("10");
    const json::Object& locked = static_cast<const json::Object&>(sed["properties"])["security"];
    EXPECT_EQ(textOf(locked, "keyId"), "SIMG82-KEY-10");
    const json::Object foreignDrive = value("11");
    const json::Object& foreignProperties = foreignDrive["properties"];
    EXPECT_TRUE(static_cast<const json::Boolean&>(foreignProperties["isForeign"]).Value());
    EXPECT_TRUE(static_cast<const json::Boolean&>(foreignProperties["isForeignImportable"]).Value());
    EXPECT_FALSE(has(ssd, "isForeignImportable")) << "only a foreign drive says whether it may be imported";
    // The enclosure-services device is no drive to be shown on its own.
    const e2e::Response ses = get(second + "/12");
    // The device exists, but it is answered with 400 like a drive id that nobody has, in keeping
    // with its absence from the list.
    EXPECT_EQ(ses.status, 400) << ses.body;

    const e2e::Response reconfigure = get(second + "/6/operations/NVME-RECONFIGURE");
    ASSERT_EQ(reconfigure.status, 200) << reconfigure.body;
    const json::Object descriptorBody = e2e::bodyOf(reconfigure);
    const json::Object& parameters = static_cast<const json::Object&>(descriptorBody["value"])["parameters"];
    const json::Object& entry = static_cast<const json::Array&>(parameters["reconfig"])[0];
    // One current format for each of the drive's two namespaces, taken from the first usage entry
    // of the descriptor.
    EXPECT_EQ(static_cast<const json::Array&>(entry["currentFormat"]).Size(), 2u);
}

TEST_F(Gen8PhysicalDisks, DriveGroupListsItsMembersInScanOrder)
{
    const std::string group = "/1.0/servers/0/controllers/gen8/0/drivegroups/";
    const e2e::Response r = get(group + "0/physicaldevices");
    ASSERT_EQ(r.status, 200) << r.body;
    const json::Object body = e2e::bodyOf(r);
    EXPECT_EQ(memberNames(body), (std::vector<std::string>{"values", "status", "count"}));
    const json::Array& values = body["values"];
    std::vector<std::string> ids;
    for (const json::UnknownElement& e : values) {
        const json::Object& entry = e;
        ids.push_back(textOf(static_cast<const json::Object&>(entry["properties"]), "displayId"));
        // A member's own link leads to the controller's list of drives and not to a path below the
        // group, so it is the same link as in the full list.
        EXPECT_EQ(textOf(static_cast<const json::Object&>(entry["self"]), "uri"),
                  rig->uriPrefix() + DRIVES + "/" + ids.back());
    }
    // The one array of both virtual drives, in its member order.
    EXPECT_EQ(ids, (std::vector<std::string>{"0", "1", "2", "3"}));
    EXPECT_EQ(static_cast<const json::Number&>(body["count"]).Value(), 4);

    // The id is compared as a number: "01" means group 1 and is answered just like "1", while "x"
    // is no number and gets 404. The row with status 200 expects 0, which is what firstCode() must
    // give for an answer without an error.
    const struct {
        std::string path;
        int status;
        long long code;
    } cases[] = {
        // The spare and the unconfigured drives make no group: answered
        // as the group's GET answers it.
        {"1/physicaldevices", 400, 5060},
        {"01/physicaldevices", 400, 5060},
        {"x/physicaldevices", 404, 69633},
        // A query without "foreign" asks for the controller's own groups.
        {"0/physicaldevices?state=ONLINE", 200, 0},
    };
    for (const auto& c : cases) {
        const e2e::Response answer = get(group + c.path);
        EXPECT_EQ(answer.status, c.status) << c.path << " " << answer.body;
        EXPECT_EQ(firstCode(e2e::bodyOf(answer)), c.code) << c.path << " " << answer.body;
    }
}

TEST_F(Gen8PhysicalDisks, ADriveARunningExpansionAddsShowsItsPartAndFollowsItsGroupsMembers)
{
    // The second Gen8 controller expands "growing", the drive of group 2
    // (drive 15 alone), by drive 16.
    const std::string controller = "/1.0/servers/0/controllers/gen8/1";
    // Collects a copy of each entry's properties, for drives, luns and groups alike, since all
    // three lists have the same outer form. An answer without a "values" array gives an empty
    // vector, so the tests' own expectations fail instead of a bad cast.
    const auto listed = [&](const std::string& path) {
        const e2e::Response r = get(path);
        EXPECT_EQ(r.status, 200) << path << " " << r.body;
        std::vector<json::Object> drives;
        const json::Object body = e2e::bodyOf(r);
        auto values = body.Find("values");
        if (values == body.End() || values->element.type() != json::Type::Array) return drives;
        for (const json::UnknownElement& e : static_cast<const json::Array&>(values->element)) {
            const json::Object& entry = e;
            drives.push_back(static_cast<const json::Object&>(entry["properties"]));
        }
        return drives;
    };
    // Finds a drive by its id rather than by position, because the ids of this controller need not
    // match their places in the list. An id that is not there gives an empty object, which the
    // assertion on "added" checks for.
    const auto byId = [](const std::vector<json::Object>& drives, const std::string& id) {
        for (const json::Object& d : drives)
            if (textOf(d, "displayId") == id) return d;
        return json::Object();
    };

    const std::vector<json::Object> drives = listed(controller + "/physicalDevices");
    const json::Object added = byId(drives, "16");
    ASSERT_FALSE(added.Empty()) << "the drive being added is missing from the list";
    // It already holds its part of the array: configured, its one unit online.
    EXPECT_EQ(textOf(added, "state"), "ONLINE");
    EXPECT_EQ(textOf(added, "exposedAs"), "PHYSICAL-DEVICE");
    const e2e::Response single = get(controller + "/physicalDevices/16?volatile=0");
    ASSERT_EQ(single.status, 200) << single.body;
    // Declared as an object and not as a reference, so it is a copy that outlives the parsed body
    // it is taken from.
    const json::Object value = e2e::bodyOf(single)["value"];
    // The list asked without a query has to equal the single drive asked with volatile=0, the same
    // rule as in the first test, here for a drive that is only just joining its group.
    EXPECT_EQ(toText(added), toText(static_cast<const json::Object&>(value["properties"])));
    const std::vector<json::Object> units = listed(controller + "/physicalDevices/16/luns");
    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(textOf(units[0], "state"), "Online");
    // A configuration client may not give it to another array.
    const json::Object internal = byId(listed(controller + "/physicalDevices?internalcall=1"), "16");
    EXPECT_EQ(textOf(internal, "usablityDeclineReason"), "Drive cannot participate in RAID Configuration");

    // The group lists it after its members, and counts it as the
    // expansion's.
    std::vector<std::string> members;
    for (const json::Object& d : listed(controller + "/drivegroups/2/physicaldevices")) members.push_back(textOf(d, "displayId"));
    EXPECT_EQ(members, (std::vector<std::string>{"15", "16"}));
    json::Object group;
    for (const json::Object& g : listed(controller + "/drivegroups"))
        if (textOf(g, "displayId") == "2") group = g;
    ASSERT_FALSE(group.Empty());
    // The drive being added is counted in both: two drives in all, drives 15 and 16, of which one
    // belongs to the running expansion. Once the expansion has ended the second member disappears,
    // as the Gen8Expansion test shows.
    EXPECT_EQ(static_cast<const json::Number&>(group["physicalDeviceCount"]).Value(), 2);
    EXPECT_EQ(static_cast<const json::Number&>(group["physicalDeviceCountInOCE"]).Value(), 1);
}

}  // namespace

namespace {

// A Gen8 controller of its own with an NVMe drive of two namespaces (512
// and 4K blocks), a SAS disk, and an NVMe drive whose namespace ids share
// their low byte (2 and 258).
const char* const NVME_TOPOLOGY = R"({"clock": "manual", "controllers": [
  {"kind": "GEN8", "product": "SIM-GEN8 NVMe", "serial": "SIMNV01", "sasAddress": "0x5000000000000f01",
   "pci": {"bus": 9, "device": 0, "function": 0},
   "drives": [
     {"deviceId": 0, "media": "SSD", "interface": "NVMe", "blocks": 4000000, "serial": "SIMNVME0",
      "namespaces": [{"id": 1, "blocks": 1000000, "format": 1}, {"id": 2, "blocks": 2000000, "format": 4}]},
     {"deviceId": 1, "blocks": 4000000, "serial": "SIMSAS1"},
     {"deviceId": 2, "media": "SSD", "interface": "NVMe", "blocks": 4000000, "serial": "SIMNVME2",
      "namespaces": [{"id": 2, "blocks": 1000000, "format": 1}, {"id": 258, "blocks": 1000000, "format": 1}]}
   ]}
]})";
// The default path of the helpers below: drive 0, the one with a namespace of each block size.
// Tests for the other drives pass a path of their own.
const char* const RECONFIGURE = "/1.0/servers/0/controllers/gen8/0/physicalDevices/0/operations/NVME-RECONFIGURE";

// There is no TearDown here, so a test that starts a reconfiguration has to end it itself, by STOP
// or by enough ticks; otherwise the next start is refused because one is still running. Formats
// that were changed stay changed too, and later tests read them.
class Gen8NVMeReconfiguration : public e2e::LoggedInTest<Gen8NVMeReconfiguration> {
public:
    static constexpr const char* NAME = "gen8nvme";
    // The file is written into the rig's folder and named to the simulator through an environment
    // variable, so it has to exist before the rig's processes start.
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        e2e::writeFile(folder + "/topology.json", NVME_TOPOLOGY);
        options.env["ZALTRA_SIM_TOPOLOGY"] = folder + "/topology.json";
    }

protected:
    // Without a session the request goes out as the administrator. A pointer is used so that a
    // test can pass another session, such as the read-only viewer.
    static e2e::Response post(const std::string& body, const std::string* session = nullptr,
                              const std::string& path = RECONFIGURE)
    {
        return rig->request("POST", rig->uriPrefix() + path, body, {session ? *session : *admin});
    }
    // Returns a copy of the descriptor's "value", or an empty object if there is none. The status
    // is expected to be 200 for every session, as reading the descriptor is open to the viewer as
    // well.
    static json::Object descriptor(const std::string* session = nullptr, const std::string& path = RECONFIGURE)
    {
        const e2e::Response r = rig->request("GET", rig->uriPrefix() + path, "", {session ? *session : *admin});
        EXPECT_EQ(r.status, 200) << r.body;
        const json::Object body = e2e::bodyOf(r);
        auto value = body.Find("value");
        return value == body.End() ? json::Object() : static_cast<const json::Object&>(value->element);
    }
    // Builds a START body with a single option. The configuration is put into the JSON text as it
    // is, so it must not contain quotes or backslashes; an empty or unknown name is fine and is
    // used to provoke a refusal.
    static std::string start(const std::string& configuration, int ns)
    {
        return R"({"action": "START", "parameters": {"reconfigOptions": [{"configuration": ")" + configuration +
               R"(", "ns": )" + std::to_string(ns) + "}]}}";
    }
    // Joins the texts of an array with commas, so that a list is compared as one string such as
    // "NVME_4K_NO_PI,NVME_4K_PI_8". An empty array gives an empty string. The elements have to be
    // strings.
    static std::string names(const json::UnknownElement& list)
    {
        std::string out;
        for (const json::UnknownElement& e : static_cast<const json::Array&>(list))
            out += (out.empty() ? "" : ",") + static_cast<const json::String&>(e).Value();
        return out;
    }
    // Puts the permitted actions and the state into one text. The first digit stands for START,
    // the second for STOP: "10 NOT-RUNNING" means it may be started, "01 ONGOING" that it may only
    // be stopped, and "00" that nothing is offered.
    static std::string allowed(const json::Object& value)
    {
        const json::Object& p = value["properties"];
        std::string out;
        for (const json::UnknownElement& e : static_cast<const json::Array&>(p["isAllowed"]))
            out += static_cast<const json::Boolean&>(e).Value() ? "1" : "0";
        return out + " " + textOf(p, "state");
    }
    // The namespace's current formats once they are the expected ones, or the last seen.
    static std::string awaitFormat(int ns, const std::string& expected, const std::string& path = RECONFIGURE)
    {
        // Stays empty as long as no answer has listed the namespace, so a timeout can be told
        // apart: an empty text means the namespace was not there, another name that its format has
        // not changed.
        std::string seen;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        do {
            const json::Object value = descriptor(nullptr, path);
            const json::Object& parameters = value["parameters"];
            const json::Array& reconfig = parameters["reconfig"];
            // A descriptor without usage entries counts as not ready yet and is asked for again,
            // instead of being indexed.
            if (reconfig.Size() != 0) {
                const json::Object& entry = reconfig[0];
                const json::Array& current = entry["currentFormat"];
                for (const json::UnknownElement& e : current) {
                    const json::Object& n = e;
                    // The namespace is looked up by its id and not by its place, since ids need
                    // not be consecutive; drive 2 has 2 and 258.
                    if (static_cast<const json::Number&>(n["ns"]).Value() == ns) seen = names(n["configuration"]);
                }
            }
            if (seen == expected) return seen;
            usleep(50 * 1000);
        } while (std::chrono::steady_clock::now() < until);
        return seen;
    }
};

TEST_F(Gen8NVMeReconfiguration, DescriptorListsFormatsAndOptionsPerUsageType)
{
    const json::Object value = descriptor();
    EXPECT_EQ(memberNames(value), (std::vector<std::string>{"self", "upon", "parameters", "properties"}));
    EXPECT_EQ(allowed(value), "10 NOT-RUNNING");
    const json::Object& parameters = value["parameters"];
    EXPECT_TRUE(static_cast<const json::Boolean&>(parameters["isDestructive"]).Value());
    const json::Array& reconfig = parameters["reconfig"];
    // The controller allows host drives, so the host usage types are read
    // beside the RAID one.
    ASSERT_EQ(reconfig.Size(), 3u);
    // Starts at the size, which is no valid index. If the RAID entry is not found it keeps that
    // value, and the ASSERT after the loop stops the test before the array is read beyond its end.
    std::size_t raid = reconfig.Size();
    for (std::size_t i = 0; i < reconfig.Size(); ++i) {
        const json::Object& e = reconfig[i];
        const json::Object& i8 = e["reconfigInfo"];
        if (textOf(i8, "type") == "RAID") raid = i;
    }
    ASSERT_LT(raid, reconfig.Size());
    const json::Object& entry = reconfig[raid];
    const json::Object& info = entry["reconfigInfo"];
    EXPECT_EQ(textOf(info, "type"), "RAID");
    EXPECT_EQ(textOf(info, "displayId"), "RAID");
    const json::Object& remaining = info["remainingSize"];
    EXPECT_EQ(textOf(remaining, "unit"), "MiB");
    const json::Array& current = entry["currentFormat"];
    ASSERT_EQ(current.Size(), 2u);
    // The topology's formats 1 and 4 come back under these names, for namespace 1 and namespace 2
    // in that order.
    EXPECT_EQ(names(static_cast<const json::Object&>(current[0])["configuration"]), "NVME_512_NO_PI");
    EXPECT_EQ(names(static_cast<const json::Object&>(current[1])["configuration"]), "NVME_4K_NO_PI");
    EXPECT_EQ(textOf(static_cast<const json::Object&>(current[1]), "metadataType"), "NO_PROTECTION");
    const json::Array& options = entry["reconfigOptions"];
    ASSERT_EQ(options.Size(), 2u);
    // The options leave out the format a namespace already has: NVME_512_NO_PI, the current one of
    // namespace 1, is missing from its three choices.
    EXPECT_EQ(names(static_cast<const json::Object&>(options[0])["configuration"]),
              "NVME_512_PI_8,NVME_4K_NO_PI,NVME_4K_PI_8");

    // A read-only session is offered nothing and may not post.
    EXPECT_EQ(allowed(descriptor(viewer)), "00 NOT-RUNNING");
    // The format and the namespace are both valid, so the session is the only ground for a
    // refusal, and the 403 is not mixed up with the 400 for a bad body.
    const e2e::Response refused = post(start("NVME_4K_PI_8", 1), viewer);
    EXPECT_EQ(refused.status, 403) << refused.body;
    // A drive that is not NVMe has no namespace to offer, nor a start.
    const json::Object sas =
        descriptor(nullptr, "/1.0/servers/0/controllers/gen8/0/physicalDevices/1/operations/NVME-RECONFIGURE");
    EXPECT_EQ(allowed(sas), "00 NOT-RUNNING");
    const json::Array& sasReconfig = static_cast<const json::Object&>(sas["parameters"])["reconfig"];
    // The usage types are listed for a SAS disk as well. What shows that there is nothing to
    // reconfigure is the empty list of current formats in each of them.
    ASSERT_EQ(sasReconfig.Size(), 3u);
    for (const json::UnknownElement& usage : sasReconfig)
        EXPECT_EQ(static_cast<const json::Array&>(static_cast<const json::Object&>(usage)["currentFormat"]).Size(), 0u);
}

TEST_F(Gen8NVMeReconfiguration, StartChangesTheNamespaceAndStopEndsIt)
{
    // The format's name is accepted in lower case; the answers go on giving it in upper case.
    const e2e::Response started = post(start("nvme_512_no_pi", 2));
    ASSERT_EQ(started.status, 200) << started.body;
    EXPECT_EQ(awaitFormat(2, "NVME_512_NO_PI"), "NVME_512_NO_PI");
    // The new format was already shown by the line above, while the operation is still running.
    // The format alone therefore does not tell that a reconfiguration has finished; the state
    // does.
    EXPECT_EQ(allowed(descriptor()), "01 ONGOING");
    // The second start is for the other namespace, so the limit of one running reconfiguration
    // applies to the whole drive and not to each namespace.
    const e2e::Response again = post(start("NVME_4K_NO_PI", 1));
    EXPECT_EQ(again.status, 400) << "a second start while one runs";
    EXPECT_EQ(firstCode(e2e::bodyOf(again)), 69637);

    // STOP names no namespace: the empty option list is enough, as the drive can have only one
    // reconfiguration running.
    ASSERT_EQ(post(R"({"action": "STOP", "parameters": {"reconfigOptions": []}})").status, 200);
    // The state changes through an event after the answer to STOP, so it is polled. The
    // expectation after the loop is what fails if the 20 seconds pass.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (allowed(descriptor()) != "10 NOT-RUNNING" && std::chrono::steady_clock::now() < until) usleep(50 * 1000);
    EXPECT_EQ(allowed(descriptor()), "10 NOT-RUNNING");
}

// While its reconfiguration runs, the drive takes no data: neither a
// spare's role nor the host's JBOD state, each refused by the rule before
// anything is sent.
TEST_F(Gen8NVMeReconfiguration, ADriveBeingReconfiguredIsBusy)
{
    ASSERT_EQ(post(start("nvme_512_no_pi", 2)).status, 200);
    ASSERT_EQ(allowed(descriptor()), "01 ONGOING");
    const std::string drive = "/1.0/servers/0/controllers/gen8/0/physicalDevices/0/operations/";
    const struct {
        const char* operation;
        const char* body;
    } takes[] = {
        {"SPARE", R"({"action": "CREATE", "parameters": {"spareType": "GLOBAL-HOT-SPARE"}})"},
        {"STATE-CHANGE", R"({"action": "START", "parameters": {"state": "JBOD"}})"},
    };
    // A picture of the simulator's model taken after the start, so that the running
    // reconfiguration is part of it and only what the two refused requests might change would show
    // up as a difference.
    const nlohmann::json before = model();
    for (const auto& t : takes) {
        const e2e::Response r = rig->request("POST", rig->uriPrefix() + drive + t.operation, t.body, {*admin});
        EXPECT_EQ(r.status, 400) << t.operation << " " << r.body;
        EXPECT_EQ(e2e::firstDescription(r),
                  "Schema validation error Additional Info: Physical drive 0 cannot take data: a running operation "
                  "writes it.")
            << t.operation;
    }
    // The status alone would not prove that nothing was sent, since a command could also have been
    // refused by the drive. The unchanged model is what shows it for both requests.
    EXPECT_EQ(changedSince(before), std::vector<std::string>{});
    // The operation has to be ended here, because the tests after this one expect to be able to
    // start their own.
    ASSERT_EQ(post(R"({"action": "STOP", "parameters": {"reconfigOptions": []}})").status, 200);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (allowed(descriptor()) != "10 NOT-RUNNING" && std::chrono::steady_clock::now() < until) usleep(50 * 1000);
    EXPECT_EQ(allowed(descriptor()), "10 NOT-RUNNING");
}

TEST_F(Gen8NVMeReconfiguration, TheNamespaceAskedForIsTheOneReconfigured)
{
    const std::string path = "/1.0/servers/0/controllers/gen8/0/physicalDevices/2/operations/NVME-RECONFIGURE";
    // 258 is 0x102, and its low byte is 2, the id of the drive's other namespace. An id cut to 8
    // bits anywhere on the way would change the wrong one, which the two checks below tell apart.
    const e2e::Response r = post(start("NVME_4K_NO_PI", 258), nullptr, path);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(awaitFormat(258, "NVME_4K_NO_PI", path), "NVME_4K_NO_PI");
    EXPECT_EQ(awaitFormat(2, "NVME_512_NO_PI", path), "NVME_512_NO_PI") << "the namespace of the same low byte";
    ASSERT_EQ(post(R"({"action": "STOP", "parameters": {"reconfigOptions": []}})", nullptr, path).status, 200);
}

TEST_F(Gen8NVMeReconfiguration, AnNVMeDriveNamesItsPciIdentity)
{
    // The vendor 0xffff: the value the bus reserves for "no function
    // here", which no maker is ever given.
    ASSERT_EQ(sim("patch 0 pd 0 QX8_PD_STATIC_INFO pciVendorId=65535 pciDeviceId=43 pciSubDeviceId=65535 pciChipRevision=2"),
              "ok");
    // Done by hand what refresh() does in the other fixtures: the controller's event makes the
    // command layer read the patched record. This rig's topology has a single controller, so its
    // index is 0.
    ASSERT_EQ(sim("event 0 14").rfind("ok", 0), 0u);
    ASSERT_EQ(sim("settle"), "ok");
    const auto pciOf = [] {
        const e2e::Response r =
            rig->request("GET", rig->uriPrefix() + "/1.0/servers/0/controllers/gen8/0/physicalDevices/0", "", {*admin});
        json::Object body = e2e::bodyOf(r);
        json::Object& properties = body["value"]["properties"];
        auto nvme = properties.Find("nvme");
        return nvme == properties.End() ? json::Object() : static_cast<const json::Object&>(static_cast<json::Object&>(nvme->element)["pci"]);
    };
    json::Object pci;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
        pci = pciOf();
        if (textOf(pci, "vendorId") == "0xffff") break;
        usleep(50 * 1000);
    } while (std::chrono::steady_clock::now() < until);
    EXPECT_EQ(memberNames(pci), (std::vector<std::string>{"vendorId", "deviceId", "subVendorId", "subDeviceId", "chipRevision"}));
    // Gathered into one vector so that a mismatch prints all five values together. The numbers
    // appear in hexadecimal: 43 becomes 0x2b and 65535 becomes 0xffff, while the sub-vendor, which
    // the patch does not set, reads 0x0.
    const std::vector<std::string> shown = {textOf(pci, "vendorId"), textOf(pci, "deviceId"), textOf(pci, "subVendorId"),
                                            textOf(pci, "subDeviceId"), textOf(pci, "chipRevision")};
    EXPECT_EQ(shown, (std::vector<std::string>{"0xffff", "0x2b", "0x0", "0xffff", "0x2"}));
    // Clearing and reading again are left to the test, since the fixture does not do it. Without
    // this the later tests would see the patched identity.
    ASSERT_EQ(sim("patch 0 pd 0 clear"), "ok");
    ASSERT_EQ(sim("event 0 14").rfind("ok", 0), 0u);
    ASSERT_EQ(sim("settle"), "ok");
}

TEST_F(Gen8NVMeReconfiguration, AReconfigurationRunsOnTheTickerToItsEnd)
{
    ASSERT_EQ(post(start("NVME_4K_PI_8", 1)).status, 200);
    EXPECT_EQ(awaitFormat(1, "NVME_4K_PI_8"), "NVME_4K_PI_8");
    // 4096 of 65535 a tick: halfway after eight.
    ASSERT_EQ(sim("tick 8"), "ok");
    // The simulator's state is taken as text and searched for the expected progress: eight ticks
    // of 4096 are 32768, and the elapsed time grows by ten with each tick.
    const std::string halfway = sim("dump");
    EXPECT_NE(halfway.find(R"("reconfiguration":{"elapsed":80,"progress":32768})"), std::string::npos) << halfway;
    EXPECT_EQ(allowed(descriptor()), "01 ONGOING");
    // Sixteen ticks of 4096 make 65536, one more than the full 65535, so the second eight are just
    // enough to finish the operation.
    ASSERT_EQ(sim("tick 8"), "ok");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (allowed(descriptor()) != "10 NOT-RUNNING" && std::chrono::steady_clock::now() < until) usleep(50 * 1000);
    EXPECT_EQ(allowed(descriptor()), "10 NOT-RUNNING") << "done, it may be started again";
    EXPECT_EQ(awaitFormat(1, "NVME_4K_PI_8"), "NVME_4K_PI_8");
    // The format stays; put it back for the other cases.
    ASSERT_EQ(post(start("NVME_512_NO_PI", 1)).status, 200);
    // All sixteen ticks at once. The clock of this topology is manual, so without them the second
    // run would never end.
    ASSERT_EQ(sim("tick 16"), "ok");
    // The deadline is the earlier one moved on by 20 seconds, so this loop can use whatever the
    // first one left over in addition.
    while (allowed(descriptor()) != "10 NOT-RUNNING" && std::chrono::steady_clock::now() < until + std::chrono::seconds(20))
        usleep(50 * 1000);
    EXPECT_EQ(awaitFormat(1, "NVME_512_NO_PI"), "NVME_512_NO_PI");
}

TEST_F(Gen8NVMeReconfiguration, BodiesItCannotServeAreRefusedWithNothingSent)
{
    // Two codes occur. 69633 is for a body that is wrong in itself: an unknown namespace, format
    // or action, or a missing part. 69637 is for a valid action at the wrong time, here a STOP
    // while nothing runs, the same code that a second START gets.
    const struct {
        std::string body;
        int status;
        long long code;
    } cases[] = {
        // A namespace the drive does not list: 258 would reach namespace 2 cut to 8 bits.
        {start("NVME_4K_NO_PI", 9), 400, 69633},
        {start("NVME_4K_NO_PI", 258), 400, 69633},
        {start("NVME_1K", 1), 400, 69633},
        {start("", 1), 400, 69633},
        {R"({"action": "STOP", "parameters": {"reconfigOptions": []}})", 400, 69637},
        {R"({"action": "PAUSE", "parameters": {"reconfigOptions": []}})", 400, 69633},
        {R"({"action": "START", "parameters": {}})", 400, 69633},
        {R"({"parameters": {"reconfigOptions": []}})", 400, 69633},
        {R"({"action": "START"})", 400, 69633},
    };
    for (const auto& c : cases) {
        const e2e::Response r = post(c.body);
        EXPECT_EQ(r.status, c.status) << c.body << " " << r.body;
        EXPECT_EQ(firstCode(e2e::bodyOf(r)), c.code) << c.body;
    }
    // Shows that no row took effect: namespace 1, which several rows name, still has its format,
    // and a start is still on offer. It relies on earlier tests having put that format back.
    EXPECT_EQ(awaitFormat(1, "NVME_512_NO_PI"), "NVME_512_NO_PI");
    EXPECT_EQ(allowed(descriptor()), "10 NOT-RUNNING");
    // A drive that is not NVMe offers no start.
    const e2e::Response sas = post(start("NVME_4K_NO_PI", 1), nullptr,
                                   "/1.0/servers/0/controllers/gen8/0/physicalDevices/1/operations/NVME-RECONFIGURE");
    EXPECT_EQ(sas.status, 400) << sas.body;
}

}  // namespace

namespace {

// A Gen8 controller of its own whose drives differ in their security:
// a locked self-encrypting disk (0), one whose security is enabled (1), one
// capable of it (2), a plain disk (3), an NVMe SSD of 4K blocks (4), two
// array members (5, 6) and a SATA SSD (7).
const char* const SECURITY_TOPOLOGY = R"({"clock": "manual", "controllers": [
  {"kind": "GEN8", "product": "SIM-GEN8 SED", "serial": "SIMSED01", "sasAddress": "0x5000000000000f02",
   "pci": {"bus": 10, "device": 0, "function": 0},
   "drives": [
     {"deviceId": 0, "blocks": 4000000, "serial": "SIMSED0", "security": "locked", "keyId": "SIMKEY-7"},
     {"deviceId": 1, "blocks": 4000000, "serial": "SIMSED1", "security": "enabled"},
     {"deviceId": 2, "blocks": 4000000, "serial": "SIMSED2", "security": "capable"},
     {"deviceId": 3, "blocks": 4000000, "serial": " SIMSAS3"},
     {"deviceId": 4, "media": "SSD", "interface": "NVMe", "blocks": 4000000, "blockSize": 4096, "serial": "SIMNV4"},
     {"deviceId": 5, "blocks": 4000000, "serial": " SIMSAS5", "state": "online", "serialPage": false},
     {"deviceId": 6, "blocks": 4000000, "serial": "SIMSAS6", "state": "online"},
     {"deviceId": 7, "media": "SSD", "interface": "SATA", "blocks": 4000000, "serial": "  SIMSATA7",
      "product": "SIM-SATA-SSD", "firmware": "SF07", "serialPage": false}
   ],
   "arrays": [{"ref": 0, "drives": [5, 6]}]}
]})";
const char* const SED_DRIVES = "/1.0/servers/0/controllers/gen8/0/physicalDevices";

// The tests index the list by drive id, which works because the topology numbers its drives from 0
// to 7 without a gap. As in the first fixture, patches are undone in TearDown.
class Gen8DriveSecurity : public e2e::LoggedInTest<Gen8DriveSecurity> {
public:
    static constexpr const char* NAME = "gen8sed";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        e2e::writeFile(folder + "/topology.json", SECURITY_TOPOLOGY);
        options.env["ZALTRA_SIM_TOPOLOGY"] = folder + "/topology.json";
    }

protected:
    // Goes through all eight drives whether or not they were patched, so a test may patch any of
    // them without cleaning up. The refresh comes after the clears, to have the restored records
    // read.
    void TearDown() override
    {
        if (rig == nullptr) return;
        sim("patch 0 ctrl clear");
        for (int id = 0; id < 8; ++id) sim("patch 0 pd " + std::to_string(id) + " clear");
        refresh();
    }
    // This version does not send the settle command, so a changed record may not be visible yet
    // when it returns. Tests that patch therefore wait with awaitList().
    static void refresh()
    {
        const std::string answer = sim("event 0 14");
        EXPECT_EQ(answer.rfind("ok", 0), 0u) << answer;
    }
    static void patch(const std::string& target, const std::string& fields)
    {
        ASSERT_EQ(sim("patch 0 " + target + " " + fields), "ok") << fields;
        refresh();
    }
    // The drive objects of the list, by persistent id.
    static std::vector<json::Object> list(const std::string& query)
    {
        // The query is added as it is and so has to bring its own question mark; an empty text
        // asks for the plain list.
        const e2e::Response r = rig->request("GET", rig->uriPrefix() + SED_DRIVES + query, "", {*admin});
        EXPECT_EQ(r.status, 200) << query << " " << r.body;
        std::vector<json::Object> drives;
        const json::Object body = e2e::bodyOf(r);
        auto values = body.Find("values");
        if (values == body.End()) return drives;
        for (const json::UnknownElement& e : static_cast<const json::Array&>(values->element))
            drives.push_back(static_cast<const json::Object&>(static_cast<const json::Object&>(e)["properties"]));
        return drives;
    }
    // The list once check holds of it, or the last one read.
    template <typename Check>
    static std::vector<json::Object> awaitList(const std::string& query, Check check)
    {
        std::vector<json::Object> drives;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        do {
            drives = list(query);
            // The size is tested before check is called, so a check may index drives 0 to 7
            // freely. After a timeout the list returned can still be shorter, which is why callers
            // assert the size again before they index it.
            if (drives.size() == 8 && check(drives)) return drives;
            usleep(50 * 1000);
        } while (std::chrono::steady_clock::now() < until);
        return drives;
    }
    // False for a missing member or one that is not a boolean. An EXPECT_FALSE on it therefore
    // does not prove that the member is there; where that matters, the member names are compared
    // as well.
    static bool flag(const json::Object& o, const char* name)
    {
        auto found = o.Find(name);
        return found != o.End() && found->element.type() == json::Type::Boolean &&
               static_cast<const json::Boolean&>(found->element).Value();
    }
};

TEST_F(Gen8DriveSecurity, SecurityObjectFollowsTheDrivesKeyAndEraseTypes)
{
    const std::vector<json::Object> drives = list("");
    ASSERT_EQ(drives.size(), 8u);
    // The references point into the vector of drives, which has to stay alive and unchanged while
    // they are used.
    const json::Object& locked = drives[0]["security"];
    EXPECT_EQ(memberNames(locked), (std::vector<std::string>{"isEnabled", "isSecured", "isLocked", "isKeyForeign",
                                                               "keyId", "type", "authLockedOut", "isCryptoCapable"}));
    EXPECT_TRUE(flag(locked, "isEnabled") && flag(locked, "isSecured") && flag(locked, "isLocked"));
    // The key id is the one the topology gives to drive 0. Drive 1 has its security enabled but is
    // not locked, and its key id is N/A.
    EXPECT_EQ(textOf(locked, "keyId"), "SIMKEY-7");
    EXPECT_EQ(textOf(locked, "type"), "OPAL");
    EXPECT_TRUE(flag(locked, "isCryptoCapable"));
    const json::Object& enabled = drives[1]["security"];
    EXPECT_TRUE(flag(enabled, "isEnabled"));
    EXPECT_FALSE(flag(enabled, "isLocked"));
    EXPECT_EQ(textOf(enabled, "keyId"), "N/A") << "only a locked drive's key is read";
    EXPECT_FALSE(flag(static_cast<const json::Object&>(drives[2]["security"]), "isEnabled"));
    // A drive without security has the two members every drive has.
    const json::Object& plain = drives[3]["security"];
    EXPECT_EQ(memberNames(plain), (std::vector<std::string>{"authLockedOut", "isCryptoCapable"}));
    EXPECT_FALSE(flag(plain, "isCryptoCapable"));

    // A locked-out drive says so; a security type the drive did not fill
    // in is unknown; a controller that does not check erase types finds
    // no drive crypto-capable.
    patch("pd 0", "QX8_PD_DYNAMIC_INFO authLockedOut=1");
    patch("pd 0", "QX8_PD_STATIC_INFO_VALID securityType=0");
    patch("ctrl", "QX8_CTRL_STATIC_INFO supportPDSecureErase=0");
    // Each of the three patches arrives as an update of its own, so the wait asks for all three
    // effects in one answer. Waiting for one alone could return a list in which the others are
    // still missing.
    const std::vector<json::Object> changed = awaitList("", [](const std::vector<json::Object>& d) {
        const json::Object& s = d[0]["security"];
        return textOf(s, "type") == "UNKNOWN" && flag(s, "authLockedOut") && !flag(s, "isCryptoCapable");
    });
    ASSERT_EQ(changed.size(), 8u);
    const json::Object& after = changed[0]["security"];
    EXPECT_TRUE(flag(after, "authLockedOut"));
    EXPECT_EQ(textOf(after, "type"), "UNKNOWN");
    EXPECT_FALSE(flag(after, "isCryptoCapable"));
}

TEST_F(Gen8DriveSecurity, UsabilityReasonsForAConfigurationClient)
{
    // Asked without internalcall, the list gives no reason for any drive, as none of them has been
    // patched yet. The general reason at the end of this test does appear for such a client.
    const std::vector<json::Object> plain = list("");
    ASSERT_EQ(plain.size(), 8u);
    for (const json::Object& d : plain) EXPECT_FALSE(has(d, "usablityDeclineReason")) << textOf(d, "displayId");
    EXPECT_TRUE(flag(plain[5], "isUsable")) << "an array member is usable to anyone but a configuration client";

    // Drives 3 and 5 are both sound disks; they differ in that 5 is a member of the array. Only
    // the client that wants to build a configuration is told that it cannot have that one.
    const std::vector<json::Object> internal = list("?internalcall=1");
    ASSERT_EQ(internal.size(), 8u);
    EXPECT_TRUE(flag(internal[3], "isUsable"));
    EXPECT_FALSE(has(internal[3], "usablityDeclineReason"));
    EXPECT_FALSE(flag(internal[5], "isUsable"));
    EXPECT_EQ(textOf(internal[5], "usablityDeclineReason"), "Drive cannot participate in RAID Configuration");

    // The first reason that holds wins: a running clear before the drive's
    // readiness for removal, both before whether it may join.
    ASSERT_EQ(sim("pd 0 3 start=clear"), "ok");
    // Drive 3 now has two grounds, the running clear and its readiness for removal, and must
    // report the clear. Drive 2 has the readiness alone, so the same patch gives it the other
    // text.
    patch("pd 3", "QX8_PD_DYNAMIC_INFO transportReady=1");
    patch("pd 2", "QX8_PD_DYNAMIC_INFO transportReady=1");
    patch("pd 1", "QX8_PD_DYNAMIC_INFO pdSupported=0");
    // The condition asks only whether the three reasons are there; which text each drive gives is
    // left to the expectations below, so that a wrong one is shown instead of ending in a timeout.
    const std::vector<json::Object> declined = awaitList("?internalcall=1", [](const std::vector<json::Object>& d) {
        return has(d[3], "usablityDeclineReason") && has(d[2], "usablityDeclineReason") &&
               has(d[1], "usablityDeclineReason");
    });
    ASSERT_EQ(declined.size(), 8u);
    EXPECT_EQ(textOf(declined[3], "usablityDeclineReason"), "Erase or Clear Operation is in progress");
    EXPECT_FALSE(flag(declined[3], "isUsable"));
    EXPECT_EQ(textOf(declined[2], "usablityDeclineReason"), "PD is ready for Removal");
    const std::string general =
        "Could be one of Device is not certified, Device limit exceeded or unsupported interface or lun specific error";
    EXPECT_EQ(textOf(declined[1], "usablityDeclineReason"), general);
    EXPECT_FALSE(flag(declined[1], "isUsable"));
    // The general reason is given to every client.
    EXPECT_EQ(textOf(list("")[1], "usablityDeclineReason"), general);
}

TEST_F(Gen8DriveSecurity, GroupTagsFollowInterfaceBlockSizeAndSecurity)
{
    const auto tags = [](const json::Object& d) {
        return textOf(d, "groupTag") + " " + textOf(d, "groupTag2") + " " + (flag(d, "isMultiGroup") ? "multi" : "one");
    };
    // The tag is missing for a plain client, so the calls below all ask with internalcall=1.
    EXPECT_FALSE(has(list("")[0], "groupTag")) << "only a configuration client is given the tags";
    const std::vector<json::Object> inactive = list("?internalcall=1");
    ASSERT_EQ(inactive.size(), 8u);
    // Without drive security on the controller every drive is NonSecure.
    EXPECT_EQ(tags(inactive[0]), "SAS-512B-NonSecure <none> one");
    EXPECT_EQ(tags(inactive[2]), "SAS-512B-NonSecure <none> one");
    EXPECT_EQ(tags(inactive[4]), "NVMe-4KiB-NonSecure-PRP <none> one");

    // The assigned key is what makes drive security active on the controller. Nothing changes on
    // the drives themselves, yet the tag of drive 0 turns from NonSecure to OPAL.
    patch("ctrl", "QX8_CTRL_DYNAMIC_INFO lockKeyAssigned=1");
    const std::vector<json::Object> active = awaitList("?internalcall=1", [&](const std::vector<json::Object>& d) {
        return textOf(d[0], "groupTag") == "SAS-512B-OPAL";
    });
    ASSERT_EQ(active.size(), 8u);
    EXPECT_EQ(tags(active[0]), "SAS-512B-OPAL <none> one");
    // A capable drive not yet secured also fits a group without security.
    EXPECT_EQ(tags(active[2]), "SAS-512B-OPAL SAS-512B-NonSecure multi");
    // Drive 3 has no security at all, so it keeps its single tag while the capable drive 2 gains a
    // second one.
    EXPECT_EQ(tags(active[3]), "SAS-512B-NonSecure <none> one");

    // A key that failed leaves security inactive; self-encrypting drives
    // may be tagged FDE, and NVMe tags may leave the transfer mode out.
    patch("ctrl", "QX8_CTRL_DYNAMIC_INFO lockKeyFailed=1");
    EXPECT_EQ(tags(awaitList("?internalcall=1", [&](const std::vector<json::Object>& d) {
                  return textOf(d[0], "groupTag") == "SAS-512B-NonSecure";
              })[0]),
              "SAS-512B-NonSecure <none> one");
    // Only the failure is taken back. The assigned key from the earlier patch is still in place,
    // so security becomes active again without being assigned anew.
    patch("ctrl", "QX8_CTRL_DYNAMIC_INFO lockKeyFailed=0");
    patch("ctrl", "QX8_CTRL_STATIC_INFO reportSedAsFde=1 noNvmeTransferTag=1");
    const std::vector<json::Object> fde = awaitList("?internalcall=1", [&](const std::vector<json::Object>& d) {
        // Both drives are waited for because they show different settings: drive 0 the FDE name,
        // drive 4 also the tag without its last part, PRP.
        return textOf(d[0], "groupTag") == "SAS-512B-FDE" && textOf(d[4], "groupTag") == "NVMe-4KiB-FDE";
    });
    ASSERT_EQ(fde.size(), 8u);
    EXPECT_EQ(tags(fde[0]), "SAS-512B-FDE <none> one");
    EXPECT_EQ(tags(fde[4]), "NVMe-4KiB-FDE <none> one");

    // A drive whose interface is not filled in is tagged from the empty text.
    patch("pd 3", "QX8_PD_STATIC_INFO_VALID interfaceType=0");
    // The tag is put together from the interface, the block size and the security, joined by
    // dashes. With an empty interface the dash after it remains, so the tag begins with "-512B".
    const std::vector<json::Object> unknown = awaitList("?internalcall=1", [&](const std::vector<json::Object>& d) {
        return textOf(d[3], "groupTag").rfind("-512B", 0) == 0;
    });
    ASSERT_EQ(unknown.size(), 8u);
    EXPECT_EQ(textOf(unknown[3], "groupTag"), "-512B-FDE");
    // The type keeps its interface member with an empty text; it is not left out like the unfilled
    // members tested in the first fixture.
    EXPECT_EQ(textOf(static_cast<const json::Object&>(unknown[3]["type"]), "interface"), "");
}

TEST_F(Gen8DriveSecurity, IdentityComesFromTheDrivesOwnIdentifyData)
{
    const std::vector<json::Object> drives = list("");
    ASSERT_EQ(drives.size(), 8u);
    // SATA: the texts swapped back, the model without its padding, the
    // serial number without its leading blanks.
    EXPECT_EQ(textOf(drives[7], "product"), "SIM-SATA-SSD");
    // The firmware text keeps its blanks up to the 8 characters the ATA identify data has for it,
    // although the model above is given without padding.
    EXPECT_EQ(textOf(drives[7], "revision"), "SF07    ");
    EXPECT_EQ(textOf(drives[7], "serialNumber"), "SIMSATA7");
    // NVMe: the texts as the drive gives them, the model padded.
    EXPECT_EQ(textOf(drives[4], "product"), "SIM-SSD" + std::string(33, ' '));
    EXPECT_EQ(textOf(drives[4], "serialNumber"), "SIMNV4");
    // Seven characters and nine blanks, the 16 characters that INQUIRY data has for the product.
    // The padding is part of the answer for SAS.
    EXPECT_EQ(textOf(drives[3], "product"), "SIM-HDD         ") << "SAS: the INQUIRY data";
    // The Unit Serial Number page's text is taken as it is; a drive
    // without the page gives the INQUIRY data's, trimmed.
    EXPECT_EQ(textOf(drives[3], "serialNumber"), " SIMSAS3");
    // The topology gives drives 3 and 5 serial numbers that both begin with a blank. Only drive 5
    // has serialPage false, so its number comes from the INQUIRY data and loses the blank, while
    // drive 3 keeps it.
    EXPECT_EQ(textOf(drives[5], "serialNumber"), "SIMSAS5");
    for (const json::Object& d : drives) EXPECT_EQ(textOf(d, "vendor"), "SIMVEND") << textOf(d, "displayId");
}

}  // namespace

namespace {

// The shipped topology on a rig of its own: the expansion is run to its end.
class Gen8Expansion : public e2e::LoggedInTest<Gen8Expansion> {
public:
    static constexpr const char* NAME = "gen8expansion";
    static void prepare(e2e::RigOptions&, const std::string&) {}
};

TEST_F(Gen8Expansion, ACompletedExpansionMakesItsDriveAMemberOfTheGroup)
{
    const std::string groups = rig->uriPrefix() + "/1.0/servers/0/controllers/gen8/1/drivegroups";
    // Reads the list of groups anew on each call and gives a copy of group 2's properties, or an
    // empty object if the group or the list is missing, so it can be used for polling.
    const auto group = [&] {
        json::Object found;
        const json::Object body = e2e::bodyOf(rig->request("GET", groups, "", {*admin}));
        auto values = body.Find("values");
        if (values == body.End() || values->element.type() != json::Type::Array) return found;
        for (const json::UnknownElement& e : static_cast<const json::Array&>(values->element)) {
            const json::Object& properties = static_cast<const json::Object&>(e)["properties"];
            if (textOf(properties, "displayId") == "2") found = properties;
        }
        return found;
    };
    // The expansion has to be running at the start. Otherwise the absence of this member at the
    // end would prove nothing.
    ASSERT_TRUE(has(group(), "physicalDeviceCountInOCE")) << toText(group());

    // The expansion keeps its slow pace: four hours' ticks see it through.
    ASSERT_EQ(sim("tick 14400"), "ok");
    // Index 6 is the simulator's number for the second Gen8 controller, which the REST path calls
    // gen8/1; the first is 5 there and 0 in the path.
    ASSERT_EQ(sim("event 6 14").rfind("ok", 0), 0u);
    // The expansion's end and the group's new member arrive as events of
    // their own.
    const auto spanCount = [](json::Object& g) {
        // The count is read only if the group has exactly one span. Any other number gives -1,
        // which can never equal the 2 that the loop waits for.
        const json::Array& inSpan = g["physicalDeviceCountInSpan"];
        return inSpan.Size() == 1 ? static_cast<const json::Number&>(inSpan[0]).Value() : -1.0;
    };
    json::Object done;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    do {
        done = group();
        // Both conditions are needed because the two events may arrive one after the other: the
        // expansion's count can be gone before the span has its second drive. The count's absence
        // is tested first, and it holds for an empty group as well.
        if (!has(done, "physicalDeviceCountInOCE") && spanCount(done) == 2) break;
        usleep(50 * 1000);
    } while (std::chrono::steady_clock::now() < until);
    EXPECT_FALSE(has(done, "physicalDeviceCountInOCE")) << toText(done);
    EXPECT_EQ(spanCount(done), 2) << "the added drive is the span's own: " << toText(done);
    std::vector<std::string> members;
    // The member list is the same as while the expansion was running, now because drive 16 belongs
    // to the group and no longer because it is being added.
    const e2e::Response r = rig->request("GET", groups + "/2/physicaldevices", "", {*admin});
    ASSERT_EQ(r.status, 200) << r.body;
    const json::Object body = e2e::bodyOf(r);
    for (const json::UnknownElement& e : static_cast<const json::Array&>(body["values"]))
        members.push_back(textOf(static_cast<const json::Object&>(static_cast<const json::Object&>(e)["properties"]), "displayId"));
    EXPECT_EQ(members, (std::vector<std::string>{"15", "16"}));
    ASSERT_EQ(sim("reset"), "ok");
}

// A Gen8 controller of its own (it changes drive power states, as every
// Gen8 controller of the simulator does): drive 0 a group member, drives 1
// and 2 free and spun up, drive 3 free and in power save.
const char* const POWER_TOPOLOGY = R"({"clock": "manual", "controllers": [
  {"kind": "GEN8", "product": "SIM-GEN8 Power", "serial": "SIMPW01", "sasAddress": "0x5000000000000f41",
   "pci": {"bus": 13, "device": 0, "function": 0},
   "drives": [
     {"deviceId": 0, "blocks": 2000000, "serial": "SIMPW0", "state": "online"},
     {"deviceId": 1, "blocks": 2000000, "serial": "SIMPW1"},
     {"deviceId": 2, "blocks": 2000000, "serial": "SIMPW2"},
     {"deviceId": 3, "blocks": 2000000, "serial": "SIMPW3", "powerState": 1}],
   "arrays": [{"ref": 0, "drives": [0]}],
   "virtualDrives": [{"targetId": 0, "raid": 0, "arrays": [0], "blocksPerDrive": 500000, "name": "member"}]}
]})";

// The topology has a drive of each kind the filters have to tell apart, and the test only reads,
// so there is nothing to clean up.
class Gen8DrivePowerStates : public e2e::LoggedInTest<Gen8DrivePowerStates> {
public:
    static constexpr const char* NAME = "gen8powerstates";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        e2e::writeFile(folder + "/topology.json", POWER_TOPOLOGY);
        options.env["ZALTRA_SIM_TOPOLOGY"] = folder + "/topology.json";
    }
};

TEST_F(Gen8DrivePowerStates, TheFiltersListTheDrivesWhosePowerStateMayChangeEachWay)
{
    // Gives the listed ids as one text in the order of the answer, such as "1,2", so that both the
    // choice and the order are compared. An empty list gives an empty text.
    const auto listed = [](const std::string& query) {
        const e2e::Response r = rig->request("GET", rig->uriPrefix() + DRIVES + query, "", {*admin});
        EXPECT_EQ(r.status, 200) << query << " " << r.body;
        const json::Object body = e2e::bodyOf(r);
        std::string ids;
        for (const json::UnknownElement& e : static_cast<const json::Array&>(body["values"]))
            ids += (ids.empty() ? "" : ",") +
                   textOf(static_cast<const json::Object&>(static_cast<const json::Object&>(e)["properties"]), "displayId");
        // The answer's own count is checked against the entries: "0,1,2,3" has three commas and so
        // four ids. The empty text has to be handled apart, since counting commas and adding one
        // would make it one drive.
        EXPECT_EQ(static_cast<const json::Number&>(body["count"]).Value(), double(ids.empty() ? 0 : std::count(ids.begin(), ids.end(), ',') + 1))
            << query;
        return ids;
    };
    EXPECT_EQ(listed(""), "0,1,2,3");
    // Powered on and free to be put into power save; the member stays up.
    EXPECT_EQ(listed("?powerstate=1"), "1,2");
    // In power save, to be spun up.
    EXPECT_EQ(listed("?powerstate=2"), "3");
    // The value 0 filters nothing and gives the same list as no query at all, including drive 0,
    // which neither of the two real filters lists.
    EXPECT_EQ(listed("?powerstate=0"), "0,1,2,3");
}

}  // namespace
