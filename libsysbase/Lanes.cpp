#include "libsysbase/Lanes.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <thread>

#include "libsysbase/Logger.h"

namespace utils {

struct Lanes::Shared {
    struct Piece {
        std::function<void()> work;
        bool done = false;
    };
    struct Lane {
        std::deque<std::shared_ptr<Piece>> queue;
        // Told to the lane's thread alone: with one condition for every
        // lane, each hand-off would wake every lingering thread.
        std::condition_variable arrived;
        bool behind = false;
    };

    explicit Shared(std::chrono::milliseconds wait) : keepUp(wait) {}

    const std::chrono::milliseconds keepUp;
    std::mutex mutex;
    // Told when a piece is done: to the hand-offs waiting for theirs and to
    // a stop waiting for all.
    std::condition_variable done;
    // A lane is here while its thread runs; its thread takes it out.
    std::map<std::string, Lane> lanes;
    unsigned pending = 0;
    bool stopped = false;
};

namespace {

// The lanes and the source whose work this thread runs, if any.
thread_local const Lanes::Shared* tRunningLanes = nullptr;
thread_local const std::string* tRunningSource = nullptr;

void runPiece(const std::string& source, const std::function<void()>& work)
{
    // An exception leaving a thread's function would end the process; the
    // lane goes on with its next piece.
    try {
        work();
    } catch (const std::exception& e) {
        formatted_log_t(ERROR, "Lanes: the work of %1% ended by an exception: %2%") % source % e.what();
    } catch (...) {
        formatted_log_t(ERROR, "Lanes: the work of %1% ended by an exception") % source;
    }
}

void serve(const std::shared_ptr<Lanes::Shared>& shared, const std::string& source)
{
    std::unique_lock<std::mutex> lock(shared->mutex);
    Lanes::Shared::Lane& lane = shared->lanes.at(source);
    for (;;) {
        if (lane.queue.empty()) {
            lane.behind = false;
            const bool more = !shared->stopped && lane.arrived.wait_for(lock, Lanes::LINGER, [&] {
                return !lane.queue.empty() || shared->stopped;
            }) && !lane.queue.empty();
            if (!more) break;
        }
        const std::shared_ptr<Lanes::Shared::Piece> piece = lane.queue.front();
        lane.queue.pop_front();
        lock.unlock();
        tRunningLanes = shared.get();
        tRunningSource = &source;
        runPiece(source, piece->work);
        tRunningLanes = nullptr;
        tRunningSource = nullptr;
        // What the work holds goes before it is told done.
        piece->work = nullptr;
        lock.lock();
        piece->done = true;
        --shared->pending;
        shared->done.notify_all();
    }
    shared->lanes.erase(source);
}

// Takes no more work and wakes every lingering lane's thread, so that each
// ends once it has run what it holds; the caller holds the lanes' lock.
void closeLocked(Lanes::Shared& shared)
{
    shared.stopped = true;
    for (auto& lane : shared.lanes) lane.second.arrived.notify_one();
}

}  // namespace

Lanes::Lanes(std::chrono::milliseconds keepUp) : m_shared(std::make_shared<Shared>(keepUp)) {}

Lanes::~Lanes()
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    closeLocked(*m_shared);
}

bool Lanes::hand(const std::string& source, std::function<void()> work)
{
    if (tRunningLanes == m_shared.get() && tRunningSource != nullptr && *tRunningSource == source) {
        runPiece(source, work);
        return true;
    }
    const std::shared_ptr<Shared> shared = m_shared;
    std::unique_lock<std::mutex> lock(shared->mutex);
    if (shared->stopped) return false;
    const auto piece = std::make_shared<Shared::Piece>();
    piece->work = std::move(work);
    const auto placed = shared->lanes.try_emplace(source);
    Shared::Lane& lane = placed.first->second;
    lane.queue.push_back(piece);
    ++shared->pending;
    if (placed.second) {
        try {
            std::thread([shared, source] { serve(shared, source); }).detach();
        } catch (const std::exception& e) {
            // Nothing handed in is lost: it runs here, late rather than not.
            shared->lanes.erase(placed.first);
            lock.unlock();
            formatted_log_t(ERROR, "Lanes: no thread for %1% (%2%): its work runs on the caller's thread") % source %
                e.what();
            runPiece(source, piece->work);
            lock.lock();
            --shared->pending;
            shared->done.notify_all();
            return true;
        }
    } else {
        lane.arrived.notify_one();
    }
    if (lane.behind) return true;
    if (!shared->done.wait_for(lock, shared->keepUp, [&] { return piece->done; })) {
        // The lane is still there: its thread ends only once it is empty.
        shared->lanes.at(source).behind = true;
        formatted_log_t(DEBUG, "Lanes: %1% is behind") % source;
    }
    return true;
}

bool Lanes::stop(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock<std::mutex> lock(m_shared->mutex);
    closeLocked(*m_shared);
    return m_shared->done.wait_until(lock, deadline, [this] { return m_shared->pending == 0; });
}

void Lanes::stop()
{
    std::unique_lock<std::mutex> lock(m_shared->mutex);
    closeLocked(*m_shared);
    m_shared->done.wait(lock, [this] { return m_shared->pending == 0; });
}

void Lanes::open()
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->stopped = false;
}

unsigned Lanes::pending() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->pending;
}

Lanes& controllerEventLanes()
{
    static Lanes& lanes = *new Lanes(std::chrono::milliseconds(250));
    return lanes;
}

std::string controllerEventLane(const char* generation, const std::string& server, std::uint32_t controllerId)
{
    return std::string(generation) + "/" + server + "/" + std::to_string(controllerId);
}

}  // namespace utils
