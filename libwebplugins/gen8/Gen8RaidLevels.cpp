// The Gen8 RAID level table and its look-ups.

#include "libwebplugins/gen8/Gen8RaidLevels.h"

#include <algorithm>

#include "libctlstore/Records.h"

namespace plugins {
namespace gen8 {

namespace {
const std::uint8_t SINGLE_DRIVE_RAID0 = 10;  // its id in the table
}  // namespace

const RaidLevel RAID_LEVELS[10] = {
    {10, "SDR0", 0, true, true, false, false, NOT_SPANNED, 0, 0},
    {0, "0", 1u << 0, true, true, false, false, NOT_SPANNED, 0, 1u << 0},
    {2, "1", 1u << 1, true, true, false, true, NOT_SPANNED, 1, 1u << 1},
    {3, "5", 1u << 2, true, true, false, false, NOT_SPANNED, 5, 1u << 2},
    {4, "6", 1u << 4, true, true, false, false, NOT_SPANNED, 6, 1u << 4},
    {5, "1E", 1u << 3, false, true, true, false, NOT_SPANNED, 17, 1u << 3},
    {6, "00", 1u << 9, true, true, true, false, SPANS_00, 0, 1u << 9},
    {7, "10", (1u << 3) | (1u << 11), true, true, true, true, SPANS_10, 1, 0xC20},
    {8, "50", 1u << 6, true, true, true, false, SPANS_50, 5, 1u << 6},
    {9, "60", 1u << 7, true, true, true, false, SPANS_60, 6, 1u << 7},
};

bool offers(const RaidLevel& level, std::uint16_t supported)
{
    return level.supportBits == 0 || (supported & level.supportBits) != 0;
}

const RaidLevel* offeredLevel(const std::string& text, std::uint16_t supported)
{
    for (const RaidLevel& level : RAID_LEVELS)
        if (text == level.raidLevel) {
            const bool informed = level.informationBits == 0 || (supported & level.informationBits) != 0;
            return offers(level, supported) || informed ? &level : nullptr;
        }
    return nullptr;
}

bool spansFit(const RaidLevel& level, const unsigned char* staticInfo, std::size_t spans, std::uint16_t drivesPerSpan)
{
    namespace si = records::qx8_ctrl_static_info;
    const std::size_t most = std::size_t(records::get(staticInfo, si::maxSpansPerVd));
    if (spans == 0 || drivesPerSpan == 0 || (most != 0 && spans > most)) return false;
    // A single-drive RAID 0 is one drive.
    if (level.raidId == SINGLE_DRIVE_RAID0 && (spans != 1 || drivesPerSpan != 1)) return false;
    switch (level.spanning) {
    case NOT_SPANNED:
        return spans == 1;
    case SPANS_10:
        return drivesPerSpan % 2 == 0 && drivesPerSpan >= (spans == 1 ? 4 : 2) && drivesPerSpan <= MOST_R10_SPAN_DRIVES;
    case SPANS_00:
        return spans >= 2;
    case SPANS_50:
        return spans >= 2 && drivesPerSpan >= 3;
    case SPANS_60: {
        // The fewest drives of a RAID 6, in the low four bits of its word.
        const std::uint16_t fewest = std::uint16_t(records::get(staticInfo, si::pdsForRaid6) & 0xF);
        return spans >= 2 && drivesPerSpan >= std::max<std::uint16_t>(fewest, 3);
    }
    }
    return false;
}

}  // namespace gen8
}  // namespace plugins
