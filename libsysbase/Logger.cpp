#include "libsysbase/Logger.h"

#include <dirent.h>
#include <pthread.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "libsysbase/OAL.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/WithheldWrites.h"

// ---------------------------------------------------------------------------
// Back end. Its state is process-wide. The semaphore guards its start and
// the settings read then; once started, a message is formatted on its
// thread's stack and only its hand-over to the system log (and the log
// file's archiving) is serialised, under the system-log lock.

namespace {

constexpr std::size_t kMaxPath = 63;
constexpr long kBytesPerMiB = 1048576L;

std::atomic<bool> g_initialised{false};
// Set when a start read the settings but could not open the log file. Until
// a start succeeds, a message above the level read then is dropped at once:
// it would be dropped anyway, and retrying the start for it would make
// every filtered statement wait on the semaphore and the file system.
std::atomic<bool> g_startFailed{false};
std::atomic<bool> g_semaphoreCreated{false};
void* g_semaphore = nullptr;
// Serialises only the creation of the semaphore, which two threads could
// otherwise both attempt on their first message.
std::mutex g_semaphoreCreation;

std::atomic<unsigned char> g_level{FUNCTION_ENTRY};
unsigned char g_cachedMode = 1;
unsigned char g_fileCount = 4;
unsigned char g_fileSizeMb = 25;

char g_path[kMaxPath + 1];
char g_directory[kMaxPath + 1];
char g_baseName[kMaxPath + 1];
FILE* g_file = nullptr;
char g_archiveName[kMaxPath + 1];

// The sizes of a line's prefix, message and whole, formatted on the writing
// thread's stack.
constexpr std::size_t kPrefixSize = 64;
constexpr std::size_t kMessageSize = 512;
constexpr std::size_t kLineSize = 1024;

// Start-up reads the settings through launcher::Preferences while it holds
// the semaphore, and building that object may log (the configuration
// reader's warning about a missing file). A message logged on the starting
// thread in that window must not wait on the semaphore it already holds,
// nor start the back end again. Such messages are deferred: the starting
// thread keeps them, already formatted, and writes them once start-up is
// done, so that they are filtered by the level just read and none is lost.
// If the start fails they are dropped with it, like every other message.
thread_local bool t_starting = false;

std::vector<std::pair<int, std::string>>& deferred()
{
    // Never destroyed: a message may arrive while statics are torn down.
    static auto* messages = new std::vector<std::pair<int, std::string>>;
    return *messages;
}

struct LevelTag {
    int level;
    const char* tag;
};

constexpr LevelTag kLevelTags[] = {
    {PERF, " | Perf      : "},
    {CRITICAL, " | Critical: "},
    {ERROR, " | Error: "},
    {WARNING, " | Warning: "},
    {INFO, " | Info: "},
    {DEBUG, " | Debug: "},
    {FUNCTION_ENTRY, " | Fn Entry: "},
    {EVERYTHING, " | Everything: "},
};

const char* getStringLogLevel(int level)
{
    for (const LevelTag& entry : kLevelTags) {
        if (entry.level == level) return entry.tag;
    }
    return "";
}

void getThreadId(char* out, std::size_t size)
{
    std::snprintf(out, size, "%x", static_cast<unsigned int>(pthread_self()));
}

void getPrerequisites(int level, char* prefix)
{
    char id[12];
    getThreadId(id, sizeof id);
    std::snprintf(prefix, kPrefixSize, "%s%s", id, getStringLogLevel(level));
}

// The line goes out under the system-log lock, which also keeps the file
// archiving of performArchive to one thread at a time.
void performFileWrite(const char* prefix, const char* message)
{
    char line[kLineSize];
    std::size_t prefixLength = std::strlen(prefix);
    if (prefixLength + std::strlen(message) <= sizeof line - 1)
        std::snprintf(line, sizeof line, "%s%s", prefix, message);
    else
        std::snprintf(line, sizeof line, "%s", prefix);
    syslog(LOG_ERR, "%s", line);
}

void setLogFilePath()
{
    const char* slash = std::strrchr(g_path, '/');
    if (slash == nullptr) {
        std::snprintf(g_directory, sizeof g_directory, ".");
        return;
    }
    std::size_t length = static_cast<std::size_t>(slash - g_path);
    std::memcpy(g_directory, g_path, length);
    g_directory[length] = '\0';
}

void setLogFileNameOnly()
{
    const char* slash = std::strrchr(g_path, '/');
    const char* name = slash != nullptr ? slash + 1 : g_path;
    std::size_t length = std::strlen(name);
    length = length > 4 ? length - 4 : 0;
    std::memcpy(g_baseName, name, length);
    g_baseName[length] = '\0';
}

// Every entry whose name contains the base name is one of our log files: the
// current one and all its archives. An empty base name would claim every
// file of the directory, so it claims none.
bool isLogFileMatched(const char* name)
{
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    if (g_baseName[0] == '\0') return false;
    return std::strstr(name, g_baseName) != nullptr;
}

bool statusChangeTime(const char* name, time_t& out)
{
    std::string path = std::string(g_directory) + "/" + name;
    struct stat status;
    if (::stat(path.c_str(), &status) != 0) return false;
    out = status.st_ctime;
    return true;
}

void updateLogFileTime(time_t candidate, bool first, time_t& oldest)
{
    if (first || candidate < oldest) oldest = candidate;
}

// Counts our log files and finds the oldest status-change time among them.
int updateLogFileTimeAndCount(time_t& oldest)
{
    DIR* directory = opendir(g_directory);
    if (directory == nullptr) return 0;
    int count = 0;
    while (struct dirent* entry = readdir(directory)) {
        if (!isLogFileMatched(entry->d_name)) continue;
        time_t changed;
        if (statusChangeTime(entry->d_name, changed)) updateLogFileTime(changed, count == 0, oldest);
        ++count;
    }
    closedir(directory);
    return count;
}

bool deleteLogFile(const char* name)
{
    std::string path = std::string(g_directory) + "/" + name;
    return std::remove(path.c_str()) == 0;
}

int matchAndDeleteLogFile(time_t oldest)
{
    DIR* directory = opendir(g_directory);
    if (directory == nullptr) return -1;
    int result = 0;
    while (struct dirent* entry = readdir(directory)) {
        if (!isLogFileMatched(entry->d_name)) continue;
        time_t changed;
        if (!statusChangeTime(entry->d_name, changed) || changed != oldest) continue;
        // A file that cannot be removed counts as none removed, so that the
        // callers' loops end.
        result = deleteLogFile(entry->d_name) ? 1 : 0;
        break;
    }
    closedir(directory);
    return result;
}

void deleteOldestLogFile()
{
    time_t oldest = 0;
    if (updateLogFileTimeAndCount(oldest) >= g_fileCount) matchAndDeleteLogFile(oldest);
}

void deleteExcessLogFiles()
{
    time_t oldest = 0;
    while (updateLogFileTimeAndCount(oldest) > g_fileCount) {
        if (matchAndDeleteLogFile(oldest) != 1) break;
    }
}

void appendWithin(char* out, const char* part)
{
    if (std::strlen(out) + std::strlen(part) <= kMaxPath) std::strcat(out, part);
}

void getArchiveLogFileName()
{
    g_archiveName[0] = '\0';
    appendWithin(g_archiveName, g_path);
    time_t now = std::time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "_%d%m_%I%M%S", &local);
    appendWithin(g_archiveName, stamp);
    appendWithin(g_archiveName, ".txt");
}

