// Every test of this executable starts from the same simulated host, so
// that the tests pass alike one per process and all in one process (the
// warm cache a server lives in). Before each test: the simulator's model
// is fresh (its failures, list padding and latency forgotten, the event
// registrations kept), and every entry of both generations' caches is
// stale, so that no answer of an earlier test is served from the cache.
// The Gen8 compatibility memo and the event clients of an earlier test are
// forgotten with them. Nothing is started
// here: a test that never loaded the libraries finds nothing to reset.
//
// After each test, the simulator delivers nothing more until the next
// test's reset, and the events it delivered have run on the controllers'
// lanes: nothing of one test lands in the next. After the last, the lanes
// stop too, so that no thread of the command layer still runs while the
// process exits.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstring>

#include "Gen8Rig.h"
#include "SimRig.h"
#include "libsysbase/Lanes.h"

namespace {

bool simulatorLoaded()
{
    const char* control = std::getenv("ZALTRA_SIM_CONTROL");
    struct stat st {};
    return control != nullptr && ::stat(control, &st) == 0;
}

void markBothCachesStale()
{
    if (!repoMutexExists()) return;
    clearEventClients();
    const uint32_t server = getServerId(simrig::LOCAL);
    for (uint32_t controller = simrig::QX; controller <= simrig::IR2; ++controller)
        markCompleteControllerNodeDirty(controller, server, simrig::SESSION);
    if (getRepoHandle() == nullptr) return;
    acquireRepoLock();
    size_t length = 0;
    unsigned char* list = gen8KeptControllerList(&length);
    if (list != nullptr) markControllersAllNodesDirty(list, server);
    std::memset(gRepoGen8FwCompList, 0, sizeof gRepoGen8FwCompList);
    releaseRepoLock();
}

// The simulator's deliveries held (the one under way, and what the lanes
// run for those before it, ended first); the reset lets them go again.
void holdDeliveries()
{
    if (!simulatorLoaded()) return;
    const std::string answer = simrig::control("events hold");
    if (answer != "ok") ADD_FAILURE() << "simulator events hold: " << answer;
}

class ResetBetweenTests : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override
    {
        if (!simulatorLoaded()) return;
        const std::string answer = simrig::control("reset");
        if (answer != "ok") ADD_FAILURE() << "simulator reset: " << answer;
        markBothCachesStale();
        simrig::clearTrace();
    }
    void OnTestEnd(const ::testing::TestInfo&) override { holdDeliveries(); }
    void OnTestProgramEnd(const ::testing::UnitTest&) override
    {
        holdDeliveries();
        // A lane still with a held controller is left to the exit; the
        // tables it reads are never destroyed.
        utils::controllerEventLanes().stop(std::chrono::steady_clock::now() + std::chrono::seconds(30));
    }
};

const bool installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ResetBetweenTests);
    return true;
}();

}  // namespace
