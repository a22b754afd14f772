// Gen8 diagnostics: the controller's snapdump (properties, information,
// data, clearing, on-demand generation), the RTT dump request, the
// manufacturing configuration pages, the diagnostic buffers and the MPI
// passthrough that carries MPI request frames. None of these goes through
// the cache.
//
// Buffers the caller passes are never released here. Slot 149's request
// and reply live only for the call, so the result pointers the passthrough
// set to them are cleared before it returns.

#include <cstdlib>
#include <cstring>

#include "libctlstore/gen8/Gen8CommandForms.h"
#include "libctlstore/gen8/Gen8Packet.h"
#include "libctlstore/gen8/Gen8SlotDeclarations.h"
#include "libsysbase/Logger.h"

using namespace gen8;
namespace op = opcodes::gen8;
namespace lib = opcodes::gen8::lib;

namespace {

constexpr std::uint32_t SNAPDUMP_PROPERTIES = 16;
constexpr std::uint32_t SNAPDUMP_INFO_FIRST = 32;
constexpr std::uint32_t SNAPDUMP_READ_REQUEST = 24;
constexpr std::uint32_t ON_DEMAND_RESULT = 24;
constexpr std::uint32_t PAGE_REQUEST = 24;
constexpr std::uint32_t PAGE_HEADER = 10;
constexpr std::uint32_t DIAG_PAGE_INFO_FIRST = 40;
constexpr std::uint32_t DIAG_READ_REQUEST = 24;
constexpr std::uint32_t DIAG_READ_EXTRA = 16;
constexpr std::uint32_t UPLOAD_REQUEST = 48;
constexpr std::uint32_t UPLOAD_REPLY = 32;

// A library request of `size` bytes with its regular header.
unsigned char* libraryRequest(std::uint32_t size)
{
    unsigned char* request = static_cast<unsigned char*>(std::calloc(1, size));
    if (request != nullptr) setRegularHeader(request, size);
    return request;
}

struct MpiSizes {
    std::uint32_t request, reply, descriptors;
};
MpiSizes mpiSizes(std::uint16_t function)
{
    switch (function) {
    case lib::form::MPI_IOC_FACTS:
        return {32, 16, 3};
    case 8:
        return {64, 64, 2};
    case lib::form::MPI_DIAG_BUFFER_MANAGE:
        return {16, 16, 2};
    case lib::form::MPI_DIAG_BUFFER_UPLOAD:
        return {48, 32, 2};
    default:
        return {0, 0, 2};
    }
}

int onDemandSnapdump(_COMMAND_HELPER_8_PARAMETERS* params, const char* name, std::uint8_t byte20)
{
    logMsg(FUNCTION_ENTRY, " %s \n", name);
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    Command command(params, CMD_DCMD, 3, op::GENERATE_ON_DEMAND_SNAPDUMP);
    if (command.ready() != 0) return command.ready();
    const int found = command.putControllerReference();
    if (found != 0) return found;
    putByte(command.frame(), 20, byte20);
    void* result = std::calloc(1, ON_DEMAND_RESULT);
    if (result == nullptr) return LAYER_NO_MEMORY;
    command.set(2, ON_DEMAND_RESULT, 2, result);
    command.send(Route::Read);
    if (command.answered()) {
        params->results[0] = result;
        return 0;
    }
    std::free(result);
    return command.status();
}

}  // namespace

extern "C" {

int getGen8ControllerSnapdumpProperties(_COMMAND_HELPER_8_PARAMETERS* params)
{
    if (params != nullptr && (!params->results[0] || !params->results[1] || !params->results[2])) {
        logMsg(FUNCTION_ENTRY, " %s \n", "getGen8ControllerSnapdumpProperties");
        return LAYER_MISSING_ARGUMENT;
    }
    return sendDcmd(params, "getGen8ControllerSnapdumpProperties", op::GET_SNAPDUMP_PROPS, Route::Kept, false,
                    params ? std::vector<Data>{{SNAPDUMP_PROPERTIES, 2, params->results[0]},
                                               {SNAPDUMP_PROPERTIES, 2, params->results[1]},
                                               {SNAPDUMP_PROPERTIES, 2, params->results[2]}}
                           : std::vector<Data>{},
                    recordRange(2, 4, 16));
}

int setGen8ControllerSnapdumpProperties(_COMMAND_HELPER_8_PARAMETERS* params)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "setGen8ControllerSnapdumpProperties");
    if (params == nullptr || params->results[0] == nullptr) return LAYER_MISSING_ARGUMENT;
    updateAPIHeaders(params->results[0], vx8_array_header::REGULAR, SNAPDUMP_PROPERTIES);
    return sendDcmd(params, nullptr, op::SET_SNAPDUMP_PROPS, Route::Write, false,
                    {{SNAPDUMP_PROPERTIES, 1, params->results[0]}}, {{2, 16}});
}

