// The older controller's snapshot dumps: the descriptor lists them and
// says what may be done; the POST makes one and downloads it, downloads
// the ones named (several packed into one archive), makes one and
// downloads them all, or clears them. Each dump is copied chunk by chunk
// into a file of the report folder that is offered only once whole; an
// archive takes the place of the dump files it packed, which go, also
// when a later dump fails.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "libctlstore/CommandHelper.h"
#include "libctlstore/Records.h"
#include "libsysbase/AppException.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/StringHelper.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/ArchiveRun.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/ControllerAccess.h"
#include "libwebplugins/kit/DiagnosticFileWriters.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/OperationRules.h"
#include "libwebplugins/kit/ReportDownloads.h"
#include "libwebplugins/storage/ControllerOperationsFrame.h"
#include "libwebplugins/storage/ControllerOperationsPlugin.h"

namespace plugins {

namespace {

using namespace records;
using namespace operations;
typedef ControllerOperationsPlugin::Status Status;
namespace info = qx_snapdump_info;
namespace chunk = qx_snapdump_data;

const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
const char* const TAIL = "/snapdump/operations/REPORT";
const std::uint32_t CHUNK_BUFFER = 32768;
const std::uint32_t CHUNK_ROOM = CHUNK_BUFFER - chunk::HEADER_SIZE - 0;  // 32756
const unsigned NOT_ENABLED = 150;
const unsigned NOT_AVAILABLE = 149;
const std::uint8_t FIRMWARE_TRIGGER = 1, USER_TRIGGER = 2, TEXT_FORM = 1;
// Seconds a request waits after each dump file, as the controller needs.
const int PAUSE_AFTER_DUMP = 5;

typedef std::vector<unsigned char> Entry;

// The controller's dump entries, as far as its header counts them.
int readEntries(ControllerAccess& access, std::vector<Entry>& entries)
{
    entries.clear();
    unsigned char header[info::HEADER_SIZE + info::entry::SIZE] = {};
    int status = access.table().readSnapDumpInfo(access.controllerId(), header, sizeof header, access.server(),
                                                 access.session());
    if (status != 0) return status;
    const unsigned count = unsigned(get(header, info::dumpCount));
    if (count == 0) return 0;
    std::vector<unsigned char> all(info::HEADER_SIZE + info::entry::SIZE * count, 0);
    status = access.table().readSnapDumpInfo(access.controllerId(), all.data(), std::uint32_t(all.size()),
                                             access.server(), access.session());
    if (status != 0) return status;
    for (unsigned i = 0; i < count; ++i) {
        const unsigned char* e = all.data() + info::HEADER_SIZE + info::entry::SIZE * i;
        entries.emplace_back(e, e + info::entry::SIZE);
    }
    return 0;
}

unsigned field(const Entry& e, const Field& f) { return unsigned(get(e.data(), f)); }

std::string isoTime(const Entry& e)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02uZ", field(e, info::entry::year) % 10000,
                  field(e, info::entry::month) % 100, field(e, info::entry::day) % 100,
                  field(e, info::entry::hour) % 100, field(e, info::entry::minute) % 100,
                  field(e, info::entry::second) % 100);
    return text;
}

std::string timeDigits(const Entry& e)
{
    std::string digits;
    for (const Field& f : {info::entry::year, info::entry::month, info::entry::day, info::entry::hour,
                           info::entry::minute, info::entry::second})
        digits += std::to_string(field(e, f));
    return digits;
}

json::Object sizeInBytes(const Entry& e)
{
    json::Object size;
    size["value"] = json::Number(field(e, info::entry::size));
    size["unit"] = "BYTES";
    return size;
}

bool snapdumpsOn(const _QX_CTRL_INFO& ctrl)
{
    return get(&ctrl, qx_ctrl_info::supportSnapDump) != 0 && get(&ctrl, qx_ctrl_info::snapDumpEnabled) != 0;
}

