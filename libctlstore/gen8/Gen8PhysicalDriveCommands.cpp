// Gen8 physical-drive commands: drive lists, information and LUNs,
// allowed operations, progress, rebuild, copyback, state, clear, locate,
// removal, erase, drive security, reprovisioning, recovery, missing
// drives, NVMe reconfiguration, power state, the SCSI page reads, and the
// detection of an operating system on a logical drive (with the block
// read the logical-drive side uses too).
//
// The partition tables the detection reads come from the drive, so a
// table that names more entries than a READ(10) can fetch is treated as
// damaged rather than trusted.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libctlstore/gen8/Gen8CommandForms.h"
#include "libctlstore/gen8/Gen8Packet.h"
#include "libctlstore/gen8/Gen8SlotDeclarations.h"
#include "libctlstore/records/Lists.h"
#include "libsysbase/Logger.h"

using namespace gen8;
namespace op = opcodes::gen8;
namespace lib = opcodes::gen8::lib;

namespace {

constexpr std::uint32_t SCSI_REQUEST = 56;
constexpr std::uint32_t SCSI_SPARE = 256;
constexpr std::uint32_t PAGE_LIST_REPLY = 32;
constexpr std::uint32_t SERIAL_REPLY = 64;
constexpr std::uint32_t SECTOR_BUFFER = 4096;
constexpr std::uint32_t GPT_ENTRY = 128;
constexpr std::uint32_t ENTRY_ARRAY_LIMIT = 16u << 20;
constexpr std::uint32_t KEY_RECORD = 1040;
constexpr std::uint32_t KEY_REPLY = 132;
constexpr std::uint32_t LOCK_KEY_FIRST = 512;
constexpr std::uint32_t LUN_REPLY = 1024;
constexpr std::uint32_t LUN_REQUEST = 20;

const unsigned char EFI_SYSTEM_PARTITION[16] = {0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11,
                                                0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B};
const unsigned char MICROSOFT_RESERVED[16] = {0x16, 0xE3, 0xC9, 0xE3, 0x5C, 0x0B, 0xB8, 0x4D,
                                              0x81, 0x7D, 0xF9, 0x2D, 0xF0, 0x02, 0x15, 0xAE};

std::uint16_t deviceId(const _COMMAND_HELPER_8_PARAMETERS* params) { return std::uint16_t(params->secondId); }

int driveOperation(_COMMAND_HELPER_8_PARAMETERS* params, const char* name, std::uint32_t opcode, const FrameFill& fill)
{
    return sendDcmd(params, name, opcode, Route::Write, false, {}, {}, fill);
}

FrameFill referenceAt16(std::uint32_t reference)
{
    return [reference](unsigned char* frame) { putLong(frame, 16, reference); };
}
FrameFill referenceAndByte(std::uint32_t reference, std::uint8_t byte)
{
    return [reference, byte](unsigned char* frame) {
        putLong(frame, 16, reference);
        putByte(frame, 20, byte);
    };
}

// A SCSI pass-through to a drive or logical drive; the route's status. An
// inquiry's answer (the drive's identity) is kept until the controller's
// next event or write.
struct ScsiRead {
    unsigned char request[SCSI_REQUEST] = {};
    unsigned char spare[SCSI_SPARE] = {};
    ScsiRead(std::uint16_t target, std::uint8_t cdbLength)
    {
        setRegularHeader(request, SCSI_REQUEST);
        std::memcpy(request + 20, &target, sizeof target);
        request[22] = 2;
        request[23] = cdbLength;
    }
    unsigned char* cdb() { return request + 24; }
    int send(_COMMAND_HELPER_8_PARAMETERS* params, void* data, std::uint32_t length, std::uint32_t descriptors = 3)
    {
        Command command(params, lib::SCSI, descriptors);
        if (command.ready() != 0) return command.ready();
        command.set(0, SCSI_REQUEST, 1, request);
        command.set(1, length, 2, data);
        if (descriptors > 2) command.set(2, SCSI_SPARE, 2, spare);
        return command.send(cdb()[0] == lib::form::SCSI_INQUIRY ? Route::Kept : Route::Read) & 0xFFFF;
    }
};

void inquiry(ScsiRead& scsi, std::uint8_t page, std::uint16_t length)
{
    const unsigned char cdb[6] = {lib::form::SCSI_INQUIRY, 0x01, page, std::uint8_t(length >> 8), std::uint8_t(length), 0};
    std::memcpy(scsi.cdb(), cdb, sizeof cdb);
}

std::uint16_t bigEndian16(const unsigned char* p) { return std::uint16_t((p[0] << 8) | p[1]); }
std::uint32_t little32(const unsigned char* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
std::uint64_t little64(const unsigned char* p)
{
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

int luns(_COMMAND_HELPER_8_PARAMETERS* params)
{
    Command command(params, CMD_DCMD, 10, op::GET_PD_LUNS_INFO);
    if (command.ready() != 0) return command.ready();
    for (void*& result : params->results) result = nullptr;
    params->serverId[sizeof params->serverId - 1] = '\0';
    const std::uint32_t server = getServerId(params->serverId);
    const std::uint16_t key = deviceId(params);
    std::uint8_t mailbox[32] = {};
    std::memcpy(mailbox, &key, sizeof key);
    void* cached[GEN8_MAX_BUFFERS] = {};
    const int located = getGen8BuffersAddress(std::uint16_t(params->controllerId), op::GET_PD_LUNS_INFO, mailbox,
                                              server, params->session, cached);
    if (located != 0) return located;
    if (cached[3] == nullptr) return LAYER_NO_ENTRY;
    // The request is the call's own: the entry's buffers belong to the
    // cache, which copies the request in under its lock.
    unsigned char request[LUN_REQUEST] = {};
    put(request, vx8_array_header::kind, vx8_array_header::ARRAY);
    put(request, vx8_array_header::count, 3);
    const std::uint32_t lunKinds[3] = {0x100, 0x200, 0x100};
    std::memcpy(request + vx8_array_header::SIZE, lunKinds, sizeof lunKinds);
    updateAPIHeaders(request, vx8_array_header::ARRAY, 4);
    putWord(command.frame(), 16, key);
    static const std::uint32_t REPLIES[] = {2, 3, 5, 6, 7, 8, 9};
    for (std::uint32_t d : REPLIES) command.set(d, LUN_REPLY, 2, nullptr);
    command.set(4, LUN_REQUEST, 1, request);
    const bool libraryBuffers = command.bypassing(Route::Cached);
    const int sent = command.send(Route::Cached, key);
    if (sent == 0 && command.firmware() <= 2) {
        logMsg(FUNCTION_ENTRY, " SHB4 %s \n", "getGen8PhysicalDriveLunsInfo");
        std::uint32_t needs[10] = {};
        bool grow = false;
        for (std::uint32_t d : REPLIES) {
            needs[d] = command.data(d) ? listNeed(command.data(d)) : 0;
            grow = grow || needs[d] > command.length(d);
        }
        logMsg(FUNCTION_ENTRY, " SHB5 %d \n", needs[9]);
        if (grow) {
            for (std::uint32_t d : REPLIES) {
                if (needs[d] == 0) continue;
                if (libraryBuffers) command.releaseLibraryBuffers(d, d);
                command.setLength(d, needs[d] > 0xFFFF ? 0xFFFF : needs[d]);
            }
            command.send(Route::Cached, key, 1);
        }
    }
    int status = command.status();
    // As every list read: none is handed out past its buffer.
    if (!command.refused() && status >= 0 && status <= 2)
        for (std::uint32_t d : REPLIES)
            if (command.data(d) != nullptr &&
                records::ListView(command.data(d), command.length(d), records::lists::GEN8_ARRAY, 0).overclaims())
                status = LAYER_NO_MEMORY;
    const bool handOut = !command.refused() && status >= 0 && status <= 2;
    if (handOut) {
        params->results[0] = command.data(2);
        params->results[1] = command.data(3);
        params->results[2] = command.data(4);
        for (std::uint32_t d = 5; d <= 9; ++d) params->results[d - 2] = command.data(d);
        logMsg(FUNCTION_ENTRY, " SHB8 %s \n", "getGen8PhysicalDriveLunsInfo");
    }
    if (status != 0 && !command.refused()) {
        RecordWords words = {{2, 16}, {3, 88}, {8, 40}};
        for (std::uint8_t w = 4; w <= 7; ++w) words.push_back({w, 12});
        command.record(words);
    }
    if (!handOut && libraryBuffers)
        for (std::uint32_t d : REPLIES) command.releaseLibraryBuffers(d, d);
    return status;
}

}  // namespace

extern "C" {

int getGen8LdLBAData(uint32_t controllerId, uint16_t targetId, void* out, uint64_t lba, uint32_t blocks,
                     uint32_t length, const char*, const char* session)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "getGen8LdLBAData");
    if (out == nullptr) return LAYER_MISSING_ARGUMENT;
    if (getRepoHandle() == nullptr) return LAYER_NO_REPOSITORY;
    _COMMAND_HELPER_8_PARAMETERS own{};
    own.controllerId = controllerId;
    std::snprintf(own.session, sizeof own.session, "%s", session ? session : "");
    void* reply = std::calloc(1, length ? length : 1);
    if (reply == nullptr) return LAYER_NO_MEMORY;
    ScsiRead scsi(targetId, 10);
    const unsigned char cdb[10] = {lib::form::SCSI_READ_10,
                                   0,
                                   std::uint8_t(lba >> 24),
                                   std::uint8_t(lba >> 16),
                                   std::uint8_t(lba >> 8),
                                   std::uint8_t(lba),
                                   0,
                                   std::uint8_t(blocks >> 8),
                                   std::uint8_t(blocks),
                                   0};
    std::memcpy(scsi.cdb(), cdb, sizeof cdb);
    const int status = scsi.send(&own, reply, length, 2);
    logMsg(DEBUG, " %s nRetVal:%d\n", "getGen8LdLBAData", status);
    if (status != 0)
        logMsg(ERROR, "  CmdHlpr:getLdLBAData:getVX8Cmd:nRetVal=%d ctrlId= %d \n", status, controllerId);
    else
        std::memcpy(out, reply, length);
    std::free(reply);
    return status;
}

int setGen8DrivesPowerState(_COMMAND_HELPER_8_PARAMETERS* params, uint8_t powerState)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "setGen8DrivesPowerState");
    if (params == nullptr || params->results[0] == nullptr || params->results[1] == nullptr)
        return LAYER_MISSING_ARGUMENT;
    const std::uint32_t bytes = bitmapBytes(params->results[0]);
    return sendDcmd(params, nullptr, op::SET_DRIVES_POWER_STATE, Route::Read, false,
                    {{bytes, 1, params->results[0]}, {bytes, 2, params->results[1]}}, {{2, 0}, {3, 0}},
                    [powerState](unsigned char* frame) { putByte(frame, 16, powerState); });
}

