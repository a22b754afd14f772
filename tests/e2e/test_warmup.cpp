// The start-up warm-up through lighttpd: the server serves from its start
// while the walk reads every controller, and once the walk is through, the
// first reads of the controller list and of a controller's lists reach the
// libraries no more than later ones do. A server whose home lacks the
// warm-up library is the baseline.

#include "Answers.h"
#include "Rig.h"

#include <chrono>
#include <map>
#include <thread>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/common/SimControl.h"

namespace {

const char* const LISTS[] = {
    "/1.0/servers/0/controllers",
    "/1.0/servers/0/controllers/gen7/0/physicalDevices",
    "/1.0/servers/0/controllers/gen7/0/virtualDrives",
    "/1.0/servers/0/controllers/gen7/0/driveGroups",
    "/1.0/servers/0/controllers/gen7/0/enclosures",
};

// The shipped topology's older controllers, by their place in it.
const std::size_t IT_CONTROLLER = 2;

struct Started {
    std::string folder;
    e2e::ServerRig* rig = nullptr;

    // changed: a member given to the IT controller, with its value.
    explicit Started(bool warmUp, const std::string& changed = std::string(), double value = 0, bool start = true,
                     int budget = UNREACHED_BUDGET_SECONDS)
    {
        folder = e2e::uniqueTempDir("zaltra-e2e-warmup");
        e2e::RigOptions options;
        options.extraPlugins.push_back(ZALTRA_E2E_PLUGIN);
        options.env["ZALTRA_SIM_TRACE"] = folder + "/trace";
        options.env["ZALTRA_SIM_CONTROL"] = folder + "/control";
        if (!changed.empty()) options.env["ZALTRA_SIM_TOPOLOGY"] = e2e::shippedTopologyWith(folder, IT_CONTROLLER, changed, value);
        options.config.push_back("cache_warmup_budget = " + std::to_string(budget));
        options.startServer = start;
        if (!warmUp) options.leaveOut.push_back("libprewarm.so");
        rig = new e2e::ServerRig(options);
    }
    // The budget of a test that stops the walk at it.
    static const int BUDGET_SECONDS = 2;
    // A walk that must end is given a budget no load of the machine
    // reaches (it takes about a second), so that a slow walk still ends.
    static const int UNREACHED_BUDGET_SECONDS = 600;
    static constexpr const char* WALKED = "Cache init started completed on";
    ~Started()
    {
        delete rig;
        e2e::removeTree(folder);
    }
    std::vector<std::string> trace() const
    {
        std::istringstream in(e2e::readFile(folder + "/trace"));
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    // The calls of each library, and of each older controller by its id.
    std::map<std::string, int> callsBy() const
    {
        std::map<std::string, int> calls;
        for (const std::string& line : trace()) {
            const std::string library = line.substr(0, line.find(' '));
            ++calls[library];
            const std::size_t controller = line.find("ctrl=0x");
            if (controller != std::string::npos) ++calls[library + " " + line.substr(controller, 15)];
        }
        return calls;
    }
    // The monitor's start (the replays of the older controllers' logs on
    // their lanes, the clocks' first pass) reads the controllers too, late
    // on a busy machine: a read's calls are counted once it is over.
    void awaitTheMonitorsStart() const
    {
        EXPECT_TRUE(rig->log().waitFor("EvtPPl:registerForEvents - start-up done", std::chrono::seconds(60)));
        EXPECT_EQ(testsupport::simControl(folder + "/control", "settle"), "ok");
    }
    // The older libraries' calls one read of path makes, from a trace
    // emptied first.
    std::size_t callsOfRead(const std::string& path, const std::string& session) const
    {
        EXPECT_EQ(testsupport::simControl(folder + "/control", "trace clear"), "ok");
        EXPECT_EQ(rig->request("GET", rig->uriPrefix() + path, "", {session}).status, 200) << path;
        std::size_t older = 0;
        for (const std::string& line : trace()) older += line.rfind("vorlex8 ", 0) != 0;
        return older;
    }
    std::string session() const
    {
        return e2e::cookieHeader(rig->request("POST", rig->uriPrefix() + "/1.0/e2e/session", "{\"accessLevel\":2}"));
    }
};

TEST(WarmUp, EveryControllerIsReadAtStartAndTheFirstReadsAfterTheWalkCostNoMoreThanLaterOnes)
{
    const Started warm(true);
    const Started cold(false);
    ASSERT_TRUE(warm.rig->log().waitFor(Started::WALKED, std::chrono::seconds(60)));
    // The ping is no controller read: the traces hold the start-ups alone.
    ASSERT_EQ(warm.rig->request("GET", warm.rig->uriPrefix() + "/1.0/e2e/ping").status, 200);
    ASSERT_EQ(cold.rig->request("GET", cold.rig->uriPrefix() + "/1.0/e2e/ping").status, 200);
    std::map<std::string, int> warmCalls = warm.callsBy();
    const std::map<std::string, int> coldCalls = cold.callsBy();

    // Every older controller is walked through the command table; the newer
    // generation is read through the list routes alone.
    for (const char* controller : {"vorlex ctrl=0x00000000", "vorlex ctrl=0x00000001", "vorlexit ctrl=0x05000000",
                                   "vorlexir-3 ctrl=0x04000001", "vorlexir-2 ctrl=0x02000000"})
        EXPECT_GT(warmCalls[controller], coldCalls.at(controller)) << controller << " was not read at start";
    EXPECT_GT(warmCalls["vorlex8"], coldCalls.at("vorlex8"));

    warm.awaitTheMonitorsStart();
    cold.awaitTheMonitorsStart();
    const std::string warmSession = warm.session();
    const std::string coldSession = cold.session();
    for (const char* path : LISTS) {
        const std::size_t first = warm.callsOfRead(path, warmSession);
        EXPECT_LE(first, warm.callsOfRead(path, warmSession)) << path;
    }
    const std::size_t coldFirst = cold.callsOfRead(LISTS[0], coldSession);
    EXPECT_GT(coldFirst, cold.callsOfRead(LISTS[0], coldSession));
}

TEST(WarmUp, AFailingControllerIsPassedOverAndTheOthersAreStillReadAtStart)
{
    const Started warm(true, "failStatus", 0x0C);
    const Started cold(false, "failStatus", 0x0C);
    ASSERT_TRUE(warm.rig->log().waitFor(Started::WALKED, std::chrono::seconds(60)));
    ASSERT_EQ(warm.rig->request("GET", warm.rig->uriPrefix() + "/1.0/e2e/ping").status, 200);
    ASSERT_EQ(cold.rig->request("GET", cold.rig->uriPrefix() + "/1.0/e2e/ping").status, 200);
    std::map<std::string, int> warmCalls = warm.callsBy();
    const std::map<std::string, int> coldCalls = cold.callsBy();
    // The controllers walked after the failing one were walked too.
    for (const char* controller :
         {"vorlex ctrl=0x00000000", "vorlexir-3 ctrl=0x04000001", "vorlexir-2 ctrl=0x02000000"})
        EXPECT_GT(warmCalls[controller], coldCalls.at(controller)) << controller << " was not read at start";
    EXPECT_GT(warmCalls["vorlex8"], coldCalls.at("vorlex8"));
    EXPECT_FALSE(warm.rig->log().contains("Cache warm-up stopped"));
    warm.awaitTheMonitorsStart();
    const std::string session = warm.session();
    for (const char* path : LISTS) {
        const std::size_t first = warm.callsOfRead(path, session);
        EXPECT_LE(first, warm.callsOfRead(path, session)) << path;
    }
}

TEST(WarmUp, AControllerThatDoesNotAnswerHoldsTheServerNoLongerThanTheBudget)
{
    // Each of its commands takes a minute: without a budget the walk of its
    // records alone would keep the server from serving for many minutes.
    Started slow(true, "latencyUs", 60e6, false, Started::BUDGET_SECONDS);
    std::thread starting([&] { slow.rig->start(); });
    ASSERT_TRUE(slow.rig->log().waitFor("Cache init started", std::chrono::seconds(30)));
    const auto begun = std::chrono::steady_clock::now();
    long status = 0;
    while (status != 200 && std::chrono::steady_clock::now() - begun < std::chrono::seconds(30)) {
        status = slow.rig->request("GET", slow.rig->uriPrefix() + "/1.0/e2e/ping", "", {}, 5000).status;
        if (status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const auto served = std::chrono::steady_clock::now() - begun;
    EXPECT_EQ(status, 200);
    EXPECT_LE(served, std::chrono::seconds(Started::BUDGET_SECONDS + 1));
    EXPECT_TRUE(slow.rig->log().waitFor("Cache warm-up stopped at its budget of 2 s: the records of controller",
                                        std::chrono::seconds(5)));
    // The controller answers again: what waits on it ends.
    EXPECT_EQ(testsupport::simControl(slow.folder + "/control", "latency 0 2"), "ok");
    starting.join();
}

TEST(WarmUp, TheServerAnswersWhileTheWalkIsHeldUpByAControllerWellWithinItsBudget)
{
    // Each command of the IT controller takes a minute and the budget is
    // ten minutes: the ping is answered while the walk still waits.
    Started slow(true, "latencyUs", 60e6, false);
    std::thread starting([&] { slow.rig->start(); });
    ASSERT_TRUE(slow.rig->log().waitFor("Cache init started", std::chrono::seconds(30)));
    long status = 0;
    for (int tries = 0; tries < 600 && status != 200; ++tries) {
        status = slow.rig->request("GET", slow.rig->uriPrefix() + "/1.0/e2e/ping", "", {}, 5000).status;
        if (status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(status, 200);
    // The controllers the walk has not reached are read meanwhile: their
    // first reads go to their libraries and are kept while the held-up
    // command is still with its own (each of its commands takes a minute,
    // twice what a request is given here).
    const std::string session = slow.session();
    for (const char* path :
         {"/1.0/servers/0/controllers/gen7/3/physicalDevices", "/1.0/servers/0/controllers/gen7/4/virtualDrives"})
        EXPECT_EQ(slow.rig->request("GET", slow.rig->uriPrefix() + path, "", {session}, 30000).status, 200) << path;
    EXPECT_FALSE(slow.rig->log().contains(Started::WALKED));
    EXPECT_FALSE(slow.rig->log().contains("Cache warm-up stopped"));
    // The controller answers again: the walk ends, and with it the start.
    EXPECT_EQ(testsupport::simControl(slow.folder + "/control", "latency 0 2"), "ok");
    starting.join();
    EXPECT_TRUE(slow.rig->log().waitFor(Started::WALKED, std::chrono::seconds(60)));
}

TEST(WarmUp, TheWalkIsARouteThatAnswersEmptyToASession)
{
    const Started warm(true);
    const e2e::Response refused = warm.rig->request("GET", warm.rig->uriPrefix() + "/initializeCache");
    EXPECT_EQ(refused.status, 401);
    const e2e::Response walked =
        warm.rig->request("GET", warm.rig->uriPrefix() + "/initializeCache", "", {warm.session()});
    EXPECT_EQ(walked.status, 200);
    EXPECT_EQ(e2e::bodyOf(walked).Size(), 0u) << walked.body;
}

}  // namespace
