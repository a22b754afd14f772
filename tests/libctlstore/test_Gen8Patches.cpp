// The control socket's patch reaches the Gen8 records, so that a test sets
// a condition (a failed drive, an enclosure needing attention, a pack to
// replace) by a record field's name; the command layer's slots read it
// back from the simulated library.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Gen8Rig.h"
#include "Gen8SlotCheck.h"
#include "libctlstore/Records.h"

namespace {

using namespace gen8rig;
using namespace gen8check;
using namespace records;

TEST(Gen8Patches, EachGen8RecordTakesItsFieldsByName)
{
    struct Case {
        std::string patch;  // after "patch <controller> "
        int (*slot)(_COMMAND_HELPER_8_PARAMETERS*);
        uint16_t object;
        unsigned result;
        Field field;
        uint64_t expected;
    };
    const Case cases[] = {
        {"ctrl QX8_CTRL_STATIC_INFO sasAddress=0x50000000000000ff", t().getGen8ControllerInfo, 0, 0,
         qx8_ctrl_static_info::sasAddress, 0x50000000000000ffu},
        {"pd 3 QX8_PD_DYNAMIC_INFO state=6", t().getGen8PhysicalDriveInfo, 3, 2, qx8_pd_dynamic_info::state, 6},
        {"ld 1 QX8_LD_INFO ref=0x00990001", t().getGen8LogicalDriveInfo, 1, 0, qx8_ld_info::reference, 0x00990001},
        {"ctrl QX8_ENERGY_PACK_STATUS fwStatus=0x800 temperature=71", t().getGen8EnergyPackStatus, 0, 0,
         qx8_energy_pack_status::fwStatus, 0x800},
        {"encl 2 QX8_ENCL_ENTRY fault=1", t().genGen8EnclosureList, 0, 0,
         u8(vx8_array_header::SIZE + qx8_encl_entry::fault.offset, "fault"), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.patch);
        ASSERT_EQ(simrig::control(std::string("patch ") + FIRST_AT + " " + c.patch), "ok");
        resetCache();  // a patch raises no event: the answer is read afresh
        _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
        block.secondId = c.object;
        ASSERT_EQ(c.slot(&block), 0);
        ASSERT_NE(block.results[c.result], nullptr);
        EXPECT_EQ(get(block.results[c.result], c.field), c.expected);
    }
    // A Gen8 record describes only its own kind of object.
    EXPECT_EQ(simrig::control(std::string("patch ") + FIRST_AT + " ctrl QX8_PD_DYNAMIC_INFO state=6").rfind("error", 0),
              0u);
}

}  // namespace
