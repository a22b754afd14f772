#include "AcceptFault.h"

#include <dlfcn.h>
#include <fcgiapp.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <thread>

namespace {

std::atomic<int> g_mode{acceptfault::FORWARD};
std::atomic<int> g_calls{0};
// Calls forwarded to the library that have not come back.
std::atomic<int> g_inLibrary{0};

using AcceptFunction = int (*)(FCGX_Request*);

AcceptFunction library()
{
    static const AcceptFunction next = reinterpret_cast<AcceptFunction>(dlsym(RTLD_NEXT, "FCGX_Accept_r"));
    return next;
}

}  // namespace

namespace acceptfault {

void set(Mode mode)
{
    g_mode = mode;
    g_calls = 0;
}

int calls() { return g_calls; }

void resetCalls() { g_calls = 0; }

bool waitUntilAccepting(int milliseconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (g_inLibrary == 0) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace acceptfault

extern "C" int FCGX_Accept_r(FCGX_Request* request)
{
    ++g_calls;
    switch (g_mode.load()) {
    case acceptfault::FAIL_NO_DESCRIPTOR:
        return -EMFILE;
    case acceptfault::THROW:
        throw std::runtime_error("accept failed for the test");
    default: {
        ++g_inLibrary;
        const int accepted = library()(request);
        --g_inLibrary;
        return accepted;
    }
    }
}
