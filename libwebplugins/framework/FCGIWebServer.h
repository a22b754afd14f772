#pragma once
// The FastCGI web server: accept loops on "127.0.0.1:" + "listening_port",
// side by side, that hand every request to a job on a thread of its own
// (a peer slow to send its request holds one of them, and only until its
// silence has lasted the bound the listening socket sets), at most
// "max_concurrent_requests" at a time (beyond them a request is answered 503
// at once). Requests without a live session (logins above all, which a
// failed password holds for seconds) share a smaller budget of their own,
// "max_sessionless_requests", so that a flood of them never takes the
// slots of logged-in clients. Of the requests in flight, at most
// "max_answers_built_at_once" build their answers at a time (AnswerSlots);
// the others wait their turn.

#include <atomic>
#include <chrono>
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

    // Releases a request that the loop gives up on without answering.
    struct RequestDiscard {
        void operator()(FCGX_Request* request) const;
    };

    RESTHTTPCommandHandler* m_Handler;
    std::atomic<int> m_Socket;
    std::atomic<int> m_ExitType;
    // Jobs of requests in flight whose answers have not gone out yet (a
    // job still ending after its answer holds no place), and those of
    // requests without a live session among them; an accept loop takes a
    // place before it makes the job.
    std::atomic<unsigned int> m_InFlight;
    std::atomic<unsigned int> m_Sessionless;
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
};

}  // namespace launcher
