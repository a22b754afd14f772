// The controller routes a user meets first, through lighttpd against the
// default simulated topology: the controller list, the SAS-address
// table, the front door, the QX controller's information, the operations
// list and the report download.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libsysbase/Json.h"
#include "tests/common/SimControl.h"

namespace {

using e2e::firstCode;
using e2e::memberNames;

// All the tests of this suite talk to the same server and the same simulated controllers. A test
// that patches a record, makes a command fail or changes a drive therefore undoes it before it
// ends, and raises the event that makes the command layer read the record again; otherwise the
// next test would start from altered values.
class ControllerRoutes : public e2e::LoggedInTest<ControllerRoutes> {
public:
    static constexpr const char* NAME = "controllers";
    static void prepare(e2e::RigOptions& options, const std::string&)
    {
        options.extraPlugins.push_back(ZALTRA_E2E_STAND_INS);
    }

protected:
    // Requests go out as the full-access user. A test that needs the read-only user calls
    // rig->request itself with the viewer's cookie.
    static e2e::Response get(const std::string& path)
    {
        return rig->request("GET", rig->uriPrefix() + path, "", {*admin});
    }
    // The HTTP status is dropped here. Where the status matters, a test calls get and looks at it
    // before it reads the body.
    static json::Object getJson(const std::string& path) { return e2e::bodyOf(get(path)); }
};

// Returns a copy, so the text stays valid after the object it came from is gone. The cast states
// the type the test expects of the member.
std::string text(const json::Object& o, const char* name) { return static_cast<const json::String&>(o[name]).Value(); }
double number(const json::Object& o, const char* name) { return static_cast<const json::Number&>(o[name]).Value(); }
// Returns a reference into its argument. When the argument is a temporary, as in
// member(getJson(path), "value"), the result must be copied into a json::Object within the same
// statement; a reference kept longer would dangle.
const json::Object& member(const json::Object& o, const char* name) { return o[name]; }
// Like member, this refers into the list it is given, so the tests keep the list in a named
// variable while they walk through it.
const json::Array& values(const json::Object& o) { return o["values"]; }
const json::Object& at(const json::Array& a, std::size_t i) { return a[i]; }

// What identifies an element of the controller list: the stand-in's route,
// or the answer's self URI and sub-kind.
std::string identity(const json::Object& element)
{
    if (element.Has("route")) return text(element, "route") + "?" + text(element, "query");
    const json::Object& properties = member(element, "properties");
    const std::string uri = text(member(element, "self"), "uri");
    return properties.Has("subType") ? uri + " " + text(properties, "subType") : uri;
}

// The same, marked " header" for an answer that stops after the health.
std::string identityAndForm(const json::Object& element)
{
    const std::string id = identity(element);
    if (element.Has("route")) return id;
    // The "pci" member comes after "health" in the full answer, so its absence marks the short
    // form. That holds for the host-bus adapters' answers; the tests check the Gen8 short form by
    // another member, "revision".
    return id + (member(element, "properties").Has("pci") ? "" : " header");
}

TEST_F(ControllerRoutes, ListNamesNewerControllersFirstAndSendsEachKindToItsRoute)
{
    const std::string api = rig->uriPrefix() + "/1.0/servers/0/";
    // The software-RAID controller reaches the host-bus adapters' route too.
    const std::vector<std::string> expected = {
        api + "controllers/gen8/0 QX",   api + "controllers/gen8/1 iQX",  api + "controllers/gen7/0 QX",
        api + "controllers/gen7/1 IT",   api + "controllers/gen7/2 IT",   api + "controllers/gen7/3 IR3",
        api + "controllers/gen7/4 IR2",
    };
    const json::Object list = getJson("/1.0/servers/0/controllers");
    std::vector<std::string> seen;
    // The whole sequence is gathered and compared at once, so a controller that is missing,
    // doubled or out of its place fails the same check.
    for (std::size_t i = 0; i < values(list).Size(); ++i) seen.push_back(identity(at(values(list), i)));
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(number(list, "count"), 7);
    EXPECT_EQ(firstCode(list), 0);

    // header=1 travels to every controller; another value travels nowhere.
    const json::Object headers = getJson("/1.0/servers/0/controllers?header=1");
    // One controller of the IT route and one of the IR2 kind are looked at, which shows that the
    // query reaches both kinds and not only the first elements of the list.
    EXPECT_EQ(identityAndForm(at(values(headers), 3)), api + "controllers/gen7/1 IT header");
    EXPECT_EQ(identityAndForm(at(values(headers), 6)), api + "controllers/gen7/4 IR2 header");
    EXPECT_TRUE(member(member(at(values(headers), 6), "properties"), "health").Has("state"));
    // The Gen8 controllers answer their header form.
    EXPECT_TRUE(member(member(at(values(headers), 0), "properties"), "health").Size() != 0);
    // The short form of a Gen8 controller lacks "revision". The full list is checked for it too,
    // because a member that is absent from both forms would prove nothing.
    EXPECT_FALSE(member(at(values(headers), 0), "properties").Has("revision"));
    EXPECT_TRUE(member(at(values(list), 0), "properties").Has("revision"));
    // Only the exact value 1 asks for the short form; with header=2 the element comes in full and
    // so carries no " header" mark.
    EXPECT_EQ(identityAndForm(at(values(getJson("/1.0/servers/0/controllers?header=2")), 6)),
              api + "controllers/gen7/4 IR2");
    // A query member the list does not read, such as a browser's
    // cache-buster, changes nothing.
    for (const char* query : {"?_=123", "?other=1", "?_=1735207200123&header=1"}) {
        SCOPED_TRACE(query);
        const e2e::Response r = get(std::string("/1.0/servers/0/controllers") + query);
        ASSERT_EQ(r.status, 200) << r.body;
        const json::Object answer = e2e::bodyOf(r);
        EXPECT_EQ(number(answer, "count"), 7);
        // The expected mark depends on the query itself. The third query has an unread member in
        // front of header=1, which must not keep header=1 from being read.
        EXPECT_EQ(identityAndForm(at(values(answer), 3)),
                  api + "controllers/gen7/1 IT" +
                      (std::string(query).find("header=1") != std::string::npos ? " header" : ""));
    }
}

// The controllers of a list answer side by side; slowed or failing, they
// are still listed as the command layer lists them.
TEST_F(ControllerRoutes, ListKeepsItsOrderWhileControllersAnswerSlowlyOrFail)
{
    const std::string api = rig->uriPrefix() + "/1.0/servers/0/";
    // The list in its order for a query, without the iQX controller when
    // it fails.
    const auto expected = [&](const std::string& query, bool withIqx) {
        // The iQX controller is always the second entry, so leaving it out means erasing the
        // element at begin() + 1. The header mark is added for the host-bus adapters only, since
        // the list builder below marks no others.
        std::vector<std::string> list = {api + "controllers/gen8/0 QX", api + "controllers/gen8/1 iQX",
                                         api + "controllers/gen7/0 QX"};
        if (!withIqx) list.erase(list.begin() + 1);
        // Indexed by id - 1 for the ids 1 to 4. Id 1 is the software-RAID controller, which shows
        // as "IT" because it is served by the host-bus adapters' route.
        const char* const hbaKinds[] = {"IT", "IT", "IR3", "IR2"};
        for (int id = 1; id <= 4; ++id)
            list.push_back(api + "controllers/gen7/" + std::to_string(id) + " " + hbaKinds[id - 1] +
                           (query == "header=1" ? " header" : ""));
        return list;
    };
    // Turns one request into a list of names that can be compared. An answer other than 200 gives
    // an empty list, which differs from every expected one, so a failed request shows as a plain
    // mismatch instead of an error while reading its body.
    const auto listed = [&](const std::string& query) {
        const e2e::Response r = get("/1.0/servers/0/controllers" + (query.empty() ? "" : "?" + query));
        std::vector<std::string> seen;
        if (r.status != 200) return seen;
        const json::Object list = e2e::bodyOf(r);
        for (std::size_t i = 0; i < values(list).Size(); ++i) {
            const json::Object& element = at(values(list), i);
            // The Gen8 and QX answers keep their own short forms.
            const std::string id = identity(element);
            // True for gen7/1 and up. The blank at the end of "/gen7/0 " belongs to the pattern:
            // it ends the id, so that only controller 0 itself is taken out.
            const bool hba = id.find("/gen7/") != std::string::npos && id.find("/gen7/0 ") == std::string::npos;
            seen.push_back(hba ? identityAndForm(element) : id);
        }
        // A wrong count becomes an extra entry in the list, so that the comparisons made by the
        // callers catch it without a check of their own.
        if (number(list, "count") != double(seen.size())) seen.push_back("count differs");
        return seen;
    };
    // Asks up to 300 times with 50 ms between the requests, so it gives up after about 15 seconds
    // of waiting plus the time the requests take. It stops at the first match and otherwise
    // returns the last list seen, which the caller's EXPECT_EQ then prints against the wanted one.
    const auto eventuallyListed = [&](const std::vector<std::string>& wanted) {
        std::vector<std::string> seen;
        for (int i = 0; i < 300 && seen != wanted; ++i) {
            if (i != 0) usleep(50 * 1000);
            seen = listed("");
        }
        return seen;
    };

    // Every library command slowed: no controller is dropped or moved.
    ASSERT_EQ(sim("latency 20000"), "ok");
    // The slowed commands are in force for both forms of the list, and they stay in force while
    // the failure below is set, so the failing case runs under the same delay.
    EXPECT_EQ(listed(""), expected("", true));
    EXPECT_EQ(listed("header=1"), expected("header=1", true));

    // The iQX controller's information read fails: that controller is left
    // out, and the others keep their places, in both forms. The list reads
    // the controller again once its event came.
    ASSERT_EQ(sim("fail vorlex8 6 0x01010000 status=8 detail=1600"), "ok");
    // rfind("ok", 0) can match only at the start of the text, so this accepts any reply that
    // begins with "ok". Replies to events are checked this way throughout, while most other
    // commands must answer exactly "ok". The failure is set before the event, because the event is
    // what leads to the new read that then fails.
    ASSERT_EQ(sim("event 6 14").rfind("ok", 0), 0u);
    EXPECT_EQ(eventuallyListed(expected("", false)), expected("", false));
    // One good list could be luck with the timing. Asking three more times in each form shows that
    // the failing controller stays out and that the others do not move.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(listed(""), expected("", false));
        EXPECT_EQ(listed("header=1"), expected("header=1", false));
    }

    // The failure and the delay are lifted by separate commands. No event is raised here, hence
    // the wait until the controller is back in its place; the test ends only when the list is
    // whole again.
    ASSERT_EQ(sim("clear"), "ok");
    ASSERT_EQ(sim("latency 0"), "ok");
    EXPECT_EQ(eventuallyListed(expected("", true)), expected("", true));
}

TEST_F(ControllerRoutes, SasAddressTableNamesEveryOlderController)
{
    const json::Object table = getJson("/1.0/servers/0/sasAddresses");
    // The table holds the Gen7 controllers only, with ids equal to their positions. The
    // software-RAID controller appears under its own kind, "SWR", here, although the controller
    // list shows it as "IT".
    const struct {
        double id;
        const char* kind;
        const char* sasAddress;
    } expected[] = {{0, "QX", "0x5000000000000a01"},
                    {1, "SWR", "0x5000000000000002"},
                    {2, "IT", "0x5000000000000b01"},
                    {3, "IR3", "0x5000000000000c01"},
                    {4, "IR2", "0x5000000000000d01"}};
    const json::Array& controllers = table["controllers"];
    // The loop below reads five positions, so a table of another size has to end the test here.
    ASSERT_EQ(controllers.Size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        const json::Object& c = at(controllers, i);
        EXPECT_EQ(number(c, "ctrlId"), expected[i].id);
        EXPECT_EQ(text(c, "ctrlType"), expected[i].kind);
        EXPECT_EQ(text(c, "sasAddress"), expected[i].sasAddress);
        // These links have the short form "/controller/<id>" right after the prefix, without the
        // "/1.0/servers/0" part that the table's own address has.
        EXPECT_EQ(text(c, "uri"), rig->uriPrefix() + "/controller/" + std::to_string(i));
    }
    EXPECT_EQ(text(member(table, "uri"), "self"), rig->uriPrefix() + "/1.0/servers/0/sasAddresses");
    EXPECT_EQ(text(member(table, "uri"), "root"), rig->uriPrefix() + "/");
    EXPECT_EQ(firstCode(table), 0);
}

TEST_F(ControllerRoutes, FrontDoorForwardsByKindAndRefusesIdsItCannotServe)
{
    const std::string api = rig->uriPrefix() + "/1.0/servers/0/";
    // Each answer is reduced to one text: the identity with its header mark, a status code written
    // as digits, or "" for an empty body. An id may have leading zeros, and the self link repeats
    // it as it was written ("003"). 4294967296 is 2^32 and fails as malformed, while 65536 is well
    // formed but unknown: 0x10000 has 16 low bits of zero, so an id cut to 16 bits would wrongly
    // reach controller 0.
    const struct {
        const char* path;
        long status;
        std::string answer;  // the stand-in's route and query, or the first status code
    } cases[] = {
        {"/controllers/gen7/2", 200, api + "controllers/gen7/2 IT"},
        {"/controllers/gen7/003", 200, api + "controllers/gen7/003 IR3"},
        {"/controllers/gen7/4?header=1&volatile=1", 200, api + "controllers/gen7/4 IR2 header"},
        {"/controllers/gen7/4?volatile=1", 200, api + "controllers/gen7/4 IR2"},
        {"/controllers/gen7/4?header=2", 200, api + "controllers/gen7/4 IR2"},
        // An IT controller has no configuration service: an empty answer.
        {"/controllers/gen7/2/configurationservice?header=1", 200, ""},
        {"/controllers/gen8/1?header=1", 200, api + "controllers/gen8/1 iQX"},
        {"/controllers/gen8/0/configurationservice", 200, api + "controllers/gen8/0/configurationService"},
        {"/controllers/gen7/7a", 404, "69633"},
        {"/controllers/gen7/-1", 404, "69633"},
        {"/controllers/gen7/4294967296", 404, "69633"},
        {"/controllers/gen8/1x", 404, "69633"},
        // Unknown ids, among them one whose low 16 bits name controller 0:
        // a controller the server does not have is not found.
        {"/controllers/gen7/9", 404, "69634"},
        {"/controllers/gen7/65536", 404, "69634"},
        {"/controllers/gen7/9/configurationservice", 404, "69634"},
    };
    // The branches below go from the richest body to the poorest. A successful answer can carry a
    // status besides its value, so the status is looked at last; a body with none of the three
    // members leaves the text empty, as the configuration service of an IT controller requires.
    for (const auto& c : cases) {
        const e2e::Response r = get(std::string("/1.0/servers/0") + c.path);
        EXPECT_EQ(r.status, c.status) << c.path << "\n" << r.body;
        const json::Object body = e2e::bodyOf(r);
        std::string answer;
        // Only Gen7 answers are tested for their form. A Gen8 answer takes the next branch and is
        // named without a mark, even when header=1 was sent.
        if (body.Has("value") && member(body, "value").Has("self") &&
            std::string(c.path).find("/gen7/") != std::string::npos)
            answer = identityAndForm(member(body, "value"));
        else if (body.Has("value"))
            answer = identity(member(body, "value"));
        else if (body.Has("route"))
            answer = text(body, "route") + "?" + text(body, "query");
        else if (body.Has("status"))
            answer = std::to_string(firstCode(body));
        EXPECT_EQ(answer, c.answer) << c.path;
    }
}
TEST_F(ControllerRoutes, QxInformationAnswersTheHeaderAndTheShortVariants)
{
    const json::Object header = getJson("/1.0/servers/0/controllers/gen7/0?header=1");
    EXPECT_EQ(firstCode(header), 0);
    // Refers into the variable header, which stays alive to the end of the test, so no copy is
    // needed here.
    const json::Object& value = header["value"];
    EXPECT_EQ(text(member(value, "self"), "uri"), rig->uriPrefix() + "/1.0/servers/0/controllers/gen7/0");
    EXPECT_EQ(text(member(value, "self"), "type"), "CONTROLLER");
    const json::Object& p = value["properties"];
    std::vector<std::string> keys;
    for (auto it = p.Begin(); it != p.End(); ++it) keys.push_back(it->name);
    // The comparison covers the order and the exact number of members: the short form has these
    // eight and ends with "health".
    EXPECT_EQ(keys, (std::vector<std::string>{"displayId", "controllerId", "productName", "type", "subType",
                                              "_generation_", "sasAddress", "health"}));
    EXPECT_EQ(text(p, "productName"), "SIM-QX Z100-16i");
    EXPECT_EQ(text(p, "subType"), "QX");
    EXPECT_EQ(text(p, "sasAddress"), "0x5000000000000a01");
    // The NVMe device that failed to start in enclosure 253 is critical.
    EXPECT_EQ(text(member(p, "health"), "state"), "CRITICAL");

    // A software-RAID controller has no SAS address; the front door sends
    // it to the routes of the other kinds.
    EXPECT_EQ(identityAndForm(member(getJson("/1.0/servers/0/controllers/gen7/1?header=1"), "value")),
              rig->uriPrefix() + "/1.0/servers/0/controllers/gen7/1 IT header");
    // The QX route is called directly here. It knows the controller as "SWR", while the same
    // controller was answered as "IT" through the front door just above.
    const json::Object swr =
        member(getJson("/1.0/servers/0/qx/controllers/gen7/1?header=1"), "value")["properties"];
    EXPECT_EQ(text(swr, "subType"), "SWR");
    EXPECT_FALSE(swr.Has("sasAddress"));

    // In the QX route volatile wins over header, and only its low byte
    // counts (the front door forwards header first).
    for (const char* query : {"?volatile=1&header=1", "?volatile=257"}) {
        const json::Object t =
            member(getJson(std::string("/1.0/servers/0/qx/controllers/gen7/0") + query), "value")["properties"];
        EXPECT_FALSE(t.Has("productName")) << query;
        // The controller's clock keeps running, so the test compares only the length of the time,
        // 20 characters, and not its digits.
        EXPECT_EQ(text(t, "currentFWDateTime").size(), std::string("2024-05-01T22:30:00Z").size()) << query;
        EXPECT_EQ(number(member(t, "temperature"), "value"), 47) << query;
        EXPECT_EQ(text(member(t, "temperature"), "unit"), "C") << query;
        EXPECT_EQ(number(member(t, "temperatureROC"), "value"), 0) << query;
    }
}

