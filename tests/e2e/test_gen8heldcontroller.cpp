// A Gen8 controller whose library takes its time over the drive list's
// reads after a drive's event, through lighttpd: while they are still with
// the library, the other Gen8 controller's drive event lands and its list
// is read again, and an older controller's warm drive list answers, both
// as before; the held list answers once the controller does. A Gen8
// controller that comes back held, and the refresh that registers it for
// events: the other controllers, the list and the host's health answer
// meanwhile, and the held controller is registered once it answers.

#include "Accounts.h"
#include "Answers.h"
#include "EventClients.h"
#include "Rig.h"

#include "../common/JsonPath.h"
#include "libsysbase/Json.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

const std::string HELD = "/1.0/servers/0/controllers/gen8/0/physicalDevices";
const std::string OTHER_GEN8 = "/1.0/servers/0/controllers/gen8/1/physicalDevices";
const std::string OLDER = "/1.0/servers/0/controllers/gen7/0/physicalDevices";
// The two Gen8 controllers at their topology positions.
const char* const HELD_AT = "5";
const char* const OTHER_AT = "6";
const std::string LIST = "/1.0/servers/0/controllers";
const std::string HEALTH = "/1.0/servers/0/health";
const std::string REFRESH = "/1.0/servers/0/gen8/refresh";
// The server's line for a registration of the held controller made.
const char* const HELD_REGISTERED = "is successful for controller id=0 registration";
// A read that answers does so well within this, at any load; one that
// waited for the held library would not answer before its release.
constexpr long ANSWERED_MS = 60000;