int getGen8PhysicalDrivesList(_COMMAND_HELPER_8_PARAMETERS* params, uint8_t queryType, uint32_t qualifier)
{
    return queryBitmap(params, "getGen8PhysicalDrivesList", queryType, qualifier, false, true);
}

int getGen8PhysicalDriveInfo(_COMMAND_HELPER_8_PARAMETERS* params)
{
    static const CachedRead whole = [] {
        CachedRead r{"getGen8PhysicalDriveInfo", op::GET_PD_INFO, {56, 16, 64, 16, 1024, 56, 64}, {}};
        r.record = {{2, 56}, {3, 16}, {4, 64}, {5, 16}, {6, 16}, {7, 56}, {8, 64}};
        r.keyed = true;
        r.regrow = {{6}};
        r.needIn16Bits = true;
        r.acceptFirmware = 2;
        return r;
    }();
    static const CachedRead paths = [] {
        CachedRead r = whole;
        r.lengths = {0, 0, 0, 0, 1024, 0, 0};
        r.record = {{6, 16}};
        return r;
    }();
    return cachedRead(params, params != nullptr && params->option == 1 ? paths : whole);
}

int getGen8PhysicalDriveLunsInfo(_COMMAND_HELPER_8_PARAMETERS* params)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "getGen8PhysicalDriveLunsInfo");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    return luns(params);
}

