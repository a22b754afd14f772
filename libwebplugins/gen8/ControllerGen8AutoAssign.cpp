// The Gen8 controller's auto-assign policy for devices that wait for a function.

#include "libwebplugins/gen8/ControllerGen8OperationsPlugin.h"
#include "libwebplugins/gen8/ControllerGen8OperationsKit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <set>
#include <string>
#include <vector>

#include "libctlstore/Opcodes.h"
#include "libctlstore/Records.h"
#include "libjsonkeys/JsonConstants.h"
#include "libsysbase/CacheHelper.h"
#include "libsysbase/Conversion.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libsysbase/StringHelper.h"
#include "libsysbase/System.h"
#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/gen8/ControllerGen8RaidPlugin.h"
#include "libwebplugins/gen8/DriveFit8.h"
#include "libwebplugins/gen8/ErrorHandler.h"
#include "libwebplugins/gen8/PersistentIds.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/DriveFit.h"
#include "libwebplugins/kit/ElementUri.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/RecordJson.h"
#include "libwebplugins/kit/RecordLock.h"
#include "libwebplugins/kit/ReportDownloads.h"
#include "libwebplugins/kit/ServerIds.h"

namespace plugins {

using namespace gen8ops;

namespace {
namespace ah = records::vx8_array_header;
namespace JC = constants::JsonConstants;
}  // namespace

// ------------------------------------------------------------ auto-assign

namespace {

namespace aa = records::qx8_auto_assign;
namespace eo = records::qx8_execute_once;

// The query lists of the devices that wait for a function.
const std::uint8_t WAITING_DRIVES = 30, WAITING_LOGICAL_DRIVES = 69;
// Lies outside the codes 0 to 2 that getSupportedAutoAssignValue tries, so it cannot be mistaken
// for a policy it found.
const std::uint16_t NOT_A_POLICY = 0xFFFF;

// A null static info counts as no support, so callers may pass the result slot as they find it.
// Both the read and the write ask this before they touch the policy records.
bool autoAssignable(const void* staticInfo)
{
    return staticInfo != nullptr && records::get(staticInfo, records::qx8_ctrl_static_info::supportAutoAssign) != 0;
}

// The current, populated and modifiable records and the entries of the option lists share one
// layout, so this one reader serves them all. In the populated and modifiable records the same
// field is used as a yes or no: non-zero means yes.
std::uint32_t policyOf(const void* record) { return std::uint32_t(records::get(record, aa::option)); }

// The policy codes of an option list, in its order; none when it is absent.
std::vector<std::uint32_t> optionCodes(const void* list)
{
    // The codes are copied out, so the result stays usable after the block's result slots are
    // filled by another call.
    std::vector<std::uint32_t> codes;
    const records::ListView options = records::gen8List(list, aa::SIZE);
    for (std::uint32_t i = 0; i < options.size(); ++i) codes.push_back(policyOf(options[i]));
    return codes;
}

// {"policy": name} for each code, each logged.
json::Array policyNames(const std::vector<std::uint32_t>& codes, const char* logText)
{
    // The log text is a format that must have one place, %1%, for the policy's name. An empty code
    // list gives an empty array, which the caller takes as nothing to offer.
    json::Array names;
    for (std::uint32_t code : codes) {
        const std::string name = ControllerGen8OperationsPlugin::getAutoAssignOption(code);
        utils::formatted_log_t(DEBUG, logText) % name;
        json::Object entry;
        entry["policy"] = name;
        names.Insert(entry);
    }
    return names;
}

// Builds a format, not a finished message: the controller's id is written in, while %1% stays for
// the status. With the head "read failed:" and controller 3 the result is "read failed:nCtrlId:3,
// nRetValue:%1%". Callers pass its c_str() straight on, which holds as long as the temporary does,
// to the end of that full expression.
std::string withController(const char* head, std::uint32_t controllerId)
{
    return std::string(head) + "nCtrlId:" + std::to_string(controllerId) + ", nRetValue:%1%";
}

// The ids waiting for a function, from one of the two list slots; the
// list's bitmap is released on every path.
int waitingIds(gen8::ControllerAccess8& access, bool drives, std::vector<std::uint32_t>& ids)
{
    _COMMAND_HELPER_INFO_8& table = access.table();
    _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
    // Cleared before the call, so a pointer left by an earlier call cannot be taken for this list
    // and freed below.
    block.results[0] = nullptr;
    int status = drives ? table.getGen8AutoAssignDriveList(&block, WAITING_DRIVES)
                        : table.getGen8AutoAssignLogicalDriveList(&block, WAITING_LOGICAL_DRIVES);
    // The bitmap is taken out of the shared slot and belongs to this function from here on. The
    // release at the end tests the pointer and not the status, so a buffer that comes with a
    // failed call is released too.
    void* bitmap = block.results[0];
    block.results[0] = nullptr;
    if (status != 0) {
        utils::formatted_log_t(ERROR, drives ? "CtrlG8Ops::postGen8AutoAssignProperties::getGen8AutoAssignDriveList "
                                               "failed:nCtrlId:%1%, nRetValue:%2%"
                                             : "CtrlG8Ops::postGen8AutoAssignProperties::"
                                               "getGen8AutoAssignLogicalDriveList failed:nCtrlId:%1%, nRetValue:%2%") %
            access.controllerId() % status;
    } else if (bitmap != nullptr) {
        // Turning the bitmap into ids can fail by itself and then overwrites status. The ids are
        // appended only after success, so a failure leaves the caller's list as it was. A call
        // that succeeds without a bitmap adds nothing and returns 0.
        const std::vector<std::uint32_t> found = gen8::persistentIds(table, bitmap, gen8::HANDED_OUT, &status);
        if (status != 0)
            utils::formatted_log_t(ERROR, "CtrlG8Ops::postGen8AutoAssignProperties::getPersistentIdsList::"
                                          "failed:nCtrlId:%1%, nRetValue:%2%") %
                access.controllerId() % status;
        else
            ids.insert(ids.end(), found.begin(), found.end());
    }
    if (bitmap != nullptr) table.freeGen8HelperMem(bitmap);
    return status;
}

// The devices waiting for a function that a policy run once gives one:
// every waiting logical drive (a virtual drive is mapped as itself), and
// the waiting drives the drive rule lets be exposed, in their order. An
// array's member, a spare or an unusable drive holds nothing a host may
// take: it is left waiting, never sent, and so is an id no drive of 16
// bits has. A drive refused for anything else (busy, readied, locked,
// foreign, one a function's map holds already) refuses the run: `refused`
// names it. False with the failing read answered into `failure`.
struct Waiting {
    std::vector<std::uint32_t> drives, logicalDrives;
    bool hasRefusal = false;
    std::uint16_t refused = 0;
    drivefit::Verdict why;
    // One refused drive stops the whole run, even when other drives or logical drives could be
    // mapped. Without a refusal, one device of either kind is enough.
    bool runs() const { return !hasRefusal && (!drives.empty() || !logicalDrives.empty()); }
};
// True means only that the devices could be read: the caller must still look at hasRefusal and
// runs(). The GET and the POST both use this function, so what is offered and what is carried out
// follow the same judgement.
bool eligibleWaiting(gen8::ControllerAccess8& access, bool logicalDrives, Waiting& out,
                     ControllerGen8OperationsPlugin::Status& failure)
{
    std::vector<std::uint32_t> drives;
    int status = waitingIds(access, true, drives);
    // The second list is asked for only when the first was read and the caller says the controller
    // has logical drives. Its ids go straight into the result, without a verdict.
    if (status == 0 && logicalDrives) status = waitingIds(access, false, out.logicalDrives);
    if (status != 0) {
        failure = access.commandFailed(status, "CtrlG8Ops::postGen8AutoAssignProperties::waiting devices:nRetValue:%1%");
        return false;
    }
    gen8::DriveFit fit(access);
    for (std::uint32_t id : drives) {
        drivefit::Drive facts;
        // Must come before the narrowing casts below: id 70000 would turn into 4464 in 16 bits and
        // a different drive would be judged.
        if (id > 0xFFFF) continue;
        if (!fit.read(std::uint16_t(id), facts)) {
            failure = fit.failure();
            return false;
        }
        const drivefit::Verdict verdict = drivefit::judgeExposure(facts);
        if (verdict.fits()) {
            out.drives.push_back(id);
        } else if (drivefit::outsideExposure(verdict)) {
            utils::formatted_log_t(DEBUG, "CtrlG8Ops::autoAssign:waiting drive %1% is left waiting: %2%") % id %
                drivefit::reason(verdict, drivefit::Place());
        } else if (!out.hasRefusal) {
            out.hasRefusal = true;
            out.refused = std::uint16_t(id);
            out.why = verdict;
        }
    }
    return true;
}

}  // namespace

// The names come from the RAID plugin, so both plugins show a policy under the same text. The
// reverse lookup below compares against this text as well.
std::string ControllerGen8OperationsPlugin::getAutoAssignOption(unsigned int code)
{
    return ControllerGen8RaidPlugin::getAutoAssignOption(code);
}

std::uint16_t ControllerGen8OperationsPlugin::getSupportedAutoAssignValue(const std::string& name)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getSupportedAutoAssignValue");
    utils::formatted_log_t(DEBUG, "CtrlG8Ops:getSupportedAutoAssignValue: strPolicy=%1%\n") % name;
    // Looks a name up by naming each known code and comparing, so there is no second table to keep
    // in step. The comparison is exact, including case. A policy with a code above 2 would need
    // this bound raised before a request could select it.
    for (std::uint16_t code = 0; code <= 2; ++code)
        if (name == getAutoAssignOption(code)) return code;
    return NOT_A_POLICY;
}

