// Gen8 event-log slots: the event sequence information, the number of
// events in a range, a range of events with their data, the print strings
// of events and the clearing of the log. They are event-class library
// commands (kind byte 3), never cached. Buffers the caller must provide
// are checked before anything is sent: a missing one is refused, so the
// library never supplies one that nobody would free.

#include <cstdlib>
#include <cstring>

#include "libctlstore/gen8/Gen8Packet.h"
#include "libctlstore/gen8/Gen8Repository.h"
#include "libctlstore/gen8/Gen8SlotDeclarations.h"
#include "libsysbase/Logger.h"

using namespace records;
using namespace gen8;
namespace lib = opcodes::gen8::lib;

namespace {

constexpr uint8_t EVENT_KIND = 3;
constexpr uint32_t SEQUENCE_INFO = 32;
constexpr uint32_t RANGE_REQUEST = 16;
constexpr uint32_t COUNT_REPLY = 16;
constexpr uint32_t PRINT_STRINGS = 4096;

unsigned char* eventPacket(const _COMMAND_HELPER_8_PARAMETERS* params, uint16_t command, uint32_t descriptors,
                           uint32_t room)
{
    unsigned char* packet = allocPacket(room);
    if (packet != nullptr) setHeader(packet, params->controllerId, descriptors, command, EVENT_KIND);
    return packet;
}

// Sends by the read route and returns getFwStatusCode's status, or the
// repository's where it did not carry the command out (a clear held back
// sent nothing, and did not succeed).
int sendEvent(_COMMAND_HELPER_8_PARAMETERS* params, unsigned char* packet)
{
    const GEN8_REPO_INFO* repository = getRepoHandle();
    const int sent = repository->getVX8Cmd(packet, 0, params->session);
    const int status = getFwStatusCode(params, packet);
    return status == 0 && sent != 0 ? sent : status;
}

void recordLengths(_COMMAND_HELPER_8_PARAMETERS* params, const unsigned char* packet, uint16_t command, uint32_t words)
{
    params->failedCommand = command;
    for (uint32_t w = 0; w < words; ++w) params->requestWords[w] = descriptorLength(packet, w);
}

}  // namespace

extern "C" {

int getGen8EventSeqNumber(_COMMAND_HELPER_8_PARAMETERS* params)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "getGen8EventSeqNumber");
    if (params == nullptr || params->results[0] == nullptr) return LAYER_MISSING_ARGUMENT;
    if (getRepoHandle() == nullptr) return LAYER_NO_REPOSITORY;
    unsigned char* packet = eventPacket(params, lib::EVENT_SEQ_NUMBER, 1, 1);
    if (packet == nullptr) return LAYER_NO_MEMORY;
    setDescriptor(packet, 0, SEQUENCE_INFO, 2, params->results[0]);
    const int status = sendEvent(params, packet);
    if (status != 0) recordLengths(params, packet, lib::EVENT_SEQ_NUMBER, 1);
    std::free(packet);
    return status;
}

int getGen8EventCount(_COMMAND_HELPER_8_PARAMETERS* params)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "getGen8EventCount");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    if (getRepoHandle() == nullptr) return LAYER_NO_REPOSITORY;
    if (params->results[0] == nullptr) return LAYER_NO_REPOSITORY;
    if (params->results[1] == nullptr) return LAYER_MISSING_ARGUMENT;
    unsigned char* packet = eventPacket(params, lib::EVENT_COUNT, 2, 2);
    if (packet == nullptr) return LAYER_NO_MEMORY;
    setRegularHeader(params->results[0], RANGE_REQUEST);
    setDescriptor(packet, 0, RANGE_REQUEST, 1, params->results[0]);
    setDescriptor(packet, 1, COUNT_REPLY, 2, params->results[1]);
    const int status = sendEvent(params, packet);
    if (status != 0) recordLengths(params, packet, lib::EVENT_COUNT, 2);
    std::free(packet);
    return status;
}

