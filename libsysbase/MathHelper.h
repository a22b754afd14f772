#pragma once
// Packing of two small numbers into one identifier and back.
//
// Free-space id: drive group x 1024 + free-space index (index 0 to 1023 in
// the low 10 bits). Power pairing: 2^a x 3^b.

#include <cstdint>

namespace utils {

class MathHelper {
public:
    static std::int64_t pairedFreeSpaceId(unsigned short driveGroup, unsigned short index);
    // Returns the index; the drive group gets bits 10 and up, cut to 16 bits.
    static double unpairedFreeSpaceId(std::uint64_t id, unsigned short& driveGroup);

    // Defined for a up to 63 and b up to 40. A power that does not fit 64
    // bits yields 0; products that overflow wrap.
    static std::uint64_t pairNumber(unsigned short a, unsigned short b);
    // Returns b for n = pairNumber(a, b); 0 where no b exists (n below 2^a,
    // a above 63).
    static double unpairNumber(std::uint64_t n, unsigned short a);
};

}  // namespace utils
