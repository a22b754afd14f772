// The physical-drive slots of the older table: the drive list and the
// drive-id validator, drive information, progress and SMART reads, hot
// spares, drive state, locate, the background operations of a drive
// (clear, rebuild, copyback, erase, sanitize), the SCSI, ATA and NVMe
// pass-through reads, and the two operating-system probes. Plain slots
// are rows; the members that read first or parse an answer are written out.

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "libctlstore/DriveAccess.h"
#include "libctlstore/LiveLooks.h"
#include "libsysbase/FreshReads.h"
#include "libctlstore/ScsiFrame.h"
#include "libctlstore/SlotCommand.h"
#include "libctlstore/SlotDeclarations.h"
#include "libctlstore/SlotRows.h"

namespace {

using ctlstore::Path;
using ctlstore::ScsiFrame;
using ctlstore::Slot;
using ctlstore::SlotCommand;

namespace op = opcodes;
namespace lib = opcodes::lib;
namespace pd_list = records::qx_pd_list;
constexpr uint32_t DCMD_FIRST_READ = 4;
constexpr uint32_t LIBRARY_FIRST_READ = 32;
using ctlstore::Check;
using ctlstore::DCMD_ONLY;
using ctlstore::noFill;
using Row = ctlstore::SlotRow;
namespace sizes = records::pd_records;
namespace smart = records::qx_pd_smart;

enum RowIndex {
    VPD_PAGE,
    PD_PROGRESS,
    SMART,
    VOLATILE_INFO,
    DD_INFO,
    SSD_INFO,
    PDS_IN_LD,
    DISTRIBUTION,
    MAKE_GLOBAL_SPARE,
    MAKE_DEDICATED_SPARE,
    REMOVE_SPARE,
    SECURE_JBOD,
    SET_STATE,
    REPLACE_MISSING,
    MARK_MISSING,
    START_LOCATE,
    STOP_LOCATE,
    PREPARE_REMOVAL,
    UNDO_REMOVAL,
    START_CLEAR,
    STOP_CLEAR,
    START_REBUILD,
    STOP_REBUILD,
    PAUSE_REBUILD,
    RESUME_REBUILD,
    START_COPYBACK,
    STOP_COPYBACK,
    PAUSE_COPYBACK,
    RESUME_COPYBACK,
    STOP_ERASE,
    ERASE_REPROVISION,
    ERASE_RECOVERY,
    FORMAT,
    CONVERT_TO_EPD,
    RECOVER_NVME
};

const Row ROWS[] = {
    {"getVPDData", op::GET_VPD_PAGE, 2, sizes::VPD_PAGE, DCMD_ONLY, Path::Cached, Check::Controller, nullptr},
    {"getPhysicalDeviceProgress", op::GET_PD_PROGRESS, 2, records::qx_pd_progress::SIZE, lib::PD_PROGRESS, Path::Cached,
     Check::Drive, "  CmdHlpr:getPdProg:getVXDPassthruCmd:rval=%d CtrlId=%d \n"},
    {"getPdSMARTInfo", op::GET_PD_SMART_INFO, 2, smart::SIZE, DCMD_ONLY, Path::Cached, Check::Drive, nullptr},
    {"getPDInfoForVolatileData", op::GET_PD_INFO, 2, records::qx_pd_info::SIZE, DCMD_ONLY, Path::GetCmd, Check::Drive,
     "  CmdHlpr:getPdInfo:getVXDPassthruCmd:rval=%d CtrlId=%d \n"},
    {"getDDInfo", 0, 2, sizes::DD_INFO, lib::DD_INFO, Path::GetCmd, Check::None, nullptr},
    {"getSSDInfo", 0, 2, sizes::SSD_INFO, lib::SSD_INFO, Path::GetCmd, Check::None, nullptr},
    {"getPDsInLD", 0, 2, records::qx_pds_in_ld::SIZE, lib::LD_PDS, Path::ConfigurationKept, Check::None,
     "  CmdHlpr:getPdsInLd:getVXCmd:rval=%d ctrlId= %d \n"},
    {"getPDDistributionForPD", 0, 2, records::pass_through_sizes::DISTRIBUTION, lib::CTRL_PD_DISTRIBUTION, Path::GetCmd,
     Check::Drive, "  CmdHlpr:getPDDistForPD:getVXCmd:rval=%d CtrlId=%d \n"},
    {"makeGlobalHotSpare", op::MAKE_HOT_SPARE, 1, records::qx_spare::SIZE, lib::PD_MAKE_GLOBAL_SPARE, Path::SetDcmd,
     Check::Drive, "  CmdHlpr:makeGHSP:setVXDPassthruCmd:rval=%d CtrlId=%d \n"},
    {"makeDedicatedHotSpare", op::MAKE_HOT_SPARE, 1, records::qx_spare::SIZE, lib::PD_MAKE_DEDICATED_SPARE,
     Path::SetDcmd, Check::Drive, "  CmdHlpr:makeDHSP:setVXDPassthruCmd:rval=%d CtrlId=%d \n"},
    {"removeHotSpare", op::REMOVE_HOT_SPARE, 0, 0, lib::PD_REMOVE_SPARE, Path::SetDcmd, Check::Drive,
     "  CmdHlpr:removeHSP:setVXDPassthruCmd:rval=%d CtrlId=%d \n"},
    {"secureJBOD", op::SECURE_JBOD_PD, 0, 0, DCMD_ONLY, Path::SetDcmd, Check::Drive,
     "  CmdHlpr:secureJBOD:setVXDPassthruCmd:rval=%d CtrlId=%d \n"},
    {"setPDState", op::SET_PD_STATE, 0, 0, lib::PD_SET_STATE, Path::SetDcmd, Check::Drive,
     "  CmdHlpr:setPDState:setVXDPassthruCmd:rval=%d CtrlId=%d \n"},
    {"replaceMissingPhysicalDevice", op::REPLACE_MISSING_PD, 0, 0, DCMD_ONLY, Path::SetDcmd, Check::Drive,
     "  CmdHlpr:replaceMissingPd:setVXDPassthruCmd:rval=%d CtrlId=%d \n"},
    {"markPhysicalDeviceMissing", op::MARK_PD_MISSING, 0, 0, lib::PD_MARK_MISSING, Path::SetDcmd, Check::Drive,
     "  CmdHlpr:mrkPdMissing:setVXDPassthruCmd:rval=%d CtrlId=%d \n"},
    {"startPhysicalDeviceLocate", op::START_PD_LOCATE, 0, 0, lib::PD_LOCATE_START, Path::SetDcmd, Check::Drive,
     "  CmdHlpr:startPdLocate:setVXDPassthruCmd:rval=%d CtrlId=%d \n"},
    {"stopPhysicalDeviceLocate", op::STOP_PD_LOCATE, 0, 0, lib::PD_LOCATE_STOP, Path::SetDcmd, Check::Drive,
     "  CmdHlpr:stopPdLocate:setVXDPassthruCmd:rval=%d CtrlId=%d \n"},
    {"preparePhysicalDeviceRemoval", op::PREPARE_PD_REMOVAL, 0, 0, lib::PD_PREPARE_REMOVAL, Path::SetDcmd, Check::Drive,
     "  CmdHlpr:prepPdRemoval:setVXDPassthruCmd:rval=%d CtrlId=%d \n"},
    {"undoPhysicalDeviceRemoval", op::UNDO_PD_REMOVAL, 0, 0, lib::PD_UNDO_REMOVAL, Path::SetDcmd, Check::Drive,
     "  CmdHlpr:undoPdRemoval:setVXDPassthruCmd:rval=%d CtrlId=%d \n"},
    {"startPDClear", op::START_PD_CLEAR, 0, 0, lib::PD_CLEAR_START, Path::SetDcmd, Check::Drive,
     "  CmdHlpr:startPDClear:setVXDPassthruCmd:rval=%d CtrlId=%d \n"},
    {"stopPDClear", op::STOP_PD_CLEAR, 0, 0, lib::PD_CLEAR_STOP, Path::SetDcmd, Check::Drive,
     "  CmdHlpr:stopPDClear:setVXDPassthruCmd:rval=%d CtrlId=%d \n"},
    {"startRebuild", op::START_REBUILD, 0, 0, lib::PD_REBUILD_START, Path::SetDcmd, Check::Drive,
     "  CmdHlpr:startRbld:setVXDPassthruCmd:rval=%d CtrlId=%d \n"},
    {"stopRebuild", op::STOP_REBUILD, 0, 0, lib::PD_REBUILD_STOP, Path::SetDcmd, Check::Drive,
     "  CmdHlpr:stopRbld:setVXDPassthruCmd:rval=%d CtrlId=%d \n"},
    {"pauseRebuild", op::PAUSE_RESUME_REBUILD, 0, 0, DCMD_ONLY, Path::SetDcmd, Check::Drive,
     "  CmdHlpr:pauseRbld:setVXDPassthruCmd:rval=%d CtrlId=%d \n"},
    {"resumeRebuild", op::PAUSE_RESUME_REBUILD, 0, 0, DCMD_ONLY, Path::SetDcmd, Check::Drive,
     "  CmdHlpr:resumeRbld:setVXDPassthruCmd:rval=%d CtrlId=%d \n"},
    {"startCopyback", op::START_COPYBACK, 0, 0, DCMD_ONLY, Path::SetDcmd, Check::Drive,
     "  CmdHlpr:startCopyback:setVXDPassthruCmd:rval=%d CtrlId=%d \n"},
    {"stopCopyback", op::STOP_COPYBACK, 0, 0, DCMD_ONLY, Path::SetDcmd, Check::Drive,
     "  CmdHlpr:stopCopyback:setVXDPassthruCmd:rval=%d CtrlId=%d \n"},
    {"pauseCopyback", op::PAUSE_RESUME_COPYBACK, 0, 0, DCMD_ONLY, Path::SetDcmd, Check::Drive,
     "  CmdHlpr:pauseCopyback:setVXDPassthruCmd:rval=%d CtrlId=%d \n"},
    {"resumeCopyback", op::PAUSE_RESUME_COPYBACK, 0, 0, DCMD_ONLY, Path::SetDcmd, Check::Drive,
     "  CmdHlpr:resumeCopyback:setVXDPassthruCmd:rval=%d CtrlId=%d \n"},
    {"stopPhysicalDeviceErase", op::STOP_PD_ERASE, 0, 0, DCMD_ONLY, Path::SetDcmd, Check::Drive,
     "  CmdHlpr:stopPdErase:setVXDPassthruCmd:rval=%d CtrlId=%d"},
    {"startPhysicalDeviceEraseReprovision", op::START_PD_ERASE_REPROVISION, 0, 0, DCMD_ONLY, Path::SetDcmd,
     Check::Drive, "  CmdHlpr:startPdRepro:setVXDPassthruCmd:rval=%d CtrlId=%d"},
    {"startPhysicalDeviceEraseRecovery", op::START_PD_ERASE_RECOVERY, 0, 0, DCMD_ONLY, Path::SetDcmd, Check::Drive,
     "  CmdHlpr:startPdEraseRecov:setVXDPassthruCmd:rval=%d CtrlId=%d"},
    {"formatPD", 0, 0, 0, lib::FORMAT_PD, Path::SetDcmdAlways, Check::Drive,
     "  CmdHlpr:formatPD:setVXDPassthruCmd:rval=%d CtrlId=%d \n"},
    {"convertPDToEPD", op::CONVERT_PD_TO_EPD, 0, 0, DCMD_ONLY, Path::SetDcmd, Check::Drive,
     "  CmdHlpr:convertPDToEPD:setVXDPassthruCmd:rval=%d CtrlId=%d \n"},
    {"recoverFailedNVMeDrive", op::RECOVER_FAILED_NVME_DRIVE, 1, sizes::NVME_RECOVERY, DCMD_ONLY, Path::SetCmd,
     Check::Controller, "  CmdHlpr:recoverFailedNVMeDrive:getVXDPassthruCmd:rval=%d ctrlId= %d \n"},
};

template <typename Fill>
int run(RowIndex index, uint32_t controllerId, uint16_t deviceId, void* data, const char* serverId, const char* session,
        Fill fill)
{
    return ctlstore::runRow(ROWS[index], controllerId, deviceId, data, serverId, session, fill);
}

uint16_t word(const void* p, unsigned offset)
{
    const uint8_t* b = static_cast<const uint8_t*>(p) + offset;
    return uint16_t(b[0] | b[1] << 8);
}

// A drive reference in mailbox word 0 and, on the library form, the device
// id at 8 and the sequence number at 10.
int referenced(RowIndex index, uint32_t controllerId, uint16_t deviceId, uint16_t sequenceNumber, const char* serverId,
               const char* session, int byte4 = -1)
{
    return run(index, controllerId, deviceId, nullptr, serverId, session, [&](SlotCommand& c) {
        c.mailboxReference(deviceId, sequenceNumber);
        c.parameterWord(8, deviceId);
        c.parameterWord(10, sequenceNumber);
        if (byte4 >= 0) c.mailbox[4] = uint8_t(byte4);
        return 0;
    });
}

// A drive's information, read through the cache.
int readInfo(uint32_t controllerId, uint16_t deviceId, _QX_PD_INFO& info, const char* serverId, const char* session)
{
    std::memset(&info, 0, sizeof info);
    return getPhysicalDeviceInfo(controllerId, deviceId, &info, serverId, session);
}

// A SCSI read of what a drive tells of itself (LUNs, inquiry pages, log
// pages, identify data): frame, target, CDB and send, kept until the
// drive's next event; `answer` is called with the frame after the send.
template <typename Answer>
int driveScsi(Slot& slot, uint16_t deviceId, uint8_t lun, uint32_t dataLength, std::initializer_list<uint8_t> cdb,
              bool deviceInPacket, const char* errorLine, Answer answer, uint16_t timeoutWord = 10)
{
    ScsiFrame frame(dataLength);
    if (!frame.allocated()) return LAYER_NO_MEMORY;
    frame.target(deviceId, 1, lun, timeoutWord);
    if (cdb.size() != 0) frame.cdb(cdb);
    SlotCommand command = frame.command();
    if (deviceInPacket) command.parameterWord(8, deviceId);
    const int status = slot.send(command, Path::DriveKept, errorLine, true);
    return answer(frame, status);
}

constexpr uint8_t ATA_IDENTIFY[] = {0xA1, 0x08, 0x0B, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xEC, 0x00, 0x00};

// The partition tables of a disk, read block by block through `readBlocks`.
// Marks: has a partition, is bootable. `gptSkipsReserved` and
// `stopAtBootable` are where the logical-drive and the drive probes differ.
struct PartitionMarks {
    bool partition = false;
    bool bootable = false;
};

const uint8_t RESERVED_TYPE[16] = {0x16, 0xE3, 0xC9, 0xE3, 0x5C, 0x0B, 0xB8, 0x4D,
                                   0x81, 0x7D, 0xF9, 0x2D, 0xF0, 0x02, 0x15, 0xAE};
const uint8_t EFI_SYSTEM_TYPE[16] = {0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11,
                                     0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B};

// The rules in which the logical-drive and the drive probes differ.
struct ProbeRules {
    bool protectiveNeedsStatusZero;  // the drive probe follows 0xEE only with status 0
    bool bootableEndsWalk;           // the drive probe answers at the first bootable entry
    bool skipReservedGpt;            // the logical-drive probe skips reserved-type entries
};
constexpr ProbeRules LD_RULES{false, false, true};
constexpr ProbeRules PD_RULES{true, true, false};

using BlockReader = int (*)(void* context, uint32_t block, uint16_t count, void* out, uint32_t bytes);

// Does a disk of `size` blocks of `blockSize` bytes carry partitions (or a
// boot partition)? LAYER_NO_DISK_LABEL when block 0 or the GPT header lacks
// its signature; a block size the walk cannot read is a failure, 2047.
int probePartitions(uint64_t size, uint32_t blockSize, BlockReader read, void* context, const ProbeRules& rules,
                    bool* out)
{
    namespace label = records::disk_label;
    *out = false;
    if (blockSize < 512 || blockSize > 4096) return LAYER_NO_OWN_LIBRARY;
    unsigned char sector[4096] = {};
    int status = read(context, 0, 1, sector, blockSize);
    if (status != 0) return status;
    if (records::get(sector, label::mbrSignature) != label::MBR_SIGNATURE) return LAYER_NO_DISK_LABEL;
    PartitionMarks marks;
    bool gpt = false;
    for (uint32_t i = 0; i < label::MBR_ENTRY_COUNT && !gpt; ++i) {
        const unsigned char* entry = sector + label::MBR_ENTRIES_OFFSET + i * label::MBR_ENTRY_SIZE;
        const uint64_t entryStatus = records::get(entry, label::mbr_entry::status);
        if (records::get(entry, label::mbr_entry::type) == label::MBR_PROTECTIVE &&
            (!rules.protectiveNeedsStatusZero || entryStatus == 0)) {
            gpt = true;
            break;
        }
        const bool inRange = records::get(entry, label::mbr_entry::startBlock) < size &&
                             records::get(entry, label::mbr_entry::blockCount) != 0;
        if (rules.bootableEndsWalk && entryStatus == label::MBR_BOOTABLE) {
            *out = true;
            return 0;
        }
        if (inRange) {
            marks.partition = true;
            if (entryStatus == label::MBR_BOOTABLE) marks.bootable = true;
        }
    }
    if (gpt) {
        std::memset(sector, 0, sizeof sector);
        status = read(context, 1, 1, sector, blockSize);
        if (status != 0) return status;
        if (std::memcmp(sector, "EFI PART", 8) != 0) return LAYER_NO_DISK_LABEL;
        const uint64_t entries = records::get(sector, label::gptEntryCount);
        const uint64_t blocks = (entries * label::GPT_ENTRY_SIZE + blockSize - 1) / blockSize;
        // A header asking for more than one read can carry is not a disk label.
        if (blocks > 0xFFFF || blocks * blockSize > 0x1000000) return LAYER_NO_DISK_LABEL;
        const uint32_t bytes = uint32_t(blocks * blockSize);
        unsigned char* array = static_cast<unsigned char*>(std::calloc(1, bytes ? bytes : 1));
        if (array == nullptr) return LAYER_NO_MEMORY;
        status = read(context, uint32_t(records::get(sector, label::gptEntriesBlock)), uint16_t(blocks), array, bytes);
        if (status != 0) {
            std::free(array);
            return status;
        }
        for (uint64_t i = 0; i < entries; ++i) {
            const unsigned char* entry = array + i * label::GPT_ENTRY_SIZE;
            const unsigned char* type = entry + label::gpt_entry::typeGuid.offset;
            if (rules.skipReservedGpt && std::memcmp(type, RESERVED_TYPE, 16) == 0) continue;
            if (std::memcmp(type, EFI_SYSTEM_TYPE, 16) == 0) {
                marks.bootable = true;
                if (rules.bootableEndsWalk) break;
                continue;
            }
            const uint64_t first = records::get(entry, label::gpt_entry::firstBlock);
            const uint64_t last = records::get(entry, label::gpt_entry::lastBlock);
            if (first < std::min(last, size) && last < size) marks.partition = true;
        }
        std::free(array);
    }
    *out = marks.partition || marks.bootable;
    return 0;
}

struct DiskContext {
    uint32_t controllerId;
    uint16_t id;
    const char* serverId;
    const char* session;
};

int readLdBlocks(void* context, uint32_t block, uint16_t count, void* out, uint32_t bytes)
{
    const DiskContext& d = *static_cast<DiskContext*>(context);
    return getLdLBAData(d.controllerId, d.id, out, block, count, bytes, d.serverId, d.session);
}

int readPdBlocks(void* context, uint32_t block, uint16_t count, void* out, uint32_t bytes)
{
    const DiskContext& d = *static_cast<DiskContext*>(context);
    return getPDLBAData(d.controllerId, d.id, out, block, count, bytes, d.serverId, d.session);
}

// The LUN report: the LUNs the drive answers for, in order.
int lunReport(Slot& slot, uint16_t deviceId, unsigned char** list, uint32_t* listLength)
{
    *list = nullptr;
    *listLength = 0;
    uint32_t length = 0;
    const char* errorLine = "  CmdHlpr:getPDLUNReport:getVXCmd:rval=%d CtrlId=%d \n";
    int status = driveScsi(slot, deviceId, 0, 16, {0xA0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0}, true, errorLine,
                           [&](ScsiFrame& frame, int sent) {
                               const unsigned char* a = frame.data();
                               length = uint32_t(a[0]) << 24 | uint32_t(a[1]) << 16 | uint32_t(a[2]) << 8 | a[3];
                               return sent;
                           });
    if (status != 0 || length == 0) return status;
    // The CDB carries the allocation length in one byte.
    if (length > 0xF7) length = 0xF0;
    const uint32_t whole = length + 8;
    status = driveScsi(slot, deviceId, 0, whole, {0xA0, 0, 0, 0, 0, 0, 0, 0, 0, uint8_t(whole), 0, 0}, false, errorLine,
                       [&](ScsiFrame& frame, int sent) {
                           if (sent != 0) return sent;
                           *list = static_cast<unsigned char*>(std::malloc(whole));
                           if (*list == nullptr) return int(LAYER_NO_MEMORY);
                           std::memcpy(*list, frame.data(), whole);
                           *listLength = length;
                           return 0;
                       });
    return status;
}

void logListCounts(uint32_t controllerId, uint32_t size, uint32_t count)
{
    logMsg(DEBUG, "  CmdHlpr:getPdList:CtrlId=%d, pdList->size=%d PDcount=%d \n", static_cast<int>(controllerId),
           static_cast<int>(size), static_cast<int>(count));
}

void logListRead(uint32_t controllerId, const void* list, uint32_t length)
{
    logListCounts(controllerId, uint32_t(records::get(list, pd_list::totalSize)),
                  length >= 8 ? uint32_t(records::get(list, pd_list::count)) : 0);
}

// The drive list in its two reads (both forms share one cache entry: the
// DCMD opcode and a zero key); *length is the length read last.
// `dcmd` is what the slot's controller takes, asked once per list read.
int readPhysicalDevicesList(Slot& slot, bool dcmd, void** list, uint32_t* length)
{
    if (list == nullptr) return LAYER_NULL_ARGUMENT;
    const uint32_t controllerId = slot.controllerId();
    const uint32_t first = dcmd ? DCMD_FIRST_READ : LIBRARY_FIRST_READ;
    *list = std::calloc(1, first);
    if (*list == nullptr) return LAYER_NO_MEMORY;
    *length = first;
    SlotCommand command = dcmd ? ctlstore::transfer(op::GET_PD_LIST, 2, first, *list)
                               : ctlstore::libraryCommand(lib::CTRL_PD_LIST, first, *list);
    command.cacheOpcode = op::GET_PD_LIST;
    int status = slot.send(command, Path::Cached, nullptr, false);
    if (status != 0) return status;
    if (!dcmd && records::get(*list, pd_list::count) == 0) return 0;
    status = ctlstore::readWholeList(
        list, first, first, length,
        [&](void* buffer, uint32_t size) {
            command.length = size;
            command.data = buffer;
            return slot.send(command, Path::Cached, "  CmdHlpr:getPdList:getVXDPassthruCmd:rval=%d CtrlId=%d \n", true);
        },
        [](const void* read) { return uint32_t(records::get(read, pd_list::totalSize)); });
    if (*list == nullptr) return status;
    logListRead(controllerId, *list, *length);
    return status;
}

int readPhysicalDevicesList(uint32_t controllerId, void** list, uint32_t* length, const char* serverId,
                            const char* session)
{
    Slot slot("getPhysicalDevicesList", controllerId, serverId, session);
    if (slot.check() != 0) return slot.check();
    return readPhysicalDevicesList(slot, slot.takesDcmd(), list, length);
}

// Whether the first `length` bytes of a drive list name the device id. The
// walk stops at the length read: an event between the list's two reads may
// leave a size word naming entries that were never read.
bool listsDevice(const void* list, uint32_t length, uint16_t deviceId)
{
    uint32_t size = length >= pd_list::HEADER_SIZE ? uint32_t(records::get(list, pd_list::totalSize)) : 0;
    if (size > length) size = length;
    const uint32_t count = size >= pd_list::HEADER_SIZE ? uint32_t(records::get(list, pd_list::count)) : 0;
    for (uint32_t i = 0; i < count && pd_list::entryOffset(i + 1) <= size; ++i)
        if (records::get(records::at(list, pd_list::entryOffset(i)), pd_list::entry::deviceId) == deviceId) return true;
    return false;
}

// A drive looked up in the cached list where it lies. It answers only where
// the list's two cached reads would both have been answered from the same
// entry, with the same bytes: the first read's length held, the size the
// header claims (at least that length, at most what a list is grown to)
// held too. Anything else is left to the reads themselves.
struct CachedDriveLookup {
    uint16_t deviceId;
    uint32_t first;
    bool dcmd;
    bool listed = false;
    bool whole = false;  // the walk went over the whole list, not its first read alone
    uint32_t size = 0, count = 0;
};

int lookUpCachedDrive(const void* data, uint32_t held, void* context)
{
    CachedDriveLookup& lookup = *static_cast<CachedDriveLookup*>(context);
    if (held < lookup.first) return 0;
    // A library list without drives ends with its first read.
    if (!lookup.dcmd && records::get(data, pd_list::count) == 0) {
        lookup.listed = listsDevice(data, lookup.first, lookup.deviceId);
        return 1;
    }
    uint32_t want = uint32_t(records::get(data, pd_list::totalSize));
    if (want < lookup.first) want = lookup.first;
    if (want > ctlstore::MAX_LIST_SIZE || want > held) return 0;
    lookup.listed = listsDevice(data, want, lookup.deviceId);
    lookup.whole = true;
    lookup.size = uint32_t(records::get(data, pd_list::totalSize));
    lookup.count = want >= pd_list::HEADER_SIZE ? uint32_t(records::get(data, pd_list::count)) : 0;
    return 1;
}

}  // namespace

