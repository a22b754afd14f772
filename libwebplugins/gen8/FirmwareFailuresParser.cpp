// The firmware failure parser's dispatch by status kind, the DCMD status
// parser with its table of handlers, the configuration-page kind, the
// template filler and the operation the controller was running: see
// FirmwareFailuresParser.h.

#include "libwebplugins/gen8/FirmwareFailuresParser.h"

#include <cstdio>

#include "libctlstore/Opcodes.h"
#include "libsysbase/Logger.h"
#include "libwebplugins/kit/ErrorSpecification.h"

namespace plugins {

using records::get;
namespace block = records::vx8_status_block;

namespace failure_words {

std::string text(const char* key) { return ErrorSpecification::text(key); }

// Arguments are already text and keep their order; callers turn numbers into text with dec or hex
// first.
std::string fill(const char* key, std::initializer_list<std::string> arguments)
{
    json::Array list;
    for (const std::string& argument : arguments) list.Insert(json::String(argument));
    return FirmwareFailuresParser::createGenericErrorMessage(list, text(key));
}

// Taking a 64-bit value makes a byte print as a number: 65 gives "65", not "A".
std::string dec(std::uint64_t value) { return std::to_string(value); }

// Digits are lower case without padding, so 255 gives "0xff". The longest result, "0x" with 16
// digits and the terminator, takes 19 of the 24 bytes.
std::string hex(std::uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

void append(json::Array& texts, const std::string& text) { texts.Insert(json::String(text)); }

}  // namespace failure_words

using namespace failure_words;

namespace {

// Pairs a firmware status with the member function that puts it into words; a null handler marks
// the end of the table.
struct DcmdStatusHandler {
    std::uint32_t status;
    FirmwareFailuresParser::Handler handler;
};

typedef FirmwareFailuresParser P;

// The status numbers have gaps, for example from 21 to 128 and at 133, so GetFunctionHandle scans
// the rows instead of indexing them. Several statuses may share a handler, as 131 and 153 do. New
// rows belong above the null row, since the scan stops there.
const DcmdStatusHandler DcmdStatusHandlerTable[] = {
    {1, &P::HandleStatOkWithInfo},
    {2, &P::HandleStatOkWithAlert},
    {3, &P::HandleStatHwError},
    {4, &P::HandleStatFwError},
    {5, &P::HandleInsufficientMemory},
    {6, &P::HandleUnknownCmd},
    {7, &P::HandleStatInvalidId},
    {8, &P::HandleStatDeviceNotFound},
    {9, &P::HandleStatInvalidSeqNum},
    {10, &P::HandleStatInvalidParameter},
    {11, &P::HandleStatPdUnsupportedCmd},
    {12, &P::HandleStatLdUnsupportedCmd},
    {13, &P::HandleStatCtrlUnsupportedCmd},
    {14, &P::HandleStatFwInitNotComplete},
    {15, &P::HandleStatMaxLimitExceeded},
    {16, &P::HandleStatPdMixNotAllowed},
    {17, &P::HandleStatGeneric},
    {18, &P::HandleStatGeneric},
    {19, &P::HandleStatGeneric},
    {20, &P::HandleWaitForPIDerr},
    {21, &P::HandleStatArrUnsupportedCmd},
    {128, &P::HandleStatForeignConfigIncomplete},
    {129, &P::HandleStatLockKeyAlreadyPresent},
    {130, &P::HandleStatLockKeyNotPresent},
    {131, &P::HandleStatInvalidLockKey},
    {132, &P::HandleStatInvalidSecretKey},
    {134, &P::HandleStatGeneric},
    {135, &P::HandleStatPsecExportError},
    {136, &P::HandleStatPsecImportError},
    {137, &P::HandleStatPsecInvldCertError},
    {138, &P::HandleStatGeneric},
    {139, &P::HandleStatGeneric},
    {140, &P::HandleStatGeneric},
    {141, &P::HandleStatGeneric},
    {142, &P::HandleStatGeneric},
    {143, &P::HandleStatGeneric},
    {144, &P::HandleStatPsecSlotSealedError},
    {145, &P::HandleStatGeneric},
    {146, &P::HandleStatGeneric},
    {153, &P::HandleStatInvalidLockKey},
    {0, nullptr},
};

// The operations the controller may report as running; a type without a
// name is shown as its number.
const char* const OperationNames[] = {
    nullptr,          "CTRL_PR",  "PD_REBUILD", "PD_COPYBACK", "PD_CLEAR",    "PD_ERASE",
    "PD_SANITIZE",    "LD_CC",    "LD_BGI",     "LD_INIT",     "LD_OCE",      "LD_ERASE",
    "REKEY",          "RECOVER",  "RECONFIGURE", "CONFIG_CLEAR", "FW_ACTIVATION", nullptr,
    nullptr,          "PD_DEPOPULATION", "PD_RESTORATION",
};

}  // namespace

int FirmwareFailuresParser::GetErrorStrings(__ERROR_PARAMS* error, json::Array& texts)
{
    // The kind decides which part of the status block is meaningful, so it is read before the
    // parser of that kind touches its fields.
    switch (get(error->status, block::kind)) {
    case block::KIND_IGNORE: return IgnoreStatusParser(error, texts);
    case block::KIND_NO_TASK: return NoTaskStatusParser(error, texts);
    case block::KIND_CONFIG_PAGE: return ConfigPageInfoParser(error, texts);
    case block::KIND_DCMD: return DcmdStatusParser(error, texts);
    case block::KIND_SCSI: return ScsiStatusParser(error, texts);
    case block::KIND_NVME: return NvmeStatusParser(error, texts);
    case block::KIND_PEL: return PelStatusParser(error, texts);
    case block::KIND_DOWNLOAD: return DownloadCIStatusParser(error, texts);
    // An unlisted kind adds no words and leaves the status code at 0, so the client gets the
    // slot's status with "failure".
    default: return 1;
    }
}

int FirmwareFailuresParser::DcmdStatusParser(__ERROR_PARAMS* error, json::Array& texts)
{
    const std::uint32_t iocStatus = std::uint32_t(get(error->status, block::iocStatus));
    const std::uint32_t iocLogInfo = std::uint32_t(get(error->status, block::iocLogInfo));
    char line[128];
    std::snprintf(line, sizeof line, "FirmwareFailuresParser::DcmdStatusParser iocStatus : 0x%x iocLogInfo : 0x%x",
                  iocStatus, iocLogInfo);
    // The line is built with snprintf for its hexadecimal numbers, then passed as an argument
    // rather than as the log's format.
    utils::formatted_log_t(INFO, "%1%") % line;
    // The I/O controller failed the command before the firmware ran it.
    if (iocStatus != 0) {
        // The firmware status is not looked at on this path, because the command did not get as
        // far as the firmware.
        NoTaskStatusParser(error, texts);
        return 0;
    }
    // A firmware status of 0 names no failure: no text is added and the status code stays 0.
    if (get(error->status, block::fwStatus) == 0) return 0;
    Handler handler = nullptr;
    GetFunctionHandle(error, texts, handler);
    // A null handler means that GetFunctionHandle has already written the text and the code for an
    // unlisted status.
    return handler != nullptr ? (this->*handler)(error, texts) : 0;
}

int FirmwareFailuresParser::GetFunctionHandle(__ERROR_PARAMS* error, json::Array& texts, Handler& handler)
{
    // The answer comes back in `handler`; the return value is 0 on both paths and says nothing
    // about a match.
    const std::uint32_t status = std::uint32_t(get(error->status, block::fwStatus));
    for (const DcmdStatusHandler* row = DcmdStatusHandlerTable; row->handler != nullptr; ++row) {
        if (row->status == status) {
            handler = row->handler;
            return 0;
        }
    }
    utils::formatted_log_t(ERROR, "Failed with dcmd status %1% ") % status;
    // An unlisted status is reported by number: 133 gives "Failed with dcmd status: 133" and
    // status code 133.
    append(texts, "Failed with dcmd status: " + dec(status));
    error->statusCode = status;
    handler = nullptr;
    return 0;
}

int FirmwareFailuresParser::ConfigPageInfoParser(__ERROR_PARAMS* error, json::Array& texts)
{
    namespace page = block::config_page;
    // Each value is one byte of the status block, passed to the template in decimal and in order.
    // No status code is set here, so failureReport sends this sentence with the slot's status.
    json::Array arguments;
    for (std::uint32_t i = 0; i < page::values.count; ++i)
        arguments.Insert(json::String(dec(error->status[page::values.entry(i)])));
    append(texts, createGenericErrorMessage(arguments, text("VX8_STAT_EXT_CONFIG_PAGE_INFO")));
    return 0;
}

std::string FirmwareFailuresParser::createGenericErrorMessage(json::Array arguments, std::string text)
{
    // Inside this method `text` is the parameter, a template already looked up, and hides the
    // look-up function of the same name.
    return ErrorSpecification::fill(arguments, text);
}

int FirmwareFailuresParser::GetOperationDescription(__ERROR_PARAMS* error, json::Array& texts)
{
    // Type 0 means that no operation is reported, so nothing is added to the failure's texts.
    const std::uint8_t type = std::uint8_t(get(error->status, block::dcmd::byte30));
    if (type == 0) return 0;
    // The table has 21 entries, so types 0 to 20 can be indexed. Type 2 gives the key
    // "QX8_OPERATION_PD_REBUILD", while 17, 18 and types from 21 up are shown as decimal numbers.
    // The bound is tested before the entry is read.
    const std::size_t named = sizeof OperationNames / sizeof OperationNames[0];
    const std::string operation = type < named && OperationNames[type] != nullptr
                                      ? text(("QX8_OPERATION_" + std::string(OperationNames[type])).c_str())
                                      : dec(type);
    // This only adds a sentence; the status code is left to the handler that asks for it.
    append(texts, fill("OPERATION_TYPE", {operation}));
    utils::formatted_log_t(ERROR, "FirmwareFailuresParser::GetOperationDescription Exit with errorMessage %1%") %
        operation;
    return 0;
}

const unsigned char* FirmwareFailuresParser::dcmdFrame(const __ERROR_PARAMS* error)
{
    // Word 0 of another command's record is not a frame (the download and
    // event-log commands keep a length there), so it is only followed for a
    // DCMD.
    if (error->command != opcodes::gen8::lib::DCMD) return nullptr;
    // The result points into the memory of the caller that issued the command, not into a copy, so
    // it may be read only during the check and must not be freed. A word of 0 gives null, which
    // callers have to test for just as for other commands.
    return reinterpret_cast<const unsigned char*>(static_cast<std::uintptr_t>(error->requestWords[0]));
}

}  // namespace plugins
