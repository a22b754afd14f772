// A Gen8 controller's link and lane speeds: whether the phys' maximum
// link speed and the lanes' speed can be changed and may be mixed, and
// the change of every phy's maximum link speed at once.

#include <cstring>
#include <string>
#include <vector>

#include "libctlstore/Records.h"
#include "libjsonkeys/JsonConstants.h"
#include "libsysbase/Logger.h"
#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/gen8/ControllerGen8OperationsKit.h"
#include "libwebplugins/gen8/ControllerGen8OperationsPlugin.h"
#include "libwebplugins/gen8/Gen8Speeds.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/ServerIds.h"

namespace plugins {

using namespace gen8ops;

namespace {

namespace si = records::qx8_ctrl_static_info;
namespace sc = records::qx8_speed_change;
typedef http::HTTPCommand::HTTPStatus_ Status;
// A change the controller took only in part answers its failure as done.
const int CHANGED_IN_PART = 1;

// Body shared by the two GET handlers below. The caller names the operation and passes two fields
// of the controller information record: changeable decides whether SET is allowed, and mixable
// fills isMixAllowed. When opening or reading fails, the refusal held by access is returned and no
// descriptor is built.
Status speedDescriptor(ControllerGen8OperationsPlugin& plugin, const RestParams& params, json::Object& response,
                       const char* type, const records::Field& changeable, const records::Field& mixable)
{
    // Kept as a flag instead of ending the request: a caller without full access still gets the
    // descriptor, with SET shown as not allowed, while the POST below turns such a caller away.
    const bool full = fullAccess(plugin);
    gen8::ControllerAccess8 access(plugin, params, response);
    if (!access.open() || !access.readControllerInfo("CtrlG8Ops:getGen8CtrlCCOps::getGen8CtrlInfo: failed:nRetValue:%1%"))
        return access.refusal();
    const void* info = access.parameters().results[0];
    OperationDescriptor speed(access.requestUri(), controllerBase(access), "PHY", type);
    // Both halves must hold. Full access with a field of 0 gives false, and so does a field of 1
    // without full access. The mixing flag on the next line does not depend on rights.
    speed.actions = {{"SET", full && records::get(info, changeable) != 0}};
    speed.parameters["isMixAllowed"] = records::get(info, mixable) != 0;
    speed.parametersAt = OperationDescriptor::ParametersAt::AFTER_PROPERTIES;
    answers::success(response);
    response["value"] =
        speed.value({"type", "subType", "action", "isProgressAvailable", "isAllowed", "isRebootRequired", "state"});
    return http::HTTPCommand::HTTP_SUCCESS_OK;
}

}  // namespace

Status ControllerGen8OperationsPlugin::getgen8controllerLinkSpeed(const RestParams& params, const json::Object&,
                                                                 json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        return speedDescriptor(*this, params, response, "LINK-SPEED", si::sasConfig, si::sasLinkSpeedMix);
    });
}

Status ControllerGen8OperationsPlugin::getgen8controllerLaneSpeed(const RestParams& params, const json::Object&,
                                                                 json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        return speedDescriptor(*this, params, response, "LANE-SPEED", si::pcieConfig, si::pcieLinkSpeedMix);
    });
}

