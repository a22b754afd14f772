/* Test-only preload: takes over the system-log calls of the process and
 * appends each line to the file named by ZALTRA_TEST_SYSLOG, as
 * "<priority>ident[pid]: message" (the priority number carrying the
 * facility, as a syslog daemon receives it) ended by a NUL byte, so
 * end-to-end tests can read the server's log lines on a machine with or
 * without a syslog daemon, and without touching it. A file, not a socket:
 * a datagram socket queues only a handful of lines before the sender
 * waits for the reader, and a server logging every detail would then go
 * as fast as the test process, itself busy, reads. Each line is one
 * append, so the lines of threads and processes never interleave.
 * Without the variable the lines are dropped. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static int fd = -1;
/* The file fd was opened on: a process that closed its descriptors may
 * have the number on another file since. */
static dev_t device;
static ino_t inode;
static char ident[64] = "";
static int facility_of_ident = LOG_USER;

static void send_line(const char* text)
{
    const char* target = getenv("ZALTRA_TEST_SYSLOG");
    if (!target || !*target) return;
    pthread_mutex_lock(&lock);
    struct stat now;
    if (fd >= 0 && (fstat(fd, &now) != 0 || now.st_dev != device || now.st_ino != inode)) fd = -1;
    if (fd < 0) {
        fd = open(target, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0 && fstat(fd, &now) == 0) {
            device = now.st_dev;
            inode = now.st_ino;
        }
    }
    if (fd >= 0 && write(fd, text, strlen(text) + 1) < 0) {
        /* a line that cannot be written is dropped, as a full log drops it */
    }
    pthread_mutex_unlock(&lock);
}

void openlog(const char* name, int option, int facility)
{
    (void)option;
    pthread_mutex_lock(&lock);
    snprintf(ident, sizeof ident, "%s", name ? name : "");
    facility_of_ident = facility ? facility : LOG_USER;
    pthread_mutex_unlock(&lock);
}

void closelog(void)
{
    pthread_mutex_lock(&lock);
    ident[0] = '\0';
    facility_of_ident = LOG_USER;
    pthread_mutex_unlock(&lock);
}

void vsyslog(int priority, const char* format, va_list args)
{
    char message[4096];
    vsnprintf(message, sizeof message, format, args);
    char line[4200];
    pthread_mutex_lock(&lock);
    const int facility = (priority & LOG_FACMASK) ? (priority & LOG_FACMASK) : facility_of_ident;
    snprintf(line, sizeof line, "<%d>%s[%d]: %s", facility | (priority & LOG_PRIMASK), ident, (int)getpid(),
             message);
    pthread_mutex_unlock(&lock);
    send_line(line);
}

#include "tools/syslog_entry_points.h"
