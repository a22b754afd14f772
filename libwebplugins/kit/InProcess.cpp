// In-process requests of the storage plugins.

#include "libwebplugins/kit/InProcess.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "libfcgicmd/RestApi.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/Logger.h"
#include "libsysbase/OutsideWait.h"
#include "libsysbase/RequestScratch.h"
#include "libsysbase/ThreadPool.h"
#include "libwebplugins/framework/BackgroundJobs.h"
#include "libwebplugins/framework/PluginManager.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/ControllerAccess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/ReadsInFlight.h"
#include "libwebplugins/kit/ServerIds.h"

namespace plugins {
namespace inprocess {

namespace {

const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;

// The shared answers of the request this thread serves, innermost first.
thread_local const SharedAnswer* t_shared = nullptr;

Status run(const BasePlugin& plugin, const std::string& path, json::Object& answer, bool authenticated)
{
    const http::RestApi route(http::RestApi::GET, path, authenticated);
    return plugin.executePluginMoving(&route, nullptr, answer);
}

}  // namespace

Status get(const BasePlugin& plugin, const std::string& path, json::Object& answer, bool authenticated)
{
    if (const SharedAnswer* shared = SharedAnswer::find(path)) {
        answer = shared->answer();
        return shared->status();
    }
    return run(plugin, path, answer, authenticated);
}

SharedAnswer::SharedAnswer(const BasePlugin& plugin, const std::string& path, bool authenticated)
    : m_path(path), m_status(OK), m_outer(t_shared)
{
    m_status = get(plugin, path, m_answer, authenticated);
    t_shared = this;
}

SharedAnswer::~SharedAnswer() { t_shared = m_outer; }

const SharedAnswer* SharedAnswer::find(const std::string& path)
{
    for (const SharedAnswer* shared = t_shared; shared != nullptr; shared = shared->m_outer)
        if (shared->m_path == path) return shared;
    return nullptr;
}

Reading::Reading(const BasePlugin& plugin, const std::string& path, bool authenticated)
    : m_status(OK), m_answer(&m_own)
{
    if (const SharedAnswer* shared = SharedAnswer::find(path)) {
        m_status = shared->status();
        m_answer = &shared->answer();
        return;
    }
    m_status = run(plugin, path, m_own, authenticated);
}

Status post(const BasePlugin& plugin, const std::string& path, const json::Object& body, json::Object& answer,
            bool authenticated)
{
    const http::RestApi route(http::RestApi::POST, path, authenticated);
    return plugin.executePluginMoving(&route, &body, answer);
}

namespace {

Status runForLocation(const BasePlugin& plugin, http::RestApi::RestVerb_ verb, const std::string& path,
                      const json::Object& body, std::string& location)
{
    const http::RestApi route(verb, path, false);
    json::Object answer;
    http::HTTPCommand* clone = nullptr;
    const Status status = plugin.executePlugin(&route, body, answer, clone);
    std::unique_ptr<http::HTTPCommand> owned(clone);
    location = owned ? owned->getResponseHeader("Location") : std::string();
    return status;
}

}  // namespace

Status postForLocation(const BasePlugin& plugin, const std::string& path, const json::Object& body,
                       std::string& location)
{
    return runForLocation(plugin, http::RestApi::POST, path, body, location);
}

Status getForLocation(const BasePlugin& plugin, const std::string& path, std::string& location)
{
    return runForLocation(plugin, http::RestApi::GET, path, json::Object(), location);
}

Status failedWith(json::Object& response, const json::Object& answer, Status status)
{
    auto entries = answer.Find("status");
    if (entries == answer.End() || entries->element.type() != json::Type::Array) {
        response = json::Object();
        answers::failure(response, status);
        return status;
    }
    json::Object only;
    only["status"] = entries->element;
    response = only;
    return status;
}

int getUnprompted(const std::string& path, json::Object& answer)
{
    launcher::PluginManager* manager = launcher::PluginManager::get_instance();
    std::unique_ptr<http::HTTPCommand> seed(manager->getDummyHTTPCommand());
    if (!seed) return 0;
    // The route is found by the path alone; a query travels beside it.
    const std::size_t mark = path.find('?');
    const std::string routePath = path.substr(0, mark);
    seed->setRequestURI(routePath);
    const http::RestApi route(http::RestApi::GET, routePath, false);
    std::unique_ptr<http::HTTPCommand> request(seed->clone(&route));
    if (!request) return 0;
    if (mark != std::string::npos) request->setQuery(path.substr(mark + 1));
    request->setClientOriginated(false);
    const int dispatched = manager->execute(request.get());
    const int status = dispatched != OK ? dispatched : static_cast<int>(request->getResponseStatus());
    if (status == OK) answer = request->getResponseBody();
    return status;
}

Status getValue(const BasePlugin& plugin, const std::string& path, json::UnknownElement& value, bool authenticated)
{
    json::Object answer;
    const Status status = get(plugin, path, answer, authenticated);
    if (status != OK) return status;
    auto found = answer.Find("value");
    value = found == answer.End() ? json::UnknownElement() : std::move(found->element);
    return status;
}

namespace {

// Threads that lend a hand to the requests of a list. They are made as
// first needed and then wait for work: a list pays for no thread's making
// and unmapping. Work is handed only to a side worker that is free (or one
// made for it), so when all are busy a list's own thread does all of it,
// as it would on its own. A worker left without work for LINGER ends, as
// the request pool's threads do: a waiting thread keeps the heap blocks it
// has cached, scattered over pages the idle trim could otherwise hand
// back, and the workers a load made would keep them for good.
class SideWorkers {
public:
    static SideWorkers& instance()
    {
        static SideWorkers workers;
        return workers;
    }

