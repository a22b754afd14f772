// The operations of a Gen8 virtual drive. Each descriptor reads the
// drive's allowed-operations record (and, where the operation runs for a
// while, its progress list and the controller's suspend-and-resume support)
// and offers an action only to a session with full access and only while
// the record allows it. Each request checks the same record before it sends
// the action's command, so a descriptor and the request that follows it
// agree. An action word an operation does not know is refused: nothing is
// sent and nothing is reported as done.
//
// Progress is shown as the firmware counts it: a fraction of 65535, the
// seconds the operation has run, and the estimate made from both.

#include "libwebplugins/gen8/VirtualDriveOperationsGen8Plugin.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <ctime>
#include <mutex>
#include <sstream>
#include <vector>

#include "libctlstore/Opcodes.h"
#include "libctlstore/Records.h"
#include "libsysbase/AppException.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/StringHelper.h"
#include "libwebplugins/Answers.h"
#include "libwebplugins/BodyReader.h"
#include "libwebplugins/ControllerRequest.h"
#include "libwebplugins/ElementUri.h"
#include "libwebplugins/InProcess.h"
#include "libwebplugins/OperationDescriptor.h"
#include "libwebplugins/RecordJson.h"
#include "libwebplugins/RecordLock.h"
#include "libwebplugins/ReportDownloads.h"
#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/gen8/ErrorHandler.h"

namespace plugins {

namespace {

using namespace records;
using gen8::ControllerAccess8;
namespace ops = qx8_ld_allowed_ops;
namespace lop = qx8_ld_operation;
typedef VirtualDriveOperationsGen8Plugin::Status Status;
typedef VirtualDriveOperationsGen8Plugin Plugin;

const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
const Status BAD_REQUEST = http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
const Status NOT_FOUND = http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND;
// An action the drive does not allow now: the request is understood but not performed.
const Status UNPROCESSABLE = static_cast<Status>(422);
const Status SERVER_ERROR = http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;
const std::uint8_t FULL_INIT = 1, FAST_INIT = 0;
const std::uint32_t LONGEST_LOCATE = 255;  // the locate time travels in one byte
const long long REBOOT_NEEDED = 2;         // the error code of a change the controller takes after a reboot
const char* const SOURCE = "libwebplugins/gen8/VirtualDriveOperationsGen8Plugin";

// The start time counts from zero; the estimate adds a second to its
// duration and to its clock text, as clients have always read it.
const recordjson::TimeArithmetic START_TIME = {true, 0};
const recordjson::TimeArithmetic ESTIMATE = {true, 1};

#define VDOPS8(name) PLUGIN_HANDLER(VirtualDriveOperationsGen8Plugin, name)
#define VDOPS8_PATH "/1.0/servers/{server_id}/controllers/gen8/{controller_id}/virtualdrives/{virtualdrive_id}/operations"

using namespace routes;
const Route<VirtualDriveOperationsGen8Plugin> VIRTUAL_DRIVE_OPERATIONS_GEN8_ROUTES[] = {
    {GET, VDOPS8_PATH, SESSION, VDOPS8(getGen8LogicalDriveOperations)},
    {GET, VDOPS8_PATH "/DELETE", SESSION, VDOPS8(getGen8VirtualDriveDeleteOp)},
    {POST, VDOPS8_PATH "/DELETE", SESSION, VDOPS8(postGen8VirtualDriveDeleteOp)},
    {GET, VDOPS8_PATH "/LOCATE", SESSION, VDOPS8(getGen8VirtualDriveLocateOp)},
    {POST, VDOPS8_PATH "/LOCATE", SESSION, VDOPS8(postGen8VirtualDriveLocateOp)},
    {GET, VDOPS8_PATH "/CONSISTENCY-CHECK", SESSION, VDOPS8(getGen8CosistencyCheckOp)},
    {POST, VDOPS8_PATH "/CONSISTENCY-CHECK", SESSION, VDOPS8(postGen8CosistencyCheckOp)},
    {GET, VDOPS8_PATH "/INITIALIZATION", SESSION, VDOPS8(getGen8VirtualDriveInitOp)},
    {POST, VDOPS8_PATH "/INITIALIZATION", SESSION, VDOPS8(postGen8VirtualDriveInitOp)},
    {GET, VDOPS8_PATH "/BACKGROUND-CONSISTENCY-CHECK", SESSION, VDOPS8(getGen8VirtualDriveBGInitOp)},
    {POST, VDOPS8_PATH "/BACKGROUND-CONSISTENCY-CHECK", SESSION, VDOPS8(postGen8VirtualDriveBGInitOp)},
    {GET, VDOPS8_PATH "/ERASE", SESSION, VDOPS8(getGen8VirtualDriveSecureErase)},
    {POST, VDOPS8_PATH "/ERASE", SESSION, VDOPS8(postGen8VirtualDriveSecureErase)},
    {GET, VDOPS8_PATH "/MODIFY", SESSION, VDOPS8(getGen8VirtualDriveModifyOp)},
    {GET, VDOPS8_PATH "/REPORT", SESSION, VDOPS8(getGen8VirtualDiskReport)},
    {POST, VDOPS8_PATH "/REPORT", SESSION | ANY_LEVEL, VDOPS8(downloadGen8VirtualDiskReport)},
    {GET, VDOPS8_PATH "/EXPANSION", SESSION, VDOPS8(getGen8VirtualDriveExpansion)},
    {POST, VDOPS8_PATH "/EXPANSION", SESSION, VDOPS8(postGen8VirtualDriveExpansion)},
    {GET, VDOPS8_PATH "/UNMAP", SESSION, VDOPS8(getGen8VirtualDriveUnmap)},
    {POST, VDOPS8_PATH "/UNMAP", SESSION, VDOPS8(postGen8VirtualDriveUnmap)},
    {GET, VDOPS8_PATH "/WRITESAME-UNMAP", SESSION, VDOPS8(getGen8VirtualDriveWriteSameUnmap)},
    {POST, VDOPS8_PATH "/WRITESAME-UNMAP", SESSION, VDOPS8(postGen8VirtualDriveWriteSameUnmap)},
    {GET, VDOPS8_PATH "/UNMAP-WRITESAME-UNMAP", SESSION, VDOPS8(getGen8VirtualDriveUnmapWriteSameUnmap)},
    {POST, VDOPS8_PATH "/UNMAP-WRITESAME-UNMAP", SESSION, VDOPS8(postGen8VirtualDriveUnmapWriteSameUnmap)},
};

#undef VDOPS8
#undef VDOPS8_PATH

// One request on one drive: the ids of the path, the command table and the
// records read so far (the cache's, valid for the request).
struct DriveRequest {
    ControllerAccess8 access;
    std::uint32_t vdId = 0;
    const void* controller = nullptr;
    const void* allowed = nullptr;
    const void* progress = nullptr;
    const void* info = nullptr;

    DriveRequest(const BasePlugin& plugin, const RestParams& params, json::Object& response)
        : access(plugin, params, response)
    {
    }

    bool open()
    {
        if (!access.openServer() || !access.readControllerId() ||
            !access.readElementId("{virtualdrive_id}", idwidth::GEN8_TARGET, vdId))
            return false;
        access.parameters().secondId = vdId;
        return true;
    }
    _COMMAND_HELPER_INFO_8& table() { return access.table(); }
    _COMMAND_HELPER_8_PARAMETERS& block() { return access.parameters(); }

    // Each read keeps its first result; false with the failure answered.
    typedef int (*Read)(_COMMAND_HELPER_8_PARAMETERS*);
    bool read(Read slot, const void*& kept, const char* logText, Status& answer)
    {
        const int status = slot == nullptr ? 1 : slot(&block());
        kept = block().results[0];
        if (status == 0 && kept != nullptr) return true;
        answer = access.commandFailed(status == 0 ? 1 : status, logText);
        return false;
    }
    bool readController(Status& s)
    {
        return read(table().getGen8ControllerInfo, controller, "VDOpsG8Plg:getGen8ControllerInfo:nRetValue:%1%", s);
    }
    bool readAllowed(Status& s)
    {
        return read(table().getGen8LogicalDriveAllowedOps, allowed, "VDOpsG8Plg:LD AllowedOps failed:%1%", s);
    }
    bool readProgress(Status& s)
    {
        return read(table().getGen8LogicalDriveProgress, progress, "VDOpsG8Plg:LD Progress Get failed:%1%", s);
    }
    // Opens the drive and reads the records named, in the order named (the
    // order decides which failure answers when several would).
    typedef bool (DriveRequest::*Reader)(Status&);
    bool begin(std::initializer_list<Reader> reads, Status& answer)
    {
        if (!open()) {
            answer = access.refusal();
            return false;
        }
        for (Reader next : reads)
            if (!(this->*next)(answer)) return false;
        return true;
    }

