// The turns of the controllers' ordered writes, one line a controller.

#include "libwebplugins/kit/ControllerOrder.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

#include "libsysbase/Logger.h"
#include "libsysbase/OutsideWait.h"
#include "libsysbase/StopBound.h"
#include "libwebplugins/kit/ControllerRequest.h"
#include "libwebplugins/kit/ServerIds.h"

namespace plugins {
namespace controllerorder {

namespace {

// How often a waiter looks whether the stop has begun: the stop's bound
// then ends its wait too.
constexpr std::chrono::milliseconds STOP_LOOK(100);

struct Waiter {
    std::condition_variable granted;
    bool ready = false;
};

// A controller's line: whether its turn is held, and who waits for it.
// A line goes once nobody holds or waits for it, so that ids a client
// makes up leave nothing behind.
struct Line {
    bool held = false;
    std::deque<Waiter*> waiting;
};

std::mutex& guard()
{
    // Never destroyed: a request thread may still hold a turn at exit.
    static auto* lock = new std::mutex;
    return *lock;
}

std::map<std::string, Line>& lines()
{
    static auto* all = new std::map<std::string, Line>;
    return *all;
}

// The turns the calling thread holds.
thread_local std::vector<std::string> tHeld;

std::chrono::steady_clock::time_point boundOf(std::chrono::steady_clock::time_point until)
{
    return utils::stopbound::begun() ? std::min(until, utils::stopbound::deadline()) : until;
}

}  // namespace

std::string keyOf(const char* pattern, const std::map<std::string, std::string>& params)
{
    static const char CONTROLLER[] = "/{controller_id}";
    const char* at = std::strstr(pattern, CONTROLLER);
    const auto id = params.find("{controller_id}");
    if (at == nullptr || id == params.end()) return std::string();
    std::uint32_t controller = 0;
    if (!parseControllerId(id->second, controller)) return std::string();
    const char* word = at;
    while (word > pattern && word[-1] != '/') --word;
    const auto server = params.find("{server_id}");
    return std::string(word, at) + "/" + serverKey(server == params.end() ? LOCAL_SERVER_ID : server->second) + "/" +
           std::to_string(controller);
}

namespace {

// Waits in the line for the turn its holder hands on, with `held` (the
// lines' guard) locked on entry and unlocked on return: true with the turn
// taken and counted among the locks the thread holds.
bool waitInLine(Line& line, std::unique_lock<std::mutex>& held, const std::string& controller,
                std::chrono::steady_clock::time_point until)
{
    Waiter me;
    line.waiting.push_back(&me);
    const std::size_t place = line.waiting.size();
    held.unlock();
    utils::formatted_log_t(DEBUG, "ControllerOrder:Turn - a write of %1% waits for its turn, %2% in line") %
        controller % place;
    const utils::OutsideWait waiting;
    held.lock();
    for (;;) {
        if (me.ready) break;
        const auto bound = boundOf(until);
        const auto now = std::chrono::steady_clock::now();
        if (now >= bound) break;
        me.granted.wait_until(held, std::min(bound, now + STOP_LOOK));
    }
    if (me.ready) {
        // Counted before the wait's scope ends, so that its end takes no
        // answer slot back in line with the turn held.
        utils::OutsideWait::lockTaken();
        held.unlock();
        return true;
    }
    // The line goes on without this request; its holder still holds it.
    line.waiting.erase(std::find(line.waiting.begin(), line.waiting.end(), &me));
    held.unlock();
    utils::formatted_log_t(WARNING, "ControllerOrder:Turn - a write of %1% waited for its turn until its deadline: "
                                    "answered busy") %
        controller;
    return false;
}

}  // namespace

Turn::Turn(const std::string& controller, std::chrono::steady_clock::time_point until) : m_controller(controller)
{
    if (std::find(tHeld.begin(), tHeld.end(), controller) != tHeld.end()) {
        m_state = State::TAKEN_BEFORE;
        return;
    }
    std::unique_lock<std::mutex> held(guard());
    Line& line = lines()[controller];
    if (line.held) {
        if (!waitInLine(line, held, controller, until)) return;
    } else {
        line.held = true;
        held.unlock();
        utils::OutsideWait::lockTaken();
    }
    m_state = State::TAKEN;
    tHeld.push_back(controller);
}

Turn::~Turn()
{
    if (m_state != State::TAKEN) return;
    tHeld.erase(std::find(tHeld.begin(), tHeld.end(), m_controller));
    {
        const std::lock_guard<std::mutex> held(guard());
        const auto line = lines().find(m_controller);
        if (line->second.waiting.empty()) {
            lines().erase(line);
        } else {
            // Handed straight to the first in line: nobody who came later
            // takes the turn before it.
            Waiter* next = line->second.waiting.front();
            line->second.waiting.pop_front();
            next->ready = true;
            next->granted.notify_one();
        }
    }
    utils::OutsideWait::lockGiven();
}

unsigned Turn::waiting(const std::string& controller)
{
    const std::lock_guard<std::mutex> held(guard());
    const auto line = lines().find(controller);
    return line == lines().end() ? 0 : unsigned(line->second.waiting.size());
}

}  // namespace controllerorder
}  // namespace plugins
