// The older controller's caches as controller operations: which virtual
// drives its SSD cache serves and which it could (TIDEWELL), replaced as a
// whole by the client's list, and the discarding of the cache it keeps for
// missing virtual drives (PINNED-CACHE). A drive the client names must be
// one of this controller's virtual drives by its URI; its id is never cut
// to fit.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "libctlstore/CommandHelper.h"
#include "libctlstore/Records.h"
#include "libsysbase/Logger.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/BodyReader.h"
#include "libwebplugins/kit/ControllerAccess.h"
#include "libwebplugins/kit/ElementUri.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/kit/OperationRules.h"
#include "libwebplugins/storage/ControllerOperationsFrame.h"
#include "libwebplugins/storage/ControllerOperationsPlugin.h"

namespace plugins {

namespace {

using namespace records;
using namespace operations;
typedef ControllerOperationsPlugin::Status Status;
namespace tl = qx_ld_targetid_list;

const Status OK = http::HTTPCommand::HTTP_SUCCESS_OK;
const unsigned RAID_CACHE_LIMIT = 64;
// The pinned cache of every virtual drive at once.
const std::uint8_t EVERY_TARGET = 255;

// The target ids of the SSD-cache list the command layer handed out, as
// far as its own size says it holds them; given back once read.
bool readCachedTargets(ControllerAccess& access, std::set<unsigned>& targets, int& status)
{
    _QX_LD_TARGETID_LIST* list = nullptr;
    status = access.table().getSSCDLDs(access.controllerId(), &list, access.server(), access.session());
    if (status != 0) {
        if (list != nullptr) access.table().freeSSCDLDsMem(list);
        return false;
    }
    if (list == nullptr) return true;
    const std::uint64_t size = get(list, tl::totalSize);
    const std::uint64_t count = get(list, tl::count);
    const std::uint64_t room = size > tl::TARGET_IDS_OFFSET ? size - tl::TARGET_IDS_OFFSET : 0;
    const unsigned char* ids = at(list, tl::TARGET_IDS_OFFSET);
    for (std::uint64_t i = 0; i < std::min(count, room); ++i) targets.insert(ids[i]);
    access.table().freeSSCDLDsMem(list);
    return true;
}

}  // namespace

Status ControllerOperationsPlugin::getControllerTidewellCachingOperations(const RestParams& params, const json::Object&,
                                                                          json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getControllerTidewellCachingOperations");
    ControllerAccess access(*this, params, response);
    if (!access.open(operationSteps())) return access.refusal();
    return answers::exceptionsAnswered(response, [&]() -> Status {
        char kind[5] = {};
        int status = access.table().getControllerGenName(access.controllerId() & 0xFFFF, kind, access.server(),
                                                         access.session());
        if (status != 0)
            return access.commandFailed(status, "CtrlOpersPl:getCtrlTWCachingOper:getCtrlGenName:nRetValue:  %1% ");
        const bool raid = std::string(kind, strnlen(kind, sizeof kind)) == "QX";
        const std::string controllerUri = uris::controller(access.serverId(), access.controllerText());

        bool allowed = false;
        json::Array cached, candidates;
        if (raid) {
            _QX_LD_LIST list;
            status = readLdList(access, list);
            if (status != 0)
                return access.commandFailed(status, "CtrlOpersPl:getCtrlTWCachingOper:getLDList:nRetValue:  %1% ");
            _QX_CTRL_INFO info;
            std::memset(&info, 0, sizeof info);
            status = access.table().getControllerInfo(access.controllerId(), &info, access.server(), access.session());
            if (status != 0)
                return access.commandFailed(status, "CtrlOpersPl:getCtrlTWCachingOper:getCtrlInfo:nRetValue:  %1% ");
            if (get(&info, qx_ctrl_info::supportSSCAssociation) != 0) {
                std::set<unsigned> served;
                if (!readCachedTargets(access, served, status))
                    return access.commandFailed(status, "CtrlOpersPl:getCtrlTWCachingOper:getSSCDLDs:nRetValue:  %1% ");
                for (std::uint32_t i = 0; i < ldCount(list); ++i) {
                    const std::uint8_t target = ldTargetId(list, i);
                    if (served.count(target) != 0) {
                        cached.Insert(json::String(uris::virtualDriveBelow(controllerUri, target)));
                        continue;
                    }
                    _QX_LD_INFO ld;
                    status = readLdInfo(access, target, ld);
                    if (status != 0)
                        return access.commandFailed(status,
                                                    "CtrlOpersPl:getCtrlTWCachingOper:getLDInfo:nRetValue:  %1% ");
                    if (get(&ld, qx_ld_config::ssdCacheType) == 0 && get(&ld, qx_ld_info::sscCacheable) != 0)
                        candidates.Insert(
                            json::String(uris::virtualDriveBelow(controllerUri, target, uris::Casing::LOWER)));
                }
                allowed = true;
            }
        }
        OperationDescriptor tidewell{access.requestUri(), controllerUri, CONTROLLER, "TIDEWELL"};
        tidewell.actions = {{"ASSIGN", allowed}};
        if (allowed) {
            tidewell.parametersAt = OperationDescriptor::ParametersAt::AFTER_PROPERTIES;
            tidewell.parameters["virtualDrives"] = cached;
            tidewell.parameters["maxLimit"] = json::Number(RAID_CACHE_LIMIT);
            tidewell.parameters["candidateVirtualDrives"] = candidates;
        }
        answers::success(response);
        response["value"] = tidewell.value(
            {"type", "subType", "action", "isProgressAvailable", "state", "isAllowed", "isRebootRequired"});
        return OK;
    });
}

Status ControllerOperationsPlugin::postControllerTidewellCachingOperations(const RestParams& params,
                                                                           const json::Object& request,
                                                                           json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "postControllerTidewellCachingOperations");
    ControllerAccess access(*this, params, response);
    if (!fullAccess(*this)) return answers::insufficientPermission(response);
    OpenSteps steps;
    steps.listed = false;
    if (!access.open(steps)) return access.refusal();
    return answers::exceptionsAnswered(response, [&]() -> Status {
        // Every entry names one of this controller's virtual drives; the
        // list holds each of the 256 target ids at most once.
        json::Array drives;
        const std::string action = static_cast<const json::String&>(request["action"]).Value();
        if (body::read(request, "virtualDrives", drives) != body::READ) return answers::missingParameters(response);
        std::vector<unsigned char> targets;
        for (std::size_t i = 0; i < drives.Size(); ++i) {
            ElementRef ref{ELEMENT_VIRTUAL_DRIVE, 0};
            if (drives[i].type() != json::Type::String ||
                !parseElementUri(static_cast<const json::String&>(drives[i]).Value(), access.serverId(),
                                 access.controllerId(), ELEMENT_VIRTUAL_DRIVE, ref) ||
                ref.id > 255)
                return answers::missingParameters(response);
            if (std::find(targets.begin(), targets.end(), ref.id) == targets.end())
                targets.push_back(static_cast<unsigned char>(ref.id));
        }

        std::vector<unsigned char> record(tl::TARGET_IDS_OFFSET + targets.size(), 0);
        put(record.data(), tl::totalSize, record.size());
        put(record.data(), tl::count, targets.size());
        std::copy(targets.begin(), targets.end(), record.begin() + tl::TARGET_IDS_OFFSET);
        _QX_LD_TARGETID_LIST* list = reinterpret_cast<_QX_LD_TARGETID_LIST*>(record.data());
        const int status = access.table().setSSCDLDs(access.controllerId(), &list, access.server(), access.session());
        if (status != 0)
            return access.commandFailed(status, "CtrlOpersPl:postCtrlTWCachingOper:setSSCDLDs:nRetValue:  %1% ");
        return answers::success(response);
    });
}

