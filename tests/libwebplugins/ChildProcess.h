#pragma once
// Runs one disabled test of this executable in a child process whose
// working directory is the "bin" folder of a fresh installation home, so
// that the configuration, the plugin folder and the log file are the
// test's own. The configuration is read once per process, which is why
// tests that need settings of their own run this way.

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>

#include "../common/SelfProcess.h"

namespace childtest {

// Set in the child; the disabled tests skip without it.
constexpr const char* CHILD_MARK = "ZALTRA_FRAMEWORK_CHILD";

inline bool inChild() { return std::getenv(CHILD_MARK) != nullptr; }

struct Result {
    int exitCode = -1;
    bool timedOut = false;
    std::string output;
    std::string log;
};

// The settings every child gets: every log line, written at once.
inline std::map<std::string, std::string> baseSettings()
{
    return {{"log_level", "255"}, {"log_cache_mode", "0"}, {"installation_type", "1"}};
}

inline Result runChild(const std::string& testName, const std::map<std::string, std::string>& settings,
                       const std::map<std::string, std::string>& plugins = {}, int timeoutSeconds = 30)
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

    self_process::Launch launch;
    launch.arguments = {"--gtest_filter=" + testName, "--gtest_also_run_disabled_tests"};
    launch.environment = {std::string(CHILD_MARK) + "=1",
                          "ZALTRA_FRAMEWORK_LOG=" + (root / "captured-log.txt").string()};
    launch.directory = (root / "bin").string();
    launch.mergeOutput = true;
    launch.limit = std::chrono::seconds(timeoutSeconds);
    const self_process::Outcome outcome = self_process::run(launch);
    result.exitCode = outcome.exitStatus;
    result.timedOut = outcome.timedOut;
    result.output = outcome.out;
    result.log = self_process::readAll((root / "captured-log.txt").string());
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
    for (std::size_t pos = log.find(text); pos != std::string::npos; pos = log.find(text, pos + 1)) ++n;
    return n;
}

// In the child: waits until its own log, as the parent will read it, holds
// the text (every line is written at once), at least `times` times; false
// when it did not within the time.
inline bool logShows(const std::string& text, std::chrono::milliseconds limit, std::size_t times = 1)
{
    const char* path = std::getenv("ZALTRA_FRAMEWORK_LOG");
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (path != nullptr && count(self_process::readAll(path), text) >= times) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace childtest

// Declares the parent half and the child half of a test that runs in its
// own installation home.
#define CHILD_SKIP_IN_PARENT()                                     \
    do {                                                           \
        if (!::childtest::inChild()) GTEST_SKIP() << "child only"; \
    } while (0)
