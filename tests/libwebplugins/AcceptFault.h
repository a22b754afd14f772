#pragma once
// Takes the place of the C library's accept4 of a network socket for this
// test executable, so that a test can make the server's accept fail the
// way a host out of descriptors does, or throw, and count how often the
// server's loop calls it. By default it forwards every call to the library.

namespace acceptfault {

enum Mode { FORWARD, FAIL_NO_DESCRIPTOR, THROW };

// Applies to the calls that start after it; a call already blocked in the
// library stays there until a connection arrives or the listening socket's
// receive time-out ends it.
void set(Mode mode);
// Calls since the last set() or resetCalls().
int calls();
void resetCalls();
// Waits until the server's loop waits in the library's accept, where a
// connection that arrives now is taken by that call whatever set() says
// next; false when it did not within the time.
bool waitUntilAccepting(int milliseconds);

}  // namespace acceptfault