    bool bit(const Field& f) const { return allowed != nullptr && get(allowed, f) != 0; }
    bool suspendSupported() const
    {
        return controller != nullptr && get(controller, qx8_ctrl_static_info::supportSuspendResumeBGops) != 0;
    }
    std::uint32_t ldRef() const { return std::uint32_t(get(allowed, ops::ldRef)); }
    // The operation of the first progress entry; none when the list has no entry.
    std::uint8_t running() const
    {
        if (progress == nullptr || get(progress, vx8_array_header::count) == 0) return 0;
        return std::uint8_t(get(progress, vx8_ld_progress::operation));
    }
    bool suspended() const { return running() != 0 && get(progress, vx8_ld_progress::suspended) != 0; }
    bool hasEntries() const { return progress != nullptr && get(progress, vx8_array_header::count) != 0; }

    // Whether the drive holds the host's operating system. A query that
    // fails cannot rule it out, so the drive is then treated as one.
    bool osDrive()
    {
        std::uint8_t flag = 0;
        if (table().isOSDevice == nullptr) return true;
        const int status = table().isOSDevice(&block(), &flag);
        if (status != 0) utils::formatted_log_t(ERROR, "VDOpsG8Plg:isOSDevice failed:%1%") % status;
        return status != 0 || flag != 0;
    }
};

const DriveRequest::Reader CONTROLLER = &DriveRequest::readController;
const DriveRequest::Reader ALLOWED = &DriveRequest::readAllowed;
const DriveRequest::Reader PROGRESS = &DriveRequest::readProgress;

// A request's work once its drive is open and the records named are read;
// anything thrown on the way is answered as the kit answers it.
template <typename Work>
Status onDrive(const BasePlugin& plugin, const RestParams& params, json::Object& response,
               std::initializer_list<DriveRequest::Reader> reads, Work work)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        DriveRequest r(plugin, params, response);
        Status failed = OK;
        if (!r.begin(reads, failed)) return failed;
        return work(r);
    });
}


// A virtual drive's descriptor of operation `type`: upon the drive whose
// operations the request names.
OperationDescriptor driveDescriptor(const DriveRequest& r, const char* type)
{
    const std::string& uri = r.access.requestUri();
    const std::size_t cut = uri.find(std::string("/operations/") + type);
    return OperationDescriptor(uri, cut == std::string::npos ? uri : uri.substr(0, cut), "VIRTUAL-DRIVE", type);
}

// "progress" of a descriptor, where operation `code` runs and shows how far
// it got; false where it does not.
bool writeProgress(OperationDescriptor& d, const DriveRequest& r, std::uint8_t code)
{
    json::Object progress;
    Plugin::writeLdProgress(progress, r.progress, code, std::time(nullptr));
    if (progress.Empty()) return false;
    d.progress = progress;
    return true;
}

// The progress members of a descriptor: "isProgressAvailable" and "state",
// then "progress" while the operation runs and shows how far it got.
void writeRunning(OperationDescriptor& d, const DriveRequest& r, std::uint8_t code, bool pausable)
{
    if (r.running() != code) {
        d.progressAvailable = false;
        d.state = "NOT-RUNNING";
        return;
    }
    d.progressAvailable = r.hasEntries();
    d.state = pausable && r.suspended() ? "PAUSED" : "ONGOING";
    if (writeProgress(d, r, code)) d.progressAvailable = true;
}

Status answerValue(json::Object& response, const json::Object& value)
{
    answers::success(response);
    response["value"] = value;
    return OK;
}

// The action word of a request. A request that names no action is
// answered here (false); so is one whose "action" is not text.
bool actionOf(const json::Object& request, std::string& action, bool answerMissing)
{
    if (body::read(request, "action", action) == body::READ) return true;
    if (answerMissing) throw utils::InputException(SOURCE, __LINE__, "Invalid input, node action not found");
    return false;
}

Status unknownAction(json::Object& response, const std::string& action)
{
    utils::formatted_log_t(ERROR, "VDOpsG8Plg:action not known:%1%") % action;
    return answers::invalidId(response, BAD_REQUEST, "Operation is either not allowed or not supported");
}

Status notAllowed(json::Object& response, const char* logText)
{
    utils::formatted_log_t(ERROR, "%1%") % logText;
    return answers::invalidUriParameter(response, UNPROCESSABLE);
}

// The descriptor as "value", its properties in the order its clients read them.
Status answerDescriptor(json::Object& response, const OperationDescriptor& d,
                        std::initializer_list<const char*> propertyOrder)
{
    return answerValue(response, d.value(propertyOrder));
}

// One action of an operation that runs for a while: its word, the
// allowed-operations bit it needs (and the controller's suspend-and-resume
// support, where it pauses or resumes), the command that carries it out and
// what its refusal says.
struct Step {
    const char* word;
    const Field* bit;
    bool suspending;
    int (*send)(DriveRequest& r, std::uint32_t ldRef);
    const char* refusal;
};

bool permitted(const DriveRequest& r, const Step& s)
{
    return r.bit(*s.bit) && (!s.suspending || r.suspendSupported());
}

template <std::size_t N>
const Step* stepOf(const Step (&steps)[N], const std::string& word)
{
    for (const Step& s : steps)
        if (word == s.word) return &s;
    return nullptr;
}

// "action" and "isAllowed" of a descriptor: each step in its order, allowed
// to a session with full access while the drive permits it.
template <std::size_t N>
void offerSteps(OperationDescriptor& d, bool full, const DriveRequest& r, const Step (&steps)[N])
{
    for (const Step& s : steps) d.actions.push_back({s.word, full && permitted(r, s)});
}

template <std::uint8_t OPERATION>
int pauseRunning(DriveRequest& r, std::uint32_t ldRef)
{
    return r.table().suspendGen8LogicalDriveOperations(&r.block(), ldRef, OPERATION);
}
template <std::uint8_t OPERATION>
int resumeRunning(DriveRequest& r, std::uint32_t ldRef)
{
    return r.table().resumeGen8LogicalDriveOperations(&r.block(), ldRef, OPERATION);
}
int startCheck(DriveRequest& r, std::uint32_t ldRef)
{
    return r.table().startGen8LogicalDriveConsistencyCheck(&r.block(), ldRef);
}
int stopCheck(DriveRequest& r, std::uint32_t ldRef)
{
    return r.table().stopGen8LogicalDriveConsistencyCheck(&r.block(), ldRef);
}
int startFullInit(DriveRequest& r, std::uint32_t ldRef)
{
    return r.table().startGen8LogicalDriveInit(&r.block(), ldRef, FULL_INIT);
}
int startFastInit(DriveRequest& r, std::uint32_t ldRef)
{
    return r.table().startGen8LogicalDriveInit(&r.block(), ldRef, FAST_INIT);
}
int stopInit(DriveRequest& r, std::uint32_t ldRef)
{
    return r.table().stopGen8LogicalDriveInit(&r.block(), ldRef);
}
int stopBackground(DriveRequest& r, std::uint32_t ldRef)
{
    return r.table().stopGen8LogicalDriveBGInit(&r.block(), ldRef);
}

const Step CHECK_STEPS[] = {
    {"START", &ops::startCC, false, startCheck, "VDOpsG8Plg::postVirtualDriveCCOp:: Start CC not allowed"},
    {"STOP", &ops::stopCC, false, stopCheck, "VDOpsG8Plg::postVirtualDriveCCOp:: Stop CC not allowed"},
    {"PAUSE", &ops::suspendCC, true, pauseRunning<lop::CONSISTENCY_CHECK>,
     "VDOpsG8Plg::postVirtualDriveCCOp:: pause CC not allowed"},
    {"RESUME", &ops::resumeCC, true, resumeRunning<lop::CONSISTENCY_CHECK>,
     "VDOpsG8Plg::postVirtualDriveCCOp:: resume CC not allowed"},
};
// START and FAST write over the drive: they are the steps that need a
// system drive's confirmation.
const Step INIT_STEPS[] = {
    {"START", &ops::startFullInit, false, startFullInit, "VD full Init start not allowed"},
    {"STOP", &ops::stopInit, false, stopInit, "VD Init stop not allowed"},
    {"FAST", &ops::startFastInit, false, startFastInit, "VD fast Init start not allowed"},
    {"RESUME", &ops::resumeFullInit, true, resumeRunning<lop::INIT>, "VD Init resume not allowed"},
    {"PAUSE", &ops::suspendFullInit, true, pauseRunning<lop::INIT>, "VD Init pause not allowed"},
};
// The firmware starts a background initialisation itself; a client only stops, pauses or resumes it.
const Step BACKGROUND_STEPS[] = {
    {"STOP", &ops::stopBGI, false, stopBackground, nullptr},
    {"PAUSE", &ops::suspendBGI, true, pauseRunning<lop::BACKGROUND_INIT>, nullptr},
    {"RESUME", &ops::resumeBGI, true, resumeRunning<lop::BACKGROUND_INIT>, nullptr},
};

}  // namespace

