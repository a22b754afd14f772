// TIDEWELL of an older virtual drive: whether the SSD cache serves the
// drive, and putting it under the cache or taking it away. The cache's
// membership list is read, changed and written back whole under the
// controller's lock, so that two changes never undo each other.

#include <algorithm>
#include <mutex>
#include <vector>

#include "libctlstore/Opcodes.h"
#include "libsysbase/FreshReads.h"
#include "libsysbase/Logger.h"
#include "libwebplugins/kit/Answers.h"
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
        bool assign = false, unassign = false;
        if (fullAccess(*this) && association && !cacheDrive && cacheable) {
            // A list that cannot be read counts as the drive not served.
            vdfacts::SsdCachedList cached(op.access().table());
            std::vector<std::uint8_t> ids;
            if (cached.read(op.access()) == 0) ids = cached.targets();
            const bool served = std::find(ids.begin(), ids.end(), op.target()) != ids.end();
            assign = !served;
            unassign = served;
        }
        OperationDescriptor d = descriptorOf(op, "TIDEWELL");
        d.actions = {{"ASSIGN", assign}, {"UNASSIGN", unassign}};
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
        if (!request.Has("action")) return answers::memberAbsent(response, "action");
        const std::string action = actionOf(request);
        if (action != "ASSIGN" && action != "UNASSIGN") return answers::invalidUriParameter(response);
        const utils::WaitingLock<std::mutex> held(
            recordLock(Generation::OLDER, a.serverId(), a.controllerId(), opcodes::GET_SSCD_LDS));
        std::vector<std::uint8_t> ids;
        {
            const utils::FreshReads fresh;
            vdfacts::SsdCachedList cached(a.table());
            if (!op.sent(cached.read(a), "VDOpsPl:postTidewellCaching:getSSCDLDs:nRetValue:%1% ")) return op.answer();
            ids = cached.targets();
        }
        const auto at = std::find(ids.begin(), ids.end(), op.target());
        // Already as asked: nothing to write.
        if ((action == "ASSIGN") == (at != ids.end())) return answers::success(response);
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
