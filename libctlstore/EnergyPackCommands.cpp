// The energy-pack slots of the older table: the pack's status, capacity,
// design data, learn schedule, modes, VPD pages and terminal-log state, and
// the learn cycle, the schedule write and sleep. Reads go through the
// cache under their DCMD opcode, whichever form reaches the controller;
// the writes leave the cache to the events the controller raises for them,
// but for the properties write, whose record is stale once it succeeds.

#include <cstdlib>
#include <cstring>

#include "libctlstore/SlotCommand.h"
#include "libctlstore/SlotDeclarations.h"
#include "libctlstore/SlotRows.h"

namespace {

using ctlstore::Check;
using ctlstore::DCMD_ONLY;
using ctlstore::noFill;
using ctlstore::Path;
using ctlstore::Slot;
using ctlstore::SlotCommand;
using Row = ctlstore::SlotRow;

namespace op = opcodes;
namespace lib = opcodes::lib;

// The values index ROWS, so their order must be the order of the rows. A row added to one and not
// the other would send a neighbour's command under this slot's name, with that row's length for
// the caller's buffer. getBBUModes has no row, since the length of its answer is known only after
// a first read.
enum RowIndex { STATUS, CAPACITY, DESIGN, START_LEARN, PROPERTIES, SET_PROPERTIES, SLEEP, VPD, TTY_STATE };

// The number after the opcode is the direction: 2 where a record is read, 1 where one is sent, and
// 0, with length 0, where the command carries no data. START_LEARN and SET_PROPERTIES share one
// library command, so their DCMD opcode, direction and length are what tell them apart.
const Row ROWS[] = {
    {"getBBUStatus", op::GET_BBU_STATUS, 2, records::qx_bbu_status::SIZE, lib::BBU_STATUS, Path::Cached,
     Check::Controller, "  CmdHlpr:rval=%d CtrlId=%d \n"},
    {"getBBUCapacity", op::GET_BBU_CAPACITY, 2, records::qx_bbu_capacity::SIZE, lib::BBU_CAPACITY, Path::Cached,
     Check::Controller, "  CmdHlpr:getBbuCap:getVXDPassthruCmd:rval=%d CtrlId=%d \n", records::qx_bbu_capacity::NOT_HAD},
    {"getBBUDesignInfo", op::GET_BBU_DESIGN_INFO, 2, records::qx_bbu_design::SIZE, lib::BBU_DESIGN, Path::Cached,
     Check::Controller, "  CmdHlpr:getBbuDesInfo:getVXDPassthruCmd:rval=%d CtrlId=%d \n"},
    {"startBBULearn", op::START_BBU_LEARN, 0, 0, lib::BBU_LEARN_OR_SET_PROPS, Path::SetDcmd, Check::Controller,
     "  CmdHlpr:startBBULearn:setVXDPassthruCmd:rval=%d CtrlId=%d \n"},
    {"getBBUProperties", op::GET_BBU_PROPS, 2, records::qx_bbu_properties::SIZE, lib::BBU_PROPS, Path::Cached,
     Check::Controller, "  CmdHlpr:getBbuProp:getVXDPassthruCmd:rval=%d CtrlId=%d \n"},
    {"setBBUProperties", op::SET_BBU_PROPS, 1, records::qx_bbu_properties::SIZE, lib::BBU_LEARN_OR_SET_PROPS,
     Path::SetDcmd, Check::Controller, "  CmdHlpr:setBbuProp:setVXDPassthruCmd:rval=%d CtrlId=%d \n"},
    {"setBBUSleep", op::SET_BBU_SLEEP, 0, 0, lib::BBU_SLEEP, Path::SetDcmd, Check::Controller,
     "  CmdHlpr:setBbuSleep:setVXDPassthruCmd:rval=%d CtrlId=%d \n"},
    {"getBBUVpdInfo", op::GET_BBU_VPD_INFO, 2, records::qx_bbu_vpd::SIZE, DCMD_ONLY, Path::Cached, Check::Controller,
     "  CmdHlpr:getBBUVpdInfo:getVXDPassthruCmd:rval=%d CtrlId=%d \n"},
    {"getBBUTtyState", op::GET_BBU_TTY_STATE, 2, records::bbu_records::TTY_STATE, DCMD_ONLY, Path::Cached,
     Check::Controller, "  CmdHlpr:getBBUTtyState:getVXDPassthruCmd:rval=%d CtrlId=%d \n"},
};

// Hands the row on as it stands, with its fixed length. No buffer size comes from the caller, so
// `data` must have room for the whole length the row names.
template <typename Fill>
int run(RowIndex index, uint32_t controllerId, void* data, const char* serverId, const char* session, Fill fill)
{
    return ctlstore::runRow(ROWS[index], controllerId, 0, data, serverId, session, fill);
}

}  // namespace

