// Gen8 configuration slots: the allowed configuration operations, reading,
// adding and clearing the configuration, scanning, reading, importing and
// clearing foreign configurations, the auto-configuration and auto-assign
// properties and drive lists, spare drives, the configuration span list
// and the arrays a spare protects.
//
// The configuration and foreign-configuration reads start with 128 bytes
// per list and read again, every list at its full size, only when one of
// them outgrows that. Lists the caller hands in are checked for presence
// before their headers are touched: a missing list is refused (1047).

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

constexpr uint32_t FIRST_LIST = 128;
constexpr uint32_t FIRST_SCAN = 1024;

// Element sizes of the configuration lists the controller takes and gives, in their order.
constexpr uint16_t CONFIGURATION_ELEMENTS[] = {32, 16, 24, 40, 72, 8};
constexpr uint32_t CONFIGURATION_LISTS = 12;
constexpr uint32_t FOREIGN_LISTS = 13;
constexpr uint32_t FOREIGN_SIZED_RECORD = 10;  // list index of the record with its size at byte 4
constexpr uint32_t FOREIGN_LONG_HEADER = 12;   // list index of the list behind a 12-byte header
constexpr uint32_t LONG_HEADER = 12;

constexpr Field frameByte18 = u8(18, "param.b[2]");
constexpr Field frameByte20 = u8(20, "param.b[4]");
constexpr Field frameWord18 = u16(18, "param.w[1]");

uint8_t input(const _COMMAND_HELPER_8_PARAMETERS* params, uint32_t at) { return params->inputs[at]; }

// Every list at its need; true when one outgrew its first buffer.
bool growAll(unsigned char* packet, uint32_t replies, uint32_t first, uint32_t (*need)(const void*, uint32_t))
{
    bool larger = false;
    uint32_t needs[GEN8_MAX_BUFFERS] = {};
    for (uint32_t i = 0; i < replies && i < GEN8_MAX_BUFFERS; ++i) {
        needs[i] = need(descriptorData(packet, i + 2), i);
        larger = larger || needs[i] > first;
    }
    if (!larger) return false;
    for (uint32_t i = 0; i < replies && i < GEN8_MAX_BUFFERS; ++i)
        if (descriptorData(packet, i + 2) != nullptr) setDescriptorLength(packet, i + 2, needs[i]);
    return true;
}

uint32_t configurationNeed(const void* list, uint32_t) { return listNeed(list); }

uint32_t foreignNeed(const void* list, uint32_t index)
{
    if (list == nullptr) return 0;
    if (index == FOREIGN_SIZED_RECORD) return uint32_t(get(list, vx8_array_header::recordSize));
    if (index == FOREIGN_LONG_HEADER) return listNeed(list) - vx8_array_header::SIZE + LONG_HEADER;
    return listNeed(list);
}

bool growConfiguration(unsigned char* packet, uint32_t replies)
{
    return growAll(packet, replies, FIRST_LIST, configurationNeed);
}
bool growForeign(unsigned char* packet, uint32_t replies) { return growAll(packet, replies, FIRST_LIST, foreignNeed); }

// The two lists of the property reads (replies 3 and 4) grow together,
// and only when one holds more than one element.
bool growPropertyLists(unsigned char* packet, uint32_t)
{
    const void* a = descriptorData(packet, 5);
    const void* b = descriptorData(packet, 6);
    const auto count = [](const void* list) { return list ? uint32_t(get(list, vx8_array_header::count)) : 0; };
    if (count(a) <= 1 && count(b) <= 1) return false;
    if (listNeed(a) <= FIRST_LIST && listNeed(b) <= FIRST_LIST) return false;
    if (a != nullptr) setDescriptorLength(packet, 5, listNeed(a));
    if (b != nullptr) setDescriptorLength(packet, 6, listNeed(b));
    return true;
}

int sendWithReference(_COMMAND_HELPER_8_PARAMETERS* params, unsigned char* frame)
{
    int status = 0;
    if (!putControllerReference(params, frame, &status)) return status;
    return sendGen8Write(params, frame);
}

int readProperties(_COMMAND_HELPER_8_PARAMETERS* params, uint32_t opcode, uint32_t record, RecordRules rulesOfRecord)
{
    unsigned char* frame = requestFrame(opcode);
    put(frame, vx8_request_frame::parameterWord, uint16_t(params->secondId));
    const uint32_t lengths[] = {record, record, record, FIRST_LIST, FIRST_LIST, record};
    return readGen8Lists(params, frame, lengths, 6, 0, GEN8_MODE_DCMD_SIZED, growPropertyLists, rulesOfRecord);
}

