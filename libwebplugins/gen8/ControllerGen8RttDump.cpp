// A Gen8 controller's RTT trace for download: the header and parameters
// are read, the trace stopped, read chunk by chunk into one binary report
// file behind the header's 128 bytes, and started again.
//
// Once the trace is stopped, every later failure still tries the restart,
// so that a failed download does not leave the controller without its
// trace. The file's name is made of the controller's texts, kept to the
// characters a file name of the report folder may hold.

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "libsysbase/AppException.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/DateTime.h"
#include "libsysbase/Logger.h"
#include "libsysbase/StringHelper.h"
#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/gen8/ControllerGen8OperationsKit.h"
#include "libwebplugins/gen8/ControllerGen8OperationsPlugin.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/DiagnosticFileWriters.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/OperationRules.h"
#include "libwebplugins/kit/ReportDownloads.h"

namespace plugins {

using namespace gen8ops;

namespace {

typedef http::HTTPCommand::HTTPStatus_ Status;
const char* const RTT_TAIL = "/rttdump/operations/REPORT";
const std::uint8_t READ_PARAMS = 1, SET_PARAMS = 2, READ_BUFFER = 3, READ_HEADER = 4;
const std::uint32_t HEADER_SIZE = 136, PARAMS_SIZE = 64;
const std::uint32_t BLOCK_HEAD = 12, DATA_ROOM = 32768, BLOCK_SIZE = BLOCK_HEAD + DATA_ROOM;
const std::uint32_t LAST_EVENT = 2;
const std::uint8_t TRACE_STOPPED = 0xFE, TRACE_RUNNING = 1;
const std::size_t STATUS_AT = 4, TOTAL_AT = 12, ENABLE_AT = 24;
const std::size_t NAMES_AT = 8, FIRST_NAME_AT = 8, SECOND_NAME_AT = 40, VERSION_AT = 72, NAME_WIDTH = 32;
// A trace longer than this many chunks is not read on: the loop has an end
// whatever the controller answers.
const std::uint32_t MOST_CHUNKS = 65536;

std::string rttStatusText(unsigned status)
{
    switch (status) {
    case 1:
        return "RTT Status - Invalid command.";
    case 2:
        return "RTT Status - Invalid Params REC Length.";
    case 3:
        return "RTT Status - Invalid Read REC Length.";
    case 4:
        return "RTT Status - Invalid IOCTL Signature.";
    case 5:
        return "RTT Status - Invalid Read HDR REC Length.";
    default:
        return "";
    }
}

std::string fieldText(const unsigned char* record, std::size_t at, std::size_t width)
{
    const char* text = reinterpret_cast<const char*>(record + at);
    return std::string(text, strnlen(text, width));
}


std::string stamp()
{
    std::string now = utils::DateTime::getCurrentDateTime();
    std::string digits;
    for (char c : now)
        if (c != '-' && c != 'T' && c != ':') digits += c;
    return digits;
}

// One request of the trace, its result logged.
class Trace {
public:
    Trace(gen8::ControllerAccess8& access) : m_access(access), m_block(access.parameters()) {}
    ~Trace() { releaseFirst(); }