TEST_F(ControllerRoutes, QxInformationFollowsTheControllerOnceItsEventArrives)
{
    const std::string path = "/1.0/servers/0/qx/controllers/gen7/0";
    // The explicit json::Object makes a copy before the temporary answer is destroyed; every call
    // sends a new request.
    const auto properties = [&] { return json::Object(member(getJson(path), "value")["properties"]); };
    // Read once, so that the record is in the command layer's cache.
    ASSERT_EQ(text(properties(), "productName"), "SIM-QX Z100-16i");
    // An underscore in a patched value is read as a blank: the name comes back as "SIM-QX
    // renamed". The patch itself raises no event, and the next check relies on that.
    ASSERT_EQ(sim("patch 0 ctrl _QX_CTRL_INFO productName=SIM-QX_renamed temperature=255"), "ok");
    // Changed silently: the cached record still answers.
    EXPECT_EQ(text(properties(), "productName"), "SIM-QX Z100-16i");
    // The event tells the command layer that its cached record is out of date. Without it the old
    // name would go on being answered, as the line before has just shown.
    ASSERT_EQ(sim("event 0 37").rfind("ok", 0), 0u);
    // Once the event has landed, the first read shows the change.
    ASSERT_EQ(sim("settle"), "ok");
    EXPECT_EQ(text(properties(), "productName"), "SIM-QX renamed");
    const json::Object t = member(getJson(path + "?volatile=1"), "value")["properties"];
    // A temperature of 255 is shown as 0, not as a reading of 255 degrees.
    EXPECT_EQ(number(member(t, "temperature"), "value"), 0);
    // Clearing the patch is as silent as setting it, so the event and the settle are needed again;
    // otherwise the cached record would keep the patched name for the tests that follow.
    ASSERT_EQ(sim("patch 0 ctrl clear"), "ok");
    ASSERT_EQ(sim("event 0 37").rfind("ok", 0), 0u);
    ASSERT_EQ(sim("settle"), "ok");
}

// Patches the controller silently, then raises the event that marks the
// patched records: once it has landed, the first read shows the change.
bool changedOnceMarked(const std::function<json::Object()>& read, const std::function<bool(const json::Object&)>& shows,
                       const std::string& event, const std::function<std::string(const std::string&)>& sim)
{
    // Both steps have to succeed, and in this order: settle is not sent when the event was
    // refused. The control function is passed in because this helper stands outside the fixture.
    if (sim(event).rfind("ok", 0) != 0 || sim("settle") != "ok") return false;
    // There is a single read and no waiting loop, so a route that still answers from an old record
    // on its first read after settle makes the result false.
    return shows(read());
}

std::string dump(const json::UnknownElement& e)
{
    std::ostringstream out;
    // The writer indents with tabs and keeps the members in their order, so comparing two dumps
    // also compares the order. The expected texts in this file have to follow this layout exactly.
    json::Writer::Write(e, out);
    return out.str();
}

// The host-bus adapters' information, through the front door and the IR
// route, against the default topology: IT controller 2 has five drives in
// an enclosure and a backplane (HDDs and an SSD, SAS and SATA, four
// unconfigured, one 4K JBOD drive), IR3 controller 3 a RAID 1E array of
// three beside one unconfigured drive.
TEST_F(ControllerRoutes, HbaInformationShowsIdentityDrivesEnclosuresStorageAndLinks)
{
    const std::string prefix = rig->uriPrefix();
    const json::Object it = getJson("/1.0/servers/0/controllers/gen7/2");
    EXPECT_EQ(firstCode(it), 0);
    const json::Object& p = member(it, "value")["properties"];
    // All 42 names are compared in order. A member that is added, renamed or moved in the answer
    // has to be changed here at the same place.
    EXPECT_EQ(memberNames(p),
              (std::vector<std::string>{
                  "displayId", "controllerId", "productName", "type", "subType", "_generation_", "sasAddress",
                  "serialNumber", "revision", "health", "pci", "hostInterface", "deviceInterfaces",
                  "physicalDevicesCount", "virtualDrivesCount", "driveGroupsCount", "support", "imageComponents",
                  "driverVersion", "maxLimit", "hwPresent", "nvramSize", "memorySize", "cacheMemorySize", "flashSize",
                  "ddfSize", "storageSize", "metaDataSize", "adapterStatus", "temperatureROC", "coercionMode",
                  "enableAutoRebuild", "restoreHotSpareOnInsertion", "maintainDriveFailHistory",
                  "abortConsistencyCheckOnError", "loadBalanceMode", "enableCopyBack",
                  "enableHDDAutoCopyBackOnSMARTError", "enableSSDAutoCopyBackOnSMARTError",
                  "correctUnconfiguredAreasDuringPR", "enableNCQ", "enableProtection", "enableDriveActivityLED"}));
    EXPECT_EQ(text(p, "type"), "IT");
    EXPECT_EQ(text(p, "subType"), "IT");
    EXPECT_EQ(text(p, "serialNumber"), "SIMIT0001");
    EXPECT_EQ(text(p, "sasAddress"), "0x5000000000000b01");
    EXPECT_EQ(number(member(p, "pci"), "bus"), 4);
    EXPECT_EQ(text(p, "driverVersion"), "07.720.01.00");
    EXPECT_EQ(dump(p["deviceInterfaces"]), "[\n\t{\n\t\t\"type\" : \"SAS\",\n\t\t\"maxLinkSpeed\" : \"6.0Gb\"\n\t}\n]");
    const json::Object& counts = p["physicalDevicesCount"];
    const json::Object& disk = counts["disk"];
    const struct {
        const char* key;
        // The figures fit together: five drives are the four that can be configured plus the one
        // JBOD, with none configured and none foreign.
        double value;
    } diskCounts[] = {{"total", 5}, {"configured", 0}, {"configurable", 4}, {"jbod", 1}, {"foreign", 0}};
    for (const auto& c : diskCounts) EXPECT_EQ(number(disk, c.key), c.value) << c.key;
    EXPECT_EQ(number(member(disk, "unconfigured"), "good"), 4);
    EXPECT_EQ(number(member(disk, "unconfigured"), "bad"), 0);
    // The enclosure's own device is no disk; the SGPIO backplane holds one.
    EXPECT_EQ(number(counts, "enclosure"), 1);
    EXPECT_EQ(number(counts, "backPlane"), 1);
    const json::Object& storage = p["storageSize"];
    EXPECT_EQ(memberNames(storage), (std::vector<std::string>{"total", "usable", "used", "tidewell", "free"}));
    // This controller has no virtual drives, so nothing is used and the free, usable and total
    // sizes must be the same. They are compared with each other, which spares the test from
    // knowing the size itself.
    EXPECT_EQ(dump(storage["free"]), dump(storage["usable"]));
    EXPECT_EQ(dump(storage["usable"]), dump(storage["total"]));
    EXPECT_EQ(dump(storage["used"]), "{\n\t\"value\" : 0,\n\t\"unit\" : \"KB\"\n}");
    const json::Object& itLinks = member(it, "value")["uris"];
    // Links to services that this kind of controller does not offer have to be missing altogether,
    // not empty.
    EXPECT_FALSE(itLinks.Has("driveGroups"));
    EXPECT_FALSE(itLinks.Has("configurationService"));
    EXPECT_EQ(text(itLinks, "systemdetail"), prefix + "/1.0/servers/0");

    // IR3 and IR2 through the front door: the kind from the record, the
    // sub-kind from the library that serves them, the IR links.
    const json::Object ir3 = member(getJson("/1.0/servers/0/controllers/gen7/3"), "value");
    EXPECT_EQ(text(member(ir3, "properties"), "type"), "IR");
    EXPECT_EQ(text(member(ir3, "properties"), "subType"), "IR3");
    EXPECT_EQ(text(member(ir3, "uris"), "configurationService"),
              prefix + "/1.0/servers/0/controllers/gen7/3/configurationService");
    EXPECT_EQ(text(member(member(getJson("/1.0/servers/0/controllers/gen7/4"), "value"), "properties"), "subType"),
              "IR2");

    // The IR route's own answer: no status, the cluster, the storage with
    // its cache, every link.
    const json::Object ir = getJson("/1.0/servers/0/ir3/controllers/gen7/3");
    // This route answers only a value, so success is judged from its content. The same
    // controller's answer through the front door was read above by its value alone, too.
    EXPECT_FALSE(ir.Has("status"));
    const json::Object& q = member(ir, "value")["properties"];
    EXPECT_EQ(text(q, "type"), "IR");
    EXPECT_EQ(text(q, "subType"), "IR3");
    // Two members of the IT answer are checked to be absent here, which tells the IR route's own
    // answer from the one the IT route builds.
    EXPECT_FALSE(q.Has("serialNumber"));
    EXPECT_FALSE(q.Has("temperatureROC"));
    EXPECT_EQ(text(member(q, "cluster"), "id"), "00000000000000000000000000000000");
    EXPECT_EQ(memberNames(q["storageSize"]), (std::vector<std::string>{"total", "usable", "used", "cache", "free"}));
    // Three drives are configured in an array, so some space must be in use. The test rules out
    // zero and leaves the actual amount open.
    EXPECT_NE(dump(member(q, "storageSize")["used"]), "{\n\t\"value\" : 0,\n\t\"unit\" : \"KB\"\n}");
    EXPECT_EQ(number(member(member(q, "physicalDevicesCount"), "disk"), "configured"), 3);
    const json::Object& irLinks = member(ir, "value")["uris"];
    EXPECT_EQ(text(irLinks, "alertConfiguration"), prefix + "/1.0/servers/0/alertConfiguration");
    EXPECT_EQ(text(irLinks, "systemdetail"), prefix + "/1.0/servers/0");
    // The link named "diagnostic" leads to the report operation of the controller and not to its
    // /diag route.
    EXPECT_EQ(text(irLinks, "diagnostic"), prefix + "/1.0/servers/0/controllers/gen7/3/operations/REPORT");

    // Ids that are no controller id are refused before any read.
    for (const char* path : {"/it/controllers/gen7/12a", "/ir3/controllers/gen7/12a", "/ir3/controllers/gen7/-1",
                             "/it/controllers/gen7/4294967296"}) {
        const e2e::Response r = get(std::string("/1.0/servers/0") + path);
        EXPECT_EQ(r.status, 404) << path;
        const json::Object body = e2e::bodyOf(r);
        EXPECT_EQ(firstCode(body), 69633) << path;
        EXPECT_EQ(text(at(body["status"], 0), "description"), "Schema validation error") << path;
    }
}

TEST_F(ControllerRoutes, HbaInformationFollowsTheDrivesAndTheControllerRecord)
{
    // Returns a function that reads the given path each time it is called. The path is captured by
    // value, and every caller passes a string literal, so the pointer stays valid after this
    // lambda has returned.
    const auto properties = [&](const char* path) {
        return [this, path] { return json::Object(member(getJson(path), "value")["properties"]); };
    };
    // changedOnceMarked takes the control function as a std::function; this small wrapper hands it
    // the simulator's.
    const auto control = [](const std::string& line) { return sim(line); };
    const auto goodDrives = [](const json::Object& p) {
        return number(member(member(member(p, "physicalDevicesCount"), "disk"), "unconfigured"), "good");
    };
    // The starting number is asserted first, since the checks below are differences from it: one
    // drive failing takes this controller from 4 to 3.
    ASSERT_EQ(goodDrives(properties("/1.0/servers/0/controllers/gen7/2")()), 4);
    // A drive that fails shows on the next reads of both routes.
    EXPECT_TRUE(changedOnceMarked(
        properties("/1.0/servers/0/controllers/gen7/2"),
        [&](const json::Object& p) { return goodDrives(p) == 3; }, "pd 2 3 fail", control));
    // This controller starts with five free drives, so one that fails leaves four. The drive
    // command takes the place of the event here: "pd 3 4 fail" changes the drive and marks it in
    // one step.
    EXPECT_TRUE(changedOnceMarked(
        properties("/1.0/servers/0/ir3/controllers/gen7/3"),
        [&](const json::Object& p) { return goodDrives(p) == 4; }, "pd 3 4 fail", control));

    // The downgrade gate shows the oldest version allowed; the PSoC and
    // package fields show on the IT answer only.
    ASSERT_EQ(sim("patch 2 ctrl _QX_CTRL_INFO supportFwDowngradeGate=1 minDownloadVersion=0x01020304 "
                  "PSOCPresent=1 PSOCFwVersion=0x1a2 supportPackageMismatch=1 packageMismatch=1"),
              "ok");
    // The downgrade version is absent without the patch, so its presence alone shows that the new
    // record has been read.
    EXPECT_TRUE(changedOnceMarked(
        properties("/1.0/servers/0/controllers/gen7/2"),
        [](const json::Object& p) { return p.Has("minDownloadVersion"); }, "event 2 37", control));
    const json::Object it = properties("/1.0/servers/0/controllers/gen7/2")();
    // 0x01020304 is written byte by byte from the highest to the lowest, which gives 1.2.3.4.
    EXPECT_EQ(text(it, "minDownloadVersion"), "1.2.3.4");
    EXPECT_TRUE(static_cast<const json::Boolean&>(it["packageMisMatch"]).Value());
    // The version is padded to four hexadecimal digits, so the patched 0x1a2 reads 0x01a2.
    EXPECT_EQ(dump(it["pSoc"]), "{\n\t\"fwVersion\" : \"0x01a2\"\n}");
    // The letters A and B are the bytes 0x41 and 0x42, so the id starts with 4142 and the
    // remaining 14 of its 16 bytes are zero.
    ASSERT_EQ(sim("patch 3 ctrl _QX_CTRL_INFO supportFwDowngradeGate=1 minDownloadVersion=0 clusterId=AB"), "ok");
    EXPECT_TRUE(changedOnceMarked(
        properties("/1.0/servers/0/ir3/controllers/gen7/3"),
        [](const json::Object& p) { return text(member(p, "cluster"), "id") == "41420000000000000000000000000000"; }, "event 3 37",
        control));
    // The gate is on here as well, but the version was patched to 0, and a version of zero is left
    // out of the answer.
    EXPECT_FALSE(properties("/1.0/servers/0/ir3/controllers/gen7/3")().Has("minDownloadVersion"));

    // Restores both controllers: the patches go first, then the two failed drives are made
    // unconfigured again, and the events come last so that they mark the restored records.
    ASSERT_EQ(sim("patch 2 ctrl clear"), "ok");
    ASSERT_EQ(sim("patch 3 ctrl clear"), "ok");
    ASSERT_EQ(sim("pd 2 3 state=unconfigured"), "ok");
    ASSERT_EQ(sim("pd 3 4 state=unconfigured"), "ok");
    ASSERT_EQ(sim("event 2 37").rfind("ok", 0), 0u);
    ASSERT_EQ(sim("event 3 37").rfind("ok", 0), 0u);
}