int getGen8PhysicalDriveAllowedOps(_COMMAND_HELPER_8_PARAMETERS* params)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "getGen8PhysicalDriveAllowedOps");
    if (params == nullptr || params->results[0] == nullptr) return LAYER_MISSING_ARGUMENT;
    const std::uint16_t id = deviceId(params);
    return sendDcmd(params, nullptr, op::GET_PD_ALLOWED_OPS, Route::Read, false, {{24, 2, params->results[0]}},
                    {{2, 24}}, [id](unsigned char* frame) { putWord(frame, 16, id); });
}

int suspendGen8PhysicalDriveOperation(_COMMAND_HELPER_8_PARAMETERS* params, uint32_t driveRef, uint8_t operation)
{
    return driveOperation(params, "suspendGen8PhysicalDriveOperation", op::SUSPEND_PD_OPS,
                          referenceAndByte(driveRef, operation));
}

int resumeGen8PhysicalDriveOperation(_COMMAND_HELPER_8_PARAMETERS* params, uint32_t driveRef, uint8_t operation)
{
    return driveOperation(params, "resumeGen8PhysicalDriveOperation", op::RESUME_PD_OPS,
                          referenceAndByte(driveRef, operation));
}

int getGen8PhysicalDiskAllowedOps(_COMMAND_HELPER_8_PARAMETERS* params)
{
    static const CachedRead read = [] {
        CachedRead r{"getGen8PhysicalDiskAllowedOps", op::GET_PD_ALLOWED_OPS, {24}, {{2, 0}}};
        r.keyed = true;
        return r;
    }();
    return cachedRead(params, read);
}

