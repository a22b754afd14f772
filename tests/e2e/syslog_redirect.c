/* Test-only preload: takes over the system-log calls of the process and
 * sends each line to the datagram socket named by ZALTRA_TEST_SYSLOG, as
 * "<priority>ident[pid]: message" (the priority number carrying the
 * facility, as a syslog daemon receives it), so end-to-end tests can read the server's log
 * lines on a machine with or without a syslog daemon, and without
 * touching it. Without the variable the lines are dropped. */
#define _GNU_SOURCE
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
static int fd = -1;
static char ident[64] = "";
static int facility_of_ident = LOG_USER;

static void send_line(const char* text)
{
    const char* target = getenv("ZALTRA_TEST_SYSLOG");
    if (!target || strlen(target) >= sizeof(((struct sockaddr_un*)0)->sun_path)) return;
    pthread_mutex_lock(&lock);
    if (fd < 0) fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    struct sockaddr_un addr;
    memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    strcpy(addr.sun_path, target);
    sendto(fd, text, strlen(text), MSG_NOSIGNAL, (struct sockaddr*)&addr, sizeof addr);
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