void applyBuffering()
{
    if (g_file != nullptr && g_cachedMode == 0) std::setvbuf(g_file, nullptr, _IONBF, 0);
}

void openLogFile()
{
    std::rename(g_path, g_archiveName);
    deleteOldestLogFile();
    g_archiveName[0] = '\0';
    g_file = std::fopen(g_path, "ab");
    applyBuffering();
}

void archiveFile()
{
    std::fclose(g_file);
    g_file = nullptr;
    getArchiveLogFileName();
    openLogFile();
}

void performArchive()
{
    if (g_file == nullptr) return;
    if (std::ftell(g_file) > static_cast<long>(g_fileSizeMb) * kBytesPerMiB) archiveFile();
}

bool ensureSemaphore()
{
    if (g_semaphoreCreated.load(std::memory_order_acquire)) return true;
    std::lock_guard<std::mutex> lock(g_semaphoreCreation);
    if (g_semaphoreCreated.load(std::memory_order_relaxed)) return true;
    if (initSemaphore(&g_semaphore, 0, 1) != 0) return false;
    g_semaphoreCreated.store(true, std::memory_order_release);
    return true;
}

bool filteredBeforeStart(int level)
{
    return !g_initialised.load(std::memory_order_acquire) && g_startFailed.load(std::memory_order_acquire) &&
           static_cast<unsigned int>(level) > static_cast<unsigned int>(g_level.load(std::memory_order_relaxed));
}

}  // namespace