class Gen8HeldController : public e2e::LoggedInTest<Gen8HeldController> {
public:
    static constexpr const char* NAME = "gen8held";
    // A list waits this long (s) for a controller that has not answered.
    static void prepare(e2e::RigOptions& options, const std::string&)
    {
        options.config.push_back("controller_answer_wait = 2");
        // An event poll that finds nothing answers soon, and asks again.
        options.config.push_back("max_event_response_time = 5");
    }

protected:
    static e2e::Response get(const std::string& path, long timeoutMs = 20000)
    {
        return rig->request("GET", rig->uriPrefix() + path, "", {*viewer}, timeoutMs);
    }
    // Whether the simulated Gen8 library's last request is one of the
    // controller with that id.
    static bool lastRequestOf(unsigned controller)
    {
        const std::string id = "0" + std::to_string(controller) + "000000";
        return sim("frame").compare(0, 7 + id.size(), "packet=" + id) == 0;
    }
    static bool driveEvent(const char* at)
    {
        return sim(std::string("event ") + at + " 638 argtype=18 id=1").rfind("ok", 0) == 0 && sim("settle") == "ok";
    }
    // The discovery's refresh of the Gen8 controller list; whether it found
    // the list changed.
    static bool refreshRequired()
    {
        const e2e::Response r = get(REFRESH);
        EXPECT_EQ(r.status, 200) << r.body;
        return r.status == 200 && static_cast<const json::Boolean&>(
                                      jsonpath::at(e2e::bodyOf(r), "value.properties.isRefreshRequired")).Value();
    }
    // The event registrations the simulated Gen8 library holds.
    static double registrations()
    {
        json::Object dump;
        json::Reader::Read(dump, sim("dump"));
        return jsonpath::num(dump, "gen8Registrations");
    }
    // A refresh that takes in the held controller, back in the list after
    // the server took in its leaving, and so renews the controllers' event
    // registrations while the held one's waits in its library. The refresh
    // waits for that one only up to its bound, and may answer before the
    // release; the registration then goes on, on the controller's own
    // lane. The controller is let go, and the refresh waited for, however
    // the test ends.
    struct HeldRefresh {
        std::atomic<long> status{0};
        std::thread thread;
        ~HeldRefresh()
        {
            sim(std::string("release ") + HELD_AT);
            if (thread.joinable()) thread.join();
        }
    };
    static void refreshWithTheHeldControllerBack(HeldRefresh& refresh)
    {
        ASSERT_EQ(sim(std::string("gen8 ") + HELD_AT + " remove"), "ok");
        ASSERT_TRUE(refreshRequired());
        ASSERT_EQ(sim(std::string("hold ") + HELD_AT), "ok");
        ASSERT_EQ(sim(std::string("gen8 ") + HELD_AT + " insert"), "ok");
        refresh.thread = std::thread([&refresh] { refresh.status = get(REFRESH, 120000).status; });
        bool reached = false;
        for (int tries = 0; tries < 2000 && !reached; ++tries) {
            reached = sim(std::string("held ") + HELD_AT) != "0";
            if (!reached) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(reached) << "the refresh did not reach the held controller";
    }
    // Lets the held controller go: the refresh has answered, or answers,
    // and the held controller's registration is made beside the other's.
    static void releaseTheHeldController(HeldRefresh& refresh)
    {
        const std::size_t before = rig->log().count({HELD_REGISTERED});
        EXPECT_EQ(sim(std::string("release ") + HELD_AT), "ok");
        refresh.thread.join();
        EXPECT_EQ(refresh.status.load(), 200);
        EXPECT_TRUE(rig->log().waitForMore({HELD_REGISTERED}, before, std::chrono::milliseconds(ANSWERED_MS),
                                           [] { return true; }))
            << "the held controller was not registered once it answered";
        EXPECT_EQ(registrations(), 2);
    }
};

TEST_F(Gen8HeldController, OtherControllersListsAndEventsAreAnsweredWhileOneControllersReadIsWithItsLibrary)
{
    ASSERT_EQ(get(HELD).status, 200);
    // The other controller's drive is read again after its event: the Gen8
    // library's last request is then that controller's.
    ASSERT_TRUE(driveEvent(OTHER_AT));
    ASSERT_EQ(get(OTHER_GEN8).status, 200);
    ASSERT_TRUE(lastRequestOf(1)) << sim("frame");
    const e2e::Response otherBefore = get(OTHER_GEN8);
    const e2e::Response olderBefore = get(OLDER);
    ASSERT_EQ(otherBefore.status, 200);
    ASSERT_EQ(olderBefore.status, 200);

    ASSERT_TRUE(driveEvent(HELD_AT));
    ASSERT_EQ(sim(std::string("latency 10000000 ") + HELD_AT), "ok");
    std::atomic<long> heldStatus{0};
    std::atomic<bool> heldDone{false};
    std::thread held([&] {
        heldStatus = get(HELD, 60000).status;
        heldDone = true;
    });
    bool reached = false;
    for (int tries = 0; tries < 2000 && !reached; ++tries) {
        reached = lastRequestOf(0);
        if (!reached) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(reached) << "the held list's read did not reach the library";

    // The other controller's drive event lands, and its list reads the
    // drive again from its library.
    EXPECT_TRUE(driveEvent(OTHER_AT));
    const e2e::Response other = get(OTHER_GEN8);
    const e2e::Response older = get(OLDER);
    EXPECT_EQ(other.status, 200);
    EXPECT_EQ(other.body, otherBefore.body);
    EXPECT_EQ(older.status, 200);
    EXPECT_EQ(older.body, olderBefore.body);
    EXPECT_FALSE(heldDone.load()) << "the held controller answered before the others were read";

    EXPECT_EQ(sim(std::string("latency 0 ") + HELD_AT), "ok");
    held.join();
    EXPECT_EQ(heldStatus.load(), 200);
}

// The refresh that takes in a controller that came back renews the event
// registrations of every Gen8 controller, and the held one's waits on its
// library; the reads of the others, of both generations, never wait with
// it, and the list and the host's health leave no present controller out.
TEST_F(Gen8HeldController, ARefreshThatRegistersAHeldControllerHoldsUpNoOtherRead)
{
    using namespace jsonpath;
    refreshRequired();  // whatever changed before is taken in
    const e2e::Response listBefore = get(LIST);
    const e2e::Response healthBefore = get(HEALTH);
    ASSERT_EQ(listBefore.status, 200);
    ASSERT_EQ(healthBefore.status, 200);
    const double listed = num(e2e::bodyOf(listBefore), "count");
    const std::string health = str(e2e::bodyOf(healthBefore), "state");
    ASSERT_EQ(get(OTHER_GEN8).status, 200);
    ASSERT_EQ(get(OLDER).status, 200);

    // The server takes in the controller's leaving; it comes back held.
    HeldRefresh refresh;
    refreshWithTheHeldControllerBack(refresh);
    if (HasFatalFailure()) return;

    const auto timed = [](const std::string& path, long timeoutMs) {
        const auto started = std::chrono::steady_clock::now();
        const e2e::Response r = get(path, timeoutMs);
        return std::make_pair(r, std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now() - started)
                                     .count());
    };
    for (const std::string& path : {OTHER_GEN8, OLDER}) {
        const auto read = timed(path, ANSWERED_MS);
        EXPECT_EQ(read.first.status, 200) << path << " " << read.first.body;
        EXPECT_LT(read.second, ANSWERED_MS) << path << " took (ms)";
    }
    // The held controller is listed as it last answered, within the
    // list's wait.
    const auto list = timed(LIST, ANSWERED_MS);
    ASSERT_EQ(list.first.status, 200) << list.first.body;
    EXPECT_EQ(num(e2e::bodyOf(list.first), "count"), listed) << list.first.body;
    const auto hostHealth = timed(HEALTH, ANSWERED_MS);
    ASSERT_EQ(hostHealth.first.status, 200) << hostHealth.first.body;
    EXPECT_EQ(str(e2e::bodyOf(hostHealth.first), "state"), health) << hostHealth.first.body;
    // All the while the held controller's registration waited in its
    // library, and only the other's was kept.
    EXPECT_NE(sim(std::string("held ") + HELD_AT), "0");
    EXPECT_EQ(registrations(), 1) << "the held controller's registration did not wait for it";

    releaseTheHeldController(refresh);
}

// While the renewal waits on the held controller's registration, the
// other Gen8 controller stays registered: a drive that fails on it
// reaches a waiting event poll.
TEST_F(Gen8HeldController, ARenewalThatWaitsOnAHeldControllerLeavesTheOthersEventsFlowing)
{
    refreshRequired();  // whatever changed before is taken in
    e2e::EventClient client = e2e::eventLogin(*rig, "viewer", "V1ew-pass");
    HeldRefresh refresh;
    refreshWithTheHeldControllerBack(refresh);
    if (HasFatalFailure()) return;

    ASSERT_EQ(sim(std::string("pd ") + OTHER_AT + " 1 fail"), "ok");
    struct Mend {
        ~Mend() { sim(std::string("pd ") + OTHER_AT + " 1 state=online silent"); }
    } mend;
    bool came = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!came && std::chrono::steady_clock::now() < until)
        for (const json::Object& event : e2e::pollEvents(*rig, client, 20000))
            came = came || (e2e::eventNumber(event, "typeId") == 638 + 0x2000 &&
                            e2e::eventNumber(event, "controllerId") == 1);
    EXPECT_TRUE(came) << "the other controller's drive failure did not reach the poll";
    EXPECT_NE(sim(std::string("held ") + HELD_AT), "0");
    EXPECT_EQ(registrations(), 1) << "the held controller's registration did not wait for it";

    releaseTheHeldController(refresh);
    rig->request("DELETE", rig->uriPrefix() + "/1.0/servers/0/login", "", {client.cookie});
}

}  // namespace
