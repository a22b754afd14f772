// Answers of plain Gen8 reads kept for the next identical request: the
// query lists, configuration pages, controller facts, PCI information,
// function lists and drive pages that every controller or drive answer
// asks for again. A request is identical when its packet header and every
// buffer it hands to the library are the same bytes and every buffer it
// expects back has the same length; the kept answer is the header with
// the library's status block and the bytes of those buffers, replayed
// into the caller's own buffers, which stay the caller's.
//
// Every event a controller reports and every command written to it drop
// its kept answers (on whichever server it is), as the firmware announces
// a change of what these reads return with an event. A read in flight
// while that happens does not keep its answer, which may predate it.

#include <atomic>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "libctlstore/gen8/Gen8Packet.h"
#include "libctlstore/gen8/Gen8Repository.h"
#include "libsysbase/Logger.h"

namespace {

using namespace records;
using namespace gen8;

struct KeptAnswer {
    uint32_t serverId;
    uint32_t controllerId;
    std::string header;                // the packet header as the library left it
    std::vector<std::string> buffers;  // the bytes of each buffer the library writes
};

struct KeptStore {
    std::shared_mutex guard;
    std::unordered_map<std::string, KeptAnswer> answers;
    // Raised by every drop, so that a read sent before it keeps nothing.
    std::atomic<uint64_t> generation{0};
};

KeptStore& store()
{
    // Never destroyed: the library's event threads may still deliver while
    // the process exits.
    static KeptStore* kept = new KeptStore;
    return *kept;
}

bool fromLibrary(uint32_t direction) { return direction == 2 || direction == 3; }

// The request's key, or false for a request that cannot be kept: a buffer
// the library is to supply, or more descriptors than a packet holds.
bool keyOf(const unsigned char* packet, uint32_t serverId, std::string& key)
{
    const uint32_t n = uint32_t(get(packet, vx8_packet::descriptorCount));
    if (n > vx8_packet::MAX_DESCRIPTORS) return false;
    key.assign(reinterpret_cast<const char*>(&serverId), sizeof serverId);
    key.append(reinterpret_cast<const char*>(packet), vx8_packet::STATUS_BLOCK);
    for (uint32_t d = 0; d < n; ++d) {
        const uint32_t length = descriptorLength(packet, d);
        const uint32_t direction =
            uint32_t(get(packet, vx8_packet::descriptors.at(d, vx8_packet::descriptor::direction)));
        const void* data = descriptorData(packet, d);
        if (length != 0 && data == nullptr) return false;
        key.append(reinterpret_cast<const char*>(&length), sizeof length);
        key.append(reinterpret_cast<const char*>(&direction), sizeof direction);
        if (!fromLibrary(direction) && length != 0) key.append(static_cast<const char*>(data), length);
    }
    return true;
}

void replay(const KeptAnswer& answer, unsigned char* packet)
{
    std::memcpy(packet, answer.header.data(), answer.header.size());
    const uint32_t n = uint32_t(get(packet, vx8_packet::descriptorCount));
    for (uint32_t d = 0; d < n && d < answer.buffers.size(); ++d)
        if (!answer.buffers[d].empty())
            std::memcpy(descriptorData(packet, d), answer.buffers[d].data(), answer.buffers[d].size());
}

KeptAnswer recordOf(const unsigned char* packet, uint32_t serverId)
{
    KeptAnswer answer;
    answer.serverId = serverId;
    answer.controllerId = uint32_t(get(packet, vx8_packet::controllerId));
    answer.header.assign(reinterpret_cast<const char*>(packet), vx8_packet::HEADER_SIZE);
    const uint32_t n = uint32_t(get(packet, vx8_packet::descriptorCount));
    answer.buffers.resize(n);
    for (uint32_t d = 0; d < n; ++d) {
        const uint32_t direction =
            uint32_t(get(packet, vx8_packet::descriptors.at(d, vx8_packet::descriptor::direction)));
        const uint32_t length = descriptorLength(packet, d);
        if (fromLibrary(direction) && length != 0)
            answer.buffers[d].assign(static_cast<const char*>(descriptorData(packet, d)), length);
    }
    return answer;
}

// A DCMD answer counts only when the firmware carried it out too.
bool goodAnswer(int status, const unsigned char* packet)
{
    if (status != 0) return false;
    return uint16_t(get(packet, vx8_packet::command)) != CMD_DCMD || dcmdFirmwareStatus(packet) == 0;
}

}  // namespace

extern "C" {

int getVX8KeptCmd(void* packetIn, uint32_t serverId, const char* session)
{
    unsigned char* packet = static_cast<unsigned char*>(packetIn);
    if (packet == nullptr) return LAYER_MISSING_ARGUMENT;
    const GEN8_REPO_INFO* repository = getRepoHandle();
    if (repository == nullptr) return LAYER_NO_REPOSITORY;
    std::string key;
    if (!keyOf(packet, serverId, key)) return repository->getVX8Cmd(packet, serverId, session);
    KeptStore& kept = store();
    {
        std::shared_lock<std::shared_mutex> reading(kept.guard);
        const auto found = kept.answers.find(key);
        if (found != kept.answers.end()) {
            replay(found->second, packet);
            return 0;
        }
    }
    const uint64_t before = kept.generation.load();
    const int status = repository->getVX8Cmd(packet, serverId, session);
    if (!goodAnswer(status, packet)) return status;
    KeptAnswer answer = recordOf(packet, serverId);
    std::unique_lock<std::shared_mutex> writing(kept.guard);
    if (kept.generation.load() == before) kept.answers[key] = std::move(answer);
    return status;
}

void forgetGen8KeptAnswers(uint32_t controllerId)
{
    KeptStore& kept = store();
    std::unique_lock<std::shared_mutex> writing(kept.guard);
    kept.generation.fetch_add(1);
    for (auto it = kept.answers.begin(); it != kept.answers.end();) {
        if (it->second.controllerId == controllerId)
            it = kept.answers.erase(it);
        else
            ++it;
    }
}

void forgetAllGen8KeptAnswers(void)
{
    KeptStore& kept = store();
    std::unique_lock<std::shared_mutex> writing(kept.guard);
    kept.generation.fetch_add(1);
    kept.answers.clear();
}
}
