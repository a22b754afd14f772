// The background operations of a Gen8 physical drive: rebuild, clear and
// copyback (and the controller's patrol read as the drive takes part in it), each a descriptor (which actions the
// firmware accepts now, whether the operation runs or is paused, and how far it has come) and an action that starts,
// stops, pauses or resumes it on the drive named by the path and no other. Rebuild and clear decide both by one rule
// of the kit (kit/OperationRules); a copyback copies only onto a drive the data rule lets take the array's data
// (kit/DriveFit), offered and taken alike.

#include <string>
#include <vector>

#include "libctlstore/Records.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/Logger.h"
#include "libwebplugins/gen8/DriveFit8.h"
#include "libwebplugins/gen8/DriveOperation8.h"
#include "libwebplugins/gen8/PersistentIds.h"
#include "libwebplugins/gen8/PhysicalDiskGen8Plugin.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/ControllerRequest.h"
#include "libwebplugins/kit/DriveFit.h"
#include "libwebplugins/kit/ElementUri.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/OperationRules.h"

namespace plugins {

using namespace records;
using namespace gen8;
namespace ao = qx8_pd_allowed_ops;
namespace si = qx8_ctrl_static_info;

namespace {

const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
const char* const NOT_RUNNING = "NOT-RUNNING";
const char* const ONGOING = "ONGOING";
const char* const PAUSED = "PAUSED";
// What the progress list names the running operation by, and the kind
// that pause and resume take.
const std::uint8_t RUNNING_REBUILD = 1, RUNNING_PATROL_READ = 2, RUNNING_CLEAR = 3, RUNNING_COPYBACK = 4;
const std::uint8_t KIND_REBUILD = 1, KIND_COPYBACK = 2;
// Results of pause and resume that a RAID 6 drive group's member may give
// where the controller cannot pause one drive's rebuild on its own.
const int R6_REFUSED_BUSY = 9, R6_REFUSED_STATE = 11;
const char* const R6_GROUP_REFUSAL =
    "The controller cannot pause or resume the rebuild of a single drive of a RAID 6 or RAID 60 drive group";
const std::uint16_t NO_DRIVE = 65535;

// Whether the drive is a member of a span of the group.
bool inGroup(const json::Object& group, std::uint32_t driveId)
{
    for (const json::Object& span : answerMembers::array(group, {"span"}))
        for (const json::Object& member : answerMembers::array(span, {"participatingDrives"})) {
            const double id = answerMembers::number(member, {"deviceId"});
            if (id != NO_DRIVE && std::uint32_t(id) == driveId) return true;
        }
    return false;
}

// Whether the drive belongs to a RAID 6 or RAID 60 drive group.
bool inRaid6Group(DriveOperation& op)
{
    for (const json::Object& group : op.driveGroups()) {
        const std::string level = answerMembers::text(group, {"raidLevel"});
        if ((level == "6" || level == "60") && inGroup(group, op.driveId())) return true;
    }
    return false;
}

// The drive rule for the rebuild of the member the request names; a
// descriptor reads it only where the firmware would start one (`offered`).
// False with the failure written into `failure` when a read fails.
bool rebuildFit(DriveOperation& op, bool offered, drivefit::Verdict& out, Status& failure)
{
    out = drivefit::Verdict();
    if (offered && !op.allows(ao::startRebuild)) return true;
    gen8::DriveFit fit(op.access(), op.controller.data());
    drivefit::Drive member;
    if (!fit.read(std::uint16_t(op.driveId()), member)) {
        failure = fit.failure();
        return false;
    }
    out = drivefit::judgeRebuild(member);
    return true;
}

// The rebuild's rule from the drive's allowed operations and progress.
rules::Actions rebuildRule(const DriveOperation& op, const drivefit::Verdict& fit)
{
    rules::RebuildFacts facts;
    facts.mayStart = op.allows(ao::startRebuild) && fit.fits();
    facts.mayStop = op.allows(ao::stopRebuild);
    facts.maySuspend = op.allows(ao::suspendRebuild);
    facts.mayResume = op.allows(ao::resumeRebuild);
    facts.running = op.runningOperation() == RUNNING_REBUILD;
    facts.controllerSuspends = op.controllerFlag(si::supportSuspendResumeBGops);
    return rules::gen8Rebuild(facts);
}

// The clear's rule, after the drive's facts are read (readFacts): a drive
// that holds a foreign configuration is not cleared here (the foreign
// configuration's own clear does that), nor is one a host function's map
// holds, until a REMOVE through that function frees it. A start it allows
// is offered false on a drive a running operation writes, by the kit's
// rule, and the POST refuses that start, and one of a mapped drive, by
// name.
rules::Actions clearRule(const DriveOperation& op)
{
    return rules::gen8Clear(op.allows(ao::startClear) && !op.foreign() && !op.mapped(), op.allows(ao::stopClear));
}

}  // namespace

// ---- rebuild ----

Status PhysicalDiskGen8Plugin::getPhysicalDiskRebuildOperation(const RestParams& params, const json::Object&,
                                                               json::Object& response)
{
    return answers::failureOnException(response, "PDGen8Pl::getPDRebuildOp", [&]() -> Status {
        DriveOperation op(*this, params, response, "getPDRebuildOp");
        if (!op.open()) return op.refusal();
        if (!op.readController() || !op.readAllowed() || !op.readProgress()) return op.failure();
        const bool start = op.allows(ao::startRebuild), stop = op.allows(ao::stopRebuild),
                   pause = op.allows(ao::suspendRebuild), resume = op.allows(ao::resumeRebuild);
        const bool canSuspend = op.controllerFlag(si::supportSuspendResumeBGops);
        op.debug("qx8PdProgress.auOperation", op.runningOperation());
        op.debug("pQx8PdAllowedOps->stopRebuild", stop);
        op.debug("pQx8PdAllowedOps->startRebuild", start);
        op.debug("pQx8PdAllowedOps->resumeRebuild", resume);
        op.debug("pQx8PdAllowedOps->suspendRebuild", pause);
        op.debug("pQxCtrlStaticInfo->adapterOperations.supportSuspendResumeBGops", canSuspend);

        OperationDescriptor d = driveDescriptor(op, "REBUILD", {"START", "STOP", "PAUSE", "RESUME"});
        d.parametersAt = OperationDescriptor::ParametersAt::NOWHERE;
        const bool running = op.runningOperation() == RUNNING_REBUILD;
        if (!fullAccess(*this)) {
            d.state = running ? ONGOING : NOT_RUNNING;
        } else {
            drivefit::Verdict fit;
            Status failed = OK;
            if (!rebuildFit(op, true, fit, failed)) return failed;
            d.actions = rebuildRule(op, fit);
            // A drive that may stop and pause a rebuild that does not run
            // keeps the descriptor's own state.
            if (running)
                d.state = ONGOING;
            else if (!(stop && pause))
                d.state = stop && resume ? PAUSED : NOT_RUNNING;
        }
        if (running) runningProgress(op, d);
        d.suspended = op.suspended();
        return describe(op, d, ZALTRA_GEN8_BACKGROUND_ORDER);
    });
}

Status PhysicalDiskGen8Plugin::postPhysicalDiskRebuildOperation(const RestParams& params, const json::Object& request,
                                                                json::Object& response)
{
    if (!fullAccess(*this)) return answers::insufficientPermission(response);
    return answers::failureOnException(response, "PDGen8Pl::postPDRebuildOp", [&]() -> Status {
        DriveOperation op(*this, params, response, "postPDRebuildOp");
        if (!op.open()) return op.refusal();
        if (!op.readController() || !op.readAllowed() || !op.readProgress() || !op.readDrive()) return op.failure();
        std::uint32_t reference = 0;
        if (!op.staticReference(reference)) return answers::failure(response);
        const std::string action = strictText(request, "action");
        const bool canSuspend = op.controllerFlag(si::supportSuspendResumeBGops);
        const bool r6Individually = op.controllerFlag(si::supportR6IndividualPDSuspendResume);
        op.debug("pQxCtrlStaticInfo->adapterOperations.supportR6IndividualPDSuspendResume", r6Individually);

        // A member of a RAID 6 drive group on a controller that cannot pause
        // or resume one drive's rebuild on its own: what the firmware does
        // not take is refused with that reason, never answered as done.
        bool r6Group = false;
        if (!r6Individually && (action == "PAUSE" || (action == "RESUME" && canSuspend))) r6Group = inRaid6Group(op);
        op.debug("isR6RebuildSuspendResumeAllowed", r6Group);

        drivefit::Verdict fit;
        Status failed = OK;
        if (action == "START") {
            if (!rebuildFit(op, false, fit, failed)) return failed;
            if (!fit.fits()) return drivefit::refuse(response, std::uint16_t(op.driveId()), fit, drivefit::Place());
        }
        // What the descriptor does not offer is refused, and nothing is sent.
        if (!rules::allows(rebuildRule(op, fit), action))
            return r6Group ? answers::notAllowedFor(response, R6_GROUP_REFUSAL) : operationNotAllowed(response);
        int status = 0;
        const char* slot = nullptr;
        if (action == "START") {
            status = op.table().startGen8PhysicalDiskRebuildOperation(&op.block(), reference);
            slot = "startGen8PDRebuildOp";
        } else if (action == "STOP") {
            status = op.table().stopGen8PhysicalDiskRebuildOperation(&op.block(), reference);
            slot = "stopGen8PDRebuildOp";
        } else if (action == "PAUSE") {
            status = op.table().suspendGen8PhysicalDriveOperation(&op.block(), reference, KIND_REBUILD);
            slot = "suspendGen8PDRebuildOp";
        } else {
            status = op.table().resumeGen8PhysicalDriveOperation(&op.block(), reference, KIND_REBUILD);
            slot = "resumeGen8PDRebuildOp";
        }
        const bool pausing = action == "PAUSE" || action == "RESUME";
        if (r6Group && pausing && (status == R6_REFUSED_BUSY || status == R6_REFUSED_STATE)) {
            utils::formatted_log_t(ERROR, "PDGen8Pl::postPDRebuildOp:%1%:refused for a RAID 6 member:nRetValue:%2%") %
                slot % status;
            return answers::notAllowedFor(response, R6_GROUP_REFUSAL);
        }
        return op.sent(status, slot);
    });
}

// ---- clear ----

Status PhysicalDiskGen8Plugin::getPhysicalDiskClearOperation(const RestParams& params, const json::Object&,
                                                             json::Object& response)
{
    return answers::failureOnException(response, "PDGen8Pl::getPDClearOp", [&]() -> Status {
        DriveOperation op(*this, params, response, "getPDClearOp");
        if (!op.open()) return op.refusal();
        if (!op.readAllowed() || !op.readProgress() || !op.readDrive()) return op.failure();
        const bool start = op.allows(ao::startClear), stop = op.allows(ao::stopClear);
        op.debug("qx8PdProgress.auOperation", op.runningOperation());
        op.debug("qx8PdProgress.pdProgress.qxProgress.info.status",
                 static_cast<long long>(get(op.progress.data(), qx8_pd_au_progress::status)));
        op.debug("pQx8PdAllowedOps->startClear", start);
        op.debug("pQx8PdAllowedOps->stopClear", stop);

        OperationDescriptor d = driveDescriptor(op, "CLEAR", {"START", "STOP"});
        const bool full = fullAccess(*this);
        const bool running = op.runningOperation() == RUNNING_CLEAR;
        bool busy = false;
        if (!op.readBusy(busy)) return op.failure();
        rules::Actions rule = clearRule(op);
        rules::keepBusyDrive(rule, "START", busy);
        if (full) d.actions = rule;
        if (full && rules::allows(rule, "START")) {
            d.state = NOT_RUNNING;
        } else if (stop) {
            if (running) {
                d.state = ONGOING;
                runningProgress(op, d);
            }
        } else {
            d.state = NOT_RUNNING;
        }
        d.suspended = op.suspended();
        d.parameters["isDestructive"] = full && rules::allows(rule, "START") && op.holdsSystem();
        return describe(op, d, ZALTRA_GEN8_BACKGROUND_ORDER);
    });
}

Status PhysicalDiskGen8Plugin::postPhysicalDiskClearOperation(const RestParams& params, const json::Object& request,
                                                              json::Object& response)
{
    if (!fullAccess(*this)) return answers::insufficientPermission(response);
    return answers::failureOnException(response, "PDGen8Pl::postPDClearOp", [&]() -> Status {
        DriveOperation op(*this, params, response, "postPDClearOp");
        if (!op.open(DriveOperation::TABLE_FIRST)) return op.refusal();
        if (!op.readAllowed() || !op.readDrive() || !op.readFacts()) return op.failure();
        // The low half is the drive the path names, whatever the record says.
        const std::uint32_t reference =
            (op.driveId() & 0xFFFF) | std::uint32_t(get(op.allowedOps.data(), ao::referenceHigh)) << 16;
        const std::string action = strictText(request, "action");
        // What the descriptor does not offer is refused, and nothing is
        // sent; a start on a drive that holds a foreign configuration or
        // that a host function's map holds, or one the firmware would take
        // on a drive a running operation writes, by name.
        const rules::Actions rule = clearRule(op);
        if (action == "START" && op.foreign()) return op.foreignRefusal();
        Status busy = OK;
        if (action == "START" && op.refusesMapped(busy)) return busy;
        if (action == "START" && rules::allows(rule, action) && op.refusesBusy(busy)) return busy;
        if (!rules::allows(rule, action)) return operationNotAllowed(response);
        if (action == "START") {
            // "parameters", where given, must be an object (read as one, it
            // is refused as a body of the wrong shape otherwise); its
            // "isDestructive" is the confirmation that the host's system
            // may be cleared.
            const bool confirmed = given(request, "parameters") &&
                                   answerMembers::flag(static_cast<const json::Object&>(request["parameters"]),
                                                       {"isDestructive"});
            if (op.holdsSystem() && !confirmed) return answers::osDriveNotErased(response);
            return op.sent(op.table().startGen8PhysicalDiskClearOperation(&op.block(), reference), "startGen8PDClearOp");
        }
        return op.sent(op.table().stopGen8PhysicalDiskClearOperation(&op.block(), reference), "stopGen8PDClearOp");
    });
}

// ---- copyback ----

namespace {

// The query of the drives that may receive a copyback from an array.
const std::uint8_t COPYBACK_TARGETS = 22;

// The array of the span of a native drive group that holds the drive;
// false when none does.
bool sourceArray(DriveOperation& op, std::uint32_t& array)
{
    for (const json::Object& group : op.driveGroups()) {
        if (answerMembers::text(group, {"locality"}) == "FOREIGN") continue;
        for (const json::Object& span : answerMembers::array(group, {"span"}))
            for (const json::Object& member : answerMembers::array(span, {"participatingDrives"})) {
                const double id = answerMembers::number(member, {"deviceId"});
                if (id == NO_DRIVE || std::uint32_t(id) != op.driveId()) continue;
                const double ref = answerMembers::number(span, {"arrayRef"});
                if (ref < 0) return false;
                array = std::uint32_t(ref);
                return true;
            }
    }
    return false;
}

std::string driveUriOf(const DriveOperation& op, std::uint32_t id)
{
    return uris::driveBelow(uris::gen8Controller(op.serverId(), op.controllerText()), id);
}

// The drives the controller lists as copyback targets for the array that
// the data rule lets take the array's data, lowest first; the place they
// take it at. False with the failure written.
bool copybackTargets(DriveOperation& op, gen8::DriveFit& fit, std::uint32_t array, drivefit::Place& place,
                     std::vector<std::uint32_t>& targets, Status& failed)
{
    std::vector<std::uint32_t> listed;
    if (!op.queryIds(DriveOperation::PROTECTED_LIST, COPYBACK_TARGETS, array, listed)) {
        failed = op.failure();
        return false;
    }
    if (!fit.arrayPlace(std::uint16_t(array), place) || !fit.fitting(listed, place, targets)) {
        failed = fit.failure();
        return false;
    }
    return true;
}

}  // namespace

Status PhysicalDiskGen8Plugin::getPhysicalDiskCopyBackOperation(const RestParams& params, const json::Object&,
                                                                json::Object& response)
{
    return answers::failureOnException(response, "PDGen8Pl::getPDCopyBackOp", [&]() -> Status {
        DriveOperation op(*this, params, response, "getPDCopyBackOp");
        if (!op.open()) return op.refusal();
        if (!op.readController() || !op.readAllowed() ||
            !op.readUnits("PDGen8Pl::getCopyBack:nRetValue = QX8_INFO_RC_SCSI_CMD_FAILED_RETRY : %1% ") ||
            !op.readProgress())
            return op.failure();
        const bool start = op.allows(ao::startCopyBack), stop = op.allows(ao::stopCopyBack),
                   pause = op.allows(ao::suspendCopyback), resume = op.allows(ao::resumeCopyback);
        const bool canSuspend = op.controllerFlag(si::supportSuspendResumeBGops);
        op.debug("pQx8PdAllowedOps->startCopyBack", start);
        op.debug("pQx8PdAllowedOps->stopCopyBack", stop);
        op.debug("pQx8PdAllowedOps->suspendCopyback", pause);
        op.debug("pQx8PdAllowedOps->resumeCopyback", resume);
        op.debug("pQxCtrlStaticInfo->adapterOperations.supportSuspendResumeBGops", canSuspend);

        OperationDescriptor d = driveDescriptor(op, "COPYBACK", {"START", "STOP", "PAUSE", "RESUME"});
        d.parametersAt = OperationDescriptor::ParametersAt::NOWHERE;
        const bool running = op.runningOperation() == RUNNING_COPYBACK;
        const auto partnerEntry = [&]() {
            if (!op.hasCopybackPartner) return;
            d.parameters["allowedElement"] = json::Array();
            d.parameters["copybackPartner"] = driveUriOf(op, op.copybackPartner);
            d.parametersAt = OperationDescriptor::ParametersAt::BEFORE_PROPERTIES;
        };
        if (!fullAccess(*this)) {
            d.state = running ? ONGOING : NOT_RUNNING;
            if (running) partnerEntry();
        } else if (stop && pause) {
            allow(d, {false, true, canSuspend, false});
            if (running) d.state = ONGOING;
            partnerEntry();
        } else if (stop && resume) {
            allow(d, {false, true, false, canSuspend});
            d.state = PAUSED;
            partnerEntry();
        } else if (start) {
            d.state = NOT_RUNNING;
            std::uint32_t array = 0;
            if (!sourceArray(op, array)) return operationNotAllowed(response);
            gen8::DriveFit fit(op.access(), op.controller.data());
            drivefit::Place place;
            std::vector<std::uint32_t> targets;
            Status failed = OK;
            if (!copybackTargets(op, fit, array, place, targets, failed)) return failed;
            bool busy = false;
            if (!fit.busy(std::uint16_t(op.driveId()), busy)) return fit.failure();
            if (!targets.empty() && !busy) {
                allow(d, {true, false, false, false});
                json::Array elements;
                for (std::uint32_t id : targets) {
                    json::Object entry;
                    entry["element"] = elementLink(driveUriOf(op, id), "PHYSICAL-DEVICE");
                    entry["isDestructive"] = true;
                    elements.Insert(entry);
                }
                d.parameters["allowedElement"] = elements;
                d.parametersAt = OperationDescriptor::ParametersAt::BEFORE_PROPERTIES;
            }
        }
        if (running) runningProgress(op, d);
        d.suspended = op.suspended();
        return describe(op, d, ZALTRA_GEN8_BACKGROUND_ORDER);
    });
}

Status PhysicalDiskGen8Plugin::postPhysicalDiskCopyBackOperation(const RestParams& params, const json::Object& request,
                                                                 json::Object& response)
{
    if (!fullAccess(*this)) return answers::insufficientPermission(response);
    return answers::failureOnException(response, "PDGen8Pl::postPDCopyBackOp", [&]() -> Status {
        DriveOperation op(*this, params, response, "postPDCopyBackOp");
        if (!op.open()) return op.refusal();
        if (!op.readController() || !op.readDrive() || !op.readAllowed()) return op.failure();
        std::uint32_t source = 0;
        if (!op.staticReference(source)) return answers::failure(response);
        const std::string action = strictText(request, "action");
        const bool canSuspend = op.controllerFlag(si::supportSuspendResumeBGops);
        // A copy from a drive a running operation writes is refused by the
        // source's name.
        {
            gen8::DriveFit busyFit(op.access(), op.controller.data());
            Status busy = http::HTTPCommand::HTTP_SUCCESS_OK;
            if (action == "START" && busyFit.refusesBusy(std::uint16_t(op.driveId()), response, busy)) return busy;
        }

        if (action == "START" && op.allows(ao::startCopyBack)) {
            const std::string uri = strictText(request["parameters"]["element"], "uri");
            // The target counts only as a drive of this controller, named
            // by its whole URI; never drive 0 by default.
            ElementRef target{};
            if (!parseGen8ElementUri(uri, op.serverId(), op.block().controllerId, ELEMENT_DRIVE, target))
                return operationNotAllowed(response);
            std::uint32_t array = 0;
            if (!sourceArray(op, array)) return operationNotAllowed(response);
            gen8::DriveFit fit(op.access(), op.controller.data());
            drivefit::Place place;
            std::vector<std::uint32_t> targets;
            Status failed = OK;
            if (!copybackTargets(op, fit, array, place, targets, failed)) return failed;
            // A target the data rule refuses is named with the reason.
            drivefit::Drive named;
            if (!fit.read(std::uint16_t(target.id), named)) return fit.failure();
            const drivefit::Verdict verdict = drivefit::judge(named, place);
            if (!verdict.fits()) return drivefit::refuse(response, std::uint16_t(target.id), verdict, place);
            bool eligible = false;
            for (std::uint32_t id : targets) eligible = eligible || id == target.id;
            if (!eligible || target.id == op.driveId()) return operationNotAllowed(response);
            op.block().secondId = target.id;
            const int read = op.table().getGen8PhysicalDriveInfo(&op.block());
            op.block().secondId = op.driveId();
            if (read > 1) {
                op.failed(read, "getGen8PDInfo");
                return op.failure();
            }
            const Copy targetValid = copyOf(op.block().results[PD_STATIC_VALID], qx8_pd_static_info::SIZE);
            const Copy targetInfo = copyOf(op.block().results[PD_STATIC], qx8_pd_static_info::SIZE);
            if (get(targetValid.data(), qx8_pd_static_info::driveReference) == 0) return answers::failure(response);
            const auto destination = std::uint32_t(get(targetInfo.data(), qx8_pd_static_info::driveReference));
            utils::formatted_log_t(DEBUG, "PDGen8Pl:postPDCopyBackOp:source PDId is = %1%") % op.driveId();
            utils::formatted_log_t(DEBUG, "PDGen8Pl:postPDCopyBackOp:Destination PDId is = %1%") % target.id;
            // The command layer takes the drive copied from first.
            return op.sent(op.table().startGen8PhysicalDiskCopyBackOperation(&op.block(), source, destination),
                           "startGen8PDCopyBackOp");
        }
        if (action == "STOP" && op.allows(ao::stopCopyBack))
            return op.sent(op.table().stopGen8PhysicalDiskCopyBackOperation(&op.block(), source),
                           "stopGen8PDCopyBackOp");
        if (action == "PAUSE" && op.allows(ao::suspendCopyback) && canSuspend)
            return op.sent(op.table().suspendGen8PhysicalDriveOperation(&op.block(), source, KIND_COPYBACK),
                           "suspendGen8PDCopyBackOp");
        if (action == "RESUME" && op.allows(ao::resumeCopyback) && canSuspend)
            return op.sent(op.table().resumeGen8PhysicalDriveOperation(&op.block(), source, KIND_COPYBACK),
                           "resumeGen8PDCopyBackOp");
        return operationNotAllowed(response);
    });
}

// ---- patrol read ----

// The controller's patrol read seen from one drive: running or paused
// only while the drive's own background operation is the patrol read.
// The drive cannot start it; stop, pause and resume act controller-wide,
// by the controller's own PATROL-READ.
Status PhysicalDiskGen8Plugin::getPhysicalDiskPatrolReadOperation(const RestParams& params, const json::Object&,
                                                                  json::Object& response)
{
    return answers::failureOnException(response, "PDGen8Pl::getPDPROp", [&]() -> Status {
        DriveOperation op(*this, params, response, "getPDPROp");
        if (!op.open()) return op.refusal();
        if (!op.readProgress()) return op.failure();
        op.block().results[0] = nullptr;
        const int status = op.table().getGen8PatrolReadStatus(&op.block());
        if (status != 0) {
            op.failed(status, "getGen8PDPRStatus");
            return op.failure();
        }
        const void* record = op.block().results[0];
        const std::uint8_t state = record == nullptr ? 0 : std::uint8_t(get(record, qx8_background_status::state));
        op.debug("pQx8PRStatus->state", state);
        op.debug("qx8PdProgress.auOperation", op.runningOperation());

        OperationDescriptor d = driveDescriptor(op, "PATROL-READ", {"START", "STOP", "PAUSE", "RESUME"});
        d.parametersAt = OperationDescriptor::ParametersAt::NOWHERE;
        const bool inPatrol = op.runningOperation() == RUNNING_PATROL_READ;
        // No route runs an action at the drive's address: it offers none.
        if (inPatrol && state == qx8_background_status::RUNNING) {
            d.state = ONGOING;
            runningProgress(op, d);
        } else if (inPatrol && state == qx8_background_status::PAUSED) {
            d.state = PAUSED;
            runningProgress(op, d);
        } else {
            d.state = NOT_RUNNING;
        }
        d.suspended = op.suspended();
        return describe(op, d, ZALTRA_GEN8_BACKGROUND_ORDER);
    });
}

}  // namespace plugins
