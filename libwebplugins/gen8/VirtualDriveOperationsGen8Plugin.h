#pragma once
// The operations of a Gen8 virtual drive: the operation list, and for each
// operation its descriptor (may it run now, with which actions, is it
// running and how far it got) and the request that performs an action.
// What an action may do follows the drive's allowed-operations record; the
// caller's access level decides whether anything is offered at all.

#include <cstdint>
#include <ctime>
#include <string>

#include "libctlstore/records/Lists.h"
#include "libsysbase/Json.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/framework/PluginRoutes.h"

namespace plugins {

class VirtualDriveOperationsGen8Plugin : public BasePlugin {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;

    VirtualDriveOperationsGen8Plugin(http::HTTPCommand* command, const BasePluginProxy* proxy);
    ~VirtualDriveOperationsGen8Plugin() override;

#define ZALTRA_VDOPS8_HANDLER(name) Status name(const RestParams& params, const json::Object& request, json::Object& response);
    ZALTRA_VDOPS8_HANDLER(getGen8LogicalDriveOperations)
    ZALTRA_VDOPS8_HANDLER(getGen8VirtualDriveDeleteOp)
    ZALTRA_VDOPS8_HANDLER(postGen8VirtualDriveDeleteOp)
    ZALTRA_VDOPS8_HANDLER(getGen8VirtualDriveLocateOp)
    ZALTRA_VDOPS8_HANDLER(postGen8VirtualDriveLocateOp)
    ZALTRA_VDOPS8_HANDLER(getGen8CosistencyCheckOp)
    ZALTRA_VDOPS8_HANDLER(postGen8CosistencyCheckOp)
    ZALTRA_VDOPS8_HANDLER(getGen8VirtualDriveInitOp)
    ZALTRA_VDOPS8_HANDLER(postGen8VirtualDriveInitOp)
    ZALTRA_VDOPS8_HANDLER(getGen8VirtualDriveBGInitOp)
    ZALTRA_VDOPS8_HANDLER(postGen8VirtualDriveBGInitOp)
    ZALTRA_VDOPS8_HANDLER(getGen8VirtualDriveSecureErase)
    ZALTRA_VDOPS8_HANDLER(postGen8VirtualDriveSecureErase)
    ZALTRA_VDOPS8_HANDLER(getGen8VirtualDriveModifyOp)
    ZALTRA_VDOPS8_HANDLER(getGen8VirtualDiskReport)
    ZALTRA_VDOPS8_HANDLER(downloadGen8VirtualDiskReport)
    ZALTRA_VDOPS8_HANDLER(getGen8VirtualDriveExpansion)
    ZALTRA_VDOPS8_HANDLER(postGen8VirtualDriveExpansion)
    ZALTRA_VDOPS8_HANDLER(getGen8VirtualDriveUnmap)
    ZALTRA_VDOPS8_HANDLER(postGen8VirtualDriveUnmap)
    ZALTRA_VDOPS8_HANDLER(getGen8VirtualDriveWriteSameUnmap)
    ZALTRA_VDOPS8_HANDLER(postGen8VirtualDriveWriteSameUnmap)
    ZALTRA_VDOPS8_HANDLER(getGen8VirtualDriveUnmapWriteSameUnmap)
    ZALTRA_VDOPS8_HANDLER(postGen8VirtualDriveUnmapWriteSameUnmap)
#undef ZALTRA_VDOPS8_HANDLER

    // The progress of operation `code` (1 consistency check, 2 background
    // initialisation, 3 initialisation, 4 expansion, 5 erase) from the
    // first entry of a QX8_LD_PROGRESS list: start time, elapsed time,
    // percentage and estimate; nothing when the entry is of another
    // operation or shows no progress. The background initialisation keeps
    // 16 bits of its elapsed seconds. Only an entry the list's buffer holds
    // whole is read.
    static void writeLdProgress(json::Object& target, const records::ListView& progressList, std::uint8_t code,
                                std::time_t now);
};

class VirtualDriveOperationsGen8PluginProxy : public PluginProxy<VirtualDriveOperationsGen8Plugin> {
public:
    explicit VirtualDriveOperationsGen8PluginProxy(const launcher::PluginManager* manager);
};

}  // namespace plugins
