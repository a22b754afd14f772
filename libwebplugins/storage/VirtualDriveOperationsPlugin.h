#pragma once
// The operations of one virtual drive of an older-generation controller:
// for each operation a descriptor (which actions may run now, the state
// and progress of what runs) and, for most, a request that runs an action;
// the list of all descriptors of the drive, and the drive's report.

#include "libsysbase/Json.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/framework/PluginRoutes.h"

namespace plugins {

class VirtualDriveOperationsPlugin : public BasePlugin {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;

    VirtualDriveOperationsPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy);
    ~VirtualDriveOperationsPlugin() override;

#define VDOPS_HANDLER(name) Status name(const RestParams& params, const json::Object& request, json::Object& response);
    VDOPS_HANDLER(getLogicalDriveOperations)
    VDOPS_HANDLER(getVirtualDriveDeleteOp)
    VDOPS_HANDLER(deleteVirtualDriveOp)
    VDOPS_HANDLER(getVirtualDriveLocateOp)
    VDOPS_HANDLER(setVirtualDriveLocateOp)
    VDOPS_HANDLER(getCosistencyCheckOp)
    VDOPS_HANDLER(setCosistencyCheckOp)
    VDOPS_HANDLER(getVirtualDriveInitOp)
    VDOPS_HANDLER(setVirtualDriveInitOp)
    VDOPS_HANDLER(getVirtualDriveBGInitOp)
    VDOPS_HANDLER(setVirtualDriveBGInitOp)
    VDOPS_HANDLER(getVirtualDriveSecureErase)
    VDOPS_HANDLER(postVirtualDriveSecureErase)
    VDOPS_HANDLER(getVirtualDriveExpansion)
    VDOPS_HANDLER(postVirtualDriveExpansion)
    VDOPS_HANDLER(getTidewellCaching)
    VDOPS_HANDLER(postTidewellCaching)
    VDOPS_HANDLER(getModifyOperation)
    VDOPS_HANDLER(getVDHideOperation)
    VDOPS_HANDLER(postVDHideOperation)
    VDOPS_HANDLER(getVirtualDiskReport)
    VDOPS_HANDLER(downloadVirtualDiskReport)
    VDOPS_HANDLER(getUNMAPSupport)
    VDOPS_HANDLER(postUNMAPSupport)
#undef VDOPS_HANDLER
};

class VirtualDriveOperationsPluginProxy : public PluginProxy<VirtualDriveOperationsPlugin> {
public:
    explicit VirtualDriveOperationsPluginProxy(const launcher::PluginManager* manager);
};

}  // namespace plugins
