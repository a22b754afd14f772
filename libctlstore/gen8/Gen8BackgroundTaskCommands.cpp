// Gen8 patrol-read, consistency-check schedule, link-speed and lock-key
// slots. The properties reads carry three drive bitmaps that start at 128
// bytes and are read again at their full sizes when a count needs more.
// Key material stays in the caller's buffers and the packet of one
// command: nothing here logs it or keeps it.

#include <cstdlib>
#include <cstring>

#include "libctlstore/gen8/Gen8CommandForms.h"
#include "libctlstore/gen8/Gen8CommandSlots.h"
#include "libctlstore/gen8/Gen8Packet.h"
#include "libctlstore/gen8/Gen8Repository.h"
#include "libctlstore/gen8/Gen8SlotDeclarations.h"
#include "libsysbase/Logger.h"

using namespace records;
using namespace gen8;
namespace op = opcodes::gen8;

namespace {

// These are byte lengths. Each is the exact size of one buffer except FIRST_BITMAP, which is the
// size a bitmap read starts with before growBitmaps knows how many bits there are.
constexpr uint32_t STATUS_RECORD = 24;
constexpr uint32_t PROPERTIES = 40;
constexpr uint32_t FIRST_BITMAP = 128;
constexpr uint32_t LOCK_KEY_BLOCK = 1568;
constexpr uint32_t CHANGE_BLOCK = 520;
// Key buffers go out as raw bytes: no header is stamped into them, unlike the lock-key and change
// blocks.
constexpr uint32_t KEY_BUFFER = 512;
constexpr uint32_t SPEED_ARRAY = 16;

// Bytes a bitmap of `count` valid bits takes: the part in front of its words, then four bytes for
// each word. Both the grown reads and the writes size their bitmaps with it, so the two directions
// agree.
uint32_t bitmapSize(uint32_t count) { return qx8_bitmap::WORDS + 4 * qx8_bitmap::words(count); }

// The three bitmaps are replies 1-3 (descriptors 3-5).
bool growBitmaps(unsigned char* packet, const char* prefix)
{
    // Asks for a second read by returning true, after the descriptors have been set to the sizes
    // that the first answer's counts call for. False keeps the first answer.
    uint32_t sizes[3];
    bool any = false, larger = false;
    for (uint32_t i = 0; i < 3; ++i) {
        // Reply i sits at descriptor 2 + i, so the bitmaps, replies 1 to 3, are at 3, 4 and 5. A
        // descriptor without data counts as zero bits.
        const void* bitmap = descriptorData(packet, 3 + i);
        const uint32_t count = bitmap ? uint32_t(get(bitmap, qx8_bitmap::validBits)) : 0;
        any = any || count != 0;
        sizes[i] = bitmapSize(count);
        // The test is strict: a bitmap of exactly 128 bytes already fitted in the first read.
        larger = larger || sizes[i] > FIRST_BITMAP;
    }
    // With three zero counts there is nothing to size, so neither the log line nor a second read
    // follows.
    if (!any) return false;
    logMsg(DEBUG, " %s: nExcludeLdBitMapSize=%d nCurrPdBitMapSize=%d nLastPdBitMapSize=%d\n", prefix, sizes[0],
           sizes[1], sizes[2]);
    if (!larger) return false;
    // One bitmap that is too long resets all three lengths, each to its own size. A neighbour with
    // few bits can therefore be read again with less than the first 128 bytes.
    for (uint32_t i = 0; i < 3; ++i) setDescriptorLength(packet, 3 + i, sizes[i]);
    return true;
}
// The two grow functions differ only in the log prefix. The second parameter is there for the
// GrowLists signature and is not used, as the descriptors hold all that is needed.
bool growPatrolReadBitmaps(unsigned char* packet, uint32_t) { return growBitmaps(packet, "gG8PRSchProp"); }
bool growScheduleBitmaps(unsigned char* packet, uint32_t) { return growBitmaps(packet, "gG8CCSchProp"); }

int readStatus(_COMMAND_HELPER_8_PARAMETERS* params, const char* name, uint32_t opcode)
{
    // A single buffer of fixed size, so no grow function is set. The pair's 2 is the descriptor
    // number of reply 0 and its value is that buffer's length.
    return cachedRead(params, CachedRead(name, opcode, {STATUS_RECORD}, {{2, STATUS_RECORD}}));
}

// Reads seven buffers through the cache: the properties, three bitmaps and three more records of
// 40 bytes. Patrol read and the consistency-check schedule share this layout and differ in opcode,
// name and grow function.
int readProperties(_COMMAND_HELPER_8_PARAMETERS* params, const char* name, uint32_t opcode, GrowLists grow)
{
    // The pairs run from 2 to 8, one for each buffer in order. Those of the 40-byte records carry
    // the length, while those of the bitmaps carry 0, as their length can change between the two
    // reads.
    CachedRead read(name, opcode,
                    {PROPERTIES, FIRST_BITMAP, FIRST_BITMAP, FIRST_BITMAP, PROPERTIES, PROPERTIES, PROPERTIES},
                    {{2, PROPERTIES}, {3, 0}, {4, 0}, {5, 0}, {6, PROPERTIES}, {7, PROPERTIES}, {8, PROPERTIES}});
    read.grow = grow;
    return cachedRead(params, read);
}

// Sends back two of the buffers that a properties read fills: the record itself, which must be
// there, and one bitmap, which may be left out. Here the `results` slots hold input. The caller
// has already checked `params`.
int writeProperties(_COMMAND_HELPER_8_PARAMETERS* params, uint32_t opcode)
{
    void* properties = params->results[0];
    const void* excluded = params->results[1];
    if (properties == nullptr) return LAYER_MISSING_ARGUMENT;
    uint32_t length = 0;
    if (excluded != nullptr) {
        const uint32_t count = uint32_t(get(excluded, qx8_bitmap::validBits));
        // A bitmap that is present but has no valid bits is still sent, as 8 bytes; only a null
        // pointer gives length 0.
        length = count == 0 ? 8 : bitmapSize(count);
    }
    // The header is stamped in the caller's own buffer, so it has to happen before the send and
    // after the null check.
    updateAPIHeaders(properties, vx8_array_header::REGULAR, PROPERTIES);
    return sendBuffers(params, opcode, Route::Write, false, {{PROPERTIES, 1, properties}, {length, 1, excluded}},
                       {{2, PROPERTIES}, {3, 0}});
}

// A command that names the controller by its reference and sends `data`.
int sendWithReference(_COMMAND_HELPER_8_PARAMETERS* params, uint32_t opcode, const std::vector<Data>& data,
                      const RecordWords& record)
{
    return sendBuffers(params, opcode, Route::Write, true, data, record);
}

// Shared by the phy and PCI lane slots, which differ only in opcode. The 16-byte block gets an
// ARRAY header, where the other stamped blocks of these slots get a REGULAR one.
int setSpeeds(_COMMAND_HELPER_8_PARAMETERS* params, uint32_t opcode)
{
    void* speeds = params->results[0];
    if (speeds == nullptr) return LAYER_MISSING_ARGUMENT;
    updateAPIHeaders(speeds, vx8_array_header::ARRAY, SPEED_ARRAY);
    return sendWithReference(params, opcode, {{SPEED_ARRAY, 1, speeds}}, {{2, SPEED_ARRAY}});
}

// A lock-key command with the caller's 512-byte buffer, by the route.
int keyBuffer(_COMMAND_HELPER_8_PARAMETERS* params, uint32_t opcode, Route route)
{
    if (params->results[0] == nullptr) return LAYER_MISSING_ARGUMENT;
    // The pair's value is 0 here, not 512, as it is for the bitmaps and the change block.
    return sendBuffers(params, opcode, route, false, {{KEY_BUFFER, 2, params->results[0]}}, {{2, 0}});
}

}  // namespace

