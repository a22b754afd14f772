#include "libwebplugins/storage/RaidUtility.h"

#include "libctlstore/CommandHelper.h"
#include "libjsonkeys/JsonConstants.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/Logger.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace plugins {

namespace keys = constants::JsonConstants;
using records::get;
using records::put;

namespace {

// A gap between logical drives smaller than this is not offered as free
// space; the tail after the last logical drive always is.
constexpr std::uint64_t MIN_HOLE_BLOCKS = 2048;

// The stripe code counts 512-byte blocks; a 4096-byte sector holds eight.
constexpr unsigned int LARGE_SECTOR = 4096;
constexpr unsigned int BLOCKS_PER_LARGE_SECTOR = 8;

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b)
{
    return b > std::numeric_limits<std::uint64_t>::max() - a ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::uint64_t stripeBlocks(std::uint64_t code) { return code < 64 ? std::uint64_t(1) << code : 0; }

std::uint64_t toBlocks(float value)
{
    if (!(value > 0.0f)) return 0;
    if (value >= 18446744073709551616.0f) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
}

// Mirrored levels keep half the drives' blocks; the quotient goes through
// single precision as the drive-group plugins have always shown it.
std::uint64_t mirroredBlocks(std::uint64_t blocks, std::uint64_t drives)
{
    const float perDrive = static_cast<float>(blocks / drives);
    const float halfTheDrives = static_cast<float>(drives) * 0.5f;
    return toBlocks(perDrive * halfTheDrives);
}

struct StorageSizes {
    std::uint64_t total;
    std::uint64_t configured;
};

StorageSizes storageSizesForLevel(unsigned int level, std::uint64_t total, std::uint64_t used, std::uint64_t drives)
{
    switch (level) {
    case 0:
    case 23:
        return {total, used};
    case 1:
    case 17:
        if (drives == 0) return {0, 0};
        return {mirroredBlocks(total, drives), mirroredBlocks(used, drives)};
    case 5:
        if (drives < 1) return {0, 0};
        return {(drives - 1) * (total / drives), (drives - 1) * (used / drives)};
    case 6:
        if (drives < 2) return {0, 0};
        return {(drives - 2) * (total / drives), (drives - 2) * (used / drives)};
    default:
        return {0, 0};
    }
}

json::Object sizeObject(std::uint64_t blocks, double value, const std::string& unit)
{
    json::Object size;
    size[keys::VALUE] = json::Number(value);
    size[keys::UNIT] = json::String(unit);
    size[keys::BLOCKS_512] = json::Number(static_cast<double>(blocks));
    return size;
}

}  // namespace

RaidUtility::RaidUtility()
    : m_holeCount(0), m_lastHole(0), m_extended(false), m_arrayInfo(nullptr), m_arrayInfoExt(nullptr)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "RaidUtility");
}

RaidUtility::RaidUtility(unsigned short arrayRef, _QX_CONFIG_DATA* config, unsigned int sectorSize,
                         unsigned char unused)
    : RaidUtility()
{
    setExistingArrayInfo(arrayRef, config, sectorSize, unused);
}

RaidUtility::~RaidUtility()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "~RaidUtility");
    delete m_arrayInfo;
    delete m_arrayInfoExt;
}

const records::ArrayInfoLayout& RaidUtility::layout() const
{
    return m_extended ? records::ARRAY_INFO_EXT_LAYOUT : records::ARRAY_INFO_LAYOUT;
}

unsigned char* RaidUtility::record()
{
    if (m_arrayInfo != nullptr) return m_arrayInfo->bytes;
    if (m_arrayInfoExt != nullptr) return m_arrayInfoExt->bytes;
    return nullptr;
}

std::uint64_t RaidUtility::arrayDriveCount()
{
    const records::ArrayLayout& array = m_extended ? records::ARRAY_EXT_LAYOUT : records::ARRAY_LAYOUT;
    return get(record(), array.driveCount);
}

int RaidUtility::setExistingArrayInfo(unsigned short arrayRef, _QX_CONFIG_DATA* config, unsigned int sectorSize,
                                      unsigned char)
{
    if (config == nullptr) {
        utils::formatted_log_t(FUNCTION_ENTRY, "setExistingArrayInfo");
        return 1;
    }
    // The command layer allocates the record to the length its header states.
    return setExistingArrayInfoFromBuffer(arrayRef, config, get(config, records::qx_config_data::totalSize),
                                          sectorSize);
}

