#pragma once
// Whole answers of the list routes that opt in (the KEPT fact of their
// route row), kept and sent again to the next identical request while
// nothing they were built from has changed.
//
// A list of hundreds of drives is built from the command layer's caches
// without a library command, yet building it costs far more than sending
// it; a client that polls its lists mostly asks again for an answer it had.
//
// The key is what the answer depends on besides the caches: the request as
// the client wrote it (path and query: links echo the path) and the
// session with its access level (descriptors say what it may do). The
// answer is valid while utils::AnswerInputs::changes() stands where it
// stood before the answer was built, and it is kept only when no library
// command went out meanwhile: such an answer holds the controller's state
// now, which no change announces. An answer built while the clock was read
// may show it; it is kept only when the whole build fell within one second
// of the clock, and valid only while the clock still reads that second,
// when a fresh build would show the same.
// Only a 200 answer without a cookie is kept; a request with a body is
// neither answered from the store nor kept.
//
// Lookups share a lock and copy a pointer: replies go out side by side.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <shared_mutex>
#include <string>
#include <unordered_map>

namespace http {
class HTTPCommand;
}

namespace plugins {

class KeptListAnswers {
public:
    static KeptListAnswers& instance();

    // The counts taken before an answer is built.
    struct Build {
        std::uint64_t changes;
        std::uint64_t liveReads;
        std::uint64_t clockReads;
        std::time_t second;
    };
    static Build startBuild();

    // The key of a request's answer; empty when the request cannot be
    // answered from the store (a body, no session).
    static std::string keyOf(const http::HTTPCommand& command, int accessLevel);

    // The kept answer of `key` if it is still valid, else null.
    std::shared_ptr<const std::string> find(const std::string& key) const;
    // Keeps the answer built since `build` unless something moved meanwhile.
    void keep(const std::string& key, const Build& build, std::shared_ptr<const std::string> answer);

    // The answers kept and their bytes.
    std::size_t size() const;
    std::size_t bytes() const;
    // At most this many bytes are kept (every list of a host of 64
    // controllers and 1,000 drives, for one session, is about 5 MB). Each
    // keep first drops the answers that are no longer valid; a store still
    // too full then drops all.
    static constexpr std::size_t BUDGET = std::size_t(16) << 20;

private:
    KeptListAnswers() = default;

    struct Kept {
        std::uint64_t changes;
        // Whether the build read the clock, and the second it read.
        bool showsClock;
        std::time_t second;
        std::shared_ptr<const std::string> answer;

        bool validAt(std::uint64_t changesNow, std::time_t secondNow) const
        {
            return changes == changesNow && (!showsClock || second == secondNow);
        }
    };
    mutable std::shared_mutex m_guard;
    std::unordered_map<std::string, Kept> m_kept;
    std::size_t m_bytes = 0;
};

}  // namespace plugins
