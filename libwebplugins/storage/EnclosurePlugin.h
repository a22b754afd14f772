#pragma once
// The enclosures of an older-generation controller: the list, one
// enclosure with its identity, kind, cabling, element status and health,
// its report, and the slots whose NVMe device failed to initialise with
// the recovery of such a device.

#include "libsysbase/Json.h"
#include "libwebplugins/framework/BasePlugin.h"
#include "libwebplugins/framework/PluginRoutes.h"

namespace plugins {

class EnclosurePlugin : public BasePlugin {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;

    EnclosurePlugin(http::HTTPCommand* command, const BasePluginProxy* proxy);

    Status getEnclosureInfo(const RestParams& params, const json::Object& request, json::Object& response);
    Status getEnclosureReport(const RestParams& params, const json::Object& request, json::Object& response);
    Status downloadEnclosureReport(const RestParams& params, const json::Object& request, json::Object& response);
    Status getSlotsList(const RestParams& params, const json::Object& request, json::Object& response);
    Status getSlotInfo(const RestParams& params, const json::Object& request, json::Object& response);
    Status getSlotOpRecover(const RestParams& params, const json::Object& request, json::Object& response);
    Status postRepairNvmeDevice(const RestParams& params, const json::Object& request, json::Object& response);
};

class EnclosurePluginProxy : public PluginProxy<EnclosurePlugin> {
public:
    explicit EnclosurePluginProxy(const launcher::PluginManager* manager);
};

class EnclosuresPlugin : public BasePlugin {
public:
    typedef http::HTTPCommand::HTTPStatus_ Status;

    EnclosuresPlugin(http::HTTPCommand* command, const BasePluginProxy* proxy);

    Status getEnclosuresList(const RestParams& params, const json::Object& request, json::Object& response);
};

class EnclosuresPluginProxy : public PluginProxy<EnclosuresPlugin> {
public:
    explicit EnclosuresPluginProxy(const launcher::PluginManager* manager);
};

}  // namespace plugins
