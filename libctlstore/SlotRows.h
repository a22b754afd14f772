#pragma once
// The command families' slots as rows: a slot's name, its opcode and
// library form, its data, its send path, which id it checks first and its
// error line. runRow() is the slot pattern over one row; a slot adds only
// the lines that put its arguments into the mailbox and the library
// parameters.

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "libctlstore/DriveAccess.h"
#include "libctlstore/LayerStatus.h"
#include "libctlstore/SlotCommand.h"

namespace ctlstore {

// The id a slot checks before it sends: none, the controller, a drive's
// device id or a logical drive's target id (each also checks the controller).
enum class Check { None, Controller, Drive, LogicalDrive };

struct SlotRow {
    const char* name;
    opcodes::Opcode opcode;  // 0: the library command is the only form
    uint8_t direction;
    uint32_t length;
    opcodes::LibraryCommand library;  // DCMD_ONLY: no library form
    Path path;
    Check check;
    const char* errorLine;  // status and controller id; null: none
    // The status by which the controller says it has no such record, or
    // that it did what was asked with a word of its own: no failure, so its
    // line is Debug (0: none).
    int notHad = 0;
};

// One slot: the entry line, its check, its command as `fill` completes it
// (a non-zero result of fill is returned without sending).
template <typename Fill>
int runRow(const SlotRow& row, uint32_t controllerId, uint16_t checkedId, void* data, const char* serverId,
           const char* session, Fill fill)
{
    Slot slot(row.name, controllerId, serverId, session, row.check == Check::Controller);
    if (slot.check() != 0) return slot.check();
    int valid = 0;
    if (row.check == Check::Drive) valid = validatePDId(controllerId, checkedId, serverId, session);
    if (row.check == Check::LogicalDrive) valid = validateLDTargetId(controllerId, checkedId, serverId, session);
    if (valid != 0) return valid;
    if (row.length != 0 && data == nullptr) return LAYER_NULL_ARGUMENT;
    SlotCommand command = commandOf(row.opcode, row.library, row.direction, row.length, data);
    const int prepared = fill(command);
    if (prepared != 0) return prepared;
    // What a successful write changes in the cache is marked by the send itself (WriteTable.h).
    return slot.send(command, row.path, row.errorLine, true, row.notHad);
}

inline int noFill(SlotCommand&) { return 0; }

// Grows a list the caller owns from `held` to `size` bytes and zeroes the
// new tail, so a short second read leaves no stale bytes. On failure the old
// buffer is freed and `*list` cleared: the caller never holds a freed pointer.
inline int growList(void** list, uint32_t held, uint32_t size)
{
    void* grown = std::realloc(*list, size);
    if (grown == nullptr) {
        std::free(*list);
        *list = nullptr;
        return LAYER_NO_MEMORY;
    }
    if (size > held) std::memset(static_cast<unsigned char*>(grown) + held, 0, size - held);
    *list = grown;
    return 0;
}

// The most any two-step list of the older libraries is grown to: well above
// what a controller lists (a configuration of 256 extended arrays and 256
// logical drives is under 256 KiB), well below what a corrupt size word
// could ask for.
constexpr uint32_t MAX_LIST_SIZE = 1u << 20;

// The second step of a two-step list read, whose first read left `held`
// bytes in *list: the list is grown to the size its header claims (at least
// `minimum`) and read whole with `send(buffer, length)`. An event between the
// two steps can change the list, so that the header of the whole read claims
// more than was read: it is then read again at the new size, a few times at
// most. A claim past MAX_LIST_SIZE is refused before any buffer grows.
// `*length` is the length read last: a walk over the list stops there, not at
// its size word. On an error *list stays with the caller (null only when
// growing it failed).
template <typename Send, typename SizeOf>
int readWholeList(void** list, uint32_t held, uint32_t minimum, uint32_t* length, Send send, SizeOf sizeOf)
{
    *length = held;
    uint32_t want = sizeOf(*list);
    if (want < minimum) want = minimum;
    for (int read = 0; read < LIST_READS; ++read) {
        if (want > MAX_LIST_SIZE) return LAYER_NO_GROW;
        if (growList(list, held, want) != 0) return LAYER_NO_MEMORY;
        held = want;
        const int status = send(*list, want);
        if (status != 0) return status;
        *length = want;
        uint32_t claimed = sizeOf(*list);
        if (claimed < minimum) claimed = minimum;
        if (claimed <= want) return 0;
        want = claimed;
    }
    return LAYER_NO_GROW;
}

}  // namespace ctlstore
