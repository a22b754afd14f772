// The records a Gen8 element's health is judged by, as the command table
// hands them out over the simulated library: the controller's dynamic
// record and populated copies, a drive's allocation units and path, a
// logical drive's state and access policy, the configuration's parameter
// and span lists, each as the topology gives it and as a patch sets it.

#include <gtest/gtest.h>

#include <string>

#include "Gen8Rig.h"
#include "SimRig.h"
#include "libctlstore/Records.h"

namespace {

using namespace gen8rig;
using namespace records;

// A slot call that goes to the library, so that a patch shows at once.
struct Fresh {
    explicit Fresh(uint32_t controller, uint32_t element = 0) : block(params(controller))
    {
        block.secondId = element;
        block.bypassCache = 1;
    }
    ~Fresh() { table()->freeHelperAllocatedMemory(&block, 16); }
    _COMMAND_HELPER_8_PARAMETERS block;
};

std::string patch(const std::string& target, const std::string& fields)
{
    return simrig::control(std::string("patch ") + FIRST_AT + " " + target + " " + fields);
}

class Gen8HealthRecords : public ::testing::Test {
protected:
    // The table's first use starts the simulated library and its control socket.
    void SetUp() override { ASSERT_NE(table(), nullptr); }
    void TearDown() override
    {
        patch("ctrl", "clear");
        patch("pd 1", "clear");
        patch("ld 0", "clear");
    }
};

TEST_F(Gen8HealthRecords, TheControllerReportsItsVirtualDrivesAndFillsEveryFieldItReports)
{
    Fresh info(FIRST);
    ASSERT_EQ(table()->getGen8ControllerInfo(&info.block), 0);
    EXPECT_EQ(get(info.block.results[1], qx8_ctrl_dynamic_info::presentVdCount), 2u);
    EXPECT_EQ(get(info.block.results[0], qx8_ctrl_static_info::supportEnergyPack), 1u) << "the topology's pack";
    EXPECT_EQ(get(info.block.results[4], qx8_ctrl_static_info::supportEnergyPack), 1u) << "populated";
    EXPECT_EQ(get(info.block.results[5], qx8_ctrl_dynamic_info::lockKeyRekeyPending), 1u) << "populated";

    ASSERT_EQ(patch("ctrl", "QX8_CTRL_DYNAMIC_INFO lockKeyRekeyPending=1 memUnCorrectableErrorCount=3"), "ok");
    ASSERT_EQ(patch("ctrl", "QX8_CTRL_PROPERTIES allowBootWithPinnedCache=1"), "ok");
    Fresh patched(FIRST);
    ASSERT_EQ(table()->getGen8ControllerInfo(&patched.block), 0);
    EXPECT_EQ(get(patched.block.results[1], qx8_ctrl_dynamic_info::lockKeyRekeyPending), 1u);
    EXPECT_EQ(get(patched.block.results[1], qx8_ctrl_dynamic_info::memUncorrectableErrors), 3u);
    Fresh properties(FIRST);
    ASSERT_EQ(table()->getGen8ControllerProp(&properties.block), 0);
    EXPECT_EQ(get(properties.block.results[0], qx8_ctrl_properties::allowBootWithPinnedCache), 1u);
}

TEST_F(Gen8HealthRecords, ADrivesAllocationUnitsFollowItsCountAndItsFirstUnit)
{
    namespace au = qx8_pd_au_info;
    const auto units = [](const void* array) {
        std::vector<uint64_t> states;
        const uint32_t n = uint32_t(get(array, au::count) & 0xFFFF);
        for (uint32_t i = 0; i < n; ++i)
            states.push_back(
                get(static_cast<const unsigned char*>(array) + au::FIRST + au::entry::SIZE * i, au::entry::state));
        return states;
    };
    {
        Fresh luns(FIRST, 1);
        ASSERT_EQ(table()->getGen8PhysicalDriveLunsInfo(&luns.block), 0);
        luns.block.results[2] = nullptr;  // the request the command hands back
        // Drive 1 is an online array member: its unit is online (9).
        EXPECT_EQ(units(luns.block.results[1]), (std::vector<uint64_t>{9}));
    }
    ASSERT_EQ(patch("pd 1", "QX8_PD_AU_INFO_ARRAY count=9 locked=1"), "ok");
    ASSERT_EQ(patch("pd 1", "QX8_PD_AU_INFO auState=7"), "ok");
    Fresh luns(FIRST, 1);
    ASSERT_EQ(table()->getGen8PhysicalDriveLunsInfo(&luns.block), 0);
    luns.block.results[2] = nullptr;
    EXPECT_EQ(units(luns.block.results[1]), (std::vector<uint64_t>{7, 9, 9, 9})) << "at most four units";
    EXPECT_EQ(get(luns.block.results[1], au::lunLocked), 1u);
    EXPECT_EQ(get(luns.block.results[1], au::entrySize), au::entry::SIZE);

    // The drive's one path runs through its enclosure.
    Fresh pd(FIRST, 1);
    ASSERT_EQ(table()->getGen8PhysicalDriveInfo(&pd.block), 0);
    const unsigned char* path = static_cast<const unsigned char*>(pd.block.results[4]) + qx8_pd_path_info::FIRST;
    EXPECT_EQ(get(path, qx8_pd_path_info::entry::valid), 1u);
    EXPECT_NE(get(path, qx8_pd_path_info::entry::throughEnclosure), 0u);
    EXPECT_EQ(get(path, qx8_pd_path_info::entry::enclosure), 0u);
    EXPECT_EQ(get(pd.block.results[2], qx8_pd_dynamic_info::usable), 1u);
}

TEST_F(Gen8HealthRecords, LogicalDrivesCarryTheirStateAndAccessPolicyInBothReads)
{
    ASSERT_EQ(patch("ld 0", "QX8_LD_PARAMETERS accessPolicy=2"), "ok");
    Fresh ld(FIRST, 0);
    ASSERT_EQ(table()->getGen8LogicalDriveInfo(&ld.block), 0);
    EXPECT_EQ(get(ld.block.results[2], qx8_ld_parameters::state), 3u);
    EXPECT_EQ(get(ld.block.results[2], qx8_ld_parameters::accessPolicy), 2u);

    Fresh configuration(FIRST);
    ASSERT_EQ(table()->getGen8ConfigurationData(&configuration.block), 0);
    const unsigned char* parameters = static_cast<const unsigned char*>(configuration.block.results[4]);
    const unsigned char* spans = static_cast<const unsigned char*>(configuration.block.results[5]);
    ASSERT_EQ(get(parameters, vx8_array_header::count), 2u);
    ASSERT_EQ(get(parameters, vx8_array_header::elementSize), qx8_ld_parameters::SIZE);
    const unsigned char* first = parameters + vx8_array_header::SIZE;
    EXPECT_EQ(get(first, qx8_ld_parameters::targetId), 0u);
    EXPECT_EQ(get(first, qx8_ld_parameters::accessPolicy), 2u);
    EXPECT_EQ(get(first + qx8_ld_parameters::SIZE, qx8_ld_parameters::targetId), 1u);
    EXPECT_EQ(get(first + qx8_ld_parameters::SIZE, qx8_ld_parameters::accessPolicy), 0u);
    // Both logical drives span drive group 0.
    ASSERT_EQ(get(spans, vx8_array_header::count), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        const unsigned char* span = spans + vx8_array_header::SIZE + qx8_config::span_element::SIZE * i;
        EXPECT_EQ(get(span, qx8_config::span_element::arrayId), 0u);
        EXPECT_EQ(get(span, qx8_config::span_element::targetId), i);
    }
}

}  // namespace
