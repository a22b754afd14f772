// The physical functions of Gen8 controllers through lighttpd: the first
// simulated Gen8 controller presents a supervisor (function 0) and a host
// function (function 1, which starts with virtual drive 0), the second has
// no multifunction support. On the first, drives 0 to 3 are the members
// of the boot array and drive 4 its global spare; the suite's topology
// adds a second free drive, 6, beside drive 5. Writes reach the simulator and the next read
// shows them; refused writes leave no write command in the trace. Also the
// controller's operation list, with a drive operation in progress, and the
// refresh of the Gen8 controller list.

#include "Accounts.h"
#include "Answers.h"
#include "ReportFolder.h"
#include "Rig.h"
#include "WriteRouteRows.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "SimModel.h"
#include "libsysbase/Json.h"

namespace {

using e2e::flags;
using e2e::texts;

// Sends HTTP requests for a Gen8 controller's functions, operations, slot power and reports, and
// judges them by the answer, the next read and the commands the simulator traced. The fixture
// prepares a topology and a trace file through the rig's options. After that, call() and get()
// speak to the server, while sim() and model() steer and read the simulator behind it. The rig,
// the simulated controllers and the trace outlive a single test, so a test clears the trace before
// counting and undoes what TearDown does not restore. The counters in the later blocks look for
// one opcode, where writesInTrace() counts whatever may write.
const char* const SIM_CONTROLLER = "5";
// The simulator's own numbers, which differ from the positions in the URLs: 5 is gen8/0 and 6 is
// gen8/1. They are texts because they go into sim() commands; std::stoi turns the first into an
// array index for the topology and the model, so position and number have to agree there.
const char* const SIM_PLAIN_CONTROLLER = "6";
// Kept apart from the paths because call() puts it in front. URIs in answers and request bodies
// carry it already, so a URI taken from an answer has to lose this prefix before it goes back into
// call().
const std::string PREFIX = "/orvane/storage/qx/api";
const std::string BASE = "/1.0/servers/0/controllers/gen8/0";
const std::string PLAIN = "/1.0/servers/0/controllers/gen8/1";
const std::string FUNCTION = BASE + "/physicalfunctions/1";

// The type is checked before the cast, since a static_cast to the wrong element type would be
// undefined. A mistyped member therefore shows up as a readable mismatch instead of a crash.
std::string text(const json::UnknownElement& e)
{
    return e.type() == json::Type::String ? static_cast<const json::String&>(e).Value() : "<not a text>";
}
// Gives -1 for an element that is not a number. No check here expects -1, and the range checks
// start at 0, so a mistyped member fails them.
double number(const json::UnknownElement& e)
{
    return e.type() == json::Type::Number ? static_cast<const json::Number&>(e).Value() : -1;
}
// Reads the code of status entry i, the first one by default. With a single entry, code(answer, 1)
// gives -1 rather than reading past the end, so a missing second entry is an ordinary mismatch.
long long code(const json::Object& answer, std::size_t i = 0)
{
    const json::Array& status = answer["status"];
    if (status.Size() <= i) return -1;
    const json::Object& entry = status[i];
    return static_cast<long long>(number(entry["code"]));
}
std::size_t statusCount(const json::Object& answer) { return static_cast<const json::Array&>(answer["status"]).Size(); }

// Passes itself to its base as the template argument. NAME and prepare are static, so they can be
// used before a test object exists; the helpers are static too and work on the rig, sessions and
// folder the tests share.
class Gen8Functions : public e2e::LoggedInTest<Gen8Functions> {
public:
    static constexpr const char* NAME = "gen8functions";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        // The trace counters open this same path in the folder, so the name "trace" has to stay
        // equal in all of them.
        options.env["ZALTRA_SIM_TRACE"] = folder + "/trace";
        nlohmann::json topology = nlohmann::json::parse(e2e::readFile(ZALTRA_SOURCE_DIR "/ctlsim/topology.json"));
        // Slot 6 is chosen with care: with this drive, slots 0 to 6 are occupied and slot 7 stays
        // empty. The slot power tests count seven occupied slots and use 7 as the empty one, and
        // the device map tests need a second free drive beside 5.
        topology["controllers"][std::stoi(SIM_CONTROLLER)]["drives"].push_back(
            {{"deviceId", 6}, {"enclosure", 2}, {"slot", 6}, {"media", "HDD"}, {"interface", "SAS"},
             {"blocks", 3907029168ull}, {"serial", "SIMG81PD06"}, {"state", "unconfigured"}});
        // The changed copy goes into the test folder and the simulator is pointed at it, so the
        // topology in the source tree stays as it was for other suites.
        e2e::writeFile(folder + "/topology.json", topology.dump());
        options.env["ZALTRA_SIM_TOPOLOGY"] = folder + "/topology.json";
    }

protected:
    void TearDown() override
    {
        // Without a rig there is no server to restore, and call() would dereference a null
        // pointer.
        if (rig == nullptr) return;
        // This comes ahead of the restoring write, which has to answer 200 and must not meet a
        // failure that a test armed and did not use up.
        sim("clear");
        // What a test changed it puts back, so that the command layer's
        // cached records stay true to the model.
        EXPECT_EQ(call("PUT", FUNCTION, RESTORED).status, 200);
    }
    // Covers the three members the property tests change: name, enabled state and first device.
    // 65535 is the value the REPORTING-ORDER descriptor gives for clearing the first device.
    // Device maps, the function profile, slot power and the controller list are not covered, so
    // tests that change those undo it themselves.
    static constexpr const char* RESTORED =
        R"({"name": "Host function 1", "status": {"isEnabled": 1}, "reportingOrder": {"firstDevicePersistentId": 65535}})";

    // Takes a path without PREFIX. A null session stands for the administrator; it is resolved
    // inside the body, at the time of the call, because the session is created after this
    // declaration is compiled.
    static e2e::Response call(const std::string& method, const std::string& path, const std::string& body = "",
                              const std::string* session = nullptr)
    {
        return rig->request(method, PREFIX + path, body, {session ? *session : *admin});
    }
    // For reads that must answer 200. The check is an EXPECT because ASSERT cannot be used in a
    // function that returns a value, so after a wrong status the body is still parsed and the test
    // goes on. Reads expected to fail go through call() instead.
    static json::Object get(const std::string& path, const std::string* session = nullptr)
    {
        const e2e::Response r = call("GET", path, "", session);
        EXPECT_EQ(r.status, 200) << path << " " << r.body;
        return e2e::bodyOf(r);
    }
    // Builds the full URI as the server writes it, PREFIX included, for comparing with answers and
    // for request bodies. It does not fit call(), which would add the prefix a second time.
    static std::string uri(const std::string& base, const char* collection, int id)
    {
        return PREFIX + base + "/" + collection + "/" + std::to_string(id);
    }
    // How many commands that may write the trace holds.
    static int writesInTrace() { return int(e2e::writesIn(e2e::readFile(*folder + "/trace")).size()); }
    // Called directly before the request under test, since the counters take in everything traced
    // since the last clear.
    static void clearTrace() { EXPECT_EQ(sim("trace clear"), "ok"); }
    // The drives the simulated host function exposes, by id.
    static std::vector<int> hostFunctionDrives()
    {
        // Asks the simulator's model rather than the server, so it shows what the controller holds
        // whatever the server has cached. The result is empty both when function 1 exposes no
        // drive and when there is no function 1.
        std::vector<int> ids;
        // Held in a named variable because the loop runs over a reference into it. Looping over
        // model()[...] directly would leave that reference pointing into a destroyed temporary.
        const nlohmann::json now = model();
        for (const nlohmann::json& f : now[std::stoi(SIM_CONTROLLER)]["gen8"]["functions"])
            if (f["id"] == 1) ids = f["drives"].get<std::vector<int>>();
        return ids;
    }
};

