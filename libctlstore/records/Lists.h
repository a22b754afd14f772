#pragma once
// Firmware lists and device bitmaps seen in place, within the buffer that
// holds them. A list's header says how many elements follow and how long
// each is; both come from the controller, so neither is trusted further
// than the buffer reaches: a view yields only whole elements inside the
// buffer, yields none when the header's element size is below the record
// an element is read as, and says when the header claims more than the
// buffer holds, so that the reader can answer as for a failed read.
//
//   const records::ListView list(data, length, records::lists::GEN8_ARRAY, RECORD_SIZE);
//   if (!list.sound()) return failed();
//   for (std::uint32_t i = 0; i < list.size(); ++i) read(list[i]);
//
// A bitmap of device ids expands likewise, over no more words than its
// valid-bit count needs and the buffer holds.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "libctlstore/records/Controller.h"
#include "libctlstore/records/Field.h"
#include "libctlstore/records/Gen8.h"

namespace records {

// Where a list's header keeps its count and its element size; an element
// size field of width 0 means every element is `fixedSize` bytes.
struct ListLayout {
    std::uint32_t headerSize;
    Field count;
    Field elementSize;
    std::uint32_t fixedSize;
};

namespace lists {
// Every Gen8 DCMD array: count at 2, element size at 6, elements from 8.
constexpr ListLayout GEN8_ARRAY{vx8_array_header::SIZE, vx8_array_header::count, vx8_array_header::elementSize, 0};
// The Gen8 allocation-unit arrays of a drive: their count is the low half
// of the word at 4.
constexpr ListLayout GEN8_UNITS{qx8_pd_au_info::FIRST, vx8_array_header::countCopy, qx8_pd_au_info::entrySize, 0};
// The Gen8 controller list of library command 3.
constexpr ListLayout GEN8_CONTROLLERS{vx8_ctrl_list::HEADER_SIZE, vx8_ctrl_list::count, vx8_ctrl_list::entrySize, 0};
// The Gen8 component versions: the package's own fields, then the components.
constexpr ListLayout GEN8_COMPONENTS{qx8_component_versions::HEAD, qx8_component_versions::count,
                                     qx8_component_versions::entrySize, 0};
// The controller profile list of the older generation.
constexpr ListLayout PROFILES{qx_profile_list::HEADER_SIZE, qx_profile_list::profileCount,
                              qx_profile_list::profileSize, 0};
}  // namespace lists

// The least an element must hold for each of these fields to be read.
constexpr std::uint32_t reach(std::initializer_list<Field> fields)
{
    std::uint32_t end = 0;
    for (const Field& field : fields)
        if (field.end() > end) end = field.end();
    return end;
}

class ListView {
public:
    ListView() {}
    // `length` is the buffer's real length; `recordSize` the least an
    // element must hold to be read as its record.
    ListView(const void* data, std::size_t length, const ListLayout& layout, std::uint32_t recordSize)
    {
        if (data == nullptr || length < layout.headerSize) return;
        m_data = static_cast<const unsigned char*>(data);
        m_header = layout.headerSize;
        m_claimed = std::uint32_t(get(data, layout.count));
        m_stride = layout.elementSize.width == 0 ? layout.fixedSize : std::uint32_t(get(data, layout.elementSize));
        if (m_stride == 0 || m_stride < recordSize) {
            m_short = m_claimed != 0;
            return;
        }
        const std::size_t room = (length - m_header) / m_stride;
        m_size = room < m_claimed ? std::uint32_t(room) : m_claimed;
    }

    // A list as the command layer hands it out: the layer has checked its
    // header against the buffer it read the list into, so the list is as
    // long as its header says.
    static ListView handedOut(const void* data, const ListLayout& layout, std::uint32_t recordSize)
    {
        if (data == nullptr) return ListView();
        const std::size_t stride =
            layout.elementSize.width == 0 ? layout.fixedSize : std::size_t(get(data, layout.elementSize));
        return ListView(data, layout.headerSize + stride * std::size_t(get(data, layout.count)), layout, recordSize);
    }

    bool present() const { return m_data != nullptr; }
    // The header's element size is below the record: nothing is read.
    bool shortElements() const { return m_short; }
    // The header claims more elements than the buffer holds.
    bool overclaims() const { return !m_short && m_size < m_claimed; }
    // A list that is there, with elements as long as their record, all
    // of which the buffer holds.
    bool sound() const { return present() && !m_short && m_size == m_claimed; }

