#pragma once
// Large zero-filled buffers that take memory only where they are written:
// each is an anonymous mapping of its own, so a buffer sized for the most
// a peer may ever write, of which it writes the first records, costs the
// pages written and not its whole size.

#include <sys/mman.h>

#include <cstddef>

namespace utils {

// A zero-filled buffer of at least bytes, or nullptr.
inline void* mapZeroPages(std::size_t bytes)
{
    if (bytes == 0) return nullptr;
    void* pages = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return pages == MAP_FAILED ? nullptr : pages;
}

// Gives back a buffer of mapZeroPages with the size it was asked for.
inline void unmapZeroPages(void* pages, std::size_t bytes)
{
    if (pages != nullptr && bytes != 0) ::munmap(pages, bytes);
}

}  // namespace utils