VirtualDriveOperationsGen8Plugin::VirtualDriveOperationsGen8Plugin(http::HTTPCommand* command,
                                                                   const BasePluginProxy* proxy)
    : BasePlugin(command, proxy)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "VirtualDriveOperationsGen8Plugin");
}

VirtualDriveOperationsGen8Plugin::~VirtualDriveOperationsGen8Plugin()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "~VirtualDriveOperationsGen8Plugin");
}

VirtualDriveOperationsGen8PluginProxy::VirtualDriveOperationsGen8PluginProxy(const launcher::PluginManager* manager)
    : PluginProxy(manager, VIRTUAL_DRIVE_OPERATIONS_GEN8_ROUTES)
{
}

void VirtualDriveOperationsGen8Plugin::writeLdProgress(json::Object& target, const void* list, std::uint8_t code,
                                                       std::time_t now)
{
    if (list == nullptr || get(list, vx8_array_header::count) == 0) return;
    if (get(list, vx8_ld_progress::operation) != code) return;
    const float percent = float(get(list, vx8_ld_progress::progress)) / 65535.0f * 100.0f;
    std::uint32_t elapsed = std::uint32_t(get(list, vx8_ld_progress::elapsed));
    if (code == lop::BACKGROUND_INIT) elapsed &= 0xFFFF;
    if (!(percent > 0.0f)) return;
    recordjson::writeStartTime(target, elapsed, now, START_TIME);
    json::Object percentage;
    percentage["value"] = json::Number(percent);
    percentage["unit"] = "%";
    target["percentage"] = percentage;
    const float left = float(elapsed) / percent * (100.0f - percent);
    const std::uint32_t remaining = left > 0.0f && left < 4294967296.0f ? std::uint32_t(left) : 0;
    recordjson::writeEstimatedTime(target, remaining, now, ESTIMATE);
}

// The descriptors of the list, in their order; REPORT is not listed.
Status VirtualDriveOperationsGen8Plugin::getGen8LogicalDriveOperations(const RestParams& params,
                                                                       const json::Object& request,
                                                                       json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getGen8LogicalDriveOperations");
    return answers::exceptionsAnswered(response, [&]() -> Status {
        DriveRequest r(*this, params, response);
        if (!r.open()) return r.access.refusal();
        const ListedOperation<Plugin> LISTED[] = {
            {"DELETE", &Plugin::getGen8VirtualDriveDeleteOp},
            {"LOCATE", &Plugin::getGen8VirtualDriveLocateOp},
            {"CONSISTENCY-CHECK", &Plugin::getGen8CosistencyCheckOp},
            {"INITIALIZATION", &Plugin::getGen8VirtualDriveInitOp},
            {"BACKGROUND-CONSISTENCY-CHECK", &Plugin::getGen8VirtualDriveBGInitOp},
            {"ERASE", &Plugin::getGen8VirtualDriveSecureErase},
            {"MODIFY", &Plugin::getGen8VirtualDriveModifyOp},
            {"EXPANSION", &Plugin::getGen8VirtualDriveExpansion},
            {"UNMAP", &Plugin::getGen8VirtualDriveUnmap},
            {"WRITESAME-UNMAP", &Plugin::getGen8VirtualDriveWriteSameUnmap},
            {"UNMAP-WRITESAME-UNMAP", &Plugin::getGen8VirtualDriveUnmapWriteSameUnmap},
        };
        // A query on the list's address is no part of a descriptor's.
        const json::Array values = listedDescriptors(*this, params, request, LISTED);
        answers::success(response);
        response["count"] = double(values.Size());
        response["values"] = values;
        return OK;
    });
}

Status VirtualDriveOperationsGen8Plugin::getGen8VirtualDriveDeleteOp(const RestParams& params, const json::Object&,
                                                                     json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getGen8VirtualDriveDeleteOp");
    return onDrive(*this, params, response, {ALLOWED}, [&](DriveRequest& r) {
        OperationDescriptor d = driveDescriptor(r, "DELETE");
        const bool allowed = fullAccess(*this) && r.bit(ops::deleteLd);
        d.actions = {{"START", allowed}};
        if (allowed) d.parametersAt = OperationDescriptor::ParametersAt::AFTER_PROPERTIES;
        d.parameters["isDestructive"] = r.bit(ops::deleteLd) && r.osDrive();
        return answerDescriptor(response, d, {});
    });
}

Status VirtualDriveOperationsGen8Plugin::postGen8VirtualDriveDeleteOp(const RestParams& params,
                                                                      const json::Object& request,
                                                                      json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "postGen8VirtualDriveDeleteOp");
    if (!fullAccess(*this)) return answers::insufficientPermission(response);
    return onDrive(*this, params, response, {ALLOWED}, [&](DriveRequest& r) -> Status {
        if (!r.bit(ops::deleteLd)) return notAllowed(response, "VDOpsG8Plg::postVirtualDriveDeleteOp:: not allowed");
        std::string action;
        if (!actionOf(request, action, false)) return BAD_REQUEST;
        if (action != "START") return answers::invalidBodyParameter(response);
        json::Object parameters;
        bool confirmed = false, purge = false;
        if (body::read(request, "parameters", parameters) != body::READ ||
            body::read(parameters, "purgeCache", purge) != body::READ)
            return BAD_REQUEST;
        if (body::read(parameters, "isDestructive", confirmed) != body::READ) confirmed = false;
        const bool os = r.osDrive();
        if (os && !confirmed) {
            answers::setStatus(response, answers::OS_DRIVE_IN_CONFIGURATION_CODE,
                               "This is an OS Drive. Virtual Drive cannot be deleted");
            return BAD_REQUEST;
        }
        const int status = r.table().deleteGen8LogicalDrive(&r.block(), r.ldRef(), os && purge ? 1 : 0);
        if (status != 0)
            return r.access.commandFailed(status, "VDOpsG8Plg::postVirtualDriveDeleteOp:: LD Delete failed:%1%");
        return answers::success(response);
    });
}

Status VirtualDriveOperationsGen8Plugin::getGen8VirtualDriveLocateOp(const RestParams& params, const json::Object&,
                                                                     json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getGen8VirtualDriveLocateOp");
    return onDrive(*this, params, response, {ALLOWED}, [&](DriveRequest& r) {
        OperationDescriptor d = driveDescriptor(r, "LOCATE");
        const bool allowed = fullAccess(*this) && r.bit(ops::locate);
        d.parametersAt = OperationDescriptor::ParametersAt::BEFORE_PROPERTIES;
        d.parameters["maxLocateTimeInSec"] =
            double(launcher::Preferences::get_instance()->getDriveLocateTimeInterval());
        d.actions = {{"START", allowed}, {"STOP", allowed}};
        return answerDescriptor(response, d,
                                {"type", "subType", "action", "isAllowed", "state", "isRebootRequired", "isProgressAvailable"});
    });
}

Status VirtualDriveOperationsGen8Plugin::postGen8VirtualDriveLocateOp(const RestParams& params,
                                                                      const json::Object& request,
                                                                      json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "postGen8VirtualDriveLocateOp");
    return onDrive(*this, params, response, {ALLOWED}, [&](DriveRequest& r) -> Status {
        if (!fullAccess(*this) || !r.bit(ops::locate))
            return notAllowed(response, "VDOpsG8Plg::postVirtualDriveLocateOp:: Start Locate not allowed");
        std::string action;
        if (!actionOf(request, action, false)) return BAD_REQUEST;
        if (action == "START") {
            // A time up to the longest one offered, sent as at most the 255
            // seconds the command carries; anything else names no time.
            double seconds = 0;
            json::Object parameters;
            const body::Result given = body::read(request, "parameters", parameters);
            if (given == body::WRONG_TYPE) return answers::invalidUriParameter(response);
            if (given == body::READ && body::read(parameters, "locateTimeInSec", seconds) == body::WRONG_TYPE)
                return answers::invalidUriParameter(response);
            const double longest = double(launcher::Preferences::get_instance()->getDriveLocateTimeInterval());
            if (!(seconds >= 0) || seconds > longest) return answers::invalidUriParameter(response);
            const std::uint32_t whole = std::uint32_t(seconds);
            const int status = r.table().startGen8LogicalDriveLocate(
                &r.block(), std::uint16_t(whole > LONGEST_LOCATE ? LONGEST_LOCATE : whole));
            if (status != 0)
                return r.access.commandFailed(status, "VDOpsG8Plg::postVirtualDriveLocateOp:: Start Locate failed:%1%");
            return answers::success(response);
        }
        if (action == "STOP") {
            const int status = r.table().stopGen8LogicalDriveLocate(&r.block());
            if (status != 0)
                return r.access.commandFailed(status, "VDOpsG8Plg::postVirtualDriveLocateOp:: Stop Locate failed:%1%");
            return answers::success(response);
        }
        return unknownAction(response, action);
    });
}

