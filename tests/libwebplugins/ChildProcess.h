#pragma once
// Runs one disabled test of this executable in a child process whose
// working directory is the "bin" folder of a fresh installation home, so
// that the configuration, the plugin folder and the log file are the
// test's own. The configuration is read once per process, which is why
// tests that need settings of their own run this way.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>

namespace childtest {

// Set in the child; the disabled tests skip without it.
constexpr const char* CHILD_MARK = "ZALTRA_FRAMEWORK_CHILD";

inline bool inChild() { return std::getenv(CHILD_MARK) != nullptr; }

struct Home {
    boost::filesystem::path root;
    std::map<std::string, std::string> settings;
    // Files to put into lib64, by name: the source path, or empty for an
    // empty file.
    std::map<std::string, std::string> plugins;
};

struct Result {
    int exitCode = -1;
    bool timedOut = false;
    std::string output;
    std::string log;
};

inline std::string readFile(const boost::filesystem::path& path)
{
    std::ifstream in(path.string(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The settings every child gets: every log line, written at once.
inline std::map<std::string, std::string> baseSettings()
{
    return {{"log_level", "255"}, {"log_cache_mode", "0"}, {"installation_type", "1"}};
}

inline Result runChild(const std::string& testName, const std::map<std::string, std::string>& settings,
                       const std::map<std::string, std::string>& plugins = {},
                       int timeoutSeconds = 30)
{
    namespace fs = boost::filesystem;
    Result result;
    const fs::path root = fs::temp_directory_path() / fs::unique_path("zaltra-fw-%%%%-%%%%");
    for (const char* folder : {"bin", "vital", "data/conf", "lib64", "logs", "report"})
        fs::create_directories(root / folder);
    {
        std::map<std::string, std::string> all = baseSettings();
        for (const auto& entry : settings) all[entry.first] = entry.second;
        std::ofstream conf((root / "data/conf/Zaltra.conf").string());
        for (const auto& entry : all) conf << entry.first << " = " << entry.second << "\n";
    }
    for (const auto& plugin : plugins) {
        if (plugin.second.empty())
            std::ofstream((root / "lib64" / plugin.first).string()) << "notes\n";
        else
            fs::copy_file(plugin.second, root / "lib64" / plugin.first);
    }

    const fs::path output = root / "child-output.txt";
    const std::string filter = "--gtest_filter=" + testName;
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir((root / "bin").c_str()) != 0) _exit(125);
        setenv(CHILD_MARK, "1", 1);
        setenv("ZALTRA_FRAMEWORK_LOG", (root / "captured-log.txt").c_str(), 1);
        const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
        }
        execl("/proc/self/exe", "child", filter.c_str(), "--gtest_also_run_disabled_tests",
              static_cast<char*>(nullptr));
        _exit(126);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    int status = 0;
    while (true) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            result.timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    result.output = readFile(output);
    result.log = readFile(root / "captured-log.txt");
    boost::system::error_code ignored;
    fs::remove_all(root, ignored);
    return result;
}

// Positions of texts in a log, to assert their order; npos when absent.
inline std::size_t at(const std::string& log, const std::string& text, std::size_t from = 0)
{
    return log.find(text, from);
}

inline std::size_t count(const std::string& log, const std::string& text)
{
    std::size_t n = 0;
    for (std::size_t pos = log.find(text); pos != std::string::npos; pos = log.find(text, pos + 1))
        ++n;
    return n;
}

}  // namespace childtest

// Declares the parent half and the child half of a test that runs in its
// own installation home.
#define CHILD_SKIP_IN_PARENT()                                     \
    do {                                                           \
        if (!::childtest::inChild()) GTEST_SKIP() << "child only"; \
    } while (0)