extern "C" {

// The struct pointer becomes a void pointer on its way into run, so the compiler no longer ties
// the type to the row. The row's length alone decides how many bytes are asked for.
int getBBUStatus(uint32_t controllerId, struct _QX_BBU_STATUS* out, const char* serverId, const char* session)
{
    return run(STATUS, controllerId, out, serverId, session, noFill);
}

int getBBUCapacity(uint32_t controllerId, struct _QX_BBU_CAPACITY_INFO* out, const char* serverId, const char* session)
{
    return run(CAPACITY, controllerId, out, serverId, session, noFill);
}

int getBBUDesignInfo(uint32_t controllerId, struct _QX_BBU_DESIGN_INFO* out, const char* serverId, const char* session)
{
    return run(DESIGN, controllerId, out, serverId, session, noFill);
}

// The null data goes with the row's direction 0 and length 0. A row that carried data could not be
// used this way.
int startBBULearn(uint32_t controllerId, const char* serverId, const char* session)
{
    return run(START_LEARN, controllerId, nullptr, serverId, session, noFill);
}

// The record has the same length as the one setBBUProperties sends, so a caller can read it here,
// change it and hand it back.
int getBBUProperties(uint32_t controllerId, void* out32, const char* serverId, const char* session)
{
    return run(PROPERTIES, controllerId, out32, serverId, session, noFill);
}

// `props32` must point at qx_bbu_properties::SIZE readable bytes. The copy lives in this call's
// frame, so nothing may hold on to its address once run has returned.
int setBBUProperties(uint32_t controllerId, const void* props32, const char* serverId, const char* session)
{
    // The library is handed a copy: the caller's record is const.
    unsigned char copy[records::qx_bbu_properties::SIZE] = {};
    // `copy` is an array, so sizeof gives the record's full length and not that of a pointer.
    if (props32 != nullptr) std::memcpy(copy, props32, sizeof copy);
    // A null record is passed on as null. Passing the zeroed copy instead would turn a missing
    // argument into a write of all-zero properties.
    return run(SET_PROPERTIES, controllerId, props32 != nullptr ? copy : nullptr, serverId, session, noFill);
}

int setBBUSleep(uint32_t controllerId, const char* serverId, const char* session)
{
    return run(SLEEP, controllerId, nullptr, serverId, session, noFill);
}

int getBBUVpdInfo(uint32_t controllerId, void* out64, uint8_t selector0, uint8_t selector1, const char* serverId,
                  const char* session)
{
    // The two selectors travel in the first two mailbox bytes, ahead of the send. The lambda holds
    // them by reference, so it is good only while this call runs.
    return run(VPD, controllerId, out64, serverId, session, [&](SlotCommand& c) {
        c.mailbox[0] = selector0;
        c.mailbox[1] = selector1;
        return 0;
    });
}

int getBBUTtyState(uint32_t controllerId, uint8_t* state, const char* serverId, const char* session)
{
    return run(TTY_STATE, controllerId, state, serverId, session, noFill);
}

// Reads in two steps: a first block of FIRST_READ bytes that tells the count, then as much as that
// count needs. The block comes from calloc and is the caller's to free, also when the first send
// fails, as *list is not reset then.
int getBBUModes(uint32_t controllerId, struct _QX_BBU_MODE_LIST** list, const char* serverId, const char* session)
{
    namespace modes = records::qx_bbu_mode_list;
    // The slot's own check comes before the argument check, and both come before *list is written,
    // so a refusal by either leaves the caller's pointer as it was.
    Slot slot("getBBUModes", controllerId, serverId, session);
    if (slot.check() != 0) return slot.check();
    if (list == nullptr) return LAYER_NULL_ARGUMENT;
    void** held = reinterpret_cast<void**>(list);
    *held = std::calloc(1, modes::FIRST_READ);
    if (*held == nullptr) return LAYER_NO_MEMORY;
    const char* errorLine = "  CmdHlpr:getBbuMode:getVXDPassthruCmd:rval=%d CtrlId=%d \n";
    // The command outlives the first send: the lambda below reuses it for the further reads and
    // changes only its length and data.
    SlotCommand command = ctlstore::transfer(op::GET_BBU_MODES, 2, modes::FIRST_READ, *held);
    int status = slot.send(command, Path::Cached, errorLine, true);
    if (status != 0) return status;
    const uint64_t count = records::get(*held, modes::count);
    // With no modes the first block is already the whole answer, and the caller still gets it.
    if (count == 0) return 0;
    // A count no list of modes can have is not asked for.
    if (count > (UINT32_MAX - modes::FIRST_READ) / modes::ENTRY_SIZE) return LAYER_NO_MEMORY;
    uint32_t length = modes::FIRST_READ;
    return ctlstore::readWholeList(
        held, modes::FIRST_READ, modes::FIRST_READ, &length,
        [&](void* buffer, uint32_t size) {
            // Both are set for each send, since the buffer and the size may differ from those of
            // the read before.
            command.length = size;
            command.data = buffer;
            return slot.send(command, Path::Cached, errorLine, true);
        },
        [](const void* read) {
            // The count is taken afresh from the block just read, as it may have changed since the
            // first read. It is checked before it is cut to 32 bits: 0x100000002 would otherwise
            // become 2 and pass for a short list. A count too large gives UINT32_MAX as the length
            // needed.
            const uint64_t n = records::get(read, modes::count);
            return n > (UINT32_MAX - modes::FIRST_READ) / modes::ENTRY_SIZE ? UINT32_MAX
                                                                            : modes::entryOffset(uint32_t(n));
        });
}

}  // extern "C"
