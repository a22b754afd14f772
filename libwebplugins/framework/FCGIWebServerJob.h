#pragma once
// One accepted request on its own thread: route it, then answer it. The
// job owns the command; deleting the job closes the request's connection.

#include <atomic>
#include <functional>

#include "libsysbase/ThreadPool.h"

namespace http {
class HTTPCommand;
class HTTPCommandHandler;
}  // namespace http

namespace launcher {

class AnswerSlots;
class IdleHeapTrim;

class FCGIWebServerJob : public utils::ThreadPoolJob {
public:
    // A job holds the place its acceptor took of each counter it is given
    // (the requests in flight, and those of a budget such as the requests
    // without a session) until its answer is sent, or until the job is
    // deleted unanswered, and then gives it back. A job given slots builds
    // its answer only inside one of them, and sends it with the slot given
    // back where the slots' bound on unsent answers has room for it.
    // `answering`, where given, is told on the job's thread just before the
    // answer is written out there (not for an answer held back to go out
    // later), with whether the answer goes out inside its slot, and
    // `progressed` each time a piece of it has gone to the connection.
    FCGIWebServerJob(http::HTTPCommandHandler* handler, http::HTTPCommand* command,
                     std::atomic<unsigned int>* inFlight = nullptr, std::atomic<unsigned int>* budget = nullptr,
                     IdleHeapTrim* trim = nullptr, AnswerSlots* slots = nullptr,
                     std::function<void(bool)> answering = nullptr, std::function<void()> progressed = nullptr);
    ~FCGIWebServerJob() override;

    FCGIWebServerJob(const FCGIWebServerJob&) = delete;
    FCGIWebServerJob& operator=(const FCGIWebServerJob&) = delete;

    void execute() override;

private:
    void releaseBudget();

    http::HTTPCommandHandler* m_Handler;
    http::HTTPCommand* m_Command;
    std::atomic<unsigned int>* m_InFlight;
    std::atomic<unsigned int>* m_Budget;
    // Told when the request ends, so that a trim waits for its answer.
    IdleHeapTrim* m_Trim;
    AnswerSlots* m_Slots;
    std::function<void(bool)> m_Answering;
    std::function<void()> m_Progressed;
};

}  // namespace launcher
