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
#include "libsysbase/AnswerInputs.h"
#include "libsysbase/AppException.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/StringHelper.h"
#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/gen8/ErrorHandler.h"
#include "libwebplugins/gen8/VirtualDriveOperationsGen8Kit.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/ControllerRequest.h"
#include "libwebplugins/kit/ElementUri.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/OperationRules.h"
#include "libwebplugins/kit/RecordJson.h"
#include "libwebplugins/kit/RecordLock.h"
#include "libwebplugins/kit/ReportDownloads.h"
#include "libwebplugins/kit/SystemDrive.h"

namespace plugins {

using namespace vdops8;

namespace {

const std::uint8_t FULL_INIT = 1, FAST_INIT = 0;
const std::uint32_t LONGEST_LOCATE = 255;  // the locate time travels in one byte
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
    {POST, VDOPS8_PATH "/DELETE", SESSION, VDOPS8(postGen8VirtualDriveDeleteOp), "START"},
    {GET, VDOPS8_PATH "/LOCATE", SESSION, VDOPS8(getGen8VirtualDriveLocateOp)},
    {POST, VDOPS8_PATH "/LOCATE", SESSION, VDOPS8(postGen8VirtualDriveLocateOp), "START STOP"},
    {GET, VDOPS8_PATH "/CONSISTENCY-CHECK", SESSION, VDOPS8(getGen8CosistencyCheckOp)},
    {POST, VDOPS8_PATH "/CONSISTENCY-CHECK", SESSION, VDOPS8(postGen8CosistencyCheckOp), "START STOP PAUSE RESUME"},
    {GET, VDOPS8_PATH "/INITIALIZATION", SESSION, VDOPS8(getGen8VirtualDriveInitOp)},
    {POST, VDOPS8_PATH "/INITIALIZATION", SESSION, VDOPS8(postGen8VirtualDriveInitOp), "START STOP FAST RESUME PAUSE"},
    {GET, VDOPS8_PATH "/BACKGROUND-CONSISTENCY-CHECK", SESSION, VDOPS8(getGen8VirtualDriveBGInitOp)},
    {POST, VDOPS8_PATH "/BACKGROUND-CONSISTENCY-CHECK", SESSION, VDOPS8(postGen8VirtualDriveBGInitOp),
     "START STOP PAUSE RESUME"},
    {GET, VDOPS8_PATH "/ERASE", SESSION, VDOPS8(getGen8VirtualDriveSecureErase)},
    {POST, VDOPS8_PATH "/ERASE", SESSION, VDOPS8(postGen8VirtualDriveSecureErase), "START STOP"},
    {GET, VDOPS8_PATH "/MODIFY", SESSION, VDOPS8(getGen8VirtualDriveModifyOp)},
    {GET, VDOPS8_PATH "/REPORT", SESSION, VDOPS8(getGen8VirtualDiskReport)},
    {POST, VDOPS8_PATH "/REPORT", SESSION | ANY_LEVEL, VDOPS8(downloadGen8VirtualDiskReport), "DOWNLOAD"},
    {GET, VDOPS8_PATH "/EXPANSION", SESSION, VDOPS8(getGen8VirtualDriveExpansion)},
    {POST, VDOPS8_PATH "/EXPANSION", SESSION, VDOPS8(postGen8VirtualDriveExpansion), "START"},
    {GET, VDOPS8_PATH "/UNMAP", SESSION, VDOPS8(getGen8VirtualDriveUnmap)},
    {POST, VDOPS8_PATH "/UNMAP", SESSION, VDOPS8(postGen8VirtualDriveUnmap), "ENABLE DISABLE"},
    {GET, VDOPS8_PATH "/WRITESAME-UNMAP", SESSION, VDOPS8(getGen8VirtualDriveWriteSameUnmap)},
    {POST, VDOPS8_PATH "/WRITESAME-UNMAP", SESSION, VDOPS8(postGen8VirtualDriveWriteSameUnmap), "ENABLE DISABLE"},
    {GET, VDOPS8_PATH "/UNMAP-WRITESAME-UNMAP", SESSION, VDOPS8(getGen8VirtualDriveUnmapWriteSameUnmap)},
    {POST, VDOPS8_PATH "/UNMAP-WRITESAME-UNMAP", SESSION, VDOPS8(postGen8VirtualDriveUnmapWriteSameUnmap),
     "ENABLE DISABLE"},
};

#undef VDOPS8
#undef VDOPS8_PATH

}  // namespace

namespace vdops8 {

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
    Plugin::writeLdProgress(progress, r.progressList, code, utils::AnswerInputs::now());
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

Status unknownAction(json::Object& response, const std::string& action)
{
    utils::formatted_log_t(ERROR, "VDOpsG8Plg:action not known:%1%") % action;
    return answers::invalidId(response, BAD_REQUEST, "Operation is either not allowed or not supported");
}

// An action the drive's allowed operations rule out now: refused for the
// drive's state, as its descriptor says and as the erase is.
Status notAllowed(json::Object& response, const char* operation, const char* logText)
{
    utils::formatted_log_t(DEBUG, "%1%") % logText;
    return answers::notAllowedFor(response, operation);
}

// The descriptor as "value", its properties in the order its clients read them.
Status answerDescriptor(json::Object& response, const OperationDescriptor& d,
                        std::initializer_list<const char*> propertyOrder)
{
    return answerValue(response, d.value(propertyOrder));
}

}  // namespace vdops8

