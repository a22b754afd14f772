#include "libwebplugins/framework/FCGIWebServer.h"

#include <fcgiapp.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <exception>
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

// The accept loops that run side by side. The library's accept reads the
// request's records (its parameters and its body follow on the same
// thread): a peer that connects and is slow to send them holds its loop,
// and with one loop it held every other request, however ready.
constexpr unsigned int ACCEPT_LOOPS = 4;
// How long a loop waits for what a peer sends of its request before it
// lets the peer go: the receive time-out of the listening socket, which
// every connection it accepts takes on (the front end sends a request
// whole, at once). An idle accept wakes as often, and waits on.
constexpr std::chrono::seconds PEER_SILENCE(5);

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
    const timeval silence{static_cast<time_t>(PEER_SILENCE.count()), 0};
    if (::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &silence, sizeof silence) != 0)
        utils::formatted_log_t(WARNING, "the FCGI socket takes no receive time-out: a silent peer holds its accept "
                                        "loop");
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
    utils::formatted_log_t(DEBUG, "answers built at once: %1%") % building;
    AnswerSlots slots(building);
    m_Slots = &slots;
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
    while (m_ExitType == RUNNING) {
        std::unique_ptr<FCGX_Request, RequestDiscard> request(new FCGX_Request);
        FCGX_InitRequest(request.get(), m_Socket, 0);
        utils::formatted_log_t(DEBUG, "waiting for FCGI request...");
        const int rc = FCGX_Accept_r(request.get());
        utils::formatted_log_t(DEBUG, "after FCGX_Accept_r rc=%1% m_ExitType=%2%") % rc % static_cast<int>(m_ExitType);
        if (m_ExitType != RUNNING) {
            utils::formatted_log_t(DEBUG, "exiting from fcgi web server loop");
            break;
        }
        // An accept that waited the socket's time-out has nothing yet.
        if (rc == -EAGAIN || rc == -EWOULDBLOCK) continue;
        utils::formatted_log_t(DEBUG, "received FCGI request");
        if (rc < 0) {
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
            utils::formatted_log_t(ERROR, "FCGX_Accept_r fails with %1%; next accept in %2% ms") % rc % pause.count();
            std::this_thread::sleep_until(next);
            continue;
        }
        {
            std::lock_guard<std::mutex> hold(m_AcceptPauseLock);
            m_AcceptPause = std::chrono::milliseconds(0);
        }
        if (m_Trim != nullptr) m_Trim->noteRequest();

        // Every request runs on a thread of its own; past the bound, the
        // request is refused here at once instead of adding one more.
        if (!takePlace(m_InFlight, concurrent)) {
            utils::formatted_log_t(WARNING, "too many requests in flight (%1%); answering 503") % concurrent;
            answerBusy(request.release());
            continue;
        }
        const bool withSession = carriesLiveSession(request.get());
        if (!withSession && !takePlace(m_Sessionless, sessionless)) {
            --m_InFlight;
            utils::formatted_log_t(WARNING, "too many requests without a session in flight (%1%); answering 503") %
                sessionless;
            answerBusy(request.release());
            continue;
        }

        http::HTTPCommand* command = nullptr;
        FCGIWebServerJob* job = nullptr;
        try {
            command = http::FCGIHTTPCommand::create(request.get(), uriPrefix);
            request.release();
            utils::formatted_log_t(DEBUG, "creating a FCGI WebServerJob");
            job = new FCGIWebServerJob(m_Handler, command, &m_InFlight, withSession ? nullptr : &m_Sessionless, m_Trim,
                                       m_Slots);
            utils::formatted_log_t(DEBUG, "adding FCGI WebServerJob to job queue");
            pool->addJob(job);
        } catch (const std::exception&) {
            utils::formatted_log_t(ERROR, "invalid Request sent");
            if (job != nullptr) {
                delete job;
            } else {
                // No job holds the places taken for it.
                --m_InFlight;
                if (!withSession) --m_Sessionless;
                if (command != nullptr) {
                    delete command;
                } else if (request) {
                    FCGX_Finish_r(request.get());
                }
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