// Sets one speed on every phy read from the controller, in list order. The body is checked in full
// before the first change goes out, so a refused request changes nothing. A failure part way
// leaves the phys already handled at the new speed, since nothing here sets them back.
Status ControllerGen8OperationsPlugin::postgen8controllerLinkSpeed(const RestParams& params, const json::Object& request,
                                                                  json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        if (!fullAccess(*this)) return answers::insufficientPermission(response);
        gen8::ControllerAccess8 access(*this, params, response);
        if (!access.open() ||
            !access.readControllerInfo("CtrlGen8RaidPl::getG8ConfigService:getGen8ctrlInfo failed nRetValue:%1%"))
            return access.refusal();
        const std::string name = static_cast<const json::String&>(request["action"]).Value();
        utils::formatted_log_t(DEBUG, "PhyCnctrsPl:setCtrlPhyLinkSpeed:strAction:%1%") % name;

        _COMMAND_HELPER_INFO_8& table = access.table();
        _COMMAND_HELPER_8_PARAMETERS& block = access.parameters();
        // Fills the same block again, so from here its first result is the phy list and no longer
        // the controller record.
        int status = table.getGen8PhyInfo(&block);
        if (status != 0) return access.commandFailed(status, "CtrlG8Ops:getGen8CtrlCCOps::getGen8PhyInfo: failed:nRetValue:%1%");
        // The phys whose entries hold the two bytes read: each one's id and
        // the byte its change carries back.
        namespace ph = records::qx8_phy_entry;
        const records::ListView entries = records::gen8List(block.results[0], ph::carried.end());
        std::vector<std::pair<std::uint8_t, std::uint8_t>> phys;
        // The two bytes are copied out so that the changes below do not depend on the block's
        // results, which the loop clears for every phy.
        for (std::uint32_t i = 0; i < entries.size(); ++i)
            phys.emplace_back(std::uint8_t(records::get(entries[i], ph::phyId)),
                              std::uint8_t(records::get(entries[i], ph::carried)));
        utils::formatted_log_t(DEBUG, "PhyCnctrsPl:setCtrlPhyLinkSpeed:qxSASPhyCnctns.count:%1%") % phys.size();

        std::uint8_t code = 0;
        auto parameters = request.Find("parameters");
        if (parameters == request.End() || parameters->element.type() != json::Type::Object)
            return answers::invalidAction(response);
        const json::Object& p = static_cast<const json::Object&>(parameters->element);
        auto speed = p.Find("maxLinkSpeed");
        // The tests must keep this order: the key has to exist before its type is read, and it has
        // to be a string before the cast. linkSpeedCode writes code and returns false for a text
        // it does not accept.
        if (speed == p.End() || speed->element.type() != json::Type::String ||
            !gen8::speeds::linkSpeedCode(static_cast<const json::String&>(speed->element).Value(), code))
            return answers::invalidAction(response);
        // Without this test the loop would run zero times and a request that changed nothing would
        // be answered as a success.
        if (phys.empty()) return answers::invalidAction(response);
        utils::formatted_log_t(DEBUG, "PhyCnctrsPl:setCtrlPhyLinkSpeed:nLinkSpeed:%1%") % int(code);

        // One change per phy; the first that fails decides the answer.
        for (const auto& phy : phys) {
            // Zeroed anew for each phy, so bytes not put below go out as 0. The record lives on
            // the stack and is lent to the call through the first result pointer.
            unsigned char change[sc::SIZE] = {};
            records::put(change, sc::count, 1);
            records::put(change, sc::one, 1);
            records::put(change, sc::elementSize, sc::ELEMENT);
            records::put(change, sc::id, phy.first);
            records::put(change, sc::carried, phy.second);
            records::put(change, sc::speed, code);
            std::memset(block.results, 0, sizeof block.results);
            block.results[0] = change;
            status = table.setGen8PhyLinkSpeed(&block);
            // The block outlives this pass of the loop and change does not, so the pointer is
            // taken back before any path leaves the pass.
            block.results[0] = nullptr;
            if (status == 0) continue;
            // The status this returns is not used; the next line picks 200 for a status of 1 and
            // 500 for others. With eight phys and a failure on the third, five are never tried.
            access.commandFailed(status, "CtrlG8Ops:physetLinkSpeed: failed nRetValue:%1%");
            return status == CHANGED_IN_PART ? http::HTTPCommand::HTTP_SUCCESS_OK
                                             : http::HTTPCommand::HTTP_SERVER_ERROR_INTERNAL;
        }
        answers::success(response);
        // A change on another server takes effect once that server starts again.
        if (!isThisHostId(access.serverId())) answers::addStatus(response, 0, constants::JsonConstants::LOGOUT_REQUIRED);
        return http::HTTPCommand::HTTP_SUCCESS_OK;
    });
}

}  // namespace plugins
