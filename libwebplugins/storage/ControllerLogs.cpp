// The older controller's TTY, PL and dequeue logs: each has a descriptor
// that says whether it may be downloaded and a POST that reads it from the
// controller into a file of the report folder and announces the file; the
// TTY log can also be cleared. The TTY and PL logs come in chunks; a
// controller that keeps reporting full chunks without text, or more log
// than the configured bound, ends the read as a failure rather than a
// loop.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "libctlstore/CommandHelper.h"
#include "libctlstore/Records.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/StringHelper.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/ControllerAccess.h"
#include "libwebplugins/kit/DiagnosticFileWriters.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/OperationRules.h"
#include "libwebplugins/storage/ControllerOperationsFrame.h"
#include "libwebplugins/storage/ControllerOperationsPlugin.h"

namespace plugins {

namespace {

using namespace records;
using namespace operations;
typedef ControllerOperationsPlugin::Status Status;

const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;

// A chunk read asks for this many bytes into a buffer 4 bytes larger, so
// that its text always ends inside the buffer.
const std::uint16_t TRANSFER_LENGTH = 21504;
const std::size_t CHUNK_BUFFER = TRANSFER_LENGTH + 4;
// The "locale" setting that names the PL and dequeue logs otherwise.
const unsigned ALTERNATE_LOCALE = 3;

const char* const TTY_TAIL = "/ttylog/operations/REPORT";
const char* const PL_TAIL = "/pllog/operations/REPORT";
const char* const DEQUEUE_TAIL = "/dequeuelog/operations/REPORT";

// How one chunked log is read and named.
struct ChunkedLog {
    int (*_COMMAND_HELPER_INFO::*read)(uint32_t, uint16_t, uint32_t, void*, const char*, const char*);
    // Reading goes on while a chunk's byte count is above this.
    std::uint32_t fullChunk;
    const char* beforeRead;
    const char* afterRead;
    const char* failedRead;
};

const ChunkedLog TTY_LOG = {
    &_COMMAND_HELPER_INFO::readTTYLogInfo,
    1015,
    "CtrlOpersPl::postTTYLOGReport:idx: %1%, fire readTTYLogInfo ",
    "CtrlOpersPl::postTTYLOGReport::readTTYLogInfo:idx: %1%, dataTransferLength: %2%, actualOffset: %3%, "
    "actualByteCount: %4%",
    "CtrlOpersPl::postTTYLOGReport::readTTYLogInfo:nRetVal:  %1% ",
};

const ChunkedLog PL_LOG = {
    &_COMMAND_HELPER_INFO::readPLLogInfo,
    21495,
    "CtrlOpersPl:postPLLOGReport:readPLLogInfo:idx: %1%",
    "CtrlOpersPl:postPLLOGReport:readPLLogInfo:idx: %1%, dataTransferLength: %2%, actualOffset: %3%, "
    "actualByteCount: %4%",
    "CtrlOpersPl:postPLLOGReport:readPLLogInfo:nRetVal:  %1% ",
};

// How a chunked read ended.
struct ChunkRead {
    int status = 0;        // the failed read's status, 0 when none failed
    bool runaway = false;  // a full chunk added nothing, or the bound was passed
};

// Reads the log chunk by chunk into records. A chunk's count tells where
// the next one starts; its text is taken up to its NUL.
ChunkRead readChunks(ControllerAccess& access, const ChunkedLog& log, std::vector<std::string>& records)
{
    ChunkRead result;
    std::vector<unsigned char> buffer(CHUNK_BUFFER);
    const unsigned long long bound = launcher::Preferences::get_instance()->get_controller_log_max_bytes();
    unsigned long long total = 0;
    std::uint32_t offset = 0;
    for (std::uint16_t index = 0;; ++index) {
        std::fill(buffer.begin(), buffer.end(), 0);
        utils::formatted_log_t(DEBUG, log.beforeRead) % index;
        const int status = (access.table().*log.read)(access.controllerId(), TRANSFER_LENGTH, offset, buffer.data(),
                                                      access.server(), access.session());
        if (status != 0) {
            result.status = status;
            return result;
        }
        const std::uint32_t count = std::uint32_t(get(buffer.data(), qx_tty_log::count));
        utils::formatted_log_t(DEBUG, log.afterRead) % index % TRANSFER_LENGTH %
            std::uint32_t(get(buffer.data(), qx_tty_log::offset)) % count;
        const char* text = reinterpret_cast<const char*>(buffer.data() + qx_tty_log::HEADER_SIZE);
        const std::size_t length = strnlen(text, CHUNK_BUFFER - qx_tty_log::HEADER_SIZE);
        records.emplace_back(text, length);
        total += length;
        if (count <= log.fullChunk) return result;
        if (length == 0 || total > bound || std::uint64_t(offset) + count > UINT32_MAX) {
            utils::formatted_log_t(ERROR, "CtrlOpersPl:readLog:chunk %1% of %2% bytes ends the read after %3% bytes") %
                index % count % total;
            result.runaway = true;
            return result;
        }
        offset += count;
    }
}

// A read whose failure leaves the zeroed record: its fields then read 0.
bool readInfoOrZeros(ControllerAccess& access, _QX_CTRL_INFO& info)
{
    std::memset(&info, 0, sizeof info);
    return access.table().getControllerInfo(access.controllerId(), &info, access.server(), access.session()) == 0;
}

std::string logFileName(const std::string& sas, const char* suffix, const char* alternate)
{
    const bool other = launcher::Preferences::get_instance()->get_installation_oem_type() == ALTERNATE_LOCALE;
    std::string name = "json_" + sas + (other ? alternate : suffix) + ".log";
    utils::StringHelper::to_lower(name);
    return name;
}

// The written log under member: its "self" and its size; the controller's
// URI under "value" → "uris".
void describeLog(ControllerAccess& access, const char* member, const char* type, const char* tail, unsigned int size)
{
    json::Object& response = access.response();
    json::Object& resource = response[member];
    resource["self"] = elementLink(access.requestUri(), type);
    resource["properties"]["size"] = sizeMember(size);
    response["value"]["uris"]["controller"] = withoutTail(access.requestUri(), tail);
}

// A chunked log's download once its file name is known.
Status downloadChunked(ControllerAccess& access, const ChunkedLog& log, const std::string& name, const char* member,
                       const char* type, const char* tail)
{
    std::vector<std::string> records;
    const ChunkRead read = readChunks(access, log, records);
    // A read that failed answers its failure and offers nothing: no client
    // would learn where to fetch it. A runaway read offers the text read
    // before it, beside its failure.
    if (read.status != 0) return access.commandFailed(read.status, log.failedRead);
    unsigned int size = 0;
    std::string run;
    if (!DiagnosticFileWriter::older().writeServerDiag(records, name, size, &run))
        return answers::operationFailed(access.response());
    announceDownload(access, name, run);
    if (read.runaway) return answers::operationFailed(access.response());
    answers::success(access.response());
    describeLog(access, member, type, tail, size);
    return OK;
}

// Whether the controller keeps a log, in kept; false when that cannot be
// told (the controller's kind is not known).
typedef bool (*KeepsLog)(ControllerAccess&, const _QX_CTRL_INFO&, bool& kept);

// A descriptor of one of the logs: REPORT with its one action, offered as
// the log's rule says.
Status logDescriptor(ControllerAccess& access, const char* type, const char* tail, const char* infoFailed,
                     KeepsLog keeps)
{
    Status refusal;
    if (!openForDescriptor(access, refusal)) return refusal;
    _QX_CTRL_INFO info;
    if (!readControllerInfo(access, info, infoFailed, refusal)) return refusal;
    bool kept = false;
    const bool known = keeps(access, info, kept);
    OperationDescriptor report{access.requestUri(), withoutTail(access.requestUri(), tail), type, "REPORT"};
    report.actions = rules::olderLog(kept);
    // The route takes every level, its handler full access only.
    if (!fullAccess(access.plugin()))
        for (OperationAction& a : report.actions) a.allowed = false;
    json::Object value = report.value();
    // A kind the command layer cannot tell leaves the answer open: no
    // entry at all rather than a guess.
    if (!known) value["properties"]["isAllowed"] = json::Array();
    answers::success(access.response());
    access.response()["value"] = value;
    return OK;
}

// The TTY log of a RAID controller.
bool ttyKept(ControllerAccess& access, const _QX_CTRL_INFO&, bool& kept)
{
    std::string kind;
    if (!getControllerTypeStr(access, kind)) return false;
    kept = kind == "QX";
    return true;
}

bool plKept(ControllerAccess&, const _QX_CTRL_INFO& info, bool& kept)
{
    kept = get(&info, qx_ctrl_info::supportPLLog) != 0;
    return true;
}

// The dequeue log of a RAID controller that keeps one.
bool dequeueKept(ControllerAccess& access, const _QX_CTRL_INFO& info, bool& kept)
{
    char generation[5] = {};
    if (access.table().getControllerGenName(access.controllerId(), generation, access.server(), access.session()) != 0)
        return false;
    kept = std::string(generation, strnlen(generation, sizeof generation)) == "QX" &&
           get(&info, qx_ctrl_info::supportDequeueLog) != 0;
    return true;
}

// Whether the request may read the log: the log's rule, as the descriptor
// offers it.
bool mayDownload(ControllerAccess& access, const _QX_CTRL_INFO& info, KeepsLog keeps)
{
    bool kept = false;
    return keeps(access, info, kept) && rules::allows(rules::olderLog(kept), "DOWNLOAD");
}

}  // namespace

Status ControllerOperationsPlugin::getTTYLOGReportInfo(const RestParams& params, const json::Object&,
                                                       json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getTTYLOGReportInfo");
    ControllerAccess access(*this, params, response);
    return answers::exceptionsAnswered(response, [&] {
        return logDescriptor(access, "TTYLOG", TTY_TAIL, "CtrlOpersPl:getTTYLOGReportInfo:getCtrlInfo:nRetValue:  %1% ",
                             ttyKept);
    });
}

Status ControllerOperationsPlugin::getPLLOGReportInfo(const RestParams& params, const json::Object&,
                                                      json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getPLLOGReportInfo");
    ControllerAccess access(*this, params, response);
    return answers::exceptionsAnswered(response, [&] {
        return logDescriptor(access, "PLLOG", PL_TAIL, "CtrlOpersPl:getPLLOGReportInfo:getCtrlInfo:nRetValue:  %1% ",
                             plKept);
    });
}

Status ControllerOperationsPlugin::getDEQUEUELOGReportInfo(const RestParams& params, const json::Object&,
                                                           json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getDEQUEUELOGReportInfo");
    ControllerAccess access(*this, params, response);
    return answers::exceptionsAnswered(response, [&] {
        return logDescriptor(access, "DEQUEUELOG", DEQUEUE_TAIL,
                             "CtrlOpersPl:getDEQUEUELOGReportInfo:getCtrlInfo:nRetValue:  %1% ", dequeueKept);
    });
}

Status ControllerOperationsPlugin::postTTYLOGReport(const RestParams& params, const json::Object&,
                                                    json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "postTTYLOGReport");
    ControllerAccess access(*this, params, response);
    Status refusal;
    if (!openForWrite(access, refusal)) return refusal;
    return answers::exceptionsAnswered(response, [&]() -> Status {
        // Another kind has no TTY log to give: its descriptor says so.
        const _QX_CTRL_INFO unread = {};
        if (!mayDownload(access, unread, ttyKept)) return answers::operationNotSupported(response);
        char generation[5] = {};
        access.table().getControllerGenName(access.controllerId(), generation, access.server(), access.session());
        std::uint64_t sas = 0;
        if (std::string(generation, strnlen(generation, sizeof generation)) == "QX") {
            _QX_MFC_DEFAULTS defaults;
            std::memset(&defaults, 0, sizeof defaults);
            access.table().getMfcDefaults(access.controllerId(), &defaults, access.server(), access.session());
            sas = get(&defaults, qx_mfc_defaults::sasAddress);
        } else {
            _QX_CTRL_INFO info;
            readInfoOrZeros(access, info);
            sas = get(&info, qx_ctrl_info::sasAddress);
        }
        std::string name = "json_" + utils::Conversion::U64ToHexString(sas) + "_tty.log";
        utils::StringHelper::to_lower(name);
        utils::formatted_log_t(DEBUG, "CtrlOpersPl::postTTYLOGReport:write to file %1%") % name;
        return downloadChunked(access, TTY_LOG, name, "ttylog", "TTYLOG", TTY_TAIL);
    });
}

