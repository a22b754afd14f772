// A spare's drive groups by their numbers in the drive-group list.

#include "libwebplugins/kit/SpareGroups.h"

#include <algorithm>

namespace plugins {
namespace sparegroups {

std::vector<std::uint16_t> protectedGroups(const GroupArrays& groups, const std::vector<std::uint16_t>& spareArrays)
{
    std::vector<std::uint16_t> numbers;
    for (const auto& group : groups) {
        std::vector<std::uint16_t> covered;
        for (std::uint16_t array : group.second)
            for (std::uint16_t served : spareArrays)
                if (served == array) covered.push_back(array);
        if (covered.empty()) continue;
        // The group whose arrays are exactly those covered: a spare that
        // serves only some arrays of a group protects none.
        std::uint16_t number = 0;
        for (const auto& candidate : groups) {
            const bool same = candidate.second.size() == covered.size() &&
                              std::all_of(candidate.second.begin(), candidate.second.end(), [&](std::uint16_t array) {
                                  return std::find(covered.begin(), covered.end(), array) != covered.end();
                              });
            if (same) {
                numbers.push_back(number);
                break;
            }
            ++number;
        }
    }
    return numbers;
}

bool numberOf(const GroupArrays& groups, std::uint16_t array, std::uint16_t& number)
{
    number = 0;
    for (const auto& group : groups) {
        if (std::find(group.second.begin(), group.second.end(), array) != group.second.end()) return true;
        ++number;
    }
    return false;
}

}  // namespace sparegroups
}  // namespace plugins