// The newest entry's id: the greatest time, the first of equal ones, 0
// when every time is zero.
unsigned latestId(const std::vector<Entry>& entries)
{
    unsigned id = 0;
    std::vector<unsigned> newest(7, 0);
    for (const Entry& e : entries) {
        const std::vector<unsigned> t = {field(e, info::entry::year),   field(e, info::entry::month),
                                         field(e, info::entry::day),    field(e, info::entry::hour),
                                         field(e, info::entry::minute), field(e, info::entry::second),
                                         field(e, info::entry::last)};
        if (t > newest) {
            newest = t;
            id = field(e, info::entry::id);
        }
    }
    return id;
}

// Copies one dump into its file and offers it; false, with no file, when
// the controller fails (status) or the file cannot be written.
bool copyDump(ControllerAccess& access, unsigned id, const std::string& name, unsigned int& size, int& status,
              std::string& run)
{
    status = 0;
    BinaryReportFile file;
    if (!DiagnosticFileWriter::older().createBinaryFile(name, file)) return false;
    std::vector<unsigned char> buffer(CHUNK_BUFFER);
    const unsigned long long bound = launcher::Preferences::get_instance()->get_controller_log_max_bytes();
    std::uint32_t offset = 0;
    for (unsigned index = 0;; ++index) {
        std::fill(buffer.begin(), buffer.end(), 0);
        put(buffer.data(), chunk::length, CHUNK_ROOM);
        status = access.table().readSnapDumpData(access.controllerId(), buffer.data(), std::uint8_t(id), offset,
                                                 CHUNK_BUFFER, access.server(), access.session());
        if (status != 0) return false;
        const std::uint32_t count = std::uint32_t(get(buffer.data(), chunk::length));
        utils::formatted_log_t(DEBUG,
                               "CtrlOperPl:downloadSnapDump:idx: %1%, dataTransferLength: %2%, actualOffset: "
                               "%3%, actualByteCount: %4%") %
            index % CHUNK_BUFFER % std::uint32_t(get(buffer.data(), chunk::offset)) % count;
        const std::uint32_t taken = std::min(count, CHUNK_ROOM);
        file.stream().write(reinterpret_cast<const char*>(buffer.data() + chunk::HEADER_SIZE), taken);
        offset += taken;
        if (count != CHUNK_ROOM) break;
        // A controller that keeps answering full chunks is not followed
        // past the bound of a log.
        if (offset > bound) {
            status = -1;
            return false;
        }
    }
    const bool offered = file.offer(size);
    run = file.run();
    return offered;
}

std::string dumpName(const std::string& sas, unsigned id, const std::vector<Entry>& entries)
{
    std::string ending = ".zip", digits;
    for (const Entry& e : entries)
        if (field(e, info::entry::id) == id) {
            ending = field(e, info::entry::form) == TEXT_FORM ? ".log" : ".zip";
            digits = timeDigits(e);
            break;
        }
    std::string name = "snapdump_" + sas + "_id" + std::to_string(id) + "_" + digits + ending;
    utils::StringHelper::to_lower(name);
    return name;
}

