#pragma once
// Bounds of the Gen8 event areas as the controller hands them over: the
// live event block and the history read both walk entries whose sizes the
// controller writes, so every entry is taken only when it lies whole inside
// the bytes that hold it.

#include <cstddef>
#include <cstdint>

#include "libctlstore/Records.h"

namespace plugins {
namespace gen8areas {

// The argument record at `at` of an area of `size` bytes, or null when its
// header or the length it gives itself reaches past the area: the decoder
// copies the record's data up to that length.
inline const unsigned char* wholeArgumentRecord(const unsigned char* area, std::size_t size, std::size_t at)
{
    namespace arg = records::vx8_argument_record;
    if (area == nullptr || at > size || size - at < arg::DATA) return nullptr;
    const std::uint64_t length = records::get(area + at, arg::length);
    return length <= size - at ? area + at : nullptr;
}

}  // namespace gen8areas
}  // namespace plugins
