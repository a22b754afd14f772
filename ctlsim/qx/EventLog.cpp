// Event-log, controller-log and snapshot-dump commands of the older
// libraries: the event sequence, the event list and its clearing, the TTY
// and dequeue logs and the snapshot dumps.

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
        read(GET_EVENT_SEQ_INFO, sequenceInfo).as(lib::EVENT_SEQ_INFO),
        write(CLEAR_EVENT_LOG, clearEvents).as(lib::EVENT_CLEAR),
        read(GET_EVENT_LIST, eventList).as(lib::EVENT_LIST, firstSequence),
        write(CLEAR_TTY_LOG),
        read(READ_TTY_LOG),
        read(GET_SNAPDUMP_PROPS),
        writeData(SET_SNAPDUMP_PROPS),
        read(READ_SNAPDUMP),
        write(CLEAR_SNAPDUMP_DATA),
        write(GENERATE_ON_DEMAND_SNAPDUMP),
    };
    return rows;
}

}  // namespace qx
}  // namespace ctlsim
