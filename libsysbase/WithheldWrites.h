#pragma once
// Writes held back on one thread.
//
// While a WithheldWrites lives on a thread, every write that thread would
// send to a controller library, of either generation, is answered
// LAYER_WRITE_WITHHELD by the command layer and never reaches the library;
// reads pass as before, and other threads are not touched. A request whose
// operation its descriptor does not offer runs so: the refusals its handler
// makes of its own still answer, and nothing it would send reaches the
// firmware. The scopes nest; each counts the writes held back in its life.
//
// It lives here, below both the plugins and the command layer, as
// FreshReads does, for the same reason: the plugins reach the command
// layer only through its tables.

namespace utils {

class WithheldWrites {
public:
    WithheldWrites();
    ~WithheldWrites();

    WithheldWrites(const WithheldWrites&) = delete;
    WithheldWrites& operator=(const WithheldWrites&) = delete;

    // How many writes were held back on this thread while this scope lived.
    unsigned held() const { return m_held; }

    // For the command layer, about to send a write: whether a scope on the
    // calling thread holds it back (and counts it).
    static bool holdBack();
    // Whether a scope on the calling thread has held a write back: the log
    // writes no Error line for what follows from a command never sent.
    static bool anyHeld();

private:
    WithheldWrites* m_outer;
    unsigned m_held = 0;
};

}  // namespace utils
