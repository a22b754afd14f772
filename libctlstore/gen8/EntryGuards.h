#pragma once
// Guards of the Gen8 cache's entries (Gen8Repository.cpp): each lets many
// readers copy an entry side by side and a refresh write it alone.
//
// Every list has its threads read the same few entries at once, and a lock
// word that each reader writes goes from core to core with every read. A
// reader here counts itself in its thread's own row of counters (rows are
// apart from each other's cache lines, one counter per guard) and then
// looks whether a writer is in; if so it steps back and waits. A writer
// announces itself and waits until no row counts a reader of its guard.
// Both sides write before they read the other side's word, in one total
// order, so one of them always sees the other. Readers that come while a
// writer waits let it in first: a steady stream of readers cannot hold a
// refresh back.
//
// The holds are short (a copy of a few buffers), so both sides wait by
// spinning and then yielding. A thread never holds one guard twice.

#include <sched.h>

#include <atomic>
#include <mutex>

namespace gen8 {

class EntryGuards {
public:
    static constexpr unsigned COUNT = 256;

    class Guard {
    public:
        Guard() = default;
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

        void lock_shared()
        {
            std::atomic<unsigned>& mine = m_owner->counter(m_index);
            for (;;) {
                mine.fetch_add(1);
                if (!m_writer.load()) return;
                mine.fetch_sub(1);
                for (unsigned tries = 0; m_writer.load(std::memory_order_acquire); ++tries) pause(tries);
            }
        }
        void unlock_shared() { m_owner->counter(m_index).fetch_sub(1, std::memory_order_release); }

        void lock()
        {
            m_writers.lock();
            m_writer.store(true);
            for (Row& row : m_owner->m_rows)
                for (unsigned tries = 0; row.readers[m_index].load() != 0; ++tries) pause(tries);
        }
        void unlock()
        {
            m_writer.store(false, std::memory_order_release);
            m_writers.unlock();
        }

    private:
        friend class EntryGuards;
        EntryGuards* m_owner = nullptr;
        unsigned m_index = 0;
        std::atomic<bool> m_writer{false};
        std::mutex m_writers;  // one writer at a time
    };

    EntryGuards()
    {
        for (unsigned i = 0; i < COUNT; ++i) {
            m_guards[i].guard.m_owner = this;
            m_guards[i].guard.m_index = i;
        }
    }
    EntryGuards(const EntryGuards&) = delete;
    EntryGuards& operator=(const EntryGuards&) = delete;

    Guard& at(unsigned index) { return m_guards[index % COUNT].guard; }

private:
    static constexpr unsigned ROWS = 64;
    struct alignas(64) Row {
        std::atomic<unsigned> readers[COUNT] = {};
    };
    struct alignas(64) PaddedGuard {
        Guard guard;
    };

    // The calling thread's row, handed out in turn on its first read.
    static unsigned threadRow()
    {
        static std::atomic<unsigned> next{0};
        static thread_local unsigned row = 0;  // the row + 1, 0 until first needed
        if (row == 0) row = next.fetch_add(1) % ROWS + 1;
        return row - 1;
    }
    std::atomic<unsigned>& counter(unsigned index) { return m_rows[threadRow()].readers[index]; }

    static void pause(unsigned tries)
    {
        if (tries >= 64) sched_yield();
    }

    Row m_rows[ROWS];
    PaddedGuard m_guards[COUNT];
};

}  // namespace gen8
