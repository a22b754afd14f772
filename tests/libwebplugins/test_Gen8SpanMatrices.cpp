// The span matrices of a Gen8 controller's spanned RAID levels: which
// total drive counts a new virtual drive may have and into how many spans
// each divides. The newer controllers put no cap on a span's drives but
// an R10 span's, and lay out the spans of an R10 group too wide for one.

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libsysbase/Json.h"
#include "libwebplugins/gen8/ControllerGen8RaidPlugin.h"

namespace {

using plugins::ControllerGen8RaidPlugin;
typedef std::vector<std::vector<double>> Depths;

std::vector<double> numbers(const json::Array& a)
{
    std::vector<double> out;
    for (const json::UnknownElement& e : a) out.push_back(static_cast<const json::Number&>(e).Value());
    return out;
}
Depths lists(const json::Array& a)
{
    Depths out;
    for (const json::UnknownElement& e : a) out.push_back(numbers(e));
    return out;
}

TEST(Gen8SpanMatrices, EachLevelCountsFromItsStartAndKeepsItsSpanRule)
{
    const auto raid60 = [](std::uint8_t minimum) {
        return [minimum](std::uint16_t most, json::Object& m) {
            ControllerGen8RaidPlugin::populateRaid60Matrix(most, m, minimum);
        };
    };
    const auto raid10 = [](std::uint16_t most, json::Object& m) { ControllerGen8RaidPlugin::populateRaid10Matrix(most, m); };
    const struct {
        const char* name;
        std::function<void(std::uint16_t, json::Object&)> populate;
        std::uint16_t maximum;
        std::vector<double> counts;
        Depths depths;
    } cases[] = {
        {"R00: every divisor, 11 and 13 left out",
         &ControllerGen8RaidPlugin::populateRaid00Matrix,
         13,
         {2, 3, 4, 5, 6, 7, 8, 9, 10, 12},
         {{2}, {3}, {2, 4}, {5}, {2, 3, 6}, {7}, {2, 4, 8}, {3}, {2, 5}, {2, 3, 4, 6}}},
        {"R00 below its start", &ControllerGen8RaidPlugin::populateRaid00Matrix, 1, {}, {}},
        {"R10: even counts as one span", raid10, 9, {4, 6, 8}, {{1}, {1}, {1}}},
        {"R10 below its start", raid10, 3, {}, {}},
        {"R50: three drives a span, odd primes out",
         &ControllerGen8RaidPlugin::populateRaid50Matrix,
         16,
         {6, 8, 9, 10, 12, 14, 15, 16},
         {{2}, {2}, {3}, {2}, {2, 3, 4}, {2}, {3, 5}, {2, 4}}},
        {"R60 with four a span", raid60(4), 16, {8, 10, 12, 14, 15, 16}, {{2}, {2}, {2, 3}, {2}, {3}, {2, 4}}},
        {"R60 with one a span passes over odd primes", raid60(1), 9, {2, 4, 6, 8, 9},
         {{2}, {2, 4}, {2, 3, 6}, {2, 4, 8}, {3}}},
        {"R60 with no minimum starts at 0", raid60(0), 4, {0, 2, 4}, {{2, 3, 4, 5, 6, 7, 8}, {2}, {2, 4}}},
    };
    for (const auto& c : cases) {
        json::Object matrix;
        c.populate(c.maximum, matrix);
        EXPECT_EQ(numbers(matrix["allowedPDCount"]), c.counts) << c.name;
        EXPECT_EQ(lists(matrix["spanDepthPerPDCount"]), c.depths) << c.name;
    }

    // Unlike the older controllers', a span may hold more than 32 drives.
    json::Object wide;
    ControllerGen8RaidPlugin::populateRaid00Matrix(130, wide);
    EXPECT_EQ(lists(wide["spanDepthPerPDCount"]).back(), (std::vector<double>{2, 5}));  // 130
    json::Object r50;
    ControllerGen8RaidPlugin::populateRaid50Matrix(300, r50);
    EXPECT_EQ(lists(r50["spanDepthPerPDCount"]).back(), (std::vector<double>{2, 3, 4, 5, 6}));  // 300

    // An R10 span holds 32 drives at most: a wider group is offered only in
    // the span counts whose spans are even and hold no more, within the
    // controller's spans; a count of none (34, 38) is not offered.
    json::Object wideR10;
    ControllerGen8RaidPlugin::populateRaid10Matrix(40, wideR10, 8);
    const std::vector<double> wideCounts = numbers(wideR10["allowedPDCount"]);
    const Depths wideDepths = lists(wideR10["spanDepthPerPDCount"]);
    ASSERT_EQ(wideCounts.size(), 17u);
    EXPECT_EQ(std::vector<double>(wideCounts.end() - 3, wideCounts.end()), (std::vector<double>{32, 36, 40}));
    EXPECT_EQ(Depths(wideDepths.end() - 3, wideDepths.end()), (Depths{{1}, {2, 3, 6}, {2, 4, 5}}));

    json::Object r10;
    ControllerGen8RaidPlugin::populateRaid10Matrix(6, r10);
    json::Array distribution;
    ControllerGen8RaidPlugin::wrapSpanMatrix(r10, distribution);
    ASSERT_EQ(distribution.Size(), 2u);
    const json::Object& second = distribution[1];
    EXPECT_EQ(static_cast<const json::Number&>(second["count"]).Value(), 6);
    EXPECT_EQ(numbers(second["possibleSpanCount"]), (std::vector<double>{1}));
}

}  // namespace
