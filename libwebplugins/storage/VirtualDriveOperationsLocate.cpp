// LOCATE of an older virtual drive: the locate lights of the physical
// drives it is made of. The controller takes the duration in one byte;
// a longer one the server offers ("maxLocateTimeInSec") is sent as the
// longest the byte holds.

#include <algorithm>
#include <cmath>

#include "libsysbase/Conversion.h"
#include "libsysbase/Logger.h"
#include "libsysbase/Preferences.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/storage/VirtualDriveFacts.h"
#include "libwebplugins/storage/VirtualDriveOperationsPlugin.h"
#include "libwebplugins/storage/VirtualDriveOperationsSteps.h"

namespace plugins {

using namespace vdops;
// Tells whether a drive can be located now and turns locate requests into the controller's start
// and stop calls. The GET fetches the list of physical drives through an in-process request, then
// asks the controller about them one by one until one allows locating. The POST does not repeat
// that search; it reads the controller's and drive's records, checks action and duration, and
// sends. Both take the longest duration from the same preference, the GET to announce it and the
// POST as part of its limit.
typedef VirtualDriveOperationsPlugin Plugin;

namespace {

// The largest value of std::uint8_t, held as a double so that std::min and std::max can compare it
// with the requested seconds without a conversion.
const double LONGEST_SENT = 255;

double configuredLongest()
{
    // Taken as an unsigned 32-bit number before it becomes a double, so the limit cannot be
    // negative.
    return double(std::uint32_t(launcher::Preferences::get_instance()->getDriveLocateTimeInterval()));
}

// Whether a physical drive allows locate now; false with the failure
// answered against the drive's own address.
bool driveMayLocate(DriveOperation& op, std::uint16_t deviceId, const std::string& upon, bool& may, Status& answer)
{
    ControllerAccess& a = op.access();
    _QX_PD_INFO info{};
    // On failure may keeps its earlier value, and the caller has to return answer instead of going
    // on.
    const int status = a.table().getPhysicalDeviceInfo(a.controllerId(), deviceId, &info, a.server(), a.session());
    if (status != 0) {
        utils::formatted_log_t(ERROR, "VDOpsPl:getLDLocateOp:getPDInfo:nRetVal:%1% ") % status;
        const long product = utils::Conversion::hexStringto_int(vdfacts::errorText(a, status).c_str());
        answer = answers::commandFailure(a.response(), static_cast<unsigned>(product), status, upon);
        return false;
    }
    // The position is found in two steps: allowedOps gives the offset of the group within the
    // record, and locate is then read relative to that group.
    may = records::get(info.bytes + records::qx_pd_info::allowedOps.offset, records::qx_pd_allowed_ops::locate) != 0;
    return true;
}

}  // namespace

Status Plugin::getVirtualDriveLocateOp(const RestParams& params, const json::Object&, json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getVirtualDriveLocateOp");
    return inVirtualDriveFrame(*this, params, response, VirtualDriveFrameSteps(), [&](VirtualDriveFrame& frame) {
        DriveOperation op(frame);
        ControllerAccess& a = op.access();
        std::string kind;
        op.kind(kind);
        // Built before the drives are queried because its uponUri is the address a failed drive
        // query is answered against.
        OperationDescriptor locate = descriptorOf(op, "LOCATE");
        json::Object drives;
        const std::string path =
            uris::drivesBelow(uris::virtualDriveBelow(uris::controllerPath(a.serverId(), a.controllerText()),
                                                      op.target()));
        if (inprocess::get(*this, path, drives, true) != OK) return answers::failure(response);
        // Stays false for an empty list, which leaves both actions not allowed.
        bool may = false;
        for (const json::UnknownElement& drive : answerMembers::array(drives, {"values"})) {
            const long long id = answerMembers::integer(drive, {"properties", "deviceId"}, 0);
            Status answer = OK;
            // One failed query ends the whole GET with that failure, even if a later drive would
            // have allowed locate.
            if (!driveMayLocate(op, std::uint16_t(id), locate.uponUri, may, answer)) return answer;
            // One willing drive is enough. The break also protects the result, as each query
            // overwrites may: answers of true, then false, would otherwise end as false.
            if (may) break;
        }
        const bool allowed = may && fullAccess(*this);
        locate.actions = {{"START", allowed}, {"STOP", allowed}};
        // The limit is announced for this kind only, though the POST applies its check whatever
        // the kind.
        if (kind == "QX") {
            locate.parametersAt = OperationDescriptor::ParametersAt::BEFORE_PROPERTIES;
            locate.parameters["maxLocateTimeInSec"] = configuredLongest();
        }
        return answerDescriptor(response, locate.value({"type", "subType", "action", "isAllowed", "state",
                                                        "isRebootRequired", "isProgressAvailable"}));
    });
}

Status Plugin::setVirtualDriveLocateOp(const RestParams& params, const json::Object& request, json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "setVirtualDriveLocateOp");
    return inVirtualDriveFrame(*this, params, response, VirtualDriveFrameSteps(), [&](VirtualDriveFrame& frame) {
        DriveOperation op(frame);
        // A failed read ends the request before any command goes out.
        if (!op.readController("VDOpsPl:setVDLocateOp:getCtrlInfo:nRetVal:%1% ") ||
            !op.readInfo("VDOpsPl:setVDLocateOp:getLDInfo:nRetVal:%1% "))
            return op.answer();
        const std::string action = actionOf(request);
        ControllerAccess& a = op.access();
        if (action == "START") {
            const json::Object parameters = parametersOf(request);
            // Stays 0 when the member is absent or not a number, and 0 is then sent as the
            // duration.
            double seconds = 0;
            auto given = parameters.Find("locateTimeInSec");
            // The type test has to come before the static_cast, which checks nothing itself.
            // Fractions are cut toward zero: 12.9 becomes 12, and -0.5 becomes a zero that passes
            // the negative test below.
            if (given != parameters.End() && given->element.type() == json::Type::Number)
                seconds = std::trunc(static_cast<const json::Number&>(given->element).Value());
            // Up to the longest the server offers; longer or negative
            // times are refused rather than sent as another duration.
            if (seconds < 0 || seconds > std::max(LONGEST_SENT, configuredLongest()))
                return answers::invalidUriParameter(response);
            // With 600 configured, a request for 400 passes the check and is sent as 255. With 60
            // configured, 200 still passes, as the limit never falls below 255. The minimum must
            // be taken before the cast, since a double too large for the byte has no defined
            // conversion.
            const auto duration = std::uint8_t(std::min(seconds, LONGEST_SENT));
            if (!op.sent(a.table().startLogicalDriveLocate(a.controllerId(), op.target(), duration, a.server(),
                                                           a.session()),
                         "VDOpsPl:setVDLocateOp:startLDLocate:nRetVal:%1% "))
                return op.answer();
        } else if (action == "STOP") {
            // Stopping takes no duration, so parameters in the request are not looked at.
            if (!op.sent(a.table().stopLogicalDriveLocate(a.controllerId(), op.target(), a.server(), a.session()),
                         "VDOpsPl:setVDLocateOp:stopLDLocate:nRetVal:%1% "))
                return op.answer();
        } else {
            return answers::invalidUriParameter(response);
        }
        return answers::success(response);
    });
}

}  // namespace plugins
