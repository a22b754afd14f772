// The idle trim: it waits for served requests and then a quiet spell, and
// trims once per such spell, never while the server has served nothing.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "libsysbase/RequestScratch.h"
#include "libwebplugins/framework/IdleHeapTrim.h"

namespace {

using launcher::IdleHeapTrim;
using std::chrono::milliseconds;

// Bounded, so that a fault shows as a failure rather than a hang.
bool waitForTrims(const IdleHeapTrim& trim, std::uint64_t count)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (trim.trims() < count && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(milliseconds(5));
    return trim.trims() >= count;
}

TEST(IdleHeapTrim, TrimsOnceAfterEachQuietSpellThatFollowsServedRequests)
{
    IdleHeapTrim trim(milliseconds(20));
    // Nothing served: however long it stays quiet, nothing is trimmed.
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(trim.trims(), 0u);

    trim.noteRequest();
    trim.noteRequest();
    ASSERT_TRUE(waitForTrims(trim, 1));
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(trim.trims(), 1u);

    trim.noteRequest();
    ASSERT_TRUE(waitForTrims(trim, 2));
    std::this_thread::sleep_for(milliseconds(100));
    EXPECT_EQ(trim.trims(), 2u);
}

// The late trim comes once after each quiet spell that lasts.
TEST(IdleHeapTrim, AQuietSpellThatLastsGetsOneLateTrimMore)
{
    IdleHeapTrim trim(milliseconds(20), milliseconds(60));
    trim.noteRequest();
    ASSERT_TRUE(waitForTrims(trim, 2));
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_EQ(trim.trims(), 2u);

    trim.noteRequest();
    ASSERT_TRUE(waitForTrims(trim, 4));
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_EQ(trim.trims(), 4u);
}

std::atomic<int> g_releases{0};
void countRelease() { ++g_releases; }

// What libraries registered to give back when idle goes back with each trim.
TEST(IdleHeapTrim, EachTrimRunsTheRegisteredIdleReleases)
{
    utils::registerIdleRelease(&countRelease);
    {
        IdleHeapTrim trim(milliseconds(20));
        trim.noteRequest();
        ASSERT_TRUE(waitForTrims(trim, 1));
        trim.noteRequest();
        ASSERT_TRUE(waitForTrims(trim, 2));
    }
    utils::withdrawIdleRelease(&countRelease);
    EXPECT_EQ(g_releases.load(), 2);
}

TEST(IdleHeapTrim, EndsAtOnceWithALongSpell)
{
    const auto begun = std::chrono::steady_clock::now();
    { IdleHeapTrim trim(std::chrono::hours(1)); }
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::minutes(1));
}

}  // namespace
