// Missing drives of a Gen8 controller: MARK-MISSING tells the controller
// that a member of a drive group is to be treated as gone; REPLACE-MISSING
// puts an unconfigured drive into a missing member's place, where the
// controller says the drive may take it and the data rule lets it take the
// array's data (kit/DriveFit.h: of the members' kind, large enough).

#include <string>
#include <utility>
#include <vector>

#include "libctlstore/Records.h"
#include "libwebplugins/gen8/DriveFit8.h"
#include "libwebplugins/gen8/DriveOperation8.h"
#include "libwebplugins/gen8/PhysicalDiskGen8Plugin.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/DriveFit.h"
#include "libwebplugins/kit/ElementUri.h"
#include "libwebplugins/kit/OperationDescriptor.h"

namespace plugins {

using namespace records;
using namespace gen8;
namespace ao = qx8_pd_allowed_ops;
namespace dy = qx8_pd_dynamic_info;

namespace {

// The drive's reference that the missing-drive commands name it by, where
// the firmware gives one and it is this drive's: each descriptor offers
// its action only to a drive that has one, as its request requires.
bool referenced(const DriveOperation& op)
{
    if (get(op.dynamicValid.data(), dy::jbodReference) == 0) return false;
    const auto reference = std::uint32_t(get(op.dynamic.data(), dy::jbodReference));
    return (reference & 0xFFFF) == (op.driveId() & 0xFFFF);
}

}  // namespace

Status PhysicalDiskGen8Plugin::getPhysicalDiskMarkMissingOperation(const RestParams& params, const json::Object&,
                                                                   json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        DriveOperation op(*this, params, response, "getPDMarkMissingOp");
        if (!op.open(DriveOperation::TABLE_FIRST)) return op.refusal();
        if (!op.readDrive() || !op.readAllowed()) return op.failure();
        op.debug("pQx8PdAllowedOps->markMissing", op.allows(ao::markMissing));
        OperationDescriptor d = driveDescriptor(op, "MARK-MISSING", {"SET"});
        d.state = "NONE";
        d.suspended.reset();
        d.parametersAt = OperationDescriptor::ParametersAt::NOWHERE;
        gen8::DriveFit fit(op.access());
        bool busy = false;
        if (!fit.busy(std::uint16_t(op.driveId()), busy)) return fit.failure();
        allow(d, {fullAccess(*this) && op.allows(ao::markMissing) && referenced(op) && !busy});
        return describe(op, d, {"type", "subType", "action", "isAllowed", "isRebootRequired", "isProgressAvailable",
                                "state"});
    });
}

Status PhysicalDiskGen8Plugin::postPhysicalDiskMarkMissingOperation(const RestParams& params,
                                                                    const json::Object& request,
                                                                    json::Object& response)
{
    if (!fullAccess(*this)) return answers::insufficientPermission(response);
    return answers::failureOnException(response, "PDGen8Pl::postPDMarkMissingOp", [&]() -> Status {
        DriveOperation op(*this, params, response, "postPDMarkMissingOp");
        if (!op.open(DriveOperation::TABLE_FIRST)) return op.refusal();
        if (!op.readDrive() || !op.readAllowed()) return op.failure();
        gen8::DriveFit fit(op.access());
        Status busy = http::HTTPCommand::HTTP_SUCCESS_OK;
        if (fit.refusesBusy(std::uint16_t(op.driveId()), response, busy)) return busy;
        // SET, the one action the route takes, as the descriptor offers it.
        if (!op.allows(ao::markMissing) || !referenced(op)) return operationNotAllowed(response);
        const auto reference = std::uint32_t(get(op.dynamic.data(), dy::jbodReference));
        return op.sent(op.table().markGen8PhysicalDiskMissing(&op.block(), reference), "markGen8PDMissing");
    });
}

// ---- replace missing ----

