// The counts of AnswerInputs.h. Sequentially consistent: a change made
// before a raise is seen by whoever sees the raise.

#include "libsysbase/AnswerInputs.h"

#include <atomic>

namespace {
std::atomic<std::uint64_t> gChanges{0};
std::atomic<std::uint64_t> gLiveReads{0};
std::atomic<std::uint64_t> gClockReads{0};
}  // namespace

namespace utils {

std::uint64_t AnswerInputs::changes() { return gChanges.load(); }

void AnswerInputs::changed() { gChanges.fetch_add(1); }

std::uint64_t AnswerInputs::liveReads() { return gLiveReads.load(); }

void AnswerInputs::liveRead() { gLiveReads.fetch_add(1); }

std::uint64_t AnswerInputs::clockReads() { return gClockReads.load(); }

std::time_t AnswerInputs::now()
{
    gClockReads.fetch_add(1);
    return clockSecond();
}

std::time_t AnswerInputs::clockSecond() { return std::time(nullptr); }

}  // namespace utils
