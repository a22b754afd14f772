#pragma once
// What every older slot does around its one controller command: the entry
// line, the controller-id check, the repository table, the server number,
// the packet with or without a DCMD frame, the send path and the error line.

#include <cstdint>
#include <cstring>

#include "libctlstore/Opcodes.h"
#include "libctlstore/Records.h"
#include "libctlstore/Repository.h"
#include "libsysbase/Logger.h"

namespace ctlstore {

// SetDcmd sends a DCMD with setVXDPassthruCmd and a library command with
// setVXCmd; SetDcmdAlways uses setVXDPassthruCmd for either form. LiveRead
// is GetCmd for a command that only reads what the controller holds now,
// sent beside the warm readers (getVXCmdShared). Kept is LiveRead for a
// read whose answer changes only with an event or a write: the answer of an
// identical earlier request is given until then (getVXKeptCmd). DriveKept
// is Kept for a SCSI read of a drive, kept until that drive's next event
// (getVXDriveKeptCmd). ConfigurationKept is Kept for a library read of how
// the drives make up the logical drives, kept until an event changes the
// configuration (getVXConfigurationKeptCmd).
enum class Path { Cached, SetDcmd, SetDcmdAlways, SetCmd, GetCmd, LiveRead, Kept, DriveKept, ConfigurationKept };

// One controller command as a slot sends it.
struct SlotCommand {
    uint32_t opcode = 0;    // the DCMD opcode, 0 for a library-only command
    uint8_t direction = 0;  // 0 none, 1 to, 2 from the controller, 3 both
    uint32_t length = 0;
    void* data = nullptr;
    uint8_t mailbox[12] = {};
    bool libraryForm = false;  // a library command exists for non-DCMD controllers
    uint8_t libType = 0, libCommand = 0;
    bool libraryOnly = false;
    uint32_t cacheOpcode = 0;  // the cache key opcode when it is not the DCMD opcode
    bool ownKey = false;       // the cache key is `key`, not the mailbox
    uint8_t key[12] = {};
    bool packetWord = false;  // the u16 at packet offset 8, on both forms
    uint16_t word = 0;
    uint8_t parameters[20] = {};  // packet bytes 8 to 27 of the library form

    // Parameters of the library form, by packet offset.
    void parameterWord(uint32_t packetOffset, uint16_t value)
    {
        parameters[packetOffset - 8] = static_cast<uint8_t>(value);
        parameters[packetOffset - 7] = static_cast<uint8_t>(value >> 8);
    }
    void parameterByte(uint32_t packetOffset, uint8_t value) { parameters[packetOffset - 8] = value; }
    void mailboxWord(unsigned index, uint16_t value)
    {
        mailbox[2 * index] = static_cast<uint8_t>(value);
        mailbox[2 * index + 1] = static_cast<uint8_t>(value >> 8);
    }
    // A 32-bit mailbox word: index 0 at byte 0, index 1 at byte 4.
    void mailboxLong(unsigned index, uint32_t value)
    {
        for (unsigned i = 0; i < 4; ++i) mailbox[4 * index + i] = static_cast<uint8_t>(value >> (8 * i));
    }
    // A reference (id | sequence number << 16) in mailbox word 0.
    void mailboxReference(uint16_t id, uint16_t sequenceNumber)
    {
        mailboxWord(0, id);
        mailboxWord(1, sequenceNumber);
    }
};

inline SlotCommand transfer(uint32_t opcode, uint8_t direction, uint32_t length, void* data)
{
    SlotCommand command;
    command.opcode = opcode;
    command.direction = direction;
    command.length = length;
    command.data = data;
    return command;
}

// A library command that has no DCMD form.
inline SlotCommand libraryCommand(opcodes::LibraryCommand library, uint32_t length, void* data)
{
    SlotCommand c;
    c.libraryOnly = true;
    c.libType = library.type;
    c.libCommand = library.command;
    c.length = length;
    c.data = data;
    return c;
}

// No library form: the DCMD is sent whatever the controller takes.
constexpr opcodes::LibraryCommand DCMD_ONLY{0xFF, 0xFF};

// A DCMD whose library form, when there is one, serves controllers that
// take no DCMD frames; opcode 0 makes the library command the only form.
inline SlotCommand commandOf(opcodes::Opcode opcode, opcodes::LibraryCommand library, uint8_t direction,
                             uint32_t length, void* data)
{
    if (opcode == 0) return libraryCommand(library, length, data);
    SlotCommand c = transfer(opcode, direction, length, data);
    if (!(library == DCMD_ONLY)) {
        c.libraryForm = true;
        c.libType = library.type;
        c.libCommand = library.command;
    }
    return c;
}

class Slot {
public:
    // Logs the entry and checks the controller; check() is the result.
    Slot(const char* name, uint32_t controllerId, const char* serverId, const char* session, bool validate = true)
        : m_controllerId(controllerId), m_serverId(serverId), m_session(session)
    {
        logMsg(FUNCTION_ENTRY, "%s \n", name);
        m_serverNumber = getServerId(serverId);
        if (validate) m_status = validateControllerIdOnServer(controllerId, m_serverNumber, session);
        if (m_status == 0) {
            m_table = getTovrinRepoInfo();
            if (m_table == nullptr) m_status = LAYER_NO_REPOSITORY;
        }
    }