Status ControllerOperationsPlugin::postPLLOGReport(const RestParams& params, const json::Object&,
                                                   json::Object& response)
{
    ControllerAccess access(*this, params, response);
    Status refusal;
    if (!openForWrite(access, refusal)) return refusal;
    return answers::exceptionsAnswered(response, [&]() -> Status {
        _QX_CTRL_INFO info;
        if (!readControllerInfo(access, info, "CtrlOpersPl:postPLLOGReport:getCtrlInfo:nRetValue:  %1% ", refusal))
            return refusal;
        if (!mayDownload(access, info, plKept)) return answers::operationNotSupported(response);
        const std::string sas = inprocess::sasAddressOf(*this, access.serverId(), access.controllerId());
        const std::string name = logFileName(sas, "_pl", "_ring_buffer_log ");
        utils::formatted_log_t(DEBUG, "CtrlOpersPl:postPLLOGReport:write to file %1%") % name;
        return downloadChunked(access, PL_LOG, name, "pllog", "PLLOG", PL_TAIL);
    });
}

Status ControllerOperationsPlugin::postDEQUEUELOGReport(const RestParams& params, const json::Object&,
                                                        json::Object& response)
{
    ControllerAccess access(*this, params, response);
    Status refusal;
    if (!openForWrite(access, refusal)) return refusal;
    return answers::exceptionsAnswered(response, [&]() -> Status {
        _QX_CTRL_INFO info;
        if (!readControllerInfo(access, info, "CtrlOpersPl:postDEQUEUELOGReport:getCtrlInfo:nRetValue:  %1% ", refusal))
            return refusal;
        char generation[5] = {};
        int status =
            access.table().getControllerGenName(access.controllerId(), generation, access.server(), access.session());
        if (status != 0)
            return access.commandFailed(status, "CtrlOpersPl:postDEQUEUELOGReport:getCtrlGenName:nRetValue:  %1% ");
        if (!mayDownload(access, info, dequeueKept)) return answers::operationNotSupported(response);
        const std::string sas = inprocess::sasAddressOf(*this, access.serverId(), access.controllerId());
        void* image = nullptr;
        std::uint32_t length = 0;
        status = access.table().readDEQUEUELogInfo(access.controllerId(), &image, &length, access.server(),
                                                   access.session());
        if (status != 0)
            return access.commandFailed(status, "CtrlOpersPl:postDEQUEUELOGReport:readDEQUEUELogInfo:nRetVal:  %1% ");
        const std::string name = logFileName(sas, "_dequeue", "_debug_queue_log");
        utils::formatted_log_t(DEBUG, "CtrlOpersPl:postDEQUEUELOGReport:write to file %1%") % name;
        unsigned int size = 0;
        std::string run;
        const bool written =
            DiagnosticFileWriter::older().writeServerDiag(static_cast<const char*>(image), length, name, size, &run);
        access.table().freeDEQUEUELogMem(image);
        if (!written) return answers::operationFailed(response);
        announceDownload(access, name, run);
        answers::success(response);
        json::Object& value = response["value"];
        value["self"] = elementLink(access.requestUri(), "DEQUEUELOG");
        value["properties"]["size"] = sizeMember(size);
        value["uris"]["controller"] = withoutTail(access.requestUri(), DEQUEUE_TAIL);
        return OK;
    });
}

Status ControllerOperationsPlugin::deleteTTYLOGReport(const RestParams& params, const json::Object&,
                                                      json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "deleteTTYLOGReport");
    ControllerAccess access(*this, params, response);
    Status refusal;
    if (!openForWrite(access, refusal)) return refusal;
    return answers::exceptionsAnswered(response, [&]() -> Status {
        const int status = access.table().clearTTYLogInfo(access.controllerId(), access.server(), access.session());
        if (status != 0)
            return access.commandFailed(status, "CtrlOpersPl::deleteTTYLOGReport:clearTTYLogInfo:nRetValue:  %1% ");
        return answers::success(response);
    });
}

}  // namespace plugins
