// The progress an older drive's operation shows: which word each operation
// reads, when nothing is shown, and the arithmetic of percentages,
// durations and estimates with and without point-in-time progress.

#include "libwebplugins/storage/DriveOperations.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "libctlstore/Records.h"

namespace {

using plugins::DriveOperations;
using namespace records;

// The shape shared by all the progress functions. The last argument is nonzero when the controller
// reports point-in-time progress, which changes what the seconds mean.
typedef void (*ProgressOf)(json::Object&, const _QX_PD_PROGRESS&, unsigned);

// A progress word holds the progress in its low 16 bits and the seconds above them: 32768 and 100
// make 0x648000. A progress above 65535 would spill into the seconds.
_QX_PD_PROGRESS record(unsigned activeBits, const Field& word, unsigned progress, unsigned seconds)
{
    _QX_PD_PROGRESS r = {};
    put(&r, qx_pd_progress::active, activeBits);
    put(&r, word, progress | (std::uint64_t(seconds) << 16));
    return r;
}

// Member names in the order they were added, so comparing them checks the order of the answer as
// well as its content.
std::vector<std::string> names(const json::Object& o)
{
    std::vector<std::string> out;
    for (const json::Object::Member& m : o) out.push_back(m.name);
    return out;
}

double number(const json::Object& o, const char* a, const char* b)
{
    const json::Object& inner = o[a];
    return static_cast<const json::Number&>(inner[b]).Value();
}

TEST(DriveProgress, EachOperationReadsItsOwnBitAndWord)
{
    // Copyback shares the rebuild word, and erase and sanitize share the clear word. Only the
    // active bit tells such operations apart, so reading the word without testing the bit would
    // show one operation as another.
    const struct {
        const char* operation;
        ProgressOf progressOf;
        unsigned bit;
        Field word;
    } cases[] = {
        {"rebuild", &DriveOperations::getPDRebuildProgress, 0x01, qx_pd_progress::rebuild},
        {"patrol read", &DriveOperations::getPDPatrolReadProgress, 0x02, qx_pd_progress::patrol},
        {"clear", &DriveOperations::getPDClearProgress, 0x04, qx_pd_progress::clear},
        {"copyback", &DriveOperations::getPDCopybackProgress, 0x08, qx_pd_progress::rebuild},
        {"erase", &DriveOperations::getPDEraseProgress, 0x10, qx_pd_progress::clear},
        {"sanitize", &DriveOperations::getPDSanitizeProgress, 0x40, qx_pd_progress::clear},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        json::Object shown;
        c.progressOf(shown, record(c.bit, c.word, 32768, 100), 0);
        // Full progress is 65535, not 65536: 32768 / 65535 is 50.0008 percent, and the tolerance
        // is tight enough to tell it from 50.
        EXPECT_NEAR(number(shown, "percentage", "value"), 50.0008, 0.0001);
        // Another operation's bit, or a progress of 0, shows nothing.
        json::Object none;
        // Sets all of the low seven bits except the operation's own.
        c.progressOf(none, record(0x7F & ~c.bit, c.word, 32768, 100), 0);
        c.progressOf(none, record(c.bit, c.word, 0, 100), 0);
        EXPECT_EQ(none.Size(), 0u);
    }
}

TEST(DriveProgress, DurationsCountWholeHoursAndOneSecondMore)
{
    // Without point-in-time progress the seconds are the time elapsed: 3600 s at 20 percent leaves
    // 3600 * 80 / 20 = 14400 s, or 4 hours. With it they are the time for one percent: 120 * 80 =
    // 9600 s, or 2 h 40 min, and no start or elapsed time is shown. The seconds member is then one
    // higher, hence the 1 in both rows.
    const struct {
        const char* name;
        unsigned progress;
        unsigned seconds;
        unsigned pointInTime;
        std::vector<std::string> members;
        double percent;
        // The extra second is not carried over: 59 seconds elapsed are shown as second 60, not as
        // one minute.
        double elapsedHour, elapsedSecond;  // -1: not shown
        double leftHour, leftMinute, leftSecond;
    } cases[] = {
        {"a fifth after an hour", 13107, 3600, 0,
         {"startDateTime", "elapsedTime", "percentage", "estimatedTimeLeft", "estimatedEndDateTime"}, 20, 1, 1, 4, 0, 1},
        {"a fifth, two minutes a percent", 13107, 120, 1,
         {"percentage", "estimatedTimeLeft", "estimatedEndDateTime"}, 20, -1, -1, 2, 40, 1},
        {"done", 65535, 3600, 0, {"startDateTime", "elapsedTime", "percentage"}, 100, 1, 1, -1, -1, -1},
        {"under a percent", 655, 3600, 0,
         {"startDateTime", "elapsedTime", "percentage", "estimatedTimeLeft", "estimatedEndDateTime"}, 0.9994659, 1, 1,
         99, 3, 13},
        {"59 seconds in", 6553, 59, 0,
         {"startDateTime", "elapsedTime", "percentage", "estimatedTimeLeft", "estimatedEndDateTime"}, 9.999237, 0, 60,
         0, 8, 52},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        json::Object shown;
        DriveOperations::getPDRebuildProgress(shown, record(0x01, qx_pd_progress::rebuild, c.progress, c.seconds),
                                              c.pointInTime);
        // Stops the case here if a member is absent, before the lookups below read it.
        ASSERT_EQ(names(shown), c.members);
        EXPECT_NEAR(number(shown, "percentage", "value"), c.percent, 0.00001);
        if (c.elapsedHour >= 0) {
            EXPECT_EQ(number(shown, "elapsedTime", "day"), 0);
            EXPECT_EQ(number(shown, "elapsedTime", "hour"), c.elapsedHour);
            EXPECT_EQ(number(shown, "elapsedTime", "second"), c.elapsedSecond);
        }
        if (c.leftHour >= 0) {
            // Hours do not roll over into days: the case under a percent leaves 99 hours and still
            // expects day 0.
            EXPECT_EQ(number(shown, "estimatedTimeLeft", "day"), 0);
            EXPECT_EQ(number(shown, "estimatedTimeLeft", "hour"), c.leftHour);
            EXPECT_EQ(number(shown, "estimatedTimeLeft", "minute"), c.leftMinute);
            EXPECT_EQ(number(shown, "estimatedTimeLeft", "second"), c.leftSecond);
        }
    }
}

}  // namespace
