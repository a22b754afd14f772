// The maintenance and security operations of a Gen8 physical drive: erase,
// sanitize, security, reprovision with and without the drive's PSID, the
// initialization descriptor, the drive's logical units and its report.
//
// Every operation shares one skeleton (DriveOperation): the ids of the
// path, the parameter block, the standard readings of the controller and
// the drive (each record copied out of the command layer's cache as soon
// as it is returned), the descriptor and the report of a failed command.
// The handlers below only decide what is their own.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "libctlstore/Records.h"
#include "libjsonkeys/JsonConstants.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/StringHelper.h"
#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/gen8/DriveFit8.h"
#include "libwebplugins/gen8/DriveOperation8.h"
#include "libwebplugins/gen8/ErrorHandler.h"
#include "libwebplugins/gen8/PhysicalDiskGen8Kit.h"
#include "libwebplugins/gen8/PhysicalDiskGen8Plugin.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/ControllerRequest.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/OperationRules.h"
#include "libwebplugins/kit/ReportDownloads.h"

namespace plugins {

using namespace records;
using gen8::ControllerAccess8;
using gen8::Copy;
using gen8::DriveOperation;
using namespace gen8;
// Serves the GET and POST requests of one drive: a GET describes what could be started or stopped
// now, a POST reads the drive anew, decides by the same rules and sends the command. The
// DriveOperation handlers open first, then read the records they need, then decide; a step that
// fails returns its refusal or failure at once. Offer and refusal share mayErase, sanitizeRule and
// revertRule, so a change there reaches both sides. Commands take and return data through the
// result slots of one parameter block. The unit routes read through UnitReading, and the report
// download adds its own records to the drive's answer fetched in-process.
typedef PhysicalDiskGen8Plugin::Status Status;

namespace {

const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
const Status BAD_REQUEST = http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
const char* const NOT_RUNNING = "NOT-RUNNING";
const char* const ONGOING = "ONGOING";

// The firmware's codes of the operation running on a drive.
const std::uint8_t RUNNING_ERASE = 5, RUNNING_SANITIZE = 6;

// The methods of the two families, by the firmware's code.
struct Method {
    // Compared with the method byte of an entry in the drive's method list, and sent back
    // unchanged in the start request.
    std::uint8_t code;
    // The text clients see in the descriptor and must send back letter for letter in the POST.
    const char* name;
};
// The row order has no effect on an answer, since rows are looked up by code and descriptors
// follow the order of the drive's list. SECURE has code 32, away from 0 to 2, and the erase POST
// relies on that gap when it tests for `method <= 2`.
const Method ERASE_METHODS[] = {{32, "SECURE"}, {0, "SIMPLE"}, {1, "NORMAL"}, {2, "THOROUGH"}};
// No code here occurs in ERASE_METHODS. That lets one method list of the drive serve both
// families: an entry of the other family has no name in this table and is passed over.
const Method SANITIZE_METHODS[] = {{33, "OVERWRITE"}, {34, "BLOCK-ERASE"}, {35, "FREEZE-LOCK"}, {36, "ANTIFREEZE-LOCK"}};
// Must stay equal to the code of the "OVERWRITE" row, because handlers compare entry codes with
// this constant and request texts with that name.
const std::uint8_t OVERWRITE = 33;
// The largest count five bits can hold: 2^5 - 1 = 31.
const unsigned MOST_PASSES = 31;

// The array is taken by reference so that its length N comes from the type and the loop cannot run
// past the table. A code the table lacks gives nullptr, which callers use as the test for "not of
// this family".
template <std::size_t N>
const char* methodName(const Method (&methods)[N], std::uint8_t code)
{
    for (const Method& m : methods)
        if (m.code == code) return m.name;
    return nullptr;
}

// The first entry of the list whose method is the one named (exactly).
template <std::size_t N>
const Copy* matchingEntry(const DriveOperation& op, const Method (&methods)[N], const std::string& name)
{
    // The pointer returned points into op.eraseMethods, so it holds only as long as that list is
    // neither read again nor changed. When two entries carry the same method, the earlier one is
    // used.
    for (const Copy& entry : op.eraseMethods) {
        const char* entryName = methodName(methods, std::uint8_t(get(entry.data(), qx8_pd_erase_info::entry::method)));
        // The null test has to come first, as comparing a std::string with a null character
        // pointer is undefined.
        if (entryName != nullptr && name == entryName) return &entry;
    }
    return nullptr;
}

// Sends a start request for the chosen entry.
Status sendStart(DriveOperation& op, Copy& request)
{
    put(request.data(), vx8_array_header::kind, vx8_array_header::REGULAR);
    // Slot 0 carries the request into the command here, instead of a result out of it. It is
    // cleared right after the call because the buffer belongs to the calling handler, and the
    // block would otherwise keep a pointer to memory that ends with that handler.
    op.block().results[0] = request.data();
    const int status = op.table().startGen8PhysicalDiskErase(&op.block());
    op.block().results[0] = nullptr;
    // Any status other than 0 counts as a failed start; unlike the drive information read, there
    // is no accepted warning value.
    if (status != 0) {
        op.failed(status, "startGen8PDErase");
        return op.failure();
    }
    return answers::success(op.response());
}

// The valid record has the same layout as the data record, with a non-zero value in a field where
// the data may be used. Handlers ask this before they put a reference into a command, so that a
// meaningless number is not sent as a drive's reference.
bool referenceValid(const Copy& valid, const Field& reference) { return get(valid.data(), reference) != 0; }

// Whether the drive may start an erase or a sanitize at all, by its
// allowed operations and its facts (readFacts): a drive that holds a
// foreign configuration is changed only by its import or its clear, and
// one a host function's map holds is erased by nothing until a REMOVE
// through that function frees it.
bool mayErase(const DriveOperation& op)
{
    // The firmware's start bit for the secure erase governs the sanitize as well. The two other
    // tests can only take the permission away, so a drive with the bit set is still refused when
    // it is foreign or mapped.
    return op.allows(qx8_pd_allowed_ops::startSecureErase) && !op.foreign() && !op.mapped();
}

// The sanitize's rule, after readDrive, readAllowed and readProgress: its
// methods are read where the drive may start one, and a start is offered
// where it offers a sanitize method (a method list that cannot be read
// offers none) and no running operation writes the drive (`busy`, by the
// kit's rule: the POST refuses that start by name). Answers the method
// list read's status, 0 where it was not read.
int sanitizeRule(DriveOperation& op, bool busy, rules::Actions& rule)
{
    // The two early exits save a command: with a sanitize running or the drive busy, no start
    // could be offered, so the method list is not read and `offered` stays false. The returned 0
    // then means "not read", not "read and empty".
    const bool running = op.runningOperation() == RUNNING_SANITIZE;
    bool offered = false;
    int status = 0;
    if (!running && !busy && mayErase(op)) {
        status = op.readEraseMethods();
        // One entry of the sanitize family is enough. A drive that lists codes 0 and 34 is offered
        // because of 34 (BLOCK-ERASE); one that lists only 0 and 2 is not.
        for (const Copy& entry : op.eraseMethods)
            offered = offered ||
                      methodName(SANITIZE_METHODS, std::uint8_t(get(entry.data(), qx8_pd_erase_info::entry::method))) != nullptr;
    }
    rule = rules::gen8Sanitize(offered, running);
    return status;
}

}  // namespace

// ---- erase ----

Status PhysicalDiskGen8Plugin::getPhysicalDiskEraseOperation(const RestParams& params, const json::Object&,
                                                             json::Object& response)
{
    return answers::failureOnException(response, "PDGen8Pl::getPDEraseOp", [&]() -> Status {
        DriveOperation op(*this, params, response, "getPDEraseOp");
        if (!op.open()) return op.refusal();
        if (!op.readController()) return op.failure();
        op.debug("pQxCtrlStaticInfo->pdOperations.supportPDSecureErase", op.supportsEraseFamily());
        // Support is the controller's property, so it is settled before the drive is read at all.
        if (!op.supportsEraseFamily()) return answers::schemaValidation(response);
        if (!op.readDrive() || !op.readAllowed() || !op.readProgress()) return op.failure();
        op.debug("qx8PdProgress.auOperation", op.runningOperation());

        OperationDescriptor d = driveDescriptor(op, "ERASE", {"START", "STOP"});
        // Only an erase counts as running here. A sanitize has another code (6, not 5), so it
        // leads to the not-running branch, where the busy reading and mayErase decide.
        const bool running = op.runningOperation() == RUNNING_ERASE;
        bool destructive = false, busy = false;
        // The busy reading is skipped while an erase runs, because that branch offers no start and
        // does not look at `busy`.
        if (!running && !op.readBusy(busy)) return op.failure();
        if (running) {
            runningProgress(op, d);
            d.state = ONGOING;
            // The values are matched by position with the actions given to driveDescriptor: first
            // START, then STOP. While the erase runs, START is off and STOP follows the firmware's
            // own bit.
            if (fullAccess(*this)) allow(d, {false, op.allows(qx8_pd_allowed_ops::stopSecureErase)});
        } else {
            d.state = NOT_RUNNING;
            // The method list is read last, only when everything else would let a start through. A
            // failed read does not fail the GET; the descriptor then just shows no start, whereas
            // the POST reports the same failure.
            if (fullAccess(*this) && mayErase(op) && !busy && op.readEraseMethods() == 0) {
                json::Array types;
                std::vector<bool> uninterrupted;
                for (const Copy& entry : op.eraseMethods) {
                    const auto method = std::uint8_t(get(entry.data(), qx8_pd_erase_info::entry::method));
                    op.debug("ptrSecureInfoTemp->eraseType", method);
                    // Entries of the sanitize family have no name in this table and are left out.
                    // A list with codes 0, 33 and 2 gives "SIMPLE" and "THOROUGH".
                    if (const char* name = methodName(ERASE_METHODS, method)) types.Insert(name);
                    if (get(entry.data(), qx8_pd_erase_info::entry::uninterrupted) != 0) uninterrupted.push_back(true);
                }
                // Without a single erase method there is nothing a client could name in
                // "eraseType", so the descriptor keeps START off and its state NOT-RUNNING.
                if (types.Size() != 0) {
                    d.parameters["eraseType"] = types;
                    if (!uninterrupted.empty()) d.parameters["isUnInterrupted"] = booleans(uninterrupted);
                    allow(d, {true, false});
                    // An offered start goes out with an empty state; NOT-RUNNING stays only where
                    // no start is offered.
                    d.state.clear();
                    // The system question is asked only for an offered start. In the other cases
                    // isDestructive is false, as nothing can be started that would destroy
                    // anything.
                    destructive = op.holdsSystem();
                }
            }
        }
        d.suspended = op.suspended();
        d.parameters["isDestructive"] = destructive;
        return describe(op, d);
    });
}

Status PhysicalDiskGen8Plugin::postPhysicalDiskEraseOperation(const RestParams& params, const json::Object& request,
                                                              json::Object& response)
{
    // Permission is checked before anything is opened or read, so a caller without full access
    // causes no controller traffic and learns nothing about the drive.
    if (!fullAccess(*this)) return answers::insufficientPermission(response);
    return answers::failureOnException(response, "PDGen8Pl::postPDEraseOp", [&]() -> Status {
        namespace es = qx8_pd_erase_start;
        namespace ei = qx8_pd_erase_info::entry;
        DriveOperation op(*this, params, response, "postPDEraseOp");
        if (!op.open(DriveOperation::TABLE_FIRST)) return op.refusal();
        if (!op.readController()) return op.failure();
        if (!op.supportsEraseFamily()) return answers::schemaValidation(response);
        if (!op.readDrive() || !op.readAllowed()) return op.failure();

        const std::string action = strictText(request, "action");
        // Whether isUnInterrupted was given is kept apart from its value, because an absent member
        // and an explicit false lead to different paths below. The members are read before the
        // action is looked at, and START and STOP share this step.
        bool deleteAfterErase = false, uninterruptedGiven = false, uninterrupted = false, confirmed = false;
        if (given(request, "parameters")) {
            const json::Object& parameters = request["parameters"];
            confirmed = answerMembers::flag(parameters, {"isDestructive"});
            if (given(parameters, "deleteAfterErase")) {
                deleteAfterErase = static_cast<const json::Boolean&>(parameters["deleteAfterErase"]).Value();
                op.debug("Delete after erase is", deleteAfterErase);
            }
            uninterruptedGiven = given(parameters, "isUnInterrupted");
            uninterrupted = answerMembers::flag(parameters, {"isUnInterrupted"});
        }

        if (action == "START") {
            const json::Object& parameters = request["parameters"];
            const std::string eraseType = strictText(parameters, "eraseType");
            // The refusals go from the most telling to the plainest. mayErase would also be false
            // for a foreign or mapped drive, so asking it first would hide the reason behind a
            // bare "not allowed".
            if (op.foreign()) return op.foreignRefusal();
            Status refused = OK;
            if (op.refusesMapped(refused)) return refused;
            if (!mayErase(op)) return operationNotAllowed(response);
            if (op.refusesBusy(refused)) return refused;
            const int status = op.readEraseMethods();
            // Here the failed read is answered as a failure, since the client asked for an erase
            // and must learn that the command layer, not the drive's state, stopped it.
            if (status != 0) {
                op.failed(status, "getGen8PDEraseInfo");
                return op.failure();
            }
            if (op.eraseMethods.empty()) return operationNotAllowed(response);
            // The name is looked up in the drive's current list, not in the table alone:
            // "THOROUGH" is refused on a drive whose list has no entry with code 2.
            const Copy* entry = matchingEntry(op, ERASE_METHODS, eraseType);
            if (entry == nullptr) {
                op.debug("isEraseFound", 0);
                return operationNotAllowed(response);
            }
            const bool entryUninterrupted = get(entry->data(), ei::uninterrupted) != 0;
            // A client that gives the flag must match the entry. With an entry that has it set, a
            // request with false is refused, one with true passes, and one without the member
            // passes too and leaves the field of the start request at 0.
            if (uninterruptedGiven && uninterrupted != entryUninterrupted)
                return answers::uninterruptedNotSupported(response);
            if (!referenceValid(op.staticValid, qx8_pd_static_info::driveReference))
                return operationNotAllowed(response);
            // Asked after the checks of method and reference, so a request that could not start
            // anyway gets its own answer rather than a demand to confirm.
            if (op.holdsSystem() && !confirmed) return answers::osDriveNotErased(response);
            // The buffer starts out as zeros, so a field that is not put below is sent as 0.
            Copy start(es::SIZE, 0);
            put(start.data(), es::driveReference, get(op.staticInfo.data(), qx8_pd_static_info::driveReference));
            const auto method = std::uint8_t(get(entry->data(), ei::method));
            put(start.data(), es::method, method);
            // These three fields are filled for the codes 0, 1 and 2 (SIMPLE, NORMAL, THOROUGH).
            // With SECURE, code 32, they stay 0, and a deleteAfterErase the client gave is not
            // passed on.
            if (method <= 2) {
                put(start.data(), es::flag13, get(entry->data(), ei::flag13) != 0);
                put(start.data(), es::flag14, get(entry->data(), ei::flag14) != 0);
                put(start.data(), es::deleteAfterErase, deleteAfterErase);
            }
            if (uninterruptedGiven) put(start.data(), es::uninterrupted, uninterrupted);
            return sendStart(op, start);
        }
        // The stop depends on the firmware's bit alone; no running operation is read here. An
        // action that is neither START nor an allowed STOP falls through to the refusal at the
        // end.
        if (action == "STOP" && op.allows(qx8_pd_allowed_ops::stopSecureErase)) {
            if (!referenceValid(op.staticValid, qx8_pd_static_info::driveReference))
                return operationNotAllowed(response);
            // The stop takes the drive's reference as an argument, so unlike a start it needs no
            // request buffer in the block's slots.
            const int status = op.table().stopGen8PhysicalDiskErase(
                &op.block(), std::uint32_t(get(op.staticInfo.data(), qx8_pd_static_info::driveReference)));
            if (status != 0) {
                op.failed(status, "stopGen8PDErase");
                return op.failure();
            }
            return answers::success(response);
        }
        return operationNotAllowed(response);
    });
}

// ---- sanitize ----

Status PhysicalDiskGen8Plugin::getPhysicalDiskSanitizeOperation(const RestParams& params, const json::Object&,
                                                                json::Object& response)
{
    return answers::failureOnException(response, "PDGen8Pl::getPDSanitizeOp", [&]() -> Status {
        namespace ei = qx8_pd_erase_info::entry;
        DriveOperation op(*this, params, response, "getPDSanitizeOp");
        if (!op.open()) return op.refusal();
        if (!op.readController()) return op.failure();
        op.debug("pQxCtrlStaticInfo->pdOperations.supportPDSecureErase", op.supportsEraseFamily());
        if (!op.supportsEraseFamily()) return answers::schemaValidation(response);
        if (!op.readDrive() || !op.readAllowed() || !op.readProgress()) return op.failure();
        // A failed method list only shows the sanitize as not startable.
        bool busy = false;
        // Unlike the erase descriptor, this one reads the busy state even while a sanitize runs,
        // so a failure of that reading ends the request in both cases.
        if (!op.readBusy(busy)) return op.failure();
        rules::Actions rule;
        sanitizeRule(op, busy, rule);

        OperationDescriptor d = driveDescriptor(op, "SANITIZE", {"START", "STOP"});
        d.state = NOT_RUNNING;
        bool destructive = false;
        // The list of methods is not read while a sanitize runs (see sanitizeRule), which is why
        // the parameters are filled only in the other branch.
        if (op.runningOperation() == RUNNING_SANITIZE) {
            runningProgress(op, d);
            d.state = ONGOING;
        } else if (fullAccess(*this) && rules::allows(rule, "START")) {
            // These arrays are filled from the entries sanitizeRule left in op.eraseMethods; no
            // second read is made. The other branch condition guarantees that at least one entry
            // has a sanitize name, so "sanitizeType" is not empty here.
            json::Array types, counts;
            std::vector<bool> uninterrupted, invert;
            for (const Copy& entry : op.eraseMethods) {
                const auto method = std::uint8_t(get(entry.data(), ei::method));
                if (const char* name = methodName(SANITIZE_METHODS, method)) {
                    types.Insert(name);
                    // Pass count and inversion have a meaning for the overwrite alone. A count of
                    // 0 is not listed, since the entry then takes none; an entry with count 3 and
                    // inversion set adds 3 to the counts and true to the inversions.
                    if (method == OVERWRITE) {
                        const auto passes = unsigned(get(entry.data(), ei::passCount));
                        if (passes != 0) counts.Insert(passes);
                        invert.push_back(get(entry.data(), ei::invert) != 0);
                    }
                }
                if (get(entry.data(), ei::uninterrupted) != 0) uninterrupted.push_back(true);
            }
            d.parameters["sanitizeType"] = types;
            if (!uninterrupted.empty()) d.parameters["isUnInterrupted"] = booleans(uninterrupted);
            // Inversion is shown only together with a pass count. With no count listed, both
            // members are left out.
            if (counts.Size() != 0) {
                d.parameters["overWriteCount"] = counts;
                d.parameters["invert"] = booleans(invert);
            }
            // The rule is taken over whole, so the descriptor offers exactly what the POST checks
            // with rules::allows.
            d.actions = rule;
            destructive = op.holdsSystem();
        }
        d.suspended = op.suspended();
        d.parameters["isDestructive"] = destructive;
        return describe(op, d);
    });
}

Status PhysicalDiskGen8Plugin::postPhysicalDiskSanitizeOperation(const RestParams& params, const json::Object& request,
                                                                 json::Object& response)
{
    if (!fullAccess(*this)) return answers::insufficientPermission(response);
    return answers::failureOnException(response, "PDGen8Pl::postPDSanitizeOp", [&]() -> Status {
        namespace es = qx8_pd_erase_start;
        namespace ei = qx8_pd_erase_info::entry;
        DriveOperation op(*this, params, response, "postPDSanitizeOp");
        if (!op.open()) return op.refusal();
        if (!op.readController()) return op.failure();
        if (!op.supportsEraseFamily()) return answers::schemaValidation(response);
        if (!op.readDrive() || !op.readAllowed() || !op.readProgress() || !op.readFacts()) return op.failure();
        op.debug("qx8PdProgress.auOperation", op.runningOperation());
        rules::Actions rule;
        // `busy` is passed as false on purpose. With the true value the rule would simply not
        // offer the start, and the client would get a plain "not allowed"; this way the list is
        // read, the rule allows the start, and refusesBusy can then name what is in the way.
        const int methods = sanitizeRule(op, false, rule);
        // A 0 also comes back when the list was not read, for a running sanitize or a drive that
        // mayErase turns down. Those cases go on to the refusals below and are not taken for a
        // failed command.
        if (methods != 0) {
            op.failed(methods, "getGen8PDEraseInfo");
            return op.failure();
        }

        // What the descriptor does not offer (a second start while one
        // runs among it) is refused, and nothing is sent; a start on a
        // drive that holds a foreign configuration, or one the firmware
        // would take on a drive another operation writes, by name.
        const std::string action = strictText(request, "action");
        if (action == "START" && op.foreign()) return op.foreignRefusal();
        Status refused = OK;
        if (action == "START" && op.refusesMapped(refused)) return refused;
        // Busy is asked only for a start the rule allows, so a drive that offers no sanitize
        // method is answered "not allowed" whether or not something is writing it.
        if (action == "START" && rules::allows(rule, action) && op.refusesBusy(refused)) return refused;
        if (!rules::allows(rule, action)) return operationNotAllowed(response);
        const json::Object& parameters = request["parameters"];
        const std::string sanitizeType = strictText(parameters, "sanitizeType");
        const bool overwrite = sanitizeType == "OVERWRITE";
        const bool uninterruptedGiven = given(parameters, "AUSE");
        const bool uninterrupted = answerMembers::flag(parameters, {"AUSE"});
        const bool countGiven = given(parameters, "overWriteCount");
        unsigned passes = 0;
        if (countGiven) {
            // A pass count is a whole number from 1 to 31: the byte keeps
            // five bits, and anything else would send another count than
            // the one asked for.
            const double count = answerMembers::number(parameters, {"overWriteCount"});
            // The count is compared as a double before it is converted, because the conversion
            // would cut off a fraction or run out of range. So 0, 2.5 and 32 are refused and 1 and
            // 31 pass; a count beside a type other than OVERWRITE is refused whatever its value.
            if (!overwrite || count < 1 || count > MOST_PASSES || std::floor(count) != count)
                return answers::invalidUriParameter(response);
            passes = unsigned(count);
        }
        const bool invertGiven = given(parameters, "invert");
        // Giving the member at all is the mistake, so "invert": false beside BLOCK-ERASE is
        // refused just like true.
        if (invertGiven && !overwrite) return answers::invalidUriParameter(response);
        const bool invert = answerMembers::flag(parameters, {"invert"});

        // The sanitize names the drive by the reference in the dynamic record, so the flag comes
        // from the dynamic valid record. The static record's reference, which the erase uses, has
        // a flag of its own.
        if (!referenceValid(op.dynamicValid, qx8_pd_dynamic_info::jbodReference)) return operationNotAllowed(response);
        const Copy* entry = matchingEntry(op, SANITIZE_METHODS, sanitizeType);
        if (entry == nullptr) return operationNotAllowed(response);
        const bool entryUninterrupted = get(entry->data(), ei::uninterrupted) != 0;
        if (uninterruptedGiven && uninterrupted != entryUninterrupted) return answers::uninterruptedNotSupported(response);
        Copy start(es::SIZE, 0);
        put(start.data(), es::driveReference, get(op.dynamic.data(), qx8_pd_dynamic_info::jbodReference));
        const auto method = std::uint8_t(get(entry->data(), ei::method));
        if (method == OVERWRITE) {
            const bool takesCount = get(entry->data(), ei::passCount) != 0;
            const bool takesInvert = get(entry->data(), ei::invert) != 0;
            // The count and the inversion must be given exactly where the entry takes them. For an
            // entry with pass count 3 and no inversion, a request needs "overWriteCount" and must
            // not name "invert". The count sent is the client's, which need not be the entry's 3.
            if (takesCount != countGiven || takesInvert != invertGiven) return answers::invalidUriParameter(response);
            put(start.data(), es::passCount, passes);
            put(start.data(), es::invert, invert);
        }
        // These fields are set for every sanitize method, after the overwrite's own checks. The
        // two flags are copied from the drive's entry as 0 or 1, not taken from the client.
        put(start.data(), es::method, method);
        put(start.data(), es::flag13, get(entry->data(), ei::flag13) != 0);
        put(start.data(), es::flag14, get(entry->data(), ei::flag14) != 0);
        if (uninterruptedGiven) put(start.data(), es::uninterrupted, uninterrupted);
        // This is the last check before the command, so a client is asked to confirm only a
        // request that is otherwise complete.
        if (op.holdsSystem() && !answerMembers::flag(parameters, {"isDestructive"}))
            return answers::osDriveNotErased(response);
        return sendStart(op, start);
    });
}

// ---- security ----

Status PhysicalDiskGen8Plugin::getPhysicalDiskSecurityOperation(const RestParams& params, const json::Object&,
                                                                json::Object& response)
{
    return answers::failureOnException(response, "PDGen8Pl::getPDSecurityOp", [&]() -> Status {
        DriveOperation op(*this, params, response, "getPDSecurityOp");
        if (!op.open()) return op.refusal();
        // The drive's own records are not read: the descriptor needs just the controller, the
        // allowed operations and the busy state.
        if (!op.readController() || !op.readAllowed()) return op.failure();
        OperationDescriptor d = driveDescriptor(op, "SECURITY", {"ENABLE"});
        gen8::DriveFit fit(op.access(), op.controller.data());
        bool busy = false;
        // A failure of this reading belongs to `fit`, so its answer is returned and not
        // op.failure(), which speaks for the commands sent through `op`.
        if (!fit.busy(std::uint16_t(op.driveId()), busy)) return fit.failure();
        // Three conditions make up the single value for ENABLE. They are combined after the
        // readings, so a caller without full access still gets the descriptor, with the action
        // off.
        allow(d, {fullAccess(*this) && op.allows(qx8_pd_allowed_ops::enableSecurity) && !busy});
        // Enabling security takes no parameters, and the suspended member is dropped as well;
        // neither name is in the list of members written below.
        d.parametersAt = OperationDescriptor::ParametersAt::NOWHERE;
        d.suspended.reset();
        // This descriptor has always named its state last.
        d.state = "NONE";
        answers::success(response);
        // The list fixes both which members are written and their order, with "state" at the end.
        // This handler writes the value itself because the other descriptors' describe() takes no
        // such list.
        response["value"] = d.value({"type", "subType", "action", "isAllowed", "isRebootRequired", "isProgressAvailable", "state"});
        return OK;
    });
}

Status PhysicalDiskGen8Plugin::postPhysicalDiskSecurityOperation(const RestParams& params, const json::Object& request,
                                                                 json::Object& response)
{
    if (!fullAccess(*this)) return answers::insufficientPermission(response);
    return answers::failureOnException(response, "PDGen8Pl::postPDSecurityOp", [&]() -> Status {
        DriveOperation op(*this, params, response, "postPDSecurityOp");
        if (!op.open(DriveOperation::TABLE_FIRST)) return op.refusal();
        if (!op.readController() || !op.readControllerProperties() || !op.readDrive() || !op.readAllowed())
            return op.failure();
        const std::string action = strictText(request, "action");
        gen8::DriveFit fit(op.access(), op.controller.data());
        Status busy = http::HTTPCommand::HTTP_SUCCESS_OK;
        // The busy refusal comes ahead of the test of the action, so on a busy drive even an
        // unknown action is answered with what keeps the drive busy.
        if (fit.refusesBusy(std::uint16_t(op.driveId()), response, busy)) return busy;
        if (action != "ENABLE" || !op.allows(qx8_pd_allowed_ops::enableSecurity)) return operationNotAllowed(response);
        // secureGen8JbodDisk gets the JBOD reference from the dynamic record, so the validity is
        // taken from the dynamic record's counterpart.
        if (!referenceValid(op.dynamicValid, qx8_pd_dynamic_info::jbodReference)) return operationNotAllowed(response);
        const int status = op.table().secureGen8JbodDisk(
            &op.block(), std::uint32_t(get(op.dynamic.data(), qx8_pd_dynamic_info::jbodReference)));
        if (status != 0) {
            op.failed(status, "secureGen8JbodDisk");
            return op.failure();
        }
        return answers::success(response);
    });
}

// ---- reprovision, with and without the PSID ----

namespace {

// The rule of both reprovisions beside the drive's own bit: a revert to
// the factory's security erases the drive whatever it holds, so it starts
// only on one that holds no one else's data (drivefit::judgeOverwrite); a
// locked drive may be reverted, its lock goes with its data. The
// descriptor's offer and the POST's refusal both come from here. False
// with the failure answered into `failed`.
bool revertRule(DriveOperation& op, drivefit::Verdict& verdict, Status& failed)
{
    // The verdict is judged from the facts, so they must be read first. `verdict` is left
    // untouched on failure; callers must look at the return value before they use it.
    if (!op.readFacts()) {
        failed = op.failure();
        return false;
    }
    verdict = drivefit::judgeOverwrite(op.facts(), false);
    return true;
}

// The descriptor of both reprovisions: one destructive start, allowed by
// the drive's own bit for each and by their rule, on no drive that holds
// a foreign configuration (only its import or its clear changes it).
Status describeReprovision(PhysicalDiskGen8Plugin& plugin, DriveOperation& op, const char* type, const Field& bit)
{
    // The caller must have opened the operation already. What differs between the two reprovisions
    // comes in as arguments: the type named in the descriptor and the allowed-operations bit that
    // governs it.
    if (!op.readController()) return op.failure();
    op.debug("pQxCtrlStaticInfo->pdOperations.supportPDSecureErase", op.supportsEraseFamily());
    if (!op.supportsEraseFamily()) return answers::schemaValidation(op.response());
    if (!op.readDrive() || !op.readAllowed() || !op.readProgress()) return op.failure();
    drivefit::Verdict verdict;
    Status failed = OK;
    // The facts are read only when the drive's bit is set. Without the bit `verdict` keeps its
    // default, which does no harm, because op.allows(bit) in the next condition is false as well
    // and comes before it.
    if (op.allows(bit) && !revertRule(op, verdict, failed)) return failed;
    const bool allowed = fullAccess(plugin) && op.allows(bit) && !op.foreign() && verdict.fits();
    OperationDescriptor d = driveDescriptor(op, type, {"START"});
    allow(d, {allowed});
    // An allowed reprovision counts as destructive on any drive, not just on one that holds a
    // system as with the erase, since a revert erases whatever the drive holds.
    d.parameters["isDestructive"] = allowed;
    d.state = NOT_RUNNING;
    d.suspended = op.suspended();
    return describe(op, d);
}

// The readings and the rule of both reprovision POSTs; false with the
// answer written when the request ends here. A start the rule refuses
// names the drive and why, before the drive's own bit is asked: the
// firmware clears that bit for most of what the rule refuses (a member, a
// spare), and the rule's reason tells more.
bool startReprovision(DriveOperation& op, const json::Object& request, Status& answer)
{
    // The comma expression stores the answer for the caller and then returns false; the assignment
    // binds tighter than the comma. `answer` is written on each path that returns false.
    if (!op.readController()) return answer = op.failure(), false;
    if (!op.supportsEraseFamily()) return answer = answers::schemaValidation(op.response()), false;
    if (!op.readDrive() || !op.readAllowed()) return answer = op.failure(), false;
    const std::string action = strictText(request, "action");
    op.debug("strStartAction", action == "START");
    if (action == "START" && op.foreign()) return answer = op.foreignRefusal(), false;
    // The facts are read and judged for START alone. Another action skips this and is refused by
    // the caller.
    if (action == "START") {
        drivefit::Verdict verdict;
        if (!revertRule(op, verdict, answer)) return false;
        if (!verdict.fits())
            return answer = drivefit::refuse(op.response(), std::uint16_t(op.driveId()), verdict, drivefit::Place()),
                   false;
    }
    // True means only that nothing speaks against going on. The action, the drive's own bit and
    // the reference are still unchecked, and both callers must test them before they send the
    // command.
    return true;
}

// A reprovision of a drive the host sees that may hold its system, asked
// without "isDestructive": true among its parameters: true with the
// refusal answered (5051), before anything is sent.
bool refusesSystem(DriveOperation& op, const json::Object& request, Status& answer)
{
    // The presence of "parameters" is tested first, so a request without any counts as not
    // confirmed instead of being read as an object it does not have.
    const bool confirmed = given(request, "parameters") &&
                           answerMembers::flag(static_cast<const json::Object&>(request["parameters"]), {"isDestructive"});
    // With the confirmation given, the system question is not asked at all, thanks to the short
    // circuit.
    if (confirmed || !op.holdsSystem()) return false;
    answer = answers::osDriveNotErased(op.response());
    return true;
}

}  // namespace

Status PhysicalDiskGen8Plugin::getPhysicalDiskReprovisionOperation(const RestParams& params, const json::Object&,
                                                                   json::Object& response)
{
    return answers::failureOnException(response, "PDGen8Pl::getPDReprovisionOp", [&]() -> Status {
        DriveOperation op(*this, params, response, "getPDReprovisionOp");
        if (!op.open()) return op.refusal();
        return describeReprovision(*this, op, "REPROVISION", qx8_pd_allowed_ops::reprovision);
    });
}

Status PhysicalDiskGen8Plugin::postPhysicalDiskReprovisionOperation(const RestParams& params,
                                                                    const json::Object& request,
                                                                    json::Object& response)
{
    if (!fullAccess(*this)) return answers::insufficientPermission(response);
    return answers::failureOnException(response, "PDGen8Pl::postPDReprovisionOp", [&]() -> Status {
        DriveOperation op(*this, params, response, "postPDReprovisionOp");
        if (!op.open(DriveOperation::TABLE_FIRST)) return op.refusal();
        Status answer = OK;
        if (!startReprovision(op, request, answer)) return answer;
        // This test also catches an action other than START, which startReprovision lets through.
        // The bit is the one the descriptor was built with, so a POST starts nothing that the GET
        // would show as off for that reason.
        if (strictText(request, "action") != "START" || !op.allows(qx8_pd_allowed_ops::reprovision) ||
            !referenceValid(op.staticValid, qx8_pd_static_info::driveReference))
            return operationNotAllowed(response);
        if (refusesSystem(op, request, answer)) return answer;
        // The last argument is 0 for the reprovision without a PSID. The handler with a PSID calls
        // the same command with 1 and a key buffer in slot 1; this one puts nothing there.
        const int status = op.table().startGen8PhysicalDiskReprovision(
            &op.block(), std::uint32_t(get(op.staticInfo.data(), qx8_pd_static_info::driveReference)), 0);
        if (status != 0) {
            op.failed(status, "startGen8PDReprovision");
            return op.failure();
        }
        return answers::success(response);
    });
}

Status PhysicalDiskGen8Plugin::getPhysicalDiskReprovisionWithPSIDOperation(const RestParams& params,
                                                                           const json::Object&,
                                                                           json::Object& response)
{
    return answers::failureOnException(response, "PDGen8Pl::getPDReprovisionOpWithPSID", [&]() -> Status {
        DriveOperation op(*this, params, response, "getPDReprovisionOpWithPSID");
        if (!op.open()) return op.refusal();
        // Same rule and same descriptor as the plain reprovision, but governed by a bit of its
        // own, so a drive may offer either one without the other.
        return describeReprovision(*this, op, "REPROVISION-BY-PSID", qx8_pd_allowed_ops::reprovisionByPsid);
    });
}

namespace {

// The key buffer of one reprovision by PSID, wiped when the call is over
// so that no copy of the PSID outlives the request's own.
class PsidKey {
public:
    explicit PsidKey(const std::string& psid) : m_bytes(qx8_psid_key::SIZE, 0)
    {
        // The buffer is zeroed and has a fixed size, so the copy is limited to LONGEST bytes, and
        // the length field holds the number really copied. For a PSID three characters longer than
        // LONGEST, the length says LONGEST and the last three are not in the buffer.
        const std::size_t n = std::min<std::size_t>(psid.size(), qx8_psid_key::LONGEST);
        put(m_bytes.data(), qx8_psid_key::length, n);
        std::memcpy(m_bytes.data() + qx8_psid_key::text.offset, psid.data(), n);
    }
    ~PsidKey()
    {
        // Writing through a volatile pointer matters: plain stores to memory that is about to be
        // freed may be dropped by the compiler, and the PSID would stay in the released heap
        // block.
        volatile unsigned char* p = m_bytes.data();
        for (std::size_t i = 0; i < m_bytes.size(); ++i) p[i] = 0;
    }
    // Copying is forbidden so that the key bytes exist in one buffer, which the one destructor
    // wipes.
    PsidKey(const PsidKey&) = delete;
    PsidKey& operator=(const PsidKey&) = delete;
    // The pointer is good only while the object lives, so the command must return before the key
    // goes out of scope.
    void* data() { return m_bytes.data(); }

private:
    std::vector<unsigned char> m_bytes;
};

}  // namespace

Status PhysicalDiskGen8Plugin::postPhysicalDiskReprovisionWIthPSIDOperation(const RestParams& params,
                                                                            const json::Object& request,
                                                                            json::Object& response)
{
    if (!fullAccess(*this)) return answers::insufficientPermission(response);
    return answers::failureOnException(response, "PDGen8Pl::postPDReprovisionOpWithPSID", [&]() -> Status {
        DriveOperation op(*this, params, response, "postPDReprovisionOpWithPSID");
        if (!op.open(DriveOperation::TABLE_FIRST)) return op.refusal();
        Status answer = OK;
        if (!startReprovision(op, request, answer)) return answer;
        const json::Object& parameters = request["parameters"];
        // Refused as a bad parameter before the text is taken out of the request, so at this point
        // there is no local copy of the PSID to deal with.
        if (!given(parameters, "verification")) return answers::invalidUriParameter(response);
        std::string psid = answerMembers::text(parameters, {"verification"});
        // An empty PSID is refused here along with the wrong action, the missing bit and the
        // unusable reference, so no key of length 0 is sent.
        if (strictText(request, "action") != "START" || !op.allows(qx8_pd_allowed_ops::reprovisionByPsid) ||
            psid.empty() || !referenceValid(op.staticValid, qx8_pd_static_info::driveReference)) {
            std::fill(psid.begin(), psid.end(), '\0');
            return operationNotAllowed(response);
        }
        if (refusesSystem(op, request, answer)) {
            std::fill(psid.begin(), psid.end(), '\0');
            return answer;
        }
        int status = 0;
        {
            // The inner braces bound the life of the key: it is built right before the call and
            // destroyed as soon as the status is known, before any failure is reported.
            PsidKey key(psid);
            std::fill(psid.begin(), psid.end(), '\0');
            op.block().results[1] = key.data();
            status = op.table().startGen8PhysicalDiskReprovision(
                &op.block(), std::uint32_t(get(op.staticInfo.data(), qx8_pd_static_info::driveReference)), 1);
            // Slot 1 is cleared inside the braces, ahead of the destructor, so that the block
            // holds no pointer to the freed key when later code uses it.
            op.block().results[1] = nullptr;
        }
        if (status != 0) {
            op.failed(status, "startGen8PDReprovision");
            return op.failure();
        }
        return answers::success(response);
    });
}

// ---- initialization ----
// A Gen8 drive offers no initialization: the descriptor allows none of its
// actions, and a POST for a drive the command layer knows is refused as an
// operation that is not allowed, with the refusal's own HTTP status.

Status PhysicalDiskGen8Plugin::getPhysicalDiskInitOp(const RestParams& params, const json::Object&,
                                                     json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        DriveOperation op(*this, params, response, "getPDInitOp");
        if (!op.open()) return op.refusal();
        if (!op.readDrive()) return op.failure();
        // No allow() follows for these five actions, so each keeps the value the descriptor starts
        // with.
        OperationDescriptor d = driveDescriptor(op, "INITIALIZATION", {"START", "STOP", "FAST", "RESUME", "PAUSE"});
        d.parametersAt = OperationDescriptor::ParametersAt::NOWHERE;
        d.suspended.reset();
        // This descriptor has always named its state last.
        d.state = NOT_RUNNING;
        answers::success(response);
        response["value"] = d.value({"type", "subType", "action", "isAllowed", "isRebootRequired", "isProgressAvailable", "state"});
        return OK;
    });
}

