/* The C library's other ways into the system log, each passed on to the
 * vsyslog of the preload that includes this file after defining it, so
 * that a program built with or without fortification is taken over
 * alike. */
#pragma once
#include <stdarg.h>

void syslog(int priority, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vsyslog(priority, format, args);
    va_end(args);
}

void __vsyslog_chk(int priority, int flag, const char* format, va_list args)
{
    (void)flag;
    vsyslog(priority, format, args);
}

void __syslog_chk(int priority, int flag, const char* format, ...)
{
    (void)flag;
    va_list args;
    va_start(args, format);
    vsyslog(priority, format, args);
    va_end(args);
}
