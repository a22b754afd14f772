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
// others wait for (a controller's gate, the repository lock, a record lock,
// a controller's turn for a write: lockTaken() to lockGiven()) never waits
// there: at the end of its scope it takes its place back only if nobody
// took it over, and otherwise builds without one until it gives up the
// last such lock, then waits in line holding nothing. The order of all these waits is written in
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
};

// Work that the stop drains, done on the calling thread for the scope's
// life: a request, a background job, the monitor's handling of an event, or
// another thread's share of one of them. The waits of these threads, and of
// no other (a library's event callback, the clock pass), tell the stop that
// what is left of its work only waits for controllers, so that it may end
// without waiting for them.
class DrainedWork {
public:
    enum Kind {
        // A unit whose cut loses nothing the server had begun to change: a
        // read, a cache refresh, the monitor's handling of events.
        READ,
        // A unit the exit status reports when the stop cuts it: a write or
        // a scheduled job.
        CHANGE,
        // A share of a unit that runs on its own thread: no unit of its own,
        // but one more thread that has to wait before the unit waits.
        SHARE,
    };

    explicit DrainedWork(Kind kind);
    ~DrainedWork();

    DrainedWork(const DrainedWork&) = delete;
    DrainedWork& operator=(const DrainedWork&) = delete;

    // Whether the calling thread does such work now: what it hands to
    // another thread is a share of it.
    static bool here();

    struct Count {
        int units = 0;                      // READ and CHANGE scopes
        int changes = 0;                    // CHANGE scopes
        int threads = 0;                    // threads inside a scope
        int waiting = 0;                    // of those, the ones inside an OutsideWait
        unsigned long long waitsEnded = 0;  // their waits that have ended so far
    };
    static Count now();
    // Whether, from `before` to `after`, every one of the outstanding units
    // (as their owners count them, started or not) ran with all its threads
    // waiting outside themselves, none of those waits ending meanwhile: a
    // thread that passes through a wait at one look is not taken for one
    // that stays in it.
    static bool onlyWaiting(const Count& before, const Count& after, unsigned outstanding);

private:
    const Kind m_kind;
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
