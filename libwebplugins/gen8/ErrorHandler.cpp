// The Gen8 failure report's entry, its parser factory and the two parsers
// of failures that never reached the controller: see ErrorHandler.h.

#include "libwebplugins/gen8/ErrorHandler.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "libsysbase/Logger.h"
#include "libsysbase/System.h"
#include "libwebplugins/kit/ErrorSpecification.h"
#include "libwebplugins/gen8/FirmwareFailuresParser.h"

namespace plugins {

namespace {

using records::get;
namespace block = records::vx8_status_block;

// Lives until the thread ends; made by the thread's first check.
thread_local std::unique_ptr<__ERROR_PARAMS> PtrErrorData;

// Reads the library's return code from the block's own copy of the status, so CreateInstance and
// the parsers it makes judge the same value.
std::uint32_t returnCode(const __ERROR_PARAMS* error) { return std::uint32_t(get(error->status, block::returnCode)); }

// The first text opens the message, the second follows " Additional Info: ", and later ones follow
// a space: {"A", "B", "C"} becomes "A Additional Info: B C". An empty list gives an empty message,
// which failureReport replaces with "failure".
std::string joined(const json::Array& texts)
{
    std::string message;
    for (std::size_t i = 0; i < texts.Size(); ++i) {
        if (i == 1) message += " Additional Info: ";
        if (i > 1) message += " ";
        // An entry that is not a string adds no words, though its separator is already in the
        // message.
        if (texts[i].is<json::String>()) message += static_cast<const json::String&>(texts[i]).Value();
    }
    return message;
}

// `format` must hold exactly one conversion, and it must take an unsigned int. A result longer
// than 63 characters is cut off.
std::string hexText(const char* format, std::uint32_t value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// HandleErrorOS searches these rows by the block's osError field, not by the library's return
// code. It scans from the top, so the order of the codes is free, but the {0, ""} row must stay
// last because it alone stops the scan.
const __ERROR_CODE_TO_DESCRIPTION_MAPS WindowsOsErrorTexts[] = {
    {0x1001, "Failed to initialize windows com library."},
    {0x1003, "Access denied, require admin privileges."},
    {0x1004, "Command timed out."},
    {0x1005, "RTTrace invalid command."},
    {0x1002, "Windows IOCTL Failed."},
    {0x1006, "RTTrace invalid parameters."},
    {0x1007, "RTTrace buffer length error."},
    {0x1008, "RTTrace IOCTL signature error."},
    {0x1009, "RTTrace invalid read header."},
    {0, ""},
};

// GetErrorStrings picks this table for return code 0x1042 only; 0x1041 takes its rows from the
// host's own error list.
const __ERROR_CODE_TO_DESCRIPTION_MAPS LinuxOsErrorTexts[] = {
    {0x1041, "Linux IOCTL Failed."},
    {0x1042, "Get driver handle failed."},
    {0, ""},
};

struct Vx8InternalErrorKey {
    std::uint32_t code;
    const char* key;
};

// The rows hold keys of the error text table, not the sentences themselves. The codes jump from
// 0x1000003D to 0x10020001, so the table is searched rather than indexed, and it needs no end row
// because the search knows its length.
const Vx8InternalErrorKey Vx8InternalErrorKeys[] = {
    {0x10000001, "VX8_ERR_INIT_FAILED"},
    {0x10000002, "VX8_ERR_INIT_NOT_DONE"},
    {0x10000003, "VX8_ERR_INVALID_CTRL"},
    {0x10000004, "VX8_ERR_INVALID_CMD_TYPE"},
    {0x10000005, "VX8_ERR_INVALID_CMD"},
    {0x10000006, "VX8_ERR_NULL_DATA_PTR"},
    {0x10000007, "VX8_ERR_NULL_LCP_PTR"},
    {0x10000008, "VX8_ERR_INIT_MUTEX_FAILED"},
    {0x10000009, "VX8_ERR_INVALID_DATA_BUFFER_LENGTH"},
    {0x1000000A, "VX8_ERR_INVALID_INPUT_PARAMETER"},
    {0x1000000B, "VX8_ERR_INSUFFICIENT_BUFFER"},
    {0x1000000C, "VX8_ERR_MEM_ALLOC_FAILED"},
    {0x1000000D, "VX8_ERR_MEM_FREE_FAILED"},
    {0x1000000E, "VX8_ERR_AEN_REGISTRATION_LIMIT_REACHED"},
    {0x1000000F, "VX8_ERR_IMAGE_VALIDATION_FAILED"},
    {0x10000010, "VX8_ERR_UNKNOWN_MPI_REPLY_TYPE"},
    {0x10000011, "VX8_ERR_ACQUIRE_MUTEX_FAILED"},
    {0x10000012, "VX8_ERR_RELEASE_MUTEX_FAILED"},
    {0x10000013, "VX8_ERR_DATA_BUFFER_ELEM_COUNT_ZERO"},
    {0x10000014, "VX8_ERR_INVALID_DATA_BUFFER_ELEMENTS"},
    {0x10000015, "VX8_ERR_CREATE_THREAD_FAILED"},
    {0x10000016, "VX8_ERR_AEN_REGISTRATION_FAILED"},
    {0x10000017, "VX8_ERR_AEN_CALLBACK_FUNC_INVALID"},
    {0x10000018, "VX8_ERR_UNSUPPORTED_UTILITY"},
    {0x10000019, "VX8_ERR_UNSUPPORTED_MPI_MESSAGE"},
    {0x1000001A, "VX8_ERR_DEVICE_NOT_FOUND"},
    {0x1000001B, "VX8_ERR_DESTROY_MUTEX_FAILED"},
    {0x1000001C, "VX8_ERR_NVDATA_IMAGE_VALIDATION_FAILED"},
    {0x1000001D, "VX8_ERR_BOOT_DEVICE_INFO_FAILED"},
    {0x1000001E, "VX8_ERR_INVALID_REGISTRATION_ID"},
    {0x1000001F, "VX8_ERR_UNREGISTRATION_FAILED"},
    {0x10000020, "VX8_ERR_LIB_CMD_PARAMS_NOT_SET"},
    {0x10000021, "VX8_ERR_UNSUPPORTED_DATA_DIRECTION"},
    {0x10000022, "VX8_ERR_INVALID_SEQUENCE_NUMBER"},
    {0x10000023, "VX8_ERR_PEL_TABLE_NOT_READY"},
    {0x10000024, "VX8_ERR_NOT_A_PLDM_FW_IMAGE"},
    {0x10000025, "VX8_ERR_PLDM_IMAGE_VALIDATION_FAILED"},
    {0x10000026, "VX8_ERR_PLDM_IMAGE_CRC_FAILED"},
    {0x10000027, "VX8_ERR_PLDM_DEVICE_NOT_FOUND"},
    {0x10000028, "VX8_ERR_FMC_UPDATE_NOT_SUPPORTED"},
    {0x10000029, "VX8_ERR_FMC_DEV_KEY_BASIS_MISMATCH"},
    {0x1000002A, "VX8_ERR_INVALID_DATA_BUFFER_FLAG"},
    {0x1000002B, "VX8_ERR_IMAGE_CRC_VALIDATION_FAILED"},
    {0x1000002C, "VX8_ERR_GET_CHANGE_COUNT_FAILED"},
    {0x1000002D, "VX8_ERR_CTRL_RESET_NOT_ALLOWED"},
    {0x1000002E, "VX8_ERR_INVALID_DATA_BUFFER_ELEM_COUNT"},
    {0x1000002F, "VX8_ERR_CTRL_UNRECOVERABLE"},
    {0x10000030, "VX8_ERR_CTRL_RESET_IN_PROGRESS"},
    {0x10000031, "VX8_ERR_CTRL_IN_FAULT_STATE"},
    {0x10000032, "VX8_ERR_TIMEOUT_UPDATE_FAILED"},
    {0x10000033, "VX8_ERR_PRINT_STRINGS_TABLE_UPDATE_FAILED"},
    {0x10000034, "VX8_ERR_IOCFACTS_UPDATE_FAILED"},
    {0x10000035, "VX8_ERR_PBLB_BASE_PART_NUMBER_NOT_FOUND"},
    {0x10000036, "VX8_ERR_IMAGE_PNP_ID_VALIDATION_FAILED"},
    {0x10000037, "VX8_ERR_UNKNOWN_COMPONENT_IMAGE_FOUND"},
    {0x10000038, "VX8_ERR_READING_PBLP_INFO_FAILED"},
    {0x10000039, "VX8_ERR_READING_PNP_ID_FAILED"},
    {0x1000003A, "VX8_ERR_PLDM_IMAGE_PNP_ID_VALIDATION_FAILED"},
    {0x1000003B, "VX8_ERR_FMC_IMAGE_NOT_FOUND"},
    {0x1000003C, "VX8_ERR_COMPONENT_IMAGE_NOT_FOUND"},
    {0x1000003D, "VX8_ERR_PBLP_IMAGE_PNP_ID_VALIDATION_FAILED"},
    {0x10020001, "VX8_ERR_LINUX_DEVICE_OPEN_FAILED"},
    {0x10020002, "VX8_ERR_LINUX_CMD_FAILED"},
    {0x10020003, "VX8_ERR_LINUX_SYSFS"},
};

}  // namespace

// ------------------------------------------------------------ the handler

int ErrorHandler::checkError(_COMMAND_HELPER_8_PARAMETERS* params, const NamedElement& element)
{
    if (!PtrErrorData) PtrErrorData.reset(new __ERROR_PARAMS());
    // Clearing comes before the null test, so a call without a block cannot leave an earlier
    // failure's code and text to be read as this one's.
    clearErrorData();
    if (params == nullptr) {
        utils::formatted_log_t(ERROR, "ErrorHandler::checkVx8Error EXIT as PtrCmdHelperParam is NULL with retcode (-1)");
        return -1;
    }
    __ERROR_PARAMS* error = PtrErrorData.get();
    error->element = element;
    // Keeps the low byte only: a command word of 0x0105 gives class 0x05. The next field keeps the
    // whole word, which dcmdFrame needs to recognise a DCMD.
    error->commandClass = std::uint8_t(params->failedCommand & 0xFF);
    error->command = params->failedCommand;
    // Both copies take their length from the destination, so the caller's arrays must be at least
    // that large. The copy is shallow: a request word that holds an address still points into the
    // caller's memory, which must stay alive until the parser has finished.
    std::memcpy(error->status, params->statusCopy, sizeof error->status);
    std::memcpy(error->requestWords, params->requestWords, sizeof error->requestWords);

    json::Array texts;
    // The factory gives null for a return code outside its ranges; the message is then empty and
    // the status code stays 0.
    std::unique_ptr<ErrorParser> parser(ErrorParser::CreateInstance(error));
    // The parser's result is not used: its words arrive in `texts` and its code in
    // error->statusCode.
    if (parser) parser->GetErrorStrings(error, texts);
    error->message = joined(texts);
    parser.reset();
    utils::formatted_log_t(DEBUG, "ErrorHandler::checkVx8Error EXIT with return code %1%") % error->statusCode;
    // A result of 0 means that no status code was set, not that the command succeeded; the message
    // may still hold words.
    return int(error->statusCode);
}

void ErrorHandler::getErrorData(__ERROR_PARAMS* error)
{
    // With a code of 0 the caller's block keeps its own values, so failureReport can tell from its
    // fresh block that no code was found. On success just the message and the code are copied, not
    // the status bytes or the request.
    if (error == nullptr || !PtrErrorData || PtrErrorData->statusCode == 0) return;
    error->message = PtrErrorData->message;
    error->statusCode = PtrErrorData->statusCode;
}

void ErrorHandler::clearErrorData()
{
    // A thread that has made no check has no block yet, and none is made here. Only the results
    // are reset; checkError overwrites the copied request and status itself.
    if (!PtrErrorData) return;
    PtrErrorData->message.clear();
    PtrErrorData->extendedStatus = 0;
    PtrErrorData->statusCode = 0;
}

ErrorHandler::Report ErrorHandler::failureReport(_COMMAND_HELPER_8_PARAMETERS* params, int slotStatus,
                                                 const NamedElement& element)
{
    // The result is ignored because getErrorData delivers the code unsigned; the wider `code` of
    // the report then keeps a value such as 0x80000001 positive.
    checkError(params, element);
    __ERROR_PARAMS error;
    getErrorData(&error);
    // A check that found no code still leaves its words in the thread's
    // block; the client gets them with the slot's status.
    Report report{error.statusCode, error.message};
    if (report.code == 0) {
        // With no code from the check, a slot status of 5 is reported as 5 and a slot status of 0
        // as 1, so a client never sees a failure with code 0.
        report.code = slotStatus != 0 ? slotStatus : 1;
        if (PtrErrorData) report.text = PtrErrorData->message;
    }
    if (report.text.empty()) report.text = "failure";
    return report;
}

// ------------------------------------------------------------ the factory

ErrorParser::~ErrorParser() = default;

// The caller owns the parser returned; checkError holds it in a unique_ptr for one check.
ErrorParser* ErrorParser::CreateInstance(__ERROR_PARAMS* error)
{
    if (error == nullptr) {
        utils::formatted_log_t(ERROR, "ErrorParser::CreateInstance Exit with null pointer");
        return nullptr;
    }
    const std::uint32_t r = returnCode(error);
    // The ranges do not overlap, so the order of these tests does not matter. For example, 0x1003
    // goes to the operating-system parser and 0x1000001A to the command library's.
    if (r >= 0x1000 && r <= 0x1FFFF) return new OSFailureStatusParser();
    if (r >= 0x10000000 && r <= 0x1FFFFFFF) return new Vx8InternalErrorParser();
    if (r == 0 || r >= 0x40000000) return new FirmwareFailuresParser();
    // Reached by codes between the ranges, such as 0x20000 or 0x20000000, and by codes from 1 to
    // 0xFFF.
    utils::formatted_log_t(ERROR, "Memory allocation failed for response handler");
    return nullptr;
}

// ------------------------------------------------------------ operating system

int OSFailureStatusParser::GetErrorStrings(__ERROR_PARAMS* error, json::Array& texts)
{
    // The return code chooses the table, and the osError field then chooses the row in it.
    const std::uint32_t r = returnCode(error);
    if (r == 0x1001 || r == 0x1003 || r == 0x1004) {
        HandleErrorOS(WindowsOsErrorTexts, error, texts);
    } else if (r == 0x1042) {
        HandleErrorOS(LinuxOsErrorTexts, error, texts);
    } else if (r == 0x1002 || r == 0x1041) {
        // For a failed IOCTL the table is built from the host's own error list. An empty list adds
        // no text, but the status code is still set below.
        json::Array hostList;
        utils::System::get_instance()->getOSErrorMessage(hostList);
        if (!hostList.Empty()) {
            // The descriptions live in `descriptions` while the table is used.
            std::vector<std::string> descriptions;
            std::vector<__ERROR_CODE_TO_DESCRIPTION_MAPS> table;
            descriptions.reserve(hostList.Size());
            for (const json::UnknownElement& entry : hostList) {
                // An entry that is not an object, or has neither member, stays at code 0 with an
                // empty description, which HandleErrorOS takes for the end of the table.
                std::uint32_t code = 0;
                std::string description;
                if (entry.is<json::Object>()) {
                    const json::Object& o = entry;
                    if (o.Has("enumValue") && o["enumValue"].is<json::Number>())
                        code = std::uint32_t(static_cast<long long>(static_cast<const json::Number&>(o["enumValue"]).Value()));
                    if (o.Has("description") && o["description"].is<json::String>())
                        description = static_cast<const json::String&>(o["description"]).Value();
                }
                descriptions.push_back(description);
                table.push_back({code, nullptr});
            }
            // The pointers are taken only once `descriptions` is complete, since a growing vector
            // may move its strings and leave earlier pointers dangling.
            for (std::size_t i = 0; i < table.size(); ++i) table[i].description = descriptions[i].c_str();
            // The host's list ends with its own end entry; this one guards a list that lacks it.
            table.push_back({0, ""});
            HandleErrorOS(table.data(), error, texts);
        }
    } else {
        // Other codes of this range, such as 0x1005, have no table of their own and get this fixed
        // sentence.
        texts.Insert(json::String("Communication failure"));
    }
    // The code reported is the operating system's, not the library's. If it is 0, failureReport
    // keeps the words and sends them with the slot's status.
    error->statusCode = std::uint32_t(get(error->status, block::osError));
    return 0;
}

int OSFailureStatusParser::HandleErrorOS(const __ERROR_CODE_TO_DESCRIPTION_MAPS* table, __ERROR_PARAMS* error,
                                         json::Array& texts)
{
    const std::uint32_t e = std::uint32_t(get(error->status, block::osError));
    // Both parts must be empty to end a table: a host row with code 0 and a description is an
    // ordinary row that can match.
    const auto isEnd = [](const __ERROR_CODE_TO_DESCRIPTION_MAPS& row) {
        return row.code == 0 && (row.description == nullptr || row.description[0] == '\0');
    };
    const __ERROR_CODE_TO_DESCRIPTION_MAPS* row = table;
    for (; !isEnd(*row); ++row) {
        // The first row with the code wins if a table holds it twice.
        if (row->code == e) {
            texts.Insert(json::String(row->description));
            return 0;
        }
    }
    // A table with rows but no match yields the number itself, so an osError of 5 reads "The error
    // returned is 0x5 ". A table that begins with its end row adds nothing.
    if (row != table) texts.Insert(json::String(hexText("The error returned is 0x%x ", e)));
    return 0;
}

// ------------------------------------------------------------ command library

int Vx8InternalErrorParser::GetErrorStrings(__ERROR_PARAMS* error, json::Array& texts)
{
    const std::uint32_t r = returnCode(error);
    // This text stands when no row matches, and shows the code in decimal: 0x10000040 appears as
    // 268435520.
    std::string text = "The error returned is :" + std::to_string(r);
    for (const Vx8InternalErrorKey& row : Vx8InternalErrorKeys) {
        if (row.code == r) {
            text = ErrorSpecification::text(row.key);
            break;
        }
    }
    texts.Insert(json::String(text));
    // The return code is itself the status code. It cannot be 0 in the range that CreateInstance
    // sends here, so getErrorData will copy it.
    error->statusCode = r;
    return 0;
}

}  // namespace plugins
