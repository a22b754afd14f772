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

void keep(const char* format, va_list arguments)
{
    char text[2048];
    std::vsnprintf(text, sizeof text, format, arguments);
    std::lock_guard<std::mutex> hold(linesMutex());
    lines().push_back(text);
}

}  // namespace

namespace loglines {

void clear()
{
    std::lock_guard<std::mutex> hold(linesMutex());
    lines().clear();
}

std::vector<std::string> taken()
{
    std::lock_guard<std::mutex> hold(linesMutex());
    return lines();
}

int count(const std::string& text)
{
    int found = 0;
    for (const std::string& line : taken())
        if (line.find(text) != std::string::npos) ++found;
    return found;
}

}  // namespace loglines

extern "C" void syslog(int, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    keep(format, arguments);
    va_end(arguments);
}

extern "C" void __syslog_chk(int, int, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    keep(format, arguments);
    va_end(arguments);
}
