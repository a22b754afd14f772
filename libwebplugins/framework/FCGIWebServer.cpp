#include "libwebplugins/framework/FCGIWebServer.h"

#include <fcgiapp.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <boost/exception/exception.hpp>
#include <boost/format/exceptions.hpp>

#include "libfcgicmd/Cookie.h"
#include "libfcgicmd/FCGIHTTPCommand.h"
#include "libfcgicmd/SessionCookie.h"
#include "libsysbase/AppException.h"
#include "libsysbase/Logger.h"
#include "libsysbase/OutsideWait.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/StopBound.h"
#include "libsysbase/StringHelper.h"
#include "libsysbase/ThreadPool.h"
#include "libwebplugins/framework/AnswerSlots.h"
#include "libwebplugins/framework/BackgroundJobs.h"
#include "libwebplugins/core/EventHandlerPlugin.h"
#include "libwebplugins/core/EventQ.h"
#include "libwebplugins/framework/DelayedAnswers.h"
#include "libwebplugins/framework/FCGIWebServerJob.h"
#include "libwebplugins/framework/IdleHeapTrim.h"
#include "libwebplugins/framework/RESTHTTPCommandHandler.h"
#include "libwebplugins/framework/SessionManager.h"

namespace http {

WebServer* WebServer::get_instance()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "get_instance");
    return launcher::FCGIWebServer::get_instance();
}

}  // namespace http