Status PhysicalDiskGen8Plugin::postPhysicalDiskInitOp(const RestParams& params, const json::Object&,
                                                      json::Object& response)
{
    if (!fullAccess(*this)) return answers::insufficientPermission(response);
    return answers::exceptionsAnswered(response, [&]() -> Status {
        DriveOperation op(*this, params, response, "postPDInitOp");
        if (!op.open()) return op.refusal();
        // The drive is read although nothing is done with the record: it makes an unreadable drive
        // answer with its own failure, and leaves the refusal below for drives that exist.
        if (!op.readDrive()) return op.failure();
        return operationNotAllowed(response);
    });
}

// ---- logical units ----

namespace {

// The firmware's answer that asks for the LUN reading to be sent again.
const int RETRY_LUN_READING = 8;

// The readings both LUN routes make, with the accepted results that are
// not 0 kept as warnings behind the success entry.
class UnitReading {
public:
    // Keeps a reference to the operation, which must be open and must outlive this object. No
    // command is sent until read() is called.
    UnitReading(DriveOperation& op, const char* route) : m_op(op), m_route(route) {}

    bool read()
    {
        if (!m_op.readController()) return false;
        // The drive id is written into the block again before each command instead of relying on
        // the previous command having left it there.
        m_op.block().secondId = m_op.driveId();
        int status = m_op.table().getGen8PhysicalDriveInfo(&m_op.block());
        // Two commands, two limits: here 0 is success, 1 is accepted with a warning and anything
        // above fails, while the LUN reading further down accepts 2 as well.
        if (status > 1) return m_op.failed(status, "getGen8PDInfo");
        if (status == 1) warn(status);
        const _COMMAND_HELPER_8_PARAMETERS& b = m_op.block();
        m_op.staticInfo = copyOf(b.results[PD_STATIC], qx8_pd_static_info::SIZE);
        m_op.staticValid = copyOf(b.results[PD_STATIC_VALID], qx8_pd_static_info::SIZE);
        m_op.dynamic = copyOf(b.results[PD_DYNAMIC], qx8_pd_dynamic_info::SIZE);
        m_op.block().secondId = m_op.driveId();
        status = m_op.table().getGen8PhysicalDriveLunsInfo(&m_op.block());
        if (status == 1 || status == 2) warn(status);
        // At most two repeats, so the LUN command is sent three times at the outside. Any status
        // other than 8 ends the loop early; if the third try still gives 8, the test for more than
        // 2 below makes it a failure.
        for (int retry = 0; retry < 2 && status == RETRY_LUN_READING; ++retry) {
            utils::formatted_log_t(ERROR, "PDGen8Pl::fillPDResp:%1%:nRetValue = QX8_INFO_RC_SCSI_CMD_FAILED_RETRY : %2% ") %
                m_route % status;
            m_op.block().secondId = m_op.driveId();
            status = m_op.table().getGen8PhysicalDriveLunsInfo(&m_op.block());
        }
        if (status > 2) return m_op.failed(status, "getGen8PDLunsInfo");
        namespace au = qx8_pd_au_info;
        const void* units = m_op.block().results[1];
        const void* valid = m_op.block().results[6];
        const void* functions = m_op.block().results[7];
        // Copies are cut to the elements each list holds whole, so that a
        // count beyond its list reads nothing past it.
        const ListView unitList = gen8List(units, au::entry::SIZE), validList = gen8List(valid, au::entry::SIZE),
                       functionList = gen8List(functions, qx8_pd_au_ctrl_func::entry::SIZE);
        // Without a list of valid flags no unit is shown, since nothing would say which fields may
        // be used. Otherwise the unit list sets the number.
        const std::uint32_t n = validList.size() == 0 ? 0 : unitList.size();
        // unit() steps by the fixed entry size, so a list whose stride differs could not be
        // indexed rightly; it is treated as having no units, and read() still succeeds.
        if (n != 0 && unitList.stride() == au::entry::SIZE) {
            m_units = copyOf(units, au::sizeFor(n));
            m_valid = copyOf(valid, au::sizeFor(std::min(n, validList.size())));
            // Padding with zeros marks fields as not valid. With four units but flags for three,
            // three sets are copied and the fourth unit gets flags of 0, so the index of each unit
            // stays inside the copy.
            m_valid.resize(au::sizeFor(n), 0);
            // The functions may be fewer than the units, so this copy is cut to its own list and,
            // unlike the flags, not padded.
            const std::uint32_t f = std::min(n, functionList.size());
            m_functions = copyOf(functions, qx8_pd_au_ctrl_func::sizeFor(f));
            m_count = n;
        }
        return true;
    }

