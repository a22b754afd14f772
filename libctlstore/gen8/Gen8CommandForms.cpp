// One Gen8 command in flight and the cached read most family reads are:
// see Gen8CommandForms.h.
//
// A list re-read on the uncached path cannot reuse the library's buffer:
// it was sized for the first answer, so it is released and the library
// supplies one of the new length.

#include "libctlstore/gen8/Gen8CommandForms.h"

#include <cstdlib>
#include <cstring>

#include "libctlstore/LayerStatus.h"
#include "libctlstore/gen8/Gen8CommandSlots.h"
#include "libctlstore/gen8/Gen8Packet.h"
#include "libctlstore/records/Lists.h"
#include "libsysbase/Logger.h"

namespace gen8 {

RecordWords recordRange(std::uint8_t first, std::uint8_t last, std::uint16_t per)
{
    RecordWords words;
    for (std::uint8_t w = first; w <= last; ++w) words.push_back({w, per});
    return words;
}

void recordPacket(_COMMAND_HELPER_8_PARAMETERS* params, const unsigned char* packet, std::uint16_t command,
                  const RecordWords& words, bool frameWord)
{
    params->failedCommand = command;
    if (frameWord) params->requestWords[0] = reinterpret_cast<std::uintptr_t>(descriptorData(packet, 0));
    const std::uint32_t n = descriptorCount(packet);
    for (const RecordWord& w : words) {
        const std::uint8_t from = w.from == RecordWord::OWN ? w.word : w.from;
        if (w.word >= 16 || from >= n) continue;
        const std::uint32_t length = descriptorLength(packet, from);
        // A descriptor shorter than a header (one sent without data) counts no elements.
        params->requestWords[w.word] = w.per == 0 ? length : length < 8 ? 0 : (length - 8) / w.per;
    }
}

namespace {

// A packet's header alone is past the allocator's small sizes, and a
// request that describes its drives makes and releases a packet for every
// read of every drive: a fresh one each time had the allocator sweep its
// small free chunks on every read. A thread keeps the packets its
// commands released for its next commands instead.
class PacketShelf {
public:
    ~PacketShelf()
    {
        for (const Kept& k : m_kept) std::free(k.packet);
    }
    // A zeroed packet of at least `size` bytes.
    unsigned char* take(std::size_t size, std::size_t& capacity)
    {
        for (Kept& k : m_kept) {
            if (k.packet == nullptr || k.size < size) continue;
            unsigned char* packet = k.packet;
            capacity = k.size;
            k.packet = nullptr;
            std::memset(packet, 0, size);
            return packet;
        }
        capacity = size;
        return static_cast<unsigned char*>(std::calloc(1, size));
    }
    void give(unsigned char* packet, std::size_t capacity)
    {
        if (packet == nullptr) return;
        for (Kept& k : m_kept)
            if (k.packet == nullptr) {
                k.packet = packet;
                k.size = capacity;
                return;
            }
        std::free(packet);
    }

private:
    struct Kept {
        unsigned char* packet = nullptr;
        std::size_t size = 0;
    };
    Kept m_kept[4];
};

thread_local PacketShelf tPacketShelf;

}  // namespace

Command::Command(_COMMAND_HELPER_8_PARAMETERS* params, std::uint16_t command, std::uint32_t descriptors,
                 std::uint32_t opcode, std::size_t atLeast)
    : m_params(params), m_command(command)
{
    if (getRepoHandle() == nullptr) {
        m_ready = LAYER_NO_REPOSITORY;
        return;
    }
    const std::size_t least = packetSize(descriptors);
    m_packet = tPacketShelf.take(atLeast > least ? atLeast : least, m_capacity);
    if (m_packet == nullptr) {
        m_ready = LAYER_NO_MEMORY;
    } else if (command == CMD_DCMD) {
        m_frame = requestFrame(opcode);
        shapeDcmdPacket(m_packet, params, descriptors, m_frame);
    } else {
        setHeader(m_packet, params->controllerId, descriptors, command, std::uint8_t(command >> 8));
    }
}

Command::~Command() { tPacketShelf.give(m_packet, m_capacity); }

void Command::set(std::uint32_t descriptor, std::uint32_t length, std::uint32_t direction, const void* data)
{
    setDescriptor(m_packet, descriptor, length, direction, data);
}

void* Command::data(std::uint32_t descriptor) const
{
    return descriptor < descriptorCount(m_packet) ? descriptorData(m_packet, descriptor) : nullptr;
}

std::uint32_t Command::length(std::uint32_t descriptor) const
{
    return descriptor < descriptorCount(m_packet) ? descriptorLength(m_packet, descriptor) : 0;
}

void Command::setLength(std::uint32_t descriptor, std::uint32_t length)
{
    setDescriptorLength(m_packet, descriptor, length);
}

bool Command::bypassing(Route route) const
{
    return route == Route::Read || route == Route::Write || route == Route::Kept ||
           (route == Route::Cached && m_params->bypassCache);
}

int Command::send(Route route, std::uint16_t mailboxKey, std::uint8_t reread, std::uint8_t mode)
{
    const GEN8_REPO_INFO* repository = getRepoHandle();
    if (repository == nullptr) return m_sent = LAYER_NO_REPOSITORY;
    std::uint8_t mailbox[32] = {};
    std::memcpy(mailbox, &mailboxKey, sizeof mailboxKey);
    m_params->serverId[sizeof m_params->serverId - 1] = '\0';
    const std::uint32_t opcode = m_frame != nullptr ? std::uint32_t(get(m_frame, vx8_request_frame::opcode)) : 0;
    const bool bypass = m_params->bypassCache != 0;
    switch (route) {
    case Route::Write:
        m_sent = repository->setVX8Cmd(m_packet, 0, m_params->session);
        break;
    case Route::Read:
        m_sent = repository->getVX8Cmd(m_packet, 0, m_params->session);
        break;
    case Route::Kept:
        m_sent = bypass ? repository->getVX8Cmd(m_packet, 0, m_params->session)
                        : getVX8KeptCmd(m_packet, getServerId(m_params->serverId), m_params->session);
        break;
    case Route::Cached:
        m_sent = bypass ? repository->getVX8Cmd(m_packet, 0, m_params->session)
                        : repository->getVX8DPassthruCmd(m_packet, opcode, mailbox, reread, mode,
                                                         getServerId(m_params->serverId), m_params->session);
        break;
    case Route::CachedRefresh:
        m_sent = (m_params->bypassCache == GEN8_BYPASS_UNTIL_CHANGE ? getVX8KeptRefreshCmd
                  : bypass                                          ? repository->getVX8ByPassCacheCmd
                                                                    : repository->getVX8DPassthruCmd)(
            m_packet, opcode, mailbox, reread, mode, getServerId(m_params->serverId), m_params->session);
        break;
    }
    return m_sent;
}

std::uint16_t Command::firmware() const
{
    return m_command >= 0x0200 && m_command <= 0x0205
               ? std::uint16_t(get(m_packet, u16(vx8_packet::STATUS_BLOCK + vx8_status::firmwareStatusOffset(m_command),
                                                 "fwStatus")))
               : 0;
}

int Command::status()
{
    const int status = getFwStatusCode(m_params, m_packet);
    // The repository did not carry the command out.
    m_refused = status == 0 && m_sent != 0;
    return m_refused ? m_sent : status;
}

void Command::record(const RecordWords& words, bool frameWord) const
{
    recordPacket(m_params, m_packet, m_command, words, frameWord);
}

int Command::putControllerReference()
{
    std::uint32_t reference = 0;
    unsigned char block[vx8_packet::STATUS_BLOCK_SIZE] = {};
    const int found =
        getGen8ControllerReference(m_params->controllerId, &reference, m_params->serverId, m_params->session, block);
    if (found == 0) {
        put(m_frame, vx8_request_frame::parameter32, reference);
        return 0;
    }
    std::memcpy(m_packet + vx8_packet::STATUS_BLOCK, block, sizeof block);
    const int status = getFwStatusCode(m_params, m_packet);
    // A reference that failed before any packet went out (no repository,
    // no memory) has an empty status block: its own status stands.
    return status != 0 ? status : found;
}

void Command::releaseLibraryBuffers(std::uint32_t first, std::uint32_t last)
{
    for (std::uint32_t d = first; d <= last && d < descriptorCount(m_packet); ++d) {
        std::free(descriptorData(m_packet, d));
        setDescriptorData(m_packet, d, nullptr);
    }
}

void putByte(unsigned char* frame, std::uint32_t offset, std::uint8_t value) { frame[offset] = value; }
void putWord(unsigned char* frame, std::uint32_t offset, std::uint16_t value)
{
    std::memcpy(frame + offset, &value, sizeof value);
}
void putLong(unsigned char* frame, std::uint32_t offset, std::uint32_t value)
{
    std::memcpy(frame + offset, &value, sizeof value);
}

std::uint8_t inputByte(const _COMMAND_HELPER_8_PARAMETERS* params, std::uint32_t offset)
{
    return params->inputs[offset];
}
std::uint16_t inputWord(const _COMMAND_HELPER_8_PARAMETERS* params, std::uint32_t offset)
{
    std::uint16_t value;
    std::memcpy(&value, params->inputs + offset, sizeof value);
    return value;
}
std::uint32_t inputLong(const _COMMAND_HELPER_8_PARAMETERS* params, std::uint32_t offset)
{
    std::uint32_t value;
    std::memcpy(&value, params->inputs + offset, sizeof value);
    return value;
}

std::uint16_t listCount(const void* data) { return std::uint16_t(get(data, vx8_array_header::count)); }
std::uint32_t listNeed(const void* data)
{
    if (data == nullptr) return 0;
    return std::uint32_t(listCount(data)) * std::uint32_t(get(data, vx8_array_header::elementSize)) +
           vx8_array_header::SIZE;
}

namespace {

// A DCMD sent once; `plain`: as sendBuffers sends it.
int sendOnce(_COMMAND_HELPER_8_PARAMETERS* params, std::uint32_t opcode, Route route, bool reference,
             const std::vector<Data>& data, const RecordWords& record, const FrameFill& fill, bool writeRecord,
             bool plain)
{
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    Command command(params, CMD_DCMD, std::uint32_t(data.size()) + 2, opcode);
    if (command.ready() != 0) return command.ready();
    if (reference) {
        const int found = command.putControllerReference();
        if (found != 0) return found;
    }
    if (fill) fill(command.frame());
    for (std::size_t i = 0; i < data.size(); ++i)
        command.set(std::uint32_t(i) + 2, data[i].length, data[i].direction, data[i].data);
    command.send(route);
    // A plain send differs in what it frees on failure, not in its status:
    // a refusal by the repository, which wrote no status, is a failure too.
    const int status = command.status();
    if (status != 0 && writeRecord) command.record(record);
    if (status != 0 && plain)
        for (std::size_t i = 0; i < data.size(); ++i)
            if (data[i].data == nullptr) std::free(command.data(std::uint32_t(i) + 2));
    return status;
}

}  // namespace

int sendDcmd(_COMMAND_HELPER_8_PARAMETERS* params, const char* name, std::uint32_t opcode, Route route, bool reference,
             const std::vector<Data>& data, const RecordWords& record, const FrameFill& fill, bool writeRecord)
{
    if (name != nullptr) logMsg(FUNCTION_ENTRY, " %s \n", name);
    return sendOnce(params, opcode, route, reference, data, record, fill, writeRecord, false);
}

int sendBuffers(_COMMAND_HELPER_8_PARAMETERS* params, std::uint32_t opcode, Route route, bool reference,
                const std::vector<Data>& data, const RecordWords& record, const FrameFill& fill, bool writeRecord)
{
    return sendOnce(params, opcode, route, reference, data, record, fill, writeRecord, true);
}

int controllerReference(_COMMAND_HELPER_8_PARAMETERS* params, std::uint32_t opcode, std::uint32_t* reference)
{
    Command command(params, CMD_DCMD, 2, opcode);
    if (command.ready() != 0) return command.ready();
    const int status = command.putControllerReference();
    if (status == 0) *reference = std::uint32_t(get(command.frame(), vx8_request_frame::parameter32));
    return status;
}

std::uint32_t bitmapBytes(const void* bitmap)
{
    const std::uint32_t bits = std::uint32_t(get(bitmap, qx8_bitmap::validBits));
    return bits == 0 ? 8 : qx8_bitmap::WORDS + 4 * qx8_bitmap::words(bits);
}

// The query list of drives or logical drives: an 8-byte first reply, then
// the whole bitmap.
int queryBitmap(_COMMAND_HELPER_8_PARAMETERS* params, const char* name, std::uint8_t type, std::uint32_t qualifier,
                bool alwaysQualifier, bool clearResults, bool plainStatus)
{
    logMsg(FUNCTION_ENTRY, " %s \n", name);
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    if (clearResults)
        for (void*& result : params->results) result = nullptr;
    // The list's place holds nothing of an earlier call, whatever the outcome.
    params->results[0] = nullptr;
    Command command(params, CMD_DCMD, 3, opcodes::gen8::GET_QUERY_LIST);
    if (command.ready() != 0) return command.ready();
    putByte(command.frame(), 16, type);
    if (alwaysQualifier || qualifier != 0) putLong(command.frame(), 20, qualifier);
    void* reply = std::calloc(1, 8);
    if (reply == nullptr) return LAYER_NO_MEMORY;
    command.set(2, 8, 2, reply);
    command.send(Route::Kept);
    // The protected-drive list traces its two reads.
    const bool traced = std::strcmp(name, "getGen8PhysicalDiskProtectedList") == 0;
    if (traced) logMsg(DEBUG, " %s extStat.dcmdStat.fwStatus 11111111=%d\n", name, command.firmware());
    void* handed = nullptr;
    bool overclaimed = false;
    if (command.answered()) {
        if (traced) logMsg(DEBUG, " %s qxBitMap.numberOfValidBits=%d\n", name, int(get(reply, qx8_bitmap::validBits)));
        if (get(reply, qx8_bitmap::validBits) == 0) {
            handed = reply;
        } else {
            // A whole read may count more bits than the read before it
            // (an event between them changed the list): words past the
            // buffer are not there to read, and the bitmap is read again
            // at its new size, a few times at most.
            std::uint32_t bytes = bitmapBytes(reply);
            for (int whole = 1;; ++whole) {
                std::free(reply);
                reply = std::calloc(1, bytes);
                if (reply == nullptr) return LAYER_NO_MEMORY;
                clearStatusBlock(command.packet());
                command.set(2, bytes, 2, reply);
                command.send(Route::Kept);
                if (traced) logMsg(DEBUG, " %s extStat.dcmdStat.fwStatus 2222222222=%d\n", name, command.firmware());
                handed = plainStatus || command.answered() ? reply : nullptr;
                if (handed == nullptr || bitmapWhole(reply, bytes)) break;
                const std::uint32_t claimed = bitmapBytes(reply);
                if (whole == ctlstore::LIST_READS || claimed <= bytes) {
                    logMsg(ERROR, " %s bitmap of %d valid bits is past its %d bytes\n", name,
                           int(get(reply, qx8_bitmap::validBits)), int(bytes));
                    handed = nullptr;
                    overclaimed = true;
                    break;
                }
                bytes = claimed;
            }
        }
    }
    // A refusal by the repository is a failure of the plain lists too.
    int status = command.status();
    if (status == 0 && overclaimed) status = LAYER_NO_MEMORY;
    if (status == 0 && handed != nullptr) {
        params->results[0] = handed;
    } else {
        if (status != 0) command.record({{2, 0}});
        std::free(reply);
    }
    return status;
}

int cachedRead(_COMMAND_HELPER_8_PARAMETERS* params, const CachedRead& read, const FrameFill& prepare)
{
    logMsg(FUNCTION_ENTRY, " %s \n", read.name);
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    const std::uint32_t n = std::uint32_t(read.lengths.size());
    Command command(params, CMD_DCMD, n + 2, read.opcode);
    if (command.ready() != 0) return command.ready();
    for (void*& result : params->results) result = nullptr;
    const std::uint16_t key = read.keyed ? std::uint16_t(params->secondId) : read.mailboxKey;
    if (read.keyed) putWord(command.frame(), 16, key);
    if (prepare) prepare(command.frame());
    for (std::uint32_t i = 0; i < n; ++i) command.set(i + 2, read.lengths[i], 2, nullptr);
    const bool libraryBuffers = command.bypassing(read.route);

    // A list is handed out only when its buffer holds every element its
    // header counts: one cut at the longest buffer a descriptor can ask
    // for fails as the read.
    const auto pastItsBuffer = [&](std::uint8_t d) {
        const void* data = command.data(d);
        return data != nullptr && ListView(data, command.length(d), lists::GEN8_ARRAY, 0).overclaims();
    };
    const auto anyPastItsBuffer = [&] {
        for (const Regrow& g : read.regrow)
            if (g.need == Need::List && pastItsBuffer(g.descriptor)) return true;
        for (const std::uint8_t d : read.lists)
            if (pastItsBuffer(d)) return true;
        return false;
    };
    // The lengths of the next whole read, from what the last read claims;
    // false when there is nothing to read again (after a whole read, when
    // no length grew).
    const auto growForWholeRead = [&](bool again) {
        if (read.grow != nullptr) {
            std::uint32_t before[vx8_packet::MAX_DESCRIPTORS] = {};
            for (std::uint32_t d = 2; d < n + 2 && d < vx8_packet::MAX_DESCRIPTORS; ++d) before[d] = command.length(d);
            if (!read.grow(command.packet(), n)) return false;
            bool longer = false;
            for (std::uint32_t d = 2; d < n + 2 && d < vx8_packet::MAX_DESCRIPTORS; ++d)
                longer = longer || command.length(d) > before[d];
            if (again && !longer) return false;
            if (libraryBuffers) command.releaseLibraryBuffers(2, n + 1);
            clearStatusBlock(command.packet());
            return true;
        }
        if (read.regrow.empty()) return false;
        bool grow = false;
        // One list per descriptor at most: no allocation per read.
        std::uint32_t needs[vx8_packet::MAX_DESCRIPTORS] = {};
        const std::size_t regrown =
            read.regrow.size() < vx8_packet::MAX_DESCRIPTORS ? read.regrow.size() : vx8_packet::MAX_DESCRIPTORS;
        for (std::size_t r = 0; r < regrown; ++r) {
            const Regrow& g = read.regrow[r];
            const void* data = command.data(g.descriptor);
            std::uint32_t need = 0;
            bool counts = false;
            if (data != nullptr && command.length(g.descriptor) >= vx8_array_header::SIZE) {
                if (g.need == Need::List) {
                    counts = listCount(data) > 1;
                    need = listNeed(data);
                } else {
                    const std::uint32_t size = std::uint32_t(get(data, vx8_array_header::recordSize));
                    counts = size > 1;
                    need = size + g.extra;
                }
                if (read.needIn16Bits) need &= 0xFFFF;
            }
            // The grown list must fit what the library is told it may write.
            if (need > 0xFFFF) need = 0xFFFF;
            needs[r] = counts ? need : 0;
            grow = grow || (counts && need > command.length(g.descriptor));
        }
        if (!grow) return false;
        for (std::size_t i = 0; i < regrown; ++i) {
            const std::uint8_t d = read.regrow[i].descriptor;
            if (needs[i] == 0 || (!read.regrowAll && needs[i] <= command.length(d))) continue;
            if (libraryBuffers) command.releaseLibraryBuffers(d, d);
            command.setLength(d, needs[i]);
        }
        return true;
    };

    int sent = command.send(read.route, key, 0, read.mode);
    // Each whole read is made at the sizes the read before it claimed. An
    // event between two reads can change a list (an expansion that ends
    // adds its drive to the configuration), so that the whole read claims
    // more than it was read with: it is read again at its new size, as the
    // older lists are, a few times at most.
    for (int whole = 0; whole < ctlstore::LIST_READS; ++whole) {
        if (sent != 0 || command.firmware() > read.acceptFirmware) break;
        if (whole > 0 && !anyPastItsBuffer()) break;
        if (!growForWholeRead(whole > 0)) break;
        sent = command.send(read.route, key, 1, read.mode);
    }
    int status = command.status();
    const auto holdsItsList = [&](std::uint8_t d) {
        if (!pastItsBuffer(d)) return true;
        logMsg(ERROR, " %s list of %d elements is past its %d bytes\n", read.name, int(listCount(command.data(d))),
               int(command.length(d)));
        return false;
    };
    if (status == 0 && !command.refused()) {
        for (const Regrow& g : read.regrow)
            if (g.need == Need::List && !holdsItsList(g.descriptor)) status = LAYER_NO_MEMORY;
        for (const std::uint8_t d : read.lists)
            if (!holdsItsList(d)) status = LAYER_NO_MEMORY;
    }
    const bool handOut = !command.refused() && status >= 0 && status <= int(read.acceptFirmware);
    if (handOut)
        for (std::uint32_t i = 0; i < n; ++i) params->results[i] = command.data(i + 2);
    if (status != 0 && !command.refused()) command.record(read.record);
    if (!handOut && libraryBuffers) command.releaseLibraryBuffers(2, n + 1);
    return status;
}

}  // namespace gen8
