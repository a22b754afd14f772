// The three unmap operations of a Gen8 virtual drive: SCSI unmap, unmap
// through write-same, and both together.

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
#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/gen8/ErrorHandler.h"
#include "libwebplugins/gen8/VirtualDriveOperationsGen8Kit.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/ControllerRequest.h"
#include "libwebplugins/kit/ElementUri.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/RecordJson.h"
#include "libwebplugins/kit/RecordLock.h"
#include "libwebplugins/kit/ReportDownloads.h"

namespace plugins {

using namespace vdops8;

namespace {

// The three unmap operations: SCSI unmap, unmap through write-same, and
// both together. Each names its settings of the properties record, the
// controller's support and the firmware's permission.
struct UnmapMember {
    // The operation's name, which goes into its descriptor and into the log line of a failed
    // write.
    const char* type;
    bool scsi;       // SCSI unmap is the member's
    bool writeSame;  // unmap through write-same is the member's
    // Places "isAllowed" before "action" in the descriptor's member list. The two lists in
    // unmapDescriptor hold the same names and differ only in that order.
    bool allowedFirst;
};
// The two middle flags drive every later choice: which settings must be supported, which bits are
// looked at and which fields are written. A row with both flags false would pass allSet on any
// record and write no change.
const UnmapMember UNMAP = {"UNMAP", true, false, true};
const UnmapMember WRITESAME_UNMAP = {"WRITESAME-UNMAP", false, true, false};
const UnmapMember BOTH_UNMAPS = {"UNMAP-WRITESAME-UNMAP", true, true, false};

namespace lpr = qx8_ld_properties;
namespace si = qx8_ctrl_static_info;

// Whether every setting of the member is set in the record (supported by
// the controller, changeable).
bool allSet(const UnmapMember& m, const void* record, const Field& scsi, const Field& writeSame)
{
    // A setting the operation does not own counts as met: for WRITESAME_UNMAP the SCSI field is
    // never looked at, for BOTH_UNMAPS both must be nonzero. A missing record gives false before
    // any field is read, so a controller record that was not delivered reads as no support.
    return record != nullptr && (!m.scsi || get(record, scsi) != 0) && (!m.writeSame || get(record, writeSame) != 0);
}

// The drive's properties records: the current settings, the second record
// (which the descriptor alone needs) and the changeable settings. False with
// the failure answered when the read fails or leaves a needed one out.
struct PropertyRecords {
    // These point at the results of the properties call and own nothing, which is why unmapRequest
    // edits a copy of the current record and not the record itself.
    const void* current = nullptr;
    const void* second = nullptr;
    const void* changeable = nullptr;
};
bool readProperties(DriveRequest& r, bool needSecond, PropertyRecords& out, Status& answer)
{
    // The properties call takes the drive's id from the block, so it has to be set before the
    // call.
    r.block().secondId = r.vdId;
    const int status = r.table().getGen8LogicalDriveProperties(&r.block());
    out.current = r.block().results[0];
    out.second = r.block().results[1];
    out.changeable = r.block().results[2];
    // The second record may be absent when needSecond is false; the other two are required of both
    // callers, which read fields from them without a further null check.
    if (status == 0 && out.current != nullptr && (!needSecond || out.second != nullptr) && out.changeable != nullptr)
        return true;
    // A call that returned 0 but left out a needed record is reported as status 1, since 0 would
    // pass for success in the failure answer.
    answer = r.access.commandFailed(status == 0 ? 1 : status, "VDOpsG8Plg:unmap:getGen8LogicalDriveProperties:%1%");
    return false;
}

// Builds the descriptor in three steps: gather the allowed-operations bits and properties records,
// work out whether ENABLE or DISABLE is offered, then answer. Nothing is changed on the drive.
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
    // What is set now (on, wsOn) and what the allowed-operations record permits (may, wsMay) are
    // separate facts, and the offers below combine the two.
    const bool on = get(cur, lpr::unmapEnabled) != 0, wsOn = get(cur, lpr::wsUnmapEnabled) != 0;
    const bool may = r.bit(ops::enableUnmap), wsMay = r.bit(ops::enableWsUnmap);
    // Both stay false when the caller lacks full access or a setting is unsupported or not
    // changeable. The descriptor is still answered then, with neither action offered.
    bool enable = false, disable = false;
    if (fullAccess(plugin) && allSet(m, r.controller, si::supportScsiUnmap, si::supportScsiWsUnmap) &&
        allSet(m, mod, lpr::unmapEnabled, lpr::wsUnmapEnabled) && allSet(m, sec, lpr::unmapEnabled, lpr::wsUnmapEnabled)) {
        if (m.scsi && m.writeSame) {
            // With both bits permitted, the combined operation offers ENABLE and the single ones
            // do not. DISABLE needs both settings on and at least one bit missing, so the two
            // actions are never offered together.
            enable = may && wsMay;
            disable = !(may && wsMay) && on && wsOn;
        } else if (m.scsi) {
            // The single operations step aside for the combined one. With unmap off, may set and
            // wsMay clear, ENABLE is offered; with wsMay set too, it is not. With both settings
            // on, DISABLE is not offered here, as it would concern only half of the pair.
            enable = !on && may && !wsMay;
            disable = on && !wsOn;
        } else {
            // The mirror image of the SCSI case, with the roles of the two settings and the two
            // bits exchanged.
            enable = !wsOn && wsMay && !may;
            disable = wsOn && !on;
        }
    }
    OperationDescriptor d = driveDescriptor(r, m.type);
    d.actions = {{"ENABLE", enable}, {"DISABLE", disable}};
    // Neither member list below names a state.
    d.state.clear();
    if (m.allowedFirst)
        return answerDescriptor(response, d,
                                {"type", "subType", "isAllowed", "action", "isProgressAvailable", "isRebootRequired"});
    return answerDescriptor(response, d,
                            {"type", "subType", "action", "isAllowed", "isProgressAvailable", "isRebootRequired"});
}

// Performs ENABLE or DISABLE as a read-modify-write of the whole properties record: lock, read,
// check, change the operation's own fields in a copy, write the copy back.
Status unmapRequest(const BasePlugin& plugin, const RestParams& params, const json::Object& request,
                    json::Object& response, const UnmapMember& m)
{
    DriveRequest r(plugin, params, response);
    Status failed = OK;
    PropertyRecords records;
    if (!r.begin({CONTROLLER, ALLOWED}, failed)) return failed;
    // The record goes back whole: read afresh and held until written.
    const utils::WaitingLock<std::mutex> held(recordLock(Generation::GEN8, r.access.serverId(), r.access.controllerId(),
                                                         opcodes::gen8::GET_LD_PROPS, r.vdId));
    // The read must come after the lock. Otherwise a SCSI request and a write-same request on one
    // drive could both start from the same old record, and the later write would put back the old
    // value of the other's setting.
    const gen8::FreshRead fresh(r.table(), r.block(),
                                [&] { return readProperties(r, false, records, failed) ? 0 : 1; });
    // The lambda turns a failed read into 1, and readProperties has by then left the answer's
    // status in `failed`.
    if (fresh.status() != 0) return failed;
    const void* cur = records.current;
    const void* mod = records.changeable;
    // The copy is a full record, so fields this operation does not touch are written back as they
    // were read.
    unsigned char copy[lpr::SIZE];
    std::memcpy(copy, cur, sizeof copy);
    auto refused = [&]() {
        return answers::invalidId(response, BAD_REQUEST, "Operation is either not allowed or not supported");
    };
    const std::string action = actionOf(request);
    // The second properties record is not consulted here, which is why it was not asked for in the
    // read.
    if (!allSet(m, r.controller, si::supportScsiUnmap, si::supportScsiWsUnmap) ||
        !allSet(m, mod, lpr::unmapEnabled, lpr::wsUnmapEnabled))
        return refused();
    const bool on = get(cur, lpr::unmapEnabled) != 0, wsOn = get(cur, lpr::wsUnmapEnabled) != 0;
    const bool may = r.bit(ops::enableUnmap), wsMay = r.bit(ops::enableWsUnmap);
    // Stays false for an action text other than the two known ones, an empty one included, so such
    // a request is refused before anything is written.
    bool carried = false;
    if (action == "ENABLE") {
        // The combined ENABLE needs both settings off and both bits permitted: with unmap already
        // on and write-same off it is refused, while the write-same operation alone can still be
        // carried if its bit is set.
        carried = m.scsi && m.writeSame ? !on && !wsOn && may && wsMay : m.scsi ? !on && may : !wsOn && wsMay;
    } else if (action == "DISABLE") {
        carried = m.scsi && m.writeSame ? on && wsOn : true;
    }
    if (!carried) return refused();
    const std::uint64_t setting = action == "ENABLE" ? 1 : 0;
    // Only the operation's own fields change. Enabling write-same on a drive with unmap 1 and
    // write-same 0 writes 1 and 1.
    if (m.scsi) put(copy, lpr::unmapEnabled, setting);
    if (m.writeSame) put(copy, lpr::wsUnmapEnabled, setting);
    // The slot that delivered the current record now carries the changed one to the controller.
    r.block().results[0] = copy;
    r.block().secondId = r.vdId;
    const int status = r.table().setGen8LogicalDriveProperties(&r.block());
    // The copy lives on this function's stack, so the block must not keep pointing at it. It is
    // cleared before either outcome is handled, and so before the failure report is given the
    // block.
    r.block().results[0] = nullptr;
    if (status == 0) return answers::success(response);
    utils::formatted_log_t(ERROR, "VDOpsG8Plg:%1%:setGen8LogicalDriveProperties:nRetValue:%2%") % m.type % status;
    const ErrorHandler::Report report =
        ErrorHandler::failureReport(&r.block(), status, {NamedElement::VIRTUAL_DRIVE, r.vdId});
    // A change the controller takes only after a reboot is done, not failed.
    if (report.code == REBOOT_NEEDED) {
        // The status becomes a list of two entries, success with code 0 first and the reboot
        // notice second, and the value carries isRebootRequired for clients that look only there.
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
    // Any other failure is answered with the report's own code and text.
    answers::setStatus(response, report.code, report.text);
    return SERVER_ERROR;
}

}  // namespace

// The six handlers below differ only in the table row they pass and in whether they describe or
// perform. The work runs inside exceptionsAnswered, so that an exception becomes an answer in the
// same response object.
Status VirtualDriveOperationsGen8Plugin::getGen8VirtualDriveUnmap(const RestParams& params, const json::Object&,
                                                                  json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getGen8VirtualDriveUnmap");
    return answers::exceptionsAnswered(response, [&] { return unmapDescriptor(*this, params, response, UNMAP); });
}
// Unlike its GET counterpart it hands the request body on, since the action is read from there.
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
// Passes the row with both flags set, which selects the combined branches in the shared functions.
Status VirtualDriveOperationsGen8Plugin::getGen8VirtualDriveUnmapWriteSameUnmap(const RestParams& params,
                                                                                const json::Object&,
                                                                                json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getGen8VirtualDriveUnmapWriteSameUnmap");
    return answers::exceptionsAnswered(response,
                                       [&] { return unmapDescriptor(*this, params, response, BOTH_UNMAPS); });
}
// Both settings are changed in one record and sent in a single write, not by running the two
// single operations in turn.
Status VirtualDriveOperationsGen8Plugin::postGen8VirtualDriveUnmapWriteSameUnmap(const RestParams& params,
                                                                                 const json::Object& request,
                                                                                 json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "postGen8VirtualDriveUnmapWriteSameUnmap");
    return answers::exceptionsAnswered(response,
                                       [&] { return unmapRequest(*this, params, request, response, BOTH_UNMAPS); });
}

}  // namespace plugins