Status VirtualDriveOperationsGen8Plugin::getGen8CosistencyCheckOp(const RestParams& params, const json::Object&,
                                                                  json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getGen8CosistencyCheckOp");
    return onDrive(*this, params, response, {CONTROLLER, PROGRESS, ALLOWED}, [&](DriveRequest& r) {
        OperationDescriptor d = driveDescriptor(r, "CONSISTENCY-CHECK");
        offerSteps(d, fullAccess(*this), r, CHECK_STEPS);
        writeRunning(d, r, lop::CONSISTENCY_CHECK, true);
        return answerDescriptor(response, d,
                                {"type", "subType", "action", "isAllowed", "isProgressAvailable", "state", "progress",
                                 "isRebootRequired"});
    });
}

Status VirtualDriveOperationsGen8Plugin::postGen8CosistencyCheckOp(const RestParams& params,
                                                                   const json::Object& request,
                                                                   json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "postGen8CosistencyCheckOp");
    return onDrive(*this, params, response, {CONTROLLER, ALLOWED, PROGRESS}, [&](DriveRequest& r) -> Status {
        std::string action;
        if (!actionOf(request, action, false)) return BAD_REQUEST;
        const Step* step = stepOf(CHECK_STEPS, action);
        if (step == nullptr) return unknownAction(response, action);
        if (!permitted(r, *step)) return notAllowed(response, step->refusal);
        const int status = step->send(r, r.ldRef());
        if (status != 0) return r.access.commandFailed(status, "VDOpsG8Plg::postVirtualDriveCCOp:: failed:%1%");
        return answers::success(response);
    });
}

Status VirtualDriveOperationsGen8Plugin::getGen8VirtualDriveInitOp(const RestParams& params, const json::Object&,
                                                                   json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getGen8VirtualDriveInitOp");
    return onDrive(*this, params, response, {CONTROLLER, ALLOWED, PROGRESS}, [&](DriveRequest& r) {
        OperationDescriptor d = driveDescriptor(r, "INITIALIZATION");
        offerSteps(d, fullAccess(*this), r, INIT_STEPS);
        // A paused initialisation is told by the entry's suspended bit.
        writeRunning(d, r, lop::INIT, true);
        d.parametersAt = OperationDescriptor::ParametersAt::AFTER_PROPERTIES;
        d.parameters["isDestructive"] = (r.bit(ops::startFastInit) || r.bit(ops::startFullInit)) && r.osDrive();
        // This answer has always held its "value" before its "status".
        response["value"] = json::Object();
        return answerDescriptor(response, d,
                                {"type", "subType", "action", "isAllowed", "isRebootRequired", "isProgressAvailable",
                                 "state", "progress"});
    });
}

Status VirtualDriveOperationsGen8Plugin::postGen8VirtualDriveInitOp(const RestParams& params,
                                                                    const json::Object& request,
                                                                    json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "postGen8VirtualDriveInitOp");
    return onDrive(*this, params, response, {CONTROLLER, ALLOWED, PROGRESS}, [&](DriveRequest& r) -> Status {
        std::string action;
        actionOf(request, action, true);
        const Step* step = stepOf(INIT_STEPS, action);
        if (step == nullptr) return unknownAction(response, action);
        if (!permitted(r, *step)) {
            utils::formatted_log_t(ERROR, "VDOpsG8Plg::postVirtualDriveInitOp:: %1%") % step->refusal;
            answers::setStatus(response, 1, step->refusal);
            return SERVER_ERROR;
        }
        if (step->send == startFullInit || step->send == startFastInit) {
            bool confirmed = false;
            json::Object parameters;
            if (body::read(request, "parameters", parameters) == body::READ &&
                body::read(parameters, "isDestructive", confirmed) != body::READ)
                confirmed = false;
            if (r.osDrive() && !confirmed) {
                answers::setStatus(response, answers::OS_DRIVE_IN_CONFIGURATION_CODE,
                                   "This is an OS Drive. Initialization cannot be performed");
                return BAD_REQUEST;
            }
        }
        const int status = step->send(r, r.ldRef());
        if (status != 0) return r.access.commandFailed(status, "VDOpsG8Plg::postVirtualDriveInitOp:: failed:%1%");
        return answers::success(response);
    });
}

namespace {

// The background initialisation answers bad ids with its own code.
bool openBackground(DriveRequest& r, const RestParams& params, json::Object& response, Status& answer)
{
    std::uint32_t id = 0;
    if (pathParameter(params, "{server_id}").empty()) {
        answer = answers::invalidUriParameter(response);
        return false;
    }
    if (!r.access.readControllerId() ||
        !parseElementId(pathParameter(params, "{virtualdrive_id}"), idwidth::GEN8_TARGET, id)) {
        answer = answers::invalidUriParameter(response, NOT_FOUND);
        return false;
    }
    if (!r.open()) {
        answer = r.access.refusal();
        return false;
    }
    return true;
}

}  // namespace

Status VirtualDriveOperationsGen8Plugin::getGen8VirtualDriveBGInitOp(const RestParams& params, const json::Object&,
                                                                     json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getGen8VirtualDriveBGInitOp");
    return answers::exceptionsAnswered(response, [&]() -> Status {
        DriveRequest r(*this, params, response);
        Status failed = OK;
        if (!openBackground(r, params, response, failed)) return failed;
        if (!r.readController(failed) || !r.readAllowed(failed) || !r.readProgress(failed)) return failed;
        OperationDescriptor d = driveDescriptor(r, "BACKGROUND-CONSISTENCY-CHECK");
        const bool offered = fullAccess(*this) && r.suspendSupported() && r.bit(ops::stopBGI);
        const bool pausing = offered && r.bit(ops::suspendBGI);
        const bool resuming = offered && !pausing && r.bit(ops::resumeBGI);
        d.actions = {{"START", false}, {"STOP", pausing || resuming}, {"PAUSE", pausing}, {"RESUME", resuming}};
        writeRunning(d, r, lop::BACKGROUND_INIT, true);
        return answerDescriptor(response, d,
                                {"type", "subType", "action", "isAllowed", "isRebootRequired", "isProgressAvailable",
                                 "state", "progress"});
    });
}

Status VirtualDriveOperationsGen8Plugin::postGen8VirtualDriveBGInitOp(const RestParams& params,
                                                                      const json::Object& request,
                                                                      json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "postGen8VirtualDriveBGInitOp");
    return answers::exceptionsAnswered(response, [&]() -> Status {
        DriveRequest r(*this, params, response);
        Status failed = OK;
        if (!openBackground(r, params, response, failed)) return failed;
        if (!r.readController(failed) || !r.readAllowed(failed) || !r.readProgress(failed)) return failed;
        const int read = r.table().getGen8LogicalDriveInfo(&r.block());
        r.info = r.block().results[0];
        if (read != 0 || r.info == nullptr) return answers::invalidUriParameter(response);
        std::string action;
        actionOf(request, action, true);
        const std::uint32_t ldRef = std::uint32_t(get(r.info, qx8_ld_info::mapReference));
        const Step* step = stepOf(BACKGROUND_STEPS, action);
        if (step == nullptr) return unknownAction(response, action);
        if (!permitted(r, *step)) {
            answers::setStatus(response, 0x11004,
                               "Current state of the target element does not support the operation. Element Details "
                               ": logicalDrive\\Operation : bgi");
            return SERVER_ERROR;
        }
        const int status = step->send(r, ldRef);
        if (status != 0) return r.access.commandFailed(status, "VDOpsG8Plg::postVirtualDriveBGInitOp:: failed:%1%");
        return answers::success(response);
    });
}