namespace launcher {

namespace {

// Whether the loopback port can be bound the way the FastCGI library binds
// it. A text that is no port is left to the library to refuse.
bool portIsFree(const std::string& portText)
{
    char* end = nullptr;
    const long port = std::strtol(portText.c_str(), &end, 10);
    if (portText.empty() || *end != '\0' || port < 1 || port > 65535) return true;
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    if (probe < 0) return true;
    const int reuse = 1;
    ::setsockopt(probe, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool bound = ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    return bound;
}

// The accept loops that run side by side, so that a loop that starts a
// connection's thread, or waits for a place for it, holds up no accept.
constexpr unsigned int ACCEPT_LOOPS = 4;
// How often an idle accept wakes to see whether the server stops: the
// receive time-out of the listening socket.
constexpr std::chrono::seconds ACCEPT_WAKE(5);
// How long a connection's thread reads its request, all of its records
// together, before it lets the peer go. The front end sends a request
// whole as soon as it has it, and a firmware image crosses the loopback in
// a few seconds: a front end is never cut, even on a machine under load,
// while a peer that sends nothing, or a byte at a time, holds its own
// thread no longer than this. An answer's writing has as long, from its
// start: a peer that does not read it holds its thread and its answer's
// bytes no longer.
constexpr std::chrono::seconds REQUEST_READ_DEADLINE(30);
// A peer that has taken nothing of its answer for this long is cut while
// the server stops (the stop waits for answers that go out, not for peers
// that read nothing), and at any time where its answer holds an answer
// slot (past the bound on unsent answers): a slot is held only by a peer
// that reads.
constexpr std::chrono::seconds UNREAD_FOR(1);
// How often the watcher then looks for such peers.
constexpr std::chrono::milliseconds UNREAD_LOOK(100);
// The connections read or served at once beyond the requests in flight:
// as many as the accept loops read side by side when they read the
// requests themselves, so that a full server still reads and refuses as
// many, and the request threads keep the bound they had.
constexpr unsigned int CONNECTIONS_BEYOND_IN_FLIGHT = ACCEPT_LOOPS;

// Takes a place of the bound, atomically beside the other accept loops;
// false when every place is taken.
bool takePlace(std::atomic<unsigned int>& taken, unsigned int bound)
{
    unsigned int now = taken.load();
    do {
        if (now >= bound) return false;
    } while (!taken.compare_exchange_weak(now, now + 1));
    return true;
}

// Pauses between failing accepts, doubled from the first up to the last.
constexpr std::chrono::milliseconds MIN_ACCEPT_PAUSE(10);
constexpr std::chrono::milliseconds MAX_ACCEPT_PAUSE(1000);
// A quiet spell this long after served requests gives the heaps' free
// memory back.
constexpr std::chrono::milliseconds IDLE_BEFORE_TRIM(3000);
// And once more after this much longer, when the threads that served the
// requests have stopped lingering in the pool (10 s) and have ended.
constexpr std::chrono::milliseconds IDLE_BEFORE_LATE_TRIM(12000);
// What a refused request is told to wait: the time a failed login is held.
constexpr const char* BUSY_RETRY_AFTER_SECONDS = "5";

std::string describe(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

// Whether the request's session cookie names a session that is logged in;
// read from the parameters alone, before anything of the request is read.
bool carriesLiveSession(FCGX_Request* request)
{
    const char* header = FCGX_GetParam("HTTP_COOKIE", request->envp);
    if (header == nullptr || *header == '\0') return false;
    std::vector<std::string> parts;
    utils::StringHelper::split(parts, header, http::Cookie::FIELD_SEPARATOR);
    for (std::string& part : parts) {
        utils::StringHelper::trim(part);
        if (part.empty()) continue;
        std::unique_ptr<http::Cookie> cookie(http::Cookie::create(part));
        if (cookie == nullptr || cookie->get_type() != http::Cookie::SESSION_COOKIE ||
            cookie->get_name() != http::SessionCookie::COOKIE_SESSION_ID_KEY)
            continue;
        const auto* session = dynamic_cast<const http::SessionCookie*>(cookie.get());
        if (session != nullptr && SessionManager::get_instance()->verifySession(session->getSessionId(), "") == 200)
            return true;
    }
    return false;
}

// Answers without reading the request: a refusal must cost the loop next
// to nothing.
void answerBusy(FCGX_Request* request)
{
    const std::string answer = std::string("Status:503\r\nRetry-After:") + BUSY_RETRY_AFTER_SECONDS +
                               "\r\nContent-Type:application/json\r\n\r\n";
    FCGX_PutStr(answer.data(), static_cast<int>(answer.size()), request->out);
    FCGX_Finish_r(request);
    delete request;
}

// Waits for the work the stop drains: the requests in flight, the
// background jobs (scheduled jobs and the reads requests left running) and
// the monitor's take of the events queued at the stop, all until the
// stop's deadline; past it, for the requests as long as they take, while
// the jobs are left to the program's end. From the deadline on, once what
// is left of that work only waits for controllers (a hung one keeps it in
// its library), the stop is over: the program ends with it still there.
// True when the jobs ended.
bool drainForTheStop(utils::ThreadPool* pool)
{
    const auto deadline = utils::stopbound::deadline();
    utils::DrainedWork::Count before = utils::DrainedWork::now();
    bool flushed = false;
    bool lastLook = false;
    for (;;) {
        const unsigned int pending = pool->getPendingJobCount();
        // Once none is left, the answers held back go out.
        if (pending == 0 && !flushed) {
            DelayedAnswers::instance().flush();
            flushed = true;
        }
        const unsigned int jobs = BackgroundJobs::get_instance().running();
        const auto now = std::chrono::steady_clock::now();
        if (now < deadline) {
            if (pending == 0 && jobs == 0 && plugins::EventHandlerPlugin::monitorHasTakenTheQueue()) return true;
        } else {
            const utils::DrainedWork::Count after = utils::DrainedWork::now();
            if (utils::DrainedWork::onlyWaiting(before, after, pending + jobs)) {
                std::string what = std::to_string(pending + jobs) + " request(s) and job(s)";
                if (after.changes > 0)
                    what += ", " + std::to_string(after.changes) + " of them a write or a scheduled job,";
                utils::stopbound::endWithControllersWaiting(what, after.changes > 0);
            }
            // Jobs that do not only wait get one more look.
            if (pending == 0 && (jobs == 0 || lastLook)) return jobs == 0;
            lastLook = pending == 0;
        }
        before = utils::DrainedWork::now();
        if (pending != 0) {
            utils::formatted_log_t(DEBUG, "waiting for pending job to finish. pending job count %1%") % pending;
        } else if (jobs != 0 && now < deadline) {
            BackgroundJobs::get_instance().waitForAll(std::min(deadline, now + std::chrono::seconds(1)));
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// Until the monitor has handled every event up to the newest one noted at
// the stop, or until the deadline.
void waitForTheMonitor(std::chrono::steady_clock::time_point deadline)
{
    while (!plugins::EventHandlerPlugin::monitorHasTakenTheQueue()) {
        if (std::chrono::steady_clock::now() >= deadline) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The stop, in its order, all against one deadline `limit` from now: the
// libraries' event callbacks go and the controllers' lanes run what they
// hold (the step the monitor's producer registers), so that every event
// raised before the stop is in the hub; then the hub's newest event is
// noted and the monitor handles every event up to it (histories, alert
// actions); then the hub answers the long polls that wait, and the requests
// in flight and the jobs drain. True when the jobs ended.
bool stopInOrder(utils::ThreadPool* pool, std::chrono::seconds limit)
{
    utils::stopbound::begin(limit);
    utils::stopbound::runSteps(utils::stopbound::Step::RELEASE_EVENTS);
    plugins::EventHandlerPlugin::beginStopDrain();
    waitForTheMonitor(utils::stopbound::deadline());
    plugins::EventQ::get_instance()->shutdown();
    return drainForTheStop(pool);
}

}  // namespace

// Cuts the reading of requests whose deadline has passed: a read of the
// connection then ends as at the peer's close, on the connection's own
// thread, which answers what it has or lets the peer go. The writing of an
// answer is watched the same way, from its start: past its deadline the
// connection is cut both ways, and a write that waits for the peer to read
// fails at once. The deadlines are all the same length from their start,
// so the oldest watch is the nearest, and the one thread sleeps until it.
// An answer whose peer has taken none of it for UNREAD_FOR is cut where it
// holds an answer slot, and from the stop on, every such answer. What a
// peer takes shows as the answer's pieces going to the connection, and
// between them as the socket's queue of bytes not yet taken going down: a
// write waits for a third of the send buffer to be taken, which a slow
// reader takes seconds for, and it reads all the same.
class ReadDeadlines {
public:
    ReadDeadlines() : m_thread([this] { run(); }) {}
    ~ReadDeadlines()
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_ending = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }
    ReadDeadlines(const ReadDeadlines&) = delete;
    ReadDeadlines& operator=(const ReadDeadlines&) = delete;

    // Watches a connection from its making to end(), and closes the
    // connection's descriptor then: the descriptor is cut only while it is
    // open, never once its number may name another connection.
    class Watch {
    public:
        Watch(ReadDeadlines& deadlines, int fd)
            : m_deadlines(&deadlines), m_fd(fd), m_id(deadlines.watch(fd))
        {
        }
        ~Watch() { end(); }
        Watch(const Watch&) = delete;
        Watch& operator=(const Watch&) = delete;
        // The request is read whole: what the handler takes is its own
        // time. The descriptor stays open for the answer's watch.
        void pause()
        {
            if (m_fd < 0 || m_id == 0) return;
            m_deadlines->unwatch(m_id);
            m_id = 0;
        }
        // The answer's writing begins: watched from now until end(), the
        // answer holding an answer slot or not.
        void watchAnswer(bool holdsSlot)
        {
            if (m_fd < 0 || m_id != 0) return;
            noteProgress();
            m_id = m_deadlines->watch(m_fd, &m_progress, holdsSlot);
        }
        // A piece of the answer went to the connection.
        void noteProgress() { m_progress = std::chrono::steady_clock::now().time_since_epoch().count(); }
        void end()
        {
            if (m_fd < 0) return;
            if (m_id != 0) m_deadlines->unwatch(m_id);
            m_id = 0;
            ::close(m_fd);
            m_fd = -1;
        }
        int fd() const { return m_fd; }

    private:
        ReadDeadlines* m_deadlines;
        int m_fd;
        std::uint64_t m_id;
        // When the answer last went on, in the steady clock's ticks.
        std::atomic<std::chrono::steady_clock::rep> m_progress{0};
    };

    // Cuts every connection still read, and from now on every new one at
    // once: the stop waits for no peer. Answers still go out, each within
    // its deadline, while their peers take them.
    void cutAll()
    {
        {
            std::lock_guard<std::mutex> hold(m_lock);
            m_cutting = true;
            for (auto watched = m_watched.begin(); watched != m_watched.end();) {
                if (watched->second.answer != nullptr) {
                    ++watched;
                    continue;
                }
                ::shutdown(watched->second.fd, SHUT_RD);
                watched = forget(watched);
            }
        }
        m_changed.notify_one();
    }

private:
    using Progress = std::atomic<std::chrono::steady_clock::rep>;
    struct Watched {
        int fd;
        std::chrono::steady_clock::time_point deadline;
        // An answer's last progress, noted in its watch; null for a
        // request's reading.
        const Progress* answer;
        bool holdsSlot;
        // The bytes of the socket's queue not yet taken when the watcher
        // last looked (-1 before its first look), and when it saw them go
        // down last.
        int queued;
        std::chrono::steady_clock::time_point takenAt;
    };
    using Entry = std::map<std::uint64_t, Watched>::iterator;

    std::uint64_t watch(int fd, const Progress* answer = nullptr, bool holdsSlot = false)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        const std::uint64_t id = ++m_last;
        if (m_cutting && answer == nullptr) {
            ::shutdown(fd, SHUT_RD);
            return id;
        }
        const auto now = std::chrono::steady_clock::now();
        const auto deadline = now + REQUEST_READ_DEADLINE;
        m_watched.emplace(id, Watched{fd, deadline, answer, holdsSlot, -1, now});
        if (holdsSlot) ++m_holdingSlots;
        // Every deadline is as far off as the last one: the watcher, once
        // it sleeps until one, wakes in time for this too without a signal.
        // An answer that holds a slot is looked at before its deadline.
        if (deadline < m_wakeAt || holdsSlot) m_changed.notify_one();
        return id;
    }

    void unwatch(std::uint64_t id)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        const auto found = m_watched.find(id);
        if (found != m_watched.end()) forget(found);
    }

    // With m_lock held.
    Entry forget(Entry watched)
    {
        if (watched->second.holdsSlot) --m_holdingSlots;
        return m_watched.erase(watched);
    }

    // When the answer's peer last took some of it, as far as the watcher
    // can tell now; with m_lock held.
    static std::chrono::steady_clock::time_point lastTaken(Watched& watched, std::chrono::steady_clock::time_point now)
    {
        int queued = 0;
        if (::ioctl(watched.fd, SIOCOUTQ, &queued) == 0) {
            if (watched.queued >= 0 && queued < watched.queued) watched.takenAt = now;
            watched.queued = queued;
        }
        const std::chrono::steady_clock::time_point wrote{std::chrono::steady_clock::duration(watched.answer->load())};
        return std::max(wrote, watched.takenAt);
    }

    // With m_lock held: cuts the answers that hold a slot and whose peers
    // took nothing of them for UNREAD_FOR, and from the stop on, every
    // answer so.
    void cutUnreadAnswers(std::chrono::steady_clock::time_point now)
    {
        unsigned int cut = 0;
        for (auto watched = m_watched.begin(); watched != m_watched.end();) {
            Watched& w = watched->second;
            if (w.answer == nullptr || (!m_cutting && !w.holdsSlot) || now - lastTaken(w, now) < UNREAD_FOR) {
                ++watched;
                continue;
            }
            ::shutdown(w.fd, SHUT_RDWR);
            watched = forget(watched);
            ++cut;
        }
        if (cut > 0)
            utils::formatted_log_t(WARNING, "%1%: %2% connection(s) of the FCGI port took nothing of their answers "
                                            "for %3% s; they are cut and their answers dropped") %
                (m_cutting ? "the server stops" : "answers past the bound on unsent answers hold answer slots") % cut %
                UNREAD_FOR.count();
    }

    void run()
    {
        std::unique_lock<std::mutex> hold(m_lock);
        while (!m_ending) {
            const auto now = std::chrono::steady_clock::now();
            const bool looking = m_cutting || m_holdingSlots > 0;
            if (looking) cutUnreadAnswers(now);
            if (m_watched.empty()) {
                // A watch that ended before its deadline leaves the watcher
                // asleep until then, so that a steady flow of connections
                // wakes it once a deadline, not once a connection.
                if (now < m_wakeAt && m_wakeAt != NEVER) {
                    m_changed.wait_until(hold, m_wakeAt);
                    continue;
                }
                m_wakeAt = NEVER;
                m_changed.wait(hold);
                continue;
            }
            const auto first = m_watched.begin();
            // A copy: the watch may end, and its entry go, while this waits.
            const std::chrono::steady_clock::time_point deadline = first->second.deadline;
            if (now < deadline) {
                m_wakeAt = looking ? std::min(deadline, now + UNREAD_LOOK) : deadline;
                m_changed.wait_until(hold, m_wakeAt);
                continue;
            }
            const bool answer = first->second.answer != nullptr;
            ::shutdown(first->second.fd, answer ? SHUT_RDWR : SHUT_RD);
            forget(first);
            if (answer)
                utils::formatted_log_t(WARNING, "a connection of the FCGI port did not take its answer within %1% s; "
                                                "the connection is cut and the answer dropped") %
                    REQUEST_READ_DEADLINE.count();
            else
                utils::formatted_log_t(INFO, "a connection of the FCGI port sent no whole request within %1% s; "
                                             "its reading is cut") %
                    REQUEST_READ_DEADLINE.count();
        }
    }

    std::mutex m_lock;
    std::condition_variable m_changed;
    // By the order of their start, which is that of their deadlines.
    std::map<std::uint64_t, Watched> m_watched;
    std::uint64_t m_last = 0;
    // The watched answers that hold an answer slot.
    unsigned int m_holdingSlots = 0;
    static constexpr std::chrono::steady_clock::time_point NEVER = std::chrono::steady_clock::time_point::max();
    // When the watcher wakes next by itself, NEVER while it waits for a signal.
    std::chrono::steady_clock::time_point m_wakeAt = NEVER;
    bool m_cutting = false;
    bool m_ending = false;
    std::thread m_thread;
};

class FCGIWebServer::ConnectionJob : public utils::ThreadPoolJob {
public:
    // Owns the accepted connection and the connection place taken for it.
    ConnectionJob(FCGIWebServer& server, int fd, const std::string& uriPrefix, unsigned int concurrent,
                  unsigned int sessionless)
        : m_server(server),
          m_uriPrefix(uriPrefix),
          m_concurrent(concurrent),
          m_sessionless(sessionless),
          m_watch(*server.m_Deadlines, fd)
    {
    }
    ~ConnectionJob() override
    {
        m_watch.end();
        m_server.giveBackConnectionPlace();
    }
    ConnectionJob(const ConnectionJob&) = delete;
    ConnectionJob& operator=(const ConnectionJob&) = delete;

    void execute() override;

private:
    FCGIWebServer& m_server;
    const std::string m_uriPrefix;
    const unsigned int m_concurrent;
    const unsigned int m_sessionless;
    // Last, so that nothing made after it can fail and leave the
    // connection closed twice.
    ReadDeadlines::Watch m_watch;
};

void FCGIWebServer::ConnectionJob::execute()
{
    std::unique_ptr<FCGX_Request, RequestDiscard> request(new FCGX_Request);
    // With no listening socket the library reads the connection it is
    // given and, when that gives no request, accepts no other instead.
    FCGX_InitRequest(request.get(), -1, 0);
    // The library closes its own copy when the peer gives up; the watched
    // descriptor stays open until the watch ends.
    const int own = ::fcntl(m_watch.fd(), F_DUPFD_CLOEXEC, 0);
    if (own < 0) {
        utils::formatted_log_t(ERROR, "an accepted FCGI connection could not be read: %1%") % std::strerror(errno);
        return;
    }
    request->ipcFd = own;
    // Else the accept would first finish what it takes for a request
    // before, which closes the connection unread.
    request->keepConnection = 1;
    const int rc = FCGX_Accept_r(request.get());
    if (rc != 0) {
        utils::formatted_log_t(DEBUG, "an FCGI connection ended before its request came (%1%)") % rc;
        return;
    }
    // One request a connection, whatever the peer asked: it is closed once
    // answered, not left open for a request that nobody would read.
    request->keepConnection = 0;
    utils::formatted_log_t(DEBUG, "received FCGI request");

    if (!takePlace(m_server.m_InFlight, m_concurrent)) {
        utils::formatted_log_t(WARNING, "too many requests in flight (%1%); answering 503") % m_concurrent;
        answerBusy(request.release());
        return;
    }
    const bool withSession = carriesLiveSession(request.get());
    if (!withSession && !takePlace(m_server.m_Sessionless, m_sessionless)) {
        --m_server.m_InFlight;
        utils::formatted_log_t(WARNING, "too many requests without a session in flight (%1%); answering 503") %
            m_sessionless;
        answerBusy(request.release());
        return;
    }

    http::HTTPCommand* command = nullptr;
    try {
        command = http::FCGIHTTPCommand::create(request.get(), m_uriPrefix);
        request.release();
    } catch (const std::exception&) {
        utils::formatted_log_t(ERROR, "invalid Request sent");
        --m_server.m_InFlight;
        if (!withSession) --m_server.m_Sessionless;
        FCGX_Finish_r(request.get());
        return;
    }
    // Read whole: what follows is the request's own time, until its answer
    // goes out.
    m_watch.pause();
    FCGIWebServerJob job(m_server.m_Handler, command, &m_server.m_InFlight,
                         withSession ? nullptr : &m_server.m_Sessionless, m_server.m_Trim, m_server.m_Slots,
                         [this](bool holdsSlot) { m_watch.watchAnswer(holdsSlot); },
                         [this] { m_watch.noteProgress(); });
    job.execute();
}

bool FCGIWebServer::takeConnectionPlace(unsigned int bound)
{
    std::unique_lock<std::mutex> hold(m_ConnectionLock);
    // The stop cannot wake this wait (it may run in a signal handler): the
    // wait looks at it now and then.
    while (m_Connections >= bound) {
        if (m_ExitType != RUNNING) return false;
        m_ConnectionFreed.wait_for(hold, std::chrono::milliseconds(100));
    }
    ++m_Connections;
    return true;
}

void FCGIWebServer::giveBackConnectionPlace()
{
    {
        std::lock_guard<std::mutex> hold(m_ConnectionLock);
        --m_Connections;
    }
    m_ConnectionFreed.notify_one();
}

void FCGIWebServer::RequestDiscard::operator()(FCGX_Request* request) const
{
    FCGX_Free(request, 1);
    delete request;
}

FCGIWebServer* FCGIWebServer::get_instance()
{
    static FCGIWebServer instance;
    return &instance;
}

FCGIWebServer::FCGIWebServer()
    : m_Handler(nullptr), m_Socket(-1), m_ExitType(RUNNING), m_InFlight(0), m_Sessionless(0), m_AcceptPause(0)
{
}

FCGIWebServer::~FCGIWebServer()
{
    try {
        utils::formatted_log_t(FUNCTION_ENTRY, "~FCGIWebServer");
    } catch (const boost::io::bad_format_string&) {
        utils::formatted_log_t(ERROR, "Destructor HTTPCommand exception caught:= bad_format_string ");
    } catch (const boost::exception&) {
        utils::formatted_log_t(ERROR, "Destructor FCGIWebServer boost exception caught in Destructor ");
    }
}

void FCGIWebServer::bind_to_port()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "bind_to_port");
    const int initialised = FCGX_Init();
    if (initialised != 0)
        throw utils::AppException(ZSRC, __LINE__, "FCGX_Init fails with error ret_val " + std::to_string(initialised));
    Preferences* preferences = Preferences::get_instance();
    const std::string address = "127.0.0.1:" + preferences->get_listening_port();
    utils::formatted_log_t(DEBUG, "opening FCGI socket at port %1%") % address;
    // The FastCGI library ends the process when it cannot bind; a port in
    // use must reach the caller as the failure it is.
    if (!portIsFree(preferences->get_listening_port()))
        throw utils::AppException(ZSRC, __LINE__, "FCGX_OpenSocket fails");
    const int socket = FCGX_OpenSocket(address.c_str(), static_cast<int>(preferences->get_listening_port_backlog()));
    if (socket < 0) throw utils::AppException(ZSRC, __LINE__, "FCGX_OpenSocket fails");
    const timeval wake{static_cast<time_t>(ACCEPT_WAKE.count()), 0};
    if (::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &wake, sizeof wake) != 0)
        utils::formatted_log_t(WARNING, "the FCGI socket takes no receive time-out: an idle accept loop sees a stop "
                                        "only through the socket's shutdown");
    m_Socket = socket;
}

void FCGIWebServer::start()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "start");
    bind_to_port();
    m_Handler = new RESTHTTPCommandHandler();

