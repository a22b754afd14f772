// The hot-spare role of a Gen8 physical drive: the SPARE operation (make
// the drive a global spare or a spare dedicated to drive groups it can
// protect whole, or take the role away). A drive becomes a spare only where
// the data rule lets it take data (kit/DriveFit.h), and is dedicated only
// to arrays it may take the data of (of their kind, large enough). Drive
// groups are offered and accepted only where every span's array is one the
// firmware says the drive can protect and the rule lets it serve; a group
// without spans protects nothing. No spare of a kind the controller holds
// its limit of is offered or made (creationrules::passedLimit).

#include <string>
#include <vector>

#include "libctlstore/Records.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libwebplugins/gen8/ControllerGen8RaidPlugin.h"
#include "libwebplugins/gen8/DriveFit8.h"
#include "libwebplugins/gen8/DriveOperation8.h"
#include "libwebplugins/gen8/PhysicalDiskGen8Plugin.h"
#include "libwebplugins/gen8/SlotCall.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/CreationRules.h"
#include "libwebplugins/kit/DescriptorOffer.h"
#include "libwebplugins/kit/DriveFit.h"
#include "libwebplugins/kit/ElementUri.h"
#include "libwebplugins/kit/OperationDescriptor.h"

namespace plugins {

using namespace records;
using namespace gen8;
namespace ao = qx8_pd_allowed_ops;
namespace si = qx8_ctrl_static_info;
namespace cfg = qx8_config;

namespace {

// The query of the arrays a drive could protect as a spare.
const std::uint8_t ARRAY_PROTECTION = 128;
const char* const GLOBAL = "GLOBAL-HOT-SPARE";
const char* const DEDICATED = "DEDICATED-HOT-SPARE";
// The drive's DDF type: a global spare, a dedicated one.
const Field& DDF_GLOBAL_SPARE = qx8_pd_capabilities::unmapSingleR0;
const Field& DDF_DEDICATED_SPARE = qx8_pd_capabilities::unmapR0;

// The arrays of the group's spans, in span order.
std::vector<std::uint32_t> spanArrays(const json::Object& group)
{
    std::vector<std::uint32_t> arrays;
    for (const json::Object& span : answerMembers::array(group, {"span"}))
        arrays.push_back(std::uint32_t(answerMembers::number(span, {"arrayRef"})));
    return arrays;
}

bool listed(const std::vector<std::uint32_t>& ids, std::uint32_t id)
{
    for (std::uint32_t i : ids)
        if (i == id) return true;
    return false;
}

// A group the drive protects whole: every span's array among those it can
// protect, at least one span, and a level with redundancy.
bool protectable(const json::Object& group, const std::vector<std::uint32_t>& protectedArrays)
{
    const std::string level = answerMembers::text(group, {"raidLevel"});
    const std::vector<std::uint32_t> arrays = spanArrays(group);
    if (arrays.empty() || level == "0" || level == "00") return false;
    for (std::uint32_t a : arrays)
        if (!listed(protectedArrays, a)) return false;
    return true;
}

std::string groupUri(const DriveOperation& op, const json::Object& group)
{
    return uris::driveGroupBelow(uris::gen8Controller(op.serverId(), op.controllerText()),
                                answerMembers::text(group, {"displayValue"}));
}

// The arrays among those the firmware lets the drive protect that the
// data rule lets it serve: arrays of its kind that it holds enough blocks
// for, judged as a free drive (drivefit::judge) or as a spare standing by
// (drivefit::judgeSpare). False with the failure written.
typedef drivefit::Verdict (*DataRule)(const drivefit::Drive&, const drivefit::Place&);
bool servedArrays(gen8::DriveFit& fit, const drivefit::Drive& drive, const std::vector<std::uint32_t>& arrays,
                  std::vector<std::uint32_t>& served, DataRule rule = drivefit::judge)
{
    served.clear();
    for (std::uint32_t a : arrays) {
        drivefit::Place place;
        if (!fit.arrayPlace(std::uint16_t(a), place)) return false;
        if (rule(drive, place).fits()) served.push_back(a);
    }
    return true;
}

// What the controller's limits say of one spare more of each kind, by the
// limits its configuration service lists and the spares its configuration
// holds, read as the service reads them. False with the failure written
// and its status in `failed`.
bool readSpareRoom(DriveOperation& op, creationrules::SpareRoom& room, Status& failed)
{
    gen8::SlotCall configuration(op.access());
    const int status = op.table().getGen8ConfigurationData(configuration.block());
    if (status != 0) {
        failed = configuration.failed(status, "PDGen8Pl::spareRoom:getGen8ConfigData failed:nRetValue:%1%");
        return false;
    }
    const json::Object limits = ControllerGen8RaidPlugin::maxLimit(op.controller.data());
    const creationrules::Counts held = ControllerGen8RaidPlugin::configurationHeld(
        configuration.result(0), configuration.result(2), configuration.result(6));
    room = creationrules::spareRoom(limits, held);
    return true;
}

}  // namespace

Status PhysicalDiskGen8Plugin::getPhysicalDiskSpareOperation(const RestParams& params, const json::Object&,
                                                             json::Object& response)
{
    return answers::failureOnException(response, "PDGen8Pl::getPDSpareOp", [&]() -> Status {
        DriveOperation op(*this, params, response, "getPDSpareOp");
        if (!op.open()) return op.refusal();
        if (!op.readController() || !op.readDrive() || !op.readAllowed()) return op.failure();
        const bool make = op.allows(ao::makeSpare), remove = op.allows(ao::removeSpare);
        op.debug("pQx8PdAllowedOps->makeSpare", make);
        const auto maxGlobal = get(op.controller.data(), si::maxGlobalHotSpares);
        const auto maxDedicated = get(op.controller.data(), si::maxDedicatedHotSpares);
        const bool globalSpare = get(op.ddf.data(), DDF_GLOBAL_SPARE) != 0;
        const bool dedicatedSpare = get(op.ddf.data(), DDF_DEDICATED_SPARE) != 0;

        OperationDescriptor d = driveDescriptor(op, "SPARE", {"CREATE", "REMOVE"});
        d.state = "NONE";
        d.suspended.reset();
        gen8::DriveFit fit(op.access(), op.controller.data());
        drivefit::Drive self;
        if (make && !fit.read(std::uint16_t(op.driveId()), self)) return fit.failure();
        json::Array kinds, groups;
        if (!fullAccess(*this)) {
            // Nothing is offered.
        } else if (make && drivefit::judge(self, drivefit::Place()).fits()) {
            creationrules::SpareRoom room;
            Status failed = http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;
            if (!readSpareRoom(op, room, failed)) return failed;
            const bool globalRoom = !room.global.passed(), dedicatedRoom = maxDedicated != 0 && !room.dedicated.passed();
            // Where every kind the controller makes is at its limit, no CREATE.
            allow(d, {globalRoom || dedicatedRoom, false});
            if (maxGlobal != 0 && globalRoom) kinds.Insert(GLOBAL);
            // The groups a dedicated spare may serve change no action's
            // offer, only its parameters: the step's judgement reads none.
            if (dedicatedRoom && !offers::ForJudgement::active()) {
                std::vector<std::uint32_t> arrays, served;
                if (!op.queryIds(DriveOperation::PROTECTED_ARRAYS, ARRAY_PROTECTION, op.driveId(), arrays))
                    return op.failure();
                if (!servedArrays(fit, self, arrays, served)) return fit.failure();
                for (const json::Object& group : op.driveGroups())
                    if (protectable(group, served)) groups.Insert(groupUri(op, group));
                if (groups.Size() != 0) kinds.Insert(DEDICATED);
            }
        } else if (remove && (globalSpare || dedicatedSpare)) {
            allow(d, {false, true});
            if (dedicatedSpare)
                kinds.Insert(DEDICATED);
            else if (maxGlobal != 0)
                kinds.Insert(GLOBAL);
        }
        if (kinds.Size() != 0) {
            if (groups.Size() != 0) d.parameters["driveGroups"] = groups;
            d.parameters["allowedSpareType"] = kinds;
        } else {
            d.parametersAt = OperationDescriptor::ParametersAt::NOWHERE;
        }
        return describe(op, d, {"type", "subType", "action", "isAllowed", "isRebootRequired", "isProgressAvailable",
                                "state"});
    });
}

Status PhysicalDiskGen8Plugin::postPhysicalDiskSpareOperation(const RestParams& params, const json::Object& request,
                                                              json::Object& response)
{
    if (!fullAccess(*this)) return answers::insufficientPermission(response);
    return answers::failureOnException(response, "PDGen8Pl::postPDSpareOp", [&]() -> Status {
        DriveOperation op(*this, params, response, "postPDSpareOp");
        if (!op.open(DriveOperation::TABLE_FIRST)) return op.refusal();
        if (!op.readController() || !op.readAllowed()) return op.failure();
        const auto reference = std::uint32_t(get(op.allowedOps.data(), ao::reference));
        const std::string action = strictText(request, "action");
        const json::Object& parameters = request["parameters"];
        const std::string kind = strictText(parameters, "spareType");
        // The record names the drive the path names, or nothing is sent.
        if ((reference & 0xFFFF) != (op.driveId() & 0xFFFF)) return operationNotAllowed(response);

        if (action == "REMOVE" && op.allows(ao::removeSpare) && (kind == GLOBAL || kind == DEDICATED)) {
            // The command takes the reference itself; no result of the
            // readings may pass for an input of it.
            for (void*& result : op.block().results) result = nullptr;
            return op.sent(op.table().removeSpareDrive(&op.block(), reference), "removeSpareDrive");
        }
        if (action != "CREATE" || (kind != GLOBAL && kind != DEDICATED)) return operationNotAllowed(response);
        // A drive the data rule refuses is named with the reason, nothing
        // sent. The firmware's own word says no without one: a drive a
        // running operation writes is told why.
        gen8::DriveFit fit(op.access(), op.controller.data());
        drivefit::Drive self;
        if (!fit.read(std::uint16_t(op.driveId()), self)) return fit.failure();
        const drivefit::Verdict fits = drivefit::judge(self, drivefit::Place());
        if (!op.allows(ao::makeSpare) && fits.why != drivefit::Unfit::BUSY) return operationNotAllowed(response);
        if (!fits.fits()) return drivefit::refuse(response, std::uint16_t(op.driveId()), fits, drivefit::Place());
        // Nothing past the controller's limit of spares of the kind.
        creationrules::SpareRoom room;
        Status failed = http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;
        if (!readSpareRoom(op, room, failed)) return failed;
        const creationrules::LimitPassed& passed = room.of(kind == DEDICATED);
        if (passed.passed()) return answers::limitPassed(response, passed.limit, passed.why);

        std::vector<std::uint16_t> chosen;
        if (kind == DEDICATED) {
            const json::Array& asked = parameters["driveGroups"];
            if (asked.Size() == 0)
                return answers::invalidId(response, http::HTTPCommand::HTTP_CLIENT_ERROR_BAD_REQUEST,
                                          "The Drive Group list is empty.");
            // Every group asked for must be one of this controller's, by its
            // URI, before anything is read; none is taken by default.
            std::vector<std::uint32_t> numbers;
            for (const json::UnknownElement& entry : asked) {
                ElementRef ref{};
                if (entry.type() != json::Type::String ||
                    !parseGen8ElementUri(static_cast<const json::String&>(entry).Value(), op.serverId(),
                                         op.block().controllerId, ELEMENT_DRIVE_GROUP, ref))
                    return answers::invalidUriParameter(response);
                numbers.push_back(ref.id);
            }
            std::vector<std::uint32_t> arrays;
            if (!op.queryIds(DriveOperation::PROTECTED_ARRAYS, ARRAY_PROTECTION, op.driveId(), arrays))
                return op.failure();
            // A group partly protectable still lends the arrays it can;
            // a group without spans lends none.
            const json::Array groups = op.driveGroups();
            for (std::uint32_t number : numbers)
                for (const json::Object& group : groups) {
                    if (std::uint32_t(answerMembers::number(group, {"name"})) != number) continue;
                    const std::string level = answerMembers::text(group, {"raidLevel"});
                    const std::vector<std::uint32_t> spans = spanArrays(group);
                    // A group it may not serve, by the data rule, is named
                    // with the reason: of another kind, or too large.
                    for (std::uint32_t a : spans) {
                        drivefit::Place place;
                        if (!fit.arrayPlace(std::uint16_t(a), place)) return fit.failure();
                        const drivefit::Verdict verdict = drivefit::judge(self, place);
                        if (!verdict.fits())
                            return drivefit::refuse(response, std::uint16_t(op.driveId()), verdict, place);
                    }
                    for (std::uint32_t a : arrays) {
                        if (spans.size() == 1 && spans[0] == a && level != "0") chosen.push_back(std::uint16_t(a));
                        if (spans.size() > 1 && level != "00")
                            for (std::uint32_t s : spans)
                                if (s == a) chosen.push_back(std::uint16_t(a));
                    }
                }
            if (chosen.empty()) return answers::invalidUriParameter(response);
            // No more arrays than the controller lets one spare serve.
            const creationrules::LimitPassed serving = creationrules::passedAssignment(
                ControllerGen8RaidPlugin::maxLimit(op.controller.data()), unsigned(chosen.size()));
            if (serving.passed()) return answers::limitPassed(response, serving.limit, serving.why);
        }

        std::vector<unsigned char> spare(qx8_spare_record::SIZE, 0);
        put(spare.data(), vx8_array_header::kind, vx8_array_header::REGULAR);
        put(spare.data(), vx8_array_header::recordSize, qx8_spare_record::SIZE);
        put(spare.data(), qx8_spare_record::driveId, reference & 0xFFFF);
        put(spare.data(), qx8_spare_record::dedicated, kind == DEDICATED ? 1 : 0);
        const std::uint32_t element = cfg::spare_array_element::SIZE;
        std::vector<unsigned char> map(vx8_array_header::SIZE + element * chosen.size(), 0);
        put(map.data(), vx8_array_header::count, chosen.size());
        put(map.data(), vx8_array_header::countCopy, chosen.size());
        put(map.data(), vx8_array_header::elementSize, element);
        for (std::size_t i = 0; i < chosen.size(); ++i) {
            unsigned char* e = map.data() + vx8_array_header::SIZE + element * i;
            put(e, cfg::spare_array_element::driveId, reference & 0xFFFF);
            put(e, cfg::spare_array_element::arrayId, chosen[i]);
        }
        op.block().results[0] = spare.data();
        op.block().results[1] = map.data();
        const int status = op.table().assignSpareDrive(&op.block(), 0);
        op.block().results[0] = nullptr;
        op.block().results[1] = nullptr;
        return op.sent(status, "assignSpareDrive");
    });
}

// ---- the drive groups a spare protects ----

Status PhysicalDiskGen8Plugin::getPhysicalDiskProtectedArrays(const RestParams& params, const json::Object&,
                                                              json::Object& response)
{
    return answers::failureOnException(response, "PDGen8Pl::getPDProtectedArrays", [&]() -> Status {
        DriveOperation op(*this, params, response, "getPDProtectedArrays");
        if (!op.open()) return op.refusal();
        if (!op.readController() || !op.readDrive()) return op.failure();
        OperationDescriptor d = driveDescriptor(op, "SPARE-PROTECTED", {"VIEW"});
        d.state = "NONE";
        d.suspended.reset();
        d.parametersAt = OperationDescriptor::ParametersAt::NOWHERE;
        // Viewing changes nothing: every caller may. A group is listed
        // only where the data rule lets the spare rebuild each of its
        // arrays, whatever the firmware's list says.
        if (get(op.dynamic.data(), qx8_pd_dynamic_info::state) == qx8_pd_dynamic_info::STATE_SPARE) {
            std::vector<std::uint32_t> arrays, served;
            if (!op.queryIds(DriveOperation::PROTECTED_ARRAYS, ARRAY_PROTECTION, op.driveId(), arrays))
                return op.failure();
            gen8::DriveFit fit(op.access(), op.controller.data());
            drivefit::Drive self;
            if (!fit.read(std::uint16_t(op.driveId()), self) || !servedArrays(fit, self, arrays, served, drivefit::judgeSpare))
                return fit.failure();
            json::Array groups;
            for (const json::Object& group : op.driveGroups())
                if (protectable(group, served)) groups.Insert(groupUri(op, group));
            if (groups.Size() != 0) {
                d.parameters["driveGroups"] = groups;
                d.parametersAt = OperationDescriptor::ParametersAt::BEFORE_PROPERTIES;
                allow(d, {true});
            }
        }
        return describe(op, d, {"type", "subType", "action", "isAllowed", "isRebootRequired", "isProgressAvailable",
                                "state"});
    });
}

}  // namespace plugins
