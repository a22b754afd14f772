#pragma once
// Building and reading Gen8 packets: a zeroed packet of n descriptors, its
// header words, its descriptors and its per-buffer status entries. Every
// Gen8 part of the layer goes through these, so a descriptor is never read
// past the packet's own count.

#include <cstdint>
#include <cstdlib>

#include "libctlstore/Gen8Records.h"

namespace gen8 {

using namespace records;

inline std::size_t packetSize(std::uint32_t descriptors)
{
    return vx8_packet::HEADER_SIZE + 24u * descriptors;
}

// A zeroed packet with room for `descriptors`; null when memory runs out.
inline unsigned char* allocPacket(std::uint32_t descriptors, std::size_t size = 0)
{
    const std::size_t least = packetSize(descriptors);
    return static_cast<unsigned char*>(std::calloc(1, size > least ? size : least));
}

inline void setHeader(unsigned char* packet, std::uint32_t controllerId, std::uint32_t descriptors,
                      std::uint16_t command, std::uint8_t group)
{
    put(packet, vx8_packet::controllerId, controllerId);
    put(packet, vx8_packet::descriptorCount, descriptors);
    put(packet, vx8_packet::command, command);
    put(packet, vx8_status::group, group);
}

inline std::uint32_t descriptorCount(const void* packet)
{
    const std::uint32_t n = std::uint32_t(get(packet, vx8_packet::descriptorCount));
    return n < vx8_packet::MAX_DESCRIPTORS ? n : vx8_packet::MAX_DESCRIPTORS;
}

inline void* descriptorData(const void* packet, std::uint32_t i)
{
    return reinterpret_cast<void*>(
        static_cast<std::uintptr_t>(get(packet, vx8_packet::descriptors.at(i, vx8_packet::descriptor::pointer))));
}
inline std::uint32_t descriptorLength(const void* packet, std::uint32_t i)
{
    return std::uint32_t(get(packet, vx8_packet::descriptors.at(i, vx8_packet::descriptor::length)));
}
inline void setDescriptor(void* packet, std::uint32_t i, std::uint32_t length, std::uint32_t direction,
                          const void* data)
{
    put(packet, vx8_packet::descriptors.at(i, vx8_packet::descriptor::pointer), reinterpret_cast<std::uintptr_t>(data));
    put(packet, vx8_packet::descriptors.at(i, vx8_packet::descriptor::length), length);
    put(packet, vx8_packet::descriptors.at(i, vx8_packet::descriptor::direction), direction);
}
inline void setDescriptorData(void* packet, std::uint32_t i, const void* data)
{
    put(packet, vx8_packet::descriptors.at(i, vx8_packet::descriptor::pointer), reinterpret_cast<std::uintptr_t>(data));
}
inline void setDescriptorLength(void* packet, std::uint32_t i, std::uint32_t length)
{
    put(packet, vx8_packet::descriptors.at(i, vx8_packet::descriptor::length), length);
}

inline std::uint32_t libraryStatus(const void* packet)
{
    return std::uint32_t(get(packet, vx8_packet::libraryStatus));
}
inline std::uint16_t dcmdFirmwareStatus(const void* packet)
{
    return std::uint16_t(get(packet, vx8_status::dcmdFirmwareStatus));
}
inline void clearStatusBlock(void* packet)
{
    for (std::uint32_t i = 0; i < vx8_packet::STATUS_BLOCK_SIZE; ++i)
        static_cast<unsigned char*>(packet)[vx8_packet::STATUS_BLOCK + i] = 0;
}

// The regular API header of a record of `size` bytes.
inline void setRegularHeader(void* header, std::uint32_t size)
{
    put(header, api_header::kind, api_header::REGULAR);
    put(header, api_header::size, size);
}

// A zeroed 0x0202 request frame for `opcode`.
inline void setRequestFrame(unsigned char* frame, std::uint32_t opcode)
{
    for (std::uint32_t i = 0; i < vx8_request_frame::SIZE; ++i) frame[i] = 0;
    setRegularHeader(frame, vx8_request_frame::SIZE);
    put(frame, vx8_request_frame::opcode, opcode);
}

// Library command codes of the Gen8 library.
constexpr std::uint16_t CMD_INITIALISE = 0x0000;
constexpr std::uint16_t CMD_REGISTER_EVENTS = 0x0001;
constexpr std::uint16_t CMD_REMOVE_EVENTS = 0x0002;
constexpr std::uint16_t CMD_CONTROLLER_LIST = 0x0003;
constexpr std::uint16_t CMD_PCI_INFORMATION = 0x0102;
constexpr std::uint16_t CMD_BOOT_DEVICES = 0x0104;
constexpr std::uint16_t CMD_REFRESH_LIBRARY = 0x010E;
constexpr std::uint16_t CMD_EVENT_SEQUENCE = 0x0300;
constexpr std::uint16_t CMD_DCMD = 0x0202;

// DCMD opcodes the command layer's Gen8 core sends by name.
constexpr std::uint32_t DCMD_QUERY_LIST = 0x00010000;
constexpr std::uint32_t DCMD_CTRL_INFO = 0x01010000;
constexpr std::uint32_t DCMD_CTRL_PROPERTIES = 0x01020100;
constexpr std::uint32_t DCMD_PD_INFO = 0x02010000;
constexpr std::uint32_t DCMD_PD_LUNS_INFO = 0x02020000;
constexpr std::uint32_t DCMD_LD_INFO = 0x03020000;
constexpr std::uint32_t DCMD_LD_PROGRESS = 0x03080100;
constexpr std::uint32_t DCMD_LD_LIST_BY_QUERY = 0x03100100;
constexpr std::uint32_t DCMD_CONFIG_DATA = 0x04010000;
constexpr std::uint32_t DCMD_ENCLOSURE_LIST = 0x05010000;
constexpr std::uint32_t DCMD_PR_PROPERTIES = 0x01040200;
constexpr std::uint32_t DCMD_CC_SCHEDULE = 0x01080200;
// The firmware component versions: a library command cached under this key.
constexpr std::uint32_t KEY_COMPONENT_VERSIONS = 0xEFFF0100;

}  // namespace gen8