int getGen8PhysicalDiskAllowedOpsArray(_COMMAND_HELPER_8_PARAMETERS* params)
{
    static const CachedRead read = [] {
        CachedRead r{"getGen8PhysicalDiskAllowedOpsArray", op::GET_PD_ALLOWED_OPS_ARRAY, {2048}, {{2, 24}}};
        r.regrow = {{2}};
        return r;
    }();
    return cachedRead(params, read);
}

int getGen8PhysicalDiskProgress(_COMMAND_HELPER_8_PARAMETERS* params)
{
    static const CachedRead read = [] {
        CachedRead r{"getGen8PhysicalDiskProgress", op::GET_PD_PROGRESS, {1024}, {{2, 48}}};
        r.keyed = true;
        r.mode = GEN8_MODE_DCMD;
        r.regrow = {{2}};
        return r;
    }();
    return cachedRead(params, read);
}

int getGen8PhysicalDiskProgressArray(_COMMAND_HELPER_8_PARAMETERS* params)
{
    static const CachedRead read = [] {
        CachedRead r{"getGen8PhysicalDiskProgressArray", op::GET_PD_PROGRESS_ARRAY, {1024}, {{2, 48}}};
        r.mode = GEN8_MODE_DCMD;
        r.regrow = {{2}};
        return r;
    }();
    return cachedRead(params, read);
}

int startGen8PhysicalDiskRebuildOperation(_COMMAND_HELPER_8_PARAMETERS* params, uint32_t driveRef)
{
    return driveOperation(params, "startGen8PhysicalDiskRebuildOperation", op::START_PD_REBUILD,
                          referenceAt16(driveRef));
}

int stopGen8PhysicalDiskRebuildOperation(_COMMAND_HELPER_8_PARAMETERS* params, uint32_t driveRef)
{
    return driveOperation(params, "stopGen8PhysicalDiskRebuildOperation", op::STOP_PD_REBUILD, referenceAt16(driveRef));
}

int startGen8PhysicalDiskCopyBackOperation(_COMMAND_HELPER_8_PARAMETERS* params, uint32_t sourceRef,
                                           uint32_t destinationRef)
{
    return driveOperation(params, "startGen8PhysicalDiskCopyBackOperation", op::START_PD_COPYBACK,
                          [sourceRef, destinationRef](unsigned char* frame) {
                              putLong(frame, 16, sourceRef);
                              putLong(frame, 20, destinationRef);
                          });
}

int stopGen8PhysicalDiskCopyBackOperation(_COMMAND_HELPER_8_PARAMETERS* params, uint32_t driveRef)
{
    return driveOperation(params, "stopGen8PhysicalDiskCopyBackOperation", op::STOP_PD_COPYBACK,
                          referenceAt16(driveRef));
}

int setGen8PhysicalDiskState(_COMMAND_HELPER_8_PARAMETERS* params, uint32_t driveRef, uint16_t newState,
                             uint16_t secondValue, uint8_t firstFlag, uint8_t secondFlag)
{
    return driveOperation(params, "setGen8PhysicalDiskState", op::SET_PD_STATE, [=](unsigned char* frame) {
        putLong(frame, 16, driveRef);
        putWord(frame, 20, newState);
        putWord(frame, 22, secondValue);
        putByte(frame, 24, firstFlag != 0);
        putByte(frame, 25, secondFlag != 0);
    });
}

