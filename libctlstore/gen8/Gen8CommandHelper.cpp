// What the Gen8 command slots share: the buffer descriptor, the status
// check with its failed-command record, the controller and enclosure
// references, the API header, and the two slot forms (a write sent
// uncached, a read answered by the cache); and the housekeeping slots of
// the Gen8 table (query list, controller list and mode, bitmaps, the free
// slots, the error text and the hex dump).
//
// Word 0 of the failed-command record points at the command's request
// frame. The frame lives in storage of the calling thread, so it stays
// readable after the command returned, until that thread's next command.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libctlstore/gen8/Gen8CommandSlots.h"
#include "libctlstore/gen8/Gen8Packet.h"
#include "libctlstore/gen8/Gen8Repository.h"
#include "libctlstore/gen8/Gen8SlotDeclarations.h"
#include "libctlstore/records/Lists.h"
#include "libsysbase/Logger.h"

using namespace records;
using namespace gen8;

uint8_t gRepoGen8FwCompList[256];

namespace {

constexpr uint32_t QUERY_REPLY = 1024;
constexpr uint32_t QUERY_REPLY_GROWN = 2048;
constexpr uint16_t QUERY_GROW_ABOVE = 8191;

thread_local unsigned char tRequestFrame[vx8_request_frame::SIZE];

void clearResults(_COMMAND_HELPER_8_PARAMETERS* params)
{
    for (void*& result : params->results) result = nullptr;
}

void recordFailure(_COMMAND_HELPER_8_PARAMETERS* params, const unsigned char* packet, uint32_t firstLengthWord,
                   uint32_t lastLengthWord)
{
    params->failedCommand = CMD_DCMD;
    params->requestWords[0] = reinterpret_cast<uintptr_t>(descriptorData(packet, 0));
    const uint32_t n = descriptorCount(packet);
    for (uint32_t w = firstLengthWord; w <= lastLengthWord && w < 16 && w < n; ++w)
        params->requestWords[w] = descriptorLength(packet, w);
}

// A packet's header alone is past the allocator's small sizes: one made
// and released per command had the allocator sweep its small free chunks
// on every command. The slots here build theirs on the stack, zeroed as
// far as their descriptors reach, as a fresh packet was.
class LocalPacket {
public:
    unsigned char* shaped(const _COMMAND_HELPER_8_PARAMETERS* params, uint32_t descriptors, const unsigned char* frame)
    {
        if (descriptors > vx8_packet::MAX_DESCRIPTORS) return nullptr;
        std::memset(m_bytes, 0, packetSize(descriptors));
        shapeDcmdPacket(m_bytes, params, descriptors, frame);
        return m_bytes;
    }

private:
    alignas(16) unsigned char m_bytes[vx8_packet::HEADER_SIZE + 24 * vx8_packet::MAX_DESCRIPTORS];
};

}  // namespace