    int request(std::uint8_t type, std::uint32_t size, const char* name)
    {
        const int status = m_access.table().makeRTTDumpRequest(&m_block, type, size);
        utils::formatted_log_t(DEBUG, "CtrlG8Oper::dlRTTDump - %1% retCode:%2%") % name % status;
        if (status != 0) utils::formatted_log_t(ERROR, "CtrlG8Oper::dlRTTDump - %1% retCode:%2%") % name % status;
        return status;
    }
    // A record the command layer allocated, copied out and released.
    int read(std::uint8_t type, std::uint32_t size, const char* name, std::vector<unsigned char>& out)
    {
        m_block.results[0] = nullptr;
        const int status = request(type, size, name);
        out.assign(size, 0);
        if (status == 0 && m_block.results[0] != nullptr) std::memcpy(out.data(), m_block.results[0], size);
        releaseFirst();
        return status;
    }
    int send(std::vector<unsigned char>& record, const char* name)
    {
        m_block.results[0] = record.data();
        const int status = request(SET_PARAMS, PARAMS_SIZE, name);
        m_block.results[0] = nullptr;
        return status;
    }
    int readInto(std::vector<unsigned char>& block)
    {
        m_block.results[0] = block.data();
        const int status = request(READ_BUFFER, BLOCK_SIZE, "VX8_RTT_CMD_READ_BUFFER");
        m_block.results[0] = nullptr;
        return status;
    }

private:
    void releaseFirst()
    {
        if (m_block.results[0] != nullptr) m_access.table().freeGen8HelperMem(m_block.results[0]);
        m_block.results[0] = nullptr;
    }
    gen8::ControllerAccess8& m_access;
    _COMMAND_HELPER_8_PARAMETERS& m_block;
};

struct Failure {
    long long code;
    std::string text;
};

// Reads the parameters and sets the trace-enable byte; a failure names
// itself.
bool setTrace(Trace& trace, std::uint8_t enable, const char* sendText, Failure& failure)
{
    std::vector<unsigned char> params;
    int status = trace.read(READ_PARAMS, PARAMS_SIZE, "VX8_RTT_CMD_READ_PARAMS", params);
    if (status != 0) return failure = {status, "Failed to read RTT Dump parameters"}, false;
    if (params[STATUS_AT] != 0) return failure = {params[STATUS_AT], rttStatusText(params[STATUS_AT])}, false;
    params[ENABLE_AT] = enable;
    status = trace.send(params, "VX8_RTT_CMD_SET_PARAMS");
    if (status != 0) return failure = {status, sendText}, false;
    if (params[STATUS_AT] != 0) return failure = {params[STATUS_AT], rttStatusText(params[STATUS_AT])}, false;
    return true;
}

// The dump sequence; false with the failure when a step failed.
bool downloadRTTDump(gen8::ControllerAccess8& access, json::Object& out, http::HTTPCommand& command,
                     Failure& failure)
{
    Trace trace(access);
    std::vector<unsigned char> header;
    int status = trace.read(READ_HEADER, HEADER_SIZE, "VX8_RTT_CMD_READ_HEADER", header);
    if (status != 0) return failure = {status, "RTTDump read header failes"}, false;
    if (header[STATUS_AT] != 0) return failure = {header[STATUS_AT], rttStatusText(header[STATUS_AT])}, false;
    const std::string version = fieldText(header.data(), VERSION_AT, HEADER_SIZE - VERSION_AT);
    if (std::strcmp(version.c_str(), "2.2") < 0) {
        utils::formatted_log_t(ERROR, "CtrlG8Oper::dlRTTDump - RTT Version is less than 2.2. Incompatible RTT version.");
        return failure = {1, "RTT Version is less than 2.2"}, false;
    }
    std::vector<unsigned char> params;
    status = trace.read(READ_PARAMS, PARAMS_SIZE, "VX8_RTT_CMD_READ_PARAMS", params);
    if (status != 0) return failure = {status, "Failed to read RTT Dump parameters"}, false;
    if (params[STATUS_AT] != 0) return failure = {params[STATUS_AT], rttStatusText(params[STATUS_AT])}, false;
    params[ENABLE_AT] = TRACE_STOPPED;
    status = trace.send(params, "VX8_RTT_CMD_SET_PARAMS");
    if (status != 0) return failure = {status, "Failed to set RTT Dump parameters"}, false;
    if (params[STATUS_AT] != 0) return failure = {params[STATUS_AT], rttStatusText(params[STATUS_AT])}, false;

    // The trace is stopped: from here a failure restarts it before it answers.
    Failure restart{0, ""};
    const auto restarted = [&](Failure f) {
        if (!setTrace(trace, TRACE_RUNNING, "Failed to set RTT Dump parameters..", restart))
            utils::formatted_log_t(ERROR, "CtrlG8Oper::dlRTTDump - restart failed:%1%") % restart.text;
        failure = f;
        return false;
    };
    std::string name = downloadNamePart(fieldText(header.data(), FIRST_NAME_AT, NAME_WIDTH)) + "_" +
                             downloadNamePart(fieldText(header.data(), SECOND_NAME_AT, NAME_WIDTH)) + "_" + stamp() + ".rtt";
    // Download names are lower case, as the download route looks them up.
    utils::StringHelper::to_lower(name);
    BinaryReportFile file;
    if (!DiagnosticFileWriter::gen8().createBinaryFile(name, file))
        return restarted({answers::OPERATION_FAILED_CODE, "Operation failed"});
    file.stream().write(reinterpret_cast<const char*>(header.data() + NAMES_AT), HEADER_SIZE - NAMES_AT);

    std::int32_t remaining = 0;
    std::memcpy(&remaining, params.data() + TOTAL_AT, sizeof remaining);
    std::vector<unsigned char> block(BLOCK_SIZE);
    for (std::uint32_t chunks = 0;; ++chunks) {
        std::fill(block.begin(), block.end(), 0);
        const std::uint32_t one = 1, room = DATA_ROOM;
        std::memcpy(block.data(), &one, 4);
        std::memcpy(block.data() + 8, &room, 4);
        status = trace.readInto(block);
        if (status != 0) return restarted({status, "Failed to read the RTT Dump buffer data"});
        std::uint32_t returned = 0, flags = 0;
        std::memcpy(&returned, block.data() + 8, 4);
        std::memcpy(&flags, block.data(), 4);
        returned = std::min(returned, DATA_ROOM);
        // A chunk that brings nothing while bytes remain would be asked for
        // again without end.
        if (returned == 0 && remaining > 0 && flags != LAST_EVENT)
            return restarted({status, "Failed to read the RTT Dump buffer data"});
        file.stream().write(reinterpret_cast<const char*>(block.data() + BLOCK_HEAD), returned);
        remaining -= std::int32_t(returned);
        utils::formatted_log_t(DEBUG, "CtrlG8Oper::dlRTTDump - remaining:%1%") % remaining;
        if (remaining <= 0 || flags == LAST_EVENT) break;
        if (chunks + 1 >= MOST_CHUNKS) return restarted({status, "Failed to read the RTT Dump buffer data"});
    }
    unsigned int size = 0;
    if (!file.offer(size)) return restarted({answers::OPERATION_FAILED_CODE, "Operation failed"});
    pauseAfterDump(5);
    if (!setTrace(trace, TRACE_RUNNING, "Failed to set RTT Dump parameters..", failure)) {
        // A failure answered hands out no file.
        downloads::withdraw(file.name(), file.run());
        return false;
    }

    unsigned short value = 0;
    std::string unit;
    utils::Conversion::convertSizeFromBytes(size, value, unit);
    const std::string location = downloads::forRun(uris::download(access.serverId(), file.name()), file.run());
    out["self"] = elementLink(access.requestUri(), "RTT-DUMP");
    out["properties"]["size"]["value"] = double(value);
    out["properties"]["size"]["unit"] = unit;
    out["properties"]["location"] = location;
    command.setResponseHeader("Location", location);
    return true;
}

}  // namespace

Status ControllerGen8OperationsPlugin::getgen8RTTDumpReportInfo(const RestParams& params, const json::Object&,
                                                                json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        if (!fullAccess(*this)) return answers::insufficientPermission(response);
        gen8::ControllerAccess8 access(*this, params, response);
        if (!access.open() || !access.readControllerInfo("CtrlG8Ops::getRTTDumpInfo::getGen8CtrlInfo failed:nRetValue:%1%"))
            return access.refusal();
        OperationDescriptor rtt(access.requestUri(), uriCutAt(access.requestUri(), RTT_TAIL), "RTT-DUMP", "REPORT");
        rtt.actions = rules::rttDump();
        rtt.parametersAt = OperationDescriptor::ParametersAt::AFTER_PROPERTIES;
        answers::success(response);
        response["value"] = rtt.value();
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    });
}

Status ControllerGen8OperationsPlugin::postgen8RTTDumpReportInfo(const RestParams& params, const json::Object& request,
                                                                 json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        gen8::ControllerAccess8 access(*this, params, response);
        if (!access.readServerId()) return access.refusal();
        if (!fullAccess(*this)) return answers::insufficientPermission(response);
        if (!access.open() || !access.readControllerInfo("CtrlG8Ops::postRTTDump::getGen8CtrlInfo failed:nRetValue:%1%"))
            return access.refusal();
        if (!rules::allows(rules::rttDump(), static_cast<const json::String&>(request["action"]).Value()))
            return answers::actionNotTaken(response);
        Failure failure{0, ""};
        json::Object value;
        if (!downloadRTTDump(access, value, *getHTTPCommand(), failure)) {
            utils::formatted_log_t(ERROR, "CtrlG8Oper::dlRTTDump - failed:%1%:%2%") % failure.code % failure.text;
            // A file that could not be made is the server's own failure.
            if (failure.code == answers::OPERATION_FAILED_CODE) return answers::operationFailed(response);
            throw utils::PluginException(ZSRC, __LINE__, "RTT Download operation failed", 500);
        }
        answers::success(response);
        response["value"] = value;
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    });
}

}  // namespace plugins
