/*
 * Builds Gen8 requests and event batches byte by byte and looks into the Gen8 cache for the tests.
 * A read goes out as a packet through one of two repository slots, and its replies are copied out
 * of the packet's descriptors; counting matching trace lines then tells whether the library was
 * asked or the cache answered. The cache helpers walk from a server's controller array to a map
 * keyed by opcode, then to a list of nodes keyed by object id, holding the repository lock. They
 * do not build the table themselves, so a read or a reset has to come first.
 */
#include "Gen8Rig.h"

#include <cstdio>
#include <cstring>

#include "libctlstore/Records.h"

namespace gen8rig {

using namespace records;

// The function-local static makes the first call build the table; later calls return the same
// pointer, even if it was null.
_COMMAND_HELPER_INFO_8* table()
{
    // The simulator's control socket exists once the library is loaded.
    static _COMMAND_HELPER_INFO_8* built = getGen8CommandHelperInstance();
    return built;
}

uint32_t localServer() { return getServerId(simrig::LOCAL); }

// The buffer is sized once, with 24 bytes for each descriptor: a read with two replies asks for 4,
// which gives the header plus 96 zeroed bytes. At least 2 descriptors are needed, because the
// constructor fills 0 and 1 itself.
DcmdPacket::DcmdPacket(uint32_t controller, uint32_t opcode, uint16_t id, uint32_t descriptors)
    : m_packet(vx8_packet::HEADER_SIZE + 24 * descriptors, 0)
{
    put(m_frame, vx8_array_header::kind, vx8_array_header::REGULAR);
    put(m_frame, vx8_array_header::recordSize, vx8_request_frame::SIZE);
    put(m_frame, vx8_request_frame::opcode, opcode);
    put(m_frame, vx8_request_frame::parameterWord, id);
    unsigned char* p = m_packet.data();
    put(p, vx8_packet::controllerId, controller);
    put(p, vx8_packet::descriptorCount, descriptors);
    put(p, vx8_packet::command, opcodes::gen8::lib::DCMD);
    describe(0, sizeof m_frame, 1, m_frame);
    describe(1, 0, 1, nullptr);
}

// The index must be below the count given to the constructor. Only the address of the data is
// stored, so the data must outlive the send.
void DcmdPacket::describe(uint32_t i, uint32_t length, uint32_t direction, const void* data)
{
    unsigned char* p = m_packet.data();
    put(p, vx8_packet::descriptors.at(i, vx8_packet::descriptor::pointer), reinterpret_cast<uintptr_t>(data));
    put(p, vx8_packet::descriptors.at(i, vx8_packet::descriptor::length), length);
    put(p, vx8_packet::descriptors.at(i, vx8_packet::descriptor::direction), direction);
}

// The id travels twice, in the request frame and in the first two mailbox bytes. Replies start at
// descriptor 2, so lengths {8, 16} fill descriptors 2 and 3 of 4.
Read readCached(uint32_t controller, uint32_t opcode, uint16_t id, const std::vector<uint32_t>& lengths, bool bypass,
                uint8_t refresh)
{
    table();
    DcmdPacket packet(controller, opcode, id, uint32_t(lengths.size()) + 2);
    for (uint32_t i = 0; i < lengths.size(); ++i) packet.describe(i + 2, lengths[i], 2, nullptr);
    unsigned char* p = packet.data();
    uint8_t mailbox[32] = {};
    std::memcpy(mailbox, &id, sizeof id);
    const GEN8_REPO_INFO* repository = getRepoHandle();
    Read read;
    read.status = (bypass ? repository->getVX8ByPassCacheCmd
                          : repository->getVX8DPassthruCmd)(p, opcode, mailbox, refresh, GEN8_MODE_DCMD_SIZED,
                                                            localServer(), simrig::SESSION);
    // The descriptors went out with null pointers, so an address found here was put in during the
    // call. One that is still null gives an empty answer, which keeps answers and pointers in step
    // with lengths.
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
    // The closing space ends the number: without it, a search for 0x10 would also count 0x100.
    std::snprintf(needle, sizeof needle, " opcode=0x%x ", opcode);
    return simrig::traced(needle);
}

// Any uint32_t controller stays non-negative as int64_t, so -1 cannot clash with a real id.
// Command 5 gives "vorlex8 0x5 " for any controller and "vorlex8 0x5 ctrl=1 " for controller 1,
// where the last space keeps out ctrl=10.
std::string callLine(uint16_t command, int64_t controller)
{
    char needle[40];
    if (controller < 0)
        std::snprintf(needle, sizeof needle, "vorlex8 0x%x ", command);
    else
        std::snprintf(needle, sizeof needle, "vorlex8 0x%x ctrl=%u ", command, unsigned(controller));
    return needle;
}

int commandsOf(uint16_t command, uint32_t controller) { return simrig::traced(callLine(command, controller)); }

_COMMAND_HELPER_8_PARAMETERS params(uint32_t controller)
{
    _COMMAND_HELPER_8_PARAMETERS block{};
    block.controllerId = controller;
    std::snprintf(block.serverId, sizeof block.serverId, "%s", simrig::LOCAL);
    std::snprintf(block.session, sizeof block.session, "%s", simrig::SESSION);
    return block;
}

// The trace is emptied last, so that calls traced during the earlier steps are not counted by the
// test.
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

namespace gen8rig {

namespace {
// Returns a pointer into the cache itself, so the caller must hold the repository lock until it
// has finished with the node.
CacheNode* nodeOf(uint32_t controller, uint32_t opcode, uint16_t node)
{
    Hashmap** controllers = getGen8ServerControllerArray(localServer());
    if (controllers == nullptr || controllers[controller] == nullptr) return nullptr;
    char key[12];
    formatCacheKey(opcode, key);
    return getNode(static_cast<CacheNode*>(getHashmap(controllers[controller], key)), &node);
}
}  // namespace

int dirtyOf(uint32_t controller, uint32_t opcode, uint16_t node)
{
    acquireRepoLock();
    CacheNode* found = nodeOf(controller, opcode, node);
    const int dirty = found ? found->dirty : -1;
    releaseRepoLock();
    return dirty;
}

// An entry that is not cached also gives 0; dirtyOf tells the two cases apart with its -1.
uint32_t counterOf(uint32_t controller, uint32_t opcode, uint16_t node)
{
    acquireRepoLock();
    CacheNode* found = nodeOf(controller, opcode, node);
    const uint32_t counter = found ? found->counter : 0;
    releaseRepoLock();
    return counter;
}

void forgetEntry(uint32_t controller, uint32_t opcode, uint16_t node)
{
    acquireRepoLock();
    Hashmap** controllers = getGen8ServerControllerArray(localServer());
    if (controllers != nullptr && controllers[controller] != nullptr) {
        char key[12];
        formatCacheKey(opcode, key);
        auto* head = static_cast<CacheNode*>(getHashmap(controllers[controller], key));
        // Removal may change the head of the list, so the head is stored again under the same key;
        // otherwise the map could keep pointing at the freed node. The record's extra memory is
        // released before the record that leads to it.
        if (CacheNode* found = removeNode(&head, &node)) {
            auto* record = static_cast<Gen8CacheRecord*>(found->data);
            freeRepositoryListNodeExtMemory(record);
            free(record);
            free(found);
            updateHashmap(controllers[controller], key, head);
        }
    }
    releaseRepoLock();
}

EventBatch::EventBatch(const std::vector<Event>& events, uint32_t room)
{
    std::memset(params.bytes, 0, sizeof params.bytes);
    for (uint32_t b = 0; b < 4; ++b) {
        const uint32_t size = vx8_event_block::bufferSize(b, room);
        buffers.push_back(static_cast<unsigned char*>(calloc(1, size)));
        put(params.bytes, vx8_event_block::buffers.at(b, vx8_event_block::pointer), uintptr_t(buffers[b]));
        put(params.bytes, vx8_event_block::buffers.at(b, vx8_event_block::size), size);
    }
    unsigned char* list = buffers[0];
    put(list, vx8_array_header::count, events.size());
    put(list, vx8_array_header::elementSize, vx8_event_record::SIZE);
    // Argument records vary in length and lie end to end. Each length counts its own header, so a
    // 32-byte argument moves the next record on by DATA + 32, and an empty one by DATA alone.
    size_t argumentAt = vx8_argument_record::FIRST;
    for (size_t i = 0; i < events.size() && i < room; ++i) {
        unsigned char* record = list + vx8_event_record::FIRST + vx8_event_record::SIZE * i;
        // Sequence numbers start at 100, so the third event carries 102.
        put(record, vx8_event_record::sequence, 100 + i);
        put(record, vx8_event_record::code, events[i].code);
        put(record, vx8_event_record::argType, events[i].argType);
        unsigned char* argument = buffers[1] + argumentAt;
        const uint32_t length = vx8_argument_record::DATA + uint32_t(events[i].argument.size());
        put(argument, vx8_argument_record::length, length);
        // An empty vector may return a null data pointer, which memcpy must not be given.
        if (!events[i].argument.empty())
            std::memcpy(argument + vx8_argument_record::DATA, events[i].argument.data(), events[i].argument.size());
        argumentAt += length;
    }
}

// The buffers come from calloc and therefore go back through free; the addresses in params are
// dead afterwards.
EventBatch::~EventBatch()
{
    for (unsigned char* b : buffers) free(b);
}

// Reads the code from the list buffer rather than from the events passed in, so a change made
// there in place is visible.
uint16_t EventBatch::codeAt(uint32_t i) const
{
    return uint16_t(get(buffers[0] + vx8_event_record::FIRST + vx8_event_record::SIZE * i, vx8_event_record::code));
}

// The field's offset counts from the start of the argument data, not of the record, since
// EventBatch copies these 32 bytes in behind the record header.
std::vector<unsigned char> persistentIdArgument(uint16_t id)
{
    std::vector<unsigned char> argument(32, 0);
    put(argument.data(), vx8_argument_record::persistentId, id);
    return argument;
}

}  // namespace gen8rig