TEST_F(Gen8Functions, FunctionsAreListedAndDescribedFromTheSimulatedController)
{
    const json::Object list = get(BASE + "/physicalfunctions");
    // An ASSERT, since the lines below index values[0] and values[1]; the whole list is printed
    // when the count is wrong.
    ASSERT_EQ(number(list["count"]), 2) << json::Writer::ToString(list);
    const json::Array& values = list["values"];
    const json::Object& host = values[1];
    EXPECT_EQ(text(host["self"]["uri"]), PREFIX + BASE + "/physicalfunctions/1");
    const json::Object& p = host["properties"];
    EXPECT_EQ(text(p["displayId"]), "1");
    EXPECT_EQ(number(p["physicalFunctionId"]), 1);
    // Every entry names the supervisor.
    EXPECT_EQ(number(p["supervisorPhysicalFunction"]), 0);
    EXPECT_EQ(number(static_cast<const json::Object&>(values[0])["properties"]["supervisorPhysicalFunction"]), 0);
    EXPECT_EQ(text(p["functionType"]), "NVMe");
    EXPECT_EQ(text(p["name"]), "Host function 1");
    EXPECT_EQ(text(p["serialNumber"]), "SIMG80001-F1");
    EXPECT_EQ(number(p["status"]["isSupervisor"]), 0);
    EXPECT_EQ(number(p["status"]["isEnabled"]), 1);
    // Just the two ends of the address are pinned: its first seven characters, and the last one,
    // which has to be 1 for function 1. What lies between is left open.
    EXPECT_EQ(text(p["address"]).substr(0, 7), "0x0000:");
    EXPECT_EQ(text(p["address"]).back(), '1');
    // The host function can be switched on and off, while the supervisor, entry 0, reports
    // isEnabled as not modifiable.
    EXPECT_TRUE(static_cast<const json::Boolean&>(host["modifiableProperties"]["isEnabled"]).Value());
    EXPECT_FALSE(static_cast<const json::Boolean&>(
                     static_cast<const json::Object&>(values[0])["modifiableProperties"]["isEnabled"])
                     .Value());
    EXPECT_EQ(text(host["uris"]["operations"]), PREFIX + BASE + "/physicalfunctions/1/operations");

    // A single function comes under "value", where the list uses "values". It is read with the
    // viewer's session, which shows that describing a function needs no write access.
    const json::Object one = get(FUNCTION, viewer);
    const json::Object& value = one["value"];
    EXPECT_EQ(text(value["self"]["type"]), "PHYSICAL-FUNCTION");
    EXPECT_EQ(number(value["properties"]["supervisorPhysicalFunction"]), 0);
    EXPECT_EQ(text(value["properties"]["name"]), "Host function 1");
    EXPECT_TRUE(static_cast<const json::Boolean&>(value["modifiableProperties"]["name"]).Value());

    // A function that is not there: empty properties.
    const json::Object missing = get(BASE + "/physicalfunctions/7");
    // get() also demands status 200 here, so an unlisted id is no error on this route. The
    // DEVICE-MAP route treats it differently and answers 404 for function 9.
    EXPECT_EQ(static_cast<const json::Object&>(missing["value"]["properties"]).Size(), 0u);
    // Without multifunction support: the success alone, and "value" with "self" alone.
    const json::Object none = get(PLAIN + "/physicalfunctions");
    EXPECT_FALSE(none.Has("values"));
    EXPECT_EQ(code(none), 0);
    const json::Object noneOne = get(PLAIN + "/physicalfunctions/0");
    EXPECT_EQ(static_cast<const json::Object&>(noneOne["value"]).Size(), 1u);
}

TEST_F(Gen8Functions, BadIdsAreRefusedBeforeAnyFunctionIsRead)
{
    // These ids are ones a lenient parser would accept: "1a" and "+1" read as 1, 4294967296 is
    // 2^32 and wraps to 0 in 32 bits, and 256 wraps to 0 in 8 bits, so each would reach an
    // existing controller or function. The status depends on the route, 400 for DEVICE-MAP and
    // REPORTING-ORDER and 404 for the others, while the code is the same.
    const struct {
        std::string path;
        long status;
    } cases[] = {
        {"/1.0/servers/0/controllers/gen8/1a/physicalfunctions", 404},
        {"/1.0/servers/0/controllers/gen8/-1/physicalfunctions", 404},
        {"/1.0/servers/0/controllers/gen8/4294967296/physicalfunctions", 404},
        {BASE + "/physicalfunctions/1a", 404},
        {BASE + "/physicalfunctions/+1", 404},
        {BASE + "/physicalfunctions/1a/operations/MODIFY", 404},
        {BASE + "/physicalfunctions/256/operations/MODIFY", 404},
        {BASE + "/physicalfunctions/1a/operations/DEVICE-MAP", 400},
        {BASE + "/physicalfunctions/256/operations/REPORTING-ORDER", 400},
        {BASE + "/physicalfunctions/1a/operations", 404},
    };
    for (const auto& c : cases) {
        const e2e::Response r = call("GET", c.path);
        EXPECT_EQ(r.status, c.status) << c.path << " " << r.body;
        EXPECT_EQ(code(e2e::bodyOf(r)), 69633) << c.path;
    }
}

TEST_F(Gen8Functions, APropertyWriteReachesTheControllerAndTheNextReadShowsIt)
{
    const json::Object before = get(FUNCTION + "/operations/MODIFY");
    // The pair follows the function's state: enabled gives false, true, and after the write below
    // has disabled it the same read gives true, false. Only the change away from the present state
    // is offered.
    EXPECT_EQ(flags(before["value"]["properties"]["isAllowed"]), (std::vector<bool>{false, true}));
    EXPECT_EQ(text(before["value"]["upon"]["uri"]), PREFIX + BASE + "/physicalfunctions/1");
    // A read-only caller is offered nothing.
    const json::Object offered = get(FUNCTION + "/operations/MODIFY", viewer);
    EXPECT_EQ(flags(offered["value"]["properties"]["isAllowed"]), (std::vector<bool>{false, false}));

    clearTrace();
    const e2e::Response put = call("PUT", FUNCTION, R"({"name": "Renamed", "status": {"isEnabled": 0}})");
    ASSERT_EQ(put.status, 200) << put.body;
    // Name and enabled state travel in one command, so a request with two members counts as one
    // write.
    EXPECT_EQ(writesInTrace(), 1);
    EXPECT_EQ(statusCount(e2e::bodyOf(put)), 1u);
    const json::Object after = get(FUNCTION);
    EXPECT_EQ(text(after["value"]["properties"]["name"]), "Renamed");
    EXPECT_EQ(number(after["value"]["properties"]["status"]["isEnabled"]), 0);
    const json::Object allowed = get(FUNCTION + "/operations/MODIFY");
    EXPECT_EQ(flags(allowed["value"]["properties"]["isAllowed"]), (std::vector<bool>{true, false}));

    // The first device: one the function exposes, a number kept whole.
    const json::Object offeredOrder = get(FUNCTION + "/operations/REPORTING-ORDER");
    // at() throws on an empty list, so a missing offer fails the test instead of reading past the
    // end.
    EXPECT_EQ(texts(offeredOrder["value"]["parameters"]["eligibleVDs"]).at(0), uri(BASE, "virtualDrives", 0));
    // Zero is a real device number here, virtual drive 0, and must not be taken for an absent
    // value. The next read gives it back as the text "0", while the value for clearing comes as a
    // number.
    ASSERT_EQ(call("PUT", FUNCTION, R"({"reportingOrder": {"firstDevicePersistentId": 0}})").status, 200);
    const json::Object order = get(FUNCTION + "/operations/REPORTING-ORDER");
    EXPECT_EQ(text(order["value"]["parameters"]["firstDevicePersistentId"]), "0");
    EXPECT_EQ(number(order["value"]["parameters"]["ClearFirstDevicePersistentId"]), 65535);
}

TEST_F(Gen8Functions, AWriteWithANoticeAnswersTheRebootEntries)
{
    // The failure is armed with count=1 and is used up by one write, so it is armed again in each
    // round. Both results still count as a success: status 200, with a first entry of code 0 and a
    // second entry for the notice.
    for (const char* result : {"1", "2"}) {
        ASSERT_EQ(sim(std::string("fail vorlex8 ") + SIM_CONTROLLER + " 0x06020200 status=" + result + " count=1"),
                  "ok");
        const e2e::Response r = call("PUT", FUNCTION, R"({"name": "Noticed"})");
        ASSERT_EQ(r.status, 200) << r.body;
        const json::Object answer = e2e::bodyOf(r);
        // Server "0" is this host: no new login after the reboot.
        ASSERT_EQ(statusCount(answer), 2u) << r.body;
        EXPECT_EQ(code(answer, 0), 0);
    }
}

