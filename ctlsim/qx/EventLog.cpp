// Event-log, controller-log and snapshot-dump commands of the older
// libraries: the event sequence, the event list and its clearing, the TTY
// and dequeue logs and the snapshot dumps.

#include "ctlsim/Registry.h"
#include "ctlsim/Simulator.h"
#include "libctlstore/Records.h"

namespace ctlsim {
namespace qx {

using namespace records;

namespace {

// The event list starts at the sequence number in mailbox word 0 (the DCMD
// form) or at packet offset 8 (the library form).
constexpr Field FIRST_SEQUENCE = u32(0, "firstSequence");
void firstSequence(const unsigned char* p, Request& r) { put(r.mailbox, FIRST_SEQUENCE, get(p, vx_packet::event32)); }

std::uint32_t sequenceInfo(const Request& r, Bytes& record)
{
    if (r.data == nullptr) return sim_status::INVALID_PARAMETER;
    record = buildEventSequenceInfo(*r.controller);
    return 0;
}

std::uint32_t eventList(const Request& r, Bytes& record)
{
    if (r.data == nullptr) return sim_status::INVALID_PARAMETER;
    record = buildEventList(*r.controller, std::uint32_t(get(r.mailbox, FIRST_SEQUENCE)), r.overclaim);
    return 0;
}

std::uint32_t clearEvents(Simulator&, Request& r)
{
    Controller& c = *r.controller;
    c.lastClear = c.newestSequence();
    c.firstSequence = c.newestSequence() + 1;
    c.log.clear();
    return 0;
}

}  // namespace

const std::vector<CommandRow>& eventLogCommands()
{
    static const std::vector<CommandRow> rows = {
        read(0x01040100, sequenceInfo).as(7, 0),
        write(0x01040200, clearEvents).as(7, 2),
        read(0x01040300, eventList).as(7, 1, firstSequence),
        write(0x01090100),       // clear the TTY log
        read(0x01090200),        // TTY or dequeue log
        read(0x01200100),        // snapshot-dump properties
        writeData(0x01200200),   // set snapshot-dump properties
        read(0x01200300),        // snapshot-dump information and data
        write(0x01200400),       // clear snapshot-dump data
        write(0x01200600),       // take a snapshot dump
    };
    return rows;
}

}  // namespace qx
}  // namespace ctlsim
