#pragma once
// A wait for something other than the calling request's own work: a
// controller's library, a controller's turn, a lock another request holds
// across such a wait, the other reads of a list.
//
// While the outermost scope lives on a thread, the place that thread holds
// among the answers built at once is lent out, and when the scope ends the
// thread takes one again before it goes on building. Requests that wait for
// a slow controller so hold nothing that a login, a session read or a read
// of another controller needs, and the bound on answers built at once still
// bounds the memory they take, which is spent building, not waiting.
//
// Taking the place back may wait in line, so a thread may end a scope while
// it holds a lock only if nobody waits for that lock outside such a scope:
// every wait for a lock that is held across a wait is itself one
// (WaitingLock below, and the command layer's own locks).
//
// It lives here, below both the framework that keeps the places and the
// command layer that waits, because neither may depend on the other.

#include <mutex>

namespace utils {

class OutsideWait {
public:
    OutsideWait();
    ~OutsideWait();

    OutsideWait(const OutsideWait&) = delete;
    OutsideWait& operator=(const OutsideWait&) = delete;

    // What lends the calling thread's place out and takes one back; set
    // once by whoever keeps the places. Until then a scope does nothing.
    using Step = void (*)();
    static void setSteps(Step lend, Step takeBack);
};

// A lock held across waits for a controller: its own wait, when it has to
// wait, is one as well.
template <class Lockable>
class WaitingLock {
public:
    explicit WaitingLock(Lockable& lockable) : m_lockable(lockable)
    {
        if (m_lockable.try_lock()) return;
        const OutsideWait waiting;
        m_lockable.lock();
    }
    ~WaitingLock() { m_lockable.unlock(); }

    WaitingLock(const WaitingLock&) = delete;
    WaitingLock& operator=(const WaitingLock&) = delete;

private:
    Lockable& m_lockable;
};

}  // namespace utils