TEST_F(Gen8Functions, TwoWritesOfOneFunctionAtOnceBothStay)
{
    // Each write reads the function's record, changes its own member and
    // writes the record back; with every library call slowed, two writes
    // at once would overlap and the later one put the earlier's member back.
    ASSERT_EQ(sim("latency 20000"), "ok");
    for (int round = 0; round < 2; ++round) {
        const std::string name = "Together " + std::to_string(round);
        // Gives 0 in round 0 and 1 in round 1. The function starts enabled, so both rounds really
        // change the state, and the name is new each time too; a lost write of either member would
        // therefore show in the read that follows.
        const int enabled = round % 2;
        // Each thread fills its own element and the array is read after both joins, so no lock is
        // needed. The expectations also wait until then and run on the test's own thread.
        e2e::Response answers[2];
        std::thread renaming([&] { answers[0] = call("PUT", FUNCTION, "{\"name\": \"" + name + "\"}"); });
        std::thread enabling([&] {
            answers[1] = call("PUT", FUNCTION, "{\"status\": {\"isEnabled\": " + std::to_string(enabled) + "}}");
        });
        renaming.join();
        enabling.join();
        EXPECT_EQ(answers[0].status, 200) << answers[0].body;
        EXPECT_EQ(answers[1].status, 200) << answers[1].body;
        const json::Object after = get(FUNCTION);
        EXPECT_EQ(text(after["value"]["properties"]["name"]), name);
        EXPECT_EQ(number(after["value"]["properties"]["status"]["isEnabled"]), enabled);
    }
    // Put back at once, so that the requests after this test do not run with the slowed library
    // calls.
    ASSERT_EQ(sim("latency 0"), "ok");
}

TEST_F(Gen8Functions, RefusedPropertyWritesSendNothing)
{
    // One character more than fits; the 31-character name after the loop is accepted.
    const std::string tooLong(32, 'n');
    // The second case breaks two rules, an overlong name and an empty status, and is answered with
    // the name's code 69639, so the length is judged first. 70000 would wrap to 4464 in 16 bits
    // and -1 to 65535, the value that clears the first device. 40 is in range but not exposed,
    // hence its different code, 5002.
    const struct {
        std::string path;
        std::string body;
        long status;
        long long code;
    } cases[] = {
        {PLAIN + "/physicalfunctions/0", R"({"name": "x"})", 400, 69637},
        {FUNCTION, "{\"name\": \"" + tooLong + "\", \"status\": {}}", 400, 69639},
        {FUNCTION, R"({"status": {}})", 400, 69637},
        {FUNCTION, R"({"status": {"isEnabled": true}})", 400, 69633},
        {FUNCTION, R"({"status": {"isEnabled": 0.5}})", 400, 69633},
        {FUNCTION, R"({"reportingOrder": {"firstDevicePersistentId": 70000}})", 400, 69633},
        {FUNCTION, R"({"reportingOrder": {"firstDevicePersistentId": -1}})", 400, 69633},
        // No device of that id is exposed to the function's host.
        {FUNCTION, R"({"reportingOrder": {"firstDevicePersistentId": 40}})", 400, 5002},
    };
    for (const auto& c : cases) {
        clearTrace();
        const e2e::Response r = call("PUT", c.path, c.body);
        EXPECT_EQ(r.status, c.status) << c.body << " " << r.body;
        EXPECT_EQ(code(e2e::bodyOf(r)), c.code) << c.body;
        EXPECT_EQ(writesInTrace(), 0) << c.body;
    }
    // A name of 31 characters fits.
    EXPECT_EQ(call("PUT", FUNCTION, "{\"name\": \"" + std::string(31, 'n') + "\"}").status, 200);
    // A read-only caller is refused by the server before the handler.
    clearTrace();
    EXPECT_EQ(call("PUT", FUNCTION, R"({"name": "x"})", viewer).status, 403);
    EXPECT_EQ(writesInTrace(), 0);
}

TEST_F(Gen8Functions, TheDeviceMapAssignsAndRemovesDevicesAndTheNextReadShowsIt)
{
    const std::string map = FUNCTION + "/operations/DEVICE-MAP";
    // Stays alive to the end of the test because parameters, below, is a reference into it.
    const json::Object before = get(map);
    const json::Object& parameters = before["value"]["parameters"];
    EXPECT_EQ(texts(parameters["assignedDevices"]["virtualDrives"]),
              (std::vector<std::string>{uri(BASE, "virtualDrives", 0)}));
    EXPECT_EQ(texts(parameters["unAssignedDevices"]["virtualDrives"]),
              (std::vector<std::string>{uri(BASE, "virtualDrives", 1)}));
    // Drives 0 to 4 are missing from this list on purpose: the members of the boot array and its
    // spare are not on offer, which leaves the free drives 5 and 6.
    EXPECT_EQ(texts(parameters["unAssignedDevices"]["physicalDevices"]),
              (std::vector<std::string>{uri(BASE, "physicalDevices", 5), uri(BASE, "physicalDevices", 6)}));
    EXPECT_EQ(flags(before["value"]["properties"]["isAllowed"]), (std::vector<bool>{true, true}));
    // A read-only caller sees the descriptor with empty lists.
    const json::Object seen = get(map, viewer);
    EXPECT_TRUE(texts(seen["value"]["parameters"]["assignedDevices"]["virtualDrives"]).empty());
    EXPECT_EQ(flags(seen["value"]["properties"]["isAllowed"]), (std::vector<bool>{false, false}));

    const std::string assign = R"({"action": "ASSIGN", "parameters": {"virtualDrives": [")" +
                               uri(BASE, "virtualDrives", 1) + R"("], "physicalDevices": [")" +
                               uri(BASE, "physicalDevices", 5) + R"("]}})";
    clearTrace();
    const e2e::Response assigned = call("POST", map, assign);
    ASSERT_EQ(assigned.status, 200) << assigned.body;
    // One virtual drive and one physical drive in the same request make two writes. A request
    // naming a single physical drive makes one, as a later test shows.
    EXPECT_EQ(writesInTrace(), 2);
    const json::Object after = get(map);
    EXPECT_EQ(texts(after["value"]["parameters"]["assignedDevices"]["virtualDrives"]),
              (std::vector<std::string>{uri(BASE, "virtualDrives", 0), uri(BASE, "virtualDrives", 1)}));
    EXPECT_EQ(texts(after["value"]["parameters"]["assignedDevices"]["physicalDevices"]),
              (std::vector<std::string>{uri(BASE, "physicalDevices", 5)}));
    EXPECT_TRUE(texts(after["value"]["parameters"]["unAssignedDevices"]["virtualDrives"]).empty());

    const std::string remove =
        R"({"action": "REMOVE", "parameters": {"virtualDrives": [")" + uri(BASE, "virtualDrives", 0) + R"("]}})";
    // The removal names virtual drive 0 alone, so drive 1, assigned just before, has to remain: a
    // removal takes out what it names and does not replace the list.
    ASSERT_EQ(call("POST", map, remove).status, 200);
    EXPECT_EQ(texts(get(map)["value"]["parameters"]["assignedDevices"]["virtualDrives"]),
              (std::vector<std::string>{uri(BASE, "virtualDrives", 1)}));

    // The function's operations: the three descriptors, in order.
    const json::Object operations = get(FUNCTION + "/operations");
    // An ASSERT on the count, then the order of the types. The function's REPORT route is not part
    // of this list, although it answers on its own.
    ASSERT_EQ(number(operations["count"]), 3);
    std::vector<std::string> types;
    for (const json::UnknownElement& e : static_cast<const json::Array&>(operations["values"]))
        types.push_back(text(static_cast<const json::Object&>(e)["properties"]["type"]));
    EXPECT_EQ(types, (std::vector<std::string>{"DEVICE-MAP", "MODIFY", "REPORTING-ORDER"}));
    EXPECT_EQ(number(get(PLAIN + "/physicalfunctions/0/operations")["count"]), 0);

    // TearDown does not touch the device map, so the test returns it to its start: virtual drive 1
    // and physical drive 5 are removed here, and virtual drive 0 is assigned again below.
    const std::string restore = R"({"action": "REMOVE", "parameters": {"virtualDrives": [")" +
                                uri(BASE, "virtualDrives", 1) + R"("], "physicalDevices": [")" +
                                uri(BASE, "physicalDevices", 5) + R"("]}})";
    ASSERT_EQ(call("POST", map, restore).status, 200);
    ASSERT_EQ(call("POST", map,
                   R"({"action": "ASSIGN", "parameters": {"virtualDrives": [")" + uri(BASE, "virtualDrives", 0) +
                       R"("]}})")
                  .status,
              200);
}