    Preferences* preferences = Preferences::get_instance();
    const unsigned int configured = preferences->get_max_processing_threads_count();
    utils::formatted_log_t(DEBUG, "Preferences max thread count %1%") % configured;
    const unsigned int users = preferences->get_max_user_count();
    utils::formatted_log_t(DEBUG, "Preferences max User count %1%") % users;
    unsigned int threads = 5 * users;
    utils::formatted_log_t(DEBUG, "Our calculated thread count is %1%") % threads;
    if (configured > threads) {
        utils::formatted_log_t(DEBUG, "Preferences thread count is more than our calculated thread count ");
        threads = configured;
    }
    utils::ThreadPool* pool = new utils::ThreadPool(static_cast<int>(threads));
    const std::string uriPrefix = preferences->get_uri_prefix();
    unsigned int concurrent = preferences->get_max_concurrent_requests();
    if (concurrent == 0) concurrent = Preferences::DEFAULT_MAX_CONCURRENT_REQUESTS;
    DelayedAnswers::instance().setCapacity(concurrent);
    unsigned int sessionless = preferences->get_max_sessionless_requests();
    if (sessionless == 0 || sessionless > concurrent)
        sessionless = std::min(concurrent, Preferences::DEFAULT_MAX_SESSIONLESS_REQUESTS);