// The property writes: the record (made regular with its size) and, with
// the flag, the caller's data out and the caller's reply buffer back.
int writeProperties(_COMMAND_HELPER_8_PARAMETERS* params, unsigned char* frame, const void* properties, uint32_t size,
                    bool flag, void* data, void** reply, uint32_t length)
{
    if (properties == nullptr) return LAYER_MISSING_ARGUMENT;
    if (flag && (length != 0 && (data == nullptr || reply == nullptr || *reply == nullptr)))
        return LAYER_MISSING_ARGUMENT;
    updateAPIHeaders(const_cast<void*>(properties), vx8_array_header::REGULAR, uint16_t(size));
    const Buffer buffers[] = {{properties, size, 1},
                              {data, length, 1},
                              {reply != nullptr ? *reply : nullptr, reply != nullptr ? length : 0, 2}};
    return sendGen8Buffers(params, frame, buffers, flag ? 3 : 1, Route::Write, NO_RECORD);
}

}  // namespace

extern "C" {

int getGen8ConfigAllowedOps(_COMMAND_HELPER_8_PARAMETERS* params)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "getGen8ConfigAllowedOps");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    static const uint32_t LENGTHS[] = {16};
    static const WordRule WORDS[] = {elementsWord(2, 16)};
    return readGen8Lists(params, requestFrame(op::GET_CONFIG_ALLOWED_OPS), LENGTHS, 1, 0, GEN8_MODE_DCMD_SIZED, nullptr,
                         rules(WORDS));
}

int getGen8ConfigurationData(_COMMAND_HELPER_8_PARAMETERS* params)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "getGen8ConfigurationData");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    uint32_t lengths[CONFIGURATION_LISTS];
    for (uint32_t& length : lengths) length = FIRST_LIST;
    static const WordRule WORDS[] = {elementsWord(2, 32), elementsWord(3, 16), elementsWord(4, 24), elementsWord(5, 40),
                                     elementsWord(6, 72), elementsWord(7, 8),  elementsWord(8, 16), elementsWord(9, 8)};
    return readGen8Lists(params, requestFrame(op::GET_CONFIG_DATA), lengths, CONFIGURATION_LISTS, 0, GEN8_MODE_DCMD,
                         growConfiguration, rules(WORDS));
}

int addGen8ConfigurationData(_COMMAND_HELPER_8_PARAMETERS* params)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "addGen8ConfigurationData");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    Buffer buffers[6];
    for (uint32_t i = 0; i < 6; ++i) {
        void* list = params->results[i];
        if (list == nullptr) return LAYER_MISSING_ARGUMENT;
        const uint32_t count = uint32_t(get(list, vx8_array_header::count));
        updateAPIHeaders(list, vx8_array_header::ARRAY, CONFIGURATION_ELEMENTS[i]);
        buffers[i] = {list, count * CONFIGURATION_ELEMENTS[i] + vx8_array_header::SIZE, 1};
    }
    unsigned char* frame = requestFrame(op::ADD_CONFIG_DATA);
    put(frame, vx8_request_frame::parameterByte, input(params, 0));
    put(frame, frameByte18, input(params, 2));
    static const WordRule WORDS[] = {elementsWord(2, 32), elementsWord(3, 16), elementsWord(4, 24),
                                     elementsWord(5, 40), elementsWord(6, 72), elementsWord(7, 8)};
    return sendGen8Buffers(params, frame, buffers, 6, Route::Write, rules(WORDS));
}

int clearGen8Configuration(_COMMAND_HELPER_8_PARAMETERS* params, uint8_t option)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "clearGen8Configuration");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    unsigned char* frame = requestFrame(op::CLEAR_CONFIG);
    put(frame, frameByte20, option);
    return sendWithReference(params, frame);
}

