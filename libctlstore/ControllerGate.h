#pragma once
// What a command of either generation needs in order to go to its library
// with the repository lock let go (Repository.cpp): the order among one
// controller's own commands, and the count of sends in flight that the
// clean-up waits for.

#include <cstdint>

namespace ctlstore {

// The two generations number their controllers each from 0: each has gates
// of its own, so that a busy controller of one does not hold up the other's
// controller of the same number.
enum class Generation : unsigned { Older = 0, Gen8 = 1 };

// The order in which one controller's commands reach its library, kept per
// controller rather than by holding the whole layer: an uncached command or
// a write has its controller to itself (Alone), while that controller's
// misses and live reads go side by side (Beside). A gate is taken only by a
// thread that holds no repository lock (gate first, then the lock, so that
// no wait goes round) and no other gate; a send nested in a hold of the
// lock is covered by that hold. Controllers that share a gate only wait for
// one another more often.
class ControllerGate {
public:
    enum Mode { Beside, Alone };
    ControllerGate() = default;
    ControllerGate(const ControllerGate&) = delete;
    ControllerGate& operator=(const ControllerGate&) = delete;
    ~ControllerGate() { release(); }

    // False when the thread already holds the lock or a gate: the outer
    // hold covers the send.
    static bool mayTake();
    void take(Generation generation, uint32_t serverId, uint32_t controllerId, Mode mode);
    // Beside, without waiting; for a thread that holds the lock shared and
    // so must not wait for a gate.
    bool tryBeside(Generation generation, uint32_t serverId, uint32_t controllerId);
    void release();

    struct Gate;

private:
    void held(Gate& gate, Mode mode);
    Gate* m_gate = nullptr;
    Mode m_mode = Beside;
};

// A send to a library counted from before the lock is let go until the
// library has answered: the clean-up, once it holds the lock alone, waits
// until none is left before it unloads the libraries.
class LibrarySend {
public:
    LibrarySend();
    LibrarySend(const LibrarySend&) = delete;
    LibrarySend& operator=(const LibrarySend&) = delete;
    ~LibrarySend();
};

// True while this thread holds the repository lock alone.
bool holdsRepositoryLockAlone();

}  // namespace ctlstore