extern "C" {

int getGen8PatrolReadStatus(_COMMAND_HELPER_8_PARAMETERS* params)
{
    return readStatus(params, "getGen8PatrolReadStatus", op::GET_PATROL_READ_STATUS);
}

int getGen8PatrolReadProperties(_COMMAND_HELPER_8_PARAMETERS* params)
{
    return readProperties(params, "getGen8PatrolReadProperties", op::GET_PATROL_READ_PROPS, growPatrolReadBitmaps);
}

int setGen8PatrolReadProperties(_COMMAND_HELPER_8_PARAMETERS* params)
{
    // The entry is logged before the arguments are checked, so a refused call leaves a trace too.
    // The other slots that send keep the same order.
    logMsg(FUNCTION_ENTRY, " %s \n", "setGen8PatrolReadProperties");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    return writeProperties(params, op::SET_PATROL_READ_PROPS);
}

int getGen8CCScheduleStatus(_COMMAND_HELPER_8_PARAMETERS* params)
{
    return readStatus(params, "getGen8CCScheduleStatus", op::GET_CC_SCHEDULE_STATUS);
}

int getGen8CCScheduleProperties(_COMMAND_HELPER_8_PARAMETERS* params)
{
    return readProperties(params, "getGen8CCScheduleProperties", op::GET_CC_SCHEDULE_PROPS, growScheduleBitmaps);
}

int setGen8CCScheduleProperties(_COMMAND_HELPER_8_PARAMETERS* params)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "setGen8CCScheduleProperties");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    return writeProperties(params, op::SET_CC_SCHEDULE_PROPS);
}

