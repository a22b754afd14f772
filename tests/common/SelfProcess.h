#pragma once
// Starts this test executable once more in a child process and collects
// what the child wrote. Behaviour that is fixed once per process (settings
// read at first use, a logger started once, a preloaded library) can only
// be seen afresh this way. A child still running at the time limit is
// killed.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace self_process {

struct Launch {
    std::vector<std::string> arguments;    // after the program name
    std::vector<std::string> environment;  // "KEY=value", each replacing the parent's KEY
    std::string directory;                 // the child's working directory; empty: the parent's
    bool mergeOutput = false;              // stderr into stdout, in the order written
    std::chrono::milliseconds limit{std::chrono::seconds(20)};
};

struct Outcome {
    int exitStatus = -1;  // -1: killed, or did not exit normally
    bool timedOut = false;
    std::string out;
    std::string err;  // empty with mergeOutput
};

// Exit statuses of a child that could not become the test executable.
constexpr int kNoDirectory = 125;
constexpr int kNoExec = 127;

inline std::string readAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::vector<std::string> childEnvironment(const std::vector<std::string>& added)
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string current(*entry);
        const std::string key = current.substr(0, current.find('='));
        bool replaced = false;
        for (const std::string& change : added)
            if (change.compare(0, key.size() + 1, key + "=") == 0) replaced = true;
        if (!replaced) environment.push_back(current);
    }
    environment.insert(environment.end(), added.begin(), added.end());
    return environment;
}

inline Outcome run(const Launch& launch)
{
    Outcome outcome;
    char outName[] = "/tmp/zaltra-child-out-XXXXXX";
    char errName[] = "/tmp/zaltra-child-err-XXXXXX";
    const int outFd = mkstemp(outName);
    const int errFd = launch.mergeOutput ? -1 : mkstemp(errName);
    if (outFd < 0 || (!launch.mergeOutput && errFd < 0)) {
        if (outFd >= 0) unlink(outName);
        if (errFd >= 0) unlink(errName);
        return outcome;
    }

    // Everything the child needs is built before fork: the child only
    // redirects, changes folder and executes.
    std::vector<std::string> environment = childEnvironment(launch.environment);
    std::vector<char*> envp;
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    std::vector<std::string> arguments = launch.arguments;
    std::vector<char*> argv{self.data()};
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child == 0) {
        dup2(outFd, STDOUT_FILENO);
        dup2(launch.mergeOutput ? outFd : errFd, STDERR_FILENO);
        close(outFd);
        if (errFd >= 0) close(errFd);
        if (!launch.directory.empty() && chdir(launch.directory.c_str()) != 0) _exit(kNoDirectory);
        execve(self.c_str(), argv.data(), envp.data());
        _exit(kNoExec);
    }

    int status = 0;
    if (child > 0) {
        const auto deadline = std::chrono::steady_clock::now() + launch.limit;
        for (;;) {
            if (waitpid(child, &status, WNOHANG) == child) break;
            if (std::chrono::steady_clock::now() > deadline) {
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
                outcome.timedOut = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (!outcome.timedOut && WIFEXITED(status)) outcome.exitStatus = WEXITSTATUS(status);
    }

    close(outFd);
    outcome.out = readAll(outName);
    unlink(outName);
    if (errFd >= 0) {
        close(errFd);
        outcome.err = readAll(errName);
        unlink(errName);
    }
    return outcome;
}

// Runs the tests `filter` names in a child started in the bin folder of a
// home of its own (named after `name`), made before and removed after: a
// child that reads its settings from the folder it starts in finds in
// data/conf/Zaltra.conf what `conf` gives for that home.
inline Outcome runInOwnHome(const std::string& name, const std::string& filter,
                            const std::function<std::string(const std::string& home)>& conf)
{
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / (name + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) return Outcome();
    const fs::path home = pattern;
    fs::create_directories(home / "bin");
    fs::create_directories(home / "data/conf");
    std::ofstream((home / "data/conf/Zaltra.conf").string()) << conf(home.string());
    Launch launch;
    launch.arguments = {"--gtest_filter=" + filter};
    launch.directory = (home / "bin").string();
    launch.mergeOutput = true;
    launch.limit = std::chrono::seconds(120);
    const Outcome child = run(launch);
    fs::remove_all(home);
    return child;
}

}  // namespace self_process