TEST_F(Gen8Functions, BadDeviceMapRequestsAreRefusedBeforeAnyWrite)
{
    const std::string map = FUNCTION + "/operations/DEVICE-MAP";
    // The list text goes in unquoted, so that a case can pass an empty list, several entries or a
    // bare number such as 5; quoted() makes a JSON string where one is wanted.
    auto body = [](const std::string& action, const std::string& member, const std::string& list) {
        return "{\"action\": \"" + action + "\", \"parameters\": {\"" + member + "\": [" + list + "]}}";
    };
    auto quoted = [](const std::string& t) { return "\"" + t + "\""; };
    std::string many;
    // Repeats one URI 256 times, with a comma before each but the first. 256 is the first count
    // that no longer fits in one byte.
    for (int i = 0; i < 256; ++i) many += (i ? "," : "") + quoted(uri(BASE, "physicalDevices", 0));
    // The action word is case-sensitive, so "assign" is refused. 65536 would wrap to drive 0 in 16
    // bits. An entry that does not name a listed device of this controller gives 5002, a list with
    // nothing in it 69637. An absent function is 404 with 69634, while a controller without
    // function support is 400 with 69637.
    const struct {
        std::string path;
        std::string body;
        long status;
        long long code;
    } cases[] = {
        {map, body("assign", "virtualDrives", quoted(uri(BASE, "virtualDrives", 1))), 400, 69633},
        {map, body("ASSIGN", "virtualDrives", ""), 400, 69637},
        {map, R"({"action": "ASSIGN", "parameters": {}})", 400, 69637},
        {map, body("ASSIGN", "physicalDevices", many), 400, 69633},
        // Another collection, controller or server; no digits; trailing text; beyond 16 bits; not listed.
        {map, body("ASSIGN", "virtualDrives", quoted(uri(BASE, "physicalDevices", 1))), 400, 5002},
        {map, body("ASSIGN", "virtualDrives", quoted(uri(PLAIN, "virtualDrives", 1))), 400, 5002},
        {map, body("ASSIGN", "virtualDrives", quoted(PREFIX + "/1.0/servers/9/controllers/gen8/0/virtualDrives/1")),
         400, 5002},
        {map, body("ASSIGN", "virtualDrives", quoted(PREFIX + BASE + "/virtualDrives/x")), 400, 5002},
        {map, body("ASSIGN", "virtualDrives", quoted(uri(BASE, "virtualDrives", 1) + "/x")), 400, 5002},
        {map, body("ASSIGN", "physicalDevices", quoted(PREFIX + BASE + "/physicalDevices/65536")), 400, 5002},
        {map, body("ASSIGN", "virtualDrives", quoted(uri(BASE, "virtualDrives", 9))), 400, 5002},
        {map, body("ASSIGN", "virtualDrives", "5"), 400, 5002},
        {BASE + "/physicalfunctions/9/operations/DEVICE-MAP",
         body("ASSIGN", "virtualDrives", quoted(uri(BASE, "virtualDrives", 1))), 404, 69634},
        {PLAIN + "/physicalfunctions/0/operations/DEVICE-MAP",
         body("ASSIGN", "virtualDrives", quoted(uri(PLAIN, "virtualDrives", 1))), 400, 69637},
    };
    for (const auto& c : cases) {
        clearTrace();
        const e2e::Response r = call("POST", c.path, c.body);
        // The body is cut to 200 characters because the case with 256 URIs would otherwise flood
        // the failure message.
        EXPECT_EQ(r.status, c.status) << c.body.substr(0, 200) << " " << r.body;
        EXPECT_EQ(code(e2e::bodyOf(r)), c.code) << c.body.substr(0, 200);
        EXPECT_EQ(writesInTrace(), 0) << c.body.substr(0, 200);
    }
    // A function that is not there, asked by a caller with full access.
    const e2e::Response missing = call("GET", BASE + "/physicalfunctions/9/operations/DEVICE-MAP");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(code(e2e::bodyOf(missing)), 69634);
}

TEST_F(Gen8Functions, ADriveWhoseUnitReadingListsNoReferenceIsNotMapped)
{
    // Free drive 6's unit reading answers an empty list of references: it
    // is refused alone or behind a drive that has one, and nothing is mapped.
    const std::string map = FUNCTION + "/operations/DEVICE-MAP";
    // The second list puts the acceptable drive 5 first. If drives were sent as they were checked,
    // drive 5 would already be mapped when drive 6 is refused; a trace without writes shows that
    // the whole list is checked before anything is sent.
    const std::string lists[] = {"\"" + uri(BASE, "physicalDevices", 6) + "\"",
                                 "\"" + uri(BASE, "physicalDevices", 5) + "\", \"" + uri(BASE, "physicalDevices", 6) + "\""};
    // A patch changes what the simulator answers; the event and the settle let the server's cached
    // records catch up with it. The event's answer is compared by its first two letters, since it
    // may say more than "ok". A failing ASSERT leaves just this lambda, not the test.
    auto refreshed = [] {
        ASSERT_EQ(sim(std::string("event ") + SIM_CONTROLLER + " 14").rfind("ok", 0), 0u);
        ASSERT_EQ(sim("settle"), "ok");
    };
    ASSERT_EQ(sim(std::string("patch ") + SIM_CONTROLLER + " pd 6 QX8_PD_LUN_LIST count=0"), "ok");
    refreshed();
    for (const std::string& list : lists) {
        clearTrace();
        const e2e::Response r =
            call("POST", map, R"({"action": "ASSIGN", "parameters": {"physicalDevices": [)" + list + "]}}");
        EXPECT_EQ(r.status, 400) << list << " " << r.body;
        EXPECT_EQ(code(e2e::bodyOf(r)), 5002) << r.body;
        EXPECT_EQ(writesInTrace(), 0) << list;
    }
    // The patch is taken back and the records are refreshed once more, so that later tests find
    // drive 6 mappable again. The last check also covers drive 5, which the second list named.
    ASSERT_EQ(sim(std::string("patch ") + SIM_CONTROLLER + " pd 6 clear"), "ok");
    refreshed();
    EXPECT_TRUE(texts(get(map)["value"]["parameters"]["assignedDevices"]["physicalDevices"]).empty());
}

