// Gen8 patrol-read, consistency-check schedule, link-speed and lock-key
// slots. The properties reads carry three drive bitmaps that start at 128
// bytes and are read again at their full sizes when a count needs more.
// Key material stays in the caller's buffers and the packet of one
// command: nothing here logs it or keeps it.

#include <cstdlib>
#include <cstring>

#include "libctlstore/Gen8CommandSlots.h"
#include "libctlstore/Gen8Packet.h"
#include "libctlstore/Gen8Repository.h"
#include "libctlstore/Gen8SlotDeclarations.h"
#include "libctlstore/Gen8SlotForms.h"
#include "libsysbase/Logger.h"

using namespace records;
using namespace gen8;
namespace op = opcodes::gen8;

namespace {

constexpr uint32_t STATUS_RECORD = 24;
constexpr uint32_t PROPERTIES = 40;
constexpr uint32_t FIRST_BITMAP = 128;
constexpr uint32_t LOCK_KEY_BLOCK = 1568;
constexpr uint32_t CHANGE_BLOCK = 520;
constexpr uint32_t KEY_BUFFER = 512;
constexpr uint32_t SPEED_ARRAY = 16;

uint32_t bitmapSize(uint32_t count) { return qx8_bitmap::WORDS + 4 * qx8_bitmap::words(count); }

// The three bitmaps are replies 1-3 (descriptors 3-5).
bool growBitmaps(unsigned char* packet, const char* prefix)
{
    uint32_t sizes[3];
    bool any = false, larger = false;
    for (uint32_t i = 0; i < 3; ++i) {
        const void* bitmap = descriptorData(packet, 3 + i);
        const uint32_t count = bitmap ? uint32_t(get(bitmap, qx8_bitmap::validBits)) : 0;
        any = any || count != 0;
        sizes[i] = bitmapSize(count);
        larger = larger || sizes[i] > FIRST_BITMAP;
    }
    if (!any) return false;
    logMsg(DEBUG, " %s: nExcludeLdBitMapSize=%d nCurrPdBitMapSize=%d nLastPdBitMapSize=%d\n", prefix, sizes[0],
           sizes[1], sizes[2]);
    if (!larger) return false;
    for (uint32_t i = 0; i < 3; ++i) setDescriptorLength(packet, 3 + i, sizes[i]);
    return true;
}
bool growPatrolReadBitmaps(unsigned char* packet, uint32_t) { return growBitmaps(packet, "gG8PRSchProp"); }
bool growScheduleBitmaps(unsigned char* packet, uint32_t) { return growBitmaps(packet, "gG8CCSchProp"); }

int readStatus(_COMMAND_HELPER_8_PARAMETERS* params, uint32_t opcode)
{
    static const uint32_t LENGTHS[] = {STATUS_RECORD};
    static const WordRule WORDS[] = {elementsWord(2, STATUS_RECORD)};
    return readGen8Lists(params, requestFrame(opcode), LENGTHS, 1, 0, GEN8_MODE_DCMD_SIZED, nullptr, rules(WORDS));
}

int readProperties(_COMMAND_HELPER_8_PARAMETERS* params, uint32_t opcode, GrowLists grow)
{
    static const uint32_t LENGTHS[] = {PROPERTIES, FIRST_BITMAP, FIRST_BITMAP, FIRST_BITMAP,
                                       PROPERTIES, PROPERTIES,   PROPERTIES};
    static const WordRule WORDS[] = {elementsWord(2, PROPERTIES),
                                     lengthWord(3),
                                     lengthWord(4),
                                     lengthWord(5),
                                     elementsWord(6, PROPERTIES),
                                     elementsWord(7, PROPERTIES),
                                     elementsWord(8, PROPERTIES)};
    return readGen8Lists(params, requestFrame(opcode), LENGTHS, 7, 0, GEN8_MODE_DCMD_SIZED, grow, rules(WORDS));
}

int writeProperties(_COMMAND_HELPER_8_PARAMETERS* params, uint32_t opcode)
{
    void* properties = params->results[0];
    const void* excluded = params->results[1];
    if (properties == nullptr) return LAYER_MISSING_ARGUMENT;
    uint32_t length = 0;
    if (excluded != nullptr) {
        const uint32_t count = uint32_t(get(excluded, qx8_bitmap::validBits));
        length = count == 0 ? 8 : bitmapSize(count);
    }
    updateAPIHeaders(properties, vx8_array_header::REGULAR, PROPERTIES);
    const Buffer buffers[] = {{properties, PROPERTIES, 1}, {excluded, length, 1}};
    static const WordRule WORDS[] = {elementsWord(2, PROPERTIES), lengthWord(3)};
    return sendGen8Buffers(params, requestFrame(opcode), buffers, 2, Route::Write, rules(WORDS));
}

// A command that names the controller by its reference and sends `buffers`.
int sendWithReference(_COMMAND_HELPER_8_PARAMETERS* params, uint32_t opcode, const Buffer* buffers, uint32_t count,
                      RecordRules record)
{
    unsigned char* frame = requestFrame(opcode);
    int status = 0;
    if (!putControllerReference(params, frame, &status)) return status;
    return sendGen8Buffers(params, frame, buffers, count, Route::Write, record);
}

int setSpeeds(_COMMAND_HELPER_8_PARAMETERS* params, uint32_t opcode)
{
    void* speeds = params->results[0];
    if (speeds == nullptr) return LAYER_MISSING_ARGUMENT;
    updateAPIHeaders(speeds, vx8_array_header::ARRAY, SPEED_ARRAY);
    const Buffer buffers[] = {{speeds, SPEED_ARRAY, 1}};
    static const WordRule WORDS[] = {elementsWord(2, SPEED_ARRAY)};
    return sendWithReference(params, opcode, buffers, 1, rules(WORDS));
}

// A lock-key command with the caller's 512-byte buffer, by the route.
int keyBuffer(_COMMAND_HELPER_8_PARAMETERS* params, uint32_t opcode, Route route)
{
    if (params->results[0] == nullptr) return LAYER_MISSING_ARGUMENT;
    const Buffer buffers[] = {{params->results[0], KEY_BUFFER, 2}};
    static const WordRule WORDS[] = {lengthWord(2)};
    return sendGen8Buffers(params, requestFrame(opcode), buffers, 1, route, rules(WORDS));
}

}  // namespace

