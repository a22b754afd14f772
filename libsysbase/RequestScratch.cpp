#include "libsysbase/RequestScratch.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace utils {

namespace {

struct Droppers {
    std::mutex guard;
    std::vector<ScratchDropper> list;
};

// Never destroyed: a library may withdraw while the process tears its
// statics down.
Droppers& droppers()
{
    static auto* all = new Droppers;
    return *all;
}

Droppers& idleReleases()
{
    static auto* all = new Droppers;
    return *all;
}

void add(Droppers& all, ScratchDropper drop)
{
    std::lock_guard<std::mutex> hold(all.guard);
    if (drop != nullptr && std::find(all.list.begin(), all.list.end(), drop) == all.list.end())
        all.list.push_back(drop);
}

void remove(Droppers& all, ScratchDropper drop)
{
    std::lock_guard<std::mutex> hold(all.guard);
    all.list.erase(std::remove(all.list.begin(), all.list.end(), drop), all.list.end());
}

void runAll(Droppers& all)
{
    // Held while running, so that a library cannot be unloaded under it.
    std::lock_guard<std::mutex> hold(all.guard);
    for (ScratchDropper drop : all.list) drop();
}

}  // namespace

void registerRequestScratch(ScratchDropper drop) { add(droppers(), drop); }

void withdrawRequestScratch(ScratchDropper drop) { remove(droppers(), drop); }

void dropRequestScratch() { runAll(droppers()); }

void registerIdleRelease(ScratchDropper release) { add(idleReleases(), release); }

void withdrawIdleRelease(ScratchDropper release) { remove(idleReleases(), release); }

void releaseIdleMemory() { runAll(idleReleases()); }

}  // namespace utils
