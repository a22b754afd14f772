#pragma once
// Runs one step of a test in a fresh copy of the test executable.
//
// Some behaviour can only be seen in a new process: the logger starts once
// per process and reads its settings then, and the host-user tests need the
// NSS wrapper preloaded. A scenario is a plain function registered under a
// name with CHILD_SCENARIO; the parent re-executes the test binary with
// ZALTRA_TEST_CHILD=<name>, and the registration object runs the scenario
// during static initialisation, before the test framework starts, then
// exits with the scenario's result. Scenarios report through stdout.
//
// The child's working directory is the parent's (a TempHome's bin folder).

#include <fcntl.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../common/SelfProcess.h"

namespace child_process {

constexpr const char* kScenarioVariable = "ZALTRA_TEST_CHILD";
// Exit status of a scenario whose preconditions this machine cannot meet.
constexpr int kUnavailable = 77;

struct Scenario {
    Scenario(const char* name, int (*run)())
    {
        const char* wanted = std::getenv(kScenarioVariable);
        if (wanted == nullptr || std::strcmp(wanted, name) != 0) return;
        int status = run();
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(status);
    }
};

#define CHILD_SCENARIO(name)                                                             \
    static int name##_scenario();                                                        \
    static const ::child_process::Scenario name##_registration(#name, &name##_scenario); \
    static int name##_scenario()

// exitStatus is -1 for a child killed or not exited normally.
using Result = self_process::Outcome;

// Runs scenario `name` with the extra environment entries ("KEY=value").
// A child that does not end within the time limit is killed.
inline Result run(const std::string& name, const std::vector<std::string>& extraEnvironment = {},
                  std::chrono::seconds limit = std::chrono::seconds(20))
{
    self_process::Launch launch;
    launch.environment.push_back(std::string(kScenarioVariable) + "=" + name);
    launch.environment.insert(launch.environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    launch.limit = limit;
    return self_process::run(launch);
}

// Lines of the child's stdout that begin with `tag` + " ", without the tag.
inline std::vector<std::string> tagged(const std::string& out, const std::string& tag)
{
    std::vector<std::string> lines;
    std::istringstream in(out);
    std::string line;
    const std::string prefix = tag + " ";
    while (std::getline(in, line)) {
        if (line.compare(0, prefix.size(), prefix) == 0) lines.push_back(line.substr(prefix.size()));
    }
    return lines;
}

// A text on one line: "\n" and "\\" escaped.
inline std::string escape(const std::string& text)
{
    std::string out;
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\\')
            out += "\\\\";
        else
            out += c;
    }
    return out;
}

inline std::string unescape(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            out += text[i + 1] == 'n' ? '\n' : text[i + 1];
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The system log of a child, captured without touching the machine: the
// child moves into a mount namespace of its own, lays a private tmpfs over
// /dev and binds a datagram socket at /dev/log there. Root may do this
// directly; other users get it through a user namespace where the kernel
// allows one. Nothing changes outside the child, whether or not the host
// runs a syslog daemon. Start it before the child starts any thread.
class SyslogCapture {
public:
    // False (with the reason in `why`) when the machine allows neither way.
    bool start(std::string& why)
    {
        if (unshare(CLONE_NEWNS) != 0 && !enterUserNamespace(why)) return false;
        // Without this, the tmpfs below could propagate back to the host.
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            why = std::string("cannot make the mount namespace private: ") + std::strerror(errno);
            return false;
        }
        if (mount("tmpfs", "/dev", "tmpfs", 0, "mode=0755") != 0) {
            why = std::string("cannot mount a private /dev: ") + std::strerror(errno);
            return false;
        }
        m_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        struct sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, "/dev/log");
        if (m_fd < 0 || bind(m_fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) != 0) {
            why = std::string("cannot bind /dev/log: ") + std::strerror(errno);
            return false;
        }
        // The kernel queues only a few datagrams per socket before senders
        // block, so a reader keeps the queue short.
        m_reader = std::thread([this] {
            while (!m_stop) {
                struct pollfd ready = {m_fd, POLLIN, 0};
                if (poll(&ready, 1, 20) <= 0) continue;
                std::lock_guard<std::mutex> lock(m_mutex);
                receiveQueued();
            }
        });
        return true;
    }

    // Every datagram received so far, in order. A datagram is queued by the
    // time syslog() returns, so a line logged before the call is included.
    std::vector<std::string> drain()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        receiveQueued();
        std::vector<std::string> taken;
        taken.swap(m_received);
        return taken;
    }

    // Writes every datagram as a "SYSLOG <escaped>" line.
    void report()
    {
        for (const std::string& datagram : drain()) std::printf("SYSLOG %s\n", escape(datagram).c_str());
    }

    ~SyslogCapture()
    {
        m_stop = true;
        if (m_reader.joinable()) m_reader.join();
    }

private:
    static bool writeFile(const char* path, const std::string& text)
    {
        int fd = open(path, O_WRONLY);
        if (fd < 0) return false;
        bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        close(fd);
        return ok;
    }

    static bool enterUserNamespace(std::string& why)
    {
        uid_t uid = getuid();
        gid_t gid = getgid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            why = std::string("no mount namespace available: ") + std::strerror(errno);
            return false;
        }
        writeFile("/proc/self/setgroups", "deny");
        if (!writeFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !writeFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
            why = "cannot map the user into its namespace";
            return false;
        }
        return true;
    }

    void receiveQueued()
    {
        char buffer[4096];
        for (;;) {
            ssize_t got = recv(m_fd, buffer, sizeof buffer, 0);
            if (got < 0) break;
            m_received.emplace_back(buffer, static_cast<std::size_t>(got));
        }
    }

    int m_fd = -1;
    std::mutex m_mutex;
    std::vector<std::string> m_received;
    std::atomic<bool> m_stop{false};
    std::thread m_reader;
};

// In a scenario: starts the capture or ends the child as "unavailable".
#define START_CAPTURE(capture)                            \
    child_process::SyslogCapture capture;                 \
    do {                                                  \
        std::string why;                                  \
        if (!capture.start(why)) {                        \
            std::printf("UNAVAILABLE %s\n", why.c_str()); \
            return child_process::kUnavailable;           \
        }                                                 \
    } while (0)

// A datagram as glibc's syslog sends it: "<PRI>timestamp ident[pid]: text".
struct SyslogLine {
    int priority = -1;
    std::string ident;
    std::string text;
};

inline SyslogLine parseSyslog(const std::string& datagram)
{
    SyslogLine line;
    if (datagram.empty() || datagram[0] != '<') return line;
    std::size_t close = datagram.find('>');
    line.priority = std::atoi(datagram.substr(1, close - 1).c_str());
    // The time stamp is "Mmm dd hh:mm:ss " (16 characters).
    std::size_t identStart = close + 1 + 16;
    std::size_t bracket = datagram.find('[', identStart);
    std::size_t colon = datagram.find("]: ", identStart);
    if (bracket == std::string::npos || colon == std::string::npos) return line;
    line.ident = datagram.substr(identStart, bracket - identStart);
    line.text = datagram.substr(colon + 3);
    return line;
}

inline std::vector<SyslogLine> syslogLines(const Result& result)
{
    std::vector<SyslogLine> lines;
    for (const std::string& raw : tagged(result.out, "SYSLOG")) lines.push_back(parseSyslog(unescape(raw)));
    return lines;
}

}  // namespace child_process
