// Cost of a log statement that its level filters out, against a plain
// integer comparison measured in the same run; and, for reference, of a
// statement that is written.
//
// The logger needs a home to start in (it opens <home>/vital/zaltra.txt),
// so the bench makes a throw-away one configured at INFO, runs from its bin
// folder and starts the logger there. Written lines go to the
// system log; where the bench may have a mount namespace of its own it
// receives them itself on a private /dev/log (as the tests do), so nothing
// reaches the host's log or console. Otherwise the written case is skipped.

#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <boost/filesystem.hpp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "libsysbase/Logger.h"

namespace {

std::atomic<bool> g_stopReader{false};
bool g_haveSystemLog = false;

// Binds /dev/log on a private tmpfs in a private mount namespace and
// discards what arrives, so that writers never block on a full queue.
bool privateSystemLog(std::string& why)
{
    if (unshare(CLONE_NEWNS) != 0) {
        why = std::string("no mount namespace: ") + std::strerror(errno);
        return false;
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", "/dev", "tmpfs", 0, "mode=0755") != 0) {
        why = std::string("cannot mount a private /dev: ") + std::strerror(errno);
        return false;
    }
    int fd = socket(AF_UNIX, SOCK_DGRAM, 0);
    struct sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, "/dev/log");
    if (fd < 0 || bind(fd, reinterpret_cast<struct sockaddr*>(&address), sizeof address) != 0) {
        why = std::string("cannot bind /dev/log: ") + std::strerror(errno);
        return false;
    }
    struct timeval tick = {0, 100000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof tick);
    std::thread([fd] {
        char buffer[2048];
        while (!g_stopReader) recv(fd, buffer, sizeof buffer, 0);
    }).detach();
    return true;
}

void BM_IntegerCompareBaseline(benchmark::State& state)
{
    int configured = INFO;
    int level = FUNCTION_ENTRY;
    int port = 9000;
    for (auto _ : state) {
        benchmark::DoNotOptimize(configured);
        benchmark::DoNotOptimize(level);
        bool pass = level <= configured;
        benchmark::DoNotOptimize(pass);
        benchmark::DoNotOptimize(port);
    }
}
BENCHMARK(BM_IntegerCompareBaseline);

void BM_FilteredStatement(benchmark::State& state)
{
    int port = 9000;
    std::string user = "admin";
    for (auto _ : state) {
        benchmark::DoNotOptimize(port);
        utils::formatted_log_t(FUNCTION_ENTRY, "Bench:filtered - port %1% user %2%") % port % user;
    }
}
BENCHMARK(BM_FilteredStatement);

void BM_FilteredEverything(benchmark::State& state)
{
    int port = 9000;
    for (auto _ : state) {
        benchmark::DoNotOptimize(port);
        utils::formatted_log_t(EVERYTHING, "get_listening_port %1% %2%") % port % "x";
    }
}
BENCHMARK(BM_FilteredEverything);

void BM_WrittenStatement(benchmark::State& state)
{
    if (!g_haveSystemLog) {
        state.SkipWithError("no private system log for written lines");
        return;
    }
    int port = 9000;
    std::string user = "admin";
    for (auto _ : state) {
        utils::formatted_log_t(INFO, "Bench:written - port %1% user %2%") % port % user;
    }
}
BENCHMARK(BM_WrittenStatement);

// Prints each filtered case against the baseline once all have run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            m_ns[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        double baseline = m_ns["BM_IntegerCompareBaseline"];
        for (const char* name : {"BM_FilteredStatement", "BM_FilteredEverything", "BM_WrittenStatement"}) {
            auto it = m_ns.find(name);
            if (it == m_ns.end()) continue;
            std::printf("%-24s %10.2f ns  %8.1fx baseline%s\n", name, it->second,
                        baseline > 0 ? it->second / baseline : 0.0,
                        std::strstr(name, "Filtered") != nullptr
                            ? (it->second < 50.0 ? "  (under 50 ns: ok)" : "  (50 ns or more: TOO SLOW)")
                            : "");
        }
        std::printf("%-24s %10.2f ns\n", "BM_IntegerCompareBaseline", baseline);
    }

private:
    std::map<std::string, double> m_ns;
};

}  // namespace

int main(int argc, char** argv)
{
    namespace fs = boost::filesystem;
    std::string why;
    g_haveSystemLog = privateSystemLog(why);
    if (!g_haveSystemLog) std::fprintf(stderr, "written statement skipped: %s\n", why.c_str());

    const fs::path home = fs::temp_directory_path() / fs::unique_path("zaltra-bench-%%%%-%%%%");
    fs::create_directories(home / "bin");
    fs::create_directories(home / "vital");
    fs::create_directories(home / "data/conf");
    // A configuration file keeps the reader from warning at start-up.
    std::ofstream(home / "data/conf/Zaltra.conf") << "log_level = 16\n";
    const fs::path previous = fs::current_path();
    fs::current_path(home / "bin");
    if (autoInitLogger() != 0) {
        std::fprintf(stderr, "the logger did not start in %s\n", home.c_str());
        return 1;
    }
    setLogLevel(INFO);

    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    g_stopReader = true;
    boost::system::error_code ignored;
    fs::current_path(previous, ignored);
    fs::remove_all(home, ignored);
    return 0;
}
