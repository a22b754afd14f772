/*
 * Holds the commands of handled requests until their answers are due and sends them from one
 * background thread. A handler's pauseAnswer notes the pause in the scope on its own thread, and a
 * command given to hold then waits in a map ordered by due time, which run empties from the front.
 * The mutex guards the map and the flags but is not held while an answer is sent.
 */
#include "libwebplugins/framework/DelayedAnswers.h"

#include <exception>
#include <vector>

#include "libfcgicmd/HTTPCommand.h"
#include "libsysbase/Logger.h"

namespace launcher {

namespace {

// The innermost scope on this thread; each scope puts its outer one back when it ends, so scopes
// must end in reverse order.
thread_local AnswerPauseScope* t_scope = nullptr;

// Runs a step of a command's answer; what it throws is logged, never thrown
// on: the request thread and the answer queue go on.
template <typename Step>
void answerStep(http::HTTPCommand& command, const char* doing, const Step& step)
{
    try {
        step();
    } catch (const std::exception& e) {
        utils::formatted_log_t(ERROR, "error while %1% the response of '%2%' error:%3%") % doing %
            command.getRequestURI() % e.what();
    } catch (...) {
        utils::formatted_log_t(ERROR, "error while %1% the response of '%2%' error:%3%") % doing %
            command.getRequestURI() % "unknown exception";
    }
}

}  // namespace

AnswerPauseScope::AnswerPauseScope() : m_outer(t_scope) { t_scope = this; }

AnswerPauseScope::~AnswerPauseScope() { t_scope = m_outer; }

bool pauseAnswer(std::chrono::milliseconds pause)
{
    if (t_scope == nullptr) return false;
    t_scope->m_asked = true;
    // The longest pause asked for wins: 200 ms followed by 100 ms stays 200 ms.
    if (pause > t_scope->m_pause) t_scope->m_pause = pause;
    return true;
}

DelayedAnswers& DelayedAnswers::instance()
{
    static DelayedAnswers answers;
    return answers;
}

DelayedAnswers::~DelayedAnswers()
{
    flush();
    {
        std::lock_guard<std::mutex> lock(m_guard);
        // Set under the mutex, so that the sender cannot miss the notification between its check
        // of the flag and its wait.
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_sender.joinable()) m_sender.join();
}

void DelayedAnswers::setCapacity(std::size_t capacity)
{
    std::lock_guard<std::mutex> lock(m_guard);
    m_capacity = capacity;
}

std::size_t DelayedAnswers::waiting() const
{
    std::lock_guard<std::mutex> lock(m_guard);
    return m_due.size();
}

bool DelayedAnswers::hold(std::unique_ptr<http::HTTPCommand>& command, std::chrono::steady_clock::time_point due)
{
    {
        std::lock_guard<std::mutex> lock(m_guard);
        if (m_stopping || m_due.size() >= m_capacity) return false;
        // Started by the first held answer, and before command.release(): if the thread cannot be
        // created, the caller still owns the command.
        if (!m_sender.joinable()) m_sender = std::thread([this] { run(); });
        m_due.emplace(due, command.release());
    }
    m_changed.notify_all();
    return true;
}

void DelayedAnswers::flush()
{
    std::multimap<std::chrono::steady_clock::time_point, http::HTTPCommand*> all;
    {
        std::lock_guard<std::mutex> lock(m_guard);
        // Taking the whole map under the lock leaves the sender nothing of it, so no command is
        // sent twice, and the sending below blocks no hold().
        all.swap(m_due);
    }
    for (auto& entry : all) send(entry.second);
}

void sendAnswer(http::HTTPCommand& command)
{
    answerStep(command, "sending", [&command] { command.sendResponse(); });
}

std::size_t makeAnswer(http::HTTPCommand& command)
{
    std::size_t bytes = 0;
    answerStep(command, "making", [&command, &bytes] { bytes = command.makeAnswerWhole(); });
    return bytes;
}

void DelayedAnswers::send(http::HTTPCommand* command)
{
    sendAnswer(*command);
    delete command;
}

void DelayedAnswers::run()
{
    std::unique_lock<std::mutex> lock(m_guard);
    while (!m_stopping) {
        // Each wait returns to the top of the loop, so a spurious wake-up or an earlier answer
        // just leads to a fresh look.
        if (m_due.empty()) {
            m_changed.wait(lock);
            continue;
        }
        const auto first = m_due.begin();
        if (first->first > std::chrono::steady_clock::now()) {
            m_changed.wait_until(lock, first->first);
            continue;
        }
        http::HTTPCommand* command = first->second;
        // Removed before the lock is released, so that a flush() during the sending cannot take
        // the same command.
        m_due.erase(first);
        lock.unlock();
        send(command);
        lock.lock();
    }
}

}  // namespace launcher