// Downloads the dumps of ids and answers where to fetch them: the one file,
// or the archive that packed several.
Status downloadSnapDump(ControllerAccess& access, const std::vector<unsigned>& ids, const std::string& sas)
{
    json::Object& response = access.response();
    _QX_CTRL_INFO ctrl;
    std::memset(&ctrl, 0, sizeof ctrl);
    int status = access.table().getControllerInfo(access.controllerId(), &ctrl, access.server(), access.session());
    if (status != 0) throw utils::PluginException(__FILE__, __LINE__, "Get Controller Info failed", unsigned(status));
    std::vector<Entry> entries;
    if (snapdumpsOn(ctrl) && (status = readEntries(access, entries)) != 0)
        throw utils::PluginException(__FILE__, __LINE__, "CtrlOperPl:downloadSnapDump:Read Snapdump Info failed",
                                     unsigned(status));
    std::vector<std::string> written;
    std::vector<std::string> runs;  // the offers' runs of written
    // Dump files already offered go again when the download ends early.
    const auto withdrawWritten = [&] {
        for (std::size_t i = 0; i < written.size(); ++i) downloads::withdraw(written[i], runs[i]);
    };
    unsigned int size = 0;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        utils::formatted_log_t(DEBUG, "CtrlOperPl:downloadSnapDump:start read snap dump %1%") % i;
        const std::string name = dumpName(sas, ids[i], entries);
        std::string run;
        const bool copied = copyDump(access, ids[i], name, size, status, run);
        if (!copied) {
            withdrawWritten();
            if (status == int(NOT_AVAILABLE))
                throw utils::PluginException(__FILE__, __LINE__, "CtrlOperPl:downloadSnapDump:Snap Dump not available ",
                                             NOT_AVAILABLE);
            if (status > 0)
                throw utils::PluginException(__FILE__, __LINE__, "CtrlOperPl:downloadSnapDump:readSnapDumpData failed ",
                                             unsigned(status));
            return answers::operationFailed(response);
        }
        pauseAfterDump(PAUSE_AFTER_DUMP);
        written.push_back(name);
        runs.push_back(run);
        utils::formatted_log_t(DEBUG, "CtrlOperPl:downloadSnapDump:write to file %1%") % name;
    }
    if (written.empty()) return OK;
    std::string offered = written.back();
    std::string run = runs.back();
    if (written.size() > 1) {
        const std::string archive = sas + "_reports.zip";
        if (!downloads::packOffers(written, runs, archive, &run)) return answers::operationFailed(response);
        offered = archive;
    }
    response["value"]["self"] = elementLink(access.requestUri(), "SNAP-DUMP");
    response["value"]["properties"]["size"] = sizeMember(size);
    announceDownload(access, offered, run);
    return OK;
}

// What the controller lets be done with its dumps now.
rules::Actions snapDumpRule(const _QX_CTRL_INFO& ctrl, bool anyKept)
{
    return rules::olderSnapDumps(get(&ctrl, qx_ctrl_info::snapDumpEnabled) != 0,
                                 get(&ctrl, qx_ctrl_info::snapDumpClear) != 0,
                                 get(&ctrl, qx_ctrl_info::snapDumpOnDemand) != 0, anyKept);
}

// The ids a DOWNLOAD names: "parameters" → "info" → each "id", a whole
// number up to 255.
bool requestedIds(const json::Object& request, std::vector<unsigned>& ids)
{
    json::Object parameters;
    json::Array list;
    if (body::read(request, "parameters", parameters) != body::READ ||
        body::read(parameters, "info", list) != body::READ)
        return false;
    for (std::size_t i = 0; i < list.Size(); ++i) {
        if (list[i].type() != json::Type::Object) return false;
        std::uint8_t id = 0;
        if (body::read(static_cast<const json::Object&>(list[i]), "id", id) != body::READ) return false;
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    }
    return true;
}

}  // namespace

Status ControllerOperationsPlugin::getSnapDumpReportInfo(const RestParams& params, const json::Object&,
                                                         json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getSnapDumpReportInfo");
    ControllerAccess access(*this, params, response);
    Status refusal;
    if (!openForDescriptor(access, refusal)) return refusal;
    return answers::exceptionsAnswered(response, [&]() -> Status {
        _QX_CTRL_INFO ctrl;
        if (!readControllerInfo(access, ctrl, "CtrlOpersPl:getSnapDumpReportInfo:getCtrlInfo:nRetValue:  %1% ",
                                refusal))
            return refusal;
        std::vector<Entry> entries;
        if (snapdumpsOn(ctrl) && readEntries(access, entries) != 0) entries.clear();
        const bool any = !entries.empty();
        // The route takes every level, its handler full access only.
        const bool full = fullAccess(*this);
        OperationDescriptor report{access.requestUri(), withoutTail(access.requestUri(), TAIL), "SNAP-DUMP", "REPORT"};
        report.actions = snapDumpRule(ctrl, any);
        if (!full)
            for (OperationAction& a : report.actions) a.allowed = false;
        report.parametersAt = OperationDescriptor::ParametersAt::AFTER_PROPERTIES;
        if (any) {
            json::Array dumps;
            for (const Entry& e : entries) {
                const unsigned trigger = field(e, info::entry::trigger);
                json::Object dump;
                dump["id"] = json::Number(field(e, info::entry::id));
                dump["size"] = sizeInBytes(e);
                dump["time"] = isoTime(e);
                dump["triggerType"] = trigger == FIRMWARE_TRIGGER ? "FW" : trigger == USER_TRIGGER ? "USER" : "UNKNOWN";
                dumps.Insert(dump);
            }
            report.parameters["info"] = dumps;
        }
        answers::success(response);
        response["value"] = report.value(
            {"type", "subType", "action", "isAllowed", "isRebootRequired", "isProgressAvailable", "state"});
        return OK;
    });
}

