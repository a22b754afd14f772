#pragma once
// A named thread that starts at construction. Destroying the object
// detaches the thread; call join() first to wait for it.

#include <atomic>
#include <string>

namespace boost {
class thread;
}

namespace utils {

class Thread {
public:
    // Each constructor starts the thread at once; a failure to start throws
    // boost::thread_resource_error.
    Thread(std::string name, void (*fn)());
    Thread(std::string name, void (*fn)(void*), void* arg);
    Thread(std::string name, void (*fn)(void*, void*), void* first, void* second);
    virtual ~Thread();

    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Throws boost::thread_resource_error (EDEADLK) when called on the
    // thread itself instead of dead-locking. Joining twice waits only once.
    void join();

    static int get_active_thread_count();
    // Sleeps the whole time even when signals interrupt it.
    static void sleep(int seconds);
    static std::string get_id();

    // Threads started through the constructors minus those joined.
    static std::atomic<int> m_thread_count;

private:
    boost::thread* m_thread;
    std::string m_name;
};

}  // namespace utils
