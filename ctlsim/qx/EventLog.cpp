// Event-log, controller-log and snapshot-dump commands of the older
// libraries: the event sequence, the event list and its clearing, the TTY,
// PL and dequeue logs (made from the event log as it stands), and the
// snapshot dumps with their properties.

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "ctlsim/Changes.h"
#include "ctlsim/Registry.h"
#include "ctlsim/Simulator.h"
#include "libctlstore/Records.h"

namespace ctlsim {
namespace qx {

using namespace records;
using namespace opcodes;

namespace {

// The event list starts at the sequence number in mailbox word 0 (the DCMD
// form) or at packet offset 8 (the library form).
constexpr Field FIRST_SEQUENCE = u32(0, "firstSequence");
constexpr Field LOG_PART = u32(4, "logPart");  // which log READ_TTY_LOG reads
constexpr Field DUMP_OFFSET = u32(4, "dumpOffset");
void firstSequence(const unsigned char* p, Request& r) { put(r.mailbox, FIRST_SEQUENCE, get(p, vx_packet::event32)); }

namespace code {
constexpr std::uint32_t SNAPDUMP_PROPERTIES = 608, SNAPDUMP_TAKEN = 609;
}
// Firmware statuses of the snapshot-dump reads.
constexpr std::uint32_t DUMP_NOT_AVAILABLE = 149;
constexpr std::size_t DUMPS_KEPT = 4;
constexpr std::uint8_t ON_DEMAND = 2;
// A dump the controller keeps as text rather than packed.
constexpr std::uint8_t TEXT_FORM = 1;

std::uint32_t sequenceInfo(const Request& r, Bytes& record)
{
    if (r.data == nullptr) return sim_status::INVALID_PARAMETER;
    record = buildEventSequenceInfo(*r.controller);
    return 0;
}

// From a sequence number the controller has issued (older ones than it
// keeps start at its oldest); one it has not reached yet is refused, past
// the next one to come.
std::uint32_t eventList(const Request& r, Bytes& record)
{
    if (r.data == nullptr) return sim_status::INVALID_PARAMETER;
    const std::uint32_t first = std::uint32_t(get(r.mailbox, FIRST_SEQUENCE));
    if (first > r.controller->newestSequence() + 1) return sim_status::INVALID_PARAMETER;
    record = buildEventList(*r.controller, first, r.overclaim);
    return 0;
}

std::uint32_t clearEvents(Simulator& s, Request& r)
{
    Controller& c = *r.controller;
    c.lastClear = c.newestSequence();
    c.firstSequence = c.newestSequence() + 1;
    c.log.clear();
    s.journalClear(c);
    return 0;
}

std::string description(const std::array<std::uint8_t, 256>& event)
{
    const char* text = reinterpret_cast<const char*>(event.data() + qx_evt_detail::description.offset);
    return std::string(text, strnlen(text, qx_evt_detail::description.width));
}

// The TTY log: what the firmware printed since its last clearing, one line
// per event.
std::string ttyText(const Controller& c)
{
    std::string text = "sim firmware " + c.package + " up\n";
    for (const auto& event : c.log) {
        const std::uint32_t sequence = std::uint32_t(get(event.data(), qx_evt_detail::sequenceNumber));
        if (sequence <= c.ttyClearedAt) continue;
        char line[64];
        std::snprintf(line, sizeof line, "evt %u code 0x%x: ", sequence,
                      unsigned(get(event.data(), qx_evt_detail::code)));
        text += line + description(event) + "\n";
    }
    return text;
}

std::string plText(Controller& c)
{
    std::string text;
    for (const Drive& d : c.drives) {
        char line[64];
        std::snprintf(line, sizeof line, "phy %u: device %u %s link %s\n", unsigned(d.slot), unsigned(d.deviceId),
                      d.interface.c_str(), d.present ? "up" : "down");
        text += line;
    }
    return text;
}

// A log read from mailbox word 0 on: the offset, the bytes delivered and
// the text, NUL-ended within the caller's buffer. An overclaiming log
// says every chunk holds more than the room it was given.
std::uint32_t textPart(Request& r, const std::string& text)
{
    if (r.data == nullptr || r.length <= qx_tty_log::HEADER_SIZE) return sim_status::INVALID_PARAMETER;
    const std::uint32_t offset = r.word(0) | std::uint32_t(r.word(1)) << 16;
    const std::size_t room = r.length - qx_tty_log::HEADER_SIZE - 1;
    const std::size_t n = offset < text.size() ? std::min(room, text.size() - offset) : 0;
    Bytes record(qx_tty_log::HEADER_SIZE + n + 1, 0);
    put(record.data(), qx_tty_log::offset, offset);
    put(record.data(), qx_tty_log::count, r.overclaim ? room + 1000 : n);
    if (n != 0) std::memcpy(record.data() + qx_tty_log::HEADER_SIZE, text.data() + offset, n);
    answer(r, record);
    return 0;
}

// The dequeue log: its slots hold the newest events, one entry each (the
// sequence number, the code and the description), then a tail.
constexpr std::uint32_t DEQUEUE_ENTRY = 64, DEQUEUE_SLOTS = 16, DEQUEUE_TAIL = 32;

Bytes dequeueBody(const Controller& c, std::uint32_t& present)
{
    Bytes body(DEQUEUE_ENTRY * DEQUEUE_SLOTS + DEQUEUE_TAIL, 0);
    const std::size_t start = c.log.size() > DEQUEUE_SLOTS ? c.log.size() - DEQUEUE_SLOTS : 0;
    present = 0;
    for (std::size_t i = start; i < c.log.size(); ++i, ++present) {
        unsigned char* entry = body.data() + DEQUEUE_ENTRY * present;
        std::memcpy(entry, c.log[i].data(), 4);
        std::memcpy(entry + 4, c.log[i].data() + qx_evt_detail::code.offset, 4);
        const std::string text = description(c.log[i]);
        std::memcpy(entry + 8, text.data(), std::min<std::size_t>(text.size(), DEQUEUE_ENTRY - 9));
    }
    const char tail[] = "sim dequeue tail";
    std::memcpy(body.data() + DEQUEUE_ENTRY * DEQUEUE_SLOTS, tail, sizeof tail);
    return body;
}

std::uint32_t dequeuePart(Request& r, std::uint32_t part)
{
    std::uint32_t present = 0;
    const Bytes body = dequeueBody(*r.controller, present);
    Bytes record;
    switch (part) {
    case ctrl_log_part::DEQUEUE_HEADER:
        record.assign(qx_dequeue_header::SIZE, 0);
        put(record.data(), qx_dequeue_header::tailLength, DEQUEUE_TAIL);
        put(record.data(), qx_dequeue_header::entrySize, DEQUEUE_ENTRY);
        put(record.data(), qx_dequeue_header::entrySlots, DEQUEUE_SLOTS);
        put(record.data(), qx_dequeue_header::entriesPresent, r.overclaim ? DEQUEUE_SLOTS + 1 : present);
        break;
    case ctrl_log_part::DEQUEUE_BODY:
        record = body;
        break;
    case ctrl_log_part::DEQUEUE_ENTRIES:
        record.assign(body.begin(), body.begin() + DEQUEUE_ENTRY * present);
        break;
    default:
        record.assign(body.end() - DEQUEUE_TAIL, body.end());
        break;
    }
    answer(r, record);
    return 0;
}

std::uint32_t readLog(Simulator&, Request& r)
{
    const std::uint32_t part = std::uint32_t(get(r.mailbox, LOG_PART));
    switch (part) {
    case ctrl_log_part::TTY:
        return textPart(r, ttyText(*r.controller));
    case ctrl_log_part::PL:
        return textPart(r, plText(*r.controller));
    case ctrl_log_part::DEQUEUE_HEADER:
    case ctrl_log_part::DEQUEUE_BODY:
    case ctrl_log_part::DEQUEUE_ENTRIES:
    case ctrl_log_part::DEQUEUE_TAIL:
        return dequeuePart(r, part);
    default:
        return sim_status::INVALID_PARAMETER;
    }
}

std::uint32_t clearTty(Simulator&, Request& r)
{
    r.controller->ttyClearedAt = r.controller->newestSequence();
    return 0;
}

std::uint32_t snapdumpProperties(const Request& r, Bytes& record)
{
    record.assign(r.controller->snapdumpProperties.begin(), r.controller->snapdumpProperties.end());
    return 0;
}

// Either of the low flag bits keeps the boot-persistence count as it is.
std::uint32_t setSnapdumpProperties(Simulator& s, Request& r)
{
    if (r.data == nullptr || r.length < qx_snapdump_props::SIZE) return sim_status::INVALID_PARAMETER;
    auto& kept = r.controller->snapdumpProperties;
    const std::uint8_t count = kept[qx_snapdump_props::count.offset];
    std::memcpy(kept.data(), r.data, kept.size());
    if (get(r.data, qx_snapdump_props::flags) & 0x03) kept[qx_snapdump_props::count.offset] = count;
    ctrlEvent(s, *r.controller, code::SNAPDUMP_PROPERTIES, "Snapdump properties changed");
    return 0;
}

std::uint32_t snapdumpInfo(Request& r)
{
    namespace info = qx_snapdump_info;
    const auto& dumps = r.controller->snapdumps;
    Bytes record(info::HEADER_SIZE + info::entry::SIZE * dumps.size(), 0);
    put(record.data(), info::dumpCount, dumps.size());
    for (std::size_t i = 0; i < dumps.size(); ++i) {
        unsigned char* entry = record.data() + info::HEADER_SIZE + info::entry::SIZE * i;
        put(entry, info::entry::id, dumps[i].id);
        // The calendar time of the model's clock, in UTC.
        const std::time_t seconds = std::time_t(dumps[i].time);
        std::tm t{};
        gmtime_r(&seconds, &t);
        put(entry, info::entry::year, unsigned(t.tm_year + 1900));
        put(entry, info::entry::month, unsigned(t.tm_mon + 1));
        put(entry, info::entry::day, unsigned(t.tm_mday));
        put(entry, info::entry::hour, unsigned(t.tm_hour));
        put(entry, info::entry::minute, unsigned(t.tm_min));
        put(entry, info::entry::second, unsigned(t.tm_sec));
        put(entry, info::entry::trigger, ON_DEMAND);
        put(entry, info::entry::form, TEXT_FORM);
        put(entry, info::entry::size, dumps[i].data.size());
    }
    answer(r, record);
    return 0;
}

// One chunk of a dump: as much as the room the caller gave at 8 and its
// buffer both hold.
std::uint32_t snapdumpData(Request& r)
{
    namespace chunk = qx_snapdump_data;
    if (r.data == nullptr || r.length < chunk::HEADER_SIZE) return sim_status::INVALID_PARAMETER;
    const Controller::Snapdump* dump = nullptr;
    for (const auto& d : r.controller->snapdumps)
        if (d.id == r.mailbox[1]) dump = &d;
    if (dump == nullptr) return DUMP_NOT_AVAILABLE;
    const std::uint32_t offset = std::uint32_t(get(r.mailbox, DUMP_OFFSET));
    const std::size_t room = std::min<std::size_t>(get(r.data, chunk::length), r.length - chunk::HEADER_SIZE);
    const std::size_t n = offset < dump->data.size() ? std::min(room, dump->data.size() - offset) : 0;
    Bytes record(chunk::HEADER_SIZE + n, 0);
    put(record.data(), chunk::offset, offset);
    put(record.data(), chunk::length, n);
    if (n != 0) std::memcpy(record.data() + chunk::HEADER_SIZE, dump->data.data() + offset, n);
    answer(r, record);
    return 0;
}

std::uint32_t readSnapdump(Simulator&, Request& r)
{
    if (r.mailbox[0] == snapdump_read::INFO) return snapdumpInfo(r);
    if (r.mailbox[0] == snapdump_read::DATA) return snapdumpData(r);
    return sim_status::INVALID_PARAMETER;
}

std::uint32_t clearSnapdumps(Simulator&, Request& r)
{
    r.controller->snapdumps.clear();
    return 0;
}

// A dump of what the controller holds now; the oldest goes when the room
// for dumps is full.
std::uint32_t takeSnapdump(Simulator& s, Request& r)
{
    Controller& c = *r.controller;
    Controller::Snapdump dump;
    dump.id = c.nextSnapdumpId++;
    if (c.nextSnapdumpId == 0) c.nextSnapdumpId = 1;
    dump.time = s.model().timeBase + s.model().clock;
    const std::string text = "snapdump " + std::to_string(dump.id) + " of " + c.serial + "\n" + ttyText(c);
    while (dump.data.size() < 3000) dump.data.insert(dump.data.end(), text.begin(), text.end());
    if (c.snapdumps.size() == DUMPS_KEPT) c.snapdumps.erase(c.snapdumps.begin());
    c.snapdumps.push_back(dump);
    ctrlEvent(s, c, code::SNAPDUMP_TAKEN, "Snapdump taken");
    return 0;
}

}  // namespace

const std::vector<CommandRow>& eventLogCommands()
{
    static const std::vector<CommandRow>& rows = *new std::vector<CommandRow>{
        read(GET_EVENT_SEQ_INFO, sequenceInfo).as(lib::EVENT_SEQ_INFO),
        write(CLEAR_EVENT_LOG, clearEvents).as(lib::EVENT_CLEAR),
        read(GET_EVENT_LIST, eventList).as(lib::EVENT_LIST, firstSequence).varies(),
        write(CLEAR_TTY_LOG, clearTty),
        readBy(READ_TTY_LOG, readLog),
        read(GET_SNAPDUMP_PROPS, snapdumpProperties),
        writeData(SET_SNAPDUMP_PROPS, setSnapdumpProperties),
        readBy(READ_SNAPDUMP, readSnapdump),
        write(CLEAR_SNAPDUMP_DATA, clearSnapdumps),
        write(GENERATE_ON_DEMAND_SNAPDUMP, takeSnapdump),
    };
    return rows;
}

}  // namespace qx
}  // namespace ctlsim