int readGen8ControllerSnapdumpInfo(_COMMAND_HELPER_8_PARAMETERS* params)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "readGen8ControllerSnapdumpInfo");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    Command command(params, CMD_DCMD, 3, op::READ_SNAPDUMP_INFO);
    if (command.ready() != 0) return command.ready();
    unsigned char* info = static_cast<unsigned char*>(std::calloc(1, SNAPDUMP_INFO_FIRST));
    if (info == nullptr) return LAYER_NO_MEMORY;
    command.set(2, SNAPDUMP_INFO_FIRST, 2, info);
    const RecordWords record = {{2, 24}};
    const int sent = command.send(Route::Read);
    if (sent != 0 || command.firmware() != 0) {
        std::free(info);
        const int status = command.status();
        command.record(record);
        return status;
    }
    // The information is read again at exactly its reported length.
    const std::uint16_t need = std::uint16_t(listNeed(info));
    unsigned char* sized = static_cast<unsigned char*>(std::realloc(info, need));
    if (sized == nullptr) {
        std::free(info);
        return LAYER_NO_MEMORY;
    }
    std::memset(sized, 0, need);
    command.set(2, need, 2, sized);
    command.send(Route::Read);
    const int status = command.status();
    if (status == 0) {
        params->results[0] = sized;
    } else {
        command.record(record);
        std::free(sized);
    }
    return status;
}

int readGen8ControllerSnapdumpData(_COMMAND_HELPER_8_PARAMETERS* params)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "readGen8ControllerSnapdumpData");
    if (params == nullptr || params->results[0] == nullptr || params->results[1] == nullptr)
        return LAYER_MISSING_ARGUMENT;
    unsigned char* request = static_cast<unsigned char*>(params->results[0]);
    updateAPIHeaders(request, vx8_array_header::REGULAR, SNAPDUMP_READ_REQUEST);
    std::uint32_t wanted;
    std::memcpy(&wanted, request + 12, sizeof wanted);
    const std::uint16_t length = std::uint16_t(vx8_array_header::SIZE + wanted);
    return sendDcmd(params, nullptr, op::READ_SNAPDUMP_DATA, Route::Read, false,
                    {{SNAPDUMP_READ_REQUEST, 1, request}, {length, 2, params->results[1]}}, {{2, 24}, {3, 12}});
}

int clearGen8ControllerSnapdumpData(_COMMAND_HELPER_8_PARAMETERS* params)
{
    return sendDcmd(params, "clearGen8ControllerSnapdumpData", op::CLEAR_SNAPDUMP_DATA, Route::Read, true, {}, {});
}

int generateGen8OnDemandSnapDumpData(_COMMAND_HELPER_8_PARAMETERS* params)
{
    return onDemandSnapdump(params, "generateGen8OnDemandSnapDumpData", params ? inputByte(params, 4) : 0);
}

int generateGen8OnDemandSnapDumpDataWithPF(_COMMAND_HELPER_8_PARAMETERS* params)
{
    return onDemandSnapdump(params, "generateGen8OnDemandSnapDumpDataWithPF", 0);
}

int prepareGen8OnDemandSnapDumpData(_COMMAND_HELPER_8_PARAMETERS* params)
{
    const std::uint8_t input = params ? inputByte(params, 4) : 0;
    return sendDcmd(params, "prepareGen8OnDemandSnapDumpData", op::PREPARE_ON_DEMAND_SNAPDUMP, Route::Read, true, {},
                    {}, [input](unsigned char* frame) { putByte(frame, 20, input); });
}

int makeRTTDumpRequest(_COMMAND_HELPER_8_PARAMETERS* params, uint8_t type, uint32_t length)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "makeRTTDumpRequest");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    const bool ours = type == lib::form::RTT_READ_PARAMS || type == lib::form::RTT_READ_HEADER;
    const bool callers = type == lib::form::RTT_SET_PARAMS || type == lib::form::RTT_READ_BUFFER;
    if (callers && params->results[0] == nullptr) return LAYER_MISSING_ARGUMENT;
    Command command(params, lib::RTT, 1);
    if (command.ready() != 0) return command.ready();
    put(command.packet(), vx8_packet::parameter, type);
    void* buffer = callers ? params->results[0] : nullptr;
    if (ours && (buffer = std::calloc(1, length ? length : 1)) == nullptr) return LAYER_NO_MEMORY;
    const std::uint32_t direction = type == lib::form::RTT_SET_PARAMS            ? 1
                                    : ours || type == lib::form::RTT_READ_BUFFER ? 2
                                                                                 : 0;
    command.set(0, length, direction, buffer);
    const int status = command.send(Route::Read) & 0xFFFF;
    if (status == 0)
        params->results[0] = buffer;
    else if (ours)
        std::free(buffer);
    return status;
}