namespace {

const std::uint8_t REPLACE_CANDIDATES = 22;
const double NO_DRIVE = 65535;
// The firmware is given the row within its span as 8 bits.
const double MOST_ROWS = 256;

// Whether the controller takes the drive as a replacement in the array.
bool replaceCandidate(DriveOperation& op, std::uint32_t array, bool& candidate)
{
    std::vector<std::uint32_t> ids;
    if (!op.queryIds(DriveOperation::PROTECTED_ARRAYS, REPLACE_CANDIDATES, array, ids)) return false;
    candidate = false;
    for (std::uint32_t id : ids) candidate = candidate || id == op.driveId();
    return true;
}

// The data rule's verdict on the drive taking the array's data, and the
// place it judged by. False with the failure written.
bool verdictIn(gen8::DriveFit& fit, const DriveOperation& op, std::uint32_t array, drivefit::Verdict& verdict,
               drivefit::Place& place)
{
    drivefit::Drive self;
    if (!fit.arrayPlace(std::uint16_t(array), place) || !fit.read(std::uint16_t(op.driveId()), self)) return false;
    verdict = drivefit::judge(self, place);
    return true;
}

// An unconfigured drive, as the firmware marks it, on a controller that
// has virtual drives at all, with the reference the command names it by:
// the descriptor offers a group only to such a drive, and the request
// refuses any other before it looks for the row.
bool mayReplace(const DriveOperation& op)
{
    return get(op.dynamic.data(), dy::state) == dy::STATE_UNCONFIGURED && get(op.dynamicValid.data(), dy::state) != 0 &&
           get(op.controller.data(), qx8_ctrl_static_info::maxLds) != 0 && referenced(op);
}

}  // namespace

Status PhysicalDiskGen8Plugin::getPhysicalDiskReplaceMissingOperation(const RestParams& params, const json::Object&,
                                                                      json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        DriveOperation op(*this, params, response, "getPDReplaceMissingOp");
        if (!op.open(DriveOperation::TABLE_FIRST)) return op.refusal();
        if (!op.readController() || !op.readDrive()) return op.failure();
        op.debug(":pQxPdDynamic->pdState", get(op.dynamic.data(), dy::state));
        OperationDescriptor d = driveDescriptor(op, "REPLACE-MISSING", {"SET"});
        d.state = "NONE";
        d.suspended.reset();
        d.parametersAt = OperationDescriptor::ParametersAt::NOWHERE;
        if (fullAccess(*this) && mayReplace(op)) {
            gen8::DriveFit fit(op.access(), op.controller.data());
            // Each group the drive may fill, with the places of the rows it
            // may fill as its POST counts them: over the group's spans in
            // order, every row whether its drive is there or not.
            std::vector<std::pair<std::string, json::Array>> candidates;
            for (const json::Object& group : op.driveGroups()) {
                double position = 0;
                for (const json::Object& span : answerMembers::array(group, {"span"}))
                    for (const json::Object& member : answerMembers::array(span, {"participatingDrives"})) {
                        const double row = position++;
                        if (answerMembers::number(member, {"deviceId"}) != NO_DRIVE) continue;
                        const auto array = std::uint32_t(answerMembers::number(span, {"arrayRef"}));
                        bool candidate = false;
                        if (!replaceCandidate(op, array, candidate)) return op.failure();
                        drivefit::Verdict verdict;
                        drivefit::Place place;
                        if (candidate && !verdictIn(fit, op, array, verdict, place)) return fit.failure();
                        if (!candidate || !verdict.fits()) continue;
                        const std::string uri = uris::driveGroupBelow(uris::gen8Controller(op.serverId(), op.controllerText()),
                                                                answerMembers::text(group, {"displayValue"}));
                        if (candidates.empty() || candidates.back().first != uri)
                            candidates.push_back({uri, json::Array()});
                        candidates.back().second.Insert(json::Number(row));
                    }
            }
            if (!candidates.empty()) {
                json::Array elements;
                for (const auto& candidate : candidates) {
                    json::Object entry;
                    entry["element"] = elementLink(candidate.first, "DRIVE-GROUP");
                    entry["physicalDevicePositions"] = candidate.second;
                    elements.Insert(entry);
                }
                d.parameters["allowedElement"] = elements;
                d.parametersAt = OperationDescriptor::ParametersAt::BEFORE_PROPERTIES;
                allow(d, {true});
            }
        }
        return describe(op, d, {"type", "subType", "action", "isRebootRequired", "isProgressAvailable", "state",
                                "isAllowed"});
    });
}

