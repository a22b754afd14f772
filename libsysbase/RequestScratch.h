#pragma once
// What a thread keeps only for the request it serves (the copies a cache
// hands its readers, say) and drops once that request has ended. Request
// threads are pooled and side workers live as long as the process: a
// thread that kept such memory until it ended would hold the high-water
// mark of every request it ever served, one such mark per thread.
//
// A library registers how to drop its part for the calling thread; the
// server calls dropRequestScratch() on a thread whenever the request it
// served there has ended, so nothing of it may be in use any more.

namespace utils {

using ScratchDropper = void (*)();

// Idempotent per dropper; a library registers before its first use and
// withdraws before it is unloaded.
void registerRequestScratch(ScratchDropper drop);
void withdrawRequestScratch(ScratchDropper drop);

// Drops every registered library's part for the calling thread.
void dropRequestScratch();

// What a library keeps sized for the busiest moment it served (a table
// grown for a peak of readers, say) and can give back while nothing is
// served: the server calls releaseIdleMemory() from a thread of its own
// once it has been idle a while, just before it trims the heaps.
// Registered and withdrawn like the droppers above.
void registerIdleRelease(ScratchDropper release);
void withdrawIdleRelease(ScratchDropper release);
void releaseIdleMemory();

}  // namespace utils