TEST_F(ControllerRoutes, QxInformationShowsSerialsPersonalityAndInterfacesFromTheController)
{
    const json::Object p = member(getJson("/1.0/servers/0/qx/controllers/gen7/0"), "value")["properties"];
    const std::vector<std::string> names = memberNames(p);
    const std::vector<std::string> sections = {"serialNumber", "revision", "customSN", "mfgDate", "reworkDate",
                                               "personality",  "profile",  "pci",      "OEM",     "subOEMId",
                                               "hostInterface", "deviceInterfaces"};
    const auto first = std::find(names.begin(), names.end(), "health");
    // The iterators are advanced by the full length of the expected part, so the answer must have
    // that many names left. One is added because the search stops at "health" itself and the
    // expected part starts after it.
    ASSERT_GE(names.end() - first, std::ptrdiff_t(sections.size() + 1));
    EXPECT_EQ(std::vector<std::string>(first + 1, first + 1 + sections.size()), sections);
    // The front door answers the same members.
    EXPECT_EQ(memberNames(member(getJson("/1.0/servers/0/controllers/gen7/0"), "value")["properties"]), names);
    EXPECT_EQ(text(p, "serialNumber"), "SIMQX0001");
    EXPECT_EQ(text(p, "revision"), "C0");
    // Each region lists the serial texts of the regions before it too;
    // region 2 fails its checksum and is read all the same.
    EXPECT_EQ(dump(p["customSN"]), dump([] {
                  json::Array regions;
                  json::Array serials;
                  // Builds the expected value the way the answer is described: serials grows by
                  // one text in each round and is copied into the region. Region 0 therefore has
                  // one serial, region 1 two and region 2 three, and only region 2 has an invalid
                  // checksum.
                  for (int i = 0; i < 3; ++i) {
                      serials.Insert(json::String("SIMQX0001-R" + std::to_string(i)));
                      json::Object region;
                      region["region"] = double(i);
                      region["serialNumber"] = serials;
                      region["isMBPChecksumValid"] = json::Boolean(i != 2);
                      regions.Insert(region);
                  }
                  return json::UnknownElement(regions);
              }()));
    EXPECT_EQ(text(p, "mfgDate"), "2023-02-12T00:00:00Z");
    EXPECT_EQ(text(p, "reworkDate"), "2024-05-01T00:00:00Z");
    const json::Object& personality = p["personality"];
    // Mode, pending request and behaviour are separate members, so a personality can be in force
    // while another one is only requested.
    EXPECT_EQ(memberNames(personality), (std::vector<std::string>{"mode", "pendingRequest", "behavior"}));
    EXPECT_EQ(text(personality, "mode"), "RAID");
    EXPECT_EQ(text(personality, "pendingRequest"), "NONE");
    EXPECT_EQ(dump(personality["behavior"]), "{\n\t\"mode\" : \"RAID-0\"\n}");
    const json::Object& profile = p["profile"];
    EXPECT_EQ(memberNames(profile), (std::vector<std::string>{"id", "pendingRequest", "isDefault", "isOptimized",
                                                              "isWriteBackSupported", "isCompatible", "maxLimit"}));
    EXPECT_EQ(number(profile, "id"), 1);
    EXPECT_EQ(dump(profile["maxLimit"]),
              "{\n\t\"virtualDrive\" : 64,\n\t\"physicalDevice\" : 240,\n\t\"SATADevice\" : 240,\n\t"
              "\"PCIeDevice\" : 0\n}");
    const json::Object& pci = p["pci"];
    EXPECT_EQ(memberNames(pci), (std::vector<std::string>{"bus", "device", "function", "vendorId", "deviceId",
                                                          "subVendorId", "subDeviceId", "chipRevision"}));
    EXPECT_EQ(number(pci, "bus"), 3);
    EXPECT_EQ(text(pci, "vendorId"), "0x1d5a");
    EXPECT_EQ(text(pci, "deviceId"), "0x0a11");
    EXPECT_EQ(text(pci, "subDeviceId"), "0x4000");
    EXPECT_EQ(text(p, "OEM"), "Vorlex");
    // The two speeds are independent: the controller could run at GEN4, but the link to the host
    // was agreed at GEN3.
    EXPECT_EQ(dump(p["hostInterface"]),
              "{\n\t\"type\" : \"PCIe\",\n\t\"maxLinkSpeed\" : \"GEN4\",\n\t\"negotiatedLinkSpeed\" : \"GEN3\"\n}");
    const json::Array& interfaces = p["deviceInterfaces"];
    // Both positions are read right after this, so another number of interfaces has to end the
    // test.
    ASSERT_EQ(interfaces.Size(), 2u);
    EXPECT_EQ(text(at(interfaces, 0), "type") + " " + text(at(interfaces, 0), "maxLinkSpeed"), "SAS 12.0Gb");
    EXPECT_EQ(text(at(interfaces, 1), "type") + " " + text(at(interfaces, 1), "maxLinkSpeed"), "SATA 6.0Gb");

    // The software-RAID controller has none of the serial, personality or
    // OEM members (its OEM record reads as type 1 and still names it).
    const json::Object swr = member(getJson("/1.0/servers/0/qx/controllers/gen7/1"), "value")["properties"];
    // These members must be absent, not empty, for a software-RAID controller; the two checks
    // after the loop show that the rest of the answer is still there.
    for (const char* absent : {"serialNumber", "customSN", "mfgDate", "personality", "profile"})
        EXPECT_FALSE(swr.Has(absent)) << absent;
    EXPECT_TRUE(swr.Has("pci"));
    EXPECT_TRUE(swr.Has("deviceInterfaces"));
}

TEST_F(ControllerRoutes, QxInformationFollowsPatchedDatesPersonalityAndLanes)
{
    const std::string path = "/1.0/servers/0/qx/controllers/gen7/0";
    const auto properties = [&] { return json::Object(member(getJson(path), "value")["properties"]); };
    const auto control = [](const std::string& line) { return sim(line); };
    // The first read puts the record in the cache. The patches below have to replace a cached
    // record, which is the harder case.
    ASSERT_TRUE(properties().Has("mfgDate"));

    // A year field of 100 gives a five-digit year.
    ASSERT_EQ(sim("patch 0 ctrl _QX_CTRL_MFC_MFG mfgDate=0xC84C"), "ok");
    // 0xC84C holds 100, 2 and 12 in 7, 4 and 5 bits, from the top: 100 * 512 + 2 * 32 + 12 =
    // 51276. The year is written as "20" followed by the field, so 100 gives 20100, and the month
    // and day are padded to two digits.
    EXPECT_TRUE(changedOnceMarked(
        properties, [](const json::Object& p) { return text(p, "mfgDate") == "20100-02-12T00:00:00Z"; },
        "event 0 383", control));

    // The SDS personality with the EPD behaviour shows the behaviour's parameters.
    ASSERT_EQ(sim("patch 0 ctrl _QX_CTRL_PERSONALITY currentMode=4 pendingMode=3"), "ok");
    // The two flags below have opposite senses: forceLowLatency=1 gives enableForceLowLatency
    // true, while pinnedCacheDisabled=1 gives enablePinnedCache false.
    ASSERT_EQ(sim("patch 0 ctrl _QX_AUTO_CFG_PARAMETER autoConfigOption=5 forceLowLatency=1 pinnedCacheDisabled=1"),
              "ok");
    // The behaviour has no parameters in the mode the controller starts with, so their presence
    // proves that both patched records were read again.
    EXPECT_TRUE(changedOnceMarked(
        properties,
        [](const json::Object& p) { return member(member(p, "personality"), "behavior").Has("parameters"); },
        "event 0 519", control));
    const json::Object personality = properties()["personality"];
    EXPECT_EQ(text(personality, "mode"), "SDS");
    // The patched pending mode of 3 is still answered as "NONE".
    EXPECT_EQ(text(personality, "pendingRequest"), "NONE");
    EXPECT_EQ(text(member(personality, "behavior"), "mode"), "EPD");
    EXPECT_EQ(dump(member(member(personality, "behavior"), "parameters")),
              "{\n\t\"enableSESManagement\" : true,\n\t\"enableAutoSecure\" : false,\n\t"
              "\"enableLowLatencyWithDRAM\" : false,\n\t\"enableForceLowLatency\" : true,\n\t"
              "\"enableErrorRecovery\" : true,\n\t\"enableFailOnError\" : true,\n\t"
              "\"enablePinnedCache\" : false\n}");

    // PCIe lanes replace the port list; without the extended VPD only region
    // 0 is read; without personality support all three modes are NONE.
    ASSERT_EQ(sim("patch 0 ctrl _QX_CTRL_INFO supportPCIe=1 deviceInterface=0x01 supportExtMfgVPD=0 "
                  "supportPersonalityChange=0 supportProfileChange=0"),
              "ok");
    // "profile" disappears with supportProfileChange=0, so its absence shows that the new record
    // is in use before the single members are checked.
    EXPECT_TRUE(changedOnceMarked(
        properties, [](const json::Object& p) { return !p.Has("profile"); }, "event 0 37", control));
    const json::Object p = properties();
    const json::Array& interfaces = p["deviceInterfaces"];
    ASSERT_EQ(interfaces.Size(), 1u);
    EXPECT_EQ(text(at(interfaces, 0), "type"), "PCIe");
    EXPECT_EQ(text(at(interfaces, 0), "maxLinkSpeed"), "16GT");
    // The controller started with three regions; with the extended data switched off only one
    // entry is left.
    EXPECT_EQ(static_cast<const json::Array&>(p["customSN"]).Size(), 1u);
    EXPECT_EQ(dump(p["personality"]),
              "{\n\t\"mode\" : \"NONE\",\n\t\"pendingRequest\" : \"NONE\",\n\t\"behavior\" : {\n\t\t\"mode\" : "
              "\"NONE\"\n\t}\n}");

    // Three records were patched, each with an event of its own, so one event alone would leave
    // two of them patched in the cache.
    ASSERT_EQ(sim("patch 0 ctrl clear"), "ok");
    for (const char* event : {"event 0 37", "event 0 383", "event 0 519"})
        ASSERT_EQ(sim(event).rfind("ok", 0), 0u);
    // The fifth character tells the two years apart: in "2023-02-12" it is the dash, in
    // "20100-02-12" a digit. Together with the profile this shows that both records are back.
    EXPECT_TRUE(changedOnceMarked(
        properties, [](const json::Object& q) { return q.Has("profile") && text(q, "mfgDate")[4] == '-'; },
        "event 0 37", control));
}

TEST_F(ControllerRoutes, QxInformationCountsDrivesVirtualDrivesAndDriveGroups)
{
    const std::string path = "/1.0/servers/0/qx/controllers/gen7/0";
    const auto properties = [&] { return json::Object(member(getJson(path), "value")["properties"]); };
    const json::Object p = properties();
    const std::vector<std::string> names = memberNames(p);
    const auto after = std::find(names.begin(), names.end(), "deviceInterfaces");
    ASSERT_NE(after, names.end());
    // Four positions are needed: "deviceInterfaces" itself and the three names that must follow
    // it.
    ASSERT_GE(names.end() - after, 4);
    EXPECT_EQ(std::vector<std::string>(after + 1, after + 4),
              (std::vector<std::string>{"physicalDevicesCount", "virtualDrivesCount", "driveGroupsCount"}));
    // Sixteen online drives, the two spares and the foreign drive are
    // configured; the enhanced drive counts as a JBOD outside the enhanced
    // behaviour mode; six unconfigured good drives can be configured. The
    // foreign drive's configuration can be imported.
    EXPECT_EQ(dump(member(p, "physicalDevicesCount")["disk"]),
              "{\n\t\"total\" : 26,\n\t\"configured\" : 19,\n\t\"unconfigured\" : {\n\t\t\"good\" : 6,\n\t\t"
              "\"bad\" : 0\n\t},\n\t\"configurable\" : 6,\n\t\"jbod\" : 1,\n\t\"epd\" : 0,\n\t\"foreign\" : 1,"
              "\n\t\"importable\" : 1,\n\t\"nonImportable\" : 0,\n\t\"brokenMirror\" : 0\n}");
    // Enclosures and backplanes are counted beside the disks, in members of their own, so they do
    // not enter the total of 26, which is 19 configured, 6 unconfigured and 1 JBOD.
    EXPECT_EQ(memberNames(p["physicalDevicesCount"]), (std::vector<std::string>{"disk", "enclosure", "backPlane"}));
    // The enhanced drive is not counted.
    EXPECT_EQ(dump(p["virtualDrivesCount"]),
              "{\n\t\"total\" : 8,\n\t\"optimal\" : 8,\n\t\"degraded\" : 0,\n\t\"offline\" : 0\n}");
    // The two virtual drives of array 0 share one group, and so do the two
    // of array 4; the enhanced drive's group is left out of the total and of
    // every state, so that the states add up to the total.
    EXPECT_EQ(dump(p["driveGroupsCount"]),
              "{\n\t\"total\" : 6,\n\t\"optimal\" : 6,\n\t\"degraded\" : 0,\n\t\"offline\" : 0\n}");

    // A failed member takes its group from optimal to offline; the total
    // stays.
    ASSERT_EQ(sim("pd 0 14 fail"), "ok");
    const auto groups = [&] { return dump(member(properties(), "driveGroupsCount")); };
    // The states still add up after the failure: 5 optimal and 1 offline make the 6 groups of
    // before.
    const std::string oneOffline =
        "{\n\t\"total\" : 6,\n\t\"optimal\" : 5,\n\t\"degraded\" : 0,\n\t\"offline\" : 1\n}";
    ASSERT_EQ(sim("settle"), "ok");
    EXPECT_EQ(groups(), oneOffline);
    // The drive is only set to online here. That does not undo everything the failure started,
    // which is why the test ends with a full reset.
    ASSERT_EQ(sim("pd 0 14 state=online"), "ok");

    // A drive taken out leaves the counts once its event has arrived.
    const auto disks = [](const json::Object& q) {
        return member(member(q, "physicalDevicesCount"), "disk");
    };
    // Drive 19 is one of the six unconfigured drives, so its removal must lower two numbers
    // together: the total from 26 to 25 and the good unconfigured drives from 6 to 5.
    ASSERT_EQ(sim("pd 0 19 remove").rfind("ok", 0), 0u);
    ASSERT_EQ(sim("settle"), "ok");
    EXPECT_EQ(number(disks(properties()), "total"), 25);
    EXPECT_EQ(number(member(disks(properties()), "unconfigured"), "good"), 5);
    // Putting the drive back and settling again also tests the other direction: the total returns
    // to 26 without a reset.
    ASSERT_EQ(sim("pd 0 19 insert").rfind("ok", 0), 0u);
    ASSERT_EQ(sim("settle"), "ok");
    EXPECT_EQ(number(disks(properties()), "total"), 26);

    // A failed virtual-drive list ends the answer with its status and
    // without the counts that follow.
    ASSERT_EQ(sim("fail * 0 1/13 status=0x0C"), "ok");
    ASSERT_EQ(sim("fail * 0 0x03010000 status=0x0C"), "ok");
    // Once the event has landed, the first read meets the failure.
    ASSERT_EQ(sim("event 0 151").rfind("ok", 0), 0u);
    ASSERT_EQ(sim("settle"), "ok");
    const e2e::Response failed = get(path);
    // The outcome is only remembered at this point. The failure is lifted first and judged
    // afterwards, so that a problem while reading the cut answer cannot leave the commands failing
    // for the next test.
    const bool ended = failed.status == 500;
    ASSERT_EQ(sim("clear"), "ok");
    ASSERT_EQ(sim("event 0 151").rfind("ok", 0), 0u);
    EXPECT_TRUE(ended);
    const json::Object cut = e2e::bodyOf(failed);
    EXPECT_GT(firstCode(cut), 0);
    // Shows where the answer was cut. The drive counts are read before the virtual drives and
    // stay; the virtual-drive counts and the support section after them are missing.
    EXPECT_TRUE(member(member(cut, "value"), "properties").Has("physicalDevicesCount"));
    EXPECT_FALSE(member(member(cut, "value"), "properties").Has("virtualDrivesCount"));
    EXPECT_FALSE(member(member(cut, "value"), "properties").Has("support"));

    // The failed member's spare still rebuilds in its array: the shipped
    // model again, and the command layer reads the drives and the
    // configuration again, for the tests that follow on this server.
    ASSERT_EQ(sim("reset"), "ok");
    // The reset changes the simulated model only. The event and the settle make the command layer
    // drop what it has kept from the model as it was before.
    ASSERT_EQ(sim("event 0 0").rfind("ok", 0), 0u);
    ASSERT_EQ(sim("settle"), "ok");
}

