#pragma once
// Mutual exclusion for the whole system: a recursive mutex with its scoped
// lock and a condition that waits with that lock, and a reader/writer mutex
// with a shared and an exclusive scoped lock.
//
// The lock classes never own the mutex they take: the mutex must outlive
// every lock made on it. A lock made on a null mutex holds nothing.

#include <chrono>

#include <boost/thread/condition_variable.hpp>
#include <boost/thread/lock_types.hpp>
#include <boost/thread/recursive_mutex.hpp>
#include <boost/thread/shared_mutex.hpp>

namespace utils {

class Mutex {
public:
    Mutex();
    virtual ~Mutex();

    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    boost::recursive_mutex* getMutex() const { return m_mutex; }

private:
    boost::recursive_mutex* m_mutex;
};

class Lock {
public:
    // With tryOnly the constructor makes one attempt and returns at once;
    // is_locked() tells whether it succeeded.
    Lock(Mutex* mutex, bool tryOnly);
    virtual ~Lock();

    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

    bool is_locked() const { return m_locked; }
    boost::unique_lock<boost::recursive_mutex>* getLock() const { return m_lock; }

private:
    boost::unique_lock<boost::recursive_mutex>* m_lock;
    bool m_locked;
};

class Condition {
public:
    Condition();
    virtual ~Condition();

    Condition(const Condition&) = delete;
    Condition& operator=(const Condition&) = delete;

    // The lock must hold its mutex; it is released while waiting and held
    // again on return. Wake-ups may be spurious.
    void wait(Lock* lock);
    // Waits at most the given seconds against the wall clock. False when
    // the time ran out or seconds < 1 (then without waiting at all), true
    // when woken.
    bool timed_wait(Lock* lock, int seconds);
    // The same for a wait of any length: false when it ran out or `wait`
    // is not positive (then without waiting at all), true when woken.
    bool timed_wait_for(Lock* lock, std::chrono::microseconds wait);
    void notifyOne();
    void notifyAll();

private:
    boost::condition_variable_any* m_condition;
};

class SharedMutex {
public:
    SharedMutex();
    virtual ~SharedMutex();

    SharedMutex(const SharedMutex&) = delete;
    SharedMutex& operator=(const SharedMutex&) = delete;

    boost::shared_mutex* getSharedMutex() const { return m_mutex; }

private:
    boost::shared_mutex* m_mutex;
};

// Reader side: any number of these may hold one SharedMutex at once.
class SharedLock_SMutex {
public:
    SharedLock_SMutex(SharedMutex* mutex, bool tryOnly);
    virtual ~SharedLock_SMutex();

    SharedLock_SMutex(const SharedLock_SMutex&) = delete;
    SharedLock_SMutex& operator=(const SharedLock_SMutex&) = delete;

    bool is_locked() const { return m_locked; }
    boost::shared_lock<boost::shared_mutex>* getLock() const { return m_lock; }

private:
    boost::shared_lock<boost::shared_mutex>* m_lock;
    bool m_locked;
};

// Writer side: excludes every other holder, shared or exclusive.
class UniqueLock_SMutex {
public:
    UniqueLock_SMutex(SharedMutex* mutex, bool tryOnly);
    virtual ~UniqueLock_SMutex();

    UniqueLock_SMutex(const UniqueLock_SMutex&) = delete;
    UniqueLock_SMutex& operator=(const UniqueLock_SMutex&) = delete;

    bool is_locked() const { return m_locked; }
    boost::unique_lock<boost::shared_mutex>* getLock() const { return m_lock; }

private:
    boost::unique_lock<boost::shared_mutex>* m_lock;
    bool m_locked;
};

}  // namespace utils
