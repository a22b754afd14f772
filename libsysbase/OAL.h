#pragma once
/* The OS abstraction layer: thin C wrappers over the POSIX services, so that
 * plain C code and the object-oriented layers reach threads, time, host
 * facts, environment, libraries and semaphores without the platform's
 * headers. None of these functions logs. */

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

struct ifconf;
struct tm;

#define OAL_SUCCESS 0x0u
#define OAL_FAILURE 0xA0002000u
#define OAL_MISSING_ARGUMENT 0xA0002002u
#define OAL_LIBRARY_NOT_LOADED 0xA0002009u
#define OAL_BUFFER_TOO_SMALL 0xA000200Cu

#define OAL_MAX_HOST_ADDRESSES 20
#define OAL_HOST_ADDRESS_LENGTH 18

/* Local time; month counts from 0, year from 1900. */
typedef struct OAL_SYSTEM_TIME {
    int reserved; /* always 0 */
    int seconds;
    int minutes;
    int hours;
    int dayOfMonth;
    int dayOfWeek;
    int month;
    int year;
} OAL_SYSTEM_TIME;

/* The caller clears count before the call. */
typedef struct OAL_HOST_IP_INFO {
    unsigned char count;
    char untouched[256];
    char address[OAL_MAX_HOST_ADDRESSES][OAL_HOST_ADDRESS_LENGTH];
} OAL_HOST_IP_INFO;

typedef void* (*OALThreadRoutine)(void*);

void* OALCreateThread(OALThreadRoutine routine, void* argument);
void OALDeleteThread(void* thread) __attribute__((noreturn));
void OALSetThreadPriority(int priority);
void OALWaitForThreadTerminate(void* thread);
int OALCancelThreadSyncIO(void* thread);
int OALGetCurrentThreadId(unsigned long* id);

int OALGetSystemTime(OAL_SYSTEM_TIME* time);
int OALGetHostName(char* buffer, size_t size);
int OALGetProcessId(void);
int OALSleep(unsigned int seconds);
int OALMilliSleep(unsigned int milliseconds);
unsigned int OALGetenv(const char* name, int unused, char* buffer);

void* OALLoadLibrary(const char* path, unsigned int* status);
unsigned int OALUnloadLibrary(void** library);
void* OALGetFuncAddress(void* library, const char* symbol, unsigned int* status);

int get_iface_list(struct ifconf* request);
unsigned int OALGetHostIPInfo(OAL_HOST_IP_INFO* info);
unsigned int OALGetProductVersion(char* buffer, unsigned int length);
unsigned int GetSystemOutput(const char* command, char* buffer);
/* The release's code name (VERSION_CODENAME, else the PRETTY_NAME value)
 * of /etc/os-release, or of the release file at path; the buffer is left
 * as it was when the file or both keys are missing. */
unsigned int OALGetOSCodeName(char* buffer, size_t size);
unsigned int OALGetOSCodeNameFrom(const char* path, char* buffer, size_t size);
unsigned int OALGetTimeZone(char* buffer);
unsigned int OALGetTimeInTM(unsigned long long milliseconds, struct tm* out);
unsigned int OALGetFormatedTime(unsigned long long milliseconds, char* buffer, size_t size);
unsigned int OALGetHostArchitecture(char* buffer, size_t size);
unsigned int OALGetGenericOSInfo(char* buffer);
unsigned int OALGetOSInfo(char* name, size_t nameSize, char* release, size_t releaseSize);

/* Process-private when shared is 0. */
int initSemaphore(void** semaphore, int shared, unsigned int value);
int waitSemaphore(void* semaphore);
int postSemaphore(void* semaphore);
void uninitSemaphore(void* semaphore);

#ifdef __cplusplus
}
#endif
