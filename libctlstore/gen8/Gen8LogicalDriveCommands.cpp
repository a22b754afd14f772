// Gen8 logical-drive commands: the logical-drive list, information with
// its three growing lists, properties, progress, online capacity
// expansion, allowed operations, delete, locate, consistency check,
// initialisation, background-initialisation stop, erase, securing,
// pinned-cache discard, and suspend and resume of operations.

#include <cstring>

#include "libctlstore/gen8/Gen8CommandForms.h"
#include "libctlstore/gen8/Gen8Packet.h"
#include "libctlstore/gen8/Gen8SlotDeclarations.h"
#include "libsysbase/Logger.h"

using namespace gen8;
namespace op = opcodes::gen8;

namespace {

int ldOperation(_COMMAND_HELPER_8_PARAMETERS* params, const char* name, std::uint32_t opcode, std::uint32_t reference)
{
    return sendDcmd(params, name, opcode, Route::Write, false, {}, {},
                    [reference](unsigned char* frame) { putLong(frame, 16, reference); });
}

int ldOperation(_COMMAND_HELPER_8_PARAMETERS* params, const char* name, std::uint32_t opcode, std::uint32_t reference,
                std::uint8_t byte20)
{
    return sendDcmd(params, name, opcode, Route::Write, false, {}, {}, [reference, byte20](unsigned char* frame) {
        putLong(frame, 16, reference);
        putByte(frame, 20, byte20);
    });
}

CachedRead keyedList(const char* name, std::uint32_t opcode, std::uint32_t first, std::uint16_t per)
{
    CachedRead r{name, opcode, {first}, {{2, per}}};
    r.keyed = true;
    r.regrow = {{2}};
    return r;
}

}  // namespace

extern "C" {

int getGen8LogicalDriveList(_COMMAND_HELPER_8_PARAMETERS* params, uint8_t queryType, uint32_t qualifier)
{
    return queryBitmap(params, "getGen8LogicalDriveList", queryType, qualifier, true, false);
}

int getGen8LogicalDriveInfo(_COMMAND_HELPER_8_PARAMETERS* params)
{
    static const CachedRead read = [] {
        CachedRead r{"getGen8LogicalDriveInfo", op::GET_LD_INFO, {24, 40, 72, 1024, 2048, 256}, {}};
        r.record = {{2, 24}, {3, 40}, {4, 72}, {5, 8}, {6, 24}, {7, 12}};
        r.keyed = true;
        r.regrow = {{5}, {6}, {7, Need::Sized, 12}};
        r.regrowAll = true;
        return r;
    }();
    return cachedRead(params, read);
}

int getGen8LogicalDriveProperties(_COMMAND_HELPER_8_PARAMETERS* params)
{
    static const CachedRead read = [] {
        CachedRead r{"getGen8LogicalDriveProperties", op::GET_LD_PROPS, {40, 40, 40}, recordRange(2, 4, 40)};
        r.keyed = true;
        return r;
    }();
    return cachedRead(params, read);
}

int setGen8LogicalDriveProperties(_COMMAND_HELPER_8_PARAMETERS* params)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "setGen8LogicalDriveProperties");
    if (params == nullptr || params->results[0] == nullptr) return LAYER_MISSING_ARGUMENT;
    updateAPIHeaders(params->results[0], vx8_array_header::REGULAR, 40);
    const std::uint16_t target = std::uint16_t(params->secondId);
    return sendDcmd(params, nullptr, op::SET_LD_PROPS, Route::Write, false, {{40, 1, params->results[0]}}, {{2, 40}},
                    [target](unsigned char* frame) { putWord(frame, 16, target); });
}

int getGen8LogicalDriveProgress(_COMMAND_HELPER_8_PARAMETERS* params)
{
    static const CachedRead read = keyedList("getGen8LogicalDriveProgress", op::GET_LD_PROGRESS, 256, 24);
    return cachedRead(params, read);
}

int getGen8LogicalDriveProgressArray(_COMMAND_HELPER_8_PARAMETERS* params)
{
    static const CachedRead read = [] {
        CachedRead r{"getGen8LogicalDriveProgressArray", op::GET_LD_PROGRESS_ARRAY, {1024}, {{2, 24}}};
        r.regrow = {{2}};
        return r;
    }();
    return cachedRead(params, read);
}

int startGen8LogicalDriveOCE(_COMMAND_HELPER_8_PARAMETERS* params)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "startGen8LogicalDriveOCE");
    if (params == nullptr || params->results[0] == nullptr) return LAYER_MISSING_ARGUMENT;
    unsigned char* expansion = static_cast<unsigned char*>(params->results[0]);
    updateAPIHeaders(expansion, vx8_array_header::REGULAR, 16);
    std::vector<Data> data = {{16, 1, expansion}};
    if (expansion[12] == 1 && params->results[1] != nullptr) {
        unsigned char* list = static_cast<unsigned char*>(params->results[1]);
        updateAPIHeaders(list, vx8_array_header::ARRAY, 4);
        const std::uint16_t count = listCount(list);
        data.push_back({count == 0 ? 0u : 4u * count + 8, 1, list});
    }
    return sendDcmd(params, nullptr, op::START_LD_OCE, Route::Write, false, data, {{2, 16}, {3, 12}});
}

int getGen8LogicalDriveOceInfo(_COMMAND_HELPER_8_PARAMETERS* params)
{
    static const CachedRead read = [] {
        CachedRead r{"getGen8LogicalDriveOceInfo", op::GET_LD_OCE_INFO, {16, 512}, {{2, 16}, {3, 12}}};
        r.keyed = true;
        r.regrow = {{3}};
        return r;
    }();
    return cachedRead(params, read);
}