    std::uint32_t count() const { return m_count; }
    // The index must be below count(); nothing is checked here. The pointer leads into m_units, so
    // it holds until the next read().
    const unsigned char* unit(std::uint32_t i) const
    {
        return m_units.data() + qx8_pd_au_info::FIRST + qx8_pd_au_info::entry::SIZE * i;
    }
    // Both LUN routes ask this before they list units: with the interface type not valid, object()
    // would pass a meaningless type to the shared filler.
    bool interfaceKnown() const { return get(m_op.staticValid.data(), qx8_pd_static_info::interfaceType) != 0; }

    // The unit's object, its "properties" by the shared filler.
    json::Object object(std::uint64_t id, const std::string& self) const
    {
        const unsigned char* c = m_op.controller.data();
        // The state is passed on only when the drive reports at least one logical unit; otherwise
        // the filler gets 0.
        const std::uint16_t state = get(m_op.dynamic.data(), qx8_pd_dynamic_info::lunCount) != 0
                                        ? std::uint16_t(get(m_op.dynamic.data(), qx8_pd_dynamic_info::state))
                                        : 0;
        json::Object unit;
        // The copied lists are handed over whole, and the id tells the filler which unit is meant.
        // An empty functions copy is passed as a null pointer, not as a pointer to no bytes.
        PhysicalDiskGen8Plugin::populateLunInfo(
            std::uint32_t(get(c, qx8_ctrl_static_info::reportsUnitWriteCache)),
            std::uint8_t(get(m_op.staticInfo.data(), qx8_pd_static_info::interfaceType)), state,
            get(c, qx8_ctrl_static_info::sizesInBase10) ? 10 : 2, unit, m_units.data(), m_valid.data(),
            m_functions.empty() ? nullptr : m_functions.data(), id);
        unit["self"] = elementLink(self, "LUN");
        json::Object uris;
        uris["physicalDevice"] = m_op.driveUri();
        unit["uris"] = uris;
        return unit;
    }

