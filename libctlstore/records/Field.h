#pragma once
// Layouts of the controller firmware records, shared by the command layer,
// the plugins and the simulated command libraries.
//
// Every record is an opaque byte block of its exact size; its fields are
// data (offset, width, bits), so that one definition serves the readers,
// the table-driven decoders and the builders of the simulator. Integers are
// little-endian, as the controllers deliver them. A field is defined once;
// a record's field list is checked at compile time for fields that stick
// out of the record or overlap one another.
//
// This header holds the field primitives; the records live in one header
// per family beside it. To add a field: declare it in its record's
// namespace and append it to that record's FIELDS list. To add a record: a
// namespace with SIZE, its fields, FIELDS and the wellFormed check in its
// family's header, and a byte-block type with the record's C name.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace records {

// An integer field of `width` bytes (1, 2, 4 or 8) at `offset`, or a run of
// bytes (width above 8, text or an embedded block). A bit field names the
// integer that holds it and its bits: bitCount bits from bit bitLow.
struct Field {
    std::uint32_t offset;
    std::uint32_t width;
    std::uint8_t bitLow;
    std::uint8_t bitCount;
    const char* name;

    constexpr std::uint32_t end() const { return offset + width; }
    constexpr bool isInteger() const { return width == 1 || width == 2 || width == 4 || width == 8; }
};

constexpr Field u8(std::uint32_t offset, const char* name) { return {offset, 1, 0, 0, name}; }
constexpr Field u16(std::uint32_t offset, const char* name) { return {offset, 2, 0, 0, name}; }
constexpr Field u32(std::uint32_t offset, const char* name) { return {offset, 4, 0, 0, name}; }
constexpr Field u64(std::uint32_t offset, const char* name) { return {offset, 8, 0, 0, name}; }
constexpr Field bytes(std::uint32_t offset, std::uint32_t width, const char* name)
{
    return {offset, width, 0, 0, name};
}
constexpr Field bits(Field holder, std::uint8_t low, std::uint8_t count, const char* name)
{
    return {holder.offset, holder.width, low, count, name};
}

// `count` equal entries of `stride` bytes from `offset`; entry fields are
// declared relative to the entry and placed with at().
struct Table {
    std::uint32_t offset;
    std::uint32_t stride;
    std::uint32_t count;

    constexpr std::uint32_t end() const { return offset + stride * count; }
    constexpr std::uint32_t entry(std::uint32_t index) const { return offset + stride * index; }
    constexpr Field at(std::uint32_t index, Field inner) const
    {
        return {entry(index) + inner.offset, inner.width, inner.bitLow, inner.bitCount, inner.name};
    }
};

// Compile-time check of a record's field list: every field lies inside the
// record, integers have an integer width, bits fit their holder, and two
// fields share bytes only as disjoint bit fields of one holder.
template <std::size_t N>
constexpr bool wellFormed(const Field (&fields)[N], std::uint32_t size)
{
    for (std::size_t i = 0; i < N; ++i) {
        const Field& a = fields[i];
        if (a.width == 0 || a.end() > size) return false;
        if (a.bitCount != 0 && (!a.isInteger() || a.bitLow + a.bitCount > a.width * 8)) return false;
        for (std::size_t j = i + 1; j < N; ++j) {
            const Field& b = fields[j];
            const bool overlap = a.offset < b.end() && b.offset < a.end();
            if (!overlap) continue;
            const bool sameHolder = a.offset == b.offset && a.width == b.width && a.bitCount != 0 && b.bitCount != 0;
            if (!sameHolder) return false;
            const bool bitsApart = a.bitLow + a.bitCount <= b.bitLow || b.bitLow + b.bitCount <= a.bitLow;
            if (!bitsApart) return false;
        }
    }
    return true;
}

constexpr bool fits(const Field& field, std::size_t size) { return field.end() <= size; }
constexpr bool fits(const Table& table, std::size_t size) { return table.end() <= size; }

// Reads an integer field; the caller has checked that the record holds it.
inline std::uint64_t get(const void* record, const Field& field)
{
    const unsigned char* p = static_cast<const unsigned char*>(record) + field.offset;
    std::uint64_t value = 0;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // The host keeps integers as the records do: the common widths are one
    // load each, rather than a byte at a time.
    switch (field.width) {
    case 1: value = p[0]; break;
    case 2: { std::uint16_t v; std::memcpy(&v, p, 2); value = v; break; }
    case 4: { std::uint32_t v; std::memcpy(&v, p, 4); value = v; break; }
    default:
        if (field.width >= 8) {
            std::memcpy(&value, p, 8);
        } else {
            for (std::uint32_t i = 0; i < field.width; ++i) value |= static_cast<std::uint64_t>(p[i]) << (8 * i);
        }
    }
#else
    for (std::uint32_t i = 0; i < field.width && i < 8; ++i) value |= static_cast<std::uint64_t>(p[i]) << (8 * i);
#endif
    if (field.bitCount != 0) {
        value >>= field.bitLow;
        if (field.bitCount < 64) value &= (std::uint64_t(1) << field.bitCount) - 1;
    }
    return value;
}

// Writes an integer field, keeping the other bits of a bit field's holder.
inline void put(void* record, const Field& field, std::uint64_t value)
{
    unsigned char* p = static_cast<unsigned char*>(record) + field.offset;
    const std::uint32_t width = field.width < 8 ? field.width : 8;
    if (field.bitCount != 0) {
        const std::uint64_t mask = (field.bitCount < 64 ? (std::uint64_t(1) << field.bitCount) - 1 : ~std::uint64_t(0))
                                   << field.bitLow;
        Field whole{field.offset, field.width, 0, 0, field.name};
        value = (get(record, whole) & ~mask) | ((value << field.bitLow) & mask);
    }
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    switch (width) {
    case 1: p[0] = static_cast<unsigned char>(value); return;
    case 2: { const std::uint16_t v = static_cast<std::uint16_t>(value); std::memcpy(p, &v, 2); return; }
    case 4: { const std::uint32_t v = static_cast<std::uint32_t>(value); std::memcpy(p, &v, 4); return; }
    case 8: std::memcpy(p, &value, 8); return;
    default: break;
    }
#endif
    for (std::uint32_t i = 0; i < width; ++i) p[i] = static_cast<unsigned char>(value >> (8 * i));
}

inline const unsigned char* at(const void* record, std::uint32_t offset)
{
    return static_cast<const unsigned char*>(record) + offset;
}
inline unsigned char* at(void* record, std::uint32_t offset) { return static_cast<unsigned char*>(record) + offset; }

}  // namespace records