int getGen8EventLog(_COMMAND_HELPER_8_PARAMETERS* params, uint8_t count)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "getGen8EventLog");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    if (getRepoHandle() == nullptr) return LAYER_NO_REPOSITORY;
    unsigned char* packet = eventPacket(params, lib::EVENT_LOG, 5, 5);
    void** holder = static_cast<void**>(std::calloc(4, sizeof(void*)));
    if (packet == nullptr || holder == nullptr) {
        std::free(packet);
        std::free(holder);
        return LAYER_NO_MEMORY;
    }
    if (params->results[0] == nullptr) {
        std::free(holder);
        std::free(packet);
        return LAYER_NO_REPOSITORY;
    }
    setRegularHeader(params->results[0], RANGE_REQUEST);
    const uint32_t n = count;
    const uint32_t lengths[4] = {24 * n + 8, 512 * n + 4, 1024 * n + 4, 512 * n + 4};
    for (uint32_t i = 0; i < 4; ++i) {
        holder[i] = std::calloc(1, lengths[i]);
        if (holder[i] == nullptr) {
            for (uint32_t j = 0; j < 4; ++j) std::free(holder[j]);
            std::free(holder);
            std::free(packet);
            return LAYER_NO_MEMORY;
        }
    }
    setDescriptor(packet, 0, RANGE_REQUEST, 1, params->results[0]);
    for (uint32_t i = 0; i < 4; ++i) setDescriptor(packet, i + 1, lengths[i], 2, holder[i]);
    const int status = sendEvent(params, packet);
    if (status == 0) {
        for (uint32_t i = 0; i < 4; ++i) params->results[i + 1] = holder[i];
    } else {
        params->failedCommand = lib::EVENT_LOG;
        params->requestWords[1] = (descriptorLength(packet, 1) - 8) / 24;
        params->requestWords[2] = (descriptorLength(packet, 2) - 4) / 6;
        params->requestWords[3] = (descriptorLength(packet, 3) - 4) / 12;
        params->requestWords[4] = (descriptorLength(packet, 4) - 4) / 5;
        for (uint32_t i = 0; i < 4; ++i) std::free(holder[i]);
    }
    std::free(holder);
    std::free(packet);
    return status;
}

int getGen8EventPrintStrings(_COMMAND_HELPER_8_PARAMETERS* params, uint32_t parameter)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "getGen8EventPrintStrings");
    if (params == nullptr || params->results[0] == nullptr || params->results[1] == nullptr)
        return LAYER_MISSING_ARGUMENT;
    if (getRepoHandle() == nullptr) return LAYER_NO_REPOSITORY;
    unsigned char* packet = eventPacket(params, lib::EVENT_PRINT_STRINGS, 2, 2);
    if (packet == nullptr) return LAYER_NO_MEMORY;
    put(packet, vx8_packet::parameter, parameter);
    setDescriptor(packet, 0, PRINT_STRINGS, 2, params->results[0]);
    setDescriptor(packet, 1, PRINT_STRINGS, 2, params->results[1]);
    const int status = sendEvent(params, packet);
    if (status != 0) {
        params->failedCommand = lib::EVENT_PRINT_STRINGS;
        params->requestWords[0] = reinterpret_cast<uintptr_t>(descriptorData(packet, 0));
    }
    std::free(packet);
    return status;
}

int clearGen8Event(_COMMAND_HELPER_8_PARAMETERS* params)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "clearGen8Event");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    if (getRepoHandle() == nullptr) return LAYER_NO_REPOSITORY;
    unsigned char* packet = eventPacket(params, lib::EVENT_CLEAR, 0, 1);
    if (packet == nullptr) return LAYER_NO_MEMORY;
    put(packet, vx8_packet::parameter, 0);
    const int status = sendEvent(params, packet);
    std::free(packet);
    return status;
}
}
