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

// The record words of a failed configuration read.
RecordWords configurationWords() { return {{2, 32}, {3, 16}, {4, 24}, {5, 40}, {6, 72}, {7, 8}, {8, 16}, {9, 8}}; }

// A command with no data that names the controller by its reference.
int sendWithReference(_COMMAND_HELPER_8_PARAMETERS* params, uint32_t opcode, const FrameFill& fill = {})
{
    return sendBuffers(params, opcode, Route::Write, true, {}, {}, fill);
}

// The property reads: the record size of their first, second, third and
// last replies, and the record words of their failures.
int readProperties(_COMMAND_HELPER_8_PARAMETERS* params, const char* name, uint32_t opcode, uint32_t record,
                   RecordWords words)
{
    CachedRead read(name, opcode, {record, record, record, FIRST_LIST, FIRST_LIST, record}, std::move(words));
    read.grow = growPropertyLists;
    return cachedRead(params, read, [params](unsigned char* frame) {
        put(frame, vx8_request_frame::parameterWord, uint16_t(params->secondId));
    });
}

// The property writes: the record (made regular with its size) and, with
// the flag, the caller's data out and the caller's reply buffer back.
int writeProperties(_COMMAND_HELPER_8_PARAMETERS* params, uint32_t opcode, const FrameFill& fill,
                    const void* properties, uint32_t size, bool flag, void* data, void** reply, uint32_t length)
{
    if (properties == nullptr) return LAYER_MISSING_ARGUMENT;
    if (flag && (length != 0 && (data == nullptr || reply == nullptr || *reply == nullptr)))
        return LAYER_MISSING_ARGUMENT;
    updateAPIHeaders(const_cast<void*>(properties), vx8_array_header::REGULAR, uint16_t(size));
    std::vector<Data> buffers = {{size, 1, properties}};
    if (flag) {
        buffers.push_back({length, 1, data});
        buffers.push_back({reply != nullptr ? length : 0, 2, reply != nullptr ? *reply : nullptr});
    }
    return sendBuffers(params, opcode, Route::Write, false, buffers, {}, fill, false);
}

}  // namespace

extern "C" {

int getGen8ConfigAllowedOps(_COMMAND_HELPER_8_PARAMETERS* params)
{
    return cachedRead(params, CachedRead("getGen8ConfigAllowedOps", op::GET_CONFIG_ALLOWED_OPS, {16}, {{2, 16}}));
}

int getGen8ConfigurationData(_COMMAND_HELPER_8_PARAMETERS* params)
{
    CachedRead read("getGen8ConfigurationData", op::GET_CONFIG_DATA,
                    std::vector<uint32_t>(CONFIGURATION_LISTS, FIRST_LIST), configurationWords());
    read.mode = GEN8_MODE_DCMD;
    read.grow = growConfiguration;
    for (uint8_t d = 2; d < 2 + CONFIGURATION_LISTS; ++d) read.lists.push_back(d);
    return cachedRead(params, read);
}

int addGen8ConfigurationData(_COMMAND_HELPER_8_PARAMETERS* params)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "addGen8ConfigurationData");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    std::vector<Data> buffers;
    for (uint32_t i = 0; i < 6; ++i) {
        void* list = params->results[i];
        if (list == nullptr) return LAYER_MISSING_ARGUMENT;
        const uint32_t count = uint32_t(get(list, vx8_array_header::count));
        updateAPIHeaders(list, vx8_array_header::ARRAY, CONFIGURATION_ELEMENTS[i]);
        buffers.push_back({count * CONFIGURATION_ELEMENTS[i] + vx8_array_header::SIZE, 1, list});
    }
    return sendBuffers(params, op::ADD_CONFIG_DATA, Route::Write, false, buffers,
                       {{2, 32}, {3, 16}, {4, 24}, {5, 40}, {6, 72}, {7, 8}}, [params](unsigned char* frame) {
                           put(frame, vx8_request_frame::parameterByte, input(params, 0));
                           put(frame, frameByte18, input(params, 2));
                       });
}

int clearGen8Configuration(_COMMAND_HELPER_8_PARAMETERS* params, uint8_t option)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "clearGen8Configuration");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    return sendWithReference(params, op::CLEAR_CONFIG,
                             [option](unsigned char* frame) { put(frame, frameByte20, option); });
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
    recordPacket(params, packet, CMD_DCMD, {{2, 4}, {3, 4}});
    std::free(packet);
    return status;
}

int readGen8ForeignConfigrationData(_COMMAND_HELPER_8_PARAMETERS* params)
{
    // The configuration's words, then those of the foreign lists that follow them.
    RecordWords words = configurationWords();
    words.insert(words.end(), {{10, 24}, {11, 24}, {12, 24}, {13, 8}, {14, 12}});
    CachedRead read("readGen8ForeignConfigrationData", op::READ_FOREIGN_CONFIG_DATA,
                    std::vector<uint32_t>(FOREIGN_LISTS, FIRST_LIST), std::move(words));
    read.mode = GEN8_MODE_DCMD;
    read.grow = growForeign;
    return cachedRead(params, read);
}

int importGen8ForeignConfigration(_COMMAND_HELPER_8_PARAMETERS* params)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "importGen8ForeignConfigration");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    return sendWithReference(params, op::IMPORT_FOREIGN_CONFIG);
}

