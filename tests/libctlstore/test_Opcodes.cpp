// The opcode catalogue against the lists the cache is specified by: the
// controller key texts in their order, and the opcodes of each fact. The
// layer reads these lists only through the catalogue, so a row with a
// wrong fact or out of place shows here.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "libctlstore/Opcodes.h"
#include "libctlstore/Repository.h"

namespace {

using namespace opcodes;

// Rebuilds the catalogue's lists and compares them with lists written out by hand. One helper
// walks the rows in catalogue order and formats the cached ones as key texts, so that comparison
// covers order as well as content. The other gathers the opcodes of one fact into a set, so there
// only membership counts. Placeholder sizes are compared value by value, and the tables of named
// commands by counting their distinct entries.
std::vector<std::string> cachedKeyTexts()
{
    std::vector<std::string> keys;
    for (const OpcodeRow& row : CATALOGUE) {
        // Facts are bits and a row may carry several: 0x01010000 is expected as cached, initial
        // and volatile at once, so the bit is masked out rather than compared whole.
        if ((row.facts & CACHED) == 0) continue;
        // The longest key text is eight hex digits, as in "bebc234f", so with its terminator it
        // needs nine of the twelve bytes.
        char key[12];
        formatCacheKey(row.opcode, key);
        keys.push_back(key);
    }
    return keys;
}

template <Fact F>
std::set<Opcode> withFact()
{
    const auto view = opcodesWith<F>();
    return std::set<Opcode>(view.begin(), view.end());
}

TEST(OpcodeCatalogue, CachedRowsGiveTheControllerKeyListInItsOrder)
{
    // Lower-case hex without leading zeros: 0x01010000 gives "1010000". The order is not numeric
    // ("20d0100" stands before "2020100"), so sorting this list would break the comparison.
    const std::vector<std::string> expected = {
        "1010000",  "1020100",  "1030100",  "1040100",  "1040300",  "1070100", "1070200", "1080101", "1080201",
        "1090200",  "10a0100",  "10c0100",  "10c0300",  "10e0100",  "10e0101", "10e0201", "10e0203", "10e0301",
        "10e0302",  "10e0400",  "10f0500",  "1140100",  "1140200",  "1150200", "1150301", "1150800", "1170200",
        "1170400",  "1170600",  "11c0100",  "2010000",  "2010100",  "2020000", "2060000", "20a0000", "20a0100",
        "20d0100",  "2020100",  "3010000",  "3010100",  "3010200",  "3020000", "3020200", "3030000", "3070200",
        "3080000",  "30b0000",  "30b0100",  "30d0000",  "30e0100",  "30e0200", "30f0800", "30f0900", "30f0a00",
        "30f0b00",  "30f0c00",  "30f0e00",  "3100200",  "3100300",  "3150100", "3150200", "4010000", "4070000",
        "4070100",  "4060100",  "4060200",  "4060300",  "5010000",  "5020000", "5030000", "5050100", "5070100",
        "5070200",  "7010000",  "7020100",  "7030000",  "9010000",  "9050000", "1200100", "4e21c",   "5141c",
        "bebc234f", "f0010200", "ec001000", "ec002000", "ecd03000", "ecd0f000",
        // The extended patrol-read and schedule records, each apart from its basic record.
        "81070200", "81140200"};
    EXPECT_EQ(cachedKeyTexts(), expected);
}

TEST(OpcodeCatalogue, EachFactNamesItsOpcodes)
{
    EXPECT_EQ(withFact<INITIAL>(), (std::set<Opcode>{0x01010000, 0x02010000, 0x02020000, 0x04010000}));
    EXPECT_EQ(withFact<VOLATILE>(), (std::set<Opcode>{0x02010000, 0xbebc234f, 0xec002000, 0x01010000, 0x01080101,
                                                      0x05050100, 0x05010000, 0x05030000}));
    EXPECT_EQ(withFact<IR_DCMD>(),
              (std::set<Opcode>{0x010e0201, 0x01130200, 0x07010000, 0x07030000, 0x07040000, 0x0c010000, 0x01400100}));
    EXPECT_EQ(withFact<DIRECT_DATA>(), (std::set<Opcode>{0xEC001000, 0xEC002000, 0xF0010200, 0xECD03000, 0xECD0F000}));
}

TEST(OpcodeCatalogue, PlaceholdersHaveTheirRecordsSize)
{
    struct Case {
        Opcode opcode;
        unsigned size;
    };
    // The last two cases fall back to the default: 0x01150301 is a cached opcode without a size of
    // its own, and 0x12345678 is in none of the lists above.
    const Case cases[] = {{0x01010000, 2488},
                          {0x02010000, 32},
                          {0x02020000, 512},
                          {0x04010000, 872},
                          {0x03010000, 4104},
                          {0x03020000, 384},
                          {0x03080000, 36},
                          {0x02060000, 32},
                          {0x09010000, 1},
                          {0xECD0F000, 512},
                          {0x020A0000, 4},
                          {0x07010000, 392},
                          {0x01150301, DEFAULT_PLACEHOLDER},
                          {0x12345678, DEFAULT_PLACEHOLDER}};
    for (const Case& c : cases) EXPECT_EQ(placeholderSize(c.opcode), c.size) << std::hex << c.opcode;
}

TEST(OpcodeCatalogue, EveryNamedCommandIsKnownOnce)
{
    // A set drops repeats, so a command entered twice makes it smaller than its table: ten entries
    // with one repeated give nine. Library commands are compared as type and command together,
    // because either number alone may recur.
    std::set<std::pair<int, int>> libraryCommands;
    for (LibraryCommand command : lib::ALL) libraryCommands.insert({command.type, command.command});
    EXPECT_EQ(libraryCommands.size(), sizeof lib::ALL / sizeof lib::ALL[0]);
    EXPECT_EQ(std::set<Opcode>(std::begin(gen8::ALL), std::end(gen8::ALL)).size(),
              sizeof gen8::ALL / sizeof gen8::ALL[0]);
    EXPECT_EQ(std::set<gen8::lib::Code>(std::begin(gen8::lib::ALL), std::end(gen8::lib::ALL)).size(),
              sizeof gen8::lib::ALL / sizeof gen8::lib::ALL[0]);
}

}  // namespace
