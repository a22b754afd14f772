// The Gen8 event log of the simulated library: the number of events in a
// range, a range of events (records, arguments and texts), an event's
// print strings and the clearing of the log. A range must lie within the
// events the controller holds; one that starts outside them is refused.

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
constexpr std::size_t DESCRIPTIONS_FIRST = 8;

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

std::uint32_t eventLog(Simulator&, Gen8Request& r)
{
    const Controller& c = *r.controller;
    std::uint32_t length = 0, eventsLength = 0;
    const unsigned char* request = bufferOf(r, RANGE, &length);
    std::size_t from = 0, to = 0;
    if (r.buffers < 5 || !heldRange(c, request, length, from, to)) return sim_status::INVALID_PARAMETER;
    bufferOf(r, EVENTS, &eventsLength);
    // As many as the buffers hold.
    const std::size_t room =
        eventsLength < vx8_event_record::FIRST ? 0 : (eventsLength - vx8_event_record::FIRST) / vx8_event_record::SIZE;
    to = std::min(to, from + room);
    const std::size_t n = to - from;
    Bytes events(vx8_event_record::FIRST + vx8_event_record::SIZE * n, 0);
    put(events.data(), vx8_array_header::kind, vx8_array_header::ARRAY);
    put(events.data(), vx8_array_header::count, n);
    put(events.data(), vx8_array_header::countCopy, n);
    put(events.data(), vx8_array_header::elementSize, vx8_event_record::SIZE);
    applyPatches(events.data(), events.size(), c.patches, record_name::GEN8_EVENT_LOG);
    const std::uint32_t argumentBytes = vx8_argument_record::DATA + qx_evt_detail::ARGS_SIZE;
    Bytes arguments(vx8_argument_record::FIRST + argumentBytes * n, 0);
    // The print-strings area: from byte 8, per event an entry holding its
    // own size in its first byte; the simulated firmware prints nothing.
    Bytes texts(std::max<std::size_t>(DESCRIPTIONS_FIRST + 4 * n, qx8_event_texts::FIRST + qx8_event_texts::TEXT * n), 0);
    for (std::size_t i = 0; i < n; ++i) texts[DESCRIPTIONS_FIRST + 4 * i] = 4;
    // The descriptions area: from byte 8, per event a 16-bit text length L,
    // two zero bytes and the L bytes of the text; as long as the reader
    // takes the area to be.
    Bytes descriptions(std::max<std::size_t>(DESCRIPTIONS_FIRST, qx8_event_texts::FIRST + qx8_event_texts::TEXT * n), 0);
    std::size_t descriptionAt = DESCRIPTIONS_FIRST;
    for (std::size_t i = 0; i < n; ++i) {
        const auto& detail = c.log[from + i];
        unsigned char* record = events.data() + vx8_event_record::FIRST + vx8_event_record::SIZE * i;
        put(record, vx8_event_record::sequence, get(detail.data(), qx_evt_detail::sequenceNumber));
        put(record, vx8_event_record::code, gen8EventCode(std::uint32_t(get(detail.data(), qx_evt_detail::code))));
        put(record, vx8_event_record::argType, get(detail.data(), qx_evt_detail::argType));
        put(record, vx8_event_record::severity,
            gen8Severity(std::int8_t(get(detail.data(), qx_evt_detail::eventClass))));
        unsigned char* argument = arguments.data() + vx8_argument_record::FIRST + argumentBytes * i;
        put(argument, vx8_argument_record::length, argumentBytes);
        std::memcpy(argument + vx8_argument_record::DATA, detail.data() + qx_evt_detail::ARGS_OFFSET,
                    qx_evt_detail::ARGS_SIZE);
        const char* text = reinterpret_cast<const char*>(detail.data() + qx_evt_detail::description.offset);
        const std::size_t length = strnlen(text, qx_evt_detail::description.width);
        if (descriptionAt + 4 + length > descriptions.size()) descriptions.resize(descriptionAt + 4 + length, 0);
        descriptions[descriptionAt] = std::uint8_t(length & 0xFF);
        descriptions[descriptionAt + 1] = std::uint8_t(length >> 8);
        std::memcpy(descriptions.data() + descriptionAt + 4, text, length);
        descriptionAt += 4 + length;
    }
    reply(r, EVENTS, events);
    reply(r, DESCRIPTIONS, descriptions);
    reply(r, ARGUMENTS, arguments);
    reply(r, TEXTS, texts);
    return 0;
}

// The print strings of the event whose sequence number is the parameter:
// its description, and its code and locale.
std::uint32_t printStrings(Simulator&, Gen8Request& r)
{
    const Controller& c = *r.controller;
    const std::uint32_t sequence = std::uint32_t(get(r.packet, vx8_packet::parameter));
    if (c.log.empty() || sequence < c.firstSequence || sequence > c.newestSequence())
        return sim_status::INVALID_PARAMETER;
    const auto& detail = c.log[sequence - c.firstSequence];
    const char* description = reinterpret_cast<const char*>(detail.data() + qx_evt_detail::description.offset);
    reply(r, 0, Bytes(description, description + strnlen(description, qx_evt_detail::description.width)));
    char line[64];
    std::snprintf(line, sizeof line, "code=%u locale=%u",
                  gen8EventCode(std::uint32_t(get(detail.data(), qx_evt_detail::code))),
                  unsigned(get(detail.data(), qx_evt_detail::locale)));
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
    static const std::vector<Gen8Row> rows = {
        {lib::EVENT_COUNT, NO_OPCODE, false, eventCount},
        {lib::EVENT_LOG, NO_OPCODE, false, eventLog},
        {lib::EVENT_PRINT_STRINGS, NO_OPCODE, false, printStrings},
        {lib::EVENT_CLEAR, NO_OPCODE, false, clearLog},
    };
    return rows;
}

}  // namespace gen8
}  // namespace ctlsim
