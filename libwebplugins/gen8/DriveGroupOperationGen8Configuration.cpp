// The configuration operation of a Gen8 drive group: whether a further
// virtual drive may be added to it. The controller must allow adding
// configuration, and the group must have free space, all drives of its
// first span present and idle, room for another virtual drive and none
// offline. Clearing and purging are listed and never allowed here.

#include "libwebplugins/gen8/DriveGroupOperationGen8Plugin.h"

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "libctlstore/Records.h"
#include "libsysbase/Conversion.h"
#include "libwebplugins/gen8/ControllerAccess8.h"
#include "libwebplugins/gen8/DriveGroupOperationGen8Steps.h"
#include "libwebplugins/gen8/SlotCall.h"
#include "libwebplugins/kit/AnswerMembers.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/ControllerRequest.h"
#include "libwebplugins/kit/InProcess.h"
#include "libwebplugins/kit/OperationDescriptor.h"

namespace plugins {

using namespace records;
using gen8::ControllerAccess8;
using gen8::SlotCall;
typedef DriveGroupOperationGen8Plugin::Status Status;

namespace {

const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
const std::uint32_t MISSING_DRIVE = 0xFFFF;

// The device id a drive's URI ends in; 0 when its last segment is no number.
std::uint32_t lastSegmentId(const std::string& uri)
{
    const std::string path = utils::Conversion::trimPrefixURI(uri);
    const std::string last = path.substr(path.find_last_of('/') + 1);
    std::uint32_t id = 0;
    return parseElementId(last, 32, id) ? id : 0;
}

}  // namespace

Status DriveGroupOperationGen8Plugin::getDriveGroupConfigurationOperation(const RestParams& params,
                                                                          const json::Object&, json::Object& response)
{
    return answers::exceptionsAnswered(response, [&]() -> Status {
        ControllerAccess8 access(*this, params, response);
        std::uint32_t number = 0;
        if (!dgoperations::openGroup(access, params, number)) return access.refusal();
        _COMMAND_HELPER_INFO_8& table = access.table();
        bool add = false;
        {
            SlotCall allowed(access);
            const int status = table.getGen8ConfigAllowedOps(allowed.block());
            if (status != 0)
                return allowed.failed(status, "DGOpGen8Pl::getDGConfigurationOp:getGen8ConfigAllowedOps:nRetValue:%1%");
            add = allowed.result(0) != nullptr && get(allowed.result(0), qx8_config_allowed_ops::addConfig) != 0;
        }
        const json::Object scan = arrayScan(access.controllerPath());
        const json::Object* group = dgoperations::groupNamed(scan, number);
        if (group == nullptr) return answers::actionNotTaken(response);

        if (answerMembers::number(*group, {"storage", "free", "value"}) == 0) add = false;
        // A group without spans has no drives to look at, and nothing to add to.
        const json::Array& spans = answerMembers::array(*group, {"span"});
        if (spans.Size() == 0) add = false;
        std::map<std::uint32_t, std::string> drives;
        if (spans.Size() != 0)
            for (const json::UnknownElement& drive : answerMembers::array(spans[0], {"participatingDrives"})) {
                const std::string uri = answerMembers::text(drive, {"uri"});
                drives.insert(std::make_pair(lastSegmentId(uri), uri));
            }
        for (const auto& drive : drives) {
            if (!add) break;
            if (drive.first == MISSING_DRIVE) {
                add = false;
                break;
            }
            SlotCall progress(access, drive.first);
            const int status = table.getGen8PhysicalDiskProgressArray(progress.block());
            if (status != 0)
                return progress.failed(status, "DGOpGen8Pl::getDGConfigurationOp:getGen8PDProgressArray:nRetValue:%1%");
            // An entry of the drive names the operation running on it.
            const ListView entries = gen8List(progress.result(0), reach({qx8_pd_au_progress::persistentId,
                                                                         qx8_pd_au_progress::operation}));
            for (std::uint32_t i = 0; i < entries.size(); ++i)
                if (get(entries[i], qx8_pd_au_progress::persistentId) == drive.first &&
                    get(entries[i], qx8_pd_au_progress::operation) != 0) {
                    add = false;
                    break;
                }
        }
        if (!access.readControllerInfo("DGOpGen8Pl::getDGConfigurationOp:getGen8CtrlInfo:nRetValue:%1%"))
            return access.refusal();
        if (add && access.parameters().results[0] != nullptr)
            add = answerMembers::array(*group, {"logicalDriveInfo"}).Size() <
                  get(access.parameters().results[0], qx8_ctrl_static_info::maxVdsPerArray);

        const std::string upon = dgoperations::uponUri(access.requestUri(), "CONFIGURATION");
        json::Object virtualDrives;
        if (inprocess::get(*this, utils::Conversion::trimPrefixURI(upon) + "/virtualDrives", virtualDrives) == OK)
            for (const json::UnknownElement& vd : answerMembers::array(virtualDrives, {"values"})) {
                const json::Array& state = answerMembers::array(vd, {"properties", "state"});
                if (state.Size() != 0 && state[0].is<json::String>() &&
                    static_cast<const json::String&>(state[0]).Value() == "OFFLINE")
                    add = false;
            }

        const bool full = fullAccess(*this);
        OperationDescriptor configuration(access.requestUri(), upon, "DRIVE-GROUP", "CONFIGURATION");
        configuration.actions = {{"ADD", full && add}, {"CLEAR", false}, {"PURGE", false}};
        answers::success(response);
        response["value"] = configuration.value({"type", "subType", "action", "isProgressAvailable", "isRebootRequired",
                                                 "state", "isAllowed"});
        return OK;
    });
}

}  // namespace plugins
