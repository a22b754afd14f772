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
// and every refresh of the controller list drops its kept answers. Answers
// that one drive gives of itself (its inquiry pages, serial number, LUNs,
// identify data, log pages) are kept for that drive: an event drops them
// only when it concerns that drive (RepositoryUpdate.cpp says which do), so
// that a list of hundreds of drives stays warm while a few of them change;
// a write or a refresh still drops them with the controller's. Answers
// that tell how the drives make up the logical drives (which drives a
// logical drive spans, which logical drives a drive carries) follow the
// configuration: an event drops them only when it may change it, so that
// the progress of a running operation leaves them kept. So do the
// controller's reads that follow records of the event table (its
// patrol-read properties, its profiles, its lanes, the logical drives its
// SSD cache serves): an event drops one only when its row marks a record
// the read follows (RepositoryUpdate.cpp says which). A read
// in flight while that happens keeps nothing: its answer may predate the
// change. Failed reads are not kept, except a refusal that the controller
// repeats until it changes, where its reader says so (the VPD region whose
// checksum does not hold, the PCI OEM record a host-bus adapter's library
// does not take, which follows the controller's information; Repository.cpp).
//
// Every drop also raises the count that the server's own kept answers are
// checked against (libsysbase/AnswerInputs.h): they were built from these.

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
    // The scope of an answer that is the controller's, not one drive's.
    static constexpr uint32_t WHOLE_CONTROLLER = 0xFFFFFFFF;
    // The scope of an answer that follows the controller's configuration;
    // a DCMD read that follows other records is kept in its opcode's.
    static constexpr uint32_t CONFIGURATION = 0xFFFFFFFE;

    // The kept answer of `key` (which names the server too) replayed
    // through `replay`, else the read sent through `send`; its answer is
    // kept when `record` fills the buffers and says so (a good answer) and no
    // drop came while it was in flight. The result is the library's
    // status, 0 for a replayed answer.
    int read(const std::string& key, uint32_t controllerId, const std::function<int()>& send,
             const std::function<bool(int status, Buffers& buffers)>& record,
             const std::function<void(const Buffers& buffers)>& replay)
    {
        return read(key, controllerId, WHOLE_CONTROLLER, send, record, replay);
    }
    // The same for an answer of one drive of the controller.
    int read(const std::string& key, uint32_t controllerId, uint32_t driveId, const std::function<int()>& send,
             const std::function<bool(int status, Buffers& buffers)>& record,
             const std::function<void(const Buffers& buffers)>& replay);

    // Drops the answers of one controller, its drives' included, on
    // whichever server the caller named it (an event or a write reaches the
    // controller, not the name), or of every controller.
    void forgetController(uint32_t controllerId);
    void forgetAll();
    // Drops the controller's own answers and leaves those of a narrower
    // scope (its drives', those that follow records).
    void forgetControllerOwn(uint32_t controllerId);
    // Drops the answers of one drive of the controller.
    void forgetDrive(uint32_t controllerId, uint32_t driveId);

private:
    struct Answer {
        uint32_t controllerId;
        uint32_t driveId;
        Buffers buffers;
    };
    // Counts the drop (under m_guard), then drops what match names.
    template <typename Count, typename Match>
    void forgetWhere(Count count, Match match);

    // The drops so far (under m_guard) that void a read of this scope: of
    // the whole controller, and of its own answers or of that drive's.
    uint64_t dropsOf(uint32_t controllerId, uint32_t driveId) const;

    std::shared_mutex m_guard;
    std::unordered_map<std::string, Answer> m_answers;
    // Raised by a drop of every controller, so that a read sent before it
    // keeps nothing.
    std::atomic<uint64_t> m_generation{0};
    // The same per controller: a drop of one controller does not void the
    // reads of the others, which may be answering at the same time.
    std::unordered_map<uint32_t, uint64_t> m_controllerDrops;
    // Drops of a narrower scope, keyed by controller and drive (the whole
    // controller's scope for its own answers).
    std::unordered_map<uint64_t, uint64_t> m_scopeDrops;
};

// The two generations' stores; never destroyed, since the libraries' event
// threads may still deliver while the process exits.
KeptAnswers& olderKeptAnswers();
KeptAnswers& gen8KeptAnswers();

}  // namespace ctlstore
