// Every test of this executable starts from the same simulated host, so
// that the tests pass alike one per process and all in one process (the
// warm cache a server lives in). Before each test: the simulator's model
// is fresh (its failures, list padding and latency forgotten, the event
// registrations kept), and every entry of both generations' caches is
// stale, so that no answer of an earlier test is served from the cache.
// The Gen8 compatibility memo and the event clients of an earlier test are
// forgotten with them. Nothing is started
// here: a test that never loaded the libraries finds nothing to reset.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>

#include "Gen8Rig.h"
#include "SimRig.h"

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

class ResetBetweenTests : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override
    {
        if (!simulatorLoaded()) return;
        const std::string answer = simrig::control("reset");
        if (answer != "ok") ADD_FAILURE() << "simulator reset: " << answer;
        markBothCachesStale();
        simrig::clearTrace();
    }
};

const bool installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ResetBetweenTests);
    return true;
}();

}  // namespace
