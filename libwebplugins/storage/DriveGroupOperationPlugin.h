#pragma once
// The operations of one drive group of an older-generation RAID
// controller: the group's list of operation descriptors, and the descriptor
// and request of migration, protection, configuration, transport-ready,
// hide, security and report.
// The plugin's one route table binds handlers that live in files of their
// own, a family each; this file's source holds the table, the list and the
// steps they share (the group's id, the array scan, the group's first
// virtual drive).
//
// A drive group is named by its number in the array scan. Its id is read
// strictly at 8 bits: a text that is no number, or a number past 255,
// names no group (never group 0, never the id cut to 8 bits), so no
// command ever reaches another group's logical drive.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "libctlstore/CommandHelper.h"

#include "libsysbase/Json.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/framework/PluginRoutes.h"
#include "libwebplugins/kit/InProcess.h"

namespace plugins {

class ControllerAccess;

class DriveGroupOperationPlugin : public BasePlugin {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;

    DriveGroupOperationPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy);
    ~DriveGroupOperationPlugin() override;

    // GET .../drivegroups/{drivegroup_id}/operations
    Status getDriveGroupOperations(const RestParams& params, const json::Object& request, json::Object& response);

    // .../operations/MIGRATION
    Status getDriveGroupMigrationOperation(const RestParams& params, const json::Object& request,
                                           json::Object& response);
    Status postDriveGroupMigrationOperation(const RestParams& params, const json::Object& request,
                                            json::Object& response);
    // .../operations/PROTECTION and the SECURITY descriptor
    Status getDriveGroupProtectionOperation(const RestParams& params, const json::Object& request,
                                            json::Object& response);
    Status postDriveGroupProtectionOperation(const RestParams& params, const json::Object& request,
                                             json::Object& response);
    Status getDriveGroupSecurityOperation(const RestParams& params, const json::Object& request,
                                          json::Object& response);
    Status postDriveGroupSecurityOperation(const RestParams& params, const json::Object& request,
                                           json::Object& response);
    // .../operations/CONFIGURATION
    Status getDriveGroupConfigurationOperation(const RestParams& params, const json::Object& request,
                                               json::Object& response);
    // .../operations/TRANSPORT-READY
    Status getTransportRedyOperation(const RestParams& params, const json::Object& request, json::Object& response);
    Status postTransportRedyOperation(const RestParams& params, const json::Object& request, json::Object& response);
    // .../operations/HIDE
    Status getDriveGroupHideOperation(const RestParams& params, const json::Object& request, json::Object& response);
    Status postDriveGroupHideOperation(const RestParams& params, const json::Object& request, json::Object& response);
    // .../operations/REPORT
    Status getDriveGroupReport(const RestParams& params, const json::Object& request, json::Object& response);
    Status downloadDriveGroupReport(const RestParams& params, const json::Object& request, json::Object& response);

    // Whether a drive group may be secured through this logical drive of
    // it: the controller secures, the drive allows it and is not yet
    // encrypted. The descriptor offers it and the request is refused by
    // this one rule.
    static bool maySecure(const _QX_CTRL_INFO& ctrl, const _QX_LD_INFO& ld);
    // The drive group's id as the path names it: digits only, at most 255.
    static bool readGroupId(const RestParams& params, std::uint32_t& id);
    // Whether the id is written as a number at all (past 255 included):
    // the routes that refuse an id by its text answer that apart from a
    // number that names no group.
    static bool groupIdIsNumber(const RestParams& params);
    // The path's ids as the routes that refuse them by their text read
    // them: a server id (400), a controller or group id that is no number
    // (404, 69633); named tells whether the group number names a group at
    // all (past 255 it does not). False with the refusal's status.
    static bool readPathIds(ControllerAccess& access, const RestParams& params, std::uint32_t& groupId, bool& named,
                            Status& refusal);
    // [{69637, "Operation is either not allowed or not supported"}], 400:
    // an action the group does not offer now, or a group the scan lacks.
    static Status notAllowed(json::Object& response);
    // The array scan's answer: the operation list's own scan while the list
    // builds its descriptors, else a scan of its own (never a client's
    // body).
    json::Object arrayScan(const ControllerAccess& access) const;
    // The same, uncopied where the request holds it already (a list's
    // scan, or the one its group was found in); otherwise read into own.
    const json::Object& arrayScan(const ControllerAccess& access, json::Object& own) const;
    // Whether a scan entry is a group of the controller's own configuration,
    // not one an import of a foreign configuration would bring.
    static bool nativeGroup(const json::UnknownElement& group);
    // Whether a native entry of the scan shows exactly this text as its
    // number ("02" is not group 2).
    static bool groupListed(const json::Object& scan, const std::string& groupText);
    // The native entry of the scan whose "name" is the group's number, or
    // null.
    static const json::UnknownElement* groupNamed(const json::Object& scan, std::uint32_t id);
    // The target id of the group's first virtual drive as the group's
    // virtual-drive route lists it; false when the route does not answer,
    // lists none, or gives no target id (never target 0 by default).
    bool firstVirtualDrive(const ControllerAccess& access, std::uint32_t groupId, std::uint8_t& targetId) const;
    // The group's virtual-drive list ("values", empty when the route fails).
    json::Array virtualDrivesOf(const ControllerAccess& access, std::uint32_t groupId) const;
    // The reconstruction targets a drive group of the source level may be
    // offered, with their drive-count bounds, in the order "0", "1", "5",
    // "6": its drives' device ids (65535 a missing drive, which does not
    // count), the number of drives free to join it, and the controller's
    // levels, limits and flags.
    static json::Array migrateRaidLevelCriteria(unsigned sourceLevel, const std::vector<std::uint64_t>& deviceIds,
                                                unsigned candidates, const _QX_CTRL_INFO& ctrl);
    // The request URI cut where "/operations/" + name begins (whole when
    // it does not hold it): the group the operation is upon.
    static std::string uponOf(const std::string& requestUri, const char* name);

private:
    friend class DriveGroupOperationPluginProxy;
    const json::Object* m_listScan = nullptr;
    // A read's array scan, found by the proxy and shared with the handler
    // for the rest of the request.
    std::unique_ptr<inprocess::SharedAnswer> m_sharedScan;
};

class DriveGroupOperationPluginProxy : public PluginProxy<DriveGroupOperationPlugin> {
public:
    explicit DriveGroupOperationPluginProxy(const launcher::PluginManager* manager);

protected:
    // Every route finds its group as the group's GET finds it, with the
    // same query, before its body is read: a group the GET does not find
    // is answered as the GET answers it. A group's operations are then a
    // native group's: a foreign group has none until its import, so past
    // its list "?foreign=1" reaches no handler (each finds its group among
    // the native ones by number).
    bool admitted(DriveGroupOperationPlugin& plugin, const Route<DriveGroupOperationPlugin>& row,
                  const RestParams& params, json::Object& response,
                  http::HTTPCommand::HTTPStatus_& refusal) const override;
};

}  // namespace plugins
