#pragma once
// Logging: a C back end (logMsg) that filters by the configured level and
// writes to the system log, and the statement front end formatted_log_t.
//
//   utils::formatted_log_t(INFO, "main:main - port %1%") % port;
//
// The statement decides whether its level passes before it formats
// anything, so a filtered statement costs a comparison.

#ifdef __cplusplus
#include <atomic>
#include <mutex>
#include <optional>
#include <boost/format.hpp>
extern "C" {
#endif

typedef enum log_level_t {
    NOLOG = 0,
    PERF = 1,
    CRITICAL = 2,
    ERROR = 4,
    WARNING = 8,
    INFO = 16,
    DEBUG = 32,
    FUNCTION_ENTRY = 64,
    EVERYTHING = 255
} log_level_t;

int logMsg(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
void initLogger(void);
int autoInitLogger(void);
void uninitLogger(void);
// Writes out what the log file holds in its buffer where no thread is
// writing to it, and returns without it otherwise: it waits for nothing,
// for a crash that may have come while the log was being written.
void flushLogIfFree(void);
void setLogLevel(int level);
unsigned char getLogLevel(void);
void setLogFileName(const char* path);
void setCachedMode(const int* mode);
void setLogFileCount(const char* count);
void setLogFileSizeInMb(const char* size);

// Non-zero when a message of this level would be written: starts the back
// end if needed, then compares with the configured level. On the thread
// that is starting the back end it is always non-zero: such a message is
// kept until the start is done and filtered then.
int logLevelEnabled(int level);

#ifdef __cplusplus
}

// The highest level a message may have to be looked at: the configured
// level once the back end has started, every level before. Checked where
// logMsg is called, so that a filtered message costs a comparison instead
// of a call that gathers its arguments.
extern std::atomic<unsigned char> logMsgGate;
#define logMsg(level, ...)                                                                         \
    (static_cast<unsigned int>(level) <= logMsgGate.load(std::memory_order_relaxed) ? (logMsg)(level, __VA_ARGS__) \
                                                                                    : 0)

namespace utils {

// The process has one system-log identity at a time. Whoever writes under
// another ident (the alert lines) holds this lock for the whole switch and
// gives the server's ident back before releasing it, so no server line
// goes out under the alert's ident or without an ident.
std::mutex& systemLogLock();
// With systemLogLock held: the server's own ident again.
void reopenServerLog();

class formatted_log_t {
public:
    // A statement whose level is filtered costs this comparison: no call,
    // no format object.
    formatted_log_t(log_level_t level, const char* pattern) : m_level(level)
    {
        if (static_cast<unsigned int>(level) <= logMsgGate.load(std::memory_order_relaxed) && logLevelEnabled(level))
            m_fmt.emplace(pattern);
    }
    formatted_log_t(log_level_t level, const wchar_t* text);
    virtual ~formatted_log_t()
    {
        if (m_fmt) write();
    }

    formatted_log_t(const formatted_log_t&) = delete;
    formatted_log_t& operator=(const formatted_log_t&) = delete;

    template <typename T>
    formatted_log_t& operator%(const T& value)
    {
        if (m_fmt) feed([&](boost::format& f) { f % value; });
        return *this;
    }

    static int get_log_level();
    static void set_log_level(int level);
    static void uninitializeLogger();
    static void flushIfFree();

    // Read by every thread while the log-level route writes it.
    static std::atomic<int> m_log_level;

private:
    void write() noexcept;
    template <typename F>
    void feed(F&& f)
    {
        try {
            f(*m_fmt);
        } catch (const boost::io::format_error& e) {
            reportFeedError(e);
        }
    }
    static void reportFeedError(const std::exception& e);

    int m_level;
    std::optional<boost::format> m_fmt;
};

}  // namespace utils
#endif
