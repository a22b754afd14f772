#pragma once
// What the handler groups of the older drive plugin share, whichever file
// holds them: the record readers its texts, location and report all use.

#include <cstdint>
#include <cstring>
#include <string>

#include "libctlstore/Records.h"
#include "libsysbase/Conversion.h"

namespace plugins {
namespace physicaldisk {

const std::uint16_t DIRECT_ATTACHED = 0xFFFF;

// U8ArrayToString over a field of the record.
inline std::string packed(const void* record, const records::Field& field)
{
    unsigned char copy[64] = {};
    const std::uint32_t n = field.width < sizeof copy ? field.width : sizeof copy;
    std::memcpy(copy, static_cast<const unsigned char*>(record) + field.offset, n);
    return utils::Conversion::U8ArrayToString(copy, int(n));
}

inline bool bit(const void* record, const records::Field& field) { return records::get(record, field) != 0; }

inline std::string hex(std::uint64_t value) { return utils::Conversion::U64ToHexString(value); }

}  // namespace physicaldisk
}  // namespace plugins
