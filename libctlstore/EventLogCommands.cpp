// The event-log, controller-log and snapshot-dump slots of the older table:
// the event sequence information, the event list and its clearing (with the
// library's own event commands for controllers that take no DCMD frames),
// the TTY, PL and dequeue logs, and the snapshot dumps with their
// properties. Only the snapshot-dump properties are read through the cache.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "libctlstore/SlotCommand.h"
#include "libctlstore/SlotDeclarations.h"
#include "libctlstore/SlotRows.h"

namespace {

using ctlstore::Check;
using ctlstore::Path;
using ctlstore::Slot;
using ctlstore::SlotCommand;
using Row = ctlstore::SlotRow;
namespace op = opcodes;
namespace lib = opcodes::lib;
namespace part = records::ctrl_log_part;

// The values index ROWS and must keep the order of its rows, since nothing but the position links
// a name here to its opcode, length and error line.
enum RowIndex {
    EVENT_INFO,
    EVENT_LIST,
    TTY_LOG,
    PL_LOG,
    DEQUEUE_LOG,
    CLEAR_TTY_LOG,
    CLEAR_EVENTS,
    SNAPDUMP_PROPS,
    SET_SNAPDUMP_PROPS,
    SNAPDUMP_INFO,
    SNAPDUMP_DATA,
    CLEAR_SNAPDUMPS,
    GENERATE_SNAPDUMP
};

// Several rows share an opcode: the TTY, PL and dequeue logs are told apart by a mailbox long, the
// two snapshot-dump reads by the first mailbox byte. A length of 0 beside direction 2 means that
// the caller gives the length; beside direction 0 it means that there is no data.
const Row ROWS[] = {
    {"getEventInfo", op::GET_EVENT_SEQ_INFO, 2, records::qx_evt_seq_info::SIZE, lib::EVENT_SEQ_INFO, Path::GetCmd,
     Check::Controller, "  CmdHlpr:getEvtInfo:getVXCmd:rval=%d CtrlId=%d \n"},
    {"getEventList", op::GET_EVENT_LIST, 2, 0, lib::EVENT_LIST, Path::GetCmd, Check::Controller,
     "  CmdHlpr:getEvtList:getVXCmd:rval=%d CtrlId=%d \n"},
    {"readTTYLogInfo", op::READ_TTY_LOG, 2, 0, ctlstore::DCMD_ONLY, Path::GetCmd, Check::Controller,
     "  CmdHlpr:readTtyLogInfo:getVXCmd:rval=%d CTRL_ID = %d \n"},
    {"readPLLogInfo", op::READ_TTY_LOG, 2, 0, ctlstore::DCMD_ONLY, Path::GetCmd, Check::Controller,
     "  CmdHlpr:readPlLogInfo:getVXCmd:rval=%d CTRL_ID = %d \n"},
    {"readDEQUEUELogInfo", op::READ_TTY_LOG, 2, records::qx_dequeue_header::SIZE, ctlstore::DCMD_ONLY, Path::GetCmd,
     Check::Controller, "  CmdHlpr:readDQLogInfo:getVXCmd:rval=%d CTRL_ID = %d \n"},
    {"clearTTYLogInfo", op::CLEAR_TTY_LOG, 0, 0, ctlstore::DCMD_ONLY, Path::SetDcmd, Check::Controller,
     "  CmdHlpr:clrTtyLog:setVXDPassthruCmd:rval=%d CTRL_ID = %d \n"},
    {"ctrlEventClear", op::CLEAR_EVENT_LOG, 0, 0, lib::EVENT_CLEAR, Path::SetDcmd, Check::Controller,
     "  CmdHlpr:ctrlEvtClr:setVXDPassthruCmd:rval=%d ctrlId=%d\n"},
    {"getSnapDumpProperties", op::GET_SNAPDUMP_PROPS, 2, records::qx_snapdump_props::SIZE, ctlstore::DCMD_ONLY,
     Path::Cached, Check::Controller, "  CmdHlpr:getSDumpProp:getVXDPassthruCmd:rval=%d ctrlId= %d \n"},
    {"setSnapDumpProperties", op::SET_SNAPDUMP_PROPS, 1, records::qx_snapdump_props::SIZE, ctlstore::DCMD_ONLY,
     Path::GetCmd, Check::Controller, "  CmdHlpr:setSDumpProp:getVXCmd:rval=%d ctrlId= %d \n"},
    {"readSnapDumpInfo", op::READ_SNAPDUMP, 2, 0, ctlstore::DCMD_ONLY, Path::GetCmd, Check::Controller,
     "  CmdHlpr:readSDumpProp:getVXCmd:rval=%d ctrlId= %d \n"},
    {"readSnapDumpData", op::READ_SNAPDUMP, 2, 0, ctlstore::DCMD_ONLY, Path::GetCmd, Check::Controller,
     "  CmdHlpr:readSDump:getVXCmd:rval=%d ctrlId= %d \n"},
    {"clearSnapDumpData", op::CLEAR_SNAPDUMP_DATA, 0, 0, ctlstore::DCMD_ONLY, Path::SetDcmd, Check::Controller,
     "  CmdHlpr:clrSDumpData:getVXDPassthruCmd:rval=%d ctrlId= %d \n"},
    {"generateOnDemandSnapDumpData", op::GENERATE_ON_DEMAND_SNAPDUMP, 0, 0, ctlstore::DCMD_ONLY, Path::SetDcmd,
     Check::Controller, "  CmdHlpr:genOnDemandSDumpData:setVXDPassthruCmd:rval=%d ctrlId= %d \n"},
};

// A row whose data length is the caller's.
template <typename Fill>
int run(RowIndex index, uint32_t controllerId, void* data, uint32_t length, const char* serverId, const char* session,
        Fill fill)
{
    // A copy, so that the length of one call is never written into the table that all calls share.
    Row row = ROWS[index];
    // A length fixed in the row wins over the caller's, and a row without data keeps 0. For
    // example, readSnapDumpInfo with length 512 sends 512, while getEventInfo passes 0 and keeps
    // qx_evt_seq_info::SIZE.
    if (row.length == 0 && row.direction != 0) row.length = length;
    return ctlstore::runRow(row, controllerId, 0, data, serverId, session, fill);
}

// The const_cast lets setSnapDumpProperties send its const record through the same parameter as
// the reads. The slots that read pass pointers that were not const to begin with, so filling them
// is allowed. Use this only for rows that fix their length or carry no data, since it passes a
// length of 0.
int simple(RowIndex index, uint32_t controllerId, const void* data, const char* serverId, const char* session)
{
    return run(index, controllerId, const_cast<void*>(data), 0, serverId, session, ctlstore::noFill);
}

// One call reads at most 65535 bytes, as the length is 16 bits wide. A longer log takes several
// calls, with the offset moved on by the caller.
int readLog(RowIndex index, uint32_t log, uint32_t controllerId, uint16_t length, uint32_t offset, void* buffer,
            const char* serverId, const char* session)
{
    // Checked before any command is built, so that without a repository nothing is sent and the
    // buffer stays untouched.
    if (ctlstore::repositoryMissing(ROWS[index].name)) return LAYER_NO_REPOSITORY;
    return run(index, controllerId, buffer, length, serverId, session, [&](SlotCommand& c) {
        c.mailboxLong(0, offset);
        c.mailboxLong(1, log);
        return 0;
    });
}

// One part of the dequeue log into `data`.
int readDequeuePart(Slot& slot, uint32_t which, void* data, uint32_t length)
{
    // Of the dequeue row, only the name and the error line are used for these reads. The opcode,
    // direction and path are given here again, so a change to them in the row must be made here as
    // well.
    SlotCommand command = ctlstore::transfer(op::READ_TTY_LOG, 2, length, data);
    command.mailboxLong(1, which);
    return slot.send(command, Path::GetCmd, ROWS[DEQUEUE_LOG].errorLine, true);
}

}  // namespace