extern "C" {

int getGen8PatrolReadStatus(_COMMAND_HELPER_8_PARAMETERS* params)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "getGen8PatrolReadStatus");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    return readStatus(params, op::GET_PATROL_READ_STATUS);
}

int getGen8PatrolReadProperties(_COMMAND_HELPER_8_PARAMETERS* params)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "getGen8PatrolReadProperties");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    return readProperties(params, op::GET_PATROL_READ_PROPS, growPatrolReadBitmaps);
}

int setGen8PatrolReadProperties(_COMMAND_HELPER_8_PARAMETERS* params)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "setGen8PatrolReadProperties");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    return writeProperties(params, op::SET_PATROL_READ_PROPS);
}

int getGen8CCScheduleStatus(_COMMAND_HELPER_8_PARAMETERS* params)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "getGen8CCScheduleStatus");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    return readStatus(params, op::GET_CC_SCHEDULE_STATUS);
}

int getGen8CCScheduleProperties(_COMMAND_HELPER_8_PARAMETERS* params)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "getGen8CCScheduleProperties");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    return readProperties(params, op::GET_CC_SCHEDULE_PROPS, growScheduleBitmaps);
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
    return sendWithReference(params, op::START_PATROL_READ, nullptr, 0, FRAME_ONLY);
}

int stopGen8PatrolReadOperation(_COMMAND_HELPER_8_PARAMETERS* params)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "stopGen8PatrolReadOperation");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    return sendWithReference(params, op::STOP_PATROL_READ, nullptr, 0, FRAME_ONLY);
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
    updateAPIHeaders(params->results[0], vx8_array_header::REGULAR, uint16_t(LOCK_KEY_BLOCK));
    const Buffer buffers[] = {{params->results[0], LOCK_KEY_BLOCK, 1}};
    static const WordRule WORDS[] = {elementsWord(2, LOCK_KEY_BLOCK)};
    return sendGen8Buffers(params, requestFrame(op::CREATE_CTRL_LOCK_KEY), buffers, 1, Route::Write, rules(WORDS));
}

int suggestGen8ControllerLockKey(_COMMAND_HELPER_8_PARAMETERS* params)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "suggestGen8ControllerLockKey");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    return keyBuffer(params, op::SUGGEST_CTRL_LOCK_KEY, Route::Write);
}

int getGen8ControllerLockKeyKeyID(_COMMAND_HELPER_8_PARAMETERS* params)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "getGen8ControllerLockKeyKeyID");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    static const uint32_t LENGTHS[] = {KEY_BUFFER};
    static const WordRule WORDS[] = {lengthWord(2)};
    return readGen8Lists(params, requestFrame(op::GET_CTRL_LOCK_KEY_KEY_ID), LENGTHS, 1, 0, GEN8_MODE_DCMD_SIZED,
                         nullptr, rules(WORDS));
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
    if (params->results[0] == nullptr || params->results[1] == nullptr) return LAYER_MISSING_ARGUMENT;
    updateAPIHeaders(params->results[0], vx8_array_header::REGULAR, uint16_t(LOCK_KEY_BLOCK));
    updateAPIHeaders(params->results[1], vx8_array_header::REGULAR, uint16_t(CHANGE_BLOCK));
    const Buffer buffers[] = {{params->results[0], LOCK_KEY_BLOCK, 1}, {params->results[1], CHANGE_BLOCK, 1}};
    static const WordRule WORDS[] = {elementsWord(2, LOCK_KEY_BLOCK), lengthWord(3)};
    return sendGen8Buffers(params, requestFrame(op::CHANGE_CTRL_LOCK_KEY), buffers, 2, Route::Write, rules(WORDS));
}

int applyGen8ControllerSecretKey(_COMMAND_HELPER_8_PARAMETERS* params)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "applyGen8ControllerSecretKey");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    if (params->results[0] == nullptr) return LAYER_MISSING_ARGUMENT;
    const Buffer buffers[] = {{params->results[0], KEY_BUFFER, 2}};
    static const WordRule WORDS[] = {lengthWord(2)};
    return sendWithReference(params, op::APPLY_CTRL_SECRET_KEY, buffers, 1, rules(WORDS));
}

int deleteGen8ControllerLockKey(_COMMAND_HELPER_8_PARAMETERS* params)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "deleteGen8ControllerLockKey");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    return sendWithReference(params, op::DELETE_CTRL_LOCK_KEY, nullptr, 0, FRAME_ONLY);
}

int deleteGen8ControllerEscrowKeys(_COMMAND_HELPER_8_PARAMETERS* params)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "deleteGen8ControllerEscrowKeys");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    return sendWithReference(params, op::DELETE_CTRL_ESCROW_KEYS, nullptr, 0, FRAME_ONLY);
}
}
