#pragma once
// What the server's own writes change in the caches of both generations.
//
// Controller events keep the caches fresh, but the event for a write comes
// later, on another thread: a read between the write's answer and its event
// would be handed the record from before the write. So every write the
// command layer sends names the cached entries its success changes, and the
// send marks them stale before it lets go of the repository lock. A failed
// or refused write marks nothing. Reads never look at this table: marking
// costs only the write that marks.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "libctlstore/CacheContainers.h"
#include "libctlstore/Opcodes.h"

namespace ctlstore {

// Kinds of cached entries, or-ed in a write's row. Each generation lists
// the cache keys of each kind (staleKeys, gen8StaleKeys).
enum Stale : uint32_t {
    CONTROLLER = 1u << 0,      // the controller's record with its counts and summaries
    CTRL_PROPERTIES = 1u << 1,
    ALARM = 1u << 2,
    EVENT_LOG = 1u << 3,
    PATROL_READ = 1u << 4,     // its status and properties
    CONSISTENCY = 1u << 5,     // the consistency-check schedule and status
    TIME = 1u << 6,
    TTY_LOG = 1u << 7,
    IMAGES = 1u << 8,          // the firmware image components
    LOCK_KEY = 1u << 9,
    CACHE = 1u << 10,          // the controller cache's details and pinned cache
    PERSONALITY = 1u << 11,
    SNAPDUMP = 1u << 12,
    DRIVES = 1u << 13,         // the drive list, records and allowed operations
    DRIVE_TASKS = 1u << 14,    // drive progress and erase information
    VOLUMES = 1u << 15,        // the logical-drive list, records and properties
    VOLUME_TASKS = 1u << 16,   // logical-drive progress and operation information
    CONFIGURATION = 1u << 17,  // the configuration, its free spaces, allowed operations and foreign views
    AUTO_CONFIG = 1u << 18,
    ENERGY_PACK = 1u << 19,
    LINKS = 1u << 20,          // phys, connectors and lanes
    ENCLOSURES = 1u << 21,
    FUNCTIONS = 1u << 22,      // controller functions, their maps and profiles
    AUTO_ASSIGN = 1u << 23,
    OWNERSHIP = 1u << 24,      // the security ownership information
    EVERYTHING = 1u << 31,     // every entry of the controller's cache
};

// A configuration change: what adding or removing drive groups, virtual
// drives or spares can change.
constexpr uint32_t CONFIGURATION_CHANGE =
    CONTROLLER | DRIVES | DRIVE_TASKS | VOLUMES | VOLUME_TASKS | CONFIGURATION | AUTO_CONFIG;

// One write: its DCMD opcode (the Gen8 request frame's opcode), the same
// write's library form on older controllers without DCMD frames, and what
// it changes.
struct WriteRow {
    opcodes::Opcode write;            // 0: the library form is the only form
    opcodes::LibraryCommand library;  // DCMD_ONLY: none
    uint32_t stale;
};

// The rows of each generation, and the row of a write (null: not a write).
const WriteRow* writeRows(std::size_t* count);
const WriteRow* gen8WriteRows(std::size_t* count);
const WriteRow* findWrite(opcodes::Opcode write);
const WriteRow* findLibraryWrite(opcodes::LibraryCommand library);
const WriteRow* findGen8Write(opcodes::Opcode write);
// The row of a Gen8 library command in the form it was sent in (see
// opcodes::gen8::lib::FORM_PLACES; 0 for a command of one form): a
// firmware image's download and activation, a trace setting, a
// pass-through that is not one of the reads the layer sends, the clear of
// the controller's log. Null for a library command that only reads.
const WriteRow* findGen8LibraryWrite(opcodes::gen8::lib::Code command, std::uint8_t form);

// Whether a Gen8 DCMD that the library takes on its write route leaves the
// controller as it was: the controller only proposes a key. Such a command
// holds the controller no more than a read does, and what was kept of the
// controller stays.
bool gen8ChangesNothing(opcodes::Opcode write);

// The cache keys of the kinds or-ed in `stale` (EVERYTHING has none of its own).
std::vector<opcodes::Opcode> staleKeys(uint32_t stale);
std::vector<opcodes::Opcode> gen8StaleKeys(uint32_t stale);

// Marks what `row` changes in one controller's cache; the caller holds the
// repository lock. The older configuration's counters are raised with it,
// as readers of the update counter look there for a change.
void markWritten(Hashmap* cache, const WriteRow& row);
void markGen8Written(Hashmap* cache, const WriteRow& row);

}  // namespace ctlstore
