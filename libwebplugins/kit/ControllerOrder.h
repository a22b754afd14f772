#pragma once
// The order of one controller's writes that take a drive or add to its
// configuration: such a request is judged (its descriptor, its rules, the
// limits of the configuration service) and sent while no other such
// request of that controller stands between its judgement and its send.
// Two creations into the same free space, or a spare and an array made of
// one free drive, are so judged one after the other: the second judges
// what the first made, read afresh, and is refused by name, instead of
// both passing their judgements on the same state and the firmware alone
// refusing one of them.
//
// The route frame takes the turn for the rows the write-route table says
// are ordered (writeroutes::ordered), from before the descriptor's read
// through the handler's send:
//
//   const controllerorder::Turn turn(key, start + controllerorder::WAIT_BOUND);
//   if (!turn.taken()) return answers::controllerBusy(response);
//
// The requests waiting for a controller's turn are served in the order
// they came. A wait ends at the request's own deadline, or at the stop's
// bound, with no turn taken: the request is refused as busy, and nothing
// of it was judged or sent. The wait is one for a controller (a request
// ahead may wait in a slow library): its answer slot is lent while it
// lasts, and the turn, once taken, is held as a lock others wait for is
// (utils::OutsideWait::lockTaken), in the place the wait order of
// framework/AnswerSlots.h gives it. Reads, and the writes of every other
// controller, never wait for it.
//
// A thread that holds a controller's turn takes it again at no cost (an
// in-process write of the same controller inside a handler).

#include <chrono>
#include <map>
#include <string>

namespace plugins {
namespace controllerorder {

// How long a request waits for its turn: the deadline every request is
// read and answered within.
constexpr std::chrono::seconds WAIT_BOUND(30);

// The key of the controller a route's path names: the generation's word
// before "{controller_id}" ("gen7", "gen8"), the host as serverKey gives
// it ("0" for every name of this host, and for a route without a server
// segment) and the id. Empty where the pattern names no controller or the
// id is not one (the handler refuses that request itself).
std::string keyOf(const char* pattern, const std::map<std::string, std::string>& params);

class Turn {
public:
    // Waits, behind those that came first, for the controller's turn,
    // until `until` or the stop's bound, whichever comes first.
    Turn(const std::string& controller, std::chrono::steady_clock::time_point until);
    ~Turn();

    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

    // False where the wait ended without the turn.
    bool taken() const { return m_state != State::NOT_TAKEN; }

    // How many requests wait for the controller's turn now (for tests).
    static unsigned waiting(const std::string& controller);

private:
    enum class State { NOT_TAKEN, TAKEN, TAKEN_BEFORE };
    std::string m_controller;
    State m_state = State::NOT_TAKEN;
};

}  // namespace controllerorder
}  // namespace plugins
