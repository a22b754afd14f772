// The warm cache of each Gen8 command family, as a server lives in it: a
// read once cached is served again without a library call (the trace shows
// none), until the controller's event that marks it; the read after that
// event goes to the library again and answers what the controller holds.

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
namespace op = opcodes::gen8;

struct WarmCase {
    const char* family;
    int (*slot)(_COMMAND_HELPER_8_PARAMETERS*);
    uint16_t object;  // the object the read names (secondId), and its cache node
    uint32_t opcode;
    std::string event;   // the controller's event, as the control socket raises it
    std::string change;  // a silent change the fresh read must show, or none
    std::function<uint64_t(const _COMMAND_HELPER_8_PARAMETERS&)> field;
    uint64_t changed;
};

uint64_t pdState(const _COMMAND_HELPER_8_PARAMETERS& block)
{
    return block.results[2] ? get(block.results[2], qx8_pd_dynamic_info::state) : ~0ull;
}

TEST(Gen8WarmCache, EachFamilysReadIsServedWarmUntilTheEventThatMarksIt)
{
    listenForEvents();
    const std::string at = std::string(" ") + FIRST_AT + " ";
    const WarmCase cases[] = {
        {"controller", t().getGen8ControllerProp, 0, op::GET_CTRL_PROPS, "463", "", nullptr, 0},
        {"drives", t().getGen8PhysicalDriveInfo, 1, op::GET_PD_INFO, "638 argtype=18 id=1", "pd" + at + "1 state=0x00",
         pdState, 1},
        {"logical drives", t().getGen8LogicalDriveInfo, 0, op::GET_LD_INFO, "313 argtype=18 id=0", "", nullptr, 0},
        {"configuration", t().getGen8ConfigurationData, 0, op::GET_CONFIG_DATA, "257", "", nullptr, 0},
        {"energy pack", t().getGen8EnergyPackStatus, 0, op::GET_ENERGY_PACK_STATUS, "353", "", nullptr, 0},
        {"enclosures", t().genGen8EnclosureList, 0, op::GET_ENCL_INFO, "761", "", nullptr, 0},
        {"background tasks", t().getGen8PatrolReadProperties, 0, op::GET_PATROL_READ_PROPS, "464", "", nullptr, 0},
    };
    for (const WarmCase& c : cases) {
        SCOPED_TRACE(c.family);
        resetCache();
        auto read = [&] {
            _COMMAND_HELPER_8_PARAMETERS block = params(FIRST);
            block.secondId = c.object;
            EXPECT_EQ(c.slot(&block), 0);
            return block;
        };
        // A drive's entry is made dirty by its first read and cleaned by the second.
        read();
        read();
        const int cached = sendsOf(c.opcode);
        ASSERT_GE(cached, 1);
        ASSERT_EQ(dirtyOf(FIRST, c.opcode, c.object), 0);
        uint64_t before = 0;
        if (c.field) before = c.field(read());
        if (!c.change.empty()) {
            ASSERT_EQ(simrig::control(c.change + " silent"), "ok");
        }
        const _COMMAND_HELPER_8_PARAMETERS warm = read();
        EXPECT_EQ(sendsOf(c.opcode), cached) << "the warm read reached the library";
        if (c.field) {
            EXPECT_EQ(c.field(warm), before) << "a silent change showed before its event";
        }

        ASSERT_EQ(simrig::control("event" + at + c.event).rfind("ok", 0), 0u);
        ASSERT_TRUE(simrig::eventually([&] { return dirtyOf(FIRST, c.opcode, c.object) == 1; }));
        const _COMMAND_HELPER_8_PARAMETERS fresh = read();
        EXPECT_GT(sendsOf(c.opcode), cached) << "the read after the event was served from the cache";
        if (c.field) {
            EXPECT_EQ(c.field(fresh), c.changed);
        }
    }
}

}  // namespace
