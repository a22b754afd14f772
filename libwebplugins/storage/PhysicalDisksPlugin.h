#pragma once
// The drive lists of an older-generation controller, of all its drives or
// of one enclosure: a short form of links, and a full form whose items are
// the single-drive answers, read in-process.

#include "libsysbase/Json.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/framework/PluginRoutes.h"

namespace plugins {

class PhysicalDisksPlugin : public BasePlugin {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;

    PhysicalDisksPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy);

    Status getPhysicalDisksInfo(const RestParams& params, const json::Object& request, json::Object& response);
    Status getPhysicalDisksInEnclosure(const RestParams& params, const json::Object& request, json::Object& response);
    Status getPhysicalDeviceList(const RestParams& params, const json::Object& request, json::Object& response);
    Status getPhysicalDeviceinEnclosure(const RestParams& params, const json::Object& request, json::Object& response);
};

class PhysicalDisksPluginProxy : public PluginProxy<PhysicalDisksPlugin> {
public:
    explicit PhysicalDisksPluginProxy(const launcher::PluginManager* manager);
};

// Every device behind an older-generation controller as links, by kind.
class PhysicalDevicesPlugin : public BasePlugin {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;

    PhysicalDevicesPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy);

    Status getPhysicalDevicesInfo(const RestParams& params, const json::Object& request, json::Object& response);
};

class PhysicalDevicesPluginProxy : public PluginProxy<PhysicalDevicesPlugin> {
public:
    explicit PhysicalDevicesPluginProxy(const launcher::PluginManager* manager);
};

}  // namespace plugins
