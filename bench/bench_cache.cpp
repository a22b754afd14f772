// The repository caches against the library round trip they save: a warm
// cached read of a controller's information, and the same read sent
// uncached to the simulated libraries, run as the tests run them (every
// entry call traced to a file). Heap allocations are counted with a
// replaced malloc family; a cached read must make none of its own.
// Then the same pair with the simulated controller taking a millisecond per
// command, about what a firmware command takes: what the cache buys
// against a real controller's response time; and a warm cached Gen8 read
// against an uncached one with the Gen8 library taking as long.
// Runs from the home's bin folder, where the logger finds its folders.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <ctime>

#include <unistd.h>

#include "ctlsim/Simulator.h"
#include "libctlstore/gen8/Gen8Repository.h"
#include "libctlstore/Opcodes.h"
#include "libctlstore/Records.h"
#include "libctlstore/Repository.h"
#include "libsysbase/Logger.h"

extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);

namespace {
std::atomic<uint64_t> gAllocations{0};
}

extern "C" void* malloc(size_t size)
{
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size)
{
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
extern "C" void* realloc(void* pointer, size_t size)
{
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(pointer, size);
}

namespace {

using namespace records;

constexpr uint32_t QX_CONTROLLER = 0;
const char* const LOCAL = "0";
const char* const SESSION = "bench";

_COMMAND_HELPER_INFO* table()
{
    static _COMMAND_HELPER_INFO* instance = [] {
        _COMMAND_HELPER_INFO* built = getCommandHelperInstance();
        if (built == nullptr) {
            std::fprintf(stderr, "the command layer could not be started over the simulated libraries\n");
            std::exit(2);
        }
        return built;
    }();
    return instance;
}

struct Buffers {
    unsigned char info[qx_ctrl_info::SIZE];
    unsigned char frame[dcmd_frame::SIZE];
    unsigned char packet[vx_packet::SIZE];
};

int cachedRead(Buffers& b)
{
    return table()->getControllerInfo(QX_CONTROLLER, reinterpret_cast<_QX_CTRL_INFO*>(b.info), LOCAL, SESSION);
}

// The read of getControllerInfo, sent through the uncached path.
int uncachedRead(Buffers& b)
{
    std::memset(b.frame, 0, sizeof b.frame);
    std::memset(b.packet, 0, sizeof b.packet);
    put(b.frame, dcmd_frame::dataLength, qx_ctrl_info::SIZE);
    put(b.frame, dcmd_frame::opcode, opcodes::GET_CTRL_INFO);
    put(b.frame, dcmd_frame::direction, 2);
    put(b.frame, dcmd_frame::dataPointer, reinterpret_cast<uintptr_t>(b.info));
    put(b.packet, vx_packet::type, 6);
    put(b.packet, vx_packet::command, 3);
    put(b.packet, vx_packet::controllerId, QX_CONTROLLER);
    put(b.packet, vx_packet::dataLength, dcmd_frame::SIZE);
    put(b.packet, vx_packet::dataPointer, reinterpret_cast<uintptr_t>(b.frame));
    return getTovrinRepoInfo()->getVXCmd(b.packet, getServerId(LOCAL), SESSION);
}

void BM_CachedControllerInfo(benchmark::State& state)
{
    Buffers b;
    if (cachedRead(b) != 0) state.SkipWithError("warm-up read failed");
    const uint64_t before = gAllocations.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(cachedRead(b));
        benchmark::ClobberMemory();
    }
    state.counters["allocs_per_read"] =
        benchmark::Counter(static_cast<double>(gAllocations.load() - before) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_CachedControllerInfo);

void BM_UncachedControllerInfo(benchmark::State& state)
{
    Buffers b;
    table();
    for (auto _ : state) {
        benchmark::DoNotOptimize(uncachedRead(b));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_UncachedControllerInfo);

constexpr unsigned FIRMWARE_LATENCY_US = 1000;

void setLatency(unsigned microseconds)
{
    ctlsim::Simulator::instance().control("latency " + std::to_string(microseconds));
}

void BM_UncachedControllerInfoWithFirmwareLatency(benchmark::State& state)
{
    Buffers b;
    table();
    setLatency(FIRMWARE_LATENCY_US);
    for (auto _ : state) {
        benchmark::DoNotOptimize(uncachedRead(b));
        benchmark::ClobberMemory();
    }
    setLatency(0);
}
BENCHMARK(BM_UncachedControllerInfoWithFirmwareLatency)->Iterations(200)->Unit(benchmark::kMicrosecond);

// A Gen8 controller-properties read (four buffers), built once and sent
// again and again, as a slot sends it.
struct Gen8Read {
    unsigned char packet[vx8_packet::HEADER_SIZE + 6 * 24] = {};
    unsigned char frame[vx8_request_frame::SIZE] = {};
    unsigned char replies[4][152] = {};
    uint8_t mailbox[32] = {};

    Gen8Read()
    {
        put(frame, vx8_array_header::kind, vx8_array_header::REGULAR);
        put(frame, vx8_array_header::recordSize, vx8_request_frame::SIZE);
        put(frame, vx8_request_frame::opcode, opcodes::gen8::GET_CTRL_PROPS);
        put(packet, vx8_packet::controllerId, 0);
        put(packet, vx8_packet::descriptorCount, 6);
        put(packet, vx8_packet::command, opcodes::gen8::lib::DCMD);
        describe(0, sizeof frame, 1, frame);
        describe(1, 0, 1, nullptr);
    }
    void describe(uint32_t i, uint32_t length, uint32_t direction, void* data)
    {
        put(packet, vx8_packet::descriptors.at(i, vx8_packet::descriptor::pointer), reinterpret_cast<uintptr_t>(data));
        put(packet, vx8_packet::descriptors.at(i, vx8_packet::descriptor::length), length);
        put(packet, vx8_packet::descriptors.at(i, vx8_packet::descriptor::direction), direction);
    }
    int cached()
    {
        for (uint32_t i = 0; i < 4; ++i) describe(i + 2, 152, 2, nullptr);
        return getRepoHandle()->getVX8DPassthruCmd(packet, opcodes::gen8::GET_CTRL_PROPS, mailbox, 0,
                                                   GEN8_MODE_DCMD_SIZED, getServerId(LOCAL), SESSION);
    }
    int uncached()
    {
        for (uint32_t i = 0; i < 4; ++i) describe(i + 2, 152, 2, replies[i]);
        return getRepoHandle()->getVX8Cmd(packet, 0, SESSION);
    }
};

_COMMAND_HELPER_INFO_8* gen8Table()
{
    static _COMMAND_HELPER_INFO_8* instance = [] {
        _COMMAND_HELPER_INFO_8* built = getGen8CommandHelperInstance();
        if (built == nullptr || getRepoHandle() == nullptr) {
            std::fprintf(stderr, "the Gen8 command layer could not be started over the simulated library\n");
            std::exit(2);
        }
        return built;
    }();
    return instance;
}

double threadCpuNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e9 + double(now.tv_nsec);
}

// Wall time per read, and the reading thread's CPU time per read: on a
// busy machine the wall time also holds the time other work had the CPU.
template <typename Read>
double nanosecondsPerGen8Read(Read read, int count, double* cpu = nullptr)
{
    Gen8Read r;
    const double cpuStart = threadCpuNanoseconds();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) read(r);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    if (cpu != nullptr) *cpu = (threadCpuNanoseconds() - cpuStart) / count;
    return std::chrono::duration<double, std::nano>(elapsed).count() / count;
}

void BM_CachedGen8ControllerProperties(benchmark::State& state)
{
    gen8Table();
    Gen8Read r;
    if (r.cached() != 0) state.SkipWithError("warm-up read failed");
    const uint64_t before = gAllocations.load();
    for (auto _ : state) {
        benchmark::DoNotOptimize(r.cached());
        benchmark::ClobberMemory();
    }
    state.counters["allocs_per_read"] =
        benchmark::Counter(static_cast<double>(gAllocations.load() - before) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_CachedGen8ControllerProperties);

template <typename Read>
double nanosecondsPerRead(Read read, int count)
{
    Buffers b;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) read(b);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    return std::chrono::duration<double, std::nano>(elapsed).count() / count;
}

}  // namespace

