// Keeps every log line in memory instead of sending it to the system log.

#include "LogLines.h"

#include <syslog.h>

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {

// Never destroyed: the libraries log while the process's objects go.
std::mutex& linesMutex()
{
    static auto* mutex = new std::mutex;
    return *mutex;
}

std::vector<std::string>& lines()
{
    static auto* kept = new std::vector<std::string>;
    return *kept;
}

std::vector<loglines::Entry>& entryList()
{
    static auto* kept = new std::vector<loglines::Entry>;
    return *kept;
}

// What the last openlog named; the C library's defaults before it.
std::string& ident()
{
    static auto* name = new std::string;
    return *name;
}
int facility = LOG_USER;

void keep(int priority, const char* format, va_list arguments)
{
    // A longer line is cut to 2047 characters and the terminator.
    char text[2048];
    std::vsnprintf(text, sizeof text, format, arguments);
    std::lock_guard<std::mutex> hold(linesMutex());
    lines().push_back(text);
    // A priority without facility bits takes the facility of the last openlog: LOG_INFO (6) under
    // LOG_USER (8) is kept as 14. One that carries its own facility stays as it is.
    const int withFacility = (priority & LOG_FACMASK) != 0 ? priority : (facility | (priority & LOG_PRIMASK));
    entryList().push_back({withFacility, ident(), text});
}

}  // namespace

namespace loglines {

void clear()
{
    std::lock_guard<std::mutex> hold(linesMutex());
    lines().clear();
    entryList().clear();
}

std::vector<std::string> taken()
{
    std::lock_guard<std::mutex> hold(linesMutex());
    // The copy is made under the lock, so a test can walk it while other threads go on logging.
    return lines();
}

std::vector<Entry> entries()
{
    std::lock_guard<std::mutex> hold(linesMutex());
    return entryList();
}

int count(const std::string& text)
{
    int found = 0;
    // Works on the copy from taken() and takes no lock itself; holding the mutex here would
    // deadlock, as it is not recursive.
    for (const std::string& line : taken())
        if (line.find(text) != std::string::npos) ++found;
    return found;
}

}  // namespace loglines

extern "C" void openlog(const char* name, int, int facilityOfName)
{
    std::lock_guard<std::mutex> hold(linesMutex());
    // The name is copied, so the caller's string may go away afterwards; null counts as an empty
    // ident.
    ident() = name != nullptr ? name : "";
    facility = facilityOfName != 0 ? facilityOfName : LOG_USER;
}

extern "C" void closelog()
{
    std::lock_guard<std::mutex> hold(linesMutex());
    ident().clear();
    facility = LOG_USER;
}

extern "C" void syslog(int priority, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    keep(priority, format, arguments);
    va_end(arguments);
}

// With fortified glibc headers a syslog call compiles to this function, so it needs the same
// replacement or those lines would miss the lists.
extern "C" void __syslog_chk(int priority, int, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    keep(priority, format, arguments);
    va_end(arguments);
}
