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

}  // namespace

void registerRequestScratch(ScratchDropper drop)
{
    Droppers& all = droppers();
    std::lock_guard<std::mutex> hold(all.guard);
    if (drop != nullptr && std::find(all.list.begin(), all.list.end(), drop) == all.list.end())
        all.list.push_back(drop);
}

void withdrawRequestScratch(ScratchDropper drop)
{
    Droppers& all = droppers();
    std::lock_guard<std::mutex> hold(all.guard);
    all.list.erase(std::remove(all.list.begin(), all.list.end(), drop), all.list.end());
}

void dropRequestScratch()
{
    Droppers& all = droppers();
    // Held while dropping, so that a library cannot be unloaded under it.
    std::lock_guard<std::mutex> hold(all.guard);
    for (ScratchDropper drop : all.list) drop();
}

}  // namespace utils
