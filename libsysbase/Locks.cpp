#include "libsysbase/Locks.h"

#include <time.h>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "libsysbase/AppException.h"
#include "libsysbase/Logger.h"

namespace utils {

Mutex::Mutex() : m_mutex(new boost::recursive_mutex) {}

Mutex::~Mutex() { delete m_mutex; }

Lock::Lock(Mutex* mutex, bool tryOnly) : m_lock(nullptr), m_locked(false)
{
    if (mutex == nullptr) return;
    if (tryOnly) {
        m_lock = new boost::unique_lock<boost::recursive_mutex>(*mutex->getMutex(), boost::try_to_lock);
    } else {
        m_lock = new boost::unique_lock<boost::recursive_mutex>(*mutex->getMutex());
    }
    m_locked = m_lock->owns_lock();
}

Lock::~Lock()
{
    // unique_lock releases only what it owns, so a failed try-lock frees
    // nothing here.
    delete m_lock;
}

Condition::Condition() : m_condition(new boost::condition_variable_any) {}

Condition::~Condition() { delete m_condition; }

namespace {

// Waiting with a lock that holds nothing would be undefined; refuse it
// instead of crashing inside the thread library.
boost::unique_lock<boost::recursive_mutex>& heldLock(Lock* lock, const char* who)
{
    if (lock == nullptr || lock->getLock() == nullptr || !lock->getLock()->owns_lock()) {
        throw AppException(ZSRC, __LINE__, std::string("Condition:") + who + " - the lock holds no mutex");
    }
    return *lock->getLock();
}

}  // namespace

void Condition::wait(Lock* lock) { m_condition->wait(heldLock(lock, "wait")); }

bool Condition::timed_wait(Lock* lock, int seconds)
{
    if (seconds < 1) return false;
    auto& held = heldLock(lock, "timed_wait");

    struct timespec now;
    if (clock_gettime(CLOCK_REALTIME, &now) != 0) return true;

    const boost::posix_time::ptime deadline = boost::posix_time::from_time_t(now.tv_sec + seconds) +
                                              boost::posix_time::microseconds((now.tv_nsec + 500) / 1000);
    return m_condition->timed_wait(held, deadline);
}

bool Condition::timed_wait_for(Lock* lock, std::chrono::microseconds wait)
{
    if (wait.count() <= 0) return false;
    auto& held = heldLock(lock, "timed_wait_for");
    struct timespec now;
    if (clock_gettime(CLOCK_REALTIME, &now) != 0) return true;
    const boost::posix_time::ptime deadline =
        boost::posix_time::from_time_t(now.tv_sec) +
        boost::posix_time::microseconds((now.tv_nsec + 500) / 1000 + wait.count());
    return m_condition->timed_wait(held, deadline);
}

void Condition::notifyOne() { m_condition->notify_one(); }

void Condition::notifyAll() { m_condition->notify_all(); }

SharedMutex::SharedMutex() : m_mutex(new boost::shared_mutex) {}

SharedMutex::~SharedMutex() { delete m_mutex; }

SharedLock_SMutex::SharedLock_SMutex(SharedMutex* mutex, bool tryOnly) : m_lock(nullptr), m_locked(false)
{
    if (mutex == nullptr) return;
    if (tryOnly) {
        m_lock = new boost::shared_lock<boost::shared_mutex>(*mutex->getSharedMutex(), boost::try_to_lock);
    } else {
        m_lock = new boost::shared_lock<boost::shared_mutex>(*mutex->getSharedMutex());
    }
    m_locked = m_lock->owns_lock();
}

SharedLock_SMutex::~SharedLock_SMutex()
{
    if (m_lock == nullptr) return;
    delete m_lock;
    formatted_log_t(DEBUG, "SharedLock:Destruct - destroyed");
}

UniqueLock_SMutex::UniqueLock_SMutex(SharedMutex* mutex, bool tryOnly) : m_lock(nullptr), m_locked(false)
{
    if (mutex == nullptr) return;
    if (tryOnly) {
        m_lock = new boost::unique_lock<boost::shared_mutex>(*mutex->getSharedMutex(), boost::try_to_lock);
    } else {
        m_lock = new boost::unique_lock<boost::shared_mutex>(*mutex->getSharedMutex());
    }
    m_locked = m_lock->owns_lock();
}

UniqueLock_SMutex::~UniqueLock_SMutex()
{
    if (m_lock == nullptr) return;
    delete m_lock;
    formatted_log_t(DEBUG, "UniqueLock:Destruct - destroyed");
}

}  // namespace utils