// A drive mapped to the host function is exposed to its host: only one
// that holds no one else's data is offered and taken, a free drive or one
// the host sees on its own already. An array's member or a spare named is
// refused naming it before anything is sent; its array reaches the host
// as its virtual drives.
TEST_F(Gen8Functions, TheDeviceMapExposesOnlyADriveThatHoldsNoOneElsesData)
{
    const std::string map = FUNCTION + "/operations/DEVICE-MAP";
    // Reads the map anew at each call, so the same lambda serves before and after a change; which
    // names the assigned or the unassigned side.
    const auto drives = [&](const char* which) {
        return texts(get(map)["value"]["parameters"][which]["physicalDevices"]);
    };
    const auto assign = [&](int drive) {
        return R"({"action": "ASSIGN", "parameters": {"physicalDevices": [")" + uri(BASE, "physicalDevices", drive) +
               R"("]}})";
    };
    EXPECT_EQ(drives("unAssignedDevices"),
              (std::vector<std::string>{uri(BASE, "physicalDevices", 5), uri(BASE, "physicalDevices", 6)}));

    // A snapshot of the whole model. Comparing against it catches a side effect anywhere in the
    // simulated controllers, not just in the function's own list.
    const nlohmann::json before = model();
    for (int held : {1, 4}) {  // a member of the boot array, its global spare
        clearTrace();
        const e2e::Response r = call("POST", map, assign(held));
        EXPECT_EQ(r.status, 400) << held << " " << r.body;
        // The URI itself is good here, so the code is 69633 and not the 5002 given to a URI that
        // names no listed device. The description has to name the drive, for example "Physical
        // drive 4" for the spare.
        EXPECT_EQ(code(e2e::bodyOf(r)), 69633) << held;
        EXPECT_EQ(e2e::firstDescription(r),
                  "Schema validation error Additional Info: Physical drive " + std::to_string(held) +
                      " cannot take data: it is neither unconfigured and good nor a drive the host sees on its own: "
                      "an array's member or a spare holds data of its array.")
            << held;
        EXPECT_EQ(writesInTrace(), 0) << held;
        EXPECT_EQ(e2e::differences(before, model()), std::vector<std::string>{}) << held;
    }
    EXPECT_TRUE(drives("assignedDevices").empty());

    // A free drive is exposed: the map holds it, and nothing else changed.
    clearTrace();
    const e2e::Response free = call("POST", map, assign(5));
    ASSERT_EQ(free.status, 200) << free.body;
    EXPECT_EQ(writesInTrace(), 1);
    EXPECT_EQ(hostFunctionDrives(), std::vector<int>{5});
    // Builds the one permitted change into a copy of the snapshot: function 1 now holds drive 5.
    // The braces in {5} make a JSON array with one element, not the number 5. A difference from
    // this copy means the write changed something else too.
    nlohmann::json expected = before;
    for (nlohmann::json& f : expected[std::stoi(SIM_CONTROLLER)]["gen8"]["functions"])
        if (f["id"] == 1) f["drives"] = {5};
    EXPECT_EQ(e2e::differences(expected, model()), std::vector<std::string>{});
    EXPECT_EQ(drives("assignedDevices"), std::vector<std::string>{uri(BASE, "physicalDevices", 5)});
    EXPECT_EQ(drives("unAssignedDevices"), std::vector<std::string>{uri(BASE, "physicalDevices", 6)});

    // A drive the host sees on its own already (its records say a host
    // drive) is its own to expose.
    ASSERT_EQ(sim(std::string("patch ") + SIM_CONTROLLER + " pd 6 QX8_PD_DYNAMIC_INFO state=4"), "ok");
    ASSERT_EQ(sim(std::string("event ") + SIM_CONTROLLER + " 14").rfind("ok", 0), 0u);
    ASSERT_EQ(sim("settle"), "ok");
    const e2e::Response hosted = call("POST", map, assign(6));
    EXPECT_EQ(hosted.status, 200) << hosted.body;
    EXPECT_EQ(hostFunctionDrives(), (std::vector<int>{5, 6}));
    // No refresh follows directly; the event sent for drive 1 below lets the records be read
    // again.
    ASSERT_EQ(sim(std::string("patch ") + SIM_CONTROLLER + " pd 6 clear"), "ok");

    // The firmware maps no member either: with member 1's records made to
    // read as a host drive, the rule passes it and the controller refuses.
    ASSERT_EQ(sim(std::string("patch ") + SIM_CONTROLLER + " pd 1 QX8_PD_DYNAMIC_INFO state=4"), "ok");
    // Without the event and the settle, the server could still judge drive 1 by its old record and
    // refuse it with 400. The test needs the request to pass that rule and fail at the controller,
    // which is the 500 below.
    ASSERT_EQ(sim(std::string("event ") + SIM_CONTROLLER + " 14").rfind("ok", 0), 0u);
    ASSERT_EQ(sim("settle"), "ok");
    const e2e::Response member = call("POST", map, assign(1));
    EXPECT_EQ(member.status, 500) << member.body;
    EXPECT_EQ(hostFunctionDrives(), (std::vector<int>{5, 6}));
    ASSERT_EQ(sim(std::string("patch ") + SIM_CONTROLLER + " pd 1 clear"), "ok");
    ASSERT_EQ(sim(std::string("event ") + SIM_CONTROLLER + " 14").rfind("ok", 0), 0u);
    ASSERT_EQ(sim("settle"), "ok");

    // Both drives go in one request, and the model is asked afterwards, because TearDown would
    // leave a mapped drive in place for the next test.
    const std::string restore = R"({"action": "REMOVE", "parameters": {"physicalDevices": [")" +
                                uri(BASE, "physicalDevices", 5) + R"(", ")" + uri(BASE, "physicalDevices", 6) +
                                R"("]}})";
    ASSERT_EQ(call("POST", map, restore).status, 200);
    EXPECT_TRUE(hostFunctionDrives().empty());
}

TEST_F(Gen8Functions, TheControllerOperationListGathersByGroup)
{
    // Not just the known groups have to answer: no parameter, 0, 7 and the letter x also give
    // status 200 and a list whose count equals its number of entries.
    for (const char* query : {"", "?queryparam=0", "?queryparam=7", "?queryparam=x", "?queryparam=3"}) {
        const json::Object list = get(BASE + "/operations" + query);
        const json::Array& values = list["values"];
        EXPECT_EQ(number(list["count"]), values.Size()) << query;
        for (const json::UnknownElement& e : values) {
            const json::Object& d = e;
            EXPECT_EQ(d["properties"].type(), json::Type::Object) << query;
        }
    }
    // Each group holds its own descriptors, by type, in the order it asks
    // them; a descriptor whose route does not answer is left out.
    const auto typesOf = [&](const std::string& query) {
        // A vector keeps order and duplicates, and both matter: group 4 holds "REPORT" three
        // times, and the expected lists follow the order in which the descriptors come.
        std::vector<std::string> types;
        const json::Object list = get(BASE + "/operations" + query);
        for (const json::UnknownElement& e : static_cast<const json::Array&>(list["values"]))
            types.push_back(text(static_cast<const json::Object&>(e)["properties"]["type"]));
        return types;
    };
    EXPECT_EQ(typesOf("?queryparam=1"), (std::vector<std::string>{"CONSISTENCY-CHECK", "PATROL-READ", "FW-FLASH"}));
    EXPECT_EQ(typesOf("?queryparam=3"), (std::vector<std::string>{"CONFIGURATION", "FOREIGN-CONFIGURATION"}));
    // Snapdump, RTT dump and TTY log are three "REPORT" descriptors.
    EXPECT_EQ(typesOf("?queryparam=4"),
              (std::vector<std::string>{"CONSISTENCY-CHECK", "PATROL-READ", "SECURITY", "PINNED-CACHE", "REPORT",
                                        "REPORT", "LINK-SPEED", "LANE-SPEED", "FACTORY-DEFAULTS", "ACTIVATION-STATUS",
                                        "POWER-STATE", "REPORTING-ORDER", "REPORT", "FACTORY-REPURPOSE",
                                        "DFC-POWER-CONTROL"}));
    EXPECT_EQ(typesOf("?queryparam=5"), (std::vector<std::string>{"PERSONALITY", "BEHAVIOR", "AUTO-ASSIGN"}));
    // An empty group is still a success, with a count of 0, whereas a malformed controller id on
    // the same route is a 404.
    EXPECT_EQ(number(get(BASE + "/operations?queryparam=6")["count"]), 0);
    EXPECT_EQ(call("GET", "/1.0/servers/0/controllers/gen8/x/operations").status, 404);
}

TEST_F(Gen8Functions, AChangedGen8ControllerListIsReportedOnceAndAdopted)
{
    const std::string refresh = "/1.0/servers/0/gen8/refresh";
    // Asking is itself the step that adopts the new list, so the answer is true once per change
    // and the order of the calls below matters. An additional call between a change and its check
    // would use up the true.
    auto required = [&]() {
        const json::Object answer = get(refresh);
        EXPECT_EQ(text(answer["value"]["self"]["type"]), "SERVER-REFRESH");
        return static_cast<const json::Boolean&>(answer["value"]["properties"]["isRefreshRequired"]).Value();
    };
    // Whatever the first answer, the second finds nothing new.
    required();
    EXPECT_FALSE(required());
    ASSERT_EQ(sim(std::string("gen8 ") + SIM_PLAIN_CONTROLLER + " remove"), "ok");
    EXPECT_TRUE(required());
    // The log is searched with a wait of up to 20 seconds because the line need not be in the file
    // when the answer arrives. It gives the counts before and after the removal, 2 and 1.
    EXPECT_TRUE(
        rig->log().waitFor("ctrlsGen8Pl: ControllerCount mismatch. Existing:2; Updated:1", std::chrono::seconds(20)));
    EXPECT_FALSE(required());
    // Puts the second controller back, since other tests address it through PLAIN. The two calls
    // below adopt the list again, and the last read shows that the controller answers as before.
    ASSERT_EQ(sim(std::string("gen8 ") + SIM_PLAIN_CONTROLLER + " insert"), "ok");
    EXPECT_TRUE(required());
    EXPECT_FALSE(required());
    EXPECT_EQ(code(get(PLAIN + "/physicalfunctions")), 0);
}

}  // namespace

