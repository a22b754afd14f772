#include "libsysbase/Lanes.h"

#include <atomic>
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
        // The gap that follows this piece: the work dropped while it was
        // the last one its lane held, and what makes up for it.
        unsigned dropped = 0;
        std::function<void()> mend;
        // How far the kept mend reaches.
        std::uint64_t reach = 0;
    };
    struct Lane {
        std::deque<std::unique_ptr<Piece>> queue;
        Piece* running = nullptr;
        // The piece an open gap follows: later drops join that gap.
        Piece* gapAfter = nullptr;
        // Its running work waits on its source.
        bool waiting = false;
        // Told to the lane's thread alone: with one condition for every
        // lane, each hand-off would wake every lingering thread.
        std::condition_variable arrived;

        std::size_t held() const { return queue.size() + (running != nullptr ? 1 : 0); }
        bool settled() const { return held() == 0 || waiting; }
    };

    Shared(std::size_t most, std::string named) : cap(most), name(std::move(named)) {}

    const std::size_t cap;
    const std::string name;
    mutable std::mutex mutex;
    // Told when a piece is done, or a lane's work starts or stops waiting on
    // its source: to a stop or a settle waiting for the lanes.
    mutable std::condition_variable done;
    // A lane is here while its thread runs; its thread takes it out.
    std::map<std::string, Lane> lanes;
    unsigned pending = 0;
    unsigned gaps = 0;
    unsigned long long dropped = 0;
    bool stopped = false;
};

namespace {

// The lanes and the source whose work this thread runs, if any.
thread_local Lanes::Shared* tRunningLanes = nullptr;
thread_local const std::string* tRunningSource = nullptr;

void runPiece(const std::string& name, const std::string& source, const std::function<void()>& work)
{
    // An exception leaving a thread's function would end the process; the
    // lane goes on with its next piece.
    try {
        work();
    } catch (const std::exception& e) {
        formatted_log_t(ERROR, "%1%: the work of %2% ended by an exception: %3%") % name % source % e.what();
    } catch (...) {
        formatted_log_t(ERROR, "%1%: the work of %2% ended by an exception") % name % source;
    }
}

void serve(const std::shared_ptr<Lanes::Shared>& shared, const std::string& source)
{
    tRunningLanes = shared.get();
    tRunningSource = &source;
    std::unique_lock<std::mutex> lock(shared->mutex);
    Lanes::Shared::Lane& lane = shared->lanes.at(source);
    for (;;) {
        if (lane.queue.empty()) {
            const bool more = !shared->stopped && lane.arrived.wait_for(lock, Lanes::LINGER, [&] {
                return !lane.queue.empty() || shared->stopped;
            }) && !lane.queue.empty();
            if (!more) break;
        }
        const std::unique_ptr<Lanes::Shared::Piece> piece = std::move(lane.queue.front());
        lane.queue.pop_front();
        lane.running = piece.get();
        lock.unlock();
        runPiece(shared->name, source, piece->work);
        // What the work holds goes before it is told done.
        piece->work = nullptr;
        lock.lock();
        // A gap may open behind the piece while its mend runs, when it is
        // all the lane holds.
        while (piece->dropped != 0) {
            const unsigned dropped = piece->dropped;
            const std::function<void()> mend = std::move(piece->mend);
            piece->dropped = 0;
            piece->mend = nullptr;
            if (lane.gapAfter == piece.get()) lane.gapAfter = nullptr;
            lock.unlock();
            if (mend)
                formatted_log_t(WARNING, "%1%: %2% pieces of work of %3% were dropped past its cap; its gap is mended") %
                    shared->name % dropped % source;
            else
                formatted_log_t(ERROR, "%1%: %2% pieces of work of %3% were dropped past its cap, and nothing makes "
                                       "up for them") %
                    shared->name % dropped % source;
            if (mend) runPiece(shared->name, source, mend);
            lock.lock();
        }
        lane.running = nullptr;
        lane.waiting = false;
        --shared->pending;
        shared->done.notify_all();
    }
    shared->lanes.erase(source);
    tRunningLanes = nullptr;
    tRunningSource = nullptr;
}

// Takes no more work and wakes every lingering lane's thread, so that each
// ends once it has run what it holds; the caller holds the lanes' lock.
void closeLocked(Lanes::Shared& shared)
{
    shared.stopped = true;
    for (auto& lane : shared.lanes) lane.second.arrived.notify_one();
}

}  // namespace

Lanes::Lanes(std::size_t cap, std::string name) : m_shared(std::make_shared<Shared>(cap, std::move(name))) {}

Lanes::~Lanes()
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    closeLocked(*m_shared);
}