    // false when no side worker is free and none may be made. The owner
    // names the job for withdraw().
    bool offer(const void* owner, std::function<void()> job)
    {
        // Under load every worker is busy and all are made: the lists'
        // threads learn it without queueing on the workers' lock.
        if (m_allMade.load(std::memory_order_relaxed) && m_spare.load(std::memory_order_relaxed) <= 0) return false;
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_stopping) return false;
        // Workers that ended have left this class behind already.
        for (std::thread& ended : m_ended) ended.join();
        m_ended.clear();
        if (m_idle <= m_jobs.size()) {
            if (m_threads.size() >= MAX_SIDE_WORKERS) return false;
            try {
                m_threads.emplace_back([this] {
                    t_countedFree = true;
                    run();
                });
            } catch (...) {
                return false;
            }
            // Free from now on, not from when the system first runs it.
            ++m_idle;
            m_allMade.store(m_threads.size() >= MAX_SIDE_WORKERS, std::memory_order_relaxed);
        }
        m_jobs.push_back(Job{owner, std::move(job)});
        noteSpare();
        m_wake.notify_one();
        return true;
    }

    std::size_t workers()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_threads.size();
    }
    void setLinger(std::chrono::milliseconds linger)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_linger = linger;
        ++m_lingerChanges;
        m_wake.notify_all();
    }

    // Takes back the owner's jobs that no worker has started; returns how
    // many. A list that has ended needs no late help, and a job left in the
    // queue would keep a worker counted busy for the next list.
    std::size_t withdraw(const void* owner)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        const std::size_t before = m_jobs.size();
        m_jobs.erase(std::remove_if(m_jobs.begin(), m_jobs.end(),
                                    [owner](const Job& job) { return job.owner == owner; }),
                     m_jobs.end());
        noteSpare();
        return before - m_jobs.size();
    }

    // Called by a job on its way out, before it tells its list that it has
    // ended: the next list's offers then find this worker free, where
    // otherwise it would still count as busy until it has locked again.
    // Nothing on any other thread.
    void freeSoon()
    {
        if (!t_sideWorker || t_countedFree) return;
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_idle;
        t_countedFree = true;
        noteSpare();
    }

    ~SideWorkers()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_stopping = true;
        }
        m_wake.notify_all();
        for (std::thread& worker : m_threads) worker.join();
        for (std::thread& worker : m_ended) worker.join();
    }