    // A loop that fails still drains and shuts down like a stopped one, so
    // that no plugin or thread is left running behind a returned start();
    // the failure then reaches the caller.
    // Outlives the pool: a job tells it when its answer is sent.
    IdleHeapTrim trim(IDLE_BEFORE_TRIM, IDLE_BEFORE_LATE_TRIM);
    m_Trim = &trim;
    unsigned int building = preferences->get_max_answers_built_at_once();
    if (building == 0) building = AnswerSlots::defaultCount();
    const std::size_t unsent = std::size_t(preferences->get_max_unsent_answers_mb()) * 1024 * 1024;
    utils::formatted_log_t(DEBUG, "answers built at once: %1%, bytes of answers sent outside their slots: %2%") %
        building % unsent;
    AnswerSlots slots(building, unsent);
    m_Slots = &slots;
    ReadDeadlines deadlines;
    m_Deadlines = &deadlines;
    std::exception_ptr failure;
    try {
        serve(pool, uriPrefix, concurrent, sessionless);
    } catch (...) {
        failure = std::current_exception();
        m_ExitType = STOP_REQUESTED;
        const std::string why = "the FCGI accept loop failed: " + describe(failure);
        utils::formatted_log_t(ERROR, "%1%") % why;
        utils::stopbound::failing(why);
    }
    deadlines.cutAll();