int scanGen8ForeignConfigration(_COMMAND_HELPER_8_PARAMETERS* params)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "scanGen8ForeignConfigration");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    const GEN8_REPO_INFO* repository = getRepoHandle();
    if (repository == nullptr) return LAYER_NO_REPOSITORY;
    unsigned char* frame = requestFrame(op::SCAN_FOREIGN_CONFIG);
    unsigned char* packet = dcmdPacket(params, 4, frame);
    if (packet == nullptr) return LAYER_NO_MEMORY;
    for (void*& result : params->results) result = nullptr;
    unsigned char* lists[2] = {static_cast<unsigned char*>(std::calloc(1, FIRST_SCAN)),
                               static_cast<unsigned char*>(std::calloc(1, FIRST_SCAN))};
    if (lists[0] == nullptr || lists[1] == nullptr) {
        std::free(lists[0]);
        std::free(lists[1]);
        std::free(packet);
        return LAYER_NO_MEMORY;
    }
    uint32_t lengths[2] = {FIRST_SCAN, FIRST_SCAN};
    for (uint32_t i = 0; i < 2; ++i) setDescriptor(packet, i + 2, lengths[i], 2, lists[i]);
    const int sent = repository->getVX8Cmd(packet, 0, params->session);
    if (sent == 0 && dcmdFirmwareStatus(packet) == 0 &&
        (listNeed(lists[0]) > FIRST_SCAN || listNeed(lists[1]) > FIRST_SCAN)) {
        for (uint32_t i = 0; i < 2; ++i) {
            lengths[i] = listNeed(lists[i]);
            unsigned char* grown = static_cast<unsigned char*>(std::calloc(1, lengths[i]));
            if (grown == nullptr) {
                std::free(lists[0]);
                std::free(lists[1]);
                std::free(packet);
                return LAYER_NO_MEMORY;
            }
            std::free(lists[i]);
            lists[i] = grown;
        }
        std::memset(packet, 0, packetSize(4));
        setHeader(packet, params->controllerId, 4, CMD_DCMD, uint8_t(CMD_DCMD >> 8));
        getVxDatabuff(packet + vx8_packet::descriptors.entry(0), vx8_request_frame::SIZE, 1, frame);
        getVxDatabuff(packet + vx8_packet::descriptors.entry(1), 0, 1, nullptr);
        for (uint32_t i = 0; i < 2; ++i) setDescriptor(packet, i + 2, lengths[i], 2, lists[i]);
        repository->getVX8Cmd(packet, 0, params->session);
    }
    const int status = getFwStatusCode(params, packet);
    params->results[0] = lists[0];
    params->results[1] = lists[1];
    static const WordRule WORDS[] = {elementsWord(2, 4), elementsWord(3, 4)};
    writeRecord(params, packet, rules(WORDS));
    std::free(packet);
    return status;
}

int readGen8ForeignConfigrationData(_COMMAND_HELPER_8_PARAMETERS* params)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "readGen8ForeignConfigrationData");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    uint32_t lengths[FOREIGN_LISTS];
    for (uint32_t& length : lengths) length = FIRST_LIST;
    static const WordRule WORDS[] = {elementsWord(2, 32),  elementsWord(3, 16),  elementsWord(4, 24),
                                     elementsWord(5, 40),  elementsWord(6, 72),  elementsWord(7, 8),
                                     elementsWord(8, 16),  elementsWord(9, 8),   elementsWord(10, 24),
                                     elementsWord(11, 24), elementsWord(12, 24), elementsWord(13, 8),
                                     elementsWord(14, 12)};
    return readGen8Lists(params, requestFrame(op::READ_FOREIGN_CONFIG_DATA), lengths, FOREIGN_LISTS, 0, GEN8_MODE_DCMD,
                         growForeign, rules(WORDS));
}

int importGen8ForeignConfigration(_COMMAND_HELPER_8_PARAMETERS* params)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "importGen8ForeignConfigration");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    return sendWithReference(params, requestFrame(op::IMPORT_FOREIGN_CONFIG));
}

int clearGen8ForeignConfigration(_COMMAND_HELPER_8_PARAMETERS* params)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "clearGen8ForeignConfigration");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    return sendWithReference(params, requestFrame(op::CLEAR_FOREIGN_CONFIG));
}

int getGen8AutoConfigProperties(_COMMAND_HELPER_8_PARAMETERS* params)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "getGen8AutoConfigProperties");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    static const WordRule WORDS[] = {lengthWord(2), lengthWord(3), lengthWord(4),
                                     {5, 6, 8, 8},  {6, 6, 8, 8},  lengthWord(7)};
    return readProperties(params, op::GET_AUTO_CONFIG_PROPS, 24, rules(WORDS));
}

int setGen8AutoConfigProperties(_COMMAND_HELPER_8_PARAMETERS* params, uint8_t flag, const void* props24, void* data,
                                void** reply, uint32_t dataLength)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "setGen8AutoConfigProperties");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    unsigned char* frame = requestFrame(flag ? op::SET_AUTO_CONFIG_PROPS_DEFAULT : op::SET_AUTO_CONFIG_PROPS);
    put(frame, vx8_request_frame::parameterByte, input(params, 0));
    return writeProperties(params, frame, props24, 24, flag != 0, data, reply, dataLength);
}

int getGen8AutoConfigDriveList(_COMMAND_HELPER_8_PARAMETERS* params, uint8_t queryType, uint32_t qualifier)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "getGen8AutoConfigDriveList");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    return readGen8QueryList(params, queryType, qualifier, "getGen8AutoConfigDriveList");
}