int RaidUtility::setExistingArrayInfoFromBuffer(unsigned short arrayRef, const void* config, std::size_t length,
                                                unsigned int sectorSize)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "setExistingArrayInfo");
    if (config == nullptr) return 1;

    delete m_arrayInfo;
    delete m_arrayInfoExt;
    m_arrayInfo = nullptr;
    m_arrayInfoExt = nullptr;
    m_holeCount = 0;
    m_lastHole = 0;

    const records::ConfigDataView view(config, length);
    if (view.valid())
        m_extended = view.extended();
    else
        m_extended = !(length >= records::qx_config_data::arraySize.end() &&
                       get(config, records::qx_config_data::arraySize) == records::qx_array::SIZE);
    if (m_extended)
        m_arrayInfoExt = new _VX_ARRAY_INFO_EXT_T();
    else
        m_arrayInfo = new _VX_ARRAY_INFO_T();

    unsigned char* info = record();
    const records::ArrayInfoLayout& L = layout();
    const records::ArrayLayout& A = view.arrayLayout();

    for (std::size_t i = 0; i < view.arrayCount(); ++i) {
        if (get(view.array(i), A.arrayRef) == arrayRef) {
            std::memcpy(info, view.array(i), A.size);
            break;
        }
    }
    const std::uint64_t perDriveSize = get(info, A.perDriveSize);
    const std::uint64_t total = perDriveSize * get(info, A.driveCount);
    put(info, L.total, total);

    namespace ld = records::qx_ld_config;
    namespace entry = records::vx_array_info::ld;
    std::uint64_t used = 0;
    std::uint32_t ldCount = 0;
    std::uint64_t stripe = 0;
    for (std::size_t i = 0; i < view.ldCount(); ++i) {
        const unsigned char* ldConfig = view.ld(i);
        // Span depth is a firmware byte; the record has room for eight spans.
        const std::uint32_t depth =
            std::min<std::uint32_t>(static_cast<std::uint32_t>(get(ldConfig, ld::spanDepth)), ld::spans.count);
        for (std::uint32_t s = 0; s < depth; ++s) {
            if (get(ldConfig, ld::spans.at(s, ld::span::arrayRef)) != arrayRef) continue;
            const std::uint64_t start = get(ldConfig, ld::spans.at(s, ld::span::startBlock));
            const std::uint64_t blocks = get(ldConfig, ld::spans.at(s, ld::span::numBlocks));
            used = saturatingAdd(used, get(ldConfig, ld::numDrives) * blocks);
            if (ldCount < L.lds.count) {
                put(info, L.lds.at(ldCount, entry::targetId), get(ldConfig, ld::targetId));
                put(info, L.lds.at(ldCount, entry::raidLevel), get(ldConfig, ld::primaryRaidLevel));
                put(info, L.lds.at(ldCount, entry::startBlock), start);
                put(info, L.lds.at(ldCount, entry::blocks), blocks);
                ++ldCount;
            }
            stripe = stripeBlocks(get(ldConfig, ld::stripeSize));
            break;
        }
    }
    put(info, L.used, used);
    put(info, L.ldCount, ldCount);

    if (used >= total) return 0;

    std::qsort(records::at(info, L.lds.offset), ldCount, L.lds.stride, compareSBlk);

    const std::uint64_t grain = sectorSize == LARGE_SECTOR ? stripe / BLOCKS_PER_LARGE_SECTOR : stripe;

    namespace hole = records::vx_array_info::hole;
    std::uint32_t holes = 0;
    std::uint64_t cursor = 0;
    for (std::uint32_t i = 0; i < ldCount && holes < L.holes.count; ++i) {
        const std::uint64_t start = get(info, L.lds.at(i, entry::startBlock));
        const std::uint64_t blocks = get(info, L.lds.at(i, entry::blocks));
        if (start > cursor) {
            std::uint64_t gap = start - cursor;
            if (grain != 0) gap -= gap % grain;
            if (gap >= MIN_HOLE_BLOCKS) {
                put(info, L.holes.at(holes, hole::startBlock), cursor);
                put(info, L.holes.at(holes, hole::size), gap);
                ++holes;
            }
        }
        // A logical drive nested in an earlier one must not move the cursor
        // back into used space.
        cursor = std::max(cursor, saturatingAdd(start, blocks));
    }
    if (cursor < perDriveSize && holes < L.holes.count) {
        put(info, L.holes.at(holes, hole::startBlock), cursor);
        put(info, L.holes.at(holes, hole::size), perDriveSize - cursor);
        m_lastHole = perDriveSize - cursor;
        ++holes;
    }
    put(info, L.holeCount, holes);
    m_holeCount = holes;
    return 0;
}

_VX_ARRAY_INFO_T* RaidUtility::getExistingArrayInfo()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getExistingArrayInfo");
    return m_arrayInfo;
}

_VX_ARRAY_INFO_EXT_T* RaidUtility::getExistingArrayInfoExt()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getExistingArrayInfoExt");
    return m_arrayInfoExt;
}

