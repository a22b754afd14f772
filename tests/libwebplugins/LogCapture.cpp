// Log lines of the system go to the system log, and this machine runs no
// syslog daemon. In a child run (ChildProcess.h) this executable's own
// syslog takes the place of the C library's for every library it loads, and
// appends each line to the file that the parent reads.

#include <syslog.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

std::mutex& captureMutex()
{
    static std::mutex mutex;
    return mutex;
}

bool capture(const char* format, va_list arguments)
{
    const char* path = std::getenv("ZALTRA_FRAMEWORK_LOG");
    if (path == nullptr) return false;
    std::lock_guard<std::mutex> lock(captureMutex());
    FILE* file = std::fopen(path, "a");
    if (file == nullptr) return true;
    std::vfprintf(file, format, arguments);
    std::fputc('\n', file);
    std::fclose(file);
    return true;
}

// The arguments are read twice when the line is not captured, hence the copy.
void captureOrForward(int priority, const char* format, va_list arguments)
{
    va_list copy;
    va_copy(copy, arguments);
    if (!capture(format, arguments)) vsyslog(priority, format, copy);
    va_end(copy);
}

}  // namespace

extern "C" void syslog(int priority, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    captureOrForward(priority, format, arguments);
    va_end(arguments);
}

extern "C" void __syslog_chk(int priority, int, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    captureOrForward(priority, format, arguments);
    va_end(arguments);
}
