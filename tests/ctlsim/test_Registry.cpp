// The simulator's own record of the commands it accepts: sound, in step
// with the command layer's catalogue, and answering a write it does not
// model with a failure, never with success.

#include <set>

#include "SimHarness.h"
#include "ctlsim/Registry.h"
#include "libctlstore/Opcodes.h"
#include "libctlstore/Records.h"

namespace simtest {
namespace {

using namespace records;
using ctlsim::CommandRow;
using ctlsim::Registry;

// Catalogue keys that name cache entries, not firmware opcodes.
bool isFirmwareOpcode(const opcodes::OpcodeRow& row)
{
    using namespace opcodes;
    return (row.facts & DIRECT_DATA) == 0 && row.opcode != PD_KEY_4E21C && row.opcode != PD_KEY_5141C &&
           row.opcode != PD_KEY_BEBC234F && row.opcode != PR_PROPS_EXT_KEY && row.opcode != CC_SCHEDULE_EXT_KEY;
}

std::uint16_t key(opcodes::LibraryCommand command) { return std::uint16_t((command.type << 8) | command.command); }

TEST(Registry, HoldsEachKeyOnceAndNoRowWithoutAKey)
{
    EXPECT_EQ(Registry::instance().problems(), std::vector<std::string>{});
}

TEST(Registry, AnswersEveryOpcodeAndLibraryCommandTheLayerSendsAndNoOther)
{
    const Registry& registry = Registry::instance();
    std::set<std::uint32_t> catalogued;
    for (const opcodes::OpcodeRow& row : opcodes::CATALOGUE)
        if (isFirmwareOpcode(row)) {
            catalogued.insert(row.opcode);
            EXPECT_NE(registry.byOpcode(row.opcode), nullptr) << std::hex << "no row for 0x" << row.opcode;
        }
    std::set<std::uint16_t> commands;
    for (opcodes::LibraryCommand command : opcodes::lib::ALL) {
        if (command == opcodes::lib::PASSTHRU_DCMD) continue;  // the frame carries the opcode
        commands.insert(key(command));
        EXPECT_NE(registry.byLibraryCommand(command.type, command.command), nullptr)
            << "no row for " << int(command.type) << "/" << int(command.command);
    }
    for (const CommandRow& row : registry.rows()) {
        if (row.opcode != ctlsim::NO_OPCODE) {
            EXPECT_TRUE(catalogued.count(row.opcode)) << std::hex << "0x" << row.opcode << " is not catalogued";
        }
        if (row.libraryCommand != ctlsim::NO_LIBRARY_FORM) {
            EXPECT_TRUE(commands.count(row.libraryCommand)) << std::hex << "0x" << row.libraryCommand;
        }
    }
}

TEST(Registry, TheIrLibrariesTakeTheFramesTheCatalogueSendsThemAsDcmd)
{
    std::set<std::uint32_t> simulated, catalogued;
    for (const CommandRow& row : Registry::instance().rows())
        if (row.dcmdLibraries & ctlsim::accepts::IT) simulated.insert(row.opcode);
    for (opcodes::Opcode opcode : opcodes::opcodesWith<opcodes::IR_DCMD>()) catalogued.insert(opcode);
    EXPECT_EQ(simulated, catalogued);
}

using Unmodelled = SimTest;

// Every row without a handler or builder: a write fails loudly, a read
// answers zeros; on the DCMD path and on the library path alike.
TEST_F(Unmodelled, WritesFailAndReadsAnswerZeros)
{
    unsigned writes = 0, reads = 0;
    for (const CommandRow& row : Registry::instance().rows()) {
        if (row.handler != nullptr || row.builder != nullptr || row.controllerless) continue;
        const bool isWrite = row.isWrite();
        const std::uint32_t expected = isWrite ? ctlsim::sim_status::NOT_MODELLED : 0;
        std::vector<unsigned char> data(64, 0xEE);
        if (row.opcode != ctlsim::NO_OPCODE && !row.anotherForm) {
            // Each frame goes the way its row's data goes: the simulator refuses any other.
            const std::uint8_t direction = isWrite ? std::uint8_t(row.direction) : 2;
            Dcmd d(QX_ID, row.opcode, direction == 0 ? nullptr : data.data(), direction == 0 ? 0 : 64, direction);
            EXPECT_EQ(d.send(h.qx), expected) << std::hex << "0x" << row.opcode;
            if (!isWrite) {
                EXPECT_EQ(data, std::vector<unsigned char>(64, 0)) << std::hex << "0x" << row.opcode;
            }
        }
        if (row.libraryCommand != ctlsim::NO_LIBRARY_FORM) {
            Packet p(std::uint8_t(row.libraryCommand >> 8), std::uint8_t(row.libraryCommand), QX_ID);
            p.data(data.data(), 64);
            EXPECT_EQ(h.qx(p.bytes), expected) << std::hex << "command 0x" << row.libraryCommand;
        }
        (isWrite ? writes : reads) += 1;
    }
    // Fewer rows stay unmodelled as command families get real handlers; the
    // walk must still reach some of each kind.
    EXPECT_GT(writes, 0u);
    EXPECT_GT(reads, 0u);
}

TEST_F(Unmodelled, AnOpcodeThatReadsOrWritesByItsMailboxFollowsTheFrame)
{
    // Read, the behaviour mode answers the controller's record (RAID-0).
    std::vector<unsigned char> data(16, 0xEE);
    Dcmd read(QX_ID, opcodes::CTRL_BEHAVIOR_MODE, data.data(), 16, 2);
    EXPECT_EQ(read.send(h.qx), 0u);
    std::vector<unsigned char> expected(16, 0);
    records::put(expected.data(), records::qx_auto_cfg::option, 2);
    EXPECT_EQ(data, expected);
    // Written, the parameters are kept for the mode in force and read back.
    records::put(data.data(), records::qx_auto_cfg::autoSecure, 1);
    Dcmd write(QX_ID, opcodes::CTRL_BEHAVIOR_MODE, data.data(), 16, 1);
    EXPECT_EQ(write.send(h.qx), 0u);
    std::vector<unsigned char> back(16, 0xEE);
    Dcmd reread(QX_ID, opcodes::CTRL_BEHAVIOR_MODE, back.data(), 16, 2);
    EXPECT_EQ(reread.send(h.qx), 0u);
    EXPECT_EQ(back, data);
}

}  // namespace
}  // namespace simtest