// Builds the operation's description in two halves: setting a standing policy, then running a
// policy once. Each half adds its action, its permission and its list of policies, and a
// controller without support gets neither action. The arrays are matched by position, so a new
// action has to be added to all of them in the same order.
Status ControllerGen8OperationsPlugin::getGen8AutoAssignProperties(const RestParams& params, const json::Object&,
                                                                   json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getGen8AutoAssignProperties");
    return answers::exceptionsAnswered(response, [&]() -> Status {
        gen8::ControllerAccess8 access(*this, params, response);
        if (!access.readServerId()) return access.refusal();
        // Only a caller who may change the policy is told of it, so that a
        // read-only caller's operation list offers no auto-assign.
        if (!fullAccess(*this)) return answers::insufficientPermission(response);
        if (!access.open() ||
            !access.readControllerInfo(
                withController("CtrlG8Ops::getGen8AutoAssignProperties::getGen8CtrlInfo failed:", access.controllerId())
                    .c_str()))
            return access.refusal();
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        // Both facts are taken from the static info now, as plain values, because the calls
        // further down reuse the block's result slots; waitingIds, for one, clears slot 0.
        const bool supported = autoAssignable(block.results[0]);
        const bool logicalDrives =
            block.results[0] != nullptr && records::get(block.results[0], records::qx8_ctrl_static_info::maxLds) != 0;
        utils::formatted_log_t(DEBUG,
                               "CtrlG8Ops::getGen8AutoAssignProperties:::supportFunctionAutoAssignPolicy:%1%") %
            (supported ? 1 : 0);

        json::Object value, properties;
        json::Array isAllowed, action, setPolicies, executeOnce;
        if (supported) {
            const int status = table.getGen8AutoAssignProperties(&block);
            if (status != 0)
                return access.commandFailed(
                    status, withController("CtrlG8Ops::getGen8AutoAssignProperties::getGen8AutoAssignProperties "
                                           "failed:",
                                           access.controllerId())
                                .c_str());
            // The three records are read in place in the command layer's cache.
            const void* current = block.results[aa::read::CURRENT];
            const void* populated = block.results[aa::read::POPULATED];
            const void* modifiable = block.results[aa::read::MODIFIABLE];
            // policyOf reads through these pointers without a test of its own, so a missing record
            // ends the request here even though the call reported success.
            if (current == nullptr || populated == nullptr || modifiable == nullptr) return answers::failure(response);
            value["self"] = elementLink(access.requestUri(), "OPERATION");
            value["upon"] = elementLink(controllerBase(access), "CONTROLLER");
            properties["type"] = "AUTO-ASSIGN";
            action.Insert(json::String(JC::ACTION_CHANGE));
            utils::formatted_log_t(DEBUG, "CtrlG8Ops::getGen8AutoAssignProperties:::current autoAssign->policy:%1%") %
                policyOf(current);
            utils::formatted_log_t(DEBUG,
                                   "CtrlG8Ops::getGen8AutoAssignProperties:::populated autoAssignPop->policy:%1%") %
                policyOf(populated);
            utils::formatted_log_t(DEBUG,
                                   "CtrlG8Ops::getGen8AutoAssignProperties::modifiable autoAssignMod->policy:%1%") %
                policyOf(modifiable);
            // With no policy populated, the change is shown as not allowed and no SETPOLICY list
            // is given. Otherwise the list is shown even when the policy cannot be modified, and
            // isAllowed tells the difference.
            if (policyOf(populated) == 0) {
                isAllowed.Insert(json::Boolean(false));
            } else {
                isAllowed.Insert(json::Boolean(policyOf(modifiable) != 0));
                setPolicies = policyNames(optionCodes(block.results[aa::read::SET_OPTIONS]),
                                          "CtrlG8Ops::getGen8AutoAssignProperties:::strAssignPolicy:%1%");
            }
            // Read while the slots still hold the lists: eligibleWaiting below puts its own
            // results into the same block. This list does not depend on the populated or
            // modifiable record.
            executeOnce = policyNames(optionCodes(block.results[aa::read::EXECUTE_ONCE_OPTIONS]),
                                      "CtrlG8Ops::getGen8AutoAssignProperties:::ExecuteOnce strAssignPolicy:%1%");
        } else {
            isAllowed.Insert(json::Boolean(false));
            isAllowed.Insert(json::Boolean(false));
        }
        utils::formatted_log_t(DEBUG, "CtrlG8Ops::getGen8AutoAssignProperties::setPolicies size:%1%") %
            setPolicies.Size();
        json::Array allowed;
        // An empty list gets no entry at all, so a SETPOLICY or EXECUTEONCE member in the answer
        // has at least one policy to choose from.
        if (!setPolicies.Empty()) {
            json::Object entry;
            entry["SETPOLICY"] = setPolicies;
            allowed.Insert(entry);
        }
        if (!executeOnce.Empty()) {
            // A run once is offered where its POST would give some device
            // a function, by the same reading.
            Waiting waiting;
            // Needs a value to be constructed; eligibleWaiting replaces it on each path where it
            // returns false.
            Status failure = http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;
            if (!eligibleWaiting(access, logicalDrives, waiting, failure)) return failure;
            action.Insert(json::String(JC::ACTION_CHANGE_IMMEDIATE));
            json::Object entry;
            entry["EXECUTEONCE"] = executeOnce;
            allowed.Insert(entry);
            // Second entry of isAllowed, matching the second action added above. With waiting
            // devices but one refused drive it is false, just as the POST would refuse the run.
            isAllowed.Insert(json::Boolean(waiting.runs()));
        }
        if (allowed.Empty()) allowed.Insert(noChoice());
        json::Array rebootRequired;
        // One entry per action, so the length follows whichever actions were added above: two for
        // a controller that offers a run once, none for one without support.
        for (std::size_t i = 0; i < action.Size(); ++i) rebootRequired.Insert(json::Boolean(false));
        properties["isAllowed"] = isAllowed;
        properties["isProgressAvailable"] = json::Boolean(false);
        properties["action"] = action;
        properties["subType"] = "NONE";
        properties["state"] = "NONE";
        properties["isRebootRequired"] = rebootRequired;
        value["properties"] = properties;
        value["parameters"]["allowed"] = allowed;
        limitToSession(value);
        answers::success(response);
        response["value"] = value;
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    });
}

