// The set of addresses the Gen8 cache owns: exact through growth, the
// clean-up of released slots and the shrinking after a peak, and exact for
// every reader while other threads change and shrink it.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "libctlstore/gen8/OwnedAddresses.h"

namespace {

using gen8::OwnedAddresses;

// Addresses as the allocator hands them out: 16 bytes apart at least.
const void* address(uintptr_t base, size_t i) { return reinterpret_cast<const void*>(base + 16 * i); }

TEST(OwnedAddresses, HoldsExactlyWhatWasInsertedAndNotReleasedThroughGrowthAndCleanUps)
{
    OwnedAddresses set;
    constexpr uintptr_t BASE = 0x7f0000100000;
    // Past several table sizes, then released in a pattern, then churned at
    // a steady count so that released slots are cleared out of the table.
    constexpr size_t N = 20000;
    for (size_t i = 0; i < N; ++i) set.insert(address(BASE, i));
    for (size_t i = 0; i < N; i += 3) set.erase(address(BASE, i));
    for (size_t i = 0; i < N; ++i) ASSERT_EQ(set.contains(address(BASE, i)), i % 3 != 0) << i;
    for (size_t round = 0; round < 5; ++round)
        for (size_t i = 0; i < N; i += 3) {
            set.insert(address(BASE, N + round * N + i));
            set.erase(address(BASE, N + round * N + i));
        }
    for (size_t i = 0; i < 6 * N; ++i) ASSERT_EQ(set.contains(address(BASE, i)), i < N && i % 3 != 0) << i;

    // A second insert of a held address and the release of an unknown one change nothing.
    set.insert(address(BASE, 1));
    set.erase(address(BASE, 1));
    set.erase(address(BASE, 3));
    EXPECT_FALSE(set.contains(address(BASE, 1)));
    EXPECT_FALSE(set.contains(address(BASE, 3)));
    EXPECT_TRUE(set.contains(address(BASE, 2)));
    // Neighbours of held addresses that were never inserted.
    EXPECT_FALSE(set.contains(address(BASE + 8, 2)));
    EXPECT_FALSE(set.contains(address(BASE, 7 * N)));
}

// A peak of addresses grows the table; shedding once most are released
// takes it back to the size the rest need, and later peaks grow into the
// tables made before, however many there are.
TEST(OwnedAddresses, ShedsTheTableOfAPeakAndGrowsAgainAsOftenAsPeaksCome)
{
    OwnedAddresses set;
    constexpr uintptr_t BASE = 0x7f0000100000;
    const size_t initial = set.slots();
    constexpr size_t PEAK = 40000;
    for (size_t round = 0; round < 100; ++round) {
        const uintptr_t base = BASE + 16 * PEAK * round;
        for (size_t i = 0; i < PEAK; ++i) ASSERT_TRUE(set.insert(address(base, i))) << round << " " << i;
        ASSERT_GE(set.slots(), PEAK * 2);
        // What the peak leaves: one in a hundred.
        for (size_t i = 0; i < PEAK; ++i)
            if (i % 100 != 0) set.erase(address(base, i));
        set.shed();
        EXPECT_EQ(set.slots(), initial) << round;
        for (size_t i = 0; i < PEAK; i += 7) ASSERT_EQ(set.contains(address(base, i)), i % 100 == 0) << round << " " << i;
        for (size_t i = 0; i < PEAK; i += 100) set.erase(address(base, i));
    }
    set.shed();
    EXPECT_EQ(set.slots(), initial);
    EXPECT_FALSE(set.contains(address(BASE, 0)));
}

// Each thread makes and releases addresses of its own and checks, after
// every change, the whole of its range: what it holds is found, what it
// released is not, while the other threads' changes grow the table and
// clear it out, and one more thread shrinks it whenever it can. A reader alone checks addresses held throughout and
// addresses never held.
TEST(OwnedAddresses, ReadersSeeTheirOwnStateWhileOthersChangeTheSet)
{
    OwnedAddresses set;
    constexpr uintptr_t BASE = 0x7f0000800000;
    constexpr size_t PER_THREAD = 512;
    constexpr size_t THREADS = 6;
    constexpr size_t STEADY = 2000;
    const uintptr_t steadyBase = BASE + 16 * PER_THREAD * (THREADS + 1);
    for (size_t i = 0; i < STEADY; ++i) set.insert(address(steadyBase, 2 * i));

    std::atomic<int> wrong{0};
    std::atomic<size_t> running{THREADS};
    std::vector<std::thread> threads;
    for (size_t t = 0; t < THREADS; ++t)
        threads.emplace_back([&, t] {
            const uintptr_t base = BASE + 16 * PER_THREAD * t;
            std::vector<bool> held(PER_THREAD, false);
            for (size_t round = 0; round < 40; ++round) {
                for (size_t i = 0; i < PER_THREAD; ++i) {
                    const bool keep = (i * 7 + round * 3 + t) % 5 < 2;
                    if (keep && !held[i]) set.insert(address(base, i));
                    if (!keep && held[i]) set.erase(address(base, i));
                    held[i] = keep;
                }
                for (size_t i = 0; i < PER_THREAD; ++i)
                    if (set.contains(address(base, i)) != held[i]) ++wrong;
            }
            for (size_t i = 0; i < PER_THREAD; ++i)
                if (held[i]) set.erase(address(base, i));
            --running;
        });
    std::thread shedder([&] {
        while (running.load() != 0) set.shed();
    });
    std::thread reader([&] {
        // At least one pass after the changers end, as many as fit while they run.
        do {
            for (size_t i = 0; i < STEADY; ++i) {
                if (!set.contains(address(steadyBase, 2 * i))) ++wrong;
                if (set.contains(address(steadyBase, 2 * i + 1))) ++wrong;
            }
        } while (running.load() != 0);
    });
    for (std::thread& thread : threads) thread.join();
    reader.join();
    shedder.join();
    EXPECT_EQ(wrong.load(), 0);
    for (size_t t = 0; t < THREADS; ++t)
        for (size_t i = 0; i < PER_THREAD; ++i) EXPECT_FALSE(set.contains(address(BASE + 16 * PER_THREAD * t, i)));
}

}  // namespace
