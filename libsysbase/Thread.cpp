#include "libsysbase/Thread.h"

#include <errno.h>
#include <pthread.h>
#include <time.h>

#include <cstdio>

#include <boost/thread/thread.hpp>

#include "libsysbase/Logger.h"

namespace utils {

std::atomic<int> Thread::m_thread_count{0};

Thread::Thread(std::string name, void (*fn)()) : m_thread(new boost::thread(fn)), m_name(std::move(name))
{
    ++m_thread_count;
}

Thread::Thread(std::string name, void (*fn)(void*), void* arg)
    : m_thread(new boost::thread(fn, arg)), m_name(std::move(name))
{
    ++m_thread_count;
}

Thread::Thread(std::string name, void (*fn)(void*, void*), void* first, void* second)
    : m_thread(new boost::thread(fn, first, second)), m_name(std::move(name))
{
    ++m_thread_count;
}

Thread::~Thread()
{
    m_thread->detach();
    delete m_thread;
}

void Thread::join()
{
    formatted_log_t(DEBUG, "Thread:Join - waiting for child thread (name:'%1%') to join") % m_name;
    if (boost::this_thread::get_id() == m_thread->get_id()) {
        throw boost::thread_resource_error(EDEADLK, "boost thread: trying joining itself");
    }
    // A second join has nothing to wait for and must not lower the count
    // again.
    if (!m_thread->joinable()) return;
    m_thread->join();
    formatted_log_t(DEBUG, "Thread:Join - thread (name:'%1%') join complete") % m_name;
    --m_thread_count;
}

int Thread::get_active_thread_count() { return m_thread_count; }

void Thread::sleep(int seconds)
{
    if (seconds <= 0) return;
    struct timespec left = {seconds, 0};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

std::string Thread::get_id()
{
    const unsigned long id = static_cast<unsigned long>(pthread_self());
    if (id == 0) return "{Not-any-thread}";
    char text[2 * sizeof id + 1];
    std::snprintf(text, sizeof text, "%lx", id);
    return text;
}

}  // namespace utils
