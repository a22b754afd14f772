// Takes the place of the FastCGI library's accept in the server under test
// (preloaded): once the file that ZALTRA_TEST_ACCEPT_FAULT names exists, the
// accepts that begin afterwards throw, as a failing accept loop's do. An
// accept already waiting in the library takes one more connection first.

#include <dlfcn.h>
#include <fcgiapp.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace {

using AcceptFunction = int (*)(FCGX_Request*);

AcceptFunction library()
{
    static const AcceptFunction next = reinterpret_cast<AcceptFunction>(dlsym(RTLD_NEXT, "FCGX_Accept_r"));
    return next;
}

}  // namespace

extern "C" int FCGX_Accept_r(FCGX_Request* request)
{
    const char* fault = std::getenv("ZALTRA_TEST_ACCEPT_FAULT");
    if (fault != nullptr && ::access(fault, F_OK) == 0) throw std::runtime_error("accept failed for the test");
    return library()(request);
}
