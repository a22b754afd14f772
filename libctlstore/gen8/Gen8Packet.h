#pragma once
// Building and reading Gen8 packets: a zeroed packet of n descriptors, its
// header words, its descriptors and its per-buffer status entries. Every
// Gen8 part of the layer goes through these, so a descriptor is never read
// past the packet's own count.

#include <cstdint>
#include <cstdlib>

#include "libctlstore/Opcodes.h"
#include "libctlstore/Records.h"

namespace gen8 {

using namespace records;

inline std::size_t packetSize(std::uint32_t descriptors) { return vx8_packet::HEADER_SIZE + 24u * descriptors; }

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

inline std::uint32_t libraryStatus(const void* packet) { return std::uint32_t(get(packet, vx8_packet::libraryStatus)); }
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
    put(header, vx8_array_header::kind, vx8_array_header::REGULAR);
    put(header, vx8_array_header::recordSize, size);
}

// A zeroed 0x0202 request frame for `opcode`.
inline void setRequestFrame(unsigned char* frame, std::uint32_t opcode)
{
    for (std::uint32_t i = 0; i < vx8_request_frame::SIZE; ++i) frame[i] = 0;
    setRegularHeader(frame, vx8_request_frame::SIZE);
    put(frame, vx8_request_frame::opcode, opcode);
}

// The Gen8 library commands and DCMD opcodes this core sends by name.
constexpr std::uint16_t CMD_INITIALISE = opcodes::gen8::lib::INIT;
constexpr std::uint16_t CMD_REGISTER_EVENTS = opcodes::gen8::lib::AEN_REGISTER;
constexpr std::uint16_t CMD_REMOVE_EVENTS = opcodes::gen8::lib::AEN_REMOVE;
constexpr std::uint16_t CMD_CONTROLLER_LIST = opcodes::gen8::lib::CTRL_LIST;
constexpr std::uint16_t CMD_PCI_INFORMATION = opcodes::gen8::lib::PCI_INFO;
constexpr std::uint16_t CMD_BOOT_DEVICES = opcodes::gen8::lib::BOOT_DEVICES;
constexpr std::uint16_t CMD_REFRESH_LIBRARY = opcodes::gen8::lib::LIBRARY_CACHE_REFRESH;
constexpr std::uint16_t CMD_EVENT_SEQUENCE = opcodes::gen8::lib::EVENT_SEQ_NUMBER;
constexpr std::uint16_t CMD_DCMD = opcodes::gen8::lib::DCMD;

}  // namespace gen8
