#pragma once
// The addresses of the buffers the Gen8 cache owns, asked after by every
// free slot call (Gen8Repository.cpp).

#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <mutex>

namespace gen8 {

// A set of addresses for many readers and rare changes: an open-addressing
// table that readers probe without writing anything shared. A change takes
// the writers' mutex and makes the sequence odd while it lasts; a look-up
// that saw the sequence move tries again. A change never frees what a
// look-up may be reading: a clean-up of released slots rebuilds the same
// array, and a table that is replaced stays allocated until the set is
// destroyed, one table of each size at most, taken up again when that size
// is needed once more. A look-up that still reads a replaced table has seen
// the sequence move and tries again, so what such a table needs is memory
// that reads, not its content: shed() hands the pages of every table but
// the one in use back to the system, after moving the addresses to the
// smallest table that fits them. Readers' copies come and go with the
// requests, so a load of many at once leaves a table sized for its peak
// (megabytes) that the idle server would otherwise keep for good.
class OwnedAddresses {
public:
    OwnedAddresses()
    {
        Table* first = tableOf(MIN_BITS);
        if (first == nullptr) std::abort();
        m_table.store(first, std::memory_order_relaxed);
    }
    // Only once no look-up can be under way.
    ~OwnedAddresses()
    {
        for (unsigned i = 0; i < m_madeCount; ++i) std::free(m_made[i]);
    }
    OwnedAddresses(const OwnedAddresses&) = delete;
    OwnedAddresses& operator=(const OwnedAddresses&) = delete;

    bool contains(const void* p) const
    {
        const uintptr_t key = reinterpret_cast<uintptr_t>(p);
        for (unsigned tries = 1;; ++tries) {
            const uint64_t before = m_sequence.load(std::memory_order_acquire);
            if ((before & 1) != 0) {
                // A writer put aside mid-change is let back in.
                if (tries % 64 == 0) sched_yield();
                continue;
            }
            const Table* t = m_table.load(std::memory_order_acquire);
            const bool found = probe(t, key);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (m_sequence.load(std::memory_order_relaxed) == before) return found;
        }
    }

    // False when memory for a larger table ran out: the address is not held.
    bool insert(const void* p)
    {
        const uintptr_t key = reinterpret_cast<uintptr_t>(p);
        std::lock_guard<std::mutex> writers(m_writers);
        Table* t = m_table.load(std::memory_order_relaxed);
        if ((m_live + m_released + 1) * 2 > t->mask + 1 && (t = rebuild(t)) == nullptr) return false;
        beginChange();
        const size_t last = t->mask;
        size_t free = SIZE_MAX;
        for (size_t i = slotOf(t, key), step = 0; step <= last; i = (i + 1) & last, ++step) {
            const uintptr_t held = t->slots[i].load(std::memory_order_relaxed);
            if (held == key) {
                endChange();
                return true;
            }
            if (held == RELEASED && free == SIZE_MAX) free = i;
            if (held == EMPTY) {
                if (free == SIZE_MAX) free = i;
                break;
            }
        }
        if (t->slots[free].load(std::memory_order_relaxed) == RELEASED) --m_released;
        t->slots[free].store(key, std::memory_order_relaxed);
        ++m_live;
        endChange();
        return true;
    }

    void erase(const void* p)
    {
        const uintptr_t key = reinterpret_cast<uintptr_t>(p);
        std::lock_guard<std::mutex> writers(m_writers);
        Table* t = m_table.load(std::memory_order_relaxed);
        const size_t last = t->mask;
        for (size_t i = slotOf(t, key), step = 0; step <= last; i = (i + 1) & last, ++step) {
            const uintptr_t held = t->slots[i].load(std::memory_order_relaxed);
            if (held == EMPTY) return;
            if (held != key) continue;
            beginChange();
            t->slots[i].store(RELEASED, std::memory_order_relaxed);
            --m_live;
            ++m_released;
            endChange();
            return;
        }
    }

    // Run when the set is quiet (the server idle): the addresses move to
    // the smallest table that holds them at most a quarter full, when that
    // is a quarter of the one in use or less, and the pages of the tables
    // not in use go back to the system.
    void shed()
    {
        std::lock_guard<std::mutex> writers(m_writers);
        Table* t = m_table.load(std::memory_order_relaxed);
        const unsigned bits = bitsFor(m_live);
        if (bits + 2 <= 64 - t->shift) {
            Table* smaller = tableOf(bits);
            if (smaller != nullptr) t = moveInto(t, smaller);
        }
        for (unsigned i = 0; i < m_madeCount; ++i)
            if (m_made[i] != t) dropPages(m_made[i]);
    }

    // The slots of the table in use.
    size_t slots() const
    {
        std::lock_guard<std::mutex> writers(m_writers);
        return m_table.load(std::memory_order_relaxed)->mask + 1;
    }

private:
    static constexpr uintptr_t EMPTY = 0;
    static constexpr uintptr_t RELEASED = 1;  // no buffer has this address
    static constexpr unsigned MIN_BITS = 12;

    struct Table {
        size_t mask;
        unsigned shift;
        std::atomic<uintptr_t> slots[1];
    };