int startGen8PhysicalDiskClearOperation(_COMMAND_HELPER_8_PARAMETERS* params, uint32_t driveRef)
{
    return driveOperation(params, "startGen8PhysicalDiskClearOperation", op::START_PD_CLEAR, referenceAt16(driveRef));
}

int stopGen8PhysicalDiskClearOperation(_COMMAND_HELPER_8_PARAMETERS* params, uint32_t driveRef)
{
    return driveOperation(params, "stopGen8PhysicalDiskClearOperation", op::STOP_PD_CLEAR, referenceAt16(driveRef));
}

int startGen8PhysicalDiskLocateOperation(_COMMAND_HELPER_8_PARAMETERS* params, uint16_t seconds, uint16_t secondValue)
{
    const std::uint16_t id = params ? deviceId(params) : 0;
    return driveOperation(params, "startGen8PhysicalDiskLocateOperation", op::START_PD_LOCATE,
                          [=](unsigned char* frame) {
                              putWord(frame, 16, id);
                              putWord(frame, 18, secondValue);
                              putWord(frame, 20, seconds);
                          });
}

int stopGen8PhysicalDiskLocateOperation(_COMMAND_HELPER_8_PARAMETERS* params, uint16_t secondValue)
{
    const std::uint16_t id = params ? deviceId(params) : 0;
    return driveOperation(params, "stopGen8PhysicalDiskLocateOperation", op::STOP_PD_LOCATE, [=](unsigned char* frame) {
        putWord(frame, 16, id);
        putWord(frame, 18, secondValue);
    });
}

int prepareGen8PhysicalDiskRemoval(_COMMAND_HELPER_8_PARAMETERS* params, uint32_t driveRef)
{
    return driveOperation(params, "prepareGen8PhysicalDiskRemoval", op::PREPARE_PD_REMOVAL, referenceAt16(driveRef));
}

int undoPrepareGen8PhysicalDiskRemoval(_COMMAND_HELPER_8_PARAMETERS* params, uint32_t driveRef)
{
    return driveOperation(params, "undoPrepareGen8PhysicalDiskRemoval", op::UNDO_PREPARE_PD_REMOVAL,
                          referenceAt16(driveRef));
}

int getGen8PhysicalDiskEraseInfo(_COMMAND_HELPER_8_PARAMETERS* params)
{
    static const CachedRead read = [] {
        CachedRead r{"getGen8PhysicalDiskEraseInfo", op::GET_PD_ERASE_INFO, {128}, {{2, 24}}};
        r.keyed = true;
        r.mode = GEN8_MODE_DCMD;
        r.regrow = {{2}};
        return r;
    }();
    return cachedRead(params, read);
}

int startGen8PhysicalDiskErase(_COMMAND_HELPER_8_PARAMETERS* params)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "startGen8PhysicalDiskErase");
    if (params == nullptr || params->results[0] == nullptr) return LAYER_MISSING_ARGUMENT;
    updateAPIHeaders(params->results[0], vx8_array_header::REGULAR, 24);
    return sendDcmd(params, nullptr, op::START_PD_ERASE, Route::Write, false, {{24, 1, params->results[0]}}, {{2, 24}});
}

int stopGen8PhysicalDiskErase(_COMMAND_HELPER_8_PARAMETERS* params, uint32_t driveRef)
{
    return driveOperation(params, "stopGen8PhysicalDiskErase", op::STOP_PD_ERASE, referenceAt16(driveRef));
}

int getGen8PhysicalDiskLockKeyKeyID(_COMMAND_HELPER_8_PARAMETERS* params)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "getGen8PhysicalDiskLockKeyKeyID");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    for (void*& result : params->results) result = nullptr;
    Command command(params, CMD_DCMD, 4, op::GET_PD_LOCK_KEY_KEY_ID);
    if (command.ready() != 0) return command.ready();
    putWord(command.frame(), 16, deviceId(params));
    void* keys = std::calloc(1, LOCK_KEY_FIRST);
    void* list = std::calloc(1, LOCK_KEY_FIRST);
    if (keys == nullptr || list == nullptr) {
        std::free(keys);
        std::free(list);
        return LAYER_NO_MEMORY;
    }
    command.set(2, LOCK_KEY_FIRST, 2, keys);
    command.set(3, LOCK_KEY_FIRST, 2, list);
    command.send(Route::Read);
    if (command.answered() && listCount(list) > 1 && listNeed(list) > LOCK_KEY_FIRST) {
        const std::uint32_t need = listNeed(list);
        void* grown = std::realloc(list, need);
        if (grown == nullptr) {
            std::free(keys);
            std::free(list);
            return LAYER_NO_MEMORY;
        }
        list = grown;
        std::memset(list, 0, need);
        command.set(3, need, 2, list);
        command.send(Route::Read);
    }
    const int status = command.status();
    if (status == 0) {
        params->results[0] = keys;
        params->results[1] = list;
    } else {
        command.record({{2, 512}, {3, 12}});
        std::free(keys);
        std::free(list);
    }
    return status;
}

