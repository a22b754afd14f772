// Answers of plain Gen8 reads kept for the next identical request: the
// query lists, configuration pages, controller facts, PCI information,
// function lists and drive pages that every controller or drive answer
// asks for again. A request is identical when its packet header and every
// buffer it hands to the library are the same bytes and every buffer it
// expects back has the same length; the kept answer is the header with
// the library's status block and the bytes of those buffers, replayed
// into the caller's own buffers, which stay the caller's.
//
// The store and its rules are the one both generations share
// (KeptAnswers.h): every event a controller reports (but a batch of
// progress alone, whose entries the events keep), every command written to
// it and every controller-list refresh drop its kept answers.

#include <cstring>
#include <string>
#include <vector>

#include "libctlstore/KeptAnswers.h"
#include "libctlstore/gen8/Gen8Packet.h"
#include "libctlstore/gen8/Gen8Repository.h"
#include "libsysbase/FreshReads.h"
#include "libsysbase/Logger.h"

namespace {

using namespace records;
using namespace gen8;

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

// A kept answer: the packet header as the library left it, then for each
// buffer d the bytes the library wrote into it (none for a buffer it reads).
void replay(const ctlstore::KeptAnswers::Buffers& answer, unsigned char* packet)
{
    std::memcpy(packet, answer[0].data(), answer[0].size());
    const uint32_t n = uint32_t(get(packet, vx8_packet::descriptorCount));
    for (uint32_t d = 0; d < n && d + 1 < answer.size(); ++d)
        if (!answer[d + 1].empty())
            std::memcpy(descriptorData(packet, d), answer[d + 1].data(), answer[d + 1].size());
}

void recordOf(const unsigned char* packet, ctlstore::KeptAnswers::Buffers& answer)
{
    const uint32_t n = uint32_t(get(packet, vx8_packet::descriptorCount));
    answer.resize(n + 1);
    answer[0].assign(reinterpret_cast<const char*>(packet), vx8_packet::HEADER_SIZE);
    for (uint32_t d = 0; d < n; ++d) {
        const uint32_t direction =
            uint32_t(get(packet, vx8_packet::descriptors.at(d, vx8_packet::descriptor::direction)));
        const uint32_t length = descriptorLength(packet, d);
        if (fromLibrary(direction) && length != 0)
            answer[d + 1].assign(static_cast<const char*>(descriptorData(packet, d)), length);
    }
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
    // A fresh read takes no kept answer and leaves none.
    std::string key;
    if (utils::FreshReads::active() || !keyOf(packet, serverId, key))
        return repository->getVX8Cmd(packet, serverId, session);
    return ctlstore::gen8KeptAnswers().read(
        key, uint32_t(get(packet, vx8_packet::controllerId)),
        [&] { return repository->getVX8Cmd(packet, serverId, session); },
        [&](int status, ctlstore::KeptAnswers::Buffers& buffers) {
            if (!goodAnswer(status, packet)) return false;
            recordOf(packet, buffers);
            return true;
        },
        [&](const ctlstore::KeptAnswers::Buffers& buffers) { replay(buffers, packet); });
}

int getVX8KeptRefreshCmd(void* packetIn, uint32_t opcode, const uint8_t* mailbox, uint8_t refresh, uint8_t mode,
                         uint32_t serverId, const char* session)
{
    unsigned char* packet = static_cast<unsigned char*>(packetIn);
    if (packet == nullptr) return LAYER_MISSING_ARGUMENT;
    const GEN8_REPO_INFO* repository = getRepoHandle();
    if (repository == nullptr) return LAYER_NO_REPOSITORY;
    const uint32_t n = uint32_t(get(packet, vx8_packet::descriptorCount));
    if (n > vx8_packet::MAX_DESCRIPTORS || utils::FreshReads::active())
        return repository->getVX8ByPassCacheCmd(packet, opcode, mailbox, refresh, mode, serverId, session);
    // What the kept record stands for is that the cache entry of this
    // request was refreshed from the controller; the bytes stay the cache's.
    // A tag keeps these keys apart from the plain kept reads'.
    const uint32_t controllerId = uint32_t(get(packet, vx8_packet::controllerId));
    std::string key(1, 'R');
    key.append(reinterpret_cast<const char*>(&serverId), sizeof serverId);
    key.append(reinterpret_cast<const char*>(&controllerId), sizeof controllerId);
    key.append(reinterpret_cast<const char*>(&opcode), sizeof opcode);
    uint8_t box[32] = {};
    if (mailbox != nullptr) std::memcpy(box, mailbox, sizeof box);
    key.append(reinterpret_cast<const char*>(box), sizeof box);
    key += char(refresh);
    key += char(mode);
    for (uint32_t d = 0; d < n; ++d) {
        const uint32_t length = descriptorLength(packet, d);
        key.append(reinterpret_cast<const char*>(&length), sizeof length);
    }
    bool refreshed = false;
    const int status = ctlstore::gen8KeptAnswers().read(
        key, controllerId,
        [&] { return repository->getVX8ByPassCacheCmd(packet, opcode, mailbox, refresh, mode, serverId, session); },
        [&](int sent, ctlstore::KeptAnswers::Buffers&) { return goodAnswer(sent, packet); },
        // Only noted here: the store's lock is held, and the cache's must
        // not be taken inside it.
        [&](const ctlstore::KeptAnswers::Buffers&) { refreshed = true; });
    if (!refreshed) return status;
    return repository->getVX8DPassthruCmd(packet, opcode, mailbox, refresh, mode, serverId, session);
}

void forgetGen8KeptAnswers(uint32_t controllerId) { ctlstore::gen8KeptAnswers().forgetController(controllerId); }

void forgetAllGen8KeptAnswers(void) { ctlstore::gen8KeptAnswers().forgetAll(); }
}
