// The Gen8 buffer catalogue: for every opcode the Gen8 cache knows, the
// sizes of the buffers its cache record holds, and whether a placeholder
// is made for it when a controller cache is created; and the table of
// answers whose buffers are checked for more data after each refresh.
//
// Sizes are written "index:size" or "first-last:size". An opcode read on
// demand without sizes here gets buffers as long as its reading slot's
// descriptors on the first read (the cache grows a buffer that is shorter
// than its descriptor before the library writes into it).

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "libctlstore/gen8/Gen8Repository.h"

namespace {

// The kind is copied unchanged into the finished row, where whoever walks gen8CatalogueRows can
// tell the rows apart by it. Inside this file only GROUP matters: a lookup by opcode passes over
// such rows.
constexpr uint8_t PLACEHOLDER = 1;
constexpr uint8_t ON_DEMAND = 0;
constexpr uint8_t GROUP = 255;

// A row as it is written in the table. rowOf turns it into a Gen8CatalogueRow, whose sizes are an
// array indexed by buffer number. Rows must stay in ascending opcode order, because they are
// copied without sorting and then searched by bisection; a row out of place could make lookups
// miss it or its neighbours.
struct RowText {
    uint32_t opcode;
    uint8_t kind;
    // Buffer numbers are used as array indexes just as they stand. Most rows count from 1, but
    // 0xEFFF0100 also uses buffer 0.
    const char* sizes;
};

// In ascending opcode order; 0x04090000 has a row of each kind.
const RowText CATALOGUE[] = {
    {0x00010000, ON_DEMAND, ""},
    {0x01000000, GROUP, ""},
    {0x01010000, PLACEHOLDER, "1:336 2:216 3:256 4:48 5:336 6:216 7:56 8:56"},
    {0x01020000, GROUP, ""},
    {0x01020100, PLACEHOLDER, "1-4:152"},
    {0x01020200, ON_DEMAND, ""},
    {0x01030000, GROUP, ""},
    {0x01030100, ON_DEMAND, ""},
    {0x01030200, ON_DEMAND, ""},
    {0x01040000, GROUP, ""},
    {0x01040100, ON_DEMAND, ""},
    {0x01040200, PLACEHOLDER, "1:40 2-4:128 5-7:40"},
    {0x01040300, ON_DEMAND, ""},
    {0x01040400, ON_DEMAND, ""},
    {0x01040500, ON_DEMAND, ""},
    {0x01050000, ON_DEMAND, ""},
    {0x01060000, GROUP, ""},
    {0x01060100, ON_DEMAND, ""},
    {0x01060200, ON_DEMAND, ""},
    {0x01060300, ON_DEMAND, ""},
    {0x01060400, ON_DEMAND, ""},
    {0x01060500, ON_DEMAND, ""},
    {0x01070000, ON_DEMAND, ""},
    {0x01070100, ON_DEMAND, ""},
    {0x01070200, ON_DEMAND, ""},
    {0x01080000, GROUP, ""},
    {0x01080100, PLACEHOLDER, "1:24"},
    {0x01080200, PLACEHOLDER, "1:40 2-4:128 5-7:40"},
    {0x01080300, ON_DEMAND, ""},
    {0x01090000, GROUP, ""},
    {0x01090100, ON_DEMAND, ""},
    {0x01090200, ON_DEMAND, ""},
    {0x01090300, GROUP, ""},
    {0x01090301, ON_DEMAND, ""},
    {0x01090302, ON_DEMAND, ""},
    {0x01090400, ON_DEMAND, ""},
    {0x01090500, ON_DEMAND, ""},
    {0x01090600, ON_DEMAND, ""},
    {0x010A0000, GROUP, ""},
    {0x010A0100, PLACEHOLDER, "1:128"},
    {0x010A0200, ON_DEMAND, ""},
    {0x010B0000, GROUP, ""},
    {0x010B0100, ON_DEMAND, "1:64"},
    {0x010B0200, ON_DEMAND, ""},
    {0x010B0300, ON_DEMAND, ""},
    {0x010C0000, GROUP, ""},
    {0x010C0200, ON_DEMAND, ""},
    {0x010D0000, GROUP, ""},
    {0x010D0100, ON_DEMAND, ""},
    {0x010D0200, ON_DEMAND, ""},
    {0x010E0000, GROUP, ""},
    {0x010E0100, ON_DEMAND, ""},
    {0x010E0200, ON_DEMAND, ""},
    {0x010E0300, ON_DEMAND, ""},
    {0x010E0400, ON_DEMAND, ""},
    {0x010E0500, ON_DEMAND, ""},
    {0x010E0600, ON_DEMAND, "3:128 4:128"},
    {0x010E0700, ON_DEMAND, ""},
    {0x010E0800, ON_DEMAND, ""},
    {0x01300000, GROUP, ""},
    {0x01300100, ON_DEMAND, "1:16 2:16 3:128 4:128"},
    {0x01300200, ON_DEMAND, ""},
    {0x02000000, GROUP, ""},
    {0x02010000, PLACEHOLDER, "1:56 2:16 3:64 4:16 5:1024 6:56 7:64"},
    {0x02020000, PLACEHOLDER, "1:1024 2:1024 3:20 4-8:1024"},
    {0x02030000, GROUP, ""},
    {0x02030100, ON_DEMAND, ""},
    {0x02040000, GROUP, ""},
    {0x02040100, ON_DEMAND, ""},
    {0x02040200, ON_DEMAND, ""},
    {0x02050000, GROUP, ""},
    {0x02050100, ON_DEMAND, ""},
    {0x02050200, ON_DEMAND, ""},
    {0x02060000, GROUP, ""},
    {0x02060100, ON_DEMAND, "1:1024"},
    {0x02060200, ON_DEMAND, "1:1024"},
    {0x02070000, GROUP, ""},
    {0x02070100, ON_DEMAND, ""},
    {0x02070200, ON_DEMAND, ""},
    {0x02070300, ON_DEMAND, ""},
    {0x02080000, GROUP, ""},
    {0x02080100, ON_DEMAND, ""},
    {0x02080200, ON_DEMAND, ""},
    {0x02090000, GROUP, ""},
    {0x02090100, ON_DEMAND, ""},
    {0x02090200, ON_DEMAND, ""},
    {0x020A0000, GROUP, ""},
    {0x020A0100, PLACEHOLDER, "1:24"},
    {0x020A0200, PLACEHOLDER, "1:2048"},
    {0x020B0000, GROUP, ""},
    {0x020B0100, ON_DEMAND, ""},
    {0x020B0200, ON_DEMAND, ""},
    {0x020C0000, GROUP, ""},
    {0x020C0100, ON_DEMAND, ""},
    {0x020C0200, ON_DEMAND, ""},
    {0x020D0000, GROUP, ""},
    {0x020D0100, ON_DEMAND, "2:512"},
    {0x020D0200, ON_DEMAND, ""},
    {0x020D0300, ON_DEMAND, ""},
    {0x020D0400, ON_DEMAND, ""},
    {0x020D0500, ON_DEMAND, ""},
    {0x020D0600, ON_DEMAND, ""},
    {0x020E0000, GROUP, ""},
    {0x020E0100, ON_DEMAND, "1:128"},
    {0x020E0200, ON_DEMAND, ""},
    {0x020E0300, ON_DEMAND, ""},
    {0x020F0000, GROUP, ""},
    {0x020F0100, ON_DEMAND, ""},
    {0x020F0200, ON_DEMAND, ""},
    {0x02100100, ON_DEMAND, ""},
    {0x02110000, GROUP, ""},
    {0x02110100, ON_DEMAND, ""},
    {0x02110200, ON_DEMAND, ""},
    {0x02120000, GROUP, ""},
    {0x02120100, PLACEHOLDER, "1:32 2:1024 3:1024 4:32"},
    {0x02120200, ON_DEMAND, ""},
    {0x02120300, ON_DEMAND, ""},
    {0x03000000, GROUP, ""},
    {0x03020000, PLACEHOLDER, "1:24 2:40 3:72 4:1024 5:2048 6:256"},
    {0x03030000, PLACEHOLDER, "1-3:40"},
    {0x03040000, ON_DEMAND, ""},
    {0x03050000, GROUP, ""},
    {0x03050100, ON_DEMAND, ""},
    {0x03050200, ON_DEMAND, ""},
    {0x03060000, GROUP, ""},
    {0x03060100, ON_DEMAND, ""},
    {0x03060200, ON_DEMAND, ""},
    {0x03070000, GROUP, ""},
    {0x03070100, ON_DEMAND, ""},
    {0x03070200, ON_DEMAND, "2:512"},
    {0x03080000, GROUP, ""},
    {0x03080100, ON_DEMAND, "1:256"},
    {0x03080200, ON_DEMAND, "1:1024"},
    {0x03090000, ON_DEMAND, ""},
    {0x030A0000, GROUP, ""},
    {0x030A0100, ON_DEMAND, ""},
    {0x030A0200, ON_DEMAND, ""},
    {0x030A0300, ON_DEMAND, ""},
    {0x030B0000, GROUP, ""},
    {0x030B0100, PLACEHOLDER, "1:16"},
    {0x030B0200, PLACEHOLDER, "1:1024"},
    {0x030C0000, ON_DEMAND, ""},
    {0x030D0000, ON_DEMAND, ""},
    {0x030E0000, GROUP, ""},
    {0x030E0100, ON_DEMAND, ""},
    {0x030E0200, ON_DEMAND, ""},
    {0x030E0300, ON_DEMAND, ""},
    {0x030F0000, GROUP, ""},
    {0x030F0100, ON_DEMAND, ""},
    {0x030F0200, ON_DEMAND, ""},
    {0x03100000, GROUP, ""},
    {0x03100100, ON_DEMAND, "1:128"},
    {0x03100200, ON_DEMAND, ""},
    {0x03100300, ON_DEMAND, ""},
    {0x04000000, GROUP, ""},
    {0x04010000, PLACEHOLDER, "1-12:128"},
    {0x04020000, ON_DEMAND, ""},
    {0x04030000, ON_DEMAND, ""},
    {0x04040000, ON_DEMAND, ""},
    {0x04050000, ON_DEMAND, ""},
    {0x04060000, ON_DEMAND, ""},
    {0x04070000, PLACEHOLDER, "1:16"},
    {0x04080000, GROUP, ""},
    {0x04080100, ON_DEMAND, "4:128 5:128"},
    {0x04080200, ON_DEMAND, ""},
    {0x04080300, ON_DEMAND, ""},
    {0x04090000, ON_DEMAND, ""},
    {0x04090000, GROUP, ""},
    {0x04090100, ON_DEMAND, "1:1024 2:1024"},
    {0x04090200, ON_DEMAND, "1-13:128"},
    {0x04090300, ON_DEMAND, ""},
    {0x04090400, ON_DEMAND, ""},
    {0x05000000, GROUP, ""},
    {0x05010000, PLACEHOLDER, "1-6:1024"},
    {0x05020000, ON_DEMAND, ""},
    {0x06000000, GROUP, ""},
    {0x06010000, PLACEHOLDER, "1-2:1024"},
    {0x06010100, PLACEHOLDER, "1-2:96"},
    {0x06020000, GROUP, ""},
    {0x06020100, PLACEHOLDER, "1-3:56"},
    {0x06020200, ON_DEMAND, ""},
    {0x06030000, GROUP, ""},
    {0x06030100, PLACEHOLDER, ""},
    {0x06030200, ON_DEMAND, ""},
    {0x06030300, PLACEHOLDER, ""},
    {0x06030400, ON_DEMAND, ""},
    {0x06040000, GROUP, ""},
    {0x06040100, PLACEHOLDER, ""},
    {0x06040200, ON_DEMAND, ""},
    {0x06050000, GROUP, ""},
    {0x06050100, ON_DEMAND, "4:128 5:128"},
    {0x06050200, ON_DEMAND, ""},
    {0x06050300, ON_DEMAND, ""},
    {0x07000000, GROUP, ""},
    {0x07010000, PLACEHOLDER, "1:32 2:40 3:40"},
    {0x07020000, PLACEHOLDER, "1-2:120"},
    {0x07030000, ON_DEMAND, ""},
    {0x07040000, GROUP, ""},
    {0x07040100, PLACEHOLDER, "1-3:40"},
    {0x07040200, ON_DEMAND, ""},
    {0x08000000, GROUP, ""},
    {0x08010000, PLACEHOLDER, "1:2048"},
    {0x08020000, ON_DEMAND, ""},
    {0x09000000, GROUP, ""},
    {0x09010000, PLACEHOLDER, "1:2048"},
    {0x09020000, ON_DEMAND, ""},
    {0x09030100, ON_DEMAND, ""},
    {0x09030200, ON_DEMAND, ""},
    {0x09040000, GROUP, ""},
    {0x09040100, ON_DEMAND, ""},
    {0x09040200, ON_DEMAND, ""},
    {0xEFFF0100, PLACEHOLDER, "0:1024 1:72 2:20"},
    {0xEFFF0200, PLACEHOLDER, "1-2:1024"},
};

// Has no kind, since every row here is given the same one. The ascending order matters as much as
// in CATALOGUE, because the same search runs over both.
struct VerifiedText {
    uint32_t opcode;
    // Lists only the buffers to check, not the whole record: 0x01010000 names buffer 3 alone,
    // while its catalogue row sizes eight. Each size equals the one CATALOGUE gives that buffer,
    // so a change to one table belongs in the other as well.
    const char* sizes;
};

// Buffers whose answers are checked for more data, with their default sizes.
const VerifiedText VERIFIED[] = {
    {0x01010000, "3:256"},
    {0x01040200, "2-4:128"},
    {0x01080200, "2-4:128"},
    {0x010A0100, "1:128"},
    {0x010B0100, "1:64"},
    {0x010E0600, "3:128 4:128"},
    {0x01300100, "1:16 2:16 3:128 4:128"},
    {0x02010000, "5:1024"},
    {0x02020000, "1:1024 2:1024 3:20 4-8:1024"},
    {0x02060100, "1:1024"},
    {0x02060200, "1:1024"},
    {0x020A0200, "1:2048"},
    {0x020D0100, "2:512"},
    {0x020E0100, "1:128"},
    {0x02120100, "2:1024 3:1024"},
    {0x03020000, "4:1024 5:2048 6:256"},
    {0x03070200, "2:512"},
    {0x03080100, "1:256"},
    {0x03080200, "1:1024"},
    {0x030B0200, "1:1024"},
    {0x03100100, "1:128"},
    {0x04010000, "1-12:128"},
    {0x04080100, "4:128 5:128"},
    {0x04090100, "1:1024 2:1024"},
    {0x04090200, "1-13:128"},
    {0x05010000, "1-6:1024"},
    {0x06050100, "4:128 5:128"},
    {0x08010000, "1:2048"},
    {0x09010000, "1:2048"},
    {0xEFFF0100, "0:1024"},
    {0xEFFF0200, "1:1024 2:1024"},
};

// Reads "1:336 2-4:152" into per-buffer sizes.
void parseSizes(const char* text, uint16_t* sizes)
{
    // Takes one item on each round. For "1:336 2-4:152" the first round sets sizes[1] to 336, and
    // the second sets sizes[2], sizes[3] and sizes[4] to 152. Nothing checks the syntax, so the
    // text must be well formed, as the literals in the two tables are. An empty text sets nothing.
    const char* p = text;
    while (*p != '\0') {
        char* end = nullptr;
        const long first = std::strtol(p, &end, 10);
        long last = first;
        // strtol leaves `end` on the character after the number. A '-' there means a range, so the
        // number behind it becomes `last` and `end` moves on to the colon. Without it the item
        // covers one buffer, as `last` starts out equal to `first`.
        if (*end == '-') last = std::strtol(end + 1, &end, 10);
        // The + 1 steps over the colon.
        const long size = std::strtol(end + 1, &end, 10);
        // Indexes from GEN8_MAX_BUFFERS up are dropped without a message, which keeps the write
        // inside the row's array. If two items name the same buffer, the later one wins. A size
        // must fit in 16 bits; the largest in the tables is 2048.
        for (long i = first; i <= last && i < GEN8_MAX_BUFFERS; ++i) sizes[i] = uint16_t(size);
        // Going on from the end of the size, past any spaces, brings the loop either to the next
        // item or to the terminating zero that ends it.
        p = end;
        while (*p == ' ') ++p;
    }
}

// Builds the binary form of one row; both tables go through here, so their texts follow the same
// syntax.
Gen8CatalogueRow rowOf(uint32_t opcode, uint8_t kind, const char* sizes)
{
    // The braces zero the whole row first. parseSizes writes only the buffers it finds named, so a
    // size of 0 means that the text gave none for that buffer.
    Gen8CatalogueRow row{};
    row.opcode = opcode;
    row.kind = kind;
    parseSizes(sizes, row.sizes);
    return row;
}

// The two tables are never destroyed: the libraries' event threads read
// them while the process may be exiting.
const std::vector<Gen8CatalogueRow>& catalogue()
{
    // The rows are parsed once, on the first call. Initialization of a local static is
    // thread-safe, so threads that arrive together wait for one finished table. Binding a
    // reference to a heap object leaves no destructor to run at exit.
    static const std::vector<Gen8CatalogueRow>& rows = *[] {
        auto* out = new std::vector<Gen8CatalogueRow>;
        // Rows are appended in the order of the table, which is what keeps the vector sorted for
        // find.
        for (const RowText& row : CATALOGUE) out->push_back(rowOf(row.opcode, row.kind, row.sizes));
        return out;
    }();
    return rows;
}

// Built on first use and kept in the same way as catalogue(), but separately: asking for one table
// does not parse the other.
const std::vector<Gen8CatalogueRow>& verified()
{
    static const std::vector<Gen8CatalogueRow>& rows = *[] {
        auto* out = new std::vector<Gen8CatalogueRow>;
        // ON_DEMAND only fills the field. Lookups in this table do not skip groups, so the kind
        // has no say in what they return.
        for (const VerifiedText& row : VERIFIED) out->push_back(rowOf(row.opcode, ON_DEMAND, row.sizes));
        return out;
    }();
    return rows;
}

// Returns the first row of `opcode`, or with `skipGroups` the first that is not a group. The
// pointer goes into a vector that is not changed after it is built, so callers may keep it.
const Gen8CatalogueRow* find(const std::vector<Gen8CatalogueRow>& rows, uint32_t opcode, bool skipGroups)
{
    // Lands on the first row whose opcode is not below the wanted one. For an opcode that is not
    // listed this is a larger one or the end, and the loop below does not run.
    auto it = std::lower_bound(rows.begin(), rows.end(), opcode,
                               [](const Gen8CatalogueRow& row, uint32_t op) { return row.opcode < op; });
    // An opcode can have several rows next to each other, so the walk goes on while the opcode
    // matches. For 0x04090000 it finds the ON_DEMAND row whichever of the two comes first; for
    // 0x01000000, which has only a group row, it runs out.
    for (; it != rows.end() && it->opcode == opcode; ++it)
        if (!skipGroups || it->kind != GROUP) return &*it;
    // Reached for an unknown opcode and, when groups are skipped, also for one that is only a
    // group.
    return nullptr;
}

}  // namespace

extern "C" {

// Gives the whole catalogue as a plain array, groups included, so a caller that walks it has to
// look at each row's kind. The array belongs to this file and must not be freed.
const Gen8CatalogueRow* gen8CatalogueRows(size_t* count)
{
    // The count is optional; a caller that passes null gets only the rows.
    if (count != nullptr) *count = catalogue().size();
    return catalogue().data();
}

// Skips groups, so null does not prove that the opcode is missing from the catalogue: it may be
// there as a group only.
const Gen8CatalogueRow* findGen8CatalogueRow(uint32_t opcode) { return find(catalogue(), opcode, true); }

// Null means that no buffer of this opcode is listed for the check. In a row that is found, the
// buffers with a size other than 0 are the listed ones, as for 0x03020000, where these are 4, 5
// and 6.
const Gen8CatalogueRow* findGen8VerifiedRow(uint32_t opcode) { return find(verified(), opcode, false); }
}
