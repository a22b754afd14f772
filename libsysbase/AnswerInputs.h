#pragma once
// Two counts that tell whether an answer the server built earlier is still
// the answer it would build now, so that it can be sent again instead of
// built again.
//
// changes() is raised by every change of something an answer may be built
// from: the end of every section that holds the command layer's lock alone
// (event updates, cache fills, writes, the controller list), every drop of
// a kept library answer, a cached entry rewritten with other bytes, and
// every request that is not a GET. An answer kept at one count is valid
// while the count stands.
//
// liveReads() is raised by every read of something that changes by itself
// and announces no change: a command sent to a controller library (its
// answer is the controller's state now). An answer built while it moved
// may hold such a read and is not kept at all.
//
// clockReads() is raised by every read of the clock into an answer. The
// clock is read in whole seconds, so an answer built while it moved is the
// one a fresh build would give for as long as the clock reads the second
// it was built in, and no longer; clockSecond() tells which second that
// is now without counting as a read.
//
// It lives here, below both the plugins and the command layer, since the
// command layer is loaded at run time and raises what the plugins read.

#include <cstdint>
#include <ctime>

namespace utils {

class AnswerInputs {
public:
    static std::uint64_t changes();
    static void changed();

    static std::uint64_t liveReads();
    static void liveRead();

    static std::uint64_t clockReads();
    // The clock, for an answer that shows it or counts from it.
    static std::time_t now();
    static std::time_t clockSecond();
};

}  // namespace utils