private:
    // About one a core: beyond that a list's threads only take turns.
    static constexpr std::size_t MAX_SIDE_WORKERS = 16;
    static constexpr std::chrono::milliseconds LINGER = utils::ThreadPool::IDLE_LINGER;

    SideWorkers() = default;

    void run()
    {
        t_sideWorker = true;
        std::unique_lock<std::mutex> guard(m_lock);
        for (;;) {
            // A worker just made, or one whose job said it had nothing
            // left, is counted free already; it takes the next job here
            // before it sleeps.
            if (!t_countedFree) ++m_idle;
            t_countedFree = false;
            noteSpare();
            bool handed = false;
            for (;;) {
                // A new linger counts from when it was set.
                const std::chrono::milliseconds linger(m_linger);
                const std::uint64_t seen = m_lingerChanges;
                handed = m_wake.wait_for(guard, linger, [&] {
                    return m_stopping || !m_jobs.empty() || m_lingerChanges != seen;
                });
                if (!handed || m_stopping || !m_jobs.empty()) break;
            }
            if (m_stopping) return;
            if (!handed) {
                // Nothing for a while: this worker ends, and the next
                // offer joins it.
                --m_idle;
                const auto self = std::find_if(m_threads.begin(), m_threads.end(), [](const std::thread& t) {
                    return t.get_id() == std::this_thread::get_id();
                });
                if (self != m_threads.end()) {
                    m_ended.push_back(std::move(*self));
                    m_threads.erase(self);
                }
                m_allMade.store(false, std::memory_order_relaxed);
                noteSpare();
                return;
            }
            // One store for both: the offers' unlocked look must never see
            // this worker gone while its job still waits.
            --m_idle;
            std::function<void()> job = std::move(m_jobs.front().run);
            m_jobs.pop_front();
            noteSpare();
            guard.unlock();
            job();
            // What the job's requests kept for themselves is theirs alone.
            utils::dropRequestScratch();
            guard.lock();
        }
    }

    static thread_local bool t_sideWorker;
    static thread_local bool t_countedFree;

    // Called with m_lock held.
    void noteSpare()
    {
        m_spare.store(static_cast<long>(m_idle) - static_cast<long>(m_jobs.size()), std::memory_order_relaxed);
    }

    struct Job {
        const void* owner;
        std::function<void()> run;
    };

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    std::vector<std::thread> m_threads;
    std::vector<std::thread> m_ended;  // not yet joined
    std::size_t m_idle = 0;
    bool m_stopping = false;
    // Copies of what m_lock guards, read without it: a stale value only
    // sends an offer on to the locked check, or lets a list's thread do a
    // request itself.
    std::atomic<long> m_spare{0};
    std::atomic<bool> m_allMade{false};
    std::chrono::milliseconds m_linger = LINGER;
    std::uint64_t m_lingerChanges = 0;
};

thread_local bool SideWorkers::t_sideWorker = false;
thread_local bool SideWorkers::t_countedFree = false;

// The pieces of one piece of work, taken one at a time by whichever
// thread is free. Each side worker offered the work counts as active from
// its offer until it is out; the calling thread takes back the offers no
// worker has started and waits for the rest, so when it returns every
// worker that had the work is free again.
struct Batch {
    Batch(std::size_t n, const std::function<void(std::size_t)>& p) : count(n), piece(p), raised(n) {}

