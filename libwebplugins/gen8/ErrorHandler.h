#pragma once
// The readable report of a failed Gen8 command. The command layer leaves in
// the caller's parameter block a copy of the command library's status
// block and the failed command's record (its command word and request
// words); checkError copies them into the calling thread's error block,
// lets the parser that fits the library's return code put the failure into
// words, and joins the words into one message with one status code:
//
//   if (status != 0) {
//       plugins::ErrorHandler::checkError(&block);
//       __ERROR_PARAMS error;
//       plugins::ErrorHandler::getErrorData(&error);
//       ... "status" [{error.statusCode, error.message}], 500
//   }
//
// Each thread has its own error block, so requests failing at the same
// time never see each other's texts and no lock is taken.
//
// The parsers: FirmwareFailuresParser (the controller or its I/O
// controller answered with a failure; FirmwareFailuresParser.h), and here
// OSFailureStatusParser (the operating system failed the call) and
// Vx8InternalErrorParser (the command library refused it).

#include <cstdint>
#include <string>

#include "libctlstore/CommandHelper.h"
#include "libctlstore/records/Gen8.h"
#include "libsysbase/Json.h"

namespace plugins {
// The element a request names (a physical or a virtual drive of its path):
// the failure texts that name an element name this one, whatever device
// the status block holds beside the failure.
struct NamedElement {
    enum Kind : std::uint8_t { NONE, PHYSICAL_DRIVE, VIRTUAL_DRIVE };
    Kind kind = NONE;
    std::uint32_t id = 0;
};
}  // namespace plugins

typedef struct __ERROR_PARAMS {
    // The element the failed request names; NONE for a request about the
    // controller or one that names no element.
    plugins::NamedElement element;
    // The low 8 bits of the failed command's command word.
    std::uint8_t commandClass = 0;
    // The whole command word: request word 0 designates a DCMD frame only
    // when the failed command was a DCMD (other commands keep a length
    // there, some of them under the same low 8 bits).
    std::uint16_t command = 0;
    unsigned char status[records::vx8_status_block::SIZE] = {};
    std::uint64_t requestWords[16] = {};
    // Working field of the DCMD status handlers.
    std::uint32_t extendedStatus = 0;
    std::uint32_t statusCode = 0;
    std::string message;
} __ERROR_PARAMS;

namespace plugins {

class ErrorHandler {
public:
    // The message text and status code of the failure, kept in the calling
    // thread's block; the status code is the result, -1 for a null block.
    static int checkError(_COMMAND_HELPER_8_PARAMETERS* params, const NamedElement& element = NamedElement());
    // Copies the thread's message and code into `error` when the code is
    // not 0; otherwise leaves `error` as it is.
    static void getErrorData(__ERROR_PARAMS* error);
    static void clearErrorData();

    // What a client is told of a failed command: the check's code and text,
    // but never code 0 (the slot's own status instead, else 1) and never an
    // empty text ("failure").
    struct Report {
        long long code;
        std::string text;
    };
    static Report failureReport(_COMMAND_HELPER_8_PARAMETERS* params, int slotStatus,
                                const NamedElement& element = NamedElement());
};

// A parser of one family of failures; one is made per check.
class ErrorParser {
public:
    virtual ~ErrorParser();
    // The parser for the block's return code, or null when no parser
    // serves that range.
    static ErrorParser* CreateInstance(__ERROR_PARAMS* error);
    // Appends the failure's texts to `texts` in order and may set the
    // block's status code; 0 when it dealt with the status, 1 when it had
    // nothing to say.
    virtual int GetErrorStrings(__ERROR_PARAMS* error, json::Array& texts) = 0;
};

// One row of an operating-system error table; a table ends with code 0
// and an empty description.
struct __ERROR_CODE_TO_DESCRIPTION_MAPS {
    std::uint32_t code;
    const char* description;
};

class OSFailureStatusParser : public ErrorParser {
public:
    int GetErrorStrings(__ERROR_PARAMS* error, json::Array& texts) override;
    int HandleErrorOS(const __ERROR_CODE_TO_DESCRIPTION_MAPS* table, __ERROR_PARAMS* error, json::Array& texts);
};

class Vx8InternalErrorParser : public ErrorParser {
public:
    int GetErrorStrings(__ERROR_PARAMS* error, json::Array& texts) override;
};

}  // namespace plugins