    utils::formatted_log_t(DEBUG, "exiting fcgi web server with exit type %1%") % static_cast<int>(m_ExitType);
    // How long the stop waits for requests in flight, scheduled jobs, the
    // reads requests left running and the monitor's take of the queued
    // events, all told, before it gives up on them: the program then ends
    // without unloading what they run on.
    const std::chrono::seconds jobWait(preferences->get_scheduled_job_shutdown_wait());
    const bool jobsDone = stopInOrder(pool, jobWait);
    if (jobsDone) {
        utils::formatted_log_t(DEBUG, "deleting command handler");
        // The sessions end with the plugins' stop (the monitor's own leaves
        // the hub as a client that ends, not as one that vanished).
        delete m_Handler;
    } else {
        // Background jobs that outlasted the bound still run plugin code on
        // their own threads: unloading it would pull it from under them, so
        // the program ends here, with the plugins loaded. Reads left
        // running (a list's read of a slow controller) cut nothing.
        const unsigned int running = BackgroundJobs::get_instance().running();
        const bool changing = utils::DrainedWork::now().changes > 0;
        if (changing)
            utils::formatted_log_t(ERROR, "scheduled jobs still running after %1% seconds; the plugins stay loaded") %
                jobWait.count();
        else
            utils::formatted_log_t(WARNING, "background reads still running after %1% seconds; the plugins stay "
                                            "loaded") %
                jobWait.count();
        utils::stopbound::endWithWorkLeft(std::to_string(running) +
                                              (changing ? " scheduled job(s)" : " background read(s)") +
                                              " still running at shutdown; they end with the program",
                                          changing);
        SessionManager::get_instance()->shutdown();
    }
    m_Handler = nullptr;
    utils::formatted_log_t(DEBUG, "deleting thread pool");
    delete pool;
    m_Trim = nullptr;
    m_Slots = nullptr;
    m_Deadlines = nullptr;