TEST_F(ControllerRoutes, QxInformationShowsSupportSnapshotDumpAndSecurity)
{
    const std::string path = "/1.0/servers/0/qx/controllers/gen7/0";
    const json::Object p = member(getJson(path), "value")["properties"];
    const std::vector<std::string> names = memberNames(p);
    const std::vector<std::string> tail = {"support", "minDownloadVersion", "enableSnapDump", "snapDump",
                                           "enablePdSpindownAtShutdown", "pdSpindownAtShutdown",
                                           "NVMeThermalPollIntervalInSec", "security"};
    const auto from = std::find(names.begin(), names.end(), "support");
    // All the expected names must still follow from "support" on; if it is missing, the distance
    // is 0 and the test ends here instead of reading past the end.
    ASSERT_GE(names.end() - from, std::ptrdiff_t(tail.size()));
    EXPECT_EQ(std::vector<std::string>(from, from + tail.size()), tail);
    const json::Object& support = p["support"];
    // Each capability has its own member and the list is compared in full, so a new one has to be
    // added at its place here.
    EXPECT_EQ(memberNames(support),
              (std::vector<std::string>{"powerSaving", "emergencySpare", "onlineReset", "shieldState", "security",
                                        "revertibleHotSpare", "transportReady", "hideVirtualDrive", "dualFWImage",
                                        "supportFwDowngradeGate", "personality", "profile", "scsiUnmap",
                                        "protectionTypes", "snapDump", "PSoCPartInfo", "supportSODPLCapture",
                                        "ctrlSupportPDPendingDefectCount", "supportNvmeThermalPoll",
                                        "supportDisableAutoSelectBootDrive", "supportPdSpindownAtShutdown",
                                        "supportFactoryRepurpose"}));
    EXPECT_EQ(text(support, "personality"), "FULL");
    EXPECT_EQ(text(p, "minDownloadVersion"), "7.14");
    EXPECT_EQ(dump(p["snapDump"]), "{\n\t\"bootPersistence\" : {\n\t\t\"count\" : 0,\n\t\t\"isReadOnly\" : false\n\t},"
                                   "\n\t\"canFWTriggerSnapDump\" : true\n}");
    // Drives are told apart by interface and by type. Both kinds of hard disk are to spin down and
    // both kinds of SSD are not, so a mix-up of either pair shows.
    EXPECT_EQ(dump(p["pdSpindownAtShutdown"]),
              "{\n\t\"enableSpindownSATAHDDs\" : true,\n\t\"enableSpindownSASHDDs\" : true,\n\t"
              "\"enableSpindownSATASSDs\" : false,\n\t\"enableSpindownSASSSDs\" : false\n}");
    EXPECT_EQ(number(p, "NVMeThermalPollIntervalInSec"), 60);
    EXPECT_EQ(dump(p["security"]), "{\n\t\"isKeyAssigned\" : false,\n\t\"isKeyRetrieved\" : true,\n\t"
                                   "\"keyId\" : \"\",\n\t\"keyBinding\" : \"NONE\"\n}");
    // A controller that is not part of a cluster has no "cluster" member; the patch below brings
    // it in with maxHANodes=2.
    EXPECT_FALSE(p.Has("cluster"));

    // A cluster of two, its id without the bytes of 0xFF; a controller that
    // does not poll NVMe temperatures answers "N/A".
    const auto properties = [&] { return json::Object(member(getJson(path), "value")["properties"]); };
    const auto control = [](const std::string& line) { return sim(line); };
    ASSERT_EQ(sim("patch 0 ctrl _QX_CTRL_INFO maxHANodes=2 clusterId=AB peerIsPresent=1 fwVersionMismatch=1 "
                  "supportNvmeThermalPoll=0 supportPersonalityChange=3 minDownloadVersion=999"),
              "ok");
    // Waits for "cluster", which only the patched record can produce, so the checks below do not
    // run on the old one.
    EXPECT_TRUE(changedOnceMarked(
        properties, [](const json::Object& q) { return q.Has("cluster"); }, "event 0 37", control));
    const json::Object q = properties();
    // Mismatch bits in the record become compatibility members with the opposite sense:
    // fwVersionMismatch=1 gives isFWCompatible false, and the mismatches that were not patched
    // stay true. The id is the two letters as hexadecimal bytes, with zeros up to 16 bytes.
    EXPECT_EQ(dump(q["cluster"]),
              "{\n\t\"id\" : \"41420000000000000000000000000000\",\n\t\"displayId\" : "
              "\"41420000000000000000000000000000\",\n\t\"topology\" : \"HA\",\n\t\"clusterNodes\" : 2,\n\t"
              "\"status\" : {\n\t\t\"isPeerPresent\" : true,\n\t\t\"isPeerCompatible\" : true,\n\t\t"
              "\"isHWCompatible\" : true,\n\t\t\"isFWCompatible\" : false,\n\t\t\"isSettingsCompatible\" : "
              "true,\n\t\t\"isSecurityKeyMatched\" : true,\n\t\t\"FWMode\" : \"\"\n\t}\n}");
    // The member changes its type: it is the number 60 while the controller polls and a text when
    // it does not, so a reader of the answer has to expect both.
    EXPECT_EQ(text(q, "NVMeThermalPollIntervalInSec"), "N/A");
    // With supportPersonalityChange=3 the member is left out, where the unpatched controller
    // showed "FULL".
    EXPECT_FALSE(member(q, "support").Has("personality"));
    EXPECT_EQ(text(q, "minDownloadVersion"), "2.99");

    // A failed snapshot-dump read ends the answer with its status and
    // keeps what came before it.
    ASSERT_EQ(sim("fail * 0 0x01200100 status=0x0C"), "ok");
    // Once the event has landed, the first read meets the failure.
    ASSERT_EQ(sim("event 0 608").rfind("ok", 0), 0u);
    ASSERT_EQ(sim("settle"), "ok");
    // The failed read is in the middle of the answer: the status is 500, yet the body still holds
    // the sections finished before it.
    const e2e::Response failed = get(path);
    const bool ended = failed.status == 500;
    EXPECT_TRUE(ended);
    const json::Object cut = e2e::bodyOf(failed);
    EXPECT_GT(firstCode(cut), 0);
    EXPECT_TRUE(member(member(cut, "value"), "properties").Has("support"));
    EXPECT_FALSE(member(member(cut, "value"), "properties").Has("snapDump"));
    ASSERT_EQ(sim("clear"), "ok");
    ASSERT_EQ(sim("patch 0 ctrl clear"), "ok");
    // Two different records have to come back here, the controller's own and the snapshot dump's,
    // so both members are part of the condition.
    EXPECT_TRUE(changedOnceMarked(
        properties, [](const json::Object& r) { return !r.Has("cluster") && r.Has("snapDump"); }, "event 0 37",
        [](const std::string& line) {
            // Runs in front of every line that is sent, that is before the event and again before
            // settle. The dump's event is therefore raised before settle is asked, and one settle
            // covers both records.
            sim("event 0 608");
            return sim(line);
        }));
}

TEST_F(ControllerRoutes, QxInformationShowsLimitsHardwareSizesAndStatus)
{
    const std::string path = "/1.0/servers/0/qx/controllers/gen7/";
    const json::Object p = member(getJson(path + "0"), "value")["properties"];
    const std::vector<std::string> names = memberNames(p);
    // The position is looked up by name, so sections that come before "maxLimit" can change
    // without touching this test.
    const auto from = std::find(names.begin(), names.end(), "maxLimit");
    const std::vector<std::string> section = {"maxLimit", "hwPresent",   "nvramSize",    "memorySize",
                                              "cacheMemorySize", "flashSize", "ddfSize", "storageSize",
                                              "metaDataSize", "adapterStatus"};
    ASSERT_GE(names.end() - from, std::ptrdiff_t(section.size()));
    EXPECT_EQ(std::vector<std::string>(from, from + section.size()), section);
    EXPECT_EQ(number(member(p, "maxLimit"), "virtualDrive"), 16);
    EXPECT_EQ(number(member(p, "maxLimit"), "enclosure"), 32);
    EXPECT_EQ(dump(p["hwPresent"]), "[\n\t\"ALARM\",\n\t\"ENERGYPACK\",\n\t\"MEMORY\",\n\t\"TEMPSENSOR\"\n]");
    EXPECT_EQ(memberNames(p["storageSize"]), (std::vector<std::string>{"total", "usable", "used", "tidewell", "free"}));
    // Only the equality of the two sizes is checked and not their amount, which depends on the
    // simulated drives.
    EXPECT_EQ(dump(member(p, "storageSize")["usable"]), dump(member(p, "storageSize")["free"]));
    EXPECT_EQ(memberNames(p["adapterStatus"]),
              (std::vector<std::string>{"isLockKeyAssigned", "isLockKeyFailed", "isBiosDetected", "isCacheIsPinned",
                                        "isLockKeyRebootRequired", "isInSafeModeBoot", "isInMaintenanceMode",
                                        "isSystemShutdownRequired", "isSystemResetRequired"}));

    // A query asks for the temperatures too.
    const json::Object q = member(getJson(path + "0?volatile=0"), "value")["properties"];
    const std::vector<std::string> asked = memberNames(q);
    const auto status = std::find(asked.begin(), asked.end(), "adapterStatus");
    // "adapterStatus" and the two names after it must be there before the iterators are moved.
    ASSERT_GE(asked.end() - status, 3);
    EXPECT_EQ(std::vector<std::string>(status + 1, status + 3),
              (std::vector<std::string>{"temperature", "temperatureROC"}));
    EXPECT_EQ(number(member(q, "temperature"), "value"), 47);

    // The software-RAID controller: limits, memory, metadata, storage and status only.
    const json::Object swr = member(getJson(path + "1?volatile=0"), "value")["properties"];
    const std::vector<std::string> swrNames = memberNames(swr);
    const auto swrFrom = std::find(swrNames.begin(), swrNames.end(), "maxLimit");
    const std::vector<std::string> swrSection = {"maxLimit",    "memorySize",   "ddfSize",
                                                 "storageSize", "metaDataSize", "adapterStatus"};
    ASSERT_GE(swrNames.end() - swrFrom, std::ptrdiff_t(swrSection.size()));
    // Compared with the section above, the hardware list and the NVRAM, cache and flash sizes are
    // missing here.
    EXPECT_EQ(std::vector<std::string>(swrFrom, swrFrom + swrSection.size()), swrSection);
}

