/*
 * Wraps POSIX calls behind functions whose handles are void pointers and whose text results go
 * into buffers the caller owns. Thread and semaphore handles are heap blocks, which stay allocated
 * until OALDeleteThread or uninitSemaphore frees them. Facts about the system come by three
 * routes: uname, a release file read line by line through releaseValue, and shell commands read
 * through popen. OALGetOSInfo falls back from the first route to the last when uname fails.
 */
#define _GNU_SOURCE
#include "libsysbase/OAL.h"

#include <dlfcn.h>
#include <errno.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pthread.h>
#include <semaphore.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

/* 10 MiB, set explicitly so that the stack does not depend on the process's default. */
#define OAL_THREAD_STACK_SIZE 0xA00000
#define OAL_MAX_PATH 255
#define OAL_MAX_ENV_VALUE 1023

/* Copies at most size - 1 bytes and always terminates (when size > 0). */
static void copyText(char* out, size_t size, const char* text)
{
    if (size == 0) return;
    snprintf(out, size, "%s", text);
}

/* Without a new line strcspn returns the text's length, so the write only replaces the terminator
   with itself. */
static void dropNewLine(char* text) { text[strcspn(text, "\n")] = '\0'; }

void* OALCreateThread(OALThreadRoutine routine, void* argument)
{
    pthread_t* thread = malloc(sizeof *thread);
    if (thread == NULL) return NULL;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, OAL_THREAD_STACK_SIZE);
    int rc = pthread_create(thread, &attributes, routine, argument);
    pthread_attr_destroy(&attributes);
    if (rc != 0) {
        free(thread);
        return NULL;
    }
    return thread;
}

/* Ends the calling thread, whichever thread the handle names. The handle's memory is gone
   afterwards, so nobody may still pass it to OALWaitForThreadTerminate, which reads the thread id
   from it. */
void OALDeleteThread(void* thread)
{
    free(thread);
    pthread_exit(NULL);
}

void OALSetThreadPriority(int priority) {}

void OALWaitForThreadTerminate(void* thread)
{
    /* Joining does not free the handle block, and a thread may be joined only once. */
    if (thread != NULL) pthread_join(*(pthread_t*)thread, NULL);
}

int OALCancelThreadSyncIO(void* thread) { return 0; }

int OALGetCurrentThreadId(unsigned long* id)
{
    if (id != NULL) *id = (unsigned long)pthread_self();
    return errno;
}

int OALGetSystemTime(OAL_SYSTEM_TIME* out)
{
    time_t now = time(NULL);
    struct tm local;
    localtime_r(&now, &local);
    out->reserved = 0;
    out->seconds = local.tm_sec;
    out->minutes = local.tm_min;
    out->hours = local.tm_hour;
    out->dayOfMonth = local.tm_mday;
    out->dayOfWeek = local.tm_wday;
    out->month = local.tm_mon;
    out->year = local.tm_year;
    return 0;
}

int OALGetHostName(char* buffer, size_t size)
{
    gethostname(buffer, size);
    return 0;
}

int OALGetProcessId(void) { return (int)getpid(); }

int OALSleep(unsigned int seconds)
{
    sleep(seconds);
    return 0;
}

int OALMilliSleep(unsigned int milliseconds)
{
    /* select without descriptors is a plain timed wait. 2500 ms becomes 2 s and 500000 us, which
       keeps tv_usec below one million. */
    struct timeval wait;
    wait.tv_sec = milliseconds / 1000;
    wait.tv_usec = (milliseconds % 1000) * 1000;
    select(0, NULL, NULL, NULL, &wait);
    return 0;
}

/* The buffer must have room for 1024 bytes, since no size is passed in; a longer value is cut to
   1023. On failure the buffer is left as it was. */
unsigned int OALGetenv(const char* name, int unused, char* buffer)
{
    if (name == NULL || buffer == NULL) return OAL_MISSING_ARGUMENT;
    const char* value = getenv(name);
    if (value == NULL) return OAL_FAILURE;
    copyText(buffer, OAL_MAX_ENV_VALUE + 1, value);
    return OAL_SUCCESS;
}