    void work()
    {
        for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
            try {
                piece(i);
            } catch (...) {
                raised[i] = std::current_exception();
            }
        }
    }

    // A side worker's share: it is free for the next work before it counts
    // itself out of this one.
    void help()
    {
        work();
        SideWorkers::instance().freeSoon();
        leave(1);
    }

    // Only the last one out wakes the calling thread, and only when it
    // sleeps: mostly it is still busy with pieces of its own.
    void leave(unsigned helpers)
    {
        if (active.fetch_sub(helpers) == helpers && waiting.load()) {
            std::lock_guard<std::mutex> guard(lock);
            done.notify_all();
        }
    }

    void waitForTheOthers()
    {
        const std::size_t unstarted = SideWorkers::instance().withdraw(this);
        if (unstarted > 0) leave(static_cast<unsigned>(unstarted));
        if (active.load() == 0) return;
        // Other threads do the rest of this work: the calling thread's slot
        // is lent while it waits for them (AnswerSlots.h).
        const utils::OutsideWait lent;
        std::unique_lock<std::mutex> guard(lock);
        // Set before active is looked at again, and read by the last one
        // out after it has counted itself out: one of the two sees the
        // other.
        waiting.store(true);
        done.wait(guard, [this] { return active.load() == 0; });
    }

    const std::size_t count;
    // Called only while pieces are left, which the calling thread outwaits.
    const std::function<void(std::size_t)>& piece;
    std::vector<std::exception_ptr> raised;
    std::atomic<std::size_t> next{0};
    std::mutex lock;
    std::condition_variable done;
    std::atomic<unsigned> active{0};
    std::atomic<bool> waiting{false};
};

}  // namespace

std::size_t sideWorkers() { return SideWorkers::instance().workers(); }

void setSideWorkerLinger(std::chrono::milliseconds linger) { SideWorkers::instance().setLinger(linger); }

void sideBySide(std::size_t count, unsigned tasks, const std::function<void(std::size_t)>& piece)
{
    if (count == 0) return;
    const auto batch = std::make_shared<Batch>(count, piece);
    const std::size_t threads = std::min<std::size_t>(std::max(tasks, 1u), count);
    // A side worker's share of work the stop drains is part of it: the
    // stop takes that work for one that only waits only once its share
    // waits as well.
    const bool drained = utils::DrainedWork::here();
    for (std::size_t t = 1; t < threads; ++t) {
        batch->active.fetch_add(1);
        if (!SideWorkers::instance().offer(batch.get(), [batch, drained] {
                std::optional<utils::DrainedWork> share;
                if (drained) share.emplace(utils::DrainedWork::SHARE);
                batch->help();
            })) {
            batch->active.fetch_sub(1);
            break;
        }
    }
    batch->work();
    batch->waitForTheOthers();
    // The failures leave the batch before one is raised: a side worker may
    // hold the batch last, and the exception it would then let go of is
    // being handled on this thread.
    const std::vector<std::exception_ptr> raised = std::move(batch->raised);
    for (const std::exception_ptr& failure : raised)
        if (failure) std::rethrow_exception(failure);
}

std::vector<Taken> getValuesSideBySide(const BasePlugin& plugin, const std::vector<std::string>& paths, unsigned tasks,
                                       bool authenticated)
{
    std::vector<Taken> taken(paths.size());
    sideBySide(paths.size(), tasks,
               [&](std::size_t i) { taken[i].status = getValue(plugin, paths[i], taken[i].value, authenticated); });
    return taken;
}

namespace {

// The last value each path of a bounded gathering answered with 200, by
// the caller's access and the path: what a late path is given. One entry a
// controller and form of its answer.
//
// Each is kept packed into one block and unpacked only for a late path. A
// copy of the tree would be thousands of small pieces made again at every
// gathering: made while answers are built beside them, they land among
// those answers' pieces all over the heaps, and once the answers are
// freed, they hold pages that can't be handed back.
class LastValues {
public:
    static LastValues& instance()
    {
        static LastValues* const values = new LastValues;
        return *values;
    }
    void keep(const std::string& key, const json::UnknownElement& value)
    {
        auto packed = std::make_shared<const std::string>(json::pack(value));
        std::lock_guard<std::mutex> guard(m_lock);
        m_values[key] = std::move(packed);
    }
    bool find(const std::string& key, json::UnknownElement& value) const
    {
        std::shared_ptr<const std::string> packed;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            const auto found = m_values.find(key);
            if (found == m_values.end()) return false;
            packed = found->second;
        }
        value = json::unpack(*packed);
        return true;
    }

private:
    mutable std::mutex m_lock;
    std::map<std::string, std::shared_ptr<const std::string>> m_values;
};

struct BoundedBatch;