namespace {

namespace ldp = qx8_ld_parameters;
namespace grp = qx8_config::array_element;

// A list of the configuration read: element i at 8 + i x its element size.
const unsigned char* elementOf(const void* list, std::uint32_t i)
{
    return static_cast<const unsigned char*>(list) + vx8_array_header::SIZE +
           std::uint32_t(get(list, vx8_array_header::elementSize)) * i;
}
std::uint32_t elementsOf(const void* list, const Field& count)
{
    return list == nullptr || get(list, vx8_array_header::elementSize) == 0 ? 0 : std::uint32_t(get(list, count));
}

// The RAID level of a drive with 17 and qualifier 1 read as 23.
std::uint8_t levelOf(const void* parameters)
{
    const std::uint8_t p = std::uint8_t(get(parameters, ldp::primaryRaidLevel));
    return p == 17 && get(parameters, ldp::raidLevelQualifier) == 1 ? 23 : p;
}

// How many drives a drive group of the drive's level may have, by the
// controller's limits; 0 for a level it names no limit for.
std::uint32_t driveLimit(const void* controller, std::uint8_t level)
{
    namespace si = qx8_ctrl_static_info;
    const Field* limit = level == 0    ? &si::pdsForRaid0
                         : level == 5  ? &si::pdsForRaid5
                         : level == 6  ? &si::pdsForRaid6
                         : level == 10 ? &si::pdLimitsRaid10
                         : level == 50 ? &si::pdsForRaid50
                         : level == 60 ? &si::pdsForRaid60
                                       : nullptr;
    return limit == nullptr ? 0 : std::uint32_t(get(controller, *limit) >> 4);
}
// The drives that may still be added: 0 when the group holds its limit.
std::uint32_t addableDrives(const void* controller, const void* parameters)
{
    const std::uint32_t limit = driveLimit(controller, levelOf(parameters));
    const std::uint32_t held = std::uint32_t(get(parameters, ldp::numDrives));
    return limit > held ? limit - held : 0;
}

double dataFactor(std::uint8_t level, std::uint32_t n)
{
    switch (level) {
    case 0: case 23: return n;
    case 1: case 10: case 17: case 18: return n / 2;
    case 5: case 50: return n >= 1 ? n - 1 : 0;
    case 6: case 60: return n >= 2 ? n - 2 : 0;
    default: return 1;
    }
}

Status stateRefusal(json::Object& response)
{
    answers::setStatus(response, 0x11004,
                       "Current state of the target element does not support the operation. Element Details : "
                       "logicalDrive\\Operation : OCE");
    return SERVER_ERROR;
}

// The expansion's refusal of a free space it cannot grow into.
Status freeSpaceRefusal(json::Object& response)
{
    return answers::invalidId(response, SERVER_ERROR,
                              "Operation is either not allowed or not supported. Operation Details :  EXPANSION");
}

}  // namespace

