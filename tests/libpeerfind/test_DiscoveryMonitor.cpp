// The monitor that watches the local server's information: however often
// discovery is registered, one monitor runs, and stopping it ends it at
// once, not at the end of its polling interval.

#include <dirent.h>

#include <chrono>
#include <cstddef>

#include <gtest/gtest.h>

#include "../libwebplugins/FakeCommand.h"
#include "libpeerfind/DiscoveryRegistry.h"
#include "libpeerfind/ServerDiscoveryPlugin.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"

#include "tests/common/Eventually.h"

namespace {

std::size_t threadsOfThisProcess()
{
    std::size_t count = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return 0;
    while (const dirent* entry = readdir(tasks))
        if (entry->d_name[0] != '.') ++count;
    closedir(tasks);
    return count;
}

// The threads of this process once they are `expected`, or after the
// wait's bound: a joined thread leaves /proc/self/task a moment after its
// join returns.
std::size_t threadsOnceThey(std::size_t expected)
{
    std::size_t count = 0;
    testsupport::eventually([&] { return (count = threadsOfThisProcess()) == expected; });
    return count;
}

TEST(DiscoveryMonitor, StartedTwiceOneRunsAndAStopEndsItWithinItsInterval)
{
    // What the first registration would start beside the monitor, started
    // before the threads are counted.
    discovery::ServerDiscovery::getInstance();
    utils::formatted_log_t(DEBUG, "counting threads");
    FakeCommand command(http::RestApi::GET, "/1.0/servers");
    plugins::ServerDiscoveryPlugin plugin(&command, nullptr);
    const std::size_t before = threadsOfThisProcess();

    plugin.registerServiceDiscovery(false);
    plugin.registerServiceDiscovery(false);
    EXPECT_EQ(threadsOfThisProcess(), before + 1);

    const unsigned interval = launcher::Preferences::get_instance()->getIPChangePollingInterval();
    ASSERT_GE(interval, 10u);
    const auto asked = std::chrono::steady_clock::now();
    plugins::ServerDiscoveryPlugin::stopMonitor();
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(interval / 2));
    EXPECT_EQ(threadsOnceThey(before), before);

    // A stopped monitor stays stopped: the server is ending.
    plugin.registerServiceDiscovery(false);
    EXPECT_EQ(threadsOfThisProcess(), before);
}

}  // namespace
