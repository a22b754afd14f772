#pragma once
// Gives the memory the heaps hold free back to the system once the server
// has been idle for a while. Under load each heap keeps what its requests
// freed (the trim threshold main/ sets keeps hand-backs off the request
// path); after a burst of many connections that is hundreds of megabytes
// across the heaps, which nothing would otherwise return while the server
// sits idle. The trim runs on a thread of its own, only after a quiet
// spell that followed served requests, so it never competes with them.
// Given a late spell, it trims once more when the quiet lasts that much
// longer: the threads that served a load linger before they end, and what
// they held (their cached blocks, what their requests kept) is freed only
// then.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace launcher {

class IdleHeapTrim {
public:
    explicit IdleHeapTrim(std::chrono::milliseconds quiet,
                          std::chrono::milliseconds late = std::chrono::milliseconds(0));
    ~IdleHeapTrim();
    IdleHeapTrim(const IdleHeapTrim&) = delete;
    IdleHeapTrim& operator=(const IdleHeapTrim&) = delete;

    // A request was taken, or its answer sent.
    void noteRequest();
    // How many trims have run.
    std::uint64_t trims() const;

private:
    void watch();

    const std::chrono::milliseconds m_quiet;
    const std::chrono::milliseconds m_late;
    mutable std::mutex m_guard;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::uint64_t m_requests = 0;
    std::uint64_t m_trims = 0;
    std::thread m_watcher;
};

}  // namespace launcher
