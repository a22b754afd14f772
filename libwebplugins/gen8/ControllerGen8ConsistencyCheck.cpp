// A Gen8 controller's consistency-check schedule: its descriptor (state,
// whether the caller may change it, the schedule and the virtual drives a
// check may run on) and its change, which rebuilds the excluded virtual
// drives on every write.

#include <algorithm>
#include <cstring>
#include <vector>

#include "libctlstore/Records.h"
#include "libsysbase/Logger.h"
#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/gen8/ControllerGen8OperationsKit.h"
#include "libwebplugins/gen8/ControllerGen8OperationsPlugin.h"
#include "libwebplugins/gen8/Gen8Schedules.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/OperationDescriptor.h"

namespace plugins {

using namespace gen8ops;

namespace {

namespace si = records::qx8_ctrl_static_info;
namespace sc = records::qx8_schedule;
namespace bs = records::qx8_background_status;
typedef http::HTTPCommand::HTTPStatus_ Status;
const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;

// These facts are copied out by value because later table calls refill the block whose results[0]
// they come from. Both handlers still consult them after the schedule has been read.
struct CheckFacts {
    bool hasVirtualDrives = false, enhanced = false;
    std::uint32_t maxConcurrency = 0;
};

// The check reads the logical-drive limit as its drive count, and its
// concurrency limit from the field beside it.
CheckFacts checkFacts(const void* staticInfo)
{
    CheckFacts f;
    f.hasVirtualDrives = records::get(staticInfo, si::maxLds) != 0;
    f.enhanced = records::get(staticInfo, si::supportEnhancedScheduling) != 0;
    f.maxConcurrency = std::uint32_t(records::get(staticInfo, si::maxNonSingleDriveR0Lds));
    return f;
}

// Maps the state code of the background status to the descriptor's text. A code outside 0, 1, 2
// and 255, say 7, becomes NONE, which is also what a caller without full access is shown.
const char* checkState(std::uint64_t state)
{
    switch (state) {
    case 0:
        return "NOT-RUNNING";
    case 1:
        return "PAUSED";
    case 2:
        return "ONGOING";
    case 255:
        return "ABORTED";
    default:
        return "NONE";
    }
}

// The virtual drives a check may run on; one whose allowed operations
// cannot be read is listed too. A failed list lists none.
json::Array checkableVirtualDrives(gen8::ControllerAccess8& access, const std::string& controllerUri)
{
    json::Array uris;
    int status = 0;
    const std::vector<std::uint32_t> targets = listed(access, false, ALL_LOGICAL_DRIVES, 0, &status);
    if (status != 0) {
        utils::formatted_log_t(ERROR, "CtrlG8Ops::getCCAllowedVdsList:: getGen8LDList failed:nCtrlId:%1%, nRetValue:%2%") %
            access.controllerId() % status;
        return uris;
    }
    // This is the block the calling handler uses too. Each pass overwrites secondId and results,
    // so the caller must have taken what it needs from block.results before calling here.
    _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
    for (std::uint32_t t : targets) {
        block.secondId = t;
        const int read = access.table().getGen8LogicalDriveAllowedOps(&block);
        // Only a successful read that says startCC is 0 keeps a drive out. With targets 1, 2 and
        // 3, where 1 reads startCC 1, 2 reads 0 and the read of 3 fails, the array holds the URIs
        // of 1 and 3.
        if (read != 0 || block.results[0] == nullptr ||
            records::get(block.results[0], records::qx8_ld_allowed_ops::startCC) != 0)
            uris.Insert(json::String(uris::virtualDriveBelow(controllerUri, t)));
    }
    return uris;
}

}  // namespace

Status ControllerGen8OperationsPlugin::getGen8ControllerConsistencyCheckOperations(const RestParams& params,
                                                                                  const json::Object&,
                                                                                  json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        // A caller without full access still gets a descriptor. This value only decides below
        // whether the state and the parameters are shown.
        const bool full = fullAccess(*this);
        gen8::ControllerAccess8 access(*this, params, response);
        if (!access.open() || !access.readControllerInfo("CtrlG8Ops:getGen8CtrlCCOps::getGen8CtrlInfo: failed:nRetValue:%1%"))
            return access.refusal();
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        const CheckFacts facts = checkFacts(block.results[0]);
        int status = table.getGen8CCScheduleProperties(&block);
        if (status != 0)
            return access.commandFailed(status, "CtrlG8Ops:getGen8CtrlCCOps:getGen8CCScheduleProps:failed:nRetValue=%1%");
        // The current and default schedules are read after the status call has reused the block,
        // so kept must stay in scope until the parameters are filled.
        const gen8::ScheduleRead kept = gen8::scheduleRead(block);
        const unsigned char* current = kept.current;
        status = table.getGen8CCScheduleStatus(&block);
        if (status != 0)
            return access.commandFailed(status, "CtrlG8Ops:getCtrlCCOps: getGen8CCScheduleStatus failed:nRetValue=%1%");
        // A successful call that brings no status record counts as state 0, so a caller with full
        // access sees NOT-RUNNING rather than an error.
        const std::uint64_t state = block.results[0] == nullptr ? 0 : records::get(block.results[0], bs::state);
        utils::formatted_log_t(DEBUG, "CtrlG8Ops:getCtrlCCOps: pQx8CCSheduleStatus->state:%1%  nCCOpMode:%2% "
                                      "enhancedScheduling=%3%") %
            state % records::get(current, sc::mode) % facts.enhanced;

        const std::string controllerUri = controllerBase(access);
        OperationDescriptor check(access.requestUri(), controllerUri, "CONTROLLER", "CONSISTENCY-CHECK");
        // A logical-drive limit of 0 leaves the action listed but not allowed, and the parameters
        // unfilled. The state below depends on full access alone and is still shown.
        const bool allowed = full && facts.hasVirtualDrives;
        check.actions = {{"SCHEDULE", allowed}};
        check.state = full ? checkState(state) : "NONE";
        if (allowed) {
            json::Object& p = check.parameters;
            p["allowedMode"] = gen8::allowedModes();
            p["maxConcurrency"] = double(facts.maxConcurrency);
            p["allowedInterval"] = gen8::allowedIntervals(current);
            // A schedule with mode 0 is off, and its interval is then left out rather than shown
            // as a frequency.
            if (records::get(current, sc::mode) != 0) p["intervalFrequency"] = double(records::get(current, sc::interval));
            if (facts.enhanced) {
                p["current"] = gen8::currentSchedule(current);
                p["factoryDefaults"] = gen8::factorySchedule(kept.defaults, kept.mask);
            }
            // The drives come last because reading them reuses the block. An empty array, whether
            // no drive qualifies or the list failed, leaves the member out.
            const json::Array drives = checkableVirtualDrives(access, controllerUri);
            if (!drives.Empty()) p["virtualDrives"] = drives;
            check.parametersAt = OperationDescriptor::ParametersAt::AFTER_PROPERTIES;
        }
        answers::success(response);
        response["value"] =
            check.value({"type", "subType", "action", "state", "isProgressAvailable", "isAllowed", "isRebootRequired"});
        return OK;
    });
}