int startGen8PhysicalDiskReprovision(_COMMAND_HELPER_8_PARAMETERS* params, uint32_t driveRef, uint8_t psidFlag)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "startGen8PhysicalDiskReprovision");
    if (params == nullptr || (psidFlag && params->results[1] == nullptr)) return LAYER_MISSING_ARGUMENT;
    const std::vector<Data> psid = {{512, 1, params->results[1]}};
    return sendDcmd(params, nullptr, op::START_LOCKED_PD_RECOVERY, Route::Write, false,
                    psidFlag ? psid : std::vector<Data>{}, {}, referenceAt16(driveRef));
}

int startGen8LockedPhysicalDiskRecovery(_COMMAND_HELPER_8_PARAMETERS* params, uint32_t driveRef)
{
    return driveOperation(params, "startGen8LockedPhysicalDiskRecovery", op::START_LOCKED_PD_RECOVERY,
                          referenceAt16(driveRef));
}

int secureGen8JbodDisk(_COMMAND_HELPER_8_PARAMETERS* params, uint32_t driveRef)
{
    return driveOperation(params, "secureGen8JbodDisk", op::SECURE_JBOD_DISK, referenceAt16(driveRef));
}

int secureGen8UnconfiguredDisk(_COMMAND_HELPER_8_PARAMETERS* params, uint32_t driveRef)
{
    const std::uint8_t input = params ? inputByte(params, 4) : 0;
    return driveOperation(params, "secureGen8UnconfiguredDisk", op::SECURE_UNCONFIGURED_DISK,
                          referenceAndByte(driveRef, input));
}

int markGen8PhysicalDiskMissing(_COMMAND_HELPER_8_PARAMETERS* params, uint32_t driveRef)
{
    return driveOperation(params, "markGen8PhysicalDiskMissing", op::MARK_PD_MISSING, referenceAt16(driveRef));
}

int replaceGen8missingPhysicalDisk(_COMMAND_HELPER_8_PARAMETERS* params, uint32_t missingRef, uint32_t replacingRef,
                                   uint8_t option)
{
    return driveOperation(params, "replaceGen8missingPhysicalDisk", op::REPLACE_MISSING_PD, [=](unsigned char* frame) {
        putLong(frame, 16, missingRef);
        putLong(frame, 20, replacingRef);
        putByte(frame, 24, option);
    });
}

int startGen8PhysicalDiskRecovery(_COMMAND_HELPER_8_PARAMETERS* params, uint32_t driveRef)
{
    return driveOperation(params, "startGen8PhysicalDiskRecovery", op::START_PD_RECOVERY, referenceAt16(driveRef));
}

int stopGen8PhysicalDiskRecovery(_COMMAND_HELPER_8_PARAMETERS* params, uint32_t driveRef)
{
    return driveOperation(params, "stopGen8PhysicalDiskRecovery", op::STOP_PD_RECOVERY, referenceAt16(driveRef));
}

int getGen8NVMeReconfigureInfo(_COMMAND_HELPER_8_PARAMETERS* params, uint8_t option)
{
    static const CachedRead read = [] {
        CachedRead r{"getGen8NVMeReconfigureInfo", op::GET_NVME_RECONFIGURE_INFO, {32, 1024, 1024, 32}, {}};
        r.record = {{2, 32}, {3, 8}, {4, 24}, {5, 32}};
        r.keyed = true;
        r.regrow = {{3}, {4}};
        return r;
    }();
    return cachedRead(params, read, [option](unsigned char* frame) { putByte(frame, 18, option); });
}