    const int socket = m_Socket.exchange(-1);
    if (socket >= 0) ::close(socket);
    if (failure) std::rethrow_exception(failure);
}

void FCGIWebServer::serve(utils::ThreadPool* pool, const std::string& uriPrefix, unsigned int concurrent,
                          unsigned int sessionless)
{
    std::mutex failureLock;
    std::exception_ptr failure;
    const auto loop = [&] {
        try {
            acceptRequests(pool, uriPrefix, concurrent, sessionless);
        } catch (...) {
            {
                std::lock_guard<std::mutex> hold(failureLock);
                if (!failure) failure = std::current_exception();
            }
            // The loops fail as one: the others end as at a stop.
            m_ExitType = STOP_REQUESTED;
            FCGX_ShutdownPending();
            const int socket = m_Socket;
            if (socket >= 0) ::shutdown(socket, SHUT_RDWR);
        }
    };
    std::vector<std::thread> others;
    for (unsigned int i = 1; i < ACCEPT_LOOPS; ++i) {
        try {
            others.emplace_back(loop);
        } catch (const std::system_error& e) {
            utils::formatted_log_t(WARNING, "an accept loop could not start: %1%") % e.what();
            break;
        }
    }
    loop();
    for (std::thread& other : others) other.join();
    if (failure) std::rethrow_exception(failure);
}