    // "status": success first, then the warnings.
    void writeStatus(json::Object& response) const
    {
        // success() must come first: the loop appends to the "status" array, and the warnings have
        // to stand behind the success entry.
        answers::success(response);
        json::Array& status = response["status"];
        for (const ErrorHandler::Report& w : m_warnings) {
            json::Object entry;
            entry["code"] = double(w.code);
            entry["description"] = w.text;
            status.Insert(entry);
        }
    }

private:
    void warn(int status)
    {
        // The report is made right away, from the block as this command left it; the next command
        // on the same block would change what it is built from.
        m_warnings.push_back(ErrorHandler::failureReport(&m_op.block(), status,
                                                         {NamedElement::PHYSICAL_DRIVE, m_op.driveId()}));
    }

    DriveOperation& m_op;
    const char* m_route;
    std::vector<ErrorHandler::Report> m_warnings;
    // The copies belong to this object, so units can still be read after further commands have
    // gone through the block.
    Copy m_units, m_valid, m_functions;
    // Stays 0 when the lists are missing or unusable, so the loops over the units do nothing and
    // the answer is a success without units.
    std::uint32_t m_count = 0;
};

}  // namespace

Status PhysicalDiskGen8Plugin::getLunListForPD(const RestParams& params, const json::Object&, json::Object& response)
{
    return answers::failureOnException(response, "PDGen8Pl::getLunListForPD", [&]() -> Status {
        DriveOperation op(*this, params, response, "getLunListForPD");
        if (!op.open()) return op.refusal();
        UnitReading reading(op, "getLunListForPD");
        if (!reading.read()) return op.failure();
        json::Array values;
        if (reading.interfaceKnown())
            for (std::uint32_t i = 0; i < reading.count(); ++i) {
                // The id is worked out from the unit's record and its position. Entries without
                // one are skipped, so "count" can be lower than reading.count().
                const std::uint64_t id = gen8::logicalUnitId(reading.unit(i), i);
                if (id == gen8::NO_UNIT_ID) continue;
                values.Insert(reading.object(id, op.driveUri() + "/luns/" + std::to_string(id)));
            }
        // The answer is put together aside and assigned at the end, replacing whatever `response`
        // held.
        json::Object answer;
        answer["values"] = values;
        answer["count"] = double(values.Size());
        reading.writeStatus(answer);
        response = answer;
        return OK;
    });
}