void* OALLoadLibrary(const char* path, unsigned int* status)
{
    /* On this early return status is not written, so the caller has to look at the returned
       pointer. */
    if (path == NULL) return NULL;
    char cut[OAL_MAX_PATH + 1];
    copyText(cut, sizeof cut, path);
    void* library = dlopen(cut, RTLD_LAZY);
    if (status != NULL) *status = library != NULL ? OAL_SUCCESS : OAL_LIBRARY_NOT_LOADED;
    return library;
}

/* The caller's variable keeps its old value after dlclose; it must be cleared before it is passed
   here again. */
unsigned int OALUnloadLibrary(void** library)
{
    if (library == NULL) return OAL_FAILURE;
    if (*library != NULL) dlclose(*library);
    return OAL_SUCCESS;
}

void* OALGetFuncAddress(void* library, const char* symbol, unsigned int* status)
{
    if (library == NULL || symbol == NULL) return NULL;
    void* address = dlsym(library, symbol);
    if (status != NULL) *status = address != NULL ? OAL_SUCCESS : OAL_FAILURE;
    return address;
}

int get_iface_list(struct ifconf* request)
{
    /* The socket carries no traffic: the interface ioctl merely needs a descriptor to be issued
       on. */
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) {
        perror("socket");
        return -1;
    }
    int rc = ioctl(fd, SIOCGIFCONF, request);
    close(fd);
    return rc;
}

unsigned int OALGetHostIPInfo(OAL_HOST_IP_INFO* info)
{
    struct ifreq entries[OAL_MAX_HOST_ADDRESSES];
    struct ifconf request;
    memset(entries, 0, sizeof entries);
    request.ifc_len = sizeof entries;
    request.ifc_req = entries;
    /* A library call must not end its caller's process; the failure goes
     * back as a status instead. */
    if (get_iface_list(&request) < 0) return OAL_FAILURE;
    /* The kernel has replaced ifc_len with the number of bytes it filled in, so the division gives
       the number of entries. */
    int listed = request.ifc_len / (int)sizeof(struct ifreq);
    for (int i = 0; i < listed && info->count < OAL_MAX_HOST_ADDRESSES; ++i) {
        if (entries[i].ifr_addr.sa_family != AF_INET) continue;
        const unsigned char* octets = (const unsigned char*)&((struct sockaddr_in*)&entries[i].ifr_addr)->sin_addr;
        snprintf(info->address[info->count], OAL_HOST_ADDRESS_LENGTH, "%d.%d.%d.%d", octets[0], octets[1], octets[2],
                 octets[3]);
        ++info->count;
    }
    return OAL_SUCCESS;
}

unsigned int OALGetProductVersion(char* buffer, unsigned int length)
{
    if (buffer == NULL) return OAL_FAILURE;
    FILE* file = fopen("testfileName.txt", "r");
    if (file == NULL) return OAL_FAILURE;
    char line[80] = "";
    for (int i = 0; i < 4; ++i) {
        if (fgets(line, sizeof line, file) == NULL) break;
    }
    fclose(file);
    dropNewLine(line);
    strncpy(buffer, line, (unsigned char)length);
    return OAL_SUCCESS;
}

static const char* const allowedCommands[] = {
    "lsb_release -sd",     "lsb_release -sr",       "lsb_release -d",      "hostnamectl",
    "cat /etc/os-release", "cat /etc/SuSE-release", "cat /etc/SUSE-brand",
};

/* The whole string has to match, because popen hands it to a shell: an added argument or space
   makes the command refused. */
static int isAllowedCommand(const char* command)
{
    for (size_t i = 0; i < sizeof allowedCommands / sizeof allowedCommands[0]; ++i) {
        if (strcmp(command, allowedCommands[i]) == 0) return 1;
    }
    return 0;
}

unsigned int GetSystemOutput(const char* command, char* buffer)
{
    if (command == NULL || !isAllowedCommand(command)) return OAL_FAILURE;
    FILE* pipe = popen(command, "r");
    if (pipe == NULL) return OAL_FAILURE;
    char line[512] = "";
    /* Only the first line of the output is used; a command that prints nothing yields an empty
       string and still OAL_SUCCESS. */
    if (fgets(line, sizeof line, pipe) == NULL) line[0] = '\0';
    pclose(pipe);
    size_t kept = 0;
    for (const unsigned char* p = (const unsigned char*)line; *p != '\0' && kept < 1023; ++p) {
        /* Drops control characters, the new line among them, bytes above 0x7F and double quotes:
           NAME="abc" comes out as NAME=abc. */
        if (*p >= 0x20 && *p <= 0x7F && *p != '"') buffer[kept++] = (char)*p;
    }
    buffer[kept] = '\0';
    return OAL_SUCCESS;
}

