// The health of the older generation's elements through lighttpd: a
// change in the simulated controller (a failed drive, a degraded virtual
// drive, an enclosure fault, a failing energy pack, safe mode) changes the
// element's state and its reasons, whose texts come from the shipped health
// texts file and whose operations come from the descriptor routes that
// answer. The host folds every controller; read-only users may ask.

#include "Accounts.h"
#include "Answers.h"
#include "HealthTexts.h"
#include "Rig.h"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libsysbase/Json.h"

namespace {

using e2e::firstCode;

const char* const HEALTH = "/1.0/servers/0/controllers/gen7/0/health";
const char* const PREFIX = "/orvane/storage/qx/api";
const char* const CONTROLLER_PATH = "/1.0/servers/0/controllers/gen7/0";

using e2e::described;
using e2e::recommended;
using e2e::text;

// Whether the answer holds its state and nothing else.
bool onlyState(const json::Object& answer, const std::string& state)
{
    return answer.Size() == 1 && text(answer, "state") == state;
}

// The shipped topology with the first controller's enclosures changed by
// `edit`, written to the suite's folder for the simulator to load.
void useShippedTopology(e2e::RigOptions& options, const std::string& folder,
                        const std::function<void(json::Array& enclosures)>& edit)
{
    json::Object topology;
    json::Reader::Read(topology, e2e::readFile(ZALTRA_SOURCE_DIR "/ctlsim/topology.json"));
    json::Array& controllers = topology["controllers"];
    json::Object& first = controllers[0];
    edit(first["enclosures"]);
    std::ostringstream out;
    json::Writer::Write(topology, out);
    const std::string path = folder + "/topology.json";
    std::ofstream(path) << out.str();
    options.env["ZALTRA_SIM_TOPOLOGY"] = path;
}

// Where a list in element holds a null, as a path of member names and
// indexes; empty when none does.
std::string nullInList(const json::UnknownElement& element, const std::string& at = "")
{
    if (element.type() == json::Type::Array) {
        const json::Array& list = element;
        for (std::size_t i = 0; i < list.Size(); ++i) {
            const std::string here = at + "[" + std::to_string(i) + "]";
            if (list[i].type() == json::Type::Null) return here;
            const std::string inner = nullInList(list[i], here);
            if (!inner.empty()) return inner;
        }
    } else if (element.type() == json::Type::Object) {
        for (const json::Object::Member& m : static_cast<const json::Object&>(element)) {
            const std::string inner = nullInList(m.element, at + "." + m.name);
            if (!inner.empty()) return inner;
        }
    }
    return std::string();
}

struct Reason {
    std::string description;
    std::string uri;
    std::string type;
    std::string message;
    json::Array operations;
};

std::vector<Reason> reasons(const json::Object& answer, const char* list)
{
    std::vector<Reason> out;
    auto details = answer.Find("details");
    if (details == answer.End() || details->element.type() != json::Type::Object) return out;
    const json::Object& d = details->element;
    auto found = d.Find(list);
    if (found == d.End() || found->element.type() != json::Type::Array) return out;
    for (const json::UnknownElement& e : static_cast<const json::Array&>(found->element)) {
        const json::Object& reason = e;
        const json::Array& affected = reason["affectedElements"];
        const json::Object& first = affected[0];
        const json::Object& recommendation = reason["recommendation"];
        out.push_back({text(reason, "description"), text(first, "uri"), text(first, "type"),
                       text(recommendation, "message"), recommendation["operations"]});
    }
    return out;
}

class OlderHealth : public e2e::LoggedInTest<OlderHealth> {
public:
    static constexpr const char* NAME = "olderhealth";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        // The descriptor routes that recommendations ask, for the
        // elements whose own work does not serve them yet.
        options.extraPlugins.push_back(ZALTRA_E2E_STAND_INS);
        // A healthy start: the shipped controller without the NVMe device
        // that failed to start, a critical reason of its own (below).
        useShippedTopology(options, folder, [](json::Array& enclosures) {
            for (json::UnknownElement& element : enclosures) {
                json::Object& e = element;
                const auto failed = e.Find("failedNvme");
                if (failed != e.End()) e.Erase(failed);
            }
        });
    }

protected:
    void TearDown() override
    {
        if (rig == nullptr) return;
        sim("patch 0 ctrl clear");
        for (int id : {9, 12, 14, 31}) sim("patch 0 pd " + std::to_string(id) + " clear");
        sim("patch 0 encl 252 clear");
        sim("ld 0 0 state=optimal");
        sim("patch 1 pd 0 clear");
        sim("event 1 308");
        refresh();
        awaitState(CONTROLLER, "OPTIMAL");
    }

