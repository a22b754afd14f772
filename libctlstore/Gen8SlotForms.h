#pragma once
// Slot forms beyond the plain write and cached read of Gen8CommandSlots.h,
// for the configuration, enclosure, background-task and event-log
// families: a command that carries buffers of its own (to or from the
// controller), a cached read whose lists may outgrow their first buffers
// and are read again at their full size, the commands that put the
// controller reference into their request, and the failed-command record
// described as data, one rule per request word.

#include <cstdint>

#include "libctlstore/CommandHelper.h"

namespace gen8 {

enum class Route { Read, Write };

// Word `word` of the failed-command record = (length of descriptor
// `descriptor` - minus) / per.
struct WordRule {
    std::uint8_t word;
    std::uint8_t descriptor;
    std::uint16_t minus;
    std::uint32_t per;
};
constexpr WordRule lengthWord(std::uint8_t k) { return {k, k, 0, 1}; }
constexpr WordRule elementsWord(std::uint8_t k, std::uint32_t elementSize) { return {k, k, 8, elementSize}; }

struct RecordRules {
    const WordRule* words = nullptr;
    std::uint32_t count = 0;
    bool written = true;  // false: the command leaves no record
};
template <std::uint32_t N>
constexpr RecordRules rules(const WordRule (&words)[N])
{
    return {words, N, true};
}
// Word 0 alone.
constexpr RecordRules FRAME_ONLY{nullptr, 0, true};
constexpr RecordRules NO_RECORD{nullptr, 0, false};

// Writes the record of a failed 0x0202 command: word 0 the request frame,
// then the rules' words.
void writeRecord(_COMMAND_HELPER_8_PARAMETERS* params, const unsigned char* packet, RecordRules record);

// A data buffer of a command: descriptor 2 + its index.
struct Buffer {
    const void* data;
    std::uint32_t length;
    std::uint32_t direction;  // 1 to the controller, 2 from it
};

// Sends the frame with `buffers` by the route and returns getFwStatusCode's
// status, writing the record on failure. On success `replies` (when given)
// receives the data pointer of each buffer's descriptor; buffers the
// library supplied for a failed command are released.
int sendGen8Buffers(_COMMAND_HELPER_8_PARAMETERS* params, const unsigned char* frame, const Buffer* buffers,
                    std::uint32_t count, Route route, RecordRules record, void** replies = nullptr);

// Puts the controller reference at byte 16 of the frame. When it cannot be
// read, answers false with `status` set to the status of the reference
// read's status block (which the parameter block then holds); nothing is
// sent and no record is written.
bool putControllerReference(_COMMAND_HELPER_8_PARAMETERS* params, unsigned char* frame, int* status);

// Adjusts the reply descriptors' lengths (from descriptor 2) to what the
// lists they hold need; true when any list outgrew its first buffer and the
// command must be read again.
using GrowLists = bool (*)(unsigned char* packet, std::uint32_t replies);

// A cached read of `count` replies (descriptors 2..) with the given first
// lengths, mailbox key and buffer mode; `grow` (optional) decides a re-read
// at the lists' full sizes with the re-read flag set. Under the bypass flag
// both commands go to the library. On success result pointers 0.. hold the
// replies; the result pointers are cleared first.
int readGen8Lists(_COMMAND_HELPER_8_PARAMETERS* params, const unsigned char* frame, const std::uint32_t* lengths,
                  std::uint32_t count, std::uint16_t mailboxKey, std::uint8_t mode, GrowLists grow, RecordRules record);

// What a list behind an 8-byte array header needs: count x element size + 8.
std::uint32_t listNeed(const void* list);

// A query list of Table E's form: an 8-byte first reply, read again at the
// bitmap's full size when it has valid bits; result 0 the bitmap.
int readGen8QueryList(_COMMAND_HELPER_8_PARAMETERS* params, std::uint8_t queryType, std::uint32_t word20,
                      const char* name);

}  // namespace gen8