Status ControllerGen8OperationsPlugin::postGen8ControllerConsistencyCheckOperations(const RestParams& params,
                                                                                   const json::Object& request,
                                                                                   json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        // The permission check comes before the controller is opened, so a refused caller causes
        // no controller call.
        if (!fullAccess(*this)) return answers::insufficientPermission(response);
        gen8::ControllerAccess8 access(*this, params, response);
        if (!access.open() || !access.readControllerInfo("CtrlG8Ops::postGen8CCOps::getGen8CtrlInfo failed:nRetValue:%1%"))
            return access.refusal();
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        const CheckFacts facts = checkFacts(block.results[0]);
        if (!facts.hasVirtualDrives) return answers::invalidUriParameter(response);

        int status = table.getGen8CCScheduleProperties(&block);
        if (status != 0)
            return access.commandFailed(status, "CtrlG8Ops::postGen8CCOps::getGen8CCScheduleProperties failed:nRetValue:%1%");
        // The change is made in place on the schedule just read, so fields that the request or the
        // mask leaves alone go back with the values the controller gave. That is why a read that
        // is not whole ends the request before anything is written.
        gen8::ScheduleRead read = gen8::scheduleRead(block);
        if (!read.whole) return answers::operationFailed(response);
        unsigned char* record = read.current;
        const unsigned char* mask = read.mask;
        const std::uint32_t bitCount = read.bitCount;

        Status refusal = OK;
        // scheduleParameters signals an unusable body by returning null, with the status to answer
        // left in refusal.
        const json::Object* parameters = gen8::scheduleParameters(request, response, refusal);
        if (parameters == nullptr) return refusal;
        gen8::ScheduleChange change;
        if (!gen8::readScheduleChange(*parameters, access.serverId(), access.controllerId(), bitCount, change))
            return answers::invalidUriParameter(response);
        if (change.concurrency && !gen8::concurrencyWithin(*change.concurrency, facts.maxConcurrency))
            return answers::invalidUriParameterOf(response, "parameters.maxConcurrency");
        // A field whose mask bits are zero may not be changed. A requested value for it is passed
        // over without an error, so success does not mean that each requested value was taken.
        const auto may = [&](const records::Field& f) { return records::get(mask, f) != 0; };
        // Filled from the request only when the mode is not 0; switching the schedule off passes
        // an empty exclusion list to the write.
        std::vector<std::uint16_t> excluded;
        if (change.mode == 0) {
            // Switched off, the schedule keeps nothing else of the request.
            if (may(sc::mode)) {
                records::put(record, sc::mode, 0);
                // Without enhanced scheduling the timing fields are cleared together with the
                // mode. With it they keep their values and only the mode goes to 0.
                if (!facts.enhanced)
                    for (const records::Field& f :
                         {sc::interval, sc::frequencyKind, sc::startTime, sc::intervalCount, sc::intervalKind})
                        records::put(record, f, 0);
            }
        } else {
            // ENABLED enables where the controller lets the mode change, with
            // or without a concurrency.
            if (change.mode == 1 && may(sc::mode)) records::put(record, sc::mode, 1);
            if (change.concurrency && may(sc::maxConcurrency))
                records::put(record, sc::maxConcurrency, std::uint64_t(*change.concurrency));
            gen8::applyIntervals(change, mask, facts.enhanced, record);
            excluded = change.excluded;
            // Put after applyIntervals, so a start time named in the request is the one that stays
            // in the record.
            if (change.startMs && may(sc::startTime)) records::put(record, sc::startTime, *change.startMs);
        }

        // One write sends the whole record with the exclusions, after the checks above, so a
        // request refused by them leaves the controller's schedule as it was.
        status = gen8::writeSchedule(table.setGen8CCScheduleProperties, block, record, bitCount, excluded);
        if (status != 0)
            return access.commandFailed(status, "CtrlG8Ops::postGen8CCOps::setGen8CCScheduleProperties failed:nRetValue:%1%");
        return answers::success(response);
    });
}

}  // namespace plugins