int clearGen8ForeignConfigration(_COMMAND_HELPER_8_PARAMETERS* params)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "clearGen8ForeignConfigration");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    return sendWithReference(params, op::CLEAR_FOREIGN_CONFIG);
}

int getGen8AutoConfigProperties(_COMMAND_HELPER_8_PARAMETERS* params)
{
    // Words 5 and 6 both count the elements of the second list.
    return readProperties(params, "getGen8AutoConfigProperties", op::GET_AUTO_CONFIG_PROPS, 24,
                          {{2, 0}, {3, 0}, {4, 0}, {5, 8, 6}, {6, 8}, {7, 0}});
}

int setGen8AutoConfigProperties(_COMMAND_HELPER_8_PARAMETERS* params, uint8_t flag, const void* props24, void* data,
                                void** reply, uint32_t dataLength)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "setGen8AutoConfigProperties");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    const uint8_t option = input(params, 0);
    return writeProperties(
        params, flag ? op::SET_AUTO_CONFIG_PROPS_DEFAULT : op::SET_AUTO_CONFIG_PROPS,
        [option](unsigned char* frame) { put(frame, vx8_request_frame::parameterByte, option); }, props24, 24,
        flag != 0, data, reply, dataLength);
}

int getGen8AutoConfigDriveList(_COMMAND_HELPER_8_PARAMETERS* params, uint8_t queryType, uint32_t qualifier)
{
    return queryBitmap(params, "getGen8AutoConfigDriveList", queryType, qualifier, false, false, true);
}

int getGen8AutoAssignProperties(_COMMAND_HELPER_8_PARAMETERS* params)
{
    // Words 5 and 6 both count the elements of the second list.
    return readProperties(params, "getGen8AutoAssignProperties", op::GET_AUTO_ASSIGN_PROPS, 16,
                          {{2, 0}, {3, 0}, {4, 0}, {5, 16, 6}, {6, 16}, {7, 0}});
}

int setGen8AutoAssignProperties(_COMMAND_HELPER_8_PARAMETERS* params, uint8_t flag, const void* props16, void* data,
                                void** reply, uint32_t dataLength)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "setGen8AutoAssignProperties");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    if (props16 == nullptr) return LAYER_MISSING_ARGUMENT;
    const uint32_t opcode = flag ? op::SET_AUTO_ASSIGN_PROPS_DEFAULT : op::SET_AUTO_ASSIGN_PROPS;
    // A failed reference read answers before the buffers are checked.
    uint32_t reference = 0;
    const int found = controllerReference(params, opcode, &reference);
    if (found != 0) return found;
    return writeProperties(
        params, opcode, [reference](unsigned char* frame) { put(frame, vx8_request_frame::parameter32, reference); },
        props16, 16, flag != 0, data, reply, dataLength);
}

int getGen8AutoAssignDriveList(_COMMAND_HELPER_8_PARAMETERS* params, uint8_t queryType)
{
    return queryBitmap(params, "getGen8AutoAssignDriveList", queryType, 0, false, false, true);
}

int getGen8AutoAssignLogicalDriveList(_COMMAND_HELPER_8_PARAMETERS* params, uint8_t queryType)
{
    return queryBitmap(params, "getGen8AutoAssignLogicalDriveList", queryType, 0, false, false, true);
}

int assignSpareDrive(_COMMAND_HELPER_8_PARAMETERS* params, uint8_t option)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "assignSpareDrive");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    void* spare = params->results[0];
    void* arrays = params->results[1];
    if (spare == nullptr) return LAYER_MISSING_ARGUMENT;
    updateAPIHeaders(spare, vx8_array_header::REGULAR, 16);
    const uint32_t count = arrays != nullptr ? uint32_t(get(arrays, vx8_array_header::count)) : 0;
    std::vector<Data> buffers = {{16, 1, spare}};
    if (count != 0) {
        updateAPIHeaders(arrays, vx8_array_header::ARRAY, uint16_t(get(arrays, vx8_array_header::elementSize)));
        buffers.push_back({count * 8 + vx8_array_header::SIZE, 1, arrays});
    }
    return sendBuffers(params, op::ASSIGN_SPARE_DRIVE, Route::Write, false, buffers, {{2, 16}, {3, 8}},
                       [option](unsigned char* frame) { put(frame, vx8_request_frame::parameterByte, option); });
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
    return sendBuffers(params, op::GET_CONFIG_SPAN_LIST, Route::Read, false, {{16, 2, params->results[0]}}, {{2, 16}},
                       [params](unsigned char* frame) {
                           put(frame, vx8_request_frame::parameterByte, input(params, 0));
                           uint16_t second;
                           std::memcpy(&second, params->inputs + 2, sizeof second);
                           put(frame, frameWord18, second);
                       });
}

int getGen8PhysicalDiskProtectedArrays(_COMMAND_HELPER_8_PARAMETERS* params, uint8_t queryType)
{
    const uint32_t qualifier = params != nullptr ? params->secondId : 0;
    return queryBitmap(params, "getGen8PhysicalDiskProtectedArrays", queryType, qualifier, false, false, true);
}

int getGen8PhysicalDiskProtectedList(_COMMAND_HELPER_8_PARAMETERS* params, uint8_t queryType)
{
    const uint32_t qualifier = params != nullptr ? params->secondId : 0;
    return queryBitmap(params, "getGen8PhysicalDiskProtectedList", queryType, qualifier, false, false, true);
}
}