Status VirtualDriveOperationsGen8Plugin::getGen8VirtualDriveExpansion(const RestParams& params, const json::Object&,
                                                                      json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getGen8VirtualDriveExpansion");
    return onDrive(*this, params, response, {CONTROLLER, ALLOWED, PROGRESS}, [&](DriveRequest& r) -> Status {
        const bool decimal = get(r.controller, qx8_ctrl_static_info::sizesInBase10) != 0;
        const int read = r.table().getGen8ConfigurationData(&r.block());
        if (read != 0) return r.access.commandFailed(read, "VDOpsG8Plg:getGen8VirtualDriveExpansion:config:%1%");
        const void* groups = r.block().results[0];
        const void* lds = r.block().results[2];
        const void* parameters = r.block().results[4];
        const void* spans = r.block().results[5];

        std::uint16_t arrayRef = 0xFFFF;
        const unsigned char* own = nullptr;
        std::uint64_t used = 0;
        for (std::uint32_t i = 0; i < elementsOf(lds, vx8_array_header::countCopy) &&
                                  i < elementsOf(parameters, vx8_array_header::countCopy);
             ++i) {
            const unsigned char* p = elementOf(parameters, i);
            if (get(p, ldp::targetId) != r.vdId) continue;
            for (std::uint32_t s = 0; s < elementsOf(spans, vx8_array_header::count); ++s) {
                const unsigned char* span = elementOf(spans, s);
                if (get(span, qx8_config::span_element::targetId) != get(p, ldp::targetId)) continue;
                arrayRef = std::uint16_t(get(span, qx8_config::span_element::arrayId));
                own = p;
                used += get(p, ldp::numBlocks);
            }
        }
        std::uint64_t groupSize = 0;
        std::uint16_t blockSize = 0;
        for (std::uint32_t g = 0; g < elementsOf(groups, vx8_array_header::count); ++g) {
            const unsigned char* group = elementOf(groups, g);
            if (get(group, grp::arrId) != arrayRef) continue;
            groupSize = get(group, grp::sizeInBlocks);
            blockSize = std::uint16_t(get(group, grp::blockSize));
            break;
        }

        json::Object parameterObject;
        std::uint64_t free = 0;
        const bool addMode = r.bit(ops::startOceAddDrives);
        if (addMode) {
            const int listed = r.table().getGen8PhysicalDrivesList(&r.block(), 22, arrayRef);
            void* bitmap = r.block().results[0];
            r.block().results[0] = nullptr;
            json::Array drives;
            if (listed == 0 && bitmap != nullptr)
                for (std::uint32_t id = 0; id < get(bitmap, qx8_bitmap::validBits); ++id)
                    if ((static_cast<const unsigned char*>(bitmap)[qx8_bitmap::WORDS + id / 8] >> (id % 8)) & 1)
                        drives.Insert(json::String(launcher::Preferences::get_instance()->get_uri_prefix() +
                                                   r.access.controllerPath() + "/physicalDevices/" +
                                                   std::to_string(id)));
            if (bitmap != nullptr && r.table().freeGen8HelperMem != nullptr) r.table().freeGen8HelperMem(bitmap);
            if (listed != 0)
                return r.access.commandFailed(listed, "VDOpsG8Plg:getGen8VirtualDriveExpansion:drive list:%1%");
            json::Object add;
            add["maxDisks"] = double(own != nullptr ? addableDrives(r.controller, own) : 0);
            add["physicalDevices"] = drives;
            parameterObject["addPhysicalDevices"] = add;
        } else {
            free = groupSize > used ? groupSize - used : 0;
            static const char* const DECIMAL[] = {"B", "KB", "MB", "GB", "TB", "PB", "EB", "ZB"};
            static const char* const BINARY[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB", "ZiB"};
            const double divisor = decimal ? 1000 : 1024;
            double value = double(free) * blockSize;
            unsigned k = 0;
            while (value >= divisor && k < 7) {
                value /= divisor;
                ++k;
            }
            if (own != nullptr) value *= dataFactor(levelOf(own), std::uint32_t(get(own, ldp::numDrives)));
            if (k == 1) value = 0;
            json::Object storage;
            storage["value"] = value;
            storage["unit"] = decimal ? DECIMAL[k] : BINARY[k];
            storage[blockSize == 4096 ? "4096blocks" : "512blocks"] = double(free);
            json::Object size;
            size["storage"] = storage;
            parameterObject["newSize"] = size;
        }
        const bool spanOne = own != nullptr && get(own, ldp::spanDepth) == 1;
        const bool allowed =
            fullAccess(*this) && (addMode || (r.bit(ops::startOceFreeSpace) && free > 255 && spanOne));

        OperationDescriptor d = driveDescriptor(r, "EXPANSION");
        d.actions = {{"START", allowed}};
        d.progressAvailable = r.running() == lop::EXPANSION;
        writeProgress(d, r, lop::EXPANSION);
        d.state = r.running() == lop::EXPANSION ? "ONGOING" : "NOT-RUNNING";
        if (allowed) {
            d.parametersAt = OperationDescriptor::ParametersAt::AFTER_PROPERTIES;
            d.parameters = parameterObject;
        }
        return answerDescriptor(response, d,
                                {"type", "subType", "action", "isRebootRequired", "isProgressAvailable", "progress",
                                 "isAllowed", "state"});
    });
}

Status VirtualDriveOperationsGen8Plugin::postGen8VirtualDriveExpansion(const RestParams& params,
                                                                       const json::Object& request,
                                                                       json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "postGen8VirtualDriveExpansion");
    return onDrive(*this, params, response, {CONTROLLER, ALLOWED, PROGRESS}, [&](DriveRequest& r) -> Status {
        const bool decimal = get(r.controller, qx8_ctrl_static_info::sizesInBase10) != 0;
        if (r.table().getGen8LogicalDriveInfo(&r.block()) != 0 || r.block().results[0] == nullptr ||
            r.block().results[2] == nullptr)
            return answers::invalidUriParameter(response);
        const void* info = r.block().results[0];
        const void* own = r.block().results[2];
        std::string action;
        if (!actionOf(request, action, false)) return answers::invalidUriParameter(response);
        const std::uint32_t ldRef = std::uint32_t(get(info, qx8_ld_info::mapReference));
        if (action == "STOP") return r.running() == lop::EXPANSION ? stateRefusal(response) : unknownAction(response, action);
        if (action == "PAUSE") return r.running() == lop::EXPANSION ? stateRefusal(response) : unknownAction(response, action);
        if (action == "RESUME") return r.running() != lop::EXPANSION ? stateRefusal(response) : unknownAction(response, action);
        if (action != "START") return unknownAction(response, action);
        json::Object parameters;
        if (body::read(request, "parameters", parameters) != body::READ) return answers::invalidUriParameter(response);
        unsigned char record[qx8_ld_oce_params::SIZE] = {};
        put(record, qx8_ld_oce_params::ldRef, ldRef);

        if (r.bit(ops::startOceAddDrives)) {
            // The drives as the descriptor offers them, or as a plain list.
            json::Object offered;
            json::Array named;
            if (body::read(parameters, "addPhysicalDevices", offered) == body::READ)
                body::read(offered, "physicalDevices", named);
            else
                body::read(parameters, "physicalDevices", named);
            if (named.Size() == 0 || named.Size() > addableDrives(r.controller, own) ||
                named.Size() > qx8_pd_ref::MOST)
                return answers::invalidUriParameter(response);
            std::vector<unsigned char> list(vx8_array_header::SIZE + qx8_pd_ref::ENTRY_SIZE * named.Size(), 0);
            put(list.data(), vx8_array_header::count, named.Size());
            put(list.data(), vx8_array_header::countCopy, named.Size());
            put(list.data(), vx8_array_header::elementSize, qx8_pd_ref::ENTRY_SIZE);
            for (std::size_t i = 0; i < named.Size(); ++i) {
                // Only this controller's drives, named by their URIs with numeric ids.
                ElementRef ref{};
                if (named[i].type() != json::Type::String ||
                    !parseGen8ElementUri(static_cast<const json::String&>(named[i]).Value(), r.access.serverId(),
                                         r.access.controllerId(), ELEMENT_DRIVE, ref))
                    return answers::invalidUriParameter(response);
                r.block().secondId = ref.id;
                const int status = r.table().getGen8PhysicalDriveInfo(&r.block());
                if ((status != 0 && status != 1) || r.block().results[0] == nullptr)
                    return r.access.commandFailed(status == 0 ? 1 : status, "VDOpsG8Plg:oce:drive info:%1%");
                unsigned char* entry = list.data() + vx8_array_header::SIZE + qx8_pd_ref::ENTRY_SIZE * i;
                put(entry, qx8_pd_ref::deviceId, ref.id);
                put(entry, qx8_pd_ref::seqNum,
                    std::uint16_t(get(r.block().results[0], qx8_pd_static_info::driveReference) >> 16));
            }
            r.block().secondId = r.vdId;
            put(record, qx8_ld_oce_params::addDrives, 1);
            r.block().results[0] = record;
            r.block().results[1] = list.data();
            const int status = r.table().startGen8LogicalDriveOCE(&r.block());
            r.block().results[0] = r.block().results[1] = nullptr;
            if (status != 0) return r.access.commandFailed(status, "VDOpsG8Plg:oce:start:%1%");
            return answers::success(response);
        }
        if (!r.bit(ops::startOceFreeSpace)) return unknownAction(response, action);

        // Free space: the drive's group as the array scan shows it.
        json::Object scan;
        inprocess::get(*this, r.access.controllerPath() + "/arrayhelper", scan, true);
        json::Array groups;
        body::read(scan, "driveGroup", groups);
        const json::Object* group = nullptr;
        for (const json::UnknownElement& g : groups) {
            if (g.type() != json::Type::Object) continue;
            json::Array lds;
            body::read(static_cast<const json::Object&>(g), "logicalDriveInfo", lds);
            double target = -1;
            if (lds.Size() == 0 || lds[0].type() != json::Type::Object ||
                body::read(static_cast<const json::Object&>(lds[0]), "targetId", target) != body::READ)
                continue;
            if (target >= 0 && std::uint16_t(target) == r.vdId) {
                group = &static_cast<const json::Object&>(g);
                break;
            }
        }
        double blockSize = 0, freeBlocks = 0;
        std::size_t groupDrives = 0;
        if (group != nullptr) {
            json::Array spanList, lds;
            body::read(*group, "span", spanList);
            body::read(*group, "logicalDriveInfo", lds);
            groupDrives = lds.Size();
            if (spanList.Size() != 0 && spanList[0].type() == json::Type::Object)
                body::read(static_cast<const json::Object&>(spanList[0]), "blockSize", blockSize);
            json::Object storage, freeSpace;
            body::read(*group, "storage", storage);
            body::read(storage, "free", freeSpace);
            body::read(freeSpace, blockSize == 4096 ? "4096blocks" : "512blocks", freeBlocks);
        }
        const std::uint64_t free = freeBlocks > 0 ? std::uint64_t(freeBlocks) : 0;
        if (free == 0 || get(own, ldp::spanDepth) > 1 || groupDrives > 1)
            return freeSpaceRefusal(response);
        json::Object newSize, storage;
        if (body::read(parameters, "newSize", newSize) != body::READ ||
            body::read(newSize, "storage", storage) != body::READ)
            return answers::invalidUriParameter(response);
        double requested = 0;
        if (storage.Find("value") != storage.End()) {
            double amount = 0;
            std::string unit;
            body::read(storage, "value", amount);
            body::read(storage, "unit", unit);
            static const char* const DECIMAL[] = {"KB", "MB", "GB", "TB", "PB"};
            static const char* const BINARY[] = {"KiB", "MiB", "GiB", "TiB", "PiB"};
            double factor = 1;
            for (int k = 0; k < 5; ++k) {
                factor *= decimal ? 1000 : 1024;
                if (unit == (decimal ? DECIMAL[k] : BINARY[k])) requested = amount * factor / (blockSize == 4096 ? 4096 : 512);
            }
        } else if (storage.Find("4096blocks") != storage.End()) {
            body::read(storage, blockSize == 4096 ? "4096blocks" : "512blocks", requested);
        } else {
            return answers::invalidUriParameter(response);
        }
        // No whole block (a unit of the other base, 0, a negative size or
        // no number at all) names no share of the free space: sent, it
        // would start an expansion of 0 percent. More than the whole free
        // space names none either.
        if (!(requested >= 1)) return answers::invalidUriParameter(response);
        const double percent = std::floor(requested) * 100.0 / double(free);
        if (percent > 100) return answers::invalidUriParameter(response);
        std::uint32_t whole = std::uint32_t(percent);
        if (std::uint64_t(percent * 10) % 10 > 4) ++whole;
        put(record, qx8_ld_oce_params::percent, whole);
        r.block().results[0] = record;
        const int status = r.table().startGen8LogicalDriveOCE(&r.block());
        r.block().results[0] = nullptr;
        if (status != 0) return r.access.commandFailed(status, "VDOpsG8Plg:oce:start:%1%");
        return answers::success(response);
    });
}

Status VirtualDriveOperationsGen8Plugin::getGen8VirtualDriveModifyOp(const RestParams& params, const json::Object&,
                                                                     json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getGen8VirtualDriveModifyOp");
    return onDrive(*this, params, response, {PROGRESS}, [&](DriveRequest& r) {
        OperationDescriptor d = driveDescriptor(r, "MODIFY");
        const bool modifiable = fullAccess(*this) && r.running() != lop::EXPANSION;
        d.actions = {{"ENABLE", modifiable}, {"DISABLE", !modifiable}};
        return answerDescriptor(response, d,
                                {"type", "subType", "action", "isAllowed", "isRebootRequired", "state", "isProgressAvailable"});
    });
}

namespace {

struct EraseKind {
    std::uint8_t code;
    const char* word;
};
const EraseKind ERASE_KINDS[] = {{0, "SIMPLE"}, {1, "NORMAL"}, {2, "THOROUGH"}, {32, "SECURE"}};

const char* eraseWord(std::uint8_t code)
{
    for (const EraseKind& k : ERASE_KINDS)
        if (k.code == code) return k.word;
    return nullptr;
}

bool sameWord(const std::string& a, const char* b)
{
    if (a.size() != std::strlen(b)) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != b[i]) return false;
    return true;
}

// The erase kinds of the drive, each entry in the list's order.
std::vector<const unsigned char*> eraseEntries(const void* list)
{
    std::vector<const unsigned char*> entries;
    if (list == nullptr) return entries;
    const unsigned char* l = static_cast<const unsigned char*>(list);
    const std::uint32_t size = std::uint32_t(get(l, vx8_array_header::elementSize));
    const std::uint32_t count = std::uint32_t(get(l, vx8_array_header::count));
    for (std::uint32_t i = 0; i < count && size != 0; ++i) entries.push_back(l + vx8_array_header::SIZE + i * size);
    return entries;
}

}  // namespace

