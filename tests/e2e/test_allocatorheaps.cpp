// The number of heaps the server's threads share is its setting: the C
// library gives each new thread a heap of its own until that many exist,
// so after a crowd of requests served side by side the threads' heaps are
// the setting's number less the first one.

#include <cstdint>
#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "Rig.h"

#include <gtest/gtest.h>

namespace {

// A thread's heap is a region reserved on a 64 MiB boundary: its start is
// accessible, its unused rest up to the next boundary is not.
int threadHeapRegions(pid_t pid)
{
    constexpr std::uint64_t RESERVE = std::uint64_t(64) << 20;
    struct Mapping {
        std::uint64_t lo, hi;
        std::string perms;
        bool anonymous;
    };
    std::vector<Mapping> maps;
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode, path;
        fields >> range >> perms >> offset >> device >> inode >> path;
        const std::size_t dash = range.find('-');
        maps.push_back({std::stoull(range.substr(0, dash), nullptr, 16), std::stoull(range.substr(dash + 1), nullptr, 16),
                        perms, inode == "0" && path.empty()});
    }
    int regions = 0;
    for (std::size_t i = 0; i < maps.size(); ++i) {
        const Mapping& m = maps[i];
        if (!m.anonymous || m.perms != "rw-p" || m.lo % RESERVE != 0) continue;
        const bool rest = i + 1 < maps.size() && maps[i + 1].perms == "---p" && maps[i + 1].lo == m.hi &&
                          maps[i + 1].hi % RESERVE == 0;
        if (rest || m.hi - m.lo == RESERVE) ++regions;
    }
    return regions;
}

TEST(AllocatorHeaps, TheThreadsShareAsManyHeapsAsTheSettingSays)
{
    const struct {
        const char* setting;
        int threadHeaps;
    } cases[] = {{"allocator_heaps = 1", 0}, {"allocator_heaps = 3", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        e2e::RigOptions options;
        options.config = {c.setting, "bypass_authentication = true"};
        e2e::ServerRig rig(options);
        const std::string controllers = rig.uriPrefix() + "/1.0/servers/0/controllers";
        std::vector<std::future<long>> crowd;
        for (int i = 0; i < 12; ++i)
            crowd.push_back(std::async(std::launch::async, [&] { return rig.request("GET", controllers).status; }));
        for (auto& answer : crowd) EXPECT_EQ(answer.get(), 200);
        EXPECT_EQ(threadHeapRegions(rig.server().pid()), c.threadHeaps);
    }
}

}  // namespace
