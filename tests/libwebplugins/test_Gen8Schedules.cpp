// The schedule words, the start-time texts and the excluded virtual
// drives of the Gen8 patrol read and consistency check, and the part of a
// download name a controller's text may give.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libsysbase/Json.h"
#include "libwebplugins/gen8/ControllerGen8OperationsKit.h"
#include "libwebplugins/gen8/Gen8Schedules.h"
#include "libwebplugins/kit/OperationDescriptor.h"

namespace {

using namespace plugins;

TEST(Gen8Schedules, WordsAreMappedExactlyAndEveryOtherWordIsUnknown)
{
    const struct {
        const char* word;
        unsigned number;
    } cases[] = {{"ENABLED", 1}, {"DISABLED", 0}, {"HOURLY", 2}, {"DAILY", 4}, {"WEEKLY", 8},
                 {"weekly", 255}, {"CONTINUOUSLY", 255}, {"", 255}, {"DAILY ", 255}};
    for (const auto& c : cases) EXPECT_EQ(gen8::scheduleWordNumber(c.word), c.number) << c.word;
}

TEST(Gen8Schedules, StartTimesUpToTheThresholdAreOnTheControllersClock)
{
    // 946079999999 ms is the controller's clock; one more is a time since
    // 1970, written without leading zeros.
    EXPECT_EQ(gen8::scheduleStartText(946079999999ULL).find('-'), 4u);
    const std::string unixTime = gen8::scheduleStartText(946080000000ULL);
    EXPECT_EQ(unixTime.rfind("1999-12-", 0), 0u) << unixTime;
    std::uint64_t ms = 0;
    ASSERT_TRUE(gen8::scheduleStartMilliseconds("2030-01-02T03:04:05Z", ms));
    EXPECT_EQ(gen8::scheduleStartText(ms), "2030-1-2T3:4:5");
    EXPECT_FALSE(gen8::scheduleStartMilliseconds("soon", ms));
    EXPECT_FALSE(gen8::scheduleStartMilliseconds("", ms));
}

TEST(Gen8Schedules, ExcludedVirtualDrivesAreThisControllersWithinTheBitmap)
{
    const std::string mine = uris::prefix() + "/1.0/servers/0/controllers/gen8/0/virtualDrives/";
    auto ids = [&](const std::vector<std::string>& uris, std::uint32_t bits, std::vector<std::uint16_t>& out) {
        json::Array list;
        for (const std::string& u : uris) list.Insert(json::String(u));
        json::UnknownElement member = list;
        return gen8::excludedTargetIds(member, "0", 0, bits, out);
    };
    std::vector<std::uint16_t> out;
    ASSERT_TRUE(ids({mine + "2", mine + "5"}, 64, out));
    EXPECT_EQ(out, (std::vector<std::uint16_t>{2, 5}));
    EXPECT_FALSE(ids({mine + "64"}, 64, out));
    EXPECT_FALSE(ids({uris::prefix() + "/1.0/servers/0/controllers/gen8/1/virtualDrives/2"}, 64, out));
    EXPECT_FALSE(ids({mine + "2x"}, 64, out));
    EXPECT_FALSE(ids(std::vector<std::string>(241, mine + "1"), 64, out));
    EXPECT_TRUE(ids(std::vector<std::string>(240, mine + "1"), 64, out));

    // The bitmap: a bit count, then the words it needs, the ids' bits set.
    const std::vector<unsigned char> bitmap = gen8::exclusionBitmap(64, {2, 33});
    ASSERT_EQ(bitmap.size(), 12u);
    EXPECT_EQ(bitmap[0], 64);
    EXPECT_EQ(bitmap[4], 0x04);
    EXPECT_EQ(bitmap[8], 0x02);
    EXPECT_EQ(gen8::exclusionBitmap(0, {1}).size(), 8u);
}

TEST(Gen8Schedules, ADownloadNamePartKeepsOnlyPlainCharacters)
{
    const struct {
        const char* text;
        const char* part;
    } cases[] = {{"SIMG80001", "SIMG80001"}, {"../../etc", ".etc"}, {"a/b\\\\c", "abc"},
                 {"v1.2-rc_3", "v1.2-rc_3"}, {"a b\nc", "abc"}, {"....", "."}};
    for (const auto& c : cases) EXPECT_EQ(gen8ops::downloadNamePart(c.text), c.part) << c.text;
}

}  // namespace