int getGen8ManufacturingPageHeaderLength(_COMMAND_HELPER_8_PARAMETERS* params, uint8_t pageType, uint8_t pageNumber,
                                         uint16_t* length)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "getGen8ManufacturingPageHeaderLength");
    if (params == nullptr || length == nullptr) return LAYER_MISSING_ARGUMENT;
    Command command(params, lib::CONFIG_PAGE, 2);
    if (command.ready() != 0) return command.ready();
    unsigned char* request = libraryRequest(PAGE_REQUEST);
    unsigned char* header = static_cast<unsigned char*>(std::calloc(1, PAGE_HEADER));
    if (request == nullptr || header == nullptr) {
        std::free(request);
        std::free(header);
        return LAYER_NO_MEMORY;
    }
    request[9] = pageType;
    request[10] = pageNumber;
    command.set(0, PAGE_REQUEST, 1, request);
    command.set(1, PAGE_HEADER, 2, header);
    command.send(Route::Kept);
    const int status = command.status();
    if (status == 0) {
        std::memcpy(length, header + 4, sizeof *length);
    } else {
        *length = 0;
        command.record({{0, 0}, {1, 0}}, false);
    }
    std::free(request);
    std::free(header);
    return status;
}

int readGen8ManufacturingConfigPageData(_COMMAND_HELPER_8_PARAMETERS* params, uint8_t pageType, uint8_t action,
                                        uint8_t pageNumber, uint16_t pageLength, void** page)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "readGen8ManufacturingConfigPageData");
    if (params == nullptr || page == nullptr) return LAYER_MISSING_ARGUMENT;
    Command command(params, lib::CONFIG_PAGE, 2);
    if (command.ready() != 0) return command.ready();
    const std::uint16_t bytes = std::uint16_t(4u * pageLength);
    unsigned char* request = libraryRequest(PAGE_REQUEST);
    void* buffer = std::calloc(1, bytes ? bytes : 1);
    if (request == nullptr || buffer == nullptr) {
        std::free(request);
        std::free(buffer);
        return LAYER_NO_MEMORY;
    }
    request[9] = pageType;
    request[10] = pageNumber;
    request[11] = action;
    std::memcpy(request + 16, &pageLength, sizeof pageLength);
    command.set(0, PAGE_REQUEST, 1, request);
    command.set(1, bytes, 2, buffer);
    command.send(action == records::qx8_config_page::READ_CURRENT ? Route::Kept : Route::Read);
    const int status = command.status();
    if (status == 0) {
        *page = buffer;
    } else {
        command.record({{0, 0}, {1, 0}}, false);
        std::free(buffer);
    }
    std::free(request);
    return status;
}

int getGen8ManufacturingPage(_COMMAND_HELPER_8_PARAMETERS* params, uint8_t pageType, uint8_t action, uint8_t pageNumber,
                             void** page)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "getGen8ManufacturingPage");
    std::uint16_t length = 0;
    const int status = getGen8ManufacturingPageHeaderLength(params, pageType, pageNumber, &length);
    if (status != 0 || length == 0) return status;
    return readGen8ManufacturingConfigPageData(params, pageType, action, pageNumber, length, page);
}

int getDiagBufferPageInfo(_COMMAND_HELPER_8_PARAMETERS* params)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "getDiagBufferPageInfo");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    Command command(params, lib::DIAG_BUFFER_PAGE_INFO, 1);
    if (command.ready() != 0) return command.ready();
    unsigned char* info = static_cast<unsigned char*>(std::calloc(1, DIAG_PAGE_INFO_FIRST));
    if (info == nullptr) return LAYER_NO_MEMORY;
    command.set(0, DIAG_PAGE_INFO_FIRST, 2, info);
    int status = command.send(Route::Read);
    std::uint16_t count, entrySize;
    std::memcpy(&count, info + 10, sizeof count);
    std::memcpy(&entrySize, info + 14, sizeof entrySize);
    if (status == 0 && count > 1) {
        const std::uint32_t need = DIAG_PAGE_INFO_FIRST + (count - 1u) * entrySize;
        std::free(info);
        info = static_cast<unsigned char*>(std::calloc(1, need));
        if (info == nullptr) return LAYER_NO_MEMORY;
        command.set(0, need, 2, info);
        status = command.send(Route::Read);
    }
    std::free(info);
    return status;
}

