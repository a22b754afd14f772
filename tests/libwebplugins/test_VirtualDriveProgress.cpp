// The progress objects of an older virtual drive's background operations,
// from the pairs of the drive's progress record.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libctlstore/Records.h"
#include "libsysbase/Json.h"
#include "libwebplugins/storage/VirtualDriveOperationsSteps.h"

namespace {

using namespace plugins::vdops;
namespace ldi = records::qx_ld_info;
namespace ldp = records::qx_ld_progress;

// Builds a zeroed drive record with one operation's progress pair and the active and paused masks,
// then hands it to the progress functions and checks which members come back, in what order and
// with what numbers. The second argument of those functions chooses how the pair's seconds are
// read: 0 as time elapsed, 1 by the point-in-time rule.
_QX_LD_INFO withPair(const records::Field& pair, unsigned active, unsigned paused, std::uint16_t progress,
                     std::uint16_t seconds)
{
    _QX_LD_INFO info{};
    unsigned char* block = info.bytes + ldi::PROGRESS_OFFSET;
    records::put(block, ldp::active, active);
    records::put(block, ldp::paused, paused);
    // Progress takes the low 16 bits and the seconds the high 16: 32767 and 600 give 0x02587FFF.
    // Without the cast, seconds of 32768 or more would overflow a signed int in the shift.
    records::put(block, pair, std::uint32_t(progress) | std::uint32_t(seconds) << 16);
    return info;
}

std::vector<std::string> names(const json::Object& o)
{
    std::vector<std::string> out;
    for (const json::Object::Member& m : o) out.push_back(m.name);
    return out;
}
double number(const json::Object& o, const char* a, const char* b)
{
    return static_cast<const json::Number&>(static_cast<const json::Object&>(o[a])[b]).Value();
}

TEST(VirtualDriveProgress, TheEstimateFollowsTheElapsedTimeOrThePointInTimeRule)
{
    const _QX_LD_INFO half = withPair(ldp::cc, running::CC, 0, 32767, 600);
    const json::Object timed = checkProgress(half, 0);
    EXPECT_EQ(names(timed), (std::vector<std::string>{"startDateTime", "elapsedTime", "percentage",
                                                      "estimatedTimeLeft", "estimatedEndDateTime"}));
    // An exact match on purpose: this is the single-precision quotient widened to double, and a
    // percentage worked out in double precision would differ from the eighth decimal on.
    EXPECT_EQ(number(timed, "percentage", "value"), 49.999237060546875);
    EXPECT_EQ(number(timed, "elapsedTime", "minute"), 10);
    EXPECT_EQ(number(timed, "elapsedTime", "second"), 0);
    // 600.0183 s left, cut to 600, shown with the extra second.
    EXPECT_EQ(number(timed, "estimatedTimeLeft", "minute"), 10);
    EXPECT_EQ(number(timed, "estimatedTimeLeft", "second"), 1);

    // The expected time fits 600 s for each percent still to go: 50.00076 times 600 is 30000.46,
    // cut to 30000, plus the extra second, or 8 h 20 min 1 s. No start or elapsed time is shown,
    // as the seconds do not count from a start.
    const json::Object pointInTime = checkProgress(half, 1);
    EXPECT_EQ(names(pointInTime), (std::vector<std::string>{"percentage", "estimatedTimeLeft", "estimatedEndDateTime"}));
    EXPECT_EQ(number(pointInTime, "estimatedTimeLeft", "hour"), 8);
    EXPECT_EQ(number(pointInTime, "estimatedTimeLeft", "minute"), 20);
    EXPECT_EQ(number(pointInTime, "estimatedTimeLeft", "second"), 1);
}

TEST(VirtualDriveProgress, NothingToShowLeavesTheObjectEmptyOrPartial)
{
    EXPECT_EQ(checkProgress(withPair(ldp::cc, running::CC, 0, 0, 600), 0).Size(), 0u);
    const json::Object done = checkProgress(withPair(ldp::cc, running::CC, 0, 65535, 600), 0);
    EXPECT_EQ(names(done), (std::vector<std::string>{"startDateTime", "elapsedTime", "percentage"}));
    EXPECT_EQ(number(done, "percentage", "value"), 100);
    // With no time elapsed there is nothing to project from, so the percentage stands alone.
    EXPECT_EQ(names(checkProgress(withPair(ldp::cc, running::CC, 0, 1000, 0), 0)),
              std::vector<std::string>{"percentage"});
    // A paused reconstruction shows nothing; a paused initialisation does.
    EXPECT_EQ(reconstructionProgress(withPair(ldp::recon, 0, running::RECON, 1000, 60), 0).Size(), 0u);
    EXPECT_NE(initialisationProgress(withPair(ldp::init, 0, running::FGI, 1000, 60), 0, false).Size(), 0u);
    // Neither mask is set, so the progress still held in the pair must not show.
    EXPECT_EQ(initialisationProgress(withPair(ldp::bgi, 0, 0, 1000, 60), 0, true).Size(), 0u);
    // A remaining time past 16 bits wraps, as the firmware's tools take it.
    const json::Object wrapped = checkProgress(withPair(ldp::cc, running::CC, 0, 1, 65535), 1);
    // By the rule above about 6553400 s would be left, some 1820 hours. Sixteen bits hold at most
    // 65535 s, a little over 18 hours, hence the limit of 19.
    EXPECT_LT(number(wrapped, "estimatedTimeLeft", "hour"), 19);
}

}  // namespace