namespace {

// The space at the end closes the number, so that a longer opcode beginning with the same digits
// does not match. The trace writes it without the leading zero used in the fail commands, where
// the same number is 0x01050100.
const char* const REPURPOSE_OPCODE = "opcode=0x1050100 ";

// Counts trace lines that carry the repurpose opcode, adding 1 for each match. Other writes do not
// disturb the number, unlike with writesInTrace(). A trace that cannot be opened yields no lines
// and counts as 0.
int repurposesInTrace(const std::string& folder)
{
    std::ifstream in(folder + "/trace");
    std::string line;
    int n = 0;
    while (std::getline(in, line)) n += line.find(REPURPOSE_OPCODE) != std::string::npos;
    return n;
}

TEST_F(Gen8Functions, FactoryRepurposeIsOfferedAndSentOnlyWhereTheControllerSupportsIt)
{
    const std::string path = BASE + "/operations/FACTORY-REPURPOSE";
    const json::Object offered = get(path);
    EXPECT_EQ(flags(offered["value"]["properties"]["isAllowed"]), (std::vector<bool>{true}));
    EXPECT_EQ(text(offered["value"]["upon"]["uri"]), PREFIX + BASE);
    EXPECT_EQ(flags(get(path, viewer)["value"]["properties"]["isAllowed"]), (std::vector<bool>{false}));
    EXPECT_EQ(flags(get(PLAIN + "/operations/FACTORY-REPURPOSE")["value"]["properties"]["isAllowed"]),
              (std::vector<bool>{false}));

    // The action must be exactly "CHANGE": other case and a longer word are refused, and so is the
    // right word on a controller without support. The expected code is worked out from the body by
    // refusalOf(), not written into the table.
    const struct {
        std::string path;
        std::string body;
    } refused[] = {
        {path, R"({"action": "change"})"},
        {path, R"({"action": "CHANGED"})"},
        {PLAIN + "/operations/FACTORY-REPURPOSE", R"({"action": "CHANGE"})"},
    };
    for (const auto& c : refused) {
        clearTrace();
        const e2e::Response r = call("POST", c.path, c.body);
        EXPECT_EQ(r.status, 400) << c.body;
        EXPECT_EQ(code(e2e::bodyOf(r)), e2e::refusalOf(c.body, "CHANGE", 5002)) << c.body;
        EXPECT_EQ(repurposesInTrace(*folder), 0) << c.body;
    }
    clearTrace();
    // The viewer is told above that the operation is not allowed, and trying it anyway is stopped
    // with 403 before a command is sent.
    EXPECT_EQ(call("POST", path, R"({"action": "CHANGE"})", viewer).status, 403);
    EXPECT_EQ(repurposesInTrace(*folder), 0);

    const e2e::Response done = call("POST", path, R"({"action": "CHANGE"})");
    EXPECT_EQ(done.status, 200) << done.body;
    // A plain success has one status entry; the second entry for a reboot appears when the
    // controller reports one, as the next test arranges.
    EXPECT_EQ(statusCount(e2e::bodyOf(done)), 1u);
    EXPECT_EQ(repurposesInTrace(*folder), 1);
}

TEST_F(Gen8Functions, ARepurposeTheControllerTakesWithAPendingRebootAnswersSuccessAndTheReboot)
{
    const std::string path = BASE + "/operations/FACTORY-REPURPOSE";
    // The controller's status 34 counts as success: the answer is 200, the first entry has code 0
    // and the second passes on the 34. Status 12, armed further down, is a failure with 500 and a
    // single entry. Each arming has count=1, so the second request needs its own.
    ASSERT_EQ(sim(std::string("fail vorlex8 ") + SIM_CONTROLLER + " 0x01050100 status=34 count=1"), "ok");
    const e2e::Response pending = call("POST", path, R"({"action": "CHANGE"})");
    ASSERT_EQ(pending.status, 200) << pending.body;
    const json::Object answer = e2e::bodyOf(pending);
    ASSERT_EQ(statusCount(answer), 2u) << pending.body;
    EXPECT_EQ(code(answer, 0), 0);
    EXPECT_EQ(code(answer, 1), 34);
    EXPECT_TRUE(static_cast<const json::Boolean&>(answer["value"]["isRebootRequired"]).Value());

    ASSERT_EQ(sim(std::string("fail vorlex8 ") + SIM_CONTROLLER + " 0x01050100 status=12 count=1"), "ok");
    const e2e::Response failed = call("POST", path, R"({"action": "CHANGE"})");
    EXPECT_EQ(failed.status, 500) << failed.body;
    EXPECT_EQ(statusCount(e2e::bodyOf(failed)), 1u);
}

}  // namespace

namespace {

// Works like the repurpose counter, for the opcode of a profile change. The space after the number
// keeps longer opcodes from matching.
int profileWritesInTrace(const std::string& folder)
{
    std::ifstream in(folder + "/trace");
    std::string line;
    int n = 0;
    while (std::getline(in, line)) n += line.find("opcode=0x6040200 ") != std::string::npos;
    return n;
}

TEST_F(Gen8Functions, TheFunctionProfileListsTheOfferedProfilesAndTakesOneOfThem)
{
    const std::string path = BASE + "/operations/FUNCTION-PROFILE";
    const json::Object before = get(path);
    const json::Object& value = before["value"];
    EXPECT_EQ(number(value["parameters"]["id"]), 1);
    const json::Array& allowed = value["parameters"]["allowed"];
    // An ASSERT, because allowed[1] is read next. The two profiles differ in their number of
    // groups, one in the first and two in the second, which shows that the groups are listed per
    // profile.
    ASSERT_EQ(allowed.Size(), 2u);
    const json::Object& second = allowed[1];
    const json::Array& groups = second["params"];
    ASSERT_EQ(groups.Size(), 2u);
    EXPECT_EQ(text(static_cast<const json::Object&>(groups[1])["funcType"]), "NVMe");
    EXPECT_EQ(static_cast<const json::Array&>(static_cast<const json::Object&>(allowed[0])["params"]).Size(), 1u);
    EXPECT_EQ(flags(value["properties"]["isAllowed"]), (std::vector<bool>{true}));
    EXPECT_EQ(flags(value["properties"]["isRebootRequired"]), (std::vector<bool>{true}));
    EXPECT_EQ(flags(get(path, viewer)["value"]["properties"]["isAllowed"]), (std::vector<bool>{false}));
    const json::Object plain = get(PLAIN + "/operations/FUNCTION-PROFILE");
    EXPECT_EQ(flags(plain["value"]["properties"]["isAllowed"]), (std::vector<bool>{false}));
    EXPECT_EQ(flags(plain["value"]["properties"]["isRebootRequired"]), (std::vector<bool>{false}));
    // A controller without profile support still answers with an allowed list; its first entry has
    // the mode "NONE", while the flags for the action and the reboot are both false.
    EXPECT_EQ(text(static_cast<const json::Object&>(
                  static_cast<const json::Array&>(plain["value"]["parameters"]["allowed"])[0])["mode"]),
              "NONE");

    ASSERT_EQ(call("POST", path, R"({"action": "CHANGE", "parameters": {"id": 2}})").status, 200);
    EXPECT_EQ(number(get(path)["value"]["parameters"]["id"]), 2);
    // Goes back to profile 1, which TearDown does not restore and which the first check of this
    // test expects to find.
    ASSERT_EQ(call("POST", path, R"({"action": "CHANGE", "parameters": {"id": 1}})").status, 200);
    EXPECT_EQ(number(get(path)["value"]["parameters"]["id"]), 1);
}

TEST_F(Gen8Functions, AProfileChangeThatIsNotOfferedIsRefusedAndSendsNothing)
{
    const std::string path = BASE + "/operations/FUNCTION-PROFILE";
    // The ids are picked to look like offered ones after a careless conversion: 258 is 256 + 2 and
    // becomes 2 in 8 bits, 1.5 is cut to 1, and "2" is a text. 3 is well formed but not on offer.
    // The controller without support refuses an otherwise good request with a different code,
    // 69637.
    const struct {
        std::string path;
        std::string body;
        long long code;
    } cases[] = {
        {path, R"({"action": "change", "parameters": {"id": 2}})", 69633},
        {path, R"({"action": "NONE", "parameters": {"id": 2}})", 69633},
        {path, R"({"action": "CHANGE", "parameters": {}})", 69633},
        {path, R"({"action": "CHANGE", "parameters": {"id": 3}})", 69633},
        {path, R"({"action": "CHANGE", "parameters": {"id": 258}})", 69633},
        {path, R"({"action": "CHANGE", "parameters": {"id": "2"}})", 69633},
        {path, R"({"action": "CHANGE", "parameters": {"id": 1.5}})", 69633},
        {PLAIN + "/operations/FUNCTION-PROFILE", R"({"action": "CHANGE", "parameters": {"id": 1}})", 69637},
    };
    for (const auto& c : cases) {
        clearTrace();
        const e2e::Response r = call("POST", c.path, c.body);
        EXPECT_EQ(r.status, 400) << c.body << " " << r.body;
        EXPECT_EQ(code(e2e::bodyOf(r)), c.code) << c.body;
        EXPECT_EQ(profileWritesInTrace(*folder), 0) << c.body;
    }
}

}  // namespace