TEST_F(ControllerRoutes, QxInformationShowsFirmwareImagesSettingsSchedulesAndLinks)
{
    const std::string path = "/1.0/servers/0/qx/controllers/gen7/0";
    // The whole answer is kept because the links beside "properties" are checked too; p refers
    // into it.
    const json::Object answer = getJson(path);
    const json::Object& p = member(answer, "value")["properties"];
    const std::vector<std::string> names = memberNames(p);
    const auto images = std::find(names.begin(), names.end(), "backupImageComponents");
    ASSERT_GE(names.end() - images, 4);
    EXPECT_EQ(std::vector<std::string>(images, images + 4),
              (std::vector<std::string>{"backupImageComponents", "imageComponents", "currentFWBootRegion",
                                        "driverVersion"}));
    EXPECT_EQ(*(images + 4), "maxLimit");
    const auto settings = std::find(names.begin(), names.end(), "predFailPollIntervalInSec");
    // The comparison runs to names.end(), so the settings must be the last members, with
    // "schedule" closing the answer.
    EXPECT_EQ(std::vector<std::string>(settings, names.end()),
              (std::vector<std::string>{
                  "predFailPollIntervalInSec", "operationRate", "cacheFlushIntervalInSec", "coercionMode",
                  "enableAutoRebuild", "enableBatteryWarning", "restoreHotSpareOnInsertion",
                  "maintainDriveFailHistory", "abortConsistencyCheckOnError", "loadBalanceMode", "enableCopyBack",
                  "enableHDDAutoCopyBackOnSMARTError", "enableSSDAutoCopyBackOnSMARTError",
                  "correctUnconfiguredAreasDuringPR", "enableNCQ", "enableSecretKeyControl", "enableSSDPatrolRead",
                  "allowBootWithPinnedCache", "enableJBOD", "enableConfigAutoBalance", "useGlobalSparesForEmergency",
                  "useUnconfigureForEmergency", "enableProtection", "useEmergencySparesOnSMARTError",
                  "enableScsiUnmap", "enableDriveActivityLED", "powerSaving", "perfTunersMode", "bios",
                  "SESAssociationTypeInMultiPathConfig", "schedule"}));

    // Nothing waits for a reset, so the running components stand in as
    // the backup ones, needing none.
    const json::Array& backup = p["backupImageComponents"];
    // There is one backup component fewer than there are running ones: the "PACKAGE" entry appears
    // only in the running list.
    ASSERT_EQ(backup.Size(), 3u);
    EXPECT_EQ(dump(at(backup, 0)), "{\n\t\"id\" : \"FW\",\n\t\"build\" : \"51.20.0-4001\",\n\t\"date\" : "
                                   "\"2026-01-01T00:00:00Z\",\n\t\"description\" : \"\",\n\t\"resetRequired\" : "
                                   "false\n}");
    EXPECT_EQ(text(at(backup, 2), "id"), "NVDATA");
    const json::Array& active = p["imageComponents"];
    ASSERT_EQ(active.Size(), 4u);
    EXPECT_EQ(text(at(active, 1), "id") + " " + text(at(active, 1), "build"), "BIOS 7.10.00.0");
    // An entry of the running list has no "resetRequired"; only the backup entries carry it, as
    // the dump above shows.
    EXPECT_EQ(dump(at(active, 3)), "{\n\t\"id\" : \"PACKAGE\",\n\t\"build\" : \"51.20.0-4001\",\n\t\"date\" : "
                                   "\"2026-01-01T00:00:00Z\",\n\t\"description\" : \"\"\n}");
    EXPECT_EQ(text(p, "currentFWBootRegion"), "PRIMARY");
    EXPECT_EQ(text(p, "driverVersion"), "07.710.00.00");

    EXPECT_EQ(number(p, "predFailPollIntervalInSec"), 300);
    EXPECT_EQ(dump(p["operationRate"]), "{\n\t\"rebuildPercentage\" : 30,\n\t\"patrolReadPercentage\" : 30,\n\t"
                                        "\"bgiPercentage\" : 30,\n\t\"ccPercentage\" : 30,\n\t\"reconPercentage\" : "
                                        "30\n}");
    EXPECT_EQ(text(p, "coercionMode"), "128MB");
    EXPECT_EQ(text(p, "loadBalanceMode"), "AUTO");
    // Settings that are on and settings that are off are checked in two loops, so that a route
    // which gave the same value to all of them would fail one of the two.
    for (const char* on : {"enableAutoRebuild", "enableBatteryWarning", "enableCopyBack",
                           "enableHDDAutoCopyBackOnSMARTError", "enableNCQ", "enableScsiUnmap",
                           "enableDriveActivityLED"})
        EXPECT_TRUE(static_cast<const json::Boolean&>(p[on]).Value()) << on;
    for (const char* off : {"restoreHotSpareOnInsertion", "enableSSDAutoCopyBackOnSMARTError", "enableJBOD"})
        EXPECT_FALSE(static_cast<const json::Boolean&>(p[off]).Value()) << off;
    // Delays and counts for drives attached directly and for drives in an enclosure differ (2 and
    // 12 against 4 and 6), so exchanged fields would show. The default policy is a list even when
    // it has a single entry.
    EXPECT_EQ(dump(p["powerSaving"]),
              "{\n\t\"enableSpinDownUnconfigured\" : false,\n\t\"enableSpinDownHS\" : true,\n\t"
              "\"spinDownTimeInMin\" : 30,\n\t\"maxSpinupDirectAttachedDriveCount\" : 2,\n\t"
              "\"spinupDelayDirectAttachedDriveInSec\" : 12,\n\t\"maxSpinupEnclDriveCount\" : 4,\n\t"
              "\"spinupDelayEnclDriveInSec\" : 6,\n\t\"default\" : {\n\t\t\"powerSavingPolicy\" : [\n\t\t\t"
              "\"DEFAULT\"\n\t\t]\n\t},\n\t\"disableVirtualDrivePowerSavingAfterMidnightInMin\" : 0,\n\t"
              "\"disableVirtualDrivePowerSavingIntervalInHours\" : 0\n}");
    EXPECT_EQ(dump(p["perfTunersMode"]), "[\n\t\"BEST-IOPS\"\n]");
    EXPECT_EQ(dump(p["bios"]), "{\n\t\"bootDeviceType\" : \"VIRTUAL\",\n\t\"bootDeviceId\" : 0,\n\t"
                               "\"exposeVirtualDrives\" : true,\n\t\"bootMode\" : \"USER\",\n\t\"verboseMode\" : "
                               "\"NORMAL\",\n\t\"maxExposedDevices\" : \"ALL\",\n\t\"EKMStatus\" : "
                               "\"BOOT-AGENT-NOT-SUPPORTED\",\n\t\"enableAutoSelectBootDevice\" : true\n}");
    EXPECT_EQ(text(p, "SESAssociationTypeInMultiPathConfig"), "LUN");
    // A disabled consistency check shows its mode only.
    EXPECT_EQ(dump(p["schedule"]),
              "{\n\t\"patrolRead\" : {\n\t\t\"iterationCompleted\" : 0,\n\t\t\"state\" : \"READY\",\n\t\t"
              "\"mode\" : \"AUTO\",\n\t\t\"maxConcurrency\" : 4,\n\t\t\"isIncludeSSD\" : false,\n\t\t"
              "\"interval\" : \"WEEKLY\",\n\t\t\"startTime\" : \"2000-1-1T0:0:0\"\n\t},\n\t"
              "\"consistencyCheck\" : {\n\t\t\"iterationCompleted\" : 0,\n\t\t\"mode\" : \"DISABLED\"\n\t}\n}");

    const std::string base = rig->uriPrefix() + "/1.0/servers/0/controllers/gen7/0/";
    const json::Object& links = member(answer, "value")["uris"];
    EXPECT_EQ(memberNames(links),
              (std::vector<std::string>{"physicalDevices", "enclosures", "driveGroups", "virtualDrives", "freeSpaces",
                                        "configuration", "foreignConfiguration", "spares", "events", "connectors",
                                        "energypack", "alarm", "phys", "configurationService", "operations",
                                        "systemdetail", "lanes"}));
    EXPECT_EQ(text(links, "events"), base + "eventhistory");
    EXPECT_EQ(text(links, "lanes"), base + "lanes");
    // This link is compared with a path written out in full, while the others are built from the
    // rig's prefix.
    EXPECT_EQ(text(links, "systemdetail"), "/orvane/storage/qx/api/1.0/servers/0");

    // The software-RAID controller: no images but its driver, none of the
    // settings marked for the others, and the links every kind has.
    const json::Object swrAnswer = getJson("/1.0/servers/0/qx/controllers/gen7/1");
    // Refers into swrAnswer, which is kept because its links are read after the loop.
    const json::Object& swr = member(swrAnswer, "value")["properties"];
    for (const char* absent : {"backupImageComponents", "imageComponents", "currentFWBootRegion",
                               "enableBatteryWarning", "enableSecretKeyControl", "enableSSDPatrolRead",
                               "allowBootWithPinnedCache", "enableJBOD", "enableConfigAutoBalance",
                               "useGlobalSparesForEmergency", "useUnconfigureForEmergency", "enableProtection",
                               "useEmergencySparesOnSMARTError", "enableScsiUnmap", "perfTunersMode",
                               "SESAssociationTypeInMultiPathConfig", "pSoc", "SODPLCapture"})
        EXPECT_FALSE(swr.Has(absent)) << absent;
    EXPECT_TRUE(swr.Has("driverVersion"));
    EXPECT_TRUE(swr.Has("powerSaving"));
    // Seven links of the other controller are missing: enclosures, foreignConfiguration,
    // connectors, energypack, alarm, phys and lanes.
    EXPECT_EQ(memberNames(member(swrAnswer, "value")["uris"]),
              (std::vector<std::string>{"physicalDevices", "driveGroups", "virtualDrives", "freeSpaces",
                                        "configuration", "spares", "events", "configurationService", "operations",
                                        "systemdetail"}));
}

TEST_F(ControllerRoutes, QxInformationFollowsPatchedSettingsSchedulesAndImages)
{
    const std::string path = "/1.0/servers/0/qx/controllers/gen7/0";
    const auto properties = [&] { return json::Object(member(getJson(path), "value")["properties"]); };
    const auto control = [](const std::string& line) { return sim(line); };
    ASSERT_TRUE(properties().Has("coercionMode"));

    // Codes outside their lists leave their members out; policy 2 is "max";
    // a PSoC shows as a component and with its details; counts claiming more
    // than eight components are read as eight.
    ASSERT_EQ(sim("patch 0 ctrl _QX_CTRL_INFO coercionMode=3 loadBalanceMode=2 defaultLdPSPolicy=2 supportReconRate=0 "
                  "PSOCPresent=1 PSOCFwVersion=0x1a2 PSOCHwVersion=3 PSOCChemistry=LiON supportPSOCUpdate=1 "
                  "PSOCPartNumber=PN-7 supportSODPLCapture=1 captureSODPLLogs=1 activeComponentCount=40"),
              "ok");
    // The patched coercion mode is outside the known list, so it takes its member out of the
    // answer; that absence marks the new record.
    EXPECT_TRUE(changedOnceMarked(
        properties, [](const json::Object& p) { return !p.Has("coercionMode"); }, "event 0 37", control));
    const json::Object p = properties();
    EXPECT_FALSE(p.Has("loadBalanceMode"));
    // The rate is dropped because supportReconRate was set to 0; the other percentages of the
    // section do not depend on that bit.
    EXPECT_FALSE(member(p, "operationRate").Has("reconPercentage"));
    EXPECT_EQ(dump(member(member(p, "powerSaving"), "default")["powerSavingPolicy"]), "[\n\t\"max\"\n]");
    const json::Array& active = p["imageComponents"];
    // The four components from before and the PSoC as the fifth. The claimed count of 40 adds no
    // entries.
    ASSERT_EQ(active.Size(), 5u);
    EXPECT_EQ(text(at(active, 4), "id") + " " + text(at(active, 4), "build"), "PSOC 0x01a2");
    // Version numbers are padded to four hexadecimal digits, so 0x1a2 and 3 give 0x01a2 and
    // 0x0003, while the chemistry and the part number are copied as text.
    EXPECT_EQ(dump(p["pSoc"]), "{\n\t\"fwVersion\" : \"0x01a2\",\n\t\"hardwareVersion\" : \"0x0003\",\n\t"
                               "\"deviceChemistry\" : \"LiON\",\n\t\"partNumber\" : \"PN-7\"\n}");
    EXPECT_EQ(memberNames(p).back(), "SODPLCapture");
    EXPECT_TRUE(static_cast<const json::Boolean&>(p["SODPLCapture"]).Value());

    // An extended patrol read that runs continuously, and a concurrent
    // consistency check each day, both disabled patrol reads keeping their
    // start time only.
    ASSERT_EQ(sim("patch 0 ctrl _QX_PR_PROPERTIES_EXT interval=0xFFFFFFFF maxConcurrency=2 isIncludeSSD=1 "
                  "startTime=86400"),
              "ok");
    // The mode is patched in the basic record as well as in the extended one. The failure further
    // down falls back on the basic record and finds the mode there.
    ASSERT_EQ(sim("patch 0 ctrl _QX_CC_SCHEDULE_PROPERTIES mode=2"), "ok");
    ASSERT_EQ(sim("patch 0 ctrl _QX_CC_SCHEDULE_PROPERTIES_EXT mode=2 interval=86400 maxConcurrency=3"), "ok");
    // Reads only the schedule, so that changedOnceMarked and the comparisons below work on this
    // section alone.
    const auto schedule = [&] { return json::Object(properties()["schedule"]); };
    EXPECT_TRUE(changedOnceMarked(
        schedule, [](const json::Object& s) { return member(s, "consistencyCheck").Has("interval"); },
        "event 0 44", control));
    // Times count in seconds from the start of the year 2000: a start of 86400 is one day later,
    // 2000-1-2, written without padding. An interval of 86400 seconds becomes "DAILY" and the
    // patched 0xFFFFFFFF becomes "CONTINUOUSLY".
    EXPECT_EQ(dump(schedule()),
              "{\n\t\"patrolRead\" : {\n\t\t\"iterationCompleted\" : 0,\n\t\t\"state\" : \"READY\",\n\t\t"
              "\"mode\" : \"AUTO\",\n\t\t\"maxConcurrency\" : 2,\n\t\t\"isIncludeSSD\" : true,\n\t\t"
              "\"interval\" : \"CONTINUOUSLY\",\n\t\t\"startTime\" : \"2000-1-2T0:0:0\"\n\t},\n\t"
              "\"consistencyCheck\" : {\n\t\t\"iterationCompleted\" : 0,\n\t\t\"mode\" : \"CONCURRENT\",\n\t\t"
              "\"maxConcurrency\" : 3,\n\t\t\"interval\" : \"DAILY\",\n\t\t\"startTime\" : \"2000-1-1T0:0:0\"\n\t}\n}");

    // A failed extended read: its settings come from the basic record, as
    // its start and its frequency do.
    ASSERT_EQ(sim("patch 0 ctrl _QX_PR_PROPERTIES maxConcurrency=5 interval=3600"), "ok");
    ASSERT_EQ(sim("fail * 0 0x01070200 status=0x0C length=120"), "ok");
    ASSERT_EQ(sim("fail * 0 0x01140200 status=0x0C length=120"), "ok");
    // 5 is the value that was put into the basic record only, the extended one has 2, so this
    // number proves which of the two was used.
    EXPECT_TRUE(changedOnceMarked(
        schedule,
        [](const json::Object& s) { return number(member(s, "patrolRead"), "maxConcurrency") == 5; },
        "event 0 44", control));
    const json::Object fallen = schedule();
    // Here 3600 seconds are "HOURLY". The SSD flag and the later start that were patched into the
    // extended record have to be gone, since no part of the failed read may be mixed in.
    EXPECT_EQ(dump(fallen["patrolRead"]),
              "{\n\t\"iterationCompleted\" : 0,\n\t\"state\" : \"READY\",\n\t\"mode\" : \"AUTO\",\n\t"
              "\"maxConcurrency\" : 5,\n\t\"isIncludeSSD\" : false,\n\t\"interval\" : \"HOURLY\",\n\t"
              "\"startTime\" : \"2000-1-1T0:0:0\"\n}");
    // The mode is still "CONCURRENT" because the basic record was patched too; concurrency and
    // interval were patched in the extended record only and go back to 4 and "WEEKLY".
    EXPECT_EQ(dump(fallen["consistencyCheck"]),
              "{\n\t\"iterationCompleted\" : 0,\n\t\"mode\" : \"CONCURRENT\",\n\t\"maxConcurrency\" : 4,\n\t"
              "\"interval\" : \"WEEKLY\",\n\t\"startTime\" : \"2000-1-1T0:0:0\"\n}");

    // A failed properties read ends the answer after the driver's place,
    // keeping what came before.
    ASSERT_EQ(sim("clear"), "ok");
    ASSERT_EQ(sim("fail * 0 1/1 status=0x0C"), "ok");
    ASSERT_EQ(sim("fail * 0 0x01020100 status=0x0C"), "ok");
    // Once the event has landed, the first read meets the failure.
    ASSERT_EQ(sim("event 0 460").rfind("ok", 0), 0u);
    ASSERT_EQ(sim("settle"), "ok");
    const e2e::Response failed = get(path);
    // Kept in a variable so that the failures can be lifted before anything is judged.
    const bool ended = failed.status == 500;
    ASSERT_EQ(sim("clear"), "ok");
    EXPECT_TRUE(ended);
    const json::Object cut = member(member(e2e::bodyOf(failed), "value"), "properties");
    EXPECT_GT(firstCode(e2e::bodyOf(failed)), 0);
    // The backup components come before the failed read and stay. The running components, which
    // follow it, and the limits further on are missing.
    EXPECT_TRUE(cut.Has("backupImageComponents"));
    EXPECT_FALSE(cut.Has("imageComponents"));
    EXPECT_FALSE(cut.Has("maxLimit"));

    // The failures are already lifted; this takes away the patches. Each group of records then
    // gets its event, the last one through changedOnceMarked, whose condition needs a member from
    // both the settings and the images.
    ASSERT_EQ(sim("patch 0 ctrl clear"), "ok");
    for (const char* event : {"event 0 460", "event 0 44"}) ASSERT_EQ(sim(event).rfind("ok", 0), 0u);
    EXPECT_TRUE(changedOnceMarked(
        properties, [](const json::Object& q) { return q.Has("coercionMode") && q.Has("imageComponents"); },
        "event 0 37", control));
}