    static e2e::Response post(const std::string& body, const std::string& path = HEALTH,
                              const std::string* session = nullptr)
    {
        return rig->request("POST", rig->uriPrefix() + path, body, {session ? *session : *admin});
    }
    static json::Object health(const std::string& body) { return e2e::bodyOf(post(body)); }

    // The command layer keeps the records it read, and a patch raises no
    // event: each record patched here is read again only after an event
    // that names it. Event 308 has the controller, its drives and logical
    // drives read again, 633 the energy pack's status, and a change of the
    // SAS topology (164) the enclosure lists, which the controller's own
    // health has read and kept by the time an enclosure is asked for.
    static void refresh()
    {
        sim("event 0 308");
        sim("event 0 633");
        sim("event 0 164");
    }
    static void patch(const std::string& line)
    {
        ASSERT_EQ(sim(line), "ok") << line;
        refresh();
    }
    // The fault shows in both enclosure lists; the controller reads the
    // extended one.
    static void faultEnclosure252()
    {
        ASSERT_EQ(sim("patch 0 encl 252 _QX_ENCL_LIST isFaulty=1"), "ok");
        patch("patch 0 encl 252 _QX_ENCL_INFO_EXT enclosureIsfaulty=1");
    }
    // The answer once its state is the one expected (the cache's update
    // arrives on a thread of its own), or the last one.
    static json::Object awaitState(const std::string& body, const std::string& state)
    {
        json::Object answer;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        do {
            answer = health(body);
            if (text(answer, "state") == state) return answer;
            usleep(50 * 1000);
        } while (std::chrono::steady_clock::now() < until);
        return answer;
    }

    static std::string element(const std::string& tail) { return std::string(PREFIX) + CONTROLLER_PATH + tail; }

    static const std::string CONTROLLER;
};

const std::string OlderHealth::CONTROLLER = R"({"type": "CONTROLLER", "details": true, "uri": "u"})";

// The operation a descriptor stand-in answered for, by its type.
std::string operationType(const json::UnknownElement& operation)
{
    if (operation.type() != json::Type::Object) return "null";
    const json::Object& o = operation;
    auto properties = o.Find("properties");
    if (properties == o.End() || properties->element.type() != json::Type::Object) return "<none>";
    return text(properties->element, "type");
}