void FCGIWebServer::acceptRequests(utils::ThreadPool* pool, const std::string& uriPrefix, unsigned int concurrent,
                                   unsigned int sessionless)
{
    const unsigned int connections = concurrent + CONNECTIONS_BEYOND_IN_FLIGHT;
    while (m_ExitType == RUNNING) {
        utils::formatted_log_t(DEBUG, "waiting for FCGI connection...");
        const int fd = ::accept4(m_Socket, nullptr, nullptr, SOCK_CLOEXEC);
        const int error = errno;
        if (m_ExitType != RUNNING) {
            utils::formatted_log_t(DEBUG, "exiting from fcgi web server loop");
            if (fd >= 0) ::close(fd);
            break;
        }
        if (fd < 0) {
            // An accept that waited the socket's time-out has nothing yet,
            // nor has one whose connection went before it was taken.
            if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR || error == ECONNABORTED ||
                error == EPROTO)
                continue;
            // An accept that fails at once (no descriptor left) would fail
            // again at once: growing pauses, which every loop's failure
            // doubles and which part the loops' next accepts, keep them
            // from spinning until the cause has passed.
            std::chrono::milliseconds pause;
            std::chrono::steady_clock::time_point next;
            {
                std::lock_guard<std::mutex> hold(m_AcceptPauseLock);
                m_AcceptPause = std::min(MAX_ACCEPT_PAUSE, std::max(MIN_ACCEPT_PAUSE, m_AcceptPause * 2));
                pause = m_AcceptPause;
                m_NextAccept = std::max(m_NextAccept, std::chrono::steady_clock::now()) + pause;
                next = m_NextAccept;
            }
            utils::formatted_log_t(ERROR, "accept on the FCGI socket fails with %1%; next accept in %2% ms") %
                std::strerror(error) % pause.count();
            std::this_thread::sleep_until(next);
            continue;
        }
        {
            std::lock_guard<std::mutex> hold(m_AcceptPauseLock);
            m_AcceptPause = std::chrono::milliseconds(0);
        }
        if (m_Trim != nullptr) m_Trim->noteRequest();
        // The answer goes out in pieces, each of which waits for no
        // acknowledgement of the one before.
        const int noDelay = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
        // The listening socket's wake-up is no bound of a read: the
        // request's deadline is.
        const timeval unbounded{0, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &unbounded, sizeof unbounded);

        // Past the bound the connection waits here, and those behind it in
        // the backlog, until a connection's thread ends.
        if (!takeConnectionPlace(connections)) {
            ::close(fd);
            break;
        }
        ConnectionJob* job = nullptr;
        try {
            job = new ConnectionJob(*this, fd, uriPrefix, concurrent, sessionless);
            pool->addJob(job);
        } catch (const std::exception& e) {
            utils::formatted_log_t(ERROR, "an FCGI connection could not be served: %1%") % e.what();
            if (job != nullptr) {
                delete job;
            } else {
                ::close(fd);
                giveBackConnectionPlace();
            }
        }
    }
}

void FCGIWebServer::stop()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "stop");
    utils::formatted_log_t(DEBUG, "stopping fcgi webserver");
    m_ExitType = STOP_REQUESTED;
    utils::formatted_log_t(DEBUG, "shutdown FCGI communication channel");
    FCGX_ShutdownPending();
    // Wakes an accept that is blocked already: a flag alone is seen only
    // when a request arrives or a signal interrupts the accept.
    const int socket = m_Socket;
    if (socket >= 0) ::shutdown(socket, SHUT_RDWR);
}

}  // namespace launcher
