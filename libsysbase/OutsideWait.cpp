#include "libsysbase/OutsideWait.h"

#include <atomic>

namespace {

thread_local int tDepth = 0;
std::atomic<utils::OutsideWait::Step> gLend{nullptr};
std::atomic<utils::OutsideWait::Step> gTakeBack{nullptr};

}  // namespace

namespace utils {

OutsideWait::OutsideWait()
{
    if (tDepth++ != 0) return;
    if (const Step lend = gLend.load(std::memory_order_acquire)) lend();
}

OutsideWait::~OutsideWait()
{
    if (--tDepth != 0) return;
    if (const Step takeBack = gTakeBack.load(std::memory_order_acquire)) takeBack();
}

void OutsideWait::setSteps(Step lend, Step takeBack)
{
    gTakeBack.store(takeBack, std::memory_order_release);
    gLend.store(lend, std::memory_order_release);
}

}  // namespace utils
