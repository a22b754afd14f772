// The diagnostics of the simulated Gen8 library: snapdump properties,
// information, data, clearing and on-demand generation; the RTT trace
// (parameters, header and buffer); the manufacturing configuration pages;
// the diagnostic-buffer page information and reads; and the MPI
// passthrough (IOC facts, diagnostic-buffer manage and upload).

#include <algorithm>
#include <cstring>

#include "ctlsim/Patches.h"
#include "ctlsim/Simulator.h"
#include "ctlsim/gen8/Gen8.h"
#include "ctlsim/gen8/Objects.h"
#include "libctlstore/Records.h"

namespace ctlsim {
namespace gen8 {

using namespace records;
namespace op = opcodes::gen8;
namespace lib = opcodes::gen8::lib;

namespace {

// Buffer numbers differ by kind of command: the snapdump handlers take their input or give their
// answer from buffer 2 on, while rtt, configPage, diagPageInfo, diagRead and mpi count from buffer
// 0.
constexpr std::uint32_t FIRST_REPLY = 2;
constexpr std::uint16_t SNAPDUMP_ENTRY = 24;
constexpr std::uint32_t SNAPDUMP_SIZE = 4096;
constexpr std::uint16_t PAGE_UNITS = 6;  // every page the model fills no field of is 24 bytes
constexpr std::uint8_t LAST_PAGE_TYPE = 0x0F;
constexpr std::uint16_t DIAG_PAGES = 3, DIAG_PAGE_ENTRY = 16;
constexpr std::uint32_t FACTS_WORD_AT = 32, FACTS_SPDM_FAILED = 2;

constexpr std::uint8_t DIAG_PAUSE = 2, DIAG_RESUME = 3;
constexpr std::uint32_t RTT_HEADER_SIZE = 136, RTT_BLOCK_HEAD = 12, RTT_LAST_EVENT = 2;
constexpr std::size_t RTT_TRACE_ENABLED = 24;
constexpr std::uint8_t RTT_STOPPED = 0xFE;

// What the controller's console wrote: numbered lines, more than one
// upload chunk of them.
std::string ttyText(const Controller& c)
{
    // The size is tested before a line is added, so the text ends with a whole line and is at
    // least 6000 bytes long. The same serial gives the same text, which keeps a continuation
    // offset from one upload valid in the next.
    std::string text;
    for (int line = 1; text.size() < 6000; ++line)
        text += "SIM TTY " + c.serial + " line " + std::to_string(line) + "\n";
    return text;
}

// The firmware status of a library command, at its place in the status block.
std::uint32_t refuseCommand(const Gen8Request& r, std::uint16_t status)
{
    // The refusal travels in the packet's status field, whose place depends on the command, and
    // the handler returns 0 as on success. Unusable buffers are reported the other way, by a
    // returned sim_status value.
    put(r.packet, u16(vx8_packet::STATUS_BLOCK + vx8_status::firmwareStatusOffset(r.command), "fw"), status);
    return 0;
}

// Runs `act` on the controller's extras once the reference at frame byte 16 matches this
// controller. `act` returns nothing and so cannot refuse, which is why generateSnapdump, with a
// state to check, repeats the reference test itself.
template <class Act>
std::uint32_t onController(Gen8Request& r, Act act)
{
    if (frameLong(r, 16) != controllerReference(*r.controller)) return refuse(r, fw::INVALID_PARAMETER);
    act(extrasOf(*r.controller));
    return 0;
}

std::uint32_t snapdumpProperties(Simulator&, Gen8Request& r)
{
    const Extras& extras = extrasOf(*r.controller);
    Bytes properties = regularRecord(16);
    properties[8] = extras.snapdumpEnabled;
    properties[9] = std::uint8_t(extras.snapdumps.size());
    // Triggered by the firmware and on demand, cleared, prepared first.
    for (const Field& f : {qx8_snapdump_properties::canFWTrigger, qx8_snapdump_properties::onDemand,
                           qx8_snapdump_properties::clearOffered, qx8_snapdump_properties::prepare})
        put(properties.data(), f, 1);
    // Each buffer from the third on gets the same record. A request with two buffers or fewer gets
    // none and still succeeds.
    for (std::uint32_t i = FIRST_REPLY; i < r.buffers; ++i) reply(r, i, properties);
    return 0;
}

std::uint32_t setSnapdumpProperties(Simulator&, Gen8Request& r)
{
    std::uint32_t length = 0;
    const unsigned char* properties = bufferOf(r, FIRST_REPLY, &length);
    if (properties == nullptr || length < 16) return refuse(r, fw::INVALID_PARAMETER);
    // Byte 8 is the place snapdumpProperties reports the setting at, so a client can read the
    // record, change that byte and send it back. The count and the capability fields are ignored
    // here.
    extrasOf(*r.controller).snapdumpEnabled = properties[8];
    return 0;
}

std::uint32_t snapdumpInfo(Simulator&, Gen8Request& r)
{
    const Extras& extras = extrasOf(*r.controller);
    Bytes list =
        arrayList(*r.controller, op::READ_SNAPDUMP_INFO, std::uint16_t(extras.snapdumps.size()), SNAPDUMP_ENTRY);
    namespace se = qx8_snapdump_entry;
    // Entries keep the stored order. As generateSnapdump appends, the newest dump comes last.
    for (std::size_t i = 0; i < extras.snapdumps.size(); ++i) {
        unsigned char* e = element(list, SNAPDUMP_ENTRY, std::uint16_t(i));
        const Snapdump& d = extras.snapdumps[i];
        put(e, se::id, d.id);
        put(e, se::size, d.size);
        put(e, se::time, d.time);
        put(e, se::trigger, d.trigger);
    }
    reply(r, FIRST_REPLY, list);
    return 0;
}

// The request names the snapdump at byte 8 and the length wanted at 12;
// the data follows an 8-byte header.
std::uint32_t snapdumpData(Simulator&, Gen8Request& r)
{
    std::uint32_t length = 0;
    const unsigned char* request = bufferOf(r, FIRST_REPLY, &length);
    if (request == nullptr || length < 24) return refuse(r, fw::INVALID_PARAMETER);
    namespace ch = qx8_snapdump_chunk;
    const std::uint32_t id = std::uint32_t(get(request, ch::id));
    const std::uint32_t offset = std::uint32_t(get(request, ch::offset));
    const Extras& extras = extrasOf(*r.controller);
    for (const Snapdump& dump : extras.snapdumps) {
        if (dump.id != id) continue;
        // An offset at or past the end leaves 0 instead of wrapping round, and the answer is then
        // a bare header with success. With a size of 4096, an offset of 4000 and a wanted length
        // of 200, 96 bytes are left and the reply is 8 + 96 = 104 bytes.
        const std::uint32_t left = dump.size > offset ? dump.size - offset : 0;
        const std::uint32_t wanted = std::min<std::uint32_t>(std::uint32_t(get(request, ch::length)), left);
        Bytes data(ch::DATA + wanted, 0);
        put(data.data(), vx8_array_header::kind, vx8_array_header::REGULAR);
        // The answered length counts the header as well as the data.
        put(data.data(), ch::answered, ch::DATA + wanted);
        // A byte depends on the dump's id and its absolute offset, not on where the chunk starts,
        // so chunks of different sizes join to the same content. For id 1, offset 255 gives 256,
        // stored as 0.
        for (std::uint32_t i = 0; i < wanted; ++i) data[ch::DATA + i] = std::uint8_t(id + offset + i);
        reply(r, FIRST_REPLY + 1, data);
        return 0;
    }
    return refuse(r, fw::INVALID_PARAMETER);
}

std::uint32_t clearSnapdumps(Simulator&, Gen8Request& r)
{
    // With the list empty the next generated dump gets id 1 again, and with it the fixed time of a
    // first dump. The enabled and prepared flags stay as they are.
    return onController(r, [](Extras& extras) { extras.snapdumps.clear(); });
}

// 10957 days of 86400 seconds, added because the model's clock counts from 2000. A model time of
// 10 becomes 946684810 seconds, or 946684810000 milliseconds.
constexpr std::uint64_t SECONDS_1970_TO_2000 = 946684800ULL;

std::uint32_t generateSnapdump(Simulator& s, Gen8Request& r)
{
    // The reference is tested before the state, so a wrong one is reported as an invalid parameter
    // even while snapdumps are disabled.
    if (frameLong(r, 16) != controllerReference(*r.controller)) return refuse(r, fw::INVALID_PARAMETER);
    Extras& extras = extrasOf(*r.controller);
    if (!extras.snapdumpEnabled) return refuse(r, fw::WRONG_STATE);
    // Counting on from the last entry keeps ids unique as long as the list stays in ascending
    // order, so new dumps must go at the end.
    const std::uint32_t id = extras.snapdumps.empty() ? 1 : extras.snapdumps.back().id + 1;
    // The first dump after the controller's start is timed from the start
    // (its clock not yet set); later ones in milliseconds since 1970.
    const std::uint64_t now = std::uint64_t(s.model().timeBase) + s.model().clock;
    Snapdump made{id, SNAPDUMP_SIZE};
    made.time = id == 1 ? 500 : (now + SECONDS_1970_TO_2000) * 1000;
    extras.snapdumps.push_back(made);
    // A dump uses up the preparation. The flag is not a condition: generation works without a
    // prepare before it.
    extras.snapdumpPrepared = false;
    Bytes result = regularRecord(qx8_snapdump_made::SIZE);
    put(result.data(), qx8_snapdump_made::count, 1);
    // The id returned here is the one snapdumpData expects in its request.
    put(result.data(), qx8_snapdump_made::id, id);
    reply(r, FIRST_REPLY, result);
    return 0;
}

std::uint32_t prepareSnapdump(Simulator&, Gen8Request& r)
{
    return onController(r, [](Extras& extras) { extras.snapdumpPrepared = true; });
}

// RTT types: 1 read the parameters, 2 set them, 3 read the trace buffer, 4 its header.
std::uint32_t rtt(Simulator&, Gen8Request& r)
{
    const std::uint32_t type = std::uint32_t(get(r.packet, vx8_packet::parameter));
    std::uint32_t length = 0;
    // Buffer 0 serves both ways: type 2 reads the parameters from it, type 3 looks in it for a
    // block head, and the answers go back into it.
    unsigned char* buffer = bufferOf(r, 0, &length);
    Extras& extras = extrasOf(*r.controller);
    switch (type) {
    case 1:
        reply(r, 0, Bytes(extras.rttParameters.begin(), extras.rttParameters.end()));
        return 0;
    case 2:
        if (buffer == nullptr) return sim_status::INVALID_PARAMETER;
        extras.rttParameters.assign(buffer, buffer + std::min<std::uint32_t>(length, 64));
        // A short write zeroes the fields it does not reach: after 16 bytes, byte 24 is 0. The
        // resize must come before the test below, which reads that byte whatever length was sent.
        extras.rttParameters.resize(64, 0);
        // A stopped trace is read from its start.
        if (extras.rttParameters[RTT_TRACE_ENABLED] == RTT_STOPPED) extras.rttPosition = 0;
        return 0;
    case 3: {
        const char text[] = "RTT trace ";
        // A read block (flags, its data room at 8, data from 12) gets the next
        // chunk of the stopped trace; a bare buffer is filled with trace text.
        if (buffer != nullptr && length > RTT_BLOCK_HEAD && get(buffer, u32(8, "room")) == length - RTT_BLOCK_HEAD) {
            const std::uint32_t total = std::uint32_t(get(extras.rttParameters.data(), u32(12, "totalLength")));
            // The total comes from the parameters, which may be set to a smaller value between
            // reads, so a position beyond it counts as nothing left.
            const std::uint32_t left = total > extras.rttPosition ? total - extras.rttPosition : 0;
            const std::uint32_t chunk = std::min(left, length - RTT_BLOCK_HEAD);
            Bytes block(length, 0);
            for (std::uint32_t i = 0; i < chunk; ++i)
                block[RTT_BLOCK_HEAD + i] = std::uint8_t(text[(extras.rttPosition + i) % (sizeof text - 1)]);
            // The position moves before the flag is worked out, so the last event is flagged
            // together with the final data. With a total of 1000 and blocks of 512 bytes (room
            // 500), the second read returns 500 bytes and the flag; a third returns 0 bytes and
            // the flag.
            extras.rttPosition += chunk;
            put(block.data(), u32(0, "flags"), extras.rttPosition >= total ? RTT_LAST_EVENT : 0);
            put(block.data(), u32(8, "returned"), chunk);
            reply(r, 0, block);
            return 0;
        }
        Bytes trace(length, 0);
        for (std::uint32_t i = 0; i < length; ++i) trace[i] = std::uint8_t(text[i % (sizeof text - 1)]);
        reply(r, 0, trace);
        return 0;
    }
    case 4: {
        // The header: two name texts and the trace version.
        Bytes header(RTT_HEADER_SIZE, 0);
        const std::string names[] = {r.controller->serial, "trace", "2.2"};
        const std::uint32_t at[] = {8, 40, 72};
        // The fields start 32 bytes apart and take at most 31, so a zero byte ends each text.
        for (int i = 0; i < 3; ++i) std::memcpy(header.data() + at[i], names[i].data(), std::min<std::size_t>(names[i].size(), 31));
        reply(r, 0, header);
        return 0;
    }
    default:
        return sim_status::INVALID_PARAMETER;
    }
}

// A configuration page: its type and number in bytes 0 and 1, its length
// in 32-bit words at 4, and the fields the model gives: the board's
// revision, dates and product name (manufacturing page 0), its SAS address
// (manufacturing page 5) and the NVDATA version (IO Unit page 0).
Bytes configurationPage(const Controller& c, std::uint8_t type, std::uint8_t number)
{
    // The size is settled before the page is allocated, and the length field is derived from it:
    // 24 bytes give 6 words. A page with a larger layout needs its size chosen here before its
    // fields are filled below.
    std::uint32_t size = 4u * PAGE_UNITS;
    if (type == qx8_config_page::TYPE_MANUFACTURING && number == 0) size = qx8_mfg_page0::SIZE;
    if (type == qx8_config_page::TYPE_IO_UNIT && number == 10) size = qx8_io_unit_page10::SIZE;
    Bytes page(size, 0);
    unsigned char* p = page.data();
    p[0] = type;
    p[1] = number;
    put(p, qx8_config_page::length, size / 4);
    if (type == qx8_config_page::TYPE_MANUFACTURING && number == 0) {
        namespace m0 = qx8_mfg_page0;
        std::memcpy(p + m0::revision.offset, c.chipRevision.data(), std::min<std::size_t>(c.chipRevision.size(), 8));
        put(p, m0::mfgDay, 12);
        put(p, m0::mfgMonth, 2);
        put(p, m0::mfgYear, 2023);
        put(p, m0::reworkDay, 1);
        put(p, m0::reworkMonth, 5);
        put(p, m0::reworkYear, 2024);
        // One byte less than the field's width is copied, so the name stays zero-terminated.
        std::memcpy(p + m0::productName.offset, c.product.data(),
                    std::min<std::size_t>(c.product.size(), m0::productName.width - 1));
        // Patches come last so that they work on the filled page rather than being overwritten by
        // the model's values.
        applyPatches(p, page.size(), c.patches, record_name::GEN8_MFG_PAGE0);
    } else if (type == qx8_config_page::TYPE_MANUFACTURING && number == 5) {
        put(p, qx8_mfg_page5::sasAddress, c.sasAddress);
    } else if (type == qx8_config_page::TYPE_IO_UNIT && number == 0) {
        put(p, qx8_io_unit_page0::nvdataVersion, 0x05000001);
    }
    return page;
}

// Configuration pages: action 0 asks for the header.
std::uint32_t configPage(Simulator&, Gen8Request& r)
{
    std::uint32_t length = 0;
    const unsigned char* request = bufferOf(r, 0, &length);
    if (request == nullptr || length < 24 || r.buffers < 2) return sim_status::INVALID_PARAMETER;
    const std::uint8_t type = request[9], number = request[10], action = request[11];
    // Just the type is checked. A page number the model does not know is answered with a
    // zero-filled page of 24 bytes that carries its type, number and length.
    if (type > LAST_PAGE_TYPE) return refuseCommand(r, fw::INVALID_PARAMETER);
    const Bytes page = configurationPage(*r.controller, type, number);
    if (action == 0) {
        // The header gives the length alone, from which a client can size the buffer for the full
        // read: 6 words mean 24 bytes.
        Bytes header(10, 0);
        put(header.data(), qx8_config_page::length, get(page.data(), qx8_config_page::length));
        reply(r, 1, header);
        return 0;
    }
    // Every action other than 0 is answered as a read; none changes the model.
    reply(r, 1, page);
    return 0;
}

std::uint32_t diagPageInfo(Simulator&, Gen8Request& r)
{
    // The 40 bytes already include the first entry, so three entries take 40 + 2 * 16 = 72 bytes.
    // The entries themselves stay zero.
    Bytes info(40u + (DIAG_PAGES - 1u) * DIAG_PAGE_ENTRY, 0);
    put(info.data(), u16(10, "count"), DIAG_PAGES);
    put(info.data(), u16(14, "entrySize"), DIAG_PAGE_ENTRY);
    reply(r, 0, info);
    return 0;
}

std::uint32_t diagRead(Simulator&, Gen8Request& r)
{
    std::uint32_t length = 0, room = 0;
    const unsigned char* request = bufferOf(r, 0, &length);
    if (request == nullptr || length < 24 || bufferOf(r, 1, &room) == nullptr) return sim_status::INVALID_PARAMETER;
    // The buffer is registered through mpi, by a manage request with action 0, which must come
    // before this read.
    if (!extrasOf(*r.controller).diagBufferRegistered) return sim_status::WRONG_STATE;
    const std::uint32_t position = std::uint32_t(get(request, u32(16, "position")));
    Bytes data(room, 0);
    // The content follows the absolute position, so adjoining reads fit together: position 250
    // gives 0 at its seventh byte. The whole buffer is filled, whatever the position.
    for (std::uint32_t i = 0; i < room; ++i) data[i] = std::uint8_t(position + i);
    reply(r, 1, data);
    return 0;
}

std::uint32_t mpi(Simulator&, Gen8Request& r)
{
    std::uint32_t length = 0;
    const unsigned char* request = bufferOf(r, 0, &length);
    if (request == nullptr || length < 16 || r.buffers < 2) return sim_status::INVALID_PARAMETER;
    const std::uint8_t function = request[3];
    Extras& extras = extrasOf(*r.controller);
    std::uint32_t replyLength = 0;
    bufferOf(r, 1, &replyLength);
    Bytes answer(replyLength, 0);
    // The function is echoed at byte 3, or in the last byte of a shorter reply: a 2-byte reply has
    // it at byte 1.
    if (!answer.empty()) answer[std::min<std::size_t>(3, answer.size() - 1)] = function;
    if (function == lib::form::MPI_IOC_FACTS) {
        Bytes facts(112, 0);
        if (r.controller->spdmTestFailed) put(facts.data(), u32(FACTS_WORD_AT, "capabilities"), FACTS_SPDM_FAILED);
        reply(r, 2, facts);
    } else if (function == lib::form::MPI_DIAG_BUFFER_MANAGE) {
        const std::uint8_t action = request[13];
        if (action == DIAG_PAUSE) {
            // Remembers which buffer is paused, with 0 standing for none. An upload gets the
            // console text when its own byte 12 names this same buffer.
            extras.diagBufferPaused = request[12];
        } else if (action == DIAG_RESUME) {
            extras.diagBufferPaused = 0;
            ++extras.diagBufferResumes;
        } else {
            // Action 0 registers the buffer and the remaining actions unregister it. Pause and
            // resume are handled above and leave the registration alone.
            extras.diagBufferRegistered = action == 0;
        }
    } else if (function == lib::form::MPI_DIAG_BUFFER_UPLOAD && length >= 24 && extras.diagBufferPaused != 0 &&
               request[12] == extras.diagBufferPaused) {
        // A paused buffer uploads the controller's console text, a chunk at
        // a time, each reply naming where the next one starts (0: no more).
        std::uint32_t room = 0;
        bufferOf(r, 2, &room);
        const std::string text = ttyText(*r.controller);
        // Limiting the start to the text's size keeps the subtraction below from wrapping and the
        // copy inside the text. For a text of 6020 bytes and a room of 4096, the first reply
        // returns 4096 bytes and continuation 4096, the second 1924 bytes and continuation 0.
        const std::uint64_t at = std::min<std::uint64_t>(get(request, u64(16, "continuation")), text.size());
        const std::uint32_t chunk = std::uint32_t(std::min<std::uint64_t>(room, text.size() - at));
        Bytes data(room, 0);
        std::memcpy(data.data(), text.data() + at, chunk);
        // The returned count occupies bytes 24 to 27, so a reply shorter than 28 bytes gets
        // neither field, though the data is still sent.
        if (answer.size() >= 28) {
            put(answer.data(), u64(16, "continuation"), at + chunk < text.size() ? at + chunk : 0);
            put(answer.data(), u32(24, "returned"), chunk);
        }
        reply(r, 2, data);
    } else if (function == lib::form::MPI_DIAG_BUFFER_UPLOAD) {
        // An upload lands here when no buffer is paused, when it names another buffer, or when it
        // is under 24 bytes and so too short to hold a continuation. The continuation in the reply
        // stays 0, meaning no more.
        std::uint32_t room = 0;
        bufferOf(r, 2, &room);
        if (!extras.diagBufferRegistered) return refuseCommand(r, fw::WRONG_STATE);
        if (answer.size() >= 28) put(answer.data(), u32(24, "returned"), room);
        reply(r, 2, Bytes(room, 0x5A));
    } else {
        return refuseCommand(r, fw::INVALID_PARAMETER);
    }
    // The answer goes out last because the branches above may still fill it. A refused command
    // returns earlier and leaves buffer 1 without a reply.
    reply(r, 1, answer);
    return 0;
}

}  // namespace

const std::vector<Gen8Row>& diagnosticsCommands()
{
    constexpr std::uint16_t DCMD = lib::DCMD;
    // The vector is allocated once and never destroyed, so a thread still sending commands while
    // the process exits finds the table intact. Rows with NO_OPCODE belong to library commands,
    // whose handlers tell their requests apart themselves, as rtt does by type and mpi by
    // function.
    static const std::vector<Gen8Row>& rows = *new std::vector<Gen8Row>{
        {DCMD, op::GET_SNAPDUMP_PROPS, false, snapdumpProperties},
        {DCMD, op::SET_SNAPDUMP_PROPS, false, setSnapdumpProperties},
        {DCMD, op::READ_SNAPDUMP_INFO, false, snapdumpInfo},
        {DCMD, op::READ_SNAPDUMP_DATA, false, snapdumpData},
        {DCMD, op::CLEAR_SNAPDUMP_DATA, false, clearSnapdumps},
        {DCMD, op::GENERATE_ON_DEMAND_SNAPDUMP, false, generateSnapdump},
        {DCMD, op::PREPARE_ON_DEMAND_SNAPDUMP, false, prepareSnapdump},
        {lib::RTT, NO_OPCODE, false, rtt},
        {lib::CONFIG_PAGE, NO_OPCODE, false, configPage},
        {lib::DIAG_BUFFER_PAGE_INFO, NO_OPCODE, false, diagPageInfo},
        {lib::DIAG_BUFFER_READ, NO_OPCODE, false, diagRead},
        {lib::MPI, NO_OPCODE, false, mpi},
    };
    return rows;
}

}  // namespace gen8
}  // namespace ctlsim
