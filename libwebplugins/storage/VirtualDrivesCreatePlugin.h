#pragma once
// Creation of virtual drives on an older-generation controller: one route
// that takes a full request (new drive groups, or the free space of an
// existing one), a simple request (a level and a drive count, the drives
// chosen here) or an SSD-cache request, and adds the result to the
// controller as one configuration record.

#include <cstdint>
#include <string>
#include <vector>

#include "libctlstore/Records.h"
#include "libsysbase/Json.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/framework/PluginRoutes.h"

namespace plugins {

class ControllerAccess;

namespace vdcreate {
class Creation;
}

class VirtualDrivesCreatePlugin : public BasePlugin {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;

    VirtualDrivesCreatePlugin(http::HTTPCommand* command, const BasePluginProxy* proxy);
    ~VirtualDrivesCreatePlugin() override;

    Status createVirtualDrives(const RestParams& params, const json::Object& request, json::Object& response);

private:
    // The full request's two forms, each ending in commit.
    Status createOnNewGroups(vdcreate::Creation& creation, const json::Array& parameters, std::size_t chosen,
                             json::Object& response);
    Status createInFreeSpace(vdcreate::Creation& creation, const json::Object& entry, json::Object& response);
    json::Object arrayScan(const ControllerAccess& access) const;
    // Whether the drive group is under reconstruction, by the configuration
    // the creation read.
    bool reconstructs(vdcreate::Creation& creation, std::uint32_t groupNumber) const;
    // Adds the record; 201 with "success", or the controller's status.
    // A record that would pass the limits the controller's configuration
    // service lists (its "maxLimit", by the controller information `info`)
    // is refused naming the limit, and nothing is sent.
    // newGroups: the drives of each new group, named in a refusal of a mix.
    Status commit(vdcreate::Creation& creation, const _QX_CTRL_INFO& info, const std::vector<unsigned char>& record,
                  json::Object& response, const std::vector<std::vector<std::uint16_t>>& newGroups = {});

    // The simple request: a full request formed from the configuration
    // service's drives, posted to this route.
    Status createSimpleVirtualDriveRequest(vdcreate::Creation& creation, const json::Object& request,
                                           json::Object& response);
    // The SSD-cache request: its one entry, which builds a cache.
    Status createTidewellVirtualDrive(vdcreate::Creation& creation, const json::Object& entry,
                                      json::Object& response);
};

class VirtualDrivesCreatePluginProxy : public PluginProxy<VirtualDrivesCreatePlugin> {
public:
    explicit VirtualDrivesCreatePluginProxy(const launcher::PluginManager* manager);
};

}  // namespace plugins