Status ControllerOperationsPlugin::postSnapDumpReport(const RestParams& params, const json::Object& request,
                                                      json::Object& response)
{
    ControllerAccess access(*this, params, response);
    Status refusal;
    if (!openForWrite(access, refusal)) return refusal;
    return answers::exceptionsAnswered(response, [&]() -> Status {
        const std::string sas = inprocess::sasAddressOf(*this, access.serverId(), access.controllerId());
        if (sas.empty()) throw utils::InputException(__FILE__, __LINE__, "invalid controller id");
        // The route takes only the words the descriptor names.
        const std::string action = static_cast<const json::String&>(request["action"]).Value();
        std::vector<unsigned> ids;
        if (action == "DOWNLOAD" && !requestedIds(request, ids)) return answers::invalidUriParameter(response);
        // What the descriptor does not offer is not asked of the controller.
        _QX_CTRL_INFO ctrl;
        if (!readControllerInfo(access, ctrl, "CtrlOpersPl:postSnapDumpReport:getCtrlInfo:nRetValue:  %1% ", refusal))
            return refusal;
        std::vector<Entry> kept;
        if (snapdumpsOn(ctrl) && readEntries(access, kept) != 0) kept.clear();
        if (!rules::allows(snapDumpRule(ctrl, !kept.empty()), rules::snapDumpRuleOf(action)))
            return answers::actionNotTaken(response);
        if (action == "CLEAR") {
            const int status =
                access.table().clearSnapDumpData(access.controllerId(), access.server(), access.session());
            if (status != 0)
                throw utils::PluginException(__FILE__, __LINE__, "CtrlOperPl:postSnapDumpReport:Clear:operation failed",
                                             unsigned(status));
            return answers::success(response);
        }
        if (action != "DOWNLOAD") {
            const bool all = action == "DOWNLOAD-ALL";
            utils::formatted_log_t(DEBUG, all ? "CtrlOperPl:postSnapDumpReport:snapdump-download - all"
                                              : "CtrlOperPl:postSnapDumpReport:CREATE");
            const int status =
                access.table().generateOnDemandSnapDumpData(access.controllerId(), access.server(), access.session());
            if (status == int(NOT_ENABLED))
                throw utils::PluginException(__FILE__, __LINE__,
                                             all ? "download - all:Snap Dump not enabled "
                                                 : "CtrlOperPl:postSnapDumpReport:CREATE:Snap Dump not enabled ",
                                             NOT_ENABLED);
            if (status != 0)
                throw utils::PluginException(
                    __FILE__, __LINE__,
                    all ? "CtrlOperPl:postSnapDumpReport:download - all:Snap Dump generate Failed "
                        : "CtrlOperPl:postSnapDumpReport:CREATE:Snap Dump generate Failed ",
                    unsigned(status));
            std::vector<Entry> entries;
            if (readEntries(access, entries) == 0) {
                if (all)
                    for (const Entry& e : entries) ids.push_back(field(e, info::entry::id));
                else
                    ids.push_back(latestId(entries));
            } else if (!all) {
                ids.push_back(0);
            }
        }
        const Status answered = downloadSnapDump(access, ids, sas);
        if (answered != OK) return answered;
        answers::success(response);
        return OK;
    });
}

}  // namespace plugins