// Gives each waiter still waiting its copy of the read's answer.
void answerWaiters(const std::vector<ReadsInFlight::Waiter>& waiters, const Taken& result);

// The requests of one bounded gathering. They are clones of the request
// being served, made before any runs: a request that outlives the caller's
// wait needs nothing of the caller's. What each keeps of its answer is the
// answer's "value", or the whole answer. A path whose read another
// gathering runs already has no request of its own here; that read's end
// answers it.
struct BoundedBatch {
    std::vector<std::unique_ptr<http::HTTPCommand>> requests;
    std::vector<std::string> keys;
    // The generation of each read this gathering started.
    std::vector<std::uint64_t> generations;
    bool wholeAnswers = false;
    std::vector<Taken> taken;
    std::vector<bool> done;
    std::atomic<std::size_t> next{0};
    std::mutex lock;
    std::condition_variable changed;
    std::size_t finished = 0;

    void work()
    {
        for (std::size_t i = next.fetch_add(1); i < requests.size(); i = next.fetch_add(1))
            if (requests[i]) run(i);
    }

    // The answer of path i, from this gathering's read or another's.
    void answer(std::size_t i, Taken result)
    {
        std::lock_guard<std::mutex> guard(lock);
        if (done[i]) return;
        taken[i] = std::move(result);
        done[i] = true;
        ++finished;
        changed.notify_all();
    }

    // Ends the reads of paths that no thread will run: those that waited
    // for them are answered as late.
    void abandon()
    {
        for (std::size_t i = next.exchange(requests.size()); i < requests.size(); ++i)
            if (requests[i]) {
                requests[i].reset();
                Taken unread;
                unread.late = true;
                answerWaiters(ReadsInFlight::instance().finish(keys[i]), unread);
            }
    }

    void run(std::size_t i)
    {
        Taken result;
        try {
            http::HTTPCommand& request = *requests[i];
            const int dispatched = launcher::PluginManager::get_instance()->execute(&request);
            result.status = static_cast<Status>(dispatched != OK ? dispatched : int(request.getResponseStatus()));
            if (result.status == OK) {
                json::Object& answer = request.getResponseBody();
                if (wholeAnswers) {
                    result.value = std::move(answer);
                } else {
                    auto found = answer.Find("value");
                    if (found != answer.End()) result.value = std::move(found->element);
                }
                LastValues::instance().keep(keys[i], result.value);
            }
        } catch (...) {
            result = Taken();
        }
        requests[i].reset();
        answerWaiters(ReadsInFlight::instance().finish(keys[i]), result);
        answer(i, std::move(result));
    }
};

void answerWaiters(const std::vector<ReadsInFlight::Waiter>& waiters, const Taken& result)
{
    for (const ReadsInFlight::Waiter& waiter : waiters)
        if (const std::shared_ptr<void> held = waiter.first.lock())
            static_cast<BoundedBatch*>(held.get())->answer(waiter.second, result);
}

// Where no side worker is free, a bounded gathering's reads run on
// threads made for them, so that its caller still waits only until its
// deadline. They are few at once in the whole process (a gathering takes
// only the share left, and none when none is left), since each builds
// answers beside the bound on answers built at once; each is a counted
// background job, which the server's shutdown waits for.
class OwnThreads {
public:
    static OwnThreads& instance()
    {
        static OwnThreads* threads = new OwnThreads();
        return *threads;
    }

    bool start(std::function<void()> job)
    {
        if (m_running.fetch_add(1) >= MAX_OWN_THREADS) {
            --m_running;
            return false;
        }
        launcher::BackgroundJobs::get_instance().started();
        try {
            std::thread([this, job = std::move(job)] {
                const launcher::BackgroundJobs::FinishedOnReturn finished(utils::DrainedWork::READ);
                job();
                utils::dropRequestScratch();
                --m_running;
            }).detach();
        } catch (...) {
            launcher::BackgroundJobs::get_instance().finished();
            --m_running;
            return false;
        }
        return true;
    }

private:
    static constexpr unsigned MAX_OWN_THREADS = 16;
    std::atomic<unsigned> m_running{0};
};