Status PhysicalDiskGen8Plugin::postPhysicalDiskReplaceMissingOperation(const RestParams& params,
                                                                       const json::Object& request,
                                                                       json::Object& response)
{
    if (!fullAccess(*this)) return answers::insufficientPermission(response);
    return answers::failureOnException(response, "PDGen8Pl::postPDReplaceMissingOp", [&]() -> Status {
        DriveOperation op(*this, params, response, "postPDReplaceMissingOp");
        if (!op.open(DriveOperation::TABLE_FIRST)) return op.refusal();
        if (!op.readController() || !op.readDrive() || !op.readAllowed()) return op.failure();
        // SET, the one action the route takes.
        if (!mayReplace(op)) return operationNotAllowed(response);
        const json::Object& parameters = request["parameters"];
        const std::string uri = strictText(parameters["element"], "uri");
        // The row as the descriptor lists it (a list of one) or alone.
        double position = 0;
        switch (body::readOne(parameters, "physicalDevicePositions", position)) {
        case body::ABSENT: return answers::memberAbsent(response, "physicalDevicePositions");
        case body::WRONG_TYPE: return answers::memberNotTaken(response, "physicalDevicePositions");
        case body::READ: break;
        }
        // The group counts only as one of this controller's, named by its
        // whole URI; never group 0 by default.
        ElementRef group{};
        if (!parseGen8ElementUri(uri, op.serverId(), op.block().controllerId, ELEMENT_DRIVE_GROUP, group))
            return operationNotAllowed(response);
        if (!(position >= 0 && position < MOST_ROWS)) return operationNotAllowed(response);
        const auto wanted = std::uint32_t(position);

        // The member at that place over all spans, if it is missing.
        bool found = false;
        std::uint32_t array = 0, composite = 0, rowInSpan = 0;
        for (const json::Object& g : op.driveGroups()) {
            if (found || std::uint32_t(answerMembers::number(g, {"name"})) != group.id) continue;
            std::uint32_t row = 0;
            for (const json::Object& span : answerMembers::array(g, {"span"})) {
                std::uint32_t inSpan = 0;
                for (const json::Object& member : answerMembers::array(span, {"participatingDrives"})) {
                    if (row == wanted) {
                        found = answerMembers::number(member, {"deviceId"}) == NO_DRIVE && inSpan < MOST_ROWS;
                        array = std::uint32_t(answerMembers::number(span, {"arrayRef"}));
                        composite = (array & 0xFFFF) |
                                    (std::uint32_t(answerMembers::number(span, {"sequenceNumber"})) & 0xFFFF) << 16;
                        rowInSpan = inSpan;
                    }
                    ++row;
                    ++inSpan;
                }
            }
        }
        if (!found) return operationNotAllowed(response);
        // A drive the data rule refuses is named with the reason, nothing sent.
        gen8::DriveFit fit(op.access(), op.controller.data());
        drivefit::Verdict verdict;
        drivefit::Place place;
        if (!verdictIn(fit, op, array, verdict, place)) return fit.failure();
        if (!verdict.fits()) return drivefit::refuse(response, std::uint16_t(op.driveId()), verdict, place);
        bool candidate = false;
        if (!replaceCandidate(op, array, candidate)) return op.failure();
        if (!candidate) return operationNotAllowed(response);
        op.debug("arrayRef", composite);
        const auto reference = std::uint32_t(get(op.dynamic.data(), dy::jbodReference));
        return op.sent(op.table().replaceGen8missingPhysicalDisk(&op.block(), reference, composite,
                                                                 std::uint8_t(rowInSpan)),
                       "replaceGen8missingPD");
    });
}

}  // namespace plugins
