// Firmware lists and device bitmaps read only within their buffers: what a
// list view yields for lists whose headers agree with their buffers and
// for those that claim more, or shorter elements, than they hold; and the
// one bitmap expansion, alone and through slot 158.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "libctlstore/Records.h"
#include "libctlstore/gen8/Gen8SlotDeclarations.h"

namespace {

using namespace records;

// A Gen8 array of `claimed` elements of `stride` bytes in a buffer of
// `length` bytes; element i starts with the byte i + 1.
std::vector<unsigned char> gen8Array(std::uint16_t claimed, std::uint16_t stride, std::size_t length)
{
    std::vector<unsigned char> buffer(length, 0);
    put(buffer.data(), vx8_array_header::count, claimed);
    put(buffer.data(), vx8_array_header::elementSize, stride);
    for (std::size_t i = 0; vx8_array_header::SIZE + stride * (i + 1) <= length && stride != 0; ++i)
        buffer[vx8_array_header::SIZE + stride * i] = static_cast<unsigned char>(i + 1);
    return buffer;
}

TEST(FirmwareLists, AViewYieldsOnlyWholeElementsInsideItsBuffer)
{
    struct Case {
        const char* what;
        std::uint16_t claimed, stride;
        std::size_t length;
        std::uint32_t record;
        std::uint32_t size;
        bool sound, overclaims, shortElements;
    };
    const Case cases[] = {
        {"a list its buffer holds", 3, 16, 8 + 3 * 16, 16, 3, true, false, false},
        {"a buffer longer than the list", 2, 16, 200, 16, 2, true, false, false},
        {"elements longer than their record", 2, 24, 8 + 2 * 24, 16, 2, true, false, false},
        {"an empty list", 0, 16, 8, 16, 0, true, false, false},
        {"more claimed than the buffer holds", 5, 16, 8 + 2 * 16, 16, 2, false, true, false},
        {"a last element cut by the buffer's end", 3, 16, 8 + 2 * 16 + 15, 16, 2, false, true, false},
        {"elements shorter than their record", 3, 8, 8 + 3 * 16, 16, 0, false, false, true},
        {"elements of no size", 3, 0, 64, 1, 0, false, false, true},
        {"an empty list of short elements", 0, 8, 8, 16, 0, true, false, false},
    };
    for (const Case& c : cases) {
        const std::vector<unsigned char> buffer = gen8Array(c.claimed, c.stride, c.length);
        const ListView view(buffer.data(), buffer.size(), lists::GEN8_ARRAY, c.record);
        EXPECT_EQ(view.size(), c.size) << c.what;
        EXPECT_EQ(view.sound(), c.sound) << c.what;
        EXPECT_EQ(view.overclaims(), c.overclaims) << c.what;
        EXPECT_EQ(view.shortElements(), c.shortElements) << c.what;
        EXPECT_EQ(view.claimed(), c.claimed) << c.what;
        EXPECT_LE(view.usedBytes(), buffer.size()) << c.what;
        for (std::uint32_t i = 0; i < view.size(); ++i) EXPECT_EQ(view[i][0], i + 1) << c.what << " element " << i;
    }
}

TEST(FirmwareLists, TheCopyOfAGen8CountReachesNoFurtherThanTheWholeElements)
{
    struct Case {
        const char* what;
        std::uint16_t claimed, present;
        std::size_t length;
        std::uint32_t expected;
    };
    const Case cases[] = {
        {"fewer present than listed", 4, 2, 8 + 4 * 16, 2},
        {"as many present as listed", 3, 3, 8 + 3 * 16, 3},
        {"more present than listed", 2, 9, 8 + 4 * 16, 2},
        {"more present than the buffer holds", 6, 6, 8 + 3 * 16, 3},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> buffer = gen8Array(c.claimed, 16, c.length);
        put(buffer.data(), vx8_array_header::countCopy, c.present);
        EXPECT_EQ(gen8Present(ListView(buffer.data(), buffer.size(), lists::GEN8_ARRAY, 16)), c.expected) << c.what;
    }
    EXPECT_EQ(gen8Present(ListView()), 0u);
}

TEST(FirmwareLists, NoBufferOrOneShorterThanItsHeaderIsNoList)
{
    const ListView none(nullptr, 100, lists::GEN8_ARRAY, 8);
    EXPECT_FALSE(none.present());
    EXPECT_FALSE(none.sound());
    EXPECT_EQ(none.size(), 0u);
    const std::vector<unsigned char> buffer = gen8Array(4, 8, 64);
    const ListView cut(buffer.data(), 6, lists::GEN8_ARRAY, 8);
    EXPECT_FALSE(cut.present());
    EXPECT_EQ(cut.size(), 0u);
}

TEST(FirmwareLists, TheProfileListTakesItsElementSizeFromItsHeader)
{
    namespace pl = qx_profile_list;
    std::vector<unsigned char> list(pl::entryOffset(2), 0);
    put(list.data(), pl::profileCount, 2);
    put(list.data(), pl::profileSize, pl::PROFILE_SIZE);
    EXPECT_TRUE(ListView(list.data(), list.size(), lists::PROFILES, pl::PROFILE_SIZE).sound());
    put(list.data(), pl::profileCount, 3);
    EXPECT_TRUE(ListView(list.data(), list.size(), lists::PROFILES, pl::PROFILE_SIZE).overclaims());
    put(list.data(), pl::profileCount, 2);
    put(list.data(), pl::profileSize, 32);
    EXPECT_TRUE(ListView(list.data(), list.size(), lists::PROFILES, pl::PROFILE_SIZE).shortElements());
}

// A bitmap of `validBits` with the given bytes of its words set, in a
// buffer of `length` bytes (0: exactly its words).
std::vector<unsigned char> bitmapOf(std::uint16_t validBits, std::vector<std::pair<std::size_t, unsigned char>> bytes,
                                    std::size_t length = 0)
{
    std::vector<unsigned char> bitmap(length != 0 ? length : bitmapLength(validBits), 0);
    put(bitmap.data(), qx8_bitmap::validBits, validBits);
    for (const auto& b : bytes)
        if (qx8_bitmap::WORDS + b.first < bitmap.size()) bitmap[qx8_bitmap::WORDS + b.first] = b.second;
    return bitmap;
}

TEST(FirmwareLists, ABitmapExpandsOverTheWordsItsValidBitsNeedAndItsBufferHolds)
{
    struct Case {
        const char* what;
        std::vector<unsigned char> bitmap;
        std::vector<std::uint32_t> ids;
        bool whole;
    };
    const Case cases[] = {
        {"no valid bits", bitmapOf(0, {{0, 0xFF}}, 8), {}, true},
        {"bits below the valid count", bitmapOf(6, {{0, 0x25}}), {0, 2, 5}, true},
        {"padding bits past the valid count in its last word", bitmapOf(6, {{0, 0x41}, {3, 0x80}}), {0, 6, 31}, true},
        {"a full last word", bitmapOf(64, {{4, 0x01}, {7, 0x80}}), {32, 63}, true},
        {"more set bits than valid bits",
         bitmapOf(3, {{0, 0xFF}, {1, 0xFF}, {2, 0xFF}, {3, 0xFF}}),
         [] {
             std::vector<std::uint32_t> all;
             for (std::uint32_t i = 0; i < 32; ++i) all.push_back(i);
             return all;
         }(),
         true},
        {"words past the valid count are not read", bitmapOf(8, {{0, 0x02}, {4, 0xFF}}, 16), {1}, true},
        {"words its buffer does not hold", bitmapOf(96, {{0, 0x01}, {4, 0x01}, {8, 0x01}}, 12), {0, 32}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(bitmapIds(c.bitmap.data(), c.bitmap.size()), c.ids) << c.what;
        EXPECT_EQ(bitmapWhole(c.bitmap.data(), c.bitmap.size()), c.whole) << c.what;
    }
    EXPECT_TRUE(bitmapIds(nullptr, 100).empty());
}

TEST(FirmwareLists, Slot158WritesNoMoreIdsThanTheWordsOfTheValidBitsHold)
{
    // Three valid bits, every bit of the one word set: 32 ids, and the
    // room after them untouched.
    std::vector<unsigned char> bitmap = bitmapOf(3, {{0, 0xFF}, {1, 0xFF}, {2, 0xFF}, {3, 0xFF}});
    constexpr std::uint32_t UNTOUCHED = 0xDEADBEEF;
    std::vector<std::uint32_t> ids(40, UNTOUCHED);
    std::uint32_t count = 0;
    ASSERT_EQ(getPersistentIdsList(bitmap.data(), ids.data(), &count), 0);
    EXPECT_EQ(count, 32u);
    EXPECT_EQ(ids[31], 31u);
    for (std::size_t i = 32; i < ids.size(); ++i) EXPECT_EQ(ids[i], UNTOUCHED) << i;
}

}  // namespace
