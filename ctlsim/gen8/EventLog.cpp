// The Gen8 event log of the simulated library: the number of events in a
// range, a range of events (records, descriptions, arguments and print
// strings, each as the live delivery gave it), an event's print strings
// and the clearing of the log. A range must lie within the events the
// controller holds; one that starts outside them is refused.

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ctlsim/Builders.h"
#include "ctlsim/Patches.h"
#include "ctlsim/Simulator.h"
#include "ctlsim/gen8/Gen8.h"
#include "ctlsim/gen8/Gen8Families.h"
#include "libctlstore/Opcodes.h"
#include "libctlstore/Records.h"

namespace ctlsim {
namespace gen8 {

using namespace records;
namespace lib = opcodes::gen8::lib;

namespace {

constexpr std::uint32_t RANGE = 0;
constexpr std::uint32_t EVENTS = 1, DESCRIPTIONS = 2, ARGUMENTS = 3, TEXTS = 4;  // the log read's buffers

// The held events of [first, first + count), or false when first is not held.
bool heldRange(const Controller& c, const unsigned char* request, std::uint32_t requestLength, std::size_t& from,
               std::size_t& to)
{
    if (request == nullptr || requestLength < qx8_event_range::SIZE ||
        get(request, vx8_array_header::recordSize) != qx8_event_range::SIZE)
        return false;
    const std::uint32_t first = std::uint32_t(get(request, qx8_event_range::first));
    const std::uint32_t count = std::uint32_t(get(request, qx8_event_range::count));
    if (c.log.empty() || first < c.firstSequence || first > c.newestSequence()) return false;
    from = first - c.firstSequence;
    to = from + std::min<std::size_t>(count, c.log.size() - from);
    return true;
}

std::uint32_t eventCount(Simulator&, Gen8Request& r)
{
    std::uint32_t length = 0;
    const unsigned char* request = bufferOf(r, RANGE, &length);
    std::size_t from = 0, to = 0;
    if (!heldRange(*r.controller, request, length, from, to)) return sim_status::INVALID_PARAMETER;
    Bytes answer(qx8_event_count::SIZE, 0);
    put(answer.data(), vx8_array_header::kind, vx8_array_header::REGULAR);
    put(answer.data(), vx8_array_header::recordSize, qx8_event_count::SIZE);
    put(answer.data(), qx8_event_count::count, to - from);
    reply(r, 1, answer);
    return 0;
}

// The logged events of the range, as many as the events buffer holds: in
// each of the four areas, entries from byte 8 as the live delivery writes
// them, the codes in the numbering the command layer's clients know.
std::uint32_t eventLog(Simulator&, Gen8Request& r)
{
    const Controller& c = *r.controller;
    std::uint32_t length = 0, eventsLength = 0;
    const unsigned char* request = bufferOf(r, RANGE, &length);
    std::size_t from = 0, to = 0;
    if (r.buffers < 5 || !heldRange(c, request, length, from, to)) return sim_status::INVALID_PARAMETER;
    bufferOf(r, EVENTS, &eventsLength);
    const std::size_t room =
        eventsLength < vx8_event_record::FIRST ? 0 : (eventsLength - vx8_event_record::FIRST) / vx8_event_record::SIZE;
    to = std::min(to, from + room);
    const std::size_t n = to - from;
    Bytes events(vx8_event_record::FIRST + vx8_event_record::SIZE * n, 0);
    put(events.data(), vx8_array_header::kind, vx8_array_header::ARRAY);
    put(events.data(), vx8_array_header::count, n);
    put(events.data(), vx8_array_header::countCopy, n);
    put(events.data(), vx8_array_header::elementSize, vx8_event_record::SIZE);
    Bytes descriptions(logged_event::AREA_FIRST, 0), arguments(logged_event::AREA_FIRST, 0),
        texts(logged_event::AREA_FIRST, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const LogEntry& entry = c.log[from + i];
        unsigned char* record = events.data() + vx8_event_record::FIRST + vx8_event_record::SIZE * i;
        std::memcpy(record, entry.data() + logged_event::RECORD, vx8_event_record::SIZE);
        put(record, vx8_event_record::code, clientCode(std::uint16_t(get(record, vx8_event_record::code))));
        appendDescription(descriptions, entry);
        appendArgument(arguments, entry);
        appendPrintString(texts, entry);
    }
    applyPatches(events.data(), events.size(), c.patches, record_name::GEN8_EVENT_LOG);
    reply(r, EVENTS, events);
    reply(r, DESCRIPTIONS, descriptions);
    reply(r, ARGUMENTS, arguments);
    reply(r, TEXTS, texts);
    return 0;
}

// The print strings of the event whose sequence number is the parameter:
// its text, and its code and locale.
std::uint32_t printStrings(Simulator&, Gen8Request& r)
{
    const Controller& c = *r.controller;
    const std::uint32_t sequence = std::uint32_t(get(r.packet, vx8_packet::parameter));
    if (c.log.empty() || sequence < c.firstSequence || sequence > c.newestSequence())
        return sim_status::INVALID_PARAMETER;
    const LogEntry& entry = c.log[sequence - c.firstSequence];
    const unsigned char* record = entry.data() + logged_event::RECORD;
    const std::string text = eventText(entry);
    reply(r, 0, Bytes(text.begin(), text.end()));
    char line[64];
    std::snprintf(line, sizeof line, "code=%u locale=%u",
                  unsigned(clientCode(std::uint16_t(get(record, vx8_event_record::code)))),
                  unsigned(get(record, qx8_evt_record::locale)));
    reply(r, 1, Bytes(line, line + std::strlen(line)));
    return 0;
}

std::uint32_t clearLog(Simulator& s, Gen8Request& r)
{
    Controller& c = *r.controller;
    c.firstSequence = c.newestSequence() + 1;
    c.lastClear = c.firstSequence - 1;
    c.log.clear();
    s.journalClear(c);
    return 0;
}

}  // namespace

const std::vector<Gen8Row>& eventLogCommands()
{
    static const std::vector<Gen8Row>& rows = *new std::vector<Gen8Row>{
        {lib::EVENT_COUNT, NO_OPCODE, false, eventCount},
        {lib::EVENT_LOG, NO_OPCODE, false, eventLog},
        {lib::EVENT_PRINT_STRINGS, NO_OPCODE, false, printStrings},
        {lib::EVENT_CLEAR, NO_OPCODE, false, clearLog},
    };
    return rows;
}

}  // namespace gen8
}  // namespace ctlsim
