// The erase of a Gen8 virtual drive in the kinds the drive offers, and the
// drive's report.

#include "libwebplugins/gen8/VirtualDriveOperationsGen8Plugin.h"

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
#include "libwebplugins/kit/OperationRules.h"
#include "libwebplugins/kit/RecordJson.h"
#include "libwebplugins/kit/RecordLock.h"
#include "libwebplugins/kit/ReportDownloads.h"
#include "libwebplugins/kit/SystemDrive.h"
#include "libwebplugins/kit/RouteActions.h"

namespace plugins {

using namespace vdops8;

namespace {

// Answers the ERASE and REPORT operations of one virtual drive, each as a descriptor of what may
// be done now and a request that does it. Each handler runs inside onDrive, which hands it a
// DriveRequest whose controller block carries both the input and the results of the calls. Both
// erase handlers build the offered kinds from the same controller list and put them through the
// same rule, so a START is judged as it was described. The report download reads the drive's own
// resource in process and hands its JSON over as a file.
struct EraseKind {
    std::uint8_t code;
    const char* word;
};
// The word is what clients see and send; the code is what the controller's entries carry. A code
// without a row here is neither listed nor started.
const EraseKind ERASE_KINDS[] = {{0, "SIMPLE"}, {1, "NORMAL"}, {2, "THOROUGH"}, {32, "SECURE"}};

const char* eraseWord(std::uint8_t code)
{
    for (const EraseKind& k : ERASE_KINDS)
        if (k.code == code) return k.word;
    // No word for the code. Callers must test for this before making a std::string of it, which a
    // null pointer does not allow.
    return nullptr;
}

// The erase kinds the drive offers, each entry of a kind this server
// names, in the list's order: what the descriptor lists, and all the
// request starts.
struct OfferedKind {
    // Points into the controller's list and is no copy, so it must be read before that list is
    // released or the block is used for another call.
    const unsigned char* entry;
    std::string word;
};
std::vector<OfferedKind> offeredKinds(const void* list)
{
    std::vector<OfferedKind> kinds;
    // A missing list gives no kinds, the same as an empty one.
    if (list == nullptr) return kinds;
    const ListView methods = gen8List(list, qx8_ld_erase_info::ENTRY_SIZE);
    for (std::uint32_t i = 0; i < methods.size(); ++i) {
        const char* word = eraseWord(std::uint8_t(get(methods[i], qx8_ld_erase_info::eraseType)));
        // One kind may appear twice, once for each value of isUnInterrupted. Both entries are
        // kept, so words in the result need not be unique.
        if (word != nullptr) kinds.push_back({methods[i], word});
    }
    return kinds;
}

}  // namespace

Status VirtualDriveOperationsGen8Plugin::getGen8VirtualDriveSecureErase(const RestParams& params, const json::Object&,
                                                                        json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getGen8VirtualDriveSecureErase");
    return onDrive(*this, params, response, {ALLOWED, PROGRESS}, [&](DriveRequest& r) {
        // Parallel arrays: position i of one belongs to position i of the other. Entries (0, flag
        // 0), (7, flag 0), (2, flag 1) give SIMPLE, THOROUGH and false, true, because code 7 has
        // no word and is left out of both.
        json::Array kinds, uninterrupted;
        // A failed read is no error for the descriptor: the arrays stay empty and the answer is
        // still written, without an offered START.
        if (r.table().getGen8LogicalDriveEraseInfo(&r.block()) == 0) {
            for (const OfferedKind& k : offeredKinds(r.block().results[0])) {
                kinds.Insert(json::String(k.word));
                uninterrupted.Insert(json::Boolean(get(k.entry, qx8_ld_erase_info::isUnInterrupted) != 0));
            }
        }
        OperationDescriptor d = driveDescriptor(r, "ERASE");
        d.parametersAt = OperationDescriptor::ParametersAt::BEFORE_PROPERTIES;
        // Asked only after the kinds are copied into the JSON arrays, since this call takes the
        // same block. It is set whether or not START is allowed, so a client can see that a start
        // will need confirming.
        d.parameters["isDestructive"] = systemdrive::holdsSystem(r.table(), r.block());
        const bool full = fullAccess(*this);
        d.actions = rules::gen8Erase(kinds.Size() != 0, r.bit(ops::startErase), r.bit(ops::stopErase));
        // The rule knows only the drive's state. A session without full access keeps the list of
        // actions but has each one marked as not allowed.
        for (OperationAction& a : d.actions) a.allowed = a.allowed && full;
        // Tested after the access check above, so a session that may not start an erase is not
        // shown the kinds either.
        if (rules::allows(d.actions, "START")) {
            d.parameters["eraseType"] = kinds;
            d.parameters["isUnInterrupted"] = uninterrupted;
        }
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
        const std::string action = actionOf(request);
        // A start writes over the drive: the system drive's confirmation
        // first, whatever the drive's state.
        json::Object parameters;
        // Remembered because a STOP may come without parameters, while a START without them is
        // refused further down.
        const bool given = body::read(request, "parameters", parameters) == body::READ;
        bool confirmed = false;
        // An absent or unreadable confirmation counts as false, so only an explicit true lets the
        // system drive be erased.
        if (!given || body::read(parameters, "isDestructive", confirmed) != body::READ) confirmed = false;
        if (action == "START" && systemdrive::holdsSystem(r.table(), r.block()) && !confirmed)
            return answers::osDriveNotErased(response);
        // The kinds as the descriptor reads them: a drive whose kinds do
        // not answer offers none, and no erase is started.
        const bool kindsRead = r.table().getGen8LogicalDriveEraseInfo(&r.block()) == 0;
        // The entries point into the list in results[0] and are read again while the record is
        // filled, so no other controller call may come in between.
        const std::vector<OfferedKind> offered =
            kindsRead ? offeredKinds(r.block().results[0]) : std::vector<OfferedKind>();
        if (!rules::allows(rules::gen8Erase(!offered.empty(), r.bit(ops::startErase), r.bit(ops::stopErase)), action))
            return answers::notAllowedFor(response, "ERASE");
        int status = 0;
        if (action == "START") {
            if (!given || parameters.Find("eraseType") == parameters.End())
                return answers::memberAbsent(response, "parameters.eraseType");
            bool uninterrupted = false, deleteAfter = false;
            // Both flags are optional: absent or unreadable, they fall back to false, which keeps
            // the drive after the erase and asks for the entry whose isUnInterrupted is 0.
            if (body::read(parameters, "deleteAfterErase", deleteAfter) != body::READ) deleteAfter = false;
            if (body::read(parameters, "isUnInterrupted", uninterrupted) != body::READ) uninterrupted = false;
            // Only a kind the descriptor lists is started, in any case of its letters ...
            std::vector<std::string> words;
            for (const OfferedKind& k : offered) words.push_back(k.word);
            Status refusal = BAD_REQUEST;
            // The result is an index into words, negative when the kind is refused; response and
            // refusal then hold the answer.
            const int named = routeactions::offeredKind(parameters, "eraseType", "parameters.eraseType", words,
                                                        response, refusal, routeactions::KindCase::ANY);
            if (named < 0) return refusal;
            // Zeroed first, so that a field not put below goes out as 0.
            unsigned char record[qx8_ld_erase_params::SIZE] = {};
            put(record, qx8_ld_erase_params::ldRef, r.ldRef());
            put(record, qx8_ld_erase_params::deleteAfterErase, deleteAfter ? 1 : 0);
            // ... and only in the interruptible form asked for.
            bool chosen = false;
            for (const OfferedKind& k : offered) {
                const unsigned char* entry = k.entry;
                // Matched by word and flag, not by taking offered[named], since a word may stand
                // there twice. With NORMAL/0 and NORMAL/1 offered, "normal" with isUnInterrupted
                // true skips the first entry and takes the second, sending type 1.
                if (k.word != words[std::size_t(named)] ||
                    get(entry, qx8_ld_erase_info::isUnInterrupted) != (uninterrupted ? 1u : 0u))
                    continue;
                const std::uint8_t type = std::uint8_t(get(entry, qx8_ld_erase_info::eraseType));
                put(record, qx8_ld_erase_params::eraseType, type);
                // The options come from the drive's own entry, not from the request, and are
                // reduced to 0 or 1.
                put(record, qx8_ld_erase_params::eraseOption1, get(entry, qx8_ld_erase_info::eraseOption1) ? 1 : 0);
                put(record, qx8_ld_erase_params::eraseOption2, get(entry, qx8_ld_erase_info::eraseOption2) ? 1 : 0);
                put(record, qx8_ld_erase_params::isUnInterrupted, uninterrupted ? 1 : 0);
                chosen = true;
                break;
            }
            // The kind is offered, but not in the form asked for; nothing has been sent yet.
            if (!chosen) return answers::invalidUriParameter(response);
            r.block().results[0] = record;
            status = r.table().startGen8LogicalDriveErase(&r.block());
            // The record is a local array, so the block must not keep its address once this branch
            // ends.
            r.block().results[0] = nullptr;
        } else {
            // STOP: the route takes no other word.
            status = r.table().stopGen8LogicalDriveErase(&r.block(), r.ldRef());
        }
        // Shared by start and stop: any status but 0 is a failed command.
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
        // Only the exact text "txt" changes the extension, and the content is the same JSON either
        // way. The query's text itself does not enter the file name.
        const std::string extension = queryText(command, "format") == "txt" ? ".txt" : ".log";
        const std::string uri = r.access.requestUri();
        // Cutting the operation off the request's URI leaves the drive's own:
        // ".../5/operations/REPORT" becomes ".../5". Without that segment the URI is used whole.
        const std::size_t cut = uri.find("/operations/REPORT");
        json::Object report;
        const Status driveStatus = inprocess::get(
            *this, utils::Conversion::trimPrefixURI(cut == std::string::npos ? uri : uri.substr(0, cut)), report, true);
        utils::formatted_log_t(DEBUG, "Test Logical Drive report httpStatus:%1%") % driveStatus;
        if (driveStatus != OK) return answers::failure(response);
        // A drive the controller lacks has nothing to report: its answer is not written.
        if (report.Find("value") == report.End()) {
            auto status = report.Find("status");
            // The drive's own status is passed on to say why there is no report, although the
            // inner request itself answered OK.
            if (status != report.End()) response["status"] = status->element;
            return NOT_FOUND;
        }
        // Named from the numeric id, so that no text of the client's becomes part of a file name.
        std::string fileName = "json_" + sasAddress + "_vd_" + std::to_string(r.vdId) + extension;
        // Lowers the whole name, hex digits of the address included. Drive 5 with format txt gives
        // a name ending in "_vd_5.txt".
        utils::StringHelper::to_lower(fileName);
        std::ostringstream text;
        json::Writer::Write(report, text);
        const std::string content = text.str();
        const downloads::ReportAnswer offered(r.access.serverId(), fileName, uri,
                                              uris::gen8Controller(r.access.serverId(),
                                                                                  r.access.controllerText()));
        // The content is complete before it is offered, so a failure here leaves only the log
        // entry and the failure answer.
        if (!downloads::offerReport(*command, offered, content, response)) {
            utils::formatted_log_t(ERROR, "VDOpsG8Plg:downloadVDReport:report not written:%1%") % fileName;
            return answers::failure(response);
        }
        return OK;
    });
}

}  // namespace plugins
