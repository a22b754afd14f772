#pragma once
// The device ids a Gen8 query list's bitmap names, expanded by the command
// table's slot 158 into room for every bit of the words the bitmap's
// valid-bit count needs (the slot writes the set bits past that count in
// the last word too, so room for the valid bits alone is not enough).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "libctlstore/CommandHelper.h"

namespace plugins {
namespace gen8 {

// A bitmap as the command layer hands it out: its buffer holds every word
// its valid-bit count needs.
constexpr std::size_t HANDED_OUT = ~std::size_t(0);

// The ids, lowest first; none for no bitmap, no valid bits, a bitmap whose
// words `length` bytes do not hold, or a failed expansion (whose status,
// or 0, goes to `status` when given).
std::vector<std::uint32_t> persistentIds(const _COMMAND_HELPER_INFO_8& table, const void* bitmap,
                                         std::size_t length = HANDED_OUT, int* status = nullptr);

}  // namespace gen8
}  // namespace plugins