extern "C" {

int getPhysicalDevicesList(uint32_t controllerId, void** list, const char* serverId, const char* session)
{
    uint32_t length = 0;
    return readPhysicalDevicesList(controllerId, list, &length, serverId, session);
}

// Every drive slot asks this first, mostly of a warm list: the drive is
// then looked up in the cached list in place, with no copy of the list and
// nothing allocated; a list that is not cached, or stale, is read as the
// drive-list slot reads it.
int validatePDId(uint32_t controllerId, uint16_t deviceId, const char* serverId, const char* session)
{
    // The id is looked up in the list as the cache holds it, fresh reads or
    // not: the list tells only whether the drive is there, and the drive's
    // own record, read next (fresh where asked), decides the rest; a drive
    // the cached list lacks yet is refused, with nothing sent.
    const utils::FreshReads::SetAside listed;
    Slot slot("getPhysicalDevicesList", controllerId, serverId, session);
    const bool dcmd = slot.check() == 0 && slot.takesDcmd();
    CachedDriveLookup lookup{deviceId, dcmd ? DCMD_FIRST_READ : LIBRARY_FIRST_READ, dcmd};
    static const uint8_t LIST_KEY[12] = {};
    if (slot.check() == 0 && lookAtCachedAnswer(controllerId, op::GET_PD_LIST, LIST_KEY, slot.serverNumber(), session,
                                                lookUpCachedDrive, &lookup) != 0) {
        if (lookup.whole) logListCounts(controllerId, lookup.size, lookup.count);
        return lookup.listed ? 0 : LAYER_NOT_IN_LIST;
    }
    void* list = nullptr;
    uint32_t length = 0;
    int status = slot.check() != 0 ? slot.check() : readPhysicalDevicesList(slot, dcmd, &list, &length);
    if (status == 0) status = listsDevice(list, length, deviceId) ? 0 : LAYER_NOT_IN_LIST;
    freePhysicalDevicesListMem(list);
    return status;
}

int getVPDData(uint32_t controllerId, void* out256, uint8_t page, const char* serverId, const char* session)
{
    return run(VPD_PAGE, controllerId, 0, out256, serverId, session, [&](SlotCommand& c) {
        c.mailbox[0] = page;
        return 0;
    });
}

int getPhysicalDeviceInfo(uint32_t controllerId, uint16_t deviceId, struct _QX_PD_INFO* out, const char* serverId,
                          const char* session)
{
    Slot slot("getPhysicalDeviceInfo", controllerId, serverId, session, false);
    if (slot.check() != 0) return slot.check();
    const int valid = validatePDId(controllerId, deviceId, serverId, session);
    if (valid != 0) return valid;
    if (out == nullptr) return LAYER_NULL_ARGUMENT;
    SlotCommand command = ctlstore::commandOf(op::GET_PD_INFO, lib::PD_INFO, 2, records::qx_pd_info::SIZE, out);
    command.mailboxWord(0, deviceId);
    command.parameterWord(8, deviceId);
    const char* errorLine = "  CmdHlpr:getPdInfo:getVXDPassthruCmd:rval=%d CtrlId=%d \n";
    if (!slot.takesDcmd()) return slot.send(command, Path::Cached, errorLine, true);
    // A busy answer is asked again as often as the repository allows.
    constexpr int BUSY = 50;
    int status = slot.send(command, Path::Cached, nullptr, false);
    if (status == BUSY) {
        const std::clock_t started = std::clock();
        for (uint16_t retry = 0; retry < getRepositoryRetryCount() && status != 0; ++retry) {
            repositorySleep(500);
            status = slot.send(command, Path::Cached, nullptr, false);
        }
        logMsg(DEBUG, "  CmdHlpr:getPdInfo:CtrlId=%d: PdId=%d Time taken for QX_PD_INFO retry =%d, nRetVal=%d\n",
               static_cast<int>(controllerId), deviceId, static_cast<int>(std::clock() - started), status);
    }
    if (status != 0) logMsg(ERROR, errorLine, status, static_cast<int>(controllerId));
    return status;
}

int getPhysicalDeviceProgress(uint32_t controllerId, uint16_t deviceId, struct _QX_PD_PROGRESS* out,
                              const char* serverId, const char* session)
{
    if (out != nullptr) std::memset(out, 0, records::qx_pd_progress::SIZE);
    return run(PD_PROGRESS, controllerId, deviceId, out, serverId, session, [&](SlotCommand& c) {
        c.mailboxWord(0, deviceId);
        c.parameterWord(8, deviceId);
        return 0;
    });
}

int getPdSMARTInfo(uint32_t controllerId, uint16_t deviceId, void* out32, const char* serverId, const char* session)
{
    if (out32 != nullptr) std::memset(out32, 0, smart::SIZE);
    const int status = run(SMART, controllerId, deviceId, out32, serverId, session, [&](SlotCommand& c) {
        c.mailboxWord(0, deviceId);
        return 0;
    });
    if (status != 0)
        logMsg(ERROR, "  CndHlpr:getPdSMARTInfo:getVXDPassthruCmd:rval=%d PD_ID = %d \n", status, deviceId);
    return status;
}

int getPDInfoForVolatileData(uint32_t controllerId, uint16_t deviceId, struct _QX_PD_INFO* out, const char* serverId,
                             const char* session)
{
    return run(VOLATILE_INFO, controllerId, deviceId, out, serverId, session, [&](SlotCommand& c) {
        c.mailboxWord(0, deviceId);
        return 0;
    });
}

// Only controllers without DCMD frames answer these two.
int getDDInfo(uint32_t controllerId, void* out22, const char* serverId, const char* session)
{
    return run(DD_INFO, controllerId, 0, out22, serverId, session, [&](SlotCommand&) {
        return ctlstore::takesDcmd(controllerId, serverId, session) ? int(LAYER_NOT_AVAILABLE) : 0;
    });
}

int getSSDInfo(uint32_t controllerId, uint16_t deviceId, void* out20, const char* serverId, const char* session)
{
    return run(SSD_INFO, controllerId, deviceId, out20, serverId, session, [&](SlotCommand& c) {
        c.parameterWord(8, deviceId);
        return ctlstore::takesDcmd(controllerId, serverId, session) ? int(LAYER_NOT_AVAILABLE) : 0;
    });
}

int getPDsInLD(uint32_t controllerId, uint16_t targetId, void* out516, const char* serverId, const char* session)
{
    return run(PDS_IN_LD, controllerId, 0, out516, serverId, session, [&](SlotCommand& c) {
        c.parameterByte(10, uint8_t(targetId));
        return 0;
    });
}

int getPDDistributionForPD(uint32_t controllerId, uint8_t deviceId, void* out10804, const char* serverId,
                           const char* session)
{
    return run(DISTRIBUTION, controllerId, deviceId, out10804, serverId, session, noFill);
}

int makeGlobalHotSpare(uint32_t controllerId, uint16_t deviceId, uint16_t sequenceNumber, const char* serverId,
                       const char* session)
{
    unsigned char spare[records::qx_spare::SIZE] = {};
    return run(MAKE_GLOBAL_SPARE, controllerId, deviceId, spare, serverId, session, [&](SlotCommand& c) {
        records::put(spare, records::qx_spare::deviceId, deviceId);
        records::put(spare, records::qx_spare::sequenceNumber, sequenceNumber);
        // The library form carries the reference alone, without data.
        if (!ctlstore::takesDcmd(controllerId, serverId, session))
            c = ctlstore::libraryCommand(lib::PD_MAKE_GLOBAL_SPARE, 0, nullptr);
        c.parameterWord(8, deviceId);
        c.parameterWord(10, sequenceNumber);
        return 0;
    });
}

int makeDedicatedHotSpare(uint32_t controllerId, uint16_t deviceId, uint16_t sequenceNumber, uint8_t arrayCount,
                          const uint16_t* arrayRefs, const char* serverId, const char* session)
{
    namespace spare_record = records::qx_spare;
    unsigned char spare[spare_record::SIZE] = {};
    unsigned char data[sizes::DEDICATED_SPARE_DATA] = {};
    return run(MAKE_DEDICATED_SPARE, controllerId, deviceId, spare, serverId, session, [&](SlotCommand& c) {
        // The records hold 16 arrays; more would be cut silently.
        if (arrayCount > sizes::MAX_SPARE_ARRAYS) return int(LAYER_MISSING_ARGUMENT);
        if (arrayCount != 0 && arrayRefs == nullptr) return int(LAYER_NULL_ARGUMENT);
        records::put(spare, spare_record::deviceId, deviceId);
        records::put(spare, spare_record::sequenceNumber, sequenceNumber);
        records::put(spare, spare_record::dedicated, 1);
        records::put(spare, spare_record::arrayCount, arrayCount);
        data[0] = arrayCount;
        for (uint32_t i = 0; i < arrayCount; ++i) {
            records::put(spare, records::u16(spare_record::arrayRefs.entry(i), "ref"), arrayRefs[i]);
            records::put(data, records::u16(1 + 2 * i, "ref"), arrayRefs[i]);
        }
        if (!ctlstore::takesDcmd(controllerId, serverId, session))
            c = ctlstore::libraryCommand(lib::PD_MAKE_DEDICATED_SPARE, sizeof data, data);
        c.parameterWord(8, deviceId);
        c.parameterWord(10, sequenceNumber);
        return 0;
    });
}

int removeHotSpare(uint32_t controllerId, uint16_t deviceId, uint16_t sequenceNumber, const char* serverId,
                   const char* session)
{
    return referenced(REMOVE_SPARE, controllerId, deviceId, sequenceNumber, serverId, session);
}

int secureJBOD(uint32_t controllerId, uint16_t deviceId, uint16_t sequenceNumber, const char* serverId,
               const char* session)
{
    return referenced(SECURE_JBOD, controllerId, deviceId, sequenceNumber, serverId, session);
}

int setPDState(uint32_t controllerId, uint16_t deviceId, uint16_t sequenceNumber, uint16_t newState,
               const char* serverId, const char* session)
{
    return run(SET_STATE, controllerId, deviceId, nullptr, serverId, session, [&](SlotCommand& c) {
        c.mailboxReference(deviceId, sequenceNumber);
        c.mailboxWord(2, newState);
        // Online and offline have library commands of their own.
        const opcodes::LibraryCommand form = newState == 0x10   ? lib::PD_STATE_10
                                             : newState == 0x18 ? lib::PD_STATE_18
                                                                : lib::PD_SET_STATE;
        c.libType = form.type;
        c.libCommand = form.command;
        c.parameterWord(8, deviceId);
        c.parameterWord(10, sequenceNumber);
        if (form == lib::PD_SET_STATE) c.parameterByte(16, uint8_t(newState));
        return 0;
    });
}

int replaceMissingPhysicalDevice(uint32_t controllerId, const struct _QX_PD_REF* ref, uint16_t deviceId,
                                 uint16_t arrayRef, uint8_t row, const char* serverId, const char* session)
{
    return run(REPLACE_MISSING, controllerId, deviceId, nullptr, serverId, session, [&](SlotCommand& c) {
        if (ref == nullptr) return int(LAYER_NULL_ARGUMENT);
        std::memcpy(c.mailbox, ref, 4);
        c.mailboxWord(2, arrayRef);
        c.mailbox[6] = row;
        return 0;
    });
}

int markPhysicalDeviceMissing(uint32_t controllerId, const struct _QX_PD_REF* ref, uint16_t deviceId,
                              uint16_t sequenceNumber, const char* serverId, const char* session)
{
    return run(MARK_MISSING, controllerId, deviceId, nullptr, serverId, session, [&](SlotCommand& c) {
        if (ref == nullptr) return int(LAYER_NULL_ARGUMENT);
        std::memcpy(c.mailbox, ref, 4);
        c.parameterWord(8, deviceId);
        c.parameterWord(10, sequenceNumber);
        return 0;
    });
}

int startPhysicalDeviceLocate(uint32_t controllerId, uint16_t deviceId, uint16_t seconds, const char* serverId,
                              const char* session)
{
    return run(START_LOCATE, controllerId, deviceId, nullptr, serverId, session, [&](SlotCommand& c) {
        c.mailboxWord(0, deviceId);
        c.mailboxWord(1, seconds);
        c.parameterWord(8, deviceId);
        c.parameterByte(16, uint8_t(seconds));
        return 0;
    });
}

int stopPhysicalDeviceLocate(uint32_t controllerId, uint16_t deviceId, const char* serverId, const char* session)
{
    return run(STOP_LOCATE, controllerId, deviceId, nullptr, serverId, session, [&](SlotCommand& c) {
        c.mailboxWord(0, deviceId);
        c.parameterWord(8, deviceId);
        return 0;
    });
}

#define ZALTRA_REFERENCED_SLOT(name, row, byte4)                                                      \
    int name(uint32_t controllerId, uint16_t deviceId, uint16_t sequenceNumber, const char* serverId, \
             const char* session)                                                                     \
    {                                                                                                 \
        return referenced(row, controllerId, deviceId, sequenceNumber, serverId, session, byte4);     \
    }
ZALTRA_REFERENCED_SLOT(preparePhysicalDeviceRemoval, PREPARE_REMOVAL, -1)
ZALTRA_REFERENCED_SLOT(undoPhysicalDeviceRemoval, UNDO_REMOVAL, -1)
ZALTRA_REFERENCED_SLOT(startPDClear, START_CLEAR, -1)
ZALTRA_REFERENCED_SLOT(stopPDClear, STOP_CLEAR, -1)
ZALTRA_REFERENCED_SLOT(startRebuild, START_REBUILD, -1)
ZALTRA_REFERENCED_SLOT(stopRebuild, STOP_REBUILD, -1)
ZALTRA_REFERENCED_SLOT(pauseRebuild, PAUSE_REBUILD, 0)
ZALTRA_REFERENCED_SLOT(resumeRebuild, RESUME_REBUILD, 1)
ZALTRA_REFERENCED_SLOT(stopCopyback, STOP_COPYBACK, -1)
ZALTRA_REFERENCED_SLOT(pauseCopyback, PAUSE_COPYBACK, 0)
ZALTRA_REFERENCED_SLOT(resumeCopyback, RESUME_COPYBACK, 1)
ZALTRA_REFERENCED_SLOT(stopPhysicalDeviceErase, STOP_ERASE, -1)
ZALTRA_REFERENCED_SLOT(startPhysicalDeviceEraseReprovision, ERASE_REPROVISION, -1)
ZALTRA_REFERENCED_SLOT(startPhysicalDeviceEraseRecovery, ERASE_RECOVERY, -1)
#undef ZALTRA_REFERENCED_SLOT

int startCopyback(uint32_t controllerId, uint16_t sourceId, const struct _QX_PD_REF* source, uint16_t destinationId,
                  const struct _QX_PD_REF* destination, const char* serverId, const char* session)
{
    const int valid = validatePDId(controllerId, destinationId, serverId, session);
    if (valid != 0) return valid;
    return run(START_COPYBACK, controllerId, sourceId, nullptr, serverId, session, [&](SlotCommand& c) {
        if (source == nullptr || destination == nullptr) return int(LAYER_NULL_ARGUMENT);
        std::memcpy(c.mailbox, destination, 4);
        std::memcpy(c.mailbox + 4, source, 4);
        return 0;
    });
}

int formatPD(uint32_t controllerId, uint16_t deviceId, const char* serverId, const char* session)
{
    return run(FORMAT, controllerId, deviceId, nullptr, serverId, session, [&](SlotCommand& c) {
        c.parameterWord(8, deviceId);
        return 0;
    });
}

int convertPDToEPD(uint32_t controllerId, const struct _QX_PD_REF* ref, const char* serverId, const char* session)
{
    if (ref == nullptr) return LAYER_NULL_ARGUMENT;
    return run(CONVERT_TO_EPD, controllerId, word(ref, 0), nullptr, serverId, session, [&](SlotCommand& c) {
        std::memcpy(c.mailbox, ref, 4);
        return 0;
    });
}

int recoverFailedNVMeDrive(uint32_t controllerId, const void* record16, uint8_t flag, const char* serverId,
                           const char* session)
{
    return run(RECOVER_NVME, controllerId, 0, const_cast<void*>(record16), serverId, session, [&](SlotCommand& c) {
        c.mailbox[0] = flag;
        return 0;
    });
}

// Erase and sanitize name the drive by the reference its information holds.
static int eraseOrSanitize(const char* name, uint32_t controllerId, uint16_t deviceId, const char* serverId,
                           const char* session, const char* infoLine, const char* sendLine,
                           void (*fill)(SlotCommand&, const void*), const void* arguments)
{
    Slot slot(name, controllerId, serverId, session, false);
    if (slot.check() != 0) return slot.check();
    const int valid = validatePDId(controllerId, deviceId, serverId, session);
    if (valid != 0) return valid;
    _QX_PD_INFO info;
    const int status = readInfo(controllerId, deviceId, info, serverId, session);
    if (status != 0) {
        logMsg(ERROR, infoLine, status, static_cast<int>(controllerId), deviceId);
        return status;
    }
    SlotCommand command = ctlstore::transfer(0, 0, 0, nullptr);
    command.mailboxReference(deviceId, uint16_t(records::get(info.bytes, records::qx_pd_info::sequenceNumber)));
    fill(command, arguments);
    const int sent = slot.send(command, Path::SetCmd, nullptr, false);
    if (sent != 0) logMsg(ERROR, sendLine, sent, static_cast<int>(controllerId), deviceId);
    return sent;
}

int startPhysicalDeviceErase(uint32_t controllerId, uint16_t deviceId, uint8_t eraseMode, const char* serverId,
                             const char* session)
{
    return eraseOrSanitize(
        "startPhysicalDeviceErase", controllerId, deviceId, serverId, session,
        "  CmdHlpr:startPdErase:getPdInfo:rval=%d CtrlId=%d : PD_ID =%d ",
        "  CmdHlpr:startPdErase:setVXCmd:rval=%d CtrlId=%d : PD_ID =%d ",
        [](SlotCommand& c, const void* mode) {
            c.opcode = op::START_PD_ERASE;
            c.mailbox[4] = *static_cast<const uint8_t*>(mode);
            c.mailbox[5] = 0x64;
            c.mailbox[6] = 0x55;
        },
        &eraseMode);
}

struct SanitizeArguments {
    uint32_t controllerId;
    uint16_t deviceId;
    uint8_t bits, overwriteCount, invert, ause;
};

int startPhysicalDeviceSanitize(uint32_t controllerId, uint16_t deviceId, uint8_t sanitizeBits, uint8_t ause,
                                const char* serverId, const char* session)
{
    const SanitizeArguments a{controllerId, deviceId, sanitizeBits, 0, 0, ause};
    return eraseOrSanitize(
        "startPhysicalDeviceSanitize", controllerId, deviceId, serverId, session,
        "  CmdHlpr:startPdSantize:getPdInfo:rval=%d CtrlId=%d : PD_ID =%d ",
        "  CmdHlpr:startPdSantize:setVXCmd:rval=%d CtrlId=%d, PD_ID=%d ",
        [](SlotCommand& c, const void* p) {
            const auto& a = *static_cast<const SanitizeArguments*>(p);
            c.opcode = op::START_PD_ERASE;
            c.mailbox[4] = uint8_t(a.bits | 0x40);
            c.mailbox[7] = a.ause;
            logMsg(DEBUG, "  CmdHlpr:startPdSantize:CtrlId=%d, PD_ID=%d bitMaskForSanitize= %x nAUSE=%d\n",
                   static_cast<int>(a.controllerId), a.deviceId, c.mailbox[4], a.ause);
        },
        &a);
}

int startPhysicalDeviceSanitizeExt(uint32_t controllerId, uint16_t deviceId, uint8_t sanitizeBits,
                                   uint8_t overwriteCount, uint8_t invert, uint8_t ause, const char* serverId,
                                   const char* session)
{
    const SanitizeArguments a{controllerId, deviceId, sanitizeBits, overwriteCount, invert, ause};
    return eraseOrSanitize(
        "startPhysicalDeviceSanitizeExt", controllerId, deviceId, serverId, session,
        "  CmdHlpr:startPdSantize:getPdInfo:rval=%d CtrlId=%d : PD_ID =%d ",
        "  CmdHlpr:startPdSantize:setVXCmd:rval=%d CtrlId=%d, PD_ID=%d ",
        [](SlotCommand& c, const void* p) {
            const auto& a = *static_cast<const SanitizeArguments*>(p);
            c.opcode = op::START_PD_SANITIZE;
            c.mailbox[4] = uint8_t(a.bits | 0x40);
            const bool counted = a.overwriteCount >= 1 && a.overwriteCount <= 31;
            c.mailbox[5] = counted && a.invert <= 1 && a.ause <= 1
                               ? uint8_t(a.ause | a.overwriteCount << 1 | a.invert << 6)
                               : a.ause;
            if (counted) {
                const uint8_t pattern[4] = {0xAA, 0x55, 0xCC, 0x33};
                std::memcpy(c.mailbox + 6, pattern, sizeof pattern);
            }
            logMsg(DEBUG,
                   "  CmdHlpr:startPdSantizeExt:CtrlId=%d, PD_ID=%d bitMaskForSanitize= 0%x bitMaskbB_5=0x%x "
                   "nAUSE=%d nOverwriteCount=%d invert=%d\n",
                   static_cast<int>(a.controllerId), a.deviceId, c.mailbox[4], c.mailbox[5], a.ause, a.overwriteCount,
                   a.invert);
        },
        &a);
}

int getSupportedVPDPageList(uint32_t controllerId, uint16_t deviceId, void* out32, const char* serverId,
                            const char* session, uint8_t lun)
{
    Slot slot("getSupportedVPDPageList", controllerId, serverId, session, false);
    if (slot.check() != 0) return slot.check();
    if (out32 == nullptr) return LAYER_NULL_ARGUMENT;
    return driveScsi(slot, deviceId, lun, sizes::VPD_PAGE_LIST, {0x12, 0x01, 0x00, 0x00, 0x20, 0x00}, true,
                     "  CmdHlpr:getSupptdVPDPageList:getVXScsiPassthruCmd:rval=%d CtrlId=%d \n",
                     [&](ScsiFrame& frame, int status) {
                         if (status == 0) std::memcpy(out32, frame.data(), sizes::VPD_PAGE_LIST);
                         return status;
                     });
}

int getPDLUNInfo(uint32_t controllerId, uint16_t deviceId, uint16_t driveKind, uint8_t lun, const char* serverId,
                 const char* session)
{
    Slot slot("getPDLUNInfo", controllerId, serverId, session, false);
    if (slot.check() != 0) return slot.check();
    ScsiFrame frame(128);
    if (!frame.allocated()) return LAYER_NO_MEMORY;
    frame.target(deviceId, 1, lun, 6);
    if (driveKind == 3)
        frame.cdb({ATA_IDENTIFY[0], ATA_IDENTIFY[1], ATA_IDENTIFY[2], ATA_IDENTIFY[3], ATA_IDENTIFY[4], ATA_IDENTIFY[5],
                   ATA_IDENTIFY[6], ATA_IDENTIFY[7], ATA_IDENTIFY[8], ATA_IDENTIFY[9], ATA_IDENTIFY[10],
                   ATA_IDENTIFY[11]});
    else if (driveKind == 2 || driveKind == 5)
        frame.cdb({0x12, 0x00, 0x00, 0x00, 0x80, 0x00});
    const int status = slot.send(frame.command(), Path::DriveKept, nullptr, false);
    logMsg(status == 0 ? DEBUG : ERROR, "  CmdHlpr:getPDLUNInfo:rval=%d CtrlId=%d \n", status, static_cast<int>(controllerId));
    return status;
}

int getPDLUNReport(uint32_t controllerId, uint16_t deviceId, uint16_t driveKind, void*, const char* serverId,
                   const char* session, uint8_t* lun)
{
    Slot slot("getPDLUNReport", controllerId, serverId, session, false);
    if (slot.check() != 0) return slot.check();
    if (lun == nullptr) return LAYER_NULL_ARGUMENT;
    unsigned char* list = nullptr;
    uint32_t length = 0;
    int status = lunReport(slot, deviceId, &list, &length);
    if (status != 0) return status;
    for (uint32_t at = 8; at + 8 <= length + 8; at += 8) {
        status = getPDLUNInfo(controllerId, deviceId, driveKind, list[at + 1], serverId, session);
        if (status == 0) {
            *lun = list[at + 1];
            break;
        }
    }
    std::free(list);
    return status;
}

int getPhysicalDeviceSerialNumber(uint32_t controllerId, uint16_t deviceId, uint16_t driveKind, char* out,
                                  uint32_t outLength, const char* serverId, const char* session)
{
    constexpr int NO_SERIAL = 45;
    constexpr uint8_t SERIAL_PAGE = 0x80;
    const char* name = "getPhysicalDeviceSerialNumber";
    Slot slot(name, controllerId, serverId, session, false);
    if (slot.check() != 0) return slot.check();
    const int valid = validatePDId(controllerId, deviceId, serverId, session);
    if (valid != 0) return valid;
    if (out == nullptr) return LAYER_NULL_ARGUMENT;
    uint8_t lun = 0;
    if (driveKind == 2) {
        const int status = getPDLUNReport(controllerId, deviceId, driveKind, nullptr, serverId, session, &lun);
        if (status != 0) return status;
    }
    unsigned char pages[sizes::VPD_PAGE_LIST] = {};
    int status = getSupportedVPDPageList(controllerId, deviceId, pages, serverId, session, lun);
    if (status != 0) return status;
    const bool supported = std::memchr(pages, SERIAL_PAGE, sizeof pages) != nullptr;
    logMsg(DEBUG, " %s nPhysicalDeviceID:%d\n", name, deviceId);
    logMsg(DEBUG, " %s isSerialNoSupported:%d\n", name, supported ? 1 : 0);
    if (!supported) {
        logMsg(ERROR, "  CmdHlpr:getPdSerialNo:getVXScsiPassthruCmd:rval=%d CtrlId=%d \n", NO_SERIAL,
               static_cast<int>(controllerId));
        return NO_SERIAL;
    }
    ScsiFrame frame(outLength);
    if (!frame.allocated()) return LAYER_NO_MEMORY;
    frame.target(deviceId, 1, lun);
    frame.cdb({0x12, 0x01, SERIAL_PAGE, 0x00, 0x40, 0x00});
    SlotCommand command = frame.command();
    command.parameterWord(8, deviceId);
    auto answered = [&] {
        return slot.send(command, Path::DriveKept, nullptr, false) == 0 && outLength >= 4 &&
               frame.data()[1] == SERIAL_PAGE;
    };
    if (!answered()) return NO_SERIAL;
    const uint32_t pageLength = uint32_t(frame.data()[2]) << 8 | frame.data()[3];
    logMsg(DEBUG, " %s lenCalculated:%d\n", name, pageLength);
    uint32_t copy = 64;
    if (pageLength > 64) {
        frame.cdbBytes()[4] = uint8_t(pageLength);
        if (!answered()) return NO_SERIAL;
        copy = std::min<uint32_t>(pageLength, 255);
    }
    copy = std::min(copy, outLength - 4);
    std::memcpy(out, frame.data() + 4, copy);
    return 0;
}

int getPhysicalDeviceTemperature(uint32_t controllerId, uint16_t deviceId, void* record, const char* serverId,
                                 const char* session)
{
    Slot slot("getPhysicalDeviceTemperature", controllerId, serverId, session, false);
    if (slot.check() != 0) return slot.check();
    const int valid = validatePDId(controllerId, deviceId, serverId, session);
    if (valid != 0) return valid;
    if (record == nullptr) return LAYER_NULL_ARGUMENT;
    _QX_PD_INFO info;
    const int status = readInfo(controllerId, deviceId, info, serverId, session);
    if (status != 0) return status;
    const uint64_t kind = records::get(info.bytes, records::qx_pd_info::ddfInterface);
    return driveScsi(slot, deviceId, 0, 32, {0x4D, 0x00, 0x4D, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00}, true,
                     "  CmdHlpr:getPdTemp:getVXScsiPassthruCmd:rval=%d CtrlId=%d \n", [&](ScsiFrame& frame, int sent) {
                         // ATA drives answer 0x2F at 0 and the temperature at 10.
                         const unsigned char* a = frame.data();
                         if (sent == 0 && kind == 3 && a[0] == 0x2F && a[10] != 0)
                             static_cast<unsigned char*>(record)[9] = a[10];
                         return sent;
                     });
}

int getSataProductId(uint32_t controllerId, uint16_t deviceId, const char* serverId, const char* session, void* out512)
{
    Slot slot("getSataProductId", controllerId, serverId, session, false);
    if (slot.check() != 0) return slot.check();
    const int valid = validatePDId(controllerId, deviceId, serverId, session);
    if (valid != 0) return valid;
    if (out512 == nullptr) return LAYER_NULL_ARGUMENT;
    return driveScsi(slot, deviceId, 0, sizes::ATA_IDENTIFY,
                     {ATA_IDENTIFY[0], ATA_IDENTIFY[1], ATA_IDENTIFY[2], ATA_IDENTIFY[3], ATA_IDENTIFY[4],
                      ATA_IDENTIFY[5], ATA_IDENTIFY[6], ATA_IDENTIFY[7], ATA_IDENTIFY[8], ATA_IDENTIFY[9],
                      ATA_IDENTIFY[10], ATA_IDENTIFY[11]},
                     true, "  CmdHlpr:getSataPdtId:getVXCmd:rval=%d CTRL_ID = %d \n",
                     [&](ScsiFrame& frame, int status) {
                         std::memcpy(out512, frame.data(), sizes::ATA_IDENTIFY);
                         return status;
                     });
}

int getPDLBAData(uint32_t controllerId, uint16_t deviceId, void* out, uint32_t blockAddress, uint16_t blockCount,
                 uint32_t byteCount, const char* serverId, const char* session)
{
    Slot slot("getPDLBAData", controllerId, serverId, session, false);
    if (slot.check() != 0) return slot.check();
    if (out == nullptr) return LAYER_NULL_ARGUMENT;
    ScsiFrame frame(byteCount);
    if (!frame.allocated()) return LAYER_NO_MEMORY;
    frame.target(deviceId, 1, 0);
    frame.read10(blockAddress, blockCount);
    SlotCommand command = frame.command();
    command.parameterWord(8, deviceId);
    const int status = slot.send(command, Path::GetCmd, "  CmdHlpr:getPDLBAData:getVXCmd:rval=%d CtrlId=%d \n", true);
    if (status == 0) std::memcpy(out, frame.data(), byteCount);
    return status;
}

namespace {

int lookForSystem(uint32_t controllerId, uint16_t targetId, bool* out, const char* serverId, const char* session)
{
    unsigned char drives[records::qx_pds_in_ld::SIZE] = {};
    int status = getPDsInLD(controllerId, targetId, drives, serverId, session);
    if (status != 0) return status;
    namespace pds = records::qx_pds_in_ld;
    uint16_t deviceId = pds::EMPTY;
    const uint32_t count = uint32_t(records::get(drives, pds::count));
    for (uint32_t i = 0; i < count && i < pds::deviceIds.count && deviceId == pds::EMPTY; ++i)
        deviceId = uint16_t(records::get(drives, pds::deviceIds.at(i, records::u16(0, "id"))));
    if (deviceId == pds::EMPTY) return LAYER_NOT_FOUND;
    _QX_PD_INFO info;
    status = readInfo(controllerId, deviceId, info, serverId, session);
    if (status != 0) return status;
    const uint32_t blockSize = uint32_t(records::get(info.bytes, records::qx_pd_info::userDataBlockSize));
    if (blockSize == 0) return LAYER_NOT_FOUND;
    _QX_LD_INFO ld{};
    status = getLogicalDriveInfo(controllerId, uint8_t(targetId), &ld, serverId, session);
    if (status != 0) return status;
    DiskContext disk{controllerId, targetId, serverId, session};
    return probePartitions(records::get(ld.bytes, records::qx_ld_info::blocks), blockSize, readLdBlocks, &disk,
                           LD_RULES, out);
}

}  // namespace

// What a drive holds is no record of the controller's and no event follows
// it, so each answer looks at the drive again; the descriptors of one
// answer share one look.
int isOSDrive(uint32_t controllerId, uint16_t targetId, void*, bool* out, const char* serverId, const char* session)
{
    if (out == nullptr) return LAYER_NULL_ARGUMENT;
    *out = false;
    return ctlstore::lookedOnce(ctlstore::lookKey("isOSDrive", serverId, controllerId, targetId), controllerId, out,
                                sizeof *out,
                                [&] { return lookForSystem(controllerId, targetId, out, serverId, session); });
}

namespace {

int lookForSystemOnDrive(uint32_t controllerId, uint16_t deviceId, bool* out, const char* serverId, const char* session)
{
    _QX_PD_INFO info;
    const int status = readInfo(controllerId, deviceId, info, serverId, session);
    if (status != 0) return status;
    uint32_t blockSize = uint32_t(records::get(info.bytes, records::qx_pd_info::userDataBlockSize));
    if (blockSize == 0) blockSize = 512;
    const uint64_t size = records::get(info.bytes, records::qx_pd_info::coercedBlocks);
    if (size == 0) return LAYER_NOT_FOUND;
    DiskContext disk{controllerId, deviceId, serverId, session};
    return probePartitions(size, blockSize, readPdBlocks, &disk, PD_RULES, out);
}

}  // namespace

int isPDHasOS(uint32_t controllerId, uint16_t deviceId, bool* out, const char* serverId, const char* session)
{
    if (out == nullptr) return LAYER_NULL_ARGUMENT;
    *out = false;
    return ctlstore::lookedOnce(ctlstore::lookKey("isPDHasOS", serverId, controllerId, deviceId), controllerId, out,
                                sizeof *out,
                                [&] { return lookForSystemOnDrive(controllerId, deviceId, out, serverId, session); });
}

int getNVMeIdentityDetails(uint32_t controllerId, uint16_t deviceId, void* identity, const char* serverId,
                           const char* session)
{
    namespace nvme = records::nvme_frame;
    namespace id = records::nvme_identity;
    Slot slot("getNVMeIdentityDetails", controllerId, serverId, session, false);
    if (slot.check() != 0) return slot.check();
    if (identity == nullptr) return LAYER_NULL_ARGUMENT;
    unsigned char* frame = static_cast<unsigned char*>(std::calloc(1, nvme::SIZE));
    if (frame == nullptr) return LAYER_NO_MEMORY;
    records::put(frame, nvme::deviceId, deviceId);
    records::put(frame, nvme::kind, 2);
    records::put(frame, nvme::timeout, 10);
    records::put(frame, nvme::word8, 4);
    records::put(frame, nvme::opcode, 6);
    records::put(frame, nvme::cns, 1);
    records::put(frame, nvme::flags, 0x00100032);
    records::put(frame, nvme::dataLength, nvme::ANSWER_SIZE);
    SlotCommand command = ctlstore::libraryCommand(lib::PASSTHRU_NVME, nvme::SIZE, frame);
    command.cacheOpcode = op::NVME_IDENTIFY_KEY;
    command.mailboxWord(0, deviceId);
    const int status = slot.send(command, Path::Cached, nullptr, false);
    if (status != 0) {
        logMsg(ERROR, "  CmdHlpr:getNvmeIdntyDtl:getVXDPassthruCmd:rval=%d PD_ID = %d\n", status, deviceId);
    } else {
        const unsigned char* answer = frame + nvme::ANSWER_OFFSET;
        unsigned char* out = static_cast<unsigned char*>(identity);
        records::put(out, id::vendorId, records::get(answer, nvme::vendorId));
        std::memcpy(out + id::serialNumber.offset, answer + nvme::serialNumber.offset, id::serialNumber.width - 1);
        out[id::serialNumber.end() - 1] = 0;
        std::memcpy(out + id::modelNumber.offset, answer + nvme::modelNumber.offset, id::modelNumber.width - 1);
        out[id::modelNumber.end() - 1] = 0;
        std::memcpy(out + id::firmwareRevision.offset, answer + nvme::firmwareRevision.offset,
                    id::firmwareRevision.width);
        records::put(out, id::terminator, 0);
    }
    std::free(frame);
    return status;
}

int getFailedNVMeDetails(uint32_t controllerId, void** list, const char* serverId, const char* session)
{
    namespace failed = records::qx_failed_nvme_list;
    Slot slot("getFailedNVMeDetails", controllerId, serverId, session);
    if (slot.check() != 0) return slot.check();
    if (list == nullptr) return LAYER_NULL_ARGUMENT;
    *list = std::calloc(1, failed::FIRST_READ);
    if (*list == nullptr) return LAYER_NO_MEMORY;
    SlotCommand command = ctlstore::transfer(op::GET_FAILED_NVME_LIST, 2, failed::FIRST_READ, *list);
    int status = slot.send(command, Path::Kept, nullptr, false);
    const uint32_t size = uint32_t(records::get(*list, failed::totalSize));
    logMsg(DEBUG, "  CmdHlpr:getInitF_NVMeDetails:dump \n count %d size  %d",
           static_cast<int>(records::get(*list, failed::count)), static_cast<int>(size));
    if (status != 0) {
        logMsg(ERROR, "  CmdHlpr:getFailedNVMeDetails:getting count:getVXCmd:rval=%d ctrlId= %d \n", status,
               static_cast<int>(controllerId));
        return status;
    }
    if (size <= failed::FIRST_READ) return 0;
    logMsg(DEBUG, " v2 CmdHlpr:getFailedNVMeDetails:getting entirelist:");
    uint32_t length = failed::FIRST_READ;
    return ctlstore::readWholeList(
        list, failed::FIRST_READ, failed::FIRST_READ, &length,
        [&](void* buffer, uint32_t whole) {
            command.length = whole;
            command.data = buffer;
            return slot.send(command, Path::Kept, nullptr, false);
        },
        [](const void* read) { return uint32_t(records::get(read, failed::totalSize)); });
}

}  // extern "C"