int startGen8PatrolReadOperation(_COMMAND_HELPER_8_PARAMETERS* params)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "startGen8PatrolReadOperation");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    // Starting and stopping need no payload: the reference and the opcode say it all, so both
    // lists are empty. The two delete commands below are sent the same way.
    return sendWithReference(params, op::START_PATROL_READ, {}, {});
}

int stopGen8PatrolReadOperation(_COMMAND_HELPER_8_PARAMETERS* params)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "stopGen8PatrolReadOperation");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    return sendWithReference(params, op::STOP_PATROL_READ, {}, {});
}

int setGen8PhyLinkSpeed(_COMMAND_HELPER_8_PARAMETERS* params)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "setGen8PhyLinkSpeed");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    return setSpeeds(params, op::SET_PHY_LINK_SPEED);
}

int setGen8PCILaneSpeed(_COMMAND_HELPER_8_PARAMETERS* params)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "setGen8PCILaneSpeed");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    return setSpeeds(params, op::SET_PCI_LANE_SPEED);
}

int createGen8ControllerLockKey(_COMMAND_HELPER_8_PARAMETERS* params)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "createGen8ControllerLockKey");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    if (params->results[0] == nullptr) return LAYER_MISSING_ARGUMENT;
    // The header takes a 16-bit size, hence the cast; 1568 and 520 both fit.
    updateAPIHeaders(params->results[0], vx8_array_header::REGULAR, uint16_t(LOCK_KEY_BLOCK));
    return sendBuffers(params, op::CREATE_CTRL_LOCK_KEY, Route::Write, false, {{LOCK_KEY_BLOCK, 1, params->results[0]}},
                       {{2, LOCK_KEY_BLOCK}});
}

int suggestGen8ControllerLockKey(_COMMAND_HELPER_8_PARAMETERS* params)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "suggestGen8ControllerLockKey");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    // This goes by the write route although the controller only proposes a key; gen8ChangesNothing
    // exists for such commands, so that what is cached stays.
    return keyBuffer(params, op::SUGGEST_CTRL_LOCK_KEY, Route::Write);
}

int getGen8ControllerLockKeyKeyID(_COMMAND_HELPER_8_PARAMETERS* params)
{
    // The identifier in use is read through the cache, unlike the suggested one below, which is
    // sent for with sendBuffers on each call.
    return cachedRead(params, CachedRead("getGen8ControllerLockKeyKeyID", op::GET_CTRL_LOCK_KEY_KEY_ID, {KEY_BUFFER},
                                         {{2, 0}}));
}

int suggestGen8ControllerLockKeyKeyID(_COMMAND_HELPER_8_PARAMETERS* params)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "suggestGen8ControllerLockKeyKeyID");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    return keyBuffer(params, op::SUGGEST_CTRL_LOCK_KEY_KEY_ID, Route::Read);
}

int changeGen8ControllerLockKey(_COMMAND_HELPER_8_PARAMETERS* params)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "changeGen8ControllerLockKey");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    // Both blocks are checked before either header is stamped, so a refused call leaves the
    // caller's buffers as they were.
    if (params->results[0] == nullptr || params->results[1] == nullptr) return LAYER_MISSING_ARGUMENT;
    updateAPIHeaders(params->results[0], vx8_array_header::REGULAR, uint16_t(LOCK_KEY_BLOCK));
    updateAPIHeaders(params->results[1], vx8_array_header::REGULAR, uint16_t(CHANGE_BLOCK));
    return sendBuffers(params, op::CHANGE_CTRL_LOCK_KEY, Route::Write, false,
                       {{LOCK_KEY_BLOCK, 1, params->results[0]}, {CHANGE_BLOCK, 1, params->results[1]}},
                       {{2, LOCK_KEY_BLOCK}, {3, 0}});
}

int applyGen8ControllerSecretKey(_COMMAND_HELPER_8_PARAMETERS* params)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "applyGen8ControllerSecretKey");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    if (params->results[0] == nullptr) return LAYER_MISSING_ARGUMENT;
    // The same 512-byte form as in keyBuffer, but sent with the controller's reference, which
    // keyBuffer leaves out.
    return sendWithReference(params, op::APPLY_CTRL_SECRET_KEY, {{KEY_BUFFER, 2, params->results[0]}}, {{2, 0}});
}

int deleteGen8ControllerLockKey(_COMMAND_HELPER_8_PARAMETERS* params)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "deleteGen8ControllerLockKey");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    return sendWithReference(params, op::DELETE_CTRL_LOCK_KEY, {}, {});
}

int deleteGen8ControllerEscrowKeys(_COMMAND_HELPER_8_PARAMETERS* params)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "deleteGen8ControllerEscrowKeys");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    return sendWithReference(params, op::DELETE_CTRL_ESCROW_KEYS, {}, {});
}
}
