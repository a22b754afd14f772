#pragma once
// Bounds of the Gen8 event areas as the controller hands them over: the
// live event block and the history read both walk entries whose sizes the
// controller writes, so every entry is taken only when it lies whole inside
// the bytes that hold it.

#include <algorithm>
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

// The description entry at `at` of an area of `size` bytes: an unsigned
// 16-bit text length L, two more bytes, then the L bytes of the text. The
// text is copied into `record` (a zeroed description record, whose text
// starts at 4, cut to its room) and `step` becomes 4 + L; false, with
// nothing copied, when the entry does not lie whole inside the area.
inline bool descriptionEntry(const unsigned char* area, std::size_t size, std::size_t at,
                             unsigned char (&record)[records::qx8_evt_description::SIZE], std::size_t& step)
{
    namespace D = records::qx8_evt_description;
    if (area == nullptr || at > size || size - at < 4) return false;
    const std::size_t length = std::size_t(area[at]) | std::size_t(area[at + 1]) << 8;
    if (length > size - at - 4) return false;
    std::fill(record, record + D::SIZE, 0);
    std::copy(area + at + 4, area + at + 4 + std::min<std::size_t>(length, D::text.width - 1), record + D::text.offset);
    step = 4 + length;
    return true;
}

}  // namespace gen8areas
}  // namespace plugins
