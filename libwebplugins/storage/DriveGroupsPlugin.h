#pragma once
// The drive groups of an older-generation controller as a collection: the
// list, put together from the array scan and each group's own resource,
// and the creation of a new group with its virtual drives and dedicated
// spares, made as POST ".../virtualdrives" makes it.

#include <cstdint>
#include <string>
#include <vector>

#include "libsysbase/Json.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/framework/PluginRoutes.h"

namespace plugins {

class DriveGroupsPlugin : public BasePlugin {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;

    DriveGroupsPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy);
    ~DriveGroupsPlugin() override;

    // The older API's route answers an empty object.
    Status getDriveGroups(const RestParams& params, const json::Object& request, json::Object& response);
    Status getDriveGroupList(const RestParams& params, const json::Object& request, json::Object& response);
    Status createDriveGroup(const RestParams& params, const json::Object& request, json::Object& response);

    // The device id a drive URI names: this server's route of a drive of
    // this controller, with a decimal id of 16 bits; false for anything
    // else (another controller's or server's drive, another kind).
    static bool deviceIdOfUri(const std::string& uri, const std::string& serverId, std::uint32_t controllerId,
                              std::uint16_t& deviceId);
    // The numbers 0 to 255 that no record of the configuration uses as an
    // array reference (targets false) or a target id (targets true),
    // ascending. References above 255 collide with none of them.
    static std::vector<unsigned> freeIds(const void* configuration, std::size_t length, bool targets);
};

class DriveGroupsPluginProxy : public PluginProxy<DriveGroupsPlugin> {
public:
    explicit DriveGroupsPluginProxy(const launcher::PluginManager* manager);
};

}  // namespace plugins
