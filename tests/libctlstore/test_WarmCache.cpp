// The warm cache of each older command family, as a server lives in it: a
// record once cached is served again without a library call (the trace
// shows none), until the controller's event that marks it; the read after
// that event goes to the library again and answers what the controller
// holds.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "SimRig.h"
#include "libctlstore/Opcodes.h"
#include "libctlstore/Records.h"

namespace {

using namespace simrig;
using namespace records;

std::atomic<int> gEvents{0};
int countingClient(_VX_EVENT_DETAIL_T*, const char*, int, unsigned char)
{
    ++gEvents;
    return 0;
}

struct WarmCase {
    const char* family;
    uint32_t opcode;
    uint16_t key;  // the mailbox word naming the object
    uint32_t length;
    std::string event;   // the controller's event, as the control socket raises it
    std::string change;  // a silent change the fresh read must show, or none
    Field field;         // where the change shows
    uint64_t changed;
};

TEST(WarmCache, EachFamilysRecordIsServedWarmUntilTheEventThatMarksIt)
{
    _COMMAND_HELPER_INFO* table = freshTable();
    ASSERT_NE(table, nullptr);
    ASSERT_LT(table->registerEvtCallback(countingClient, LOCAL), 1024);
    const Field none = u8(0, "none");
    const WarmCase cases[] = {
        {"controller", opcodes::GET_CTRL_INFO, 0, qx_ctrl_info::SIZE, "37", "", none, 0},
        {"drives", opcodes::GET_PD_INFO, 8, qx_pd_info::SIZE, "114 id=8 word=0x18 new=0x11", "pd 0 8 state=0x11",
         qx_pd_info::fwState, 0x11},
        {"logical drives", opcodes::GET_LD_INFO, 0, qx_ld_info::SIZE, "4", "", none, 0},
        {"configuration", opcodes::GET_CONFIG_DATA, 0, 872, "231", "", none, 0},
        {"energy pack", opcodes::GET_BBU_STATUS, 0, 64, "151", "", none, 0},
        {"patrol read", opcodes::GET_PATROL_READ_PROPS, 0, 208, "44", "", none, 0},
    };
    for (const WarmCase& c : cases) {
        SCOPED_TRACE(c.family);
        char needle[32];
        std::snprintf(needle, sizeof needle, "opcode=0x%08x", c.opcode);
        std::vector<unsigned char> record(c.length);
        auto read = [&] {
            EXPECT_EQ(readDcmd(QX, c.opcode, c.key, record.data(), c.length), 0);
            return c.change.empty() ? 0 : get(record.data(), c.field);
        };
        const uint64_t before = read();
        clearTrace();
        if (!c.change.empty()) {
            ASSERT_EQ(control(c.change + " silent"), "ok");
        }
        EXPECT_EQ(read(), before) << "a silent change showed before its event";
        EXPECT_EQ(traced(needle), 0) << "the warm read reached the library";

        const int seen = gEvents.load();
        ASSERT_EQ(control("event 0 " + c.event).rfind("ok", 0), 0u);
        ASSERT_TRUE(eventually([&] { return gEvents.load() > seen; }));
        const uint64_t fresh = read();
        EXPECT_EQ(traced(needle), 1) << "the read after the event was served from the cache";
        if (!c.change.empty()) {
            EXPECT_EQ(fresh, c.changed);
        }
    }
}

}  // namespace