/* The value of a release file's line "KEY=value" when the line names key:
 * quotes (double or single) taken off, a backslash keeping the character
 * after it. Written to value (room for size bytes); 1 when found. */
static int releaseValue(const char* line, const char* key, char* value, size_t size)
{
    const size_t keyLength = strlen(key);
    /* Requiring '=' right after the key keeps a longer key that starts with the same letters from
       matching. */
    if (strncmp(line, key, keyLength) != 0 || line[keyLength] != '=' || size == 0) return 0;
    const char* at = line + keyLength + 1;
    char quote = '\0';
    if (*at == '"' || *at == '\'') quote = *at++;
    size_t length = 0;
    /* An unquoted value leaves quote at '\0', so the loop runs to the end of the line; otherwise
       it stops at the matching closing quote. */
    for (; *at != '\0' && *at != quote; ++at) {
        if (*at == '\\' && quote == '"' && at[1] != '\0') ++at;
        /* One byte stays reserved for the terminator; characters beyond the room are read but not
           kept. */
        if (length + 1 < size) value[length++] = *at;
    }
    value[length] = '\0';
    return 1;
}

unsigned int OALGetOSCodeNameFrom(const char* path, char* buffer, size_t size)
{
    FILE* file = fopen(path, "r");
    /* A missing file is not reported as an error, so callers that need to tell should empty the
       buffer first. */
    if (file == NULL) return OAL_SUCCESS;
    char line[1024];
    char codeName[1024] = "";
    char prettyName[1024] = "";
    while (fgets(line, sizeof line, file) != NULL) {
        dropNewLine(line);
        if (!releaseValue(line, "VERSION_CODENAME", codeName, sizeof codeName))
            releaseValue(line, "PRETTY_NAME", prettyName, sizeof prettyName);
    }
    fclose(file);
    /* A release without a code name is named by its display name. */
    if (codeName[0] != '\0')
        copyText(buffer, size, codeName);
    else if (prettyName[0] != '\0')
        copyText(buffer, size, prettyName);
    return OAL_SUCCESS;
}

unsigned int OALGetOSCodeName(char* buffer, size_t size)
{
    return OALGetOSCodeNameFrom("/etc/os-release", buffer, size);
}

/* Writes the offset from UTC in minutes with its sign, at least three digits: "+060" for UTC+1,
   "-300" for UTC-5. */
unsigned int OALGetTimeZone(char* buffer)
{
    if (buffer == NULL) return OAL_FAILURE;
    time_t now = time(NULL);
    struct tm utc;
    if (now == (time_t)-1 || gmtime_r(&now, &utc) == NULL) return OAL_FAILURE;
    /* Let the zone decide whether daylight saving applies at that moment;
     * the answer is then the zone's standard offset in every season. */
    utc.tm_isdst = -1;
    /* Reading the UTC clock fields as local time shifts them by the zone's offset. At 12:00 UTC in
       a UTC+1 zone, mktime gives 11:00 UTC, and now - asLocal is 3600 s, or 60 minutes. */
    time_t asLocal = mktime(&utc);
    if (asLocal == (time_t)-1) return OAL_FAILURE;
    long minutes = (long)(now - asLocal) / 60;
    /* mktime has set tm_isdst by now. In summer the same zone gives 120 minutes, and taking the
       hour off returns it to 60. */
    if (utc.tm_isdst > 0) minutes -= 60;
    sprintf(buffer, "%+04ld", minutes);
    return OAL_SUCCESS;
}

unsigned int OALGetTimeInTM(unsigned long long milliseconds, struct tm* out)
{
    if (out == NULL) return OAL_FAILURE;
    time_t seconds = (time_t)(milliseconds / 1000);
    if (localtime_r(&seconds, out) == NULL) return OAL_FAILURE;
    int year = out->tm_year + 1900;
    /* Second 60 is let through because struct tm allows for a leap second. */
    if (year < 1970 || year > 3000 || out->tm_mon > 11 || out->tm_mday > 31 || out->tm_hour > 23 || out->tm_min > 59 ||
        out->tm_sec > 60)
        return OAL_FAILURE;
    return OAL_SUCCESS;
}

