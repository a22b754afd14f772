#pragma once
// The commands the simulated libraries accept: one row per command,
// registered from one file per command family (ctlsim/qx/ for the older
// libraries, ctlsim/gen8/ for the Gen8 library). A row says which DCMD
// opcode or library command it is, which libraries take it as a DCMD
// frame, which way its data goes, how its library form's parameters land
// in the mailbox, and what answers it: a handler (which may change the
// model), a record builder (a read), or nothing. A read without a builder
// answers zeros; a write without a handler answers NOT_MODELLED, so that a
// test of a write the simulator does not model fails loudly.
//
// The simulator keeps this record of its own, apart from the command
// layer's catalogue, so that it still refuses what the layer should not send.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "ctlsim/Builders.h"
#include "ctlsim/Model.h"
#include "libctlstore/Opcodes.h"

namespace ctlsim {

class Simulator;

// Which libraries take a DCMD frame of the opcode.
namespace accepts {
constexpr unsigned QX = 1u << 0;
constexpr unsigned IT = 1u << 1;
constexpr unsigned IR3 = 1u << 2;
constexpr unsigned IR2 = 1u << 3;
constexpr unsigned OLDER = QX | IT | IR3 | IR2;
}  // namespace accepts
unsigned acceptBit(Library library);

enum class Direction : std::uint8_t { None = 0, ToController = 1, FromController = 2, Both = 3, NoneOrToController = 4 };

// One request after decoding: the DCMD opcode (or a library command with
// no DCMD form), its mailbox and the caller's buffer; the packet as it came.
struct Request {
    Library library = Library::QX;
    Controller* controller = nullptr;
    const unsigned char* packet = nullptr;
    std::uint32_t opcode = 0;
    std::uint8_t direction = 2;
    unsigned char mailbox[12] = {};
    unsigned char* data = nullptr;
    std::uint32_t length = 0;
    bool overclaim = false;

    std::uint16_t word(unsigned i) const { return std::uint16_t(mailbox[2 * i] | (mailbox[2 * i + 1] << 8)); }
    void setWord(unsigned i, std::uint16_t v)
    {
        mailbox[2 * i] = std::uint8_t(v);
        mailbox[2 * i + 1] = std::uint8_t(v >> 8);
    }
};

// Handlers run with the simulator's lock held; they answer a status.
using Handler = std::uint32_t (*)(Simulator&, Request&);
// A read: fills `record` (the whole record; the caller's buffer gets what
// fits) or answers a non-zero status.
using Builder = std::uint32_t (*)(const Request&, Bytes& record);
// Moves a library command's packet parameters to where the DCMD mailbox
// carries them.
using ParameterMapping = void (*)(const unsigned char* packet, Request& r);

constexpr std::uint32_t NO_OPCODE = 0;
constexpr std::uint16_t NO_LIBRARY_FORM = 0xFFFF;

struct CommandRow {
    std::uint32_t opcode = NO_OPCODE;
    unsigned dcmdLibraries = accepts::QX;
    Direction direction = Direction::FromController;
    std::uint16_t libraryCommand = NO_LIBRARY_FORM;  // type << 8 | command
    ParameterMapping parameters = nullptr;
    Handler handler = nullptr;
    Builder builder = nullptr;
    bool controllerless = false;  // a library-wide command (type 0): no controller is named
    bool anotherForm = false;     // one more library form of an opcode another row registers
    // The lengths a read of the record may have, as its firmware defines
    // them (a second layout of another length, or 0); 0 first: the length
    // of the record the builder makes, unless the length may vary.
    std::uint32_t length = 0, otherLength = 0;
    bool lengthVaries = false;

    bool isWrite() const
    {
        return direction == Direction::None || direction == Direction::ToController ||
               direction == Direction::NoneOrToController;
    }

