// The background-task slots of the older table: patrol read (its
// properties and status, and starting, stopping, suspending and resuming
// it) and the consistency-check schedule (its properties and status).
// A properties write marks the cached properties stale when it succeeds;
// the status is left to the controller's events for the change.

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
namespace rec = records;

enum RowIndex {
    PR_STATUS,
    PR_STATUS_INFO,
    SET_PR_PROPS,
    SET_PR_PROPS_EXT,
    START_PR,
    STOP_PR,
    SUSPEND_PR,
    RESUME_PR,
    CC_SCHEDULE,
    CC_SCHEDULE_EXT,
    SET_CC_SCHEDULE,
    SET_CC_SCHEDULE_EXT,
    CC_STATUS
};

constexpr auto DCMD = ctlstore::DCMD_ONLY;
constexpr auto CTRL = Check::Controller;

const Row ROWS[] = {
    {"getPatrolReadStatus", op::GET_PATROL_READ_STATUS, 2, rec::qx_pr_status::SIZE, DCMD, Path::Cached, CTRL,
     "  CmdHlpr:getPrStatus:getVXDPassthruCmd:rval=%d CTRL_ID = %d \n"},
    {"getControllerPatrolReadStatusInfo", op::GET_PATROL_READ_STATUS, 2, rec::qx_pr_status::SIZE,
     lib::CTRL_PATROL_READ_STATUS, Path::Cached, CTRL,
     "  CmdHlpr:getCtrlPRStatInfo:getVXDPassthruCmd:rval=%d ctrlId=%d\n"},
    {"setPatrolReadProperties", op::SET_PATROL_READ_PROPS, 1, rec::qx_pr_props::SIZE, DCMD, Path::SetDcmdAlways, CTRL,
     "  CmdHlpr:setPrProp:setVXDPassthruCmd:rval=%d ctrlId=%d\n"},
    {"setPatrolReadPropertiesEXT", op::SET_PATROL_READ_PROPS, 1, rec::qx_pr_props_ext::SIZE, DCMD, Path::SetDcmdAlways,
     CTRL, "  CmdHlpr:setPrPropExt:setVXDPassthruCmd:rval=%d ctrlId=%d\n"},
    {"startPatrolReadOperation", op::START_PATROL_READ, 0, 0, DCMD, Path::SetDcmdAlways, CTRL,
     "  CmdHlpr:startPrOp:setVXDPassthruCmd:rval=%d ctrlId=%d\n"},
    {"stopPatrolReadOperation", op::STOP_PATROL_READ, 0, 0, DCMD, Path::SetDcmdAlways, CTRL,
     "  CmdHlpr:stopPrOp:setVXDPassthruCmd:rval=%d ctrlId=%d\n"},
    {"suspendPatrolReadOperation", op::SUSPEND_RESUME_PATROL_READ, 0, 0, DCMD, Path::SetDcmdAlways, CTRL,
     "  CmdHlpr:suspendPrOp:setVXDPassthruCmd:rval=%d ctrlId=%d\n"},
    {"resumePatrolReadOperation", op::SUSPEND_RESUME_PATROL_READ, 0, 0, DCMD, Path::SetDcmdAlways, CTRL,
     "  CmdHlpr:startPrOp:resumeVXDPassthruCmd:rval=%d ctrlId=%d\n"},
    {"getCCScheduleProperties", op::GET_CC_SCHEDULE_PROPS, 2, rec::qx_cc_schedule::SIZE, DCMD, Path::Cached, CTRL,
     "  CmdHlpr:getCCSchProp:getVXDPassthruCmd:rval=%d ctrlId=%d\n"},
    {"getCCSchedulePropertiesEXT", op::GET_CC_SCHEDULE_PROPS, 2, rec::qx_cc_schedule_ext::SIZE, DCMD, Path::Cached,
     CTRL, "  CmdHlpr:getCCSchPropExt:getVXDPassthruCmd:rval=%d ctrlId=%d\n"},
    {"setCCScheduleProperties", op::SET_CC_SCHEDULE_PROPS, 1, rec::qx_cc_schedule::SIZE, DCMD, Path::SetDcmdAlways,
     CTRL, "  CmdHlpr:setCCSchProp:setVXDPassthruCmd:rval=%d ctrlId=%d\n"},
    {"setCCSchedulePropertiesEXT", op::SET_CC_SCHEDULE_PROPS, 1, rec::qx_cc_schedule_ext::SIZE, DCMD,
     Path::SetDcmdAlways, CTRL, "  CmdHlpr:setCCSchPropExt:setVXDPassthruCmd:rval=%d ctrlId=%d\n"},
    {"getCCScheduleStatus", op::GET_CC_SCHEDULE_STATUS, 2, rec::qx_cc_status::SIZE, DCMD, Path::Cached, CTRL,
     "  CmdHlpr:getCCShStatus:getVXDPassthruCmd:rval=%d CTRL_ID = %d \n"},
};

