#pragma once
// An element of the automatic-configuration support lists (results 3 and
// 4 of the Gen8 automatic-configuration read): whether the mode is offered
// for the secondary setting rather than the primary one, and the mode's
// option word (bits 0-30 the mode, bit 31 its secure form).

#include <cstdint>

#include "libctlstore/records/Field.h"

namespace records {

namespace qx8_autocfg_support {
constexpr std::uint32_t SIZE = 8;
constexpr std::uint32_t SECURE = 0x80000000u;
constexpr Field secondary = bits(u8(0, "flags"), 0, 1, "isSecondaryAutoCfgOption");
constexpr Field option = u32(4, "autoCfgOption");
constexpr Field FIELDS[] = {secondary, option};
static_assert(wellFormed(FIELDS, SIZE), "automatic-configuration support element");
}  // namespace qx8_autocfg_support

}  // namespace records
