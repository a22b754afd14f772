#pragma once
// Small hand-made configuration records (_QX_CONFIG_DATA) for tests,
// written through the shared field definitions.

#include "libctlstore/Records.h"

#include <cstdint>
#include <vector>

namespace testing_records {

struct ArraySpec {
    std::uint16_t ref;
    std::uint64_t perDriveSize;
    std::uint16_t drives;
    std::uint16_t firstDeviceId;
};

struct SpanSpec {
    std::uint64_t start;
    std::uint64_t blocks;
    std::uint16_t arrayRef;
};

struct LdSpec {
    std::uint8_t targetId;
    std::uint8_t raidLevel;
    std::uint8_t stripeCode;
    std::uint8_t drivesPerSpan;
    std::vector<SpanSpec> spans;
};

// extended: 544-byte array records instead of 288-byte ones.
inline std::vector<unsigned char> buildConfig(bool extended, const std::vector<ArraySpec>& arrays,
                                              const std::vector<LdSpec>& lds)
{
    namespace cfg = records::qx_config_data;
    namespace ld = records::qx_ld_config;
    const records::ArrayLayout& A = extended ? records::ARRAY_EXT_LAYOUT : records::ARRAY_LAYOUT;
    const std::size_t ldOffset = cfg::ARRAYS_OFFSET + arrays.size() * A.size;
    std::vector<unsigned char> data(ldOffset + lds.size() * ld::SIZE, 0);

    records::put(data.data(), cfg::totalSize, data.size());
    records::put(data.data(), cfg::arrayCount, arrays.size());
    records::put(data.data(), cfg::arraySize, A.size);
    records::put(data.data(), cfg::ldCount, lds.size());
    records::put(data.data(), cfg::ldSize, ld::SIZE);

    for (std::size_t i = 0; i < arrays.size(); ++i) {
        unsigned char* array = data.data() + cfg::ARRAYS_OFFSET + i * A.size;
        records::put(array, A.perDriveSize, arrays[i].perDriveSize);
        records::put(array, A.driveCount, arrays[i].drives);
        records::put(array, A.arrayRef, arrays[i].ref);
        for (std::uint32_t d = 0; d < A.drives.count; ++d)
            records::put(array, A.drives.at(d, A.driveDeviceId),
                         d < arrays[i].drives ? arrays[i].firstDeviceId + d : 0xFFFF);
    }
    for (std::size_t i = 0; i < lds.size(); ++i) {
        unsigned char* config = data.data() + ldOffset + i * ld::SIZE;
        records::put(config, ld::targetId, lds[i].targetId);
        records::put(config, ld::primaryRaidLevel, lds[i].raidLevel);
        records::put(config, ld::stripeSize, lds[i].stripeCode);
        records::put(config, ld::numDrives, lds[i].drivesPerSpan);
        records::put(config, ld::spanDepth, lds[i].spans.size());
        for (std::size_t s = 0; s < lds[i].spans.size() && s < ld::spans.count; ++s) {
            const auto index = static_cast<std::uint32_t>(s);
            records::put(config, ld::spans.at(index, ld::span::startBlock), lds[i].spans[s].start);
            records::put(config, ld::spans.at(index, ld::span::numBlocks), lds[i].spans[s].blocks);
            records::put(config, ld::spans.at(index, ld::span::arrayRef), lds[i].spans[s].arrayRef);
        }
    }
    return data;
}

inline unsigned char* ldConfigAt(std::vector<unsigned char>& data, bool extended, std::size_t arrays, std::size_t index)
{
    const std::size_t arraySize = extended ? records::qx_array_ext::SIZE : records::qx_array::SIZE;
    return data.data() + records::qx_config_data::ARRAYS_OFFSET + arrays * arraySize +
           index * records::qx_ld_config::SIZE;
}

}  // namespace testing_records
