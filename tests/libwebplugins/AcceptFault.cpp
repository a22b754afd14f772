#include "AcceptFault.h"

#include <dlfcn.h>
#include <fcgiapp.h>

#include <atomic>
#include <cerrno>
#include <stdexcept>

namespace {

std::atomic<int> g_mode{acceptfault::FORWARD};
std::atomic<int> g_calls{0};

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

}  // namespace acceptfault

extern "C" int FCGX_Accept_r(FCGX_Request* request)
{
    ++g_calls;
    switch (g_mode.load()) {
    case acceptfault::FAIL_NO_DESCRIPTOR:
        return -EMFILE;
    case acceptfault::THROW:
        throw std::runtime_error("accept failed for the test");
    default:
        return library()(request);
    }
}