// One request of a bounded gathering: a GET, or a POST with its body.
struct Asked {
    std::string path;
    const json::Object* body = nullptr;
};

std::vector<Taken> gatherWithin(const BasePlugin& plugin, const std::vector<Asked>& asked, unsigned tasks,
                                std::chrono::steady_clock::time_point deadline, const char* what, bool authenticated,
                                bool wholeAnswers)
{
    const std::size_t count = asked.size();
    if (count == 0) return {};
    const auto batch = std::make_shared<BoundedBatch>();
    batch->wholeAnswers = wholeAnswers;
    const std::string access = fullAccess(plugin) ? "full " : "read ";
    for (const Asked& ask : asked) {
        const http::RestApi route(ask.body == nullptr ? http::RestApi::GET : http::RestApi::POST, ask.path,
                                  authenticated);
        std::unique_ptr<http::HTTPCommand> request(ask.body == nullptr
                                                       ? plugin.getHTTPCommand()->clone(&route)
                                                       : plugin.getHTTPCommand()->clone(&route, *ask.body));
        request->setClientOriginated(false);
        batch->requests.push_back(std::move(request));
        std::string key = access + serverKeyedPath(ask.path);
        if (ask.body != nullptr) json::Writer::Append(*ask.body, key);
        batch->keys.push_back(std::move(key));
    }
    batch->taken.resize(count);
    batch->done.assign(count, false);
    batch->generations.assign(count, 0);
    std::size_t own = 0, answerable = count;
    std::vector<bool> started(count, false);
    for (std::size_t i = 0; i < count; ++i) {
        const ReadsInFlight::Found found =
            ReadsInFlight::instance().startOrJoin(batch->keys[i], {batch, i}, batch->generations[i]);
        started[i] = found == ReadsInFlight::START;
        if (started[i]) {
            ++own;
            continue;
        }
        batch->requests[i].reset();
        if (found == ReadsInFlight::LATE) --answerable;
    }

    // On side workers, so that this thread is free to stop waiting; where
    // none is free (the server is busy), on threads of their own, and where
    // none of those may be made either, nothing is read: every path is
    // answered as late. This thread never reads itself, which would bind
    // its answer to its slowest controller. Every read is a counted
    // background job, so that the server's stop waits for it (within its
    // bound) before it unloads the code the read runs.
    const std::size_t threads = std::min<std::size_t>(std::max(tasks, 1u), own);
    const auto counted = [batch] {
        const launcher::BackgroundJobs::FinishedOnReturn finished(utils::DrainedWork::READ);
        batch->work();
    };
    std::size_t offered = 0;
    while (offered < threads) {
        launcher::BackgroundJobs::get_instance().started();
        if (!SideWorkers::instance().offer(batch.get(), counted)) {
            launcher::BackgroundJobs::get_instance().finished();
            break;
        }
        ++offered;
    }
    if (offered == 0)
        while (offered < threads && OwnThreads::instance().start([batch] { batch->work(); })) ++offered;
    if (offered == 0) {
        batch->abandon();
        answerable -= own;
    }
    if (answerable != 0) {
        // The other threads build this answer: its slot is lent while it
        // waits for them (AnswerSlots.h).
        const utils::OutsideWait lent;
        std::unique_lock<std::mutex> guard(batch->lock);
        batch->changed.wait_until(guard, deadline, [&] { return batch->finished >= answerable; });
    }

    std::vector<Taken> answers(count);
    std::vector<std::size_t> late;
    {
        std::lock_guard<std::mutex> guard(batch->lock);
        for (std::size_t i = 0; i < count; ++i) {
            if (batch->done[i] && !batch->taken[i].late)
                answers[i] = std::move(batch->taken[i]);
            else
                late.push_back(i);
        }
    }
    for (const std::size_t i : late) {
        // The read may have ended since, and another begun under its key:
        // only the read this gathering started and timed is marked.
        if (started[i]) ReadsInFlight::instance().outlived(batch->keys[i], batch->generations[i]);
        LateWatch::note(asked[i].path);
        answers[i].late = true;
        if (LastValues::instance().find(batch->keys[i], answers[i].value)) answers[i].status = OK;
        utils::formatted_log_t(WARNING, "%1%: %2% has not answered yet; %3%") % what % asked[i].path %
            (answers[i].status == OK ? "its last answer is given" : "it is given as failed");
    }
    return answers;
}