int startGen8NVMeReconfigure(_COMMAND_HELPER_8_PARAMETERS* params, uint32_t driveRef)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "startGen8NVMeReconfigure");
    if (params == nullptr || params->results[0] == nullptr) return LAYER_MISSING_ARGUMENT;
    unsigned char* list = static_cast<unsigned char*>(params->results[0]);
    const std::uint16_t length = std::uint16_t(24u * get(list, vx8_array_header::countCopy) + vx8_array_header::SIZE);
    updateAPIHeaders(list, vx8_array_header::ARRAY, 24);
    return sendDcmd(params, nullptr, op::START_NVME_RECONFIGURE, Route::Write, false, {{length, 1, list}}, {{2, 4}},
                    referenceAndByte(driveRef, inputByte(params, 0)));
}

int stopGen8NVMeReconfigure(_COMMAND_HELPER_8_PARAMETERS* params, uint32_t driveRef)
{
    return driveOperation(params, "stopGen8NVMeReconfigure", op::STOP_NVME_RECONFIGURE, referenceAt16(driveRef));
}

int applyGen8PhysicalDiskLockKey(_COMMAND_HELPER_8_PARAMETERS* params, void* lockedDriveRefs)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "applyGen8PhysicalDiskLockKey");
    if (params == nullptr || lockedDriveRefs == nullptr || params->results[0] == nullptr) return LAYER_MISSING_ARGUMENT;
    void* reply = std::calloc(1, KEY_REPLY);
    if (reply == nullptr) return LAYER_NO_MEMORY;
    Command command(params, CMD_DCMD, 6, op::APPLY_PD_LOCK_KEY);
    if (command.ready() != 0) {
        std::free(reply);
        return command.ready();
    }
    const std::uint32_t listBytes = 4u * listCount(lockedDriveRefs) + vx8_array_header::SIZE;
    updateAPIHeaders(lockedDriveRefs, vx8_array_header::ARRAY, 4);
    updateAPIHeaders(params->results[0], vx8_array_header::REGULAR, std::uint16_t(KEY_RECORD));
    command.set(2, listBytes, 1, lockedDriveRefs);
    command.set(3, KEY_RECORD, 1, params->results[0]);
    if (params->results[1] != nullptr) {
        updateAPIHeaders(params->results[1], vx8_array_header::REGULAR, std::uint16_t(KEY_RECORD));
        command.set(4, KEY_RECORD, 1, params->results[1]);
    } else {
        command.set(4, 0, 1, nullptr);
    }
    command.set(5, KEY_REPLY, 2, reply);
    command.send(Route::Write);
    const int status = command.status();
    if (status == 0) {
        params->results[2] = reply;
    } else {
        command.record({{2, 12}, {3, 1040}, {4, 1040}, {5, 0}});
        std::free(reply);
    }
    return status;
}

int isDrivePageSupported(_COMMAND_HELPER_8_PARAMETERS* params, uint16_t pageCode)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "isDrivePageSupported");
    if (params == nullptr) return 0;
    ScsiRead scsi(deviceId(params), 6);
    inquiry(scsi, 0x00, PAGE_LIST_REPLY);
    unsigned char reply[PAGE_LIST_REPLY] = {};
    const int status = scsi.send(params, reply, sizeof reply);
    logMsg(DEBUG, " %s retval=%d\n", "isDrivePageSupported", status);
    if (status != 0) return 0;
    std::uint32_t length = bigEndian16(reply + 2);
    logMsg(DEBUG, " %s Page len:%d\n", "isDrivePageSupported", length);
    if (length > PAGE_LIST_REPLY - 4) length = PAGE_LIST_REPLY - 4;
    for (std::uint32_t i = 0; i < length; ++i)
        if (reply[4 + i] == pageCode) {
            logMsg(DEBUG, " Requested page code:%d found\n", pageCode);
            return 1;
        }
    return 0;
}

