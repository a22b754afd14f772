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

enum class Path { Cached, SetDcmd, SetCmd, GetCmd };

// One controller command as a slot sends it.
struct SlotCommand {
    uint32_t opcode = 0;       // the DCMD opcode, 0 for a library-only command
    uint8_t direction = 0;     // 0 none, 1 to, 2 from the controller, 3 both
    uint32_t length = 0;
    void* data = nullptr;
    uint8_t mailbox[12] = {};
    bool libraryForm = false;  // a library command exists for non-DCMD controllers
    uint8_t libType = 0, libCommand = 0;
    bool libraryOnly = false;
    uint32_t cacheOpcode = 0;  // the cache key opcode when it is not the DCMD opcode
    bool ownKey = false;       // the cache key is `key`, not the mailbox
    uint8_t key[12] = {};
    bool packetWord = false;   // the u16 at packet offset 8
    uint16_t word = 0;
};

class Slot {
public:
    // Logs the entry and checks the controller; check() is the result.
    Slot(const char* name, uint32_t controllerId, const char* serverId, const char* session,
         bool validate = true)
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

    int check() const { return m_status; }
    const TOVRIN_REPO_INFO* table() const { return m_table; }
    uint32_t serverNumber() const { return m_serverNumber; }

    bool takesDcmd() const
    {
        return m_table->isDcmdPassThruSupported(static_cast<uint16_t>(m_controllerId), m_serverNumber, m_session);
    }

    int send(const SlotCommand& command, Path path, const char* errorLine, bool errorWithId)
    {
        using namespace records;
        unsigned char frame[dcmd_frame::SIZE] = {};
        unsigned char packet[vx_packet::SIZE] = {};
        const bool dcmd = !command.libraryOnly && (!command.libraryForm || takesDcmd());
        put(packet, vx_packet::controllerId, m_controllerId);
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
        case Path::SetCmd: status = m_table->setVXCmd(packet, m_serverNumber, m_session); break;
        default: status = m_table->getVXCmd(packet, m_serverNumber, m_session); break;
        }
        status &= 0xFFFF;
        if (status != 0 && errorLine != nullptr) {
            if (errorWithId)
                logMsg(ERROR, errorLine, status, static_cast<int>(m_controllerId));
            else
                logMsg(ERROR, errorLine, status);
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

}  // namespace ctlstore
