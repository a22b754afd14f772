#pragma once
// Answers of plain controller reads kept for the next identical request,
// the one store behind both generations' kept reads. A request is known by
// its key: the bytes that decide what the controller answers (the
// generation's packet form, see Gen8KeptAnswers.cpp and Repository.cpp).
// What is kept is the bytes the library wrote back, in buffers of the
// generation's choosing, replayed into the next caller's own buffers.
//
// The firmware announces a change of what these reads return with an
// event, so every event batch of a controller, every command written to it
// and every refresh of the controller list drops its kept answers. A read
// in flight while that happens keeps nothing: its answer may predate the
// change. Failed reads are not kept, except a refusal that the controller
// repeats until it changes, where its reader says so (the VPD region whose
// checksum does not hold, Repository.cpp).

#include <atomic>
#include <cstdint>
#include <functional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace ctlstore {

class KeptAnswers {
public:
    using Buffers = std::vector<std::string>;

    // The kept answer of `key` (which names the server too) replayed
    // through `replay`, else the read sent through `send`; its answer is
    // kept when `record` fills the buffers and says so (a good answer) and no
    // drop came while it was in flight. The result is the library's
    // status, 0 for a replayed answer.
    int read(const std::string& key, uint32_t controllerId, const std::function<int()>& send,
             const std::function<bool(int status, Buffers& buffers)>& record,
             const std::function<void(const Buffers& buffers)>& replay);

    // Drops the answers of one controller, on whichever server the caller
    // named it (an event or a write reaches the controller, not the name),
    // or of every controller.
    void forgetController(uint32_t controllerId);
    void forgetAll();

private:
    struct Answer {
        uint32_t controllerId;
        Buffers buffers;
    };
    // Counts the drop (under m_guard), then drops what match names.
    template <typename Count, typename Match>
    void forgetWhere(Count count, Match match);

    // The drops of one controller so far (under m_guard).
    uint64_t dropsOf(uint32_t controllerId) const;

    std::shared_mutex m_guard;
    std::unordered_map<std::string, Answer> m_answers;
    // Raised by a drop of every controller, so that a read sent before it
    // keeps nothing.
    std::atomic<uint64_t> m_generation{0};
    // The same per controller: a drop of one controller does not void the
    // reads of the others, which may be answering at the same time.
    std::unordered_map<uint32_t, uint64_t> m_controllerDrops;
};

// The two generations' stores; never destroyed, since the libraries' event
// threads may still deliver while the process exits.
KeptAnswers& olderKeptAnswers();
KeptAnswers& gen8KeptAnswers();

}  // namespace ctlstore