TEST_F(ControllerRoutes, DiagnosticsDumpTheControllerThroughTheFrontDoor)
{
    const e2e::Response r = get("/1.0/servers/0/controllers/gen7/0/diag");
    ASSERT_EQ(r.status, 200) << r.body;
    const json::Object d = e2e::bodyOf(r);
    // The status comes last in the dump, after all the sections.
    EXPECT_EQ(memberNames(d), (std::vector<std::string>{"uri", "ctrlType", "ctrlId", "subType", "_generation_",
                                                        "sasAddress", "storage", "metaData", "customSN",
                                                        "isConfigAllowed", "energyPackPresent", "alarm", "ctrlInfo",
                                                        "status"}));
    EXPECT_EQ(firstCode(d), 0);
    EXPECT_EQ(text(d, "ctrlType"), "QX");
    EXPECT_EQ(number(d, "ctrlId"), 0);
    EXPECT_EQ(text(d, "subType"), "QX");
    EXPECT_EQ(text(d, "sasAddress"), "0x5000000000000a01");
    const std::string self = rig->uriPrefix() + "/1.0/servers/0/controllers/gen7/0";
    EXPECT_EQ(dump(d["uri"]), "{\n\t\"self\" : \"" + self + "\",\n\t\"root\" : \"" + rig->uriPrefix() + "/\"\n}");
    EXPECT_EQ(memberNames(d["storage"]), (std::vector<std::string>{"total", "usable", "used", "tidewell", "free"}));
    EXPECT_EQ(static_cast<const json::Array&>(d["customSN"]).Size(), 3u);
    // These are the full-access user's permissions; the next test shows that the same route
    // answers false to a read-only user.
    EXPECT_EQ(dump(d["isConfigAllowed"]), "{\n\t\"addConfig\" : true,\n\t\"clearConfig\" : true\n}");
    EXPECT_TRUE(static_cast<const json::Boolean&>(d["energyPackPresent"]).Value());
    EXPECT_EQ(dump(d["alarm"]), "{\n\t\"available\" : true,\n\t\"state\" : \"ENABLED\",\n\t\"uri\" : \"" + self +
                                    "/alarm\"\n}");

    // Refers into d, the copy of the whole dump, so the many checks below work on a single
    // request.
    const json::Object& c = d["ctrlInfo"];
    EXPECT_EQ(memberNames(c),
              (std::vector<std::string>{
                  "pci", "hostInterface", "deviceInterface", "imageCheckWord", "fwBuildDate", "fwBuildTime",
                  "imageComponentCount", "imageComponent", "imagePendingComponentCount", "imagePendingComponents",
                  "maxArms", "maxSpans", "maxArrays", "maxLDs", "productName", "serialNo", "hwPresent",
                  "currentFwTime", "maxConcurrentCmds", "maxSGECount", "maxRequestSize", "ldPresentCount",
                  "ldDegradedCount", "ldOfflineCount", "pdPresentCount", "pdDiskPresentCount",
                  "pdDiskPredFailureCount", "pdDiskFailedCount", "nvramSize", "memorySize", "flashSize",
                  "memCorrectableErrorCount", "memUnCorrectableErrorCount", "maxHANodes", "clusterPermitted",
                  "clusterActive", "maxStripsPerIo", "raidLevels", "adapterOperations", "ldOperations",
                  "stripeSizeOptions", "pdOperations", "pdMixSupport", "eccBucketCount", "adapterStatus",
                  "qxAPIVersion", "qxAPIFwdCompatibility", "qxAPIBkwdCompatibility", "ctrlProp", "packageVersion",
                  "deviceInterfacePortAddr2", "pdsForRaidLevels", "maxPds", "maxDedHSPs", "maxGlobalHSPs", "ddfSize",
                  "maxLdsPerArray", "partitionsInDDF", "lockKeyBinding", "maxPITsPerLd", "maxViewsPerLd",
                  "maxTargetId", "maxBvlVdSize", "maxConfigurableSSCSize", "currentSSCsize", "cacheMemorySize",
                  "adapterOperations2", "driverVersion", "maxDAPdCountSpinup60", "temperatureROC", "temperatureCtrl",
                  "maxConfigurablePds", "maxTransportableVDs", "maxTransportableVDsMsb", "cluster", "clusterId", "iov",
                  "adapterOperations3", "cpld", "adapterOperations4", "supportedProfileConfig", "supportedFWConfig",
                  "adapterOperations5", "adapterOperations6", "minConfigurableSSCSize", "maxSSCDs",
                  "NVMeTaskAbortTO", "NVMeMaxControllerResetTO", "adapterStatus2", "secureBootHashSlotsRemaining",
                  "secureBootDetails", "prop"}));
    EXPECT_EQ(text(c, "packageVersion"), "51.20.0-4001");
    EXPECT_EQ(text(c, "driverVersion"), "07.710.00.00");
    EXPECT_EQ(number(c, "temperatureCtrl"), 47);
    EXPECT_EQ(dump(c["deviceInterfacePortAddr2"]), "[]");
    // Every level is supported; RAID 00 (its bit clear) has no word of its own.
    EXPECT_EQ(memberNames(c["pdsForRaidLevels"]),
              (std::vector<std::string>{"minPdRaidLevel_0", "maxPdRaidLevel_0", "minPdRaidLevel_1", "maxPdRaidLevel_1",
                                        "minPdRaidLevel_5", "maxPdRaidLevel_5", "minPdRaidLevel_1E",
                                        "maxPdRaidLevel_1E", "minPdRaidLevel_6", "maxPdRaidLevel_6",
                                        "minPdRaidLevel_10", "maxPdRaidLevel_10", "minPdRaidLevel_50",
                                        "maxPdRaidLevel_50", "minPdRaidLevel_60", "maxPdRaidLevel_60",
                                        "minPdRaidLevel_00", "maxPdRaidLevel_00"}));
    // For the large groups of flags only the number of members is compared, so a flag added to or
    // lost from a group shows without listing every name.
    const auto sizeOf = [&](const char* group) { return memberNames(c[group]).size(); };
    EXPECT_EQ(sizeOf("adapterOperations2"), 29u);
    EXPECT_EQ(sizeOf("adapterOperations3"), 31u);
    EXPECT_EQ(sizeOf("adapterOperations4"), 15u);
    EXPECT_EQ(sizeOf("adapterOperations5"), 31u);
    EXPECT_EQ(sizeOf("adapterOperations6"), 23u);
    EXPECT_EQ(number(member(c, "adapterOperations4"), "supportDualFWUpdate"), 1);
    EXPECT_TRUE(static_cast<const json::Boolean&>(member(c, "adapterOperations6")["supportPdSpindownAtShutdown"]).Value());
    // The setting is shown twice, as a number and as flags. The number 3 has its two lowest bits
    // set, and the two flags for hard disks are the ones that are true.
    EXPECT_EQ(dump(c["prop"]), "{\n\t\"predFailDAIntervalInSec\" : 0,\n\t\"enablePdSpindownAtShutdown\" : 3,\n\t"
                               "\"NVMeThermalPollIntervalInSec\" : 60,\n\t\"enableAutoSelectBootDrive\" : true,\n\t"
                               "\"pdSpindownAtShutdown\" : {\n\t\t\"enableSpindownSATAHDDs\" : true,\n\t\t"
                               "\"enableSpindownSASHDDs\" : true,\n\t\t\"enableSpindownSATASSDs\" : false,\n\t\t"
                               "\"enableSpindownSASSSDs\" : false\n\t}\n}");
    // Capabilities and stored settings, bit by bit and byte by byte.
    EXPECT_EQ(number(member(c, "raidLevels"), "raidLevel_00"), 1);
    // The number of flags is compared and then single values are sampled, which keeps the long
    // group readable.
    EXPECT_EQ(memberNames(c["adapterOperations"]).size(), 31u);
    EXPECT_EQ(number(member(c, "adapterOperations"), "reconRate"), 1);
    EXPECT_EQ(number(member(c, "adapterStatus"), "maintenanceMode"), 0);
    const json::Object& prop = c["ctrlProp"];
    EXPECT_EQ(number(prop, "predFailPollIntervalInSec"), 300);
    EXPECT_EQ(number(prop, "rebuildRate"), 30);
    EXPECT_EQ(number(prop, "coercionMode"), 1);
    EXPECT_EQ(memberNames(prop["onOffProperties"]).size(), 39u);
    EXPECT_EQ(number(member(prop, "onOffProperties"), "copyBackDisabled"), 1);
    EXPECT_EQ(number(member(prop, "onOffProperties"), "enableSnapDump"), 1);
    // Both members are expected to hold the same amount, so they are compared with each other.
    EXPECT_EQ(number(prop, "autoSnapVDSpace"), number(prop, "viewSpace"));
    EXPECT_EQ(static_cast<const json::Array&>(prop["perfTunerValues"]).Size(), 2u);
    EXPECT_EQ(memberNames(prop).back(), "predFailDAIntervalInSec");
    EXPECT_EQ(dump(c["pci"]), "{\n\t\"busId\" : 3,\n\t\"device\" : 0,\n\t\"vendorId\" : \"0x1d5a\",\n\t\"deviceId\" : "
                              "\"0x0a11\",\n\t\"subVendorId\" : \"0x1d5a\",\n\t\"subDeviceId\" : \"0x4000\",\n\t"
                              "\"controllerId\" : 0,\n\t\"chipRevision\" : \"C0\"\n}");
    // The dump keeps the interfaces as separate 0 or 1 flags, while the information route names
    // one type. The port address is the same as the controller's SAS address.
    EXPECT_EQ(dump(c["hostInterface"]),
              "{\n\t\"pcix\" : 0,\n\t\"pcie\" : 1,\n\t\"iSCSI\" : 0,\n\t\"sas_3G\" : 0,\n\t\"sriov\" : 0,\n\t"
              "\"maxLinkSpeed\" : \"GEN4\",\n\t\"pciLinkSpeed\" : \"GEN3\",\n\t\"portCount\" : 8,\n\t\"portAddr\" : "
              "\"0x5000000000000a01\"\n}");
    // The device side's link speeds are codes 0: the default generation and an unknown rate.
    EXPECT_EQ(dump(c["deviceInterface"]),
              "{\n\t\"spi\" : 0,\n\t\"sas_3G\" : 1,\n\t\"sata_1_5G\" : 1,\n\t\"sata_3G\" : 0,\n\t\"sas_6G\" : 1,\n\t"
              "\"sas_12G\" : 1,\n\t\"sata_6G\" : 1,\n\t\"sas_22.5G\" : 0,\n\t\"type\" : 0,\n\t\"maxLinkSpeed\" : "
              "\"DEFAULT\",\n\t\"pciLinkSpeed\" : \"UNKNOWN\",\n\t\"portCount\" : 0,\n\t\"portAddr\" : \"0x0\"\n}");
    EXPECT_EQ(text(c, "fwBuildDate") + "T" + text(c, "fwBuildTime"), "2026-01-01T00:00:00");
    EXPECT_EQ(number(c, "imageComponentCount"), 3);
    // In the dump the components are one object with a version for each, not the list of entries
    // that the information route gives.
    EXPECT_EQ(dump(c["imageComponent"]), "{\n\t\"fwVersion\" : \"51.20.0-4001\",\n\t\"biosVersion\" : "
                                         "\"7.10.00.0\",\n\t\"nvdtVersion\" : \"5.0000.01\"\n}");
    EXPECT_EQ(number(c, "imagePendingComponentCount"), 0);
    EXPECT_EQ(text(c, "productName"), "SIM-QX Z100-16i");
    EXPECT_EQ(number(member(c, "hwPresent"), "energypack"), 1);
    EXPECT_EQ(number(member(c, "hwPresent"), "tempSensorCtrl"), 1);
    // The time runs on, so only its length is compared.
    EXPECT_EQ(text(c, "currentFwTime").size(), std::string("2024-05-01T22:30:00Z").size());
    EXPECT_EQ(dump(c["nvramSize"]), "{\n\t\"value\" : 0,\n\t\"unit\" : \"KB\"\n}");

    // The QX route answers the same dump, without the front door's members.
    const json::Object direct = getJson("/1.0/servers/0/qx/controller/gen7/0/diag");
    // The dump read through the front door starts with "uri" and "ctrlType"; here the first member
    // is "ctrlId", so those two are the front door's additions.
    EXPECT_EQ(memberNames(direct).front(), "ctrlId");
    EXPECT_EQ(dump(direct["ctrlInfo"]["productName"]), dump(c["productName"]));
}

TEST_F(ControllerRoutes, DiagnosticsFollowTheControllerTheUserAndTheFailures)
{
    const std::string path = "/1.0/servers/0/qx/controller/gen7/";
    // A new dump for every call, taken from the QX route directly, so that the checks are not
    // affected by what the front door adds.
    const auto dumpOf = [&] { return getJson(path + "0/diag"); };
    const auto control = [](const std::string& line) { return sim(line); };

    // A read-only user may not change the configuration, whatever the controller allows.
    const json::Object readOnly = e2e::bodyOf(rig->request("GET", rig->uriPrefix() + path + "0/diag", "", {*viewer}));
    EXPECT_EQ(dump(readOnly["isConfigAllowed"]), "{\n\t\"addConfig\" : false,\n\t\"clearConfig\" : false\n}");

    // Components counted as eight however many the record claims; a pending
    // image and names with blanks inside; a failed PCI read shows its fixed places.
    ASSERT_EQ(sim("overclaim * 0 0x01010000"), "ok");
    // One patch sets many fields at once, each to a value that differs from the shipped one, so
    // the checks below can each be traced to a single field of this line.
    ASSERT_EQ(sim("patch 0 ctrl _QX_CTRL_INFO maxHANodes=2 hostInterface=0x01 maxLinkSpeed=5 devicePciLinkSpeed=8 "
                  "alarmEnable=0 vendorId=0x5d raidLevels2=0x02 maintenanceMode=3 perfTunerMode=2 "
                  "disableLeastLatencyMode=1 sriovFlags=0x1F clusterId=AB PSOCPresent=1 PSOCFwVersion=0x102 "
                  "supportReportDelayOcrRange=1"),
              "ok");
    // maxHANodes is 2 only in the patched record, so this single value shows that the whole patch
    // is in use.
    EXPECT_TRUE(changedOnceMarked(
        dumpOf, [](const json::Object& d) { return number(member(d, "ctrlInfo"), "maxHANodes") == 2; }, "event 0 37",
        control));
    const json::Object d = dumpOf();
    const json::Object& c = d["ctrlInfo"];
    EXPECT_EQ(number(c, "imageComponentCount"), 3);
    // The pending count is given as the record claims it, 12, although fewer components than that
    // are read.
    EXPECT_EQ(number(c, "imagePendingComponentCount"), 12);
    EXPECT_EQ(number(c, "clusterPermitted"), 2);
    // The host speed code 5 has no word, so the member is left out; the device side's code 8 has
    // one and is shown as "16GT" below.
    EXPECT_FALSE(member(c, "hostInterface").Has("maxLinkSpeed"));
    EXPECT_EQ(number(member(c, "hostInterface"), "pcix"), 1);
    EXPECT_EQ(text(member(c, "deviceInterface"), "pciLinkSpeed"), "16GT");
    // Ids are always written with four digits, so 0x5d becomes 0x005d.
    EXPECT_EQ(text(member(c, "pci"), "vendorId"), "0x005d");
    EXPECT_EQ(text(member(d, "alarm"), "state"), "DISABLED");
    // The bit in raidLevels2 has the opposite sense: when it is set, the level is not supported.
    // In the shipped record it is clear and this member is 1.
    EXPECT_EQ(number(member(c, "raidLevels"), "raidLevel_00"), 0);
    // The mode is shown with its full value, 3, and does not spill into the flag beside it, which
    // stays 0.
    EXPECT_EQ(number(member(c, "adapterStatus"), "maintenanceMode"), 3);
    EXPECT_EQ(number(member(c, "adapterStatus"), "safeModeBoot"), 0);
    EXPECT_EQ(number(member(member(c, "ctrlProp"), "perfTuners"), "mode"), 2);
    EXPECT_EQ(static_cast<const json::Array&>(member(c, "ctrlProp")["perfTunerValues"]).Size(), 1u);
    EXPECT_EQ(number(member(c, "ctrlProp"), "VFQDMode"), 15);
    // No RAID 00 when its bit says so.
    EXPECT_FALSE(member(c, "pdsForRaidLevels").Has("minPdRaidLevel_00"));
    EXPECT_EQ(text(c, "clusterId"), "41420000000000000000000000000000");
    EXPECT_TRUE(static_cast<const json::Boolean&>(member(c, "cluster")["isSecurityKeyMatched"]).Value());
    // The dump gives the version as a plain number, 0x102 = 258, while the information route
    // writes such versions as hexadecimal text. Fields that were not patched are shown as 0 and as
    // an empty text.
    EXPECT_EQ(dump(member(c, "pSoc")), "{\n\t\"firmwareVer\" : 258,\n\t\"hardwareVer\" : 0,\n\t"
                                       "\"deviceChemistry\" : \"\"\n}");
    EXPECT_EQ(memberNames(c).back(), "maxReqTimeForSD");
    ASSERT_EQ(sim("clear"), "ok");

    // A failed read of the allowed options ends the dump with its status,
    // keeping what came before it.
    ASSERT_EQ(sim("fail * 0 0x04070000 status=0x0C"), "ok");
    ASSERT_EQ(sim("fail * 0 4/9 status=0x0C"), "ok");
    // Once the event has landed, the first read meets the failure.
    ASSERT_EQ(sim("event 0 80").rfind("ok", 0), 0u);
    ASSERT_EQ(sim("settle"), "ok");
    const e2e::Response failed = get(path + "0/diag");
    // Remembered before the failures are lifted, so the tests after this one are not affected by
    // how the checks below turn out.
    const bool ended = failed.status == 500;
    ASSERT_EQ(sim("clear"), "ok");
    EXPECT_TRUE(ended);
    const json::Object cut = e2e::bodyOf(failed);
    // The allowed options come right after the serials. Everything up to the serials is kept, the
    // rest is missing, and the status closes the cut dump as it closes a full one.
    EXPECT_EQ(memberNames(cut), (std::vector<std::string>{"ctrlId", "subType", "_generation_", "sasAddress", "uri",
                                                          "storage", "metaData", "customSN", "status"}));
    // On this route "uri" is a text; the object with "self" and "root" is seen in the answers of
    // the front door.
    EXPECT_EQ(text(cut, "uri"), "");
    EXPECT_GT(firstCode(cut), 0);

    // The software-RAID controller has no SAS address and its dump through
    // the QX route; the front door marks it as another kind's and sends it
    // to the host-bus adapters' route, as it does the IT controller.
    const json::Object swr = getJson(path + "1/diag");
    EXPECT_FALSE(swr.Has("sasAddress"));
    // 34 settings against the 39 of the other controller; the secret-key setting is one of those
    // that are left out.
    const std::vector<std::string> swrOnOff = memberNames(member(member(swr, "ctrlInfo"), "ctrlProp")["onOffProperties"]);
    EXPECT_EQ(swrOnOff.size(), 34u);
    EXPECT_EQ(std::count(swrOnOff.begin(), swrOnOff.end(), "enableSecretKeyControl"), 0);
    EXPECT_EQ(text(swr, "subType"), "SWR");
    EXPECT_TRUE(swr.Has("ctrlInfo"));
    // Both ids go through the front door. A "pci" member at the top of the answer belongs to the
    // host-bus adapters' form; the QX dump has it inside "ctrlInfo".
    for (const char* other : {"1", "2"}) {
        const e2e::Response r = get(std::string("/1.0/servers/0/controllers/gen7/") + other + "/diag");
        EXPECT_EQ(r.status, 200) << other;
        EXPECT_TRUE(e2e::bodyOf(r).Has("pci")) << other;
    }

    // The ids are refused on both routes. Three are malformed and give 69633; 9 is a proper number
    // without a controller and gives 69634.
    const struct {
        const char* path;
        long status;
        long code;
    } refused[] = {
        {"/1.0/servers/0/qx/controller/gen7/0x/diag", 404, 69633},
        {"/1.0/servers/0/qx/controller/gen7/4294967296/diag", 404, 69633},
        {"/1.0/servers/0/controllers/gen7/7a/diag", 404, 69633},
        {"/1.0/servers/0/qx/controller/gen7/9/diag", 404, 69634},
    };
    for (const auto& c : refused) {
        const e2e::Response r = get(c.path);
        EXPECT_EQ(r.status, c.status) << c.path << "\n" << r.body;
        EXPECT_EQ(firstCode(e2e::bodyOf(r)), c.code) << c.path;
    }
    // The injected failures were lifted earlier; the patch of the controller record is still to be
    // taken away, followed by its event.
    ASSERT_EQ(sim("patch 0 ctrl clear"), "ok");
    ASSERT_EQ(sim("event 0 37").rfind("ok", 0), 0u);
    ASSERT_EQ(sim("settle"), "ok");
}

