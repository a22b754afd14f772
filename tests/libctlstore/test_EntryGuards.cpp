// The guards of the Gen8 cache's entries: readers share a guard, a writer
// holds it alone, and readers that keep coming do not hold a writer back.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "libctlstore/gen8/EntryGuards.h"

namespace {

using gen8::EntryGuards;

// Writers fill an entry's words with one value each; readers that hold the
// guard shared must see every word equal, and a writer must find no reader
// and no other writer inside. Two entries under neighbouring guards and one
// entry under a guard two addresses share are raced at once; every thread
// runs a fixed number of rounds.
TEST(EntryGuards, ReadersNeverSeeAWriteHalfDoneAndWritersAreAlone)
{
    auto* guards = new EntryGuards;
    constexpr int WORDS = 64;
    struct Entry {
        std::atomic<unsigned> words[WORDS] = {};
        std::atomic<int> readersIn{0};
        std::atomic<int> writersIn{0};
    };
    Entry entries[3];
    EntryGuards::Guard* guardOf[3] = {&guards->at(7), &guards->at(8), &guards->at(7 + EntryGuards::COUNT)};
    std::atomic<int> torn{0}, crowded{0}, reads{0};

    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20000; ++round) {
                const int e = (t + round) % 3;
                EntryGuards::Guard& guard = *guardOf[e];
                Entry& entry = entries[e];
                guard.lock_shared();
                ++entry.readersIn;
                if (entry.writersIn.load() != 0) ++crowded;
                const unsigned first = entry.words[0].load(std::memory_order_relaxed);
                for (int w = 1; w < WORDS; ++w)
                    if (entry.words[w].load(std::memory_order_relaxed) != first) {
                        ++torn;
                        break;
                    }
                --entry.readersIn;
                guard.unlock_shared();
                ++reads;
            }
        });
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&, t] {
            for (unsigned round = 1; round <= 3000; ++round) {
                const int e = int(round + t) % 3;
                EntryGuards::Guard& guard = *guardOf[e];
                Entry& entry = entries[e];
                guard.lock();
                if (entry.writersIn.fetch_add(1) != 0 || entry.readersIn.load() != 0) ++crowded;
                for (int w = 0; w < WORDS; ++w) entry.words[w].store(round * 4 + unsigned(t), std::memory_order_relaxed);
                entry.writersIn.fetch_sub(1);
                guard.unlock();
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(crowded.load(), 0);
    EXPECT_EQ(reads.load(), 8 * 20000);
    delete guards;
}

// A thread may hold several guards shared at once, and a writer of one
// passes while another is held shared.
TEST(EntryGuards, AWriterOfOneGuardPassesBesideReadersOfAnother)
{
    auto* guards = new EntryGuards;
    guards->at(1).lock_shared();
    guards->at(2).lock_shared();
    std::thread writer([&] {
        guards->at(3).lock();
        guards->at(3).unlock();
    });
    writer.join();
    guards->at(2).unlock_shared();
    guards->at(1).unlock_shared();
    guards->at(1).lock();
    guards->at(1).unlock();
    delete guards;
}

}  // namespace
