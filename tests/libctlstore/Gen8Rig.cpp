#include "Gen8Rig.h"

#include <cstdio>
#include <cstring>

#include "libctlstore/Records.h"

namespace gen8rig {

using namespace records;

_COMMAND_HELPER_INFO_8* table()
{
    static _COMMAND_HELPER_INFO_8* built = [] {
        simrig::control("clear");
        return getGen8CommandHelperInstance();
    }();
    return built;
}

uint32_t localServer() { return getServerId(simrig::LOCAL); }

Read readCached(uint32_t controller, uint32_t opcode, uint16_t id, const std::vector<uint32_t>& lengths, bool bypass,
                uint8_t refresh)
{
    table();
    const uint32_t n = uint32_t(lengths.size()) + 2;
    std::vector<unsigned char> packet(vx8_packet::HEADER_SIZE + 24 * n, 0);
    unsigned char frame[vx8_request_frame::SIZE] = {};
    put(frame, vx8_array_header::kind, vx8_array_header::REGULAR);
    put(frame, vx8_array_header::recordSize, vx8_request_frame::SIZE);
    put(frame, vx8_request_frame::opcode, opcode);
    put(frame, vx8_request_frame::parameterWord, id);
    unsigned char* p = packet.data();
    put(p, vx8_packet::controllerId, controller);
    put(p, vx8_packet::descriptorCount, n);
    put(p, vx8_packet::command, opcodes::gen8::lib::DCMD);
    auto descriptor = [&](uint32_t i, uint32_t length, uint32_t direction, const void* data) {
        put(p, vx8_packet::descriptors.at(i, vx8_packet::descriptor::pointer), reinterpret_cast<uintptr_t>(data));
        put(p, vx8_packet::descriptors.at(i, vx8_packet::descriptor::length), length);
        put(p, vx8_packet::descriptors.at(i, vx8_packet::descriptor::direction), direction);
    };
    descriptor(0, sizeof frame, 1, frame);
    descriptor(1, 0, 1, nullptr);
    for (uint32_t i = 0; i < lengths.size(); ++i) descriptor(i + 2, lengths[i], 2, nullptr);
    uint8_t mailbox[32] = {};
    std::memcpy(mailbox, &id, sizeof id);
    const GEN8_REPO_INFO* repository = getRepoHandle();
    Read read;
    read.status = (bypass ? repository->getVX8ByPassCacheCmd : repository->getVX8DPassthruCmd)(
        p, opcode, mailbox, refresh, GEN8_MODE_DCMD_SIZED, localServer(), simrig::SESSION);
    for (uint32_t i = 0; i < lengths.size(); ++i) {
        auto* data = reinterpret_cast<unsigned char*>(
            uintptr_t(get(p, vx8_packet::descriptors.at(i + 2, vx8_packet::descriptor::pointer))));
        read.pointers.push_back(data);
        read.answers.emplace_back(data ? std::vector<unsigned char>(data, data + lengths[i])
                                       : std::vector<unsigned char>());
    }
    return read;
}

int sendsOf(uint32_t opcode)
{
    char needle[40];
    std::snprintf(needle, sizeof needle, " opcode=0x%x ", opcode);
    return simrig::traced(needle);
}

int commandsOf(uint16_t command, uint32_t controller)
{
    char needle[40];
    std::snprintf(needle, sizeof needle, "vorlex8 0x%x ctrl=%u ", command, controller);
    return simrig::traced(needle);
}

_COMMAND_HELPER_8_PARAMETERS params(uint32_t controller)
{
    _COMMAND_HELPER_8_PARAMETERS block{};
    block.controllerId = controller;
    std::snprintf(block.serverId, sizeof block.serverId, "%s", simrig::LOCAL);
    std::snprintf(block.session, sizeof block.session, "%s", simrig::SESSION);
    return block;
}

void resetCache()
{
    table();
    size_t length = 0;
    unsigned char* list = gen8KeptControllerList(&length);
    if (list != nullptr) markControllersAllNodesDirty(list, localServer());
    simrig::control("clear");
    simrig::clearTrace();
}

}  // namespace gen8rig
