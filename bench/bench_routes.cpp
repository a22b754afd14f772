// Route lookup with a registry of the size and shapes the storage plugins
// register: the route table against a linear walk with the records' own
// path comparison, measured in the same run.

#include "libfcgicmd/RestApi.h"
#include "libfcgicmd/RouteTable.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

using http::RestApi;
using http::RouteTable;

namespace {

const std::size_t kRouteCount = 500;

struct Registry {
    RouteTable<int> table;
    std::vector<RestApi> patterns;
    std::vector<RestApi> requests;
};

// "{server_id}" -> "0", "{pd_id}" -> "17" ...: a request the pattern serves.
std::string fill(const std::string& pattern, unsigned seed)
{
    std::string out;
    std::size_t at = 0;
    while (at < pattern.size()) {
        const std::size_t open = pattern.find('{', at);
        if (open == std::string::npos) {
            out += pattern.substr(at);
            break;
        }
        const std::size_t close = pattern.find('}', open);
        out += pattern.substr(at, open - at);
        out += std::to_string((seed++ * 7) % 64);
        at = close + 1;
    }
    return out;
}

const Registry& registry()
{
    static const Registry built = [] {
        Registry r;
        const std::vector<std::string> bases = {
            "/1.0/servers/{server_id}/controllers/{controller_id}",
            "/1.0/servers/{server_id}/controllers/gen8/{controller_id}",
            "/1.0/servers/{server_id}/controllers/gen7/{controller_id}",
            "/1.0/servers/{server_id}/controllers/it/{controller_id}",
            "/1.0/servers/{server_id}/controllers/ir/{controller_id}",
        };
        const std::vector<std::string> resources = {
            "",
            "/physicaldevices",
            "/physicaldevices/{pd_id}",
            "/virtualdrives",
            "/virtualdrives/{vd_id}",
            "/enclosures",
            "/enclosures/{enclosure_id}",
            "/drivegroups",
            "/drivegroups/{dg_id}",
            "/energypack",
            "/spares",
            "/foreignconfiguration",
            "/eventhistory",
            "/physicalfunctions/{pf_id}",
            "/connectors",
            "/phys/{phy_id}",
        };
        const std::vector<std::string> operations = {
            "",
            "/operations",
            "/operations/PATROL-READ",
            "/operations/CONSISTENCY-CHECK",
            "/operations/REBUILD",
            "/operations/ERASE",
            "/operations/REPORT",
            "/operations/{operation}",
        };
        const RestApi::RestVerb_ verbs[] = {RestApi::GET, RestApi::POST, RestApi::PUT, RestApi::DELETE};
        for (const RestApi::RestVerb_ verb : verbs) {
            for (const std::string& operation : operations) {
                for (const std::string& resource : resources) {
                    for (const std::string& base : bases) {
                        if (r.patterns.size() == kRouteCount) break;
                        const RestApi route(verb, base + resource + operation, true);
                        if (r.table.insert(route, static_cast<int>(r.patterns.size())).second)
                            r.patterns.push_back(route);
                    }
                }
            }
        }
        unsigned seed = 1;
        for (const RestApi& pattern : r.patterns)
            r.requests.emplace_back(pattern.get_verb(), fill(pattern.get_uri(), seed++), true);
        return r;
    }();
    return built;
}

void BM_RouteTableFind(benchmark::State& state)
{
    const Registry& r = registry();
    std::size_t i = 0;
    for (auto _ : state) {
        const auto found = r.table.find(r.requests[i]);
        benchmark::DoNotOptimize(found);
        if (++i == r.requests.size()) i = 0;
    }
    state.counters["routes"] = static_cast<double>(r.patterns.size());
}
BENCHMARK(BM_RouteTableFind);

void BM_LinearCompareURI(benchmark::State& state)
{
    const Registry& r = registry();
    std::size_t i = 0;
    for (auto _ : state) {
        const RestApi& request = r.requests[i];
        const RestApi* found = nullptr;
        for (const RestApi& pattern : r.patterns) {
            if (pattern.get_verb() == request.get_verb() && pattern.compareURI(request.get_uri()) == 0) {
                found = &pattern;
                break;
            }
        }
        benchmark::DoNotOptimize(found);
        if (++i == r.requests.size()) i = 0;
    }
}
BENCHMARK(BM_LinearCompareURI);

// Collects the real time per iteration of each benchmark so that main can
// print the ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) times[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto find = reporter.times.find("BM_RouteTableFind");
    const auto linear = reporter.times.find("BM_LinearCompareURI");
    if (find != reporter.times.end() && linear != reporter.times.end() && find->second > 0) {
        std::printf("routes: %zu; route table %.1f ns per lookup; linear walk / route table = %.1f\n",
                    registry().patterns.size(), find->second, linear->second / find->second);
    }
    benchmark::Shutdown();
    return 0;
}
