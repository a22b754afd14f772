// The logical-drive slots of the older table: list, information and
// progress reads, the target-id lists, the background operations, settings
// and flags of a logical drive, and its block read. Each slot is a row
// (opcode, sizes, library form, send path, error line) plus the few lines
// that put its arguments into the mailbox and the library parameters.

#include <cstdlib>
#include <cstring>

#include "libctlstore/DriveAccess.h"
#include "libctlstore/ScsiFrame.h"
#include "libctlstore/SlotCommand.h"
#include "libctlstore/SlotRows.h"
#include "libctlstore/SlotDeclarations.h"

namespace {

using ctlstore::Path;
using ctlstore::Slot;
using ctlstore::SlotCommand;
namespace sizes = records::pass_through_sizes;
namespace op = opcodes;
namespace lib = opcodes::lib;

using ctlstore::Check;
using Row = ctlstore::SlotRow;

// Slots are named by their row; the row order is the table's.
enum RowIndex {
    // Each value indexes ROWS, so both lists must keep the same order: LD_INFO is 3 and ROWS[3] is
    // getLogicalDriveInfo. A row added to only one of them would make the slots after it send
    // their neighbour's command.
    PINNED_LIST,
    DISCARD_PINNED,
    LD_LIST,
    LD_INFO,
    LD_PROGRESS,
    DELETE_LD,
    DISTRIBUTION,
    DISTRIBUTION_LD,
    PARTITION,
    LDS_OF_PD,
    STOP_ERASE,
    START_LOCATE,
    STOP_LOCATE,
    START_CC,
    STOP_CC,
    PAUSE_CC,
    RESUME_CC,
    START_INIT,
    STOP_INIT,
    MODIFY_SETTINGS,
    SET_PROPERTIES,
    REMOVE_BLOCKED,
    SECURE_GROUP,
    FORMAT,
    VF_MAP,
    DISABLE_PROTECTION,
    SET_TRANSPORT_READY,
    CLEAR_TRANSPORT_READY,
    SET_HIDDEN,
    CLEAR_HIDDEN
};

// The third column is the data direction: 2 for the reads, 1 for the two rows that send a settings
// buffer, 0 where no data moves. A row with opcode 0 has a library form, and a DCMD_ONLY row has
// an opcode, so each row can be sent in at least one form.
const Row ROWS[] = {
    {"getPinnedCacheList", op::GET_PINNED_CACHE_LIST, 2, sizes::PINNED_CACHE, ctlstore::DCMD_ONLY, Path::Cached,
     Check::Controller, "  CmdHlpr:getPinnedCache:getVXDPassthruCmd:rval=%d ctrlId=%d\n"},
    {"discardPinnedCache", op::DISCARD_PINNED_CACHE, 0, 0, ctlstore::DCMD_ONLY, Path::SetDcmd, Check::Controller,
     "  CmdHlpr:descPinnedCache:setVXDPassthruCmd:rval=%d ctrlId=%d\n"},
    {"getLogicalDriveList", op::GET_LD_LIST, 2, records::qx_ld_list::SIZE, lib::CTRL_LD_LIST, Path::Cached,
     Check::Controller, "  CmdHlpr:getLdList:getVXDPassthruCmd:rval=%d ctrlId=%d\n"},
    {"getLogicalDriveInfo", op::GET_LD_INFO, 2, records::qx_ld_info::SIZE, lib::LD_INFO, Path::Cached, Check::None,
     "  CmdHlpr:getLdInfo:getVXDPassthruCmd:rval=%d ctrlId=%d\n", records::qx_ld_info::NOT_HAD},
    {"getLogicalDriveProgress", op::GET_LD_PROGRESS, 2, records::qx_ld_progress::SIZE, lib::LD_PROGRESS, Path::Cached,
     Check::None, "  CmdHlpr:getLdProg:getVXDPassthruCmd:rval=%d ctrlId=%d\n"},
    {"deleteLogicalDrive", op::DELETE_LD, 0, 0, lib::LD_DELETE, Path::SetDcmd, Check::None,
     "  CmdHlpr:delLd:setVXDPassthruCmd:rval=%d ctrlId=%d\n"},
    {"getLDDistribution", 0, 2, sizes::DISTRIBUTION, lib::CTRL_LD_DISTRIBUTION, Path::GetCmd, Check::Controller,
     "  CmdHlpr:getLdDistList:getVXCmd:rval=%d ctrlId=%d\n"},
    {"getLDDistributionForLD", 0, 2, sizes::DISTRIBUTION, lib::CTRL_LD_DISTRIBUTION, Path::GetCmd, Check::None,
     "  CmdHlpr:getLdDistLd:getVXCmd:rval=%d ctrlId=%d\n"},
    {"getPartitionInfo", 0, 2, sizes::PARTITION_INFO, lib::PARTITION_INFO, Path::GetCmd, Check::None,
     "  CmdHlpr:getPartInfo:getVXCmd:rval=%d ctrlId=%d\n"},
    {"getLDsofPD", 0, 2, sizes::LD_OF_PD, lib::PD_LDS, Path::ConfigurationKept, Check::None,
     "  CmdHlpr:getLdsOfPd:getVXCmd:rval=%d CtrlId=%d \n"},
    {"stopLogicalDeviceErase", op::STOP_LD_ERASE, 0, 0, ctlstore::DCMD_ONLY, Path::SetDcmd, Check::None,
     "  CmdHlpr:stopLdErase:setVXDPassthruCmd:rval=%d ctrlId=%d\n"},
    {"startLogicalDriveLocate", op::START_LD_LOCATE, 0, 0, lib::LD_LOCATE_START, Path::SetDcmd, Check::None,
     "  CmdHlpr:startLdLocate:setVXDPassthruCmd:rval=%d CtrlId=%d \n"},
    {"stopLogicalDriveLocate", op::STOP_LD_LOCATE, 0, 0, lib::LD_LOCATE_STOP, Path::SetDcmd, Check::None,
     "  CmdHlpr:stopLdLocate:setVXDPassthruCmd:rval=%d CtrlId=%d \n"},
    {"startLogicalDriveConsistencyCheck", op::START_LD_CONSISTENCY_CHECK, 0, 0, lib::LD_CC_START, Path::SetDcmd,
     Check::None, "  CmdHlpr:startLdCC:setVXDPassthruCmd:rval=%d CtrlId=%d \n"},
    {"stopLogicalDriveConsistencyCheck", op::STOP_LD_CONSISTENCY_CHECK, 0, 0, lib::LD_CC_STOP, Path::SetDcmd,
     Check::None, "  CmdHlpr:stopLdCC:setVXDPassthruCmd:rval=%d CtrlId=%d \n"},
    {"pauseLogicalDriveConsistencyCheck", op::PAUSE_RESUME_LD_CONSISTENCY_CHECK, 0, 0, ctlstore::DCMD_ONLY,
     Path::SetDcmd, Check::None, "  CmdHlpr:pauseLdCC:setVXDPassthruCmd:rval=%d CtrlId=%d \n"},
    {"resumeLogicalDriveConsistencyCheck", op::PAUSE_RESUME_LD_CONSISTENCY_CHECK, 0, 0, ctlstore::DCMD_ONLY,
     Path::SetDcmd, Check::None, "  CmdHlpr:resumeLdCC:setVXDPassthruCmd:rval=%d CtrlId=%d \n"},
    {"startLogicalDriveInitialization", op::START_LD_INIT, 0, 0, lib::LD_INIT_START, Path::SetDcmd, Check::None,
     "  CmdHlpr:startLdInit:setVXDPassthruCmd:rval=%d CtrlId=%d \n"},
    {"stopLogicalDriveInitialization", op::STOP_LD_INIT, 0, 0, lib::LD_INIT_STOP, Path::SetDcmd, Check::None,
     "  CmdHlpr:stopLdInit:setVXDPassthruCmd:rval=%d CtrlId=%d \n"},
    {"modifyLogicalDriveSettings", op::MODIFY_LD_SETTINGS, 1, sizes::LD_PROPERTIES, lib::LD_PROPS, Path::SetDcmd,
     Check::None, "  CmdHlpr:modifyLdSet:setVXDPassthruCmd:rval=%d CtrlId=%d \n"},
    {"setLogicalDriveProperties", 0, 1, sizes::LD_PROPERTIES, lib::LD_PROPS, Path::SetCmd, Check::None,
     "  CmdHlpr:setLdProp:setVXCmd:rval=%d CtrlId=%d \n"},
    {"removeBlockedAccess", op::REMOVE_BLOCKED_ACCESS, 0, 0, ctlstore::DCMD_ONLY, Path::SetCmd, Check::None,
     "  CmdHlpr:rmvBlkAccess:setVXCmd:rval=%d ctrlId=%d\n"},
    {"secureJBODDriveGroup", op::SECURE_DRIVE_GROUP, 0, 0, ctlstore::DCMD_ONLY, Path::SetDcmd, Check::LogicalDrive,
     "  CmdHlpr:secureJBODtoDg:setVXDPassthruCmd:rval=%d CtrlId=%d \n"},
    {"formatLD", 0, 0, 0, lib::FORMAT_LD, Path::SetDcmdAlways, Check::None,
     "  CmdHlpr:formatLD:setVXDPassthruCmd:rval=%d CtrlId=%d \n"},
    {"getLdAllVfMap", op::GET_LD_ALL_VF_MAP, 2, sizes::VF_MAP, ctlstore::DCMD_ONLY, Path::GetCmd, Check::Controller,
     "  CmdHlpr:getLdAllVfMap:getVXCmd:rval=%d CTRL_ID = %d \n"},
    {"disableProtection", op::DISABLE_LD_PROTECTION, 0, 0, ctlstore::DCMD_ONLY, Path::SetDcmd, Check::None,
     "  CmdHlpr:dsblProtn:setVXDPassthruCmd:rval=%d CTRL_ID = %d \n"},
    {"setTransportReady", op::SET_LD_TRANSPORT_READY, 0, 0, ctlstore::DCMD_ONLY, Path::SetDcmd, Check::None,
     "  CmdHlpr:setTR:setVXDPassthruCmd:rval=%d CTRL_ID = %d \n"},
    {"clearTransportReady", op::CLEAR_LD_TRANSPORT_READY, 0, 0, ctlstore::DCMD_ONLY, Path::SetDcmd, Check::None,
     "  CmdHlpr:cltTR:setVXDPassthruCmd:rval=%d CTRL_ID = %d \n"},
    {"setVirtualDriveHidden", op::SET_LD_HIDDEN, 0, 0, ctlstore::DCMD_ONLY, Path::SetDcmd, Check::LogicalDrive,
     "  CmdHlpr:setLdHide:setVXDPassthruCmd:rval=%d CTRL_ID = %d \n", records::qx_ld_info::HIDDEN_NOT_ALL_OF_GROUP},
    {"clearVirtualDriveHidden", op::CLEAR_LD_HIDDEN, 0, 0, ctlstore::DCMD_ONLY, Path::SetDcmd, Check::LogicalDrive,
     "  CmdHlpr:clrLdHide:setVXDPassthruCmd:rval=%d CTRL_ID = %d \n"},
};

// A logical drive's reference as the firmware holds it.
struct Reference {
    // One byte wide, so slots that take a 16-bit target id narrow it before they read a reference.
    uint8_t targetId;
    uint16_t sequenceNumber;
};

// Ties a row to the shared runRow. `fill` receives the command, puts the slot's own arguments into
// it and answers 0, or the status that explains why it could not.
template <typename Fill>
int run(RowIndex index, uint32_t controllerId, uint16_t targetId, void* data, const char* serverId, const char* session,
        Fill fill)
{
    return ctlstore::runRow(ROWS[index], controllerId, targetId, data, serverId, session, fill);
}

using ctlstore::noFill;

// The reference of a logical drive from its information record.
int readReference(uint32_t controllerId, uint8_t targetId, Reference& reference, const char* serverId,
                  const char* session)
{
    // Goes through the public information slot, so the read has that slot's own row, path and
    // error line.
    _QX_LD_INFO info{};
    const int status = getLogicalDriveInfo(controllerId, targetId, &info, serverId, session);
    // The caller's reference stays as it was when the read fails, so it must not be used unless
    // the status is 0.
    if (status != 0) return status;
    reference.targetId = uint8_t(records::get(info.bytes, records::qx_ld_info::targetId));
    reference.sequenceNumber = uint16_t(records::get(info.bytes, records::qx_ld_info::sequenceNumber));
    return 0;
}

// Reference in mailbox word 0, and on the library form the sequence number
// at 8 and the target id at 10.
void putReference(SlotCommand& command, uint8_t targetId, uint16_t sequenceNumber)
{
    // Both forms are filled at once, so one fill serves rows that have an opcode as well as a
    // library form, whichever is sent.
    command.mailboxReference(targetId, sequenceNumber);
    command.parameterWord(8, sequenceNumber);
    command.parameterByte(10, targetId);
}

// A reference handed in by the caller, copied as it stands.
int copyReference(SlotCommand& command, const void* ldRef)
{
    if (ldRef == nullptr) return LAYER_NULL_ARGUMENT;
    // The four bytes are laid out as the other slots here read them: target id in byte 0, sequence
    // number in bytes 2 and 3, low byte first. 05 00 34 12 is target 5 with sequence number
    // 0x1234.
    std::memcpy(command.mailbox, ldRef, 4);
    return 0;
}

// Answers 0 for null, which is also a valid target id; the caller must rule null out first, as
// secureJBODDriveGroup does.
uint8_t referenceTarget(const void* ldRef) { return ldRef ? static_cast<const uint8_t*>(ldRef)[0] : 0; }

// For slots whose callers know only the target id: the sequence number is fetched from the drive's
// information record while the command is being filled.
int flaggedByInfo(RowIndex index, uint32_t controllerId, uint16_t targetId, uint8_t flag, const char* serverId,
                  const char* session)
{
    return run(index, controllerId, targetId, nullptr, serverId, session, [&](SlotCommand& c) {
        Reference reference{};
        // The information read takes the low byte of the id, while `run` above gets all 16 bits
        // for the row's LogicalDrive check.
        const int status = readReference(controllerId, uint8_t(targetId), reference, serverId, session);
        if (status != 0) return status;
        // Only the mailbox is filled, since both rows that come here are DCMD_ONLY and have no
        // library parameters to set.
        c.mailboxReference(reference.targetId, reference.sequenceNumber);
        // Byte 4 is the first one after the four bytes of the reference.
        c.mailbox[4] = flag;
        return 0;
    });
}

// A target-id list read header first, then at the size it reports. The
// list is the caller's whatever the status; a growth that fails leaves it
// released and the caller's pointer null.
int readTargetIdList(Slot& slot, SlotCommand command, Path path, _QX_LD_TARGETID_LIST** list, const char* errorLine,
                     const char* sizeLine)
{
    namespace header = records::qx_ld_targetid_list;
    // Zeroed, so that a size field the read leaves unwritten counts as 0 and asks for no second
    // read.
    void* first = std::calloc(1, header::FIRST_READ);
    // The caller's pointer has not been touched yet on this return; from the next line on it owns
    // the buffer.
    if (first == nullptr) return LAYER_NO_MEMORY;
    *list = static_cast<_QX_LD_TARGETID_LIST*>(first);
    // `command` is this function's own copy, so its length and buffer can change from read to read
    // without affecting the caller's.
    command.direction = 2;
    command.length = header::FIRST_READ;
    command.data = first;
    int status = slot.send(command, path, nullptr, false);
    // The caller's pointer still holds the first buffer here, so it has to be released even after
    // a failure.
    if (status != 0) return status;
    // A list whose total size equals FIRST_READ has arrived whole; one byte more and it is read
    // again.
    if (uint32_t(records::get(first, header::totalSize)) > header::FIRST_READ) {
        uint32_t length = header::FIRST_READ;
        // The whole read may replace the buffer, hence the address of `first`. The size is taken
        // anew from the buffer held, because the list can change between two reads.
        status = ctlstore::readWholeList(
            &first, header::FIRST_READ, header::FIRST_READ, &length,
            [&](void* buffer, uint32_t size) {
                // The size and buffer are chosen by readWholeList for each read, so both must be
                // put into the command before it is sent.
                command.length = size;
                command.data = buffer;
                return slot.send(command, path, errorLine, true);
            },
            [](const void* held) { return uint32_t(records::get(held, header::totalSize)); });
        *list = static_cast<_QX_LD_TARGETID_LIST*>(first);
        // Must come before the log line, which reads the size through the list pointer and would
        // dereference null.
        if (first == nullptr) return status;
    }
    // Also reached when a later read failed but a buffer is still held; the size logged is then
    // that buffer's.
    logMsg(DEBUG, sizeLine, static_cast<int>(slot.controllerId()),
           static_cast<int>(records::get(*list, header::totalSize)));
    return status;
}

// For slots whose caller supplies the sequence number, so no information read is needed. `byte4`
// is an int because 0 is a real value for it: -1 means leave the byte alone, while pausing a
// consistency check passes 0.
int referenced(RowIndex index, uint32_t controllerId, uint8_t targetId, uint16_t sequenceNumber, const char* serverId,
               const char* session, int byte4 = -1)
{
    return run(index, controllerId, targetId, nullptr, serverId, session, [&](SlotCommand& c) {
        putReference(c, targetId, sequenceNumber);
        if (byte4 >= 0) c.mailbox[4] = uint8_t(byte4);
        return 0;
    });
}

}  // namespace

