#pragma once
// The drive groups a dedicated hot spare protects, as the drive-group
// routes of both generations number them. A drive group is known by the
// first array of the first logical drive that spans it and holds the
// arrays that drive spans; the groups are numbered from 0 in ascending
// order of that first array, so a group's number is its place, not an
// array reference. A spare names a group only when it is dedicated to
// every array of it.

#include <cstdint>
#include <map>
#include <vector>

namespace plugins {
namespace sparegroups {

// Each drive group's arrays, keyed by its first array.
typedef std::map<std::uint16_t, std::vector<std::uint16_t>> GroupArrays;

// The numbers of the groups a spare dedicated to `spareArrays` protects
// whole, in ascending order of the groups.
std::vector<std::uint16_t> protectedGroups(const GroupArrays& groups, const std::vector<std::uint16_t>& spareArrays);

// The number of the group holding `array`, into `number`; false when no
// group holds it.
bool numberOf(const GroupArrays& groups, std::uint16_t array, std::uint16_t& number);

}  // namespace sparegroups
}  // namespace plugins
