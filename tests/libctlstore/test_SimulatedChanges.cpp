// Changes made in the simulated controller reach the cache through their
// events, and the cached answer then matches what a fresh read of the
// library gives.

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "SimRig.h"
#include "libctlstore/Opcodes.h"
#include "libctlstore/Records.h"

namespace {

using namespace simrig;
using namespace records;

// Raised by the callback and polled from the test body, so it has to be atomic: events may be
// delivered while the test is waiting.
std::atomic<int> gEvents{0};
int countingClient(_VX_EVENT_DETAIL_T*, const char*, int, unsigned char)
{
    ++gEvents;
    return 0;
}

TEST(SimulatedChanges, MediumErrorsCountedByTheCacheMatchAFreshRead)
{
    _COMMAND_HELPER_INFO* table = freshTable();
    ASSERT_NE(table, nullptr);
    const uint16_t drive = 9;
    unsigned char before[qx_pd_info::SIZE], cached[qx_pd_info::SIZE], fresh[qx_pd_info::SIZE];
    // Besides giving the starting count, this read puts the record in the cache, so the events
    // have something to update.
    ASSERT_EQ(readDcmd(QX, opcodes::GET_PD_INFO, drive, before, sizeof before), 0);
    const uint64_t errors = get(before, qx_pd_info::mediaErrorCount);

    gEvents = 0;
    ASSERT_LT(table->registerEvtCallback(countingClient, LOCAL), 1024);
    ASSERT_EQ(control("pd 0 9 errors=" + std::to_string(errors + 3)), "ok");
    // The count was raised by 3, so three events are awaited; a cached read made earlier could
    // still show a lower number.
    ASSERT_TRUE(eventually([] { return gEvents.load() >= 3; }));

    clearTrace();
    ASSERT_EQ(readDcmd(QX, opcodes::GET_PD_INFO, drive, cached, sizeof cached), 0);
    EXPECT_EQ(traced(), 0) << "the events updated the cached record in place";
    ASSERT_EQ(readDcmdFresh(QX, opcodes::GET_PD_INFO, drive, fresh, sizeof fresh), 0);
    // The trace was cleared before the cached read, so the single entry here belongs to the fresh
    // read alone.
    EXPECT_EQ(traced("opcode=0x02020000"), 1);
    for (const Field& count :
         {qx_pd_info::mediaErrorCount, qx_pd_info::otherErrorCount, qx_pd_info::predictiveFailCount})
        EXPECT_EQ(get(cached, count), get(fresh, count)) << count.name;
    // Agreement with the fresh read is not enough, since both could have missed the change; this
    // ties them to the number that was set.
    EXPECT_EQ(get(cached, qx_pd_info::mediaErrorCount), errors + 3);
    control("pd 0 9 errors=0 silent");
}

}  // namespace
