#pragma once
// Reads past the command layer's caches, on one thread.
//
// A write that sends back a whole record it read must start from what the
// controller holds now, not from a cached entry whose event is still on its
// way, and so must the descriptor a write is judged by. While a FreshReads
// lives on a thread, that thread's cached and kept reads of either
// generation go to the controller, and what it answers takes the entry's
// place; other threads read as before. The scopes nest.
//
// It lives here, below both the plugins and the command layer, because the
// command layer is loaded at run time and the plugins reach it only through
// its tables, whose slots carry no such flag.

namespace utils {

class FreshReads {
public:
    FreshReads();
    ~FreshReads();

    FreshReads(const FreshReads&) = delete;
    FreshReads& operator=(const FreshReads&) = delete;

    // Whether a scope is alive on the calling thread.
    static bool active();

    // The calling thread's scopes set aside while one lives: its reads take
    // the cache again, for a read that only tells whether an element is
    // there, which a fresh read of the element's own record then decides.
    class SetAside {
    public:
        SetAside();
        ~SetAside();

        SetAside(const SetAside&) = delete;
        SetAside& operator=(const SetAside&) = delete;

    private:
        int m_depth;
    };
};

}  // namespace utils
