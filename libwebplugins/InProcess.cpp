// In-process requests of the storage plugins.

#include "libwebplugins/InProcess.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "libfcgicmd/RestApi.h"
#include "libwebplugins/Answers.h"
#include "libwebplugins/BodyReader.h"
#include "libwebplugins/OperationDescriptor.h"
#include "libwebplugins/PluginManager.h"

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

Status postForLocation(const BasePlugin& plugin, const std::string& path, const json::Object& body,
                       std::string& location)
{
    const http::RestApi route(http::RestApi::POST, path, false);
    json::Object answer;
    http::HTTPCommand* clone = nullptr;
    const Status status = plugin.executePlugin(&route, body, answer, clone);
    std::unique_ptr<http::HTTPCommand> owned(clone);
    location = owned ? owned->getResponseHeader("Location") : std::string();
    return status;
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

// Threads that lend a hand to the requests of a list. They are made once,
// as first needed, and then wait for work: a list pays for no thread's
// making and unmapping. Work is handed only to a side worker that is free
// (or one made for it), so when all are busy a list's own thread does all
// of it, as it would on its own.
class SideWorkers {
public:
    static SideWorkers& instance()
    {
        static SideWorkers workers;
        return workers;
    }

    // false when no side worker is free and none may be made.
    bool offer(std::function<void()> job)
    {
        // Under load every worker is busy and all are made: the lists'
        // threads learn it without queueing on the workers' lock.
        if (m_allMade.load(std::memory_order_relaxed) && m_spare.load(std::memory_order_relaxed) <= 0) return false;
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_stopping) return false;
        if (m_idle <= m_jobs.size()) {
            if (m_threads.size() >= MAX_SIDE_WORKERS) return false;
            try {
                m_threads.emplace_back([this] { run(); });
            } catch (...) {
                return false;
            }
            m_allMade.store(m_threads.size() >= MAX_SIDE_WORKERS, std::memory_order_relaxed);
        }
        m_jobs.push_back(std::move(job));
        noteSpare();
        m_wake.notify_one();
        return true;
    }

    ~SideWorkers()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_stopping = true;
        }
        m_wake.notify_all();
        for (std::thread& worker : m_threads) worker.join();
    }

private:
    // About one a core: beyond that a list's threads only take turns.
    static constexpr std::size_t MAX_SIDE_WORKERS = 16;

    SideWorkers() = default;

    void run()
    {
        std::unique_lock<std::mutex> guard(m_lock);
        for (;;) {
            while (!m_stopping && m_jobs.empty()) {
                ++m_idle;
                noteSpare();
                m_wake.wait(guard);
                --m_idle;
                noteSpare();
            }
            if (m_stopping) return;
            std::function<void()> job = std::move(m_jobs.front());
            m_jobs.pop_front();
            noteSpare();
            guard.unlock();
            job();
            guard.lock();
        }
    }

    // Called with m_lock held.
    void noteSpare()
    {
        m_spare.store(static_cast<long>(m_idle) - static_cast<long>(m_jobs.size()), std::memory_order_relaxed);
    }

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    std::vector<std::thread> m_threads;
    std::size_t m_idle = 0;
    bool m_stopping = false;
    // Copies of what m_lock guards, read without it: a stale value only
    // sends an offer on to the locked check, or lets a list's thread do a
    // request itself.
    std::atomic<long> m_spare{0};
    std::atomic<bool> m_allMade{false};
};

// The requests of one list, taken one at a time by whichever thread is
// free. The list's thread waits only for those another thread has taken;
// a side worker that comes late finds nothing left and leaves.
struct Batch {
    Batch(const BasePlugin& p, const std::vector<std::string>& list, bool a)
        : plugin(p), paths(list), count(list.size()), authenticated(a), taken(count), raised(count)
    {
    }

    void work()
    {
        active.fetch_add(1);
        for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
            try {
                taken[i].status = getValue(plugin, paths[i], taken[i].value, authenticated);
            } catch (...) {
                raised[i] = std::current_exception();
            }
        }
        // Only the last one out wakes the list's thread, and only when it
        // sleeps: mostly it is still busy with requests of its own.
        if (active.fetch_sub(1) == 1 && waiting.load()) {
            std::lock_guard<std::mutex> guard(lock);
            done.notify_all();
        }
    }

    void waitForTheOthers()
    {
        if (active.load() == 0) return;
        std::unique_lock<std::mutex> guard(lock);
        // Set before active is looked at again, and read by the last one
        // out after it has counted itself out: one of the two sees the
        // other.
        waiting.store(true);
        done.wait(guard, [this] { return active.load() == 0; });
    }

    // Read only while paths are left, which the list's thread outwaits.
    const BasePlugin& plugin;
    const std::vector<std::string>& paths;
    const std::size_t count;
    const bool authenticated;
    std::vector<Taken> taken;
    std::vector<std::exception_ptr> raised;
    std::atomic<std::size_t> next{0};
    std::mutex lock;
    std::condition_variable done;
    std::atomic<unsigned> active{0};
    std::atomic<bool> waiting{false};
};

}  // namespace

std::vector<Taken> getValuesSideBySide(const BasePlugin& plugin, const std::vector<std::string>& paths,
                                       unsigned tasks, bool authenticated)
{
    const auto batch = std::make_shared<Batch>(plugin, paths, authenticated);
    const std::size_t threads = std::min<std::size_t>(std::max(tasks, 1u), paths.size());
    for (std::size_t t = 1; t < threads; ++t)
        if (!SideWorkers::instance().offer([batch] { batch->work(); })) break;
    batch->work();
    batch->waitForTheOthers();
    for (const std::exception_ptr& failure : batch->raised)
        if (failure) std::rethrow_exception(failure);
    return std::move(batch->taken);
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

const SasEntry* findSasEntry(const std::vector<SasEntry>& rows, long long controllerId)
{
    for (const SasEntry& row : rows)
        if (row.controllerId == controllerId) return &row;
    return nullptr;
}

bool sasEntryOf(const BasePlugin& plugin, const std::string& server, std::uint32_t controllerId, SasEntry& entry)
{
    std::vector<SasEntry> rows;
    if (!sasAddressTable(plugin, server, rows)) return false;
    const SasEntry* found = findSasEntry(rows, controllerId);
    if (found == nullptr) return false;
    entry = *found;
    return true;
}

std::string sasAddressOf(const BasePlugin& plugin, const std::string& server, std::uint32_t controllerId)
{
    SasEntry entry;
    return sasEntryOf(plugin, server, controllerId, entry) ? entry.sasAddress : std::string();
}

}  // namespace inprocess
}  // namespace plugins
