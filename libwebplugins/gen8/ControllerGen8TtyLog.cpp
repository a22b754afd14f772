// A Gen8 controller's TTY log for download: the controller's diagnostic
// buffer is paused, its text uploaded chunk by chunk, the buffer let run on
// again, and the text offered as one report file.

#include <cstring>
#include <string>
#include <vector>

#include "libctlstore/Opcodes.h"
#include "libsysbase/Logger.h"
#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/gen8/ControllerGen8OperationsKit.h"
#include "libwebplugins/gen8/ControllerGen8OperationsPlugin.h"
#include "libwebplugins/gen8/ErrorHandler.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/DiagnosticFileWriters.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/ReportDownloads.h"

namespace plugins {

using namespace gen8ops;

namespace {

typedef http::HTTPCommand::HTTPStatus_ Status;
// Tried in this order. Whichever type could be paused is also the one uploaded and resumed, so the
// handler keeps it in one variable.
const std::uint8_t FIRST_BUFFER_TYPE = 48, SECOND_BUFFER_TYPE = 32;
const std::uint8_t PAUSE = 2, RESUME = 3;
const std::uint32_t CHUNK = 4096;
// With chunks of 4096 bytes this bounds one upload at 16384 * 4096 = 67108864 bytes, or 64 MiB.
const std::uint32_t MOST_CHUNKS = 16384;
const char* const TTY_FILE = "json_tty.log";
const char* const TTYLOG_TAIL = "/ttylog/operations/REPORT";

// The failed command's own words, or "Operation failed" when it left none.
Status failedWithRecord(gen8::ControllerAccess8& access, int status, const char* logText)
{
    // Every logText passed in needs two places, the controller id as %1% and the status as %2%, in
    // that order.
    utils::formatted_log_t(ERROR, logText) % access.controllerId() % status;
    const ErrorHandler::Report report = ErrorHandler::failureReport(&access.parameters(), status);
    if (report.code == 0 || report.text.empty()) return answers::operationFailed(access.response());
    answers::setStatus(access.response(), report.code, report.text);
    return http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;
}

}  // namespace

// Works in a fixed order: pause, upload, resume, write the file, answer with its location. Each
// return after a successful pause has a RESUME call before it, and a new early return inside the
// upload loop needs one too, or the controller's buffer would stay paused.
Status ControllerGen8OperationsPlugin::postTTYLOGReport(const RestParams& params, const json::Object&,
                                                        json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        if (!fullAccess(*this)) return answers::insufficientPermission(response);
        gen8::ControllerAccess8 access(*this, params, response);
        if (!access.readServerId() || !access.readControllerId(http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST) ||
            !access.open())
            return access.refusal();
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();

        utils::formatted_log_t(DEBUG, "CtrlGen8OpersPl::postTTYLOGReport:TTY PAUSE");
        std::uint8_t type = FIRST_BUFFER_TYPE;
        int status = table.issueDiagBufferManage(&block, type, PAUSE);
        if (status != 0) {
            utils::formatted_log_t(ERROR, "CtrlG8Ops::postTTYLOGReport::issueDiagBufferManage pause failed:nCtrlId:%1%, "
                                          "nRetValue:%2%") %
                access.controllerId() % status;
            // The second type is tried only when the first could not be paused. Overwriting type
            // makes the upload request and both RESUME calls follow the buffer that was really
            // paused.
            type = SECOND_BUFFER_TYPE;
            status = table.issueDiagBufferManage(&block, type, PAUSE);
            if (status != 0)
                return failedWithRecord(access, status,
                                        "CtrlG8Ops::postTTYLOGReport::issueDiagBufferManage pause failed2:nCtrlId:%1%, "
                                        "nRetValue:%2%");
        }
        utils::formatted_log_t(ERROR, "buffType:nCtrlId:%1%, buffType:%2%") % access.controllerId() % unsigned(type);

        std::vector<std::string> texts;
        std::uint64_t total = 0;
        // The zeroed reply matters on the first pass: the loop copies its continuation into the
        // request before any chunk has been answered, so the upload starts with a continuation of
        // 0.
        unsigned char request[48] = {}, reply[32] = {};
        std::vector<unsigned char> data(CHUNK);
        // These two bytes are set once and stay the same for the whole upload; between chunks only
        // bytes 16 to 23 of the request are replaced.
        request[3] = opcodes::gen8::lib::form::MPI_DIAG_BUFFER_UPLOAD;
        request[12] = type;
        // A reply that names no further chunk, or brings less than a whole
        // one, ends the upload; so does a continuation that does not move
        // on, or more chunks than any buffer holds, so that a controller
        // that kept answering cannot hold the request for ever.
        std::uint64_t previous = 0;
        for (std::uint32_t chunks = 0; chunks < MOST_CHUNKS; ++chunks) {
            // Clears the previous chunk, because the text is cut at its first zero byte and a
            // shorter chunk could otherwise run on into older text.
            std::fill(data.begin(), data.end(), 0);
            std::memcpy(request + 16, reply + 16, 8);
            utils::formatted_log_t(DEBUG, "CtrlGen8OpersPl::postTTYLOGReport: issueMPIMessagePassthruDiagBufferUpload ");
            status = table.issueMPIMessagePassthruDiagBufferUpload(&block, request, reply, nullptr, data.data(), CHUNK);
            // Noted before the next line clears the result pointers, since the test for an empty
            // record further down still needs it.
            const bool answered = status == 0 && block.results[0] != nullptr;
            block.results[0] = block.results[1] = nullptr;
            if (status != 0) {
                table.issueDiagBufferManage(&block, type, RESUME);
                return failedWithRecord(access, status,
                                        "CtrlG8Ops::postTTYLOGReport::issueMPIMessagePassthruDiagBufferUpload "
                                        "failed:nCtrlId:%1%, nRetValue:%2%");
            }
            std::uint32_t returned = 0;
            // Copied byte by byte because reply is a plain byte array with no promise of alignment
            // for wider integers. The values are taken in the host's byte order.
            std::memcpy(&returned, reply + 24, sizeof returned);
            std::uint64_t next = 0;
            std::memcpy(&next, reply + 16, sizeof next);
            utils::formatted_log_t(DEBUG, "CtrlGen8OpersPl::postTTYLOGReport:TTY ReturnedDataLength %1%") % returned;
            if (!answered || returned == 0) {
                utils::formatted_log_t(DEBUG, "CtrlGen8OpersPl::postTTYLOGReport:write to file : empty record");
                break;
            }
            // Caps the length at the buffer's size whatever the reply claims. A returned length of
            // 5000 is read as 4096, and a full chunk whose first zero byte is at index 100 gives a
            // text of 100 characters.
            const std::size_t kept = std::min<std::size_t>(returned, CHUNK);
            texts.emplace_back(reinterpret_cast<const char*>(data.data()),
                               strnlen(reinterpret_cast<const char*>(data.data()), kept));
            total += returned;
            // Replies of 4096 bytes with continuation 7, 4096 with 9, and then 1200 make three
            // texts and a total of 9392; the third is shorter than a chunk, so the loop ends
            // there.
            if (returned < CHUNK || next == 0 || next == previous) break;
            previous = next;
        }
        // Reached however the loop ended without a failed upload, by a break or by the chunk
        // limit. If the buffer cannot be resumed the request fails, and the texts gathered so far
        // are not written.
        status = table.issueDiagBufferManage(&block, type, RESUME);
        if (status != 0)
            return failedWithRecord(access, status,
                                    "CtrlG8Ops::postTTYLOGReport::issueDiagBufferManage failed:nCtrlId:%1%, nRetValue:%2%");
        if (texts.empty() || total == 0) {
            utils::formatted_log_t(ERROR, "CtrlG8Ops::postTTYLOGReport::No TTY data retrieved:nCtrlId:%1%") %
                access.controllerId();
            return answers::ttyLogEmpty(response);
        }
        utils::formatted_log_t(DEBUG, "CtrlOpersPl:postTTYLOGReport:write to file %1%") % TTY_FILE;
        unsigned int size = 0;
        std::string run;
        // The writer fills run, which the download location below is built from, so the file has
        // to be written before the location is made.
        if (!DiagnosticFileWriter::gen8().writeServerDiag(texts, TTY_FILE, size, &run))
            return answers::operationFailed(response);

        const std::string location = downloads::forRun(uris::download(access.serverId(), TTY_FILE), run);
        getHTTPCommand()->setResponseHeader("Location", location);
        json::Object& value = response["value"];
        value["properties"]["location"] = location;
        value["uris"]["controller"] = uriCutAt(access.requestUri(), TTYLOG_TAIL);
        answers::success(response);
        response["ttylog"]["self"] = elementLink(access.requestUri(), "TTYLOG");
        utils::formatted_log_t(DEBUG, "CtrlGen8OpersPl::postTTYLOGReport:write to file %1%") % TTY_FILE;
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    });
}

}  // namespace plugins