int getGen8LogicalDriveAllowedOps(_COMMAND_HELPER_8_PARAMETERS* params)
{
    static const CachedRead read = [] {
        CachedRead r{"getGen8LogicalDriveAllowedOps", op::GET_LD_ALLOWED_OPS, {16}, {{2, 16}}};
        r.keyed = true;
        return r;
    }();
    return cachedRead(params, read);
}

int deleteGen8LogicalDrive(_COMMAND_HELPER_8_PARAMETERS* params, uint32_t ldRef, uint8_t option)
{
    return ldOperation(params, "deleteGen8LogicalDrive", op::DELETE_LD, ldRef, option);
}

int startGen8LogicalDriveLocate(_COMMAND_HELPER_8_PARAMETERS* params, uint16_t secondValue)
{
    const std::uint16_t target = params ? std::uint16_t(params->secondId) : 0;
    return sendDcmd(params, "startGen8LogicalDriveLocate", op::START_LD_LOCATE, Route::Write, false, {}, {},
                    [target, secondValue](unsigned char* frame) {
                        putWord(frame, 16, target);
                        putWord(frame, 18, secondValue);
                    });
}

int stopGen8LogicalDriveLocate(_COMMAND_HELPER_8_PARAMETERS* params)
{
    const std::uint16_t target = params ? std::uint16_t(params->secondId) : 0;
    return sendDcmd(params, "stopGen8LogicalDriveLocate", op::STOP_LD_LOCATE, Route::Write, false, {}, {},
                    [target](unsigned char* frame) { putWord(frame, 16, target); });
}

int startGen8LogicalDriveConsistencyCheck(_COMMAND_HELPER_8_PARAMETERS* params, uint32_t ldRef)
{
    return ldOperation(params, "startGen8LogicalDriveConsistencyCheck", op::START_LD_CONSISTENCY_CHECK, ldRef);
}

int stopGen8LogicalDriveConsistencyCheck(_COMMAND_HELPER_8_PARAMETERS* params, uint32_t ldRef)
{
    return ldOperation(params, "stopGen8LogicalDriveConsistencyCheck", op::STOP_LD_CONSISTENCY_CHECK, ldRef);
}

int startGen8LogicalDriveInit(_COMMAND_HELPER_8_PARAMETERS* params, uint32_t ldRef, uint8_t initKind)
{
    return ldOperation(params, "startGen8LogicalDriveInit", op::START_LD_INIT, ldRef, initKind);
}

int stopGen8LogicalDriveInit(_COMMAND_HELPER_8_PARAMETERS* params, uint32_t ldRef)
{
    return ldOperation(params, "stopGen8LogicalDriveInit", op::STOP_LD_INIT, ldRef);
}

int stopGen8LogicalDriveBGInit(_COMMAND_HELPER_8_PARAMETERS* params, uint32_t ldRef)
{
    return ldOperation(params, "stopGen8LogicalDriveBGInit", op::STOP_LD_BG_INIT, ldRef);
}

int getGen8LogicalDriveEraseInfo(_COMMAND_HELPER_8_PARAMETERS* params)
{
    static const CachedRead read = keyedList("getGen8LogicalDriveEraseInfo", op::GET_LD_ERASE_INFO, 128, 24);
    return cachedRead(params, read);
}

int startGen8LogicalDriveErase(_COMMAND_HELPER_8_PARAMETERS* params)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "startGen8LogicalDriveErase");
    if (params == nullptr || params->results[0] == nullptr) return LAYER_MISSING_ARGUMENT;
    updateAPIHeaders(params->results[0], vx8_array_header::REGULAR, 24);
    return sendDcmd(params, nullptr, op::START_LD_ERASE, Route::Write, false, {{24, 1, params->results[0]}}, {{2, 24}});
}

int stopGen8LogicalDriveErase(_COMMAND_HELPER_8_PARAMETERS* params, uint32_t ldRef)
{
    return ldOperation(params, "stopGen8LogicalDriveErase", op::STOP_LD_ERASE, ldRef);
}

int secureGen8LogicalDrive(_COMMAND_HELPER_8_PARAMETERS* params, uint32_t ldRef, uint8_t option)
{
    return ldOperation(params, "secureGen8LogicalDrive", op::SECURE_LD, ldRef, option);
}

int discardGen8PinnedCache(_COMMAND_HELPER_8_PARAMETERS* params)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "discardGen8PinnedCache");
    if (params == nullptr || params->results[0] == nullptr) return LAYER_MISSING_ARGUMENT;
    unsigned char* list = static_cast<unsigned char*>(params->results[0]);
    const std::uint32_t length = 4u * std::uint32_t(get(list, vx8_array_header::countCopy)) + 8;
    updateAPIHeaders(list, vx8_array_header::ARRAY, 4);
    return sendDcmd(params, nullptr, op::DISCARD_PINNED_CACHE, Route::Write, false, {{length, 1, list}}, {{2, 12}});
}

int suspendGen8LogicalDriveOperations(_COMMAND_HELPER_8_PARAMETERS* params, uint32_t ldRef, uint8_t operation)
{
    return ldOperation(params, "suspendGen8LogicalDriveOperations", op::SUSPEND_LD_OPS, ldRef, operation);
}

int resumeGen8LogicalDriveOperations(_COMMAND_HELPER_8_PARAMETERS* params, uint32_t ldRef, uint8_t operation)
{
    return ldOperation(params, "resumeGen8LogicalDriveOperations", op::RESUME_LD_OPS, ldRef, operation);
}
}
