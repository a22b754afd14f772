#pragma once
// End-to-end rig: a temporary home, the real Zaltra started from it, a real
// lighttpd in front of it on a free loopback port, the server's system-log
// lines captured, and an HTTP client speaking to lighttpd.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/Eventually.h"
#include "tests/common/LoopbackPort.h"

namespace e2e {

std::string uniqueTempDir(const std::string& stem);
void removeTree(const std::string& path);
// Whether something accepts connections on the loopback port.
bool loopbackPortOpen(int port);
void writeFile(const std::string& path, const std::string& text);
std::string readFile(const std::string& path);
// Lays the shipped topology into folder with one controller (by its place)
// given a member of its own; answers the file's path.
std::string shippedTopologyWith(const std::string& folder, std::size_t controller, const std::string& member,
                                double value);
std::string shippedTopologyWith(const std::string& folder, std::size_t controller, const std::string& member,
                                bool value);
// Lays the shipped topology into folder with the simulator's clock moved
// by its "tick" alone: nothing that runs moves on while a long walk reads
// and writes. Answers the file's path.
std::string shippedTopologyOnAManualClock(const std::string& folder);
// The place of gen8/0 in the topology, and its member that lets hard disks
// and solid-state drives share an array: with it, gen8/0's free
// solid-state drive 5 may join, serve or receive a copy of its hard-disk
// array 0.
constexpr std::size_t FIRST_GEN8_PLACE = 5;
constexpr const char* MEDIA_MIX = "ssdHddMix";

// The file the server's system-log lines go to, standing in for /dev/log
// (see syslog_redirect.c); read as far as it goes whenever it is asked.
class SyslogCapture {
public:
    explicit SyslogCapture(std::string path);
    ~SyslogCapture();
    const std::string& path() const { return m_path; }
    std::vector<std::string> lines() const;
    bool waitFor(const std::string& text, std::chrono::milliseconds timeout) const;
    // Waits until count lines hold text; false when fewer did in time.
    bool waitForCount(const std::string& text, std::size_t count, std::chrono::milliseconds timeout) const;
    bool contains(const std::string& text) const;
    // The lines that hold one of the texts.
    std::size_t count(const std::vector<std::string>& texts) const;
    // Waits until more than `before` lines hold one of the texts; false at
    // the timeout, or as soon as `going` answers false.
    bool waitForMore(const std::vector<std::string>& texts, std::size_t before, std::chrono::milliseconds timeout,
                     const std::function<bool()>& going) const;

private:
    // With m_mutex held: takes in what was written since.
    void readOn() const;

    std::string m_path;
    int m_fd = -1;
    mutable std::mutex m_mutex;
    mutable std::string m_partial;
    mutable std::vector<std::string> m_lines;
};

class Process {
public:
    Process() = default;
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    // Starts argv[0] with the environment of this process plus env.
    void start(const std::vector<std::string>& argv, const std::string& cwd,
               const std::map<std::string, std::string>& env, const std::string& outputFile, bool stdinPipe = false);
    bool running();
    // Sends sig and waits; returns the exit status, or -1 when it had to be
    // killed after the timeout.
    int stop(int sig, std::chrono::milliseconds timeout);
    int wait(std::chrono::milliseconds timeout);
    void writeStdin(const std::string& text);
    void closeStdin();
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_stdin = -1;
    int m_status = 0;
    bool m_reaped = false;
};

struct Response {
    long status = 0;
    std::string body;
    std::map<std::string, std::string> headers;  // lower-case names
    std::vector<std::string> setCookies;
    std::string rawHeaders;
};

// Whether the condition, which asks the server, holds within 30 seconds.
inline bool eventually(const std::function<bool()>& holds)
{
    return testsupport::eventually(holds, std::chrono::seconds(30), testsupport::REQUEST_STEP);
}

// The answer of ask() once it holds, asked again for up to 30 seconds (the
// simulator's events reach the command layer's cache on a thread of their
// own); else the last answer.
template <typename Ask, typename Holds>
Response eventually(Ask ask, Holds holds)
{
    Response last;
    testsupport::eventually(
        [&] {
            last = ask();
            return holds(last);
        },
        std::chrono::seconds(30), testsupport::REQUEST_STEP);
    return last;
}

struct RigOptions {
    std::vector<std::string> config;  // extra "key = value" lines
    int logLevel = 64;                // the setting log_level: every line by default
    std::map<std::string, std::string> env;
    std::vector<std::string> extraPlugins;  // built libraries copied into lib64
    std::vector<std::string> preload;       // added to LD_PRELOAD
    std::vector<std::string> leaveOut;      // file names of built libraries kept out of lib64
    bool startServer = true;
    // Whether start() also waits for the monitor's start and the warm-up
    // walk; without, it returns once the server serves (for a start that
    // waits on a controller).
    bool awaitStart = true;
};

class ServerRig {
public:
    explicit ServerRig(RigOptions options = RigOptions());
    ~ServerRig();

    void start();
    // Lays out the home without starting anything (start() does it too).
    void prepareHome();
    // Runs Zaltra from the home with these arguments and standard input,
    // waits for it to end; returns the exit status and its output.
    struct Run {
        int status;
        std::string output;
    };
    Run runZaltra(const std::vector<std::string>& args, const std::string& input,
                  std::chrono::milliseconds timeout = std::chrono::seconds(20));
    std::map<std::string, std::string> serverEnvironment() const;
    // SIGTERM to the server; returns its exit status (-1: had to be killed).
    // By default it waits past the server's own stop bound (30 s), so that
    // a stop the server ends by that bound is told by its status.
    int stopServer(std::chrono::milliseconds timeout = std::chrono::seconds(45));
    // Starts the server again on the same home, behind the same lighttpd,
    // after stopServer or a kill; returns once its monitor has started.
    void restartServer();

    Response request(const std::string& method, const std::string& path, const std::string& body = std::string(),
                     const std::vector<std::string>& headers = {}, long timeoutMs = 20000) const;

    const std::string& home() const { return m_home; }
    const SyslogCapture& log() const { return *m_log; }
    std::string serverOutput() const;
    int httpPort() const { return m_httpPort; }
    int fcgiPort() const { return m_fcgiPort; }
    Process& server() { return m_server; }
    std::string uriPrefix() const { return "/orvane/storage/qx/api"; }

private:
    void layOutHome();
    bool m_homeReady = false;
    void startLighttpd();
    void waitUntilServing();
    void waitForWarmUp(std::size_t before);

    RigOptions m_options;
    std::string m_root;
    std::string m_home;
    testsupport::LoopbackPort m_httpPortHeld;
    testsupport::LoopbackPort m_fcgiPortHeld;
    int m_httpPort = 0;
    int m_fcgiPort = 0;
    SyslogCapture* m_log = nullptr;
    Process m_server;
    Process m_lighttpd;
};

}  // namespace e2e