namespace gen8 {

unsigned char* requestFrame(uint32_t opcode)
{
    setRequestFrame(tRequestFrame, opcode);
    return tRequestFrame;
}

void shapeDcmdPacket(unsigned char* packet, const _COMMAND_HELPER_8_PARAMETERS* params, uint32_t descriptors,
                     const unsigned char* frame)
{
    setHeader(packet, params->controllerId, descriptors, CMD_DCMD, uint8_t(CMD_DCMD >> 8));
    getVxDatabuff(packet + vx8_packet::descriptors.entry(0), vx8_request_frame::SIZE, 1,
                  const_cast<unsigned char*>(frame));
    getVxDatabuff(packet + vx8_packet::descriptors.entry(1), 0, 1, nullptr);
}

unsigned char* dcmdPacket(const _COMMAND_HELPER_8_PARAMETERS* params, uint32_t descriptors, const unsigned char* frame)
{
    unsigned char* packet = allocPacket(descriptors);
    if (packet == nullptr) return nullptr;
    shapeDcmdPacket(packet, params, descriptors, frame);
    return packet;
}

int sendGen8Write(_COMMAND_HELPER_8_PARAMETERS* params, const unsigned char* frame)
{
    const GEN8_REPO_INFO* repository = getRepoHandle();
    if (repository == nullptr) return LAYER_NO_REPOSITORY;
    LocalPacket space;
    unsigned char* packet = space.shaped(params, 2, frame);
    const int sent = repository->setVX8Cmd(packet, 0, params->session);
    int status = getFwStatusCode(params, packet);
    // The repository refused without a status: a failure all the same.
    if (status == 0 && sent != 0) status = sent;
    if (status != 0) recordFailure(params, packet, 1, 0);
    return status;
}

int readGen8Cached(_COMMAND_HELPER_8_PARAMETERS* params, const unsigned char* frame, const uint32_t* lengths,
                   uint32_t buffers, uint16_t mailboxKey)
{
    const GEN8_REPO_INFO* repository = getRepoHandle();
    if (repository == nullptr) return LAYER_NO_REPOSITORY;
    if (buffers > GEN8_MAX_BUFFERS - 1 || buffers > 14) return LAYER_MISSING_ARGUMENT;
    LocalPacket space;
    unsigned char* packet = space.shaped(params, buffers + 2, frame);
    clearResults(params);
    params->serverId[sizeof params->serverId - 1] = '\0';
    const uint32_t serverId = getServerId(params->serverId);
    for (uint32_t i = 0; i < buffers; ++i) setDescriptor(packet, i + 2, lengths[i], 2, nullptr);
    uint8_t mailbox[32] = {};
    std::memcpy(mailbox, &mailboxKey, sizeof mailboxKey);
    const uint32_t opcode = uint32_t(get(frame, vx8_request_frame::opcode));
    const int sent = params->bypassCache
                         ? repository->getVX8Cmd(packet, 0, params->session)
                         : repository->getVX8DPassthruCmd(packet, opcode, mailbox, 0, GEN8_MODE_DCMD_SIZED, serverId,
                                                          params->session);
    int status = getFwStatusCode(params, packet);
    if (status == 0 && sent != 0) {
        // The repository did not carry the command out.
        status = sent;
    } else if (status == 0) {
        for (uint32_t i = 0; i < buffers; ++i) params->results[i] = descriptorData(packet, i + 2);
    } else {
        recordFailure(params, packet, 2, buffers + 1);
        // Buffers the library supplied for a failed uncached read are released here.
        if (params->bypassCache)
            for (uint32_t i = 0; i < buffers; ++i) std::free(descriptorData(packet, i + 2));
    }
    return status;
}

}  // namespace gen8