namespace {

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

void VirtualDriveOperationsGen8Plugin::writeLdProgress(json::Object& target, const records::ListView& entries,
                                                       std::uint8_t code, std::time_t now)
{
    if (entries.size() == 0) return;
    // The first entry's fields are placed from the list's start.
    const unsigned char* list = entries.data();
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
        // A drive the controller does not list is not found, as each of its
        // operations answers it. A foreign drive's link (with the foreign
        // query) leads here too: one the foreign configuration holds lists
        // no operation until it is imported.
        DriveRequest r(*this, params, response);
        if (!r.open()) {
            json::UnknownElement held;
            const std::string path = uris::foreignLink(
                uris::virtualDriveBelow(r.access.controllerPath(), r.vdId, uris::Casing::LOWER));
            if (!r.foreign || inprocess::getValue(*this, path, held, true) != OK || held.type() != json::Type::Object)
                return r.access.refusal();
            response = json::Object();
            answers::success(response);
            response["count"] = 0.0;
            response["values"] = json::Array();
            return OK;
        }
        if (!r.access.listsLogicalDrive(std::uint16_t(r.vdId))) return r.access.refusal();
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
        d.parameters["isDestructive"] = systemdrive::holdsSystem(r.table(), r.block());
        // Its POST takes no deletion without saying whether the drive's
        // cached data goes with it.
        d.parameters["purgeCache"] = false;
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
        // The system drive's confirmation first, whatever the drive's
        // state; then what its allowed operations say.
        json::Object parameters;
        bool confirmed = false, purge = false;
        const bool given = body::read(request, "parameters", parameters) == body::READ;
        if (!given || body::read(parameters, "isDestructive", confirmed) != body::READ) confirmed = false;
        const bool os = systemdrive::holdsSystem(r.table(), r.block());
        if (os && !confirmed) return answers::osDriveDeletionUnconfirmed(response);
        if (!r.bit(ops::deleteLd)) return notAllowed(response, "DELETE", "VDOpsG8Plg::postVirtualDriveDeleteOp:: not allowed");
        if (!given || body::read(parameters, "purgeCache", purge) != body::READ)
            return answers::memberNotTaken(response, "parameters.purgeCache");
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
            return notAllowed(response, "LOCATE", "VDOpsG8Plg::postVirtualDriveLocateOp:: Start Locate not allowed");
        const std::string action = actionOf(request);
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
        const std::string action = actionOf(request);
        const Step* step = stepOf(CHECK_STEPS, action);
        if (step == nullptr) return unknownAction(response, action);
        if (!permitted(r, *step)) return notAllowed(response, "CONSISTENCY-CHECK", step->refusal);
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
        d.parameters["isDestructive"] = systemdrive::holdsSystem(r.table(), r.block());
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
        const std::string action = actionOf(request);
        const Step* step = stepOf(INIT_STEPS, action);
        if (step == nullptr) return unknownAction(response, action);
        // A start writes over the drive: the system drive's confirmation
        // first, whatever the drive's state; then what its allowed
        // operations say, refused as the drive's state does not let it.
        if (step->send == startFullInit || step->send == startFastInit) {
            bool confirmed = false;
            json::Object parameters;
            if (body::read(request, "parameters", parameters) == body::READ &&
                body::read(parameters, "isDestructive", confirmed) != body::READ)
                confirmed = false;
            if (systemdrive::holdsSystem(r.table(), r.block()) && !confirmed)
                return answers::osDriveNotInitialised(response);
        }
        if (!permitted(r, *step)) return notAllowed(response, "INITIALIZATION", step->refusal);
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
    const bool controllerRead = r.access.readControllerId();
    if (!controllerRead && r.access.controllerMissing()) {
        answer = r.access.refusal();
        return false;
    }
    if (!controllerRead ||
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

// What the descriptor offers and a request may ask for.
rules::Actions backgroundRule(DriveRequest& r)
{
    return rules::gen8BackgroundCheck(r.suspendSupported(), r.bit(ops::stopBGI), r.bit(ops::suspendBGI),
                                      r.bit(ops::resumeBGI));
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
        d.actions = backgroundRule(r);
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
        const std::string action = actionOf(request);
        const std::uint32_t ldRef = std::uint32_t(get(r.info, qx8_ld_info::mapReference));
        if (!gen8::referenceNames(ldRef, r.vdId))
            return r.access.commandFailed(1, "VDOpsG8Plg::postVirtualDriveBGInitOp:: info of another drive:%1%");
        const Step* step = stepOf(BACKGROUND_STEPS, action);
        if (step == nullptr || !rules::allows(backgroundRule(r), action))
            return answers::notAllowedFor(response, "BACKGROUND-CONSISTENCY-CHECK");
        const int status = step->send(r, ldRef);
        if (status != 0) return r.access.commandFailed(status, "VDOpsG8Plg::postVirtualDriveBGInitOp:: failed:%1%");
        return answers::success(response);
    });
}

}  // namespace plugins
