#pragma once
// Bounds how many requests build their answers at the same time. Every
// request still runs on a thread of its own, but past the bound it waits
// for a slot before its handler runs, in the order the requests came:
// under hundreds of connections the answers built at once, not the
// connections, decide how much memory the server takes.
//
// A slot belongs to the thread that took it. Whatever that thread runs
// meanwhile (the in-process requests of a handler above all) runs inside
// it, so a handler never waits on the bound it already holds a place in.
// A request that waits for a controller (utils::OutsideWait) lends its
// slot out for the wait and takes one again, in line, to build the rest of
// its answer: requests of a slow controller then hold no slot while they
// wait, and those of every other route pass them. The slot goes only to a
// request in line, and only once the wait has lasted LEND_AFTER: most
// library calls answer in microseconds, and a request lending its slot at
// each of them would let others start building while its own answer, half
// built, still takes its memory. A long poll gives its
// slot up for good instead: taking one back while it holds the lock it
// waited under could make it wait on requests that wait on that lock, and
// what it builds after the wait is a bounded page of events.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

namespace launcher {

class AnswerSlots {
public:
    explicit AnswerSlots(unsigned int count);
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

    // Gives up the slot the calling thread holds, if any, for the rest of
    // its request.
    static void giveUpForWait();

    // The steps of utils::OutsideWait: the calling thread's slot, if it
    // holds one, goes to the next in line, and after the wait the thread
    // takes one again. Set as the wait's steps by every AnswerSlots made.
    static void lendForWait();
    static void takeBackAfterWait();

    static constexpr std::chrono::milliseconds LEND_AFTER{50};

    // A slot whose holder waits: the first in line takes it over once the
    // wait has lasted LEND_AFTER.
    struct Lender {
        std::chrono::steady_clock::time_point since;
        bool lent = false;
    };

    unsigned int count() const { return m_count; }
    unsigned int inUse() const;
    unsigned int waiting() const;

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
};

}  // namespace launcher