extern "C" {

void* getVxDatabuff(void* descriptor, uint32_t length, uint32_t direction, void* data)
{
    if (descriptor == nullptr) return nullptr;
    std::memset(descriptor, 0, 24);
    put(descriptor, vx8_packet::descriptor::pointer, reinterpret_cast<uintptr_t>(data));
    put(descriptor, vx8_packet::descriptor::length, length);
    put(descriptor, vx8_packet::descriptor::direction, direction);
    return descriptor;
}

int getFwStatusCode(_COMMAND_HELPER_8_PARAMETERS* params, void* packetIn)
{
    unsigned char* packet = static_cast<unsigned char*>(packetIn);
    if (packet == nullptr) return LAYER_MISSING_ARGUMENT;
    // Only the caller's packet is read and written here: the lock is shared.
    if (acquireRepoReadLock() != 0) {
        logMsg(ERROR, " [%s] %s \n", "getFwStatusCode", "Acquiring lock: failed");
        return LAYER_LOCK;
    }
    logMsg(EVERYTHING, " [%s] %s \n", "getFwStatusCode", "Acquiring lock: successful");
    // The status as the library left it, before the clearing below.
    const unsigned char* block = packet + vx8_packet::STATUS_BLOCK;
    const uint16_t command = uint16_t(get(packet, vx8_packet::command));
    int result = int(get(block, u32(0, "status")));
    if (result == 0 && command >= 0x0200 && command <= 0x0205)
        result = int(get(block, u16(vx8_status::firmwareStatusOffset(command), "fwStatus")));
    if (params != nullptr) std::memcpy(params->statusCopy, block, vx8_packet::STATUS_BLOCK_SIZE);
    const uint32_t n = descriptorCount(packet);
    const unsigned char* frame = static_cast<const unsigned char*>(descriptorData(packet, 0));
    const uint32_t opcode =
        frame != nullptr && descriptorLength(packet, 0) >= 12 ? uint32_t(get(frame, vx8_request_frame::opcode)) : 0;
    uint32_t entries = uint32_t(get(packet, vx8_packet::entryCount));
    if (entries > n) entries = n;
    for (uint32_t i = 0; i < entries; ++i) {
        const uint8_t status =
            uint8_t(get(packet, vx8_packet::statusEntries.at(i, vx8_packet::status_entry::bufferStatus))) & 7;
        uint32_t length =
            uint32_t(get(packet, vx8_packet::statusEntries.at(i, vx8_packet::status_entry::lengthReturned)));
        logMsg(DEBUG, " opCode=0x0%x dataBuffer[%d].status=%d buffLength=%d\n", opcode, i, status, length);
        void* data = descriptorData(packet, i);
        if (status > 2 || data == nullptr) continue;
        const uint32_t room = descriptorLength(packet, i);
        if (length > room) length = room;
        std::memset(data, 0, length);
    }
    if (releaseRepoReadLock() == 0)
        logMsg(EVERYTHING, " [%s] %s \n", "getFwStatusCode", "Releasing lock: successful");
    else
        logMsg(ERROR, " [%s] %s \n", "getFwStatusCode", "Releasing lock: failed");
    return result;
}

int updateAPIHeaders(void* header, uint8_t kind, uint16_t value)
{
    if (header == nullptr) return LAYER_MISSING_ARGUMENT;
    // A header of another kind is set to the one asked for: the update goes
    // on, so it is no failure.
    if (kind == vx8_array_header::REGULAR) {
        if (get(header, vx8_array_header::kind) != vx8_array_header::REGULAR)
            logMsg(DEBUG, "Header is not initialised to regular \n");
        put(header, vx8_array_header::recordSize, value);
        put(header, vx8_array_header::kind, vx8_array_header::REGULAR);
    } else if (kind == vx8_array_header::ARRAY) {
        if (get(header, vx8_array_header::kind) != vx8_array_header::ARRAY)
            logMsg(DEBUG, "Header is not initialised to array \n");
        put(header, vx8_array_header::elementSize, value);
        put(header, vx8_array_header::kind, vx8_array_header::ARRAY);
        put(header, vx8_array_header::countCopy, get(header, vx8_array_header::count));
    } else {
        logMsg(ERROR, "unknown header type \n");
    }
    return 0;
}

int getGen8ControllerReference(uint32_t controllerId, uint32_t* reference, const char*, const char* session,
                               void* statusOut)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "getGen8ControllerReference");
    unsigned char frame[vx8_request_frame::SIZE];
    setRequestFrame(frame, opcodes::gen8::GET_CTRL_INFO);
    unsigned char reply[qx8_ctrl_static_info::SIZE] = {};
    _COMMAND_HELPER_8_PARAMETERS own{};
    const GEN8_REPO_INFO* repository = getRepoHandle();
    if (repository == nullptr) return LAYER_NO_REPOSITORY;
    own.controllerId = controllerId;
    LocalPacket space;
    unsigned char* packet = space.shaped(&own, 3, frame);
    setDescriptor(packet, 2, sizeof reply, 2, reply);
    repository->getVX8Cmd(packet, 0, session);
    const int status = getFwStatusCode(&own, packet);
    if (statusOut != nullptr) std::memcpy(statusOut, packet + vx8_packet::STATUS_BLOCK, vx8_packet::STATUS_BLOCK_SIZE);
    if (status == 0 && dcmdFirmwareStatus(packet) == 0) {
        const uint32_t value = uint32_t(get(reply, qx8_ctrl_static_info::reference));
        logMsg(DEBUG, "getGen8CtlRef:: qxCtrlStaticInfo.ref.ref=%d\n", value);
        if (reference != nullptr) *reference = value;
    }
    return status;
}

