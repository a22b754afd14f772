/* Puts the system-log lines of a process into a file instead, for a host
 * that has no system log (no /dev/log): there the C library writes every
 * line to the console, which costs milliseconds a line. Preloaded by
 * run.sh and the HTTP benchmark with ZALTRA_LOG_FILE naming the file;
 * without the variable every call goes on to the C library unchanged.
 *
 * Each line is stamped the way a system log stamps it,
 * "Dec 26 21:10:01 ident[pid]: message", and written with one append, so
 * lines of concurrent threads never interleave.
 *
 * A file that reaches ZALTRA_LOG_FILE_MAX_BYTES (64 MiB when unset) is
 * renamed to the same name with ".1", replacing the older one, and a new
 * file is begun: a long run keeps at most two files' worth of lines, so
 * it never fills the disk. A rotation that fails stops the rotating, with
 * one line on standard error; the lines go on to the file in use. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static int fd = -2; /* -2: not looked at yet, -1: no file, lines go on */
static char path[4096] = "";
static char older[4100] = "";
static off_t written = 0;
static off_t limit = 64 * 1024 * 1024;
static char ident[64] = "";
static time_t stampSecond = -1;
static char stamp[32];

/* With the lock held. */
static void openFile(void)
{
    fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0640);
    struct stat status;
    written = fd >= 0 && fstat(fd, &status) == 0 ? status.st_size : 0;
}

/* With the lock held. */
static int logFile(void)
{
    if (fd == -2) {
        const char* name = getenv("ZALTRA_LOG_FILE");
        if (name == NULL || name[0] == '\0' || strlen(name) >= sizeof path) {
            fd = -1;
            return fd;
        }
        snprintf(path, sizeof path, "%s", name);
        snprintf(older, sizeof older, "%s.1", name);
        const char* bound = getenv("ZALTRA_LOG_FILE_MAX_BYTES");
        if (bound != NULL && bound[0] != '\0') {
            const long long bytes = atoll(bound);
            if (bytes > 0) limit = (off_t)bytes;
        }
        openFile();
    }
    return fd;
}

/* With the lock held. A rotation that failed would fail again for every
 * later line: the file is no longer rotated, and standard error says so
 * once. */
static int rotating = 1;

static void stopRotating(const char* what, int error)
{
    rotating = 0;
    char text[8400];
    const int size = snprintf(text, sizeof text, "syslog_file: %s failed (%s); %s is no longer rotated\n", what,
                              strerror(error), path);
    if (size > 0) {
        const ssize_t wrote = write(STDERR_FILENO, text, (size_t)size < sizeof text ? (size_t)size : sizeof text - 1);
        (void)wrote;
    }
}

/* With the lock held, after a write. When the new file cannot be opened
 * the lines go on to the renamed one rather than nowhere. */
static void rotateWhenFull(void)
{
    if (!rotating || written < limit) return;
    if (rename(path, older) != 0) {
        stopRotating("renaming it", errno);
        return;
    }
    const int full = fd;
    openFile();
    if (fd < 0) {
        const int error = errno;
        fd = full;
        stopRotating("opening it anew", error);
        return;
    }
    close(full);
}

static int redirected(void)
{
    pthread_mutex_lock(&lock);
    const int target = logFile();
    pthread_mutex_unlock(&lock);
    return target >= 0;
}

void openlog(const char* name, int option, int facility)
{
    if (!redirected()) {
        void (*next)(const char*, int, int) = (void (*)(const char*, int, int))dlsym(RTLD_NEXT, "openlog");
        if (next != NULL) next(name, option, facility);
        return;
    }
    pthread_mutex_lock(&lock);
    snprintf(ident, sizeof ident, "%s", name != NULL ? name : "");
    pthread_mutex_unlock(&lock);
}

void closelog(void)
{
    if (!redirected()) {
        void (*next)(void) = (void (*)(void))dlsym(RTLD_NEXT, "closelog");
        if (next != NULL) next();
    }
}

void vsyslog(int priority, const char* format, va_list args)
{
    if (!redirected()) {
        void (*next)(int, const char*, va_list) = (void (*)(int, const char*, va_list))dlsym(RTLD_NEXT, "vsyslog");
        if (next != NULL) next(priority, format, args);
        return;
    }
    char message[4096];
    int length = vsnprintf(message, sizeof message, format, args);
    if (length < 0) return;
    if ((size_t)length >= sizeof message) length = sizeof message - 1;
    while (length > 0 && message[length - 1] == '\n') --length;
    message[length] = '\0';

    char line[4300];
    pthread_mutex_lock(&lock);
    /* The stamp changes once a second; formatting it for every line would
     * cost more than the write. */
    const time_t now = time(NULL);
    if (now != stampSecond) {
        struct tm local;
        localtime_r(&now, &local);
        strftime(stamp, sizeof stamp, "%b %e %H:%M:%S", &local);
        stampSecond = now;
    }
    const int size = snprintf(line, sizeof line, "%s %s[%d]: %s\n", stamp, ident, (int)getpid(), message);
    if (size > 0) {
        const size_t count = (size_t)size < sizeof line ? (size_t)size : sizeof line - 1;
        const ssize_t wrote = write(fd, line, count);
        if (wrote > 0) {
            written += wrote;
            rotateWhenFull();
        }
        /* A failed write has nowhere left to be reported. */
    }
    pthread_mutex_unlock(&lock);
}

#include "tools/syslog_entry_points.h"