extern "C" {

int getEventInfo(uint32_t controllerId, void* out20, const char* serverId, const char* session)
{
    return simple(EVENT_INFO, controllerId, out20, serverId, session);
}

// The list is the caller's from before the send, also when the send fails.
// A controller that reports more events than were asked for is held to the
// count asked, so that a caller walking the list stays inside it.
int getEventList(uint32_t controllerId, uint32_t startSequence, uint32_t filter, uint32_t count, void** list,
                 const char* serverId, const char* session)
{
    namespace header = records::qx_evt_list;
    // This slot does not go through run: its list has to be sized and allocated between the slot's
    // check and the send.
    const Row& row = ROWS[EVENT_LIST];
    Slot slot(row.name, controllerId, serverId, session);
    if (slot.check() != 0) return slot.check();
    if (list == nullptr) return LAYER_NULL_ARGUMENT;
    // Room for the header and one entry more than asked: a count of 10 gives 11 entries, and a
    // count of 0 still gives one. The sum is made in 64 bits, so a large count cannot wrap into a
    // small allocation.
    const uint64_t size =
        uint64_t(count) * records::qx_evt_detail::SIZE + header::HEADER_SIZE + records::qx_evt_detail::SIZE;
    // The command's length has 32 bits, and a larger size would be cut in the cast below.
    if (size > UINT32_MAX) return LAYER_NO_MEMORY;
    *list = std::calloc(1, size_t(size));
    if (*list == nullptr) return LAYER_NO_MEMORY;
    SlotCommand command = ctlstore::commandOf(row.opcode, row.library, row.direction, uint32_t(size), *list);
    command.mailboxLong(0, startSequence);
    command.mailboxLong(1, filter);
    // The library's own command takes the same two values as bytes, the lowest first: a start of
    // 0x01020304 puts 04 in byte 8 and 01 in byte 11. The filter follows in bytes 16 to 19. The
    // mailbox and these bytes must agree, or the two forms would ask for different events.
    for (unsigned i = 0; i < 4; ++i) {
        command.parameterByte(8 + i, uint8_t(startSequence >> (8 * i)));
        command.parameterByte(16 + i, uint8_t(filter >> (8 * i)));
    }
    const int status = slot.send(command, row.path, row.errorLine, true);
    // Done whatever the status is, since the caller has the list either way. Asked for 10 events
    // and told of 12, the list says 10.
    if (records::get(*list, header::count) > count) records::put(*list, header::count, count);
    return status;
}

int readTTYLogInfo(uint32_t controllerId, uint16_t length, uint32_t offset, void* buffer, const char* serverId,
                   const char* session)
{
    return readLog(TTY_LOG, part::TTY, controllerId, length, offset, buffer, serverId, session);
}

// Differs from readTTYLogInfo in the log named in the mailbox and in the row that gives the name
// and the error line. The opcode is the same.
int readPLLogInfo(uint32_t controllerId, uint16_t length, uint32_t offset, void* buffer, const char* serverId,
                  const char* session)
{
    return readLog(PL_LOG, part::PL, controllerId, length, offset, buffer, serverId, session);
}

// The header, then the body (the present entries and the tail apart, or the
// whole body at once when no entry is present), handed back as one block of
// header and body. A header whose sizes cannot describe a body in memory is
// refused before anything is read into it.
int readDEQUEUELogInfo(uint32_t controllerId, void** log, uint32_t* size, const char* serverId, const char* session)
{
    namespace header = records::qx_dequeue_header;
    // One slot serves all the reads of this call, so the check is made once, before the first of
    // them.
    Slot slot(ROWS[DEQUEUE_LOG].name, controllerId, serverId, session);
    if (slot.check() != 0) return slot.check();
    if (log == nullptr || size == nullptr) return LAYER_NULL_ARGUMENT;
    auto* head = static_cast<unsigned char*>(std::calloc(1, header::SIZE));
    if (head == nullptr) return LAYER_NO_MEMORY;
    int status = readDequeuePart(slot, part::DEQUEUE_HEADER, head, header::SIZE);
    *size = header::SIZE;
    // *size already holds the header's length here, while *log has not been written. A caller must
    // go by the status and not by the size.
    if (status != 0) {
        std::free(head);
        return status;
    }
    const uint64_t entrySize = records::get(head, header::entrySize);
    const uint64_t slots = records::get(head, header::entrySlots);
    const uint64_t present = records::get(head, header::entriesPresent);
    const uint64_t tail = records::get(head, header::tailLength);
    // The body has room for every slot, not only for those in use, so that the tail keeps its
    // place. With 8 slots of 64 bytes and a tail of 32, it is 544 bytes; with 3 entries present
    // they fill the first 192, the rest of the slots stay zero and the tail starts at 512.
    const uint64_t bodySize = slots * entrySize + tail;
    // More entries than slots would run over the tail and past the body: 10 entries of 64 bytes
    // take 640 bytes where 8 slots have 512.
    if (present > slots) {
        logMsg(ERROR, "  CmdHlpr:readDQLogInfo: %d entries present in %d slots CTRL_ID = %d \n", int(present),
               int(slots), int(controllerId));
        std::free(head);
        return LAYER_NO_OWN_LIBRARY;
    }
    // Header and body together must fit the 32 bits of *size. The extra byte keeps the request
    // above zero, since calloc may answer a request for nothing with null, which would pass for a
    // lack of memory.
    auto* body =
        bodySize + header::SIZE > UINT32_MAX ? nullptr : static_cast<unsigned char*>(std::calloc(1, bodySize + 1));
    if (body == nullptr) {
        logMsg(ERROR, "  CmdHlpr:readDQLogInfo: memAlloc failed for pDQCfgBody\n");
        std::free(head);
        return LAYER_NO_MEMORY;
    }
    if (present != 0) {
        // The cast loses nothing: present is at most slots, so this product is within bodySize,
        // which was held to 32 bits above.
        status = readDequeuePart(slot, part::DEQUEUE_ENTRIES, body, uint32_t(present * entrySize));
        // The tail goes behind all the slots, not behind the last entry present, and is asked for
        // only when the entries came.
        if (status == 0) status = readDequeuePart(slot, part::DEQUEUE_TAIL, body + slots * entrySize, uint32_t(tail));
    } else {
        status = readDequeuePart(slot, part::DEQUEUE_BODY, body, uint32_t(bodySize));
    }
    // The caller's block is made only when every part has been read, so *log never points at half
    // a log.
    if (status == 0) {
        *size = uint32_t(header::SIZE + bodySize);
        // No zeroing is needed here, as the two copies below fill each byte of the block.
        auto* whole = static_cast<unsigned char*>(std::malloc(*size));
        if (whole == nullptr) {
            logMsg(ERROR, "  CmdHlpr:readDQLogInfo: memAlloc failed for pDQCfg\n");
            status = LAYER_NO_MEMORY;
        } else {
            std::memcpy(whole, head, header::SIZE);
            std::memcpy(whole + header::SIZE, body, size_t(bodySize));
            *log = whole;
        }
    }
    // Both are working buffers, freed whether or not the reads succeeded. The joined block is
    // separate and is the caller's to free.
    std::free(head);
    std::free(body);
    return status;
}

// Asks for the repository first, as readLog does for the reads of this log. The other two clearing
// slots go straight to simple.
int clearTTYLogInfo(uint32_t controllerId, const char* serverId, const char* session)
{
    if (ctlstore::repositoryMissing(ROWS[CLEAR_TTY_LOG].name)) return LAYER_NO_REPOSITORY;
    return simple(CLEAR_TTY_LOG, controllerId, nullptr, serverId, session);
}

// Of the three clearing slots, this is the one whose row names a library command beside its DCMD
// opcode.
int ctrlEventClear(uint32_t controllerId, const char* serverId, const char* session)
{
    return simple(CLEAR_EVENTS, controllerId, nullptr, serverId, session);
}

int getSnapDumpProperties(uint32_t controllerId, void* out16, const char* serverId, const char* session)
{
    return simple(SNAPDUMP_PROPS, controllerId, out16, serverId, session);
}

// A write, though its path is GetCmd: the row's direction 1 marks the data as going to the
// controller. `props16` must hold qx_snapdump_props::SIZE bytes.
int setSnapDumpProperties(uint32_t controllerId, const void* props16, const char* serverId, const char* session)
{
    return simple(SET_SNAPDUMP_PROPS, controllerId, props16, serverId, session);
}

int readSnapDumpInfo(uint32_t controllerId, void* out, uint32_t length, const char* serverId, const char* session)
{
    // INFO in the first mailbox byte is what sets this apart from readSnapDumpData, which sends
    // the same opcode.
    return run(SNAPDUMP_INFO, controllerId, out, length, serverId, session, [](SlotCommand& c) {
        c.mailbox[0] = records::snapdump_read::INFO;
        return 0;
    });
}

// A dump can be read in pieces: the caller moves `offset` on by what it has read, and `out` must
// have room for `length` bytes each time.
int readSnapDumpData(uint32_t controllerId, void* out, uint8_t dumpNumber, uint32_t offset, uint32_t length,
                     const char* serverId, const char* session)
{
    return run(SNAPDUMP_DATA, controllerId, out, length, serverId, session, [&](SlotCommand& c) {
        c.mailbox[0] = records::snapdump_read::DATA;
        c.mailbox[1] = dumpNumber;
        // The offset goes in long 1, which leaves the start of the mailbox to the two bytes set
        // above.
        c.mailboxLong(1, offset);
        return 0;
    });
}

int clearSnapDumpData(uint32_t controllerId, const char* serverId, const char* session)
{
    return simple(CLEAR_SNAPDUMPS, controllerId, nullptr, serverId, session);
}

// Takes no buffer, and its row has direction 0 and length 0. The dump's contents are read with
// readSnapDumpData.
int generateOnDemandSnapDumpData(uint32_t controllerId, const char* serverId, const char* session)
{
    return simple(GENERATE_SNAPDUMP, controllerId, nullptr, serverId, session);
}

}  // extern "C"
