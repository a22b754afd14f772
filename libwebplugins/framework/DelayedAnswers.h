#pragma once
// Answers that go out some time after their request was handled, without
// a request thread or a request place waiting for them: a failed login's
// pause costs a flood of them no more than their connections, so that
// good logins and logged-in clients find room meanwhile.
//
// A handler asks for the pause with pauseAnswer(); the request job of the
// thread then hands its command here when the handler returns. Without a
// request job on the thread (or with the queue full) the caller pauses
// itself.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace http {
class HTTPCommand;
}

namespace launcher {

// Sends a handled request's answer; a failure to send is logged, never
// thrown: the request thread and the answer queue go on.
void sendAnswer(http::HTTPCommand& command);
// Makes the answer's bytes now (HTTPCommand::makeAnswerWhole); 0, logged,
// where that fails: sendAnswer then makes them itself.
std::size_t makeAnswer(http::HTTPCommand& command);

// Asks that the answer of the request this thread serves goes out `pause`
// after the handler returns; false when no request job runs on this thread.
bool pauseAnswer(std::chrono::milliseconds pause);

// The request job's side: while one lives on a thread, pauseAnswer notes
// the pause in it.
class AnswerPauseScope {
public:
    AnswerPauseScope();
    ~AnswerPauseScope();
    AnswerPauseScope(const AnswerPauseScope&) = delete;
    AnswerPauseScope& operator=(const AnswerPauseScope&) = delete;

    bool asked() const { return m_asked; }
    std::chrono::milliseconds pause() const { return m_pause; }

private:
    friend bool pauseAnswer(std::chrono::milliseconds pause);
    AnswerPauseScope* m_outer;
    bool m_asked = false;
    std::chrono::milliseconds m_pause{0};
};

class DelayedAnswers {
public:
    static DelayedAnswers& instance();

    // Takes the command and sends its answer at `due`; false (the command
    // stays the caller's) when `capacity` answers already wait.
    bool hold(std::unique_ptr<http::HTTPCommand>& command, std::chrono::steady_clock::time_point due);
    // Sends every waiting answer now: the server is ending.
    void flush();
    void setCapacity(std::size_t capacity);
    std::size_t waiting() const;

    ~DelayedAnswers();

private:
    DelayedAnswers() = default;
    void run();
    static void send(http::HTTPCommand* command);

    mutable std::mutex m_guard;
    std::condition_variable m_changed;
    std::multimap<std::chrono::steady_clock::time_point, http::HTTPCommand*> m_due;
    std::size_t m_capacity = 512;
    bool m_stopping = false;
    std::thread m_sender;
};

}  // namespace launcher
