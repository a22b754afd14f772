// The slot forms that carry buffers, re-read growing lists, put the
// controller reference into the request or read a query list; shared by
// the Gen8 configuration, enclosure, background-task and event-log slots.
//
// A re-read under the bypass flag goes to the library, which supplies the
// reply buffers itself: the first command's buffers are released and the
// second gets fresh ones of the full lengths, since the library would
// otherwise write the longer lists into the shorter buffers it handed out.

#include "libctlstore/Gen8SlotForms.h"

#include <cstdlib>
#include <cstring>

#include "libctlstore/Gen8CommandSlots.h"
#include "libctlstore/Gen8Packet.h"
#include "libctlstore/Gen8Repository.h"
#include "libctlstore/Gen8SlotDeclarations.h"
#include "libsysbase/Logger.h"

namespace gen8 {

void writeRecord(_COMMAND_HELPER_8_PARAMETERS* params, const unsigned char* packet, RecordRules record)
{
    if (!record.written) return;
    params->failedCommand = CMD_DCMD;
    params->requestWords[0] = reinterpret_cast<uintptr_t>(descriptorData(packet, 0));
    const uint32_t n = descriptorCount(packet);
    for (uint32_t i = 0; i < record.count; ++i) {
        const WordRule& rule = record.words[i];
        if (rule.word >= 16 || rule.descriptor >= n) continue;
        const uint32_t length = descriptorLength(packet, rule.descriptor);
        params->requestWords[rule.word] = length < rule.minus ? 0 : (length - rule.minus) / rule.per;
    }
}

int sendGen8Buffers(_COMMAND_HELPER_8_PARAMETERS* params, const unsigned char* frame, const Buffer* buffers,
                    uint32_t count, Route route, RecordRules record, void** replies)
{
    const GEN8_REPO_INFO* repository = getRepoHandle();
    if (repository == nullptr) return LAYER_NO_REPOSITORY;
    unsigned char* packet = dcmdPacket(params, count + 2, frame);
    if (packet == nullptr) return LAYER_NO_MEMORY;
    for (uint32_t i = 0; i < count; ++i)
        setDescriptor(packet, i + 2, buffers[i].length, buffers[i].direction, buffers[i].data);
    if (route == Route::Write)
        repository->setVX8Cmd(packet, 0, params->session);
    else
        repository->getVX8Cmd(packet, 0, params->session);
    const int status = getFwStatusCode(params, packet);
    if (status != 0) {
        writeRecord(params, packet, record);
        for (uint32_t i = 0; i < count; ++i)
            if (buffers[i].data == nullptr) std::free(descriptorData(packet, i + 2));
    } else if (replies != nullptr) {
        for (uint32_t i = 0; i < count; ++i) replies[i] = descriptorData(packet, i + 2);
    }
    std::free(packet);
    return status;
}

bool putControllerReference(_COMMAND_HELPER_8_PARAMETERS* params, unsigned char* frame, int* status)
{
    unsigned char statusBlock[records::vx8_packet::STATUS_BLOCK_SIZE] = {};
    uint32_t reference = 0;
    const int read =
        getGen8ControllerReference(params->controllerId, &reference, params->serverId, params->session, statusBlock);
    if (read == 0) {
        put(frame, records::vx8_request_frame::parameter32, reference);
        return true;
    }
    unsigned char* packet = dcmdPacket(params, 2, frame);
    if (packet == nullptr) {
        *status = LAYER_NO_MEMORY;
        return false;
    }
    std::memcpy(packet + records::vx8_packet::STATUS_BLOCK, statusBlock, sizeof statusBlock);
    *status = getFwStatusCode(params, packet);
    // A reference read the repository did not carry out leaves no status behind.
    if (*status == 0) *status = read;
    std::free(packet);
    return false;
}

int readGen8Lists(_COMMAND_HELPER_8_PARAMETERS* params, const unsigned char* frame, const uint32_t* lengths,
                  uint32_t count, uint16_t mailboxKey, uint8_t mode, GrowLists grow, RecordRules record)
{
    const GEN8_REPO_INFO* repository = getRepoHandle();
    if (repository == nullptr) return LAYER_NO_REPOSITORY;
    unsigned char* packet = dcmdPacket(params, count + 2, frame);
    if (packet == nullptr) return LAYER_NO_MEMORY;
    for (void*& result : params->results) result = nullptr;
    params->serverId[sizeof params->serverId - 1] = '\0';
    const uint32_t serverId = getServerId(params->serverId);
    for (uint32_t i = 0; i < count; ++i) setDescriptor(packet, i + 2, lengths[i], 2, nullptr);
    uint8_t mailbox[32] = {};
    std::memcpy(mailbox, &mailboxKey, sizeof mailboxKey);
    const uint32_t opcode = uint32_t(get(frame, records::vx8_request_frame::opcode));
    auto send = [&](uint8_t again) {
        return params->bypassCache
                   ? repository->getVX8Cmd(packet, 0, params->session)
                   : repository->getVX8DPassthruCmd(packet, opcode, mailbox, again, mode, serverId, params->session);
    };
    int sent = send(0);
    if (sent == 0 && dcmdFirmwareStatus(packet) == 0 && grow != nullptr && grow(packet, count)) {
        if (params->bypassCache)
            for (uint32_t i = 0; i < count; ++i) {
                std::free(descriptorData(packet, i + 2));
                setDescriptorData(packet, i + 2, nullptr);
            }
        clearStatusBlock(packet);
        sent = send(1);
    }
    int status = getFwStatusCode(params, packet);
    if (status == 0 && sent != 0) {
        status = sent;  // the repository did not carry the command out
    } else if (status == 0) {
        for (uint32_t i = 0; i < count; ++i) params->results[i] = descriptorData(packet, i + 2);
    } else {
        writeRecord(params, packet, record);
    }
    if (status != 0 && params->bypassCache)
        for (uint32_t i = 0; i < count; ++i) std::free(descriptorData(packet, i + 2));
    std::free(packet);
    return status;
}

int readGen8QueryList(_COMMAND_HELPER_8_PARAMETERS* params, uint8_t queryType, uint32_t word20, const char* name)
{
    using namespace records;
    const bool protectedList = std::strcmp(name, "getGen8PhysicalDiskProtectedList") == 0;
    unsigned char* frame = requestFrame(opcodes::gen8::GET_QUERY_LIST);
    put(frame, vx8_request_frame::parameterByte, queryType);
    if (word20 != 0) put(frame, vx8_request_frame::parameter20, word20);
    const GEN8_REPO_INFO* repository = getRepoHandle();
    if (repository == nullptr) return LAYER_NO_REPOSITORY;
    unsigned char* packet = dcmdPacket(params, 3, frame);
    if (packet == nullptr) return LAYER_NO_MEMORY;
    constexpr uint32_t FIRST = 8;
    unsigned char first[FIRST] = {};
    setDescriptor(packet, 2, FIRST, 2, first);
    unsigned char* bitmap = nullptr;
    const int sent = repository->getVX8Cmd(packet, 0, params->session);
    if (protectedList) logMsg(DEBUG, " %s extStat.dcmdStat.fwStatus 11111111=%d\n", name, dcmdFirmwareStatus(packet));
    if (sent == 0 && dcmdFirmwareStatus(packet) == 0) {
        const uint32_t valid = uint32_t(get(first, qx8_bitmap::validBits));
        if (protectedList) logMsg(DEBUG, " %s qxBitMap.numberOfValidBits=%d\n", name, valid);
        const uint32_t size = valid == 0 ? FIRST : qx8_bitmap::WORDS + 4 * qx8_bitmap::words(valid);
        bitmap = static_cast<unsigned char*>(std::calloc(1, size));
        if (bitmap == nullptr) {
            std::free(packet);
            return LAYER_NO_MEMORY;
        }
        if (valid == 0) {
            std::memcpy(bitmap, first, FIRST);
        } else {
            clearStatusBlock(packet);
            setDescriptor(packet, 2, size, 2, bitmap);
            repository->getVX8Cmd(packet, 0, params->session);
            if (protectedList)
                logMsg(DEBUG, " %s extStat.dcmdStat.fwStatus 2222222222=%d\n", name, dcmdFirmwareStatus(packet));
        }
    }
    const int status = getFwStatusCode(params, packet);
    if (status == 0 && bitmap != nullptr) {
        params->results[0] = bitmap;
    } else {
        if (status != 0) {
            static const WordRule WORDS[] = {lengthWord(2)};
            writeRecord(params, packet, rules(WORDS));
        }
        std::free(bitmap);
    }
    std::free(packet);
    return status;
}

}  // namespace gen8