Status VirtualDriveOperationsGen8Plugin::getGen8VirtualDriveSecureErase(const RestParams& params, const json::Object&,
                                                                        json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getGen8VirtualDriveSecureErase");
    return onDrive(*this, params, response, {ALLOWED, PROGRESS}, [&](DriveRequest& r) {
        json::Array kinds, uninterrupted;
        if (r.table().getGen8LogicalDriveEraseInfo(&r.block()) == 0) {
            for (const unsigned char* entry : eraseEntries(r.block().results[0])) {
                const char* word = eraseWord(std::uint8_t(get(entry, qx8_ld_erase_info::eraseType)));
                if (word == nullptr) continue;
                kinds.Insert(json::String(word));
                uninterrupted.Insert(json::Boolean(get(entry, qx8_ld_erase_info::isUnInterrupted) != 0));
            }
        }
        OperationDescriptor d = driveDescriptor(r, "ERASE");
        d.parametersAt = OperationDescriptor::ParametersAt::BEFORE_PROPERTIES;
        d.parameters["isDestructive"] = r.bit(ops::startErase) && r.osDrive();
        const bool full = fullAccess(*this);
        const bool start = full && kinds.Size() != 0 && r.bit(ops::startErase);
        if (start) {
            d.parameters["eraseType"] = kinds;
            d.parameters["isUnInterrupted"] = uninterrupted;
        }
        d.actions = {{"START", start}, {"STOP", full && r.bit(ops::stopErase)}};
        d.progressAvailable = r.running() == lop::ERASE;
        d.state = r.running() == lop::ERASE ? "ONGOING" : "NOT-RUNNING";
        writeProgress(d, r, lop::ERASE);
        return answerDescriptor(response, d,
                                {"type", "subType", "action", "isRebootRequired", "isProgressAvailable", "isAllowed",
                                 "state", "progress"});
    });
}

Status VirtualDriveOperationsGen8Plugin::postGen8VirtualDriveSecureErase(const RestParams& params,
                                                                         const json::Object& request,
                                                                         json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "postGen8VirtualDriveSecureErase");
    return onDrive(*this, params, response, {ALLOWED, PROGRESS}, [&](DriveRequest& r) -> Status {
        std::uint8_t flag = 0;
        const int osStatus = r.table().isOSDevice(&r.block(), &flag);
        if (osStatus != 0) return r.access.commandFailed(osStatus, "VDOpsG8Plg::postVDEraseOp:isOSDevice failed:%1%");
        std::string action;
        if (!actionOf(request, action, false)) return answers::invalidUriParameter(response);
        int status = 0;
        if (action == "START") {
            json::Object parameters;
            if (body::read(request, "parameters", parameters) != body::READ ||
                parameters.Find("eraseType") == parameters.End())
                return answers::invalidUriParameter(response);
            bool confirmed = false, uninterrupted = false, deleteAfter = false;
            std::string kind;
            if (body::read(parameters, "isDestructive", confirmed) != body::READ) confirmed = false;
            if (flag != 0 && !confirmed) {
                answers::setStatus(response, answers::OS_DRIVE_IN_CONFIGURATION_CODE,
                                   "This is an OS Drive. Erase cannot be performed");
                return BAD_REQUEST;
            }
            if (body::read(parameters, "deleteAfterErase", deleteAfter) != body::READ) deleteAfter = false;
            if (body::read(parameters, "isUnInterrupted", uninterrupted) != body::READ) uninterrupted = false;
            body::read(parameters, "eraseType", kind);
            unsigned char record[qx8_ld_erase_params::SIZE] = {};
            put(record, qx8_ld_erase_params::ldRef, r.ldRef());
            put(record, qx8_ld_erase_params::deleteAfterErase, deleteAfter ? 1 : 0);
            status = r.table().getGen8LogicalDriveEraseInfo(&r.block());
            if (status != 0) return r.access.commandFailed(status, "VDOpsG8Plg::postVDEraseOp:erase info failed:%1%");
            // Only a kind the drive offers, in the interruptible form asked for, is started.
            bool chosen = false;
            for (const unsigned char* entry : eraseEntries(r.block().results[0])) {
                const std::uint8_t type = std::uint8_t(get(entry, qx8_ld_erase_info::eraseType));
                const char* word = eraseWord(type);
                if (word == nullptr || !sameWord(kind, word) ||
                    get(entry, qx8_ld_erase_info::isUnInterrupted) != (uninterrupted ? 1u : 0u))
                    continue;
                put(record, qx8_ld_erase_params::eraseType, type);
                put(record, qx8_ld_erase_params::eraseOption1, get(entry, qx8_ld_erase_info::eraseOption1) ? 1 : 0);
                put(record, qx8_ld_erase_params::eraseOption2, get(entry, qx8_ld_erase_info::eraseOption2) ? 1 : 0);
                put(record, qx8_ld_erase_params::isUnInterrupted, uninterrupted ? 1 : 0);
                chosen = true;
                break;
            }
            if (!chosen) return answers::invalidUriParameter(response);
            r.block().results[0] = record;
            status = r.table().startGen8LogicalDriveErase(&r.block());
            r.block().results[0] = nullptr;
        } else if (action == "STOP") {
            status = r.table().stopGen8LogicalDriveErase(&r.block(), r.ldRef());
        } else {
            return answers::invalidUriParameter(response);
        }
        if (status != 0) return r.access.commandFailed(status, "VDOpsG8Plg::postVDEraseOp:failed:%1%");
        return answers::success(response);
    });
}

Status VirtualDriveOperationsGen8Plugin::getGen8VirtualDiskReport(const RestParams& params, const json::Object&,
                                                                  json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getGen8VirtualDiskReport");
    return onDrive(*this, params, response, {}, [&](DriveRequest& r) {
        OperationDescriptor d = driveDescriptor(r, "REPORT");
        // Reading a report changes nothing: every session may have one.
        d.actions = {{"DOWNLOAD", true}};
        return answerDescriptor(response, d, {});
    });
}

Status VirtualDriveOperationsGen8Plugin::downloadGen8VirtualDiskReport(const RestParams& params, const json::Object&,
                                                                       json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "downloadGen8VirtualDiskReport");
    return onDrive(*this, params, response, {CONTROLLER}, [&](DriveRequest& r) -> Status {
        const std::string sasAddress =
            utils::Conversion::U64ToHexString(get(r.controller, qx8_ctrl_static_info::sasAddress));
        http::HTTPCommand* command = getHTTPCommand();
        const std::string extension = queryText(command, "format") == "txt" ? ".txt" : ".log";
        const std::string uri = r.access.requestUri();
        const std::size_t cut = uri.find("/operations/REPORT");
        json::Object report;
        const Status driveStatus = inprocess::get(
            *this, utils::Conversion::trimPrefixURI(cut == std::string::npos ? uri : uri.substr(0, cut)), report, true);
        utils::formatted_log_t(DEBUG, "Test Logical Drive report httpStatus:%1%") % driveStatus;
        if (driveStatus != OK) return answers::failure(response);
        // A drive the controller lacks has nothing to report: its answer is not written.
        if (report.Find("value") == report.End()) {
            auto status = report.Find("status");
            if (status != report.End()) response["status"] = status->element;
            return NOT_FOUND;
        }
        // Named from the numeric id, so that no text of the client's becomes part of a file name.
        std::string fileName = "json_" + sasAddress + "_vd_" + std::to_string(r.vdId) + extension;
        utils::StringHelper::to_lower(fileName);
        std::ostringstream text;
        json::Writer::Write(report, text);
        const std::string content = text.str();
        const downloads::ReportAnswer offered(r.access.serverId(), fileName, uri,
                                              downloads::gen8ReportControllersUri(r.access.serverId(),
                                                                                  r.access.controllerText()));
        if (!downloads::offerReport(*command, offered, content, response)) {
            utils::formatted_log_t(ERROR, "VDOpsG8Plg:downloadVDReport:report not written:%1%") % fileName;
            return answers::failure(response);
        }
        return OK;
    });
}