int run(RowIndex index, uint32_t controllerId, const void* data, const char* serverId, const char* session,
        int mailbox0 = -1)
{
    return ctlstore::runRow(ROWS[index], controllerId, 0, const_cast<void*>(data), serverId, session,
                            [&](SlotCommand& c) {
                                if (mailbox0 >= 0) c.mailbox[0] = uint8_t(mailbox0);
                                return 0;
                            });
}

// The patrol-read properties: the DCMD's answer is kept until the
// controller's next event or write (they change with a write or a run's
// start and end, each announced); the library form is read through the
// cache, under an all-zero key (the extended record under a key opcode of
// its own).
int readPatrolReadProperties(const char* name, uint32_t controllerId, void* out, uint32_t length, const char* errorLine,
                             const char* serverId, const char* session)
{
    Slot slot(name, controllerId, serverId, session);
    if (slot.check() != 0) return slot.check();
    if (out == nullptr) return LAYER_NULL_ARGUMENT;
    SlotCommand command = ctlstore::commandOf(op::GET_PATROL_READ_PROPS, lib::CTRL_PATROL_READ_PROPS, 2, length, out);
    if (slot.takesDcmd()) return slot.send(command, Path::Kept, errorLine, true);
    command.ownKey = true;
    if (length == rec::qx_pr_props_ext::SIZE) command.cacheOpcode = op::PR_PROPS_EXT_KEY;
    return slot.send(command, Path::Cached, nullptr, true);
}

}  // namespace

extern "C" {

int getPatrolReadProperties(uint32_t controllerId, void* out208, const char* serverId, const char* session)
{
    return readPatrolReadProperties("getPatrolReadProperties", controllerId, out208, rec::qx_pr_props::SIZE,
                                    "  CmdHlpr:getPrProp:getVXCmd:rval=%d ctrlId=%d\n", serverId, session);
}

int getPatrolReadPropertiesEXT(uint32_t controllerId, void* out120, const char* serverId, const char* session)
{
    return readPatrolReadProperties("getPatrolReadPropertiesEXT", controllerId, out120, rec::qx_pr_props_ext::SIZE,
                                    "  CmdHlpr:getPrPropExt:getVXCmd:rval=%d ctrlId=%d\n", serverId, session);
}

int getPatrolReadStatus(uint32_t controllerId, void* out16, const char* serverId, const char* session)
{
    return run(PR_STATUS, controllerId, out16, serverId, session);
}

int getControllerPatrolReadStatusInfo(uint32_t controllerId, void* out16, const char* serverId, const char* session)
{
    return run(PR_STATUS_INFO, controllerId, out16, serverId, session);
}

int setPatrolReadProperties(uint32_t controllerId, const void* props208, const char* serverId, const char* session)
{
    return run(SET_PR_PROPS, controllerId, props208, serverId, session);
}

int setPatrolReadPropertiesEXT(uint32_t controllerId, const void* props120, const char* serverId, const char* session)
{
    return run(SET_PR_PROPS_EXT, controllerId, props120, serverId, session, 1);
}

int startPatrolReadOperation(uint32_t controllerId, const char* serverId, const char* session)
{
    return run(START_PR, controllerId, nullptr, serverId, session);
}

int stopPatrolReadOperation(uint32_t controllerId, const char* serverId, const char* session)
{
    return run(STOP_PR, controllerId, nullptr, serverId, session);
}

int suspendPatrolReadOperation(uint32_t controllerId, const char* serverId, const char* session)
{
    return run(SUSPEND_PR, controllerId, nullptr, serverId, session, 0);
}

int resumePatrolReadOperation(uint32_t controllerId, const char* serverId, const char* session)
{
    return run(RESUME_PR, controllerId, nullptr, serverId, session, 1);
}

int getCCScheduleProperties(uint32_t controllerId, void* out168, const char* serverId, const char* session)
{
    return run(CC_SCHEDULE, controllerId, out168, serverId, session);
}

// Cached apart from the basic record: its time fields lie elsewhere.
int getCCSchedulePropertiesEXT(uint32_t controllerId, void* out120, const char* serverId, const char* session)
{
    return ctlstore::runRow(ROWS[CC_SCHEDULE_EXT], controllerId, 0, out120, serverId, session, [](SlotCommand& c) {
        c.cacheOpcode = op::CC_SCHEDULE_EXT_KEY;
        return 0;
    });
}

int setCCScheduleProperties(uint32_t controllerId, const void* props168, const char* serverId, const char* session)
{
    return run(SET_CC_SCHEDULE, controllerId, props168, serverId, session);
}

int setCCSchedulePropertiesEXT(uint32_t controllerId, const void* props120, const char* serverId, const char* session)
{
    return run(SET_CC_SCHEDULE_EXT, controllerId, props120, serverId, session, 1);
}

int getCCScheduleStatus(uint32_t controllerId, void* out16, const char* serverId, const char* session)
{
    return run(CC_STATUS, controllerId, out16, serverId, session);
}

}  // extern "C"
