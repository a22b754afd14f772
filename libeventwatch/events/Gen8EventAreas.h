#pragma once
// Bounds of the Gen8 event areas as the controller hands them over: the
// live event block and the history read both walk entries whose sizes the
// controller writes, so every entry is taken only when it lies whole inside
// the bytes that hold it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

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
// starts at 4, cut to its room), so that it ends where the entry ends, and
// `step` becomes 4 + L; false, with nothing copied, when the entry does not
// lie whole inside the area.
inline bool descriptionEntry(const unsigned char* area, std::size_t size, std::size_t at,
                             unsigned char (&record)[records::qx8_evt_description::SIZE], std::size_t& step)
{
    namespace D = records::qx8_evt_description;
    namespace block = records::vx8_event_block;
    if (area == nullptr || at > size) return false;
    const std::size_t length = block::entryLength(block::PRINT_BUFFER, area, size, at);
    if (length == 0) return false;
    std::fill(record, record + D::SIZE, 0);
    std::copy(area + at + 4, area + at + 4 + std::min<std::size_t>(length - 4, D::text.width - 1),
              record + D::text.offset);
    step = length;
    return true;
}

// The print string at `at` of a batch's string area of `size` bytes: a
// length byte that counts the entry's four bytes, its text and the text's
// NUL, then the text from 4. `text` is the entry's own text, up to a NUL
// within it; `step` its length. An empty entry (length 0: a library that
// leaves the print strings empty) and one that does not lie whole inside
// the area give no text and no step.
inline void printString(const unsigned char* area, std::size_t size, std::size_t at, std::string& text,
                        std::size_t& step)
{
    namespace block = records::vx8_event_block;
    text.clear();
    step = 0;
    if (area == nullptr || at > size) return;
    const std::size_t length = block::entryLength(block::STRING_BUFFER, area, size, at);
    if (length == 0) return;
    step = length;
    if (length <= 4) return;
    const char* start = reinterpret_cast<const char*>(area + at + 4);
    const void* nul = std::memchr(start, 0, length - 4);
    text.assign(start, nul == nullptr ? length - 4 : static_cast<const char*>(nul) - start);
}

}  // namespace gen8areas
}  // namespace plugins