// The innermost LateWatch of this thread.
thread_local LateWatch* t_lateWatch = nullptr;

}  // namespace

LateWatch::LateWatch() : m_outer(t_lateWatch) { t_lateWatch = this; }

LateWatch::~LateWatch() { t_lateWatch = m_outer; }

// Kept and asked for with the host under its one name: the path a
// gathering found late and the address an answer names its controller by
// may name the host differently.
bool LateWatch::late(const std::string& path) const
{
    return std::find(m_paths.begin(), m_paths.end(), serverKeyedPath(path)) != m_paths.end();
}

void LateWatch::note(const std::string& path)
{
    const std::string keyed = serverKeyedPath(path);
    for (LateWatch* watch = t_lateWatch; watch != nullptr; watch = watch->m_outer) watch->m_paths.push_back(keyed);
}

void keepLast(const BasePlugin& plugin, const std::string& key, const json::UnknownElement& value)
{
    LastValues::instance().keep((fullAccess(plugin) ? "full " : "read ") + serverKeyedPath(key), value);
}

bool lastKept(const BasePlugin& plugin, const std::string& key, json::UnknownElement& value)
{
    return LastValues::instance().find((fullAccess(plugin) ? "full " : "read ") + serverKeyedPath(key), value);
}

std::vector<Taken> getValuesWithin(const BasePlugin& plugin, const std::vector<std::string>& paths, unsigned tasks,
                                   std::chrono::steady_clock::time_point deadline, const char* what, bool authenticated)
{
    std::vector<Asked> asked;
    for (const std::string& path : paths) asked.push_back({path, nullptr});
    return gatherWithin(plugin, asked, tasks, deadline, what, authenticated, false);
}

Status appendValues(const BasePlugin& plugin, const std::string& path, json::Array& list, bool authenticated)
{
    json::Object answer;
    const Status status = get(plugin, path, answer, authenticated);
    auto values = answer.Find("values");
    if (values == answer.End() || !values->element.is<json::Array>()) return status;
    json::Array& elements = values->element;
    for (json::UnknownElement& element : elements) *list.Insert(json::UnknownElement()) = std::move(element);
    return status;
}

json::UnknownElement valuesOf(const BasePlugin& plugin, const std::string& path, bool authenticated)
{
    json::Object answer;
    get(plugin, path, answer, authenticated);
    auto values = answer.Find("values");
    return values == answer.End() ? json::UnknownElement() : std::move(values->element);
}

json::Object listElement(const json::Object& answer)
{
    json::Object element;
    auto value = answer.Find("value");
    for (const char* key : {"self", "properties", "uris"}) {
        json::UnknownElement member;
        if (value != answer.End() && value->element.type() == json::Type::Object) {
            const json::Object& v = value->element;
            auto found = v.Find(key);
            if (found != v.End()) member = found->element;
        }
        element[key] = member;
    }
    return element;
}

Status askHealth(const BasePlugin& plugin, const std::string& controllerPath, const std::string& elementUri,
                 const char* elementType, bool details, json::Object& health, const json::Object& more)
{
    json::Object request;
    request["uri"] = elementUri;
    request["type"] = elementType;
    request["details"] = details;
    for (const json::Object::Member& member : more) request[member.name] = member.element;
    const http::RestApi route(http::RestApi::POST, controllerPath + "/health", false);
    health = json::Object();
    return plugin.executePluginMoving(&route, &request, health);
}