TEST_F(OlderHealth, AHealthyControllerIsOptimalForEveryUserAndOddRequestsAreRefused)
{
    const json::Object healthy = awaitState(CONTROLLER, "OPTIMAL");
    EXPECT_TRUE(onlyState(healthy, "OPTIMAL"));
    const e2e::Response viewer = post(R"({"type": "controller", "details": false})", HEALTH, OlderHealth::viewer);
    EXPECT_EQ(viewer.status, 200);
    EXPECT_EQ(text(e2e::bodyOf(viewer), "state"), "OPTIMAL");

    // A connector has no health, and a kind the route does not judge
    // answers nothing.
    for (const char* kind : {"connector", "PHY"}) {
        const e2e::Response r = post(std::string(R"({"type": ")") + kind + R"(", "details": true})");
        EXPECT_EQ(r.status, 200) << kind;
        EXPECT_EQ(e2e::bodyOf(r).Size(), 0u) << kind;
    }

    const struct {
        const char* path;
        const char* body;
        int status;
        long long code;
    } refused[] = {
        {"/1.0/servers/0/controllers/gen7/1a/health", R"({"type": "CONTROLLER"})", 404, 5002},
        // Wider than the evaluations' controller id: never cut to controller 1.
        {"/1.0/servers/0/controllers/gen7/65537/health", R"({"type": "CONTROLLER"})", 404, 5002},
        {HEALTH, R"({"details": true})", 400, 69633},
        {HEALTH, R"({"type": 7})", 400, 69633},
        {HEALTH, R"({"type": "PHYSICAL-DEVICE", "deviceId": "9x"})", 400, 69633},
        {HEALTH, R"({"type": "PHYSICAL-DEVICE", "deviceId": "65536"})", 400, 69633},
        {HEALTH, R"({"type": "ENCLOSURE", "deviceId": "252"})", 400, 69633},
        {HEALTH, R"({"type": "VIRTUAL-DRIVE", "deviceId": "256"})", 400, 69633},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(std::string(c.path) + " " + c.body);
        const e2e::Response r = post(c.body, c.path);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(firstCode(e2e::bodyOf(r)), c.code);
    }
}

TEST_F(OlderHealth, AFailedDriveIsCriticalForItselfTheControllerAndItsDriveGroup)
{
    patch("patch 0 pd 9 _QX_PD_INFO fwState=17");
    const json::Object controller = awaitState(CONTROLLER, "CRITICAL");
    ASSERT_EQ(text(controller, "state"), "CRITICAL");
    const std::vector<Reason> critical = reasons(controller, "critical");
    ASSERT_EQ(critical.size(), 1u);
    EXPECT_EQ(critical[0].description, described("4", {"0", "9"}));
    EXPECT_EQ(critical[0].message, recommended("4"));
    // Built from the path's ids under the prefix, never from the body's uri.
    EXPECT_EQ(critical[0].uri, element("/physicalDevices/9"));
    EXPECT_EQ(critical[0].type, "PHYSICAL-DEVICE");
    // The drive's rebuild descriptor; a replace operation is not served,
    // and not listed.
    ASSERT_EQ(critical[0].operations.Size(), 1u);
    EXPECT_EQ(operationType(critical[0].operations[0]), "REBUILD");
    // Nor does any list of the answers that show the reason hold a null.
    for (const std::string& path : {CONTROLLER_PATH + std::string("/physicalDevices/9"),
                                   std::string("/1.0/servers/0/controllers")}) {
        const e2e::Response r = rig->request("GET", rig->uriPrefix() + path, "", {*admin});
        ASSERT_EQ(r.status, 200) << path;
        ASSERT_NE(r.body.find("REBUILD"), std::string::npos) << path << ": the reason is not shown";
        EXPECT_EQ(nullInList(e2e::bodyOf(r)), "") << path;
    }
    EXPECT_FALSE(e2e::bodyOf(post(R"({"type": "CONTROLLER", "details": false})")).Has("details"));

    const json::Object drive = health(R"({"type": "PHYSICAL-DEVICE", "deviceId": "9", "details": true})");
    EXPECT_EQ(text(drive, "state"), "CRITICAL");
    const std::vector<Reason> own = reasons(drive, "critical");
    ASSERT_EQ(own.size(), 1u);
    // The drive is named by its connector, slot and device id.
    EXPECT_NE(own[0].description.find(":1:9"), std::string::npos) << own[0].description;
    EXPECT_EQ(own[0].uri, element("/physicalDevices/9"));

    const json::Object group = health(R"({"type": "DRIVE-GROUP", "displayId": 0, "details": true})");
    EXPECT_EQ(text(group, "state"), "CRITICAL");
    const std::vector<Reason> inGroup = reasons(group, "critical");
    ASSERT_EQ(inGroup.size(), 1u);
    EXPECT_EQ(inGroup[0].description, described("4", {"0", "9"}));
    // A group the configuration does not hold has no state.
    const json::Object none = health(R"({"type": "DRIVE-GROUP", "displayId": 40, "details": true})");
    EXPECT_FALSE(none.Has("state"));

    // Unconfigured and bad only asks for attention.
    patch("patch 0 pd 9 _QX_PD_INFO fwState=1");
    const json::Object bad = awaitState(CONTROLLER, "NEED-ATTENTION");
    const std::vector<Reason> attention = reasons(bad, "needAttention");
    ASSERT_EQ(attention.size(), 1u);
    EXPECT_EQ(attention[0].description, described("5", {"0", "9"}));
    EXPECT_FALSE(bad.Find("details")->element.type() == json::Type::Object &&
                 static_cast<const json::Object&>(bad.Find("details")->element).Has("critical"));
}

TEST_F(OlderHealth, TheForeignDriveGroupIsJudgedByItsOwnArray)
{
    // The foreign array has reference 16 but lies ninth in the
    // configuration read with the foreign one; its group, the last by
    // reference, is the eighth.
    const std::string foreign = "7";
    patch("patch 0 pd 31 _QX_PD_INFO fwState=17");
    // The refresh events reach the cache on the simulator's own thread.
    const json::Object group =
        awaitState(R"({"type": "DRIVE-GROUP", "displayId": )" + foreign + R"(, "details": true})", "CRITICAL");
    std::string shown;
    json::Writer::Append(group, shown);
    EXPECT_EQ(text(group, "state"), "CRITICAL") << shown;
    std::vector<std::string> affected;
    for (const Reason& r : reasons(group, "critical")) affected.push_back(r.uri + " " + r.description);
    // Its virtual drive, which has no information record before an
    // import, is judged by its configuration record: optimal.
    EXPECT_EQ(affected, std::vector<std::string>{element("/physicalDevices/31") + " " + described("4", {"0", "31"})});
}

TEST_F(OlderHealth, SafeModeIsACriticalConditionOfTheControllerItself)
{
    patch("patch 0 ctrl _QX_CTRL_INFO isInSafeMode=1");
    const json::Object answer = awaitState(CONTROLLER, "CRITICAL");
    const std::vector<Reason> critical = reasons(answer, "critical");
    ASSERT_EQ(critical.size(), 1u);
    EXPECT_EQ(critical[0].description, described("10", {"0"}));
    EXPECT_EQ(critical[0].uri, element(""));
    EXPECT_EQ(critical[0].type, "CONTROLLER");
    EXPECT_EQ(critical[0].operations.Size(), 0u);
}

TEST_F(OlderHealth, ADegradedVirtualDriveIsCritical)
{
    ASSERT_EQ(sim("ld 0 0 state=degraded"), "ok");
    const json::Object answer = awaitState(CONTROLLER, "CRITICAL");
    const std::vector<Reason> critical = reasons(answer, "critical");
    ASSERT_EQ(critical.size(), 1u);
    EXPECT_EQ(critical[0].description, described("0", {"0", "0"}));
    EXPECT_EQ(critical[0].uri, element("/virtualDrives/0"));
    EXPECT_EQ(critical[0].type, "VIRTUAL-DRIVE");

    const json::Object drive = health(R"({"type": "VIRTUAL-DRIVE", "deviceId": "0", "details": false})");
    EXPECT_TRUE(onlyState(drive, "CRITICAL"));
    EXPECT_EQ(text(health(R"({"type": "VIRTUAL-DRIVE", "deviceId": "1", "details": true})"), "state"), "OPTIMAL");
    EXPECT_EQ(text(health(R"({"type": "DRIVE-GROUP", "displayId": 0, "details": false})"), "state"), "CRITICAL");
}

TEST_F(OlderHealth, AnEnclosureFaultAsksForAttention)
{
    // By the extended enclosure list the shipped controller keeps, and by
    // the plain one on a controller without it; the controller's health finds the fault through the
    // enclosure's own services device.
    const struct {
        const char* name;
        std::vector<std::string> patches;
    } cases[] = {
        {"extended list", {"patch 0 encl 252 _QX_ENCL_INFO_EXT enclosureIsfaulty=1"}},
        {"plain list",
         {"patch 0 ctrl _QX_CTRL_INFO supportExtEnclDrvCount=0", "patch 0 encl 252 _QX_ENCL_LIST isFaulty=1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string& line : c.patches) patch(line);
        const std::string body = R"({"type": "ENCLOSURE", "deviceId": 252, "details": true})";
        const json::Object answer = awaitState(body, "NEED-ATTENTION");
        ASSERT_EQ(text(answer, "state"), "NEED-ATTENTION");
        const std::vector<Reason> attention = reasons(answer, "needAttention");
        ASSERT_EQ(attention.size(), 1u);
        EXPECT_EQ(attention[0].description, described("26", {"0", "252"}));
        EXPECT_EQ(attention[0].uri, element("/enclosures/252"));
        EXPECT_EQ(attention[0].type, "ENCLOSURE");
        EXPECT_EQ(text(health(R"({"type": "ENCLOSURE", "deviceId": 253, "details": true})"), "state"), "OPTIMAL");
        EXPECT_TRUE(onlyState(health(R"({"type": "ENCLOSURE", "deviceId": 252, "details": false})"), "NEED-ATTENTION"));

        const std::vector<Reason> folded = reasons(awaitState(CONTROLLER, "NEED-ATTENTION"), "needAttention");
        ASSERT_EQ(folded.size(), 1u);
        EXPECT_EQ(folded[0].description, described("26", {"0", "252"}));
        EXPECT_EQ(folded[0].uri, element("/enclosures/252"));
        EXPECT_EQ(folded[0].type, "ENCLOSURE");

        sim("patch 0 ctrl clear");
        patch("patch 0 encl 252 clear");
        EXPECT_EQ(text(awaitState(body, "OPTIMAL"), "state"), "OPTIMAL");
    }
}

TEST_F(OlderHealth, AFailingEnergyPackIsJudgedByItsTypeAndStatusWord)
{
    const std::string body = R"({"type": "ENERGYPACK", "details": true})";
    EXPECT_EQ(text(health(body), "state"), "OPTIMAL");
    // Pack type 1 told to be replaced: of concern and critical.
    patch("patch 0 ctrl _QX_BBU_STATUS type=1 isReplacePackRecommended=1");
    const json::Object answer = awaitState(body, "CRITICAL");
    const std::vector<Reason> critical = reasons(answer, "critical");
    ASSERT_EQ(critical.size(), 1u) << text(answer, "state");
    EXPECT_EQ(critical[0].uri, element("/energypack"));
    EXPECT_EQ(critical[0].type, "ENERGYPACK");
    EXPECT_EQ(critical[0].message, recommended("6"));
    // The controller takes the pack's reasons as the pack's own answer has them.
    const json::Object controller = awaitState(CONTROLLER, "CRITICAL");
    const std::vector<Reason> folded = reasons(controller, "critical");
    ASSERT_EQ(folded.size(), 1u);
    EXPECT_EQ(folded[0].type, "ENERGYPACK");
    // A learn cycle asked for, and not running, asks for attention.
    patch("patch 0 ctrl _QX_BBU_STATUS type=1 isReplacePackRecommended=0 isLearnCycleRequested=1");
    EXPECT_EQ(text(awaitState(body, "NEED-ATTENTION"), "state"), "NEED-ATTENTION");
}

TEST_F(OlderHealth, TheHostIsTheWorstOfItsControllers)
{
    const std::string system = R"({"type": "SYSTEM", "details": true})";
    const std::string detail = R"({"type": "SYSTEMDETAIL", "details": false})";
    const std::string healthyHost = text(health(system), "state");
    EXPECT_NE(healthyHost, "CRITICAL");
    EXPECT_NE(healthyHost, "<none>");

    patch("patch 0 pd 9 _QX_PD_INFO fwState=17");
    EXPECT_EQ(text(awaitState(system, "CRITICAL"), "state"), "CRITICAL");
    EXPECT_TRUE(onlyState(health(R"({"type": "SYSTEM", "details": true, "cluster": true})"), "OPTIMAL"));
    // The detail form writes the lists whatever the request asked; without
    // details the controllers gave none.
    const json::Object folded = health(detail);
    EXPECT_EQ(text(folded, "state"), "CRITICAL");
    ASSERT_TRUE(folded.Has("details"));
    EXPECT_EQ(reasons(folded, "critical").size(), 0u);
    const json::Object withDetails = health(R"({"type": "SYSTEMDETAIL", "details": true})");
    const std::vector<Reason> critical = reasons(withDetails, "critical");
    ASSERT_GE(critical.size(), 1u);
    EXPECT_EQ(critical[0].uri, element("/physicalDevices/9"));
    EXPECT_EQ(post(system, HEALTH, OlderHealth::viewer).status, 200);

    // Every controller is folded in: a failed drive of the second
    // controller is critical beside the first one's faulty enclosure.
    patch("patch 0 pd 9 clear");
    faultEnclosure252();
    ASSERT_EQ(sim("patch 1 pd 0 _QX_PD_INFO fwState=17"), "ok");
    sim("event 1 308");
    const std::string secondDrive = std::string(PREFIX) + "/1.0/servers/0/controllers/gen7/1/physicalDevices/0";
    std::vector<Reason> critical2, attention2;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
        const json::Object both = health(R"({"type": "SYSTEMDETAIL", "details": true})");
        critical2 = reasons(both, "critical");
        attention2 = reasons(both, "needAttention");
        if (critical2.size() == 1 && critical2[0].uri == secondDrive && attention2.size() == 1) break;
        usleep(50 * 1000);
    } while (std::chrono::steady_clock::now() < until);
    ASSERT_EQ(critical2.size(), 1u);
    EXPECT_EQ(critical2[0].uri, secondDrive);
    ASSERT_EQ(attention2.size(), 1u);
    EXPECT_EQ(attention2[0].uri, element("/enclosures/252"));
    EXPECT_EQ(text(health(system), "state"), "CRITICAL");
}

}  // namespace

namespace {

// The routes the evaluations read in process: a virtual drive's drives (a
// degraded virtual drive's reasons name them) and an enclosure's
// descriptors. A degraded virtual drive asked with its reasons names
// itself last, and a recommendation carries the descriptor its route
// answers.
TEST_F(OlderHealth, ReadsOfOtherRoutesFillTheirPart)
{
    // The controller's health is read first: the enclosure fault patched
    // after it must still be seen although the enclosure list is kept.
    ASSERT_EQ(sim("ld 0 0 state=degraded"), "ok");
    awaitState(CONTROLLER, "CRITICAL");
    const json::Object drive = health(R"({"type": "VIRTUAL-DRIVE", "deviceId": "0", "details": true})");
    EXPECT_EQ(text(drive, "state"), "CRITICAL");
    EXPECT_FALSE(drive.Has("status"));
    const std::vector<Reason> critical = reasons(drive, "critical");
    ASSERT_GE(critical.size(), 1u);
    EXPECT_EQ(critical.back().uri, element("/virtualDrives/0"));
    EXPECT_EQ(critical.back().type, "VIRTUAL-DRIVE");

    faultEnclosure252();
    const json::Object enclosure =
        awaitState(R"({"type": "ENCLOSURE", "deviceId": 252, "details": true})", "NEED-ATTENTION");
    const std::vector<Reason> attention = reasons(enclosure, "needAttention");
    ASSERT_EQ(attention.size(), 1u);
    ASSERT_EQ(attention[0].operations.Size(), 1u);
    EXPECT_EQ(attention[0].operations[0].type(), json::Type::Object);
}

}  // namespace

namespace {

// A topology whose first controller holds NVMe devices that failed to
// start: one the controller can bring back, one with a reason past the
// known ones.
class FailedNvmeHealth : public e2e::LoggedInTest<FailedNvmeHealth> {
public:
    static constexpr const char* NAME = "failednvmehealth";
    static void prepare(e2e::RigOptions& options, const std::string& folder)
    {
        options.extraPlugins.push_back(ZALTRA_E2E_STAND_INS);
        useShippedTopology(options, folder, [](json::Array& enclosures) {
            const auto failIn = [&](int enclosure, int slot, int reason, int flags) {
                for (json::UnknownElement& element : enclosures) {
                    json::Object& e = element;
                    if (static_cast<const json::Number&>(e["id"]).Value() != enclosure) continue;
                    json::Object device;
                    device["slot"] = slot;
                    device["reason"] = reason;
                    device["flags"] = flags;
                    json::Array failed;
                    failed.Insert(device);
                    e["failedNvme"] = failed;
                }
            };
            failIn(252, 7, 16, 2);  // the controller can bring it back
            failIn(253, 11, 40, 0);
        });
    }
};

TEST_F(FailedNvmeHealth, EachFailedNvmeDeviceIsACriticalReasonOfItsSlot)
{
    const json::Object answer =
        e2e::bodyOf(rig->request("POST", rig->uriPrefix() + HEALTH, R"({"type": "CONTROLLER", "details": true})",
                                 {*admin}));
    EXPECT_EQ(text(answer, "state"), "CRITICAL");
    const std::vector<Reason> critical = reasons(answer, "critical");
    ASSERT_EQ(critical.size(), 2u);
    EXPECT_EQ(critical[0].uri, std::string(PREFIX) + CONTROLLER_PATH + "/enclosures/252/slots/7");
    EXPECT_EQ(critical[0].type, "SLOT");
    EXPECT_EQ(critical[0].description, described("21", {"0", "252", "7", "Not enough power"}));
    EXPECT_EQ(critical[1].description, described("22", {"0", "253", "11", "Unknown Error"}));
    // Each reason recommends its slot's RECOVER descriptor, as the slot's
    // own route answers it: one that can recover, one that cannot.
    std::vector<std::string> possible;
    for (const Reason& reason : critical) {
        ASSERT_EQ(reason.operations.Size(), 1u) << reason.uri;
        const std::string route = reason.uri.substr(std::string(PREFIX).size()) + "/operations/RECOVER";
        const json::Object own = e2e::bodyOf(rig->request("GET", rig->uriPrefix() + route, "", {*admin}));
        EXPECT_EQ(json::Writer::ToString(reason.operations[0]), json::Writer::ToString(own["value"])) << route;
        const json::Object& value = reason.operations[0];
        const json::Object& parameters = value["parameters"];
        possible.push_back(static_cast<const json::Boolean&>(parameters["isRecoveryPossible"]) ? "yes" : "no");
    }
    EXPECT_EQ(possible, (std::vector<std::string>{"yes", "no"}));

    // A controller that cannot be judged, beside healthy ones, leaves the
    // host's health unknown: a failure never reads as health.
    ASSERT_EQ(sim("fail * 0 0x0C050000 status=0x0C"), "ok");
    // The list read before is kept until the controller's next event.
    ASSERT_EQ(sim("event 0 652").rfind("ok", 0), 0u);
    ASSERT_EQ(sim("settle"), "ok");
    const auto host = [](const char* type) {
        return e2e::bodyOf(rig->request("POST", rig->uriPrefix() + HEALTH,
                                        std::string(R"({"details": true, "type": ")") + type + "\"}", {*admin}));
    };
    const json::Object failed =
        e2e::bodyOf(rig->request("POST", rig->uriPrefix() + HEALTH, R"({"type": "CONTROLLER"})", {*admin}));
    const std::string system = text(host("SYSTEM"), "state");
    const json::Object detail = host("SYSTEMDETAIL");
    sim("clear");
    EXPECT_EQ(text(failed, "state"), "UNKNOWN");
    EXPECT_TRUE(failed.Has("status"));
    EXPECT_EQ(system, "UNKNOWN");
    EXPECT_EQ(text(detail, "state"), "UNKNOWN");
}

}  // namespace
