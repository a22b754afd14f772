// A dedicated spare's drive groups are named by their numbers in the
// drive-group list, never by an array reference, and only where the spare
// serves every array of the group.

#include <gtest/gtest.h>

#include "libwebplugins/kit/SpareGroups.h"

namespace {

using plugins::sparegroups::GroupArrays;
using plugins::sparegroups::numberOf;
using plugins::sparegroups::protectedGroups;

TEST(SpareGroups, AGroupIsNamedByItsPlaceWhenTheSpareServesAllOfItsArrays)
{
    // Groups known by the first arrays 1, 4 and 7; 4 spans arrays 4 and 5.
    const GroupArrays groups = {{1, {1}}, {4, {4, 5}}, {7, {7}}};
    const struct {
        std::vector<std::uint16_t> served;
        std::vector<std::uint16_t> named;
    } cases[] = {
        {{1}, {0}},
        {{7}, {2}},
        {{4, 5}, {1}},
        {{5, 4}, {1}},
        {{4}, {}},  // half of a spanned group protects none
        {{1, 7}, {0, 2}},
        {{2, 3}, {}},
        {{}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(protectedGroups(groups, c.served), c.named) << c.served.size() << " arrays served";
    EXPECT_TRUE(protectedGroups(GroupArrays(), {0, 1}).empty());
}

TEST(SpareGroups, AnArrayIsInTheGroupThatSpansIt)
{
    const GroupArrays groups = {{1, {1}}, {4, {4, 5}}, {7, {7}}};
    const struct {
        std::uint16_t array;
        bool held;
        std::uint16_t number;
    } cases[] = {{1, true, 0}, {5, true, 1}, {7, true, 2}, {3, false, 0}, {0xFF, false, 0}};
    for (const auto& c : cases) {
        std::uint16_t number = 99;
        EXPECT_EQ(numberOf(groups, c.array, number), c.held) << "array " << c.array;
        if (c.held) {
            EXPECT_EQ(number, c.number) << "array " << c.array;
        }
    }
}

}  // namespace