    // The library command that stands for the opcode (or, without an
    // opcode, is the command itself), with its parameter mapping.
    constexpr CommandRow as(opcodes::LibraryCommand command, ParameterMapping map = nullptr) const
    {
        CommandRow row = *this;
        row.libraryCommand = std::uint16_t((command.type << 8) | command.command);
        row.parameters = map;
        return row;
    }
    // The IT and IR libraries take this opcode as a DCMD frame too.
    constexpr CommandRow alsoIr() const
    {
        CommandRow row = *this;
        row.dcmdLibraries = accepts::OLDER;
        return row;
    }
    // A second library command for the same opcode (its own parameters),
    // found by its library command only.
    constexpr CommandRow alsoAs(opcodes::LibraryCommand command, ParameterMapping map) const
    {
        CommandRow row = as(command, map);
        row.anotherForm = true;
        return row;
    }
    // A read of a record of fixed length: a read of any other length is
    // refused, as a controller refuses a frame it cannot fill. The lengths
    // are written out here, apart from the command layer's record sizes.
    constexpr CommandRow sized(std::uint32_t bytes, std::uint32_t otherLayout = 0) const
    {
        CommandRow row = *this;
        row.length = bytes;
        row.otherLength = otherLayout;
        return row;
    }
    // A read whose length may vary: the information reads that ask for the
    // part of a record they know, and the lists read in two steps (their
    // header first, then as long as the header says).
    constexpr CommandRow varies() const
    {
        CommandRow row = *this;
        row.lengthVaries = true;
        return row;
    }
    bool takesLength(std::uint32_t bytes) const
    {
        return isWrite() || length == 0 || bytes == length || (otherLength != 0 && bytes == otherLength);
    }
    // Of a read answered by a builder with a record of `recordSize` bytes:
    // without a declared length, a read of another length is refused.
    bool takesLength(std::uint32_t bytes, std::size_t recordSize) const
    {
        return isWrite() || lengthVaries || length != 0 || bytes == recordSize;
    }
    constexpr CommandRow wide() const
    {
        CommandRow row = *this;
        row.controllerless = true;
        return row;
    }
};

constexpr CommandRow read(std::uint32_t opcode, Builder builder = nullptr)
{
    CommandRow row;
    row.opcode = opcode;
    row.builder = builder;
    return row;
}
// A read that needs the simulator (the clock) or changes what it keeps.
constexpr CommandRow readBy(std::uint32_t opcode, Handler handler)
{
    CommandRow row;
    row.opcode = opcode;
    row.handler = handler;
    return row;
}
constexpr CommandRow write(std::uint32_t opcode, Handler handler = nullptr, Direction direction = Direction::None)
{
    CommandRow row;
    row.opcode = opcode;
    row.direction = direction;
    row.handler = handler;
    return row;
}
constexpr CommandRow writeData(std::uint32_t opcode, Handler handler = nullptr)
{
    return write(opcode, handler, Direction::ToController);
}
// A write that carries data in one of its forms and none in another.
constexpr CommandRow writeMaybeData(std::uint32_t opcode, Handler handler)
{
    return write(opcode, handler, Direction::NoneOrToController);
}
// An opcode that reads or writes as its mailbox says (the frame's direction decides).
constexpr CommandRow readWrite(std::uint32_t opcode, Handler handler)
{
    return write(opcode, handler, Direction::Both);
}
// Library commands without a DCMD form.
constexpr CommandRow libraryRead(opcodes::LibraryCommand command, Builder builder = nullptr)
{
    return read(NO_OPCODE, builder).as(command);
}
constexpr CommandRow libraryReadBy(opcodes::LibraryCommand command, Handler handler)
{
    return readBy(NO_OPCODE, handler).as(command);
}
constexpr CommandRow libraryWrite(opcodes::LibraryCommand command, Handler handler = nullptr)
{
    return write(NO_OPCODE, handler).as(command);
}

// --- Gen8 ------------------------------------------------------------------

// A Gen8 request: the packet with its descriptors.
struct Gen8Request {
    Controller* controller = nullptr;  // null for commands that name none
    unsigned char* packet = nullptr;
    std::uint32_t buffers = 0;
    std::uint16_t command = 0;
    // Set when an answer was meant for a buffer handed in as input: the
    // request was sent the wrong way and is refused.
    mutable bool wrongWay = false;
};
using Gen8Handler = std::uint32_t (*)(Simulator&, Gen8Request&);

struct Gen8Row {
    std::uint16_t command;
    std::uint32_t opcode;  // the DCMD opcode of command 0x0202, else NO_OPCODE
    bool controllerless;
    Gen8Handler handler;
};

// --- the registry ------------------------------------------------------------

class Registry {
public:
    static const Registry& instance();

    const CommandRow* byOpcode(std::uint32_t opcode) const;
    const CommandRow* byLibraryCommand(std::uint8_t type, std::uint8_t command) const;
    const Gen8Row* gen8(std::uint16_t command, std::uint32_t opcode) const;

    // Every row, in the order the families register them.
    const std::vector<CommandRow>& rows() const { return m_rows; }
    const std::vector<Gen8Row>& gen8Rows() const { return m_gen8; }
    // Keys registered twice and other contradictions; empty when sound.
    const std::vector<std::string>& problems() const { return m_problems; }

private:
    Registry();
    std::vector<CommandRow> m_rows;
    std::vector<Gen8Row> m_gen8;
    std::map<std::uint32_t, std::size_t> m_byOpcode;
    std::map<std::uint16_t, std::size_t> m_byLibrary;
    std::map<std::uint64_t, std::size_t> m_byGen8;
    std::vector<std::string> m_problems;
};

// The families. Each returns its rows; adding a command is adding a row.
// Their rows are never destroyed, as the registry built from them: the
// simulator's threads and the callers' may still send while the process
// exits.
namespace qx {
const std::vector<CommandRow>& libraryCommands();
const std::vector<CommandRow>& controllerCommands();
const std::vector<CommandRow>& driveCommands();
const std::vector<CommandRow>& logicalDriveCommands();
const std::vector<CommandRow>& configurationCommands();
const std::vector<CommandRow>& enclosureCommands();
const std::vector<CommandRow>& energyPackCommands();
const std::vector<CommandRow>& eventLogCommands();
const std::vector<CommandRow>& patrolReadCommands();
const std::vector<CommandRow>& firmwareCommands();
}  // namespace qx
namespace gen8 {
const std::vector<Gen8Row>& libraryCommands();
const std::vector<Gen8Row>& dcmdCommands();
const std::vector<Gen8Row>& controllerCommands();
const std::vector<Gen8Row>& driveCommands();
const std::vector<Gen8Row>& logicalDriveCommands();
const std::vector<Gen8Row>& diagnosticsCommands();
const std::vector<Gen8Row>& configurationCommands();
const std::vector<Gen8Row>& backgroundTaskCommands();
const std::vector<Gen8Row>& eventLogCommands();
const std::vector<Gen8Row>& enclosureCommands();
}  // namespace gen8

// Copies what fits of a record into the request's buffer, zeroing the rest.
void answer(Request& r, const Bytes& record);

}  // namespace ctlsim
