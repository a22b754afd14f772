#include "AcceptFault.h"

#include <dlfcn.h>
#include <sys/socket.h>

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

using AcceptFunction = int (*)(int, sockaddr*, socklen_t*, int);

AcceptFunction library()
{
    static const AcceptFunction next = reinterpret_cast<AcceptFunction>(dlsym(RTLD_NEXT, "accept4"));
    return next;
}

// The server's port is a loopback one; a simulator's control socket is a
// local one, and is left alone.
bool ofTheNetwork(int socket)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    return ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
           (address.ss_family == AF_INET || address.ss_family == AF_INET6);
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

extern "C" int accept4(int socket, sockaddr* address, socklen_t* length, int flags)
{
    if (!ofTheNetwork(socket)) return library()(socket, address, length, flags);
    ++g_calls;
    switch (g_mode.load()) {
    case acceptfault::FAIL_NO_DESCRIPTOR:
        errno = EMFILE;
        return -1;
    case acceptfault::THROW:
        throw std::runtime_error("accept failed for the test");
    default: {
        ++g_inLibrary;
        const int accepted = library()(socket, address, length, flags);
        --g_inLibrary;
        return accepted;
    }
    }
}