int getGen8EnclosureReference(uint32_t controllerId, uint32_t enclosureId, uint32_t* reference, const char*,
                              const char* session, void* statusOut, void*)
{
    logMsg(FUNCTION_ENTRY, " %s EnclId=%d \n", "getGen8EnclosureReference", enclosureId & 0xFFFF);
    if (reference == nullptr) return LAYER_MISSING_ARGUMENT;
    const GEN8_REPO_INFO* repository = getRepoHandle();
    if (repository == nullptr) return LAYER_NO_REPOSITORY;
    constexpr uint32_t REPLY = 1024;
    unsigned char* replyA = static_cast<unsigned char*>(std::calloc(1, REPLY));
    unsigned char* replyB = static_cast<unsigned char*>(std::calloc(1, REPLY));
    unsigned char frame[vx8_request_frame::SIZE];
    setRequestFrame(frame, opcodes::gen8::GET_ENCL_INFO);
    put(frame, vx8_request_frame::parameterWord, enclosureId & 0xFFFF);
    _COMMAND_HELPER_8_PARAMETERS own{};
    own.controllerId = controllerId;
    LocalPacket space;
    unsigned char* packet = replyA && replyB ? space.shaped(&own, 9, frame) : nullptr;
    if (packet == nullptr) {
        std::free(replyA);
        std::free(replyB);
        return LAYER_NO_MEMORY;
    }
    setDescriptor(packet, 2, REPLY, 2, replyA);
    for (uint32_t d = 3; d <= 7; ++d) setDescriptor(packet, d, 0, 2, nullptr);
    setDescriptor(packet, 8, REPLY, 2, replyB);
    repository->getVX8Cmd(packet, 0, session);
    int status = getFwStatusCode(&own, packet);
    if (statusOut != nullptr) std::memcpy(statusOut, packet + vx8_packet::STATUS_BLOCK, vx8_packet::STATUS_BLOCK_SIZE);
    if (status == 0 && dcmdFirmwareStatus(packet) == 0) {
        if (get(replyB, qx8_encl_reference::count) != 0) {
            *reference = uint32_t(get(replyB, qx8_encl_reference::reference));
            logMsg(DEBUG, "getGen8EnclRef:: EnclId=%d EnclRef=0x%x\n", enclosureId & 0xFFFF, *reference);
        } else {
            logMsg(ERROR, "getGen8EnclRef:: No enclosure reference returned for EnclId=%d\n", enclosureId & 0xFFFF);
            status = LAYER_MISSING_ARGUMENT;
        }
    }
    // Buffers the library supplied for the empty descriptors are not kept.
    for (uint32_t d = 3; d <= 7; ++d) std::free(descriptorData(packet, d));
    std::free(replyA);
    std::free(replyB);
    return status;
}

// ---- housekeeping slots ----------------------------------------------------------------

int getGen8ListQuery(_COMMAND_HELPER_8_PARAMETERS* params)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "getGen8ListQuery");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    unsigned char* frame = requestFrame(opcodes::gen8::GET_QUERY_LIST);
    const GEN8_REPO_INFO* repository = getRepoHandle();
    if (repository == nullptr) return LAYER_NO_REPOSITORY;
    LocalPacket space;
    unsigned char* packet = space.shaped(params, 3, frame);
    unsigned char* reply = static_cast<unsigned char*>(std::calloc(1, QUERY_REPLY));
    if (reply == nullptr) return LAYER_NO_MEMORY;
    put(frame, vx8_request_frame::parameterByte, params->inputs[0]);
    uint32_t input2;
    std::memcpy(&input2, params->inputs + 4, sizeof input2);
    put(frame, vx8_request_frame::parameter20, input2);
    setDescriptor(packet, 2, QUERY_REPLY, 2, reply);
    if (repository->getVX8Cmd(packet, 0, params->session) == 0 && dcmdFirmwareStatus(packet) == 0) {
        if (get(reply, u16(0, "bits")) > QUERY_GROW_ABOVE) {
            unsigned char* grown = static_cast<unsigned char*>(std::realloc(reply, QUERY_REPLY_GROWN));
            if (grown == nullptr) {
                std::free(reply);
                return LAYER_NO_MEMORY;
            }
            reply = grown;
            std::memset(reply, 0, QUERY_REPLY_GROWN);
            clearStatusBlock(packet);
            setDescriptor(packet, 2, QUERY_REPLY_GROWN, 2, reply);
            repository->getVX8Cmd(packet, 0, params->session);
        }
        params->results[0] = reply;
    }
    const int status = getFwStatusCode(params, packet);
    if (status != 0) recordFailure(params, packet, 2, 2);
    if (params->results[0] != reply) std::free(reply);
    return status;
}