int getGen8AutoAssignProperties(_COMMAND_HELPER_8_PARAMETERS* params)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "getGen8AutoAssignProperties");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    static const WordRule WORDS[] = {lengthWord(2), lengthWord(3), lengthWord(4),
                                     {5, 6, 8, 16}, {6, 6, 8, 16}, lengthWord(7)};
    return readProperties(params, op::GET_AUTO_ASSIGN_PROPS, 16, rules(WORDS));
}

int setGen8AutoAssignProperties(_COMMAND_HELPER_8_PARAMETERS* params, uint8_t flag, const void* props16, void* data,
                                void** reply, uint32_t dataLength)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "setGen8AutoAssignProperties");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    if (props16 == nullptr) return LAYER_MISSING_ARGUMENT;
    unsigned char* frame = requestFrame(flag ? op::SET_AUTO_ASSIGN_PROPS_DEFAULT : op::SET_AUTO_ASSIGN_PROPS);
    int status = 0;
    if (!putControllerReference(params, frame, &status)) return status;
    return writeProperties(params, frame, props16, 16, flag != 0, data, reply, dataLength);
}

int getGen8AutoAssignDriveList(_COMMAND_HELPER_8_PARAMETERS* params, uint8_t queryType)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "getGen8AutoAssignDriveList");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    return readGen8QueryList(params, queryType, 0, "getGen8AutoAssignDriveList");
}

int getGen8AutoAssignLogicalDriveList(_COMMAND_HELPER_8_PARAMETERS* params, uint8_t queryType)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "getGen8AutoAssignLogicalDriveList");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    return readGen8QueryList(params, queryType, 0, "getGen8AutoAssignLogicalDriveList");
}

int assignSpareDrive(_COMMAND_HELPER_8_PARAMETERS* params, uint8_t option)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "assignSpareDrive");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    void* spare = params->results[0];
    void* arrays = params->results[1];
    if (spare == nullptr) return LAYER_MISSING_ARGUMENT;
    unsigned char* frame = requestFrame(op::ASSIGN_SPARE_DRIVE);
    put(frame, vx8_request_frame::parameterByte, option);
    updateAPIHeaders(spare, vx8_array_header::REGULAR, 16);
    const uint32_t count = arrays != nullptr ? uint32_t(get(arrays, vx8_array_header::count)) : 0;
    if (count != 0)
        updateAPIHeaders(arrays, vx8_array_header::ARRAY, uint16_t(get(arrays, vx8_array_header::elementSize)));
    const Buffer buffers[] = {{spare, 16, 1}, {arrays, count * 8 + vx8_array_header::SIZE, 1}};
    static const WordRule WORDS[] = {elementsWord(2, 16), elementsWord(3, 8)};
    return sendGen8Buffers(params, frame, buffers, count != 0 ? 2 : 1, Route::Write, rules(WORDS));
}

int removeSpareDrive(_COMMAND_HELPER_8_PARAMETERS* params, uint32_t driveRef)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "removeSpareDrive");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    unsigned char* frame = requestFrame(op::REMOVE_SPARE_DRIVE);
    put(frame, vx8_request_frame::parameter32, driveRef);
    return sendGen8Write(params, frame);
}

int getConfigSpanList(_COMMAND_HELPER_8_PARAMETERS* params)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "getConfigSpanList");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    if (params->results[0] == nullptr) return LAYER_MISSING_ARGUMENT;
    unsigned char* frame = requestFrame(op::GET_CONFIG_SPAN_LIST);
    put(frame, vx8_request_frame::parameterByte, input(params, 0));
    uint16_t second;
    std::memcpy(&second, params->inputs + 2, sizeof second);
    put(frame, frameWord18, second);
    const Buffer buffers[] = {{params->results[0], 16, 2}};
    static const WordRule WORDS[] = {elementsWord(2, 16)};
    return sendGen8Buffers(params, frame, buffers, 1, Route::Read, rules(WORDS));
}

int getGen8PhysicalDiskProtectedArrays(_COMMAND_HELPER_8_PARAMETERS* params, uint8_t queryType)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "getGen8PhysicalDiskProtectedArrays");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    return readGen8QueryList(params, queryType, params->secondId, "getGen8PhysicalDiskProtectedArrays");
}

int getGen8PhysicalDiskProtectedList(_COMMAND_HELPER_8_PARAMETERS* params, uint8_t queryType)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "getGen8PhysicalDiskProtectedList");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    return readGen8QueryList(params, queryType, params->secondId, "getGen8PhysicalDiskProtectedList");
}
}