    // For commands handed the server number itself: the entry line and the
    // repository table, no controller check.
    struct ServerNumber {
        uint32_t value;
    };
    Slot(const char* name, uint32_t controllerId, ServerNumber server, const char* session)
        : m_controllerId(controllerId), m_serverId(nullptr), m_session(session)
    {
        logMsg(FUNCTION_ENTRY, "%s \n", name);
        m_serverNumber = server.value;
        m_table = getTovrinRepoInfo();
        if (m_table == nullptr) m_status = LAYER_NO_REPOSITORY;
    }

    int check() const { return m_status; }
    const TOVRIN_REPO_INFO* table() const { return m_table; }
    uint32_t serverNumber() const { return m_serverNumber; }

    uint32_t controllerId() const { return m_controllerId; }
    const char* serverId() const { return m_serverId; }
    const char* session() const { return m_session; }

    bool takesDcmd() const
    {
        return m_table->isDcmdPassThruSupported(static_cast<uint16_t>(m_controllerId), m_serverNumber, m_session);
    }

    // `notHad`: the status by which the controller says it has no such
    // record (its kind keeps none, or the element lacks it), or that a
    // write was done with a word of its own; no failure, so its line is
    // Debug, as is a write done after the next restart.
    // 0: every other refusal is an Error.
    int send(const SlotCommand& command, Path path, const char* errorLine, bool errorWithId, int notHad = 0)
    {
        using namespace records;
        unsigned char frame[dcmd_frame::SIZE] = {};
        unsigned char packet[vx_packet::SIZE] = {};
        const bool dcmd = !command.libraryOnly && (!command.libraryForm || takesDcmd());
        put(packet, vx_packet::controllerId, m_controllerId);
        if (!dcmd) std::memcpy(packet + 8, command.parameters, sizeof command.parameters);
        if (command.packetWord) put(packet, vx_packet::word8, command.word);
        if (dcmd) {
            put(frame, dcmd_frame::dataLength, command.length);
            put(frame, dcmd_frame::opcode, command.opcode);
            put(frame, dcmd_frame::direction, command.direction);
            std::memcpy(at(frame, dcmd_frame::mailbox.offset), command.mailbox, sizeof command.mailbox);
            put(frame, dcmd_frame::dataPointer, reinterpret_cast<uintptr_t>(command.data));
            put(packet, vx_packet::type, opcodes::lib::PASSTHRU_DCMD.type);
            put(packet, vx_packet::command, opcodes::lib::PASSTHRU_DCMD.command);
            put(packet, vx_packet::dataLength, dcmd_frame::SIZE);
            put(packet, vx_packet::dataPointer, reinterpret_cast<uintptr_t>(frame));
        } else {
            put(packet, vx_packet::type, command.libType);
            put(packet, vx_packet::command, command.libCommand);
            put(packet, vx_packet::dataLength, command.data ? command.length : 0);
            put(packet, vx_packet::dataPointer, reinterpret_cast<uintptr_t>(command.data));
        }
        int status;
        switch (path) {
        case Path::Cached: {
            const uint32_t cacheOpcode = command.cacheOpcode ? command.cacheOpcode : command.opcode;
            status = m_table->getVXDPassthruCmd(packet, cacheOpcode, command.ownKey ? command.key : command.mailbox,
                                                m_serverNumber, m_session);
            break;
        }
        case Path::SetDcmd:
            status = dcmd ? m_table->setVXDPassthruCmd(packet, m_serverNumber, m_session)
                          : m_table->setVXCmd(packet, m_serverNumber, m_session);
            break;
        case Path::SetDcmdAlways:
            status = m_table->setVXDPassthruCmd(packet, m_serverNumber, m_session);
            break;
        case Path::SetCmd:
            status = m_table->setVXCmd(packet, m_serverNumber, m_session);
            break;
        case Path::LiveRead:
            status = getVXCmdShared(packet, m_serverNumber, m_session);
            break;
        case Path::Kept:
            status = getVXKeptCmd(packet, m_serverNumber, m_session);
            break;
        case Path::DriveKept:
            status = getVXDriveKeptCmd(packet, m_serverNumber, m_session);
            break;
        case Path::ConfigurationKept:
            status = getVXConfigurationKeptCmd(packet, m_serverNumber, m_session);
            break;
        default:
            status = m_table->getVXCmd(packet, m_serverNumber, m_session);
            break;
        }
        status &= 0xFFFF;
        if (status != 0 && errorLine != nullptr) {
            const bool done = (notHad != 0 && status == notHad) || status == ctlstore::FIRMWARE_DONE_AFTER_RESTART;
            const log_level_t level = done ? DEBUG : ERROR;
            if (errorWithId)
                logMsg(level, errorLine, status, static_cast<int>(m_controllerId));
            else
                logMsg(level, errorLine, status);
        }
        return status;
    }

private:
    uint32_t m_controllerId;
    const char* m_serverId;
    const char* m_session;
    const TOVRIN_REPO_INFO* m_table = nullptr;
    uint32_t m_serverNumber = 0;
    int m_status = 0;
};

// For the slots that fetch the repository table before anything else: true
// (after the entry line) when there is none, and the slot answers 1025.
inline bool repositoryMissing(const char* name)
{
    if (getTovrinRepoInfo() != nullptr) return false;
    logMsg(FUNCTION_ENTRY, "%s \n", name);
    return true;
}

// Whether the controller takes DCMD frames, asked outside a slot's own send.
inline bool takesDcmd(uint32_t controllerId, const char* serverId, const char* session)
{
    const TOVRIN_REPO_INFO* table = getTovrinRepoInfo();
    return table != nullptr &&
           table->isDcmdPassThruSupported(static_cast<uint16_t>(controllerId), getServerId(serverId), session);
}

}  // namespace ctlstore
