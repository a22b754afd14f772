#pragma once
// The older SCSI pass-through frame (library command 6/0) as the drive and
// logical-drive slots build it: a zeroed 64-byte header naming the target
// and the CDB, then the data area the device answers into.

#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "libctlstore/Records.h"
#include "libctlstore/SlotCommand.h"

namespace ctlstore {

class ScsiFrame {
public:
    explicit ScsiFrame(uint32_t dataLength)
        : m_length(dataLength),
          m_frame(static_cast<unsigned char*>(std::calloc(1, records::scsi_frame::HEADER_SIZE + dataLength)))
    {
    }
    ~ScsiFrame() { std::free(m_frame); }
    ScsiFrame(const ScsiFrame&) = delete;
    ScsiFrame& operator=(const ScsiFrame&) = delete;

    bool allocated() const { return m_frame != nullptr; }
    unsigned char* data() { return m_frame + records::scsi_frame::HEADER_SIZE; }
    uint32_t dataLength() const { return m_length; }

    // kind 0 a logical drive, 1 a physical drive; every user reads.
    void target(uint16_t id, uint8_t kind, uint8_t lun, uint16_t timeoutWord = 10)
    {
        using namespace records::scsi_frame;
        records::put(m_frame, target_, id);
        records::put(m_frame, records::scsi_frame::kind, kind);
        records::put(m_frame, records::scsi_frame::lun, lun);
        records::put(m_frame, dataDirection, 2);
        records::put(m_frame, timeout, timeoutWord);
        records::put(m_frame, transferLength, m_length);
    }
    void cdb(std::initializer_list<uint8_t> bytes)
    {
        uint8_t* at = m_frame + records::scsi_frame::cdb.offset;
        for (uint8_t b : bytes) *at++ = b;
        records::put(m_frame, records::scsi_frame::cdbLength, bytes.size());
    }
    uint8_t* cdbBytes() { return m_frame + records::scsi_frame::cdb.offset; }
    // READ(10) of blockCount blocks from blockAddress.
    void read10(uint32_t blockAddress, uint16_t blockCount)
    {
        cdb({0x28, 0x00, uint8_t(blockAddress >> 24), uint8_t(blockAddress >> 16), uint8_t(blockAddress >> 8),
             uint8_t(blockAddress), 0x00, uint8_t(blockCount >> 8), uint8_t(blockCount), 0x00});
    }
    SlotCommand command()
    {
        return libraryCommand(opcodes::lib::PASSTHRU_SCSI, records::scsi_frame::HEADER_SIZE + m_length, m_frame);
    }

private:
    static constexpr records::Field target_ = records::scsi_frame::target;
    uint32_t m_length;
    unsigned char* m_frame;
};

}  // namespace ctlstore
