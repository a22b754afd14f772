#pragma once
// The older API's routes over an older-generation controller's virtual
// drives as a whole: the link list and the property list, the operations
// one drive offers, the free holes of a drive group and the creation of
// virtual drives in a drive group's free space.

#include <cstdint>
#include <string>

#include "libsysbase/Json.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/framework/PluginRoutes.h"

namespace plugins {

class LogicalDrivesPlugin : public BasePlugin {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;

    LogicalDrivesPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy);
    ~LogicalDrivesPlugin() override;

    Status getLogicalDrives(const RestParams& params, const json::Object& request, json::Object& response);
    Status getLogicalDriveOperations(const RestParams& params, const json::Object& request, json::Object& response);
    Status getLogicalDriveList(const RestParams& params, const json::Object& request, json::Object& response);
    Status getFreeHoles(const RestParams& params, const json::Object& request, json::Object& response);
    Status createLogicalDrive(const RestParams& params, const json::Object& request, json::Object& response);

    // Usable blocks of a raw block count (all drives of the spans) for a
    // virtual drive of the primary RAID level on that many drives per span.
    static std::uint64_t usableBlocks(std::uint64_t raw, unsigned level, unsigned drives);
};

class LogicalDrivesPluginProxy : public PluginProxy<LogicalDrivesPlugin> {
public:
    explicit LogicalDrivesPluginProxy(const launcher::PluginManager* manager);
};

}  // namespace plugins