std::atomic<unsigned char> logMsgGate{EVERYTHING};

extern "C" {

void setLogLevel(int level)
{
    g_level.store(static_cast<unsigned char>(level));
    if (g_initialised.load()) logMsgGate.store(static_cast<unsigned char>(level));
}

unsigned char getLogLevel(void) { return g_level.load(std::memory_order_relaxed); }

void setLogFileName(const char* path)
{
    if (path != nullptr && std::strlen(path) <= kMaxPath) std::strcpy(g_path, path);
    setLogFilePath();
    setLogFileNameOnly();
}

void setCachedMode(const int* mode)
{
    if (mode != nullptr) g_cachedMode = static_cast<unsigned char>(*mode);
}

void setLogFileCount(const char* count)
{
    if (count != nullptr) g_fileCount = static_cast<unsigned char>(*count);
}

void setLogFileSizeInMb(const char* size)
{
    if (size != nullptr) g_fileSizeMb = static_cast<unsigned char>(*size);
}

void initLogger(void)
{
    try {
        const launcher::Preferences* preferences = launcher::Preferences::get_instance();
        setLogLevel(static_cast<int>(preferences->get_log_level()));
        int cachedMode = static_cast<int>(preferences->get_log_file_cache_mode());
        setCachedMode(&cachedMode);
        std::string path = preferences->get_log_file_loc();
        setLogFileName(path.c_str());
        char count = static_cast<char>(preferences->get_log_file_count());
        setLogFileCount(&count);
        char size = static_cast<char>(preferences->get_log_file_size_in_mb());
        setLogFileSizeInMb(&size);
    } catch (...) {
        // Whatever could not be read keeps its built-in value; a log call
        // must never throw.
    }
}

int autoInitLogger(void)
{
    if (g_initialised.load(std::memory_order_acquire)) return 0;
    // This thread is already starting the back end further up its stack.
    if (t_starting) return 0;
    if (!ensureSemaphore()) return 4;

    waitSemaphore(g_semaphore);
    if (g_initialised.load(std::memory_order_acquire)) {
        postSemaphore(g_semaphore);
        return 0;
    }

    t_starting = true;
    initLogger();
    deleteExcessLogFiles();
    g_file = std::fopen(g_path, "ab");
    if (g_file == nullptr) {
        // The semaphore stays: another thread may be waiting on it, and the
        // next message that passes the level retries the start under it.
        g_startFailed.store(true, std::memory_order_release);
        t_starting = false;
        deferred().clear();
        postSemaphore(g_semaphore);
        return 5;
    }
    applyBuffering();
    // Opened before other threads may write, so that no line goes out
    // without the ident.
    {
        std::lock_guard<std::mutex> hold(utils::systemLogLock());
        utils::reopenServerLog();
    }
    t_starting = false;
    std::vector<std::pair<int, std::string>> pending;
    pending.swap(deferred());
    g_initialised.store(true);
    logMsgGate.store(g_level.load());
    postSemaphore(g_semaphore);

    for (const auto& message : pending) logMsg(message.first, "%s", message.second.c_str());
    return 0;
}

int(logMsg)(int level, const char* format, ...)
{
    // What a request does after one of its writes was held back follows
    // from a command that was never sent: nothing failed.
    if (level == ERROR && utils::WithheldWrites::anyHeld()) level = DEBUG;
    if (!g_initialised.load(std::memory_order_acquire) && t_starting) {
        char text[kMessageSize];
        va_list arguments;
        va_start(arguments, format);
        std::vsnprintf(text, sizeof text, format, arguments);
        va_end(arguments);
        try {
            deferred().emplace_back(level, text);
        } catch (...) {
        }
        return 2;
    }
    if (filteredBeforeStart(level)) return 0;
    if (autoInitLogger() != 0) return 2;
    if (static_cast<unsigned int>(g_level.load(std::memory_order_relaxed)) < static_cast<unsigned int>(level)) return 0;

    // Formatted on this thread's stack: threads that log at once wait for
    // each other only while the line is handed to the system log.
    char prefix[kPrefixSize];
    char message[kMessageSize];
    getPrerequisites(level, prefix);
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(message, sizeof message, format, arguments);
    va_end(arguments);
    std::lock_guard<std::mutex> hold(utils::systemLogLock());
    performFileWrite(prefix, message);
    performArchive();
    return 2;
}

int logLevelEnabled(int level)
{
    if (!g_initialised.load(std::memory_order_acquire)) {
        // During start-up the level is not known yet; the message is
        // formatted and deferred, and filtered when it is written.
        if (t_starting) return 1;
        if (filteredBeforeStart(level)) return 0;
        if (autoInitLogger() != 0) return 0;
    }
    return static_cast<unsigned int>(level) <= static_cast<unsigned int>(g_level.load(std::memory_order_relaxed));
}

void uninitLogger(void)
{
    if (g_cachedMode == 0 || !g_initialised.load(std::memory_order_acquire)) return;
    waitSemaphore(g_semaphore);
    {
        std::lock_guard<std::mutex> hold(utils::systemLogLock());
        if (g_file != nullptr) {
            std::fflush(g_file);
            std::setvbuf(g_file, nullptr, _IONBF, 0);
        }
    }
    postSemaphore(g_semaphore);
}

void flushLogIfFree(void)
{
    if (!g_initialised.load(std::memory_order_acquire)) return;
    std::unique_lock<std::mutex> hold(utils::systemLogLock(), std::try_to_lock);
    if (hold.owns_lock() && g_file != nullptr) std::fflush(g_file);
}

}  // extern "C"

