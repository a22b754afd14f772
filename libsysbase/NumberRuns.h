#pragma once
// Sets of numbers kept as runs: sorted, disjoint pairs of first and last,
// no two of which meet (an event history's numbers given back, a queue's
// drops).

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace utils {

typedef std::vector<std::pair<long long, long long>> NumberRuns;

// Adds first..last, joined with every run it overlaps or meets; past `kept`
// runs the lowest go.
inline void addNumberRun(NumberRuns& runs, long long first, long long last, std::size_t kept = SIZE_MAX)
{
    auto at = std::lower_bound(runs.begin(), runs.end(), first - 1,
                               [](const std::pair<long long, long long>& run, long long n) { return run.second < n; });
    auto through = at;
    while (through != runs.end() && through->first <= last + 1) {
        first = std::min(first, through->first);
        last = std::max(last, through->second);
        ++through;
    }
    runs.insert(runs.erase(at, through), std::make_pair(first, last));
    if (runs.size() > kept) runs.erase(runs.begin());
}

// The runs of from..to that no run covers, in their order.
inline NumberRuns numbersNotIn(long long from, long long to, const NumberRuns& runs)
{
    NumberRuns left;
    auto run = std::lower_bound(runs.begin(), runs.end(), from,
                                [](const std::pair<long long, long long>& r, long long n) { return r.second < n; });
    for (; run != runs.end() && run->first <= to; ++run) {
        if (run->first > from) left.emplace_back(from, run->first - 1);
        from = std::max(from, run->second + 1);
    }
    if (from <= to) left.emplace_back(from, to);
    return left;
}

}  // namespace utils
