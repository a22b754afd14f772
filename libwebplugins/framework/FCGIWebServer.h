#pragma once
// The FastCGI web server: accept loops on "127.0.0.1:" + "listening_port",
// side by side, that only accept: every connection goes at once to a
// thread of its own, which reads its request's records against one
// deadline for the whole request (a peer slow to send them holds that
// thread alone, until the deadline lets it go). At most
// "max_concurrent_requests" requests are in flight at a time (beyond them a
// request is answered 503 as soon as it is read), and at most a few more
// connections than that are read at once: past them a connection waits in
// the listening socket's backlog. Requests without a live session (logins
// above all, which a failed password holds for seconds) share a smaller
// budget of their own, "max_sessionless_requests", so that a flood of them
// never takes the slots of logged-in clients. Of the requests in flight, at
// most "max_answers_built_at_once" build their answers at a time
// (AnswerSlots); the others wait their turn. An answer, once built, is sent
// with its slot given back, within "max_unsent_answers_mb" megabytes of
// such answers at once: a peer that does not read its answer holds its own
// thread and its answer's bytes, until the answer's deadline (the same 30 s
// from the answer's start) or the stop cuts it. An answer past that bound
// goes out inside its slot, and its peer is cut once it has taken nothing
// of it for a second: a slot is held only by a peer that reads.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "libwebplugins/framework/WebServer.h"

struct FCGX_Request;

namespace utils {
class ThreadPool;
}

namespace launcher {

class RESTHTTPCommandHandler;
class AnswerSlots;
class IdleHeapTrim;
class ReadDeadlines;

class FCGIWebServer : public http::WebServer {
public:
    enum ExitType_ : int { RUNNING = 0, STOP_REQUESTED = 1 };

    static FCGIWebServer* get_instance();
    ~FCGIWebServer() override;

    FCGIWebServer(const FCGIWebServer&) = delete;
    FCGIWebServer& operator=(const FCGIWebServer&) = delete;

    // Blocks in the accept loop until stop(); then lets the requests in
    // flight and the scheduled jobs finish and shuts sessions and plugins
    // down. Throws utils::AppException when the socket cannot be opened;
    // when the loop itself fails, shuts down as after a stop and then
    // throws what it failed with.
    void start() override;
    // Returns at once; only async-signal-safe work besides its log lines,
    // so a signal handler may call it.
    void stop() override;

private:
    FCGIWebServer();
    void bind_to_port();
    // Runs the accept loops until the stop, or until one of them fails:
    // the others then end too, and it throws what that one failed with.
    void serve(utils::ThreadPool* pool, const std::string& uriPrefix, unsigned int concurrent,
               unsigned int sessionless);
    // One accept loop.
    void acceptRequests(utils::ThreadPool* pool, const std::string& uriPrefix, unsigned int concurrent,
                        unsigned int sessionless);

    // Releases a request that is given up on without answering.
    struct RequestDiscard {
        void operator()(FCGX_Request* request) const;
    };
    // One accepted connection on its own thread: reads its request, takes
    // the places of its bounds and serves it.
    class ConnectionJob;
    // Takes a place of the connections read or served at once, waiting for
    // one while every place is taken; false at the stop.
    bool takeConnectionPlace(unsigned int bound);
    void giveBackConnectionPlace();

    RESTHTTPCommandHandler* m_Handler;
    std::atomic<int> m_Socket;
    std::atomic<int> m_ExitType;
    // Jobs of requests in flight whose answers have not gone out yet (a
    // job still ending after its answer holds no place), and those of
    // requests without a live session among them; a connection's thread
    // takes a place once it has read the request's parameters.
    std::atomic<unsigned int> m_InFlight;
    std::atomic<unsigned int> m_Sessionless;
    // The connections whose threads run, from their accept to their close:
    // the bound on request threads.
    std::mutex m_ConnectionLock;
    std::condition_variable m_ConnectionFreed;
    unsigned int m_Connections = 0;
    // After an accept that failed, the pause between accepts (0 ms after
    // one that took a request) and the time of the next: the loops share
    // them, so that a cause that makes every accept fail (no descriptor
    // left) has them try one after another, a pause apart, as one loop.
    std::mutex m_AcceptPauseLock;
    std::chrono::milliseconds m_AcceptPause;
    std::chrono::steady_clock::time_point m_NextAccept;
    // Told of every request the loop takes, while the loop runs.
    IdleHeapTrim* m_Trim = nullptr;
    // Taken by every request's job while the loop runs.
    AnswerSlots* m_Slots = nullptr;
    // Cuts the reading of a request whose deadline has passed, while the
    // loop runs and the stop drains.
    ReadDeadlines* m_Deadlines = nullptr;
};

}  // namespace launcher