void RaidUtility::getDriveGroupFreeSpaceId(std::vector<int>& ids)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getDriveGroupFreeSpaceId");
    for (std::uint32_t i = 0; i < m_holeCount; ++i) ids.push_back(static_cast<int>(i));
}

std::uint64_t RaidUtility::getFreeHoleSize(unsigned short holeIndex)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getFreeHoleSize");
    if (record() == nullptr || holeIndex >= m_holeCount) return 0;
    return get(record(), layout().holes.at(holeIndex, records::vx_array_info::hole::size));
}

std::uint64_t RaidUtility::getDriveGroupLastHoleBlock()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getDriveGroupLastHoleBlock");
    return m_lastHole;
}

std::uint64_t RaidUtility::getRaidSpecificSize(unsigned short holeIndex)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getRaidSpecificSize");
    if (record() == nullptr || holeIndex >= m_holeCount) return 0;
    const std::uint64_t drives = arrayDriveCount();
    if (drives == 0) return 0;
    const std::uint64_t raw = get(record(), layout().holes.at(holeIndex, records::vx_array_info::hole::size)) * drives;
    switch (get(record(), layout().lds.at(0, records::vx_array_info::ld::raidLevel))) {
    case 5:
    case 50:
        return raw * (drives - 1) / drives;
    case 6:
    case 60:
        return drives < 2 ? 0 : raw * (drives - 2) / drives;
    case 1:
    case 17:
        return raw / 2;
    default:
        return raw;
    }
}

int RaidUtility::compareSBlk(const void* a, const void* b)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "compareSBlk");
    const std::uint64_t startA = get(a, records::vx_array_info::ld::startBlock);
    const std::uint64_t startB = get(b, records::vx_array_info::ld::startBlock);
    if (startA < startB) return -1;
    if (startA > startB) return 1;
    return 0;
}

void RaidUtility::getStorageInfo(json::Object& out, const _COMMAND_HELPER_INFO* commandTable,
                                 unsigned short controllerId, std::string serverId, std::string sessionId)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getStorageInfo");
    if (record() == nullptr) return;

    const records::ArrayLayout& array = m_extended ? records::ARRAY_EXT_LAYOUT : records::ARRAY_LAYOUT;
    const unsigned short firstDrive =
        static_cast<unsigned short>(get(record(), array.drives.at(0, array.driveDeviceId)));

    unsigned int blockSize = 0;
    if (commandTable != nullptr) {
        _QX_PD_INFO drive{};
        if (commandTable->getPhysicalDeviceInfo != nullptr &&
            commandTable->getPhysicalDeviceInfo(controllerId, firstDrive, &drive, serverId.c_str(),
                                                sessionId.c_str()) == 0)
            blockSize = static_cast<unsigned int>(get(drive.bytes, records::qx_pd_info::userDataBlockSize));
    }
    writeStorageInfo(out, blockSize);
}

void RaidUtility::writeStorageInfo(json::Object& out, unsigned int blockSize)
{
    unsigned char* info = record();
    const records::ArrayInfoLayout& L = layout();
    const StorageSizes sizes =
        storageSizesForLevel(static_cast<unsigned int>(get(info, L.lds.at(0, records::vx_array_info::ld::raidLevel))),
                             get(info, L.total), get(info, L.used), arrayDriveCount());
    // A configuration that claims more than the array holds has no free space.
    const std::uint64_t free = sizes.total > sizes.configured ? sizes.total - sizes.configured : 0;

    double totalValue = 0, configuredValue = 0, freeValue = 0;
    std::string totalUnit, configuredUnit, freeUnit;
    utils::Conversion::convertSizeInBlocksToSuitableUnitsUsingBlocks(false, 0, sizes.total, totalValue, totalUnit,
                                                                     blockSize, false);
    utils::Conversion::convertSizeInBlocksToSuitableUnitsUsingBlocks(false, 0, sizes.configured, configuredValue,
                                                                     configuredUnit, blockSize, false);
    utils::Conversion::convertSizeInBlocksToSuitableUnitsUsingBlocks(false, 0, free, freeValue, freeUnit, blockSize,
                                                                     false);
    // Free space below the next unit shows as none.
    if (freeUnit == "KB" || freeUnit == "BYTES") {
        freeValue = 0;
        freeUnit = "KB";
    } else if (freeUnit == "KiB") {
        freeValue = 0;
        freeUnit = "KiB";
    }

    json::Object& storage = out[keys::STORAGE];
    storage[keys::STORAGE] = sizeObject(sizes.total, totalValue, totalUnit);
    storage[keys::CONFIGURED] = sizeObject(sizes.configured, configuredValue, configuredUnit);
    storage[keys::FREE] = sizeObject(free, freeValue, freeUnit);
}

}  // namespace plugins
