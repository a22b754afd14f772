/*
 * Packs two small numbers into one, by decimal arithmetic on 1024 or by powers of 2 and 3, and
 * takes them apart again. Nothing is stored, so unpairNumber needs the same a that pairNumber was
 * given.
 */
#include "libsysbase/MathHelper.h"

#include <cmath>

namespace utils {

namespace {

constexpr double LN_3 = 1.0986122886681098;
constexpr unsigned short MAX_POWER_OF_2 = 63;
// 3^40 is the highest power of 3 below 2^64.
constexpr unsigned short MAX_POWER_OF_3 = 40;

}  // namespace

std::int64_t MathHelper::pairedFreeSpaceId(unsigned short driveGroup, unsigned short index)
{
    const int id = static_cast<int>(driveGroup) * 1024 + static_cast<int>(index);
    return id;
}

double MathHelper::unpairedFreeSpaceId(std::uint64_t id, unsigned short& driveGroup)
{
    driveGroup = static_cast<unsigned short>(id >> 10);
    return static_cast<double>(id & 1023);
}

std::uint64_t MathHelper::pairNumber(unsigned short a, unsigned short b)
{
    if (a > MAX_POWER_OF_2 || b > MAX_POWER_OF_3) return 0;
    // Both powers go through double precision: from 3^34 on the factor is
    // the nearest double, not the exact power.
    const std::uint64_t powerOf2 = static_cast<std::uint64_t>(std::pow(2.0, a));
    const std::uint64_t powerOf3 = static_cast<std::uint64_t>(std::pow(3.0, b));
    return powerOf2 * powerOf3;
}

double MathHelper::unpairNumber(std::uint64_t n, unsigned short a)
{
    if (a > MAX_POWER_OF_2) return 0;
    const std::uint64_t q = n / static_cast<std::uint64_t>(std::pow(2.0, a));
    if (q == 0) return 0;
    // For n = 108 and a = 2, q is 27 and ln 27 / ln 3 gives 3. Rounding up lifts a quotient that
    // lands just below b.
    return std::ceil(std::log(static_cast<double>(q)) / LN_3);
}

}  // namespace utils