int readDiagBuffer(_COMMAND_HELPER_8_PARAMETERS* params, void*, uint32_t position, uint64_t length)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "readDiagBuffer");
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    // The read's length travels in 32 bits, with room for the reply's own 16.
    if (length > 0xFFFFFFFFull - DIAG_READ_EXTRA) return LAYER_MISSING_ARGUMENT;
    getDiagBufferPageInfo(params);
    Command command(params, lib::DIAG_BUFFER_READ, 2);
    if (command.ready() != 0) return command.ready();
    unsigned char* request = static_cast<unsigned char*>(std::calloc(1, DIAG_READ_REQUEST));
    const std::uint32_t bytes = std::uint32_t(length) + DIAG_READ_EXTRA;
    void* buffer = std::calloc(1, bytes);
    if (request == nullptr || buffer == nullptr) {
        std::free(request);
        std::free(buffer);
        return LAYER_NO_MEMORY;
    }
    request[8] = 0x40;
    const std::uint32_t length32 = std::uint32_t(length);
    std::memcpy(request + 16, &position, sizeof position);
    std::memcpy(request + 20, &length32, sizeof length32);
    command.set(0, DIAG_READ_REQUEST, 1, request);
    command.set(1, bytes, 2, buffer);
    command.send(Route::Read);
    const int status = command.status();
    std::free(request);
    std::free(buffer);
    return status;
}

int issueMPIMessagePassthru(_COMMAND_HELPER_8_PARAMETERS* params, void* request, void* reply, uint16_t function,
                            uint8_t direction, void* data, uint32_t dataLength)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "issueMPIMessagePassthru");
    if (params == nullptr || request == nullptr || reply == nullptr) return LAYER_MISSING_ARGUMENT;
    const MpiSizes sizes = mpiSizes(function);
    Command command(params, lib::MPI, sizes.descriptors);
    if (command.ready() != 0) return command.ready();
    const bool facts = function == lib::form::MPI_IOC_FACTS;
    command.set(0, sizes.request, facts ? 1 : direction, request);
    command.set(1, sizes.reply, facts ? 2 : direction, reply);
    if (data != nullptr && sizes.descriptors == 3) command.set(2, dataLength, facts ? 2 : direction, data);
    command.send(facts ? Route::Kept : Route::Read);
    const int status = command.status();
    if (status == 0) {
        logMsg(DEBUG, "nRetVal %d <= getFwStatusCode \n", status);
        params->results[0] = reply;
        params->results[1] = data;
        logMsg(DEBUG, "nRetVal %d <= pVxcp->numDataBufElements \n", int(sizes.descriptors));
    }
    return status;
}

int issueDiagBufferManage(_COMMAND_HELPER_8_PARAMETERS* params, uint8_t type, uint8_t flags)
{
    if (params == nullptr) return LAYER_MISSING_ARGUMENT;
    unsigned char request[16] = {};
    unsigned char reply[16] = {};
    request[3] = lib::form::MPI_DIAG_BUFFER_MANAGE;
    request[12] = type;
    request[13] = flags;
    const int status =
        issueMPIMessagePassthru(params, request, reply, lib::form::MPI_DIAG_BUFFER_MANAGE, 1, nullptr, 0);
    if (params->results[0] == reply) params->results[0] = nullptr;
    params->results[1] = nullptr;
    return status;
}

int issueMPIMessagePassthruDiagBufferUpload(_COMMAND_HELPER_8_PARAMETERS* params, void* request48, void* reply32, void*,
                                            void* data, uint32_t dataLength)
{
    logMsg(FUNCTION_ENTRY, " %s \n", "issueMPIMessagePassthruDiagBufferUpload");
    if (params == nullptr || request48 == nullptr || reply32 == nullptr) return LAYER_MISSING_ARGUMENT;
    Command command(params, lib::MPI, 3);
    if (command.ready() != 0) return command.ready();
    const unsigned char* request = static_cast<const unsigned char*>(request48);
    command.set(0, UPLOAD_REQUEST, 1, request48);
    command.set(1, UPLOAD_REPLY, 2, reply32);
    if (data != nullptr) command.set(2, dataLength, 2, data);
    logMsg(DEBUG, " REQUEST Function %d \n", request[3]);
    logMsg(DEBUG, " REQUEST Type %d \n", request[12]);
    logMsg(DEBUG, " REQUEST Flags %d \n", request[13]);
    const int sent = command.send(Route::Read);
    std::uint32_t returned;
    std::memcpy(&returned, static_cast<const unsigned char*>(reply32) + 24, sizeof returned);
    logMsg(DEBUG, "nRetVal %d  REPLY ReturnedDataLength %d \n", sent, returned);
    const int status = command.status();
    if (status == 0) {
        logMsg(DEBUG, "nRetVal %d <= getFwStatusCode \n", status);
        params->results[0] = reply32;
        params->results[1] = data;
    }
    return status;
}
}