Status PhysicalDiskGen8Plugin::getLunInfoForPD(const RestParams& params, const json::Object&, json::Object& response)
{
    return answers::failureOnException(response, "PDGen8Pl::getLunInfoForPD", [&]() -> Status {
        DriveOperation op(*this, params, response, "getLunInfoForPD");
        if (!op.open()) return op.refusal();
        std::uint32_t lunId = 0;
        // An id that does not parse is answered with 404 before UnitReading sends a command.
        if (!parseElementId(pathParameter(params, "{lun_id}"), 32, lunId))
            return answers::schemaValidation(response, http::HTTPCommand::HTTP_CLIENT_ERROR_NOT_FOUND);
        UnitReading reading(op, "getLunInfoForPD");
        if (!reading.read()) return op.failure();
        json::Object answer;
        if (reading.interfaceKnown())
            for (std::uint32_t i = 0; i < reading.count(); ++i) {
                // The id is computed the same way as in the list, so the ids and links found there
                // lead back to the same unit here. If no unit matches, "value" is left out and the
                // status still reports success.
                if (gen8::logicalUnitId(reading.unit(i), i) != lunId) continue;
                answer["value"] = reading.object(lunId, op.selfUri());
                break;
            }
        reading.writeStatus(answer);
        response = answer;
        return OK;
    });
}