namespace {

TEST_F(Gen8Functions, TheFunctionReportIsWrittenWhereItsLocationSaysAndServedOnce)
{
    const std::string path = FUNCTION + "/operations/REPORT";
    clearTrace();
    const json::Object descriptor = get(path, viewer);
    EXPECT_EQ(flags(descriptor["value"]["properties"]["isAllowed"]), (std::vector<bool>{true}));
    EXPECT_EQ(texts(descriptor["value"]["properties"]["action"]), (std::vector<std::string>{"DOWNLOAD"}));
    EXPECT_EQ(text(descriptor["value"]["upon"]["uri"]), PREFIX + FUNCTION);
    // Nothing with an opcode may stand in the trace after the read, so the descriptor is answered
    // without a command to the controller. That is why the trace is cleared just before the read
    // and opened just after it.
    std::ifstream trace(*folder + "/trace");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(trace), {}).find("opcode="), std::string::npos);

    // Only "txt" changes the extension; asking for "json" gives .log, the same as no format.
    const struct {
        const char* query;
        const char* extension;
    } cases[] = {{"", ".log"}, {"?format=txt", ".txt"}, {"?format=json", ".log"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        // Writing a report changes nothing, so a read-only caller may.
        const e2e::Response r = call("POST", path + c.query, e2e::REPORT_BODY, viewer);
        ASSERT_EQ(r.status, 200) << r.body;
        const json::Object answer = e2e::bodyOf(r);
        const std::string location = text(answer["value"]["properties"]["location"]);
        EXPECT_EQ(location, r.headers.at("location"));
        const std::string head = PREFIX + "/1.0/servers/0/download/json_0x";
        ASSERT_EQ(location.substr(0, head.size()), head);
        // The file name comes from the location as withoutRun() returns it, while the download
        // further down uses the location unchanged.
        const std::string address = e2e::withoutRun(location);
        const std::string name = address.substr(address.rfind('/') + 1);
        const std::string tail = std::string("_pf_1") + c.extension;
        // Guards the subtraction in the next line: the sizes are unsigned, so a name shorter than
        // the tail would wrap to a huge start position and substr would throw.
        ASSERT_GT(name.size(), tail.size());
        EXPECT_EQ(name.substr(name.size() - tail.size()), tail);
        for (char ch : name) EXPECT_FALSE(ch >= 'A' && ch <= 'Z') << name;
        EXPECT_EQ(text(answer["controller"]["uris"]["controllers"]), PREFIX + "/1.0/servers/0/controllers/gen8/0");
        EXPECT_GT(number(answer["controller"]["properties"]["size"]["value"]), 0);

        json::Object written;
        // The file is read from disk before the download, so that its contents can be compared
        // with what the server hands out.
        json::Reader::Read(written, e2e::readFile(rig->home() + "/report/" + name));
        EXPECT_EQ(text(written["value"]["properties"]["name"]), "Host function 1");
        EXPECT_EQ(code(written), 0);

        // The location carries PREFIX, which call() adds again, so it is cut off here.
        const std::string download = location.substr(PREFIX.size());
        const e2e::Response served = call("GET", download, "", viewer);
        ASSERT_EQ(served.status, 200) << served.body;
        json::Object downloaded;
        json::Reader::Read(downloaded, served.body);
        EXPECT_EQ(written, downloaded);
        // The report is handed out once: the same address answers 400 the second time.
        EXPECT_EQ(call("GET", download, "", viewer).status, 400);
    }
}

TEST_F(Gen8Functions, AReportOfAFunctionTheControllerDoesNotListIsRefused)
{
    // The first two ids are well formed but name no listed function and give 400; the malformed
    // ones give 404. 4294967297 is 2^32 + 1 and would wrap to 1, the existing host function, in 32
    // bits.
    const struct {
        std::string path;
        long status;
        long long code;
    } cases[] = {
        {BASE + "/physicalfunctions/7/operations/REPORT", 400, 69633},
        {PLAIN + "/physicalfunctions/0/operations/REPORT", 400, 69633},
        {BASE + "/physicalfunctions/1a/operations/REPORT", 404, 69633},
        {BASE + "/physicalfunctions/4294967297/operations/REPORT", 404, 69633},
    };
    for (const auto& c : cases) {
        const e2e::Response r = call("POST", c.path, e2e::REPORT_BODY, viewer);
        EXPECT_EQ(r.status, c.status) << c.path << " " << r.body;
        EXPECT_EQ(code(e2e::bodyOf(r)), c.code) << c.path;
        // A refusal may leave the header out or send it empty; both mean that there is no report
        // to fetch.
        EXPECT_TRUE(r.headers.count("location") == 0 || r.headers.at("location").empty()) << c.path;
    }
    EXPECT_EQ(call("GET", BASE + "/physicalfunctions/1a/operations/REPORT").status, 404);
}

TEST_F(Gen8Functions, AFunctionReportThatCannotBeWrittenIsAFailure)
{
    const std::string report = rig->home() + "/report";
    const std::string aside = rig->home() + "/report-aside";
    // Moves the report folder away so that the server has nowhere to write. The new name has the
    // same parent folder, so the rename moves no data.
    ASSERT_EQ(std::rename(report.c_str(), aside.c_str()), 0);
    const e2e::Response r = call("POST", FUNCTION + "/operations/REPORT", e2e::REPORT_BODY);
    // The folder goes back before the answer is judged, so a failed expectation cannot leave later
    // report tests without it.
    ASSERT_EQ(std::rename(aside.c_str(), report.c_str()), 0);
    EXPECT_EQ(r.status, 500) << r.body;
    EXPECT_EQ(code(e2e::bodyOf(r)), 1) << r.body;
    EXPECT_TRUE(r.headers.count("location") == 0 || r.headers.at("location").empty()) << r.body;
}

}  // namespace

