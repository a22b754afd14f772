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
// Taking the place back may wait in line, so a thread that holds a lock
// others wait for (a controller's gate, the repository lock, a record lock:
// lockTaken() to lockGiven()) never waits there: at the end of its scope it
// takes its place back only if nobody took it over, and otherwise builds
// without one until it gives up the last such lock, then waits in line
// holding nothing. The order of all these waits is written in
// libwebplugins/framework/AnswerSlots.h.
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

    // What lends the calling thread's place out, takes one back (in line
    // when it must), and takes it back only when nobody took it over
    // (true then); set once by whoever keeps the places. Until then a scope
    // does nothing.
    using Step = void (*)();
    using Reclaim = bool (*)();
    static void setSteps(Step lend, Step takeBack, Reclaim reclaim);

    // The calling thread took, or gave up, a lock that others wait for
    // inside such scopes.
    static void lockTaken();
    static void lockGiven();

    // Threads inside a scope now: the stop tells by it that what still
    // runs only waits for a controller.
    static int waitingNow();
};

// A lock held across waits for a controller: its own wait, when it has to
// wait, is one as well.
template <class Lockable>
class WaitingLock {
public:
    explicit WaitingLock(Lockable& lockable) : m_lockable(lockable)
    {
        if (m_lockable.try_lock()) {
            OutsideWait::lockTaken();
            return;
        }
        // Counted before the wait's scope ends, so that the end takes no
        // place back in line with the lock held.
        const OutsideWait waiting;
        m_lockable.lock();
        OutsideWait::lockTaken();
    }
    ~WaitingLock()
    {
        m_lockable.unlock();
        OutsideWait::lockGiven();
    }

    WaitingLock(const WaitingLock&) = delete;
    WaitingLock& operator=(const WaitingLock&) = delete;

private:
    Lockable& m_lockable;
};

}  // namespace utils
