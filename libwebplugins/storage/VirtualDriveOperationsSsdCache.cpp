// TIDEWELL of an older virtual drive: whether the SSD cache serves the
// drive, and putting it under the cache or taking it away where the
// descriptor offers it (the controller associates drives with its cache,
// the drive may be cached, and the cache does not serve it yet, or does).
// The cache's
// membership list is read, changed and written back whole under the
// controller's lock, so that two changes never undo each other.

#include <algorithm>
#include <mutex>
#include <vector>

#include "libctlstore/Opcodes.h"
#include "libsysbase/FreshReads.h"
#include "libsysbase/Logger.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/OperationRules.h"
#include "libwebplugins/kit/RecordLock.h"
#include "libwebplugins/storage/VirtualDriveFacts.h"
#include "libwebplugins/storage/VirtualDriveOperationsPlugin.h"
#include "libwebplugins/storage/VirtualDriveOperationsSteps.h"

namespace plugins {

using namespace vdops;
typedef VirtualDriveOperationsPlugin Plugin;

namespace {

namespace ci = records::qx_ctrl_info;
namespace ldc = records::qx_ld_config;
namespace list = records::qx_ld_targetid_list;

// The list in the form the controller takes it: its size, the count,
// three zero bytes, then one target id per byte.
std::vector<unsigned char> membershipRecord(const std::vector<std::uint8_t>& ids)
{
    std::vector<unsigned char> record(list::TARGET_IDS_OFFSET + ids.size(), 0);
    records::put(record.data(), list::totalSize, record.size());
    records::put(record.data(), list::count, ids.size());
    std::copy(ids.begin(), ids.end(), record.begin() + list::TARGET_IDS_OFFSET);
    return record;
}

// What the descriptor offers and the request may ask for, with the cache's
// membership list as read.
rules::Actions cachingRule(DriveOperation& op, const std::vector<std::uint8_t>& served)
{
    return rules::ssdCaching(op.controllerField(ci::supportSSCAssociation) != 0, op.field(ldc::ssdCacheType) != 0,
                             op.mayDo(records::qx_ld_info::sscCacheable),
                             std::find(served.begin(), served.end(), op.target()) != served.end());
}

}  // namespace

Status Plugin::getTidewellCaching(const RestParams& params, const json::Object&, json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getTidewellCaching");
    return inVirtualDriveFrame(*this, params, response, VirtualDriveFrameSteps(), [&](VirtualDriveFrame& frame) {
        DriveOperation op(frame);
        if (!op.readController("VDOpsPl:getTidewellCaching:getCtrlInfo:nRetValue:%1% ") ||
            !op.readInfo("VDOpsPl:getTidewellCaching:getLDInfo:nRetValue:  %1% "))
            return op.answer();
        const bool cacheDrive = op.field(ldc::ssdCacheType) != 0;
        const bool cacheable = op.mayDo(records::qx_ld_info::sscCacheable);
        const bool association = op.controllerField(ci::supportSSCAssociation) != 0;
        utils::formatted_log_t(DEBUG, "VDOpsPl:getTidewellCaching:qxLdInfo.ldConfig.params.isSSCD=:'%1%':") % cacheDrive;
        utils::formatted_log_t(DEBUG, "VDOpsPl:getTidewellCaching:qxLdInfo.allowedOps.SSCCacheable=:'%1%':") % cacheable;
        utils::formatted_log_t(DEBUG,
                               "VDOpsPl:getTidewellCaching:qxCtrlInfo.ldOperations.supportSSCAssociation=:'%1%':") %
            association;
        // The list matters only where the drive may be cached; one that
        // cannot be read counts as the drive not served.
        std::vector<std::uint8_t> ids;
        if (association && !cacheDrive && cacheable) {
            vdfacts::SsdCachedList cached(op.access().table());
            if (cached.read(op.access()) == 0) ids = cached.targets();
        }
        OperationDescriptor d = descriptorOf(op, "TIDEWELL");
        d.actions = cachingRule(op, ids);
        return answerDescriptor(response, d.value({"type", "subType", "action", "isAllowed", "isRebootRequired",
                                                   "state", "isProgressAvailable"}));
    });
}

Status Plugin::postTidewellCaching(const RestParams& params, const json::Object& request, json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "postTidewellCaching");
    VirtualDriveFrameSteps steps;
    steps.ownAccessCheck = true;
    return inVirtualDriveFrame(*this, params, response, steps, [&](VirtualDriveFrame& frame) {
        DriveOperation op(frame);
        ControllerAccess& a = op.access();
        if (!op.onRaidController()) return op.answer();
        const std::string action = actionOf(request);
        if (!op.readController("VDOpsPl:postTidewellCaching:getCtrlInfo:nRetValue:%1% ") ||
            !op.readInfo("VDOpsPl:postTidewellCaching:getLDInfo:nRetValue:  %1% "))
            return op.answer();
        const utils::WaitingLock<std::mutex> held(
            recordLock(Generation::OLDER, a.serverId(), a.controllerId(), opcodes::GET_SSCD_LDS));
        std::vector<std::uint8_t> ids;
        {
            const utils::FreshReads fresh;
            vdfacts::SsdCachedList cached(a.table());
            if (!op.sent(cached.read(a), "VDOpsPl:postTidewellCaching:getSSCDLDs:nRetValue:%1% ")) return op.answer();
            ids = cached.targets();
        }
        // What the descriptor does not offer (the drive served already, or
        // not at all) is not written.
        if (!rules::allows(cachingRule(op, ids), action))
            return answers::stateDoesNotSupport(response, STATE_OF, "tidewell");
        const auto at = std::find(ids.begin(), ids.end(), op.target());
        if (action == "ASSIGN")
            ids.push_back(op.target());
        else
            ids.erase(at);
        std::vector<unsigned char> record = membershipRecord(ids);
        auto* written = reinterpret_cast<_QX_LD_TARGETID_LIST*>(record.data());
        if (!op.sent(a.table().setSSCDLDs(a.controllerId(), &written, a.server(), a.session()),
                     "VDOpsPl:postTidewellCaching:setSSCDLDs:nRetValue:%1% "))
            return op.answer();
        return answers::success(response);
    });
}

}  // namespace plugins