namespace {

// Counts the trace lines of the slot power opcode, again with the closing space, so the refusals
// below can demand 0 and an accepted switch exactly 1.
int slotPowerWritesInTrace(const std::string& folder)
{
    std::ifstream in(folder + "/trace");
    std::string line;
    int n = 0;
    while (std::getline(in, line)) n += line.find("opcode=0x5020000 ") != std::string::npos;
    return n;
}

TEST_F(Gen8Functions, SlotPowerIsOfferedListedAndSwitchedWhereTheControllerSupportsIt)
{
    const std::string path = BASE + "/operations/DFC-POWER-CONTROL";
    // The query is there on purpose: the infoUri checked below has to be built from the path
    // alone, without "?x=1".
    const json::Object offered = get(path + "?x=1");
    // The actions are the words the POST takes.
    EXPECT_EQ(e2e::texts(offered["value"]["properties"]["action"]),
              (std::vector<std::string>{"POWER-ON", "POWER-OFF", "POWER-CYCLE"}));
    EXPECT_EQ(flags(offered["value"]["properties"]["isAllowed"]), (std::vector<bool>{true, true, true}));
    EXPECT_EQ(text(offered["value"]["parameters"]["infoUri"]), PREFIX + path + "/info");
    EXPECT_EQ(text(offered["value"]["upon"]["uri"]), PREFIX + BASE);
    const json::Object plain = get(PLAIN + "/operations/DFC-POWER-CONTROL");
    EXPECT_EQ(flags(plain["value"]["properties"]["isAllowed"]), (std::vector<bool>{false, false, false}));
    EXPECT_FALSE(static_cast<const json::Object&>(plain["value"]).Has("parameters"));
    // The first letter of the method selects the request: GET reads the slot list under /info, and
    // POST sends a complete switching request to the operation itself. Both are refused with the
    // same status and code.
    for (const char* method : {"GET", "POST"}) {
        const e2e::Response r = call(method, PLAIN + "/operations/DFC-POWER-CONTROL" + (method[0] == 'G' ? "/info" : ""),
                                     method[0] == 'G' ? "" : R"({"action": "POWER-OFF", "enclosureId": 2, "slotIndex": 1})");
        EXPECT_EQ(r.status, 400) << method << " " << r.body;
        EXPECT_EQ(code(e2e::bodyOf(r)), 5001) << method;
    }

    // A slot a drive occupies, drive 6's slot 6 among them.
    const json::Object info = get(path + "/info", viewer);
    // Seven entries for the seven drives of the topology, in slots 0 to 6. The ASSERT protects the
    // index below, and entry 1 is slot 1.
    ASSERT_EQ(number(info["count"]), 7) << json::Writer::ToString(info);
    const json::Object& second = static_cast<const json::Array&>(info["values"])[1];
    const double enclosure = number(second["enclosureId"]);
    EXPECT_EQ(number(second["slotIndex"]), 1);
    EXPECT_EQ(text(second["currentState"]), "ON");
    EXPECT_TRUE(static_cast<const json::Boolean&>(second["allowedOps"]["POWER-CYCLE"]).Value());
    EXPECT_EQ(text(second["box"]["displayId"]), "3");
    EXPECT_EQ(number(second["box"]["slotCount"]), 8);
    EXPECT_EQ(texts(second["connectors"]), (std::vector<std::string>{"C0I"}));

    // The enclosure number is taken from the answer, not assumed. The text starts with a comma and
    // ends with the closing brace, so it completes a body that has just its action.
    const std::string slot1 = ", \"enclosureId\": " + std::to_string(int(enclosure)) + ", \"slotIndex\": 1}";
    clearTrace();
    EXPECT_EQ(call("POST", path, R"({"action": "POWER-OFF")" + slot1, viewer).status, 403);
    EXPECT_EQ(slotPowerWritesInTrace(*folder), 0);
    const e2e::Response off = call("POST", path, R"({"action": "POWER-OFF")" + slot1);
    ASSERT_EQ(off.status, 200) << off.body;
    EXPECT_EQ(slotPowerWritesInTrace(*folder), 1);
    // The controller's notice of the change refreshes the cached slot map.
    auto slot1Becomes = [&](const std::string& state) {
        std::string now;
        // Asks up to 600 times with 50 ms between, about 30 seconds of waiting, and starts without
        // a pause. The last state seen is returned in either case, so a timeout shows in the
        // caller's comparison what the slot was instead.
        for (int i = 0; i < 600 && now != state; ++i) {
            if (i != 0) usleep(50 * 1000);
            const json::Object answer = get(path + "/info");
            now = text(
                static_cast<const json::Object&>(static_cast<const json::Array&>(answer["values"])[1])["currentState"]);
        }
        return now;
    };
    EXPECT_EQ(slot1Becomes("OFF"), "OFF");
    // A power cycle from OFF ends at ON, which also leaves the slot powered for the tests that
    // follow.
    ASSERT_EQ(call("POST", path, R"({"action": "POWER-CYCLE")" + slot1).status, 200);
    EXPECT_EQ(slot1Becomes("ON"), "ON");
}

TEST_F(Gen8Functions, SlotPowerRequestsThatNameNoSwitchableSlotSendNothing)
{
    const std::string path = BASE + "/operations/DFC-POWER-CONTROL";
    const json::Object info = get(path + "/info");
    const std::string enclosure = std::to_string(
        int(number(static_cast<const json::Object&>(static_cast<const json::Array&>(info["values"])[0])["enclosureId"])));
    // Two numbers are chosen to wrap onto a real slot: 257 becomes slot 1 in 8 bits, and the
    // enclosure plus 65536 becomes the same enclosure in 16 bits. The quoted enclosure is a text,
    // 1.5 is not whole, and slot 7 is the one the topology leaves empty. The words for the action
    // are case-sensitive and must be complete.
    const struct {
        std::string body;
        long long code;
    } cases[] = {
        {R"({"action": "power-on", "enclosureId": )" + enclosure + R"(, "slotIndex": 1})", 69633},
        {R"({"action": "POWER", "enclosureId": )" + enclosure + R"(, "slotIndex": 1})", 69633},
        {R"({"enclosureId": )" + enclosure + R"(, "slotIndex": 1})", 69633},
        {R"({"action": "POWER-ON", "enclosureId": )" + enclosure + "}", 69633},
        {R"({"action": "POWER-ON", "enclosureId": ")" + enclosure + R"(", "slotIndex": 1})", 69633},
        {R"({"action": "POWER-ON", "enclosureId": )" + enclosure + R"(, "slotIndex": 1.5})", 69633},
        {R"({"action": "POWER-ON", "enclosureId": )" + enclosure + R"(, "slotIndex": 257})", 69633},
        {R"({"action": "POWER-ON", "enclosureId": )" + enclosure + R"(, "slotIndex": -1})", 69633},
        // An empty slot, and an enclosure the controller does not have.
        {R"({"action": "POWER-ON", "enclosureId": )" + enclosure + R"(, "slotIndex": 7})", 69633},
        {R"({"action": "POWER-ON", "enclosureId": )" + std::to_string(std::stoi(enclosure) + 65536) +
             R"(, "slotIndex": 1})",
         69633},
    };
    for (const auto& c : cases) {
        clearTrace();
        const e2e::Response r = call("POST", path, c.body);
        EXPECT_EQ(r.status, 400) << c.body << " " << r.body;
        EXPECT_EQ(code(e2e::bodyOf(r)), c.code) << c.body;
        EXPECT_EQ(slotPowerWritesInTrace(*folder), 0) << c.body;
    }
}

namespace {

// The descriptors of a list whose "properties"."type" is the given one.
std::vector<json::Object> ofType(const json::Object& list, const std::string& type)
{
    std::vector<json::Object> found;
    for (const json::UnknownElement& e : static_cast<const json::Array&>(list["values"])) {
        const json::Object& d = e;
        const json::Object& p = d["properties"];
        // Find is used because a descriptor may lack a type; such an entry is passed over instead
        // of ending the search with an error.
        auto t = p.Find("type");
        if (t != p.End() && text(t->element) == type) found.push_back(d);
    }
    // The matches are copies, not references, because callers pass the result of get() directly
    // and that list is gone once the call returns.
    return found;
}

using e2e::eventually;

}  // namespace

TEST_F(Gen8Functions, TheOperationsInProgressListShowsARunningDriveEraseUntilItStops)
{
    // Drive 5 of the first controller is a free SSD: nothing runs on it yet.
    const std::string inProgress = BASE + "/operations?queryparam=2";
    const std::string drive = uri(BASE, "physicalDevices", 5);
    const std::string erase = BASE + "/physicalDevices/5/operations/ERASE";
    EXPECT_TRUE(ofType(get(inProgress), "ERASE").empty());

    // Started at the simulator, not through the server, so the server has to learn of the erase
    // from the controller.
    ASSERT_EQ(sim(std::string("pd ") + SIM_CONTROLLER + " 5 start=erase"), "ok");
    json::Object listed;
    // The list is asked repeatedly, since the erase need not show in the first answer. Exactly one
    // entry has to match; it is copied into listed, because the found ones vanish with the lambda.
    const bool shown = eventually([&] {
        const std::vector<json::Object> found = ofType(get(inProgress), "ERASE");
        if (found.size() != 1) return false;
        listed = found[0];
        return true;
    });
    ASSERT_TRUE(shown) << "the running erase never appears in the list of operations in progress";
    EXPECT_EQ(text(listed["upon"]["uri"]), drive);
    EXPECT_EQ(text(listed["upon"]["type"]), "PHYSICAL-DEVICE");
    EXPECT_EQ(text(listed["self"]["uri"]), PREFIX + erase);
    const json::Object& properties = listed["properties"];
    auto progress = properties.Find("progress");
    ASSERT_NE(progress, properties.End()) << "a running operation carries its progress";
    ASSERT_EQ(progress->element.type(), json::Type::Object);
    const json::Object& percentage = static_cast<const json::Object&>(progress->element)["percentage"];
    // The lower bound also catches a value that is not a number, which number() turns into -1.
    EXPECT_GE(number(percentage["value"]), 0);
    EXPECT_LE(number(percentage["value"]), 100);
    // The list is tidied: no empty parameters stay.
    auto parameters = listed.Find("parameters");
    // Parameters may be missing altogether; if they are there, they must hold something.
    if (parameters != listed.End()) {
        ASSERT_EQ(parameters->element.type(), json::Type::Object);
        EXPECT_FALSE(static_cast<const json::Object&>(parameters->element).Empty());
    }

    // The stop goes through the server's own route, the one the listed descriptor names. Waiting
    // for the entry to disappear also makes sure that the drive is idle again when the test ends.
    ASSERT_EQ(call("POST", erase, R"({"action": "STOP"})").status, 200);
    EXPECT_TRUE(eventually([&] { return ofType(get(inProgress), "ERASE").empty(); }))
        << "the stopped erase stays in the list of operations in progress";
}

}  // namespace
