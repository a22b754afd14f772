#pragma once
// The operations of one Gen8 drive group, each a descriptor of whether it
// may run now: migration (with a running reconstruction's progress),
// protection, security (which secures the group's first virtual drive),
// configuration (whether a virtual drive may be added) and the report,
// written to the report folder and offered for one download. The bare
// operations path lists the first four descriptors.

#include <string>

#include "libsysbase/Json.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/framework/PluginRoutes.h"

namespace plugins {

class DriveGroupOperationGen8Plugin : public BasePlugin {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;

    DriveGroupOperationGen8Plugin(http::HTTPCommand* command, const BasePluginProxy* proxy);
    ~DriveGroupOperationGen8Plugin() override;

    Status getDriveGroupOperations(const RestParams& params, const json::Object& request, json::Object& response);
    Status getDriveGroupMigrationOperation(const RestParams& params, const json::Object& request,
                                           json::Object& response);
    Status postDriveGroupMigrationOperation(const RestParams& params, const json::Object& request,
                                            json::Object& response);
    // DriveGroupOperationGen8Protection.cpp
    Status getDriveGroupProtectionOperation(const RestParams& params, const json::Object& request,
                                            json::Object& response);
    Status postDriveGroupProtectionOperation(const RestParams& params, const json::Object& request,
                                             json::Object& response);
    Status getDriveGroupSecurityOperation(const RestParams& params, const json::Object& request,
                                          json::Object& response);
    Status postDriveGroupSecurityOperation(const RestParams& params, const json::Object& request,
                                           json::Object& response);
    // DriveGroupOperationGen8Configuration.cpp
    Status getDriveGroupConfigurationOperation(const RestParams& params, const json::Object& request,
                                               json::Object& response);
    // DriveGroupOperationGen8Report.cpp
    Status getDriveGroupReport(const RestParams& params, const json::Object& request, json::Object& response);
    Status downloadDriveGroupReport(const RestParams& params, const json::Object& request, json::Object& response);

private:
    // The controller's array scan: the one the list read for its own calls
    // of the descriptors, else read now. A request body never stands in
    // for it.
    json::Object arrayScan(const std::string& controllerPath) const;

    const json::Object* m_listScan = nullptr;
};

class DriveGroupOperationGen8PluginProxy : public PluginProxy<DriveGroupOperationGen8Plugin> {
public:
    explicit DriveGroupOperationGen8PluginProxy(const launcher::PluginManager* manager);

protected:
    // Every route finds its group as the group's GET finds it, with the
    // same query, before its body is read: a group the GET does not find
    // is answered as the GET answers it.
    bool admitted(DriveGroupOperationGen8Plugin& plugin, const Route<DriveGroupOperationGen8Plugin>& row,
                  const RestParams& params, json::Object& response,
                  http::HTTPCommand::HTTPStatus_& refusal) const override;
};

}  // namespace plugins