    static Table* makeTable(unsigned bits)
    {
        const size_t slots = size_t(1) << bits;
        void* raw = std::calloc(1, sizeof(Table) + (slots - 1) * sizeof(std::atomic<uintptr_t>));
        if (raw == nullptr) return nullptr;
        Table* t = static_cast<Table*>(raw);
        t->mask = slots - 1;
        t->shift = 64 - bits;
        return t;
    }

    // Buffers are at least 16 bytes apart; the multiplier spreads the rest.
    static size_t slotOf(const Table* t, uintptr_t key)
    {
        return size_t(((uint64_t(key) >> 4) * 0x9E3779B97F4A7C15ull) >> t->shift);
    }

    static bool probe(const Table* t, uintptr_t key)
    {
        const size_t last = t->mask;
        for (size_t i = slotOf(t, key), step = 0; step <= last; i = (i + 1) & last, ++step) {
            const uintptr_t held = t->slots[i].load(std::memory_order_relaxed);
            if (held == key) return true;
            if (held == EMPTY) return false;
        }
        return false;
    }

    static void place(Table* t, uintptr_t key)
    {
        size_t i = slotOf(t, key);
        while (t->slots[i].load(std::memory_order_relaxed) != EMPTY) i = (i + 1) & t->mask;
        t->slots[i].store(key, std::memory_order_relaxed);
    }

    void beginChange()
    {
        m_sequence.store(m_sequence.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
    }
    void endChange() { m_sequence.store(m_sequence.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

    // Room for the live buffers at most a quarter full: a larger table when
    // they need it, else the released slots cleared out of the same one;
    // null when memory for either ran out, with the table as it was.
    Table* rebuild(Table* t)
    {
        const size_t size = t->mask + 1;
        if ((m_live + 1) * 4 > size) {
            Table* grown = tableOf(bitsFor(m_live));
            return grown == nullptr ? nullptr : moveInto(t, grown);
        }
        uintptr_t* keep = static_cast<uintptr_t*>(std::malloc((m_live + 1) * sizeof(uintptr_t)));
        if (keep == nullptr) return nullptr;
        size_t kept = 0;
        for (size_t i = 0; i < size; ++i) {
            const uintptr_t held = t->slots[i].load(std::memory_order_relaxed);
            if (held > RELEASED) keep[kept++] = held;
        }
        beginChange();
        for (size_t i = 0; i < size; ++i) t->slots[i].store(EMPTY, std::memory_order_relaxed);
        for (size_t i = 0; i < kept; ++i) place(t, keep[i]);
        m_released = 0;
        endChange();
        std::free(keep);
        return t;
    }

    // The smallest number of bits whose table holds `live` addresses at
    // most a quarter full.
    static unsigned bitsFor(size_t live)
    {
        unsigned bits = MIN_BITS;
        while ((live + 1) * 4 > (size_t(1) << bits)) ++bits;
        return bits;
    }

    // The table of 2^bits slots: the one made earlier, else a new one; null
    // when memory ran out.
    Table* tableOf(unsigned bits)
    {
        for (unsigned i = 0; i < m_madeCount; ++i)
            if (64 - m_made[i]->shift == bits) return m_made[i];
        if (m_madeCount == MAX_TABLES) return nullptr;
        Table* made = makeTable(bits);
        if (made != nullptr) m_made[m_madeCount++] = made;
        return made;
    }

    // The live addresses of `from`, the table in use, go to `to`, which is
    // the table in use after this.
    Table* moveInto(const Table* from, Table* to)
    {
        clear(to);
        for (size_t i = 0; i <= from->mask; ++i) {
            const uintptr_t held = from->slots[i].load(std::memory_order_relaxed);
            if (held > RELEASED) place(to, held);
        }
        beginChange();
        m_table.store(to, std::memory_order_release);
        m_released = 0;
        endChange();
        return to;
    }

    // Only for a table that look-ups no longer find: one still reading it
    // has seen the sequence move and tries again.
    static void clear(Table* t)
    {
        for (size_t i = 0; i <= t->mask; ++i) t->slots[i].store(EMPTY, std::memory_order_relaxed);
    }

    // The whole pages within the table's slots read as zeros (EMPTY) after
    // this; its head, on a page partly outside them, stays as it is.
    static void dropPages(Table* t)
    {
        const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
        const uintptr_t begin = (reinterpret_cast<uintptr_t>(&t->slots[0]) + page - 1) & ~(page - 1);
        const uintptr_t end = reinterpret_cast<uintptr_t>(&t->slots[t->mask]) & ~(page - 1);
        if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
    }

    std::atomic<Table*> m_table{nullptr};
    // Every table made, the one in use among them, one of each size, so
    // there are never more than the address bits.
    static constexpr unsigned MAX_TABLES = 64;
    Table* m_made[MAX_TABLES] = {};
    unsigned m_madeCount = 0;
    alignas(64) std::atomic<uint64_t> m_sequence{0};
    alignas(64) mutable std::mutex m_writers;
    size_t m_live = 0;
    size_t m_released = 0;
};

}  // namespace gen8
