// A Gen8 controller whose library takes its time over the drive list's
// reads after a drive's event, through lighttpd: while they are still with
// the library, the other Gen8 controller's drive event lands and its list
// is read again, and an older controller's warm drive list answers, both
// as before; the held list answers once the controller does.

#include "Accounts.h"
#include "Answers.h"
#include "Rig.h"

#include <atomic>
#include <string>
#include <thread>

#include <gtest/gtest.h>

namespace {

const std::string HELD = "/1.0/servers/0/controllers/gen8/0/physicalDevices";
const std::string OTHER_GEN8 = "/1.0/servers/0/controllers/gen8/1/physicalDevices";
const std::string OLDER = "/1.0/servers/0/controllers/gen7/0/physicalDevices";
// The two Gen8 controllers at their topology positions.
const char* const HELD_AT = "5";
const char* const OTHER_AT = "6";

class Gen8HeldController : public e2e::LoggedInTest<Gen8HeldController> {
public:
    static constexpr const char* NAME = "gen8held";
    static void prepare(e2e::RigOptions&, const std::string&) {}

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

}  // namespace
