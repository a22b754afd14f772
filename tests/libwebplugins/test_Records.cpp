#include "libctlstore/Records.h"

#include "ConfigRecordBuilder.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(Records, IntegersAreLittleEndianWhateverTheirOffset)
{
    unsigned char record[16] = {};
    records::put(record, records::u16(1, "a"), 0x1234);
    records::put(record, records::u64(4, "b"), 0x0102030405060708ULL);
    EXPECT_EQ(0x34, record[1]);
    EXPECT_EQ(0x12, record[2]);
    EXPECT_EQ(0x08, record[4]);
    EXPECT_EQ(0x01, record[11]);
    EXPECT_EQ(0x1234u, records::get(record, records::u16(1, "a")));
    EXPECT_EQ(0x0102030405060708ULL, records::get(record, records::u64(4, "b")));
    records::put(record, records::u16(1, "a"), 0x123456);
    EXPECT_EQ(0x3456u, records::get(record, records::u16(1, "a"))) << "cut to the field's width";
}

TEST(Records, BitFieldsShareTheirHolder)
{
    const records::Field flags = records::u8(3, "flags");
    const records::Field low = records::bits(flags, 0, 1, "low");
    const records::Field middle = records::bits(flags, 2, 3, "middle");
    unsigned char record[4] = {0, 0, 0, 0xFF};
    records::put(record, middle, 0);
    EXPECT_EQ(0xE3, record[3]);
    records::put(record, middle, 5);
    EXPECT_EQ(5u, records::get(record, middle));
    EXPECT_EQ(1u, records::get(record, low));
    EXPECT_EQ(0xF7, record[3]);
}

TEST(Records, FieldListsAreCheckedForOverlapsAndSize)
{
    constexpr records::Field apart[] = {records::u16(0, "a"), records::u8(2, "b")};
    constexpr records::Field overlapping[] = {records::u16(0, "a"), records::u8(1, "b")};
    constexpr records::Field bitsApart[] = {records::bits(records::u8(0, "f"), 0, 2, "x"),
                                            records::bits(records::u8(0, "f"), 2, 2, "y")};
    constexpr records::Field bitsOverlapping[] = {records::bits(records::u8(0, "f"), 0, 3, "x"),
                                                  records::bits(records::u8(0, "f"), 2, 2, "y")};
    constexpr records::Field tooLong[] = {records::u32(2, "a")};
    static_assert(records::wellFormed(apart, 3), "");
    static_assert(!records::wellFormed(overlapping, 3), "");
    static_assert(records::wellFormed(bitsApart, 1), "");
    static_assert(!records::wellFormed(bitsOverlapping, 1), "");
    static_assert(!records::wellFormed(tooLong, 5), "");
    SUCCEED();
}

TEST(Records, TablesPlaceEntryFields)
{
    namespace ld = records::qx_ld_config;
    EXPECT_EQ(80u, ld::spans.at(0, ld::span::arrayRef).offset);
    EXPECT_EQ(64u + 24 * 7 + 8, ld::spans.at(7, ld::span::numBlocks).offset);
    EXPECT_EQ(records::qx_array_ext::SIZE, records::arrayLayoutFor(0).size);
    EXPECT_EQ(records::qx_array_ext::SIZE, records::arrayLayoutFor(544).size);
    EXPECT_EQ(records::qx_array::SIZE, records::arrayLayoutFor(288).size);
}

struct ViewCase {
    const char* name;
    std::size_t arrays;
    std::size_t lds;
    std::uint64_t claimedArrays;
    std::uint64_t claimedLds;
    std::size_t length;  // 0: the whole record
    std::size_t expectArrays;
    std::size_t expectLds;
};

TEST(Records, ConfigDataViewBelievesOnlyWholeRecordsInsideTheBuffer)
{
    const std::vector<ViewCase> cases = {
        {"as declared", 2, 3, 2, 3, 0, 2, 3},
        {"too many arrays: whatever follows is read as arrays", 2, 3, 9, 3, 0, 4, 0},
        {"too many logical drives", 2, 3, 2, 400, 0, 2, 3},
        {"buffer cut inside the last logical drive", 2, 3, 2, 3, 32 + 2 * 288 + 2 * 256 + 10, 2, 2},
        {"buffer cut inside an array", 2, 3, 2, 3, 32 + 288 + 5, 1, 0},
        {"header only", 0, 0, 0, 0, 32, 0, 0},
        {"shorter than the header", 0, 0, 0, 0, 31, 0, 0},
    };
    for (const ViewCase& c : cases) {
        std::vector<testing_records::ArraySpec> arrays(c.arrays, {1, 10, 1, 0});
        std::vector<testing_records::LdSpec> lds(c.lds, {0, 0, 0, 1, {}});
        std::vector<unsigned char> data = testing_records::buildConfig(false, arrays, lds);
        records::put(data.data(), records::qx_config_data::arrayCount, c.claimedArrays);
        records::put(data.data(), records::qx_config_data::ldCount, c.claimedLds);
        const records::ConfigDataView view(data.data(), c.length ? c.length : data.size());
        EXPECT_EQ(c.expectArrays, view.arrayCount()) << c.name;
        EXPECT_EQ(c.expectLds, view.ldCount()) << c.name;
        EXPECT_EQ(c.length != 31, view.valid()) << c.name;
    }
}

TEST(Records, ConfigDataViewStopsAtTheRecordsOwnTotalSize)
{
    std::vector<unsigned char> data =
        testing_records::buildConfig(true, {{1, 10, 1, 0}}, {{0, 0, 0, 1, {}}, {1, 0, 0, 1, {}}});
    records::put(data.data(), records::qx_config_data::totalSize, 32 + 544 + 256);
    const records::ConfigDataView view(data.data(), data.size());
    EXPECT_TRUE(view.extended());
    EXPECT_EQ(1u, view.ldCount());
    EXPECT_EQ(data.data() + 32 + 544, view.ld(0));
}

}  // namespace