Status ControllerOperationsPlugin::getPinnedCacheInfo(const RestParams& params, const json::Object&,
                                                      json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getPinnedCacheInfo");
    ControllerAccess access(*this, params, response);
    Status refusal;
    if (!access.open(operationSteps())) return access.refusal();
    return answers::exceptionsAnswered(response, [&]() -> Status {
        _QX_CTRL_INFO info;
        if (!readControllerInfo(access, info, "CtrlOpersPl:getPinnedCacheInfo:getCtrlInfo:nRetValue:  %1% ", refusal))
            return refusal;
        OperationDescriptor pinned{access.requestUri(), uris::controller(access.serverId(), access.controllerText()),
                                   CONTROLLER, "PINNED-CACHE"};
        pinned.actions = rules::pinnedCache(get(&info, qx_ctrl_info::cacheIsPinned) != 0);
        answers::success(response);
        response["value"] = pinned.value(
            {"type", "subType", "action", "isAllowed", "isProgressAvailable", "state", "isRebootRequired"});
        return OK;
    });
}

Status ControllerOperationsPlugin::postPinnedCache(const RestParams& params, const json::Object& request,
                                                   json::Object& response)
{
    ControllerAccess access(*this, params, response);
    Status refusal;
    if (!openForWrite(access, refusal)) return refusal;
    return answers::exceptionsAnswered(response, [&]() -> Status {
        _QX_CTRL_INFO info;
        if (!readControllerInfo(access, info, "CtrlOpersPl::postPinnedCache:getCtrlInfo:nRetValue:  %1% ", refusal))
            return refusal;
        if (!rules::allows(rules::pinnedCache(get(&info, qx_ctrl_info::cacheIsPinned) != 0), "DISCARD"))
            return answers::actionNotTaken(response);
        const int status =
            access.table().discardPinnedCache(access.controllerId(), EVERY_TARGET, access.server(), access.session());
        if (status != 0)
            return access.commandFailed(status, "CtrlOpersPl::postPinnedCache:discardPinnedCache:nRetValue:  %1% ");
        return answers::success(response);
    });
}

}  // namespace plugins