int getGen8ControllersList(void* list, uint16_t* ids, uint8_t* count)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "getGen8ControllersList");
    const GEN8_REPO_INFO* repository = getRepoHandle();
    if (repository == nullptr) return LAYER_NO_REPOSITORY;
    return repository->getGen8ControllerStatusList(list, ids, count);
}

int getGen8ControllerMode(uint32_t controllerId, uint32_t* mode)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "getGen8ControllerMode");
    const GEN8_REPO_INFO* repository = getRepoHandle();
    if (repository == nullptr) return LAYER_NO_REPOSITORY;
    return repository->lookupGen8ControllerEntry(controllerId, mode);
}

int getGen8ControllerProp(_COMMAND_HELPER_8_PARAMETERS* params)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "getGen8ControllerProp");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    static const uint32_t LENGTHS[] = {152, 152, 152, 152};
    return readGen8Cached(params, requestFrame(opcodes::gen8::GET_CTRL_PROPS), LENGTHS, 4, 0);
}

int getPersistentIdsList(void* bitmap, uint32_t* ids, uint32_t* count)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "getPersistentIdsList");
    if (bitmap == nullptr) return LAYER_EMPTY_LIST;
    const uint32_t valid = uint32_t(get(bitmap, qx8_bitmap::validBits));
    if (valid == 0) {
        if (count != nullptr) *count = 0;
        if (ids != nullptr) ids[0] = 0;
        return 0;
    }
    // The caller gives room for every bit of the words the valid-bit count
    // needs, and a bitmap the command layer hands out holds them all.
    uint32_t found = 0;
    forEachBitmapId(bitmap, bitmapLength(valid), [&](uint32_t id) {
        if (ids != nullptr) ids[found] = id;
        ++found;
    });
    if (count != nullptr) *count = found;
    return 0;
}

int populateQx8BitMap(void* bitmap, const uint16_t* ids, uint16_t count)
{
    if (bitmap == nullptr || ids == nullptr) return LAYER_MISSING_ARGUMENT;
    const uint32_t words = qx8_bitmap::words(uint32_t(get(bitmap, qx8_bitmap::validBits)));
    unsigned char* bytes = static_cast<unsigned char*>(bitmap) + qx8_bitmap::WORDS;
    if (count == 0) {
        std::memset(bytes, 0, words * 4);
        return 0;
    }
    for (uint16_t i = 0; i < count; ++i) {
        const uint32_t b = ids[i];
        if (b >= 32 * words) continue;
        bytes[b / 8] |= uint8_t(1u << (b % 8));
    }
    return 0;
}

int freeHelperAllocatedMemory(_COMMAND_HELPER_8_PARAMETERS* params, uint32_t count)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "freeHelperAllocatedMemory");
    if (params == nullptr) return 0;
    const uint32_t n = count < 16 ? count : 16;
    for (uint32_t i = 0; i < n; ++i) {
        void* p = params->results[i];
        if (p == nullptr) continue;
        bool seen = false;
        for (uint32_t j = 0; j < i && !seen; ++j) seen = params->results[j] == p;
        // A buffer the cache owns, or one already freed by this call, stays.
        if (seen || isGen8CacheOwnedBuffer(p)) continue;
        std::free(p);
    }
    return 0;
}

int freeGen8HelperMem(void* pointer)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "freeGen8HelperMem");
    if (pointer != nullptr && !isGen8CacheOwnedBuffer(pointer)) std::free(pointer);
    return 0;
}

const char* getGen8ErrorDesc(int) { return "Error"; }

int dumpMemoryBytes(const void* data, int length)
{
    if (data == nullptr || length <= 0) return 0;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (int start = 0; start < length; start += 16) {
        const int run = length - start < 16 ? length - start : 16;
        std::printf("%08x: ", start);
        for (int i = 0; i < run; ++i) {
            std::printf("%02x ", bytes[start + i]);
            if (run - i - 1 == 8) std::printf("- ");
        }
        std::printf("\n");
    }
    std::fflush(stdout);
    return 0;
}
}