int getGen8PDSerialNumber(_COMMAND_HELPER_8_PARAMETERS* params, void* out64)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "getGen8PDSerialNumber");
    if (params == nullptr || out64 == nullptr) return LAYER_MISSING_ARGUMENT;
    unsigned char* reply = static_cast<unsigned char*>(std::calloc(1, SERIAL_REPLY));
    if (reply == nullptr) return LAYER_NO_MEMORY;
    ScsiRead scsi(deviceId(params), 6);
    inquiry(scsi, 0x80, SERIAL_REPLY);
    int status = scsi.send(params, reply, SERIAL_REPLY);
    logMsg(DEBUG, " %s nRetVal:%d\n", "getGen8PDSerialNumber", status);
    if (status == 0 && reply[1] == 0x80) {
        const std::uint16_t length = bigEndian16(reply + 2);
        logMsg(DEBUG, " %s lenCalculated:%d\n", "getGen8PDSerialNumber", length);
        if (length > SERIAL_REPLY) {
            unsigned char* grown = static_cast<unsigned char*>(std::realloc(reply, length));
            if (grown == nullptr) {
                std::free(reply);
                return LAYER_NO_MEMORY;
            }
            reply = grown;
            std::memset(reply, 0, length);
            inquiry(scsi, 0x80, length);
            std::memset(scsi.spare, 0, sizeof scsi.spare);
            status = scsi.send(params, reply, length);
            logMsg(DEBUG, " %s refire scsipassthru nRetVal:%d\n", "getGen8PDSerialNumber", status);
        }
        if (status == 0 && reply[1] == 0x80) std::memcpy(out64, reply, SERIAL_REPLY);
    }
    std::free(reply);
    return status;
}

int isOSDrivePresent(_COMMAND_HELPER_8_PARAMETERS* params, uint16_t blockSize, uint64_t lbaLimit, uint8_t* present)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "isOSDrivePresent");
    if (params == nullptr || present == nullptr) return LAYER_MISSING_ARGUMENT;
    *present = 0;
    if (blockSize == 0) return LAYER_NOT_FOUND;
    if (blockSize > SECTOR_BUFFER) return LAYER_MISSING_ARGUMENT;
    const std::uint16_t target = std::uint16_t(params->secondId);
    auto readBlocks = [&](void* out, std::uint64_t lba, std::uint32_t blocks) {
        return getGen8LdLBAData(params->controllerId, target, out, lba, blocks, blocks * blockSize, params->serverId,
                                params->session);
    };
    unsigned char sector[SECTOR_BUFFER] = {};
    int status = readBlocks(sector, 0, 1);
    if (status != 0) return status;
    if (sector[510] != 0x55 || sector[511] != 0xAA) return LAYER_NO_OWN_LIBRARY;
    bool partition = false, boot = false, gpt = false;
    for (std::uint32_t k = 0; k < 4 && !gpt; ++k) {
        const unsigned char* entry = sector + 446 + 16 * k;
        if (entry[4] == 0xEE) {
            gpt = true;
            break;
        }
        if (little32(entry + 8) < lbaLimit && little32(entry + 12) != 0) {
            partition = true;
            if (entry[0] == 0x80) boot = true;
        }
    }
    if (gpt) {
        std::memset(sector, 0, sizeof sector);
        if ((status = readBlocks(sector, 1, 1)) != 0) return status;
        if (std::memcmp(sector, "EFI PART", 8) != 0) return LAYER_NO_OWN_LIBRARY;
        const std::uint64_t entries = little32(sector + 80);
        const std::uint64_t at = little64(sector + 72);
        const std::uint64_t blocks = (entries * GPT_ENTRY + blockSize - 1) / blockSize;
        if (blocks > 0xFFFF || blocks * blockSize > ENTRY_ARRAY_LIMIT) return LAYER_NO_OWN_LIBRARY;
        unsigned char* table = static_cast<unsigned char*>(std::calloc(1, blocks ? blocks * blockSize : 1));
        if (table == nullptr) return LAYER_NO_MEMORY;
        if (blocks != 0 && (status = readBlocks(table, at, std::uint32_t(blocks))) != 0) {
            std::free(table);
            return status;
        }
        for (std::uint64_t i = 0; i < entries; ++i) {
            const unsigned char* entry = table + i * GPT_ENTRY;
            if (std::memcmp(entry, MICROSOFT_RESERVED, 16) == 0) continue;
            if (std::memcmp(entry, EFI_SYSTEM_PARTITION, 16) == 0) {
                boot = true;
                continue;
            }
            const std::uint64_t first = little64(entry + 32), last = little64(entry + 40);
            if (first < lbaLimit && first < last && last < lbaLimit) partition = true;
        }
        std::free(table);
    }
    *present = partition || boot;
    return 0;
}

int isOSDevice(_COMMAND_HELPER_8_PARAMETERS* params, uint8_t* isOs)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "isOSDevice");
    if (params == nullptr || isOs == nullptr) return LAYER_MISSING_ARGUMENT;
    return vxb8IsOSDrive(std::uint16_t(params->secondId), params->controllerId, isOs);
}
}