// Changes the standing policy or runs a policy once, one of the two per request. The order is:
// check support, read the records under the lock, check the body, settle which of the two is
// meant, gather the devices for a run, then send. Every refusal before the send leaves the
// controller's policy untouched.
Status ControllerGen8OperationsPlugin::postGen8AutoAssignProperties(const RestParams& params,
                                                                    const json::Object& request,
                                                                    json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "postGen8AutoAssignProperties");
    if (!fullAccess(*this)) return answers::insufficientPermission(response);
    return answers::exceptionsAnswered(response, [&]() -> Status {
        const Status refused = http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST;
        gen8::ControllerAccess8 access(*this, params, response);
        if (!access.open() || !access.readControllerInfo(
                                  withController("CtrlG8Ops::postGen8AutoAssignProperties::getGen8CtrlInfo failed:",
                                                 access.controllerId())
                                      .c_str()))
            return access.refusal();
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        const bool supported = autoAssignable(block.results[0]);
        // Without static info the count is 0, and a run once then does not ask for waiting logical
        // drives.
        const std::uint32_t maxLogicalDrives =
            block.results[0] == nullptr ? 0 : records::get(block.results[0], records::qx8_ctrl_static_info::maxLds);
        utils::formatted_log_t(DEBUG,
                               "CtrlG8Ops::postGen8AutoAssignProperties:::supportFunctionAutoAssignPolicy:%1%") %
            (supported ? 1 : 0);
        if (!supported) return answers::invalidId(response, refused, JC::INVALID_ACTION);

        // The record goes back whole: read afresh and held until written.
        const utils::WaitingLock<std::mutex> held(recordLock(Generation::GEN8, access.serverId(), access.controllerId(),
                                                             opcodes::gen8::GET_AUTO_ASSIGN_PROPS));
        // The read takes place after the lock is taken. The other way round, a holder of the same
        // lock could write between this read and the write below, and its change would be
        // overwritten with older bytes.
        const gen8::FreshRead fresh(table, block, [&] { return table.getGen8AutoAssignProperties(&block); });
        int status = fresh.status();
        if (status != 0)
            return access.commandFailed(status, withController("CtrlG8Ops::postGen8AutoAssignProperties::"
                                                               "getGen8AutoAssignProperties failed:",
                                                               access.controllerId())
                                                    .c_str());
        const void* current = block.results[aa::read::CURRENT];
        const void* populated = block.results[aa::read::POPULATED];
        const void* modifiable = block.results[aa::read::MODIFIABLE];
        if (current == nullptr || populated == nullptr || modifiable == nullptr) {
            utils::formatted_log_t(ERROR, "CtrlG8Ops::postGen8AutoAssignProperties::getGen8AutoAssignProperties "
                                          "ptrActualAutoPolicy is NULL");
            return answers::failure(response);
        }
        // The write sends a record of its own.
        unsigned char record[aa::SIZE];
        // The copy keeps the fields this code does not set, so they go back as they were read.
        // Changing the record in place would alter what the result slot points to.
        std::memcpy(record, current, sizeof record);
        const bool reported = policyOf(populated) != 0;
        const bool changeable = policyOf(modifiable) != 0;
        const bool runsOnce = !optionCodes(block.results[aa::read::EXECUTE_ONCE_OPTIONS]).empty();
        // Stays empty when no policy is populated. A requested policy that counts below is not
        // empty, so it cannot then be taken for the standing one.
        std::string standing;
        if (reported) {
            standing = getAutoAssignOption(policyOf(record));
            utils::formatted_log_t(DEBUG, "CtrlG8Ops::postGen8AutoAssignProperties::strDefaultAssignPolicy:%1%") %
                standing;
        }

        // CHANGE, the one action the route takes: the policies are in "subType".
        // A body of the wrong shape is refused before anything is sent.
        auto subTypeMember = request.Find("subType");
        if (subTypeMember == request.End() || !subTypeMember->element.is<json::Object>())
            return answers::schemaValidation(response);
        const json::Object& subType = subTypeMember->element;
        std::string setPolicy, oncePolicy;
        // An absent member is fine and leaves the policy empty; a member that is there but has the
        // wrong shape fails. The expected shape is "SETPOLICY": {"parameters": {"policy":
        // "name"}}, and the same for EXECUTEONCE.
        auto policyIn = [&](const char* member, std::string& into) {
            auto found = subType.Find(member);
            if (found == subType.End()) return true;
            if (!found->element.is<json::Object>()) return false;
            const json::Object& entry = found->element;
            auto parameters = entry.Find("parameters");
            if (parameters == entry.End() || !parameters->element.is<json::Object>()) return false;
            const json::Object& values = parameters->element;
            auto policy = values.Find("policy");
            if (policy == values.End() || !policy->element.is<json::String>()) return false;
            into = static_cast<const json::String&>(policy->element).Value();
            return true;
        };
        if (!policyIn("SETPOLICY", setPolicy) || !policyIn("EXECUTEONCE", oncePolicy))
            return answers::schemaValidation(response);
        utils::formatted_log_t(DEBUG, "CtrlG8Ops::postGen8AutoAssignProperties::strAction:%1%") % JC::ACTION_CHANGE;
        utils::formatted_log_t(DEBUG, "CtrlG8Ops::postGen8AutoAssignProperties::strReqPolicy.Size():%1%") %
            setPolicy.size();
        utils::formatted_log_t(DEBUG, "CtrlG8Ops::postGen8AutoAssignProperties::strExecuteOnceReqPolicy.Size():%1%") %
            oncePolicy.size();
        utils::formatted_log_t(DEBUG, "CtrlG8Ops::postGen8AutoAssignProperties::strReqPolicy:%1%") % setPolicy;
        utils::formatted_log_t(DEBUG, "CtrlG8Ops::postGen8AutoAssignProperties::strExecuteOnceReqPolicy:%1%") %
            oncePolicy;

        // A policy named in the request counts only if the controller lets it be modified.
        // Otherwise the flag stays false, as if it had not been named, and the test for exactly
        // one choice below decides.
        const bool isSetPolicy = changeable && !setPolicy.empty();
        // Setting the policy that already stands is refused rather than written again. This comes
        // before the look at EXECUTEONCE, so it holds whether or not a run once is named too.
        if (isSetPolicy && setPolicy == standing) return answers::invalidId(response, refused, JC::INVALID_ACTION);
        const bool isExecuteOnce = runsOnce && !oncePolicy.empty();
        utils::formatted_log_t(DEBUG, "CtrlG8Ops::postGen8AutoAssignProperties::isSetPolicy:%1%, isExecuteOnce:%2%") %
            isSetPolicy % isExecuteOnce;
        // Equal flags mean neither or both. One record carries one policy code, so exactly one of
        // the two must remain; a body naming both still passes if the controller permits just one
        // of them.
        if (isSetPolicy == isExecuteOnce) return answers::invalidId(response, refused, JC::INVALID_ACTION);
        const std::uint16_t code = getSupportedAutoAssignValue(isSetPolicy ? setPolicy : oncePolicy);
        utils::formatted_log_t(DEBUG, isSetPolicy ? "CtrlG8Ops::postGen8AutoAssignProperties::nAutoPolicySetOpt:%1%"
                                                  : "CtrlG8Ops::postGen8AutoAssignProperties::"
                                                    "nAutoPolicyExecuteOnceOpt:%1%") %
            code;
        if (code == NOT_A_POLICY) return answers::invalidId(response, refused, JC::INVALID_ACTION);

        // Execute once: the devices waiting now, drives and logical drives
        // in one bitmap sized by the largest id, so that no id falls
        // outside it.
        std::vector<unsigned char> wanted, assigned;
        if (isExecuteOnce) {
            Waiting waiting;
            Status failure = http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;
            if (!eligibleWaiting(access, maxLogicalDrives != 0, waiting, failure)) return failure;
            const std::vector<std::uint32_t>& drives = waiting.drives;
            const std::vector<std::uint32_t>& logicalDrives = waiting.logicalDrives;
            utils::formatted_log_t(DEBUG, "CtrlG8Ops::postGen8AutoAssignProperties::nArrPdsId.size():%1%") %
                drives.size();
            // Every drive sent is exposed to a host at once: the drive rule
            // decides for each before anything is sent, and with none it
            // takes and no virtual drive there is nothing to run.
            if (waiting.hasRefusal) return drivefit::refuse(response, waiting.refused, waiting.why, drivefit::Place());
            if (!waiting.runs()) return answers::noEligibleDrives(response);
            for (std::uint32_t id : logicalDrives)
                utils::formatted_log_t(DEBUG, "CtrlG8Ops::postGen8AutoAssignProperties::nArrVDsId:the LD Device ID "
                                              "for execute once:%1%") %
                    id;
            // The bitmap needs one bit more than the highest id, as ids count from 0. Drives 5 and
            // 40 with logical drive 33 give 41 bits.
            std::uint32_t bits = 0;
            for (const std::vector<std::uint32_t>* list : {&drives, &logicalDrives})
                for (std::uint32_t id : *list) bits = std::max(bits, id + 1);
            // The slots' ids are bits of a bitmap that counts them in 16 bits.
            if (bits > 0xFFFF) return answers::failure(response);
            const std::uint32_t size = eo::size(bits);
            wanted.assign(size, 0);
            assigned.assign(size, 0);
            // Both buffers get the same header and size: wanted carries the request, assigned
            // receives the answer. The bitmap part of assigned stays zero until the call, which
            // the check after the write relies on.
            for (std::vector<unsigned char>* buffer : {&wanted, &assigned}) {
                records::put(buffer->data(), ah::kind, ah::REGULAR);
                records::put(buffer->data(), ah::recordSize, size);
            }
            unsigned char* bitmap = wanted.data() + eo::BITMAP;
            records::put(bitmap, records::qx8_bitmap::validBits, bits);
            unsigned char* words = bitmap + records::qx8_bitmap::WORDS;
            for (const std::vector<std::uint32_t>* list : {&drives, &logicalDrives})
                for (std::uint32_t id : *list) {
                    // For an id of 0xFFFFFFFF the sum id + 1 wraps to 0, so it does not raise the
                    // bit count above. This test keeps such an id from being written far outside
                    // the buffer.
                    if (id >= bits) continue;
                    std::uint32_t word = 0;
                    // The word is read and written back through memcpy because the buffer is plain
                    // bytes and may not be aligned for 32-bit access. Id 40 lands in word 1, bit
                    // 8; with id 33 in bit 1 that word becomes 258. Or-ing keeps the bits set by
                    // earlier ids of either list.
                    std::memcpy(&word, words + 4 * (id / 32), 4);
                    word |= 1u << (id % 32);
                    std::memcpy(words + 4 * (id / 32), &word, 4);
                    utils::formatted_log_t(DEBUG, "CtrlG8Ops::postGen8AutoAssignProperties::idx:%1%, "
                                                  "m_immDrivesBuff->bitmap.w[idx]:%2%") %
                        (id / 32) % word;
                }
        }

        // The chosen code takes the place of the current policy in the copied record, for a
        // standing change and for a run once alike; the flag passed to the call tells the two
        // apart.
        records::put(record, aa::option, code);
        records::put(record, ah::kind, ah::REGULAR);
        records::put(record, ah::recordSize, aa::SIZE);
        void* answer = isExecuteOnce ? assigned.data() : nullptr;
        // Drops the pointers of the earlier read, so the call starts with empty slots. What is
        // still needed from them was copied before: the record, the flags and the standing name.
        std::memset(block.results, 0, sizeof block.results);
        // The wanted bitmap and the answer buffer are handed over only for a run once; a standing
        // change passes null for both. The vectors belong to this function and must outlive the
        // call, which is why they are declared outside the block that fills them.
        status = table.setGen8AutoAssignProperties(&block, isExecuteOnce ? 1 : 0, record,
                                                   isExecuteOnce ? wanted.data() : nullptr, &answer,
                                                   isExecuteOnce ? std::uint32_t(wanted.size()) : 8);
        utils::formatted_log_t(DEBUG, "CtrlG8Ops::postGen8AutoAssignProperties::setGen8AutoAssignProperties:nCtrlId:"
                                      "%1%, nRetValue:%2%") %
            access.controllerId() % status;
        if (status != 0)
            return access.commandFailed(status, withController("CtrlG8Ops::postGen8AutoAssignProperties::"
                                                               "setGen8AutoAssignProperties failed:",
                                                               access.controllerId())
                                                    .c_str());
        if (isExecuteOnce) {
            // A status of 0 does not prove that a device got a function. The answer's bit count
            // started at 0, so a value still 0 means that nothing was reported as assigned, and
            // the run is answered as refused.
            const std::uint32_t given = records::get(assigned.data() + eo::BITMAP, records::qx8_bitmap::validBits);
            utils::formatted_log_t(DEBUG, "CtrlG8Ops::postGen8AutoAssignProperties::nCtrlId:%1%, assigned:%2%") %
                access.controllerId() % given;
            if (given == 0) return answers::invalidId(response, refused, JC::INVALID_ACTION);
        }
        return answers::success(response);
    });
}

}  // namespace plugins
