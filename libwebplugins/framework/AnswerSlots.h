#pragma once
// Bounds how many requests build their answers at the same time. Every
// request still runs on a thread of its own, but past the bound it waits
// for a slot before its handler runs, in the order the requests came:
// under hundreds of connections the answers built at once, not the
// connections, decide how much memory the server takes.
//
// A slot bounds the building of an answer, not its sending: the answer's
// bytes are made inside the slot, the tree they were made from goes, and
// the bytes go out with the slot given back, so that a peer slow to read
// its answer, or reading none of it, holds only its own request. What the
// answers sent so hold while they wait for their peers is bounded apart
// (Unsent): an answer that would pass that bound is sent inside its slot,
// as the slots then bound the memory again, and its peer keeps the slot
// only while it takes the answer (the server's connection watch cuts one
// that takes nothing of it for a second).
//
// A slot belongs to the thread that took it. Whatever that thread runs
// meanwhile (the in-process requests of a handler above all) runs inside
// it, so a handler never waits on the bound it already holds a place in.
// A request that waits for a controller (utils::OutsideWait) lends its
// slot out for the wait and takes one again, in line, to build the rest of
// its answer: requests of a slow controller then hold no slot while they
// wait, and those of every other route pass them. The slot goes only to a
// request in line, and only once the wait, or the wait in line of the
// first in line, has lasted LEND_AFTER: most
// library calls answer in microseconds, and a request lending its slot at
// each of them would let others start building while its own answer, half
// built, still takes its memory. A long poll gives its
// slot up for good instead: taking one back while it holds the lock it
// waited under could make it wait on requests that wait on that lock, and
// what it builds after the wait is a bounded page of events.
//
// The order of the waits. A thread waits for what comes later in this list
// only while it holds nothing earlier that another thread waits for:
//   1. an answer slot (a request's first wait, in line, holding nothing);
//   2. the threads that build parts of its answer (the side workers of a
//      gathering, inprocess::gatherWithin and getValuesSideBySide): its
//      slot is lent while it waits for them;
//   3. a controller's turn for a write that takes a drive or adds to its
//      configuration (kit/ControllerOrder.h, held from the write's
//      judgement to its send);
//   4. a record lock (kit/RecordLock.h, held from a read to its write);
//   5. a controller's gate (libctlstore ControllerGate), one command's
//      turn;
//   6. the repository lock, shared or alone;
//   7. a controller's library call.
// Every wait from 2 on is an utils::OutsideWait scope, so its slot is lent
// while it lasts. A thread that holds 3, 4, 5 or 6 never waits in line for a
// slot: when its wait ends it takes its slot back only if nobody took it
// over, and otherwise builds on without one until it lets the last of them
// go (utils::OutsideWait::lockGiven), then waits in line holding nothing.
// The answer slots so never sit in a cycle: whoever holds one either
// builds, waits in a scope that lends it, or waits for a thread that holds
// no slot to wait on.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>

namespace launcher {

class AnswerSlots {
public:
    // `unsentBound` is the most bytes the answers sent outside their slots
    // hold at once (0: every answer is sent inside its slot).
    explicit AnswerSlots(unsigned int count, std::size_t unsentBound = 0);
    AnswerSlots(const AnswerSlots&) = delete;
    AnswerSlots& operator=(const AnswerSlots&) = delete;

    // One a hardware thread, and never fewer than a handful: building an
    // answer keeps a core busy, so more at once only share the cores and
    // add to the memory in use.
    static unsigned int defaultCount();

    // Holds a slot of the bound while it lives, waiting for one first; on
    // a thread that holds one already it takes nothing.
    class Held {
    public:
        explicit Held(AnswerSlots& slots);
        ~Held();
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;

    private:
        AnswerSlots* m_taken = nullptr;
    };

    // The bytes of a made answer, counted against the bound on answers sent
    // outside their slots while it lives. An answer that would pass the
    // bound is not counted (outside() is false): it is sent inside its
    // slot.
    class Unsent {
    public:
        Unsent(AnswerSlots& slots, std::size_t bytes);
        ~Unsent();
        Unsent(const Unsent&) = delete;
        Unsent& operator=(const Unsent&) = delete;

        bool outside() const { return m_counted != nullptr; }
        // The first answer past the bound since an answer last fitted in it
        // (none where the bound is 0).
        bool firstPastTheBound() const { return m_first; }

    private:
        AnswerSlots* m_counted = nullptr;
        std::size_t m_bytes = 0;
        bool m_first = false;
    };

    // Gives up the slot the calling thread holds, if any, for the rest of
    // its request.
    static void giveUpForWait();

    // The steps of utils::OutsideWait: the calling thread's slot, if it
    // holds one, goes to the next in line, and after the wait the thread
    // takes one again. Set as the wait's steps by every AnswerSlots made.
    static void lendForWait();
    static void takeBackAfterWait();
    // Takes the slot back only if nobody took it over; false when the
    // thread is left without one (it then owes itself takeBackAfterWait).
    static bool reclaimAfterWait();

    static constexpr std::chrono::milliseconds LEND_AFTER{50};

    // A slot whose holder waits: the first in line takes it over once the
    // wait, or its own wait in line, has lasted LEND_AFTER.
    struct Lender {
        std::chrono::steady_clock::time_point since;
        bool lent = false;
    };

    unsigned int count() const { return m_count; }
    unsigned int inUse() const;
    unsigned int waiting() const;
    std::size_t unsentBytes() const { return m_unsent; }

private:
    void take();
    void giveBack();
    void offer(Lender& lender);
    // True when the lender still holds its slot (nobody took it over).
    bool withdraw(Lender& lender);
    // Called with m_guard held, by one that has just become first in line
    // or made it so.
    void wakeFirst();

    // One a thread in line: a slot given back passes straight to the first
    // of them, and only that one is woken. Waking every waiter at each
    // release had them all queue on the lock, and the releasing threads on
    // the wake-up itself, well before the cores were busy.
    struct Waiter {
        std::condition_variable granted;
        bool ready = false;
    };

    const unsigned int m_count;
    mutable std::mutex m_guard;
    unsigned int m_inUse = 0;
    std::deque<Waiter*> m_line;
    std::deque<Lender*> m_lenders;  // the oldest wait first
    const std::size_t m_unsentBound;
    std::atomic<std::size_t> m_unsent{0};
    std::atomic<bool> m_pastTheBound{false};
};

}  // namespace launcher