std::vector<Taken> askHealthWithin(const BasePlugin& plugin, const std::vector<HealthAsk>& asks,
                                   const std::string& elementUri, const char* elementType, bool details, unsigned tasks,
                                   std::chrono::steady_clock::time_point deadline, const char* what)
{
    std::vector<json::Object> bodies;
    bodies.reserve(asks.size());
    std::vector<Asked> asked;
    for (const HealthAsk& ask : asks) {
        json::Object& request = *bodies.insert(bodies.end(), json::Object());
        // The body is part of the read's key: the host goes by its one name
        // there, so that no spelling of it starts a read of its own.
        request["uri"] = serverKeyedPath(elementUri);
        request["type"] = elementType;
        request["details"] = details;
        for (const json::Object::Member& member : ask.more) request[member.name] = member.element;
        asked.push_back({ask.controllerPath + "/health", &request});
    }
    return gatherWithin(plugin, asked, tasks, deadline, what, false, true);
}

json::Object gen8ControllerHealth(const BasePlugin& plugin, const std::string& server,
                                  const std::string& controllerText, const std::string& elementUri,
                                  const char* elementType, const json::Object& more)
{
    json::Object health;
    askHealth(plugin, uris::gen8ControllerPath(server, controllerText), elementUri, elementType, true, health, more);
    return health;
}

json::Object controllerHealth(const BasePlugin& plugin, const std::string& server, const std::string& controllerText,
                              const std::string& elementUri, const char* elementType, const json::Object& more)
{
    json::Object health;
    askHealth(plugin, uris::controllerPath(server, controllerText), elementUri, elementType, true, health, more);
    return health;
}

bool sasAddressTable(const BasePlugin& plugin, const std::string& server, std::vector<SasEntry>& rows)
{
    rows.clear();
    json::Object table;
    if (get(plugin, "/1.0/servers/" + server + "/sasAddresses", table) != OK) return false;
    auto controllers = table.Find("controllers");
    if (controllers == table.End() || controllers->element.type() != json::Type::Array) return true;
    const json::Array& list = controllers->element;
    for (const json::UnknownElement& element : list) {
        if (element.type() != json::Type::Object) continue;
        const json::Object& controller = element;
        double id = -1;
        if (body::read(controller, "ctrlId", id) != body::READ || id < 0 || id > 0xFFFFFFFFu || std::trunc(id) != id)
            continue;
        SasEntry row;
        row.controllerId = static_cast<std::uint32_t>(id);
        body::read(controller, "ctrlType", row.kind);
        body::read(controller, "sasAddress", row.sasAddress);
        rows.push_back(std::move(row));
    }
    return true;
}

SasLookup lookUpSasEntry(const BasePlugin& plugin, const std::string& server, std::uint32_t controllerId,
                         SasEntry& entry)
{
    const char* const session = "unknown";
    const _COMMAND_HELPER_INFO* table = olderCommandTable(plugin);
    if (server.empty() || table == nullptr || table->getControllersList == nullptr) return SasLookup::UNREAD;
    const ListedControllers listed = readOlderControllers(*table, server.c_str(), session);
    if (listed.status != 0) return SasLookup::UNREAD;
    if (!listed.names(controllerId)) return SasLookup::NOT_LISTED;
    OlderSasRow row;
    const char* failure = nullptr;
    const int status = readOlderSasRow(*table, static_cast<std::uint16_t>(controllerId), server.c_str(), session, row,
                                       &failure);
    if (status != 0) {
        utils::formatted_log_t(ERROR, failure) % status;
        return SasLookup::UNREAD;
    }
    entry.controllerId = controllerId;
    entry.kind = row.kind;
    entry.sasAddress = utils::Conversion::U64ToHexString(row.sasAddress);
    return SasLookup::FOUND;
}

bool sasEntryOf(const BasePlugin& plugin, const std::string& server, std::uint32_t controllerId, SasEntry& entry)
{
    return lookUpSasEntry(plugin, server, controllerId, entry) == SasLookup::FOUND;
}

std::string sasAddressOf(const BasePlugin& plugin, const std::string& server, std::uint32_t controllerId)
{
    SasEntry entry;
    return sasEntryOf(plugin, server, controllerId, entry) ? entry.sasAddress : std::string();
}

}  // namespace inprocess
}  // namespace plugins