Lanes::Handed Lanes::handOff(const std::string& source, std::function<void()> work, std::function<void()> mend,
                             std::uint64_t reach)
{
    const bool fromALane = tRunningLanes == m_shared.get() && tRunningSource != nullptr;
    if (fromALane && *tRunningSource == source) {
        runPiece(m_shared->name, source, work);
        return Handed::TAKEN;
    }
    const std::shared_ptr<Shared> shared = m_shared;
    std::unique_lock<std::mutex> lock(shared->mutex);
    // Work a lane's work hands on is part of what the stop waits for: it is
    // taken while the lanes stop too, or it would be lost between two lanes.
    if (shared->stopped && !fromALane) return Handed::STOPPED;
    const auto placed = shared->lanes.try_emplace(source);
    Shared::Lane& lane = placed.first->second;
    if (shared->cap != NO_CAP && lane.held() >= shared->cap) {
        // A lane at its cap holds a piece already, queued or running.
        Shared::Piece* last = lane.queue.empty() ? lane.running : lane.queue.back().get();
        if (lane.gapAfter == nullptr) {
            lane.gapAfter = last;
            ++shared->gaps;
            formatted_log_t(ERROR,
                            "%1%: %2% holds %3% pieces of work, its most: what comes for it is dropped "
                            "until it has run some, and its gap is mended then") %
                shared->name % source % shared->cap;
        }
        ++lane.gapAfter->dropped;
        ++shared->dropped;
        // The mend that reaches furthest makes up for the whole gap; of
        // those that reach as far, the newest drop's.
        if (mend && (!lane.gapAfter->mend || reach >= lane.gapAfter->reach)) {
            lane.gapAfter->mend = std::move(mend);
            lane.gapAfter->reach = reach;
        }
        return Handed::DROPPED;
    }
    auto piece = std::make_unique<Shared::Piece>();
    piece->work = std::move(work);
    Shared::Piece* const handed = piece.get();
    lane.queue.push_back(std::move(piece));
    ++shared->pending;
    if (!placed.second) {
        lane.arrived.notify_one();
        return Handed::TAKEN;
    }
    try {
        std::thread([shared, source] { serve(shared, source); }).detach();
    } catch (const std::exception& e) {
        // Nothing handed in is lost: it runs here, late rather than not.
        const std::function<void()> late = std::move(handed->work);
        shared->lanes.erase(placed.first);
        lock.unlock();
        formatted_log_t(ERROR, "%1%: no thread for %2% (%3%): its work runs on the caller's thread") % shared->name %
            source % e.what();
        runPiece(shared->name, source, late);
        lock.lock();
        --shared->pending;
        shared->done.notify_all();
    }
    return Handed::TAKEN;
}

bool Lanes::hand(const std::string& source, std::function<void()> work)
{
    return handOff(source, std::move(work)) == Handed::TAKEN;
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

std::size_t Lanes::cap() const { return m_shared->cap; }

unsigned Lanes::gaps() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->gaps;
}

unsigned long long Lanes::dropped() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->dropped;
}

bool Lanes::settle(std::chrono::steady_clock::time_point deadline) const
{
    std::unique_lock<std::mutex> lock(m_shared->mutex);
    return m_shared->done.wait_until(lock, deadline, [this] {
        for (const auto& lane : m_shared->lanes)
            if (!lane.second.settled()) return false;
        return true;
    });
}

void Lanes::waitingOnSource(bool waiting)
{
    Shared* const shared = tRunningLanes;
    if (shared == nullptr || tRunningSource == nullptr) return;
    std::lock_guard<std::mutex> lock(shared->mutex);
    const auto lane = shared->lanes.find(*tRunningSource);
    if (lane == shared->lanes.end()) return;
    lane->second.waiting = waiting;
    shared->done.notify_all();
}

Lanes& controllerEventLanes()
{
    static Lanes& lanes = *new Lanes(CONTROLLER_EVENT_CAP, "Lanes");
    return lanes;
}

std::string controllerEventLane(const char* generation, const std::string& server, std::uint32_t controllerId)
{
    return std::string(generation) + "/" + server + "/" + std::to_string(controllerId);
}

std::string olderControllerEventLane(std::uint32_t controllerId) { return controllerEventLane("7", "0", controllerId); }

namespace {
// Never destroyed: a simulated library's control thread may ask while the
// process exits.
std::atomic<MonitorSettle>& monitorSettle()
{
    static std::atomic<MonitorSettle>& settle = *new std::atomic<MonitorSettle>(nullptr);
    return settle;
}
}  // namespace

void setMonitorSettle(MonitorSettle settle) { monitorSettle().store(settle); }

}  // namespace utils

extern "C" {

int zaltra_event_lanes_settle(int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    return utils::controllerEventLanes().settle(deadline) ? 1 : 0;
}

void zaltra_event_lane_waits(int waiting) { utils::Lanes::waitingOnSource(waiting != 0); }

int zaltra_monitor_settle(int timeoutMs)
{
    const utils::MonitorSettle settle = utils::monitorSettle().load();
    if (settle == nullptr) return 1;
    return settle(std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs)) ? 1 : 0;
}
}
