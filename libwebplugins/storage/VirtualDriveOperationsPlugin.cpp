// The operations of one virtual drive of an older-generation controller.
// Every handler runs in the virtual-drive frame; each family of handlers
// lives in a file of its own (VirtualDriveOperations*.cpp), and this file
// holds the one route table, the operation list and the MODIFY descriptor.
//
// A descriptor offers an action only to a session with full access and
// only while the drive's records allow it. A request whose action the
// operation does not know sends nothing and is refused, never reported as
// done.

#include "libwebplugins/storage/VirtualDriveOperationsPlugin.h"

#include "libsysbase/Logger.h"
#include "libsysbase/SameLooks.h"
#include "libwebplugins/kit/Answers.h"
#include "libwebplugins/kit/OperationDescriptor.h"
#include "libwebplugins/storage/VirtualDriveOperationsSteps.h"

namespace plugins {

namespace {

using namespace routes;
using namespace vdops;
typedef VirtualDriveOperationsPlugin Plugin;

#define VDOPS(name) PLUGIN_HANDLER(VirtualDriveOperationsPlugin, name)
#define VDOPS_PATH "/1.0/servers/{server_id}/controllers/gen7/{controller_id}/virtualdrives/{virtualdrive_id}/operations"

const Route<VirtualDriveOperationsPlugin> VIRTUAL_DRIVE_OPERATIONS_ROUTES[] = {
    {GET, VDOPS_PATH "/DELETE", SESSION, VDOPS(getVirtualDriveDeleteOp)},
    {POST, VDOPS_PATH "/DELETE", SESSION, VDOPS(deleteVirtualDriveOp), "START"},
    {GET, VDOPS_PATH "/LOCATE", SESSION, VDOPS(getVirtualDriveLocateOp)},
    {POST, VDOPS_PATH "/LOCATE", SESSION, VDOPS(setVirtualDriveLocateOp), "START STOP"},
    {GET, VDOPS_PATH "/CONSISTENCY-CHECK", SESSION, VDOPS(getCosistencyCheckOp)},
    {POST, VDOPS_PATH "/CONSISTENCY-CHECK", SESSION, VDOPS(setCosistencyCheckOp), "START STOP PAUSE RESUME"},
    {GET, VDOPS_PATH "/INITIALIZATION", SESSION, VDOPS(getVirtualDriveInitOp)},
    {POST, VDOPS_PATH "/INITIALIZATION", SESSION, VDOPS(setVirtualDriveInitOp), "START STOP FAST RESUME PAUSE"},
    {GET, VDOPS_PATH "/BACKGROUND-CONSISTENCY-CHECK", SESSION, VDOPS(getVirtualDriveBGInitOp)},
    {POST, VDOPS_PATH "/BACKGROUND-CONSISTENCY-CHECK", SESSION, VDOPS(setVirtualDriveBGInitOp),
     "START STOP PAUSE RESUME"},
    {GET, VDOPS_PATH "/ERASE", SESSION, VDOPS(getVirtualDriveSecureErase)},
    {POST, VDOPS_PATH "/ERASE", SESSION, VDOPS(postVirtualDriveSecureErase), "START STOP"},
    {GET, VDOPS_PATH "/EXPANSION", SESSION, VDOPS(getVirtualDriveExpansion)},
    {POST, VDOPS_PATH "/EXPANSION", SESSION, VDOPS(postVirtualDriveExpansion), "START"},
    {GET, VDOPS_PATH "/TIDEWELL", SESSION, VDOPS(getTidewellCaching)},
    {POST, VDOPS_PATH "/TIDEWELL", SESSION, VDOPS(postTidewellCaching), "ASSIGN UNASSIGN"},
    {GET, VDOPS_PATH, SESSION, VDOPS(getLogicalDriveOperations)},
    {GET, VDOPS_PATH "/MODIFY", SESSION, VDOPS(getModifyOperation)},
    {GET, VDOPS_PATH "/HIDE", SESSION, VDOPS(getVDHideOperation)},
    {POST, VDOPS_PATH "/HIDE", SESSION, VDOPS(postVDHideOperation), "ENABLE DISABLE"},
    {GET, VDOPS_PATH "/REPORT", SESSION, VDOPS(getVirtualDiskReport)},
    // Writing a report changes nothing on the controller: read-only
    // sessions may ask for one.
    {POST, VDOPS_PATH "/REPORT", SESSION | ANY_LEVEL, VDOPS(downloadVirtualDiskReport), "DOWNLOAD"},
    {GET, VDOPS_PATH "/UNMAP", SESSION, VDOPS(getUNMAPSupport)},
    {POST, VDOPS_PATH "/UNMAP", SESSION, VDOPS(postUNMAPSupport), "ENABLE DISABLE"},
};

#undef VDOPS
#undef VDOPS_PATH

// The descriptors of the operation list, in its order; a software-RAID
// controller offers the shorter list.
const ListedOperation<Plugin> LISTED[] = {
    {"DELETE", &Plugin::getVirtualDriveDeleteOp},
    {"ERASE", &Plugin::getVirtualDriveSecureErase},
    {"LOCATE", &Plugin::getVirtualDriveLocateOp},
    {"CONSISTENCY-CHECK", &Plugin::getCosistencyCheckOp},
    {"INITIALIZATION", &Plugin::getVirtualDriveInitOp},
    {"BACKGROUND-CONSISTENCY-CHECK", &Plugin::getVirtualDriveBGInitOp},
    {"TIDEWELL", &Plugin::getTidewellCaching},
    {"EXPANSION", &Plugin::getVirtualDriveExpansion},
    {"MODIFY", &Plugin::getModifyOperation},
    {"HIDE", &Plugin::getVDHideOperation},
    {"UNMAP", &Plugin::getUNMAPSupport},
};
const ListedOperation<Plugin> LISTED_ON_SOFTWARE_RAID[] = {
    {"DELETE", &Plugin::getVirtualDriveDeleteOp},
    {"LOCATE", &Plugin::getVirtualDriveLocateOp},
    {"CONSISTENCY-CHECK", &Plugin::getCosistencyCheckOp},
    {"INITIALIZATION", &Plugin::getVirtualDriveInitOp},
    {"BACKGROUND-CONSISTENCY-CHECK", &Plugin::getVirtualDriveBGInitOp},
    {"MODIFY", &Plugin::getModifyOperation},
};

const char* const LOGICAL_DRIVE = "Logical Drive";

}  // namespace

VirtualDriveOperationsPlugin::VirtualDriveOperationsPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy)
    : BasePlugin(command, proxy)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "VirtualDriveOperationsPlugin");
}