    std::uint32_t claimed() const { return m_claimed; }
    // The whole elements inside the buffer (none for short elements).
    std::uint32_t size() const { return m_size; }
    std::uint32_t stride() const { return m_stride; }
    const unsigned char* data() const { return m_data; }
    const unsigned char* operator[](std::uint32_t i) const { return m_data + m_header + std::size_t(m_stride) * i; }
    // The header and the whole elements: what a copy of the list takes.
    std::size_t usedBytes() const { return m_data == nullptr ? 0 : m_header + std::size_t(m_stride) * m_size; }

private:
    const unsigned char* m_data = nullptr;
    std::uint32_t m_header = 0;
    std::uint32_t m_claimed = 0;
    std::uint32_t m_stride = 0;
    std::uint32_t m_size = 0;
    bool m_short = false;
};

// A Gen8 array as the command layer hands it out, read as `recordSize`-byte
// records.
inline ListView gen8List(const void* data, std::uint32_t recordSize)
{
    return ListView::handedOut(data, lists::GEN8_ARRAY, recordSize);
}

// Whether a Gen8 logical drive's progress list names the operation (a
// qx8_ld_operation code) in one of its entries: whole progress records
// behind the list's header, each entry's fields placed from the list's
// start.
inline bool gen8ProgressNames(const void* list, std::uint8_t operation)
{
    const ListView entries = gen8List(list, vx8_ld_progress::SIZE - vx8_array_header::SIZE);
    for (std::uint32_t i = 0; i < entries.size(); ++i)
        if (get(entries.data() + std::size_t(entries.stride()) * i, vx8_ld_progress::operation) == operation)
            return true;
    return false;
}

// The elements of a Gen8 array the copy of its count says are present,
// never past the whole elements the view holds.
inline std::uint32_t gen8Present(const ListView& list)
{
    if (!list.present()) return 0;
    const std::uint32_t present = std::uint32_t(get(list.data(), vx8_array_header::countCopy));
    return present < list.size() ? present : list.size();
}

// A device-id bitmap: the words its valid-bit count needs, as far as
// `length` bytes hold them.
inline std::uint32_t bitmapWords(const void* bitmap, std::size_t length)
{
    if (bitmap == nullptr || length < qx8_bitmap::WORDS) return 0;
    const std::uint32_t needed = qx8_bitmap::words(std::uint32_t(get(bitmap, qx8_bitmap::validBits)));
    const std::size_t held = (length - qx8_bitmap::WORDS) / 4;
    return held < needed ? std::uint32_t(held) : needed;
}

// Whether the buffer holds every word the valid-bit count needs.
inline bool bitmapWhole(const void* bitmap, std::size_t length)
{
    return bitmap != nullptr && length >= qx8_bitmap::WORDS &&
           bitmapWords(bitmap, length) == qx8_bitmap::words(std::uint32_t(get(bitmap, qx8_bitmap::validBits)));
}

// Visits the number of every set bit of those words, lowest first. Bits
// past the valid-bit count in its last word are visited too, as the
// firmware sets them.
template <typename Visit>
void forEachBitmapId(const void* bitmap, std::size_t length, Visit visit)
{
    const std::uint32_t words = bitmapWords(bitmap, length);
    const unsigned char* bytes = static_cast<const unsigned char*>(bitmap) + qx8_bitmap::WORDS;
    for (std::uint32_t byte = 0; byte < words * 4; ++byte)
        for (std::uint32_t bit = 0; bit < 8; ++bit)
            if (bytes[byte] & (1u << bit)) visit(byte * 8 + bit);
}

inline std::vector<std::uint32_t> bitmapIds(const void* bitmap, std::size_t length)
{
    std::vector<std::uint32_t> ids;
    forEachBitmapId(bitmap, length, [&](std::uint32_t id) { ids.push_back(id); });
    return ids;
}

// The bytes a bitmap of this many valid bits takes: its header and words.
constexpr std::uint32_t bitmapLength(std::uint32_t validBits)
{
    return qx8_bitmap::WORDS + 4 * qx8_bitmap::words(validBits);
}

}  // namespace records