unsigned int OALGetFormatedTime(unsigned long long milliseconds, char* buffer, size_t size)
{
    /* The text takes 19 characters and a terminator; the check asks for at least 25 bytes all the
       same. */
    if (buffer == NULL || size <= 24) return OAL_FAILURE;
    /* Cleared before the remaining checks, so a zero time or a failed conversion leaves an empty
       string. */
    memset(buffer, 0, size);
    if (milliseconds == 0) return OAL_FAILURE;
    struct tm local;
    if (OALGetTimeInTM(milliseconds, &local) != OAL_SUCCESS) return OAL_FAILURE;
    if (strftime(buffer, size, "%m/%d/%Y %H:%M:%S", &local) == 0) return OAL_FAILURE;
    return OAL_SUCCESS;
}

unsigned int OALGetHostArchitecture(char* buffer, size_t size)
{
    if (size < 10) return OAL_BUFFER_TOO_SMALL;
    struct utsname host;
    if (uname(&host) != 0) return OAL_FAILURE;
    copyText(buffer, size, host.machine);
    return OAL_SUCCESS;
}

/* The last line the command prints, without its new line, at most 30
 * characters; "Unknown" when it prints nothing. */
static void lastLineOf(const char* command, char* out, size_t size)
{
    char line[1024] = "";
    char last[1024] = "";
    FILE* pipe = popen(command, "r");
    if (pipe != NULL) {
        while (fgets(line, sizeof line, pipe) != NULL) memcpy(last, line, sizeof last);
        pclose(pipe);
    }
    dropNewLine(last);
    /* Keeps each part within the 32-byte arrays of OALGetGenericOSInfo. */
    last[30] = '\0';
    copyText(out, size, last[0] != '\0' ? last : "Unknown");
}

unsigned int OALGetGenericOSInfo(char* buffer)
{
    char system[32], release[32], machine[32], version[32];
    lastLineOf("uname -s", system, sizeof system);
    lastLineOf("uname -r", release, sizeof release);
    lastLineOf("uname -m", machine, sizeof machine);
    lastLineOf("uname -v", version, sizeof version);
    /* The buffer must hold 256 bytes. Four parts of at most 30 characters and 5 separators make
       125, so nothing is cut. */
    snprintf(buffer, 256, "%s %s (%s %s)", system, release, machine, version);
    return OAL_SUCCESS;
}

unsigned int OALGetOSInfo(char* name, size_t nameSize, char* release, size_t releaseSize)
{
    struct utsname host;
    if (uname(&host) == 0) {
        copyText(name, nameSize, host.sysname);
        copyText(release, releaseSize, host.release);
        return OAL_SUCCESS;
    }
    char generic[256];
    OALGetGenericOSInfo(generic);
    /* On this path the combined line goes to release and name is left as it was, so a caller
       should initialise name. */
    copyText(release, releaseSize, generic);
    return OAL_SUCCESS;
}

int initSemaphore(void** semaphore, int shared, unsigned int value)
{
    sem_t* made = malloc(sizeof *made);
    /* The two failures differ: 3 means no memory, while a failed sem_init passes on its own
       result. In both cases *semaphore stays untouched. */
    if (made == NULL) return 3;
    int rc = sem_init(made, shared, value);
    if (rc != 0) {
        free(made);
        return rc;
    }
    *semaphore = made;
    return 0;
}

int waitSemaphore(void* semaphore)
{
    int rc;
    /* A signal handler must not make a waiter think it holds the semaphore. */
    while ((rc = sem_wait((sem_t*)semaphore)) != 0 && errno == EINTR) {
    }
    return rc;
}

int postSemaphore(void* semaphore) { return sem_post((sem_t*)semaphore); }

/* No thread may still be waiting on the semaphore, as its memory is released here. NULL is
   accepted. */
void uninitSemaphore(void* semaphore)
{
    if (semaphore == NULL) return;
    sem_destroy((sem_t*)semaphore);
    free(semaphore);
}
