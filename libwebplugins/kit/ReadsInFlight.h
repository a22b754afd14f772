#pragma once
// The reads of the bounded gatherings still running, by key (access, path
// and body, the host under its one name): a gathering that finds its read
// running already waits for that one instead of starting another, so that
// a hung controller keeps one thread a path however many gatherings ask
// for it.
//
// A key is read again once its read has ended, so one key names several
// reads over time; each started read has a generation of its own, and the
// gathering that started it marks it late by that generation, never a later
// read of the same key that its timer did not time.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace plugins {
namespace inprocess {

class ReadsInFlight {
public:
    // Who waits for a read: a gathering and the place of the path in it.
    // Weak: a gathering that has stopped waiting needs no answer, and a
    // controller that never answers must not keep the gatherings that
    // asked for it.
    using Waiter = std::pair<std::weak_ptr<void>, std::size_t>;

    static ReadsInFlight& instance();

    // START: the caller is to make the read, which generation now names.
    // JOINED: the read running answers the waiter when it ends. LATE: the
    // read running has outlived the bound of the gathering that started it
    // already, and the caller gives the path's last value at once instead
    // of waiting for it.
    enum Found { START, JOINED, LATE };
    Found startOrJoin(const std::string& key, const Waiter& waiter, std::uint64_t& generation);

    // The gathering that started read `generation` of key stopped waiting
    // for it; a read of the key started since is not that one.
    void outlived(const std::string& key, std::uint64_t generation);

    // The read of key has ended: who waited for it.
    std::vector<Waiter> finish(const std::string& key);

private:
    struct Read {
        std::uint64_t generation = 0;
        std::vector<Waiter> waiters;
        bool late = false;
    };
    std::mutex m_lock;
    std::map<std::string, Read> m_reads;
    std::uint64_t m_started = 0;
};

}  // namespace inprocess
}  // namespace plugins