namespace {

// The three unmap operations: SCSI unmap, unmap through write-same, and
// both together. Each names its settings of the properties record, the
// controller's support and the firmware's permission.
struct UnmapMember {
    const char* type;
    bool scsi;       // SCSI unmap is the member's
    bool writeSame;  // unmap through write-same is the member's
    bool allowedFirst;
};
const UnmapMember UNMAP = {"UNMAP", true, false, true};
const UnmapMember WRITESAME_UNMAP = {"WRITESAME-UNMAP", false, true, false};
const UnmapMember BOTH_UNMAPS = {"UNMAP-WRITESAME-UNMAP", true, true, false};

namespace lpr = qx8_ld_properties;
namespace si = qx8_ctrl_static_info;

// Whether every setting of the member is set in the record (supported by
// the controller, changeable).
bool allSet(const UnmapMember& m, const void* record, const Field& scsi, const Field& writeSame)
{
    return record != nullptr && (!m.scsi || get(record, scsi) != 0) && (!m.writeSame || get(record, writeSame) != 0);
}

// The drive's properties records: the current settings, the second record
// (which the descriptor alone needs) and the changeable settings. False with
// the failure answered when the read fails or leaves a needed one out.
struct PropertyRecords {
    const void* current = nullptr;
    const void* second = nullptr;
    const void* changeable = nullptr;
};
bool readProperties(DriveRequest& r, bool needSecond, PropertyRecords& out, Status& answer)
{
    r.block().secondId = r.vdId;
    const int status = r.table().getGen8LogicalDriveProperties(&r.block());
    out.current = r.block().results[0];
    out.second = r.block().results[1];
    out.changeable = r.block().results[2];
    if (status == 0 && out.current != nullptr && (!needSecond || out.second != nullptr) && out.changeable != nullptr)
        return true;
    answer = r.access.commandFailed(status == 0 ? 1 : status, "VDOpsG8Plg:unmap:getGen8LogicalDriveProperties:%1%");
    return false;
}

Status unmapDescriptor(const BasePlugin& plugin, const RestParams& params, json::Object& response,
                       const UnmapMember& m)
{
    DriveRequest r(plugin, params, response);
    Status failed = OK;
    if (!r.begin({CONTROLLER, ALLOWED}, failed)) return failed;
    const int status = r.table().getGen8LogicalDriveInfo(&r.block());
    if (status != 0) return r.access.commandFailed(status, "VDOpsG8Plg:unmap:getGen8LogicalDriveInfo:%1%");
    PropertyRecords records;
    if (!readProperties(r, true, records, failed)) return failed;
    const void* cur = records.current;
    const void* sec = records.second;
    const void* mod = records.changeable;
    const bool on = get(cur, lpr::unmapEnabled) != 0, wsOn = get(cur, lpr::wsUnmapEnabled) != 0;
    const bool may = r.bit(ops::enableUnmap), wsMay = r.bit(ops::enableWsUnmap);
    bool enable = false, disable = false;
    if (fullAccess(plugin) && allSet(m, r.controller, si::supportScsiUnmap, si::supportScsiWsUnmap) &&
        allSet(m, mod, lpr::unmapEnabled, lpr::wsUnmapEnabled) && allSet(m, sec, lpr::unmapEnabled, lpr::wsUnmapEnabled)) {
        if (m.scsi && m.writeSame) {
            enable = may && wsMay;
            disable = !(may && wsMay) && on && wsOn;
        } else if (m.scsi) {
            enable = !on && may && !wsMay;
            disable = on && !wsOn;
        } else {
            enable = !wsOn && wsMay && !may;
            disable = wsOn && !on;
        }
    }
    OperationDescriptor d = driveDescriptor(r, m.type);
    d.actions = {{"ENABLE", enable}, {"DISABLE", disable}};
    d.state.clear();
    if (m.allowedFirst)
        return answerDescriptor(response, d,
                                {"type", "subType", "isAllowed", "action", "isProgressAvailable", "isRebootRequired"});
    return answerDescriptor(response, d,
                            {"type", "subType", "action", "isAllowed", "isProgressAvailable", "isRebootRequired"});
}

Status unmapRequest(const BasePlugin& plugin, const RestParams& params, const json::Object& request,
                    json::Object& response, const UnmapMember& m)
{
    DriveRequest r(plugin, params, response);
    Status failed = OK;
    PropertyRecords records;
    if (!r.begin({CONTROLLER, ALLOWED}, failed)) return failed;
    // The record goes back whole: read afresh and held until written.
    std::lock_guard<std::mutex> held(recordLock(Generation::GEN8, r.access.serverId(), r.access.controllerId(),
                                                opcodes::gen8::GET_LD_PROPS, r.vdId));
    const gen8::FreshRead fresh(r.table(), r.block(),
                                [&] { return readProperties(r, false, records, failed) ? 0 : 1; });
    if (fresh.status() != 0) return failed;
    const void* cur = records.current;
    const void* mod = records.changeable;
    unsigned char copy[lpr::SIZE];
    std::memcpy(copy, cur, sizeof copy);
    auto refused = [&]() {
        return answers::invalidId(response, BAD_REQUEST, "Operation is either not allowed or not supported");
    };
    std::string action;
    if (!actionOf(request, action, false)) return refused();
    if (!allSet(m, r.controller, si::supportScsiUnmap, si::supportScsiWsUnmap) ||
        !allSet(m, mod, lpr::unmapEnabled, lpr::wsUnmapEnabled))
        return refused();
    const bool on = get(cur, lpr::unmapEnabled) != 0, wsOn = get(cur, lpr::wsUnmapEnabled) != 0;
    const bool may = r.bit(ops::enableUnmap), wsMay = r.bit(ops::enableWsUnmap);
    bool carried = false;
    if (action == "ENABLE") {
        carried = m.scsi && m.writeSame ? !on && !wsOn && may && wsMay : m.scsi ? !on && may : !wsOn && wsMay;
    } else if (action == "DISABLE") {
        carried = m.scsi && m.writeSame ? on && wsOn : true;
    }
    if (!carried) return refused();
    const std::uint64_t setting = action == "ENABLE" ? 1 : 0;
    if (m.scsi) put(copy, lpr::unmapEnabled, setting);
    if (m.writeSame) put(copy, lpr::wsUnmapEnabled, setting);
    r.block().results[0] = copy;
    r.block().secondId = r.vdId;
    const int status = r.table().setGen8LogicalDriveProperties(&r.block());
    r.block().results[0] = nullptr;
    if (status == 0) return answers::success(response);
    utils::formatted_log_t(ERROR, "VDOpsG8Plg:%1%:setGen8LogicalDriveProperties:nRetValue:%2%") % m.type % status;
    const ErrorHandler::Report report = ErrorHandler::failureReport(&r.block(), status);
    // A change the controller takes only after a reboot is done, not failed.
    if (report.code == REBOOT_NEEDED) {
        json::Array entries;
        json::Object done, reboot;
        done["code"] = 0;
        done["description"] = "success";
        reboot["code"] = double(report.code);
        reboot["description"] = report.text;
        entries.Insert(done);
        entries.Insert(reboot);
        response["status"] = entries;
        json::Object value;
        value["isRebootRequired"] = true;
        response["value"] = value;
        return OK;
    }
    answers::setStatus(response, report.code, report.text);
    return SERVER_ERROR;
}

}  // namespace

Status VirtualDriveOperationsGen8Plugin::getGen8VirtualDriveUnmap(const RestParams& params, const json::Object&,
                                                                  json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getGen8VirtualDriveUnmap");
    return answers::exceptionsAnswered(response, [&] { return unmapDescriptor(*this, params, response, UNMAP); });
}
Status VirtualDriveOperationsGen8Plugin::postGen8VirtualDriveUnmap(const RestParams& params,
                                                                   const json::Object& request, json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "postGen8VirtualDriveUnmap");
    return answers::exceptionsAnswered(response,
                                       [&] { return unmapRequest(*this, params, request, response, UNMAP); });
}
Status VirtualDriveOperationsGen8Plugin::getGen8VirtualDriveWriteSameUnmap(const RestParams& params,
                                                                           const json::Object&, json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getGen8VirtualDriveWriteSameUnmap");
    return answers::exceptionsAnswered(response,
                                       [&] { return unmapDescriptor(*this, params, response, WRITESAME_UNMAP); });
}
Status VirtualDriveOperationsGen8Plugin::postGen8VirtualDriveWriteSameUnmap(const RestParams& params,
                                                                            const json::Object& request,
                                                                            json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "postGen8VirtualDriveWriteSameUnmap");
    return answers::exceptionsAnswered(
        response, [&] { return unmapRequest(*this, params, request, response, WRITESAME_UNMAP); });
}
Status VirtualDriveOperationsGen8Plugin::getGen8VirtualDriveUnmapWriteSameUnmap(const RestParams& params,
                                                                                const json::Object&,
                                                                                json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getGen8VirtualDriveUnmapWriteSameUnmap");
    return answers::exceptionsAnswered(response,
                                       [&] { return unmapDescriptor(*this, params, response, BOTH_UNMAPS); });
}
Status VirtualDriveOperationsGen8Plugin::postGen8VirtualDriveUnmapWriteSameUnmap(const RestParams& params,
                                                                                 const json::Object& request,
                                                                                 json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "postGen8VirtualDriveUnmapWriteSameUnmap");
    return answers::exceptionsAnswered(response,
                                       [&] { return unmapRequest(*this, params, request, response, BOTH_UNMAPS); });
}

}  // namespace plugins
