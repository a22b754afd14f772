// Takes the place of the C library's accept4 in the server under test
// (preloaded): once the file that ZALTRA_TEST_ACCEPT_FAULT names exists, the
// accepts of a loopback port (the FastCGI one; the simulator's control
// socket is a local one) that begin afterwards throw, as a failing accept
// loop's do. An accept already waiting takes one more connection first.

#include <dlfcn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace {

using AcceptFunction = int (*)(int, sockaddr*, socklen_t*, int);

AcceptFunction library()
{
    static const AcceptFunction next = reinterpret_cast<AcceptFunction>(dlsym(RTLD_NEXT, "accept4"));
    return next;
}

bool ofTheNetwork(int socket)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    return ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
           (address.ss_family == AF_INET || address.ss_family == AF_INET6);
}

}  // namespace

extern "C" int accept4(int socket, sockaddr* address, socklen_t* length, int flags)
{
    const char* fault = std::getenv("ZALTRA_TEST_ACCEPT_FAULT");
    if (fault != nullptr && ::access(fault, F_OK) == 0 && ofTheNetwork(socket))
        throw std::runtime_error("accept failed for the test");
    return library()(socket, address, length, flags);
}
