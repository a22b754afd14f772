// Fuzzes the route order and the route table. The input is lines: the
// first is the request, the others are patterns; the first byte of a line
// picks its verb. Checks that the order is irreflexive and asymmetric over
// the records, and that the table finds a pattern exactly when one of them
// matches the request by the records' own path comparison, and then the
// first such pattern in route order.

#include "libfcgicmd/RestApi.h"
#include "libfcgicmd/RouteTable.h"
#include "libsysbase/Logger.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

const std::size_t kMaxPatterns = 64;

http::RestApi record(const std::string& line)
{
    if (line.empty()) return http::RestApi(http::RestApi::GET, std::string(), true);
    const int verb = static_cast<unsigned char>(line[0]) % http::RestApi::VERB_COUNT;
    return http::RestApi(verb, line.substr(1), true);
}

bool hasBracedSegment(const std::string& path)
{
    std::size_t start = 0;
    for (;;) {
        const std::size_t cut = path.find('/', start);
        std::string segment = path.substr(start, cut == std::string::npos ? std::string::npos : cut - start);
        const std::size_t first = segment.find_first_not_of(" \t\n\v\f\r");
        const std::size_t last = segment.find_last_not_of(" \t\n\v\f\r");
        if (first != std::string::npos) segment = segment.substr(first, last - first + 1);
        if (http::RestApi::isVariableSegment(segment)) return true;
        if (cut == std::string::npos) return false;
        start = cut + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setLogLevel(NOLOG);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (lines.size() <= kMaxPatterns) {
        const std::size_t cut = input.find('\n', start);
        lines.push_back(input.substr(start, cut == std::string::npos ? std::string::npos : cut - start));
        if (cut == std::string::npos) break;
        start = cut + 1;
    }

    const http::RestApi request = record(lines[0]);
    std::vector<http::RestApi> patterns;
    http::RouteTable<std::size_t> table;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        patterns.push_back(record(lines[i]));
        table.insert(patterns.back(), i);
    }

    for (const http::RestApi& a : patterns) {
        if (a < a) std::abort();
        for (const http::RestApi& b : patterns) {
            if (a < b && b < a) std::abort();
        }
    }

    const auto found = table.find(request);
    if (hasBracedSegment(request.get_uri())) {
        if (found != table.end()) std::abort();
        return 0;
    }
    const http::RestApi* first = nullptr;
    for (const auto& entry : table) {
        if (entry.first.get_verb() == request.get_verb() && entry.first.compareURI(request.get_uri()) == 0) {
            first = &entry.first;
            break;
        }
    }
    if ((first == nullptr) != (found == table.end())) std::abort();
    if (first != nullptr && first != &found->first) std::abort();
    return 0;
}