VirtualDriveOperationsPlugin::~VirtualDriveOperationsPlugin()
{
    utils::formatted_log_t(FUNCTION_ENTRY, "~VirtualDriveOperationsPlugin");
}

VirtualDriveOperationsPluginProxy::VirtualDriveOperationsPluginProxy(const launcher::PluginManager* manager)
    : PluginProxy(manager, VIRTUAL_DRIVE_OPERATIONS_ROUTES)
{
}

Status Plugin::getLogicalDriveOperations(const RestParams& params, const json::Object& request,
                                         json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getLogicalDriveOperations");
    return inVirtualDriveFrame(*this, params, response, VirtualDriveFrameSteps(), [&](VirtualDriveFrame& frame) {
        DriveOperation op(frame);
        if (!op.readInfo("VDOpsPl:getLDOps:getLDInfo:nRetValue:%1% ")) return op.answer();
        // An enhanced physical drive's operations are its drive's.
        if (op.field(records::qx_ld_config::isEPD) != 0)
            return answers::elementNotFound(response, LOGICAL_DRIVE, BAD_REQUEST);
        // Its deletion, erasure and initialisation look once at what it holds.
        const utils::SameLooks oneLook;
        const json::Array values = op.softwareRaid() ? listedDescriptors(*this, params, request, LISTED_ON_SOFTWARE_RAID)
                                                     : listedDescriptors(*this, params, request, LISTED);
        answers::success(response);
        response["count"] = static_cast<double>(values.Size());
        response["values"] = values;
        return OK;
    });
}

Status Plugin::getModifyOperation(const RestParams& params, const json::Object&, json::Object& response)
{
    utils::formatted_log_t(FUNCTION_ENTRY, "getModifyOperation");
    return inVirtualDriveFrame(*this, params, response, VirtualDriveFrameSteps(), [&](VirtualDriveFrame& frame) {
        DriveOperation op(frame);
        if (!op.readInfo("VDOpsPl:getModifyOper:getLDInfo:nRetValue:%1% ")) return op.answer();
        // A running reconstruction holds back ENABLE, except on an SSD
        // cache drive; the firmware may hold it back on its own.
        const bool held = op.mayDo(records::qx_ld_info::modifyHeld);
        const bool reconstructing = (op.active() & running::RECON) != 0;
        const bool enable = fullAccess(*this) && !held &&
                            (!reconstructing || op.field(records::qx_ld_config::ssdCacheType) != 0);
        OperationDescriptor modify = descriptorOf(op, "MODIFY");
        modify.actions = {{"ENABLE", enable}, {"DISABLE", !enable}};
        return answerDescriptor(response, modify.value({"type", "subType", "action", "isAllowed", "isRebootRequired",
                                                        "state", "isProgressAvailable"}));
    });
}

}  // namespace plugins
