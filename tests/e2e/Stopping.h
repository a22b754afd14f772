#pragma once
// A SIGTERM to the server under test, watched: how it ended, how long it
// took, and what it cost meanwhile; and the settings of a stop with a
// short bound.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Rig.h"

namespace e2e {

// The stop's bound is 3 s; the gatherings wait 1 s for a controller.
inline void stopWithinBound(RigOptions& options)
{
    options.config.push_back("scheduled_job_shutdown_wait = 3");
    options.config.push_back("controller_answer_wait = 1");
    options.logLevel = 16;
}
constexpr std::chrono::seconds STOP_BOUND(3);

// What a SIGTERM to the server took: its exit status (-1: it had to be
// killed), the time to its end, the processor time it spent meanwhile and
// the log lines it wrote.
struct Stopped {
    int status = -1;
    std::chrono::steady_clock::duration took{};
    double cpuSeconds = 0;
    std::size_t logLines = 0;
};

inline double cpuSecondsOf(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line)) return -1;
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// Waits up to 30 s for the server to end after the signal (or, without
// one, after whatever already ends it), then kills it.
inline Stopped stopAndWatch(ServerRig& rig, bool signal = true)
{
    using namespace std::chrono_literals;
    Stopped seen;
    const std::size_t linesBefore = rig.log().lines().size();
    const pid_t pid = rig.server().pid();
    // A reading that fails is no reading: the first that succeeds is the
    // start, so that an unread one never counts as a second of work.
    double cpuBefore = cpuSecondsOf(pid);
    double cpu = cpuBefore;
    const auto asked = std::chrono::steady_clock::now();
    if (signal) kill(pid, SIGTERM);
    while (rig.server().running() && std::chrono::steady_clock::now() - asked < 30s) {
        const double now = cpuSecondsOf(pid);
        if (now >= 0) {
            if (cpuBefore < 0) cpuBefore = now;
            cpu = now;
        }
        std::this_thread::sleep_for(50ms);
    }
    if (cpuBefore < 0) cpuBefore = cpu;
    seen.took = std::chrono::steady_clock::now() - asked;
    if (rig.server().running())
        rig.server().stop(SIGKILL, 5s);
    else
        seen.status = rig.server().wait(0ms);
    seen.cpuSeconds = cpu - cpuBefore;
    seen.logLines = rig.log().lines().size() - linesBefore;
    return seen;
}

// A controller list that answers without the IT controller (gen7/2, held
// or slow) while its read of it goes on in the background: a success once
// the list has answered 200 and the read is under way.
inline ::testing::AssertionResult listLeavingARead(ServerRig& rig, const std::string& cookie)
{
    using namespace std::chrono_literals;
    const Response list = rig.request("GET", rig.uriPrefix() + "/1.0/servers/0/controllers", "", {cookie}, 30000);
    if (list.status != 200)
        return ::testing::AssertionFailure() << "the list answered " << list.status << ": " << list.body;
    if (!rig.log().waitFor("/controllers/gen7/2 has not answered yet", 5s))
        return ::testing::AssertionFailure() << "the list left no read of gen7/2 running";
    return ::testing::AssertionSuccess();
}

// Within the bound and a margin that only a wait beyond it misses, with the
// exit status given, without keeping a core busy or flooding the log.
inline void expectABoundedQuietStop(const Stopped& seen, int status = 0)
{
    using namespace std::chrono_literals;
    EXPECT_EQ(seen.status, status);
    EXPECT_LT(seen.took, STOP_BOUND + 4s)
        << std::chrono::duration_cast<std::chrono::milliseconds>(seen.took).count() << " ms";
    EXPECT_LT(seen.cpuSeconds, 1.0) << "the stop kept a core busy";
    EXPECT_LT(seen.logLines, 5000u) << "the stop flooded the log";
}

}  // namespace e2e