extern "C" {

// Looks the id up in the controller's logical-drive list. With ids 0, 2 and 5 in the list, target
// 2 matches on the second pass and gives 0; target 4 matches none and gives LAYER_NOT_IN_LIST, as
// does any id when the list is empty.
int validateLDTargetId(uint32_t controllerId, uint16_t targetId, const char* serverId, const char* session)
{
    _QX_LD_LIST list{};
    const int status = getLogicalDriveList(controllerId, &list, serverId, session);
    // A failed list read keeps its own status, so the caller can tell it from an id that is not
    // there.
    if (status != 0) return status;
    namespace ld_list = records::qx_ld_list;
    const uint32_t count = uint32_t(records::get(list.bytes, ld_list::count));
    // Bounded by the array as well as by the reported count, so a count above MAX_LDS cannot lead
    // past the end of the record.
    for (uint32_t i = 0; i < count && i < ld_list::MAX_LDS; ++i)
        if (records::get(list.bytes, ld_list::entries.at(i, ld_list::entry::targetId)) == targetId) return 0;
    return LAYER_NOT_IN_LIST;
}

int getPinnedCacheList(uint32_t controllerId, void* out8, const char* serverId, const char* session)
{
    // Target 0 is only a filler: the row checks the controller alone and noFill puts no target
    // into the command.
    return run(PINNED_LIST, controllerId, 0, out8, serverId, session, noFill);
}

int discardPinnedCache(uint32_t controllerId, uint8_t targetId, const char* serverId, const char* session)
{
    return run(DISCARD_PINNED, controllerId, targetId, nullptr, serverId, session, [&](SlotCommand& c) {
        // A single byte, with no sequence number: this command does not take the four-byte
        // reference that most of the changing slots send.
        c.mailbox[0] = targetId;
        return 0;
    });
}

int getLogicalDriveList(uint32_t controllerId, struct _QX_LD_LIST* out, const char* serverId, const char* session)
{
    // validateLDTargetId depends on this slot, so a change of its row or record also changes which
    // target ids that check accepts.
    return run(LD_LIST, controllerId, 0, out, serverId, session, noFill);
}

int getLogicalDriveInfo(uint32_t controllerId, uint8_t targetId, struct _QX_LD_INFO* out, const char* serverId,
                        const char* session)
{
    // Besides its direct callers this read serves readReference, so deleting a drive, starting its
    // erase and changing its hidden flag all fail with this slot's status when it fails.
    return run(LD_INFO, controllerId, targetId, out, serverId, session, [&](SlotCommand& c) {
        c.mailboxWord(0, targetId);
        c.parameterByte(10, targetId);
        return 0;
    });
}

int getLogicalDriveProgress(uint32_t controllerId, uint16_t targetId, struct _QX_LD_PROGRESS* out, const char* serverId,
                            const char* session)
{
    return run(LD_PROGRESS, controllerId, targetId, out, serverId, session, [&](SlotCommand& c) {
        c.mailboxWord(0, targetId);
        // The library form wants the target id at 8 here, where putReference places a sequence
        // number; the information read has it at 10. The offsets belong to each command and cannot
        // be shared.
        c.parameterWord(8, targetId);
        return 0;
    });
}

int deleteLogicalDrive(uint32_t controllerId, uint8_t targetId, uint8_t purgeCache, const char* serverId,
                       const char* session)
{
    return run(DELETE_LD, controllerId, targetId, nullptr, serverId, session, [&](SlotCommand& c) {
        Reference reference{};
        // The sequence number is read here because the caller passes only a target id; stopping on
        // a failure keeps a zeroed reference out of a delete command.
        const int status = readReference(controllerId, targetId, reference, serverId, session);
        if (status != 0) return status;
        putReference(c, reference.targetId, reference.sequenceNumber);
        c.mailbox[4] = purgeCache;
        return 0;
    });
}

int getLDDistribution(uint32_t controllerId, void* out10804, const char* serverId, const char* session)
{
    // Uses the same library command as getLDDistributionForLD but sets neither parameter byte 16
    // nor 17, which are what narrow that one to a single drive.
    return run(DISTRIBUTION, controllerId, 0, out10804, serverId, session, noFill);
}

int getLDDistributionForLD(uint32_t controllerId, uint8_t targetId, void* out10804, const char* serverId,
                           const char* session)
{
    return run(DISTRIBUTION_LD, controllerId, targetId, out10804, serverId, session, [&](SlotCommand& c) {
        // Byte 16 set to 1 goes with the target id in byte 17; getPartitionInfo fills the same two
        // bytes but lets its caller choose the first.
        c.parameterByte(16, 1);
        c.parameterByte(17, targetId);
        return 0;
    });
}

int getPartitionInfo(uint32_t controllerId, uint8_t targetId, uint8_t selector, void* out14344, const char* serverId,
                     const char* session)
{
    return run(PARTITION, controllerId, targetId, out14344, serverId, session, [&](SlotCommand& c) {
        // Target 3 with selector 1 puts 1 in byte 16 and 3 in byte 17. The row has no opcode, so
        // there is no mailbox to fill.
        c.parameterByte(16, selector);
        c.parameterByte(17, targetId);
        return 0;
    });
}

int getLDQueryList(uint32_t controllerId, uint8_t selector0, uint8_t selector1, struct _QX_LD_TARGETID_LIST** list,
                   const char* serverId, const char* session)
{
    // Built by hand instead of from a row, because a row has a fixed reply size and this list
    // tells its own.
    Slot slot("getLDQueryList", controllerId, serverId, session);
    if (slot.check() != 0) return slot.check();
    if (list == nullptr) return LAYER_NULL_ARGUMENT;
    // No library form is given for this query, so a controller that does not take a DCMD is
    // refused before anything is allocated.
    if (!slot.takesDcmd()) return LAYER_NEEDS_DCMD;
    // Length 0 and no buffer are placeholders; readTargetIdList sets both before each send.
    SlotCommand command = ctlstore::transfer(op::GET_LD_QUERY_LIST, 2, 0, nullptr);
    command.mailbox[0] = selector0;
    command.mailbox[1] = selector1;
    return readTargetIdList(slot, command, Path::Cached, list,
                            "  CmdHlpr:getLdQueryList:getVXDPassthruCmd:rval=%d ctrlId=%d\n",
                            " CmdHlpr:getLdQueryList:CtrlId=%d ldTrgtList->size=%d \n");
}

int getLDsofPD(struct _VX_LD_OF_PD_T* out, uint32_t controllerId, uint16_t deviceId, const char* serverId,
               const char* session)
{
    // The row itself makes no check, so the physical drive's id is validated here, and an unknown
    // one ends the call before the command is built.
    const int valid = validatePDId(controllerId, deviceId, serverId, session);
    if (valid != 0) return valid;
    // Target 0 is passed because the id in question is a physical drive's; it travels in the
    // parameter word at 8 instead.
    return run(LDS_OF_PD, controllerId, 0, out, serverId, session, [&](SlotCommand& c) {
        c.parameterWord(8, deviceId);
        return 0;
    });
}

int startLogicalDeviceErase(uint32_t controllerId, uint8_t targetId, uint8_t eraseMode, uint8_t deleteAfterErase,
                            const char* serverId, const char* session)
{
    Slot slot("startLogicalDeviceErase", controllerId, serverId, session, false);
    if (slot.check() != 0) return slot.check();
    Reference reference{};
    // Read before the command is built, since the erase needs the current sequence number and the
    // caller gives only the target id. A failure is logged with a line of its own, so the log
    // tells it from a failed erase.
    const int status = readReference(controllerId, targetId, reference, serverId, session);
    if (status != 0) {
        logMsg(ERROR, "  CmdHlpr:startLdErase:getLdInfo:rval=%d CtrlId=%d LD_ID =%d \n", status,
               static_cast<int>(controllerId), targetId);
        return status;
    }
    SlotCommand command = ctlstore::transfer(op::START_LD_ERASE, 0, 0, nullptr);
    command.mailboxReference(targetId, reference.sequenceNumber);
    command.mailbox[4] = eraseMode;
    // Mode 0x80 carries no pattern and no delete flag.
    if (eraseMode != 0x80) {
        // Mode 1 with deleteAfterErase 1 makes bytes 4 to 7 read 01 64 55 01; with mode 0x80 only
        // byte 4 is written and the other three stay as `transfer` left them.
        command.mailbox[5] = 0x64;
        command.mailbox[6] = 0x55;
        command.mailbox[7] = deleteAfterErase;
    }
    return slot.send(command, Path::SetCmd, "  CmdHlpr:startLdErase:setVXCmd:rval=%d ctrlId=%d\n", true);
}

int stopLogicalDeviceErase(uint32_t controllerId, uint8_t targetId, uint16_t sequenceNumber, const char* serverId,
                           const char* session)
{
    return run(STOP_ERASE, controllerId, targetId, nullptr, serverId, session, [&](SlotCommand& c) {
        // Unlike the start, this takes the sequence number from the caller and reads no
        // information record first.
        c.mailboxReference(targetId, sequenceNumber);
        return 0;
    });
}

int startLogicalDriveLocate(uint32_t controllerId, uint16_t targetId, uint8_t duration, const char* serverId,
                            const char* session)
{
    return run(START_LOCATE, controllerId, targetId, nullptr, serverId, session, [&](SlotCommand& c) {
        // The mailbox takes the full 16-bit id, the library form only its low byte; the duration
        // likewise goes into both, as mailbox word 1 and parameter byte 16.
        c.mailboxWord(0, targetId);
        c.mailboxWord(1, duration);
        c.parameterByte(10, uint8_t(targetId));
        c.parameterByte(16, duration);
        return 0;
    });
}

int stopLogicalDriveLocate(uint32_t controllerId, uint16_t targetId, const char* serverId, const char* session)
{
    return run(STOP_LOCATE, controllerId, targetId, nullptr, serverId, session, [&](SlotCommand& c) {
        // The same target fields as the start, without the duration, which has no meaning for a
        // stop.
        c.mailboxWord(0, targetId);
        c.parameterByte(10, uint8_t(targetId));
        return 0;
    });
}

int startLogicalDriveConsistencyCheck(uint32_t controllerId, uint8_t targetId, uint16_t sequenceNumber,
                                      const char* serverId, const char* session)
{
    // Leaves out `byte4`, so mailbox byte 4 is not written; only pause and resume need it.
    return referenced(START_CC, controllerId, targetId, sequenceNumber, serverId, session);
}

int stopLogicalDriveConsistencyCheck(uint32_t controllerId, uint8_t targetId, uint16_t sequenceNumber,
                                     const char* serverId, const char* session)
{
    return referenced(STOP_CC, controllerId, targetId, sequenceNumber, serverId, session);
}

int pauseLogicalDriveConsistencyCheck(uint32_t controllerId, uint8_t targetId, uint16_t sequenceNumber,
                                      const char* serverId, const char* session)
{
    // Pause and resume rows carry the same opcode, so this 0 in mailbox byte 4 is all that tells
    // the controller to pause; resume sends 1.
    return referenced(PAUSE_CC, controllerId, targetId, sequenceNumber, serverId, session, 0);
}

int resumeLogicalDriveConsistencyCheck(uint32_t controllerId, uint8_t targetId, uint16_t sequenceNumber,
                                       const char* serverId, const char* session)
{
    // The 1 must stay different from the pause slot's 0, or both slots would send the same
    // command.
    return referenced(RESUME_CC, controllerId, targetId, sequenceNumber, serverId, session, 1);
}

int startLogicalDriveInitialization(uint32_t controllerId, uint8_t targetId, uint16_t sequenceNumber, uint8_t initType,
                                    const char* serverId, const char* session)
{
    return run(START_INIT, controllerId, targetId, nullptr, serverId, session, [&](SlotCommand& c) {
        // The reference fills mailbox bytes 0 to 3 and parameter bytes 8 to 10, so the type can
        // follow at mailbox byte 4 and parameter byte 16 without overlapping it.
        putReference(c, targetId, sequenceNumber);
        c.mailbox[4] = initType;
        c.parameterByte(16, initType);
        return 0;
    });
}

int stopLogicalDriveInitialization(uint32_t controllerId, uint8_t targetId, uint16_t sequenceNumber,
                                   const char* serverId, const char* session)
{
    return run(STOP_INIT, controllerId, targetId, nullptr, serverId, session, [&](SlotCommand& c) {
        putReference(c, targetId, sequenceNumber);
        // The only slot here that also sets `packetWord` and `word`, the latter to the sequence
        // number already placed in the reference.
        c.packetWord = true;
        c.word = sequenceNumber;
        return 0;
    });
}

int modifyLogicalDriveSettings(uint32_t controllerId, uint8_t targetId, uint16_t sequenceNumber, const void* props32,
                               const char* serverId, const char* session)
{
    // The cast is needed because `run` takes one untyped pointer for both directions; this row's
    // direction is 1, so the settings are data to send.
    return run(MODIFY_SETTINGS, controllerId, targetId, const_cast<void*>(props32), serverId, session,
               [&](SlotCommand& c) {
                   putReference(c, targetId, sequenceNumber);
                   return 0;
               });
}

int setLogicalDriveProperties(uint32_t controllerId, const void* props32, const char* serverId, const char* session)
{
    return run(SET_PROPERTIES, controllerId, 0, const_cast<void*>(props32), serverId, session, [&](SlotCommand& c) {
        const uint8_t* props = static_cast<const uint8_t*>(props32);
        // The settings block begins with the drive's reference, so no separate target argument is
        // needed: 07 00 2A 01 gives sequence number 0x012A here and target 7 on the next line.
        c.parameterWord(8, uint16_t(props[2] | props[3] << 8));
        c.parameterByte(10, props[0]);
        return 0;
    });
}

int removeBlockedAccess(uint32_t controllerId, uint8_t targetId, const void* ldRef, const char* serverId,
                        const char* session)
{
    return run(REMOVE_BLOCKED, controllerId, targetId, nullptr, serverId, session, [&](SlotCommand& c) {
        // The cast gives both returns the type int; without it the lambda would return a
        // LayerStatus here and an int below, and its return type could not be deduced.
        if (ldRef == nullptr) return int(LAYER_NULL_ARGUMENT);
        const uint8_t* ref = static_cast<const uint8_t*>(ldRef);
        // The target comes from the argument and only the sequence number from the reference; its
        // own target byte is not read, so the two should name the same drive.
        c.mailbox[0] = targetId;
        c.mailboxWord(1, uint16_t(ref[2] | ref[3] << 8));
        return 0;
    });
}

int secureJBODDriveGroup(uint32_t controllerId, const void* ldRef, const char* serverId, const char* session)
{
    // Tested before `run`, not inside the fill, because the target id that the row checks against
    // the drive list is itself taken from the reference.
    if (ldRef == nullptr) return LAYER_NULL_ARGUMENT;
    return run(SECURE_GROUP, controllerId, referenceTarget(ldRef), nullptr, serverId, session, [&](SlotCommand& c) {
        const uint8_t* ref = static_cast<const uint8_t*>(ldRef);
        c.mailboxReference(ref[0], uint16_t(ref[2] | ref[3] << 8));
        return 0;
    });
}

int formatLD(uint32_t controllerId, const char* serverId, const char* session)
{
    // Neither a target nor a reference is put into the command, so nothing in it names a
    // particular logical drive.
    return run(FORMAT, controllerId, 0, nullptr, serverId, session, noFill);
}

int getLdAllVfMap(uint32_t controllerId, void* out32, uint8_t selector, const char* serverId, const char* session)
{
    return run(VF_MAP, controllerId, 0, out32, serverId, session, [&](SlotCommand& c) {
        // The selector is the command's only argument and has no library counterpart, the row
        // being DCMD_ONLY.
        c.mailbox[0] = selector;
        return 0;
    });
}

int getSSCDLDs(uint32_t controllerId, struct _QX_LD_TARGETID_LIST** list, const char* serverId, const char* session)
{
    Slot slot("getSSCDLDs", controllerId, serverId, session);
    if (slot.check() != 0) return slot.check();
    if (list == nullptr) return LAYER_NULL_ARGUMENT;
    if (!slot.takesDcmd()) return LAYER_NEEDS_DCMD;
    // Sent by the Kept path, where getLDQueryList uses the Cached one; the answer follows the
    // records of the SSD cache, so it can be replayed until one of those changes.
    return readTargetIdList(slot, ctlstore::transfer(op::GET_SSCD_LDS, 2, 0, nullptr), Path::Kept, list,
                            "  CmdHlpr:getSscdLd:getVXDPassthruCmd:rval=%d ctrlId=%d\n",
                            "  CmdHlpr:getSscdLd:CtrlId=%d, ldTrgtList->size=%d \n");
}

int setSSCDLDs(uint32_t controllerId, struct _QX_LD_TARGETID_LIST** list, const char* serverId, const char* session)
{
    Slot slot("setSSCDLDs", controllerId, serverId, session);
    if (slot.check() != 0) return slot.check();
    // Both levels are tested, since the size is read from the list itself. The list stays the
    // caller's: it is sent from where it lies and not released here.
    if (list == nullptr || *list == nullptr) return LAYER_NULL_ARGUMENT;
    // The length comes from the list's own header, so the caller must have set the total size to
    // cover the header and every entry.
    const uint32_t size = uint32_t(records::get(*list, records::qx_ld_targetid_list::totalSize));
    SlotCommand command = ctlstore::transfer(op::SET_SSCD_LDS, 1, size, *list);
    return slot.send(command, Path::SetCmd, "  CmdHlpr:setSSCDLDs:setVXCmd:rval=%d CtrlId=%d \n", true);
}

int disableProtection(uint32_t controllerId, const void* ldRef, const char* serverId, const char* session)
{
    // The row checks no target, so 0 is passed; the drive is named only by the reference, and a
    // null one is answered by copyReference.
    return run(DISABLE_PROTECTION, controllerId, 0, nullptr, serverId, session,
               [&](SlotCommand& c) { return copyReference(c, ldRef); });
}

int setTransportReady(uint32_t controllerId, const void* ldRef, uint8_t flag, const char* serverId, const char* session)
{
    return run(SET_TRANSPORT_READY, controllerId, 0, nullptr, serverId, session, [&](SlotCommand& c) {
        // Byte 4 lies past the four bytes that copyReference writes, so the order of these two
        // steps does not matter.
        c.mailbox[4] = flag;
        return copyReference(c, ldRef);
    });
}

int clearTransportReady(uint32_t controllerId, const void* ldRef, const char* serverId, const char* session)
{
    return run(CLEAR_TRANSPORT_READY, controllerId, 0, nullptr, serverId, session,
               [&](SlotCommand& c) { return copyReference(c, ldRef); });
}

int setVirtualDriveHidden(uint32_t controllerId, uint16_t targetId, uint8_t flag, const char* serverId,
                          const char* session)
{
    // The set row ends with an extra value, HIDDEN_NOT_ALL_OF_GROUP, that the clear row lacks;
    // apart from that and the opcode the two slots run alike.
    return flaggedByInfo(SET_HIDDEN, controllerId, targetId, flag, serverId, session);
}

int clearVirtualDriveHidden(uint32_t controllerId, uint16_t targetId, uint8_t flag, const char* serverId,
                            const char* session)
{
    return flaggedByInfo(CLEAR_HIDDEN, controllerId, targetId, flag, serverId, session);
}

int getLdLBAData(uint32_t controllerId, uint16_t targetId, void* out, uint32_t blockAddress, uint16_t blockCount,
                 uint32_t byteCount, const char* serverId, const char* session)
{
    Slot slot("getLdLBAData", controllerId, serverId, session, false);
    // The frame is sized from byteCount before any other test, so running out of memory is
    // reported ahead of a bad controller or a null `out`.
    ctlstore::ScsiFrame frame(byteCount);
    if (!frame.allocated()) return LAYER_NO_MEMORY;
    if (slot.check() != 0) return slot.check();
    if (out == nullptr) return LAYER_NULL_ARGUMENT;
    frame.target(targetId, 0, 0);
    // The command asks for blockCount blocks while the buffer holds byteCount bytes, and nothing
    // here ties the two together, so the caller must make them agree: 8 blocks of 512 bytes need
    // 4096.
    frame.read10(blockAddress, blockCount);
    SlotCommand command = frame.command();
    command.parameterByte(10, uint8_t(targetId));
    const int status = slot.send(command, Path::GetCmd, "  CmdHlpr:getLdLBAData:getVXCmd:rval=%d ctrlId= %d \n", true);
    // The data arrives in the frame's own buffer and is copied out while the frame still exists.
    // After a failure `out` is left untouched; otherwise it must have room for byteCount bytes.
    if (status == 0) std::memcpy(out, frame.data(), byteCount);
    return status;
}

}  // extern "C"
