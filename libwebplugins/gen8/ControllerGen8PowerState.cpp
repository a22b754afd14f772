// A Gen8 controller's drive power states: which drives are spun up and
// which spun down among those that may change, and spinning chosen drives
// up where the controller sets power states by hand. Spinning down is
// listed but never offered, and its request is refused.
//
// A spin-up names its drives by their URIs: each must be a drive of this
// controller whose id the controller's drive bitmaps can hold, or nothing
// is sent.

#include <algorithm>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "libctlstore/Records.h"
#include "libsysbase/Logger.h"
#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/gen8/ControllerGen8OperationsKit.h"
#include "libwebplugins/gen8/ControllerGen8OperationsPlugin.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/ElementUri.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/OperationRules.h"

namespace plugins {

using namespace gen8ops;

namespace {

namespace si = records::qx8_ctrl_static_info;
typedef http::HTTPCommand::HTTPStatus_ Status;
// The drives by power state: spun up (0) or spun down (1).
const std::uint8_t DRIVES_BY_POWER = 27;
const std::uint8_t SPUN_UP = 0, SPUN_DOWN = 1;
const std::uint8_t SPIN_UP = 0;

// The bitmap as a hex dump on standard output, sixteen bytes a line.
void dumpBitmap(const std::vector<unsigned char>& bitmap)
{
    std::ostringstream out;
    for (std::size_t i = 0; i < bitmap.size(); ++i)
        out << std::hex << std::setw(2) << std::setfill('0') << unsigned(bitmap[i]) << (i % 16 == 15 ? "\n" : " ");
    std::cout << out.str() << std::endl;
}

}  // namespace

Status ControllerGen8OperationsPlugin::getGen8controllerPDsPowerState(const RestParams& params, const json::Object&,
                                                                     json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        const bool full = fullAccess(*this);
        gen8::ControllerAccess8 access(*this, params, response);
        if (!access.open() ||
            !access.readControllerInfo("CtrlG8Ops::getGen8CtrlPwrStateOps::getGen8CtrlInfo failed:nRetValue:%1%"))
            return access.refusal();
        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        const std::uint64_t manual = records::get(block.results[0], si::supportManualPDPowerState);
        utils::formatted_log_t(DEBUG, "CtrlG8Ops::getGen8CtrlPwrStateOps::PdOps_supportManualPDPwrState:%1% ") % manual;
        const bool allowed = full && rules::allows(rules::gen8PowerState(manual != 0), "SPIN-UP");

        const std::string controllerUri = controllerBase(access);
        json::Array lists[2];
        for (std::uint8_t state : {SPUN_UP, SPUN_DOWN}) {
            int status = 0;
            const std::vector<std::uint32_t> drives = listed(access, true, DRIVES_BY_POWER, state, &status);
            if (status != 0)
                return access.commandFailed(status, "CtrlG8Ops::getGen8CtrlPwrStateOps::getGen8PDsList failed:nRetValue:%1%");
            utils::formatted_log_t(DEBUG, state == SPUN_UP ? "CtrlG8Ops::getGen8CtrlPwrStateOps::Power On PD count :%1%"
                                                           : "CtrlG8Ops::getGen8CtrlPwrStateOps::Power Save PD count :%1%") %
                drives.size();
            for (std::uint32_t d : drives) {
                block.secondId = d;
                if (table.getGen8PhysicalDiskAllowedOps(&block) == 0 && block.results[0] != nullptr &&
                    records::get(block.results[0], records::qx8_pd_allowed_ops::powerSave) != 0)
                    lists[state].Insert(json::String(uris::driveBelow(controllerUri, d)));
            }
        }
        OperationDescriptor power(access.requestUri(), controllerUri, "CONTROLLER", "POWER-STATE");
        power.actions = rules::gen8PowerState(manual != 0);
        for (OperationAction& a : power.actions) a.allowed = a.allowed && full;
        if (allowed) {
            power.parameters["spunUpDrives"] = lists[SPUN_UP];
            power.parameters["spunDownDrives"] = lists[SPUN_DOWN];
            power.parametersAt = OperationDescriptor::ParametersAt::BEFORE_PROPERTIES;
        }
        answers::success(response);
        response["value"] =
            power.value({"type", "subType", "action", "isAllowed", "isProgressAvailable", "state", "isRebootRequired"});
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    });
}

Status ControllerGen8OperationsPlugin::postgen8controllerPDsPowerState(const RestParams& params,
                                                                      const json::Object& request,
                                                                      json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        gen8::ControllerAccess8 access(*this, params, response);
        if (!access.open() ||
            !access.readControllerInfo("CtrlG8Ops::postGen8CtrlPwrStateOps::getGen8CtrlInfo failed:nRetValue:%1%"))
            return access.refusal();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        // The drive ids the controller's bitmaps hold, as many as a bitmap's bit count can say.
        const std::uint32_t range =
            std::min<std::uint32_t>(std::uint32_t(records::get(block.results[0], si::maxPersistentId)), 0xFFFF);

        // The descriptor's rule: spinning up where the controller sets power
        // states by hand, spinning down never; a refusal sends nothing.
        const std::string name = static_cast<const json::String&>(request["action"]).Value();
        utils::formatted_log_t(DEBUG, "CtrlG8Ops::postGen8CtrlPwrStateOps:strAction:%1%") % name;
        if (!rules::allows(rules::gen8PowerState(records::get(block.results[0], si::supportManualPDPowerState) != 0),
                           name))
            return answers::actionNotTaken(response);
        auto parameters = request.Find("parameters");
        if (parameters == request.End() || parameters->element.type() != json::Type::Object)
            return answers::invalidUriParameter(response);
        const json::Object& p = static_cast<const json::Object&>(parameters->element);
        auto devices = p.Find("physicalDevices");
        if (devices == p.End() || devices->element.type() != json::Type::Array)
            return answers::invalidUriParameter(response);
        const json::Array& uris = static_cast<const json::Array&>(devices->element);
        utils::formatted_log_t(DEBUG, "CtrlG8Ops::postGen8CtrlPwrStateOps:userSelected PD count:%1%") % uris.Size();

        std::vector<unsigned char> bitmap(records::qx8_bitmap::WORDS + 4 * records::qx8_bitmap::words(range), 0);
        records::put(bitmap.data(), records::qx8_bitmap::validBits, range);
        for (const json::UnknownElement& e : uris) {
            ElementRef drive{ELEMENT_DRIVE, 0};
            if (e.type() != json::Type::String ||
                !parseGen8ElementUri(static_cast<const json::String&>(e).Value(), access.serverId(), access.controllerId(),
                                     ELEMENT_DRIVE, drive) ||
                drive.id >= range)
                return answers::invalidUriParameter(response);
            utils::formatted_log_t(DEBUG, "CtrlG8Ops::postGen8CtrlPwrStateOps:spinup PdId:%1% ") % drive.id;
            bitmap[records::qx8_bitmap::WORDS + drive.id / 8] |= std::uint8_t(1u << (drive.id % 8));
        }
        dumpBitmap(bitmap);
        std::vector<unsigned char> changed(bitmap.size(), 0);
        std::memset(block.results, 0, sizeof block.results);
        block.results[0] = bitmap.data();
        block.results[1] = changed.data();
        const int status = access.table().setGen8DrivesPowerState(&block, SPIN_UP);
        block.results[0] = block.results[1] = nullptr;
        if (status != 0)
            return access.commandFailed(status, "CtrlG8Ops::postGen8CtrlPwrStateOps::setGen8DrivesPowerState failed:%1%");
        return answers::success(response);
    });
}

}  // namespace plugins