int main(int argc, char** argv)
{
    if (chdir(ZALTRA_HOME_DIR "/bin") != 0) std::perror("chdir to the home's bin folder");
    char tracePath[] = "/tmp/bench-cache-trace-XXXXXX";
    const bool ownTrace = std::getenv("ZALTRA_SIM_TRACE") == nullptr;
    if (ownTrace) {
        const int fd = mkstemp(tracePath);
        if (fd >= 0) close(fd);
        setenv("ZALTRA_SIM_TRACE", tracePath, 1);
    }
    // Function-entry lines (the default level) would time the logger, not
    // the cache: the benchmark logs errors only.
    autoInitLogger();
    setLogLevel(ERROR);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();

    // The ratio and the allocations, measured again side by side.
    Buffers warm;
    cachedRead(warm);
    // Best of five rounds each: the machine's other load only adds time.
    double cached = 1e18, uncached = 1e18;
    for (int round = 0; round < 5; ++round) {
        cached = std::min(cached, nanosecondsPerRead(cachedRead, 100000));
        uncached = std::min(uncached, nanosecondsPerRead(uncachedRead, 2000));
    }

    const uint64_t start = gAllocations.load();
    nanosecondsPerRead(cachedRead, 100000);
    const double allocations = static_cast<double>(gAllocations.load() - start) / 100000.0;
    const double ratio = uncached / cached;
    std::printf(
        "cached read %.0f ns, uncached read %.0f ns: the cache is %.1fx faster; %.3f heap allocations per "
        "cached read\n",
        cached, uncached, ratio, allocations);

    // With the controller's own response time: the cached read does not
    // reach the controller, so only the uncached one pays it.
    setLatency(FIRMWARE_LATENCY_US);
    const double cachedSlow = nanosecondsPerRead(cachedRead, 100000);
    const double uncachedSlow = nanosecondsPerRead(uncachedRead, 200);
    setLatency(0);
    std::printf(
        "with %u us per firmware command: cached read %.0f ns, uncached read %.0f ns: the cache is %.0fx "
        "faster\n",
        FIRMWARE_LATENCY_US, cachedSlow, uncachedSlow, uncachedSlow / cachedSlow);

    // Gen8: the library takes 1 ms per command, as a controller's firmware does.
    gen8Table();
    setLatency(FIRMWARE_LATENCY_US);
    auto cachedGen8 = [](Gen8Read& r) { return r.cached(); };
    auto uncachedGen8 = [](Gen8Read& r) { return r.uncached(); };
    Gen8Read warmGen8;
    warmGen8.cached();
    double cached8 = 1e18, uncached8 = 1e18, cpu8 = 1e18;
    for (int round = 0; round < 3; ++round) {
        double cpu = 0;
        cached8 = std::min(cached8, nanosecondsPerGen8Read(cachedGen8, 100000, &cpu));
        cpu8 = std::min(cpu8, cpu);
        uncached8 = std::min(uncached8, nanosecondsPerGen8Read(uncachedGen8, 100));
    }
    setLatency(0);
    const uint64_t start8 = gAllocations.load();
    nanosecondsPerGen8Read(cachedGen8, 100000);
    const double allocations8 = static_cast<double>(gAllocations.load() - start8) / 100000.0;
    const double ratio8 = uncached8 / cached8;
    std::printf(
        "Gen8 cached read %.0f ns (%.0f ns of CPU), uncached read %.0f ns (1 ms library latency): the cache "
        "is %.0fx faster; %.3f heap allocations per cached read\n",
        cached8, cpu8, uncached8, ratio8, allocations8);
    benchmark::Shutdown();
    if (ownTrace) unlink(tracePath);
    return ratio >= 20.0 && allocations == 0.0 && cpu8 < 1000.0 && allocations8 == 0.0 ? 0 : 1;
}
