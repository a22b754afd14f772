// Cost of taking a firmware image out of a 50 MiB single-part multipart
// body, against one plain write of the same image bytes measured in the
// same run: the reading of the framing should add little to the write.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "libwebplugins/storage/MultipartParser.h"

namespace {

const std::size_t IMAGE_BYTES = 50u * 1024 * 1024;
const std::string BOUNDARY = "----ZaltraBenchBoundary0123456789";

const std::string& image()
{
    static const std::string bytes = [] {
        std::string b(IMAGE_BYTES, '\0');
        for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>((i * 2654435761u) >> 13);
        return b;
    }();
    return bytes;
}

const std::string& body()
{
    static const std::string b = "--" + BOUNDARY +
                                 "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"fw.rom\"\r\n"
                                 "Content-Type: application/octet-stream\r\n\r\n" +
                                 image() + "\r\n--" + BOUNDARY + "--\r\n";
    return b;
}

void BM_PlainWriteBaseline(benchmark::State& state)
{
    const std::string& bytes = image();
    for (auto _ : state) {
        std::FILE* f = std::tmpfile();
        benchmark::DoNotOptimize(std::fwrite(bytes.data(), 1, bytes.size(), f));
        std::fclose(f);
    }
}
BENCHMARK(BM_PlainWriteBaseline)->Unit(benchmark::kMillisecond);

void BM_MultipartParse(benchmark::State& state)
{
    const std::string& b = body();
    for (auto _ : state) {
        MultipartParser parser;
        parser.sinkFile = std::tmpfile();
        parser.setBoundary(BOUNDARY);
        benchmark::DoNotOptimize(parser.feed(b.data(), b.size()));
        if (!parser.complete()) state.SkipWithError("the body was not read whole");
    }
}
BENCHMARK(BM_MultipartParse)->Unit(benchmark::kMillisecond);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if (!run.error_occurred) m_time[run.benchmark_name()] = run.GetAdjustedRealTime();
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const double baseline = m_time["BM_PlainWriteBaseline"];
        const double parse = m_time["BM_MultipartParse"];
        std::printf("%-24s %10.2f ms\n", "BM_PlainWriteBaseline", baseline);
        std::printf("%-24s %10.2f ms  %8.2fx baseline\n", "BM_MultipartParse", parse,
                    baseline > 0 ? parse / baseline : 0.0);
    }

private:
    std::map<std::string, double> m_time;
};

}  // namespace

int main(int argc, char** argv)
{
    image();
    body();
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