// ---------------------------------------------------------------------------
// Front end.

namespace utils {

std::mutex& systemLogLock()
{
    static std::mutex lock;
    return lock;
}

void reopenServerLog() { openlog("ORVANE_ZALTRA", LOG_CONS | LOG_PID, LOG_USER); }

std::atomic<int> formatted_log_t::m_log_level{255};

namespace {

// The back end reads its text as a printf format, so every "%" is doubled
// to come out as written.
void send(int level, const std::string& text)
{
    std::string escaped;
    escaped.reserve(text.size() + 16);
    for (char c : text) {
        escaped += c;
        if (c == '%') escaped += '%';
    }
    escaped += '\n';
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    logMsg(level, escaped.c_str());
#pragma GCC diagnostic pop
}

}  // namespace

formatted_log_t::formatted_log_t(log_level_t level, const wchar_t* text) : m_level(level)
{
    if (!logLevelEnabled(level)) return;
    char converted[512];
    std::size_t length = text != nullptr ? std::wcstombs(converted, text, sizeof converted - 1) : 0;
    if (length == static_cast<std::size_t>(-1)) length = 0;
    converted[length] = '\0';
    m_fmt.emplace("%s");
    feed([&](boost::format& f) { f % converted; });
}

void formatted_log_t::write() noexcept
{
    try {
        std::string text;
        try {
            text = m_fmt->str();
        } catch (const std::exception& e) {
            send(m_level, e.what());
        }
        send(m_level, text);
    } catch (...) {
        // A log statement never lets an error out of its destructor.
    }
}

void formatted_log_t::reportFeedError(const std::exception& e) { std::fprintf(stderr, "%s\n", e.what()); }

int formatted_log_t::get_log_level() { return m_log_level.load(std::memory_order_relaxed); }

void formatted_log_t::set_log_level(int level) { m_log_level.store(level, std::memory_order_relaxed); }

void formatted_log_t::uninitializeLogger() { uninitLogger(); }

void formatted_log_t::flushIfFree() { flushLogIfFree(); }

}  // namespace utils
