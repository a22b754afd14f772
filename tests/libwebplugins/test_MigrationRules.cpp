// The reconstruction targets a drive group is offered, by source level,
// drive count and free drives, on a controller that takes levels 0, 1, 5
// and 6 on up to 32 drives (RAID 5 from 3, RAID 6 from 4).

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libctlstore/Records.h"
#include "libwebplugins/storage/DriveGroupOperationPlugin.h"

namespace {

using plugins::DriveGroupOperationPlugin;
namespace ci = records::qx_ctrl_info;

// Zero-initialised, so a field not put here reads as 0. The flag is the one setting that differs
// between cases.
_QX_CTRL_INFO controller(bool oddMirrors)
{
    _QX_CTRL_INFO ctrl = {};
    records::put(&ctrl, ci::maxPdsPerArray, 32);
    records::put(&ctrl, ci::raidLevels, 0x17);  // 0, 1, 5 and 6
    // Each word packs a drive range: the minimum in the low four bits, the maximum from bit 4 up.
    // 4 | 32 << 4 thus means 4 to 32 drives.
    const unsigned words[] = {1 | 32 << 4, 2 | 2 << 4, 3 | 32 << 4, 3 | 32 << 4, 4 | 32 << 4};
    for (std::uint32_t i = 0; i < 5; ++i) records::put(&ctrl, ci::raidLevelDrives.at(i, records::u16(0, "w")), words[i]);
    records::put(&ctrl, ci::supportOddEveninRAID1E, oddMirrors ? 1 : 0);
    return ctrl;
}

// "level:min-max/removeMax" per offered target.
std::vector<std::string> offered(const json::Array& targets)
{
    std::vector<std::string> out;
    for (const json::UnknownElement& t : targets) {
        const json::Object& o = t;
        const json::Object& add = o["addPhysicalDevices"];
        const json::Object& remove = o["removePhysicalDevices"];
        // The int casts keep decimals out of the text, giving "30" and not "30.000000". The
        // minimum of the removal range is not part of the string, so these cases do not check it.
        out.push_back(static_cast<const json::String&>(o["raidLevel"]).Value() + ":" +
                      std::to_string(int(static_cast<const json::Number&>(add["min"]).Value())) + "-" +
                      std::to_string(int(static_cast<const json::Number&>(add["max"]).Value())) + "/" +
                      std::to_string(int(static_cast<const json::Number&>(remove["max"]).Value())));
    }
    return out;
}

TEST(MigrationRules, TargetsFollowTheSourceLevelDrivesAndCandidates)
{
    // Marks an empty slot in a drive list: {1, 2, MISSING, 3} must give the same result as {1, 2,
    // 3}.
    const std::uint64_t MISSING = 0xFFFF;
    // The add maximum is the 32-drive limit less the drives present, not the number of candidates:
    // two drives give 30 even with two free. The minimum is what the target still lacks, so RAID 6
    // from two drives needs 2 and drops out with one candidate.
    const struct {
        const char* what;
        unsigned level;
        std::vector<std::uint64_t> drives;
        unsigned candidates;
        bool oddMirrors;
        std::vector<std::string> expected;
    } cases[] = {
        {"RAID 0 without free drives: nothing", 0, {1, 2}, 0, false, {}},
        {"RAID 0 with free drives", 0, {1, 2}, 2, false, {"0:0-30/0", "1:2-30/0", "5:1-30/0", "6:2-30/0"}},
        {"RAID 5 without free drives gives up its parity only", 5, {1, 2, 3}, 0, false, {"0:0-29/1"}},
        {"a missing drive does not count", 5, {1, 2, MISSING, 3}, 0, false, {"0:0-29/1"}},
        {"RAID 6 without free drives: its own level is not offered", 6, {1, 2, 3, 4}, 0, false,
         {"0:0-28/2", "5:0-28/1"}},
        {"a mirror grown by one drive needs odd mirrors", 1, {1, 2}, 1, false, {"0:0-30/1", "5:1-30/0"}},
        {"with odd mirrors", 1, {1, 2}, 1, true, {"0:0-30/1", "1:0-30/0", "5:1-30/0"}},
        {"another level offers nothing", 10, {1, 2, 3, 4}, 2, false, {}},
    };
    // Vectors are compared whole, so the order of the targets matters too.
    for (const auto& c : cases)
        EXPECT_EQ(offered(DriveGroupOperationPlugin::migrateRaidLevelCriteria(c.level, c.drives, c.candidates,
                                                                               controller(c.oddMirrors))),
                  c.expected)
            << c.what;
}

}  // namespace