// The elements of an operations list: a descriptor by its type, a drive's
// or virtual drive's list element by its path below the controller, and an element that
// was no object as "{}".
std::vector<std::string> operationsOf(const json::Object& list)
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < values(list).Size(); ++i) {
        const json::Object& e = at(values(list), i);
        const json::Object& properties = e["properties"];
        // An element without a self link gets an empty text, so the searches below find nothing
        // and it is named by its type alone.
        const std::string self = e.Has("self") ? text(member(e, "self"), "uri") : std::string();
        if (self.find("/physicalDevices/") != std::string::npos || self.find("/virtualDrives/") != std::string::npos) {
            // "/gen7/" has six characters; the two more skip the controller's id and the slash
            // after it. ".../gen7/0/physicalDevices/8/operations/REBUILD" becomes
            // "physicalDevices/8/operations/REBUILD". This needs an id of one digit, as the
            // simulated controllers have.
            out.push_back(self.substr(self.find("/gen7/") + 8));
        } else if (properties.Has("type")) {
            // The controller can have two "CONFIGURATION" descriptors that differ only in their
            // sub-type, so the label has to carry it.
            const bool tidewell = properties.Has("subType") && text(properties, "subType") == "TIDEWELL";
            std::string label = text(properties, "type") + (tidewell ? " TIDEWELL" : "");
            // A descriptor of one of the controller's logs is named after it
            // ("event REPORT"), apart from the controller's own.
            const std::size_t ops = self.rfind("/operations/");
            // Finds the slash before the path segment that stands in front of "/operations/". The
            // test for 0 keeps ops - 1 from wrapping round to the largest value.
            const std::size_t owner = ops == std::string::npos || ops == 0 ? std::string::npos : self.rfind('/', ops - 1);
            if (owner != std::string::npos) {
                const std::string name = self.substr(owner + 1, ops - owner - 1);
                // ".../gen7/0/event/operations/REPORT" has "event" in that place and becomes
                // "event REPORT". In ".../gen7/0/operations/REPORT" the segment is the id "0",
                // digits only, so the label stays "REPORT".
                if (name.find_first_not_of("0123456789") != std::string::npos) label = name + " " + label;
            }
            out.push_back(label);
        } else if (e.Has("self")) {
            const std::string uri = text(member(e, "self"), "uri");
            out.push_back(uri.substr(uri.find("/gen7/") + 8));
        } else {
            // "{}" stands for an element with nothing but empty properties. Anything else of an
            // unknown shape becomes "?", which is in no expected list and so makes the comparison
            // fail.
            out.push_back(e.Size() == 1 && properties.Size() == 0 ? "{}" : "?");
        }
    }
    return out;
}

// Only the controller's own descriptors.
std::vector<std::string> controllerOperationsOf(const json::Object& list)
{
    std::vector<std::string> out;
    // The names of drive and virtual-drive operations are paths and contain a slash; the
    // controller's own labels have none.
    for (const std::string& o : operationsOf(list))
        if (o != "{}" && o.find('/') == std::string::npos) out.push_back(o);
    return out;
}

std::vector<std::string> without(std::vector<std::string> list, const std::vector<std::string>& removed)
{
    // The list is passed by value, so the caller's copy stays whole and can be used for several
    // cases. Whole labels are compared: removing "CONFIGURATION" would leave "CONFIGURATION
    // TIDEWELL" in place. The order of the rest does not change.
    for (const std::string& r : removed) list.erase(std::remove(list.begin(), list.end(), r), list.end());
    return list;
}

// The label operationsOf gives to the second of the two configuration descriptors.
const char* const TIDEWELL_CONFIGURATION = "CONFIGURATION TIDEWELL";

// The host-bus adapters' dumps: the IT route's identity, and for an IR3
// controller the IR route's storage, permissions and whole record, on top
// of what the front door and the IT route wrote.
TEST_F(ControllerRoutes, HbaDiagnosticsGiveIdentityAndForwardIr3ToItsRoute)
{
    const json::Object it = getJson("/1.0/servers/0/controllers/gen7/2/diag");
    EXPECT_EQ(text(it, "sasAddress"), "0x5000000000000b01");
    // The device id is given twice, at the top and inside "pci", and both must agree.
    EXPECT_EQ(text(it, "deviceId"), text(member(it, "pci"), "deviceId"));
    EXPECT_EQ(memberNames(member(it, "pci")),
              (std::vector<std::string>{"bus", "vendorId", "deviceId", "subVendorId", "subDeviceId", "controllerId"}));
    EXPECT_EQ(number(member(it, "pci"), "bus"), 4);
    EXPECT_EQ(number(it, "ctrlId"), 2);
    // An IT controller's dump stops at the identity; the whole record is for controllers that are
    // sent on to the IR route.
    EXPECT_FALSE(it.Has("ctrlInfo"));

    const std::string prefix = rig->uriPrefix();
    // The same controller is asked through the front door, through the IT route and through the IR
    // route itself. The loop holds all three to the same content, except for the member noted
    // below.
    for (const char* path : {"/1.0/servers/0/controllers/gen7/3/diag", "/1.0/servers/0/it/controller/gen7/3/diag",
                             "/1.0/servers/0/ir3/controller/gen7/3/diag"}) {
        SCOPED_TRACE(path);
        const e2e::Response r = get(path);
        ASSERT_EQ(r.status, 200) << r.body;
        const json::Object ir = e2e::bodyOf(r);
        EXPECT_EQ(firstCode(ir), 0);
        EXPECT_EQ(text(ir, "subType"), "IR3");
        EXPECT_EQ(number(ir, "busId"), 5);
        // The IT route's member stays where the IR route does not write.
        EXPECT_EQ(ir.Has("pci"), std::string(path).find("/ir3/") == std::string::npos);
        // Whichever route was asked, the link leads to the front door's address.
        EXPECT_EQ(text(member(ir, "uri"), "self"), prefix + "/1.0/servers/0/controllers/gen7/3");
        EXPECT_EQ(text(member(ir, "uri"), "root"), prefix + "/");
        EXPECT_EQ(memberNames(member(ir, "storage")),
                  (std::vector<std::string>{"total", "usable", "used", "cache", "free"}));
        EXPECT_EQ(text(member(ir, "metaData"), "unit"), "MB");
        EXPECT_EQ(memberNames(member(ir, "isConfigAllowed")), (std::vector<std::string>{"addConfig", "clearConfig"}));
        const json::Object& record = ir["ctrlInfo"];
        EXPECT_EQ(text(record, "productName"), "SIM-IR3 Z300");
        EXPECT_EQ(number(record, "maxLDs"), 2);
        // The two members are compared with each other, so the test does not depend on how many
        // nodes the record names.
        EXPECT_EQ(number(record, "maxHANodes"), number(record, "clusterPermitted"));
        // Six characters are "0x" and four digits.
        EXPECT_EQ(text(member(record, "pci"), "vendorId").size(), 6u);
        EXPECT_EQ(text(member(record, "hostInterface"), "portAddr"), "0x5000000000000c01");
        EXPECT_EQ(member(record, "ctrlProp")["perfTunerValues"].CastTo<json::Array>().Size(), 2u);
        EXPECT_TRUE(member(record, "imageComponent").Has("fwVersion"));
        EXPECT_TRUE(record.Has("driverVersion"));
        EXPECT_FALSE(record.Has("expanderFwVersion"));
        EXPECT_EQ(memberNames(record).back(), "iov");
    }
    // Both routes check the id themselves when they are called without the front door.
    for (const char* path : {"/1.0/servers/0/ir3/controller/gen7/3a/diag", "/1.0/servers/0/it/controller/gen7/3a/diag"}) {
        const e2e::Response r = get(path);
        EXPECT_EQ(r.status, 404) << path;
        EXPECT_EQ(firstCode(e2e::bodyOf(r)), 69633) << path;
    }
}

TEST_F(ControllerRoutes, OperationsListAsksTheRowsOfItsModeInOrder)
{
    std::vector<std::string> full = {"PATROL-READ", "CONFIGURATION",     "PINNED-CACHE", TIDEWELL_CONFIGURATION,
                                     "FW-FLASH",    "CONSISTENCY-CHECK", "LINK-SPEED",   "SECURITY",
                                     "TIDEWELL",    "ttylog REPORT",     "REPORT",       "event REPORT",
                                     "PERSONALITY", "BEHAVIOR",          "PROFILE"};
    // The ids 8 to 33 are 26 drives with 14 operations each, 364 entries. The eight virtual drives
    // add 11 each, 88, and with the 15 entries above and the two at the end the full list has 469.
    for (int id = 8; id <= 33; ++id)
        for (const char* type : {"REBUILD", "COPYBACK", "STATE-CHANGE", "CLEAR", "LOCATE", "REMOVAL", "SPARE", "ERASE",
                                 "PATROL-READ", "SECURITY", "INITIALIZATION", "SANITIZE", "MARK-MISSING",
                                 "REPLACE-MISSING"})
            full.push_back("physicalDevices/" + std::to_string(id) + "/operations/" + type);
    // Then each virtual drive's operations, but the enhanced drive's (7),
    // which are its physical drive's.
    for (int target : {0, 1, 2, 3, 4, 5, 6, 8})
        for (const char* type : {"DELETE", "ERASE", "LOCATE", "CONSISTENCY-CHECK", "INITIALIZATION",
                                 "BACKGROUND-CONSISTENCY-CHECK", "TIDEWELL", "EXPANSION", "MODIFY", "HIDE", "UNMAP"})
            full.push_back("virtualDrives/" + std::to_string(target) + "/operations/" + type);
    full.push_back("FACTORY-REPURPOSE");
    full.push_back("DFC-POWER-CONTROL");
    const std::string qx = "/1.0/servers/0/controllers/gen7/0/operations";
    // Only the known modes change the list. 0, 7, a text, an empty value and a member of another
    // name all give the same full list.
    for (const char* query : {"", "?queryparam=0", "?queryparam=7", "?queryparam=abc", "?queryparam=", "?other=1"}) {
        const json::Object list = getJson(qx + query);
        EXPECT_EQ(operationsOf(list), full) << query;
        EXPECT_EQ(number(list, "count"), full.size()) << query;
        EXPECT_EQ(firstCode(list), 0) << query;
    }

    // Mode 1 has its own order and not the full list's: "PINNED-CACHE" comes after "SECURITY"
    // here, and "PROFILE" before "PERSONALITY". The order is part of the comparison.
    const std::vector<std::string> mode1 = {"PATROL-READ",
                                            "CONFIGURATION",
                                            TIDEWELL_CONFIGURATION,
                                            "FW-FLASH",
                                            "CONSISTENCY-CHECK",
                                            "LINK-SPEED",
                                            "SECURITY",
                                            "PINNED-CACHE",
                                            "TIDEWELL",
                                            "ttylog REPORT",
                                            "REPORT",
                                            "event REPORT",
                                            "PROFILE",
                                            "PERSONALITY",
                                            "BEHAVIOR",
                                            "LANE-SPEED",
                                            "FACTORY-REPURPOSE",
                                            "DFC-POWER-CONTROL"};
    const std::vector<std::string> mode4 = {
        "PATROL-READ",  "CONSISTENCY-CHECK", "LINK-SPEED",        "snapDump REPORT",
        "SECURITY",     "PINNED-CACHE",      "ttylog REPORT",     "REPORT",
        "event REPORT", "LANE-SPEED",        "FW-FLASH",          "PROFILE",
        "PERSONALITY",  "BEHAVIOR",          "FACTORY-REPURPOSE", "DFC-POWER-CONTROL"};
    // Mode 1 asks a software-RAID controller for its consistency check too.
    const std::vector<std::string> softwareRaidDrops = {TIDEWELL_CONFIGURATION, "FW-FLASH", "LINK-SPEED",
                                                        "ttylog REPORT"};
    const struct {
        const char* controller;
        const char* query;
        std::vector<std::string> expected;
    } cases[] = {
        {"0", "?queryparam=1", mode1},
        {"0", "?queryparam=3", {"CONFIGURATION", TIDEWELL_CONFIGURATION, "TIDEWELL"}},
        {"0", "?queryparam=4", mode4},
        {"0", "?queryparam=5", {"PROFILE", "PERSONALITY", "BEHAVIOR"}},
        {"0", "?queryparam=6", {"event REPORT"}},
        // A software-RAID controller is of a kind of its own: no controller
        // patrol read or consistency check; in mode 1 it keeps "SECURITY".
        {"1", "?queryparam=1", without(without(mode1, softwareRaidDrops), {"PATROL-READ", "CONSISTENCY-CHECK"})},
        // A controller of another kind has no controller patrol read or
        // consistency check.
        {"2", "", without(controllerOperationsOf(getJson(qx)), {"PATROL-READ", "CONSISTENCY-CHECK"})},
        {"2", "?queryparam=4", without(mode4, {"PATROL-READ", "CONSISTENCY-CHECK"})},
    };
    for (const auto& c : cases) {
        const json::Object list =
            getJson(std::string("/1.0/servers/0/controllers/gen7/") + c.controller + "/operations" + c.query);
        // Only the controller's own entries are compared, because the cases use controllers whose
        // drives and virtual drives differ.
        EXPECT_EQ(controllerOperationsOf(list), c.expected) << c.controller << c.query;
    }
    // The full list of a software-RAID controller has no "SECURITY" either.
    EXPECT_EQ(controllerOperationsOf(getJson("/1.0/servers/0/controllers/gen7/1/operations")),
              without(controllerOperationsOf(getJson(qx)), {"PATROL-READ", TIDEWELL_CONFIGURATION, "FW-FLASH",
                                                            "CONSISTENCY-CHECK", "LINK-SPEED", "SECURITY",
                                                            "ttylog REPORT"}));

    const struct {
        const char* path;
        long status;
        long code;
    } refusals[] = {
        {"/1.0/servers/0/controllers/gen7/12a/operations", 404, 69633},
        {"/1.0/servers/0/controllers/gen7/65536/operations", 404, 69634},
    };
    for (const auto& r : refusals) {
        const e2e::Response answer = get(r.path);
        EXPECT_EQ(answer.status, r.status) << r.path;
        EXPECT_EQ(firstCode(e2e::bodyOf(answer)), r.code) << r.path;
        // A refusal must not contain a list, not even an empty one.
        EXPECT_FALSE(e2e::bodyOf(answer).Has("values")) << r.path;
    }
}

