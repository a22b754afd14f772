/*
 * Holds the process-wide state of a stop: the deadline, the end to call, the first failure and the
 * registered steps. Once begin() has set the deadline, joinWithinBound() waits until joinLimit();
 * a join that misses it goes through endWithControllersWaiting() to endWithWorkLeft(), which runs
 * the last writes, lets decide() judge and calls the end. No lock of this code is held while a
 * step or the end runs. setEnd() has to come before the first wait that may run out, or that wait
 * has no bound.
 */
#include "libsysbase/StopBound.h"

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

#include "libsysbase/OutsideWait.h"

namespace utils {
namespace stopbound {

namespace {

// 0 until the stop begins.
std::atomic<std::chrono::steady_clock::rep> gDeadline{0};
std::atomic<End> gEnd{nullptr};
std::mutex gFailureLock;
std::string gFailure;  // under gFailureLock; empty while nothing failed

struct Registered {
    int id;
    Step step;
    std::function<void()> work;
};
std::mutex& stepsLock()
{
    static std::mutex lock;
    return lock;
}
// Never destroyed: a part may take its step back while the process exits.
std::vector<Registered>& steps()
{
    static auto* registered = new std::vector<Registered>();
    return *registered;
}
int gNextStep = 1;  // under stepsLock()

}  // namespace

void begin(std::chrono::seconds limit)
{
    const auto at = std::chrono::steady_clock::now() + limit;
    // Clamped to at least 1, since a stored 0 would read as a stop that has not begun.
    gDeadline.store(std::max<std::chrono::steady_clock::rep>(at.time_since_epoch().count(), 1),
                    std::memory_order_release);
}

bool begun() { return gDeadline.load(std::memory_order_acquire) != 0; }

std::chrono::steady_clock::time_point deadline()
{
    return std::chrono::steady_clock::time_point(
        std::chrono::steady_clock::duration(gDeadline.load(std::memory_order_acquire)));
}

void setEnd(End end) { gEnd.store(end, std::memory_order_release); }

Outcome decide(const std::string& what, bool changed)
{
    std::string failure;
    {
        std::lock_guard<std::mutex> hold(gFailureLock);
        failure = gFailure;
    }
    // A write still under way when the stop gives up on it is cut too.
    const int changing = DrainedWork::now().changes;
    Outcome outcome;
    outcome.reason = what;
    // With "3 requests" cut and 2 changes under way, the text gains "(2 of them a write or a
    // scheduled job)" and the stop fails; with `changed` set, the caller's text is left as it is.
    if (changing > 0 && !changed && !what.empty())
        outcome.reason += " (" + std::to_string(changing) + " of them a write or a scheduled job)";
    outcome.failed = changed || (changing > 0 && !what.empty()) || !failure.empty();
    if (!failure.empty()) outcome.reason = what.empty() ? failure : what + " (after " + failure + ")";
    return outcome;
}

void endWithControllersWaiting(const std::string& what, bool changed)
{
    const End end = gEnd.load(std::memory_order_acquire);
    if (end == nullptr) return;
    endWithWorkLeft(what + " still waiting for a controller at shutdown; they end with the program", changed);
}

void endWithWorkLeft(const std::string& what, bool changed)
{
    const End end = gEnd.load(std::memory_order_acquire);
    if (end == nullptr) return;
    // Before decide(), so that a failure a step reports through failing() still counts in the
    // outcome.
    runSteps(Step::LAST_WRITES);
    const Outcome outcome = decide(what, changed);
    end(outcome.reason, outcome.failed);
}

void failing(const std::string& why)
{
    std::lock_guard<std::mutex> hold(gFailureLock);
    // The first failure stays; an empty text is replaced, because empty means that nothing failed.
    if (gFailure.empty()) gFailure = why.empty() ? std::string("a failure") : why;
}

int addStep(Step step, std::function<void()> work)
{
    std::lock_guard<std::mutex> hold(stepsLock());
    const int id = gNextStep++;
    steps().push_back(Registered{id, step, std::move(work)});
    return id;
}

void removeStep(int id)
{
    std::lock_guard<std::mutex> hold(stepsLock());
    auto& all = steps();
    all.erase(std::remove_if(all.begin(), all.end(), [id](const Registered& r) { return r.id == id; }), all.end());
}

void runSteps(Step step)
{
    // Copied out: a step may take itself back, or end the program.
    std::vector<std::function<void()>> due;
    {
        std::lock_guard<std::mutex> hold(stepsLock());
        for (const Registered& r : steps())
            if (r.step == step) due.push_back(r.work);
    }
    // Run without the lock, as removeStep() would otherwise wait for it forever. Taking a step
    // back does not cancel a copy already made here, so what the work uses must live until it has
    // run.
    for (const auto& work : due) work();
}

BoundedThread::BoundedThread(std::function<void()> body) : m_ended(std::make_shared<Ended>())
{
    m_thread = std::thread([ended = m_ended, body = std::move(body)] {
        // Told on the way out, however the body leaves.
        struct Tell {
            Ended& ended;
            ~Tell()
            {
                std::lock_guard<std::mutex> hold(ended.lock);
                ended.ended = true;
                ended.told.notify_all();
            }
        } tell{*ended};
        body();
    });
}

std::chrono::steady_clock::time_point joinLimit()
{
    // With the deadline at 10 s, a join that starts at 4 s waits until 10.5 s and one that starts
    // at 12 s until 12.5 s.
    return std::max(deadline(), std::chrono::steady_clock::now()) + JOIN_GRACE;
}

bool joinWithinBound(const EndsBy& endsBy, const std::function<std::string()>& what)
{
    if (!begun()) return endsBy(nullptr);
    const auto limit = joinLimit();
    if (endsBy(&limit)) return true;
    endWithControllersWaiting(what());
    endsBy(nullptr);
    return false;
}

void BoundedThread::join(const std::string& what)
{
    // Also covers a default-constructed object, whose m_ended is null and must not be dereferenced
    // below.
    if (!m_thread.joinable()) return;
    Ended& ended = *m_ended;
    joinWithinBound(
        [&ended](const std::chrono::steady_clock::time_point* until) {
            std::unique_lock<std::mutex> hold(ended.lock);
            const auto over = [&ended] { return ended.ended; };
            if (until == nullptr) {
                ended.told.wait(hold, over);
                return true;
            }
            return ended.told.wait_until(hold, *until, over);
        },
        [&what] { return what; });
    // The flag is set just before the thread function returns, so this waits only for the thread's
    // last steps.
    m_thread.join();
}

}  // namespace stopbound
}  // namespace utils
