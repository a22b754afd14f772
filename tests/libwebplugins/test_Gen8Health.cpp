// The Gen8 health's record readings that do not need a controller: a
// drive's combined state, the energy-pack and NVMe recovery texts, and the
// enclosure found in a drive's paths.

#include "libwebplugins/gen8/HealthStatusGen8Plugin.h"

#include <vector>

#include <gtest/gtest.h>

#include "libctlstore/Records.h"

namespace {

using namespace records;
using namespace plugins::gen8;

std::vector<unsigned char> allocationUnits(std::initializer_list<std::uint16_t> states)
{
    namespace au = qx8_pd_au_info;
    std::vector<unsigned char> array(au::sizeFor(std::uint32_t(states.size())), 0);
    put(array.data(), au::count, states.size());
    put(array.data(), au::entrySize, au::entry::SIZE);
    std::uint32_t i = 0;
    for (std::uint16_t s : states) put(array.data() + au::FIRST + au::entry::SIZE * i++, au::entry::state, s);
    return array;
}

TEST(Gen8HealthReadings, CombinedDriveStates)
{
    struct Case {
        std::uint16_t state;
        std::initializer_list<std::uint16_t> units;
        std::uint8_t unmap;
        int expected;
    };
    const Case cases[] = {
        {2, {7, 7}, 0, 7},         // configured, every unit failed
        {2, {1, 3}, 0, 0xF0E},     // base 14, and units that differ
        {2, {3}, 0, 0},            // configured and good
        {0x20, {2, 4}, 0, 0xF00},  // no base rule, units that differ
        {0x1001, {4}, 0, 4},       // bit 12 lies outside the mask
        {1, {3}, 0, 3},            // unconfigured, good units
        {3, {3}, 1, 10},           // a spare that can unmap
        {3, {3}, 0, 0},            // a spare that cannot
        {4, {4}, 0, 13},           // bad units
        {5, {3}, 0, 12},           // good units
        {1, {}, 0, 3},             // no units: no first state, read as 0
    };
    for (const Case& c : cases) {
        const std::vector<unsigned char> units = allocationUnits(c.units);
        EXPECT_EQ(getUpliftedPDState(c.state, units.data(), c.unmap, 0), c.expected) << c.state;
    }
    EXPECT_EQ(getUpliftedPDState(1, nullptr, 0, 0), 3);
}

TEST(Gen8HealthReadings, EnergyPackFailureTextIsTheLowestSetBits)
{
    EXPECT_EQ(getenergyPackFailureReason(0xA), "Missing");
    EXPECT_EQ(getenergyPackFailureReason(1u << 7), " Learn cycle active");
    EXPECT_EQ(getenergyPackFailureReason(1u << 18 | 1u << 20), "Cable to energy-pack should be replaced");
    EXPECT_EQ(getenergyPackFailureReason(1u << 20), "unknown error");
    EXPECT_EQ(getenergyPackFailureReason(0), "unknown error");
}

TEST(Gen8HealthReadings, NVMeRecoveryTexts)
{
    struct Case {
        std::uint8_t code, sub;
        const char* expected;
    };
    const Case cases[] = {
        {0x00, 0, "No errors."},
        {0x40, 0, "Inaccessible for an unspecified reason."},
        {0x28, 0, "Device zoning permission failure. "},
        {0x50, 0, "The controller was not able to process a namespace descriptor."},
        {0x51, 0, "No namespace present."},
        {0x51, 5, "Incompatible LBA data size."},
        {0x51, 9, ""},
        {0x99, 0, ""},
    };
    for (const Case& c : cases) {
        unsigned char dynamic[qx8_pd_dynamic_info::SIZE] = {};
        put(dynamic, qx8_pd_dynamic_info::recoverError, c.code);
        put(dynamic, qx8_pd_dynamic_info::recoverSubCode, c.sub);
        EXPECT_EQ(getNVMeRecoveryErrorString(dynamic), c.expected) << int(c.code) << "/" << int(c.sub);
    }
}

TEST(Gen8HealthReadings, TheDrivesEnclosureIsItsFirstValidPathThroughOne)
{
    namespace path = qx8_pd_path_info;
    struct Entry {
        bool valid;
        std::uint8_t through;
        std::uint16_t enclosure;
    };
    const auto paths = [](std::initializer_list<Entry> entries) {
        std::vector<unsigned char> array(path::SIZE, 0);
        put(array.data(), path::count, entries.size());
        put(array.data(), path::entrySize, path::entry::SIZE);
        unsigned char* at = array.data() + path::FIRST;
        for (const Entry& e : entries) {
            put(at, path::entry::valid, e.valid);
            put(at, path::entry::throughEnclosure, e.through);
            put(at, path::entry::enclosure, e.enclosure);
            at += path::entry::SIZE;
        }
        return array;
    };
    EXPECT_EQ(enclosureOfDrive(paths({{true, 1, 0xFFFF}, {true, 2, 5}}).data()), 5);
    EXPECT_EQ(enclosureOfDrive(paths({{false, 1, 3}, {true, 0, 4}, {true, 1, 6}}).data()), 6);
    EXPECT_EQ(enclosureOfDrive(paths({{false, 1, 3}}).data()), 0xFFFF);
    EXPECT_EQ(enclosureOfDrive(paths({}).data()), 0xFFFF);
    EXPECT_EQ(enclosureOfDrive(nullptr), 0xFFFF);
    // A count beyond the array ends the walk inside it.
    std::vector<unsigned char> overlong = paths({});
    put(overlong.data(), path::count, 5000);
    EXPECT_EQ(enclosureOfDrive(overlong.data()), 0xFFFF);
}

}  // namespace