// ---- report ----

namespace {

const char* const REPORT_OPERATION = "/operations/REPORT";

std::string beforeReport(const std::string& uri)
{
    // Cuts the URI at the first match: "/x/5/operations/REPORT" becomes "/x/5". A URI without that
    // part is returned whole.
    const std::size_t at = uri.find(REPORT_OPERATION);
    return at == std::string::npos ? uri : uri.substr(0, at);
}

std::string hexText(std::uint64_t value)
{
    static const char DIGITS[] = "0123456789abcdef";
    std::string digits;
    // The digits come out lowest first, so each is put in front. The loop body runs before the
    // test, so 0 gives "0x0" and not a bare "0x"; 31 gives "0x1f". There is no padding with zeros,
    // which matters where the text is compared with an address.
    do {
        digits.insert(digits.begin(), DIGITS[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    return "0x" + digits;
}

json::Object& objectMember(json::Object& o, const char* name)
{
    // A member that is missing or of another type is replaced by an empty object, so the caller
    // can add to the reference returned without a check. The text or number that was there is
    // lost.
    json::UnknownElement& e = o[name];
    if (e.type() != json::Type::Object) e = json::Object();
    return e;
}

// The members the report adds to the drive's own answer, from the records
// the drive information returned; a member the answer has is replaced.
struct ReportRecords {
    // These are references, so the records must outlive this object; the download handler keeps
    // them as locals for that reason.
    const Copy &staticInfo, &staticValid, &roles, &dynamic, &dynamicValid, &paths;
    bool wearGauge;

    // Asks the valid record for the same field. The functions below use it to leave a member out
    // instead of reporting a number that means nothing.
    bool staticValidFor(const Field& f) const { return get(staticValid.data(), f) != 0; }
    bool dynamicValidFor(const Field& f) const { return get(dynamicValid.data(), f) != 0; }
    bool flag(const Copy& record, const Field& f) const { return get(record.data(), f) != 0; }
};

void addDriveMembers(json::Object& p, const ReportRecords& r)
{
    namespace st = qx8_pd_static_info;
    namespace dy = qx8_pd_dynamic_info;
    if (r.staticValidFor(st::t10RebuildAssist)) p["supportT10RebuildAssist"] = r.flag(r.staticInfo, st::t10RebuildAssist);
    if (r.staticValidFor(st::t10PowerModes)) p["t10PowerModeSupported"] = r.flag(r.staticInfo, st::t10PowerModes);
    if (r.staticValidFor(st::reducedInfoType))
        p["reducedInfoType"] = double(get(r.staticInfo.data(), st::reducedInfoType));
    // The member has two types: a size of 0 is written as false, any other size as a number.
    if (r.staticValidFor(st::maxDataTransferSize)) {
        const auto size = get(r.staticInfo.data(), st::maxDataTransferSize);
        if (size == 0)
            p["maxDataTransferSize"] = false;
        else
            p["maxDataTransferSize"] = double(size);
    }

    // Each path the drive answer lists learns whether its information is
    // valid, matched by its SAS address.
    json::Array paths;
    // Works on a copy of the array. An answer whose "paths" is not an array leaves the copy empty,
    // and the member is then not touched.
    auto listed = p.Find("paths");
    if (listed != p.End() && listed->element.type() == json::Type::Array) paths = listed->element;
    for (json::UnknownElement& entry : paths) {
        if (entry.type() != json::Type::Object) continue;
        json::Object& path = entry;
        const std::string address = answerMembers::text(path, {"sasAddresses"});
        namespace pi = qx8_pd_path_info;
        const void* list = r.paths.empty() ? nullptr : r.paths.data();
        if (list == nullptr) continue;
        // The view is limited by the size of the copied buffer, so a count in the list's header
        // that is too high does not lead past its end.
        const ListView view(list, r.paths.size(), lists::GEN8_ARRAY, pi::entry::SIZE);
        for (std::uint32_t i = 0; i < gen8Present(view); ++i) {
            const unsigned char* e = view[i];
            // Compared as text, so hexText has to write an address just as the drive answer does,
            // in lower case with "0x" in front. A path that matches no record gets no
            // isPathInfoValid at all.
            if (hexText(get(e, pi::entry::sasAddress)) == address)
                path["isPathInfoValid"] = get(e, pi::entry::valid) != 0;
        }
    }
    // A missing member is added as an empty array, while one that is there but empty or of another
    // type is left as it was.
    if (paths.Size() != 0 || listed == p.End()) p["paths"] = paths;

    if (r.dynamicValidFor(dy::widePortCapable)) p["widePortCapable"] = r.flag(r.dynamic, dy::widePortCapable);
    if (r.dynamicValidFor(dy::foreignImportError))
        p["foreignImportErr"] = double(get(r.dynamic.data(), dy::foreignImportError));
    const struct {
        const Field& field;
        const char* name;
    } SECURITY[] = {{dy::needsEKM, "needsEKM"},
                    {dy::securedByEKM, "securedByEKM"},
                    {dy::authLockedOut, "authLockedOut"},
                    {dy::makersAuthority, "makersAuthority"}};
    // objectMember is called only for a valid field, so an answer without "security" gains that
    // object only when there is something to put in it.
    for (const auto& s : SECURITY)
        if (r.dynamicValidFor(s.field)) objectMember(p, "security")[s.name] = r.flag(r.dynamic, s.field);

    const bool solidState = r.staticValidFor(st::mediaType) && get(r.staticInfo.data(), st::mediaType) == st::MEDIA_SSD;
    // Needs three things at once: a controller that supports the wear gauge, a medium known to be
    // solid state, and a valid field. An invalid media type counts as not solid state.
    if (r.wearGauge && solidState && r.dynamicValidFor(dy::ssdPowerOnHours)) {
        const auto hours = get(r.dynamic.data(), dy::ssdPowerOnHours);
        // With all bits set there is no number of hours to show, so the text "N/A" is written.
        if (hours == 0xFFFFFFFFu)
            p["ssdPowerOnHours"] = "N/A";
        else
            p["ssdPowerOnHours"] = double(hours);
    }
    if (r.wearGauge && solidState && r.dynamicValidFor(dy::ssdPercentUsed)) {
        const auto used = get(r.dynamic.data(), dy::ssdPercentUsed);
        json::Object percent;
        // Same idea in one byte: 0xFF gives "N/A" without a unit, while 12 gives the value 12 with
        // the unit "%".
        if (used == 0xFF) {
            percent["value"] = "N/A";
        } else {
            percent["value"] = double(used);
            percent["unit"] = "%";
        }
        p["ssdPercentUsed"] = percent;
    }
}

void addStateMembers(json::Object& p, const ReportRecords& r)
{
    namespace dy = qx8_pd_dynamic_info;
    json::Object unusable, recover;
    if (r.dynamicValidFor(dy::initFail)) unusable["initFail"] = r.flag(r.dynamic, dy::initFail);
    if (r.dynamicValidFor(dy::unsupported)) unusable["isUnsupported"] = r.flag(r.dynamic, dy::unsupported);
    // The groups are built aside and added only when they have a member, so a client does not meet
    // an empty "unusableReason" or "recover".
    if (unusable.Begin() != unusable.End()) p["unusableReason"] = unusable;
    if (r.dynamicValidFor(dy::recoverPossible)) recover["isPossible"] = r.flag(r.dynamic, dy::recoverPossible);
    if (r.dynamicValidFor(dy::recoverInProgress)) recover["isInProg"] = r.flag(r.dynamic, dy::recoverInProgress);
    if (r.dynamicValidFor(dy::recoverError)) recover["errorCode"] = r.flag(r.dynamic, dy::recoverError);
    if (r.dynamicValidFor(dy::recoverSubCode)) recover["recoveryCode"] = r.flag(r.dynamic, dy::recoverSubCode);
    if (recover.Begin() != recover.End()) p["recover"] = recover;
    namespace cap = qx8_pd_capabilities;
    p["inVD"] = double(get(r.roles.data(), cap::inVirtualDrive));
    p["isGlobalSpare"] = double(get(r.roles.data(), cap::unmapSingleR0));
    p["isSpare"] = double(get(r.roles.data(), cap::unmapR0));
}

json::Object allowedMembers(const Copy& allowed)
{
    namespace ao = qx8_pd_allowed_ops;
    json::Object o;
    o["reprovision"] = double(get(allowed.data(), ao::reprovision));
    o["ReprovisionByPsid"] = double(get(allowed.data(), ao::reprovisionByPsid));
    o["patrolRead"] = double(get(allowed.data(), ao::patrolRead));
    o["eligibleForLD"] = double(get(allowed.data(), ao::eligibleForLD));
    o["enableSecurity"] = double(get(allowed.data(), ao::enableSecurity));
    o["firmwareDownload"] = double(get(allowed.data(), ao::firmwareDownload));
    return o;
}

}  // namespace

Status PhysicalDiskGen8Plugin::getPhysicalDiskReport(const RestParams& params, const json::Object&,
                                                     json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess8 access(*this, params, response);
        std::uint32_t id = 0;
        // Drive id and listing are checked, but no drive record is read, so the descriptor can be
        // had for a drive whose information command would fail.
        if (!gen8::pd8::openDrive(access, id) || !access.listsDrive(std::uint16_t(id))) return access.refusal();
        OperationDescriptor report(access.requestUri(), beforeReport(access.requestUri()), "PHYSICAL-DEVICE", "REPORT");
        // Writing a report changes nothing, so every caller may.
        report.actions = {{"DOWNLOAD", true}};
        answers::success(response);
        response["value"] = report.value();
        return OK;
    });
}

Status PhysicalDiskGen8Plugin::downloadPhysicalDiskReport(const RestParams& params, const json::Object&,
                                                          json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        DriveOperation op(*this, params, response, "downloadPDReport");
        // The drive id names the file, so it is refused unless it is a
        // number, before anything is read.
        if (!op.open()) return op.refusal();
        if (!op.readController()) return op.failure();
        // The information command finds the drive by secondId, so it must be set before the call.
        // As in UnitReading, a status of 1 is accepted, but no warning is kept here.
        op.block().secondId = op.driveId();
        const int driveStatus = op.table().getGen8PhysicalDriveInfo(&op.block());
        if (driveStatus > 1) {
            op.failed(driveStatus, "getGen8PDInfo");
            return op.failure();
        }
        const _COMMAND_HELPER_8_PARAMETERS& b = op.block();
        // All records are copied before readAllowed and the in-process requests below send further
        // commands, which could replace what the slots point to.
        const Copy staticInfo = copyOf(b.results[PD_STATIC], qx8_pd_static_info::SIZE);
        const Copy staticValid = copyOf(b.results[PD_STATIC_VALID], qx8_pd_static_info::SIZE);
        const Copy roles = copyOf(b.results[1], qx8_pd_capabilities::SIZE);
        const Copy dynamic = copyOf(b.results[PD_DYNAMIC], qx8_pd_dynamic_info::SIZE);
        const Copy dynamicValid = copyOf(b.results[PD_DYNAMIC_VALID], qx8_pd_dynamic_info::SIZE);
        Copy paths;
        // A drive without path information leaves `paths` empty, which addDriveMembers reads as
        // "no list".
        if (b.results[4] != nullptr) {
            namespace pi = qx8_pd_path_info;
            // The buffer holds the first read's length and every path the list counts.
            const std::size_t need = gen8List(b.results[4], 0).usedBytes();
            paths = copyOf(b.results[4], std::max<std::size_t>(pi::SIZE, need));
        }

        http::HTTPCommand* command = getHTTPCommand();
        // Only the exact text "txt" changes the extension; any other value gives ".log". The
        // content is the same JSON either way.
        const std::string extension = queryText(command, "format") == "txt" ? ".txt" : ".log";
        const std::string drivePath = utils::Conversion::trimPrefixURI(beforeReport(op.selfUri()));
        json::Object report;
        // The base of the report is the drive's own GET answer, so members added to that answer
        // reach the report without a change here.
        const Status shown = inprocess::get(*this, drivePath, report, true);
        utils::formatted_log_t(DEBUG, "PDGen8Pl::downloadPDReport::PD  /operations/REPORT httpStatus:%1%") % shown;
        if (shown != OK) return answers::failure(response);
        // Makes sure "value" and "properties" are objects, then works on a reference into
        // `report`, so what is added below ends up in the text written later.
        json::Object& properties = objectMember(objectMember(report, "value"), "properties");
        const ReportRecords records{staticInfo, staticValid, roles, dynamic, dynamicValid, paths,
                                    get(op.controller.data(), qx8_ctrl_static_info::supportSSDWearGauge) != 0};
        addDriveMembers(properties, records);
        // The units are requested only when the drive's unit count is valid. Once they are asked
        // for, a failed listing fails the whole download, unlike missing allowed operations.
        if (records.dynamicValidFor(qx8_pd_dynamic_info::lunCount)) {
            properties["lunCount"] = double(get(dynamic.data(), qx8_pd_dynamic_info::lunCount));
            json::Object luns;
            const Status listed = inprocess::get(*this, drivePath + "/luns", luns, true);
            utils::formatted_log_t(DEBUG, "PDGen8Pl::downloadPDReport::PD  /operations/LUN httpStatus:%1%") % listed;
            if (listed != OK) return answers::failure(response);
            json::Array units;
            auto values = luns.Find("values");
            if (values != luns.End() && values->element.type() == json::Type::Array)
                for (const json::UnknownElement& unit : static_cast<const json::Array&>(values->element)) {
                    if (unit.type() != json::Type::Object) continue;
                    const json::Object& u = unit;
                    auto p = u.Find("properties");
                    if (p == u.End() || p->element.type() != json::Type::Object) continue;
                    const json::Object& up = p->element;
                    // Only the "properties" of a unit go into the report, without its links. Units
                    // with none or empty ones are skipped, so "lunInfo" can hold fewer entries
                    // than "lunCount" says, and is left out when it would be empty.
                    if (up.Begin() != up.End()) units.Insert(up);
                }
            if (units.Size() != 0) properties["lunInfo"] = units;
        }
        addStateMembers(properties, records);
        // Without them the report is written all the same, and the answer
        // stays a success.
        if (op.readAllowed()) properties["allowedOps"] = allowedMembers(op.allowedOps);

        // Named from the controller's number and the drive's parsed id,
        // so that no text of the client's becomes part of a file name.
        std::string fileName = "json_" + hexText(get(op.controller.data(), qx8_ctrl_static_info::sasAddress)) + "_pd_" +
                               std::to_string(op.driveId()) + extension;
        utils::StringHelper::to_lower(fileName);
        std::ostringstream text;
        // Written after the last member has been added; a change to `properties` below this line
        // would not reach the file.
        json::Writer::Write(report, text);
        const std::string content = text.str();
        const downloads::ReportAnswer offered(op.serverId(), fileName, op.selfUri(),
                                              uris::gen8Controller(op.serverId(), op.controllerText()));
        // On success offerReport has filled the response, so nothing more is added here. On
        // failure the response is replaced by the plain failure answer, and the log keeps the file
        // name.
        if (!downloads::offerReport(*command, offered, content, response)) {
            utils::formatted_log_t(ERROR, "PDGen8Pl::downloadPDReport:report not written:%1%") % fileName;
            return answers::failure(response);
        }
        return OK;
    });
}

}  // namespace plugins
