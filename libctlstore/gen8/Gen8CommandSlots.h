#pragma once
// The two forms every Gen8 command slot takes, for the slot families:
// a write (request frame in descriptor 0, sent uncached) and a cached read
// (reply descriptors from 2, answered by the Gen8 cache or, when the
// caller asks to bypass it, by the library). Both pick the status with
// getFwStatusCode and leave the failed-command record on failure.

#include <cstdint>

#include "libctlstore/CommandHelper.h"

namespace gen8 {

// The calling thread's request frame for `opcode`, zeroed with its regular
// header; it stays readable until the thread's next command.
unsigned char* requestFrame(std::uint32_t opcode);

// A zeroed 0x0202 packet of `descriptors` with the frame in descriptor 0
// and the empty descriptor 1; null when memory runs out.
unsigned char* dcmdPacket(const _COMMAND_HELPER_8_PARAMETERS* params, std::uint32_t descriptors,
                          const unsigned char* frame);
// The same shape given to a zeroed packet of the caller's.
void shapeDcmdPacket(unsigned char* packet, const _COMMAND_HELPER_8_PARAMETERS* params, std::uint32_t descriptors,
                     const unsigned char* frame);

int sendGen8Write(_COMMAND_HELPER_8_PARAMETERS* params, const unsigned char* frame);

// Reads `buffers` reply buffers of the given lengths; on success result
// pointers 0.. hold them (the cache's copies for this thread, or the
// library's buffers, the caller's to free, when the cache is bypassed).
int readGen8Cached(_COMMAND_HELPER_8_PARAMETERS* params, const unsigned char* frame, const std::uint32_t* lengths,
                   std::uint32_t buffers, std::uint16_t mailboxKey);

}  // namespace gen8