TEST_F(ControllerRoutes, OperationsInProgressFollowTheDrivesState)
{
    const std::string path = "/1.0/servers/0/controllers/gen7/0/operations?queryparam=2";
    // Cuts each link after "/gen7/0/", which is eight characters long, so the helper serves
    // controller 0 only. A descriptor of the controller itself then starts with "operations/".
    const auto selfPaths = [](const json::Object& list) {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < values(list).Size(); ++i) {
            const std::string uri = text(member(at(values(list), i), "self"), "uri");
            out.push_back(uri.substr(uri.find("/gen7/0/") + 8));
        }
        return out;
    };
    // Nothing is running at first, so all entries seen later come from the patches.
    EXPECT_EQ(selfPaths(getJson(path)), std::vector<std::string>{});

    // A running rebuild and a paused copyback are listed, a sanitize that
    // is only paused is not; a running consistency check of a virtual drive.
    ASSERT_EQ(sim("patch 0 pd 8 _QX_PD_INFO progInfo.active=0x01 progInfo.paused=0x48"), "ok");
    // One event follows for both patches, so they are set before it is raised.
    ASSERT_EQ(sim("patch 0 ld 0 _QX_LD_INFO progInfo.active=0x01"), "ok");
    ASSERT_EQ(sim("event 0 308").rfind("ok", 0), 0u);
    // Once the event has landed, the first read shows both records.
    ASSERT_EQ(sim("settle"), "ok");
    // The virtual drive's check also asks the controller's.
    const std::vector<std::string> expected = {"physicalDevices/8/operations/REBUILD",
                                               "physicalDevices/8/operations/COPYBACK",
                                               "virtualDrives/0/operations/CONSISTENCY-CHECK",
                                               "operations/CONSISTENCY-CHECK"};
    const json::Object list = getJson(path);
    // Element 0 is read next, so a list that differs has to end the test here.
    ASSERT_EQ(selfPaths(list), expected);
    // Empty "parameters" and "progress" are dropped, the rest stays.
    const json::Object& first = at(values(list), 0);
    EXPECT_FALSE(first.Has("parameters"));
    EXPECT_FALSE(member(first, "properties").Has("progress"));
    EXPECT_EQ(text(member(first, "properties"), "type"), "REBUILD");

    // The last check asks again: once the patches are gone, the list must be empty, which shows
    // that no finished operation is kept.
    ASSERT_EQ(sim("patch 0 pd 8 clear"), "ok");
    ASSERT_EQ(sim("patch 0 ld 0 clear"), "ok");
    ASSERT_EQ(sim("event 0 308").rfind("ok", 0), 0u);
    ASSERT_EQ(sim("settle"), "ok");
    EXPECT_EQ(selfPaths(getJson(path)), std::vector<std::string>{});
}

TEST_F(ControllerRoutes, DownloadServesAFileTheServerWroteOnce)
{
    // The test runs on the same machine as the server and looks into its report folder directly,
    // beside asking over HTTP.
    const std::string folder = rig->home() + "/report/";
    const auto offered = rig->request("PUT", rig->uriPrefix() + "/1.0/e2e/reports/ctrl_report.log",
                                      "{\"text\": \"line one\\nline two\\n\"}");
    ASSERT_EQ(offered.body.find("true") != std::string::npos, true) << offered.body;

    // The one successful download of this file. Asking for it again is among the refusals below.
    const e2e::Response first = get("/1.0/servers/0/download/ctrl_report.log");
    EXPECT_EQ(first.status, 200);
    EXPECT_EQ(first.body, "line one\nline two\n");
    EXPECT_EQ(first.headers.at("content-type"), "application/plain");
    // access returns 0 for a file that exists, so another value means that the download has
    // removed it.
    EXPECT_NE(access((folder + "ctrl_report.log").c_str(), F_OK), 0);

    // A report named with capitals, as the server report is, is found by the
    // lower-cased path its download arrives with; a name that differs from
    // it only in case is not offered beside it.
    auto writeNamed = [&](const char* name, const char* text) {
        // Name and text are pasted into the JSON as they are, so they must not contain quotes or
        // backslashes.
        return rig->request("PUT", rig->uriPrefix() + "/1.0/e2e/reports/named",
                            std::string("{\"name\": \"") + name + "\", \"text\": \"" + text + "\"}");
    };
    const e2e::Response named = writeNamed("Json_ServerReport.log", "report");
    ASSERT_NE(named.body.find("true"), std::string::npos) << named.body;
    // Sent while the first report is still waiting. The two names are the same in lower case, so a
    // download could not tell them apart.
    const e2e::Response clash = writeNamed("JSON_serverreport.log", "other");
    EXPECT_NE(clash.body.find("false"), std::string::npos) << clash.body;
    const e2e::Response report = get("/1.0/servers/0/download/Json_ServerReport.log");
    EXPECT_EQ(report.status, 200);
    EXPECT_EQ(report.body, "report");
    EXPECT_NE(access((folder + "Json_ServerReport.log").c_str(), F_OK), 0);

    // A file the server did not write is refused and left where it is.
    e2e::writeFile(folder + "planted.log", "planted");
    // A report already fetched, a file that was not offered, an encoded "..", an encoded absolute
    // path and a name that never existed. All five get the same status and code, so the answer
    // does not tell whether a file is there.
    const struct {
        const char* id;
    } refused[] = {{"ctrl_report.log"}, {"planted.log"}, {"%2e%2e"}, {"%2fetc%2fpasswd"}, {"nothing.zip"}};
    for (const auto& r : refused) {
        const e2e::Response answer = get(std::string("/1.0/servers/0/download/") + r.id);
        EXPECT_EQ(answer.status, 400) << r.id;
        EXPECT_EQ(firstCode(e2e::bodyOf(answer)), 69633) << r.id;
    }
    // Being refused must not remove the file either, unlike a download that succeeds.
    EXPECT_EQ(e2e::readFile(folder + "planted.log"), "planted");
}

TEST(ControllerListGenerations, SettingChoosesTheGenerationsListed)
{
    // The accounts of this test need the wrapper library, so without it the test is skipped and
    // not failed.
    if (e2e::nssWrapperLibrary().empty()) GTEST_SKIP() << "libnss_wrapper.so (package libnss-wrapper) is not installed";
    const struct {
        const char* setting;
        std::vector<std::string> controllers;  // the ids' generations, in list order
    } cases[] = {
        {"7", {"gen7/0", "gen7/1", "gen7/2", "gen7/3", "gen7/4"}},
        {"8", {"gen8/0", "gen8/1"}},
        {"9", {}},
    };
    for (const auto& c : cases) {
        // Each setting gets a folder and a server of its own, because the setting is handed over
        // in the configuration the server is started with.
        const std::string folder = e2e::uniqueTempDir("zaltra-e2e-generations");
        e2e::RigOptions options;
        options.extraPlugins.push_back(ZALTRA_E2E_STAND_INS);
        e2e::useFixtureAccounts(options, folder);
        options.config = {std::string("ctrl_gen_api_ver = ") + c.setting};
        {
            // The inner block ends the server's life before removeTree deletes the folder it was
            // given.
            e2e::ServerRig rig(options);
            // This test has no shared session, so it logs in itself. The read-only account is
            // enough for the list.
            const std::string login = e2e::cookieHeader(
                rig.request("POST", rig.uriPrefix() + "/1.0/servers/0/login", e2e::loginBody("viewer", "V1ew-pass")));
            const json::Object list =
                e2e::bodyOf(rig.request("GET", rig.uriPrefix() + "/1.0/servers/0/controllers", "", {login}));
            std::vector<std::string> seen;
            for (std::size_t i = 0; i < values(list).Size(); ++i) {
                const std::string id = identity(at(values(list), i));
                const std::size_t gen = id.find("/gen");
                // Takes the part between the slash before "gen" and the first "?" or blank:
                // ".../gen7/0 QX" gives "gen7/0".
                seen.push_back(id.substr(gen + 1, id.find_first_of("? ", gen) - gen - 1));
            }
            EXPECT_EQ(seen, c.controllers) << c.setting;
            // With setting 9 no controller is listed; the answer is still a list, with a count of
            // 0.
            EXPECT_EQ(number(list, "count"), c.controllers.size()) << c.setting;
        }
        e2e::removeTree(folder);
    }
}

}  // namespace
// The IR3 controller's configuration service, through the front door, the
// IT route and its own: limits, what is configured, the levels with their
// drive counts, the five free drives' classes and sub-disk group and the
// layouts they allow; with no free drive it offers no layout. An IT
// controller has none.
TEST_F(ControllerRoutes, HbaConfigurationServiceOffersWhatTheFreeDrivesAllow)
{
    const std::string prefix = rig->uriPrefix();
    // Three addresses for one controller; the loop expects the same answer from all of them, so
    // the content must not depend on the route taken.
    for (const char* path : {"/1.0/servers/0/controllers/gen7/3/configurationservice",
                             "/1.0/servers/0/it/controller/gen7/3/configurationservice",
                             "/1.0/servers/0/ir3/controller/gen7/3/configurationservice"}) {
        SCOPED_TRACE(path);
        const e2e::Response r = get(path);
        ASSERT_EQ(r.status, 200) << r.body;
        const json::Object body = e2e::bodyOf(r);
        EXPECT_EQ(firstCode(body), 0);
        const json::Object& value = body["value"];
        // The link is written with a capital S although the requests use lower case, and it names
        // the front door whichever route was asked.
        EXPECT_EQ(text(member(value, "self"), "uri"),
                  prefix + "/1.0/servers/0/controllers/gen7/3/configurationService");
        EXPECT_EQ(text(member(value, "uris"), "controller"), prefix + "/1.0/servers/0/controllers/gen7/3");
        const json::Object& p = value["properties"];
        EXPECT_EQ(memberNames(p), (std::vector<std::string>{"maxLimit", "configured", "isConfigurationAllowed",
                                                            "raidLevels", "availableTargetIds", "configurable",
                                                            "diskGroups", "settings", "allowedConfiguration",
                                                            "allowedSimpleConfiguration"}));
        EXPECT_EQ(number(member(p, "maxLimit"), "virtualDrive"), 2);
        EXPECT_EQ(number(member(p, "maxLimit"), "configurablePhysicalDevice"), 16) << "16 when the record says 0";
        EXPECT_EQ(number(member(p, "configured"), "physicalDevices"), 3);
        EXPECT_EQ(number(member(p, "configured"), "virtualDrive"), 1);
        EXPECT_EQ(number(member(p, "configurable"), "physicalDevices"), 5);
        // Two virtual drives are allowed and one exists, so a single id is left, and it is 1.
        EXPECT_EQ(dump(p["availableTargetIds"]), "[\n\t1\n]");
        std::vector<std::string> levels;
        const json::Array& raidLevels = p["raidLevels"];
        for (std::size_t i = 0; i < raidLevels.Size(); ++i) {
            const json::Object& l = at(raidLevels, i);
            // Packs each level and its limits into one text, such as "10:4-16", so that all levels
            // are compared at once.
            levels.push_back(text(l, "raidLevel") + ":" + std::to_string(int(number(l, "minDisks"))) + "-" +
                             std::to_string(int(number(l, "maxDisks"))));
        }
        EXPECT_EQ(levels, (std::vector<std::string>{"0:1-32", "1:2-2", "1E:3-32", "10:4-16"}));
        // Five free drives: a RAID 10 of four has its distribution.
        EXPECT_TRUE(at(raidLevels, 3).Has("physicalDeviceDistribution"));
        const json::Array& groups = p["diskGroups"];
        // The entry at index 8 is read below, so the number has to be right before the test goes
        // on.
        ASSERT_EQ(groups.Size(), 9u) << "eight classes and one sub-disk group";
        EXPECT_EQ(text(at(groups, 0), "groupName"), "HDD-SAS-512B");
        EXPECT_EQ(at(groups, 0)["physicalDevices"].CastTo<json::Array>().Size(), 5u);
        // The sub-disk group has the number 10 although it stands ninth in the list. The simple
        // layouts further down refer to this number and not to the position.
        EXPECT_EQ(number(at(groups, 8), "groupId"), 10);
        EXPECT_EQ(text(at(groups, 8), "groupName"), "UNKNOWN");
        const json::Object& settings = at(p["settings"], 0);
        EXPECT_EQ(text(member(settings, "writePolicy"), "default"), "WRITE-THRU");
        EXPECT_EQ(dump(member(settings, "protection")["allowed"]), "[\n\t\"NONE\",\n\t\"TYPE2\"\n]");
        // The 1E is listed, yet in no configuration: its creation is refused.
        std::string allowed;
        // raidId is the position in the list of levels: 0, 1 and 3 are RAID 0, 1 and 10, and the 2
        // that is left out is the 1E. The comma goes in front of every entry but the first.
        for (int raid : {0, 1, 3})
            allowed += std::string(raid ? ",\n" : "") + "\t{\n\t\t\"raidId\" : " + std::to_string(raid) +
                       ",\n\t\t\"groupId\" : 1,\n\t\t\"settingId\" : 1\n\t}";
        EXPECT_EQ(dump(p["allowedConfiguration"]), "[\n" + allowed + "\n]");
        const json::Object& simple = at(p["allowedSimpleConfiguration"], 0);
        EXPECT_EQ(number(simple, "groupId"), 10);
        // Five free drives allow groups of one to five.
        EXPECT_EQ(dump(at(simple["options"], 0)["physicalDevicePerDriveGroup"]),
                  "[\n\t1,\n\t2,\n\t3,\n\t4,\n\t5\n]");
    }

    // Without a free drive nothing can be laid out.
    const auto properties = [&] {
        return json::Object(member(getJson("/1.0/servers/0/ir3/controller/gen7/3/configurationservice"), "value")
                                ["properties"]);
    };
    const auto control = [](const std::string& line) { return sim(line); };
    // Four of the five free drives fail here, and the fifth, drive 4, fails in the check that
    // follows. Its command marks the change, so the first read must already see no free drive.
    for (int id : {9, 10, 11, 12}) ASSERT_EQ(sim("pd 3 " + std::to_string(id) + " fail"), "ok");
    EXPECT_TRUE(changedOnceMarked(
        properties, [](const json::Object& p) { return !p.Has("allowedSimpleConfiguration"); }, "pd 3 4 fail",
        control));
    const json::Object none = properties();
    EXPECT_FALSE(none.Has("allowedConfiguration"));
    EXPECT_EQ(number(member(none, "configurable"), "physicalDevices"), 0);
    // The eight classes are listed even when they are empty; the sub-disk group needs free drives
    // and is gone.
    EXPECT_EQ(none["diskGroups"].CastTo<json::Array>().Size(), 8u);
    // All five drives are made free again, the one that failed through changedOnceMarked included.
    for (int id : {4, 9, 10, 11, 12}) ASSERT_EQ(sim("pd 3 " + std::to_string(id) + " state=unconfigured"), "ok");

    // IT, software-RAID and IR2 controllers have no configuration service.
    for (const char* id : {"1", "2", "4"}) {
        // The lack of the service is not an error: the answer is 200 with an empty object.
        const e2e::Response r = get(std::string("/1.0/servers/0/controllers/gen7/") + id + "/configurationservice");
        EXPECT_EQ(r.status, 200) << id;
        EXPECT_EQ(e2e::bodyOf(r).Size(), 0u) << id << " " << r.body;
    }
    const e2e::Response bad = get("/1.0/servers/0/ir3/controller/gen7/3a/configurationservice");
    EXPECT_EQ(bad.status, 404);
    EXPECT_EQ(firstCode(e2e::bodyOf(bad)), 69633);
}
