// Assembles the command registry from the family files and indexes it by
// DCMD opcode, by library command and by Gen8 command.

#include "ctlsim/Registry.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace ctlsim {

// Maps a library to its bit in a row's dcmdLibraries. Gen8 gives 0, so the mask test in
// Simulator::dispatch fails for it: Gen8 requests are looked up in their own rows.
unsigned acceptBit(Library library)
{
    switch (library) {
    case Library::QX:
        return accepts::QX;
    case Library::IT:
        return accepts::IT;
    case Library::IR3:
        return accepts::IR3;
    case Library::IR2:
        return accepts::IR2;
    case Library::GEN8:
        return 0;
    }
    return 0;
}

// Zeroes the caller's buffer before copying, so a short record leaves no old bytes behind: a
// 10-byte record in a 16-byte buffer ends in 6 zeros, and a 20-byte one is cut to 16. An empty
// record answers plain zeros.
void answer(Request& r, const Bytes& record)
{
    if (r.data == nullptr || r.length == 0) return;
    std::memset(r.data, 0, r.length);
    if (!record.empty()) std::memcpy(r.data, record.data(), std::min<std::size_t>(record.size(), r.length));
}

// The simulator's event thread may still look up rows while the process
// exits, so the table is never destroyed.
const Registry& Registry::instance()
{
    static const Registry* registry = new Registry();
    return *registry;
}

// Copies each family's rows and indexes them by position, since pointers would break as the
// vectors grow. Contradictions are collected in m_problems and do not stop the build. Of two rows
// with one key the first keeps it, as emplace does not overwrite.
Registry::Registry()
{
    using Family = const std::vector<CommandRow>& (*)();
    static const Family families[] = {
        qx::libraryCommands,       qx::controllerCommands, qx::driveCommands,    qx::logicalDriveCommands,
        qx::configurationCommands, qx::enclosureCommands,  qx::eventLogCommands, qx::patrolReadCommands,
        qx::firmwareCommands,      qx::energyPackCommands,
    };
    auto problem = [this](const char* what, unsigned key) {
        char text[96];
        std::snprintf(text, sizeof text, "%s 0x%x", what, key);
        m_problems.push_back(text);
    };
    for (Family family : families)
        for (const CommandRow& row : family()) {
            const std::size_t index = m_rows.size();
            m_rows.push_back(row);
            if (row.opcode == NO_OPCODE && row.libraryCommand == NO_LIBRARY_FORM) problem("row without a key", 0);
            if (row.handler != nullptr && row.builder != nullptr) problem("row with handler and builder", row.opcode);
            // A row marked anotherForm stays out of the opcode index, so a DCMD frame finds the
            // opcode's main row.
            if (row.opcode != NO_OPCODE && !row.anotherForm && !m_byOpcode.emplace(row.opcode, index).second)
                problem("opcode registered twice", row.opcode);
            if (row.libraryCommand != NO_LIBRARY_FORM && !m_byLibrary.emplace(row.libraryCommand, index).second)
                problem("library command registered twice", row.libraryCommand);
            // dispatch runs a controllerless row before it decodes any DCMD frame, so an opcode on
            // such a row contradicts it.
            if (row.controllerless && row.opcode != NO_OPCODE)
                problem("library-wide command with an opcode", row.opcode);
        }
    using Gen8Family = const std::vector<Gen8Row>& (*)();
    for (Gen8Family family : {gen8::libraryCommands, gen8::dcmdCommands, gen8::controllerCommands, gen8::driveCommands,
                              gen8::logicalDriveCommands, gen8::diagnosticsCommands, gen8::configurationCommands,
                              gen8::backgroundTaskCommands, gen8::eventLogCommands, gen8::enclosureCommands})
        for (const Gen8Row& row : family()) {
            // The command fills the upper half and the opcode the lower: command 0x0202 with
            // opcode 0x10 gives 0x0000020200000010.
            const std::uint64_t key = (std::uint64_t(row.command) << 32) | row.opcode;
            if (!m_byGen8.emplace(key, m_gen8.size()).second) problem("Gen8 command registered twice", row.command);
            m_gen8.push_back(row);
        }
}

const CommandRow* Registry::byOpcode(std::uint32_t opcode) const
{
    auto it = m_byOpcode.find(opcode);
    return it == m_byOpcode.end() ? nullptr : &m_rows[it->second];
}

// Type and command share one 16-bit key, as in CommandRow::as: 6/3 is looked up as 0x0603.
const CommandRow* Registry::byLibraryCommand(std::uint8_t type, std::uint8_t command) const
{
    auto it = m_byLibrary.find(std::uint16_t((type << 8) | command));
    return it == m_byLibrary.end() ? nullptr : &m_rows[it->second];
}

const Gen8Row* Registry::gen8(std::uint16_t command, std::uint32_t opcode) const
{
    auto it = m_byGen8.find((std::uint64_t(command) << 32) | opcode);
    return it == m_byGen8.end() ? nullptr : &m_gen8[it->second];
}

}  // namespace ctlsim
