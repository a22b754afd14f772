// The spans a Gen8 creation builds each level in: the layouts the
// controller builds as the level asked, against a controller of eight
// spans at most whose RAID 6 takes four drives at least.

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <string>

#include "libctlstore/Records.h"
#include "libwebplugins/gen8/Gen8RaidLevels.h"

namespace {

using plugins::gen8::RAID_LEVELS;
using plugins::gen8::RaidLevel;
namespace si = records::qx8_ctrl_static_info;

const RaidLevel& levelNamed(const std::string& text)
{
    for (const RaidLevel& level : RAID_LEVELS)
        if (text == level.raidLevel) return level;
    throw std::runtime_error("no level " + text);
}

TEST(Gen8RaidLevels, ALevelIsBuiltOnlyInTheSpansItTakes)
{
    std::array<unsigned char, si::SIZE> info{};
    records::put(info.data(), si::maxSpansPerVd, 8);
    records::put(info.data(), si::pdsForRaid6, 4 | 32 << 4);
    const struct {
        const char* level;
        std::size_t spans;
        std::uint16_t drivesPerSpan;
        bool fits;
    } cases[] = {
        {"1", 1, 2, true},     {"1", 2, 1, false},  // two spans of one drive are a stripe
        {"0", 1, 3, true},     {"0", 3, 1, false},  {"5", 1, 3, true},   {"6", 1, 4, true},
        {"10", 2, 2, true},    {"10", 4, 4, true},  {"10", 1, 4, true},   // one span the controller mirrors whole
        {"10", 1, 2, false},   {"10", 2, 3, false}, {"10", 9, 2, false},  // a mirror; odd spans; past the spans
        {"00", 2, 1, true},    {"00", 1, 2, false}, {"50", 2, 3, true},  {"50", 2, 2, false},
        {"50", 1, 6, false},   {"60", 2, 4, true},  {"60", 2, 3, false}, {"SDR0", 1, 1, true},
        {"SDR0", 1, 2, false}, {"1", 0, 2, false},  {"1", 1, 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(plugins::gen8::spansFit(levelNamed(c.level), info.data(), c.spans, c.drivesPerSpan), c.fits)
            << c.level << " " << c.spans << "x" << c.drivesPerSpan;
}

}  // namespace
